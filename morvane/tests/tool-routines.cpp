// The tools' shared routines: mode strings, temporary files beside a file,
// address parsing, byte-order words, member lines and the demangling wrapper.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "morvane/tools.h"
#include "testing/run.h"

namespace {

// The buffer takes ten characters, the type letter and nine permission letters, and its zero fill
// guarantees a terminator.
std::string mode_text(unsigned long mode) {
  char buf[11] = {};
  tool_mode_text(mode, buf);
  return buf;
}

TEST(ToolRoutines, ModeText) {
  struct Case {
    unsigned long mode;
    const char *text;
  };
  // The type is judged by all of bits 12 to 15, not by the 0x4000 bit alone: 0x5000 has that bit
  // and still gives '-'. Higher bits are ignored, so 0x14000 counts as 0x4000 and gives 'd'.
  const Case cases[] = {
      {0100644, "-rw-r--r--"}, {040755, "drwxr-xr-x"}, {0, "----------"},
      // Set-id and sticky bits are not shown.
      {0107777, "-rwxrwxrwx"}, {0x4fff, "drwxrwxrwx"}, {0x5000, "----------"},
      {0x3fff, "-rwxrwxrwx"}, {0x14000, "d---------"},
  };
  for (const Case &c : cases) EXPECT_EQ(mode_text(c.mode), c.text) << std::oct << c.mode;
  EXPECT_EQ(tool_mode_type_letter(0x4000), 'd');
  EXPECT_EQ(tool_mode_type_letter(0x8000 | 0644), '-');
}

TEST(ToolRoutines, TempFileBesideAPath) {
  tesk_testing::ScratchDir dir;
  // Starting at -1 lets the later check on the descriptor prove that the call set it.
  int fa = -1, fb = -1;
  char *a = tool_temp_name_near(dir.file("object.o").c_str(), &fa);
  // The first file still exists here, so the same path must yield a second, different name.
  char *b = tool_temp_name_near(dir.file("object.o").c_str(), &fb);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const std::string prefix = dir.path() + "/st";
  EXPECT_EQ(std::string(a).rfind(prefix, 0), 0u) << a;
  // Six characters follow "st", and nothing comes after them.
  EXPECT_EQ(std::strlen(a), prefix.size() + 6);
  EXPECT_STRNE(a, b);
  // The names are taken on disk at once, readable by their owner only, and
  // the descriptor handed back is that very file.
  struct stat st, open_st;
  ASSERT_EQ(stat(a, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  ASSERT_GE(fa, 0);
  ASSERT_EQ(fstat(fa, &open_st), 0);
  EXPECT_EQ(open_st.st_ino, st.st_ino);
  EXPECT_EQ(write(fa, "abc", 3), 3);
  // Written through the descriptor and read back by name, so both must reach one file.
  EXPECT_EQ(tesk_testing::read_file(a), "abc");
  EXPECT_NE(fcntl(fa, F_GETFD) & FD_CLOEXEC, 0);
  close(fa);
  close(fb);
  unlink(a);
  unlink(b);
  std::free(a);
  std::free(b);

  // A bare name: the current directory.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  int fd = -1;
  char *bare = tool_temp_name_near("object.o", &fd);
  // The working directory belongs to the whole process, so it is restored before the next
  // assertion can leave the test.
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_NE(bare, nullptr);
  close(fd);
  EXPECT_EQ(std::string(bare).rfind("st", 0), 0u) << bare;
  EXPECT_EQ(access((dir.path() + "/" + bare).c_str(), F_OK), 0);
  unlink((dir.path() + "/" + bare).c_str());
  std::free(bare);

  // A directory that is not there gives no name and no descriptor.
  EXPECT_EQ(tool_temp_name_near(dir.file("missing/object.o").c_str(), &fd), nullptr);
  // fd still held the number of the descriptor closed above, so -1 shows that the failed call
  // overwrote it.
  EXPECT_EQ(fd, -1);
}

TEST(ToolRoutines, OutputTargetFollowsLinks) {
  tesk_testing::ScratchDir dir;
  const std::string real = dir.write("real.a", "x");
  ASSERT_EQ(symlink(real.c_str(), dir.file("one.a").c_str()), 0);
  // This link's text is relative and must be resolved from the link's own directory; it also makes
  // a chain of two links.
  ASSERT_EQ(symlink("one.a", dir.file("two.a").c_str()), 0);
  ASSERT_EQ(symlink("nowhere.a", dir.file("dangling.a").c_str()), 0);
  char resolved[4096];
  // The scratch path may itself run through links, so followed links are compared with the fully
  // resolved path, while plain names must come back unchanged.
  ASSERT_NE(realpath(real.c_str(), resolved), nullptr);
  struct Case {
    std::string name;
    const char *expected;  // NULL: no target
  };
  // Kept in a variable because the table stores a pointer into it.
  const std::string missing = dir.file("new.a");
  const Case cases[] = {
      {real, real.c_str()},
      {missing, missing.c_str()},
      {dir.file("one.a"), resolved},
      {dir.file("two.a"), resolved},
      {dir.file("dangling.a"), nullptr},
  };
  for (const Case &c : cases) {
    char *target = tool_output_target(c.name.c_str());
    if (c.expected == nullptr) {
      EXPECT_EQ(target, nullptr) << c.name;
    } else {
      ASSERT_NE(target, nullptr) << c.name;
      EXPECT_STREQ(target, c.expected);
    }
    std::free(target);
  }
}

TEST(ToolRoutines, ParseAddress) {
  struct Case {
    const char *text;
    jorb_vma value;
  };
  // The prefix picks the base: "0X1f" is 16 + 15 = 31, and the leading zero makes "010" octal, 8.
  // The last case is the highest 64-bit address, which must be accepted as a value.
  const Case cases[] = {{"0x100", 256}, {"0X1f", 31}, {"010", 8}, {"0", 0}, {"4096", 4096},
                        {"0xffffffffffffffff", ~static_cast<jorb_vma>(0)}};
  for (const Case &c : cases) EXPECT_EQ(tool_parse_address(c.text, "--start-address"), c.value) << c.text;
}

TEST(ToolRoutines, EndianText) {
  EXPECT_STREQ(tool_endian_text(JORB_ENDIAN_BIG), "big endian");
  EXPECT_STREQ(tool_endian_text(JORB_ENDIAN_LITTLE), "little endian");
  EXPECT_STREQ(tool_endian_text(JORB_ENDIAN_UNKNOWN), "endianness unknown");
  EXPECT_STREQ(tool_endian_text(7), "endianness unknown");
}

// The result is the caller's to free, and it must not be null even for a name that does not
// demangle, since a string is built from it.
std::string demangled(jorb *handle, const char *name) {
  char *text = tool_demangle(handle, name);
  std::string s = text;
  std::free(text);
  return s;
}

TEST(ToolRoutines, Demangle) {
  EXPECT_EQ(demangled(nullptr, "_Z4bumpi"), "bump(int)");
  EXPECT_EQ(demangled(nullptr, "main"), "main");
  // Leading dots are set aside while the rest is demangled, then put back.
  EXPECT_EQ(demangled(nullptr, "..._Z4bumpi"), "...bump(int)");
  EXPECT_EQ(demangled(nullptr, "...."), "....");
  EXPECT_EQ(demangled(nullptr, ""), "");

  // A target that puts '_' before C names: it is dropped first, also from a
  // name that does not demangle; a target without one drops nothing.
  jorb_target underscore{};
  underscore.symbol_leading_char = '_';
  jorb handle{};
  handle.xvec = &underscore;
  EXPECT_EQ(demangled(&handle, "__Z4bumpi"), "bump(int)");
  EXPECT_EQ(demangled(&handle, "_main"), "main");
  // The order matters: dropping '_' leaves ".._Z4bumpi", and only then are the dots set aside.
  EXPECT_EQ(demangled(&handle, "_.._Z4bumpi"), "..bump(int)");
  jorb_target plain{};
  handle.xvec = &plain;
  // With no leading character the field is '\0', which equals the terminator of an empty name; a
  // bare comparison would match and step past the end.
  EXPECT_EQ(demangled(&handle, ""), "");
  EXPECT_EQ(demangled(&handle, "_main"), "_main");
}

TEST(ToolRoutines, MemberLineOfAPlainFile) {
  tesk_testing::ScratchDir dir;
  std::string path = dir.write("plain.o", "x");
  // The target configuration is set before the library is initialised, and both come before the
  // open.
  jorb_set_target_config(&tool_target_config);
  jorb_init();
  jorb *handle = jorb_openr(path.c_str(), nullptr);
  ASSERT_NE(handle, nullptr);
  char *text = nullptr;
  std::size_t size = 0;
  std::FILE *stream = open_memstream(&text, &size);
  tool_print_member_line(stream, handle, true);
  // Closing the stream makes text and size final; the buffer then remains to be freed here.
  std::fclose(stream);
  EXPECT_EQ(std::string(text, size), path + "\n");
  std::free(text);
  jorb_close(handle);
}

}  // namespace
