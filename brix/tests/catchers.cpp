// Catchers and cleanup chains: which reasons a catcher stops, what it
// restores, and the order cleanups run in when an error unwinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/reporting.h"
#include "brix/tests/harness.h"

namespace {

using brix_test::Console;
using brix_test::run_caught;

// The list outlives each test, so a test that compares it clears it first.
std::vector<std::string> events;

// Callbacks take a void pointer, hence the const_cast on the literals pushed below; the text is
// only read and copied here.
void record(void *text) { events.push_back(static_cast<const char *>(text)); }

TEST(Catchers, MaskStopsOnlyItsReasons) {
  Console console;
  struct Case {
    int reason;
    int inner_mask;
    int inner_caught;  // what the inner catcher reports
    int outer_caught;  // what reaches the outer one
  };
  // The two middle rows pair a reason with a mask that leaves it out, so the inner catcher lets
  // the exit pass and the outer one reports it.
  const Case cases[] = {
      {RETURN_ERROR, RETURN_MASK_ERROR, RETURN_ERROR, 0},
      {RETURN_QUIT, RETURN_MASK_ERROR, 0, RETURN_QUIT},
      {RETURN_ERROR, RETURN_MASK_QUIT, 0, RETURN_ERROR},
      {RETURN_QUIT, RETURN_MASK_QUIT, RETURN_QUIT, 0},
      {RETURN_QUIT, RETURN_MASK_ALL, RETURN_QUIT, 0},
  };
  for (const Case &c : cases) {
    // 99 is a value no row expects. If the exit passes the inner catcher, the assignment to inner
    // never happens and 99 remains, which tells "did not return" from "returned 0".
    int inner = 99;
    int outer = run_caught([&] {
      inner = run_caught([&] { unwind_to_catcher(c.reason); }, c.inner_mask);
    });
    if (c.outer_caught == 0)
      EXPECT_EQ(inner, c.inner_caught) << c.reason << " mask " << c.inner_mask;
    else
      EXPECT_EQ(inner, 99) << "inner catcher returned although it does not stop the reason";
    EXPECT_EQ(outer, c.outer_caught) << c.reason << " mask " << c.inner_mask;
  }
}

// A catcher that does not stop a reason must still put back what it changed. Here a quit meets an
// error-only mask, so it crosses the inner catcher on its way to the outer one.
TEST(Catchers, PassingAnExitOnRestoresPrefixesAndBuilder) {
  Console console;
  error_prefix = "outer error";
  quit_prefix = "outer quit";
  ui_out_builder *outer_builder = uiout;
  ui_out_builder *inner_builder = cli_out_new(console.out_stream());
  const char *seen_error_prefix = nullptr;
  ui_out_builder *seen_builder = nullptr;
  int outer = run_caught([&] {
    int value = 0, caught = 0;
    // The lambda captures nothing, so it reaches the test's variables through its argument. It
    // notes the prefix and builder in force while the inner catcher is active.
    auto quit_inside = [](ui_out_builder *, void *argument) -> int {
      auto *seen = static_cast<std::pair<const char **, ui_out_builder **> *>(argument);
      *seen->first = error_prefix;
      *seen->second = uiout;
      unwind_to_catcher(RETURN_QUIT);
    };
    std::pair<const char **, ui_out_builder **> seen{&seen_error_prefix, &seen_builder};
    run_under_catcher(quit_inside, inner_builder, &seen, &value, &caught, "inner",
                      RETURN_MASK_ERROR);
  });
  EXPECT_EQ(outer, RETURN_QUIT);
  // These two checks show that the inner values really were installed; without them the restore
  // checks would also pass if nothing had ever changed.
  EXPECT_STREQ(seen_error_prefix, "inner");
  EXPECT_EQ(seen_builder, inner_builder);
  EXPECT_STREQ(error_prefix, "outer error");
  EXPECT_STREQ(quit_prefix, "outer quit");
  EXPECT_EQ(uiout, outer_builder);
  // The inner builder may go only now, once uiout no longer points to it.
  cli_out_delete(inner_builder);
}

// The function's own value comes back when it finishes, and the reason when it is stopped, so 0
// and 5 are plain results.
TEST(Catchers, CatchExceptionsTellsAResultFromACaughtError) {
  Console console;
  auto returns_zero = [](ui_out_builder *, void *) { return 0; };
  auto returns_five = [](ui_out_builder *, void *) { return 5; };
  // The return type is written out because the body has no return statement from which int could
  // be deduced.
  auto fails = [](ui_out_builder *, void *) -> int { report_error("boom"); };
  EXPECT_EQ(catch_exceptions(uiout, returns_zero, nullptr, "", RETURN_MASK_ALL), 0);
  EXPECT_EQ(catch_exceptions(uiout, returns_five, nullptr, "", RETURN_MASK_ALL), 5);
  EXPECT_EQ(catch_exceptions(uiout, fails, nullptr, "", RETURN_MASK_ALL), RETURN_ERROR);
  EXPECT_EQ(console.err(), "boom\n");
  // call_catching_errors cannot tell the two apart.
  auto plain_zero = [](void *) { return 0; };
  auto plain_fails = [](void *) -> int { report_error("again"); };
  EXPECT_EQ(call_catching_errors(plain_zero, nullptr, "", RETURN_MASK_ALL), 0);
  EXPECT_EQ(call_catching_errors(plain_fails, nullptr, "", RETURN_MASK_ALL), 0);
}

TEST(Catchers, ErrorMessageHasItsPrefixAndIsKept) {
  Console console;
  auto fails = [](void *) -> int { report_error("No symbol %s.", "x"); };
  // The prefix goes to the error stream only; the kept message, read back below, does not include
  // it.
  call_catching_errors(fails, nullptr, "\n\n", RETURN_MASK_ALL);
  EXPECT_EQ(console.err(), "\n\nNo symbol x.\n");
  char *last = report_last_error_text();
  EXPECT_STREQ(last, "No symbol x.");
  // The text handed back belongs to the caller, who must free it.
  checked_free(last);
}

TEST(Cleanups, UnwindRunsOnlyTheCatchersOwnNewestFirst) {
  Console console;
  events.clear();
  // The mark is the chain as it stood before "outer" was pushed, so running back to it later
  // includes "outer".
  cleanup_entry *outer_mark = push_cleanup(record, const_cast<char *>("outer"));
  int caught = run_caught([] {
    push_cleanup(record, const_cast<char *>("first"));
    push_cleanup(record, const_cast<char *>("second"));
    report_error("fail");
  });
  EXPECT_EQ(caught, RETURN_ERROR);
  // The catcher unwinds only what was pushed inside it, so "outer" is still waiting after the
  // error.
  EXPECT_EQ(events, (std::vector<std::string>{"second", "first"}));
  run_cleanups_to(outer_mark);
  EXPECT_EQ(events, (std::vector<std::string>{"second", "first", "outer"}));
}

TEST(Cleanups, MarksStopExactlyAndDropSkipsTheFunctions) {
  Console console;
  events.clear();
  // A push returns the chain as it was before it: running back to that mark
  // runs the pushed entry and everything after it.
  push_cleanup(record, const_cast<char *>("a"));
  cleanup_entry *before_b = push_cleanup(record, const_cast<char *>("b"));
  cleanup_entry *before_c = push_cleanup(record, const_cast<char *>("c"));
  push_cleanup(record, const_cast<char *>("d"));
  // The inner push returns the chain without "never", so dropping back to that mark removes this
  // one entry and leaves a to d in place.
  drop_cleanups_to(push_cleanup(record, const_cast<char *>("never")));
  // The mark before_c is the chain ending in b, so d and c run. The mark before_b ends in a, so
  // the next call runs b alone.
  run_cleanups_to(before_c);
  EXPECT_EQ(events, (std::vector<std::string>{"d", "c"}));
  run_cleanups_to(before_b);
  EXPECT_EQ(events, (std::vector<std::string>{"d", "c", "b"}));
  run_cleanups_to(ALL_CLEANUPS);
  EXPECT_EQ(events, (std::vector<std::string>{"d", "c", "b", "a"}));
}

// An entry has to leave the chain before its function is called. Otherwise the error raised inside
// it would make the catcher's unwinding find the same entry and call it again.
TEST(Cleanups, ACleanupThatFailsIsNotRunTwice) {
  Console console;
  // Being static, the counter can be used by the lambda without a capture; it is reset by hand
  // because it keeps its value if the test is repeated.
  static int runs;
  runs = 0;
  int caught = run_caught([] {
    push_cleanup(record, const_cast<char *>("after"));
    push_cleanup(
        [](void *) {
          runs++;
          report_error("cleanup failed");
        },
        nullptr);
    run_cleanups_to(ALL_CLEANUPS);
  });
  EXPECT_EQ(caught, RETURN_ERROR);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(console.err(), "cleanup failed\n");
}

// A command may return with cleanups still pushed, and the catcher then runs them. Its result is 1
// when the command finished and 0 when an error was caught.
TEST(Cleanups, CommandCatcherRunsWhatTheCommandLeft) {
  Console console;
  events.clear();
  auto leaves_one = [](char *, int) { push_cleanup(record, const_cast<char *>("left")); };
  EXPECT_EQ(call_command_catching_errors(leaves_one, nullptr, 0, RETURN_MASK_ALL), 1);
  EXPECT_EQ(events, (std::vector<std::string>{"left"}));
  auto fails = [](char *, int) { report_error("bad"); };
  EXPECT_EQ(call_command_catching_errors(fails, nullptr, 0, RETURN_MASK_ALL), 0);
}

TEST(Cleanups, FreeCurrentContentsClearsTheVariable) {
  Console console;
  void *block = checked_alloc(16);
  // The address of the variable is pushed, not the block. The cleanup frees what the variable
  // holds when it runs and then sets it to null, so no stale pointer stays behind.
  push_cleanup(free_current_contents, &block);
  run_cleanups_to(ALL_CLEANUPS);
  EXPECT_EQ(block, nullptr);
  // A null address, unlike a variable that holds null, is reported as an error. The search looks
  // for part of the message because other text surrounds it.
  int caught = run_caught([] {
    push_cleanup(free_current_contents, nullptr);
    run_cleanups_to(ALL_CLEANUPS);
  });
  EXPECT_EQ(caught, RETURN_ERROR);
  EXPECT_NE(console.err().find("free_current_contents: NULL pointer"), std::string::npos);
}

// The first pass runs "newer", which pushes "later", and then "older". The new entry must not join
// the pass under way, so "later" appears only after the second call.
TEST(Continuations, OnesPushedWhileRunningWaitForTheNextPass) {
  events.clear();
  push_continuation(record, const_cast<char *>("older"));
  push_continuation(
      [](void *) {
        events.push_back("newer");
        push_continuation(record, const_cast<char *>("later"));
      },
      nullptr);
  run_continuations();
  EXPECT_EQ(events, (std::vector<std::string>{"newer", "older"}));
  run_continuations();
  EXPECT_EQ(events, (std::vector<std::string>{"newer", "older", "later"}));
  // Intermediate continuations are dropped without being called, so the run after it adds nothing
  // and the count stays at 3.
  push_intermediate_continuation(record, const_cast<char *>("dropped"));
  drop_intermediate_continuations();
  run_intermediate_continuations();
  EXPECT_EQ(events.size(), 3u);
}

TEST(Reporting, InternalErrorNamesPlaceAndUnwinds) {
  Console console;
  int caught = run_caught(
      [] { report_internal_error("ui-out", 12, "%s: Assertion `%s' failed.", "f", "x > 0"); });
  EXPECT_EQ(caught, RETURN_ERROR);
  // The policy says go on without asking, and the message is still shown.
  EXPECT_EQ(console.err(),
            "ui-out:12: internal-error: f: Assertion `x > 0' failed.\nA problem internal to BRIX "
            "has been detected,\nfurther debugging may prove unreliable.\n");
  int again = run_caught([] { report_internal_error("m", 1, "second"); });
  EXPECT_EQ(again, RETURN_ERROR) << "the depth returned to 0 after the first problem";
}

// The C standard lets malloc(0) return null, which a caller could mistake for running out of
// memory, so a request for nothing must still give a pointer that can be freed.
TEST(Reporting, CheckedAllocationOfNothingGivesAByte) {
  void *p = checked_alloc(0);
  ASSERT_NE(p, nullptr);
  checked_free(p);
  void *q = checked_calloc(0, 8);
  ASSERT_NE(q, nullptr);
  checked_free(q);
  checked_free(nullptr);
  // Three characters are copied and a terminator is added, giving "abc" in a block the caller
  // frees.
  char *copy = copy_string_n("abcdef", 3);
  EXPECT_STREQ(copy, "abc");
  checked_free(copy);
}

TEST(Reporting, ErrnoText) {
  EXPECT_STREQ(errno_text(2), "No such file or directory");
  // An unknown number still gives printable text that contains the number.
  EXPECT_STREQ(errno_text(99999), "(undocumented errno 99999)");
}

TEST(Reporting, WarningsPrintWithTheirPrefixAndReturn) {
  Console console;
  warning_prefix = "warning: ";
  // A warning returns to its caller instead of unwinding, so no catcher is needed around this
  // call.
  report_warning("%d things", 3);
  EXPECT_EQ(console.err(), "warning: 3 things\n");
}

}  // namespace
