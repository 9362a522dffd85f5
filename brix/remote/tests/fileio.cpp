// Host file operations asked for by a program on the scripted board: refused
// until the user allows them, then a host file in a temporary directory
// opened, written, read back, examined and removed; the replies to bad,
// unbounded and refused requests; "system" through the command processor;
// and random requests that must each get a reply.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "brix/infrun/infrun.h"
#include "brix/remote/remote-internal.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/tests/harness.h"
#include "brix/remote/tests/session.h"
#include "testing/board.h"
#include "testing/scratch-dir.h"

namespace {

using tesk_testing::ScriptedBoard;

class FileIo : public remote_test::Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    remote_fileio_reset();
    dir = scratch_.path();
    // The board's paths are confined to the directory the debugger started
    // in: here the test's own.
    remote_fileio_set_root(dir.c_str());
  }
  void TearDown() override {
    remote_fileio_reset();
    remote_fileio_allowed = 0;
    remote_fio_system_call_allowed = 0;
    remote_fileio_set_root(".");
    Session::TearDown();
  }
  // Puts TEXT and its terminating zero at ADDRESS; the buffer parameter
  // "address/length" for it.
  static std::string put_string(ScriptedBoard &board, std::uint32_t address,
                                const std::string &text) {
    board.write_memory(address, text + '\0');
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%x/%zx", address, text.size() + 1);
    return buffer;
  }
  // Resumes the board's program, which sends REQUESTS one after the other;
  // the debugger's replies to them.
  std::vector<std::string> run_requests(ScriptedBoard &board, std::vector<std::string> requests) {
    std::size_t before = board.file_replies().size();
    std::size_t next = 0;
    board.run_file_program([requests, next](const std::string &) mutable {
      return next < requests.size() ? requests[next++] : std::string();
    });
    target_wait_status status;
    watchdog = 20;  // a lost reply ends the wait, never hangs it
    int caught = brix_test::run_caught([&] {
      remote_target_resume(inferior_id, 0, 0);
      remote_target_wait(inferior_id, &status);
    });
    watchdog = 0;
    EXPECT_EQ(caught, 0) << console.err();
    EXPECT_EQ(status.kind, TARGET_WAITKIND_STOPPED);
    std::vector<std::string> replies = board.file_replies();
    return {replies.begin() + long(before), replies.end()};
  }
  static std::string file_contents(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static bool exists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }
  tesk_testing::ScratchDir scratch_;
  std::string dir;
};

TEST_F(FileIo, RefusedUntilAllowedAndTheProgramGoesOn) {
  ScriptedBoard board;
  connect(board);
  std::string path = dir + "/made-by-board";
  std::string name = put_string(board, 0x1000, "made-by-board");
  EXPECT_EQ(run("show remote file-io-allowed"), "Host file operations for the target are not allowed\n");
  std::vector<std::string> replies =
      run_requests(board, {"Fopen," + name + ",602,1b6", "Fisatty,1", "Funlink," + name});
  EXPECT_EQ(replies, (std::vector<std::string>{"F-1,58", "F-1,58", "F-1,58"}));
  EXPECT_FALSE(exists(path));

  EXPECT_EQ(run("set remote file-io-allowed 1"), "");
  EXPECT_EQ(run("show remote file-io-allowed"), "Host file operations for the target are allowed\n");
  EXPECT_EQ(run_requests(board, {"Fopen," + name + ",602,1b6"}), std::vector<std::string>{"F3"});
  EXPECT_TRUE(exists(path));

  // The settings take decimal numbers only.
  EXPECT_EQ(run("set remote file-io-allowed yes"),
            "error: Illegal argument for \"set remote file-io-allowed\" command\n");
  EXPECT_EQ(run("set remote system-call-allowed"),
            "error: Illegal argument for \"set remote system-call-allowed\" command\n");
  EXPECT_EQ(run("show remote system-call-allowed now"),
            "error: Garbage after \"show remote system-call-allowed\" command: `now'\n");
  EXPECT_EQ(run("show remote system-call-allowed"),
            "Calling host system(3) call from target is not allowed\n");
}

