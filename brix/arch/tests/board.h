// A simulated m68k board for the debugger's unit tests: a process-layer
// target with a sparse memory image and the 29 m68k registers, counting the
// fetches and stores the debugger makes.
#pragma once

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "brix/arch/arch.h"
#include "brix/infrun/infrun.h"
#include "brix/values/values.h"

namespace brix_test {

// Stands in for a running process by answering the debugger's register and memory requests from
// arrays held in the object. The target vector takes plain function pointers, so the static
// callbacks reach the object through current_, which allows one live Board at a time. A test fills
// memory and registers, attaches, and then compares values or the counters. Attaching and
// detaching both drop the register and frame caches, so nothing read from one board survives into
// the next.
class Board {
 public:
  static constexpr int kRegisters = 29;

  Board() {
    current_ = this;
    vector_ = target_vector{};
    vector_.short_name = "board";
    vector_.long_name = "Simulated board";
    vector_.doc = "A simulated board.";
    vector_.fetch_registers = fetch;
    vector_.store_registers = store;
    vector_.prepare_to_store = [] {};
    vector_.xfer_memory = xfer;
    vector_.kill = [] {};
    vector_.layer = PROCESS_LAYER;
    vector_.memory_present = vector_.stack_present = vector_.registers_present =
        vector_.execution_present = 1;
    vector_.magic = TARGET_MAGIC;
    std::memset(regs_, 0, sizeof regs_);
  }
  ~Board() {
    // Detaches while current_ still points here, since the callbacks go through it.
    detach();
    current_ = nullptr;
  }
  // The target stack holds the address of vector_, and current_ holds that of the object, so a
  // copy would not be the board the debugger knows.
  Board(const Board &) = delete;
  Board &operator=(const Board &) = delete;

  // Pushes the board with one thread stopped.
  void attach() {
    target_stack_push(&vector_);
    inferior_id = {42, 0, 0};
    register_cache_invalidate_all();
    flush_cached_frames();
  }
  void detach() {
    // Removes the vector only if it is found on the stack, so the destructor can run after an
    // explicit detach.
    if (target_below(&vector_) != nullptr || target_stack_top() == &vector_)
      target_stack_remove(&vector_);
    inferior_id = no_thread_id;
    register_cache_invalidate_all();
    flush_cached_frames();
  }

  // Big-endian stores into the image.
  void poke(jorb_vma address, const std::vector<unsigned char> &bytes) {
    for (std::size_t i = 0; i < bytes.size(); i++)
      memory_[address + jorb_vma(i)] = bytes[i];
  }
  void poke32(jorb_vma address, std::uint32_t v) {
    poke(address, {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                   static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
  }
  void poke16(jorb_vma address, unsigned v) {
    poke(address, {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)});
  }
  std::uint32_t peek32(jorb_vma address) const {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; i++) {
      auto it = memory_.find(address + jorb_vma(i));
      // Bytes that were never written count as zero here, whereas a read by the debugger through
      // xfer stops at them.
      v = (v << 8) | (it != memory_.end() ? it->second : 0);
    }
    return v;
  }
  // Registers of 4 bytes (the float registers are left zero).
  void set_register(int regnum, std::uint32_t v) {
    // Changes only the board's copy. A value the debugger has already cached stays in use until
    // the cache is invalidated.
    unsigned char *p = regs_ + offset(regnum);
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
  }
  std::uint32_t get_register(int regnum) const {
    const unsigned char *p = regs_ + offset(regnum);
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
  }

  int fetches(int regnum) const { return fetch_count_[regnum]; }
  int stores(int regnum) const { return store_count_[regnum]; }
  int memory_reads() const { return memory_reads_; }
  target_vector *vector() { return &vector_; }

 private:
  static int offset(int regnum) {
    // d0-pc 4 bytes each, fp0-fp7 12 bytes, then three of 4.
    if (regnum < 18)
      return regnum * 4;
    if (regnum < 26)
      return 72 + (regnum - 18) * 12;
    // Register 17 is at 68, 18 at 72, 25 at 156, 26 at 168 and 28 at 176, which ends at 180, the
    // size of regs_.
    return 168 + (regnum - 26) * 4;
  }
  static int size(int regnum) { return regnum >= 18 && regnum < 26 ? 12 : 4; }

  static void fetch(int regnum) {
    Board *b = current_;
    for (int r = 0; r < kRegisters; r++) {
      // A negative number means all registers, and each one is then counted separately.
      if (regnum >= 0 && r != regnum)
        continue;
      b->fetch_count_[r]++;
      register_supply_value(r, b->regs_ + offset(r));
    }
  }
  static void store(int regnum) {
    Board *b = current_;
    for (int r = 0; r < kRegisters; r++) {
      if (regnum >= 0 && r != regnum)
        continue;
      b->store_count_[r]++;
      register_collect_bytes(r, b->regs_ + offset(r));
    }
  }
  static int xfer(jorb_vma address, jorb_byte *buffer, int length, int write, mem_attrib *,
                  target_vector *) {
    Board *b = current_;
    // Counts read requests, not bytes, and includes those that fail.
    b->memory_reads_ += write ? 0 : 1;
    for (int i = 0; i < length; i++) {
      jorb_vma a = address + jorb_vma(i);
      if (write) {
        b->memory_[a] = buffer[i];
        continue;
      }
      auto it = b->memory_.find(a);
      if (it == b->memory_.end()) {
        // A read stops at the first absent byte. If that is the very first one, it fails with EIO;
        // if two of four bytes exist, it returns 2. Writes create whatever bytes they touch.
        if (i == 0) {
          errno = EIO;
          return 0;
        }
        return i;
      }
      buffer[i] = it->second;
    }
    return length;
  }

  static inline Board *current_;
  target_vector vector_;
  std::map<jorb_vma, unsigned char> memory_;
  // Has no initialiser of its own; the constructor clears it.
  unsigned char regs_[180];
  int fetch_count_[kRegisters] = {};
  int store_count_[kRegisters] = {};
  int memory_reads_ = 0;
};

}  // namespace brix_test
