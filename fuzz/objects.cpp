// The object-file library on a file as a tool meets it: recognised among
// the vectors of the library's word size (or, built with FUZZ_FORCED, read
// by the vector the first byte picks, as with a target named on the command
// line), then its sections, symbols, relocations and line lookups, and the
// same for each member when it is an archive; a file that is no object is
// asked whether it is a core file, and then what a debugger asks of one.
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz-files.h"
#include "fuzz/run-result.h"
#include "jorb/aout.h"
#include "jorb/archive.h"
#include "jorb/coff/coff.h"
#include "jorb/elf/elf.h"
#include "jorb/i386/i386.h"
#include "jorb/ieee/ieee.h"
#include "jorb/m32r/m32r.h"
#include "jorb/m68k/m68k.h"
#include "jorb/mips/ecoff.h"
#include "jorb/mips/mips.h"
#include "jorb/simple-formats.h"
#include "jorb/v850/v850.h"
#include "jorb/xstormy16/xstormy16.h"

namespace {

// Every vector the deliverables over this word size list.
const jorb_target *const vectors[] = {
#if JORB_ARCH_SIZE == 64
    &jorb_elf32_littlemips_vec,     &jorb_elf32_bigmips_vec,       &jorb_elf64_bigmips_vec,
    &jorb_elf64_littlemips_vec,     &jorb_elf32_tradlittlemips_vec, &jorb_elf32_tradbigmips_vec,
    &jorb_elf64_tradlittlemips_vec, &jorb_elf64_tradbigmips_vec,   &jorb_elf64_little_generic_vec,
    &jorb_elf64_big_generic_vec,    &jorb_ecoff_little_mips_vec,   &jorb_ecoff_big_mips_vec,
#else
    &jorb_elf32_v850_vec,     &jorb_elf32_m68k_vec,      &jorb_elf32_m32r_vec, &jorb_elf32_xstormy16_vec,
    &jorb_elf32_i386_vec,     &jorb_coff_m68k_vec,       &i386coff_vec,        &jorb_aout_m68k_vec,
    &jorb_ieee_vec,
#endif
    &jorb_elf32_little_generic_vec, &jorb_elf32_big_generic_vec, &jorb_srec_vec, &jorb_symbolsrec_vec,
    &jorb_tekhex_vec, &jorb_binary_vec, &jorb_ihex_vec, nullptr,
};
const jorb_arch_info *const architectures[] = {
#if JORB_ARCH_SIZE == 64
    jorb_mips_arch,
#else
    jorb_v850_arch, jorb_m68k_arch, jorb_m32r_arch, jorb_xstormy16_arch, jorb_i386_arch,
#endif
    nullptr,
};

#ifdef FUZZ_FORCED
constexpr std::size_t vector_count = sizeof vectors / sizeof vectors[0] - 1;
#endif

// Enough of each section to meet every reader path, not so much that one
// input takes seconds.
constexpr jorb_size_type contents_limit = 1 << 20;

void read_relocations(jorb *j, asection *s, asymbol **symbols) {
  long bound = jorb_get_reloc_upper_bound(j, s);
  if (bound <= 0) return;
  std::vector<arelent *> relocs(static_cast<std::size_t>(bound) / sizeof(arelent *) + 1);
  long n = jorb_canonicalize_reloc(j, s, relocs.data(), symbols);
  for (long i = 0; i < n; i++)
    if (relocs[i]->sym_ptr_ptr != nullptr && *relocs[i]->sym_ptr_ptr != nullptr)
      (void)(*relocs[i]->sym_ptr_ptr)->name;
}

void exercise_object(jorb *j) {
  std::vector<asymbol *> symbols;
  long bound = jorb_get_symtab_upper_bound(j);
  if (bound > 0) {
    symbols.resize(static_cast<std::size_t>(bound) / sizeof(asymbol *) + 1);
    long n = jorb_canonicalize_symtab(j, symbols.data());
    fuzz::keep_number("symbols", n);
    symbols.resize(n > 0 ? static_cast<std::size_t>(n) + 1 : 1);
    for (long i = 0; i < n; i++) {
      (void)jorb_decode_symclass(symbols[static_cast<std::size_t>(i)]);
      symbol_info info;
      jorb_get_symbol_info(j, symbols[static_cast<std::size_t>(i)], &info);
    }
  }
  std::vector<asymbol *> dynamic;
  bound = jorb_get_dynamic_symtab_upper_bound(j);
  if (bound > 0) {
    dynamic.resize(static_cast<std::size_t>(bound) / sizeof(asymbol *) + 1);
    long n = jorb_canonicalize_dynamic_symtab(j, dynamic.data());
    if (n > 0) {
      bound = jorb_get_dynamic_reloc_upper_bound(j);
      if (bound > 0) {
        std::vector<arelent *> relocs(static_cast<std::size_t>(bound) / sizeof(arelent *) + 1);
        (void)jorb_canonicalize_dynamic_reloc(j, relocs.data(), dynamic.data());
      }
    }
  }
  asymbol **syms = symbols.empty() ? nullptr : symbols.data();
  std::vector<jorb_byte> buffer;
  for (asection *s = j->sections; s != nullptr; s = s->next) {
    fuzz::keep_number(s->name != nullptr ? s->name : "(section)", static_cast<long>(s->_raw_size));
    if (s->flags & SEC_HAS_CONTENTS) {
      buffer.resize(static_cast<std::size_t>(std::min(s->_raw_size, contents_limit)));
      (void)jorb_get_section_contents(j, s, buffer.data(), 0, buffer.size());
    }
    read_relocations(j, s, syms);
    if (s->flags & SEC_CODE) {
      for (jorb_vma offset : {jorb_vma{0}, s->_raw_size / 2, s->_raw_size ? s->_raw_size - 1 : 0}) {
        const char *file = nullptr, *function = nullptr;
        unsigned int line = 0;
        if (jorb_find_nearest_line(j, s, syms, offset, &file, &function, &line)) {
          fuzz::keep("file", file != nullptr ? file : "");
          fuzz::keep("function", function != nullptr ? function : "");
          fuzz::keep_number("line", static_cast<long>(line));
        }
      }
    }
  }
}

void exercise_core(jorb *j) {
  (void)j->xvec->_core_file_failing_command(j);
  (void)j->xvec->_core_file_failing_signal(j);
  (void)j->xvec->_core_file_matches_executable_p(j, j);
  exercise_object(j);
}

int messages_during_check = 0;

void count_message(const char *, ...) { messages_during_check++; }

// What the reading of section headers alone takes (the size lister's
// reading of archive members) is what the full reading makes of it: the
// default vector's object, reported nothing, with the same allocated
// sections.  J is a fresh handle on BYTES, opened with the default vector.
void check_quick_reading(jorb *j, const jorb_byte *bytes, jorb_size_type size) {
  static std::vector<jorb_quick_section> quick;
  static std::vector<const char *> names;
  const bool indexed = jorb_quick_index_symbols(jorb_default_vector[0], bytes, size, names);
  if (!jorb_quick_allocated_sections(jorb_default_vector[0], bytes, size, quick)) {
    if (indexed) std::abort();
    return;
  }
  messages_during_check = 0;
  const jorb_error_handler_type saved = jorb_set_error_handler(count_message);
  const bool taken = jorb_check_format(j, jorb_object);
  // The names an archive's index takes from it, as the index is made.
  std::vector<std::string> full_names;
  if (taken && indexed && (jorb_get_file_flags(j) & HAS_SYMS) != 0) {
    const long bound = jorb_get_symtab_upper_bound(j);
    if (bound < 0) std::abort();
    std::vector<asymbol *> symbols(static_cast<std::size_t>(bound) / sizeof(asymbol *) + 1);
    const long n = jorb_canonicalize_symtab(j, symbols.data());
    if (n < 0) std::abort();
    for (long i = 0; i < n; i++) {
      const asymbol *sym = symbols[static_cast<std::size_t>(i)];
      if (sym->section == nullptr || jorb_is_und_section(sym->section)) continue;
      if ((sym->flags & (SYM_GLOBAL | SYM_WEAK | SYM_INDIRECT)) == 0 && !jorb_is_com_section(sym->section)) continue;
      full_names.emplace_back(sym->name != nullptr ? sym->name : "");
    }
  }
  jorb_set_error_handler(saved);
  if (!taken || j->xvec != jorb_default_vector[0] || messages_during_check != 0) std::abort();
  if (indexed && std::vector<std::string>(names.begin(), names.end()) != full_names) std::abort();
  std::vector<std::pair<flagword, jorb_size_type>> full, short_way;
  constexpr flagword berkeley = SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_READONLY | SEC_DATA | SEC_HAS_CONTENTS;
  for (asection *s = j->sections; s != nullptr; s = s->next)
    if ((s->flags & SEC_ALLOC) != 0) full.emplace_back(s->flags & berkeley, jorb_section_size(s));
  for (const jorb_quick_section &s : quick) short_way.emplace_back(s.flags & berkeley, s.size);
  std::sort(full.begin(), full.end());
  std::sort(short_way.begin(), short_way.end());
  if (full != short_way) std::abort();
}

void check_and_exercise(jorb *j) {
  // What a reading would keep, told from the headers alone, records no
  // error whatever they say.
  const jorb_error_type before = jorb_get_error();
  (void)jorb_reading_bytes(j);
  if (jorb_get_error() != before) std::abort();
  char **matching = nullptr;
  if (jorb_check_format_matches(j, jorb_object, &matching)) {
    fuzz::keep("format", j->xvec->name);
    exercise_object(j);
    return;
  }
  std::free(matching);
  if (jorb_check_format(j, jorb_core)) exercise_core(j);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  static const jorb_target_config config = {vectors, vectors[0], nullptr, nullptr, architectures};
  jorb_set_target_config(&config);
  jorb_init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const char *target = nullptr;
#ifdef FUZZ_FORCED
  if (size == 0) return 0;
  target = vectors[data[0] % vector_count]->name;
  data++;
  size--;
#endif
  const std::string path = fuzz::write_input(data, size);
  fuzz::CapturedMessages captured;
  jorb_set_error(jorb_error_no_error);
  if (target == nullptr)
    if (jorb *fresh = jorb_openr(path.c_str(), nullptr)) {
      check_quick_reading(fresh, data, size);
      jorb_close(fresh);
    }
  jorb *file = jorb_openr(path.c_str(), target);
  if (file == nullptr) return 0;
  if (jorb_check_format(file, jorb_archive)) {
    // The headers as a listing walks them, then the members themselves.
    jorb_walk_member_headers(file, [](const areltdata &m) {
      struct stat st;
      (void)jorb_stat_member_header(m, &st);
    });
    // Members come back in order; a bounded number is enough to meet them.
    jorb *last = nullptr;
    for (int n = 0; n < 64; n++) {
      jorb *member = jorb_openr_next_archived_file(file, last);
      if (member == nullptr || member == last) break;
      if (target == nullptr)
        if (const jorb_byte *bytes = jorb_view_member(member)) check_quick_reading(member, bytes, arelt_size(member));
      check_and_exercise(member);
      if (last != nullptr) jorb_close(last);
      last = member;
    }
    if (last != nullptr) jorb_close(last);
  } else {
    check_and_exercise(file);
  }
  jorb_close(file);
  return 0;
}
