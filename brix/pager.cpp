// Paging and wrapping of the console's output, and the text helpers the modules
// share: escapes, hexadecimal and decimal texts, name comparisons, paths.
#include "brix/pager.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/command-table.h"
#include "brix/cli/settings.h"
#include "brix/command-loop.h"
#include "brix/intl.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "platform/platform.h"

// Counts the lines and columns that go to brix_stdout, breaks long lines at marked points and
// stops for an answer after each screenful; the rest formats and compares text. The paged printers
// all end in stream_puts_maybe_paged, while the raw ones go to the stream without touching the
// counts. mark_wrap_point sets a column, and text after it is held back until the line overflows,
// ends or is marked again. These counters and the held text are shared state, so a command that
// leaves text held needs wrap_buffer_flush to get it out.
unsigned screen_height_lines = UNLIMITED_UNSIGNED;
unsigned chars_per_line = 100;
// Lines since the last prompt or reset; a long line that runs over the width counts once for each
// time it does so.
unsigned page_lines_used;
// The current column, with text still held after a wrap point already included.
unsigned line_chars_used;
unsigned wrap_start_column;
int paging_enabled = 1;
int demangle_enabled = 1;
int sevenbit_strings;
int asm_demangle;

namespace {

// Text held back since the last wrap point, and the continuation indent.
std::string wrap_pending_text;
std::string wrap_indent_text;

// The annotation line for front ends: a newline, two bytes of value 26, the
// marker and a newline.
void put_annotation_raw(const char *marker) {
  // Written raw, so an annotation uses up neither lines nor columns of the page.
  std::string line = "\n\032\032";
  line += marker;
  line += '\n';
  stream_puts_raw(line.c_str(), brix_stdout);
}


void handle_am(char *, int) { paging_enabled = 1; }
void handle_sm(char *, int) { paging_enabled = 0; }
void width_changed(char *, int, command_element *) { resize_wrap_buffer(); }

// Rotating cells so that up to 16 results can be used in one printf call.
char *next_cell() {
  // A result stays valid until its cell comes round again, so callers must not keep the pointer.
  // address_hex_string and its unpadded twin take two cells a call: their own and the one filled
  // by the hex routine they use.
  static char cells[16][32];
  static int next;
  next = (next + 1) % 16;
  return cells[next];
}

// Covers the codes below 32, DEL and the range 128 to 159. Bytes from 160 up count as control
// codes only when sevenbit_strings is set.
bool is_control_code(unsigned c) {
  return c < 32 || (c >= 127 && c <= 159) || (sevenbit_strings && c >= 128);
}

}  // namespace

