// The scripted board's server thread, its packet handling and answers, the
// faults it injects and the record of the bytes it exchanged.
#include "testing/board.h"

#include "testing/loopback.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tesk_testing {

namespace {

// Must be a power of two, since masks split an address into page and offset: 0x12345 lies in page
// 0x12000 at offset 0x345.
constexpr std::uint32_t page_size = 4096;
// How long the board waits for the debugger to acknowledge one of its
// frames before it gives the frame up.
constexpr int ack_wait_ms = 15000;
// Registers 18 to 25 take 12 bytes and the others 4. Offsets into the register block follow from
// this, so a change here moves the registers behind it.
constexpr int register_size_of(int regnum) { return regnum >= 18 && regnum < 26 ? 12 : 4; }

// Sums the sizes of the registers before this one: 18 starts at 18 * 4 = 72, 19 at 84 and 26 at 72
// + 8 * 12 = 168. Given BOARD_NUM_REGS it yields the size of the whole block, which is how the
// constructor uses it.
int register_offset(int regnum) {
  int offset = 0;
  for (int i = 0; i < regnum; i++)
    offset += register_size_of(i);
  return offset;
}

// Anything else gives -1, including the null that ends a string and the negative codes of
// read_byte, so scans stop there without a separate test.
int hex_value(int c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Parses hexadecimal digits at P; advances P past them.
std::uint64_t parse_hex(const char *&p) {
  // With no digit at p the result is 0 and p stays put, so a caller detects bad input by the
  // character that follows.
  std::uint64_t value = 0;
  while (hex_value(*p) >= 0)
    value = value * 16 + std::uint64_t(hex_value(*p++));
  return value;
}

// Stops at the first character that is not a digit and drops a lone last digit. p[1] is read only
// when p[0] is a digit, so the scan cannot pass the ending null.
std::string unhex(const char *p) {
  std::string out;
  while (hex_value(p[0]) >= 0 && hex_value(p[1]) >= 0) {
    out += char(hex_value(p[0]) * 16 + hex_value(p[1]));
    p += 2;
  }
  return out;
}

// The fixed width of eight digits matters to register_block_text, which overwrites exactly eight
// characters with the result.
std::string hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

}  // namespace

std::string ScriptedBoard::hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string ScriptedBoard::frame(const std::string &payload) {
  unsigned sum = 0;
  // The checksum is the byte sum modulo 256. For "OK" it is 0x4f + 0x4b = 0x9a, which makes the
  // frame "$OK#9a".
  for (unsigned char c : payload)
    sum += c;
  char tail[4];
  std::snprintf(tail, sizeof tail, "#%02x", sum & 0xff);
  return "$" + payload + tail;
}

// Works from the top bit down, with no reflection and no final inversion, and the caller gives the
// start value. From 0, the byte 0x01 gives 0x01000000, seven shifts make 0x80000000, and the
// eighth drops the top bit and leaves 0x04c11db7.
std::uint32_t ScriptedBoard::crc32_msb(std::uint32_t crc, const std::string &bytes) {
  for (unsigned char b : bytes) {
    crc ^= std::uint32_t(b) << 24;
    for (int i = 0; i < 8; i++)
      crc = crc & 0x80000000u ? (crc << 1) ^ 0x04c11db7u : crc << 1;
  }
  return crc;
}

ScriptedBoard::ScriptedBoard(const BoardOptions &options)
    : options_(options), registers_(std::size_t(register_offset(BOARD_NUM_REGS)), 0) {
  if (::pipe(wake_pipe_) != 0)
    throw std::runtime_error("scripted board: pipe failed");
  listen_fd_ = loopback_listen("scripted board", &port_);
  // Started last, because serve uses the pipe and the listening socket from its first step.
  thread_ = std::thread([this] { serve(); });
}

ScriptedBoard::~ScriptedBoard() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  // One byte is enough to stop the thread: read_byte polls the pipe but never reads it, so it
  // stays readable for later waits too.
  char c = 0;
  (void)!::write(wake_pipe_[1], &c, 1);
  // The thread may still be polling the descriptors, so they are closed only after the join.
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
}

std::string ScriptedBoard::device() const { return ":" + std::to_string(port_); }

// --- Memory and registers ---------------------------------------------------------

