// The ROM-monitor board's server and the dialogues of its five monitors.
#include "testing/monitor-board.h"

#include "testing/loopback.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tesk_testing {

namespace {

constexpr int REG_SR = 16;
constexpr int REG_PC = 17;
constexpr std::uint32_t FREE_SLOT = 0xFFFFFFFF;

// The commands of one monitor, as its manual gives them.
struct Dialect {
  const char *prompt;
  const char *dump[3];  // byte, word, long memory dumps
  const char *dump_delim;
  const char *set[3];  // memory set; null entries share the first word
  const char *fill;
  const char *get_register;
  const char *set_register;
  const char *register_dump;
  const char *set_break;
  const char *clear_break;
  const char *go;
  const char *step;
  const char *load;
};

const Dialect dialects[] = {
    {"dBUG>", {"md.b", "md.w", "md.l"}, ":", {"mm.b", "mm.w", "mm.l"}, "bf.b", "rd", "rm", "rd",
     "br", "br", "go", "trace", "dl"},
    {"135Bug>", {"md", nullptr, nullptr}, " ", {"ms", nullptr, nullptr}, "bf", "rm", "rm", "rd",
     "br", "nobr", "g", "t", "lo"},
    {"ROM68K :-> ", {"dm", "dm.w", "dm.l"}, "  ", {"pm", "pm.w", "pm.l"}, "fm", "pr", "pr", "dr",
     "db", "cb", "go", "st", "dc"},
    {"CPU32Bug>", {"md", nullptr, nullptr}, " ", {"ms", nullptr, nullptr}, "bf", "rs", "rs", "rd",
     "br", "nobr", "g", "t", "lo"},
    {">BKM>", {"dmb", "dmw", "dml"}, ": ", {"smb", "smw", "sml"}, "bfb", "dr", "sr", "dr", "sb",
     "rb", "go", "sidr", "dl"},
};

const Dialect &dialect_of(MonitorKind kind) { return dialects[int(kind)]; }

int hex_digit(int c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// A hexadecimal number filling all of TEXT; false otherwise.
bool parse_hex(const std::string &text, std::uint32_t &value) {
  if (text.empty() || text.size() > 8)
    return false;
  value = 0;
  for (char c : text) {
    int d = hex_digit(c);
    if (d < 0)
      return false;
    value = value * 16 + std::uint32_t(d);
  }
  return true;
}

std::vector<std::string> split(const std::string &line, const char *separators) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    std::size_t start = line.find_first_not_of(separators, at);
    if (start == std::string::npos)
      break;
    std::size_t end = line.find_first_of(separators, start);
    if (end == std::string::npos)
      end = line.size();
    words.push_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

int register_number(const std::string &name) {
  if (name.size() == 2 && (name[0] == 'D' || name[0] == 'A') && name[1] >= '0' && name[1] <= '7')
    return (name[0] == 'A' ? 8 : 0) + (name[1] - '0');
  if (name == "ISP" || name == "SP")
    return 15;
  if (name == "SR")
    return REG_SR;
  if (name == "PC")
    return REG_PC;
  return -1;
}

std::string hex8(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

}  // namespace

MonitorBoard::MonitorBoard(MonitorKind kind) : kind_(kind) {
  if (::pipe(wake_pipe_) != 0)
    throw std::runtime_error("monitor board: pipe failed");
  listen_fd_ = loopback_listen("monitor board", &port_);
  thread_ = std::thread([this] { serve(); });
}

MonitorBoard::~MonitorBoard() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  char c = 0;
  (void)!::write(wake_pipe_[1], &c, 1);
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

std::string MonitorBoard::device() const { return ":" + std::to_string(port_); }
const char *MonitorBoard::prompt() const { return dialect_of(kind_).prompt; }

void MonitorBoard::write_memory(std::uint32_t address, const std::string &bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t i = 0; i < bytes.size(); i++)
    memory_[address + std::uint32_t(i)] = std::uint8_t(bytes[i]);
}

std::string MonitorBoard::read_memory(std::uint32_t address, std::size_t length) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string out;
  for (std::size_t i = 0; i < length; i++) {
    auto it = memory_.find(address + std::uint32_t(i));
    out += char(it == memory_.end() ? 0 : it->second);
  }
  return out;
}

