// Stepping through the rows of line 0 clang writes for code that belongs
// to no one line (an arm of a conditional at -O0, much of the code at
// -O2), on the real board (qemu-m68k).  next and until from such a row go
// on to the next line, as through the line's own code; a function whose
// only row is of line 0 has no lines, and both run out of it to the
// caller.  No stop reports a signal the program never got.  A C++ thunk,
// all of line 0, has no line, and step goes through it to its method.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "brix/tests/programs.h"
#include "brix/tests/project-build.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

// Lines 9 and 10 each hold an arm of line 0; twice is all of line 0.
const std::string pick_c = std::string(tesk_testing::m68k_sys3_source) + R"(int table[4] = {1, 2, 3, 4};
int pick(int *p, int n) {
  int *q = (p == 0) ? 0 : p + n;
  int r = q ? *q : -1;
  return r + 1;
}
#line 0
int twice(int x) { return x + x; }
#line 16
void _start(void) {
  int v = pick(0, 2);
  v += twice(pick(table, 2));
  sys3(1, v, 0, 0);
}
)";

// The -O2 function in the archive keeps its own code: no call inlines it.
const std::string weigh_c = R"(struct item { int key; int weight; };
int weigh(struct item *p, int n, int want) {
  int *q = (p == 0) ? 0 : &p[n].weight;
  int r = q ? *q : -1;
  if (p != 0 && p[n].key == want)
    r += 100;
  else
    r -= 1;
  return r * 2;
}
)";

const std::string main_c = std::string(tesk_testing::m68k_sys3_source) + R"(struct item { int key; int weight; };
int weigh(struct item *p, int n, int want);
struct item items[3] = {{1, 5}, {2, 7}, {3, 9}};
void _start(void) {
  int v = weigh(items, 1, 2);
  sys3(1, v - 200, 0, 0);
}
)";

// clang gives a thunk that adjusts the object for a method overriding a
// second base's function one row, of line 0; the header's inline function,
// placed after the thunks (through Named::tag), is the first code of
// another file after them.
const std::string header_h = R"(inline int twice_of(int x) {
  return x + x;
}
)";

const std::string thunk_cc = std::string(tesk_testing::m68k_sys3_source) + R"(#include "po.h"
struct Animal {
  int legs_count;
  Animal() : legs_count(2) {}
  virtual int legs() const { return legs_count; }
};
struct Named {
  int renames;
  Named() : renames(7) {}
  virtual int rename(int k) { return renames + k; }
  virtual int tag() const { return twice_of(renames); }
};
struct Parrot : Animal, Named {
  int words;
  Parrot() : words(40) {}
  int legs() const override { return legs_count + words; }
  int rename(int k) override { return words + k; }
  int tag() const override { return words * 2 + renames; }
};
int ask(Named &n) { return n.rename(5); }
extern "C" void _start(void) {
  Parrot polly;
  Animal &ar = polly;
  const Named *cnp = &polly;
  int v = ask(polly) + ar.legs() + cnp->tag();
  sys3(1, v, 0, 0);
  for (;;) {}
}
)";

// The addresses of the rows of line 0 (not the ends of sequences) in
// the line table of FILE in PROGRAM, in order.
std::vector<unsigned long> line_zero_rows(const std::string &program, const std::string &file) {
  std::vector<unsigned long> rows;
  for (const brix_test::LineRow &row : brix_test::line_table_rows(program, file))
    if (row.line == 0 && !row.end_sequence)
      rows.push_back(row.address);
  return rows;
}

std::string hex(unsigned long address) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lx", address);
  return text;
}

// The session's answers after the marker "==", prompts left out, hex
// numbers masked.
std::string answers(const std::string &out) {
  std::string text = std::regex_replace(out, std::regex(R"(\(brix\) )"), "");
  std::size_t marker = text.find("==\n");
  EXPECT_NE(marker, std::string::npos) << text;
  return brix_test::masked_board_text(marker == std::string::npos ? text : text.substr(marker + 3));
}

// From each arm of line 0 in pick, next and until stop at the start of the
// line after, and from twice they run back to the caller; each command is
// tried from each place.
TEST(LineZeroSteps, NextAndUntilGoOnToTheNextLine) {
  tesk_testing::ScratchDir dir;
  std::string message;
  std::string program =
      brix_test::build_project(dir, "proj", {{"pick.c", pick_c}}, "-O0", &message);
  ASSERT_FALSE(program.empty()) << message;
  std::vector<unsigned long> zero = line_zero_rows(program, "pick.c");
  // The arms of lines 9 and 10; twice's row starts the function.
  ASSERT_EQ(zero.size(), 3u);
  const std::string file = dir.file("proj/src/pick.c");
  const std::string out_of_twice =
      "Single stepping until exit from function twice, \nwhich has no line number information.\n"
      "_start () at " + file + ":19\n19\t  sys3(1, v, 0, 0);\n";
  for (const char *first : {"next", "until"}) {
    SCOPED_TRACE(first);
    const std::string second = std::string(first) == "next" ? "until" : "next";
    int exit_status = -1;
    auto r = brix_test::board_session_from_stdin(
        program, dir.path(),
        "break *" + hex(zero[0]) + "\nbreak *" + hex(zero[1]) + "\nbreak twice\necho ==\\n\n"
        "continue\n" + first + "\ncontinue\n" + second + "\ncontinue\n" + first +
            "\ncontinue\n",
        &exit_status);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(answers(r.out),
              "Continuing.\n\nBreakpoint 1, 0x… in pick (p=0x…, n=2) at " + file + ":9\n"
              "9\t  int *q = (p == 0) ? 0 : p + n;\n"
              "10\t  int r = q ? *q : -1;\n"
              "Continuing.\n\nBreakpoint 2, 0x… in pick (p=0x…, n=2) at " + file + ":10\n"
              "10\t  int r = q ? *q : -1;\n"
              "11\t  return r + 1;\n"
              "Continuing.\n\nBreakpoint 3, 0x… in twice (x=4)\n" + out_of_twice +
              "Continuing.\n\nProgram exited with code 010.\n");
    EXPECT_EQ(exit_status, 8);
  }
}