void ScriptedBoard::map_memory(std::uint32_t address, std::size_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The loop counts in 64 bits so that a range may end at the top of the address space: 0xFFFFF000
  // + 0x1000 would wrap to 0 in 32 bits. A page that exists keeps its contents, because
  // try_emplace leaves it alone.
  for (std::uint64_t page = address & ~(page_size - 1); page < std::uint64_t(address) + length;
       page += page_size)
    memory_.try_emplace(std::uint32_t(page), std::string(page_size, '\0'));
}

void ScriptedBoard::write_memory(std::uint32_t address, const std::string &bytes) {
  // Must come before the lock, since map_memory takes the same non-recursive mutex. It also makes
  // sure the pages exist: a page created by the [] below would be an empty string with no byte to
  // assign.
  map_memory(address, bytes.size());
  std::lock_guard<std::mutex> lock(mutex_);
  for (std::size_t i = 0; i < bytes.size(); i++) {
    std::uint32_t a = address + std::uint32_t(i);
    memory_[a & ~(page_size - 1)][a & (page_size - 1)] = bytes[i];
  }
}

void ScriptedBoard::store_on_resume(std::uint32_t address, const std::string &bytes) {
  map_memory(address, bytes.size());
  std::lock_guard<std::mutex> lock(mutex_);
  // Only queued here. board_answer applies one entry per resume, oldest first, so a resume
  // answered by a script or the handler leaves the queue as it is.
  stores_.emplace_back(address, bytes);
}

// Takes no lock, so the caller must hold mutex_.
bool ScriptedBoard::mapped(std::uint32_t address) const {
  return memory_.count(address & ~(page_size - 1)) != 0;
}

std::string ScriptedBoard::read_memory(std::uint32_t address, std::size_t length) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string out;
  for (std::size_t i = 0; i < length; i++) {
    std::uint32_t a = address + std::uint32_t(i);
    auto page = memory_.find(a & ~(page_size - 1));
    // An unmapped byte reads as zero here, whereas memory_reply refuses the request or cuts it
    // short.
    out += page == memory_.end() ? '\0' : page->second[a & (page_size - 1)];
  }
  return out;
}

void ScriptedBoard::set_register(int regnum, std::uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The value goes into the last four bytes of the slot, most significant byte first. For register
  // 18 that is offset 72 + 12 - 4 = 80, and bytes 72 to 79 keep what they held.
  int offset = register_offset(regnum) + register_size_of(regnum) - 4;
  for (int i = 0; i < 4; i++)
    registers_[std::size_t(offset + i)] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

std::uint32_t ScriptedBoard::get_register(int regnum) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int offset = register_offset(regnum) + register_size_of(regnum) - 4;
  std::uint32_t value = 0;
  for (int i = 0; i < 4; i++)
    value = value << 8 | registers_[std::size_t(offset + i)];
  return value;
}

void ScriptedBoard::set_register_unavailable(int regnum, bool unavailable) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (unavailable)
    unavailable_.insert(regnum);
  else
    unavailable_.erase(regnum);
}

std::set<std::uint32_t> ScriptedBoard::breakpoints() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return z0_;
}

// --- Scripting and records ----------------------------------------------------------

void ScriptedBoard::answer(const std::string &prefix, std::vector<std::string> frames,
                           int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Scripts are tried in the order added and the first matching prefix wins; an empty prefix
  // matches any packet. A times of 0 or less never runs out.
  scripts_.push_back(Script{prefix, std::move(frames), times});
}

// The handler runs with mutex_ held, so it must not call members that lock it, such as read_memory
// or set_register, or the server thread deadlocks.
void ScriptedBoard::set_handler(Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

void ScriptedBoard::inject(Fault fault, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_[fault] += count;
}

void ScriptedBoard::close_at(const std::string &prefix) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Works once: handle_frame clears the prefix at the first packet that matches. That packet is
  // still acknowledged and recorded, but its answer is dropped.
  close_prefix_ = prefix;
}

void ScriptedBoard::send_raw(const std::string &bytes) {
  // The debugger's connect may be done before the board has accepted it.
  wait_until([](const ScriptedBoard &b) { return b.connected(); });
  int fd;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied out under the lock, which must be free again before write_bytes takes it.
    fd = connection_fd_;
  }
  if (fd >= 0)
    write_bytes(fd, bytes);
}

std::string ScriptedBoard::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

std::string ScriptedBoard::sent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sent_;
}

std::vector<std::string> ScriptedBoard::packets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return packets_;
}

int ScriptedBoard::count(const std::string &prefix) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const std::string &p : packets_)
    n += p.compare(0, prefix.size(), prefix) == 0;
  return n;
}

