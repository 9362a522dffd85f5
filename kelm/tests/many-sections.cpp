// Inputs with a section for each function and each table, as compilers make
// them for --gc-sections, in a link big enough that the index of input
// sections is made and the sections kept are marked on the link's threads:
// the output is the same as a link held to one core, with the option and
// without, and the option keeps what the entry reaches and nothing else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm/tests/support/support.h"

namespace {

using kelm_test::link;
using kelm_test::Workdir;
using tesk_testing::RunResult;

// Functions of each input: together more sections than the threads take.
constexpr unsigned functions = 4500;

// Input K: functions fK_I, each in its own section and calling the next,
// each with a table of its own that points at it; the odd ones are called
// by nothing but their tables, which nothing names.
std::string input_source(unsigned k) {
  std::string s = " .set noreorder\n";
  if (k == 0) s += " .text\n .globl _start\n_start:\n jal f0_0\n nop\n jal f1_0\n nop\n";
  const std::string p = "f" + std::to_string(k) + "_";
  for (unsigned i = 0; i < functions; i++) {
    const std::string f = p + std::to_string(i), next = p + std::to_string(i + 2);
    s += " .section .text." + f + ",\"ax\",@progbits\n .globl " + f + "\n" + f + ":\n";
    if (i + 2 < functions) s += " j " + next + "\n nop\n";
    s += " jr $31\n nop\n";
    s += " .section .data.t" + f + ",\"aw\",@progbits\nt" + f + ": .word " + f + "\n";
  }
  return s;
}

// Whether FILE's symbol table names SYMBOL.
bool names(const std::string &file, const std::string &symbol) {
  return kelm_test::read_layout(file).symbols.count(symbol) != 0;
}

TEST(ManySections, LinkedOnThreadsAsOnOneCore) {
  Workdir dir;
  const std::string a = dir.assemble("a", input_source(0)), b = dir.assemble("b", input_source(1));
  for (const bool gc : {false, true}) {
    SCOPED_TRACE(gc ? "--gc-sections" : "every section");
    std::vector<std::string> args = {"-e", "_start", a, b};
    if (gc) args.insert(args.begin(), "--gc-sections");
    const std::string all = dir.file(gc ? "all-gc" : "all"), one = dir.file(gc ? "one-gc" : "one");
    std::vector<std::string> to_all = {"-o", all}, to_one = {"-c", "0", tesk_testing::bin("mips-kelm"), "-o", one};
    to_all.insert(to_all.end(), args.begin(), args.end());
    to_one.insert(to_one.end(), args.begin(), args.end());
    RunResult r = link(dir, to_all);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = tesk_testing::run(kelm_test::host_tool("taskset"), to_one);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(tesk_testing::read_file(all) == tesk_testing::read_file(one));
    EXPECT_TRUE(names(all, "f0_4498"));
    EXPECT_TRUE(names(all, "f1_4498"));
    EXPECT_EQ(names(all, "f0_4499"), !gc);
    EXPECT_EQ(names(all, "f1_1"), !gc);
  }
}

}  // namespace
