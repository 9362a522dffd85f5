// The walk's handling of formats, in this process over the library's small
// test format: a file two vectors claim is reported with both names, and
// the next file is still dumped.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "jorb/tests/archive-vectors.h"
#include "jorb/tests/test-vectors.h"
#include "morvane/dumper.h"
#include "morvane/tests/pervis-support.h"
#include "morvane/tools.h"

namespace {

// What one call printed on each stream.
struct Captured {
  std::string out, err;
};

template <class F>
Captured capture(F f) {
  tesk_testing::ScratchDir dir;
  {
    pervis_test::Redirected to_files(dir.file("out"), dir.file("err"));
    f();
  }
  return {tesk_testing::read_file(dir.file("out")), tesk_testing::read_file(dir.file("err"))};
}

void write_file(const std::string &path, const std::vector<jorb_byte> &bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(DumperWalk, AmbiguousFileListsTheMatchingFormats) {
  // The default vector takes neither, so both byte orders of the test
  // format claim a header whose every field is zero.
  jorb_test::use_test_vectors(&jorb_test::test_other_vec);
  tool_program_name = "pervis";
  tesk_testing::ScratchDir dir;
  std::vector<jorb_byte> image(jorb_test::HEADER_SIZE, 0);
  std::memcpy(image.data(), "TOBJ", 4);
  const std::string both = dir.file("both.o");
  write_file(both, image);
  std::vector<jorb_byte> other = {'O', 'T', 'H', 'R'};
  const std::string next = dir.file("other.o");
  write_file(next, other);

  dumper = dumper_settings{};
  dumper.file_header = true;
  Captured c = capture([&] {
    dumper_process_path(both.c_str(), nullptr);
    dumper_process_path(next.c_str(), nullptr);
  });
  EXPECT_EQ(c.err, "pervis: " + both + ": File format is ambiguous\npervis: Matching formats: test-little test-big\n");
  EXPECT_EQ(dumper.exit_status, 1);
  EXPECT_TRUE(c.out.find("\n" + next + ":     file format test-other\n") != std::string::npos) << c.out;

  // Naming one of them settles it.
  dumper = dumper_settings{};
  dumper.file_header = true;
  Captured named = capture([&] { dumper_process_path(both.c_str(), "test-big"); });
  EXPECT_EQ(named.err, "");
  EXPECT_EQ(dumper.exit_status, 0);
  EXPECT_TRUE(named.out.find("file format test-big\n") != std::string::npos) << named.out;
}

// Archives through a little-endian ELF vector with the archive slots: one
// "In archive" line, each member dumped under its own name with its member
// line, a member of no known format reported while the walk goes on.
TEST(DumperWalk, ArchiveMembersInTurn) {
  static jorb_target_config config = {ar_test::elf_vectors, &ar_test::elf_ar_vec, nullptr, nullptr, nullptr};
  jorb_set_target_config(&config);
  jorb_init();
  tool_program_name = "pervis";
  tesk_testing::ScratchDir dir;
  std::string a = pervis_test::compile_c(dir, "alpha", pervis_test::small_c_source, "mipsel-elf");
  std::string junk = dir.write("junk.txt", "not an object\n");
  std::string b = pervis_test::compile_c(dir, "beta", "int beta(void) { return 7; }\n", "mipsel-elf");
  std::string lib = pervis_test::archive(dir, "lib.a", {a, junk, b});
  const std::size_t size = pervis_test::read_bytes(a).size();

  dumper = dumper_settings{};
  dumper.archive_headers = true;
  setenv("TZ", "UTC", 1);
  tzset();
  Captured c = capture([&] { dumper_process_path(lib.c_str(), nullptr); });
  char line[128];
  std::snprintf(line, sizeof line, "rw-r--r-- 0/0 %6zu Jan  1 00:00 1970 alpha.o\n", size);
  EXPECT_EQ(c.out.find("In archive " + lib + ":\n\nalpha.o:     file format elf32-little-ar\n" + line + "\n"), 0u)
      << c.out;
  EXPECT_NE(c.out.find("\nbeta.o:     file format elf32-little-ar\n"), std::string::npos) << c.out;
  EXPECT_EQ(c.err, "pervis: junk.txt: File format not recognized\n");
  EXPECT_EQ(dumper.exit_status, 1);

  // An archive with no members is only its line.
  const std::string empty = dir.write("empty.a", "!<arch>\n");
  dumper = dumper_settings{};
  dumper.file_header = true;
  Captured e = capture([&] { dumper_process_path(empty.c_str(), nullptr); });
  EXPECT_EQ(e.out, "In archive " + empty + ":\n");
  EXPECT_EQ(e.err, "");
  EXPECT_EQ(dumper.exit_status, 0);
}

}  // namespace
