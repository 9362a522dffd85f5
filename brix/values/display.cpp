// Automatic displays (the expressions shown at every stop) with their
// commands, printf, and printing a variable's value in a frame for the
// stack commands.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brix/catchers.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/command-loop.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

namespace {

// One automatic display. The list owns its entries and each entry owns its expression;
// free_display releases both.
struct display_entry {
  display_entry *next;
  expr_record *expression;
  int number;
  int count;
  char format_letter;
  // Nonzero selects the examine-memory form, where the expression supplies an address; zero prints
  // the expression's value.
  char size_letter;
  // The block the expression depends on; null means that it can be shown anywhere.
  const block *blk;
  int enabled;
  // Set while the display is shown: a stop inside a call that its
  // expression makes does not show it again.
  bool showing;
};

// New entries go in at the head, so displays are shown and listed from the newest to the oldest.
display_entry *display_list;
// Counts up only, so the number of a deleted display is not given out again.
int last_display_number;
// The number of the display being shown, or -1 for none. When an error cuts display_one short the
// number stays set, and display_disable_current uses it to find the culprit.
int current_display_number = -1;

bool block_in_scope(const display_entry *d) {
  if (d->blk == nullptr)
    return true;
  // A display tied to a block is in scope only if a block is selected and lies within it; with no
  // selected block it is out of scope.
  block *selected = selected_block_lookup(nullptr);
  return selected != nullptr && block_within(selected, d->blk);
}

// The caller must have unlinked the entry first, as the list is not touched here.
void free_display(display_entry *d) {
  expression_free(d->expression);
  delete d;
}

// A number list: digits followed by a blank, a tab or the end.
std::vector<int> display_numbers(const char *text) {
  // The whole text is parsed before anything is returned, so "1 2 x" is refused before the caller
  // acts on display 1.
  std::vector<int> numbers;
  const char *p = text;
  for (;;) {
    while (*p == ' ' || *p == '\t')
      p++;
    if (*p == '\0')
      return numbers;
    const char *start = p;
    while (*p >= '0' && *p <= '9')
      p++;
    // Rejects an entry with no digits, such as "x" or "-1", and one with something attached, such
    // as "3a". A blank, tab or end must follow, which also tells atoi where to stop.
    if (p == start || (*p != '\0' && *p != ' ' && *p != '\t'))
      report_error(_("Arguments must be display numbers."));
    numbers.push_back(std::atoi(start));
  }
}

void display_one(display_entry *d) {
  // A display that is disabled, already being shown or out of scope is skipped without a message.
  if (!d->enabled || d->showing || !block_in_scope(d))
    return;
  // A stop inside this display's call shows the other displays and then
  // gives this one back as the current one, to be disabled when the call's
  // error ends it.
  int outer_number = current_display_number;
  current_display_number = d->number;
  // The destructor clears the flag on every way out, including an error in the evaluation;
  // otherwise the display would stay marked and never be shown again.
  struct showing_mark {
    display_entry *d;
    ~showing_mark() { d->showing = false; }
  } mark{d};
  d->showing = true;
  annotation_emit_display_begin();
  print_paged("%d", d->number);
  annotation_emit_display_number_end();
  print_paged(": ");
  // Memory form: a header such as "x/3xw " comes first, then the expression, then the memory at
  // its value.
  if (d->size_letter != 0) {
    annotation_emit_display_format();
    print_paged("x/");
    if (d->count != 1)
      print_paged("%d", d->count);
    print_paged("%c", d->format_letter);
    // 'i' and 's' carry a size letter of 'b' only to select this branch, so it is left out of the
    // header: "x/i", not "x/ib".
    if (d->format_letter != 'i' && d->format_letter != 's')
      print_paged("%c", d->size_letter);
    print_paged(" ");
    annotation_emit_display_expression();
    expression_print(d->expression, brix_stdout);
    annotation_emit_display_expression_end();
    // Several units start on a line of their own; a single one follows the expression on the same
    // line.
    print_paged(d->count != 1 ? "\n" : "  ");
    // Evaluated afresh at each showing, and only after the header is printed, so if the evaluation
    // fails the output already names the display.
    value_record *v = expression_evaluate(d->expression);
    jorb_vma address = value_to_address(v);
    // For instructions the address is reduced to the one the architecture fetches from before
    // memory is read.
    if (d->format_letter == 'i')
      address = brixarch_addr_bits_remove(current_brixarch, address);
    annotation_emit_display_value();
    examine_memory(print_format_spec{d->count, d->format_letter, d->size_letter}, address,
                   v->obj_section);
  } else {
    annotation_emit_display_format();
    if (d->format_letter != 0)
      print_paged("/%c ", d->format_letter);
    annotation_emit_display_expression();
    expression_print(d->expression, brix_stdout);
    annotation_emit_display_expression_end();
    print_paged(" = ");
    annotation_emit_display_expression();
    print_value_formatted(expression_evaluate(d->expression), d->format_letter, d->size_letter,
                          brix_stdout);
    print_paged("\n");
  }
  annotation_emit_display_end();
  stream_flush(brix_stdout);
  // Reached only when the showing completes. Restoring the outer number, not -1, keeps an
  // enclosing display current after a nested one.
  current_display_number = outer_number;
}

void display_command(char *argument, int from_tty) {
  if (argument == nullptr) {
    display_all();
    return;
  }
  const char *text = argument;
  print_format_spec spec{0, 0, 0};
  if (*text == '/') {
    text++;
    // Zero defaults let the code below tell a letter that was not given from one that was.
    spec = fmt_spec_parse(&text, 0, 0);
    // A size alone, as in "/w", means hexadecimal memory, as if "/xw" had been typed.
    if (spec.size_letter != 0 && spec.format_letter == 0)
      spec.format_letter = 'x';
    // These formats always examine memory. The size letter must be nonzero for display_one to take
    // that path, even when the user gave none.
    if (spec.format_letter == 'i' || spec.format_letter == 's')
      spec.size_letter = 'b';
  }
  // Must come before the entry is built: innermost_block is read afterwards as the scope of the
  // expression just parsed, and an expression that fails to parse uses up no number.
  expr_record *expression = expression_parse_all(text);
  auto *d = new display_entry{display_list,       expression,         ++last_display_number,
                              spec.repeat_count,  spec.format_letter, spec.size_letter,
                              innermost_block,    1,                  false};
  // Linked before it is first shown, so display_disable_current can find the entry if that showing
  // goes wrong.
  display_list = d;
  // Shown at once only for a command typed by the user while the program is running or stopped;
  // otherwise it waits for the next showing.
  if (from_tty && target_has_execution())
    display_one(d);
  suppress_command_repeat();
}

void undisplay_command(char *argument, int) {
  suppress_command_repeat();
  if (argument == nullptr) {
    if (ask_yes_no(_("Delete all auto-display expressions? ")))
      display_clear_all();
    return;
  }
  // Deletes one number at a time. With "1 9" and no display 9, display 1 is already gone when the
  // error is reported; "3 3" fails at the second 3 for the same reason.
  for (int number : display_numbers(argument)) {
    // link addresses the pointer that leads to the entry, so unlinking the head needs no special
    // case.
    display_entry **link = &display_list;
    while (*link != nullptr && (*link)->number != number)
      link = &(*link)->next;
    if (*link == nullptr)
      report_error(_("No display number %d."), number);
    display_entry *d = *link;
    *link = d->next;
    free_display(d);
  }
}

void enable_or_disable(char *argument, int enable) {
  if (argument == nullptr) {
    for (display_entry *d = display_list; d != nullptr; d = d->next)
      d->enabled = enable;
    return;
  }
  // An unknown number is only reported here and the remaining ones are still handled, unlike in
  // undisplay_command, where it ends the command.
  for (int number : display_numbers(argument)) {
    display_entry *d = display_list;
    while (d != nullptr && d->number != number)
      d = d->next;
    if (d == nullptr)
      print_raw(_("No display number %d.\n"), number);
    else
      d->enabled = enable;
  }
}

void enable_display_command(char *argument, int) { enable_or_disable(argument, 1); }
void disable_display_command(char *argument, int) { enable_or_disable(argument, 0); }

void info_display_command(char *, int) {
  if (display_list == nullptr) {
    puts_raw(_("There are no auto-display expressions now.\n"));
    return;
  }
  print_paged("%s", _("Auto-display expressions now in effect:\nNum Enb Expression\n"));
  for (display_entry *d = display_list; d != nullptr; d = d->next) {
    // The comparison yields 0 or 1, which picks 'n' or 'y' from the string.
    print_paged("%d:   %c  ", d->number, "ny"[d->enabled != 0]);
    if (d->size_letter != 0)
      print_paged("/%d%c%c ", d->count, d->size_letter, d->format_letter);
    else if (d->format_letter != 0)
      print_paged("/%c ", d->format_letter);
    expression_print(d->expression, brix_stdout);
    // Displays out of scope are still listed, with a note. The expression is printed and not
    // evaluated, so listing is possible with no program running.
    if (!block_in_scope(d))
      print_paged("%s", _(" (cannot be evaluated in the current context)"));
    print_paged("\n");
    stream_flush(brix_stdout);
  }
}

// --- printf ---------------------------------------------------------------------------------

enum class argument_class { none, integer, floating, string, long_long };

// A host format holding some literal text and exactly one conversion, so each piece pairs with one
// argument of the command. A "%%" in the literal text stays doubled until the host formatter
// prints it.
struct format_piece {
  std::string text;     // the literal text and the conversion, sanitised
  argument_class kind;  // of the conversion at the end of the text
  std::size_t literal;  // the length of the text before the conversion
  int bits;             // an integer conversion's width: 8 (hh), 16 (h) or 32
};

// The widest field a conversion may ask for; larger ones are refused rather
// than handed to the host's formatter.
constexpr int MAX_FIELD_WIDTH = 1024;
// Strings read from the program for %s stop after this many bytes.
constexpr int MAX_STRING_BYTES = 1 << 16;

// Reads the quoted string, resolving backslash escapes and leaving percent signs for split_format.
// The cursor moves just past the closing quote, and only on success.
std::string decode_format(const char **cursor) {
  const char *p = *cursor;
  while (*p == ' ' || *p == '\t')
    p++;
  if (*p++ != '"')
    report_error(_("Bad format string, missing '\"'."));
  std::string out;
  for (;;) {
    char c = *p++;
    if (c == '\0')
      report_error(_("Bad format string, non-terminated '\"'."));
    if (c == '"')
      break;
    if (c != '\\') {
      out += c;
      continue;
    }
    char e = *p++;
    switch (e) {
      case '\\': out += '\\'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case '"': out += '"'; break;
      // The text ended right after a backslash; going on would read past the terminator.
      case '\0':
        report_error(_("Bad format string, non-terminated '\"'."));
      default:
        report_error(_("Unrecognized escape character \\%c in format string."), e);
    }
  }
  *cursor = p;
  return out;
}

// Advances p over the digits and gives 0 if there are none. Testing after every digit also
// prevents overflow: n is at most 1024 before a step, so it never exceeds 10249.
int read_field_number(const char *&p) {
  int n = 0;
  while (*p >= '0' && *p <= '9') {
    n = n * 10 + (*p++ - '0');
    if (n > MAX_FIELD_WIDTH)
      report_error(_("Field width or precision too large in printf."));
  }
  return n;
}

// Cuts the format into pieces that each end in one conversion.  Length
// modifiers are dropped from what reaches the host formatter: every
// integer goes out as a long long (cut to its width first for "h" and
// "hh") and every floating number as a double, so no conversion can read
// an argument of another type.
std::vector<format_piece> split_format(const std::string &format, std::string *tail) {
  std::vector<format_piece> pieces;
  std::string text;
  const char *p = format.c_str();
  while (*p) {
    if (*p != '%') {
      // Literal text gathers here until a conversion closes the piece.
      text += *p++;
      continue;
    }
    if (p[1] == '%') {
      text += "%%";
      p += 2;
      continue;
    }
    p++;
    std::string spec = "%";
    // The test for the end is needed because strchr would match the terminator too and the loop
    // would run past the string.
    while (*p && std::strchr("-+ #0", *p))
      spec += *p++;
    // A '*' would make the host formatter take an extra argument that print_piece does not pass.
    if (*p == '*')
      report_error(_("`*' not supported for precision or width in printf"));
    const char *start = p;
    // Called to check the limit and step over the digits; the digits themselves are copied as
    // text, so the width reaches the formatter as typed.
    read_field_number(p);
    spec.append(start, std::size_t(p - start));
    if (*p == '.') {
      spec += *p++;
      if (*p == '*')
        report_error(_("`*' not supported for precision or width in printf"));
      start = p;
      read_field_number(p);
      spec.append(start, std::size_t(p - start));
    }
    int longs = 0, shorts = 0;
    // 'L' counts the same as 'l', so "%Ld" has one long and stays an ordinary integer.
    while (*p && std::strchr("hlL", *p)) {
      if (*p == 'l' || *p == 'L')
        longs++;
      else
        shorts++;
      p++;
    }
    if (*p == '*')
      report_error(_("`*' not supported for precision or width in printf"));
    char conversion = *p;
    if (conversion == '\0')
      report_error(_("Incomplete format specifier at end of format string"));
    p++;
    argument_class kind;
    switch (conversion) {
      case 'n':
        // No break is needed here or in the default case, because report_error does not return.
        report_error(_("Format specifier `n' not supported in printf"));
      case 's':
        kind = argument_class::string;
        break;
      case 'e': case 'f': case 'g': case 'E': case 'G':
        kind = argument_class::floating;
        break;
      case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'c':
        // Refused only when its piece is printed: the pieces before it
        // still go out.
        kind = longs >= 2 ? argument_class::long_long : argument_class::integer;
        break;
      default:
        report_error(_("Unrecognized format specifier '%c' in printf"), conversion);
    }
    // Matches the long long that print_piece passes: "%5d" becomes "%5lld". 'c' keeps its plain
    // form, since it is passed as an int.
    if (kind == argument_class::integer && conversion != 'c')
      spec += "ll";
    spec += conversion;
    // "%hhd" gives 8, "%hd" 16 and "%d" 32. Any 'l' overrides the 'h' modifiers.
    int bits = longs == 0 && shorts >= 2 ? 8 : longs == 0 && shorts == 1 ? 16 : 32;
    // literal must be taken before text is cleared; it lets print_piece print the text without its
    // conversion.
    pieces.push_back({text + spec, kind, text.size(), bits});
    text.clear();
  }
  *tail = text;
  return pieces;
}

std::string read_program_string(jorb_vma address) {
  // Memory is read a byte at a time, so nothing after the terminating zero is touched, even if the
  // next address cannot be read. A string that reaches the limit is returned cut off, without an
  // error.
  std::string bytes;
  for (int i = 0; i < MAX_STRING_BYTES; i++) {
    // Lets the user interrupt a long read, since each byte is a separate memory access.
    if (quit_request_flag)
      raise_quit();
    char c;
    memory_read_or_error(jorb_vma(address + jorb_vma(i)), &c, 1);
    if (c == '\0')
      break;
    bytes += c;
  }
  return bytes;
}

void print_formatted(const char *format, ...) __attribute__((format(printf, 1, 2)));
void print_formatted(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  std::string text = format_text_va(format, args);
  va_end(args);
  puts_paged(text.c_str());
}

// The host formatter sees only formats split_format built.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-nonliteral"
#pragma clang diagnostic ignored "-Wformat-security"
void print_piece(const format_piece &piece, value_record *value) {
  const char *f = piece.text.c_str();
  switch (piece.kind) {
    case argument_class::integer: {
      // The host long of the board's debugger is 32 bits wide; "h" and
      // "hh" cut the value to a short or a char, as the conversion's C
      // meaning does.
      std::int64_t n = value_to_integer(value);
      char conversion = piece.text.back();
      std::uint32_t mask = piece.bits == 8 ? 0xffu : piece.bits == 16 ? 0xffffu : 0xffffffffu;
      // The cut bits are read as signed or unsigned according to the conversion: 511 under "%hhd"
      // is cut to 0xff and prints -1, while "%hhu" prints 255.
      std::uint32_t cut = std::uint32_t(n) & mask;
      if (conversion == 'c')
        print_formatted(f, int(n));
      else if (conversion == 'd' || conversion == 'i')
        print_formatted(f, static_cast<long long>(
                               piece.bits == 8    ? std::int64_t(std::int8_t(cut))
                               : piece.bits == 16 ? std::int64_t(std::int16_t(cut))
                                                  : std::int64_t(std::int32_t(cut))));
      else
        print_formatted(f, static_cast<unsigned long long>(cut));
      break;
    }
    case argument_class::floating:
      print_formatted(f, double(value_to_double(value)));
      break;
    case argument_class::string:
      // The string returned is a temporary that lives until the end of this statement, long enough
      // for the formatter to read it.
      print_formatted(f, read_program_string(value_to_address(value)).c_str());
      break;
    case argument_class::long_long:
      // The text before the conversion still goes out. It is passed as a format so that "%%"
      // becomes one percent sign, and with the conversion cut off it needs no arguments.
      print_formatted(piece.text.substr(0, piece.literal).c_str());
      report_error(_("long long not supported in printf"));
    case argument_class::none:
      break;
  }
}
#pragma clang diagnostic pop

// Everything is parsed, evaluated and counted before the first piece is printed, so a bad format,
// a failing argument or a wrong count produces no partial output.
void printf_command(char *argument, int) {
  if (argument == nullptr)
    raise_missing_argument(_("format-control string and values to print"));
  const char *p = argument;
  std::string format = decode_format(&p);
  while (*p == ' ' || *p == '\t')
    p++;
  // After the closing quote only the end or a comma may follow; without this test, stray text
  // would be evaluated as the first argument.
  if (*p != '\0' && *p != ',')
    report_error(_("Invalid argument syntax"));
  if (*p == ',')
    p++;
  while (*p == ' ' || *p == '\t')
    p++;
  std::string tail;
  std::vector<format_piece> pieces = split_format(format, &tail);
  std::vector<value_record *> values;
  // Only saves reallocations; it does not limit the number of arguments.
  values.reserve(20);
  while (*p != '\0') {
    const char *before = p;
    value_record *v = eval_text_up_to_comma(&p);
    std::size_t index = values.size();
    // For a floating conversion, an argument of 4 or 8 bytes has its bytes reinterpreted as a
    // float or double, not converted. A 4-byte integer holding 0x3f800000 therefore prints as
    // 1.000000 with "%f". Other lengths keep their own type.
    if (index < pieces.size() && pieces[index].kind == argument_class::floating) {
      unsigned length = type_resolve_typedef(v->type)->length;
      if (length == 4)
        v->type = builtin_type_float;
      else if (length == 8)
        v->type = builtin_type_double;
    }
    values.push_back(v);
    // Without a comma the loop goes on only if the evaluator made progress, so text that it cannot
    // consume does not loop forever.
    if (*p == ',')
      p++;
    else if (p == before)
      break;
  }
  // Pieces and values are paired by index below, so the counts must match exactly.
  if (values.size() != pieces.size())
    report_error(_("Wrong number of arguments for specified format-string"));
  for (std::size_t i = 0; i < pieces.size(); i++)
    print_piece(pieces[i], values[i]);
  // The tail is a format without arguments: only "%%" means anything in it.
  std::string text;
  // Copies the tail while folding each "%%" into one: "100%%" prints as "100%". The tail never
  // reaches the formatter.
  for (std::size_t i = 0; i < tail.size(); i++) {
    text += tail[i];
    if (tail[i] == '%' && i + 1 < tail.size() && tail[i + 1] == '%')
      i++;
  }
  puts_paged(text.c_str());
}

}  // namespace

