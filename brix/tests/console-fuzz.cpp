// Random console lines on standard input: the debugger answers every one, neither crashes
// nor hangs, and ends by itself with a normal status.  The seed is fixed,
// so a failure repeats.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "testing/run.h"

namespace {

using tesk_testing::run;
using tesk_testing::RunOptions;
using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

// Command words that cannot start programs, run shell text, read other
// scripts or end the session.
const char *const commands[] = {
    "print", "p", "print/x", "p/c", "output", "call", "x", "x/4xw", "x/32s", "x/2i", "x/3dh",
    "list", "l", "break", "tbreak", "b", "delete", "disable", "enable", "condition", "ignore",
    "info breakpoints", "info frame", "info registers", "info line", "info symbol",
    "info address", "info source", "info functions", "info variables", "info types", "info scope",
    "info display", "info macro", "info sharedlibrary", "info", "set", "set var", "set variable",
    "set listsize", "set print pretty", "set radix", "set language",
    "set endian", "set architecture", "show", "show version", "show radix", "show print",
    "show language", "ptype", "whatis", "macro expand", "macro define", "macro undef",
    "macro list", "echo", "frame", "up", "down", "backtrace", "bt", "disassemble", "dump",
    "dump memory", "dump value", "append", "maintenance", "maintenance info sections",
    "maintenance print", "help", "apropos", "display", "undisplay", "printf", "search",
    "forward-search", "reverse-search", "directory", "show directories", "pwd", "inspect",
    "complete", "kod", "symbol-file", "core-file", "step", "next", "continue", "finish",
    "until", "advance", "jump", "signal", "return", "handle", "info signals", "show commands",
    "show values", "thread apply", "set input-radix", "nosuchcommand"};

const char *const words[] = {
    "main", "main+4", "&main", "*main", "$pc", "$sp", "$fp", "$d0", "$a7", "$_", "$__",
    "$1", "$$", "$$2", "1", "0", "-1", "0x7fffffff", "0xffffffffffffffffffff",
    "123456789012345678901234567890", "1.5e308", "1e999", "'a'", "'\\n'", "'", "\"a b\"", "\"",
    "\"\\", "\\", "\\\\", "t.c:1", "t.c:99999", "t.c:main", "t.c:", ":", "::", "*0", "*0x10",
    "if", "if 1", "thread", "/x", "/32s", "/i", "/c", "/z", "/999999", "/", "@", "@2", "(",
    ")", "[", "]", "{", "}", "{int}0", "(char)1", "sizeof(int)", "counter", "counter[2]",
    "table", "table[1]", "table[-1]", "&table", "*table", "s.a", "s->b", "s", "f(1)", "-",
    "+", "*", "/", "%", "<<", ">>", "==", "!=", "&&", "||", "!", "~", "?", "=", ",", ".",
    "->", "++", "--", "+=", "on", "off", "auto", "hex", "10", "16", "c", "unsigned int",
    "struct s", "char *", "int[3]", "pretty", "elements", "-5", "binary", "x.bin", "0 4",
    "-2147483648", "0x80000000", "2147483647", "99999999999999999999", "1-99999999999"};

// Lines that once broke the debugger: numbers past the int and int64
// ranges, a float past the address range, and nesting deep enough to
// exhaust the stack.
const std::string found_lines[] = {
    "disable 99999999999", "delete 1 99999999999 2", "print $99999999999999999999999",
    "print $$99999999999999999999999", "x/2x 1.5e308", "x/2x -1e999",
    "print " + std::string(5000, '('), "print " + std::string(5000, '-') + "1",
};

std::size_t below(std::mt19937 &rng, std::size_t n) {
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

// Printable and control bytes, never an end of line.
std::string random_bytes(std::mt19937 &rng, int length) {
  std::string w;
  for (int i = 0; i < length; i++) {
    int c = std::uniform_int_distribution<int>(1, 255)(rng);
    if (c == '\n' || c == '\r')
      c = '(';
    w += char(c);
  }
  return w;
}

std::string random_argument(std::mt19937 &rng) {
  switch (below(rng, 10)) {
    case 0:
      return random_bytes(rng, int(below(rng, 8)) + 1);
    case 1:
      return std::string(below(rng, 3000) + 1, "aZ9_("[below(rng, 5)]);
    case 2: {
      // An expression of random operators and operands.
      std::string e;
      int terms = int(below(rng, 6)) + 1;
      for (int t = 0; t < terms; t++)
        e += std::string(words[below(rng, std::size(words))]) + " ";
      return e;
    }
    default:
      return words[below(rng, std::size(words))];
  }
}

std::string random_line(std::mt19937 &rng) {
  std::string line;
  std::size_t kind = below(rng, 20);
  if (kind == 0) {
    // Random bytes behind a character no command starts with.
    line = "%" + random_bytes(rng, int(below(rng, 40)));
  } else if (kind == 1) {
    // A prefix of a command word.
    std::string word = commands[below(rng, std::size(commands))];
    line = word.substr(0, below(rng, word.size()) + 1) + " " + random_argument(rng);
  } else {
    line = commands[below(rng, std::size(commands))];
    std::size_t arguments = below(rng, 5);
    for (std::size_t a = 0; a < arguments; a++)
      line += (below(rng, 4) ? " " : "") + random_argument(rng);
  }
  // A final backslash would join the next line to this one.
  while (!line.empty() && line.back() == '\\')
    line.pop_back();
  return line;
}

// A block whose body lines are read after it, closed by "end" so that the
// lines after it are commands again.
std::string random_block(std::mt19937 &rng, int n) {
  std::string head;
  switch (below(rng, 4)) {
    case 0:
      head = "define fz" + std::to_string(n);
      break;
    case 1:
      head = "document fz" + std::to_string(n - 1);
      break;
    case 2:
      head = "if " + random_argument(rng);
      break;
    default:
      head = "while 0";
      break;
  }
  while (!head.empty() && head.back() == '\\')
    head.pop_back();
  std::string text = head + "\n";
  for (std::size_t i = below(rng, 4); i > 0; i--)
    text += random_line(rng) + "\n";
  return text + "end\n";
}

TEST(ConsoleFuzz, RandomLinesAreAllAnswered) {
  ScratchDir dir;
  std::string source = dir.write("t.c",
                                 "struct s { int a; char b; } s;\n"
                                 "int counter, table[4];\n"
                                 "int f(int x) { return x + counter; }\n"
                                 "int main(void) { return f(table[1]); }\n");
  auto built = run("/usr/bin/env", {"clang", "--target=m68k-elf", "-g", "-gdwarf-2",
                                    "-fno-asynchronous-unwind-tables", "-c", source, "-o",
                                    dir.file("t.o")});
  ASSERT_EQ(built.status, 0) << built.err;

  std::mt19937 rng(20261227);
  const int count = 400, every = 20;
  // No pager, whose questions would take the lines after them.
  std::string input = "set height 0\nset width 0\n";
  for (const std::string &line : found_lines)
    input += line + "\n";
  for (int i = 0; i < count; i++) {
    if (i % every == 0)
      input += "echo @mark" + std::to_string(i / every) + "@\\n\n";
    input += below(rng, 15) ? random_line(rng) + "\n" : random_block(rng, i);
  }
  input += "echo @mark-end@\\n\n";

  RunOptions opts;
  opts.stdin_text = input;
  opts.env = {{"HOME", dir.path()}};
  opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE"};
  opts.cwd = dir.path();
  opts.timeout_seconds = 120;
  RunResult r = run("m68k-brix", {"-q", "-nx", dir.file("t.o")}, opts);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.signal, 0);
  EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status;
  for (const char *report :
       {"ERROR: AddressSanitizer", "runtime error:", ": internal-error:", "terminate called"}) {
    std::size_t at = r.err.find(report);
    EXPECT_EQ(at, std::string::npos) << r.err.substr(at == std::string::npos ? 0 : at, 3000);
  }
  std::size_t at = 0;
  for (int m = 0; m <= count / every; m++) {
    std::string mark = m == count / every ? "@mark-end@\n" : "@mark" + std::to_string(m) + "@\n";
    std::size_t found = r.out.find(mark, at);
    ASSERT_NE(found, std::string::npos) << "missing " << mark << r.out.substr(at, 2000);
    at = found + mark.size();
  }
}

}  // namespace
