// V850 instructions: one statement matched against the rows of its
// mnemonic, its registers, register lists, condition names and operands
// with the relocation operators parsed and inserted, and the instruction
// written with its fixups or as a relaxable branch.
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "zask/config/v850/v850.h"

namespace zask::v850 {

namespace {

// One row of a name table. table_search bisects these arrays with strcasecmp, so a new row must go
// in at its sorted place, and its value must not be negative, since -1 means not found.
struct name_value {
  const char *name;
  int value;
};

// Sorted for lookup without regard to case.
const name_value general_registers[] = {
    {"ep", 30},  {"gp", 4},   {"hp", 2},   {"lp", 31},  {"r0", 0},   {"r1", 1},   {"r10", 10}, {"r11", 11},
    {"r12", 12}, {"r13", 13}, {"r14", 14}, {"r15", 15}, {"r16", 16}, {"r17", 17}, {"r18", 18}, {"r19", 19},
    {"r2", 2},   {"r20", 20}, {"r21", 21}, {"r22", 22}, {"r23", 23}, {"r24", 24}, {"r25", 25}, {"r26", 26},
    {"r27", 27}, {"r28", 28}, {"r29", 29}, {"r3", 3},   {"r30", 30}, {"r31", 31}, {"r4", 4},   {"r5", 5},
    {"r6", 6},   {"r7", 7},   {"r8", 8},   {"r9", 9},   {"sp", 3},   {"tp", 5},   {"zero", 0},
};

// The values run from 0 to 5 and from 16 to 27; read_system_register accepts those same ranges for
// a register given as a number, so the two must change together.
const name_value system_registers[] = {
    {"asid", 23},  {"bpam", 25},  {"bpav", 24}, {"bpc", 22},  {"bpdm", 27}, {"bpdv", 26},
    {"ctbp", 20},  {"ctpc", 16},  {"ctpsw", 17}, {"dbpc", 18}, {"dbpsw", 19}, {"dir", 21},
    {"ecr", 4},    {"eipc", 0},   {"eipsw", 1}, {"fepc", 2},  {"fepsw", 3}, {"psw", 5},
};

// Short names accepted inside register lists alone. parse_register_list turns the value 5 into bit
// 3 and a value below 4 into bit 19 of the instruction word.
const name_value list_system_registers[] = {{"PS", 5}, {"SR", 1}};

// Opposite conditions differ by 8, such as z (2) and nz (10) or le (7) and gt (15).
// md_convert_frag relies on this when it inverts a branch by flipping bit 3. Several names share
// one code, as c and l do.
const name_value condition_names[] = {
    {"c", 1},   {"e", 2},   {"ge", 14}, {"gt", 15}, {"h", 11},  {"l", 1},   {"le", 7},  {"lt", 6},
    {"n", 4},   {"nc", 9},  {"ne", 10}, {"nh", 3},  {"nl", 9},  {"ns", 12}, {"nv", 8},  {"nz", 10},
    {"p", 12},  {"s", 4},   {"sa", 13}, {"t", 5},   {"v", 0},   {"z", 2},
};

// Bisects the half-open range from low to high. In list_system_registers "ps" is first compared
// with "SR" at index 1, sorts before it, and is then found at index 0, giving 5.
template <std::size_t N>
int table_search(const name_value (&table)[N], const char *name) {
  std::size_t low = 0, high = N;
  while (low < high) {
    std::size_t mid = (low + high) / 2;
    int cmp = strcasecmp(name, table[mid].name);
    if (cmp == 0) return table[mid].value;
    if (cmp < 0)
      high = mid;
    else
      low = mid + 1;
  }
  return -1;
}

// A name of one of the tables; a symbol of that name is looked through
// first: an alias of another symbol is searched under that name, and where
// numbers are allowed a symbol valued 0 to 31 is that number.
template <std::size_t N>
int name_search(const name_value (&table)[N], const char *name, bool accept_numbers) {
  // Symbols come before the table, so a program can rename a register. A word that is no symbol
  // goes straight to the table.
  if (asm_symbol *s = symbol_lookup(name)) {
    // One level of alias is followed: the new name goes to the table and is not looked up as a
    // symbol again. Such an alias is not read as a number, even where numbers are allowed.
    if (symbol_is_equated(s) && symbol_expression_of(s)->add_symbol != nullptr) {
      name = symbol_name_of(symbol_expression_of(s)->add_symbol);
    } else if (accept_numbers) {
      offsetT value = static_cast<offsetT>(symbol_value_get(s));
      // A value outside 0 to 31 is no register number; the search then goes on in the table under
      // the symbol's own name.
      if (value >= 0 && value <= 31) return static_cast<int>(value);
    }
  }
  return table_search(table, name);
}

// The value of the word at the input position in the table, the input then
// after the word; -1 and the input unmoved when it is none of the names.
template <std::size_t N>
int read_name(const name_value (&table)[N], bool accept_numbers) {
  char *start = input_pointer;
  // The scan ends the word in place with a terminator and hands back the character that stood
  // there. The search has to run before that character is put back, because it reads the word as a
  // C string.
  char c = scan_symbol_end();
  int value = name_search(table, start, accept_numbers);
  *input_pointer = c;
  if (value < 0) input_pointer = start;
  return value;
}

// Wraps a looked-up value as an expression. On failure *e is left untouched and false is returned,
// so a caller can try the next kind of name with the same expression.
bool found(int value, expr_operator op, asm_expression *e) {
  if (value < 0) return false;
  *e = asm_expression();
  e->op = op;
  e->add_number = value;
  return true;
}

// Numbers are not accepted, so a symbol valued 5 does not pass for r5; a register name or an alias
// of one is needed.
bool read_general_register(asm_expression *e) { return found(read_name(general_registers, false), op_register, e); }

// Tries the names first, then a decimal number, then the list names if the text does not start
// with a digit. The last two are reached only when accept_numbers is set. On failure the input is
// back where it began.
bool read_system_register(asm_expression *e, bool accept_numbers, bool accept_list_names) {
  int reg = read_name(system_registers, accept_numbers);
  if (reg < 0 && accept_numbers) {
    char *start = input_pointer;
    if (*input_pointer >= '0' && *input_pointer <= '9') {
      char *end = nullptr;
      long n = std::strtol(input_pointer, &end, 10);
      input_pointer = end;
      // Numbers that no row of system_registers carries are refused: 17 is taken as ctpsw, while
      // 12 and 28 give -1.
      reg = (n < 0 || (n > 5 && n < 16) || n > 27) ? -1 : static_cast<int>(n);
    } else if (accept_list_names) {
      reg = read_name(list_system_registers, false);
    }
    if (reg < 0) input_pointer = start;
  }
  return found(reg, op_register, e);
}

// A condition is returned as op_constant, not op_register, because md_assemble accepts a register
// result just for operands flagged as general or system registers.
bool read_condition(asm_expression *e) { return found(read_name(condition_names, false), op_constant, e); }

// The registers of the three list operands: bit of the instruction word
// to register, -1 for bits that stand for none.
struct register_list_map {
  // Doubles as the key of the map: parse_register_list picks the map whose mask equals the
  // operand's shift.
  std::uint32_t mask;
  int reg[32];
};

constexpr register_list_map make_map(std::uint32_t mask, std::initializer_list<std::pair<int, int>> bits) {
  register_list_map m{mask, {}};
  // Bits left out of the list must hold -1 and not the zero the braces give. Zero is r0, and a
  // list naming r0 would then set each of those bits instead of being refused.
  for (int &r : m.reg) r = -1;
  for (auto [bit, reg] : bits) m.reg[bit] = reg;
  return m;
}

// The bits do not follow register order: in the first map r30 is bit 0 and r20 is bit 27. Bit 19
// is in none of the maps, since parse_register_list sets it directly.
constexpr register_list_map list_maps[] = {
    make_map(V850_LIST12_MASK, {{0, 30}, {21, 31}, {22, 29}, {23, 28}, {24, 23}, {25, 22}, {26, 21},
                                {27, 20}, {28, 27}, {29, 26}, {30, 25}, {31, 24}}),
    make_map(V850_LIST_A_MASK, {{0, 19}, {1, 18}, {2, 17}, {3, 16}, {20, 30}, {21, 31}, {22, 29}, {23, 28},
                                {24, 23}, {25, 22}, {26, 21}, {27, 20}, {28, 27}, {29, 26}, {30, 25}, {31, 24}}),
    make_map(V850_LIST_B_MASK, {{0, 3}, {1, 2}, {2, 1}, {20, 14}, {21, 15}, {22, 13}, {23, 12}, {24, 7},
                                {25, 6}, {26, 5}, {27, 4}, {28, 11}, {29, 10}, {30, 9}, {31, 8}}),
};

// Sets the bits that stand for register `reg`; false when none does.
bool set_list_bits(std::uint32_t *insn, const register_list_map &map, int reg) {
  // The bits are ORed in, so naming a register twice leaves the same word. With the first map, r20
  // sets bit 27.
  bool found = false;
  for (int bit = 0; bit < 32; ++bit)
    if (map.reg[bit] == reg) {
      *insn |= 1u << bit;
      found = true;
    }
  return found;
}

void skip_blanks() {
  while (*input_pointer == ' ' || *input_pointer == '\t') ++input_pointer;
}

}  // namespace

// ---------------------------------------------------------------------------
// Register lists

const char *parse_register_list(std::uint32_t *insn, const v850_operand_entry &operand) {
  // For a list operand the shift field holds a mask that names the kind of list, not a distance.
  // Bits go straight into *insn; the result is null on success and otherwise the error text for
  // the row.
  const register_list_map *map = nullptr;
  for (const register_list_map &m : list_maps)
    if (m.mask == static_cast<std::uint32_t>(operand.shift)) map = &m;
  if (map == nullptr) {
    msg_error("unknown operand shift: %x\n", static_cast<unsigned>(operand.shift));
    return "internal failure in parse_register_list";
  }
  const bool list12 = map->mask == V850_LIST12_MASK, list_a = map->mask == V850_LIST_A_MASK;
  skip_blanks();
  // Without a brace the operand is a constant whose bits name the registers.
  if (*input_pointer != '{') {
    asm_expression e;
    expression(&e);
    if (e.op != op_constant) return "constant expression or register list expected";
    // Cut to 32 bits first, so a negative constant such as -1 shows its high bits and is refused
    // by the checks below.
    const std::uint32_t bits = static_cast<std::uint32_t>(e.add_number);
    if (list12) {
      if (bits & 0xfffff000u) return "high bits set in register list expression";
      // Bit k stands for register 20 + k. The constant 0x801 names r20 and r31, which sets bits 27
      // and 21 of the instruction word.
      for (int k = 0; k < 12; ++k)
        if (bits & (1u << k)) set_list_bits(insn, *map, 20 + k);
    } else {
      if (bits & 0xfffe0000u) return "high bits set in register list expression";
      if (list_a) {
        for (int k = 0; k < 15; ++k)
          if (bits & (1u << k)) set_list_bits(insn, *map, k + 1);
        if (bits & (1u << 15)) *insn |= 1u << 3;
      } else {
        for (int k = 0; k < 16; ++k)
          if (bits & (1u << k)) set_list_bits(insn, *map, 16 + k);
      }
      if (bits & (1u << 16)) *insn |= 1u << 19;
    }
    return nullptr;
  }
  ++input_pointer;
  int previous = 0;
  for (;;) {
    asm_expression e;
    if (read_general_register(&e)) {
      previous = static_cast<int>(e.add_number);
      // Bits of earlier registers may already be set when this fails. That does no harm in
      // md_assemble, which starts each row again from the opcode's own word.
      if (!set_list_bits(insn, *map, previous)) return "illegal register included in list";
    } else if (read_system_register(&e, true, true)) {
      previous = static_cast<int>(e.add_number);
      if (list12) return "system registers cannot be included in list";
      // The value 5 is PSW, however it was written, and has a bit of its own. Values 0 to 3, and
      // SR, share bit 19; 4 and those from 16 up have no bit and are refused.
      if (e.add_number == 5) {
        if (list_a) return "PSW cannot be included in list";
        *insn |= 1u << 3;
      } else if (e.add_number < 4) {
        *insn |= 1u << 19;
      } else {
        return "High value system registers cannot be included in list";
      }
    } else if (*input_pointer == '}') {
      ++input_pointer;
      return nullptr;
    } else if (*input_pointer == ',') {
      ++input_pointer;
      continue;
    } else if (*input_pointer == '-') {
      ++input_pointer;
      asm_expression last;
      if (!read_general_register(&last)) return "second register should follow dash in register list";
      // The register before the dash was set when it was read, so the range starts one above it:
      // r20-r23 adds 21, 22 and 23 here. When the second register is not the higher one, nothing
      // is added.
      for (int reg = previous + 1; reg <= last.add_number; ++reg)
        if (!set_list_bits(insn, *map, reg)) return "illegal register included in list";
      previous = static_cast<int>(last.add_number);
    } else {
      return nullptr;
    }
    skip_blanks();
  }
}

// ---------------------------------------------------------------------------
// Relocation operators

namespace {

bool operand_is(const v850_operand_entry *operand, int bits, int shift) {
  return operand->bits == bits && operand->shift == shift;
}

// The error is given at once rather than deferred, and the special code tells md_assemble to stop
// matching, so the other rows do not add complaints of their own.
jorb_reloc_code_real_type refuse(const char *name) {
  msg_error("%s() relocation used on an instruction which does not support it", name);
  return reloc_operator_refused;
}

// A null operand means a data directive, and must be tested first because the later tests read
// through the pointer. A width of -1 marks the split field, which has no single width and shift.
jorb_reloc_code_real_type area_offset_code(const v850_operand_entry *operand, bool small) {
  if (operand == nullptr) return small ? JORB_RELOC_V850_SDA_16_16_OFFSET : JORB_RELOC_V850_ZDA_16_16_OFFSET;
  if (operand_is(operand, 15, 17))
    return small ? JORB_RELOC_V850_SDA_15_16_OFFSET : JORB_RELOC_V850_ZDA_15_16_OFFSET;
  if (operand->bits == -1)
    return small ? JORB_RELOC_V850_SDA_16_16_SPLIT_OFFSET : JORB_RELOC_V850_ZDA_16_16_SPLIT_OFFSET;
  if (operand_is(operand, 16, 16))
    return small ? JORB_RELOC_V850_SDA_16_16_OFFSET : JORB_RELOC_V850_ZDA_16_16_OFFSET;
  return refuse(small ? "sdaoff" : "zdaoff");
}

jorb_reloc_code_real_type tiny_offset_code(const v850_operand_entry *operand) {
  if (operand == nullptr) return JORB_RELOC_V850_TDA_7_7_OFFSET;
  if (operand_is(operand, 6, 1)) return JORB_RELOC_V850_TDA_6_8_OFFSET;
  // Two fields can have the same width; whether the operand has an insert function tells them
  // apart here, and again for the 7-bit fields below.
  if (operand->bits == 4) return operand->insert ? JORB_RELOC_V850_TDA_4_5_OFFSET : JORB_RELOC_V850_TDA_4_4_OFFSET;
  if (operand_is(operand, 16, 16)) return JORB_RELOC_V850_TDA_16_16_OFFSET;
  if (operand->bits == 7) return operand->insert ? JORB_RELOC_V850_TDA_7_8_OFFSET : JORB_RELOC_V850_TDA_7_7_OFFSET;
  return refuse("tdaoff");
}

jorb_reloc_code_real_type call_table_code(const v850_operand_entry *operand) {
  if (operand == nullptr) return JORB_RELOC_V850_CALLT_16_16_OFFSET;
  if (operand_is(operand, 6, 0)) return JORB_RELOC_V850_CALLT_6_7_OFFSET;
  return refuse("ctoff");
}

}  // namespace

// Recognises a relocation operator at the input and picks the code that suits the operand. On a
// match the input rests at the operator's parenthesis, so the caller's expression() reads the
// argument with its parentheses; for "hi(x)" it moves two characters. Without a match the input is
// unmoved.
jorb_reloc_code_real_type v850_reloc_operator(const v850_operand_entry *operand) {
  bool paren_skipped = false;
  // Allows an operator inside an outer parenthesis, as in "(lo(x))". md_assemble skips the closing
  // one after the operand.
  if (*input_pointer == '(') {
    ++input_pointer;
    paren_skipped = true;
  }
  auto is = [](const char *prefix) {
    std::size_t n = std::strlen(prefix);
    if (std::strncmp(input_pointer, prefix, n) != 0) return false;
    input_pointer += n - 1;  // at the operator's own parenthesis
    return true;
  };
  if (is("hi0(")) return JORB_RELOC_HI16;
  if (is("hi(")) return JORB_RELOC_HI16_S;
  if (is("lo(")) return JORB_RELOC_LO16;
  if (is("sdaoff(")) return area_offset_code(operand, true);
  if (is("zdaoff(")) return area_offset_code(operand, false);
  if (is("tdaoff(")) return tiny_offset_code(operand);
  if (is("hilo(")) return JORB_RELOC_32;
  if (is("ctoff(")) return call_table_code(operand);
  // With no operator the parenthesis belongs to an ordinary expression, which has to see it.
  if (paren_skipped) --input_pointer;
  return JORB_RELOC_UNUSED;
}

offsetT v850_reduce_constant(jorb_reloc_code_real_type code, offsetT value) {
  auto sext16 = [](std::uint32_t v) { return static_cast<offsetT>(static_cast<std::int16_t>(v & 0xffff)); };
  const auto v = static_cast<std::uint32_t>(value);
  switch (code) {
    // The low half is sign-extended when it is added back, so the high half takes a carry from bit
    // 15. For 0x12348000 this gives 0x1235 and the low half gives -0x8000; 0x12350000 - 0x8000 is
    // the value again. For 0xffff8000 the carry wraps the high half to 0.
    case JORB_RELOC_HI16_S: return sext16((v >> 16) + ((v >> 15) & 1));
    case JORB_RELOC_HI16: return sext16(v >> 16);
    case JORB_RELOC_LO16:
    case JORB_RELOC_V850_ZDA_16_16_OFFSET: return sext16(v);
    default: return value;
  }
}

// ---------------------------------------------------------------------------
// Operand insertion

namespace {

// Messages of the operands of the row being tried: given only when the row
// is the one taken, so a row that fails later leaves no message behind.
struct operand_message {
  bool error;
  std::string text;
};
// Non-null while md_assemble tries a row, when it points at a vector local to that call. It must
// be cleared before that vector goes. When it is null, as for md_apply_fix3, messages are given at
// once.
std::vector<operand_message> *deferred_messages = nullptr;

// The text is passed through "%s" because it can contain the source statement, where a percent
// sign would otherwise be read as a format.
void report(bool error, const char *file, unsigned line, const std::string &text) {
  if (deferred_messages != nullptr) {
    deferred_messages->push_back({error, text});
  } else if (file != nullptr) {
    if (error)
      msg_error_at(file, line, "%s", text.c_str());
    else
      msg_warning_at(file, line, "%s", text.c_str());
  } else if (error) {
    msg_error("%s", text.c_str());
  } else {
    msg_warning("%s", text.c_str());
  }
}

}  // namespace

// Returns the word with the value placed in the operand's field. The plain path ORs the bits in,
// so the field must still be zero. A value out of range is reported, but a word is returned all
// the same.
std::uint32_t v850_put_operand(std::uint32_t insn, const v850_operand_entry &operand, offsetT value,
                               const char *file, unsigned line, const char *text) {
  const bool is_signed = operand.flags & OPF_SIGNED;
  if (operand.insert != nullptr) {
    const char *message = nullptr;
    insn = operand.insert(insn, static_cast<std::int32_t>(value), &message);
    // The severity hangs on the wording: an insert function's message counts as an error only if
    // it contains one of the two phrases searched for, so rewording a message can turn an error
    // into a warning.
    if (message != nullptr) {
      // A value the field cannot hold would be cut silently: that is an
      // error; an alignment slip stays a warning.
      const bool range = std::strstr(message, "out of range") != nullptr || std::strstr(message, "not in range");
      std::string full = text != nullptr ? std::string(text) + ": " + message : std::string(message);
      report(range, file, line, full);
    }
    return insn;
  }
  if (operand.bits <= 0 || operand.bits >= 32) return insn;  // lists, ep and the immediates that follow
  const offsetT width = offsetT{1} << operand.bits, half = width / 2;
  offsetT low, high, shown_low, shown_high;
  if (is_signed) {
    low = shown_low = -half;
    shown_high = half - 1;
    high = settings.warn_signed_overflow ? half - 1 : width - 1;
  } else {
    shown_low = 0;
    high = shown_high = width - 1;
    low = settings.warn_unsigned_overflow ? 0 : -half;
  }
  // Values the field holds only in the relaxed reading (a signed field
  // given its unsigned pattern, or the reverse) are accepted unless the
  // matching -mwarn option asks for a warning; values outside both readings
  // are errors.
  const offsetT lax_low = -half, lax_high = width - 1;
  // For a signed 5-bit field, -16 to 15 always passes. 20 passes as a bit pattern, or draws a
  // warning under the option; 40 is an error. For an unsigned one, -3 is likewise taken or warned
  // about, and -17 is an error.
  if (value < low || value > high) {
    std::string shown = text != nullptr ? std::string(text) + ": " : std::string();
    report(value < lax_low || value > lax_high, file, line,
           "operand out of range (" + shown + std::to_string(static_cast<long>(value)) + " not between " +
               std::to_string(static_cast<long>(shown_low)) + " and " +
               std::to_string(static_cast<long>(shown_high)) + ")");
  }
  // The mask keeps a negative value inside its field: -3 in 5 bits becomes 29, and the bits above
  // stay clear.
  return insn | ((static_cast<std::uint32_t>(value) & static_cast<std::uint32_t>(width - 1)) << operand.shift);
}

// ---------------------------------------------------------------------------
// Statements

namespace {

constexpr int max_insn_fixups = 5;

// A fixup noted while a row is tried. It cannot be created yet, because the row may still fail and
// the instruction has no place in a frag. The operand is an index into v850_operand_table.
struct pending_fixup {
  asm_expression exp;
  int operand;
  jorb_reloc_code_real_type code;
};

// An immediate that follows the instruction word, 2 or 4 bytes long. It is kept apart from the
// word because it is written after it.
struct extra_data_t {
  bool present = false;
  int length = 0;
  valueT value = 0;
};

// Commas and brackets count as blanks between operands, so "4[r5]" and "4,r5" read alike.
bool skippable(char c) { return c == ' ' || c == ',' || c == '[' || c == ']'; }

void add_fixup(pending_fixup *fixups, int *count, const asm_expression &e, int operand,
               jorb_reloc_code_real_type code) {
  if (*count >= max_insn_fixups) msg_fatal("too many fixups");
  fixups[(*count)++] = {e, operand, code};
}

// The length of an instruction word: 4 bytes for the 32-bit formats, 2 for
// the others (the mov with a 32-bit immediate is a 16-bit word followed by
// its immediate).
int insn_length(std::uint32_t insn) { return ((insn & 0x600) == 0x600 && (insn & 0xffe0) != 0x620) ? 4 : 2; }

}  // namespace

// Tries the rows of the mnemonic in table order and takes the first whose operands all parse. It
// then gives that row's messages and writes either a relaxable branch or a fixed instruction with
// its fixups.
void md_assemble(char *statement) {
  // The statement as written, whole, for the messages.
  const std::string copy = statement;

  // The operand parsers all work on the shared input_pointer, which is aimed into the statement
  // below; each return has to put the caller's position back.
  char *saved_input = input_pointer;
  char *p = statement;
  while (*p != 0 && *p != ' ' && *p != '\t') ++p;
  std::string mnemonic(statement, p);
  while (*p == ' ' || *p == '\t') ++p;
  char *start_of_operands = p;

  // The table must give the first row of the mnemonic: the others are reached by stepping forward
  // through neighbouring rows of the same name.
  const auto *opcode = static_cast<const v850_opcode_entry *>(hash_lookup_value(v850_opcode_hash, mnemonic.c_str()));
  if (opcode == nullptr) {
    msg_error("Unrecognized opcode: `%s'", mnemonic.c_str());
    input_pointer = saved_input;
    return;
  }

  pending_fixup fixups[max_insn_fixups];
  int fixup_count = 0;
  bool relaxable = false;
  extra_data_t extra;
  std::uint32_t insn = 0;
  const char *errmsg = nullptr;
  char *str = start_of_operands;
  std::vector<operand_message> messages;

  for (;;) {
    bool match = false;
    bool give_up = false;
    messages.clear();
    // Only the first row can fail here, since the step to the next row passes over those the
    // processor lacks.
    if ((opcode->processors & settings.processor_mask) == 0) {
      errmsg = "Target processor does not support this instruction.";
    } else {
      // Everything a failed row may have changed is reset, and the operands are read again from
      // their start.
      relaxable = false;
      fixup_count = 0;
      extra = extra_data_t();
      insn = opcode->opcode;
      str = start_of_operands;
      deferred_messages = &messages;
      match = true;
      for (const std::uint8_t *index = opcode->operands; *index != 0; ++index) {
        const v850_operand_entry &operand = v850_operand_table[*index];
        errmsg = nullptr;
        while (skippable(*str)) ++str;
        if (operand.flags & OPF_RELAX) relaxable = true;
        input_pointer = str;
        asm_expression ex;
        jorb_reloc_code_real_type code = v850_reloc_operator(&operand);
        if (code == reloc_operator_refused) {
          // Reported already; the statement counts as matched.
          str = input_pointer;
          break;
        }
        if (code != JORB_RELOC_UNUSED) {
          expression(&ex);
          if (code == JORB_RELOC_32) {
            // The 32-bit operator needs a row with a 32-bit immediate after the word. Elsewhere
            // the row fails quietly, so that a longer form of the mnemonic can still match.
            if (!(operand.flags & OPF_IMM32_FOLLOWS)) {
              errmsg = "immediate operand is too large";
              match = false;
              break;
            }
            extra.present = true;
            extra.length = 4;
            extra.value = ex.op == op_constant ? 0 : static_cast<valueT>(ex.add_number);
          } else if (ex.op == op_constant && code != JORB_RELOC_HI16_S && code != JORB_RELOC_HI16 &&
                     code != JORB_RELOC_LO16 && code != JORB_RELOC_V850_ZDA_16_16_OFFSET) {
            std::fprintf(stderr, "reloc: %d\n", static_cast<int>(code));
            msg_error("AAARG -> unhandled constant reloc");
          }
          // Constants are reduced by their operator when the fixup is applied.
          add_fixup(fixups, &fixup_count, ex, *index, code);
        } else {
          if (operand.flags & OPF_GPR) {
            if (!read_general_register(&ex)) {
              errmsg = "invalid register name";
            } else if ((operand.flags & OPF_NOT_R0) && ex.add_number == 0) {
              // No other row of the mnemonic takes r0 in this place either.
              errmsg = "register r0 cannot be used here";
              give_up = true;
            }
          } else if (operand.flags & OPF_SYSREG) {
            if (!read_system_register(&ex, true, false)) errmsg = "invalid system register name";
          } else if (operand.flags & OPF_EP) {
            char *start = input_pointer;
            char c = scan_symbol_end();
            bool ep = std::strcmp(start, "ep") == 0 || std::strcmp(start, "r30") == 0;
            *input_pointer = c;
            if (!ep) {
              input_pointer = start;
              errmsg = "expected EP register";
              match = false;
              break;
            }
            // This operand adds no bits, so it skips the shared code below and has to move past
            // its own separators.
            str = input_pointer;
            while (skippable(*str)) ++str;
            continue;
          } else if (operand.flags & OPF_COND) {
            if (!read_condition(&ex)) errmsg = "invalid condition code name";
          } else if (operand.flags & OPF_REGLIST) {
            errmsg = parse_register_list(&insn, operand);
            // The list has already set its bits in the word. A constant 0 lets the operand pass
            // through the shared switch without adding more.
            ex = asm_expression();
            ex.op = op_constant;
          } else if (operand.flags & OPF_IMM16_FOLLOWS) {
            expression(&ex);
            if (ex.op != op_constant) {
              errmsg = "constant expression expected";
            } else if (static_cast<std::uint32_t>(ex.add_number) & 0xffff0000u) {
              // For the instruction pattern tested here, a constant with an empty low half stands
              // for its high half: 0x12340000 becomes 0x1234. Others that need more than 16 bits
              // fail the row, and so does -1.
              if ((ex.add_number & 0xffff) == 0 && (insn & 0x1fffc0) == 0x130780)
                ex.add_number = static_cast<offsetT>(static_cast<std::uint32_t>(ex.add_number) >> 16);
              else
                errmsg = "constant too big to fit into instruction";
            }
            extra.present = true;
            extra.length = 2;
            extra.value = static_cast<valueT>(ex.add_number);
            // The value now lives in the extra data; zero keeps the shared insertion from putting
            // it into the word too.
            ex.add_number = 0;
          } else if (operand.flags & OPF_IMM32_FOLLOWS) {
            expression(&ex);
            if (ex.op != op_constant) errmsg = "constant expression expected";
            extra.present = true;
            extra.length = 4;
            extra.value = static_cast<valueT>(ex.add_number);
            ex.add_number = 0;
          } else {
            char *start = input_pointer;
            // A register name must be caught before expression() takes it for a symbol. Failing
            // the row lets another row that has a register in this place match.
            if (read_general_register(&ex)) {
              // An alias such as ".set zero, 0" may match a register name:
              // only a value that is no constant is refused.
              input_pointer = start;
              char c = scan_symbol_end();
              // Asked before expression() runs, since that may create the symbol. One made just by
              // this attempt is forgotten again, so a failed row does not leave it behind.
              bool existed = symbol_lookup(start) != nullptr;
              *input_pointer = c;
              input_pointer = start;
              expression(&ex);
              if (ex.op != op_constant) {
                // Reading one entry ahead is in bounds, because the operand list ends with a 0 and
                // the current entry is not it.
                if (index[1] != 0 && (v850_operand_table[index[1]].flags & OPF_GPR))
                  errmsg = "syntax error: value is missing before the register name";
                else
                  errmsg = "syntax error: register not expected";
                if (!existed && ex.op == op_symbol && ex.add_symbol != nullptr) symbol_forget(ex.add_symbol);
              }
            } else if (read_system_register(&ex, false, false)) {
              errmsg = "syntax error: system register not expected";
            } else if (read_condition(&ex)) {
              errmsg = "syntax error: condition code not expected";
            } else {
              expression(&ex);
              // v850_put_operand could accept 20 in a signed 5-bit field as a bit pattern. Failing
              // the row here instead leaves the value to a row with a wider immediate.
              if ((opcode->opcode & 0x7e0) == 0x200 && operand.bits == 5 && ex.op == op_constant &&
                  (ex.add_number < -16 || ex.add_number > 15))
                errmsg = "immediate operand is too large";
            }
          }
          if (errmsg != nullptr) {
            match = false;
            break;
          }
          switch (ex.op) {
            case op_illegal: errmsg = "illegal operand"; break;
            case op_absent: errmsg = "missing operand"; break;
            case op_register:
              if (!(operand.flags & (OPF_GPR | OPF_SYSREG))) {
                errmsg = "invalid operand";
                break;
              }
              insn = v850_put_operand(insn, operand, ex.add_number, nullptr, 0, copy.c_str());
              break;
            case op_constant: insn = v850_put_operand(insn, operand, ex.add_number, nullptr, 0, copy.c_str()); break;
            // A value not known yet, such as a symbol. The unused code marks it for insertion into
            // the instruction word itself when the fixup is applied.
            default: add_fixup(fixups, &fixup_count, ex, *index, JORB_RELOC_UNUSED); break;
          }
          if (errmsg != nullptr) {
            match = false;
            break;
          }
        }
        str = input_pointer;
        while (skippable(*str) || *str == ')') ++str;
      }
      // Cleared once the operands are done, so that messages from here on are given directly.
      deferred_messages = nullptr;
    }
    if (match) break;
    // The next row of the mnemonic that the processor has.
    const v850_opcode_entry *next = opcode + 1;
    while (!give_up && next->name != nullptr && std::strcmp(next->name, opcode->name) == 0 &&
           (next->processors & settings.processor_mask) == 0)
      ++next;
    if (give_up || next->name == nullptr || std::strcmp(next->name, opcode->name) != 0) {
      // The text comes from the last row tried; the reasons earlier rows failed are dropped.
      msg_error("%s: %s", copy.c_str(), errmsg);
      input_pointer = saved_input;
      return;
    }
    opcode = next;
  }

  for (const operand_message &m : messages) {
    if (m.error)
      msg_error("%s", m.text.c_str());
    else
      msg_warning("%s", m.text.c_str());
  }
  while (*str == ' ' || *str == '\t') ++str;
  // A row matches once its own operands are read, even with text left over. The rest is noticed
  // only here, when no further row will be tried.
  if (*str != 0) msg_error("junk at end of line: `%s'", str);
  input_pointer = saved_input;

  // The line entry belongs to the start of the instruction, before a
  // relaxable branch closes the frag.
  dwarf2_note_insn_line(0);

  // A constant target leaves no fixup: its displacement is already in the word, so the branch is
  // written below as a plain instruction.
  if (relaxable && fixup_count > 0) {
    const pending_fixup &first = fixups[0];
    asm_symbol *symbol;
    offsetT offset = 0;
    asm_expression e = first.exp;
    if (e.op == op_symbol) {
      symbol = e.add_symbol;
      offset = e.add_number;
    } else {
      // A target that is not a plain symbol plus offset is wrapped in a symbol of its own, because
      // the frag holds just one symbol and one offset.
      symbol = expr_to_symbol(&e);
    }
    const bool unconditional = mnemonic == "br" || mnemonic == "jbr";
    // These are the lengths of the long forms in v850_relax_table: 4 for a jr, and 6 for an
    // inverted 2-byte branch followed by a jr.
    const int max = unconditional ? 4 : 6;
    const std::uint32_t state = unconditional ? UNCOND_SHORT : COND_SHORT;
    // The subtype carries the operand index along with the state. md_convert_frag uses that
    // operand for the short form and the next index for the long one, so the table entry after a
    // relaxable operand must be the long displacement.
    char *f = frag_start_variant(frag_machine_dependent, max, max - 2,
                                 relax_subtype(state, static_cast<std::uint32_t>(first.operand)), symbol, offset,
                                 nullptr);
    number_to_chars_littleendian(f, insn, 2);
    std::memset(f + 2, 0, static_cast<std::size_t>(max - 2));
    return;
  }

  const int size = insn_length(insn);
  const int total = size + (extra.present ? extra.length : 0);
  char *f = frag_alloc_bytes(static_cast<unsigned long>(total));
  // Read after the allocation, so that it is the frag the new bytes lie in.
  frag_record *frag = current_frag;
  const int insn_where = static_cast<int>(f - frag->contents());
  number_to_chars_littleendian(f, insn, size);
  if (extra.present) number_to_chars_littleendian(f + size, extra.value, extra.length);
  // Relocation fields are measured from the last piece written: the
  // instruction or the data after it.
  const int piece = extra.present ? insn_where + size : insn_where;

  for (int i = 0; i < fixup_count; ++i) {
    pending_fixup &fx = fixups[i];
    if (fx.code == JORB_RELOC_UNUSED) {
      // The instruction word itself, to insert the operand into once the
      // value is known; pc-relative only for displacements.
      const v850_operand_entry &operand = v850_operand_table[fx.operand];
      fixup_record *fix = fixup_new_expression(frag, insn_where, size, &fx.exp, (operand.flags & OPF_PCREL) ? 1 : 0,
                                               operand_fixup_code(fx.operand));
      // md_apply_fix3 checks the range through v850_put_operand when it resolves the value.
      fix->flags |= FIX_NO_OVERFLOW;
      continue;
    }
    const reloc_howto_type *howto = jorb_reloc_type_lookup(output_handle, fx.code);
    if (howto == nullptr) msg_internal_abort(__FILE__, __LINE__, "md_assemble");
    const int rsize = static_cast<int>(jorb_get_reloc_size(howto));
    if (rsize != 2 && rsize != 4) msg_internal_abort(__FILE__, __LINE__, "md_assemble");
    // Puts the field at the end of the piece. A 2-byte field in a 4-byte instruction lands at
    // offset 2. For a 2-byte instruction with a 32-bit immediate the sum is 2 + 2 - 4 = 0, and the
    // 2 added below moves it onto the immediate.
    int where = piece + size - rsize;
    if (fx.code == JORB_RELOC_32) where += 2;
    fixup_record *fix = fixup_new_expression(frag, where, rsize, &fx.exp, howto->pc_relative ? 1 : 0, fx.code);
    // The halves are cut on purpose; a zero-area offset is checked when
    // it is applied.
    if (fx.code == JORB_RELOC_LO16 || fx.code == JORB_RELOC_HI16 || fx.code == JORB_RELOC_HI16_S ||
        fx.code == JORB_RELOC_V850_ZDA_16_16_OFFSET)
      fix->flags |= FIX_NO_OVERFLOW;
  }
}

// Drops a pointer that would outlive its vector if a statement were abandoned while a row was
// being tried.
void v850_insn_reset() { deferred_messages = nullptr; }

}  // namespace zask::v850
