// The dynamic-linking sections of an ELF link: making them when the first
// shared object comes in or a shared output begins, appending ".dynamic"
// entries, and sizing everything once all inputs are in: the entries in
// their fixed order, exported symbols, the back end's decisions per dynamic
// symbol, the numbering, the hash bucket count and the dynamic strings.
#include "jorb/elf/elf-link.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// No SEC_READONLY here: ".dynamic" is made with these flags alone, while the other sections made
// in this file add the read-only flag to them.
constexpr flagword dyn_flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED;

// ALIGN is a power of two, so 3 asks for 8-byte alignment. Null means that either the section or
// its flags could not be set, and the callers give up the whole creation then.
asection *make(jorb *ajorb, const char *name, flagword flags, unsigned int align) {
  asection *s = jorb_make_section(ajorb, name);
  if (s == nullptr || !jorb_set_section_flags(ajorb, s, flags)) return nullptr;
  s->alignment_power = align;
  return s;
}

// Zero ends the table, and the search in compute_bucket_count looks one element ahead for it, so
// it has to stay last.
const unsigned long elf_buckets[] = {1,   3,    17,   37,   67,   97,    131,   197, 263,
                                     521, 1031, 2053, 4099, 8209, 16411, 32771, 0};

// Picks the number of hash buckets from the dynamic symbols. It reads the symbol count and dynindx
// from the hash table, so the dynamic symbols must have their final numbering before the call. As
// a side effect it stores each dynamic symbol's hash value in its entry.
jorb_size_type compute_bucket_count(jorb_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  const jorb_size_type dynsymcount = htab->dynsymcount;
  std::vector<std::uint32_t> hashcodes;
  hashcodes.reserve(static_cast<std::size_t>(dynsymcount));
  elf_link_hash_traverse(
      htab,
      [](elf_link_hash_entry *h, void *data) -> jorb_boolean {
        // A warning entry only wraps the real symbol, whose dynindx and name are the ones that
        // count.
        if (h->root.type == jorb_link_hash_warning) h = elf_entry(h->root.u.i.link);
        // An index of -1 marks a symbol that is not in the dynamic table, so it gets no hash.
        if (h->dynindx == -1) return true;
        const char *name = h->root.root.string;
        // The version suffix is cut off before hashing, because a lookup by the dynamic linker
        // hashes the bare name: "foo@@V2" must land in the same bucket as "foo".
        const char *p = std::strchr(name, '@');
        std::uint32_t code;
        if (p == nullptr) {
          code = static_cast<std::uint32_t>(jorb_elf_hash(name));
        } else {
          std::string shortname(name, static_cast<std::size_t>(p - name));
          code = static_cast<std::uint32_t>(jorb_elf_hash(shortname.c_str()));
        }
        h->elf_hash_value = code;
        static_cast<std::vector<std::uint32_t> *>(data)->push_back(code);
        return true;
      },
      &hashcodes);

  // Without optimization the largest table entry not above the symbol count is taken. With 100
  // symbols the loop stops at 97, since 100 is below the next entry, 131; with 2 symbols it stops
  // at 1.
  if (!info->optimize) {
    jorb_size_type best = elf_buckets[0];
    for (std::size_t i = 0; elf_buckets[i] != 0; i++) {
      best = elf_buckets[i];
      if (elf_buckets[i + 1] == 0 || dynsymcount < elf_buckets[i + 1]) break;
    }
    return best;
  }

  const std::uint64_t n = hashcodes.size();
  const std::uint64_t w = get_elf_backend_data(htab->dynobj)->s->arch_size / 8;
  // The search tries each size from a quarter of the symbol count up to just below twice that
  // count. For 40 symbols these are the sizes 10 to 79, and every try walks over all hash codes,
  // so the time grows roughly with the square of the count.
  std::uint64_t minsize = n / 4;
  if (minsize == 0) minsize = 1;
  std::uint64_t best_size = 2 * n;
  std::uint64_t best_chlen = ~std::uint64_t{0};
  std::vector<std::uint64_t> counts;
  for (std::uint64_t i = minsize; i < 2 * n; ++i) {
    counts.assign(static_cast<std::size_t>(i), 0);
    for (std::uint32_t c : hashcodes) ++counts[c % i];
    // The cost starts with a fixed part for the two header words and the chain, then adds the
    // square of each bucket's length. Four symbols sharing one bucket add 16, while four symbols
    // in separate buckets add 4, so even spreading wins.
    std::uint64_t max = (2 + n) * w;
    for (std::uint64_t c : counts) max += c * c;
    // Tables that spread over more 4096-byte blocks are penalized. With 8-byte words a block holds
    // 512 buckets, so 600 buckets give f = 2 and a cost four times as high.
    std::uint64_t f = i / (4096 / w) + 1;
    max *= f * f;
    // The strict comparison keeps the smallest of several sizes that cost the same.
    if (max < best_chlen) {
      best_chlen = max;
      best_size = i;
    }
  }
  return static_cast<jorb_size_type>(best_size);
}

