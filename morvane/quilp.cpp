// The symbol lister: the symbol table of each object file, archive member
// or dynamic symbol table in the bsd, sysv or posix layout, filtered and
// sorted as asked, with sizes, demangled names, source lines and the
// archive's symbol index.
#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "jorb/elf/elf.h"
#include "libtesk/demangle.h"
#include "libtesk/optparse.h"
#include "libtesk/xmalloc.h"
#include "morvane/object-tools.h"
#include "morvane/tools.h"

#ifndef TESK_LOCALE_DIR
#define TESK_LOCALE_DIR "/usr/local/share/locale"
#endif

namespace {

// ---------------------------------------------------------------------------
// Settings

struct lister_settings {
  int print_debug_syms = 0;
  int demangle = 0;
  int dynamic = 0;
  int external_only = 0;
  int defined_only = 0;
  int undefined_only = 0;
  int no_sort = 0;
  int numeric_sort = 0;
  int reverse_sort = 0;
  int size_sort = 0;
  int print_size = 0;
  int print_armap = 0;
  int filename_per_symbol = 0;
  int filename_per_file = 0;
  int line_numbers = 0;
  int show_stats = 0;
  int radix = 16;
  const char *target = nullptr;
  int print_width = 8;
  const char *other_format = "%02x";
  const char *desc_format = "%04x";
};

lister_settings lister;

struct lister_symbol_info {
  symbol_info sinfo;
  jorb_vma ssize;
  const elf_symbol_type *elfinfo;
};

struct lister_output_format {
  void (*print_object_filename)(const char *filename);
  void (*print_archive_filename)(const char *filename);
  void (*print_archive_member)(const char *archive, const char *member);
  void (*print_symbol_filename)(jorb *archive, jorb *handle);
  void (*print_symbol_info)(lister_symbol_info *info, jorb *handle);
};

const lister_output_format *lister_format;

// ---------------------------------------------------------------------------
// Printing pieces

void lister_print_value(jorb *handle, jorb_vma value) {
  if (lister.radix == 16) {
    jorb_fprintf_vma(handle, stdout, value);
    return;
  }
  std::printf(lister.radix == 8 ? "%016llo" : "%016llu", static_cast<unsigned long long>(value));
}

void lister_print_name(const char *format, const char *name, jorb *handle) {
  if (lister.demangle && name != nullptr && *name != '\0') {
    char *text = tool_demangle(handle, name);
    std::printf(format, text);
    std::free(text);
    return;
  }
  std::printf(format, name != nullptr ? name : "");
}

void print_blank_value() { std::fputs(lister.print_width == 16 ? "                " : "        ", stdout); }

const char *lister_elf_type_name(unsigned int type) {
  static char buffer[32];
  switch (type) {
    case 0: return "NOTYPE";
    case 1: return "OBJECT";
    case 2: return "FUNC";
    case 3: return "SECTION";
    case 4: return "FILE";
    case 5: return "COMMON";
    case 6: return "TLS";
    default:
      if (type >= 10 && type <= 12)
        std::snprintf(buffer, sizeof buffer, tool_text("<OS specific>: %d"), type);
      else if (type >= 13 && type <= 15)
        std::snprintf(buffer, sizeof buffer, tool_text("<processor specific>: %d"), type);
      else
        std::snprintf(buffer, sizeof buffer, tool_text("<unknown>: %d"), type);
      return buffer;
  }
}

jorb_vma printed_size(const lister_symbol_info *info) {
  return info->elfinfo != nullptr ? info->elfinfo->internal_elf_sym.st_size : info->ssize;
}

void print_sysv_header() {
  if (lister.print_width == 8)
    std::fputs(tool_text("Name                  Value   Class        Type         Size     Line  Section\n\n"),
               stdout);
  else
    std::fputs(tool_text("Name                  Value           Class        Type         Size             Line  Section\n\n"),
               stdout);
}

// bsd

void bsd_object_filename(const char *filename) {
  if (lister.filename_per_file && !lister.filename_per_symbol) std::printf("\n%s:\n", filename);
}

void bsd_archive_filename(const char *filename) {
  if (lister.filename_per_file) std::printf("\n%s:\n", filename);
}

void bsd_archive_member(const char *, const char *member) {
  if (!lister.filename_per_symbol) std::printf("\n%s:\n", member);
}

void bsd_symbol_filename(jorb *archive, jorb *handle) {
  if (!lister.filename_per_symbol) return;
  if (archive != nullptr) std::printf("%s:", jorb_get_filename(archive));
  std::printf("%s:", jorb_get_filename(handle));
}

void bsd_symbol_info(lister_symbol_info *info, jorb *handle) {
  const jorb_vma size = printed_size(info);
  if (jorb_is_undefined_symclass(info->sinfo.type)) {
    print_blank_value();
  } else {
    if (lister.size_sort && !lister.print_size)
      lister_print_value(handle, size);
    else
      lister_print_value(handle, info->sinfo.value);
    if (lister.print_size && size != 0) {
      std::putchar(' ');
      lister_print_value(handle, size);
    }
  }
  std::printf(" %c", info->sinfo.type);
  if (info->sinfo.type == '-') {
    std::putchar(' ');
    std::printf(lister.other_format, static_cast<unsigned char>(info->sinfo.stab_other));
    std::putchar(' ');
    std::printf(lister.desc_format, static_cast<unsigned short>(info->sinfo.stab_desc));
    std::printf(" %5s", info->sinfo.stab_name != nullptr ? info->sinfo.stab_name : "");
  }
  lister_print_name(" %s", info->sinfo.name, handle);
}

// sysv

void sysv_object_filename(const char *filename) {
  if (lister.undefined_only)
    std::printf(tool_text("\n\nUndefined symbols from %s:\n\n"), filename);
  else
    std::printf(tool_text("\n\nSymbols from %s:\n\n"), filename);
  print_sysv_header();
}

void sysv_archive_filename(const char *) {}

void sysv_archive_member(const char *archive, const char *member) {
  if (lister.undefined_only)
    std::printf(tool_text("\n\nUndefined symbols from %s[%s]:\n\n"), archive, member);
  else
    std::printf(tool_text("\n\nSymbols from %s[%s]:\n\n"), archive, member);
  print_sysv_header();
}

void sysv_symbol_info(lister_symbol_info *info, jorb *handle) {
  lister_print_name("%-20s|", info->sinfo.name, handle);
  if (jorb_is_undefined_symclass(info->sinfo.type))
    print_blank_value();
  else
    lister_print_value(handle, info->sinfo.value);
  std::printf("|   %c  |", info->sinfo.type);
  if (info->sinfo.type == '-') {
    std::printf("%18s|  ", info->sinfo.stab_name != nullptr ? info->sinfo.stab_name : "");
    std::printf(lister.desc_format, static_cast<unsigned short>(info->sinfo.stab_desc));
    std::fputs("|     |", stdout);
    return;
  }
  if (info->elfinfo != nullptr)
    std::printf("%18s|", lister_elf_type_name(info->elfinfo->internal_elf_sym.st_info & 0xf));
  else
    std::fputs("                  |", stdout);
  const jorb_vma size = printed_size(info);
  if (size != 0)
    lister_print_value(handle, size);
  else
    print_blank_value();
  if (info->elfinfo != nullptr) {
    const asection *section = info->elfinfo->symbol.section;
    std::printf("|     |%s", section != nullptr ? section->name : "");
  } else {
    std::fputs("|     |", stdout);
  }
}

// posix

void posix_object_filename(const char *filename) {
  if (lister.filename_per_file && !lister.filename_per_symbol) std::printf("%s:\n", filename);
}

void posix_archive_filename(const char *) {}

void posix_archive_member(const char *archive, const char *member) {
  if (!lister.filename_per_symbol) std::printf("%s[%s]:\n", archive, member);
}

void posix_symbol_filename(jorb *archive, jorb *handle) {
  if (!lister.filename_per_symbol) return;
  if (archive != nullptr)
    std::printf("%s[%s]: ", jorb_get_filename(archive), jorb_get_filename(handle));
  else
    std::printf("%s: ", jorb_get_filename(handle));
}

void posix_symbol_info(lister_symbol_info *info, jorb *handle) {
  lister_print_name("%s ", info->sinfo.name, handle);
  std::printf("%c ", info->sinfo.type);
  if (jorb_is_undefined_symclass(info->sinfo.type)) {
    std::fputs("        ", stdout);
    return;
  }
  lister_print_value(handle, info->sinfo.value);
  std::putchar(' ');
  const jorb_vma size = printed_size(info);
  if (size != 0) lister_print_value(handle, size);
}

const lister_output_format lister_formats[] = {
    {bsd_object_filename, bsd_archive_filename, bsd_archive_member, bsd_symbol_filename, bsd_symbol_info},
    {sysv_object_filename, sysv_archive_filename, sysv_archive_member, bsd_symbol_filename,
     sysv_symbol_info},
    {posix_object_filename, posix_archive_filename, posix_archive_member, posix_symbol_filename,
     posix_symbol_info},
};
constexpr int FORMAT_BSD = 0, FORMAT_SYSV = 1, FORMAT_POSIX = 2;

void lister_set_format(const char *text) {
  switch (text[0]) {
    case 'b':
    case 'B':
      lister_format = &lister_formats[FORMAT_BSD];
      return;
    case 's':
    case 'S':
      lister_format = &lister_formats[FORMAT_SYSV];
      return;
    case 'p':
    case 'P':
      lister_format = &lister_formats[FORMAT_POSIX];
      return;
    default:
      tool_fail(tool_text("%s: invalid output format"), text);
  }
}

void lister_set_radix(const char *text) {
  switch (text[0]) {
    case 'x':
      break;
    case 'd':
      lister.radix = 10;
      lister.other_format = "%02d";
      lister.desc_format = "%04d";
      break;
    case 'o':
      lister.radix = 8;
      lister.other_format = "%02o";
      lister.desc_format = "%04o";
      break;
    default:
      tool_fail(tool_text("%s: invalid radix"), text);
  }
}

// ---------------------------------------------------------------------------
// Source lines

// The symbol table of the last handle asked for lines, and for undefined
// symbols the relocations that refer to each (section, value, name) in
// section and relocation order, so each lookup is one hash probe.
struct line_cache {
  jorb *handle = nullptr;
  asymbol **symbols = nullptr;
  bool relocs_loaded = false;
  std::vector<arelent **> reloc_arrays;
  struct key_hash {
    std::size_t operator()(const std::string &k) const { return std::hash<std::string>()(k); }
  };
  std::unordered_map<std::string, std::vector<std::pair<asection *, arelent *>>, key_hash> refs;