int ScriptedBoard::connections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

bool ScriptedBoard::connected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connection_fd_ >= 0;
}

void ScriptedBoard::clear_records() {
  std::lock_guard<std::mutex> lock(mutex_);
  received_.clear();
  sent_.clear();
  packets_.clear();
}

bool ScriptedBoard::wait_until(const std::function<bool(const ScriptedBoard &)> &predicate,
                               int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // Noted before the lock is dropped. If something changes while the predicate runs, the numbers
    // differ and the wait below returns at once instead of missing the notification.
    unsigned seen = generation_;
    // The predicate calls the board, which takes the lock itself.
    lock.unlock();
    if (predicate(*this))
      return true;
    lock.lock();
    if (!changed_.wait_until(lock, deadline, [&] { return generation_ != seen; })) {
      lock.unlock();
      return predicate(*this);
    }
  }
}

// Idle means that no frame of the board is waiting for its acknowledgement. It does not tell
// whether the program is running.
bool ScriptedBoard::wait_idle(int seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return !owe_ack_; });
}

// Called with mutex_ held. Without the new generation number a waiter in wait_until would go back
// to sleep.
void ScriptedBoard::notify() {
  generation_++;
  changed_.notify_all();
}

// Uses up one of the injected faults of this kind. The caller must hold mutex_.
bool ScriptedBoard::take_fault(Fault fault) {
  auto it = faults_.find(fault);
  if (it == faults_.end() || it->second == 0)
    return false;
  it->second--;
  return true;
}

// --- Serving ----------------------------------------------------------------------------

void ScriptedBoard::serve() {
  for (;;) {
    int fd = loopback_accept(listen_fd_, wake_pipe_[0]);
    if (fd == -1)
      return;
    if (fd < 0)
      continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      connection_fd_ = fd;
      connections_++;
      // Unread bytes and the running state belong to the previous connection. Memory, registers,
      // breakpoints and scripts are kept across a reconnect.
      pending_.clear();
      running_ = false;
      notify();
    }
    serve_connection(fd);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ::close(fd);
      connection_fd_ = -1;
      owe_ack_ = false;
      notify();
      if (stopping_)
        return;
    }
  }
}

// Returns a byte as 0 to 255, -1 when the connection ended or failed or the board is stopping, and
// -2 on a timeout. A negative timeout waits without limit.
int ScriptedBoard::read_byte(int fd, int timeout_ms) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending_.empty()) {
      int c = static_cast<unsigned char>(pending_[0]);
      pending_.erase(0, 1);
      return c;
    }
  }
  // Fixed once before the loop, so a poll interrupted by a signal resumes with the time that is
  // left, not with a new full timeout.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int wait = timeout_ms < 0 ? -1
                              : int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        deadline - std::chrono::steady_clock::now())
                                        .count());
    if (timeout_ms >= 0 && wait < 0)
      wait = 0;
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
    int n = ::poll(p, 2, wait);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 || p[1].revents != 0)
      return -1;
    if (n == 0)
      return -2;
    unsigned char buffer[512];
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0)
      return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    received_.append(reinterpret_cast<char *>(buffer), std::size_t(got));
    // One recv may bring several frames. The first byte is returned and the rest queued for the
    // next calls, while received_ has already taken them all.
    pending_.append(reinterpret_cast<char *>(buffer) + 1, std::size_t(got - 1));
    notify();
    return buffer[0];
  }
}

void ScriptedBoard::write_bytes(int fd, const std::string &bytes) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before sending, so a test that has seen an answer also finds it in the record.
    // Bytes that the peer no longer takes are recorded as well.
    sent_ += bytes;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; a SIGPIPE would by default end the
    // test process.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return;
    done += std::size_t(n);
  }
}

