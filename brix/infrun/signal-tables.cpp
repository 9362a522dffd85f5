// The signal tables (whether a signal stops the program, is printed and is
// passed to it) with "info signals", "handle" and the xdb "z" and "lz".
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "brix/catchers.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/infrun/infrun.h"
#include "brix/infrun/infrun-internal.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/modules.h"

// Keeps three byte tables, indexed by signal number, that say whether a signal stops the program,
// is printed and is passed on. signal_tables_register_commands allocates and fills them, and must
// run before anything else here is used. The "handle" command collects a set of signals from its
// words and applies each action to the set built so far, then tells the target. The xdb "z"
// command turns a toggle letter into an action word and runs the same code, so both commands obey
// the same rules.
unsigned char *signal_stop_table;
unsigned char *signal_print_table;
unsigned char *signal_pass_table;

int signal_stop_get(int signal) { return signal_stop_table[signal]; }
int signal_print_get(int signal) { return signal_print_table[signal]; }
int signal_pass_get(int signal) { return signal_pass_table[signal]; }
// The value is cut to one byte: 1 is stored as 1, but 256 would be stored as 0 and read as no.
int signal_stop_set(int signal, int value) {
  int old = signal_stop_table[signal];
  signal_stop_table[signal] = static_cast<unsigned char>(value);
  return old;
}
int signal_print_set(int signal, int value) {
  int old = signal_print_table[signal];
  signal_print_table[signal] = static_cast<unsigned char>(value);
  return old;
}
int signal_pass_set(int signal, int value) {
  int old = signal_pass_table[signal];
  signal_pass_table[signal] = static_cast<unsigned char>(value);
  return old;
}

