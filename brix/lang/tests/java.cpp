// Java expressions through the commands with "set language java": literals
// and their types, operators, casts to the primitive types, characters in
// Java's escapes, and the errors of the lexer, the parser and the
// evaluator.
#include <gtest/gtest.h>

#include "brix/lang/tests/language-test.h"

#include <regex>
#include <cstring>
#include <string>
#include <utility>

#include "brix/lang/java.h"
#include "brix/tests/harness.h"
#include "jorb/jorb.h"
#include "testing/board.h"
#include "testing/run.h"

namespace {

using brix_test::Console;

// Checks Java support in two settings. The first fixture sends command lines to the debugger
// inside the test process and compares the whole text, with no program loaded. The second builds a
// small m68k program whose data imitates a Java runtime, copies it into a scripted board's memory
// and runs m68k-brix as a separate process against that board. There the class of an object is
// found by following pointers in target memory, so the build, the copy and the session must happen
// in that order.
class Java : public ::testing::Test {
 protected:
  // The debugger has to be initialised before the first command is dispatched. The language is
  // state of the whole process, not of the Console, so it stays set after this local one is gone.
  void SetUp() override {
    brix_test::initialise_debugger_once();
    Console console;
    run(console, "set language java");
  }
  // Without this, later tests in the same process would have their expressions parsed as Java.
  void TearDown() override {
    Console console;
    run(console, "set language auto");
  }

