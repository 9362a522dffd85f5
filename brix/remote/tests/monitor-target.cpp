// The five m68k board monitors as debugger targets against the monitor
// board: connecting, registers, memory, breakpoints, loading a linked
// program as S-records, running to a breakpoint and stepping, each a
// transcript of the debugger's output and the commands the board was typed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <thread>
#include <map>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "brix/arch/arch.h"
#include "brix/infrun/infrun.h"
#include "brix/remote/monitor.h"
#include "brix/remote/tests/loopback-peer.h"
#include "brix/values/values.h"
#include "brix/tests/harness.h"
#include "testing/monitor-board.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

using tesk_testing::MonitorBoard;
using tesk_testing::MonitorKind;

const char *const program_c = R"(int counter = 7;
int add(int a, int b) {
  counter += a;
  return a + b;
}
void _start(void) {
  add(2, 3);
  for (;;) {}
}
)";

// Replaces each {KEY} of TEXT by its value.
std::string fill(std::string text, const std::map<std::string, std::string> &values) {
  for (const auto &[key, value] : values) {
    std::string mark = "{" + key + "}";
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
      text.replace(at, mark.size(), value);
  }
  return text;
}

std::string hex(jorb_vma value) {
  char text[32];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

class MonitorTarget : public ::testing::Test {
 protected:
  // One program and one symbol file for every suite of the test program.
  static void SetUpTestSuite() {
    if (dir_ != nullptr)
      return;
    brix_test::initialise_debugger_once();
    brix_test::Console console;
    dir_ = std::make_unique<tesk_testing::ScratchDir>();
    std::string message;
    program_ = tesk_testing::link_m68k_program(TESK_M68K_KELM, dir_->path(), "prog",
                                               {{"prog.c", program_c}}, &message);
    if (program_.empty()) {
      ADD_FAILURE() << message;
      return;
    }
    std::string line = "file " + program_;
    if (brix_test::dispatch_with_input(line.c_str(), "") != 0)
      ADD_FAILURE() << console.err();
  }
  void SetUp() override { ASSERT_FALSE(program_.empty()); }
  void TearDown() override {
    if (target_stack_top()->layer == PROCESS_LAYER)
      brix_test::run_caught([] { target_stack_remove(target_stack_top()); });
  }
  // Runs LINE as typed at the terminal; its output, and any error after
  // "error: ".
  std::string run(const std::string &line) {
    console_.out();
    console_.err();
    int caught = brix_test::dispatch_with_input(line.c_str(), "", 1);
    std::string out = console_.out();
    return caught == 0 ? out : out + "error: " + console_.err();
  }
  jorb_vma symbol(const char *name) {
    long size = jorb_get_symtab_upper_bound(exec_jorb);
    std::vector<asymbol *> symbols(std::size_t(size > 0 ? size : 1));
    long count = jorb_canonicalize_symtab(exec_jorb, symbols.data());
    for (long i = 0; i < count; i++)
      if (std::strcmp(symbols[std::size_t(i)]->name, name) == 0)
        return jorb_asymbol_value(symbols[std::size_t(i)]);
    ADD_FAILURE() << "no symbol " << name;
    return 0;
  }

  static std::unique_ptr<tesk_testing::ScratchDir> dir_;
  static std::string program_;
  brix_test::Console console_;
};

std::unique_ptr<tesk_testing::ScratchDir> MonitorTarget::dir_;
std::string MonitorTarget::program_;

// Whether WANTED appear in COMMANDS in this order (others may come between).
::testing::AssertionResult in_order(const std::vector<std::string> &commands,
                                    const std::vector<std::string> &wanted) {
  std::size_t at = 0;
  for (const std::string &w : wanted) {
    while (at < commands.size() && commands[at] != w)
      at++;
    if (at == commands.size()) {
      std::string all;
      for (const std::string &c : commands)
        all += "[" + c + "] ";
      return ::testing::AssertionFailure() << "no [" << w << "] in order in " << all;
    }
    at++;
  }
  return ::testing::AssertionSuccess();
}

struct Monitor {
  MonitorKind kind;
  const char *name;
};
const Monitor monitors[] = {
    {MonitorKind::dbug, "dbug"},         {MonitorKind::abug, "abug"},
    {MonitorKind::rom68k, "rom68k"},     {MonitorKind::cpu32bug, "cpu32bug"},
    {MonitorKind::est, "est"},
};

// The same session on each monitor gives the same transcript; what differs
// is what the board was typed, in each monitor's own commands.
TEST_F(MonitorTarget, ASessionOnEachMonitor) {
  const std::vector<std::string> typed[] = {
      {"", "br -r", "", "rd", "rm D1 1234", "md.b 2000 2001", "mm.l 2004 11223344",
       "bf.b 2010 2017 0", "dl", "rm PC {start}", "br {bp}", "go", "rd", "br -r {bp}", "trace",
       "rd"},
      {"", "nobr", "", "rd", "rm D1 1234", ".", "md 2000:1;b", "ms 2004 11223344",
       "bf 2010:8 0;b", "lo 0", "rm PC {start}", ".", "br {bp}", "g", "rd", "nobr {bp}", "t",
       "rd"},
      {".", "", "cb *", "", "dr", "pr D1 1234", "dm 2000 1", "pm.l 2004 11223344", "fm 2010 8 0",
       "dc", "pr PC {start}", "db {bp}", "go", "dr", "cb 0", "st", "dr"},
      {"", "nobr", "", "rd", "rs D1 1234", "md 2000:1;b", "ms 2004 11223344", "bf 2010:8 0;b",
       "lo", "rs PC {start}", "br {bp}", "g", "rd", "nobr {bp}", "t", "rd"},
      {"he", "rb", "", "dr", "sr D1 1234", "dmb 2000 1", "sml 2004 11223344", "bfb 2010 2017 0",
       "dl", "sr PC {start}", "sb {bp}", "go", "dr", "rb {bp}", "sidr", "dr"},
  };
  const char *const session[] = {
      "target {name} {device}", "p/x $d0", "p/x $pc", "p/x $sp", "set $d1 = 0x1234",
      "x/4xb 0x2000", "set {int}0x2004 = 0x11223344", "set {long long}0x2010 = 0", "load",
      "p/x $pc", "break add", "continue", "stepi", "step", "delete", "detach"};
  jorb_vma start = jorb_get_start_address(exec_jorb);
  jorb_vma add_line = 0;
  std::string sections;
  for (asection *s = exec_jorb->sections; s != nullptr; s = s->next)
    if ((s->flags & SEC_LOAD) != 0 && jorb_section_size(s) > 0) {
      char line[128];
      std::snprintf(line, sizeof line, "%s\t: 0x%08llx .. 0x%08llx  \n", s->name,
                    static_cast<unsigned long long>(s->lma),
                    static_cast<unsigned long long>(s->lma + jorb_section_size(s)));
      sections += line;
    }
  for (std::size_t i = 0; i < std::size(monitors); i++) {
    const Monitor &m = monitors[i];
    SCOPED_TRACE(m.name);
    MonitorBoard board(m.kind);
    board.set_register(0, 0x11);
    board.set_register(15, 0x1000);
    board.set_register(17, 0x400);
    board.write_memory(0x2000, "\x12\x34\x56\x78");
    board.write_memory(0x2010, std::string(8, '\xff'));
    std::map<std::string, std::string> values = {
        {"name", m.name},       {"device", board.device()}, {"dir", dir_->path()},
        {"start", hex(start)},  {"sections", sections},     {"n", std::to_string(i + 1)},
        {"h1", std::to_string(4 * i + 1)}, {"h2", std::to_string(4 * i + 2)},
        {"h3", std::to_string(4 * i + 3)}, {"h4", std::to_string(4 * i + 4)}};
    std::string transcript;
    for (const char *line : session) {
      std::string command = fill(line, values);
      std::string out = run(command);
      // The rate depends on the machine's speed.
      if (command == "load")
        out = out.substr(0, out.find("Transfer rate: "));
      if (command == "break add")
        add_line = std::strtoull(out.c_str() + out.find(" at 0x") + 6, nullptr, 16);
      transcript += "> " + command + "\n" + out;
    }
    values["bp"] = hex(add_line);
    values["bp2"] = hex(add_line + 2);
    // Detaching names the target left on top: the program file.
    EXPECT_EQ(transcript, fill(R"(> target {name} {device}
Remote target {name} connected to {device}
0x00000400 in ?? ()
> p/x $d0
${h1} = 0x11
> p/x $pc
${h2} = 0x400
> p/x $sp
${h3} = 0x1000
> set $d1 = 0x1234
> x/4xb 0x2000
0x2000:	0x12	0x34	0x56	0x78
> set {int}0x2004 = 0x11223344
> set {long long}0x2010 = 0
> load
{sections}> p/x $pc
${h4} = 0x{start}
> break add
Breakpoint {n} at 0x{bp}: file {dir}/prog.c, line 3.
> continue
Continuing.

Breakpoint {n}, add (a=0, b=0) at {dir}/prog.c:3
3	  counter += a;
> stepi
0x{bp2} in add (a=0, b=0) at {dir}/prog.c:3
3	  counter += a;
> step
add (a=0, b=0) at {dir}/prog.c:4
4	  return a + b;
> delete
> detach
Ending remote exec debugging
)",
                               values));
    EXPECT_TRUE(in_order(board.commands(), [&] {
      std::vector<std::string> wanted;
      for (const std::string &t : typed[i])
        wanted.push_back(fill(t, values));
      return wanted;
    }()));
    EXPECT_EQ(board.get_register(1), 0x1234u);
    EXPECT_EQ(board.read_memory(0x2004, 4), "\x11\x22\x33\x44");
    EXPECT_EQ(board.read_memory(0x2010, 8), std::string(8, '\0'));
    for (asection *s = exec_jorb->sections; s != nullptr; s = s->next) {
      if ((s->flags & SEC_LOAD) == 0 || jorb_section_size(s) == 0)
        continue;
      std::string contents(std::size_t(jorb_section_size(s)), '\0');
      ASSERT_TRUE(jorb_get_section_contents(exec_jorb, s, contents.data(), 0, contents.size()));
      EXPECT_EQ(board.read_memory(std::uint32_t(s->lma), contents.size()), contents) << s->name;
    }
    EXPECT_TRUE(board.breakpoints().empty());
    // EST is stopped first with its interrupt character.
    EXPECT_EQ(board.received().rfind("\003", 0) == 0, m.kind == MonitorKind::est);
  }
}

