// Errors, quits, warnings and internal problems as the debugger reports them,
// yes-or-no questions, and checked allocation.
#include "brix/reporting.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#include <unistd.h>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/command-loop.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "jorb/jorb.h"
#include "libtesk/internal-error.h"

// The three prefixes may each stay null, and then nothing is put before the text. They go to the
// error stream only and are not part of the text kept in last_error_stream.
const char *error_prefix;
const char *quit_prefix;
const char *warning_prefix;

internal_problem internal_error_problem = {"internal-error", PROBLEM_ASK, PROBLEM_ASK};
internal_problem internal_warning_problem = {"internal-warning", PROBLEM_ASK, PROBLEM_ASK};

// When set, this hook answers every ask_yes_no question in place of the terminal, even if input is
// not interactive.
int (*query_hook)(const char *format, std::va_list args);

ui_file_object *last_error_stream;

namespace {

// Counts how deep internal problem handling has nested. It returns to 0 only when the session goes
// on, so a problem raised while another is being reported finds it nonzero.
int internal_problem_depth;

void write_to_stream(void *destination, const char *bytes, long length) {
  stream_write_bytes(static_cast<ui_file_object *>(destination), bytes, length);
}

void delete_stream(void *stream) { stream_delete(static_cast<ui_file_object *>(stream)); }


// Follows the three-valued policy: yes, no, or ask the user.
bool decide(int policy, const char *question, const char *message) {
  // A policy outside the three values is itself an internal error. Since internal_problem_va is
  // still at depth 1 here, that report ends in its recursive branch and aborts.
  switch (policy) {
    case PROBLEM_YES: return true;
    case PROBLEM_NO: return false;
    case PROBLEM_ASK: return ask_yes_no(question, message) != 0;
    default: report_internal_error(__FILE_NAME__, __LINE__, "bad switch");
  }
}

// Returns only if the decision is not to quit. The callers then choose what follows: the error
// variant unwinds, the warning variant goes back to the code that raised it.
void internal_problem_va(internal_problem *problem, const char *file, int line,
                         const char *format, std::va_list args) {
  static const char recursive[] = "Recursive internal problem.\n";
  switch (internal_problem_depth) {
    case 0:
      internal_problem_depth = 1;
      break;
    // A second problem came up during the first report, so formatting and the debugger's own
    // streams are avoided: a fixed string goes to stderr and the process aborts.
    case 1:
      internal_problem_depth = 2;
      std::fputs(recursive, stderr);
      std::abort();
    // Even the depth 1 exit failed, so stdio is bypassed too. The raw write leaves out the
    // terminating null through the minus 1, and _Exit runs no exit handlers that might fail again.
    default:
      internal_problem_depth = 3;
      if (::write(2, recursive, sizeof recursive - 1) < 0) {
      }
      std::_Exit(1);
  }
  target_terminal_ours();
  start_fresh_line();
  std::string reason = format_text_va(format, args);
  char *message = nullptr;
  alloc_printf(&message,
               "%s:%d: %s: %s\nA problem internal to BRIX has been detected,\nfurther debugging "
               "may prove unreliable.",
               file, line, problem->name, reason.c_str());
  // Both questions below still use the message, so this mark is run only after them.
  cleanup_entry *mark = push_cleanup(free_block_cleanup, message);
  // A question shows the message; when none will be asked the message is
  // printed anyway, so a session never ends or goes on without saying why.
  bool asked = problem->should_quit == PROBLEM_ASK && query_hook == nullptr && input_is_interactive();
  if (!asked) {
    stream_puts_raw(message, brix_stderr);
    stream_puts_raw("\n", brix_stderr);
    stream_flush(brix_stderr);
  }
  // Code running the debugger in process learns of its own faults here,
  // with the message, since the console may not be standard error.
  if (problem == &internal_error_problem)
    libtesk::internal_error_reached(message);
  // With input not interactive and no hook, ask_yes_no returns 1, so PROBLEM_ASK for both policies
  // means quitting with a core file.
  bool quit = decide(problem->should_quit, _("%s\nQuit this debugging session? "), message);
  bool dump_core = decide(problem->should_dump_core, _("%s\nCreate a core file of BRIX? "), message);
  // The core file answer matters only when quitting: abort then ends the process by SIGABRT, while
  // a plain quit exits with status 1.
  if (quit) {
    if (dump_core)
      std::abort();
    std::exit(1);
  }
  run_cleanups_to(mark);
  internal_problem_depth = 0;
}

}  // namespace

void create_last_error_stream() {
  if (last_error_stream == nullptr)
    last_error_stream = open_memory_stream();
}

// The stream is registered as a cleanup before use because report_error_from_stream unwinds and
// never comes back here to delete it.
void report_error_va(const char *format, std::va_list args) {
  ui_file_object *stream = open_memory_stream();
  push_cleanup(delete_stream, stream);
  std::string text = format_text_va(format, args);
  stream_puts_raw(text.c_str(), stream);
  report_error_from_stream(stream);
}

void report_error(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  report_error_va(format, args);
}

