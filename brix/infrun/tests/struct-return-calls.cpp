// Calls the debugger makes of functions that return a structure, on the
// real board (qemu-m68k).  clang's m68k code takes the result's address as
// a hidden first argument on the stack; the standard convention, which
// other compilers follow, passes it in a1.  A unit of each kind: the one
// that stands for another compiler is a hand-written function whose
// object names that compiler as its producer.  Each call must give the
// right structure and leave the program's own data as it was, which the
// program's exit code then shows.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "brix/tests/programs.h"
#include "brix/tests/project-build.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

using tesk_testing::run;

const std::string main_c = std::string(tesk_testing::m68k_sys3_source) + R"(struct pair { int a, b, c; };
struct pair keep = {100, 200, 300};
struct pair make(int a, int b) {
  struct pair p = {a, b, a + b};
  return p;
}
void _start(void) {
  struct pair p = make(3, 4);
  sys3(1, p.c + keep.a, 0, 0);
}
)";

// The standard convention: the result's address comes in a1 and goes back
// in d0.
const char *const standard_c = R"(struct pair { int a, b, c; };
__attribute__((naked)) struct pair make_std(int a, int b) {
  __asm__("move.l 4(%sp),%d0\n\tmove.l %d0,(%a1)\n\tmove.l 8(%sp),%d1\n\tmove.l %d1,4(%a1)\n\t"
          "add.l %d1,%d0\n\tmove.l %d0,8(%a1)\n\tmove.l %a1,%d0\n\trts");
}
)";

// Compiles SOURCE (named NAME in DIR) into NAME.o; "" on failure.
std::string compile(const tesk_testing::ScratchDir &dir, const std::string &name,
                    const std::string &source) {
  std::vector<std::string> args = {"clang"};
  for (const std::string &flag : brix_test::project_compile_flags("-O0"))
    args.push_back(flag);
  std::string object = dir.file(name + ".o");
  args.insert(args.end(), {"-c", dir.write(name, source), "-o", object});
  tesk_testing::RunResult c = run("/usr/bin/env", args);
  EXPECT_EQ(c.status, 0) << c.err;
  return c.status == 0 ? object : "";
}

// Rewrites the producer clang wrote into OBJECT as another compiler's name
// of the same length or shorter.
void name_other_producer(const std::string &object) {
  std::ifstream in(object, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(bytes, m, std::regex("[A-Za-z ]*clang version [0-9.]+")));
  std::string other = "Other C 3.4.6";
  ASSERT_LE(other.size(), std::size_t(m.length(0)));
  other.resize(std::size_t(m.length(0)), '\0');
  bytes.replace(std::size_t(m.position(0)), other.size(), other);
  std::ofstream(object, std::ios::binary) << bytes;
}

TEST(StructReturnCalls, EachUnitsConventionIsFollowed) {
  tesk_testing::ScratchDir dir;
  std::string main_o = compile(dir, "main.c", main_c);
  std::string standard_o = compile(dir, "standard.c", standard_c);
  ASSERT_FALSE(main_o.empty() || standard_o.empty());
  name_other_producer(standard_o);
  const std::string program = dir.file("prog");
  tesk_testing::RunResult l = run(TESK_M68K_KELM, {"-o", program, main_o, standard_o});
  ASSERT_EQ(l.status, 0) << l.err;

  int exit_status = -1;
  auto r = brix_test::board_session_from_stdin(
      program, dir.path(),
      "echo ==\\n\nbreak 15\ncontinue\nprint $sp\nprint make(5, 6)\nprint make(1, 2).c\n"
      "print make_std(7, 8)\nprint $sp\nprint keep\nprint p\ncontinue\n",
      &exit_status);
  EXPECT_EQ(r.err, "");
  std::string out = std::regex_replace(r.out, std::regex(R"(\(brix\) )"), "");
  out = out.substr(out.find("==\n") + 3);
  // The calls leave the stack pointer where it was.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(\$1 = \(void \*\) (0x[0-9a-f]+))"))) << out;
  const std::string sp = m[1].str();
  out = std::regex_replace(out, std::regex("0x[0-9a-f]+"), "0x…");
  const std::string file = dir.file("main.c");
  EXPECT_EQ(out, "Breakpoint 1 at 0x…: file " + file + ", line 15.\n"
                 "Continuing.\n\nBreakpoint 1, _start () at " + file + ":15\n"
                 "15\t  sys3(1, p.c + keep.a, 0, 0);\n"
                 "$1 = (void *) 0x…\n"
                 "$2 = {a = 5, b = 6, c = 11}\n$3 = 3\n$4 = {a = 7, b = 8, c = 15}\n"
                 "$5 = (void *) 0x…\n"
                 "$6 = {a = 100, b = 200, c = 300}\n$7 = {a = 3, b = 4, c = 7}\n"
                 "Continuing.\n\nProgram exited with code 0153.\n");
  EXPECT_NE(r.out.find("$5 = (void *) " + sp + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(exit_status, 107);
}

// "return" with a value in a function that returns a structure is refused
// before any frame is popped, through the command and through the machine
// interface: the function then finishes and the program's result is its
// own.
TEST(StructReturnCalls, ReturningAStructureIsRefusedBeforeThePop) {
  tesk_testing::ScratchDir dir;
  std::string main_o = compile(dir, "main.c", main_c);
  ASSERT_FALSE(main_o.empty());
  const std::string program = dir.file("prog");
  tesk_testing::RunResult l = run(TESK_M68K_KELM, {"-o", program, main_o});
  ASSERT_EQ(l.status, 0) << l.err;
  const std::string file = dir.file("main.c");

  int exit_status = -1;
  auto r = brix_test::board_session_from_stdin(
      program, dir.path(), "break make\ncontinue\necho ==\\n\nreturn keep\nbt\ncontinue\n",
      &exit_status);
  EXPECT_EQ(r.err, "BRIX does not support specifying a struct or union return value.\n");
  EXPECT_EQ(brix_test::masked_board_text(brix_test::output_after_marker(r.out)),
            "#0  make (a=3, b=4) at " + file + ":10\n"
            "#1  0x… in _start () at " + file + ":14\n"
            "Continuing.\n\nProgram exited with code 0153.\n");
  EXPECT_EQ(exit_status, 107);

  r = brix_test::board_session_from_stdin(
      program, dir.path(), "-break-insert make\n-exec-continue\n-exec-return keep\n"
                           "-stack-list-frames\n-exec-continue\n",
      &exit_status, {"-i=mi"});
  std::string out = brix_test::masked_board_text(r.out);
  EXPECT_NE(out.find("^error,msg=\"BRIX does not support specifying a struct or union return "
                     "value.\"\n(brix) \n^done,stack=[frame={level=\"0\",addr=\"0x…\","
                     "func=\"make\""),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("*stopped,reason=\"exited\",exit-code=\"0153\""), std::string::npos) << out;
  EXPECT_EQ(exit_status, 107);
}

}  // namespace
