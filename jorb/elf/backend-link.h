// Pieces the link hooks of ELF back ends share: the check of a
// relocation's symbol index from the file, the section a relocation keeps
// alive in garbage collection, the dynamic symbols a back end adjusts and
// their weak aliases, and the report of a relocation that failed.
#pragma once

#include "jorb/elf/elf-link.h"

// True when the index names a symbol of the input; otherwise the message
// "%s: bad symbol index: %d" and jorb_error_bad_value.
inline bool elf_reloc_symbol_ok(jorb *ajorb, unsigned long r_symndx) {
  const Elf_Internal_Shdr *h = &elf_tdata(ajorb)->symtab_hdr;
  const jorb_size_type n = h->sh_entsize != 0 ? h->sh_size / h->sh_entsize : 0;
  if (r_symndx < n) return true;
  (*_jorb_error_handler)(JORB_TEXT("%s: bad symbol index: %d"), jorb_archive_filename(ajorb),
                         static_cast<int>(r_symndx));
  jorb_set_error(jorb_error_bad_value);
  return false;
}

// True unless the local symbol SYMNDX (SYM, named NAME) that a relocation
// of O uses has an ordinary section index naming no section of the input
// (SEC, from the final link's table, is then NULL): a damaged input, given
// the message and jorb_error_bad_value.  A processor's reserved index
// without a section stays the caller's, which takes the symbol's value.
inline bool elf_local_symbol_section_ok(jorb *input, const asection *o, unsigned long symndx,
                                        const Elf_Internal_Sym *sym, const asection *sec, const char *name) {
  if (sec != nullptr || (sym->st_shndx >= SHN_LORESERVE && sym->st_shndx <= SHN_HIRESERVE)) return true;
  elf_report_local_symbol_in_no_section(input, o, symndx, name);
  return false;
}

// The section a relocation of `sec` against a global symbol `h` (or the
// local `sym`) keeps: the global's defining or common section; nothing for
// the vtable relocations and other states; the local's section by index.
inline asection *elf_gc_mark_symbol_section(asection *sec, elf_link_hash_entry *h, const Elf_Internal_Sym *sym,
                                            bool vtable_reloc) {
  if (h == nullptr) return sym != nullptr ? jorb_section_from_elf_index(sec->owner, sym->st_shndx) : nullptr;
  if (vtable_reloc) return nullptr;
  switch (h->root.type) {
    case jorb_link_hash_defined:
    case jorb_link_hash_defweak: return h->root.u.def.section;
    case jorb_link_hash_common: return h->root.u.c.p->section;
    default: return nullptr;
  }
}

// What the generic sizing hands a back end's adjust-dynamic-symbol hook: a
// symbol that needs a PLT entry, a weak alias, or one a shared object
// defines and a regular object uses.
inline bool elf_adjustable_dynamic_symbol(const elf_link_hash_entry *h) {
  const auto f = h->elf_link_hash_flags;
  return (f & ELF_LINK_HASH_NEEDS_PLT) != 0 || h->weakdef != nullptr ||
         ((f & ELF_LINK_HASH_DEF_DYNAMIC) != 0 && (f & ELF_LINK_HASH_REF_REGULAR) != 0 &&
          (f & ELF_LINK_HASH_DEF_REGULAR) == 0);
}

// A weak alias of a definition takes the real definition's place; true
// when the symbol is such an alias.
inline bool elf_adjust_weak_alias(elf_link_hash_entry *h) {
  if (h->weakdef == nullptr) return false;
  JORB_ASSERT(h->weakdef->root.type == jorb_link_hash_defined || h->weakdef->root.type == jorb_link_hash_defweak);
  h->root.u.def.section = h->weakdef->root.u.def.section;
  h->root.u.def.value = h->weakdef->root.u.def.value;
  return true;
}

// Reports a relocation status other than ok through the link's callbacks
// (overflow, undefined symbol, or a warning with `message`, else the text
// of the status; `dangerous` is the back end's text for that one); false
// when the link is to stop.  A field outside its section, an unsupported,
// dangerous or unknown relocation leaves the output wrong: after its
// message *FAILED is set (with jorb_error_bad_value) and the caller fails
// once every relocation has been reported.
inline jorb_boolean elf_report_reloc_status(jorb_link_info *info, jorb_reloc_status_type r, const char *name,
                                            const reloc_howto_type *howto, jorb *input, asection *sec,
                                            jorb_vma offset, const char *message, const char *dangerous,
                                            jorb_boolean *failed) {
  switch (r) {
    case jorb_reloc_ok: return true;
    case jorb_reloc_overflow: return info->callbacks->reloc_overflow(info, name, howto->name, 0, input, sec, offset);
    case jorb_reloc_undefined: return info->callbacks->undefined_symbol(info, name, input, sec, offset, true);
    default: break;
  }
  if (message == nullptr) {
    switch (r) {
      case jorb_reloc_outofrange: message = JORB_TEXT("internal error: out of range error"); break;
      case jorb_reloc_notsupported: message = JORB_TEXT("internal error: unsupported relocation error"); break;
      case jorb_reloc_dangerous: message = dangerous; break;
      default: message = JORB_TEXT("internal error: unknown error"); break;
    }
  }
  *failed = false;
  jorb_set_error(jorb_error_bad_value);
  return info->callbacks->warning(info, message, name, input, sec, offset);
}
