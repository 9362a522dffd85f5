// Variable objects over a program running on the real board (qemu-m68k):
// what an update reports once the program has changed memory under the
// objects' children.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "brix/mi/tests/board-program.h"
#include "brix/mi/tests/session-support.h"
#include "testing/qemu-board.h"

namespace {

const std::string program_c = std::string(tesk_testing::m68k_sys3_source) + R"(int arr[4] = {1, 2, 3, 4};
struct { int a[3]; int k; } nest = {{7, 8, 9}, 1};
void _start(void) {
  arr[1] = 5;
  nest.a[2] = 10;
  nest.k = 2;
  sys3(1, arr[1], 0, 0);
  for (;;) {}
}
)";

// The lines of OUT that start with PREFIX.
std::string lines_starting(const std::string &out, const std::string &prefix) {
  std::istringstream in(out);
  std::string line, kept;
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0)
      kept += line + "\n";
  return kept;
}

// Elements of arrays, also of an array inside a structure, are reported
// when the program changed them: each update lists every changed object
// of its tree once, and the next update none.
TEST(VarobjBoard, UpdatesListChangedArrayElements) {
  mi_test::BoardProgram program(program_c.c_str());
  ASSERT_FALSE(program.path.empty());
  tesk_testing::QemuBoard board(program.path, program.dir.path());
  ASSERT_TRUE(board.ready());
  auto r = mi_test::run_mi(
      "-file-exec-and-symbols " + program.path + "\n-target-select remote " + board.device() +
      "\n-break-insert 10\n-exec-continue\n"
      "-var-create va * arr\n-var-list-children va\n"
      "-var-create vn * nest\n-var-list-children vn\n-var-list-children vn.a\n"
      "5-exec-next\n6-var-update va\n7-var-update *\n"
      "8-exec-next\n9-exec-next\n10-var-update *\n11-var-update vn\n"
      "12-var-evaluate-expression va.1\n13-var-evaluate-expression vn.a.2\n"
      "-exec-continue\n-brix-exit\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mi_test::malformed_lines(r.out), "");
  EXPECT_EQ(lines_starting(r.out, "6^") + lines_starting(r.out, "7^") +
                lines_starting(r.out, "10^") + lines_starting(r.out, "11^") +
                lines_starting(r.out, "12^") + lines_starting(r.out, "13^"),
            "6^done,changelist=[{name=\"va.1\",in_scope=\"true\",type_changed=\"false\"}]\n"
            "7^done,changelist=[]\n"
            // Parents before their children, children in creation order.
            "10^done,changelist=[{name=\"vn.a.2\",in_scope=\"true\",type_changed=\"false\"},"
            "{name=\"vn.k\",in_scope=\"true\",type_changed=\"false\"}]\n"
            "11^done,changelist=[]\n"
            "12^done,value=\"5\"\n"
            "13^done,value=\"10\"\n")
      << r.out;
  EXPECT_EQ(board.wait_exit(), 5);
}

}  // namespace
