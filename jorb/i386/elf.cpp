// The i386 ELF back end: relocation descriptions and their lookup, the
// handle's private data, core notes, the section-header fix-up, and the
// "elf32-i386" and "elf32-i386-freebsd" vectors.
#include "jorb/elf/target.h"
#include "jorb/i386/i386.h"
#include "jorb/i386/i386-link.h"

#include <cstring>

namespace {

// Describes the i386 relocations to the object-file library and gathers the hooks behind the two
// vectors. elf_i386_howto_row alone maps an ELF type number to a table row; the lookup by library
// code and the decoding of relocation entries both go through it, so it and the table must change
// together. A handle gets its private record from elf_i386_mkobject, or from elf_i386_object_p,
// which enlarges a record the generic code has already filled. make_backend collects the hooks
// into a back-end record, and make_vector ties that record to a target name. Tables and vectors
// are constants; per-file state hangs off the handle's tdata.
constexpr auto generic = jorb_elf_generic_reloc;
constexpr auto bitf = complain_overflow_bitfield;

// Every row is applied in place (REL): the addend lives in the field.
constexpr reloc_howto_type row(unsigned int type, int size, unsigned int bits, bool pcrel, complain_overflow ovf,
                               const char *name, jorb_vma mask) {
  // The one mask is passed twice because the addend is read from the same bits the result is
  // written to. `pcrel` is likewise passed twice, so a row cannot be pc-relative in one argument
  // and not in the other.
  return JORB_HOWTO(type, 0, size, bits, pcrel, 0, ovf, generic, name, true, mask, mask, pcrel);
}

}  // namespace

#define R row
// Rows are packed: types 11 to 13, 24 to 31 and 38 to 249 have none, so a row's index is not its
// type past R_386_GOTPC. Inserting or moving a row shifts the later ones and needs new constants
// in elf_i386_howto_row as well as a new ELF_I386_HOWTO_ROWS. The two vtable rows bypass `row`
// because they patch nothing: their masks are zero and they hold no addend in place. External
// linkage comes from the header's extern declaration, since constexpr alone would make the table
// local to this source.
constexpr reloc_howto_type elf_howto_table[ELF_I386_HOWTO_ROWS] = {
    R(R_386_NONE, 0, 0, false, bitf, "R_386_NONE", 0),
    R(R_386_32, 2, 32, false, bitf, "R_386_32", 0xffffffff),
    R(R_386_PC32, 2, 32, true, bitf, "R_386_PC32", 0xffffffff),
    R(R_386_GOT32, 2, 32, false, bitf, "R_386_GOT32", 0xffffffff),
    R(R_386_PLT32, 2, 32, true, bitf, "R_386_PLT32", 0xffffffff),
    R(R_386_COPY, 2, 32, false, bitf, "R_386_COPY", 0xffffffff),
    R(R_386_GLOB_DAT, 2, 32, false, bitf, "R_386_GLOB_DAT", 0xffffffff),
    R(R_386_JUMP_SLOT, 2, 32, false, bitf, "R_386_JUMP_SLOT", 0xffffffff),
    R(R_386_RELATIVE, 2, 32, false, bitf, "R_386_RELATIVE", 0xffffffff),
    R(R_386_GOTOFF, 2, 32, false, bitf, "R_386_GOTOFF", 0xffffffff),
    R(R_386_GOTPC, 2, 32, true, bitf, "R_386_GOTPC", 0xffffffff),
    R(R_386_TLS_TPOFF, 2, 32, false, bitf, "R_386_TLS_TPOFF", 0xffffffff),
    R(R_386_TLS_IE, 2, 32, false, bitf, "R_386_TLS_IE", 0xffffffff),
    R(R_386_TLS_GOTIE, 2, 32, false, bitf, "R_386_TLS_GOTIE", 0xffffffff),
    R(R_386_TLS_LE, 2, 32, false, bitf, "R_386_TLS_LE", 0xffffffff),
    R(R_386_TLS_GD, 2, 32, false, bitf, "R_386_TLS_GD", 0xffffffff),
    R(R_386_TLS_LDM, 2, 32, false, bitf, "R_386_TLS_LDM", 0xffffffff),
    R(R_386_16, 1, 16, false, bitf, "R_386_16", 0xffff),
    R(R_386_PC16, 1, 16, true, bitf, "R_386_PC16", 0xffff),
    R(R_386_8, 0, 8, false, bitf, "R_386_8", 0xff),
    R(R_386_PC8, 0, 8, true, complain_overflow_signed, "R_386_PC8", 0xff),
    R(R_386_TLS_LDO_32, 2, 32, false, bitf, "R_386_TLS_LDO_32", 0xffffffff),
    R(R_386_TLS_IE_32, 2, 32, false, bitf, "R_386_TLS_IE_32", 0xffffffff),
    R(R_386_TLS_LE_32, 2, 32, false, bitf, "R_386_TLS_LE_32", 0xffffffff),
    R(R_386_TLS_DTPMOD32, 2, 32, false, bitf, "R_386_TLS_DTPMOD32", 0xffffffff),
    R(R_386_TLS_DTPOFF32, 2, 32, false, bitf, "R_386_TLS_DTPOFF32", 0xffffffff),
    R(R_386_TLS_TPOFF32, 2, 32, false, bitf, "R_386_TLS_TPOFF32", 0xffffffff),
    JORB_HOWTO(R_386_GNU_VTINHERIT, 0, 2, 0, false, 0, complain_overflow_dont, nullptr, "R_386_GNU_VTINHERIT",
               false, 0, 0, false),
    JORB_HOWTO(R_386_GNU_VTENTRY, 0, 2, 0, false, 0, complain_overflow_dont, _jorb_elf_rel_vtable_reloc_fn,
               "R_386_GNU_VTENTRY", false, 0, 0, false),
};
#undef R

