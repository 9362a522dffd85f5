// Fortran 77: the language record, the builtin types, characters and
// strings in Fortran quotes, the fundamental types, the COMMON block list
// and "info common".
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "brix/arch/arch.h"
#include "brix/catchers.h"
#include "brix/cli/command-table.h"
#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/symtab/symtab.h"

// Describes Fortran to the rest of the debugger through the record f_language_defn, which ties
// together the parser, the printers, the operator table and the type list.
// fortran_register_language must run first: it fills the shared type variables below from the
// current architecture and then adds the record to the language table.
// fortran_create_fundamental_type makes separate types for an object file but uses the shared real
// types as parts of its complex ones. The "info common" command is registered on its own and reads
// common_blocks for the function of the selected frame.
type_node *builtin_type_f_void;
type_node *builtin_type_f_character;
type_node *builtin_type_f_logical_s1;
type_node *builtin_type_f_integer_s2;
type_node *builtin_type_f_logical_s2;
type_node *builtin_type_f_integer;
type_node *builtin_type_f_logical;
type_node *builtin_type_f_real;
type_node *builtin_type_f_real_s8;
type_node *builtin_type_f_real_s16;
type_node *builtin_type_f_complex_s8;
type_node *builtin_type_f_complex_s16;
type_node *builtin_type_f_complex_s32;
type_node *builtin_type_f_string;

