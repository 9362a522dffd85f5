// The stabs reader's first pass: one walk over every stab entry that
// records a.out minimal symbols and builds a partial symbol table per source
// file (and one per included header), with the a.out symbol-file handler and
// the entry points for stabs kept in ".stab" sections of ELF, COFF and NLM
// files.
//
// The stab entries and the string table are read whole into memory once and
// decoded through the library's bounded reader; the string table always ends
// with a NUL of its own, so no stab string is read past its end.
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/intl.h"
#include "brix/readers/readers.h"
#include "brix/readers/stabs.h"
#include "brix/reporting.h"
#include "brix/modules.h"
#include "jorb/aout.h"
#include "jorb/reader.h"

// Makes a quick pass over stab entries, noting which symbols and address range belong to which
// source file, so that full reading can wait until a table is expanded. The per-file record is
// filled in first, then stabs_load_entries reads the entry bytes and read_common_tail runs
// scan_partial, adds dynamic symbols and installs the minimal symbols. During the scan one partial
// table at a time is open, and dbxread_close_psymtab completes it. Progress lives in globals:
// stabs_symnum is the cursor and stabs_reading holds the current file and string offsets, so two
// scans cannot be interleaved.
bool stabs_in_section;
// Set for each file by read_common_tail from the prefix of the target's name.
bool stabs_block_address_function_relative;
bool stabs_relocatable_file;
unsigned stabs_previous_stab_code;
// Maps a header's number within the current object to its index in the file record's header_files
// array. Slot 0 holds -1, so headers are numbered from 1.
int *stabs_this_object_header_files;
int stabs_n_this_object_header_files;
// Capacity of the array above in slots, doubled by add_this_object_header_file when the used count
// reaches it.
int stabs_n_allocated_this_object_header_files;
// Shared between the scan and the decoding helpers: the file whose entries are loaded, the base of
// the current unit's strings, the end of the entry range and whether a line entry was seen.
stab_reading stabs_reading;

