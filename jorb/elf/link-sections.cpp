// Linker-created sections and dynamic symbols: the global offset table and
// procedure linkage table sections with their symbols, recording global and
// local symbols as dynamic and numbering them, and small sections of
// pointers that the linker fills for relocations.
#include "jorb/elf/elf-link.h"

#include <cstdlib>
#include <cstring>

namespace {

// SEC_LINKER_CREATED is also the mark by which _jorb_elf_create_got_section recognizes a .got it
// made earlier, so it has to stay in this set.
constexpr flagword linker_flags = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED;

// The result is a power of two exponent, as section alignment is stored: 32-bit targets get 2 (4
// bytes) and 64-bit targets get 3 (8 bytes). Another word size sets bad_value and leaves *ptralign
// unset, so callers must test the result before using it.
bool pointer_alignment(const elf_backend_data *bed, int *ptralign) {
  switch (bed->s->arch_size) {
    case 32:
      *ptralign = 2;
      return true;
    case 64:
      *ptralign = 3;
      return true;
    default:
      jorb_set_error(jorb_error_bad_value);
      return false;
  }
}

// A null result covers both failures, creating the section and setting its flags. The align
// argument is an exponent, not a byte count.
asection *make_section(jorb *ajorb, const char *name, flagword flags, unsigned int align) {
  asection *s = jorb_make_section(ajorb, name);
  if (s == nullptr || !jorb_set_section_flags(ajorb, s, flags)) return nullptr;
  s->alignment_power = align;
  return s;
}

// Defines a linker symbol at the start (plus offset) of a section.
elf_link_hash_entry *define_linker_symbol(jorb *ajorb, jorb_link_info *info, const char *name, asection *sec,
                                          jorb_vma value) {
  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  jorb_link_hash_entry *bh = nullptr;
  // bh starts out null so that the call hands back the hash entry it used. The DEF_REGULAR flag
  // set afterwards makes the symbol count as defined by a regular object of this link, which
  // elf_finish_pointer_linker_section later tests.
  if (!_jorb_generic_link_add_one_symbol(info, ajorb, name, SYM_GLOBAL, sec, value, nullptr, false, bed->collect, &bh))
    return nullptr;
  elf_link_hash_entry *h = elf_entry(bh);
  h->elf_link_hash_flags |= ELF_LINK_HASH_DEF_REGULAR;
  h->type = STT_OBJECT;
  // Only a shared link puts the symbol in the dynamic table here. In an executable it stays an
  // ordinary symbol unless something else records it.
  if (info->shared && !_jorb_elf_link_record_dynamic_symbol(info, h)) return nullptr;
  return h;
}

}  // namespace

// Repeated calls are harmless: a .got that carries SEC_LINKER_CREATED ends the call at once,
// without adding the header again. A .got that lacks the flag does not count as already made.
// _jorb_elf_create_dynamic_sections relies on this when the table was created before it ran.
jorb_boolean _jorb_elf_create_got_section(jorb *ajorb, jorb_link_info *info) {
  asection *s = jorb_get_section_by_name(ajorb, ".got");
  if (s != nullptr && (s->flags & SEC_LINKER_CREATED) != 0) return true;
  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  int ptralign;
  if (!pointer_alignment(bed, &ptralign)) return false;
  s = make_section(ajorb, ".got", linker_flags, static_cast<unsigned int>(ptralign));
  if (s == nullptr) return false;
  if (bed->want_got_plt) {
    // From here s means .got.plt, so on targets that want it the symbol and the reserved header
    // both go there and .got itself starts empty. On other targets both stay in .got.
    s = make_section(ajorb, ".got.plt", linker_flags, static_cast<unsigned int>(ptralign));
    if (s == nullptr) return false;
  }
  if (bed->want_got_sym) {
    elf_link_hash_entry *h = define_linker_symbol(ajorb, info, "_GLOBAL_OFFSET_TABLE_", s, bed->got_symbol_offset);
    if (h == nullptr) return false;
    elf_hash_table(info)->hgot = h;
  }
  // Reserves the header in front of the entries. With a 12-byte header and a symbol offset of 0,
  // the first entry added later starts at offset 12.
  s->_raw_size += bed->got_header_size + bed->got_symbol_offset;
  return true;
}

