// What the stabs reader's parts share: the per-objfile record of the stab
// scan, the header files whose type vectors several objects share, the
// parser of stab strings (symbols, types, C++ class bodies) and the state of
// the one file being read.  The a.out, ELF, COFF, NLM and ECOFF readers all
// hand their stabs to these parts.
//
// Stab strings are NUL-terminated texts inside a string table that the
// reader always ends with a NUL; the parsers never step past that NUL, so a
// damaged string ends a parse, never a read beyond the table.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

// --- Stab codes -------------------------------------------------------------------

enum : unsigned {
  N_UNDF = 0x00, N_EXT = 0x01, N_ABS = 0x02, N_TEXT = 0x04, N_DATA = 0x06, N_BSS = 0x08,
  N_INDR = 0x0a, N_FN_SEQ = 0x0c, N_SETA = 0x14, N_SETT = 0x16, N_SETD = 0x18,
  N_SETB = 0x1a, N_SETV = 0x1c, N_WARNING = 0x1e, N_FN = 0x1f, N_GSYM = 0x20,
  N_FNAME = 0x22, N_FUN = 0x24, N_STSYM = 0x26, N_LCSYM = 0x28, N_MAIN = 0x2a,
  N_ROSYM = 0x2c, N_PC = 0x30, N_NSYMS = 0x32, N_NOMAP = 0x34, N_OBJ = 0x38, N_OPT = 0x3c,
  N_RSYM = 0x40, N_M2C = 0x42, N_SLINE = 0x44, N_DSLINE = 0x46, N_BSLINE = 0x48,
  N_DEFD = 0x4a, N_EHDECL = 0x50, N_CATCH = 0x54, N_SSYM = 0x60, N_ENDM = 0x62,
  N_SO = 0x64, N_ALIAS = 0x6c, N_LSYM = 0x80, N_BINCL = 0x82, N_SOL = 0x84, N_PSYM = 0xa0,
  N_EINCL = 0xa2, N_ENTRY = 0xa4, N_LBRAC = 0xc0, N_EXCL = 0xc2, N_SCOPE = 0xc4,
  N_RBRAC = 0xe0, N_BCOMM = 0xe2, N_ECOMM = 0xe4, N_ECOML = 0xe8, N_NBTEXT = 0xf0,
  N_NBDATA = 0xf2, N_NBBSS = 0xf4, N_NBSTS = 0xf6, N_NBLCS = 0xf8, N_LENG = 0xfe,
};
// Codes with any of these bits are debugging stabs.
inline constexpr unsigned N_STAB = 0xe0;

// --- Per-objfile records ------------------------------------------------------------

// The addresses at which one source file's data, bss and read-only data
// ended up in a linked stabs-in-ELF executable (the ELF handler fills them).
struct stab_file_sections {
  const char *filename;
  stab_file_sections *next;
  int found;
  int num_sections;
  jorb_vma sections[1];
};

// One header file's version: the objects that include the same version
// share its type numbers.
struct stabs_header_file {
  char *name;
  unsigned long instance;
  type_node **vector;
  int length;
};

// The stabs reader's record of one objfile (the first reader-private slot).
struct stabs_objfile_info {
  jorb_vma text_addr;
  jorb_size_type text_size;
  int symcount;
  char *stringtab;
  jorb_size_type stringtab_size;
  file_ptr symtab_offset;
  int symbol_size;
  stab_file_sections *stab_section_info;
  stabs_header_file *header_files;
  int n_header_files;
  int n_allocated_header_files;
  asection *text_section;
  asection *data_section;
  asection *bss_section;
  asection *stab_section;
  // The stab entries of all stab sections (or of the a.out symbol table),
  // read once and kept until the objfile goes.
  jorb_byte *stab_data;
  std::size_t stab_data_size;
  asection **stab_sections;
  int stab_section_count;
  bool relocatable;
};

inline stabs_objfile_info *stabs_info(objfile *file) {
  return static_cast<stabs_objfile_info *>(file->reader_private);
}

// A new zeroed record in the objfile's first reader-private slot.
stabs_objfile_info *stabs_info_create(objfile *file);
// Frees what the record holds (not the record).
void stabs_free_objfile_info(objfile *file);

// One decoded stab entry.
struct stab_entry {
  std::uint32_t strx;
  unsigned type;
  int desc;
  jorb_vma value;
};

// Where the entries being read are.
struct stab_reading {
  objfile *file;
  unsigned file_string_offset;
  unsigned next_file_string_offset;
  int first_so_entry;
  // Continued strings are fetched from entries below this one.
  int end_entry;
  bool lines_seen;
};
extern stab_reading stabs_reading;

// Reads the objfile's stab entries into memory (once).
void stabs_load_entries(objfile *file);
int stab_entry_count();
// The entry at INDEX of the file being read; an all-zero entry past the end.
stab_entry stab_entry_at(int index);
// The entry's string, or "<bad string table offset>" with a complaint.
const char *dbxread_symbol_name(const stab_entry &entry);
// The string of the next entry, for continued stab strings.
const char *dbxread_continuation_text(objfile *file);

// Where a partial table's stab entries are (its reader-private record).
struct stabs_psymtab_private {
  long ldsymoff;
  long ldsymlen;
  int symbol_size;
  file_ptr symbol_offset;
  long string_offset;
  long file_string_offset;
};

// The size of the blank private record of an included file's table.
inline constexpr std::size_t STABS_BLANK_PRIVATE_SIZE = 128;

