// A hostile board: the scripted board answering with mutated replies,
// injecting line faults at random, sending its frames again on every '-'
// and asking for host file operations with random and mutated requests,
// with fixed seeds.  Every operation of the remote target works or ends
// with a message; none crashes, overruns a buffer, gives an internal error
// or runs longer than a generous bound, and no request reaches a file
// outside the directory file I/O is confined to.  The built program meets
// the same board through its commands.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "brix/cli/builtins.h"
#include "brix/infrun/infrun.h"
#include "brix/modules.h"
#include "brix/remote/remote-internal.h"
#include "brix/streams.h"
#include "brix/remote/tests/hostile-stub.h"
#include "brix/tests/harness.h"
#include "testing/board.h"
#include "testing/mutation-campaign.h"
#include "testing/run.h"
#include "testing/time-bound.h"

namespace {

using tesk_testing::BoardOptions;
using tesk_testing::ScriptedBoard;
using Fault = ScriptedBoard::Fault;
using remote_test::mutate_reply;

// Replies a stub gives, the seeds of the mutations.
const char *const reply_seeds[] = {
    "T0505:0000002a;thread:2;", "T05watch:10c;0f:00001000;", "T0511:00001000;0e:00000000;",
    "S05", "W00", "X09", "O6869", "E01", "OK", "", "QC1", "m1,2,3", "l", "Text=0;Data=0;Bss=0",
    "qM011000000000000000000000000000021", "00112233445566778899", "xxxxxxxx00000001",
    "0*\x22", "Fwrite,1,1000,4", "Fopen,1000/8,0,0", "Fbogus",
};

// File requests a program sends; the path buffers hold the names below.
const char *const request_seeds[] = {
    "Fopen,1000/6,602,1a4", "Fopen,1100/c,0,0", "Fopen,1200/d,601,1a4", "Fwrite,3,2000,10",
    "Fread,3,2000,10",       "Flseek,3,0,0",     "Fclose,3",             "Fstat,1000/6,2100",
    "Ffstat,3,2100",         "Frename,1000/6,1300/a", "Funlink,1000/6",  "Fisatty,1",
    "Fgettimeofday,2100,0",  "Fsystem,1000/6",   "Fread,0,2000,10",      "Fwrite,1,2000,4",
};


std::string write_file(const std::string &path, const std::string &text) {
  std::FILE *f = std::fopen(path.c_str(), "w");
  EXPECT_NE(f, nullptr);
  if (f != nullptr) {
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  return path;
}


// The board's memory holds the names the requests use: one inside the
// directory, one that climbs out of it, an absolute one and a link out.
void place_names(ScriptedBoard &board, const std::string &outside) {
  board.write_memory(0x1000, std::string("inside") + '\0');
  board.write_memory(0x1100, std::string("../x/secret") + '\0');
  board.write_memory(0x1200, outside + '\0');
  board.write_memory(0x1300, std::string("link/renamed") + '\0');
  board.map_memory(0x2000, 0x200);
}

class HostileBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    brix_test::initialise_debugger_once();
    dir = inside_.path();
    outside_dir = outside_.path();
    secret = outside_dir + "/secret";
    std::FILE *f = std::fopen(secret.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("keep", f);
    std::fclose(f);
    ASSERT_EQ(::symlink(outside_dir.c_str(), (dir + "/link").c_str()), 0);
    remote_fileio_set_root(dir.c_str());
    remote_fileio_reset();
    remote_fileio_allowed = 1;
    // The program's console input, as start-up gives it: here at its end.
    input = std::fopen("/dev/null", "r");
    ASSERT_NE(input, nullptr);
    saved_input = brix_stdtargin;
    brix_stdtargin = stream_over_file(input);
  }
  void TearDown() override {
    if (input != nullptr) {
      stream_delete(brix_stdtargin);
      brix_stdtargin = saved_input;
      std::fclose(input);
    }
    remote_fileio_reset();
    remote_fileio_allowed = 0;
    remote_fileio_set_root(".");
    watchdog = 0;
    remote_timeout = 2;
    EXPECT_EQ(tesk_testing::read_file(secret), "keep");
  }
  tesk_testing::ScratchDir inside_, outside_;
  std::string dir, outside_dir, secret;
  std::FILE *input = nullptr;
  ui_file_object *saved_input = nullptr;
};

TEST_F(HostileBoard, EveryOperationEndsWithAnAnswerOrAMessage) {
  brix_test::Console console;
  remote_timeout = 1;
  watchdog = 3;
  std::mt19937 random(38 + tesk_testing::MutationCampaign::get().seed);
  tesk_testing::TimeBound bound(120);
  int rounds = tesk_testing::MutationCampaign::get().rounds_or(14);
  for (int round = 0; round < rounds; round++) {
    SCOPED_TRACE(round);
    bound.start("round " + std::to_string(round));
    BoardOptions options;
    options.resend_on_nak = random() % 3 == 0;
    options.run_length = random() % 2 == 0;
    options.x_packet = random() % 2 == 0;
    options.z_packets = random() % 2 == 0;
    ScriptedBoard board(options);
    place_names(board, secret);
    board.set_register(tesk_testing::BOARD_PC, 0x1000);
    std::string line = "target remote " + board.device();
    if (brix_test::dispatch_with_input(line.c_str(), "") != 0) {
      console.out();
      console.err();
      continue;
    }
    // Some packets get a mutated reply, each run ends after its reply so
    // that no wait outlives the round, and some faults come at random.
    std::mt19937 board_random{unsigned(random())};
    board.set_handler([&](const std::string &packet, std::vector<std::string> &frames) {
      if (packet.empty() || board_random() % 3 != 0)
        return false;
      std::string seed = reply_seeds[board_random() % std::size(reply_seeds)];
      frames.push_back(board_random() % 4 == 0 ? seed : mutate_reply(board_random, seed));
      if (packet[0] == 'c' || packet[0] == 's' || packet[0] == 'C' || packet[0] == 'S')
        frames.push_back("W00");
      return true;
    });
    auto attempt = [&](const std::function<void()> &fn) {
      if (target_stack_top()->layer != PROCESS_LAYER)
        return;
      if (random() % 4 == 0)
        board.inject(Fault(random() % (int(Fault::silent) + 1)));
      brix_test::run_caught(fn);
      std::string said = console.out() + console.err();
      EXPECT_FALSE(brix_test::has_internal_error(said)) << said;
    };
    attempt([] { remote_fetch_registers(-1); });
    attempt([] {
      char bytes[300];
      remote_read_bytes(0x1000, bytes, 300);
    });
    attempt([] {
      const char bytes[] = "#$}\x7f data";
      remote_write_bytes(0x2000, bytes, int(sizeof bytes));
    });
    attempt([] {
      char shadow[16];
      if (remote_insert_breakpoint(0x1000, shadow) == 0)
        remote_remove_breakpoint(0x1000, shadow);
    });
    attempt([] {
      unsigned char value[4] = {0, 0, 0x10, 0};
      regcache_raw_write(current_regcache, 1, value);
    });
    // A program asking for file operations, its requests mutated.
    attempt([&] {
      std::vector<std::string> requests;
      for (int i = 0; i < 10; i++) {
        std::string seed = request_seeds[random() % std::size(request_seeds)];
        requests.push_back(random() % 3 == 0 ? seed : mutate_reply(random, seed));
      }
      std::size_t next = 0;
      board.run_file_program([requests, next](const std::string &) mutable {
        return next < requests.size() ? requests[next++] : std::string();
      });
      target_wait_status status;
      remote_target_resume(inferior_id, 0, 0);
      remote_target_wait(inferior_id, &status);
    });
    attempt([] {
      target_wait_status status;
      target_current.resume(inferior_id, 1, 0);
      target_current.wait(inferior_id, &status);
    });
    // Frames built afresh from the board's registers and walked outward,
    // and a listing of them, the connection now and then dropping at the
    // first packet of a kind: a connection lost on the way ends the walk.
    const char *const drop_points[] = {"g", "p", "m", "Hg"};
    auto drop_sometimes = [&] {
      if (random() % 2 == 0)
        board.close_at(drop_points[random() % std::size(drop_points)]);
    };
    attempt([&] {
      drop_sometimes();
      flush_cached_frames();
      register_cache_invalidate_all();
      for (frame_node *f = frame_current_innermost(); f != nullptr && frame_level_of(f) < 8;
           f = get_prev_frame(f))
        get_frame_id(f);
    });
    attempt([&] {
      drop_sometimes();
      char line[] = "backtrace 8";
      dispatch_command(line, 0);
    });
    attempt([] { remote_threads_info(); });
    attempt([] { remote_get_offsets(); });
    attempt([] { remote_rcmd(const_cast<char *>("x"), brix_stderr); });
    remote_test::end_round(board, console);
    struct stat st;
    EXPECT_NE(::stat((outside_dir + "/renamed").c_str(), &st), 0);
  }
}

// The built program against the same kind of board, through the commands a
// session types; each session within a bound, ending with a status.
TEST_F(HostileBoard, TheProgramEndsEachSessionWithAStatus) {
  std::mt19937 random(83 + tesk_testing::MutationCampaign::get().seed);
  int rounds = tesk_testing::MutationCampaign::get().rounds_or(6);
  for (int round = 0; round < rounds; round++) {
    SCOPED_TRACE(round);
    BoardOptions options;
    options.resend_on_nak = round % 2 == 1;
    ScriptedBoard board(options);
    place_names(board, secret);
    // The start-up gets the board's own answers, so that the session goes
    // on to its commands; after that a reply in four is mutated.
    std::mt19937 board_random{unsigned(random())};
    int seen = 0;
    board.set_handler([&](const std::string &packet, std::vector<std::string> &frames) {
      if (packet.empty() || ++seen < 8 || board_random() % 4 != 0)
        return false;
      std::string seed = reply_seeds[board_random() % std::size(reply_seeds)];
      frames.push_back(mutate_reply(board_random, seed));
      if (packet[0] == 'c' || packet[0] == 's')
        frames.push_back("W00");
      return true;
    });
    // One command file each: an error ends its file, not the session.
    std::vector<std::string> args = {"--batch", "--nx", "-q"};
    const std::string lines[] = {
        "set remotetimeout 1\nmaintenance set watchdog 3\nset remote file-io-allowed 1",
        "target remote " + board.device(), "info registers", "x/8x 0x1000",
        "set *(int *) 0x2000 = 5", "break *0x1000", "stepi", "continue", "info threads",
        "monitor help", "maint print registers", "print $pc", "backtrace", "tfind 0", "detach"};
    for (std::size_t i = 0; i < std::size(lines); i++)
      args.push_back("--command=" + write_file(dir + "/script" + std::to_string(i), lines[i] + "\n"));
    tesk_testing::RunOptions in_dir;
    in_dir.cwd = dir;
    in_dir.timeout_seconds = 120;
    tesk_testing::RunResult r =
        tesk_testing::run("m68k-brix", args, in_dir);
    std::string all = r.out + r.err;
    if (tesk_testing::MutationCampaign::get().trace)
      std::fprintf(stderr, "%s\n", all.c_str());
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0) << r.err;
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
    EXPECT_FALSE(brix_test::has_internal_error(all)) << all;
    EXPECT_EQ(all.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(all.find("runtime error"), std::string::npos) << r.err;
    board.set_handler(nullptr);
  }
}

}  // namespace
