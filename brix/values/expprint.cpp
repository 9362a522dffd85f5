// Printing an expression back in source form with the fewest parentheses
// its precedences allow, the opcode names, and the two maintenance dumps.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "brix/catchers.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/infrun/infrun.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

namespace {

// Number of blanks dump_group puts before an opcode's name, zero at the start.
// expression_dump_subexp adds two for each level it opens and takes them back before it returns,
// so successive top-level groups start at the same column.
int dump_indent;

// Indexed by opcode number, so the order has to follow the numeric values of the opcodes; adding
// or dropping an entry shifts the names after it. The numbered null entries keep the places of
// opcodes that have no name here, and op_name_of prints those by number.
const char *const opcode_names[] = {
    "OP_NULL", "BINOP_ADD", "BINOP_SUB", "BINOP_MUL", "BINOP_DIV", "BINOP_REM", "BINOP_MOD",
    "BINOP_LSH", "BINOP_RSH", "BINOP_LOGICAL_AND", "BINOP_LOGICAL_OR", "BINOP_BITWISE_AND",
    "BINOP_BITWISE_IOR", "BINOP_BITWISE_XOR", "BINOP_EQUAL", "BINOP_NOTEQUAL", "BINOP_LESS",
    "BINOP_GTR", "BINOP_LEQ", "BINOP_GEQ", "BINOP_REPEAT", "BINOP_ASSIGN", "BINOP_COMMA",
    "BINOP_SUBSCRIPT", "BINOP_EXP", "BINOP_MIN", "BINOP_MAX", "STRUCTOP_MEMBER", "STRUCTOP_MPTR",
    "BINOP_INTDIV", "BINOP_ASSIGN_MODIFY", "BINOP_VAL", "BINOP_INCL", "BINOP_EXCL", "BINOP_CONCAT",
    nullptr /* 35 */, "BINOP_RANGE", "BINOP_END", "TERNOP_COND", "TERNOP_SLICE",
    "TERNOP_SLICE_COUNT", "MULTI_SUBSCRIPT", "OP_LONG", "OP_DOUBLE", "OP_VAR_VALUE", "OP_LAST",
    "OP_REGISTER", "OP_INTERNALVAR", "OP_FUNCALL", nullptr /* 49 */, nullptr /* 50 */,
    nullptr /* 51 */, "OP_STRING", "OP_BITSTRING", "OP_ARRAY", "UNOP_CAST", "UNOP_MEMVAL",
    "UNOP_NEG", "UNOP_LOGICAL_NOT", "UNOP_COMPLEMENT", "UNOP_IND", "UNOP_ADDR",
    "UNOP_PREINCREMENT", "UNOP_POSTINCREMENT", "UNOP_PREDECREMENT", "UNOP_POSTDECREMENT",
    "UNOP_SIZEOF", "UNOP_PLUS", "UNOP_CAP", "UNOP_CHR", "UNOP_ORD", "UNOP_ABS", "UNOP_FLOAT",
    "UNOP_HIGH", "UNOP_MAX", "UNOP_MIN", "UNOP_ODD", "UNOP_TRUNC", "UNOP_LOWER", "UNOP_UPPER",
    "UNOP_LENGTH", nullptr /* 81 */, nullptr /* 82 */, nullptr /* 83 */, "OP_BOOL",
    "OP_M2_STRING", "STRUCTOP_STRUCT", "STRUCTOP_PTR", "OP_THIS", "OP_OBJC_SELF",
    nullptr /* 90 */, "OP_SCOPE", "OP_LABELED", "OP_TYPE", nullptr /* 94 */, nullptr /* 95 */,
    nullptr /* 96 */,
};

// Linear search giving the first entry for OPCODE. The table ends at an entry whose op_code is
// OP_NULL, so a search for OP_NULL itself yields null. Callers have to handle null: the printers
// report an invalid expression, leading_char answers 0 and op_text_of passes the null on.
const operator_print_entry *find_operator(const operator_print_entry *table, int opcode) {
  if (table == nullptr)
    return nullptr;
  for (const operator_print_entry *entry = table; entry->op_code != OP_NULL; entry++)
    if (entry->op_code == opcode)
      return entry;
  return nullptr;
}

// Elements filled by LENGTH characters and one terminating byte, sixteen to an element, rounded
// up. Length 0 gives 1, 15 gives 31 / 16 = 1 and 16 gives 32 / 16 = 2. The opcodes and lengths
// around the text are not counted, so callers add those themselves.
int string_elements(int length) { return (length + 16) / 16; }

// POSITION is the element just before the text, the one that holds its length. The copy goes by
// that length and not by a zero byte, so size() is the figure string_elements needs to step over
// the text.
std::string string_at(expr_record *e, int position) {
  int length;
  const char *text = expr_string_at(e, position, &length);
  return std::string(text, std::size_t(length));
}

// FLOATING decides which member of VALUE is read and has to agree with the opcode: true for
// OP_DOUBLE, false for OP_LONG. The value is formatted by the current language, while operator
// texts come from the expression's own language.
void print_value_of(type_node *type, expr_element value, bool floating, ui_file_object *stream) {
  value_record *v = floating ? value_from_double(type, value.floating)
                             : value_from_integer(type, value.integer);
  current_language->value_print(v, stream, 0, 0);
}

// The first character print_subexp writes for the subexpression at POS
// under PRECEDENCE, 0 when it is none that could join a prefix operator.
// It walks the operands that are printed first, so what it looks at is
// never looked at again for another prefix operator.
int leading_char(expr_record *e, int pos, int precedence) {
  for (;;) {
    // A truncated expression gives 0 here and no error; the print_subexp call that follows meets
    // the same end and reports it.
    if (pos < 0 || pos >= e->element_count)
      return 0;
    int op = e->elements[pos].opcode;
    // Each case has to mirror its counterpart in print_subexp: the same first text, the same
    // elements skipped and the same precedence for the first operand. If the two drift apart, a
    // needed blank is lost or a needless one is printed.
    switch (op) {
      case OP_LONG:
      case OP_DOUBLE: {
        // A literal may print with a sign.
        ui_file_object *memory = open_memory_stream();
        // The literal is really formatted, because its first character depends on the language's
        // printer. A value of -5 gives '-', which is how a negation of it comes out as "- -5".
        print_value_of(e->elements[pos + 1].type, e->elements[pos + 2], op == OP_DOUBLE, memory);
        std::string text = stream_contents(memory);
        stream_delete(memory);
        return text.empty() ? 0 : static_cast<unsigned char>(text[0]);
      }
      case OP_VAR_VALUE: {
        // A symbol whose block belongs to a function prints as function::name, so the function's
        // name comes first.
        const block *b = e->elements[pos + 1].blk;
        const symbol *named =
            b != nullptr && b->function != nullptr ? b->function : e->elements[pos + 2].sym;
        return static_cast<unsigned char>(symbol_display_name(&named->ginfo)[0]);
      }
      case OP_SCOPE: {
        // An unnamed type prints as nothing, which leaves the "::" in front.
        const char *type_name = type_name_of(type_resolve_typedef(e->elements[pos + 1].type));
        return type_name != nullptr && type_name[0] != '\0' ? static_cast<unsigned char>(type_name[0])
                                                            : ':';
      }
      case OP_LAST:
      case OP_REGISTER:
      case OP_INTERNALVAR:
        return '$';
      case OP_BOOL:
        return e->elements[pos + 1].integer ? 'T' : 'F';
      case OP_BITSTRING:
        return 'B';
      case BINOP_VAL:
        return 'V';
      case OP_THIS:
        return 't';
      case OP_OBJC_SELF:
        return 's';
      case OP_LABELED:
      case OP_BARE_NAME:
      case OP_RAW_TEXT: {
        int length;
        const char *text = expr_string_at(e, pos + 1, &length);
        return length > 0 ? static_cast<unsigned char>(text[0]) : 0;
      }
      case OP_FUNCALL:
      case MULTI_SUBSCRIPT:
        // The opcode, the count and the opcode again come before the
        // function or array.
        pos += 3;
        precedence = PREC_SUFFIX;
        continue;
      case STRUCTOP_STRUCT:
      case STRUCTOP_PTR: {
        int length;
        expr_string_at(e, pos + 1, &length);
        // Four elements besides the text: opcode, length, length again and opcode again. A
        // five-character member name gives 4 + 1 = 5, which lands on the structure operand.
        pos += 4 + string_elements(length);
        precedence = PREC_SUFFIX;
        continue;
      }
      case TERNOP_COND:
        // The same test print_subexp uses to decide on parentheses for a conditional.
        if (precedence > PREC_COMMA)
          return '(';
        pos++;
        precedence = PREC_HYPER;
        continue;
      case BINOP_ASSIGN_MODIFY:
        if (PREC_ASSIGN < precedence)
          return '(';
        pos += 3;
        precedence = PREC_ASSIGN + 1;
        continue;
      case BINOP_SUBSCRIPT:
      case TERNOP_SLICE:
      case TERNOP_SLICE_COUNT:
      case UNOP_POSTINCREMENT:
      case UNOP_POSTDECREMENT:
        pos++;
        precedence = PREC_SUFFIX;
        continue;
      case UNOP_CAST:
      case UNOP_MEMVAL:
        return precedence > PREC_PREFIX ? '(' : op == UNOP_CAST ? '(' : '{';
      // Zero makes joins_operand answer false, so no blank is put between a prefix operator and
      // these.
      case OP_STRING:
      case OP_ARRAY:
      case OP_MESSAGE_SEND:
      case OP_OBJECT_STRING:
      case BINOP_INCL:
      case BINOP_EXCL:
        return 0;
      default:
        break;
    }
    const operator_print_entry *entry = find_operator(e->language->operator_table, op);
    if (entry == nullptr)
      return 0;
    // An operator weaker than its surroundings is printed in parentheses, whatever its first
    // operand is.
    if (entry->op_level < precedence)
      return '(';
    if (op > OP_NULL && op <= BINOP_END) {
      // The left operand comes first in a binary operation. It must bind one level tighter when
      // the operator groups to the right, just as when it is printed.
      precedence = entry->op_level + entry->op_binds_right;
    } else if (!entry->op_binds_right) {
      // A prefix operator writes its own text first, so the walk ends here and does not reach its
      // operand.
      return static_cast<unsigned char>(entry->op_text[0]);
    } else {
      precedence = PREC_SUFFIX;
    }
    pos++;
  }
}

// '$' counts as part of a word because registers, history values and convenience variables are
// printed with one. C has to be in the range of unsigned char, as isalnum requires, hence the
// casts where it is called.
bool word_char(int c) { return std::isalnum(c) || c == '_' || c == '$'; }

// Whether the prefix operator TEXT, followed at once by NEXT, would read as
// another token of the language: "-" and "-" as "--", "&" and "&" as "&&",
// a word operator and a name as one name.
bool joins_operand(const operator_print_entry *table, const char *text, int next) {
  std::size_t n = std::strlen(text);
  // An empty TEXT would make text[n - 1] below read before the string. A NEXT of 0 means nothing
  // can join, and would otherwise match the terminating zero of the entry equal to TEXT.
  if (n == 0 || next == 0)
    return false;
  if (word_char(static_cast<unsigned char>(text[n - 1])) && word_char(next))
    return true;
  // op_text[n] is read after the first n characters have matched, so the index reaches the
  // terminating zero at the furthest. With "-" and a next of '-', the entry "--" matches over one
  // character and then at op_text[1]. TABLE must not be null here; print_subexp has already found
  // an entry in it.
  for (const operator_print_entry *entry = table; entry->op_code != OP_NULL; entry++)
    if (std::strncmp(entry->op_text, text, n) == 0 && entry->op_text[n] == next)
      return true;
  return false;
}

}  // namespace

