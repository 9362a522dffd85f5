// Random and mutated replies from the scripted board: every operation of
// the remote target either works or ends with a message; none crashes,
// overruns a buffer or hangs.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "brix/cli/builtins.h"
#include "brix/infrun/infrun.h"
#include "brix/remote/remote-internal.h"
#include "brix/modules.h"
#include "brix/remote/tests/hostile-stub.h"
#include "brix/tests/harness.h"
#include "testing/board.h"

namespace {

using tesk_testing::ScriptedBoard;

// Replies a stub gives, the seeds of the mutations.
const char *const seeds[] = {
    "T0505:0000002a;thread:2;", "T05watch:10c;0f:00001000;", "S05", "W00", "X09", "O6869",
    "E01", "OK", "QC1", "m1,2,3", "l", "Text=0;Data=0;Bss=0", "qM011000000000000000000000000000021",
    "qQ0000001f000000000000000300000001100000000000000003", "C9b73448c", "00112233445566778899",
    "0*\x22", "",
};


TEST(RemoteFuzz, MutatedRepliesGiveMessagesNeverACrashOrHang) {
  brix_test::initialise_debugger_once();
  brix_test::Console console;
  remote_timeout = 1;
  watchdog = 2;
  std::mt19937 random(23);
  for (int round = 0; round < 16; round++) {
    SCOPED_TRACE(round);
    std::vector<std::string> replies;
    for (int i = 0; i < 12; i++) {
      std::string seed = seeds[random() % (sizeof seeds / sizeof *seeds)];
      replies.push_back(random() % 4 == 0 ? seed : remote_test::mutate_reply(random, seed));
    }
    std::size_t next = 0;
    // The board's thread calls the handler: the board goes first.
    ScriptedBoard board;
    std::string line = "target remote " + board.device();
    if (brix_test::dispatch_with_input(line.c_str(), "") != 0)
      continue;
    board.set_handler([&](const std::string &packet, std::vector<std::string> &frames) {
      if (next >= replies.size())
        return false;
      frames.push_back(replies[next++]);
      // A run ends after its reply, so that no wait outlives the round.
      if (packet[0] == 'c' || packet[0] == 's')
        frames.push_back("W00");
      return true;
    });
    auto attempt = [&](const std::function<void()> &fn) {
      if (target_stack_top()->layer == PROCESS_LAYER)
        brix_test::run_caught(fn);
    };
    attempt([] {
      target_wait_status status;
      target_current.resume(inferior_id, 0, 0);
      target_current.wait(inferior_id, &status);
    });
    attempt([] { remote_fetch_registers(-1); });
    attempt([] {
      char bytes[300];
      remote_read_bytes(0x1000, bytes, 300);
    });
    attempt([] { remote_threads_info(); });
    attempt([] {
      thread_entry entry{};
      entry.ptid = ptid_from_pid(3);
      threadextra_query_enabled = 0;
      remote_threads_extra_info(&entry);
    });
    attempt([] { remote_get_offsets(); });
    attempt([] { remote_rcmd(const_cast<char *>("x"), brix_stderr); });
    remote_test::end_round(board, console);
  }
  watchdog = 0;
  remote_timeout = 2;
}

}  // namespace
