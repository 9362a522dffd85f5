// The monitor board on its own, typed at through a plain socket: the
// prompt, the echo and the answers of each of the five monitors, which the
// debugger's monitor tests rely on.
#include "testing/monitor-board.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using tesk_testing::MonitorBoard;
using tesk_testing::MonitorKind;

// One connection to a board, closed with the object. Bytes are read singly, so whatever follows
// END stays in the socket and leads the next answer; each call therefore has to name the last
// thing the board sends.
class Terminal {
 public:
  explicit Terminal(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(std::uint16_t(port));
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  }
  ~Terminal() { ::close(fd_); }
  // Types TEXT and returns what comes back up to and including END.
  std::string type(const std::string &text, const std::string &end) {
    EXPECT_EQ(::write(fd_, text.data(), text.size()), ssize_t(text.size()));
    std::string got;
    // The length test comes first because the subtraction is unsigned and would wrap while GOT is
    // shorter than END. With END "? " the reply to rm PC stops after "PC =00000000? ". An empty
    // END matches before anything is read.
    while (got.size() < end.size() || got.compare(got.size() - end.size(), end.size(), end) != 0) {
      pollfd p = {fd_, POLLIN, 0};
      char c;
      // The ten seconds bound the wait for each byte, not for the whole answer. A time-out, an
      // error or a closed connection returns what has come so far, for the caller's comparison to
      // show.
      if (::poll(&p, 1, 10000) <= 0 || ::read(fd_, &c, 1) != 1)
        break;
      got += c;
    }
    return got;
  }

 private:
  int fd_;
};

// One step of a dialogue. The answer includes the echo of what was typed, and END must not occur
// earlier in it, since reading stops at the first match.
struct Exchange {
  std::string typed;
  std::string answer;  // up to the prompt, or to the text the monitor waits at
  std::string end;     // empty: the prompt
};

struct Transcript {
  MonitorKind kind;
  std::vector<Exchange> exchanges;
};

TEST(MonitorBoard, Transcripts) {
  // The lines of a transcript build on each other. In dBUG, AB at 1000 and 01020304 at 1004 give
  // the eight bytes that md.b 1000 1008 shows, so its end address is exclusive; bf.b 1001 1002
  // fills both addresses, so its end is inclusive. The record S1051000AA55EB is accepted because
  // 05+10+00+AA+55 is 114 in hex, whose low byte 14 inverts to EB.
  const Transcript transcripts[] = {
      {MonitorKind::dbug,
       {{"\r", "\r\r\ndBUG>", ""},
        {"mm.b 1000 ab\r", "mm.b 1000 ab\r\r\ndBUG>", ""},
        {"mm.l 1004 1020304\r", "mm.l 1004 1020304\r\r\ndBUG>", ""},
        {"md.b 1000 1008\r", "md.b 1000 1008\r\n00001000:AB 00 00 00 01 02 03 04\r\ndBUG>", ""},
        {"bf.b 1001 1002 ee\r", "bf.b 1001 1002 ee\r\r\ndBUG>", ""},
        {"md.b 1000 1004\r", "md.b 1000 1004\r\n00001000:AB EE EE 00\r\ndBUG>", ""},
        {"rm D3 2a\r", "rm D3 2a\r\r\ndBUG>", ""},
        {"rd D3\r", "rd D3\r\nD3: 0000002A\r\ndBUG>", ""},
        {"br 1010\r", "br 1010\r\r\ndBUG>", ""},
        {"go\r", "go\r\nBreakpoint at 00001010\r\ndBUG>", ""},
        {"trace\r", "trace\r\n00001012\r\ndBUG>", ""},
        {"br -r 1010\r", "br -r 1010\r\r\ndBUG>", ""},
        {"xyz\r", "xyz\r\nUnknown command\r\ndBUG>", ""}}},
      {MonitorKind::abug,
       {{"ms 2000 0102\r", "ms 2000 0102\r\r\n135Bug>", ""},
        {"md 2000:3;b\r", "md 2000:3;b\r\n00002000 01 02 00\r\n135Bug>", ""},
        {"rm PC\r", "rm PC\r\nPC =00000000? ", "? "},
        {"400\r", "400\r\n00000400? ", "? "},
        {".\r", ".\r\r\n135Bug>", ""},
        {"rm D1 5\r", "rm D1 5\r\nD1 =00000005? \r\n135Bug>", ""},
        {"nobr\r", "nobr\r\r\n135Bug>", ""}}},
      {MonitorKind::rom68k,
       {{".\r\r", ".\r\r\r\nROM68K :-> ", ""},
        {"pm.w 3000 beef\r", "pm.w 3000 beef\r\r\nROM68K :-> ", ""},
        {"dm 3000 2\r", "dm 3000 2\r\n00003000  BE EF\r\nROM68K :-> ", ""},
        {"pr D0 7\r", "pr D0 7\r\r\nROM68K :-> ", ""},
        {"pr D0\r", "pr D0\r\nD0:  00000007= ", "= "},
        {".\r", ".\r\r\nROM68K :-> ", ""},
        {"dr\r",
         "dr\r\nDR=00000007 00000000 00000000 00000000 00000000 00000000 00000000 00000000\r\n"
         "AR=00000000 00000000 00000000 00000000 00000000 00000000 00000000\r\n"
         "ISP=00000000 PC=00000000 SR=00000000\r\nROM68K :-> ",
         ""},
        {"dc\r", "dc\r\nWaiting for S-records from host... ", "... "},
        {"S1051000AA55EB\rS9030000FC\r\r", "\r\r\nROM68K :-> ", ""},
        {"dm 1000 2\r", "dm 1000 2\r\n00001000  AA 55\r\nROM68K :-> ", ""}}},
      {MonitorKind::cpu32bug,
       {{"rs A0 1234\r", "rs A0 1234\r\r\nCPU32Bug>", ""},
        {"rs A0\r", "rs A0\r\nA0 =00001234\r\nCPU32Bug>", ""},
        {"bf 1000:4 7;b\r", "bf 1000:4 7;b\r\r\nCPU32Bug>", ""},
        {"md 1000:5;b\r", "md 1000:5;b\r\n00001000 07 07 07 07 00\r\nCPU32Bug>", ""}}},
      {MonitorKind::est,
       {{"\003", "\r\n>BKM>", ""},
        {"smb 10 5a\r", "smb 10 5a\r\r\n>BKM>", ""},
        {"dmb 10 1\r", "dmb 10 1\r\n00000010: 5A\r\n>BKM>", ""},
        {"sr PC 100\r", "sr PC 100\r\r\n>BKM>", ""},
        {"dr PC\r", "dr PC\r\nPC = 00000100\r\n>BKM>", ""},
        {"go\r", "go\r", "go\r"},  // no breakpoint: it runs until interrupted
        {"\003", "\r\n>BKM>", ""},
        {"dl\r", "dl\r+", "+"},
        {"S0030000FC\rS1051000AA55EB\r", "+", "+"},
        {"S1051000AA5501\r", "-", "-"},  // bad checksum
        {"S9030000FC\r\r", "\r\r\n>BKM>", ""}}},
  };
  for (const Transcript &t : transcripts) {
    // Each transcript gets its own board, so nothing stored under one monitor reaches the next.
    // The terminal is declared after it and so disconnects before the board is destroyed.
    MonitorBoard board(t.kind);
    Terminal terminal(board.port());
    for (const Exchange &e : t.exchanges)
      EXPECT_EQ(terminal.type(e.typed, e.end.empty() ? board.prompt() : e.end), e.answer)
          << board.prompt() << " " << e.typed;
  }
}