void display_all() {
  for (display_entry *d = display_list; d != nullptr; d = d->next)
    display_one(d);
}

void display_disable_current() {
  // No display was being shown, so there is nothing to disable and no message is due.
  if (current_display_number == -1)
    return;
  for (display_entry *d = display_list; d != nullptr; d = d->next)
    if (d->number == current_display_number)
      d->enabled = 0;
  // The number goes into the message before it is reset, and the reset makes a second call do
  // nothing.
  stream_print_raw(brix_stderr, _("Disabling display %d to avoid infinite recursion.\n"),
                   current_display_number);
  current_display_number = -1;
}

void display_clear_all() {
  while (display_list != nullptr) {
    display_entry *d = display_list;
    // The head moves on before the entry is freed, so the list never points at released memory.
    display_list = d->next;
    free_display(d);
  }
}

void print_symbol_value(symbol *sym, frame_node *frame, ui_file_object *stream) {
  // The callback receives a single untyped pointer, so the three arguments travel in this
  // structure. It lives on the stack and is valid only during the call.
  struct request {
    symbol *sym;
    frame_node *frame;
    ui_file_object *stream;
  } r{sym, frame, stream};
  // An error while reading or printing the variable is caught here and does not end the stack
  // command that asked for the value.
  print_catching_errors(
      stream,
      [](void *argument) {
        auto *q = static_cast<request *>(argument);
        print_value_via_language(symbol_value_in_frame(q->sym, q->frame), q->stream, 0, 2);
        return 1;
      },
      &r);
}

