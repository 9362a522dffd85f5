// The command-line module's own commands (directories, echo, shell and make,
// edit, list, disassemble, help, info and show, quit, scripts) and their registration.
#include "brix/cli/builtins.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <readline/tilde.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/command-table.h"
#include "brix/cli/completion.h"
#include "brix/cli/help.h"
#include "brix/cli/settings.h"
#include "brix/cli/user-commands.h"
#include "brix/command-loop.h"
#include "brix/intl.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/prompt-history.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/modules.h"

// Owned text of the directory as the user named it, which may differ from what getcwd gives when
// links are involved. It may be null, and the readers here check for that; handle_cd frees and
// replaces it.
char *working_directory_text;
int verbose_enabled;
// One flag behind two settings: "remotedebug" and "debug remote" both store here.
int remote_debug;
int remote_timeout = 2;
// Heads of the subcommand lists of "set debug" and "show debug". Their addresses are handed out at
// registration, so the variables must stay where they are.
command_element *set_debug_list;
command_element *show_debug_list;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Wraps the text in single quotes so the shell takes it as one word. A quote inside closes the
// quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string &text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

// Runs COMMAND through the system shell and reports a failure on brix_stderr; SHOWN is the name
// used for it in those messages. Success prints nothing.
void run_shell_text(const char *command, const char *shown) {
  // Output still buffered here would otherwise come out after the output of the child.
  stream_flush(brix_stdout);
  int status = std::system(command);
  // -1 means that no child could be started or waited for, so errno is what explains it and the
  // status macros must not be applied.
  if (status == -1) {
    stream_print_raw(brix_stderr, _("Cannot execute %s: %s\n"), shown, errno_text(errno));
    stream_flush(brix_stderr);
  } else if (status != 0) {
    // The wait status is turned into the number a shell would show: exit code 3 gives 3, and death
    // by signal 9 gives 128 + 9 = 137.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    stream_print_raw(brix_stderr, _("%s exited with status %d\n"), shown, code);
    stream_flush(brix_stderr);
  }
  if (working_directory_text != nullptr && ::chdir(working_directory_text) != 0) {
  }
}

// Reached when "set history" is given without a known subcommand; it lists the choices instead of
// raising an error.
void handle_set_history(char *, int) {
  puts_raw(_("\"set history\" must be followed by the name of a history subcommand.\n"));
  print_command_list_help(set_history_list, "set history ", all_commands, brix_stdout);
}

void handle_show_history(char *, int from_tty) { show_settings_list(show_history_list, from_tty, ""); }

// Fits verbose_setting_changed to the signature of a setting hook; the argument text and the
// terminal flag are not needed.
void verbose_changed(char *, int, command_element *c) { verbose_setting_changed(c); }

}  // namespace

// Raises an error, so callers rely on it to leave the command and go on to use the argument
// without another test. WHAT is inserted as it stands, so the caller translates it.
void raise_missing_argument(const char *what) { report_error(_("Argument required (%s)."), what); }

// Must come before the registrations: it clears list heads, and a later call would lose the
// commands hanging from them. It also sets the starting value of the "max-user-call-depth"
// setting.
void init_command_lists() {
  clear_command_list_heads();
  max_user_call_depth = 1024;
}

// Recognizes the command by the function it runs, not by its name.
bool is_the_complete_command(command_element *c) { return command_function_is(c, handle_complete); }

// Asks getcwd with a growing buffer, 256 bytes, then 512, then 1024, for as long as the failure is
// ERANGE. Other failures, such as a directory that has been removed, give "." so that callers
// always have some text.
std::string current_directory_text() {
  std::vector<char> buffer(256);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr)
      return buffer.data();
    if (errno != ERANGE)
      return ".";
    buffer.resize(buffer.size() * 2);
  }
}

std::string edit_command_text(const char *editor, int line, const char *directory,
                              const char *file) {
  std::string path;
  if (file == nullptr) {
    path = "unknown";
  } else {
    if (directory == nullptr) {
      path = "./";
    } else if (file[0] != '/') {
      // A compilation directory is named without its last '/'.
      path = directory;
      if (!path.empty() && path.back() != '/')
        path += '/';
    }
    path += file;
  }
  return std::string(editor) + " +" + std::to_string(line) + " " + shell_quoted(path);
}

