// A long expression through every language's parser, with the line in
// pages the parser may read only a few at a time: touching a page that is
// not open faults, and the handler opens it, closing the one opened
// longest ago.  A parser that reads the line once touches each page a few
// times; one that looks at the rest of the line at every token touches
// every later page again at every token.  The count of faults measures the
// work without a clock.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "brix/lang/tests/language-test.h"

namespace {

constexpr int open_limit = 4;

struct watched_line {
  char *base = nullptr;
  std::size_t size = 0, page = 0;
  char *open[open_limit] = {};
  int next = 0;
  long faults = 0;
} line;

void open_touched_page(int, siginfo_t *info, void *) {
  char *at = static_cast<char *>(info->si_addr);
  if (at < line.base || at >= line.base + line.size) {
    // A fault of the parser's own: let it end the test as any crash would.
    signal(SIGSEGV, SIG_DFL);
    return;
  }
  char *page = line.base + std::size_t(at - line.base) / line.page * line.page;
  if (line.open[line.next] != nullptr)
    mprotect(line.open[line.next], line.page, PROT_NONE);
  mprotect(page, line.page, PROT_READ);
  line.open[line.next] = page;
  line.next = (line.next + 1) % open_limit;
  line.faults++;
}

struct fault_count {
  long faults;
  long pages;
};

// The faults while the current language parses TEXT, and the pages TEXT
// fills.
fault_count parse_counting_faults(const std::string &text) {
  line = {};
  line.page = std::size_t(sysconf(_SC_PAGESIZE));
  line.size = (text.size() + line.page) / line.page * line.page;
  void *memory = mmap(nullptr, line.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  EXPECT_NE(memory, MAP_FAILED);
  if (memory == MAP_FAILED)
    return {0, 0};
  line.base = static_cast<char *>(memory);
  std::memcpy(line.base, text.c_str(), text.size() + 1);
  struct sigaction action = {}, saved = {};
  action.sa_sigaction = open_touched_page;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &saved);
  mprotect(line.base, line.size, PROT_NONE);
  int caught = brix_test::run_caught([] { expression_free(expression_parse_all(line.base)); });
  mprotect(line.base, line.size, PROT_READ | PROT_WRITE);
  sigaction(SIGSEGV, &saved, nullptr);
  munmap(memory, line.size);
  EXPECT_EQ(caught, 0);
  return {line.faults, long(line.size / line.page)};
}

TEST(LongLines, EveryLanguageReadsTheLineOnce) {
  brix_test::initialise_debugger_once();
  struct Case {
    const char *language, *first, *more, *last;
  };
  const Case cases[] = {
      {"c", "1", " + 1", ""},
      {"c", "1", " && 1", ""},
      {"objective-c", "1", " + 1", ""},
      {"pascal", "1", " + 1", ""},
      {"pascal", "1", " and 1", ""},
      {"java", "1", " + 1", ""},
      {"fortran", "1", " + 1", ""},
      {"modula-2", "1", " + 1", ""},
      {"scheme", "(", " 1", ")"},
  };
  for (const Case &c : cases) {
    lang_test::command(std::string("set language ") + c.language);
    std::string text = c.first;
    for (int i = 0; i < 8000; i++)
      text += c.more;
    text += c.last;
    fault_count count = parse_counting_faults(text);
    EXPECT_GT(count.faults, 0) << c.language << c.more;
    EXPECT_LE(count.faults, 4 * count.pages) << c.language << c.more;
  }
  lang_test::command("set language auto");
}

}  // namespace
