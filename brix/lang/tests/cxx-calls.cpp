// C++ method calls made by the debugger in a program on the real board:
// virtual methods through base pointers and references (also where the
// base part does not start the object), methods a derived class inherits,
// references passed as arguments, classes clang passes as the address of
// a copy, and methods named with their class.
#include <gtest/gtest.h>

#include <string>

#include "brix/lang/lang.h"
#include "brix/lang/tests/language-test.h"
#include "testing/run.h"

namespace {

using tesk_testing::RunResult;

const std::string program_source = std::string(lang_test::board_exit_source) + R"(struct Shape {
  int id;
  Shape(int v) : id(v) {}
  virtual int area() const { return 0; }
  virtual int scaled(int k) const { return k + area(); }
};
struct Square : Shape {
  int side;
  Square(int v) : Shape(v), side(v) {}
  int area() const override { return side + side + 100; }
};
struct Base {
  int b;
  Base(int v) : b(v) {}
  virtual int get(int k) const { return b + k; }
};
struct Derived : Base {
  int d;
  Derived(int v) : Base(v), d(v + 2) {}
};
struct Tile : Base, Square {
  Tile() : Base(40), Square(20) {}
};
int total(const Shape &s) { return s.area(); }
extern "C" void _start(void) {
  Square square(3);
  Shape *s = &square;
  Shape &r = square;
  Derived d(10);
  Tile tile;
  Shape *t = &tile;
  int n = total(*s) + r.scaled(2) + d.get(1) + t->area();
  sys3(1, n, 0, 0);
  for (;;) {}
}
)";

// The line of the program that holds TEXT.
std::string line_of(const char *text) { return lang_test::line_holding(program_source, text); }

TEST(CplusCalls, VirtualMethodsThroughBasePointersAndReferences) {
  lang_test::BoardProgram program(TESK_M68K_KELM, "shapes.cc", program_source,
                                  {"-g", "-gdwarf-2", "-fno-exceptions", "-fno-rtti"});
  ASSERT_TRUE(program.linked());
  std::string sum = line_of("int n = total");
  RunResult r = program.session("break " + sum +
                                "\ncontinue\nnext\nprint s->area()\nprint r.area()\nprint s->scaled(2)\n"
                                "print square.area()\nprint t->area()\nprint tile.area()\nprint d.get(1)\n"
                                "print total(*s)\nprint total(r)\nprint total(tile)\nprint n\n"
                                "break Square::area\nprint s->area()\n");
  std::string area = line_of("int area() const override");
  std::string after = line_of("sys3(1, n");
  EXPECT_EQ(r.err, program.dir() + "/script" +
                       ":17: Error in sourced command file:\n"
                       "The program being debugged stopped while in a function called from BRIX.\n"
                       "When the function (Square::area() const) is done executing, BRIX will silently\n"
                       "stop (instead of continuing to evaluate the expression containing\n"
                       "the function call).\n");
  // The sources are compiled by their full names.
  std::string out = r.out;
  for (std::size_t at; (at = out.find(program.dir() + "/")) != std::string::npos;)
    out.erase(at, program.dir().size() + 1);
  EXPECT_EQ(lang_test::masked(out),
            "[New Thread N]\n"
            "_start () at shapes.cc:" + line_of("extern \"C\" void _start") + "\n" +
            line_of("extern \"C\" void _start") + "\textern \"C\" void _start(void) {\n"
            "Current language:  auto; currently c++\n"
            "Breakpoint 1 at 0x…: file shapes.cc, line " + sum + ".\n"
            "\nBreakpoint 1, _start () at shapes.cc:" + sum + "\n" + sum +
            "\t  int n = total(*s) + r.scaled(2) + d.get(1) + t->area();\n" +
            after + "\t  sys3(1, n, 0, 0);\n"
            // side + side + 100, through the Shape part's virtual table.
            "$1 = 106\n$2 = 106\n$3 = 108\n$4 = 106\n"
            // The Square part of a Tile follows its Base part.
            "$5 = 140\n$6 = 140\n"
            // get is Base's.
            "$7 = 11\n"
            "$8 = 106\n$9 = 106\n$10 = 140\n"
            // What the program computed itself.
            "$11 = 365\n"
            "Breakpoint 2 at 0x…: file shapes.cc, line " + area + ".\n"
            "\nBreakpoint 2, Square::area() const (this=0x…) at shapes.cc:" + area + "\n" + area +
            "\t  int area() const override { return side + side + 100; }\n");
}

