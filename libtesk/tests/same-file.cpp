// Outputs that are inputs, by any name: found by file identity, and refused by
// the run's record whichever comes first.
#include "libtesk/same-file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "libtesk/output-file.h"

#include "libtesk/tests/scratch-dir.h"
#include "testing/devices.h"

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
  const std::string in = dir.file("in"), other = dir.file("other"), dotted = dir.path() + "/./in";
  const std::string null = tesk_testing::make_device(dir.file("null"), tesk_testing::Device::null);
  ASSERT_NE(null, "");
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
      {null, "none"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.output);
    const char *inputs[] = {other.c_str(), nullptr, in.c_str()};
    const char *got = output_clashing_input(c.output.c_str(), inputs, 3);
    EXPECT_EQ(got == nullptr ? "none" : got == in.c_str() ? "in" : "another", c.clash);
  }
  // A device is no file an output replaces, even when it is an input.
  const char *device[] = {null.c_str()};
  EXPECT_EQ(output_clashing_input(null.c_str(), device, 1), nullptr);
  // Through a link on the input's side too.
  const std::string soft = dir.file("soft");
  const char *linked[] = {soft.c_str()};
  EXPECT_EQ(output_clashing_input(in.c_str(), linked, 1), soft.c_str());
  EXPECT_EQ(read(in), "source");
}

// The run's record finds a clash whichever of the two it hears of first,
// names both as the program named them, and keeps a refused input from
// being removed as a stale output.
TEST(SameFile, TheRunsRecordRefusesEitherWay) {
  ScratchDir dir;
  write_file(dir.file("in"), "source");
  fs::create_symlink("in", dir.file("soft"));
  const std::string in = dir.file("in"), soft = dir.file("soft"), other = dir.file("other");
  write_file(other, "other");
  const std::string null = tesk_testing::make_device(dir.file("null"), tesk_testing::Device::null);
  ASSERT_NE(null, "");
  struct refused {
    std::string output, input;
  };
  same_file_set_refusal([](const char *output, const char *input) { throw refused{output, input}; });
  auto clash = [](auto note) -> std::pair<std::string, std::string> {
    try {
      note();
    } catch (const refused &r) {
      return {r.output, r.input};
    }
    return {};
  };
  // An input read before the output is named.
  same_file_reset();
  same_file_note_input(soft.c_str());
  same_file_note_input(null.c_str());
  EXPECT_EQ(clash([&] { same_file_note_output(other.c_str()); }), (std::pair<std::string, std::string>{}));
  EXPECT_EQ(clash([&] { same_file_note_output(null.c_str()); }), (std::pair<std::string, std::string>{}));
  EXPECT_EQ(clash([&] { same_file_note_output(in.c_str()); }), std::make_pair(in, soft));
  // An input opened once the output is under way.
  same_file_reset();
  same_file_note_output(soft.c_str());
  same_file_note_input(other.c_str());
  EXPECT_EQ(clash([&] { same_file_note_input(in.c_str()); }), std::make_pair(soft, in));
  EXPECT_STREQ(same_file_input_at(soft.c_str()), in.c_str());
  EXPECT_EQ(same_file_input_at(dir.file("new").c_str()), nullptr);
  output_remove_stale(in.c_str());
  EXPECT_EQ(read(in), "source");
  // Forgotten by a new run in the same process.
  same_file_reset();
  EXPECT_EQ(same_file_input_at(in.c_str()), nullptr);
  same_file_set_refusal(nullptr);
}

}  // namespace
