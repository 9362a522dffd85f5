// The architecture utilities: "endian" and "architecture" with their show
// forms, and the generic register layout defaults on the m68k vector.
#include <gtest/gtest.h>

#include "brix/arch/arch.h"
#include "brix/tests/harness.h"
#include "brix/values/values.h"

namespace {

using brix_test::Console;
using brix_test::dispatch_with_input;

// Checks the endianness and architecture commands and the default architecture methods against the
// global current_brixarch. Commands are dispatched as typed text and their console output compared
// in full, and then the architecture itself is queried to confirm the change took effect. Settings
// outlive a test because the debugger is initialised once for all of them.
class ArchUtils : public ::testing::Test {
 protected:
  void SetUp() override { brix_test::initialise_debugger_once(); }
};

TEST_F(ArchUtils, StartsAsBigEndianM68k) {
  EXPECT_STREQ(brixarch_jorb_arch_info(current_brixarch)->printable_name, "m68k");
  EXPECT_EQ(brixarch_byte_order(current_brixarch), BYTE_ORDER_BIG);
  EXPECT_EQ(brixarch_long_double_format(current_brixarch), &libtesk::floatformat_m68881_ext);
  EXPECT_EQ(brixarch_double_format(current_brixarch), &libtesk::floatformat_ieee_double_big);
  EXPECT_EQ(brixarch_num_regs(current_brixarch), 29);
}

// Each byte order change must also switch the double format, not only the reported order.
TEST_F(ArchUtils, Endian) {
  Console console;
  dispatch_with_input("show endian", "");
  EXPECT_EQ(console.out(), "The target endianness is set automatically (currently big endian)\n");
  dispatch_with_input("set endian little", "");
  EXPECT_EQ(console.out(), "The target is assumed to be little endian\n");
  EXPECT_EQ(brixarch_byte_order(current_brixarch), BYTE_ORDER_LITTLE);
  EXPECT_EQ(brixarch_double_format(current_brixarch), &libtesk::floatformat_ieee_double_little);
  dispatch_with_input("set endian auto", "");
  // Returning to automatic keeps the order last chosen, so it still says little endian.
  EXPECT_EQ(console.out(), "The target endianness is set automatically (currently little endian)\n");
  dispatch_with_input("set endian big", "");
  EXPECT_EQ(console.out(), "The target is assumed to be big endian\n");
  EXPECT_NE(dispatch_with_input("set endian sideways", ""), 0);
  // The "set endian big" above turned automatic selection off; this turns it back on for later
  // tests, with big endian still in force.
  byte_order_auto = 1;
}

TEST_F(ArchUtils, Architecture) {
  Console console;
  dispatch_with_input("show architecture", "");
  EXPECT_EQ(console.out(), "The target architecture is set automatically (currently m68k)\n");
  dispatch_with_input("set architecture m68k:68020", "");
  EXPECT_EQ(console.out(), "The target architecture is assumed to be m68k:68020\n");
  // "processor" is accepted for "architecture", and automatic selection keeps the 68020 chosen
  // before.
  dispatch_with_input("set processor auto", "");
  EXPECT_EQ(console.out(), "The target architecture is set automatically (currently m68k:68020)\n");
  EXPECT_NE(dispatch_with_input("set architecture vax", ""), 0);
  EXPECT_NE(console.err().find("Undefined item: \"vax\"."), std::string::npos);
}

TEST_F(ArchUtils, GenericRegisterLayout) {
  // d0-d7, a0-a5, fp, sp, ps and pc are 4 bytes; fp0-fp7 12.
  EXPECT_EQ(generic_register_byte(0), 0);
  // Eighteen registers of 4 bytes put fp0 at 18 * 4 = 72, and its 12 bytes put the next one at 84.
  EXPECT_EQ(generic_register_byte(18), 72);
  EXPECT_EQ(generic_register_byte(19), 84);
  EXPECT_EQ(generic_register_size(18), 12);
  EXPECT_EQ(legacy_register_sim_regno(17), 17);
  EXPECT_STREQ(brixarch_register_name(current_brixarch, 14), "fp");
  Console console;
  EXPECT_NE(brix_test::run_caught([] { brixarch_register_name(current_brixarch, -1); }), 0);
  EXPECT_NE(console.err().find("m68k_register_name: illegal register number -1"), std::string::npos);
  // Register 40 lies beyond the architecture's range, so the layout function must raise its
  // assertion rather than return an offset.
  EXPECT_NE(brix_test::run_caught([] { generic_register_byte(40); }), 0);
  EXPECT_NE(console.err().find("Assertion `regnum >= 0 && regnum < NUM_REGS + NUM_PSEUDO_REGS'"),
            std::string::npos);
}

TEST_F(ArchUtils, DefaultMethods) {
  EXPECT_EQ(address_less_than(1, 2), 1);
  EXPECT_EQ(address_less_than(2, 1), 0);
  // The default recognises a signal trampoline by its exact name, leading underscore included; the
  // address is the same in both calls.
  EXPECT_EQ(pc_in_sigtramp_default(0x100, "_sigtramp"), 1);
  EXPECT_EQ(pc_in_sigtramp_default(0x100, "sigtramp"), 0);
  jorb_vma pc = 0x1000;
  int length = 0;
  const unsigned char *bytes = brixarch_breakpoint_from_pc(current_brixarch, &pc, &length);
  ASSERT_EQ(length, 2);
  EXPECT_EQ(bytes[0], 0x4e);
  EXPECT_EQ(bytes[1], 0x4f);
  type_node *four = builtin_type_int;
  // For the same 4-byte type the answer flips with the first argument, so both branches are
  // covered.
  EXPECT_EQ(struct_return_by_size(1, four), 0);
  EXPECT_EQ(struct_return_by_size(0, four), 1);
}

}  // namespace
