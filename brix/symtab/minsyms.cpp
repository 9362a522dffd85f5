// Minimal symbols: the object file's own names and addresses, collected in
// bunches while a reader runs, then sorted, de-duplicated and installed
// with two hash tables, and looked up by name and by address.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "brix/cleanups.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"

namespace {

// Builds a per-objfile array of address-sorted msymbols and answers queries on it by hash chain or
// by bisection. A reader calls msymbol_reader_begin, records symbols into the file-scope bunch
// list, then calls msymbol_install, which copies them onto the objfile's obstack behind those
// already installed. That bunch state is shared by all objfiles, so one reader's symbols must be
// installed or discarded before the next begins. The name lookups walk chains threaded through the
// array elements, so whatever moves elements must rebuild the chains too. The pc lookups rely on
// the address order alone.
constexpr int BUNCH_SIZE = 127;

struct msymbol_bunch {
  msymbol_bunch *next;
  msymbol contents[BUNCH_SIZE];
};

// Head of the list, newest bunch first. bunch_fill counts the used slots of the head alone; the
// bunches behind it are full. After 130 records the head holds 3 symbols and the next bunch 127.
// The starting value BUNCH_SIZE means "no room", so the first record allocates a bunch.
msymbol_bunch *bunches;
int bunch_fill = BUNCH_SIZE;
int collected_count;

// Leaves the list empty, so a discard cleanup that runs after msymbol_install finds nothing to
// free. It does not touch bunch_fill: after a discard, msymbol_reader_begin must run before
// anything is recorded, or the old fill count would suggest a bunch that is gone.
void free_bunches() {
  while (bunches != nullptr) {
    msymbol_bunch *next = bunches->next;
    checked_free(bunches);
    bunches = next;
  }
}

bool is_text_type(int type) {
  return type == msym_text || type == msym_trampoline || type == msym_file_text;
}

bool is_file_local(int type) {
  return type == msym_file_text || type == msym_file_data || type == msym_file_bss;
}

// Symbols of one name share a chain whatever the chain count, and each
// chain lists them newest first: the count changes only the speed.
void rebuild_hashes(objfile *file) {
  // The size starts at MSYMBOL_HASH_SIZE and grows to a prime for larger counts, which keeps
  // chains short. Lookups must take the modulus from msymbol_hash_size, since it differs between
  // objfiles.
  unsigned size = MSYMBOL_HASH_SIZE;
  if (unsigned(file->msymbol_count) > size)
    size = unsigned(higher_prime_number(unsigned(file->msymbol_count)));
  // Tables that already have the right size are reused. Obstack memory is not given back piece by
  // piece, so a fresh pair on each rebuild would pile up.
  if (size != file->msymbol_hash_size || file->msymbol_name_hash == nullptr) {
    file->msymbol_hash_size = size;
    for (msymbol ***table : {&file->msymbol_name_hash, &file->msymbol_demangled_name_hash})
      *table = static_cast<msymbol **>(
          libtesk::obstack_alloc(&file->symbol_obstack, sizeof(msymbol *) * size));
  }
  // The old heads point to elements as they stood before the install or sort, and newly allocated
  // tables hold no defined contents, so both are emptied first.
  std::fill(file->msymbol_name_hash, file->msymbol_name_hash + size, nullptr);
  std::fill(file->msymbol_demangled_name_hash, file->msymbol_demangled_name_hash + size, nullptr);
  for (int i = 0; i < file->msymbol_count; i++) {
    msymbol *m = &file->msymbols[i];
    // Elements copied from an earlier array still carry their old links, which must go before the
    // element is chained anew.
    m->name_chain = m->demangled_chain = nullptr;
    unsigned h = msym_hash_plain(m->ginfo.name) % size;
    m->name_chain = file->msymbol_name_hash[h];
    file->msymbol_name_hash[h] = m;
    if (m->ginfo.demangled_name != nullptr) {
      unsigned d = msym_hash_no_spaces(m->ginfo.demangled_name) % size;
      m->demangled_chain = file->msymbol_demangled_name_hash[d];
      file->msymbol_demangled_name_hash[d] = m;
    }
  }
}

// Puts equal address and name side by side, which the duplicate removal in msymbol_install depends
// on. At one address, named symbols come before unnamed ones, and two unnamed ones compare as
// equivalent, as std::sort requires.
bool address_then_name(const msymbol &a, const msymbol &b) {
  if (a.ginfo.value.address != b.ginfo.value.address)
    return a.ginfo.value.address < b.ginfo.value.address;
  if (a.ginfo.name == nullptr || b.ginfo.name == nullptr)
    return a.ginfo.name != nullptr && b.ginfo.name == nullptr;
  return std::strcmp(a.ginfo.name, b.ginfo.name) < 0;
}

void sort_msymbols(objfile *file) {
  std::sort(file->msymbols, file->msymbols + file->msymbol_count, address_then_name);
}

bool exact_name(const msymbol *m, const char *name) { return std::strcmp(m->ginfo.name, name) == 0; }

}  // namespace