// Prints the tree rooted at element 0 and ignores what may follow it. PREC_NULL as the starting
// precedence asks for no parentheses around the outermost operator. An invalid expression raises
// an error, by which time part of the text may already be on the stream.
void expression_print(expr_record *expression, ui_file_object *stream) {
  int position = 0;
  print_subexp(expression, &position, stream, PREC_NULL);
}

namespace {

// A left-nested run of binary operators (a long sum) printed in a loop:
// each operator's opening parenthesis on the way in to the innermost left
// operand, then each one's text, right operand and closing parenthesis.
void print_binary_run(expr_record *e, int *pos, ui_file_object *stream, int precedence) {
  // What the way out needs to know about each operator met on the way in: its table entry, and
  // whether a parenthesis was opened that still has to be closed.
  struct link {
    const operator_print_entry *entry;
    bool open;
  };
  // This list stands in for the call stack: a sum with thousands of terms costs one entry per
  // operator and no recursion down its left side. Right operands still recurse through
  // print_subexp.
  std::vector<link> links;
  // For a - b - c the elements are SUB SUB a b c. The loop stores the outer operator and then the
  // inner one, and leaves *pos on a.
  do {
    const operator_print_entry *entry =
        find_operator(e->language->operator_table, e->elements[*pos].opcode);
    if (entry == nullptr)
      report_error(_("Invalid expression"));
    bool open = entry->op_level < precedence;
    if (open)
      stream_puts_paged("(", stream);
    links.push_back({entry, open});
    // The next operator in the run is this one's left operand and is judged by this precedence. If
    // (a + b) * c is one run, the multiplication opens nothing, but the weaker addition after it
    // gets the parenthesis.
    precedence = entry->op_level + entry->op_binds_right;
    (*pos)++;
  } while (*pos < e->element_count && expr_op_chains_left(e->elements[*pos].opcode));
  // *pos is now on the innermost left operand. Its opcode does not continue the run, so this call
  // does not come straight back here.
  print_subexp(e, pos, stream, precedence);
  // Last stored, first finished: the innermost operator's right operand comes next in the
  // elements. Any other order would pair operators with the wrong operands.
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    const operator_print_entry *entry = it->entry;
    if (entry->op_text[0] == ',')
      stream_print_paged(stream, "%s ", entry->op_text);
    else
      stream_print_paged(stream, " %s ", entry->op_text);
    mark_wrap_point("");
    // The side on which the operator does not group must bind one level tighter. With a
    // left-grouping minus, a - (b - c) keeps its parentheses and (a - b) - c loses them.
    print_subexp(e, pos, stream, entry->op_level + (1 - entry->op_binds_right));
    if (it->open)
      stream_puts_paged(")", stream);
  }
}

}  // namespace

