// MIPS and MIPS16 instruction tables: one record form for both, searched by
// the disassembler to decode and by the assembler back end to encode.
#pragma once

#include <cstdint>

// One instruction (or assembler macro) of the 32-bit or MIPS16 table.  A word
// w is an instance of a non-macro entry when (w & mask) == match.  A macro
// entry has match 0, flags all ones and its macro number in `mask`.
struct mips_opcode_entry {
  const char *name;
  const char *operands;
  uint32_t match;
  uint32_t mask;
  uint32_t flags;
  uint32_t membership;
};

inline constexpr uint32_t MIPS_INSN_MACRO = 0xFFFFFFFFu;

inline bool mips_is_macro(const mips_opcode_entry &e) { return e.flags == MIPS_INSN_MACRO; }

// Flag bits of a 32-bit entry: data flow for hazard handling and the kind of
// instruction.
namespace mips_insn {
inline constexpr uint32_t write_gpr_d = 0x1;
inline constexpr uint32_t write_gpr_t = 0x2;
inline constexpr uint32_t write_gpr_31 = 0x4;
inline constexpr uint32_t write_fpr_d = 0x8;
inline constexpr uint32_t write_fpr_s = 0x10;
inline constexpr uint32_t write_fpr_t = 0x20;
inline constexpr uint32_t read_gpr_s = 0x40;
inline constexpr uint32_t read_gpr_t = 0x80;
inline constexpr uint32_t read_fpr_s = 0x100;
inline constexpr uint32_t read_fpr_t = 0x200;
inline constexpr uint32_t read_fpr_r = 0x400;
inline constexpr uint32_t write_cond_code = 0x800;
inline constexpr uint32_t read_cond_code = 0x1000;
inline constexpr uint32_t tlb = 0x2000;
inline constexpr uint32_t coproc = 0x4000;
inline constexpr uint32_t load_delay = 0x8000;
inline constexpr uint32_t coproc_read_delay = 0x10000;
inline constexpr uint32_t uncond_branch = 0x20000;
inline constexpr uint32_t cond_branch = 0x40000;
inline constexpr uint32_t branch_likely = 0x80000;
inline constexpr uint32_t coproc_write_delay = 0x100000;
inline constexpr uint32_t coproc_load_delay = 0x200000;
inline constexpr uint32_t read_hi = 0x400000;
inline constexpr uint32_t read_lo = 0x800000;
inline constexpr uint32_t write_hi = 0x1000000;
inline constexpr uint32_t write_lo = 0x2000000;
inline constexpr uint32_t trap = 0x4000000;
inline constexpr uint32_t store = 0x8000000;
inline constexpr uint32_t fp_single = 0x10000000;
inline constexpr uint32_t fp_double = 0x20000000;
inline constexpr uint32_t int_multiply = 0x40000000;
inline constexpr uint32_t sync = 0x80000000;
}  // namespace mips_insn

// Membership bits of a 32-bit entry: ISA levels, extensions and processors.
// An ISA value sets the bits of every level it includes.
namespace mips_member {
inline constexpr uint32_t isa1 = 0x1;
inline constexpr uint32_t isa2 = 0x2;
inline constexpr uint32_t isa3 = 0x4;
inline constexpr uint32_t isa4 = 0x8;
inline constexpr uint32_t isa5 = 0x10;
inline constexpr uint32_t isa32 = 0x20;
inline constexpr uint32_t isa64 = 0x40;
inline constexpr uint32_t isa32r2 = 0x80;
inline constexpr uint32_t mips16 = 0x2000;
inline constexpr uint32_t mips3d = 0x4000;
inline constexpr uint32_t mdmx = 0x8000;
inline constexpr uint32_t r4650 = 0x10000;
inline constexpr uint32_t r4010 = 0x20000;
inline constexpr uint32_t vr4100 = 0x40000;
inline constexpr uint32_t r3900 = 0x80000;
inline constexpr uint32_t r10000 = 0x100000;
inline constexpr uint32_t sb1 = 0x200000;
inline constexpr uint32_t vr4111 = 0x400000;
inline constexpr uint32_t vr4120 = 0x800000;
inline constexpr uint32_t vr5400 = 0x1000000;
inline constexpr uint32_t vr5500 = 0x2000000;
}  // namespace mips_member

// Flag bits of a MIPS16 entry.  Membership is 0, or isa3 for the 64-bit forms.
namespace mips16_insn {
inline constexpr uint32_t write_x = 0x1;
inline constexpr uint32_t write_y = 0x2;
inline constexpr uint32_t write_z = 0x4;
inline constexpr uint32_t write_t = 0x8;
inline constexpr uint32_t write_sp = 0x10;
inline constexpr uint32_t write_31 = 0x20;
inline constexpr uint32_t write_gpr_y = 0x40;
inline constexpr uint32_t read_x = 0x80;
inline constexpr uint32_t read_y = 0x100;
inline constexpr uint32_t read_z = 0x200;
inline constexpr uint32_t read_t = 0x400;
inline constexpr uint32_t read_sp = 0x800;
inline constexpr uint32_t read_31 = 0x1000;
inline constexpr uint32_t read_pc = 0x2000;
inline constexpr uint32_t read_gpr_x = 0x4000;
inline constexpr uint32_t branch = 0x10000;
inline constexpr uint32_t jump = 0x20000;
inline constexpr uint32_t read_hi = 0x400000;
inline constexpr uint32_t read_lo = 0x800000;
inline constexpr uint32_t write_hi = 0x1000000;
inline constexpr uint32_t write_lo = 0x2000000;
inline constexpr uint32_t trap = 0x4000000;
}  // namespace mips16_insn

// The tables as shipped, and the pointers and counts every reader goes
// through, so a program can put a replaced or extended table in their place.
extern const mips_opcode_entry mips_builtin_opcodes[];
extern const int mips_builtin_num_opcodes;
extern const mips_opcode_entry mips16_builtin_opcodes[];
extern const int mips16_builtin_num_opcodes;

extern const mips_opcode_entry *mips_opcodes;
extern int mips_num_opcodes;
extern const mips_opcode_entry *mips16_opcodes;
extern int mips16_num_opcodes;