namespace {

// Holds the addresses of the variables, not their values, because the types are still null until
// fortran_register_language fills them. The null entry ends the list.
type_node **const f_builtin_types[] = {
    &builtin_type_f_character, &builtin_type_f_logical,     &builtin_type_f_logical_s1,
    &builtin_type_f_logical_s2, &builtin_type_f_integer,    &builtin_type_f_integer_s2,
    &builtin_type_f_real,      &builtin_type_f_real_s8,     &builtin_type_f_real_s16,
    &builtin_type_f_complex_s8, &builtin_type_f_complex_s16, &builtin_type_f_void,
    nullptr,
};

// Matched by opcode as well as text, since + and - each stand for a binary and a prefix operator.
// The entry with a null name ends the table.
const operator_print_entry f_op_print_table[] = {
    {"+", BINOP_ADD, PREC_ADD, 0},
    {"+", UNOP_PLUS, PREC_PREFIX, 0},
    {"-", BINOP_SUB, PREC_ADD, 0},
    {"-", UNOP_NEG, PREC_PREFIX, 0},
    {"*", BINOP_MUL, PREC_MUL, 0},
    {"/", BINOP_DIV, PREC_MUL, 0},
    {"DIV", BINOP_INTDIV, PREC_MUL, 0},
    {"MOD", BINOP_REM, PREC_MUL, 0},
    {"=", BINOP_ASSIGN, PREC_ASSIGN, 1},
    {".OR.", BINOP_LOGICAL_OR, PREC_LOGICAL_OR, 0},
    {".AND.", BINOP_LOGICAL_AND, PREC_LOGICAL_AND, 0},
    {".NOT.", UNOP_LOGICAL_NOT, PREC_PREFIX, 0},
    {".EQ.", BINOP_EQUAL, PREC_EQUAL, 0},
    {".NE.", BINOP_NOTEQUAL, PREC_EQUAL, 0},
    {".LE.", BINOP_LEQ, PREC_ORDER, 0},
    {".GE.", BINOP_GEQ, PREC_ORDER, 0},
    {".GT.", BINOP_GTR, PREC_ORDER, 0},
    {".LT.", BINOP_LESS, PREC_ORDER, 0},
    {"**", UNOP_IND, PREC_PREFIX, 0},
    {"@", BINOP_REPEAT, PREC_REPEAT, 0},
    {nullptr, OP_NULL, PREC_NULL, 0},
};

// The entries are matched to the members of language_definition by position, so their order must
// follow that structure. Parsing and most printing are Fortran's own, while c_value_print and
// eval_subexp_generic are shared routines.
const language_definition f_language_defn = {
    "fortran",
    language_fortran,
    f_builtin_types,
    2,
    2,
    1,
    fortran_expression_parse,
    fortran_parse_error,
    eval_subexp_generic,
    fortran_printchar,
    fortran_printstr,
    fortran_emit_char,
    fortran_create_fundamental_type,
    fortran_print_type,
    fortran_val_print,
    c_value_print,
    nullptr,
    value_this_object,
    lookup_outer_default,
    nullptr,
    {"", "", "", ""},
    {"0%o", "0", "o", ""},
    {"%d", "", "d", ""},
    {"0x%x", "0x", "x", ""},
    f_op_print_table,
    0,
    1,
    &builtin_type_f_character,
    LANGUAGE_MAGIC,
};

// The COMMON blocks: no symbol reader records any yet.
struct common_block {
  std::string name;
  // Name of the function the block belongs to, compared with the name that info_common_command
  // works out for the frame.
  std::string owner;
  std::vector<symbol *> members;
};
std::vector<common_block> common_blocks;

// With no argument, lists the names of the blocks that belong to the selected frame's function;
// with a name, prints that block's members with their values in the frame.
void info_common_command(char *name, int) {
  frame_node *frame = selected_frame_if_live();
  if (frame == nullptr)
    report_error(_("No frame selected"));
  jorb_vma pc = get_frame_pc(frame);
  const char *function = nullptr;
  symbol *sym = function_symbol_for_pc(pc);
  msymbol *msym = msymbol_at_pc(pc);
  if (sym != nullptr) {
    function = symbol_display_name(&sym->ginfo);
    // A linker symbol that starts after the debug symbol's block is the closer match. If the block
    // starts at 0x1000 and the linker symbol lies at 0x1200, the pc is in the latter's function,
    // so its name is used.
    if (msym != nullptr && msym->ginfo.value.address > sym->ginfo.value.block->start)
      function = symbol_display_name(&msym->ginfo);
  } else if (msym != nullptr) {
    function = symbol_display_name(&msym->ginfo);
  }
  if (name == nullptr) {
    print_paged(_("All COMMON blocks visible at this level:\n\n"));
    // With no function known for the pc nothing matches, and just the heading is printed.
    for (const common_block &b : common_blocks)
      if (function != nullptr && b.owner == function)
        print_paged("%s\n", b.name.c_str());
    return;
  }
  const common_block *found = nullptr;
  // The loop does not stop at a match, so of two blocks with the same owner and name the later one
  // is used.
  for (const common_block &b : common_blocks)
    if (function != nullptr && b.owner == function && b.name == name)
      found = &b;
  if (found == nullptr) {
    print_paged(_("Cannot locate the common block %s in function '%s'\n"), name,
                function != nullptr ? function : "");
    return;
  }
  // The unnamed COMMON block is stored under this name and gets a heading of its own.
  if (found->name == "__BLANK")
    print_paged(_("Contents of blank COMMON block:\n"));
  else
    print_paged(_("Contents of F77 COMMON block '%s':\n"), found->name.c_str());
  print_paged("\n");
  for (symbol *member : found->members) {
    print_paged("%s = ", symbol_display_name(&member->ginfo));
    // Values are read in the selected frame, so the same block can be shown from whichever frame
    // the user picked.
    print_value_via_language(symbol_value_in_frame(member, frame), brix_stdout, 0, 2);
    print_paged("\n");
  }
}

}  // namespace

void fortran_emit_char(int c, ui_file_object *stream, int quote) {
  // A plain char may arrive sign-extended: -23 becomes 233. The ranges below rely on a value from
  // 0 to 255.
  c &= 0xff;
  // The last argument says whether the character may be shown as it is: 32 to 126, and from 160 up
  // unless sevenbit_strings is set. Codes 127 to 159 and those below 32 do not qualify.
  emit_char_escaped(c, stream, quote, (c >= 32 && c <= 126) || (c >= 160 && !sevenbit_strings));
}