void stream_puts_maybe_paged(const char *text, ui_file_object *stream, int filter) {
  if (text == nullptr)
    return;
  // A width of 0 exists only until the screen is measured; nothing is
  // counted against it.
  if (stream != brix_stdout || !paging_enabled || chars_per_line == 0 ||
      (screen_height_lines == UNLIMITED_UNSIGNED && chars_per_line == UNLIMITED_UNSIGNED)) {
    stream_puts_raw(text, stream);
    return;
  }
  // Characters that go out at once are gathered and written in runs; the
  // run is written before anything else reaches the stream.
  std::string run;
  auto flush_run = [&] {
    if (!run.empty()) {
      stream_puts_raw(run.c_str(), stream);
      run.clear();
    }
  };
  const char *p = text;
  while (*p) {
    // One line is kept for the prompt: with a height of 24 it appears once 23 lines are used. An
    // unlimited height gives a limit that the count does not reach in practice.
    if (filter && page_lines_used >= screen_height_lines - 1) {
      flush_run();
      ask_to_continue_paging();
    }
    while (*p && *p != '\n') {
      // After a wrap point characters are held rather than written, because the line may yet have
      // to be broken in front of them.
      std::string &target = wrap_start_column ? wrap_pending_text : run;
      target += *p;
      if (*p == '\t')
        line_chars_used = line_chars_used + 8 - line_chars_used % 8;
      else
        line_chars_used++;
      p++;
      if (line_chars_used >= chars_per_line) {
        // Saved before the count is cleared, as both this step and the prompt reset
        // line_chars_used and the new column is worked out from it below.
        unsigned column = line_chars_used;
        line_chars_used = 0;
        page_lines_used++;
        // A newline is added only when there is a wrap point to break at. Without one the
        // characters run on unbroken, but the line is still counted and the column starts again
        // from 0.
        if (wrap_start_column)
          run += '\n';
        if (page_lines_used >= screen_height_lines - 1) {
          flush_run();
          ask_to_continue_paging();
        }
        if (wrap_start_column) {
          run += wrap_indent_text;
          run += wrap_pending_text;
          // The column after the break is the indent plus the text that moved down. With a width
          // of 80, a wrap point at 70 and an indent of 4, it is 4 + 80 - 70 = 14.
          line_chars_used = unsigned(wrap_indent_text.size()) + column - wrap_start_column;
          wrap_pending_text.clear();
          wrap_start_column = 0;
        }
      }
    }
    if (*p == '\n') {
      // The order matters here. With the column at 0, mark_wrap_point leaves no wrap point behind;
      // the run goes out first because mark_wrap_point writes the held text directly, and that
      // text comes after the run.
      line_chars_used = 0;
      flush_run();
      mark_wrap_point(nullptr);
      page_lines_used++;
      run += '\n';
      p++;
    }
  }
  // Text held after a wrap point is not part of the run and stays back for a later call.
  flush_run();
}

void stream_puts_paged(const char *text, ui_file_object *stream) {
  stream_puts_maybe_paged(text, stream, 1);
}

void stream_vprint_paged(ui_file_object *stream, const char *format, std::va_list args) {
  // The text is passed on as a C string, so output ends at the first zero byte; stream_vprint_raw
  // writes by length and keeps such bytes.
  std::string text = format_text_va(format, args);
  stream_puts_paged(text.c_str(), stream);
}

void stream_print_paged(ui_file_object *stream, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  stream_vprint_paged(stream, format, args);
  va_end(args);
}

void stream_put_char_paged(int c, ui_file_object *stream) {
  char text[2] = {char(c), 0};
  // A zero byte would look like an empty string to the paged routine, so it is written directly
  // and is not counted.
  if (c == 0) {
    stream_write_bytes(stream, text, 1);
    return;
  }
  stream_puts_paged(text, stream);
}

void puts_paged(const char *text) { stream_puts_paged(text, brix_stdout); }
void vprint_paged(const char *format, std::va_list args) { stream_vprint_paged(brix_stdout, format, args); }
void print_paged(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  vprint_paged(format, args);
  va_end(args);
}
void put_char_paged(int c) { stream_put_char_paged(c, brix_stdout); }

void stream_vprint_raw(ui_file_object *stream, const char *format, std::va_list args) {
  std::string text = format_text_va(format, args);
  stream_write_bytes(stream, text.data(), long(text.size()));
}

void stream_print_raw(ui_file_object *stream, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  stream_vprint_raw(stream, format, args);
  va_end(args);
}

void stream_put_char_raw(int c, ui_file_object *stream) {
  char byte = char(c);
  stream_write_bytes(stream, &byte, 1);
}

void puts_raw(const char *text) { stream_puts_raw(text, brix_stdout); }
void vprint_raw(const char *format, std::va_list args) { stream_vprint_raw(brix_stdout, format, args); }
void print_raw(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  vprint_raw(format, args);
  va_end(args);
}
void put_char_raw(int c) { stream_put_char_raw(c, brix_stdout); }

void stream_print_indented(int count, ui_file_object *stream, const char *format, ...) {
  stream_put_spaces_paged(count, stream);
  std::va_list args;
  va_start(args, format);
  stream_vprint_paged(stream, format, args);
  va_end(args);
}

