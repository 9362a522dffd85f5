// Breakpoints and run control on a simulated board that runs a small m68k
// program: breakpoints planted and lifted, stops reported, conditions,
// ignore counts, commands, temporary breakpoints, stepping by instruction
// and over calls, finish, until, the exit report and the signal tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>
#include <string>

#include "brix/arch/arch.h"
#include "brix/infrun/infrun.h"
#include "brix/infrun/tests/cpu-board.h"
#include "brix/infrun/tests/load-program.h"
#include "brix/modules.h"
#include "brix/symtab/tests/fixture.h"
#include "brix/tests/harness.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

using brix_test::Console;
using brix_test::CpuBoard;
using brix_test::dispatch_with_input;
using brix_test::run_caught;

// The test program of the simulated board (cpu-board.h).
class RunControl : public symtab_test::SymtabTest {
 protected:
  // Takes the symbols and the board's program from the same CpuBoard description, so that an
  // address such as 0x1030 is named leaf by the debugger and is also where the board runs leaf's
  // code.
  void SetUp() override {
    SymtabTest::SetUp();
    file_ = symtab_test::main_objfile_with_text(0x1000, CpuBoard::test_program_functions());
    // Inferior calls return to the entry point (outside main, whose caller a
    // backtrace does not show).
    file_->entry_address = 0x1050;
    board_.load_test_program();
  }
  void TearDown() override {
    run_caught([] {
      for (breakpoint_entry *b = breakpoint_chain, *next; b != nullptr; b = next) {
        next = b->chain_next;
        breakpoint_delete(b);
      }
    });
    // Tests compare literal breakpoint numbers, so counting has to start again at 1 for each of
    // them.
    bpnum_counter_set(0);
    stop_status_clear(&halt_status_chain);
    thread_list_clear();
    // Cleared before the base fixture's teardown, so that it runs with no main program set.
    main_objfile = nullptr;
    SymtabTest::TearDown();
  }

  // Runs each line of SCRIPT as a command; all output, errors after "E:".
  std::string session(Console &console, const char *script, const char *input = "") {
    std::string out;
    std::string text = script;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find('\n', at);
      // On a last line without a newline, end is npos; end - at is then larger than what remains
      // and substr cuts it to the rest of the text. Scripts may therefore leave out the final
      // newline.
      std::string line = text.substr(at, end - at);
      at = end == std::string::npos ? text.size() : end + 1;
      dispatch_with_input(line.c_str(), input);
      // As the command loop does after each command.
      run_caught([] { stop_actions_run(&halt_status_chain); });
      // Reading the console also empties it, so each round adds just its own command's text. Where
      // a command writes to both streams, its normal output comes first whatever the real order
      // was.
      out += console.out();
      std::string err = console.err();
      if (!err.empty())
        out += "E:" + err;
    }
    return out;
  }

  CpuBoard board_;
  objfile *file_ = nullptr;
};

TEST_F(RunControl, ABreakpointIsPlantedWhileRunningAndReportedAtTheStop) {
  Console console;
  EXPECT_EQ(session(console, "break *0x1030\ncontinue\n"),
            "Breakpoint 1 at 0x1030\n"
            "\nBreakpoint 1, 0x00001030 in leaf ()\n");
  EXPECT_EQ(board_.get_register(CpuBoard::PC), 0x1030u);
  // peek32 reads four bytes, so the shift leaves the 16-bit instruction word at the address
  // itself.
  EXPECT_EQ(board_.peek32(0x1030) >> 16, 0x4E56u) << "the breakpoint is lifted at the stop";
  EXPECT_EQ(board_.get_register(CpuBoard::D0), 3u);
  EXPECT_EQ(session(console, "bt\n"),
            "#0  0x00001030 in leaf ()\n"
            "#1  0x0000102a in add ()\n"
            "#2  0x0000100a in main ()\n");
  EXPECT_EQ(session(console, "info breakpoints\n"),
            "Num Type           Disp Enb Address    What\n"
            "1   breakpoint     keep y   0x00001030 <leaf>\n"
            "\tbreakpoint already hit 1 time\n");
  // Continuing steps off the breakpoint with it lifted, then plants it.
  EXPECT_EQ(session(console, "continue\n"), "\nProgram exited with code 010.\n");
  // The log is indexed below, so a short one has to end the test here. Entry 0 is the first
  // continue. Entry 1 is a single step from 0x1030, recorded in decimal as "s4144", and entry 2 is
  // the continue from 0x1034, "c4148", after the four-byte instruction at the breakpoint.
  ASSERT_GE(board_.resumes().size(), 3u);
  EXPECT_EQ(board_.resumes()[1], "s" + std::to_string(0x1030));
  EXPECT_EQ(board_.resumes()[2], "c" + std::to_string(0x1034));
  // The program's own result in memory shows that lifting, stepping and planting again did not
  // disturb what it computed.
  EXPECT_EQ(board_.peek32(0x2000), 5u);
  EXPECT_EQ(session(console, "continue\n"), "E:The program is not being run.\n");
}

