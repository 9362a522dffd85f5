// The temporary-file lists and the interrupt handler.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "drux/driver.h"
#include "testing/run.h"

namespace {

bool exists(const std::string &p) { return std::filesystem::exists(p); }

}  // namespace

TEST(DruxTempFiles, ListsDeleteOnlyRegularFilesOnce) {
  tesk_testing::ScratchDir dir;
  std::string a = dir.write("a", ""), b = dir.write("b", ""), d = dir.file("d");
  std::filesystem::create_directory(d);
  drux::temp_record_file(a.c_str(), true, false);
  drux::temp_record_file(a.c_str(), true, true);
  drux::temp_record_file(b.c_str(), false, true);
  drux::temp_record_file(d.c_str(), true, true);
  drux::temp_clear_failure_queue();
  drux::temp_delete_failure_files();
  EXPECT_TRUE(exists(b));
  drux::temp_record_file(b.c_str(), false, true);
  // A file a failed pass left as it found it is kept (it may be one of the
  // pass's inputs); one the pass wrote goes.
  drux::temp_delete_failure_files();
  EXPECT_TRUE(exists(b));
  dir.write("b", "half an object");
  drux::temp_delete_failure_files();
  EXPECT_FALSE(exists(b));
  EXPECT_TRUE(exists(a));
  drux::temp_delete_all();
  EXPECT_FALSE(exists(a));
  EXPECT_TRUE(exists(d));  // a directory is never removed
  drux::temp_clear_failure_queue();
}

// A process busy changing the lists is interrupted again and again: the
// handler must find both lists whole, delete every file on them and end
// the process by the signal.
TEST(DruxTempFiles, InterruptWhileTheListsChange) {
  for (int round = 0; round < 20; ++round) {
    tesk_testing::ScratchDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      drux::install_signal_handlers();
      for (int i = 0; i < 50; ++i) {
        std::string f = dir.write("keep" + std::to_string(i), "");
        drux::temp_record_file(f.c_str(), i % 2 == 0, i % 2 == 1);
      }
      if (write(ready[1], "x", 1) != 1) _exit(3);
      for (unsigned n = 0;; ++n) {
        std::string name = dir.file("churn" + std::to_string(n % 64));
        drux::temp_record_file(name.c_str(), n % 3 == 0, n % 3 != 0);
        if (n % 7 == 0) drux::temp_clear_failure_queue();
        if (n % 97 == 0) {
          // Keep the always-delete list long, but let it be rebuilt too.
          drux::temp_record_file(dir.file("keep0").c_str(), true, false);
        }
      }
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    usleep(static_cast<useconds_t>(500 + round * 300));
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << " status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT) << "round " << round;
    // The odd files were on the failure list, which the churn empties from
    // time to time; the even ones stay on the always-delete list.
    for (int i = 0; i < 50; i += 2) EXPECT_FALSE(exists(dir.file("keep" + std::to_string(i)))) << i;
  }
}

TEST(DruxTempFiles, SignalTexts) {
  EXPECT_STREQ(drux::signal_description(SIGSEGV), "Segmentation fault");
  EXPECT_STREQ(drux::signal_description(SIGABRT), "Aborted");
  EXPECT_STREQ(drux::signal_name(SIGINT), "SIGINT");
  EXPECT_STREQ(drux::signal_description(SIGKILL), "Signal 9");
  EXPECT_EQ(drux::signal_description(drux::signal_max()), nullptr);
  EXPECT_EQ(drux::signal_number_of("SIGTERM"), SIGTERM);
  EXPECT_EQ(drux::signal_number_of("SIGNOPE"), 0);
  EXPECT_STREQ(drux::xstrerror(ENOENT), "No such file or directory");
  EXPECT_STREQ(drux::xstrerror(99999), "undocumented error #99999");
}
