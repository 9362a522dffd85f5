// The linker's memory per input: a link of thousands of small objects must
// not cost much more per object than a link of one does.  A change that
// kept a few kilobytes more of each input went unnoticed by the links that
// only check their outputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kelm/tests/support/support.h"

namespace {

using kelm_test::Workdir;

constexpr int inputs = 3000;

// One object per number: its function calls the next one's; the numbers
// are five digits, so copies differ from the first only in their names.
std::string object_text(const std::string &n, const std::string &next) {
  return " .text\n .globl f_" + n + "\nf_" + n + ":\n jal f_" + next + "\n nop\n .data\n .globl d_" + n + "\nd_" +
         n + ": .word 1\n";
}

std::string number(int k) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%05d", k);
  return buf;
}

void replace_all(std::string &bytes, const std::string &from, const std::string &to) {
  for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()))
    bytes.replace(at, from.size(), to);
}

// The peak resident size in kilobytes of mips-kelm run with ARGS in DIR,
// or -1 when it did not link.
long peak_kb(const Workdir &dir, const std::vector<std::string> &args) {
  const std::string figure = dir.file("peak");
  std::vector<std::string> command{figure, tesk_testing::bin("mips-kelm")};
  command.insert(command.end(), args.begin(), args.end());
  tesk_testing::RunOptions opts;
  opts.cwd = dir.path();
  const auto ran = tesk_testing::run(TESK_PEAK_RSS, command, opts);
  if (ran.status != 0) {
    ADD_FAILURE() << "mips-kelm failed: " << ran.err;
    return -1;
  }
  return std::atol(tesk_testing::read_file(figure).c_str());
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELM_TEST_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define KELM_TEST_TSAN 1
#endif
#endif

TEST(MemoryPerInput, ThousandsOfSmallObjectsCostLittleEachBeyondOne) {
#ifdef KELM_TEST_TSAN
  GTEST_SKIP() << "under ThreadSanitizer the peak is mostly its shadow memory, no measure of the linker's own";
#endif
  Workdir dir;
  // One assembled object, copied under each number by renaming its names.
  const std::string first = "aaaaa", second = "bbbbb";
  const std::string model = tesk_testing::read_file(dir.assemble("model", object_text(first, second)));
  ASSERT_FALSE(model.empty());
  std::vector<std::string> objects;
  for (int k = 0; k < inputs; k++) {
    std::string bytes = model;
    replace_all(bytes, "f_" + second, "f_" + number(k + 1));
    replace_all(bytes, "f_" + first, "f_" + number(k));
    replace_all(bytes, "d_" + first, "d_" + number(k));
    objects.push_back(dir.write("o" + number(k) + ".o", bytes));
  }
  auto start = [&](int last) {
    return dir.assemble("start" + std::to_string(last), " .text\n .globl _start\n_start:\n jal f_00000\n nop\n .globl f_" +
                                                            number(last) + "\nf_" + number(last) + ":\n jr $31\n nop\n");
  };
  const std::string one_start = start(1), all_start = start(inputs);
  const std::string archive = dir.archive("all.a", objects);

  const long one = peak_kb(dir, {"-o", dir.file("one"), one_start, objects[0]});
  std::vector<std::string> named{"-o", dir.file("named"), all_start};
  named.insert(named.end(), objects.begin(), objects.end());
  const long many = peak_kb(dir, named);
  const long whole = peak_kb(dir, {"-o", dir.file("whole"), all_start, "--whole-archive", archive});
  ASSERT_GT(one, 0);
  ASSERT_GT(many, 0);
  ASSERT_GT(whole, 0);
  // Every input was linked: the last one's data are there.
  EXPECT_TRUE(kelm_test::read_layout(dir.file("named")).symbols.count("d_" + number(inputs - 1)));

  // Bytes per input beyond the one-input link.  A release build takes about
  // 6 KB, the sanitizer build (its shadow and redzones) about 11 KB: each
  // bound leaves room for what the build measures, yet a link keeping 8 KB
  // more of each input goes over it.
#ifdef KELM_TEST_ASAN
  constexpr long bound = 16 * 1024;
#else
  constexpr long bound = 12 * 1024;
#endif
  const long per_named = (many - one) * 1024 / (inputs - 1);
  const long per_whole = (whole - one) * 1024 / (inputs - 1);
  std::printf("peak KB: one %ld, %d named %ld, archive %ld; bytes per input: %ld named, %ld archive\n", one, inputs,
              many, whole, per_named, per_whole);
  EXPECT_LT(per_named, bound) << "one input: " << one << " KB, " << inputs << " named: " << many << " KB";
  EXPECT_LT(per_whole, bound) << "one input: " << one << " KB, " << inputs << " from the archive: " << whole << " KB";
}

}  // namespace
