// The m68k test linker: clang-built freestanding m68k programs linked into
// static programs that qemu-m68k runs.
#include "testing/run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Three small C sources are compiled by clang for m68k, linked by the test linker and run under
// qemu-m68k, and the result is judged by exit status and exact output. The program uses no C
// library: one source wraps the system call trap, one prints and exits through it, and one
// supplies a variable and a function, so the link must resolve both data and calls between
// objects. Tools are looked up along PATH, and a name that isn't found there is returned
// unchanged.
std::string tool(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::string p = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= p.size();) {
    std::size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string c = p.substr(start, end - start) + "/" + name;
    if (::access(c.c_str(), X_OK) == 0) return c;
    start = end + 1;
  }
  return name;
}

// System calls through trap #0 (written as its encoding: clang's m68k
// assembler has no operand syntax for it).
const char *const sys_c = R"(
long sys3(long n, long a, long b, long c) {
  register long d0 asm("d0") = n; register long d1 asm("d1") = a;
  register long d2 asm("d2") = b; register long d3 asm("d3") = c;
  asm volatile(".short 0x4e40" : "+r"(d0) : "r"(d1), "r"(d2), "r"(d3) : "memory");
  return d0;
}
)";

// With counter at 5, v is 5 * 2 + 1 = 11. The comparison v >= 10 yields 1, so the digits are '0' +
// 1 and '0' + 11 - 10, and "11" is printed. This works for 0 to 19 only. A wrong v also shows as
// exit status 3.
const char *const main_c = R"(
long sys3(long, long, long, long);
extern int counter;
int twice(int);
static const char msg[] = "hello m68k\n";
static char buf[8];
void _start(void) {
  sys3(4, 1, (long)msg, sizeof msg - 1);
  int v = twice(counter) + 1;
  /* Digits without a division, which would call the compiler's runtime library. */
  buf[0] = (char)('0' + (v >= 10)); buf[1] = (char)('0' + v - 10 * (v >= 10)); buf[2] = '\n';
  sys3(4, 1, (long)buf, 3);
  sys3(1, v == 11 ? 0 : 3, 0, 0);
  for (;;) {}
}
)";

const char *const lib_c = "int counter = 5;\nint twice(int x) { return x * 2; }\n";

TEST(M68kTestLinker, StaticProgramRunsUnderQemu) {
  tesk_testing::ScratchDir dir;
  std::vector<std::string> objects;
  for (auto [name, src] : {std::pair{"sys.c", sys_c}, std::pair{"main.c", main_c}, std::pair{"lib.c", lib_c}}) {
    std::string in = dir.write(name, src), out = dir.file(std::string(name) + ".o");
    tesk_testing::RunResult r =
        tesk_testing::run(tool("clang"), {"--target=m68k-linux", "-O1", "-ffreestanding", "-fno-builtin",
                                          "-fno-pic", "-fno-asynchronous-unwind-tables", "-g", "-gdwarf-2", "-c",
                                          "-o", out, in});
    ASSERT_EQ(r.status, 0) << r.err;
    objects.push_back(out);
  }
  std::string prog = dir.file("prog");
  std::vector<std::string> args = {"-o", prog};
  args.insert(args.end(), objects.begin(), objects.end());
  // No script or entry option is passed, so the linker's defaults must give a program that starts
  // at _start.
  tesk_testing::RunResult l = tesk_testing::run(TESK_M68K_KELM, args);
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(l.err, "");
  tesk_testing::RunResult r = tesk_testing::run(tool("qemu-m68k"), {prog});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "hello m68k\n11\n");
  // The debugger reads the program's line table.
  tesk_testing::RunResult d = tesk_testing::run(tool("llvm-dwarfdump"), {"--debug-line", prog});
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_NE(d.out.find("main.c"), std::string::npos);
}

}  // namespace
