// The expression parser: operands and operators into one expression record,
// folding what can be computed now and leaving the rest to symbol
// resolution through expression symbols.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "libtesk/xmalloc.h"
#include "zask/as.h"
#include "zask/config/target.h"

namespace zask {

// Littlenums hold 16 bits each, lowest first. Integers use elements 0 to 19 and big_float points
// into the same array, so an op_big expression has to be used before the next big constant is
// read.
littlenum big_number[26];
flonum big_float = {&big_number[6], &big_number[25], &big_number[5], 0, '+'};
valueT dot_value;

namespace {

// Indexed by expr_operator, and a higher rank binds tighter. Rank 0 marks entries that are not
// binary operators: expr continues only while the rank exceeds its own, which is at least 0.
unsigned char op_rank[op_max] = {
    0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 8, 8, 8, 8, 8, 7, 7, 7, 7, 5, 5, 4, 4, 4, 4, 4, 4, 3, 2, 1};

// Remembers where an expression symbol was made. The list owns the records, and origin_index only
// points at them.
struct expr_origin_record {
  expr_origin_record *next;
  asm_symbol *symbol;
  const char *file;
  unsigned line;
};
expr_origin_record *expr_origin_list = nullptr;
string_hash_table *origin_index = nullptr;

// Every symbol made here carries this same name, so a name cannot tell them apart. That is why
// origin_index uses addresses as keys.
char fake_name[] = {'L', '0', 1, 0};

// Brackets and prefix operators recurse: past this depth the rest of the
// statement is dropped with one error instead of running out of stack.
constexpr int max_operand_depth = 1000;
// Counts the operand calls now active. operand_abandoned stays set while the nested calls unwind,
// which keeps them from reporting further errors, and it is cleared when the next outermost
// operand starts.
int operand_depth = 0;
bool operand_abandoned = false;

struct operand_depth_guard {
  operand_depth_guard() {
    if (operand_depth++ == 0) operand_abandoned = false;
  }
  ~operand_depth_guard() { --operand_depth; }
};

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The 99 for a character that is no digit is above every radix limit, so it ends the digit loops.
int digit_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

void make_constant(asm_expression *e, offsetT v) {
  e->op = op_constant;
  e->add_number = v;
  e->add_symbol = e->op_symbol = nullptr;
}

// An op_big with a positive add_number is an integer of that many littlenums; zero or below marks
// a float. The -1 is provisional: the callers in operand replace it with the negated format
// letter.
void floating_constant(asm_expression *e) {
  int r = atof_generic(&input_pointer, ".", "eE", &big_float);
  if (r == 2)
    msg_error("bad floating-point constant: exponent overflow");
  else if (r != 0)
    msg_error("bad floating-point constant: unknown error code=%d", r);
  e->op = op_big;
  e->add_number = -1;
  e->add_symbol = e->op_symbol = nullptr;
}

// Reads the digits from input_pointer, then looks at the character after them, which may turn the
// number into a label reference. Short numbers are done after one pass; longer ones are read again
// into big_number.
void integer_constant(int radix, asm_expression *e) {
  int limit, threshold;
  switch (radix) {
    // Fewer digits than these always fit a value.
    case 2: limit = 2; threshold = value_bits + 1; break;
    case 8: limit = 8; threshold = value_bits == 64 ? 23 : 12; break;
    // With 64-bit values, up to 17 decimal digits take the short way, since 10^17 is well below
    // 2^63.
    case 10: limit = 10; threshold = value_bits == 64 ? 18 : 10; break;
    case 16: limit = 16; threshold = value_bits / 4 + 1; break;
    default: limit = 0; threshold = 0; break;
  }
  char *start = input_pointer;
  valueT number = 0;
  int digits = 0;
  while (digit_value(static_cast<unsigned char>(*input_pointer)) < limit) {
    // This can wrap for a long number. The result is then discarded and the digits are taken again
    // from start.
    number = number * static_cast<valueT>(radix) + static_cast<valueT>(digit_value(*input_pointer));
    ++input_pointer;
    ++digits;
  }
  char c = *input_pointer;
  bool small = digits < threshold;

  // Words joined by underscores, most significant first. The digits before the first underscore
  // are read again as the first word.
  if (radix == 16 && c == '_') {
    input_pointer = start;
    int count = 0;
    std::memset(big_number, 0, sizeof big_number);
    for (;;) {
      valueT chunk = 0;
      int n = 0;
      while (digit_value(static_cast<unsigned char>(*input_pointer)) < 16) {
        chunk = (chunk << 4) | static_cast<valueT>(digit_value(*input_pointer));
        ++input_pointer;
        ++n;
      }
      if (n > 8) msg_error("a bignum with underscores may not have more than 8 hex digits in any word");
      // Each new word moves the earlier ones up by two littlenums. For 0x1_2_3_4 the words 4, 3, 2
      // and 1 end up in elements 0, 2, 4 and 6, with count at 8.
      for (int i = std::min(count + 1, 19); i >= 2; --i) big_number[i] = big_number[i - 2];
      big_number[0] = static_cast<littlenum>(chunk & 0xffff);
      big_number[1] = static_cast<littlenum>((chunk >> 16) & 0xffff);
      count += 2;
      if (*input_pointer != '_') break;
      ++input_pointer;
    }
    if (count > 19) count = 19;
    // This branch is entered only on an underscore, so at least two words, or four littlenums,
    // have been counted.
    if (count < 4) msg_assert_fail("zask/expr", 448, "integer_constant");
    if (count != 8) msg_error("a bignum with underscores must have exactly 4 words");
    while (count > 1 && big_number[count - 1] == 0) --count;
    // Leading zero littlenums no longer count, so 0x0_0_0_5 becomes the plain constant 5.
    if (count <= 2) {
      make_constant(e, static_cast<offsetT>(big_number_low32()));
    } else if (value_bits == 64 && count <= 4) {
      make_constant(e, static_cast<offsetT>(big_number_low64()));
    } else {
      e->op = op_big;
      e->add_number = count;
      e->add_symbol = e->op_symbol = nullptr;
    }
    return;
  }

  if (!small) {
    char *p = start;
    std::memset(big_number, 0, sizeof big_number);
    int leader = 0;
    // Long multiplication: every littlenum is multiplied by the radix and the next digit enters as
    // the first carry. Going from 6553 to 65536, 6553 * 10 + 6 leaves 0 in element 0 and carries 1
    // into element 1. leader is the highest element in use.
    for (; digit_value(static_cast<unsigned char>(*p)) < limit; ++p) {
      unsigned carry = static_cast<unsigned>(digit_value(*p));
      for (int i = 0; i <= leader; ++i) {
        unsigned work = carry + static_cast<unsigned>(radix) * big_number[i];
        big_number[i] = static_cast<littlenum>(work & 0xffff);
        carry = work >> 16;
      }
      if (carry != 0 && leader < 19) big_number[++leader] = static_cast<littlenum>(carry);
    }
    // Many digits need not mean a large value, as leading zeros count too. A value that fits goes
    // on to the suffix tests below; a true bignum returns without them.
    if (leader < 2) {
      number = big_number_low32();
      small = true;
    } else if (value_bits == 64 && leader < 4) {
      number = big_number_low64();
      small = true;
    } else {
      e->op = op_big;
      e->add_number = leader + 1;
      e->add_symbol = e->op_symbol = nullptr;
      return;
    }
  }

  // A number followed by b, f or $ names a local label. In hex, b and f were already taken as
  // digits. A backward reference needs a label that is defined by now, and otherwise gives an
  // error and the constant 0.
  if (c == 'b') {
    const char *name = fb_label_name(static_cast<long>(number), 0);
    asm_symbol *s = symbol_lookup(name);
    e->add_number = 0;
    e->op_symbol = nullptr;
    if (s != nullptr && symbol_is_defined(s)) {
      e->op = op_symbol;
      e->add_symbol = s;
    } else {
      msg_error("backward ref to unknown label \"%d:\"", static_cast<int>(number));
      e->op = op_constant;
      e->add_symbol = nullptr;
    }
    ++input_pointer;
  } else if (c == 'f') {
    e->op = op_symbol;
    // A forward reference names the next instance of the label, which is created undefined if it
    // is not known yet.
    e->add_symbol = symbol_lookup_or_create(fb_label_name(static_cast<long>(number), 1));
    e->add_number = 0;
    e->op_symbol = nullptr;
    ++input_pointer;
  } else if (c == '$') {
    long n = static_cast<long>(number);
    // The same spelling serves both directions: once the label is defined it means the current
    // instance, before that the coming one.
    if (dollar_label_defined(n)) {
      e->add_symbol = symbol_lookup(dollar_label_name(n, 0));
      if (e->add_symbol == nullptr) e->add_symbol = symbol_lookup_or_create(dollar_label_name(n, 0));
    } else {
      e->add_symbol = symbol_lookup_or_create(dollar_label_name(n, 1));
    }
    e->op = op_symbol;
    e->add_number = 0;
    e->op_symbol = nullptr;
    ++input_pointer;
  } else {
    make_constant(e, static_cast<offsetT>(number));
  }
}

}  // namespace

valueT big_number_low32() { return big_number[0] | (static_cast<valueT>(big_number[1]) << 16); }
valueT big_number_low64() {
  // The shifts are done in 64 bits because valueT may be only 32 bits wide.
  std::uint64_t v = big_number_low32() | (static_cast<std::uint64_t>(big_number[2]) << 32) |
                    (static_cast<std::uint64_t>(big_number[3]) << 48);
  return static_cast<valueT>(v);
}

// The four excluded sections hold constants, undefined symbols, registers and unresolved
// expressions, so offsets in them are not places in the output.
bool section_is_normal(asection *s) {
  return s != &jorb_abs_section && s != &jorb_und_section && s != reg_section && s != expr_section;
}

// Gives the three operators the same rank, so that a chain such as a / b * c groups from the left.
void expr_set_precedence() {
  op_rank[op_multiply] = 8;
  op_rank[op_divide] = 8;
  op_rank[op_modulus] = 8;
}

void expr_module_init() { expr_set_precedence(); }

// Clears the fields that the operator does not use, so no pointer from earlier use of the record
// is left behind. An absent or illegal operand also gets the number 0.
void expr_clean_up(asm_expression *e) {
  switch (e->op) {
    case op_illegal:
    case op_absent:
      e->add_number = 0;
      [[fallthrough]];
    case op_constant:
    case op_register:
    case op_big:
      e->add_symbol = e->op_symbol = nullptr;
      break;
    case op_symbol:
    case op_uminus:
    case op_bit_not:
      e->op_symbol = nullptr;
      break;
    default: break;
  }
}

// Ends the name in place by writing a zero over the character after it and returns that character.
// The caller must put it back before parsing on. If no name starts here, the string left at
// input_pointer is empty.
char scan_symbol_end() {
  unsigned char c = static_cast<unsigned char>(*input_pointer);
  if (is_name_beginner(c) || c == 1) {
    ++input_pointer;
    while (is_part_of_name(static_cast<unsigned char>(*input_pointer)) || *input_pointer == 1) ++input_pointer;
  }
  char d = *input_pointer;
  *input_pointer = 0;
  return d;
}

// A symbol without an addend is returned as it is. Anything else, foo+4 included, gets a new
// symbol whose value is the expression. Big numbers cannot be held this way, so they are reported
// and become 0.
asm_symbol *expr_to_symbol(asm_expression *e) {
  if (e->op == op_symbol && e->add_number == 0) return e->add_symbol;
  if (e->op == op_big) {
    msg_error(e->add_number > 0 ? "bignum invalid" : "floating point number invalid");
    make_constant(e, 0);
  }
  asm_symbol *s = symbol_make_unlinked(fake_name, e->op == op_constant ? &jorb_abs_section : expr_section, 0,
                                       &zero_address_frag);
  s->value = *e;
  if (e->op == op_constant) resolve_symbol_value(s);
  auto *r = static_cast<expr_origin_record *>(libtesk::xmalloc(sizeof(expr_origin_record)));
  r->next = expr_origin_list;
  r->symbol = s;
  input_where(&r->file, &r->line);
  expr_origin_list = r;
  // Looked up by the symbol's address, so that late errors find their line at once.
  if (origin_index == nullptr) origin_index = hash_table_create();
  // Twenty bytes hold a 64-bit address printed as 0x and 16 digits, with its terminator. The key
  // sits on the notes obstack, so expr_reset does not free it.
  char *key = static_cast<char *>(libtesk::obstack_alloc(&notes, 20));
  std::snprintf(key, 20, "%p", static_cast<void *>(s));
  hash_set_value(origin_index, key, r);
  return s;
}

// Returns 0 and leaves file and line untouched for a symbol that expr_to_symbol did not create.
// The key must be printed exactly as it was there.
int expr_symbol_position(asm_symbol *s, const char **file, unsigned *line) {
  if (origin_index == nullptr) return 0;
  char key[20];
  std::snprintf(key, sizeof key, "%p", static_cast<void *>(s));
  auto *r = static_cast<expr_origin_record *>(hash_lookup_value(origin_index, key));
  if (r == nullptr) return 0;
  *file = r->file;
  *line = r->line;
  return 1;
}

// The new symbol marks the place reached at this moment, and bytes emitted later do not move it.
// In the absolute section there is no frag to refer to, so the offset itself is the value.
void expr_current_location(asm_expression *e) {
  if (current_section == &jorb_abs_section) {
    make_constant(e, static_cast<offsetT>(absolute_offset));
    return;
  }
  e->op = op_symbol;
  e->add_symbol = symbol_new(fake_name, current_section, frag_current_offset(), current_frag);
  e->add_number = 0;
  e->op_symbol = nullptr;
}

// Reads one operand with its prefix operators and the blanks after it, and returns the section it
// belongs to. Binary operators are left to expr, which calls this function and is called back for
// brackets.
asection *operand(asm_expression *e) {
  asection *section = &jorb_abs_section;
  operand_depth_guard depth;
  e->is_unsigned = 1;
  skip_blank();
  if (operand_depth > max_operand_depth || operand_abandoned) {
    if (!operand_abandoned) msg_error("expression nested too deeply");
    operand_abandoned = true;
    while (!is_end_of_line(static_cast<unsigned char>(*input_pointer))) ++input_pointer;
    make_constant(e, 0);
    return section;
  }
  unsigned char c = static_cast<unsigned char>(*input_pointer++);
  // The end-of-line character is given back, since whoever reads the statement still has to see
  // it.
  if (is_end_of_line(c)) {
    e->op = op_absent;
    --input_pointer;
    expr_clean_up(e);
    return section;
  }
  switch (c) {
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      --input_pointer;
      integer_constant(10, e);
      break;
    // input_pointer is now just past the 0, and the next character decides what the 0 meant. Cases
    // that need the 0 as a digit step back before they read on.
    case '0': {
      char d = *input_pointer;
      switch (d) {
        case '$': integer_constant(10, e); break;
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7':
          integer_constant(8, e);
          break;
        case 'B':
          ++input_pointer;
          integer_constant(2, e);
          break;
        case 'b':
          // 0b1 is a binary number, but 0b without a digit after it is a backward reference to
          // label 0. Stepping back lets integer_constant see the 0 and its suffix.
          if (is_digit(input_pointer[1])) {
            ++input_pointer;
            integer_constant(2, e);
          } else {
            --input_pointer;
            integer_constant(10, e);
          }
          break;
        // 0f may start a float or refer forward to label 0. A trial scan on a separate cursor
        // decides: if it reads no number, or one that is followed by f or b, this is the label. So
        // 0f1.5 is a float.
        case 'f': {
          char next = input_pointer[1];
          bool label = next == 0 || is_end_of_line(static_cast<unsigned char>(next));
          if (!label) {
            char *cursor = input_pointer + 1;
            char *before = cursor;
            int r = atof_generic(&cursor, ".", "eE", &big_float);
            if (r != 0 && r != 2) msg_fatal("expr(operand): bad atof_generic return val %d", r);
            if (cursor == before || *cursor == 'f' || *cursor == 'b') label = true;
          }
          if (label) {
            --input_pointer;
            integer_constant(10, e);
          } else {
            ++input_pointer;
            floating_constant(e);
            e->add_number = -'f';
          }
          break;
        }
        case 'D': case 'E': case 'F': case 'G': case 'd': case 'e': case 'g': case 'r':
          ++input_pointer;
          floating_constant(e);
          // The letter is stored in lower case and negated, so 0D and 0d give the same value and
          // the sign marks a float.
          e->add_number = -(d >= 'A' && d <= 'Z' ? d - 'A' + 'a' : d);
          break;
        case 'X': case 'x':
          ++input_pointer;
          integer_constant(16, e);
          break;
        default:
          if (d != 0 && target->float_letters && std::strchr(target->float_letters, d)) {
            ++input_pointer;
            floating_constant(e);
            e->add_number = -(d >= 'A' && d <= 'Z' ? d - 'A' + 'a' : d);
          } else {
            make_constant(e, 0);
          }
          break;
      }
      break;
    }
    case '\'':
      // No closing quote is expected. The byte is taken as signed, so 0xff gives -1.
      make_constant(e, static_cast<signed char>(*input_pointer));
      if (*input_pointer) ++input_pointer;
      break;
    case '+':
      return operand(e);
    case ',':
      // The comma is put back because it separates operands and does not belong to this one.
      e->op = op_absent;
      --input_pointer;
      break;
    case '(':
    case '[': {
      // Rank 0 accepts every operator again inside the brackets. Returning directly is enough,
      // because expr has already marked the symbol used.
      asection *s = expr(0, e);
      char want = c == '(' ? ')' : ']';
      if (*input_pointer == want)
        ++input_pointer;
      else if (!operand_abandoned)
        msg_error("missing '%c'", want);
      skip_blank();
      return s;
    }
    case '.': {
      if (!is_part_of_name(static_cast<unsigned char>(*input_pointer))) {
        expr_current_location(e);
        break;
      }
      // The character after the second dot must not continue a name: .sizeof.(x) is the special
      // form, while .sizeof.x is an ordinary symbol name.
      bool start = strncasecmp(input_pointer, "startof.", 8) == 0 &&
                   !is_part_of_name(static_cast<unsigned char>(input_pointer[8]));
      bool size = strncasecmp(input_pointer, "sizeof.", 7) == 0 &&
                  !is_part_of_name(static_cast<unsigned char>(input_pointer[7]));
      if (start || size) {
        // The second letter tells the two apart, t in startof and i in sizeof.
        bool is_start = input_pointer[1] == 't' || input_pointer[1] == 'T';
        input_pointer += is_start ? 8 : 7;
        skip_blank();
        if (*input_pointer != '(') {
          msg_error("syntax error in .startof. or .sizeof.");
          make_constant(e, 0);
          break;
        }
        ++input_pointer;
        skip_blank();
        char *name = input_pointer;
        char delim = scan_symbol_end();
        std::size_t len = std::strlen(name) + 10;
        char *buf = static_cast<char *>(libtesk::xmalloc(len));
        std::snprintf(buf, len, is_start ? ".startof.%s" : ".sizeof.%s", name);
        e->add_symbol = symbol_make_undefined(buf);
        std::free(buf);
        e->op = op_symbol;
        e->add_number = 0;
        *input_pointer = delim;
        skip_blank();
        if (*input_pointer != ')') {
          msg_error("syntax error in .startof. or .sizeof.");
        } else {
          ++input_pointer;
        }
        break;
      }
      goto name;
    }
    case '~':
      if (is_name_beginner('~')) goto name;
      [[fallthrough]];
    case '!':
    case '-': {
      // The recursion reads a single operand, so a prefix operator binds tighter than any binary
      // one: -a+b is (-a)+b.
      operand(e);
      if (e->op == op_constant) {
        if (c == '-') {
          // Negating as an unsigned value makes the most negative number wrap to itself instead of
          // overflowing.
          e->add_number = static_cast<offsetT>(-static_cast<valueT>(e->add_number));
          e->is_unsigned = 0;
        } else if (c == '~') {
          e->add_number = ~e->add_number;
        } else {
          e->add_number = !e->add_number;
        }
      } else if (e->op == op_big && e->add_number <= 0 && c == '-' &&
                 (big_float.sign == '+' || big_float.sign == 'P')) {
        // A float is negated through its sign in big_float, as its digits are not in the
        // expression record. P and N are the signed pair for infinity.
        big_float.sign = big_float.sign == '+' ? '-' : 'N';
      } else if (e->op != op_illegal && e->op != op_absent) {
        // What cannot be computed now becomes a symbol, and the operator is applied to that symbol
        // when it is resolved.
        e->add_symbol = expr_to_symbol(e);
        e->op_symbol = nullptr;
        e->op = c == '-' ? op_uminus : c == '~' ? op_bit_not : op_logical_not;
        e->add_number = 0;
      } else {
        msg_warning("Unary operator %c ignored because bad operand follows", c);
      }
      break;
    }
    default:
      if (is_name_beginner(c)) goto name;
      msg_error("bad expression");
      make_constant(e, 0);
      break;
    name: {
      --input_pointer;
      char *name = input_pointer;
      char delim = scan_symbol_end();
      asm_symbol *s = symbol_lookup_or_create(name);
      asection *sec = symbol_section_of(s);
      // An absolute symbol is replaced by the value it has now, so a later change to the symbol
      // does not reach this expression.
      if (sec == &jorb_abs_section) {
        make_constant(e, static_cast<offsetT>(symbol_value_get(s)));
      } else if (sec == reg_section) {
        e->op = op_register;
        e->add_number = static_cast<offsetT>(symbol_value_get(s));
        e->add_symbol = e->op_symbol = nullptr;
      } else {
        e->op = op_symbol;
        e->add_symbol = s;
        e->add_number = 0;
        e->op_symbol = nullptr;
      }
      *input_pointer = delim;
      break;
    }
  }
  expr_clean_up(e);
  skip_blank();
  if (e->add_symbol) symbol_mark_used(e->add_symbol);
  if (e->op == op_symbol) return symbol_section_of(e->add_symbol);
  if (e->op == op_register) return reg_section;
  return section;
}

// Only looks ahead: the caller moves input_pointer by *length once it accepts the operator.
// Two-character forms are tried first, so that << is not taken for <. A single = is no operator
// and ends the expression.
expr_operator expr_next_operator(int *length) {
  *length = 1;
  unsigned char c = static_cast<unsigned char>(*input_pointer);
  if (is_end_of_line(c)) return op_illegal;
  char n = input_pointer[1];
  switch (c) {
    case '<':
      if (n == '<') { *length = 2; return op_left_shift; }
      if (n == '>') { *length = 2; return op_ne; }
      if (n == '=') { *length = 2; return op_le; }
      return op_lt;
    case '=':
      if (n == '=') { *length = 2; return op_eq; }
      return op_illegal;
    case '>':
      if (n == '=') { *length = 2; return op_ge; }
      if (n == '>') { *length = 2; return op_right_shift; }
      return op_gt;
    case '!':
      if (n == '!') { *length = 2; return op_bit_exclusive_or; }
      return op_bit_or_not;
    case '&':
      if (n == '&') { *length = 2; return op_logical_and; }
      return op_bit_and;
    case '|':
      if (n == '|') { *length = 2; return op_logical_or; }
      return op_bit_inclusive_or;
    case '%': return op_modulus;
    case '*': return op_multiply;
    case '+': return op_add;
    case '-': return op_subtract;
    case '/': return op_divide;
    case '^': return op_bit_exclusive_or;
    default: return op_illegal;
  }
}

namespace {

bool same_frag(asm_symbol *a, asm_symbol *b) { return symbol_frag_of(a) == symbol_frag_of(b); }

// Shifting by the full width or more is undefined in C++, so both helpers give 0 for it. The right
// shift brings in zeros, not the sign: with 64-bit values, -1 >> 60 is 15.
offsetT shift_left(valueT v, valueT n) { return n >= value_bits ? 0 : static_cast<offsetT>(v << n); }
offsetT shift_right_logical(valueT v, valueT n) { return n >= value_bits ? 0 : static_cast<offsetT>(v >> n); }

}  // namespace

// Parses by operator precedence. The loop takes operators ranked above rank, and the right side is
// parsed with the operator's own rank, so equals group from the left: 10-4-3 gives 3, and 2+3*4
// gives 14. Folding is tried from the cheapest case to the general one. The returned section says
// what the result is relative to.
asection *expr(int rank, asm_expression *resultP) {
  if (rank == 0) dot_value = frag_current_offset();
  asection *retval = operand(resultP);
  int len;
  expr_operator op_left = expr_next_operator(&len);
  while (op_left != op_illegal && op_rank[op_left] > rank) {
    input_pointer += len;
    asm_expression right;
    asection *rightseg = expr(op_rank[op_left], &right);
    if (right.op == op_absent) {
      msg_warning("missing operand; zero assumed");
      make_constant(&right, 0);
    }
    if (op_left == op_index) {
      if (*input_pointer != ']') {
        msg_error("missing right bracket");
      } else {
        ++input_pointer;
        skip_blank();
      }
    }
    // The next operator is read before the folding, and len now belongs to it. The pointer moves
    // past it only if the loop goes round again.
    expr_operator op_right = expr_next_operator(&len);
    if (resultP->op == op_big) {
      msg_warning(resultP->add_number > 0 ? "left operand is a bignum; integer 0 assumed"
                                          : "left operand is a float; integer 0 assumed");
      make_constant(resultP, 0);
    }
    if (right.op == op_big) {
      msg_warning(right.add_number > 0 ? "right operand is a bignum; integer 0 assumed"
                                       : "right operand is a float; integer 0 assumed");
      make_constant(&right, 0);
    }

    // A constant on the right only changes the addend, whatever kind of expression stands on the
    // left.
    if (op_left == op_add && right.op == op_constant) {
      resultP->add_number = static_cast<offsetT>(static_cast<valueT>(resultP->add_number) +
                                                 static_cast<valueT>(right.add_number));
    } else if (op_left == op_subtract && resultP->op == op_symbol && right.op == op_symbol &&
               same_frag(resultP->add_symbol, right.add_symbol) &&
               (section_is_normal(rightseg) || right.add_symbol == resultP->add_symbol)) {
      // Both symbols lie in one frag, so its address cancels out and the distance is known now:
      // values 24 and 8 without addends give 16. A symbol minus itself works even when it is
      // undefined.
      resultP->add_number = static_cast<offsetT>(
          static_cast<valueT>(resultP->add_number) - static_cast<valueT>(right.add_number) +
          symbol_value_get(resultP->add_symbol) - symbol_value_get(right.add_symbol));
      resultP->op = op_constant;
      resultP->add_symbol = nullptr;
    } else if (op_left == op_subtract && right.op == op_constant) {
      resultP->add_number = static_cast<offsetT>(static_cast<valueT>(resultP->add_number) -
                                                 static_cast<valueT>(right.add_number));
    } else if (op_left == op_add && resultP->op == op_constant) {
      // Adding to a constant takes over the right side whole, with its section, and only sums the
      // addends: 4+foo becomes foo with addend 4.
      resultP->op = right.op;
      resultP->add_symbol = right.add_symbol;
      resultP->op_symbol = right.op_symbol;
      resultP->add_number = static_cast<offsetT>(static_cast<valueT>(resultP->add_number) +
                                                 static_cast<valueT>(right.add_number));
      retval = rightseg;
    } else if (resultP->op == op_constant && right.op == op_constant) {
      offsetT v = right.add_number;
      offsetT l = resultP->add_number;
      valueT ul = static_cast<valueT>(l), uv = static_cast<valueT>(v);
      if (v == 0 && (op_left == op_divide || op_left == op_modulus)) {
        msg_warning("division by zero");
        // After the warning the divisor counts as 1, so 7/0 gives 7 and 7%0 gives 0.
        v = 1;
        uv = 1;
      }
      switch (op_left) {
        case op_multiply: l = static_cast<offsetT>(ul * uv); break;
        // The smallest value divided by -1 does not fit and may trap, so it is returned unchanged.
        // The remainder by -1 is set to 0 for the same reason.
        case op_divide: l = (l == std::numeric_limits<offsetT>::min() && v == -1) ? l : l / v; break;
        case op_modulus: l = v == -1 ? 0 : l % v; break;
        case op_left_shift: l = shift_left(ul, uv); break;
        case op_right_shift: l = shift_right_logical(ul, uv); break;
        case op_bit_inclusive_or: l |= v; break;
        case op_bit_or_not: l |= ~v; break;
        case op_bit_exclusive_or: l ^= v; break;
        case op_bit_and: l &= v; break;
        case op_add: l = static_cast<offsetT>(ul + uv); break;
        case op_subtract: l = static_cast<offsetT>(ul - uv); break;
        // Comparisons give -1 for true, all bits set, while the logical operators below give 1.
        case op_eq: l = l == v ? -1 : 0; break;
        case op_ne: l = l != v ? -1 : 0; break;
        case op_lt: l = l < v ? -1 : 0; break;
        case op_le: l = l <= v ? -1 : 0; break;
        case op_ge: l = l >= v ? -1 : 0; break;
        case op_gt: l = l > v ? -1 : 0; break;
        case op_logical_and: l = l && v; break;
        case op_logical_or: l = l || v; break;
        default: msg_internal_abort("zask/expr", 1783, "expr");
      }
      resultP->add_number = l;
    } else if (resultP->op == op_symbol && right.op == op_symbol &&
               (op_left == op_add || op_left == op_subtract ||
                (resultP->add_number == 0 && right.add_number == 0))) {
      // Two symbols fit into one record with the operator between them. The addend applies outside
      // the operator, so only + and - may carry one here: (a+4)*b is not a*b+4, and takes the
      // general way below.
      resultP->op = op_left;
      resultP->op_symbol = right.add_symbol;
      if (op_left == op_add)
        resultP->add_number = static_cast<offsetT>(static_cast<valueT>(resultP->add_number) +
                                                   static_cast<valueT>(right.add_number));
      else if (op_left == op_subtract) {
        // The addends are combined on their own: (a+8)-(b+2) keeps a-b with addend 6.
        resultP->add_number = static_cast<offsetT>(static_cast<valueT>(resultP->add_number) -
                                                   static_cast<valueT>(right.add_number));
        if (retval == rightseg && section_is_normal(retval)) {
          // A distance within one section does not depend on where the section is placed, so the
          // result counts as absolute.
          retval = &jorb_abs_section;
          rightseg = &jorb_abs_section;
        }
      }
    } else {
      // The general case: each side becomes a symbol that carries its own addend, and the operator
      // joins the two until they can be resolved.
      resultP->add_symbol = expr_to_symbol(resultP);
      resultP->op_symbol = expr_to_symbol(&right);
      resultP->op = op_left;
      resultP->add_number = 0;
      resultP->is_unsigned = 1;
    }

    if (retval != rightseg) {
      if (!section_is_normal(retval)) {
        // A left side outside the normal sections gives way to the right one, so a constant
        // combined with a text symbol is a text value. An undefined left side stays undefined
        // unless the right is in a normal section.
        if (!(retval == &jorb_und_section && !section_is_normal(rightseg))) retval = rightseg;
      } else if (section_is_normal(rightseg) && op_left != op_subtract) {
        msg_error("operation combines symbols in different segments");
      }
    }
    op_left = op_right;
  }
  if (resultP->add_symbol) symbol_mark_used(resultP->add_symbol);
  // A result folded to a number is absolute, whatever sections its operands came from.
  return resultP->op == op_constant ? &jorb_abs_section : retval;
}

// Reads one operand only: from 4+1 it returns 4 and leaves +1 in the input.
unsigned expr_single_number() {
  asm_expression e;
  operand(&e);
  return static_cast<unsigned>(e.add_number);
}

// Unlike the unary and binary builders, whose symbols wait for later resolution, this one gives a
// symbol that is resolved at once.
asm_symbol *expr_build_unsigned_constant(valueT value) {
  asm_expression e;
  e.op = op_constant;
  e.add_number = static_cast<offsetT>(value);
  e.is_unsigned = 1;
  return expr_to_symbol(&e);
}

asm_symbol *expr_build_unary(expr_operator kind, asm_symbol *s) {
  asm_expression e;
  e.op = kind;
  e.add_symbol = s;
  return expr_to_symbol(&e);
}

asm_symbol *expr_build_binary(expr_operator kind, asm_symbol *a, asm_symbol *b) {
  asm_expression e;
  e.op = kind;
  e.add_symbol = a;
  e.op_symbol = b;
  return expr_to_symbol(&e);
}

// Outside the absolute section this returns the location symbol itself, as expr_to_symbol does not
// wrap a symbol without an addend.
asm_symbol *expr_build_dot() {
  asm_expression e;
  expr_current_location(&e);
  return expr_to_symbol(&e);
}

// Frees the records through the list that owns them, then drops the index that pointed at them.
// Setting it to null makes the next expr_to_symbol create a new one. Operator ranks are left as
// they are.
void expr_reset() {
  while (expr_origin_record *r = expr_origin_list) {
    expr_origin_list = r->next;
    std::free(r);
  }
  if (origin_index != nullptr) hash_table_destroy(origin_index);
  origin_index = nullptr;
  dot_value = 0;
  operand_depth = 0;
  operand_abandoned = false;
}

}  // namespace zask