// Unsigned arithmetic wraps, so long names are fine, and going through signed char gives bytes
// above 127 the same hash on every platform. "a" (97) gives 97 - 113 = -16 modulo the unsigned
// range; "ab" gives -16 * 67 + 98 - 113 = -1087. The empty name hashes to 0.
unsigned msym_hash_plain(const char *name) {
  unsigned h = 0;
  for (const char *p = name; *p != '\0'; p++)
    h = h * 67 + unsigned(int(static_cast<signed char>(*p))) - 113;
  return h;
}

// Hash for demangled names: blanks are skipped and the parameter list is left out, so "foo", "foo
// (int)" and "foo(char)" share a chain. The comparison in msymbol_lookup_by_name then decides
// which of them match.
unsigned msym_hash_no_spaces(const char *name) {
  unsigned h = 0;
  for (const char *p = name; *p != '\0' && *p != '('; p++) {
    if (*p == ' ' || (*p >= '\t' && *p <= '\r'))
      continue;
    h = h * 67 + unsigned(int(static_cast<signed char>(*p))) - 113;
  }
  return h;
}

bool msymbol_type_is_data(int type) {
  return type == msym_data || type == msym_bss || type == msym_abs || type == msym_file_data ||
         type == msym_file_bss;
}

// Forgets the list without freeing it, so earlier bunches must already have been installed or
// discarded.
void msymbol_reader_begin() {
  collected_count = 0;
  bunches = nullptr;
  bunch_fill = BUNCH_SIZE;
}

cleanup_entry *msymbol_discard_cleanup() {
  return push_cleanup([](void *) { free_bunches(); }, nullptr);
}

// Derives the section index from the type and leaves it at -1 for types tied to no section, such
// as msym_abs. The section pointer stays null, which msymbol_at_pc_in_section accepts as matching
// any section.
msymbol *msymbol_record(const char *name, jorb_vma address, int type, objfile *file) {
  int section = -1;
  if (is_text_type(type)) {
    if (file->sect_index_text == -1)
      report_internal_error(__FILE_NAME__, __LINE__, "sect_index_text not initialized");
    section = file->sect_index_text;
  } else if (type == msym_data || type == msym_file_data) {
    if (file->sect_index_data == -1)
      report_internal_error(__FILE_NAME__, __LINE__, "sect_index_data not initialized");
    section = file->sect_index_data;
  } else if (type == msym_bss || type == msym_file_bss) {
    section = file->sect_index_bss;
  }
  return msymbol_record_full(name, address, type, nullptr, section, nullptr, file);
}

// Returns null for compiler marker symbols, so callers must check before using the result.
// Otherwise the pointer leads into a bunch and is good only until msymbol_install copies the
// symbol and frees the bunch.
msymbol *msymbol_record_full(const char *name, jorb_vma address, int type, void *info,
                             int section, asection *section_ptr, objfile *file) {
  if (type == msym_file_text) {
    // The "__zunt_compiled" marker is matched as a prefix, after the target's leading character if
    // there is one; the other two markers must match the whole name as given.
    const char *bare = name;
    int leading = symbol_leading_char(file->handle);
    if (leading != 0 && *bare == leading)
      bare++;
    if (std::strcmp(name, "drux_compiled.") == 0 || std::strcmp(name, "drux2_compiled.") == 0 ||
        std::strncmp(bare, "__zunt_compiled", 15) == 0)
      return nullptr;
  }
  if (bunch_fill == BUNCH_SIZE) {
    auto *b = static_cast<msymbol_bunch *>(checked_calloc(1, sizeof(msymbol_bunch)));
    b->next = bunches;
    bunches = b;
    bunch_fill = 0;
  }
  msymbol *m = &bunches->contents[bunch_fill];
  std::memset(m, 0, sizeof *m);
  // With language_auto, symbol_store_names tries the Objective-C and C++ demanglers on a name it
  // has not met before. It also keeps its own copy of the name, so the caller's string need not
  // outlive this call.
  m->ginfo.language = language_auto;
  symbol_store_names(&m->ginfo, name, int(std::strlen(name)), file);
  m->ginfo.value.address = address;
  m->ginfo.section = short(section);
  m->ginfo.section_ptr = section_ptr;
  m->type = type;
  m->info = info;
  bunch_fill++;
  collected_count++;
  file->stat_minimal_syms++;
  return m;
}