namespace {

// The table that first included a header version, by name and instance:
// N_EXCL finds it in constant time instead of a walk over every N_BINCL.
struct bincl_key {
  // Does not own its characters. Names come from the string table, which sits on the file's
  // obstack and so outlives the scan's map.
  std::string_view name;
  unsigned long instance;
  bool operator==(const bincl_key &o) const { return instance == o.instance && name == o.name; }
};
struct bincl_hash {
  // Mixes the instance in, so that versions of one header that differ only by instance do not all
  // share a hash value.
  std::size_t operator()(const bincl_key &k) const {
    return std::hash<std::string_view>()(k.name) ^ (std::size_t(k.instance) * 0x9e3779b97f4a7c15ull);
  }
};

// The state of one scan.
struct scan_state {
  // Pointers to names, not copies, gathered for the open table and emptied by end_open_table.
  std::vector<const char *> includes;
  std::vector<partial_symtab *> dependencies;
  std::unordered_map<bincl_key, partial_symtab *, bincl_hash> bincls;
  // Null between units. Code that touches the open table has to test it, since symbols can appear
  // before the first N_SO or after one with an empty name.
  partial_symtab *open = nullptr;
  // While true, the next function's address replaces the open table's text_low whatever its value.
  // Once false, a function can only lower it.
  bool textlow_not_set = true;
  bool has_line_numbers = false;
  bool past_first_source_file = false;
  int language = language_unknown;
  // All ones means no text symbol has been recorded yet; scan_partial tests for this value before
  // using it as the start of the text.
  jorb_vma lowest_text = ~jorb_vma(0);
  jorb_vma last_function_start = 0;
  const char *last_function_name = nullptr;
  // Address of the latest object-file marker, or 0 before the first one.
  jorb_vma object_start = 0;
};

// The entry number of the last N_SO, kept across scans.
int last_so_entry = -10;

// Gives the relocation offset of a section. A negative index means the section was never set up
// and is an internal error, while a file without an offsets array is taken as loaded at its own
// addresses, offset 0.
jorb_vma section_offset(objfile *file, int index, const char *missing) {
  if (index < 0)
    report_internal_error(__FILE_NAME__, __LINE__, "%s", missing);
  return file->section_offsets != nullptr ? file->section_offsets[index] : 0;
}

jorb_vma text_offset(objfile *file) {
  return section_offset(file, file->sect_index_text, "sect_index_text not initialized");
}
jorb_vma data_offset(objfile *file) {
  return section_offset(file, file->sect_index_data, "sect_index_data not initialized");
}
jorb_vma bss_offset(objfile *file) {
  return section_offset(file, file->sect_index_bss, "Section index is uninitialized");
}

// Turns an a.out type into a minimal symbol kind and section. The address must already include the
// section offset, as nothing is added here. Types outside the switch are still recorded, with an
// unknown kind and section -1.
void record_msymbol(const char *name, jorb_vma address, unsigned type, objfile *file,
                    scan_state &s) {
  int mtype = msym_unknown;
  int section = -1;
  switch (type) {
    case N_TEXT | N_EXT:
      mtype = msym_text;
      section = file->sect_index_text;
      break;
    case N_DATA | N_EXT:
    case N_SETV | N_EXT:
      mtype = msym_data;
      section = file->sect_index_data;
      break;
    case N_BSS | N_EXT:
      mtype = msym_bss;
      section = file->sect_index_bss;
      break;
    case N_ABS | N_EXT:
      mtype = msym_abs;
      break;
    case N_SETV:
      mtype = msym_file_data;
      section = file->sect_index_data;
      break;
    case N_TEXT:
    case N_NBTEXT:
    case N_FN:
    case N_FN_SEQ:
      mtype = msym_file_text;
      section = file->sect_index_text;
      break;
    case N_DATA: {
      const char *plain = name;
      if (symbol_leading_char(file->handle) != 0 && plain[0] == symbol_leading_char(file->handle))
        ++plain;
      // A local data symbol is promoted to global data for __DYNAMIC and for C++ virtual tables,
      // which the Itanium ABI names with _ZTV. The target's leading character is skipped first:
      // with '_' as that character, "__ZTV3Foo" is compared as "_ZTV3Foo".
      bool global = std::strcmp(name, "__DYNAMIC") == 0 || std::strncmp(plain, "_ZTV", 4) == 0;
      mtype = global ? msym_data : msym_file_data;
      section = file->sect_index_data;
      break;
    }
    case N_BSS:
      mtype = msym_file_bss;
      section = file->sect_index_bss;
      break;
    default:
      break;
  }
  // Tracks the lowest text address for scan_partial, which uses it to bound the last table of the
  // file.
  if ((mtype == msym_text || mtype == msym_file_text) && address < s.lowest_text)
    s.lowest_text = address;
  msymbol_record_full(name, address, mtype, nullptr, section, nullptr, file);
}

// Adds a name once per open table, comparing text rather than pointers because equal names can sit
// at different string table offsets. Each kept name becomes a partial table of its own when the
// open one is closed.
void add_include(scan_state &s, const char *name) {
  for (const char *n : s.includes)
    if (std::strcmp(n, name) == 0)
      return;
  s.includes.push_back(name);
}

// Refines the language from a header's name. An unknown suffix changes nothing, and a name that
// maps to C does not demote a unit already known as C++, so plain C headers leave a C++ file as it
// is.
void deduce_language(scan_state &s, const char *name) {
  int language = language_for_filename(name);
  if (language == language_unknown)
    return;
  if (language == language_c && s.language == language_cxx)
    return;
  s.language = language;
}

// Files a symbol under the global or static list. The name is given with a length because it is
// the front part of a stab string and has no NUL at the colon.
void add_psymbol(const char *name, int length, int domain, int addr_class, bool global,
                 std::int64_t value, jorb_vma address, objfile *file, scan_state &s) {
  psymbol_list_add(name, length, domain, addr_class,
                   global ? &file->global_psymbols : &file->static_psymbols, value, address,
                   s.language, file);
}

void scan_symbol_stab(unsigned type, jorb_vma value, const char *name, objfile *file,
                      scan_state &s) {
  // A stab string is "name:descriptor...", as in "main:F1". Without a colon there is nothing to
  // classify. With one, colon[1] can be read even at the end of the string, where it is the NUL.
  const char *colon = std::strchr(name, ':');
  if (colon == nullptr)
    return;
  int length = int(colon - name);
  if (type == N_FUN && length == 0 && s.open != nullptr) {
    jorb_vma end = value + s.last_function_start;
    if (end > s.open->text_high || s.open->text_high == 0)
      s.open->text_high = end;
    return;
  }
  char descriptor = colon[1];
  switch (descriptor) {
    case 'S':
      add_psymbol(name, length, DOMAIN_VAR, LOC_STATIC, false, 0,
                  value + data_offset(file), file, s);
      return;
    case 'G':
      add_psymbol(name, length, DOMAIN_VAR, LOC_STATIC, true, 0,
                  value + data_offset(file), file, s);
      return;
    case 'T':
      // An empty name, or a single blank standing for a type without a tag, gets no symbol. Its
      // enumerators are still collected below, since they can be looked up by their own names.
      if (length >= 2 || (length == 1 && name[0] != ' ')) {
        add_psymbol(name, length, DOMAIN_STRUCT, LOC_TYPEDEF, false, std::int64_t(value), 0,
                    file, s);
        // "Foo:Tt1=..." defines the tag and a typedef of the same name at once, so it is entered
        // in both domains.
        if (colon[2] == 't')
          add_psymbol(name, length, DOMAIN_VAR, LOC_TYPEDEF, false, std::int64_t(value), 0,
                      file, s);
      }
      stabs_psymbol_enumerators(colon, file, s.language);
      return;
    case 't':
      // A typedef stab with no name adds no symbol, but can still carry an enumeration whose
      // constants are wanted.
      if (length > 0)
        add_psymbol(name, length, DOMAIN_VAR, LOC_TYPEDEF, false, std::int64_t(value), 0, file,
                    s);
      stabs_psymbol_enumerators(colon, file, s.language);
      return;
    case 'c':
      add_psymbol(name, length, DOMAIN_VAR, LOC_CONST, false, std::int64_t(value), 0, file, s);
      return;
    case 'f':
    case 'F': {
      // A function outside any unit draws a complaint but is not dropped: its symbol is still
      // added below. The name is copied because it needs a NUL of its own for the message.
      if (s.open == nullptr) {
        std::string copy(name, std::size_t(length));
        report_complaint(symbol_read_complaints,
                         "function `%s' appears to be defined outside of all compilation units",
                         copy.c_str());
      }
      jorb_vma address = value + text_offset(file);
      s.last_function_name = name;
      s.last_function_start = address;
      // Moves the start of the open table down to the lowest function. With text_low 0x2000, a
      // function at 0x1f00 lowers it and one at 0x2100 does not. An address equal to the bare text
      // offset comes from a stab value of 0 and does not lower a start that is already set.
      if (s.open != nullptr &&
          (s.textlow_not_set || (address < s.open->text_low && address != text_offset(file)))) {
        s.open->text_low = address;
        s.textlow_not_set = false;
      }
      add_psymbol(name, length, DOMAIN_VAR, LOC_BLOCK, descriptor == 'F', 0, address, file, s);
      return;
    }
    // Descriptors with nothing for the partial table. A type number straight after the colon, as
    // in "i:1", is a local variable, which is found only once the full symbols are read.
    case 'V':
    case '(':
    case '-':
    case '#':
    case ':':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      return;
    default:
      report_complaint(symbol_read_complaints, "unknown symbol descriptor `%c'", descriptor);
      return;
  }
}

// Closes the open table, if there is one, and empties the lists gathered for it, so that the next
// unit does not inherit its includes or dependencies.
void end_open_table(scan_state &s, long capping_offset, jorb_vma capping_text, objfile *file) {
  if (s.open == nullptr)
    return;
  dbxread_close_psymtab(s.open, s.includes.data(), int(s.includes.size()), capping_offset,
                        capping_text, s.dependencies.data(), int(s.dependencies.size()),
                        s.textlow_not_set);
  s.open = nullptr;
  s.includes.clear();
  s.dependencies.clear();
  (void)file;
}

// Starts a table at the current ends of the two symbol lists. Closing it counts whatever was added
// since, so a second table opened in between would have its symbols counted in both.
partial_symtab *open_psymtab(objfile *file, const char *name, jorb_vma text_low,
                             long first_offset, scan_state &s) {
  stabs_objfile_info *info = stabs_info(file);
  partial_symtab *pst = psymtab_begin_common(file, file->section_offsets, name, text_low,
                                             file->global_psymbols.next, file->static_psymbols.next);
  // Allocated beside the partial symbols and zeroed, since ldsymlen stays unknown until the table
  // is closed.
  auto *priv = static_cast<stabs_psymtab_private *>(
      libtesk::obstack_alloc(&file->psymbol_obstack, sizeof(stabs_psymtab_private)));
  std::memset(priv, 0, sizeof *priv);
  // The byte offset of the unit's first entry and the base of its strings are all that expansion
  // has to find this unit again, so they are saved while the scan still knows them.
  priv->ldsymoff = first_offset;
  priv->symbol_size = info->symbol_size;
  priv->symbol_offset = info->symtab_offset;
  priv->string_offset = 0;
  priv->file_string_offset = long(stabs_reading.file_string_offset);
  pst->expand_data = priv;
  pst->expand_fn = dbxread_expand_psymtab;
  elfread_stab_section_offsets(file, pst);
  // Starts afresh from the main file's name; headers met later can only refine it through
  // deduce_language.
  s.language = language_for_filename(name);
  return pst;
}

void scan_partial(objfile *file) {
  stabs_objfile_info *info = stabs_info(file);
  scan_state s;
  stabs_reading.file_string_offset = 0;
  stabs_reading.next_file_string_offset = 0;
  // Lets the enumerator parser fetch the next entry when a stab string is continued.
  stabs_next_symbol_text = dbxread_continuation_text;
  stabs_reading.lines_seen = false;
  const int count = stab_entry_count();
  // dbxread_continuation_text stops at this limit, so it has to be set before any string is
  // parsed.
  stabs_reading.end_entry = count;
  bool have_entries = false;
  jorb_vma last_value = 0;
  // The cursor is global because a continued string moves it on from inside the parser. Entries
  // consumed that way are not visited again here.
  for (stabs_symnum = 0; stabs_symnum < count; ++stabs_symnum) {
    if (quit_request_flag)
      raise_quit();
    stab_entry e = stab_entry_at(stabs_symnum);
    // Line entries only set flags and are skipped before the name lookup, as no string is needed
    // for them.
    if (e.type == N_SLINE) {
      s.has_line_numbers = true;
      stabs_reading.lines_seen = true;
      continue;
    }
    have_entries = true;
    last_value = e.value;
    file->stat_stab_syms++;
    const char *name = dbxread_symbol_name(e);
    switch (e.type) {
      case N_UNDF:
        // In a stab section each unit opens with a header entry whose value is the size of that
        // unit's strings. The base moves to the end of the previous unit's strings. With sizes 100
        // and 40, the first header gives base 0 and next 100, the second base 100 and next 140.
        if (stabs_in_section && e.strx == 1) {
          s.past_first_source_file = true;
          stabs_reading.file_string_offset = stabs_reading.next_file_string_offset;
          // Summed in 64 bits so that a total too large for the unsigned field is caught as an
          // error instead of being cut short.
          std::uint64_t next = std::uint64_t(stabs_reading.next_file_string_offset) + e.value;
          if (next > 0xffffffffu || next < stabs_reading.file_string_offset)
            report_error(_("string table offset backs up at %d"), stabs_symnum);
          stabs_reading.next_file_string_offset = unsigned(next);
        }
        break;
      case N_UNDF | N_EXT:
        break;
      // Absolute symbols do not move with any section, so no offset is added.
      case N_ABS | N_EXT:
        record_msymbol(name, e.value, e.type, file, s);
        break;
      case N_TEXT | N_EXT:
      case N_NBTEXT | N_EXT:
        record_msymbol(name, e.value + text_offset(file), e.type, file, s);
        break;
      case N_TEXT:
      case N_FN_SEQ:
      case N_FN:
      case N_NBTEXT: {
        jorb_vma value = e.value + text_offset(file);
        std::size_t length = std::strlen(name);
        // The linker marks the start of each object file with a text symbol named after it, such
        // as "crt0.o" or "-lc". Those names delimit objects and are not recorded as symbols. The
        // length test keeps the suffix comparison inside the name.
        bool object_start = (name[0] == '-' && name[1] == 'l') ||
                            (length >= 2 && std::strcmp(name + length - 2, ".o") == 0);
        if (!object_start) {
          record_msymbol(name, value, e.type, file, s);
          break;
        }
        // The marker also ends the previous object. If that one started at 0x1000 and this marker
        // is at 0x1400, an entry point of 0x1020 gives the range 0x1000 to 0x1400 for the startup
        // file.
        if (file->entry_address >= s.object_start && file->entry_address < value) {
          file->entry_file_start = s.object_start;
          file->entry_file_end = value;
        }
        // A marker at or above the open table's start ends that table. Taking the larger of the
        // two ends keeps a table from being cut below a function end already noted.
        if (s.past_first_source_file && s.open != nullptr && value >= s.open->text_low) {
          end_open_table(s, long(stabs_symnum) * info->symbol_size,
                         std::max(value, s.open->text_high), file);
        } else {
          s.past_first_source_file = true;
        }
        s.object_start = value;
        break;
      }
      case N_DATA:
      case N_DATA | N_EXT:
      case N_NBDATA | N_EXT:
        record_msymbol(name, e.value + data_offset(file), e.type, file, s);
        break;
      case N_BSS:
      case N_BSS | N_EXT:
      case N_SETV | N_EXT:
      case N_NBBSS | N_EXT:
        record_msymbol(name, e.value + bss_offset(file), e.type, file, s);
        break;
      case N_SO: {
        jorb_vma value = e.value + text_offset(file);
        s.past_first_source_file = true;
        bool previous_textlow_not_set = s.textlow_not_set;
        s.textlow_not_set = false;
        // Compilers can write two N_SO entries in a row, the directory and then the file. Only the
        // first closes the previous table and sets the starting entry. With the pair at 40 and 41,
        // the table starts at 40, byte offset 480 for 12-byte entries, so that expansion sees the
        // directory too.
        if (last_so_entry != stabs_symnum - 1) {
          stabs_reading.first_so_entry = stabs_symnum;
          if (s.open != nullptr) {
            bool keep = s.textlow_not_set;
            s.textlow_not_set = previous_textlow_not_set;
            end_open_table(s, long(stabs_symnum) * info->symbol_size,
                           std::max(value, s.open->text_high), file);
            s.textlow_not_set = keep;
          }
        }
        last_so_entry = stabs_symnum;
        std::size_t length = std::strlen(name);
        // An empty name marks the end of a unit and a trailing slash a directory. Neither opens a
        // table, though the previous one may have been closed just above.
        if (length == 0 || name[length - 1] == '/')
          break;
        if (s.open == nullptr) {
          s.open = open_psymtab(file, name, value,
                                long(stabs_reading.first_so_entry) * info->symbol_size, s);
          s.textlow_not_set = previous_textlow_not_set;
        }
        break;
      }
      case N_BINCL:
        deduce_language(s, name);
        if (s.open == nullptr) {
          report_complaint(symbol_read_complaints,
                           "N_BINCL %s not in entries for any file, at symtab pos %d", name,
                           stabs_symnum);
          break;
        }
        // emplace keeps the first table for a given name and instance, so later N_EXCL entries
        // lead to the one that really holds the types. The table stays valid: the include added
        // next means dbxread_close_psymtab cannot discard it as empty.
        s.bincls.emplace(bincl_key{name, e.value}, s.open);
        add_include(s, name);
        break;
      case N_SOL:
        deduce_language(s, name);
        // An N_SOL naming the unit's own file is a return from a header, not another include.
        if (s.open != nullptr && std::strcmp(name, s.open->filename) == 0)
          break;
        add_include(s, name);
        break;
      case N_EXCL: {
        // N_EXCL stands where the linker removed a header's stabs because an identical copy came
        // earlier. Name and value together identify that copy.
        auto hit = s.bincls.find(bincl_key{name, e.value});
        partial_symtab *found = hit != s.bincls.end() ? hit->second : nullptr;
        if (found == nullptr) {
          report_complaint(symbol_read_complaints,
                           "\"repeated\" header file %s not previously seen, at symtab pos %d",
                           name, stabs_symnum);
          break;
        }
        // A table must not depend on itself, and the loop below lists each other table once,
        // however many headers the two share.
        if (found == s.open)
          break;
        bool listed = false;
        for (partial_symtab *d : s.dependencies)
          if (d == found)
            listed = true;
        if (!listed)
          s.dependencies.push_back(found);
        break;
      }
      // Entries whose string follows the "name:descriptor" form.
      case N_GSYM: case N_FUN: case N_STSYM: case N_LCSYM: case N_ROSYM: case N_PC:
      case N_M2C: case N_LSYM: case N_SCOPE: case N_NBSTS: case N_NBLCS:
        scan_symbol_stab(e.type, e.value, name, file, s);
        break;
      case N_ABS: case N_INDR: case N_INDR | N_EXT: case N_SETA: case N_SETA | N_EXT:
      case N_SETT: case N_SETT | N_EXT: case N_SETD: case N_SETD | N_EXT: case N_SETB:
      case N_SETB | N_EXT: case N_SETV: case N_FNAME: case N_MAIN: case N_NSYMS: case N_OBJ:
      case N_OPT: case N_RSYM: case N_DSLINE: case N_BSLINE: case N_DEFD: case N_EHDECL:
      case N_CATCH: case N_SSYM: case N_ENDM: case N_ALIAS: case N_PSYM: case N_EINCL:
      case N_ENTRY: case N_LBRAC: case N_RBRAC: case N_BCOMM: case N_ECOMM: case N_ECOML:
      case N_NBDATA: case N_NBBSS: case N_LENG:
        break;
      default: {
        char text[16];
        std::snprintf(text, sizeof text, "%x", e.type);
        report_complaint(symbol_read_complaints, "unknown symbol type %s", text);
        break;
      }
    }
  }
  if (have_entries && s.object_start != 0 && file->entry_address >= s.object_start &&
      file->entry_address < last_value) {
    file->entry_file_start = s.object_start;
    file->entry_file_end = last_value;
  }
  // No further N_SO closes the last unit, so it runs to the end of the entries. Its end address is
  // at least the lowest text symbol plus the text size: with lowest 0x1000, size 0x200 and
  // text_high 0x1180, it becomes 0x1200.
  if (s.open != nullptr) {
    jorb_vma low = s.lowest_text != ~jorb_vma(0) ? s.lowest_text
                                                 : info->text_addr + text_offset(file);
    end_open_table(s, long(count) * info->symbol_size,
                   std::max(s.open->text_high, low + info->text_size), file);
  }
}

// The dynamic symbols of a dynamically linked a.out file: when the file has
// no symbols of its own they become minimal symbols, and the jump slots of
// the dynamic relocations become trampolines to the shared-library code.
void read_dynamic_symbols(objfile *file) {
  jorb *handle = file->handle;
  if (handle->xvec->flavour != jorb_target_aout_flavour || (jorb_get_file_flags(handle) & DYNAMIC) == 0 ||
      jorb_get_arch(handle) == jorb_arch_unknown)
    return;
  long bytes = jorb_get_dynamic_symtab_upper_bound(handle);
  if (bytes < 0)
    return;
  // The bound is in bytes. One slot more than it gives keeps the vector from being empty, so
  // data() has storage behind it when the bound is 0.
  std::vector<asymbol *> symbols(std::size_t(bytes) / sizeof(asymbol *) + 1);
  long count = jorb_canonicalize_dynamic_symtab(handle, symbols.data());
  if (count < 0)
    return;
  if (jorb_get_symcount(handle) == 0) {
    // A scratch state: record_msymbol needs somewhere to note the lowest text address, and here
    // that value is dropped.
    scan_state s;
    for (long i = 0; i < count; ++i) {
      asymbol *sym = symbols[std::size_t(i)];
      asection *section = sym->section;
      unsigned type;
      jorb_vma offset;
      // The type is made up from the section's flags, testing code before data before allocated. A
      // symbol in a section with none of these flags is skipped.
      if ((section->flags & SEC_CODE) != 0) {
        type = N_TEXT;
        offset = text_offset(file);
      } else if ((section->flags & SEC_DATA) != 0) {
        type = N_DATA;
        offset = data_offset(file);
      } else if ((section->flags & SEC_ALLOC) != 0) {
        type = N_BSS;
        offset = bss_offset(file);
      } else {
        continue;
      }
      if ((sym->flags & SYM_GLOBAL) != 0)
        type |= N_EXT;
      // The symbol's value is relative to its section, so the section address is added as well as
      // the load offset.
      record_msymbol(sym->name, jorb_vma(sym->value) + section->vma + offset, type, file, s);
    }
  }
  bytes = jorb_get_dynamic_reloc_upper_bound(handle);
  if (bytes < 0)
    return;
  std::vector<arelent *> relocs(std::size_t(bytes) / sizeof(arelent *) + 1);
  // The canonical symbol array is passed in and the relocations may point into it, so it has to
  // stay alive through the loop below.
  count = jorb_canonicalize_dynamic_reloc(handle, relocs.data(), symbols.data());
  if (count < 0)
    return;
  for (long i = 0; i < count; ++i) {
    const arelent *r = relocs[std::size_t(i)];
    // The jump-slot relocation of the m68k; the address points past the
    // instruction that jumps.
    if (jorb_get_arch(handle) != jorb_arch_m68k || r->howto == nullptr || r->howto->type != 16 ||
        r->sym_ptr_ptr == nullptr || *r->sym_ptr_ptr == nullptr)
      continue;
    jorb_vma address = jorb_vma(r->address) + data_offset(file) - 2;
    msymbol_record((*r->sym_ptr_ptr)->name, address, msym_trampoline, file);
  }
}

void read_common_tail(objfile *file, int mainline) {
  // Compared as prefixes, so "elf" covers a target named "elf32-i386".
  static const char *const relative_prefixes[] = {"elf", "som", "coff", "pe", "epoc-pe", "nlm"};
  const char *target_name = file->handle->xvec->name;
  stabs_block_address_function_relative = false;
  for (const char *prefix : relative_prefixes)
    if (std::strncmp(target_name, prefix, std::strlen(prefix)) == 0)
      stabs_block_address_function_relative = true;
  stabs_relocatable_file = (jorb_get_file_flags(file->handle) & HAS_RELOC) != 0;
  stabs_info(file)->relocatable = stabs_relocatable_file;
  // Lists that already hold symbols from an earlier reader are kept when this is not the main
  // file; preparing them again would lose that room.
  if (mainline || (file->global_psymbols.size == 0 && file->static_psymbols.size == 0))
    psymbol_lists_prepare(file, stabs_info(file)->symcount);
  buildsym_reset_state();
  cleanup_entry *mark = push_cleanup(buildsym_free_pendings, nullptr);
  msymbol_reader_begin();
  msymbol_discard_cleanup();
  scan_partial(file);
  read_dynamic_symbols(file);
  // Has to come after both passes above, since each of them records minimal symbols.
  msymbol_install(file);
  run_cleanups_to(mark);
}

// Reads SIZE bytes at POSITION of the file into BUFFER; a failed seek or a
// short read is a system error on the file name.
void read_file_bytes(objfile *file, file_ptr position, void *buffer, jorb_size_type size) {
  if (jorb_seek(file->handle, position, SEEK_SET) != 0 ||
      jorb_bread(buffer, size, file->handle) != size)
    raise_errno_error(jorb_get_filename(file->handle));
}

// The string table from the file, with a spare NUL after it.
void load_string_table(objfile *file, file_ptr position, jorb_size_type size,
                       const char *ridiculous) {
  // A size above the file's own is refused before anything is allocated. A negative file size
  // means it is unknown, and the check is skipped.
  stabs_objfile_info *info = stabs_info(file);
  long long file_size = jorb_get_size(file->handle);
  if (file_size >= 0 && size > jorb_size_type(file_size))
    report_error(ridiculous, int(size));
  // Taken from the file's obstack, which is why stabs_free_objfile_info does not free the string
  // table with the rest.
  auto *table = static_cast<char *>(libtesk::obstack_alloc(&file->psymbol_obstack, size + 1));
  if (size > 0)
    read_file_bytes(file, position, table, size);
  table[size] = '\0';
  info->stringtab = table;
  info->stringtab_size = size;
  file->stat_string_table_bytes += int(size);
}

// Run first by the section entry points. It turns on the per-unit string offsets that scan_partial
// applies at N_UNDF headers, and resets the per-object header list.
void begin_section_read(objfile *) {
  stabs_in_section = true;
  stabs_reset_globals();
  buildsym_start_reader();
  dbxread_init_file_header_list();
}

}  // namespace

