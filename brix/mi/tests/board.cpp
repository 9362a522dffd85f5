// Registers and memory through the scripted board: memory rows with words
// that cannot be read, odd word sizes, writes read back, register names,
// values in formats, register writes and the changed-register snapshot,
// the download-progress records, and an asynchronous target's interrupt
// and lost connection.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "brix/mi/tests/session-support.h"
#include "testing/board.h"
#include "testing/dialogue.h"
#include "testing/qemu-board.h"

namespace {

TEST(Board, MemoryAndRegisters) {
  tesk_testing::ScriptedBoard board;
  // The last 14 bytes of a page: reading on runs into unmapped memory.
  board.write_memory(0x1ff2, "ABCDEFGHIJ\tLMN");
  board.set_register(0, 0x11223344);
  board.set_register(1, 7);
  std::string input =
      "-target-select remote " + board.device() + "\n"
      "-data-read-memory 0x1ff2 x 4 3 2 .\n"
      "-data-read-memory 0x1ff2 u 3 1 2\n"
      "-data-write-memory 0x1ff2 x 2 0x6162\n"
      "-data-write-memory -o 1 0x1ff2 x 2 0x6364\n"
      "-data-read-memory 0x1ff2 x 2 1 2\n"
      "-data-list-register-names\n"
      "-data-list-register-values x 0 1\n"
      "-data-list-register-values r 0\n"
      "-data-write-register-values x 1 0x55\n"
      "-data-write-register-values x 1\n"
      "-data-list-register-values d 1\n"
      "-data-list-changed-registers 0 1 2\n"
      "-data-list-changed-registers 0 1 2\n"
      "-data-list-register-names 99\n"
      "-data-read-memory 0x1ff2 x 4 0 1\n"
      "-brix-exit\n";
  auto r = mi_test::run_mi(input);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mi_test::malformed_lines(r.out), "");
  EXPECT_TEXT(
      "(brix) \n"
      "^connected,thread-id=\"0\",frame={addr=\"0x00000000\",func=\"??\",args=[]}\n(brix) \n"
      // 14 of 24 bytes: the second row's second word and the third row
      // cannot be read.
      "^done,addr=\"0x00001ff2\",nr-bytes=\"14\",total-bytes=\"24\",next-row=\"0x00001ffa\","
      "prev-row=\"0x00001fea\",next-page=\"0x0000200a\",prev-page=\"0x00001fda\",memory=["
      "{addr=\"0x00001ff2\",data=[\"0x41424344\",\"0x45464748\"],ascii=\"ABCDEFGH\"},"
      "{addr=\"0x00001ffa\",data=[\"0x494a094c\",\"N/A\"],ascii=\"IJ.LMNXX\"},"
      "{addr=\"0x00002002\",data=[\"N/A\",\"N/A\"],ascii=\"XXXXXXXX\"}]\n(brix) \n"
      // Three bytes a column, each shown as the byte at its start.
      "^done,addr=\"0x00001ff2\",nr-bytes=\"6\",total-bytes=\"6\",next-row=\"0x00001ff8\","
      "prev-row=\"0x00001fec\",next-page=\"0x00001ff8\",prev-page=\"0x00001fec\",memory=["
      "{addr=\"0x00001ff2\",data=[\"65\",\"68\"]}]\n(brix) \n"
      "^done\n(brix) \n"
      "^done\n(brix) \n"
      "^done,addr=\"0x00001ff2\",nr-bytes=\"4\",total-bytes=\"4\",next-row=\"0x00001ff6\","
      "prev-row=\"0x00001fee\",next-page=\"0x00001ff6\",prev-page=\"0x00001fee\",memory=["
      "{addr=\"0x00001ff2\",data=[\"0x6162\",\"0x6364\"]}]\n(brix) \n"
      "^done,register-names=[\"d0\",\"d1\",\"d2\",\"d3\",\"d4\",\"d5\",\"d6\",\"d7\",\"a0\",\"a1\","
      "\"a2\",\"a3\",\"a4\",\"a5\",\"fp\",\"sp\",\"ps\",\"pc\",\"fp0\",\"fp1\",\"fp2\",\"fp3\","
      "\"fp4\",\"fp5\",\"fp6\",\"fp7\",\"fpcontrol\",\"fpstatus\",\"fpiaddr\"]\n(brix) \n"
      "^done,register-values=[{number=\"0\",value=\"0x11223344\"},{number=\"1\",value=\"0x7\"}]\n"
      "(brix) \n"
      "^done,register-values=[{number=\"0\",value=\"0x11223344\"}]\n(brix) \n"
      "^done\n(brix) \n"
      "^error,msg=\"mi_cmd_data_write_register_values: Regs and vals are not in pairs.\"\n"
      "(brix) \n"
      "^done,register-values=[{number=\"1\",value=\"85\"}]\n(brix) \n"
      // The snapshot starts zeroed: d2 is 0 and never reported.
      "^done,changed-registers=[\"0\",\"1\"]\n(brix) \n"
      "^done,changed-registers=[]\n(brix) \n"
      "^error,msg=\"bad register number\"\n(brix) \n"
      "^error,msg=\"mi_cmd_data_read_memory: invalid number of rows.\"\n(brix) \n"
      "^exit\n",
      r.out);
  EXPECT_EQ(board.read_memory(0x1ff2, 4), "abcd");
  EXPECT_EQ(board.get_register(1), 0x55u);
}