// --- State of the file being read -------------------------------------------------

// The entry number of the stab being read, for messages.
extern int stabs_symnum;
// The objfile whose stabs are being read.
extern objfile *stabs_current_objfile;
// 0 unknown compiler, 1 or 2 when stab descriptions carry line numbers.
extern int stabs_compiler_kind;
// The next piece of a stab string continued with a backslash or a '?'.
extern const char *(*stabs_next_symbol_text)(objfile *file);
// Whether stabs come from a section (their N_UNDF headers split the string
// table per object).
extern bool stabs_in_section;
// Whether block addresses are relative to their function.
extern bool stabs_block_address_function_relative;
// Whether the file being read has relocations.
extern bool stabs_relocatable_file;
// The subfile symbol-table layer's last source file, and the previous stab.
extern bool stabs_have_last_source_file;
extern unsigned stabs_previous_stab_code;
// Whether the reader is inside a function (the 'r' descriptor's merge).
extern bool stabs_within_function;

// This object's header files: indexes into the objfile's header-file table.
extern int *stabs_this_object_header_files;
extern int stabs_n_this_object_header_files;
extern int stabs_n_allocated_this_object_header_files;

void dbxread_init_file_header_list();
void dbxread_free_file_header_list();
void stabs_add_new_header_file(const char *name, unsigned long instance);
void stabs_add_old_header_file(const char *name, unsigned long instance);

// --- The a.out scan and the section entry points ----------------------------------

void dbxread_build_psymtabs_coff(objfile *file, int mainline, jorb_vma text_addr,
                                 jorb_size_type text_size, asection **stab_sections,
                                 int stab_section_count, file_ptr stabstr_offset,
                                 jorb_size_type stabstr_size);
void stabsect_build_psymtabs(objfile *file, int mainline, const char *stab_name,
                             const char *stabstr_name, const char *text_name);
partial_symtab *dbxread_close_psymtab(partial_symtab *pst, const char **include_list,
                                      int num_includes, long capping_symbol_offset,
                                      jorb_vma capping_text, partial_symtab **dependency_list,
                                      int number_dependencies, int textlow_not_set);
void dbxread_expand_psymtab(partial_symtab *pst);

// The enumerators of an enumeration type definition after a 'T' or 't'
// descriptor (at COLON), as constant partial symbols of LANGUAGE.
void stabs_psymbol_enumerators(const char *colon, objfile *file, int language);

// --- Processing one stab (full symbols) ----------------------------------------------

void stabs_process_entry(unsigned type, int desc, jorb_vma value, const char *name,
                         const jorb_vma *section_offsets, objfile *file);

// --- Symbols ----------------------------------------------------------------------------

symbol *stabs_symbol_from_text(jorb_vma value, const char *string, int desc, unsigned type,
                               objfile *file);
void stabs_reset_globals();
void stabs_file_init();
void stabs_start_file();
void stabs_end_file();
void stabs_finish_globals(objfile *file);
void stabs_bind_waiting_globals(objfile *file);
void stabs_open_common_block(const char *name, objfile *file);
void stabs_close_common_block(objfile *file);
void stabs_clear_reference_cache();
const char *stabs_symbol_name_end(const char *string);
int stabs_reference_number(const char **p);
int stabs_reference_defined(const char **p);
void stabs_reference_add(int number, symbol *sym, const char *stabs, jorb_vma value);
symbol *stabs_reference_symbol(int number);
jorb_vma stabs_reference_value(int number);
// The waiting globals, 127 buckets by the builder's name hash; linked
// through each symbol's value word.
extern symbol *stabs_global_sym_chain[127];

// --- Types ------------------------------------------------------------------------------

type_node *stabs_parse_type(const char **p, objfile *file);
int stabs_parse_type_number(const char **p, int numbers[2]);
type_node **stabs_type_slot(const int numbers[2]);
type_node *stabs_type_at(const int numbers[2], objfile *file);
type_node *stabs_bad_type(const char **p, objfile *file);
long stabs_parse_number(const char **p, int end, int *bits);
void stabs_defer_stub_type(type_node *type);
void cleanup_undefined_types();
type_field_entry *stabs_parse_arg_list(const char **p, int end, objfile *file, int *count,
                                       int *varargs);
// The debugger's error type of malformed stabs.
type_node *stabs_error_type();
// Records a structure-domain typedef of the file's static list for the
// cross-reference lookups.
void stabs_note_struct_typedef(symbol *sym);
// Resets the per-file type vector (stabs_end_file).
void stabs_types_end_file();
// The nesting of type definitions inside one another is bounded; deeper
// text is malformed.
inline constexpr int STABS_MAX_TYPE_NESTING = 200;
// No file needs more type numbers per vector or more symbol references than
// these; larger numbers are malformed and never size an allocation.
inline constexpr int STABS_MAX_TYPE_INDEX = 1 << 20;
inline constexpr int STABS_MAX_REFERENCE = 1 << 20;
// The argument list of a method type holds at most this many types.
inline constexpr std::size_t STABS_MAX_METHOD_ARGS = 1024;

// --- C++ class bodies ----------------------------------------------------------------------

type_node *stabs_parse_struct(const char **p, type_node *type, int code, objfile *file);

// Whether C is a C++ marker character ('$' or '.').
inline bool stabs_is_cxx_marker(int c) { return c == '$' || c == '.'; }
