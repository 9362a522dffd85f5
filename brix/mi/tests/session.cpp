// A front end's session against the real board: the debugger under the
// machine interface loads a program, connects to qemu-m68k, stops at a
// breakpoint, steps, lists the stack and locals, evaluates, reads memory,
// watches variables through variable objects and exits.  Every record is
// compared with the expected text and checked by the record parser.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "brix/mi/tests/board-program.h"
#include "brix/mi/tests/session-support.h"
#include "brix/tests/programs.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

const char *const program_c = R"(long sys3(long n, long a, long b, long c) {
  register long d0 asm("d0") = n; register long d1 asm("d1") = a;
  register long d2 asm("d2") = b; register long d3 asm("d3") = c;
  asm volatile(".short 0x4e40" : "+r"(d0) : "r"(d1), "r"(d2), "r"(d3) : "memory");
  return d0;
}
struct point { int x; int y; };
struct point origin = {3, 4};
int table[3] = {10, 20, 30};
int counter = 7;
int add(int a, int b) {
  int sum = a + b;
  counter += sum;
  return sum;
}
void _start(void) {
  struct point p = {1, 2};
  int *ptr = &counter;
  int total = add(p.x, p.y);
  total = add(total, table[1] + *ptr);
  sys3(1, counter, 0, 0);
  for (;;) {}
}
)";

class Session : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    board_program_ = new mi_test::BoardProgram(program_c);
    dir_ = &board_program_->dir;
    program_ = board_program_->path;
  }
  static void TearDownTestSuite() { delete board_program_; }
  void SetUp() override {
    ASSERT_FALSE(program_.empty());
    file_ = "file=\"" + dir_->path() + "/prog.c\"";
  }

  // The address OFFSET bytes into the program's symbol NAME.
  static std::string at(const char *name, unsigned long offset) {
    return board_program_->at(name, offset);
  }

  // Loads the program and connects to BOARD (commands 1 and 2), then runs
  // LINES; every line the debugger writes must be a record.
  tesk_testing::RunResult drive(const tesk_testing::QemuBoard &board, const std::string &lines) {
    std::string input = "1-file-exec-and-symbols " + program_ + "\n2-target-select remote " +
                        board.device() + "\n" + lines;
    auto r = mi_test::run_mi(input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mi_test::malformed_lines(r.out), "");
    return r;
  }
  // The answers to commands 1 and 2: the board waits at _start.
  std::string connected() const {
    return "(brix) \n1^done\n(brix) \n2^connected,thread-id=\"1\",frame={addr=\"" +
           at("_start", 0) + "\",func=\"_start\",args=[]," + file_ + ",line=\"16\"}\n(brix) \n";
  }

  // The answers to "3-break-insert add" and "4-exec-continue": the first
  // call, add (1, 2).
  std::string stopped_in_add() const {
    return "~\" at " + at("add", 0x12) + ": file " + dir_->path() + "/prog.c, line 12.\"\n"
           "3^done,bkpt={number=\"1\",type=\"breakpoint\",disp=\"keep\",enabled=\"y\",addr=\"" +
           at("add", 0x12) + "\",func=\"add\"," + file_ + ",line=\"12\",times=\"0\"}\n(brix) \n"
           "4^running\n(brix) \n"
           "4*stopped,reason=\"breakpoint-hit\",bkptno=\"1\",thread-id=\"1\",frame={addr=\"" +
           at("add", 0x12) + "\",func=\"add\",args=[{name=\"a\",value=\"1\"},{name=\"b\","
           "value=\"2\"}]," + file_ + ",line=\"12\"}\n(brix) \n";
  }

  static mi_test::BoardProgram *board_program_;
  static const tesk_testing::ScratchDir *dir_;
  static std::string program_;
  std::string file_;
};

mi_test::BoardProgram *Session::board_program_;
const tesk_testing::ScratchDir *Session::dir_;
std::string Session::program_;