jorb_boolean _jorb_elf_create_dynamic_sections(jorb *ajorb, jorb_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  int ptralign;
  if (!pointer_alignment(bed, &ptralign)) return false;
  flagword pltflags = linker_flags | SEC_CODE;
  // This replaces the flags instead of adding to them: a PLT that is not loaded from the file
  // loses SEC_LOAD, SEC_HAS_CONTENTS and SEC_CODE. The read-only test has to come after it, or
  // SEC_READONLY would be lost here.
  if (bed->plt_not_loaded) pltflags = SEC_ALLOC | SEC_IN_MEMORY | SEC_LINKER_CREATED;
  if (bed->plt_readonly) pltflags |= SEC_READONLY;
  asection *s = make_section(ajorb, ".plt", pltflags, bed->plt_alignment);
  if (s == nullptr) return false;
  if (bed->want_plt_sym && define_linker_symbol(ajorb, info, "_PROCEDURE_LINKAGE_TABLE_", s, 0) == nullptr)
    return false;
  if (make_section(ajorb, bed->default_use_rela_p ? ".rela.plt" : ".rel.plt", linker_flags | SEC_READONLY,
                   static_cast<unsigned int>(ptralign)) == nullptr)
    return false;
  if (!_jorb_elf_create_got_section(ajorb, info)) return false;
  if (bed->want_dynbss) {
    // With SEC_ALLOC alone the section takes up memory but has no contents in the file. It holds
    // variables copied out of shared libraries, and since such copy relocations belong to
    // executables, the matching relocation section is made only when the link is not shared.
    if (make_section(ajorb, ".dynbss", SEC_ALLOC, 0) == nullptr) return false;
    if (!info->shared && make_section(ajorb, bed->default_use_rela_p ? ".rela.bss" : ".rel.bss",
                                      linker_flags | SEC_READONLY, static_cast<unsigned int>(ptralign)) == nullptr)
      return false;
  }
  return true;
}

// True means that nothing failed, not that the symbol became dynamic: a symbol forced local also
// returns true with dynindx still -1. Callers that need an index must look at dynindx.
jorb_boolean _jorb_elf_link_record_dynamic_symbol(jorb_link_info *info, elf_link_hash_entry *h) {
  if (h->dynindx != -1) return true;
  // A symbol the link made local stays out of the dynamic table, whatever
  // refers to it later: hidden there, it would be a local among the globals.
  if ((h->elf_link_hash_flags & ELF_LINK_FORCED_LOCAL) != 0) return true;
  unsigned int vis = ELF_ST_VISIBILITY(h->other);
  // A hidden or internal symbol with a definition can be bound within the output, so it is forced
  // local and gets no index. An undefined one goes on to be recorded, since there is no local
  // definition to bind it to.
  if ((vis == STV_INTERNAL || vis == STV_HIDDEN) && h->root.type != jorb_link_hash_undefined &&
      h->root.type != jorb_link_hash_undefweak) {
    h->elf_link_hash_flags |= ELF_LINK_FORCED_LOCAL;
    return true;
  }
  elf_link_hash_table *htab = elf_hash_table(info);
  // This index is provisional. It marks the symbol as dynamic by being other than -1, and
  // _jorb_elf_link_renumber_dynsyms replaces it with the final one.
  h->dynindx = static_cast<std::int32_t>(htab->dynsymcount);
  ++htab->dynsymcount;
  if (htab->dynstr == nullptr) {
    htab->dynstr = _jorb_elf_strtab_init();
    if (htab->dynstr == nullptr) return false;
  }
  // Most links never write their dynamic strings (a static program keeps no
  // dynamic symbols): the name is added when the table is next used.
  return _jorb_elf_strtab_add_later(htab->dynstr, &h->root.root, &h->dynstr_index);
}

