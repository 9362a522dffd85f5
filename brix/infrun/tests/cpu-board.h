// A simulated board that runs: the memory and registers of the unit tests'
// board, and a tiny m68k processor behind resume and wait.  It knows the
// instructions the test programs use (nop, link, unlk, rts, bsr.w, moveq,
// addq.l to a data register, move.l d0 to an absolute address, move.l and
// add.l from the frame to d0) plus two
// traps: trap #15, the debugger's breakpoint, stops with the trap signal at
// the trap's address (as a stub that plants breakpoints itself reports
// them), and trap #0 ends the program with the exit code in d1.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "brix/arch/tests/board.h"

namespace brix_test {

class CpuBoard : public Board {
 public:
  enum { D0 = 0, D1 = 1, FP = 14, SP = 15, PC = 17 };

  CpuBoard() {
    current_ = this;
    vector()->resume = resume;
    vector()->wait = wait;
    // The process is gone: the board leaves the stack, as a remote one does.
    vector()->mourn_inferior = [] {
      current_->exited_ = true;
      target_stack_remove(current_->vector());
      inferior_mourn_generic();
    };
  }
  ~CpuBoard() { current_ = nullptr; }

  // Loads 16-bit words at ADDRESS.
  void code(jorb_vma address, const std::vector<unsigned> &words) {
    for (unsigned w : words) {
      poke16(address, w);
      address += 2;
    }
  }
  // Zeroed memory for the stack.
  void stack(jorb_vma low, jorb_vma high) {
    for (jorb_vma a = low; a < high; a += 4)
      poke32(a, 0);
  }

  // The test program, stopped at its first instruction with the stack at
  // 0x8000, and pushed:
  //   main: 1000 link; 1004 moveq #2,d0; 1006 bsr add; 100a nop;
  //         100c move.l d0,0x2000; 1012 moveq #8,d1; 1014 trap #0
  //   add:  1020 link; 1024 addq #1,d0; 1026 bsr leaf; 102a unlk; 102c rts
  //   leaf: 1030 link; 1034 addq #2,d0; 1036 unlk; 1038 rts
  //   sum:  1040 link; 1044 move.l 8(fp),d0; 1048 add.l 12(fp),d0; 104c unlk; 104e rts
  //   end:  1050 nop
  //   __cxa_throw: 1060 nop; 1062 rts
  // main calls add, add calls leaf; main then stores d0 in the word at
  // 0x2000 and exits with code 8.
  void load_test_program() {
    code(0x1000, {0x4E56, 0, 0x7002, 0x6100, 0x0018, 0x4E71, 0x23C0, 0, 0x2000, 0x7208, 0x4E40});
    code(0x1020, {0x4E56, 0, 0x5280, 0x6100, 0x0008, 0x4E5E, 0x4E75});
    code(0x1030, {0x4E56, 0, 0x5480, 0x4E5E, 0x4E75});
    code(0x1040, {0x4E56, 0, 0x202E, 8, 0xD0AE, 12, 0x4E5E, 0x4E75});
    code(0x1050, {0x4E71});
    code(0x1060, {0x4E71, 0x4E75});
    stack(0x7000, 0x8010);
    poke32(0x2000, 0);
    set_register(PC, 0x1000);
    set_register(SP, 0x8000);
    attach();
    inferior_wait_state_init();
  }
  // The functions of the test program, for its minimal symbols.
  static std::vector<std::pair<const char *, jorb_vma>> test_program_functions() {
    return {{"main", 0x1000}, {"add", 0x1020}, {"leaf", 0x1030}, {"sum", 0x1040}, {"end", 0x1050},
            {"__cxa_throw", 0x1060}};
  }

  // Every resume as "s" (step) or "c" (continue) with the pc it began at.
  const std::vector<std::string> &resumes() const { return resumes_; }
  int instructions() const { return executed_; }
  bool exited() const { return exited_; }

 private:
  static std::uint32_t sext16(std::uint32_t v) { return std::uint32_t(std::int32_t(std::int16_t(v))); }

  std::uint32_t word(jorb_vma a) const { return peek32(a) >> 16; }
  void push(std::uint32_t v) {
    set_register(SP, get_register(SP) - 4);
    poke32(get_register(SP), v);
  }
  std::uint32_t pop() {
    std::uint32_t v = peek32(get_register(SP));
    set_register(SP, get_register(SP) + 4);
    return v;
  }

  // One instruction; false with the event when it stops the program.
  bool execute(target_wait_status *event) {
    std::uint32_t pc = get_register(PC), op = word(pc);
    executed_++;
    if (op == 0x4E71) {
      set_register(PC, pc + 2);
    } else if (op == 0x4E56) {
      push(get_register(FP));
      set_register(FP, get_register(SP));
      set_register(SP, get_register(SP) + sext16(word(pc + 2)));
      set_register(PC, pc + 4);
    } else if (op == 0x4E5E) {
      set_register(SP, get_register(FP));
      set_register(FP, pop());
      set_register(PC, pc + 2);
    } else if (op == 0x4E75) {
      set_register(PC, pop());
    } else if (op == 0x6100) {
      push(pc + 4);
      set_register(PC, pc + 2 + sext16(word(pc + 2)));
    } else if ((op & 0xF100) == 0x7000) {
      set_register((op >> 9) & 7, std::uint32_t(std::int32_t(std::int8_t(op & 0xFF))));
      set_register(PC, pc + 2);
    } else if ((op & 0xF1F8) == 0x5080) {
      int q = (op >> 9) & 7;
      int r = op & 7;
      set_register(r, get_register(r) + std::uint32_t(q == 0 ? 8 : q));
      set_register(PC, pc + 2);
    } else if (op == 0x202E) {
      set_register(D0, peek32(get_register(FP) + sext16(word(pc + 2))));
      set_register(PC, pc + 4);
    } else if (op == 0xD0AE) {
      set_register(D0, get_register(D0) + peek32(get_register(FP) + sext16(word(pc + 2))));
      set_register(PC, pc + 4);
    } else if (op == 0x23C0) {
      poke32(peek32(pc + 2), get_register(D0));
      set_register(PC, pc + 6);
    } else if (op == 0x4E4F) {
      *event = {TARGET_WAITKIND_STOPPED, 5};
      return false;
    } else if (op == 0x4E40) {
      *event = {TARGET_WAITKIND_EXITED, int(get_register(D1))};
      return false;
    } else {
      *event = {TARGET_WAITKIND_STOPPED, 4};
      return false;
    }
    return true;
  }

  static void resume(process_thread_id, int step, int signal) {
    CpuBoard *b = current_;
    b->resumes_.push_back(std::string(step ? "s" : "c") + std::to_string(b->get_register(PC)) +
                          (signal != 0 ? "/" + std::to_string(signal) : ""));
    target_wait_status event = {TARGET_WAITKIND_STOPPED, 5};
    if (step) {
      b->execute(&event);
    } else {
      // A bound keeps a runaway test from hanging: it stops as if interrupted.
      event = {TARGET_WAITKIND_STOPPED, 2};
      for (int i = 0; i < 100000; i++)
        if (!b->execute(&event))
          break;
    }
    b->pending_ = event;
  }

  static process_thread_id wait(process_thread_id, target_wait_status *status) {
    *status = current_->pending_;
    return inferior_id;
  }

  static inline CpuBoard *current_;
  target_wait_status pending_ = {TARGET_WAITKIND_STOPPED, 5};
  std::vector<std::string> resumes_;
  int executed_ = 0;
  bool exited_ = false;
};

}  // namespace brix_test