void MonitorBoard::set_register(int regnum, std::uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  registers_[regnum] = value;
}

std::uint32_t MonitorBoard::get_register(int regnum) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return registers_[regnum];
}

std::set<std::uint32_t> MonitorBoard::breakpoints() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return breakpoints_;
}

std::string MonitorBoard::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::string MonitorBoard::said() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return said_;
}

std::size_t MonitorBoard::said_before(std::size_t n) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return n < said_marks_.size() ? said_marks_[n] : said_.size();
}

std::vector<std::string> MonitorBoard::commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

int MonitorBoard::records_loaded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loaded_;
}

int MonitorBoard::records_refused() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return refused_;
}

void MonitorBoard::reject_records(int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  reject_ = count;
}

void MonitorBoard::program_output(const std::string &text) {
  std::lock_guard<std::mutex> lock(mutex_);
  output_ = text;
}

void MonitorBoard::clear_records() {
  std::lock_guard<std::mutex> lock(mutex_);
  received_.clear();
  said_.clear();
  said_marks_.clear();
  commands_.clear();
  loaded_ = refused_ = 0;
}

bool MonitorBoard::wait_until(const std::function<bool(const MonitorBoard &)> &predicate,
                              int seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    lock.unlock();
    bool done = predicate(*this);
    lock.lock();
    if (done)
      return true;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      lock.unlock();
      return predicate(*this);
    }
  }
}

void MonitorBoard::notify() { changed_.notify_all(); }

void MonitorBoard::serve() {
  for (;;) {
    int fd = loopback_accept(listen_fd_, wake_pipe_[0]);
    if (fd == -1)
      return;
    if (fd < 0)
      continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      mode_ = Mode::command;
      line_.clear();
    }
    serve_connection(fd);
    ::close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    notify();
    if (stopping_)
      return;
  }
}

void MonitorBoard::serve_connection(int fd) {
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR)
      return;
    if (p[1].revents != 0)
      return;
    if (p[0].revents == 0)
      continue;
    char buffer[512];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0)
      return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (ssize_t i = 0; i < got; i++)
      take(fd, buffer[i]);
    notify();
  }
}

void MonitorBoard::say(int fd, const std::string &text) {
  said_ += text;
  std::size_t sent = 0;
  while (sent < text.size()) {
    ssize_t n = ::write(fd, text.data() + sent, text.size() - sent);
    if (n <= 0)
      return;
    sent += std::size_t(n);
  }
}

// One character from the debugger, under the lock.
void MonitorBoard::take(int fd, char c) {
  received_ += c;
  said_marks_.push_back(said_.size());
  const Dialect &d = dialect_of(kind_);
  if (c == '\003') {
    // The interrupt is not echoed; a running program stops at once.
    mode_ = Mode::command;
    line_.clear();
    say(fd, std::string("\r\n") + d.prompt);
    return;
  }
  if (mode_ == Mode::running)
    return;
  if (mode_ == Mode::loading) {
    if (c == '\n')
      return;
    if (c != '\r') {
      line_ += c;
      return;
    }
    std::string record;
    record.swap(line_);
    if (!record.empty())
      take_record(fd, record);
    return;
  }
  if (c == '\n')
    return;
  say(fd, std::string(1, c));  // every monitor echoes what it is typed
  if (c != '\r') {
    line_ += c;
    return;
  }
  std::string line;
  line.swap(line_);
  commands_.push_back(line);
  execute(fd, line);
}

