// Pascal: expressions through the commands with "set language pascal"
// (operators, precedence, literals, the errors), and the value and type
// printers on values and types made here: strings with quotes and control
// characters, repeats, the string records, sets, booleans, characters,
// pointers, arrays, enumerations, functions and records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brix/lang/lang.h"
#include "brix/lang/tests/language-test.h"

namespace {

using brix_test::Console;

// Fixture for the Pascal tests: the base class gets the language name, and the static helpers
// below each run one printer into a stream and return its text. They use no fixture state, so a
// test can call them in any order and compare whole strings.
class Pascal : public lang_test::LanguageTest {
 protected:
  Pascal() : LanguageTest("pascal") {}

  // Prints raw target bytes as a value of the given type. The printer gets just the data pointer,
  // not the vector's size, so the vector must hold at least as many bytes as the type is long.
  static std::string printed(type_node *type, const std::vector<unsigned char> &bytes) {
    return lang_test::printed_by([&](ui_file_object *stream) {
      pascal_val_print(type, reinterpret_cast<const char *>(bytes.data()), 0, 0, stream, 0, 0, 0, 0);
    });
  }

  // The length comes from the string's size, not from a terminator, so null bytes inside the text
  // reach the printer too.
  static std::string string_text(const std::string &bytes, int force_ellipses = 0) {
    return lang_test::printed_by([&](ui_file_object *stream) {
      pascal_printstr(stream, bytes.data(), unsigned(bytes.size()), 1, force_ellipses);
    });
  }

  // With the default empty name the result is the bare type; with a name it is a declaration, such
  // as "p : ^integer".
  static std::string type_text(type_node *type, const char *name = "") {
    return lang_test::printed_by([&](ui_file_object *stream) {
      pascal_print_type(type, name, stream, 1, 0);
    });
  }