// Removes "." and ".." components from the text alone, without asking the file system, so a path
// through a symbolic link keeps the name the user gave. P scans forward and moves back when a
// component is cut out. "/home/u/../src" becomes "/home/src".
void simplify_directory_text(std::string &text) {
  bool found_real_path = false;
  std::size_t p = 0;
  while (p < text.size()) {
    // Reads past the end as a zero character, so that a component ending the text is matched like
    // one followed by a separator.
    auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
    // The character after the dot must be a separator or the end, or a name such as "/.hidden"
    // would lose its first two characters. P stays where it is, because the next component has
    // moved into its place.
    if (is_separator(at(p)) && at(p + 1) == '.' && (at(p + 2) == 0 || is_separator(at(p + 2)))) {
      text.erase(p, 2);
    } else if (is_separator(at(p)) && at(p + 1) == '.' && at(p + 2) == '.' &&
               (at(p + 3) == 0 || is_separator(at(p + 3)))) {
      // Until an ordinary character has been passed there is no component for ".." to cancel, so
      // leading "/.." parts are stepped over and kept.
      if (found_real_path) {
        std::size_t q = p;
        // Backs up to the first character of the component before the "..".
        while (q > 0 && !is_separator(text[q - 1]))
          q--;
        // No separator stands in front of that component, as in "a/../b", so there is nothing to
        // cut back to and the text is left alone.
        if (q == 0) {
          p++;
        } else {
          // Cuts from the separator before the component to the end of the "..". In "/a/b/.." P is
          // 4 and Q is 3, so five characters go from position 2 and "/a" is left.
          text.erase(q - 1, p + 3 - (q - 1));
          // Resuming at the cut lets a following ".." be matched in turn: "/a/b/../.." becomes
          // "/a/..", then empty, and ends as "/".
          p = q - 1;
        }
      } else {
        p += 3;
      }
    } else {
      found_real_path = true;
      p++;
    }
  }
  // Climbing out of the only component leaves the root, not an empty text.
  if (text.empty())
    text = "/";
}

void handle_pwd(char *arguments, int) {
  if (arguments != nullptr)
    report_error(_("The \"pwd\" command does not take an argument: %s"), arguments);
  // The recorded text is compared with what the system reports, and the second form is shown when
  // they differ, for instance after a "cd" through a symbolic link.
  std::string actual = current_directory_text();
  const char *text = working_directory_text ? working_directory_text : "";
  if (actual == text)
    print_raw(_("Working directory %s.\n"), text);
  else
    print_raw(_("Working directory %s\n (canonically %s).\n"), text, actual.c_str());
}

// Changes the directory of the process first and the recorded text second, so a failed chdir
// raises its error with the record still true. The new text is the argument itself if absolute, or
// else the argument joined to the old text, and is then simplified.
void handle_cd(char *arguments, int from_tty) {
  suppress_command_repeat();
  if (arguments == nullptr)
    raise_missing_argument(_("new working directory"));
  // tilde_expand returns a malloc'd string; copying it and freeing it at once means that the error
  // below has nothing to leak.
  char *expanded = tilde_expand(arguments);
  std::string dir = expanded;
  std::free(expanded);
  if (::chdir(dir.c_str()) < 0)
    raise_errno_error(dir.c_str());
  std::size_t length = dir.size();
  // One trailing separator is dropped so that the recorded text does not end in it. The roots "/"
  // and "c:/" keep theirs, since without it they would name something else.
  if (length > 0 && is_separator(dir[length - 1])) {
    bool root = length == 1 || (length == 3 && dir[1] == ':');
    if (!root)
      dir.pop_back();
  }
  std::string result;
  // A leading separator or a drive letter makes the argument absolute; anything else is relative
  // to the recorded directory.
  if (!dir.empty() && (is_separator(dir[0]) || (dir.size() > 1 && dir[1] == ':'))) {
    result = dir;
  } else {
    result = working_directory_text ? working_directory_text : "";
    // A separator is added unless one is there already: "/" and "src" give "/src", not "//src".
    if (result.empty() || !is_separator(result.back()))
      result += '/';
    result += dir;
  }
  simplify_directory_text(result);
  // The old text may be released only now, because a relative argument was joined to it above.
  checked_free(working_directory_text);
  working_directory_text = pool_copy_string(nullptr, result.c_str());
  source_discard_cached_info();
  if (from_tty)
    handle_pwd(nullptr, 1);
}

