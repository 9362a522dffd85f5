// mips-kelm on n64 objects: a freestanding MIPS64 program linked into an
// ELF64 executable agrees with lld's at the same addresses, runs under
// QEMU, and a relocatable link of its objects linked again gives the
// direct link's bytes.
#include "jorb/mips/tests/programs.h"

#include <gtest/gtest.h>

namespace {

using namespace mips_programs;
using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

// One byte order to test: triple goes to clang, emulator names the QEMU program and also the
// test's suffix, and endian and format go to mips-kelm.
struct Target64 {
  const char *triple;
  const char *emulator;
  const char *endian;
  const char *format;
};
const Target64 targets64[] = {{"mips64el-linux", "qemu-mips64el", "-EL", "elf64-littlemips"},
                              {"mips64-linux", "qemu-mips64", "-EB", "elf64-bigmips"}};

// Sets gp, calls main, exits with its value; a data word with an addend
// against a global.
const char *const crt64_s = R"(
	.text
	.globl __start
	.ent __start
__start:
	.set noreorder
	lui $28, %highest(_gp)
	daddiu $28, $28, %higher(_gp)
	dsll $28, $28, 16
	daddiu $28, $28, %hi(_gp)
	dsll $28, $28, 16
	daddiu $28, $28, %lo(_gp)
	jal main
	nop
	move $4, $2
	li $2, 5058
	syscall
	.end __start
	.data
	.globl start_words
start_words:
	.dword seen + 4
	.dword start_words + 8
)";

// Each term of counter checks a relocated address: *ptrs[0] is 2, *ptrs[1] is 3, pick(2) is 13,
// and start_words[0] holds seen + 4, the address of seen[1], giving 2. The sum 20 selects "right";
// a wrong address would most likely select "wrong". The exit status checks start_words + 8 in the
// same way.
const char *const main64_c = R"(
long write(int fd, const void *p, unsigned long n);
int greet(void);
int seen[4] = {1, 2, 3, 4};
int *ptrs[] = {&seen[1], &seen[2]};
extern long start_words[];
const char *verdicts[] = {"wrong\n", "right\n"};
static long counter;
int pick(int k) {
  switch (k) { case 0: return 7; case 1: return 9; case 2: return 13; case 3: return 17; case 4: return 19; default: return 23; }
}
int main(void) {
  counter = *ptrs[0] + *ptrs[1] + pick(2) + *(int *)start_words[0];
  write(1, verdicts[counter == 20], 6);
  greet();
  return (long *)start_words[1] == &start_words[1] ? 0 : 4;
}
)";

// Merged strings and 64-bit data words, without small data.
const char *const greet64_c = R"(
long write(int fd, const void *p, unsigned long n);
const char *names[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
long big_table[3] = {0x123456789abcdefL, -5, (long)&names[2]};
int show(int i) {
  const char *s = names[i];
  int n = 0;
  while (s[n]) n++;
  write(1, s, n);
  char nl = '\n';  // not a string: a tail of another that lld -O0 would not merge
  write(1, &nl, 1);
  return n;
}
int greet(void) {
  write(1, "a longer string in rodata to merge\n", 35);
  return show(3) + show((int)((const char **)big_table[2] - names)) + (int)(big_table[0] & 0xff);
}
)";

struct Built64 {
  // In the order crt64, main, greet, sys. The partial link test relies on the start code being
  // element 0.
  std::vector<std::string> objects;
};

Built64 build64(const ScratchDir &dir, const Target64 &t) {
  // The program brings its own start code and write and has no C library, so clang must not assume
  // one. The last two flags leave out unwind tables and the address-significance table, which the
  // program does not use.
  const std::vector<std::string> flags = {"--target=" + std::string(t.triple), "-march=mips64", "-mabi=64", "-fno-pic",
                                          "-mno-abicalls", "-O1", "-ffreestanding", "-fno-builtin",
                                          "-fno-asynchronous-unwind-tables", "-fno-addrsig"};
  Built64 b;
  auto cc = [&](const std::string &name, const char *src, std::vector<std::string> more) {
    std::string in = dir.write(name, src), out = dir.file(name + ".o");
    std::vector<std::string> args = flags;
    // The extra flags come after the common ones, so they can override them.
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"-c", "-o", out, in});
    std::string why;
    EXPECT_TRUE(tool_run("clang", args, &why)) << name << ": " << why;
    // The path is added even when clang fails, which keeps the positions of the later objects; the
    // failure is already recorded.
    b.objects.push_back(out);
  };
  cc("crt64.S", crt64_s, {});
  cc("main.c", main64_c, {});
  cc("greet.c", greet64_c, {"-mno-gpopt"});
  // The o32 programs' write, by its n64 number.
  std::string sys = sys_c;
  // Both numbers have four characters and the first match alone is replaced. If sys_c lost its
  // "4004", find would return npos and replace would throw.
  sys.replace(sys.find("4004"), 4, "5001");
  cc("sys.c", sys.c_str(), {});
  return b;
}