  // Both streams are copied out before the values the command made are released. The "error: "
  // prefix appears only when the command was caught failing, so an expected text without it also
  // shows that the command succeeded.
  static std::string run(Console &console, const std::string &line) {
    int caught = brix_test::dispatch_with_input(line.c_str(), "");
    std::string out = console.out();
    std::string err = console.err();
    value_chain_free_all();
    return caught != 0 ? "error: " + err : out + err;
  }
};

TEST_F(Java, ExpressionsTheirValuesAndTypes) {
  Console console;
  EXPECT_EQ(run(console, "show language"), "The current source language is \"java\".\n");
  // Some rows pin precedence: 6 & 3 ^ 1 is (6 & 3) ^ 1 = 2 ^ 1 = 3, where the other grouping would
  // give 2. Others pin width: (byte) 300 keeps the low eight bits, 300 - 256 = 44, and 2147483648
  // becomes the lowest int while 2147483649 needs a wider type. Comparisons joined by && yield an
  // int, printed as 0, unlike the boolean literals.
  struct Case {
    const char *expression, *value, *type;
  };
  // Binary arithmetic outside the C family gives long, as the evaluator
  // promotes for every language but C's.
  const Case cases[] = {
      {"1 + 2 * 3", "7", "long"},
      {"(1 + 2) * 3", "9", "long"},
      {"7 / 2", "3", "int"},
      {"-7 % 3", "-1", "int"},
      {"1 << 4 | 1", "17", "long"},
      {"-16 >> 2", "-4", "long"},
      {"~0", "-1", "int"},
      {"6 & 3 ^ 1", "3", "long"},
      {"0x10 + 010", "24", "long"},
      {"2147483648", "-2147483648", "int"},
      {"2147483649", "2147483649", "uint64_t"},
      {"2147483649L", "2147483649", "long"},
      {"1.5", "1.5", "double"},
      {"'a'", "'a'", "char"},
      {"'\\t'", "'\\t'", "char"},
      {"'\\''", "'\\''", "char"},
      {"(char) 65", "'A'", "char"},
      {"(char) 0x263a", "'\\u263a'", "char"},
      {"(byte) 300", "44", "byte"},
      {"(short) -1", "-1", "short"},
      {"(long) 5", "5", "long"},
      {"(double) 1", "1", "double"},
      {"true", "true", "boolean"},
      {"false", "false", "boolean"},
      {"1 < 2 ? 10 : 20", "10", "int"},
      {"3 == 3 && 2 != 2", "0", "int"},
      {"{1, 2, 3}", "{1, 2, 3}", "int[3]"},
      {"$nonexistent", "void", "void"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(run(console, std::string("output ") + c.expression), c.value) << c.expression;
    EXPECT_EQ(run(console, std::string("whatis ") + c.expression), std::string("type = ") + c.type + "\n")
        << c.expression;
  }
  // The next checks share $j and depend on their order: 4, then 6 after the addition, then 7 after
  // the increment, so the last expression is 10 - (7 - 1) * 2 = -2.
  EXPECT_EQ(run(console, "set $j = 4"), "");
  EXPECT_EQ(run(console, "output $j += 2"), "6");
  // The postfix form yields the old value, 6; the new one shows only in the next command.
  EXPECT_EQ(run(console, "output $j++"), "6");
  EXPECT_EQ(run(console, "output $j"), "7");
  // The parser reads past "$j" to see whether a cast follows.
  EXPECT_EQ(run(console, "output 10 - ($j - 1) * 2"), "-2");
  EXPECT_EQ(run(console, "output/x 255"), "0xff");
  EXPECT_EQ(run(console, "ptype boolean"), "type = boolean\n");
  // Each empty pair of brackets prints as a dimension of one.
  EXPECT_EQ(run(console, "ptype int[][]"), "type = int[1][1]\n");
}

// A member the reader marked optimized out (or of zero length) is named
// but has no value.
TEST_F(Java, MembersWithoutAValue) {
  // The bytes do hold a 2 for z, so the expected text shows that the mark on the field, and not
  // missing data, suppresses the value. The printer is taken from the current language, which the
  // fixture has set to Java.
  EXPECT_EQ(lang_test::value_text(lang_test::struct_with_ignored_member(), lang_test::ignored_member_bytes),
            "{a: 1, z: <optimized out or zero length>}");
}

TEST_F(Java, Errors) {
  Console console;
  struct Case {
    const char *expression, *message;
    // Only the lone quote uses this. If the lexer took the line's NUL as the character, the
    // leftover quote would close the constant and +66 would complete a valid expression; the
    // expected message requires it to stop at the NUL.
    const char *leftover = "";  // after the line's end, from a longer line
  };
  // The two oversized constants pass 64 bits: the decimal one has 20 digits and exceeds
  // 18446744073709551615, and the hex one has 17 digits, which is 65 bits or more. An operand
  // straight after a parenthesised expression makes the parentheses a cast, so what they hold must
  // name a type.
  const Case cases[] = {
      {"1.5f", "Invalid number \"1.5f\""},
      {"1e", "Invalid number \"1e\""},
      {"99999999999999999999", "Numeric constant too large"},
      {"0x12345678123456781", "Numeric constant too large"},
      {"1 # 2", "Invalid character '#' in expression"},
      {"\"abc", "Unterminated string in expression"},
      {"''", "Empty character constant"},
      {"'abc", "Unmatched single quote"},
      {"'", "Invalid character constant", "'+66"},
      {"\"abc\"", "not implemented - java_value_string"},
      {"1 +", "parse error: near `'"},
      {"(1 + 2) 3", "Invalid cast expression"},
      {"f(1)", "Method invocation not implemented"},
      {"super.g()", "Method invocation not implemented"},
      {"new Foo()", "No class named `Foo'"},
      {"(Foo[]) 1", "No class named `Foo'"},
      {"nosuch", "No symbol table is loaded.  Use the \"file\" command"},
      {"a.b.c", "unknown type `a.b.c'"},
      {"1[0]", "cannot subscript something of type `int'"},
      // Written in order though the parser reads ahead to find a cast.
      {"(1 + $nonexistent) 2", "Invalid cast expression"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(lang_test::run_over_leftover(console, std::string("output ") + c.expression, c.leftover),
              std::string("error: ") + c.message + "\n")
        << c.expression;
}

TEST_F(Java, CharactersAndSignatures) {
  struct Case {
    const char *signature, *name;
  };
  // Each leading [ adds one pair of brackets after the element's name, and the slashes of a class
  // name become dots.
  const Case cases[] = {
      {"I", "int"}, {"[[I", "int[][]"}, {"[Ljava/lang/String;", "java.lang.String[]"},
      {"[J", "long[]"}, {"Z", "boolean"},
  };
  for (const Case &c : cases) {
    // The caller owns the returned string. EXPECT, unlike ASSERT, carries on after a mismatch, so
    // the string is still released.
    char *name = java_signature_to_type_name(c.signature);
    EXPECT_STREQ(name, c.name);
    checked_free(name);
  }
  // The name comes with an explicit length, and a match returns the shared type object itself,
  // which is why pointers are compared.
  EXPECT_EQ(java_primitive_by_name("boolean", 7), java_boolean_type);
  EXPECT_EQ(java_primitive_by_name("bool", 4), nullptr);
  EXPECT_EQ(java_primitive_by_signature('C'), java_char_type);
  EXPECT_EQ(java_char_type->length, 2u);
}

// A program whose data holds the records of a small Java runtime: class
// objects for java.lang.Object, int, Point, String and two array classes,
// a Point, an int[], an Object[] and a String.  Its record types are C
// structures; the two named with dots get their names in the debugging
// information (the same length, so no offset moves).
const char *const runtime_c = R"(struct utf8 { unsigned short hash; unsigned short length; char data[20]; };
struct Class;
struct VT { struct Class *class; };
struct JavaLangObject__ { struct VT *vtable; };
struct Field {
  struct utf8 *name;
  struct Class *type;
  unsigned short accflags;
  unsigned short bsize;
  union { int boffset; char *addr; } info;
};
struct Method { struct utf8 *name; void *signature; };
struct Class {
  struct VT *vtable;
  struct utf8 *name;
  struct Class *superclass;
  int field_count;
  int size_in_bytes;
  struct Field *fields;
  int method_count;
  struct Method *methods;
};
struct JavaLangString__ { struct VT *vtable; unsigned short *data; int boffset; int count; };

struct utf8 n_object = {0, 16, "java/lang/Object"}, n_string = {0, 16, "java/lang/String"},
            n_int = {0, 3, "int"}, n_point = {0, 5, "Point"}, n_x = {0, 1, "x"}, n_y = {0, 1, "y"},
            n_init = {0, 6, "<init>"}, n_getx = {0, 4, "getX"}, n_intarr = {0, 2, "[I"},
            n_objarr = {0, 19, "[Ljava/lang/Object;"};
struct Class object_class = {0, &n_object, 0, 0, 4, 0, 0, 0};
struct Class int_class = {(struct VT *)0x7fffffff, &n_int, 0, 0, 4, 0, 'I', 0};
struct Field point_fields[2] = {{&n_x, &int_class, 0, 4, {4}}, {&n_y, &int_class, 2, 4, {8}}};
struct Method point_methods[3] = {{&n_init, 0}, {&n_getx, 0}, {&n_init, 0}};
struct Class point_class = {0, &n_point, &object_class, 2, 12, point_fields, 3, point_methods};
struct Class intarr_class = {0, &n_intarr, &object_class, 0, 0, 0, 0, (struct Method *)&int_class};
struct Class objarr_class = {0, &n_objarr, &object_class, 0, 0, 0, 0, (struct Method *)&object_class};
struct Class string_class = {0, &n_string, &object_class, 0, 16, 0, 0, 0};
struct VT point_vt = {&point_class}, intarr_vt = {&intarr_class}, objarr_vt = {&objarr_class},
          string_vt = {&string_class};
struct { struct VT *vtable; int x; int y; } point_obj = {&point_vt, 3, 4};
struct { struct VT *vtable; int length; int e[5]; } intarr_obj = {&intarr_vt, 5, {1, 1, 1, 2, 3}};
struct { struct VT *vtable; int length; void *e[3]; } objarr_obj = {&objarr_vt, 3, {0, 0, &point_obj}};
unsigned short chars[] = {'h', 'i', '!'};
struct JavaLangString__ string_obj = {&string_vt, chars, 2, 2};
struct JavaLangObject__ *p = (struct JavaLangObject__ *)&point_obj;
struct JavaLangObject__ *arr = (struct JavaLangObject__ *)&intarr_obj;
struct JavaLangObject__ *objs = (struct JavaLangObject__ *)&objarr_obj;
struct JavaLangObject__ *s = (struct JavaLangObject__ *)&string_obj;
struct JavaLangObject__ *nothing;
void _start(void) { for (;;) {} }
)";

// Each test gets a fresh fixture, and so its own scratch directory and build. A failed ASSERT in
// SetUp keeps the test body from running on a missing program.
class JavaRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    brix_test::initialise_debugger_once();
    std::string c = dir_.write("rt.c", runtime_c);
    // Stops at assembly, because the type names are patched as text before assembling. The program
    // supplies its own _start and uses no C library.
    auto compile = tesk_testing::run(
        "/usr/bin/env", {"clang", "--target=m68k-linux", "-O0", "-ffreestanding", "-fno-builtin",
                         "-fno-pic", "-fno-asynchronous-unwind-tables", "-g", "-gdwarf-2", "-S",
                         "-o", dir_.file("rt.s"), c});
    ASSERT_EQ(compile.status, 0) << compile.err;
    std::string assembly = tesk_testing::read_file(dir_.file("rt.s"));
    // A C identifier cannot contain dots, so the names are replaced in the debugging strings. The
    // quotes are part of the search, which limits it to a complete string.
    for (auto [from, to] : {std::pair{"\"JavaLangObject__\"", "\"java.lang.Object\""},
                            std::pair{"\"JavaLangString__\"", "\"java.lang.String\""}}) {
      std::size_t at = assembly.find(from);
      ASSERT_NE(at, std::string::npos) << from;
      assembly.replace(at, std::strlen(from), to);
    }
    std::string renamed = dir_.write("rt2.s", assembly);
    auto assemble = tesk_testing::run("/usr/bin/env", {"clang", "--target=m68k-linux", "-c", "-o",
                                                       dir_.file("rt.o"), renamed});
    ASSERT_EQ(assemble.status, 0) << assemble.err;
    program_ = dir_.file("rt");
    auto link = tesk_testing::run(TESK_M68K_KELM, {"-o", program_, dir_.file("rt.o")});
    ASSERT_EQ(link.status, 0) << link.err;
  }

  // The program's loadable sections in BOARD's memory.
  void place(tesk_testing::ScriptedBoard &board) {
    // The handle stays open until the end, since the section list and the start address are read
    // through it.
    jorb *handle = jorb_openr(program_.c_str(), nullptr);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(jorb_check_format(handle, jorb_object));
    for (asection *sec = handle->sections; sec != nullptr; sec = sec->next) {
      // Debugging sections are not loaded, and the debugger reads those from the program file
      // instead.
      if ((sec->flags & SEC_LOAD) == 0 || jorb_section_size(sec) == 0)
        continue;
      std::string bytes(jorb_section_size(sec), '\0');
      ASSERT_TRUE(jorb_get_section_contents(handle, sec, bytes.data(), 0, bytes.size()));
      board.write_memory(std::uint32_t(sec->lma), bytes);
    }
    // The program has no stack of its own, so one page is mapped for it, 0x7f000 to 0x7ffff, with
    // the stack pointer 16 bytes below its end.
    board.map_memory(0x7f000, 0x1000);
    board.set_register(tesk_testing::BOARD_SP, 0x7fff0);
    board.set_register(tesk_testing::BOARD_PC, std::uint32_t(jorb_get_start_address(handle)));
    jorb_close(handle);
  }

  tesk_testing::ScratchDir dir_;
  std::string program_;
};

TEST_F(JavaRuntime, ObjectsArraysAndStringsReadFromTheProgram) {
  tesk_testing::ScriptedBoard board;
  place(board);
  // The pointers are declared as java.lang.Object, so the Point, array and String results rely on
  // the class reached through each object's vtable. The string's offset counts bytes: 2 skips the
  // one 16-bit character 'h' and leaves "i!".
  std::string script = dir_.write(
      "script", "target remote " + board.device() +
                    "\nset language java\nprint p\nprint *p\nprint (*p).y\nptype Point\n"
                    "whatis (Point) p\nprint ((Point) p).x\n"
                    "print arr\nprint (*arr)[3]\nprint objs\nprint s\nprint nothing\n"
                    "set print elements 2\nprint arr\nprint (*arr)[5]\n");
  auto r = tesk_testing::run(tesk_testing::bin("m68k-brix"), {"-batch", "-x", script, program_});
  // Addresses depend on how the program was linked, so they are masked before the comparison.
  std::string out = std::regex_replace(r.out, std::regex("@[0-9a-f]+"), "@…");
  // Starts at the first numbered value, dropping what the session prints on connecting. In the
  // class text, the constructors stand together although getX lies between them in the method
  // table. With the element limit at 2, the run of three equal values counts as one element, so 3:
  // 2 still prints before the dots.
  EXPECT_EQ(out.substr(out.find("$1")),
            "$1 = Point@…\n"
            "$2 = {x: 3, y: 4}\n"
            "$3 = 4\n"
            "type = class Point extends java.lang.Object {\n"
            "    public int x;\n"
            "    private int y;\n"
            "\n"
            "    public Point();\n"
            "    public Point();\n"
            "    public void getX();\n"
            "}\n"
            // A class name in parentheses casts to a reference of that class.
            "type = Point\n"
            "$4 = 3\n"
            "$5 = int[]{length: 5, 0..2: 1, 3: 2, 4: 3}\n"
            "$6 = 2\n"
            "$7 = java.lang.Object[]{length: 3, 0..1: null, 2: @…}\n"
            // The string printer puts a blank before the text when addresses are printed.
            "$8 = java.lang.String \"i!\"\n"
            "$9 = null\n"
            "$10 = int[]{length: 5, 0..2: 1, 3: 2...}\n");
  // Five elements allow indexes 0 to 4. The message goes to the error stream, so it is not part of
  // the text compared above.
  EXPECT_NE(r.err.find("array index (5) out of bounds (length: 5)\n"), std::string::npos) << r.err;
}

}  // namespace