void fortran_printchar(int c, ui_file_object *stream) { c_printchar(c, stream); }

void fortran_printstr(ui_file_object *stream, const char *bytes, unsigned length, int,
                      int force_ellipses) {
  // An empty string is written out here as two quotes and does not reach print_string_quoted.
  if (length == 0) {
    stream_puts_paged("''", stream);
    return;
  }
  print_string_quoted(stream, bytes, length, 1, force_ellipses, '\'', fortran_printchar);
}

// Makes the type for a numeric id, owned by the given object file. Sizes come from the current
// architecture, so a name such as integer*4 is just a label: its length is that of the target's
// int.
type_node *fortran_create_fundamental_type(objfile *owner, int id) {
  brixarch *a = current_brixarch;
  // Takes the size in bits and stores bytes, which is why the one-byte types pass 8.
  auto basic = [&](int code, int bits, unsigned flags, const char *name) {
    return type_create_basic(code, bits / 8, flags, name, owner);
  };
  int short_bits = brixarch_short_bit(a), int_bits = brixarch_int_bit(a);
  int long_bits = brixarch_long_bit(a), long_long_bits = brixarch_long_long_bit(a);
  int float_bits = brixarch_float_bit(a), double_bits = brixarch_double_bit(a);
  int long_double_bits = brixarch_long_double_bit(a);
  // A complex value is two reals side by side: with a 32-bit float, 2 * 32 bits make 8 bytes, as
  // in complex*8. The part type is the shared builtin, so fortran_register_language has to run
  // before this is used.
  auto complex_of = [&](int bits, const char *name, type_node *part) {
    type_node *t = basic(TYPE_CODE_COMPLEX, 2 * bits, 0, name);
    t->core->target_type = part;
    return t;
  };
  switch (id) {
    case 0: return basic(TYPE_CODE_VOID, 8, 0, "VOID");
    case 1: return basic(TYPE_CODE_BOOL, 8, TYPE_FLAG_UNSIGNED, "boolean");
    case 2: return basic(TYPE_CODE_INT, 8, 0, "character");
    case 3: return basic(TYPE_CODE_INT, 8, 0, "integer*1");
    case 4: return basic(TYPE_CODE_BOOL, 8, TYPE_FLAG_UNSIGNED, "logical*1");
    case 5: return basic(TYPE_CODE_INT, short_bits, 0, "integer*2");
    case 6: return basic(TYPE_CODE_INT, short_bits, 0, "short");
    case 7: return basic(TYPE_CODE_BOOL, short_bits, TYPE_FLAG_UNSIGNED, "logical*2");
    case 8: return basic(TYPE_CODE_INT, int_bits, 0, "integer*4");
    case 9: return basic(TYPE_CODE_INT, int_bits, 0, "integer");
    case 10: return basic(TYPE_CODE_BOOL, int_bits, TYPE_FLAG_UNSIGNED, "logical*4");
    // Ids 11 and 12 both give the signed long type.
    case 11:
    case 12: return basic(TYPE_CODE_INT, long_bits, 0, "long");
    case 13: return basic(TYPE_CODE_INT, long_bits, TYPE_FLAG_UNSIGNED, "unsigned long");
    case 14: return basic(TYPE_CODE_INT, long_long_bits, 0, "long long");
    case 15: return basic(TYPE_CODE_INT, long_long_bits, 0, "signed long long");
    case 16: return basic(TYPE_CODE_INT, long_long_bits, TYPE_FLAG_UNSIGNED, "unsigned long long");
    case 17: return basic(TYPE_CODE_FLT, float_bits, 0, "real");
    case 18: return basic(TYPE_CODE_FLT, double_bits, 0, "real*8");
    case 19: return basic(TYPE_CODE_FLT, long_double_bits, 0, "real*16");
    case 20: return complex_of(float_bits, "complex*8", builtin_type_f_real);
    case 21: return complex_of(double_bits, "complex*16", builtin_type_f_real_s8);
    case 22: return complex_of(long_double_bits, "complex*32", builtin_type_f_real_s16);
    case 23: return basic(TYPE_CODE_STRING, 8, 0, "string");
    case 24: return basic(TYPE_CODE_INT, int_bits, 0, "fixed decimal");
    case 25: return basic(TYPE_CODE_FLT, double_bits, 0, "floating decimal");
    default:
      report_warning(_("internal error: no F77 fundamental type %d"), id);
      return basic(TYPE_CODE_INT, int_bits, 0, "<?type?>");
  }
}

