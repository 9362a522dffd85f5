// The monitor engine's dialogue: formatting and sending commands, waiting
// for their echo, reading characters with newline folding, and waiting for
// literal texts, patterns and the prompt.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "brix/catchers.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/cli/settings.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/remote/monitor.h"
#include "brix/remote/remote.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "libtesk/regex.h"

// Carries the text conversation with a ROM monitor over one serial line. Commands are built from
// templates by monitor_format, sent, and in the usual case read back as an echo before the caller
// goes on to the reply. Incoming characters pass through monitor_next_char, which handles
// time-outs, strips the eighth bit and folds newlines; the waits for texts, patterns and prompts
// are built on it. The current monitor, the line and the time-out are shared with the target
// operations, which must set the first two before a dialogue starts.
const monitor_ops *current_monitor;
serial_line *monitor_line;
int monitor_timeout = 30;
int monitor_debug;
int monitor_hashmark;

using namespace libtesk;

namespace {

// The limit for one formatted command, its final null counted: 1999 characters pass and 2000 raise
// an internal error.
constexpr std::size_t SEND_BUFFER = 2000;
constexpr int PATTERN_BUFFER = 2048;

// 0 other, 1 after a line feed, 2 after a carriage return, 3 after a
// folded pair.
int fold_state;

void trace(const char *format, const std::string &text = "") {
  if (monitor_debug)
    stream_print_raw(brix_stdlog, format, text.c_str());
}

void send(const char *format, std::initializer_list<monitor_arg> arguments) {
  std::string text = monitor_format(format, arguments);
  if (text.size() + 1 > SEND_BUFFER)
    report_internal_error(__FILE__, __LINE__, _("failed internal consistency check"));
  trace("sent[%s]\n", monitor_escape_text(text.c_str(), int(text.size())));
  monitor_line_write(text.data(), int(text.size()));
}

}  // namespace

// Expands a template in the style of printf from typed arguments. "ms %x %02x\r" with 0x2000 and 5
// becomes "ms 2000 05\r". An argument is used up by each conversion except "%%", and numbers are
// handled in 64 bits whatever the template says, so templates carry no length modifiers.
std::string monitor_format(const char *format, std::initializer_list<monitor_arg> arguments) {
  std::string out;
  const monitor_arg *next = arguments.begin();
  auto take = [&]() -> monitor_arg {
    // A template with more conversions than arguments gets zeros, which print as 0 for numbers and
    // as nothing for strings.
    if (next == arguments.end())
      return monitor_arg(std::uint64_t(0));
    return *next++;
  };
  for (const char *p = format; *p != '\0'; p++) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    std::string conversion = "%";
    p++;
    // Only a width of up to seven digits is accepted between the percent sign and the letter;
    // flags and precisions are not parsed.
    for (int digits = 0; digits < 7 && *p >= '0' && *p <= '9'; digits++)
      conversion += *p++;
    char letter = *p;
    // A lone percent sign at the end of the template is dropped.
    if (letter == '\0')
      break;
    if (letter == '%') {
      out += '%';
      continue;
    }
    monitor_arg arg = take();
    char text[64];
    // A letter of this engine's own, not of printf: plain lower-case hexadecimal, with any width
    // ignored.
    if (letter == 'A') {
      std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(arg.number));
      out += text;
    } else if (letter == 's') {
      // The first snprintf call only measures, so a long string is not cut at the size of a fixed
      // buffer. The second may write one character past the measured length because a std::string
      // keeps room for its final null.
      conversion += 's';
      std::string piece(std::size_t(std::snprintf(nullptr, 0, conversion.c_str(),
                                                  arg.text ? arg.text : "")),
                        '\0');
      std::snprintf(piece.data(), piece.size() + 1, conversion.c_str(), arg.text ? arg.text : "");
      out += piece;
    } else {
      // The number is passed as unsigned long long, so the conversion has to say so: %02x is
      // turned into %02llx.
      conversion += "ll";
      conversion += letter;
      std::snprintf(text, sizeof text, conversion.c_str(),
                    static_cast<unsigned long long>(arg.number));
      out += text;
    }
  }
  return out;
}

// Makes control characters visible for traces and error texts: a carriage return becomes \r and
// the code 3 becomes \x03. A length of 0 or less means that the text ends at its null.
std::string monitor_escape_text(const char *text, int length) {
  if (length <= 0)
    length = int(std::strlen(text));
  std::string out;
  for (int i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
    case '\b': out += "\\b"; break;
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\v': out += "\\v"; break;
    case '\f': out += "\\f"; break;
    case '\r': out += "\\r"; break;
    case '\\': out += "\\\\"; break;
    default:
      if (c >= 0x20 && c < 0x7f) {
        out += char(c);
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        out += hex;
      }
    }
  }
  return out;
}

