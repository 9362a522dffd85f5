// The m68k ELF back end: the relocation descriptions of the 25 types, the
// lookup from generic relocation codes, the processor flags of the header
// and the "elf32-m68k" vector.
#include "jorb/elf/target.h"
#include "jorb/elf/elf-link.h"
#include "jorb/m68k/m68k.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr auto generic = jorb_elf_generic_reloc;
constexpr auto dont = complain_overflow_dont;
constexpr auto bitf = complain_overflow_bitfield;
constexpr auto sgn = complain_overflow_signed;

// Every row is applied whole from the RELA addend: nothing in place.
constexpr reloc_howto_type row(unsigned int type, int size, unsigned int bits, bool pcrel, complain_overflow ovf,
                               const char *name, jorb_vma dst) {
  // The last argument repeats pcrel as pcrel_offset: for a pc-relative type the generic code must
  // also subtract the offset of the field within its section, as the RELA addend does not contain
  // it.
  return JORB_HOWTO(type, 0, size, bits, pcrel, 0, ovf, generic, name, false, 0, dst, pcrel);
}

}  // namespace

#define R row
// Indexed directly by relocation number, both when reading files and in the lookup below, so the
// rows must stay in the order of the R_68K_ values. A row put in the wrong place would silently
// give its neighbours the wrong description.
constexpr reloc_howto_type elf_m68k_howto_table[R_68K_max] = {
    R(R_68K_NONE, 0, 0, false, dont, "R_68K_NONE", 0),
    R(R_68K_32, 2, 32, false, bitf, "R_68K_32", 0xffffffff),
    R(R_68K_16, 1, 16, false, bitf, "R_68K_16", 0xffff),
    R(R_68K_8, 0, 8, false, bitf, "R_68K_8", 0xff),
    R(R_68K_PC32, 2, 32, true, bitf, "R_68K_PC32", 0xffffffff),
    R(R_68K_PC16, 1, 16, true, sgn, "R_68K_PC16", 0xffff),
    R(R_68K_PC8, 0, 8, true, sgn, "R_68K_PC8", 0xff),
    R(R_68K_GOT32, 2, 32, true, bitf, "R_68K_GOT32", 0xffffffff),
    R(R_68K_GOT16, 1, 16, true, sgn, "R_68K_GOT16", 0xffff),
    R(R_68K_GOT8, 0, 8, true, sgn, "R_68K_GOT8", 0xff),
    R(R_68K_GOT32O, 2, 32, false, bitf, "R_68K_GOT32O", 0xffffffff),
    R(R_68K_GOT16O, 1, 16, false, sgn, "R_68K_GOT16O", 0xffff),
    R(R_68K_GOT8O, 0, 8, false, sgn, "R_68K_GOT8O", 0xff),
    R(R_68K_PLT32, 2, 32, true, bitf, "R_68K_PLT32", 0xffffffff),
    R(R_68K_PLT16, 1, 16, true, sgn, "R_68K_PLT16", 0xffff),
    R(R_68K_PLT8, 0, 8, true, sgn, "R_68K_PLT8", 0xff),
    R(R_68K_PLT32O, 2, 32, false, bitf, "R_68K_PLT32O", 0xffffffff),
    R(R_68K_PLT16O, 1, 16, false, sgn, "R_68K_PLT16O", 0xffff),
    R(R_68K_PLT8O, 0, 8, false, sgn, "R_68K_PLT8O", 0xff),
    R(R_68K_COPY, 0, 0, false, dont, "R_68K_COPY", 0xffffffff),
    R(R_68K_GLOB_DAT, 2, 32, false, dont, "R_68K_GLOB_DAT", 0xffffffff),
    R(R_68K_JMP_SLOT, 2, 32, false, dont, "R_68K_JMP_SLOT", 0xffffffff),
    R(R_68K_RELATIVE, 2, 32, false, dont, "R_68K_RELATIVE", 0xffffffff),
    JORB_HOWTO(R_68K_GNU_VTINHERIT, 0, 2, 0, false, 0, dont, nullptr, "R_68K_GNU_VTINHERIT", false, 0, 0, false),
    JORB_HOWTO(R_68K_GNU_VTENTRY, 0, 2, 0, false, 0, dont, _jorb_elf_rel_vtable_reloc_fn, "R_68K_GNU_VTENTRY",
               false, 0, 0, false),
};
#undef R

