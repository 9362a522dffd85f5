// Command tables: registration order and replacement, lookup with
// abbreviations, the exact texts of the unknown and ambiguous errors,
// aliases and their one-time deprecation warnings.
#include <gtest/gtest.h>

#include <string>

#include "brix/cli/command-table.h"
#include "brix/tests/command-lists.h"
#include "brix/tests/harness.h"

namespace {

using brix_test::Console;
using brix_test::run_caught;

// Builds small command trees and checks what comes back when words are looked up in them, called
// or removed. Lists makes a tree whose two prefix commands lead from top into sublists; lookup()
// parses a whole line from its top, while match_command_word() searches one list for one word.
// Calls expected to fail run inside run_caught(), which gives RETURN_ERROR for a command error and
// 0 otherwise, and the message is then read from a Console created beforehand. count_call() is the
// shared command body and leaves its trace in calls.
int calls;
void count_call(char *, int) { calls++; }

struct Lists {
  command_element *top = nullptr;
  command_element *info = nullptr;
  command_element *loose = nullptr;  // a prefix that takes unknown words

  // The names go in unsorted so that the sorted order seen later is the table's doing. "running"
  // has no function, which makes it a heading rather than a command.
  Lists() {
    register_command("stack", class_stack, count_call, "Examining the stack.", &top);
    register_command("step", class_running, count_call, "Step program.", &top);
    register_command("s", class_running, count_call, "Short step.", &top);
    register_command("set", class_data, count_call, "Set things.", &top);
    register_command("running", class_running, nullptr, "Running the program.", &top);
    // The prefix is given the address of info, which is still null here; "frame" and "functions"
    // join that list afterwards and must be reachable through top.
    register_prefix_command("info", class_status, count_call, "Generic info.", &info, "info ", 0,
                            &top);
    register_command("frame", no_class, count_call, "Frame info.", &info);
    register_command("functions", no_class, count_call, "Functions.", &info);
    // The 1 after "maint " lets unknown words through to the prefix command itself; "info" has 0
    // there and reports them as errors.
    register_prefix_command("maint", class_internals, count_call, "Maintenance.", &loose,
                            "maint ", 1, &top);
    register_command("check", no_class, count_call, "Check.", &loose);
  }
  // free_command_list() walks one list and does not descend into prefixes, so each head has to be
  // freed separately.
  ~Lists() {
    brix_test::free_command_list(&top);
    brix_test::free_command_list(&info);
    brix_test::free_command_list(&loose);
  }
  // A copy would share the elements and free them a second time, and its prefixes would still lead
  // to the sublists of the first object.
  Lists(const Lists &) = delete;
  Lists &operator=(const Lists &) = delete;
};

std::string names(command_element *list) {
  std::string out;
  for (command_element *c = list; c; c = c->next)
    out += std::string(c->name) + " ";
  return out;
}

// find_command() moves the cursor past the words it resolves, so for "info fr" it ends at the end
// of the text, and for "se x" at "x". The text is first copied because the cursor must point to
// writable characters. If the lookup fails, rest is left unassigned.
command_element *lookup(Lists &lists, const char *text, std::string *rest = nullptr) {
  static std::string buffer;
  buffer = text;
  char *cursor = buffer.data();
  command_element *c = find_command(&cursor, lists.top, "", 0, 1);
  if (rest)
    *rest = cursor;
  return c;
}

TEST(CommandTable, SortedAndReplacedByName) {
  Lists lists;
  EXPECT_EQ(names(lists.top), "info maint running s set stack step ");
  // Registering a name again must replace the old element: the list keeps its length and order,
  // and the new text is found.
  register_command("stack", class_stack, count_call, "Newer.", &lists.top);
  EXPECT_EQ(names(lists.top), "info maint running s set stack step ");
  int count = 0;
  EXPECT_STREQ(match_command_word("stack", 5, lists.top, 1, &count)->doc, "Newer.");
  remove_command("stack", &lists.top);
  EXPECT_EQ(names(lists.top), "info maint running s set step ");
}

// "s" begins four names, yet the exact name wins over the longer ones. "STEP" is found despite its
// case, and "i fu" abbreviates both the prefix and its subcommand. For "maint zzz yy" the unknown
// word stays in the rest, whereas "ch" is still resolved to "check".
TEST(CommandTable, Abbreviations) {
  Lists lists;
  Console console;
  struct Case {
    const char *typed;
    const char *found;
    const char *rest;
  };
  const Case cases[] = {
      {"ste", "step", ""},       {"STEP", "step", ""},        {"s", "s", ""},
      {"se x", "set", "x"},      {"info fr", "frame", ""},    {"i fu", "functions", ""},
      {"maint zzz yy", "maint", "zzz yy"}, {"maint ch now", "check", "now"},
  };
  for (const Case &c : cases) {
    command_element *e = nullptr;
    std::string rest;
    int caught = run_caught([&] { e = lookup(lists, c.typed, &rest); });
    ASSERT_EQ(caught, 0) << c.typed << ": " << console.err();
    EXPECT_STREQ(e->name, c.found) << c.typed;
    EXPECT_EQ(rest, c.rest) << c.typed;
  }
}

// An ambiguous line is quoted whole, as in "st now", but an undefined top-level command is quoted
// up to the end of its word, so "foo_bar" gives "foo". Under a prefix the remaining text is quoted
// whole. "running" counts as undefined because it is a heading.
TEST(CommandTable, ErrorTexts) {
  Lists lists;
  struct Case {
    const char *typed;
    const char *message;
  };
  const Case cases[] = {
      {"st", "Ambiguous command \"st\": stack, step."},
      {"st now", "Ambiguous command \"st now\": stack, step."},
      {"info f", "Ambiguous info command \"f\": frame, functions."},
      {"foo_bar", "Undefined command: \"foo\".  Try \"help\"."},
      {"info foo bar", "Undefined info command: \"foo bar\".  Try \"help info\"."},
      {"running", "Undefined command: \"running\".  Try \"help\"."},
  };
  for (const Case &c : cases) {
    Console console;
    EXPECT_EQ(run_caught([&] { lookup(lists, c.typed); }), RETURN_ERROR) << c.typed;
    EXPECT_EQ(console.err(), std::string(c.message) + "\n") << c.typed;
  }
  // Blanks alone hold no word to look up, which is an error of its own that names the prefix.
  Console console;
  std::string empty = "  ";
  char *cursor = empty.data();
  EXPECT_EQ(run_caught([&] { find_command(&cursor, lists.info, "info ", 0, 1); }), RETURN_ERROR);
  EXPECT_EQ(console.err(), "Lack of needed info command\n");
}

TEST(CommandTable, AmbiguityListStopsBeforeAHundredBytes) {
  Console console;
  command_element *list = nullptr;
  // A fixed static array keeps the strings in place, so the pointers from c_str() remain valid for
  // as long as the list exists.
  static std::string words[30];
  for (int i = 0; i < 30; i++) {
    words[i] = "word" + std::to_string(100 + i);
    register_command(words[i].c_str(), no_class, count_call, "W.", &list);
  }
  std::string typed = "wo";
  char *cursor = typed.data();
  EXPECT_EQ(run_caught([&] { find_command(&cursor, list, "", 0, 1); }), RETURN_ERROR);
  std::string expected = "Ambiguous command \"wo\": ";
  std::string candidates;
  for (int i = 0; i < 30; i++) {
    // Every name has 7 characters, so n names with separators take 9n - 2. After nine names 79 + 7
    // + 6 = 92 still fits; after ten, 88 + 13 = 101 does not, and ".." follows "word109".
    if (candidates.size() + words[i].size() + 6 >= 100) {
      candidates += "..";
      break;
    }
    if (!candidates.empty())
      candidates += ", ";
    candidates += words[i];
  }
  EXPECT_EQ(console.err(), expected + candidates + ".\n");
  EXPECT_EQ(candidates.substr(candidates.size() - 2), "..");
  brix_test::free_command_list(&list);
}

// The fourth argument decides: 1 skips elements without a function and leaves the count at 0,
// while 0 lets headings match too.
TEST(CommandTable, HeadingsNeverSatisfyACommandLookup) {
  Lists lists;
  int count = 0;
  EXPECT_EQ(match_command_word("running", 7, lists.top, 1, &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_NE(match_command_word("running", 7, lists.top, 0, &count), nullptr);
}

TEST(CommandTable, AliasesStandForTheirTarget) {
  Lists lists;
  // The target is given as a full command line, and alias_of must point to the subcommand itself,
  // not to "info". An unknown target yields null, and looking up the alias returns its target.
  command_element *alias = register_alias("fr", "info frame", no_class, 0, &lists.top);
  ASSERT_NE(alias, nullptr);
  EXPECT_EQ(alias->alias_of->name, std::string("frame"));
  EXPECT_EQ(register_alias("gone", "nosuch", no_class, 0, &lists.top), nullptr);
  command_element *found = lookup(lists, "fr");
  EXPECT_STREQ(found->name, "frame");
}

TEST(CommandTable, DeprecatedAliasWarnsOnce) {
  Console console;
  command_element *saved_top = top_list;
  Lists lists;
  top_list = lists.top;
  command_element *alias = register_alias("oldstep", "step", no_class, 0, &top_list);
  deprecate_cmd(alias, "step");
  // Registration went through top_list, which could have received a new head. Copying it back
  // makes lists.top cover the whole list for the lookup and the destructor.
  lists.top = top_list;
  lookup(lists, "oldstep");
  EXPECT_EQ(console.out(),
            "Warning: 'oldstep', an alias for the command 'step' is deprecated.\nUse 'step'.\n\n");
  // The second read expects nothing at all, so it relies on the first read of out() having taken
  // the warning away.
  lookup(lists, "oldstep");
  EXPECT_EQ(console.out(), "");
  // This must be reached before lists is destroyed, or the global would point to freed elements.
  // An ASSERT above it could return early and skip it.
  top_list = saved_top;
}

TEST(CommandTable, CallingAnElementWithoutFunction) {
  Console console;
  Lists lists;
  int count = 0;
  command_element *heading = match_command_word("running", 7, lists.top, 0, &count);
  EXPECT_EQ(run_caught([&] { call_command_function(heading, nullptr, 0); }), RETURN_ERROR);
  EXPECT_EQ(console.err(), "Invalid command\n");
  // The counter is global and other tests may have raised it, so it is reset just before the call.
  calls = 0;
  call_command_function(match_command_word("step", 4, lists.top, 1, &count), nullptr, 0);
  EXPECT_EQ(calls, 1);
}

TEST(CommandTable, RemovingAHookDetachesIt) {
  Lists lists;
  int count = 0;
  command_element *step = match_command_word("step", 4, lists.top, 1, &count);
  command_element *hook = register_command("hook-step", class_user_defined, count_call, "U.",
                                           &lists.top);
  // The hook links are set by hand in both directions. Removing either end must clear the pointer
  // in the element that stays, which is the one checked each time.
  step->pre_hook = hook;
  hook->pre_hook_of = step;
  remove_command("hook-step", &lists.top);
  EXPECT_EQ(step->pre_hook, nullptr);
  command_element *other = register_command("hookpost-step", class_user_defined, count_call,
                                            "U.", &lists.top);
  step->post_hook = other;
  other->post_hook_of = step;
  remove_command("step", &lists.top);
  EXPECT_EQ(other->post_hook_of, nullptr);
}

}  // namespace