// May run several times for one objfile: each run merges the new symbols with the installed ones
// into a new array. With nothing collected, the existing array and tables stay as they are.
void msymbol_install(objfile *file) {
  if (collected_count == 0)
    return;
  int total = file->msymbol_count + collected_count;
  // One element more than the total leaves room for the terminator written below, even when no
  // duplicates are dropped.
  auto *array = static_cast<msymbol *>(
      libtesk::obstack_alloc(&file->symbol_obstack, std::size_t(total + 1) * sizeof(msymbol)));
  std::memcpy(array, file->msymbols, std::size_t(file->msymbol_count) * sizeof(msymbol));
  int n = file->msymbol_count;
  int leading = symbol_leading_char(file->handle);
  // The head bunch is read up to bunch_fill; the loop step then sets fill to BUNCH_SIZE for the
  // full bunches behind it.
  int fill = bunch_fill;
  for (msymbol_bunch *b = bunches; b != nullptr; b = b->next, fill = BUNCH_SIZE)
    for (int i = 0; i < fill; i++) {
      msymbol &m = array[n++] = b->contents[i];
      // Just the new symbols are stripped, because installed ones lost their leading character in
      // an earlier run: with '_' a second pass would turn "__foo", already cut to "_foo", into
      // "foo". The pointer moves and the shared string stays unchanged.
      if (leading != 0 && m.ginfo.name != nullptr && m.ginfo.name[0] == leading)
        m.ginfo.name++;
    }
  free_bunches();
  collected_count = 0;
  bunch_fill = BUNCH_SIZE;

  std::sort(array, array + n, address_then_name);
  // Of neighbours with equal address and name only the later one stays; it
  // keeps a known type.
  int kept = 0;
  for (int i = 0; i < n; i++) {
    // If a msym_text "foo" is followed by a msym_unknown "foo" at the same address, the second
    // record replaces the first but takes over msym_text. Unnamed symbols are not merged.
    if (kept > 0 && array[kept - 1].ginfo.value.address == array[i].ginfo.value.address &&
        array[kept - 1].ginfo.name != nullptr && array[i].ginfo.name != nullptr &&
        std::strcmp(array[kept - 1].ginfo.name, array[i].ginfo.name) == 0) {
      int earlier_type = array[kept - 1].type;
      array[kept - 1] = array[i];
      if (array[kept - 1].type == msym_unknown)
        array[kept - 1].type = earlier_type;
      continue;
    }
    array[kept++] = array[i];
  }
  // The terminator has a null name and is not counted in msymbol_count.
  std::memset(&array[kept], 0, sizeof(msymbol));
  array[kept].ginfo.language = language_unknown;
  array[kept].type = msym_unknown;
  file->msymbols = array;
  file->msymbol_count = kept;

  for (int i = 0; i < kept; i++)
    if (std::strncmp(array[i].ginfo.name, "_Z", 2) == 0 && array[i].ginfo.demangled_name != nullptr) {
      cp_abi_set_auto_default("zunt-v3");
      break;
    }
  // Must come after the array is sorted, compacted and stored in the objfile, as the chains hold
  // pointers to its elements.
  rebuild_hashes(file);
}

// For use after symbol addresses have changed. Sorting moves the elements, so msymbol pointers
// obtained earlier may then show a different symbol.
void msymbol_resort(objfile *file) {
  sort_msymbols(file);
  rebuild_hashes(file);
}

// Pass 0 follows the linkage-name chain, pass 1 the demangled one. A symbol that is neither
// file-local nor a trampoline ends the search at once; the others are remembered while the
// remaining objfiles are searched, and a file-local one is preferred to a trampoline.
msymbol *msymbol_lookup_by_name(const char *name, const char *, objfile *only) {
  unsigned plain = msym_hash_plain(name);
  unsigned spaced = msym_hash_no_spaces(name);
  msymbol *file_local = nullptr, *trampoline = nullptr;
  for (objfile *file = objfile_list; file != nullptr; file = file->next) {
    if ((only != nullptr && file != only) || file->msymbol_name_hash == nullptr)
      continue;
    unsigned size = file->msymbol_hash_size;
    for (int pass = 0; pass < 2; pass++) {
      msymbol *m = pass == 0 ? file->msymbol_name_hash[plain % size]
                             : file->msymbol_demangled_name_hash[spaced % size];
      for (; m != nullptr; m = pass == 0 ? m->name_chain : m->demangled_chain) {
        bool hit = exact_name(m, name) ||
                   (m->ginfo.demangled_name != nullptr &&
                    names_equal_ignoring_spaces(m->ginfo.demangled_name, name) == 0);
        if (!hit)
          continue;
        if (m->type == msym_trampoline) {
          if (trampoline == nullptr)
            trampoline = m;
        } else if (is_file_local(m->type)) {
          file_local = m;
        } else {
          return m;
        }
      }
    }
  }
  return file_local != nullptr ? file_local : trampoline;
}