// Rewrites every dynamic-string reference to its final offset.
bool elf_finalize_dynstr(jorb *output, jorb_link_info *info) {
  elf_link_hash_table *htab = elf_hash_table(info);
  elf_strtab_hash *dynstr = htab->dynstr;
  jorb *dynobj = htab->dynobj;
  // Until this call a string is known by its index in the table. Size and offsets are asked for
  // only afterwards, so no string may be added from here on.
  _jorb_elf_strtab_finalize(dynstr);
  jorb_size_type size = _jorb_elf_strtab_size(dynstr);
  const elf_size_info *sz = get_elf_backend_data(dynobj)->s;

  asection *sdyn = jorb_get_section_by_name(dynobj, ".dynamic");
  JORB_ASSERT(sdyn != nullptr);
  if (sdyn != nullptr && sdyn->contents != nullptr) {
    // Entries are read, changed and written back in place, using the back end's entry size and
    // byte order. A trailing piece smaller than an entry is not touched.
    for (jorb_size_type off = 0; off + sz->sizeof_dyn <= sdyn->_raw_size; off += sz->sizeof_dyn) {
      Elf_Internal_Dyn dyn;
      sz->swap_dyn_in(dynobj, sdyn->contents + off, &dyn);
      switch (dyn.d_tag) {
        case DT_STRSZ:
          // The size stored when the entry was added was provisional, since more strings could
          // still come in after it.
          dyn.d_un = size;
          break;
        case DT_NEEDED:
        case DT_SONAME:
        case DT_RPATH:
        case DT_RUNPATH:
        case DT_FILTER:
        case DT_AUXILIARY:
          // For these tags the value was the string's index; here it becomes the offset within
          // ".dynstr". Running this twice would treat an offset as an index, so the function must
          // run once per link.
          dyn.d_un = _jorb_elf_strtab_offset(dynstr, dyn.d_un);
          break;
        default:
          // This continues the loop, not the switch, so other tags skip the write-back and keep
          // their bytes.
          continue;
      }
      sz->swap_dyn_out(dynobj, &dyn, sdyn->contents + off);
    }
  }

  // Local symbols that were put into the dynamic table are kept in a list of their own, which the
  // hash table walk below does not reach.
  for (elf_link_local_dynamic_entry *e = htab->dynlocal; e != nullptr; e = e->next)
    e->isym.st_name = static_cast<std::uint32_t>(_jorb_elf_strtab_offset(dynstr, e->isym.st_name));

  elf_link_hash_traverse(
      htab,
      [](elf_link_hash_entry *h, void *data) -> jorb_boolean {
        if (h->root.type == jorb_link_hash_warning) h = elf_entry(h->root.u.i.link);
        // Symbols outside the dynamic table have no name in ".dynstr", so their dynstr_index must
        // not be looked up.
        if (h->dynindx != -1)
          h->dynstr_index = static_cast<std::uint32_t>(
              _jorb_elf_strtab_offset(static_cast<elf_strtab_hash *>(data), h->dynstr_index));
        return true;
      },
      dynstr);

  elf_obj_tdata *ot = elf_tdata(output);
  if (ot->cverdefs != 0) {
    asection *s = jorb_get_section_by_name(dynobj, ".gnu.version_d");
    if (s != nullptr && s->contents != nullptr) {
      jorb_byte *p = s->contents, *end = s->contents + s->_raw_size;
      // 20 is the size of a version definition record and 8 that of its auxiliary record. The
      // names are in the auxiliary records, so the definition itself is read but not written back.
      while (p + 20 <= end) {
        Elf_Internal_Verdef def;
        _jorb_elf_swap_verdef_in(output, p, &def);
        jorb_byte *ap = p + def.vd_aux;
        for (unsigned int i = 0; i < def.vd_cnt && ap + 8 <= end; i++) {
          Elf_Internal_Verdaux aux;
          _jorb_elf_swap_verdaux_in(output, ap, &aux);
          aux.vda_name = static_cast<std::uint32_t>(_jorb_elf_strtab_offset(dynstr, aux.vda_name));
          _jorb_elf_swap_verdaux_out(output, &aux, ap);
          ap += aux.vda_next;
          if (aux.vda_next == 0) break;
        }
        // A zero link ends the chain. Links are byte distances from the current record, not from
        // the section start.
        if (def.vd_next == 0) break;
        p += def.vd_next;
      }
    }
  }
  if (ot->cverrefs != 0) {
    asection *s = jorb_get_section_by_name(dynobj, ".gnu.version_r");
    if (s != nullptr && s->contents != nullptr) {
      jorb_byte *p = s->contents, *end = s->contents + s->_raw_size;
      // Both the need record and its auxiliary record take 16 bytes. Unlike a definition, a need
      // record names a file itself, so it is written back too.
      while (p + 16 <= end) {
        Elf_Internal_Verneed need;
        _jorb_elf_swap_verneed_in(output, p, &need);
        need.vn_file = static_cast<std::uint32_t>(_jorb_elf_strtab_offset(dynstr, need.vn_file));
        _jorb_elf_swap_verneed_out(output, &need, p);
        jorb_byte *ap = p + need.vn_aux;
        for (unsigned int i = 0; i < need.vn_cnt && ap + 16 <= end; i++) {
          Elf_Internal_Vernaux aux;
          _jorb_elf_swap_vernaux_in(output, ap, &aux);
          aux.vna_name = static_cast<std::uint32_t>(_jorb_elf_strtab_offset(dynstr, aux.vna_name));
          _jorb_elf_swap_vernaux_out(output, &aux, ap);
          if (aux.vna_next == 0) break;
          ap += aux.vna_next;
        }
        if (need.vn_next == 0) break;
        p += need.vn_next;
      }
    }
  }
  asection *sdynstr = jorb_get_section_by_name(dynobj, ".dynstr");
  // Only the size is settled here, with both size fields set alike; the string bytes are not
  // stored in the section at this point.
  if (sdynstr != nullptr) sdynstr->_raw_size = sdynstr->_cooked_size = size;
  return true;
}

