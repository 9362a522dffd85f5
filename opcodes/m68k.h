// The m68k, CPU32 and ColdFire opcode table and the instruction printer that
// decodes it into MIT syntax.
#pragma once

#include <cstddef>
#include <cstdint>

#include "opcodes/disasm.h"

// One instruction form.  The first instruction word is the upper half of
// `fixed_bits` and `fixed_mask`, the second word the lower half; a lower mask
// half of 0 leaves the second word out of matching.  `operand_spec` holds one
// (kind, place) character pair per operand.
struct m68k_opcode_entry {
  const char *mnemonic;
  std::uint32_t fixed_bits;
  std::uint32_t fixed_mask;
  const char *operand_spec;
  std::uint32_t cpu_mask;
};

// The processors an entry belongs to.
namespace m68k_cpu {
inline constexpr std::uint32_t m68000 = 0x0001;  // and the 68008
inline constexpr std::uint32_t m68010 = 0x0002;
inline constexpr std::uint32_t m68020 = 0x0004;
inline constexpr std::uint32_t m68030 = 0x0008;
inline constexpr std::uint32_t m68040 = 0x0010;
inline constexpr std::uint32_t m68060 = 0x0020;
inline constexpr std::uint32_t m68881 = 0x0040;  // floating-point coprocessor
inline constexpr std::uint32_t m68851 = 0x0080;  // memory-management unit
inline constexpr std::uint32_t cpu32 = 0x0100;
inline constexpr std::uint32_t mcf5200 = 0x0200;
inline constexpr std::uint32_t mcf5206e = 0x0400;
inline constexpr std::uint32_t mcf5307 = 0x0800;
inline constexpr std::uint32_t mcf5407 = 0x1000;
inline constexpr std::uint32_t all = 0x1FFF;
}  // namespace m68k_cpu

// Entries with one mnemonic are adjacent; the table is ordered by mnemonic
// groups, not by opcode.
extern const m68k_opcode_entry m68k_opcode_table[];
extern const std::uint32_t m68k_opcode_count;

// CPU mask of a machine number of the m68k architecture records, with the
// coprocessors always accepted.
std::uint32_t m68k_cpu_mask_for_machine(unsigned long machine);

// Prints the instruction at `address`; returns its length in bytes (at least
// 2), or -1 after `read_error_fn` when its bytes could not be read.
int m68k_disassemble_one(jorb_vma address, disasm_context *context);

// The rows an instruction may be, for its first word: with `by_mask` they
// come by falling mask (table order among equals) and the first that fits
// wins; otherwise the one that fits with the greatest mask, the earlier on
// equal masks.
struct m68k_rows {
  const m68k_opcode_entry *const *rows;
  std::size_t count;
  bool by_mask;
};

// Prints the instruction at ADDRESS as m68k_disassemble_one does, choosing
// among the rows ROWS_FOR gives for its first word (DATA passed on): the
// built-in table's index there, or rows a caller makes.
int m68k_disassemble_among(m68k_rows (*rows_for)(unsigned first_word, const void *data), const void *data,
                           jorb_vma address, disasm_context *context);
