// The assembler core: the records and process-wide state that the reader,
// the expression parser, the symbol table, the frags and the writer share,
// and the operations they offer each other and the target back ends.
#pragma once

#include <cstdint>
#include <cstdio>

#include "jorb/jorb.h"
#include "libtesk/obstack.h"

struct HDRR;
struct EXTR;
struct ecoff_debug_swap;

namespace zask {

using valueT = jorb_vma;
using offsetT = jorb_signed_vma;
using addressT = jorb_vma;
using littlenum = std::uint16_t;
// The width of values and addresses: 64 in the MIPS build, 32 in the V850 build.
inline constexpr unsigned value_bits = sizeof(valueT) * 8;

struct asm_symbol;
struct ecoff_file_record;
struct ecoff_symbol_record;
struct frag_record;
struct fixup_record;
struct listing_line;
struct zask_target;

// ---------------------------------------------------------------------------
// Driver state

extern const char *program_name;
extern const char *output_file_name;
extern jorb *output_handle;
extern int mri_mode;
extern int keep_local_symbols;
extern int warnings_suppressed;
extern int warnings_are_errors;
extern int always_write_output;
extern int data_in_text;
extern int signed_overflow_ok;
extern int debug_messages;
extern int no_preprocessing;
extern int print_statistics;
extern int traditional_format;
extern int strip_local_absolute;
extern int debug_output_kind;  // 0 unspecified, 1 none, 2 stabs, 3 ECOFF, 5 DWARF 2
extern int listing_flags;
extern const char *listing_file_name;
extern int listing_lhs_width, listing_lhs_width2, listing_rhs_width, listing_cont_lines;
extern int big_endian_target;
extern const zask_target *target;

enum { DEBUG_UNSPECIFIED = 0, DEBUG_NONE = 1, DEBUG_STABS = 2, DEBUG_ECOFF = 3, DEBUG_DWARF2 = 5 };
enum {
  LISTING_LISTING = 1, LISTING_SYMBOLS = 2, LISTING_NOFORM = 4, LISTING_HLL = 8,
  LISTING_NODEBUG = 16, LISTING_NOCOND = 32, LISTING_MACEXP = 64, LISTING_DEFAULT = 0x0B
};

// Runs the assembler with the given back end; never returns.
[[noreturn]] int zask_main(int argc, char **argv, const zask_target *tc);
// Forgets everything a run of zask_main left behind, however it ended
// (an exit hook may unwind out of it): the open inputs and outputs, the
// sections, symbols, frags, macros, options and messages, and the back
// end's own state.  Another zask_main may then follow in the same process.
void zask_reset();
// The parts of zask_reset, one per module.
void cond_reset();
void depend_reset();
void directives_reset();
void dwarf2_reset();
void ecoff_reset();
void ecoff_tables_reset();
void eh_frame_reset();
void elf_format_reset();
void expr_reset();
void frags_reset();
void input_reset();
void listing_reset();
void macro_reset();
void messages_reset();
void output_files_reset();
void read_reset();
void stabs_reset();
void symbols_reset();
void write_reset();
const char *current_directory_cached();
extern const char *zask_version;

// ---------------------------------------------------------------------------
// Output files

// A descriptor to write NAME through: a new temporary beside it, or the
// device itself when NAME is a character device (/dev/null).  SLOT gets the
// handle for commit and discard.  -1 with errno set on failure, -2 when
// NAME is something other than a file or a device (a FIFO, a socket).
// With REMOVE_ON_FAILURE, a discard also removes a file or link at NAME.
int safe_output_open(const char *name, int *slot, bool remove_on_failure = false);
// The same as a stream, null with errno set on failure.
FILE *safe_output_fopen(const char *name, int *slot);
// Closes the stream and, when everything was written, puts the file in
// place; false with errno set otherwise (the temporary is then removed).
bool safe_output_fclose(FILE *f, int slot);
// Gives the temporary the name; false with errno set when that fails.
bool safe_output_commit(int slot);
// Removes the temporary; the name keeps what it had.
void safe_output_discard(int slot);
void safe_output_discard_all();

// ---------------------------------------------------------------------------
// Messages

void msg_warning(const char *format, ...) __attribute__((format(printf, 1, 2)));
void msg_warning_at(const char *file, unsigned line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
void msg_error(const char *format, ...) __attribute__((format(printf, 1, 2)));
void msg_error_at(const char *file, unsigned line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
[[noreturn]] void msg_fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));
void msg_report_errno(const char *format, const char *name);
// Counts an error whose text msg_report_errno has already printed.
void msg_count_error();
[[noreturn]] void msg_assert_fail(const char *file, int line, const char *function);
[[noreturn]] void msg_internal_abort(const char *file, int line, const char *function);
int msg_warning_count();
int msg_error_count();
void msg_show_location();
void msg_format_value64(char *buffer, valueT value);
void msg_identify_file(const char *file);
// Drops the output files this run has not yet put in place (used on fatal
// paths); whatever the names held before stays.
void msg_delete_output();
// Brackets one statement handed to the target: a message text already
// reported inside is not repeated.
void msg_statement_begin();
void msg_statement_end();

#define ZASK_ASSERT(cond, file, line, fn) \
  do {                                    \
    if (!(cond)) ::zask::msg_assert_fail(file, line, fn); \
  } while (0)

// ---------------------------------------------------------------------------
// String hash table

struct string_hash_table;
string_hash_table *hash_table_create();
void hash_table_destroy(string_hash_table *table);
const char *hash_add_unique(string_hash_table *table, const char *key, void *value);
const char *hash_set_value(string_hash_table *table, const char *key, void *value);
void *hash_lookup_value(string_hash_table *table, const char *key);
void *hash_delete(string_hash_table *table, const char *key);
void hash_for_each(string_hash_table *table, void (*callback)(const char *key, void *value));
void hash_statistics_print(string_hash_table *table, FILE *stream);
unsigned hash_string_value(const char *key);

// ---------------------------------------------------------------------------
// Expressions

enum expr_operator : unsigned char {
  op_illegal, op_absent, op_constant, op_symbol, op_symbol_rva, op_register, op_big,
  op_uminus, op_bit_not, op_logical_not, op_multiply, op_divide, op_modulus,
  op_left_shift, op_right_shift, op_bit_inclusive_or, op_bit_or_not, op_bit_exclusive_or,
  op_bit_and, op_add, op_subtract, op_eq, op_ne, op_lt, op_le, op_ge, op_gt,
  op_logical_and, op_logical_or, op_index, op_max
};

struct asm_expression {
  asm_symbol *add_symbol = nullptr;
  asm_symbol *op_symbol = nullptr;
  offsetT add_number = 0;
  expr_operator op = op_illegal;
  unsigned is_unsigned : 1 = 0;
};

struct flonum {
  littlenum *low;
  littlenum *high;
  littlenum *leader;
  std::int32_t exponent;
  char sign;
};

extern littlenum big_number[26];
extern flonum big_float;
extern valueT dot_value;

asection *expr(int rank, asm_expression *e);
asection *operand(asm_expression *e);
void expr_module_init();
void expr_set_precedence();
asm_symbol *expr_to_symbol(asm_expression *e);
int expr_symbol_position(asm_symbol *symbol, const char **file, unsigned *line);
void expr_current_location(asm_expression *e);
void expr_clean_up(asm_expression *e);
char scan_symbol_end();
unsigned expr_single_number();
valueT big_number_low32();
valueT big_number_low64();
expr_operator expr_next_operator(int *length);
asm_symbol *expr_build_unsigned_constant(valueT value);
asm_symbol *expr_build_unary(expr_operator kind, asm_symbol *s);
asm_symbol *expr_build_binary(expr_operator kind, asm_symbol *a, asm_symbol *b);
asm_symbol *expr_build_dot();
inline asection *expression(asm_expression *e) { return expr(0, e); }

// A section that is none of the absolute, undefined, register and expression sections.
bool section_is_normal(asection *s);

// ---------------------------------------------------------------------------
// Floating-point literals

int atof_generic(char **text, const char *decimal_marks, const char *exponent_marks, flonum *f);
void flonum_multiply(const flonum *a, const flonum *b, flonum *product);
void flonum_copy(const flonum *from, flonum *to);
char *ieee_text_to_words(char *text, int kind, littlenum *words);
int gen_to_words(littlenum *words, int precision, long exponent_bits);

// ---------------------------------------------------------------------------
// Symbols

struct elf_symbol_data {
  int marked_local = 0;
  asm_expression *size_expression = nullptr;
  char *version_name = nullptr;
  valueT ecoff_external_size = 0;  // the size given by .extern
  ecoff_file_record *ecoff_file = nullptr;      // the ECOFF file it was made in
  ecoff_symbol_record *ecoff_symbol = nullptr;  // the ECOFF symbol describing it
};

enum {
  SYMF_WRITTEN = 1, SYMF_RESOLVED = 2, SYMF_RESOLVING = 4, SYMF_USED_IN_RELOC = 8,
  SYMF_USED = 16, SYMF_MRI_COMMON = 32,
  SYMF_IN_LOOP = 64  // met again while being resolved: finished as 0 without more messages
};

struct asm_symbol {
  asymbol *bsym;
  asm_expression value;
  asm_symbol *next, *previous;
  frag_record *frag;
  unsigned flags;
  elf_symbol_data obj;
  bool chained;
};

// A label the output format calls local, kept small while nothing needs more
// than its name, section, frag and value.  It travels behind the same
// `asm_symbol *` as a full symbol: its null first word tells them apart, so
// only the accessors below may look inside a symbol that can be one.
struct asm_local_symbol {
  asymbol *marker;     // always null
  asection *section;   // the register section once converted
  const char *name;
  union {
    frag_record *frag;  // null when the value is final
    asm_symbol *full;   // after conversion
  };
  valueT value;
};

inline bool symbol_has_local_marker(const asm_symbol *s) {
  return *reinterpret_cast<asymbol *const *>(static_cast<const void *>(s)) == nullptr;
}
// A local record not converted to a full symbol yet.
bool symbol_is_local_record(const asm_symbol *s);

extern asm_symbol *symbol_chain_head, *symbol_chain_tail;
extern int symbol_table_frozen;
extern int finalize_symbols;
extern asm_symbol abs_symbol_storage;
extern asm_symbol *absolute_symbol;

void symbol_module_init();
asm_symbol *symbol_make_unlinked(const char *name, asection *section, valueT value, frag_record *frag);
asm_symbol *symbol_new(const char *name, asection *section, valueT value, frag_record *frag);
void symbol_hash_enter(asm_symbol *s);
asm_symbol *symbol_lookup(const char *name);
asm_symbol *symbol_make_undefined(const char *name);
asm_symbol *symbol_lookup_or_create(const char *name);
asm_symbol *symbol_define_label(const char *name);
void symbol_append(asm_symbol *s, asm_symbol *after, asm_symbol **head, asm_symbol **tail);
void symbol_insert(asm_symbol *s, asm_symbol *before, asm_symbol **head, asm_symbol **tail);
void symbol_remove(asm_symbol *s, asm_symbol **head, asm_symbol **tail);
// Takes a symbol out of the chain and the symbol table, as if it had never
// been made (a back end's trial parse that created it).
void symbol_forget(asm_symbol *s);
asm_symbol *local_symbol_convert(asm_local_symbol *local);
// The full symbol behind a symbol handle, converting a local record.
asm_symbol *symbol_full(asm_symbol *s);
asm_local_symbol *symbol_make_local_record(const char *name, asection *section, valueT value, frag_record *frag);
void verify_symbol_chain(asm_symbol *head, asm_symbol *tail);
valueT resolve_symbol_value(asm_symbol *s);
void resolve_local_symbols();
valueT symbol_value_get(asm_symbol *s);
void symbol_value_set(asm_symbol *s, valueT value);
asm_expression *symbol_expression_of(asm_symbol *s);
void symbol_expression_set(asm_symbol *s, const asm_expression *e);
void symbol_copy_attributes(asm_symbol *dest, asm_symbol *src);
const char *symbol_name_of(const asm_symbol *s);
void symbol_name_set(asm_symbol *s, const char *name);
asection *symbol_section_of(const asm_symbol *s);
void S_SET_SEGMENT(asm_symbol *s, asection *section);
bool symbol_is_defined(const asm_symbol *s);
bool symbol_is_common(const asm_symbol *s);
bool symbol_is_function(const asm_symbol *s);
bool symbol_is_weak(const asm_symbol *s);
bool symbol_is_debug(const asm_symbol *s);
bool S_IS_EXTERNAL(const asm_symbol *s);
bool symbol_is_section_symbol(const asm_symbol *s);
bool symbol_is_equated(const asm_symbol *s);
bool symbol_is_equated_for_reloc(const asm_symbol *s);
bool symbol_is_constant(const asm_symbol *s);
bool S_IS_LOCAL(const asm_symbol *s);
bool symbol_force_reloc(const asm_symbol *s, bool strict);
void symbol_make_global(asm_symbol *s);
void symbol_make_local(asm_symbol *s);
void symbol_make_weak(asm_symbol *s);
void symbol_make_thread_local(asm_symbol *s);
bool symbol_is_resolved(const asm_symbol *s);
void symbol_set_resolved(asm_symbol *s);
void symbol_mark_used(asm_symbol *s);
void symbol_mark_used_in_reloc(asm_symbol *s);
bool symbol_is_used_in_reloc(const asm_symbol *s);
bool symbol_is_mri_common(const asm_symbol *s);
frag_record *symbol_frag_of(const asm_symbol *s);
void symbol_frag_set(asm_symbol *s, frag_record *frag);
asymbol *symbol_object_symbol_of(asm_symbol *s);
elf_symbol_data *symbol_format_data_of(asm_symbol *s);
bool local_label_name_p(const char *name);
const char *local_label_decode(const char *name);
void symbol_print_statistics(FILE *stream);
// Diagnostic dumps on the standard error stream (for a debugger's use).
void symbol_dump(asm_symbol *s);
void expr_dump(const asm_expression *e);

int dollar_label_defined(long n);
long dollar_label_instance(long n);
void dollar_label_clear();
void dollar_label_define(long n);
const char *dollar_label_name(long n, int augend);
void fb_label_init();
void fb_label_instance_inc(long n);
long fb_label_instance(long n);
const char *fb_label_name(long n, int augend);

// ---------------------------------------------------------------------------
// Frags and subsections

enum frag_type : unsigned char {
  frag_dummy, frag_fill, frag_align, frag_align_code, frag_align_test, frag_org,
  frag_broken_word, frag_machine_dependent, frag_space, frag_leb128, frag_call_frame,
  frag_line_advance
};

struct frag_record {
  addressT address;
  addressT last_address;
  offsetT fixed_size;
  offsetT variable_size;
  offsetT offset;
  asm_symbol *symbol;
  char *opcode;
  frag_record *next;
  const char *file;
  unsigned line;
  listing_line *listing;
  unsigned relax_marker : 1;
  frag_type type;
  std::uint32_t subtype;
  // The constant a new-ABI GOT sequence adds to its symbol (MIPS); it also
  // keeps the contents 16-byte aligned after the header.
  offsetT target_offset;
  char *contents() { return reinterpret_cast<char *>(this + 1); }
};

struct subsection_chain;

struct section_info {
  subsection_chain *first_chain;
  unsigned bits;  // 1: stab section started, 2: no contents
  fixup_record *fix_root, *fix_tail;
  asection *section;
  asm_symbol *sym;
  valueT stab_word;
  char *stab_first_entry;  // the header entry of a stab section
};
enum { SECINFO_STAB_STARTED = 1, SECINFO_BSS = 2 };

struct subsection_chain {
  frag_record *first, *last;
  subsection_chain *next, *prev;
  asection *section;
  int subsection;
  fixup_record *fix_root, *fix_tail;
  libtesk::obstack frags;
  frag_record *current;
};

extern asection *current_section;
extern int current_subsection;
extern subsection_chain *current_chain;
extern frag_record *current_frag;
extern addressT absolute_offset;
extern frag_record zero_address_frag;
extern frag_record bss_address_frag;
extern subsection_chain *chain_list;
extern asection *reg_section;
extern asection *expr_section;
extern asection *text_section, *data_section, *bss_section;
extern asm_symbol *mri_common_symbol;

void frag_module_init();
void frag_new(offsetT old_var_size);
void frag_ensure_room(unsigned long n);
char *frag_alloc_bytes(unsigned long n);
char *frag_start_variant(frag_type type, int max_chars, int var, std::uint32_t subtype, asm_symbol *symbol,
                         offsetT offset, char *opcode);
char *frag_start_variant_in_place(frag_type type, int max_chars, int var, std::uint32_t subtype,
                                  asm_symbol *symbol, offsetT offset, char *opcode);
void frag_close_as_fill(frag_record *f);
void frag_start_alignment(int power, int fill, int max_skip);
void frag_start_alignment_pattern(int power, const char *pattern, int length, int max_skip);
void frag_start_code_alignment(int power, int max_skip);
addressT frag_current_offset();
void frag_append_byte(int c);

void subsegs_module_init();
void subseg_select_raw(asection *section, int subsection);
void subseg_set_rest(asection *section, int subsection);
void subseg_switch(asection *section, int subsection);
asection *subseg_get(const char *name, bool force);
asection *subseg_create_named(const char *name, int subsection);
asection *subseg_create_forced(const char *name, int subsection);
// Whether a name a statement gives is one of the library's shared sections,
// after reporting it as an error.
bool refuse_reserved_section_name(const char *name);
section_info *section_info_of(asection *section);
asm_symbol *section_symbol(asection *section);
bool section_is_code(asection *section);
void section_raise_alignment(asection *section, int power);
int section_alignment_of(asection *section);
void subsegs_print_statistics(FILE *stream);

// ---------------------------------------------------------------------------
// Fixups and writing

enum {
  FIX_PCREL = 1, FIX_PLT = 2, FIX_TCBIT = 16, FIX_DONE = 32, FIX_NO_OVERFLOW = 64, FIX_SIGNED = 128
};

struct fixup_record {
  unsigned char size;
  unsigned char flags;
  frag_record *frag;
  std::int32_t where;
  asm_symbol *add_symbol;
  asm_symbol *subtract_symbol;
  valueT offset;
  valueT dot_value;
  fixup_record *next;
  jorb_reloc_code_real_type code;
  valueT add_number;  // the value the target keeps for the relocation
  const char *file;
  unsigned line;
  bool pcrel() const { return flags & FIX_PCREL; }
  bool done() const { return flags & FIX_DONE; }
};

extern int frags_chained;
extern asm_symbol *absolute_section_symbol;

fixup_record *fix_new_internal(frag_record *frag, int where, int size, asm_symbol *add, asm_symbol *sub,
                               offsetT offset, int pcrel, jorb_reloc_code_real_type code);
fixup_record *fixup_new_symbol(frag_record *frag, int where, int size, asm_symbol *symbol, offsetT offset,
                               int pcrel, jorb_reloc_code_real_type code);
fixup_record *fixup_new_expression(frag_record *frag, int where, int size, asm_expression *e, int pcrel,
                                   jorb_reloc_code_real_type code);
bool fixup_force_reloc_default(fixup_record *fix);
void subsegs_finish_all();
void object_write_all();
void number_to_chars_bigendian(char *buf, valueT value, int n);
void number_to_chars_littleendian(char *buf, valueT value, int n);
void write_print_statistics(FILE *stream);

// ---------------------------------------------------------------------------
// Input

extern int macro_nesting_depth;
extern char *input_pointer;
extern char *buffer_limit;
extern asm_symbol *statement_label;

void input_scrub_start();
char *input_open_top_file(const char *name);
char *input_include_file(const char *name, char *resume);
void input_include_buffer(const char *text, int length, char *resume, bool is_expansion);
// The bytes of macro, repeat and substitution text one run may read (a
// fatal error beyond it).  Unbounded for the programs; the fuzz targets
// bound it, so a short source that repeats millions of statements does
// not pass for a hang.
extern std::size_t expanded_text_limit;
// The largest section with contents an object may hold (an error beyond
// it); the fuzz targets lower it, since writing a gigabyte is no test.
extern std::uint64_t section_image_limit;
char *input_next_buffer(char **start);
void input_close_current();
void input_scrub_release();
void input_bump_line();
int input_set_logical_line(const char *name, int line);
void input_where(const char **name, unsigned *line);
bool input_seen_any_file();
bool input_reading_file();
// Whether the file being read is a regular file, which the listing can read again.
bool input_file_rereadable();
// Whether STREAM, just opened, is a device other than a terminal that has
// something to read (zeros, random bytes, a log), which would be read for
// ever; an empty one (the null device) is not.  Gives back what it peeks.
bool input_is_endless_device(FILE *stream);
// Ends the current string-buffer input at once (.exitm).
void input_end_expansion();

// Preprocessor.
void scrub_begin();
int scrub_input_chars(int (*source)(char *block, int size), char *out, int out_length);
struct scrub_state;
scrub_state *scrub_state_save();
void app_pop(scrub_state *saved);
int scrub_escape_char(int c);

// ---------------------------------------------------------------------------
// Statement reader and directives

struct directive_entry {
  const char *name;
  void (*handler)(int);
  int argument;
};

extern unsigned char name_char_class[256];
extern bool statement_end_char[256];
extern libtesk::obstack notes;
extern libtesk::obstack cond_obstack;
extern char as_written_name[128];
extern int mri_pending_align;

inline bool is_name_beginner(unsigned char c) { return name_char_class[c] & 2; }
inline bool is_part_of_name(unsigned char c) { return name_char_class[c] & 1; }
inline bool is_end_of_line(unsigned char c) { return statement_end_char[c]; }

void read_module_init();
void pseudo_table_insert(const directive_entry *table, const char *table_name);
void read_source_file(const char *name);
void expect_end_of_statement();
void skip_rest_of_statement();
// MRI comment fields: in mri_mode a directive cuts its operand field at the
// statement end (mri_comment_begin, false when it cuts nothing) and
// afterwards puts the character back and moves to the statement end
// (mri_comment_finish): what its parser left of the field is a comment, and
// the end-of-statement routines finish an open field without a warning.
bool mri_comment_begin();
void mri_comment_finish();
// Cuts the field of the directive it is made in (outside mri_mode and
// inside another directive's field it does nothing) and, should the
// directive not have finished it, finishes it and leaves the statement.
class mri_comment_scope {
 public:
  mri_comment_scope() : opened_(mri_comment_begin()) {}
  ~mri_comment_scope();
  mri_comment_scope(const mri_comment_scope &) = delete;
  mri_comment_scope &operator=(const mri_comment_scope &) = delete;

