// The debugger on programs as clang builds them, on the real board: one
// line-table row per column, functions written on one line, calls made at
// the program's first instruction, debugging data of a DWARF version the
// readers do not know, and a lexer's entry at -O2 whose first row runs on
// past a jump.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "brix/tests/programs.h"
#include "brix/tests/project-build.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

const std::string program_c = std::string(tesk_testing::m68k_sys3_source) + R"(int one(int a) { return a + 1; }
int add(int a, int b) { return a + b; }
int (*fp)(int) = one;
void _start(void) {
  int x = 0;
  x = one(x);
  x = fp(x);
  for (int i = 0; i < 3; i++) x = add(x, i);
  sys3(1, x, 0, 0);
  for (;;) {}
}
)";

// Every number in hex becomes 0x…, the board's port :N; the directory of
// the sources, the thread's process number and the prompts of a session
// read from standard input go.
std::string masked(const std::string &text, const std::string &dir) {
  std::string out = std::regex_replace(text, std::regex("0x[0-9a-f]+"), "0x…");
  out = std::regex_replace(out, std::regex(R"(using :[0-9]+)"), "using :N");
  out = std::regex_replace(out, std::regex(R"(\(brix\) )"), "");
  for (std::size_t at; (at = out.find(dir + "/")) != std::string::npos;)
    out.erase(at, dir.size() + 1);
  return std::regex_replace(out, std::regex(R"(\[New Thread [0-9]+\])"), "[New Thread N]");
}

class ClangPrograms : public ::testing::Test {
 protected:
  // The program built with FLAGS for its debugging data.
  std::string program(const std::vector<std::string> &flags = {"-g", "-gdwarf-2"}) {
    std::string message;
    std::string path = tesk_testing::link_m68k_program(TESK_M68K_KELM, dir_.path(), "prog",
                                                       {{"prog.c", program_c}}, &message, flags);
    EXPECT_FALSE(path.empty()) << message;
    return path;
  }
  // SCRIPT (after "target remote") run by m68k-brix against PROGRAM on the
  // board; read from standard input, so that a command's error does not end
  // the session.
  tesk_testing::RunResult session(const std::string &program, const std::string &script) {
    return brix_test::board_session_from_stdin(program, dir_.path(), script, &exit_status_);
  }
  tesk_testing::ScratchDir dir_;
  int exit_status_ = -1;
};

// step stops in each callee written on one line: called directly, through
// a pointer, and in a loop; the return lands on a row of the caller's line.
TEST_F(ClangPrograms, StepStopsInFunctionsWrittenOnOneLine) {
  std::string path = program();
  ASSERT_FALSE(path.empty());
  auto r = session(path,
                   "break 12\ncontinue\nstep\nstep\nstep\nstep\nfinish\nnext\nbreak add\nstep\n"
                   "step\nstep\ndelete\nset args a b\nshow args\ncontinue\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(masked(r.out, dir_.path()),
            "Remote debugging using :N\n"
            "[New Thread N]\n"
            "_start () at prog.c:10\n10\tvoid _start(void) {\n"
            "Breakpoint 1 at 0x…: file prog.c, line 12.\n"
            "Continuing.\n"
            "\nBreakpoint 1, _start () at prog.c:12\n12\t  x = one(x);\n"
            "one (a=0) at prog.c:7\n7\tint one(int a) { return a + 1; }\n"
            "_start () at prog.c:12\n12\t  x = one(x);\n"
            "13\t  x = fp(x);\n"
            "one (a=1) at prog.c:7\n7\tint one(int a) { return a + 1; }\n"
            "Run till exit from #0  one (a=1) at prog.c:7\n"
            "_start () at prog.c:13\n13\t  x = fp(x);\n"
            "Value returned is $1 = 2\n"
            "14\t  for (int i = 0; i < 3; i++) x = add(x, i);\n"
            "Breakpoint 2 at 0x…: file prog.c, line 8.\n"
            // Stopped after the prologue: the breakpoint's line shows no
            // address.
            "\nBreakpoint 2, add (a=2, b=0) at prog.c:8\n8\tint add(int a, int b) { return a + b; }\n"
            "_start () at prog.c:14\n14\t  for (int i = 0; i < 3; i++) x = add(x, i);\n"
            "\nBreakpoint 2, add (a=2, b=1) at prog.c:8\n8\tint add(int a, int b) { return a + b; }\n"
            "Argument list to give program being debugged when it is started is \"a b\".\n"
            "Continuing.\n"
            "\nProgram exited with code 05.\n");
  EXPECT_EQ(exit_status_, 5);
}

