// ECOFF symbolic debugging data as MIPS objects carry it in ".mdebug": the
// internal records, the swap table through which all other code reads and
// writes them in the 32-bit (ELF32) or 64-bit (ELF64) external form, and the
// in-memory tables of one object's data.
#pragma once

#include "jorb/jorb.h"

#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------
// Internal records.  Address, size and file-offset fields are jorb_vma; the
// other integer fields are 32 bits unless noted.

struct HDRR {
  std::int16_t magic;
  std::int16_t vstamp;
  std::int32_t ilineMax;
  jorb_vma cbLine;
  jorb_vma cbLineOffset;
  std::int32_t idnMax;
  jorb_vma cbDnOffset;
  std::int32_t ipdMax;
  jorb_vma cbPdOffset;
  std::int32_t isymMax;
  jorb_vma cbSymOffset;
  std::int32_t ioptMax;
  jorb_vma cbOptOffset;
  std::int32_t iauxMax;
  jorb_vma cbAuxOffset;
  std::int32_t issMax;
  jorb_vma cbSsOffset;
  std::int32_t issExtMax;
  jorb_vma cbSsExtOffset;
  std::int32_t ifdMax;
  jorb_vma cbFdOffset;
  std::int32_t crfd;
  jorb_vma cbRfdOffset;
  std::int32_t iextMax;
  jorb_vma cbExtOffset;
};

struct FDR {
  jorb_vma adr;
  std::int32_t rss;  // -1: no name
  std::int32_t issBase;
  jorb_vma cbSs;
  std::int32_t isymBase;
  std::int32_t csym;
  std::int32_t ilineBase;
  std::int32_t cline;
  std::int32_t ioptBase;
  std::int32_t copt;
  std::uint16_t ipdFirst;
  std::int16_t cpd;
  std::int32_t iauxBase;
  std::int32_t caux;
  std::int32_t rfdBase;
  std::int32_t crfd;
  unsigned lang : 5;
  unsigned fMerge : 1;
  unsigned fReadin : 1;
  unsigned fBigendian : 1;
  unsigned glevel : 2;
  unsigned reserved : 22;
  jorb_vma cbLineOffset;
  jorb_vma cbLine;
};

struct PDR {
  jorb_vma adr;
  std::int32_t isym;
  std::int32_t iline;
  std::uint32_t regmask;
  std::int32_t regoffset;
  std::int32_t iopt;
  std::uint32_t fregmask;
  std::int32_t fregoffset;
  std::int32_t frameoffset;
  std::int16_t framereg;
  std::int16_t pcreg;
  std::int32_t lnLow;
  std::int32_t lnHigh;
  jorb_vma cbLineOffset;
  unsigned gp_prologue : 8;
  unsigned gp_used : 1;
  unsigned reg_frame : 1;
  unsigned prof : 1;
  unsigned reserved : 13;
  unsigned localoff : 8;
};

// The value leads so that the record packs into 16 bytes (link entries
// carry one each).
struct SYMR {
  jorb_vma value;
  std::int32_t iss;
  unsigned st : 6;
  unsigned sc : 5;
  unsigned reserved : 1;
  unsigned index : 20;
};

struct EXTR {
  unsigned jmptbl : 1;
  unsigned cobol_main : 1;
  unsigned weakext : 1;
  unsigned reserved : 13;
  std::int32_t ifd;  // -1: no defining file
  SYMR asym;
};

using RFDT = std::int32_t;

struct RNDXR {
  unsigned rfd : 12;
  unsigned index : 20;
};

struct OPTR {
  unsigned ot : 8;
  unsigned value : 24;
  RNDXR rndx;
  std::uint32_t offset;
};

struct DNR {
  std::int32_t rfd;
  std::int32_t index;
};

struct TIR {
  unsigned fBitfield : 1;
  unsigned continued : 1;
  unsigned bt : 6;
  unsigned tq4 : 4;
  unsigned tq5 : 4;
  unsigned tq0 : 4;
  unsigned tq1 : 4;
  unsigned tq2 : 4;
  unsigned tq3 : 4;
};

union AUXU {
  TIR ti;
  RNDXR rndx;
  std::int32_t dnLow;
  std::int32_t dnHigh;
  std::int32_t isym;
  std::int32_t iss;
  std::int32_t width;
  std::int32_t count;
};

// Values of the magic field in the two forms, and the version stamp.
inline constexpr std::int16_t ECOFF_MAGIC_MIPS_ELF32 = 0x7009;
inline constexpr std::int16_t ECOFF_MAGIC_MIPS_ELF64 = 0x1992;
inline constexpr std::int16_t ECOFF_VERSION_STAMP = 0x020B;

