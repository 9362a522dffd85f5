// The walk over files: unreadable, empty, unknown and truncated inputs are
// reported with their names and a failure status while the walk goes on.
#include "morvane/tests/pervis-support.h"

namespace pervis_test {
namespace {

TEST(PervisFiles, BadInputsAreReportedAndTheWalkGoesOn) {
  ScratchDir dir;
  std::string good = compile_c(dir, "good", small_c_source, "mipsel-elf");
  std::string object = read_bytes(good);
  write_bytes(dir.file("empty.o"), "");
  write_bytes(dir.file("text.o"), "this is not an object file\n");
  write_bytes(dir.file("header-only.o"), object.substr(0, 52));
  write_bytes(dir.file("cut.o"), object.substr(0, object.size() / 2));
  const std::string p = pervis_path();

  struct Case {
    std::string name;
    std::string message;
  };
  const Case cases[] = {
      {"empty.o", "File truncated"},
      {"text.o", "File format not recognized"},
      {"header-only.o", "File truncated"},
      {"cut.o", "File truncated"},
      {"missing.o", "No such file or directory"},
  };
  for (const Case &c : cases) {
    // Every dump is asked for; the next (good) file is still dumped.
    RunResult r = pervis({"-x", "-s", "-G", "-d", "-m", "mips", "-r", dir.file(c.name), good});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.signal, 0) << c.name;
    EXPECT_EQ(lines_of(r.err).at(0), p + ": " + dir.file(c.name) + ": " + c.message) << r.err;
    EXPECT_TRUE(contains(r.out, "\n" + good + ":     file format ")) << c.name;
    EXPECT_FALSE(contains(r.out, dir.file(c.name) + ":     file format")) << c.name;
  }
}

TEST(PervisFiles, DirectoryIsNotAnObject) {
  ScratchDir dir;
  RunResult r = pervis({"-f", dir.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind(pervis_path() + ": " + dir.path() + ": ", 0), 0u) << r.err;
}

}  // namespace
}  // namespace pervis_test
