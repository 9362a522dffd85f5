// The tree the drivers search: from the build tree, and from a tree that
// `cmake --install` makes of the build anywhere, the drivers find the tool
// set's own assembler and linker through their own location, with nothing
// on PATH.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "libtesk/version.h"
#include "testing/run.h"

namespace {

namespace fs = std::filesystem;
using tesk_testing::RunResult;

// The top of the tree the drivers sit in (their bin/ is below it): the
// build tree, or a tree installed from it once per test program.
std::string tree_root(bool installed) {
  if (!installed) return fs::path(TESK_BIN_DIR).parent_path().string();
  static const tesk_testing::ScratchDir dir;
  static const std::string root = [] {
    const std::string r = dir.file("tree");
    RunResult i = tesk_testing::run(TESK_CMAKE_COMMAND, {"--install", TESK_BUILD_DIR, "--prefix", r});
    EXPECT_EQ(i.status, 0) << i.out << i.err;
    return r;
  }();
  return root;
}

class DriverTree : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    root_ = tree_root(GetParam());
    fs::create_directory(dir_.file("empty"));
  }

  // A driver of the tree, run in the work directory with an empty PATH.
  RunResult drux(const std::string &driver, const std::vector<std::string> &args) const {
    tesk_testing::RunOptions o;
    o.clear_env = true;
    o.cwd = dir_.path();
    o.env = {{"PATH", dir_.file("empty")}, {"TMPDIR", dir_.path()}};
    return tesk_testing::run(root_ + "/bin/" + driver, args, o);
  }
  // What -print-prog-name= answers.
  std::string prog_name(const std::string &driver, const std::string &name) const {
    RunResult r = drux(driver, {"-print-prog-name=" + name});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out.substr(0, r.out.find('\n'));
  }
  // The file a path found by the driver really is ("" when there is none),
  // and that of a program of the tree.
  static std::string real_path(const std::string &path) {
    std::error_code ec;
    return fs::canonical(path, ec).string();
  }
  std::string program(const std::string &name) const { return fs::canonical(root_ + "/bin/" + name).string(); }

  std::string root_;
  tesk_testing::ScratchDir dir_;
};

TEST_P(DriverTree, DeliverablesPassesAndToolDirectoriesOfEachMachine) {
  // bin/ holds every deliverable of build/bin.
  auto names = [](const std::string &dir) {
    std::vector<std::string> n;
    for (const auto &e : fs::directory_iterator(dir))
      if (e.path().filename() != "zask-test-as") n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  };
  EXPECT_EQ(names(root_ + "/bin"), names(TESK_BIN_DIR));
  // The board's soft-float object is for linking, so it sits in lib/, not among the programs.
  EXPECT_TRUE(fs::is_regular_file(root_ + "/lib/floatkit.o"));
  EXPECT_FALSE(fs::exists(root_ + "/bin/floatkit.o"));
  for (const std::string machine : {"m68k-unknown-elf", "v850-nec-elf"}) {
    EXPECT_TRUE(fs::is_directory(root_ + "/lib/drux-lib/" + machine + "/" + TESK_VERSION)) << machine;
    EXPECT_TRUE(fs::is_directory(root_ + "/" + machine + "/bin")) << machine;
  }
  // The tool set has no m68k assembler or linker: the driver falls back to PATH.
  EXPECT_EQ(prog_name("m68k-drux", "as"), "as");
  EXPECT_EQ(prog_name("m68k-drux", "kelm"), "kelm");
  // Nor is the compiler proper part of it.
  dir_.write("x.c", "int x;\n");
  RunResult r = drux("v850-drux", {"-S", "x.c"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "v850-drux: installation problem, cannot exec `vennet1': No such file or directory\n");
}

TEST_P(DriverTree, V850DriverRunsTheToolSetsAssemblerAndLinker) {
  const std::string as = prog_name("v850-drux", "as"), kelm = prog_name("v850-drux", "kelm");
  EXPECT_EQ(real_path(as), program("v850-as")) << as;
  EXPECT_EQ(real_path(kelm), program("v850-kelm")) << kelm;

  // The objects the driver has the tools write are those the tools write
  // when run by hand.
  dir_.write("v.s", "\t.text\n\t.globl _start\n_start:\tmov 5, r1\n\tjarl f, lp\nf:\tjmp [lp]\n");
  RunResult r = drux("v850-drux", {"-v", "-c", "v.s", "-o", "v.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("\n " + as + " "), std::string::npos) << r.err;
  tesk_testing::RunOptions here;
  here.cwd = dir_.path();
  r = tesk_testing::run(tesk_testing::bin("v850-as"), {"-o", "ref.o", "v.s"}, here);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tesk_testing::read_file(dir_.file("v.o")), tesk_testing::read_file(dir_.file("ref.o")));

  r = drux("v850-drux", {"-v", "-nostdlib", "v.o", "-o", "v.elf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("\n " + kelm + " -o v.elf "), std::string::npos) << r.err;
  r = tesk_testing::run(tesk_testing::bin("v850-kelm"), {"-o", "ref.elf", "v.o"}, here);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tesk_testing::read_file(dir_.file("v.elf")), tesk_testing::read_file(dir_.file("ref.elf")));
}

INSTANTIATE_TEST_SUITE_P(Trees, DriverTree, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "Installed" : "Build"; });

}  // namespace
