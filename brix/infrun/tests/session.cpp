// The debugger against the real board: a program linked by the m68k test
// linker runs under qemu-m68k, and m68k-brix drives it through the remote
// target with a script of the everyday commands; the transcript is
// compared with the expected text (stack addresses and the process number
// depend on qemu and are masked), and the breakpoint's address with the
// line table llvm-dwarfdump reads.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "brix/tests/programs.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

const char *const program_c = R"(long sys3(long n, long a, long b, long c) {
  register long d0 asm("d0") = n; register long d1 asm("d1") = a;
  register long d2 asm("d2") = b; register long d3 asm("d3") = c;
  asm volatile(".short 0x4e40" : "+r"(d0) : "r"(d1), "r"(d2), "r"(d3) : "memory");
  return d0;
}
int counter = 7;
int add(int a, int b) {
  counter += a;
  return a + b;
}
int twice(int x) {
  int y = add(x, x);
  return y * 2;
}
void _start(void) {
  static const char message[] = "hello\n";
  int r = add(2, 3);
  r = twice(r);
  sys3(4, 1, (long)message, 6);
  sys3(1, counter, 0, 0);
  for (;;) {}
}
)";

// Googletest builds a fresh fixture for each test, so every test links its own copy of the program
// in its own scratch directory and starts its own board on it. Nothing a script changes, such as
// counter or the breakpoint table, reaches another test.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string message;
    program_ = tesk_testing::link_m68k_program(TESK_M68K_KELM, dir_.path(), "prog",
                                               {{"prog.c", program_c}}, &message);
    // A failed link gives an empty path, with the reason in message. A fatal failure in SetUp also
    // keeps the test body from running, so no board is started on an empty path.
    ASSERT_FALSE(program_.empty()) << message;
    // This must stay the name given to the linker helper above, because the debugger prints the
    // full source path in each stop, frame and breakpoint line, and the expected texts are built
    // from it.
    source_ = dir_.path() + "/prog.c";
  }
  // Runs SCRIPT (after "target remote") in m68k-brix against the board,
  // with OPTION (a compatibility mode) when given.
  tesk_testing::RunResult session(tesk_testing::QemuBoard &board, const std::string &script,
                                  const std::string &option = "") {
    // The connection comes first, so each command in the script already has a stopped program at
    // the start of _start. A test that needs a command before the connection writes its own script
    // file instead, as WatchpointSetBeforeTheProgramStarts does.
    std::string path = dir_.write("script", "target remote " + board.device() + "\n" + script);
    std::vector<std::string> args = {"-batch", "-x", path, program_};
    // The mode option goes in front of the other arguments; an empty one is left out altogether,
    // since it would otherwise be passed as an empty argument.
    if (!option.empty())
      args.insert(args.begin(), option);
    return tesk_testing::run(tesk_testing::bin("m68k-brix"), args);
  }
  tesk_testing::ScratchDir dir_;
  std::string program_, source_;
};