// Each register read alone, in each monitor's dialogue: the command the
// board was typed and the value stored.  ABug names no status register.
TEST_F(MonitorTarget, RegistersReadOneByOne) {
  struct Case {
    int monitor;
    int regnum;
    std::vector<std::string> typed;
    std::uint32_t value;
  };
  const Case cases[] = {
      {0, 17, {"rd PC"}, 0x1234},  {0, 16, {"rd SR"}, 0x2704}, {0, 3, {"rd D3"}, 0x2a},
      {1, 17, {"rm PC", "."}, 0x1234}, {1, 16, {}, 0},         {1, 9, {"rm A1", "."}, 0x99},
      {2, 17, {"pr PC", "."}, 0x1234}, {2, 15, {"pr ISP", "."}, 0x1000},
      {3, 16, {"rs SR"}, 0x2704}, {4, 17, {"dr PC"}, 0x1234},  {4, 3, {"dr D3"}, 0x2a},
      {4, 20, {}, 0},  // a floating-point register no monitor names
  };
  for (const Case &c : cases) {
    const Monitor &m = monitors[c.monitor];
    SCOPED_TRACE(std::string(m.name) + " " + std::to_string(c.regnum));
    MonitorBoard board(m.kind);
    board.set_register(3, 0x2a);
    board.set_register(9, 0x99);
    board.set_register(15, 0x1000);
    board.set_register(16, 0x2704);
    board.set_register(17, 0x1234);
    ASSERT_EQ(run(std::string("target ") + m.name + " " + board.device()).find("error"),
              std::string::npos);
    board.clear_records();
    register_cache_invalidate_all();
    ASSERT_EQ(brix_test::run_caught([&] { target_current.fetch_registers(c.regnum); }), 0)
        << console_.err();
    EXPECT_EQ(board.commands(), c.typed);
    unsigned char bytes[MAX_REGISTER_SIZE] = {};
    register_collect_bytes(c.regnum, bytes);
    int size = brixarch_deprecated_register_raw_size(current_brixarch, c.regnum);
    EXPECT_EQ(bytes_to_unsigned(bytes, size > 4 ? 4 : size), c.value);
  }
}

