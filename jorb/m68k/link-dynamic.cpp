// The m68k pieces of dynamic linking that work on bytes and relocations
// alone: the PLT entries of both processor families, the GOT header, the
// dynamic tags the PLT needs, and the run-time relocation table of embedded
// links.
#include "jorb/m68k/m68k.h"

#include <cstdlib>
#include <cstring>

namespace {

// Entry 0, shared by the others. The zero words at offsets 4 and 12 are filled in by
// elf_m68k_install_plt0; the last four bytes pad it to the size of an ordinary entry.
constexpr jorb_byte plt0_m68000[ELF_M68K_PLT_ENTRY_SIZE] = {
    0x2f, 0x3b, 0x01, 0x70, 0, 0, 0, 0,  // move.l (%pc,addr),-(%sp): push GOT + 4
    0x4e, 0xfb, 0x01, 0x71, 0, 0, 0, 0,  // jmp ([%pc,addr]): through GOT + 8
    0, 0, 0, 0,
};
// The zero words at offsets 4, 10 and 16 are filled in later: the way to the GOT slot, the
// relocation offset and the branch back to entry 0.
constexpr jorb_byte plt_m68000[ELF_M68K_PLT_ENTRY_SIZE] = {
    0x4e, 0xfb, 0x01, 0x71, 0, 0, 0, 0,  // jmp ([%pc,slot])
    0x2f, 0x3c, 0, 0, 0, 0,              // move.l #offset,-(%sp)
    0x60, 0xff, 0, 0, 0, 0,              // bra.l entry 0
};
// The CPU32 family has no memory-indirect jump, so it loads the target
// into %a1 first.
constexpr jorb_byte plt0_cpu32[ELF_M68K_CPU32_PLT_ENTRY_SIZE] = {
    0x2f, 0x3b, 0x01, 0x70, 0, 0, 0, 0,  // move.l (%pc,addr),-(%sp)
    0x22, 0x7b, 0x01, 0x70, 0, 0, 0, 0,  // move.l (%pc,addr),%a1
    0x4e, 0xd1, 0, 0, 0, 0, 0, 0,        // jmp (%a1)
};
// The 2-byte jump through %a1 moves the later fields, so the words to fill in are at 4, 12 and 18.
// The two zero bytes at the end bring the entry to 24.
constexpr jorb_byte plt_cpu32[ELF_M68K_CPU32_PLT_ENTRY_SIZE] = {
    0x22, 0x7b, 0x01, 0x70, 0, 0, 0, 0,  // move.l (%pc,slot),%a1
    0x4e, 0xd1,                          // jmp (%a1)
    0x2f, 0x3c, 0, 0, 0, 0,              // move.l #offset,-(%sp)
    0x60, 0xff, 0, 0, 0, 0,              // bra.l entry 0
    0, 0,
};

// Keeps the low 32 bits, so a backward distance that wrapped around in jorb_vma is stored as a
// two's complement number.
void put32(jorb_byte *at, jorb_vma v) { jorb_putb32(v & 0xffffffffu, at); }

}  // namespace

const jorb_byte *elf_m68k_plt0_template(std::uint32_t e_flags) {
  return elf_m68k_is_cpu32(e_flags) ? plt0_cpu32 : plt0_m68000;
}

const jorb_byte *elf_m68k_plt_entry_template(std::uint32_t e_flags) {
  return elf_m68k_is_cpu32(e_flags) ? plt_cpu32 : plt_m68000;
}

// Both templates have their extension words at offsets 2 and 10, so one pair of stores serves
// both. With the PLT at 0x1000 and the GOT at 0x3000 the fields become 0x3004 - 0x1002 = 0x2002
// and 0x3008 - 0x100a = 0x1ffe.
void elf_m68k_install_plt0(std::uint32_t e_flags, jorb_byte *entry, jorb_vma plt_vma, jorb_vma got_vma) {
  std::memcpy(entry, elf_m68k_plt0_template(e_flags), elf_m68k_plt_entry_size(e_flags));
  // The displacements count from the extension word after each opcode.
  put32(entry + 4, got_vma + 4 - (plt_vma + 2));
  put32(entry + 12, got_vma + 8 - (plt_vma + 10));
}