TEST_F(Session, BreakStepFinishCallWatchAndRunToTheEnd) {
  tesk_testing::QemuBoard board(program_, dir_.path());
  ASSERT_TRUE(board.ready());
  // The order matters. Breakpoint 2 is temporary and goes when step reaches twice, so the second
  // table no longer lists it. The condition b == 5 lets the called add(4, 6) run through
  // breakpoint 1, as b is 6 there, while the program's own add(5, 5) stops. The commands are
  // attached after the last hit, so they are only listed, not run. The delete before the last
  // continue removes both the breakpoint and the watchpoint, leaving the program free to run to
  // its exit.
  auto r = session(board,
                   "break add\ntbreak twice\ninfo breakpoints\ncontinue\nbt\nup\ninfo frame\ndown\n"
                   "p a + b\nfinish\nnext\nstep\ninfo registers pc\ncondition 1 b == 5\ncontinue\n"
                   "print add(4, 6)\ncommands 1\nsilent\nprint counter\nend\nwatch counter\n"
                   "continue\ninfo breakpoints\ndelete\nx/4i $pc\ncontinue\n");
  // The error stream must be empty, so the notice that the target cannot watch counter is part of
  // the ordinary output compared below.
  EXPECT_EQ(r.err, "");
  const std::string &f = source_;
  // The watchpoint's old value is 13 and not 9 because the debugger's own call add(4, 6) has
  // already changed counter; the pending add(5, 5) then makes it 18. The exit code is printed in
  // octal: 022 is 2 * 8 + 2 = 18, the number the board reports at the end of the test.
  EXPECT_EQ(brix_test::masked_board_text(r.out),
            "[New Thread N]\n"
            "_start () at " + f + ":16\n16\tvoid _start(void) {\n"
            "Breakpoint 1 at 0x…: file " + f + ", line 9.\n"
            "Breakpoint 2 at 0x…: file " + f + ", line 13.\n"
            "Num Type           Disp Enb Address    What\n"
            "1   breakpoint     keep y   0x… in add at " + f + ":9\n"
            "2   breakpoint     del  y   0x… in twice at " + f + ":13\n"
            "\nBreakpoint 1, add (a=2, b=3) at " + f + ":9\n9\t  counter += a;\n"
            "#0  add (a=2, b=3) at " + f + ":9\n"
            "#1  0x… in _start () at " + f + ":18\n"
            "#1  0x… in _start () at " + f + ":18\n18\t  int r = add(2, 3);\n"
            "Stack level 1, frame at 0x…:\n"
            " pc = 0x… in _start (" + f + ":18); saved pc 0x…\n"
            " caller of frame at 0x…\n"
            " source language c.\n"
            " Arglist at 0x…, args: \n"
            " Locals at 0x…, Previous frame's sp is 0x…\n"
            " Saved registers:\n  fp at 0x…, pc at 0x…\n"
            "#0  add (a=2, b=3) at " + f + ":9\n9\t  counter += a;\n"
            "$1 = 5\n"
            "_start () at " + f + ":18\n18\t  int r = add(2, 3);\n"
            "Value returned is $2 = 5\n"
            "19\t  r = twice(r);\n"
            "twice (x=5) at " + f + ":13\n13\t  int y = add(x, x);\n"
            "pc             0x…\t0x… <twice+14>\n"
            "\nBreakpoint 1, add (a=5, b=5) at " + f + ":9\n9\t  counter += a;\n"
            "$3 = 10\n"
            // qemu's stub does not know the write-watchpoint packet.
            "Hardware watchpoint 3: counter\n"
            "Watchpoint 3: the target cannot watch it; checking it after every step.\n"
            "Watchpoint 3: counter\n\nOld value = 13\nNew value = 18\n"
            "add (a=5, b=5) at " + f + ":10\n10\t  return a + b;\n"
            "Num Type           Disp Enb Address    What\n"
            "1   breakpoint     keep y   0x… in add at " + f + ":9\n"
            "\tstop only if b == 5\n"
            "\tbreakpoint already hit 2 times\n"
            "        silent\n        print counter\n"
            "3   watchpoint     keep y              counter\n"
            "\tbreakpoint already hit 1 time\n"
            "0x… <add+28>:\tmovel %fp@(8),%d0\n"
            "0x… <add+32>:\tmovel %fp@(12),%d1\n"
            "0x… <add+36>:\taddl %d1,%d0\n"
            "0x… <add+38>:\tmoveal %sp@+,%fp\n"
            "\nProgram exited with code 022.\n");
  // The breakpoint is where the line table ends add's prologue.
  auto lines = tesk_testing::run("/usr/bin/env", {"llvm-dwarfdump", "--debug-line", program_});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(lines.out, m, std::regex(R"(0x0*([0-9a-f]+)\s+9\s+\d+\s+\d+\s+\d+\s+\d+\s+is_stmt prologue_end)")))
      << lines.out;
  // This looks in the raw output, as the masked text no longer holds the address.
  EXPECT_NE(r.out.find("Breakpoint 1 at 0x" + m[1].str() + ": file"), std::string::npos) << r.out;
  // The call add(4, 6) added 4 to counter: 7 + 2 + 4 + 5.
  EXPECT_EQ(board.wait_exit(), 18);
  // What the program writes arrives through the board and not in the debugger's transcript, which
  // is why the expected text above has no hello in it.
  EXPECT_EQ(board.output(), "hello\n");
}

