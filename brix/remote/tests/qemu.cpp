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
#include "brix/stubs.h"
#include "brix/tests/harness.h"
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
  void SetUp() override {
    brix_test::initialise_debugger_once();
    std::string message;
    program_ = tesk_testing::link_m68k_program(TESK_M68K_KELM, dir_.path(), "prog",
                                               {{"prog.c", program_c}}, &message);
    ASSERT_FALSE(program_.empty()) << message;
    std::string line = "file " + program_;
    ASSERT_EQ(brix_test::dispatch_with_input(line.c_str(), ""), 0) << console_.err();
  }
  void TearDown() override {
    if (target_stack_top()->layer == PROCESS_LAYER)
      brix_test::run_caught([] { target_current.kill(); });
    brix_test::dispatch_with_input("file", "y\n");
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

  tesk_testing::TempDir dir_;
  std::string program_;
  brix_test::Console console_;
};

TEST_F(Qemu, BreakpointStepWriteAndRunToTheEnd) {
  tesk_testing::QemuBoard board(program_, dir_.path());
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
  tesk_testing::QemuBoard board(program_, dir_.path());
  connect(board);
  EXPECT_EQ(remote_state_current()->sizeof_g_packet, 180);
  brix_test::run_caught([] { target_current.kill(); });
  EXPECT_NE(target_stack_top()->layer, PROCESS_LAYER);
  EXPECT_NE(board.wait_exit(), -1);
}

TEST_F(Qemu, ASessionOfTheDebuggerProgram) {
  tesk_testing::QemuBoard board(program_, dir_.path());
  ASSERT_TRUE(board.ready());
  std::string script = dir_.write(
      "script", "target remote " + board.device() +
                    "\np $pc\np counter\nset var counter = 40\np counter\n"
                    "compare-sections .text\n");
  auto r = tesk_testing::run(tesk_testing::bin("m68k-brix"), {"-batch", "-x", script, program_});
  char pc[80];
  std::snprintf(pc, sizeof pc, "$1 = (void (*)()) 0x%llx <_start>\n",
                static_cast<unsigned long long>(symbol("_start")));
  EXPECT_EQ(r.out.substr(0, r.out.find("$1")), "[New Thread " + r.out.substr(12, r.out.find(']') - 12) + "]\n");
  EXPECT_NE(r.out.find(std::string(pc) + "$2 = 7\n$3 = 40\n"), std::string::npos) << r.out;
  // qemu's stub computes no section CRCs.
  EXPECT_NE(r.err.find("remote target does not support this operation"), std::string::npos)
      << r.err;
  // The debugger's end leaves the program to run on: add() makes 42.
  EXPECT_EQ(board.wait_exit(), 42);
  EXPECT_EQ(board.output(), "hello\n");
}

}  // namespace