// On entry *pos is on the opcode of a subexpression; on a normal return it is just past that
// subexpression's last element, which is what lets operands be printed by consecutive calls.
// PRECEDENCE is the lowest level that may appear here without parentheses.
void print_subexp(expr_record *e, int *pos, ui_file_object *stream, int precedence) {
  if (*pos < 0 || *pos >= e->element_count)
    report_error(_("Invalid expression"));
  // pc stays on the opcode so that the fixed operands can be read at pc + 1 and pc + 2 after *pos
  // has moved on. The fixed part closes with the opcode again, and each step over it has to count
  // that element too.
  int pc = *pos;
  int op = e->elements[pc].opcode;
  // Tested before *pos moves, since print_binary_run expects it to be on the first operator.
  if (expr_op_chains_left(op)) {
    print_binary_run(e, pos, stream, precedence);
    return;
  }
  (*pos)++;
  switch (op) {
    case OP_SCOPE: {
      type_node *type = e->elements[pc + 1].type;
      std::string name = string_at(e, pc + 2);
      *pos += 4 + string_elements(int(name.size()));
      const char *type_name = type_name_of(type_resolve_typedef(type));
      stream_puts_paged(type_name != nullptr ? type_name : "", stream);
      stream_puts_paged("::", stream);
      stream_puts_paged(name.c_str(), stream);
      return;
    }
    case OP_LONG:
    case OP_DOUBLE:
      *pos += 3;
      print_value_of(e->elements[pc + 1].type, e->elements[pc + 2], op == OP_DOUBLE, stream);
      return;
    case OP_VAR_VALUE: {
      *pos += 3;
      const block *b = e->elements[pc + 1].blk;
      if (b != nullptr && b->function != nullptr) {
        stream_puts_paged(symbol_display_name(&b->function->ginfo), stream);
        stream_puts_paged("::", stream);
      }
      stream_puts_paged(symbol_display_name(&e->elements[pc + 2].sym->ginfo), stream);
      return;
    }
    case OP_LAST:
      *pos += 2;
      stream_print_paged(stream, "$%d", int(e->elements[pc + 1].integer));
      return;
    case OP_REGISTER: {
      *pos += 2;
      // A register without a name prints as a bare "$".
      const char *name = brixarch_register_name(current_brixarch, int(e->elements[pc + 1].integer));
      stream_print_paged(stream, "$%s", name != nullptr ? name : "");
      return;
    }
    case OP_BOOL:
      *pos += 2;
      stream_puts_paged(e->elements[pc + 1].integer ? "TRUE" : "FALSE", stream);
      return;
    case OP_INTERNALVAR:
      *pos += 2;
      stream_print_paged(stream, "$%s", convenience_var_name(e->elements[pc + 1].var));
      return;
    case OP_FUNCALL: {
      // The count covers the arguments alone; the function itself is one more subexpression,
      // stored before them.
      int count = int(e->elements[pc + 1].integer);
      *pos += 2;
      print_subexp(e, pos, stream, PREC_SUFFIX);
      stream_puts_paged(" (", stream);
      mark_wrap_point("");
      for (int i = 0; i < count; i++) {
        if (i > 0)
          stream_puts_paged(", ", stream);
        // An argument that is itself a comma expression gets parentheses at this level, so f ((a,
        // b), c) does not turn into a call with three arguments.
        print_subexp(e, pos, stream, PREC_ABOVE_COMMA);
      }
      stream_puts_paged(")", stream);
      return;
    }
    case OP_STRING: {
      std::string text = string_at(e, pc + 1);
      *pos += 3 + string_elements(int(text.size()));
      current_language->printstr(stream, text.data(), unsigned(text.size()), 1, 0);
      return;
    }
    case OP_BITSTRING: {
      // The bits are not shown, but *pos must still pass them. Twenty bits take 3 bytes and so 1
      // element; unlike string_elements, the sum has no room for a terminating byte.
      int bits = int(e->elements[pc + 1].integer);
      *pos += 3 + ((bits + 7) / 8 + 15) / 16;
      stream_puts_paged("B'<unimplemented>'", stream);
      return;
    }
    case OP_ARRAY: {
      int low = int(e->elements[pc + 1].integer);
      int high = int(e->elements[pc + 2].integer);
      *pos += 3;
      int count = high - low + 1;
      // In C, an array made up entirely of char literals is printed as a string. Requiring count >
      // 0 also keeps pop_back below away from an empty string.
      bool chars = e->language->lang_number == language_c && count > 0;
      int scan = *pos;
      for (int i = 0; chars && i < count; i++) {
        if (e->elements[scan].opcode != OP_LONG || e->elements[scan + 1].type != builtin_type_char)
          chars = false;
        // A literal takes four elements: opcode, type, value and opcode again.
        scan += 4;
      }
      if (chars) {
        std::string text;
        for (int i = 0; i < count; i++) {
          text += char(e->elements[*pos + 2].integer);
          *pos += 4;
        }
        // The last element is left out of the text, as the place of a C string's terminator:
        // bounds 0 to 2 holding 'a', 'b' and 0 pass "ab" to the printer.
        text.pop_back();
        current_language->printstr(stream, text.data(), unsigned(text.size()), 1, 0);
        return;
      }
      stream_puts_paged(" {", stream);
      for (int i = 0; i < count; i++) {
        if (i > 0)
          stream_puts_paged(", ", stream);
        print_subexp(e, pos, stream, PREC_ABOVE_COMMA);
      }
      stream_puts_paged("}", stream);
      return;
    }
    case OP_LABELED: {
      std::string label = string_at(e, pc + 1);
      *pos += 3 + string_elements(int(label.size()));
      stream_puts_paged(label.c_str(), stream);
      stream_puts_paged(": ", stream);
      print_subexp(e, pos, stream, PREC_SUFFIX);
      return;
    }
    case TERNOP_COND: {
      bool open = precedence > PREC_COMMA;
      if (open)
        stream_puts_paged("(", stream);
      print_subexp(e, pos, stream, PREC_HYPER);
      stream_puts_paged(" ? ", stream);
      print_subexp(e, pos, stream, PREC_HYPER);
      stream_puts_paged(" : ", stream);
      print_subexp(e, pos, stream, PREC_HYPER);
      if (open)
        stream_puts_paged(")", stream);
      return;
    }
    case TERNOP_SLICE:
    case TERNOP_SLICE_COUNT:
      print_subexp(e, pos, stream, PREC_SUFFIX);
      stream_puts_paged("(", stream);
      print_subexp(e, pos, stream, PREC_ABOVE_COMMA);
      stream_puts_paged(op == TERNOP_SLICE ? " : " : " UP ", stream);
      print_subexp(e, pos, stream, PREC_ABOVE_COMMA);
      stream_puts_paged(")", stream);
      return;
    case STRUCTOP_STRUCT:
    case STRUCTOP_PTR: {
      std::string name = string_at(e, pc + 1);
      *pos += 3 + string_elements(int(name.size()));
      print_subexp(e, pos, stream, PREC_SUFFIX);
      stream_puts_paged(op == STRUCTOP_STRUCT ? "." : "->", stream);
      stream_puts_paged(name.c_str(), stream);
      return;
    }
    case BINOP_SUBSCRIPT:
      print_subexp(e, pos, stream, PREC_SUFFIX);
      stream_puts_paged("[", stream);
      print_subexp(e, pos, stream, PREC_ABOVE_COMMA);
      stream_puts_paged("]", stream);
      return;
    case MULTI_SUBSCRIPT: {
      int count = int(e->elements[pc + 1].integer);
      *pos += 2;
      print_subexp(e, pos, stream, PREC_SUFFIX);
      stream_puts_paged(" [", stream);
      for (int i = 0; i < count; i++) {
        if (i > 0)
          stream_puts_paged(", ", stream);
        print_subexp(e, pos, stream, PREC_ABOVE_COMMA);
      }
      stream_puts_paged("]", stream);
      return;
    }
    case UNOP_POSTINCREMENT:
    case UNOP_POSTDECREMENT:
      print_subexp(e, pos, stream, PREC_SUFFIX);
      stream_puts_paged(op == UNOP_POSTINCREMENT ? "++" : "--", stream);
      return;
    case UNOP_CAST: {
      type_node *type = e->elements[pc + 1].type;
      *pos += 2;
      bool open = precedence > PREC_PREFIX;
      if (open)
        stream_puts_paged("(", stream);
      stream_puts_paged("(", stream);
      type_print_via_language(type, "", stream, 0);
      stream_puts_paged(") ", stream);
      print_subexp(e, pos, stream, PREC_PREFIX);
      if (open)
        stream_puts_paged(")", stream);
      return;
    }
    case UNOP_MEMVAL: {
      type_node *type = e->elements[pc + 1].type;
      *pos += 2;
      bool open = precedence > PREC_PREFIX;
      if (open)
        stream_puts_paged("(", stream);
      // Memory of function type at a literal address is shown as the function value found there
      // instead of as {type} address. The literal is then consumed by hand, its value read two
      // elements in and all four elements skipped.
      if (type_code_of(type_resolve_typedef(type)) == TYPE_CODE_FUNC &&
          e->elements[*pos].opcode == OP_LONG) {
        jorb_vma address = jorb_vma(e->elements[*pos + 2].integer);
        *pos += 4;
        value_record *v = value_lazy_at(type, address, nullptr);
        current_language->value_print(v, stream, 0, 0);
      } else {
        stream_puts_paged("{", stream);
        type_print_via_language(type, "", stream, 0);
        stream_puts_paged("} ", stream);
        print_subexp(e, pos, stream, PREC_PREFIX);
      }
      if (open)
        stream_puts_paged(")", stream);
      return;
    }
    case BINOP_VAL: {
      type_node *type = e->elements[pc + 1].type;
      *pos += 2;
      stream_puts_paged("VAL(", stream);
      type_print_via_language(type, "", stream, 0);
      stream_puts_paged(",", stream);
      print_subexp(e, pos, stream, PREC_PREFIX);
      stream_puts_paged(")", stream);
      return;
    }
    case BINOP_INCL:
    case BINOP_EXCL:
      // This relies on report_error not returning; otherwise control would run on into the OP_THIS
      // case.
      report_error(_("print_subexp:  Not implemented."));
    case OP_THIS:
      (*pos)++;
      stream_puts_paged("this", stream);
      return;
    case OP_OBJC_SELF:
      (*pos)++;
      stream_puts_paged("self", stream);
      return;
    case OP_BARE_NAME:
    case OP_RAW_TEXT: {
      std::string text = string_at(e, pc + 1);
      *pos += 3 + string_elements(int(text.size()));
      stream_puts_paged(text.c_str(), stream);
      return;
    }
    case OP_MESSAGE_SEND: {
      jorb_vma selector = jorb_vma(e->elements[pc + 1].integer);
      int count = int(e->elements[pc + 2].integer);
      *pos += 3;
      stream_puts_paged("[", stream);
      print_subexp(e, pos, stream, PREC_SUFFIX);
      char *raw = nullptr;
      int error = 0;
      target_memory_read_string(selector, &raw, 1024, &error);
      // The name is copied and the buffer freed before the error is examined, because report_error
      // leaves the function and the buffer would be lost.
      std::string name = raw != nullptr ? raw : "";
      std::free(raw);
      if (error != 0)
        report_error(_("bad selector"));
      if (count == 0) {
        stream_print_paged(stream, " %s", name.c_str());
      } else {
        // Splits the selector at its colons and puts one argument after each piece. "put:at:" with
        // two arguments gives "put" and then "at", printed as [obj put: x at: y].
        std::size_t start = 0;
        for (int i = 0; i < count; i++) {
          std::size_t colon = name.find(':', start);
          std::string piece = name.substr(start, colon == std::string::npos ? std::string::npos
                                                                            : colon - start);
          stream_print_paged(stream, " %s: ", piece.c_str());
          print_subexp(e, pos, stream, PREC_ABOVE_COMMA);
          // With no colon left, start becomes name.size(), where substr still returns an empty
          // string. More arguments than colons therefore print with an empty piece in front.
          start = colon == std::string::npos ? name.size() : colon + 1;
        }
      }
      stream_puts_paged("]", stream);
      return;
    }
    case OP_OBJECT_STRING: {
      std::string text = string_at(e, pc + 1);
      *pos += 3 + string_elements(int(text.size()));
      stream_puts_paged("@\"", stream);
      current_language->printstr(stream, text.data(), unsigned(text.size()), 1, 0);
      stream_puts_paged("\"", stream);
      return;
    }
    case BINOP_ASSIGN_MODIFY: {
      // The operator combined with the assignment is stored as an opcode of its own, and its text
      // goes in front of the "=": BINOP_ADD prints as " += ".
      int modifying = e->elements[pc + 1].opcode;
      *pos += 2;
      const operator_print_entry *entry = find_operator(e->language->operator_table, modifying);
      if (entry == nullptr)
        report_error(_("Invalid expression"));
      bool open = PREC_ASSIGN < precedence;
      if (open)
        stream_puts_paged("(", stream);
      // Assignment groups to the right: a += b -= c needs no parentheses, but an assignment on the
      // left side does, hence the extra level here and none for the right operand.
      print_subexp(e, pos, stream, PREC_ASSIGN + 1);
      stream_print_paged(stream, " %s= ", entry->op_text);
      print_subexp(e, pos, stream, PREC_ASSIGN);
      if (open)
        stream_puts_paged(")", stream);
      return;
    }
    default:
      break;
  }
  // Operators without a layout of their own are printed from the language's table; one missing
  // there cannot be written in that language and is reported as an error.
  const operator_print_entry *entry = find_operator(e->language->operator_table, op);
  if (entry == nullptr)
    report_error(_("Invalid expression"));
  int p = entry->op_level;
  int right = entry->op_binds_right;
  bool open = p < precedence;
  if (open)
    stream_puts_paged("(", stream);
  // Opcodes up to BINOP_END are the binary ones. For them op_binds_right tells which way they
  // group; for the unary ones below, the same field set means the operator is written after its
  // operand.
  if (op > OP_NULL && op <= BINOP_END) {
    print_subexp(e, pos, stream, p + right);
    if (entry->op_text[0] == ',')
      stream_print_paged(stream, "%s ", entry->op_text);
    else
      stream_print_paged(stream, " %s ", entry->op_text);
    mark_wrap_point("");
    print_subexp(e, pos, stream, p + (1 - right));
  } else if (!right) {
    // A builtin function brings its own parentheses, so nothing can run together. For other prefix
    // operators, leading_char is asked about the operand with the same position and precedence as
    // the print_subexp call that follows; they have to stay the same for its answer to hold.
    stream_puts_paged(entry->op_text, stream);
    if (p == PREC_BUILTIN_FUNCTION)
      stream_puts_paged("(", stream);
    else if (joins_operand(e->language->operator_table, entry->op_text,
                           leading_char(e, *pos, PREC_PREFIX)))
      stream_puts_paged(" ", stream);
    print_subexp(e, pos, stream, PREC_PREFIX);
    if (p == PREC_BUILTIN_FUNCTION)
      stream_puts_paged(")", stream);
  } else {
    print_subexp(e, pos, stream, PREC_SUFFIX);
    stream_puts_paged(entry->op_text, stream);
  }
  if (open)
    stream_puts_paged(")", stream);
}

