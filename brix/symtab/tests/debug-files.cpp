// Separate debugging files found through an object's debug-link section,
// and the re-reading of objfiles whose files changed on disk, on clang-built
// m68k objects.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>

#include "brix/readers/tests/fixture.h"

namespace {

namespace fs = std::filesystem;
using readers_test::ReaderTest;

// CRC-32 (the polynomial of zip files), written out here so that the
// checksum the debugger compares is computed independently of it.
std::uint32_t crc32_of(const std::string &bytes) {
  // With this starting value and the final inversion an empty string gives 0: 0xffffffff goes
  // through no rounds and is complemented.
  std::uint32_t crc = 0xffffffffu;
  for (unsigned char c : bytes) {
    crc ^= c;
    // Each round shifts one bit out at the low end. The term 0u - (crc & 1u) is all ones when that
    // bit is 1 and zero otherwise, so the polynomial is mixed in only for a 1 bit, without a
    // branch.
    for (int k = 0; k < 8; k++)
      crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Appended to the program for the second compile, so that finding "extra" proves the new contents
// were read.
const char *const extra_source = "int extra(int v) { return v + 1; }\n";

// The program without debugging information and with a debug-link
// section naming LINK_NAME with checksum CRC.
std::string stripped_source(const std::string &link_name, std::uint32_t crc) {
  // The section holds the name with its terminating zero, padding to a multiple of four, then the
  // checksum in the target's byte order. For "prog.debug" that is 11 bytes, one of padding, and
  // the checksum at offset 12. The closing .previous returns the assembler to the section it was
  // in.
  return std::string(readers_test::program_source) +
         "__asm__(\".section .gnu_debuglink,\\\"\\\",@progbits\\n.asciz \\\"" + link_name +
         "\\\"\\n.balign 4\\n.long " + std::to_string(crc) + "\\n.previous\\n\");\n";
}

// Returns null when no symbol has the name, which the tests take as the sign that no debugging
// information for it was read.
symbol *find_function(const char *name) {
  return symtab_lookup_symbol(name, nullptr, DOMAIN_VAR, nullptr, nullptr);
}

// Keeps the global debug_file_dir across a test, since a test may point it at storage of its own.
class DebugFiles : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    saved_dir_ = debug_file_dir;
  }
  void TearDown() override {
    // By now the strings local to the test body are gone, and debug_file_dir may still point into
    // one of them, so it is put back before the base class tears down.
    debug_file_dir = saved_dir_;
    ReaderTest::TearDown();
  }
  // The debugging object, compiled into its own directory and returned as
  // bytes.
  std::string debug_bytes() {
    // Both are static, so the program is compiled once and later calls return the same bytes. The
    // directory is declared first because the compile writes into it.
    static tesk_testing::ScratchDir d;
    static std::string bytes = tesk_testing::read_file(
        readers_test::compile(d, "prog.c", readers_test::program_source));
    return bytes;
  }
  tesk_testing::ScratchDir dir_;
  char *saved_dir_ = nullptr;
};

TEST_F(DebugFiles, TheLinkedFileIsFoundWhereItIsLookedFor) {
  const std::string good = debug_bytes();
  const std::uint32_t crc = crc32_of(good);
  const std::string global = dir_.file("global");
  const std::string sub = dir_.file("sub");
  // The name in the global directory is the whole absolute path of the object's folder appended to
  // that directory. With /t/global and /t/sub it is /t/global//t/sub/prog.debug; the doubled slash
  // matters, as the test compares the name as text.
  const std::string beside = sub + "/prog.debug", dotdebug = sub + "/.debug/prog.debug",
                    in_global = global + "/" + sub + "/prog.debug";
  // In each row the link carries the checksum of the unmodified bytes, so a file with other
  // contents, such as one extra "x", does not match it.
  struct Case {
    const char *what;
    std::string link_name;
    std::vector<std::pair<std::string, std::string>> files;  // path, contents
    std::string expected;                                     // "" for none
  } cases[] = {
      {"beside the file", "prog.debug", {{beside, good}}, beside},
      {"in .debug", "prog.debug", {{dotdebug, good}}, dotdebug},
      {"in the global directory", "prog.debug", {{in_global, good}}, in_global},
      {"the first of several", "prog.debug", {{beside, good}, {dotdebug, good}}, beside},
      {"a wrong checksum is passed over", "prog.debug", {{beside, good + "x"}, {dotdebug, good}},
       dotdebug},
      {"no file matches", "prog.debug", {{beside, "not it"}}, ""},
      {"a name with a directory is refused", "../sub/prog.debug", {{beside, good}}, ""},
      {"the name .. is refused", "..", {{beside, good}}, ""},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Both trees are emptied for each row, or a file placed for an earlier row could satisfy a
    // later one.
    fs::remove_all(sub);
    fs::remove_all(global);
    fs::create_directories(sub + "/.debug");
    // No slash is added here because sub is absolute and begins with one.
    fs::create_directories(global + sub);
    // The paths are absolute while dir_.write takes names below its directory, hence the
    // conversion.
    for (const auto &[path, contents] : c.files)
      dir_.write(fs::relative(path, dir_.path()).string(), contents);
    // This borrows the buffer of global, which must stay alive and unchanged while files are
    // loaded.
    debug_file_dir = const_cast<char *>(global.c_str());
    std::string name = "stripped" + std::to_string(n++) + ".c";
    tesk_testing::ScratchDir build;
    // With -g0 the object has no debugging information of its own, so "add" can be found only
    // through the linked file.
    std::string path = readers_test::compile(build, name, stripped_source(c.link_name, crc), {"-g0"});
    // The object goes into sub because the search starts from the folder of the object, not from
    // where it was compiled. Dropping the last two characters turns "stripped0.c" into
    // "stripped0".
    std::string placed = sub + "/" + name.substr(0, name.size() - 2) + ".o";
    fs::copy_file(path, placed, fs::copy_options::overwrite_existing);

    brix_test::Console console;
    ASSERT_EQ(readers_test::load(placed), 0) << console.err();
    ASSERT_NE(main_objfile, nullptr);
    // A link that leads nowhere is not a failure to load: the call above still returned 0, and
    // only the debugging objfile and its symbols are absent.
    if (c.expected.empty()) {
      EXPECT_EQ(main_objfile->debug_objfile, nullptr);
      EXPECT_EQ(find_function("add"), nullptr);
    } else {
      objfile *debug = main_objfile->debug_objfile;
      ASSERT_NE(debug, nullptr);
      EXPECT_EQ(std::string(debug->name), c.expected);
      EXPECT_EQ(debug->debug_objfile_owner, main_objfile);
      // The debugging objfile stands just before its owner.
      EXPECT_EQ(debug->next, main_objfile);
      symbol *add = find_function("add");
      ASSERT_NE(add, nullptr);
      EXPECT_EQ(add->addr_class, LOC_BLOCK);
    }
    // Leaves no objfile behind, so that the next row's list and main_objfile are its own.
    readers_test::destroy_all();
  }
}

TEST_F(DebugFiles, AnObjectWithoutALinkHasNoDebuggingFile) {
  std::string object = readers_test::compile(dir_, "prog.c", readers_test::program_source);
  brix_test::Console console;
  ASSERT_EQ(readers_test::load(object), 0) << console.err();
  std::uint32_t crc = 1;
  EXPECT_EQ(symfile_debug_link_info(main_objfile, &crc), nullptr);
  EXPECT_EQ(find_separate_debug_file(main_objfile), nullptr);
  EXPECT_EQ(main_objfile->debug_objfile, nullptr);
}

TEST_F(DebugFiles, ChangedFilesAreReadAgainAndOthersKept) {
  std::string object = readers_test::compile(dir_, "prog.c", readers_test::program_source);
  brix_test::Console console;
  ASSERT_EQ(readers_test::load(object), 0) << console.err();
  objfile *file = main_objfile;
  // Copied by value, because the record is filled again on re-reading and the old array cannot be
  // relied on afterwards.
  std::vector<jorb_vma> offsets(file->section_offsets, file->section_offsets + file->section_offset_count);
  EXPECT_EQ(find_function("extra"), nullptr);

  // Unchanged: left alone.
  console.out();
  symbols_reload_changed();
  EXPECT_EQ(console.out(), "");

  // Rewritten with one more function and a later time: read again from
  // scratch into the same record.
  std::string rebuilt = readers_test::compile(dir_, "prog.c",
                                              std::string(readers_test::program_source) + extra_source);
  // The reload looks at the path the objfile was loaded from, so the second compile must overwrite
  // that very file.
  ASSERT_EQ(rebuilt, object);
  struct stat st;
  ASSERT_EQ(::stat(object.c_str(), &st), 0);
  // Both compiles may finish within the same second, so the time is moved ten seconds on to make
  // the change certain to show. The first entry is the access time, the second the modification
  // time.
  timespec times[2] = {{st.st_mtime + 10, 0}, {st.st_mtime + 10, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, object.c_str(), times, 0), 0);
  symbols_reload_changed();
  EXPECT_EQ(console.out(), "`" + object + "' has changed; re-reading symbols.\n");
  EXPECT_EQ(console.err(), "");
  ASSERT_EQ(main_objfile, file);
  EXPECT_EQ(objfile_list, file);
  EXPECT_EQ(std::vector<jorb_vma>(file->section_offsets,
                                  file->section_offsets + file->section_offset_count),
            offsets);
  ASSERT_NE(find_function("extra"), nullptr);
  ASSERT_NE(find_function("add"), nullptr);
  // A second call prints nothing, which shows that the new time was recorded with the re-read
  // symbols.
  symbols_reload_changed();
  EXPECT_EQ(console.out(), "");

  // Gone: its symbols stay.
  ASSERT_EQ(::unlink(object.c_str()), 0);
  symbols_reload_changed();
  EXPECT_EQ(console.out(), "`" + object + "' has disappeared; keeping its symbols.\n");
  EXPECT_NE(find_function("extra"), nullptr);
}

}  // namespace
