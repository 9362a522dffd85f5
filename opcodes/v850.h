// The V850 and V850E instruction set as data: how each operand sits in an
// instruction word, and one row per instruction form.  The disassembler
// decodes with it and the assembler back end encodes with it.
#pragma once

#include <cstdint>

// Places `value` into `insn` and returns the new word; sets `*message` (a
// translated text) when the value is not acceptable, but places its bits all
// the same.
using v850_insert_fn = std::uint32_t (*)(std::uint32_t insn, std::int32_t value, const char **message);
// The operand's value in `insn`; `invalid` may be null and is never set by
// the functions of the table.
using v850_extract_fn = std::int32_t (*)(std::uint32_t insn, int *invalid);

struct v850_operand_entry {
  // Width of the field; -1 when its bits are scattered and `shift` is their
  // mask.
  std::int32_t bits;
  std::int32_t shift;
  v850_insert_fn insert;
  v850_extract_fn extract;
  std::uint32_t flags;
};

// Operand kinds and properties.
inline constexpr std::uint32_t OPF_GPR = 0x001;
inline constexpr std::uint32_t OPF_SYSREG = 0x002;
inline constexpr std::uint32_t OPF_COND = 0x004;
inline constexpr std::uint32_t OPF_SIGNED = 0x008;
inline constexpr std::uint32_t OPF_EP = 0x010;
inline constexpr std::uint32_t OPF_PCREL = 0x020;
inline constexpr std::uint32_t OPF_RELAX = 0x040;
inline constexpr std::uint32_t OPF_NOT_R0 = 0x080;
inline constexpr std::uint32_t OPF_REGLIST = 0x100;
inline constexpr std::uint32_t OPF_IMM16_FOLLOWS = 0x200;
inline constexpr std::uint32_t OPF_IMM32_FOLLOWS = 0x400;

// Indexes of the operand table; 0 ends an operand list.
namespace v850_operand {
enum : std::uint8_t {
  R1 = 1,
  R1_NZ,
  R2,
  R2_NZ,
  SIMM5,
  UIMM5,
  SIMM16,
  DISP7,
  DISP16_HW,
  BIT3,
  COND4,
  DISP8_H,
  DISP8_W,
  SR1,
  EP,
  UIMM16,
  SR2,
  DISP16,
  BDISP9,
  BDISP22,
  DISP4,
  DISP5_H,
  DISP16_BU,
  R3,
  COND4_MOV,
  SIMM9,
  UIMM9,
  LIST12,
  UIMM6,
  IMM16_EXT,
  IMM32_EXT,
  IMM5_STACK,
  R2_DISPOSE,
  SP_ONLY,
  EVEN9,
  LIST_A,
  LIST_B
};
}  // namespace v850_operand

inline constexpr int v850_operand_count = 38;
extern const v850_operand_entry v850_operand_table[v850_operand_count];

// Masks of the three register-list operands.
inline constexpr std::uint32_t V850_LIST12_MASK = 0xffe00001u;
inline constexpr std::uint32_t V850_LIST_A_MASK = 0xfff8000fu;
inline constexpr std::uint32_t V850_LIST_B_MASK = 0xfff8001fu;

struct v850_opcode_entry {
  const char *name;  // null in the end row
  std::uint32_t opcode;
  std::uint32_t mask;  // a word w is this form when (w & mask) == opcode
  std::uint8_t operands[8];
  // 0: no memory operand; 1: the second operand is the bracketed base (load
  // form); 2: the third one is (store form).
  std::uint32_t memop;
  std::uint32_t processors;
};

// Processor sets.
inline constexpr std::uint32_t CPU_V850 = 0x1;
inline constexpr std::uint32_t CPU_V850E = 0x2;
inline constexpr std::uint32_t CPU_ANY = 0xffffffffu;
inline constexpr std::uint32_t CPU_V850E_UP = CPU_ANY & ~CPU_V850;

// Rows of one mnemonic are adjacent; the table ends with a row whose name is
// null.
inline constexpr int v850_opcode_count = 142;
extern const v850_opcode_entry v850_opcode_table[v850_opcode_count + 1];

// The value of an operand in an instruction word: the extract function's
// answer, or the field (sign-extended for signed operands).
std::int32_t v850_extract_operand(const v850_operand_entry &operand, std::uint32_t insn);
