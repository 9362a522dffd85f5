// The entry points over the compiler and matcher: the traditional,
// one-pattern and POSIX-style interfaces, and the error texts.

#include "libtesk/regex.h"

#include <cstdlib>
#include <cstring>

namespace libtesk {

namespace {

// Wraps the compiler and matcher in three interfaces that differ mainly in who owns the pattern
// buffer and where the syntax comes from. The traditional and one-pattern compile calls read this
// process-wide value at the moment they run, so a later change leaves compiled patterns as they
// are. The POSIX-style calls ignore it and pick a preset from their flags. Each compile call sets
// the buffer's option fields before it runs the compiler, and matching then goes through
// regex_search.
regex_syntax_bits current_syntax = 0;

// Returned exactly as written, without translation.
constexpr const char *kErrorTexts[] = {
    "Success",
    "No match",
    "Invalid regular expression",
    "Invalid collation character",
    "Invalid character class name",
    "Trailing backslash",
    "Invalid back reference",
    "Unmatched [ or [^",
    "Unmatched ( or \\(",
    "Unmatched \\{",
    "Invalid content of \\{\\}",
    "Invalid range end",
    "Memory exhausted",
    "Invalid preceding regular expression",
    "Premature end of regular expression",
    "Regular expression too big",
    "Unmatched ) or \\)",
};
// Must stay the code of the table's last entry: regex_error_text uses it as the upper bound for
// indexing, and the texts stand in the order of regex_error_code.
constexpr int kLastErrorCode = REGEX_ERPAREN;

const char *text_of(int code) { return code ? kErrorTexts[code] : nullptr; }

// The hidden buffer of the one-pattern interface.
regex_pattern_buffer static_buffer;
// Whether it holds a pattern that compiled; a failed compilation leaves
// none, so its half-built program is never run.
bool static_ready = false;

}  // namespace

regex_syntax_bits regex_set_syntax(regex_syntax_bits syntax) {
  regex_syntax_bits previous = current_syntax;
  current_syntax = syntax;
  return previous;
}

const char *regex_compile_buffer(const char *pattern, std::size_t length,
                                 regex_pattern_buffer *buffer) {
  // The compiler expects these fields to be set beforehand. The memory, fastmap and translate
  // fields stay as the caller left them, so they must hold valid values or null.
  buffer->regs_allocated = REGEX_REGS_UNALLOCATED;
  buffer->no_sub = 0;
  buffer->newline_anchor = 1;
  return text_of(regex_compile_program(pattern, length, current_syntax, buffer));
}

void regex_set_registers(regex_pattern_buffer *buffer, regex_registers *regs, unsigned count,
                         std::int32_t *starts, std::int32_t *ends) {
  if (count) {
    buffer->regs_allocated = REGEX_REGS_REALLOCATE;
    regs->num_regs = count;
    regs->start = starts;
    regs->end = ends;
  } else {
    buffer->regs_allocated = REGEX_REGS_UNALLOCATED;
    regs->num_regs = 0;
    regs->start = regs->end = nullptr;
  }
}

const char *regex_compile_static(const char *pattern) {
  // After a failed compilation a null pattern gets the error too, because the earlier program has
  // been overwritten.
  if (!pattern)
    return static_ready ? nullptr : "No previous regular expression";
  if (!static_buffer.buffer) {
    static_buffer.buffer = static_cast<unsigned char *>(std::malloc(200));
    if (!static_buffer.buffer)
      return text_of(REGEX_ESPACE);
    static_buffer.allocated = 200;
    static_buffer.fastmap = static_cast<char *>(std::malloc(256));
    if (!static_buffer.fastmap)
      return text_of(REGEX_ESPACE);
  }
  static_buffer.newline_anchor = 1;
  int code = regex_compile_program(pattern, std::strlen(pattern), current_syntax, &static_buffer);
  static_ready = code == REGEX_OK;
  return text_of(code);
}

int regex_match_static(const char *string) {
  if (!static_ready)
    return 0;
  int length = int(std::strlen(string));
  // Offset 0 is a valid match, hence the test against 0; -1 (none) and -2 (internal failure) both
  // give 0.
  return regex_search(&static_buffer, string, length, 0, length, nullptr) >= 0 ? 1 : 0;
}

// Starts by overwriting the whole buffer, so one still holding a program must go through
// regex_posix_free first. Error returns leave the memory obtained so far in the buffer for that
// same call to release.
int regex_posix_compile(regex_pattern_buffer *buffer, const char *pattern, int flags) {
  *buffer = regex_pattern_buffer{};
  buffer->fastmap = static_cast<char *>(std::malloc(256));
  if (!buffer->fastmap)
    return REGEX_ESPACE;

  if (flags & REGEX_ICASE) {
    buffer->translate = static_cast<unsigned char *>(std::malloc(256));
    if (!buffer->translate)
      return REGEX_ESPACE;
    // Folds ASCII capitals only: 'Q' maps to 'q', while digits and bytes from 128 up map to
    // themselves.
    for (unsigned c = 0; c < 256; ++c)
      buffer->translate[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }

  bool extended = flags & REGEX_EXTENDED;
  regex_syntax_bits syntax = extended ? RX_SYNTAX_POSIX_EXTENDED : RX_SYNTAX_POSIX_BASIC;
  if (flags & REGEX_NEWLINE) {
    // The newline presets drop RX_DOT_NEWLINE and add RX_NEGATED_LIST_NOT_NEWLINE, so neither .
    // nor a negated list matches a newline.
    syntax = extended ? RX_SYNTAX_POSIX_EXTENDED_NEWLINE : RX_SYNTAX_POSIX_BASIC_NEWLINE;
    buffer->newline_anchor = 1;
  }
  buffer->no_sub = (flags & REGEX_NOSUB) ? 1 : 0;

  int code = regex_compile_program(pattern, std::strlen(pattern), syntax, buffer);
  // POSIX knows a stray close parenthesis only as an unmatched one.
  if (code == REGEX_ERPAREN)
    code = REGEX_EPAREN;
  // The fastmap is optional, so when it can't be built it is dropped and the compilation still
  // succeeds.
  if (code == REGEX_OK && regex_build_fastmap(buffer) == -2) {
    std::free(buffer->fastmap);
    buffer->fastmap = nullptr;
  }
  return code;
}

int regex_posix_execute(const regex_pattern_buffer *buffer, const char *string, std::size_t count,
                        regex_match_offsets *offsets, int flags) {
  // The flags go into a shallow copy, which leaves the caller's const buffer unchanged but shares
  // its program and tables; the copy must not be freed.
  regex_pattern_buffer copy = *buffer;
  copy.not_bol = (flags & REGEX_NOTBOL) ? 1 : 0;
  copy.not_eol = (flags & REGEX_NOTEOL) ? 1 : 0;
  copy.regs_allocated = REGEX_REGS_FIXED;
  int length = int(std::strlen(string));

  if (copy.no_sub || count == 0)
    return regex_search(&copy, string, length, 0, length, nullptr) >= 0 ? 0 : 1;

  if (count > 0x7fffffff / sizeof(std::int32_t))
    return 1;
  regex_registers regs;
  regs.num_regs = unsigned(count);
  regs.start = static_cast<std::int32_t *>(std::malloc(count * sizeof(std::int32_t)));
  regs.end = static_cast<std::int32_t *>(std::malloc(count * sizeof(std::int32_t)));
  int result = 1;
  // A failed allocation is reported as 1, the same as no match, and offsets is then left
  // unwritten.
  if (regs.start && regs.end && regex_search(&copy, string, length, 0, length, &regs) >= 0) {
    for (std::size_t i = 0; i < count; ++i)
      offsets[i] = {regs.start[i], regs.end[i]};
    result = 0;
  }
  std::free(regs.start);
  std::free(regs.end);
  return result;
}

std::size_t regex_error_text(int code, const regex_pattern_buffer *, char *text, std::size_t size) {
  if (code < 0 || code > kLastErrorCode)
    std::abort();
  const char *message = kErrorTexts[code];
  std::size_t length = std::strlen(message) + 1;
  if (size > 0) {
    // With size 5, "No match" (length 9) copies 4 bytes, ends as "No m" plus a NUL, and still
    // returns 9. Size 0 writes nothing, so it can be used to ask for the room needed.
    std::size_t n = length <= size ? length : size - 1;
    std::memcpy(text, message, n);
    if (n < length)
      text[n] = '\0';
  }
  return length;
}

void regex_posix_free(regex_pattern_buffer *buffer) {
  std::free(buffer->buffer);
  std::free(buffer->fastmap);
  std::free(buffer->translate);
  // Clearing the pointers means a repeated call only frees null; the struct itself remains the
  // caller's.
  buffer->buffer = nullptr;
  buffer->fastmap = nullptr;
  buffer->translate = nullptr;
  buffer->allocated = buffer->used = 0;
  buffer->fastmap_accurate = 0;
}

}  // namespace libtesk