// Storage classes and symbol types the back end writes.
inline constexpr unsigned scNil = 0, scText = 1, scData = 2, scBss = 3, scRegister = 4, scAbs = 5,
                          scUndefined = 6, scInfo = 11, scSData = 13, scSBss = 14, scRData = 15, scCommon = 17,
                          scSCommon = 18, scSUndefined = 21, scInit = 22, scFini = 26, scRConst = 27;
inline constexpr unsigned stNil = 0, stGlobal = 1, stStatic = 2, stParam = 3, stLocal = 4, stLabel = 5,
                          stProc = 6, stBlock = 7, stEnd = 8, stMember = 9, stTypedef = 10, stFile = 11,
                          stStaticProc = 14;
inline constexpr unsigned indexNil = 0xfffff;

// A stab kept as a local symbol: its index field holds 0x8f300 plus the
// stab type.
inline constexpr std::uint32_t ecoff_stab_marker = 0x8f300;
inline constexpr unsigned ecoff_N_FUN = 36, ecoff_N_SO = 100, ecoff_N_SOL = 132;

// ---------------------------------------------------------------------------
// One object's ECOFF tables, as read from its ".mdebug" (external forms).

struct ecoff_value_adjust {
  ecoff_value_adjust *next;
  jorb_vma start;
  jorb_vma end;
  jorb_vma adjust;
};

inline bool ecoff_is_stab(const SYMR &s) { return (s.index & 0xfff00) == ecoff_stab_marker; }

struct ecoff_debug_info {
  HDRR symbolic_header;
  jorb_byte *line;
  void *external_dnr;
  void *external_pdr;
  void *external_sym;
  void *external_opt;
  AUXU *external_aux;  // 4-byte entries, external form
  char *ss;
  char *ssext;
  void *external_fdr;
  void *external_rfd;
  void *external_ext;
  char *ssext_end;
  char *external_ext_end;
  RFDT *ifdmap;
  FDR *fdr;
  ecoff_value_adjust *adjust;
};

// A NUL-terminated string at OFFSET of a string table of SIZE bytes, or
// NULL: file values index the tables only through this.
inline const char *ecoff_table_string(const char *table, std::int64_t size, std::int64_t offset) {
  if (table == nullptr || offset < 0 || offset >= size) return nullptr;
  return std::memchr(table + offset, '\0', static_cast<std::size_t>(size - offset)) != nullptr ? table + offset
                                                                                              : nullptr;
}
inline const char *ecoff_local_string(const ecoff_debug_info *d, const FDR &f, std::int64_t iss) {
  return ecoff_table_string(d->ss, d->symbolic_header.issMax, static_cast<std::int64_t>(f.issBase) + iss);
}

// ---------------------------------------------------------------------------
// The swap table of one target: external sizes and the conversions between
// external bytes (in the handle's header byte order) and internal records.

struct ecoff_debug_swap {
  std::int16_t sym_magic;
  jorb_size_type debug_align;
  jorb_size_type external_hdr_size;
  jorb_size_type external_dnr_size;
  jorb_size_type external_pdr_size;
  jorb_size_type external_sym_size;
  jorb_size_type external_opt_size;
  jorb_size_type external_fdr_size;
  jorb_size_type external_rfd_size;
  jorb_size_type external_ext_size;
  void (*swap_hdr_in)(jorb *, const void *, HDRR *);
  void (*swap_dnr_in)(jorb *, const void *, DNR *);
  void (*swap_pdr_in)(jorb *, const void *, PDR *);
  void (*swap_sym_in)(jorb *, const void *, SYMR *);
  void (*swap_opt_in)(jorb *, const void *, OPTR *);
  void (*swap_fdr_in)(jorb *, const void *, FDR *);
  void (*swap_rfd_in)(jorb *, const void *, RFDT *);
  void (*swap_ext_in)(jorb *, const void *, EXTR *);
  void (*swap_tir_in)(int big_endian, const void *, TIR *);
  void (*swap_rndx_in)(int big_endian, const void *, RNDXR *);
  void (*swap_hdr_out)(jorb *, const HDRR *, void *);
  void (*swap_dnr_out)(jorb *, const DNR *, void *);
  void (*swap_pdr_out)(jorb *, const PDR *, void *);
  void (*swap_sym_out)(jorb *, const SYMR *, void *);
  void (*swap_opt_out)(jorb *, const OPTR *, void *);
  void (*swap_fdr_out)(jorb *, const FDR *, void *);
  void (*swap_rfd_out)(jorb *, const RFDT *, void *);
  void (*swap_ext_out)(jorb *, const EXTR *, void *);
  void (*swap_tir_out)(int big_endian, const TIR *, void *);
  void (*swap_rndx_out)(int big_endian, const RNDXR *, void *);
  jorb_boolean (*read_debug_info)(jorb *, asection *, ecoff_debug_info *);
};