namespace {

// "Signal" and eight blanks make 14 columns, the width that print_signal_row gives to the name.
// The tabs of both must be changed together.
const char signal_header[] = "Signal        Stop\tPrint\tPass to program\tDescription\n";

void print_signal_row(int signal) {
  const char *name = target_signal_name_of(signal);
  // Fills the name up to 13 columns, and one more blank follows. SIGINT has 6 letters, so pad is 7
  // and the next column starts at 14. A name of 13 letters or more gets pad 0 and is still set off
  // by that one blank.
  int pad = 13 - int(std::strlen(name));
  print_paged("%s", name);
  print_paged("%*.*s ", pad > 0 ? pad : 0, pad > 0 ? pad : 0, "                 ");
  print_paged("%s\t", signal_stop_table[signal] ? "Yes" : "No");
  print_paged("%s\t", signal_print_table[signal] ? "Yes" : "No");
  // Two tabs are needed because the heading "Pass to program" is wider than one tab stop. The
  // heading runs from column 32 to 47, and both it and the short answer then reach column 48.
  print_paged("%s\t\t", signal_pass_table[signal] ? "Yes" : "No");
  print_paged("%s\n", target_signal_description(signal));
}

void handle_info_signals(char *arguments, int) {
  print_paged("%s", signal_header);
  if (arguments != nullptr) {
    std::string word = arguments;
    // Trailing blanks would be part of the word and keep the name lookup from matching.
    while (!word.empty() && (word.back() == ' ' || word.back() == '\t'))
      word.pop_back();
    int signal = target_signal_lookup_by_name(word.c_str());
    // The lookup answers 143 for a word it does not know, and the text is then evaluated as an
    // integer expression. That is how "info signals 14" or "info signals 7+7" reaches a row.
    if (signal == 143)
      signal = target_signal_from_number_arg(int(eval_text_as_integer(arguments)));
    print_signal_row(signal);
    return;
  }
  print_paged("\n");
  for (int signal = 1; signal < 151; signal++) {
    // Lets the user interrupt the listing between two rows.
    if (quit_request_flag)
      raise_quit();
    // Entries 143 and 144 are not listed, and the loop starts at 1, so 148 rows are printed.
    if (signal == 143 || signal == 144)
      continue;
    print_signal_row(signal);
  }
  print_paged("%s", _("\nUse the \"handle\" command to change these tables.\n"));
}

// Accepts an abbreviation of name that has at least minimum letters. The minimums keep the actions
// apart: "nos" is nostop, while "nop" could be noprint or nopass, so both ask for four letters. A
// word that is too short falls through and is tried as a signal name.
bool keyword(const std::string &word, const char *name, std::size_t minimum) {
  return word.size() >= minimum && word.size() <= std::strlen(name) &&
         std::strncmp(word.c_str(), name, word.size()) == 0;
}

// Order matters, since an action reaches the signals named before it. In "handle 14 nostop 15
// print", nostop changes 14 alone and print changes both 14 and 15. An action ahead of the first
// signal changes nothing.
void handle_handle(char *arguments, int from_terminal) {
  if (arguments == nullptr)
    raise_missing_argument(_("signal to handle"));
  std::vector<std::string> words = split_words(arguments);
  unsigned char selected[SIGNAL_TABLE_SIZE] = {};
  auto for_selected = [&](auto &&apply) {
    for (int s = 0; s < SIGNAL_TABLE_SIZE; s++)
      if (selected[s])
        apply(s);
  };
  for (const std::string &w : words) {
    if (keyword(w, "all", 1)) {
      // Signals 2 and 5 are left out here without a question. If an earlier word has already
      // selected them, they stay selected.
      for (int s = 1; s < SIGNAL_TABLE_SIZE; s++)
        if (s != 143 && s != 144 && s != 2 && s != 5)
          selected[s] = 1;
    } else if (keyword(w, "stop", 1)) {
      // A stop has to be announced, so turning stop on turns print on too. The "noprint" action
      // below is the counterpart and turns stop off. "nostop" and "print" can each change one
      // table alone without breaking this rule.
      for_selected([](int s) { signal_stop_table[s] = signal_print_table[s] = 1; });
    } else if (keyword(w, "ignore", 1)) {
      for_selected([](int s) { signal_pass_table[s] = 0; });
    } else if (keyword(w, "print", 2)) {
      for_selected([](int s) { signal_print_table[s] = 1; });
    } else if (keyword(w, "pass", 2)) {
      for_selected([](int s) { signal_pass_table[s] = 1; });
    } else if (keyword(w, "nostop", 3)) {
      for_selected([](int s) { signal_stop_table[s] = 0; });
    } else if (keyword(w, "noignore", 3)) {
      for_selected([](int s) { signal_pass_table[s] = 1; });
    } else if (keyword(w, "noprint", 4)) {
      for_selected([](int s) { signal_print_table[s] = signal_stop_table[s] = 0; });
    } else if (keyword(w, "nopass", 4)) {
      for_selected([](int s) { signal_pass_table[s] = 0; });
    } else {
      int low, high;
      if (std::isdigit(static_cast<unsigned char>(w[0]))) {
        std::size_t dash = w.find('-');
        // atoi ends at the dash, so "1-5" gives 1 here and 5 from the text behind the dash. Both
        // ends are converted before the loop, so the range runs over the converted numbers.
        low = target_signal_from_number_arg(std::atoi(w.c_str()));
        high = dash != std::string::npos ? target_signal_from_number_arg(std::atoi(w.c_str() + dash + 1))
                                         : low;
        // Makes "5-1" mean the same as "1-5". The conversion can also reverse the order of the two
        // ends.
        if (low > high)
          std::swap(low, high);
      } else {
        low = high = target_signal_lookup_by_name(w.c_str());
        if (low == 143)
          report_error(_("Unrecognized or ambiguous flag word: \"%s\"."), w.c_str());
      }
      for (int s = low; s <= high; s++) {
        // A range may cross these entries, and they are passed over without a message.
        if (s == 0 || s == 143 || s == 144)
          continue;
        // The test of selected avoids asking twice when a signal is named again. A refusal skips
        // this one signal, and the rest of the range goes on.
        if ((s == 2 || s == 5) && !selected[s]) {
          if (!ask_yes_no(_("%s is used by the debugger.\nAre you sure you want to change it? "),
                          target_signal_name_of(s))) {
            print_paged("%s", _("Not confirmed, unchanged.\n"));
            stream_flush(brix_stdout);
            continue;
          }
        }
        selected[s] = 1;
      }
    }
  }
  // Told once, after the last word, so the target sees the finished tables and not a state between
  // two actions.
  target_current.notice_signals(inferior_id);
  if (from_terminal) {
    print_paged("%s", signal_header);
    // Lists the whole selection, including signals that no action has changed.
    for_selected([](int s) { print_signal_row(s); });
  }
}

// Needs a signal and a flag, and returns without a message when either is absent. Words after the
// second are ignored.
void handle_xdb_signal(char *arguments, int from_terminal) {
  std::vector<std::string> words = split_words(arguments);
  if (words.size() < 2)
    return;
  int signal = target_signal_lookup_by_name(words[0].c_str());
  const char *action = nullptr;
  if (words[1] == "Q")
    action = "noprint";
  else if (words[1] == "s")
    action = signal_stop_table[signal] ? "nostop" : "stop";
  else if (words[1] == "i")
    action = signal_pass_table[signal] ? "nopass" : "pass";
  else if (words[1] == "r")
    action = signal_print_table[signal] ? "noprint" : "print";
  if (action == nullptr) {
    print_paged("%s", _("Invalid signal handling flag.\n"));
    return;
  }
  std::string text = words[0] + " " + action;
  // handle_handle takes a modifiable char pointer, so it gets the buffer of the local string,
  // which lives until the call has returned.
  handle_handle(text.data(), from_terminal);
}

}  // namespace