// Creates the shared types with no owning object file. The sizes are those of the architecture
// that is current at this moment.
void fortran_register_language() {
  brixarch *a = current_brixarch;
  int short_bytes = brixarch_short_bit(a) / 8, int_bytes = brixarch_int_bit(a) / 8;
  auto make = [](int code, int length, unsigned flags, const char *name) {
    return type_create_basic(code, length, flags, name, nullptr);
  };
  builtin_type_f_void = make(TYPE_CODE_VOID, 1, 0, "VOID");
  builtin_type_f_character = make(TYPE_CODE_INT, 1, 0, "character");
  builtin_type_f_logical_s1 = make(TYPE_CODE_BOOL, 1, TYPE_FLAG_UNSIGNED, "logical*1");
  builtin_type_f_integer_s2 = make(TYPE_CODE_INT, short_bytes, 0, "integer*2");
  builtin_type_f_logical_s2 = make(TYPE_CODE_BOOL, short_bytes, TYPE_FLAG_UNSIGNED, "logical*2");
  builtin_type_f_integer = make(TYPE_CODE_INT, int_bytes, 0, "integer");
  builtin_type_f_logical = make(TYPE_CODE_BOOL, int_bytes, TYPE_FLAG_UNSIGNED, "logical*4");
  builtin_type_f_real = make(TYPE_CODE_FLT, brixarch_float_bit(a) / 8, 0, "real");
  builtin_type_f_real_s8 = make(TYPE_CODE_FLT, brixarch_double_bit(a) / 8, 0, "real*8");
  builtin_type_f_real_s16 = make(TYPE_CODE_FLT, brixarch_long_double_bit(a) / 8, 0, "real*16");
  // The real types must exist by now, since each complex type takes its length and its part type
  // from one: a 4-byte real gives 2 * 4 = 8.
  builtin_type_f_complex_s8 = make(TYPE_CODE_COMPLEX, 2 * builtin_type_f_real->length, 0, "complex*8");
  builtin_type_f_complex_s8->core->target_type = builtin_type_f_real;
  builtin_type_f_complex_s16 =
      make(TYPE_CODE_COMPLEX, 2 * builtin_type_f_real_s8->length, 0, "complex*16");
  builtin_type_f_complex_s16->core->target_type = builtin_type_f_real_s8;
  builtin_type_f_complex_s32 =
      make(TYPE_CODE_COMPLEX, 2 * builtin_type_f_real_s16->length, 0, "complex*32");
  builtin_type_f_complex_s32->core->target_type = builtin_type_f_real_s16;
  builtin_type_f_string = make(TYPE_CODE_STRING, 1, 0, "character string");
  // Added last, when the type variables that the record points to have been filled.
  language_table_add(&f_language_defn);
}

void fortran_register_common_command() {
  // Static, so the text outlives this call and the command table may keep the pointer.
  static const char doc[] = "Print out the values contained in a Fortran COMMON block.";
  register_info_command("common", info_common_command, doc);
  // With xdb_compat_enabled the same function is also reachable as the top-level command lc.
  if (xdb_compat_enabled)
    register_top_command("lc", class_status, info_common_command, doc);
}