// Returns 1 when the symbol is recorded, now or by an earlier call, 0 on failure, and 2 when the
// symbol's section does not reach the output as a normal section. Callers must tell 2 from 1,
// because no entry exists after a 2.
int elf_link_record_local_dynamic_symbol(jorb_link_info *info, jorb *input, long input_indx) {
  if (!is_elf_hash_table(info)) return 0;
  elf_link_hash_table *htab = elf_hash_table(info);
  for (elf_link_local_dynamic_entry *e = htab->dynlocal; e != nullptr; e = e->next)
    if (e->input_jorb == input && e->input_indx == input_indx) return 1;
  auto *entry = static_cast<elf_link_local_dynamic_entry *>(jorb_zalloc(input, sizeof(elf_link_local_dynamic_entry)));
  if (entry == nullptr) return 0;
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(input)->symtab_hdr;
  // Reads exactly one symbol, the one at input_indx, straight into the new entry.
  if (jorb_elf_get_elf_syms(input, symtab_hdr, 1, static_cast<std::size_t>(input_indx), &entry->isym, nullptr,
                            nullptr) == nullptr) {
    jorb_release(input, entry);
    return 0;
  }
  // Undefined symbols and reserved indexes such as SHN_ABS and SHN_COMMON name no real section, so
  // there is nothing to look up. Indexes above SHN_HIRESERVE are ordinary sections again, in files
  // with very many of them.
  if (entry->isym.st_shndx != SHN_UNDEF &&
      (entry->isym.st_shndx < SHN_LORESERVE || entry->isym.st_shndx > SHN_HIRESERVE)) {
    asection *s = jorb_section_from_elf_index(input, entry->isym.st_shndx);
    // A null output_section only means that the section has not been placed yet, so it is
    // accepted. One that is discarded, or mapped to the absolute section, is turned away.
    if (s == nullptr || elf_discarded_section(s) ||
        (s->output_section != nullptr && jorb_is_abs_section(s->output_section))) {
      jorb_release(input, entry);
      return 2;
    }
  }
  const char *name = jorb_elf_string_from_elf_section(input, symtab_hdr->sh_link, entry->isym.st_name);
  if (name == nullptr) return 0;
  if (htab->dynstr == nullptr) {
    htab->dynstr = _jorb_elf_strtab_init();
    if (htab->dynstr == nullptr) return 0;
  }
  // The name is added at once, unlike for global symbols, because its index is needed right below.
  // There st_name changes meaning, from an offset in the input's string table to an index in
  // dynstr.
  jorb_size_type dynstr_index = _jorb_elf_strtab_add(htab->dynstr, name, false);
  if (dynstr_index == static_cast<jorb_size_type>(-1)) return 0;
  entry->isym.st_name = static_cast<std::uint32_t>(dynstr_index);
  entry->next = htab->dynlocal;
  htab->dynlocal = entry;
  entry->input_jorb = input;
  entry->input_indx = static_cast<std::int32_t>(input_indx);
  ++htab->dynsymcount;
  // Whatever its binding was in the input, the symbol is written as local, since these entries are
  // numbered ahead of the globals. The type is kept, so a global function becomes a local
  // function.
  entry->isym.st_info = ELF_ST_INFO(STB_LOCAL, ELF_ST_TYPE(entry->isym.st_info));
  return 1;
}

// The answer is final only after _jorb_elf_link_renumber_dynsyms has run. Before that a recorded
// symbol gives 0, the value its zeroed entry started with, while -1 means it was never recorded.
long _jorb_elf_link_lookup_local_dynindx(jorb_link_info *info, jorb *input, long input_indx) {
  if (!is_elf_hash_table(info)) return -1;
  for (elf_link_local_dynamic_entry *e = elf_hash_table(info)->dynlocal; e != nullptr; e = e->next)
    if (e->input_jorb == input && e->input_indx == input_indx) return e->dynindx;
  return -1;
}

