// The architecture vector: creation defaults, verification, accessors that
// refuse unset fields, predicates, traces and the dump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brix/arch/arch.h"
#include "brix/tests/harness.h"
#include "brix/values/values.h"

namespace {

using brix_test::Console;
using brix_test::run_caught;

// Creates bare m68k vectors and follows them through their stages: defaults at creation, errors
// from unset fields, verification and the dump. Most tests build a request, pass it straight to
// arch_vector_new and free the vector themselves, without installing it through the registry.
// Where verification or a dump needs a current vector, current_brixarch is replaced for that call
// and restored right after it.
class Vector : public ::testing::Test {
 protected:
  void SetUp() override { brix_test::initialise_debugger_once(); }
  // The level is global, so it is reset even when a test stops early.
  void TearDown() override { brixarch_debug_level = 0; }

  // Every field is given because arch_vector_new receives the request directly, with no registry
  // step to complete it from the current vector.
  static arch_lookup_info request(int order) {
    arch_lookup_info info;
    arch_lookup_info_init(&info);
    info.jorb_arch_info = &jorb_m68k_arch[0];
    info.byte_order = order;
    info.osabi = 0;
    return info;
  }
};

TEST_F(Vector, AddrBitIsInvalidUntilVerified) {
  Console console;
  arch_lookup_info info = request(BYTE_ORDER_BIG);
  brixarch *a = arch_vector_new(&info, nullptr);
  // A nonzero result means that the accessor raised an error. The address size stays unset until
  // verification derives it.
  EXPECT_NE(run_caught([&] { brixarch_addr_bit(a); }), 0);
  EXPECT_NE(console.err().find("brixarch: brixarch_addr_bit invalid"), std::string::npos);
  EXPECT_NE(run_caught([&] { brixarch_num_regs(a); }), 0);
  EXPECT_NE(console.err().find("brixarch: brixarch_num_regs invalid"), std::string::npos);
  EXPECT_NE(run_caught([&] { brixarch_skip_prologue(a, 0); }), 0);
  EXPECT_NE(console.err().find("brixarch: brixarch_skip_prologue invalid"), std::string::npos);

  // The current vector is shared with the rest of the debugger, so the original goes back before
  // any check that follows.
  brixarch *saved = current_brixarch;
  current_brixarch = a;
  // Verification succeeds although the number of registers is still unset, so passing it does not
  // mean that every accessor will work.
  EXPECT_EQ(run_caught([&] { verify_brixarch(a); }), 0);
  current_brixarch = saved;
  // Nothing set this field: verification took it from the pointer size, 32 bits.
  EXPECT_EQ(brixarch_addr_bit(a), 32);
  EXPECT_EQ(brixarch_addr_bit(a), brixarch_ptr_bit(a));
  EXPECT_EQ(brixarch_char_signed(a), 1);
  // Left unset, the long double format becomes the double format, here the big-endian IEEE one
  // because the request was big-endian.
  EXPECT_EQ(brixarch_long_double_format(a), brixarch_double_format(a));
  EXPECT_EQ(brixarch_double_format(a), &libtesk::floatformat_ieee_double_big);
  EXPECT_EQ(brixarch_float_format(a), &libtesk::floatformat_ieee_single_big);
  brixarch_free(a);
}

TEST_F(Vector, CreationDefaults) {
  arch_lookup_info info = request(BYTE_ORDER_LITTLE);
  brixarch *a = arch_vector_new(&info, nullptr);
  EXPECT_EQ(brixarch_short_bit(a), 16);
  EXPECT_EQ(brixarch_long_long_bit(a), 64);
  // This is the creation default; the m68k vector dumped further down has 96 bits instead.
  EXPECT_EQ(brixarch_long_double_bit(a), 64);
  EXPECT_EQ(brixarch_jorb_vma_bit(a), 32);
  EXPECT_EQ(brixarch_call_dummy_location(a), CALL_DUMMY_AT_ENTRY_POINT);
  EXPECT_EQ(brixarch_deprecated_sizeof_call_dummy_words(a), 8);
  EXPECT_STREQ(brixarch_name_of_malloc(a), "malloc");
  // The default register mapping returns its argument unchanged, as does the default address
  // cleaning below.
  EXPECT_EQ(brixarch_stab_reg_to_regnum(a, 7), 7);
  EXPECT_EQ(brixarch_addr_bits_remove(a, 0x1234), 0x1234u);
  // -1 stands for a register that has not been assigned.
  EXPECT_EQ(brixarch_sp_regnum(a), -1);
  EXPECT_FALSE(brixarch_read_pc_p(a));
  EXPECT_FALSE(brixarch_deprecated_max_register_raw_size_p(a));

  // These four compare with the default stored at creation.
  EXPECT_FALSE(brixarch_deprecated_register_byte_p(a));
  EXPECT_FALSE(brixarch_deprecated_register_raw_size_p(a));
  EXPECT_FALSE(brixarch_deprecated_register_virtual_size_p(a));
  EXPECT_FALSE(brixarch_deprecated_pc_in_call_dummy_p(a));
  // The predicate compares function pointers, so any function other than the default makes it
  // true, whatever it returns.
  set_brixarch_deprecated_register_byte(a, [](int) { return 0; });
  EXPECT_TRUE(brixarch_deprecated_register_byte_p(a));
  brixarch_free(a);
}

TEST_F(Vector, TracesAtLevelTwoOnly) {
  Console console;
  arch_lookup_info info = request(BYTE_ORDER_BIG);
  brixarch_debug_level = 1;
  brixarch_free(arch_vector_new(&info, nullptr));
  // Level 1 prints nothing during creation; accessor traces start at level 2.
  EXPECT_EQ(console.err(), "");
  brixarch_debug_level = 2;
  brixarch *a = arch_vector_new(&info, nullptr);
  // Lowered before the vector is freed, so the text covers creation alone.
  brixarch_debug_level = 0;
  brixarch_free(a);
  // Compared as a whole, so one more accessor call inside arch_vector_new, or another order,
  // changes the expected text.
  EXPECT_EQ(console.err(),
            "brixarch_long_bit called\nbrixarch_int_bit called\nbrixarch_jorb_arch_info called\n");
}

TEST_F(Vector, VerificationNamesWhatIsMissing) {
  Console console;
  // An unknown byte order is accepted at creation and reported at verification.
  arch_lookup_info info = request(BYTE_ORDER_UNKNOWN);
  brixarch *a = arch_vector_new(&info, nullptr);
  EXPECT_NE(run_caught([&] { verify_brixarch(a); }), 0);
  // Checks the start of the list, so further names may follow the byte order.
  EXPECT_NE(console.err().find("verify_brixarch: the following are invalid ...\n\tbyte-order"),
            std::string::npos);
  brixarch_free(a);
}

TEST_F(Vector, NullVectorIsAnAssertion) {
  Console console;
  // Accessors, predicates and the release function all check for null themselves, and the message
  // names the function that was called.
  EXPECT_NE(run_caught([] { brixarch_num_regs(nullptr); }), 0);
  EXPECT_NE(console.err().find("brixarch_num_regs: Assertion `brixarch != NULL' failed."),
            std::string::npos);
  EXPECT_NE(run_caught([] { brixarch_read_pc_p(nullptr); }), 0);
  EXPECT_NE(console.err().find("brixarch_read_pc_p: Assertion `brixarch != NULL' failed."),
            std::string::npos);
  EXPECT_NE(run_caught([] { brixarch_free(nullptr); }), 0);
  EXPECT_NE(console.err().find("brixarch_free: Assertion `arch != NULL' failed."),
            std::string::npos);
}

// Splits at newlines and drops them. Text after the last newline is not returned: "a\nb" gives
// just "a".
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Looks for the whole line, not a part of it. The value for a missing line is the largest size_t,
// so an order check is meaningful once the line is known to exist.
std::size_t line_index(const std::vector<std::string> &lines, const std::string &line) {
  for (std::size_t i = 0; i < lines.size(); i++)
    if (lines[i] == line)
      return i;
  return std::string::npos;
}

TEST_F(Vector, DumpOrderAndForms) {
  Console console;
  brixarch_dump(current_brixarch, brix_stdout);
  std::vector<std::string> lines = lines_of(console.out());
  // Stops the test on a short dump, before the fixed indices below are used.
  ASSERT_GT(lines.size(), 200u);
  EXPECT_EQ(lines[0], "brixarch_dump: BRIX_MULTI_ARCH = 1");
  EXPECT_EQ(lines[1], "brixarch_dump: brixarch_frame_align_p() = 0");
  EXPECT_EQ(lines[2], "brixarch_dump: frame_align = 0x00000000");
  // Compares the beginning alone, because the function's address varies between builds.
  EXPECT_EQ(lines[3].rfind("brixarch_dump: in_function_epilogue_p = 0x", 0), 0u);

  std::size_t to_pointer = line_index(lines, "brixarch_dump: ADDRESS_TO_POINTER(type, buf, addr) # "
                                             "(brixarch_address_to_pointer (current_brixarch, type, "
                                             "buf, addr))");
  std::size_t bits_remove = line_index(
      lines, "brixarch_dump: ADDR_BITS_REMOVE(addr) # (brixarch_addr_bits_remove (current_brixarch, "
             "addr))");
  ASSERT_NE(to_pointer, std::string::npos);
  ASSERT_NE(bits_remove, std::string::npos);
  // The fifth characters decide the order: "E" comes before "_" in ASCII.
  EXPECT_LT(to_pointer, bits_remove);

  std::size_t coff = line_index(lines, "brixarch_dump: COFF_MAKE_MSYMBOL_SPECIAL(val, msym) # "
                                       "(brixarch_coff_make_msymbol_special (current_brixarch, val, "
                                       "msym))");
  std::size_t convert = line_index(lines, "brixarch_dump: CONVERT_FROM_FUNC_PTR_ADDR(addr) # "
                                          "(brixarch_convert_from_func_ptr_addr (current_brixarch, "
                                          "addr))");
  std::size_t construct = std::string::npos;
  // This line ends in an address, so it is found by its prefix and line_index cannot be used.
  for (std::size_t i = 0; i < lines.size(); i++)
    if (lines[i].rfind("brixarch_dump: construct_inferior_arguments = 0x", 0) == 0)
      construct = i;
  ASSERT_NE(construct, std::string::npos);
  EXPECT_LT(coff, construct);
  // A lower-case name stands between two upper-case ones, so the entries are not split by case:
  // "cons" comes after "coff" and before "conv".
  EXPECT_LT(construct, convert);

  // A macro appears with its expansion after "#" and with its value after "=". Unset functions
  // print as a zero address. The lines are looked up one by one, so their order in this list does
  // not matter.
  for (const char *line : {
           "brixarch_dump: DECR_PC_AFTER_BREAK # 0",
           "brixarch_dump: DECR_PC_AFTER_BREAK = 0",
           "brixarch_dump: BELIEVE_PCC_PROMOTION # 1",
           "brixarch_dump: BELIEVE_PCC_PROMOTION = 1",
           "brixarch_dump: NUM_REGS # (brixarch_num_regs (current_brixarch))",
           "brixarch_dump: NUM_REGS = 29",
           "brixarch_dump: TARGET_LONG_DOUBLE_BIT = 96",
           "brixarch_dump: TARGET_LONG_DOUBLE_FORMAT = floatformat_m68881_ext",
           "brixarch_dump: TARGET_ARCHITECTURE = m68k",
           "brixarch_dump: TARGET_BYTE_ORDER = 0",
           "brixarch_dump: FRAME_ARGS_SKIP = 8",
           "brixarch_dump: NAME_OF_MALLOC = malloc",
           "brixarch_dump: TARGET_READ_PC_P() # (brixarch_read_pc_p (current_brixarch))",
           "brixarch_dump: TARGET_READ_PC_P() = 0",
           "brixarch_dump: TARGET_READ_PC(ptid) # (brixarch_read_pc (current_brixarch, ptid))",
           "brixarch_dump: TARGET_READ_PC = <0x00000000>",
           "brixarch_dump: DEPRECATED_POP_FRAME(-) # (brixarch_deprecated_pop_frame "
           "(current_brixarch)) (-)",
           "brixarch_dump: DEPRECATED_MAX_REGISTER_RAW_SIZE_P() = 0",
       })
    EXPECT_NE(line_index(lines, line), std::string::npos) << line;
}

TEST_F(Vector, DumpOfAnUnfinishedVectorStops) {
  Console console;
  arch_lookup_info info = request(BYTE_ORDER_BIG);
  brixarch *a = arch_vector_new(&info, nullptr);
  brixarch *saved = current_brixarch;
  current_brixarch = a;
  // These four fields are filled so that the dump gets past them and the number of registers is
  // the first unset field it meets.
  set_brixarch_addr_bit(a, 32);
  set_brixarch_char_signed(a, 1);
  set_brixarch_function_start_offset(a, 0);
  set_brixarch_frame_args_skip(a, 0);
  // The result is kept and checked later, so the current vector is restored and the unfinished one
  // freed first.
  int caught = run_caught([&] { brixarch_dump(a, brix_stdout); });
  current_brixarch = saved;
  brixarch_free(a);
  EXPECT_NE(caught, 0);
  EXPECT_NE(console.err().find("brixarch: brixarch_num_regs invalid"), std::string::npos);
}

}  // namespace