TEST_F(RunControl, ConditionsIgnoreCountsCommandsAndTemporaryBreakpoints) {
  Console console;
  // The program reaches 0x1024 in add before 0x1034 in leaf. Breakpoint 2 is thus tested while $n
  // is still 0, and its condition is false; only the later stop at breakpoint 1 raises $n to 1.
  session(console, "set $n = 0\nbreak *0x1034\nbreak *0x1024\ncondition 2 $n > 0\n");
  dispatch_with_input("commands 1", "silent\nset $n = $n + 1\nend\n");
  // Throws away what defining the command list printed, which the next session would otherwise
  // return as its own.
  console.out();
  EXPECT_EQ(session(console, "tbreak *0x100a\ncontinue\n"), "Breakpoint 3 at 0x100a\n")
      << "breakpoint 2's condition is false; breakpoint 1 stops silently";
  EXPECT_EQ(board_.get_register(CpuBoard::PC), 0x1034u);
  // The temporary breakpoint is deleted before the stop is reported, so the
  // stop shows only the frame.
  EXPECT_EQ(session(console, "continue\n"), "0x0000100a in main ()\n");
  EXPECT_EQ(breakpoint_find_by_number(3), nullptr) << "a temporary breakpoint goes at its stop";
  EXPECT_EQ(eval_text_as_integer("$n"), 1) << "the silent command list ran";
  breakpoint_entry *two = breakpoint_find_by_number(2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->hits, 0) << "a false condition is no hit";
  EXPECT_EQ(session(console, "info breakpoints 1\n"),
            "Num Type           Disp Enb Address    What\n"
            "1   breakpoint     keep y   0x00001034 <leaf+4>\n"
            "\tbreakpoint already hit 1 time\n"
            "        silent\n"
            "        set $n = $n + 1\n");
  EXPECT_EQ(session(console, "ignore 1 2\ninfo breakpoints 1\n"),
            "Num Type           Disp Enb Address    What\n"
            "1   breakpoint     keep y   0x00001034 <leaf+4>\n"
            "\tbreakpoint already hit 1 time\n"
            "\tignore next 2 hits\n"
            "        silent\n"
            "        set $n = $n + 1\n");
}

TEST_F(RunControl, StepsByInstructionOverCallsAndOutOfFunctions) {
  Console console;
  EXPECT_EQ(session(console, "stepi\n"), "0x00001004 in main ()\n");
  // The first of the two steps reaches the call instruction and the second executes it, ending at
  // the first instruction of add.
  EXPECT_EQ(session(console, "stepi 2\n"), "0x00001020 in add ()\n") << "stepi enters the call";
  // The third step is the call to leaf, run to its return as one instruction; 0x102a is the return
  // address the backtrace shows for add.
  EXPECT_EQ(session(console, "nexti 3\n"), "0x0000102a in add ()\n") << "nexti steps over leaf";
  EXPECT_EQ(board_.get_register(CpuBoard::D0), 5u);
  EXPECT_EQ(session(console, "finish\n"), "0x0000100a in main ()\n");
  // With no line table there is no line to step through, so next runs until main is left, and here
  // that ends the program.
  EXPECT_EQ(session(console, "next\n"),
            "Single stepping until exit from function main, \n"
            "which has no line number information.\n"
            "\nProgram exited with code 010.\n");
  // The exit message prints the code in octal, so 010 there and 8 here are the same value.
  EXPECT_EQ(eval_text_as_integer("$_exitcode"), 8);
}

