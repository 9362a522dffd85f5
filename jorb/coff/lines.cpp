// COFF line numbers: reading a section's line-number table into its line
// list, and finding the source position of an address from the line lists
// and the chain of file symbols.
#include "jorb/coff/libcoff.h"

#include "jorb/debug-read.h"

#include <algorithm>
#include <cstring>
#include <vector>

// For each section number, the first symbol of that section in each file's
// part of the symbol table, sorted by value: the file of an address is the
// last one at or below it.
struct coff_line_file_index {
  struct entry {
    int scnum;
    jorb_vma value;
    unsigned int order;  // position in the file chain; later files win ties
    const char *name;
  };
  entry *entries;
  std::size_t count;
  const char *first_name;  // the first file symbol's, the answer when none is nearer
};

namespace {

coff_line_file_index *build_file_index(jorb *ajorb) {
  coff_tdata *coff = coff_data(ajorb);
  combined_entry_type *p = coff->raw_syments;
  const long count = coff->raw_syment_count;
  auto *index = static_cast<coff_line_file_index *>(jorb_zalloc(ajorb, sizeof(coff_line_file_index)));
  if (index == nullptr) return nullptr;

  long first = 0;
  while (first < count && p[first].u.syment.n_sclass != C_FILE) first += 1 + p[first].u.syment.n_numaux;
  if (first >= count) return index;

  index->first_name = reinterpret_cast<const char *>(p[first].u.syment._n._n_n._n_offset);
  std::vector<coff_line_file_index::entry> list;
  // For each section number, the last file (plus one) that listed it.
  std::vector<unsigned int> seen(0x8000, 0);
  unsigned int order = 0;
  for (long file = first;; order++) {
    const char *name = reinterpret_cast<const char *>(p[file].u.syment._n._n_n._n_offset);
    // This file's entries run to the next file symbol of the table.
    long i = file + 1 + p[file].u.syment.n_numaux;
    for (; i < count; i += 1 + p[i].u.syment.n_numaux) {
      const internal_syment &s = p[i].u.syment;
      if (s.n_sclass == C_FILE) break;
      if (s.n_scnum <= 0 || seen[s.n_scnum] == order + 1) continue;
      seen[s.n_scnum] = order + 1;
      list.push_back({s.n_scnum, s.n_value, order, name});
    }
    // The chain: each file symbol's value is the index of the next.
    jorb_vma next = p[file].u.syment.n_value;
    if (next <= static_cast<jorb_vma>(file) || next >= static_cast<jorb_vma>(count)) break;
    long n = static_cast<long>(next);
    if (!p[n].is_sym || p[n].u.syment.n_sclass != C_FILE) break;
    file = n;
  }

  std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) {
    if (a.scnum != b.scnum) return a.scnum < b.scnum;
    if (a.value != b.value) return a.value < b.value;
    return a.order < b.order;
  });
  if (!list.empty()) {
    index->entries = static_cast<coff_line_file_index::entry *>(
        jorb_alloc(ajorb, list.size() * sizeof(coff_line_file_index::entry)));
    if (index->entries == nullptr) return nullptr;
    std::copy(list.begin(), list.end(), index->entries);
    index->count = list.size();
  }
  return index;
}

// The file whose symbols of the section come nearest below the address.
const char *file_of(const coff_line_file_index *index, int scnum, jorb_vma addr) {
  const auto *begin = index->entries;
  const auto *end = index->entries + index->count;
  auto lo = std::lower_bound(begin, end, scnum, [](const auto &e, int n) { return e.scnum < n; });
  auto hi = std::upper_bound(lo, end, scnum, [](int n, const auto &e) { return n < e.scnum; });
  auto it = std::upper_bound(lo, hi, addr, [](jorb_vma a, const auto &e) { return a < e.value; });
  if (it == lo) return nullptr;
  return (it - 1)->name;
}

}  // namespace

jorb_boolean coff_slurp_line_table(jorb *ajorb, asection *asect) {
  jorb_section_extras *lines = asect->extras;
  JORB_ASSERT(jorb_section_lineno(asect) == nullptr);
  if (lines == nullptr || lines->lineno != nullptr || lines->lineno_count == 0) return true;

  const jorb_coff_backend_data *bd = coff_backend_info(ajorb);
  coff_tdata *coff = coff_data(ajorb);
  auto size = jorb_checked_mul<jorb_size_type>(lines->lineno_count, bd->_jorb_linesz);
  jorb_byte *native_lineno = size ? _jorb_alloc_and_read(ajorb, lines->line_filepos, *size) : nullptr;
  if (native_lineno == nullptr) {
    (*_jorb_error_handler)(JORB_TEXT("%s: warning: line number table read failed"), jorb_archive_filename(ajorb));
    return false;
  }
  auto *lineno_cache = static_cast<alent *>(
      jorb_zalloc(ajorb, (static_cast<jorb_size_type>(lines->lineno_count) + 1) * sizeof(alent)));
  if (lineno_cache == nullptr) return false;

  alent *cache_ptr = lineno_cache;
  for (unsigned int counter = 0; counter < lines->lineno_count; counter++, cache_ptr++) {
    internal_lineno dst{};
    bd->_jorb_coff_swap_lineno_in(ajorb, native_lineno + static_cast<std::size_t>(counter) * bd->_jorb_linesz, &dst);
    cache_ptr->line_number = dst.l_lnno;
    if (cache_ptr->line_number != 0) {
      cache_ptr->u.offset = dst.l_addr.l_paddr - asect->vma;
      continue;
    }
    jorb_signed_vma symndx = dst.l_addr.l_symndx;
    bool warned = false;
    // An index outside the table, or one naming an auxiliary entry, has no
    // symbol record behind it.
    if (symndx < 0 || symndx >= coff->raw_syment_count || !coff->raw_syments[symndx].is_sym) {
      (*_jorb_error_handler)(JORB_TEXT("%s: warning: illegal symbol index %ld in line numbers"),
                             jorb_archive_filename(ajorb), static_cast<long>(symndx));
      symndx = 0;
      warned = true;
    }
    if (coff->raw_syment_count == 0 || coff->symbols == nullptr) {
      cache_ptr->u.sym = nullptr;
      continue;
    }
    auto *sym = reinterpret_cast<coff_symbol_type *>(coff->raw_syments[symndx].u.syment._n._n_n._n_zeroes);
    cache_ptr->u.sym = &sym->symbol;
    if (sym->lineno != nullptr && !warned)
      (*_jorb_error_handler)(JORB_TEXT("%s: warning: duplicate line number information for `%s'"),
                             jorb_archive_filename(ajorb), sym->symbol.name);
    sym->lineno = cache_ptr;
  }
  cache_ptr->line_number = 0;
  lines->lineno = lineno_cache;
  return true;
}