std::string MonitorBoard::register_dump() const {
  std::string out = "\n";
  auto pair = [&](const std::string &name, const char *between, std::uint32_t value) {
    return name + between + hex8(value);
  };
  switch (kind_) {
  case MonitorKind::rom68k: {
    out += "DR=";
    for (int i = 0; i < 8; i++)
      out += (i ? " " : "") + hex8(registers_[i]);
    out += "\r\nAR=";
    for (int i = 8; i < 15; i++)
      out += (i > 8 ? " " : "") + hex8(registers_[i]);
    out += "\r\nISP=" + hex8(registers_[15]) + " PC=" + hex8(registers_[REG_PC]) +
           " SR=" + hex8(registers_[REG_SR]) + "\r\n";
    return out;
  }
  default:
    break;
  }
  const char *between = kind_ == MonitorKind::dbug  ? "   :"
                        : kind_ == MonitorKind::est ? " = "
                                                    : "   =";
  static const char *const names[] = {"D0", "D1", "D2", "D3", "D4", "D5", "D6", "D7", "A0",
                                      "A1", "A2", "A3", "A4", "A5", "A6", "A7", "SR", "PC"};
  for (int i = 0; i < 18; i++)
    out += pair(names[i], between, registers_[i]) + (i % 4 == 3 || i == 17 ? "\r\n" : "  ");
  return out;
}

