// The debugger on a real terminal: the screen size comes from the terminal,
// and a screenful of output waits for the user.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "testing/run.h"

using tesk_testing::ScratchDir;

namespace {

// Runs the debugger as the child of a pseudo-terminal and checks what a user at the keyboard would
// see. The constructor forks the child with a chosen screen size; a test then alternates typing a
// line with reading up to the next prompt, and ends with "quit" and a check of the exit status.
// Output passes through one buffer, and each read takes its part out, so a check sees only what
// came after the previous read. A test therefore has to read past a prompt before it types the
// next command, or old text would answer for new. The destructor kills a child that is still
// running, so a failed test leaves none behind.
class Terminal {
 public:
  // How long a wait for the debugger may take: generous, since the tests run
  // in parallel under the sanitizers; a wait ends as soon as the text comes.
  static constexpr std::chrono::seconds bound{60};

  // HISTORY is the history file; by default one in a folder of the
  // terminal's own, which nothing writes unless saving is set.
  Terminal(unsigned short rows, unsigned short columns, const std::string &history = "") {
    struct winsize size {};
    size.ws_row = rows;
    size.ws_col = columns;
    // The size is set as the terminal is made, so the child finds it in place from its first
    // instruction. Both processes go on from here: the child sees 0, the parent the child's id,
    // and a failure leaves -1, which the destructor passes over.
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("TERM", "dumb", 1);
      // With these two gone the environment cannot supply a screen size in place of the terminal's
      // own.
      unsetenv("COLUMNS");
      unsetenv("LINES");
      setenv("HOME", "/nonexistent", 1);
      setenv("BRIXHISTFILE", history.empty() ? own_.file("history").c_str() : history.c_str(), 1);
      std::string program = tesk_testing::bin("m68k-brix");
      execl(program.c_str(), "m68k-brix", "-nx", "-q", static_cast<char *>(nullptr));
      // Reached only when the program could not be started. Leaving by _exit skips destructors and
      // exit handlers, so the forked copy of the test does not clean up what the parent still
      // uses.
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0)
      close(master_);
  }

  // Reads until TEXT has appeared in the output since the last call, or
  // the bound has passed; returns what was read.
  std::string read_until(const std::string &text) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    // The buffer is searched before any wait, so text left over from an earlier read is found at
    // once, even if the debugger writes nothing more.
    while (seen_.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      struct pollfd p {master_, POLLIN, 0};
      // Waiting in slices of 100 ms lets the loop look at the deadline again while the debugger is
      // silent.
      if (poll(&p, 1, 100) <= 0)
        continue;
      char buffer[4096];
      ssize_t n = read(master_, buffer, sizeof buffer);
      // A closed terminal ends the wait early, since no more text can come; what was read so far
      // is still returned.
      if (n <= 0)
        break;
      seen_.append(buffer, std::size_t(n));
    }
    std::size_t end = seen_.find(text);
    // The cut falls right after the text and the rest stays for the next call: with "x\r\n(brix)
    // y" buffered, waiting for "(brix) " returns the first 10 characters and keeps "y". When the
    // text never came, the whole buffer is handed over and emptied, so a caller must look for the
    // text in the result to tell the two apart.
    std::string result = end == std::string::npos ? seen_ : seen_.substr(0, end + text.size());
    seen_.erase(0, result.size());
    return result;
  }

  void send_signal(int number) { kill(pid_, number); }

  // The bytes arrive as if typed, so a command needs its own "\n" to be entered, and the typed
  // line is echoed into the output that the next read returns.
  void type(const std::string &text) {
    if (write(master_, text.data(), text.size()) < 0)
      ADD_FAILURE() << "cannot write to the terminal";
  }

  // The debugger's exit status once it has ended (the terminal drained
  // meanwhile), or -2 when it has not ended within the bound.
  int wait_status() {
    auto deadline = std::chrono::steady_clock::now() + bound;
    bool open = true;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // The child has been reaped and its number may be given to another process, so the
        // destructor must not signal it.
        pid_ = -1;
        // Death by a signal gives -1, distinct from any exit status and from the -2 of a timeout.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (!open) {
        // Polling a terminal that has hung up returns at once, so without this short sleep the
        // loop would spin.
        poll(nullptr, 0, 10);  // the terminal has hung up: only the exit is left
        continue;
      }
      struct pollfd p {master_, POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char buffer[4096];
        // The output is read only to be thrown away: a debugger blocked on a full terminal could
        // not get as far as exiting.
        open = read(master_, buffer, sizeof buffer) > 0;
      }
    }
    return -2;
  }

 private:
  ScratchDir own_;
  int master_ = -1;
  pid_t pid_ = -1;
  std::string seen_;
};

