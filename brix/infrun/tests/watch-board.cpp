// Watchpoints on a board that watches memory itself: m68k-brix against the
// scripted board, which takes the Z2-Z4 packets and reports "watch",
// "rwatch" and "awatch" stops.  The program (linked by the m68k test
// linker) is placed in the board's memory; the board plays the program's
// store.  The exact packets the board received are checked, with the
// addresses llvm-readobj reads from the program's symbol table.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "brix/tests/harness.h"
#include "jorb/jorb.h"
#include "testing/board.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

using tesk_testing::BoardOptions;
using tesk_testing::ScriptedBoard;

const char *const program_c = R"(int counter = 7;
struct pair { int a; int b; } pair = {1, 2};
int *pointer = &counter;
long long wide = 5;
void _start(void) {
  for (;;) {}
}
)";

std::string hex(unsigned long value) {
  char text[24];
  std::snprintf(text, sizeof text, "%lx", value);
  return text;
}

// Addresses in hex become 0x….
std::string masked(const std::string &text) {
  return std::regex_replace(text, std::regex("0x[0-9a-f]+"), "0x…");
}

std::string be32(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

class WatchBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    brix_test::initialise_debugger_once();
    std::string message;
    program_ = tesk_testing::link_m68k_program(TESK_M68K_KELM, dir_.path(), "prog",
                                               {{"prog.c", program_c}}, &message);
    ASSERT_FALSE(program_.empty()) << message;
    auto syms = tesk_testing::run("/usr/bin/env", {"llvm-readobj", "--symbols", program_});
    std::regex entry(R"(Name: (\w+)[^\n]*\n\s*Value: 0x([0-9A-Fa-f]+))");
    for (auto it = std::sregex_iterator(syms.out.begin(), syms.out.end(), entry);
         it != std::sregex_iterator(); ++it)
      address_[(*it)[1].str()] = std::stoul((*it)[2].str(), nullptr, 16);
    for (const char *name : {"counter", "pair", "pointer", "_start"})
      ASSERT_NE(address_.count(name), 0u) << name << "\n" << syms.out;
  }

  // The program's loadable sections in BOARD's memory, a stack, the pc at
  // the entry.
  void place(ScriptedBoard &board) {
    jorb *handle = jorb_openr(program_.c_str(), nullptr);
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(jorb_check_format(handle, jorb_object));
    for (asection *s = handle->sections; s != nullptr; s = s->next) {
      if ((s->flags & SEC_LOAD) == 0 || jorb_section_size(s) == 0)
        continue;
      std::string bytes(jorb_section_size(s), '\0');
      ASSERT_TRUE(jorb_get_section_contents(handle, s, bytes.data(), 0, bytes.size()));
      board.write_memory(std::uint32_t(s->lma), bytes);
    }
    board.map_memory(0x7f000, 0x1000);
    board.set_register(tesk_testing::BOARD_SP, 0x7fff0);
    board.set_register(tesk_testing::BOARD_PC, std::uint32_t(jorb_get_start_address(handle)));
    jorb_close(handle);
  }

  tesk_testing::RunResult session(ScriptedBoard &board, const std::string &script) {
    std::string path = dir_.write("script", "target remote " + board.device() + "\n" + script);
    return tesk_testing::run(tesk_testing::bin("m68k-brix"), {"-batch", "-x", path, program_});
  }

  // The watchpoint and resumption packets the board received.
  static std::vector<std::string> watch_packets(const ScriptedBoard &board) {
    std::vector<std::string> out;
    for (const std::string &p : board.packets())
      if (!p.empty() && (p[0] == 'Z' || p[0] == 'z' || p == "c" || p == "s"))
        out.push_back(p);
    return out;
  }

  std::string a(const char *name, unsigned long offset = 0) { return hex(address_[name] + offset); }

  tesk_testing::ScratchDir dir_;
  std::string program_;
  std::map<std::string, unsigned long> address_;
};

