// The ELF final link: counting relocations per output section, laying out
// the file, writing the symbol table in the order ELF asks (null symbol,
// section symbols, the locals of every input, globals made local, the
// other globals), relocating and copying every input section, filling the
// dynamic symbol, hash and version tables, sorting the dynamic relocations
// and completing ".dynamic".
#include "jorb/elf/elf-link.h"
#include "jorb/elf/link-threads.h"
#include "jorb/records-ahead.h"
#include "platform/platform.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool output_sym(elf_final_link_info *finfo, const char *name, const jorb_hash_entry *name_entry,
                Elf_Internal_Sym *elfsym, asection *input_sec);

bool is_defined_state(jorb_link_hash_type t) { return t == jorb_link_hash_defined || t == jorb_link_hash_defweak; }

struct elf_outext_info {
  bool failed;
  bool localsyms;
  elf_final_link_info *finfo;
};

// D. Whether an undefined reference from a shared object is met by the
// oldest, hidden version in another shared object of the link.
bool elf_link_check_versioned_symbol(jorb_link_info *info, elf_link_hash_entry *h) {
  if (info->hash->creator->flavour != jorb_target_elf_flavour) return false;
  jorb *undef_jorb = nullptr;
  switch (h->root.type) {
    case jorb_link_hash_undefined:
    case jorb_link_hash_undefweak:
      undef_jorb = h->root.u.undef.ajorb;
      if (undef_jorb == nullptr || (undef_jorb->flags & DYNAMIC) == 0 || !is_elf_handle(undef_jorb) ||
          elf_tdata(undef_jorb)->dt_soname == nullptr)
        return false;
      break;
    case jorb_link_hash_defined:
    case jorb_link_hash_defweak:
      undef_jorb = h->root.u.def.section->owner;
      break;
    case jorb_link_hash_common:
      undef_jorb = h->root.u.c.p->section->owner;
      break;
    default:
      JORB_ASSERT(false);
      return false;
  }
  for (elf_link_loaded_list *l = elf_hash_table(info)->loaded; l != nullptr; l = l->next) {
    jorb *input = l->ajorb;
    if (input == undef_jorb || (input->flags & DYNAMIC) == 0 || !is_elf_handle(input)) continue;
    elf_obj_tdata *t = elf_tdata(input);
    if (t->dynversym_section == 0 || t->dynsymtab_section == 0) continue;
    elf_dynamic_headers &dyn = elf_dynamic_headers_of(input);
    Elf_Internal_Shdr *hdr = &dyn.dynsymtab_hdr;
    const elf_size_info *sz = get_elf_backend_data(input)->s;
    std::size_t symcount = static_cast<std::size_t>(hdr->sh_size / sz->sizeof_sym);
    std::size_t extsymoff = t->bad_symtab ? 0 : hdr->sh_info;
    if (symcount <= extsymoff) continue;
    std::size_t extsymcount = symcount - extsymoff;
    Elf_Internal_Sym *isymbuf = jorb_elf_get_elf_syms(input, hdr, extsymcount, extsymoff, nullptr, nullptr, nullptr);
    if (isymbuf == nullptr) return false;
    jorb_byte *extversym = elf_read_malloc(input, dyn.dynversym_hdr.sh_offset, dyn.dynversym_hdr.sh_size);
    if (extversym == nullptr || dyn.dynversym_hdr.sh_size / 2 < symcount) {
      std::free(extversym);
      std::free(isymbuf);
      return false;
    }
    bool found = false;
    for (std::size_t i = 0; i < extsymcount && !found; i++) {
      const Elf_Internal_Sym *isym = &isymbuf[i];
      if (ELF_ST_BIND(isym->st_info) == STB_LOCAL || isym->st_shndx == SHN_UNDEF) continue;
      const char *name = jorb_elf_string_from_elf_section(input, hdr->sh_link, isym->st_name);
      if (name == nullptr || std::strcmp(name, h->root.root.string) != 0) continue;
      Elf_Internal_Versym iver;
      _jorb_elf_swap_versym_in(input, extversym + 2 * (extsymoff + i), &iver);
      if ((iver.vs_vers & VERSYM_HIDDEN) == 0) {
        // It would have defined the symbol.
        JORB_ASSERT(false);
        continue;
      }
      if ((iver.vs_vers & VERSYM_VERSION) == 2) found = true;
    }
    std::free(extversym);
    std::free(isymbuf);
    if (found) return true;
  }
  return false;
}

// What becomes of one global symbol: nothing, an output symbol SYM of
// INPUT_SEC, or (when only planning) more than the plan can do.
enum class extsym_step { done, output, failed, serial };

