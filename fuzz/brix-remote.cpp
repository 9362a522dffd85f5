// The debugger's remote protocol against a board that answers from the
// input: the scripted board of the tests listens on the loopback, the
// debugger connects to it with "target remote" and runs a short session
// (registers, memory, a breakpoint and continue, a step, threads, a
// backtrace, detach), each command as the command loop runs it.
//
// The first byte picks the board's options; the rest is the board's
// replies, one line each, given to the packets in the order they come.  A
// line "!X..." first makes the board misbehave (X from 'a': a bad checksum,
// a rejection, junk, a stray frame, a long frame, bad run-length counts, the
// top bit set, the connection closed) and then answers with what follows.
// When the lines are used up the board answers by itself, so the session
// goes on to its end.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "brix/cli/builtins.h"
#include "brix/infrun/infrun.h"
#include "brix/remote/remote-internal.h"
#include "brix/remote/remote.h"
#include "brix/tests/harness.h"
#include "brix/values/values.h"
#include "fuzz/debugger.h"
#include "testing/board.h"

namespace {

using tesk_testing::BoardOptions;
using tesk_testing::ScriptedBoard;

// The faults a line may ask for.  The board's silence and its missing
// acknowledgement are left out: each costs the debugger a whole timeout,
// which the remote tests already wait out.
const ScriptedBoard::Fault line_faults[] = {
    ScriptedBoard::Fault::bad_checksum,   ScriptedBoard::Fault::nak,
    ScriptedBoard::Fault::junk,           ScriptedBoard::Fault::frame_for_ack,
    ScriptedBoard::Fault::long_frame,     ScriptedBoard::Fault::repeat_zero,
    ScriptedBoard::Fault::repeat_too_large, ScriptedBoard::Fault::repeat_first,
    ScriptedBoard::Fault::top_bit,        ScriptedBoard::Fault::close,
};

constexpr std::uint32_t code_address = 0x1000;
constexpr std::uint32_t stack_address = 0x8000;

BoardOptions options_from(std::uint8_t choice) {
  BoardOptions options;
  options.g_size = choice & 0x01 ? 72 : 180;
  options.run_length = (choice & 0x02) != 0;
  options.z_packets = (choice & 0x04) == 0;
  options.x_packet = (choice & 0x08) == 0;
  options.p_packet = (choice & 0x10) == 0;
  options.resend_on_nak = (choice & 0x20) != 0;
  options.step_size = 2 + 2 * ((choice >> 6) & 3);
  return options;
}

// A few instructions, a trap the board stops at, and a stack.
void load_program(ScriptedBoard &board) {
  std::string code;
  for (int i = 0; i < 8; i++)
    code += "\x4e\x71";  // nop
  code += "\x70\x01";    // moveq #1,%d0
  code += "\x4e\x4f";    // trap #15
  code += "\x4e\x75";    // rts
  board.write_memory(code_address, code);
  board.map_memory(stack_address - 0x100, 0x100);
  board.set_register(tesk_testing::BOARD_PC, code_address);
  board.set_register(tesk_testing::BOARD_SP, stack_address - 0x40);
  board.set_register(tesk_testing::BOARD_A6, stack_address - 0x20);
}

bool is_resume(const std::string &packet) {
  return (!packet.empty() && std::string_view("cCsS").find(packet[0]) != std::string_view::npos) ||
         packet.compare(0, 6, "vCont;") == 0;
}

bool is_stop_reply(const std::string &reply) {
  return !reply.empty() && std::string_view("STWX").find(reply[0]) != std::string_view::npos;
}

bool is_register_text(const std::string &reply) {
  return !reply.empty() && std::string_view("0123456789abcdefx").find(reply[0]) != std::string_view::npos;
}

// The board's "g" block as load_program leaves it, G_SIZE bytes long.
std::string register_block(int g_size) {
  std::string text(std::size_t(g_size) * 2, '0');
  auto put = [&](int regnum, const char *hex) { text.replace(std::size_t(regnum) * 8, 8, hex); };
  put(tesk_testing::BOARD_A6, "00007fe0");
  put(tesk_testing::BOARD_SP, "00007fc0");
  put(tesk_testing::BOARD_PC, "00001000");
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  brix_test::initialise_debugger_once();
  // One second is an age to a board on the loopback; a resumed program
  // that never stops is given up after two.
  remote_timeout = 1;
  watchdog = 2;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::vector<std::string> lines =
      fuzz::input_lines(std::string_view(reinterpret_cast<const char *>(data + 1), size - 1));

  fuzz::DebuggerConsole console;
  // The replay compares whole sessions: however loaded the machine, a
  // reply must not come too late for them.  No input waits the timeout out.
  if (fuzz::keeping_results) {
    remote_timeout = 30;
    watchdog = 60;
  }
  const BoardOptions options = options_from(data[0]);
  ScriptedBoard board(options);
  load_program(board);
  std::size_t next = 0;
  // Runs on the board's thread, with its lock held, until it is taken away.
  board.set_handler([&](const std::string &packet, std::vector<std::string> &frames) {
    if (next >= lines.size())
      return false;
    std::string reply = lines[next++];
    if (reply.size() >= 2 && reply[0] == '!') {
      const std::size_t which = static_cast<unsigned char>(reply[1]) - static_cast<unsigned char>('a');
      if (which < std::size(line_faults)) {
        board.inject_from_handler(line_faults[which]);
        reply.erase(0, 2);
      }
    }
    // A '*' just before the end would take the frame's '#' for its count,
    // and the debugger would wait out its timeout for the end of the frame.
    while (!reply.empty() && reply.back() == '*')
      reply.pop_back();
    frames.push_back(reply);
    // What the debugger takes for a stale reply is followed by a fresh one,
    // as it waits for: a resumed program and the question why it stopped
    // get a stop in the end, a register request gets its block, so that no
    // wait outlives the input.
    if ((is_resume(packet) || packet == "?") && !is_stop_reply(reply))
      frames.push_back("S05");
    if (packet == "g" && !is_register_text(reply))
      frames.push_back(register_block(options.g_size));
    return true;
  });

  const std::string session[] = {
      "target remote " + board.device(),
      "info registers",
      "x/8xw 0x1000",
      "x/4i $pc",
      "break *0x1008",
      "continue",
      "stepi",
      "info threads",
      "backtrace 3",
      "detach",
  };
  // The board's port is the one thing that changes from run to run.
  auto without_port = [&](std::string text) {
    for (std::size_t at; (at = text.find(board.device())) != std::string::npos;)
      text.replace(at, board.device().size(), "BOARD");
    return text;
  };
  for (const std::string &line : session) {
    fuzz::keep_number(without_port(line), brix_test::dispatch_with_input(line.c_str(), ""));
    fuzz::keep("console", without_port(console.out()));
    fuzz::keep("errors", without_port(console.err()));
  }
  // Whatever the session left: the connection, the breakpoints.
  if (target_stack_top()->layer == PROCESS_LAYER)
    brix_test::run_caught([] { target_stack_remove(target_stack_top()); });
  fuzz::forget_session();
  // Learnt once for the whole process, by design: the length of the first
  // "g" reply and the register bytes the last one held.  Each input meets
  // the debugger as a fresh process does.
  remote_state_current()->actual_register_packet_size = 0;
  register_bytes_found = 0;
  board.set_handler(nullptr);
  value_chain_free_all();
  return 0;
}