 private:
  bool opened_;
};
void skip_statement_silently();
void discard_statement_rest(int);
bool at_end_of_statement();
inline void skip_blank() {
  if (*input_pointer == ' ') ++input_pointer;
}
offsetT read_absolute_value();
char read_absolute_value_and_delimiter(long *value);
asection *read_address_expression(asm_expression *e);
asection *read_known_address_expression(asm_expression *e);
void insert_include_file(const char *name);
const directive_entry *directive_lookup(const char *name);

// Generic directive services.
void emit_expression_value(asm_expression *e, unsigned n);
// Hands the target's pending instructions and labels over before a
// directive that must not meet them.
void flush_target();
void emit_constant_list(int size);
void emit_leb128_expr(asm_expression *e, int sign);
int leb128_size(valueT value, int sign);
int leb128_write(char *buf, valueT value, int sign);
int leb128_write_big(char *buf, const littlenum *bignum, int count, int sign);
int string_next_char();
char *read_string_operand(int *length);
char *read_c_string_operand(int *length);
void symbol_assign_expression(asm_symbol *s);
void assign_symbol_statement(char *name, int reassign);
void org_move_to(asection *section, asm_expression *e, int fill);
void align_to_power(int power, const char *fill, int fill_length, int max_skip);
void include_dir_add(const char *dir);
void make_file_symbol(const char *name);
void s_text_directive(int);
void s_data_directive(int);
void s_file_directive(int);
void s_align_power_directive(int);
void s_globl_directive(int);
void s_set_directive(int);
void s_space_directive(int);
void s_string_directive(int);
void s_lcomm_directive(int);
void s_mri_section_unsupported(int);
void s_err_directive(int);
void emit_float_list(int kind);
extern const directive_entry generic_directive_table[];
// Shared by the generic table and the reader.
void s_end_directive(int);
void s_if(int);
void s_ifdef_directive(int);
void s_ifc_directive(int);
void s_ifeqs_directive(int);
void s_else_directive(int);
void s_elseif(int);
void s_endif_directive(int);

// Macros.
struct string_buffer {
  char *text;
  int length;
  int power;
  void *element;
};
void strbuf_init(string_buffer *b);
void strbuf_init_pow(string_buffer *b, int power);
void strbuf_release(string_buffer *b);
void strbuf_clear(string_buffer *b);
void strbuf_append_char(string_buffer *b, int c);
void strbuf_append_text(string_buffer *b, const char *text);
void strbuf_append_bytes(string_buffer *b, const char *p, int n);
void strbuf_append_buf(string_buffer *b, const string_buffer *other);
char *strbuf_terminate(string_buffer *b);
int strbuf_skip_blanks(int index, const string_buffer *b);
int strbuf_skip_comma(int index, const string_buffer *b);

void macro_module_init(int alternate, int mri, int strip_at,
                       int (*expression_hook)(const char *, int, string_buffer *, int *));
void macro_set_mri_mode(int on);
bool macro_defined_any();
int macro_invocation_expand(const char *line, string_buffer *expansion, const char **error);
void s_macro_directive(int);
void s_mexit_directive(int);
void s_purgem_directive(int);
void s_rept_directive(int);
void s_irp_directive(int);

// Conditionals.
bool cond_is_skipping();
void cond_check_unterminated(int depth);
void cond_discard_to_depth(int depth);

// Dependency file.
void depend_set_file(const char *name);
const char *depend_get_file();
void depend_note_file(const char *name);
void depend_write_file();

// ---------------------------------------------------------------------------
// Object format (ELF)

// The operations through which the core calls its object format; the
// emulation chooses the record (there is one, for ELF).  Null entries are
// operations the format does not have.
struct object_format_hooks {
  jorb_flavour flavour;
  unsigned char bits;  // 1: leading underscore by default; 2: section symbols in the output
  void (*begin)();
  void (*file_symbol)(const char *name);
  void (*adjust_symbol)(asm_symbol *s, int *drop);
  void (*finish_sections)();
  void (*before_symbols_adjusted)();
  void (*before_fixups_resolved)();
  void (*after_relocs)();
  valueT (*symbol_size_of)(asm_symbol *s);
  void (*symbol_size_set)(asm_symbol *s, valueT size);
  valueT (*symbol_align_of)(asm_symbol *s);
  void (*symbol_align_set)(asm_symbol *s, valueT align);
  int (*symbol_other_of)(asm_symbol *s);
  void (*symbol_other_set)(asm_symbol *s, int other);
  int (*symbol_desc_of)(asm_symbol *s);
  void (*symbol_desc_set)(asm_symbol *s, int desc);
  int (*symbol_type_of)(asm_symbol *s);
  void (*symbol_type_set)(asm_symbol *s, int type);
  void (*copy_symbol_attributes)(asm_symbol *dest, asm_symbol *src);
  void (*note_source_line)();
  void (*process_stab)(asection *section, int what, const char *string, int type, int other, int desc);
  bool (*stabs_use_own_sections)();
  void (*init_stab_section)(asection *section);
  bool (*section_symbol_relocatable)(asection *section);
  void (*insert_directive_tables)();
  void (*keep_ecoff_external)(asm_symbol *s, void *record);
  void (*input_begin)();
  void (*new_symbol)(asm_symbol *s);
};
extern const object_format_hooks elf_format_hooks;
// The format of the run, set with the emulation.
extern const object_format_hooks *object_format;

int elf_symbol_other_of(asm_symbol *s);
void elf_symbol_other_set(asm_symbol *s, int other);
valueT elf_symbol_size_of(asm_symbol *s);
void elf_symbol_size_set(asm_symbol *s, valueT size);
void elf_symbol_align_set(asm_symbol *s, valueT align);
valueT elf_symbol_align_of(asm_symbol *s);
void elf_format_begin();
void elf_make_file_symbol(const char *name);
void elf_new_symbol_hook(asm_symbol *s);
void elf_input_begin_hook();
void elf_copy_symbol_traits(asm_symbol *dest, asm_symbol *src);
bool elf_section_symbol_relocatable(asection *section);
void elf_adjust_symbol(asm_symbol *s, int *drop);
void elf_prune_undefined_symbols();
void elf_finish_sections();
void elf_frob_file_after_relocs();
void elf_insert_directive_tables();
// The ELF .section directive (argument 1: .pushsection).
void elf_s_section(int push);
void elf_stab_section_start(asection *section);
void elf_remember_previous_section();
void elf_switch_section(const char *name, unsigned type, std::uint64_t attributes, int entsize,
                        const char *group_name, int linkonce, int push);
// Section flags an output format applies.
flagword elf_applicable_section_flags();

// ---------------------------------------------------------------------------
// ECOFF debugging output

// An ECOFF debugging directive was seen in the source.
extern int ecoff_debugging_seen;
// .extern NAME [, SIZE]: makes NAME global and remembers the size.
void ecoff_s_extern(int);
// Whether the target asked for ECOFF debugging (.mdebug).
bool ecoff_debugging_on();
void ecoff_insert_directive_table();
void ecoff_input_begin();
void ecoff_new_symbol(asm_symbol *s);
void ecoff_switch_file(const char *name);
void ecoff_note_source_line();
void ecoff_process_stab(asection *section, int what, const char *string, int type, int other, int desc);
void ecoff_adjust_symbol(asm_symbol *s);
// An instruction moved from FRAG at OFFSET to the current location takes
// its line entry along.
void ecoff_move_line_entry(frag_record *frag, valueT offset);
void ecoff_set_gp_prologue_size(int size);
asm_symbol *ecoff_current_proc_symbol();
bool ecoff_no_current_file();
// Lays the collected data out as the ECOFF tables: fills *HEADER (offsets
// into the buffer), returns the buffer (malloc'd) in *BUFFER and its size.
jorb_size_type ecoff_build_tables(HDRR *header, char **buffer, const ecoff_debug_swap *swap);
// The external record kept for a library symbol by ecoff_build_tables.
bool ecoff_external_of(asymbol *sym, EXTR *out);

// ---------------------------------------------------------------------------
// Debugging output

void dwarf2_handle_file_directive(int);
void dwarf2_handle_loc_directive(int);
char *dwarf2_file_directive_name();
void dwarf2_note_insn_line(int size);
void dwarf2_write_sections();
int dwarf2_frag_estimate(frag_record *f);
int dwarf2_frag_relax(frag_record *f);
void dwarf2dbg_convert_frag(frag_record *f);

int check_frame_value(asm_expression *e, int *nbytes);
int frame_advance_estimate(frag_record *f);
int frame_advance_relax(frag_record *f);
void eh_frame_convert_frag(frag_record *f);

void s_stab_directive(int what);
void s_xstabs_directive(int what);
unsigned get_stab_string_offset(const char *string, const char *stabstr_secname);
void stabs_begin_source_file();
void stabs_note_source_line();
void stabs_emit_function_start(const char *funcname, const char *startlabname);
void stabs_emit_function_end(const char *funcname, const char *startlabname);
extern int stabs_generating_line;

// Listings.
void listing_begin_line(const char *text);
void listing_move_to_previous_line();
void listing_note_source_line(int line);
void listing_note_source_file(const char *name);
void listing_note_warning(const char *text);
void listing_note_error(const char *text);
void listing_list(int mode);
void listing_set_file_name(const char *name);
void listing_write_file(const char *name);
void listing_file_ended();
listing_line *listing_current_line();
void s_eject_directive(int);
void s_lflags_directive(int);
void listing_list_directive(int);
void s_psize_directive(int);
void s_nopage_directive(int);
void s_title_directive(int);

// Hash helpers used across modules.
void directive_table_statistics(FILE *stream);

}  // namespace zask
