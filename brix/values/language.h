// Source languages as the rest of the debugger sees them: one constant
// record per language with its parser, evaluator, printers, number formats
// and operator table; the table the languages register in; the language in
// force and how it is chosen; the check and case settings.
#pragma once

#include <cstdint>

#include "jorb/jorb.h"

struct type_node;
struct value_record;
struct objfile;
struct symbol;
struct block;
struct symtab;
struct expr_record;
struct ui_file_object;

// A printf-style number format and its pieces.
struct language_number_format {
  const char *full_format;  // e.g. "0x%lx"
  const char *prefix;       // "0x"
  const char *conversion;   // "x"
  const char *suffix;       // ""
};

// One operator as the expression printer writes it.
struct operator_print_entry {
  const char *op_text;
  int op_code;
  int op_level;
  int op_binds_right;
};

// Precedence numbers of the operator tables; larger binds tighter.
enum : int {
  PREC_NULL = 0,
  PREC_COMMA = 1,
  PREC_ABOVE_COMMA = 2,
  PREC_ASSIGN = 3,
  PREC_LOGICAL_OR = 4,
  PREC_LOGICAL_AND = 5,
  PREC_BITWISE_IOR = 6,
  PREC_BITWISE_AND = 7,
  PREC_BITWISE_XOR = 8,
  PREC_EQUAL = 9,
  PREC_ORDER = 10,
  PREC_SHIFT = 11,
  PREC_ADD = 12,
  PREC_MUL = 13,
  PREC_REPEAT = 14,
  PREC_HYPER = 15,
  PREC_PREFIX = 16,
  PREC_SUFFIX = 17,
  PREC_BUILTIN_FUNCTION = 18,
};

inline constexpr int LANGUAGE_MAGIC = 910823;

struct language_definition {
  const char *name;
  int lang_number;
  type_node **const *named_basic_types;
  int default_range_checking;  // 0 off, 1 warn, 2 on
  int default_type_checking;
  int default_name_case;  // 0 case-sensitive, 1 not
  int (*parse)();
  void (*parse_error)(const char *message);  // does not return
  value_record *(*evaluate)(type_node *expected, expr_record *expression, int *position,
                            int mode);
  void (*printchar)(int c, ui_file_object *stream);
  void (*printstr)(ui_file_object *stream, const char *bytes, unsigned length, int width,
                   int force_ellipses);
  void (*emit_char)(int c, ui_file_object *stream, int quote);
  type_node *(*fundamental_type)(objfile *owner, int id);
  void (*print_type)(type_node *type, const char *name, ui_file_object *stream, int show,
                     int level);
  int (*val_print)(type_node *type, const char *bytes, int embedded_offset, jorb_vma address,
                   ui_file_object *stream, int format, int deref_ref, int recurse, int pretty);
  int (*value_print)(value_record *value, ui_file_object *stream, int format, int pretty);
  jorb_vma (*trampoline_target)(jorb_vma pc);
  value_record *(*this_value)(int complain);
  symbol *(*outer_scope_lookup)(const char *name, const char *linkage_name, const block *b,
                                int domain, symtab **table);
  char *(*demangler)(const char *mangled, int options);
  language_number_format binary_format;
  language_number_format octal_format;
  language_number_format decimal_format;
  language_number_format hex_format;
  const operator_print_entry *operator_table;
  unsigned char arrays_decay_to_pointers;
  unsigned char string_index_base;
  type_node **string_element_type;
  int magic;
};

// The language in force, the one last announced to the user, and whether
// the choice follows the selected frame (0) or was made by hand (1).
extern const language_definition *current_language;
extern const language_definition *announced_language;
enum : int { LANGUAGE_CHOICE_AUTO = 0, LANGUAGE_CHOICE_MANUAL = 1 };
extern int language_choice;
// The check settings in force: 0 off, 1 warn, 2 on; case 0 on, 1 off.
extern int range_checking;
extern int type_checking;
extern int name_case;

void language_table_add(const language_definition *record);
int language_select(int number);
const language_definition *language_by_id(int number);
int language_id_by_name(const char *name);
const char *language_name_of(int number);
void language_show_status(int quiet);
jorb_vma language_skip_trampoline_any(jorb_vma pc);
char *language_demangle_name(const language_definition *language, const char *mangled,
                             int options);
type_node *current_language_truth_type();
int value_is_true(value_record *value);
void range_check_violation(const char *format, ...) __attribute__((format(printf, 1, 2)));
const char *hex_format_with_modifiers(const char *modifiers);
const char *octal_format_with_modifiers(const char *modifiers);
const char *decimal_format_with_modifiers(const char *modifiers);
const char *local_hex_string_plain(std::uint64_t number);
const char *local_hex_string_custom(std::uint64_t number, const char *modifiers);
// The language of the selected frame, 0 when unknown; frame selection
// supplies it.
int selected_frame_language();

// The generic evaluator and the defaults of the built-in pseudo-languages,
// which other records reuse.
[[noreturn]] void unknown_language_parse_error(const char *message);

void language_module_init();