// Calls made before the program has run a single instruction, where the
// calls return to: they leave no dummy frame behind and the frame chain as
// it was, and one that stops inside its function is unwound through.
TEST_F(ClangPrograms, CallsAtTheProgramsFirstInstruction) {
  std::string path = program();
  ASSERT_FALSE(path.empty());
  auto r = session(path,
                   "print add(2, 3)\nbt\ninfo frame\nprint add(4, 5)\nprint add(6, 7)\n"
                   "maintenance print dummy-frames\nbreak one\nprint one(5)\nbt\n"
                   "print add(1, 2)\nbt\nfinish\nbt\nmaintenance print dummy-frames\n"
                   "display/i $pc\nstepi\ndelete\nbreak 12\ncontinue\nstep\n");
  EXPECT_EQ(masked(r.err, dir_.path()),
            "The program being debugged stopped while in a function called from BRIX.\n"
            "When the function (one) is done executing, BRIX will silently\n"
            "stop (instead of continuing to evaluate the expression containing\n"
            "the function call).\n");
  EXPECT_EQ(masked(r.out, dir_.path()),
            "Remote debugging using :N\n"
            "[New Thread N]\n"
            "_start () at prog.c:10\n10\tvoid _start(void) {\n"
            "$1 = 5\n"
            "#0  _start () at prog.c:10\n"
            "Stack level 0, frame at 0x…:\n"
            " pc = 0x… in _start (prog.c:10); saved pc 0x…\n"
            " source language c.\n"
            " Arglist at unknown address.\n"
            " Locals at unknown address, Previous frame's sp in sp\n"
            "$2 = 9\n$3 = 13\n"
            "Breakpoint 1 at 0x…: file prog.c, line 7.\n"
            "\nBreakpoint 1, one (a=5) at prog.c:7\n7\tint one(int a) { return a + 1; }\n"
            "#0  one (a=5) at prog.c:7\n"
            "#1  <function called from brix>\n"
            "#2  _start () at prog.c:10\n"
            "$4 = 3\n"
            "#0  one (a=5) at prog.c:7\n"
            "#1  <function called from brix>\n"
            "#2  _start () at prog.c:10\n"
            "Run till exit from #0  one (a=5) at prog.c:7\n"
            "Value returned is $5 = 6\n"
            "#0  _start () at prog.c:10\n"
            // A register names no block: the display follows every frame.
            "1: x/i $pc  0x… <_start>:\tmovel %fp,%sp@-\n"
            "0x… in _start () at prog.c:10\n10\tvoid _start(void) {\n"
            "1: x/i $pc  0x… <_start+2>:\tmoveal %sp,%fp\n"
            "Breakpoint 2 at 0x…: file prog.c, line 12.\n"
            "Continuing.\n"
            "\nBreakpoint 2, _start () at prog.c:12\n12\t  x = one(x);\n"
            "1: x/i $pc  0x… <_start+18>:\tmovel %fp@(-4),%d0\n"
            "one (a=0) at prog.c:7\n7\tint one(int a) { return a + 1; }\n"
            "1: x/i $pc  0x… <one+8>:\tmovel %fp@(8),%d0\n");
}

