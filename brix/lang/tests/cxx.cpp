// C++: the ABI layer's name tests under each ABI, the name support, and
// m68k-brix -batch -x sessions on a C++ program compiled by clang for m68k
// with DWARF 2 and linked by the m68k test linker: the ABI commands,
// classes with base classes, static members, the run-time type through the
// virtual table, and pointers to methods; then one session on qemu-m68k:
// overloads called on the board, demangled frames and symbols, and the
// run-time type of a base pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "brix/arch/tests/board.h"
#include "brix/lang/lang.h"
#include "brix/lang/tests/language-test.h"
#include "brix/symtab/symtab.h"
#include "brix/tests/harness.h"
#include "brix/tests/programs.h"
#include "testing/run.h"

namespace {

using tesk_testing::run;
using tesk_testing::RunResult;
using tesk_testing::same_text;

// Checks C++ support at three levels. The tests on this fixture call the debugger's functions
// inside the test process, so they share its global state: the chosen ABI, which TearDown returns
// to "auto", the current language, which tests that change it set back to C, and the loaded object
// files. The CplusSessions tests run m68k-brix as a separate process over one program, built on
// first use, that is never started; its values are those stored in the executable. The CplusBoard
// test builds its own program and stops it on an emulated board, where the debugger can also call
// functions.
class CplusNames : public ::testing::Test {
 protected:
  void SetUp() override { brix_test::initialise_debugger_once(); }
  void TearDown() override { cp_abi_switch("auto"); }
};

TEST_F(CplusNames, EachAbiClassifiesNamesItsOwnWay) {
  // The numbers are mostly compared as zero or nonzero, since an ABI may return different codes
  // for different kinds of constructor or destructor. The destructor code 2 is checked exactly for
  // zunt-v2 alone.
  struct Case {
    const char *abi, *name;
    int constructor, destructor, vtable, op;
  };
  // Names of one ABI are also tried under another, where they must count as ordinary. "_vtx3Foo"
  // is a near miss: it has the prefix of a virtual table but no marker character after it.
  const Case cases[] = {
      {"zunt-v2", "__ct__3Foo", 1, 0, 0, 0},
      {"zunt-v2", "__3Foo", 1, 0, 0, 0},
      {"zunt-v2", "__Q23Foo3Bar", 1, 0, 0, 0},
      {"zunt-v2", "_$_3Foo", 0, 2, 0, 0},
      {"zunt-v2", "_._3Foo", 0, 2, 0, 0},
      {"zunt-v2", "__dt__3Foo", 0, 2, 0, 0},
      {"zunt-v2", "_vt$3Foo", 0, 0, 1, 0},
      {"zunt-v2", "_VT.3Foo", 0, 0, 1, 0},
      {"zunt-v2", "__vt_3Foo", 0, 0, 1, 0},
      {"zunt-v2", "operator+", 0, 0, 0, 1},
      {"zunt-v2", "_vtx3Foo", 0, 0, 0, 0},
      {"zunt-v3", "_ZN3FooC1Ev", 1, 0, 0, 0},
      {"zunt-v3", "_ZN3FooD1Ev", 0, 2, 0, 0},
      {"zunt-v3", "_ZTV3Foo", 0, 0, 1, 0},
      {"zunt-v3", "__ct__3Foo", 0, 0, 0, 0},
      {"hpaCC", "__ct__3Foo", 0, 0, 0, 0},
      {"hpaCC", "_ZTV3Foo", 0, 0, 0, 0},
      {"hpaCC", "operator+", 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    // The classifying functions take no ABI argument and follow the current choice, so the switch
    // must succeed before the row means anything.
    ASSERT_EQ(cp_abi_switch(c.abi), 1) << c.abi;
    EXPECT_EQ(is_constructor_name(c.name) != 0, c.constructor != 0) << c.abi << " " << c.name;
    if (c.constructor == 0)
      EXPECT_EQ(is_constructor_name(c.name), 0) << c.abi << " " << c.name;
    EXPECT_EQ(is_destructor_name(c.name) != 0, c.destructor != 0) << c.abi << " " << c.name;
    if (std::string(c.abi) == "zunt-v2")
      EXPECT_EQ(is_destructor_name(c.name), c.destructor) << c.name;
    EXPECT_EQ(is_vtable_name(c.name) != 0, c.vtable != 0) << c.abi << " " << c.name;
    EXPECT_EQ(is_operator_name(c.name) != 0, c.op != 0) << c.abi << " " << c.name;
  }
  // An unknown name is reported by 0, where a successful switch returns 1.
  EXPECT_EQ(cp_abi_switch("no-such-abi"), 0);
}

// Covers a const member in a namespace, a plain member and an operator, then two names that yield
// no method: a free function and a string that is not mangled.
TEST_F(CplusNames, MethodNamesAndMarkers) {
  struct Case {
    const char *physname, *method;
  };
  const Case cases[] = {
      {"_ZNK2ns1K3getEi", "get"},
      {"_ZN3Foo3barEv", "bar"},
      {"_ZN3FooplERKS_", "operator+"},
      {"_Z4freei", nullptr},  // not a member
      {"not_mangled", nullptr},
  };
  for (const Case &c : cases) {
    char *method = cp_method_name_of_physname(c.physname);
    // The null case is kept apart because a std::string cannot be built from a null pointer. In
    // the other branch "(none)" turns an unexpected null into an ordinary mismatch instead of a
    // crash.
    if (c.method == nullptr)
      EXPECT_EQ(method, nullptr) << c.physname;
    else
      EXPECT_EQ(method != nullptr ? std::string(method) : "(none)", c.method) << c.physname;
    // The caller owns the returned string; freeing null is harmless, so the rows without a method
    // need no special case.
    std::free(method);
  }
  EXPECT_TRUE(is_cxx_marker_char('$'));
  EXPECT_TRUE(is_cxx_marker_char('.'));
  // The terminator must not count as a marker, or a test of the character after a prefix could
  // succeed at the end of a name.
  EXPECT_FALSE(is_cxx_marker_char('\0'));
  EXPECT_FALSE(is_cxx_marker_char('_'));
}

// The constexpr constructors let obj be initialised at compile time, so its members and its
// virtual table pointer are already in the executable. That matters because _start only loops and
// no session runs the program. Holder has a constructor that must run, so the tests ask for its
// type and not for its value. Expected output repeats the numbers given here, such as 10, 20 and
// 30 in both.
const char *const program_source = R"(struct Point { int x; int y; };
struct Base {
  int b;
  constexpr Base(int v) : b(v) {}
  virtual int get() const { return b; }
};
struct Derived : Base {
  int d;
  constexpr Derived(int v, int w) : Base(v), d(w) {}
  int get() const override { return d; }
};
struct Left { int l; };
struct Right { int r; };
struct Both : Left, Right { int both; };
struct Counter { static int count; int x; };
int Counter::count = 3;
struct Empty { static int only; };
int Empty::only = 1;
// Holder's constructor is the compiler's own.
struct Counted { int c; Counted() : c(1) {} };
struct Holder { Counted counted; int h; };
Holder holder;
Derived obj(1, 2);
Base *bp = &obj;
Both both = {{10}, {20}, 30};
Counter counter = {7};
Empty empty;
Point pt = {5, 6};
Point &ref = pt;
int add(int a, int b) { return a + b; }
char add(char a, char) { return a; }
class Guarded : Left {
  int hidden;
  int secret() const { return hidden; }
 public:
  int shown;
  int peek() const { return secret() + shown; }
 protected:
  int kept;
};
int peek(const Guarded *g) { return g->peek(); }
extern "C" void _start(void) { for (;;) {} }
)";

// Owns the scratch directory with the source, the object, the linked program and the latest
// script. The directory must outlive the sessions, which use it as their working directory.
struct Program {
  tesk_testing::ScratchDir dir;
  std::string path;

