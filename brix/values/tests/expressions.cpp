// Expressions end to end through the commands: the C parser's typing of
// constants, the evaluator and C's arithmetic, the value history and
// convenience variables, the print formats, printf, and the errors.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "brix/symtab/symtab.h"
#include "brix/tests/harness.h"
#include "brix/values/values.h"

namespace {

using brix_test::Console;

// Feeds command lines to the debugger and compares the exact text that comes back, so parsing,
// evaluation, formatting and error messages are checked together. Most tests are tables of input
// and expected text that pass through run(), which turns a command's output or error into one
// string. Some tests call the evaluator or the expression printer directly under run_caught. The
// value history, convenience variables, language and radix are global and outlive a command, so
// the order of lines within a test matters and tests that change the language or radix set it
// again before they end.
class Expressions : public ::testing::Test {
 protected:
  void SetUp() override { brix_test::initialise_debugger_once(); }

  // Runs LINE; what it printed, or the error message after "error: ".
  static std::string run(Console &console, const char *line) {
    int caught = brix_test::dispatch_with_input(line, "");
    std::string out = console.out();
    std::string err = console.err();
    // Values made by the command are released after its text has been collected, so they do not
    // pile up over the long tables.
    value_chain_free_all();
    // A failed command yields its error text alone. A successful one yields both streams, so a
    // warning that raises no error is still visible, without the "error: " prefix.
    return caught != 0 ? "error: " + err : out + err;
  }

