// The MIPS ELF back end of the object-file library: the MIPS constants of the
// ELF ABI, the register-information and option records (also written by the
// assembler), the relocation descriptions and special functions of both ELF
// classes, the section, symbol and header hooks, the header-flag rules, and
// the eight MIPS target vectors.
//
// A MIPS-family deliverable lists the vectors with jorb_mips_family_vectors
// (or names them one by one) in its jorb_target_config, with
// jorb_elf32_littlemips_vec as the default of "mipsel-nec-elf".
#pragma once

#include "jorb/elf/elf.h"
#include "jorb/mips/ecoff.h"

#include <cstdint>

// ---------------------------------------------------------------------------
// Numbers of the MIPS ELF ABI.

inline constexpr unsigned SHN_MIPS_ACOMMON = 0xff00, SHN_MIPS_TEXT = 0xff01, SHN_MIPS_DATA = 0xff02,
                          SHN_MIPS_SCOMMON = 0xff03, SHN_MIPS_SUNDEFINED = 0xff04;

inline constexpr unsigned SHT_MIPS_LIBLIST = 0x70000000, SHT_MIPS_MSYM = 0x70000001,
                          SHT_MIPS_CONFLICT = 0x70000002, SHT_MIPS_GPTAB = 0x70000003,
                          SHT_MIPS_UCODE = 0x70000004, SHT_MIPS_DEBUG = 0x70000005,
                          SHT_MIPS_REGINFO = 0x70000006, SHT_MIPS_IFACE = 0x7000000b,
                          SHT_MIPS_CONTENT = 0x7000000c, SHT_MIPS_OPTIONS = 0x7000000d,
                          SHT_MIPS_DWARF = 0x7000001e, SHT_MIPS_SYMBOL_LIB = 0x70000020,
                          SHT_MIPS_EVENTS = 0x70000021, SHT_MIPS_ABIFLAGS = 0x7000002a;

inline constexpr std::uint64_t SHF_MIPS_GPREL = 0x10000000, SHF_MIPS_NOSTRIP = 0x08000000;

inline constexpr unsigned char STO_MIPS16 = 0xf0;
inline constexpr unsigned char ODK_REGINFO = 1;

// Header flags.
inline constexpr std::uint32_t EF_MIPS_NOREORDER = 0x00000001, EF_MIPS_PIC = 0x00000002,
                               EF_MIPS_CPIC = 0x00000004, EF_MIPS_XGOT = 0x00000008,
                               EF_MIPS_ABI2 = 0x00000020, EF_MIPS_32BITMODE = 0x00000100,
                               EF_MIPS_ABI = 0x0000f000, EF_MIPS_MACH = 0x00ff0000,
                               EF_MIPS_ARCH_ASE = 0x0f000000, EF_MIPS_ARCH = 0xf0000000;
inline constexpr std::uint32_t E_MIPS_ABI_O32 = 0x1000, E_MIPS_ABI_O64 = 0x2000, E_MIPS_ABI_EABI32 = 0x3000,
                               E_MIPS_ABI_EABI64 = 0x4000;
inline constexpr std::uint32_t EF_MIPS_ARCH_ASE_MDMX = 0x08000000, EF_MIPS_ARCH_ASE_M16 = 0x04000000;
inline constexpr std::uint32_t E_MIPS_ARCH_1 = 0x00000000, E_MIPS_ARCH_2 = 0x10000000,
                               E_MIPS_ARCH_3 = 0x20000000, E_MIPS_ARCH_4 = 0x30000000,
                               E_MIPS_ARCH_5 = 0x40000000, E_MIPS_ARCH_32 = 0x50000000,
                               E_MIPS_ARCH_64 = 0x60000000, E_MIPS_ARCH_32R2 = 0x70000000;
inline constexpr std::uint32_t E_MIPS_MACH_3900 = 0x00810000, E_MIPS_MACH_4010 = 0x00820000,
                               E_MIPS_MACH_4100 = 0x00830000, E_MIPS_MACH_4650 = 0x00850000,
                               E_MIPS_MACH_4120 = 0x00870000, E_MIPS_MACH_4111 = 0x00880000,
                               E_MIPS_MACH_SB1 = 0x008a0000, E_MIPS_MACH_5400 = 0x00910000,
                               E_MIPS_MACH_5500 = 0x00980000;

