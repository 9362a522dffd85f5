// C++ method calls made by the debugger in a program on the real board:
// virtual methods through base pointers and references (also where the
// base part does not start the object), methods a derived class inherits,
// and references passed as arguments.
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

}  // namespace