void print_indented(int count, const char *format, ...) {
  stream_put_spaces_paged(count, brix_stdout);
  std::va_list args;
  va_start(args, format);
  vprint_paged(format, args);
  va_end(args);
}

void stream_put_spaces_paged(int count, ui_file_object *stream) {
  // A zero or negative count prints nothing.
  if (count > 0)
    stream_puts_paged(spaces_string(count), stream);
}

void stream_put_spaces_raw(int count, ui_file_object *stream) {
  if (count > 0)
    stream_puts_raw(spaces_string(count), stream);
}

void print_symbol_name_paged(ui_file_object *stream, const char *name,
                             const language_definition *language, int argument_mode) {
  if (name == nullptr)
    return;
  if (demangle_enabled) {
    // The demangled text is allocated for this call and freed here. When there is none, the name
    // is printed as it stands.
    char *demangled = language_demangle_name(language, name, argument_mode);
    if (demangled != nullptr) {
      stream_puts_paged(demangled, stream);
      std::free(demangled);
      return;
    }
  }
  stream_puts_paged(name, stream);
}

// Text held since the previous wrap point is now known to fit, so it goes out first; its columns
// were counted when it was held. INDENT is what a continuation line will start with, and null
// means no indent. A mark at column 0 has no effect, since a wrap_start_column of 0 stands for no
// wrap point.
void mark_wrap_point(const char *indent) {
  if (!wrap_pending_text.empty()) {
    stream_puts_raw(wrap_pending_text.c_str(), brix_stdout);
    wrap_pending_text.clear();
  }
  if (chars_per_line == UNLIMITED_UNSIGNED || chars_per_line == 0) {
    wrap_start_column = 0;
  } else if (line_chars_used >= chars_per_line) {
    // The line is already full, so it is broken now instead of at a later character, and no wrap
    // point is left.
    puts_paged("\n");
    if (indent != nullptr)
      puts_paged(indent);
    wrap_start_column = 0;
  } else {
    wrap_start_column = line_chars_used;
    // The indent is copied, so the caller's string need not outlive the call.
    wrap_indent_text = indent ? indent : "";
  }
}

void start_fresh_line() {
  if (line_chars_used > 0)
    puts_paged("\n");
}

void reset_page_counts() { page_lines_used = line_chars_used = 0; }

void ask_to_continue_paging() {
  if (annotation_level > 1)
    put_annotation_raw("pre-prompt-for-continue");
  std::string prompt = "---Type <return> to continue, or q <return> to quit---";
  if (annotation_level > 1)
    prompt += "\n\032\032prompt-for-continue\n";
  // Cleared before reading, so that paged output made while the prompt is up does not ask again,
  // and once more afterwards, so that the new page starts from zero.
  reset_page_counts();
  stream_flush(brix_stdout);
  immediate_quit_count++;
  char *answer = read_line_with_editing(prompt.c_str());
  if (annotation_level > 1)
    put_annotation_raw("post-prompt-for-continue");
  if (answer != nullptr) {
    const char *p = answer;
    while (*p == ' ' || *p == '\t')
      p++;
    // Any answer whose first character after blanks is q quits, so "quit" does as well as "q". The
    // test comes before the free because p points into the answer. A null answer counts as a wish
    // to continue.
    bool quit = *p == 'q';
    std::free(answer);
    // The counter is still raised, so the quit happens here and now.
    if (quit)
      raise_quit();
  }
  immediate_quit_count--;
  reset_page_counts();
  suppress_command_repeat();
}