// The template must be copied first, as the stores below fill in its zero words. rela_index counts
// entries of the PLT relocation table; the code pushes it as a byte offset.
void elf_m68k_install_plt_entry(std::uint32_t e_flags, jorb_byte *entry, jorb_vma plt_vma, jorb_vma entry_offset,
                                jorb_vma got_slot_vma, jorb_vma rela_index) {
  const bool cpu32 = elf_m68k_is_cpu32(e_flags);
  std::memcpy(entry, elf_m68k_plt_entry_template(e_flags), elf_m68k_plt_entry_size(e_flags));
  put32(entry + 4, got_slot_vma - (plt_vma + entry_offset + 2));
  put32(entry + (cpu32 ? 12 : 10), rela_index * ELF_M68K_RELA_SIZE);
  const jorb_vma branch_at = cpu32 ? 18 : 16;
  // The branch counts from its own displacement field and must reach the start of the PLT. For the
  // m68000 entry at offset 20 that is -(20 + 16) = -36, stored as 0xffffffdc.
  put32(entry + branch_at, static_cast<jorb_vma>(0) - (entry_offset + branch_at));
}

// Entry 0 pushes the second word and jumps through the third; both stay zero here because the
// dynamic linker fills them in at run time.
void elf_m68k_install_got_header(jorb_byte *got_plt, jorb_vma dynamic_vma) {
  put32(got_plt, dynamic_vma);
  put32(got_plt + 4, 0);
  put32(got_plt + 8, 0);
}

// Reads each entry, changes the values that depend on the final layout and writes the entry back.
// It must run once per table: DT_RELASZ is reduced from its current value, so a second pass would
// subtract the PLT part again.
void elf_m68k_rewrite_dynamic(jorb *output, jorb_byte *dyn, jorb_size_type size,
                              const elf_m68k_dynamic_values &values) {
  const elf_size_info *s = get_elf_backend_data(output)->s;
  // The test on sizeof_dyn prevents an endless loop, and the test on size - at leaves an
  // incomplete entry at the end unread.
  for (jorb_size_type at = 0; s->sizeof_dyn != 0 && size - at >= s->sizeof_dyn && at < size; at += s->sizeof_dyn) {
    Elf_Internal_Dyn d;
    s->swap_dyn_in(output, dyn + at, &d);
    switch (d.d_tag) {
      case DT_PLTGOT: d.d_un = values.got_vma; break;
      case DT_JMPREL: d.d_un = values.rela_plt_vma; break;
      case DT_PLTRELSZ: d.d_un = values.rela_plt_size; break;
      case DT_RELASZ:
        // The PLT relocations come after the others in one table.
        if (values.have_rela_plt) d.d_un -= values.rela_plt_size;
        break;
      // Continues the loop, not the switch, so entries with other tags are not written back.
      default: continue;
    }
    s->swap_dyn_out(output, &d, dyn + at);
  }
}