// next through an -O2 function whose rows of line 0 fall between its
// lines stops only on lines of the function, up to its last, and then
// returns to the caller.
TEST(LineZeroSteps, NextThroughAnOptimizedFunction) {
  tesk_testing::ScratchDir dir;
  std::string message;
  std::string program = brix_test::build_project(
      dir, "proj", {{"main.c", main_c}, {"weigh.c", weigh_c, true}}, "-O2", &message);
  ASSERT_FALSE(program.empty()) << message;
  ASSERT_GE(line_zero_rows(program, "weigh.c").size(), 2u);
  int exit_status = -1;
  std::string script = "break weigh\necho ==\\n\ncontinue\n";
  for (int i = 0; i < 7; i++)
    script += "next\n";
  auto r = brix_test::board_session_from_stdin(program, dir.path(), script + "continue\n",
                                               &exit_status);
  EXPECT_EQ(r.err, "");
  const std::string file = dir.file("proj/src/weigh.c");
  EXPECT_EQ(answers(r.out),
            "Continuing.\n\nBreakpoint 1, weigh (p=0x…, n=1, want=2) at " + file + ":3\n"
            "3\t  int *q = (p == 0) ? 0 : &p[n].weight;\n"
            "4\t  int r = q ? *q : -1;\n"
            "3\t  int *q = (p == 0) ? 0 : &p[n].weight;\n"
            "4\t  int r = q ? *q : -1;\n"
            "5\t  if (p != 0 && p[n].key == want)\n"
            "6\t    r += 100;\n"
            "9\t  return r * 2;\n"
            "_start () at " + dir.file("proj/src/main.c") + ":12\n"
            "12\t  sys3(1, v - 200, 0, 0);\n"
            "Continuing.\n\nProgram exited with code 016.\n");
  EXPECT_EQ(exit_status, 14);
}

// A pc in the thunk has no line, not the line before the header's first
// row with a range that does not hold it; step into the virtual call goes
// through the thunk and stops in the method it calls, which the backtrace
// shows called from the thunk.
TEST(LineZeroSteps, StepGoesThroughAThunkIntoItsMethod) {
  tesk_testing::ScratchDir dir;
  dir.write("po.h", header_h);
  std::string message;
  std::string program = tesk_testing::link_m68k_program(
      TESK_M68K_KELM, dir.path(), "prog", {{"thunk.cc", thunk_cc}}, &message,
      {"-g", "-gdwarf-2", "-fno-exceptions", "-fno-rtti"});
  ASSERT_FALSE(program.empty()) << message;
  // The header's function follows the thunk.
  auto symbols = brix_test::elf_symbol_values(program);
  ASSERT_GT(symbols["_Z8twice_ofi"], symbols["_ZThn8_N6Parrot6renameEi"]);
  int exit_status = -1;
  auto r = brix_test::board_session_from_stdin(
      program, dir.path(),
      "echo ==\\n\ninfo line *_ZThn8_N6Parrot6renameEi\nbreak ask\ncontinue\nstep\nbt\n"
      "continue\n",
      &exit_status);
  EXPECT_EQ(r.err, "");
  const std::string file = dir.file("thunk.cc");
  EXPECT_EQ(answers(r.out),
            "No line number information available for address 0x… <_ZThn8_N6Parrot6renameEi>\n"
            "Breakpoint 1 at 0x…: file " + file + ", line 26.\n"
            "Continuing.\n\nBreakpoint 1, ask(Named&) (n=@0x…) at " + file + ":26\n"
            "26\tint ask(Named &n) { return n.rename(5); }\n"
            "Parrot::rename(int) (this=0x…, k=5) at " + file + ":23\n"
            "23\t  int rename(int k) override { return words + k; }\n"
            "#0  Parrot::rename(int) (this=0x…, k=5) at " + file + ":23\n"
            "#1  0x… in non-virtual thunk to Parrot::rename(int) ()\n"
            "#2  0x… in ask(Named&) (n=@0x…) at " + file + ":26\n"
            "#3  0x… in _start () at " + file + ":31\n"
            "Continuing.\n\nProgram exited with code 0256.\n");
  // 45 + 42 + 87.
  EXPECT_EQ(exit_status, 174);
}

}  // namespace