TEST_F(RunControl, BreakpointErrorsAndNumberLists) {
  Console console;
  // These become numbers 1 to 4, with 2 a duplicate of 1 at the same address.
  session(console, "break *0x1030\nbreak *0x1030\nbreak *0x1034\nbreak *0x1036\n");
  // The prefix "E:" marks text from the error stream. The answers to "disable 9" and "info
  // breakpoints 7" are expected without it because they are ordinary output.
  struct Case {
    const char *command;
    const char *expected;
  } cases[] = {
      {"condition", "E:Argument required (breakpoint number).\n"},
      {"condition x", "E:Bad breakpoint argument: 'x'\n"},
      {"condition 9 1", "E:No breakpoint number 9.\n"},
      {"ignore 1", "E:Second argument (specified ignore-count) is missing.\n"},
      {"commands 9", "E:No breakpoint number 9.\n"},
      {"commands 1 2", "E:Unexpected extra arguments following breakpoint number.\n"},
      {"delete 4-2", "E:inverted range\n"},
      {"disable 9", "No breakpoint number 9.\n"},
      {"break leaf bogus", "E:Junk at end of arguments.\n"},
      {"break leaf th", "E:Junk after thread keyword.\n"},
      {"break *0x1000 bogus", "E:A parse error in expression, near `bogus'.\n"},
      {"info breakpoints 7", "No breakpoint or watchpoint number 7.\n"},
      {"finish", "E:The program is not running.\n"},
  };
  // Without a process "finish" refuses; the others need none.
  for (const Case &c : cases) {
    // "finish" is the last case, so detaching here does not change the conditions for the others.
    if (std::strcmp(c.command, "finish") == 0)
      board_.detach();
    EXPECT_EQ(session(console, c.command), c.expected) << c.command;
  }
  // The insertions below write to the board's memory, so it must be attached again.
  board_.attach();
  EXPECT_EQ(session(console, "delete 2-3 4\ninfo breakpoints\n"),
            "Num Type           Disp Enb Address    What\n"
            "1   breakpoint     keep y   0x00001030 <leaf>\n");
  // Two records at one address: only the first is planted.
  session(console, "break *0x1030\n");
  EXPECT_FALSE(breakpoint_find_by_number(1)->masked);
  // The new record is number 5, right after the first four, so the refused break commands above
  // used up no numbers.
  EXPECT_TRUE(breakpoint_find_by_number(5)->masked);
  run_caught([] { breakpoints_insert_all(); });
  EXPECT_TRUE(breakpoint_find_by_number(1)->planted);
  EXPECT_FALSE(breakpoint_find_by_number(5)->planted);
  EXPECT_EQ(board_.peek32(0x1030) >> 16, 0x4E4Fu);
  // Deleting the planted one plants its duplicate in its place.
  run_caught([] { breakpoint_delete(breakpoint_find_by_number(1)); });
  EXPECT_TRUE(breakpoint_find_by_number(5)->planted);
  EXPECT_EQ(board_.peek32(0x1030) >> 16, 0x4E4Fu);
  run_caught([] { breakpoints_remove_all(); });
  EXPECT_EQ(board_.peek32(0x1030) >> 16, 0x4E56u) << "the shadow is written back";
}

TEST_F(RunControl, UntilAndAdvanceStopWhereAsked) {
  Console console;
  EXPECT_EQ(session(console, "advance *0x1034\n"), "0x00001034 in leaf ()\n");
  // The chain is checked directly because a leftover record would stop later commands at places
  // the user never asked for.
  EXPECT_EQ(breakpoint_chain, nullptr) << "the momentary breakpoints are gone";
  EXPECT_EQ(session(console, "up\n"), "#1  0x0000102a in add ()\n");
  EXPECT_EQ(session(console, "up\n"), "#2  0x0000100a in main ()\n");
  EXPECT_EQ(session(console, "up\n"), "E:Initial frame selected; you cannot go up.\n");
  // The refused "up" left frame 2 selected. Going down 5 from there asks for more frames than
  // exist, and it ends at frame 0 without an error.
  EXPECT_EQ(session(console, "down 5\n"), "#0  0x00001034 in leaf ()\n");
  EXPECT_EQ(session(console, "frame 1\n"), "#1  0x0000102a in add ()\n");
  EXPECT_EQ(session(console, "finish\n"), "0x0000100a in main ()\n")
      << "finish from a selected outer frame returns from it";
}

