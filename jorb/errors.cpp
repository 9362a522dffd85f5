// The library's error code, its messages, the replaceable printer, internal
// checks and the stub operations that have no template form.
#include "jorb/libjorb.h"
#include "libtesk/internal-error.h"
#include "libtesk/version.h"

#include <libintl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const char jorb_version_string[] = TESK_VERSION;

// Without a translation in the catalogue, dgettext returns the message itself, so the result can
// always be printed.
const char *_jorb_text(const char *message) { return dgettext("jorb", message); }

namespace {

// Per thread, as a link may relocate sections on several threads at once.
thread_local jorb_error_type current_error = jorb_error_no_error;

// Indexed by error code, so the order must follow the enumeration, with the text for invalid codes
// last. The assertion below catches a missing or extra entry, but not two that are swapped.
const char *const error_messages[] = {
    "No error",
    "System call error",
    "Invalid jorb target",
    "File in wrong format",
    "Archive object file in wrong format",
    "Invalid operation",
    "Memory exhausted",
    "No symbols",
    "Archive has no index; run tolby to add one",
    "No more archived files",
    "Malformed archive",
    "File format not recognized",
    "File format is ambiguous",
    "Section has no contents",
    "Nonrepresentable section on output",
    "Symbol needs debug section which does not exist",
    "Bad value",
    "File truncated",
    "File too big",
    "#<Invalid error code>",
};
static_assert(sizeof error_messages / sizeof error_messages[0] == jorb_error_invalid_error_code + 1);

std::uintptr_t deprecated_mask = 0;

}  // namespace

const char *_jorb_error_program_name = nullptr;
// Also per thread: a replaced handler serves just the thread that set it, and a new thread starts
// with the default one.
thread_local jorb_error_handler_type _jorb_error_handler = _jorb_default_error_handler;

jorb_error_type jorb_get_error() { return current_error; }

void jorb_set_error(jorb_error_type code) { current_error = code; }

const char *jorb_errmsg(jorb_error_type code) {
  if (code == jorb_error_system_call) {
    // Reads errno at the time of the call, so ask for the text before another library call can
    // change it.
    int err = errno;
    const char *text = err != 0 ? std::strerror(err) : nullptr;
    if (text && *text) return text;
    // Static, so the returned pointer outlives the call; the next call that gets here overwrites
    // the text. The longest result needs 32 of the 40 bytes.
    static char buffer[40];
    std::snprintf(buffer, sizeof buffer, "undocumented error #%d", err);
    return buffer;
  }
  unsigned index = static_cast<unsigned>(code);
  // A negative code turns into a large unsigned value, so this one test catches both ends of the
  // range.
  if (index > jorb_error_invalid_error_code) index = jorb_error_invalid_error_code;
  return JORB_TEXT(error_messages[index]);
}

void jorb_perror(const char *message) {
  if (current_error == jorb_error_system_call) {
    std::perror(message);
    return;
  }
  if (message == nullptr || *message == '\0')
    std::fprintf(stderr, "%s\n", jorb_errmsg(current_error));
  else
    std::fprintf(stderr, "%s: %s\n", message, jorb_errmsg(current_error));
}

void _jorb_default_error_handler(const char *format, ...) {
  // One buffered write per message, so interleaving with other output stays whole.
  char stack[512];
  int head = _jorb_error_program_name
                 ? std::snprintf(stack, sizeof stack, "%s: ", _jorb_error_program_name)
                 : std::snprintf(stack, sizeof stack, "JORB: ");
  if (head < 0) head = 0;
  std::va_list ap;
  va_start(ap, format);
  // Measuring the message uses up an argument list, so it works on a copy and AP stays fresh for
  // the real formatting.
  std::va_list ap2;
  va_copy(ap2, ap);
  int body = std::vsnprintf(nullptr, 0, format, ap2);
  va_end(ap2);
  if (body < 0) body = 0;
  // The 2 extra bytes hold the newline and the terminating null. With the prefix "JORB: " and a
  // body of 20, the total is 28, of which 27 are written.
  std::size_t total = static_cast<std::size_t>(head) + static_cast<std::size_t>(body) + 2;
  char *buffer = total <= sizeof stack ? stack : static_cast<char *>(std::malloc(total));
  if (buffer == nullptr) {
    // Out of memory: print in pieces rather than not at all.
    std::fputs(_jorb_error_program_name ? _jorb_error_program_name : "JORB", stderr);
    std::fputs(": ", stderr);
    std::vfprintf(stderr, format, ap);
    std::fputc('\n', stderr);
    va_end(ap);
    return;
  }
  if (buffer != stack) std::memcpy(buffer, stack, static_cast<std::size_t>(head));
  std::vsnprintf(buffer + head, total - head, format, ap);
  va_end(ap);
  // Replaces the terminating null that vsnprintf put here, so the buffer is then written by length
  // and not as a string.
  buffer[head + body] = '\n';
  std::fwrite(buffer, 1, static_cast<std::size_t>(head + body + 1), stderr);
  if (buffer != stack) std::free(buffer);
}

