// The V850 tables: their shape, and the insert and extract functions with
// their range and alignment messages and round trips.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "opcodes/v850.h"

namespace {

using namespace v850_operand;

const v850_operand_entry &op(int index) { return v850_operand_table[index]; }

struct Inserted {
  std::uint32_t word;
  std::string message;  // empty when the value was accepted
};

Inserted insert(int index, std::int32_t value, std::uint32_t insn = 0) {
  const char *message = nullptr;
  std::uint32_t w = op(index).insert(insn, value, &message);
  return {w, message ? message : ""};
}

TEST(V850Opc, TableShape) {
  EXPECT_EQ(v850_operand_table[0].bits, 0);
  EXPECT_EQ(v850_operand_table[0].flags, 0u);
  EXPECT_EQ(v850_opcode_table[v850_opcode_count].name, nullptr);

  int names = 0;
  for (int i = 0; i < v850_opcode_count; ++i) {
    const v850_opcode_entry &row = v850_opcode_table[i];
    ASSERT_NE(row.name, nullptr) << i;
    EXPECT_EQ(row.opcode & ~row.mask, 0u) << row.name;
    EXPECT_LE(row.memop, 2u) << row.name;
    EXPECT_NE(row.processors, 0u) << row.name;
    bool ended = false;
    for (std::uint8_t index : row.operands) {
      if (index == 0) ended = true;
      EXPECT_TRUE(index == 0 || !ended) << row.name;
      EXPECT_LT(index, EVEN9) << row.name;  // the last three are named by no row
    }
    // Rows of one mnemonic are adjacent.
    if (i == 0 || std::strcmp(row.name, v850_opcode_table[i - 1].name) != 0) {
      ++names;
      for (int j = 0; j < i; ++j) EXPECT_STRNE(v850_opcode_table[j].name, row.name) << i;
    }
  }
  EXPECT_EQ(names, 118);
  EXPECT_STREQ(v850_opcode_table[85].name, "bgt");
  EXPECT_STREQ(v850_opcode_table[124].name, "jbr");
  EXPECT_STREQ(v850_opcode_table[141].name, "stsr");
  EXPECT_EQ(v850_opcode_table[124].opcode, 0x585u);
}

TEST(V850Opc, BranchDisplacements) {
  EXPECT_EQ(insert(BDISP9, 255).message, "branch to odd offset");
  EXPECT_EQ(insert(BDISP9, 255).word, 0x7870u);  // bits placed all the same
  EXPECT_EQ(insert(BDISP9, 256).message, "branch value out of range");
  EXPECT_EQ(insert(BDISP9, -257).message, "branch value not in range and to odd offset");
  EXPECT_EQ(insert(BDISP9, -256).message, "");
  EXPECT_EQ(insert(BDISP9, 254).message, "");
  for (std::int32_t v = -256; v <= 254; v += 2) {
    Inserted r = insert(BDISP9, v, 0x585);
    ASSERT_EQ(r.message, "");
    ASSERT_EQ(r.word & 0x78f, 0x585u);
    ASSERT_EQ(v850_extract_operand(op(BDISP9), r.word), v) << v;
  }

  EXPECT_EQ(insert(BDISP22, 0x200000).message, "branch value out of range");
  EXPECT_EQ(insert(BDISP22, -0x200001).message, "branch value not in range and to an odd offset");
  EXPECT_EQ(insert(BDISP22, 3).message, "branch to odd offset");
  EXPECT_EQ(insert(BDISP22, -0x200000).message, "");
  EXPECT_EQ(v850_extract_operand(op(BDISP22), 0x20), -0x200000);
  for (std::int32_t v : {-0x200000, -0x1234, -2, 0, 2, 0x1000, 0x12346, 0x1ffffe}) {
    Inserted r = insert(BDISP22, v, 0x780);
    ASSERT_EQ(r.message, "");
    EXPECT_EQ(r.word & 0x1ffc0, 0x780u);
    EXPECT_EQ(v850_extract_operand(op(BDISP22), r.word), v) << v;
  }
}

TEST(V850Opc, LoadAndStoreDisplacements) {
  struct Case {
    int operand;
    std::int32_t value;
    const char *message;
  } cases[] = {
      {DISP8_H, -2, "displacement value is out of range"},
      {DISP8_H, 257, "displacement value is not in range and is not aligned"},
      {DISP8_H, 3, "displacement value is not aligned"},
      {DISP8_H, 254, ""},
      {DISP8_W, 6, "displacement value is not aligned"},
      {DISP8_W, 252, ""},
      {DISP8_W, 256, "displacement value is out of range"},
      {DISP8_W, 258, "displacement value is not in range and is not aligned"},
      {DISP5_H, 32, "displacement value is out of range"},
      {DISP5_H, 33, "displacement value is not in range and is not aligned"},
      {DISP5_H, 30, ""},
      {DISP16_HW, -0x8000, ""},
      {DISP16_HW, 0x8000, "displacement value is out of range"},
      {DISP16_HW, -0x8001, "displacement value is not in range and is not aligned"},
      {DISP16_HW, 5, "displacement value is not aligned"},
      {DISP16_BU, 3, ""},
      {DISP16_BU, -0x8000, ""},
      {DISP16_BU, 0x8000, "displacement value is out of range"},
  };
  for (const Case &c : cases) EXPECT_EQ(insert(c.operand, c.value).message, c.message) << c.operand << " " << c.value;

  // Rejected negative values keep their low bits in the field.
  EXPECT_EQ(insert(DISP8_H, -2).word, 0x7fu);

  EXPECT_EQ(insert(DISP16_BU, 3).word, 0x00020020u);
  EXPECT_EQ(v850_extract_operand(op(DISP16_BU), 0x00020020u), 3);

  for (std::int32_t v = 0; v <= 254; v += 2) EXPECT_EQ(v850_extract_operand(op(DISP8_H), insert(DISP8_H, v).word), v);
  for (std::int32_t v = 0; v <= 252; v += 4) EXPECT_EQ(v850_extract_operand(op(DISP8_W), insert(DISP8_W, v).word), v);
  for (std::int32_t v = 0; v <= 30; v += 2) EXPECT_EQ(v850_extract_operand(op(DISP5_H), insert(DISP5_H, v).word), v);
  for (std::int32_t v = -0x8000; v <= 0x7ffe; v += 2) {
    ASSERT_EQ(v850_extract_operand(op(DISP16_HW), insert(DISP16_HW, v, 0x10720).word | 0x10720), v);
  }
  for (std::int32_t v = -0x8000; v <= 0x7fff; v += 7) {
    ASSERT_EQ(v850_extract_operand(op(DISP16_BU), insert(DISP16_BU, v).word), v);
  }
}

TEST(V850Opc, MultiplyImmediatesStackAndEven) {
  EXPECT_EQ(insert(SIMM9, -257).message, "immediate value is out of range");
  EXPECT_EQ(insert(SIMM9, 256).message, "immediate value is out of range");
  EXPECT_EQ(insert(UIMM9, -1).message, "immediate value is out of range");
  EXPECT_EQ(insert(UIMM9, 512).message, "immediate value is out of range");
  for (std::int32_t v = -256; v <= 255; ++v) {
    Inserted r = insert(SIMM9, v, 0x24007e0);
    ASSERT_EQ(r.message, "");
    ASSERT_EQ(r.word & 0x7c307e0, 0x24007e0u);
    ASSERT_EQ(v850_extract_operand(op(SIMM9), r.word), v);
  }
  for (std::int32_t v = 0; v <= 511; ++v) ASSERT_EQ(v850_extract_operand(op(UIMM9), insert(UIMM9, v).word), v);

  Inserted sp = insert(SP_ONLY, 4, 0x00180000);
  EXPECT_EQ(sp.message, "invalid register for stack adjustment");
  EXPECT_EQ(sp.word, 0u);
  EXPECT_EQ(insert(SP_ONLY, 3, 0x00180780).word, 0x780u);
  EXPECT_EQ(insert(SP_ONLY, 3).message, "");
  EXPECT_EQ(v850_extract_operand(op(SP_ONLY), 0xffffffff), 3);

  EXPECT_EQ(insert(EVEN9, 32).word, 0u);
  EXPECT_EQ(v850_extract_operand(op(EVEN9), 0), 32);
  EXPECT_EQ(insert(EVEN9, 2).word, 0x3c0000u);
  EXPECT_EQ(v850_extract_operand(op(EVEN9), 0x3c0000), 2);
  EXPECT_EQ(insert(EVEN9, 3).message, "immediate value must be even");
  EXPECT_EQ(insert(EVEN9, 512).message, "immediate value is out of range");
  EXPECT_EQ(insert(EVEN9, 513).message, "immediate value not in range and not even");
}

TEST(V850Opc, FieldOperandsWithoutFunctions) {
  struct Case {
    int operand;
    std::uint32_t word;
    std::int32_t value;
  } cases[] = {
      {R1, 0xffffffe5, 5},          {R2, 0x0000f800, 31},        {R3, 0xf8000000, 31},
      {SIMM5, 0x1f, -1},            {SIMM5, 0x0f, 15},           {UIMM5, 0x1f, 31},
      {SIMM16, 0x80000000, -32768}, {UIMM16, 0x80000000, 32768}, {DISP16, 0xffff0000, -1},
      {DISP7, 0xff, 127},           {BIT3, 0x3800, 7},           {COND4, 0x1f, 15},
      {COND4_MOV, 0x1e0000, 15},    {UIMM6, 0xff, 63},           {IMM5_STACK, 0x3f, 31},
      {R2_DISPOSE, 0x1f0000, 31},   {EP, 0xffffffff, 0},         {IMM32_EXT, 0xffffffff, 0},
      {IMM16_EXT, 0xffff0000, -1},  {DISP4, 0xff, 15},
      {LIST12, 0xffffffff, static_cast<std::int32_t>(0xffe00001)},
      {LIST_B, 0xffffffff, static_cast<std::int32_t>(0xfff8001f)},
  };
  for (const Case &c : cases) EXPECT_EQ(v850_extract_operand(op(c.operand), c.word), c.value) << c.operand;
}

}  // namespace