jorb_boolean jorb_m68k_elf32_create_embedded_relocs(jorb *ajorb, jorb_link_info *info, asection *datasec,
                                                    asection *relsec, char **errmsg) {
  JORB_ASSERT(info == nullptr || !info->relocateable);
  *errmsg = nullptr;
  if (datasec->reloc_count == 0) return true;

  elf_obj_tdata *t = elf_tdata(ajorb);
  Elf_Internal_Shdr *symtab_hdr = &t->symtab_hdr;
  Elf_Internal_Sym *locals = nullptr;
  // The common way out once something has been allocated. It captures locals by reference, so it
  // also releases symbols read after this point; null pointers are harmless to free.
  auto done = [&](jorb_byte *ext, jorb_boolean ok) {
    std::free(ext);
    std::free(locals);
    return ok;
  };
  // Leaves *errmsg null when no reason is given; the caller then has just the error code.
  auto refuse = [&](jorb_byte *ext, const char *why) {
    if (why != nullptr) *errmsg = const_cast<char *>(JORB_TEXT(why));
    jorb_set_error(jorb_error_bad_value);
    return done(ext, false);
  };

  const elf_size_info *s = get_elf_backend_data(ajorb)->s;
  const Elf_Internal_Shdr *rel_hdr = &elf_rel_header(elf_section_data(datasec));
  // The entry size is compared first, which also guards the division. The count must fit in the
  // table, or the loop would read past the end of ext.
  if (rel_hdr->sh_entsize != s->sizeof_rela || rel_hdr->sh_size / rel_hdr->sh_entsize < datasec->reloc_count)
    return refuse(nullptr, nullptr);
  jorb_byte *ext = elf_read_malloc(ajorb, rel_hdr->sh_offset, rel_hdr->sh_size);
  if (ext == nullptr) return false;

  auto bytes = jorb_checked_mul<jorb_size_type>(datasec->reloc_count, 12);
  relsec->contents = bytes ? static_cast<jorb_byte *>(jorb_alloc(ajorb, *bytes)) : nullptr;
  if (relsec->contents == nullptr) return done(ext, false);

  jorb_byte *p = relsec->contents;
  for (unsigned int i = 0; i < datasec->reloc_count; i++, p += 12) {
    Elf_Internal_Rela irel;
    s->swap_reloca_in(ajorb, ext + static_cast<std::size_t>(i) * rel_hdr->sh_entsize, &irel);
    if ((irel.r_info & 0xff) != R_68K_32) return refuse(ext, "unsupported reloc type");
    // A word the loader would patch outside the section is not in the image.
    if (!jorb_range_within(irel.r_offset, 4, datasec->_raw_size)) return refuse(ext, nullptr);

    auto r_symndx = static_cast<unsigned long>(irel.r_info >> 8);
    asection *target = nullptr;
    // sh_info is the index of the first global symbol. Local symbols are read on first need and
    // kept for the following relocations.
    if (r_symndx < symtab_hdr->sh_info) {
      if (locals == nullptr) {
        locals = jorb_elf_get_elf_syms(ajorb, symtab_hdr, symtab_hdr->sh_info, 0, nullptr, nullptr, nullptr);
        if (locals == nullptr) return done(ext, false);
      }
      target = jorb_section_from_elf_index(ajorb, locals[r_symndx].st_shndx);
    } else {
      // The link's entries begin with the generic link entry.
      elf_link_hash_entry *const *hashes = t->sym_hashes;
      const std::size_t nsyms = symtab_hdr->sh_size / s->sizeof_sym;
      // Avoids a wrapped-around count when the table holds fewer symbols than sh_info says. With
      // 10 symbols and sh_info 4, indexes 4 to 9 map to hashes 0 to 5.
      const std::size_t nglobals = nsyms > symtab_hdr->sh_info ? nsyms - symtab_hdr->sh_info : 0;
      const unsigned long g = r_symndx - symtab_hdr->sh_info;
      auto *h = hashes != nullptr && g < nglobals ? reinterpret_cast<const jorb_link_hash_entry *>(hashes[g]) : nullptr;
      if (h == nullptr)
        jorb_assert("elf32-m68k", __LINE__);
      else if (h->type == jorb_link_hash_defined || h->type == jorb_link_hash_defweak)
        target = h->u.def.section;
    }

    ajorb->xvec->jorb_putx32(irel.r_offset + datasec->output_offset, p);
    // Clearing the name first means that a relocation whose section could not be found still gets
    // a record, with eight zero bytes for a name.
    std::memset(p + 4, 0, 8);
    if (target != nullptr) {
      const asection *out = target->output_section != nullptr ? target->output_section : target;
      std::strncpy(reinterpret_cast<char *>(p + 4), out->name, 8);
    }
  }
  return done(ext, true);
}