// A monitor described in the test, speaking the board's dBUG dialect, so
// that each rule of the engine can be switched on alone.
class Engine : public MonitorTarget {
 protected:
  void SetUp() override {
    MonitorTarget::SetUp();
    static const char *const init[] = {"\r", nullptr};
    ops = monitor_ops{};
    ops.flags = MONF_CLEAR_BREAK_GIVES_ADDRESS | MONF_FILL_GIVES_END_ADDRESS |
                MONF_DUMP_GIVES_END_ADDRESS;
    ops.init_cmds = init;
    ops.continue_cmd = "go\r";
    ops.step_cmd = "trace\r";
    ops.set_break = "br %x\r";
    ops.clr_break = "br -r %x\r";
    ops.fill_cmd = "bf.b %x %x %x\r";
    ops.setmem = {"mm.b %x %x\r", "mm.w %x %x\r", "mm.l %x %x\r", nullptr, nullptr, nullptr,
                  nullptr};
    ops.getmem = {"md.b %x %x\r", "md.w %x %x\r", "md.l %x %x\r", nullptr, ":", nullptr, nullptr};
    ops.setreg = {"rm %s %x\r", nullptr, nullptr, nullptr};
    ops.getreg = {"rd %s\r", ":", nullptr, nullptr};
    ops.dump_regs_cmd = "rd\r";
    ops.regdump_pattern = "\\(\\w+\\) +:\\([0-9a-fA-F]+\\b\\)";
    ops.supply_register_hook = m68k_monitor_supply_register;
    ops.load_cmd = "dl\r";
    ops.load_response = "\n";
    ops.prompt = "dBUG>";
    ops.line_end = "\r";
    ops.serial_stop_bits = 1;
    static const char *const names[] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "A0",
                                        "A1", "A2", "A3", "A4", "A5", "A6", "A7", "SR", "PC"};
    ops.register_names = names;
    ops.magic = MONITOR_OPS_MAGIC;
    monitor_init_target(&target);
    target.short_name = "testmon";
    target.long_name = target.doc = "A test monitor";
    ops.target = &target;
  }
  // Opens OPS on BOARD; the caught reason.
  int open(MonitorBoard &board) {
    std::string device = board.device();
    int caught = brix_test::run_caught([&] { monitor_open(device.data(), &ops, 0); });
    board.clear_records();
    console_.out();
    return caught;
  }
  std::string error_of(const std::function<void()> &fn) {
    console_.err();
    return brix_test::run_caught(fn) == 0 ? "" : console_.err();
  }
  monitor_ops ops;
  target_vector target;
};

