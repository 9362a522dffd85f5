// Questions about COFF symbols: printing, symbol information, debugging
// symbols, and the native entries behind a symbol record.
#include "jorb/coff/libcoff.h"

#include <cstring>

namespace {

// The table index of the entry a pointer field names, or -1.
long index_of(jorb *ajorb, const combined_entry_type *target) {
  long i = coff_entry_index(ajorb, target);
  return i;
}

// The native entry of a symbol and the handle whose table holds it.
coff_symbol_type *native_symbol(asymbol *symbol) {
  coff_symbol_type *csym = coff_symbol_from(nullptr, symbol);
  if (csym == nullptr || csym->native == nullptr) {
    jorb_set_error(jorb_error_invalid_operation);
    return nullptr;
  }
  return csym;
}

}  // namespace

void coff_print_symbol(jorb *ajorb, void *filep, asymbol *symbol, jorb_print_symbol_type how) {
  auto *file = static_cast<std::FILE *>(filep);
  // A symbol of no COFF handle (a standard section's) has no COFF record.
  coff_symbol_type none{};
  coff_symbol_type *csym = coff_symbol_from(ajorb, symbol);
  if (csym == nullptr) csym = &none;
  const char *name = symbol->name != nullptr ? symbol->name : "";
  switch (how) {
    case jorb_print_symbol_name:
      std::fprintf(file, "%s", name);
      return;
    case jorb_print_symbol_more:
      std::fprintf(file, "coff %s %s", csym->native ? "n" : "g", csym->lineno ? "l" : " ");
      return;
    case jorb_print_symbol_all:
      break;
  }

  if (csym->native == nullptr) {
    jorb_print_symbol_vandf(ajorb, file, symbol);
    std::fprintf(file, " %-5s %s %s %s", symbol->section ? symbol->section->name : "", csym->native ? "n" : "g",
                 csym->lineno ? "l" : " ", name);
    return;
  }

  jorb *owner = symbol->the_jorb != nullptr ? symbol->the_jorb : ajorb;
  combined_entry_type *combined = csym->native;
  std::fprintf(file, "[%3ld]", coff_entry_index(owner, combined));
  jorb_vma val = combined->fix_value ? static_cast<jorb_vma>(index_of(owner, combined->value_target))
                                     : combined->u.syment.n_value;
  std::fprintf(file, "(sec %2d)(fl 0x%02x)(ty %3x)(scl %3d) (nx %d) 0x%08lx %s", combined->u.syment.n_scnum,
               combined->u.syment.n_flags, combined->u.syment.n_type, combined->u.syment.n_sclass,
               combined->u.syment.n_numaux, static_cast<unsigned long>(val), name);

  const jorb_coff_backend_data *bd = coff_backend_info(owner);
  coff_tdata *cdata = coff_data(owner);
  combined_entry_type *root = cdata != nullptr ? cdata->raw_syments : nullptr;
  for (unsigned int aux = 0; aux < combined->u.syment.n_numaux; aux++) {
    combined_entry_type *auxp = combined + aux + 1;
    const internal_auxent &a = auxp->u.auxent;
    long tagndx = auxp->fix_tag ? index_of(owner, a.x_sym.x_tagndx.p) : a.x_sym.x_tagndx.l;
    std::fprintf(file, "\n");
    if (bd->_jorb_coff_print_aux(owner, file, root, combined, auxp, aux)) continue;

    const int sclass = combined->u.syment.n_sclass;
    const unsigned type = combined->u.syment.n_type;
    if (sclass == C_FILE) {
      std::fprintf(file, "File ");
    } else if (sclass == C_STAT && type == T_NULL) {
      std::fprintf(file, "AUX scnlen 0x%lx nreloc %d nlnno %d",
                   static_cast<unsigned long>(auxp->fix_scnlen ? index_of(owner, a.x_scn.x_scnlen.p)
                                                               : a.x_scn.x_scnlen.l),
                   a.x_scn.x_nreloc, a.x_scn.x_nlinno);
      if (a.x_scn.x_checksum != 0 || a.x_scn.x_associated != 0 || a.x_scn.x_comdat != 0)
        std::fprintf(file, " checksum 0x%lx assoc %d comdat %d", static_cast<unsigned long>(a.x_scn.x_checksum),
                     a.x_scn.x_associated, a.x_scn.x_comdat);
    } else if (sclass == C_EXT && coff_isfcn(type)) {
      long next = auxp->fix_end ? index_of(owner, a.x_sym.x_fcnary.x_fcn.x_endndx.p)
                                : a.x_sym.x_fcnary.x_fcn.x_endndx.l;
      std::fprintf(file, "AUX tagndx %ld ttlsiz 0x%lx lnnos %ld next %ld", tagndx,
                   static_cast<unsigned long>(static_cast<std::uint32_t>(a.x_sym.x_misc.x_fsize)),
                   static_cast<long>(a.x_sym.x_fcnary.x_fcn.x_lnnoptr), next);
    } else {
      std::fprintf(file, "AUX lnno %d size 0x%x tagndx %ld", a.x_sym.x_misc.x_lnsz.x_lnno,
                   a.x_sym.x_misc.x_lnsz.x_size, tagndx);
      if (auxp->fix_end) std::fprintf(file, " endndx %ld", index_of(owner, a.x_sym.x_fcnary.x_fcn.x_endndx.p));
    }
  }

  const alent *l = csym->lineno;
  if (l != nullptr) {
    std::fprintf(file, "\n%s :", name);
    l++;
    while (l->line_number != 0) {
      std::fprintf(file, "\n%4d : 0x%lx", l->line_number,
                   static_cast<unsigned long>(l->u.offset + (symbol->section ? symbol->section->vma : 0)));
      l++;
    }
  }
}