// H. Exporting with export_dynamic.
jorb_boolean elf_export_symbol(elf_link_hash_entry *h, void *data) {
  auto *eif = static_cast<elf_info_failed *>(data);
  if (h->root.type == jorb_link_hash_indirect) return true;
  if (h->root.type == jorb_link_hash_warning) h = elf_entry(h->root.u.i.link);
  // A symbol that already has an index needs nothing more, and one known only from shared objects
  // is not exported by this output.
  if (h->dynindx != -1 ||
      (h->elf_link_hash_flags & (ELF_LINK_HASH_DEF_REGULAR | ELF_LINK_HASH_REF_REGULAR)) == 0)
    return true;
  // With no version script everything that got this far is exported. With one, the version nodes
  // are tried in order and the first match decides, with globals tested before locals inside a
  // node. A name matching global "f*" and local "*" of the same node is exported; a name that
  // matches nothing is not.
  bool do_export = eif->verdefs == nullptr;
  for (jorb_elf_version_tree *t = eif->verdefs; t != nullptr && !do_export; t = t->next) {
    bool decided = false;
    for (jorb_elf_version_expr *d = t->globals; d != nullptr; d = d->next)
      if (d->match != nullptr && (*d->match)(d, h->root.root.string)) {
        do_export = true;
        decided = true;
        break;
      }
    if (decided) break;
    bool local = false;
    for (jorb_elf_version_expr *d = t->locals; d != nullptr; d = d->next)
      if (d->match != nullptr && (*d->match)(d, h->root.root.string)) {
        local = true;
        break;
      }
    if (local) break;
  }
  if (do_export && !_jorb_elf_link_record_dynamic_symbol(eif->info, h)) {
    eif->failed = true;
    return false;
  }
  return true;
}

// G. The back end decides how each dynamic symbol is reached.
jorb_boolean elf_adjust_dynamic_symbol(elf_link_hash_entry *h, void *data) {
  auto *eif = static_cast<elf_info_failed *>(data);
  if (!is_elf_hash_table(eif->info)) return false;
  elf_link_hash_table *htab = elf_hash_table(eif->info);
  if (h->root.type == jorb_link_hash_warning) {
    // The warning entry gets no PLT or GOT slot of its own; the work goes on with the symbol it
    // wraps.
    h->plt = htab->init_offset;
    h->got = htab->init_offset;
    h = elf_entry(h->root.u.i.link);
  }
  if (h->root.type == jorb_link_hash_indirect) return true;
  if (!elf_fix_symbol_flags(h, eif)) return false;
  // The flags are copied only after elf_fix_symbol_flags, which may change them.
  const std::uint16_t f = h->elf_link_hash_flags;
  // The back end is not asked when no PLT entry is needed and the symbol is defined by a regular
  // object, is not defined by a shared one, or is not referred to by regular code. In the last
  // case a weak alias still goes on if its real definition is in the dynamic table.
  if ((f & ELF_LINK_HASH_NEEDS_PLT) == 0 &&
      ((f & ELF_LINK_HASH_DEF_REGULAR) != 0 || (f & ELF_LINK_HASH_DEF_DYNAMIC) == 0 ||
       ((f & ELF_LINK_HASH_REF_REGULAR) == 0 && (h->weakdef == nullptr || h->weakdef->dynindx == -1)))) {
    h->plt = htab->init_offset;
    return true;
  }
  // This test stands after the filter, and the filter does not set the flag. A real definition
  // that was passed over for want of a regular reference can therefore still be adjusted later,
  // when its weak alias is reached.
  if ((f & ELF_LINK_HASH_DYNAMIC_ADJUSTED) != 0) return true;
  h->elf_link_hash_flags |= ELF_LINK_HASH_DYNAMIC_ADJUSTED;
  // The alias counts as a regular reference to the real definition; without that flag the filter
  // above could pass it over. The real symbol goes first, so its result is settled when the back
  // end gets the alias.
  if (h->weakdef != nullptr) {
    h->weakdef->elf_link_hash_flags |= ELF_LINK_HASH_REF_REGULAR;
    if (!elf_adjust_dynamic_symbol(h->weakdef, eif)) return false;
  }
  // A missing type and size only brings a warning, and the back end is still asked.
  if (h->size == 0 && h->type == STT_NOTYPE && (h->elf_link_hash_flags & ELF_LINK_HASH_NEEDS_PLT) == 0)
    (*_jorb_error_handler)(JORB_TEXT("warning: type and size of dynamic symbol `%s' are not defined"),
                           h->root.root.string);
  const elf_backend_data *bed = get_elf_backend_data(htab->dynobj);
  if (bed->elf_backend_adjust_dynamic_symbol != nullptr &&
      !(*bed->elf_backend_adjust_dynamic_symbol)(eif->info, h)) {
    eif->failed = true;
    return false;
  }
  return true;
}

}  // namespace