// Matches linkage names alone. A msym_text symbol wins at once. Among file-local ones the last
// seen is kept; as chains run from high address to low, that is the lowest one in the last objfile
// with a match.
msymbol *msymbol_lookup_text(const char *name, const char *, objfile *only) {
  unsigned h = msym_hash_plain(name);
  msymbol *file_local = nullptr;
  for (objfile *file = objfile_list; file != nullptr; file = file->next) {
    if ((only != nullptr && file != only) || file->msymbol_name_hash == nullptr)
      continue;
    for (msymbol *m = file->msymbol_name_hash[h % file->msymbol_hash_size]; m != nullptr;
         m = m->name_chain)
      if (exact_name(m, name)) {
        if (m->type == msym_text)
          return m;
        if (m->type == msym_file_text)
          file_local = m;
      }
  }
  return file_local;
}

msymbol *msymbol_lookup_trampoline(const char *name, const char *, objfile *only) {
  unsigned h = msym_hash_plain(name);
  for (objfile *file = objfile_list; file != nullptr; file = file->next) {
    if ((only != nullptr && file != only) || file->msymbol_name_hash == nullptr)
      continue;
    for (msymbol *m = file->msymbol_name_hash[h % file->msymbol_hash_size]; m != nullptr;
         m = m->name_chain)
      if (exact_name(m, name) && m->type == msym_trampoline)
        return m;
  }
  return nullptr;
}

// Finds the nearest preceding symbol over all objfiles, or null if the pc lies in no known
// section. A null section means the one that holds the pc.
msymbol *msymbol_at_pc_in_section(jorb_vma pc, asection *section) {
  objfile_section *holder = obj_section_at_pc_in_section(pc, section);
  if (holder == nullptr)
    return nullptr;
  if (section == nullptr)
    section = holder->section;
  msymbol *best = nullptr;
  for (objfile *file = objfile_list; file != nullptr; file = file->next) {
    msymbol *m = file->msymbols;
    int count = file->msymbol_count;
    // The bisection needs m[0] at or below the pc, otherwise its loop could not end.
    if (count <= 0 || pc < m[0].ginfo.value.address)
      continue;
    // The last symbol at or below the pc, by bisection.
    int lo = 0, hi = count - 1;
    // With addresses 10, 20, 20, 30 and pc 25, lo moves to 1 and then 2; then mid equals lo, so hi
    // drops to 2 and the loop ends. With pc 20, hi stops at 1, and the next loop advances it to 2,
    // the last symbol of that address.
    while (m[hi].ginfo.value.address > pc) {
      int mid = (lo + hi) / 2;
      if (m[mid].ginfo.value.address >= pc || lo == mid)
        hi = mid;
      else
        lo = mid;
    }
    while (hi < count - 1 && m[hi + 1].ginfo.value.address == m[hi].ginfo.value.address)
      hi++;
    while (hi >= 0 && m[hi].type == msym_abs)
      hi--;
    while (hi >= 0 && m[hi].ginfo.section_ptr != nullptr && m[hi].ginfo.section_ptr != section)
      hi--;
    // On equal addresses the objfile earlier in the list keeps its symbol.
    if (hi >= 0 && (best == nullptr || m[hi].ginfo.value.address > best->ginfo.value.address))
      best = &m[hi];
  }
  return best;
}

msymbol *msymbol_at_pc(jorb_vma pc) {
  return msymbol_at_pc_in_section(pc, mapped_overlay_section_at_pc(pc));
}

msymbol *msymbol_trampoline_at_pc(jorb_vma pc) {
  msymbol *m = msymbol_at_pc(pc);
  return m != nullptr && m->type == msym_trampoline ? m : nullptr;
}

// Returns 0 when the pc is not in a trampoline or no msym_text symbol has the trampoline's name.
// The first match in objfile order wins, found by a linear scan.
jorb_vma trampoline_target(jorb_vma pc) {
  msymbol *tramp = msymbol_trampoline_at_pc(pc);
  if (tramp == nullptr)
    return 0;
  for (objfile *file = objfile_list; file != nullptr; file = file->next)
    for (int i = 0; i < file->msymbol_count; i++)
      if (file->msymbols[i].type == msym_text && exact_name(&file->msymbols[i], tramp->ginfo.name))
        return file->msymbols[i].ginfo.value.address;
  return 0;
}

// Without a handle the main objfile's convention applies. Callers take 0 to mean that names carry
// no extra character.
int symbol_leading_char(jorb *handle) {
  if (handle != nullptr)
    return handle->xvec->symbol_leading_char;
  if (main_objfile != nullptr && main_objfile->handle != nullptr)
    return main_objfile->handle->xvec->symbol_leading_char;
  return 0;
}
