// Test support for the m68k printer: the shared capturing context over
// big-endian instruction words, which also records every read it serves,
// and the decoder run over rows of a test's own.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "opcodes/m68k.h"
#include "opcodes/tests/dis-capture.h"

namespace m68k_test {

struct Capture : opcodes_test::Capture {
  std::vector<std::pair<jorb_vma, unsigned>> reads;
  int read_errors = 0;
  jorb_vma error_address = 0;

  explicit Capture(unsigned long machine = 0) : opcodes_test::Capture(JORB_ENDIAN_BIG, machine) {
    ctx.arch_number = jorb_arch_m68k;
    ctx.read_fn = read;
    ctx.read_error_fn = read_error;
  }

  static Capture *self(disasm_context *c) {
    return static_cast<Capture *>(static_cast<opcodes_test::Capture *>(c->caller_data));
  }

  static int read(jorb_vma address, jorb_byte *out, unsigned length, disasm_context *c) {
    self(c)->reads.emplace_back(address, length);
    return dis_read_buffer_memory(address, out, length, c);
  }

  static void read_error(int, jorb_vma address, disasm_context *c) {
    ++self(c)->read_errors;
    self(c)->error_address = address;
  }

  // Disassembles one instruction at `address`; returns its length.
  int one(jorb_vma address) {
    text.clear();
    targets.clear();
    reads.clear();
    read_errors = 0;
    return m68k_disassemble_one(address, &ctx);
  }

  // The words placed at `at`, disassembled there.
  int words(jorb_vma at, const std::vector<std::uint16_t> &w) {
    set_halfwords(at, w);
    return one(at);
  }
};

// Disassembles at ADDRESS with the COUNT rows of TABLE alone, scanned whole:
// for rows the built-in table does not have, and as the plain reading of
// the selection rule its index must agree with.
inline int disassemble_with_table(const m68k_opcode_entry *table, std::uint32_t count, jorb_vma address,
                                  disasm_context *context) {
  std::vector<const m68k_opcode_entry *> all(count);
  for (std::uint32_t i = 0; i < count; ++i) all[i] = &table[i];
  return m68k_disassemble_among(
      [](unsigned, const void *data) {
        const auto *rows = static_cast<const std::vector<const m68k_opcode_entry *> *>(data);
        return m68k_rows{rows->data(), rows->size(), false};
      },
      &all, address, context);
}

}  // namespace m68k_test
