// What one run of a target gave, for the replay's check that the runs in
// one process do not reach one another: the replay runs each input in a
// fresh process and then twice in its own, and the three results must be
// the same.  A target adds its output's bytes, its status and its messages;
// under the fuzzing engine nothing is kept and the calls cost nothing.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace fuzz {

// Set by the replay before the first run.
extern bool keeping_results;

// Adds BYTES, under the label WHAT, to the current run's result.
void keep(std::string_view what, std::string_view bytes);
void keep_number(std::string_view what, long number);
// The file at PATH, or that there is none.
void keep_file(std::string_view what, const std::string &path);

// The current run's result, which is then emptied.
std::string take_result();

// While one lives, and results are kept, the C streams stdout and stderr
// write to memory, and what they took is kept as the run's messages when
// it ends.  Otherwise the streams stay as they are.
class CapturedMessages {
 public:
  CapturedMessages();
  ~CapturedMessages();
  CapturedMessages(const CapturedMessages &) = delete;
  CapturedMessages &operator=(const CapturedMessages &) = delete;

 private:
  bool active_ = false;
};

// A stream that takes everything and keeps nothing.
std::FILE *discarding_stream();

// Writes what the streams took so far to the descriptor of standard error,
// for a run that ends before its messages are kept.
void show_captured_messages();

}  // namespace fuzz