// C. One global symbol, up to its output.  PLANNING changes nothing and says
// `serial` wherever the symbol needs more than its output symbol (a message,
// a look into other files, dynamic tables), so it may run on several threads
// at once.
template <bool planning>
extsym_step elf_link_plan_extsym(elf_link_hash_entry *h, elf_outext_info *eoinfo, Elf_Internal_Sym *out,
                                 asection **out_sec) {
  elf_final_link_info *finfo = eoinfo->finfo;
  jorb_link_info *info = finfo->info;
  jorb *output = finfo->output_jorb;
  const elf_backend_data *bed = get_elf_backend_data(output);
  elf_link_hash_table *htab = elf_hash_table(info);

  if (h->root.type == jorb_link_hash_warning) {
    h = elf_entry(h->root.u.i.link);
    if (h->root.type == jorb_link_hash_new) return extsym_step::done;
  }
  const bool forced_local = (h->elf_link_hash_flags & ELF_LINK_FORCED_LOCAL) != 0;
  if (eoinfo->localsyms != forced_local) return extsym_step::done;

  if (!info->relocateable && !(info->shared && info->allow_shlib_undefined)) {
    if (h->root.type == jorb_link_hash_undefined && (h->elf_link_hash_flags & ELF_LINK_HASH_REF_DYNAMIC) != 0 &&
        (h->elf_link_hash_flags & ELF_LINK_HASH_REF_REGULAR) == 0) {
      if (planning) return extsym_step::serial;
      if (!elf_link_check_versioned_symbol(info, h) &&
          !(*info->callbacks->undefined_symbol)(info, h->root.root.string, h->root.u.undef.ajorb, nullptr, 0, true)) {
        eoinfo->failed = true;
        return extsym_step::failed;
      }
    }
    const std::uint16_t mask =
        ELF_LINK_FORCED_LOCAL | ELF_LINK_HASH_REF_DYNAMIC | ELF_LINK_DYNAMIC_DEF | ELF_LINK_DYNAMIC_WEAK;
    if ((h->elf_link_hash_flags & mask) == (ELF_LINK_FORCED_LOCAL | ELF_LINK_HASH_REF_DYNAMIC) &&
        (planning || !elf_link_check_versioned_symbol(info, h))) {
      if (planning) return extsym_step::serial;
      unsigned int vis = ELF_ST_VISIBILITY(h->other);
      const char *kind = vis == STV_INTERNAL ? "internal" : vis == STV_HIDDEN ? "hidden" : "local";
      const char *owner = "";
      if (is_defined_state(h->root.type) && h->root.u.def.section->owner != nullptr)
        owner = jorb_archive_filename(h->root.u.def.section->owner);
      (*_jorb_error_handler)(JORB_TEXT("%s: %s symbol `%s' in %s is referenced by DSO"), jorb_get_filename(output),
                             kind, h->root.root.string, owner);
      eoinfo->failed = true;
      return extsym_step::failed;
    }
  }

  bool strip;
  if (h->indx == -2) {
    strip = false;
  } else if (((h->elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) != 0 ||
              (h->elf_link_hash_flags & ELF_LINK_HASH_REF_DYNAMIC) != 0) &&
             (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) == 0 &&
             (h->elf_link_hash_flags & ELF_LINK_HASH_REF_REGULAR) == 0) {
    strip = true;
  } else if (info->strip == strip_all) {
    strip = true;
  } else if (info->strip == strip_some &&
             jorb_hash_lookup(info->keep_hash, h->root.root.string, false, false) == nullptr) {
    strip = true;
  } else if (info->strip_discarded && is_defined_state(h->root.type) &&
             elf_discarded_section(h->root.u.def.section)) {
    strip = true;
  } else {
    strip = false;
  }
  if (strip && h->dynindx == -1 && !forced_local) return extsym_step::done;

  Elf_Internal_Sym sym{};
  sym.st_size = h->size;
  sym.st_other = h->other;
  if (forced_local)
    sym.st_info = ELF_ST_INFO(STB_LOCAL, h->type);
  else if (h->root.type == jorb_link_hash_undefweak || h->root.type == jorb_link_hash_defweak)
    sym.st_info = ELF_ST_INFO(STB_WEAK, h->type);
  else
    sym.st_info = ELF_ST_INFO(STB_GLOBAL, h->type);

  asection *input_sec = nullptr;
  switch (h->root.type) {
    case jorb_link_hash_new:
    case jorb_link_hash_warning:
      JORB_FAIL();
    case jorb_link_hash_undefined:
    case jorb_link_hash_undefweak:
      input_sec = &jorb_und_section;
      sym.st_shndx = SHN_UNDEF;
      break;
    case jorb_link_hash_defined:
    case jorb_link_hash_defweak: {
      input_sec = h->root.u.def.section;
      if (input_sec->output_section != nullptr) {
        // An output section has its index, the absolute section a fixed
        // one; any other is looked for, which may fail.
        const asection *os = input_sec->output_section;
        if (planning && !jorb_is_abs_section(os) &&
            (os->used_by_jorb == nullptr || os->owner != output || elf_section_data(os)->this_idx == 0))
          return extsym_step::serial;
        int idx = _jorb_elf_section_from_jorb_section(output, input_sec->output_section);
        if (idx == -1) {
          if (planning) return extsym_step::serial;
          (*_jorb_error_handler)(JORB_TEXT("%s: could not find output section %s for input section %s"),
                                 jorb_get_filename(output), input_sec->output_section->name, input_sec->name);
          eoinfo->failed = true;
          return extsym_step::failed;
        }
        sym.st_shndx = static_cast<unsigned int>(idx);
        sym.st_value = h->root.u.def.value + input_sec->output_offset;
        if (!info->relocateable) {
          sym.st_value += input_sec->output_section->vma;
          elf_link_settle_tls_symbol(finfo, &sym, input_sec->output_section);
        }
      } else {
        // Defined in a shared object, or in a section a back end made up
        // for a special index: nothing of the output holds it.
        sym.st_shndx = SHN_UNDEF;
        input_sec = &jorb_und_section;
      }
      break;
    }
    case jorb_link_hash_common:
      input_sec = h->root.u.c.p->section;
      sym.st_shndx = SHN_COMMON;
      sym.st_value = jorb_vma{1} << h->root.u.c.p->alignment_power;
      break;
    case jorb_link_hash_indirect:
      return extsym_step::done;
  }

  if ((h->dynindx != -1 || forced_local) && (!forced_local || info->shared) && htab->dynamic_sections_created &&
      bed->elf_backend_finish_dynamic_symbol != nullptr) {
    if (planning) return extsym_step::serial;
    if (!(*bed->elf_backend_finish_dynamic_symbol)(output, info, h, &sym)) {
      eoinfo->failed = true;
      return extsym_step::failed;
    }
  }

  if (sym.st_shndx == SHN_UNDEF && (h->elf_link_hash_flags & ELF_LINK_HASH_REF_REGULAR) != 0 &&
      (ELF_ST_BIND(sym.st_info) == STB_GLOBAL || ELF_ST_BIND(sym.st_info) == STB_WEAK)) {
    unsigned int bindtype =
        (h->elf_link_hash_flags & ELF_LINK_HASH_REF_REGULAR_NONWEAK) != 0 ? STB_GLOBAL : STB_WEAK;
    sym.st_info = ELF_ST_INFO(bindtype, ELF_ST_TYPE(sym.st_info));
  }

  if (sym.st_shndx == SHN_UNDEF && !info->relocateable && ELF_ST_VISIBILITY(sym.st_other) != STV_DEFAULT &&
      ELF_ST_BIND(sym.st_info) != STB_WEAK && (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) == 0) {
    if (planning) return extsym_step::serial;
    unsigned int vis = ELF_ST_VISIBILITY(sym.st_other);
    (*_jorb_error_handler)(JORB_TEXT("%s: %s symbol `%s' isn't defined"), jorb_get_filename(output),
                           vis == STV_PROTECTED ? "protected" : vis == STV_INTERNAL ? "internal" : "hidden",
                           h->root.root.string);
    eoinfo->failed = true;
    return extsym_step::failed;
  }

  if (h->dynindx != -1 && htab->dynamic_sections_created) {
    if (planning) return extsym_step::serial;
    const elf_size_info *sz = bed->s;
    Elf_Internal_Sym dsym = sym;
    elf_link_dynstr_flush(finfo->info);
    dsym.st_name = h->dynstr_index;
    jorb_size_type at = static_cast<jorb_size_type>(h->dynindx) * sz->sizeof_sym;
    if (finfo->dynsym_sec->contents != nullptr && at + sz->sizeof_sym <= finfo->dynsym_sec->_raw_size)
      sz->swap_symbol_out(output, &dsym, finfo->dynsym_sec->contents + at, nullptr);

    asection *hs = finfo->hash_sec;
    const unsigned int hes = static_cast<unsigned int>(elf_section_data(hs)->this_hdr.sh_entsize);
    const jorb_size_type bucketcount = htab->bucketcount;
    if (bucketcount != 0 && hs->contents != nullptr) {
      jorb_size_type bucket = h->elf_hash_value % bucketcount;
      auto get = [&](jorb_size_type word) -> jorb_vma {
        jorb_byte *p = hs->contents + word * hes;
        return hes == 8 ? output->xvec->jorb_getx64(p) : output->xvec->jorb_getx32(p);
      };
      auto put = [&](jorb_vma v, jorb_size_type word) {
        jorb_byte *p = hs->contents + word * hes;
        if (hes == 8)
          output->xvec->jorb_putx64(v, p);
        else
          output->xvec->jorb_putx32(v, p);
      };
      jorb_size_type chain = bucketcount + 2 + static_cast<jorb_size_type>(h->dynindx);
      if ((chain + 1) * hes <= hs->_raw_size) {
        put(get(2 + bucket), chain);
        put(static_cast<jorb_vma>(h->dynindx), 2 + bucket);
      }
    }

    if (finfo->symver_sec != nullptr && finfo->symver_sec->contents != nullptr) {
      unsigned int vers;
      if ((h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) == 0)
        vers = h->verinfo.verdef == nullptr ? 0 : h->verinfo.verdef->vd_exp_refno + 1;
      else
        vers = h->verinfo.vertree == nullptr ? 1 : h->verinfo.vertree->vernum + 1;
      if ((h->elf_link_hash_flags & ELF_LINK_HIDDEN) != 0) vers |= VERSYM_HIDDEN;
      jorb_size_type at2 = static_cast<jorb_size_type>(h->dynindx) * 2;
      if (at2 + 2 <= finfo->symver_sec->_raw_size) {
        Elf_Internal_Versym iversym{static_cast<std::uint16_t>(vers)};
        _jorb_elf_swap_versym_out(output, &iversym, finfo->symver_sec->contents + at2);
      }
    }
  }

  if (strip || (input_sec->flags & SEC_EXCLUDE) != 0) return extsym_step::done;
  *out = sym;
  *out_sec = input_sec;
  return extsym_step::output;
}

jorb_boolean elf_link_output_extsym(elf_link_hash_entry *h, void *data) {
  auto *eoinfo = static_cast<elf_outext_info *>(data);
  Elf_Internal_Sym sym;
  asection *input_sec = nullptr;
  switch (elf_link_plan_extsym<false>(h, eoinfo, &sym, &input_sec)) {
    case extsym_step::done:
      return true;
    case extsym_step::failed:
    case extsym_step::serial:
      return false;
    case extsym_step::output:
      break;
  }
  if (h->root.type == jorb_link_hash_warning) h = elf_entry(h->root.u.i.link);
  h->indx = static_cast<std::int32_t>(jorb_get_symcount(eoinfo->finfo->output_jorb));
  if (!output_sym(eoinfo->finfo, h->root.root.string, &h->root.root, &sym, input_sec)) {
    eoinfo->failed = true;
    return false;
  }
  return true;
}

// G. Symbols defined in merged sections move with their entities.
jorb_boolean elf_link_sec_merge_syms(elf_link_hash_entry *h, void *data) {
  auto *output = static_cast<jorb *>(data);
  if (h->root.type == jorb_link_hash_warning) h = elf_entry(h->root.u.i.link);
  if (is_defined_state(h->root.type) && (h->root.u.def.section->flags & SEC_MERGE) != 0 &&
      h->root.u.def.section->sec_info_type == ELF_INFO_TYPE_MERGE) {
    jorb *owner = h->root.u.def.section->owner;
    (void)owner;
    h->root.u.def.value = _jorb_merged_section_offset(output, &h->root.u.def.section,
                                                      elf_section_data(h->root.u.def.section)->sec_info,
                                                      h->root.u.def.value, 0);
  }
  return true;
}


// The symbol defined at the file header's address takes the start of the
// first loadable segment, relative to that segment's first section.
void place_header_symbol(jorb *output, elf_link_hash_table *htab) {
  elf_link_hash_entry *h = htab->header_symbol;
  if (h == nullptr || h->root.type != jorb_link_hash_defined || h->root.u.def.section != &jorb_abs_section) return;
  const elf_obj_tdata *t = elf_tdata(output);
  if (t->phdr == nullptr) return;
  const Elf_Internal_Phdr *p = t->phdr;
  for (const elf_segment_map *m = t->segment_map; m != nullptr; m = m->next, p++) {
    if (m->p_type != PT_LOAD) continue;
    h->root.u.def.value = p->p_vaddr;
    if (m->count > 0) {
      h->root.u.def.section = m->sections[0];
      h->root.u.def.value -= m->sections[0]->vma;
    }
    return;
  }
}

