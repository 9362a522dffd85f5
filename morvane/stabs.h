// The stabs reader's state and the parsing routines its two files share:
// the entry and type grammar (stabs-read.cpp) and the C++ class grammar with
// the old-style argument demangler (stabs-cxx.cpp).
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "morvane/debug-private.h"
#include "morvane/debug.h"

// Stab type codes the reader acts on.
enum stab_code : int {
  N_UNDF = 0x00,
  N_FN_SEQ = 0x0c,
  N_WARNING = 0x1e,
  N_FN = 0x1f,
  N_GSYM = 0x20,
  N_FUN = 0x24,
  N_STSYM = 0x26,
  N_LCSYM = 0x28,
  N_MAIN = 0x2a,
  N_ROSYM = 0x2c,
  N_OBJ = 0x38,
  N_OPT = 0x3c,
  N_RSYM = 0x40,
  N_SLINE = 0x44,
  N_SSYM = 0x60,
  N_ENDM = 0x62,
  N_SO = 0x64,
  N_LSYM = 0x80,
  N_BINCL = 0x82,
  N_SOL = 0x84,
  N_PSYM = 0xa0,
  N_EINCL = 0xa2,
  N_ENTRY = 0xa4,
  N_LBRAC = 0xc0,
  N_EXCL = 0xc2,
  N_RBRAC = 0xe0,
  N_BCOMM = 0xe2,
  N_ECOMM = 0xe4,
};

// The types of one file number: blocks of 16 slots made on first use, kept
// by block number so a large index costs one block, not all below it.  The
// blocks come from the store's arena: INDIRECT types keep the slots'
// addresses after the reader is gone.
struct stab_type_table {
  std::unordered_map<std::uint32_t, debug_type *> blocks;
};

struct stab_include_entry {
  stab_include_entry *next;       // all includes, newest first
  stab_include_entry *next_stack; // the include stack
  const char *name;
  jorb_vma hash;
  int file;
  stab_type_table *saved;  // the file's table at its N_EINCL
};

struct stab_pending_var {
  const char *name;
  debug_type type;
  debug_var_kind kind;
  jorb_vma value;
};

struct stab_undef_tag {
  stab_undef_tag *next;
  const char *name;
  debug_kind_code kind;
  debug_type slot;
  debug_type type;  // the INDIRECT type on the slot
};

struct stab_read_state {
  jorb *handle;
  bool sections;
  asymbol **symbols;
  long symbol_count;
  std::unordered_map<std::string, asymbol *> symbol_index;  // made on first use
  bool symbol_index_made = false;

  std::string pending_so;
  bool have_pending_so = false;
  jorb_vma so_value = 0;
  jorb_vma file_start_offset = 0;
  jorb_vma function_start_offset = 0;
  int compiler_mark = 0;
  bool other_opt = false;
  const char *main_filename = "";
  stab_include_entry *include_stack = nullptr;
  stab_include_entry *includes = nullptr;
  std::unordered_map<std::string, stab_include_entry *> include_index;  // newest by hash and name
  bool within_function = false;
  jorb_vma function_end = jorb_vma_all_ones;
  int block_depth = 0;
  std::vector<stab_pending_var> pending;  // recorded newest first

  std::vector<stab_type_table *> files;
  std::vector<std::unique_ptr<stab_type_table>> tables;  // every table made
  debug_type builtins[34] = {};
  stab_undef_tag *undef_tags = nullptr;
  std::unordered_map<std::string, stab_undef_tag *> undef_index;
  bool self_crossref = false;

  const char *current_string = "";  // the stab being parsed, for messages
  int depth = 0;                    // nesting of the type grammar
};

// Messages.
bool stab_bad(stab_read_state *state);
void stab_warn(stab_read_state *state, const char *message);

// A copy of LENGTH bytes of TEXT kept by the store.
const char *stab_save_string(debug_store *store, const char *text, std::size_t length);

// Numbers and types.
jorb_vma stab_parse_number(stab_read_state *state, const char **pp, bool *overflow);
bool stab_parse_type_number(stab_read_state *state, const char **pp, int *typenums);
debug_type stab_parse_type(debug_store *store, stab_read_state *state, const char *name, const char **pp,
                           debug_type **slotp);
debug_type stab_lookup_type(debug_store *store, stab_read_state *state, const int *typenums);
debug_type stab_tag_ref(debug_store *store, stab_read_state *state, const char *name, debug_kind_code kind);

// C++ classes (stabs-cxx.cpp).
debug_type stab_parse_struct(debug_store *store, stab_read_state *state, const char *name, const char **pp,
                             bool structp, const int *typenums);
debug_type *stab_demangle_arg_types(debug_store *store, stab_read_state *state, const char *physname,
                                    bool *varargs, std::size_t physname_len);

inline bool stab_is_number_start(char c) { return (c >= '0' && c <= '9') || c == '(' || c == '-'; }