// Looks in the current language's table, not in that of an expression, and returns null when the
// language has no such operator.
const char *op_text_of(int opcode) {
  const operator_print_entry *entry = find_operator(current_language->operator_table, opcode);
  return entry != nullptr ? entry->op_text : nullptr;
}

// The range check comes before the lookup because expression_dump_raw passes whatever number an
// element happens to hold, negative ones included.
const char *op_name_of(int opcode) {
  if (opcode >= 0 && opcode < int(sizeof opcode_names / sizeof opcode_names[0]) &&
      opcode_names[opcode] != nullptr)
    return opcode_names[opcode];
  // Shared by all calls: a name returned from here is overwritten by the next unnamed opcode, so
  // it has to be used or copied before then.
  static char buffer[32];
  std::snprintf(buffer, sizeof buffer, "<unknown %d>", opcode);
  return buffer;
}

namespace {

void dump_header(expr_record *e, ui_file_object *stream, const char *note) {
  stream_puts_raw("Dump of expression @ ", stream);
  print_host_pointer(e, stream);
  stream_print_raw(stream, ", %s:\nExpression: `", note);
  // The count is tested first so that element 0 is not read from an empty expression.
  if (e->element_count > 0 && e->elements[0].opcode != OP_TYPE)
    expression_print(e, stream);
  else
    stream_puts_raw("Type printing not yet supported....", stream);
  stream_print_raw(stream, "'\n\tLanguage %s, %d elements, %ld bytes each.\n", e->language->name,
                   e->element_count, long(sizeof(expr_element)));
}

}  // namespace

