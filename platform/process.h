// Child processes: starting a program (alone or as one stage of a pipeline),
// waiting for it, and where the running program itself lives.
#pragma once

#include <string>

namespace platform {

// Flags of ProcessPipeline::spawn.
enum : unsigned {
  spawn_first = 1,    // first command of a pipeline
  spawn_last = 2,     // last command of a pipeline
  spawn_search = 4,   // look the program up along PATH
  spawn_verbose = 8,  // the caller is verbose (no effect on this host)
};

// Why a start failed; errno_value holds the system error number.
enum class SpawnFailure { none, pipe, exec };

// Connects the commands of one pipeline: each command but the last writes
// into a pipe whose read end becomes the next command's standard input.
// Every descriptor made here is close-on-exec, so a child holds only its
// own two ends, on descriptors 0 and 1; the arguments reach the child as
// they are, with no quoting.
class ProcessPipeline {
 public:
  ProcessPipeline() = default;
  ~ProcessPipeline();
  ProcessPipeline(const ProcessPipeline &) = delete;
  ProcessPipeline &operator=(const ProcessPipeline &) = delete;

  // Starts PROGRAM with ARGV (ending in NULL) and does not wait.  Returns
  // the process handle, or -1 with the failure and errno_value set.
  long spawn(const char *program, char *const *argv, unsigned flags);

  SpawnFailure failure() const { return failure_; }
  int errno_value() const { return errno_; }

 private:
  int link_ = -1;  // read end for the next command; -1 means standard input
  SpawnFailure failure_ = SpawnFailure::none;
  int errno_ = 0;
};

// Waits for the child HANDLE.  Returns HANDLE, or -1 with errno when the wait
// failed.  *STATUS gets the signal that ended the child in its low seven bits
// (bit 7 set when it dumped core) and its exit status in the next byte.
long process_wait(long handle, int *status);

// The program path that PATH names for NAME, or "" when none.  A name that
// holds a "/" is returned as it is.  Empty elements of PATH are skipped, so
// the current directory is searched only when PATH lists it by name.
std::string find_in_path(const std::string &name);

// The absolute path of the running program's own file, with symbolic links
// resolved; "" when the host cannot tell.
std::string running_program_path();

}  // namespace platform