// Relocation types.
enum : unsigned {
  R_MIPS_NONE = 0, R_MIPS_16, R_MIPS_32, R_MIPS_REL32, R_MIPS_26, R_MIPS_HI16, R_MIPS_LO16,
  R_MIPS_GPREL16, R_MIPS_LITERAL, R_MIPS_GOT16, R_MIPS_PC16, R_MIPS_CALL16, R_MIPS_GPREL32,
  R_MIPS_SHIFT5 = 16, R_MIPS_SHIFT6, R_MIPS_64, R_MIPS_GOT_DISP, R_MIPS_GOT_PAGE, R_MIPS_GOT_OFST,
  R_MIPS_GOT_HI16, R_MIPS_GOT_LO16, R_MIPS_SUB, R_MIPS_INSERT_A, R_MIPS_INSERT_B, R_MIPS_DELETE,
  R_MIPS_HIGHER, R_MIPS_HIGHEST, R_MIPS_CALL_HI16, R_MIPS_CALL_LO16, R_MIPS_SCN_DISP, R_MIPS_REL16,
  R_MIPS_ADD_IMMEDIATE, R_MIPS_PJUMP, R_MIPS_RELGOT, R_MIPS_JALR,
  R_MIPS_max = 38,
  R_MIPS16_26 = 100, R_MIPS16_GPREL = 101,
  R_MIPS_PC32 = 248, R_MIPS_PC64 = 249, R_MIPS_GNU_REL16_S2 = 250, R_MIPS_GNU_REL_LO16 = 251,
  R_MIPS_GNU_REL_HI16 = 252, R_MIPS_GNU_VTINHERIT = 253, R_MIPS_GNU_VTENTRY = 254
};

// Special symbols of the second relocation of an ELF64 record.
inline constexpr unsigned char RSS_UNDEF = 0, RSS_GP = 1, RSS_GP0 = 2, RSS_LOC = 3;

enum irix_compat_t { ict_none = 0, ict_irix5 = 1, ict_irix6 = 2 };

// The IRIX compatibility of a MIPS handle, through its back end.
irix_compat_t mips_irix_compat(jorb *ajorb);
inline bool mips_is_irix_compat(jorb *ajorb) { return mips_irix_compat(ajorb) != ict_none; }

// ---------------------------------------------------------------------------
// Records of the MIPS sections (internal forms; the external bytes are in the
// handle's header byte order).

inline constexpr unsigned MIPS_ELF32_REGINFO_SIZE = 24, MIPS_ELF64_REGINFO_SIZE = 32,
                          MIPS_ELF_OPTIONS_SIZE = 8, MIPS_ELF32_GPTAB_SIZE = 8,
                          MIPS_ELF32_COMPACT_REL_SIZE = 24, MIPS_ELF32_CRINFO_SIZE = 12,
                          MIPS_ELF_MSYM_SIZE = 8, MIPS_RPDR_SIZE = 40, MIPS_ABIFLAGS_SIZE = 24;

struct Elf32_RegInfo {
  std::uint32_t ri_gprmask;
  std::uint32_t ri_cprmask[4];
  std::int32_t ri_gp_value;
};

struct Elf64_Internal_RegInfo {
  std::uint32_t ri_gprmask;
  std::uint32_t ri_pad;
  std::uint32_t ri_cprmask[4];
  std::uint64_t ri_gp_value;
};

struct Elf_Internal_Options {
  unsigned char kind;
  unsigned char size;  // of the whole record, this header included
  std::uint16_t section;
  std::uint32_t info;
};

union Elf32_gptab {
  struct {
    std::uint32_t gt_current_g_value;
    std::uint32_t gt_unused;
  } gt_header;
  struct {
    std::uint32_t gt_g_value;
    std::uint32_t gt_bytes;
  } gt_entry;
};

struct Elf32_compact_rel {
  std::uint32_t id1, num, id2, offset, reserved0, reserved1;
};

