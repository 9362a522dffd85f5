// The scripted board on its own, spoken to through a plain socket: its
// framing, its answers and its faults are what the debugger's tests rely on.
#include "testing/board.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

using tesk_testing::ScriptedBoard;

// A bare client in the debugger's place. It sends bytes just as given, so a test can write
// acknowledgements, refusals and frames by hand and check each byte that comes back.
class Peer {
 public:
  explicit Peer(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(std::uint16_t(port));
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
  }
  ~Peer() { ::close(fd_); }
  void send(const std::string &bytes) { ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // Reads until the text read ends with END (or 10 s pass).
  std::string read_until(const std::string &end) {
    std::string text;
    // The length is checked first, because the subtraction would wrap around on a text shorter
    // than END.
    while (text.size() < end.size() || text.compare(text.size() - end.size(), end.size(), end) != 0) {
      pollfd p = {fd_, POLLIN, 0};
      // The ten seconds start anew for each byte.
      if (::poll(&p, 1, 10000) <= 0)
        break;
      char c;
      // Reading single bytes leaves whatever follows END in the socket for the next call.
      if (::read(fd_, &c, 1) != 1)
        break;
      text += c;
    }
    return text;
  }
  // Reads exactly COUNT bytes, for text whose ending is not known beforehand, such as checksum
  // digits. The result is shorter after a timeout or a closed connection.
  std::string read_n(int count) {
    std::string text;
    while (int(text.size()) < count) {
      pollfd p = {fd_, POLLIN, 0};
      char c;
      if (::poll(&p, 1, 10000) <= 0 || ::read(fd_, &c, 1) != 1)
        break;
      text += c;
    }
    return text;
  }
  // Sends PAYLOAD and returns the payload of the reply, which it acknowledges.
  std::string exchange(const std::string &payload) {
    send(ScriptedBoard::frame(payload));
    std::string text = read_until("#") + read_n(2);
    send("+");
    std::size_t dollar = text.find('$');
    // A whole frame has at least four characters from the dollar sign on: "$", "#" and two digits.
    // The marker text keeps a missing reply apart from an empty one.
    if (dollar == std::string::npos || text.size() < dollar + 4)
      return "<no reply>";
    // For "+$OK#9a" the dollar is at 1 and the size is 7, so 7 - 1 - 4 = 2 characters are taken:
    // "OK".
    return text.substr(dollar + 1, text.size() - dollar - 4);
  }

 private:
  int fd_;
};

TEST(ScriptedBoard, FramesAndChecksums) {
  // The checksum is the sum of the payload's bytes modulo 256: 0x4f + 0x4b = 0x9a.
  EXPECT_EQ(ScriptedBoard::frame("OK"), "$OK#9a");
  EXPECT_EQ(ScriptedBoard::frame(""), "$#00");
  // The check value of the CRC the stub computes for qCRC.
  EXPECT_EQ(ScriptedBoard::crc32_msb(0xffffffffu, "abc"), 0x9b73448cu);
}

TEST(ScriptedBoard, AnswersMemoryRegistersAndQueries) {
  ScriptedBoard board;
  board.write_memory(0x1000, std::string("\x12\x34\x56", 3));
  board.set_register(tesk_testing::BOARD_PC, 0x1000);
  Peer peer(board.port());
  EXPECT_EQ(peer.exchange("m1000,3"), "123456");
  EXPECT_EQ(peer.exchange("m9000,4"), "E01");
  EXPECT_EQ(peer.exchange("M1001,2:abcd"), "OK");
  EXPECT_EQ(board.read_memory(0x1000, 3), std::string("\x12\xab\xcd", 3));
  // In binary data "}" escapes the next byte, which is sent XOR 0x20: 0x03 stands for "#" and 0x5d
  // for "}". The length 2 counts the decoded bytes.
  EXPECT_EQ(peer.exchange("X1000,2:}\x03}\x5d"), "OK");
  EXPECT_EQ(board.read_memory(0x1000, 2), "#}");
  std::string g = peer.exchange("g");
  ASSERT_EQ(g.size(), 360u);
  // Each register before the program counter takes eight hex digits, and its number, 17, is the 11
  // in the P packet below.
  EXPECT_EQ(g.substr(17 * 8, 8), "00001000");
  EXPECT_EQ(peer.exchange("P11=00002000"), "OK");
  EXPECT_EQ(board.get_register(tesk_testing::BOARD_PC), 0x2000u);
  EXPECT_EQ(peer.exchange("qCRC:1000,3"),
            "C" + [&] {
              char t[9];
              std::snprintf(t, sizeof t, "%08x",
                            ScriptedBoard::crc32_msb(0xffffffffu, board.read_memory(0x1000, 3)));
              return std::string(t);
            }());
  EXPECT_EQ(peer.exchange("qUnknown"), "");
  EXPECT_TRUE(board.wait_idle());
  EXPECT_EQ(board.count("m"), 2);
}

TEST(ScriptedBoard, RecordsAndFaults) {
  ScriptedBoard board;
  board.answer("qX", std::vector<std::string>{"O4869", "OK"});
  Peer peer(board.port());
  peer.send(ScriptedBoard::frame("qX"));
  // The leading "+" acknowledges the request; the second record, read below, comes without one.
  EXPECT_EQ(peer.read_until("#2a"), "+" + ScriptedBoard::frame("O4869"));
  peer.send("+");
  EXPECT_EQ(peer.read_until("#9a"), "$OK#9a");
  peer.send("+");
  board.inject(ScriptedBoard::Fault::nak);
  peer.send("$g#67");
  EXPECT_EQ(peer.read_n(1), "-");
  board.inject(ScriptedBoard::Fault::bad_checksum);
  peer.send("$?#3f");
  // The right sum of "S05" is 0xb8, so b0 is the injected fault; the "-" asks for the frame again.
  EXPECT_EQ(peer.read_until("#b0"), "+$S05#b0");
  peer.send("-");
  EXPECT_EQ(peer.read_until("#b8"), "$S05#b8");
  peer.send("+");
  EXPECT_TRUE(board.wait_idle());
  EXPECT_EQ(board.received(), ScriptedBoard::frame("qX") + "++$g#67$?#3f-+");
  // The refused "g" appears in the raw bytes above but not among the packets.
  std::vector<std::string> expected = {"qX", "?"};
  EXPECT_EQ(board.packets(), expected);
}

}  // namespace
