// The same signal twice, the second while the program is removing its
// temporaries after the first (a second Ctrl-C, or timeout signalling the
// child and then its group): the removal finishes, the program ends by the
// signal, nothing is left beside the output and the old output is kept.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/run.h"

namespace {

namespace fs = std::filesystem;
using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

std::vector<std::string> names_in(const ScratchDir &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SignalDuringCleanUp, TheTemporaryGoesAndTheOldOutputStays) {
  const std::string source = "\t.data\n\t.byte 1\n";
  const struct Program {
    const char *name;
    std::vector<std::string> args;  // the input is "in", the output "out"
    const char *input_from;         // the assembler that makes the input object, or null for source text
  } programs[] = {
      {"mips-as", {"-o", "out", "in"}, nullptr},
      {"v850-as", {"-o", "out", "in"}, nullptr},
      {"mips-kelm", {"-r", "-o", "out", "in"}, "mips-as"},
      {"v850-kelm", {"-r", "-o", "out", "in"}, "v850-as"},
      {"v850-tansel", {"in", "out"}, "v850-as"},
      {"mips-tansel", {"-o", "out", "in"}, "mips-as"},
  };
  // Where the first signal comes: as the temporary is made, or when it is
  // finished and about to take the output's name.
  const struct {
    const char *at;
    int signal;
  } points[] = {{"create", SIGINT}, {"rename", SIGTERM}, {"create", SIGTERM}, {"rename", SIGINT}};
  for (const Program &p : programs) {
    for (const auto &point : points) {
      SCOPED_TRACE(std::string(p.name) + ", signal " + std::to_string(point.signal) + " at " + point.at);
      ScratchDir dir;
      if (p.input_from != nullptr) {
        dir.write("in.s", source);
        RunResult made = tesk_testing::run(tesk_testing::bin(p.input_from), {"-o", dir.file("in"), dir.file("in.s")});
        ASSERT_EQ(made.status, 0) << made.err;
        fs::remove(dir.file("in.s"));
      } else {
        dir.write("in", source);
      }
      const std::string input = tesk_testing::read_file(dir.file("in"));
      dir.write("out", "the old output\n");
      const std::vector<std::string> before = names_in(dir);
      tesk_testing::RunOptions opts;
      opts.cwd = dir.path();
      opts.env = {{"LD_PRELOAD", TESK_SIGNAL_AT_OUTPUT},
                  {"TESK_SIGNAL", std::to_string(point.signal)},
                  {"TESK_SIGNAL_AT", point.at},
                  {"TESK_SIGNAL_AGAIN", "1"}};
      RunResult r = tesk_testing::run(tesk_testing::bin(p.name), p.args, opts);
      EXPECT_EQ(r.signal, point.signal) << r.err;
      EXPECT_EQ(names_in(dir), before);
      EXPECT_EQ(tesk_testing::read_file(dir.file("out")), "the old output\n");
      EXPECT_EQ(tesk_testing::read_file(dir.file("in")), input);
    }
  }
}

// Whether a file other than OUTPUT is made in the directory watched by
// NOTIFY before the program PID ends (then *STATUS is its wait status) or
// the bound passes.
bool temporary_made(int notify, pid_t pid, const std::string &output, int *status) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, status, WNOHANG) == pid) return false;
    pollfd fd = {notify, POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) continue;
    alignas(inotify_event) char events[4096];
    const ssize_t got = read(notify, events, sizeof events);
    for (ssize_t at = 0; at < got;) {
      const auto *e = reinterpret_cast<const inotify_event *>(events + at);
      if (e->len > 0 && output != e->name) return true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return false;
}

// Two signals of one kind sent back to back to the program's process group
// by another process while a large output is being written: the program
// (and the linker a driver runs) ends by the signal, and neither the
// output's temporary nor a driver's own is left.  The second signal can
// come before the handler of the first holds it back; enough tries are
// made for that to happen.
TEST(SignalDuringCleanUp, TheSameSignalTwiceFromAnotherProcess) {
  // A driver ended by the signal leaves its linker to this process, which
  // then waits for it too.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  ScratchDir dir;
  dir.write("big.bin", std::string(std::size_t{48} << 20, '\x5a'));
  RunResult made =
      tesk_testing::run(tesk_testing::bin("v850-kelm"), {"-r", "-b", "binary", "-o", dir.file("big.o"), dir.file("big.bin")});
  ASSERT_EQ(made.status, 0) << made.err;
  fs::create_directory(dir.file("tmp"));
  const std::vector<std::string> before = names_in(dir);
  const struct {
    const char *name;
    std::vector<std::string> args;  // the output is "out"
  } programs[] = {
      {"v850-kelm", {"-r", "-o", "out", "big.o"}},
      {"mips-kelm", {"-r", "-b", "binary", "-o", "out", "big.bin"}},
      {"v850-drux", {"-nostdlib", "-r", "-o", "out", "big.o"}},
      {"v850-tansel", {"big.o", "out"}},
  };
  constexpr int tries = 8;
  for (const auto &p : programs) {
    for (int sig : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(p.name) + ", signal " + std::to_string(sig));
      int interrupted = 0;
      for (int t = 0; t < tries; t++) {
        fs::remove(dir.file("out"));
        const int notify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(notify, 0);
        ASSERT_GE(inotify_add_watch(notify, dir.path().c_str(), IN_CREATE), 0);
        tesk_testing::RunOptions opts;
        opts.cwd = dir.path();
        opts.env = {{"TMPDIR", dir.file("tmp")}};
        opts.own_process_group = true;
        std::string error;
        tesk_testing::Child c = tesk_testing::spawn(tesk_testing::bin(p.name), p.args, opts, &error);
        ASSERT_GE(c.pid, 0) << error;
        close(c.in);
        int status = 0;
        bool ended = !temporary_made(notify, c.pid, "out", &status);
        close(notify);
        if (!ended) {
          kill(-c.pid, sig);
          kill(-c.pid, sig);
        }
        // Every process of the group, the leader first.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
          int st = 0;
          const pid_t done = waitpid(-c.pid, &st, WNOHANG);
          if (done == c.pid) status = st;
          if (done < 0) break;
          if (done == 0 && std::chrono::steady_clock::now() > deadline) {
            kill(-c.pid, SIGKILL);
            ADD_FAILURE() << "the programs did not end";
          }
          if (done == 0) {
            pollfd none{};
            poll(&none, 0, 10);
          }
        }
        close(c.out);
        close(c.err);
        if (WIFSIGNALED(status) && WTERMSIG(status) == sig) interrupted++;
        std::vector<std::string> after = names_in(dir);
        std::erase(after, "out");
        EXPECT_EQ(after, before) << "try " << t;
        EXPECT_TRUE(fs::is_empty(dir.file("tmp"))) << "try " << t;
        // Each try starts from the same files.
        for (const std::string &name : after)
          if (!std::binary_search(before.begin(), before.end(), name)) fs::remove(dir.file(name));
        for (const auto &e : fs::directory_iterator(dir.file("tmp"))) fs::remove(e.path());
      }
      // The signals came while the output was being written.
      EXPECT_GT(interrupted, 0);
    }
  }
}

}  // namespace
