// The files the debugger writes besides "dump": saved tracepoints, the
// remote line's log, the command history and the files a board's program
// writes on the host.  None replaces the program the debugger has loaded
// or a command file it is reading, by whatever name or link it is given; a
// link at the name is replaced, never written through; a write that cannot
// be made leaves nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/board.h"
#include "testing/devices.h"
#include "testing/qemu-board.h"
#include "testing/run.h"
#include "testing/scratch-dir.h"

namespace {

using tesk_testing::read_file;
using tesk_testing::run;
using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

const char *const source = "int counter;\nvoid _start(void) { for (;;) {} }\n";

// The names the program is given in each table: its own path, another
// name, a hard link and a symbolic link.
const char *const program_names[] = {"p", "./p", "hard", "soft"};

class WrittenFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string message;
    program_ = tesk_testing::link_m68k_program(TESK_M68K_KELM, dir_.path(), "p", {{"p.c", source}}, &message);
    ASSERT_FALSE(program_.empty()) << message;
    std::filesystem::create_hard_link(program_, file("hard"));
    std::filesystem::create_symlink("p", file("soft"));
    before_ = read_file(program_);
  }
  // Runs the debugger in the test's folder on the program with one command
  // file for each of SCRIPTS (an error ends its file, not the session).
  RunResult session(const std::vector<std::string> &scripts, const std::string &input = "") {
    std::vector<std::string> args = {"-nx", "-q"};
    if (input.empty())
      args.push_back("-batch");
    for (std::size_t i = 0; i < scripts.size(); i++) {
      args.push_back("-x");
      args.push_back(dir_.write("cmd" + std::to_string(i), scripts[i]));
    }
    args.push_back("p");
    tesk_testing::RunOptions opts;
    opts.cwd = dir_.path();
    opts.stdin_text = input;
    opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE"};
    if (::geteuid() != 0)
      return run("m68k-brix", args, opts);
    // Permissions do not bind the super-user: the session runs as an
    // unprivileged user, who owns the folder.
    chown_all(65534);
    args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", tesk_testing::bin("m68k-brix")});
    RunResult r = run("/usr/bin/setpriv", args, opts);
    chown_all(0);
    return r;
  }
  void chown_all(uid_t owner) {
    EXPECT_EQ(::lchown(dir_.path().c_str(), owner, owner), 0);
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir_.path()))
      EXPECT_EQ(::lchown(e.path().c_str(), owner, owner), 0) << e.path();
  }
  // Each of the program's names in place of OUT in COMMANDS, and the
  // refusal that each must give.
  std::vector<std::string> over_the_program(const std::string &commands, std::vector<std::string> *refusals) {
    std::vector<std::string> scripts;
    for (const char *name : program_names) {
      std::string script = commands;
      for (std::size_t at; (at = script.find("OUT")) != std::string::npos;)
        script.replace(at, 3, name);
      scripts.push_back(script);
      refusals->push_back("output " + std::string(name) + " is the same file as input p\n");
    }
    return scripts;
  }
  // What the folder holds besides the command files.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto &e : std::filesystem::recursive_directory_iterator(dir_.path()))
      if (e.path().filename().string().compare(0, 3, "cmd") != 0)
        found.push_back(e.path().lexically_relative(dir_.path()));
    std::sort(found.begin(), found.end());
    return found;
  }
  // The program and its links are as they were.
  void expect_program_intact() {
    EXPECT_TRUE(read_file(program_) == before_) << "the program was written";
    EXPECT_TRUE(read_file(file("hard")) == before_) << "the program was written";
    EXPECT_TRUE(std::filesystem::is_symlink(file("soft")));
  }
  std::string file(const std::string &name) const { return dir_.file(name); }

  ScratchDir dir_;
  std::string program_, before_;
};