TEST_F(Engine, Breakpoints) {
  MonitorBoard board(MonitorKind::dbug);
  ASSERT_EQ(open(board), 0) << console_.err();
  char shadow[8];
  for (jorb_vma a = 0x1000; a < 0x1010; a += 2)
    ASSERT_EQ(monitor_insert_breakpoint(a, shadow), 0);
  EXPECT_EQ(board.breakpoints().size(), 8u);
  EXPECT_NE(error_of([&] { monitor_insert_breakpoint(0x2000, shadow); })
                .find("Too many breakpoints (> 8) for monitor."),
            std::string::npos);
  EXPECT_EQ(monitor_remove_breakpoint(0x1002, shadow), 0);
  EXPECT_EQ(monitor_insert_breakpoint(0x2000, shadow), 0);  // the freed slot
  EXPECT_EQ(monitor_remove_breakpoint(0x3000, shadow), 1);
  EXPECT_EQ(console_.err(), "Can't find breakpoint associated with 0x3000\n");
  // The shadow holds what the breakpoint covers, read across a 16-byte line.
  board.write_memory(0x100f, "\xab\xcd");
  ASSERT_EQ(monitor_remove_breakpoint(0x100e, shadow), 0);
  ASSERT_EQ(monitor_insert_breakpoint(0x100f, shadow), 0);
  EXPECT_EQ(std::string(shadow, 2), "\xab\xcd");
  EXPECT_TRUE(in_order(board.commands(), {"br -r 1002", "br 2000", "md.b 100f 1010",
                                          "md.b 1010 1011", "br 100f"}));
  monitor_close(0);

  ops.set_break = nullptr;
  ops.clr_break = nullptr;
  ASSERT_EQ(open(board), 0) << console_.err();
  EXPECT_NE(error_of([&] { monitor_insert_breakpoint(0x1000, shadow); })
                .find("No set_break defined for this monitor"),
            std::string::npos);
  EXPECT_NE(error_of([&] { monitor_remove_breakpoint(0x1000, shadow); })
                .find("No clr_break defined for this monitor"),
            std::string::npos);
  monitor_close(0);
}

