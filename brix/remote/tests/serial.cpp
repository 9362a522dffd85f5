// The line layer and the TCP line against the scripted board: shared
// lines, the device names that open nothing, the line log in each base,
// read time-outs and a peer that goes away.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>

#include "brix/remote/remote.h"
#include "brix/tests/harness.h"
#include "testing/board.h"
#include "testing/run.h"

namespace {

using tesk_testing::ScriptedBoard;

// Opens lines by device name against a scripted board and checks what reads, writes and closes
// return, what the peer sees, and what lands in the log file. Log tests name the file through
// log_to() before serial_open, because opening a line is what starts the log, and read it after
// serial_close, which writes its end mark. The log name and base are globals shared by the tests,
// so SetUp and TearDown reset them. Tests that depend on the board noticing a connection change
// wait for it, as the board works at its own pace.
class Serial : public ::testing::Test {
 protected:
  void SetUp() override {
    brix_test::initialise_debugger_once();
    serial_logbase = "ascii";
  }
  void TearDown() override {
    // The name is an allocated copy owned by the global; clearing the pointer afterwards keeps the
    // next test from logging to it or freeing it twice.
    checked_free(serial_logfile);
    serial_logfile = nullptr;
  }
  // Starts a line log in FILE with BASE.
  void log_to(const std::string &file, const char *base) {
    checked_free(serial_logfile);
    serial_logfile = pool_copy_string(nullptr, file.c_str());
    std::string line = std::string("set remotelogbase ") + base;
    // A failed assertion here leaves only this helper; the calling test carries on.
    ASSERT_EQ(brix_test::dispatch_with_input(line.c_str(), ""), 0) << console.err();
  }
  brix_test::Console console;
};

TEST_F(Serial, SameDeviceSharesOneLine) {
  ScriptedBoard board;
  std::string name = board.device();
  serial_line *a = serial_open(name.c_str());
  ASSERT_NE(a, nullptr);
  serial_line *b = serial_open(name.c_str());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->refcnt, 2);
  // The first close merely drops the count from 2 to 1, so the write through a still reaches the
  // board; the second close ends the connection.
  serial_close(b);
  EXPECT_EQ(serial_write(a, "$?#3f", 5), 0);
  EXPECT_TRUE(board.wait_until([](const ScriptedBoard &b) { return b.packets().size() == 1; }));
  serial_close(a);
  EXPECT_TRUE(board.wait_until([](const ScriptedBoard &b) { return !b.connected(); }));
  EXPECT_EQ(board.connections(), 1);
}

TEST_F(Serial, NamesOfOtherLineKindsOpenNothing) {
  for (const char *name : {"COM1", "/dev/ttyS0", "lpt1", "|cat", "pc"})
    EXPECT_EQ(serial_open(name), nullptr) << name;
  // Nothing registers a line over a descriptor either.
  EXPECT_EQ(serial_open_descriptor(1), nullptr);
  // Every operation takes a missing line.
  EXPECT_EQ(serial_readchar(nullptr, 0), 0);
  // The 0 returned for a missing line is also what a successful write returns, so the result does
  // not tell the two apart.
  EXPECT_EQ(serial_write(nullptr, "x", 1), 0);
  serial_close(nullptr);
}

