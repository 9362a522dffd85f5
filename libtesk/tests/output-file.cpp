// Safe outputs: how each kind of name is written or refused, what a failed
// run removes, and the temporary beside the name.
#include "libtesk/output-file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "libtesk/tests/scratch-dir.h"
#include "testing/devices.h"

namespace {

namespace fs = std::filesystem;

// Each kind of name, what it is written as, and whether a failed run
// removes it.
TEST(OutputFile, NamesAreReplacedWrittenInPlaceOrRefused) {
  ScratchDir dir;
  write_file(dir.file("plain"), "old");
  write_file(dir.file("target"), "kept");
  fs::create_symlink("target", dir.file("link"));
  fs::create_symlink("nowhere/at/all", dir.file("dangling"));
  ASSERT_NE(tesk_testing::make_device(dir.file("null"), tesk_testing::Device::null), "");
  fs::create_symlink("null", dir.file("to-null"));
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  fs::create_symlink("fifo", dir.file("to-fifo"));
  fs::create_directory(dir.file("dir"));
  const struct {
    std::string name;
    output_name_kind kind;
    bool removed;
  } cases[] = {
      {dir.file("missing"), output_name_replace, false},
      {dir.file("plain"), output_name_replace, true},
      {dir.file("link"), output_name_replace, true},
      {dir.file("dangling"), output_name_replace, true},
      {dir.file("to-fifo"), output_name_replace, true},
      {dir.file("null"), output_name_in_place, false},
      {dir.file("to-null"), output_name_in_place, false},
      {dir.file("fifo"), output_name_refused, false},
      {dir.file("dir"), output_name_refused, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    errno = ENOENT;
    EXPECT_EQ(output_name_check(c.name.c_str()), c.kind);
    if (c.kind == output_name_refused) EXPECT_EQ(errno, c.name == dir.file("dir") ? EISDIR : 0);
    struct stat before;
    const bool existed = ::lstat(c.name.c_str(), &before) == 0;
    output_remove_stale(c.name.c_str());
    struct stat after;
    EXPECT_EQ(::lstat(c.name.c_str(), &after) == 0, existed && !c.removed);
  }
  // What the links led to is never touched.
  EXPECT_EQ(read(dir.file("target")), "kept");
  EXPECT_TRUE(fs::is_fifo(dir.file("fifo")));
  struct stat st;
  ASSERT_EQ(::stat(dir.file("null").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(OutputFile, TemporaryBesideTheNameCommitsOrGoes) {
  ScratchDir dir;
  write_file(dir.file("target"), "kept");
  fs::create_symlink("target", dir.file("out"));
  output_temp temp;
  int fd = output_temp_create(dir.file("out").c_str(), ".test", &temp);
  ASSERT_GE(fd, 0);
  ASSERT_NE(temp.path, nullptr);
  EXPECT_EQ(fs::path(temp.path).parent_path(), fs::path(dir.path()));
  EXPECT_EQ(fs::path(temp.path).filename().string().rfind(".test", 0), 0u);
  ASSERT_EQ(::write(fd, "new", 3), 3);
  ::close(fd);
  ASSERT_TRUE(output_temp_commit(&temp, dir.file("out").c_str()));
  EXPECT_EQ(temp.path, nullptr);
  EXPECT_FALSE(fs::is_symlink(dir.file("out")));
  EXPECT_EQ(read(dir.file("out")), "new");
  EXPECT_EQ(read(dir.file("target")), "kept");

  // A rename that cannot happen (over a directory) leaves neither the
  // temporary nor a change behind.
  fs::create_directory(dir.file("d"));
  fd = output_temp_create(dir.file("d").c_str(), ".test", &temp);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_FALSE(output_temp_commit(&temp, dir.file("d").c_str()));
  EXPECT_NE(errno, 0);
  EXPECT_TRUE(fs::is_directory(dir.file("d")));

  fd = output_temp_create(dir.file("gone").c_str(), ".test", &temp);
  ASSERT_GE(fd, 0);
  ::close(fd);
  output_temp_discard(&temp);
  size_t names = 0;
  for (const auto &e : fs::directory_iterator(dir.path())) names += e.path().filename().string().rfind(".test", 0) == 0;
  EXPECT_EQ(names, 0u);

  // A name in a directory that does not exist gets no temporary.
  EXPECT_LT(output_temp_create(dir.file("no/such/out").c_str(), ".test", &temp), 0);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(temp.path, nullptr);
}

}  // namespace