TEST_F(FileIo, AProgramWritesReadsAndRemovesAHostFile) {
  ScriptedBoard board;
  connect(board);
  remote_fileio_allowed = 1;
  std::string path = dir + "/log.txt";
  std::string name = put_string(board, 0x1000, "log.txt");
  std::string moved = put_string(board, 0x1100, "moved.txt");
  std::string folder = put_string(board, 0x1200, ".");
  const std::string data = "hello, board\n";
  board.write_memory(0x2000, data);
  board.map_memory(0x3000, 0x100);
  board.map_memory(0x4000, 0x100);

  std::vector<std::string> replies = run_requests(board, {
      "Fopen," + name + ",602,1a4",  // read-write, create, truncate; 0644
      "Fwrite,3,2000,d",
      "Flseek,3,0,0",
      "Fread,3,3000,40",             // asks for more than there is
      "Ffstat,3,4000",
      "Fclose,3",
      "Fclose,3",                    // no longer open
      "Fopen," + folder + ",1,0",   // a directory opened for writing
      "Frename," + name + "," + moved,
      "Fstat," + name + ",0",
      "Funlink," + moved,
  });
  EXPECT_EQ(replies, (std::vector<std::string>{"F3", "Fd", "F0", "Fd", "F0", "F0", "F-1,9",
                                               "F-1,15", "F0", "F-1,2", "F0"}));
  EXPECT_EQ(board.read_memory(0x3000, data.size()), data);
  // The status record: regular file 0644, 13 bytes, every field big-endian.
  std::string record = board.read_memory(0x4000, 64);
  EXPECT_EQ(record.substr(0, 4), std::string(4, '\0'));
  EXPECT_EQ(record.substr(8, 4), std::string("\x00\x00\x81\xa4", 4));
  EXPECT_EQ(record.substr(28, 8), std::string("\0\0\0\0\0\0\0\x0d", 8));
  EXPECT_FALSE(exists(path));
  EXPECT_FALSE(exists(dir + "/moved.txt"));
}

// Allowed requests still reach only what lies beneath the start
// directory: an absolute path, a ".." above it or a link that leads out is
// refused with EACCES (13) and the file outside is left as it was; links
// and ".." that stay inside work.
TEST_F(FileIo, PathsStayBeneathTheStartDirectory) {
  ScriptedBoard board;
  connect(board);
  remote_fileio_allowed = 1;
  // Beside the start directory, so a ".." reaches it.
  tesk_testing::ScratchDir outside_dir;
  const std::string &outside = outside_dir.path();
  std::string secret = outside + "/secret";
  { std::ofstream(secret) << "keep"; }
  std::string up = "../" + outside.substr(outside.rfind('/') + 1) + "/secret";
  ASSERT_EQ(::mkdir((dir + "/inner").c_str(), 0755), 0);
  ASSERT_EQ(::symlink(secret.c_str(), (dir + "/out").c_str()), 0);
  ASSERT_EQ(::symlink("..", (dir + "/parent").c_str()), 0);
  ASSERT_EQ(::symlink("inner", (dir + "/sub").c_str()), 0);
  struct Case {
    const char *what;
    std::string path, request, reply;
  } cases[] = {
      {"absolute", secret, "open", "F-1,d"},
      {"up", up, "open", "F-1,d"},
      {"link out", "out", "open", "F-1,d"},
      {"link to the parent", "parent/" + up.substr(3), "open", "F-1,d"},
      {"link inside", "sub/x", "open", "F3"},
      {"up and back", "inner/../y", "open", "F4"},
      {"stat outside", "/etc/passwd", "stat", "F-1,d"},
      {"stat up", up, "stat", "F-1,d"},
      {"unlink up", up, "unlink", "F-1,d"},
      {"a link itself", "out", "unlink", "F0"},
  };
  std::vector<std::string> requests, expected;
  std::uint32_t address = 0x1000;
  for (const Case &c : cases) {
    std::string buffer = put_string(board, address, c.path);
    address += 0x100;
    requests.push_back(c.request == "open"   ? "Fopen," + buffer + ",602,1a4"
                       : c.request == "stat" ? "Fstat," + buffer + ",0"
                                             : "Funlink," + buffer);
    expected.push_back(c.reply);
  }
  std::string from = put_string(board, address, "y");
  std::string to = put_string(board, address + 0x100, up);
  requests.push_back("Frename," + from + "," + to);
  expected.push_back("F-1,d");
  std::vector<std::string> replies = run_requests(board, requests);
  ASSERT_EQ(replies.size(), expected.size());
  for (std::size_t i = 0; i < replies.size(); i++)
    EXPECT_EQ(replies[i], expected[i]) << requests[i];
  EXPECT_EQ(file_contents(secret), "keep");
  EXPECT_TRUE(exists(dir + "/inner/x"));
  EXPECT_TRUE(exists(dir + "/y"));
}