jorb_boolean coff_print_aux(jorb *, std::FILE *, combined_entry_type *, combined_entry_type *, combined_entry_type *,
                            unsigned int) {
  return false;
}

void coff_get_symbol_info(jorb *, asymbol *symbol, symbol_info *ret) {
  jorb_symbol_info(symbol, ret);
  coff_symbol_type *csym = coff_symbol_from(nullptr, symbol);
  if (csym != nullptr && csym->native != nullptr && csym->native->fix_value)
    ret->value = static_cast<symvalue>(index_of(symbol->the_jorb, csym->native->value_target));
}

asymbol *coff_jorb_make_debug_symbol(jorb *ajorb, void *, unsigned long) {
  auto *sym = static_cast<coff_symbol_type *>(jorb_zalloc(ajorb, sizeof(coff_symbol_type)));
  if (sym == nullptr) return nullptr;
  sym->native = static_cast<combined_entry_type *>(jorb_zalloc(ajorb, 10 * sizeof(combined_entry_type)));
  if (sym->native == nullptr) return nullptr;
  sym->symbol.section = &jorb_abs_section;
  sym->symbol.flags = SYM_DEBUGGING;
  sym->lineno = nullptr;
  sym->done_lineno = false;
  sym->symbol.the_jorb = ajorb;
  return &sym->symbol;
}

jorb_boolean jorb_coff_get_syment(jorb *, asymbol *symbol, internal_syment *psyment) {
  coff_symbol_type *csym = native_symbol(symbol);
  if (csym == nullptr) return false;
  *psyment = csym->native->u.syment;
  if (csym->native->fix_value)
    psyment->n_value = static_cast<jorb_vma>(index_of(symbol->the_jorb, csym->native->value_target));
  return true;
}

jorb_boolean jorb_coff_get_auxent(jorb *, asymbol *symbol, int indx, internal_auxent *pauxent) {
  coff_symbol_type *csym = native_symbol(symbol);
  if (csym == nullptr) return false;
  if (indx < 0 || indx >= csym->native->u.syment.n_numaux) {
    jorb_set_error(jorb_error_invalid_operation);
    return false;
  }
  const combined_entry_type *ent = csym->native + indx + 1;
  *pauxent = ent->u.auxent;
  jorb *owner = symbol->the_jorb;
  if (ent->fix_tag) pauxent->x_sym.x_tagndx.l = static_cast<std::int32_t>(index_of(owner, ent->u.auxent.x_sym.x_tagndx.p));
  if (ent->fix_end)
    pauxent->x_sym.x_fcnary.x_fcn.x_endndx.l =
        static_cast<std::int32_t>(index_of(owner, ent->u.auxent.x_sym.x_fcnary.x_fcn.x_endndx.p));
  if (ent->fix_scnlen)
    pauxent->x_scn.x_scnlen.l = static_cast<std::int32_t>(index_of(owner, ent->u.auxent.x_scn.x_scnlen.p));
  return true;
}

jorb_boolean jorb_coff_set_symbol_class(jorb *ajorb, asymbol *symbol, unsigned int symbol_class) {
  coff_symbol_type *csym = coff_symbol_from(ajorb, symbol);
  if (csym == nullptr) {
    jorb_set_error(jorb_error_invalid_operation);
    return false;
  }
  if (csym->native != nullptr) {
    csym->native->u.syment.n_sclass = static_cast<std::uint8_t>(symbol_class);
    return true;
  }
  auto *native = static_cast<combined_entry_type *>(jorb_zalloc(ajorb, sizeof(combined_entry_type)));
  if (native == nullptr) return false;
  native->u.syment.n_type = T_NULL;
  native->u.syment.n_sclass = static_cast<std::uint8_t>(symbol_class);
  asection *sec = csym->symbol.section;
  if (sec == nullptr || jorb_is_und_section(sec) || jorb_is_com_section(sec)) {
    native->u.syment.n_scnum = N_UNDEF;
    native->u.syment.n_value = csym->symbol.value;
  } else {
    asection *out = sec->output_section != nullptr ? sec->output_section : sec;
    native->u.syment.n_scnum = static_cast<std::int16_t>(out->target_index);
    native->u.syment.n_value = csym->symbol.value + sec->output_offset + out->vma;
    native->u.syment.n_flags =
        static_cast<std::uint16_t>(csym->symbol.the_jorb != nullptr ? csym->symbol.the_jorb->flags : 0);
  }
  csym->native = native;
  return true;
}

jorb_boolean _jorb_coff_is_local_label_name(jorb *, const char *name) {
  return name != nullptr && name[0] == '.' && name[1] == 'L';
}

void dummy_reloc16_extra_cases(jorb *, jorb_link_info *, jorb_link_order *, arelent *, jorb_byte *,
                               unsigned int *, unsigned int *) {
  _jorb_abort(__FILE__, __LINE__, "dummy_reloc16_extra_cases");
}

int dummy_reloc16_estimate(jorb *, asection *, arelent *, unsigned int, jorb_link_info *) {
  _jorb_abort(__FILE__, __LINE__, "dummy_reloc16_estimate");
}