// A failed write is only reported. The caller carries on, and the trouble shows at its next read.
void monitor_line_write(const char *text, int length) {
  if (serial_write(monitor_line, text, length) != 0)
    stream_print_raw(brix_stderr, _("serial_write failed: %s\n"), std::strerror(errno));
}

// Reads up to the end of the echo, so that the next read begins with the monitor's reply and not
// with the command itself. A monitor that does not echo would leave this waiting until the
// time-out.
void monitor_command_echoed(const char *format, std::initializer_list<monitor_arg> arguments) {
  std::string text = monitor_format(format, arguments);
  // The text is already formatted, so it goes through "%s": a percent sign that came in with an
  // argument must not be expanded again.
  send("%s", {text.c_str()});
  trace("ExpectEcho\n");
  monitor_wait_for_text(text.c_str(), nullptr, 0);
}

void monitor_command_no_echo(const char *format, std::initializer_list<monitor_arg> arguments) {
  send(format, arguments);
}

// Called when a line is opened, so that a newline left half folded on the previous line cannot
// swallow the first character of the new one.
void monitor_reset_folding() { fold_state = 0; }

int monitor_next_char(int timeout) {
  for (;;) {
    int c = serial_readchar(monitor_line, timeout);
    if (c == SERIAL_TIMEOUT)
      report_error(_("Timeout reading from remote system."));
    if (c == SERIAL_EOF)
      report_error(_("Remote connection closed"));
    if (c < 0)
      raise_errno_error("remote-monitor");
    // The serial results for time-out, end of file and error have to be tested before this, since
    // masking would turn them into ordinary characters. It leaves 7 bits, dropping a parity bit.
    c &= 0x7f;
    if (monitor_debug || remote_debug) {
      char one[2] = {char(c), '\0'};
      print_debug_escaped("read -->", one, "<--");
    }
    // A carriage return, a line feed, or the two together in either order all reach the caller as
    // one carriage return. State 3 ends a pair, so the next newline counts again: "\r\n\r\n"
    // yields two carriage returns, not one.
    if (current_monitor != nullptr && (current_monitor->flags & MONF_FOLD_NEWLINES) != 0) {
      if ((c == '\r' && fold_state == 1) || (c == '\n' && fold_state == 2)) {
        fold_state = 3;
        continue;
      }
      if (c == '\r') {
        fold_state = 2;
      } else if (c == '\n') {
        fold_state = 1;
        c = '\r';
      } else {
        fold_state = 0;
      }
    }
    return c;
  }
}

// Returns once the whole text has been read, and nothing beyond it is consumed. With a buffer,
// whatever was read is stored with a final null, the text included, and the count is returned, or
// -1 when the buffer fills first. Without one the result is 0.
int monitor_wait_for_text(const char *text, char *buffer, int size) {
  trace("MON Expecting '%s'\n", monitor_escape_text(text, 0));
  immediate_quit_count++;
  int stored = 0;
  const int length = int(std::strlen(text));
  int p = 0;
  // The characters of the current partial match, to back off over.
  std::string seen;
  while (p < length) {
    int c = monitor_next_char(monitor_timeout);
    if (buffer != nullptr) {
      // Null characters would cut the stored text short, so they are skipped and take no part in
      // the match.
      if (c == '\0')
        continue;
      if (size - stored < 2) {
        if (size > 0)
          buffer[stored] = '\0';
        immediate_quit_count--;
        return -1;
      }
      buffer[stored++] = char(c);
      buffer[stored] = '\0';
    }
    // The code 3 in an expected text stands for any one character, which allows for prompts that
    // vary.
    if (text[p] == '\003' || text[p] == char(c)) {
      seen += char(c);
      p++;
      continue;
    }
    // Back off to the longest prefix of the text that ends what was read.
    seen += char(c);
    p = 0;
    // Waiting for "aab" and reading "aaab", the third a does not fit, but the last two characters
    // read are again "aa". The match falls back to 2, not to 0, and the b then completes it.
    // Starting over from nothing would miss such a text.
    for (int i = int(seen.size()) - 1; i > 0; i--) {
      bool match = true;
      for (int k = 0; k < i && match; k++) {
        char want = text[k];
        match = want == '\003' || want == seen[seen.size() - std::size_t(i) + std::size_t(k)];
      }
      if (match) {
        p = i;
        break;
      }
    }
    // Keeps only the part that still matches, so SEEN is as long as P at the top of the loop.
    seen.erase(0, seen.size() - std::size_t(p));
  }
  immediate_quit_count--;
  return buffer != nullptr ? stored : 0;
}

