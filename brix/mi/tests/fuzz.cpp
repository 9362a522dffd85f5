// Random input lines: every one is answered by well-formed records and a
// prompt, and the debugger neither crashes nor hangs.  The seed is fixed,
// so a failure repeats.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "brix/mi/tests/session-support.h"

namespace {

// Commands that cannot start programs, touch files or run shell text.
const char *const commands[] = {
    "break-after", "break-condition", "break-delete", "break-disable", "break-enable", "break-info",
    "break-insert", "break-list", "break-watch", "data-disassemble", "data-evaluate-expression",
    "data-list-changed-registers", "data-list-register-names", "data-list-register-values",
    "data-read-memory", "data-write-memory", "data-write-register-values", "environment-directory",
    "environment-path", "environment-pwd", "exec-interrupt", "brix-show", "brix-version",
    "stack-info-depth", "stack-list-arguments", "stack-list-frames", "stack-list-locals",
    "stack-select-frame", "symbol-list-lines", "thread-list-ids", "thread-select",
    "file-list-exec-source-file", "var-assign", "var-create", "var-delete",
    "var-evaluate-expression", "var-info-expression", "var-info-num-children", "var-info-type",
    "var-list-children", "var-set-format", "var-show-attributes", "var-show-format", "var-update",
    "kod-list", "trace-find", "no-such-command", "",
};

// None of these begins with "-", so they take the plain command path. The "\\n" in the first is a
// backslash and an "n", not a line end, so each entry stays one input line.
const char *const console_lines[] = {"echo x\\n", "print 1+", "show version", "info breakpoints",
                                     "", "help", "output 5", "print $pc", "info frame"};

// Mixes option letters, numbers and expressions with broken quoting: a lone quote, a lone
// backslash, text right after a closing quote. No word holds a real newline, which would split a
// line and upset the prompt count.
const char *const words[] = {"-o", "-r", "-c", "-t", "-h", "-f", "-l", "-s", "-e", "-n", "--",
                             "*", "@", "-", "0", "1", "2", "4", "8", "-1", "0x10", "main",
                             "1+2", "x", "natural", "hex", "var1", "$pc", "var1.a", "\"a b\"",
                             "\"\\n\"", "\"", "\\", "\"a\"b", "\"\\", "'c'"};

std::string random_word(std::mt19937 &rng) {
  std::uniform_int_distribution<int> pick(0, 9);
  // Seven draws in ten (0 to 6) take a listed word; the other three build 1 to 6 random bytes.
  if (pick(rng) < 7)
    return words[std::uniform_int_distribution<std::size_t>(0, std::size(words) - 1)(rng)];
  std::string w;
  int length = std::uniform_int_distribution<int>(1, 6)(rng);
  for (int i = 0; i < length; i++) {
    // Starts at 1 because a NUL could cut the line short. Newline and carriage return become a
    // quote, which keeps one line per pass and adds more unbalanced quoting.
    int c = std::uniform_int_distribution<int>(1, 255)(rng);
    if (c == '\n' || c == '\r')
      c = '"';
    w += char(c);
  }
  return w;
}

TEST(Fuzz, RandomLinesGetWellFormedAnswers) {
  // Every choice draws from this one generator, so adding a draw or a table entry changes the
  // lines that follow.
  std::mt19937 rng(20261227);
  const int count = 600;
  std::string input;
  for (int i = 0; i < count; i++) {
    std::string line;
    // One line in twenty is a console line. Of the others, kinds 3, 6, 9, 12, 15 and 18 get a
    // numeric token in front, as in "417-var-update".
    int kind = std::uniform_int_distribution<int>(0, 19)(rng);
    if (kind == 0) {
      line = console_lines[std::uniform_int_distribution<std::size_t>(0, std::size(console_lines) - 1)(rng)];
    } else {
      if (kind % 3 == 0)
        line += std::to_string(std::uniform_int_distribution<int>(0, 999)(rng));
      line += "-";
      // The empty entry in the table leaves a bare "-", with or without a token and arguments.
      line += commands[std::uniform_int_distribution<std::size_t>(0, std::size(commands) - 1)(rng)];
      int arguments = std::uniform_int_distribution<int>(0, 5)(rng);
      for (int a = 0; a < arguments; a++)
        line += " " + random_word(rng);
    }
    input += line + "\n";
  }
  auto r = mi_test::run_mi(input);
  EXPECT_FALSE(r.timed_out);
  // On a crash the last 3000 bytes of output show the answers nearest to it.
  EXPECT_EQ(r.signal, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
  EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
  EXPECT_EQ(mi_test::malformed_lines(r.out), "");
  std::size_t prompts = 0;
  for (std::size_t at = r.out.find("(brix) \n"); at != std::string::npos;
       at = r.out.find("(brix) \n", at + 1))
    prompts++;
  // One prompt comes before any input and one after each line, so 600 lines give 601. A missing or
  // doubled prompt fails here even when all records are well formed.
  EXPECT_EQ(prompts, std::size_t(count) + 1);
}

}  // namespace