extern const ecoff_debug_swap mips_elf32_ecoff_debug_swap;
extern const ecoff_debug_swap mips_elf64_ecoff_debug_swap;
// The swap table of MIPS ECOFF files: the 32-bit records, read from where
// the file header points.
extern const ecoff_debug_swap mips_ecoff_debug_swap;

// Reads the symbolic header EXT_HDR (in external form) and every table it
// points at (file offsets) into DEBUG, in the handle's memory; false with
// the library error set, DEBUG then empty.
jorb_boolean _jorb_ecoff_read_debug_tables(jorb *ajorb, const ecoff_debug_swap *swap, const jorb_byte *ext_hdr,
                                           ecoff_debug_info *debug);

// ---------------------------------------------------------------------------
// ECOFF object files.

// The back-end record of an ECOFF target vector.
struct ecoff_backend_data {
  const ecoff_debug_swap *debug_swap;
};

// The private data of an ECOFF handle: where the symbolic data starts and,
// once read, its tables.
struct ecoff_tdata {
  file_ptr sym_filepos;
  jorb_size_type sym_size;
  ecoff_debug_info debug_info;
};

inline const ecoff_backend_data *ecoff_backend(const jorb *ajorb) {
  return ajorb->xvec->flavour == jorb_target_ecoff_flavour
             ? static_cast<const ecoff_backend_data *>(ajorb->xvec->backend_data)
             : nullptr;
}
inline ecoff_tdata *ecoff_data(jorb *ajorb) {
  return ajorb->xvec->flavour == jorb_target_ecoff_flavour ? static_cast<ecoff_tdata *>(ajorb->tdata) : nullptr;
}

// The read_debug_info of ECOFF files: the symbolic header where the file
// header points (SECTION is not used).
jorb_boolean _jorb_ecoff_read_file_debug_info(jorb *ajorb, asection *section, ecoff_debug_info *debug);

// Big- and little-endian MIPS ECOFF: objects and executables, read only.
extern const jorb_target jorb_ecoff_big_mips_vec;
extern const jorb_target jorb_ecoff_little_mips_vec;

// The record conversions of each form (N is 32 or 64).
template <int N> void ecoff_swap_hdr_in(jorb *, const void *, HDRR *);
template <int N> void ecoff_swap_hdr_out(jorb *, const HDRR *, void *);
template <int N> void ecoff_swap_fdr_in(jorb *, const void *, FDR *);
template <int N> void ecoff_swap_fdr_out(jorb *, const FDR *, void *);
template <int N> void ecoff_swap_pdr_in(jorb *, const void *, PDR *);
template <int N> void ecoff_swap_pdr_out(jorb *, const PDR *, void *);
template <int N> void ecoff_swap_sym_in(jorb *, const void *, SYMR *);
template <int N> void ecoff_swap_sym_out(jorb *, const SYMR *, void *);
template <int N> void ecoff_swap_ext_in(jorb *, const void *, EXTR *);
template <int N> void ecoff_swap_ext_out(jorb *, const EXTR *, void *);
template <int N> void ecoff_swap_rfd_in(jorb *, const void *, RFDT *);
template <int N> void ecoff_swap_rfd_out(jorb *, const RFDT *, void *);
template <int N> void ecoff_swap_opt_in(jorb *, const void *, OPTR *);
template <int N> void ecoff_swap_opt_out(jorb *, const OPTR *, void *);
template <int N> void ecoff_swap_dnr_in(jorb *, const void *, DNR *);
template <int N> void ecoff_swap_dnr_out(jorb *, const DNR *, void *);

// Auxiliary entries follow the byte order of the file descriptor that owns
// them, so these take the order instead of a handle.
void _jorb_ecoff_swap_tir_in(int big_endian, const void *external, TIR *internal);
void _jorb_ecoff_swap_tir_out(int big_endian, const TIR *internal, void *external);
void _jorb_ecoff_swap_rndx_in(int big_endian, const void *external, RNDXR *internal);
void _jorb_ecoff_swap_rndx_out(int big_endian, const RNDXR *internal, void *external);

// One entry of a packed line-number stream: the line delta added before the
// run and the run length in instructions.  Returns the bytes the entry takes
// (1 or 3), or 0 when the stream ends inside it.
struct ecoff_line_entry {
  int delta;
  unsigned count;
};
unsigned ecoff_decode_line_entry(const jorb_byte *p, jorb_size_type available, ecoff_line_entry *out);