TEST_F(Session, UntilAdvanceInfoProgramAndKill) {
  tesk_testing::QemuBoard board(program_, dir_.path());
  ASSERT_TRUE(board.ready());
  auto r = session(board, "advance twice\nuntil\nstep\ninfo program\nkill\ninfo program\n");
  const std::string &f = source_;
  EXPECT_EQ(brix_test::masked_board_text(r.out),
            "[New Thread N]\n"
            "_start () at " + f + ":16\n16\tvoid _start(void) {\n"
            "twice (x=5) at " + f + ":13\n13\t  int y = add(x, x);\n"
            "14\t  return y * 2;\n"
            "_start () at " + f + ":19\n19\t  r = twice(r);\n"
            "Debugging a target over a serial line.\n"
            "Program stopped at 0x….\n"
            "It stopped after being stepped.\n"
            "Type \"info stack\" or \"info registers\" for more information.\n"
            "The program being debugged is not being run.\n")
      << r.err;
  // No exact status is expected after kill, only something other than -1; the tests that let the
  // program finish compare the exact number.
  EXPECT_NE(board.wait_exit(), -1) << "kill ends the program";
}

// A watchpoint on a local lives as long as its frame: the value is not
// trusted at the closing rts, and the return ends the watchpoint.
TEST_F(Session, ALocalWatchpointEndsWithItsFrame) {
  tesk_testing::QemuBoard board(program_, dir_.path());
  ASSERT_TRUE(board.ready());
  auto r = session(board, "break twice\ncontinue\nwatch y\ncontinue\ncontinue\ninfo breakpoints\n"
                          "kill\n");
  EXPECT_EQ(r.err, "");
  const std::string &f = source_;
  EXPECT_EQ(brix_test::masked_board_text(r.out),
            "[New Thread N]\n"
            "_start () at " + f + ":16\n16\tvoid _start(void) {\n"
            "Breakpoint 1 at 0x…: file " + f + ", line 13.\n"
            "\nBreakpoint 1, twice (x=5) at " + f + ":13\n13\t  int y = add(x, x);\n"
            "Hardware watchpoint 2: y\n"
            "Watchpoint 2: the target cannot watch it; checking it after every step.\n"
            "Watchpoint 2: y\n\nOld value = 0\nNew value = 10\n"
            "twice (x=5) at " + f + ":14\n14\t  return y * 2;\n"
            "\nWatchpoint 2 deleted because the program has left the block in\n"
            "which its expression is valid.\n"
            "_start () at " + f + ":19\n19\t  r = twice(r);\n"
            "Num Type           Disp Enb Address    What\n"
            "1   breakpoint     keep y   0x… in twice at " + f + ":13\n"
            "\tbreakpoint already hit 1 time\n");
}

TEST_F(Session, ReturnPopsTheFrameWithAValue) {
  tesk_testing::QemuBoard board(program_, dir_.path());
  ASSERT_TRUE(board.ready());
  auto r = session(board, "break add\ncontinue\nreturn 42\nbt 1\ndelete\ncontinue\n");
  EXPECT_EQ(r.err, "");
  const std::string &f = source_;
  EXPECT_EQ(brix_test::masked_board_text(r.out),
            "[New Thread N]\n"
            "_start () at " + f + ":16\n16\tvoid _start(void) {\n"
            "Breakpoint 1 at 0x…: file " + f + ", line 9.\n"
            "\nBreakpoint 1, add (a=2, b=3) at " + f + ":9\n9\t  counter += a;\n"
            "#0  _start () at " + f + ":18\n"
            "\nProgram exited with code 061.\n");
  // add returned 42 without adding to counter: twice(42) adds 42 to 7.
  EXPECT_EQ(board.wait_exit(), 49);
}