// Gathers ordinary characters and decoded escapes in RUN and prints them together. No newline is
// added, which is why the output is flushed at the end; with no argument the wrap mark and the
// flush still take place.
void handle_echo(char *arguments, int) {
  if (arguments != nullptr) {
    std::string run;
    const char *p = arguments;
    while (*p) {
      char c = *p++;
      if (c != '\\') {
        run += c;
        continue;
      }
      if (*p == '\0') {
        // A backslash at the very end stops everything, flushing included.
        puts_paged(run.c_str());
        return;
      }
      // Moves P past the escape it decodes, so the loop goes on after it.
      int decoded = parse_escape_sequence(&p);
      // RUN is printed as a C string and would be cut short at a zero character, so what was
      // gathered goes out first and the zero is written by itself. A negative result adds nothing.
      if (decoded == 0) {
        puts_paged(run.c_str());
        run.clear();
        put_char_paged(0);
      } else if (decoded > 0) {
        run += char(decoded);
      }
    }
    puts_paged(run.c_str());
  }
  mark_wrap_point("");
  stream_flush(brix_stdout);
}

// The argument is both what is run and the name shown on failure; the interactive shell is
// reported as "inferior shell" instead of by its path.
void handle_shell(char *arguments, int) {
  if (arguments == nullptr) {
    // Without a command the user gets an interactive shell of their own.
    const char *shell = std::getenv("SHELL");
    run_shell_text(shell && *shell ? shell : "/bin/sh", "inferior shell");
    return;
  }
  run_shell_text(arguments, arguments);
}

// Prefixes "make" to the line and hands it to handle_shell. COMMAND must be a named string, since
// handle_shell takes a writable char pointer that has to stay valid for the call.
void handle_make(char *arguments, int from_tty) {
  std::string command = arguments ? std::string("make ") + arguments : "make";
  handle_shell(command.data(), from_tty);
}

// Prints "ADDRESS is in FUNCTION (FILE:LINE)." for a "*ADDRESS" argument.
void print_address_line(const source_location &loc) {
  print_address_as_hex(loc.pc, 1, brix_stdout);
  symbol *function = function_symbol_for_pc(loc.pc);
  if (function != nullptr)
    print_paged(_(" is in %s (%s:%d).\n"), symbol_display_name(&function->ginfo),
                loc.symtab->filename, loc.line);
  else
    print_paged(_(" is at %s:%d.\n"), loc.symtab->filename, loc.line);
}

// The line COUNT lines on from LINE.  A "listsize" of 0 means no limit,
// the largest count, and the sum must stop at the last line number there is.
int lines_on(int line, int count) {
  // The sum is formed in long long because line + count could overflow an int before the limit was
  // applied.
  return int(std::min<long long>(static_cast<long long>(line) + count, INT_MAX));
}

// The line COUNT lines before LINE, and never before the first.
int first_line_before(int line, int count) {
  return int(std::max<long long>(static_cast<long long>(line) - count, 1));
}

// Finds one source location, from the argument or from the current position, and runs the editor
// on it through handle_shell. A location without a symtab is refused on either path, because its
// file and directory names are needed for the command.
void handle_edit(char *arguments, int from_tty) {
  source_location loc{};
  if (arguments == nullptr) {
    loc = current_source_location();
    if (loc.symtab == nullptr)
      report_error(_("No default source file yet."));
    loc.line = lines_on(loc.line, source_lines_per_listing() / 2);
  } else {
    char *cursor = arguments;
    location_list found = linespec_decode(&cursor, 1, nullptr, 0, nullptr);
    // The decoded array is a heap block owned by this function. Registering it at once means that
    // an error raised below still frees it.
    cleanup_entry *mark = push_cleanup(free_block_cleanup, found.items);
    if (found.count == 0)
      return;
    if (found.count > 1) {
      print_ambiguous_locations(found);
      return;
    }
    // The decoder leaves CURSOR where it stopped, so text remaining here was not part of the
    // location.
    if (*cursor != '\0')
      report_error(_("Junk at end of line specification."));
    // The location is copied out before the cleanup frees the array that holds it.
    loc = found.items[0];
    run_cleanups_to(mark);
    // An address may fall inside a line, so the function, file and line it was resolved to are
    // printed before the editor starts.
    if (arguments[0] == '*') {
      if (loc.symtab == nullptr)
        report_error(_("No source file for address %s."), address_hex_string_unpadded(loc.pc));
      print_address_line(loc);
    }
    if (loc.symtab == nullptr)
      report_error(_("No line number known for %s."), arguments);
  }
  const char *editor = std::getenv("EDITOR");
  std::string command = edit_command_text(editor ? editor : "/bin/ex", loc.line,
                                          loc.symtab->dirname, loc.symtab->filename);
  handle_shell(command.data(), from_tty);
}

