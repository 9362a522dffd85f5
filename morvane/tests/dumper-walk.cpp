// The walk's handling of formats, in this process over the library's small
// test format: a file two vectors claim is reported with both names, and
// the next file is still dumped.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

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
  tesk_testing::TempDir dir;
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
  tesk_testing::TempDir dir;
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

}  // namespace