TEST_F(Session, ArgumentsLocalsAndTheFullBacktrace) {
  tesk_testing::QemuBoard board(program_, dir_.path());
  ASSERT_TRUE(board.ready());
  auto r = session(board, "break add\ncontinue\ninfo args\ninfo locals\nup\ninfo args\n"
                          "delete\nbreak twice\ncontinue\nfinish\nbt full 1\nkill\n");
  EXPECT_EQ(r.err, "");
  const std::string &f = source_;
  EXPECT_EQ(brix_test::masked_board_text(r.out),
            "[New Thread N]\n"
            "_start () at " + f + ":16\n16\tvoid _start(void) {\n"
            "Breakpoint 1 at 0x…: file " + f + ", line 9.\n"
            "\nBreakpoint 1, add (a=2, b=3) at " + f + ":9\n9\t  counter += a;\n"
            "a = 2\nb = 3\n"
            "No locals.\n"
            "#1  0x… in _start () at " + f + ":18\n18\t  int r = add(2, 3);\n"
            "No arguments.\n"
            "Breakpoint 2 at 0x…: file " + f + ", line 13.\n"
            "\nBreakpoint 2, twice (x=5) at " + f + ":13\n13\t  int y = add(x, x);\n"
            "_start () at " + f + ":19\n19\t  r = twice(r);\n"
            "Value returned is $1 = 20\n"
            "#0  _start () at " + f + ":19\n"
            "\tmessage = \"hello\\n\"\n"
            "\tr = 5\n");
}

// A watchpoint set before the connection takes its old value from the
// board when the program is resumed: it stops only where the value
// changes, and that one stop is its only hit.
TEST_F(Session, WatchpointSetBeforeTheProgramStarts) {
  tesk_testing::QemuBoard board(program_, dir_.path());
  ASSERT_TRUE(board.ready());
  // session() would put the connection first, so the script is written here with the watch command
  // ahead of it. The call add(2, 3) then takes counter from 7 to 9, and the stop is at the next
  // line, 10.
  std::string path = dir_.write("script", "watch counter\ntarget remote " + board.device() +
                                              "\ncontinue\ninfo watchpoints\nkill\n");
  auto r = tesk_testing::run(tesk_testing::bin("m68k-brix"), {"-batch", "-x", path, program_});
  EXPECT_EQ(r.err, "");
  const std::string &f = source_;
  EXPECT_EQ(brix_test::masked_board_text(r.out),
            "Watchpoint 1: counter\n"
            "[New Thread N]\n"
            "_start () at " + f + ":16\n16\tvoid _start(void) {\n"
            "Watchpoint 1: counter\n\nOld value = 7\nNew value = 9\n"
            "add (a=2, b=3) at " + f + ":10\n10\t  return a + b;\n"
            "Num Type           Disp Enb Address    What\n"
            "1   watchpoint     keep y              counter\n"
            "\tbreakpoint already hit 1 time\n");
}

// Automatic language choice follows the selected frame's source file.
TEST_F(Session, AutomaticLanguageIsTheFramesSourceLanguage) {
  tesk_testing::QemuBoard board(program_, dir_.path());
  ASSERT_TRUE(board.ready());
  // Choosing pascal before each return to auto means that "currently c" has to be worked out again
  // from the frame, once in _start and once in add. The mismatch warning is expected in the first
  // round only.
  auto r = session(board, "set language pascal\nset language auto\nshow language\nbreak add\ncontinue\n"
                          "set language pascal\nset language auto\nshow language\nkill\n");
  EXPECT_EQ(r.err, "");
  const std::string &f = source_;
  EXPECT_EQ(brix_test::masked_board_text(r.out),
            "[New Thread N]\n"
            "_start () at " + f + ":16\n16\tvoid _start(void) {\n"
            "Warning: the current language does not match this frame.\n"
            "The current source language is \"auto; currently c\".\n"
            "Breakpoint 1 at 0x…: file " + f + ", line 9.\n"
            "\nBreakpoint 1, add (a=2, b=3) at " + f + ":9\n9\t  counter += a;\n"
            "The current source language is \"auto; currently c\".\n");
}

