// Test support for the m68k printer: the shared capturing context over
// big-endian instruction words, which also records every read it serves.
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

}  // namespace m68k_test