// B. The ".dynamic" entries the final link knows the values of.
bool fix_dynamic(jorb *output, jorb_link_info *info, std::size_t relativecount, asection *reldyn) {
  elf_link_hash_table *htab = elf_hash_table(info);
  jorb *dynobj = htab->dynobj;
  asection *o = jorb_get_section_by_name(dynobj, ".dynamic");
  JORB_ASSERT(o != nullptr);
  if (o == nullptr || o->contents == nullptr) return o != nullptr;
  const elf_size_info *sz = get_elf_backend_data(dynobj)->s;
  const jorb_size_type n = o->_raw_size / sz->sizeof_dyn;
  for (jorb_size_type i = 0; i < n; i++) {
    jorb_byte *p = o->contents + i * sz->sizeof_dyn;
    Elf_Internal_Dyn dyn;
    sz->swap_dyn_in(dynobj, p, &dyn);
    const char *name = nullptr;
    switch (dyn.d_tag) {
      case DT_NULL:
        if (relativecount > 0 && i + 1 < n) {
          unsigned int type = elf_section_data(reldyn)->this_hdr.sh_type;
          dyn.d_tag = type == SHT_REL ? DT_RELCOUNT : DT_RELACOUNT;
          dyn.d_un = relativecount;
          relativecount = 0;
          break;
        }
        continue;
      case DT_INIT:
      case DT_FINI: {
        const char *fn = dyn.d_tag == DT_INIT ? info->init_function : info->fini_function;
        if (fn == nullptr) continue;
        elf_link_hash_entry *h = elf_link_hash_lookup(htab, fn, false, false, true);
        if (h == nullptr || !is_defined_state(h->root.type)) continue;
        asection *s = h->root.u.def.section;
        dyn.d_un = s->output_section != nullptr ? h->root.u.def.value + s->output_offset + s->output_section->vma : 0;
        break;
      }
      case DT_PREINIT_ARRAYSZ:
      case DT_INIT_ARRAYSZ:
      case DT_FINI_ARRAYSZ: {
        name = dyn.d_tag == DT_PREINIT_ARRAYSZ ? ".preinit_array"
               : dyn.d_tag == DT_INIT_ARRAYSZ  ? ".init_array"
                                               : ".fini_array";
        asection *s = elf_link_tag_output_section(output, name);
        if (s == nullptr) return false;
        if (s->_raw_size == 0) (*_jorb_error_handler)(JORB_TEXT("warning: %s section has zero size"), name);
        dyn.d_un = s->_raw_size;
        break;
      }
      case DT_PREINIT_ARRAY:
        name = ".preinit_array";
        goto get_vma;
      case DT_INIT_ARRAY:
        name = ".init_array";
        goto get_vma;
      case DT_FINI_ARRAY:
        name = ".fini_array";
        goto get_vma;
      case DT_HASH:
        name = ".hash";
        goto get_vma;
      case DT_STRTAB:
        name = ".dynstr";
        goto get_vma;
      case DT_SYMTAB:
        name = ".dynsym";
        goto get_vma;
      case DT_VERDEF:
        name = ".gnu.version_d";
        goto get_vma;
      case DT_VERNEED:
        name = ".gnu.version_r";
        goto get_vma;
      case DT_VERSYM:
        name = ".gnu.version";
      get_vma: {
        asection *s = elf_link_tag_output_section(output, name);
        if (s == nullptr) return false;
        dyn.d_un = s->vma;
        break;
      }
      case DT_REL:
      case DT_RELA:
      case DT_RELSZ:
      case DT_RELASZ: {
        unsigned int type = (dyn.d_tag == DT_REL || dyn.d_tag == DT_RELSZ) ? SHT_REL : SHT_RELA;
        bool size = dyn.d_tag == DT_RELSZ || dyn.d_tag == DT_RELASZ;
        dyn.d_un = 0;
        bool any = false;
        for (unsigned int k = 1; k < elf_numsections(output); k = elf_next_index(k)) {
          Elf_Internal_Shdr *hdr = elf_elfsections(output)[k];
          if (hdr->sh_type != type || (hdr->sh_flags & SHF_ALLOC) == 0) continue;
          if (size)
            dyn.d_un += hdr->sh_size;
          else if (!any || hdr->sh_addr < dyn.d_un)
            dyn.d_un = hdr->sh_addr;
          any = true;
        }
        break;
      }
      default:
        continue;
    }
    sz->swap_dyn_out(dynobj, &dyn, p);
  }
  return true;
}

}  // namespace

namespace {

// Writes one output symbol.  A global's name comes with its link entry
// (NAME_ENTRY), whose hash the string table reuses and whose string lives as
// long as the link, so it is not copied.
bool output_sym(elf_final_link_info *finfo, const char *name, const jorb_hash_entry *name_entry,
                Elf_Internal_Sym *elfsym, asection *input_sec) {
  jorb *output = finfo->output_jorb;
  const elf_backend_data *bed = get_elf_backend_data(output);
  if (bed->elf_backend_link_output_symbol_hook != nullptr &&
      !(*bed->elf_backend_link_output_symbol_hook)(output, finfo->info, name, elfsym, input_sec))
    return false;
  if (name == nullptr || *name == '\0' || (input_sec != nullptr && (input_sec->flags & SEC_EXCLUDE) != 0)) {
    elfsym->st_name = 0;
  } else {
    jorb_size_type n = name_entry != nullptr ? _jorb_stringtab_add_entry(finfo->symstrtab, name_entry, false)
                                             : _jorb_stringtab_add(finfo->symstrtab, name, true, true);
    if (n == static_cast<jorb_size_type>(-1)) return false;
    elfsym->st_name = static_cast<std::uint32_t>(n);
  }
  if (finfo->symbuf_count >= finfo->symbuf_size && !elf_link_flush_output_syms(finfo)) return false;
  unsigned int symcount = jorb_get_symcount(output);
  if (finfo->symshndxbuf != nullptr && symcount >= finfo->shndxbuf_size) {
    unsigned int newsize = finfo->shndxbuf_size * 2;
    auto *nb = static_cast<std::uint32_t *>(jorb_realloc(finfo->symshndxbuf, newsize * sizeof(std::uint32_t)));
    if (nb == nullptr) return false;
    std::memset(nb + finfo->shndxbuf_size, 0, (newsize - finfo->shndxbuf_size) * sizeof(std::uint32_t));
    finfo->symshndxbuf = nb;
    finfo->shndxbuf_size = newsize;
  }
  const elf_size_info *sz = bed->s;
  sz->swap_symbol_out(output, elfsym, finfo->symbuf + static_cast<std::size_t>(finfo->symbuf_count) * sz->sizeof_sym,
                      finfo->symshndxbuf != nullptr ? finfo->symshndxbuf + symcount : nullptr);
  ++finfo->symbuf_count;
  output->symcount = symcount + 1;
  return true;
}

}  // namespace