void measure_screen() {
  unsigned height = UNLIMITED_UNSIGNED;
  unsigned width = 100;
  struct winsize size;
  // Descriptor 1 is asked. A size with either number at zero is not used at all, and both values
  // then come from the environment or the defaults.
  if (::ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    height = size.ws_row;
    width = size.ws_col;
  } else {
    // Without a terminal to ask, the usual environment variables say.
    if (const char *lines = std::getenv("LINES")) {
      long n = std::strtol(lines, nullptr, 10);
      // Text that is not a number parses as 0 and, like a negative value, leaves the default in
      // place.
      if (n > 0)
        height = unsigned(n);
    }
    if (const char *columns = std::getenv("COLUMNS")) {
      long n = std::strtol(columns, nullptr, 10);
      if (n > 0)
        width = unsigned(n);
    }
  }
  screen_height_lines = height;
  chars_per_line = width;
  // Output that is not a terminal never stops for an answer, but it keeps the measured width and
  // so still wraps.
  if (brix_stdout == nullptr || !stream_isatty(brix_stdout))
    screen_height_lines = UNLIMITED_UNSIGNED;
  resize_wrap_buffer();
}

// The held text was counted when it was taken in, so it is written raw; sending it through the
// paged routines would count it twice.
void wrap_buffer_flush() {
  if (!wrap_pending_text.empty()) {
    stream_puts_raw(wrap_pending_text.c_str(), brix_stdout);
    wrap_pending_text.clear();
  }
  wrap_start_column = 0;
}

void resize_wrap_buffer() {
  // measure_screen calls back into this function, but only after setting a width other than 0, so
  // the two do not call each other again.
  if (chars_per_line == 0)
    measure_screen();
  wrap_pending_text.clear();
}

// Prints STRING in the next column of a table whose columns are WIDTH wide, at the right edge of
// it when RIGHT is set. WIDTH divides the current column and must be positive. With no limit on
// the line width there is no table, and each string gets a line of its own.
void puts_filtered_tabular(const char *string, int width, int right) {
  if (chars_per_line == 0)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.",
                          "puts_filtered_tabular", "chars_per_line > 0");
  if (chars_per_line == UNLIMITED_UNSIGNED) {
    puts_paged(string);
    puts_paged("\n");
    return;
  }
  long column = long(line_chars_used);
  // A new line starts when the end of the next column would reach the screen width. With columns
  // of 20 on a width of 80, column 30 gives (1 + 2) * 20 = 60 and stays; column 45 gives (2 + 2) *
  // 20 = 80 and breaks.
  if (((column - 1) / width + 2) * width >= long(chars_per_line))
    puts_paged("\n");
  if (width >= long(chars_per_line))
    width = int(chars_per_line) - 1;
  column = long(line_chars_used);
  // Pads to the next multiple of the width: from column 30 with a width of 20, 20 - 9 - 1 = 10
  // spaces lead to 40. At the start of a line no padding is needed.
  long padding = column > 0 ? width - ((column - 1) % width) - 1 : 0;
  if (right)
    padding += width - long(std::strlen(string));
  if (padding > 0)
    puts_paged(spaces_string(int(padding)));
  puts_paged(string);
}

void register_paging_settings() {
  command_element *c = register_set_and_show("width", class_support, var_unsigned_limit,
                                            &chars_per_line,
                                            "Set number of characters brix thinks are in a line.",
                                            &set_list, &show_list);
  // Only the width has a hook, because held text depends on it; the height is read afresh whenever
  // text is printed.
  set_command_setting_function(c, width_changed);
  c = register_set_and_show("height", class_support, var_unsigned_limit, &screen_height_lines,
                           "Set number of lines brix thinks are in a page.", &set_list, &show_list);

  // Measured after the settings are registered, straight into the variables behind them, so "show
  // width" starts from the real screen.
  measure_screen();
  if (!stream_isatty(brix_stdout))
    screen_height_lines = UNLIMITED_UNSIGNED;
  resize_wrap_buffer();

  register_boolean_setting("demangle", class_support, &demangle_enabled,
                           "Set demangling of encoded C++/ObjC names when displaying symbols.",
                           "Show demangling of encoded C++/ObjC names when displaying symbols.",
                           nullptr, nullptr, &set_print_list, &show_print_list);
  register_boolean_setting("pagination", class_support, &paging_enabled, "Set state of pagination.",
                           "Show state of pagination.", nullptr, nullptr, &set_list, &show_list);
  if (xdb_compat_enabled) {
    register_top_command("am", class_support, handle_am, "Enable pagination");
    register_top_command("sm", class_support, handle_sm, "Disable pagination");
  }
  register_boolean_setting("sevenbit-strings", class_support, &sevenbit_strings,
                           "Set printing of 8-bit characters in strings as \\nnn.",
                           "Show printing of 8-bit characters in strings as \\nnn.", nullptr,
                           nullptr, &set_print_list, &show_print_list);
  register_boolean_setting("asm-demangle", class_support, &asm_demangle,
                           "Set demangling of C++/ObjC names in disassembly listings.",
                           "Show demangling of C++/ObjC names in disassembly listings.", nullptr,
                           nullptr, &set_print_list, &show_print_list);
}