// Each kind of watchpoint the board watches: the announcement, the packets
// for the memory the expression reads, and the stop report.
TEST_F(WatchBoard, TheBoardWatchesTheMemoryTheExpressionNeeds) {
  struct Case {
    const char *command;
    const char *store_symbol;  // what the program stores while it runs ("" none)
    unsigned long store_offset;
    std::vector<std::string> packets;
    const char *report;  // after the announcement
    const char *row;     // of info breakpoints, after the number
  };
  const std::string c = a("counter"), pb = a("pair", 4), p = a("pointer");
  const Case cases[] = {
      {"watch counter", "counter", 0, {"Z2," + c + ",4", "c", "z2," + c + ",4"},
       "Hardware watchpoint 1: counter\n\nOld value = 7\nNew value = 9\n",
       "hw watchpoint  keep y              counter\n"},
      {"rwatch counter", "", 0, {"Z3," + c + ",4", "c", "z3," + c + ",4"},
       "Hardware read watchpoint 1: counter\n\nValue = 7\n",
       "read watchpoint keep y              counter\n"},
      {"awatch counter", "counter", 0, {"Z4," + c + ",4", "c", "z4," + c + ",4"},
       "Hardware access (read/write) watchpoint 1: counter\n\nOld value = 7\nNew value = 9\n",
       "acc watchpoint keep y              counter\n"},
      {"awatch counter", "", 0, {"Z4," + c + ",4", "c", "z4," + c + ",4"},
       "Hardware access (read/write) watchpoint 1: counter\n\nValue = 7\n",
       "acc watchpoint keep y              counter\n"},
      // A member: only its own memory, not the whole structure.
      {"watch pair.b", "pair", 4, {"Z2," + pb + ",4", "c", "z2," + pb + ",4"},
       "Hardware watchpoint 1: pair.b\n\nOld value = 2\nNew value = 9\n",
       "hw watchpoint  keep y              pair.b\n"},
      // Through a pointer: the target and the pointer itself.
      {"watch *pointer", "counter", 0,
       {"Z2," + c + ",4", "Z2," + p + ",4", "c", "z2," + c + ",4", "z2," + p + ",4"},
       "Hardware watchpoint 1: *pointer\n\nOld value = 7\nNew value = 9\n",
       "hw watchpoint  keep y              *pointer\n"},
  };
  const std::string start = "_start () at " + dir_.file("prog.c") + ":5\n5\tvoid _start(void) {\n";
  for (const Case &k : cases) {
    ScriptedBoard board;
    place(board);
    if (*k.store_symbol != '\0')
      board.store_on_resume(std::uint32_t(address_[k.store_symbol] + k.store_offset), be32(9));
    auto r = session(board, std::string(k.command) + "\ncontinue\ninfo breakpoints\n");
    EXPECT_EQ(r.err, "") << k.command;
    EXPECT_EQ(watch_packets(board), k.packets) << k.command;
    std::string report = k.report;
    EXPECT_EQ(masked(r.out), start + report.substr(0, report.find('\n') + 1) + report +
                                 "0x… in " + start +
                                 "Num Type           Disp Enb Address    What\n1   " + k.row +
                                 "\tbreakpoint already hit 1 time\n")
        << k.command;
  }
}

// A board without watchpoint packets: the first refusal turns `watch` into
// a watchpoint checked after every step, later ones are made that way, and
// a read watchpoint cannot be inserted.
TEST_F(WatchBoard, WithoutThePacketsWatchStepsAndRwatchFails) {
  BoardOptions options;
  options.z_packets = false;
  ScriptedBoard board(options);
  place(board);
  board.store_on_resume(std::uint32_t(address_["counter"]), be32(9));
  auto r = session(board, "watch counter\ncontinue\nwatch pair.b\nrwatch pair.a\ncontinue\n");
  const std::string start = "_start () at " + dir_.file("prog.c") + ":5\n5\tvoid _start(void) {\n";
  EXPECT_EQ(masked(r.out), start +
                               "Hardware watchpoint 1: counter\n"
                               "Watchpoint 1: the target cannot watch it; checking it after every step.\n"
                               "Watchpoint 1: counter\n\nOld value = 7\nNew value = 9\n"
                               "0x… in " + start +
                               "Watchpoint 2: pair.b\n"
                               "Hardware read watchpoint 3: pair.a\n");
  EXPECT_NE(r.err.find("Could not insert hardware watchpoint 3.\n"), std::string::npos) << r.err;
  const std::string c = a("counter");
  EXPECT_EQ(watch_packets(board),
            (std::vector<std::string>{"Z2," + c + ",4", "s", "Z3," + a("pair") + ",4"}));
}

// What cannot be watched by the hardware, and what the board refuses.
TEST_F(WatchBoard, RefusalsAndSoftwareWatchpoints) {
  struct Case {
    const char *script;
    const char *out;  // after the first stop report
    const char *err;  // the end of the error output
  };
  const Case cases[] = {
      {"rwatch 5\n", "", "Expression cannot be implemented with read/access watchpoint.\n"},
      {"watch 5\n", "Watchpoint 1: 5\n", ""},
      // Wider than the board's registers.
      {"watch wide\nrwatch wide\n", "Watchpoint 1: wide\n",
       "Expression cannot be implemented with read/access watchpoint.\n"},
      {"set can-use-hw-watchpoints 0\nwatch counter\nawatch counter\n", "Watchpoint 1: counter\n",
       "Expression cannot be implemented with read/access watchpoint.\n"},
      {"set remote hardware-watchpoint-limit 0\nwatch counter\nrwatch counter\n",
       "Watchpoint 1: counter\n", "Target does not support this type of hardware watchpoint.\n"},
      {"set remote hardware-watchpoint-limit 2\nwatch counter\nrwatch pair.a\n",
       "Hardware watchpoint 1: counter\n",
       "Target can only support one kind of HW watchpoint at a time.\n"},
  };
  const std::string start = "_start () at " + dir_.file("prog.c") + ":5\n5\tvoid _start(void) {\n";
  for (const Case &k : cases) {
    ScriptedBoard board;
    place(board);
    auto r = session(board, k.script);
    EXPECT_EQ(r.out, start + k.out) << k.script;
    std::string err = k.err;
    EXPECT_TRUE(r.err.size() >= err.size() && r.err.compare(r.err.size() - err.size(), err.size(), err) == 0)
        << k.script << r.err;
    EXPECT_EQ(watch_packets(board), std::vector<std::string>{}) << k.script;
  }
}

}  // namespace