void ScriptedBoard::serve_connection(int fd) {
  for (;;) {
    int c = read_byte(fd, -1);
    if (c < 0)
      return;
    if (c == 0x03) {
      bool was_running;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The deaf fault is used up only when the program is running. It leaves running_ set, so a
        // later interrupt can still stop the program.
        was_running = running_ && !take_fault(Fault::deaf);
        if (was_running)
          running_ = false;
      }
      if (was_running)
        send_frames(fd, {stop_reply(2)});
      continue;
    }
    if (c != '$') {
      std::optional<std::string> again;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Any byte that opens neither a frame nor an interrupt counts as an acknowledgement here,
        // not just '+'.
        owe_ack_ = false;
        notify();
        if (c == '-' && options_.resend_on_nak)
          again = last_frame_;
      }
      if (again)
        send_frame(fd, *again);
      continue;
    }
    std::string payload;
    unsigned sum = 0;
    int ch;
    // The checksum covers the bytes as received, before any unescaping. The first '#' ends the
    // payload, so binary data must carry that character escaped.
    while ((ch = read_byte(fd, 5000)) >= 0 && ch != '#') {
      payload += char(ch);
      sum += unsigned(ch);
    }
    if (ch < 0)
      return;
    int c1 = read_byte(fd, 5000);
    int c2 = c1 >= 0 ? read_byte(fd, 5000) : c1;
    if (c2 < 0)
      return;
    bool good = hex_value(c1) >= 0 && hex_value(c2) >= 0 &&
                unsigned(hex_value(c1) * 16 + hex_value(c2)) == (sum & 0xff);
    handle_frame(fd, payload, good);
    std::lock_guard<std::mutex> lock(mutex_);
    // handle_frame sets connection_fd_ to -1 when it closes the connection, and this test then
    // ends the loop.
    if (stopping_ || connection_fd_ < 0)
      return;
  }
}

void ScriptedBoard::handle_frame(int fd, const std::string &payload, bool good) {
  if (!good) {
    write_bytes(fd, "-");
    return;
  }
  bool no_ack, nak, junk, stray;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The conditions rank the faults: no_ack before nak, and both before junk and frame_for_ack.
    // One that is passed over is not counted down and waits for a later frame. The last two can
    // strike the same frame.
    no_ack = take_fault(Fault::no_ack);
    nak = !no_ack && take_fault(Fault::nak);
    junk = !no_ack && !nak && take_fault(Fault::junk);
    stray = !no_ack && !nak && take_fault(Fault::frame_for_ack);
    // Only frames the board takes count as packets: the debugger sends the
    // others again.
    if (!no_ack && !nak)
      packets_.push_back(payload);
    notify();
  }
  if (no_ack)
    return;
  if (nak) {
    write_bytes(fd, "-");
    return;
  }
  if (junk)
    write_bytes(fd, "junk\x01\x7f");
  if (stray)
    write_bytes(fd, frame("stray"));
  write_bytes(fd, "+");

  std::vector<std::string> frames;
  bool closing = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    bool scripted = false;
    // A script comes first, then the handler, then the board itself. If the handler returns false,
    // whatever it put into frames is replaced.
    frames = script_answer(payload, scripted);
    if (!scripted && handler_)
      scripted = handler_(payload, frames);
    if (!scripted)
      frames = board_answer(payload, closing);
    if (take_fault(Fault::silent))
      frames.clear();
    bool closing_here = close_prefix_ && payload.compare(0, close_prefix_->size(), *close_prefix_) == 0;
    if (closing_here)
      close_prefix_.reset();
    if (take_fault(Fault::close) || closing_here) {
      frames.clear();
      closing = true;
    }
    // A resume without a reply leaves the program running until an
    // interrupt stops it.
    if (payload[0] == 'c' || payload[0] == 's' || payload[0] == 'C' || payload[0] == 'S')
      running_ = frames.empty() && !closing;
  }
  send_frames(fd, frames);
  if (closing) {
    std::lock_guard<std::mutex> lock(mutex_);
    ::shutdown(fd, SHUT_RDWR);
    // The socket is shut down but not closed, since serve still owns the descriptor and closes it
    // once serve_connection returns.
    connection_fd_ = -1;
  }
}

std::vector<std::string> ScriptedBoard::script_answer(const std::string &packet, bool &found) {
  found = false;
  for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
    if (packet.compare(0, it->prefix.size(), it->prefix) != 0)
      continue;
    found = true;
    // Copied before the erase, which destroys the entry.
    std::vector<std::string> frames = it->frames;
    if (it->times > 0 && --it->times == 0)
      scripts_.erase(it);
    return frames;
  }
  return {};
}

void ScriptedBoard::send_frames(int fd, const std::vector<std::string> &frames) {
  for (const std::string &f : frames)
    if (!send_frame(fd, f))
      return;
}