// Each range subtracts the gaps before it. R_386_16 is 20 and gives row 17, R_386_TLS_LDO_32 is 32
// and gives row 21, and R_386_GNU_VTENTRY is 251 and gives row 28, the last one. A type in a gap,
// such as 12, falls through to -1.
int elf_i386_howto_row(unsigned int type) {
  if (type <= R_386_GOTPC) return static_cast<int>(type);
  if (type >= R_386_TLS_TPOFF && type <= R_386_PC8) return static_cast<int>(type - 3);
  if (type >= R_386_TLS_LDO_32 && type <= R_386_TLS_TPOFF32) return static_cast<int>(type - 11);
  if (type == R_386_GNU_VTINHERIT || type == R_386_GNU_VTENTRY) return static_cast<int>(type - 223);
  return -1;
}

namespace {

// The type must have a row: -1 is not checked for and would index before the table. Types taken
// from a file therefore go through elf_i386_info_to_howto_rel instead.
const reloc_howto_type *howto_of(unsigned int type) { return &elf_howto_table[elf_i386_howto_row(type)]; }

}  // namespace

// Translates a library code to the ELF type first and to the row second, so this switch does not
// depend on the table's order. A code without an i386 counterpart gives null, which the caller has
// to expect.
const reloc_howto_type *elf_i386_reloc_type_lookup(jorb *, jorb_reloc_code_real_type code) {
  switch (code) {
    case JORB_RELOC_NONE: return howto_of(R_386_NONE);
    case JORB_RELOC_32:
    // A constructor-table entry is a plain 32-bit address here, so it shares the row of the
    // absolute relocation.
    case JORB_RELOC_CTOR: return howto_of(R_386_32);
    case JORB_RELOC_32_PCREL: return howto_of(R_386_PC32);
    case JORB_RELOC_386_GOT32: return howto_of(R_386_GOT32);
    case JORB_RELOC_386_PLT32: return howto_of(R_386_PLT32);
    case JORB_RELOC_386_COPY: return howto_of(R_386_COPY);
    case JORB_RELOC_386_GLOB_DAT: return howto_of(R_386_GLOB_DAT);
    case JORB_RELOC_386_JUMP_SLOT: return howto_of(R_386_JUMP_SLOT);
    case JORB_RELOC_386_RELATIVE: return howto_of(R_386_RELATIVE);
    case JORB_RELOC_386_GOTOFF: return howto_of(R_386_GOTOFF);
    case JORB_RELOC_386_GOTPC: return howto_of(R_386_GOTPC);
    case JORB_RELOC_386_TLS_TPOFF: return howto_of(R_386_TLS_TPOFF);
    case JORB_RELOC_386_TLS_IE: return howto_of(R_386_TLS_IE);
    case JORB_RELOC_386_TLS_GOTIE: return howto_of(R_386_TLS_GOTIE);
    case JORB_RELOC_386_TLS_LE: return howto_of(R_386_TLS_LE);
    case JORB_RELOC_386_TLS_GD: return howto_of(R_386_TLS_GD);
    case JORB_RELOC_386_TLS_LDM: return howto_of(R_386_TLS_LDM);
    case JORB_RELOC_386_TLS_LDO_32: return howto_of(R_386_TLS_LDO_32);
    case JORB_RELOC_386_TLS_IE_32: return howto_of(R_386_TLS_IE_32);
    case JORB_RELOC_386_TLS_LE_32: return howto_of(R_386_TLS_LE_32);
    case JORB_RELOC_386_TLS_DTPMOD32: return howto_of(R_386_TLS_DTPMOD32);
    case JORB_RELOC_386_TLS_DTPOFF32: return howto_of(R_386_TLS_DTPOFF32);
    case JORB_RELOC_386_TLS_TPOFF32: return howto_of(R_386_TLS_TPOFF32);
    case JORB_RELOC_16: return howto_of(R_386_16);
    case JORB_RELOC_16_PCREL: return howto_of(R_386_PC16);
    case JORB_RELOC_8: return howto_of(R_386_8);
    case JORB_RELOC_8_PCREL: return howto_of(R_386_PC8);
    case JORB_RELOC_VTABLE_INHERIT: return howto_of(R_386_GNU_VTINHERIT);
    case JORB_RELOC_VTABLE_ENTRY: return howto_of(R_386_GNU_VTENTRY);
    default: return nullptr;
  }
}

