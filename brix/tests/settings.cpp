// Settings of every kind: what "set" accepts and stores, the errors, and
// the sentence "show" prints.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "brix/cli/settings.h"
#include "brix/tests/command-lists.h"
#include "brix/tests/harness.h"

namespace {

using brix_test::Console;
using brix_test::run_caught;

// The storage behind the settings of Table, which registers the address of each member. The three
// char pointers own their text, and Table's destructor frees them; keyword only points into modes
// and must not be freed.
struct Variables {
  int on_off = 0;
  // 0 is on, 1 is off and 2 is auto, so on and off are the reverse of on_off, where 1 is on.
  int auto_bool = 2;
  // Entering 0 stores UINT_MAX, which is shown as "unlimited"; int_limit does the same with
  // INT_MAX.
  unsigned limit = 10;
  int int_limit = 5;
  char *escaped = nullptr;
  char *raw = nullptr;
  char *file = nullptr;
  int plain = 0;
  const char *keyword = nullptr;
};

// The null entry ends the list. The array has to outlive each Table, since keyword points at its
// words.
const char *const modes[] = {"fast", "faster", "slow", nullptr};

// One setting of each kind, with the set and show commands in separate lists. Each test makes its
// own, so values do not carry over from one test to the next.
struct Table {
  command_element *set = nullptr;
  command_element *show = nullptr;
  Variables v;
  Table() {
    register_boolean_setting("flag", no_class, &v.on_off, "Set the flag.", "Show the flag.",
                             nullptr, nullptr, &set, &show);
    register_auto_boolean_setting("choice", no_class, &v.auto_bool, "Set the choice.",
                                  "Show the choice.", nullptr, nullptr, &set, &show);
    register_unsigned_setting("lines", no_class, &v.limit, "Set lines per page.",
                              "Show lines per page.", nullptr, nullptr, &set, &show);
    // Only the "Set" text is given here, and the sentence "show" prints is built from it. It stops
    // at a comma, a full stop or a line break: "Set the depth, in frames." gives "The depth is
    // 7.", and "Set the file\nmore" gives "The file is".
    register_set_and_show("depth", no_class, var_integer_limit, &v.int_limit,
                          "Set the depth, in frames.", &set, &show);
    register_set_and_show("prompt", no_class, var_escaped_string, &v.escaped, "Set the prompt",
                          &set, &show);
    register_set_and_show("raw", no_class, var_raw_string, &v.raw, "Set raw text", &set, &show);
    register_set_and_show("file", no_class, var_file_name, &v.file, "Set the file\nmore", &set,
                          &show);
    register_set_and_show("count", no_class, var_plain_integer, &v.plain, "Set the count", &set,
                          &show);
    // This call registers only the set half, so the show half is derived from it in a second step.
    command_element *mode = register_set_enum_command("mode", no_class, modes, &v.keyword,
                                                      "Set the mode", &set);
    add_show_from_set(mode, &show);
  }
  ~Table() {
    // The commands refer to members of v, so the lists go first and the strings after them.
    brix_test::free_command_list(&set);
    brix_test::free_command_list(&show);
    checked_free(v.escaped);
    checked_free(v.raw);
    checked_free(v.file);
  }
  // The registered commands hold the addresses of this object's members, and a copy's commands
  // would still point at the original. Deleting the copy operations also keeps the object from
  // being moved.
  Table(const Table &) = delete;
  Table &operator=(const Table &) = delete;

