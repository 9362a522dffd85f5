// The debugger's own signal numbering: names, descriptions, lookups and the
// mapping to and from the host runtime's signal numbers.
#include <array>
#include <cstring>
#include <string>

#include "brix/arch/arch.h"
#include "brix/reporting.h"

namespace {

// Translates between the debugger's signal numbers, their names and descriptions, and the host
// runtime's numbers. A signal's number is its row index in one table, which is joined from fixed,
// generated and tail rows on first use and is read-only afterwards. The name and description
// functions index that table and the lookup by name scans it, while the host conversions scan a
// separate list of pairs. A lookup that finds nothing returns a fallback value.
struct signal_row {
  const char *name;
  const char *description;
};

// Rows 45 to 141 are real-time events: 45-75 are events 33-63, 76 is the
// LWP-internal SIGCANCEL, 77 is event 32, 78-141 are events 64-127.
constexpr int first_realtime_row = 45;
constexpr int last_realtime_row = 141;

// The position is the signal number, so SIGHUP is 1 and SIGSEGV is 11. The assertion after the
// array catches a row added or dropped, but not two rows swapped.
const signal_row fixed_rows[] = {
    {"0", "Signal 0"},
    {"SIGHUP", "Hangup"},
    {"SIGINT", "Interrupt"},
    {"SIGQUIT", "Quit"},
    {"SIGILL", "Illegal instruction"},
    {"SIGTRAP", "Trace/breakpoint trap"},
    {"SIGABRT", "Aborted"},
    {"SIGEMT", "Emulation trap"},
    {"SIGFPE", "Arithmetic exception"},
    {"SIGKILL", "Killed"},
    {"SIGBUS", "Bus error"},
    {"SIGSEGV", "Segmentation fault"},
    {"SIGSYS", "Bad system call"},
    {"SIGPIPE", "Broken pipe"},
    {"SIGALRM", "Alarm clock"},
    {"SIGTERM", "Terminated"},
    {"SIGURG", "Urgent I/O condition"},
    {"SIGSTOP", "Stopped (signal)"},
    {"SIGTSTP", "Stopped (user)"},
    {"SIGCONT", "Continued"},
    {"SIGCHLD", "Child status changed"},
    {"SIGTTIN", "Stopped (tty input)"},
    {"SIGTTOU", "Stopped (tty output)"},
    {"SIGIO", "I/O possible"},
    {"SIGXCPU", "CPU time limit exceeded"},
    {"SIGXFSZ", "File size limit exceeded"},
    {"SIGVTALRM", "Virtual timer expired"},
    {"SIGPROF", "Profiling timer expired"},
    {"SIGWINCH", "Window size changed"},
    {"SIGLOST", "Resource lost"},
    {"SIGUSR1", "User defined signal 1"},
    {"SIGUSR2", "User defined signal 2"},
    {"SIGPWR", "Power fail/restart"},
    {"SIGPOLL", "Pollable event occurred"},
    {"SIGWIND", "SIGWIND"},
    {"SIGPHONE", "SIGPHONE"},
    {"SIGWAITING", "Process's LWPs are blocked"},
    {"SIGLWP", "Signal LWP"},
    {"SIGDANGER", "Swap space dangerously low"},
    {"SIGGRANT", "Monitor mode granted"},
    {"SIGRETRACT", "Need to relinquish monitor mode"},
    {"SIGMSG", "Monitor mode data available"},
    {"SIGSOUND", "Sound completed"},
    {"SIGSAK", "Secure attention"},
    {"SIGPRIO", "SIGPRIO"},
};
static_assert(std::size(fixed_rows) == first_realtime_row);

// These rows follow row 141, so SIGINFO is 142. A null name marks a row that has a description but
// can't be found by name; target_signal_name_of shows it as a question mark.
const signal_row tail_rows[] = {
    {"SIGINFO", "Information request"},
    {nullptr, "Unknown signal"},
    {nullptr, "Internal error: printing TARGET_SIGNAL_DEFAULT"},
    {"EXC_BAD_ACCESS", "Could not access memory"},
    {"EXC_BAD_INSTRUCTION", "Illegal instruction/operand"},
    {"EXC_ARITHMETIC", "Arithmetic exception"},
    {"EXC_EMULATION", "Emulation instruction"},
    {"EXC_SOFTWARE", "Software generated exception"},
    {"EXC_BREAKPOINT", "Breakpoint"},
    {nullptr, "TARGET_SIGNAL_MAGIC"},
};
// Ties the rows to the enumeration: with ten of them, TARGET_SIGNAL_MAGIC has to be 151.
static_assert(std::size(tail_rows) == TARGET_SIGNAL_MAGIC - last_realtime_row);

constexpr int row_count = TARGET_SIGNAL_MAGIC + 1;

struct signal_table {
  std::array<signal_row, row_count> rows;
  // These strings own the text that the real-time rows point into. A copied signal_table would
  // have rows pointing at the old object's strings, so table() hands out a reference to a single
  // object.
  std::array<std::string, last_realtime_row - first_realtime_row + 1> names, descriptions;