// The enumerators of "name:T..=e..." (or 't'), as constant partial
// symbols.
void stabs_psymbol_enumerators(const char *p, objfile *file, int language) {
  p += 2;  // ":t" or ":T"
  // Steps over the type number and '=' to reach the type code. In "color:T1=ered:0,green:1,;" it
  // passes "1=" and stops at 'e'; any other code is not an enumeration.
  while (std::isdigit(static_cast<unsigned char>(*p)) || *p == '(' || *p == ',' || *p == ')' ||
         *p == '=')
    ++p;
  if (*p != 'e')
    return;
  ++p;
  // The enumeration may give an underlying type first, as in "e-5:red:0,"; everything through that
  // colon is skipped.
  if (*p == '-') {
    while (*p != '\0' && *p != ':')
      ++p;
    if (*p == ':')
      ++p;
  }
  while (*p != '\0' && *p != ';' && *p != ',') {
    // A backslash, or a '?' that ends the string, means the list goes on in the next entry. When
    // there is none, p becomes an empty string and the loop ends.
    if (*p == '\\' || (*p == '?' && p[1] == '\0')) {
      const char *next = stabs_next_symbol_text != nullptr ? stabs_next_symbol_text(file) : nullptr;
      p = next != nullptr ? next : "";
      continue;
    }
    const char *colon = std::strchr(p, ':');
    if (colon == nullptr)
      return;
    // Only the name is kept. The constant's value is not parsed, and 0 is passed for it.
    psymbol_list_add(p, int(colon - p), DOMAIN_VAR, LOC_CONST, &file->static_psymbols, 0, 0,
                     language, file);
    const char *comma = std::strchr(colon, ',');
    if (comma == nullptr)
      return;
    p = comma + 1;
  }
}