// Searched from the top, so JORB_RELOC_NONE never reaches R_68K_COPY.
constexpr elf_m68k_reloc_map_entry elf_m68k_reloc_map[26] = {
    {JORB_RELOC_NONE, R_68K_NONE},
    {JORB_RELOC_32, R_68K_32},
    {JORB_RELOC_16, R_68K_16},
    {JORB_RELOC_8, R_68K_8},
    {JORB_RELOC_32_PCREL, R_68K_PC32},
    {JORB_RELOC_16_PCREL, R_68K_PC16},
    {JORB_RELOC_8_PCREL, R_68K_PC8},
    {JORB_RELOC_32_GOT_PCREL, R_68K_GOT32},
    {JORB_RELOC_16_GOT_PCREL, R_68K_GOT16},
    {JORB_RELOC_8_GOT_PCREL, R_68K_GOT8},
    {JORB_RELOC_32_GOTOFF, R_68K_GOT32O},
    {JORB_RELOC_16_GOTOFF, R_68K_GOT16O},
    {JORB_RELOC_8_GOTOFF, R_68K_GOT8O},
    {JORB_RELOC_32_PLT_PCREL, R_68K_PLT32},
    {JORB_RELOC_16_PLT_PCREL, R_68K_PLT16},
    {JORB_RELOC_8_PLT_PCREL, R_68K_PLT8},
    {JORB_RELOC_32_PLTOFF, R_68K_PLT32O},
    {JORB_RELOC_16_PLTOFF, R_68K_PLT16O},
    {JORB_RELOC_8_PLTOFF, R_68K_PLT8O},
    {JORB_RELOC_NONE, R_68K_COPY},
    {JORB_RELOC_68K_GLOB_DAT, R_68K_GLOB_DAT},
    {JORB_RELOC_68K_JMP_SLOT, R_68K_JMP_SLOT},
    {JORB_RELOC_68K_RELATIVE, R_68K_RELATIVE},
    {JORB_RELOC_CTOR, R_68K_32},
    {JORB_RELOC_VTABLE_INHERIT, R_68K_GNU_VTINHERIT},
    {JORB_RELOC_VTABLE_ENTRY, R_68K_GNU_VTENTRY},
};

// The low 8 bits of r_info hold the type in 32-bit ELF; the symbol index above them is not used
// here.
void rtype_to_howto(jorb *, arelent *cache, Elf_Internal_Rela *dst) {
  auto type = static_cast<unsigned int>(dst->r_info & 0xff);
  // The type comes from the file and may be any value up to 255, so it is checked before it
  // becomes an index. What _jorb_elf_unsupported_howto returns takes the place of a table row.
  if (type >= R_68K_max) {
    cache->howto = _jorb_elf_unsupported_howto(type);
    return;
  }
  cache->howto = &elf_m68k_howto_table[type];
}

// Goes from generic code to map entry to table row. The first match wins, and two codes can share
// a row, as JORB_RELOC_32 and JORB_RELOC_CTOR do.
const reloc_howto_type *elf32_m68k_reloc_type_lookup(jorb *, jorb_reloc_code_real_type code) {
  for (const elf_m68k_reloc_map_entry &m : elf_m68k_reloc_map)
    if (m.code == code) return &elf_m68k_howto_table[m.type];
  return nullptr;
}

// Setting flags_init matters as much as the flags: it stops a later merge from replacing them with
// those of the first input.
jorb_boolean elf32_m68k_set_private_flags(jorb *ajorb, flagword flags) {
  elf_elfheader(ajorb)->e_flags = flags;
  elf_tdata(ajorb)->flags_init = true;
  return true;
}