// Lists the elements one by one without interpreting their layout, so it also works on an
// expression that cannot be printed as source.
void expression_dump_raw(expr_record *e, ui_file_object *stream, const char *note) {
  // The source form of a postfix expression cannot be printed; say so.
  stream_puts_raw("Dump of expression @ ", stream);
  print_host_pointer(e, stream);
  stream_print_raw(stream, ", %s:\nExpression: `", note);
  if (e->element_count > 0 && e->elements[0].opcode == OP_TYPE) {
    stream_puts_raw("Type printing not yet supported....", stream);
  } else {
    // Deletes the memory stream when the block is left, by whichever way.
    struct guard {
      ui_file_object *memory = open_memory_stream();
      ~guard() { stream_delete(memory); }
    } g;
    // The lambda captures nothing, so that it can be passed as a plain function; the expression
    // and the stream travel through the void pointer in this pair.
    std::pair<expr_record *, ui_file_object *> request(e, g.memory);
    call_catching_errors(
        [](void *argument) {
          auto *pair = static_cast<std::pair<expr_record *, ui_file_object *> *>(argument);
          expression_print(pair->first, pair->second);
          return 1;
        },
        &request, nullptr, RETURN_MASK_ERROR);
    // If printing stopped with an error, this shows the part written before it, and the element
    // listing still follows.
    stream_puts_raw(stream_contents(g.memory).c_str(), stream);
  }
  stream_print_raw(stream, "'\n\tLanguage %s, %d elements, %ld bytes each.\n", e->language->name,
                   e->element_count, long(sizeof(expr_element)));
  stream_print_raw(stream, "\t%5s  %20s  %16s  %s\n", "Index", "Opcode", "Hex Value",
                   "String Value");
  for (int i = 0; i < e->element_count; i++) {
    const expr_element &element = e->elements[i];
    // Each element is named as if it were an opcode, operands included, so a length or a value may
    // show up under an unrelated opcode's name.
    stream_print_raw(stream, "\t%5d  %20s  ", i, op_name_of(element.opcode));
    stream_print_raw(stream, "%016llx  ", static_cast<unsigned long long>(element.integer));
    std::string chars;
    // Bytes that cannot be printed become dots, which keeps the column the same width for each
    // element.
    for (char c : element.text)
      chars += std::isprint(static_cast<unsigned char>(c)) ? c : '.';
    stream_print_raw(stream, "%s\n", chars.c_str());
  }
}

