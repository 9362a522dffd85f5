// A scripted board for the debugger's tests: a remote-protocol stub on a
// free loopback port, served from a thread of the test.  It keeps an m68k
// register block and a memory image, answers the packets a stub answers,
// lets a test replace any answer, injects faults on demand (bad checksums,
// missing acknowledgements, junk, bad run-length counts, closed
// connections ...), and records the exact bytes it received and sent.
//
// It is written from the protocol's description, apart from the debugger's
// own code, so that the two are independent readings of it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tesk_testing {

// Register numbers of the board's m68k register block.
enum : int {
  BOARD_A6 = 14,
  BOARD_SP = 15,
  BOARD_PS = 16,
  BOARD_PC = 17,
  BOARD_FP0 = 18,
  BOARD_NUM_REGS = 29,
};

struct BoardOptions {
  // Bytes in the "g" block: 180 (every register) or 72 (the integer ones).
  int g_size = 180;
  // Run-length encode the board's replies.
  bool run_length = false;
  // Answer the Z and z packets; false answers them empty (not supported),
  // so breakpoints go into memory.
  bool z_packets = true;
  // Accept the X packet; false answers the probe empty.
  bool x_packet = true;
  // Accept the P packet; false answers it empty.
  bool p_packet = true;
  // The first stop reply, the answer to "?".
  std::string first_stop = "S05";
  // Bytes a single step advances the pc.
  int step_size = 2;
  // Take every '-' for a rejection of the board's last frame, also when
  // that frame was acknowledged long ago, and send it again (a hostile or
  // confused stub).
  bool resend_on_nak = false;
};

class ScriptedBoard {
 public:
  enum class Fault {
    bad_checksum,      // the next frame the board sends has a wrong checksum
    no_ack,            // the next frame received is not acknowledged
    nak,               // the next frame received is answered with '-'
    junk,              // junk characters before the next acknowledgement
    frame_for_ack,     // a stray frame in place of the next acknowledgement
    long_frame,        // the next reply is a frame of 5000 characters
    repeat_zero,       // the next reply holds a run-length count of 0
    repeat_too_large,  // the next reply expands past any packet buffer
    repeat_first,      // the next reply begins with a run-length count
    top_bit,           // the next reply's characters have the top bit set
    close,             // the connection closes in place of the next reply
    silent,            // the next packet gets no reply at all
  };

  ScriptedBoard() : ScriptedBoard(BoardOptions{}) {}
  explicit ScriptedBoard(const BoardOptions &options);
  ~ScriptedBoard();
  ScriptedBoard(const ScriptedBoard &) = delete;
  ScriptedBoard &operator=(const ScriptedBoard &) = delete;

  int port() const { return port_; }
  // The device name the debugger opens: ":PORT".
  std::string device() const;

  // --- Memory and registers -----------------------------------------------------
  // Maps LENGTH zero bytes at ADDRESS (reads outside mapped memory fail).
  void map_memory(std::uint32_t address, std::size_t length);
  // Writes BYTES at ADDRESS, mapping what is not mapped yet.
  void write_memory(std::uint32_t address, const std::string &bytes);
  std::string read_memory(std::uint32_t address, std::size_t length) const;
  void set_register(int regnum, std::uint32_t value);
  std::uint32_t get_register(int regnum) const;
  // An unavailable register goes out as "xx" pairs in the "g" block.
  void set_register_unavailable(int regnum, bool unavailable);
  // The next resume (s, S, c or C) stores BYTES at ADDRESS before it is
  // answered, as the running program would; each call queues one store.
  void store_on_resume(std::uint32_t address, const std::string &bytes);
  // The software breakpoints the debugger inserted with Z0.
  std::set<std::uint32_t> breakpoints() const;

  // --- Scripting ------------------------------------------------------------------
  // The next TIMES packets (-1: all) whose payload begins with PREFIX are
  // answered with FRAMES, each sent when the one before was acknowledged,
  // instead of the board's own answer; no frames means no answer.  Later
  // scripts for the same packet come after earlier ones.
  void answer(const std::string &prefix, std::vector<std::string> frames, int times = 1);
  void answer(const std::string &prefix, const std::string &reply, int times = 1) {
    answer(prefix, std::vector<std::string>{reply}, times);
  }
  // A handler that may answer any packet: it returns true and fills the
  // frames to take over, false to leave the packet to the board.  It runs
  // with the board's lock held, so it must not call the board.
  using Handler = std::function<bool(const std::string &packet, std::vector<std::string> &frames)>;
  void set_handler(Handler handler);
  void inject(Fault fault, int count = 1);
  // The same for a handler, which runs with the lock held: a fault checked
  // on receipt applies to the next packet, one checked on sending to the
  // handler's own frames.
  void inject_from_handler(Fault fault) { faults_[fault]++; }
  // The connection closes in place of the reply to the next packet whose
  // payload begins with PREFIX, whatever packets come before it.
  void close_at(const std::string &prefix);
  // Sends raw bytes on the connection (waiting for one to be accepted).
  void send_raw(const std::string &bytes);

