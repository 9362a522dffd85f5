// What the linker does with the names it writes: the output and the map
// file are written beside their names and put in place only when complete;
// anything but a regular file (or a link, which is replaced) at such a name
// is refused and left alone; a map that cannot be written fails the link;
// an interrupted link leaves no temporary behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kelm/tests/support/support.h"
#include "testing/devices.h"

namespace {

using kelm_test::link;
using kelm_test::Workdir;
using tesk_testing::RunResult;

const char start_s[] = " .text\n .globl _start\n_start:\n nop\n";

std::vector<std::string> temporaries(const std::string &dir) {
  std::vector<std::string> found;
  if (DIR *d = ::opendir(dir.c_str())) {
    while (dirent *e = ::readdir(d))
      if (std::string(e->d_name).rfind(".kelm", 0) == 0) found.push_back(e->d_name);
    ::closedir(d);
  }
  return found;
}

bool is_fifo(const std::string &path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override { d_.assemble("start", start_s); }
  Workdir d_;
};

TEST_F(OutputFiles, NonRegularNamesAreRefusedAndLeftAlone) {
  ASSERT_EQ(::mkfifo(d_.file("pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(d_.file("dir").c_str(), 0700), 0);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-o", "pipe"}, "cannot open output file pipe: not a regular file"},
      {{"-o", "dir"}, "cannot open output file dir: not a regular file"},
      {{"-o", "out", "-Map", "pipe"}, "cannot open map file pipe: not a regular file"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("start.o");
    RunResult r = link(d_, args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_TRUE(is_fifo(d_.file("pipe")));
  EXPECT_TRUE(temporaries(d_.path()).empty());
}

TEST_F(OutputFiles, AFailedLinkRemovesOnlyWhatItWouldHaveReplaced) {
  // A fatal error before the map is written leaves the old map; the old
  // output goes, so that it cannot pass for this link's.
  d_.write("out", "old output");
  d_.write("out.map", "old map");
  RunResult r = link(d_, {"-o", "out", "-Map", "out.map", "start.o", "missing.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(::access(d_.file("out").c_str(), F_OK), 0);
  EXPECT_EQ(tesk_testing::read_file(d_.file("out.map")), "old map");
  // An undefined reference fails the link after a new map is in place.
  d_.assemble("undef", " .text\n .globl _start\n_start:\n jal nowhere\n nop\n");
  d_.write("out", "old output");
  r = link(d_, {"-o", "out", "-Map", "out.map", "undef.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(::access(d_.file("out").c_str(), F_OK), 0);
  EXPECT_NE(tesk_testing::read_file(d_.file("out.map")).find("undef.o"), std::string::npos);
  EXPECT_TRUE(temporaries(d_.path()).empty());
}

// A big old output is set aside while the new one is written and removed
// on another thread: a second name of it, or a file a link at the name
// leads to, keeps the old bytes; the name ends with the new output, or
// with nothing when the link fails; no temporary stays.
TEST_F(OutputFiles, ABigOldOutputGoesAndItsOtherNamesStay) {
  const std::string old_bytes(5u << 20, 'o');
  d_.assemble("undef", " .text\n .globl _start\n_start:\n jal nowhere\n nop\n");
  struct Case {
    const char *input;
    bool symlink;  // the name is a link to the big file
    int status;
  } cases[] = {{"start.o", false, 0}, {"undef.o", false, 1}, {"start.o", true, 0}, {"undef.o", true, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.input) + (c.symlink ? " through a link" : ""));
    ::unlink(d_.file("out").c_str());
    ::unlink(d_.file("keep").c_str());
    d_.write("keep", old_bytes);
    if (c.symlink)
      ASSERT_EQ(::symlink("keep", d_.file("out").c_str()), 0);
    else
      ASSERT_EQ(::link(d_.file("keep").c_str(), d_.file("out").c_str()), 0);
    RunResult r = link(d_, {"-o", "out", c.input});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(tesk_testing::read_file(d_.file("keep")) == old_bytes);
    struct stat st;
    if (c.status == 0) {
      ASSERT_EQ(::lstat(d_.file("out").c_str(), &st), 0);
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(tesk_testing::read_file(d_.file("out")).compare(0, 4, "\x7f" "ELF"), 0);
    } else {
      EXPECT_NE(::lstat(d_.file("out").c_str(), &st), 0);
    }
    EXPECT_TRUE(temporaries(d_.path()).empty());
  }
}

TEST_F(OutputFiles, AMapNamedByALinkReplacesTheLink) {
  d_.write("precious", "keep me");
  ASSERT_EQ(::symlink("precious", d_.file("link.map").c_str()), 0);
  RunResult r = link(d_, {"-o", "out", "-Map", "link.map", "start.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tesk_testing::read_file(d_.file("precious")), "keep me");
  struct stat st;
  ASSERT_EQ(::lstat(d_.file("link.map").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_NE(tesk_testing::read_file(d_.file("link.map")).find(".text"), std::string::npos);
}

TEST_F(OutputFiles, MapThatCannotBeWrittenFailsTheLink) {
  // Standard output on a full device, and a map file beyond the file size
  // limit (the signal that limit sends is ignored, so the write fails).
  const std::string kelm = tesk_testing::bin("mips-kelm");
  ASSERT_NE(tesk_testing::make_device(d_.file("full"), tesk_testing::Device::full), "");
  RunResult r = tesk_testing::run("/bin/sh", {"-c", "exec \"$0\" -M -o out start.o >full", kelm},
                                  {.cwd = d_.path()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("cannot write the map to standard output: No space left on device"), std::string::npos)
      << r.err;
  EXPECT_NE(::access(d_.file("out").c_str(), F_OK), 0);

  std::string many = " .text\n .globl _start\n_start:\n nop\n";
  for (int i = 0; i < 3000; i++) many += " .section .text.f" + std::to_string(i) + ",\"ax\"\n nop\n";
  d_.assemble("many", many);
  r = tesk_testing::run("/bin/sh", {"-c", "trap '' XFSZ; ulimit -f 256; exec \"$0\" -Map m.map -o big many.o", kelm},
                        {.cwd = d_.path()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("cannot write map file m.map: File too large"), std::string::npos) << r.err;
  EXPECT_NE(::access(d_.file("m.map").c_str(), F_OK), 0);
  EXPECT_TRUE(temporaries(d_.path()).empty());
}

// An input cut short by another process while it is mapped is named, and
// the output's and the map's temporaries go with the link.
TEST_F(OutputFiles, AnInputCutShortLeavesNoTemporary) {
  d_.assemble("big", " .data\n .globl block\nblock:\n .fill 200000,1,7\n");
  tesk_testing::RunOptions o;
  o.cwd = d_.path();
  o.env = {{"LD_PRELOAD", TESK_CUT_INPUT}, {"TESK_CUT_FILE", d_.file("big.o")}, {"TESK_CUT_SIZE", "4096"},
           {"TESK_CUT_AT", "map"}};
  RunResult r = tesk_testing::run(tesk_testing::bin("mips-kelm"), {"-o", "out", "-Map", "m.map", "start.o", "big.o"}, o);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("big.o: file truncated while it was being read\n"), std::string::npos) << r.err;
  EXPECT_TRUE(temporaries(d_.path()).empty());
  EXPECT_NE(::access(d_.file("out").c_str(), F_OK), 0);
  EXPECT_NE(::access(d_.file("m.map").c_str(), F_OK), 0);
}

TEST_F(OutputFiles, InterruptedLinkLeavesNoTemporary) {
  // The output's temporary exists before the inputs are read; an input
  // that is a pipe nobody writes holds the link there.
  ASSERT_EQ(::mkfifo(d_.file("held.o").c_str(), 0600), 0);
  ::signal(SIGINT, SIG_DFL);
  for (int sig : {SIGINT, SIGTERM}) {
    tesk_testing::RunOptions o;
    o.cwd = d_.path();
    tesk_testing::Child c = tesk_testing::spawn(tesk_testing::bin("mips-kelm"), {"-o", "out", "start.o", "held.o"}, o);
    ASSERT_GT(c.pid, 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (temporaries(d_.path()).empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(temporaries(d_.path()).empty());
    ::kill(c.pid, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(c.pid, &status, 0), c.pid);
    for (int fd : {c.in, c.out, c.err}) ::close(fd);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(temporaries(d_.path()).empty()) << sig;
    EXPECT_NE(::access(d_.file("out").c_str(), F_OK), 0);
  }
}

}  // namespace