// How a write is cut into the monitor's commands, and how a read stops at
// a 16-byte line.
TEST_F(Engine, MemoryItems) {
  MonitorBoard board(MonitorKind::dbug);
  ASSERT_EQ(open(board), 0) << console_.err();
  struct Case {
    jorb_vma address;
    std::string bytes;
    int moved;
    std::string typed;
  };
  const Case cases[] = {
      {0x3000, std::string(6, '\0') + "abcdefghijklmn", 6, "bf.b 3000 3005 0"},
      {0x3000, std::string(4, '\0') + "abcdefghijklmnop", 4, "mm.l 3000 0"},
      {0x3001, "\x01\x02\x03", 1, "mm.b 3001 1"},
      {0x3002, "\x01\x02\x03", 2, "mm.w 3002 102"},
      {0x3004, "\x01\x02\x03\x04\x05", 4, "mm.l 3004 1020304"},
  };
  for (const Case &c : cases) {
    board.clear_records();
    std::string bytes = c.bytes;
    EXPECT_EQ(monitor_xfer_memory(c.address, reinterpret_cast<jorb_byte *>(bytes.data()),
                                  int(bytes.size()), 1, nullptr, nullptr),
              c.moved);
    EXPECT_EQ(board.commands(), std::vector<std::string>{c.typed});
  }
  EXPECT_EQ(board.read_memory(0x3000, 8), std::string("\0\x01\x01\x02\x01\x02\x03\x04", 8));
  board.clear_records();
  jorb_byte buffer[16];
  EXPECT_EQ(monitor_xfer_memory(0x300c, buffer, 8, 0, nullptr, nullptr), 4);
  EXPECT_EQ(board.commands(), std::vector<std::string>{"md.b 300c 3010"});
  EXPECT_EQ(monitor_xfer_memory(0x3000, buffer, 40, 0, nullptr, nullptr), 16);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 4), std::string("\0\x01\x01\x02", 4));
  monitor_close(0);
}

// Opening refuses a record or a device it cannot use; running the program
// sends "run" first when the monitor asks for it; loading takes an offset.
TEST_F(Engine, OpenRunLoadAndCommands) {
  EXPECT_NE(brix_test::dispatch_with_input("target dbug", ""), 0);
  EXPECT_NE(console_.err().find("Use `target dbug DEVICE-NAME' to use a serial port, or \n"
                                "`target dbug HOST-NAME:PORT-NUMBER' to use a network "
                                "connection."),
            std::string::npos);
  ops.magic = 1;
  EXPECT_NE(error_of([&] {
              monitor_open(const_cast<char *>(":1"), &ops, 0);
            }).find("Magic number of monitor_ops struct wrong."),
            std::string::npos);
  ops.magic = MONITOR_OPS_MAGIC;
  EXPECT_NE(error_of([&] { monitor_rcmd(const_cast<char *>("rd"), console_.out_stream()); })
                .find("monitor target not open."),
            std::string::npos);

  MonitorBoard board(MonitorKind::dbug);
  board.set_register(17, 0x100);
  ops.flags |= MONF_RUN_ON_FIRST_RESUME;
  ASSERT_EQ(open(board), 0) << console_.err();
  char shadow[8];
  ASSERT_EQ(monitor_insert_breakpoint(0x500, shadow), 0);
  EXPECT_NE(error_of([&] {
              monitor_create_inferior(nullptr, const_cast<char *>("x"), nullptr);
            }).find("Args are not supported by the monitor."),
            std::string::npos);
  // The board knows no "run": its answer ends with the prompt all the same,
  // and the program stays at its entry.
  ASSERT_EQ(brix_test::run_caught([&] { monitor_create_inferior(nullptr, nullptr, nullptr); }),
            0)
      << console_.err();
  EXPECT_EQ(current_pc_read(), jorb_get_start_address(exec_jorb));
  target_wait_status status;
  ASSERT_EQ(brix_test::run_caught([&] {
              monitor_resume(inferior_id, 0, 0);
              monitor_wait(inferior_id, &status);
            }),
            0)
      << console_.err();
  EXPECT_EQ(status.kind, TARGET_WAITKIND_STOPPED);
  EXPECT_EQ(status.value, 5);
  EXPECT_TRUE(in_order(board.commands(), {"rm PC " + hex(jorb_get_start_address(exec_jorb)),
                                          "run", "rd", "go", "rd"}));
  EXPECT_EQ(current_pc_read(), 0x500u);

  board.clear_records();
  std::string line = "load " + program_ + " 0x1000";
  ASSERT_EQ(brix_test::dispatch_with_input(line.c_str(), ""), 0) << console_.err();
  for (asection *s = exec_jorb->sections; s != nullptr; s = s->next) {
    if ((s->flags & SEC_LOAD) == 0 || jorb_section_size(s) == 0)
      continue;
    std::string contents(std::size_t(jorb_section_size(s)), '\0');
    ASSERT_TRUE(jorb_get_section_contents(exec_jorb, s, contents.data(), 0, contents.size()));
    EXPECT_EQ(board.read_memory(std::uint32_t(s->lma + 0x1000), contents.size()), contents);
  }
  EXPECT_EQ(board.commands().front(), "dl");

  console_.out();
  ASSERT_EQ(brix_test::dispatch_with_input("monitor rd", ""), 0) << console_.err();
  char pc[32];
  std::snprintf(pc, sizeof pc, "PC   :%08X\r\n", board.get_register(17));
  std::string out = console_.err();  // the board's own output
  EXPECT_NE(out.find(pc), std::string::npos) << out;
  monitor_files_info(&target);
  EXPECT_EQ(console_.out(), "\tAttached to " + board.device() + " at -1 baud.\n");
  target_stack_remove(&target);
}