// F. Symbol flags before dynamic decisions.
jorb_boolean elf_fix_symbol_flags(elf_link_hash_entry *h, elf_info_failed *eif) {
  if ((h->elf_link_hash_flags & ELF_LINK_NON_ELF) != 0) {
    elf_link_hash_entry *f = h;
    while (f->root.type == jorb_link_hash_indirect) f = elf_entry(f->root.u.i.link);
    // If the symbol is still undefined, or its definition lies in an ELF file, the non-ELF input
    // can only have referred to it. Otherwise the definition is taken to be the non-ELF one and
    // counts as regular.
    if (f->root.type != jorb_link_hash_defined && f->root.type != jorb_link_hash_defweak) {
      h->elf_link_hash_flags |= ELF_LINK_HASH_REF_REGULAR | ELF_LINK_HASH_REF_REGULAR_NONWEAK;
    } else {
      jorb *owner = f->root.u.def.section->owner;
      if (owner != nullptr && owner->xvec->flavour == jorb_target_elf_flavour)
        h->elf_link_hash_flags |= ELF_LINK_HASH_REF_REGULAR | ELF_LINK_HASH_REF_REGULAR_NONWEAK;
      else
        h->elf_link_hash_flags |= ELF_LINK_HASH_DEF_REGULAR;
    }
    // A symbol that a shared object also defines or refers to must be visible at run time, so it
    // gets its dynamic index now if it has none.
    if (h->dynindx == -1 &&
        (h->elf_link_hash_flags & (ELF_LINK_HASH_DEF_DYNAMIC | ELF_LINK_HASH_REF_DYNAMIC)) != 0 &&
        !_jorb_elf_link_record_dynamic_symbol(eif->info, h)) {
      eif->failed = true;
      return false;
    }
  } else if ((h->root.type == jorb_link_hash_defined || h->root.type == jorb_link_hash_defweak) &&
             (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) == 0) {
    asection *sec = h->root.u.def.section;
    if (sec->owner != nullptr) {
      if (sec->owner->xvec->flavour != jorb_target_elf_flavour) h->elf_link_hash_flags |= ELF_LINK_HASH_DEF_REGULAR;
    } else if (jorb_is_abs_section(sec) && (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) == 0) {
      h->elf_link_hash_flags |= ELF_LINK_HASH_DEF_REGULAR;
    }
  }

  // Catches a symbol that ended up defined although neither definition flag was set, which happens
  // to a common symbol once it is given space. A section owned by a shared object is excluded,
  // since that definition is not part of the output.
  if (h->root.type == jorb_link_hash_defined &&
      (h->elf_link_hash_flags & ELF_LINK_HASH_REF_REGULAR) != 0 &&
      (h->elf_link_hash_flags & (ELF_LINK_HASH_DEF_REGULAR | ELF_LINK_HASH_DEF_DYNAMIC)) == 0 &&
      (h->root.u.def.section->owner == nullptr || (h->root.u.def.section->owner->flags & DYNAMIC) == 0))
    h->elf_link_hash_flags |= ELF_LINK_HASH_DEF_REGULAR;

  jorb_link_info *info = eif->info;
  const unsigned int vis = ELF_ST_VISIBILITY(h->other);
  // In a shared output a call to such a symbol goes straight to the local definition, so the PLT
  // need is dropped. The last argument is true only for internal or hidden visibility; with
  // symbolic binding alone it is false.
  if ((h->elf_link_hash_flags & ELF_LINK_HASH_NEEDS_PLT) != 0 && info->shared && is_elf_hash_table(info) &&
      (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) != 0 &&
      (info->symbolic || vis == STV_INTERNAL || vis == STV_HIDDEN)) {
    const elf_backend_data *bed = get_elf_backend_data(elf_hash_table(info)->dynobj);
    elf_hide_symbol(bed, info, h, vis == STV_INTERNAL || vis == STV_HIDDEN);
  }

  if (h->weakdef != nullptr) {
    elf_link_hash_entry *w = h;
    while (w->root.type == jorb_link_hash_indirect) w = elf_entry(w->root.u.i.link);
    JORB_ASSERT(w->root.type == jorb_link_hash_defined || w->root.type == jorb_link_hash_defweak);
    JORB_ASSERT(h->weakdef->root.type == jorb_link_hash_defined || h->weakdef->root.type == jorb_link_hash_defweak);
    JORB_ASSERT((h->weakdef->elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) != 0);
    // When a regular object defines the real symbol, the pairing with the alias in the shared
    // object has no meaning any more and is cut. Otherwise the alias's state is passed on to the
    // real symbol.
    if ((h->weakdef->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) != 0) {
      h->weakdef = nullptr;
    } else {
      const elf_backend_data *bed = get_elf_backend_data(elf_hash_table(info)->dynobj);
      elf_copy_indirect(bed, info, h->weakdef, h);
    }
  }
  return true;
}