// Gives out the final indexes in the order ELF requires, locals before globals: section symbols
// (shared links only), recorded local symbols, then global symbols. Numbering starts at 1 because
// entry 0 is the null symbol. Anything recorded after this call would carry a provisional index
// that may clash, so it must come after all recording.
jorb_size_type _jorb_elf_link_renumber_dynsyms(jorb *output, jorb_link_info *info) {
  unsigned long counter = 0;
  if (info->shared)
    for (asection *p = output->sections; p != nullptr; p = p->next)
      if ((p->flags & SEC_EXCLUDE) == 0) elf_section_data(p)->dynindx = static_cast<int>(++counter);
  for (elf_link_local_dynamic_entry *e = elf_hash_table(info)->dynlocal; e != nullptr; e = e->next)
    e->dynindx = static_cast<std::int32_t>(++counter);
  elf_link_hash_traverse(
      elf_hash_table(info),
      [](elf_link_hash_entry *h, void *data) -> jorb_boolean {
        // A warning entry only wraps the real symbol, and the index belongs on the symbol it links
        // to.
        if (h->root.type == jorb_link_hash_warning) h = elf_entry(h->root.u.i.link);
        if (h->dynindx != -1) h->dynindx = static_cast<std::int32_t>(++*static_cast<unsigned long *>(data));
        return true;
      },
      &counter);
  // Counts the null entry too, but only if the table has other entries. Three sections, one local
  // and two globals get 1-3, 4 and 5-6, for a count of 7; with no symbols the count stays 0.
  if (counter != 0) ++counter;
  elf_hash_table(info)->dynsymcount = counter;
  return counter;
}

// ---------------------------------------------------------------------------
// Pointer linker sections

elf_linker_section *_jorb_elf_create_linker_section(jorb *ajorb, jorb_link_info *info, elf_linker_section_enum which,
                                                    const elf_linker_section *defaults) {
  // The records live with the ELF link's dynamic object; another table has none.
  if (!is_elf_hash_table(info)) {
    jorb_set_error(jorb_error_wrong_format);
    return nullptr;
  }
  elf_link_hash_table *htab = elf_hash_table(info);
  // The first object to ask for a linker section becomes the holder of all linker-created data if
  // none was chosen before. Records are kept there, one slot for each kind, so later calls from
  // other inputs find the same record and their defaults are ignored.
  if (htab->dynobj == nullptr) htab->dynobj = ajorb;
  jorb *dynobj = htab->dynobj;
  elf_obj_tdata *dt = elf_tdata(dynobj);
  if (dt->linker_section == nullptr) {
    dt->linker_section =
        static_cast<elf_linker_section **>(jorb_zalloc(dynobj, LINKER_SECTION_MAX * sizeof(elf_linker_section *)));
    if (dt->linker_section == nullptr) return nullptr;
  }
  if (dt->linker_section[which] != nullptr) return dt->linker_section[which];

  // The record is a private copy of the defaults, because its section, hole offset and symbol are
  // filled in for this link while the defaults stay constant.
  auto *lsect = static_cast<elf_linker_section *>(jorb_alloc(dynobj, sizeof(elf_linker_section)));
  if (lsect == nullptr) return nullptr;
  *lsect = *defaults;
  dt->linker_section[which] = lsect;
  lsect->which = which;
  lsect->hole_written_p = false;

  asection *s = jorb_get_section_by_name(dynobj, lsect->name);
  // An existing section is shared only if it has every flag the defaults ask for, and its
  // alignment is only ever raised. Otherwise a second section of the same name is made.
  if (s != nullptr && (s->flags & defaults->flags) == defaults->flags) {
    if (s->alignment_power < lsect->alignment) s->alignment_power = lsect->alignment;
  } else {
    s = jorb_make_section_anyway(dynobj, lsect->name);
    if (s == nullptr || !jorb_set_section_flags(dynobj, s, defaults->flags)) return nullptr;
    s->alignment_power = lsect->alignment;
  }
  lsect->section = s;
  jorb_vma align = jorb_vma{1} << s->alignment_power;
  // Rounds the size up so that what follows starts aligned. With alignment power 2, a size of 10
  // becomes (10 + 3) & ~3 = 12.
  s->_raw_size = (s->_raw_size + align - 1) & ~(align - 1);

  if (lsect->hole_size != 0) {
    // The hole starts at the rounded size: at size 12 a 4-byte hole gets offset 12 and the section
    // grows to 16. The limit applies to where the hole starts, not to where it ends.
    lsect->hole_offset = s->_raw_size;
    s->_raw_size += lsect->hole_size;
    if (lsect->hole_offset > lsect->max_hole_offset) {
      (*_jorb_error_handler)(JORB_TEXT("%s: Section %s is too large to add hole of %ld bytes"),
                             jorb_archive_filename(ajorb), lsect->name, static_cast<long>(lsect->hole_size));
      jorb_set_error(jorb_error_bad_value);
      return nullptr;
    }
  }

  if (lsect->sym_name != nullptr) {
    elf_link_hash_entry *h = elf_link_hash_lookup(htab, lsect->sym_name, false, false, false);
    // The symbol is defined here only if it is absent, new or undefined, so a definition that an
    // input already supplied is kept and used as sym_hash.
    if (h == nullptr || h->root.type == jorb_link_hash_new || h->root.type == jorb_link_hash_undefined) {
      // With a hole the symbol is placed relative to the start of the hole: size 16, hole 4 and
      // sym_offset 2 give 16 - 4 + 2 = 14. Without one, sym_offset counts from the start of the
      // section.
      jorb_vma where = lsect->hole_size != 0 ? s->_raw_size - lsect->hole_size + lsect->sym_offset : lsect->sym_offset;
      jorb_link_hash_entry *bh = h != nullptr ? &h->root : nullptr;
      if (!_jorb_generic_link_add_one_symbol(info, ajorb, lsect->sym_name, SYM_GLOBAL, s, where, nullptr, false,
                                             get_elf_backend_data(ajorb)->collect, &bh))
        return nullptr;
      h = elf_entry(bh);
    }
    if (defaults->which != LINKER_SECTION_SDATA && defaults->which != LINKER_SECTION_SDATA2)
      h->elf_link_hash_flags |= ELF_LINK_HASH_DEF_DYNAMIC;
    h->type = STT_OBJECT;
    lsect->sym_hash = h;
    if (info->shared && !_jorb_elf_link_record_dynamic_symbol(info, h)) return nullptr;
  }
  return lsect;
}