// ---------------------------------------------------------------------------
// Linking ECOFF data: the inputs' ".mdebug" tables combined into the output's
// (most tables are copied from the input files only when the output is
// written), external symbols, and writing finished tables.

struct jorb_link_info;
struct ecoff_accumulation;

// Starts an accumulation; NULL when memory is short.
ecoff_accumulation *jorb_ecoff_debug_init(jorb *output, ecoff_debug_info *output_debug,
                                          const ecoff_debug_swap *output_swap, jorb_link_info *info);
// Ends one, freeing its state and the output's external string and symbol
// buffers.
void jorb_ecoff_debug_free(ecoff_accumulation *handle, jorb *output, ecoff_debug_info *output_debug,
                           const ecoff_debug_swap *output_swap, jorb_link_info *info);
// Adds one input's tables (read with read_debug_info).  The input's ifdmap
// is filled: its file descriptors' indices in the output.
jorb_boolean jorb_ecoff_debug_accumulate(ecoff_accumulation *handle, jorb *output, ecoff_debug_info *output_debug,
                                         const ecoff_debug_swap *output_swap, jorb *input,
                                         ecoff_debug_info *input_debug, const ecoff_debug_swap *input_swap,
                                         jorb_link_info *info);
// Adds a file descriptor with the local symbols of an input without ECOFF data.
jorb_boolean jorb_ecoff_debug_accumulate_symbols(ecoff_accumulation *handle, jorb *output,
                                                 ecoff_debug_info *output_debug, const ecoff_debug_swap *output_swap,
                                                 jorb *input, jorb_link_info *info);
// Adds the handle's output symbols that GET_EXTR gives a record for;
// SET_INDEX (may be NULL) learns each one's external index.
jorb_boolean jorb_ecoff_debug_add_externals(jorb *ajorb, ecoff_debug_info *debug, const ecoff_debug_swap *swap,
                                            jorb_boolean relocatable, jorb_boolean (*get_extr)(asymbol *, EXTR *),
                                            void (*set_index)(asymbol *, jorb_size_type));
jorb_boolean jorb_ecoff_debug_add_one_external(jorb *ajorb, ecoff_debug_info *debug, const ecoff_debug_swap *swap,
                                               const char *name, EXTR *esym);
// The size of the finished data, its tables aligned.
jorb_size_type jorb_ecoff_debug_byte_size(jorb *ajorb, ecoff_debug_info *debug, const ecoff_debug_swap *swap);
// Writes tables held in memory at file position WHERE.
jorb_boolean jorb_ecoff_debug_write_to_file(jorb *ajorb, ecoff_debug_info *debug, const ecoff_debug_swap *swap,
                                            file_ptr where);
// Writes an accumulation at file position WHERE.
jorb_boolean jorb_ecoff_debug_write_accumulated(ecoff_accumulation *handle, jorb *ajorb, ecoff_debug_info *debug,
                                                const ecoff_debug_swap *swap, jorb_link_info *info, file_ptr where);
// The accumulated procedure records, local symbols (external forms) and, in
// a final link, local strings, copied into BUFF (sized by the header's counts).
jorb_boolean jorb_ecoff_get_accumulated_pdr(ecoff_accumulation *handle, jorb_byte *buff);
jorb_boolean jorb_ecoff_get_accumulated_sym(ecoff_accumulation *handle, jorb_byte *buff);
jorb_boolean jorb_ecoff_get_accumulated_ss(ecoff_accumulation *handle, jorb_byte *buff);

// ---------------------------------------------------------------------------
// Finding the file, function and line of an address.

struct ecoff_fdrtab_entry {
  jorb_vma base_addr;
  FDR *fdr;
};

struct ecoff_find_line {
  char *find_buffer;  // built names; in the handle's memory
  jorb_size_type find_buffer_size;
  long fdrtab_len;
  ecoff_fdrtab_entry *fdrtab;
  struct {
    asection *sect;
    jorb_vma start;
    jorb_vma stop;
    const char *filename;
    const char *functionname;
    unsigned long line_num;
  } cache;
};

// DEBUG must have its file descriptors swapped in (`fdr`).
jorb_boolean _jorb_ecoff_locate_line(jorb *ajorb, asection *section, jorb_vma offset, ecoff_debug_info *debug,
                                     const ecoff_debug_swap *swap, ecoff_find_line *line_info,
                                     const char **filename_ptr, const char **functionname_ptr,
                                     unsigned int *retline_ptr);