void elf_i386_info_to_howto_rel(jorb *ajorb, arelent *cache, Elf_Internal_Rela *dst) {
  // In ELF32 the low 8 bits of r_info are the type and the rest is the symbol index.
  auto type = static_cast<unsigned int>(dst->r_info & 0xff);
  int r = elf_i386_howto_row(type);
  if (r < 0) {
    (*_jorb_error_handler)(JORB_TEXT("%s: invalid relocation type %d"), jorb_archive_filename(ajorb),
                           static_cast<int>(type));
    // Type 0 is also row 0, so the type number can stand in for a row. The entry keeps a usable
    // description after the message, and cache->howto is not left null or pointing outside the
    // table.
    r = R_386_NONE;
  }
  cache->howto = &elf_howto_table[r];
}

// The i386 tools never write RELA sections, but a damaged file can hold
// one: its entries are read by type like REL ones (their addends kept by
// the caller), since a bad file must not end the program.
void elf_i386_info_to_howto(jorb *ajorb, arelent *cache, Elf_Internal_Rela *dst) {
  elf_i386_info_to_howto_rel(ajorb, cache, dst);
}

jorb_boolean elf_i386_is_local_label_name(jorb *ajorb, const char *name) {
  // Testing the dot first also keeps an empty name from being read past its terminator. Names that
  // do not start with ".X" are left to the generic ELF rule.
  if (name[0] == '.' && name[1] == 'X') return true;
  return _jorb_elf_is_local_label_name(ajorb, name);
}

jorb_boolean elf_i386_grok_prstatus(jorb *ajorb, Elf_Internal_Note *note) {
  // The offsets below hold for a descriptor of exactly this size, so the test also bounds the
  // reads. False tells the caller that this layout was not recognized, and nothing has been
  // changed by then.
  if (note->descsz != 144) return false;
  elf_obj_tdata *t = elf_tdata(ajorb);
  t->core_signal = static_cast<int>(jorb_getl16(note->descdata + 12));
  t->core_pid = static_cast<int>(jorb_getl32(note->descdata + 24));
  // The registers are not copied: the section is described by its position in the file, 72 bytes
  // into the descriptor. Its 68 bytes end at 140, still inside the 144.
  return _jorb_elfcore_make_pseudosection(ajorb, ".reg", 68, static_cast<file_ptr>(note->descpos + 72));
}

jorb_boolean elf_i386_grok_psinfo(jorb *ajorb, Elf_Internal_Note *note) {
  // The two text fields tile the end of this layout: 28 + 16 is 44, where the second starts, and
  // 44 + 80 is 124, the whole descriptor. Another size would put the copies in the wrong place or
  // past the end.
  if (note->descsz != 124) return false;
  elf_obj_tdata *t = elf_tdata(ajorb);
  t->core_program = _jorb_elfcore_strndup(ajorb, note->descdata + 28, 16);
  t->core_command = _jorb_elfcore_strndup(ajorb, note->descdata + 44, 80);
  // Both copies are tested before the command line is measured, as strlen must not be given a null
  // pointer.
  if (t->core_program == nullptr || t->core_command == nullptr) return false;
  // Some writers end the command line with a blank.
  std::size_t n = std::strlen(t->core_command);
  // The length test protects an empty command line, where n - 1 would wrap. Just one blank is
  // taken off, so "ls  " keeps its first one.
  if (n > 0 && t->core_command[n - 1] == ' ') t->core_command[n - 1] = '\0';
  return true;
}