// Frees what the record owns first and the record itself last, then clears the pointer, so that a
// second call does nothing.
void stabs_release_objfile_info(objfile *file) {
  if (file->reader_private == nullptr)
    return;
  stabs_free_objfile_info(file);
  checked_free(file->reader_private);
  file->reader_private = nullptr;
}

// --- Stab entries in memory --------------------------------------------------------

void stabs_load_entries(objfile *file) {
  stabs_objfile_info *info = stabs_info(file);
  // Entries already in memory are reused. Freeing the record clears this pointer, and a later call
  // then reads them again.
  if (info->stab_data != nullptr)
    return;
  std::vector<jorb_byte> data;
  if (info->stab_section_count > 0) {
    for (int i = 0; i < info->stab_section_count; ++i) {
      asection *section = info->stab_sections[i];
      jorb_size_type size = jorb_section_size(section);
      long long file_size = jorb_get_size(file->handle);
      // Testing the size first keeps the subtraction from wrapping. In a file of 1000 bytes, a
      // section of 300 must start at 700 or before.
      if (file_size >= 0 && (size > jorb_size_type(file_size) ||
                             jorb_size_type(section->filepos) > jorb_size_type(file_size) - size))
        report_error(_("Premature end of file reading symbol table"));
      // Sections are joined end to end, so one entry index runs across all of them.
      std::size_t at = data.size();
      data.resize(at + size);
      // Relocated contents are preferred, since in a relocatable file the raw values are not
      // final. The buffer is ours to free; when none comes back, the bytes are read straight from
      // the file.
      jorb_byte *relocated =
          size > 0 ? symfile_relocated_debug_contents(file->handle, section, nullptr) : nullptr;
      if (relocated != nullptr) {
        std::memcpy(data.data() + at, relocated, size);
        std::free(relocated);
      } else if (size > 0) {
        read_file_bytes(file, section->filepos, data.data() + at, size);
      }
    }
  } else {
    // Without stab sections the entries are the file's own symbol table, whose length is count
    // times entry size, multiplied in 64 bits.
    std::uint64_t size = std::uint64_t(info->symcount) * std::uint64_t(info->symbol_size);
    long long file_size = jorb_get_size(file->handle);
    if (file_size >= 0 && size > std::uint64_t(file_size))
      report_error(_("Premature end of file reading symbol table"));
    data.resize(size);
    if (size > 0)
      read_file_bytes(file, info->symtab_offset, data.data(), size);
  }
  info->stab_data_size = data.size();
  // One spare byte keeps the allocation from being zero. The pointer is then set even for no
  // entries, which marks them as loaded.
  info->stab_data = static_cast<jorb_byte *>(checked_alloc(data.size() + 1));
  if (!data.empty())
    std::memcpy(info->stab_data, data.data(), data.size());
  // stab_entry_count, stab_entry_at and dbxread_symbol_name find their file through this field.
  stabs_reading.file = file;
}

