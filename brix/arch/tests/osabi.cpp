// OS ABIs: names, the ELF sniffer over identification bytes and note
// sections, the user's choice and its commands.
#include <gtest/gtest.h>

#include <string>

#include "brix/arch/arch.h"
#include "brix/tests/harness.h"
#include "testing/run.h"

namespace {

using brix_test::Console;
using brix_test::run_caught;
using tesk_testing::ScratchDir;

// Builds tiny m68k ELF objects, alters their identification bytes or gives them note sections, and
// compares the number brixarch_lookup_osabi returns with the expected one. A test goes from
// object() to an optional patch() to sniff(), in that order, because patching rewrites a finished
// file. The last test also drives the set and show commands; that setting outlives a single
// lookup, so it ends by going back to "auto".
class Osabi : public ::testing::Test {
 protected:
  void SetUp() override { brix_test::initialise_debugger_once(); }

  // An m68k object made by clang, with ASM placed at file scope.
  std::string object(const std::string &name, const std::string &assembly = "") {
    std::string source = dir_.write(name + ".c", "int f(void) { return 1; }\n" + assembly);
    std::string path = dir_.file(name + ".o");
    auto r = tesk_testing::run("/usr/bin/env", {"clang", "--target=m68k-elf", "-c",
                                                source, "-o", path});
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
  }

  // Changes identification bytes of the file's ELF header.
  static void patch(const std::string &path, std::size_t offset, const std::string &bytes) {
    std::string data = tesk_testing::read_file(path);
    // Replacing as many bytes as are inserted keeps the file length and every later offset
    // unchanged.
    data.replace(offset, bytes.size(), bytes);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }

  static int sniff(const std::string &path) {
    jorb *handle = jorb_openr(path.c_str(), nullptr);
    EXPECT_NE(handle, nullptr);
    // EXPECT_NE records a failure but does not stop, so a null handle has to leave here. The value
    // -99 matches no number the tests expect.
    if (handle == nullptr)
      return -99;
    EXPECT_TRUE(jorb_check_format(handle, jorb_object));
    // The result is taken before the handle is closed and returned afterwards.
    int osabi = brixarch_lookup_osabi(handle);
    jorb_close(handle);
    return osabi;
  }