TEST_F(RunControl, SignalsAreReportedStoppedOrPassed) {
  Console console;
  // Overwrites the second instruction of main, so the program faults right after its first one.
  board_.code(0x1004, {0x4AFC});  // illegal: SIGILL
  EXPECT_EQ(session(console, "continue\n"),
            "\nProgram received signal SIGILL, Illegal instruction.\n"
            "0x00001004 in main ()\n");
  EXPECT_EQ(session(console, "info signals SIGILL\n"),
            "Signal        Stop\tPrint\tPass to program\tDescription\n"
            "SIGILL        Yes\tYes\tYes\t\tIllegal instruction\n");
  EXPECT_EQ(session(console, "handle SIGILL nostop noprint nopass\n"), "");
  // The three tables are indexed by signal number, and SIGILL is 4.
  EXPECT_EQ(signal_stop_table[4], 0);
  EXPECT_EQ(signal_print_table[4], 0);
  EXPECT_EQ(signal_pass_table[4], 0);
  EXPECT_EQ(session(console, "handle 14 stop\n"), "");
  EXPECT_EQ(signal_stop_table[14], 1);
  EXPECT_EQ(signal_print_table[14], 1) << "stop implies print";
  // rfind with position 0 can match only at the very start, so this accepts any error text as long
  // as nothing was printed before it.
  EXPECT_EQ(session(console, "handle 16 stop\n").rfind("E:", 0), 0u) << "only 1-15 by number";
  EXPECT_EQ(session(console, "handle bogus\n"), "E:Unrecognized or ambiguous flag word: \"bogus\".\n");
  EXPECT_EQ(session(console, "handle all nopass\n"), "");
  EXPECT_EQ(signal_pass_table[2], 0);
  EXPECT_EQ(signal_pass_table[5], 0);
  EXPECT_EQ(signal_pass_table[11], 0);
}

TEST_F(RunControl, CallsAFunctionThroughADummyFrame) {
  Console console;
  // Stops inside leaf first, so the call is made with three live frames that must survive it.
  session(console, "break *0x1030\ncontinue\n");
  // Saved before the call because both are at risk: the call uses the stack, and on m68k a C int
  // comes back in D0.
  std::uint32_t sp = board_.get_register(CpuBoard::SP), d0 = board_.get_register(CpuBoard::D0);
  EXPECT_EQ(session(console, "print sum(4, 5)\n"), "$1 = 9\n");
  EXPECT_EQ(board_.get_register(CpuBoard::SP), sp) << "the caller's registers are back";
  EXPECT_EQ(board_.get_register(CpuBoard::D0), d0);
  EXPECT_EQ(board_.get_register(CpuBoard::PC), 0x1030u);
  // The entry point 0x1050 is where the called function returns to, so a breakpoint stood there
  // during the call. Left in place, it would replace the program's own instruction.
  EXPECT_EQ(board_.peek32(0x1050) >> 16, 0x4E71u) << "the return breakpoint is lifted";
  EXPECT_EQ(session(console, "bt 1\n"), "#0  0x00001030 in leaf ()\n");
  // A breakpoint inside the called function leaves the user there.
  session(console, "break *0x1048\n");
  // The user's breakpoint is number 2, so the one used for the earlier call's return took no
  // number. Because the stop is inside sum, no value is printed and the expression ends in an
  // error.
  EXPECT_EQ(session(console, "print sum(1, 2)\n"),
            "\nBreakpoint 2, 0x00001048 in sum ()\n"
            "E:The program being debugged stopped while in a function called from BRIX.\n"
            "When the function (sum) is done executing, BRIX will silently\n"
            "stop (instead of continuing to evaluate the expression containing\n"
            "the function call).\n");
  EXPECT_EQ(session(console, "bt\n"),
            "#0  0x00001048 in sum ()\n"
            "#1  <function called from brix>\n"
            "#2  0x00001030 in leaf ()\n"
            "#3  0x0000102a in add ()\n"
            "#4  0x0000100a in main ()\n");
  // The call has not returned, so its dummy frame stays on the stack; the backtrace above relies
  // on it to get from sum back to leaf.
  EXPECT_NE(dummy_frame_stack, nullptr);
}

