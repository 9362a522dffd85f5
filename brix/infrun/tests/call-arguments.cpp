// Arguments of calls the debugger makes of clang's code on the real board
// (qemu-m68k), where clang reads them: a structure holding an 8-byte
// scalar from the next multiple of 8 of the argument area (also behind a
// structure result's hidden address), a structure of 1-3 bytes from the
// start of its slot, an empty one in a slot of its own, a packed one at
// the slot's alignment.  The scalars, the 4-byte structure and the
// results of the controls lie where the standard convention puts them.
// Each call must give the answer the program's own call gives, which the
// program's exit code then shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "brix/tests/programs.h"
#include "brix/tests/project-build.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

const std::string program_c = std::string(tesk_testing::m68k_sys3_source) + R"(struct wide { long long v; int k; };
struct real { double d; };
struct big { int a, b, c; };
struct c1 { char c; };
struct c2 { char a, b; };
struct c3 { char a, b, c; };
struct s4 { short a, b; };
struct none {};
struct __attribute__((packed)) tight { int c; long long v; int d; };
struct wide gw = {2000, 44};
struct real gr = {2.5};
struct c1 g1 = {'q'};
struct c2 g2 = {3, 5};
struct c3 g3 = {1, 2, 4};
struct s4 g4 = {300, 7};
struct none g0;
struct tight gt = {6, 1000, 3};
// Without a run-time library: no multiplication, and the floating-point
// arguments are read as their bits.
union bits {
  double d;
  float f;
  unsigned u[2];
};
__attribute__((noinline)) int after_int(int x, struct wide w) {
  return x + (int)w.v + w.k + w.k + w.k;
}
__attribute__((noinline)) struct big behind(struct wide w, int y) {
  struct big b = {(int)w.v, w.k, y};
  return b;
}
__attribute__((noinline)) int high_half(int x, struct real r) {
  union bits b = {r.d};
  return x + (int)(b.u[0] >> 16);
}
__attribute__((noinline)) int use_c1(struct c1 s) { return s.c; }
__attribute__((noinline)) int use_c2(int x, struct c2 s) { return (x << 8) + (s.a << 4) + s.b; }
__attribute__((noinline)) int use_c3(struct c3 s, char t) {
  return (s.a << 8) + (s.b << 4) + s.c + t;
}
__attribute__((noinline)) int unpadded(int x, struct tight t) { return x + t.c + (int)t.v + t.d; }
__attribute__((noinline)) int around(int a, struct none e, int b) { return a - b; }
__attribute__((noinline)) int use_s4(struct s4 s, short h) { return s.a - s.b + h; }
__attribute__((noinline)) int exponents(float f, double d, char c) {
  union bits x, y;
  x.f = f;
  y.d = d;
  return (int)(x.u[0] >> 20) + (int)(y.u[0] >> 16) + c;
}
__attribute__((noinline)) struct big make(int a, struct s4 s) {
  struct big b = {a, s.a, s.b};
  return b;
}
void _start(void) {
  struct big b = behind(gw, 7), m = make(9, g4);
  int sum = after_int(2, gw) + b.a + b.b + b.c + high_half(1, gr) + use_c1(g1) + use_c2(6, g2) +
            use_c3(g3, 9) + around(9, g0, 4) + unpadded(2, gt) + use_s4(g4, -3) +
            exponents(1.5f, 4.0, 3) + m.a + m.b + m.c;
  sys3(1, sum & 0xff, 0, 0);
}
)";

// 2.5 is 0x4004…, 1.5f 0x3fc…, 4.0 0x4010….
constexpr int expected_exit =
    (2134 + (2000 + 44 + 7) + 16389 + 113 + 1589 + 301 + 5 + 1011 + 290 + 17423 +
     (9 + 300 + 7)) & 0xff;

class CallArguments : public ::testing::TestWithParam<const char *> {};

TEST_P(CallArguments, EachArgumentLiesWhereTheCalleeReadsIt) {
  tesk_testing::ScratchDir dir;
  std::string message;
  std::string program =
      brix_test::build_project(dir, "proj", {{"args.c", program_c}}, GetParam(), &message);
  ASSERT_FALSE(program.empty()) << message;
  int exit_status = -1;
  auto r = brix_test::board_session_from_stdin(
      program, dir.path(),
      "echo ==\\n\nprint after_int(2, gw)\nprint behind(gw, 7)\nprint high_half(1, gr)\n"
      "print use_c1(g1)\nprint use_c2(6, g2)\nprint use_c3(g3, 9)\nprint around(9, g0, 4)\n"
      "print unpadded(2, gt)\n"
      "print use_s4(g4, -3)\nprint exponents(1.5, 4.0, 3)\nprint make(9, g4)\n"
      "print gw\ncontinue\n",
      &exit_status);
  EXPECT_EQ(r.err, "");
  std::string out = brix_test::output_after_marker(r.out);
  char exited[64];
  std::snprintf(exited, sizeof exited, "\nProgram exited with code 0%o.\n", expected_exit);
  EXPECT_EQ(out, "$1 = 2134\n"
                 "$2 = {a = 2000, b = 44, c = 7}\n"
                 "$3 = 16389\n"
                 "$4 = 113\n"
                 "$5 = 1589\n"
                 "$6 = 301\n"
                 "$7 = 5\n"
                 "$8 = 1011\n"
                 "$9 = 290\n"
                 "$10 = 17423\n"
                 "$11 = {a = 9, b = 300, c = 7}\n"
                 "$12 = {v = 2000, k = 44}\n"
                 "Continuing.\n" + std::string(exited));
  EXPECT_EQ(exit_status, expected_exit);
}

INSTANTIATE_TEST_SUITE_P(Optimisation, CallArguments, ::testing::Values("-O0", "-O2"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           return std::string(info.param + 1);
                         });

}  // namespace