// Each list belongs to one symbol, so kind and addend are enough to identify a slot. An empty list
// gives null.
elf_linker_section_pointers *_jorb_elf_find_pointer_linker_section(elf_linker_section_pointers *p, jorb_vma addend,
                                                                   elf_linker_section_enum which) {
  for (; p != nullptr; p = p->next)
    if (p->which == which && p->addend == addend) return p;
  return nullptr;
}

// Run this before pointers are created: elf_create_pointer_linker_section reserves relocation
// space only through rel_section. The alignment is an exponent, passed on to make_section.
jorb_boolean _jorb_elf_make_linker_section_rela(jorb *dynobj, elf_linker_section *lsect, int alignment) {
  if (lsect->rel_section != nullptr) return true;
  lsect->rel_section = jorb_get_section_by_name(dynobj, lsect->rel_name);
  if (lsect->rel_section == nullptr) {
    lsect->rel_section = make_section(dynobj, lsect->rel_name, linker_flags | SEC_READONLY, static_cast<unsigned int>(alignment));
    if (lsect->rel_section == nullptr) return false;
  }
  return true;
}

// Reserves one pointer slot for each distinct symbol, addend and section kind, so that many
// relocations can share it. Only sizes and offsets are settled here;
// elf_finish_pointer_linker_section fills the slot and must be given the same addend and kind to
// find it again.
jorb_boolean elf_create_pointer_linker_section(jorb *ajorb, jorb_link_info *info, elf_linker_section *lsect,
                                               elf_link_hash_entry *h, const Elf_Internal_Rela *rel) {
  JORB_ASSERT(lsect != nullptr);
  if (lsect == nullptr) return false;
  const elf_size_info *sz = get_elf_backend_data(ajorb)->s;
  elf_linker_section_pointers **ptr_list;
  if (h != nullptr) {
    if (_jorb_elf_find_pointer_linker_section(h->linker_section_pointer, rel->r_addend, lsect->which) != nullptr)
      return true;
    ptr_list = &h->linker_section_pointer;
    if (h->dynindx == -1 && !_jorb_elf_link_record_dynamic_symbol(info, h)) return false;
    if (lsect->rel_section != nullptr) lsect->rel_section->_raw_size += sz->sizeof_rela;
  } else {
    elf_obj_tdata *t = elf_tdata(ajorb);
    // The symbol index sits above the relocation type in r_info, which is 8 bits wide in 32-bit
    // ELF and 32 bits wide in 64-bit ELF. A 32-bit r_info of 0x502 therefore means symbol 5, type
    // 2.
    unsigned long r_symndx = static_cast<unsigned long>(rel->r_info >> (sz->arch_size == 64 ? 32 : 8));
    unsigned int nlocals = t->symtab_hdr.sh_info;
    // For a symbol table sh_info is the number of local symbols, so a larger or equal index is not
    // local and would run past the array below.
    if (r_symndx >= nlocals) {
      jorb_set_error(jorb_error_bad_value);
      return false;
    }
    auto **locals = static_cast<elf_linker_section_pointers **>(t->linker_section_pointers);
    if (locals == nullptr) {
      // One list head for each local symbol, zeroed so that every list starts empty. The array
      // serves all kinds of linker section for this input, which is why each record also stores
      // its kind.
      locals = static_cast<elf_linker_section_pointers **>(
          jorb_zalloc(ajorb, static_cast<jorb_size_type>(nlocals) * sizeof(elf_linker_section_pointers *)));
      if (locals == nullptr) return false;
      t->linker_section_pointers = locals;
    }
    ptr_list = &locals[r_symndx];
    if (_jorb_elf_find_pointer_linker_section(*ptr_list, rel->r_addend, lsect->which) != nullptr) return true;
    if (info->shared) {
      JORB_ASSERT(lsect->rel_section != nullptr);
      if (lsect->rel_section != nullptr) lsect->rel_section->_raw_size += sz->sizeof_rela;
    }
  }
  auto *p = static_cast<elf_linker_section_pointers *>(jorb_alloc(ajorb, sizeof(elf_linker_section_pointers)));
  if (p == nullptr) return false;
  p->next = *ptr_list;
  p->addend = rel->r_addend;
  p->which = lsect->which;
  p->written_address_p = false;
  // The slot begins at the old end of the section, which then grows by one pointer: at size 16 on
  // a 32-bit target the offset is 16 and the new size 20.
  p->offset = lsect->section->_raw_size;
  *ptr_list = p;
  lsect->section->_raw_size += sz->arch_size / 8;
  return true;
}