TEST(MonitorBoard, StateSeenFromTheTest) {
  MonitorBoard board(MonitorKind::dbug);
  Terminal terminal(board.port());
  board.write_memory(0x100, "\x12\x34");
  // Register 17 is where go starts and where the stop address is left: 200 here, 300 after the
  // breakpoint.
  board.set_register(17, 0x200);
  EXPECT_EQ(terminal.type("md.b 100 102\r", "dBUG>"), "md.b 100 102\r\n00000100:12 34\r\ndBUG>");
  EXPECT_EQ(terminal.type("br 300\r", "dBUG>"), "br 300\r\r\ndBUG>");
  EXPECT_EQ(board.breakpoints(), (std::set<std::uint32_t>{0x300}));
  EXPECT_EQ(terminal.type("go\r", "dBUG>"), "go\r\nBreakpoint at 00000300\r\ndBUG>");
  EXPECT_EQ(board.get_register(17), 0x300u);
  // Commands are kept in the order typed, without the carriage return that ends each.
  EXPECT_EQ(board.commands(), (std::vector<std::string>{"md.b 100 102", "br 300", "go"}));
}

}  // namespace

// ROM68K clears a breakpoint by its number in its table and marks what the
// program prints; go runs round past the top of memory to a breakpoint.
TEST(MonitorBoard, Rom68kBreakpointNumbersAndProgramOutput) {
  MonitorBoard board(MonitorKind::rom68k);
  Terminal terminal(board.port());
  // 3000 lies above the breakpoint left at 2000, so go can reach it only by wrapping.
  board.set_register(17, 0x3000);
  // 1000 takes slot 0 and 2000 slot 1; cb 0 frees the first, which 500 then fills, while 2000
  // keeps its number.
  for (const char *line : {"db 1000\r", "db 2000\r", "cb 0\r", "db 500\r"})
    terminal.type(line, board.prompt());
  EXPECT_EQ(board.breakpoints(), (std::set<std::uint32_t>{0x500, 0x2000}));
  terminal.type("cb 0\r", board.prompt());  // the 500 took the free slot 0
  EXPECT_EQ(board.breakpoints(), (std::set<std::uint32_t>{0x2000}));
  // The text is held until go runs. Each character then comes after a \017 mark, between the
  // echoed carriage return and the line feed that starts the breakpoint message.
  board.program_output("hi");
  EXPECT_EQ(terminal.type("go\r", board.prompt()),
            "go\r\017h\017i\nBreakpoint at 00002000\r\nROM68K :-> ");
  EXPECT_EQ(terminal.type("cb *\r", board.prompt()), "cb *\r\r\nROM68K :-> ");
  EXPECT_TRUE(board.breakpoints().empty());
}
