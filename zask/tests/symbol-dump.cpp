// The diagnostic dumps of symbols and expressions: names, flags, sections
// and values, and value expressions nested inside angle brackets.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "zask/as.h"

namespace {

// Taking a plain function pointer means that only captureless lambdas can be passed, so whatever a
// dump reads has to live at namespace scope.
std::string captured(void (*dump)()) {
  testing::internal::CaptureStderr();
  dump();
  return testing::internal::GetCapturedStderr();
}

class SymbolDump : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    libtesk::obstack_init(&zask::notes);
    zask::symbol_module_init();
  }
};

// Shared with the lambdas given to captured(), which can't capture locals of the test.
zask::asm_symbol *resolved_symbol;
zask::asm_expression sum;

TEST_F(SymbolDump, SymbolsAndExpressions) {
  using namespace zask;
  resolved_symbol = symbol_new("abs_value", &jorb_abs_section, 0x1234, &zero_address_frag);
  // Raised only around the resolve call and lowered again, so the dumps and the symbols created
  // later run with it at 0.
  finalize_symbols = 1;
  resolve_symbol_value(resolved_symbol);
  finalize_symbols = 0;
  std::string s = captured([] { symbol_dump(resolved_symbol); });
  EXPECT_NE(s.find(" abs_value resolved"), std::string::npos) << s;
  // Values print in hex without a prefix: 0x1234 shows as 1234.
  EXPECT_NE(s.find(" defined *ABS* 1234\n"), std::string::npos) << s;
  EXPECT_EQ(s.find(" frag "), std::string::npos) << s;

  sum.op = op_add;
  sum.add_symbol = resolved_symbol;
  sum.op_symbol = symbol_make_undefined("later");
  std::string e = captured([] { expr_dump(&sum); });
  // With a start position of 0, rfind can match only at index 0, so this checks how the text
  // begins.
  EXPECT_EQ(e.rfind("expr ", 0), 0u) << e;
  EXPECT_NE(e.find(" add <sym "), std::string::npos) << e;
  EXPECT_NE(e.find(" later"), std::string::npos) << e;
  EXPECT_NE(e.find("*UND*"), std::string::npos) << e;

  // A small local record: its frag until resolved, then its value.
  sum.op = op_symbol;
  // The local record travels as an asm_symbol pointer, and both expr_dump and resolve_symbol_value
  // are handed it in that form.
  sum.add_symbol =
      reinterpret_cast<asm_symbol *>(symbol_make_local_record("$L7", &jorb_abs_section, 0x10, &zero_address_frag));
  std::string l = captured([] { expr_dump(&sum); });
  EXPECT_NE(l.find(" symbol <sym "), std::string::npos) << l;
  EXPECT_NE(l.find(" $L7 frag "), std::string::npos) << l;
  EXPECT_NE(l.find(" local *ABS*>"), std::string::npos) << l;
  finalize_symbols = 1;
  EXPECT_EQ(resolve_symbol_value(sum.add_symbol), 0x10u);
  finalize_symbols = 0;
  l = captured([] { expr_dump(&sum); });
  EXPECT_NE(l.find(" $L7 resolved local *ABS* 10>"), std::string::npos) << l;

  // A value past op_max matches no operator, which drives the dump into its fallback text.
  sum.op = static_cast<expr_operator>(op_max + 3);
  EXPECT_NE(captured([] { expr_dump(&sum); }).find("{unknown opcode"), std::string::npos);
}

}  // namespace