// True for a nonempty run of decimal digits. The empty range is refused so that an argument that
// begins with no digit does not count as a line number.
bool only_digits(const char *begin, const char *end) {
  if (begin == end)
    return false;
  for (const char *p = begin; p < end; p++)
    if (*p < '0' || *p > '9')
      return false;
  return true;
}

// Handles the plain continuing forms first, then parses "FIRST", "FIRST,", ",LAST" or "FIRST,LAST"
// and chooses the range by which ends were given. The stop line passed to source_print_lines is
// one past the last line wanted, so "10,20" is passed as 10 and 21.
void handle_list(char *arguments, int from_tty) {
  int size = source_lines_per_listing();
  if (arguments == nullptr || arguments[0] == '+' || arguments[0] == '-')
    ensure_default_source_symtab();

  // Onward, or back from the previous listing.
  if (arguments == nullptr || std::strcmp(arguments, "+") == 0) {
    // Goes on from the current line: at 21 with a size of 10 the range passed is 21 to 31.
    source_location cur = current_source_location();
    source_print_lines(cur.symtab, cur.line, lines_on(cur.line, size), 0);
    return;
  }
  if (std::strcmp(arguments, "-") == 0) {
    source_location cur = current_source_location();
    int first = first_line_before(source_first_listed_line(), size);
    source_print_lines(cur.symtab, first, source_first_listed_line(), 0);
    return;
  }

  if (!objfiles_have_symtabs() && !objfiles_have_partial_symtabs())
    report_error(_("No symbol table is loaded.  Use the \"file\" command."));

  char *cursor = arguments;
  source_location start{}, end{};
  // HAVE_START and HAVE_END say which sides of the comma were given. START_DIGITS says that the
  // first side was a bare line number, which decides the error raised when it has no file.
  bool have_start = false, have_end = false, start_digits = false;
  location_list first{}, second{};
  // The empty cleanup supplies one mark beneath both location arrays, whichever of them get
  // decoded. The early returns run back to it, and an error releases the arrays by unwinding.
  cleanup_entry *mark = push_cleanup(null_cleanup, nullptr);
  // An argument that opens with a comma has no first location; the decoder is not called and START
  // stays zeroed.
  if (*cursor != ',') {
    first = linespec_decode(&cursor, 0, nullptr, 0, nullptr);
    push_cleanup(free_block_cleanup, first.items);
    if (first.count == 0) {
      run_cleanups_to(mark);
      return;
    }
    if (first.count > 1) {
      print_ambiguous_locations(first);
      run_cleanups_to(mark);
      return;
    }
    start = first.items[0];
    have_start = true;
    // Checks that the first location was digits alone, allowing blanks after it: "40" and "40 ,50"
    // count, while "40x" and "main" do not.
    const char *digits_end = arguments;
    while (*digits_end >= '0' && *digits_end <= '9')
      digits_end++;
    const char *after = digits_end;
    while (*after == ' ' || *after == '\t')
      after++;
    start_digits = only_digits(arguments, digits_end) &&
                   (after == cursor || *after == ',' || *after == '\0');
  }
  bool has_comma = false;
  // The decoder may stop ahead of blanks, which must be passed before looking for the comma.
  while (*cursor == ' ' || *cursor == '\t')
    cursor++;
  if (*cursor == ',') {
    // Remembered apart from HAVE_END, because "30," and "30" both lack an end but list different
    // ranges.
    has_comma = true;
    cursor++;
    while (*cursor == ' ' || *cursor == '\t')
      cursor++;
    if (*cursor != '\0') {
      // The first location supplies the default file and line for the second, so in "a.c:10,20"
      // the 20 is a line of a.c. Without a first location there is no such default to pass.
      second = have_start ? linespec_decode(&cursor, 0, start.symtab, start.line, nullptr)
                          : linespec_decode(&cursor, 0, nullptr, 0, nullptr);
      push_cleanup(free_block_cleanup, second.items);
      if (second.count == 0) {
        run_cleanups_to(mark);
        return;
      }
      if (second.count > 1) {
        print_ambiguous_locations(second);
        run_cleanups_to(mark);
        return;
      }
      end = second.items[0];
      have_end = true;
    }
  }
  // Checked after both locations, so it catches text left over after either of them.
  if (*cursor != '\0')
    report_error(_("Junk at end of line specification."));
  // A listing runs through a single file, so the two ends must share a symtab.
  if (have_start && have_end && start.symtab != end.symtab)
    report_error(_("Specified start and end are in different files."));
  // This is the case of a lone comma.
  if (!have_start && !have_end)
    report_error(_("Two empty args do not say what lines to list."));

  // A leading '*' means that the argument did not open with a comma, so START has been filled in
  // by now.
  bool by_address = arguments[0] == '*';
  if (by_address) {
    if (start.symtab == nullptr)
      report_error(_("No source file for address %s."), address_hex_string_unpadded(start.pc));
    print_address_line(start);
  }
  // A bare line number is let through here and gets the "No default source file" error below, as
  // it is the file that is lacking and not the line.
  if (have_start && !start_digits && start.symtab == nullptr)
    report_error(_("No line number known for %s."), arguments);
  // A repeated "list" goes on after this listing.
  if (from_tty)
    *arguments = '\0';

  // For ",20" with a size of 10 the range is 11 to 21. SIZE - 1 is subtracted because the named
  // line is itself one of the ten.
  if (!have_start) {
    if (end.symtab == nullptr)
      report_error(_("No default source file yet.  Do \"help list\"."));
    source_print_lines(end.symtab, first_line_before(end.line, size - 1), lines_on(end.line, 1), 0);
  } else if (start.symtab == nullptr) {
    report_error(_("No default source file yet.  Do \"help list\"."));
  } else if (!have_end && has_comma) {
    // "30," starts at the named line: 30 to 40 with a size of 10.
    source_print_lines(start.symtab, start.line, lines_on(start.line, size), 0);
  } else if (!have_end) {
    int first_line = first_line_before(start.line, size / 2);
    source_print_lines(start.symtab, first_line, lines_on(first_line, size), 0);
  } else {
    source_print_lines(start.symtab, start.line, lines_on(end.line, 1), 0);
  }
  run_cleanups_to(mark);
}

