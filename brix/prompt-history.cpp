// The prompt, formatted with values when asked, the line editor's command
// history with "show commands", and the help texts of "verbose".
#include "brix/prompt-history.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <readline/history.h>
#include <string>
#include <sys/stat.h>

#include "brix/catchers.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/command-loop.h"
#include "brix/console-input.h"
#include "brix/intl.h"
#include "brix/output-file.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"

// Builds the prompt text and looks after the line editor's history. With no escape character set,
// the prompt is the text on top of the prompt stack; with one, format_prompt walks that text,
// evaluates the expressions in it and writes their values into one fixed buffer through
// prompt_writer. It runs under an error catcher, so a failing expression gives the plain text back
// instead of leaving the user without a prompt. The history functions share history_limit, in
// which INT_MAX means no limit, and history_file_name, an owned string that history_initialise
// replaces when the environment names another file.
int prompt_escape_char;
int history_limit;
char *history_file_name;

namespace {

constexpr int prompt_room = 255;
// Holds the last prompt formatted, with one byte more than prompt_room for the final zero.
// current_prompt returns a pointer to it, so the text lasts until the next formatting.
char formatted_prompt[prompt_room + 1];

enum value_kind { kind_integer, kind_floating, kind_string };

// Checks that FORMAT is literal text with at most one conversion, and that
// the conversion suits the value; returns it rewritten for the argument
// type actually passed (64-bit integers, doubles, strings).  A format a
// user typed must never read an argument of another type.
bool prepare_format(const std::string &format, value_kind kind, std::string *out,
                    bool *has_conversion, char *conversion_out) {
  out->clear();
  *conversion_out = 0;
  *has_conversion = false;
  for (std::size_t i = 0; i < format.size(); i++) {
    char c = format[i];
    if (c != '%') {
      *out += c;
      continue;
    }
    // The pair stays doubled, because the result still goes through snprintf or
    // put_literal_format, and both turn it into one percent sign.
    if (i + 1 < format.size() && format[i + 1] == '%') {
      *out += "%%";
      i++;
      continue;
    }
    // One value is passed with the format, so a second conversion would read an argument that is
    // not there.
    if (*has_conversion)
      return false;
    *has_conversion = true;
    std::string conversion_text = "%";
    i++;
    // Flags, digits and a precision are copied as they stand. A "*" is not taken as a width: it is
    // left as the conversion character and fails the test for the kind, so no extra int is read.
    while (i < format.size() && std::strchr("-+ #0", format[i]))
      conversion_text += format[i++];
    while (i < format.size() && format[i] >= '0' && format[i] <= '9')
      conversion_text += format[i++];
    if (i < format.size() && format[i] == '.') {
      conversion_text += format[i++];
      while (i < format.size() && format[i] >= '0' && format[i] <= '9')
        conversion_text += format[i++];
    }
    // Length modifiers are dropped, since the argument type is fixed by KIND: for an integer,
    // "%5hd" and "%5ld" both become "%5lld".
    while (i < format.size() && std::strchr("hlLqjzt", format[i]))
      i++;
    if (i >= format.size())
      return false;
    char conversion = format[i];
    *conversion_out = conversion;
    switch (kind) {
      case kind_integer:
        if (!std::strchr("diouxXc", conversion))
          return false;
        // A "c" conversion takes a plain int, so it gets no "ll"; format_prompt narrows the value
        // to int to match.
        if (conversion != 'c')
          conversion_text += "ll";
        break;
      case kind_floating:
        if (!std::strchr("eEfFgGaA", conversion))
          return false;
        break;
      case kind_string:
        if (conversion != 's')
          return false;
        break;
    }
    conversion_text += conversion;
    *out += conversion_text;
  }
  return true;
}

struct prompt_writer {
  // Next free index in formatted_prompt, kept between 0 and prompt_room. Text beyond that is
  // dropped silently, which leaves the last byte for the zero that format_prompt writes.
  int used = 0;
  int room() const { return prompt_room - used; }
  void put_char(char c) {
    if (room() > 0)
      formatted_prompt[used++] = c;
  }
  void put_text(const char *text) {
    for (const char *p = text; *p; p++)
      put_char(*p);
  }
  template <typename... Args>
  void put_formatted(const char *format, Args... args) {
    if (room() <= 0)
      return;
    // snprintf returns the length it wanted, not what it wrote, so the count is cut to the room.
    // With 250 bytes used and a text of 8, five fit and used becomes 255; a negative result leaves
    // used alone.
    int n = std::snprintf(formatted_prompt + used, std::size_t(room()) + 1, format, args...);
    if (n > 0)
      used += n < room() ? n : room();
  }
  // Up to LENGTH bytes, ending at the first zero byte.
  void put_bytes(const unsigned char *bytes, unsigned length) {
    for (unsigned i = 0; i < length && bytes[i] != 0; i++)
      put_char(char(bytes[i]));
  }
  // TEXT through FORMAT, a checked string conversion (or literal text
  // without one).
  void put_string(const std::string &text, const char *format, bool has_conversion) {
    if (has_conversion)
      put_formatted(format, text.c_str());
    else
      put_literal_format(format);
  }
  // Literal format text: only its "%%" pairs mean anything.
  void put_literal_format(const std::string &format) {
    for (std::size_t i = 0; i < format.size(); i++) {
      // Stepping over the first sign of a pair makes "50%%" come out as "50%".
      if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%')
        i++;
      put_char(format[i]);
    }
  }
};

bool is_byte_type(type_node *t) {
  if (t == nullptr)
    return false;
  // Typedefs are looked through, so a named one-byte integer type counts as well.
  t = type_resolve_typedef(t);
  return type_code_of(t) == TYPE_CODE_INT && t->length == 1;
}

// A string of at most ROOM characters read from the target at ADDRESS.
std::string read_target_string(jorb_vma address, int room) {
  char *text = nullptr;
  int error = 0;
  int length = target_memory_read_string(address, &text, room, &error);
  std::string result(text, std::size_t(length > 0 ? length : 0));
  // The buffer is freed before the error report, because report_error leaves this function and
  // nothing after it would run.
  checked_free(text);
  if (error != 0)
    report_error(_("%s on target_read"), errno_text(error));
  std::size_t end = result.find('\0');
  if (end != std::string::npos)
    result.resize(end);
  return result;
}

// Returns 1 when formatted_prompt holds the prompt and 0 when no formatting is asked for. The
// unused argument is there for call_catching_errors.
int format_prompt(void *) {
  if (prompt_escape_char == 0)
    return 0;
  const char *raw = prompt_stack_top();
  const char escape = char(prompt_escape_char);
  prompt_writer out;
  const char *p = raw;
  while (*p) {
    if (*p != escape) {
      out.put_char(*p++);
      continue;
    }
    std::string format;
    int position = int(p - raw);
    // A doubled escape means an expression without a format. With "%" as the escape, "(%%n,)"
    // shows the value of n between the parentheses, while "(%%%4d" would not be read as a format.
    if (p[1] == escape) {
      p += 2;
    } else {
      const char *q = p + 1;
      // The format, counted with its leading escape character, may be at most 39 bytes long and
      // must be closed by a second escape. With "%" as the escape, "%4d%n," gives the format "%4d"
      // and the expression n.
      while (*q && *q != escape && q - p < 39)
        q++;
      if (*q != escape)
        report_error(_("Syntax error at prompt position %d"), int(q - raw));
      format.assign(p, std::size_t(q - p));
      p = q + 1;
    }
    value_record *value = eval_text_up_to_comma(&p);
    // The comma that ends an expression belongs to the syntax and is not shown.
    if (*p == ',')
      p++;
    type_node *type = type_resolve_typedef(value->type);
    std::string checked;
    bool has_conversion = false;
    char conversion = 0;
    // An empty format means the default for the type, so nothing is checked and the results keep
    // their initial values.
    auto check = [&](value_kind kind) {
      if (!format.empty() && !prepare_format(format, kind, &checked, &has_conversion, &conversion))
        report_error(_("Bad format at prompt position %d"), position);
    };
    switch (type_code_of(type)) {
      case TYPE_CODE_PTR:
        // A pointer to bytes is shown as the string it points to. A null one reads no target
        // memory and falls through to be printed as a number, "0x0" by default.
        if (is_byte_type(type_target_of(type)) && value_to_integer(value) != 0) {
          check(kind_string);
          out.put_string(read_target_string(jorb_vma(value_to_integer(value)), out.room()),
                         format.empty() ? "%s" : checked.c_str(), format.empty() || has_conversion);
          break;
        }
        [[fallthrough]];
      case TYPE_CODE_INT:
        // With fewer than 16 places left the number is left out altogether, and its format is not
        // checked either.
        if (out.room() >= 16) {
          check(kind_integer);
          long long n = value_to_integer(value);
          if (format.empty())
            out.put_formatted(type_code_of(type) == TYPE_CODE_PTR ? "0x%llx" : "%lld", n);
          else if (has_conversion && conversion == 'c')
            out.put_formatted(checked.c_str(), int(n));
          else if (has_conversion)
            out.put_formatted(checked.c_str(), n);
          else
            out.put_literal_format(checked);
        }
        break;
      case TYPE_CODE_FLT:
        if (out.room() >= 16) {
          check(kind_floating);
          double d = value_to_double(value);
          if (format.empty())
            out.put_formatted("%g", d);
          else if (has_conversion)
            out.put_formatted(checked.c_str(), d);
          else
            out.put_literal_format(checked);
        }
        break;
      case TYPE_CODE_ARRAY:
        if (!is_byte_type(type_target_of(type)) || type->length == 0)
          report_error(_("bad data type at prompt position %d"), position);
        if (format.empty()) {
          out.put_bytes(value_contents(value), type->length);
        } else {
          check(kind_string);
          // The target's array need not end in a zero byte, so it is copied with its length first;
          // c_str() then adds the end, and the text stops at the first zero inside.
          std::string bytes(reinterpret_cast<const char *>(value_contents(value)), type->length);
          out.put_string(bytes.c_str(), checked.c_str(), has_conversion);
        }
        break;
      case TYPE_CODE_ENUM: {
        long long n = value_to_integer(value);
        const char *name = nullptr;
        // An enumerator's value is kept in the bitpos of its field. When several names share a
        // value the first is shown, and a value without a name is printed as a number.
        for (int i = 0; i < type->core->nfields && name == nullptr; i++)
          if (type->core->fields[i].loc.bitpos == n)
            name = type->core->fields[i].name;
        if (name != nullptr)
          out.put_text(name);
        else if (out.room() >= 16)
          out.put_formatted("%lld", n);
        break;
      }
      case TYPE_CODE_VOID:
        break;
      case TYPE_CODE_BOOL:
        // "<false>" takes seven places, so with eight free neither word is cut.
        if (out.room() >= 8)
          out.put_text(value_is_true(value) ? "<true>" : "<false>");
        break;
      default:
        report_error(_("bad data type at prompt position %d"), position);
    }
  }
  formatted_prompt[out.used] = '\0';
  return 1;
}

}  // namespace

