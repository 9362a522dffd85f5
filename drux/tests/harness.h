// In-process test support: a driver whose passes are recorded instead of
// run, with its messages caught in memory.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "drux/driver.h"
#include "testing/scratch-dir.h"

namespace drux_test {

// Temporary files of in-process tests go to a directory of their own, which
// must be chosen before the first temporary file of the process is made.
inline const std::string &test_tmpdir() {
  // Removed when the test program ends.
  static const tesk_testing::ScratchDir dir;
  static const bool chosen = [] {
    setenv("TMPDIR", dir.path().c_str(), 1);
    // Nothing from the test's own environment may steer the driver.
    for (const char *v : {"DRUX_EXEC_PREFIX", "COMPILER_PATH", "LIBRARY_PATH", "LPATH", "DRUX_ROOT",
                          "MORVANE_ROOT"})
      unsetenv(v);
    return true;
  }();
  (void)chosen;
  return dir.path();
}

// Chosen before any test runs, so a test may set the variables it needs.
inline const bool tmpdir_chosen = !test_tmpdir().empty();

struct Spawned {
  std::string program;             // as given to the spawner
  std::vector<std::string> argv;   // argv[0] included
  unsigned flags;
  std::string collect_options;     // COLLECT_DRUX_OPTIONS at the time
};

class FakeSpawner : public drux::Spawner {
 public:
  long spawn(const char *program, char *const *argv, unsigned flags, platform::SpawnFailure *failure,
             int *error) override {
    if (fail_start.count(program)) {
      *failure = platform::SpawnFailure::exec;
      *error = ENOENT;
      return -1;
    }
    Spawned s{program, {}, flags, ""};
    for (char *const *a = argv; *a; ++a) s.argv.push_back(*a);
    if (const char *o = std::getenv("COLLECT_DRUX_OPTIONS")) s.collect_options = o;
    spawned.push_back(s);
    return static_cast<long>(spawned.size());
  }
  long wait(long handle, int *status) override {
    const Spawned &s = spawned.at(static_cast<size_t>(handle - 1));
    std::string base = s.argv[0].substr(s.argv[0].rfind('/') + 1);
    auto it = statuses.find(base);
    *status = it == statuses.end() ? 0 : it->second;
    return handle;
  }

  // Each run as one line: the commands of a pipeline joined by " | ".
  std::string runs() const {
    std::string out;
    for (const Spawned &s : spawned) {
      if (!(s.flags & platform::spawn_first)) out += " | ";
      for (size_t i = 0; i < s.argv.size(); ++i) out += (i ? " " : "") + s.argv[i];
      if (s.flags & platform::spawn_last) out += "\n";
    }
    return out;
  }

  std::vector<Spawned> spawned;
  std::map<std::string, int> statuses;  // by program base name: the status word
  std::map<std::string, bool> fail_start;
};

// A memory stream for the driver's output or messages.
class Capture {
 public:
  Capture() { f_ = open_memstream(&buf_, &len_); }
  ~Capture() {
    std::fclose(f_);
    std::free(buf_);
  }
  Capture(const Capture &) = delete;
  Capture &operator=(const Capture &) = delete;
  std::FILE *file() const { return f_; }
  std::string text() {
    std::fflush(f_);
    return std::string(buf_, len_);
  }

 private:
  char *buf_ = nullptr;
  size_t len_ = 0;
  std::FILE *f_;
};

// A driver for one target, started up with a command line (the program
// name first), and with the given input current.
struct TestDriver {
  explicit TestDriver(const drux::target_info &target = drux::m68k_target, bool prexa = false)
      : config{&target, prexa}, d(config, &spawner, out.file(), err.file()) {
    test_tmpdir();
  }

  // Returns the exit status when start-up ended the run, -1 otherwise.
  int start(std::vector<std::string> args, const char *program = "m68k-drux") {
    set_words(args, program);
    try {
      d.start_up(static_cast<int>(words.size()), argv.data());
    } catch (const drux::driver_exit &e) {
      return e.status;
    }
    return -1;
  }

  // The whole run; returns its exit status.
  int run_all(std::vector<std::string> args, const char *program = "m68k-drux") {
    set_words(args, program);
    return d.run(static_cast<int>(words.size()), argv.data());
  }

  // Makes NAME the only input, as the compile loop would.
  void input(const char *name, const char *language = nullptr) {
    d.infiles.assign(1, {name, language});
    d.outfiles.assign(1, name);
    d.driver_set_input_file(0);
    d.input_file_compiler = nullptr;
  }

  // Expands SPEC as a top-level spec; returns its result, or the exit
  // status + 1000 when it ended the run.
  int expand(const char *spec) {
    try {
      return d.spec_run(spec);
    } catch (const drux::driver_exit &e) {
      return 1000 + e.status;
    }
  }

  void set_words(const std::vector<std::string> &args, const char *program) {
    words.assign(1, program);
    words.insert(words.end(), args.begin(), args.end());
    argv.clear();
    for (auto &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
  }

  drux::driver_config config;
  FakeSpawner spawner;
  Capture out, err;
  drux::Driver d;
  std::vector<std::string> words;
  std::vector<char *> argv;
};

}  // namespace drux_test