TEST_F(FileIo, RepliesToConsoleBadAndUnboundedRequests) {
  ScriptedBoard board;
  connect(board);
  remote_fileio_allowed = 1;
  board.write_memory(0x2000, "to the console");
  board.map_memory(0x3000, 0x100);
  board.map_memory(0x4000, 0x100);
  std::string missing = put_string(board, 0x1000, "missing");
  struct Case {
    std::string request, reply;
  } cases[] = {
      {"Fisatty,1", "F1"},
      {"Fisatty,7", "F0"},             // not mapped
      {"Fisatty,--+1", "F1"},          // each '-' flips the sign
      {"Fwrite,1,2000,e", "Fe"},
      {"Fwrite,0,2000,1", "F-1,9"},    // console input
      {"Fread,2,3000,4", "F-1,9"},     // console output
      {"Flseek,1,0,0", "F-1,1d"},
      {"Flseek,5,0,0", "F-1,9"},
      {"Fclose,ffffffff", "F-1,9"},
      {"Ffstat,1,4000", "F0"},
      {"Fgettimeofday,4080,8", "F-1,16"},  // a time zone
      {"Fgettimeofday,4080,0", "F0"},
      {"Fopen," + missing + ",0,0", "F-1,2"},
      {"Fopen,1000/100000,0,0", "F-1,5b"},  // a path longer than any host path
      {"Fopen,1000/0,0,0", "F-1,16"},
      {"Fopen,9000/8,0,0", "F-1,5"},        // unreadable target memory
      {"Fopen,1000", "F-1,5"},
      {"Fopen,zz", "F-1,5"},
      {"Fread,1,3000", "F-1,5"},
      {"Fisatty,1,2", "F-1,5"},
      {"Fisatty,11111111111111111", "F-1,5"},  // more than 64 bits
      {"Fsystem,2000/5", "F-1,1"},          // not allowed
      {"Fbogus,1", "F-1,58"},
      {"F", "F-1,58"},
  };
  std::vector<std::string> requests, expected;
  for (const Case &c : cases) {
    requests.push_back(c.request);
    expected.push_back(c.reply);
  }
  std::vector<std::string> replies = run_requests(board, requests);
  ASSERT_EQ(replies.size(), expected.size());
  for (std::size_t i = 0; i < replies.size(); i++)
    EXPECT_EQ(replies[i], expected[i]) << requests[i];
  EXPECT_EQ(console.err(), "to the console");
  // The console's status: a character device writable by its owner.
  EXPECT_EQ(board.read_memory(0x4000, 4), std::string("\0\0\0\1", 4));
  EXPECT_EQ(board.read_memory(0x4008, 4), std::string("\x00\x00\x20\x80", 4));
}

TEST_F(FileIo, ConsoleInputIsKeptForTheNextRead) {
  ScriptedBoard board;
  connect(board);
  remote_fileio_allowed = 1;
  board.map_memory(0x2000, 0x100);
  std::string typed(40, 'k');
  typed.replace(0, 3, "abc");
  // What the user typed waits in a pipe, as on a terminal: one read takes it all.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ASSERT_EQ(write(ends[1], typed.data(), typed.size()), ssize_t(typed.size()));
  close(ends[1]);
  std::FILE *input = fdopen(ends[0], "r");
  ui_file_object *stream = stream_over_file(input);
  ui_file_object *saved = brix_stdtargin;
  brix_stdtargin = stream;
  std::vector<std::string> replies =
      run_requests(board, {"Fread,0,2000,10", "Fread,0,2010,40", "Fread,0,2010,40"});
  brix_stdtargin = saved;
  stream_delete(stream);
  std::fclose(input);
  EXPECT_EQ(replies, (std::vector<std::string>{"F10", "F18", "F0"}));
  EXPECT_EQ(board.read_memory(0x2000, 40), typed);
}

TEST_F(FileIo, TheDescriptorMapGrows) {
  ScriptedBoard board;
  connect(board);
  remote_fileio_allowed = 1;
  std::string name = put_string(board, 0x1000, "f");
  std::vector<std::string> requests(8, "Fopen," + name + ",202,1a4");
  requests.push_back("Fclose,5");
  requests.push_back("Fopen," + name + ",0,0");
  EXPECT_EQ(run_requests(board, requests),
            (std::vector<std::string>{"F3", "F4", "F5", "F6", "F7", "F8", "F9", "Fa", "F0", "F5"}));
}