// A run is written as the character, '*' and a count character of 29 + repeats: "0000" has 3
// repeats and becomes "0* ", as 32 is the space. The limit of 98 keeps the count at 29 + 97 = 126,
// the last printable character.
std::string ScriptedBoard::encode_run_length(const std::string &payload) const {
  std::string out;
  for (std::size_t i = 0; i < payload.size();) {
    std::size_t run = 1;
    while (i + run < payload.size() && payload[i + run] == payload[i] && run < 98)
      run++;
    std::size_t repeats = run - 1;
    // Counts that would read as '#' or '$' go shorter.
    if (repeats == 6 || repeats == 7)
      repeats = 5;
    out += payload[i];
    // Two repeats or fewer would gain nothing and need a count below the space. Of seven equal
    // characters, 6 repeats are cut to 5, so six are encoded and the seventh starts a new run.
    if (repeats >= 3) {
      out += '*';
      out += char(29 + repeats);
      i += repeats + 1;
    } else {
      i++;
    }
  }
  return out;
}

// Returns true only on '+'. A '-' sends the frame again, eight transmissions at most; a timeout or
// a lost connection gives up at once, and send_frames then drops the frames that follow.
bool ScriptedBoard::send_frame(int fd, const std::string &payload) {
  for (int transmission = 0; transmission < 8; transmission++) {
    std::string text;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::string body = options_.run_length ? encode_run_length(payload) : payload;
      if (take_fault(Fault::long_frame))
        body = std::string(5000, 'x');
      if (take_fault(Fault::repeat_zero))
        body = body.empty() ? "0*\x1d" : body.substr(0, 1) + "*\x1d" + body.substr(1);
      if (take_fault(Fault::repeat_too_large)) {
        // '~' stands for 126 - 29 = 97 repeats, so these 401 characters expand to 1 + 200 * 97 =
        // 19401.
        body = "0";
        for (int i = 0; i < 200; i++)
          body += "*~";
      }
      if (take_fault(Fault::repeat_first))
        body = "* " + body;
      text = frame(body);
      // Keeps the payload as it was before encoding and faults, so a repeat does not inherit the
      // damage.
      last_frame_ = payload;
      if (take_fault(Fault::bad_checksum))
        text[text.size() - 1] = text[text.size() - 1] == '0' ? '1' : '0';
      if (take_fault(Fault::top_bit))
        for (char &c : text)
          c = char(c | 0x80);
      // Set before the write, so that wait_idle cannot report idle while the frame is on its way.
      owe_ack_ = true;
    }
    write_bytes(fd, text);
    for (;;) {
      int c = read_byte(fd, ack_wait_ms);
      if (c == '+' || c == '-' || c < 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        owe_ack_ = false;
        notify();
        if (c == '+')
          return true;
        if (c < 0)
          return false;
        break;
      }
      if (c == '$' || c == 0x03) {
        // The debugger went on without the frame: let the loop take it.
        std::lock_guard<std::mutex> lock(mutex_);
        // Goes to the front of the queue because it came before the bytes already waiting there.
        pending_.insert(pending_.begin(), char(c));
        owe_ack_ = false;
        notify();
        return false;
      }
    }
  }
  return false;
}

// --- The board's own answers --------------------------------------------------------

std::string ScriptedBoard::register_block_text() const {
  std::string text = hex(std::string(registers_.begin(), registers_.end()))
                         .substr(0, std::size_t(options_.g_size) * 2);
  if (trace_frame_ >= 0)
    text.replace(std::size_t(register_offset(BOARD_PC)) * 2, 8,
                 hex32(trace_frames_[std::size_t(trace_frame_)].pc));
  // Done last, so an unavailable pc shows as x even while a trace frame is selected. Registers
  // that do not fit into the g_size cut are skipped.
  for (int regnum : unavailable_) {
    std::size_t at = std::size_t(register_offset(regnum)) * 2;
    std::size_t length = std::size_t(register_size_of(regnum)) * 2;
    if (at + length <= text.size())
      text.replace(at, length, std::string(length, 'x'));
  }
  return text;
}

std::string ScriptedBoard::stop_reply(int signal) const {
  char text[8];
  std::snprintf(text, sizeof text, "T%02x", signal);
  std::string reply = text;
  for (int regnum : {BOARD_A6, BOARD_SP, BOARD_PC}) {
    std::string bytes(registers_.begin() + register_offset(regnum),
                      registers_.begin() + register_offset(regnum) + 4);
    std::snprintf(text, sizeof text, "%02x:", regnum);
    reply += text + hex(bytes) + ";";
  }
  return reply;
}