// Returns the previous handler so that the caller can restore it. The handler is called without a
// null test, so it must point to a function.
jorb_error_handler_type jorb_set_error_handler(jorb_error_handler_type handler) {
  jorb_error_handler_type old = _jorb_error_handler;
  _jorb_error_handler = handler;
  return old;
}

jorb_error_handler_type jorb_get_error_handler() { return _jorb_error_handler; }

// Only the pointer is kept, so the name must stay valid while messages may be printed. Unlike the
// handler, it is shared by all threads.
void jorb_set_error_program_name(const char *name) { _jorb_error_program_name = name; }

void jorb_assert(const char *file, int line) {
  (*_jorb_error_handler)(JORB_TEXT("JORB %s assertion fail %s:%d"), jorb_version_string, file, line);
  libtesk::internal_error_reached();
}

// While this is set, _jorb_abort on the same thread throws jorb_abort_unwound and prints nothing,
// so the code that sets it must catch that.
thread_local bool jorb_abort_unwinds = false;

void _jorb_abort(const char *file, int line, const char *function) {
  if (jorb_abort_unwinds) throw jorb_abort_unwound{};
  if (function != nullptr)
    (*_jorb_error_handler)(JORB_TEXT("JORB %s internal error, aborting at %s line %d in %s\n"),
                           jorb_version_string, file, line, function);
  else
    (*_jorb_error_handler)(JORB_TEXT("JORB %s internal error, aborting at %s line %d\n"),
                           jorb_version_string, file, line);
  (*_jorb_error_handler)(JORB_TEXT("Please report this bug.\n"));
  libtesk::internal_error_reached();
  // Reached only if the call above returns; it keeps _jorb_abort from ever returning to its
  // caller.
  std::exit(1);
}

void warn_deprecated(const char *what, const char *file, int line, const char *function) {
  // Each caller is warned once: the complement of its pointer's bits is
  // remembered, and a caller whose bits are already covered stays silent.
  std::uintptr_t bits = ~reinterpret_cast<std::uintptr_t>(function);
  // In four bits, a caller at 0xa stores 0x5; one at 0xb then has bits 0x4, which are covered, and
  // gets no warning. A null FUNCTION stores all bits, which silences every later call.
  if ((deprecated_mask & bits) == bits) return;
  if (function != nullptr)
    std::fprintf(stderr, JORB_TEXT("Deprecated %s called at %s line %d in %s\n"), what, file, line,
                 function);
  else
    std::fprintf(stderr, JORB_TEXT("Deprecated %s called\n"), what);
  deprecated_mask |= bits;
}

jorb_boolean _jorb_nocore_core_file_matches_executable_p(jorb *, jorb *) {
  jorb_set_error(jorb_error_invalid_operation);
  return false;
}

char *_jorb_nocore_core_file_failing_command(jorb *) {
  jorb_set_error(jorb_error_invalid_operation);
  return nullptr;
}

// A return of 0 alone means no signal is known; the error code tells that the operation is not
// supported.
int _jorb_nocore_core_file_failing_signal(jorb *) {
  jorb_set_error(jorb_error_invalid_operation);
  return 0;
}

// Reports a wrong format, not an invalid operation as the core file stubs above do.
const jorb_target *_jorb_dummy_target(jorb *) {
  jorb_set_error(jorb_error_wrong_format);
  return nullptr;
}