int stab_entry_count() {
  stabs_objfile_info *info = stabs_info(stabs_reading.file);
  // An entry size that was never set falls back to 12, which also keeps the division below from
  // dividing by zero. A partial entry at the end is not counted.
  int size = info->symbol_size > 0 ? info->symbol_size : 12;
  return int(info->stab_data_size / std::size_t(size));
}

stab_entry stab_entry_at(int index) {
  stabs_objfile_info *info = stabs_info(stabs_reading.file);
  int size = info->symbol_size > 0 ? info->symbol_size : 12;
  jorb_io::Reader r(info->stab_data, info->stab_data_size, jorb_big_endian(stabs_reading.file->handle));
  stab_entry e{};
  std::uint32_t strx = 0, value = 0;
  std::uint8_t type = 0, other = 0;
  std::uint16_t desc = 0;
  // Fields are read in file order: 4 bytes of string offset, 1 of type, 1 other, 2 of description
  // and 4 of value, 12 in all. If any read fails, the entry is returned with all fields zero.
  if (r.seek(std::size_t(index) * std::size_t(size)) && r.u32(strx) && r.u8(type) && r.u8(other) &&
      r.u16(desc) && r.u32(value)) {
    e.strx = strx;
    e.type = type;
    e.desc = static_cast<std::int16_t>(desc);
    e.value = value;
    // On targets that sign-extend addresses, the value 0x80001000 becomes 0xffffffff80001000 in a
    // 64-bit address.
    if (jorb_get_sign_extend_vma(stabs_reading.file->handle) > 0)
      e.value = jorb_vma(std::int64_t(std::int32_t(value)));
  }
  return e;
}