namespace {

enum class globals_out { written, failed, not_taken };

// The fields of the section that defines the global of E (asked for
// before): a global's output symbol reads them, and the sections of a link
// of many small inputs lie far apart.
void prefetch_defining_section(const jorb_hash_entry *e) {
  const auto *h = reinterpret_cast<const elf_link_hash_entry *>(e);
  if (!is_defined_state(h->root.type)) return;
  const asection *s = h->root.u.def.section;
  __builtin_prefetch(s);
  __builtin_prefetch(&s->output_section);
}

// The globals of ORDER (steps 20-22) written with most of the work on
// several threads, the result the same as elf_link_output_extsym's one by
// one: each thread plans its share (the symbol, whether it goes out, the
// name's place if the string table has it already), this thread gives the
// new names their places in order, and the threads write their symbols at
// the indices that follow.  Taken only for a big static table whose every
// global the plan can do; else nothing is changed and the caller goes on
// one by one.
globals_out output_globals_on_threads(elf_final_link_info *finfo, elf_outext_info *eoinfo,
                                      const std::vector<jorb_hash_entry *> &order) {
  jorb *output = finfo->output_jorb;
  const elf_backend_data *bed = get_elf_backend_data(output);
  const elf_size_info *sz = bed->s;
  const std::size_t n = order.size();
  const unsigned int threads = elf_link_step_threads();
  if (threads <= 1 || n < elf_link_threaded_globals_min || elf_hash_table(finfo->info)->dynamic_sections_created ||
      finfo->symshndxbuf != nullptr || finfo->symstrtab == nullptr)
    return globals_out::not_taken;
  // Each thread's share: its symbols as the file has them, their entries,
  // and those whose names the string table lacks (the symbol's place in the
  // share, then the name's place once given), so that a big table's
  // globals take little memory beside the table.
  struct unnamed {
    std::uint32_t symbol, at;
  };
  struct part {
    std::vector<jorb_byte> out;
    std::vector<elf_link_hash_entry *> entries;
    std::vector<unnamed> names;
    bool serial = false;
    std::size_t first = 0;  // index of the part's first symbol
  };
  std::vector<part> parts(threads);
  const jorb_strtab_hash *names = finfo->symstrtab;
  const std::size_t symsize = sz->sizeof_sym;
  auto bound = [&](unsigned int k) { return static_cast<std::size_t>(static_cast<std::uint64_t>(n) * k / threads); };
  // Made here, not on the threads: their memory comes from this thread's
  // heap, where the link's earlier steps left room, not from new heaps of
  // their own.
  for (unsigned int k = 0; k < threads; k++) {
    const std::size_t count = bound(k + 1) - bound(k);
    parts[k].out.reserve(count * symsize);
    parts[k].entries.reserve(count);
    parts[k].names.reserve(count);
  }
  elf_link_run_parts(threads, [&](unsigned int k) {
    part &p = parts[k];
    const std::size_t from = bound(k), to = bound(k + 1);
    constexpr std::size_t entry_ahead = 16, name_ahead = 8, bucket_ahead = 10, chain_ahead = 6;
    constexpr std::size_t fields = offsetof(elf_link_hash_entry, size);
    for (std::size_t i = from; i < to; i++) {
      if (i + entry_ahead < to) {
        __builtin_prefetch(order[i + entry_ahead]);
        __builtin_prefetch(reinterpret_cast<const char *>(order[i + entry_ahead]) + fields);
      }
      if (i + name_ahead < to) {
        __builtin_prefetch(order[i + name_ahead]->string);
        prefetch_defining_section(order[i + name_ahead]);
      }
      if (i + bucket_ahead < to) jorb_hash_prefetch(&names->table, order[i + bucket_ahead]->hash, 0);
      if (i + chain_ahead < to) jorb_hash_prefetch(&names->table, order[i + chain_ahead]->hash, 1);
      auto *h = reinterpret_cast<elf_link_hash_entry *>(order[i]);
      Elf_Internal_Sym sym;
      asection *input_sec = nullptr;
      const extsym_step step = elf_link_plan_extsym<true>(h, eoinfo, &sym, &input_sec);
      if (step == extsym_step::done) continue;
      if (step != extsym_step::output) {
        p.serial = true;
        return;
      }
      if (h->root.type == jorb_link_hash_warning) h = elf_entry(h->root.u.i.link);
      if (bed->elf_backend_link_output_symbol_hook != nullptr &&
          !(*bed->elf_backend_link_output_symbol_hook)(output, finfo->info, h->root.root.string, &sym, input_sec)) {
        p.serial = true;
        return;
      }
      sym.st_name = 0;
      if (h->root.root.string[0] != '\0') {
        const jorb_size_type at = _jorb_stringtab_find_entry(names, &h->root.root);
        if (at != jorb_vma_all_ones)
          sym.st_name = static_cast<std::uint32_t>(at);
        else
          p.names.push_back({static_cast<std::uint32_t>(p.entries.size()), 0});
      }
      p.out.resize(p.out.size() + symsize);
      sz->swap_symbol_out(output, &sym, p.out.data() + p.out.size() - symsize, nullptr);
      p.entries.push_back(h);
    }
  });
  std::size_t total = 0;
  for (part &p : parts) {
    if (p.serial) return globals_out::not_taken;
    p.first = total;
    total += p.entries.size();
  }
  // The new names, in the symbols' order.
  for (part &p : parts) {
    const std::size_t m = p.names.size();
    auto entry_of = [&](std::size_t i) { return p.entries[p.names[i].symbol]; };
    for (std::size_t i = 0; i < m; i++) {
      if (i + 16 < m) __builtin_prefetch(entry_of(i + 16));
      if (i + 8 < m) {
        const elf_link_hash_entry *ahead = entry_of(i + 8);
        __builtin_prefetch(ahead->root.root.string);
        jorb_hash_prefetch(&names->table, ahead->root.root.hash, 0);
      }
      const elf_link_hash_entry *h = entry_of(i);
      const char *name = h->root.root.string;
      const jorb_size_type at = _jorb_stringtab_add_new(finfo->symstrtab, name, h->root.root.hash,
                                                        static_cast<std::uint32_t>(std::strlen(name)));
      if (at == jorb_vma_all_ones) {
        eoinfo->failed = true;
        return globals_out::failed;
      }
      p.names[i].at = static_cast<std::uint32_t>(at);
    }
  }
  if (!elf_link_flush_output_syms(finfo)) {
    eoinfo->failed = true;
    return globals_out::failed;
  }
  const unsigned int base = jorb_get_symcount(output);
  elf_link_run_parts(threads, [&](unsigned int k) {
    part &p = parts[k];
    for (std::size_t i = 0; i < p.entries.size(); i++) p.entries[i]->indx = static_cast<std::int32_t>(base + p.first + i);
    for (const unnamed &u : p.names) {
      jorb_byte *at = p.out.data() + static_cast<std::size_t>(u.symbol) * symsize;
      Elf_Internal_Sym sym;
      sz->swap_symbol_in(output, at, nullptr, &sym);
      sym.st_name = u.at;
      sz->swap_symbol_out(output, &sym, at, nullptr);
    }
  });
  Elf_Internal_Shdr *hdr = &elf_tdata(output)->symtab_hdr;
  const file_ptr pos = elf_advance(hdr->sh_offset, hdr->sh_size);
  if (total != 0 && jorb_seek(output, pos, SEEK_SET) != 0) {
    eoinfo->failed = true;
    return globals_out::failed;
  }
  for (const part &p : parts)
    if (!p.out.empty() && jorb_bwrite(p.out.data(), p.out.size(), output) != p.out.size()) {
      eoinfo->failed = true;
      return globals_out::failed;
    }
  hdr->sh_size += total * symsize;
  output->symcount = base + static_cast<unsigned int>(total);
  elf_link_globals_threaded++;
  return globals_out::written;
}

}  // namespace

jorb_boolean elf_link_output_sym(elf_final_link_info *finfo, const char *name, Elf_Internal_Sym *elfsym,
                                 asection *input_sec) {
  return output_sym(finfo, name, nullptr, elfsym, input_sec);
}

void elf_link_settle_tls_symbol(const elf_final_link_info *finfo, Elf_Internal_Sym *sym,
                                const asection *output_section) {
  if (ELF_ST_TYPE(sym->st_info) != STT_TLS) return;
  if ((output_section->flags & SEC_THREAD_LOCAL) == 0 || finfo->first_tls_sec == nullptr) {
    sym->st_info = ELF_ST_INFO(ELF_ST_BIND(sym->st_info), STT_OBJECT);
    return;
  }
  sym->st_value -= finfo->first_tls_sec->vma;
}

jorb_boolean elf_link_flush_output_syms(elf_final_link_info *finfo) {
  if (finfo->symbuf_count == 0) return true;
  jorb *output = finfo->output_jorb;
  Elf_Internal_Shdr *hdr = &elf_tdata(output)->symtab_hdr;
  const elf_size_info *sz = get_elf_backend_data(output)->s;
  jorb_size_type amt = static_cast<jorb_size_type>(finfo->symbuf_count) * sz->sizeof_sym;
  file_ptr pos = elf_advance(hdr->sh_offset, hdr->sh_size);
  if (jorb_seek(output, pos, SEEK_SET) != 0 || jorb_bwrite(finfo->symbuf, amt, output) != amt) return false;
  hdr->sh_size += amt;
  finfo->symbuf_count = 0;
  return true;
}

asection *elf_link_tag_output_section(jorb *output, const char *name) {
  asection *s = jorb_get_section_by_name(output, name);
  if (s == nullptr) {
    (*_jorb_error_handler)(JORB_TEXT("%s: could not find output section %s"), jorb_get_filename(output), name);
    jorb_set_error(jorb_error_invalid_operation);
  }
  return s;
}

namespace {

// The signature of a relocatable output's group section: the name of the
// first input group it takes (a group section is named by its signature),
// else its own.
const char *output_group_signature(const asection *o) {
  for (const jorb_link_order *l = o->link_order_head; l != nullptr; l = l->next)
    if (l->type == jorb_indirect_link_order && (l->u.indirect.section->flags & SEC_GROUP) != 0)
      return l->u.indirect.section->name;
  return o->name;
}

// Gives the output sections of the members of every input group GROUP takes
// their group's name, so that they are written as its members.
void mark_output_members(jorb *output, asection *group) {
  for (jorb_link_order *l = group->link_order_head; l != nullptr; l = l->next) {
    if (l->type != jorb_indirect_link_order) continue;
    asection *isec = l->u.indirect.section;
    if (!is_elf_handle(isec->owner) || isec->used_by_jorb == nullptr) continue;
    asection *first = elf_next_in_group(isec);
    for (asection *m = first; m != nullptr;) {
      asection *om = m->output_section;
      if (om != nullptr && om->owner == output && om->used_by_jorb != nullptr && (om->flags & SEC_GROUP) == 0 &&
          elf_group_name(om) == nullptr)
        elf_group_name(om) = elf_group_name(m);
      m = elf_next_in_group(m);
      if (m == first) break;
    }
  }
}

// A walk over an output section's link orders asks for what it reads of
// the orders a few on, in stages: the input section, then its input's
// handle, then the input's ELF record.  A link of many small inputs waits
// on memory at each otherwise, its inputs' records lying far apart.
class link_orders_ahead {
 public:
  explicit link_orders_ahead(jorb_link_order *first) : next_(first) {
    for (unsigned int k = 0; k < lead; k++) step();
  }
  // The walk goes on to the next order.
  void step() {
    const asection *s = nullptr;
    if (next_ != nullptr) {
      if (next_->type == jorb_indirect_link_order) s = next_->u.indirect.section;
      next_ = next_->next;
    }
    if (s != nullptr) {
      __builtin_prefetch(s);
      __builtin_prefetch(&s->owner);
    }
    seen_[count_++ % lead] = s;
    if (const asection *t = behind(4); t != nullptr) {
      __builtin_prefetch(t->owner);
      __builtin_prefetch(&t->owner->tdata);
      __builtin_prefetch(t->used_by_jorb);
    }
    if (const asection *t = behind(6); t != nullptr && t->owner->tdata != nullptr) {
      const auto *e = static_cast<const elf_obj_tdata *>(t->owner->tdata);
      __builtin_prefetch(e);
      __builtin_prefetch(&e->symtab_hdr);
      __builtin_prefetch(&e->bad_symtab);
    }
    // The input's class, in its header.
    if (const asection *t = behind(lead - 1); t != nullptr && t->owner->tdata != nullptr)
      __builtin_prefetch(static_cast<const elf_obj_tdata *>(t->owner->tdata)->elf_header);
  }

