// The link side of the i386 ELF back end, for the generic ELF linker's
// hooks: the link hash table and its entries, and the hooks themselves.
#pragma once

#include "jorb/elf/elf-link.h"
#include "jorb/i386/i386.h"

// Dynamic relocations one input section needs for a symbol.
struct elf_i386_dyn_relocs {
  elf_i386_dyn_relocs *next;
  asection *sec;
  jorb_size_type count;     // relocations to copy
  jorb_size_type pc_count;  // of which pc-relative
};

struct elf_i386_link_hash_entry {
  elf_link_hash_entry elf;
  elf_i386_dyn_relocs *dyn_relocs;
  unsigned char tls_type;  // the GOT use kind
};

struct elf_i386_link_hash_table {
  elf_link_hash_table elf;
  asection *sgot, *sgotplt, *srelgot, *splt, *srelplt, *sdynbss, *srelbss;
  // References while sizing, then the GOT offset of the local-dynamic pair.
  elf_link_refcount tls_ldm_got;
  sym_sec_cache sym_sec;
};

jorb_hash_entry *elf_i386_link_hash_newfunc(jorb_hash_entry *, jorb_hash_table *, const char *);
jorb_link_hash_table *elf_i386_link_hash_table_create(jorb *);
jorb_boolean elf_i386_create_got_section(jorb *dynobj, jorb_link_info *);
jorb_boolean elf_i386_create_dynamic_sections(jorb *dynobj, jorb_link_info *);
void elf_i386_copy_indirect_symbol(const elf_backend_data *, elf_link_hash_entry *dir, elf_link_hash_entry *ind);
jorb_boolean elf_i386_check_relocs(jorb *, jorb_link_info *, asection *, const Elf_Internal_Rela *);
asection *elf_i386_gc_mark_hook(asection *, jorb_link_info *, Elf_Internal_Rela *, elf_link_hash_entry *,
                                Elf_Internal_Sym *);
jorb_boolean elf_i386_gc_sweep_hook(jorb *, jorb_link_info *, asection *, const Elf_Internal_Rela *);
jorb_boolean elf_i386_adjust_dynamic_symbol(jorb_link_info *, elf_link_hash_entry *);
jorb_boolean elf_i386_size_dynamic_sections(jorb *, jorb_link_info *);
jorb_boolean elf_i386_relocate_section(jorb *output, jorb_link_info *, jorb *input, asection *, jorb_byte *contents,
                                       Elf_Internal_Rela *relocs, Elf_Internal_Sym *local_syms,
                                       asection **local_sections);
jorb_boolean elf_i386_finish_dynamic_symbol(jorb *, jorb_link_info *, elf_link_hash_entry *, Elf_Internal_Sym *);
jorb_boolean elf_i386_finish_dynamic_sections(jorb *, jorb_link_info *);