struct Elf32_crinfo {
  unsigned ctype : 1;
  unsigned rtype : 4;
  unsigned dist2to : 8;
  unsigned relvaddr : 19;
  std::uint32_t konst;
  std::uint32_t vaddr;
};

struct Elf32_Internal_Msym {
  std::uint32_t ms_hash_value;
  std::uint32_t ms_info;
};

struct RPDR {
  jorb_vma adr;
  std::uint32_t regmask;
  std::int32_t regoffset;
  std::uint32_t fregmask;
  std::int32_t fregoffset;
  std::int32_t frameoffset;
  std::int16_t framereg;
  std::int16_t pcreg;
  std::int32_t irpss;
  std::uint32_t reserved;
  std::uint32_t exception_info;
};

void jorb_mips_elf32_reginfo_in(jorb *, const void *external, Elf32_RegInfo *);
void jorb_mips_elf32_reginfo_out(jorb *, const Elf32_RegInfo *, void *external);
void jorb_mips_elf64_reginfo_in(jorb *, const void *external, Elf64_Internal_RegInfo *);
void jorb_mips_elf64_reginfo_out(jorb *, const Elf64_Internal_RegInfo *, void *external);
void jorb_mips_elf_options_in(jorb *, const void *external, Elf_Internal_Options *);
void jorb_mips_elf_options_out(jorb *, const Elf_Internal_Options *, void *external);
void jorb_mips_elf32_gptab_in(jorb *, const void *external, Elf32_gptab *);
void jorb_mips_elf32_gptab_out(jorb *, const Elf32_gptab *, void *external);
void jorb_mips_elf32_compact_rel_out(jorb *, const Elf32_compact_rel *, void *external);
void jorb_mips_elf32_crinfo_out(jorb *, const Elf32_crinfo *, void *external);
void jorb_mips_elf_msym_out(jorb *, const Elf32_Internal_Msym *, void *external);
void mips_elf_rpdr_out(jorb *, const RPDR *, void *external);
int mips_elf_gptab_compare(const void *a, const void *b);

// A ".MIPS.abiflags" record of version 0.
struct mips_abiflags {
  std::uint16_t version;
  std::uint8_t isa_level, isa_rev, gpr_size, cpr1_size, cpr2_size, fp_abi;
  std::uint32_t isa_ext, ases, flags1, flags2;
};
// False for a record of another size or version.
bool mips_abiflags_in(jorb *, const jorb_byte *external, jorb_size_type size, mips_abiflags *);
void mips_abiflags_out(jorb *, const mips_abiflags &, jorb_byte *external);
// Makes INTO ask for what IN, the record of INPUT, asks for too (INTO is
// IN's copy while FIRST); an input whose needs conflict with the others' is
// warned about by name.
void mips_abiflags_merge(mips_abiflags *into, bool *first, const mips_abiflags &in, jorb *input);

// Every section of a MIPS handle carries this record: the ELF section data
// and one member, the saved contents of an options section being written or
// the GOT information of a ".got" section.
struct mips_elf_section_data {
  jorb_elf_section_data elf;
  union {
    jorb_byte *tdata;
    void *got_info;
  } u;
};
inline mips_elf_section_data *mips_elf_section_data_of(const asection *sec) {
  return static_cast<mips_elf_section_data *>(sec->used_by_jorb);
}

// ---------------------------------------------------------------------------
// Section, symbol and header hooks (shared by both classes).

jorb_boolean _jorb_mips_elf_new_section_hook(jorb *, asection *);
jorb_boolean _jorb_mips_elf_section_from_shdr(jorb *, Elf_Internal_Shdr *, const char *name);
elf_quick_kind _jorb_mips_elf_quick_section_kind(unsigned int sh_type);
elf_quick_symbol _jorb_mips_elf_quick_symbol_place(unsigned int st_shndx);
jorb_boolean _jorb_mips_elf_fake_sections(jorb *, Elf_Internal_Shdr *, asection *);
jorb_boolean _jorb_mips_elf_section_processing(jorb *, Elf_Internal_Shdr *);
jorb_boolean _jorb_mips_elf_section_from_jorb_section(jorb *, asection *, int *index);
void _jorb_mips_elf_symbol_processing(jorb *, asymbol *);
jorb_boolean _jorb_mips_elf_add_symbol_hook(jorb *, jorb_link_info *, const Elf_Internal_Sym *,
                                            const char **name, flagword *flags, asection **section,
                                            jorb_vma *value);