  // The tests pass full names that the constructor registered, so the number of matches is not
  // looked at.
  command_element *find(command_element *list, const char *name) {
    int count = 0;
    return match_command_word(name, int(std::strlen(name)), list, 1, &count);
  }
  // Runs "set NAME TEXT" (TEXT NULL for no argument); the caught reason.
  int set_to(const char *name, const char *text) {
    // The command takes a writable buffer, so the text is copied. A null TEXT is still passed on
    // as null, not as "", because no argument has its own meaning: it is "on" for a boolean and an
    // error for an integer.
    std::string copy = text ? text : "";
    return run_caught(
        [&] { do_setshow_command(text ? copy.data() : nullptr, 0, find(set, name)); });
  }
  // Returns only what was printed since the last call to console.out(), which is why tests can
  // call this repeatedly and compare single sentences.
  std::string shown(Console &console, const char *name) {
    do_setshow_command(nullptr, 0, find(show, name));
    return console.out();
  }
};

TEST(Settings, BooleanWords) {
  Console console;
  Table t;
  struct Case {
    const char *text;
    int value;
  };
  // Abbreviations count: "of" is off, while "o", which could begin either word, is on. Trailing
  // blanks are ignored, and no argument at all means on.
  const Case cases[] = {{nullptr, 1}, {"of", 0}, {"o", 1},   {"off  ", 0}, {"yes", 1},
                        {"0", 0},     {"en", 1}, {"dis", 0}, {"1", 1},     {"n", 0}};
  for (const Case &c : cases) {
    // Starts from the opposite value, so a command that stores nothing fails the check.
    t.v.on_off = 1 - c.value;
    EXPECT_EQ(t.set_to("flag", c.text), 0) << (c.text ? c.text : "(none)");
    EXPECT_EQ(t.v.on_off, c.value) << (c.text ? c.text : "(none)");
  }
  EXPECT_EQ(t.set_to("flag", "maybe"), RETURN_ERROR);
  EXPECT_EQ(console.err(), "\"on\" or \"off\" expected.\n");
  // The last good case, "n", stored 0, and the refused "maybe" has not changed it.
  EXPECT_EQ(t.shown(console, "flag"), "The flag is off.\n");
}

TEST(Settings, AutoBooleanWords) {
  Console console;
  Table t;
  EXPECT_EQ(t.set_to("choice", "on"), 0);
  EXPECT_EQ(t.v.auto_bool, 0);
  EXPECT_EQ(t.set_to("choice", "no"), 0);
  EXPECT_EQ(t.v.auto_bool, 1);
  EXPECT_EQ(t.set_to("choice", "-1"), 0);
  EXPECT_EQ(t.v.auto_bool, 2);
  EXPECT_EQ(t.shown(console, "choice"), "The choice is auto.\n");
  // Unlike the plain boolean, this kind needs an argument. A lone "-" is refused although "-1"
  // means auto.
  for (const char *bad : {(const char *)nullptr, "-", "sometimes"}) {
    EXPECT_EQ(t.set_to("choice", bad), RETURN_ERROR);
    EXPECT_EQ(console.err(), "\"on\", \"off\" or \"auto\" expected.\n");
  }
}

TEST(Settings, LimitsAndIntegers) {
  // Integer settings take expressions, which need the languages.
  brix_test::initialise_debugger_once();
  Console console;
  Table t;
  EXPECT_EQ(t.set_to("lines", "0"), 0);
  EXPECT_EQ(t.v.limit, UINT_MAX);
  EXPECT_EQ(t.shown(console, "lines"), "Lines per page is unlimited.\n");
  // The argument is evaluated as an expression, so 6*4 stores 24.
  EXPECT_EQ(t.set_to("lines", "6*4"), 0);
  EXPECT_EQ(t.shown(console, "lines"), "Lines per page is 24.\n");

  EXPECT_EQ(t.set_to("depth", "0"), 0);
  EXPECT_EQ(t.v.int_limit, INT_MAX);
  EXPECT_EQ(t.shown(console, "depth"), "The depth is unlimited.\n");
  // The value is read as unsigned, so -1 becomes 4294967295, which is above the range of an int.
  EXPECT_EQ(t.set_to("depth", "-1"), RETURN_ERROR);
  EXPECT_EQ(console.err(), "integer 4294967295 out of range\n");
  // 2147483647 is INT_MAX, the value that stands for unlimited, so it cannot be entered as a
  // limit; only 0 selects it.
  EXPECT_EQ(t.set_to("depth", "2147483647"), RETURN_ERROR);
  EXPECT_EQ(t.v.int_limit, INT_MAX) << "a refused value leaves the variable alone";
  EXPECT_EQ(t.set_to("depth", "7"), 0);
  EXPECT_EQ(t.shown(console, "depth"), "The depth is 7.\n");

  // A plain integer has no unlimited value: 0 stays 0, and -1 is accepted but shown as unsigned.
  EXPECT_EQ(t.set_to("count", "-1"), 0);
  EXPECT_EQ(t.shown(console, "count"), "The count is 4294967295.\n");
  EXPECT_EQ(t.set_to("count", "0"), 0);
  EXPECT_EQ(t.v.plain, 0);
  // Takes the message still pending from the refused 2147483647, so that the loop below sees only
  // its own errors.
  console.err();
  for (const char *name : {"lines", "depth", "count"}) {
    EXPECT_EQ(t.set_to(name, nullptr), RETURN_ERROR);
    EXPECT_EQ(console.err(), "Argument required (integer to set it to.).\n");
  }
}

TEST(Settings, Strings) {
  Console console;
  Table t;
  // Nothing has been stored yet, and the null pointer is shown as an empty string.
  EXPECT_EQ(t.shown(console, "prompt"), "The prompt is \"\".\n");
  EXPECT_EQ(t.set_to("prompt", "(x) \\t\\\"q\\\"\\"), 0);
  EXPECT_STREQ(t.v.escaped, "(x) \t\"q\"");
  EXPECT_EQ(t.shown(console, "prompt"), "The prompt is \"(x) \\t\\\"q\\\"\".\n");
  EXPECT_EQ(t.set_to("prompt", "a\\000b"), 0);
  EXPECT_STREQ(t.v.escaped, "a") << "a decoded 0 ends the text";
  // For this kind no argument stores an empty string, while the file name below refuses it.
  EXPECT_EQ(t.set_to("prompt", nullptr), 0);
  EXPECT_STREQ(t.v.escaped, "");

  // Raw text keeps its backslash and its trailing blanks, both when stored and when shown.
  EXPECT_EQ(t.set_to("raw", "a\\tb  "), 0);
  EXPECT_STREQ(t.v.raw, "a\\tb  ");
  EXPECT_EQ(t.shown(console, "raw"), "Raw text is \"a\\tb  \".\n");

  EXPECT_EQ(t.set_to("file", nullptr), RETURN_ERROR);
  EXPECT_EQ(console.err(), "Argument required (filename to set it to.).\n");
  EXPECT_EQ(t.set_to("file", "/tmp/h"), 0);
  EXPECT_EQ(t.shown(console, "file"), "The file is \"/tmp/h\".\n");
}

TEST(Settings, Keywords) {
  Console console;
  Table t;
  EXPECT_EQ(t.set_to("mode", "sl"), 0);
  // Compares pointers, not text, so a stored copy of the word would fail.
  EXPECT_EQ(t.v.keyword, modes[2]) << "the stored value is the table's own word";
  EXPECT_EQ(t.set_to("mode", "fast"), 0);
  EXPECT_EQ(t.v.keyword, modes[0]) << "an exact word beats a longer one it prefixes";
  EXPECT_EQ(t.shown(console, "mode"), "The mode is \"fast\".\n");
  // "fa" begins both "fast" and "faster" and equals neither, so there is no exact word to prefer.
  EXPECT_EQ(t.set_to("mode", "fa"), RETURN_ERROR);
  EXPECT_EQ(console.err(), "Ambiguous item \"fa\".\n");
  EXPECT_EQ(t.set_to("mode", "quick x"), RETURN_ERROR);
  EXPECT_EQ(console.err(), "Undefined item: \"quick x\".\n");
  EXPECT_EQ(t.set_to("mode", nullptr), RETURN_ERROR);
  EXPECT_EQ(console.err(), "Requires an argument. Valid arguments are fast, faster, slow.\n");
}

TEST(Settings, ShowFromSetNeedsASetDoc) {
  Console console;
  command_element *list = nullptr;
  int x = 0;
  // This text does not begin with "Set" as the others do, so no show text can be derived from it.
  // The check that fails prints its own condition, which is what the test looks for.
  command_element *c = register_set_command("odd", no_class, var_plain_integer, &x,
                                            "Change odd", &list);
  EXPECT_EQ(run_caught([&] { add_show_from_set(c, &list); }), RETURN_ERROR);
  EXPECT_NE(console.err().find("strncmp (setcmd->doc, setstring, sizeof (setstring) - 1) == 0"),
            std::string::npos);
  brix_test::free_command_list(&list);
}

TEST(Settings, ListingRecursesIntoPrefixes) {
  Console console;
  command_element *show = nullptr;
  command_element *sub = nullptr;
  command_element *hidden = nullptr;
  int a = 1, b = 3;
  // Both halves of the pair go into the one list, yet alpha is listed only once.
  register_setting_pair("alpha", no_class, var_on_off, &a, "Set alpha.", "Show alpha.", nullptr,
                        nullptr, &show, &show);
  register_prefix_command("group", no_class, nullptr, "Group.", &sub, "show group ", 0, &show);
  register_setting_pair("beta", no_class, var_plain_integer, &b, "Set beta.", "Show beta.",
                        nullptr, nullptr, &sub, &sub);
  // The listing skips a prefix registered as an abbreviation. Otherwise the settings under "g"
  // would be printed too, and gamma must not appear in the output.
  register_abbrev_prefix_command("g", no_class, nullptr, "Group.", &hidden, "show g ", 0, &show);
  register_setting_pair("gamma", no_class, var_plain_integer, &b, "Set gamma.", "Show gamma.",
                        nullptr, nullptr, &hidden, &hidden);
  show_settings_list(show, 0, "");
  // The console prints the prefix field before the sub-list's lines.
  EXPECT_EQ(console.out(), "alpha:  Alpha is on.\ngroup group beta:  Beta is 3.\n");
  // The sub-lists have heads of their own, so each is freed by a separate call.
  brix_test::free_command_list(&show);
  brix_test::free_command_list(&sub);
  brix_test::free_command_list(&hidden);
}

}  // namespace
