// The COFF object format: the internal (host) forms of the file's records,
// the in-memory symbol table that the reader builds and the writer renumbers,
// the queries through which other layers read a symbol's native COFF entries,
// and the i386 COFF target vector.
//
// A deliverable that reads i386 COFF lists i386coff_vec in its
// jorb_target_config (or the NULL-terminated jorb_i386_coff_vectors).
#pragma once

#include "jorb/jorb.h"

#include <cstdint>

// ---------------------------------------------------------------------------
// Numbers of the format.

// The section flag of a COFF shared library's sections (not loaded with the
// program, but part of its address space).
inline constexpr flagword SEC_COFF_SHARED_LIBRARY = 0x800;
// A debugging symbol whose value is relocated like an address.
inline constexpr flagword SYM_DEBUGGING_RELOC = 0x20000;

// Storage classes.
inline constexpr int C_EFCN = 0xff, C_NULL = 0, C_AUTO = 1, C_EXT = 2, C_STAT = 3, C_REG = 4,
                     C_EXTDEF = 5, C_LABEL = 6, C_ULABEL = 7, C_MOS = 8, C_ARG = 9, C_STRTAG = 10,
                     C_MOU = 11, C_UNTAG = 12, C_TPDEF = 13, C_USTATIC = 14, C_ENTAG = 15,
                     C_MOE = 16, C_REGPARM = 17, C_FIELD = 18, C_AUTOARG = 19, C_LASTENT = 20,
                     C_SYSTEM = 23, C_BLOCK = 100, C_FCN = 101, C_EOS = 102, C_FILE = 103,
                     C_LINE = 104, C_ALIAS = 105, C_HIDDEN = 106, C_LEAFSTAT = 113,
                     C_WEAKEXT = 127;
// The class of a static load-time label.
inline constexpr int C_STATLAB = 20;

// Section numbers of symbols.
inline constexpr int N_DEBUG = -2, N_ABS = -1, N_UNDEF = 0;

// Type words: the basic type in the low bits, derived types above.
inline constexpr unsigned T_NULL = 0;
inline constexpr unsigned N_BTMASK = 0xf, N_BTSHFT = 4, N_TMASK = 0x30, N_TSHIFT = 2;
inline constexpr unsigned DT_NON = 0, DT_PTR = 1, DT_FCN = 2, DT_ARY = 3;

inline constexpr bool coff_isfcn(unsigned type) { return (type & N_TMASK) == (DT_FCN << N_BTSHFT); }
inline constexpr bool coff_isary(unsigned type) { return (type & N_TMASK) == (DT_ARY << N_BTSHFT); }
inline constexpr bool coff_istag(int sclass) {
  return sclass == C_STRTAG || sclass == C_UNTAG || sclass == C_ENTAG;
}

// File header flags.
inline constexpr unsigned F_RELFLG = 0x1, F_EXEC = 0x2, F_LNNO = 0x4, F_LSYMS = 0x8,
                          F_AR32WR = 0x100, F_AR32W = 0x200;

// Section types.
inline constexpr long STYP_REG = 0, STYP_NOLOAD = 0x2, STYP_PAD = 0x8, STYP_TEXT = 0x20,
                      STYP_DATA = 0x40, STYP_BSS = 0x80, STYP_INFO = 0x200, STYP_LIB = 0x800,
                      STYP_LIT = 0x8020;

// Machine and optional-header magic numbers.
inline constexpr unsigned I386MAGIC = 0x14c, I386PTXMAGIC = 0x154, I386AIXMAGIC = 0x175,
                          LYNXCOFFMAGIC = 0x10d, ZMAGIC = 0x10b;

// Lengths of names kept in the records themselves.
inline constexpr unsigned SYMNMLEN = 8, FILNMLEN = 14, SCNNMLEN = 8;

// ---------------------------------------------------------------------------
// Internal records: fixed-width host fields at least as wide as the file's.

struct combined_entry_type;

struct internal_filehdr {
  std::uint16_t f_magic;
  std::uint16_t f_nscns;
  std::int32_t f_timdat;
  jorb_vma f_symptr;
  std::int32_t f_nsyms;
  std::uint16_t f_opthdr;
  std::uint16_t f_flags;
  std::uint16_t f_target_id;
};

struct internal_aouthdr {
  std::int16_t magic;
  std::int16_t vstamp;
  jorb_vma tsize;
  jorb_vma dsize;
  jorb_vma bsize;
  jorb_vma entry;
  jorb_vma text_start;
  jorb_vma data_start;
};

