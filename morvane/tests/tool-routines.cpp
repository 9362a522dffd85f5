// The tools' shared routines: mode strings, temporary files beside a file,
// address parsing, byte-order words, member lines and the demangling wrapper.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "morvane/tools.h"
#include "testing/run.h"

namespace {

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
  tesk_testing::TempDir dir;
  char *a = tool_temp_name_near(dir.file("object.o").c_str());
  char *b = tool_temp_name_near(dir.file("object.o").c_str());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const std::string prefix = dir.path() + "/st";
  EXPECT_EQ(std::string(a).rfind(prefix, 0), 0u) << a;
  EXPECT_EQ(std::strlen(a), prefix.size() + 6);
  EXPECT_STRNE(a, b);
  // The names are taken on disk at once, readable by their owner only.
  struct stat st;
  ASSERT_EQ(stat(a, &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  unlink(a);
  unlink(b);
  std::free(a);
  std::free(b);

  // A bare name: the current directory.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  char *bare = tool_temp_name_near("object.o");
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(std::string(bare).rfind("st", 0), 0u) << bare;
  EXPECT_EQ(access((dir.path() + "/" + bare).c_str(), F_OK), 0);
  unlink((dir.path() + "/" + bare).c_str());
  std::free(bare);

  // A directory that is not there gives no name.
  EXPECT_EQ(tool_temp_name_near(dir.file("missing/object.o").c_str()), nullptr);
}

TEST(ToolRoutines, ParseAddress) {
  struct Case {
    const char *text;
    jorb_vma value;
  };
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

std::string demangled(jorb *handle, const char *name) {
  char *text = tool_demangle(handle, name);
  std::string s = text;
  std::free(text);
  return s;
}

TEST(ToolRoutines, Demangle) {
  EXPECT_EQ(demangled(nullptr, "_Z4bumpi"), "bump(int)");
  EXPECT_EQ(demangled(nullptr, "main"), "main");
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
  EXPECT_EQ(demangled(&handle, "_.._Z4bumpi"), "..bump(int)");
  jorb_target plain{};
  handle.xvec = &plain;
  EXPECT_EQ(demangled(&handle, ""), "");
  EXPECT_EQ(demangled(&handle, "_main"), "_main");
}

TEST(ToolRoutines, MemberLineOfAPlainFile) {
  tesk_testing::TempDir dir;
  std::string path = dir.write("plain.o", "x");
  jorb_set_target_config(&tool_target_config);
  jorb_init();
  jorb *handle = jorb_openr(path.c_str(), nullptr);
  ASSERT_NE(handle, nullptr);
  char *text = nullptr;
  std::size_t size = 0;
  std::FILE *stream = open_memstream(&text, &size);
  tool_print_member_line(stream, handle, true);
  std::fclose(stream);
  EXPECT_EQ(std::string(text, size), path + "\n");
  std::free(text);
  jorb_close(handle);
}

}  // namespace
