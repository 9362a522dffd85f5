// The V850 operand and instruction tables, with the insert and extract
// functions of the operands whose bits are split or need range checks.
#include <libintl.h>

#include "opcodes/v850.h"

namespace {

const char *text(const char *msgid) { return dgettext("opcodes", msgid); }

using u32 = std::uint32_t;
using i32 = std::int32_t;

// Range tests on non-negative ranges are unsigned, so a negative value is
// out of them.
bool above(i32 value, u32 limit) { return static_cast<u32>(value) > limit; }
bool outside(i32 value, i32 low, i32 high) { return value < low || value > high; }

i32 sign_extend(u32 value, int bits) {
  const u32 sign = 1u << (bits - 1);
  return static_cast<i32>((value ^ sign) - sign);
}

// Conditional branches: a 9-bit even displacement, bits 4-8 in bits 11-15
// and bits 1-3 in bits 4-6.
u32 insert_bdisp9(u32 insn, i32 value, const char **message) {
  if (outside(value, -0x100, 0xff))
    *message = text((value & 1) ? "branch value not in range and to odd offset" : "branch value out of range");
  else if (value & 1)
    *message = text("branch to odd offset");
  const u32 v = static_cast<u32>(value);
  return insn | ((v & 0x1f0) << 7) | ((v & 0x0e) << 3);
}

i32 extract_bdisp9(u32 insn, int *) {
  i32 value = static_cast<i32>(((insn & 0xf800) >> 7) | ((insn & 0x70) >> 3));
  if (insn & 0x8000) value -= 0x200;
  return value;
}

// jr and jarl: a 22-bit even displacement, bits 1-15 in bits 17-31 and bits
// 16-21 in bits 0-5.
u32 insert_bdisp22(u32 insn, i32 value, const char **message) {
  if (outside(value, -0x200000, 0x1fffff))
    *message = text((value & 1) ? "branch value not in range and to an odd offset" : "branch value out of range");
  else if (value & 1)
    *message = text("branch to odd offset");
  const u32 v = static_cast<u32>(value);
  return insn | ((v & 0xfffe) << 16) | ((v >> 16) & 0x3f);
}

i32 extract_bdisp22(u32 insn, int *) {
  return sign_extend(((insn >> 16) & 0xfffe) | ((insn & 0x3f) << 16), 22);
}

// The range and alignment rule of the load and store displacements: an
// out-of-range value is also told whether it is aligned.
void check_displacement(bool in_range, i32 value, u32 align_mask, const char **message) {
  if (!in_range)
    *message = text((value & align_mask) ? "displacement value is not in range and is not aligned"
                                         : "displacement value is out of range");
  else if (value & align_mask)
    *message = text("displacement value is not aligned");
}

// Halfword and word loads and stores: bit 16 belongs to the opcode.
u32 insert_disp16_hw(u32 insn, i32 value, const char **message) {
  check_displacement(!outside(value, -0x8000, 0x7fff), value, 1, message);
  return insn | ((static_cast<u32>(value) & 0xfffe) << 16);
}

i32 extract_disp16_hw(u32 insn, int *) { return sign_extend((insn >> 16) & 0xfffe, 16); }

// Short loads and stores from ep.  The shifts are arithmetic, so a rejected
// negative value still leaves its low bits in the field.
u32 insert_disp8_h(u32 insn, i32 value, const char **message) {
  check_displacement(!above(value, 0xff), value, 1, message);
  return insn | (static_cast<u32>(value >> 1) & 0x7f);
}

i32 extract_disp8_h(u32 insn, int *) { return static_cast<i32>((insn & 0x7f) * 2); }

u32 insert_disp8_w(u32 insn, i32 value, const char **message) {
  check_displacement(!above(value, 0xff), value, 3, message);
  return insn | (static_cast<u32>(value >> 1) & 0x7e);
}

i32 extract_disp8_w(u32 insn, int *) { return static_cast<i32>((insn & 0x7e) * 2); }

u32 insert_disp5_h(u32 insn, i32 value, const char **message) {
  check_displacement(!above(value, 0x1f), value, 1, message);
  return insn | (static_cast<u32>(value >> 1) & 0xf);
}

i32 extract_disp5_h(u32 insn, int *) { return static_cast<i32>((insn & 0xf) * 2); }

// ld.bu: bits 1-15 in bits 17-31 and bit 0 in bit 5, so odd displacements
// are fine.
u32 insert_disp16_bu(u32 insn, i32 value, const char **message) {
  if (outside(value, -0x8000, 0x7fff)) *message = text("displacement value is out of range");
  const u32 v = static_cast<u32>(value);
  return insn | ((v & 0xfffe) << 16) | ((v & 1) << 5);
}

i32 extract_disp16_bu(u32 insn, int *) {
  return sign_extend((insn >> 16) & 0xfffe, 16) | static_cast<i32>((insn >> 5) & 1);
}

// mul and mulu: bits 0-4 in place and bits 5-8 in bits 18-21.
u32 place_imm9(u32 insn, i32 value) {
  const u32 v = static_cast<u32>(value);
  return insn | (v & 0x1f) | ((v & 0x1e0) << 13);
}

u32 field_imm9(u32 insn) { return (insn & 0x1f) | ((insn >> 13) & 0x1e0); }

u32 insert_simm9(u32 insn, i32 value, const char **message) {
  if (outside(value, -0x100, 0xff)) *message = text("immediate value is out of range");
  return place_imm9(insn, value);
}

i32 extract_simm9(u32 insn, int *) { return sign_extend(field_imm9(insn), 9); }

u32 insert_uimm9(u32 insn, i32 value, const char **message) {
  if (above(value, 0x1ff)) *message = text("immediate value is out of range");
  return place_imm9(insn, value);
}

i32 extract_uimm9(u32 insn, int *) { return static_cast<i32>(field_imm9(insn)); }

// The last operand of prepare's first form names the stack pointer, which
// has no field of its own.
u32 insert_sp_only(u32 insn, i32 value, const char **message) {
  if (value != 3) *message = text("invalid register for stack adjustment");
  return insn & ~(3u << 19);
}

i32 extract_sp_only(u32, int *) { return 3; }

u32 insert_even9(u32 insn, i32 value, const char **message) {
  if (above(value, 0x1ff))
    *message = text((value & 1) ? "immediate value not in range and not even" : "immediate value is out of range");
  else if (value & 1)
    *message = text("immediate value must be even");
  return insn | (((0u - static_cast<u32>(value)) & 0x1e) << 17);
}

i32 extract_even9(u32 insn, int *) { return 32 - static_cast<i32>((insn & 0x3c0000) >> 17); }

}  // namespace