void expression_dump_prefix(expr_record *e, ui_file_object *stream, const char *note) {
  dump_header(e, stream, note);
  stream_puts_raw("\n", stream);
  int position = 0;
  // One call dumps one complete tree, so the loop goes on to any groups stored after it. It ends
  // because dump_group moves the position on by at least one element.
  while (position < e->element_count)
    position = expression_dump_subexp(e, stream, position);
  stream_puts_raw("\n", stream);
}

namespace {

// One group of the tree dump on its line, *POSITION moved past it; false
// for an opcode whose layout is unknown.
bool dump_group(expr_record *e, ui_file_object *stream, int *position, int *operands) {
  int pc = *position;
  int op = e->elements[pc].opcode;
  // The position is printed before it moves, so the number on the line is the index of the group's
  // opcode, the same index expression_dump_raw lists.
  stream_print_raw(stream, "\n\t%5d  ", pc);
  stream_puts_raw(std::string(std::size_t(dump_indent), ' ').c_str(), stream);
  stream_print_raw(stream, "%-20s  ", op_name_of(op));
  (*position)++;
  *operands = 0;
  // Shows the type's address as well as its text, which tells apart different type nodes that
  // print alike.
  auto type_text = [&](type_node *type) {
    stream_puts_raw("Type @", stream);
    print_host_pointer(type, stream);
    stream_puts_raw(" (", stream);
    type_print_via_language(type, nullptr, stream, 0);
    stream_puts_raw(")", stream);
  };
  switch (op) {
    case OP_LONG:
      type_text(e->elements[pc + 1].type);
      stream_print_raw(stream, ", value %ld (0x%lx)", long(e->elements[pc + 2].integer),
                       static_cast<unsigned long>(e->elements[pc + 2].integer));
      *position += 3;
      break;
    case OP_DOUBLE:
      type_text(e->elements[pc + 1].type);
      stream_print_raw(stream, ", value %g", double(e->elements[pc + 2].floating));
      *position += 3;
      break;
    case OP_VAR_VALUE:
      stream_puts_raw("Block @", stream);
      print_host_pointer(e->elements[pc + 1].blk, stream);
      stream_puts_raw(", symbol @", stream);
      print_host_pointer(e->elements[pc + 2].sym, stream);
      stream_print_raw(stream, " (%s)", symbol_display_name(&e->elements[pc + 2].sym->ginfo));
      *position += 3;
      break;
    case OP_LAST:
      stream_print_raw(stream, "History element %ld", long(e->elements[pc + 1].integer));
      *position += 2;
      break;
    case OP_REGISTER:
      stream_print_raw(stream, "Register %ld", long(e->elements[pc + 1].integer));
      *position += 2;
      break;
    case OP_INTERNALVAR:
      stream_puts_raw("Internal var @", stream);
      print_host_pointer(e->elements[pc + 1].var, stream);
      stream_print_raw(stream, " (%s)", convenience_var_name(e->elements[pc + 1].var));
      *position += 2;
      break;
    case OP_FUNCALL:
      // The function is dumped as a subexpression too, so there is one operand more than the
      // number shown.
      stream_print_raw(stream, "Number of args: %d", int(e->elements[pc + 1].integer));
      *operands = int(e->elements[pc + 1].integer) + 1;
      *position += 2;
      break;
    case OP_ARRAY:
      // The operand count comes from the bounds: 0 to 2 means three elements follow. Bounds that
      // give zero or less make the caller treat the group as a leaf.
      stream_print_raw(stream, "Bounds [%d:%d]", int(e->elements[pc + 1].integer),
                       int(e->elements[pc + 2].integer));
      *operands = int(e->elements[pc + 2].integer - e->elements[pc + 1].integer + 1);
      *position += 3;
      break;
    case UNOP_CAST:
    case UNOP_MEMVAL:
      type_text(e->elements[pc + 1].type);
      *operands = 1;
      *position += 2;
      break;
    case OP_TYPE:
      type_text(e->elements[pc + 1].type);
      *position += 2;
      break;
    case STRUCTOP_STRUCT:
    case STRUCTOP_PTR: {
      std::string name = string_at(e, pc + 1);
      stream_print_raw(stream, "Element name: `%.*s'", int(name.size()), name.c_str());
      *position += 3 + string_elements(int(name.size()));
      *operands = 1;
      break;
    }
    case OP_SCOPE: {
      type_text(e->elements[pc + 1].type);
      std::string name = string_at(e, pc + 2);
      stream_print_raw(stream, " Field name: `%.*s'", int(name.size()), name.c_str());
      *position += 4 + string_elements(int(name.size()));
      break;
    }
    default:
      // These ranges are opcode numbers as laid out in opcode_names: 1 to 37 are binary, 38 to 40
      // take three operands and 57 to 83 take one. 27 and 28 are left out and reported as unknown.
      // Renumbering the opcodes means changing these limits as well.
      if ((op >= 1 && op <= 37 && op != 27 && op != 28) || (op >= 38 && op <= 40) ||
          (op >= 57 && op <= 83)) {
        *operands = op <= 37 ? 2 : op <= 40 ? 3 : 1;
        // The opcode being combined and the repeated BINOP_ASSIGN_MODIFY stand between this opcode
        // and its two operands.
        if (op == BINOP_ASSIGN_MODIFY)
          *position += 2;
        break;
      }
      stream_puts_raw("Unknown format", stream);
      return false;
  }
  return true;
}

}  // namespace