// A register dump: each name and value the pattern finds, the value alone
// even where the next name is made of hexadecimal digits.
TEST_F(Engine, RegisterDumps) {
  MonitorBoard board(MonitorKind::dbug);
  ASSERT_EQ(open(board), 0) << console_.err();
  struct Case {
    const char *pattern;
    int (*hook)(const char *, int, const char *, int);
    std::string dump;
    std::vector<std::pair<int, std::uint32_t>> registers;
  };
  const Case cases[] = {
      {"\\(\\w+\\) +=\\([0-9a-fA-F]+\\b\\)", m68k_monitor_supply_register,
       "D0   =00000001 D1   =0000FFFF\r\n", {{0, 1}, {1, 0xffff}}},
      {"\\(\\w+\\) +:\\([0-9a-fA-F]+\\b\\)", m68k_monitor_supply_register,
       "D3   :0000002A  DA2   :00000055  A1   :DD\r\n", {{3, 42}, {9, 0xdd}, {10, 0}}},
      {"\\(\\w+\\)=\\([0-9a-fA-F]+\\( +[0-9a-fA-F]+\\b\\)*\\)", rom68k_supply_register,
       "DR=00000001 00000002 00000003 00000004 00000005 00000006 00000007 00000008\r\n"
       "AR=00000011 00000012 00000013 00000014 00000015 00000016 00000017\r\n"
       "ISP=00001000 PC=00000400 SR=00002700 XR=00000001\r\n",
       {{0, 1}, {7, 8}, {8, 0x11}, {14, 0x17}, {15, 0x1000}, {16, 0x2700}, {17, 0x400}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dump);
    ops.regdump_pattern = c.pattern;
    ops.supply_register_hook = c.hook;
    ASSERT_EQ(open(board), 0) << console_.err();
    for (int r = 0; r < 18; r++) {
      unsigned char zero[MAX_REGISTER_SIZE] = {};
      register_supply_value(r, zero);
    }
    monitor_scan_register_dump(c.dump.c_str(), int(c.dump.size()));
    for (const auto &[regnum, value] : c.registers) {
      unsigned char bytes[MAX_REGISTER_SIZE] = {};
      register_collect_bytes(regnum, bytes);
      EXPECT_EQ(bytes_to_unsigned(bytes, 4), value) << regnum;
    }
  }
  EXPECT_NE(error_of([] { monitor_supply_register(0, "zz"); })
                .find("monitor_supply_register (0):  bad value from monitor: zz."),
            std::string::npos);
  monitor_close(0);
}

// While the program runs the user's interrupt sends EST's stop character;
// ROM68K's marked program output reaches the console.
TEST_F(MonitorTarget, InterruptAndProgramOutput) {
  {
    MonitorBoard board(MonitorKind::est);
    ASSERT_EQ(run("target est " + board.device()).find("error"), std::string::npos);
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);
    std::thread user([&] {
      for (;;) {
        struct sigaction now {};
        sigaction(SIGINT, nullptr, &now);
        if (now.sa_handler != before.sa_handler)
          break;
        std::this_thread::yield();
      }
      ::kill(::getpid(), SIGINT);
    });
    target_wait_status status;
    board.clear_records();
    int caught = brix_test::run_caught([&] {
      target_current.resume(inferior_id, 0, 0);  // no breakpoint: it runs on
      target_current.wait(inferior_id, &status);
    });
    user.join();
    EXPECT_EQ(caught, 0) << console_.err();
    EXPECT_EQ(status.kind, TARGET_WAITKIND_STOPPED);
    EXPECT_EQ(board.received().substr(0, 4), "go\r\003");
    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
    EXPECT_EQ(monitor_timeout, 30);
  }
  MonitorBoard board(MonitorKind::rom68k);
  ASSERT_EQ(run("target rom68k " + board.device()).find("error"), std::string::npos);
  char shadow[8];
  ASSERT_EQ(target_current.insert_breakpoint(0x600, shadow), 0);
  board.program_output("hello\n");
  target_wait_status status;
  console_.out();
  ASSERT_EQ(brix_test::run_caught([&] {
              target_current.resume(inferior_id, 0, 0);
              target_current.wait(inferior_id, &status);
            }),
            0)
      << console_.err();
  EXPECT_EQ(console_.out(), "hello\n");
  EXPECT_EQ(current_pc_read(), 0x600u);
}

