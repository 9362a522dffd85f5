// The V850 compile chain end to end: v850-drux, installed in a temporary
// tree with the real v850-as and v850-kelm where the driver looks for its
// assembler and linker, assembles and links V850 programs.  The compiler
// proper is not part of the system: a C source goes through the stand-in
// pass, which hands the assembler a prepared assembly file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/run.h"

namespace {

using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

// An installation tree: the driver in bin/, the assembler and linker under
// the names the driver runs in the tool directory v850-nec-elf/bin/, and
// the start-up object and C library in v850-nec-elf/lib/.
class Tree {
 public:
  Tree() {
    namespace fs = std::filesystem;
    for (const char *d : {"bin", "lib/drux-lib/v850-nec-elf/1.0", "v850-nec-elf/bin", "v850-nec-elf/lib", "work"})
      fs::create_directories(dir_.file(d));
    // Copies, not links: the driver finds its tree from its own file.
    fs::copy_file(tesk_testing::bin("v850-drux"), dir_.file("bin/v850-drux"));
    fs::copy_file(tesk_testing::bin("v850-as"), dir_.file("v850-nec-elf/bin/as"));
    fs::copy_file(tesk_testing::bin("v850-kelm"), dir_.file("v850-nec-elf/bin/kelm"));
    // The start-up object, the C library and the driver's run-time library.
    object("v850-nec-elf/lib/crt0.o", "\t.text\n\t.globl _start\n_start:\n\tjarl main, lp\n\thalt\n");
    archive("v850-nec-elf/lib/libc.a", "\t.text\n\t.globl puts\nputs:\tjmp [lp]\n");
    archive("lib/drux-lib/v850-nec-elf/1.0/libdrux.a", "\t.text\n\t.globl __mulsi3\n__mulsi3:\tjmp [lp]\n");
  }

  std::string root() const { return dir_.path(); }
  std::string work(const std::string &name = "") const { return dir_.file("work/" + name); }
  std::string write(const std::string &name, const std::string &text) const { return dir_.write("work/" + name, text); }

