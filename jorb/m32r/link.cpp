// The M32R back end's link hooks: `_SDA_BASE_` made for the inputs that
// name it, the small-data base, the final relocation of a section with the
// HI16/LO16 pairing, relocatable adjustment of section-symbol relocations,
// and garbage collection.
#include "jorb/elf/elf-link.h"
#include "jorb/elf/backend-link.h"
#include "jorb/m32r/m32r.h"

#include <cstdlib>
#include <cstring>

namespace {

// A 32-bit r_info holds the type in its low eight bits and the symbol index above them: 0x503 is
// type 3 against symbol 5.
unsigned int r_type_of(const Elf_Internal_Rela *rel) { return static_cast<unsigned int>(rel->r_info & 0xff); }
unsigned long r_sym_of(const Elf_Internal_Rela *rel) { return static_cast<unsigned long>(rel->r_info >> 8); }

bool is_hi16(unsigned int type) { return type == R_M32R_HI16_ULO || type == R_M32R_HI16_SLO; }

// The LO16 that a HI16 at `rel` pairs with: the next relocation of another
// kind, past further HI16s, when it is a LO16.
const Elf_Internal_Rela *paired_lo16(const Elf_Internal_Rela *rel, const Elf_Internal_Rela *end) {
  // Several high halves in a row may share one LO16: in HI16, HI16, LO16 both find the third
  // record. Any other type in between ends the search with null, and the symbols are not compared.
  for (const Elf_Internal_Rela *r = rel + 1; r < end; r++) {
    const unsigned int t = r_type_of(r);
    if (is_hi16(t)) continue;
    return t == R_M32R_LO16 ? r : nullptr;
  }
  return nullptr;
}

// A section without an output section counts as zero here, its output_offset included.
jorb_vma output_place(const asection *sec) {
  if (sec == nullptr || sec->output_section == nullptr) return 0;
  return sec->output_section->vma + sec->output_offset;
}

const char *const sda_base_missing = "SDA relocation when _SDA_BASE_ not defined";


}  // namespace

jorb_boolean m32r_add_symbol_hook(jorb *ajorb, jorb_link_info *info, const Elf_Internal_Sym *sym, const char **namep,
                                  flagword *, asection **secp, jorb_vma *valp) {
  // Only a final link needs the base, and elf_entry below is valid only for entries of an ELF hash
  // table. The comparison is with the name as this input spells it.
  if (!info->relocateable && std::strcmp(*namep, "_SDA_BASE_") == 0 && is_elf_hash_table(info)) {
    // The inputs that name the base get it defined at their .sdata + 0x8000.
    asection *s = jorb_get_section_by_name(ajorb, ".sdata");
    if (s == nullptr) {
      // An input may name the base without having small data of its own, so an empty section is
      // made to hang the symbol on.
      s = jorb_make_section_anyway(ajorb, ".sdata");
      if (s == nullptr) return false;
      jorb_set_section_flags(ajorb, s, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED);
      s->alignment_power = 2;
    }
    jorb_link_hash_entry *h = jorb_link_hash_lookup(info->hash, "_SDA_BASE_", false, false, false);
    // A base that some earlier input or hook has already defined is kept, so the first definition
    // decides for the whole link.
    if (h == nullptr || h->type == jorb_link_hash_undefined) {
      const elf_backend_data *bed = get_elf_backend_data(ajorb);
      // With the base 0x8000 into .sdata, a signed 16-bit offset reaches from the section's first
      // byte (-0x8000) up to byte 0xffff (0x7fff). On success `h` is the entry that the type is
      // set on below.
      if (!_jorb_generic_link_add_one_symbol(info, ajorb, "_SDA_BASE_", SYM_GLOBAL, s, 0x8000, nullptr, false,
                                             bed->collect, &h))
        return false;
    }
    elf_entry(h)->type = STT_OBJECT;
  }
  // A small common symbol is moved to a .scommon section of this input, with its size as its
  // value, as is usual for commons.
  if (sym->st_shndx == SHN_M32R_SCOMMON) {
    asection *s = jorb_make_section_old_way(ajorb, ".scommon");
    if (s == nullptr) return false;
    s->flags |= SEC_IS_COMMON;
    *secp = s;
    *valp = sym->st_size;
  }
  return true;
}