jorb_boolean _jorb_mips_elf_link_output_symbol_hook(jorb *, jorb_link_info *, const char *name,
                                                    Elf_Internal_Sym *, asection *input_section);
// The machine the header flags name; architecture bits the table does not
// know give UNKNOWN_ARCH (an ELF64 file passes the 64-bit family's machine,
// so its 64-bit instructions are never read as a 32-bit processor's).
unsigned long mips_elf_mach_from_flags(std::uint32_t flags, unsigned long unknown_arch = jorb_mach_mips3000);
jorb_boolean _jorb_mips_elf_read_ecoff_info(jorb *, asection *, ecoff_debug_info *);
// The nearest-line operation of the MIPS vectors: DWARF, then ".mdebug",
// then the generic ELF lookup.
jorb_boolean _jorb_mips_elf_find_nearest_line(jorb *, asection *, asymbol **, jorb_vma offset, const char **filename,
                                              const char **functionname, unsigned int *line);

// The process-wide small-common and allocated-common sections.
extern asection mips_elf_scommon_section;
extern asection mips_elf_acommon_section;

// ---------------------------------------------------------------------------
// Header flags.

void mips_set_arch_flags(jorb *);
jorb_boolean mips_mach_extends(unsigned long base, unsigned long extension);
jorb_boolean mips_flags_are_32bit(std::uint32_t flags);
jorb_boolean _jorb_mips_elf_merge_private_jorb_data(jorb *input, jorb *output);
jorb_boolean _jorb_mips_elf_set_private_flags(jorb *, flagword flags);
jorb_boolean _jorb_mips_elf_print_private_jorb_data(jorb *, void *stream);

// ---------------------------------------------------------------------------
// ELF32: relocation descriptions, the gp value and the HI16 pairing.

const reloc_howto_type *mips_elf32_rtype_to_howto(unsigned int type, jorb_boolean rela_p);
void mips_elf32_info_to_howto_rel(jorb *, arelent *, Elf_Internal_Rela *);
void mips_elf32_info_to_howto_rela(jorb *, arelent *, Elf_Internal_Rela *);
const reloc_howto_type *mips_elf32_reloc_type_lookup(jorb *, jorb_reloc_code_real_type);
jorb_boolean mips_elf32_object_p(jorb *);
jorb_boolean mips_elf32_quick_header(const Elf_Internal_Ehdr *);
jorb_boolean mips_elf32_is_local_label_name(jorb *, const char *);
int mips_elf32_irix_compat(jorb *);
jorb_boolean mips_elf32_grok_prstatus(jorb *, Elf_Internal_Note *);
jorb_boolean mips_elf32_grok_psinfo(jorb *, Elf_Internal_Note *);
jorb_boolean jorb_mips_elf32_make_embedded_relocs(jorb *, jorb_link_info *, asection *data_section,
                                                  asection *reloc_section, char **error_message);

extern const reloc_howto_type mips_elf32_ctor64_howto;

jorb_reloc_status_type mips_elf_gprel16_apply(jorb *, asymbol *, arelent *, asection *input_section,
                                              jorb_boolean relocatable, void *contents, jorb_vma gp);
jorb_reloc_status_type mips_elf_gprel32_apply(jorb *, asymbol *, arelent *, asection *input_section,
                                              jorb_boolean relocatable, void *contents, jorb_vma gp);
jorb_boolean mips_elf_gp_from_symbols(jorb *output, jorb_vma *gp_out);
// True for the ELF32 GP-relative 16-bit howtos, whose value needs the gp.
bool mips_elf_gprel16_special_p(const reloc_howto_type *);

// ---------------------------------------------------------------------------
// ELF64: the three-in-one relocation record.

