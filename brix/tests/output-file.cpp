// Output files of the commands: a new content replaces the file only when
// committed, a link at the name is replaced and never written through, and
// appending refuses a link.
#include "brix/output-file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "brix/streams.h"
#include "brix/tests/harness.h"
#include "testing/run.h"

namespace {

using tesk_testing::read_file;
using tesk_testing::ScratchDir;

void write_text(output_file &file, const char *text) { stream_puts_raw(text, file.stream()); }

TEST(OutputFile, ReplacesOnlyWhenCommitted) {
  brix_test::Console console;
  ScratchDir dir;
  std::string path = dir.write("out", "old");
  {
    output_file file(path.c_str());
    write_text(file, "new");
    EXPECT_EQ(read_file(path), "old");  // not yet
  }
  EXPECT_EQ(read_file(path), "old");  // dropped without a commit
  {
    output_file file(path.c_str());
    write_text(file, "new");
    file.commit();
  }
  EXPECT_EQ(read_file(path), "new");
  // No temporary is left beside it.
  EXPECT_EQ(tesk_testing::run("/bin/ls", {"-A", dir.path()}).out, "out\n");
}

TEST(OutputFile, NeverWritesThroughALink) {
  brix_test::Console console;
  ScratchDir dir;
  std::string victim = dir.write("victim", "keep");
  std::string link = dir.file("link");
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  {
    output_file file(link.c_str());
    write_text(file, "dump");
    file.commit();
  }
  EXPECT_EQ(read_file(victim), "keep");
  struct stat info;
  ASSERT_EQ(lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(read_file(link), "dump");

  std::string link2 = dir.file("link2");
  ASSERT_EQ(symlink(victim.c_str(), link2.c_str()), 0);
  int caught = brix_test::run_caught([&] { output_file file(link2.c_str(), output_file::append); });
  EXPECT_NE(caught, 0);
  EXPECT_NE(console.err().find(link2 + ": "), std::string::npos);
  EXPECT_EQ(read_file(victim), "keep");
}

// The maintenance dumps that take a file name write through the same safe
// output: a link at the name is replaced, its target kept.
TEST(OutputFile, MaintenanceDumpsReplaceALink) {
  brix_test::initialise_debugger_once();
  brix_test::Console console;
  ScratchDir dir;
  std::string victim = dir.write("victim", "keep");
  for (const char *command : {"maint print reggroups ", "maint print dummy-frames "}) {
    std::string link = dir.file("link");
    std::remove(link.c_str());
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    EXPECT_EQ(brix_test::dispatch_with_input((command + link).c_str(), ""), 0) << console.err();
    EXPECT_EQ(read_file(victim), "keep") << command;
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << command;
  }
}

TEST(OutputFile, AppendsAndReportsOpenFailures) {
  brix_test::Console console;
  ScratchDir dir;
  std::string path = dir.write("log", "one\n");
  {
    output_file file(path.c_str(), output_file::append);
    write_text(file, "two\n");
    file.commit();
  }
  EXPECT_EQ(read_file(path), "one\ntwo\n");
  std::string missing = dir.file("no/such/dir");
  EXPECT_NE(brix_test::run_caught([&] { output_file file(missing.c_str()); }), 0);
  EXPECT_EQ(console.err(), missing + ": No such file or directory.\n");
}

}  // namespace