const char *current_prompt() {
  // A zero result stands for both "not formatted" and "failed", and either way the raw text is
  // shown.
  if (call_catching_errors(format_prompt, nullptr, "bad formatted prompt: ", RETURN_MASK_ALL))
    return formatted_prompt;
  return prompt_stack_top();
}

void set_current_prompt(const char *text) {
  // The old text is released before the new one is copied, so TEXT must not point into
  // prompt_string.
  checked_free(prompt_string);
  prompt_string = pool_copy_string(nullptr, text);
  set_prompt_from_setting(nullptr, 0, nullptr);
}

// Works out the limit before reading the file, so the entries read are already held to it.
// HISTSIZE wins over a limit set earlier, and a limit of 0 without HISTSIZE counts as unset and
// becomes 256.
void history_initialise() {
  if (const char *size = std::getenv("HISTSIZE"))
    history_limit = std::atoi(size);
  else if (history_limit == 0)
    history_limit = 256;
  if (history_limit == INT_MAX)
    unstifle_history();
  else if (history_limit >= 0)
    stifle_history(history_limit);
  // The name comes from the environment, else from an earlier setting, else it is ".brix_history"
  // in the working directory.
  if (const char *file = std::getenv("BRIXHISTFILE")) {
    checked_free(history_file_name);
    history_file_name = pool_copy_string(nullptr, file);
  } else if (history_file_name == nullptr) {
    std::string name = working_directory_text ? working_directory_text : ".";
    name += "/.brix_history";
    history_file_name = pool_copy_string(nullptr, name.c_str());
  }
  // The result is not looked at: on a first run there is no file, and the history starts empty.
  read_history(history_file_name);
}