// Makes the dynamic sections once per link; later calls return at the flag test. The flag is set
// only at the very end, after the back end has added its own sections, so it stands for a complete
// set.
jorb_boolean elf_link_create_dynamic_sections(jorb *ajorb, jorb_link_info *info) {
  if (!is_elf_hash_table(info)) return false;
  elf_link_hash_table *htab = elf_hash_table(info);
  if (htab->dynamic_sections_created) return true;
  // The first handle to arrive here becomes the owner of the linker-made sections, and the
  // argument is replaced by it, so all of them end up in a single handle.
  if (htab->dynobj == nullptr) htab->dynobj = ajorb;
  ajorb = htab->dynobj;
  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  // These are exponents: 8-byte alignment for 64-bit output and 4-byte for 32-bit.
  const unsigned int file_align = bed->s->arch_size == 64 ? 3 : 2;
  const flagword ro = dyn_flags | SEC_READONLY;

  // Only an executable names a program interpreter, and the sizing step relies on this section
  // being there for non-shared output.
  if (!info->shared && make(ajorb, ".interp", ro, 0) == nullptr) return false;
  if (!info->traditional_format && info->hash->creator->flavour == jorb_target_elf_flavour) {
    asection *s = make(ajorb, ".eh_frame_hdr", ro, 2);
    if (s == nullptr) return false;
    htab->eh_info.hdr_sec = s;
  }
  if (make(ajorb, ".gnu.version_d", ro, file_align) == nullptr) return false;
  // This table holds one 16-bit number per dynamic symbol, hence the 2-byte alignment in both
  // classes.
  if (make(ajorb, ".gnu.version", ro, 1) == nullptr) return false;
  if (make(ajorb, ".gnu.version_r", ro, file_align) == nullptr) return false;
  if (make(ajorb, ".dynsym", ro, file_align) == nullptr) return false;
  if (make(ajorb, ".dynstr", ro, 0) == nullptr) return false;
  // The string table may exist already, and replacing it would invalidate the indexes handed out
  // so far.
  if (htab->dynstr == nullptr) {
    htab->dynstr = _jorb_elf_strtab_init();
    if (htab->dynstr == nullptr) return false;
  }
  asection *s = make(ajorb, ".dynamic", dyn_flags, file_align);
  if (s == nullptr) return false;

  jorb_link_hash_entry *bh = nullptr;
  // "_DYNAMIC" is defined at offset 0 of ".dynamic". It is then marked as a regular definition by
  // hand, and a shared output also puts it into the dynamic symbol table.
  if (!_jorb_generic_link_add_one_symbol(info, ajorb, "_DYNAMIC", SYM_GLOBAL, s, 0, nullptr, false, bed->collect, &bh))
    return false;
  elf_link_hash_entry *h = elf_entry(bh);
  h->elf_link_hash_flags |= ELF_LINK_HASH_DEF_REGULAR;
  h->type = STT_OBJECT;
  if (info->shared && !_jorb_elf_link_record_dynamic_symbol(info, h)) return false;

  s = make(ajorb, ".hash", ro, file_align);
  if (s == nullptr) return false;
  // The sizing step reads the hash word size back from this field, so it must be set before then.
  elf_section_data(s)->this_hdr.sh_entsize = bed->s->sizeof_hash_entry;

  if (bed->elf_backend_create_dynamic_sections != nullptr &&
      !(*bed->elf_backend_create_dynamic_sections)(ajorb, info))
    return false;
  htab->dynamic_sections_created = true;
  return true;
}

