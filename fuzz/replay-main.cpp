// Runs a fuzz target on each file named, or on every file in each folder
// named, in name order: the tests replay the seeds and the saved inputs of
// past faults this way, without the fuzzing engine.  Each input runs first
// in a fresh process (a child made before this process runs any input) and
// then twice in this one, after the inputs before it: the three results
// (what the target keeps of each run) must be the same, or a run has
// reached the next through state a program did not reset.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "fuzz/fuzz-files.h"
#include "fuzz/run-result.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);

namespace {

struct input {
  std::filesystem::path file;
  std::vector<std::uint8_t> bytes;
};

std::optional<input> read_input(const std::filesystem::path &file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", file.c_str());
    return std::nullopt;
  }
  return input{file, std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())};
}

// One run of the target on INPUT; what it kept.
std::string run(const input &in) {
  // A copy of exactly the input's length, so that a read past the end is caught.
  std::vector<std::uint8_t> data(in.bytes);
  LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
  return fuzz::take_result();
}

// The result of a run of INPUT in a child of this process, which has run
// nothing yet; nullopt when the child did not end well (it said why).
std::optional<std::string> run_fresh(const input &in) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) {
    std::perror("pipe");
    return std::nullopt;
  }
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("fork");
    return std::nullopt;
  }
  if (child == 0) {
    ::close(pipe_ends[0]);
    const std::string result = run(in);
    for (std::size_t at = 0; at < result.size();) {
      const ssize_t n = ::write(pipe_ends[1], result.data() + at, result.size() - at);
      if (n <= 0)
        ::_exit(3);
      at += static_cast<std::size_t>(n);
    }
    // Not through exit: the removals at exit belong to the parent.
    std::fflush(nullptr);
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string result;
  char buffer[65536];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    result.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s: the run in a fresh process ended with %s %d\n", in.file.c_str(),
                 WIFEXITED(status) ? "status" : "signal", WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
    return std::nullopt;
  }
  return result;
}

// The parts of a result: each a label and its bytes.
std::vector<std::pair<std::string, std::string>> parts_of(const std::string &result) {
  std::vector<std::pair<std::string, std::string>> parts;
  for (std::size_t at = 0; at < result.size();) {
    const std::size_t eol = result.find('\n', at);
    const std::size_t space = result.rfind(' ', eol);
    if (eol == std::string::npos || space == std::string::npos || space < at)
      break;
    const std::size_t size = std::stoul(result.substr(space + 1, eol - space - 1));
    parts.emplace_back(result.substr(at, space - at), result.substr(eol + 1, size));
    at = eol + 1 + size + 1;
  }
  return parts;
}

// TEXT from the start of the line that holds byte AT (or a little before
// AT in a long line) on, for a few lines; unprintable bytes as dots.
std::string lines_at(const std::string &text, std::size_t at) {
  const std::size_t line = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
  const std::size_t from = std::max(line == std::string::npos ? 0 : line + 1, at < 80 ? 0 : at - 80);
  std::string excerpt = text.substr(from, 300);
  for (char &c : excerpt)
    if (c != '\n' && (static_cast<unsigned char>(c) < ' ' || static_cast<unsigned char>(c) > '~'))
      c = '.';
  return excerpt;
}

// Says which part of the results FRESH and AGAIN, of one input, first differs, and where.
void show_difference(const input &in, const char *which, const std::string &fresh, const std::string &again) {
  const auto a = parts_of(fresh), b = parts_of(again);
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i])
    i++;
  std::fprintf(stderr, "%s: the %s run in this process differs from the run in a fresh process", in.file.c_str(),
               which);
  if (i >= a.size() || i >= b.size() || a[i].first != b[i].first) {
    std::fprintf(stderr, ": %s where the fresh process kept %s\n", i < b.size() ? b[i].first.c_str() : "nothing",
                 i < a.size() ? a[i].first.c_str() : "nothing");
    return;
  }
  const std::string &x = a[i].second, &y = b[i].second;
  const std::size_t at = static_cast<std::size_t>(std::mismatch(x.begin(), x.end(), y.begin(), y.end()).first - x.begin());
  std::fprintf(stderr, " in its %s at byte %zu\n--- fresh process:\n%s\n--- this process:\n%s\n", a[i].first.c_str(),
               at, lines_at(x, at).c_str(), lines_at(y, at).c_str());
}

}  // namespace

int main(int argc, char **argv) {
  if (LLVMFuzzerInitialize)
    LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; i++) {
    std::filesystem::path arg = argv[i];
    std::error_code ec;
    // A target need not have saved inputs yet: a missing folder holds none.
    if (!std::filesystem::exists(arg, ec))
      continue;
    if (!std::filesystem::is_directory(arg, ec)) {
      files.push_back(arg);
      continue;
    }
    std::vector<std::filesystem::path> here;
    for (const auto &entry : std::filesystem::directory_iterator(arg))
      if (entry.is_regular_file())
        here.push_back(entry.path());
    std::sort(here.begin(), here.end());
    files.insert(files.end(), here.begin(), here.end());
  }
  if (files.empty()) {
    std::fprintf(stderr, "%s: no inputs to replay\n", argv[0]);
    return 1;
  }
  // The run's folder is made now, so the fresh processes share it.
  (void)fuzz::scratch_dir();
  fuzz::keeping_results = true;
  int failed = 0;
  std::vector<input> inputs;
  std::vector<std::optional<std::string>> fresh;
  for (const auto &file : files) {
    std::optional<input> in = read_input(file);
    if (!in) {
      failed++;
      continue;
    }
    fresh.push_back(run_fresh(*in));
    if (!fresh.back())
      failed++;
    inputs.push_back(std::move(*in));
  }
  for (std::size_t i = 0; i < inputs.size(); i++) {
    std::fprintf(stderr, "replaying %s\n", inputs[i].file.c_str());
    const char *const which[] = {"first", "second"};
    for (const char *w : which) {
      const std::string again = run(inputs[i]);
      if (fresh[i] && again != *fresh[i]) {
        show_difference(inputs[i], w, *fresh[i], again);
        failed++;
        break;
      }
    }
  }
  std::fprintf(stderr, "%zu inputs replayed, %d failed\n", inputs.size(), failed);
  return failed ? 1 : 0;
}
