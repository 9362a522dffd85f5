// The remote target against the scripted board: the start-up questions,
// stop replies, resuming with and without signals, registers, memory
// packets and their sizes, breakpoints and watchpoints with the fallback to
// memory, threads, the packet settings and the commands built on queries.
#include <gtest/gtest.h>

#include <cerrno>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "brix/arch/arch.h"
#include "brix/cli/builtins.h"
#include "brix/infrun/infrun.h"
#include "brix/remote/remote-internal.h"
#include "brix/remote/remote.h"
#include "brix/reporting.h"
#include "brix/modules.h"
#include "brix/tests/harness.h"
#include "testing/board.h"
#include "testing/run.h"

namespace {

using tesk_testing::BoardOptions;
using tesk_testing::ScriptedBoard;
using Fault = ScriptedBoard::Fault;

// Drives the remote target against a scripted board and compares the packets the board saw, the
// console text and the debugger's own state. Most tests go through connect(), which forgets the
// start-up traffic, so that packet lists begin with the test's first action; a test that checks
// the start-up itself dispatches the "target" command directly. Replies and faults are queued on
// the board before the call that meets them. Timeouts, packet settings, resource limits and the
// target stack are global to the debugger, so SetUp and TearDown bring back the values the next
// test relies on.
class Target : public ::testing::Test {
 protected:
  void SetUp() override {
    brix_test::initialise_debugger_once();
    remote_timeout = 2;
    remote_debug = 0;
  }
  void TearDown() override {
    // The boards are locals of the test body and are gone by now, so removing the target may raise
    // an error, which is caught here. A test that ended its own session leaves nothing in this
    // layer.
    if (target_stack_top()->layer == PROCESS_LAYER)
      brix_test::run_caught([] { target_stack_remove(target_stack_top()); });
    // Tests force or disable Z0 and Z2 by command or by what the stub answers. Putting detection
    // back to auto needs the update call as well, so that the support worked out earlier is
    // dropped.
    for (packet_config *z : {&remote_protocol_Z[0], &remote_protocol_Z[2]}) {
      z->detect = PACKET_DETECT_AUTO;
      packet_config_update(z);
    }
    // -1 stands for no limit; 0 would mean that there are no such resources at all.
    remote_hw_watchpoint_limit = remote_hw_breakpoint_limit = -1;
    memory_write_packet_config.size = 0;
    memory_write_packet_config.fixed = 0;
    // Left set, this would make a later remote_target_kill send no packet.
    exit_by_signal_seen = 0;
    // Zero means that the block size is not known; any other value caps the size of memory
    // packets.
    remote_state_current()->actual_register_packet_size = 0;
  }
  // "target remote" to BOARD; the caught reason.
  int connect(ScriptedBoard &board, const char *kind = "remote") {
    std::string line = std::string("target ") + kind + " " + board.device();
    int caught = brix_test::dispatch_with_input(line.c_str(), "");
    // The board must be idle before its records are cleared, or a late start-up packet would show
    // up in the test's own list. The error text is left alone, so a caller can still read why a
    // connection failed.
    board.wait_idle();
    board.clear_records();
    console.out();  // the report of the first stop
    return caught;
  }
  // Runs FN; the text of the error it raised, or "" when none.
  std::string error_of(const std::function<void()> &fn) {
    // Drops older error text, so that what is returned belongs to FN.
    console.err();
    if (brix_test::run_caught(fn) == 0)
      return "";
    return console.err();
  }
  brix_test::Console console;
};

TEST_F(Target, StartUpAsksTheStubInOrder) {
  ScriptedBoard board;
  std::string line = "target remote " + board.device();
  ASSERT_EQ(brix_test::dispatch_with_input(line.c_str(), "", 1), 0) << console.err();
  ASSERT_TRUE(board.wait_idle());
  // Then run control reports the first stop, reading the registers.
  EXPECT_EQ(console.out(), "Remote debugging using " + board.device() + "\n0x00000000 in ?? ()\n");
  // Hg1 follows from the answer to qC, which named thread 1; the g after it comes from reporting
  // the stop.
  EXPECT_EQ(board.packets(),
            (std::vector<std::string>{"Hc-1", "qC", "qOffsets", "?", "Hg1", "g"}));
  // The stub's own acknowledgement of anything pending comes first.
  EXPECT_EQ(board.received().substr(0, 1), "+");
  EXPECT_EQ(target_stack_top(), &remote_target);
  EXPECT_EQ(ptid_pid_part(inferior_id), 1);  // "QC1"
  remote_files_info(&remote_target);
  EXPECT_EQ(console.out(), "Debugging a target over a serial line.\n");
}

TEST_F(Target, FailedConnectionsLeaveNoTarget) {
  {
    ScriptedBoard board;
    // Queued before the connection is made, so that it strikes the very first reply.
    board.inject(Fault::close);  // in place of the reply to Hc-1
    EXPECT_NE(connect(board), 0);
    std::string err = console.err();
    EXPECT_NE(err.find("Couldn't establish connection to remote target\nRemote connection closed"),
              std::string::npos)
        << err;
    EXPECT_NE(target_stack_top()->layer, PROCESS_LAYER);
  }
  ScriptedBoard board;
  // The offsets are asked for well into the start-up, so this also shows that an error at that
  // point takes the target off the stack again.
  board.answer("qOffsets", "Text=1;Data=2");
  EXPECT_NE(connect(board), 0);
  EXPECT_NE(console.err().find("Malformed response to offset query, Text=1;Data=2"),
            std::string::npos);
  EXPECT_NE(target_stack_top()->layer, PROCESS_LAYER);
  EXPECT_NE(brix_test::dispatch_with_input("target remote", ""), 0);
  EXPECT_NE(console.err().find("To open a remote debug connection, you need to specify what\n"),
            std::string::npos);
}

// Each fault of the board during a register fetch: the retry or the
// message, and the session goes on (or, for a closed connection, ends).
TEST_F(Target, FaultsDuringAnExchange) {
  struct Case {
    Fault fault;
    bool fetched;         // the fetch still gets the registers
    const char *message;  // a part of what is printed, "" for nothing
  };
  const Case cases[] = {
      {Fault::bad_checksum, true, ""},
      {Fault::no_ack, true, ""},
      {Fault::nak, true, ""},
      {Fault::junk, true, ""},
      {Fault::frame_for_ack, true, ""},
      {Fault::top_bit, true, ""},
      {Fault::long_frame, true, "Remote packet too long: "},
      {Fault::repeat_zero, true, "Repeat count 0 too large for buffer: "},
      {Fault::repeat_too_large, true, "too large for buffer: "},
      {Fault::repeat_first, true, "too large for buffer: "},
      {Fault::silent, false, "Ignoring packet error, continuing...\n"},
  };
  // Several of these faults are noticed by a time-out alone, and the silent board uses up every
  // retry, so a short limit keeps the loop quick.
  remote_timeout = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.fault));
    ScriptedBoard board;
    // A value other than zero tells a real fetch from a cleared cache.
    board.set_register(tesk_testing::BOARD_PC, 0x4242);
    ASSERT_EQ(connect(board), 0) << console.err();
    // Connecting has already read the registers. Without this the value checked below could be the
    // one cached then.
    register_cache_invalidate_all();
    board.inject(c.fault);
    int caught = brix_test::run_caught([] { remote_fetch_registers(-1); });
    std::string text = console.out() + console.err();
    // An empty message is found at position 0, so for those cases the outcome rests on the caught
    // code and the register value.
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    if (c.fetched) {
      EXPECT_EQ(caught, 0) << text;
      EXPECT_EQ(register_read_as_integer(tesk_testing::BOARD_PC), 0x4242u);
    } else {
      EXPECT_NE(caught, 0);
    }
    // The next exchange finds the line in step again.
    ASSERT_TRUE(board.wait_idle());
    register_cache_invalidate_all();
    EXPECT_EQ(brix_test::run_caught([] { remote_fetch_registers(-1); }), 0)
        << console.out() << console.err();
    EXPECT_EQ(register_read_as_integer(tesk_testing::BOARD_PC), 0x4242u);
    EXPECT_EQ(target_stack_top(), &remote_target);
    // The loop makes a new board each time round, so the session with the old one is ended while
    // that board still exists.
    brix_test::run_caught([] { target_stack_remove(&remote_target); });
  }
  ScriptedBoard board;
  ASSERT_EQ(connect(board), 0);
  // Kept out of the table because a closed line ends the session, while each case there expects
  // the next fetch to work.
  board.inject(Fault::close);
  EXPECT_NE(error_of([] { remote_fetch_registers(-1); }).find("Remote connection closed"),
            std::string::npos);
  EXPECT_NE(target_stack_top(), &remote_target);
}

