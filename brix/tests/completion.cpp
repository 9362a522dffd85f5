// Completion rules below the line editor: which word breaks each kind of
// word gets, and where a quoted word ends.
#include <gtest/gtest.h>

#include <readline/readline.h>
#include <cstdlib>
#include <cstring>
#include <string>

#include "brix/cli/completion.h"
#include "brix/tests/harness.h"

namespace {

TEST(Completion, WordBreaksFollowTheWordBeingCompleted) {
  brix_test::initialise_debugger_once();
  brix_test::Console console;
  struct Case {
    const char *line;
    bool dash_breaks;  // '-' ends a word (everything but command words)
    bool colon_breaks; // ':' ends a word (not in file names)
  };
  const Case cases[] = {
      {"interpreter-e", false, true},
      {"set logging re", false, true},
      {"set logging redirect ", false, true},
      {"source /tmp/a-b", false, false},
      {"print a-b", true, true},
  };
  for (const Case &c : cases) {
    std::string line = c.line;
    std::size_t word = line.find_last_of(" ") == std::string::npos ? 0 : line.find_last_of(" ") + 1;
    char **list = complete_command_line(line.c_str() + word, line.c_str(), int(line.size()));
    for (char **p = list; p != nullptr && *p != nullptr; p++)
      std::free(*p);
    std::free(list);
    const char *breaks = rl_completer_word_break_characters;
    EXPECT_EQ(std::strchr(breaks, '-') != nullptr, c.dash_breaks) << c.line;
    EXPECT_EQ(std::strchr(breaks, ':') != nullptr, c.colon_breaks) << c.line;
  }
}

TEST(Completion, QuotedWordsEndAfterTheirQuote) {
  struct Case {
    const char *text, *quotes, *breaks;
    int end;
  };
  const Case cases[] = {
      {"main", nullptr, nullptr, 4},
      {"main.c:10", nullptr, nullptr, 4},
      {"'file name.c'::x", nullptr, nullptr, 13},
      // An unterminated quoted part runs to the end.
      {"'open", nullptr, nullptr, 5},
      // The double quote is not a quote character by default, but a break.
      {"\"a b\"", nullptr, nullptr, 0},
      {"\"a b\" c", "\"", " ", 5},
      {"x+y", nullptr, "", 3},
  };
  for (const Case &c : cases) {
    const char *end = c.quotes == nullptr && c.breaks == nullptr
                          ? skip_quoted_word(c.text)
                          : skip_quoted_word_custom(c.text, c.quotes, c.breaks);
    EXPECT_EQ(end - c.text, c.end) << c.text;
  }
}

TEST(Completion, CandidatesComeOneAtATime) {
  brix_test::initialise_debugger_once();
  brix_test::Console console;
  const char line[] = "set logging o";
  std::string seen;
  for (int state = 0;; state++) {
    char *candidate = complete_candidate("o", state, line, int(sizeof line - 1));
    if (candidate == nullptr)
      break;
    seen += std::string(candidate) + " ";
    std::free(candidate);
  }
  EXPECT_EQ(seen, "off on overwrite ");
  EXPECT_EQ(complete_candidate("o", 1, line, int(sizeof line - 1)), nullptr)
      << "after the last, none until state 0 again";
}

}  // namespace