std::string ScriptedBoard::memory_reply(std::uint32_t address, std::uint32_t length) const {
  // Only an unmapped start is an error. A range that runs into an unmapped page gives a shorter
  // reply with the bytes before it.
  if (length > 0 && !mapped(address))
    return "E01";
  std::string bytes;
  for (std::uint32_t i = 0; i < length; i++) {
    std::uint32_t a = address + i;
    auto page = memory_.find(a & ~(page_size - 1));
    if (page == memory_.end())
      break;
    bytes += page->second[a & (page_size - 1)];
  }
  return hex(bytes);
}

// Finds the lowest stop address above the pc. Since a stop must be greater than the pc it can
// never be 0, which leaves 0 free to mean none.
std::uint32_t ScriptedBoard::next_stop(bool &is_z0) const {
  std::uint32_t pc = 0;
  for (int i = 0; i < 4; i++)
    pc = pc << 8 | registers_[std::size_t(register_offset(BOARD_PC) + i)];
  std::uint32_t best = 0;
  bool found = false;
  auto consider = [&](std::uint32_t a, bool z0) {
    if (a > pc && (!found || a < best)) {
      best = a;
      found = true;
      is_z0 = z0;
    }
  };
  // Taken before the traps: with the strict comparison a breakpoint then wins over a trap at the
  // same address, and the caller does not add 2 to the pc.
  for (std::uint32_t a : z0_)
    consider(a, true);
  // Looks for the bytes 4e 4f at even offsets. As the page size is even, such a pair never lies
  // across two pages.
  for (const auto &[base, bytes] : memory_)
    for (std::uint32_t i = 0; i + 1 < page_size; i += 2)
      if (static_cast<unsigned char>(bytes[i]) == 0x4e &&
          static_cast<unsigned char>(bytes[i + 1]) == 0x4f)
        consider(base + i, false);
  return found ? best : 0;
}