  // A fatal error exits while the cache is full; its arrays go with it.
  ~line_cache() { forget(); }

  void forget() {
    std::free(symbols);
    symbols = nullptr;
    for (arelent **a : reloc_arrays) std::free(a);
    reloc_arrays.clear();
    refs.clear();
    relocs_loaded = false;
    handle = nullptr;
  }
};

line_cache lines;

std::string reference_key(const asection *section, jorb_vma value, const char *name) {
  std::string key(reinterpret_cast<const char *>(&section), sizeof section);
  key.append(reinterpret_cast<const char *>(&value), sizeof value);
  key += name != nullptr ? name : "";
  return key;
}

void load_line_symbols(jorb *handle) {
  if (lines.handle == handle) return;
  lines.forget();
  lines.handle = handle;
  long storage = jorb_get_symtab_upper_bound(handle);
  if (storage < 0) tool_fail_jorb_error(jorb_get_filename(handle));
  lines.symbols = static_cast<asymbol **>(libtesk::xmalloc(static_cast<std::size_t>(storage) + sizeof(asymbol *)));
  if (jorb_canonicalize_symtab(handle, lines.symbols) < 0) tool_fail_jorb_error(jorb_get_filename(handle));
}

void load_line_relocs(jorb *handle) {
  if (lines.relocs_loaded) return;
  lines.relocs_loaded = true;
  for (asection *section = handle->sections; section != nullptr; section = section->next) {
    if ((section->flags & SEC_RELOC) == 0) continue;
    long storage = jorb_get_reloc_upper_bound(handle, section);
    if (storage < 0) tool_fail_jorb_error(jorb_get_filename(handle));
    auto **relocs = static_cast<arelent **>(libtesk::xmalloc(static_cast<std::size_t>(storage) + sizeof(arelent *)));
    lines.reloc_arrays.push_back(relocs);
    long count = jorb_canonicalize_reloc(handle, section, relocs, lines.symbols);
    if (count < 0) tool_fail_jorb_error(jorb_get_filename(handle));
    for (long i = 0; i < count; i++) {
      arelent *r = relocs[i];
      if (r->sym_ptr_ptr == nullptr || *r->sym_ptr_ptr == nullptr) continue;
      const asymbol *s = *r->sym_ptr_ptr;
      lines.refs[reference_key(s->section, s->value, s->name)].emplace_back(section, r);
    }
  }
}

void print_symbol_line(jorb *handle, asymbol *sym) {
  load_line_symbols(handle);
  const char *file = nullptr;
  const char *function = nullptr;
  unsigned int line = 0;
  if (jorb_is_und_section(sym->section)) {
    load_line_relocs(handle);
    auto it = lines.refs.find(reference_key(sym->section, sym->value, sym->name));
    if (it == lines.refs.end()) return;
    for (const auto &[section, reloc] : it->second) {
      if (jorb_find_nearest_line(handle, section, lines.symbols, reloc->address, &file, &function, &line) &&
          file != nullptr) {
        std::printf("\t%s:%u", file, line);
        return;
      }
    }
    return;
  }
  if (sym->section == nullptr || sym->section->owner != handle) return;
  if (jorb_find_nearest_line(handle, sym->section, lines.symbols, sym->value, &file, &function, &line) &&
      file != nullptr && line != 0)
    std::printf("\t%s:%u", file, line);
}

// ---------------------------------------------------------------------------
// Filtering and sorting

// The handle being sorted and two empty symbols the comparisons expand
// compact symbols into.
struct sort_context {
  jorb *handle;
  bool dynamic;
  asymbol *a;
  asymbol *b;
};

sort_context sorting;

asymbol *expand(jorb *handle, bool dynamic, const void *mini, asymbol *store) {
  asymbol *sym = handle->xvec->_minisymbol_to_symbol(handle, dynamic, mini, store);
  if (sym == nullptr) tool_fail_jorb_error(jorb_get_filename(handle));
  return sym;
}

int lister_compare_by_name(const asymbol *x, const asymbol *y) {
  const char *xn = x->name, *yn = y->name;
  if (yn == nullptr) return xn != nullptr ? 1 : 0;
  if (xn == nullptr) return -1;
  if (*yn == '\0') return *xn != '\0' ? 1 : 0;
  if (*xn == '\0') return -1;
  return std::strcoll(xn, yn);
}

int lister_compare_by_address(const asymbol *x, const asymbol *y) {
  const bool xu = jorb_is_und_section(x->section), yu = jorb_is_und_section(y->section);
  if (xu != yu) return xu ? -1 : 1;
  if (!xu) {
    jorb_vma xa = jorb_asymbol_value(x), ya = jorb_asymbol_value(y);
    if (xa != ya) return xa < ya ? -1 : 1;
  }
  return lister_compare_by_name(x, y);
}

bool is_compiled_marker(const char *name) {
  return name != nullptr && (std::strstr(name, "zunt_compiled") != nullptr ||
                             std::strstr(name, "drux2_compiled") != nullptr);
}

bool is_file_symbol(const asymbol *s) {
  if (s->flags & SYM_FILE) return true;
  if (s->name == nullptr) return false;
  std::size_t n = std::strlen(s->name);
  return n >= 2 && s->name[n - 2] == '.' && (s->name[n - 1] == 'o' || s->name[n - 1] == 'a');
}

int lister_compare_for_size(const asymbol *x, const asymbol *y) {
  jorb_vma xa = jorb_asymbol_value(x), ya = jorb_asymbol_value(y);
  if (xa != ya) return xa < ya ? -1 : 1;
  jorb_vma xv = x->section->vma, yv = y->section->vma;
  if (xv != yv) return xv < yv ? -1 : 1;
  bool xm = is_compiled_marker(x->name), ym = is_compiled_marker(y->name);
  if (xm != ym) return xm ? -1 : 1;
  bool xf = is_file_symbol(x), yf = is_file_symbol(y);
  if (xf != yf) return xf ? -1 : 1;
  return lister_compare_by_name(x, y);
}

struct size_record {
  const void *minisym;
  jorb_vma size;
  std::size_t order;  // position in the file's table, for --no-sort
};

int lister_compare_sizes(const size_record &x, const size_record &y) {
  if (x.size != y.size) {
    int r = x.size < y.size ? -1 : 1;
    return lister.reverse_sort ? -r : r;
  }
  int r = lister_compare_by_name(expand(sorting.handle, sorting.dynamic, x.minisym, sorting.a),
                                 expand(sorting.handle, sorting.dynamic, y.minisym, sorting.b));
  return lister.reverse_sort ? -r : r;
}

std::vector<const void *> lister_filter_symbols(jorb *handle, bool dynamic, const char *minisyms,
                                                long count, unsigned int size, asymbol *store) {
  std::vector<const void *> kept;
  kept.reserve(static_cast<std::size_t>(count));
  for (long i = 0; i < count; i++) {
    const void *mini = minisyms + static_cast<std::size_t>(i) * size;
    asymbol *sym = expand(handle, dynamic, mini, store);
    const bool undefined = jorb_is_und_section(sym->section);
    bool keep;
    if (lister.undefined_only)
      keep = undefined;
    else if (lister.external_only)
      keep = (sym->flags & (SYM_GLOBAL | SYM_WEAK)) != 0 || undefined ||
             (sym->section != nullptr && jorb_is_com_section(sym->section));
    else
      keep = true;
    if (keep && !lister.print_debug_syms && (sym->flags & SYM_DEBUGGING) != 0) keep = false;
    if (keep && lister.size_sort && (jorb_is_abs_section(sym->section) || undefined)) keep = false;
    if (keep && lister.defined_only && undefined) keep = false;
    if (keep) kept.push_back(mini);
  }
  return kept;
}

std::vector<size_record> lister_sort_by_size(jorb *handle, bool dynamic,
                                             const std::vector<const void *> &syms) {
  std::vector<std::pair<const void *, std::size_t>> ordered;
  ordered.reserve(syms.size());
  for (std::size_t i = 0; i < syms.size(); i++) ordered.emplace_back(syms[i], i);
  std::stable_sort(ordered.begin(), ordered.end(), [&](const auto &x, const auto &y) {
    return lister_compare_for_size(expand(handle, dynamic, x.first, sorting.a),
                                   expand(handle, dynamic, y.first, sorting.b)) < 0;
  });

  const bool elf = jorb_get_flavour(handle) == jorb_target_elf_flavour;
  std::vector<size_record> records;
  for (std::size_t i = 0; i < ordered.size(); i++) {
    asymbol *sym = expand(handle, dynamic, ordered[i].first, sorting.a);
    jorb_vma size;
    if (elf) {
      size = reinterpret_cast<const elf_symbol_type *>(sym)->internal_elf_sym.st_size;
    } else if (jorb_is_com_section(sym->section)) {
      size = sym->value;
    } else {
      const asection *section = sym->section;
      const jorb_vma value = sym->value;
      asymbol *next = i + 1 < ordered.size() ? expand(handle, dynamic, ordered[i + 1].first, sorting.b)
                                             : nullptr;
      if (next != nullptr && next->section == section)
        size = next->value - value;
      else
        size = jorb_section_size(section) - value;
    }
    if (size != 0) records.push_back({ordered[i].first, size, ordered[i].second});
  }
  if (lister.no_sort) {
    std::sort(records.begin(), records.end(),
              [](const size_record &x, const size_record &y) { return x.order < y.order; });
  } else {
    std::stable_sort(records.begin(), records.end(), [](const size_record &x, const size_record &y) {
      return lister_compare_sizes(x, y) < 0;
    });
  }
  return records;
}

void lister_print_symbol(jorb *handle, asymbol *sym, jorb_vma size, jorb *archive) {
  lister_format->print_symbol_filename(archive, handle);
  lister_symbol_info info{};
  jorb_get_symbol_info(handle, sym, &info.sinfo);
  info.ssize = size;
  info.elfinfo = jorb_get_flavour(handle) == jorb_target_elf_flavour
                     ? reinterpret_cast<const elf_symbol_type *>(sym)
                     : nullptr;
  lister_format->print_symbol_info(&info, handle);
  if (lister.line_numbers) print_symbol_line(handle, sym);
  std::putchar('\n');
}

void lister_list_object(jorb *handle, jorb *archive) {
  if (!lister.dynamic && (jorb_get_file_flags(handle) & HAS_SYMS) == 0) {
    tool_warn(tool_text("%s: no symbols"), jorb_get_filename(handle));
    return;
  }
  void *minisyms = nullptr;
  unsigned int size = 0;
  long count = handle->xvec->_read_minisymbols(handle, lister.dynamic != 0, &minisyms, &size);
  if (count < 0) tool_fail_jorb_error(jorb_get_filename(handle));
  if (count == 0) {
    std::free(minisyms);
    tool_warn(tool_text("%s: no symbols"), jorb_get_filename(handle));
    return;
  }

  const bool dynamic = lister.dynamic != 0;
  asymbol *store = handle->xvec->_jorb_make_empty_symbol(handle);
  if (store == nullptr) tool_fail_jorb_error(jorb_get_filename(handle));
  std::vector<const void *> syms =
      lister_filter_symbols(handle, dynamic, static_cast<const char *>(minisyms), count, size, store);

  sorting.handle = handle;
  sorting.dynamic = dynamic;
  sorting.a = handle->xvec->_jorb_make_empty_symbol(handle);
  sorting.b = handle->xvec->_jorb_make_empty_symbol(handle);
  if (sorting.a == nullptr || sorting.b == nullptr) tool_fail_jorb_error(jorb_get_filename(handle));

  if (lister.size_sort) {
    // Sizes come from the address order, so they are worked out even with
    // --no-sort; the records are then printed in the file's order.
    for (const size_record &r : lister_sort_by_size(handle, dynamic, syms))
      lister_print_symbol(handle, expand(handle, dynamic, r.minisym, store), r.size, archive);
  } else {
    if (!lister.no_sort) {
      int (*compare)(const asymbol *, const asymbol *) =
          lister.numeric_sort ? lister_compare_by_address : lister_compare_by_name;
      const bool reverse = lister.reverse_sort != 0;
      std::stable_sort(syms.begin(), syms.end(), [&](const void *x, const void *y) {
        int r = compare(expand(handle, dynamic, x, sorting.a), expand(handle, dynamic, y, sorting.b));
        return reverse ? r > 0 : r < 0;
      });
    }
    for (const void *mini : syms) lister_print_symbol(handle, expand(handle, dynamic, mini, store), 0, archive);
  }
  std::free(minisyms);
}

void set_print_width(jorb *handle) {
  char buffer[32];
  jorb_sprintf_vma(handle, buffer, ~static_cast<jorb_vma>(0));
  lister.print_width = static_cast<int>(std::strlen(buffer));
}

void report_unlisted(jorb *handle, char **matching) {
  tool_report_jorb_error(jorb_get_filename(handle));
  if (jorb_get_error() == jorb_error_file_ambiguously_recognized) tool_print_format_candidates(matching);
  std::free(matching);
}

void lister_print_archive_index(jorb *archive) {
  carsym *entry = nullptr;
  bool first = true;
  for (symindex i = jorb_get_next_mapent(archive, JORB_NO_MORE_SYMBOLS, &entry); i != JORB_NO_MORE_SYMBOLS;
       i = jorb_get_next_mapent(archive, i, &entry)) {
    if (first) {
      std::printf(tool_text("\nArchive index:\n"));
      first = false;
    }
    jorb *member = archive->xvec->_jorb_get_elt_at_index(archive, i);
    if (member == nullptr) tool_fail_jorb_error("jorb_get_elt_at_index");
    if (entry->name != nullptr) {
      lister_print_name("%s", entry->name, member);
      std::printf(" in %s\n", jorb_get_filename(member));
    }
  }
}

void lister_list_archive(jorb *archive) {
  lister_format->print_archive_filename(jorb_get_filename(archive));
  if (lister.print_armap) lister_print_archive_index(archive);
  jorb *last = nullptr;
  for (;;) {
    jorb *member = tool_next_member(archive, last);
    if (member == nullptr) {
      if (jorb_get_error() != jorb_error_no_more_archived_files)
        tool_fail_jorb_error(jorb_get_filename(archive));
      break;
    }
    char **matching = nullptr;
    if (jorb_check_format_matches(member, jorb_object, &matching)) {
      set_print_width(member);
      lister_format->print_archive_member(jorb_get_filename(archive), jorb_get_filename(member));
      lister_list_object(member, archive);
    } else {
      report_unlisted(member, matching);
    }
    if (last != nullptr) {
      lines.forget();
      jorb_close(last);
    }
    last = member;
  }
  if (last != nullptr) {
    lines.forget();
    jorb_close(last);
  }
}

bool lister_list_file(const char *name) {
  jorb *file = jorb_openr(name, lister.target);
  if (file == nullptr) {
    tool_report_jorb_error(name);
    return false;
  }
  bool listed = true;
  char **matching = nullptr;
  if (jorb_check_format(file, jorb_archive)) {
    lister_list_archive(file);
  } else if (jorb_check_format_matches(file, jorb_object, &matching)) {
    set_print_width(file);
    lister_format->print_object_filename(name);
    lister_list_object(file, nullptr);
  } else {
    report_unlisted(file, matching);
    listed = false;
  }
  lines.forget();
  if (!jorb_close(file)) tool_fail_jorb_error(name);
  return listed;
}

// ---------------------------------------------------------------------------
// Command line

enum : int { OPTION_TARGET = 200 };

const long_option long_options[] = {
    {"debug-syms", OPTPARSE_NO_ARGUMENT, &lister.print_debug_syms, 1},
    {"demangle", OPTPARSE_OPTIONAL_ARGUMENT, nullptr, 'C'},
    {"dynamic", OPTPARSE_NO_ARGUMENT, &lister.dynamic, 1},
    {"extern-only", OPTPARSE_NO_ARGUMENT, &lister.external_only, 1},
    {"format", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'f'},
    {"help", OPTPARSE_NO_ARGUMENT, nullptr, 'h'},
    {"line-numbers", OPTPARSE_NO_ARGUMENT, nullptr, 'l'},
    {"no-demangle", OPTPARSE_NO_ARGUMENT, &lister.demangle, 0},
    {"no-sort", OPTPARSE_NO_ARGUMENT, &lister.no_sort, 1},
    {"numeric-sort", OPTPARSE_NO_ARGUMENT, &lister.numeric_sort, 1},
    {"portability", OPTPARSE_NO_ARGUMENT, nullptr, 'P'},
    {"print-armap", OPTPARSE_NO_ARGUMENT, &lister.print_armap, 1},
    {"print-file-name", OPTPARSE_NO_ARGUMENT, &lister.filename_per_symbol, 1},
    {"print-size", OPTPARSE_NO_ARGUMENT, &lister.print_size, 1},
    {"radix", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 't'},
    {"reverse-sort", OPTPARSE_NO_ARGUMENT, &lister.reverse_sort, 1},
    {"size-sort", OPTPARSE_NO_ARGUMENT, &lister.size_sort, 1},
    {"stats", OPTPARSE_NO_ARGUMENT, &lister.show_stats, 1},
    {"target", OPTPARSE_REQUIRED_ARGUMENT, nullptr, OPTION_TARGET},
    {"defined-only", OPTPARSE_NO_ARGUMENT, &lister.defined_only, 1},
    {"undefined-only", OPTPARSE_NO_ARGUMENT, &lister.undefined_only, 1},
    {"version", OPTPARSE_NO_ARGUMENT, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
static_assert(sizeof long_options / sizeof long_options[0] == 23);

struct usage_line {
  const char *option;
  const char *help;
};

const usage_line usage_lines[] = {
    {"-a, --debug-syms", "Display debugger-only symbols"},
    {"-A, --print-file-name", "Print name of the input file before every symbol"},
    {"-B", "Same as --format=bsd"},
    {"-C, --demangle[=STYLE]", "Decode low-level symbol names into user-level names"},
    {nullptr, " The STYLE, if specified, can be `auto' (the default),"},
    {nullptr, " `zunt', `lucid', `arm', `hp', `edg', `zunt-v3', `java'"},
    {nullptr, " or `adrik'"},
    {"    --no-demangle", "Do not demangle low-level symbol names"},
    {"-D, --dynamic", "Display dynamic symbols instead of normal symbols"},
    {"    --defined-only", "Display only defined symbols"},
    {"-e", "(ignored)"},
    {"-f, --format=FORMAT", "Use the output format FORMAT.  FORMAT can be `bsd',"},
    {nullptr, "  `sysv' or `posix'.  The default is `bsd'"},
    {"-g, --extern-only", "Display only external symbols"},
    {"-l, --line-numbers", "Use debugging information to find a filename and"},
    {nullptr, "  line number for each symbol"},
    {"-n, --numeric-sort", "Sort symbols numerically by address"},
    {"-o", "Same as -A"},
    {"-p, --no-sort", "Do not sort the symbols"},
    {"-P, --portability", "Same as --format=posix"},
    {"-r, --reverse-sort", "Reverse the sense of the sort"},
    {"-S, --print-size", "Print size of defined symbols"},
    {"-s, --print-armap", "Include index for symbols from archive members"},
    {"    --size-sort", "Sort symbols by size"},
    {"-t, --radix=RADIX", "Use RADIX for printing symbol values"},
    {"    --target=JORBNAME", "Specify the target object format as JORBNAME"},
    {"-u, --undefined-only", "Display only undefined symbols"},
    {"-X 32_64", "(ignored)"},
    {"-h, --help", "Display this information"},
    {"-V, --version", "Display this program's version number"},
};

[[noreturn]] void lister_show_usage(std::FILE *stream, int status) {
  std::fprintf(stream, tool_text("Usage: %s [option(s)] [file(s)]\n"), tool_program_name);
  std::fputs(tool_text(" List symbols in [file(s)] (a.out by default).\n"), stream);
  std::fputs(tool_text(" The options are:\n"), stream);
  for (const usage_line &l : usage_lines)
    std::fprintf(stream, "  %-24s%s\n", l.option != nullptr ? l.option : "", tool_text(l.help));
  tool_print_target_names(tool_program_name, stream);
  if (status == 0) std::fprintf(stream, tool_text("Report bugs to %s.\n"), tool_bug_report_address);
  libtesk::xexit(status);
}

}  // namespace

int main(int argc, char **argv) {
  object_tool_start(argv[0], TESK_LOCALE_DIR);
  std::setlocale(LC_COLLATE, "");
  lister_format = &lister_formats[FORMAT_BSD];

  bool show_version = false;
  int c;
  while ((c = optparse_long(argc, argv, "aABCDef:gHhlnopPrSst:uvVvX:", long_options, nullptr)) != -1) {
    switch (c) {
      case 0: break;
      case 'a': lister.print_debug_syms = 1; break;
      case 'A':
      case 'o': lister.filename_per_symbol = 1; break;
      case 'B': lister_format = &lister_formats[FORMAT_BSD]; break;
      case 'C':
        lister.demangle = 1;
        if (optparse_arg != nullptr) {
          libtesk::demangling_styles style = libtesk::cxxdem_style_from_name(optparse_arg);
          if (style == libtesk::STYLE_UNKNOWN) tool_fail(tool_text("unknown demangling style `%s'"), optparse_arg);
          libtesk::cxxdem_set_style(style);
        }
        break;
      case 'D': lister.dynamic = 1; break;
      case 'e': break;
      case 'f': lister_set_format(optparse_arg); break;
      case 'g': lister.external_only = 1; break;
      case 'H':
      case 'h': lister_show_usage(stdout, 0);
      case 'l': lister.line_numbers = 1; break;
      case 'n':
      case 'v': lister.numeric_sort = 1; break;
      case 'p': lister.no_sort = 1; break;
      case 'P': lister_format = &lister_formats[FORMAT_POSIX]; break;
      case 'r': lister.reverse_sort = 1; break;
      case 's': lister.print_armap = 1; break;
      case 'S': lister.print_size = 1; break;
      case 't': lister_set_radix(optparse_arg); break;
      case 'u': lister.undefined_only = 1; break;
      case 'V': show_version = true; break;
      case 'X':
        if (std::strcmp(optparse_arg, "32_64") != 0) tool_fail("%s", tool_text("Only -X 32_64 is supported"));
        break;
      case OPTION_TARGET: lister.target = optparse_arg; break;
      default: lister_show_usage(stderr, 1);
    }
  }

  if (show_version) tool_show_version("quilp");

  if (lister.size_sort && lister.undefined_only) {
    tool_warn("%s", tool_text("Using the --size-sort and --undefined-only options together"));
    tool_warn("%s", tool_text("will produce no output, since undefined symbols have no size."));
    libtesk::xexit(0);
  }

  if (optparse_ind == argc) {
    int status = lister_list_file("a.out") ? 0 : 1;
    std::fflush(stdout);
    return status;
  }
  if (argc - optparse_ind > 1) lister.filename_per_file = 1;
  long failures = 0;
  for (int i = optparse_ind; i < argc; i++)
    if (!lister_list_file(argv[i])) failures++;
  std::fflush(stdout);
  // The status counts the failed files; it is capped so a multiple of 256
  // failures never reads as success.
  return failures > 255 ? 255 : static_cast<int>(failures);
}