inline constexpr unsigned MIPS_ELF64_EXT_REL_SIZE = 16, MIPS_ELF64_EXT_RELA_SIZE = 24;

struct mips_elf64_int_rela {
  std::uint64_t r_offset;
  std::uint32_t r_sym;
  unsigned char r_ssym;
  unsigned char r_type3;
  unsigned char r_type2;
  unsigned char r_type;
  std::int64_t r_addend;
};

void mips_elf64_swap_reloc_in(jorb *, const jorb_byte *external, mips_elf64_int_rela *);
void mips_elf64_swap_reloca_in(jorb *, const jorb_byte *external, mips_elf64_int_rela *);
void mips_elf64_swap_reloc_out(jorb *, const mips_elf64_int_rela *, jorb_byte *external);
void mips_elf64_swap_reloca_out(jorb *, const mips_elf64_int_rela *, jorb_byte *external);
void mips_elf64_triple_reloc_in(jorb *, const jorb_byte *external, Elf_Internal_Rela *three);
void mips_elf64_triple_reloca_in(jorb *, const jorb_byte *external, Elf_Internal_Rela *three);
void mips_elf64_triple_reloc_out(jorb *, const Elf_Internal_Rela *three, jorb_byte *external);
void mips_elf64_triple_reloca_out(jorb *, const Elf_Internal_Rela *three, jorb_byte *external);
jorb_boolean mips_elf64_slurp_reloc_table(jorb *, asection *, asymbol **symbols, jorb_boolean dynamic);
long mips_elf64_get_reloc_upper_bound(jorb *, asection *);
long mips_elf64_canonicalize_reloc(jorb *, asection *, arelent **, asymbol **);
long mips_elf64_get_dynamic_reloc_upper_bound(jorb *);
long mips_elf64_canonicalize_dynamic_reloc(jorb *, arelent **, asymbol **);
void mips_elf64_write_relocs(jorb *, asection *, void *failedp);
const reloc_howto_type *mips_elf64_rtype_to_howto(unsigned int type, jorb_boolean rela_p);
const reloc_howto_type *mips_elf64_reloc_type_lookup(jorb *, jorb_reloc_code_real_type);
void mips_elf64_info_to_howto_rel(jorb *, arelent *, Elf_Internal_Rela *);
void mips_elf64_info_to_howto_rela(jorb *, arelent *, Elf_Internal_Rela *);
jorb_boolean mips_elf64_object_p(jorb *);
int mips_elf64_irix_compat(jorb *);
jorb_boolean mips_elf64_grok_prstatus(jorb *, Elf_Internal_Note *);
jorb_boolean mips_elf64_grok_psinfo(jorb *, Elf_Internal_Note *);

extern const elf_size_info mips_elf64_size_info;

// A description for a type no table names: it carries the number only, so
// a listing prints the number and a copy writes the type back unchanged.
const reloc_howto_type *mips_elf_unnamed_howto(unsigned int type);
// Thread-local-storage relocation types are known by name only: their
// descriptions apply nothing, and the link refuses them by name.  Null for
// any other type.
const reloc_howto_type *mips_elf_tls_howto(unsigned int type);

// ---------------------------------------------------------------------------
// The target vectors.

extern const jorb_target jorb_elf32_littlemips_vec;
extern const jorb_target jorb_elf32_bigmips_vec;
extern const jorb_target jorb_elf32_tradlittlemips_vec;
extern const jorb_target jorb_elf32_tradbigmips_vec;
extern const jorb_target jorb_elf64_littlemips_vec;
extern const jorb_target jorb_elf64_bigmips_vec;
extern const jorb_target jorb_elf64_tradlittlemips_vec;
extern const jorb_target jorb_elf64_tradbigmips_vec;

// The ELF vectors of the MIPS-family list, in list order (the four MIPS
// vectors, then the generic ELF64 and ELF32 ones), NULL-terminated; the
// simple formats follow them in a deliverable's list.
extern const jorb_target *const jorb_mips_family_vectors[];
// The family's default vector, that of "mipsel-nec-elf".
extern const jorb_target *const jorb_mips_default_vector;