TEST_F(Session, AFrontEndDrivesTheBoard) {
  tesk_testing::QemuBoard board(program_, dir_->path());
  ASSERT_TRUE(board.ready());
  auto r = drive(board,
      "3-break-insert add\n"
      "4-exec-continue\n"
      "5-stack-list-frames\n"
      "6-stack-list-locals 1\n"
      "7-var-create - * origin\n"
      "8-var-list-children var1\n"
      "9-var-create tab * table\n"
      "10-var-list-children tab\n"
      "11-var-create cnt * counter\n"
      "12-var-create s * sum\n"
      "13-exec-next\n"
      "14-var-update *\n"
      "15-stack-list-locals 0\n"
      "16-data-evaluate-expression a+b*10\n"
      "17-data-read-memory &table x 4 1 3\n"
      "18-data-read-memory -o 4 &table d 4 2 1 .\n"
      "19-var-assign cnt 40\n"
      "20-var-set-format cnt hex\n"
      "21-var-evaluate-expression cnt\n"
      "22-var-update *\n"
      "23-var-update *\n"
      "24-var-evaluate-expression var1.y\n"
      "25-var-info-expression tab.2\n"
      "26-var-show-attributes var1\n"
      "27-data-list-register-names 0 7 8 15 16 17\n"
      "28-break-delete 1\n"
      "29-exec-continue\n"
      "30-var-update *\n"
      "31-var-update var1.x\n"
      "32-var-delete tab\n"
      "33-var-delete -c var1\n"
      "34-brix-exit\n");
  const std::string &file = file_;
  const std::string in_add = "func=\"add\",args=[{name=\"a\",value=\"1\"},{name=\"b\",value=\"2\"}]," + file;
  std::string expected =
      connected() +
      // The breakpoint's announcement text is ordinary console output.
      stopped_in_add() +
      "5^done,stack=[frame={level=\"0\",addr=\"" + at("add", 0x12) + "\",func=\"add\"," + file +
      ",line=\"12\"},frame={level=\"1\",addr=\"" + at("_start", 0x38) + "\",func=\"_start\"," +
      file + ",line=\"19\"}]\n(brix) \n"
      "6^done,locals=[{name=\"sum\",value=\"0\"}]\n(brix) \n"
      "7^done,name=\"var1\",numchild=\"2\",type=\"struct point\"\n(brix) \n"
      "8^done,numchild=\"2\",children=[child={name=\"var1.x\",exp=\"x\",numchild=\"0\",type=\"int\"},"
      "child={name=\"var1.y\",exp=\"y\",numchild=\"0\",type=\"int\"}]\n(brix) \n"
      "9^done,name=\"tab\",numchild=\"3\",type=\"int [3]\"\n(brix) \n"
      "10^done,numchild=\"3\",children=[child={name=\"tab.0\",exp=\"0\",numchild=\"0\",type=\"int\"},"
      "child={name=\"tab.1\",exp=\"1\",numchild=\"0\",type=\"int\"},child={name=\"tab.2\",exp=\"2\","
      "numchild=\"0\",type=\"int\"}]\n(brix) \n"
      "11^done,name=\"cnt\",numchild=\"0\",type=\"int\"\n(brix) \n"
      "12^done,name=\"s\",numchild=\"0\",type=\"int\"\n(brix) \n"
      "13^running\n(brix) \n"
      "13*stopped,reason=\"end-stepping-range\",thread-id=\"1\",frame={addr=\"" + at("add", 0x20) +
      "\"," + in_add + ",line=\"13\"}\n(brix) \n"
      // sum = a + b ran: only the local's object changed.
      "14^done,changelist=[{name=\"s\",in_scope=\"true\",type_changed=\"false\"}]\n(brix) \n"
      "15^done,locals=[name=\"sum\"]\n(brix) \n"
      "16^done,value=\"21\"\n(brix) \n"
      "17^done,addr=\"" + at("table", 0) + "\",nr-bytes=\"12\",total-bytes=\"12\",next-row=\"" +
      at("table", 12) + "\",prev-row=\"" + at("table", -12ul) + "\",next-page=\"" + at("table", 12) +
      "\",prev-page=\"" + at("table", -12ul) + "\",memory=[{addr=\"" + at("table", 0) +
      "\",data=[\"0x0000000a\",\"0x00000014\",\"0x0000001e\"]}]\n(brix) \n"
      "18^done,addr=\"" + at("table", 4) + "\",nr-bytes=\"8\",total-bytes=\"8\",next-row=\"" +
      at("table", 8) + "\",prev-row=\"" + at("table", 0) + "\",next-page=\"" + at("table", 12) +
      "\",prev-page=\"" + at("table", -4ul) + "\",memory=[{addr=\"" + at("table", 4) +
      "\",data=[\"20\"],ascii=\"....\"},{addr=\"" + at("table", 8) +
      "\",data=[\"30\"],ascii=\"....\"}]\n(brix) \n"
      "19^done,value=\"40\"\n(brix) \n"
      "20^done,format=\"hexadecimal\"\n(brix) \n"
      "21^done,value=\"0x28\"\n(brix) \n"
      // The assignment is reported by the next update, and only by it.
      "22^done,changelist=[{name=\"cnt\",in_scope=\"true\",type_changed=\"false\"}]\n(brix) \n"
      "23^done,changelist=[]\n(brix) \n"
      "24^done,value=\"4\"\n(brix) \n"
      "25^done,lang=\"C\",exp=\"2\"\n(brix) \n"
      "26^done,attr=\"noneditable\"\n(brix) \n"
      "27^done,register-names=[\"d0\",\"d7\",\"a0\",\"sp\",\"ps\",\"pc\"]\n(brix) \n"
      "28^done\n(brix) \n"
      "29^running\n(brix) \n"
      // counter: 40 + 3, then 43 + (3 + 20 + 43): the exit code is 109.
      "29*stopped,reason=\"exited\",exit-code=\"0155\"\n(brix) \n"
      // The local's frame is gone; the global now reads the file's 7.
      "30^done,changelist=[{name=\"s\",in_scope=\"false\"},{name=\"cnt\",in_scope=\"true\","
      "type_changed=\"false\"}]\n(brix) \n"
      "31^done,changelist=[{name=\"var1.x\",in_scope=\"false\"}]\n(brix) \n"
      "32^done,ndeleted=\"4\"\n(brix) \n"
      "33^done,ndeleted=\"2\"\n(brix) \n"
      "34^exit\n";
  EXPECT_TEXT(expected, r.out);
  EXPECT_EQ(board.wait_exit(), 109);
}

