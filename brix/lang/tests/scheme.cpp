// Scheme: the reader's numbers, booleans, lists and errors through the
// commands with "set language scheme", the tagged values as integers, the
// printer on cells held in a simulated board's memory, and m68k-brix
// sessions on qemu-m68k against a program with a tiny interpreter's heap:
// names looked up by the interpreter, quoted forms, C values while Scheme
// is the language.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "brix/arch/tests/board.h"
#include "brix/catchers.h"
#include "brix/lang/lang.h"
#include "brix/lang/tests/language-test.h"
#include "brix/reporting.h"

namespace {

using brix_test::Console;
using lang_test::command;
using tesk_testing::RunResult;

// Fixture for the tests that need no running program. It sets the language through the base class,
// puts the element limit back after each test, and offers the object printer as a function from a
// tagged word to text.
class Scheme : public lang_test::LanguageTest {
 protected:
  Scheme() : LanguageTest("scheme") {}
  void TearDown() override {
    // One test lifts the limit to 0. Without this reset, later tests in the same process would not
    // see strings and lists cut at 200.
    command("set print elements 200");
    LanguageTest::TearDown();
  }

  // X through the printer; an error gives its message.
  static std::string printed(std::int64_t x) {
    // Text is assigned only after the printer returns, so output written before an error is
    // dropped and the message alone comes back. Catching the error here also lets the stream be
    // deleted on both paths.
    Console console;
    ui_file_object *stream = open_memory_stream();
    std::string text;
    try {
      scm_print_object(x, stream, 0, 0);
      text = stream_contents(stream);
    } catch (const brix_unwind &) {
      // The message text belongs to the caller and must be released with free.
      char *message = report_last_error_text();
      text = std::string("error: ") + message;
      std::free(message);
    }
    stream_delete(stream);
    return text;
  }
};

// Builds the tagged word of a small integer: the number sits above two tag bits that hold binary
// 10. So 42 becomes 170 and -5 becomes -18.
std::int64_t fixnum(std::int64_t n) { return n * 4 + 2; }

TEST_F(Scheme, TheReaderWritesImmediatesAndRefusesWhatItCannotRead) {
  struct Case {
    const char *command, *result;
  };
  // The reader takes one datum. A string, character, keyword or bit vector is read but yields no
  // value, which is why "skipped" followed by 4 still ends as an empty expression. Radix and
  // exactness prefixes can be combined, as in #d#e12, but a repeated radix, as in #x#x1, makes the
  // token a name. A name can't be looked up without a running program, hence the shared error of
  // the last rows.
  const Case cases[] = {
      {"output 42", "42"},
      {"output -5", "-5"},
      {"output +7", "7"},
      {"output #x1F", "31"},
      {"output #X1f", "31"},
      {"output #b101", "5"},
      {"output #o17", "15"},
      {"output #e10", "10"},
      {"output #d#e12", "12"},
      {"output #t", "#t"},
      {"output #F", "#f"},
      {"output (1 2 3)", "3"},  // a list yields its last member
      {"output [1 (2) #(4 5)]", "5"},
      {"output (1 ; a comment\n 9)", "9"},
      {"output #| a #| nested |# comment |# 8", "8"},
      {"output \"skipped\" 4", "error: Empty expression.\n"},
      {"output #\\a", "error: Empty expression.\n"},
      {"output :key", "error: Empty expression.\n"},
      {"output #*101", "error: Empty expression.\n"},
      {"output #{a b}#", "error: Empty expression.\n"},
      {"output ,@6", "6"},
      {"output $nothing", "void"},
      {"output/x 31", "#X1F"},  // the language's hexadecimal form
      {"whatis 42", "type = SCM\n"},
      {"output )", "error: unexpected #\\)\n"},
      {"output (1 2", "error: missing close paren\n"},
      {"output \"abc", "error: non-terminated string literal\n"},
      {"output #| open", "error: unbalanced comment\n"},
      // Not numbers: names, which only the program's interpreter knows.
      {"output #i10", "error: evaluation of this expression requires the target program to be active\n"},
      {"output 1a", "error: evaluation of this expression requires the target program to be active\n"},
      {"output 1.5", "error: evaluation of this expression requires the target program to be active\n"},
      {"output -", "error: evaluation of this expression requires the target program to be active\n"},
      {"output #x#x1", "error: evaluation of this expression requires the target program to be active\n"},
      {"show language", "The current source language is \"scheme\".\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(command(c.command), c.result) << c.command;
  // The parser returns the tagged word and not the plain number: 42 * 4 + 2 is 170.
  EXPECT_EQ(scm_parse_number("42", 2, 10), 170);
  EXPECT_EQ(scm_parse_number("-5", 2, 10), -18);
  // The prefix in the text overrides the radix 10 passed as the last argument.
  EXPECT_EQ(scm_parse_number("#x1F", 4, 10), 31 * 4 + 2);
  // A sign without digits is no number, which the parser reports with the false object.
  EXPECT_EQ(scm_parse_number("+", 1, 10), SCM_BOOL_F);
}

TEST_F(Scheme, ValuesAsIntegers) {
  struct Case {
    std::int64_t x, as_long;
  };
  // The character word 0x41F4 carries its code 0x41 above the low byte 0xF4, so it converts to 65.
  // The negative number checks that the sign survives the 32-bit word: -5 is stored as 0xFFFFFFEE.
  const Case cases[] = {
      {fixnum(42), 42}, {fixnum(-5), -5}, {0x41F4, 'A'}, {SCM_BOOL_F, 0}, {SCM_BOOL_T, 1},
      {0x10000, 0x10000},  // a cell address is itself
  };
  for (const Case &c : cases) {
    // The word is laid out with its most significant byte first, the order the conversion is
    // expected to read for this type.
    std::uint32_t word = std::uint32_t(c.x);
    unsigned char bytes[] = {static_cast<unsigned char>(word >> 24), static_cast<unsigned char>(word >> 16),
                             static_cast<unsigned char>(word >> 8), static_cast<unsigned char>(word)};
    EXPECT_EQ(scm_value_as_long(scheme_scm_type, bytes), c.as_long) << c.x;
  }
  // This is the word 0x2574, which the printer shows as #<undefined>. It has no integer value, so
  // the conversion must raise an error and not return some number.
  unsigned char undefined[] = {0, 0, 0x25, 0x74};
  Console console;
  EXPECT_THROW(scm_value_as_long(scheme_scm_type, undefined), brix_unwind);
}

TEST_F(Scheme, ObjectsPrintFromTheirCells) {
  brix_test::Board board;
  board.attach();
  // The next free address of a simple allocator that the two helpers below share. It moves in
  // steps of eight, so the low three bits of each address stay zero and are free for tags. In
  // nested calls the arguments are built first, so inner cells get the lower addresses.
  jorb_vma next = 0x10000;
  // A two-word cell; its address.
  auto cell = [&](std::int64_t car, std::int64_t cdr) {
    jorb_vma at = next;
    board.poke32(at, std::uint32_t(car));
    board.poke32(at + 4, std::uint32_t(cdr));
    next += 8;
    return std::int64_t(at);
  };
  auto text = [&](const std::string &s) {
    jorb_vma at = next;
    for (std::size_t i = 0; i < s.size(); i++)
      board.poke(at + jorb_vma(i), {static_cast<unsigned char>(s[i])});
    board.poke(at + jorb_vma(s.size()), {0});
    // Rounds up to eight bytes with room for the terminator: 3 characters take 8 bytes and 8
    // characters take 16.
    next += jorb_vma((s.size() + 8) & ~std::size_t(7));
    return std::int64_t(at);
  };
  // Builds from the last member back to the first, because a cell needs the address of its tail.
  // The list ends in the false object, which prints as a plain close; ending in 0x2974 instead
  // prints as "(1 . ())".
  auto list = [&](int n) {
    std::int64_t tail = SCM_BOOL_F;
    for (int i = n; i >= 1; i--)
      tail = cell(fixnum(i), tail);
    return tail;
  };
  // A header word holds the length above the low eight bits and the kind in them: 3 << 8 | 5 is a
  // symbol of three characters. Strings use 13 and vectors 21 in the same way, and the second word
  // points to the contents.
  std::int64_t sym = cell((3 << 8) | 5, text("foo"));
  std::int64_t str = cell((5 << 8) | 13, text("a\"b\\c"));
  std::int64_t long_str = cell((300 << 8) | 13, text(std::string(300, 'z')));
  // A cell is two words in a row, so it can serve as the storage of a two-element vector.
  std::int64_t items = cell(fixnum(1), sym);
  std::int64_t vec = cell((2 << 8) | 21, items);
  std::int64_t code = cell(fixnum(9), SCM_BOOL_F);
  // The closure is reached in two steps: its first word, less the tag 3, leads to this cell, whose
  // first word is the code list (9).
  std::int64_t closure_code = cell(code, 0);
  std::int64_t closure = cell(closure_code + 3, 0);
  // A first word tagged with 1 points to another cell, and what that cell holds picks the form.
  // With two zero words the object prints as a record; with 5 and 1, as in pair_class below, it
  // prints as a pair whose car is 5.
  std::int64_t record_class = cell(0, 0);
  std::int64_t record = cell(record_class + 1, 0);
  std::int64_t pair_class = cell(fixnum(5), 1);
  std::int64_t tagged_pair = cell(pair_class + 1, SCM_BOOL_F);
  std::int64_t primitive = cell((5 << 8) | 85, 0);
  std::int64_t odd_cell = cell(15, 0);
  std::int64_t indirect = cell(fixnum(33), 0);
  // Four lists lie around the number 1. The printer stops at the members of the innermost one, so
  // "..." stands where the 1 would be.
  std::int64_t nested = cell(cell(cell(cell(fixnum(1), SCM_BOOL_F), SCM_BOOL_F), SCM_BOOL_F), SCM_BOOL_F);
  std::int64_t self_items = cell(0, 0);
  std::int64_t self_vector = cell((1 << 8) | 21, self_items);
  // The vector's address is known only after its cell exists, and that cell needs the address of
  // its items. So the items start as zero and are patched here.
  board.poke32(jorb_vma(self_items), std::uint32_t(self_vector));  // it holds itself
  // An immediate without a name is printed with the two words found in memory at its own value
  // taken as an address, so 0x2D74 and 0x2D78 must hold something readable.
  board.poke32(0x2D74, 0x11);
  board.poke32(0x2D78, 0x22);
  auto hex = [](std::int64_t x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(x));
    return std::string(buf);
  };
  struct Case {
    std::int64_t x;
    std::string shown;
  };
  // The variable references pack three parts above the low byte 0xFC: the first number from bit 8,
  // a flag in bit 19 that selects "-" over "+", and the second number from bit 20. So 3 and 5 with
  // the flag give #@3-5. Texts that contain an address are built from the cell itself, since
  // addresses depend on what was allocated before.
  const std::vector<Case> cases = {
      {SCM_BOOL_T, "#t"},
      {SCM_BOOL_F, "#f"},
      {fixnum(42), "42"},
      {fixnum(-5), "-5"},
      {0x41F4, "#\\A"},
      {0x2974, "()"},
      {0x2574, "#<undefined>"},
      {0x2D74, "#<unknown-immediate (0x11 . 0x22) @ 0x2d74>"},  // flag 22: no name
      {3, "#<unknown-immediate 0x3>"},
      {(5 << 20) | 0x80000 | (3 << 8) | 0xFC, "#@3-5"},
      {(7 << 20) | (2 << 8) | 0xFC, "#@2+7"},
      {list(3), "(1 2 3)"},
      {cell(fixnum(1), fixnum(7)), "(1 . 7)"},
      {cell(fixnum(1), 0x2974), "(1 . ())"},
      {nested, "((((...))))"},
      {sym, "foo"},
      {str, "\"a\\\"b\\\\c\""},
      {long_str, "\"" + std::string(200, 'z') + "...\""},
      {vec, "#(1 foo)"},
      {closure, "#<CLOSURE 9>"},  // the code's members
      {record, "#<latte ??? #X" + hex(record) + ">"},
      {tagged_pair, "(5)"},  // its car read through the indirection
      {primitive, "#<primitive-procedure #5>"},
      {odd_cell, "#<unknown-type (0xf . 0x0) @ 0x" + hex(odd_cell) + ">"},
      {indirect + 1, "33"},
      {0x900000, "error: Cannot access memory at address 0x900000"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(printed(c.x), c.shown) << c.x;

  std::string members;
  for (int i = 1; i <= 200; i++)
    members += std::to_string(i) + " ";
  // With a limit of 200, the 201st member gives way to "...". Each number in the expected text
  // brings its own blank, so none is added before the dots.
  EXPECT_EQ(printed(list(201)), "(" + members + "...)");
  // Zero means no limit, so the same list now prints to its end.
  command("set print elements 0");
  EXPECT_EQ(printed(list(201)), "(" + members + "201)");
  // A vector that holds itself ends in a nesting limit, not a crash.
  std::string deep = printed(self_vector);
  EXPECT_EQ(deep.substr(0, 6), "#(#(#(");
  // The element limit is off at this point, so these dots can come only from the nesting limit.
  // Its exact depth is left open.
  EXPECT_NE(deep.find("..."), std::string::npos);
  board.detach();
}

// The globals are filled before stop_here is called, so a session that breaks there sees a
// finished heap. MAKINUM tags numbers as fixnum does above. The helper same() compares the given
// length and then requires the candidate to end, so "ans" does not match "answer". The lookup
// returns the address of a variable, or 0 for an unknown name, and scm_evstr answers BOOL_F for
// forms it does not know. Nothing in this text calls malloc, which hands out eight-byte steps of a
// fixed arena and never takes any back.
const std::string interpreter_source = std::string(lang_test::board_exit_source) + R"source(/* A tiny Scheme interpreter's heap: tagged words of type SCM, cells of two
   words, and the two functions the debugger calls by name. */
typedef long SCM;
#define MAKINUM(n) ((SCM)(n) * 4 + 2)
#define BOOL_F ((SCM)0x2174)
#define EOL ((SCM)0x2974)

static char arena[1024];
static unsigned long used;
void *malloc(unsigned long n) {
  void *p = arena + used;
  used += (n + 7) & ~7ul;
  return p;
}

static const char foo_name[] = "foo", quoted_text[] = "say \"hi\"\\";
static SCM vector_items[3];
/* Cells are eight-byte aligned: the low three bits of a pointer are tags. */
static SCM heap[16][2] __attribute__((aligned(8)));

SCM answer = MAKINUM(42), negative = MAKINUM(-5), letter = 0x41F4, nothing = EOL;
SCM sym, str, lst, dotted, improper, vec, nested;
struct holder { int count; SCM item; } holder = {3, MAKINUM(7)};

static int same(const char *a, const char *b, int n) {
  for (int i = 0; i < n; i++)
    if (a[i] != b[i]) return 0;
  if (b[n] != 0) return 0;
  return 1;
}

SCM *scm_lookup_cstr(const char *name, int length, SCM env) {
  if (same(name, "answer", length)) return &answer;
  if (same(name, "negative", length)) return &negative;
  if (same(name, "letter", length)) return &letter;
  if (same(name, "nothing", length)) return &nothing;
  if (same(name, "sym", length)) return &sym;
  if (same(name, "str", length)) return &str;
  if (same(name, "lst", length)) return &lst;
  if (same(name, "dotted", length)) return &dotted;
  if (same(name, "improper", length)) return &improper;
  if (same(name, "vec", length)) return &vec;
  if (same(name, "nested", length)) return &nested;
  return 0;
}

/* Quoted forms: the two this heap knows. */
SCM scm_evstr(const char *text) {
  if (same(text, "'foo", 4)) return sym;
  if (same(text, "'(1 2 3)", 8)) return lst;
  return BOOL_F;
}

static SCM cell(int i, SCM car, SCM cdr) {
  heap[i][0] = car;
  heap[i][1] = cdr;
  return (SCM)heap[i];
}

void stop_here(void) {}

void _start(void) {
  sym = cell(0, (3 << 8) | 5, (SCM)foo_name);
  str = cell(1, (9 << 8) | 13, (SCM)quoted_text);
  lst = cell(2, MAKINUM(1), cell(3, MAKINUM(2), cell(4, MAKINUM(3), BOOL_F)));
  dotted = cell(5, MAKINUM(1), MAKINUM(7));
  improper = cell(6, letter, EOL);
  vector_items[0] = MAKINUM(1);
  vector_items[1] = str;
  vector_items[2] = sym;
  vec = cell(7, (3 << 8) | 21, (SCM)vector_items);
  nested = cell(8, cell(9, cell(10, cell(11, MAKINUM(1), BOOL_F), BOOL_F), BOOL_F), BOOL_F);
  stop_here();
  sys3(1, 0, 0, 0);
  for (;;) {}
}
)source";

// Runs whole debugger sessions on the compiled interpreter. The language is chosen by commands
// inside the script, so this fixture does not build on the language one.
class SchemeSessions : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so a program that did not link is
  // reported once and not as a pile of wrong output.
  void SetUp() override { ASSERT_TRUE(program_.linked()); }
  // SCRIPT once the program stopped in stop_here.
  RunResult session(const std::string &script) {
    return program_.session("break stop_here\ncontinue\n" + script);
  }
  lang_test::BoardProgram program_{TESK_M68K_KELM, "interp.c", interpreter_source};
};

TEST_F(SchemeSessions, TheInterpreterNamesTheObjectsAndQuotedForms) {
  // The failing command comes last because an error ends a sourced script. The element limit is
  // set back to 200 before the switch to C, so the final prints run with the usual limit.
  RunResult r = session(
      "set language scheme\nshow language\nprint answer\nprint negative\nprint letter\n"
      "print nothing\nprint sym\nprint str\nprint lst\nprint dotted\nprint improper\n"
      "print vec\nprint nested\nwhatis answer\nprint (answer lst)\nprint 'foo\nprint '(1 2 3)\n"
      "print holder\nset print elements 2\nprint lst\nset print elements 200\n"
      "set language c\nprint answer\nprint holder\nset language scheme\nprint nosuch\n");
  std::size_t start = r.out.find("The current source language");
  // Output before this sentence belongs to starting and stopping the program and is not compared.
  // The check must be fatal, since substr would throw on npos.
  ASSERT_NE(start, std::string::npos) << r.out;
  // The type query takes no history number, so $12 follows $11 directly. The same words read
  // differently once the language is C: answer is 170, which is 42 * 4 + 2, and the holder's item
  // is 30, which is 7 * 4 + 2.
  EXPECT_EQ(r.out.substr(start),
            "The current source language is \"scheme\".\n"
            "Warning: the current language does not match this frame.\n"
            "$1 = 42\n$2 = -5\n$3 = #\\A\n$4 = ()\n$5 = foo\n$6 = \"say \\\"hi\\\"\\\\\"\n"
            "$7 = (1 2 3)\n$8 = (1 . 7)\n$9 = (#\\A . ())\n$10 = #(1 \"say \\\"hi\\\"\\\\\" foo)\n"
            "$11 = ((((...))))\n"
            "type = SCM\n"
            "$12 = (1 2 3)\n"
            // Quoted forms are the interpreter's to evaluate.
            "$13 = foo\n$14 = (1 2 3)\n"
            // A C structure prints the C way, its SCM member the Scheme way.
            "$15 = {count = 3, item = 7}\n"
            "$16 = (1 2 ...)\n"
            "$17 = 170\n$18 = {count = 3, item = 30}\n");
  // The line number in the message counts the whole script, including the lines put in front of
  // the commands above, so adding or removing a command changes it.
  EXPECT_EQ(r.err, program_.dir() + "/script:29: Error in sourced command file:\n"
                   "No symbol \"nosuch\" in current context.\n");
}

}  // namespace