// An interrupt while the request's path is still being read abandons it
// before any host call: EINTR, and the file is not created.
TEST_F(FileIo, AnInterruptBeforeTheHostCallAbandonsTheRequest) {
  ScriptedBoard board;
  connect(board);
  remote_fileio_allowed = 1;
  std::string name = put_string(board, 0x1000, "never");
  board.set_handler([](const std::string &packet, std::vector<std::string> &) {
    if (packet.compare(0, 5, "m1000") == 0)
      raise(SIGINT);  // the user's interrupt, before the board answers
    return false;
  });
  std::vector<std::string> replies = run_requests(board, {"Fopen," + name + ",602,1a4"});
  board.set_handler(nullptr);
  EXPECT_EQ(replies, std::vector<std::string>{"F-1,4"});
  EXPECT_FALSE(exists(dir + "/never"));
  EXPECT_EQ(run_requests(board, {"Fisatty,1"}), std::vector<std::string>{"F1"});
}

// Allowed, the line runs with the host's command processor, in the start
// directory (not the test's own), and the reply is its exit status;
// system(NULL) (no line) learns that a command processor is there.  Not
// allowed, neither runs.  The setting decides alone: file operations stay
// refused, and they being allowed does not let "system" run.
TEST_F(FileIo, SystemRunsTheLineWithTheCommandProcessor) {
  ScriptedBoard board;
  connect(board);
  std::string name = put_string(board, 0x1300, "made-by-board");
  std::string echo = put_string(board, 0x1000, "echo hi > o.txt; echo there >> o.txt");
  std::string status = put_string(board, 0x1100, "test -s o.txt && exit 3");
  std::string absent = put_string(board, 0x1200, "no-such-program-anywhere 2>not-found.txt");
  const std::vector<std::string> requests = {"Fsystem," + echo, "Fsystem," + status,
                                             "Fsystem," + absent, "Fsystem,0/0"};
  const std::vector<std::string> refused = {"F-1,1", "F-1,1", "F-1,1", "F-1,1"};
  EXPECT_EQ(run_requests(board, requests), refused);
  remote_fileio_allowed = 1;
  EXPECT_EQ(run_requests(board, requests), refused);
  EXPECT_FALSE(exists(dir + "/o.txt"));
  remote_fileio_allowed = 0;

  EXPECT_EQ(run("set remote system-call-allowed 1"), "");
  EXPECT_EQ(run("show remote system-call-allowed"),
            "Calling host system(3) call from target is allowed\n");
  EXPECT_EQ(run("show remote file-io-allowed"), "Host file operations for the target are not allowed\n");
  EXPECT_EQ(run_requests(board, requests),
            (std::vector<std::string>{"F0", "F3", "F7f", "F1"}));
  EXPECT_EQ(file_contents(dir + "/o.txt"), "hi\nthere\n");
  EXPECT_FALSE(exists("o.txt"));
  EXPECT_EQ(run_requests(board, {"Fopen," + name + ",602,1b6", "Funlink," + name}),
            (std::vector<std::string>{"F-1,58", "F-1,58"}));
  EXPECT_FALSE(exists(dir + "/made-by-board"));
}

// Random requests, well-formed or not: each gets one "F" reply, and the
// wait still ends at the program's stop.
TEST_F(FileIo, RandomRequestsAlwaysGetAReply) {
  ScriptedBoard board;
  connect(board);
  remote_fileio_allowed = 1;
  put_string(board, 0x1000, "fuzz");
  board.map_memory(0x2000, 0x1000);
  static const char *const names[] = {"open", "close", "read", "write", "lseek", "rename",
                                      "unlink", "stat", "fstat", "gettimeofday", "isatty",
                                      "system", "opem", ""};
  static const char *const pieces[] = {"1000/", "2000", ",", "/", "-", "+", "0", "3", "1a4",
                                       "ffffffff", "7fffffff", "100000", "12", "x", "\x7f"};
  std::mt19937 random(2026);
  std::vector<std::string> requests;
  for (int i = 0; i < 300; i++) {
    std::string r = std::string("F") + names[random() % std::size(names)];
    for (int n = int(random() % 7); n > 0; n--)
      r += pieces[random() % std::size(pieces)];
    requests.push_back(r);
  }
  // Console reads find no input, never the test's own.
  std::FILE *input = std::fopen("/dev/null", "r");
  ui_file_object *stream = stream_over_file(input);
  ui_file_object *saved = brix_stdtargin;
  brix_stdtargin = stream;
  std::vector<std::string> replies = run_requests(board, requests);
  brix_stdtargin = saved;
  stream_delete(stream);
  std::fclose(input);
  ASSERT_EQ(replies.size(), requests.size());
  for (std::size_t i = 0; i < replies.size(); i++)
    EXPECT_EQ(replies[i].substr(0, 1), "F") << requests[i];
}

}  // namespace