const char more_prompt[] = "---Type <return> to continue, or q <return> to quit---";

// Counts newlines, so a last line without one, such as the pager's question, is not included.
int count_lines(const std::string &text) {
  int lines = 0;
  for (char c : text)
    lines += c == '\n';
  return lines;
}

TEST(Terminal, PagerWaitsAfterAScreenful) {
  Terminal terminal(24, 80);
  terminal.read_until("(brix) ");
  terminal.type("show copying\n");
  std::string page = terminal.read_until(more_prompt);
  // The later steps answer this question, so the test stops here if it never came.
  ASSERT_NE(page.find(more_prompt), std::string::npos) << page;
  // The typed command line, then 23 lines of text before the question.
  EXPECT_EQ(count_lines(page), 24) << page;
  terminal.type("\n");
  std::string second = terminal.read_until(more_prompt);
  // The return typed at the question is echoed as one newline, and 23 lines of text follow it.
  EXPECT_EQ(count_lines(second), 24) << "the return key continues for another page";
  terminal.type("q\n");
  std::string after = terminal.read_until("(brix) ");
  EXPECT_NE(after.find("Quit\r\n"), std::string::npos) << after;
  // The return key after a quit at the pager does not repeat the listing.
  terminal.type("\n");
  std::string repeated = terminal.read_until("(brix) ");
  EXPECT_EQ(repeated.find(more_prompt), std::string::npos) << repeated;
  terminal.type("quit\n");
  EXPECT_EQ(terminal.wait_status(), 0);
}

TEST(Terminal, WidthComesFromTheTerminal) {
  // An unusual size, so that a built-in default of 24 by 80 could not pass for the terminal's.
  Terminal terminal(30, 57);
  terminal.read_until("(brix) ");
  terminal.type("show width\n");
  std::string out = terminal.read_until("(brix) ");
  EXPECT_NE(out.find("Number of characters brix thinks are in a line is 57."), std::string::npos)
      << out;
  terminal.type("show height\n");
  out = terminal.read_until("(brix) ");
  EXPECT_NE(out.find("Number of lines brix thinks are in a page is 30."), std::string::npos)
      << out;
  terminal.type("quit\n");
  EXPECT_EQ(terminal.wait_status(), 0);
}

TEST(Terminal, EmptyLineRepeatsTheLastCommand) {
  Terminal terminal(24, 80);
  terminal.read_until("(brix) ");
  // The debugger receives a backslash and an "n", then the return. The echo of the typed line thus
  // has no "x" directly before a line end, and "x\r\n" can only be the command's output.
  terminal.type("echo x\\n\n");
  terminal.read_until("(brix) ");
  terminal.type("\n");
  std::string repeated = terminal.read_until("(brix) ");
  EXPECT_NE(repeated.find("x\r\n"), std::string::npos) << repeated;
  terminal.type("dont-repeat\n");
  terminal.read_until("(brix) ");
  terminal.type("\n");
  std::string nothing = terminal.read_until("(brix) ");
  EXPECT_EQ(nothing.find("x\r\n"), std::string::npos) << nothing;
  terminal.type("quit\n");
  EXPECT_EQ(terminal.wait_status(), 0);
}

TEST(Terminal, ServerLinesAreNotRepeated) {
  Terminal terminal(24, 80);
  terminal.read_until("(brix) ");
  terminal.type("echo a\\n\n");
  terminal.read_until("(brix) ");
  // The line runs but is not remembered, so the return that follows repeats the first echo and
  // prints "a" again.
  terminal.type("server echo b\\n\n");
  terminal.read_until("(brix) ");
  terminal.type("\n");
  std::string repeated = terminal.read_until("(brix) ");
  EXPECT_NE(repeated.find("a\r\n"), std::string::npos) << repeated;
  terminal.type("quit\n");
  EXPECT_EQ(terminal.wait_status(), 0);
}

