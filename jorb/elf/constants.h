// Numbers of the ELF file format: header identification, file types,
// machines, section types and flags, special section indices, symbol
// bindings and types, segment types, dynamic tags and note types.
#pragma once

#include <cstdint>

inline constexpr int EI_MAG0 = 0, EI_MAG1 = 1, EI_MAG2 = 2, EI_MAG3 = 3, EI_CLASS = 4,
                     EI_DATA = 5, EI_VERSION = 6, EI_OSABI = 7, EI_NIDENT = 16;
inline constexpr unsigned char ELFMAG0 = 0x7f, ELFMAG1 = 'E', ELFMAG2 = 'L', ELFMAG3 = 'F';
inline constexpr unsigned char ELFCLASSNONE = 0, ELFCLASS32 = 1, ELFCLASS64 = 2;
inline constexpr unsigned char ELFDATANONE = 0, ELFDATA2LSB = 1, ELFDATA2MSB = 2;
inline constexpr unsigned char EV_NONE = 0, EV_CURRENT = 1;

inline constexpr unsigned ET_NONE = 0, ET_REL = 1, ET_EXEC = 2, ET_DYN = 3, ET_CORE = 4;

inline constexpr unsigned EM_NONE = 0, EM_SPARC = 2, EM_386 = 3, EM_68K = 4, EM_MIPS = 8,
                          EM_MIPS_RS3_LE = 10, EM_SPARC32PLUS = 18, EM_PPC = 20, EM_ARM = 40,
                          EM_SPARCV9 = 43, EM_X86_64 = 62, EM_ALPHA = 0x9026, EM_V850 = 87,
                          EM_M32R = 88, EM_XSTORMY16 = 0xad45, EM_V850_ALT = 0x9080,
                          EM_M32R_ALT = 0x9041;

// Section types.
inline constexpr unsigned SHT_NULL = 0, SHT_PROGBITS = 1, SHT_SYMTAB = 2, SHT_STRTAB = 3,
                          SHT_RELA = 4, SHT_HASH = 5, SHT_DYNAMIC = 6, SHT_NOTE = 7,
                          SHT_NOBITS = 8, SHT_REL = 9, SHT_SHLIB = 10, SHT_DYNSYM = 11,
                          SHT_INIT_ARRAY = 14, SHT_FINI_ARRAY = 15, SHT_PREINIT_ARRAY = 16,
                          SHT_GROUP = 17, SHT_SYMTAB_SHNDX = 18;
inline constexpr unsigned SHT_LOOS = 0x60000000, SHT_GNU_verdef = 0x6ffffffd,
                          SHT_GNU_verneed = 0x6ffffffe, SHT_GNU_versym = 0x6fffffff,
                          SHT_LOPROC = 0x70000000, SHT_HIPROC = 0x7fffffff,
                          SHT_LOUSER = 0x80000000, SHT_HIUSER = 0xffffffff;

// Section flags.
inline constexpr std::uint64_t SHF_WRITE = 0x1, SHF_ALLOC = 0x2, SHF_EXECINSTR = 0x4,
                               SHF_MERGE = 0x10, SHF_STRINGS = 0x20, SHF_INFO_LINK = 0x40,
                               SHF_LINK_ORDER = 0x80, SHF_OS_NONCONFORMING = 0x100,
                               SHF_GROUP = 0x200, SHF_TLS = 0x400;

inline constexpr std::uint32_t GRP_COMDAT = 0x1;

// Special section indices.
inline constexpr unsigned SHN_UNDEF = 0, SHN_LORESERVE = 0xff00, SHN_LOPROC = 0xff00,
                          SHN_HIPROC = 0xff1f, SHN_ABS = 0xfff1, SHN_COMMON = 0xfff2,
                          SHN_XINDEX = 0xffff, SHN_HIRESERVE = 0xffff;

// Marks the object copier leaves on absolute symbols that stood for one of
// the input's own tables, so the writer can point them at the output's.
inline constexpr unsigned MAP_ONESYMTAB = SHN_LORESERVE + 0x40, MAP_DYNSYMTAB = SHN_LORESERVE + 0x41,
                          MAP_STRTAB = SHN_LORESERVE + 0x42, MAP_SHSTRTAB = SHN_LORESERVE + 0x43,
                          MAP_SYM_SHNDX = SHN_LORESERVE + 0x44;

// Symbol bindings, types and visibilities.
inline constexpr unsigned STB_LOCAL = 0, STB_GLOBAL = 1, STB_WEAK = 2;
inline constexpr unsigned STT_NOTYPE = 0, STT_OBJECT = 1, STT_FUNC = 2, STT_SECTION = 3,
                          STT_FILE = 4, STT_COMMON = 5, STT_TLS = 6;