// Plays back a monitor's answers: GREETING once the debugger's first byte
// arrives, and REST, at once, after its byte number AFTER; then it closes
// its side, so that every wait of the debugger ends.  The debugger discards
// what came early when it has greeted the monitor, hence the two steps.
// What the debugger sends is read and dropped.
class Replay {
 public:
  Replay(std::string greeting, std::size_t after, std::string rest)
      : greeting_(std::move(greeting)), rest_(std::move(rest)), after_(after) {}
  std::string device() const { return peer_.device(); }

 private:
  void serve(int fd, int wake_fd) {
    std::size_t received = 0;
    char buffer[256];
    using monitor_test::LoopbackPeer;
    for (std::size_t n; (n = LoopbackPeer::hear(fd, wake_fd, buffer, sizeof buffer)) > 0;) {
      std::size_t before = received;
      received += n;
      if (before == 0)
        LoopbackPeer::say(fd, greeting_);
      if (before <= after_ && received > after_) {
        LoopbackPeer::say(fd, rest_);
        ::shutdown(fd, SHUT_WR);
      }
    }
  }
  std::string greeting_, rest_;
  std::size_t after_;
  monitor_test::LoopbackPeer peer_{[this](int fd, int wake_fd) { serve(fd, wake_fd); }};
};

// What a session took from the monitor: each register's bytes once the
// registers were fetched ("-" for one not supplied), and the memory read
// with the count the read gave ("" when the read failed).
struct Observed {
  std::vector<std::string> registers;
  std::string memory;
};

std::string hex_bytes(const unsigned char *bytes, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; i++)
    text += (i > 0 ? "." : "") + hex(bytes[i]);
  return text;
}

// Registers, memory, breakpoints, a step and a raw command on the open
// monitor; each may fail with a message.  What the register fetch and the
// memory read gave goes to SEEN.
void exercise(Observed &seen) {
  seen = Observed{};
  const std::function<void()> operations[] = {
      [&seen] {
        register_cache_invalidate_all();
        target_current.fetch_registers(-1);
        for (int n = 0; n < brixarch_num_regs(current_brixarch); n++) {
          unsigned char bytes[MAX_REGISTER_SIZE];
          bool supplied = regcache_valid_p(current_regcache, n);
          if (supplied)
            regcache_raw_read(current_regcache, n, bytes);
          int size = brixarch_deprecated_register_raw_size(current_brixarch, n);
          seen.registers.push_back(supplied ? hex_bytes(bytes, std::size_t(size)) : "-");
        }
      },
      [] { target_current.store_registers(1); },
      [&seen] {
        jorb_byte buffer[16];
        int got = target_current.xfer_memory(0x1000, buffer, 16, 0, nullptr, &target_current);
        seen.memory = std::to_string(got) + ":" + hex_bytes(buffer, std::size_t(got > 0 ? got : 0));
      },
      [] {
        jorb_byte bytes[] = {0, 0, 0, 0, 0, 0, 'a', 'b', 'c', 'd'};
        target_current.xfer_memory(0x2000, bytes, 10, 1, nullptr, &target_current);
        target_current.xfer_memory(0x2006, bytes + 6, 4, 1, nullptr, &target_current);
      },
      [] {
        char shadow[8];
        target_current.insert_breakpoint(0x3000, shadow);
        target_current.remove_breakpoint(0x3000, shadow);
      },
      [] {
        target_wait_status status;
        target_current.resume(inferior_id, 1, 0);
        target_current.wait(inferior_id, &status);
      },
      [] { target_current.rcmd(const_cast<char *>("rd"), brix_stdout); },
  };
  for (const auto &operation : operations) {
    if (target_stack_top()->layer != PROCESS_LAYER)
      return;
    brix_test::run_caught(operation);
  }
}

