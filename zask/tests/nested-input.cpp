// Input nested inside input: macros that call macros, repetitions and
// .irp that call macros, .include inside a macro or a repetition, .exitm
// from an inner macro.  Each of the three assemblers gives the bytes the
// expansions spell, and a macro that calls itself without end is stopped.
#include "zask/tests/core-support.h"

namespace core_test {
namespace {

struct Case {
  const char *what;
  const char *source;
  const char *data;  // .data as hex
};

const char *const macros = R"(
	.macro	one
	.byte	1
	.endm
	.macro	two
	one
	.byte	2
	one
	.endm
	.macro	put v
	.byte	\v
	.endm
)";

const Case cases[] = {
    {"a macro calling a macro", "two\ntwo\n.byte 9\n", "01020101020109"},
    {".rept calling a macro", ".rept 3\none\n.endr\n.byte 9\n", "01010109"},
    {".include inside a macro", ".macro m\n.include \"inc.s\"\n.byte 6\n.endm\nm\nm\n.byte 7\n", "0506050607"},
    {".include inside .rept", ".rept 2\n.include \"inc.s\"\n.endr\n.byte 7\n", "050507"},
    {".rept inside a macro calling a macro with arguments",
     ".macro many n\n.rept \\n\nput \\n\n.endr\n.endm\nmany 2\nmany 3\n", "0202030303"},
    {".irp inside a macro calling a macro", ".macro all\n.irp x,4,5,6\nput \\x\n.endr\n.endm\nall\nall\n",
     "040506040506"},
    {".exitm from the inner macro", ".macro inner\n.byte 1\n.exitm\n.byte 2\n.endm\n.macro outer\ninner\n.byte 3\n.endm\nouter\n",
     "0103"},
    {"a macro calling itself to a bound", ".macro down n\nput \\n\n.if \\n\ndown (\\n-1)\n.endif\n.endm\ndown 4\n",
     "0403020100"},
    {"a macro defined and called in an included file", ".include \"defs.s\"\nthree\n.byte 8\n", "03030308"},
};

class NestedInput : public ::testing::TestWithParam<Assembler> {};

TEST_P(NestedInput, ExpansionsGiveTheirBytes) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.write("inc.s", "\t.byte 5\n");
    dir.write("defs.s", ".macro three\n.rept 3\nput 3\n.endr\n.endm\n");
    Assembled r = assemble(GetParam(), dir, std::string(macros) + "\t.data\n" + c.source);
    expect_clean_end(r.result, c.what);
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    EXPECT_EQ(r.result.err, "");
    EXPECT_EQ(section_hex(r.object, ".data"), c.data);
  }
}

// The listing of macro expansions reads the same nested text.
TEST_P(NestedInput, ListingOfExpansions) {
  ScratchDir dir;
  Assembled r = assemble(GetParam(), dir, std::string(macros) + "\t.data\ntwo\n.rept 2\none\n.endr\n", {"-alm"});
  expect_clean_end(r.result, "listing");
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_EQ(section_hex(r.object, ".data"), "0102010101");
  EXPECT_NE(r.result.out.find(">> "), std::string::npos) << r.result.out;
}

TEST_P(NestedInput, EndlessRecursionIsStopped) {
  ScratchDir dir;
  dir.write("t.o", "before");
  Assembled r = assemble(GetParam(), dir, ".macro again\n.byte 1\nagain\n.endm\n.data\nagain\n");
  expect_clean_end(r.result, "recursion");
  EXPECT_EQ(r.result.status, 1);
  EXPECT_NE(r.result.err.find("Fatal error: macros nested too deeply"), std::string::npos) << r.result.err;
  EXPECT_FALSE(std::ifstream(r.object).good());
}

INSTANTIATE_TEST_SUITE_P(Assemblers, NestedInput, ::testing::ValuesIn(assemblers), test_name);

}  // namespace
}  // namespace core_test