// "mi" (and "mi1") report a download's progress: one record when each
// section starts, and periodic records whose number depends on the speed.
TEST(Board, DownloadProgress) {
  tesk_testing::ScratchDir dir;
  std::string message;
  std::string program = tesk_testing::link_m68k_program(
      TESK_M68K_KELM, dir.path(), "prog",
      {{"prog.c", "int data[64] = {1};\nvoid _start(void) { for (;;) {} }\n"}}, &message);
  ASSERT_FALSE(program.empty()) << message;
  tesk_testing::ScriptedBoard board;
  board.map_memory(0x80000000, 0x4000);
  std::string input = "-file-exec-and-symbols " + program + "\n-target-select remote " +
                      board.device() + "\n7-target-download\n-brix-exit\n";
  for (const char *interpreter : {"mi", "mi2"}) {
    auto r = mi_test::run_mi(input, {}, interpreter);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mi_test::malformed_lines(r.out), "");
    std::vector<std::string> starts;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("7+download,{", 0) != 0)
        continue;
      if (line.find("section-sent=") == std::string::npos)
        starts.push_back(line.substr(0, line.find(",section-size=")));
    }
    if (std::string(interpreter) == "mi2") {
      EXPECT_EQ(r.out.find("+download"), std::string::npos) << r.out;
      continue;
    }
    EXPECT_EQ(starts, (std::vector<std::string>{"7+download,{section=\".text\"",
                                                "7+download,{section=\".data\""}))
        << r.out;
    EXPECT_NE(r.out.find("\n7^done,address=\"0x"), std::string::npos) << r.out;
  }
}

struct Line {
  std::string send;          // sent first, when not empty
  std::string wait;          // then awaited
  std::function<void()> then;  // then run, when set
};

// A session written line by line, each when the answer to the one before
// is in; it must end the debugger, with well-formed records only.
void converse(tesk_testing::Dialogue &brix, const std::vector<Line> &lines) {
  ASSERT_TRUE(brix.started());
  for (const Line &line : lines) {
    if (!line.send.empty())
      brix.send(line.send + "\n");
    ASSERT_TRUE(brix.wait_for(line.wait)) << line.send << "\n" << brix.out() << brix.err();
    if (line.then)
      line.then();
  }
  brix.close_input();
  EXPECT_EQ(brix.wait_exit(), 0) << brix.err();
  EXPECT_EQ(mi_test::malformed_lines(brix.out()), "");
}

const std::string prompt = "(brix) \n";
const std::string connected =
    "1^connected,thread-id=\"0\",frame={addr=\"0x00000000\",func=\"??\",args=[]}\n";

// Without the event loop the asynchronous targets run as the synchronous
// one: the same records, the stop written when the command returns.
TEST(Board, WithoutTheLoopAsynchronousTargetsRunSynchronously) {
  std::string expected;
  for (const char *target : {"remote", "async", "extended-async"}) {
    tesk_testing::ScriptedBoard board;
    auto r = mi_test::run_mi("-target-select " + std::string(target) + " " + board.device() +
                                 "\n-exec-step-instruction\n-exec-continue\n-brix-exit\n",
                             {"--noasync"});
    EXPECT_EQ(r.status, 0) << target << " " << r.err;
    EXPECT_EQ(mi_test::malformed_lines(r.out), "");
    EXPECT_NE(r.out.find("^running\n(brix) \n*stopped"), std::string::npos) << target << r.out;
    if (expected.empty())
      expected = r.out;
    else
      EXPECT_TEXT(expected, r.out) << target;
  }
}

