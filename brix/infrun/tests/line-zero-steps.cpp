// Stepping through the rows of line 0 clang writes for code that belongs
// to no one line (an arm of a conditional at -O0, much of the code at
// -O2), on the real board (qemu-m68k).  next and until from such a row go
// on to the next line, as through the line's own code; a function whose
// only row is of line 0 has no lines, and both run out of it to the
// caller.  No stop reports a signal the program never got.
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
  tesk_testing::TempDir dir;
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
  tesk_testing::TempDir dir;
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

}  // namespace