// The DBX-mode breakpoint commands: "stop in" a function, "stop at" a line,
// and "status" for the table; arguments of the other kind are refused.
TEST_F(Session, DbxStopCommandsAndStatus) {
  tesk_testing::QemuBoard board(program_, dir_.path());
  ASSERT_TRUE(board.ready());
  // The two refused commands take no breakpoint number, so the accepted ones are numbered from 1.
  // A line may be given alone or with its file. The value put in fp1 makes the raw bytes
  // checkable: 2.5 is 1.25 * 2^1, so the exponent field is 16383 + 1 = 0x4000 and the mantissa,
  // with its explicit leading one, starts with 0xa.
  auto r = session(board, "stop in 13\nstop at add\nstop in add\nstop at 13\nstop at prog.c:14\n"
                          "status\ncontinue\nset $fp1 = 2.5\ninfo float\ninfo vector\nkill\n",
                   "--dbx");
  EXPECT_EQ(r.err, "");
  const std::string &f = source_;
  EXPECT_EQ(brix_test::masked_board_text(r.out),
            "[New Thread N]\n"
            "_start () at " + f + ":16\n16\tvoid _start(void) {\n"
            "Usage: stop in <function | address>\n"
            "Usage: stop at <line>\n"
            "Breakpoint 1 at 0x…: file " + f + ", line 9.\n"
            "Breakpoint 2 at 0x…: file " + f + ", line 13.\n"
            "Breakpoint 3 at 0x…: file " + f + ", line 14.\n"
            "Num Type           Disp Enb Address    What\n"
            "1   breakpoint     keep y   0x… in add at " + f + ":9\n"
            "2   breakpoint     keep y   0x… in twice at " + f + ":13\n"
            "3   breakpoint     keep y   0x… in twice at " + f + ":14\n"
            "\nBreakpoint 1, add (a=2, b=3) at " + f + ":9\n9\t  counter += a;\n"
            // The float group; qemu starts the registers as not-a-number
            // with every mantissa bit set.  The raw bytes are the extended
            // value's, most significant first.
            "fp0            nan(0xffffffffffffffff)\t(raw 0x7fff0000ffffffffffffffff)\n"
            "fp1            2.5\t(raw 0x40000000a000000000000000)\n"
            "fp2            nan(0xffffffffffffffff)\t(raw 0x7fff0000ffffffffffffffff)\n"
            "fp3            nan(0xffffffffffffffff)\t(raw 0x7fff0000ffffffffffffffff)\n"
            "fp4            nan(0xffffffffffffffff)\t(raw 0x7fff0000ffffffffffffffff)\n"
            "fp5            nan(0xffffffffffffffff)\t(raw 0x7fff0000ffffffffffffffff)\n"
            "fp6            nan(0xffffffffffffffff)\t(raw 0x7fff0000ffffffffffffffff)\n"
            "fp7            nan(0xffffffffffffffff)\t(raw 0x7fff0000ffffffffffffffff)\n"
            "No vector information\n");
}

// The register listings show a float register as print shows its value,
// with every digit, and a not-a-number with its mantissa.
TEST_F(Session, FloatRegistersAsPrintShowsThem) {
  tesk_testing::QemuBoard board(program_, dir_.path());
  ASSERT_TRUE(board.ready());
  auto r = session(board, "set $fp2 = 3.14159265358979\nprint $fp2\ninfo registers fp2\n"
                          "info all-registers fp2\nprint $fp3\ninfo registers fp3\nkill\n");
  EXPECT_EQ(r.err, "");
  // Everything before the first printed value, such as the connection and the stop in _start, is
  // dropped, so no masking of addresses is needed.
  std::string out = r.out.substr(r.out.find("$1"));
  std::smatch nan;
  // fp3 is never set by the script, so its not-a-number is taken from what print shows and then
  // required, mantissa included, in the register listing. This holds the two displays to each
  // other without fixing the value the board starts with. The match refers into out, which is left
  // unchanged below.
  ASSERT_TRUE(std::regex_search(out, nan, std::regex(R"(\$2 = (nan\(0x[0-9a-f]+\)))"))) << out;
  // The raw bytes are blanked because this test compares only how the value is written.
  EXPECT_EQ(std::regex_replace(out, std::regex(R"(raw 0x[0-9a-f]+)"), "raw …"),
            "$1 = 3.14159265358979\n"
            "fp2            3.14159265358979\t(raw …)\n"
            "fp2            3.14159265358979\t(raw …)\n"
            "$2 = " + nan[1].str() + "\n"
            "fp3            " + nan[1].str() + "\t(raw …)\n");
}

}  // namespace