// Each monitor's answers to a session, damaged where they carry a value
// and at random (a fixed seed): the debugger gives messages, never
// crashes, never hangs, and never reports a problem of its own.  An answer
// that holds no value where one must be, or that ends inside one, gives a
// message and no value of the register or of the memory it answered.
TEST_F(MonitorTarget, DamagedAnswersGiveMessages) {
  std::mt19937 random(2026);
  const std::string tokens[] = {":", " = ", "=", "? ", "= ", "  ", "\r\n", "\017", "0x",
                                "D0   :", "DR=", "FFFFFFFFFFFFFFFFFFFF", "+", "-", "\003"};
  // Values found nowhere else in a session's answers.
  const std::string d0_text = "5EED0D0A", memory = "\xa1\xb2\xc3\xd4\xe5\xf6\x17\x28";
  const std::string memory_text = "A1";
  for (const Monitor &m : monitors) {
    SCOPED_TRACE(m.name);
    std::string greeting, golden;
    Observed expected, seen;
    // The stop character and the start-up commands.
    std::size_t greeted = m.kind == MonitorKind::est ? 4 : m.kind == MonitorKind::rom68k ? 3 : 1;
    {
      MonitorBoard board(m.kind);
      board.set_register(0, 0x5eed0d0a);
      board.set_register(17, 0x2ff0);
      board.write_memory(0x1000, memory);
      ASSERT_EQ(run(std::string("target ") + m.name + " " + board.device()).find("error"),
                std::string::npos);
      exercise(expected);
      EXPECT_EQ(console_.err(), "");
      golden = board.said();
      greeting = golden.substr(0, board.said_before(greeted));
      golden.erase(0, greeting.size());
      brix_test::run_caught([] { target_stack_remove(target_stack_top()); });
    }
    ASSERT_EQ(expected.registers.at(0), "5e.ed.d.a");
    ASSERT_EQ(expected.memory, "16:a1.b2.c3.d4.e5.f6.17.28.0.0.0.0.0.0.0.0");
    // The session on TEXT: the messages it gave (what took goes to seen).
    auto replayed = [&](const std::string &text) {
      Replay replay(greeting, greeted, text);
      std::string connected = run(std::string("target ") + m.name + " " + replay.device());
      std::size_t error = connected.find("error: ");
      std::string messages = error == std::string::npos ? "" : connected.substr(error);
      exercise(seen);
      if (target_stack_top()->layer == PROCESS_LAYER)
        brix_test::run_caught([] { target_stack_remove(target_stack_top()); });
      messages += console_.err();
      EXPECT_EQ(messages.find("internal to BRIX"), std::string::npos) << messages;
      return messages;
    };

    // The answer to the fetch of D0 (after the dump the connection read)
    // and the first answer that gives the memory.
    std::size_t d0 = golden.find(d0_text, golden.find(d0_text) + 1);
    std::size_t bytes = golden.find(memory_text, golden.find("00001000"));
    ASSERT_NE(d0, std::string::npos) << golden;
    ASSERT_NE(bytes, std::string::npos) << golden;
    std::string no_digits = golden;
    no_digits[d0] = 'G';
    std::string no_bytes = golden;
    no_bytes.erase(bytes, golden.find('\r', bytes) - bytes);
    struct Damage {
      const char *what;
      std::string text;
      const char *message;
      bool register_taken, memory_taken;
    } damages[] = {
        {"a register answer without digits", no_digits, "bad value from monitor", false, true},
        {"an answer that ends inside a register's value", golden.substr(0, d0 + 4),
         "Remote connection closed", false, false},
        {"a memory answer without bytes", no_bytes, "response from monitor", true, false},
    };
    for (const Damage &d : damages) {
      SCOPED_TRACE(d.what);
      std::string messages = replayed(d.text);
      EXPECT_NE(messages.find(d.message), std::string::npos) << messages;
      EXPECT_EQ(seen.registers.empty() ? "-" : seen.registers[0],
                d.register_taken ? expected.registers[0] : "-");
      EXPECT_EQ(seen.memory, d.memory_taken ? expected.memory : "");
    }

    for (int i = 0; i < 60; i++) {
      std::string text = golden;
      int edits = 1 + int(random() % 3);
      for (int e = 0; e < edits && !text.empty(); e++) {
        std::size_t at = random() % text.size();
        unsigned kind = random() % 20;
        if (kind < 8)
          text[at] = char(random() % 256);
        else if (kind < 13)
          text.insert(at, tokens[random() % std::size(tokens)]);
        else if (kind < 16)
          text.erase(at, 1 + random() % 16);
        else if (kind < 19)
          text.insert(at, text.substr(at, 1 + random() % 40));
        else
          text.resize(at);
      }
      std::string messages = replayed(text);
      // A session that could not read the memory says why.
      if (seen.memory.empty())
        EXPECT_NE(messages, "") << text;
    }
  }
}

}  // namespace