// The stack, breakpoint options, finishing, watchpoints, disassembly, the
// source commands and the register snapshot on the same board.
TEST_F(Session, StackBreakpointsAndSources) {
  tesk_testing::QemuBoard board(program_, dir_->path());
  ASSERT_TRUE(board.ready());
  auto r = drive(board,
      "3-break-insert -t -c \"b == 2\" add\n"
      "4-exec-continue\n"
      "5-stack-info-depth\n"
      "6-stack-info-depth 1\n"
      "7-stack-list-frames 1 1\n"
      "8-stack-list-frames 2 1\n"
      "9-stack-list-frames 0 5\n"
      "10-stack-list-arguments 1\n"
      "11-stack-list-arguments 0 0 0\n"
      "12-stack-select-frame 1\n"
      "13-stack-list-locals 1\n"
      "14-stack-select-frame 0\n"
      "15-exec-finish\n"
      "16-file-list-exec-source-file\n"
      "17-symbol-list-lines prog.c\n"
      "18-data-disassemble -s add -e add+4 0\n"
      "19-break-watch counter\n"
      "20-exec-continue\n"
      "21-thread-list-ids\n"
      "22-data-list-changed-registers\n"
      "23-data-list-changed-registers\n"
      "24-exec-step\n"
      "25-brix-exit\n");
  const std::string path = dir_->path() + "/prog.c";
  const std::string &file = file_;
  std::string out = r.out;
  // The line table and the first register snapshot depend on the code
  // and the board more than on the debugger: their shape is checked here
  // and the records are cut to their start.
  for (const char *record : {"17^done,lines=[{pc=\"", "22^done,changed-registers=[\""}) {
    std::size_t start = out.find(record);
    ASSERT_NE(start, std::string::npos) << record << "\n" << out;
    std::size_t end = out.find('\n', start);
    out.erase(start + std::string(record).size(), end - start - std::string(record).size());
  }
  EXPECT_NE(r.out.find("{pc=\"" + at("add", 0x12) + "\",line=\"12\"}"), std::string::npos);
  std::string expected =
      connected() +
      "~\" at " + at("add", 0x12) + ": file " + path + ", line 12.\"\n"
      "3^done,bkpt={number=\"1\",type=\"breakpoint\",disp=\"del\",enabled=\"y\",addr=\"" +
      at("add", 0x12) + "\",func=\"add\"," + file + ",line=\"12\",cond=\"b == 2\",times=\"0\"}\n"
      "(brix) \n"
      "4^running\n(brix) \n"
      "4*stopped,thread-id=\"1\",frame={addr=\"" + at("add", 0x12) + "\",func=\"add\",args=[{name=\"a\","
      "value=\"1\"},{name=\"b\",value=\"2\"}]," + file + ",line=\"12\"}\n(brix) \n"
      "5^done,depth=\"2\"\n(brix) \n"
      "6^done,depth=\"1\"\n(brix) \n"
      "7^done,stack=[frame={level=\"1\",addr=\"" + at("_start", 0x38) + "\",func=\"_start\"," + file +
      ",line=\"19\"}]\n(brix) \n"
      "&\"mi_cmd_stack_list_frames: Not enough frames in stack.\\n\"\n"
      "8^error,msg=\"mi_cmd_stack_list_frames: Not enough frames in stack.\"\n(brix) \n"
      "&\"mi_cmd_stack_list_frames: Not enough frames in stack.\\n\"\n"
      "9^error,msg=\"mi_cmd_stack_list_frames: Not enough frames in stack.\"\n(brix) \n"
      "10^done,stack-args=[frame={level=\"0\",args=[{name=\"a\",value=\"1\"},{name=\"b\",value=\"2\"}]},"
      "frame={level=\"1\",args=[]}]\n(brix) \n"
      "11^done,stack-args=[frame={level=\"0\",args=[name=\"a\",name=\"b\"]}]\n(brix) \n"
      "12^done\n(brix) \n"
      "13^done,locals=[{name=\"p\",value=\"{x = 1, y = 2}\"},{name=\"ptr\",value=\"(int *) " +
      at("counter", 0) + "\"},{name=\"total\",value=\"0\"}]\n(brix) \n"
      "14^done\n(brix) \n"
      "15^running\n(brix) \n"
      "15*stopped,reason=\"function-finished\",thread-id=\"1\",frame={addr=\"" + at("_start", 0x38) +
      "\",func=\"_start\",args=[]," + file + ",line=\"19\"},brix-result-var=\"$1\","
      "return-value=\"3\"\n(brix) \n"
      "16^done,line=\"19\"," + file + ",fullname=\"" + path + "\"\n(brix) \n"
      "17^done,lines=[{pc=\"\n(brix) \n"
      "18^done,asm_insns=[{address=\"" + at("add", 0) + "\",func-name=\"add\",offset=\"0\","
      "inst=\"movel %fp,%sp@-\"},{address=\"" + at("add", 2) + "\",func-name=\"add\",offset=\"2\","
      "inst=\"moveal %sp,%fp\"}]\n(brix) \n"
      "19^done,wpt={number=\"2\",exp=\"counter\"}\n(brix) \n"
      "20^running\n(brix) \n"
      "~\"Watchpoint 2: the target cannot watch it; checking it after every step.\\n\"\n"
      // The second call adds 3 + (20 + 10) to 10.
      "20*stopped,reason=\"watchpoint-trigger\",wpt={number=\"2\",exp=\"counter\"},"
      "value={old=\"10\",new=\"43\"},thread-id=\"1\",frame={addr=\"" + at("add", 0x30) +
      "\",func=\"add\",args=[{name=\"a\",value=\"3\"},{name=\"b\",value=\"30\"}]," + file +
      ",line=\"14\"}\n(brix) \n"
      "21^done,thread-ids={thread-id=\"1\"},number-of-threads=\"1\"\n(brix) \n"
      "22^done,changed-registers=[\"\n(brix) \n"
      // Nothing ran since the first snapshot.
      "23^done,changed-registers=[]\n(brix) \n"
      "24^running\n(brix) \n"
      // The return lands on a row of the caller's line: a new line.
      "24*stopped,reason=\"end-stepping-range\",thread-id=\"1\",frame={addr=\"" + at("_start", 0x5a) +
      "\",func=\"_start\",args=[]," + file + ",line=\"20\"}\n(brix) \n"
      "25^exit\n";
  EXPECT_TEXT(expected, out);
}