void report_error_from_stream(ui_file_object *stream) {
  create_last_error_stream();
  // Rewinding first makes the new text replace that of the previous error.
  stream_rewind(last_error_stream);
  stream_put(stream, write_to_stream, last_error_stream);
  target_terminal_ours();
  mark_wrap_point("");
  // Pending normal output is flushed first so that the error text appears after it.
  stream_flush(brix_stdout);
  annotation_emit_error_begin();
  if (error_prefix != nullptr)
    stream_puts_paged(error_prefix, brix_stderr);
  stream_put(stream, write_to_stream, brix_stderr);
  stream_puts_paged("\n", brix_stderr);
  stream_flush(brix_stderr);
  unwind_to_catcher(RETURN_ERROR);
}

// Creating the stream on demand makes this callable before any error has been reported.
char *report_last_error_text() {
  create_last_error_stream();
  return stream_contents_copy(last_error_stream, nullptr);
}

void report_warning_va(const char *format, std::va_list args) {
  target_terminal_ours();
  mark_wrap_point("");
  stream_flush(brix_stdout);
  std::string text;
  if (warning_prefix != nullptr)
    text = warning_prefix;
  text += format_text_va(format, args);
  text += '\n';
  stream_puts_raw(text.c_str(), brix_stderr);
  stream_flush(brix_stderr);
}

void report_warning(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  report_warning_va(format, args);
  va_end(args);
}

// Does not return: if the user declines to quit, the problem ends as an ordinary error, so callers
// need no code after it.
void report_internal_error_va(const char *file, int line, const char *format, std::va_list args) {
  internal_problem_va(&internal_error_problem, file, line, format, args);
  unwind_to_catcher(RETURN_ERROR);
}

void report_internal_error(const char *file, int line, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  report_internal_error_va(file, line, format, args);
}

void report_internal_warning_va(const char *file, int line, const char *format,
                                std::va_list args) {
  internal_problem_va(&internal_warning_problem, file, line, format, args);
}

void report_internal_warning(const char *file, int line, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  report_internal_warning_va(file, line, format, args);
  va_end(args);
}

// Both output streams are flushed before the wait, since only bytes already handed to descriptor 1
// can drain.
void raise_quit() {
  serial_line *serial = serial_open_descriptor(1);
  target_terminal_ours();
  mark_wrap_point(nullptr);
  stream_flush(brix_stdout);
  stream_flush(brix_stderr);
  serial_wait_output_drained(serial);
  serial_release_descriptor(serial);
  annotation_emit_error_begin();
  if (quit_prefix != nullptr)
    stream_puts_raw(quit_prefix, brix_stderr);
  if (target_has_terminal_ours())
    stream_puts_raw(_("Quit (expect signal SIGINT when the program is resumed)\n"), brix_stderr);
  else
    stream_puts_raw(_("Quit\n"), brix_stderr);
  unwind_to_catcher(RETURN_QUIT);
}

// Has the signature of a signal handler and only sets a flag, because the flushing and unwinding
// in raise_quit are not fit for signal context.
void request_quit(int) { quit_request_flag = 1; }

// Returns nonzero for yes. The hook is tried first, then input that is not interactive counts as
// yes, and only then is the terminal asked until it gives y, n or end of file.
int ask_yes_no(const char *format, ...) {
  std::va_list args;
  if (query_hook != nullptr) {
    va_start(args, format);
    int answer = query_hook(format, args);
    va_end(args);
    return answer;
  }
  if (!input_is_interactive())
    return 1;
  va_start(args, format);
  std::string question = format_text_va(format, args);
  va_end(args);
  int answer = 1;
  for (;;) {
    mark_wrap_point("");
    stream_flush(brix_stdout);
    if (annotation_level > 1)
      puts_raw("\n\032\032pre-query\n");
    puts_paged(question.c_str());
    puts_paged(_("(y or n) "));
    if (annotation_level > 1)
      puts_raw("\n\032\032query\n");
    mark_wrap_point("");
    stream_flush(brix_stdout);
    int c = std::fgetc(stdin);
    // Clears the end-of-file state, which would otherwise stick to stdin and affect later reads.
    std::clearerr(stdin);
    if (c == EOF) {
      answer = 1;
      break;
    }
    // Drops the rest of the line, so for "yes" the "es" is not taken as further answers. After a
    // bare newline there is nothing to drop, and reading on would wait for another line.
    if (c != '\n') {
      for (int rest = std::fgetc(stdin); rest != EOF && rest != '\n' && rest != '\r';
           rest = std::fgetc(stdin)) {
      }
      std::clearerr(stdin);
    }
    // Turns lower case into upper case: 'y' is 121 and becomes 89, 'Y'. An empty line gives 10,
    // matches neither letter and asks again.
    if (c >= 97)
      c -= 32;
    if (c == 'Y') {
      answer = 1;
      break;
    }
    if (c == 'N') {
      answer = 0;
      break;
    }
    puts_paged(_("Please answer y or n.\n"));
  }
  if (annotation_level > 1)
    puts_raw("\n\032\032post-query\n");
  return answer;
}