std::vector<std::string> ScriptedBoard::board_answer(const std::string &packet, bool &closing) {
  const char *p = packet.c_str();
  auto set_pc = [&](std::uint32_t pc) {
    int offset = register_offset(BOARD_PC);
    for (int i = 0; i < 4; i++)
      registers_[std::size_t(offset + i)] = static_cast<unsigned char>(pc >> (24 - 8 * i));
  };
  auto pc_now = [&] {
    std::uint32_t pc = 0;
    for (int i = 0; i < 4; i++)
      pc = pc << 8 | registers_[std::size_t(register_offset(BOARD_PC) + i)];
    return pc;
  };
  // The program's store happens while it runs.
  if (std::strchr("sScC", p[0]) != nullptr && p[0] != '\0' && !stores_.empty()) {
    auto [address, bytes] = stores_.front();
    stores_.erase(stores_.begin());
    for (std::size_t i = 0; i < bytes.size(); i++) {
      std::uint32_t a = address + std::uint32_t(i);
      memory_[a & ~(page_size - 1)][a & (page_size - 1)] = bytes[i];
    }
  }
  // While a file program is set it answers resumes as well as F packets, so steps, breakpoints and
  // watchpoints below do not come into play.
  if (file_program_ && (p[0] == 'c' || p[0] == 'C' || p[0] == 's' || p[0] == 'S' || p[0] == 'F'))
    return file_answer(packet);
  if (packet.compare(0, 2, "QT") == 0 || packet == "qTStatus")
    return trace_answer(packet);
  switch (p[0]) {
    case '?':
      return {options_.first_stop};
    case 'g':
      return {register_block_text()};
    case 'G': {
      // A short packet changes just the leading registers, and bytes beyond the block are ignored.
      std::string bytes = unhex(p + 1);
      for (std::size_t i = 0; i < bytes.size() && i < registers_.size(); i++)
        registers_[i] = static_cast<unsigned char>(bytes[i]);
      return {"OK"};
    }
    case 'P': {
      if (!options_.p_packet)
        return {""};
      const char *q = p + 1;
      int regnum = int(parse_hex(q));
      if (*q != '=' || regnum < 0 || regnum >= BOARD_NUM_REGS)
        return {"E01"};
      std::string bytes = unhex(q + 1);
      int offset = register_offset(regnum);
      for (std::size_t i = 0; i < bytes.size() && i < std::size_t(register_size_of(regnum)); i++)
        registers_[std::size_t(offset) + i] = static_cast<unsigned char>(bytes[i]);
      return {"OK"};
    }
    case 'm': {
      const char *q = p + 1;
      std::uint32_t address = std::uint32_t(parse_hex(q));
      if (*q++ != ',')
        return {"E01"};
      std::uint32_t length = std::uint32_t(parse_hex(q));
      return {memory_reply(address, length)};
    }
    case 'M':
    case 'X': {
      if (p[0] == 'X' && !options_.x_packet)
        return {""};
      const char *q = p + 1;
      std::uint32_t address = std::uint32_t(parse_hex(q));
      if (*q++ != ',')
        return {"E01"};
      std::uint32_t length = std::uint32_t(parse_hex(q));
      if (*q++ != ':')
        return {"E01"};
      std::string bytes;
      if (p[0] == 'M') {
        bytes = unhex(q);
      } else {
        // The end comes from the packet's size, because binary data may hold null bytes.
        const char *end = packet.c_str() + packet.size();
        // A '}' marks an escaped byte, which is restored with an exclusive or of 0x20: '}' and
        // 0x03 give 0x23, the '#'.
        for (; q < end; q++)
          bytes += *q == '}' && q + 1 < end ? char(*++q ^ 0x20) : *q;
      }
      if (bytes.size() != length)
        return {"E02"};
      for (std::uint32_t i = 0; i < length; i++) {
        std::uint32_t a = address + i;
        // Bytes before the first unmapped address are already stored when E03 is returned.
        auto page = memory_.find(a & ~(page_size - 1));
        if (page == memory_.end())
          return {"E03"};
        page->second[a & (page_size - 1)] = bytes[i];
      }
      return {"OK"};
    }
    case 'Z':
    case 'z': {
      if (!options_.z_packets)
        return {""};
      int type = p[1] - '0';
      // Skips the letter, the type digit and the comma, as in "Z0,". What follows the address is
      // not read.
      const char *q = p + 3;
      std::uint32_t address = std::uint32_t(parse_hex(q));
      if (type == 0) {
        if (p[0] == 'Z')
          z0_.insert(address);
        else
          z0_.erase(address);
        return {"OK"};
      }
      if (type >= 2 && type <= 4) {
        if (p[0] == 'Z')
          watchpoints_[type].insert(address);
        else
          watchpoints_[type].erase(address);
        return {"OK"};
      }
      return {""};
    }
    case 's':
    case 'S':
      set_pc(pc_now() + std::uint32_t(options_.step_size));
      return {stop_reply(5)};
    case 'c':
    case 'C': {
      for (auto &[type, addresses] : watchpoints_)
        if (!addresses.empty()) {
          // A watchpoint that is set fires at once, without looking at what the program does, and
          // takes precedence over breakpoints and traps.
          set_pc(pc_now() + std::uint32_t(options_.step_size));
          static const char *const names[] = {"", "", "watch", "rwatch", "awatch"};
          char text[32];
          std::snprintf(text, sizeof text, "%s:%x;", names[type], *addresses.begin());
          return {stop_reply(5) + text};
        }
      bool is_z0 = false;
      std::uint32_t stop = next_stop(is_z0);
      // With no stop ahead the program counts as having run to its end, with exit status 0.
      if (stop == 0)
        return {"W00"};
      // A trap instruction leaves the pc after itself; a stub breakpoint
      // reports its own address.
      set_pc(is_z0 ? stop : stop + 2);
      return {stop_reply(5)};
    }
    case 'D':
      closing = true;
      return {"OK"};
    case 'k':
      closing = true;
      return {};
    case 'H':
    case '!':
      return {"OK"};
    case 'R':
      return {};
    case 'T': {
      const char *q = p + 1;
      return {parse_hex(q) == 1 ? "OK" : "E01"};
    }
    case 'q':
      if (packet == "qC")
        return {"QC1"};
      if (packet == "qOffsets")
        return {"Text=0;Data=0;Bss=0"};
      if (packet == "qfThreadInfo")
        return {"m1"};
      if (packet == "qsThreadInfo")
        return {"l"};
      if (packet.compare(0, 8, "qSymbol:") == 0)
        return {"OK"};
      if (packet.compare(0, 5, "qCRC:") == 0) {
        const char *q = p + 5;
        std::uint32_t address = std::uint32_t(parse_hex(q));
        if (*q++ != ',')
          return {"E01"};
        std::uint32_t length = std::uint32_t(parse_hex(q));
        std::string bytes;
        for (std::uint32_t i = 0; i < length; i++) {
          // One unmapped byte fails the whole request, unlike a memory read, which is cut short.
          if (!mapped(address + i))
            return {"E01"};
          std::uint32_t a = address + i;
          bytes += memory_.at(a & ~(page_size - 1))[a & (page_size - 1)];
        }
        return {"C" + hex32(crc32_msb(0xffffffffu, bytes))};
      }
      return {""};
    default:
      return {""};
  }
}