struct internal_scnhdr {
  char s_name[SCNNMLEN];
  jorb_vma s_paddr;
  jorb_vma s_vaddr;
  jorb_vma s_size;
  jorb_vma s_scnptr;
  jorb_vma s_relptr;
  jorb_vma s_lnnoptr;
  // Counts are wider than the file's so that overflow can be seen before
  // a header is written.
  std::uint32_t s_nreloc;
  std::uint32_t s_nlnno;
  std::int32_t s_flags;
  std::int32_t s_align;
  std::uint8_t s_page;
};

// A name: its 8 bytes, or a string-table offset, or once the table is
// normalised the address of the text.  The words are pointer-sized so an
// address fits on any host.
struct internal_syment {
  union {
    char _n_name[SYMNMLEN];
    struct {
      std::intptr_t _n_zeroes;
      std::intptr_t _n_offset;
    } _n_n;
    char *_n_nptr[2];
  } _n;
  jorb_vma n_value;
  std::int16_t n_scnum;
  std::uint16_t n_flags;
  std::uint16_t n_type;
  std::uint8_t n_sclass;
  std::uint8_t n_numaux;
};

// An index into the symbol table, or a pointer to the entry it names.
union coff_entry_ref {
  std::int32_t l;
  combined_entry_type *p;
};

union internal_auxent {
  struct {
    coff_entry_ref x_tagndx;
    union {
      struct {
        std::uint16_t x_lnno;
        std::uint16_t x_size;
      } x_lnsz;
      std::int32_t x_fsize;
    } x_misc;
    union {
      struct {
        jorb_signed_vma x_lnnoptr;
        coff_entry_ref x_endndx;
      } x_fcn;
      struct {
        std::uint16_t x_dimen[4];
      } x_ary;
    } x_fcnary;
    std::uint16_t x_tvndx;
  } x_sym;

  union {
    char x_fname[FILNMLEN];
    struct {
      std::intptr_t x_zeroes;
      std::intptr_t x_offset;
    } x_n;
  } x_file;

  struct {
    // A length, or (fix_scnlen) a pointer to another entry.
    union {
      std::int32_t l;
      combined_entry_type *p;
    } x_scnlen;
    std::uint16_t x_nreloc;
    std::uint16_t x_nlinno;
    std::uint32_t x_checksum;
    std::uint16_t x_associated;
    std::uint8_t x_comdat;
  } x_scn;
};

struct internal_reloc {
  jorb_vma r_vaddr;
  std::int32_t r_symndx;
  std::uint16_t r_type;
  std::uint8_t r_size;
  std::uint8_t r_extern;
  std::uint32_t r_offset;
};

struct internal_lineno {
  union {
    jorb_signed_vma l_symndx;
    jorb_vma l_paddr;
  } l_addr;
  std::uint32_t l_lnno;
};

// One entry of the in-memory symbol table, symbol or auxiliary.  A set fix_
// flag means that the field holds a pointer to another entry instead of an
// index; the writer turns it back into that entry's output index.
struct combined_entry_type {
  std::uint32_t offset;
  unsigned int fix_value : 1;
  unsigned int fix_tag : 1;
  unsigned int fix_end : 1;
  unsigned int fix_scnlen : 1;
  unsigned int fix_line : 1;
  // Set on symbol entries (not on auxiliary ones) of a table read from a
  // file, so that an index from the file can be told to name a symbol.
  unsigned int is_sym : 1;
  // With fix_value: the entry whose index n_value stands for.
  combined_entry_type *value_target;
  union {
    internal_auxent auxent;
    internal_syment syment;
  } u;
};
using coff_ptr_struct = combined_entry_type;

// A symbol as the rest of the library sees it, with its native entries.
struct coff_symbol_type {
  asymbol symbol;
  combined_entry_type *native;  // its aux entries follow it; NULL for a foreign symbol
  alent *lineno;                // ended by an entry with line number 0
  jorb_boolean done_lineno;
};
using coff_symbol_struct = coff_symbol_type;

// ---------------------------------------------------------------------------
// Queries on native COFF symbol data (for readers of COFF debugging data).

jorb_boolean jorb_coff_get_syment(jorb *ajorb, asymbol *symbol, internal_syment *out);
jorb_boolean jorb_coff_get_auxent(jorb *ajorb, asymbol *symbol, int index, internal_auxent *out);
jorb_boolean jorb_coff_set_symbol_class(jorb *ajorb, asymbol *symbol, unsigned int sclass);

// The symbol as a COFF symbol record, or NULL when it belongs to no COFF
// handle (or to one without COFF data).
coff_symbol_type *coff_symbol_from(jorb *ignore, asymbol *symbol);

// ---------------------------------------------------------------------------
// The i386 COFF vector ("coff-i386").

extern const jorb_target i386coff_vec;
extern const jorb_target *const jorb_i386_coff_vectors[];  // NULL-terminated
