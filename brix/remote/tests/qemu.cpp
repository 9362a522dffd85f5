// The remote target against the real board: a program linked by the m68k
// test linker runs under "qemu-m68k -g PORT"; the target connects, reads
// registers and memory, stops at a stub breakpoint, steps, writes a
// variable and lets the program finish, and kills another run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "brix/arch/arch.h"
#include "brix/infrun/infrun.h"
#include "brix/remote/remote-internal.h"
#include "brix/modules.h"
#include "brix/remote/tests/program.h"
#include "brix/tests/harness.h"
#include "testing/board.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

const char *const program_c = R"(
long sys3(long n, long a, long b, long c) {
  register long d0 asm("d0") = n; register long d1 asm("d1") = a;
  register long d2 asm("d2") = b; register long d3 asm("d3") = c;
  asm volatile(".short 0x4e40" : "+r"(d0) : "r"(d1), "r"(d2), "r"(d3) : "memory");
  return d0;
}
int counter = 7;
int add(int a, int b) {
  counter += a;
  return a + b;
}
void _start(void) {
  static const char message[] = "hello\n";
  add(2, 3);
  sys3(4, 1, (long)message, 6);
  sys3(1, counter, 0, 0);
  for (;;) {}
}
)";

class Qemu : public ::testing::Test {
 protected:
  // One program and one symbol file for the whole test program.
  static void SetUpTestSuite() {
    dir_ = new tesk_testing::ScratchDir;
    program_ = remote_test::load_m68k_program(*dir_, program_c);
  }
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override { ASSERT_FALSE(program_.empty()); }
  void TearDown() override {
    if (target_stack_top()->layer == PROCESS_LAYER)
      brix_test::run_caught([] { target_current.kill(); });
  }
  // The address of the program's symbol NAME, from the executable itself.
  jorb_vma symbol(const char *name) {
    long size = jorb_get_symtab_upper_bound(exec_jorb);
    std::vector<asymbol *> symbols(std::size_t(size > 0 ? size : 1));
    long count = jorb_canonicalize_symtab(exec_jorb, symbols.data());
    for (long i = 0; i < count; i++)
      if (std::strcmp(symbols[std::size_t(i)]->name, name) == 0)
        return jorb_asymbol_value(symbols[std::size_t(i)]);
    ADD_FAILURE() << "no symbol " << name;
    return 0;
  }
  void connect(tesk_testing::QemuBoard &board) {
    ASSERT_TRUE(board.ready());
    std::string line = "target remote " + board.device();
    ASSERT_EQ(brix_test::dispatch_with_input(line.c_str(), ""), 0) << console_.err();
  }
  std::uint32_t memory_word(jorb_vma address) {
    unsigned char bytes[4];
    EXPECT_EQ(target_memory_read(address, bytes, 4), 0);
    return std::uint32_t(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
  }

  static tesk_testing::ScratchDir *dir_;
  static std::string program_;
  brix_test::Console console_;
};

tesk_testing::ScratchDir *Qemu::dir_;
std::string Qemu::program_;

TEST_F(Qemu, BreakpointStepWriteAndRunToTheEnd) {
  tesk_testing::QemuBoard board(program_, dir_->path());
  connect(board);
  jorb_vma start = symbol("_start"), add = symbol("add"), counter = symbol("counter");
  EXPECT_EQ(current_pc_read(), start);
  // The program's own bytes, through "m" packets.
  unsigned char code[8];
  ASSERT_EQ(target_memory_read(start, code, 8), 0);
  EXPECT_EQ(memory_word(counter), 7u);

  char shadow[16];
  ASSERT_EQ(target_current.insert_breakpoint(add, shadow), 0);
  target_wait_status status;
  target_current.resume(inferior_id, 0, 0);
  target_current.wait(inferior_id, &status);
  register_cache_invalidate_all();
  EXPECT_EQ(status.kind, TARGET_WAITKIND_STOPPED);
  EXPECT_EQ(status.value, 5);
  EXPECT_EQ(current_pc_read(), add);
  ASSERT_EQ(target_current.remove_breakpoint(add, shadow), 0);

  target_current.resume(inferior_id, 1, 0);
  target_current.wait(inferior_id, &status);
  register_cache_invalidate_all();
  EXPECT_EQ(status.kind, TARGET_WAITKIND_STOPPED);
  EXPECT_GT(current_pc_read(), add);

  // Through "X" packets: add() then makes it 42, the exit code.
  const unsigned char forty[4] = {0, 0, 0, 40};
  ASSERT_EQ(target_memory_write(counter, forty, 4), 0);
  EXPECT_EQ(memory_word(counter), 40u);
  target_current.resume(inferior_id, 0, 0);
  target_current.wait(inferior_id, &status);
  EXPECT_EQ(status.kind, TARGET_WAITKIND_EXITED);
  EXPECT_EQ(status.value, 42);
  EXPECT_EQ(board.wait_exit(), 42);
  EXPECT_EQ(board.output(), "hello\n");
}

TEST_F(Qemu, KillEndsTheProgram) {
  tesk_testing::QemuBoard board(program_, dir_->path());
  connect(board);
  EXPECT_EQ(remote_state_current()->sizeof_g_packet, 180);
  brix_test::run_caught([] { target_current.kill(); });
  EXPECT_NE(target_stack_top()->layer, PROCESS_LAYER);
  EXPECT_NE(board.wait_exit(), -1);
}

TEST_F(Qemu, ASessionOfTheDebuggerProgram) {
  tesk_testing::QemuBoard board(program_, dir_->path());
  ASSERT_TRUE(board.ready());
  std::string script = dir_->write(
      "script", "target remote " + board.device() +
                    "\np $pc\np counter\nset var counter = 40\np counter\n"
                    "compare-sections .text\n");
  auto r = tesk_testing::run(tesk_testing::bin("m68k-brix"), {"-batch", "-x", script, program_});
  char pc[80];
  std::snprintf(pc, sizeof pc, "$1 = (void (*)()) 0x%llx <_start>\n",
                static_cast<unsigned long long>(symbol("_start")));
  // The thread's number is qemu's process id.
  ASSERT_EQ(r.out.rfind("[New Thread ", 0), 0u) << r.out;
  EXPECT_TEXT("_start () at " + dir_->path() + "/prog.c:13\n13\tvoid _start(void) {\n" + pc +
                  "$2 = 7\n$3 = 40\n",
              r.out.substr(r.out.find('\n') + 1));
  // qemu's stub computes no section CRCs.
  EXPECT_NE(r.err.find("remote target does not support this operation"), std::string::npos)
      << r.err;
  // The debugger's end leaves the program to run on: add() makes 42.
  EXPECT_EQ(board.wait_exit(), 42);
  EXPECT_EQ(board.output(), "hello\n");
}

// The main road through run control, breakpoints, the stack and values
// over the remote target.
TEST_F(Qemu, BreakBacktraceWatchAndDetach) {
  tesk_testing::QemuBoard board(program_, dir_->path());
  ASSERT_TRUE(board.ready());
  std::string script = dir_->write(
      "road", "target remote " + board.device() +
                  "\nbreak add\ncontinue\nbt\np a + b\nwatch counter\ncontinue\n"
                  "info breakpoints\ndelete\nx/2i $pc\ndetach\n");
  auto r = tesk_testing::run(tesk_testing::bin("m68k-brix"), {"-batch", "-x", script, program_});
  EXPECT_EQ(r.err, "");
  std::string file = dir_->path() + "/prog.c";
  for (const std::string &part : std::vector<std::string>{
           "\nBreakpoint 1, add (a=2, b=3) at " + file + ":10\n10\t  counter += a;\n#0  add (a=2, "
           "b=3) at " + file + ":10\n#1  0x",
           " in _start () at " + file + ":15\n",
           // qemu's stub does not know Z2: the watchpoint is checked at every step.
           std::string("$1 = 5\nHardware watchpoint 2: counter\nWatchpoint 2: the target cannot "
                       "watch it; checking it after every step.\n"),
           "\nOld value = 7\nNew value = 9\nadd (a=2, b=3) at " + file + ":11\n11\t  return a + b;\n"
           "Num Type           Disp Enb Address    What\n1   breakpoint     keep y   0x",
           " in add at " + file + ":10\n\tbreakpoint already hit 1 time\n2   watchpoint     keep "
           "y              counter\n\tbreakpoint already hit 1 time\n0x",
           std::string(" <add+"),
       })
    EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n--- in ---\n" << r.out;
  // Detached, the program runs to its end as it would without the debugger.
  EXPECT_EQ(board.wait_exit(), 9);
  EXPECT_EQ(board.output(), "hello\n");
}

// "load" into the scripted board: every loadable section arrives byte for
// byte through the memory packets.
TEST_F(Qemu, LoadWritesEverySectionIntoTheBoard) {
  tesk_testing::ScriptedBoard board;
  std::vector<asection *> loaded;
  for (asection *s = exec_jorb->sections; s != nullptr; s = s->next)
    if ((s->flags & SEC_LOAD) && jorb_section_size(s) > 0) {
      board.map_memory(std::uint32_t(s->lma), std::size_t(jorb_section_size(s)));
      loaded.push_back(s);
    }
  ASSERT_FALSE(loaded.empty());
  std::string line = "target remote " + board.device();
  ASSERT_EQ(brix_test::dispatch_with_input(line.c_str(), ""), 0) << console_.err();
  console_.out();
  line = "load " + program_;
  ASSERT_EQ(brix_test::dispatch_with_input(line.c_str(), ""), 0) << console_.err();
  std::string out = console_.out();
  for (asection *s : loaded) {
    std::string contents(std::size_t(jorb_section_size(s)), '\0');
    ASSERT_TRUE(jorb_get_section_contents(exec_jorb, s, contents.data(), 0, jorb_section_size(s)));
    EXPECT_EQ(board.read_memory(std::uint32_t(s->lma), contents.size()), contents) << s->name;
    EXPECT_NE(out.find(std::string("Loading section ") + s->name + ", size 0x"), std::string::npos)
        << out;
  }
  EXPECT_NE(out.find("Transfer rate: "), std::string::npos) << out;
  EXPECT_GT(board.count("X"), 0);
}

}  // namespace