const char *dbxread_symbol_name(const stab_entry &e) {
  stabs_objfile_info *info = stabs_info(stabs_reading.file);
  // Offsets in an entry count from the unit's base. With base 100, an offset of 5 gives table
  // position 105. The sum is made in 64 bits so that it cannot wrap back into the table.
  std::uint64_t at = std::uint64_t(e.strx) + stabs_reading.file_string_offset;
  if (at >= info->stringtab_size) {
    report_complaint(symbol_read_complaints, "bad string table offset in symbol %d", stabs_symnum);
    return "<bad string table offset>";
  }
  return info->stringtab + at;
}

const char *dbxread_continuation_text(objfile *) {
  // At the last entry the cursor stays put and an empty string ends the caller's parse. Otherwise
  // the cursor moves on, so the main loop carries on after the continuation.
  if (stabs_symnum + 1 >= stabs_reading.end_entry)
    return "";
  ++stabs_symnum;
  return dbxread_symbol_name(stab_entry_at(stabs_symnum));
}

// --- Header files --------------------------------------------------------------------

void dbxread_init_file_header_list() {
  // Starts a new object's list. An array that has already grown is reused with its larger
  // capacity.
  stabs_n_this_object_header_files = 1;
  if (stabs_this_object_header_files == nullptr) {
    stabs_n_allocated_this_object_header_files = 10;
    stabs_this_object_header_files = static_cast<int *>(checked_calloc(10, sizeof(int)));
  }
  stabs_this_object_header_files[0] = -1;
}

void dbxread_free_file_header_list() {
  checked_free(stabs_this_object_header_files);
  stabs_this_object_header_files = nullptr;
  stabs_n_this_object_header_files = 0;
  stabs_n_allocated_this_object_header_files = 0;
}

namespace {

void add_this_object_header_file(int index) {
  // Also makes sure the capacity is not 0, which doubling could not grow.
  if (stabs_this_object_header_files == nullptr)
    dbxread_init_file_header_list();
  if (stabs_n_this_object_header_files == stabs_n_allocated_this_object_header_files) {
    stabs_n_allocated_this_object_header_files *= 2;
    stabs_this_object_header_files = static_cast<int *>(checked_realloc(
        stabs_this_object_header_files,
        sizeof(int) * std::size_t(stabs_n_allocated_this_object_header_files)));
  }
  stabs_this_object_header_files[stabs_n_this_object_header_files++] = index;
}

}  // namespace

namespace {

// The record header files go into; readers whose handler keeps none get one
// (freed by their handler's finish).
stabs_objfile_info *header_file_owner() {
  // The record is looked up on the file now being read, not on the file whose stabs are loaded.
  stabs_objfile_info *info = stabs_info(stabs_current_objfile);
  return info != nullptr ? info : stabs_info_create(stabs_current_objfile);
}

}  // namespace

void stabs_add_new_header_file(const char *name, unsigned long instance) {
  stabs_objfile_info *info = header_file_owner();
  // The array grows from 0 to 10 and then doubles: 20, 40 and so on. This happens before h is
  // bound below, because moving the array would leave such a reference dangling.
  if (info->n_header_files == info->n_allocated_header_files) {
    info->n_allocated_header_files =
        info->n_allocated_header_files == 0 ? 10 : info->n_allocated_header_files * 2;
    info->header_files = static_cast<stabs_header_file *>(checked_realloc(
        info->header_files, sizeof(stabs_header_file) * std::size_t(info->n_allocated_header_files)));
  }
  stabs_header_file &h = info->header_files[info->n_header_files];
  // The record keeps its own copy of the name, freed by stabs_free_objfile_info.
  h.name = static_cast<char *>(checked_alloc(std::strlen(name) + 1));
  std::strcpy(h.name, name);
  h.instance = instance;
  // Must match the number of slots allocated in the vector on the next line.
  h.length = 10;
  h.vector = static_cast<type_node **>(checked_calloc(10, sizeof(type_node *)));
  // Passes the index the new header has before the count goes up.
  add_this_object_header_file(info->n_header_files);
  info->n_header_files++;
}