// Takes its range from the function around the selected frame's pc, from the function around one
// address, or from two addresses. NAME is set by the function lookups alone and stays null for two
// addresses, which is how the heading is chosen.
void handle_disassemble(char *arguments, int) {
  const char *name = nullptr;
  jorb_vma start = 0, end = 0;
  if (arguments == nullptr) {
    if (deprecated_selected_frame == nullptr)
      report_error(_("No frame selected.\n"));
    jorb_vma pc = get_frame_pc(deprecated_selected_frame);
    if (!pc_partial_function_lookup(pc, &name, &start, &end))
      report_error(_("No function contains program counter for selected frame.\n"));
    // Moves the start past whatever the architecture places ahead of a function's first
    // instruction. Two addresses given by the user are taken as they are.
    start += brixarch_function_start_offset(current_brixarch);
  } else {
    // The first blank separates the two addresses, so the first expression cannot contain one:
    // "0x1000 0x1020" gives the range from 0x1000 to 0x1020.
    char *space = std::strpbrk(arguments, " \t");
    if (space == nullptr) {
      jorb_vma pc = jorb_vma(eval_text_as_address(arguments));
      if (!pc_partial_function_lookup(pc, &name, &start, &end))
        report_error(_("No function contains specified address.\n"));
      start += brixarch_function_start_offset(current_brixarch);
    } else {
      std::string first(arguments, std::size_t(space - arguments));
      start = jorb_vma(eval_text_as_address(first.c_str()));
      end = jorb_vma(eval_text_as_address(space + 1));
    }
  }
  puts_paged(_("Dump of assembler code "));
  if (name != nullptr) {
    print_paged(_("for function %s:\n"), name);
  } else {
    puts_paged(_("from "));
    puts_paged(address_hex_string_unpadded(start));
    puts_paged(_(" to "));
    puts_paged(address_hex_string_unpadded(end));
    puts_paged(":\n");
  }
  disassembly_emit_range(uiout, nullptr, 0, 0, -1, start, end);
  puts_paged(_("End of assembler dump.\n"));
  stream_flush(brix_stdout);
}

void handle_help(char *arguments, int) { help_command_text(arguments, brix_stdout); }

// Reached when "info" is given without a known subcommand; it lists the choices instead of raising
// an error.
void handle_info(char *, int) {
  puts_raw(_("\"info\" must be followed by the name of an info command.\n"));
  print_command_list_help(info_list, "info ", all_commands, brix_stdout);
}

void handle_show(char *, int from_tty) { show_settings_list(show_list, from_tty, ""); }

