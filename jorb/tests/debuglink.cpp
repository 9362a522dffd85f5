// Separate debugging files: the CRC-32, the three places searched, a file
// with the wrong CRC passed over, and link names that try to leave the
// directories searched.
#include "debug-fixtures.h"
#include "format-support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace {

using namespace debug_test;

TEST(JorbDebuglinkCrc, IsTheCrcOfIeee8023) {
  const unsigned char check[] = "123456789";
  EXPECT_EQ(jorb_debuglink_crc32(0, check, 9), 0xcbf43926ul);
  EXPECT_EQ(jorb_debuglink_crc32(jorb_debuglink_crc32(0, check, 4), check + 4, 5), 0xcbf43926ul);
  EXPECT_EQ(jorb_debuglink_crc32(0, check, 0), 0ul);
}

class JorbDebuglink : public ::testing::Test {
 protected:
  void SetUp() override {
    use_debug_vectors();
    dir_ = temp_.path();
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    if (ajorb_ != nullptr) jorb_close(ajorb_);
  }

  // Writes a debugging file and returns the CRC of its contents.
  unsigned long write_file(const std::string &path, const std::string &contents) {
    std::string full = temp_.file(path);
    fmt_test::run("mkdir -p '" + full.substr(0, full.rfind('/')) + "'");
    fmt_test::write_file(full, contents);
    return jorb_debuglink_crc32(0, reinterpret_cast<const unsigned char *>(contents.data()), contents.size());
  }

  // A handle named `name` whose link section names `link` with `crc`.
  void open_linked(const std::string &name, const std::string &link, unsigned long crc, bool big = false) {
    Out sec{big, {}};
    sec.str(link);
    while (sec.size() % 4 != 0) sec.u8(0);
    sec.u32(crc);
    name_ = name;
    ajorb_ = open_image(jorb_test::build_image(big, {debug_section(".gnu_debuglink", sec.b)}, {}), name_.c_str(), big);
    ASSERT_NE(ajorb_, nullptr);
  }

  std::string follow(const char *directory) {
    char *path = jorb_follow_debuglink_file(ajorb_, directory);
    std::string result = or_null(path);
    std::free(path);
    return result;
  }

  fmt_test::ScratchDir temp_;
  std::string dir_;
  std::string name_;
  jorb *ajorb_ = nullptr;
};

TEST_F(JorbDebuglink, FoundBesideTheObjectThenInItsDebugDirectory) {
  unsigned long crc = write_file(".debug/prog.dbg", "debugging data");
  open_linked(dir_ + "/prog", "prog.dbg", crc);
  EXPECT_EQ(follow(nullptr), dir_ + "/.debug/prog.dbg");
  // One beside the object with the same contents comes first.
  write_file("prog.dbg", "debugging data");
  EXPECT_EQ(follow(nullptr), dir_ + "/prog.dbg");
}

TEST_F(JorbDebuglink, WrongCrcIsRefused) {
  unsigned long crc = write_file("prog.dbg", "debugging data");
  write_file(".debug/prog.dbg", "other data");
  open_linked(dir_ + "/prog", "prog.dbg", crc ^ 1);
  EXPECT_EQ(follow(nullptr), "(null)");
  EXPECT_EQ(follow(dir_.c_str()), "(null)");
}

// The CRC is a word in the handle's byte order after the name's padding.
TEST_F(JorbDebuglink, CrcInTheDataByteOrder) {
  unsigned long crc = write_file("sub/abcde.dbg", "bytes");
  open_linked(dir_ + "/sub/abcde", "abcde.dbg", crc, true);
  EXPECT_EQ(follow(nullptr), dir_ + "/sub/abcde.dbg");
}

// Under the global directory the object's own directory is repeated: an
// absolute one follows the global directory at once, a relative one after
// a separator, also when the global directory is a single character.
TEST_F(JorbDebuglink, GlobalDirectory) {
  unsigned long crc = write_file("global" + dir_ + "/obj/prog.dbg", "global data");
  open_linked(dir_ + "/obj/prog", "prog.dbg", crc);
  EXPECT_EQ(follow((dir_ + "/global").c_str()), dir_ + "/global" + dir_ + "/obj/prog.dbg");
  EXPECT_EQ(follow((dir_ + "/global/").c_str()), dir_ + "/global/" + dir_ + "/obj/prog.dbg");
  jorb_close(ajorb_);

  char saved[PATH_MAX];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(dir_.c_str()), 0);
  crc = write_file("g/sub/x.dbg", "relative");
  open_linked("sub/x", "x.dbg", crc);
  EXPECT_EQ(follow("g"), "g/sub/x.dbg");
  EXPECT_EQ(follow(nullptr), "(null)");
  ASSERT_EQ(::chdir(saved), 0);
}

TEST_F(JorbDebuglink, BackslashEndsTheObjectDirectory) {
  unsigned long crc = write_file("w\\prog.dbg", "dos style");
  open_linked(dir_ + "/w\\prog", "prog.dbg", crc);
  EXPECT_EQ(follow(nullptr), dir_ + "/w\\prog.dbg");
}

// A link name is a plain file name: one with a separator or ".." would lead
// outside the directories searched and is not followed, even when the file
// it names exists with the right CRC.
TEST_F(JorbDebuglink, LinkNamesThatLeaveTheDirectoriesAreRefused) {
  unsigned long crc = write_file("secret", "outside");
  write_file("obj/.debug/x", "");
  for (const char *link : {"../secret", "..", "/etc/passwd", "sub/../../secret", "..\\secret", ".debug/../../secret"}) {
    SCOPED_TRACE(link);
    if (ajorb_ != nullptr) jorb_close(ajorb_);
    open_linked(dir_ + "/obj/prog", link, crc);
    EXPECT_EQ(follow(nullptr), "(null)");
    EXPECT_EQ(follow((dir_ + "/obj").c_str()), "(null)");
  }
}

TEST_F(JorbDebuglink, UnusableLinkSections) {
  unsigned long crc = write_file("prog.dbg", "debugging data");
  struct Case {
    const char *what;
    Bytes contents;
  } cases[] = {
      {"no NUL", Bytes{'p', 'r', 'o', 'g'}},
      {"no room for the CRC", Bytes{'p', 'r', 'o', 'g', '.', 'd', 'b', 'g', 0, 0, 0, 0, 1, 2}},
      {"empty name", Bytes{0, 0, 0, 0, 1, 2, 3, 4}},
      {"empty section", Bytes{}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (ajorb_ != nullptr) jorb_close(ajorb_);
    name_ = dir_ + "/prog";
    ajorb_ = open_image(jorb_test::build_image(false, {debug_section(".gnu_debuglink", c.contents)}, {}), name_.c_str());
    ASSERT_NE(ajorb_, nullptr);
    EXPECT_EQ(follow(nullptr), "(null)");
  }
  jorb_close(ajorb_);
  // No link section at all.
  ajorb_ = open_image(jorb_test::build_image(false, {code_section(".text", 0, 4)}, {}), name_.c_str());
  EXPECT_EQ(follow(nullptr), "(null)");
  (void)crc;
}

}  // namespace
