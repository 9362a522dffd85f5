// The monitor engine's rules that none of the m68k monitors uses, each on
// a monitor described in the test and a scripted line that echoes what it
// is sent and gives the next scripted answer at each carriage return.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "brix/arch/arch.h"
#include "brix/infrun/infrun.h"
#include "brix/remote/monitor.h"
#include "brix/tests/harness.h"
#include "brix/values/values.h"
#include "brix/remote/tests/loopback-peer.h"

namespace {

// Checks single rules of the monitor engine by comparing both sides of a conversation: what an
// operation returns and which lines it typed. A fixture builds a monitor record and target by
// hand, and a scripted peer plays the board over a loopback device. Connecting uses up the
// scripted greeting first; the answers after it belong to the operation under test. A table drives
// the rules, each row with its own flags, answers and expected lines, and a last test covers a
// monitor that stays silent. The peer's script and log are shared with its serving callback under
// a mutex.
constexpr const char *PROMPT = "mon>";

// Echoes what it is sent and gives the next answer at each carriage
// return, the prompt when the answers have run out.
class ScriptedMonitor {
 public:
  explicit ScriptedMonitor(std::vector<std::string> answers)
      : answers_(answers.begin(), answers.end()) {}
  std::string device() const { return peer_.device(); }
  // The lines typed so far, without their carriage returns.
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Drops the typed lines but keeps the answers not yet given, so a test can cut off the
  // connection's lines without disturbing the script.
  void forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  void serve(int fd, int wake_fd) {
    std::string line;
    char c;
    while (monitor_test::LoopbackPeer::hear(fd, wake_fd, &c, 1) == 1) {
      // The echo goes out before any answer, and it includes the carriage return itself.
      monitor_test::LoopbackPeer::say(fd, std::string(1, c));
      if (c != '\r') {
        line += c;
        continue;
      }
      std::string answer = PROMPT;
      {
        // The line is recorded before its answer is sent, so a debugger that has seen the answer
        // can rely on lines() holding the line. The lock is released before the sending.
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
        if (!answers_.empty()) {
          answer = answers_.front();
          answers_.pop_front();
        }
      }
      line.clear();
      monitor_test::LoopbackPeer::say(fd, answer);
    }
  }
  std::deque<std::string> answers_;
  std::vector<std::string> lines_;
  std::mutex mutex_;
  // Declared last because its callback uses the members above: they are constructed before the
  // peer and destroyed after it.
  monitor_test::LoopbackPeer peer_{[this](int fd, int wake_fd) { serve(fd, wake_fd); }};
};

class MonitorEngine : public ::testing::Test {
 protected:
  // Also called by hand for each row of the table test, so it must rebuild the whole record and
  // not rely on a fresh fixture.
  void SetUp() override {
    brix_test::initialise_debugger_once();
    // Static because the record keeps only a pointer to it; the same holds for the register names
    // below.
    static const char *const init[] = {"\r", nullptr};
    ops = monitor_ops{};
    ops.init_cmds = init;
    ops.continue_cmd = "go\r";
    ops.step_cmd = "st\r";
    ops.set_break = "br %x\r";
    ops.clr_break = "cb %x\r";
    ops.setmem = {"sb %x %x\r", "sw %x %x\r", "sl %x %x\r", "sq %x\r", nullptr, nullptr, nullptr};
    ops.getmem = {"db %x %x\r", "dw %x %x\r", "dl %x %x\r", nullptr, ": ", nullptr, nullptr};
    ops.setreg = {"rs %s %x\r", nullptr, nullptr, nullptr};
    ops.getreg = {"rg %s\r", ":", nullptr, ".\r"};
    ops.dump_regs_cmd = "rd\r";
    // The first group is the register's name and the second its hexadecimal value: "PC=00000100"
    // gives PC and 00000100.
    ops.regdump_pattern = "\\(\\w+\\)=\\([0-9a-fA-F]+\\)";
    ops.supply_register_hook = m68k_monitor_supply_register;
    ops.load_cmd = "ld\r";
    ops.prompt = PROMPT;
    ops.line_end = "\r";
    ops.serial_stop_bits = 1;
    // The position is the register number: D0 to D7 are 0 to 7, A0 to A7 are 8 to 15, SR is 16 and
    // PC is 17. Fetching register 1 therefore types "rg D1".
    static const char *const names[] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "A0",
                                        "A1", "A2", "A3", "A4", "A5", "A6", "A7", "SR", "PC"};
    ops.register_names = names;
    ops.magic = MONITOR_OPS_MAGIC;
    monitor_init_target(&target);
    target.short_name = "scripted";
    target.long_name = target.doc = "A scripted monitor";
    ops.target = &target;
  }
  void TearDown() override {
    // Needed when a failed assertion leaves a test before it has removed its target; otherwise the
    // stack would keep a pointer into a destroyed fixture.
    if (target_stack_top() == &target)
      brix_test::run_caught([this] { target_stack_remove(&target); });
  }
  monitor_ops ops;
  target_vector target;
  brix_test::Console console;
};

