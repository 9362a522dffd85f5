// Child processes: exit statuses and signals, pipeline descriptors, failed
// starts, the path search and the running program's path.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/scratch-dir.h"

namespace {

std::string slurp(const std::string &path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

long start(platform::ProcessPipeline &p, const char *script, unsigned flags) {
  char sh[] = "/bin/sh", c[] = "-c";
  std::string s = script;
  char *argv[] = {sh, c, s.data(), nullptr};
  return p.spawn("/bin/sh", argv, flags);
}

}  // namespace

TEST(Process, ExitStatusAndSignalLayout) {
  platform::ProcessPipeline p;
  int st = -1;
  long h = start(p, "exit 3", platform::spawn_first | platform::spawn_last);
  ASSERT_GT(h, 0);
  EXPECT_EQ(platform::process_wait(h, &st), h);
  EXPECT_EQ(st, 3 << 8);

  h = start(p, "kill -SEGV $$", platform::spawn_first | platform::spawn_last);
  ASSERT_GT(h, 0);
  platform::process_wait(h, &st);
  EXPECT_EQ(st & 0x7f, SIGSEGV);
  EXPECT_EQ(st >> 8, 0);
}

// A three-stage pipeline carries the data through, and no stage holds a pipe
// end other than its own standard input and output: otherwise the last
// stage would never see the end of its input.
TEST(Process, PipelineChildrenHoldOnlyTheirOwnEnds) {
  tesk_testing::ScratchDir scratch;
  const std::string &dir = scratch.path();
  std::string out = dir + "/out";
  std::string fds = dir + "/fds";
  platform::ProcessPipeline p;
  // The listing runs in the background so that the shell keeps no saved
  // copy of its standard output for the redirection.
  auto list = [&](int i) { return "ls -l /proc/$$/fd > " + fds + std::to_string(i) + " & wait; "; };
  std::string first = list(1) + "echo data";
  std::string middle = list(2) + "cat";
  std::string last = list(3) + "cat > " + out;
  long a = start(p, first.c_str(), platform::spawn_first);
  long b = start(p, middle.c_str(), 0);
  long c = start(p, last.c_str(), platform::spawn_last);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_GT(c, 0);
  int st;
  for (long h : {a, b, c}) {
    EXPECT_EQ(platform::process_wait(h, &st), h);
    EXPECT_EQ(st, 0);
  }
  EXPECT_EQ(slurp(out), "data\n");
  // Beyond 0, 1 and 2 a stage may hold only what this test process itself
  // passes on to every child (descriptors without close-on-exec).
  for (int i = 1; i <= 3; ++i) {
    std::istringstream lines(slurp(fds + std::to_string(i)));
    for (std::string line; std::getline(lines, line);) {
      auto arrow = line.find(" -> ");
      if (arrow == std::string::npos || line.find("pipe:", arrow) == std::string::npos) continue;
      auto sp = line.rfind(' ', arrow - 1);
      int fd = std::atoi(line.c_str() + sp + 1);
      if (fd <= 2) continue;
      int flags = fcntl(fd, F_GETFD);
      EXPECT_TRUE(flags >= 0 && !(flags & FD_CLOEXEC)) << "stage " << i << ": " << line;
    }
  }
}

TEST(Process, FailedStartReportsExecAndErrno) {
  platform::ProcessPipeline p;
  char name[] = "/nonexistent/program";
  char *argv[] = {name, nullptr};
  EXPECT_EQ(p.spawn(name, argv, platform::spawn_first | platform::spawn_last), -1);
  EXPECT_EQ(p.failure(), platform::SpawnFailure::exec);
  EXPECT_EQ(p.errno_value(), ENOENT);
}

TEST(Process, PathSearchSkipsEmptyElementsAndNeverTheCurrentDirectory) {
  tesk_testing::ScratchDir scratch;
  const std::string &dir = scratch.path();
  std::string bin = dir + "/bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  for (std::string f : {dir + "/tool", bin + "/tool"}) {
    std::ofstream(f) << "#!/bin/sh\n";
    chmod(f.c_str(), 0755);
  }
  char *cwd = getcwd(nullptr, 0);
  std::string old_cwd = cwd;
  free(cwd);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  const char *saved = std::getenv("PATH");
  std::string saved_path = saved ? saved : "";
  setenv("PATH", ("::" + bin + ":").c_str(), 1);
  EXPECT_EQ(platform::find_in_path("tool"), bin + "/tool");
  setenv("PATH", ":", 1);
  EXPECT_EQ(platform::find_in_path("tool"), "");
  setenv("PATH", ".", 1);
  EXPECT_EQ(platform::find_in_path("tool"), "./tool");
  EXPECT_EQ(platform::find_in_path("x/tool"), "x/tool");
  setenv("PATH", saved_path.c_str(), 1);
  ASSERT_EQ(chdir(old_cwd.c_str()), 0);
}

TEST(Process, RunningProgramPathIsAbsolute) {
  std::string self = platform::running_program_path();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(self[0], '/');
  struct stat st {};
  EXPECT_EQ(stat(self.c_str(), &st), 0);
}