// The first line comes from main and the rest from greet: show(3) prints delta, then the address
// in big_table[2], less the start of names, gives index 2, gamma.
const char *const expected_output = "right\na longer string in rodata to merge\ndelta\ngamma\n";

RunResult kelm(const std::vector<std::string> &args) { return tesk_testing::run(tesk_testing::bin("mips-kelm"), args); }

class MipsKelm64 : public ::testing::TestWithParam<Target64> {};

TEST_P(MipsKelm64, ProgramMatchesLld) {
  ScratchDir dir;
  const Target64 &t = GetParam();
  Built64 b = build64(dir, t);
  const std::string ours = dir.file("ours"), theirs = dir.file("theirs");
  std::vector<std::string> args = {t.endian, "--oformat", t.format, "-e", "__start", "-o", ours};
  args.insert(args.end(), b.objects.begin(), b.objects.end());
  RunResult r = kelm(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  RunResult run = tesk_testing::run(find_tool(t.emulator), {ours});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expected_output);

  ReadObj ro = readobj(ours);
  ASSERT_TRUE(ro.ok);
  // lld's script is made from the sections read back from our output, so our link has to come
  // first. With equal addresses, relocated words can be compared directly.
  std::vector<std::string> largs = {"-O0", "--no-rosegment", "-T", dir.write("same.ld", same_layout_script(ro)), "-o",
                                    theirs};
  largs.insert(largs.end(), b.objects.begin(), b.objects.end());
  std::string why;
  ASSERT_TRUE(tool_run("ld.lld", largs, &why)) << why;
  // Running lld's program too shows that the image compared against is itself a working one.
  EXPECT_EQ(tesk_testing::run(find_tool(t.emulator), {theirs}).out, expected_output);
  ReadObj lro = readobj(theirs);
  ASSERT_TRUE(lro.ok);
  // The lower bound keeps the comparison from passing when it found little or nothing to compare.
  EXPECT_GE(expect_same_image(ours, ro, theirs, lro), 8u);
}

TEST_P(MipsKelm64, PartialLinkLinkedAgainEqualsDirectLink) {
  ScratchDir dir;
  const Target64 &t = GetParam();
  Built64 b = build64(dir, t);
  const std::string partial = dir.file("partial.o"), direct = dir.file("direct"), again = dir.file("again");
  std::vector<std::string> args = {t.endian, "--oformat", t.format, "-r", "-o", partial};
  // The start object is left out of the partial link and given separately, ahead of partial.o, in
  // the second link. The inputs thus keep the direct link's order, which equal bytes depend on.
  args.insert(args.end(), b.objects.begin() + 1, b.objects.end());
  RunResult r = kelm(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Each relocation keeps its own three types and its symbol.
  ReadObj pr = readobj(partial);
  ASSERT_TRUE(pr.ok);
  std::size_t words = 0;
  for (const RoRelocSection &rs : pr.relocs)
    for (const RoReloc &x : rs.relocs) {
      // Symbol index 0 means no symbol, so a relocation that lost its symbol in the partial link
      // shows up here.
      EXPECT_NE(x.symbol_index, 0u) << rs.name << " at " << x.offset;
      // An n64 relocation packs up to three types into one field, a byte each; the low byte is the
      // first, so this counts a word whatever the other two hold.
      if ((x.type & 0xff) == 18 /* R_MIPS_64 */) words++;
    }
  // The sources hold at least ten such words: two in ptrs, two in verdicts, five in names and one
  // in big_table. The bound only guards against an empty or nearly empty list.
  EXPECT_GE(words, 4u);

  std::vector<std::string> d = {t.endian, "--oformat", t.format, "-e", "__start", "-o", direct};
  d.insert(d.end(), b.objects.begin(), b.objects.end());
  ASSERT_EQ(kelm(d).status, 0);
  r = kelm({t.endian, "--oformat", t.format, "-e", "__start", "-o", again, b.objects[0], partial});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tesk_testing::run(find_tool(t.emulator), {again}).out, expected_output);
  // The output alone could match by luck of layout; this holds the two links to the same loaded
  // contents.
  expect_same_loaded_sections(direct, again);
}

// Dropping the five characters of "qemu-" gives the suffixes mips64el and mips64. The dash has to
// go, as GoogleTest takes only letters, digits and underscores in these names.
INSTANTIATE_TEST_SUITE_P(Endians, MipsKelm64, ::testing::ValuesIn(targets64),
                         [](const auto &p) { return std::string(p.param.emulator).substr(5); });

}  // namespace
