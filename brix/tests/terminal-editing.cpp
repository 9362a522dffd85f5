// The debugger on a real terminal (a tmux pane): the completion key
// completes commands, settings, interpreter names, file names and symbols
// through the line editor, with the word breaks chosen for each word; an interrupt key
// stops a program running on the m68k board; the prompt comes back after
// the program stops, also when it ran in the background.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "testing/qemu-board.h"
#include "testing/run.h"

using tesk_testing::ScratchDir;

namespace {

// A private tmux server with one pane running COMMAND.
class Pane {
 public:
  // How long a wait for the screen may take: generous, since the tests run
  // in parallel under the sanitizers; a wait ends as soon as the text shows.
  static constexpr std::chrono::seconds bound{60};

  Pane(const ScratchDir &dir, const std::string &command) : socket_(dir.file("tmux")) {
    auto r = tmux({"-f", "/dev/null", "new-session", "-d", "-s", "brix", "-x", "150", "-y", "50",
                   command});
    started_ = r.status == 0;
    EXPECT_TRUE(started_) << r.err;
  }
  ~Pane() { tmux({"kill-server"}); }

  // Types TEXT literally.
  void type(const std::string &text) { tmux({"send-keys", "-t", "brix", "-l", text}); }
  // Presses named keys ("Tab", "Enter", "C-c", "C-u").
  void press(const std::string &key) { tmux({"send-keys", "-t", "brix", key}); }
  // Types LINE and the return key, and waits for EXPECTED to show.
  std::string enter(const std::string &line, const std::string &expected, int count = 1) {
    type(line);
    press("Enter");
    return wait_for(expected, count);
  }

  // The whole screen and the scrolled-off lines, joined where they wrapped.
  std::string screen() {
    return tmux({"capture-pane", "-p", "-J", "-S", "-1000", "-t", "brix"}).out;
  }
  // The last line with text on it.
  std::string last_line() {
    std::string s = screen();
    while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
      s.pop_back();
    std::size_t start = s.rfind('\n');
    return start == std::string::npos ? s : s.substr(start + 1);
  }

  // Waits until TEXT has appeared COUNT times on the screen; the screen.
  std::string wait_for(const std::string &text, int count = 1) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    std::string s;
    while (std::chrono::steady_clock::now() < deadline) {
      s = screen();
      if (occurrences(s, text) >= count)
        return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no " << count << " x \"" << text << "\" on the screen:\n" << s;
    return s;
  }
  // Waits until the last line is exactly LINE.
  bool wait_for_last_line(const std::string &line) {
    auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
      if (last_line() == line)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "last line is \"" << last_line() << "\", not \"" << line << "\"\n"
                  << screen();
    return false;
  }

  static int occurrences(const std::string &s, const std::string &text) {
    int n = 0;
    for (std::size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1))
      n++;
    return n;
  }

 private:
  tesk_testing::RunResult tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-S", socket_});
    return tesk_testing::run("/usr/bin/env", args);
  }
  std::string socket_;
  bool started_ = false;
};

// The debugger's command line in a pane, its history file in DIR (nothing
// writes it unless saving is set).
std::string debugger_command(const ScratchDir &dir, const std::string &arguments) {
  return "env HOME=/nonexistent BRIXHISTFILE=" + dir.file("history") + " INPUTRC=/dev/null " +
         tesk_testing::bin("m68k-brix") + " -nx -q " + arguments;
}

// Control-O runs the line and brings back the history line after it, to
// be edited or run in turn; in both line readers, and after a line that
// failed too.
TEST(TerminalEditing, OperateAndGetNextBringsTheFollowingLine) {
  for (const char *mode : {"", "--noasync"}) {
    SCOPED_TRACE(mode);
    ScratchDir dir;
    Pane pane(dir, debugger_command(dir, mode));
    pane.wait_for("(brix) ");
    pane.enter("echo one\\n", "\none\n");
    pane.enter("frob", "Undefined command: \"frob\".");
    pane.enter("echo two\\n", "\ntwo\n");
    pane.press("Up");
    pane.press("Up");
    pane.press("Up");
    EXPECT_TRUE(pane.wait_for_last_line("(brix) echo one\\n"));
    pane.press("C-o");
    EXPECT_TRUE(pane.wait_for_last_line("(brix) frob"));
    // The line is the editor's own: it can be changed before it runs.
    pane.press("C-u");
    pane.type("echo changed\\n");
    pane.press("C-o");
    EXPECT_TRUE(pane.wait_for_last_line("(brix) echo two\\n")) << "the history line after frob";
    pane.enter("", "\ntwo\n", 2);
    std::string screen = pane.screen();
    EXPECT_NE(screen.find("(brix) echo changed\\n\nchanged\n"), std::string::npos) << screen;
  }
}