// One shared run of spaces only ever grows, and the result points at its last COUNT characters:
// with 10 held and 3 wanted, it starts at offset 7. A later call for more may move the storage, so
// the pointer should be used at once. A negative count gives an empty string.
const char *spaces_string(int count) {
  static std::string spaces;
  if (count < 0)
    count = 0;
  if (spaces.size() < std::size_t(count))
    spaces.assign(std::size_t(count), ' ');
  return spaces.c_str() + (spaces.size() - std::size_t(count));
}

std::string escaped_char_text(int c, int quote) {
  // Masked to one byte, since a plain char above 127 may arrive as a negative number.
  unsigned u = unsigned(c) & 0xff;
  if (is_control_code(u)) {
    switch (u) {
      case '\n': return "\\n";
      case '\b': return "\\b";
      case '\t': return "\\t";
      case '\f': return "\\f";
      case '\r': return "\\r";
      case 033: return "\\e";
      case 007: return "\\a";
      default: {
        char text[8];
        // Three octal digits are always written, so a digit that follows in the text cannot be
        // read as part of the escape: byte 1 becomes \001.
        std::snprintf(text, sizeof text, "\\%.3o", u);
        return text;
      }
    }
  }
  std::string text;
  // A QUOTE of 0 escapes no quote character, because a zero byte has already been handled as a
  // control code.
  if (u == '\\' || int(u) == quote)
    text += '\\';
  text += char(u);
  return text;
}

void stream_put_escaped_string_paged(const char *string, int quote, ui_file_object *stream) {
  std::string text;
  for (const char *p = string; *p; p++)
    text += escaped_char_text(*p, quote);
  stream_puts_paged(text.c_str(), stream);
}

void stream_put_escaped_string_raw(const char *string, int quote, ui_file_object *stream) {
  stream_put_escaped_bytes_raw(string, int(std::strlen(string)), quote, stream);
}

// COUNT sets the length, so zero bytes inside are printed as \000, where the string forms stop at
// the first one.
void stream_put_escaped_bytes_raw(const char *bytes, int count, int quote, ui_file_object *stream) {
  std::string text;
  for (int i = 0; i < count; i++)
    text += escaped_char_text(bytes[i], quote);
  stream_write_bytes(stream, text.data(), long(text.size()));
}

