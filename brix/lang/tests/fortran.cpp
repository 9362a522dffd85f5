// Fortran: expressions through the commands with "set language fortran"
// (constants and their types, logical and relational operators, complex
// constants, strings, the errors), and the value and type printers on
// values made here: column-major arrays, logicals, complex numbers,
// characters, array bounds in type names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brix/lang/lang.h"
#include "brix/lang/tests/language-test.h"

namespace {

using brix_test::Console;

// Checks Fortran by two routes that share one fixture. Expressions go through run() as command
// lines, after the base class has made Fortran current, and the captured text is compared whole.
// The printer checks skip the command layer: array_of and words build a type and its raw bytes,
// and printed or type_text collects what the printer writes on a memory stream. No program is
// loaded here, and the messages about a missing symbol table and a missing frame depend on that.
class Fortran : public lang_test::LanguageTest {
 protected:
  Fortran() : LanguageTest("fortran") {}

  // What the Fortran value printer makes of BYTES as a value of TYPE.
  static std::string printed(type_node *type, const std::vector<unsigned char> &bytes) {
    return lang_test::printed_by([&](ui_file_object *stream) {
      fortran_val_print(type, reinterpret_cast<const char *>(bytes.data()), 0, 0, stream, 0, 0, 0, 0);
    });
  }

  static std::string type_text(type_node *type) {
    return lang_test::printed_by([&](ui_file_object *stream) {
      fortran_print_type(type, "", stream, 1, 0);
    });
  }

  // Lays VALUES end to end, LENGTH bytes for each, so words({7, 8, 9}, 4) fills 12 bytes. LENGTH
  // has to match the size of the element type the bytes are printed as.
  static std::vector<unsigned char> words(std::initializer_list<std::uint64_t> values, int length) {
    std::vector<unsigned char> bytes(values.size() * std::size_t(length));
    std::size_t i = 0;
    for (std::uint64_t v : values)
      unsigned_to_bytes(bytes.data() + length * i++, length, v);
    return bytes;
  }

