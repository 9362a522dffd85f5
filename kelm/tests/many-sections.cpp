// Inputs with a section for each function and each table, as compilers make
// them for --gc-sections, in a link big enough that the inputs are read on
// the link's threads, the index of input sections is made and the sections
// kept are marked there: the output is the same as a link held to one core,
// with the option and without, and the option keeps what the entry reaches
// and nothing else.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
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
    const auto [on_all, on_one] = kelm_test::link_on_all_and_one(dir, args, all, one);
    ASSERT_EQ(on_all.status, 0) << on_all.err;
    EXPECT_EQ(on_all.err, "");
    ASSERT_EQ(on_one.status, 0) << on_one.err;
    EXPECT_TRUE(tesk_testing::read_file(all) == tesk_testing::read_file(one));
    EXPECT_TRUE(names(all, "f0_4498"));
    EXPECT_TRUE(names(all, "f1_4498"));
    EXPECT_EQ(names(all, "f0_4499"), !gc);
    EXPECT_EQ(names(all, "f1_1"), !gc);
  }
}

// What reading inputs ahead says is said in the inputs' order and in the
// words of a link on one core, each input's when the link comes to it.
TEST(ManySections, WhatReadingInputsSaysComesInTheirOrder) {
  Workdir dir;
  std::vector<std::string> inputs;
  for (unsigned k = 0; k < 6; k++) {
    inputs.push_back(dir.assemble("in" + std::to_string(k), input_source(k)));
    if (k != 0) kelm_test::break_relocations_link(inputs.back());
  }
  const std::string all = dir.file("all"), one = dir.file("one");
  std::vector<std::string> args = {"-e", "_start", "--noinhibit-exec"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const auto [on_all, on_one] = kelm_test::link_on_all_and_one(dir, args, all, one);
  EXPECT_EQ(on_all.status, on_one.status);
  EXPECT_EQ(on_all.err, on_one.err);
  std::size_t last = 0;
  for (unsigned k = 1; k < inputs.size(); k++) {
    const std::string said = "mips-kelm: " + inputs[k] + ": invalid link 60000 for reloc section";
    const std::size_t at = on_all.err.find(said);
    ASSERT_NE(at, std::string::npos) << k << "\n" << on_all.err;
    EXPECT_GE(at, last) << k << "\n" << on_all.err;
    last = at;
  }
  EXPECT_TRUE(tesk_testing::read_file(all) == tesk_testing::read_file(one));
}

}  // namespace