TEST(Terminal, DefinitionsAskAndPrompt) {
  Terminal terminal(24, 80);
  terminal.read_until("(brix) ");
  terminal.type("define two\n");
  std::string intro = terminal.read_until(">");
  EXPECT_NE(intro.find("Type commands for definition of \"two\".\r\nEnd with a line saying just "
                       "\"end\".\r\n>"),
            std::string::npos)
      << intro;
  terminal.type("if 1\n");
  // The leading space marks the body of the "if"; the first "end" closes that body and only the
  // second closes the definition.
  EXPECT_NE(terminal.read_until(" >").find(" >"), std::string::npos) << "nested bodies indent";
  terminal.type("echo 2\\n\n");
  terminal.read_until(" >");
  terminal.type("end\n");
  terminal.read_until(">");
  terminal.type("end\n");
  terminal.read_until("(brix) ");
  terminal.type("define two\n");
  std::string question = terminal.read_until("(y or n) ");
  EXPECT_NE(question.find("Redefine command \"two\"? (y or n) "), std::string::npos) << question;
  terminal.type("maybe\n");
  std::string again = terminal.read_until("(y or n) ");
  EXPECT_NE(again.find("Please answer y or n.\r\n"), std::string::npos) << again;
  terminal.type("n\n");
  std::string refused = terminal.read_until("(brix) ");
  EXPECT_NE(refused.find("Command \"two\" not redefined."), std::string::npos) << refused;
  // Running the command shows that the refused redefinition left the first body in place.
  terminal.type("two\n");
  EXPECT_NE(terminal.read_until("(brix) ").find("2\r\n"), std::string::npos);
  terminal.type("define echo\n");
  question = terminal.read_until("(y or n) ");
  EXPECT_NE(question.find("Really redefine built-in command \"echo\"? (y or n) "),
            std::string::npos)
      << question;
  terminal.type("n\n");
  terminal.read_until("(brix) ");
  terminal.type("quit\n");
  EXPECT_EQ(terminal.wait_status(), 0);
}

TEST(Terminal, HistoryIsSavedWhenAsked) {
  ScratchDir dir;
  std::string file = dir.file("history");
  {
    Terminal terminal(24, 80, file);
    terminal.read_until("(brix) ");
    // Entered before saving is turned on, yet expected in the file: the whole history is written,
    // not just what follows the setting.
    terminal.type("echo first\n");
    terminal.read_until("(brix) ");
    terminal.type("set history save on\n");
    terminal.read_until("(brix) ");
    terminal.type("show commands\n");
    std::string listing = terminal.read_until("(brix) ");
    EXPECT_NE(listing.find("    1  echo first\r\n    2  set history save on\r\n    3  show "
                           "commands\r\n"),
              std::string::npos)
        << listing;
    terminal.type("quit\n");
    EXPECT_EQ(terminal.wait_status(), 0);
  }
  // The file is compared after the inner block, when the first debugger has exited; its last line
  // is the "quit" that ended the session.
  EXPECT_EQ(tesk_testing::read_file(file), "echo first\nset history save on\nshow commands\nquit\n");
  Terminal again(24, 80, file);
  again.read_until("(brix) ");
  again.type("show commands\n");
  EXPECT_NE(again.read_until("(brix) ").find("    1  echo first\r\n"), std::string::npos)
      << "the history file is read at start-up";
  again.type("quit\n");
  EXPECT_EQ(again.wait_status(), 0);
}

TEST(Terminal, InterruptWhileReadingQuitsTheLine) {
  Terminal terminal(24, 80);
  terminal.read_until("(brix) ");
  terminal.type("echo never");
  // Waiting for the echo makes sure that the debugger has taken in the unfinished line before the
  // interrupt arrives.
  terminal.read_until("never");
  // Control-C, which reaches the debugger through the terminal, unlike the signals sent straight
  // to the process in the next test.
  terminal.type("\x03");
  std::string after = terminal.read_until("(brix) ");
  EXPECT_NE(after.find("Quit"), std::string::npos) << after;
  terminal.type("echo after\\n\n");
  after = terminal.read_until("(brix) ");
  EXPECT_NE(after.find("after\r\n"), std::string::npos) << after;
  // Had the line been kept, the next typed text would have been echoed right behind it as
  // "neverecho".
  EXPECT_EQ(after.find("neverecho"), std::string::npos) << "the interrupted line was dropped";
  terminal.type("quit\n");
  EXPECT_EQ(terminal.wait_status(), 0);
}

// Signals sent to the debugger while it waits for a line: the quit signal
// is ignored, the floating-point one is an error and the session goes on.
TEST(Terminal, SentSignalsDoNotEndTheSession) {
  Terminal terminal(24, 80);
  terminal.read_until("(brix) ");
  terminal.send_signal(SIGQUIT);
  terminal.send_signal(SIGFPE);
  std::string after = terminal.read_until("(brix) ");
  EXPECT_NE(after.find("Erroneous arithmetic operation."), std::string::npos) << after;
  terminal.type("echo still here\\n\n");
  after = terminal.read_until("(brix) ");
  EXPECT_NE(after.find("still here\r\n"), std::string::npos) << after;
  terminal.type("quit\n");
  EXPECT_EQ(terminal.wait_status(), 0);
}

}  // namespace