  // Both bounds are inclusive. When calls nest, the innermost range is the first Fortran
  // subscript, the one that varies fastest in memory.
  static type_node *array_of(type_node *element, int low, int high) {
    return type_make_array(nullptr, element, type_make_range(nullptr, builtin_type_int, low, high));
  }
};

TEST_F(Fortran, ConstantsOperatorsAndTheirTypes) {
  Console console;
  struct Case {
    const char *expression, *value, *type;
  };
  // A leading 0 makes a constant octal, so 077 is 7 * 8 + 7 = 63. A doubled quote inside a string
  // stands for one character, which gives 'it''s' a length of 4.
  const Case cases[] = {
      {"1 + 2 * 3", "7", "long"},
      {"077", "63", "int"},
      {"0x1F", "31", "int"},
      {"12u", "12", "unsigned int"},
      {"1.5d3", "1500", "real*8"},
      {"1.5e3", "1500", "real*8"},
      {".TRUE.", ".TRUE.", "logical*4"},
      {".false.", ".FALSE.", "logical*4"},
      {"(1.0, 2.0)", "(1,2)", "complex*16"},
      {"'it''s'", "'it\\'s'", "character*4"},
      {"sizeof(integer_2)", "2", "integer"},
      {"(real_8) 3", "3", "real*8"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(console, std::string("output ") + c.expression), c.value) << c.expression;
    EXPECT_EQ(run(console, std::string("whatis ") + c.expression), std::string("type = ") + c.type + "\n")
        << c.expression;
  }
  // .AND. groups before .OR.; .NOT. takes only its operand.
  EXPECT_EQ(run(console, "output 1 .EQ. 1 .OR. 0 .EQ. 1 .AND. 0 .EQ. 1"), run(console, "output 1 .EQ. 1"));
  EXPECT_EQ(run(console, "output .NOT. 0 .EQ. 1"), run(console, "output 1 .EQ. 1"));
  // The expected side is itself a true comparison, so these checks do not fix how truth is
  // printed.
  EXPECT_EQ(run(console, "output 2 .GT. 1"), run(console, "output 3 .NE. 1"));
  EXPECT_EQ(run(console, "whatis integer"), "type = integer\n");
  EXPECT_EQ(run(console, "whatis realtime"), "type = real*4\n");
  EXPECT_EQ(run(console, "set $f = 3"), "");
  EXPECT_EQ(run(console, "output $f * 2"), "6");
}

TEST_F(Fortran, Errors) {
  Console console;
  struct Case {
    const char *expression, *message;
  };
  // 09 fails because 9 is not an octal digit. An empty string and an unclosed one are both
  // reported at the quote.
  const Case cases[] = {
      {"1 # 2", "Invalid character '#' in expression."},
      {"''", "Invalid character ''' in expression."},
      {"'open", "Invalid character ''' in expression."},
      {"09", "Invalid number \"09\"."},
      {"1 +", "A parse error in expression, near `'."},
      {"nosuch", "No symbol table is loaded.  Use the \"file\" command."},
      {"5(1)", "Cannot perform substring on this type"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(run(console, std::string("output ") + c.expression), std::string("error: ") + c.message + "\n")
        << c.expression;
}

TEST_F(Fortran, ArraysLogicalsComplexAndCharacters) {
  type_node *integer = builtin_type_f_integer;
  // Three groups of two, in memory order.
  type_node *matrix = array_of(array_of(integer, 1, 2), 1, 3);
  EXPECT_EQ(printed(matrix, words({1, 2, 3, 4, 5, 6}, 4)), "(( 1, 2) ( 3, 4) ( 5, 6) )");
  EXPECT_EQ(printed(array_of(integer, 1, 3), words({7, 8, 9}, 4)), "(7, 8, 9)");
  EXPECT_EQ(printed(builtin_type_f_logical, words({1}, 4)), ".TRUE.");
  EXPECT_EQ(printed(builtin_type_f_logical, words({0}, 4)), ".FALSE.");
  // Only 1 and 0 print as names; 7 falls back to its number.
  EXPECT_EQ(printed(builtin_type_f_logical, words({7}, 4)), "7");
  std::vector<unsigned char> pair(8);
  store_typed_floating(pair.data(), builtin_type_f_real, 1.0);
  store_typed_floating(pair.data() + 4, builtin_type_f_real, 2.0);
  EXPECT_EQ(printed(builtin_type_f_complex_s8, pair), "(1,2)");
  // The length comes from the bounds, 1 to 5, so the bytes need no terminating NUL.
  type_node *string = type_make_string(nullptr, type_make_range(nullptr, builtin_type_int, 1, 5));
  EXPECT_EQ(printed(string, {'h', 'e', 'l', 'l', 'o'}), "'hello'");
  EXPECT_EQ(printed(string, {'i', 't', '\'', 's', '!'}), "'it\\'s!'");
  EXPECT_EQ(printed(builtin_type_f_character, {65}), "65 'A'");

  EXPECT_EQ(type_text(array_of(integer, 0, 9)), "integer (0:9)");
  // A lower bound of 1 is Fortran's default and is left out; 0 to 9 has to show both ends.
  EXPECT_EQ(type_text(array_of(integer, 1, 10)), "integer (10)");
  type_node *assumed = array_of(integer, 1, 1);
  // The marker wins over the stored bound: the range still says 1 to 1, yet the type prints with
  // an asterisk.
  assumed->core->upper_bound_type = BOUND_CANNOT_BE_DETERMINED;
  EXPECT_EQ(type_text(assumed), "integer (*)");
  // The inner range comes first in the type's text, though it is the element type of the outer
  // array.
  EXPECT_EQ(type_text(matrix), "integer (2,3)");
  EXPECT_EQ(type_text(type_pointer_to(builtin_type_f_real_s8)), "PTR TO -> ( real*8 )");
  EXPECT_EQ(type_text(string), "character*5");
}

TEST_F(Fortran, InfoCommonNeedsAFrame) {
  Console console;
  EXPECT_EQ(run(console, "info common"), "error: No frame selected\n");
}

}  // namespace
