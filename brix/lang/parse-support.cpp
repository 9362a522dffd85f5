// What the Modula-2, Fortran and Pascal parsers write the same way:
// constants, variables, names without a symbol, and the innermost block.
#include <string>

#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/reporting.h"
#include "brix/symtab/symtab.h"

// Supplies the pieces that the language parsers use to build expression elements, along with their
// shared lexing of parentheses, number prefixes and digits. Constants and variables are written
// with their opcode at both ends of the group. Name handling tries the full symbol first, then the
// minimal symbol, and ends in an error. The state is global: innermost_block, paren_depth and
// lexer_position carry over from one call to the next within a parse.
void parse_write_long(type_node *type, std::int64_t value) {
  expr_write_opcode(OP_LONG);
  expr_write_type(type);
  expr_write_integer(value);
  expr_write_opcode(OP_LONG);
}

void parse_write_variable(const block *b, symbol *sym) {
  expr_write_opcode(OP_VAR_VALUE);
  expr_write_block(b);
  expr_write_symbol(sym);
  expr_write_opcode(OP_VAR_VALUE);
}

// Keeps the most deeply nested block seen so far. If B lies inside A, seeing A and then B leaves
// B, and seeing B and then A also leaves B. A null block changes nothing.
void parse_widen_innermost(const block *found) {
  if (found != nullptr && (innermost_block == nullptr || block_within(found, innermost_block)))
    innermost_block = found;
}

void parse_no_symbol(const std::string &name, const char *load_command) {
  if (!objfiles_have_symtabs() && !objfiles_have_partial_symtabs())
    report_error(_("No symbol table is loaded.  Use the \"%s\" command."), load_command);
  report_error(_("No symbol \"%s\" in current context."), name.c_str());
}

void parse_write_name(const std::string &name, symbol *sym, const block *found,
                      const char *load_command) {
  if (sym != nullptr) {
    // Just symbols that live in a frame tie the expression to a block; statics and globals must
    // not, or the expression would depend on scope without need.
    if (symbol_needs_frame(sym))
      parse_widen_innermost(found);
    parse_write_variable(nullptr, sym);
  } else if (msymbol *msym = msymbol_lookup_by_name(name.c_str(), nullptr, nullptr)) {
    expr_write_minsym(msym);
  } else {
    parse_no_symbol(name, load_command);
  }
}

int lex_paren_or_comma(int c, int end) {
  // At depth 0 a closing parenthesis, or a comma when comma_terminates is set, belongs to the
  // surrounding command. It returns end without moving the lexer, so the caller can read that
  // character.
  if (c == ')') {
    if (paren_depth == 0)
      return end;
    paren_depth--;
  } else if (c == ',') {
    if (comma_terminates && paren_depth == 0)
      return end;
  } else {
    paren_depth++;
  }
  lexer_position++;
  return c;
}

// The result tells whether letters may be digits. Without a prefix the input radix decides, so
// under radix 16 "ff" can be a number.
bool skip_number_prefix(const char **text) {
  const char *q = *text;
  if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) {
    *text += 2;
    return true;
  }
  if (q[0] == '0' && (q[1] == 't' || q[1] == 'T' || q[1] == 'd' || q[1] == 'D')) {
    *text += 2;
    return false;
  }
  return input_radix > 10;
}

int literal_radix(const char **text, int *length) {
  const char *p = *text;
  int n = *length;
  // A digit must follow the prefix, so a lone "0x" is not stripped.
  if (n > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    *text += 2;
    *length -= 2;
    return 16;
  }
  if (n > 2 && p[0] == '0' && (p[1] == 't' || p[1] == 'T' || p[1] == 'd' || p[1] == 'D')) {
    *text += 2;
    *length -= 2;
    return 10;
  }
  // The leading zero stays in the text: it adds nothing to the value. A single "0" is read in the
  // input radix.
  if (n > 1 && p[0] == '0')
    return 8;
  return int(input_radix);
}

bool letter_is_input_digit(int c) {
  return c >= 'a' && c <= 'z' && unsigned(c - 'a') + 10 < input_radix;
}

// On overflow value keeps its old contents, so the caller can still report or discard it.
bool append_digit(std::uint64_t &value, unsigned radix, unsigned digit) {
  std::uint64_t result;
  if (__builtin_mul_overflow(value, std::uint64_t(radix), &result) ||
      __builtin_add_overflow(result, std::uint64_t(digit), &result))
    return false;
  value = result;
  return true;
}

type_node *c_integer_literal_type(std::uint64_t value, int long_count, bool is_unsigned) {
  brixarch *a = current_brixarch;
  int int_bits = brixarch_int_bit(a), long_bits = brixarch_long_bit(a);
  int long_long_bits = brixarch_long_long_bit(a);
  // Shifting a 64-bit value by 64 is undefined in C++, so that width is answered without shifting.
  auto fits = [&](int bits) { return bits >= 64 || (value >> bits) == 0; };
  int bits;
  type_node *signed_type, *unsigned_type;
  if (long_count == 0 && fits(int_bits)) {
    bits = int_bits;
    signed_type = builtin_type_int;
    unsigned_type = builtin_type_unsigned_int;
  } else if (long_count <= 1 && fits(long_bits)) {
    bits = long_bits;
    signed_type = builtin_type_long;
    unsigned_type = builtin_type_unsigned_long;
  } else {
    bits = long_long_bits < 64 ? long_long_bits : 64;
    signed_type = builtin_type_long_long;
    unsigned_type = builtin_type_unsigned_long_long;
  }
  // A set top bit selects the unsigned type. With 32-bit int, 0x7fffffff is int and 0x80000000 is
  // unsigned int, while 0x100000000 moves on to long if that has 64 bits.
  std::uint64_t top = std::uint64_t(1) << (bits - 1);
  return is_unsigned || (value & top) != 0 ? unsigned_type : signed_type;
}

void parse_write_global(const std::string &name, const char *load_command) {
  parse_write_name(name, symtab_lookup_symbol(name.c_str(), nullptr, DOMAIN_VAR, nullptr, nullptr),
                   nullptr, load_command);
}
