// The ECOFF debugging builder's records, shared by the collection while the
// source is read (ecoff.cpp) and the layout of the tables at the end
// (ecoff-tables.cpp).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "jorb/mips/ecoff.h"
#include "zask/as.h"

namespace zask {

struct ecoff_symbol_record;

namespace ecoff {

// Basic types and type qualifiers of the auxiliary type entries; the one
// storage class the library's list lacks.
inline constexpr unsigned btNil = 0, btChar = 2, btUChar = 3, btShort = 4, btUShort = 5, btInt = 6, btUInt = 7,
                          btLong = 8, btULong = 9, btFloat = 10, btDouble = 11, btStruct = 12, btUnion = 13,
                          btEnum = 14;
inline constexpr unsigned tqNil = 0, tqPtr = 1, tqProc = 2, tqArray = 3;
inline constexpr unsigned scBits = 8;

// Strings never cross this boundary of a file's string table.
inline constexpr std::size_t page_size = 8192;

enum { hash_none, hash_reuse, hash_record };
enum aux_kind : unsigned char { aux_tir, aux_rndx, aux_int };

struct aux_entry {
  aux_kind kind;
  std::uint32_t word;  // TIR word, RNDX index or the integer
  unsigned rfd;        // RNDX file index
};

struct procedure;
struct tag;

// An auxiliary RNDX entry (and the entry after it, for the file index) that
// waits for the index of the symbol describing a tag.
struct forward_ref {
  forward_ref *next;
  ecoff_file_record *file;
  long rndx_aux;
  long ifd_aux;
};

struct type_info {
  unsigned bt = btNil;
  unsigned orig_type = 0;
  int num_tq = 0, num_dims = 0, num_sizes = 0, extra_sizes = 0;
  tag *tag_ptr = nullptr;
  bool bitfield = false;
  unsigned tq[6] = {};
  long dims[6] = {};
  long sizes[8] = {};
};

struct scope {
  ecoff_symbol_record *sym;
  unsigned st;
};

struct tag {
  std::string name;
  tag *hidden = nullptr;
  forward_ref *forward = nullptr;
  unsigned bt = btNil;
  ecoff_symbol_record *sym = nullptr;
  int ifd = -1;
};

struct tag_block {
  std::vector<tag *> tags;
};

struct procedure {
  PDR pdr{};
  ecoff_symbol_record *sym = nullptr;
};

struct line_entry {
  ecoff_file_record *file;
  procedure *proc;
  frag_record *frag;
  valueT offset;
  long line;
};

}  // namespace ecoff

struct ecoff_symbol_record {
  const char *name = nullptr;
  asm_symbol *sym = nullptr;
  offsetT addend = 0;
  ecoff_file_record *file = nullptr;
  ecoff::procedure *proc = nullptr;
  ecoff_symbol_record *begin = nullptr;  // for a block end: the block's first symbol
  long end_aux = -1;                     // a procedure's aux entry for its end index
  ecoff::forward_ref *forward = nullptr;
  long out_index = -1;  // index in its file once written
  long out_offset = -1;  // where it was written in the output buffer
  EXTR ext{};
};

struct ecoff_file_record {
  FDR fdr{};
  std::string name;
  int index = 0;
  bool fake = false;
  long void_type = 0;
  std::vector<ecoff::scope> scopes;
  int nested_scopes = 0;
  std::string strings;
  std::unordered_map<std::string, long> string_index;
  std::deque<ecoff_symbol_record> symbols;
  std::deque<ecoff::procedure> procs;
  std::vector<ecoff::aux_entry> aux;
  std::unordered_map<std::uint32_t, long> type_hash;
};

namespace ecoff {

extern std::deque<ecoff_file_record> files;
extern ecoff_file_record *cur_file;
extern procedure *cur_proc;
extern procedure *first_proc;
extern long proc_count;
extern std::deque<line_entry> lines;
extern bool stabs_seen;

long ecoff_add_string(ecoff_file_record *f, const char *text);
long ecoff_add_aux_type(const type_info &t, int mode);
ecoff_symbol_record *ecoff_add_symbol(const char *name, unsigned st, unsigned sc, asm_symbol *sym, offsetT addend,
                                      valueT value, unsigned index);
void ecoff_add_file(const char *name, bool fake);
void ecoff_close_outer_tag_blocks();

}  // namespace ecoff
}  // namespace zask
