#include "libtesk/same-file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "libtesk/tests/scratch-dir.h"

namespace {

namespace fs = std::filesystem;

// An output is the same file as an input whatever names lead both to it;
// a name that leads nowhere is nobody's input.
TEST(SameFile, AnOutputThatIsAnInputIsFound) {
  ScratchDir dir;
  write_file(dir.file("in"), "source");
  write_file(dir.file("other"), "source");
  fs::create_hard_link(dir.file("in"), dir.file("hard"));
  fs::create_symlink("in", dir.file("soft"));
  fs::create_symlink("missing", dir.file("dangling"));
  const std::string in = dir.file("in"), other = dir.file("other"), dotted = dir.path + "/./in";
  const struct {
    std::string output;
    std::string clash;  // which input is named
  } cases[] = {
      {in, "in"},
      {dotted, "in"},
      {dir.file("hard"), "in"},
      {dir.file("soft"), "in"},
      {dir.file("new"), "none"},
      {dir.file("dangling"), "none"},
      {dir.file("dir-less/x"), "none"},
      {"/dev/null", "none"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.output);
    const char *inputs[] = {other.c_str(), nullptr, in.c_str()};
    const char *got = output_clashing_input(c.output.c_str(), inputs, 3);
    EXPECT_EQ(got == nullptr ? "none" : got == in.c_str() ? "in" : "another", c.clash);
  }
  // A device is no file an output replaces, even when it is an input.
  const char *device[] = {"/dev/null"};
  EXPECT_EQ(output_clashing_input("/dev/null", device, 1), nullptr);
  // Through a link on the input's side too.
  const std::string soft = dir.file("soft");
  const char *linked[] = {soft.c_str()};
  EXPECT_EQ(output_clashing_input(in.c_str(), linked, 1), soft.c_str());
  EXPECT_EQ(read(in), "source");
}

}  // namespace