void stabs_add_old_header_file(const char *name, unsigned long instance) {
  // A header seen in an earlier object keeps its record, so its types are shared. Name and
  // instance must both match. If nothing does, a complaint is made and the object's list is left
  // unchanged.
  stabs_objfile_info *info = header_file_owner();
  for (int i = 0; i < info->n_header_files; ++i)
    if (info->header_files[i].instance == instance &&
        std::strcmp(info->header_files[i].name, name) == 0) {
      add_this_object_header_file(i);
      return;
    }
  report_complaint(symbol_read_complaints,
                   "\"repeated\" header file %s not previously seen, at symtab pos %d", name,
                   stabs_symnum);
}

// --- Records -----------------------------------------------------------------------------

stabs_objfile_info *stabs_info_create(objfile *file) {
  // Zeroed, so pointers and counts start empty, as the growth and free code rely on. The old
  // pointer is simply overwritten; a caller replacing a record has to release it first, as
  // stabsect_build_psymtabs does.
  auto *info = static_cast<stabs_objfile_info *>(checked_calloc(1, sizeof(stabs_objfile_info)));
  file->reader_private = info;
  return info;
}

void stabs_free_objfile_info(objfile *file) {
  stabs_objfile_info *info = stabs_info(file);
  // Empties the record but leaves the block itself to stabs_release_objfile_info. Pointers are
  // cleared as they are freed, so nothing is freed twice.
  if (info == nullptr)
    return;
  for (int i = info->n_header_files; i-- > 0;) {
    checked_free(info->header_files[i].name);
    checked_free(info->header_files[i].vector);
  }
  checked_free(info->header_files);
  info->header_files = nullptr;
  info->n_header_files = info->n_allocated_header_files = 0;
  checked_free(info->stab_data);
  info->stab_data = nullptr;
  checked_free(info->stab_sections);
  info->stab_sections = nullptr;
  while (info->stab_section_info != nullptr) {
    // The link has to be read before its node is freed.
    stab_file_sections *next = info->stab_section_info->next;
    checked_free(info->stab_section_info);
    info->stab_section_info = next;
  }
  // Drops the shared pointer when it refers to this file, so that it does not outlast the entries.
  if (stabs_reading.file == file)
    stabs_reading.file = nullptr;
}

// --- Closing a partial table --------------------------------------------------------------

partial_symtab *dbxread_close_psymtab(partial_symtab *pst, const char **include_list,
                                      int num_includes, long capping_symbol_offset,
                                      jorb_vma capping_text, partial_symtab **dependency_list,
                                      int number_dependencies, int textlow_not_set) {
  objfile *file = pst->objfile;
  auto *priv = static_cast<stabs_psymtab_private *>(pst->expand_data);
  // An offset of -1 leaves the length alone. Otherwise it is the distance to the closing entry: a
  // unit opened at 60 and capped at 240 covers 180 bytes, or 15 entries of 12 bytes.
  if (capping_symbol_offset != -1)
    priv->ldsymlen = capping_symbol_offset - priv->ldsymoff;
  pst->text_high = capping_text;
  (void)textlow_not_set;
  // Everything added to the lists since the table was opened belongs to it, so the count is the
  // present end less the recorded start.
  pst->global_count = int(file->global_psymbols.next - file->global_psymbols.list) - pst->global_first;
  pst->static_count = int(file->static_psymbols.next - file->static_psymbols.list) - pst->static_first;
  pst->dep_count = number_dependencies;
  if (number_dependencies > 0) {
    // Copied to the obstack because the caller clears its own list right after this call.
    pst->deps = static_cast<partial_symtab **>(libtesk::obstack_alloc(
        &file->psymbol_obstack, sizeof(partial_symtab *) * std::size_t(number_dependencies)));
    std::memcpy(pst->deps, dependency_list, sizeof(partial_symtab *) * std::size_t(number_dependencies));
  } else {
    pst->deps = nullptr;
  }
  for (int i = 0; i < num_includes; ++i) {
    partial_symtab *sub = psymtab_new_for_file(include_list[i], file);
    sub->section_offsets = pst->section_offsets;
    // A blank record, large enough to read as either reader's (the ECOFF
    // reader closes its tables here too).
    void *sub_priv = libtesk::obstack_alloc(&file->psymbol_obstack, STABS_BLANK_PRIVATE_SIZE);
    std::memset(sub_priv, 0, STABS_BLANK_PRIVATE_SIZE);
    sub->expand_data = sub_priv;
    sub->text_low = sub->text_high = 0;
    sub->deps = static_cast<partial_symtab **>(
        libtesk::obstack_alloc(&file->psymbol_obstack, sizeof(partial_symtab *)));
    // A header's table has no symbols of its own and depends on the including one, so that looking
    // up the header leads to the unit that holds its contents.
    sub->deps[0] = pst;
    sub->dep_count = 1;
    sub->global_count = sub->static_count = 0;
    sub->readin = 0;
    sub->expand_fn = pst->expand_fn;
  }
  // Needs global_count, set above, to know which part of the list to sort.
  psymtab_sort_globals(pst);
  symtabs_discard_by_filename(pst->filename);
  // A table that adds nothing is dropped, and null tells the caller so. One line entry anywhere
  // earlier in the scan is enough to keep it, as lines_seen is reset only at the start of a scan.
  if (num_includes == 0 && number_dependencies == 0 && pst->global_count == 0 &&
      pst->static_count == 0 && !stabs_reading.lines_seen) {
    psymtab_discard(pst);
    return nullptr;
  }
  return pst;
}

// --- The section entry points ---------------------------------------------------------------

void dbxread_build_psymtabs_elf(objfile *file, int mainline, asection *stab_section,
                                file_ptr stabstr_offset, jorb_size_type stabstr_size) {
  // The stabs record must already exist, as it is filled in here and not created.
  begin_section_read(file);
  stabs_objfile_info *info = stabs_info(file);
  bool found = false;
  jorb_vma low = 0, high = 0;
  for (asection *s = file->handle->sections; s != nullptr; s = s->next) {
    if ((s->flags & SEC_CODE) == 0)
      continue;
    // The text range spans all code sections, gaps included. Sections at 0x1000 to 0x1800 and
    // 0x3000 to 0x3100 give start 0x1000 and size 0x2100.
    jorb_vma start = s->vma, end = s->vma + jorb_section_size(s);
    if (!found || start < low)
      low = start;
    if (!found || end > high)
      high = end;
    found = true;
  }
  if (!found)
    report_error(_("Can't find any code sections in symbol file"));
  info->text_addr = low;
  info->text_size = high - low;
  info->symbol_size = 12;
  info->symcount = int(jorb_section_size(stab_section) / 12);
  info->symtab_offset = stab_section->filepos;
  info->stab_section = stab_section;
  // An array even for one section, so that stabs_load_entries treats ELF and COFF alike. The
  // record owns the array but not the sections.
  info->stab_sections = static_cast<asection **>(checked_alloc(sizeof(asection *)));
  info->stab_sections[0] = stab_section;
  info->stab_section_count = 1;
  load_string_table(file, stabstr_offset, stabstr_size, _("ridiculous string table size: %d bytes"));
  stabs_load_entries(file);
  read_common_tail(file, mainline);
}

