// The Xstormy16 back end's link hooks: jump entries in ".plt" for the
// functions that FPTR16 relocations name, dropped again by relaxation for
// functions that end at or below 0xffff, the final relocation of a section
// with the 24-bit field, and garbage collection.
#include "jorb/elf/elf-link.h"
#include "jorb/elf/backend-link.h"
#include "jorb/xstormy16/xstormy16.h"

#include <cstdlib>
#include <cstring>

namespace {

// Lets a 16-bit function pointer reach code above 0xffff by pointing it at a four-byte jump entry
// in ".plt". xstormy16_check_relocs reserves an entry for each function so named,
// xstormy16_always_size_sections allocates zeroed contents, and xstormy16_relax_section drops the
// entries that final addresses make needless and renumbers the rest. xstormy16_relocate_section
// then writes the jump words and the pointers, and xstormy16_finish_dynamic_sections checks that
// no entry stayed empty. The steps share the entry offsets, kept in the hash entry for a global
// and in a per-input array for a local, so renumbering must end before any jump word is written.
unsigned int r_type_of(const Elf_Internal_Rela *rel) { return static_cast<unsigned int>(rel->r_info & 0xff); }
// The symbol index sits above the 8 type bits: an r_info of 0x509 is symbol 5 with type 9,
// R_XSTORMY16_FPTR16.
unsigned long r_sym_of(const Elf_Internal_Rela *rel) { return static_cast<unsigned long>(rel->r_info >> 8); }

// All bits are set, including the low bit that xstormy16_relocate_section uses as its "written"
// mark, so an offset must be compared with this value before that mark is tested.
constexpr jorb_vma no_entry = static_cast<jorb_vma>(-1);


// One word per local symbol of an input (the slot of the local GOT
// offsets), -1 for no entry.
jorb_vma *local_plt_offsets(jorb *ajorb) { return static_cast<jorb_vma *>(elf_tdata(ajorb)->local_got); }

// Gives the address at which an input section's first byte lands in the output, or 0 when there is
// no section or it has no output section. A section placed 0x40 bytes into an output section at
// 0x8000 gives 0x8040.
jorb_vma output_place(const asection *sec) {
  if (sec == nullptr || sec->output_section == nullptr) return 0;
  return sec->output_section->vma + sec->output_offset;
}

// Null is a normal answer: dynobj may still be unset when no input has a function pointer
// relocation, and callers test for it.
asection *plt_of(jorb_link_info *info) {
  jorb *dynobj = elf_hash_table(info)->dynobj;
  return dynobj != nullptr ? jorb_get_section_by_name(dynobj, ".plt") : nullptr;
}

}  // namespace