void signal_tables_register_commands() {
  static const char info_doc[] =
      "What debugger does when program gets various signals.\n"
      "Specify a signal as argument to print info on that signal only.";
  register_info_command("signals", handle_info_signals, info_doc);
  register_info_alias("handle", "signals", 0);
  static const char handle_intro[] =
      "Specify how to handle a signal.\n"
      "Args are signals and actions to apply to those signals.\n"
      "Symbolic signals (e.g. SIGSEGV) are recommended but numeric signals\n"
      "from 1-15 are allowed for compatibility with old versions of BRIX.\n"
      "Numeric ranges may be specified with the form LOW-HIGH (e.g. 1-5).\n"
      "The special arg \"all\" is recognized to mean all signals except those\n"
      "used by the debugger, typically SIGTRAP and SIGINT.\n";
  std::string handle_doc = std::string(handle_intro) +
                           "Recognized actions include \"stop\", \"nostop\", \"print\", \"noprint\",\n"
                           "\"pass\", \"nopass\", \"ignore\", or \"noignore\".\n"
                           "Stop means reenter debugger if this signal happens (implies print).\n"
                           "Print means print a message if this signal happens.\n"
                           "Pass means let program see this signal; otherwise program doesn't know.\n"
                           "Ignore is a synonym for nopass and noignore is a synonym for pass.\n"
                           "Pass and Stop may be combined.";
  // The help text is built in a local string, so the command gets a pooled copy that outlasts this
  // function. info_doc is static and can be handed over as it is.
  register_top_command("handle", class_running, handle_handle,
                       pool_copy_string(nullptr, handle_doc.c_str()));
  if (xdb_compat_enabled) {
    register_top_command("lz", class_status, handle_info_signals, info_doc);
    std::string z_doc =
        std::string(handle_intro) +
        "Recognized actions include \"s\" (toggles between stop and nostop), \n"
        "\"r\" (toggles between print and noprint), \"i\" (toggles between pass and nopass), \"Q\" (noprint)\n"
        "Stop means reenter debugger if this signal happens (implies print).\n"
        "Print means print a message if this signal happens.\n"
        "Pass means let program see this signal; otherwise program doesn't know.\n"
        "Ignore is a synonym for nopass and noignore is a synonym for pass.\n"
        "Pass and Stop may be combined.";
    register_top_command("z", class_running, handle_xdb_signal, pool_copy_string(nullptr, z_doc.c_str()));
  }
  signal_stop_table = static_cast<unsigned char *>(checked_alloc(SIGNAL_TABLE_SIZE));
  signal_print_table = static_cast<unsigned char *>(checked_alloc(SIGNAL_TABLE_SIZE));
  signal_pass_table = static_cast<unsigned char *>(checked_alloc(SIGNAL_TABLE_SIZE));
  // By default a signal stops the program, is printed and is passed on. The lines below take out
  // the exceptions.
  std::memset(signal_stop_table, 1, SIGNAL_TABLE_SIZE);
  std::memset(signal_print_table, 1, SIGNAL_TABLE_SIZE);
  std::memset(signal_pass_table, 1, SIGNAL_TABLE_SIZE);
  // These are the two signals that "handle" asks about before changing. They are not passed to the
  // program by default.
  signal_pass_table[5] = signal_pass_table[2] = 0;
  // These eleven signals neither stop the program nor print anything, but are still passed to it.
  for (int s : {14, 16, 20, 23, 26, 27, 28, 33, 36, 37, 76})
    signal_stop_table[s] = signal_print_table[s] = 0;
}
