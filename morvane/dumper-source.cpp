// Line numbers and source text beside the disassembly.  The source files are
// the ones the object's debugging data names; only regular files are read,
// so a name of a device or a pipe cannot stall the dump.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <list>
#include <string>

#include "morvane/dumper.h"

namespace {

// Lines of context shown before the first line of a file (or of a header
// file when the dump returns to it).
constexpr unsigned int context_lines = 5;

struct source_file {
  std::string name;
  unsigned int lines_read = 0;
  std::FILE *file = nullptr;
};

// Most recently used first; only the first one keeps its file open.
std::list<source_file> sources;
std::string last_function;
bool have_last_function = false;
long last_line = -1;

std::FILE *open_source(const char *name) {
  int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE *f = ::fdopen(fd, "r");
  if (f == nullptr) ::close(fd);
  return f;
}

void close_source(source_file &s) {
  if (s.file != nullptr) std::fclose(s.file);
  s.file = nullptr;
}

// Reads (and with SHOW prints) lines until LINE lines have been read.
void print_source_lines(source_file &s, unsigned int line, bool show) {
  while (s.lines_read < line) {
    char buf[100];
    if (std::fgets(buf, sizeof buf, s.file) == nullptr) {
      close_source(s);
      return;
    }
    std::size_t len = std::strlen(buf);
    const bool complete = len > 0 && buf[len - 1] == '\n';
    // Sources written on hosts that end lines with CR LF print as plain lines.
    if (complete && len >= 2 && buf[len - 2] == '\r') {
      buf[len - 2] = '\n';
      buf[--len] = '\0';
    }
    if (show) std::fwrite(buf, 1, len, stdout);
    if (std::memchr(buf, '\n', len) != nullptr) ++s.lines_read;
  }
}

bool ends_in_dot_h(const std::string &name) {
  return name.size() >= 2 && name.compare(name.size() - 2, 2, ".h") == 0;
}

void show_source(const char *filename, unsigned int line) {
  auto it = sources.begin();
  while (it != sources.end() && it->name != filename) ++it;

  if (it != sources.end()) {
    if (it != sources.begin()) {
      // Back in a file seen before: a header shows a little context again,
      // any other file goes on after the last line shown.
      unsigned int resume = it->lines_read;
      if (ends_in_dot_h(it->name)) resume = line > context_lines ? line - context_lines : 0;
      if (it->file == nullptr) {
        it->file = open_source(it->name.c_str());
        it->lines_read = 0;
      }
      if (it->file != nullptr) print_source_lines(*it, resume, false);
      close_source(sources.front());
    }
    if (it->file != nullptr) {
      print_source_lines(*it, line, true);
      sources.splice(sources.begin(), sources, it);
    }
    return;
  }

  std::FILE *f = open_source(filename);
  if (f == nullptr) return;
  if (!sources.empty()) close_source(sources.front());
  sources.push_front(source_file{filename, 0, f});
  source_file &s = sources.front();
  unsigned int skip = 0;
  if (!dumper.file_start_context) skip = line > context_lines ? line - context_lines : 0;
  print_source_lines(s, skip, false);
  if (s.file != nullptr) print_source_lines(s, line, true);
}

}  // namespace

void dumper_source_reset() {
  for (source_file &s : sources) close_source(s);
  sources.clear();
  last_function.clear();
  have_last_function = false;
  last_line = -1;
}

void dumper_show_line_info(const dumper_object &object, asection *section, jorb_vma offset) {
  if (!dumper.line_numbers && !dumper.source) return;
  const char *filename = nullptr, *function = nullptr;
  unsigned int line = 0;
  if (!jorb_find_nearest_line(object.handle, section, object.symbols, offset, &filename, &function,
                              &line))
    return;
  if (filename != nullptr && *filename == '\0') filename = nullptr;
  if (function != nullptr && *function == '\0') function = nullptr;

  const bool new_function = function != nullptr && (!have_last_function || last_function != function);
  if (dumper.line_numbers) {
    if (new_function) std::printf("%s():\n", function);
    if (line > 0 && static_cast<long>(line) != last_line)
      std::printf("%s:%u\n", filename == nullptr ? "???" : filename, line);
  }
  if (dumper.source && filename != nullptr && line > 0) show_source(filename, line);

  if (new_function) {
    last_function = function;
    have_last_function = true;
  }
  if (line > 0) last_line = line;
}