// Classes clang passes as the address of a copy (one with virtual
// functions, one with a user copy constructor), beside ones it passes in
// the argument area; and qualified method names.
const std::string animals_source = std::string(lang_test::board_exit_source) + R"(struct Animal {
  int id;
  Animal(int v) : id(v) {}
  virtual int legs() const { return 4; }
  int kind() const { return id + 1000; }
};
struct Named {
  int renames;
  Named() : renames(7) {}
  virtual int tag() const { return renames; }
};
struct Parrot : Animal, Named {
  int feathers;
  Parrot(int v) : Animal(v), feathers(v + 40) {}
  int legs() const override { return 2; }
  int tag() const override { return feathers + 500; }
};
struct Tracked {
  int grams;
  Tracked(int g) : grams(g) {}
  Tracked(const Tracked &o) : grams(o.grams + 1) {}
};
struct Plain { int a, b; };
int weigh(Tracked t) { return t.grams; }
int legs_of(Parrot p) { return p.feathers + p.Animal::legs() + p.renames; }
Tracked heavier(Tracked t, int more) { return Tracked(t.grams + more); }
int sum(Plain p, Tracked t, Plain q) { return p.a + p.b + t.grams + q.a; }
Plain swap(Plain p) { Plain q = {p.b, p.a}; return q; }
extern "C" void _start(void) {
  Parrot polly(3);
  Animal rex(9);
  Animal *list[2] = {&rex, &polly};
  Tracked t(100);
  Plain pl = {3, 9};
  int n = weigh(t) + legs_of(polly) + heavier(t, 5).grams + sum(pl, t, pl) + swap(pl).a +
          polly.Animal::legs() + list[1]->legs() + polly.kind() + polly.Named::tag();
  sys3(1, n, 0, 0);
  for (;;) {}
}
)";

// What SCRIPT prints from the stop before the program's exit onward.
std::string animals_session(const std::string &script, std::string *err) {
  lang_test::BoardProgram program(TESK_M68K_KELM, "animals.cc", animals_source,
                                  {"-g", "-gdwarf-2", "-fno-exceptions", "-fno-rtti"});
  if (!program.linked())
    return "";
  RunResult r = program.session(
      "break " + lang_test::line_holding(animals_source, "sys3(1, n") + "\ncontinue\n" + script);
  *err = r.err;
  std::size_t at = r.out.find("$1 = ");
  return at == std::string::npos ? r.out : r.out.substr(at);
}

TEST(CplusCalls, ClassesPassedByReferenceGoAsTheAddressOfACopy) {
  std::string err;
  std::string out = animals_session(
      "print weigh(t)\nprint legs_of(polly)\nprint heavier(t, 5)\nprint heavier(t, 5).grams\n"
      "print sum(pl, t, pl)\nprint swap(pl)\nprint t\nprint polly.feathers\nprint n\ncontinue\n",
      &err);
  EXPECT_EQ(err, "");
  // The debugger copies the objects byte for byte, without their copy
  // constructors, which the program's own calls run (n).
  EXPECT_EQ(out, "$1 = 100\n$2 = 54\n$3 = {grams = 105}\n$4 = 105\n$5 = 115\n"
                 "$6 = {a = 9, b = 3}\n"
                 // The copies leave the objects as they were.
                 "$7 = {grams = 100}\n$8 = 43\n$9 = 1402\n\n"
                 "Program exited with code 0172.\n");
}

TEST(CplusCalls, QualifiedVirtualMethodsCallThroughTheObjectsTable) {
  std::string err;
  std::string out = animals_session(
      "print polly.Animal::legs()\nprint (&polly)->Animal::legs()\nprint list[1]->Animal::legs()\n"
      "print list[0]->Animal::legs()\nprint polly.Named::tag()\nprint polly.Parrot::tag()\n"
      "print polly.Animal::kind()\nprint rex.Animal::legs()\n",
      &err);
  EXPECT_EQ(err, "");
  EXPECT_EQ(out,
            // Parrot's legs, from polly's table, also through a pointer to
            // an Animal; rex is an Animal.
            "$1 = 2\n$2 = 2\n$3 = 2\n$4 = 4\n"
            // tag through the table of polly's Named part, whose entry
            // moves "this" back to the whole Parrot; and as the entry
            // Parrot adds to its own table.
            "$5 = 543\n$6 = 543\n"
            // A method that is not virtual, whose code lies above
            // 0x80000000, and a virtual one of an object of its class.
            "$7 = 1003\n$8 = 4\n");
}

}  // namespace