// --- File operations and trace frames ------------------------------------------------

void ScriptedBoard::run_file_program(FileProgram program) {
  std::lock_guard<std::mutex> lock(mutex_);
  file_program_ = std::move(program);
}

std::vector<std::string> ScriptedBoard::file_replies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return file_replies_;
}

// Called with mutex_ held, and so is the file program it runs. A resume passes an empty reply,
// which starts the program; an F packet passes the debugger's answer to the last request.
std::vector<std::string> ScriptedBoard::file_answer(const std::string &packet) {
  std::string reply;
  if (packet[0] == 'F') {
    file_replies_.push_back(packet);
    reply = packet;
  }
  std::string next = file_program_(reply);
  if (!next.empty())
    return {next};
  // An empty request ends the program. It is cleared so that later resumes get the board's own
  // answers, and the debugger sees a stop with signal 5.
  file_program_ = nullptr;
  return {stop_reply(5)};
}

void ScriptedBoard::add_trace_frame(int tracepoint, std::uint32_t pc) {
  std::lock_guard<std::mutex> lock(mutex_);
  trace_frames_.push_back({tracepoint, pc});
}

bool ScriptedBoard::trace_running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return trace_running_;
}

std::vector<std::string> ScriptedBoard::trace_answer(const std::string &packet) {
  if (packet == "qTStatus")
    return {trace_running_ ? "T1" : "T0"};
  if (packet == "QTinit") {
    trace_running_ = false;
    return {"OK"};
  }
  if (packet == "QTStart" || packet == "QTStop") {
    trace_running_ = packet == "QTStart";
    // Starting or stopping drops the selected frame, so register reads show the live pc again. The
    // recorded frames stay.
    trace_frame_ = -1;
    return {"OK"};
  }
  if (packet.compare(0, 5, "QTDP:") == 0 || packet.compare(0, 4, "QTro") == 0)
    return {"OK"};
  if (packet.compare(0, 8, "QTFrame:") != 0)
    return {""};
  const char *p = packet.c_str() + 8;
  auto word = [&](const char *w) {
    std::size_t n = std::strlen(w);
    if (std::strncmp(p, w, n) != 0)
      return false;
    p += n;
    return true;
  };
  // Each search looks forward from the frame after the selected one.
  std::function<bool(const TraceFrame &)> match;
  // With no frame selected trace_frame_ is -1, so the search starts at 0.
  std::size_t from = std::size_t(trace_frame_ + 1);
  if (word("pc:")) {
    std::uint32_t pc = std::uint32_t(parse_hex(p));
    match = [pc](const TraceFrame &f) { return f.pc == pc; };
  } else if (word("tdp:")) {
    int n = int(parse_hex(p));
    match = [n](const TraceFrame &f) { return f.tracepoint == n; };
  } else if (word("range:") || word("outside:")) {
    // Both words lead here and p has moved past them, so the packet itself is asked which one it
    // was. The bounds are inclusive, and outside is the exact opposite.
    bool inside = packet.compare(8, 6, "range:") == 0;
    std::uint32_t low = std::uint32_t(parse_hex(p));
    if (*p++ != ':')
      return {"E01"};
    std::uint32_t high = std::uint32_t(parse_hex(p));
    match = [=](const TraceFrame &f) { return (f.pc >= low && f.pc <= high) == inside; };
  } else {
    std::uint32_t n = std::uint32_t(parse_hex(p));
    if (n == 0xffffffffu) {
      trace_frame_ = -1;
      return {"OK"};
    }
    // A plain number starts the search at that index with a test that accepts anything, so it
    // selects just that frame, or none if the index is past the end.
    from = n;
    match = [](const TraceFrame &) { return true; };
  }
  if (*p != '\0')
    return {"E01"};
  for (std::size_t i = from; i < trace_frames_.size(); i++)
    if (match(trace_frames_[i])) {
      trace_frame_ = int(i);
      char text[32];
      // Index 1 with tracepoint 3 gives "F1T3", both in hexadecimal.
      std::snprintf(text, sizeof text, "F%zxT%x", i, unsigned(trace_frames_[i].tracepoint));
      return {text};
    }
  // A search that finds nothing leaves the earlier selection in place.
  return {"F-1"};
}

}  // namespace tesk_testing