// Numbers unknown to the C library get a text in the static buffer, such as "(undocumented errno
// 9999)", which the next unknown number overwrites. Callers must not free the result.
const char *errno_text(int error_number) {
  static char buffer[64];
  const char *text = std::strerror(error_number);
  if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0) {
    std::snprintf(buffer, sizeof buffer, "(undocumented errno %d)", error_number);
    return buffer;
  }
  return text;
}

void raise_errno_error(const char *text) {
  // The text is built before errno is cleared below, and is passed on through "%s." so that
  // percent signs in it are not read as formats.
  std::string message = std::string(text) + ": " + errno_text(errno);
  jorb_set_error(jorb_error_no_error);
  errno = 0;
  report_error("%s.", message.c_str());
}

void print_system_error(const char *text, int error_number) {
  stream_flush(brix_stdout);
  std::string message = std::string(text) + ": " + errno_text(error_number) + ".\n";
  stream_puts_raw(message.c_str(), brix_stderr);
}

void *checked_alloc(std::size_t size) {
  // malloc(0) may return null, which would look like exhausted memory, so at least one byte is
  // requested.
  if (size == 0)
    size = 1;
  void *block = std::malloc(size);
  if (block == nullptr)
    report_out_of_memory(long(size));
  return block;
}

void *checked_realloc(void *block, std::size_t size) {
  // Resizing to zero could free the block and return null, so one byte is kept instead.
  if (size == 0)
    size = 1;
  void *result = block ? std::realloc(block, size) : std::malloc(size);
  if (result == nullptr)
    report_out_of_memory(long(size));
  return result;
}

void *checked_calloc(std::size_t count, std::size_t size) {
  if (count == 0 || size == 0)
    count = size = 1;
  void *block = std::calloc(count, size);
  if (block == nullptr)
    report_out_of_memory(long(count * size));
  return block;
}

void checked_free(void *block) { std::free(block); }

// The pool versions ignore their first argument and use the plain heap, so each block must be
// freed on its own.
void *pool_alloc_checked(void *, std::size_t size) { return checked_alloc(size); }
void *pool_realloc_checked(void *, void *block, std::size_t size) {
  return checked_realloc(block, size);
}
void *pool_calloc_checked(void *, std::size_t count, std::size_t size) {
  return checked_calloc(count, size);
}
void pool_free_checked(void *, void *block) { checked_free(block); }

void report_out_of_memory(long size) {
  // A request too large for long arrives here negative, for example the largest size_t as -1, and
  // gets the message without a byte count.
  if (size > 0)
    report_internal_error(__FILE_NAME__, __LINE__,
                          "virtual memory exhausted: can't allocate %ld bytes.", size);
  report_internal_error(__FILE_NAME__, __LINE__, "virtual memory exhausted.");
}

// On return *result is a non-null buffer that the caller must free; failures do not return.
void alloc_vprintf(char **result, const char *format, std::va_list args) {
  int length = vasprintf(result, format, args);
  if (length < 0)
    report_internal_error(__FILE_NAME__, __LINE__, "vasprintf call failed (errno %d)", errno);
  if (*result == nullptr)
    report_internal_error(__FILE_NAME__, __LINE__, "vasprintf returned NULL buffer (errno %d)",
                          errno);
}

void alloc_printf(char **result, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  alloc_vprintf(result, format, args);
  va_end(args);
}

std::string format_text_va(const char *format, std::va_list args) {
  char *text = nullptr;
  alloc_vprintf(&text, format, args);
  std::string result(text);
  checked_free(text);
  return result;
}

// Copies exactly length bytes, so text needs no terminator: "abc" with length 2 gives "ab". The
// caller frees the copy.
char *copy_string_n(const char *text, std::size_t length) {
  auto *copy = static_cast<char *>(checked_alloc(length + 1));
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

char *pool_copy_string_n(void *, const char *text, std::size_t length) {
  return copy_string_n(text, length);
}

char *pool_copy_string(void *, const char *text) { return copy_string_n(text, std::strlen(text)); }

// Keeps reading after short reads: 60 and then 40 bytes satisfy a count of 100. A result below
// count means end of file, and a negative one means an error, even if some bytes were already
// stored.
long read_all_bytes(int descriptor, char *buffer, long count) {
  long done = 0;
  while (done < count) {
    ssize_t n = ::read(descriptor, buffer + done, std::size_t(count - done));
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so it is simply tried again.
      if (errno == EINTR)
        continue;
      return long(n);
    }
    if (n == 0)
      break;
    done += long(n);
  }
  return done;
}

// Any character in blanks separates words, runs of them yield no empty words, and null text gives
// an empty list.
std::vector<std::string> split_words(const char *text, const char *blanks) {
  std::vector<std::string> words;
  std::string_view rest = text != nullptr ? text : "";
  for (std::size_t start; (start = rest.find_first_not_of(blanks)) != std::string_view::npos;) {
    // The last word has no blank after it, so the search gives npos and min cuts it to the size.
    // For " ab c" the first pass takes 1 to 3, leaving " c", and the second takes 1 to 2.
    std::size_t end = std::min(rest.find_first_of(blanks, start), rest.size());
    words.emplace_back(rest.substr(start, end - start));
    rest.remove_prefix(end);
  }
  return words;
}
