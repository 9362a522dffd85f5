// Breakpoints follow the symbols when they change: a program rebuilt with
// its function moved, loaded by "file" or re-read by "run" because it
// changed on disk, and a file added for code loaded into the program.  A
// breakpoint whose function is gone is reported and disabled and the
// others are re-set; on the board the moved breakpoint stops the program
// in its function.
#include <gtest/gtest.h>

#include <string>

#include "brix/tests/programs.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

const std::string before_c = std::string(tesk_testing::m68k_sys3_source) + R"(int only_before(int x) {
  return x + x + x;
}
int add(int a, int b) {
  return a + b;
}
void _start(void) {
  sys3(1, add(2, 3) + only_before(1), 0, 0);
}
int calls;
)";

// Rebuilt: only_before is gone, pad1 sits where it was and add comes
// later; the program keeps room for a module at its start and has an
// overlay manager's event routine.
const std::string after_c = std::string(tesk_testing::m68k_sys3_source) + R"(int pad1(int a, int b, int c) {
  return a + b + c + (a - b) + (c - a);
}

int add(int a, int b) {
  return a + b;
}
void _start(void) {
  sys3(1, add(2, 3) + pad1(1, 2, 3), 0, 0);
}
__asm__(".text\n.globl room\nroom: .space 32\n");
void _ovly_debug_event(void) {}
)";

// The module loaded into that room, with a function of the first program's
// name.
const std::string module_c = R"(int only_before(int x) {
  return x + 1;
}
)";

class SymbolChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string message;
    before_ = tesk_testing::link_m68k_program(TESK_M68K_KELM, dir_.path(), "before",
                                              {{"before.c", before_c}}, &message);
    ASSERT_FALSE(before_.empty()) << message;
    after_ = tesk_testing::link_m68k_program(TESK_M68K_KELM, dir_.path(), "after",
                                             {{"after.c", after_c}}, &message);
    ASSERT_FALSE(after_.empty()) << message;
  }

  tesk_testing::ScratchDir dir_;
  std::string before_, after_;
};

TEST_F(SymbolChanges, FileLoadsTheRebuiltProgramAndItsBreakpointsMove) {
  dir_.write("module.c", module_c);
  auto c = tesk_testing::run("/usr/bin/env",
                             {"clang", "--target=m68k-linux", "-O0", "-fno-asynchronous-unwind-tables",
                              "-g", "-gdwarf-2", "-c", dir_.file("module.c"), "-o", dir_.file("module.o")});
  ASSERT_EQ(c.status, 0) << c.err;
  auto symbols = brix_test::elf_symbol_values(after_);
  tesk_testing::QemuBoard board(after_, dir_.path());
  ASSERT_TRUE(board.ready());
  tesk_testing::RunOptions opts;
  opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE"};
  opts.cwd = dir_.path();
  opts.stdin_text = brix_test::with_addresses(
      "set height 0\nset width 0\necho ==\\n\nbreak add\nbreak only_before\nfile after\n"
      "info breakpoints\nadd-symbol-file module.o {room}\ninfo breakpoints 2\n"
      "target remote " + board.device() + "\ncontinue\ncontinue\n",
      symbols);
  auto r = tesk_testing::run(tesk_testing::bin("m68k-brix"), {"-q", "-nx", before_}, opts);
  std::string out = brix_test::output_after_marker(r.out);
  // The module's function is where it was added (no prologue: the room
  // holds no code).
  EXPECT_NE(out.find(brix_test::with_addresses("Breakpoint 2 at {room}: file ", symbols)),
            std::string::npos)
      << out;
  const std::string b = dir_.file("before.c"), a = dir_.file("after.c");
  EXPECT_EQ(brix_test::masked_board_text(out),
            "Breakpoint 1 at 0x…: file " + b + ", line 11.\n"
            "Breakpoint 2 at 0x…: file " + b + ", line 8.\n"
            "Reading symbols from after...done.\n"
            "Breakpoint 1 at 0x…: file " + a + ", line 12.\n"
            "Num Type           Disp Enb Address    What\n"
            "1   breakpoint     keep y   0x… in add at " + a + ":12\n"
            "2   breakpoint     keep n   0x… in sys3 at " + b + ":8\n"
            "add symbol table from file \"module.o\" at\n\t.text_addr = 0x…\n"
            "Reading symbols from module.o...done.\n"
            "Breakpoint 2 at 0x…: file " + dir_.file("module.c") + ", line 1.\n"
            "Num Type           Disp Enb Address    What\n"
            "2   breakpoint     keep n   0x… in only_before at " + dir_.file("module.c") + ":1\n"
            "Remote debugging using :" + std::to_string(board.port()) + "\n[New Thread N]\n"
            "_start () at " + a + ":14\n14\tvoid _start(void) {\n"
            "Continuing.\n\nBreakpoint 1, add (a=2, b=3) at " + a + ":12\n12\t  return a + b;\n"
            "Continuing.\n\nProgram exited with code 014.\n");
  // The breakpoint whose function went stays disabled, and the session goes on.
  EXPECT_EQ(r.err, "Error in re-setting breakpoint 2:\nFunction \"only_before\" not defined.\n");
  EXPECT_EQ(board.wait_exit(), 12);
}

