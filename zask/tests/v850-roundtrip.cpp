// Every row of the V850 and V850E opcode tables, each operand at its edges
// and at a middle value, assembled by v850-as and disassembled by
// v850-pervis: the disassembly gives back the source text.
//
// The rows the disassembler prints differently are kept out of the source
// or mapped to what it prints, each named below:
// - aliases print under the first name of their encoding (bc as bl, bz as
//   be, bnc as bnl, bnz as bne, jbr as br, every j-form as its b-form);
// - branch displacements print as the target address;
// - dispose without a return register prints the three-operand row with
//   r0;
// - breakpoint is written in 4 bytes (its word has the bits of the 32-bit
//   format) and the disassembler reads it in 2, followed by nop;
// - system registers 21 to 27 (dir, bpc, asid, ...) print as sr21 to sr27
//   and the conditions 1, 4, 9 and 12 as "c/l", "s/n", "nc/nl" and "ns/p",
//   which the assembler does not read: the source uses the other names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "opcodes/v850.h"
#include "zask/tests/v850-support.h"

namespace {

using namespace v850_test;

const char *const gpr_names[32] = {"r0",  "r1",  "r2",  "sp",  "gp",  "r5",  "r6",  "r7",  "r8",  "r9",  "r10",
                                   "r11", "r12", "r13", "r14", "r15", "r16", "r17", "r18", "r19", "r20", "r21",
                                   "r22", "r23", "r24", "r25", "r26", "r27", "r28", "r29", "ep",  "lp"};

struct row_case {
  const v850_opcode_entry *row;
  std::string source;  // also the expected disassembly, but for branches
  std::int32_t branch = 0;  // displacement of a branch operand
  bool has_branch = false;
};

int operand_count(const v850_opcode_entry &row) {
  int n = 0;
  while (n < 8 && row.operands[n] != 0) ++n;
  return n;
}

// The text of one operand in variant 0 (low edge), 1 (high edge) or 2 (a
// middle value); `position` keeps the registers of one row apart.
std::string operand_text(const v850_opcode_entry &row, int index, int variant, int position, row_case *c) {
  using namespace v850_operand;
  const v850_operand_entry &op = v850_operand_table[index];
  auto pick = [&](long lo, long hi, long mid) {
    long v = variant == 0 ? lo : variant == 1 ? hi : mid;
    return std::to_string(v);
  };
  char buf[32];
  switch (index) {
    case R1: case R2: case R3: case R1_NZ: case R2_NZ: case R2_DISPOSE: {
      // Distinct registers in one statement, so a field put in the wrong
      // place shows; the high ones also keep ld.hu lp, lp (whose first
      // halfword is breakpoint's) out.
      int reg = variant == 0 ? position : variant == 1 ? 31 - position : 5 + position * 7;
      if ((op.flags & OPF_NOT_R0) && reg == 0) reg = 1;
      return gpr_names[reg % 32];
    }
    case SP_ONLY: return "sp";
    case EP: return "ep";
    case SR1: case SR2: return variant == 0 ? "eipc" : variant == 1 ? "ctbp" : "psw";
    case COND4: case COND4_MOV: return variant == 0 ? "v" : variant == 1 ? "gt" : "nz";
    case SIMM5: return pick(-16, 15, 7);
    case UIMM5: return pick(0, 31, 9);
    case SIMM16: return pick(-32768, 32767, 291);
    case DISP7: return pick(0, 127, 33);
    case DISP16_HW: return pick(-32768, 32766, 1234);
    case BIT3: return pick(0, 7, 3);
    case DISP8_H: return pick(0, 254, 66);
    case DISP8_W: return pick(0, 252, 68);
    case UIMM16: return pick(0, 65535, 4660);
    case DISP16: return pick(-32768, 32767, -5);
    case DISP4: return pick(0, 15, 9);
    case DISP5_H: return pick(0, 30, 14);
    case DISP16_BU: return pick(-32768, 32767, 3);
    case SIMM9: return pick(-256, 255, -3);
    case UIMM9: return pick(0, 511, 300);
    case UIMM6: return pick(0, 63, 17);
    case IMM5_STACK: return pick(0, 31, 3);
    case BDISP9: case BDISP22: {
      const bool wide = index == BDISP22;
      c->has_branch = true;
      c->branch = variant == 0 ? (wide ? -0x200000 : -256) : variant == 1 ? (wide ? 0x1ffffe : 254) : 6;
      return std::to_string(c->branch);
    }
    case LIST12: return variant == 0 ? "{}" : variant == 1 ? "{r20 - lp}" : "{r20 - r24, r29}";
    case IMM16_EXT: {
      // The form that loads the upper half takes only values with a zero low half.
      const bool upper = (row.opcode & 0x1fffc0) == 0x130780;
      unsigned v = upper ? (variant == 0 ? 0x10000u : variant == 1 ? 0xffff0000u : 0x12340000u)
                         : (variant == 0 ? 0u : variant == 1 ? 0xffffu : 0x1234u);
      std::snprintf(buf, sizeof buf, "0x%x", v);
      return buf;
    }
    case IMM32_EXT: {
      // Values no shorter form of the mnemonic takes.
      unsigned v = variant == 0 ? 0x80000000u : variant == 1 ? 0x7fffffffu : 0x12345678u;
      if ((row.opcode & 0x1fffc0) == 0x1b0780) v = variant == 0 ? 0x80000001u : variant == 1 ? 0xffffffffu : 0x12345678u;
      std::snprintf(buf, sizeof buf, "0x%x", v);
      return buf;
    }
    default: ADD_FAILURE() << "no values for operand " << index; return "0";
  }
}

// The statement in the shape the disassembler prints.
row_case statement(const v850_opcode_entry &row, int variant) {
  row_case c{&row, {}};
  std::string text = std::string(row.name) + "\t";
  const int count = operand_count(row);
  for (int i = 1; i <= count; ++i) {
    const int index = row.operands[i - 1];
    const bool gpr = v850_operand_table[index].flags & OPF_GPR;
    const bool bracket_alone = row.memop == 1 && i == 1 && gpr;
    if (row.memop != 0 && i == static_cast<int>(row.memop) + 1)
      text += "[";
    else if (row.memop != 0 && i == static_cast<int>(row.memop) + 2)
      text += "],";
    else if (bracket_alone)
      text += "[";
    else if (i > 1)
      text += ", ";
    text += operand_text(row, index, variant, i - 1, &c);
    if (bracket_alone) text += "]";
  }
  if (row.memop != 0 && count == static_cast<int>(row.memop) + 1) text += "]";
  c.source = text;
  return c;
}

// The first name of an encoding.
std::string printed_name(std::string name) {
  static const std::map<std::string, std::string> aliases = {
      {"bc", "bl"}, {"bz", "be"}, {"bnc", "bnl"}, {"bnz", "bne"}, {"jbr", "br"}};
  if (name.size() > 1 && name[0] == 'j' && name != "jmp" && name != "jr" && name != "jarl" && name != "jbr")
    name[0] = 'b';
  auto it = aliases.find(name);
  return it == aliases.end() ? name : it->second;
}

std::string expected_text(const row_case &c, std::uint32_t address) {
  std::string text = c.source;
  const std::string::size_type tab = text.find('\t');
  text = printed_name(text.substr(0, tab)) + text.substr(tab);
  if (c.has_branch) {
    // The displacement is the last number before any register operand.
    const std::string number = std::to_string(c.branch);
    const std::string::size_type at = text.find(number, tab);
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", address + static_cast<std::uint32_t>(c.branch));
    text.replace(at, number.size(), buf);
  }
  if (std::strcmp(c.row->name, "dispose") == 0 && operand_count(*c.row) == 2) text += ", r0";
  while (!text.empty() && text.back() == '\t') text.pop_back();
  return text;
}

void check_processor(std::uint32_t processor, const char *option) {
  std::vector<row_case> cases;
  for (const v850_opcode_entry *row = v850_opcode_table; row->name != nullptr; ++row) {
    if ((row->processors & processor) == 0) continue;
    const int variants = operand_count(*row) == 0 ? 1 : 3;
    for (int v = 0; v < variants; ++v) cases.push_back(statement(*row, v));
  }
  std::string source;
  for (const row_case &c : cases) source += "\t" + c.source + "\n";
  // breakpoint (0xffff) has the bits of the 32-bit format, so it is
  // written as 4 bytes, and the disassembler reads the second half as nop.
  for (std::size_t i = 0; i < cases.size(); ++i)
    if (std::strcmp(cases[i].row->name, "breakpoint") == 0) {
      row_case nop = cases[i];
      nop.source = "nop\t";
      cases.insert(cases.begin() + static_cast<long>(i) + 1, nop);
      ++i;
    }

  ScratchDir dir;
  RunResult r = assemble(dir, source, {option});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<insn_line> lines = disassemble(dir.file("t.o"));
  EXPECT_EQ(lines.size(), cases.size());
  for (std::size_t i = 0; i < cases.size() && i < lines.size(); ++i)
    EXPECT_EQ(lines[i].text, expected_text(cases[i], lines[i].address))
        << "source: " << cases[i].source << " (row " << (cases[i].row - v850_opcode_table) << ")";
}

TEST(V850RoundTrip, EveryV850eRowAssemblesAndDisassemblesToItsSource) { check_processor(CPU_V850E, "-mv850e"); }

TEST(V850RoundTrip, EveryV850RowAssemblesAndDisassemblesToItsSource) { check_processor(CPU_V850, "-mv850"); }

}  // namespace