// Runs through one section's relocations before addresses are known, so it reserves an entry for
// each function pointer target whether or not the function will end up high. Returning false stops
// the link.
jorb_boolean xstormy16_check_relocs(jorb *ajorb, jorb_link_info *info, asection *sec, const Elf_Internal_Rela *relocs) {
  if (info->relocateable) return true;
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(ajorb)->symtab_hdr;
  elf_link_hash_entry **sym_hashes = elf_tdata(ajorb)->sym_hashes;
  asection *splt = nullptr;

  for (const Elf_Internal_Rela *rel = relocs; rel < relocs + sec->reloc_count; rel++) {
    const unsigned long r_symndx = r_sym_of(rel);
    if (!elf_reloc_symbol_ok(ajorb, r_symndx)) return false;
    elf_link_hash_entry *h = nullptr;
    // Symbols below sh_info are local and leave h null; the others are looked up in sym_hashes,
    // which starts at the first global, hence the subtraction.
    if (r_symndx >= symtab_hdr->sh_info && sym_hashes != nullptr)
      h = elf_follow(sym_hashes[r_symndx - symtab_hdr->sh_info]);

    switch (r_type_of(rel)) {
      case R_XSTORMY16_FPTR16: {
        // The addend is warned about and then ignored, since xstormy16_relocate_section passes 0
        // for this type. The link goes on unless the callback returns false.
        if (rel->r_addend != 0 &&
            !info->callbacks->warning(info, JORB_TEXT("non-zero addend in @fptr reloc"), nullptr, ajorb, nullptr, 0))
          return false;
        elf_link_hash_table *htab = elf_hash_table(info);
        // The first input that needs an entry becomes the owner of ".plt" for the whole link,
        // unless an owner has been set already.
        if (htab->dynobj == nullptr) htab->dynobj = ajorb;
        // The section is looked up once per call and remembered; a section made for an earlier
        // input is found by name, so all inputs share one ".plt".
        if (splt == nullptr) {
          splt = jorb_get_section_by_name(htab->dynobj, ".plt");
          if (splt == nullptr) {
            splt = jorb_make_section(htab->dynobj, ".plt");
            if (splt == nullptr ||
                !jorb_set_section_flags(htab->dynobj, splt,
                                        SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY |
                                            SEC_LINKER_CREATED | SEC_READONLY | SEC_CODE))
              return false;
            // A power of 1 means two-byte alignment.
            splt->alignment_power = 1;
          }
        }
        jorb_vma *offset;
        if (h != nullptr) {
          offset = &h->plt.offset;
        } else if (r_symndx >= symtab_hdr->sh_info) {
          // A global index without an entry (a damaged table) has no place.
          break;
        } else {
          // The array is made at the first local function pointer of this input. It has sh_info
          // words, so any local index fits, and each starts as no_entry because 0 is a valid
          // offset. With no local symbols one word is still requested, to avoid an allocation of
          // size zero.
          if (local_plt_offsets(ajorb) == nullptr) {
            const jorb_size_type n = symtab_hdr->sh_info;
            auto *words = static_cast<jorb_vma *>(jorb_alloc(ajorb, (n == 0 ? 1 : n) * sizeof(jorb_vma)));
            if (words == nullptr) return false;
            for (jorb_size_type i = 0; i < n; i++) words[i] = no_entry;
            elf_tdata(ajorb)->local_got = words;
          }
          offset = &local_plt_offsets(ajorb)[r_symndx];
        }
        // A second relocation against the same function finds the offset set and reuses it. The
        // first function gets offset 0, the next gets 4, and _raw_size is then 8.
        if (*offset == no_entry) {
          *offset = splt->_raw_size;
          splt->_raw_size += 4;
        }
        break;
      }
      // The vtable types reserve nothing; they hand the garbage collector the inheritance link and
      // the used table slot.
      case R_XSTORMY16_GNU_VTINHERIT:
        if (!_jorb_elf32_gc_record_vtinherit(ajorb, sec, h, rel->r_offset)) return false;
        break;
      case R_XSTORMY16_GNU_VTENTRY:
        if (!_jorb_elf32_gc_record_vtentry(ajorb, sec, h, rel->r_addend)) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

// Allocates the contents while ".plt" has its largest size. Relaxation can only lower that size,
// so the buffer stays big enough and is not allocated again.
jorb_boolean xstormy16_always_size_sections(jorb *, jorb_link_info *info) {
  if (info->relocateable || elf_hash_table(info)->dynobj == nullptr) return true;
  asection *splt = plt_of(info);
  if (splt == nullptr) {
    jorb_assert(__FILE__, __LINE__);
    return true;
  }
  // The zero fill matters: xstormy16_finish_dynamic_sections takes a zero word as an entry that
  // was not written. The extra byte keeps the request above zero when the section is empty.
  splt->contents = static_cast<jorb_byte *>(jorb_zalloc(elf_hash_table(info)->dynobj, splt->_raw_size + 1));
  return splt->contents != nullptr;
}

namespace {

// Carries the section to shrink and the caller's flag through the hash table traversal, which
// passes a single pointer.
struct relax_state {
  asection *splt;
  jorb_boolean *again;
};

// Drops a global's entry when its function can be reached by a 16-bit pointer. It returns true in
// each case so that the traversal goes on to the end.
jorb_boolean relax_plt_check(elf_link_hash_entry *h, void *data) {
  if (h->root.type == jorb_link_hash_warning) h = elf_entry(h->root.u.i.link);
  auto *st = static_cast<relax_state *>(data);
  if (h->plt.offset == no_entry) return true;
  jorb_vma address = 0;
  // An undefined or weak undefined symbol keeps address 0 and so loses its entry, which matches
  // the 0 that xstormy16_relocate_section uses for it.
  if (h->root.type != jorb_link_hash_undefined && h->root.type != jorb_link_hash_undefweak)
    address = h->root.u.def.value + output_place(h->root.u.def.section);
  // 0xffff is the highest address a 16-bit field can hold, so a function at 0xffff loses its entry
  // and one at 0x10000 keeps it. The same limit is tested in xstormy16_relocate_section and the
  // two must agree.
  if (address <= 0xffff) {
    h->plt.offset = no_entry;
    st->splt->_cooked_size -= 4;
    *st->again = true;
  }
  return true;
}

// Hands out new consecutive offsets to the globals that still have an entry; the running offset is
// the caller's and continues with the locals.
jorb_boolean relax_plt_realloc(elf_link_hash_entry *h, void *data) {
  if (h->root.type == jorb_link_hash_warning) h = elf_entry(h->root.u.i.link);
  auto *next = static_cast<jorb_vma *>(data);
  if (h->plt.offset != no_entry) {
    h->plt.offset = *next;
    *next += 4;
  }
  return true;
}

// The local symbols of an input in internal form; `owned` is set when the
// caller must free them.
Elf_Internal_Sym *local_symbols(jorb *ijorb, bool *owned) {
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(ijorb)->symtab_hdr;
  *owned = false;
  // Symbols cached by an earlier step belong to the input, so the caller must not free them.
  if (symtab_hdr->contents != nullptr) return reinterpret_cast<Elf_Internal_Sym *>(symtab_hdr->contents);
  if (symtab_hdr->sh_info == 0) return nullptr;
  *owned = true;
  return jorb_elf_get_elf_syms(ijorb, symtab_hdr, symtab_hdr->sh_info, 0, nullptr, nullptr, nullptr);
}

}  // namespace

// Works only on the ".plt" of the owning input and returns true without change for any other
// section. Setting *again tells the caller that the size changed and addresses may have moved, so
// another pass is wanted; a later pass can then drop further entries.
jorb_boolean xstormy16_relax_section(jorb *dynobj, asection *splt, jorb_link_info *info, jorb_boolean *again) {
  *again = false;
  if (info->relocateable || !is_elf_hash_table(info) || dynobj != elf_hash_table(info)->dynobj ||
      std::strcmp(splt->name, ".plt") != 0 || splt->_raw_size == 0)
    return true;
  // The first pass starts from the reserved size; from then on _cooked_size is the count of live
  // bytes, lowered by 4 for each dropped entry.
  if (splt->_cooked_size == 0) splt->_cooked_size = splt->_raw_size;

  relax_state st{splt, again};
  elf_link_hash_traverse(elf_hash_table(info), relax_plt_check, &st);

  for (jorb *ijorb = info->input_jorbs; ijorb != nullptr; ijorb = ijorb->link_next) {
    if (jorb_get_flavour(ijorb) != jorb_target_elf_flavour) continue;
    jorb_vma *offsets = local_plt_offsets(ijorb);
    // The array is read as jump entry offsets only for inputs of this target, because another back
    // end may use the same slot for its own GOT offsets.
    if (offsets == nullptr || ijorb->xvec != &jorb_elf32_xstormy16_vec) continue;
    bool owned = false;
    Elf_Internal_Sym *isyms = local_symbols(ijorb, &owned);
    const jorb_size_type n = elf_tdata(ijorb)->symtab_hdr.sh_info;
    // Null symbols are a failure only when the input has local symbols to read.
    if (isyms == nullptr && n != 0) return false;
    for (jorb_size_type i = 0; i < n; i++) {
      // The special section indexes are resolved by hand below, as they do not stand for a section
      // of the input.
      if (offsets[i] == no_entry || isyms[i].st_shndx == SHN_UNDEF) continue;
      asection *sec;
      if (isyms[i].st_shndx == SHN_ABS)
        sec = &jorb_abs_section;
      else if (isyms[i].st_shndx == SHN_COMMON)
        sec = &jorb_com_section;
      else
        sec = jorb_section_from_elf_index(ijorb, isyms[i].st_shndx);
      if (sec == nullptr) continue;
      if (output_place(sec) + isyms[i].st_value <= 0xffff) {
        offsets[i] = no_entry;
        splt->_cooked_size -= 4;
        *again = true;
      }
    }
    // Symbols read here are either cached in the symbol header, which then owns them and spares
    // the next pass a read, or freed at once.
    if (owned) {
      if (info->keep_memory)
        elf_tdata(ijorb)->symtab_hdr.contents = reinterpret_cast<jorb_byte *>(isyms);
      else
        std::free(isyms);
    }
  }

  // The remaining entries close up: the globals first, then each input's
  // locals.
  if (*again && splt->_cooked_size != 0) {
    // With globals at 0 and 4 and a local at 8, dropping the first global moves the others to 0
    // and 4 and leaves a size of 8. No contents need moving, as the jump words are written later
    // at the new offsets.
    jorb_vma next = 0;
    elf_link_hash_traverse(elf_hash_table(info), relax_plt_realloc, &next);
    for (jorb *ijorb = info->input_jorbs; ijorb != nullptr; ijorb = ijorb->link_next) {
      if (jorb_get_flavour(ijorb) != jorb_target_elf_flavour) continue;
      jorb_vma *offsets = local_plt_offsets(ijorb);
      if (offsets == nullptr || ijorb->xvec != &jorb_elf32_xstormy16_vec) continue;
      for (jorb_size_type i = 0; i < elf_tdata(ijorb)->symtab_hdr.sh_info; i++)
        if (offsets[i] != no_entry) {
          offsets[i] = next;
          next += 4;
        }
    }
  }
  // Later steps take _raw_size as the extent of the entries. Were it left at the old size, the
  // final check would meet unwritten words past the last live entry.
  splt->_raw_size = splt->_cooked_size;
  return true;
}

// Computes each relocation's target and patches the section contents, filling jump entries on the
// way as pointers need them. It runs after addresses and entry offsets are final.
jorb_boolean xstormy16_relocate_section(jorb *output, jorb_link_info *info, jorb *input, asection *input_section,
                                        jorb_byte *contents, Elf_Internal_Rela *relocs, Elf_Internal_Sym *local_syms,
                                        asection **local_sections) {
  if (info->relocateable) return true;
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(input)->symtab_hdr;
  elf_link_hash_entry **sym_hashes = elf_tdata(input)->sym_hashes;
  asection *splt = plt_of(info);
  // A script may discard the jump entries: pointers then go straight to
  // their functions, and one out of the field's reach is reported.
  if (splt != nullptr && elf_discarded_section(splt)) splt = nullptr;
  jorb_boolean ok = true;

  for (Elf_Internal_Rela *rel = relocs; rel < relocs + input_section->reloc_count; rel++) {
    const unsigned int r_type = r_type_of(rel);
    if (r_type == R_XSTORMY16_GNU_VTINHERIT || r_type == R_XSTORMY16_GNU_VTENTRY) continue;
    // Types 13 to 127 and those above 129 have no row in the table, so the test must come before
    // the table is indexed.
    if (r_type >= R_XSTORMY16_max) {
      (*_jorb_error_handler)(JORB_TEXT("%s: unknown relocation type %d"), jorb_archive_filename(input),
                             static_cast<int>(r_type));
      jorb_set_error(jorb_error_bad_value);
      return false;
    }
    const reloc_howto_type *howto = &xstormy16_howto_table[r_type];
    const unsigned long r_symndx = r_sym_of(rel);
    if (!elf_reloc_symbol_ok(input, r_symndx)) return false;
    elf_link_hash_entry *h = nullptr;
    jorb_vma relocation = 0;
    const char *name;
    if (r_symndx < symtab_hdr->sh_info) {
      Elf_Internal_Sym *sym = local_syms + r_symndx;
      asection *sec = local_sections[r_symndx];
      name = jorb_elf_string_from_elf_section(input, symtab_hdr->sh_link, sym->st_name);
      if (!elf_local_symbol_section_ok(input, input_section, r_symndx, sym, sec, name)) return false;
      // A local without a section, such as an absolute one, is used by its bare value.
      relocation = sec != nullptr ? _jorb_elf_rela_local_sym(output, sym, sec, rel) : sym->st_value;
      // Section symbols usually have no name of their own, so messages show the section's name.
      if (name == nullptr || *name == '\0') name = sec != nullptr ? sec->name : "";
    } else {
      h = sym_hashes != nullptr ? elf_follow(sym_hashes[r_symndx - symtab_hdr->sh_info]) : nullptr;
      if (h == nullptr) {
        jorb_set_error(jorb_error_bad_value);
        return false;
      }
      name = h->root.root.string;
      if (h->root.type == jorb_link_hash_defined || h->root.type == jorb_link_hash_defweak) {
        relocation = h->root.u.def.value + output_place(h->root.u.def.section);
      } else if (h->root.type == jorb_link_hash_undefweak) {
        // A weak undefined symbol resolves to 0 without a message; a strong one is reported
        // through the callback and, if the link goes on, also counts as 0.
        relocation = 0;
      } else {
        if (!info->callbacks->undefined_symbol(info, name, input, input_section, rel->r_offset, true)) return false;
        relocation = 0;
      }
    }

    jorb_reloc_status_type r;
    switch (r_type) {
      // Handled here and not by the generic routine because the value is split around bits 8-15 of
      // the word, which are kept.
      case R_XSTORMY16_24: {
        if (!jorb_range_within(rel->r_offset, 4, input_section->_raw_size)) {
          r = jorb_reloc_outofrange;
          break;
        }
        const jorb_vma v = relocation + rel->r_addend;
        jorb_byte *at = contents + rel->r_offset;
        const auto word = static_cast<std::uint32_t>(input->xvec->jorb_getx32(at));
        input->xvec->jorb_putx32(xstormy16_put_24(word, static_cast<std::uint32_t>(v)), at);
        r = (v & 0xff000000u) != 0 ? jorb_reloc_overflow : jorb_reloc_ok;
        break;
      }
      case R_XSTORMY16_FPTR16: {
        // A pointer to the stored offset is kept, not a copy, because the "written" mark has to be
        // put back where later relocations will see it.
        jorb_vma *plt_offset = nullptr;
        if (h != nullptr)
          plt_offset = &h->plt.offset;
        else if (local_plt_offsets(input) != nullptr && r_symndx < symtab_hdr->sh_info)
          plt_offset = &local_plt_offsets(input)[r_symndx];
        const bool has_entry = plt_offset != nullptr && *plt_offset != no_entry;
        if (relocation <= 0xffff || !has_entry || splt == nullptr || splt->contents == nullptr) {
          // Reachable directly (relaxation has dropped any entry), or, in a
          // damaged input, above the field's reach with no entry: the
          // field's overflow is reported below.
        } else {
          // Offsets are multiples of 4, so bit 0 is free to mark an entry whose jump word is
          // written: offset 4 becomes 5 after the first use, and later pointers mask it back to 4
          // and skip the write.
          const jorb_vma off = *plt_offset & ~static_cast<jorb_vma>(1);
          if ((*plt_offset & 1) == 0 && jorb_range_within(off, 4, splt->_raw_size)) {
            input->xvec->jorb_putx32(xstormy16_jump_word(static_cast<std::uint32_t>(relocation)),
                                     splt->contents + off);
            *plt_offset |= 1;
          }
          // The pointer now aims at the entry. For a function at 0x12345 with entry offset 4 in a
          // ".plt" at 0x8000, the entry holds 0x01230245 and the field receives 0x8004.
          relocation = output_place(splt) + off;
        }
        // Both the direct and the jump entry address pass through the same routine, so a value too
        // large for 16 bits is reported in either case.
        r = _jorb_final_link_relocate(howto, input, input_section, contents, rel->r_offset, relocation, 0);
        break;
      }
      default:
        r = _jorb_final_link_relocate(howto, input, input_section, contents, rel->r_offset, relocation,
                                      rel->r_addend);
        break;
    }
    // A problem that does not end the link is recorded in ok, so the remaining relocations are
    // still processed before the result is returned.
    if (!elf_report_reloc_status(info, r, name, howto, input, input_section, rel->r_offset, nullptr,
                                 JORB_TEXT("internal error: dangerous relocation"), &ok))
      return false;
  }
  return ok;
}

// A written jump word has 0x0200 set whatever its target, so a zero word can only be an entry that
// was not filled. Such an entry fails the link.
jorb_boolean xstormy16_finish_dynamic_sections(jorb *, jorb_link_info *info) {
  asection *splt = plt_of(info);
  if (splt == nullptr || splt->contents == nullptr || elf_discarded_section(splt)) return true;
  // An entry no relocation filled (a damaged input's) would jump to 0.
  for (jorb_size_type at = 0; at + 4 <= splt->_raw_size; at += 4)
    if (jorb_getl32(splt->contents + at) == 0) {
      (*_jorb_error_handler)(JORB_TEXT("%s: jump entry at offset 0x%lx of %s serves no function"),
                             jorb_get_filename(splt->output_section->owner), static_cast<unsigned long>(at),
                             splt->name);
      jorb_set_error(jorb_error_bad_value);
      return false;
    }
  return true;
}

// The symbol's section is chosen by the shared ELF helper; the last argument tells it that the
// relocation is a vtable record and not an ordinary reference.
asection *xstormy16_gc_mark_hook(asection *sec, jorb_link_info *, Elf_Internal_Rela *rel, elf_link_hash_entry *h,
                                 Elf_Internal_Sym *sym) {
  const unsigned int t = r_type_of(rel);
  return elf_gc_mark_symbol_section(sec, h, sym, t == R_XSTORMY16_GNU_VTINHERIT || t == R_XSTORMY16_GNU_VTENTRY);
}

// Jump entries carry no reference counts, so there is nothing to lower when a section is swept.
jorb_boolean xstormy16_gc_sweep_hook(jorb *, jorb_link_info *, asection *, const Elf_Internal_Rela *) { return true; }