const v850_operand_entry v850_operand_table[v850_operand_count] = {
    {0, 0, nullptr, nullptr, 0},
    {5, 0, nullptr, nullptr, OPF_GPR},                                           // R1
    {5, 0, nullptr, nullptr, OPF_GPR | OPF_NOT_R0},                              // R1_NZ
    {5, 11, nullptr, nullptr, OPF_GPR},                                          // R2
    {5, 11, nullptr, nullptr, OPF_GPR | OPF_NOT_R0},                             // R2_NZ
    {5, 0, nullptr, nullptr, OPF_SIGNED},                                        // SIMM5
    {5, 0, nullptr, nullptr, 0},                                                 // UIMM5
    {16, 16, nullptr, nullptr, OPF_SIGNED},                                      // SIMM16
    {7, 0, nullptr, nullptr, 0},                                                 // DISP7
    {15, 17, insert_disp16_hw, extract_disp16_hw, OPF_SIGNED},                   // DISP16_HW
    {3, 11, nullptr, nullptr, 0},                                                // BIT3
    {4, 0, nullptr, nullptr, OPF_COND},                                          // COND4
    {7, 0, insert_disp8_h, extract_disp8_h, 0},                                  // DISP8_H
    {6, 1, insert_disp8_w, extract_disp8_w, 0},                                  // DISP8_W
    {5, 0, nullptr, nullptr, OPF_SYSREG},                                        // SR1
    {0, 0, nullptr, nullptr, OPF_EP},                                            // EP
    {16, 16, nullptr, nullptr, 0},                                               // UIMM16
    {5, 11, nullptr, nullptr, OPF_SYSREG},                                       // SR2
    {16, 16, nullptr, nullptr, OPF_SIGNED},                                      // DISP16
    {9, 0, insert_bdisp9, extract_bdisp9, OPF_SIGNED | OPF_PCREL | OPF_RELAX},   // BDISP9
    {22, 0, insert_bdisp22, extract_bdisp22, OPF_SIGNED | OPF_PCREL},            // BDISP22
    {4, 0, nullptr, nullptr, 0},                                                 // DISP4
    {4, 0, insert_disp5_h, extract_disp5_h, 0},                                  // DISP5_H
    {-1, static_cast<std::int32_t>(0xfffe0020), insert_disp16_bu, extract_disp16_bu, 0},  // DISP16_BU
    {5, 27, nullptr, nullptr, OPF_GPR},                                          // R3
    {4, 17, nullptr, nullptr, OPF_COND},                                         // COND4_MOV
    {9, 0, insert_simm9, extract_simm9, OPF_SIGNED},                             // SIMM9
    {9, 0, insert_uimm9, extract_uimm9, 0},                                      // UIMM9
    {-1, static_cast<std::int32_t>(V850_LIST12_MASK), nullptr, nullptr, OPF_REGLIST},  // LIST12
    {6, 0, nullptr, nullptr, 0},                                                 // UIMM6
    {16, 16, nullptr, nullptr, OPF_SIGNED | OPF_IMM16_FOLLOWS},                  // IMM16_EXT
    {0, 0, nullptr, nullptr, OPF_IMM32_FOLLOWS},                                 // IMM32_EXT
    {5, 1, nullptr, nullptr, 0},                                                 // IMM5_STACK
    {5, 16, nullptr, nullptr, OPF_GPR | OPF_NOT_R0},                             // R2_DISPOSE
    {2, 19, insert_sp_only, extract_sp_only, OPF_GPR},                           // SP_ONLY
    {9, 0, insert_even9, extract_even9, OPF_SIGNED},                             // EVEN9
    {-1, static_cast<std::int32_t>(V850_LIST_A_MASK), nullptr, nullptr, OPF_REGLIST},  // LIST_A
    {-1, static_cast<std::int32_t>(V850_LIST_B_MASK), nullptr, nullptr, OPF_REGLIST},  // LIST_B
};

