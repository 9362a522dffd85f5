// Target signals: the table, lookups both ways and the host mapping.
#include <gtest/gtest.h>

#include "brix/arch/arch.h"
#include "brix/tests/harness.h"

namespace {

using brix_test::Console;
using brix_test::run_caught;

// Checks the signal table by number, then the way back from names, the mapping to and from host
// numbers, and the numeric arguments a user may type. Numbers without a counterpart yield an
// unknown signal, a zero with a flag or warning, or an error, depending on the function.
TEST(Signals, Rows) {
  struct Case {
    int number;
    const char *name;
    const char *description;
  };
  // The rows sit at the edges of the real-time ranges. SIG33 to SIG63 are at their number plus 12
  // (33 gives 45), while SIG32 stands apart at 77, and SIG64 to SIG127 are at plus 14 (64 gives
  // 78).
  const Case cases[] = {
      {0, "0", "Signal 0"},
      {1, "SIGHUP", "Hangup"},
      {5, "SIGTRAP", "Trace/breakpoint trap"},
      {44, "SIGPRIO", "SIGPRIO"},
      {45, "SIG33", "Real-time event 33"},
      {75, "SIG63", "Real-time event 63"},
      {76, "SIGCANCEL", "LWP internal signal"},
      {77, "SIG32", "Real-time event 32"},
      {78, "SIG64", "Real-time event 64"},
      {141, "SIG127", "Real-time event 127"},
      {142, "SIGINFO", "Information request"},
      {143, "?", "Unknown signal"},
      {144, "?", "Internal error: printing TARGET_SIGNAL_DEFAULT"},
      {150, "EXC_BREAKPOINT", "Breakpoint"},
      {151, "?", "TARGET_SIGNAL_MAGIC"},
      {200, "?", "Unknown signal"},
  };
  for (const Case &c : cases) {
    EXPECT_STREQ(target_signal_name_of(c.number), c.name) << c.number;
    EXPECT_STREQ(target_signal_description(c.number), c.description) << c.number;
  }
}

TEST(Signals, NamesBackToNumbers) {
  // Signal 0 is left out because its name "0" is not accepted by the lookup, and "?" is skipped
  // because several numbers share it.
  for (int s = 1; s < TARGET_SIGNAL_MAGIC; s++)
    if (std::string(target_signal_name_of(s)) != "?")
      EXPECT_EQ(target_signal_lookup_by_name(target_signal_name_of(s)), s) << s;
  // Lookup is case-sensitive.
  EXPECT_EQ(target_signal_lookup_by_name("sighup"), TARGET_SIGNAL_UNKNOWN);
  EXPECT_EQ(target_signal_lookup_by_name("0"), TARGET_SIGNAL_UNKNOWN);
  EXPECT_EQ(target_signal_lookup_by_name("EXC_BREAKPOINT"), 150);
}

TEST(Signals, HostNumbers) {
  EXPECT_EQ(target_signal_from_host_number(22), TARGET_SIGNAL_ABRT);
  EXPECT_EQ(target_signal_from_host_number(3), TARGET_SIGNAL_UNKNOWN);
  // A result of 0 is ambiguous by itself, so this flag reports whether the host has the signal.
  int mappable;
  EXPECT_EQ(target_signal_to_host_checked(TARGET_SIGNAL_ABRT, &mappable), 22);
  EXPECT_EQ(mappable, 1);
  EXPECT_EQ(target_signal_to_host_checked(TARGET_SIGNAL_TRAP, &mappable), 0);
  EXPECT_EQ(mappable, 0);
  Console console;
  // The unchecked variant also returns 0 but prints a warning, and does not raise an error.
  EXPECT_EQ(target_signal_to_host_number(TARGET_SIGNAL_TRAP), 0);
  EXPECT_EQ(console.err(), "Signal SIGTRAP does not exist on this system.\n\n");
  EXPECT_EQ(target_signal_to_host_number(TARGET_SIGNAL_SEGV), 11);
}

TEST(Signals, NumericArguments) {
  Console console;
  EXPECT_EQ(target_signal_from_number_arg(15), 15);
  // The nearest values outside the accepted range of 1 to 15.
  for (int n : {0, 16}) {
    EXPECT_NE(run_caught([n] { target_signal_from_number_arg(n); }), 0);
    EXPECT_NE(console.err().find("Only signals 1-15 are valid as numeric signals.\nUse \"info "
                                 "signals\" for a list of symbolic signals."),
              std::string::npos);
  }
}

}  // namespace