  // An object of the tree, assembled from SOURCE.
  void object(const std::string &name, const std::string &source) const {
    std::string src = dir_.write("work/src.s", source);
    RunResult r = tesk_testing::run(tesk_testing::bin("v850-as"), {"-o", dir_.file(name), src});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  void archive(const std::string &name, const std::string &source) const {
    object("work/member.o", source);
    RunResult r = tesk_testing::run(tesk_testing::bin("v850-kasten"), {"rcs", dir_.file(name), dir_.file("work/member.o")});
    EXPECT_EQ(r.status, 0) << r.err;
  }

  // The stand-in for the compiler proper, where the driver looks for it.
  void install_compiler() const {
    std::filesystem::create_symlink(TESK_FAKE_PASS, dir_.file("lib/drux-lib/v850-nec-elf/1.0/vennet1"));
  }

  RunResult drux(const std::vector<std::string> &args,
                 const std::vector<std::pair<std::string, std::string>> &env = {}) const {
    tesk_testing::RunOptions o;
    o.clear_env = true;
    o.cwd = work();
    o.env = {{"PATH", dir_.file("work")}, {"TMPDIR", work()}};
    o.env.insert(o.env.end(), env.begin(), env.end());
    return tesk_testing::run(dir_.file("bin/v850-drux"), args, o);
  }

 private:
  ScratchDir dir_;
};

std::string disassembly(const std::string &object) {
  RunResult r = tesk_testing::run(tesk_testing::bin("v850-pervis"), {"-d", "--no-show-raw-insn", object});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(V850Chain, CompileOnlyRunsTheInstalledAssembler) {
  Tree t;
  t.write("x.s", "\t.text\n\t.globl f\nf:\tmov 5, r1\n\tjmp [lp]\n");
  RunResult r = t.drux({"-c", "x.s"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string d = disassembly(t.work("x.o"));
  EXPECT_NE(d.find("mov\t5, r1"), std::string::npos) << d;
  EXPECT_NE(d.find("jmp\t[lp]"), std::string::npos) << d;
}

TEST(V850Chain, VerboseShowsTheAssemblerOfTheTree) {
  Tree t;
  t.write("x.s", "\tnop\n");
  RunResult r = t.drux({"-v", "-c", "x.s", "-o", "y.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(t.root() + "/bin/../lib/drux-lib/v850-nec-elf/1.0/../../../../v850-nec-elf/bin/as "),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(std::filesystem::exists(t.work("y.o")));
}

TEST(V850Chain, ProcessorOptionsReachTheAssembler) {
  Tree t;
  t.write("p.s", "\tprepare {r20 - r24}, 4\n");
  RunResult r = t.drux({"-mv850e", "-c", "p.s"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(disassembly(t.work("p.o")).find("prepare\t{r20 - r24}, 4"), std::string::npos);
  // Without it the assembler refuses the instruction, and the driver fails.
  r = t.drux({"-c", "p.s", "-o", "q.o"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("Target processor does not support this instruction."), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(t.work("q.o")));
}

TEST(V850Chain, LinkRunsTheInstalledLinkerWithTheStartupFileAndLibraries) {
  Tree t;
  t.write("x.s", "\t.text\n\t.globl main\nmain:\tjarl helper, lp\n\tjarl puts, lp\n\tjmp [lp]\n");
  t.write("y.s", "\t.text\n\t.globl helper\nhelper:\tmov 1, r10\n\tjmp [lp]\n");
  RunResult r = t.drux({"-c", "x.s", "y.s"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = t.drux({"-v", "x.o", "y.o", "-o", "prog"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(t.root() + "/bin/../lib/drux-lib/v850-nec-elf/1.0/../../../../v850-nec-elf/bin/kelm -o prog "),
            std::string::npos)
      << r.err;
  // crt0's _start first, at the start of the text segment, calling main;
  // puts comes from the C library.
  std::string d = disassembly(t.work("prog"));
  EXPECT_NE(d.find("00100000 <_start>:"), std::string::npos) << d;
  EXPECT_NE(d.find("jarl\t100008 <main>, lp"), std::string::npos) << d;
  EXPECT_NE(d.find("<helper>, lp"), std::string::npos) << d;
  EXPECT_NE(d.find("<puts>, lp"), std::string::npos) << d;

  // A symbol nobody defines fails the link and leaves no program.
  t.write("z.s", "\t.text\n\t.globl main\nmain:\tjarl missing, lp\n");
  ASSERT_EQ(t.drux({"-c", "z.s"}).status, 0);
  r = t.drux({"z.o", "-o", "bad"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("undefined reference to `missing'"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(t.work("bad")));
}

TEST(V850Chain, ACSourceGoesThroughTheCompilerStandInToAProgram) {
  Tree t;
  t.install_compiler();
  const std::string compiled =
      t.write("x-compiled.s", "\t.text\n\t.globl main\nmain:\tjarl __mulsi3, lp\n\tprepare {r20}, 0\n\tjmp [lp]\n");
  t.write("x.c", "int main(void) { return 6 * 7; }\n");
  RunResult r = t.drux({"-v", "-mv850e", "x.c", "-o", "prog"}, {{"FAKE_PASS_ACT_vennet1", "emit:" + compiled}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("/v850-nec-elf/1.0/vennet1 "), std::string::npos) << r.err;
  // The driver's run-time library gives __mulsi3; the v850e instruction
  // assembled because -mv850e reached the assembler, and the mark reached
  // the program.
  std::string d = disassembly(t.work("prog"));
  EXPECT_NE(d.find("<__mulsi3>, lp"), std::string::npos) << d;
  EXPECT_NE(d.find("prepare\t{r20}, 0"), std::string::npos) << d;
  const std::string prog = tesk_testing::read_file(t.work("prog"));
  ASSERT_GE(prog.size(), 40u);
  EXPECT_EQ(static_cast<unsigned char>(prog[39]), 0x10u);  // e_flags' architecture field
  // The temporary assembly and object files (in TMPDIR, here) are gone.
  for (const auto &e : std::filesystem::directory_iterator(t.work()))
    EXPECT_NE(e.path().filename().string().rfind("cc", 0), 0u) << e.path();
}

}  // namespace