// The small-data base of the output, computed once.  A missing base is
// remembered as 4 but answered as dangerous every time, so no SDA16 is
// ever relocated against it.
jorb_reloc_status_type m32r_final_sda_base(jorb *output, jorb_link_info *info, const char **message,
                                           jorb_vma *base) {
  // A reference, so the assignments below store the base in the output's own data. Zero means not
  // computed yet.
  jorb_vma &gp = elf_tdata(output)->gp;
  if (gp == 0) {
    jorb_link_hash_entry *h = jorb_link_hash_lookup(info->hash, "_SDA_BASE_", false, false, true);
    if (h != nullptr && h->type == jorb_link_hash_defined)
      gp = h->u.def.value + output_place(h->u.def.section);
    else
      gp = 4;
  }
  // The stored number alone cannot tell a real base from the placeholder, so the symbol is looked
  // up again on every call, and it decides the status.
  jorb_link_hash_entry *h = jorb_link_hash_lookup(info->hash, "_SDA_BASE_", false, false, true);
  if (h == nullptr || h->type != jorb_link_hash_defined) {
    *message = JORB_TEXT(sda_base_missing);
    *base = gp;
    return jorb_reloc_dangerous;
  }
  *base = gp;
  return jorb_reloc_ok;
}

// Handles relocatable and final links in one loop. Some errors, such as a bad symbol index, return
// false at once; others clear `ret` and go on, so that one run can report several of them.
jorb_boolean m32r_relocate_section(jorb *output, jorb_link_info *info, jorb *input, asection *input_section,
                                   jorb_byte *contents, Elf_Internal_Rela *relocs, Elf_Internal_Sym *local_syms,
                                   asection **local_sections) {
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(input)->symtab_hdr;
  elf_link_hash_entry **sym_hashes = elf_tdata(input)->sym_hashes;
  const Elf_Internal_Rela *rel_end = relocs + input_section->reloc_count;
  jorb_boolean ret = true;

  for (Elf_Internal_Rela *rel = relocs; rel < rel_end; rel++) {
    const unsigned int r_type = r_type_of(rel);
    const unsigned long r_symndx = r_sym_of(rel);
    if (!elf_reloc_symbol_ok(input, r_symndx)) return false;
    if (r_type >= R_M32R_max) {
      (*_jorb_error_handler)(JORB_TEXT("%s: unknown relocation type %d"), jorb_archive_filename(input),
                             static_cast<int>(r_type));
      jorb_set_error(jorb_error_bad_value);
      ret = false;
      continue;
    }
    // These two only inform garbage collection, through m32r_check_relocs, and have no bytes to
    // patch.
    if (r_type == R_M32R_GNU_VTINHERIT || r_type == R_M32R_GNU_VTENTRY) continue;
    const reloc_howto_type *howto = &m32r_howto_table[r_type];
    const jorb_vma offset = rel->r_offset;

    if (info->relocateable) {
      // Only relocations against local section symbols, and only in-place
      // ones, move with their section.
      if (r_symndx >= symtab_hdr->sh_info || !howto->partial_inplace) continue;
      const Elf_Internal_Sym *sym = local_syms + r_symndx;
      if (ELF_ST_TYPE(sym->st_info) != STT_SECTION) continue;
      asection *sec = local_sections[r_symndx];
      // Only the shift within the output section is added, without its address, because a later
      // link will place that section.
      const jorb_vma value = rel->r_addend + sym->st_value + (sec != nullptr ? sec->output_offset : 0);
      if (!jorb_range_within(offset, 4, input_section->_raw_size)) continue;
      if (is_hi16(r_type)) {
        const Elf_Internal_Rela *lo = paired_lo16(rel, rel_end);
        if (lo != nullptr && jorb_range_within(lo->r_offset, 4, input_section->_raw_size)) {
          // Moving a section can change the carry. With a high half of 0, a low half of 0x7ff0 and
          // a shift of 0x20, the sum is 0x8010, so a HI16_SLO half has to become 1.
          m32r_relocate_hi16(input, r_type, offset, lo->r_offset, contents, value);
          continue;
        }
      }
      _jorb_relocate_contents(howto, input, value, contents + offset);
      continue;
    }

    elf_link_hash_entry *h = nullptr;
    const Elf_Internal_Sym *sym = nullptr;
    asection *sec = nullptr;
    jorb_vma relocation;
    const char *name;
    if (r_symndx < symtab_hdr->sh_info) {
      sym = local_syms + r_symndx;
      sec = local_sections[r_symndx];
      relocation = output_place(sec) + sym->st_value;
      name = jorb_elf_string_from_elf_section(input, symtab_hdr->sh_link, sym->st_name);
      if (!elf_local_symbol_section_ok(input, input_section, r_symndx, sym, sec, name)) return false;
      // Section symbols usually have no name, so the section's name stands in for messages.
      if (name == nullptr || *name == '\0') name = sec != nullptr ? sec->name : "";
    } else {
      // The hash entries cover global symbols only, hence the subtraction. A missing table or
      // entry ends the link of this section, since there is nothing to resolve against.
      h = sym_hashes != nullptr ? elf_follow(sym_hashes[r_symndx - symtab_hdr->sh_info]) : nullptr;
      if (h == nullptr) {
        jorb_set_error(jorb_error_bad_value);
        return false;
      }
      name = h->root.root.string;
      if (h->root.type == jorb_link_hash_defined || h->root.type == jorb_link_hash_defweak) {
        sec = h->root.u.def.section;
        relocation = h->root.u.def.value + output_place(sec);
      } else if (h->root.type == jorb_link_hash_undefweak) {
        relocation = 0;
      } else {
        // The callback decides whether the link goes on. If it does, the symbol counts as zero,
        // like an undefined weak one, and the field is still relocated.
        if (!info->callbacks->undefined_symbol(info, name, input, input_section, offset, true)) return false;
        relocation = 0;
      }
    }

    jorb_reloc_status_type r;
    const char *message = nullptr;
    // Catches an offset beyond the section before the switch; the HI16 case below makes its own
    // check of the full four bytes.
    if (offset > input_section->_raw_size) {
      r = jorb_reloc_outofrange;
    } else {
      switch (r_type) {
        case R_M32R_10_PCREL:
          r = m32r_do_10_pcrel(input, howto, input_section, contents, offset, sec, relocation, rel->r_addend);
          break;
        case R_M32R_HI16_ULO:
        case R_M32R_HI16_SLO: {
          const Elf_Internal_Rela *lo = paired_lo16(rel, rel_end);
          if (lo != nullptr && jorb_range_within(offset, 4, input_section->_raw_size) &&
              jorb_range_within(lo->r_offset, 4, input_section->_raw_size)) {
            // The LO16 record comes later in this same loop, so its word still holds the original
            // low addend when it is read here.
            m32r_relocate_hi16(input, r_type, offset, lo->r_offset, contents, relocation + rel->r_addend);
            r = jorb_reloc_ok;
          } else {
            // Without a usable LO16 there is no low half to take a carry from, so the high half is
            // relocated alone by its description.
            r = _jorb_final_link_relocate(howto, input, input_section, contents, offset, relocation, rel->r_addend);
          }
          break;
        }
        case R_M32R_SDA16: {
          // A symbol with no section (undefined) has no small-data place.
          const char *sname = sec != nullptr ? sec->name : jorb_und_section.name;
          if (std::strcmp(sname, ".sdata") != 0 && std::strcmp(sname, ".sbss") != 0 &&
              std::strcmp(sname, ".scommon") != 0) {
            (*_jorb_error_handler)(JORB_TEXT("%s: The target (%s) of an %s relocation is in the wrong section (%s)"),
                                   jorb_archive_filename(input), h != nullptr ? name : "<local symbol>",
                                   "R_M32R_SDA16", sname);
            ret = false;
            // This continues the relocation loop and not the switch, so elf_report_reloc_status is
            // skipped; the message has already been printed.
            continue;
          }
          jorb_vma base = 0;
          r = m32r_final_sda_base(output, info, &message, &base);
          if (r != jorb_reloc_ok) {
            ret = false;
            // Leaves only the switch: `r` and `message` then reach elf_report_reloc_status below,
            // and the field is not patched.
            break;
          }
          // The field takes the distance from the base: with the base at .sdata + 0x8000, a symbol
          // at .sdata + 0x10 gives -0x7ff0.
          r = _jorb_final_link_relocate(howto, input, input_section, contents, offset, relocation - base,
                                        rel->r_addend);
          break;
        }
        default:
          r = _jorb_final_link_relocate(howto, input, input_section, contents, offset, relocation, rel->r_addend);
          break;
      }
    }

    if (!elf_report_reloc_status(info, r, name, howto, input, input_section, offset, message,
                                 JORB_TEXT("internal error: dangerous error"), &ret))
      return false;
  }
  return ret;
}