alent *coff_get_lineno(jorb *ajorb, asymbol *symbol) {
  coff_symbol_type *csym = coff_symbol_from(ajorb, symbol);
  return csym != nullptr ? csym->lineno : nullptr;
}

jorb_boolean coff_find_nearest_line(jorb *ajorb, asection *section, asymbol **symbols, jorb_vma offset,
                                    const char **filename_ptr, const char **functionname_ptr,
                                    unsigned int *line_ptr) {
  coff_tdata *cof = coff_data(ajorb);
  jorb_boolean found = false;
  if (cof != nullptr) {
    if (!_jorb_stab_section_find_nearest_line(ajorb, symbols, section, offset, &found, filename_ptr,
                                              functionname_ptr, line_ptr, &cof->line_info))
      return false;
    if (found) return true;
    if (_jorb_dwarf2_find_nearest_line(ajorb, section, symbols, offset, filename_ptr, functionname_ptr, line_ptr, 0,
                                       &cof->dwarf2_find_line_info))
      return true;
  }

  *filename_ptr = nullptr;
  *functionname_ptr = nullptr;
  *line_ptr = 0;

  if (!jorb_family_coff(ajorb) || cof == nullptr || cof->raw_syments == nullptr) return false;

  if (cof->file_index == nullptr) {
    cof->file_index = build_file_index(ajorb);
    if (cof->file_index == nullptr) return false;
  }
  *filename_ptr = file_of(cof->file_index, section->target_index, offset + section->vma);
  if (*filename_ptr == nullptr) *filename_ptr = cof->file_index->first_name;

  coff_section_tdata *sec_data = coff_section_data(section);
  unsigned int i;
  int line_base;
  if (sec_data != nullptr && sec_data->i != 0 && offset >= sec_data->offset) {
    i = sec_data->i;
    *functionname_ptr = sec_data->function;
    line_base = sec_data->line_base;
  } else {
    i = 0;
    line_base = 0;
  }

  if (const alent *table = jorb_section_lineno(section)) {
    const unsigned int count = jorb_section_lineno_count(section);
    jorb_vma last_value = 0;
    bool seen_function = false;
    const alent *l = &table[i];
    for (; i < count; i++, l++) {
      if (l->line_number == 0) {
        auto *coff = reinterpret_cast<coff_symbol_type *>(l->u.sym);
        if (coff == nullptr) continue;
        if (coff->symbol.value > offset) break;
        *functionname_ptr = coff->symbol.name;
        last_value = coff->symbol.value;
        seen_function = true;
        long at = coff->native != nullptr ? coff_entry_index(ajorb, coff->native) : -1;
        if (at >= 0) {
          // The function's ".bf" symbol follows it, maybe after a debugging one.
          const combined_entry_type *p = cof->raw_syments;
          long s = at + 1 + p[at].u.syment.n_numaux;
          if (s < cof->raw_syment_count && p[s].u.syment.n_scnum == N_DEBUG) s += 1 + p[s].u.syment.n_numaux;
          if (s + 1 < cof->raw_syment_count && p[s].u.syment.n_numaux != 0) {
            line_base = p[s + 1].u.auxent.x_sym.x_misc.x_lnsz.x_lnno;
            *line_ptr = static_cast<unsigned int>(line_base);
          }
        }
      } else {
        if (l->u.offset > offset) break;
        *line_ptr = static_cast<unsigned int>(l->line_number + line_base - 1);
      }
    }
    // Past the last function with line numbers: no answer from them (the
    // slop allows for code after a function's last line).
    if (i >= count && seen_function && offset - last_value > 0x100) {
      *functionname_ptr = nullptr;
      *line_ptr = 0;
    }
  }

  if (sec_data == nullptr && section->owner == ajorb) {
    sec_data = static_cast<coff_section_tdata *>(jorb_zalloc(ajorb, sizeof(coff_section_tdata)));
    section->used_by_jorb = sec_data;
  }
  if (sec_data != nullptr) {
    sec_data->offset = offset;
    sec_data->i = i;
    sec_data->function = *functionname_ptr;
    sec_data->line_base = line_base;
  }
  return true;
}