TEST_F(WrittenFiles, SavedTracepoints) {
  tesk_testing::QemuBoard board(program_, dir_.path());
  ASSERT_TRUE(board.ready());
  dir_.write("other", "kept\n");
  std::filesystem::create_symlink("other", file("to-other"));
  std::filesystem::create_directory(file("ro"));
  ASSERT_NE(tesk_testing::make_device(file("full"), tesk_testing::Device::full), "");
  std::vector<std::string> refusals;
  std::vector<std::string> scripts = over_the_program("save-tracepoints OUT\n", &refusals);
  scripts.insert(scripts.begin(), "target remote " + board.device() + "\ntrace _start\npasscount 3\n");
  scripts.push_back("save-tracepoints to-other\n");
  scripts.push_back("save-tracepoints ro/t\n");
  scripts.push_back("save-tracepoints missing/t\n");
  scripts.push_back("save-tracepoints full\n");
  const std::vector<std::string> before = names();
  ::chmod(file("ro").c_str(), 0555);
  RunResult r = session(scripts);
  ::chmod(file("ro").c_str(), 0755);
  for (const std::string &e : refusals)
    EXPECT_NE(r.err.find("Error in sourced command file:\n" + e), std::string::npos) << e << "in:\n" << r.err;
  EXPECT_NE(r.err.find("Unable to open file 'ro/t' for saving tracepoints (Permission denied)\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Unable to open file 'missing/t' for saving tracepoints (No such file or directory)\n"),
            std::string::npos)
      << r.err;
  // A device is written where it is; a failed write is the command's error.
  EXPECT_NE(r.err.find("Unable to open file 'full' for saving tracepoints (No space left on device)\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(std::filesystem::is_character_file(file("full")));
  expect_program_intact();
  // The link became the saved file; what it led to is as it was.
  EXPECT_FALSE(std::filesystem::is_symlink(file("to-other")));
  EXPECT_EQ(read_file(file("to-other")), "trace _start\n  passcount 3\n");
  EXPECT_EQ(read_file(file("other")), "kept\n");
  // No temporary anywhere.
  EXPECT_EQ(names(), before);
}

// A command file is an input while it is read, nested ones and those that
// source them too; once it is done a command may write it.
TEST_F(WrittenFiles, TheCommandFileBeingRead) {
  std::filesystem::create_symlink("cmd1", file("to-cmd1"));
  dir_.write("nested", "dump binary value to-cmd1 5\n");
  RunResult r = session({"dump binary value cmd0 5\n", "source nested\n", "dump binary value cmd0 5\n"});
  const std::string refusals[] = {"output cmd0 is the same file as input " + file("cmd0") + "\n",
                                  "output to-cmd1 is the same file as input " + file("cmd1") + "\n"};
  for (const std::string &e : refusals)
    EXPECT_NE(r.err.find("Error in sourced command file:\n" + e), std::string::npos) << e << "in:\n" << r.err;
  EXPECT_EQ(read_file(file("cmd1")), "source nested\n");
  EXPECT_EQ(read_file(file("cmd0")), std::string("\0\0\0\5", 4));
}

// The line's log is opened as the line is; one over the program is refused
// before the board is reached.
TEST_F(WrittenFiles, RemoteLogOverTheProgram) {
  tesk_testing::QemuBoard board(program_, dir_.path());
  ASSERT_TRUE(board.ready());
  std::vector<std::string> refusals;
  std::vector<std::string> scripts =
      over_the_program("set remotelogfile OUT\ntarget remote " + board.device() + "\n", &refusals);
  const std::vector<std::string> before = names();
  RunResult r = session(scripts);
  for (const std::string &e : refusals)
    EXPECT_NE(r.err.find("Error in sourced command file:\n" + e), std::string::npos) << e << "in:\n" << r.err;
  expect_program_intact();
  EXPECT_EQ(names(), before);
}

// The history is written as the session ends: over the program it is
// refused with the reason, and a link at its name is replaced.
TEST_F(WrittenFiles, HistoryOverTheProgramOrALink) {
  for (const char *name : program_names) {
    RunResult r = session({}, "set history filename " + std::string(name) + "\nset history save on\nquit\n");
    EXPECT_NE(r.err.find("Quitting: output " + std::string(name) + " is the same file as input " + program_ + "\n"),
              std::string::npos)
        << name << " in:\n" << r.err;
    expect_program_intact();
  }
  dir_.write("other", "kept\n");
  std::filesystem::create_symlink("other", file("history"));
  RunResult r = session({}, "set history filename history\nset history save on\nquit\n");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(std::filesystem::is_symlink(file("history")));
  EXPECT_EQ(read_file(file("other")), "kept\n");
}

// A program on the board may open host files, but not the loaded program
// or the command file being read for writing, nor rename another file over
// them.
TEST_F(WrittenFiles, BoardFileRequestsSpareTheProgram) {
  tesk_testing::ScriptedBoard board;
  dir_.write("other", "kept\n");
  // The names, and the command file that lets the program run.
  board.write_memory(0x1000, std::string("p\0hard\0soft\0other\0cmd0\0", 23));
  const std::vector<std::string> requests = {
      "Fopen,1000/2,1,0",      "Fopen,1002/5,2,0",      "Fopen,1007/5,601,1a4", "Fopen,1000/2,400,0",
      "Frename,100c/6,1000/2", "Frename,100c/6,1002/5", "Fopen,1012/5,1,0",     "Fopen,1000/2,0,0",
  };
  std::size_t next = 0;
  board.run_file_program([&](const std::string &) { return next < requests.size() ? requests[next++] : ""; });
  RunResult r = session({"set remote file-io-allowed 1\ntarget remote " + board.device() + "\ncontinue\n"});
  EXPECT_EQ(board.file_replies(),
            (std::vector<std::string>{"F-1,d", "F-1,d", "F-1,d", "F-1,d", "F-1,d", "F-1,d", "F-1,d", "F3"}))
      << r.out << r.err;
  expect_program_intact();
  EXPECT_EQ(read_file(file("other")), "kept\n");
}

}  // namespace