// Writes the slot's value when the linker knows it, and returns the slot's position relative to
// the section's symbol. It runs once for each relocation, so several calls may reach the same
// slot, and written_address_p lets only the first one write.
jorb_vma elf_finish_pointer_linker_section(jorb *output, jorb *input, jorb_link_info *info, elf_linker_section *lsect,
                                           elf_link_hash_entry *h, jorb_vma relocation, const Elf_Internal_Rela *rel,
                                           int relative_reloc) {
  JORB_ASSERT(lsect != nullptr);
  if (lsect == nullptr) return 0;
  const elf_size_info *sz = get_elf_backend_data(output)->s;
  const unsigned int word = sz->arch_size / 8;
  elf_linker_section_pointers *p;
  auto store = [&](jorb_vma v) {
    // Nothing is written if the section has no contents buffer or the slot would run past its end.
    if (lsect->section->contents == nullptr || p->offset + word > lsect->section->_raw_size) return;
    if (word == 8)
      output->xvec->jorb_putx64(v, lsect->section->contents + p->offset);
    else
      output->xvec->jorb_putx32(v, lsect->section->contents + p->offset);
  };
  if (h != nullptr) {
    p = _jorb_elf_find_pointer_linker_section(h->linker_section_pointer, rel->r_addend, lsect->which);
    JORB_ASSERT(p != nullptr);
    if (p == nullptr) return 0;
    // The linker fills a global symbol's slot itself only if there is no dynamic linking, or if a
    // symbolic shared link defines the symbol. In other cases the value is left for the dynamic
    // linker.
    if ((!elf_hash_table(info)->dynamic_sections_created ||
         (info->shared && info->symbolic && (h->elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) != 0)) &&
        !p->written_address_p) {
      p->written_address_p = true;
      store(relocation + p->addend);
    }
  } else {
    auto **locals = static_cast<elf_linker_section_pointers **>(elf_tdata(input)->linker_section_pointers);
    unsigned long r_symndx = static_cast<unsigned long>(rel->r_info >> (sz->arch_size == 64 ? 32 : 8));
    JORB_ASSERT(locals != nullptr && r_symndx < elf_tdata(input)->symtab_hdr.sh_info);
    if (locals == nullptr || r_symndx >= elf_tdata(input)->symtab_hdr.sh_info) return 0;
    p = _jorb_elf_find_pointer_linker_section(locals[r_symndx], rel->r_addend, lsect->which);
    JORB_ASSERT(p != nullptr);
    if (p == nullptr) return 0;
    if (!p->written_address_p) {
      p->written_address_p = true;
      store(relocation + p->addend);
      // A local symbol's address is known only relative to where the shared object is loaded, so
      // the slot also needs a relative relocation. Being inside the written_address_p test, it is
      // emitted once for each slot, matching the space reserved at creation.
      if (info->shared) {
        asection *srel = lsect->rel_section;
        if (srel == nullptr) {
          srel = jorb_get_section_by_name(elf_hash_table(info)->dynobj, lsect->rel_name);
          lsect->rel_section = srel;
        }
        JORB_ASSERT(srel != nullptr);
        if (srel != nullptr && srel->contents != nullptr) {
          // Some targets pack several internal relocations into one external record, up to three
          // here, and each of them needs the slot's address.
          Elf_Internal_Rela outrel[3]{};
          jorb_vma off = lsect->section->output_section->vma + lsect->section->output_offset + p->offset;
          for (unsigned int k = 0; k < sz->int_rels_per_ext_rel && k < 3; k++) outrel[k].r_offset = off;
          // With only the type in r_info the symbol index is 0, as a relative relocation refers to
          // no symbol.
          outrel[0].r_info = static_cast<std::uint64_t>(relative_reloc);
          jorb_elf_section_data *sd = elf_section_data(lsect->section);
          // The count is kept on the pointer section, not on the relocation section, and gives the
          // next free record. With 12-byte records and two already written, the third goes to
          // offset 24.
          jorb_size_type at = static_cast<jorb_size_type>(sd->rel_count) * sz->sizeof_rela;
          if (at + sz->sizeof_rela <= srel->_raw_size) {
            sz->swap_reloca_out(output, outrel, srel->contents + at);
            ++sd->rel_count;
          }
        }
      }
    }
  }
  // For output offset 0, slot offset 20, hole offset 12, sym_offset 2 and addend 4, the result is
  // 20 - 12 - 2 - 4 = 2. The addend is taken off, so a caller that adds it again gets the plain
  // distance from the symbol to the slot.
  return lsect->section->output_offset + p->offset - lsect->hole_offset - lsect->sym_offset - p->addend;
}

