// Line specifications decoded against a clang-built m68k program: line
// numbers absolute and relative, FILE:LINE, functions, addresses,
// convenience variables, conditions and ranges left for the caller, the
// canonical names breakpoints keep, and the errors.
#include <gtest/gtest.h>

#include <string>

#include "brix/readers/tests/fixture.h"

namespace {

using readers_test::ReaderTest;

// Decodes location strings against a real program: the shared C source is compiled on the first
// test's demand, and each test loads the object afresh and takes its symtab as the default file.
// The helper decode() runs the decoder with errors caught and packs the locations, the unread
// text, the canonical name and the error message into one value. Tests then check that value,
// where an empty error or canonical name means none was given.
class Linespec : public ReaderTest {
 protected:
  static tesk_testing::ScratchDir &dir() {
    static tesk_testing::ScratchDir d;
    return d;
  }
  // Both statics are built on first call and last for the process, so the compiler runs once
  // however many tests load the object.
  static const std::string &object() {
    static std::string path = readers_test::compile(dir(), "prog.c", readers_test::program_source);
    return path;
  }
  symtab *prog = nullptr;
  void SetUp() override {
    ReaderTest::SetUp();
    brix_test::Console console;
    ASSERT_EQ(readers_test::load(object()), 0) << console.err();
    prog = symtab_find_by_filename("prog.c");
    ASSERT_NE(prog, nullptr);
  }

  struct Decoded {
    // Value-initialised, so after an error the count is 0 and the destructor sees a null items
    // pointer instead of garbage.
    location_list list{};
    std::string rest;
    std::string canonical;
    std::string error;
    ~Decoded() { checked_free(list.items); }
  };

  // Decodes TEXT with DEFAULT_LINE of prog.c as the default.
  Decoded decode(const char *text, int funfirstline = 0, int default_line = 10) {
    Decoded d;
    brix_test::Console console;
    // The decoder takes a char ** and moves it forward, so it needs writable text. The copy has to
    // outlive the read of cursor into rest below.
    std::string copy = text;
    char *cursor = copy.data();
    char **canonical = nullptr;
    int caught = brix_test::run_caught([&] {
      d.list = linespec_decode(&cursor, funfirstline, prog, default_line, &canonical);
    });
    // An error leaves through run_caught before d.list is assigned. The message is an allocated
    // string, copied into the result and then freed here.
    if (caught != 0) {
      char *message = report_last_error_text();
      d.error = message;
      checked_free(message);
    }
    d.rest = cursor;
    if (canonical != nullptr) {
      // The canonical array can exist while its first entry is null. The result's canonical then
      // stays empty, which is what the FILE:LINE cases expect.
      if (canonical[0] != nullptr)
        d.canonical = canonical[0];
      // There is one canonical entry for each location, so the list's count bounds the loop. The
      // strings go before the array that holds them.
      for (int i = 0; i < d.list.count; i++)
        checked_free(canonical[i]);
      checked_free(canonical);
    }
    return d;
  }
};

TEST_F(Linespec, LineNumbersAbsoluteAndRelative) {
  struct Case {
    const char *text;
    int line;
    const char *canonical;
  } cases[] = {
      {"22", 22, "prog.c:22"}, {"+", 15, "prog.c:15"},  {"-", -5, "prog.c:-5"},
      {"+3", 13, "prog.c:13"}, {"-3", 7, "prog.c:7"},    {"prog.c:18", 18, ""},
      {"prog.c:-3", 1, ""},    {"prog.c:+4", 4, ""},
  };
  for (const Case &c : cases) {
    Decoded d = decode(c.text);
    ASSERT_EQ(d.error, "") << c.text;
    ASSERT_EQ(d.list.count, 1) << c.text;
    EXPECT_EQ(d.list.items[0].line, c.line) << c.text;
    EXPECT_EQ(d.list.items[0].symtab != nullptr, true) << c.text;
    EXPECT_EQ(d.canonical, c.canonical) << c.text;
  }
}

TEST_F(Linespec, FunctionsAndAddresses) {
  Decoded add = decode("add");
  ASSERT_EQ(add.list.count, 1);
  EXPECT_EQ(add.list.items[0].line, 17);
  // With funfirstline 0 a function is given by its line alone and pc stays 0. Only the "*ADDRESS"
  // form below fills pc in.
  EXPECT_EQ(add.list.items[0].pc, 0u);
  // A static function's canonical name keeps its file.
  Decoded square = decode("square");
  ASSERT_EQ(square.list.count, 1);
  EXPECT_EQ(square.canonical, "prog.c:square");
  Decoded in_file = decode("prog.c:main");
  ASSERT_EQ(in_file.list.count, 1);
  EXPECT_EQ(in_file.list.items[0].line, 22);
  Decoded address = decode("*0x30");
  ASSERT_EQ(address.list.count, 1);
  EXPECT_EQ(address.list.items[0].line, 22);
  EXPECT_EQ(address.list.items[0].pc, 0x30u);
  // A variable has its declaration's line, unless a function is wanted.
  Decoded variable = decode("origin");
  ASSERT_EQ(variable.list.count, 1);
  EXPECT_EQ(variable.list.items[0].line, 7);
  EXPECT_EQ(decode("origin", 1).error, "\"origin\" is not a function");
}

TEST_F(Linespec, ConditionsAndRangesAreLeftForTheCaller) {
  Decoded condition = decode("add if a > 3");
  ASSERT_EQ(condition.list.count, 1);
  EXPECT_EQ(condition.list.items[0].line, 17);
  // The blank before "if" is consumed but the keyword is not, so the caller can recognise the
  // condition by it.
  EXPECT_EQ(condition.rest, "if a > 3");
  Decoded range = decode("18,20");
  ASSERT_EQ(range.list.count, 1);
  EXPECT_EQ(range.list.items[0].line, 18);
  EXPECT_EQ(range.rest, ",20");
}

TEST_F(Linespec, ConvenienceVariablesGiveLines) {
  brix_test::Console console;
  convenience_var_set(convenience_var_lookup("where"), value_from_integer(builtin_type_int, 17));
  Decoded d = decode("$where");
  ASSERT_EQ(d.error, "");
  ASSERT_EQ(d.list.count, 1);
  EXPECT_EQ(d.list.items[0].line, 17);
  // The canonical name holds the number the variable had when decoded, so a later change to $where
  // does not move a breakpoint kept under it.
  EXPECT_EQ(d.canonical, "prog.c:17");
  EXPECT_EQ(decode("$nothing_set").error,
            "Convenience variables used in line specs must have integer values.");
}

TEST_F(Linespec, ErrorsNameTheMissingPart) {
  EXPECT_EQ(decode("nosuch.c:4").error, "No source file named nosuch.c.");
  EXPECT_EQ(decode("nosuch").error, "Function \"nosuch\" not defined.");
  EXPECT_EQ(decode("'add").error, "Unmatched single quote.");
  brix_test::Console console;
  // decode_location_string wants the whole string used up, so the trailing word that
  // linespec_decode would leave in rest is an error here.
  int caught = brix_test::run_caught([] { decode_location_string("add junk", 0); });
  EXPECT_NE(caught, 0);
  char *message = report_last_error_text();
  EXPECT_STREQ(message, "Junk at end of line specification: junk");
  checked_free(message);
  // With the symbols destroyed prog no longer points at a live symtab, so it is cleared before
  // decode() passes it on as the default.
  readers_test::destroy_all();
  prog = nullptr;
  EXPECT_EQ(decode("prog.c:3").error, "No symbol table is loaded.  Use the \"file\" command.");
}

}  // namespace