TEST_F(Serial, DeviceNamesOfTheLoopbackHost) {
  ScriptedBoard board;
  // device() starts with the colon, as in ":PORT", so a host name or a "tcp:" prefix can simply be
  // put in front of it.
  for (std::string name : {board.device(), "tcp:" + board.device(),
                           "localhost" + board.device(), "127.0.0.1" + board.device()}) {
    serial_line *line = serial_open(name.c_str());
    ASSERT_NE(line, nullptr) << name;
    int type = 0;
    socklen_t length = sizeof type;
    // The socket itself is asked for its type, which shows what the prefix really selected: a
    // stream by default, a datagram socket for "udp:".
    getsockopt(serial_fd(line), SOL_SOCKET, SO_TYPE, &type, &length);
    EXPECT_EQ(type, SOCK_STREAM);
    serial_close(line);
  }
  serial_line *udp = serial_open(("udp:localhost" + board.device()).c_str());
  ASSERT_NE(udp, nullptr);
  int type = 0;
  socklen_t length = sizeof type;
  getsockopt(serial_fd(udp), SOL_SOCKET, SO_TYPE, &type, &length);
  EXPECT_EQ(type, SOCK_DGRAM);
  serial_close(udp);

  // A name without a port raises an error, whereas an unknown host returns null with errno set and
  // a message. The .invalid domain is reserved and never resolves.
  EXPECT_EQ(brix_test::run_caught([] { serial_open("udp:board"); }), RETURN_ERROR);
  EXPECT_NE(console.err().find("net_open: No colon in host name!"), std::string::npos);
  EXPECT_EQ(serial_open("no-such-host.invalid:1"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_NE(console.err().find("no-such-host.invalid: unknown host"), std::string::npos);
}

TEST_F(Serial, RefusedConnectionFailsAtOnce) {
  // The temporary board is gone by the end of the statement in braces, which leaves a port number
  // that was just in use but has no listener.
  int port;
  { port = ScriptedBoard().port(); }
  // Cleared so that the value checked below can only come from this attempt.
  errno = 0;
  EXPECT_EQ(serial_open((":" + std::to_string(port)).c_str()), nullptr);
  EXPECT_EQ(errno, ECONNREFUSED);
}

TEST_F(Serial, LogInHex) {
  tesk_testing::ScratchDir dir;
  ScriptedBoard board;
  log_to(dir.file("log"), "hex");
  serial_line *line = serial_open(board.device().c_str());
  ASSERT_NE(line, nullptr);
  serial_write(line, "$", 1);
  board.send_raw("A\n");
  EXPECT_EQ(serial_readchar(line, 5), 'A');
  EXPECT_EQ(serial_readchar(line, 5), '\n');
  serial_close(line);
  // A record starts on a new line with its direction letter and a space, and each hex byte brings
  // a space of its own, hence the two after 'w'. Consecutive reads share one record, and a
  // received newline is written as 0a without breaking it.
  EXPECT_EQ(tesk_testing::read_file(dir.file("log")), "\nw  24\nr  41 0a\nEnd of log\n");
}

TEST_F(Serial, LogInAsciiAndOctalWithTimeoutsAndCommands) {
  tesk_testing::ScratchDir dir;
  ScriptedBoard board;
  log_to(dir.file("log"), "ascii");
  serial_line *line = serial_open(board.device().c_str());
  ASSERT_NE(line, nullptr);
  board.send_raw("\r\x01\\z");
  for (int c : {int('\r'), 1, int('\\'), int('z')})
    EXPECT_EQ(serial_readchar(line, 5), c);
  // The board has sent nothing more, so this waits out the full second; the time-out is noted
  // inside the current read record.
  EXPECT_EQ(serial_readchar(line, 1), SERIAL_TIMEOUT);
  serial_log_user_command("target remote :1");
  serial_write(line, "\t", 1);
  serial_close(line);
  // In ASCII, control characters are escaped, by name where there is one and as \x01 otherwise,
  // and the backslash is doubled. The user's command gets a 'c' record between the read and the
  // write.
  EXPECT_EQ(tesk_testing::read_file(dir.file("log")),
            "\nr \\r\\x01\\\\z<Timeout: 1 seconds>\nc target remote :1\nw \\t\nEnd of log\n");

  log_to(dir.file("log8"), "octal");
  line = serial_open(board.device().c_str());
  serial_write(line, "\n", 1);
  serial_close(line);
  EXPECT_EQ(tesk_testing::read_file(dir.file("log8")), "\nw  012\nEnd of log\n");
}

TEST_F(Serial, ClosingAnyLineEndsTheLog) {
  tesk_testing::ScratchDir dir;
  ScriptedBoard one, two;
  log_to(dir.file("log"), "hex");
  serial_line *a = serial_open(one.device().c_str());
  // With the name cleared, opening b starts no log of its own, while the one begun with a stays
  // open.
  checked_free(serial_logfile);
  serial_logfile = nullptr;
  serial_line *b = serial_open(two.device().c_str());
  serial_close(b);
  // The log already ended when b was closed, so this byte is sent but not recorded.
  serial_write(a, "x", 1);
  serial_close(a);
  EXPECT_EQ(tesk_testing::read_file(dir.file("log")), "\nEnd of log\n");
}

TEST_F(Serial, UnwritableLogFileIsAnErrorAndOpensNoLine) {
  ScriptedBoard board;
  log_to("/nonexistent-dir/log", "hex");
  EXPECT_EQ(brix_test::run_caught([&] { serial_open(board.device().c_str()); }), RETURN_ERROR);
  EXPECT_NE(console.err().find("/nonexistent-dir/log: "), std::string::npos);
  // One connection was made and then dropped: the line is connected before the log file is opened,
  // and the failure closes it again.
  EXPECT_TRUE(board.wait_until([](const ScriptedBoard &b) { return b.connections() == 1 && !b.connected(); }));
}

TEST_F(Serial, ReadsTimeOutAndAClosedPeerIsTheEnd) {
  ScriptedBoard board;
  serial_line *line = serial_open(board.device().c_str());
  ASSERT_NE(line, nullptr);
  // A timeout of 0 only polls, and on an open but silent line it gives SERIAL_TIMEOUT; after the
  // peer has closed, the same call gives SERIAL_EOF, and goes on doing so.
  EXPECT_EQ(serial_readchar(line, 0), SERIAL_TIMEOUT);
  // Close the connection from the board's side.
  board.inject(ScriptedBoard::Fault::close);
  serial_write(line, "$k#6b", 5);
  // The acknowledgement sent before the close is still delivered; the end shows only once it has
  // been read.
  EXPECT_EQ(serial_readchar(line, 10), '+');
  EXPECT_EQ(serial_readchar(line, 10), SERIAL_EOF);
  EXPECT_EQ(serial_readchar(line, 0), SERIAL_EOF);
  EXPECT_EQ(serial_flush_input(line), -1);
  serial_close(line);
}

TEST_F(Serial, DebugTraceAndSettings) {
  ScriptedBoard board;
  serial_line *line = serial_open(board.device().c_str());
  serial_debug(line, 1);
  EXPECT_TRUE(serial_debug_p(line));
  board.send_raw("A");
  EXPECT_EQ(serial_readchar(line, 5), 'A');
  // The trace shares the log's record types.
  EXPECT_NE(console.err().find("[\nr A]"), std::string::npos) << console.err();
  // This switches off the trace of this one line; the "set debug serial" setting below is global
  // and shows even without a line.
  serial_debug(line, 0);
  EXPECT_FALSE(serial_debug_p(line));
  serial_close(line);
  ASSERT_EQ(brix_test::dispatch_with_input("show remotelogbase", ""), 0);
  EXPECT_NE(console.out().find("\"ascii\""), std::string::npos);
  // The bare prefix counts as a command that succeeded, so the hint appears in the normal output
  // and the result is 0.
  ASSERT_EQ(brix_test::dispatch_with_input("set serial", ""), 0);
  EXPECT_NE(console.out().find("\"set serial\" must be followed by the name of a command."),
            std::string::npos);
  ASSERT_EQ(brix_test::dispatch_with_input("set debug serial 1", ""), 0);
  EXPECT_TRUE(serial_debug_p(nullptr));
  // Put back because the global trace would otherwise carry over into later tests.
  ASSERT_EQ(brix_test::dispatch_with_input("set debug serial 0", ""), 0);
}

}  // namespace