  // The index r runs on through all the steps, so their order alone fixes the signal numbers.
  signal_table() {
    int r = 0;
    for (const signal_row &row : fixed_rows)
      rows[r++] = row;
    for (int event = 33; event <= 63; event++)
      realtime(r++, event);
    rows[r++] = {"SIGCANCEL", "LWP internal signal"};
    realtime(r++, 32);
    for (int event = 64; event <= 127; event++)
      realtime(r++, event);
    for (const signal_row &row : tail_rows)
      rows[r++] = row;
  }

  void realtime(int row, int event) {
    // Event 33 goes to row 45 and slot 0, event 32 to row 77 and slot 32. Slot 31 stays empty
    // because row 76, SIGCANCEL, uses literals.
    std::size_t i = row - first_realtime_row;
    names[i] = "SIG" + std::to_string(event);
    descriptions[i] = "Real-time event " + std::to_string(event);
    rows[row] = {names[i].c_str(), descriptions[i].c_str()};
  }
};

const signal_table &table() {
  static const signal_table t;
  return t;
}

// The host runtime's numbers (a DOS-style runtime: abort is 22).
struct host_pair {
  int host;
  int target;
};
// Neither column repeats a number, so the pairs can be searched in both directions: host 22
// becomes 6, the SIGABRT row, and 6 becomes 22 again.
const host_pair host_signals[] = {{0, 0},   {2, 2},   {4, 4},  {8, 8},
                                  {11, 11}, {15, 15}, {22, 6}};

}  // namespace

const char *target_signal_description(int signal) {
  if (signal < 0 || signal > TARGET_SIGNAL_MAGIC)
    return "Unknown signal";
  return table().rows[signal].description;
}

const char *target_signal_name_of(int signal) {
  if (signal < 0 || signal > TARGET_SIGNAL_MAGIC || table().rows[signal].name == nullptr)
    return "?";
  return table().rows[signal].name;
}

int target_signal_lookup_by_name(const char *name) {
  // Starting at 1 keeps the name "0" from matching signal 0. The comparison is exact, so "SIGINT"
  // gives 2 while "INT" and "sigint" give TARGET_SIGNAL_UNKNOWN.
  for (int s = 1; s < TARGET_SIGNAL_MAGIC; s++) {
    const char *row_name = table().rows[s].name;
    if (row_name != nullptr && std::strcmp(row_name, name) == 0)
      return s;
  }
  return TARGET_SIGNAL_UNKNOWN;
}

int target_signal_from_host_number(int host_signal) {
  for (const host_pair &p : host_signals)
    if (p.host == host_signal)
      return p.target;
  return TARGET_SIGNAL_UNKNOWN;
}

// The flag is needed because 0 is both the valid answer for signal 0 and the value returned when
// no pair matches.
int target_signal_to_host_checked(int signal, int *mappable) {
  for (const host_pair &p : host_signals)
    if (p.target == signal) {
      *mappable = 1;
      return p.host;
    }
  *mappable = 0;
  return 0;
}

int target_signal_host_mappable(int signal) {
  int mappable;
  target_signal_to_host_checked(signal, &mappable);
  return mappable;
}

int target_signal_to_host_number(int signal) {
  int mappable;
  int host = target_signal_to_host_checked(signal, &mappable);
  // This is a warning and not an error, so the caller still receives 0 for a signal without a host
  // number.
  if (!mappable)
    report_warning("Signal %s does not exist on this system.\n", target_signal_name_of(signal));
  return host;
}

int target_signal_from_number_arg(int number) {
  if (number >= 1 && number <= 15)
    return number;
  report_error("Only signals 1-15 are valid as numeric signals.\n"
               "Use \"info signals\" for a list of symbolic signals.");
}

void signals_module_init() {
  // The 20 bytes are the 19 characters and the terminating null, so a longer description doesn't
  // pass either. The call to table() also builds the table during startup.
  if (std::memcmp(table().rows[TARGET_SIGNAL_MAGIC].description, "TARGET_SIGNAL_MAGIC", 20) != 0)
    report_internal_error(__FILE_NAME__, __LINE__, "failed internal consistency check");
}