// run re-reads a program rebuilt on disk (a new file renamed over the old
// one, as a linker writes it) before it starts it, and the breakpoints
// follow.  This debugger cannot start programs itself: the run then fails.
TEST_F(SymbolChanges, RunRereadsTheRebuiltProgram) {
  tesk_testing::RunResult copy =
      tesk_testing::run("/usr/bin/env", {"cp", before_, dir_.file("prog")});
  ASSERT_EQ(copy.status, 0) << copy.err;
  auto r = brix_test::run_scripts(
      dir_, dir_.file("prog"),
      {"break add\nshell cp after new && touch -d 2001-01-01 new && mv new prog\nrun\n",
       "info breakpoints\n"},
      [&] {
        tesk_testing::RunOptions opts;
        opts.cwd = dir_.path();
        return opts;
      }());
  const std::string a = dir_.file("after.c");
  EXPECT_EQ(brix_test::masked_board_text(r.out),
            "Breakpoint 1 at 0x…: file " + dir_.file("before.c") + ", line 11.\n"
            "`" + dir_.file("prog") + "' has changed; re-reading symbols.\n"
            "Breakpoint 1 at 0x…: file " + a + ", line 12.\n"
            "Num Type           Disp Enb Address    What\n"
            "1   breakpoint     keep y   0x… in add at " + a + ":12\n");
  EXPECT_EQ(r.err, dir_.file("s1") + ":3: Error in sourced command file:\n"
                   "Don't know how to run.  Try \"help target\".\n");
}

// The overlay manager's event routine gets its internal breakpoint with
// the symbols, enabled when overlays are followed automatically, and a new
// one when the symbols are loaded again.
TEST_F(SymbolChanges, TheOverlayEventRoutineHasItsBreakpoint) {
  auto r = brix_test::run_scripts(
      dir_, after_, {"maint info breakpoints\noverlay auto\nmaint info breakpoints\n"
                     "file " + after_ + "\nmaint info breakpoints\n"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(brix_test::with_addresses(
                "Num Type           Disp Enb Address    What\n"
                "-1  overlay events keep n   {_ovly_debug_event} <_ovly_debug_event>\n"
                "Num Type           Disp Enb Address    What\n"
                "-1  overlay events keep y   {_ovly_debug_event} <_ovly_debug_event>\n"
                "Num Type           Disp Enb Address    What\n"
                "-2  overlay events keep y   {_ovly_debug_event} <_ovly_debug_event>\n",
                brix_test::elf_symbol_values(after_)),
            r.out);
}

// A watchpoint whose expression names nothing in the new symbols is
// reported and disabled, and can be enabled again once the symbols name it.
TEST_F(SymbolChanges, AWatchpointWhoseVariableWentIsDisabled) {
  auto r = brix_test::run_scripts(
      dir_, before_, {"watch calls\nfile " + after_ + "\ninfo breakpoints\nenable 1\n",
                      "file " + before_ + "\nenable 1\ninfo breakpoints\n"});
  EXPECT_EQ(r.out, "Watchpoint 1: calls\n"
                   "Num Type           Disp Enb Address    What\n"
                   "1   watchpoint     keep n              calls\n"
                   "Cannot enable watchpoint 1 because its expression names nothing\n"
                   "in the program's symbols.\n"
                   "Num Type           Disp Enb Address    What\n"
                   "1   watchpoint     keep y              calls\n");
  EXPECT_EQ(r.err, "Error in re-setting breakpoint 1:\nNo symbol \"calls\" in current context.\n");
}

// The place "list" left in the old symbols goes with them: the breakpoints
// on address expressions and the watchpoint are re-set against the new
// symbols only, at each kind of reload, from the command line and from a
// front end.
TEST_F(SymbolChanges, TheListedPlaceGoesWithItsSymbols) {
  auto r = brix_test::run_scripts(
      dir_, before_, {"list add\nbreak *add\ntbreak *add+2\nwatch calls\nfile " + before_ +
                      "\nlist add\nsymbol-file " + after_ + "\nlist add\nfile\n"
                      "info breakpoints\n"});
  const std::string a = dir_.file("after.c");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "Error in re-setting breakpoint 3:\nNo symbol \"calls\" in current context.\n"
                   "Error in re-setting breakpoint 1:\nNo symbol table is loaded.  Use the "
                   "\"file\" command.\n"
                   "Error in re-setting breakpoint 2:\nNo symbol table is loaded.  Use the "
                   "\"file\" command.\n"
                   "Error in re-setting breakpoint 3:\nNo symbol table is loaded.  Use the "
                   "\"file\" command.\n");
  std::string out = brix_test::masked_board_text(r.out);
  EXPECT_NE(out.find("Breakpoint 1 at 0x…: file " + a + ", line 11.\n"
                     "Breakpoint 2 at 0x…: file " + a + ", line 11.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("1   breakpoint     keep n   0x… " + a + ":11\n"
                     "2   breakpoint     del  n   0x… " + a + ":11\n"
                     "3   watchpoint     keep n              calls\n"),
            std::string::npos)
      << out;

  tesk_testing::RunOptions opts;
  opts.stdin_text = "-file-list-exec-source-file\n-break-insert *add\n"
                    "-file-exec-and-symbols " + after_ + "\n-break-list\n";
  r = tesk_testing::run(tesk_testing::bin("m68k-brix"), {"-q", "-nx", "-i=mi", before_}, opts);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("body=[bkpt={number=\"1\",type=\"breakpoint\",disp=\"keep\",enabled=\"y\","
                       "addr=\"" + brix_test::with_addresses("{add}", brix_test::elf_symbol_values(after_)) +
                       "\",func=\"add\",file=\"" + a + "\""),
            std::string::npos)
      << r.out;
}

}  // namespace