// clang's default debugging data is of a DWARF version the readers do not
// know: it is reported once, and the ELF symbols still give functions,
// breakpoints by name and disassembly.
TEST_F(ClangPrograms, UnknownDebuggingDataKeepsTheElfSymbols) {
  std::string path = program({"-g"});
  ASSERT_FALSE(path.empty());
  auto r = session(path, "break add\ncontinue\nbt 2\nx/2i $pc\ninfo symbol fp\nprint one\n");
  std::smatch version;
  ASSERT_TRUE(std::regex_search(r.err, version, std::regex("is ([0-9]+), should be 2")))
      << r.err;
  EXPECT_EQ(r.err, "Dwarf Error: wrong version in compilation unit header (is " + version[1].str() +
                       ", should be 2) [in module " + path + "]\n");
  EXPECT_EQ(masked(r.out, dir_.path()),
            "(no debugging symbols found)...Remote debugging using :N\n"
            "[New Thread N]\n"
            "0x… in _start ()\n"
            "Breakpoint 1 at 0x…\n"
            "Continuing.\n"
            "\nBreakpoint 1, 0x… in add ()\n"
            "#0  0x… in add ()\n"
            "#1  0x… in _start ()\n"
            "(More stack frames follow...)\n"
            "0x… <add+4>:\tmovel %fp@(12),%d0\n"
            "0x… <add+8>:\tmovel %fp@(8),%d0\n"
            "one in section .text\n"
            "$1 = {<text variable, no debug info>} 0x… <one>\n");
}

// A lexer as grammar generators write it: the entry jumps over the call
// that advances to the next character.  At -O2 clang ends the entry's row
// where that call's block begins, which only the loop's branches reach, and
// neither call here loops: the breakpoint and the step must stop at an
// address that the straight path from the entry reaches first.
const std::string lexer_c = std::string(tesk_testing::m68k_sys3_source) + R"(struct lexer {
  int lookahead;
  const char *text;
  void (*advance)(struct lexer *, int);
};
static void advance(struct lexer *l, int skip) { l->lookahead = *++l->text + skip; }
__attribute__((noinline)) int lex(struct lexer *lexer, int state) {
  int skip = 0;
  int lookahead;
  goto start;
next_state:
  lexer->advance(lexer, skip);
start:
  skip = 0;
  lookahead = lexer->lookahead;
  switch (state) {
    case 0:
      if (lookahead == ' ') { skip = 1; goto next_state; }
      if (lookahead >= 'a' && lookahead <= 'z') { state = 1; goto next_state; }
      return lookahead == 0 ? 0 : -1;
    case 1:
      if (lookahead >= 'a' && lookahead <= 'z') goto next_state;
      return 1;
  }
  return -1;
}
void _start(void) {
  struct lexer l = {';', ";", advance};
  int first = lex(&l, 0);
  int second = lex(&l, 0);
  sys3(1, 10 + first + second, 0, 0);
}
)";

// The breakpoint on lex stops at its first call, the step into the
// second call stops in it too.
TEST(ClangOptimizedPrograms, FunctionBreakpointAndStepStopOnTheFirstCall) {
  tesk_testing::ScratchDir dir;
  std::string message;
  std::string path = brix_test::build_project(dir, "proj", {{"lex.c", lexer_c}}, "-O2", &message);
  ASSERT_FALSE(path.empty()) << message;
  int exit_status = -1;
  auto r = brix_test::board_session_from_stdin(
      path, dir.path(),
      "echo ==\\n\nbreak lex\nbreak 36\ncontinue\ninfo args\nbt 1\ndelete 1\ncontinue\nstep\n"
      "bt 1\ncontinue\n",
      &exit_status);
  EXPECT_EQ(r.err, "");
  std::string out = masked(brix_test::output_after_marker(r.out), dir.file("proj/src"));
  // Both stops are in mid-line, at the end of the prologue.
  const std::string in_lex = "0x… in lex (lexer=0x…, state=0) at lex.c:13\n";
  const std::string lex_line =
      "13\t__attribute__((noinline)) int lex(struct lexer *lexer, int state) {\n";
  const std::string called = "#0  " + in_lex + "(More stack frames follow...)\n";
  EXPECT_EQ(out, "Breakpoint 1 at 0x…: file lex.c, line 13.\n"
                 "Breakpoint 2 at 0x…: file lex.c, line 36.\n"
                 "Continuing.\n"
                 "\nBreakpoint 1, " + in_lex + lex_line +
                 "lexer = (struct lexer *) 0x…\nstate = 0\n" + called +
                 "Continuing.\n"
                 "\nBreakpoint 2, _start () at lex.c:36\n36\t  int second = lex(&l, 0);\n" +
                 in_lex + lex_line + called +
                 "Continuing.\n"
                 "\nProgram exited with code 010.\n");
  EXPECT_EQ(exit_status, 8);
}

}  // namespace