// Expects the cursor just after the backslash and moves it past what it reads. The result is the
// character's value, -2 for a backslash before a newline, which stands for no character, or 0 at
// the end of the text, where the cursor stays on the terminator.
int parse_escape_sequence(const char **cursor) {
  int c = static_cast<unsigned char>(**cursor);
  int target = 0;
  // The character set is asked first, so an escape it knows takes precedence over the cases below.
  if (c != 0 && charset_parse_backslash(c, &target)) {
    (*cursor)++;
    return target;
  }
  switch (c) {
    case '\n':
      (*cursor)++;
      return -2;
    case 0:
      return 0;
    case '^': {
      (*cursor)++;
      int next = static_cast<unsigned char>(**cursor);
      if (next == '?') {
        (*cursor)++;
        if (!charset_host_to_target(127, &target))
          report_error(_("There is no character corresponding to `Delete' in the target "
                         "character set `%s'."),
                       charset_target_name());
        return target;
      }
      // Kept so that the error message can quote the control escape as it was typed.
      const char *sequence_start = *cursor;
      int base;
      if (next == '\\') {
        (*cursor)++;
        // What follows the caret may itself be an escape. Its -2 and 0 results are handed straight
        // up, as neither can be turned into a control character.
        base = parse_escape_sequence(cursor);
        if (base == -2 || base == 0)
          return base;
      } else {
        if (next == 0)
          return 0;
        (*cursor)++;
        if (!charset_host_to_target(next, &base))
          base = next;
      }
      int control;
      if (!charset_target_control_char(base, &control)) {
        std::string typed(sequence_start, std::size_t(*cursor - sequence_start));
        report_error(_("There is no control character `\\%s' in the `%s' character set."),
                     typed.c_str(), charset_target_name());
      }
      return control;
    }
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
      int value = 0;
      // At most three digits are taken: \1234 gives octal 123, which is 83, and leaves the 4 in
      // the text. The value is not cut to a byte, so \777 gives 511.
      for (int i = 0; i < 3 && **cursor >= '0' && **cursor <= '7'; i++) {
        value = value * 8 + (**cursor - '0');
        (*cursor)++;
      }
      return value;
    }
    default:
      (*cursor)++;
      if (!charset_host_to_target(c, &target))
        report_error(_("The escape sequence `%c' is equivalent to plain `%c', which has no "
                       "equivalent\nin the `%s' character set."),
                     c, c, charset_target_name());
      return target;
  }
}

// Builds log lines out of pieces that arrive over several calls. The statics remember whether a
// line is open and which prefix and suffix it had, so pieces with the same prefix join up. A
// change of prefix, or a carriage return at the end of the last piece, closes the line with its
// old suffix and starts a new one.
void print_debug_escaped(const char *prefix, const char *string, const char *suffix) {
  static bool line_open;
  static bool last_was_cr;
  static std::string previous_prefix;
  static std::string previous_suffix;
  if (prefix == nullptr)
    prefix = "";
  if (suffix == nullptr)
    suffix = "";
  // A newline straight after a carriage return belongs to the same line ending, so it must not
  // open a new line.
  if (string[0] == '\n')
    last_was_cr = false;
  std::string out;
  if (line_open && (last_was_cr || previous_prefix != prefix)) {
    out += previous_suffix;
    out += '\n';
    out += prefix;
  }
  if (!line_open) {
    out += prefix;
    line_open = true;
  }
  bool closed = false;
  for (const char *p = string; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    last_was_cr = c == '\r';
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n':
        out += "\\n";
        closed = true;
        break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (std::isprint(c)) {
          out += char(c);
        } else {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        }
    }
  }
  // A newline anywhere in the piece closes the line, but only after the whole piece has been
  // written.
  if (closed) {
    out += suffix;
    out += '\n';
    line_open = false;
  }
  previous_prefix = prefix;
  previous_suffix = suffix;
  stream_puts_paged(out.c_str(), brix_stdlog);
}

// SIZE is in bytes: 2 gives 4 digits, 4 gives 8, and any other size is treated as 8 bytes with 16
// digits. Higher bits are dropped, and the 8-byte form is written in two halves so that it also
// works where unsigned long has 32 bits.
const char *hex_padded(std::uint64_t value, int size) {
  char *cell = next_cell();
  switch (size) {
    case 2: std::snprintf(cell, 32, "%04x", unsigned(value & 0xffff)); break;
    case 4: std::snprintf(cell, 32, "%08lx", static_cast<unsigned long>(value & 0xffffffffu)); break;
    default:
      std::snprintf(cell, 32, "%08lx%08lx", static_cast<unsigned long>(value >> 32),
                    static_cast<unsigned long>(value & 0xffffffffu));
  }
  return cell;
}

