// Warnings, errors, fatal errors and internal failures, with the source
// position of the statement being assembled.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libtesk/internal-error.h"
#include "libtesk/xmalloc.h"
#include "zask/as.h"

namespace zask {

namespace {

// Turns each warning or error into text, counts it, prints it to stderr and hands it to the
// listing, with report() doing the work for the four msg_warning and msg_error variants. Those
// differ only in severity and in whether the caller supplies the position. msg_fatal and the two
// internal-failure functions bypass report(): they print directly, leave the counters alone and
// end in xexit(1). A heading goes out once, ahead of the first message, and messages_reset() arms
// it again.
int warning_count = 0;
int error_count = 0;
bool identified = false;
// Within one statement given to the target, a text already reported is not
// repeated: each alternative form of an instruction reads the operands again.
bool in_statement = false;
// Filled only while in_statement is set, and emptied at each msg_statement_begin(), so the same
// text can appear again for the next statement.
std::vector<std::string> statement_texts;

void print_where(const char *file, unsigned line) {
  msg_identify_file(file);
  if (file != nullptr) std::fprintf(stderr, "%s:%u: ", file, line);
}

}  // namespace

void msg_identify_file(const char *file) {
  if (identified) return;
  identified = true;
  // Without a file from the caller, the current input position supplies one; if that is null too,
  // the heading is printed with no name.
  if (file == nullptr) {
    unsigned line;
    input_where(&file, &line);
  }
  if (file != nullptr) std::fprintf(stderr, "%s: ", file);
  std::fprintf(stderr, "Assembler messages:\n");
}

void msg_show_location() {
  const char *file;
  unsigned line;
  input_where(&file, &line);
  print_where(file, line);
}

namespace {

void report(bool warning, const char *file, unsigned line, bool at, const char *format, std::va_list ap) {
  // A suppressed warning leaves before anything is recorded, so it is neither counted nor listed.
  if (warning && warnings_suppressed) return;
  // Whole, however long: a message may quote a statement or a name of any
  // length.
  std::string text;
  {
    std::va_list sizing;
    // The sizing pass consumes its argument list, so it works on a copy and leaves ap intact for
    // the real formatting.
    va_copy(sizing, ap);
    int n = std::vsnprintf(nullptr, 0, format, sizing);
    va_end(sizing);
    if (n > 0) {
      // vsnprintf returns the length without the NUL but writes one: "bad" gives 3, needs 4 bytes,
      // and is trimmed back to 3 below. A result of zero or less leaves the text empty, and the
      // message is still issued.
      text.resize(static_cast<std::size_t>(n) + 1);
      std::vsnprintf(text.data(), text.size(), format, ap);
      text.resize(static_cast<std::size_t>(n));
    }
  }
  const char *buffer = text.c_str();
  if (in_statement) {
    // A repeat returns ahead of the counters, so one statement counts a given text once. Severity
    // is not compared.
    if (std::find(statement_texts.begin(), statement_texts.end(), buffer) != statement_texts.end()) return;
    statement_texts.emplace_back(buffer);
  }
  if (warning)
    ++warning_count;
  else
    ++error_count;
  if (!at) input_where(&file, &line);
  print_where(file, line);
  std::fprintf(stderr, "%s%s\n", warning ? "Warning: " : "Error: ", buffer);
  if (warning)
    listing_note_warning(buffer);
  else
    listing_note_error(buffer);
}

}  // namespace

void msg_statement_begin() {
  in_statement = true;
  statement_texts.clear();
}

void msg_statement_end() { in_statement = false; }

void msg_warning(const char *format, ...) {
  std::va_list ap;
  va_start(ap, format);
  report(true, nullptr, 0, false, format, ap);
  va_end(ap);
}

void msg_warning_at(const char *file, unsigned line, const char *format, ...) {
  std::va_list ap;
  va_start(ap, format);
  report(true, file, line, true, format, ap);
  va_end(ap);
}

void msg_error(const char *format, ...) {
  std::va_list ap;
  va_start(ap, format);
  report(false, nullptr, 0, false, format, ap);
  va_end(ap);
}

void msg_error_at(const char *file, unsigned line, const char *format, ...) {
  std::va_list ap;
  va_start(ap, format);
  report(false, file, line, true, format, ap);
  va_end(ap);
}

void msg_delete_output() { safe_output_discard_all(); }

void msg_fatal(const char *format, ...) {
  msg_show_location();
  std::fputs("Fatal error: ", stderr);
  std::va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  // Has to precede xexit, so that the temporaries are dropped and an old object is removed while
  // the slots are still known.
  msg_delete_output();
  libtesk::xexit(1);
}

void msg_report_errno(const char *format, const char *name) {
  // Taken first, because the printing below may change errno.
  int saved = errno;
  msg_show_location();
  std::fprintf(stderr, format, name);
  jorb_error_type code = jorb_get_error();
  // The library's own text is used only when it has a specific error; otherwise errno decides,
  // with EIO standing in for 0 so that a failure is not described as success.
  const char *text = code == jorb_error_no_error || code == jorb_error_system_call
                         ? std::strerror(saved != 0 ? saved : EIO)
                         : jorb_errmsg(code);
  std::fprintf(stderr, ": %s\n", text);
  // Both error sources are cleared so that a later report does not pick up this reason.
  errno = 0;
  jorb_set_error(jorb_error_no_error);
}

void msg_assert_fail(const char *file, int line, const char *function) {
  msg_show_location();
  std::fputs("Internal error!\n", stderr);
  if (function != nullptr)
    std::fprintf(stderr, "Assertion failure in %s at %s line %d.\n", function, file, line);
  else
    std::fprintf(stderr, "Assertion failure at %s line %d.\n", file, line);
  std::fputs("Please report this bug.\n", stderr);
  libtesk::internal_error_reached();
  libtesk::xexit(1);
}

void msg_internal_abort(const char *file, int line, const char *function) {
  msg_show_location();
  if (function != nullptr)
    std::fprintf(stderr, "Internal error, aborting at %s line %d in %s\n", file, line, function);
  else
    std::fprintf(stderr, "Internal error, aborting at %s line %d\n", file, line);
  std::fputs("Please report this bug.\n", stderr);
  libtesk::internal_error_reached();
  libtesk::xexit(1);
}

// Raises the count without printing, for errors whose text went out by another path;
// msg_report_errno, for one, prints without counting.
void msg_count_error() { ++error_count; }

int msg_warning_count() { return warning_count; }
int msg_error_count() { return error_count; }

void msg_format_value64(char *buffer, valueT value) {
  const auto v = static_cast<std::uint64_t>(value);
  // The buffer needs 9 bytes for 32-bit values and 17 otherwise: 0x1234 becomes "00001234" or
  // "0000000000001234". The wide form is printed in halves because unsigned long may hold only 32
  // bits.
  if (value_bits == 32)
    std::sprintf(buffer, "%08lx", static_cast<unsigned long>(v & 0xffffffffu));
  else
    std::sprintf(buffer, "%08lx%08lx", static_cast<unsigned long>(v >> 32), static_cast<unsigned long>(v & 0xffffffffu));
}

void messages_reset() {
  warning_count = error_count = 0;
  identified = false;
  in_statement = false;
  statement_texts.clear();
}

}  // namespace zask