  // --- Programs asking the host for file operations ---------------------------------
  // At the next resume the board sends PROGRAM("") instead of a stop reply.
  // Each "F" reply the debugger then sends is recorded and given to PROGRAM,
  // whose answer is the board's next request; an empty answer ends the
  // program with a stop (signal 5).  PROGRAM runs with the board's lock
  // held, so it must not call the board.
  using FileProgram = std::function<std::string(const std::string &reply)>;
  void run_file_program(FileProgram program);
  // The "F" replies received, in order.
  std::vector<std::string> file_replies() const;

  // --- Trace experiments ----------------------------------------------------------------
  // A frame the board's agent recorded for tracepoint TRACEPOINT at PC; the
  // QTFrame searches look through these, and while one is selected the "g"
  // block shows its pc.  QTinit, QTDP, QTro, QTStart and QTStop are answered
  // "OK"; qTStatus "T1" between QTStart and QTStop, else "T0".
  void add_trace_frame(int tracepoint, std::uint32_t pc);
  bool trace_running() const;

  // --- Records ----------------------------------------------------------------------
  // Every byte received on every connection, in order.
  std::string received() const;
  // Every byte sent.
  std::string sent() const;
  // The payloads of the frames received with a good checksum, in order.
  std::vector<std::string> packets() const;
  // How many of them begin with PREFIX.
  int count(const std::string &prefix) const;
  int connections() const;
  bool connected() const;
  void clear_records();
  // Waits (at most SECONDS) until PREDICATE holds; it is tried again
  // whenever the board received or sent something.
  bool wait_until(const std::function<bool(const ScriptedBoard &)> &predicate, int seconds = 20);
  // Waits until the last byte received is the debugger's acknowledgement
  // of the board's last frame, or nothing more is owed.
  bool wait_idle(int seconds = 20);

  // The CRC the board computes for qCRC (CRC-32, MSB first, polynomial
  // 0x04c11db7, no reflection, no final exclusive-or).
  static std::uint32_t crc32_msb(std::uint32_t crc, const std::string &bytes);
  // Frames a payload as "$payload#xx".
  static std::string frame(const std::string &payload);
  static std::string hex(const std::string &bytes);

 private:
  struct Script {
    std::string prefix;
    std::vector<std::string> frames;
    int times;
  };

  void serve();
  void serve_connection(int fd);
  // One byte from the connection, -1 at its end, -2 after TIMEOUT_MS.
  int read_byte(int fd, int timeout_ms);
  void write_bytes(int fd, const std::string &bytes);
  void handle_frame(int fd, const std::string &payload, bool good);
  void send_frames(int fd, const std::vector<std::string> &frames);
  bool send_frame(int fd, const std::string &payload);
  bool take_fault(Fault fault);
  // Wakes the waiters; called with the lock held.
  void notify();
  std::vector<std::string> board_answer(const std::string &packet, bool &closing);
  std::vector<std::string> script_answer(const std::string &packet, bool &found);
  std::string stop_reply(int signal) const;
  std::string register_block_text() const;
  std::string memory_reply(std::uint32_t address, std::uint32_t length) const;
  bool mapped(std::uint32_t address) const;
  std::uint32_t next_stop(bool &is_z0) const;
  std::string encode_run_length(const std::string &payload) const;
  std::vector<std::string> file_answer(const std::string &packet);
  std::vector<std::string> trace_answer(const std::string &packet);

  BoardOptions options_;
  int listen_fd_ = -1;
  int wake_pipe_[2] = {-1, -1};
  int port_ = 0;
  int connection_fd_ = -1;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  unsigned generation_ = 0;
  bool stopping_ = false;
  std::string pending_;  // bytes read but not yet taken
  bool running_ = false;  // a resume has no stop reply yet

  std::map<std::uint32_t, std::string> memory_;  // one entry per mapped region
  std::vector<unsigned char> registers_;
  std::set<int> unavailable_;
  std::set<std::uint32_t> z0_;
  std::map<int, std::set<std::uint32_t>> watchpoints_;
  std::vector<std::pair<std::uint32_t, std::string>> stores_;
  std::vector<Script> scripts_;
  Handler handler_;
  std::map<Fault, int> faults_;
  std::optional<std::string> close_prefix_;
  std::string received_;
  std::string sent_;
  std::vector<std::string> packets_;
  int connections_ = 0;
  bool owe_ack_ = false;
  std::optional<std::string> last_frame_;  // the payload of the last frame sent

  FileProgram file_program_;
  std::vector<std::string> file_replies_;
  struct TraceFrame {
    int tracepoint;
    std::uint32_t pc;
  };
  std::vector<TraceFrame> trace_frames_;
  int trace_frame_ = -1;
  bool trace_running_ = false;
};

}  // namespace tesk_testing