TEST_F(Target, StopReplies) {
  ScriptedBoard board;
  ASSERT_EQ(connect(board), 0);
  last_resume_signal = 0;
  struct Case {
    const char *reply;
    // 1 when the reply ends the wait, 0 when the wait should go on, -1 when the reply raises an
    // error.
    int ends;
    int kind;
    int value;
    int thread;
    const char *err;  // a part of what is printed on the error stream
  };
  // Numbers in replies are hexadecimal: "S0b" is signal 11, "W2a" exit status 42 and "thread:1f"
  // thread 31. In a T reply the digits before a colon name a register, so "05:0000002a" puts 42 in
  // register 5. Signal 0x96, which is 150, is the last one passed through; 0x97 already becomes
  // the unknown signal. An unfamiliar field such as "hello:1" is skipped without an error.
  const Case cases[] = {
      {"T0505:0000002a;thread:2;", 1, TARGET_WAITKIND_STOPPED, 5, 2, ""},
      {"T05thread:1f;", 1, TARGET_WAITKIND_STOPPED, 5, 31, ""},
      {"T05", 1, TARGET_WAITKIND_STOPPED, 5, -1, ""},
      {"S0b", 1, TARGET_WAITKIND_STOPPED, 11, -1, ""},
      {"T05a:00000007;", 1, TARGET_WAITKIND_STOPPED, 5, -1, ""},
      {"T05hello:1;", 1, TARGET_WAITKIND_STOPPED, 5, -1, ""},
      {"W00", 1, TARGET_WAITKIND_EXITED, 0, -1, ""},
      {"W2a", 1, TARGET_WAITKIND_EXITED, 42, -1, ""},
      {"X09", 1, TARGET_WAITKIND_SIGNALLED, 9, -1, ""},
      // Numbers past those we give signals are a signal we do not know.
      {"Sa2", 1, TARGET_WAITKIND_STOPPED, TARGET_SIGNAL_UNKNOWN, -1, ""},
      {"Tff", 1, TARGET_WAITKIND_STOPPED, TARGET_SIGNAL_UNKNOWN, -1, ""},
      {"T96", 1, TARGET_WAITKIND_STOPPED, 150, -1, ""},
      {"X97", 1, TARGET_WAITKIND_SIGNALLED, TARGET_SIGNAL_UNKNOWN, -1, ""},
      {"E01", 0, -1, 0, -1, "Remote failure reply: E01"},
      {"Q", 0, -1, 0, -1, "Invalid remote reply: Q"},
      {"", 0, -1, 0, -1, "Invalid remote reply: "},
      {"T0599:00;", -1, 0, 0, 0, "Remote sent bad register number 99: 00;"},
      {"T0505=00;", -1, 0, 0, 0, "Malformed packet(b) (missing colon): =00;"},
      {"T0506:00000000", -1, 0, 0, 0, "Remote register badly formatted: T0506:00000000\nhere: "},
      {"T05thread;", 1, TARGET_WAITKIND_STOPPED, 5, -1, "Malformed packet(a) (missing colon)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reply);
    target_wait_status status = {-1, -1};
    // Stays -1 when the reply names no thread, which is what most of the cases expect.
    int thread = -1;
    int ends = -1;
    // remote_stop_reply takes a writable buffer, so the literal is copied first.
    std::string reply = c.reply;
    console.err();
    int caught = brix_test::run_caught([&] { ends = remote_stop_reply(reply.data(), &status, &thread); });
    std::string err = console.err();
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
    // After an error the status and thread hold nothing to compare.
    if (c.ends < 0) {
      EXPECT_NE(caught, 0);
      continue;
    }
    EXPECT_EQ(caught, 0);
    EXPECT_EQ(ends, c.ends);
    // A reply that does not end the wait has only its return value and its message checked.
    if (c.ends) {
      EXPECT_EQ(status.kind, c.kind);
      EXPECT_EQ(status.value, c.value);
      EXPECT_EQ(thread, c.thread);
    }
  }
  // Register fields went to the register cache without a fetch.
  EXPECT_EQ(register_read_as_integer(5), 0x2au);
  EXPECT_EQ(register_read_as_integer(10), 7u);
  // connect() cleared the records, so a fetch caused by the two reads above would be counted here.
  EXPECT_EQ(board.count("g"), 0);
  EXPECT_NE(console.out().find("[New Thread 31]\n"), std::string::npos);
  // Set by the X replies in the table; EndingTheSession shows what it does to a later kill.
  EXPECT_EQ(exit_by_signal_seen, 1);

  // Watch fields; "a:" is register 10, not an access watchpoint.
  for (const char *reply : {"T05watch:10c;", "T05rwatch:10c;", "T05awatch:10c;", "T05a:00000000;"}) {
    target_wait_status status;
    int thread = -1;
    std::string text = reply;
    // Cleared before each reply, so that a hit left by the previous one cannot pass for a new one.
    watchpoint_hit_flag = 0;
    brix_test::run_caught([&] { remote_stop_reply(text.data(), &status, &thread); });
    bool watch = text != "T05a:00000000;";
    EXPECT_EQ(remote_stopped_by_watchpoint(), watch ? 1 : 0) << reply;
    // The address in a watch field is hexadecimal too, and without a hit the address reads as 0.
    EXPECT_EQ(remote_stopped_data_address(), watch ? 0x10cu : 0u) << reply;
  }
  // The cisco stub's kernel mode: the variable is set from the second "k" on.
  for (const char *shown : {"$1 = void\n", "$2 = \"KDEBUG-\"\n"}) {
    std::string kernel = "S05k";
    target_wait_status status;
    int thread = -1;
    EXPECT_EQ(brix_test::run_caught([&] { remote_stop_reply(kernel.data(), &status, &thread); }),
              0)
        << console.err();
    console.out();
    ASSERT_EQ(brix_test::dispatch_with_input("print $cisco_kernel_mode", ""), 0) << console.err();
    EXPECT_EQ(console.out(), shown);
  }
  // Console output of the program.
  std::string out = "O68690a";
  target_wait_status status;
  int thread = -1;
  EXPECT_EQ(remote_stop_reply(out.data(), &status, &thread), 0);
  EXPECT_EQ(console.err(), "hi\n");  // the target stream of the test console
}

// A stop with a signal number past the stop tables: the program stops
// with an unknown signal (the tables were read past their end).
TEST_F(Target, AStopWithASignalPastTheTables) {
  ScriptedBoard board;
  ASSERT_EQ(connect(board), 0);
  // 0xa2 is 162, above the 150 that StopReplies finds to be the last known number. The reply goes
  // through the whole of "continue" here, so the reporting code meets the signal as well.
  board.answer("c", "Sa2");
  brix_test::dispatch_with_input("continue", "");
  EXPECT_NE(console.out().find("Program received signal ?, Unknown signal."), std::string::npos);
  console.err();
}

TEST_F(Target, ResumeWaitAndSignalsTheStubCannotTake) {
  ScriptedBoard board;
  ASSERT_EQ(connect(board), 0);
  target_wait_status status;
  // The second argument asks for a single step and the third is the signal to deliver, 0 for none.
  remote_target_resume(inferior_id, 1, 0);
  remote_target_wait(inferior_id, &status);
  EXPECT_EQ(status.kind, TARGET_WAITKIND_STOPPED);
  EXPECT_EQ(status.value, 5);
  remote_target_resume(inferior_id, 0, 0);
  remote_target_wait(inferior_id, &status);
  EXPECT_EQ(status.kind, TARGET_WAITKIND_EXITED);
  // Hc1 appears once although there are two resumes: the thread has not changed, so it is not
  // selected again.
  EXPECT_EQ(board.packets(), (std::vector<std::string>{"Hc1", "s", "c"}));

  board.clear_records();
  // An empty reply means that the stub does not know the packet. 14 is 0e in hexadecimal, so C0e
  // is tried first; then the user is told that the signal was not sent and the program is resumed
  // with a plain c.
  board.answer("C0e", "");
  remote_target_resume(inferior_id, 0, 14);
  remote_target_wait(inferior_id, &status);
  EXPECT_EQ(console.out(), std::string("Can't send signals to this remote system.  ") +
                               target_signal_name_of(14) + " not sent.\n");
  EXPECT_EQ(board.packets(), (std::vector<std::string>{"C0e", "c"}));
  EXPECT_EQ(status.kind, TARGET_WAITKIND_EXITED);

  // A board that goes away while the program runs ends the session.
  board.inject(Fault::close);
  remote_target_resume(inferior_id, 0, 0);
  EXPECT_NE(error_of([&] { remote_target_wait(inferior_id, &status); }).find("Remote connection closed"),
            std::string::npos);
  EXPECT_NE(target_stack_top(), &remote_target);
}

// A file-I/O request during a wait is refused (ENOSYS) and the wait goes on
// to the real stop reply.
TEST_F(Target, AFileRequestIsRefusedAndTheWaitGoesOn) {
  ScriptedBoard board;
  ASSERT_EQ(connect(board), 0);
  // The answer to c is a request, not a stop. The stop is tied to the refusal F-1,58, so the wait
  // can end only if that exact packet is sent.
  board.answer("c", "Fopen,00001000/6,0,0");
  board.answer("F-1,58", "S0b");
  target_wait_status status;
  remote_target_resume(inferior_id, 0, 0);
  watchdog = 20;  // a wait that misses the request ends, not hangs
  int caught = brix_test::run_caught([&] { remote_target_wait(inferior_id, &status); });
  // Switched off before the assertion, which may leave the test at once, so that it does not run
  // on into later tests.
  watchdog = 0;
  ASSERT_EQ(caught, 0) << console.err();
  EXPECT_EQ(status.kind, TARGET_WAITKIND_STOPPED);
  EXPECT_EQ(status.value, 11);
  EXPECT_EQ(board.packets(), (std::vector<std::string>{"Hc1", "c", "F-1,58"}));
  EXPECT_EQ(console.err(), "");
}

TEST_F(Target, AnInterruptWhileWaitingSendsTheBreakCharacter) {
  ScriptedBoard board;
  ASSERT_EQ(connect(board), 0);
  // An empty list means no reply at all, unlike an empty string, which is sent as an empty packet.
  board.answer("c", std::vector<std::string>{});  // the program runs on
  struct sigaction before {};
  // Taken before the thread starts, since the thread compares against it to notice the new
  // handler.
  sigaction(SIGINT, nullptr, &before);
  // The user's interrupt comes once the wait has put its handler in place.
  std::thread user([&] {
    // A signal sent before the handler changes would go to the old one and not to the wait. The
    // loop ends only when the change is seen, so the test depends on the wait installing a
    // handler.
    for (;;) {
      struct sigaction now {};
      sigaction(SIGINT, nullptr, &now);
      if (now.sa_handler != before.sa_handler)
        break;
      std::this_thread::yield();
    }
    ::kill(::getpid(), SIGINT);
  });
  target_wait_status status;
  remote_target_resume(inferior_id, 0, 0);
  int caught = brix_test::run_caught([&] { remote_target_wait(inferior_id, &status); });
  // The thread uses locals of this test by reference and has to finish before they go out of
  // scope.
  user.join();
  EXPECT_EQ(caught, 0) << console.err();
  EXPECT_EQ(status.kind, TARGET_WAITKIND_STOPPED);
  // The break character travels outside any packet, so it is looked for in the raw bytes and not
  // in packets().
  EXPECT_NE(board.received().find("\003"), std::string::npos);
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  // The wait must put the earlier handler back when it ends.
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(Target, RegistersComeInOneBlockAndGoOutByP) {
  ScriptedBoard board;
  board.set_register(tesk_testing::BOARD_PC, 0x1234);
  board.set_register(2, 0xdeadbeef);
  board.set_register_unavailable(3, true);
  ASSERT_EQ(connect(board), 0);
  brix_test::run_caught([] { remote_fetch_registers(-1); });
  EXPECT_EQ(register_read_as_integer(tesk_testing::BOARD_PC), 0x1234u);
  EXPECT_EQ(register_read_as_integer(2), 0xdeadbeefu);
  // -1 marks a register whose value the stub says it cannot give, as opposed to one that holds
  // zero.
  EXPECT_EQ(register_cache_state(3), -1);
  // The block is 180 bytes, each sent as two hexadecimal digits.
  EXPECT_EQ(remote_state_current()->actual_register_packet_size, 360);

  // An out-of-step packet (upper case) is skipped; a short block reads as
  // zeros past its end.
  board.answer("g", std::vector<std::string>{"AB", "00000011"});
  brix_test::run_caught([] { remote_fetch_registers(-1); });
  EXPECT_EQ(register_read_as_integer(0), 0x11u);
  EXPECT_EQ(register_read_as_integer(tesk_testing::BOARD_PC), 0u);
  EXPECT_EQ(register_bytes_found, 4);

  board.clear_records();
  // Register bytes are in the target's order, highest first, so this is 0x1234.
  unsigned char value[4] = {0, 0, 0x12, 0x34};
  EXPECT_EQ(brix_test::run_caught([&] { regcache_raw_write(current_regcache, 1, value); }), 0)
      << console.err();
  EXPECT_EQ(board.get_register(1), 0x1234u);
  EXPECT_EQ(board.count("P1=00001234"), 1);
  EXPECT_EQ(board.count("G"), 0);
}

// A stub that answers "g" with something else and sends that again on
// every rejection gets a few chances, then the error for its reply; the
// session goes on.
TEST_F(Target, AStubThatNeverSendsTheBlockGetsAnError) {
  BoardOptions options;
  // With this option the board answers each rejection by sending the same reply again, so a retry
  // loop without a bound would go on for good.
  options.resend_on_nak = true;
  ScriptedBoard board(options);
  ASSERT_EQ(connect(board), 0);
  remote_timeout = 1;
  // "O" is character 79, the digit named in the error: after the last retry the reply is decoded
  // as it stands.
  board.answer("g", "OK");
  EXPECT_NE(error_of([] { remote_fetch_registers(-1); }).find("Reply contains invalid hex digit 79"),
            std::string::npos);
  EXPECT_EQ(target_stack_top(), &remote_target);
}

// A stub that sends its monitor output again on every negative
// acknowledgement: the output is shown once and the command ends.
TEST_F(Target, MonitorOutputSentAgainOnEveryNakEnds) {
  BoardOptions options;
  options.resend_on_nak = true;
  ScriptedBoard board(options);
  ASSERT_EQ(connect(board), 0);
  remote_timeout = 1;
  // 78 is the hexadecimal form of "x", the command given below.
  board.answer("qRcmd,78", "O68690a");
  // The console fixture collects the target stream together with the errors. A stream of its own
  // lets the test count how often the output was shown, apart from the error text.
  ui_file_object *saved = brix_stdtarg;
  brix_stdtarg = open_memory_stream();
  EXPECT_NE(error_of([] { remote_rcmd(const_cast<char *>("x"), brix_stdout); })
                .find("No valid reply from the remote target."),
            std::string::npos);
  EXPECT_EQ(stream_contents(brix_stdtarg), "hi\n");
  stream_delete(brix_stdtarg);
  // The stream is global, so it must not go on pointing at the one just deleted.
  brix_stdtarg = saved;
  EXPECT_EQ(target_stack_top(), &remote_target);
}

TEST_F(Target, AStubWithoutPGetsTheWholeBlock) {
  BoardOptions options;
  options.p_packet = false;
  ScriptedBoard board(options);
  ASSERT_EQ(connect(board), 0);
  brix_test::run_caught([] { remote_fetch_registers(-1); });
  unsigned char value[4] = {0, 0, 0, 9};
  for (int regnum : {1, 2})
    EXPECT_EQ(brix_test::run_caught([&] { regcache_raw_write(current_regcache, regnum, value); }),
              0)
        << console.err();
  EXPECT_EQ(board.get_register(1), 9u);
  EXPECT_EQ(board.get_register(2), 9u);
  // The first write tries P, gets an empty reply and falls back to G. The second remembers that
  // and goes straight to G, so there is one P for two G.
  EXPECT_EQ(board.count("P"), 1);
  EXPECT_EQ(board.count("G"), 2);
}

// A store before any "g" reply (the stub's block size still unknown) sends
// every register's bytes, zero bytes included.
TEST_F(Target, AStoreBeforeAnyFetchSendsTheWholeBlock) {
  BoardOptions options;
  options.p_packet = false;
  ScriptedBoard board(options);
  board.set_register(tesk_testing::BOARD_PC, 0x1234);
  ASSERT_EQ(connect(board), 0);
  // Fills the cache, so that the registers not written below have known values to go into the
  // block.
  brix_test::run_caught([] { remote_fetch_registers(-1); });
  register_bytes_found = 0;  // as before the first "g" reply
  board.clear_records();
  unsigned char value[4] = {0, 0, 0, 9};
  EXPECT_EQ(brix_test::run_caught([&] { regcache_raw_write(current_regcache, 1, value); }), 0)
      << console.err();
  // Registers take four bytes each here: register 1 ends at byte 7, and the program counter,
  // register 17, fills bytes 68 to 71.
  std::string block(180, '\0');  // d0 leads with a zero byte
  block[7] = 9;                   // d1
  block[70] = 0x12;               // pc
  block[71] = 0x34;
  std::string expected = "G" + ScriptedBoard::hex(block);
  EXPECT_EQ(board.packets(), (std::vector<std::string>{"P1=00000009", expected}));
  // Compares the frame as it went over the line, so the checksum covers the whole block as well.
  EXPECT_NE(board.received().find(ScriptedBoard::frame(expected)), std::string::npos);
  EXPECT_EQ(board.get_register(1), 9u);
  EXPECT_EQ(board.get_register(tesk_testing::BOARD_PC), 0x1234u);
}

TEST_F(Target, MemoryReadsGoInPacketsOfTheSizeInEffect) {
  ScriptedBoard board;
  std::string image;
  // Multiplying by 7 gives a pattern that repeats only every 256 bytes, so a piece stored at the
  // wrong place in the buffer does not go unnoticed.
  for (int i = 0; i < 500; i++)
    image += char(i * 7);
  board.write_memory(0x1000, image);
  ASSERT_EQ(connect(board), 0);
  struct Case {
    long register_packet;
    std::vector<std::string> packets;
  };
  // With no known register block a packet asks for 0xc7, or 199, bytes: 199 + 199 + 102 makes 500.
  // A block of 140 characters lowers that to 70 bytes, since each byte needs two digits, which
  // gives seven packets of 0x46 and one of 10.
  const Case cases[] = {
      {0, {"m1000,c7", "m10c7,c7", "m118e,66"}},
      {140, {"m1000,46", "m1046,46", "m108c,46", "m10d2,46", "m1118,46", "m115e,46", "m11a4,46",
             "m11ea,a"}},
  };
  for (const Case &c : cases) {
    remote_state_current()->actual_register_packet_size = c.register_packet;
    board.clear_records();
    std::string buffer(500, '\0');
    EXPECT_EQ(remote_read_bytes(0x1000, buffer.data(), 500), 500);
    EXPECT_EQ(buffer, image);
    EXPECT_EQ(board.packets(), c.packets);
  }
  // Cleared first, so that EIO can only come from the failed read. An address the board does not
  // have gives a count of 0 rather than a raised error.
  errno = 0;
  char byte;
  EXPECT_EQ(remote_read_bytes(0x900000, &byte, 1), 0);
  EXPECT_EQ(errno, EIO);
}

TEST_F(Target, MemoryWritesProbeXAndEscape) {
  ScriptedBoard board;
  board.map_memory(0x1000, 64);
  ASSERT_EQ(connect(board), 0);
  // Holds the three characters that have a meaning in the framing. Each is sent as "}" and the
  // character with bit 0x20 flipped: "#" (0x23) becomes 0x03, "$" (0x24) 0x04 and "}" (0x7d) "]".
  const char data[] = "a#b$c}d";
  EXPECT_EQ(remote_write_bytes(0x1000, data, 7), 7);
  EXPECT_EQ(board.read_memory(0x1000, 7), std::string(data, 7));
  // The empty write comes first to find out whether the stub knows X. The 7 counts bytes before
  // escaping. The literals are split after \x03 and \x04 because the letter that follows is itself
  // a hexadecimal digit and would be read into the escape.
  EXPECT_EQ(board.packets(),
            (std::vector<std::string>{"X1000,0:", "X1000,7:a}\x03" "b}\x04" "c}]d"}));

  // The room runs out part way: the count field tells what was copied.
  memory_write_packet_config = {"memory-write-packet-size", 20, 1};
  board.clear_records();
  std::string braces(10, '}');
  EXPECT_EQ(remote_write_bytes(0x1000, braces.data(), 10), 4);
  EXPECT_EQ(board.packets(), (std::vector<std::string>{"X1000,4:}]}]}]}]"}));
  // The fifth byte is still the "c" of the first write, so nothing went past the count.
  EXPECT_EQ(board.read_memory(0x1000, 5), "}}}}c");

  BoardOptions options;
  options.x_packet = false;
  ScriptedBoard old(options);
  old.map_memory(0x2000, 16);
  ASSERT_EQ(connect(old), 0);
  memory_write_packet_config = {"memory-write-packet-size", 0, 0};
  EXPECT_EQ(remote_write_bytes(0x2000, "\x01\x02", 2), 2);
  EXPECT_EQ(remote_write_bytes(0x2002, "\x03", 1), 1);
  // The new connection probes X again, although the first board supported it. The empty reply
  // switches to M, and the second write uses M without another probe.
  EXPECT_EQ(old.packets(), (std::vector<std::string>{"X2000,0:", "M2000,2:0102", "M2002,1:03"}));
  EXPECT_EQ(old.read_memory(0x2000, 3), "\x01\x02\x03");
}

TEST_F(Target, PacketSizeSettings) {
  ScriptedBoard board;
  ASSERT_EQ(connect(board), 0);
  // The "y" answers the confirmation that a command may ask for. Size 0 together with "fixed"
  // selects the built-in size of 16384 bytes, not packets of no length.
  for (const char *line : {"set remote memory-write-packet-size 0",
                           "set remote memory-write-packet-size fixed",
                           "show remote memory-write-packet-size"})
    EXPECT_EQ(brix_test::dispatch_with_input(line, "y\n"), 0) << line << console.err();
  EXPECT_NE(console.out().find("The memory-write-packet-size is 0. Packets are fixed at 16384 "
                               "bytes.\n"),
            std::string::npos);
  EXPECT_EQ(memory_write_packet_size(), 16384);
  EXPECT_NE(brix_test::dispatch_with_input("set remote memory-write-packet-size many", ""), 0);
  EXPECT_NE(console.err().find("Invalid memory-write-packet-size (bad syntax)."), std::string::npos);
}

TEST_F(Target, SoftwareBreakpointsFallBackToMemory) {
  ScriptedBoard board;
  ASSERT_EQ(connect(board), 0);
  // Room for the memory contents that a breakpoint replaces, needed when the stub has no Z0 and
  // the trap is written to memory.
  char shadow[16];
  EXPECT_EQ(remote_insert_breakpoint(0x1000, shadow), 0);
  EXPECT_EQ(board.breakpoints(), (std::set<std::uint32_t>{0x1000}));
  EXPECT_EQ(remote_remove_breakpoint(0x1000, shadow), 0);
  // The last field is the length of the breakpoint instruction, two bytes on this target.
  EXPECT_EQ(board.packets(), (std::vector<std::string>{"Z0,1000,2", "z0,1000,2"}));
  // An error reply is a failure, not a missing packet, so there is no fallback to memory and the
  // caller sees a non-zero result.
  board.answer("z0", "E01");
  EXPECT_NE(remote_remove_breakpoint(0x1000, shadow), 0);

  BoardOptions options;
  options.z_packets = false;
  ScriptedBoard plain(options);
  plain.write_memory(0x1000, "\x4e\x71\x4e\x71");
  ASSERT_EQ(connect(plain), 0);
  int length = 0;
  jorb_vma at = 0x1000;
  const unsigned char *instruction = brixarch_breakpoint_from_pc(current_brixarch, &at, &length);
  // Each breakpoint gets its own part of the shadow, two bytes apart like the addresses, so that
  // saving the second does not overwrite what the first one saved.
  for (jorb_vma address : {0x1000u, 0x1002u})
    EXPECT_EQ(remote_insert_breakpoint(address, shadow + (address - 0x1000)), 0);
  std::string trap(reinterpret_cast<const char *>(instruction), std::size_t(length));
  EXPECT_EQ(plain.read_memory(0x1000, 4), trap + trap);
  // The empty reply to the first Z0 is remembered, so the second breakpoint goes to memory without
  // asking.
  EXPECT_EQ(plain.count("Z0"), 1);
  EXPECT_EQ(remote_remove_breakpoint(0x1000, shadow), 0);
  // Removing the first one puts back its two saved bytes and leaves the neighbouring trap in
  // place.
  EXPECT_EQ(plain.read_memory(0x1000, 4), "\x4e\x71" + trap);
  EXPECT_EQ(plain.count("z0"), 0);
  EXPECT_EQ(console.out(), "");
  brix_test::dispatch_with_input("show remote software-breakpoint-packet", "");
  EXPECT_NE(console.out().find("Support for remote protocol `Z0' (software-breakpoint) packet is "
                               "auto-detected, currently disabled.\n"),
            std::string::npos);
}

TEST_F(Target, PacketSupportThatContradictsItself) {
  ScriptedBoard board;
  ASSERT_EQ(connect(board), 0);
  char shadow[16];
  // Answers are used in the order they were queued: the OK marks Z0 as supported, and the empty
  // reply to the next insertion then contradicts it.
  board.answer("Z0", std::vector<std::string>{"OK"});
  board.answer("Z0", "");
  EXPECT_EQ(remote_insert_breakpoint(0x1000, shadow), 0);
  EXPECT_NE(error_of([&] { remote_insert_breakpoint(0x1004, shadow); })
                .find("Protocol error: Z0 (software-breakpoint) conflicting enabled responses."),
            std::string::npos);
  // Now the user vouches for the packet, so an empty reply is reported as the stub not knowing it,
  // with a different message and again no fallback to memory.
  ASSERT_EQ(brix_test::dispatch_with_input("set remote software-breakpoint-packet on", ""), 0);
  board.answer("Z0", "");
  EXPECT_NE(error_of([&] { remote_insert_breakpoint(0x1008, shadow); })
                .find("Enabled packet Z0 (software-breakpoint) not recognized by stub"),
            std::string::npos);
}

TEST_F(Target, WatchpointsAndHardwareResources) {
  ScriptedBoard board;
  ASSERT_EQ(connect(board), 0);
  // The last argument is the kind of watchpoint: 0 goes out as Z2 for writes and 1 as Z3 for
  // reads.
  EXPECT_EQ(remote_insert_watchpoint(0x2000, 4, 0), 0);
  EXPECT_EQ(remote_remove_watchpoint(0x2000, 4, 0), 0);
  board.answer("Z3", "E02");
  EXPECT_EQ(remote_insert_watchpoint(0x2000, 2, 1), -1);
  EXPECT_EQ(board.packets(), (std::vector<std::string>{"Z2,2000,4", "z2,2000,4", "Z3,2000,2"}));
  ASSERT_EQ(brix_test::dispatch_with_input("set remote write-watchpoint-packet off", ""), 0);
  board.clear_records();
  EXPECT_NE(error_of([] { remote_insert_watchpoint(0x2000, 4, 0); })
                .find("Can't set hardware watchpoints without the 'Z2' (write-watchpoint) packet\n"),
            std::string::npos);
  EXPECT_TRUE(board.packets().empty());
  // A packet the stub cannot take is no resource to offer.
  EXPECT_EQ(remote_can_use_hw_resources(6, 1, 0), 0);
  EXPECT_EQ(remote_can_use_hw_resources(7, 1, 0), 1);
  // Has to come before the table, because with Z2 off its kind 6 cases would give 0 whatever the
  // limit.
  ASSERT_EQ(brix_test::dispatch_with_input("set remote write-watchpoint-packet auto", ""), 0);

  struct Case {
    int limit;
    int kind;  // 2: hardware breakpoints
    int count;
    int other;
    int expected;
  };
  // The result is 1 when the request fits, 0 when there are no resources and -1 when it asks for
  // too many. With a limit of 2, two watchpoints fit and three do not, and any other kind in use
  // beside a watchpoint gives -1. Hardware breakpoints look at their own count alone, so {1, 2, 1,
  // 1} still fits.
  const Case cases[] = {
      {-1, 6, 9, 1, 1}, {0, 6, 1, 0, 0}, {2, 6, 2, 0, 1}, {2, 6, 3, 0, -1}, {2, 6, 1, 1, -1},
      {-1, 2, 9, 1, 1}, {0, 2, 1, 0, 0}, {1, 2, 1, 1, 1}, {1, 2, 2, 0, -1},
  };
  for (const Case &c : cases) {
    remote_hw_watchpoint_limit = remote_hw_breakpoint_limit = c.limit;
    EXPECT_EQ(remote_can_use_hw_resources(c.kind, c.count, c.other), c.expected)
        << c.limit << " " << c.kind << " " << c.count << " " << c.other;
  }
}

// "maintenance packet" sends the text as it is and shows the reply.
TEST_F(Target, MaintenancePacket) {
  // Tried before there is a connection, since the command is refused unless a remote target is on
  // the stack.
  EXPECT_NE(brix_test::dispatch_with_input("maintenance packet qC", ""), 0);
  EXPECT_NE(console.err().find("command can only be used with remote target"), std::string::npos);
  ScriptedBoard board;
  ASSERT_EQ(connect(board), 0);
  // The answer is keyed by the start of the packet and so matches the text with its arguments.
  board.answer("qRelocInsn", "E01");
  ASSERT_EQ(brix_test::dispatch_with_input("maintenance packet qRelocInsn:1,2", ""), 0) << console.err();
  EXPECT_EQ(console.out(), "sending: \"qRelocInsn:1,2\"\nreceived: \"E01\"\n");
  EXPECT_EQ(board.packets(), std::vector<std::string>{"qRelocInsn:1,2"});
  EXPECT_NE(brix_test::dispatch_with_input("maintenance packet", ""), 0);
  EXPECT_NE(console.err().find("remote-packet command requires packet text as argument"),
            std::string::npos);
}

TEST_F(Target, Threads) {
  ScriptedBoard board;
  ASSERT_EQ(connect(board), 0);
  remote_set_thread(5, 1);
  remote_set_thread(5, 1);
  remote_set_thread(-1, 1);
  // Three calls make two packets: the general thread is remembered, and choosing 5 again sends
  // nothing.
  EXPECT_EQ(board.packets(), (std::vector<std::string>{"Hg5", "Hg-1"}));
  EXPECT_EQ(remote_thread_alive(ptid_from_pid(1)), 1);
  EXPECT_EQ(remote_thread_alive(ptid_from_pid(2)), 0);
  EXPECT_EQ(board.count("T00000001"), 1);

  // Thread numbers are hexadecimal and separated by commas. The 0 in the list is not a thread and
  // must not be added.
  board.answer("qfThreadInfo", "m11,12,0");
  board.answer("qsThreadInfo", "m13");
  remote_threads_info();
  for (int t : {0x11, 0x12, 0x13})
    EXPECT_TRUE(thread_list_contains(ptid_from_pid(t))) << t;
  EXPECT_FALSE(thread_list_contains(ptid_from_pid(0)));

  // Without qfThreadInfo the older list is asked for, and only it from then on.
  board.answer("qfThreadInfo", "");
  std::string reference = "0000000000000000";
  // After "qM" come a two-digit count, 01, the digit 1 for a finished list, the thread the request
  // started from and then the one thread found, 0x21. The reply is queued for two requests.
  board.answer("qL", "qM011" + reference + "0000000000000021", 2);
  remote_threads_info();
  remote_threads_info();
  EXPECT_TRUE(thread_list_contains(ptid_from_pid(0x21)));
  // Asked once with success and once with an empty reply; the third listing no longer tries it.
  EXPECT_EQ(board.count("qfThreadInfo"), 2);
  EXPECT_EQ(board.count("qL1160000000000000000"), 1);
  // The second older-style request starts from 0x21, the last thread of the first one, and not
  // from zero again.
  EXPECT_EQ(board.count("qL1160000000000000021"), 1);

  thread_entry entry{};
  entry.ptid = ptid_from_pid(1);
  board.answer("qThreadExtraInfo,1", ScriptedBoard::hex(std::string(150, 'a')));
  // The 150 characters sent are cut to 99, so a long description from the stub cannot overrun the
  // buffer for the text.
  EXPECT_EQ(std::string(remote_threads_extra_info(&entry)), std::string(99, 'a'));
  EXPECT_STREQ(remote_thread_id_to_text(ptid_from_pid(7)), "Thread 7");
}

TEST_F(Target, TheOlderThreadRecord) {
  ScriptedBoard board;
  ASSERT_EQ(connect(board), 0);
  thread_entry entry{};
  entry.ptid = ptid_from_pid(3);
  board.answer("qThreadExtraInfo", "");
  std::string ref = "0000000000000003";
  std::string name(40, 'n');
  // After the mask and the thread come fields, each with an eight-digit tag, a two-digit length in
  // hexadecimal and that many characters. "28" announces the 40 letters of the name, of which 31
  // are kept, and "03" the word "run".
  board.answer("qP", "qQ0000001f" + ref + "00000001" "10" + ref + "00000002" "01" "1" +
                         "00000004" "28" + name + "00000008" "03" "run");
  EXPECT_STREQ(remote_threads_extra_info(&entry),
               (" Name: " + std::string(31, 'n') + ", State: run ").c_str());
  EXPECT_EQ(board.count("qP0000001f0000000000000003"), 1);
}

TEST_F(Target, EndingTheSession) {
  ScriptedBoard board;
  ASSERT_EQ(connect(board), 0);
  // The argument is refused before anything is sent, so the session is still whole for the proper
  // detach below.
  EXPECT_NE(error_of([] { remote_target_detach(const_cast<char *>("now"), 0); })
                .find("Argument given to \"detach\" when remotely debugging."),
            std::string::npos);
  EXPECT_TRUE(board.packets().empty());
  EXPECT_EQ(brix_test::run_caught([] { remote_target_detach(nullptr, 1); }), 0);
  EXPECT_EQ(console.out(), "Ending remote debugging.\n");
  EXPECT_EQ(board.packets(), std::vector<std::string>{"D"});
  EXPECT_NE(target_stack_top(), &remote_target);

  // After a death by signal the kill sends nothing.
  ScriptedBoard second;
  ASSERT_EQ(connect(second), 0);
  // Set after connecting, to stand for an X reply received during this session.
  exit_by_signal_seen = 1;
  remote_target_kill();
  EXPECT_NE(target_stack_top(), &remote_target);
  EXPECT_TRUE(second.packets().empty());

  ScriptedBoard third;
  ASSERT_EQ(connect(third), 0);
  remote_target_kill();
  // The kill does not wait for a reply, so the board may not have read the packet yet when the
  // call returns.
  ASSERT_TRUE(third.wait_until([](const ScriptedBoard &b) { return b.count("k") == 1; }));
  EXPECT_NE(target_stack_top(), &remote_target);
}

TEST_F(Target, ExtendedRemoteStaysConnectedAfterAKill) {
  ScriptedBoard board;
  ASSERT_EQ(connect(board, "extended-remote"), 0);
  EXPECT_EQ(target_stack_top(), &extended_remote_target);
  remote_target_kill();
  ASSERT_TRUE(board.wait_until([](const ScriptedBoard &b) { return b.count("k") == 1; }));
  // Unlike plain "remote", the target stays on the stack, and the next command still finds a
  // session.
  EXPECT_EQ(target_stack_top(), &extended_remote_target);
  ASSERT_EQ(exec_jorb, nullptr);
  EXPECT_NE(brix_test::dispatch_with_input("compare-sections", ""), 0);
  EXPECT_NE(console.err().find("command cannot be used without an exec file"), std::string::npos);
}

TEST_F(Target, MonitorAndQueries) {
  ScriptedBoard board;
  ASSERT_EQ(connect(board), 0);
  // The command travels as hexadecimal, here "version". The O packet is output on the way and
  // "4f4b" is the final reply, decoded and shown as well.
  board.answer("qRcmd,76657273696f6e", std::vector<std::string>{"O6f6b0a", "4f4b"});
  ASSERT_EQ(brix_test::dispatch_with_input("monitor version", ""), 0) << console.err();
  EXPECT_EQ(console.err(), "ok\nOK");
  board.answer("qRcmd", "E01");
  EXPECT_NE(brix_test::dispatch_with_input("monitor x", ""), 0);
  EXPECT_NE(console.err().find("Protocol error with Rcmd"), std::string::npos);
  board.answer("qRcmd", "");
  EXPECT_NE(brix_test::dispatch_with_input("monitor x", ""), 0);
  EXPECT_NE(console.err().find("Target does not support this command\n"), std::string::npos);
  // "E01" is an error, but "E0a" is not, because its last character is no decimal digit. It is
  // shown as output instead: E0 makes the byte 0xe0 and the odd digit left over is dropped.
  board.answer("qRcmd", "E0a");
  EXPECT_EQ(brix_test::dispatch_with_input("monitor x", ""), 0);
  EXPECT_EQ(console.err(), "\xe0");

  char reply[1000];
  // Smaller than a packet, so the call fails and stores the size it needs. The same variable then
  // serves for the second call, which succeeds.
  int size = 10;
  EXPECT_EQ(remote_query('K', const_cast<char *>("oI;"), reply, &size), -1);
  EXPECT_EQ(size, remote_state_current()->remote_packet_size);
  board.answer("qKoI;", "done");
  EXPECT_EQ(remote_query('K', const_cast<char *>("oI;"), reply, &size), 0);
  EXPECT_STREQ(reply, "done");
  EXPECT_NE(error_of([&] { remote_query('k', const_cast<char *>("x"), reply, &size); }).find(
                "invalid remote query type"),
            std::string::npos);
  // A "#" would end the packet early on the line, so it is refused before sending.
  EXPECT_NE(error_of([&] { remote_query('K', const_cast<char *>("a#b"), reply, &size); }).find(
                "illegal characters in query string"),
            std::string::npos);

  // The f query starts the list and the s query goes on with it until the stub answers "l".
  board.answer("qfProcessInfo", "O6869");
  board.answer("qsProcessInfo", "l");
  ASSERT_EQ(brix_test::dispatch_with_input("info remote-process", ""), 0) << console.err();
  EXPECT_EQ(console.err(), "hi");

  // The stub asks for symbols until it has what it needs.
  board.clear_records();
  // The name is not known here, so the debugger replies with an empty value in front of it, and
  // the exchange ends when the stub asks for nothing more.
  board.answer("qSymbol::", "qSymbol:" + ScriptedBoard::hex("nosuch"));
  remote_check_symbols(nullptr);
  EXPECT_EQ(board.packets(),
            (std::vector<std::string>{"qSymbol::", "qSymbol::" + ScriptedBoard::hex("nosuch")}));

  const unsigned char abc[] = {'a', 'b', 'c'};
  // The debugger and the board each have their own checksum code. Holding both to one fixed value
  // shows which side is wrong if they ever differ.
  EXPECT_EQ(remote_crc32(0xffffffffu, abc, 3), 0x9b73448cu);
  EXPECT_EQ(ScriptedBoard::crc32_msb(0xffffffffu, "abc"), 0x9b73448cu);
}

TEST_F(Target, TheMonitorCommandOfTheLineModule) {
  ScriptedBoard board;
  ASSERT_EQ(connect(board), 0);
  // This command talks to a device that the line module opens for itself, so it fails although a
  // remote session is connected.
  EXPECT_NE(brix_test::dispatch_with_input("remote version", ""), 0);
  EXPECT_NE(console.err().find("Remote device not open"), std::string::npos);
  ASSERT_EQ(brix_test::dispatch_with_input("set remotedevice COM2", ""), 0);
  ASSERT_EQ(brix_test::dispatch_with_input("show remotedevice", ""), 0);
  EXPECT_NE(console.out().find("COM2"), std::string::npos);
  EXPECT_TRUE(board.packets().empty());
}

// Reads a hexadecimal line log back into the bytes written and read.
void parse_hex_log(const std::string &log, std::string *written, std::string *read) {
  // Null while a line is neither written nor read data; "c" lines set it back to null, so their
  // tokens are ignored.
  std::string *into = nullptr;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    // The last line may lack a newline. The position then moves past the end of the log and the
    // loop stops.
    if (end == std::string::npos)
      end = log.size();
    std::string line = log.substr(at, end - at);
    at = end + 1;
    if (line.size() >= 2 && (line[0] == 'w' || line[0] == 'r' || line[0] == 'c') && line[1] == ' ')
      into = line[0] == 'w' ? written : line[0] == 'r' ? read : nullptr;
    else
      continue;
    std::istringstream tokens(line.substr(2));
    std::string token;
    // Only two-digit tokens are bytes: "w 24 67" adds "$g" to the written side, while a word for
    // an event on the line is passed over.
    while (into != nullptr && tokens >> token)
      if (token.size() == 2 && std::isxdigit(static_cast<unsigned char>(token[0])) &&
          std::isxdigit(static_cast<unsigned char>(token[1])))
        *into += char(std::stoi(token, nullptr, 16));
  }
}

TEST_F(Target, TheLineLogAndTheDebugTraceShowWhatTheBoardSaw) {
  tesk_testing::ScratchDir dir;
  ScriptedBoard board;
  // A link at the log's name is replaced, never written through.
  std::string victim = dir.write("victim", "keep");
  ASSERT_EQ(::symlink(victim.c_str(), dir.file("log").c_str()), 0);
  std::string set_log = "set remotelogfile " + dir.file("log");
  // Set before connecting, so that the log holds the line from its first byte and can be compared
  // with the board's full record.
  ASSERT_EQ(brix_test::dispatch_with_input(set_log.c_str(), ""), 0);
  ASSERT_EQ(brix_test::dispatch_with_input("set remotelogbase hex", ""), 0);
  ASSERT_EQ(brix_test::dispatch_with_input("set debug remote 1", ""), 0);
  // connect() is not used because it would clear the board's records, which have to cover the
  // whole session here.
  std::string line = "target remote " + board.device();
  ASSERT_EQ(brix_test::dispatch_with_input(line.c_str(), ""), 0) << console.err();
  brix_test::run_caught([] { remote_fetch_registers(-1); });
  brix_test::run_caught([] { remote_target_detach(nullptr, 0); });
  ASSERT_EQ(brix_test::dispatch_with_input("set debug remote 0", ""), 0);
  // The log name is a global that owns its text. It is freed and cleared, so that later
  // connections do not write to this log.
  checked_free(serial_logfile);
  serial_logfile = nullptr;
  // Both totals are compared next, so the board must have read everything up to the end of the
  // connection.
  ASSERT_TRUE(board.wait_until([](const ScriptedBoard &b) { return !b.connected(); }));
  std::string written, read;
  parse_hex_log(tesk_testing::read_file(dir.file("log")), &written, &read);
  EXPECT_EQ(written, board.received());
  EXPECT_EQ(read, board.sent());
  EXPECT_EQ(tesk_testing::read_file(victim), "keep");
  std::string trace = console.err();
  // The checksum of a one-letter packet is the letter's own code: 67 for "g" and 44 for "D".
  EXPECT_NE(trace.find("Sending packet: $g#67...Ack\nPacket received: "), std::string::npos)
      << trace;
  EXPECT_NE(trace.find("Sending packet: $D#44...Ack\nPacket received: OK\n"), std::string::npos);
}

TEST_F(Target, TheCiscoConsoleTakesTurnsWithTheProtocol) {
  ScriptedBoard board;
  // The board's console speaks first; four bars in a row hand over.
  std::thread console_text([&] { board.send_raw("boot|||x\r\nready||||"); });
  int saved_baud = serial_baud_rate;
  // No speed chosen; connecting to this stub is then expected to set 9600.
  serial_baud_rate = -1;
  std::string line = "target cisco " + board.device();
  int caught = brix_test::dispatch_with_input(line.c_str(), "");
  // Joined before the first assertion that can leave the test, since destroying a thread that is
  // still joinable ends the program.
  console_text.join();
  EXPECT_EQ(caught, 0) << console.err();
  EXPECT_EQ(console.out(), "boot|||x\nready0x00000000 in ?? ()\n");
  EXPECT_EQ(serial_baud_rate, 9600);
  ASSERT_TRUE(board.wait_idle());
  // No thread is named yet: the general thread is the null one, "0".
  EXPECT_EQ(board.packets(), (std::vector<std::string>{"?", "Hg0", "g"}));
  EXPECT_EQ(target_stack_top(), &remote_cisco_target);
  serial_baud_rate = saved_baud;
}

}  // namespace