TEST(TerminalEditing, TabCompletesCommandsSettingsInterpretersAndFiles) {
  ScratchDir dir;
  dir.write("script-one.brix", "echo one\\n\n");
  dir.write("script-one.brix~", "echo backup\\n\n");
  Pane pane(dir, debugger_command(dir, ""));
  pane.wait_for("(brix) ");
  struct Case {
    const char *typed;
    const char *completed;
  };
  const Case cases[] = {
      // A unique command word.
      {"disas", "(brix) disassemble"},
      // '-' breaks ordinary words but not command words.
      {"interpreter-e", "(brix) interpreter-exec"},
      {"interpreter-exec con", "(brix) interpreter-exec console"},
      {"show logg", "(brix) show logging"},
      {"set logging re", "(brix) set logging redirect"},
      // The words of an on/off setting.
      {"set logging redirect of", "(brix) set logging redirect off"},
      // File names: the backup file is never offered, so the name is unique.
      {"source script-o", "(brix) source script-one.brix"},
  };
  std::string cd = "cd " + dir.path();
  pane.type(cd);
  pane.press("Enter");
  pane.wait_for("Working directory " + dir.path());
  for (const Case &c : cases) {
    pane.type(c.typed);
    pane.press("Tab");
    EXPECT_TRUE(pane.wait_for_last_line(c.completed)) << c.typed;
    pane.press("C-u");
    pane.wait_for_last_line("(brix)");
  }
  // Two completion keys list the choices.
  pane.type("set logging ");
  pane.press("Tab");
  pane.press("Tab");
  std::string listing = pane.wait_for("redirect");
  for (const char *word : {"file", "off", "on", "overwrite", "redirect"})
    EXPECT_NE(listing.find(word), std::string::npos) << word << "\n" << listing;
  pane.press("C-u");
  pane.type("source script-one.brix");
  pane.press("Enter");
  pane.wait_for("\none\n");
}

class BoardTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string message;
    program_ = tesk_testing::link_m68k_program(TESK_M68K_KELM, dir_.path(), "spin",
                                               {{"spin.c", R"(volatile int spin;
int hits;
void work(void) { hits++; }
void _start(void) {
  for (;;) {
    spin++;
    if ((spin & 0xffff) == 0)
      work();
  }
}
)"}},
                                               &message);
    ASSERT_FALSE(program_.empty()) << message;
    port_ = tesk_testing::free_tcp_port();
    ASSERT_NE(port_, 0);
  }
  void TearDown() override {
    // The board is the pane's own process; it ends with the pane, or here.
    std::string pid = tesk_testing::read_file(dir_.file("qemu.pid"));
    if (!pid.empty() && std::stoi(pid) > 0)
      ::kill(std::stoi(pid), SIGKILL);
  }

  // The board shares the pane's process group, as a board started from the
  // same terminal does: the interrupt key reaches it as well as the
  // debugger, and qemu's user-mode stub stops the program for it (it reads
  // the debugger's interrupt byte only once the program stops).
  std::string command() {
    std::string port = std::to_string(port_);
    return "sh -c 'qemu-m68k -g " + port + " " + program_ + " </dev/null >" +
           dir_.file("qemu.out") + " 2>&1 & echo $! >" + dir_.file("qemu.pid") + "; exec " +
           debugger_command(dir_, program_) + "'";
  }
  bool board_listening() {
    auto deadline = std::chrono::steady_clock::now() + Pane::bound;
    while (std::chrono::steady_clock::now() < deadline) {
      if (tesk_testing::tcp_port_listening(port_))
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  ScratchDir dir_;
  std::string program_;
  int port_ = 0;
};

TEST_F(BoardTerminal, InterruptStopsTheProgramAndThePromptReturns) {
  Pane pane(dir_, command());
  pane.wait_for("(brix) ");
  ASSERT_TRUE(board_listening());
  // Locations complete over the program's symbols, also within one file.
  const char *const symbols[][2] = {
      {"break wo", "(brix) break work"},
      {"print sp", "(brix) print spin"},
      {"break spin.c:wo", "(brix) break spin.c:work"},
  };
  for (const auto &c : symbols) {
    pane.type(c[0]);
    pane.press("Tab");
    EXPECT_TRUE(pane.wait_for_last_line(c[1])) << c[0];
    pane.press("C-u");
    pane.wait_for_last_line("(brix)");
  }
  pane.enter("target remote :" + std::to_string(port_), "_start () at");
  EXPECT_TRUE(pane.wait_for_last_line("(brix)"));
  pane.enter("continue", "Continuing.");
  pane.press("C-c");
  pane.wait_for("Program received signal SIGINT, Interrupt.");
  EXPECT_TRUE(pane.wait_for_last_line("(brix)"));
  pane.enter("print spin > 0", "$1 = 1");
  pane.enter("kill", "(y or n)");
  pane.type("y");
  pane.press("Enter");
  EXPECT_TRUE(pane.wait_for_last_line("(brix)"));
}

TEST_F(BoardTerminal, AsynchronousStopsBringThePromptBack) {
  Pane pane(dir_, command());
  pane.wait_for("(brix) ");
  ASSERT_TRUE(board_listening());
  pane.enter("target async :" + std::to_string(port_), "_start () at");
  pane.enter("break work", "Breakpoint 1 at");
  // In the background the prompt comes at once, and again after the stop.
  pane.enter("continue &", "Breakpoint 1, ");
  EXPECT_TRUE(pane.wait_for_last_line("(brix)"));
  pane.type("delete 1");
  pane.press("Enter");
  pane.enter("info breakpoints", "No breakpoints or watchpoints.");
  // In the foreground the prompt waits for the stop; the interrupt key
  // stops the program.
  pane.type("continue");
  pane.press("Enter");
  pane.wait_for("Continuing.", 2);
  EXPECT_NE(pane.last_line(), "(brix)");
  pane.press("C-c");
  pane.wait_for("Program received signal SIGINT, Interrupt.");
  EXPECT_TRUE(pane.wait_for_last_line("(brix)"));
}

}  // namespace
