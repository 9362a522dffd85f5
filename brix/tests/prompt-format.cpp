// Prompt items read from the program: strings through char pointers, byte
// arrays and enumerators, from the static data of a linked m68k program
// (read from its file, no board needed), and the errors that leave the
// raw prompt.
#include <gtest/gtest.h>

#include <string>

#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

const char *const program_c = R"(enum colour { red, green, blue };
enum colour paint = green;
enum colour odd = (enum colour)7;
char board[8] = "m68k";
const char *banner = "ready";
const char *none = 0;
int count = 42;
void _start(void) { for (;;) {} }
)";

TEST(PromptFormat, StringsArraysAndEnumeratorsFromTheProgram) {
  tesk_testing::ScratchDir dir;
  std::string message;
  std::string program = tesk_testing::link_m68k_program(TESK_M68K_KELM, dir.path(), "prog",
                                                        {{"prog.c", program_c}}, &message);
  ASSERT_FALSE(program.empty()) << message;
  tesk_testing::RunOptions options;
  options.stdin_text =
      "set prompt-escape-char 37\n"
      "set prompt %%banner, %%board, %%paint, %%odd, %d%count, %%none, > \n"
      "echo 1\\n\n"
      "set prompt [%-6s%banner,] [%s%board,] > \n"
      "echo 2\\n\n"
      "set prompt %%(char *)3, > \n"
      "echo 3\\n\n"
      "set prompt %d%banner, > \n";
  auto r = tesk_testing::run(tesk_testing::bin("m68k-brix"), {"-nx", "-q", program}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TEXT("(brix) (brix) ready m68k green 7 42 0x0 > 1\n"
              "ready m68k green 7 42 0x0 > [ready ] [m68k] > 2\n"
              // After an error the raw prompt is shown.
              "[ready ] [m68k] > %%(char *)3, > 3\n"
              "%%(char *)3, > %d%banner, > ",
              r.out);
  EXPECT_EQ(r.err,
            "bad formatted prompt: Input/output error on target_read\n"
            "bad formatted prompt: Input/output error on target_read\n"
            "bad formatted prompt: Bad format at prompt position 0\n");
}

}  // namespace