namespace {

// Room in ".dynamic" for COUNT more entries, which are appended (zeros, so
// many DT_NULLs); the place of the first of them, or NULL.  The entries
// live in the handle's memory, in a block that doubles when full (the
// section's contents may also have been set elsewhere).  A size past the
// output's address space is refused before anything is allocated.
jorb_byte *grow_dynamic(jorb_link_info *info, std::uint64_t count) {
  if (!is_elf_hash_table(info)) return nullptr;
  elf_link_hash_table *htab = elf_hash_table(info);
  jorb *dynobj = htab->dynobj;
  asection *s = dynobj != nullptr ? jorb_get_section_by_name(dynobj, ".dynamic") : nullptr;
  JORB_ASSERT(s != nullptr);
  if (s == nullptr) return nullptr;
  const elf_size_info *sz = get_elf_backend_data(dynobj)->s;
  // Both the multiplication and the addition are checked, so a huge count cannot wrap round to a
  // small size. For output of 32-bit addresses, a section larger than 4 GiB is refused as well.
  auto bytes = jorb_checked_mul<jorb_size_type>(count, sz->sizeof_dyn);
  auto newsize = bytes ? jorb_checked_add<jorb_size_type>(s->_raw_size, *bytes) : std::nullopt;
  const unsigned int bits = jorb_arch_bits_per_address(dynobj);
  if (!newsize || (bits != 0 && bits < 64 && std::uint64_t{*newsize} > (std::uint64_t{1} << bits))) {
    (*_jorb_error_handler)(JORB_TEXT("%llu dynamic tags do not fit in the address space"),
                           static_cast<unsigned long long>(count + s->_raw_size / sz->sizeof_dyn));
    jorb_set_error(jorb_error_bad_value);
    return nullptr;
  }
  // If the contents are not the block allocated here, its room says nothing about them, so they
  // are copied into a new block. With 16-byte entries added one at a time, the room grows from 16
  // to 32 to 64 bytes.
  if (s->contents != htab->dynamic_block || *newsize > htab->dynamic_room) {
    jorb_size_type room = std::max<jorb_size_type>(*newsize, 2 * htab->dynamic_room);
    auto *block = static_cast<jorb_byte *>(jorb_alloc(dynobj, room));
    if (block == nullptr) return nullptr;
    if (s->_raw_size != 0) std::memcpy(block, s->contents, s->_raw_size);
    htab->dynamic_block = block;
    htab->dynamic_room = room;
    s->contents = block;
  }
  // The returned pointer is good only until the next growth, which may move the entries to another
  // block.
  jorb_byte *at = s->contents + s->_raw_size;
  std::memset(at, 0, *bytes);
  s->_raw_size = *newsize;
  return at;
}

}  // namespace

// Appends one entry in the output's format. For the tags that name a string, the value passed in
// is the string table index, which elf_finalize_dynstr later turns into an offset.
jorb_boolean elf_add_dynamic_entry(jorb_link_info *info, jorb_vma tag, jorb_vma val) {
  jorb_byte *at = grow_dynamic(info, 1);
  if (at == nullptr) return false;
  jorb *dynobj = elf_hash_table(info)->dynobj;
  Elf_Internal_Dyn dyn{tag, val};
  get_elf_backend_data(dynobj)->s->swap_dyn_out(dynobj, &dyn, at);
  return true;
}