  // The text "output" prints for TEXT.
  static std::string output(Console &console, const std::string &text) {
    return run(console, ("output " + text).c_str());
  }
};

TEST_F(Expressions, ValuesAndTypes) {
  Console console;
  struct Case {
    const char *expression, *value, *type;
  };
  // The type column shows rules that the value alone would hide. Here 1 + 2 * 3 has type long
  // while 7 / 2 stays int, and an integer constant takes the first type that holds it: 2147483648
  // is unsigned int and 4294967296 is long long. A long has 32 bits, so 2147483647 + 1 wraps to
  // -2147483648. Casts keep the low bits: (char) 300 is 300 - 256 = 44, the code of a comma.
  const Case cases[] = {
      {"1 + 2 * 3", "7", "long"},
      {"a_name_that_is_not_there", nullptr, nullptr},
      {"(1 + 2) * 3", "9", "long"},
      {"010", "8", "int"},
      {"0x10", "16", "int"},
      {"0t10", "10", "int"},
      {"7 / 2", "3", "int"},  // no division happens for the type
      {"-7 % 3", "-1", "int"},
      {"-7 / 2", "-3", "int"},
      {"1 << 4 | 1", "17", "long"},
      {"!0 && 3 > 2", "1", "int"},
      {"2 >= 3 || 0", "0", "int"},
      {"~0", "-1", "int"},
      {"1 ? 5 : 6", "5", "int"},
      {"0 ? 5 : 1 ? 6 : 7", "6", "int"},
      {"'a'", "97 'a'", "char"},
      {"'\\n'", "10 '\\n'", "char"},
      {"3 == 3.0", "1", "int"},
      {"1.5 + 1", "2.5", "double"},
      // Rounded to the nearest double, not cut to the one below.
      {"1.1", "1.1000000000000001", "double"},
      {"10.0 / 3", "3.3333333333333335", "double"},
      {"(float) 1.1", "1.10000002", "float"},
      {"1.5f", "1.5", "float"},
      {"1e5", "100000", "double"},
      {".5", "0.5", "double"},
      {"2147483647", "2147483647", "int"},
      {"2147483648", "2147483648", "unsigned int"},
      {"4294967295u", "4294967295", "unsigned int"},
      {"4294967296", "4294967296", "long long"},
      {"1lu", "1", "unsigned long"},
      {"(char) 300", "44 ','", "char"},
      {"(unsigned char) 129", "129 '\\201'", "unsigned char"},
      {"(short) -1", "-1", "short"},
      {"(unsigned short) -1", "65535", "unsigned short"},
      {"sizeof (int)", "4", "int"},
      {"sizeof (long long)", "8", "int"},
      {"sizeof (char *(*)[4])", "4", "int"},
      {"sizeof 1.5", "8", "int"},
      {"(char) 1 + (char) 1", "2", "long"},
      {"1u + -1", "0", "unsigned long"},
      {"2147483647 + 1", "-2147483648", "long"},
      {"\"ab\"", nullptr, nullptr},
  };
  for (const Case &c : cases) {
    // Rows without a value are skipped; they must not reach the comparisons, since a std::string
    // cannot be built from a null pointer.
    if (c.value == nullptr)
      continue;
    EXPECT_EQ(output(console, c.expression), c.value) << c.expression;
    // The second pass asks for the type of the same text, which must agree with the value printed
    // by the first although whatis does not carry the operation out.
    EXPECT_EQ(run(console, (std::string("whatis ") + c.expression).c_str()),
              std::string("type = ") + c.type + "\n")
        << c.expression;
  }
}

// What the commands that take a number (counts, addresses, settings) get.
TEST_F(Expressions, IntegersForCommands) {
  Console console;
  struct Case {
    const char *text;
    long long value;
  };
  // The rows run in order and share $zz: the second sets it to 4 and yields 16, and the next adds
  // 1 and yields 5. Floating results are cut toward zero, so 1.9 + 1.2 gives 3 and -1.9 gives -1.
  const Case cases[] = {
      {"1 + 2 * 3", 7},           {"'a'", 97},     {"$zz = 4, $zz * $zz", 16},
      {"$zz += 1", 5},            {"1.9 + 1.2", 3}, {"-1.9", -1},
      {"(unsigned char) 257", 1}, {"3 == 3.0", 1},
  };
  for (const Case &c : cases) {
    // The value starts again at 0 for each row, so a failed evaluation cannot pass with the number
    // left by the row before.
    long long value = 0;
    EXPECT_EQ(brix_test::run_caught([&] { value = eval_text_as_integer(c.text); }), 0)
        << c.text << ": " << console.err();
    EXPECT_EQ(value, c.value) << c.text;
  }
  EXPECT_EQ(brix_test::run_caught([] { eval_text_as_integer("1 / 0"); }), RETURN_ERROR);
  EXPECT_EQ(console.err(), "Erroneous arithmetic operation.\n");
  // These evaluations bypass run(), so the values they left have to be released here.
  value_chain_free_all();
}

TEST_F(Expressions, TypesByName) {
  Console console;
  struct Case {
    const char *text, *type;
  };
  // The words of an integer type may come in different orders and are printed in one fixed form:
  // "long unsigned int" and "unsigned long int" both give "unsigned long". The position of const
  // matters, since "const char *" and "char * const" are different types.
  const Case cases[] = {
      {"unsigned long int", "unsigned long"},
      {"long unsigned int", "unsigned long"},
      {"unsigned", "unsigned int"},
      {"signed char", "signed char"},
      {"unsigned char", "unsigned char"},
      {"long long unsigned", "unsigned long long"},
      {"short unsigned", "unsigned short"},
      {"long double", "long double"},
      {"char *", "char *"},
      {"const char *", "const char *"},
      {"char * const", "char * const"},
      // Parameter types are read and dropped, as the grammar builds functions.
      {"int (*)(char)", "int (*)()"},
      {"char *(*)[4]", "char *(*)[4]"},
      {"int [3]", "int [3]"},
      {"void (*)(void)", "void (*)()"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(run(console, (std::string("whatis ") + c.text).c_str()),
              std::string("type = ") + c.type + "\n")
        << c.text;
  // The free order has a limit: a size word after int is refused, although "long unsigned int"
  // above is accepted.
  EXPECT_EQ(run(console, "whatis int long"), "error: A parse error in expression, near `long'.\n");
}

TEST_F(Expressions, FormatsOfPrint) {
  Console console;
  struct Case {
    const char *line, *out;
  };
  // The width of the value decides the digits: -1 as an int gives eight f's, as a short four. The
  // letter d does not make an unsigned value signed, so 0xffffffff, an unsigned int constant,
  // prints as 4294967295 until it is cast to int. For f, the bits of an integer of float size are
  // read as a float, while x on 1.5 converts the number and prints 1.
  const Case cases[] = {
      {"output/x 255", "0xff"},
      {"output/x -1", "0xffffffff"},
      {"output/x (short) -1", "0xffff"},
      {"output/u (short) -1", "65535"},
      {"output/o 0", "0"},
      {"output/o 8", "010"},
      {"output/t 5", "101"},
      {"output/t 0", "0"},
      {"output/d 0xffffffff", "4294967295"},
      {"output/d (int) 0xffffffff", "-1"},
      {"output/c 65", "65 'A'"},
      {"output/x 4294967296", "0x100000000"},
      {"output/d -1099511627776", "-1099511627776"},
      {"output/u 18446744073709551615ull", "18446744073709551615"},
      {"output/f 1", "1.40129846e-45"},  // the bits of an int as a float
      {"output/f 1.5", "1.5"},
      {"output/x 1.5", "0x1"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(run(console, c.line), c.out) << c.line;
  // The counts, sizes and the i format are parsed correctly and then refused by print itself,
  // whereas the z below is not a known letter at all.
  EXPECT_EQ(run(console, "print/2x 1"),
            "error: Item count other than 1 is meaningless in \"print\" command.\n");
  EXPECT_EQ(run(console, "print/xb 1"),
            "error: Size letters are meaningless in \"print\" command.\n");
  EXPECT_EQ(run(console, "print/i 1"),
            "error: Format letter \"i\" is meaningless in \"print\" command.\n");
  EXPECT_EQ(run(console, "output/z 1"), "error: Undefined output format \"z\".\n");
}

TEST_F(Expressions, HistoryAndConvenienceVariables) {
  Console console;
  // The numbers expected below start at $1, so entries left by an earlier test must go first.
  value_history_clear();
  EXPECT_EQ(run(console, "print $"), "error: The history is empty.\n");
  EXPECT_EQ(run(console, "print 10"), "$1 = 10\n");
  EXPECT_EQ(run(console, "print 20"), "$2 = 20\n");
  EXPECT_EQ(run(console, "print 30"), "$3 = 30\n");
  // Printing a history value records it again as a new entry, so the last value is now $4.
  EXPECT_EQ(run(console, "print $"), "$4 = 30\n");
  // $$2 counts two back from the last entry: with $4 last it means $2, which is 20.
  EXPECT_EQ(run(console, "print $$2"), "$5 = 20\n");
  // $$ is the entry before the last. With $5 last it is $4, so the sum is 10 + 30 = 40.
  EXPECT_EQ(run(console, "print $1 + $$"), "$6 = 40\n");
  // Commands that fail record nothing, which is why the next successful print below gets $7.
  EXPECT_EQ(run(console, "print $$9"), "error: History does not go back to $$9.\n");
  EXPECT_EQ(run(console, "print $99"), "error: History has not yet reached $99.\n");
  EXPECT_EQ(run(console, "set var $1 = 5"),
            "error: Left operand of assignment is not a modifiable lvalue.\n");
  EXPECT_EQ(run(console, "set $n = 3"), "");
  // The postfix form yields the old value 3 and stores 4. The lines after it build on that: 4 * 2
  // is 8, and the prefix decrement yields the new value 7.
  EXPECT_EQ(run(console, "output $n++"), "3");
  EXPECT_EQ(run(console, "output $n"), "4");
  EXPECT_EQ(run(console, "output $n *= 2"), "8");
  EXPECT_EQ(run(console, "output --$n"), "7");
  // A convenience variable that was never set reads as void. It can be printed, but arithmetic on
  // it is an error.
  EXPECT_EQ(run(console, "output $fresh"), "void");
  EXPECT_EQ(run(console, "output $fresh + 1"),
            "error: Argument to arithmetic operation not a number or boolean.\n");
  // The history holds the value, not the variable.
  EXPECT_EQ(run(console, "print $n"), "$7 = 7\n");
  EXPECT_EQ(run(console, "set $n = 100"), "");
  EXPECT_EQ(run(console, "output $7"), "7");
  value_history_clear();
}

TEST_F(Expressions, ShortCircuitsAndSideEffectFreeTypes) {
  Console console;
  EXPECT_EQ(run(console, "set $k = 1"), "");
  EXPECT_EQ(run(console, "output 0 && $k++"), "0");
  EXPECT_EQ(run(console, "output 1 || $k++"), "1");
  // $k is still 1, which shows that neither skipped operand was evaluated; a single stray
  // increment would give 2.
  EXPECT_EQ(run(console, "output $k"), "1");
  // whatis never divides, assigns or calls.
  EXPECT_EQ(run(console, "whatis 1 / 0"), "type = int\n");
  EXPECT_EQ(run(console, "whatis $k = 5"), "type = int\n");
  EXPECT_EQ(run(console, "output $k"), "1");
  EXPECT_EQ(run(console, "output 1 / 0"), "error: Erroneous arithmetic operation.\n");
  EXPECT_EQ(run(console, "output 1 % 0"), "error: Erroneous arithmetic operation.\n");
  EXPECT_EQ(run(console, "output 1.5 % 1"),
            "error: Integer-only operation on floating point number.\n");
}

TEST_F(Expressions, ParseErrors) {
  Console console;
  struct Case {
    const char *text, *message;
  };
  // The message names the token at which parsing stopped, and the name is empty when the text ran
  // out, as in "1 +" and "(1". Malformed numbers are refused as one token: 08 starts as octal but
  // 8 is no octal digit, and 12ul3 has a digit after its suffix.
  const Case cases[] = {
      {"1 +", "A parse error in expression, near `'.\n"},
      {"1 2", "A parse error in expression, near `2'.\n"},
      {"08", "Invalid number \"08\".\n"},
      {"12ul3", "Invalid number \"12ul3\".\n"},
      {"''", "Empty character constant.\n"},
      {"'ab", "Unmatched single quote.\n"},
      {"\"ab", "Unterminated string in expression.\n"},
      {"1 # 2", "Invalid character '#' in expression.\n"},
      {"main", "No symbol table is loaded.  Use the \"file\" command.\n"},
      {"int", "Attempt to use a type name as an expression\n"},
      {"(1", "A parse error in expression, near `'.\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(output(console, c.text), std::string("error: ") + c.message) << c.text;
  // Here a complete expression comes before the stray parenthesis, so the complaint is about what
  // is left over and not a parse error.
  EXPECT_EQ(run(console, "output 1 )"), "error: Junk after end of expression.\n");
}

// TEXT parsed and handed to SHOW with a memory stream: what it wrote.
std::string shown(const std::string &text, void (*show)(expr_record *, ui_file_object *)) {
  std::string written;
  int caught = brix_test::run_caught([&] {
    expr_record *e = expression_parse_all(text.c_str());
    ui_file_object *stream = open_memory_stream();
    show(e, stream);
    // The text has to be copied out before the stream that owns it is deleted.
    written = stream_contents(stream);
    stream_delete(stream);
    expression_free(e);
  });
  // A failure becomes the fixed word "error", which no expected text equals, so the comparison in
  // the caller fails instead of the test program stopping.
  return caught == 0 ? written : "error";
}

TEST_F(Expressions, PrintedBackWithTheFewestParentheses) {
  Console console;
  struct Case {
    std::string text, printed;
    const char *language = "c";
  };
  std::string sum = "1", printed_sum = "1";
  // This makes 100001 terms, enough that a printer calling itself once per operator would risk
  // running out of stack.
  for (int i = 0; i < 100000; i++) {
    sum += "+1";
    printed_sum += " + 1";
  }
  // Parentheses stay just where dropping them would change the tree: $a-($b-$c) keeps them because
  // minus groups to the left, while ($a,$b),$c loses them. Blanks between prefix operators depend
  // on the language: -(-$x) prints as "- -$x" in C, where "--" is a decrement, but as "--$x" in
  // Pascal, which has no such token.
  const Case cases[] = {
      {"$a+$b*$c", "$a + $b * $c"},
      {"($a+$b)*$c", "($a + $b) * $c"},
      {"$a-$b-$c", "$a - $b - $c"},
      {"$a-($b-$c)", "$a - ($b - $c)"},
      {"$a=$b=$c", "$a = $b = $c"},
      {"($a=$b)=$c", "($a = $b) = $c"},
      {"$x+=3", "$x += 3"},
      {"($a,$b),$c", "$a, $b, $c"},
      {"($a||$b)&&$c==-($d+1)", "($a || $b) && $c == -($d + 1)"},
      {"$a?$b:$c", "$a ? $b : $c"},
      {"$f($a?$b:$c)+($a?1:2)", "$f (($a ? $b : $c)) + ($a ? 1 : 2)"},
      // A flat run tens of thousands long is printed in a loop.
      {sum, printed_sum},
      // A blank parts two prefix operators that would read as another
      // token, and only those.
      {"-(-(-1))", "- - -1"},
      {"- -$x", "- -$x"},
      {"-(--$x)", "- --$x"},
      {"--(-$x)", "---$x"},
      {"&(&$x)", "& &$x"},
      {"-$x", "-$x"},
      {"!-$x", "!-$x"},
      {"*&$x", "*&$x"},
      {"-~$x", "-~$x"},
      {"sizeof -$x", "sizeof -$x"},
      {"-(-$x)[0]", "-(-$x)[0]"},
      {"-(-$x)", "- -$x", "objective-c"},
      {"-(-$x)", "- -$x", "java"},
      {"-(--$x)", "- --$x", "java"},
      {"!-$x", "!-$x", "java"},
      // A word operator and a word, in languages without "--" or "++".
      {"not not $x", "not not $x", "pascal"},
      {"not 1", "not 1", "pascal"},
      {"-(-$x)", "--$x", "pascal"},
      {"@$x", "@$x", "pascal"},
      {"NOT $x", "NOT $x", "modula-2"},
      {"NOT 1", "NOT 1", "modula-2"},
      // The operand a call or a subscript list starts with.
      {"not $f(1)", "not $f (1)", "pascal"},
      {"not $f(1)(2)", "not $f (1) (2)", "pascal"},
      {"NOT $a[1,2]", "NOT $a [1, 2]", "modula-2"},
      {"-$f(1)", "-$f (1)"},
      {"+ +$x", "++$x", "modula-2"},
      {"- -$x", "--$x", "modula-2"},
      {".NOT. $x", ".NOT.$x", "fortran"},
      {"- -$x", "--$x", "fortran"},
  };
  for (const Case &c : cases) {
    // The language must be set before the text is parsed, since it selects both the grammar and
    // the operator spellings used for printing.
    run(console, (std::string("set language ") + c.language).c_str());
    EXPECT_EQ(shown(c.text, expression_print), c.printed)
        << c.language << ": " << c.text.substr(0, 40);
  }
  // Setting c and then auto leaves "auto; currently c", the state that LanguageSettings expects
  // when it starts.
  run(console, "set language c");
  run(console, "set language auto");
}

TEST_F(Expressions, TreeDumpIndentsEachOperandUnderItsOperator) {
  Console console;
  std::string dump = shown("$a + 2 * -($b, 3)", [](expr_record *e, ui_file_object *stream) {
    expression_dump_prefix(e, stream, "after conversion to prefix form");
  });
  // Host addresses vary from run to run.
  for (std::size_t at = dump.find('@'); at != std::string::npos; at = dump.find('@', at + 1)) {
    std::size_t end = at + 1;
    // A blank between the sign and the address is accepted and then replaced along with it, so "@
    // 0x1f" and "@0x1f" both become "@ADDR".
    if (dump.compare(end, 3, " 0x") == 0)
      end++;
    // An '@' that no address follows is left as it stands, and the search goes on behind it.
    if (dump.compare(end, 2, "0x") != 0)
      continue;
    end += 2;
    while (end < dump.size() && std::isxdigit(static_cast<unsigned char>(dump[end])))
      end++;
    dump.replace(at + 1, end - at - 1, "ADDR");
  }
  // The numbers in the dump are element positions, not a count of operators. An internal variable
  // takes three elements (1 to 3), a constant takes four (5 to 8) and an operator one, so the last
  // constant, at 14, ends at 17 and the total is 18. Indentation grows with depth: $b and 3 stand
  // below the comma, which stands below the negation.
  EXPECT_EQ(dump,
            "Dump of expression @ADDR, after conversion to prefix form:\n"
            "Expression: `$a + 2 * -($b, 3)'\n"
            "\tLanguage c, 18 elements, 16 bytes each.\n"
            "\n"
            "\n\t    0  BINOP_ADD             "
            "\n\t    1    OP_INTERNALVAR        Internal var @ADDR (a)"
            "\n\t    4    BINOP_MUL             "
            "\n\t    5      OP_LONG               Type @ADDR (int), value 2 (0x2)"
            "\n\t    9      UNOP_NEG              "
            "\n\t   10        BINOP_COMMA           "
            "\n\t   11          OP_INTERNALVAR        Internal var @ADDR (b)"
            "\n\t   14          OP_LONG               Type @ADDR (int), value 3 (0x3)"
            "\n");
}

TEST_F(Expressions, PrintfChecksItsFormat) {
  Console console;
  struct Case {
    const char *line, *out;
  };
  // The format is checked against the arguments before anything is printed, so a failing row
  // yields just its error. "%%" takes no argument. "%hd" cuts 70000 to 16 bits, 70000 - 65536 =
  // 4464, while "%ld" prints it whole.
  const Case cases[] = {
      {"printf \"%d %x|\\n\", 5, 255", "5 ff|\n"},
      {"printf \"100%%\\n\"", "100%\n"},
      {"printf \"%5.2f|%-4d|%c\\n\", 1.5, 7, 65", " 1.50|7   |A\n"},
      // Length modifiers never reach the host formatter; "h" still makes
      // the value a short.
      {"printf \"%Lf %ld %hd\\n\", 2.0, 70000, 70000", "2.000000 70000 4464\n"},
      {"printf \"%e\\n\", (float) 2", "2.000000e+00\n"},
      {"printf \"%d\"", "error: Wrong number of arguments for specified format-string\n"},
      {"printf \"%d\\n\", 1, 2", "error: Wrong number of arguments for specified format-string\n"},
      {"printf \"%lld\\n\", 1", "error: long long not supported in printf\n"},
      {"printf \"%n\\n\", 1", "error: Format specifier `n' not supported in printf\n"},
      {"printf \"%*d\\n\", 1, 2", "error: `*' not supported for precision or width in printf\n"},
      {"printf \"%\"", "error: Incomplete format specifier at end of format string\n"},
      {"printf \"%p\\n\", 1", "error: Unrecognized format specifier 'p' in printf\n"},
      {"printf \"%99999d\\n\", 1", "error: Field width or precision too large in printf.\n"},
      {"printf \"\\q\"", "error: Unrecognized escape character \\q in format string.\n"},
      {"printf 1", "error: Bad format string, missing '\"'.\n"},
      {"printf \"abc", "error: Bad format string, non-terminated '\"'.\n"},
      {"printf \"a\" 1", "error: Invalid argument syntax\n"},
      {"printf", "error: Argument required (format-control string and values to print).\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(run(console, c.line), c.out) << c.line;
}

TEST_F(Expressions, LanguageSettings) {
  Console console;
  EXPECT_EQ(run(console, "show language"),
            "The current source language is \"auto; currently c\".\n");
  // In C, true is an ordinary name and needs a symbol table; after the switch to C++ the same word
  // is a constant of type bool.
  EXPECT_EQ(run(console, "output true"), "error: No symbol table is loaded.  Use the \"file\" command.\n");
  EXPECT_EQ(run(console, "set language c++"), "");
  EXPECT_EQ(run(console, "output true"), "true");
  EXPECT_EQ(run(console, "whatis false"), "type = bool\n");
  // A refused language leaves the previous choice in force, as the c++ in the next line shows.
  EXPECT_EQ(run(console, "set language pl1"), "error: Unknown language `pl1'.\n");
  EXPECT_EQ(run(console, "show language"), "The current source language is \"c++\".\n");
  EXPECT_EQ(run(console, "set language auto"), "");
  // This bad setting is reported without raising an error, so the text comes back without the
  // "error: " prefix that a bad language name gets.
  EXPECT_EQ(run(console, "set check type foo"), "Unrecognized type check setting: \"foo\"\n");
  EXPECT_EQ(run(console, "set check type on"),
            "Warning: the current type check setting does not match the language.\n");
  EXPECT_EQ(run(console, "set check type auto"), "");
  EXPECT_EQ(run(console, "show check type"), "Type checking is \"auto; currently off\".\n");
  EXPECT_EQ(local_hex_string_custom(0x1f, "08l"), std::string("0x0000001f"));
  // The minus sign pads on the right with blanks instead of on the left with zeros. The width 8
  // counts digits without the 0x, so 1f is followed by six blanks.
  EXPECT_EQ(local_hex_string_custom(0x1f, "-08l"), std::string("0x1f      "));
  // The last language chosen was c++, so c is selected before auto to get back to the state the
  // test began with.
  EXPECT_EQ(run(console, "set language c"), "");
  EXPECT_EQ(run(console, "set language auto"), "");
  EXPECT_EQ(run(console, "show language"),
            "The current source language is \"auto; currently c\".\n");
}

TEST_F(Expressions, RadixSettings) {
  Console console;
  EXPECT_EQ(run(console, "set output-radix 7"),
            "error: Unsupported output radix ``decimal 7''; output radix unchanged.\n");
  EXPECT_EQ(run(console, "output 10"), "10");
  EXPECT_EQ(run(console, "set output-radix 16"), "");
  EXPECT_EQ(run(console, "output 10"), "0xa");
  // The 16 is still read in decimal, as the input radix changes after the command has read its
  // argument. From here on, 10 means sixteen and prints as 0x10.
  EXPECT_EQ(run(console, "set input-radix 16"), "");
  EXPECT_EQ(run(console, "output 10"), "0x10");
  // With input radix 16, letters that are hex digits form a number, so abc is not looked up as a
  // name.
  EXPECT_EQ(run(console, "output abc"), "0xabc");
  EXPECT_EQ(run(console, "set input-radix 1"),
            "error: Nonsense input radix ``decimal 1''; input radix unchanged.\n");
  EXPECT_EQ(run(console, "output 10"), "0x10");
  // Without an argument the command sets both radixes back to ten. With input alone reset, 10
  // would print as 0xa.
  EXPECT_EQ(run(console, "set radix"), "");
  EXPECT_EQ(run(console, "output 10"), "10");
}

// A Scheme list leaves several trees before its conversion, of which the
// converted expression keeps one: the debugging dump walks that tree alone,
// not the elements left behind it.
TEST_F(Expressions, DebugDumpWalksOnlyTheConvertedTree) {
  Console console;
  // The rest depends on Scheme syntax and on the debugging dump being on, so a failure of either
  // setting ends the test at once.
  ASSERT_EQ(run(console, "set language scheme"), "");
  ASSERT_EQ(run(console, "set debug expression 1"), "");
  std::string said = run(console, "output ( +99 911 (car a) $x)");
  EXPECT_NE(said.find("after conversion to prefix form:\nExpression: `$x'\n"), std::string::npos) << said;
  EXPECT_NE(said.find("Internal var @"), std::string::npos) << said;
  // This text would appear if the walk strayed into the elements of +99, 911 or (car a), which are
  // not part of the kept tree for $x.
  EXPECT_EQ(said.find("Unknown format"), std::string::npos) << said;
  // The flag is global, and left on it would add a dump to the output of later expressions.
  run(console, "set debug expression 0");
  run(console, "set language auto");
}

}  // namespace
