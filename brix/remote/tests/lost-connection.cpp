// A board that drops the connection at an exact packet while the debugger
// reads a frame's registers or arguments: the command ends with the error,
// the target is gone, and nothing reads the frames that went with it (the
// sanitizer build stops on that).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "brix/mi/varobj.h"
#include "brix/remote/tests/session.h"
#include "jorb/jorb.h"
#include "testing/board.h"
#include "testing/run.h"

namespace {

using tesk_testing::ScriptedBoard;

std::string big_endian(std::uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; i++)
    bytes[std::size_t(i)] = char(value >> (24 - 8 * i));
  return bytes;
}

class LostConnection : public remote_test::Session {
 protected:
  void TearDown() override {
    remote_test::Session::TearDown();
    brix_test::dispatch_with_input("file", "");
  }
  // Says LINE's output and error, and that the target went with the
  // connection, after checking that another command still answers.
  std::string run_until_lost(const std::string &line) {
    std::string said = run(line);
    EXPECT_NE(target_stack_top()->layer, PROCESS_LAYER) << line;
    EXPECT_EQ(run("info frame"), "error: No stack.\n") << line;
    return said;
  }
};

// The innermost frame built afresh, its pc read from the board: the board
// drops the connection in place of the registers, the sentinel frame went
// with the frame cache and was then selected.
TEST_F(LostConnection, WhileTheInnermostFrameIsBuilt) {
  ScriptedBoard board;
  board.set_register(tesk_testing::BOARD_PC, 0x1000);
  board.add_trace_frame(1, 0x1004);
  connect(board);
  board.close_at("g");
  EXPECT_EQ(run_until_lost("tfind 0"), "error: Remote connection closed\n");
}

// A frame of a compiled function whose arguments are read from the board:
// the board drops the connection in place of the first argument's bytes,
// and the listing went on with the freed frame (the backtrace to its
// caller, a variable object back to the frame selected before).
TEST_F(LostConnection, WhileAFramesArgumentsAreRead) {
  tesk_testing::ScratchDir dir;
  dir.write("prog.c", "int add(int a, int b) {\n  return a + b;\n}\nint main(void) {\n  return add(1, 2);\n}\n");
  tesk_testing::RunResult built = tesk_testing::run(
      "/usr/bin/env", {"clang", "--target=m68k-elf", "-gdwarf-2", "-O0", "-fno-asynchronous-unwind-tables",
                       "-c", dir.file("prog.c"), "-o", dir.file("prog.o")});
  ASSERT_EQ(built.status, 0) << built.err;
  jorb *h = jorb_openr(dir.file("prog.o").c_str(), nullptr);
  ASSERT_TRUE(h != nullptr && jorb_check_format(h, jorb_object));
  asection *text = jorb_get_section_by_name(h, ".text");
  std::string code(std::size_t(jorb_section_size(text)), '\0');
  ASSERT_TRUE(jorb_get_section_contents(h, text, code.data(), 0, jorb_section_size(text)));
  jorb_close(h);
  ASSERT_EQ(brix_test::dispatch_with_input(("file " + dir.file("prog.o")).c_str(), ""), 0)
      << console.err();

  struct Case {
    const char *command;
    const char *said;
  };
  const Case cases[] = {
      {"backtrace", "#0  0x00000004 in add (a=error: Remote connection closed\n"},
      {"frame", "#0  0x00000004 in add (a=error: Remote connection closed\n"},
      {"varobj", ""},
  };
  for (const Case &c : cases) {
    // Stopped in add after its prologue: the frame pointer at 0x3000, the
    // arguments 1 and 2 above the return address.
    ScriptedBoard board;
    board.write_memory(0, code);
    board.set_register(tesk_testing::BOARD_PC, 4);
    board.set_register(tesk_testing::BOARD_A6, 0x3000);
    board.set_register(tesk_testing::BOARD_SP, 0x3000);
    board.write_memory(0x3000, big_endian(0x3100) + big_endian(0x20) + big_endian(1) + big_endian(2));
    board.write_memory(0x3100, std::string(16, '\0'));
    connect(board);
    board.close_at("m3008");
    if (std::string(c.command) == "varobj") {
      // The object keeps the error of its value.
      varobj_node *v = nullptr;
      brix_test::run_caught([&] { v = varobj_make("v", "a", 0, VAROBJ_SELECTED_FRAME); });
      ASSERT_NE(v, nullptr);
      varobj_delete(v, nullptr, 0);
      EXPECT_EQ(console.err(), "Remote connection closed\n");
      EXPECT_NE(target_stack_top()->layer, PROCESS_LAYER);
      EXPECT_EQ(run("info frame"), "error: No stack.\n");
    } else {
      EXPECT_EQ(run_until_lost(c.command), c.said) << c.command;
    }
  }
}

}  // namespace
