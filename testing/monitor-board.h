// A ROM-monitor board for the debugger's tests: a loopback TCP server that
// speaks the text dialogue of one of five m68k board monitors (dBUG, ABug,
// ROM68K, CPU32Bug, EST).  It echoes what it is sent, answers memory,
// register, breakpoint, go and step commands at its prompt and loads
// S-records into its memory.  It knows the monitors from their documented
// commands only, not from the debugger.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tesk_testing {

enum class MonitorKind { dbug, abug, rom68k, cpu32bug, est };

class MonitorBoard {
 public:
  explicit MonitorBoard(MonitorKind kind);
  ~MonitorBoard();
  MonitorBoard(const MonitorBoard &) = delete;
  MonitorBoard &operator=(const MonitorBoard &) = delete;

  // ":PORT", the debugger's device name for the board.
  std::string device() const;
  int port() const { return port_; }
  const char *prompt() const;

  // Memory is byte-addressed and reads as zero where nothing was written.
  void write_memory(std::uint32_t address, const std::string &bytes);
  std::string read_memory(std::uint32_t address, std::size_t length) const;
  // Registers by number: D0-D7, A0-A7, SR (16), PC (17).
  void set_register(int regnum, std::uint32_t value);
  std::uint32_t get_register(int regnum) const;
  std::set<std::uint32_t> breakpoints() const;

  // What the debugger sent, byte for byte, and the command lines it typed
  // at the prompt (without their carriage return).
  std::string received() const;
  // Everything the board answered (echoes included), byte for byte, and
  // how much of it came before the debugger's byte number N (from 0).
  std::string said() const;
  std::size_t said_before(std::size_t n) const;
  std::vector<std::string> commands() const;
  // S-records taken into memory, and those refused for a bad checksum or
  // by reject_records.
  int records_loaded() const;
  int records_refused() const;
  // EST: answer the next COUNT data records with "-" instead of "+".
  void reject_records(int count);
  // What the program prints when it next runs, before it stops: ROM68K
  // marks each of its characters with the code 15.
  void program_output(const std::string &text);
  void clear_records();

  // Waits (with a generous bound) until PREDICATE holds; false on time-out.
  bool wait_until(const std::function<bool(const MonitorBoard &)> &predicate, int seconds = 20);

 private:
  void serve();
  void serve_connection(int fd);
  void take(int fd, char c);
  void execute(int fd, const std::string &line);
  void take_record(int fd, const std::string &record);
  void run_program(int fd, bool step);
  std::string register_dump() const;
  void say(int fd, const std::string &text);
  void notify();

  MonitorKind kind_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;

  std::map<std::uint32_t, std::uint8_t> memory_;
  std::uint32_t registers_[18] = {};
  std::set<std::uint32_t> breakpoints_;
  // The breakpoints in the order of the monitor's table (ROM68K clears by
  // number).
  std::vector<std::uint32_t> slots_;
  std::string received_;
  std::string said_;
  std::vector<std::size_t> said_marks_;
  std::vector<std::string> commands_;
  std::string line_;
  enum class Mode { command, register_edit, loading, running } mode_ = Mode::command;
  int edit_register_ = 0;
  int loaded_ = 0;
  int refused_ = 0;
  int reject_ = 0;
  std::string output_;
};

}  // namespace tesk_testing
