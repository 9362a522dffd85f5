// Temporaries removed when the program ends before keeping them, kept once
// released, and signals the program ignores left ignored.
#include "libtesk/temp-cleanup.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "libtesk/tests/scratch-dir.h"

namespace {

namespace fs = std::filesystem;

// Runs BODY in a child process; its wait status.
int in_child(const std::function<void()> &body) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // A body that returns is followed by _exit, so the child runs no exit handlers and never goes
    // on into the remaining tests.
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(TempCleanup, FilesGoWhenTheProgramEndsBeforeKeepingThem) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.path() + "/tmpfile", sub = dir.path() + "/tmpdir", inner = sub + "/member";
  struct Case {
    const char *how;
    std::function<void()> end;
    // Whether the child must die of a signal; exit(3) ends it normally, so there it is false.
    bool signalled;
  } cases[] = {
      {"exit", [] { std::exit(3); }, false},
      {"SIGTERM", [] { ::raise(SIGTERM); }, true},
      {"SIGINT", [] { ::raise(SIGINT); }, true},
      {"abort", [] { std::abort(); }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.how);
    // SIGINT is first put back to its default, because an ignored signal is inherited from whoever
    // started the tests and stays ignored; raise would then return and the child would end
    // normally.
    int status = in_child([&] {
      ::signal(SIGINT, SIG_DFL);
      std::ofstream(file) << "x";
      temp_cleanup_add(file.c_str());
      ::mkdir(sub.c_str(), 0700);
      // The directory is registered before the file inside it, so removing things in order of
      // registration would find it not yet empty.
      temp_cleanup_add(sub.c_str(), true);
      std::ofstream(inner) << "y";
      temp_cleanup_add(inner.c_str());
      c.end();
    });
    EXPECT_EQ(WIFSIGNALED(status), c.signalled) << status;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(sub));
  }
}

TEST(TempCleanup, ReleasedFilesStay) {
  ScratchDir dir;
  const std::string kept = dir.path() + "/kept", gone = dir.path() + "/gone";
  int status = in_child([&] {
    std::ofstream(kept) << "x";
    std::ofstream(gone) << "x";
    temp_cleanup_entry *k = temp_cleanup_add(kept.c_str());
    temp_cleanup_add(gone.c_str());
    temp_cleanup_release(k);
    // Releasing null is allowed and leaves the other entries registered, as the removal of the
    // second file shows.
    temp_cleanup_release(nullptr);
    ::raise(SIGTERM);
  });
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_FALSE(fs::exists(gone));
}

TEST(TempCleanup, AnIgnoredSignalStaysIgnored) {
  ScratchDir dir;
  const std::string file = dir.path() + "/file";
  // An ignored raise simply returns, so status 7 proves the child lived past it.
  int status = in_child([&] {
    ::signal(SIGHUP, SIG_IGN);
    std::ofstream(file) << "x";
    temp_cleanup_add(file.c_str());
    ::raise(SIGHUP);
    ::_exit(7);
  });
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
  EXPECT_TRUE(fs::exists(file));
}

}  // namespace
