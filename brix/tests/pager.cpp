// Paged and wrapped output and the text helpers: wrapping at wrap points,
// tab columns, escapes both ways, and the number formatting.
#include <gtest/gtest.h>

#include <string>

#include "brix/pager.h"
#include "brix/tests/harness.h"

namespace {

using brix_test::Console;
using brix_test::run_caught;

// Checks the lowest layer of text output: wrapping and column counting, escapes in both
// directions, number formatting, and name and path helpers. The wrapping tests set the global line
// width after making a Console, send text through the paged calls, and compare both the text and
// the global counters for columns and lines. Those globals are shared by all the tests, so a test
// that needs a certain width sets it itself. The other groups mostly run through tables of inputs
// with their expected results.
TEST(Wrapping, AWordThatDoesNotFitMovesToAnIndentedLine) {
  Console console;
  chars_per_line = 30;
  puts_paged("Dump of code ");
  // The text before this point takes 13 columns and the next piece 21, and 34 is more than 30, so
  // the line breaks here and the next one starts with the four blanks. That break and the final
  // newline make the two lines counted below.
  mark_wrap_point("    ");
  puts_paged("from 0x1000 to 0x2000");
  puts_paged("\n");
  EXPECT_EQ(console.out(), "Dump of code \n    from 0x1000 to 0x2000\n");
  EXPECT_EQ(line_chars_used, 0u);
  EXPECT_EQ(page_lines_used, 2u);
}

TEST(Wrapping, TextThatFitsStaysOnItsLine) {
  Console console;
  chars_per_line = 40;
  puts_paged("short ");
  // 6 + 4 = 10 columns fit in 40, so the wrap point leaves no trace, neither break nor indent.
  mark_wrap_point("  ");
  puts_paged("tail");
  mark_wrap_point(nullptr);
  EXPECT_EQ(console.out(), "short tail");
  EXPECT_EQ(line_chars_used, 10u);
}

TEST(Wrapping, TabsCountToTheNextMultipleOfEight) {
  Console console;
  chars_per_line = 80;
  // Two letters reach column 2, the tab moves to 8 and "c" makes 9; the next tab then moves from 9
  // to 16.
  puts_paged("ab\tc");
  EXPECT_EQ(line_chars_used, 9u);
  puts_paged("\t");
  EXPECT_EQ(line_chars_used, 16u);
  EXPECT_EQ(console.out(), "ab\tc\t");
}

TEST(Wrapping, OnlyTheStandardOutputIsPaged) {
  Console console;
  chars_per_line = 5;
  // The text is twice as wide as the line, yet it is neither wrapped nor counted, because it goes
  // to the error stream.
  stream_puts_paged("abcdefghij\n", brix_stderr);
  EXPECT_EQ(console.err(), "abcdefghij\n");
  EXPECT_EQ(page_lines_used, 0u);
  paging_enabled = 0;
  puts_paged("abcdefghij");
  // The switch is global, so it is turned on again before the check.
  paging_enabled = 1;
  EXPECT_EQ(line_chars_used, 0u) << "pagination off writes the text as it is";
}

TEST(Wrapping, TabularColumns) {
  Console console;
  chars_per_line = 30;
  puts_filtered_tabular("one", 10, 0);
  puts_filtered_tabular("two", 10, 0);
  // Two cells take columns 0 to 19. A third would fill the line to its full width of 30, so it
  // starts a new line, and "two" gets no trailing blanks.
  puts_filtered_tabular("three", 10, 0);
  EXPECT_EQ(console.out(), "one       two\nthree");
  chars_per_line = 0;
  // With a width of 0 no column can be placed, so the call refuses instead of guessing.
  EXPECT_EQ(run_caught([] { puts_filtered_tabular("x", 4, 0); }), RETURN_ERROR);
  EXPECT_NE(console.err().find("puts_filtered_tabular: Assertion `chars_per_line > 0' failed."),
            std::string::npos);
}

TEST(Escapes, PrintingTable) {
  struct Case {
    const char *in;
    // Of the two quote characters only this one is escaped, so the same text can come out
    // differently in a string and in a character constant.
    int quote;
    const char *out;
  };
  const Case cases[] = {
      {"a\nb", '"', "a\\nb"},
      {"\b\t\f\r\033\007", '"', "\\b\\t\\f\\r\\e\\a"},
      {"\001\177", '"', "\\001\\177"},
      {"say \"hi\"\\", '"', "say \\\"hi\\\"\\\\"},
      {"it's", '\'', "it\\'s"},
      {"\310", '"', "\310"},
  };
  for (const Case &c : cases) {
    Console console;
    stream_put_escaped_string_raw(c.in, c.quote, brix_stdout);
    EXPECT_EQ(console.out(), c.out) << c.in;
  }
  Console console;
  // Bytes above 127 pass through unchanged by default; with this flag set they are written in
  // octal.
  sevenbit_strings = 1;
  stream_put_escaped_string_raw("\310", '"', brix_stdout);
  sevenbit_strings = 0;
  EXPECT_EQ(console.out(), "\\310");
  // The byte count lets the text hold a NUL, which would end a plain string after "a".
  stream_put_escaped_bytes_raw("a\0b", 3, '"', brix_stdout);
  EXPECT_EQ(console.out(), "a\\000b");
}

TEST(Escapes, ParsingTable) {
  struct Case {
    const char *in;  // the text after the backslash
    int value;
    int consumed;
  };
  // Octal takes at most three digits, so "1234" yields 0123 and leaves the 4. A backslash-newline
  // gives -2, and an empty text gives 0 and consumes nothing. After "^" a nested escape is read
  // first, so "^\n" written with a backslash is 10 & 037 = 10.
  const Case cases[] = {
      {"n", '\n', 1}, {"t", '\t', 1}, {"e", 27, 1},   {"101", 'A', 3}, {"7x", 7, 1},
      {"1234", 0123, 3}, {"^A", 1, 2}, {"^?", 127, 2}, {"\n", -2, 1},   {"", 0, 0},
      {"q", 'q', 1},  {"^\\n", 10 & 037, 3},
  };
  for (const Case &c : cases) {
    const char *p = c.in;
    EXPECT_EQ(parse_escape_sequence(&p), c.value) << c.in;
    EXPECT_EQ(p - c.in, c.consumed) << c.in;
  }
}

TEST(Numbers, HexAndDecimalCells) {
  // The second argument is a size in bytes, so 2 pads to four digits.
  EXPECT_STREQ(hex_padded(0xab, 2), "00ab");
  EXPECT_STREQ(hex_padded(0x1234, 4), "00001234");
  EXPECT_STREQ(hex_padded(0x100000002ull, 8), "0000000100000002");
  EXPECT_STREQ(hex_unpadded(0x100000002ull, 8), "100000002");
  EXPECT_STREQ(hex_unpadded(0x2a, 8), "2a");
  EXPECT_STREQ(address_hex_string(0x10), "0x00000010");
  EXPECT_STREQ(address_hex_string_unpadded(0x10), "0x10");
  EXPECT_EQ(address_hex_width(), 8);
  EXPECT_STREQ(format_unsigned_decimal(18446744073709551615ull), "18446744073709551615");
  EXPECT_STREQ(format_unsigned_decimal(1000000000ull), "1000000000");
  EXPECT_STREQ(format_signed_decimal(-42), "-42");
  // The smallest value has no positive counterpart in 64 bits, so simply negating it would
  // overflow.
  EXPECT_STREQ(format_signed_decimal(INT64_MIN), "-9223372036854775808");
  // Sixteen cells: results of one call stay valid through fifteen more.
  const char *first = hex_unpadded(1, 4);
  // One more call than this would reuse the first cell and change the text it points to.
  for (int i = 0; i < 15; i++)
    hex_unpadded(2, 4);
  EXPECT_STREQ(first, "1");
}

TEST(Numbers, TextToAddress) {
  Console console;
  EXPECT_EQ(text_to_address("0x1F"), 31u);
  EXPECT_EQ(text_to_address("0Xff"), 255u);
  EXPECT_EQ(text_to_address("1234"), 1234u);
  EXPECT_EQ(text_to_address(""), 0u);
  // Without a 0x prefix the digits are decimal, and a letter is an error, not the end of the
  // number.
  EXPECT_EQ(run_caught([] { text_to_address("12a"); }), RETURN_ERROR);
  EXPECT_NE(console.err().find("invalid decimal"), std::string::npos);
  EXPECT_EQ(run_caught([] { text_to_address("0x1g"); }), RETURN_ERROR);
  EXPECT_NE(console.err().find("invalid hex"), std::string::npos);
}

TEST(Names, ComparisonIgnoresSpaces) {
  // Zero means equal. An argument list present only in the first name is ignored here, whereas the
  // ordering function below ranks "a(int)" after "a".
  EXPECT_EQ(names_equal_ignoring_spaces("foo (int)", "foo"), 0);
  EXPECT_EQ(names_equal_ignoring_spaces("a b", "ab"), 0);
  EXPECT_NE(names_equal_ignoring_spaces("ab", "ac"), 0);
  EXPECT_EQ(compare_names_ignoring_spaces("ab", " a b"), 0);
  EXPECT_LT(compare_names_ignoring_spaces("a", "ab"), 0);
  EXPECT_GT(compare_names_ignoring_spaces("a(int)", "a"), 0);
  // An opening parenthesis sorts before any other character, which keeps the overloads of "a"
  // together, ahead of "ab".
  EXPECT_LT(compare_names_ignoring_spaces("a(int)", "ab"), 0);
  EXPECT_GT(compare_names_ignoring_spaces("ab", "a("), 0);
  // Names with argument lists: an order a sort and a bisection can use.
  EXPECT_EQ(compare_names_ignoring_spaces("mu(int)", "mu (int)"), 0);
  EXPECT_LT(compare_names_ignoring_spaces("mu(char)", "mu(int)"), 0);
  EXPECT_GT(compare_names_ignoring_spaces("mu(int)", "mu(char)"), 0);
  EXPECT_TRUE(is_prefix_of("ab", "abc"));
  EXPECT_FALSE(is_prefix_of(nullptr, "abc"));
  EXPECT_EQ(debug_link_crc32(0, reinterpret_cast<const unsigned char *>("123456789"), 9),
            0xCBF43926ul);
}

TEST(Names, FullPathOf) {
  struct Case {
    const char *in, *out;
  };
  // Relative names stay relative and are not joined to the working directory; only the doubled
  // slash is reduced to one.
  const Case cases[] = {{"file.c", "file.c"}, {"dir/file.c", "dir/file.c"}, {"/file.c", "/file.c"},
                        {"a//b.c", "a/b.c"}};
  for (const Case &c : cases) {
    char *path = full_path_of(c.in);
    EXPECT_STREQ(path, c.out) << c.in;
    checked_free(path);
  }
  EXPECT_STREQ(spaces_string(3), "   ");
  EXPECT_STREQ(spaces_string(0), "");
}

}  // namespace