  // A constructor cannot use the ASSERT macros, which return from the function, so a failed
  // compile or link is recorded by EXPECT and the sessions that follow fail as well.
  Program() {
    dir.write("cls.cc", program_source);
    std::string object = dir.file("cls.o");
    tesk_testing::RunOptions in_dir;
    in_dir.cwd = dir.path();
    RunResult c = run("/usr/bin/env",
                      {"clang++", "-std=c++17", "--target=m68k-elf", "-gdwarf-2", "-fstandalone-debug",
                       "-O0", "-ffreestanding", "-fno-builtin", "-fno-exceptions", "-fno-rtti",
                       "-fno-asynchronous-unwind-tables", "-c", "cls.cc", "-o", object},
                      in_dir);
    EXPECT_EQ(c.status, 0) << c.err;
    path = dir.file("cls");
    RunResult l = run(TESK_M68K_KELM, {"-o", path, object});
    EXPECT_EQ(l.status, 0) << l.err;
  }

  // Each call overwrites the file "script" and starts a new debugger, so settings made in one
  // session do not reach the next. COLUMNS, LINES and BRIXHISTFILE are unset so that the user's
  // environment cannot alter the output.
  RunResult session(const std::string &script) const {
    tesk_testing::RunOptions opts;
    opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE"};
    opts.cwd = dir.path();
    return run(tesk_testing::bin("m68k-brix"), {"-batch", "-nx", "-x", dir.write("script", script), path},
               opts);
  }
};

// Built at the first call and kept until the process ends, so the tests share a single compile and
// link.
const Program &program() {
  static Program p;
  return p;
}

// Walks from the automatic choice to an explicit one and back, with a show after each change. The
// unknown name comes last, as the script's seventh line, which is the number the expected error
// carries.
TEST(CplusSessions, TheAbiFollowsTheProgramUntilChosen) {
  RunResult r = program().session("show cp-abi\nset cp-abi\nset cp-abi zunt-v2\nshow cp-abi\n"
                                  "set cp-abi auto\nshow cp-abi\nset cp-abi nosuch\n");
  EXPECT_TRUE(same_text(
      // The program's "_Z" names make the new ABI the automatic choice.
      "The currently selected C++ ABI is \"auto\" (currently \"zunt-v3\").\n"
      "The available C++ ABIs are:\n"
      "  zunt-v2     Kwel Version 2 ABI\n"
      "  zunt-v3     Kwel Version 3 ABI\n"
      "  hpaCC       HP aCC ABI\n"
      "  auto        Automatically selected; currently \"zunt-v3\"\n"
      "The currently selected C++ ABI is \"zunt-v2\" (Zunt Kwel Version 2 ABI).\n"
      "The currently selected C++ ABI is \"auto\" (currently \"zunt-v3\").\n",
      r.out));
  EXPECT_EQ(r.err, program().dir.file("script") +
                       ":7: Error in sourced command file:\nCould not find \"nosuch\" in ABI list\n");
}

TEST(CplusSessions, TheMaintenancePrefixAndItsAlias) {
  RunResult r = program().session("maintenance cplus first_component ns::Outer<int>::method\n"
                                  "maintenance cp first_component A<B::C>::d\n"
                                  "maintenance cplus\n");
  // The 11 characters are "ns" and "A<B::C>" with their newlines, 3 + 8. The second answer shows
  // that a "::" inside template arguments does not end the first component. The help that follows
  // is searched only for two phrases, so other text in it may change.
  EXPECT_EQ(r.out.substr(0, 11), "ns\nA<B::C>\n") << r.out;
  EXPECT_NE(r.out.find("\"maintenance cplus\" must be followed by the name of a command.\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("maintenance cplus first_component"), std::string::npos) << r.out;
}

TEST(CplusSessions, ObjectsBasesStaticsAndRunTimeTypes) {
  // The script's order fixes the value numbers. Static members are switched off for $6 and $7 and
  // then on again; print object is on from $11 to $13 and for the ptype, and off for $14. So the
  // same pointer bp prints as Derived * in $12 and as Base * in $14. The braces around symbol
  // names in the expected text stand for addresses taken from the linked program, which keeps the
  // test independent of where the linker places things.
  RunResult r = program().session(
      "print both\nprint both.r + both.l\nprint counter\nprint Counter::count\nprint empty\n"
      "set print static-members off\nprint counter\nprint empty\nset print static-members on\n"
      "print ref\nprint obj.b\nprint *bp\nset print object on\nprint *bp\nprint bp\n"
      "print bp->b\nptype bp\nset print object off\nprint bp\nprint obj.get\nprint add\n");
  EXPECT_EQ(r.err, "");
  // The virtual pointer points past the table's offset to the top and its
  // type information.
  EXPECT_TRUE(same_text(
      brix_test::with_addresses(
          "$1 = {<Left> = {l = 10}, <Right> = {r = 20}, both = 30}\n"
          "$2 = 30\n"
          "$3 = {static count = 3, x = 7}\n"
          "$4 = 3\n"
          "$5 = {static only = 1}\n"
          "$6 = {x = 7}\n"
          "$7 = {}\n"
          "$8 = (Point &) @{pt}: {x = 5, y = 6}\n"
          "$9 = 1\n"
          "$10 = {_vptr$Base = {_ZTV7Derived+8}, b = 1}\n"
          "$11 = (Derived) {<Base> = {_vptr$Base = {_ZTV7Derived+8}, b = 1}, d = 2}\n"
          "$12 = (Derived *) {obj}\n"
          "$13 = 1\n"
          "type = /* real type = Derived * */\n"
          "class Base {\n"
          "  public:\n"
          "    int b;\n"
          "\n"
          "    Base(int);\n"
          "    virtual int get() const;\n"
          "} *\n"
          "$14 = (Base *) {obj}\n"
          "$15 = &Derived::get() const\n"
          "$16 = {int (int, int)} {_Z3addii} <add(int, int)>\n",
          brix_test::elf_symbol_values(program().path)),
      r.out));
}

// Each level of nested calls of an overloaded function is typed once: the
// arguments looked at again at every level would double the work each time.
TEST(CplusSessions, NestedCallsOfAnOverloadedFunctionAreTypedOnce) {
  // Builds add(add(1, 2), 2) and so on, 30 calls deep. With two looks at the argument per level
  // the innermost one would be typed 2 to the 30th, over a billion, times, so a regression shows
  // as a session that does not finish in reasonable time.
  std::string call = "1";
  for (int i = 0; i < 30; i++)
    call = "add(" + call + ", 2)";
  // In the second command 'a' suits the char overload and the nested call the int one; the int
  // overload must win.
  RunResult r = program().session("set language c++\nwhatis " + call + "\nwhatis add('a', " +
                                  call + ")\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "type = int\ntype = int\n");
}

// Members and bases that give no accessibility have the defaults of their
// kind of aggregate, as clang means them: public in a struct, private in a
// class.
TEST(CplusSessions, AccessOfMembersAndBasesGivenByDefault) {
  // Derived names no access for its base or members and shows public for both. In Guarded, hidden
  // and the base Left come out private. Data members are listed before methods, so the access
  // labels start again at private for secret.
  RunResult r = program().session("ptype Derived\nptype Guarded\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(same_text("type = class Derived : public Base {\n"
                        "  public:\n"
                        "    int d;\n"
                        "\n"
                        "    Derived(int, int);\n"
                        "    virtual int get() const;\n"
                        "}\n"
                        "type = class Guarded : private Left {\n"
                        "  private:\n"
                        "    int hidden;\n"
                        "  public:\n"
                        "    int shown;\n"
                        "  protected:\n"
                        "    int kept;\n"
                        "\n"
                        "  private:\n"
                        "    int secret() const;\n"
                        "  public:\n"
                        "    int peek() const;\n"
                        "}\n",
                        r.out));
}

// Methods the compiler made (here Holder's constructor) are not part of
// the declaration ptype shows; declared ones are.
TEST(CplusSessions, PtypeLeavesOutCompilerMadeMethods) {
  // The last command names the variable holder instead of its class and must print the same
  // declaration.
  RunResult r = program().session("ptype Holder\nptype Counted\nptype holder\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(same_text("type = class Holder {\n"
                        "  public:\n"
                        "    Counted counted;\n"
                        "    int h;\n"
                        "}\n"
                        "type = class Counted {\n"
                        "  public:\n"
                        "    int c;\n"
                        "\n"
                        "    Counted();\n"
                        "}\n"
                        "type = class Holder {\n"
                        "  public:\n"
                        "    Counted counted;\n"
                        "    int h;\n"
                        "}\n",
                        r.out));
}

// A class template prints its parameters, its body and the classes made
// from it.
TEST_F(CplusNames, TemplatesPrintTheirArgumentsAndInstantiations) {
  // The type is assembled by hand, without a symbol reader. The C++ part has to be allocated
  // before type_cxx gives a record to fill in.
  type_node *t = lang_test::test_struct("Pair", 0, {{"first", lang_test::test_int(), 0}}, TYPE_CODE_TEMPLATE);
  type_alloc_cxx_part(t);
  cxx_stuff *cp = type_cxx(t);
  ASSERT_NE(cp, nullptr);
  cp->declared_class = 3;
  // The type keeps pointers to these arrays, and static storage keeps them valid after the test
  // returns. A parameter whose second member is null prints as "class T".
  static template_arg args[2] = {{"T", nullptr}, {"U", nullptr}};
  cp->template_args = args;
  cp->ntemplate_args = 2;
  static type_node *instances[2] = {lang_test::test_struct("Pair<int, char>", 0, {}),
                                     lang_test::test_struct("Pair<char, char>", 0, {})};
  cp->instantiations = instances;
  cp->ninstantiations = 2;
  // The language is global to the process, so it is set back to C right after printing, before the
  // check.
  language_select(language_cxx);
  std::string text = lang_test::printed_by([&](ui_file_object *stream) { c_type_print(t, "", stream, 1, 0); });
  language_select(language_c);
  EXPECT_EQ(text,
            "template <class T, class U> class Pair {\n"
            "  public:\n"
            "    int first;\n"
            "}\n"
            "template instantiations:\n"
            "  Pair<int, char>\n"
            "  Pair<char, char>");
}

// A member the reader marked optimized out (or of zero length) is named
// but has no value.
TEST_F(CplusNames, MembersWithoutAValue) {
  // The text must be the same in both languages, so the loop runs one object through each.
  for (int language : {language_c, language_cxx}) {
    language_select(language);
    EXPECT_EQ(lang_test::value_text(lang_test::struct_with_ignored_member(), lang_test::ignored_member_bytes),
              "{a = 1, z = <optimized out or zero length>}");
  }
  language_select(language_c);
}

// A class with an aCC virtual table finds its virtual bases through the
// offsets the table holds below its start.
TEST_F(CplusNames, AccVirtualBasesComeFromTheTable) {
  type_node *int_type = lang_test::test_int();
  type_node *base = lang_test::test_struct("Base", 4, {{"b", int_type, 0}});
  // Base and the table pointer are both declared at bit 0. For a virtual base that position is not
  // the real one, which is what the lookup through the table has to supply.
  type_node *derived = lang_test::test_struct(
      "Derived", 12, {{"Base", base, 0}, {"__vfp", type_pointer_to(int_type), 0}, {"d", int_type, 32}});
  type_alloc_cxx_part(derived);
  cxx_stuff *cp = type_cxx(derived);
  cp->n_baseclasses = 1;
  // The set bit marks field 0, the base, as virtual; the zero byte shared by the other two masks
  // makes it neither private nor protected.
  static unsigned char virtual_bits[1] = {1}, none[1] = {0};
  cp->virtual_field_bits = virtual_bits;
  cp->private_field_bits = cp->protected_field_bits = none;
  static cp_runtime_layout layout = {};
  cp->runtime_layout = &layout;
  // The table at 0x3000; the base's offset, 8, in the word below it.
  brix_test::Board board;
  // The word has to be in the board's memory before the object is printed, because the base's
  // position is read from there.
  board.poke32(0x2FFC, 8);
  board.attach();
  language_select(language_cxx);
  // Three big-endian words: the table pointer 0x3000, d = 5 at byte 4, and 7 at byte 8. The offset
  // of 8 found in the table leads to the last word, so b = 7. Reading b at the declared position 0
  // would give 0x3000 instead.
  const char object[12] = {0, 0, 0x30, 0, 0, 0, 0, 5, 0, 0, 0, 7};
  EXPECT_EQ(lang_test::value_text(derived, object),
            "{<Base> = {b = 7}, d = 5, Virtual table at 0x3000}");
  // The same object with a null table pointer, as before its constructor has run: there is no
  // offset to find, and printing must end in an error.
  const char unbuilt[12] = {0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 7};
  brix_test::Console console;
  ui_file_object *stream = open_memory_stream();
  // The printer is called directly under run_caught, which returns nonzero when an error ends the
  // call. The stream is created outside so that it can still be deleted after the error has left
  // the printer.
  EXPECT_NE(brix_test::run_caught([&] {
              current_language->val_print(derived, unbuilt, 0, 0, stream, 0, 0, 0, 0);
            }),
            0);
  stream_delete(stream);
  EXPECT_NE(console.err().find("Virtual base class offset not found from vtable while printing"),
            std::string::npos)
      << console.err();
  language_select(language_c);
  board.detach();
}

// Every function of the name, whatever its parameters.// Every function of the name, whatever its parameters.
TEST_F(CplusNames, OverloadCandidatesAreTheFunctionsOfOneName) {
  brix_test::Console console;
  const Program &p = program();
  // Reads the program's symbols into the test process itself, unlike the sessions, which load them
  // in a debugger of their own.
  ASSERT_EQ(brix_test::run_caught([&] { symbol_file_load_main(p.path.c_str(), 0); }), 0);
  language_select(language_cxx);
  symbol *add = symtab_lookup_symbol("add", nullptr, DOMAIN_VAR, nullptr, nullptr);
  // Set back before the assertion below, which leaves the test when it fails and would otherwise
  // leave C++ selected for later tests.
  language_select(language_c);
  ASSERT_NE(add, nullptr);
  // The result is an array ended by a null pointer. The caller frees the array but not the symbols
  // in it.
  symbol **list = cp_overload_candidates(add);
  std::vector<std::string> names;
  for (symbol **s = list; *s != nullptr; s++)
    names.push_back(symbol_display_name(&(*s)->ginfo));
  std::free(list);
  // Sorting makes the check independent of the order in which the candidates are found.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"add(char, char)", "add(int, int)"}));
  // Names were copied into strings above, so the symbols are no longer needed. Each destroy must
  // take the file off objfile_list, or the loop would not end.
  while (objfile_list != nullptr)
    objfile_destroy(objfile_list);
}


// The overloads of f and m return results that tell them apart: f(1) gives 11 and f(2.5) gives
// 800, while m(2) gives 2 + 15 = 17 and m(2.5) gives -1. The program calls neither, so these
// numbers can come only from calls the debugger makes. Klass inherits Shape virtually, so finding
// obj.id takes more than a fixed offset.
const std::string board_source = std::string(lang_test::board_exit_source) + R"(int f(int x) { return x + 10; }
int f(double) { return 800; }
struct Shape {
  int id;
  Shape(int v) : id(v) {}
  virtual int kind() const { return 1; }
};
struct Square : Shape {
  int side;
  Square(int v) : Shape(v), side(v + 1) {}
  int kind() const override { return 2; }
};
namespace ns {
struct Klass : virtual Shape {
  int k;
  Klass(int v) : Shape(v), k(v * 3) {}
  int m(int v);
  int m(double);
  int method(int v);
  int inner(int v);
};
int Klass::m(int v) { return k + v; }
int Klass::m(double) { return -1; }
int Klass::inner(int v) {
  return v + k;
}
int Klass::method(int v) {
  return inner(v) + 1;
}
}  // namespace ns
extern "C" void _start(void) {
  ns::Klass obj(5);
  Square square(7);
  Shape *base = &square;
  int n = obj.method(4);
  sys3(1, n + base->kind(), 0, 0);
  for (;;) {}
}
)";

// The line of the board program that holds TEXT.
std::string board_line(const char *text) { return lang_test::line_holding(board_source, text); }

// The ASSERT macros work here, so a failed build or a board that is not ready ends the test before
// a debugger is started.
TEST(CplusBoard, OverloadsFramesSymbolsAndRunTimeTypes) {
  tesk_testing::ScratchDir dir;
  dir.write("board.cc", board_source);
  tesk_testing::RunOptions in_dir;
  in_dir.cwd = dir.path();
  RunResult c = run("/usr/bin/env",
                    {"clang++", "-std=c++17", "--target=m68k-elf", "-gdwarf-2", "-O0", "-ffreestanding",
                     "-fno-builtin", "-fno-pic", "-fno-exceptions", "-fno-rtti",
                     "-fno-asynchronous-unwind-tables", "-c", "board.cc", "-o", "board.o"},
                    in_dir);
  ASSERT_EQ(c.status, 0) << c.err;
  RunResult l = run(TESK_M68K_KELM, {"-o", dir.file("board"), dir.file("board.o")});
  ASSERT_EQ(l.status, 0) << l.err;
  tesk_testing::QemuBoard board(dir.file("board"), dir.path());
  ASSERT_TRUE(board.ready());
  tesk_testing::RunOptions opts;
  opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE"};
  opts.cwd = dir.path();
  // The stop in inner comes first because calls need a live program. obj and base are locals of
  // _start, two frames up from inner through method, so "up 2" must precede the commands that use
  // them. base is printed with print object off and then on, which shows a Shape first and the
  // whole Square second.
  std::string script = dir.write(
      "script", "target remote " + board.device() +
                    "\nbreak ns::Klass::inner\ncontinue\nbt\nprint f(1)\nprint f(2.5)\n"
                    "info symbol 'ns::Klass::method(int)'\nup 2\nprint obj.m(2)\nprint obj.m(2.5)\n"
                    "print obj.id\nprint *base\nset print object on\nprint *base\nprint obj.k\n");
  RunResult r = run(tesk_testing::bin("m68k-brix"), {"-batch", "-nx", "-x", script, dir.file("board")}, opts);
  // Line numbers are looked up by their text, so the program can be edited without renumbering the
  // expected output.
  std::string start = board_line("extern \"C\" void _start"), inner = board_line("return v + k"),
              call_inner = board_line("return inner(v)"), call = board_line("obj.method(4)");
  EXPECT_EQ(r.err, "");
  // Masking replaces addresses and the thread's identity, which may differ between runs. Values
  // that follow from the source stay exact: side is 7 + 1 = 8.
  EXPECT_EQ(lang_test::masked(r.out),
            "[New Thread N]\n"
            "_start () at board.cc:" + start + "\n" + start + "\textern \"C\" void _start(void) {\n"
            "Current language:  auto; currently c++\n"
            "Breakpoint 1 at 0x…: file board.cc, line " + inner + ".\n"
            "\nBreakpoint 1, ns::Klass::inner(int) (this=0x…, v=4) at board.cc:" + inner + "\n" +
            inner + "\t  return v + k;\n"
            "#0  ns::Klass::inner(int) (this=0x…, v=4) at board.cc:" + inner + "\n"
            "#1  0x… in ns::Klass::method(int) (this=0x…, v=4) at board.cc:" + call_inner + "\n"
            "#2  0x… in _start () at board.cc:" + call + "\n"
            "$1 = 11\n$2 = 800\n"
            "ns::Klass::method(int) in section .text\n"
            "#2  0x… in _start () at board.cc:" + call + "\n" + call + "\t  int n = obj.method(4);\n"
            // k is 15; the id sits in the virtual base.
            "$3 = 17\n$4 = -1\n$5 = 5\n"
            "$6 = {_vptr$Shape = 0x…, id = 7}\n"
            "$7 = (Square) {<Shape> = {_vptr$Shape = 0x…, id = 7}, side = 8}\n"
            "$8 = 15\n");
}

}  // namespace