const char *hex_unpadded(std::uint64_t value, int size) {
  char *cell = next_cell();
  switch (size) {
    case 2: std::snprintf(cell, 32, "%x", unsigned(value & 0xffff)); break;
    case 4: std::snprintf(cell, 32, "%lx", static_cast<unsigned long>(value & 0xffffffffu)); break;
    default:
      if (value >> 32)
        std::snprintf(cell, 32, "%lx%08lx", static_cast<unsigned long>(value >> 32),
                      static_cast<unsigned long>(value & 0xffffffffu));
      else
        std::snprintf(cell, 32, "%lx", static_cast<unsigned long>(value));
  }
  return cell;
}

// Two digits for each byte of an address, so 64 bits give 16.
int address_hex_width() { return brixarch_addr_bit(current_brixarch) / 8 * 2; }
const char *address_hex_padded(std::uint64_t address) {
  return hex_padded(address, brixarch_addr_bit(current_brixarch) / 8);
}
const char *address_hex_unpadded(std::uint64_t address) {
  return hex_unpadded(address, brixarch_addr_bit(current_brixarch) / 8);
}

const char *address_hex_string(std::uint64_t address) {
  char *cell = next_cell();
  std::snprintf(cell, 32, "0x%s", hex_padded(address, 4));
  return cell;
}

const char *address_hex_string_unpadded(std::uint64_t address) {
  char *cell = next_cell();
  std::snprintf(cell, 32, "0x%s", hex_unpadded(address, 4));
  return cell;
}

namespace {
const char *decimal_text(const char *sign, std::uint64_t value) {
  char *cell = next_cell();
  // The value is split into groups of nine digits, each of which fits a 32-bit unsigned long. The
  // largest value splits into 18, 446744073 and 709551615.
  constexpr std::uint64_t group = 1000000000ull;
  unsigned long low = static_cast<unsigned long>(value % group);
  std::uint64_t rest = value / group;
  if (rest == 0) {
    std::snprintf(cell, 32, "%s%lu", sign, low);
  } else {
    unsigned long middle = static_cast<unsigned long>(rest % group);
    unsigned long high = static_cast<unsigned long>(rest / group);
    if (high == 0)
      std::snprintf(cell, 32, "%s%lu%09lu", sign, middle, low);
    else
      std::snprintf(cell, 32, "%s%lu%09lu%09lu", sign, high, middle, low);
  }
  return cell;
}
}  // namespace

const char *format_unsigned_decimal(std::uint64_t value) { return decimal_text("", value); }
const char *format_signed_decimal(std::int64_t value) {
  // Negated as an unsigned number, because the lowest int64 value has no positive counterpart in
  // the signed type.
  if (value < 0)
    return decimal_text("-", 0 - static_cast<std::uint64_t>(value));
  return decimal_text("", static_cast<std::uint64_t>(value));
}

