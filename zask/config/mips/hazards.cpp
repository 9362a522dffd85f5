// Pipeline hazards of the older MIPS processors: how many nops an
// instruction needs after the last ones, and whether the previous
// instruction may move into a branch's delay slot.
#include <cstring>

#include "zask/config/mips/mips.h"

namespace zask::mips {

namespace {

using namespace mips_insn;

// Hazards are worked out from emit_history, the record of the last two instructions, and from the
// opcode flags of the next one. nops_before_insn counts the nops a known instruction needs, while
// nops_before_other_output assumes the worst about whatever follows. may_fill_delay_slot decides
// whether the previous instruction may trade places with a branch, and needs to hear whether nops
// were put between them. These functions emit nothing and leave the history as it is.
const char here[] = "zask/config/mips/mips.hazards.cpp";

bool cop_delay_isa() { return isa_cop_delay(mips_options.isa) && !mips16_mode(); }

// These processors wait for coprocessor results in hardware, so software needs no nops for them.
bool cop_interlocks() {
  int a = mips_settings.arch;
  return a == CPU_VR4300 || a == CPU_VR5400 || a == CPU_VR5500 || a == CPU_SB1;
}

bool hilo_interlocks() {
  int a = mips_settings.arch;
  return a == CPU_R4010 || a == CPU_VR5500 || a == CPU_SB1;
}

// No gap between reading and rewriting HI or LO is needed on interlocked processors, nor for the
// multiplies flagged int_multiply when tuning for the R3900.
bool hilo_exempt(std::uint32_t n) { return hilo_interlocks() || (mips_settings.tune == CPU_R3900 && (n & int_multiply)); }

// An instruction without a table entry has no flags and a null name, so it raises no flag-based
// hazard at all.
std::uint32_t flags_of(const mips_insn &i) { return i.entry ? i.entry->flags : 0; }
const char *name_of(const mips_insn &i) { return i.entry ? i.entry->name : nullptr; }
// Bits 20 to 16: the word 0x8c820004, lw $2,4($4), gives 2.
unsigned rt_of(const mips_insn &i) { return (i.word >> 16) & 31; }
unsigned rd_of(const mips_insn &i) { return (i.word >> 11) & 31; }
unsigned fs_of(const mips_insn &i) { return (i.word >> 11) & 31; }
unsigned ft_of(const mips_insn &i) { return (i.word >> 16) & 31; }
bool starts(const char *s, const char *prefix) { return s && std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// The MIPS16 move to a 32-bit register stores the number in two pieces, the low three bits in bits
// 7 to 5 and the high two in bits 4 and 3. For register 29 the pieces are 5 and 0x18.
unsigned split_field_reg(std::uint32_t w) { return ((w >> 5) & 7) | (w & 0x18); }

}  // namespace

// True where a load's result is not ready for the very next instruction and the hardware does not
// wait. That is MIPS I, apart from the processors named here.
bool unprotected_load() {
  int a = mips_settings.arch;
  return mips_options.isa == ISA_MIPS1 && a != CPU_VR5400 && a != CPU_VR5500 && a != CPU_R3900;
}

// kind says how reg is numbered: 0 is a general register, 1 a floating point register, 2 a
// three-bit MIPS16 number that is first mapped to its real register. Kind 1 is not allowed in
// MIPS16 mode, kind 2 only there.
bool insn_uses_reg(const mips_insn *ip, unsigned reg, int kind) {
  if (kind == 2) {
    if (!mips16_mode()) msg_assert_fail(here, __LINE__, "insn_uses_reg");
    reg = static_cast<unsigned>(mips16_to_32_reg_map[reg & 7]);
    kind = 0;
  } else if (kind == 1 && mips16_mode()) {
    msg_assert_fail(here, __LINE__, "insn_uses_reg");
  }
  // Register 0 always reads as zero, so no instruction can depend on an earlier write to it.
  if (kind == 0 && reg == 0) return false;
  std::uint32_t n = flags_of(*ip), w = ip->word;
  if (!mips16_mode()) {
    if (kind == 1) {
      // Ignoring the lowest bit compares even/odd pairs, since a double occupies both: a write to
      // $f3 counts as used by a read of $f2.
      if ((n & read_fpr_s) && (((w >> 11) & 31) & ~1u) == (reg & ~1u)) return true;
      if ((n & read_fpr_t) && (((w >> 16) & 31) & ~1u) == (reg & ~1u)) return true;
      return false;
    }
    if ((n & read_gpr_s) && ((w >> 21) & 31) == reg) return true;
    if ((n & read_gpr_t) && ((w >> 16) & 31) == reg) return true;
    return false;
  }
  using namespace mips16_insn;
  const int *map = mips16_to_32_reg_map;
  if ((n & read_x) && static_cast<unsigned>(map[(w >> 8) & 7]) == reg) return true;
  if ((n & read_y) && static_cast<unsigned>(map[(w >> 5) & 7]) == reg) return true;
  if ((n & read_z) && static_cast<unsigned>(map[w & 7]) == reg) return true;
  if ((n & read_t) && reg == TREG) return true;
  if ((n & read_sp) && reg == SP) return true;
  if ((n & read_31) && reg == RA) return true;
  if ((n & read_gpr_x) && (w & 31) == reg) return true;
  return false;
}

bool last_load_delays_reg(unsigned reg) {
  std::uint32_t p = flags_of(emit_history.last);
  return !mips_options.noreorder && isa_cop_delay(mips_options.isa) &&
         ((p & coproc_read_delay) || (unprotected_load() && (p & load_delay))) && reg == rt_of(emit_history.last);
}

// The tests run from the strongest hazard of the last instruction downwards, and decided stops at
// the first that applies. With optimize 0 the nops are given without checking whether the result
// is used. On MIPS I, lw $2,0($4) followed by addu $3,$2,$5 needs one nop, but none if the addu
// reads other registers.
int nops_before_insn(const mips_insn *ip, bool *before_last_nop) {
  const emit_history_t &h = emit_history;
  std::uint32_t p = flags_of(h.last), b = flags_of(h.before_last), n = flags_of(*ip);
  int o = mips_settings.optimize;
  int nops = 0;
  bool decided = false;
  if (cop_delay_isa() && (((p & coproc_read_delay) && !cop_interlocks()) || (unprotected_load() && (p & load_delay)))) {
    nops = (o == 0 || insn_uses_reg(ip, rt_of(h.last), 0)) ? 1 : 0;
    decided = true;
  } else if (cop_delay_isa() && (((p & coproc_write_delay) && !cop_interlocks()) ||
                                 (mips_options.isa == ISA_MIPS1 && (p & coproc_load_delay)))) {
    // A general move into a floating point register delays only its readers. A write of the
    // condition code needs two nops before an instruction that tests it; otherwise any coprocessor
    // instruction gets one.
    if (p & write_fpr_t)
      nops = (o == 0 || insn_uses_reg(ip, ft_of(h.last), 1)) ? 1 : 0;
    else if (p & write_fpr_s)
      nops = (o == 0 || insn_uses_reg(ip, fs_of(h.last), 1)) ? 1 : 0;
    else if (o == 0 || ((p & write_cond_code) && (n & read_cond_code)))
      nops = 2;
    else
      nops = (n & coproc) ? 1 : 0;
    decided = true;
  } else if (cop_delay_isa() && (p & write_cond_code) && !cop_interlocks()) {
    nops = (o == 0 || (n & read_cond_code)) ? 1 : 0;
    decided = true;
  }
  // With fix7000 the result of mfhi or mflo must not be read by either of the next two
  // instructions: two nops directly after it, one if another instruction already stands between.
  if (!decided && mips_settings.fix7000 && (p & (read_hi | read_lo)) && insn_uses_reg(ip, rd_of(h.last), 0)) {
    nops = 2;
    decided = true;
  }
  if (!decided && mips_settings.fix7000 && (b & (read_hi | read_lo)) && insn_uses_reg(ip, rd_of(h.before_last), 0)) {
    nops = 1;
    decided = true;
  }
  // A multiply or divide that rewrites LO too early could spoil the value still being read, hence
  // two nops. The block for HI below follows the same rule.
  if (!decided && (p & read_lo)) {
    if (!hilo_exempt(n) && (o == 0 || (n & write_lo)))
      nops = 2;
    else if (mips16_mode() && (o == 0 || (n & mips16_insn::branch)))
      nops = 1;
    decided = true;
  }
  if (!decided && (p & read_hi)) {
    if (!hilo_exempt(n) && (o == 0 || (n & write_hi)))
      nops = 2;
    else if (mips16_mode() && (o == 0 || (n & mips16_insn::branch)))
      nops = 1;
  }

  // Only the hazards of the last instruction are dropped here; those of the one before it are
  // judged separately next.
  if (h.last_unreordered) nops = 0;
  bool bl = (cop_delay_isa() && (b & coproc_write_delay) && (b & write_cond_code) && (n & read_cond_code) &&
             !cop_interlocks()) ||
            ((b & read_lo) && (n & write_lo) && !hilo_exempt(n)) || ((b & read_hi) && (n & write_hi) && !hilo_exempt(n));
  if (h.before_last_unreordered) bl = false;
  // One instruction already separates the two, so a single nop completes the gap of two. The
  // caller learns through before_last_nop that the older instruction requires it.
  if (bl && nops == 0) nops = 1;
  *before_last_nop = bl;

  const char *last_name = name_of(h.last), *cur = name_of(*ip);
  if (mips_settings.fix_vr4122_bugs && last_name != nullptr && cur != nullptr) {
    int min = 0;
    // The prefix "macc" does not match "dmacc", so both are tested. Searching for "div" anywhere
    // in the name also finds ddiv and divu.
    if ((starts(last_name, "macc") || starts(last_name, "dmacc")) &&
        (std::strstr(cur, "div") != nullptr || (starts(last_name, "dmacc") && (starts(cur, "dmult") || starts(cur, "dmacc"))) ||
         std::strcmp(cur, "mtlo") == 0 || std::strcmp(cur, "mthi") == 0))
      min = 1;
    if (starts(last_name, "dmult") && (starts(cur, "dmult") || starts(cur, "dmacc"))) min = 1;
    if (nops < min) nops = min;
  }
  // An explicit nop fills one of the places itself: if two are needed, only one is added before
  // it.
  if (nops > 0 && !mips_options.noreorder && ip->word == nop_word()) --nops;
  return nops;
}

// Used when the next instruction is not known, so any result still in flight is taken to be needed
// at once. Condition codes and HI or LO ask for two nops, other delays for one. If only the older
// instruction is pending, one place is already filled.
int nops_before_other_output() {
  if (mips_options.noreorder) return 0;
  const emit_history_t &h = emit_history;
  std::uint32_t p = flags_of(h.last), b = flags_of(h.before_last);
  int nops = 0;
  bool cd = cop_delay_isa() && !cop_interlocks();
  if ((cd && (p & (coproc_read_delay | coproc_write_delay | write_cond_code))) ||
      (!hilo_interlocks() && (p & (read_hi | read_lo))) ||
      (!mips16_mode() && unprotected_load() && (p & load_delay)) ||
      (!mips16_mode() && mips_options.isa == ISA_MIPS1 && (p & coproc_load_delay))) {
    nops = 1;
    if ((cd && (p & write_cond_code)) || (!hilo_interlocks() && (p & (read_hi | read_lo)))) nops = 2;
    if (h.last_unreordered) nops = 0;
  } else if (((cd && (b & write_cond_code)) || (!hilo_interlocks() && (b & (read_hi | read_lo)))) &&
             !h.before_last_unreordered) {
    nops = 1;
  }
  const char *last_name = name_of(h.last);
  if (mips_settings.fix_vr4122_bugs && last_name != nullptr &&
      (starts(last_name, "macc") || starts(last_name, "dmacc") || starts(last_name, "dmult")) && nops < 1)
    nops = 1;
  return nops;
}

// Each test rules out one way in which running the previous instruction after the branch ip would
// change the program; true is left only when none applies.
bool may_fill_delay_slot(const mips_insn *ip, bool nops_emitted) {
  const emit_history_t &h = emit_history;
  const mips_insn &last = h.last;
  std::uint32_t p = flags_of(last), b = flags_of(h.before_last), n = flags_of(*ip);
  bool m16 = mips16_mode();
  bool cd = cop_delay_isa();
  if (mips_settings.optimize < 2) return false;
  if (mips_options.nomove) return false;
  if (nops_emitted) return false;
  if (!h.last_known) return false;
  // Taking an instruction out of the slot of an earlier branch would put this branch there
  // instead.
  if (h.last_in_delay_slot) return false;
  if (h.before_last_unreordered) return false;
  // A label stands between the two, so code jumping to it would also run the moved instruction.
  if (pending_labels != nullptr) return false;
  if (!m16 && h.last_frag->type == frag_machine_dependent) return false;
  // The branch would move closer to the instruction that sets the condition and could test it too
  // early.
  if (cd && (n & read_cond_code)) return false;
  // In the slot, the delay would run into the branch target, whose first instruction is not known
  // here. The next three tests have the same ground.
  if (cd && (p & (coproc_read_delay | coproc_write_delay | write_cond_code))) return false;
  if (!hilo_exempt(n) && (p & (read_hi | read_lo))) return false;
  if (!m16 && unprotected_load() && (p & load_delay)) return false;
  if (!m16 && mips_options.isa == ISA_MIPS1 && (p & coproc_load_delay)) return false;
  if (p & (uncond_branch | cond_branch | branch_likely | trap)) return false;
  // The branch would read the register before the moved instruction has written it.
  if (!m16 && (p & write_gpr_t) && insn_uses_reg(ip, rt_of(last), 0)) return false;
  if (!m16 && (p & write_gpr_d) && insn_uses_reg(ip, rd_of(last), 0)) return false;
  if (m16) {
    using namespace mips16_insn;
    std::uint32_t w = last.word;
    // The destination z is in bits 4 to 2, while insn_uses_reg reads a source z from bits 2 to 0.
    if (((p & write_x) && insn_uses_reg(ip, (w >> 8) & 7, 2)) || ((p & write_y) && insn_uses_reg(ip, (w >> 5) & 7, 2)) ||
        ((p & write_z) && insn_uses_reg(ip, (w >> 2) & 7, 2)) || ((p & write_t) && insn_uses_reg(ip, TREG, 0)) ||
        ((p & write_31) && insn_uses_reg(ip, RA, 0)) || ((p & write_gpr_y) && insn_uses_reg(ip, split_field_reg(w), 0)))
      return false;
  }
  // Both write the same register, so a swap would change which value survives, as with a load of
  // $31 before jal.
  if (!m16 && (p & write_gpr_t) &&
      (((n & write_gpr_d) && rt_of(last) == rd_of(*ip)) || ((n & write_gpr_31) && rt_of(last) == RA)))
    return false;
  if (!m16 && (p & write_gpr_d) &&
      (((n & write_gpr_d) && rd_of(last) == rd_of(*ip)) || ((n & write_gpr_31) && rd_of(last) == RA)))
    return false;
  if (m16 && (n & mips16_insn::write_31) &&
      ((p & mips16_insn::write_31) || ((p & mips16_insn::write_gpr_y) && split_field_reg(last.word) == RA)))
    return false;
  // The moved instruction would see the link address in place of the old value: move $4,$31 must
  // not slide behind a jal.
  if (!m16 && (n & write_gpr_d) && insn_uses_reg(&last, rd_of(*ip), 0)) return false;
  if (!m16 && (n & write_gpr_31) && insn_uses_reg(&last, RA, 0)) return false;
  if (m16 && (n & mips16_insn::write_31) && insn_uses_reg(&last, RA, 0)) return false;
  if (mips_settings.pic == PIC_EMBEDDED && insn_uses_reg(&last, AT, 0)) return false;
  // The previous instruction is what separates the older load from the branch. In lw $2, addu $5,
  // beq $2, moving the addu would leave the beq directly after the load.
  if (cd && ((b & coproc_read_delay) || (unprotected_load() && (b & load_delay))) &&
      insn_uses_reg(ip, rt_of(h.before_last), 0))
    return false;
  if ((n & read_cond_code) && (p & write_cond_code)) return false;
  if ((n & write_cond_code) && (p & read_cond_code)) return false;
  // A pc-relative MIPS16 instruction computes its result from its own place, which the swap
  // changes.
  if (m16 && (p & mips16_insn::read_pc)) return false;
  // An extended MIPS16 instruction is four bytes long and does not fit a delay slot.
  if (m16 && h.last_extended) return false;
  if (m16 && h.last_fixups[0] != nullptr) return false;
  if (p & sync) return false;
  return true;
}

}  // namespace zask::mips
