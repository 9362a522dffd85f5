// A program driven line by line, as a front end drives the debugger: the
// test writes to its standard input and waits for what it prints before
// writing more, so the transcript does not depend on how fast either side
// runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tesk_testing {

class Dialogue {
 public:
  // Starts PROGRAM (a bare name is a built program) with ARGS.
  Dialogue(const std::string &program, const std::vector<std::string> &args);
  ~Dialogue();
  Dialogue(const Dialogue &) = delete;
  Dialogue &operator=(const Dialogue &) = delete;

  bool started() const { return pid_ > 0; }
  // Writes TEXT to the program's standard input.
  void send(const std::string &text);
  // Waits at most SECONDS until TEXT appears on the program's standard
  // output after the text earlier waits found; whether it did.
  bool wait_for(const std::string &text, int seconds = 60);
  // Sends the program the signal SIGNAL_NUMBER.
  void signal(int signal_number);
  // Ends the program's input.
  void close_input();
  // Waits at most SECONDS for the program to end, reading all it writes:
  // its exit status, 128 + the signal that ended it, or -1.
  int wait_exit(int seconds = 60);
  // Everything the program wrote so far on its standard output and error.
  const std::string &out() const { return out_; }
  const std::string &err() const { return err_; }

 private:
  // Reads what is ready within MILLISECONDS; false when both outputs ended.
  bool read_some(int milliseconds);

  pid_t pid_ = -1;
  int in_ = -1, out_fd_ = -1, err_fd_ = -1;
  std::string out_, err_;
  std::size_t seen_ = 0;
  int status_ = -1;
};

}  // namespace tesk_testing