// Reads the whole text as hexadecimal after 0x and as decimal otherwise, so "010" is ten, not
// octal. Empty digits give 0, a value too large wraps modulo 2^64, and any other character is an
// internal error.
std::uint64_t text_to_address(const char *text) {
  std::uint64_t value = 0;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    for (const char *p = text + 2; *p; p++) {
      int c = static_cast<unsigned char>(*p);
      if (!std::isxdigit(c))
        report_internal_error(__FILE_NAME__, __LINE__, "invalid hex");
      value = value * 16 + unsigned(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    return value;
  }
  for (const char *p = text; *p; p++) {
    if (!std::isdigit(static_cast<unsigned char>(*p)))
      report_internal_error(__FILE_NAME__, __LINE__, "invalid decimal");
    value = value * 10 + unsigned(*p - '0');
  }
  return value;
}

namespace {

// White space inside symbol names: the C locale's, whatever the locale.
inline bool name_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// Returns 0 for a match and 1 otherwise, in the manner of strcmp. Blanks are skipped wherever they
// stand.
int names_equal_ignoring_spaces(const char *a, const char *b) {
  for (;;) {
    while (name_blank(*a))
      a++;
    while (name_blank(*b))
      b++;
    if (*a == 0 && *b == 0)
      return 0;
    // Only the first name may carry an argument list the second lacks: "foo(int)" matches "foo",
    // but "foo" does not match "foo(int)".
    if (*a == '(' && *b == 0)
      return 0;
    if (*a != *b)
      return 1;
    a++;
    b++;
  }
}

// An ordering for sorted names. It puts "foo" before "foo(int)" and that before "foobar", so the
// forms with arguments directly follow the bare name.
int compare_names_ignoring_spaces(const char *a, const char *b) {
  for (;;) {
    while (name_blank(*a))
      a++;
    while (name_blank(*b))
      b++;
    if (*a == 0 && *b == 0)
      return 0;
    if (*a == 0)
      return -1;
    // An argument list sorts after the bare name and before any longer
    // name; two lists compare as text, so that a name is never below itself.
    if (*a == '(' && *b != '(')
      return *b == 0 ? 1 : -1;
    if (*b == '(' && *a != '(')
      return 1;
    if (*a != *b)
      return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
    a++;
    b++;
  }
}

// Gives 1 for equal strings, the opposite sense to names_equal_ignoring_spaces.
int strings_equal(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

// An empty A is a prefix of every string, while a null on either side gives 0.
int is_prefix_of(const char *a, const char *b) {
  if (a == nullptr || b == nullptr)
    return 0;
  return std::strncmp(a, b, std::strlen(a)) == 0;
}

// The result is a plain copy: no links, dots or relative parts are resolved. full_path_of releases
// it with checked_free.
char *canonical_path(const char *name) { return pool_copy_string(nullptr, name); }

// Directory parts are joined with "/"; this host has no drive prefixes.
char *full_path_of(const char *name) {
  std::string_view tail = platform::path_tail(name);
  // A name without a directory part is returned as a copy.
  if (tail.size() == std::strlen(name))
    return pool_copy_string(nullptr, name);
  std::string directory(name, std::strlen(name) - tail.size());
  // Trailing slashes are trimmed, but a lone "/" is kept: "src//main.c" becomes "src/main.c", and
  // "/main.c" stays as it is.
  while (directory.size() > 1 && directory.back() == '/')
    directory.pop_back();
  char *canonical = canonical_path(directory.c_str());
  std::string result = canonical;
  checked_free(canonical);
  if (result.empty() || (result.back() != '/' && result.back() != '\\'))
    result += '/';
  result += tail;
  return pool_copy_string(nullptr, result.c_str());
}

// Start with a CRC of 0; for data in pieces, pass each result into the next call. The inversion on
// entry undoes the one on exit, so the pieces give the same value as one call over all the bytes.
unsigned long debug_link_crc32(unsigned long crc, const unsigned char *bytes, std::size_t count) {
  static unsigned long table[256];
  static bool ready;
  if (!ready) {
    for (unsigned long n = 0; n < 256; n++) {
      unsigned long c = n;
      // Eight shifts for the eight bits of the index, lowest bit first; the table is built on the
      // first call and kept.
      for (int k = 0; k < 8; k++)
        c = (c & 1) ? 0xEDB88320ul ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    ready = true;
  }
  // The mask keeps the value to 32 bits where unsigned long is wider, as the inversion sets the
  // upper bits too.
  crc = ~crc & 0xffffffffu;
  for (std::size_t i = 0; i < count; i++)
    crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
  return ~crc & 0xffffffffu;
}

void print_host_pointer(const void *pointer, ui_file_object *stream) {
  stream_print_paged(stream, "0x%lx", reinterpret_cast<unsigned long>(pointer));
}
