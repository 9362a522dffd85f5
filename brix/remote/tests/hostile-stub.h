// What the tests that play a hostile board share: mutations of the packets
// a stub sends (characters changed, inserted or cut, long runs of protocol
// characters, framing characters, numbers of every size and junk at the
// end, a few edits at a time), and the end of one round against the board.
#pragma once

#include <random>
#include <string>

#include "brix/infrun/infrun.h"
#include "brix/tests/harness.h"
#include "testing/board.h"

namespace remote_test {

inline std::string mutate_reply(std::mt19937 &random, std::string text) {
  std::uniform_int_distribution<int> byte(0, 255), kind(0, 6);
  int edits = 1 + int(random() % 4);
  for (int i = 0; i < edits; i++) {
    std::size_t at = text.empty() ? 0 : random() % text.size();
    switch (kind(random)) {
      case 0:
        if (!text.empty())
          text[at] = char(byte(random));
        break;
      case 1:
        text.insert(at, 1, char(byte(random)));
        break;
      case 2:
        text = text.substr(0, at);
        break;
      case 3:
        text.insert(at, std::string(1 + random() % 300, "0123456789abcdefx;:,/"[random() % 21]));
        break;
      case 4:
        text.insert(at, 1, "$#*}+-"[random() % 6]);
        break;
      case 5:
        text.insert(at, std::to_string(random() % 2 ? random() : 0xffffffffu));
        break;
      default:
        for (int n = int(random() % 40); n > 0; n--)
          text += char(byte(random));
        break;
    }
  }
  return text;
}

// Ends a round: the target off the stack if it is still there, the board
// back to its own answers, and what the round printed dropped.
inline void end_round(tesk_testing::ScriptedBoard &board, brix_test::Console &console) {
  if (target_stack_top()->layer == PROCESS_LAYER)
    brix_test::run_caught([] { target_stack_remove(target_stack_top()); });
  board.set_handler(nullptr);
  console.out();
  console.err();
}

}  // namespace remote_test