void history_save(const char *name) {
  output_file file(name);
  // A history made anew is private, as the line editor makes it: the
  // commands may hold what others should not read.
  struct stat target, written;
  int fd = fileno(stream_stdio_file(file.stream()));
  // lstat looks at the name itself, not at what a link points to. The mode is set through the open
  // descriptor before any command is written, so the text is not readable to others in between.
  if ((::lstat(file.name().c_str(), &target) != 0 || !S_ISREG(target.st_mode)) && ::fstat(fd, &written) == 0 &&
      S_ISREG(written.st_mode))
    ::fchmod(fd, S_IRUSR | S_IWUSR);
  // history_get takes entry numbers that start at history_base, not indexes: with a base of 5 and
  // three entries they are 5, 6 and 7.
  for (int i = 0; i < history_length; i++)
    if (HIST_ENTRY *entry = history_get(history_base + i)) {
      stream_puts_raw(entry->line, file.stream());
      stream_puts_raw("\n", file.stream());
    }
  // Committing comes last, so NAME is replaced once all entries have been written.
  file.commit();
}

void history_size_changed(char *, int, command_element *) {
  if (history_limit == INT_MAX) {
    unstifle_history();
  } else if (history_limit >= 0) {
    stifle_history(history_limit);
  } else {
    // The limit is put back to a usable value before the report, since report_error does not
    // return.
    history_limit = INT_MAX;
    unstifle_history();
    report_error(_("History size must be non-negative"));
  }
}

