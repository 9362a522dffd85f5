// The start-up option --readnow on the real board (qemu-m68k): every unit
// of the program, the archive's too, is read in when the file loads, not
// when a lookup first needs it.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "brix/tests/programs.h"
#include "brix/tests/project-build.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

const std::string main_c = std::string(tesk_testing::m68k_sys3_source) + R"(int twice(int v);
void _start(void) {
  sys3(1, twice(3), 0, 0);
}
)";

const std::string twice_c = R"(int twice(int v) {
  return v + v;
}
)";

TEST(ReadAtLoad, ReadNowReadsEveryUnitIn) {
  tesk_testing::ScratchDir dir;
  std::string message;
  std::string program = brix_test::build_project(
      dir, "proj", {{"main.c", main_c}, {"twice.c", twice_c, true}}, "-O0", &message);
  ASSERT_FALSE(program.empty()) << message;
  const std::string main_file = dir.file("proj/src/main.c");
  const std::string twice_file = dir.file("proj/src/twice.c");
  struct Case {
    std::vector<std::string> options;
    std::string read_in, on_demand;
  };
  // The stop at _start reads its own unit in either way.
  const Case cases[] = {
      {{}, main_file, twice_file},
      {{"--readnow"}, main_file + ", " + twice_file, ""},
      {{"-r"}, main_file + ", " + twice_file, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.options.empty() ? "no option" : c.options[0]);
    int exit_status = -1;
    auto r = brix_test::board_session_from_stdin(program, dir.path(),
                                                 "echo ==\\n\ninfo sources\ncontinue\n",
                                                 &exit_status, c.options);
    EXPECT_EQ(r.err, "");
    std::string out = std::regex_replace(r.out, std::regex(R"(\(brix\) )"), "");
    std::size_t marker = out.find("==\n");
    ASSERT_NE(marker, std::string::npos) << out;
    EXPECT_EQ(out.substr(marker + 3),
              "Source files for which symbols have been read in:\n\n" + c.read_in +
                  "\n\nSource files for which symbols will be read in on demand:\n\n" +
                  c.on_demand + "\nContinuing.\n\nProgram exited with code 06.\n");
    EXPECT_EQ(exit_status, 6);
  }
}

}  // namespace
