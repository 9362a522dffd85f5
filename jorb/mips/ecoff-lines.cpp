// The file, function and line of an address from ECOFF data: the packed line
// numbers of the procedure that holds it, or the stabs that a file keeps in
// its local symbols; and the MIPS vectors' nearest-line lookup over them.
#include "jorb/debug-read.h"
#include "jorb/libjorb.h"
#include "jorb/mips/ecoff.h"
#include "jorb/mips/mips.h"

#include <algorithm>
#include <cstring>

namespace {

const char *local_string(const ecoff_debug_info *d, const FDR *f, std::int64_t iss) {
  return ecoff_local_string(d, *f, iss);
}

bool local_symbol(jorb *ajorb, const ecoff_debug_info *d, const ecoff_debug_swap *swap, std::int64_t index,
                  SYMR *out) {
  if (d->external_sym == nullptr || index < 0 || index >= d->symbolic_header.isymMax) return false;
  (*swap->swap_sym_in)(ajorb, static_cast<const jorb_byte *>(d->external_sym) + index * swap->external_sym_size, out);
  return true;
}

bool make_fdrtab(jorb *ajorb, ecoff_debug_info *d, ecoff_find_line *li) {
  const long n = d->symbolic_header.ifdMax < 0 ? 0 : d->symbolic_header.ifdMax;
  long len = 0;
  for (long i = 0; i < n; i++)
    if (d->fdr[i].cpd > 0) ++len;
  li->fdrtab = static_cast<ecoff_fdrtab_entry *>(jorb_alloc(ajorb, static_cast<jorb_size_type>(len > 0 ? len : 1) *
                                                                        sizeof(ecoff_fdrtab_entry)));
  if (li->fdrtab == nullptr) return false;
  long k = 0;
  for (long i = 0; i < n; i++)
    if (d->fdr[i].cpd > 0) li->fdrtab[k++] = ecoff_fdrtab_entry{d->fdr[i].adr, &d->fdr[i]};
  std::stable_sort(li->fdrtab, li->fdrtab + len,
                   [](const ecoff_fdrtab_entry &a, const ecoff_fdrtab_entry &b) { return a.base_addr < b.base_addr; });
  li->fdrtab_len = len;
  return true;
}

// The first of the files with the greatest base address at most ADDR, or -1.
long fdrtab_lookup(const ecoff_find_line *li, jorb_vma addr) {
  const ecoff_fdrtab_entry *tab = li->fdrtab;
  const ecoff_fdrtab_entry *after = std::upper_bound(
      tab, tab + li->fdrtab_len, addr, [](jorb_vma a, const ecoff_fdrtab_entry &e) { return a < e.base_addr; });
  if (after == tab) return -1;
  long i = after - tab - 1;
  while (i > 0 && tab[i - 1].base_addr == tab[i].base_addr) --i;
  return i;
}

// Room for LEN bytes of built names; kept between lookups and replaced only
// when a longer one is needed.
char *name_buffer(jorb *ajorb, ecoff_find_line *li, jorb_size_type len) {
  if (li->find_buffer == nullptr || li->find_buffer_size < len) {
    li->find_buffer = static_cast<char *>(jorb_alloc(ajorb, len));
    li->find_buffer_size = li->find_buffer != nullptr ? len : 0;
  }
  return li->find_buffer;
}

bool lookup_ecoff_lines(jorb *ajorb, const ecoff_debug_info *d, const ecoff_debug_swap *swap, ecoff_find_line *li,
                        jorb_vma addr) {
  const HDRR &h = d->symbolic_header;
  const FDR *best_fdr = nullptr;
  PDR best_pdr{};
  jorb_vma best_entry = 0;
  std::int64_t best_dist = -1;
  for (long t = 0; t < li->fdrtab_len; t++) {
    const FDR *f = li->fdrtab[t].fdr;
    if (d->external_pdr == nullptr || f->ipdFirst + static_cast<std::int64_t>(f->cpd) > h.ipdMax) continue;
    const FDR *file_fdr = nullptr;
    PDR file_pdr{};
    jorb_vma file_entry = 0;
    std::int64_t file_dist = -1;
    for (long j = 0; j < f->cpd; j++) {
      PDR p;
      (*swap->swap_pdr_in)(ajorb,
                           static_cast<const jorb_byte *>(d->external_pdr) + (f->ipdFirst + j) * swap->external_pdr_size,
                           &p);
      // A procedure's address counts from its file's; profiled code starts
      // 16 bytes before it.
      const jorb_vma entry = f->adr + p.adr - (p.prof ? 16 : 0);
      if (entry > addr) continue;
      const auto dist = static_cast<std::int64_t>(addr - entry);
      if (file_fdr == nullptr || (dist >= 0 && dist < file_dist)) {
        file_fdr = f;
        file_pdr = p;
        file_entry = entry;
        file_dist = dist;
      }
    }
    if (file_fdr == nullptr) continue;
    if (best_fdr == nullptr || (file_dist >= 0 && file_dist < best_dist)) {
      best_fdr = file_fdr;
      best_pdr = file_pdr;
      best_entry = file_entry;
      best_dist = file_dist;
    }
  }
  if (best_fdr == nullptr) return false;

  const FDR *f = best_fdr;
  long lineno = best_pdr.lnLow;
  if (d->line != nullptr && f->cbLineOffset <= h.cbLine && f->cbLine <= h.cbLine - f->cbLineOffset &&
      best_pdr.cbLineOffset <= f->cbLine) {
    const jorb_byte *p = d->line + f->cbLineOffset + best_pdr.cbLineOffset;
    const jorb_byte *end = d->line + f->cbLineOffset + f->cbLine;
    jorb_vma rel = addr - best_entry;
    while (p < end) {
      ecoff_line_entry e;
      const unsigned used = ecoff_decode_line_entry(p, static_cast<jorb_size_type>(end - p), &e);
      if (used == 0) break;
      p += used;
      lineno += e.delta;
      const jorb_vma covered = 4 * static_cast<jorb_vma>(e.count);
      if (rel < covered) {
        li->cache.stop += covered - rel;
        break;
      }
      rel -= covered;
    }
  }

  if (f->rss == -1) {
    li->cache.filename = nullptr;
    li->cache.functionname = nullptr;
    if (best_pdr.isym != -1 && d->external_ext != nullptr && best_pdr.isym >= 0 && best_pdr.isym < h.iextMax) {
      EXTR e;
      (*swap->swap_ext_in)(ajorb,
                           static_cast<const jorb_byte *>(d->external_ext) + best_pdr.isym * swap->external_ext_size, &e);
      li->cache.functionname = ecoff_table_string(d->ssext, h.issExtMax, e.asym.iss);
    }
  } else {
    li->cache.filename = local_string(d, f, f->rss);
    SYMR s;
    li->cache.functionname = local_symbol(ajorb, d, swap, static_cast<std::int64_t>(f->isymBase) + best_pdr.isym, &s)
                                 ? local_string(d, f, s.iss)
                                 : nullptr;
  }
  li->cache.line_num = lineno == -1 ? 0 : static_cast<unsigned long>(lineno);
  return true;
}

// Stabs kept as local symbols: the source file, function and line symbols
// before the address.
bool lookup_stabs(jorb *ajorb, const ecoff_debug_info *d, const ecoff_debug_swap *swap, ecoff_find_line *li,
                  const FDR *f, jorb_vma addr) {
  const char *directory = nullptr, *main_file = nullptr, *current_file = nullptr;
  const char *line_file = nullptr, *function = nullptr;
  jorb_vma best_fn = 0, best_line = 0;
  unsigned long line = 0;
  bool past_fn = false, past_line = false, have_line = false;
  for (long j = 2; j < f->csym && !past_fn && !past_line; j++) {
    SYMR s;
    if (!local_symbol(ajorb, d, swap, static_cast<std::int64_t>(f->isymBase) + j, &s)) break;
    const char *name = local_string(d, f, s.iss);
    if (ecoff_is_stab(s)) {
      switch (s.index - ecoff_stab_marker) {
        case ecoff_N_SO: {
          main_file = current_file = name;
          SYMR next;
          if (j + 1 < f->csym && local_symbol(ajorb, d, swap, static_cast<std::int64_t>(f->isymBase) + j + 1, &next) &&
              ecoff_is_stab(next) && next.index - ecoff_stab_marker == ecoff_N_SO) {
            directory = name;
            main_file = current_file = local_string(d, f, next.iss);
            ++j;
          }
          break;
        }
        case ecoff_N_SOL:
          current_file = name;
          break;
        case ecoff_N_FUN:
          if (s.value > addr) {
            past_fn = true;
          } else if (s.value >= best_fn) {
            best_fn = s.value;
            function = name;
          }
          break;
        default:
          break;
      }
    } else if (s.st == stLabel && s.index != indexNil) {
      if (s.value > addr) {
        past_line = true;
      } else if (s.value >= best_line) {
        best_line = s.value;
        line = s.index;
        line_file = current_file;
        have_line = true;
      }
    }
  }
  if (have_line) main_file = line_file;

  const jorb_size_type fn_len = function != nullptr ? std::strlen(function) + 1 : 0;
  const bool join = directory != nullptr && main_file != nullptr && main_file[0] != '/';
  const jorb_size_type file_len = join ? std::strlen(directory) + std::strlen(main_file) + 1 : 0;
  char *buf = nullptr;
  if (fn_len + file_len > 0) {
    buf = name_buffer(ajorb, li, fn_len + file_len);
    if (buf == nullptr) return false;
  }
  li->cache.functionname = nullptr;
  if (function != nullptr) {
    std::memcpy(buf, function, fn_len);
    if (char *colon = std::strchr(buf, ':'); colon != nullptr) *colon = '\0';
    li->cache.functionname = buf;
  }
  if (join) {
    char *joined = buf + fn_len;
    std::strcpy(joined, directory);
    std::strcat(joined, main_file);
    li->cache.filename = joined;
  } else {
    li->cache.filename = main_file;
  }
  li->cache.line_num = line;
  return true;
}

bool lookup_line(jorb *ajorb, ecoff_debug_info *d, const ecoff_debug_swap *swap, ecoff_find_line *li) {
  if (li->fdrtab == nullptr && !make_fdrtab(ajorb, d, li)) return false;
  const jorb_vma addr = li->cache.start;
  const long i = fdrtab_lookup(li, addr);
  if (i < 0) return false;
  const FDR *f = li->fdrtab[i].fdr;
  SYMR second;
  const bool stabs = f->csym >= 2 && local_symbol(ajorb, d, swap, static_cast<std::int64_t>(f->isymBase) + 1, &second) &&
                     [&] {
                       const char *n = local_string(d, f, second.iss);
                       return n != nullptr && std::strcmp(n, "@stabs") == 0;
                     }();
  return stabs ? lookup_stabs(ajorb, d, swap, li, f, addr) : lookup_ecoff_lines(ajorb, d, swap, li, addr);
}

// What a MIPS handle keeps for its ".mdebug" lookups.
struct mips_elf_find_line {
  ecoff_debug_info d;
  ecoff_find_line i;
};

}  // namespace

