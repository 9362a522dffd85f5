// MIPS16 statements: the operand parser over the MIPS16 table, the short
// and extended encodings of immediates, and the MIPS16 macros.
#include <cctype>
#include <cstring>

#include "zask/config/mips/mips.h"

namespace zask::mips {

namespace {

// Parses a MIPS16 statement into an instruction word and expands macro instructions into sequences
// of real ones. mips16_ip finds the mnemonic in the hash table and tries the entries of that name
// in turn, leaving the opcode and registers in the mips_insn and unsettled values in the shared
// imm_operand, offset_operand and their reloc arrays. mips16_immed chooses between the short and
// the extended encoding by the limits in immed_table, and the parser calls it for constants of
// entries that are not macros. mips16_macro reads the register fields and shared operands the
// parser left, so it must run before another statement is parsed.
const char here[] = "zask/config/mips/mips16.cpp";

// The columns follow mips16_immed_operand: letter, short bits, extended bits, scale, position in
// the word, short form unsigned, extended form unsigned, pc-relative. 'W', for example, has 5
// short bits scaled by 4, so its short form holds 0 to 124 in steps of 4, while its extended form
// holds any signed 16-bit value.
const mips16_immed_operand immed_table[] = {
    {'<', 3, 5, 0, 2, true, true, false},   {'>', 3, 5, 0, 8, true, true, false},
    {'[', 3, 6, 0, 2, true, true, false},   {']', 3, 6, 0, 8, true, true, false},
    {'4', 4, 15, 0, 0, false, false, false}, {'5', 5, 16, 0, 0, true, false, false},
    {'H', 5, 16, 1, 0, true, false, false}, {'W', 5, 16, 2, 0, true, false, false},
    {'D', 5, 16, 3, 0, true, false, false}, {'j', 5, 16, 0, 0, false, false, false},
    {'8', 8, 16, 0, 0, true, false, false}, {'V', 8, 16, 2, 0, true, false, false},
    {'C', 8, 16, 3, 0, true, false, false}, {'U', 8, 16, 0, 0, true, true, false},
    {'k', 8, 16, 0, 0, false, false, false}, {'K', 8, 16, 3, 0, false, false, false},
    {'p', 8, 16, 0, 0, false, false, true}, {'q', 11, 16, 0, 0, false, false, true},
    {'A', 8, 16, 2, 0, true, false, true},  {'B', 5, 16, 3, 0, true, false, true},
    {'E', 5, 16, 2, 0, true, false, true},
};

// 32-bit register to MIPS16 register number, -1 when it has none.
int mips16_number(unsigned reg) {
  for (int i = 0; i < 8; ++i)
    if (static_cast<unsigned>(mips16_to_32_reg_map[i]) == reg) return i;
  return -1;
}

// Yields the 32-bit register number; the caller maps it to a MIPS16 number where the operand
// letter wants one. On false, neither *sp nor *reg has been changed, so another reading of the
// same text can follow. "$pc" is not accepted here; operand letter 'P' matches it.
bool read_mips16_register(char **sp, unsigned *reg) {
  char *s = *sp;
  if (*s != '$') return false;
  ++s;
  if (std::isdigit(static_cast<unsigned char>(*s))) {
    unsigned v = 0;
    while (std::isdigit(static_cast<unsigned char>(*s))) {
      v = v * 10 + static_cast<unsigned>(*s - '0');
      // The cap keeps a long digit string from wrapping round to a small number that would pass
      // the range test below.
      if (v > 1000000) v = 1000000;
      ++s;
    }
    if (v > 31) {
      msg_error("invalid register number (%d)", static_cast<int>(v));
      // After the error a valid number is put in place, so that parsing can go on and later table
      // lookups stay in range.
      v = 2;
    }
    *reg = v;
    *sp = s;
    return true;
  }
  static const struct {
    const char *name;
    unsigned reg;
  } names[] = {{"ra", 31}, {"fp", 30}, {"sp", 29}, {"gp", 28}, {"at", 1}, {"kt0", 26}, {"kt1", 27}, {"zero", 0}};
  for (const auto &n : names) {
    std::size_t len = std::strlen(n.name);
    if (std::strncmp(s, n.name, len) == 0) {
      *reg = n.reg;
      *sp = s + len;
      return true;
    }
  }
  return false;
}

// strchr also finds the terminating zero, so c must not be 0; the operand loop deals with the end
// of the letters before it gets here. The pc-relative letters are absent because their values go
// to offset_operand.
bool is_immediate_letter(char c) { return std::strchr("458<>[]CDHKUVWjk", c) != nullptr; }

}  // namespace

const mips16_immed_operand *mips16_immed_row(int type) {
  for (const mips16_immed_operand &op : immed_table)
    if (op.type == type) return &op;
  return nullptr;
}

// Encodes val for operand letter type. Bits are ORed into *insn, so the field must be zero on
// entry. *extend is written for the extended form alone, and *use_extend tells which form was
// taken. small forbids extension and ext demands it; with neither, the short form is used wherever
// the value fits. A null file sends messages through the calls that take no position.
void mips16_immed(const char *file, unsigned line, int type, offsetT val, bool warn, bool small, bool ext,
                  std::uint32_t *insn, bool *use_extend, std::uint16_t *extend) {
  const mips16_immed_operand *op = mips16_immed_row(type);
  if (op == nullptr) msg_assert_fail(here, __LINE__, "mips16_immed");
  offsetT min, max;
  if (op->unsp) {
    // Shift counts run from 1 to 8 in three bits: 8 is stored as 0 by the mask further down. A
    // count of 0 therefore has no short form and needs the extended one.
    if (type == '<' || type == '>' || type == '[' || type == ']') {
      min = 1;
      max = static_cast<offsetT>(1) << op->nbits;
    } else {
      min = 0;
      max = (static_cast<offsetT>(1) << op->nbits) - 1;
    }
  } else {
    min = -(static_cast<offsetT>(1) << (op->nbits - 1));
    max = (static_cast<offsetT>(1) << (op->nbits - 1)) - 1;
  }
  // Branch distances are given in bytes but encoded in halfwords, so a distance of 254 becomes
  // 127, the largest short value for 'p'.
  if (type == 'p' || type == 'q') val /= 2;
  offsetT low_bits = (static_cast<offsetT>(1) << op->shift) - 1;
  // The limits are scaled up rather than the value scaled down, so that low bits the short form
  // would drop also force extension. For 'W', 124 fits, 128 is too large, and 6 is not a multiple
  // of 4.
  bool needext = (val & low_bits) != 0 || val < (min << op->shift) || val > (max << op->shift);
  auto report = [&](bool error, const char *text) {
    if (file != nullptr) {
      if (error) msg_error_at(file, line, "%s", text);
      else msg_warning_at(file, line, "%s", text);
    } else if (error) {
      msg_error("%s", text);
    } else {
      msg_warning("%s", text);
    }
  };
  // This is a warning and no more: the extended form that was asked for is still produced below.
  if (warn && ext && !needext) report(false, "extended operand requested but not required");
  if (small && needext) report(true, "invalid unextended operand value");

  // With small set this path is taken even after the error above, and the value is cut to the
  // field width.
  if (small || (!ext && !needext)) {
    *use_extend = false;
    // The scale is taken out here: 8 for 'W' is stored as 2. The extended form below stores the
    // value unscaled, which is why it can hold values that are not multiples.
    offsetT v = (val >> op->shift) & ((static_cast<offsetT>(1) << op->nbits) - 1);
    *insn |= static_cast<std::uint32_t>(v) << op->op_shift;
    return;
  }
  offsetT emin, emax;
  if (op->extu) {
    emin = 0;
    emax = (static_cast<offsetT>(1) << op->extbits) - 1;
  } else {
    emin = -(static_cast<offsetT>(1) << (op->extbits - 1));
    emax = (static_cast<offsetT>(1) << (op->extbits - 1)) - 1;
  }
  if (val < emin || val > emax) report(true, "operand value out of range for instruction");
  *use_extend = true;
  std::uint32_t v = static_cast<std::uint32_t>(val);
  // A 16-bit value is split three ways: bits 0-4 stay in the instruction, bits 5-10 keep their
  // place in the extend word, and bits 11-15 move to its bottom. 0x1234 gives extend bits 0x222
  // and 0x14 in the instruction. The 15-bit form splits likewise, but leaves four bits in the
  // instruction. Shift counts go wholly into the extend word, with bits 0-4 at bit 6 and bit 5 in
  // place, so 40 gives 0x220.
  if (op->extbits == 16) {
    *extend = static_cast<std::uint16_t>(((v >> 11) & 0x1f) | (v & 0x7e0));
    *insn |= v & 0x1f;
  } else if (op->extbits == 15) {
    *extend = static_cast<std::uint16_t>(((v >> 11) & 0xf) | (v & 0x7f0));
    *insn |= v & 0xf;
  } else {
    *extend = static_cast<std::uint16_t>(((v & 0x1f) << 6) | (v & 0x20));
  }
}

// Reports failure through insn_error_text, which stays null on success. The statement text is cut
// after the mnemonic for the lookups and comparisons, and every return after the cut puts the
// character back.
void mips16_ip(char *str, mips_insn *ip) {
  insn_error_text = nullptr;
  mips16_force_small = mips16_force_ext = false;
  char *s = str;
  while (*s >= 'a' && *s <= 'z') ++s;
  // Kept because the cut overwrites either the space or the dot of a size suffix with a zero.
  char save_c = *s;
  char *cut = s;
  switch (*s) {
    case 0: break;
    case ' ': *s++ = 0; break;
    case '.':
      // The suffix ".t " asks for the short form and ".e " for the extended one. Both are stepped
      // over, so the operands start at the same point as without a suffix.
      if (s[1] == 't' && s[2] == ' ') {
        *s = 0;
        mips16_force_small = true;
        s += 3;
        break;
      }
      if (s[1] == 'e' && s[2] == ' ') {
        *s = 0;
        mips16_force_ext = true;
        s += 3;
        break;
      }
      [[fallthrough]];
    default: insn_error_text = "unknown opcode"; return;
  }
  // With automatic extension off, a statement without ".e" is treated as if it had ".t", so a
  // value that does not fit becomes an error rather than an extended instruction.
  if (mips_options.noautoextend && !mips16_force_ext) mips16_force_small = true;
  auto restore = [&] { *cut = save_c; };

  auto *insn = static_cast<const mips_opcode_entry *>(hash_lookup_value(mips16_opcode_hash, str));
  if (insn == nullptr) {
    restore();
    insn_error_text = "unrecognized opcode";
    return;
  }
  const mips_opcode_entry *end_of_table = mips16_opcodes + mips16_num_opcodes;
  char *argsstart = s;
  // Each pass tries one table entry. All results are set afresh at the top, since a failed try may
  // have ORed registers into the word or filled the operands.
  for (;;) {
    if (std::strcmp(insn->name, str) != 0) msg_assert_fail(here, __LINE__, "mips16_ip");
    ip->entry = insn;
    ip->word = insn->match;
    ip->extended = false;
    ip->extend_bits = 0;
    imm_operand = asm_expression();
    imm_operand.op = op_absent;
    offset_operand = asm_expression();
    offset_operand.op = op_absent;
    for (int i = 0; i < 3; ++i) imm_relocs[i] = offset_relocs[i] = RELOC_UNUSED;
    // Holds a MIPS16 number, not a 32-bit one, and supplies the register for an omitted 'v' or 'w'
    // operand.
    unsigned lastregno = 0;
    s = argsstart;
    bool ok = false;
    for (const char *args = insn->operands;; ++args) {
      if (*s == ' ') ++s;
      char c = *args;
      if (c == 0) {
        // Text left over after the last letter means that this entry does not fit, even though its
        // operands all matched.
        if (*s != 0) break;
        // A reloc code above RELOC_UNUSED carries the operand letter, which is recovered by
        // subtraction. Symbolic values stay pending in imm_operand, and so do those of macros,
        // because mips16_macro needs the number itself.
        if (imm_operand.op == op_constant && imm_relocs[0] > RELOC_UNUSED && !mips_is_macro(*insn)) {
          bool use_extend = false;
          std::uint16_t ext = 0;
          mips16_immed(nullptr, 0, static_cast<int>(imm_relocs[0] - RELOC_UNUSED), imm_operand.add_number, true,
                       mips16_force_small, mips16_force_ext, &ip->word, &use_extend, &ext);
          ip->extended = use_extend;
          ip->extend_bits = ext;
          // Marks the value as used, so that it is not taken for one still waiting to be placed.
          imm_operand.op = op_absent;
          imm_relocs[0] = RELOC_UNUSED;
        }
        ok = true;
        break;
      }
      bool matched = true;
      switch (c) {
        case '(':
        case ')':
          if (*s++ != c) matched = false;
          break;
        case ',':
          if (*s == ',') {
            ++s;
            break;
          }
          // The text has no comma here, so a following 'v' or 'w' operand was left out and repeats
          // the last register. With the letters "x,w", a lone register fills both fields.
          if (args[1] == 'v') {
            ip->word |= lastregno << 8;
            ++args;
            break;
          }
          if (args[1] == 'w') {
            ip->word |= lastregno << 5;
            ++args;
            break;
          }
          matched = false;
          break;
        case 'x': case 'y': case 'z': case 'v': case 'w': case 'Z': case '0': case 'S': case 'R': case 'X':
        case 'Y': {
          char *start = s;
          unsigned regno;
          if (!read_mips16_register(&s, &regno)) {
            matched = false;
            break;
          }
          if (*s == ' ') ++s;
          // As in the 32-bit parser: no letter follows at the end of the letters.
          if (args[1] != 0 && args[1] != *s && (c == 'v' || c == 'w')) {
            // The register just read belongs to the next operand. For letters "z,v,y" and text
            // "$2,$3", 'v' reads $3 but finds no comma after it; it takes $2 instead, the text
            // goes back to "$3", and the comma letter is skipped so that 'y' reads it. The number
            // is mapped back to 32-bit form because the code below expects that.
            regno = static_cast<unsigned>(mips16_to_32_reg_map[lastregno]);
            s = start;
            ++args;
          }
          switch (c) {
            case '0': if (regno != 0) matched = false; break;
            case 'R': if (regno != RA) matched = false; break;
            case 'S': if (regno != SP) matched = false; break;
            case 'X':
            case 'Y':
              if (regno == AT && !mips_options.noat) msg_warning("used $at without \".set noat\"");
              // 'X' places the five-bit number at the bottom of the word. 'Y' splits it, with the
              // low three bits at bit 5 and the high two at bit 3, so $29 becomes 0xb8.
              if (c == 'X')
                ip->word |= regno;
              else
                ip->word |= ((regno & 7) << 5) | (regno & 0x18);
              break;
            default: {
              int n = mips16_number(regno);
              // A register that MIPS16 fields cannot name is no error yet, as a later entry may
              // accept it through 'X' or 'Y'.
              if (n < 0) {
                matched = false;
                break;
              }
              switch (c) {
                case 'x': case 'v': ip->word |= static_cast<unsigned>(n) << 8; break;
                case 'y': case 'w': ip->word |= static_cast<unsigned>(n) << 5; break;
                case 'z': ip->word |= static_cast<unsigned>(n) << 2; break;
                case 'Z': ip->word |= static_cast<unsigned>(n); break;
                default: break;
              }
              lastregno = static_cast<unsigned>(n);
              break;
            }
          }
          break;
        }
        case 'P':
          if (std::strncmp(s, "$pc", 3) == 0)
            s += 3;
          else
            matched = false;
          break;
        case '6':
        case 'e': {
          mips_read_expression(&imm_operand, s);
          require_absolute_expr(ip, &imm_operand);
          s = mips_expr_end();
          // Cutting to 32 bits makes a negative number large, so it draws the warning too. The
          // value is then masked, not clamped: 64 for letter '6' becomes 0.
          unsigned long v = static_cast<unsigned long>(imm_operand.add_number) & 0xffffffffUL;
          unsigned long limit = c == '6' ? 63 : 2047;
          if (v > limit) {
            msg_warning("Invalid value for `%s' (%lu)", insn->name, v);
            v &= limit;
          }
          ip->word |= static_cast<std::uint32_t>(v) << (c == '6' ? 5 : 0);
          imm_operand.op = op_absent;
          break;
        }
        case 'a':
          mips_read_expression(&offset_operand, s);
          s = mips_expr_end();
          offset_relocs[0] = JORB_RELOC_MIPS16_JMP;
          // The jump takes two halfwords, so the opcode moves to the upper one and leaves the
          // lower one for target bits.
          ip->word <<= 16;
          break;
        case 'p': case 'q': case 'A': case 'B': case 'E':
          mips_read_expression(&offset_operand, s);
          if (offset_operand.op == op_register) {
            // A register in place of an address rejects the entry, which lets another form of the
            // same mnemonic take the operand.
            matched = false;
            break;
          }
          s = mips_expr_end();
          offset_relocs[0] = pending_mips16_operand(c);
          break;
        case 'l':
        case 'L': {
          // Bit 0 stands for $31, bits 1-2 count registers from $16, and bits 3-5 count argument
          // registers from $4. "$4-$5,$16,$31" gives 0x13, which is 0x260 once shifted into the
          // word. 'L' starts with 7 in the top field, and $f0 or $f0-$f1 replaces that with 5 or
          // 6.
          unsigned mask = c == 'l' ? 0 : 7u << 3;
          while (*s != 0) {
            while (*s == ' ' || *s == ',') ++s;
            if (*s == 0) break;
            if (*s != '$') {
              msg_error("can't parse register list");
              break;
            }
            ++s;
            bool freg = false;
            if (*s == 'f') {
              freg = true;
              ++s;
            }
            unsigned reg1 = 0;
            while (std::isdigit(static_cast<unsigned char>(*s))) reg1 = reg1 * 10 + static_cast<unsigned>(*s++ - '0');
            if (*s == ' ') ++s;
            unsigned reg2 = reg1;
            if (*s == '-') {
              ++s;
              if (*s != '$') {
                msg_error("invalid register list");
                break;
              }
              ++s;
              if (freg) {
                if (*s == 'f') {
                  ++s;
                } else {
                  msg_error("invalid register list");
                  break;
                }
              }
              reg2 = 0;
              while (std::isdigit(static_cast<unsigned char>(*s))) reg2 = reg2 * 10 + static_cast<unsigned>(*s++ - '0');
            }
            if (freg && c == 'L' && reg1 == 0 && reg2 == 0) {
              mask = (mask & ~(7u << 3)) | (5u << 3);
            } else if (freg && c == 'L' && reg1 == 0 && reg2 == 1) {
              mask = (mask & ~(7u << 3)) | (6u << 3);
            } else if (!freg && c == 'l' && reg1 == 4 && reg2 >= 4 && reg2 <= 7) {
              mask |= (reg2 - 3) << 3;
            } else if (!freg && reg1 == 16 && (reg2 == 16 || reg2 == 17)) {
              mask |= (reg2 - 15) << 1;
            } else if (!freg && reg1 == RA && reg2 == RA) {
              mask |= 1;
            } else {
              msg_error("invalid register list");
              break;
            }
          }
          // The top field is cleared first, so that the list alone decides it whatever the entry's
          // match bits hold there.
          ip->word &= ~(7u << 8);
          ip->word |= mask << 5;
          break;
        }
        default:
          if (!is_immediate_letter(c)) msg_fatal("internal Error, line %d, %s", __LINE__, here);
          if (std::strncmp(s, "%gprel(", 7) == 0) {
            s += 7;
            mips_read_expression(&imm_operand, s);
            s = mips_expr_end();
            if (*s == ')') ++s;
            // The offset is left to the relocation, so the extended form is fixed now, with its
            // extend bits still zero.
            mips16_force_ext = true;
            imm_relocs[0] = JORB_RELOC_MIPS16_GPREL;
            ip->extended = true;
            ip->extend_bits = 0;
            break;
          }
          mips_read_expression(&imm_operand, s);
          if (imm_operand.op == op_register) {
            // In "($29)" the offset was left out and the expression reader took the base register
            // for it. The offset becomes 0 and s stays put, so the '(' letter that follows matches
            // the same text.
            if (*s == '(' && args[1] == '(') {
              imm_operand = asm_expression();
              imm_operand.op = op_constant;
              imm_operand.add_number = 0;
            } else {
              matched = false;
              break;
            }
          } else {
            s = mips_expr_end();
          }
          imm_relocs[0] = pending_mips16_operand(c);
          break;
      }
      if (!matched) break;
    }
    if (ok) {
      restore();
      return;
    }
    // Entries of one name lie next to each other in the table, and the bound is tested before the
    // next name is read.
    if (insn + 1 < end_of_table && std::strcmp(insn[1].name, insn->name) == 0) {
      ++insn;
      continue;
    }
    restore();
    insn_error_text = "illegal operands";
    return;
  }
}

// Each expansion goes out through macro_build. A name and operand form that none of the cases
// below handles ends in the fatal error at the bottom.
void mips16_macro(mips_insn *ip) {
  int icnt = 0;
  std::uint32_t w = ip->word;
  // These are the positions where mips16_ip places 'x' or 'v', 'y' or 'w', and 'z'.
  int xreg = static_cast<int>((w >> 8) & 7), yreg = static_cast<int>((w >> 5) & 7), zreg = static_cast<int>((w >> 2) & 7);
  const char *name = ip->entry->name;
  const char *ops = ip->entry->operands;
  auto is = [&](const char *n, const char *o) { return std::strcmp(name, n) == 0 && std::strcmp(ops, o) == 0; };
  auto need_constant = [&]() {
    if (imm_operand.op != op_constant) msg_error("Unsupported large constant");
  };

  if (std::strcmp(name, "abs") == 0) {
    asm_expression two;
    two.op = op_constant;
    two.add_number = 2;
    asm_expression zero;
    zero.op = op_constant;
    zero.add_number = 0;
    // Sets the condition register T when the source is negative. The move leaves T alone, and
    // bteqz then steps 2 bytes, over the one short neg, when the source was not negative.
    macro_build(nullptr, &icnt, &zero, "slti", "x,8", yreg);
    // The copy uses the MIPS16 move: a 32-bit register copy has no MIPS16
    // form.
    if (xreg != yreg) macro_build(nullptr, &icnt, nullptr, "move", "y,X", xreg, mips16_to_32_reg_map[yreg]);
    macro_build(nullptr, &icnt, &two, "bteqz", "p");
    macro_build(nullptr, &icnt, nullptr, "neg", "x,w", xreg, xreg);
    return;
  }
  struct divide_form {
    const char *macro, *op, *result;
  };
  static const divide_form divides[] = {
      {"div", "div", "mflo"},    {"ddiv", "ddiv", "mflo"},   {"divu", "divu", "mflo"},   {"ddivu", "ddivu", "mflo"},
      {"rem", "div", "mfhi"},    {"drem", "ddiv", "mfhi"},   {"remu", "divu", "mfhi"},   {"dremu", "ddivu", "mfhi"},
  };
  for (const divide_form &d : divides) {
    if (std::strcmp(name, d.macro) != 0) continue;
    // Pending delays are settled first and reordering is then held off, because the branch below
    // counts on exactly one short instruction, the break, lying between it and its target. A nop
    // or a swap in between would make the fixed distance of 2 wrong.
    mips_emit_delays(true);
    ++mips_options.noreorder;
    mips_settings.any_noreorder = 1;
    // The division comes before the test for zero because a MIPS divide by zero does not trap; it
    // just leaves the result undefined.
    macro_build(nullptr, &icnt, nullptr, d.op, "0,x,y", xreg, yreg);
    asm_expression two;
    two.op = op_constant;
    two.add_number = 2;
    macro_build(nullptr, &icnt, &two, "bnez", "x,p", yreg);
    macro_build(nullptr, &icnt, nullptr, "break", "6", 7);
    --mips_options.noreorder;
    // Reordering is allowed again by now, so nops needed before the result is read can be added in
    // the normal way.
    macro_build(nullptr, &icnt, nullptr, d.result, "x", zreg);
    return;
  }
  if (std::strcmp(name, "mul") == 0 || std::strcmp(name, "dmul") == 0) {
    // An unsigned multiply serves for signed operands too, since the low half of the product is
    // the same for both.
    macro_build(nullptr, &icnt, nullptr, name[0] == 'd' ? "dmultu" : "multu", "x,y", xreg, yreg);
    macro_build(nullptr, &icnt, nullptr, "mflo", "x", zreg);
    return;
  }
  // Subtracting a constant is done by adding its negation: subtracting 5 becomes addiu with -5.
  // Symbolic values are reported by need_constant, as they cannot be negated here.
  if (is("subu", "y,x,4") || is("dsubu", "y,x,4")) {
    need_constant();
    imm_operand.add_number = -imm_operand.add_number;
    macro_build(nullptr, &icnt, &imm_operand, name[0] == 'd' ? "daddiu" : "addiu", "y,x,4", yreg, xreg);
    return;
  }
  if (is("dsubu", "y,j")) {
    need_constant();
    imm_operand.add_number = -imm_operand.add_number;
    macro_build(nullptr, &icnt, &imm_operand, "daddiu", "y,j", yreg);
    return;
  }
  if (is("subu", "x,k")) {
    need_constant();
    imm_operand.add_number = -imm_operand.add_number;
    macro_build(nullptr, &icnt, &imm_operand, "addiu", "x,k", xreg);
    return;
  }
  // One row per comparison and operand form. Since slt tests for less-than alone, the other
  // relations come from swapping the operands, raising the constant, or branching on the opposite
  // result.
  struct branch_form {
    const char *macro;
    bool imm;
    const char *cmp;
    const char *cmp_ops;
    bool swap;  // compare y with x
    bool inc;   // the immediate is raised by one
    const char *branch;
  };
  static const branch_form branches[] = {
      {"beq", false, "cmp", "x,y", false, false, "bteqz"},  {"bne", false, "cmp", "x,y", false, false, "btnez"},
      {"beq", true, "cmpi", "x,U", false, false, "bteqz"},  {"bne", true, "cmpi", "x,U", false, false, "btnez"},
      {"blt", false, "slt", "x,y", false, false, "btnez"},  {"bltu", false, "sltu", "x,y", false, false, "btnez"},
      {"blt", true, "slti", "x,8", false, false, "btnez"},  {"bltu", true, "sltiu", "x,8", false, false, "btnez"},
      {"bge", false, "slt", "x,y", false, false, "bteqz"},  {"bgeu", false, "sltu", "x,y", false, false, "bteqz"},
      {"bge", true, "slti", "x,8", false, false, "bteqz"},  {"bgeu", true, "sltiu", "x,8", false, false, "bteqz"},
      {"bgt", false, "slt", "x,y", true, false, "btnez"},   {"bgtu", false, "sltu", "x,y", true, false, "btnez"},
      {"bgt", true, "slti", "x,8", false, true, "bteqz"},   {"bgtu", true, "sltiu", "x,8", false, true, "bteqz"},
      {"ble", false, "slt", "x,y", true, false, "bteqz"},   {"bleu", false, "sltu", "x,y", true, false, "bteqz"},
      {"ble", true, "slti", "x,8", false, true, "btnez"},   {"bleu", true, "sltiu", "x,8", false, true, "btnez"},
  };
  // Names such as "beq" have both a register row and an immediate row; the letters 'U' and '8'
  // tell which one the parsed entry needs.
  bool imm_form = std::strchr(ops, 'U') != nullptr || std::strchr(ops, '8') != nullptr;
  for (const branch_form &b : branches) {
    if (std::strcmp(name, b.macro) != 0 || b.imm != imm_form) continue;
    if (b.imm) {
      if (b.inc) {
        need_constant();
        // x > 5 is the same as not x < 6, so bgt compares with 6 and branches when T is zero,
        // while ble branches when T is set.
        ++imm_operand.add_number;
      }
      macro_build(nullptr, &icnt, &imm_operand, b.cmp, b.cmp_ops, xreg);
    } else if (b.swap) {
      macro_build(nullptr, &icnt, nullptr, b.cmp, b.cmp_ops, yreg, xreg);
    } else {
      macro_build(nullptr, &icnt, nullptr, b.cmp, b.cmp_ops, xreg, yreg);
    }
    // The branch target is still the offset_operand that mips16_ip read; the compare above takes
    // nothing from it.
    macro_build(nullptr, &icnt, &offset_operand, b.branch, "p");
    return;
  }
  msg_fatal("internal Error, line %d, %s", __LINE__, here);
}

}  // namespace zask::mips
