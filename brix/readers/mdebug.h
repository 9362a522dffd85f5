// What the parts of the ECOFF symbolic-data reader share: the bounded
// access to the tables of one object's debug info, the per-file records of
// the first pass, and the type decoding of the second.
//
// Every count, index and offset of the tables comes from the file: each
// access here checks it against the symbolic header's counts (and string
// reads against their string space and a terminating NUL) and gives an
// empty record, an empty string or no entry when it is out of range.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brix/readers/readers.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"
#include "jorb/mips/ecoff.h"

// Types and classes beyond the ones the library's writer uses.
inline constexpr unsigned stRegReloc = 12, stForward = 13, stConstant = 15, stStruct = 26,
                          stUnion = 27, stEnum = 28, stIndirect = 34;
inline constexpr unsigned scVar = 16, scVarRegister = 19, scXData = 24, scPData = 25;
// An embedded stab's index: 0x8F300 plus its stab type.
inline constexpr unsigned MDEBUG_STAB_MARK = 0x8F300;

bool mdebug_class_text(unsigned sc);
bool mdebug_class_data(unsigned sc);
bool mdebug_class_common(unsigned sc);
bool mdebug_class_undefined(unsigned sc);
bool mdebug_is_stab(const SYMR &sym);

// One object's tables.
struct mdebug_tables {
  jorb *handle;
  const ecoff_debug_swap *swap;
  ecoff_debug_info *info;

  const HDRR &header() const { return info->symbolic_header; }
  int fdr_count() const { return header().ifdMax; }
  const FDR *fdr(int index) const;
  // The local symbol at ISYM of file FDR; false when out of range.
  bool symbol(const FDR &fdr, long isym, SYMR *out) const;
  bool external(long index, EXTR *out) const;
  bool procedure(const FDR &fdr, long ipd, PDR *out) const;
  bool relative_file(const FDR &fdr, long irfd, RFDT *out) const;
  // The auxiliary entry at IAUX of the file (relative to its base), or
  // NULL when out of range.
  const AUXU *aux(const FDR &fdr, long iaux) const;
  // Local and external strings; "" when out of range.
  const char *local_string(const FDR &fdr, long iss) const;
  const char *external_string(long iss) const;
};

extern mdebug_tables mdebug;

// The file descriptor's name: "<stripped file>", "<NFY>" or its string.
const char *mdebug_fdr_name(const FDR &fdr);
// The file descriptor index that relative index RF of file F names; -1
// when out of range.
int mdebug_relative_fdr(int f, long rf);

// The reader-private record of a partial table.
struct mdebug_file_private {
  int fdr_index;
  jorb *handle;
  const ecoff_debug_swap *swap;
  ecoff_debug_info *info;
  struct mdebug_pending_type **pending;
  EXTR *externals;
  int external_count;
  int language;
};

struct mdebug_pending_type {
  mdebug_pending_type *next;
  const void *record;  // the symbol record it stands for
  type_node *type;
};

void mdebug_build_partial_symtabs(objfile *file, const ecoff_debug_swap *swap,
                                  ecoff_debug_info *info);
void mdebug_expand_psymtab(partial_symtab *pst);
const char *mdebug_next_stab_text(objfile *file);

// Types.
type_node *mdebug_parse_type(int fd, long aux_index, int *bit_size, bool big_endian,
                             const char *name);
bool mdebug_is_opaque_forward(const FDR &fdr, const SYMR &sym);
type_node *mdebug_new_type(const char *name);
mdebug_pending_type *mdebug_pending_lookup(int fd, const void *record);
void mdebug_pending_add(int fd, const void *record, type_node *type);
// A stable identity for the symbol at ISYM of file FD, for pending types.
const void *mdebug_record_key(int fd, long isym);
extern type_node *mdebug_type_int32;
extern type_node *mdebug_type_void;
extern type_node *mdebug_type_nodebug_function;
extern type_node *mdebug_type_nodebug_variable;

// The state of the second pass that types need.
struct mdebug_reading {
  objfile *file;
  mdebug_file_private *priv;
  int fd;
  mdebug_pending_type **pending;
  int depth;
};
extern mdebug_reading mdebug_now;

// Chains of forward references deeper than this are malformed.
inline constexpr int MDEBUG_MAX_TYPE_DEPTH = 64;