// The answers of the greeting: the init command, the line end, the dump.
std::vector<std::string> greeting(std::vector<std::string> then) {
  // The count must match what connecting types. One answer too few and the connection would
  // consume the first answer meant for the operation.
  std::vector<std::string> all = {PROMPT, PROMPT, "PC=00000100\r\n" + std::string(PROMPT)};
  all.insert(all.end(), then.begin(), then.end());
  return all;
}

TEST_F(MonitorEngine, RulesOfTheRecord) {
  struct Case {
    const char *what;
    int flags;
    std::vector<std::string> answers;      // after the greeting
    std::function<std::string()> operation;  // what it gives back, to compare
    std::string result;
    std::vector<std::string> typed;        // after the greeting
    std::function<void(monitor_ops &)> tweak = nullptr;
  };
  // Gives "count:bytes", so a short transfer shows: 8 bytes asked for at 0x1000, one item at a
  // time, give "4:" and the four bytes of one long. LENGTH must not exceed the 16-byte buffer.
  auto read = [](jorb_vma address, int length) {
    return [=] {
      jorb_byte buffer[16] = {};
      int got = monitor_xfer_memory(address, buffer, length, 0, nullptr, nullptr);
      return std::to_string(got) + ":" +
             std::string(reinterpret_cast<char *>(buffer), std::size_t(got));
    };
  };
  // The lambda is mutable because the transfer takes a non-const pointer, here into the lambda's
  // own copy of the bytes.
  auto write = [](jorb_vma address, std::string bytes) {
    return [=]() mutable {
      auto *data = reinterpret_cast<jorb_byte *>(bytes.data());
      return std::to_string(
          monitor_xfer_memory(address, data, int(bytes.size()), 1, nullptr, nullptr));
    };
  };
  auto fetch = [](int regnum) {
    return [=] {
      monitor_fetch_registers(regnum);
      unsigned char bytes[MAX_REGISTER_SIZE] = {};
      register_collect_bytes(regnum, bytes);
      return std::to_string(bytes_to_unsigned(bytes, 4));
    };
  };
  // Puts the value in the register cache first, as the store sends what the cache holds. There is
  // nothing to return; the typed lines are the check.
  auto store = [](int regnum, std::uint32_t value) {
    return [=] {
      unsigned char bytes[4];
      unsigned_to_bytes(bytes, 4, value);
      register_supply_value(regnum, bytes);
      monitor_store_registers(regnum);
      return std::string();
    };
  };
  const std::string P = PROMPT;
  const Case cases[] = {
      {"one item at a time, 0x-prefixed", MONF_READ_ONE_ITEM | MONF_VALUES_HEX_PREFIXED,
       {"1000: 0x11223344\r\n" + P}, read(0x1000, 8), "4:\x11\x22\x33\x44", {"dl 1000 0"}},
      {"one odd byte", MONF_READ_ONE_ITEM, {"1001: 5A\r\n" + P}, read(0x1001, 3), "1:\x5a",
       {"db 1001 0"}},
      {"dump from the 16-byte boundary", MONF_DUMP_FROM_16_BOUNDARY,
       {"1000: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\r\n" + P}, read(0x1004, 3),
       "3:\x04\x05\x06", {"db 1000 0"}},
      {"a dump without the delimiter", 0, {"garbage\r\n" + P}, read(0x1000, 2),
       "error: monitor_read_memory (0x1000): bad response from monitor: garbage\\r\\nmon>",
       {"db 1000 2"}},
      {"a dump cut short", 0, {"1000: 01\r\n" + P}, read(0x1000, 2),
       "error: monitor_read_memory (0x1000): badly terminated response from monitor: "
       "1000: 01\\r\\nmon>",
       {"db 1000 2"}},
      {"block writes of bytes", MONF_BLOCK_WRITES, {}, write(0x2000, "\x01\xab"), "2",
       {"sb 2000 0", "1", "ab", "."}},
      {"block writes of quads", MONF_BLOCK_WRITES,
       {}, write(0x2000, std::string("\x01\x02\x03\0\0\0\0\0\0\0\0\0\0\0\0\0", 16)), "16",
       {"sq 2000", "030201", "0", "."}},
      {"the value asked for", MONF_SETMEM_PROMPTS_VALUE, {"2001 00? "}, write(0x2001, "\x7f"),
       "1", {"sb 2001", "7f"}, [](monitor_ops &o) {
         // This command carries the address alone. The monitor's "? " then ends its answer, and
         // the value follows as a line of its own, "7f".
         o.setmem.cmd8 = "sb %x\r";
         o.setmem.term = "? ";
       }},
      {"registers in pairs", MONF_REGISTERS_IN_PAIRS, {"D0:00000001 D1:0000002A\r\n"}, fetch(1),
       "42", {"rg D1", "."}},
      {"a value without its 0x", MONF_VALUES_HEX_PREFIXED, {":12345678\r\n"}, fetch(0),
       "error: Bad value returned from monitor while fetching register 0.", {"rg D0"}},
      {"the value before the name", MONF_SETREG_VALUE_BEFORE_NAME, {}, store(1, 0x1234), "",
       {"rs 1234 D1"}, [](monitor_ops &o) { o.setreg.cmd = "rs %x %s\r"; }},
      {"the value asked for by name", MONF_SETREG_PROMPTS_VALUE, {"D1=00000000 "},
       store(1, 0x1234), "", {"rs D1", "1234"}, [](monitor_ops &o) {
         // The delimiter is a pattern here: it matches "=00000000 " after the name, and only then
         // is 1234 typed.
         o.setreg.cmd = "rs %s\r";
         o.setreg.resp_delim = "=[0-9]+ ";
       }},
      {"breakpoint slots counted from 1", MONF_CLEAR_BREAK_SLOT_FROM_1, {"500: 4E 71\r\n" + P},
       [] {
         char shadow[8];
         monitor_insert_breakpoint(0x500, shadow);
         // The first breakpoint is cleared as "cb 1", by slot and not by its address 500. The
         // shadow must hold the two bytes read from there before "br 500" was typed.
         return std::to_string(monitor_remove_breakpoint(0x500, shadow)) + ":" +
                std::string(shadow, 2);
       },
       "0:\x4e\x71", {"db 500 2", "br 500", "cb 1"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the flags and tweaks of the row before, which would otherwise carry over.
    SetUp();
    ops.flags = c.flags;
    if (c.tweak)
      c.tweak(ops);
    ScriptedMonitor board(greeting(c.answers));
    std::string device = board.device();
    ASSERT_EQ(brix_test::run_caught([&] { monitor_open(device.data(), &ops, 0); }), 0)
        << console.err();
    // From here the log holds only the operation's lines, which is what the row's typed list
    // describes.
    board.forget();
    console.err();
    std::string result;
    if (brix_test::run_caught([&] { result = c.operation(); }) != 0) {
      std::string err = console.err();
      // Only the first line of the message is compared.
      result = "error: " + err.substr(0, err.find('\n'));
    }
    EXPECT_EQ(result, c.result);
    std::vector<std::string> lines = board.lines();
    // Lines typed beyond the expected ones are ignored. Taking the smaller size keeps resize from
    // padding a short log with empty lines, so a missing line still fails.
    lines.resize(std::min(lines.size(), c.typed.size()));
    EXPECT_EQ(lines, c.typed);
    // The target must leave the stack before the board goes out of scope and the next SetUp
    // overwrites the record.
    target_stack_remove(&target);
  }
}

// A monitor that never answers: the read gives up after "monitortimeout"
// seconds (made short here, as the time-out is the point), and the failed
// open leaves no target and no line behind.
TEST_F(MonitorEngine, ASilentMonitorTimesOut) {
  ScriptedMonitor board({""});
  ASSERT_EQ(brix_test::dispatch_with_input("set monitortimeout 1", ""), 0);
  std::string device = board.device();
  EXPECT_NE(brix_test::run_caught([&] { monitor_open(device.data(), &ops, 0); }), 0);
  EXPECT_NE(console.err().find("Timeout reading from remote system."), std::string::npos);
  // The setting outlives this test, so it is put back. The checks since it was lowered are
  // EXPECTs, which do not return early and skip this line.
  ASSERT_EQ(brix_test::dispatch_with_input("set monitortimeout 30", ""), 0);
  EXPECT_NE(target_stack_top(), &target);
  EXPECT_EQ(monitor_line, nullptr);
}

}  // namespace
