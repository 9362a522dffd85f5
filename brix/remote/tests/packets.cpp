// The framing layer against the scripted board: frames on the wire,
// acknowledgements and retransmission, run-length expansion and its bad
// counts, the receive buffer's bounds, 7-bit replies, the debug trace, and
// the hexadecimal helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "brix/cli/builtins.h"
#include "brix/infrun/infrun.h"
#include "brix/remote/remote-internal.h"
#include "brix/remote/remote.h"
#include "brix/tests/harness.h"
#include "testing/board.h"

namespace {

using tesk_testing::ScriptedBoard;
using Fault = ScriptedBoard::Fault;

// Drives the packet layer through a real line to a scripted board, then checks both ends: what the
// caller got back and which bytes the board received. The fixture opens remote_descriptor, the
// global line the packet functions use, on the board's device before each test. Most tests script
// a reply or inject a fault, run a request through exchange(), and compare the board's byte record
// or the captured console text. TearDown puts back the shared timeout and trace settings and
// closes the line; the board is a member, so it outlives that close.
class Packets : public ::testing::Test {
 protected:
  void SetUp() override {
    brix_test::initialise_debugger_once();
    remote_timeout = 2;
    remote_debug = 0;
    remote_descriptor = serial_open(board.device().c_str());
    ASSERT_NE(remote_descriptor, nullptr);
  }
  void TearDown() override {
    remote_debug = 0;
    remote_timeout = 2;
    serial_close(remote_descriptor);
    remote_descriptor = nullptr;
  }
  // Sends TEXT and returns the reply (or "<error>" when it raised).
  std::string exchange(const char *text, long size = 400) {
    // One buffer holds both the request and the reply, so TEXT with its NUL has to fit in SIZE
    // bytes. The c_str() on return cuts the reply at its first NUL.
    std::string buffer(std::size_t(size), '\0');
    int caught = brix_test::run_caught([&] {
      std::strcpy(buffer.data(), text);
      remote_send_text(buffer.c_str());
      remote_receive(buffer.data(), size);
    });
    return caught ? "<error>" : std::string(buffer.c_str());
  }
  ScriptedBoard board;
  brix_test::Console console;
};

TEST_F(Packets, FramesOnTheWire) {
  board.answer("", std::vector<std::string>{}, -1);
  EXPECT_EQ(putpkt_text("OK"), 1);
  EXPECT_EQ(putpkt_text(""), 1);
  ASSERT_TRUE(board.wait_until([](const ScriptedBoard &b) { return b.packets().size() == 2; }));
  // The checksum is the byte sum modulo 256: 'O' 0x4f plus 'K' 0x4b gives 9a, and an empty packet
  // gives 00. No '+' follows, because putpkt_text reads no reply to acknowledge.
  EXPECT_EQ(board.received(), "$OK#9a$#00");
  // Raw bytes go out as they are: the builder escapes what needs it.
  const char raw[] = {'a', '\0', '\x7f'};
  // The length is passed because the NUL in the middle would end a text packet after 'a'.
  EXPECT_EQ(putpkt(raw, 3), 1);
  ASSERT_TRUE(board.wait_until([](const ScriptedBoard &b) { return b.packets().size() == 3; }));
  EXPECT_EQ(board.packets()[2], std::string(raw, 3));
}

TEST_F(Packets, RepliesAreAcknowledgedAndExpanded) {
  // A count character stands for its code minus 29 further copies: the space is 32, so three more
  // zeros follow the first.
  board.answer("qA", "0* ");
  board.answer("qB", "ab*!c");  // '!' is 33: four more copies
  board.answer("qC", "");
  EXPECT_EQ(exchange("qA"), "0000");
  EXPECT_EQ(exchange("qB"), "abbbbbc");
  EXPECT_EQ(exchange("qC"), "");
  // The last '+' goes out after the reply is complete and nothing answers it, so the board needs
  // time to take it in before its record is compared.
  ASSERT_TRUE(board.wait_idle());
  EXPECT_EQ(board.received(), ScriptedBoard::frame("qA") + "+" + ScriptedBoard::frame("qB") +
                                  "+" + ScriptedBoard::frame("qC") + "+");
}

TEST_F(Packets, BoardRunLengthEncodingOfLongReplies) {
  tesk_testing::BoardOptions options;
  options.run_length = true;
  ScriptedBoard rle(options);
  // The fixture's line is closed first because remote_descriptor is about to be replaced; TearDown
  // then closes the replacement.
  serial_close(remote_descriptor);
  remote_descriptor = serial_open(rle.device().c_str());
  std::string g = exchange("g");
  // The 'g' reply is 180 register bytes as two hex digits each, hence 360 zeros; without run
  // lengths it could not stay under the 100 bytes checked next.
  EXPECT_EQ(g, std::string(360, '0'));
  EXPECT_LT(rle.sent().size(), 100u);
}

TEST_F(Packets, BadRepeatCountsAreRejectedAndTheFrameSentAgain) {
  struct Case {
    Fault fault;
    const char *message;
  } cases[] = {
      {Fault::repeat_first, "Repeat count 3 too large for buffer: \n"},
      {Fault::repeat_zero, "Repeat count 0 too large for buffer: S\n"},
      {Fault::repeat_too_large, "Repeat count 97 too large for buffer: "},
  };
  for (const Case &c : cases) {
    board.inject(c.fault);
    EXPECT_EQ(exchange("?"), "S05");
    std::string out = console.out();
    // Only the start is compared, since the last message goes on with buffer text. Finding it at
    // position 0 in each round relies on console.out() also clearing what it returns.
    EXPECT_EQ(out.compare(0, std::strlen(c.message), c.message), 0) << out;
  }
}

TEST_F(Packets, ReceiveBufferBounds) {
  // 399 characters plus the closing NUL exactly fill the 400-byte buffer; the 400 sent for qB are
  // one too many, and the message shows the 399 that fitted.
  board.answer("qA", std::string(399, 'a'));
  EXPECT_EQ(exchange("qA", 400), std::string(399, 'a'));
  board.answer("qB", std::string(400, 'b'), 3);
  EXPECT_EQ(exchange("qB", 400), "<error>");
  std::string out = console.out();
  EXPECT_EQ(out.find("Remote packet too long: " + std::string(399, 'b') + "\n"), 0u) << out;
  EXPECT_NE(out.find("Ignoring packet error, continuing...\n"), std::string::npos);
  EXPECT_NE(console.err().find("No valid reply from the remote target."), std::string::npos);
  // A long frame the stub sends once is rejected, then the good one taken.
  board.inject(Fault::long_frame);
  EXPECT_EQ(exchange("?"), "S05");
}

TEST_F(Packets, ThreeBadChecksumsAreIgnoredWithAnAck) {
  board.inject(Fault::bad_checksum, 3);
  board.answer("qA", "fine");
  std::string buffer(400, '\0');
  ASSERT_EQ(brix_test::run_caught([&] {
              remote_send_text("qA");
              // The result 1 is how this lower function reports the ignored frames, without
              // raising; remote_receive, used by exchange(), does raise when it gets no valid
              // reply.
              EXPECT_EQ(remote_receive_packet(buffer.data(), 400, 0), 1);
            }),
            0);
  EXPECT_EQ(console.out(), "Ignoring packet error, continuing...\n");
  ASSERT_TRUE(board.wait_idle());
  // Each bad frame is rejected, the third one too, and then the reply is
  // acknowledged all the same.
  EXPECT_EQ(board.received(), ScriptedBoard::frame("qA") + "---+");
}

TEST_F(Packets, AcknowledgementFaults) {
  // A '-' and a missing acknowledgement are answered by sending again.
  board.inject(Fault::nak);
  EXPECT_EQ(exchange("?"), "S05");
  // A missing acknowledgement is noticed only by time-out, so a shorter one keeps the test quick.
  remote_timeout = 1;
  board.inject(Fault::no_ack);
  EXPECT_EQ(exchange("?"), "S05");
  // Junk and a frame in place of the acknowledgement are passed over.
  board.inject(Fault::junk);
  board.inject(Fault::frame_for_ack);
  EXPECT_EQ(exchange("?"), "S05");
  ASSERT_TRUE(board.wait_idle());
  std::string f = ScriptedBoard::frame("?");
  // Read by exchange: the first two send the frame twice and acknowledge the reply; the third
  // sends it once, although two faults came before its acknowledgement.
  EXPECT_EQ(board.received(), f + f + "+" + f + f + "+" + f + "+");
}

TEST_F(Packets, FourUnacknowledgedFramesGiveUp) {
  remote_timeout = 1;
  board.inject(Fault::no_ack, 4);
  // Four faults cover four attempts; a fifth would be acknowledged and turn the result into 1.
  EXPECT_EQ(putpkt_text("?"), 0);
  EXPECT_EQ(board.count("?"), 0);
  // Callers that cannot go on see an error, not a lost packet.
  board.inject(Fault::nak, 4);
  EXPECT_EQ(brix_test::run_caught([] { remote_send_text("?"); }), RETURN_ERROR);
  EXPECT_NE(console.err().find("Remote target did not acknowledge the packet."), std::string::npos);
}

TEST_F(Packets, TopBitsAreCleared) {
  board.answer("qA", "A1");
  board.inject(Fault::top_bit);
  // With its top bit set, 'A' (0x41) travels as 0xc1; clearing the bit restores it.
  EXPECT_EQ(exchange("qA"), "A1");
}

TEST_F(Packets, AClosedConnectionIsAnError) {
  // The target the line belongs to is mourned first.
  static target_vector stand_in;
  static int mourned;
  stand_in = target_vector{};
  stand_in.short_name = "line-owner";
  stand_in.layer = PROCESS_LAYER;
  stand_in.magic = TARGET_MAGIC;
  stand_in.mourn_inferior = [] {
    mourned++;
    // The callback must take the target off the stack itself; the check for DUMMY_LAYER at the end
    // depends on it.
    target_stack_remove(&stand_in);
  };
  target_stack_push(&stand_in);
  board.inject(Fault::close);
  EXPECT_EQ(exchange("?"), "<error>");
  EXPECT_NE(console.err().find("Remote connection closed"), std::string::npos);
  EXPECT_EQ(mourned, 1);
  EXPECT_EQ(target_stack_top()->layer, DUMMY_LAYER);
}

TEST_F(Packets, FailureReplyRaises) {
  board.answer("qA", "E0b");
  std::string buffer(400, '\0');
  std::strcpy(buffer.data(), "qA");
  // This calls remote_exchange directly: it sends the request held in the buffer, and an 'E' reply
  // becomes an error instead of a returned text.
  EXPECT_EQ(brix_test::run_caught([&] { remote_exchange(buffer.data(), 400); }), RETURN_ERROR);
  EXPECT_NE(console.err().find("Remote failure reply: E0b"), std::string::npos);
}

TEST_F(Packets, DebugTrace) {
  remote_debug = 1;
  board.inject(Fault::nak);
  board.inject(Fault::junk);
  board.answer("qA", "x\x01y");
  EXPECT_EQ(exchange("qA"), "x\x01y");
  // The two faults are used up in order, the '-' on the first send and the junk on the second.
  // Junk is traced raw, while the reply's byte 1 is shown as octal \001. The literal is split
  // after \x7f because the hex escape would otherwise take in the 'A' of "Ack".
  EXPECT_EQ(console.err(),
            "Sending packet: $qA#b2...Nak\n"
            "Sending packet: $qA#b2...putpkt: Junk: junk\x01\x7f"
            "Ack\n"
            "Packet received: x\\001y\n");
  EXPECT_EQ(console.out(), "\n");
}

TEST_F(Packets, HexHelpers) {
  EXPECT_EQ(hex_digit_value('7'), 7);
  EXPECT_EQ(hex_digit_value('c'), 12);
  EXPECT_EQ(hex_digit_value('F'), 15);
  EXPECT_EQ(brix_test::run_caught([] { hex_digit_value('g'); }), RETURN_ERROR);
  EXPECT_NE(console.err().find("Reply contains invalid hex digit 103"), std::string::npos);
  char text[32];
  EXPECT_EQ(bytes_to_hex("\x01\xab", text, 2), 2);
  EXPECT_STREQ(text, "01ab");
  // A count of 0 means up to the NUL, and the result is the number of bytes converted, not of
  // digits written.
  EXPECT_EQ(bytes_to_hex("hi", text, 0), 2);
  EXPECT_STREQ(text, "6869");
  char bytes[4] = {};
  // Five digits make two whole bytes, 0a and ff; the odd 7 is dropped.
  EXPECT_EQ(hex_to_bytes("0aff7", bytes, 4), 2);
  EXPECT_EQ(bytes[1], '\xff');
  EXPECT_EQ(hex_number_length(0), 1);
  EXPECT_EQ(hex_number_length(0x100), 3);
  EXPECT_EQ(hex_number_text(text, 0xbeef), 4);
  EXPECT_STREQ(text, "beef");
  // A fixed width keeps the low digits: 0x12345 in four loses its leading 1, and 5 in three is
  // padded with zeros.
  hex_number_text_width(text, 0x12345, 4);
  EXPECT_STREQ(text, "2345");
  hex_number_text_width(text, 0x5, 3);
  EXPECT_STREQ(text, "005");
}

TEST_F(Packets, AddressMaskAndPacketSize) {
  int saved = remote_address_size;
  // The size is in bits: 16 keeps the low four hex digits, and 0 turns masking off.
  remote_address_size = 16;
  EXPECT_EQ(remote_mask_address(0x12345678), 0x5678u);
  remote_address_size = 0;
  EXPECT_EQ(remote_mask_address(0x12345678), 0x12345678u);
  remote_address_size = 32;
  EXPECT_EQ(remote_mask_address(0x12345678), 0x12345678u);
  // The setting is global, so it is restored before the remaining checks, one of which can end the
  // test early only by raising.
  remote_address_size = saved;
  EXPECT_EQ(saved, 32);
  remote_state *rs = remote_state_current();
  EXPECT_EQ(rs->sizeof_g_packet, 180);
  EXPECT_EQ(rs->remote_packet_size, 399);
  // Registers 0 to 17 take 4 bytes each, so 17 starts at 68 and 18 at 72. The eight from 18 take
  // 12 each, so 26 starts at 72 + 96 = 168, leaving 12 bytes of the 180.
  EXPECT_EQ(rs->regs[17].offset, 68);
  EXPECT_EQ(rs->regs[18].offset, 72);
  EXPECT_EQ(rs->regs[26].offset, 168);
}

}  // namespace