jorb_boolean m32r_check_relocs(jorb *ajorb, jorb_link_info *info, asection *sec, const Elf_Internal_Rela *relocs) {
  // The vtable records serve section collection, which this hook prepares only for a final link.
  if (info->relocateable) return true;
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(ajorb)->symtab_hdr;
  elf_link_hash_entry **sym_hashes = elf_tdata(ajorb)->sym_hashes;
  for (const Elf_Internal_Rela *rel = relocs; rel < relocs + sec->reloc_count; rel++) {
    const unsigned long r_symndx = r_sym_of(rel);
    if (!elf_reloc_symbol_ok(ajorb, r_symndx)) return false;
    elf_link_hash_entry *h = nullptr;
    // Stays null for local symbols, and the recording functions below are then called without an
    // entry.
    if (r_symndx >= symtab_hdr->sh_info && sym_hashes != nullptr) h = sym_hashes[r_symndx - symtab_hdr->sh_info];
    switch (r_type_of(rel)) {
      case R_M32R_GNU_VTINHERIT:
        if (!_jorb_elf32_gc_record_vtinherit(ajorb, sec, h, rel->r_offset)) return false;
        break;
      case R_M32R_GNU_VTENTRY:
        // REL records carry no addend.
        if (!_jorb_elf32_gc_record_vtentry(ajorb, sec, h, rel->r_offset)) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

asection *m32r_gc_mark_hook(asection *sec, jorb_link_info *, Elf_Internal_Rela *rel, elf_link_hash_entry *h,
                            Elf_Internal_Sym *sym) {
  // For a local symbol, a section index outside this file's table names no section that could be
  // kept. `sym` is read here only when there is no hash entry.
  if (h == nullptr && sym->st_shndx >= elf_numsections(sec->owner)) return nullptr;
  const unsigned int t = r_type_of(rel);
  // The last argument marks the two vtable relocations, which describe a table and are not
  // ordinary references to the symbol's section.
  return elf_gc_mark_symbol_section(sec, h, sym, t == R_M32R_GNU_VTINHERIT || t == R_M32R_GNU_VTENTRY);
}

// Nothing has to be undone for a dropped section, because m32r_check_relocs keeps no reference
// counts.
jorb_boolean m32r_gc_sweep_hook(jorb *, jorb_link_info *, asection *, const Elf_Internal_Rela *) { return true; }