namespace {
// Settles the size and the first contents of the dynamic sections. The order matters throughout:
// exports, versions, back-end decisions, numbering, bucket count, strings. Entries whose values
// depend on addresses are added as zeros, because only their number matters for the size.
jorb_boolean elf_size_dynamic_sections(jorb *output, const char *soname, const char *rpath, const char *filter_shlib,
                                       const char *const *auxiliary_filters, jorb_link_info *info,
                                       asection **sinterpptr, jorb_elf_version_tree *verdefs) {
  *sinterpptr = nullptr;
  if (info->hash->creator->flavour != jorb_target_elf_flavour || !is_elf_hash_table(info)) return true;
  elf_link_hash_table *htab = elf_hash_table(info);
  const elf_backend_data *bed = get_elf_backend_data(output);
  // The starting count is replaced by the starting offset, the value that
  // elf_adjust_dynamic_symbol also uses to reset plt and got.
  htab->init_refcount = htab->init_offset;

  // This hook is called before the test for a dynamic object, so it also runs in a plain static
  // link.
  if (bed->elf_backend_always_size_sections != nullptr && !(*bed->elf_backend_always_size_sections)(output, info))
    return false;
  jorb *dynobj = htab->dynobj;
  if (dynobj == nullptr) return true;
  if (!_jorb_elf_maybe_strip_eh_frame_hdr(info)) return false;

  const elf_size_info *sz = get_elf_backend_data(dynobj)->s;
  auto add = [&](jorb_vma tag, jorb_vma val) { return elf_add_dynamic_entry(info, tag, val); };
  auto addstr = [&](const char *s, bool copy) -> jorb_size_type {
    return _jorb_elf_strtab_add(htab->dynstr, s, copy);
  };
  // The string table reports failure as the largest index, which must be checked before the value
  // goes into an entry.
  constexpr jorb_size_type failed_index = static_cast<jorb_size_type>(-1);

  if (htab->dynamic_sections_created) {
    *sinterpptr = jorb_get_section_by_name(dynobj, ".interp");
    JORB_ASSERT(*sinterpptr != nullptr || info->shared);

    if (soname != nullptr) {
      jorb_size_type i = addstr(soname, true);
      if (i == failed_index || !add(DT_SONAME, i)) return false;
    }
    if (info->symbolic) {
      if (!add(DT_SYMBOLIC, 0)) return false;
      info->flags |= DF_SYMBOLIC;
    }
    if (rpath != nullptr) {
      jorb_size_type i = addstr(rpath, true);
      if (i == failed_index) return false;
      // One string serves two tags here, so it needs a second reference to match the two users.
      if (info->new_dtags) _jorb_elf_strtab_addref(htab->dynstr, i);
      if (!add(DT_RPATH, i) || (info->new_dtags && !add(DT_RUNPATH, i))) return false;
    }
    if (filter_shlib != nullptr) {
      jorb_size_type i = addstr(filter_shlib, true);
      if (i == failed_index || !add(DT_FILTER, i)) return false;
    }
    // The list ends with a null pointer, and each name gets an entry of its own.
    if (auxiliary_filters != nullptr)
      for (const char *const *p = auxiliary_filters; *p != nullptr; p++) {
        jorb_size_type i = addstr(*p, true);
        if (i == failed_index || !add(DT_AUXILIARY, i)) return false;
      }

    elf_info_failed eif{false, info, verdefs};
    // Exporting comes before the walk for the back end, so that newly exported symbols already
    // have an index when they are judged.
    if (info->export_dynamic) {
      elf_link_hash_traverse(htab, elf_export_symbol, &eif);
      if (eif.failed) return false;
    }
    if (!elf_link_mark_script_versions(info, verdefs)) return false;
    if (!elf_link_assign_versions(output, info, &verdefs)) return false;
    // The call above received the list by address and may have changed it, so the callback data
    // must be brought up to date.
    eif.verdefs = verdefs;
    if (!elf_link_check_script_versions(info, verdefs)) return false;

    eif.failed = false;
    elf_link_hash_traverse(htab, elf_adjust_dynamic_symbol, &eif);
    if (eif.failed) return false;

    // The lookup does not create an entry. A function known only from a shared object does not
    // count, since that object runs its own initialization.
    auto named_regular = [&](const char *name) {
      if (name == nullptr) return false;
      elf_link_hash_entry *h = elf_link_hash_lookup(htab, name, false, false, false);
      return h != nullptr &&
             (h->elf_link_hash_flags & (ELF_LINK_HASH_REF_REGULAR | ELF_LINK_HASH_DEF_REGULAR)) != 0;
    };
    if (named_regular(info->init_function) && !add(DT_INIT, 0)) return false;
    if (named_regular(info->fini_function) && !add(DT_FINI, 0)) return false;

    if (jorb_get_section_by_name(output, ".preinit_array") != nullptr) {
      if (info->shared) {
        // Each offending input is reported once before the link fails. If the section exists but
        // no input has one of that type, a shared output simply gets no tag.
        bool any = false;
        for (jorb *sub = info->input_jorbs; sub != nullptr; sub = sub->link_next) {
          if (!is_elf_handle(sub)) continue;
          for (asection *o = sub->sections; o != nullptr; o = o->next)
            if (elf_section_data(o)->this_hdr.sh_type == SHT_PREINIT_ARRAY) {
              (*_jorb_error_handler)(JORB_TEXT("%s: .preinit_array section is not allowed in DSO"),
                                     jorb_archive_filename(sub));
              any = true;
              break;
            }
        }
        if (any) {
          jorb_set_error(jorb_error_nonrepresentable_section);
          return false;
        }
      } else if (!add(DT_PREINIT_ARRAY, 0) || !add(DT_PREINIT_ARRAYSZ, 0)) {
        return false;
      }
    }
    if (jorb_get_section_by_name(output, ".init_array") != nullptr &&
        (!add(DT_INIT_ARRAY, 0) || !add(DT_INIT_ARRAYSZ, 0)))
      return false;
    if (jorb_get_section_by_name(output, ".fini_array") != nullptr &&
        (!add(DT_FINI_ARRAY, 0) || !add(DT_FINI_ARRAYSZ, 0)))
      return false;

    asection *dynstr = jorb_get_section_by_name(dynobj, ".dynstr");
    // The basic tags are left out when ".dynstr" was discarded, which shows as an absolute output
    // section.
    if (dynstr != nullptr && !(dynstr->output_section != nullptr && jorb_is_abs_section(dynstr->output_section))) {
      if (!add(DT_HASH, 0) || !add(DT_STRTAB, 0) || !add(DT_SYMTAB, 0) ||
          !add(DT_STRSZ, _jorb_elf_strtab_size(htab->dynstr)) || !add(DT_SYMENT, sz->sizeof_sym))
        return false;
    }
  }

  // The back end may add entries of its own here, after the common ones and before the flags and
  // version tags.
  if (bed->elf_backend_size_dynamic_sections != nullptr && !(*bed->elf_backend_size_dynamic_sections)(output, info))
    return false;

  if (htab->dynamic_sections_created) {
    if (!elf_link_build_verdefs(output, info, soname, verdefs)) return false;
    // The flags entry is tied to the new tags, except that the bit 0x10 forces it out in any case.
    if ((info->new_dtags && info->flags != 0) || (info->flags & 0x10) != 0) {
      if (!add(DT_FLAGS, info->flags)) return false;
    }
    if (info->flags_1 != 0) {
      // These three bits are kept only for shared output. An entry is still written when clearing
      // them leaves zero, since the test came first.
      if (!info->shared) info->flags_1 &= ~static_cast<jorb_vma>(0x8 | 0x20 | 0x40);
      if (!add(DT_FLAGS_1, info->flags_1)) return false;
    }
    if (!elf_link_build_verrefs(output, info)) return false;

    jorb_size_type dynsymcount = _jorb_elf_link_renumber_dynsyms(output, info);
    asection *s = jorb_get_section_by_name(dynobj, ".gnu.version");
    JORB_ASSERT(s != nullptr);
    jorb_elf_version_tree *named = verdefs;
    // A leading version node with an empty name defines no version, so alone it does not justify a
    // version table.
    if (named != nullptr && named->name != nullptr && named->name[0] == '\0') named = named->next;
    if (s != nullptr) {
      // Without versions the table is dropped, and the symbols are numbered again because removing
      // a section can change the count.
      if (dynsymcount == 0 || (named == nullptr && elf_tdata(output)->verref == nullptr)) {
        _jorb_strip_section_from_output(info, s);
        dynsymcount = _jorb_elf_link_renumber_dynsyms(output, info);
      } else {
        // Two bytes for each symbol, so 5 symbols take 10 bytes, zeroed until the versions are
        // filled in.
        s->_raw_size = dynsymcount * 2;
        s->contents = static_cast<jorb_byte *>(jorb_zalloc(output, s->_raw_size));
        if (s->contents == nullptr) return false;
        if (!add(DT_VERSYM, 0)) return false;
      }
    }

    s = jorb_get_section_by_name(dynobj, ".dynsym");
    JORB_ASSERT(s != nullptr);
    if (s == nullptr) return false;
    s->_raw_size = dynsymcount * sz->sizeof_sym;
    s->contents = static_cast<jorb_byte *>(jorb_alloc(output, s->_raw_size != 0 ? s->_raw_size : 1));
    if (s->contents == nullptr && s->_raw_size != 0) return false;
    // Index 0 of an ELF symbol table is reserved for an all-zero symbol, which is counted in
    // dynsymcount.
    if (dynsymcount != 0) {
      Elf_Internal_Sym isym{};
      sz->swap_symbol_out(output, &isym, s->contents, nullptr);
    }

    jorb_size_type bucketcount = compute_bucket_count(info);
    s = jorb_get_section_by_name(dynobj, ".hash");
    JORB_ASSERT(s != nullptr);
    if (s == nullptr) return false;
    const unsigned int hash_entry_size = static_cast<unsigned int>(elf_section_data(s)->this_hdr.sh_entsize);
    // The table has two header words, then the buckets, then one chain word per symbol. With 5
    // symbols, 3 buckets and 4-byte words this is 10 words, or 40 bytes.
    s->_raw_size = (2 + bucketcount + dynsymcount) * hash_entry_size;
    s->contents = static_cast<jorb_byte *>(jorb_zalloc(output, s->_raw_size));
    if (s->contents == nullptr) return false;
    // The word size depends on the back end, so it is looked up at run time. Apart from single
    // bytes, words are written in the output's byte order.
    auto put_word = [&](jorb_vma v, jorb_byte *at) {
      switch (hash_entry_size) {
        case 1:
          *at = static_cast<jorb_byte>(v);
          break;
        case 2:
          output->xvec->jorb_putx16(v, at);
          break;
        case 4:
          output->xvec->jorb_putx32(v, at);
          break;
        case 8:
          output->xvec->jorb_putx64(v, at);
          break;
        default:
          JORB_FAIL();
      }
    };
    put_word(bucketcount, s->contents);
    put_word(dynsymcount, s->contents + hash_entry_size);
    htab->bucketcount = bucketcount;

    // The last string has been added by now. The zero entries that follow carry no string, so they
    // can safely be appended after the rewrite.
    if (!elf_finalize_dynstr(output, info)) return false;
    // The closing DT_NULL and the spare ones, all zeros.
    if (grow_dynamic(info, std::uint64_t{info->spare_dynamic_tags} + 1) == nullptr) return false;
  }
  return true;
}
}  // namespace

// Gives the 32-bit and 64-bit back ends their own names for the same code. Nothing needs compiling
// twice, because the class differences come from the back end's size table at run time.
#define JORB_ELF_DYNAMIC_CLASS(N)                                                                                     \
  jorb_boolean jorb_elf##N##_link_create_dynamic_sections(jorb *a, jorb_link_info *i) {                               \
    return elf_link_create_dynamic_sections(a, i);                                                                    \
  }                                                                                                                   \
  jorb_boolean jorb_elf##N##_add_dynamic_entry(jorb_link_info *i, jorb_vma t, jorb_vma v) {                           \
    return elf_add_dynamic_entry(i, t, v);                                                                            \
  }                                                                                                                   \
  jorb_boolean jorb_elf##N##_size_dynamic_sections(jorb *o, const char *so, const char *rp, const char *f,            \
                                                   const char *const *aux, jorb_link_info *i, asection **si,          \
                                                   jorb_elf_version_tree *v) {                                        \
    return elf_size_dynamic_sections(o, so, rp, f, aux, i, si, v);                                                    \
  }
JORB_ELF_DYNAMIC_CLASS(32)
JORB_ELF_DYNAMIC_CLASS(64)
#undef JORB_ELF_DYNAMIC_CLASS