void display_register_commands() {
  register_top_command("display", class_data, display_command,
                       _("Print value of expression EXP each time the program stops.\n"
                         "/FMT may be used before EXP as in the \"print\" command.\n"
                         "/FMT \"i\" or \"s\" or including a size-letter is allowed,\n"
                         "as in the \"x\" command, and then EXP is used to get the address to "
                         "examine\n"
                         "and examining is done as in the \"x\" command.\n\n"
                         "With no argument, display all currently requested auto-display "
                         "expressions.\n"
                         "Use \"undisplay\" to cancel display requests previously made."));
  register_top_command("undisplay", class_data, undisplay_command,
                       _("Cancel some expressions to be displayed when program stops.\n"
                         "Arguments are the code numbers of the expressions to stop displaying.\n"
                         "No argument means cancel all automatic-display expressions.\n"
                         "\"delete display\" has the same effect as this command.\n"
                         "Do \"info display\" to see current list of code numbers."));
  // The same handler serves "delete display", so both spellings behave alike, including the
  // question asked when no number is given.
  register_command("display", class_data, undisplay_command,
                   _("Cancel some expressions to be displayed when program stops.\n"
                     "Arguments are the code numbers of the expressions to stop displaying.\n"
                     "No argument means cancel all automatic-display expressions.\n"
                     "Do \"info display\" to see current list of code numbers."),
                   &delete_list);
  register_command("display", class_data, enable_display_command,
                   _("Enable some expressions to be displayed when program stops.\n"
                     "Arguments are the code numbers of the expressions to resume displaying.\n"
                     "No argument means enable all automatic-display expressions.\n"
                     "Do \"info display\" to see current list of code numbers."),
                   &enable_list);
  register_command("display", class_data, disable_display_command,
                   _("Disable some expressions to be displayed when program stops.\n"
                     "Arguments are the code numbers of the expressions to stop displaying.\n"
                     "No argument means disable all automatic-display expressions.\n"
                     "Do \"info display\" to see current list of code numbers."),
                   &disable_list);
  register_info_command("display", info_display_command,
                        _("Expressions to display when program stops, with code numbers."));
  register_top_command("printf", class_data, printf_command,
                       _("printf \"printf format string\", arg1, arg2, arg3, ..., argn\n"
                         "This is useful for formatted output in user-defined commands."));
}