// The 32-bit and 64-bit entry points forward to the same code, which takes the word size from the
// backend data and not from the name called.
jorb_boolean jorb_elf32_create_pointer_linker_section(jorb *a, jorb_link_info *i, elf_linker_section *l,
                                                      elf_link_hash_entry *h, const Elf_Internal_Rela *r) {
  return elf_create_pointer_linker_section(a, i, l, h, r);
}
jorb_boolean jorb_elf64_create_pointer_linker_section(jorb *a, jorb_link_info *i, elf_linker_section *l,
                                                      elf_link_hash_entry *h, const Elf_Internal_Rela *r) {
  return elf_create_pointer_linker_section(a, i, l, h, r);
}
jorb_vma jorb_elf32_finish_pointer_linker_section(jorb *o, jorb *in, jorb_link_info *i, elf_linker_section *l,
                                                  elf_link_hash_entry *h, jorb_vma v, const Elf_Internal_Rela *r,
                                                  int rel) {
  return elf_finish_pointer_linker_section(o, in, i, l, h, v, r, rel);
}
jorb_vma jorb_elf64_finish_pointer_linker_section(jorb *o, jorb *in, jorb_link_info *i, elf_linker_section *l,
                                                  elf_link_hash_entry *h, jorb_vma v, const Elf_Internal_Rela *r,
                                                  int rel) {
  return elf_finish_pointer_linker_section(o, in, i, l, h, v, r, rel);
}
