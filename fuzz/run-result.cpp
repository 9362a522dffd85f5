// The results of the runs, kept for the replay's comparison of a fresh
// process's run with the runs of a used one.
#include "fuzz/run-result.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "testing/devices.h"

namespace fuzz {

bool keeping_results = false;

namespace {

std::string result;

// A 64-bit mix of X (the finaliser of splitmix64).
std::uint64_t mixed(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

// The memory streams of the live CapturedMessages, if any.
struct captured_stream {
  std::FILE *saved = nullptr;
  std::FILE *memory = nullptr;
  char *text = nullptr;
  std::size_t size = 0;
};
captured_stream captured_out, captured_err;

void begin(captured_stream &c, std::FILE *&stream) {
  std::fflush(stream);
  c.saved = stream;
  c.memory = open_memstream(&c.text, &c.size);
  if (c.memory == nullptr)
    std::abort();
  stream = c.memory;
}

std::string end(captured_stream &c, std::FILE *&stream) {
  std::fclose(c.memory);
  std::string text(c.text, c.size);
  std::free(c.text);
  stream = c.saved;
  c = captured_stream{};
  return text;
}

}  // namespace

void keep(std::string_view what, std::string_view bytes) {
  if (!keeping_results)
    return;
  result.append(what);
  result += ' ';
  result += std::to_string(bytes.size());
  result += '\n';
  result.append(bytes);
  result += '\n';
}

void keep_number(std::string_view what, long number) {
  if (keeping_results)
    keep(what, std::to_string(number));
}

void keep_file(std::string_view what, const std::string &path) {
  if (!keeping_results)
    return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    if (fd >= 0)
      ::close(fd);
    keep(what, "(no file)");
    return;
  }
  const off_t size = st.st_size;
  std::string bytes;
  // A small file is kept whole; a large one (a damaged input can place a
  // section gigabytes up, and the output is then sparse) by its size and
  // a sum over its bytes that are not zero, each mixed with its place:
  // the holes between its data are skipped, not read.
  constexpr off_t whole_limit = 1 << 20;
  std::uint64_t sum = 0;
  std::vector<unsigned char> buffer(1 << 16);
  for (off_t at = 0; at < size;) {
    off_t data = size > whole_limit ? ::lseek(fd, at, SEEK_DATA) : at;
    if (data < 0)
      break;
    off_t hole = size > whole_limit ? ::lseek(fd, data, SEEK_HOLE) : size;
    if (hole < 0)
      hole = size;
    if (::lseek(fd, data, SEEK_SET) != data)
      break;
    for (off_t place = data; place < hole;) {
      const ssize_t n = ::read(fd, buffer.data(), static_cast<std::size_t>(std::min<off_t>(hole - place, off_t(buffer.size()))));
      if (n <= 0) {
        hole = place;
        break;
      }
      if (size <= whole_limit)
        bytes.append(reinterpret_cast<const char *>(buffer.data()), static_cast<std::size_t>(n));
      else
        for (ssize_t i = 0; i < n; i++)
          if (buffer[static_cast<std::size_t>(i)] != 0)
            sum += mixed((static_cast<std::uint64_t>(place + i) << 8) | buffer[static_cast<std::size_t>(i)]);
      place += n;
    }
    at = hole;
  }
  ::close(fd);
  if (size > whole_limit)
    bytes = "size " + std::to_string(size) + ", sum " + std::to_string(sum);
  keep(what, bytes);
}

std::string take_result() {
  std::string taken;
  taken.swap(result);
  return taken;
}

CapturedMessages::CapturedMessages() {
  if (!keeping_results || captured_out.memory != nullptr)
    return;
  active_ = true;
  begin(captured_out, stdout);
  begin(captured_err, stderr);
}

CapturedMessages::~CapturedMessages() {
  if (!active_)
    return;
  const std::string out = end(captured_out, stdout);
  const std::string err = end(captured_err, stderr);
  keep("standard output", out);
  keep("standard error", err);
}

std::FILE *discarding_stream() { return tesk_testing::discarding_stream(); }

void show_captured_messages() {
  for (captured_stream *c : {&captured_out, &captured_err}) {
    if (c->memory == nullptr)
      continue;
    std::fflush(c->memory);
    if (c->size != 0 && ::write(2, c->text, c->size) < 0) {
    }
  }
}

}  // namespace fuzz