jorb_boolean elf_i386_fake_sections(jorb *, Elf_Internal_Shdr *hdr, asection *sec) {
  // ".reloc" would otherwise be taken for the relocations of a section "oc".
  if (std::strcmp(sec->name, ".reloc") == 0) hdr->sh_type = SHT_PROGBITS;
  return true;
}

// Sorts dynamic relocations into the classes the generic linker knows. Types without a class of
// their own, R_386_GLOB_DAT among them, count as normal.
elf_reloc_type_class elf_i386_reloc_type_class(const Elf_Internal_Rela *rela) {
  switch (static_cast<unsigned int>(rela->r_info & 0xff)) {
    case R_386_RELATIVE: return reloc_class_relative;
    case R_386_JUMP_SLOT: return reloc_class_plt;
    case R_386_COPY: return reloc_class_copy;
    default: return reloc_class_normal;
  }
}

// Installed by make_backend for the FreeBSD record only, so the plain vector leaves this byte as
// the generic code set it.
void elf_i386_post_process_headers(jorb *ajorb, jorb_link_info *) {
  elf_elfheader(ajorb)->e_ident[EI_OSABI] = 9;  // FreeBSD
}

jorb_boolean elf_i386_mkobject(jorb *ajorb) {
  // The generic record is the first member of the larger one, so the same tdata pointer serves
  // elf_tdata and elf_i386_tdata. Allocating only the generic size would put local_got_tls_type
  // outside the block. Zeroing makes that pointer start out null.
  auto *t = static_cast<elf_i386_obj_tdata *>(jorb_zalloc(ajorb, sizeof(elf_i386_obj_tdata)));
  if (t == nullptr) return false;
  t->root.symtab_like_count = -1;
  ajorb->tdata = t;
  _jorb_elf_install_generic_hooks();
  return true;
}

// Swaps the generic record of a file being read for the larger i386 one. The handle is switched
// over at the very end, so when memory runs out it still has its old, complete record.
jorb_boolean elf_i386_object_p(jorb *ajorb) {
  auto *old = elf_tdata(ajorb);
  auto *t = static_cast<elf_i386_obj_tdata *>(jorb_zalloc(ajorb, sizeof(elf_i386_obj_tdata)));
  if (t == nullptr) return false;
  // This copy is shallow: the pointer arrays are shared by both records, so changing their
  // elements through `old` below also changes what the new record sees.
  t->root = *old;
  // The section-header table refers to the headers the generic record holds
  // itself (symbol and string tables); they move with the record.
  auto *lo = reinterpret_cast<unsigned char *>(old);
  auto *hi = lo + sizeof(elf_obj_tdata);
  auto *to = reinterpret_cast<unsigned char *>(&t->root);
  auto rebase = [&](Elf_Internal_Shdr *&h) {
    auto *p = reinterpret_cast<unsigned char *>(h);
    // A header at old + 0x40 is redirected to the new root + 0x40. Pointers outside the old
    // record, null ones included, refer to headers stored elsewhere and stay as they are.
    if (p >= lo && p < hi) h = reinterpret_cast<Elf_Internal_Shdr *>(to + (p - lo));
  };
  if (old->elf_sect_ptr != nullptr)
    for (unsigned int i = 0; i < old->num_elf_sections; i++) rebase(old->elf_sect_ptr[i]);
  // The group table holds header pointers of its own, so it needs the same treatment. num_group is
  // signed, and a zero or negative count skips the loop.
  if (old->group_sect_ptr != nullptr)
    for (int i = 0; i < old->num_group; i++) rebase(old->group_sect_ptr[i]);
  ajorb->tdata = t;
  return true;
}

bool elf_i386_merge_got_kind(unsigned char old_kind, unsigned char new_kind, unsigned char *merged) {
  // This test comes first so that two different initial-exec kinds combine instead of failing as
  // unequal. The low bits add up: positive (5) and negative (6) give 7, the kind for both.
  if (got_kind_is_ie(old_kind) && got_kind_is_ie(new_kind)) {
    *merged = old_kind | new_kind;
    return true;
  }
  if (old_kind == new_kind || old_kind == got_kind_unknown) {
    *merged = new_kind;
    return true;
  }
  // A general-dynamic use turns into initial exec, whichever came first.
  if (old_kind == got_kind_tls_gd && got_kind_is_ie(new_kind)) {
    *merged = new_kind;
    return true;
  }
  // The mirror of the case above: the slot is already initial exec, and the later general-dynamic
  // use adapts to it.
  if (got_kind_is_ie(old_kind) && new_kind == got_kind_tls_gd) {
    *merged = old_kind;
    return true;
  }
  // What is left mixes kinds that cannot share a slot, such as normal (1) with general dynamic
  // (2). *merged is not written, so the caller must not read it after false.
  return false;
}