jorb_boolean _jorb_ecoff_locate_line(jorb *ajorb, asection *section, jorb_vma offset, ecoff_debug_info *debug,
                                     const ecoff_debug_swap *swap, ecoff_find_line *li, const char **filename_ptr,
                                     const char **functionname_ptr, unsigned int *retline_ptr) {
  const jorb_vma addr = offset + section->vma;
  if (li->cache.sect != section || addr < li->cache.start || addr >= li->cache.stop) {
    li->cache.sect = section;
    li->cache.start = li->cache.stop = addr;
    if (!lookup_line(ajorb, debug, swap, li)) {
      li->cache.sect = nullptr;
      return false;
    }
  }
  *filename_ptr = li->cache.filename;
  *functionname_ptr = li->cache.functionname;
  *retline_ptr = static_cast<unsigned int>(li->cache.line_num);
  return true;
}

jorb_boolean _jorb_mips_elf_find_nearest_line(jorb *ajorb, asection *section, asymbol **symbols, jorb_vma offset,
                                              const char **filename_ptr, const char **functionname_ptr,
                                              unsigned int *line_ptr) {
  elf_line_lookup *t = elf_line_lookup_of(ajorb);
  if (t == nullptr) return false;
  asection *msec = jorb_get_section_by_name(ajorb, ".mdebug");
  if (msec == nullptr)
    return _jorb_elf_find_nearest_line(ajorb, section, symbols, offset, filename_ptr, functionname_ptr, line_ptr);

  // ELF64 units are read with 4-byte lengths too: compilers write 32-bit
  // DWARF for 64-bit MIPS, and the old 64-bit form (a zero first word) is
  // still recognised.
  if (_jorb_dwarf1_find_nearest_line(ajorb, section, symbols, offset, filename_ptr, functionname_ptr, line_ptr,
                                     &t->dwarf1_find_line_info) ||
      _jorb_dwarf2_find_nearest_line(ajorb, section, symbols, offset, filename_ptr, functionname_ptr, line_ptr, 0,
                                     &t->dwarf2_find_line_info)) {
    _jorb_elf_complete_line_function(ajorb, section, symbols, offset, filename_ptr, functionname_ptr);
    return true;
  }

  const flagword saved = msec->flags;
  // The final link clears the flag; the data is still in the file.
  if (elf_section_data(msec)->this_hdr.sh_type != SHT_NOBITS) msec->flags |= SEC_HAS_CONTENTS;
  const ecoff_debug_swap *swap = get_elf_backend_data(ajorb)->elf_backend_ecoff_debug_swap;
  auto *fi = static_cast<mips_elf_find_line *>(t->find_line_info);
  if (fi == nullptr) {
    fi = static_cast<mips_elf_find_line *>(jorb_zalloc(ajorb, sizeof(mips_elf_find_line)));
    bool ok = fi != nullptr && swap != nullptr && _jorb_mips_elf_read_ecoff_info(ajorb, msec, &fi->d);
    if (ok && fi->d.symbolic_header.ifdMax > 0) {
      const auto n = static_cast<jorb_size_type>(fi->d.symbolic_header.ifdMax);
      fi->d.fdr = static_cast<FDR *>(jorb_alloc(ajorb, n * sizeof(FDR)));
      ok = fi->d.fdr != nullptr;
      for (jorb_size_type k = 0; ok && k < n; k++)
        (*swap->swap_fdr_in)(ajorb, static_cast<const jorb_byte *>(fi->d.external_fdr) + k * swap->external_fdr_size,
                             &fi->d.fdr[k]);
    }
    if (!ok) {
      msec->flags = saved;
      return false;
    }
    t->find_line_info = fi;
  }
  if (_jorb_ecoff_locate_line(ajorb, section, offset, &fi->d, swap, &fi->i, filename_ptr, functionname_ptr,
                              line_ptr)) {
    msec->flags = saved;
    return true;
  }
  msec->flags = saved;
  return _jorb_elf_find_nearest_line(ajorb, section, symbols, offset, filename_ptr, functionname_ptr, line_ptr);
}