void dbxread_build_psymtabs_coff(objfile *file, int mainline, jorb_vma text_addr,
                                 jorb_size_type text_size, asection **stab_sections,
                                 int stab_section_count, file_ptr stabstr_offset,
                                 jorb_size_type stabstr_size) {
  begin_section_read(file);
  stabs_objfile_info *info = stabs_info(file);
  info->text_addr = text_addr;
  info->text_size = text_size;
  info->symbol_size = 12;
  // The count comes from the combined size, since stabs_load_entries joins the sections into one
  // block.
  jorb_size_type total = 0;
  for (int i = 0; i < stab_section_count; ++i)
    total += jorb_section_size(stab_sections[i]);
  info->symcount = int(total / 12);
  info->symtab_offset = stab_section_count > 0 ? stab_sections[0]->filepos : 0;
  info->stab_sections =
      static_cast<asection **>(checked_alloc(sizeof(asection *) * std::size_t(stab_section_count + 1)));
  for (int i = 0; i < stab_section_count; ++i)
    info->stab_sections[i] = stab_sections[i];
  info->stab_section_count = stab_section_count;
  load_string_table(file, stabstr_offset, stabstr_size, _("ridiculous string table size: %d bytes"));
  stabs_load_entries(file);
  read_common_tail(file, mainline);
}

void stabsect_build_psymtabs(objfile *file, int mainline, const char *stab_name,
                             const char *stabstr_name, const char *text_name) {
  asection *stab = jorb_get_section_by_name(file->handle, stab_name);
  // No stab section means there is nothing to read, and the file's existing record is left
  // untouched. Stabs without their string section are an error instead.
  if (stab == nullptr)
    return;
  asection *stabstr = jorb_get_section_by_name(file->handle, stabstr_name);
  if (stabstr == nullptr)
    report_error(_("stabsect_build_psymtabs:  Found stabs (%s), but not string section (%s)"),
                 stab_name, stabstr_name);
  // Any earlier record is freed before a new one takes its place, and this has to precede
  // begin_section_read and the lookups that follow.
  stabs_release_objfile_info(file);
  stabs_info_create(file);
  begin_section_read(file);
  stabs_objfile_info *info = stabs_info(file);
  asection *text = jorb_get_section_by_name(file->handle, text_name);
  if (text == nullptr)
    report_error(_("Can't find %s section in symbol file"), text_name);
  info->text_addr = text->vma;
  info->text_size = jorb_section_size(text);
  info->symbol_size = 12;
  info->symcount = int(jorb_section_size(stab) / 12);
  info->symtab_offset = stab->filepos;
  info->stab_sections = static_cast<asection **>(checked_alloc(sizeof(asection *)));
  info->stab_sections[0] = stab;
  info->stab_section_count = 1;
  load_string_table(file, stabstr->filepos, jorb_section_size(stabstr),
                    _("ridiculous string table size: %d bytes"));
  stabs_load_entries(file);
  read_common_tail(file, mainline);
}

// --- The a.out handler -------------------------------------------------------------------------

namespace {

void dbxread_new_init(objfile *) {
  stabs_reset_globals();
  buildsym_start_reader();
  dbxread_init_file_header_list();
}

// Prepares the record for a plain a.out file: text range, entry layout and string table. The
// entries themselves wait until dbxread_read.
void dbxread_init(objfile *file) {
  stabs_objfile_info *info = stabs_info_create(file);
  jorb *handle = file->handle;
  info->text_section = jorb_get_section_by_name(handle, ".text");
  info->data_section = jorb_get_section_by_name(handle, ".data");
  info->bss_section = jorb_get_section_by_name(handle, ".bss");
  if (info->text_section == nullptr)
    report_error(_("Can't find .text section in symbol file"));
  info->text_addr = info->text_section->vma;
  info->text_size = jorb_section_size(info->text_section);
  const jorb_aout_data *aout = jorb_aout_tdata(handle);
  info->symbol_size = aout != nullptr ? int(aout->symbol_entry_size) : 12;
  info->symcount = int(jorb_get_symcount(handle));
  // File positions are relative to the object's start, which is not 0 when it is a member of an
  // archive.
  file_ptr origin = file_ptr(handle->origin);
  info->symtab_offset = origin + (aout != nullptr ? aout->sym_filepos : 0);
  // The string table's first word is its size, which counts that word.
  if (aout == nullptr || aout->str_filepos == 0)
    return;
  file_ptr strings = origin + aout->str_filepos;
  jorb_byte size_word[4];
  if (jorb_seek(handle, strings, SEEK_SET) != 0)
    raise_errno_error(jorb_get_filename(handle));
  jorb_size_type got = jorb_bread(size_word, 4, handle);
  // The file may end right where the table would begin, which counts as having no strings. One to
  // three bytes is a truncated file and an error.
  if (got == 0)
    return;
  if (got != 4)
    raise_errno_error(jorb_get_filename(handle));
  std::uint32_t size = std::uint32_t(handle->xvec->jorb_h_getx32(size_word));
  long long file_size = jorb_get_size(handle);
  // The smallest valid size is 4, a table holding only its own size word. The value is checked
  // again in load_string_table.
  if (size < 4 || (file_size >= 0 && size > std::uint64_t(file_size)))
    report_error(_("ridiculous string table size (%d bytes)."), int(size));
  // Loaded from the size word onward, not past it, because offsets in the entries are counted from
  // there.
  load_string_table(file, strings, size, _("ridiculous string table size (%d bytes)."));
}

void dbxread_read(objfile *file, int mainline) {
  // Strings in a plain a.out file share one table, so N_UNDF entries must not move the string base
  // here.
  stabs_in_section = false;
  stabs_load_entries(file);
  read_common_tail(file, mainline);
}

// Besides the file's record, this frees the global header list, which
// dbxread_init_file_header_list allocates again for the next file.
void dbxread_finish(objfile *file) {
  stabs_release_objfile_info(file);
  dbxread_free_file_header_list();
}

// Chosen for files of the a.out flavour. The functions pass state through the file's record: init
// creates it, read needs it filled and finish frees it.
symfile_handler aout_handler = {
    jorb_target_aout_flavour, dbxread_new_init, dbxread_init, dbxread_read, dbxread_finish,
    symfile_default_offsets, nullptr,
};

}  // namespace

void dbxread_register_handler() { symfile_register_handler(&aout_handler); }