void MonitorBoard::execute(int fd, const std::string &line) {
  const Dialect &d = dialect_of(kind_);
  const std::string end = std::string("\r\n") + d.prompt;
  if (mode_ == Mode::register_edit) {
    std::uint32_t value;
    if (line == ".") {
      mode_ = Mode::command;
      say(fd, end);
      return;
    }
    if (parse_hex(line, value))
      registers_[edit_register_] = value;
    say(fd, "\n" + hex8(registers_[edit_register_]) + (kind_ == MonitorKind::abug ? "? " : "= "));
    return;
  }
  // The ABug and CPU32Bug commands put their operands after a colon and a
  // ";b" size suffix: "md 1000:10;b", "bf 1000:20 0;b".
  std::vector<std::string> w = split(line, " :;");
  if (w.empty()) {
    say(fd, end);
    return;
  }
  if (w[0] == ".") {
    // ROM68K takes "." as a command terminator and says nothing; ABug
    // leaves a sub-mode with it and prompts again.
    if (kind_ != MonitorKind::rom68k)
      say(fd, end);
    return;
  }
  std::vector<std::uint32_t> n;
  for (std::size_t i = 1; i < w.size(); i++) {
    std::uint32_t value;
    if (parse_hex(w[i], value))
      n.push_back(value);
  }
  auto byte_at = [&](std::uint32_t a) {
    auto it = memory_.find(a);
    return it == memory_.end() ? 0u : unsigned(it->second);
  };
  auto store = [&](std::uint32_t a, std::uint32_t value, int size) {
    for (int i = 0; i < size; i++)
      memory_[a + std::uint32_t(i)] = std::uint8_t(value >> (8 * (size - 1 - i)));
  };

  // Memory dumps: dBUG gives an end address, the others a count.
  for (int size = 0; size < 3; size++) {
    if (d.dump[size] == nullptr || w[0] != d.dump[size])
      continue;
    if (n.size() < 2) {
      say(fd, "\nInvalid argument" + end);
      return;
    }
    std::uint32_t count = kind_ == MonitorKind::dbug ? n[1] - n[0] : n[1];
    if (count > 256)
      count = 256;
    std::string out = "\n" + hex8(n[0]) + d.dump_delim;
    char text[4];
    for (std::uint32_t i = 0; i < count; i++) {
      std::snprintf(text, sizeof text, "%02X", byte_at(n[0] + i));
      out += (i ? " " : "") + std::string(text);
    }
    say(fd, out + end);
    return;
  }
  // Memory sets; ABug and CPU32Bug size the item by the digits typed.
  for (int size = 0; size < 3; size++) {
    if (d.set[size] == nullptr || w[0] != d.set[size])
      continue;
    if (n.size() < 2) {
      say(fd, "\nInvalid argument" + end);
      return;
    }
    int bytes = d.set[1] == nullptr ? int(w[2].size() + 1) / 2 : 1 << size;
    store(n[0], n[1], bytes);
    say(fd, end);
    return;
  }
  if (w[0] == d.fill) {
    if (n.size() < 3) {
      say(fd, "\nInvalid argument" + end);
      return;
    }
    bool gives_end = kind_ == MonitorKind::dbug || kind_ == MonitorKind::est;
    std::uint32_t count = gives_end ? n[1] - n[0] + 1 : n[1];
    for (std::uint32_t i = 0; i < count && i < 0x100000; i++)
      memory_[n[0] + i] = std::uint8_t(n[2]);
    say(fd, end);
    return;
  }
  // Registers: one by name, set with a value, or all in a dump.
  if (w[0] == d.register_dump && w.size() == 1) {
    say(fd, register_dump() + d.prompt);
    return;
  }
  if ((w[0] == d.get_register || w[0] == d.set_register) && w.size() >= 2) {
    int regnum = register_number(w[1]);
    if (regnum < 0) {
      say(fd, "\nInvalid register" + end);
      return;
    }
    std::uint32_t value;
    bool setting = w.size() >= 3 && parse_hex(w[2], value);
    if (w[0] == d.set_register && setting)
      registers_[regnum] = value;
    else if (w[0] != d.get_register) {
      say(fd, "\nInvalid argument" + end);
      return;
    }
    std::string shown = hex8(registers_[regnum]);
    switch (kind_) {
    case MonitorKind::abug:
      // A register shown for editing waits for a value or "." after "? ".
      say(fd, "\n" + w[1] + " =" + shown + "? ");
      if (setting)
        say(fd, end);
      else
        mode_ = Mode::register_edit, edit_register_ = regnum;
      return;
    case MonitorKind::rom68k:
      if (setting) {
        say(fd, end);
      } else {
        say(fd, "\n" + w[1] + ":  " + shown + "= ");
        mode_ = Mode::register_edit;
        edit_register_ = regnum;
      }
      return;
    case MonitorKind::dbug:
      say(fd, setting ? end : "\n" + w[1] + ": " + shown + end);
      return;
    case MonitorKind::cpu32bug:
      say(fd, setting ? end : "\n" + w[1] + " =" + shown + end);
      return;
    case MonitorKind::est:
      say(fd, setting ? end : "\n" + w[1] + " = " + shown + end);
      return;
    }
  }
  // Breakpoints: dBUG clears with "br -r", ROM68K clears all with "cb *"
  // and one by its number in the table, counted from 0.
  bool clearing = (kind_ == MonitorKind::dbug && w[0] == "br" && w.size() >= 2 && w[1] == "-r") ||
                  (kind_ != MonitorKind::dbug && w[0] == d.clear_break);
  if (clearing) {
    if (n.empty()) {
      breakpoints_.clear();
      slots_.clear();
    } else if (kind_ != MonitorKind::rom68k) {
      breakpoints_.erase(n.back());
    } else if (n[0] < slots_.size() && slots_[n[0]] != FREE_SLOT) {
      breakpoints_.erase(slots_[n[0]]);
      slots_[n[0]] = FREE_SLOT;
    }
    say(fd, end);
    return;
  }
  if (w[0] == d.set_break) {
    if (n.empty()) {
      say(fd, "\nInvalid argument" + end);
      return;
    }
    breakpoints_.insert(n[0]);
    auto free = std::find(slots_.begin(), slots_.end(), FREE_SLOT);
    if (free != slots_.end())
      *free = n[0];
    else
      slots_.push_back(n[0]);
    say(fd, end);
    return;
  }
  if (kind_ == MonitorKind::est && w[0] == "he") {
    say(fd, "\nCommands: dmb dmw dml smb smw sml bfb dr sr sb rb go sidr dl" + end);
    return;
  }
  if (w[0] == d.go || w[0] == d.step) {
    run_program(fd, w[0] == d.step);
    return;
  }
  if (w[0] == d.load) {
    mode_ = Mode::loading;
    say(fd, kind_ == MonitorKind::rom68k ? "\nWaiting for S-records from host... "
            : kind_ == MonitorKind::est  ? "+"
                                         : "\n");
    return;
  }
  say(fd, "\nUnknown command" + end);
}