 private:
  static constexpr unsigned int lead = 8;
  // The section of the order K before the last one asked for.
  const asection *behind(unsigned int k) const { return count_ > k ? seen_[(count_ - 1 - k) % lead] : nullptr; }
  jorb_link_order *next_;
  const asection *seen_[lead] = {};
  std::size_t count_ = 0;
};

// What the pass does at a link order, as the counting walk found: take an
// input, pass an input's later section (written with its first), or the
// order's own work.
enum class pass_step : unsigned char { other, input, taken };

// A group section of a relocatable output and the symbol that signs it:
// the link entry of its signature, or the local at INDEX made for it.
struct group_signer {
  asection *group;
  elf_link_hash_entry *h;
  long index;
};

}  // namespace

jorb_boolean elf_final_link(jorb *output, jorb_link_info *info) {
  if (!is_elf_hash_table(info)) return false;
  if (info->shared) output->flags |= DYNAMIC;
  const elf_backend_data *bed = get_elf_backend_data(output);
  const elf_size_info *sz = bed->s;
  elf_link_hash_table *htab = elf_hash_table(info);
  const bool dynamic = htab->dynamic_sections_created;
  jorb *dynobj = htab->dynobj;
  const bool emit_relocs = info->relocateable || info->emitrelocations || bed->elf_backend_emit_relocs != nullptr;
  elf_obj_tdata *ot = elf_tdata(output);

  elf_final_link_info finfo{};
  finfo.info = info;
  finfo.output_jorb = output;
  // About one name for each link entry.
  finfo.symstrtab = _jorb_elf_stringtab_init(htab->root.table.count);
  if (finfo.symstrtab == nullptr) return false;
  if (dynamic) {
    finfo.dynsym_sec = jorb_get_section_by_name(dynobj, ".dynsym");
    finfo.hash_sec = jorb_get_section_by_name(dynobj, ".hash");
    JORB_ASSERT(finfo.dynsym_sec != nullptr && finfo.hash_sec != nullptr);
    finfo.symver_sec = jorb_get_section_by_name(dynobj, ".gnu.version");
    if (finfo.dynsym_sec == nullptr || finfo.hash_sec == nullptr) {
      _jorb_stringtab_free(finfo.symstrtab);
      return false;
    }
  }
  for (asection *sec = output->sections; sec != nullptr; sec = sec->next)
    if ((sec->flags & (SEC_THREAD_LOCAL | SEC_LOAD)) == (SEC_THREAD_LOCAL | SEC_LOAD)) {
      finfo.first_tls_sec = sec;
      break;
    }

  auto cleanup = [&](bool ok) {
    elf_link_prepare_stop(finfo.prepared);
    finfo.prepared = nullptr;
    elf_link_plans_stop(finfo.plans);
    finfo.plans = nullptr;
    elf_link_pass_writes_stop(finfo.pass_writes);
    finfo.pass_writes = nullptr;
    // The file is whole (or the link failed) only once its writer is done.
    if (!_jorb_write_behind_end(output)) ok = false;
    if (finfo.symstrtab != nullptr) _jorb_stringtab_free(finfo.symstrtab);
    std::free(finfo.contents);
    std::free(finfo.external_relocs);
    std::free(finfo.external_syms);
    std::free(finfo.locsym_shndx);
    std::free(finfo.internal_syms);
    std::free(finfo.indices);
    std::free(finfo.sections);
    std::free(finfo.symbuf);
    std::free(finfo.symshndxbuf);
    for (asection *o = output->sections; o != nullptr; o = o->next) {
      jorb_elf_section_data *d = elf_section_data(o);
      if (d != nullptr && (o->flags & SEC_RELOC) != 0 && d->rel_hashes != nullptr) {
        std::free(d->rel_hashes);
        d->rel_hashes = nullptr;
      }
    }
    if (ok) ot->linker = true;
    return ok;
  };

  // 6-7. Count relocations and find the largest buffers needed.
  // The external buffers are for inputs read through stdio; a mapped
  // input's records are swapped in where they lie.
  jorb_size_type max_contents_size = 0, max_external_reloc_size = 0, max_internal_reloc_count = 0,
                 max_sym_count = 0, max_sym_shndx_count = 0, max_external_sym_count = 0;
  // What workers could relocate ahead of the pass, at most.
  std::size_t relocated_bytes = 0;
  // The inputs the pass takes (step 16), in the order it meets them, and
  // what it does at each link order: a planned pass then reads nothing of
  // an input's later sections, whose orders it only passes.
  std::vector<jorb *> inputs;
  std::vector<pass_step> steps;  // one for each order, in the walk's order
  for (jorb *sub = info->input_jorbs; sub != nullptr; sub = sub->link_next) sub->output_has_begun = false;
  bool merged = false;
  for (asection *o = output->sections; o != nullptr; o = o->next) {
    jorb_elf_section_data *esdo = elf_section_data(o);
    o->reloc_count = 0;
    esdo->rel_count = esdo->rel_count2 = 0;
    link_orders_ahead ahead(o->link_order_head);
    for (jorb_link_order *p = o->link_order_head; p != nullptr; p = p->next) {
      ahead.step();
      steps.push_back(pass_step::other);
      unsigned int reloc_count = 0;
      if (p->type == jorb_section_reloc_link_order || p->type == jorb_symbol_reloc_link_order) {
        reloc_count = 1;
        esdo->rel_count += 1;
        o->reloc_count += 1;
        continue;
      }
      if (p->type != jorb_indirect_link_order) continue;
      asection *sec = p->u.indirect.section;
      sec->linker_mark = true;
      if ((sec->flags & SEC_MERGE) != 0) merged = true;
      if (info->relocateable || info->emitrelocations) {
        reloc_count = sec->reloc_count;
      } else if (bed->elf_backend_count_relocs != nullptr && is_elf_handle(sec->owner) && sec->reloc_count != 0) {
        Elf_Internal_Rela *relocs = elf_link_read_relocs(sec->owner, sec, nullptr, nullptr, info->keep_memory);
        if (relocs != nullptr) {
          reloc_count = (*bed->elf_backend_count_relocs)(sec, relocs);
          if (elf_section_data(sec)->relocs != relocs) std::free(relocs);
        }
      }
      // Only contents read from the file go through the buffer, and what
      // the file cannot hold sizes none: such a section is refused when
      // its turn to be read comes.
      jorb_size_type secsize = std::max(sec->_raw_size, sec->_cooked_size);
      if (secsize > max_contents_size && (sec->flags & SEC_HAS_CONTENTS) != 0 &&
          _jorb_section_size_plausible(sec->owner, sec))
        max_contents_size = secsize;
      if ((sec->flags & (SEC_HAS_CONTENTS | SEC_RELOC)) == (SEC_HAS_CONTENTS | SEC_RELOC) && sec->reloc_count != 0)
        relocated_bytes += secsize;
      jorb *sub = sec->owner;
      if (!is_elf_handle(sub)) continue;
      // An input's own records are looked at where its first section is met
      // (an input of the other class, never marked, at each).
      const bool first = !sub->output_has_begun;
      if (first && elf_elfheader(sub)->e_ident[EI_CLASS] == sz->elfclass) {
        sub->output_has_begun = true;
        inputs.push_back(sub);
        steps.back() = pass_step::input;
      } else if (!first) {
        steps.back() = pass_step::taken;
      }
      if ((sub->flags & DYNAMIC) != 0 || sub->format != jorb_object) continue;
      if ((sec->flags & SEC_RELOC) != 0) {
        // A mapped input's relocations are read where they lie.
        if (jorb_mapping_of(sub) == nullptr) {
          jorb_elf_section_data *esd = elf_section_data(sec);
          jorb_size_type ext_size =
              elf_rel_header(esd).sh_size + (esd->rel_hdr2 != nullptr ? esd->rel_hdr2->sh_size : 0);
          if (ext_size > max_external_reloc_size) max_external_reloc_size = ext_size;
        }
        if (sec->reloc_count > max_internal_reloc_count) max_internal_reloc_count = sec->reloc_count;
      }
      if (first) {
        elf_obj_tdata *st = elf_tdata(sub);
        jorb_size_type sym_count = st->bad_symtab ? st->symtab_hdr.sh_size / sz->sizeof_sym : st->symtab_hdr.sh_info;
        if (sym_count > max_sym_count) max_sym_count = sym_count;
        if (jorb_mapping_of(sub) == nullptr) {
          if (sym_count > max_external_sym_count) max_external_sym_count = sym_count;
          if (sym_count > max_sym_shndx_count && st->symtab_shndx_section != 0) max_sym_shndx_count = sym_count;
        }
      }

      if (reloc_count == 0) continue;
      o->reloc_count += reloc_count;
      jorb_elf_section_data *esd = elf_section_data(sec);
      const unsigned int out_size = o->use_rela_p ? sz->sizeof_rela : sz->sizeof_rel;
      if (esd->rel_hdr2 != nullptr) {
        JORB_ASSERT(bed->elf_backend_count_relocs == nullptr);
        const Elf_Internal_Shdr &rel_hdr = elf_rel_header(esd);
        unsigned int c1 = rel_hdr.sh_entsize != 0 ? static_cast<unsigned int>(rel_hdr.sh_size / rel_hdr.sh_entsize) : 0;
        unsigned int c2 = reloc_count > c1 ? reloc_count - c1 : 0;
        if (rel_hdr.sh_entsize == out_size) {
          esdo->rel_count += c1;
          esdo->rel_count2 += c2;
        } else {
          esdo->rel_count2 += c1;
          esdo->rel_count += c2;
        }
      } else if (elf_rel_header(esd).sh_entsize == out_size || elf_rel_header(esd).sh_entsize == 0) {
        esdo->rel_count += reloc_count;
      } else {
        esdo->rel_count2 += reloc_count;
      }
    }
    if (o->reloc_count > 0)
      o->flags |= SEC_RELOC;
    else
      o->flags &= ~SEC_RELOC;
    // The second kind of relocations needs its own header, made with the
    // others when the file is laid out (the section names do not exist
    // before).
    if (esdo->rel_count2 != 0 && esdo->rel_hdr2 == nullptr) {
      esdo->rel_hdr2 = static_cast<Elf_Internal_Shdr *>(jorb_zalloc(output, sizeof(Elf_Internal_Shdr)));
      if (esdo->rel_hdr2 == nullptr) return cleanup(false);
    }
    if ((o->flags & SEC_ALLOC) == 0 && !o->user_set_vma) o->vma = 0;
  }
  for (jorb *sub : inputs) sub->output_has_begun = false;

  // 8.
  if (!info->relocateable && merged) {
    // Found on several threads for a big table, then moved in its order.
    const std::vector<jorb_hash_entry *> in_merged = jorb_hash_collect(
        &htab->root.table,
        [](const jorb_hash_entry *e, const void *) {
          const auto *h = reinterpret_cast<const elf_link_hash_entry *>(e);
          if (h->root.type == jorb_link_hash_warning) h = reinterpret_cast<const elf_link_hash_entry *>(h->root.u.i.link);
          return is_defined_state(h->root.type) && (h->root.u.def.section->flags & SEC_MERGE) != 0 &&
                 h->root.u.def.section->sec_info_type == ELF_INFO_TYPE_MERGE;
        },
        nullptr);
    for (jorb_hash_entry *e : in_merged) elf_link_sec_merge_syms(reinterpret_cast<elf_link_hash_entry *>(e), output);
  }

  // The sections a relocatable output's group lists are its members
  // (SHF_GROUP), or a reader takes them for none and the group for empty.
  if (info->relocateable)
    for (asection *o = output->sections; o != nullptr; o = o->next)
      if ((o->flags & SEC_GROUP) != 0) mark_output_members(output, o);

  // 9. Lay out the file.
  output->symcount = info->strip == strip_all ? 0 : 1;
  JORB_ASSERT(!output->output_has_begun);
  if (!_jorb_elf_compute_section_file_positions(output, info)) return cleanup(false);
  place_header_symbol(output, htab);
  // A big output is written by a thread of its own while the link goes on
  // (not when the link is held to one thread); any other gathers its
  // writes into large ones all the same.
  (void)_jorb_write_behind_begin(output, elf_link_worker_threads != 1 &&
                                             ot->next_file_pos >= static_cast<file_ptr>(elf_link_write_behind_size) &&
                                             platform::usable_cores() > 1);

  // 10. Relocation headers.
  for (asection *o = output->sections; o != nullptr; o = o->next) {
    if ((o->flags & SEC_RELOC) == 0) continue;
    jorb_elf_section_data *esdo = elf_section_data(o);
    Elf_Internal_Shdr *rel_hdr = elf_rel_header_made(o);
    if (rel_hdr == nullptr || !elf_link_size_reloc_section(output, rel_hdr, o)) return cleanup(false);
    if (esdo->rel_hdr2 != nullptr && !elf_link_size_reloc_section(output, esdo->rel_hdr2, o)) return cleanup(false);
  }
  for (asection *o = output->sections; o != nullptr; o = o->next) {
    elf_section_data(o)->rel_count = 0;
    elf_section_data(o)->rel_count2 = 0;
  }
  _jorb_elf_assign_file_positions_for_relocs(output);

  // 11. The symbol table.
  Elf_Internal_Shdr *symtab_hdr = &ot->symtab_hdr;
  output->symcount = 0;
  symtab_hdr->sh_type = SHT_SYMTAB;
  symtab_hdr->sh_flags = 0;
  symtab_hdr->sh_addr = 0;
  symtab_hdr->sh_size = 0;
  symtab_hdr->sh_entsize = sz->sizeof_sym;
  symtab_hdr->sh_addralign = sz->file_align;
  symtab_hdr->sh_info = 0;
  file_ptr off = ot->next_file_pos;
  off = _jorb_elf_assign_file_position_for_section(symtab_hdr, off, true);

  // Every input has been added: the buffers its symbols were read into go
  // back to the heap, for the buffers below to reuse.
  std::free(htab->add_syms);
  std::free(htab->add_ext);
  htab->add_syms = nullptr;
  htab->add_ext = nullptr;
  htab->add_syms_count = htab->add_ext_size = 0;

  // 12.
  finfo.symbuf_size = info->keep_memory && max_sym_count >= 20 ? static_cast<unsigned int>(max_sym_count) : 20;
  finfo.symbuf = static_cast<jorb_byte *>(jorb_malloc(static_cast<jorb_size_type>(finfo.symbuf_size) * sz->sizeof_sym));
  if (finfo.symbuf == nullptr) return cleanup(false);
  if (elf_numsections(output) > SHN_LORESERVE) {
    finfo.shndxbuf_size = static_cast<unsigned int>(2 * max_sym_count + elf_numsections(output) + 1000);
    finfo.symshndxbuf = static_cast<std::uint32_t *>(jorb_zmalloc(finfo.shndxbuf_size * sizeof(std::uint32_t)));
    if (finfo.symshndxbuf == nullptr) return cleanup(false);
  }

  // 13. The null symbol and the section symbols.
  if (info->strip != strip_all || emit_relocs) {
    Elf_Internal_Sym elfsym{};
    elfsym.st_shndx = SHN_UNDEF;
    if (!elf_link_output_sym(&finfo, nullptr, &elfsym, &jorb_und_section)) return cleanup(false);
    for (unsigned int i = 1; i < elf_numsections(output); i = elf_next_index(i)) {
      Elf_Internal_Sym s{};
      s.st_info = ELF_ST_INFO(STB_LOCAL, STT_SECTION);
      s.st_shndx = i;
      asection *o = jorb_section_from_elf_index(output, i);
      if (o != nullptr) {
        o->target_index = static_cast<int>(jorb_get_symcount(output));
        if (!info->relocateable) s.st_value = o->vma;
      }
      if (!elf_link_output_sym(&finfo, nullptr, &s, o)) return cleanup(false);
    }
  }

  // 14. Buffers for the inputs.  The first five are filled before they are
  // read, so they are not cleared: pages no input reaches cost nothing.  The
  // relocations go into the table's buffer, which check_relocs used before.
  auto malloc_or = [](jorb_size_type n, void **p, bool zero) {
    if (n == 0) return true;
    *p = zero ? jorb_zmalloc(n) : jorb_malloc(n);
    return *p != nullptr;
  };
  if (!malloc_or(max_contents_size, reinterpret_cast<void **>(&finfo.contents), false) ||
      !malloc_or(max_external_reloc_size, &finfo.external_relocs, false) ||
      !malloc_or(max_external_sym_count * sz->sizeof_sym, &finfo.external_syms, false) ||
      !malloc_or(max_sym_count * sizeof(Elf_Internal_Sym), reinterpret_cast<void **>(&finfo.internal_syms), false) ||
      !malloc_or(max_sym_shndx_count * 4, &finfo.locsym_shndx, false) ||
      !malloc_or(max_sym_count * sizeof(long), reinterpret_cast<void **>(&finfo.indices), true) ||
      !malloc_or(max_sym_count * sizeof(asection *), reinterpret_cast<void **>(&finfo.sections), true))
    return cleanup(false);
  if (max_internal_reloc_count != 0 &&
      (finfo.internal_relocs = elf_link_reloc_buffer(
           htab, static_cast<std::size_t>(max_internal_reloc_count) * sz->int_rels_per_ext_rel)) == nullptr) {
    jorb_set_error(jorb_error_no_memory);
    return cleanup(false);
  }

  // 15. The thread-local segment.
  if (finfo.first_tls_sec != nullptr) {
    unsigned int align = 0;
    jorb_vma base = finfo.first_tls_sec->vma, end = base;
    for (asection *sec = finfo.first_tls_sec; sec != nullptr && (sec->flags & SEC_THREAD_LOCAL) != 0;
         sec = sec->next) {
      jorb_size_type size = sec->_raw_size;
      if (align < sec->alignment_power) align = sec->alignment_power;
      if (size == 0 && (sec->flags & SEC_HAS_CONTENTS) == 0)
        for (jorb_link_order *o = sec->link_order_head; o != nullptr; o = o->next)
          if (size < o->offset + o->size) size = o->offset + o->size;
      end = sec->vma + size;
    }
    htab->tls_segment = static_cast<elf_link_tls_segment *>(jorb_zalloc(output, sizeof(elf_link_tls_segment)));
    if (htab->tls_segment == nullptr) return cleanup(false);
    htab->tls_segment->start = base;
    htab->tls_segment->size = end - base;
    htab->tls_segment->align = align;
  }

  // 16. Every input, once, in the order its sections are met; workers
  // relocate ahead of the pass in the same order, or plan its inputs.
  if (elf_link_plans_may_start(&finfo, inputs.size(), relocated_bytes)) {
    finfo.plans = elf_link_plans_start(&finfo, inputs);
    if (finfo.plans != nullptr) finfo.pass_writes = elf_link_pass_writes_start();
  } else if (elf_link_prepare_may_start(&finfo, relocated_bytes))
    finfo.prepared = elf_link_prepare_start(&finfo, inputs);
  // A planned input's records are the workers' to read, not the pass's.
  // An input's later sections were written with its first: their orders
  // are passed without a look at the sections.
  {
    const std::vector<jorb *> none;
    const jorb_records_ahead ahead(finfo.plans == nullptr ? inputs : none);
    std::size_t at = 0, taken = 0;
    for (asection *o = output->sections; o != nullptr; o = o->next) {
      finfo.pass_section = o;
      for (jorb_link_order *p = o->link_order_head; p != nullptr; p = p->next) {
        // Nothing since the count has changed the orders.
        if (at == steps.size()) JORB_FAIL();
        const pass_step kind = steps[at++];
        if (kind == pass_step::taken) {
          if (!elf_link_pass_taken(&finfo, p->u.indirect.section)) return cleanup(false);
          continue;
        }
        if (kind == pass_step::input) {
          if (finfo.plans == nullptr) ahead.at(taken);
          jorb *sub = inputs[taken++];
          // The output itself is begun already.
          if (sub->output_has_begun) continue;
          if (!elf_link_input_jorb(&finfo, sub)) return cleanup(false);
          sub->output_has_begun = true;
          continue;
        }
        if (jorb_boolean ok; elf_link_pass_data_order(&finfo, o, p, &ok)) {
          if (!ok) return cleanup(false);
          continue;
        }
        if (!elf_link_pass_flush(&finfo)) return cleanup(false);
        if (p->type == jorb_section_reloc_link_order || p->type == jorb_symbol_reloc_link_order) {
          if (!elf_reloc_link_order(output, info, o, p)) return cleanup(false);
        } else if (!_jorb_default_link_order(output, info, o, p)) {
          return cleanup(false);
        }
      }
    }
    if (at != steps.size()) JORB_FAIL();
    if (!elf_link_pass_flush(&finfo)) return cleanup(false);
    elf_link_pass_writes_stop(finfo.pass_writes);
    finfo.pass_writes = nullptr;
  }
  elf_link_prepare_stop(finfo.prepared);
  finfo.prepared = nullptr;
  elf_link_plans_stop(finfo.plans);
  finfo.plans = nullptr;

  // Each group of a relocatable output keeps its signature, or a linker that
  // reads the signature's name takes every group signed by an unnamed section
  // symbol for one.  The link entry of that name signs it (and is written
  // whatever is stripped); with none, a local of the name in the group
  // section, as an assembler makes for a signature nothing defines.
  std::vector<group_signer> signers;
  if (info->relocateable)
    for (asection *o = output->sections; o != nullptr; o = o->next) {
      if (o->used_by_jorb == nullptr || elf_section_data(o)->this_hdr.sh_type != SHT_GROUP) continue;
      const char *name = output_group_signature(o);
      elf_link_hash_entry *h = elf_link_hash_lookup(htab, name, false, false, false);
      if (h != nullptr && h->root.type == jorb_link_hash_warning) h = elf_entry(h->root.u.i.link);
      if (h != nullptr && (h->root.type == jorb_link_hash_new || h->root.type == jorb_link_hash_indirect)) h = nullptr;
      if (h != nullptr) {
        if (h->indx == -1) h->indx = -2;
        signers.push_back({o, h, 0});
        continue;
      }
      Elf_Internal_Sym sym{};
      sym.st_info = ELF_ST_INFO(STB_LOCAL, STT_NOTYPE);
      sym.st_shndx = static_cast<unsigned int>(elf_section_data(o)->this_idx);
      signers.push_back({o, nullptr, static_cast<long>(jorb_get_symcount(output))});
      if (!elf_link_output_sym(&finfo, name, &sym, nullptr)) return cleanup(false);
    }

  // 17-18. Globals made local come before the globals.  The table's entries
  // are gathered in a walk's order (on several threads for a big table), so
  // the globals' pass can go through them in that order while it asks for
  // those ahead (and their names' place in the string table), which a walk
  // through the buckets cannot.  Only those forced local have anything to do
  // here.
  const unsigned int entries_before = htab->root.table.count;
  const std::vector<jorb_hash_entry *> order = jorb_hash_collect(&htab->root.table, nullptr, nullptr);
  auto entry = [&](std::size_t k) { return reinterpret_cast<elf_link_hash_entry *>(order[k]); };
  elf_outext_info eoinfo{false, true, &finfo};
  // Those forced local, picked out of the same order (on several threads
  // for a big table) rather than gathered in a second walk.
  auto is_forced = [](const jorb_hash_entry *e) {
    const auto *h = reinterpret_cast<const elf_link_hash_entry *>(e);
    if (h->root.type == jorb_link_hash_warning) {
      h = reinterpret_cast<const elf_link_hash_entry *>(h->root.u.i.link);
      if (h->root.type == jorb_link_hash_new) return false;
    }
    return (h->elf_link_hash_flags & ELF_LINK_FORCED_LOCAL) != 0;
  };
  std::vector<jorb_hash_entry *> forced;
  {
    const unsigned int parts = order.size() >= elf_link_threaded_globals_min ? elf_link_step_threads() : 1;
    std::vector<std::vector<jorb_hash_entry *>> picked(parts);
    auto bound = [&](unsigned int k) { return order.size() * k / parts; };
    elf_link_run_parts(parts, [&](unsigned int k) {
      constexpr std::size_t entry_ahead = 16;
      constexpr std::size_t fields = offsetof(elf_link_hash_entry, elf_link_hash_flags);
      const std::size_t to = bound(k + 1);
      for (std::size_t i = bound(k); i < to; i++) {
        if (i + entry_ahead < to)
          __builtin_prefetch(reinterpret_cast<const char *>(order[i + entry_ahead]) + fields);
        if (is_forced(order[i])) picked[k].push_back(order[i]);
      }
    });
    for (const auto &p : picked) forced.insert(forced.end(), p.begin(), p.end());
  }
  for (jorb_hash_entry *e : forced)
    if (!elf_link_output_extsym(reinterpret_cast<elf_link_hash_entry *>(e), &eoinfo)) break;
  if (eoinfo.failed) return cleanup(false);
  symtab_hdr->sh_info = jorb_get_symcount(output);

  // 19. Local dynamic symbols.
  if (dynamic && finfo.dynsym_sec->output_section != nullptr &&
      !jorb_is_abs_section(finfo.dynsym_sec->output_section) && finfo.dynsym_sec->contents != nullptr) {
    long last_local = 0;
    asection *dynsym = finfo.dynsym_sec;
    auto put_dynsym = [&](long index, const Elf_Internal_Sym *s) {
      jorb_size_type at = static_cast<jorb_size_type>(index) * sz->sizeof_sym;
      if (index > 0 && at + sz->sizeof_sym <= dynsym->_raw_size)
        sz->swap_symbol_out(output, s, dynsym->contents + at, nullptr);
    };
    if (info->shared) {
      for (asection *s = output->sections; s != nullptr; s = s->next) {
        int indx = elf_section_data(s)->this_idx;
        JORB_ASSERT(indx > 0);
        Elf_Internal_Sym sym{};
        sym.st_info = ELF_ST_INFO(STB_LOCAL, STT_SECTION);
        sym.st_shndx = static_cast<unsigned int>(indx);
        sym.st_value = s->vma;
        if ((s->flags & SEC_EXCLUDE) == 0) put_dynsym(elf_section_data(s)->dynindx, &sym);
        ++last_local;
      }
    }
    for (elf_link_local_dynamic_entry *e = htab->dynlocal; e != nullptr; e = e->next) {
      Elf_Internal_Sym sym = e->isym;
      if (sym.st_shndx > SHN_UNDEF && (sym.st_shndx < SHN_LORESERVE || sym.st_shndx > SHN_HIRESERVE)) {
        asection *s = jorb_section_from_elf_index(e->input_jorb, sym.st_shndx);
        if (s != nullptr && s->output_section != nullptr) {
          sym.st_shndx = static_cast<unsigned int>(elf_section_data(s->output_section)->this_idx);
          sym.st_value += s->output_section->vma + s->output_offset;
        }
      }
      put_dynsym(e->dynindx, &sym);
      if (last_local < e->dynindx) last_local = e->dynindx;
    }
    elf_section_data(finfo.dynsym_sec->output_section)->this_hdr.sh_info = static_cast<std::uint32_t>(last_local + 1);
  }

  // 20-22.
  eoinfo.failed = false;
  eoinfo.localsyms = false;
  globals_out parallel = globals_out::not_taken;
  if (htab->root.table.count == entries_before && order.size() == entries_before) {
    htab->root.table.traversing++;
    parallel = output_globals_on_threads(&finfo, &eoinfo, order);
    htab->root.table.traversing--;
  }
  if (parallel != globals_out::not_taken) {
    // Written, or failed with its reason said.
  } else if (htab->root.table.count != entries_before || order.size() != entries_before) {
    elf_link_hash_traverse(htab, elf_link_output_extsym, &eoinfo);
  } else {
    jorb_hash_table *names = &finfo.symstrtab->table;
    const std::size_t n = order.size();
    constexpr std::size_t entry_ahead = 16, bucket_ahead = 10, chain_ahead = 6, name_ahead = 3;
    constexpr std::size_t fields = offsetof(elf_link_hash_entry, size);
    htab->root.table.traversing++;  // as in a walk: the table does not grow meanwhile
    for (std::size_t k = 0; k < n; k++) {
      if (k + entry_ahead < n) {
        __builtin_prefetch(order[k + entry_ahead]);
        __builtin_prefetch(reinterpret_cast<const char *>(order[k + entry_ahead]) + fields);
      }
      if (k + chain_ahead < n) {
        __builtin_prefetch(order[k + chain_ahead]->string);
        prefetch_defining_section(order[k + chain_ahead]);
      }
      if (k + bucket_ahead < n) jorb_hash_prefetch(names, order[k + bucket_ahead]->hash, 0);
      if (k + chain_ahead < n) jorb_hash_prefetch(names, order[k + chain_ahead]->hash, 1);
      if (k + name_ahead < n) jorb_hash_prefetch(names, order[k + name_ahead]->hash, 2);
      if (!elf_link_output_extsym(entry(k), &eoinfo)) break;
    }
    htab->root.table.traversing--;
  }
  if (eoinfo.failed) return cleanup(false);
  if (bed->elf_backend_output_arch_syms != nullptr &&
      !(*bed->elf_backend_output_arch_syms)(output, info, &finfo,
                                            reinterpret_cast<elf_output_symbol_fn>(elf_link_output_sym)))
    return cleanup(false);
  if (!elf_link_flush_output_syms(&finfo)) return cleanup(false);

  // 23. The extended section indices.
  off = elf_advance(symtab_hdr->sh_offset, symtab_hdr->sh_size);
  Elf_Internal_Shdr *shndx_hdr = ot->symtab_shndx_hdr;
  if (shndx_hdr != nullptr && shndx_hdr->sh_name != 0 && finfo.symshndxbuf != nullptr) {
    shndx_hdr->sh_type = SHT_SYMTAB_SHNDX;
    shndx_hdr->sh_entsize = 4;
    shndx_hdr->sh_addralign = 4;
    shndx_hdr->sh_size = static_cast<jorb_size_type>(jorb_get_symcount(output)) * 4;
    off = _jorb_elf_assign_file_position_for_section(shndx_hdr, off, true);
    if (jorb_seek(output, shndx_hdr->sh_offset, SEEK_SET) != 0 ||
        jorb_bwrite(finfo.symshndxbuf, shndx_hdr->sh_size, output) != shndx_hdr->sh_size)
      return cleanup(false);
  }

  // 24. The string table.
  Elf_Internal_Shdr *strtab_hdr = &ot->strtab_hdr;
  strtab_hdr->sh_type = SHT_STRTAB;
  strtab_hdr->sh_flags = 0;
  strtab_hdr->sh_addr = 0;
  strtab_hdr->sh_size = _jorb_stringtab_size(finfo.symstrtab);
  strtab_hdr->sh_entsize = 0;
  strtab_hdr->sh_link = 0;
  strtab_hdr->sh_info = 0;
  strtab_hdr->sh_addralign = 1;
  off = _jorb_elf_assign_file_position_for_section(strtab_hdr, off, true);
  ot->next_file_pos = off;
  if (jorb_get_symcount(output) > 0 &&
      (jorb_seek(output, strtab_hdr->sh_offset, SEEK_SET) != 0 || !_jorb_stringtab_emit(output, finfo.symstrtab)))
    return cleanup(false);

  // 25. Global symbol indices of the kept relocations.
  for (asection *o = output->sections; o != nullptr; o = o->next) {
    if ((o->flags & SEC_RELOC) == 0) continue;
    jorb_elf_section_data *esdo = elf_section_data(o);
    if (esdo->rel_hdr != nullptr) elf_link_adjust_relocs(output, esdo->rel_hdr, esdo->rel_count, esdo->rel_hashes);
    if (esdo->rel_hdr2 != nullptr)
      elf_link_adjust_relocs(output, esdo->rel_hdr2, esdo->rel_count2, esdo->rel_hashes + esdo->rel_count);
    o->reloc_count = 0;
  }

  // 26-28.
  std::size_t relativecount = 0;
  asection *reldyn = nullptr;
  if (dynamic && info->combreloc && dynobj != nullptr) relativecount = elf_link_sort_relocs(output, info, &reldyn);
  if (dynamic && !fix_dynamic(output, info, relativecount, reldyn)) return cleanup(false);
  if (dynobj != nullptr) {
    if (bed->elf_backend_finish_dynamic_sections != nullptr &&
        !(*bed->elf_backend_finish_dynamic_sections)(output, info))
      return cleanup(false);
    for (asection *o = dynobj->sections; o != nullptr; o = o->next) {
      if ((o->flags & SEC_HAS_CONTENTS) == 0 || o->_raw_size == 0 || o->output_section == nullptr ||
          jorb_is_abs_section(o->output_section) || (o->flags & SEC_LINKER_CREATED) == 0)
        continue;
      if ((o->output_section->flags & SEC_EXCLUDE) != 0) continue;
      if (elf_section_data(o->output_section)->this_hdr.sh_type == SHT_STRTAB && std::strcmp(o->name, ".dynstr") == 0) {
        if (jorb_seek(output, o->output_section->filepos, SEEK_SET) != 0 || !_jorb_elf_strtab_emit(output, htab->dynstr))
          return cleanup(false);
        continue;
      }
      if (o->contents == nullptr) continue;
      if (!jorb_set_section_contents(output, o->output_section, o->contents, static_cast<file_ptr>(o->output_offset),
                                     o->_raw_size))
        return cleanup(false);
    }
  }

  // 29. Group sections of a relocatable output.
  if (info->relocateable) {
    for (const group_signer &g : signers) {
      const long index = g.h != nullptr ? g.h->indx : g.index;
      if (index <= 0) continue;  // stripped after all: the section symbol signs it
      asymbol *id = jorb_make_empty_symbol(output);
      if (id == nullptr) return cleanup(false);
      id->name = output_group_signature(g.group);
      id->section = g.group;
      id->udata.i = index;
      elf_group_id(g.group) = id;
    }
    jorb_boolean failed = false;
    for (asection *s = output->sections; s != nullptr; s = s->next) jorb_elf_set_group_contents(output, s, &failed);
    if (failed) return cleanup(false);
  }

  // 30.
  if (htab->stab_info != nullptr && !_jorb_write_stab_strings(output, &htab->stab_info)) return cleanup(false);
  if (info->eh_frame_hdr && !_jorb_elf_write_section_eh_frame_hdr(output, info)) return cleanup(false);
  return cleanup(true);
}

jorb_boolean jorb_elf32_jorb_final_link(jorb *o, jorb_link_info *i) { return elf_final_link(o, i); }
jorb_boolean jorb_elf64_jorb_final_link(jorb *o, jorb_link_info *i) { return elf_final_link(o, i); }