// The output takes its flags once. If the first ELF input has the cpu32 flags and the second the
// m68000 flag, the output stays cpu32, and the second merge still succeeds.
jorb_boolean elf32_m68k_merge_private_jorb_data(jorb *input, jorb *output) {
  // Files of another format have no ELF header data to read, so this test must come before any use
  // of elf_tdata or elf_elfheader; such a pair counts as merged.
  if (jorb_get_flavour(input) != jorb_target_elf_flavour || jorb_get_flavour(output) != jorb_target_elf_flavour)
    return true;
  // Any combination of processors links; the first input names the output's.
  if (!elf_tdata(output)->flags_init) {
    // Marked even when the input's flags are 0, so a first input with zero flags also settles the
    // output, and later inputs cannot change it.
    elf_tdata(output)->flags_init = true;
    elf_elfheader(output)->e_flags = elf_elfheader(input)->e_flags;
  }
  return true;
}

// Prints the generic ELF data first and then one line with the flags in hexadecimal and a tag for
// each processor recognised. Flags that match neither test print the number alone.
jorb_boolean elf32_m68k_print_private_jorb_data(jorb *ajorb, void *stream) {
  // A null argument is reported and refused before the stream is used. The stream arrives as void
  // * and must be a std::FILE *.
  if (ajorb == nullptr || stream == nullptr) {
    jorb_assert("elf32-m68k", __LINE__);
    return false;
  }
  auto *file = static_cast<std::FILE *>(stream);
  _jorb_elf_print_private_jorb_data(ajorb, stream);
  const std::uint32_t flags = elf_elfheader(ajorb)->e_flags;
  std::fprintf(file, JORB_TEXT("private flags = %lx:"), static_cast<unsigned long>(flags));
  // The two tests are independent and not an if/else chain, so the line can carry no tag, one or
  // both, depending on the bits.
  if (elf_m68k_is_cpu32(flags)) std::fputs(JORB_TEXT(" [cpu32]"), file);
  if ((flags & EF_M68K_M68000) != 0) std::fputs(JORB_TEXT(" [m68000]"), file);
  std::fputc('\n', file);
  return true;
}

// Sorts run-time relocations into the classes the generic linker knows; a type with no case of its
// own, such as R_68K_GLOB_DAT, counts as normal.
elf_reloc_type_class elf_m68k_reloc_type_class(const Elf_Internal_Rela *rela) {
  switch (static_cast<unsigned int>(rela->r_info & 0xff)) {
    case R_68K_RELATIVE: return reloc_class_relative;
    case R_68K_JMP_SLOT: return reloc_class_plt;
    case R_68K_COPY: return reloc_class_copy;
    default: return reloc_class_normal;
  }
}

// A Linux process status note: the m68k ABI packs its fields on 2-byte
// boundaries, so the registers (20 words: d1-d7, a0-a6, d0, the user stack
// pointer, orig_d0, the status register, the pc and the format word) start
// at 70 and the whole record is 154 bytes.
jorb_boolean elf_m68k_grok_prstatus(jorb *ajorb, Elf_Internal_Note *note) {
  // The exact size is the only check that the note has this layout. It also keeps the fixed
  // offsets below inside the descriptor, the last of them ending at 70 + 80 = 150.
  if (note->descsz != 154) return false;
  elf_obj_tdata *t = elf_tdata(ajorb);
  // The signal is a 2-byte field and the process id a 4-byte one, so they are read with different
  // widths, both big-endian.
  t->core_signal = static_cast<int>(jorb_getb16(note->descdata + 12));
  t->core_pid = static_cast<int>(jorb_getb32(note->descdata + 22));
  // The registers are not copied: the pseudosection gets their size, 20 words of 4 bytes, and
  // their position in the core file, which is why descpos is used here and not descdata.
  return _jorb_elfcore_make_pseudosection(ajorb, ".reg", 80, static_cast<file_ptr>(note->descpos + 70));
}

// The Linux process information: the program name at 28, the command line
// at 44 (16 and 80 bytes; the 2-byte packing leaves no gaps before them).
jorb_boolean elf_m68k_grok_psinfo(jorb *ajorb, Elf_Internal_Note *note) {
  // 124 is exactly where the command line ends, 44 + 80, so a note that passes holds both strings
  // in full.
  if (note->descsz != 124) return false;
  elf_obj_tdata *t = elf_tdata(ajorb);
  // The fields have a fixed width and need not end in a zero byte, so the copies are bounded by 16
  // and 80.
  t->core_program = _jorb_elfcore_strndup(ajorb, note->descdata + 28, 16);
  t->core_command = _jorb_elfcore_strndup(ajorb, note->descdata + 44, 80);
  if (t->core_program == nullptr || t->core_command == nullptr) return false;
  std::size_t n = std::strlen(t->core_command);
  // Drops one trailing space from the command line, so "ls -l " becomes "ls -l". The test on n
  // keeps an empty command line from being indexed at -1.
  if (n > 0 && t->core_command[n - 1] == ' ') t->core_command[n - 1] = '\0';
  return true;
}

