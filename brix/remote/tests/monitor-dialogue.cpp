// The monitor engine's dialogue: the command formatter, the trace form of
// texts, and the waits for texts and patterns over a line whose input the
// test writes.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "brix/remote/monitor.h"
#include "brix/remote/remote.h"
#include "brix/tests/harness.h"
#include "libtesk/regex.h"
#include "testing/loopback.h"

namespace {

// Plays a monitor board on one thread: the debugger's serial line is a loopback connection and the
// test holds the other end. Each test writes the board's text first, so it is already waiting in
// the socket when the monitor call reads it. The calls work through the global line and current
// monitor, which are set up afresh for each test and cleared afterwards, as the operations belong
// to the fixture.
class MonitorDialogue : public ::testing::Test {
 protected:
  void SetUp() override {
    brix_test::initialise_debugger_once();
    int port = 0;
    listener = tesk_testing::loopback_listen("dialogue test", &port);
    std::string device = ":" + std::to_string(port);
    monitor_line = serial_open(device.c_str());
    ASSERT_NE(monitor_line, nullptr);
    // The connection completes against the listening socket, so the line can be opened before it
    // is accepted, with no second thread.
    peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ops = monitor_ops{};
    ops.prompt = "dBUG>";
    current_monitor = &ops;
    monitor_reset_folding();
  }
  void TearDown() override {
    serial_close(monitor_line);
    monitor_line = nullptr;
    current_monitor = nullptr;
    ::close(peer);
    ::close(listener);
  }
  void board_says(const std::string &text) {
    ASSERT_EQ(::write(peer, text.data(), text.size()), ssize_t(text.size()));
  }
  std::string board_heard(std::size_t count) {
    std::string got(count, '\0');
    std::size_t have = 0;
    // A stream may hand over fewer bytes than asked for, hence the loop. If the line closes early
    // the shorter text is returned and the caller's comparison fails.
    while (have < count) {
      ssize_t n = ::read(peer, got.data() + have, count - have);
      if (n <= 0)
        break;
      have += std::size_t(n);
    }
    got.resize(have);
    return got;
  }
  int listener = -1;
  int peer = -1;
  monitor_ops ops{};
  brix_test::Console console;
};

TEST_F(MonitorDialogue, Formatter) {
  struct Case {
    const char *format;
    std::initializer_list<monitor_arg> arguments;
    std::string text;
  };
  // Plain %x and %A print no leading zeros, while a width such as %08x pads with them, so 0x2a
  // becomes 0000002a.
  const Case cases[] = {
      {"md.b %x %x\r", {0x1000, 0x1010}, "md.b 1000 1010\r"},
      {"ms %x %08x\r", {0x20, 0x2a}, "ms 20 0000002a\r"},
      {"ms %x %02x\r", {0x20, 5}, "ms 20 05\r"},
      {"go %A", {0x00012345}, "go 12345"},
      {"rm %s %x\r", {"D0", 0xff}, "rm D0 ff\r"},
      {"100%%", {}, "100%"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(monitor_format(c.format, c.arguments), c.text);
  EXPECT_EQ(monitor_escape_text("a\fb\x01\\\r", 0), "a\\fb\\x01\\\\\\r");
}

TEST_F(MonitorDialogue, CommandsWaitForTheirEcho) {
  // The echo is on the line before the command is sent, and the junk ahead of it has to be
  // skipped.
  board_says("junk md.b 1000 1004\r");
  monitor_command_echoed("md.b %x %x\r", {0x1000, 0x1004});
  EXPECT_EQ(board_heard(15), "md.b 1000 1004\r");
  monitor_command_no_echo("\003");
  EXPECT_EQ(board_heard(1), "\003");
}

TEST_F(MonitorDialogue, WaitingForText) {
  // The longest prefix of the text that ends what was read counts.
  board_says("...word");
  // The third dot breaks the match after "..", but the last two dots are again a prefix of the
  // text. Starting over from nothing there would miss it.
  EXPECT_EQ(monitor_wait_for_text("..word", nullptr, 0), 0);
  // Code 3 in the text matches any character.
  board_says("abc");
  EXPECT_EQ(monitor_wait_for_text("a\003c", nullptr, 0), 0);
  // A NUL is not stored, not counted and does not break a partial match.
  board_says(std::string("xab\0cdBUG>", 10));
  char buffer[64];
  // The count of 4 is for "xabc", without the NUL. Reading stops right at the match, which leaves
  // "dBUG>" for the prompt wait.
  EXPECT_EQ(monitor_wait_for_text("abc", buffer, sizeof buffer), 4);
  EXPECT_STREQ(buffer, "xabc");
  EXPECT_EQ(monitor_wait_for_prompt(buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "dBUG>");
  board_says("z");
  char tiny[1] = {'q'};
  // One byte has room for the terminator only, so the result is -1 although the text did arrive.
  EXPECT_EQ(monitor_wait_for_text("z", tiny, 1), -1);
  EXPECT_EQ(tiny[0], '\0');
}

TEST_F(MonitorDialogue, NewlinesFold) {
  ops.flags = MONF_FOLD_NEWLINES;
  board_says("a\r\nb\n\rc\nd");
  std::string got;
  // Nine characters come in and seven go out: "\r\n", "\n\r" and a lone "\n" each become one "\r".
  for (int i = 0; i < 7; i++)
    got += char(monitor_next_char(monitor_timeout));
  EXPECT_EQ(got, "a\rb\rc\rd");
}

TEST_F(MonitorDialogue, Patterns) {
  regex_pattern_buffer pattern{};
  char fastmap[256];
  compile_pattern("\\w+ +=", &pattern, fastmap);
  board_says("xx D0   =0000002A ");
  char buffer[64];
  // The wait ends as soon as the pattern matches what has come so far.
  EXPECT_EQ(monitor_wait_for_pattern(&pattern, buffer, sizeof buffer), 1);
  EXPECT_EQ(std::string(buffer, 9), "xx D0   =");
  // The value after the "=" was left unread on the line, so it can still be waited for.
  EXPECT_EQ(monitor_wait_for_text("2A ", nullptr, 0), 0);
  // The map is an array on the stack and must not be freed along with the pattern.
  pattern.fastmap = nullptr;  // the caller's
  libtesk::regex_posix_free(&pattern);
  libtesk::regex_pattern_buffer bad{};
  EXPECT_NE(brix_test::run_caught([&] { compile_pattern("\\(", &bad, nullptr); }), 0);
  EXPECT_NE(console.err().find("compile_pattern: Can't compile pattern string `\\(': "),
            std::string::npos);
  EXPECT_NE(brix_test::run_caught([&] {
              monitor_response_error("monitor_read_memory", "bad response from monitor", 0x1000,
                                     0, "12\r", 0);
            }),
            0);
  // The address is printed in hex and the reply in its trace form, with the carriage return
  // spelled out.
  EXPECT_NE(console.err().find("monitor_read_memory (0x1000): bad response from monitor: 12\\r"),
            std::string::npos);
}

}  // namespace