inline constexpr unsigned STV_DEFAULT = 0, STV_INTERNAL = 1, STV_HIDDEN = 2, STV_PROTECTED = 3;
inline constexpr unsigned ELF_ST_BIND(unsigned info) { return info >> 4; }
inline constexpr unsigned ELF_ST_TYPE(unsigned info) { return info & 0xf; }
inline constexpr unsigned char ELF_ST_INFO(unsigned bind, unsigned type) {
  return static_cast<unsigned char>((bind << 4) + (type & 0xf));
}
inline constexpr unsigned ELF_ST_VISIBILITY(unsigned other) { return other & 0x3; }

// Segment types and flags.
inline constexpr std::uint32_t PT_NULL = 0, PT_LOAD = 1, PT_DYNAMIC = 2, PT_INTERP = 3,
                               PT_NOTE = 4, PT_SHLIB = 5, PT_PHDR = 6, PT_TLS = 7,
                               PT_GNU_EH_FRAME = 0x6474e550, PT_GNU_STACK = 0x6474e551;
inline constexpr std::uint32_t PF_X = 1, PF_W = 2, PF_R = 4;

// Dynamic tags.
inline constexpr std::uint64_t DT_NULL = 0, DT_NEEDED = 1, DT_PLTRELSZ = 2, DT_PLTGOT = 3,
                               DT_HASH = 4, DT_STRTAB = 5, DT_SYMTAB = 6, DT_RELA = 7,
                               DT_RELASZ = 8, DT_RELAENT = 9, DT_STRSZ = 10, DT_SYMENT = 11,
                               DT_INIT = 12, DT_FINI = 13, DT_SONAME = 14, DT_RPATH = 15,
                               DT_SYMBOLIC = 16, DT_REL = 17, DT_RELSZ = 18, DT_RELENT = 19,
                               DT_PLTREL = 20, DT_DEBUG = 21, DT_TEXTREL = 22, DT_JMPREL = 23,
                               DT_BIND_NOW = 24, DT_INIT_ARRAY = 25, DT_FINI_ARRAY = 26,
                               DT_INIT_ARRAYSZ = 27, DT_FINI_ARRAYSZ = 28, DT_RUNPATH = 29,
                               DT_FLAGS = 30, DT_PREINIT_ARRAY = 32, DT_PREINIT_ARRAYSZ = 33,
                               DT_CHECKSUM = 0x6ffffdf8, DT_PLTPADSZ = 0x6ffffdf9,
                               DT_MOVEENT = 0x6ffffdfa, DT_MOVESZ = 0x6ffffdfb,
                               DT_FEATURE = 0x6ffffdfc, DT_POSFLAG_1 = 0x6ffffdfd,
                               DT_SYMINSZ = 0x6ffffdfe, DT_SYMINENT = 0x6ffffdff,
                               DT_CONFIG = 0x6ffffefa, DT_DEPAUDIT = 0x6ffffefb,
                               DT_AUDIT = 0x6ffffefc, DT_PLTPAD = 0x6ffffefd,
                               DT_MOVETAB = 0x6ffffefe, DT_SYMINFO = 0x6ffffeff,
                               DT_VERSYM = 0x6ffffff0, DT_RELACOUNT = 0x6ffffff9,
                               DT_RELCOUNT = 0x6ffffffa, DT_FLAGS_1 = 0x6ffffffb,
                               DT_VERDEF = 0x6ffffffc, DT_VERDEFNUM = 0x6ffffffd,
                               DT_VERNEED = 0x6ffffffe, DT_VERNEEDNUM = 0x6fffffff,
                               DT_AUXILIARY = 0x7ffffffd, DT_USED = 0x7ffffffe,
                               DT_FILTER = 0x7fffffff;

// DT_FLAGS bits.
inline constexpr std::uint64_t DF_ORIGIN = 1, DF_SYMBOLIC = 2, DF_TEXTREL = 4, DF_BIND_NOW = 8;

// Core-file note types.
inline constexpr unsigned NT_PRSTATUS = 1, NT_FPREGSET = 2, NT_PRPSINFO = 3, NT_AUXV = 6,
                          NT_PSINFO = 13, NT_PRXFPREG = 0x46e62b7f;
inline constexpr unsigned NT_NETBSDCORE_PROCINFO = 1, NT_NETBSDCORE_FIRSTMACH = 32;
inline constexpr unsigned QNT_CORE_INFO = 7, QNT_CORE_STATUS = 8, QNT_CORE_GREG = 9,
                          QNT_CORE_FPREG = 10;

// Symbol versions.
inline constexpr unsigned VERSYM_HIDDEN = 0x8000, VERSYM_VERSION = 0x7fff;
inline constexpr unsigned VER_FLG_BASE = 0x1, VER_FLG_WEAK = 0x2;
