// Event hooks, their queue, event tracing and the normal-stop observers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brix/infrun/infrun.h"
#include "brix/tests/harness.h"

namespace {

using brix_test::Console;

// Raises debugger events and normal-stop notifications and checks what reaches a receiver. Events
// raised after event_hooks_install(nullptr) wait in a queue, which deliver_queue empties into a
// recorder table; after event_hooks_clear they are dropped. The recorder's lambdas and the
// observers capture nothing, so they report through the file-level vectors delivered and calls.
// The hooks and event_debug_level are global too, so a test that changes them ends with the hooks
// cleared or tracing off.
std::vector<std::string> delivered;

// What the queue holds now, delivered to a recorder and so taken from it.
std::vector<std::string> deliver_queue() {
  // The empty initialiser leaves null every hook that is not set below.
  event_hook_table recorder = {};
  recorder.breakpoint_create = [](int n) { delivered.push_back("create " + std::to_string(n)); };
  recorder.breakpoint_delete = [](int n) { delivered.push_back("delete " + std::to_string(n)); };
  recorder.architecture_changed = [] { delivered.push_back("arch"); };
  recorder.selected_frame_level_changed = [](int n) {
    delivered.push_back("frame " + std::to_string(n));
  };
  // Without this, a second call on an empty queue would return the previous call's events.
  delivered.clear();
  event_queue_deliver(&recorder);
  return delivered;
}

TEST(Events, NullTableDoesNothingAndQueuesNothing) {
  event_hooks_clear();
  breakpoint_create_event(1);
  architecture_changed_event();
  EXPECT_EQ(deliver_queue(), std::vector<std::string>{});
}

TEST(Events, DebuggingTracesEveryNotification) {
  Console console;
  event_debug_level = 1;
  breakpoint_create_event(3);
  breakpoint_modify_event(3);
  breakpoint_delete_event(3);
  target_changed_event();
  event_debug_level = 0;
  EXPECT_EQ(console.err(),
            "breakpoint_create_event\nbreakpoint_modify_event\nbreakpoint_delete_event\n"
            "target_changed_event\n");
}

TEST(Events, QueueDeliversInOrder) {
  // A null table is what turns queueing on; after event_hooks_clear the same events would be lost.
  event_hook_table *previous = event_hooks_install(nullptr);
  breakpoint_create_event(1);
  architecture_changed_event();
  selected_frame_level_changed_event(2);
  breakpoint_delete_event(1);
  EXPECT_EQ(deliver_queue(), (std::vector<std::string>{"create 1", "arch", "frame 2", "delete 1"}));
  // Delivered events leave the queue.
  EXPECT_EQ(deliver_queue(), std::vector<std::string>{});
  event_hooks_install(previous);
  event_hooks_clear();
}

std::vector<int> calls;

TEST(Observers, NewestFirstAndDetachTwiceWarns) {
  Console console;
  observer *first = observer_attach_normal_stop([](bpstat_record *) { calls.push_back(1); });
  observer *second = observer_attach_normal_stop([](bpstat_record *) { calls.push_back(2); });
  observer_notify_normal_stop(nullptr);
  EXPECT_EQ(calls, (std::vector<int>{2, 1}));
  // The newer observer goes first, so the next notification shows that the older one is still
  // linked.
  observer_detach_normal_stop(second);
  calls.clear();
  observer_notify_normal_stop(nullptr);
  EXPECT_EQ(calls, (std::vector<int>{1}));
  observer_detach_normal_stop(first);
  EXPECT_EQ(console.err(), "");
  observer *third = observer_attach_normal_stop([](bpstat_record *) {});
  observer_detach_normal_stop(third);
  // The first detach is silent and this one prints the single warning.
  observer_detach_normal_stop(third);
  EXPECT_EQ(console.err(), "Failed to detach observer\n");
}

TEST(Events, Settings) {
  brix_test::initialise_debugger_once();
  Console console;
  EXPECT_EQ(brix_test::dispatch_with_input("set debug event 1", ""), 0);
  EXPECT_EQ(event_debug_level, 1);
  EXPECT_EQ(brix_test::dispatch_with_input("set eventdebug 0", ""), 0);
  EXPECT_EQ(event_debug_level, 0);
  // Both streams are joined because the check is only that the old spelling names its replacement,
  // wherever it is printed.
  std::string said = console.out() + console.err();
  EXPECT_NE(said.find("set debug event"), std::string::npos) << said;
}

}  // namespace