TEST_F(RunControl, CatchpointsOnTheRuntimeHookAndTheRefusedEvents) {
  Console console;
  // Short names go through prefix matching: "s" is answered as signal and "e" as exit. "unload" is
  // answered with the message that speaks of load.
  struct Case {
    const char *command;
    const char *expected;
  } cases[] = {
      {"catch", "E:Catch requires an event name.\n"},
      {"catch -x", "E:catch requires an event\n"},
      {"catch s", "E:Catch of signal not yet implemented\n"},
      {"catch e", "E:Catch of exit not yet implemented\n"},
      {"catch thread_join", "E:Catch of thread_join not yet implemented\n"},
      {"catch unload", "E:Catch of load not implemented\n"},
      {"catch bogus", "E:Unknown event kind specified for catch\n"},
      {"catch throw Foo", "E:Junk at end of arguments.\n"},
      {"catch catch", "E:No run-time support for this\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(session(console, c.command), c.expected) << c.command;
  // A refused command must not leave a half-made record behind, and the next catchpoint must still
  // be number 1.
  EXPECT_EQ(breakpoint_chain, nullptr) << "refusals leave the chain alone";
  // "t" is a prefix of "throw" before "thread_start".
  EXPECT_EQ(session(console, "tcatch t\ninfo breakpoints\n"),
            "Catchpoint 1 (throw)\n"
            "Num Type           Disp Enb Address    What\n"
            "1   breakpoint     del  y   0x00001060 exception throw\n");
  // Deleting catchpoint 1 does not free its number, so the new one is 2. The jump lands on the
  // hook's own address in place of a real throw, and the breakpoint there has to be reported; a
  // plain continue from a breakpoint address would step off it first.
  EXPECT_EQ(session(console, "delete\ncatch throw\njump *0x1060\n"),
            "Catchpoint 2 (throw)\n"
            "\nCatchpoint 2 (exception thrown)\n"
            "0x00001060 in __cxa_throw ()\n");
}

TEST_F(RunControl, LoadWritesEverySectionAndReportsTheRate) {
  Console console;
  tesk_testing::ScratchDir dir;
  // The initialised global gives the program data to load besides its code, so more than one kind
  // of section is written.
  const char *source =
      "int counter = 7;\nint add(int a) { return a + counter; }\n"
      "void _start(void) { add(1); for (;;) {} }\n";
  std::string prog = brix_test::linked_load_program(dir, source);
  ASSERT_FALSE(prog.empty());
  // The board's target vector gets the generic loader, and the current target is then rebuilt so
  // that "load" picks up the changed entry.
  board_.vector()->load = program_load_generic;
  target_current_rebuild();
  jorb *handle = jorb_openr(prog.c_str(), nullptr);
  ASSERT_NE(handle, nullptr);
  ASSERT_TRUE(jorb_check_format(handle, jorb_object));
  // Writes of 4 bytes: the rate line counts them.
  unsigned long writes = 0;
  // The expected text is worked out from the linked file itself, so it does not depend on the
  // linker's layout. Writes are rounded up per section: one of 10 bytes counts as (10 + 4 - 1) / 4
  // = 3.
  std::string expected = brix_test::load_transcript(handle, 4, &writes);
  std::string line = "load " + prog;
  EXPECT_EQ(brix_test::without_transfer_time(session(console, ("set download-write-size 4\n" + line).c_str())),
            brix_test::without_transfer_time(expected));
  // Compares the board with the file at each section's load address, since a correct transcript
  // alone does not prove that the bytes arrived.
  for (asection *s = handle->sections; s != nullptr; s = s->next) {
    if ((s->flags & SEC_LOAD) == 0)
      continue;
    std::vector<unsigned char> bytes(jorb_section_size(s));
    ASSERT_TRUE(jorb_get_section_contents(handle, s, bytes.data(), 0, bytes.size()));
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
      std::uint32_t word = 0;
      // Builds the expected word high byte first. Past the section's end the byte is taken from
      // the board, so it always matches: for 6 bytes, the word at offset 4 uses file bytes 4 and
      // 5, then the board's own two low bytes, shifted by 8 and 0.
      for (std::size_t k = 0; k < 4; k++)
        word = (word << 8) | (i + k < bytes.size() ? bytes[i + k] : (board_.peek32(s->lma + i) >> (24 - 8 * k)) & 0xff);
      EXPECT_EQ(board_.peek32(s->lma + i), word) << s->name << " +" << i;
    }
  }
  // Loading also sets the program counter, so a following continue begins at the new program's
  // start address.
  EXPECT_EQ(board_.get_register(CpuBoard::PC), std::uint32_t(jorb_get_start_address(handle)));
  jorb_close(handle);
  EXPECT_EQ(session(console, (line + " zz").c_str()), "E:Invalid download offset:zz\n\n")
      << "the message ends in a newline of its own";
  EXPECT_EQ(session(console, "load /nonexistent/prog"),
            "E:/nonexistent/prog: No such file or directory.\n");
}

}  // namespace