// Dumps the tree that starts at POSITION and returns the position after it. POSITION must be
// inside the expression, since the first group is read without a check. An explicit stack takes
// the place of recursion, so deep nesting does not use up the call stack.
int expression_dump_subexp(expr_record *e, ui_file_object *stream, int position) {
  // Each open level's operands still to dump, one level deeper indented
  // by two.
  std::vector<int> pending;
  for (;;) {
    int operands = 0;
    if (!dump_group(e, stream, &position, &operands)) {
      // The rest of the element group cannot be walked without its layout.
      position = e->element_count;
      break;
    }
    if (operands > 0) {
      // The operands follow directly in the elements, so the next groups belong to this new level
      // until its count runs out.
      pending.push_back(operands);
      dump_indent += 2;
    } else {
      // A finished leaf counts as one operand of the innermost level; a level that reaches zero is
      // itself a finished operand of the level above, hence the loop. For a + b the stack holds 2,
      // then 1 after a, and is empty after b.
      while (!pending.empty() && --pending.back() == 0) {
        pending.pop_back();
        dump_indent -= 2;
      }
    }
    // An empty stack means the tree is complete. The second test stops a truncated expression,
    // whose levels still wait for operands.
    if (pending.empty() || position >= e->element_count)
      break;
  }
  // Levels left open by an unknown opcode or a truncated expression give their indentation back
  // here; otherwise the next dump would start shifted to the right.
  dump_indent -= 2 * int(pending.size());
  return position;
}