// Runs to the next breakpoint after the pc; without one elsewhere the
// program runs until the debugger interrupts it.
void MonitorBoard::run_program(int fd, bool step) {
  const Dialect &d = dialect_of(kind_);
  std::uint32_t &pc = registers_[REG_PC];
  std::string output;
  for (char c : output_)
    output += kind_ == MonitorKind::rom68k ? std::string("\017") + c : std::string(1, c);
  output_.clear();
  say(fd, output);
  if (step) {
    pc += 2;
    say(fd, "\n" + hex8(pc) + "\r\n" + d.prompt);
    return;
  }
  // The program runs round to the first breakpoint after the pc, the
  // search wrapping at the top of memory.
  auto next = breakpoints_.upper_bound(pc);
  if (next == breakpoints_.end())
    next = breakpoints_.begin();
  if (next == breakpoints_.end() || *next == pc) {
    mode_ = Mode::running;
    return;
  }
  pc = *next;
  say(fd, "\nBreakpoint at " + hex8(pc) + "\r\n" + d.prompt);
}

// One S-record line in load mode.  The terminator ends the load; the
// blank lines after it return to the prompt.
void MonitorBoard::take_record(int fd, const std::string &record) {
  bool good = record.size() >= 4 && record[0] == 'S';
  std::vector<unsigned> bytes;
  for (std::size_t i = 2; good && i + 1 < record.size(); i += 2) {
    int hi = hex_digit(record[i]), lo = hex_digit(record[i + 1]);
    if (hi < 0 || lo < 0)
      good = false;
    else
      bytes.push_back(unsigned(hi * 16 + lo));
  }
  good = good && record.size() % 2 == 0 && !bytes.empty() && bytes[0] + 1 == bytes.size();
  int address_size = 0;
  if (good) {
    switch (record[1]) {
    case '0': case '1': case '9': address_size = 2; break;
    case '2': case '8': address_size = 3; break;
    case '3': case '7': address_size = 4; break;
    default: good = false;
    }
  }
  unsigned sum = 0;
  for (unsigned b : bytes)
    sum += b;
  good = good && (sum & 0xFF) == 0xFF && int(bytes.size()) >= address_size + 2;
  // EST answers each data record; the header and the terminator go
  // unanswered, as the host does not wait for them.
  bool acks = kind_ == MonitorKind::est && record[1] >= '1' && record[1] <= '3';
  if (good && acks && reject_ > 0) {
    reject_--;
    good = false;
  }
  if (!good) {
    refused_++;
    if (acks)
      say(fd, "-");
    return;
  }
  std::uint32_t address = 0;
  for (int i = 1; i <= address_size; i++)
    address = address << 8 | bytes[std::size_t(i)];
  char type = record[1];
  if (type >= '1' && type <= '3')
    for (std::size_t i = std::size_t(address_size) + 1; i + 1 < bytes.size(); i++)
      memory_[address + std::uint32_t(i - std::size_t(address_size) - 1)] = std::uint8_t(bytes[i]);
  if (type >= '7' && type <= '9') {
    registers_[REG_PC] = address;
    mode_ = Mode::command;
  }
  loaded_++;
  if (acks)
    say(fd, "+");
}

}  // namespace tesk_testing