// Searches again after every character and so stops at the first one that completes a match; what
// follows stays on the line for the next read. A pattern ending in a repetition is therefore
// satisfied by its shortest form. Without a caller's buffer a local one is used and the text is
// lost on return.
int monitor_wait_for_pattern(regex_pattern_buffer *pattern, char *buffer, int size) {
  trace("MON Expecting regexp\n");
  std::vector<char> own;
  if (buffer == nullptr) {
    own.resize(PATTERN_BUFFER);
    buffer = own.data();
    size = PATTERN_BUFFER;
  }
  int stored = 0;
  for (;;) {
    int c = monitor_next_char(monitor_timeout);
    // With the local buffer of 2048, the last 1024 characters are kept, so a match may still
    // straddle the cut.
    if (stored >= size) {
      // Keep the newer half of what was read.
      std::memcpy(buffer, buffer + size / 2, std::size_t(size - size / 2));
      stored = size - size / 2;
    }
    buffer[stored++] = char(c);
    if (regex_search(pattern, buffer, stored, 0, stored, nullptr) >= 0)
      return 1;
  }
}

int monitor_wait_for_prompt(char *buffer, int size) {
  trace("MON Expecting prompt\n");
  return monitor_wait_for_text(current_monitor->prompt, buffer, size);
}

void compile_pattern(const char *pattern, regex_pattern_buffer *buffer, char *fastmap) {
  // The syntax is a global setting of the regex library. It is put back before the error check, so
  // that a bad pattern does not leave it changed.
  regex_syntax_bits previous = regex_set_syntax(0);
  buffer->fastmap = nullptr;
  const char *error = regex_compile_buffer(pattern, std::strlen(pattern), buffer);
  regex_set_syntax(previous);
  // The buffer is freed before the error is raised, so the caller has nothing to release.
  if (error != nullptr) {
    regex_posix_free(buffer);
    report_error(_("compile_pattern: Can't compile pattern string `%s': %s!"), pattern, error);
  }
  if (fastmap != nullptr) {
    buffer->fastmap = fastmap;
    regex_build_fastmap(buffer);
  }
}

// Does not return, as both paths raise an error; callers rely on that and go on without a check. A
// final character, when not 0, is shown after the text as the one that did not fit.
void monitor_response_error(const char *function, const char *message, jorb_vma address,
                            int length, const char *text, int final_char) {
  if (length == 0 && text != nullptr)
    length = int(std::strlen(text));
  std::string shown = text != nullptr ? monitor_escape_text(text, length) : "";
  if (final_char != 0)
    report_error("%s (0x%s): %s: %s%c", function, hex_unpadded(address, 8), message,
                 shown.c_str(), final_char);
  report_error("%s (0x%s): %s: %s", function, hex_unpadded(address, 8), message, shown.c_str());
}

void monitor_register_settings() {
  register_boolean_setting("hash", no_class, &monitor_hashmark,
                           "Set display of activity while downloading a file.\nWhen enabled, a "
                           "hashmark '#' is displayed.",
                           "Show display of activity while downloading a file.\nWhen enabled, a "
                           "hashmark '#' is displayed.",
                           nullptr, nullptr, &set_list, &show_list);
  register_setting_pair("monitor", no_class, var_plain_integer, &monitor_debug,
                        "Set debugging of remote monitor communication.\nWhen enabled, "
                        "communication between BRIX and the remote monitor\nis displayed.",
                        "Show debugging of remote monitor communication.\nWhen enabled, "
                        "communication between BRIX and the remote monitor\nis displayed.",
                        nullptr, nullptr, &set_debug_list, &show_debug_list);
  // The setting writes straight into the variable that the reads use, so a new value counts from
  // the next character on. While a program runs, running_program replaces it for the length of the
  // wait.
  register_setting_pair("monitortimeout", class_support, var_plain_integer, &monitor_timeout,
                        "Set timeout limit to wait for a ROM monitor to respond.",
                        "Show timeout limit to wait for a ROM monitor to respond.", nullptr,
                        nullptr, &set_list, &show_list);
}