namespace {

// Gathers the format's constants and the hooks the generic ELF code calls. The hooks for scanning,
// sizing, relocating and finishing belong to one scheme, so a change to the GOT or PLT layout has
// to be carried through them together.
constexpr elf_backend_data make_backend() {
  // Value-initialisation leaves every member not assigned below null or zero, which the generic
  // code takes as its default.
  elf_backend_data b{};
  b.arch = jorb_arch_m68k;
  b.elf_machine_code = EM_68K;
  b.maxpagesize = 0x2000;
  b.elf_info_to_howto = rtype_to_howto;
  b.elf_backend_sprintf_vma = _jorb_elf_sprintf_vma;
  b.elf_backend_fprintf_vma = _jorb_elf_fprintf_vma;
  b.elf_backend_reloc_type_class = elf_m68k_reloc_type_class;
  b.check_relocs = elf_m68k_check_relocs;
  b.gc_mark_hook = elf_m68k_gc_mark_hook;
  b.gc_sweep_hook = elf_m68k_gc_sweep_hook;
  b.elf_backend_create_dynamic_sections = _jorb_elf_create_dynamic_sections;
  b.elf_backend_adjust_dynamic_symbol = elf_m68k_adjust_dynamic_symbol;
  b.elf_backend_size_dynamic_sections = elf_m68k_size_dynamic_sections;
  b.elf_backend_relocate_section = elf_m68k_relocate_section;
  b.elf_backend_grok_prstatus = elf_m68k_grok_prstatus;
  b.elf_backend_grok_psinfo = elf_m68k_grok_psinfo;
  b.elf_backend_finish_dynamic_symbol = elf_m68k_finish_dynamic_symbol;
  b.elf_backend_finish_dynamic_sections = elf_m68k_finish_dynamic_sections;
  b.s = &_jorb_elf32_size_info;
  b.got_symbol_offset = 0;
  b.got_header_size = ELF_M68K_GOT_HEADER_SIZE;
  b.plt_header_size = 0;
  // RELA is both permitted and the default, in step with the table above, whose rows made by row()
  // read no addend from the section contents.
  b.may_use_rela_p = 1;
  b.default_use_rela_p = 1;
  b.rela_normal = 1;
  b.want_got_plt = 1;
  b.plt_readonly = 1;
  b.plt_alignment = 2;
  b.can_gc_sections = 1;
  b.can_refcount = 1;
  b.want_got_sym = 1;
  b.want_dynbss = 1;
  return b;
}

// Starts from the generic 32-bit big-endian ELF vector and overrides what m68k does differently.
// The vector stores the address of the back-end data, so that object must live as long as the
// program.
constexpr jorb_target make_vector() {
  jorb_target t = jorb_elf_target<32>("elf32-m68k", JORB_ENDIAN_BIG, &elf_m68k_backend, nullptr, nullptr);
  t.reloc_type_lookup = elf32_m68k_reloc_type_lookup;
  t._jorb_set_private_flags = elf32_m68k_set_private_flags;
  t._jorb_merge_private_jorb_data = elf32_m68k_merge_private_jorb_data;
  t._jorb_print_private_jorb_data = elf32_m68k_print_private_jorb_data;
  t._jorb_link_hash_table_create = elf_m68k_link_hash_table_create;
  t._jorb_final_link = elf_m68k_final_link;
  return t;
}

}  // namespace

// constinit demands compile-time initialisation of both objects, so neither depends on the order
// in which source files run their initialisers.
constinit const elf_backend_data elf_m68k_backend = make_backend();
constinit const jorb_target jorb_elf32_m68k_vec = make_vector();