// Prints the completions of the rest of the line, sorted and without duplicates, one to a line. A
// null list means that there are none and prints nothing.
void handle_complete(char *arguments, int) {
  suppress_command_repeat();
  const char *text = arguments ? arguments : "";
  char **list = complete_command_line(text, text, int(std::strlen(text)));
  if (list == nullptr)
    return;
  // The list ends with a null pointer; its elements are gathered in a vector so that they can be
  // sorted.
  std::vector<char *> items;
  for (char **p = list; *p != nullptr; p++)
    items.push_back(*p);
  std::sort(items.begin(), items.end(),
            [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
  // Sorting has put equal strings side by side, so comparing with the one before is enough to drop
  // duplicates.
  const char *previous = nullptr;
  for (char *item : items) {
    if (previous == nullptr || std::strcmp(previous, item) != 0)
      print_raw("%s\n", item);
    previous = item;
  }
  // Freed in a pass of its own, because PREVIOUS points into the item before while the list is
  // being printed. The strings and the array are separate blocks.
  for (char *item : items)
    std::free(item);
  std::free(list);
}

void handle_show_version(char *, int) {
  // An interrupt during the banner quits at once. It is a count so that uses can nest, and an
  // unwinding sets it to zero, so no cleanup is needed to undo the increment.
  immediate_quit_count++;
  print_version_banner(brix_stdout);
  puts_paged("\n");
  immediate_quit_count--;
}

// A refusal raises an error, so quit_debugger is not reached and the command ends like any that
// failed.
void handle_quit(char *arguments, int from_tty) {
  if (!confirm_quit_allowed())
    report_error(_("Not confirmed."));
  quit_debugger(arguments, from_tty);
}

void handle_set_debug(char *, int) {
  puts_raw(_("\"set debug\" must be followed by the name of a print subcommand.\n"));
  print_command_list_help(set_debug_list, "set debug ", all_commands, brix_stdout);
}

void handle_show_debug(char *, int from_tty) { show_settings_list(show_debug_list, from_tty, ""); }

// Fills the command tables with this module's help classes, commands, aliases and settings. Prefix
// commands tie a word such as "info" to the head of a subcommand list, and settings are filed
// under a set list and a show list together. The aliases name their targets by text and come after
// them, and the dbx and xdb flags are read here, so they must be settled before the call.
void register_cli_commands() {
  // Entries with a null function do nothing when typed; they carry the help text for a class of
  // commands.
  register_top_command("internals", class_internals, nullptr,
                       "Maintenance commands.\nSome brix commands are provided just for use by "
                       "brix maintainers.\nThese commands are subject to frequent change, and may "
                       "not be as\nwell documented as user commands.");
  register_top_command("obscure", class_obscure, nullptr, "Obscure features.");
  register_top_command("aliases", class_aliases, nullptr, "Aliases of other commands.");
  register_top_command("user-defined", class_user_defined, nullptr,
                       "User-defined commands.\nThe commands in this class are those defined by "
                       "the user.\nUse the \"define\" command to define a command.");
  register_top_command("support", class_support, nullptr, "Support facilities.");
  if (!dbx_compat_enabled)
    register_top_command("status", class_status, nullptr, "Status inquiries.");
  register_top_command("files", class_files, nullptr, "Specifying and examining files.");
  register_top_command("breakpoints", class_breakpoints, nullptr,
                       "Making program stop at certain points.");
  register_top_command("data", class_data, nullptr, "Examining data.");
  register_top_command(
      "stack", class_stack, nullptr,
      "Examining the stack.\nThe stack is made up of stack frames.  Brix assigns numbers to "
      "stack frames\ncounting from zero for the innermost (currently executing) frame.\n\nAt any "
      "time brix identifies one frame as the \"selected\" frame.\nVariable lookups are done "
      "with respect to the selected frame.\nWhen the program being debugged stops, brix selects "
      "the innermost frame.\nThe commands below can be used to select other frames by number or "
      "address.");
  register_top_command("running", class_running, nullptr, "Running the program.");

  register_top_command("pwd", class_files, handle_pwd,
                       "Print working directory.  This is used for your program as well.");
  // The element returned is kept just long enough to attach a completer to it; C is reused in the
  // same way for the commands below.
  command_element *c = register_top_command(
      "cd", class_files, handle_cd,
      "Set working directory to DIR for debugger and program being debugged.\nThe change does "
      "not take effect for the program being debugged\nuntil the next time it is started.");
  attach_command_completer(c, complete_filename);
  register_top_command(
      "echo", class_support, handle_echo,
      "Print a constant string.  Give string as argument.\nC escape sequences may be used in "
      "the argument.\nNo newline is added at the end of the argument;\nuse \"\\n\" if you want "
      "a newline to be printed.\nSince leading and trailing whitespace are ignored in command "
      "arguments,\nif you want to print some you must use \"\\\" before leading whitespace\nto "
      "be printed or after trailing whitespace.");
  register_top_command("document", class_support, handle_document,
                       "Document a user-defined command.\nGive command name as argument.  Give "
                       "documentation on following lines.\nEnd with a line of just \"end\".");
  register_top_command(
      "define", class_support, handle_define,
      "Define a new command name.  Command name is argument.\nDefinition appears on following "
      "lines, one command per line.\nEnd with a line of just \"end\".\nUse the \"document\" "
      "command to give documentation for the new command.\nCommands defined in this way may "
      "have up to ten arguments.");
  c = register_top_command("source", class_support, handle_source,
                           "Read commands from a file named FILE.\nNote that the file "
                           "\".brixinit\" is read automatically in this way\nwhen brix is "
                           "started.");
  attach_command_completer(c, complete_filename);
  register_top_command("quit", class_support, handle_quit, "Exit brix.");
  c = register_top_command("help", class_support, handle_help, "Print list of commands.");
  attach_command_completer(c, complete_command_word);
  register_top_alias("q", "quit", class_support, 1);
  register_top_alias("h", "help", class_support, 1);

  // The documentation given here is a mere stub. The hook is attached for later changes and then
  // called once directly, so that the starting state goes through the same function as a change
  // does.
  c = register_set_and_show("verbose", class_support, var_on_off, &verbose_enabled, "Set ",
                           &set_list, &show_list);
  set_command_setting_function(c, verbose_changed);
  verbose_setting_changed(c);

  // "history" is registered twice, once under "set" and once under "show", with separate handlers
  // and subcommand lists.
  register_prefix_command("history", class_support, handle_set_history,
                          "Generic command for setting command history parameters.",
                          &set_history_list, "set history ", 0, &set_list);
  register_prefix_command("history", class_support, handle_show_history,
                          "Generic command for showing command history parameters.",
                          &show_history_list, "show history ", 0, &show_list);
  // Passing both history lists makes this "set history expansion" and "show history expansion".
  c = register_set_and_show("expansion", no_class, var_on_off, &history_expansion_enabled,
                           "Set history expansion on command input.\nWithout an argument, "
                           "history expansion is enabled.",
                           &set_history_list, &show_history_list);

  register_prefix_command("info", class_status, handle_info,
                          "Generic command for showing things about the program being debugged.",
                          &info_list, "info ", 0, &top_list);
  register_top_alias("i", "info", class_status, 1);
  c = register_top_command("complete", class_obscure, handle_complete,
                           "List the completions for the rest of the line as a command.");
  register_prefix_command("show", class_status, handle_show,
                          "Generic command for showing things about the debugger.", &show_list,
                          "show ", 0, &top_list);
  // Runs the same function as a bare "show", so "info set" prints the same settings.
  register_info_command("set", handle_show, "Show all BRIX settings.");
  register_command("commands", no_class, handle_show_commands,
                   "Show the history of commands you typed.\nYou can supply a command number to "
                   "start with, or a `+' to start after\nthe previous command number shown.",
                   &show_list);
  register_command("version", no_class, handle_show_version, "Show what version of BRIX this is.",
                   &show_list);
  register_top_command(
      "while", class_support, handle_while,
      "Execute nested commands WHILE the conditional expression is non zero.\nThe conditional "
      "expression must follow the word `while' and must in turn be\nfollowed by a new line.  The "
      "nested commands must be entered one per line,\nand should be terminated by the word "
      "`end'.");
  register_top_command(
      "if", class_support, handle_if,
      "Execute nested commands once IF the conditional expression is non zero.\nThe conditional "
      "expression must follow the word `if' and must in turn be\nfollowed by a new line.  The "
      "nested commands must be entered one per line,\nand should be terminated by the word "
      "'else' or `end'.  If an else clause\nis used, the same rules apply to its nested "
      "commands as to the first ones.");

  c = register_set_and_show("remotebaud", no_class, var_plain_integer, &serial_baud_rate,
                           "Set baud rate for remote serial I/O.\nThis value is used to set the "
                           "speed of the serial port when debugging\nusing remote targets.",
                           &set_list, &show_list);
  // Static, so that the text lasts as long as the commands; the old and the new spelling of the
  // setting share it.
  static const char remote_debug_doc[] =
      "Set debugging of remote protocol.\nWhen enabled, each packet sent or received with the "
      "remote target\nis displayed.";
  // The older spelling of "set debug remote". Both store into remote_debug, so either one changes
  // what the other shows, and the deprecation names the replacement by its full text.
  c = register_set_command("remotedebug", no_class, var_plain_integer, &remote_debug,
                           remote_debug_doc, &set_list);
  deprecate_cmd(c, "set debug remote");
  deprecate_cmd(add_show_from_set(c, &show_list), "show debug remote");
  c = register_set_and_show("remote", no_class, var_plain_integer, &remote_debug, remote_debug_doc,
                           &set_debug_list, &show_debug_list);
  c = register_set_and_show("remotetimeout", no_class, var_integer_limit, &remote_timeout,
                           "Set timeout limit to wait for target to respond.\nThis value is used "
                           "to set the time limit for brix to wait for a response\nfrom the "
                           "target.",
                           &set_list, &show_list);
  // Given the same list heads that "remote" was filed under just above, which is what makes "set
  // debug remote" and "show debug remote" reachable.
  register_prefix_command("debug", no_class, handle_set_debug,
                          "Generic command for setting brix debugging flags", &set_debug_list,
                          "set debug ", 0, &set_list);
  register_prefix_command("debug", no_class, handle_show_debug,
                          "Generic command for showing brix debugging flags", &show_debug_list,
                          "show debug ", 0, &show_list);

  c = register_top_command("shell", class_support, handle_shell,
                           "Execute the rest of the line as a shell command.\nWith no arguments, "
                           "run an inferior shell.");
  attach_command_completer(c, complete_filename);
  c = register_top_command(
      "edit", class_files, handle_edit,
      "Edit specified file or function.\nWith no argument, edits file containing most recent "
      "line listed.\nEditing targets can be specified in these ways:\n  FILE:LINENUM, to edit "
      "at that line in that file,\n  FUNCTION, to edit at the beginning of that function,\n  "
      "FILE:FUNCTION, to distinguish among like-named static functions.\n  *ADDRESS, to edit at "
      "the line containing that address.\nUses EDITOR environment variable contents as editor "
      "(or ex as default).");
  attach_command_completer(c, complete_location);
  c = register_top_command(
      "list", class_files, handle_list,
      "List specified function or line.\nWith no argument, lists ten more lines after or around "
      "previous listing.\n\"list -\" lists the ten lines before a previous ten-line listing.\n"
      "One argument specifies a line, and ten lines are listed around that line.\nTwo arguments "
      "with comma between specify starting and ending lines to list.\nLines can be specified in "
      "these ways:\n  LINENUM, to list around that line in current file,\n  FILE:LINENUM, to "
      "list around that line in that file,\n  FUNCTION, to list around beginning of that "
      "function,\n  FILE:FUNCTION, to distinguish among like-named static functions.\n  "
      "*ADDRESS, to list around the line containing that address.\nWith two args if one is "
      "empty it stands for ten lines away from the other arg.");
  attach_command_completer(c, complete_location);
  // "list" gets one short name here, "v" in xdb mode and "l" otherwise.
  register_top_alias(xdb_compat_enabled ? "v" : "l", "list", class_files, 1);
  if (dbx_compat_enabled)
    register_top_alias("file", "list", class_files, 1);
  c = register_top_command(
      "disassemble", class_data, handle_disassemble,
      "Disassemble a specified section of memory.\nDefault is the function surrounding the pc "
      "of the selected frame.\nWith a single argument, the function surrounding that address is "
      "dumped.\nTwo arguments are taken as a range of memory to dump.");
  attach_command_completer(c, complete_location);
  // Extra spellings for xdb users; they follow "disassemble" and "shell", which they refer to by
  // name.
  if (xdb_compat_enabled) {
    register_top_alias("va", "disassemble", class_xdb_alias, 0);
    register_top_alias("!", "shell", class_support, 0);
  }
  c = register_top_command("make", class_support, handle_make,
                           "Run the ``make'' program using the rest of the line as arguments.");
  attach_command_completer(c, complete_filename);
  register_command("user", no_class, handle_show_user,
                   "Show definitions of user defined commands.\nArgument is the name of the user "
                   "defined command.\nWith no argument, show definitions of all user defined "
                   "commands.",
                   &show_list);
  register_top_command("apropos", class_support, handle_apropos,
                       "Search for commands matching a REGEXP");
  // Limits the nesting of user-defined commands; init_command_lists gives it its starting value of
  // 1024.
  c = register_set_and_show("max-user-call-depth", no_class, var_integer_limit,
                           &max_user_call_depth,
                           "Set the max call depth for user-defined commands.\n", &set_list, &show_list);
}