namespace {

// Value-initialization comes first, so a hook not assigned here keeps the default of
// elf_backend_data. The `freebsd` flag changes a single hook; everything else is common to both
// records.
constexpr elf_backend_data make_backend(bool freebsd) {
  elf_backend_data b{};
  b.arch = jorb_arch_i386;
  b.elf_machine_code = EM_386;
  b.maxpagesize = 0x1000;
  b.elf_info_to_howto = elf_i386_info_to_howto;
  b.elf_info_to_howto_rel = elf_i386_info_to_howto_rel;
  b.elf_backend_object_p = elf_i386_object_p;
  b.elf_backend_fake_sections = elf_i386_fake_sections;
  b.elf_backend_grok_prstatus = elf_i386_grok_prstatus;
  b.elf_backend_grok_psinfo = elf_i386_grok_psinfo;
  b.elf_backend_reloc_type_class = elf_i386_reloc_type_class;
  b.elf_backend_create_dynamic_sections = elf_i386_create_dynamic_sections;
  b.check_relocs = elf_i386_check_relocs;
  b.elf_backend_adjust_dynamic_symbol = elf_i386_adjust_dynamic_symbol;
  b.elf_backend_size_dynamic_sections = elf_i386_size_dynamic_sections;
  b.elf_backend_relocate_section = elf_i386_relocate_section;
  b.elf_backend_finish_dynamic_symbol = elf_i386_finish_dynamic_symbol;
  b.elf_backend_finish_dynamic_sections = elf_i386_finish_dynamic_sections;
  b.gc_mark_hook = elf_i386_gc_mark_hook;
  b.gc_sweep_hook = elf_i386_gc_sweep_hook;
  b.elf_backend_copy_indirect_symbol = elf_i386_copy_indirect_symbol;
  b.elf_backend_sprintf_vma = _jorb_elf_sprintf_vma;
  b.elf_backend_fprintf_vma = _jorb_elf_fprintf_vma;
  if (freebsd) b.elf_backend_post_process_headers = elf_i386_post_process_headers;
  b.s = &_jorb_elf32_size_info;
  b.got_symbol_offset = 0;
  // The 12 bytes are the three reserved GOT words and the PLT header is one entry;
  // elf_i386_plt_slot_of counts on both when it numbers the slots.
  b.got_header_size = ELF_I386_GOT_HEADER_SIZE;
  b.plt_header_size = ELF_I386_PLT_ENTRY_SIZE;
  // Output uses REL only, in line with the table's in-place rows. The RELA reader is still
  // installed above for input that holds such a section.
  b.may_use_rel_p = 1;
  b.may_use_rela_p = 0;
  b.default_use_rela_p = 0;
  b.want_got_plt = 1;
  b.plt_readonly = 1;
  b.plt_alignment = 2;
  b.can_gc_sections = 1;
  b.can_refcount = 1;
  b.want_got_sym = 1;
  b.want_dynbss = 1;
  return b;
}

constexpr jorb_target make_vector(const char *name, const elf_backend_data *bed) {
  // The generic 32-bit little-endian vector is built first and the i386 functions then replace
  // some of its entries, so the assignments must follow this call. `bed` is passed as a pointer,
  // which is why the back-end records are objects of static lifetime.
  jorb_target t = jorb_elf_target<32>(name, JORB_ENDIAN_LITTLE, bed, nullptr, nullptr);
  t._jorb_set_format[jorb_object] = elf_i386_mkobject;
  t._jorb_is_local_label_name = elf_i386_is_local_label_name;
  t.reloc_type_lookup = elf_i386_reloc_type_lookup;
  t._jorb_link_hash_table_create = elf_i386_link_hash_table_create;
  return t;
}

}  // namespace

// constinit makes the compiler reject any initializer that would have to run at startup, so static
// constructors elsewhere can use these records whatever the initialization order.
constinit const elf_backend_data elf32_bed = make_backend(false);
constinit const elf_backend_data elf32_i386_freebsd_bed = make_backend(true);
constinit const jorb_target jorb_elf32_i386_vec = make_vector("elf32-i386", &elf32_bed);
constinit const jorb_target jorb_elf32_i386_freebsd_vec = make_vector("elf32-i386-freebsd", &elf32_i386_freebsd_bed);
