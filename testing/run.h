// End-to-end test support: run a built program and compare what it printed.
#pragma once

#include <gtest/gtest.h>

#include "testing/scratch-dir.h"

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace tesk_testing {

struct RunResult {
  std::string out;     // standard output
  std::string err;     // standard error
  int status = -1;     // exit status, or -1 when killed by a signal
  int signal = 0;      // the signal that ended it, 0 if it exited
  bool timed_out = false;
};

struct RunOptions {
  std::string stdin_text;
  // Standard input is this file instead (opened in cwd when that is set):
  // a redirection from a file, as a shell's "<" makes it.
  std::string stdin_file;
  // Variables added to (or, with an empty value and unset=true, removed from)
  // the environment the program starts with.
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::string> unset;
  bool clear_env = false;  // start from an empty environment
  std::string cwd;         // run in this directory when set
  // The program leads a process group of its own, as a shell's job does:
  // a signal sent to the group reaches it and the programs it starts, not
  // the caller.
  bool own_process_group = false;
  int timeout_seconds = 60;
};

// Runs PROGRAM (a path; a bare name is looked up in the built programs'
// directory) with ARGS.  argv[0] is the program path as given.
RunResult run(const std::string &program, const std::vector<std::string> &args,
              const RunOptions &opts = {});

// A started program and the parent's ends of its standard streams' pipes.
struct Child {
  pid_t pid = -1;  // -1 when it could not be started
  int in = -1, out = -1, err = -1;
};

// Starts PROGRAM (as run does) with its standard streams on pipes; why it
// could not start goes to *ERROR when given.  Ignores SIGPIPE, so a program
// that ends early does not end the caller.
Child spawn(const std::string &program, const std::vector<std::string> &args,
            const RunOptions &opts = {}, std::string *error = nullptr);

// The environment entry that makes a sanitizer build report any single
// allocation above MEGABYTES (added to the ASAN_OPTIONS the test has): a
// program reading a small damaged file must size nothing by a header it
// has not checked.  Without the sanitizer it changes nothing.
std::pair<std::string, std::string> allocation_bound(unsigned megabytes);

// The words in TEXT (what a program printed) that report a fault of the
// program's own rather than of its input: a failed internal check, an
// internal error or abort, a sanitizer's report; empty when there are none.
// A test of damaged inputs fails on any of them.
std::string own_fault_in(const std::string &text);

// Path of a deliverable in build/bin.
std::string bin(const std::string &name);

std::string read_file(const std::string &path);

// Equal texts, or a failure showing the first differing lines.
::testing::AssertionResult same_text(const std::string &expected, const std::string &actual);

}  // namespace tesk_testing

// Checks the text with a short line diff on failure.
#define EXPECT_TEXT(expected, actual) EXPECT_TRUE(::tesk_testing::same_text((expected), (actual)))