namespace {

using namespace v850_operand;

constexpr std::uint32_t ANY = CPU_ANY, V850 = CPU_V850, V850E = CPU_V850E, E_UP = CPU_V850E_UP;

// The conditional branches share everything but their name and condition.
constexpr v850_opcode_entry branch(const char *name, std::uint32_t condition) {
  return {name, 0x580 + condition, 0x78f, {BDISP9}, 0, ANY};
}

}  // namespace

const v850_opcode_entry v850_opcode_table[v850_opcode_count + 1] = {
    {"breakpoint", 0xffff, 0xffff, {}, 0, ANY},
    {"jmp", 0x60, 0xffe0, {R1}, 1, ANY},
    {"sld.bu", 0x60, 0x7f0, {DISP4, EP, R2_NZ}, 1, V850E},
    {"sld.hu", 0x70, 0x7f0, {DISP5_H, EP, R2_NZ}, 1, V850E},
    // The two copies of sld.b and sld.h together serve both processors.
    {"sld.b", 0x300, 0x780, {DISP7, EP, R2}, 1, V850E},
    {"sld.b", 0x300, 0x780, {DISP7, EP, R2}, 1, V850},
    {"sld.h", 0x400, 0x780, {DISP8_H, EP, R2}, 1, V850E},
    {"sld.h", 0x400, 0x780, {DISP8_H, EP, R2}, 1, V850},
    {"sld.w", 0x500, 0x781, {DISP8_W, EP, R2}, 1, ANY},
    {"sst.b", 0x380, 0x780, {R2, DISP7, EP}, 2, ANY},
    {"sst.h", 0x480, 0x780, {R2, DISP8_H, EP}, 2, ANY},
    {"sst.w", 0x501, 0x781, {R2, DISP8_W, EP}, 2, ANY},
    {"prepare", 0x30780, 0x1fffc0, {LIST12, IMM5_STACK, SP_ONLY}, 0, E_UP},
    {"prepare", 0xb0780, 0x1fffc0, {LIST12, IMM5_STACK, IMM16_EXT}, 0, E_UP},
    {"prepare", 0x130780, 0x1fffc0, {LIST12, IMM5_STACK, IMM16_EXT}, 0, E_UP},
    {"prepare", 0x1b0780, 0x1fffc0, {LIST12, IMM5_STACK, IMM32_EXT}, 0, E_UP},
    {"prepare", 0x10780, 0x1fffc0, {LIST12, IMM5_STACK}, 0, E_UP},
    // The three-operand form does not fix bits 16-20, so every dispose
    // decodes with it.
    {"dispose", 0x640, 0xffc0, {IMM5_STACK, LIST12, R2_DISPOSE}, 0, E_UP},
    {"dispose", 0x640, 0x1fffc0, {IMM5_STACK, LIST12}, 0, E_UP},
    {"ld.b", 0x700, 0x7e0, {DISP16, R1, R2}, 1, ANY},
    {"ld.h", 0x720, 0x107e0, {DISP16_HW, R1, R2}, 1, ANY},
    {"ld.w", 0x10720, 0x107e0, {DISP16_HW, R1, R2}, 1, ANY},
    {"ld.bu", 0x10780, 0x107c0, {DISP16_BU, R1, R2_NZ}, 1, E_UP},
    {"ld.hu", 0x107e0, 0x107e0, {DISP16_HW, R1, R2_NZ}, 1, E_UP},
    {"st.b", 0x740, 0x7e0, {R2, DISP16, R1}, 2, ANY},
    {"st.h", 0x760, 0x107e0, {R2, DISP16_HW, R1}, 2, ANY},
    {"st.w", 0x10760, 0x107e0, {R2, DISP16_HW, R1}, 2, ANY},
    {"zxb", 0x80, 0xffe0, {R1_NZ}, 0, E_UP},
    {"zxh", 0xc0, 0xffe0, {R1_NZ}, 0, E_UP},
    {"sxb", 0xa0, 0xffe0, {R1_NZ}, 0, E_UP},
    {"sxh", 0xe0, 0xffe0, {R1_NZ}, 0, E_UP},
    {"bsh", 0x34207e0, 0x7ff07ff, {R2, R3}, 0, E_UP},
    {"bsw", 0x34007e0, 0x7ff07ff, {R2, R3}, 0, E_UP},
    {"hsw", 0x34407e0, 0x7ff07ff, {R2, R3}, 0, E_UP},
    {"switch", 0x40, 0xffe0, {R1}, 1, E_UP},
    {"callt", 0x200, 0xffc0, {UIMM6}, 0, E_UP},
    {"ctret", 0x14407e0, 0xffffffff, {}, 0, E_UP},
    {"setf", 0x7e0, 0xffff07f0, {COND4, R2}, 0, ANY},
    {"cmov", 0x32007e0, 0x7e107e0, {COND4_MOV, R1, R2, R3}, 0, E_UP},
    {"cmov", 0x30007e0, 0x7e107e0, {COND4_MOV, SIMM5, R2, R3}, 0, E_UP},
    {"mul", 0x22007e0, 0x7ff07e0, {R1, R2, R3}, 0, E_UP},
    {"mul", 0x24007e0, 0x7c307e0, {SIMM9, R2, R3}, 0, E_UP},
    {"mulu", 0x22207e0, 0x7ff07e0, {R1, R2, R3}, 0, E_UP},
    {"mulu", 0x24207e0, 0x7c307e0, {UIMM9, R2, R3}, 0, E_UP},
    {"div", 0x2c007e0, 0x7ff07e0, {R1, R2, R3}, 0, E_UP},
    {"divu", 0x2c207e0, 0x7ff07e0, {R1, R2, R3}, 0, E_UP},
    {"divhu", 0x28207e0, 0x7ff07e0, {R1, R2, R3}, 0, E_UP},
    {"divh", 0x28007e0, 0x7ff07e0, {R1, R2, R3}, 0, E_UP},
    {"divh", 0x40, 0x7e0, {R1, R2_NZ}, 0, ANY},
    {"nop", 0x0, 0xffff, {}, 0, ANY},
    {"mov", 0x200, 0x7e0, {SIMM5, R2_NZ}, 0, ANY},
    {"mov", 0x620, 0xffe0, {IMM32_EXT, R1_NZ}, 0, E_UP},
    {"mov", 0x0, 0x7e0, {R1, R2_NZ}, 0, ANY},
    {"movea", 0x620, 0x7e0, {SIMM16, R1, R2_NZ}, 0, ANY},
    {"movhi", 0x640, 0x7e0, {UIMM16, R1, R2_NZ}, 0, ANY},
    {"add", 0x1c0, 0x7e0, {R1, R2}, 0, ANY},
    {"add", 0x240, 0x7e0, {SIMM5, R2}, 0, ANY},
    {"addi", 0x600, 0x7e0, {SIMM16, R1, R2}, 0, ANY},
    {"sub", 0x1a0, 0x7e0, {R1, R2}, 0, ANY},
    {"subr", 0x180, 0x7e0, {R1, R2}, 0, ANY},
    {"mulh", 0x2e0, 0x7e0, {SIMM5, R2_NZ}, 0, ANY},
    {"mulh", 0xe0, 0x7e0, {R1, R2_NZ}, 0, ANY},
    {"mulhi", 0x6e0, 0x7e0, {SIMM16, R1, R2_NZ}, 0, ANY},
    {"cmp", 0x1e0, 0x7e0, {R1, R2}, 0, ANY},
    {"cmp", 0x260, 0x7e0, {SIMM5, R2}, 0, ANY},
    {"satadd", 0x220, 0x7e0, {SIMM5, R2_NZ}, 0, ANY},
    {"satadd", 0xc0, 0x7e0, {R1, R2_NZ}, 0, ANY},
    {"satsub", 0xa0, 0x7e0, {R1, R2_NZ}, 0, ANY},
    {"satsubi", 0x660, 0x7e0, {SIMM16, R1, R2_NZ}, 0, ANY},
    {"satsubr", 0x80, 0x7e0, {R1, R2_NZ}, 0, ANY},
    {"tst", 0x160, 0x7e0, {R1, R2}, 0, ANY},
    {"or", 0x100, 0x7e0, {R1, R2}, 0, ANY},
    {"ori", 0x680, 0x7e0, {UIMM16, R1, R2}, 0, ANY},
    {"and", 0x140, 0x7e0, {R1, R2}, 0, ANY},
    {"andi", 0x6c0, 0x7e0, {UIMM16, R1, R2}, 0, ANY},
    {"xor", 0x120, 0x7e0, {R1, R2}, 0, ANY},
    {"xori", 0x6a0, 0x7e0, {UIMM16, R1, R2}, 0, ANY},
    {"not", 0x20, 0x7e0, {R1, R2}, 0, ANY},
    {"sar", 0x2a0, 0x7e0, {UIMM5, R2}, 0, ANY},
    {"sar", 0xa007e0, 0xffff07e0, {R1, R2}, 0, ANY},
    {"shl", 0x2c0, 0x7e0, {UIMM5, R2}, 0, ANY},
    {"shl", 0xc007e0, 0xffff07e0, {R1, R2}, 0, ANY},
    {"shr", 0x280, 0x7e0, {UIMM5, R2}, 0, ANY},
    {"shr", 0x8007e0, 0xffff07e0, {R1, R2}, 0, ANY},
    {"sasf", 0x20007e0, 0xffff07f0, {COND4, R2}, 0, E_UP},
    // Aliases follow the name they print under.
    branch("bgt", 15),
    branch("bge", 14),
    branch("blt", 6),
    branch("ble", 7),
    branch("bh", 11),
    branch("bnh", 3),
    branch("bl", 1),
    branch("bnl", 9),
    branch("be", 2),
    branch("bne", 10),
    branch("bv", 0),
    branch("bnv", 8),
    branch("bn", 4),
    branch("bp", 12),
    branch("bc", 1),
    branch("bnc", 9),
    branch("bz", 2),
    branch("bnz", 10),
    branch("br", 5),
    branch("bsa", 13),
    branch("jgt", 15),
    branch("jge", 14),
    branch("jlt", 6),
    branch("jle", 7),
    branch("jh", 11),
    branch("jnh", 3),
    branch("jl", 1),
    branch("jnl", 9),
    branch("je", 2),
    branch("jne", 10),
    branch("jv", 0),
    branch("jnv", 8),
    branch("jn", 4),
    branch("jp", 12),
    branch("jc", 1),
    branch("jnc", 9),
    branch("jz", 2),
    branch("jnz", 10),
    branch("jsa", 13),
    branch("jbr", 5),
    {"jr", 0x780, 0x1ffc0, {BDISP22}, 0, ANY},
    {"jarl", 0x780, 0x107c0, {BDISP22, R2}, 0, ANY},
    {"set1", 0x7c0, 0xc7e0, {BIT3, DISP16, R1}, 2, ANY},
    {"set1", 0xe007e0, 0xffff07e0, {R2, R1}, 2, E_UP},
    {"not1", 0x47c0, 0xc7e0, {BIT3, DISP16, R1}, 2, ANY},
    {"not1", 0xe207e0, 0xffff07e0, {R2, R1}, 2, E_UP},
    {"clr1", 0x87c0, 0xc7e0, {BIT3, DISP16, R1}, 2, ANY},
    {"clr1", 0xe407e0, 0xffff07e0, {R2, R1}, 2, E_UP},
    {"tst1", 0xc7c0, 0xc7e0, {BIT3, DISP16, R1}, 2, ANY},
    {"tst1", 0xe607e0, 0xffff07e0, {R2, R1}, 2, E_UP},
    {"di", 0x16007e0, 0xffffffff, {}, 0, ANY},
    {"ei", 0x16087e0, 0xffffffff, {}, 0, ANY},
    {"halt", 0x12007e0, 0xffffffff, {}, 0, ANY},
    {"reti", 0x14007e0, 0xffffffff, {}, 0, ANY},
    {"trap", 0x10007e0, 0xffffffe0, {UIMM5}, 0, ANY},
    {"ldsr", 0x2007e0, 0xffff07e0, {R1, SR2}, 0, ANY},
    {"stsr", 0x4007e0, 0xffff07e0, {SR1, R2}, 0, ANY},
    {nullptr, 0, 0, {}, 0, 0},
};

std::int32_t v850_extract_operand(const v850_operand_entry &operand, std::uint32_t insn) {
  if (operand.extract != nullptr) return operand.extract(insn, nullptr);
  if (operand.bits < 0) return static_cast<i32>(insn & static_cast<u32>(operand.shift));
  if (operand.bits == 0) return 0;
  const u32 field = (insn >> operand.shift) & ((1u << operand.bits) - 1);
  if (operand.flags & OPF_SIGNED) return sign_extend(field, operand.bits);
  return static_cast<i32>(field);
}