// An object that follows the selected frame, and one fixed to a frame,
// after "-exec-return" popped that frame.
TEST_F(Session, ObjectsOutliveTheirFrames) {
  tesk_testing::QemuBoard board(program_, dir_->path());
  ASSERT_TRUE(board.ready());
  auto r = drive(board,
                 "3-break-insert add\n"
                 "4-exec-continue\n"
                 "5-var-create fl @ a\n"
                 "6-var-create - * sum\n"
                 "7-var-update *\n"
                 "8-var-info-expression fl\n"
                 "9-exec-return\n"
                 "10-var-update *\n"
                 "11-var-create x 0x10 counter\n"
                 "12-var-create y 12ab counter\n"
                 "13-brix-exit\n");
  std::string expected =
      connected() + stopped_in_add() +
      "5^done,name=\"fl\",numchild=\"0\",type=\"int\"\n(brix) \n"
      "6^done,name=\"var1\",numchild=\"0\",type=\"int\"\n(brix) \n"
      "7^done,changelist=[]\n(brix) \n"
      "8^done,lang=\"C\",exp=\"a\"\n(brix) \n"
      "9^done,frame={level=\"0\",addr=\"" + at("_start", 0x38) + "\",func=\"_start\",args=[]," +
      file_ + ",line=\"19\"}\n(brix) \n"
      // _start has no "a", and the frame of "sum" is gone.
      "&\"No symbol \\\"a\\\" in current context.\\n\"\n"
      "10^done,changelist=[{name=\"var1\",in_scope=\"false\"},{name=\"fl\",in_scope=\"false\"}]\n"
      "(brix) \n"
      // No frame at that address: the object sees the globals only.
      "11^done,name=\"x\",numchild=\"0\",type=\"int\"\n(brix) \n"
      "&\"mi_cmd_var_create: frame must be \\\"*\\\", \\\"@\\\" or an address\\n\"\n"
      "12^error,msg=\"mi_cmd_var_create: frame must be \\\"*\\\", \\\"@\\\" or an address\"\n"
      "(brix) \n"
      "13^exit\n";
  EXPECT_TEXT(expected, r.out);
}