  ScratchDir dir_;
};

// A note in the named section: name size, description size, type, the
// name padded to 4, then the description words.
std::string note(const char *section, int name_size, int desc_size, const char *name,
                 const std::string &words) {
  // The text is unescaped twice, by clang as a C string and then by the assembler. A caller's
  // "GNU\\\\0" is GNU\\0 in the C source and GNU\0 in the assembly, which makes the 4 bytes that
  // name_size announces. The note type is fixed at 1.
  return std::string("__asm__(\".section ") + section + ",\\\"a\\\",@note\\n" +
         ".long " + std::to_string(name_size) + "," + std::to_string(desc_size) + ",1\\n" +
         ".ascii \\\"" + name + "\\\"\\n.balign 4\\n" + words + "\\n\");\n";
}

// 22 is the last number with a name; 23 and -1 lie just outside the table and give a placeholder
// instead of reading past it.
TEST(OsabiNames, NumbersAndInvalid) {
  EXPECT_STREQ(osabi_name_of(0), "none");
  EXPECT_STREQ(osabi_name_of(5), "Zunt/Linux");
  EXPECT_STREQ(osabi_name_of(22), "Cygwin");
  EXPECT_STREQ(osabi_name_of(23), "<invalid>");
  EXPECT_STREQ(osabi_name_of(-1), "<invalid>");
}

TEST_F(Osabi, IdentificationByte) {
  struct Case {
    char byte;
    int osabi;
  };
  // Pairs of the byte at offset 7 and the expected number: byte 3 gives 5, "Zunt/Linux". Bytes 5
  // and 0 both end as 0, "none".
  const Case cases[] = {{1, 16}, {2, 9}, {3, 5}, {4, 2}, {6, 3}, {9, 7}, {5, 0}, {0, 0}};
  for (const Case &c : cases) {
    std::string path = object("id" + std::to_string(int(c.byte)));
    // The count-and-character constructor makes a one-byte string even for byte 0, where a C
    // string would be empty and patch nothing.
    patch(path, 7, std::string(1, c.byte));
    EXPECT_EQ(sniff(path), c.osabi) << int(c.byte);
  }
}

TEST_F(Osabi, FreeBsdInThePadding) {
  std::string path = object("pad");
  // The explicit length keeps the terminating NUL, so bytes 8 to 15 are overwritten and byte 7
  // stays as clang wrote it.
  patch(path, 8, std::string("FreeBSD\0", 8));
  EXPECT_EQ(sniff(path), 7);
}

TEST_F(Osabi, AbiTagNotes) {
  struct Case {
    const char *what;
    std::string assembly;
    int osabi;
  };
  // With the owner GNU the first description word picks the system: 1 gives 2 and 0 gives 5. The
  // same words under the owner XYZ give 0, so the owner has to match first.
  const Case cases[] = {
      {"hurd", note(".note.ABI-tag", 4, 16, "GNU\\\\0", ".long 1,2,6,0"), 2},
      {"linux", note(".note.ABI-tag", 4, 16, "GNU\\\\0", ".long 0,2,6,0"), 5},
      {"freebsd", note(".note.ABI-tag", 8, 4, "FreeBSD\\\\0", ".long 1"), 7},
      {"netbsd", note(".note.netbsd.ident", 7, 4, "NetBSD\\\\0", ".long 1"), 9},
      {"other owner", note(".note.ABI-tag", 4, 16, "XYZ\\\\0", ".long 1,2,6,0"), 0},
      // A short section is read only as far as it goes.
      {"short", "__asm__(\".section .note.ABI-tag,\\\"a\\\",@note\\n.long 4\\n\");\n", 0},
  };
  for (const Case &c : cases) {
    std::string name = c.what;
    // The label becomes part of a file name, so "other owner" is built as other_owner.o.
    for (char &ch : name)
      if (ch == ' ')
        ch = '_';
    EXPECT_EQ(sniff(object(name, c.assembly)), c.osabi) << c.what;
  }
}

TEST_F(Osabi, UnknownOsNumberIsOnlyAWarning) {
  Console console;
  std::string path = object("bad", note(".note.ABI-tag", 4, 16, "GNU\\\\0", ".long 77,2,6,0"));
  // Starting from -2, a value of 0 afterwards proves that the lookup returned and was not cut
  // short by an error.
  int result = -2;
  EXPECT_EQ(run_caught([&] { result = sniff(path); }), 0);
  EXPECT_EQ(result, 0);
  EXPECT_NE(console.err().find("unknown OS number 77"), std::string::npos);
}

TEST_F(Osabi, OtherFormatsAndNoFile) {
  std::string srec = dir_.write("t.srec", "S00600004844521B\nS1060000010203F3\nS9030000FC\n");
  EXPECT_EQ(sniff(srec), 0);
  // No file at all gives -1, which stays distinct from 0 for a file whose ABI is not recognised.
  EXPECT_EQ(brixarch_lookup_osabi(nullptr), -1);
}

TEST_F(Osabi, SettingAndShow) {
  Console console;
  std::string path = object("linux");
  patch(path, 7, "\3");
  EXPECT_EQ(run_caught([] {
              char line[] = "show osabi";
              dispatch_command(line, 0);
            }),
            0);
  EXPECT_EQ(console.out(), "The current OS ABI is \"auto\" (currently \"none\").\n");
  EXPECT_EQ(sniff(path), 5);

  EXPECT_EQ(brix_test::dispatch_with_input("set osabi none", ""), 0);
  // The user's choice wins over the file: byte 7 still holds 3, yet the answer is 0.
  EXPECT_EQ(sniff(path), 0);
  brix_test::dispatch_with_input("show osabi", "");
  EXPECT_EQ(console.out(), "The current OS ABI is \"none\".\n");

  EXPECT_EQ(brix_test::dispatch_with_input("set osabi default", ""), 0);
  brix_test::dispatch_with_input("show osabi", "");
  EXPECT_EQ(console.out(), "The current OS ABI is \"none\".\n");

  // The name is in the table as number 5, but the set command refuses it here. The message is then
  // read and dropped.
  EXPECT_NE(brix_test::dispatch_with_input("set osabi Zunt/Linux", ""), 0);
  console.err();
  EXPECT_EQ(brix_test::dispatch_with_input("set osabi auto", ""), 0);
  brix_test::dispatch_with_input("show osabi", "");
  // The part in brackets still says "none" although sniffing this file gave 5: a lookup returns a
  // number and does not change the current architecture.
  EXPECT_EQ(console.out(), "The current OS ABI is \"auto\" (currently \"none\").\n");
  EXPECT_EQ(sniff(path), 5);
}

}  // namespace
