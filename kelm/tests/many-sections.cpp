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

// The file at PATH with the link of its relocation section (the first
// SHT_REL header of a little-endian ELF32 file) pointing past its headers.
void break_relocations_link(const std::string &path) {
  std::string bytes = tesk_testing::read_file(path);
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  auto u16 = [&](std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
  };
  const std::size_t shoff = u32(32), shentsize = u16(46), shnum = u16(48);
  for (std::size_t i = 1; i < shnum; i++) {
    const std::size_t h = shoff + i * shentsize;
    if (u32(h + 4) != 9) continue;
    const std::uint32_t past = 60000;
    std::memcpy(bytes.data() + h + 24, &past, 4);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return;
  }
  FAIL() << "no relocation section in " << path;
}

// What reading inputs ahead says is said in the inputs' order and in the
// words of a link on one core, each input's when the link comes to it.
TEST(ManySections, WhatReadingInputsSaysComesInTheirOrder) {
  Workdir dir;
  std::vector<std::string> inputs;
  for (unsigned k = 0; k < 6; k++) {
    inputs.push_back(dir.assemble("in" + std::to_string(k), input_source(k)));
    if (k != 0) break_relocations_link(inputs.back());
  }
  const std::string all = dir.file("all"), one = dir.file("one");
  std::vector<std::string> to_all = {"-o", all, "-e", "_start", "--noinhibit-exec"};
  std::vector<std::string> to_one = {"-c", "0", tesk_testing::bin("mips-kelm"), "-o", one, "-e", "_start",
                                     "--noinhibit-exec"};
  to_all.insert(to_all.end(), inputs.begin(), inputs.end());
  to_one.insert(to_one.end(), inputs.begin(), inputs.end());
  const RunResult on_all = link(dir, to_all);
  const RunResult on_one = tesk_testing::run(kelm_test::host_tool("taskset"), to_one);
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
