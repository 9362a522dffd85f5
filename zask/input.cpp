// Input files and the input buffers: source text reaches the statement
// reader in large buffers that always end after a complete line, with
// included files and string buffers (macro expansions) nested on a stack.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libtesk/same-file.h"
#include "libtesk/xmalloc.h"
#include "zask/as.h"

namespace zask {

namespace {

constexpr int input_block_size = 32768;
constexpr int max_include_depth = 200;

// File layer.
struct file_state {
  FILE *stream = nullptr;
  const char *name = nullptr;
  bool preprocess = false;
  scrub_state *scrub = nullptr;
  // A regular file's size when it was opened; -1 for anything else.
  long long size = -1;
  bool regular = false;  // a regular file by name: it can be read again
};
file_state file;

// At the end of a regular file: a file whose end is not where its size
// said (another process cut it short or wrote on) is not assembled as if
// it were whole.
void check_size_at_end() {
  if (file.size < 0) return;
  const long long at = static_cast<long long>(ftello(file.stream));
  // Where in the file is not known: the read runs ahead of the statements.
  if (at != file.size)
    msg_error_at(nullptr, 0,
                 at < file.size ? "%s: file truncated while it was being read"
                                : "%s: file changed size while it was being read",
                 file.name);
  file.size = -1;
}

int input_file_read_raw(char *buffer, int length) {
  if (file.stream == nullptr) return 0;
  int n = static_cast<int>(std::fread(buffer, 1, static_cast<std::size_t>(length), file.stream));
  if (n < length && std::ferror(file.stream)) {
    // A source that cannot be read (a directory, say) fails the run: its
    // object would otherwise be written as if the source were empty.
    msg_report_errno("Can't read from %s", file.name);
    msg_count_error();
    n = 0;
  } else if (n < length) {
    check_size_at_end();
  }
  // Text mode: a carriage return before a newline is dropped.
  int out = 0;
  for (int i = 0; i < n; ++i) {
    char c = buffer[i];
    if (c == '\r') {
      if (i + 1 < n) {
        if (buffer[i + 1] == '\n') continue;
      } else {
        int next = std::getc(file.stream);
        if (next != EOF) std::ungetc(next, file.stream);
        if (next == '\n') continue;
      }
    }
    buffer[out++] = c;
  }
  if (n > 0 && out == 0) return input_file_read_raw(buffer, length);
  return out;
}

}  // namespace

bool input_is_endless_device(FILE *stream) {
  struct stat st;
  if (::fstat(fileno(stream), &st) != 0 || !S_ISCHR(st.st_mode) || ::isatty(fileno(stream))) return false;
  const int c = std::getc(stream);
  if (c == EOF) return false;
  std::ungetc(c, stream);
  return true;
}

namespace {

void input_file_close() {
  if (file.stream != nullptr && file.stream != stdin) {
    if (std::fclose(file.stream) != 0) msg_report_errno("Can't close %s", file.name);
  } else if (file.stream == stdin) {
    std::clearerr(stdin);
  }
  file.stream = nullptr;
}

void input_file_open(const char *name, bool preprocess) {
  if (name == nullptr) msg_assert_fail("zask/input-file", 136, "input_file_open");
  file.preprocess = preprocess;
  file.size = -1;
  file.regular = false;
  if (*name == 0) {
    file.stream = stdin;
    file.name = "{standard input}";
  } else {
    file.name = name;
    file.stream = std::fopen(name, "r");
    if (file.stream != nullptr) same_file_note_input(name);
  }
  if (file.stream == nullptr) {
    int saved = errno;
    msg_error("can't open %s for reading", name);
    errno = saved;
    jorb_set_error(jorb_error_system_call);
    msg_report_errno("%s", name);
    return;
  }
  struct stat st;
  const bool known = ::fstat(fileno(file.stream), &st) == 0;
  file.regular = file.stream != stdin && known && S_ISREG(st.st_mode);
  if (file.regular) file.size = static_cast<long long>(st.st_size);
  if (input_is_endless_device(file.stream)) {
    msg_error("%s: a device other than a terminal is not read as a source", file.name);
    input_file_close();
    return;
  }
  int c = std::getc(file.stream);
  if (c == EOF) return;
  if (c != '#') {
    std::ungetc(c, file.stream);
    return;
  }
  c = std::getc(file.stream);
  if (c == 'N' || c == 'A') {
    char line[80];
    std::size_t n = 0;
    int ch = 0;
    while (n < 79 && (ch = std::getc(file.stream)) != EOF) {
      line[n++] = static_cast<char>(ch);
      if (ch == '\n') break;
    }
    line[n] = 0;
    auto ws = [](char x) { return x == ' ' || x == '\t' || x == '\n' || x == '\r'; };
    if (c == 'N' && std::strncmp(line, "O_APP", 5) == 0 && ws(line[5])) file.preprocess = false;
    if (c == 'A' && std::strncmp(line, "PP", 2) == 0 && ws(line[2])) file.preprocess = true;
    std::ungetc(n > 0 && line[n - 1] == '\n' ? '\n' : '#', file.stream);
  } else if (c == '\n') {
    std::ungetc('\n', file.stream);
  } else {
    if (c != EOF) std::ungetc(c, file.stream);
    std::ungetc('#', file.stream);
  }
}

// Fills WHERE with the next block; the end of what was read, or null at end of file.
char *input_file_next_block(char *where) {
  if (file.stream == nullptr) return nullptr;
  int n;
  if (file.preprocess)
    n = scrub_input_chars(input_file_read_raw, where, input_block_size);
  else
    n = input_file_read_raw(where, input_block_size);
  if (n <= 0) {
    input_file_close();
    return nullptr;
  }
  return where + n;
}

// Buffer layer.
char *buffer = nullptr;  // buffer[0] is the '\n' sentinel
int buffer_length = input_block_size;
char *partial_where = nullptr;
int partial_size = 0;
char saved_char = 0;
const char *physical_file = nullptr;
unsigned physical_line = 0;
const char *logical_file = nullptr;
int logical_line = -1;
char *sb_text = nullptr;
int sb_length = 0;
int sb_index = -1;
bool sb_is_expansion = false;
bool seen_file = false;

struct input_save_record {
  char *resume;
  char *buffer;
  int buffer_length;
  char *partial_where;
  int partial_size;
  char saved_char;
  const char *physical_file;
  unsigned physical_line;
  const char *logical_file;
  int logical_line;
  char *sb_text;
  int sb_length;
  int sb_index;
  bool sb_is_expansion;
  input_save_record *next;
  file_state file;
};
input_save_record *saved_stack = nullptr;

char *allocate_buffer(int length) {
  char *b = static_cast<char *>(libtesk::xmalloc(static_cast<std::size_t>(length) * 2 + 2));
  b[0] = '\n';
  return b;
}

void push_state(char *resume) {
  auto *r = new input_save_record{resume,        buffer,       buffer_length, partial_where,
                                  partial_size,  saved_char,   physical_file, physical_line,
                                  logical_file,  logical_line, sb_text,       sb_length,
                                  sb_index,      sb_is_expansion, saved_stack, file};
  if (file.preprocess && file.stream != nullptr) r->file.scrub = scrub_state_save();
  saved_stack = r;
  file = file_state{};
  logical_line = -1;
  logical_file = nullptr;
  sb_index = -1;
  sb_text = nullptr;
  buffer_length = input_block_size;
  buffer = allocate_buffer(buffer_length);
  partial_where = buffer + 1;
  partial_size = 0;
}

char *pop_state() {
  input_save_record *r = saved_stack;
  std::free(buffer);
  input_file_close();
  std::free(sb_text);
  buffer = r->buffer;
  buffer_length = r->buffer_length;
  partial_where = r->partial_where;
  partial_size = r->partial_size;
  saved_char = r->saved_char;
  physical_file = r->physical_file;
  physical_line = r->physical_line;
  logical_file = r->logical_file;
  logical_line = r->logical_line;
  sb_text = r->sb_text;
  sb_length = r->sb_length;
  sb_index = r->sb_index;
  sb_is_expansion = r->sb_is_expansion;
  file = r->file;
  if (file.scrub != nullptr) {
    app_pop(file.scrub);
    file.scrub = nullptr;
  }
  saved_stack = r->next;
  char *resume = r->resume;
  delete r;
  return resume;
}

// Where the reader stops in the level just restored: an outer string buffer
// was handed out whole, an outer file buffer ends at its last complete line.
char *resume_outer(char **start) {
  *start = pop_state();
  return sb_index >= 0 ? sb_text + sb_length : partial_where;
}

}  // namespace

int macro_nesting_depth = 0;
std::size_t expanded_text_limit = SIZE_MAX;

namespace {
std::size_t expanded_text_total = 0;
}  // namespace

void input_scrub_start() {
  buffer_length = input_block_size;
  buffer = allocate_buffer(buffer_length);
  partial_where = buffer + 1;
  partial_size = 0;
  scrub_begin();
}

char *input_open_top_file(const char *name) {
  input_file_open(name, !no_preprocessing);
  physical_file = *name ? name : "{standard input}";
  physical_line = 0;
  seen_file = true;
  partial_size = 0;
  partial_where = buffer + 1;
  return buffer + 1;
}

char *input_include_file(const char *name, char *resume) {
  // A file that includes itself would otherwise nest until memory or the
  // descriptors run out.
  int depth = 0;
  for (const input_save_record *r = saved_stack; r != nullptr; r = r->next)
    if (r->file.stream != nullptr) ++depth;
  if (depth >= max_include_depth) msg_fatal("include files nested more than %d deep", max_include_depth);
  push_state(resume);
  input_file_open(name, !no_preprocessing);
  physical_file = name;
  physical_line = 0;
  seen_file = true;
  return buffer + 1;
}

void input_include_buffer(const char *text, int length, char *resume, bool is_expansion) {
  if (macro_nesting_depth > 100) msg_fatal("macros nested too deeply");
  if (length > 0) {
    if (static_cast<std::size_t>(length) > expanded_text_limit - expanded_text_total)
      msg_fatal("expansions exceed %lu bytes", static_cast<unsigned long>(expanded_text_limit));
    expanded_text_total += static_cast<std::size_t>(length);
  }
  ++macro_nesting_depth;
  const char *saved_logical_file = logical_file;
  int saved_logical_line = logical_line;
  const char *saved_physical = physical_file;
  unsigned saved_physical_line = physical_line;
  push_state(resume);
  bool prefix = length > 0 && text[0] != '\n';
  sb_length = length + (prefix ? 1 : 0);
  sb_text = static_cast<char *>(libtesk::xmalloc(static_cast<std::size_t>(sb_length) + 1));
  if (prefix) sb_text[0] = '\n';
  std::memcpy(sb_text + (prefix ? 1 : 0), text, static_cast<std::size_t>(length));
  sb_text[sb_length] = 0;
  sb_index = length > 0 ? 1 : 0;
  sb_is_expansion = is_expansion;
  // Messages inside the expansion name the line that invoked it.
  logical_file = saved_logical_file;
  logical_line = saved_logical_line;
  physical_file = saved_physical;
  physical_line = saved_physical_line;
}

namespace {

// Grows the buffer, when it must, so that a block can be read after the USED
// bytes of a line that has not ended yet.  Doubling keeps a line of many
// megabytes from costing a copy per block.
void make_room_after(int used) {
  constexpr int longest_line = 1 << 30;
  if (used > longest_line - input_block_size) msg_fatal("input line longer than %d bytes", longest_line);
  if (used + input_block_size <= buffer_length * 2) return;
  while (used + input_block_size > buffer_length * 2) buffer_length *= 2;
  buffer = static_cast<char *>(libtesk::xrealloc(buffer, static_cast<std::size_t>(buffer_length) * 2 + 2));
}

}  // namespace

char *input_next_buffer(char **start) {
  if (sb_index >= 0) {
    if (sb_index >= sb_length) {
      bool was_expansion = sb_is_expansion;
      std::free(sb_text);
      sb_text = nullptr;
      if (was_expansion) cond_check_unterminated(macro_nesting_depth);
      --macro_nesting_depth;
      if (saved_stack == nullptr) return nullptr;
      return resume_outer(start);
    }
    *start = sb_text + sb_index;
    sb_index = sb_length;
    return sb_text + sb_length;
  }

  if (partial_size > 0) {
    const std::ptrdiff_t carried = partial_where - buffer;
    make_room_after(partial_size);
    partial_where = buffer + carried;
    std::memmove(buffer + 1, partial_where, static_cast<std::size_t>(partial_size));
    buffer[1] = saved_char;
  }
  *start = buffer + 1;
  char *limit = input_file_next_block(buffer + 1 + partial_size);
  if (limit != nullptr) {
    // The carried part holds no line end: only what was read is searched.
    char *searched = buffer + 1 + partial_size;
    for (;;) {
      char *p = limit - 1;
      while (p >= searched && *p != '\n') --p;
      if (p >= searched) {
        ++p;
        partial_where = p;
        partial_size = static_cast<int>(limit - p);
        saved_char = *p;
        *p = 0;
        return partial_where;
      }
      // The line goes on past what was read: read on after it.
      int used = static_cast<int>(limit - (buffer + 1));
      make_room_after(used);
      *start = buffer + 1;
      searched = buffer + 1 + used;
      char *more = input_file_next_block(buffer + 1 + used);
      if (more == nullptr) {
        msg_warning("partial line at end of file ignored");
        partial_size = 0;
        partial_where = buffer + 1;
        if (saved_stack == nullptr) return nullptr;
        return resume_outer(start);
      }
      limit = more;
    }
  }
  if (partial_size > 0) msg_warning("partial line at end of file ignored");
  partial_size = 0;
  partial_where = buffer + 1;
  if (listing_flags) listing_file_ended();
  if (saved_stack == nullptr) return nullptr;
  return resume_outer(start);
}

void input_end_expansion() { sb_index = sb_length; }

void input_close_current() {
  input_file_close();
  partial_size = 0;
}

void input_scrub_release() {
  std::free(buffer);
  buffer = nullptr;
}

void input_bump_line() {
  if (sb_index >= 0) return;
  ++physical_line;
  // A line marker may name the largest line there is; the count stays there.
  if (logical_line >= 0 && logical_line < INT_MAX) ++logical_line;
}

int input_set_logical_line(const char *name, int line) {
  if (line >= 0)
    logical_line = line;
  else if (line == -2 && logical_line > 0)
    --logical_line;
  if (name != nullptr && (logical_file == nullptr || std::strcmp(logical_file, name) != 0)) {
    // Frags and messages keep the name for the rest of the run.
    logical_file = static_cast<const char *>(libtesk::obstack_copy0(&notes, name, std::strlen(name)));
    return 1;
  }
  return 0;
}

void input_where(const char **name, unsigned *line) {
  if (logical_file != nullptr && logical_line >= 0) {
    *name = logical_file;
    if (line) *line = static_cast<unsigned>(logical_line);
  } else if (physical_file != nullptr) {
    *name = physical_file;
    if (line) *line = physical_line;
  } else {
    *name = nullptr;
    if (line) *line = 0;
  }
}

bool input_seen_any_file() { return seen_file; }
bool input_reading_file() { return sb_index < 0; }
bool input_file_rereadable() { return file.regular; }
void input_reset() {
  // A run that ended inside included files or expansions left their levels.
  while (saved_stack != nullptr) pop_state();
  expanded_text_total = 0;
  input_file_close();
  file = file_state{};
  std::free(buffer);
  buffer = nullptr;
  buffer_length = input_block_size;
  partial_where = nullptr;
  partial_size = 0;
  saved_char = 0;
  physical_file = logical_file = nullptr;
  physical_line = 0;
  logical_line = -1;
  std::free(sb_text);
  sb_text = nullptr;
  sb_length = 0;
  sb_index = -1;
  sb_is_expansion = false;
  seen_file = false;
  macro_nesting_depth = 0;
}

}  // namespace zask