void handle_show_commands(char *arguments, int from_tty) {
  // Offset from history_base at which a following "+" goes on; it is kept between calls.
  static int position;
  constexpr int shown = 10;
  int present = history_length;
  if (history_limit > 0 && present > history_limit)
    present = history_limit;
  if (arguments == nullptr) {
    position = present - shown;
  } else if (!(arguments[0] == '+' && arguments[1] == '\0')) {
    // Any number may be asked for; the listing starts within the history.
    std::int64_t wanted = eval_text_as_integer(arguments);
    // Puts the wanted entry near the middle: with a base of 1 and 100 entries, 50 gives offset 44,
    // which lists 45 to 54. Clamping happens in 64 bits, before the value is narrowed to int.
    position = int(std::clamp<std::int64_t>(wanted - history_base - shown / 2, 0, present));
  }
  if (position < 0)
    position = 0;
  // Near the end the window moves back to show ten lines: of 30 entries, offset 27 becomes 20.
  // With fewer than ten entries this goes negative, hence the second test against zero.
  if (present - position < shown)
    position = present - shown;
  if (position < 0)
    position = 0;
  for (int offset = position; offset < position + shown && offset < present; offset++) {
    HIST_ENTRY *entry = history_get(history_base + offset);
    if (entry != nullptr)
      print_paged("%5d  %s\n", history_base + offset, entry->line);
  }
  position += shown;
  // The argument is overwritten in place, so running the same command line again goes on from here
  // instead of listing the same entries.
  if (from_tty && arguments != nullptr) {
    arguments[0] = '+';
    arguments[1] = '\0';
  }
}

void verbose_setting_changed(command_element *set_element) {
  const char *set_doc = verbose_enabled ? "Set verbose printing of informational messages."
                                        : "Set verbosity.";
  const char *show_doc = verbose_enabled ? "Show verbose printing of informational messages."
                                         : "Show verbosity.";
  // owns_doc tells whether the text was allocated. It is cleared below because the new text is a
  // literal, which the next change must not free.
  if (set_element->owns_doc)
    checked_free(const_cast<char *>(set_element->doc));
  set_element->doc = set_doc;
  set_element->owns_doc = false;
  int count = 0;
  command_element *show = match_command_word("verbose", 7, show_list, 1, &count);
  // The lookup may give another element or none, so the full name is compared before its help text
  // is replaced.
  if (show != nullptr && std::strcmp(show->name, "verbose") == 0) {
    if (show->owns_doc)
      checked_free(const_cast<char *>(show->doc));
    show->doc = show_doc;
    show->owns_doc = false;
  }
}