// A register write goes into the board's registers whichever frame is
// selected: with the caller selected, the pc written is the pc the
// innermost frame reads back, and the caller's saved return address in
// the stack stays as it was.
TEST_F(Session, RegisterWritesGoToTheBoardsRegisters) {
  tesk_testing::QemuBoard board(program_, dir_->path());
  ASSERT_TRUE(board.ready());
  auto r = drive(board,
                 "3-break-insert add\n"
                 "4-exec-continue\n"
                 "5-data-evaluate-expression \"*(unsigned int *) ($fp + 4)\"\n"
                 "6-stack-select-frame 1\n"
                 "7-data-write-register-values x 17 0x1234\n"
                 "8-stack-select-frame 0\n"
                 "9-data-list-register-values x 17\n"
                 "10-data-evaluate-expression \"*(unsigned int *) ($fp + 4)\"\n"
                 "11-brix-exit\n");
  std::string return_address = std::to_string(std::stoul(at("_start", 0x38), nullptr, 16));
  std::string expected =
      connected() + stopped_in_add() +
      "5^done,value=\"" + return_address + "\"\n(brix) \n"
      "6^done\n(brix) \n"
      "7^done\n(brix) \n"
      "8^done\n(brix) \n"
      "9^done,register-values=[{number=\"17\",value=\"0x1234\"}]\n(brix) \n"
      "10^done,value=\"" + return_address + "\"\n(brix) \n"
      "11^exit\n";
  EXPECT_TEXT(expected, r.out);
}

}  // namespace