  // Both ends are included: range(0, 7) indexes eight elements.
  static type_node *range(int low, int high) {
    return type_make_range(nullptr, builtin_type_int, low, high);
  }
};

TEST_F(Pascal, ExpressionsAndTheirValues) {
  Console console;
  struct Case {
    const char *expression, *value;
  };
  // The first row settles the precedence: (2 + 3) shl 1 is 10, while 2 + (3 shl 1) would be 8. The
  // bitwise rows work on small patterns: 6 and 3 is 110 and 011, giving 010, and 6 xor 3 gives
  // 101.
  const Case cases[] = {
      {"2 + 3 shl 1", "10"},  // (2 + 3) shl 1
      {"2 * 3 shl 1", "12"},
      {"7 mod 4", "3"},
      {"1 shl 4", "16"},
      {"6 and 3", "2"},
      {"6 or 1", "7"},
      {"6 xor 3", "5"},
      {"2 = 2", "true"},
      {"2 <> 2", "false"},
      {"3 < 2", "false"},
      // A character constant is a one-byte integer: only its number.
      {"'A'", "65"},
      {"true", "true"},
      {"false", "false"},
      {"0x1f", "31"},
      {"1.5", "1.5"},
      {"1.5f", "1.5"},
      {"sizeof(int)", "4"},
      {"-(3)", "-3"},
  };
  // The expected texts have no newline because "output" ends without one, unlike "whatis" below.
  for (const Case &c : cases)
    EXPECT_EQ(run(console, std::string("output ") + c.expression), c.value) << c.expression;
  // The suffix can't be seen in the value, since 1.5 prints the same in both precisions; the type
  // is what tells them apart.
  EXPECT_EQ(run(console, "whatis 1.5f"), "type = float\n");
  // The assignment prints nothing under "set", but it must run before the next line, which reads
  // $p back and doubles it to 8.
  EXPECT_EQ(run(console, "set $p := 4"), "");
  EXPECT_EQ(run(console, "output $p * 2"), "8");
  // $1f is a debugger variable, not a number.
  EXPECT_EQ(run(console, "output $1f"), "void");
  // The dollar sign is the printed form of hexadecimal and not an input form: typed in an
  // expression, it starts a debugger variable, as the line above shows.
  EXPECT_EQ(run(console, "output/x 255"), "$ff");
}

// A member the reader marked optimized out (or of zero length) is named
// but has no value.
TEST_F(Pascal, MembersWithoutAValue) {
  EXPECT_EQ(lang_test::value_text(lang_test::struct_with_ignored_member(), lang_test::ignored_member_bytes),
            "{a = 1, z = <optimized out or zero length>}");
}

TEST_F(Pascal, Errors) {
  Console console;
  struct Case {
    const char *expression, *message;
    const char *leftover = "";  // after the line's end, from a longer line
  };
  // Doubling a quote works in printed strings, yet as input '''' is refused. The parse errors
  // quote the text from the token that failed, which is empty when the line ends too early. The
  // lone quote runs with "'+66" lying behind the line's end: a lexer that stepped over the
  // terminator would take the null as a character, find a closing quote and read on.
  const Case cases[] = {
      {"''", "Empty character constant."},
      {"''''", "Empty character constant."},
      // Pascal's own type names are types only when the program defines them.
      {"sizeof(integer)", "A parse error in expression, near `integer)'."},
      {"'abc", "Unmatched single quote."},
      {"'", "Invalid character constant.", "'+66"},
      {"1.5x", "Invalid number \"1.5x\"."},
      {"\"abc", "Unterminated string in expression."},
      {"1 # 2", "Invalid character '#' in expression."},
      {"1 +", "A parse error in expression, near `'."},
      {"nosuch", "No symbol table is loaded.  Use the \"file\" command."},
      {"99999999999999999999", "Numeric constant too large."},
  };
  for (const Case &c : cases)
    EXPECT_EQ(lang_test::run_over_leftover(console, std::string("output ") + c.expression, c.leftover),
              std::string("error: ") + c.message + "\n")
        << c.expression;
}

TEST_F(Pascal, CharactersAndStrings) {
  // The explicit length of 5 keeps the trailing null in the string, so this checks that the
  // printer drops it as well as that it doubles the quote.
  EXPECT_EQ(string_text(std::string("It's\0", 5)), "'It''s'");
  // A control character can't stand inside quotes, so the quoted run closes, the code follows
  // after #, and a new run opens.
  EXPECT_EQ(string_text("ab\ncd"), "'ab'#10'cd'");
  EXPECT_EQ(string_text("xxxxxxxxxxxx"), "'x' <repeats 12 times>");
  EXPECT_EQ(string_text(""), "''");
  // A record of the length/st shape holding 3 and "abc".
  type_node *record = init_composite_type("ShortString", TYPE_CODE_STRUCT);
  // The printer has the field names and types to go by here, so "length" and "st" must be spelled
  // this way for the record to count as a string.
  type_add_composite_field(record, "length", builtin_type_unsigned_char);
  type_add_composite_field(record, "st",
                           type_make_array(nullptr, builtin_type_char, range(0, 7)));
  // Null is accepted for all the arguments after the type, so a caller can ask just whether the
  // type is a string record.
  EXPECT_EQ(pascal_is_string_type(record, nullptr, nullptr, nullptr, nullptr, nullptr), 2);
  // Nine bytes fill the record: the length byte and eight characters. The length 3 ends the text
  // after "abc", and the z bytes would show up if the whole array were printed.
  EXPECT_EQ(printed(record, {3, 'a', 'b', 'c', 'z', 'z', 'z', 'z', 'z'}), "'abc'");
}

TEST_F(Pascal, ScalarsSetsAndArrays) {
  type_node *set = type_make_set(nullptr, range(0, 15));
  // Members 1, 2, 3 and 7 (bit i of the bits from the first byte).
  std::vector<unsigned char> members(set->length, 0);
  // Bits are numbered from the low end of a byte on little-endian targets and from the high end on
  // big-endian ones. All four members fall in the first byte: 0x02, 0x04, 0x08 and 0x80 make 0x8E
  // in the first case, and 0x71 results in the second.
  for (int i : {1, 2, 3, 7})
    members[std::size_t(i / 8)] |= (unsigned char)(brixarch_byte_order(current_brixarch) == BYTE_ORDER_BIG
                                                       ? 0x80 >> (i % 8)
                                                       : 1 << (i % 8));
  // Neighbouring members are folded into a range, so 1, 2 and 3 become 1..3 while 7 stands alone.
  std::string text = printed(set, members);
  EXPECT_TRUE(text == "[1..3, 7]") << text;
  EXPECT_EQ(printed(set, std::vector<unsigned char>(set->length, 0)), "[]");
  type_node *boolean = type_create_basic(TYPE_CODE_BOOL, 1, TYPE_FLAG_UNSIGNED, "boolean", nullptr);
  // Any other nonzero value than 1 still counts as true, but its number is added so that the odd
  // contents stay visible.
  EXPECT_EQ(printed(boolean, {2}), "true (2)");
  EXPECT_EQ(printed(boolean, {1}), "true");
  // A one-byte integer prints only its number.
  EXPECT_EQ(printed(builtin_type_signed_char, {65}), "65");
  // The type code makes the difference to the signed char above, though both are one byte: a
  // character type shows its number and then its character form.
  type_node *pchar = type_create_basic(TYPE_CODE_CHAR, 1, 0, "char", nullptr);
  EXPECT_EQ(printed(pchar, {10}), "10 #10");
  EXPECT_EQ(printed(type_make_array(nullptr, builtin_type_char, range(0, 2)), {'h', 'i', 0}), "'hi'");
}

TEST_F(Pascal, TypesInDeclarationSyntax) {
  type_node *integer = type_create_basic(TYPE_CODE_INT, 2, 0, "integer", nullptr);
  type_node *longint = type_create_basic(TYPE_CODE_INT, 4, 0, "longint", nullptr);
  EXPECT_EQ(type_text(type_pointer_to(integer), "p"), "p : ^integer");
  EXPECT_EQ(type_text(type_make_array(nullptr, builtin_type_char, range(0, 9))), "array [0..9] of char");
  type_node *function = type_function_returning(longint);
  // Both function types below point straight at this local array instead of copying it, so it must
  // outlive the calls that print them. The procedure sets nfields to 1 and thus uses the first
  // entry alone.
  type_field_entry params[2] = {};
  params[0].type = params[1].type = integer;
  function->core->nfields = 2;
  function->core->fields = params;
  EXPECT_EQ(type_text(function), "function  (integer, integer) : longint");
  // A void result turns the word "function" into "procedure" and leaves out the result type.
  type_node *procedure = type_function_returning(builtin_type_void);
  procedure->core->nfields = 1;
  procedure->core->fields = params;
  EXPECT_EQ(type_text(procedure), "procedure (integer)");
  EXPECT_EQ(type_text(type_pointer_to(builtin_type_void)), "pointer");
  type_node *color = type_create_basic(TYPE_CODE_ENUM, 4, 0, nullptr, nullptr);
  color->core->tagname = "color";
  // An enumerator's value is kept in its field's loc.bitpos. The printer writes a value only where
  // it breaks the count: green follows red, blue is 5 where 2 was due and gets ":= 5", and cyan
  // follows blue as 6.
  for (auto [name, value] : {std::pair{"red", 0}, {"green", 1}, {"blue", 5}, {"cyan", 6}}) {
    type_add_composite_field(color, name, nullptr);
    color->core->fields[color->core->nfields - 1].loc.bitpos = value;
  }
  EXPECT_EQ(type_text(color), "color  = (red, green, blue := 5, cyan)");
  type_node *record = init_composite_type("point", TYPE_CODE_STRUCT);
  type_add_composite_field(record, "x", integer);
  type_add_composite_field(record, "y", integer);
  EXPECT_EQ(type_text(record), "point = record \n    x : integer;\n    y : integer;\nend");
  type_node *empty = init_composite_type("nothing", TYPE_CODE_STRUCT);
  EXPECT_EQ(type_text(empty), "nothing = record \n    <no data fields>\nend");
  ui_file_object *stream = open_memory_stream();
  // The mangled name holds length-prefixed names after "__ct__": 3Foo and 7integer. Both land in
  // the argument list, and the method's own name comes from the second argument.
  pascal_type_print_method_args("__ct__3Foo7integer", "Init", stream);
  // The contents must be read before stream_delete gives up the stream.
  EXPECT_EQ(stream_contents(stream), "Init (Foo, integer)");
  stream_delete(stream);
}

}  // namespace
