// The generic callbacks: the window reader's bounds, the memory-error texts
// and the plain address form.
#include <gtest/gtest.h>

#include <string>

#include "opcodes/tests/dis-capture.h"

namespace {

using opcodes_test::Capture;

TEST(DisBuffer, ReadsInsideTheWindowOnly) {
  Capture cap;
  cap.bytes = {1, 2, 3, 4, 5, 6, 7, 8};
  cap.attach(0x1000);
  jorb_byte out[8] = {};
  struct Read {
    jorb_vma address;
    unsigned length;
    int status;
  };
  const Read reads[] = {
      {0x1000, 8, 0}, {0x1004, 4, 0}, {0x1008, 0, 0}, {0x1007, 1, 0},
      {0x0FFF, 1, 5}, {0x1005, 4, 5}, {0x1008, 1, 5}, {0x2000, 4, 5},
      // An offset near the top of the address space must not wrap round
      // into the window.
      {0x1000 + static_cast<jorb_vma>(-2), 4, 5}, {jorb_vma_all_ones, 2, 5},
  };
  for (const Read &r : reads)
    EXPECT_EQ(dis_read_buffer_memory(r.address, out, r.length, &cap.ctx), r.status)
        << std::hex << r.address << " " << r.length;
  ASSERT_EQ(dis_read_buffer_memory(0x1005, out, 3, &cap.ctx), 0);
  EXPECT_EQ(out[0], 6);
  EXPECT_EQ(out[2], 8);
}

// With two octets per unit the address counts units; a request is refused
// when its octets would pass the window's end, and a unit size of 0 is taken
// as 1.
TEST(DisBuffer, OctetsPerUnit) {
  Capture cap;
  cap.bytes = {1, 2, 3, 4};
  cap.attach(0x100);
  cap.ctx.unit_octets = 2;
  jorb_byte out[4] = {};
  EXPECT_EQ(dis_read_buffer_memory(0x101, out, 2, &cap.ctx), 0);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(dis_read_buffer_memory(0x101, out, 3, &cap.ctx), 5);
  EXPECT_EQ(dis_read_buffer_memory(0x102, out, 1, &cap.ctx), 5);
  cap.ctx.unit_octets = 0;
  EXPECT_EQ(dis_read_buffer_memory(0x103, out, 1, &cap.ctx), 0);
  EXPECT_EQ(out[0], 4);
}

TEST(DisBuffer, MemoryErrorTexts) {
  Capture cap;
  dis_report_memory_error(5, 0x1234, &cap.ctx);
  EXPECT_EQ(cap.text, "Address 0x1234 is out of bounds.\n");
  cap.text.clear();
  dis_report_memory_error(5, static_cast<jorb_vma>(0xFFFFFFFF80001234ull), &cap.ctx);
  EXPECT_EQ(cap.text, "Address 0x80001234 is out of bounds.\n");
  cap.text.clear();
  dis_report_memory_error(3, 0x1234, &cap.ctx);
  EXPECT_EQ(cap.text, "Unknown error 3\n");
}

TEST(DisBuffer, PlainAddressAndDefaults) {
  Capture cap;
  dis_print_plain_address(0x80001000, &cap.ctx);
  EXPECT_EQ(cap.text, "0x0000000080001000");
  EXPECT_EQ(dis_symbol_at_address(0x1234, &cap.ctx), 1);
  disasm_context c;
  std::string s;
  disasm_init_context(&c, &s, opcodes_test::append_printf);
  EXPECT_EQ(c.read_fn, dis_read_buffer_memory);
  EXPECT_EQ(c.read_error_fn, dis_report_memory_error);
  EXPECT_EQ(c.print_address_fn, dis_print_plain_address);
  EXPECT_EQ(c.symbol_at_fn, dis_symbol_at_address);
  EXPECT_EQ(c.byte_order, JORB_ENDIAN_UNKNOWN);
  EXPECT_EQ(c.display_byte_order, JORB_ENDIAN_UNKNOWN);
  EXPECT_EQ(c.unit_octets, 1u);
  EXPECT_EQ(c.printer_options, nullptr);
  EXPECT_EQ(c.insn_info_set, 0);
}

}  // namespace