// Over the asynchronous target the interrupt is the byte 0x03 the board
// answers with a stop; a connection lost while the program runs gives the
// target up, and the next commands are answered, not refused as if the
// program still ran.
TEST(Board, InterruptAndLostConnectionWhileRunning) {
  tesk_testing::ScriptedBoard board;
  // The first resume runs until the interrupt; the second one's answer is
  // the end of the connection.
  board.answer("c", std::vector<std::string>{}, 1);
  tesk_testing::Dialogue brix("m68k-brix", {"-q", "-nx", "-i=mi"});
  converse(brix, {
      {"", prompt, nullptr},
      {"1-target-select async " + board.device(), prompt, nullptr},
      {"2-exec-continue", "2^running\n" + prompt, nullptr},
      {"3-exec-interrupt", "2*stopped", nullptr},
      {"", prompt, [&] { board.inject(tesk_testing::ScriptedBoard::Fault::close); }},
      {"4-exec-continue", "4^running\n" + prompt, nullptr},
      {"", "Remote connection closed", nullptr},
      {"5-data-evaluate-expression 1+1", prompt, nullptr},
      {"6-brix-exit", "6^exit\n", nullptr},
  });
  EXPECT_TEXT(prompt + connected + prompt + "2^running\n" + prompt + "3^done\n" + prompt +
                  "2*stopped,reason=\"signal-received\",signal-name=\"SIGINT\",signal-meaning="
                  "\"Interrupt\",thread-id=\"0\",frame={addr=\"0x00000000\",func=\"??\",args=[]}\n" +
                  prompt + "4^running\n" + prompt + "&\"Remote connection closed\\n\"\n" +
                  "5^done,value=\"2\"\n" + prompt + "6^exit\n",
              brix.out());
  // The interrupt went out as the single byte, after the resume.
  std::string received = board.received();
  EXPECT_NE(received.find(tesk_testing::ScriptedBoard::frame("c") + "\x03"), std::string::npos)
      << received;
}

// The stop of a program that ended is reported into the record builder;
// when the line is lost before the record is written (qemu's stub ends
// with the program while the extended target removes its breakpoints),
// those fields must not reach the next command's record.
TEST(Board, ExitThenLostConnection) {
  tesk_testing::ScriptedBoard board;
  board.answer("c", std::vector<std::string>{}, 1);
  // The program ends; the next packet, the breakpoint's removal, loses the
  // line.
  auto end_program = [&] {
    ASSERT_TRUE(board.wait_until([](const tesk_testing::ScriptedBoard &b) { return b.count("c") == 1; }));
    board.inject(tesk_testing::ScriptedBoard::Fault::close);
    board.send_raw(tesk_testing::ScriptedBoard::frame("W00"));
  };
  tesk_testing::Dialogue brix("m68k-brix", {"-q", "-nx", "-i=mi"});
  converse(brix, {
      {"", prompt, nullptr},
      {"1-target-select extended-async " + board.device(), prompt, nullptr},
      {"2-break-insert *0x100", prompt, nullptr},
      {"3-exec-continue", "3^running\n" + prompt, end_program},
      // How the loss shows depends on when the peer's reset arrives: a
      // closed connection, a failed write or a reset.
      {"", "&\"", nullptr},
      {"", "\n", nullptr},
      {"4-data-evaluate-expression 1+1", prompt, nullptr},
      {"5-brix-exit", "5^exit\n", nullptr},
  });
  std::string out = brix.out();
  std::size_t loss = out.find("&\"");
  ASSERT_NE(loss, std::string::npos);
  out.replace(loss, out.find('\n', loss) - loss, "&LOSS");
  EXPECT_TEXT(prompt + connected + prompt +
                  "~\" at 0x100\"\n2^done,bkpt={number=\"1\",type=\"breakpoint\",disp="
                  "\"keep\",enabled=\"y\",addr=\"0x00000100\",at=\"\",times=\"0\"}\n" + prompt +
                  "3^running\n" + prompt + "&LOSS\n" + "4^done,value=\"2\"\n" + prompt + "5^exit\n",
              out);
}

}  // namespace
