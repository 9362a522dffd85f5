// Macro instructions: the expansion of every table form that no single
// machine instruction implements.
#include <cstring>

#include "zask/config/mips/mips.h"

namespace zask::mips {

namespace {

// Turns one macro statement into a run of real instructions. macro() wraps the parsed instruction
// in an expander, whose expand() switches on the number kept in the table entry's mask field and
// emits through m(), the thin layer over macro_build. Immediates and branch targets are not passed
// along but read from the shared imm_operand and offset_operand, so those must be set beforehand.
// Within expand(), a case that uses $at ends in break and reaches at_check(), while one that
// leaves $at alone returns early. Hand-laid sequences sit between noreorder_begin() and
// noreorder_end(), which have to stay paired on each path.
const char here[] = "zask/config/mips/macro.cpp";

asm_expression constant(offsetT v) {
  asm_expression e;
  e.op = op_constant;
  e.add_number = v;
  return e;
}

bool is_const(const asm_expression &e) { return e.op == op_constant; }
// False for anything that is not a plain constant, so symbolic immediates fall through to the
// general path that loads them into a register.
bool const_in(const asm_expression &e, offsetT lo, offsetT hi) {
  return e.op == op_constant && e.add_number >= lo && e.add_number <= hi;
}

// Lives for one macro only, so its counter and flags start fresh for each statement.
struct expander {
  mips_insn *ip;
  int counter = 0;
  // Set where the need for $at depends on the operands; such cases test it to choose between
  // returning and breaking out to the $at check.
  int used_at = 0;
  bool likely = false;
  bool dbl = false;
  int d, s, t;
  asm_expression expr1;
  int saved_noreorder_depth = 0;

  explicit expander(mips_insn *insn) : ip(insn) {
    // The register numbers come straight from the instruction word: 0x00851000 gives d = 2, s = 4
    // and t = 5.
    d = static_cast<int>((ip->word >> 11) & 31);
    s = static_cast<int>((ip->word >> 21) & 31);
    t = static_cast<int>((ip->word >> 16) & 31);
    expr1 = constant(1);
  }

  template <typename... A>
  void m(asm_expression *ep, const char *name, const char *fmt, A... args) {
    macro_build(nullptr, &counter, ep, name, fmt, static_cast<int>(args)...);
  }
  void rrr(const char *name, int rd, int rs, int rt) { m(nullptr, name, "d,v,t", rd, rs, rt); }
  void imm(const char *name, int rt, int rs, asm_expression *ep) {
    // The logical immediates are zero-extended by the hardware and the others sign-extended, so
    // the two groups need different operand letters, i and j. A new zero-extended mnemonic must be
    // added to this test.
    bool unsigned_form = std::strcmp(name, "andi") == 0 || std::strcmp(name, "ori") == 0 || std::strcmp(name, "xori") == 0;
    m(ep, name, unsigned_form ? "t,r,i" : "t,r,j", rt, rs, JORB_RELOC_LO16);
  }
  void immv(const char *name, int rt, int rs, offsetT v) {
    asm_expression e = constant(v);
    imm(name, rt, rs, &e);
  }
  void shift(const char *name, int rd, int rt, int sa) { m(nullptr, name, "d,w,<", rd, rt, sa); }
  void li(int reg, asm_expression *ep, bool flag) { load_register(&counter, reg, ep, flag); }
  void move(int dst, int src) { copy_register(&counter, dst, src); }
  void nop() { m(nullptr, "nop", ""); }
  void br2(const char *name, int rs, int rt, asm_expression *ep) { m(ep, name, "s,t,p", rs, rt); }
  void br1(const char *name, int rs, asm_expression *ep) { m(ep, name, "s,p", rs); }
  // dist is a byte distance counted from the delay slot, not from the branch. A value of 8 lands
  // 12 bytes after the branch, skipping the delay slot and one more instruction. Adding or
  // removing an instruction in a sequence means changing its distance.
  void br2n(const char *name, int rs, int rt, offsetT dist) {
    asm_expression e = constant(dist);
    br2(name, rs, rt, &e);
  }
  void br1n(const char *name, int rs, offsetT dist) {
    asm_expression e = constant(dist);
    br1(name, rs, &e);
  }
  void brk(int code) { m(nullptr, "break", "c", code); }
  // The trap instructions came with ISA II: on ISA I (from the options,
  // which report the conflict, or from a .set) the checks keep their breaks.
  bool trap_checks() const { return mips_settings.trap && mips_options.isa != ISA_MIPS1; }
  void trap3(const char *name, int rs, int rt, int code) { m(nullptr, name, "s,t,q", rs, rt, code); }
  // Pending delays are flushed before the depth goes up, so that earlier hazards are settled ahead
  // of the sequence. Inside it nothing may be moved or inserted, because the branch distances
  // count exact instructions.
  void noreorder_begin() {
    mips_emit_delays(true);
    ++mips_options.noreorder;
    mips_settings.any_noreorder = 1;
  }
  void noreorder_end() { --mips_options.noreorder; }
  void at_check() {
    if (mips_options.noat) msg_warning("Macro used $at after \".set noat\"");
  }

  asm_symbol *sym() { return offset_operand.add_symbol; }
  char *variant(int size, int old_size, int new_size, int r1, int r2, bool r3 = false, bool warn = false) {
    return frag_start_variant(frag_machine_dependent, size, 0,
                              macro_variant_subtype(old_size, new_size, r1, r2, r3, warn), sym(), 0, nullptr);
  }

  // Names without an entry here come back unchanged, even when likely is set.
  const char *likely_name(const char *name) {
    if (!likely) return name;
    if (std::strcmp(name, "beq") == 0) return "beql";
    if (std::strcmp(name, "bne") == 0) return "bnel";
    if (std::strcmp(name, "bgez") == 0) return "bgezl";
    if (std::strcmp(name, "bgtz") == 0) return "bgtzl";
    if (std::strcmp(name, "blez") == 0) return "blezl";
    if (std::strcmp(name, "bltz") == 0) return "bltzl";
    return name;
  }
  void cbr2(const char *name, int rs, int rt) { br2(likely_name(name), rs, rt, &offset_operand); }
  void cbr1(const char *name, int rs) { br1(likely_name(name), rs, &offset_operand); }
  void always_true() {
    msg_warning("Branch %s is always true", ip->entry->name);
    m(&offset_operand, "b", "p");
  }
  void always_false() {
    if (!likely) {
      if (mips_settings.warn_macro_nops) msg_warning("Branch %s is always false (nop)", ip->entry->name);
      nop();
    } else {
      if (mips_settings.warn_macro_nops) msg_warning("Branch likely %s is always false", ip->entry->name);
      // A likely branch that is not taken cancels its delay slot. A nop would let the following
      // instruction run, so bnel of $0 with itself, which cannot be taken, stands in for it.
      br2("bnel", 0, 0, &offset_operand);
    }
  }

  void expand(int code);
  void branch_immediate(int base, int code);
  void load_store(int code);
  void la(int code);
  void jal_reload(bool with_nop);
  void unaligned(int code);
};

// The compare-and-branch of a register pair; base is the code of the plain
// register form (7 bge, 11 bgeu, ...).
void register_branch(expander &x, int base) {
  // Comparisons with $0 map to single branches where the hardware has one, which spares $at. The
  // general form sets $at with slt or sltu and tests it: bge s,t computes s < t and branches when
  // that is 0, while bgt and ble swap the operands to compute t < s.
  int s = x.s, t = x.t;
  switch (base) {
    case 7:  // bge
      if (t == 0) x.cbr1("bgez", s);
      else if (s == 0) x.cbr1("blez", t);
      else { x.rrr("slt", AT, s, t); x.cbr2("beq", AT, 0); x.used_at = 1; }
      break;
    case 11:  // bgeu
      if (t == 0) x.always_true();
      else if (s == 0) x.cbr2("beq", 0, t);
      else { x.rrr("sltu", AT, s, t); x.cbr2("beq", AT, 0); x.used_at = 1; }
      break;
    case 15:  // bgt
      if (t == 0) x.cbr1("bgtz", s);
      else if (s == 0) x.cbr1("bltz", t);
      else { x.rrr("slt", AT, t, s); x.cbr2("bne", AT, 0); x.used_at = 1; }
      break;
    case 19:  // bgtu
      if (t == 0) x.cbr2("bne", s, 0);
      else if (s == 0) x.always_false();
      else { x.rrr("sltu", AT, t, s); x.cbr2("bne", AT, 0); x.used_at = 1; }
      break;
    case 23:  // ble
      if (t == 0) x.cbr1("blez", s);
      else if (s == 0) x.cbr1("bgez", t);
      else { x.rrr("slt", AT, t, s); x.cbr2("beq", AT, 0); x.used_at = 1; }
      break;
    case 27:  // bleu
      if (t == 0) x.cbr2("beq", s, 0);
      else if (s == 0) x.always_true();
      else { x.rrr("sltu", AT, t, s); x.cbr2("beq", AT, 0); x.used_at = 1; }
      break;
    case 31:  // blt
      if (t == 0) x.cbr1("bltz", s);
      else if (s == 0) x.cbr1("bgtz", t);
      else { x.rrr("slt", AT, s, t); x.cbr2("bne", AT, 0); x.used_at = 1; }
      break;
    case 35:  // bltu
      if (t == 0) x.always_false();
      else if (s == 0) x.cbr2("bne", 0, t);
      else { x.rrr("sltu", AT, s, t); x.cbr2("bne", AT, 0); x.used_at = 1; }
      break;
  }
}

void expander::branch_immediate(int base, int /*code*/) {
  asm_expression &I = imm_operand;
  // The largest and smallest signed register values. Since max + 1 would leave the signed range,
  // bgt and ble settle that case before they increment.
  const offsetT max = gpr_64bit() ? 0x7fffffffffffffffLL : 0x7fffffffLL;
  const offsetT min = -max - 1;
  auto signed_ge = [&]() {  // bge s,I
    if (const_in(I, 0, 0)) cbr1("bgez", s);
    else if (const_in(I, 1, 1)) cbr1("bgtz", s);
    else if (is_const(I) && I.add_number <= min) always_true();
    else { set_at_compare(&counter, s, false); cbr2("beq", AT, 0); used_at = 1; }
  };
  auto unsigned_ge = [&]() {
    if (const_in(I, 0, 0)) always_true();
    else if (const_in(I, 1, 1)) cbr2("bne", s, 0);
    else { set_at_compare(&counter, s, true); cbr2("beq", AT, 0); used_at = 1; }
  };
  auto signed_lt = [&]() {
    if (const_in(I, 0, 0)) cbr1("bltz", s);
    else if (const_in(I, 1, 1)) cbr1("blez", s);
    else { set_at_compare(&counter, s, false); cbr2("bne", AT, 0); used_at = 1; }
  };
  auto unsigned_lt = [&]() {
    if (const_in(I, 0, 0)) always_false();
    else if (const_in(I, 1, 1)) cbr2("beq", s, 0);
    else { set_at_compare(&counter, s, true); cbr2("bne", AT, 0); used_at = 1; }
  };
  switch (base) {
    case 9: signed_ge(); break;
    case 13: unsigned_ge(); break;
    case 33: signed_lt(); break;
    case 37: unsigned_lt(); break;
    case 17:  // bgt
      // No signed register value exceeds max, so the branch is dropped here, before the increment
      // below can overflow the range.
      if (is_const(I) && I.add_number >= max) { always_false(); break; }
      if (!is_const(I)) msg_error("Unsupported large constant");
      ++I.add_number;
      signed_ge();
      break;
    case 21:  // bgtu
      // 0 is not above any unsigned value, and with 32-bit registers nothing is above 0xffffffff;
      // both are decided before the increment.
      if (s == 0 || (!gpr_64bit() && const_in(I, 0xffffffff, 0xffffffff))) { always_false(); break; }
      if (!is_const(I)) msg_error("Unsupported large constant");
      ++I.add_number;
      unsigned_ge();
      break;
    case 25:  // ble
      if (is_const(I) && I.add_number >= max) { always_true(); break; }
      if (!is_const(I)) msg_error("Unsupported large constant");
      ++I.add_number;
      signed_lt();
      break;
    case 29:  // bleu
      if (s == 0 || (!gpr_64bit() && const_in(I, 0xffffffff, 0xffffffff))) { always_true(); break; }
      if (!is_const(I)) msg_error("Unsupported large constant");
      ++I.add_number;
      unsigned_lt();
      break;
  }
}

bool native_rotate32() {
  return mips_options.isa == ISA_MIPS32R2 || mips_settings.arch == CPU_VR5400 || mips_settings.arch == CPU_VR5500;
}
bool native_rotate64() { return mips_settings.arch == CPU_VR5400 || mips_settings.arch == CPU_VR5500; }

void expander::expand(int code) {
  asm_expression &I = imm_operand;
  const char *name = ip->entry->name;
  switch (code) {
    case 0:
    case 42:
      noreorder_begin();
      // Absolute value: the branch skips the subtraction when s is not negative, and the copy to d
      // sits in its delay slot, so it happens either way. When d is s the slot still needs an
      // instruction, hence the nop.
      br1n("bgez", s, 8);
      if (d == s) nop(); else move(d, s);
      rrr(code == 0 ? "sub" : "dsub", d, 0, s);
      noreorder_end();
      return;
    case 1: case 2: case 43: case 44: {
      static const char *const im[] = {"addi", "addiu", "daddi", "daddiu"};
      static const char *const rr[] = {"add", "addu", "dadd", "daddu"};
      // Maps codes 1 and 2 to indexes 0 and 1, and 43 and 44 to 2 and 3, in step with the two name
      // tables.
      int k = code <= 2 ? code - 1 : code - 41;
      dbl = code >= 43;
      // Add immediates are signed 16-bit, so 0x7fff fits in one instruction, while 0x8000 has to
      // be loaded into $at first.
      if (const_in(I, -0x8000, 0x7fff)) { imm(im[k], t, s, &I); return; }
      li(AT, &I, dbl);
      rrr(rr[k], t, s, AT);
      break;
    }
    case 3: case 122: case 210: {
      const char *im = code == 3 ? "andi" : code == 122 ? "ori" : "xori";
      const char *rr = code == 3 ? "and" : code == 122 ? "or" : "xor";
      // These immediates are zero-extended, so the range is 0 to 0xffff; -1 goes through $at
      // although it would fit a signed field.
      if (const_in(I, 0, 0xffff)) { imm(im, t, s, &I); return; }
      li(AT, &I, gpr_64bit());
      rrr(rr, t, s, AT);
      break;
    }
    case 121:
      if (const_in(I, 0, 0xffff)) {
        imm("ori", t, s, &I);
        rrr("nor", t, t, 0);
        return;
      }
      li(AT, &I, gpr_64bit());
      rrr("nor", t, s, AT);
      break;
    case 185: case 186: case 65: case 66: {
      const char *im = code == 185 ? "addi" : code == 186 ? "addiu" : code == 65 ? "daddi" : "daddiu";
      const char *rr = code == 185 ? "sub" : code == 186 ? "subu" : code == 65 ? "dsub" : "dsubu";
      dbl = code == 65 || code == 66;
      // Subtraction becomes addition of the negated constant, so the range mirrors that of addi:
      // 0x8000 turns into -0x8000 and fits, while -0x8000 would need +0x8000 and does not.
      if (const_in(I, -0x7fff, 0x8000)) {
        immv(im, d, s, -I.add_number);
        return;
      }
      li(AT, &I, dbl);
      rrr(rr, d, s, AT);
      break;
    }
    case 114: move(d, s); return;
    case 91: li(t, &I, false); return;
    case 54: li(t, &I, true); return;
    case 94: li(t, &I, false); return;

    case 5: case 6: case 40: case 41:
      likely = code == 6 || code == 41;
      if (const_in(I, 0, 0)) { cbr2(code <= 6 ? "beq" : "bne", s, 0); return; }
      li(AT, &I, gpr_64bit());
      cbr2(code <= 6 ? "beq" : "bne", s, AT);
      break;
    case 7: case 8: case 11: case 12: case 15: case 16: case 19: case 20: case 23: case 24: case 27: case 28:
    case 31: case 32: case 35: case 36:
      // In these groups the even code is the likely variant of the odd code just below it, so 8 is
      // handled as 7 with likely set.
      likely = code % 2 == 0;
      register_branch(*this, likely ? code - 1 : code);
      if (!used_at) return;
      break;
    case 9: case 10: case 13: case 14: case 17: case 18: case 21: case 22: case 25: case 26: case 29: case 30:
    case 33: case 34: case 37: case 38:
      likely = code % 2 == 0;
      branch_immediate(likely ? code - 1 : code, code);
      if (!used_at) return;
      break;

    case 115: case 55:
      // The low half of a product is the same for signed and unsigned operands, so the unsigned
      // multiply serves here.
      m(nullptr, code == 115 ? "multu" : "dmultu", "s,t", s, t);
      m(nullptr, "mflo", "d", d);
      return;
    case 116: case 56:
      li(AT, &I, code == 56);
      m(nullptr, code == 116 ? "mult" : "dmult", "s,t", s, AT);
      m(nullptr, "mflo", "d", d);
      break;
    case 117: case 57: case 118: case 58: {
      bool d64 = code == 57 || code == 58, imm_form = code == 118 || code == 58;
      noreorder_begin();
      int rt = t;
      if (imm_form) { li(AT, &I, d64); rt = AT; }
      m(nullptr, d64 ? "dmult" : "mult", "s,t", s, rt);
      m(nullptr, "mflo", "d", d);
      // A signed product fits when HI repeats the sign bit of LO. d is filled with that sign bit
      // and compared with HI in $at: 0x10000 * 0x10000 leaves LO 0 and HI 1, so the check fires.
      // dsra32 adds 32 to its count, making 63 for the doubleword form.
      shift(d64 ? "dsra32" : "sra", d, d, 31);
      m(nullptr, "mfhi", "d", AT);
      if (!trap_checks()) {
        br2n("beq", d, AT, 8);
        nop();
        brk(6);
      } else {
        trap3("tne", d, AT, 6);
      }
      noreorder_end();
      // The check overwrote d with the sign fill, so the product is fetched from LO again.
      m(nullptr, "mflo", "d", d);
      break;
    }
    case 119: case 59: case 120: case 60: {
      bool d64 = code == 59 || code == 60, imm_form = code == 120 || code == 60;
      noreorder_begin();
      int rt = t;
      if (imm_form) { li(AT, &I, d64); rt = AT; }
      m(nullptr, d64 ? "dmultu" : "multu", "s,t", s, rt);
      // An unsigned product fits exactly when HI is 0, so d can take LO at once and needs no
      // second fetch.
      m(nullptr, "mfhi", "d", AT);
      m(nullptr, "mflo", "d", d);
      if (!trap_checks()) {
        br2n("beq", AT, 0, 8);
        nop();
        brk(6);
      } else {
        trap3("tne", AT, 0, 6);
      }
      noreorder_end();
      break;
    }
    case 49: case 45: case 123: case 61: {
      bool d64 = code == 45 || code == 61, rem = code == 123 || code == 61;
      // Here the divisor is register $0 itself, so the trap or break is emitted unconditionally
      // and no division follows.
      if (t == 0) {
        msg_warning("Divide by zero.");
        if (trap_checks()) trap3("teq", 0, 0, 7); else brk(7);
        return;
      }
      const char *div = d64 ? "ddiv" : "div";
      noreorder_begin();
      if (!trap_checks()) {
        // The division sits in the delay slot and is issued in either case; the branch skips the
        // break when the divisor is nonzero.
        br2n("bne", t, 0, 8);
        m(nullptr, div, "z,s,t", s, t);
        brk(7);
      } else {
        trap3("teq", t, 0, 7);
        m(nullptr, div, "z,s,t", s, t);
      }
      // Signed division overflows for just one pair, the most negative value divided by -1. $at
      // first holds -1 to test the divisor, then the most negative value to test the dividend.
      immv(d64 ? "daddiu" : "addiu", AT, 0, -1);
      // The distance must reach the final mflo or mfhi. With breaks and 32 bits, the delay slot
      // and the three instructions after it make 16 bytes. The doubleword form builds its constant
      // in two instructions, adding 4, and a trap replaces three instructions with one, saving 8.
      int n = !trap_checks() ? (d64 ? 20 : 16) : (d64 ? 12 : 8);
      br2n("bne", t, AT, n);
      if (!d64) {
        // This runs in the delay slot of the branch above, so it has to be a single instruction:
        // lui places 0x8000 in the upper half.
        asm_expression e = constant(0x80000000LL);
        m(&e, "lui", "t,u", AT, JORB_RELOC_HI16);
      } else {
        immv("daddiu", AT, 0, 1);
        // Shifts the 1 left by 63, giving the most negative doubleword.
        shift("dsll32", AT, AT, 31);
      }
      if (!trap_checks()) {
        br2n("bne", s, AT, 8);
        nop();
        noreorder_end();
        brk(6);
      } else {
        trap3("teq", s, AT, 6);
        noreorder_end();
      }
      m(nullptr, rem ? "mfhi" : "mflo", "d", d);
      break;
    }
    // Unsigned division cannot overflow, so only the zero check remains and $at is not used.
    case 51: case 47: case 125: case 63: {
      bool d64 = code == 47 || code == 63, rem = code == 125 || code == 63;
      const char *div = d64 ? "ddivu" : "divu";
      noreorder_begin();
      if (!trap_checks()) {
        br2n("bne", t, 0, 8);
        m(nullptr, div, "z,s,t", s, t);
        noreorder_end();
        brk(7);
      } else {
        trap3("teq", t, 0, 7);
        m(nullptr, div, "z,s,t", s, t);
        noreorder_end();
      }
      m(nullptr, rem ? "mfhi" : "mflo", "d", d);
      return;
    }
    case 50: case 46: case 52: case 48: case 124: case 62: case 126: case 64: {
      bool d64 = code == 46 || code == 48 || code == 62 || code == 64;
      bool rem = code == 124 || code == 62 || code == 126 || code == 64;
      bool uns = code == 52 || code == 48 || code == 126 || code == 64;
      if (const_in(I, 0, 0)) {
        msg_warning("Divide by zero.");
        if (trap_checks()) trap3("teq", 0, 0, 7); else brk(7);
        return;
      }
      if (const_in(I, 1, 1)) {
        if (rem) move(d, 0); else move(d, s);
        return;
      }
      // Dividing by -1 is a negation with remainder 0. The unsigned forms are excluded because
      // there the same bits mean the largest value, not -1.
      if (const_in(I, -1, -1) && !uns) {
        if (rem) move(d, 0);
        else m(nullptr, d64 ? "dneg" : "neg", "d,w", d, s);
        return;
      }
      li(AT, &I, d64);
      m(nullptr, uns ? (d64 ? "ddivu" : "divu") : (d64 ? "ddiv" : "div"), "z,s,t", s, AT);
      m(nullptr, rem ? "mfhi" : "mflo", "d", d);
      break;
    }

    case 128: case 127: {
      bool d64 = code == 127;
      if (d64 ? native_rotate64() : native_rotate32()) {
        // The hardware rotates right only, so a left rotate uses the negated count. When d is also
        // s, negating into d would destroy the value before it is rotated, so $at takes the count
        // instead.
        int x = d == s ? AT : d;
        m(nullptr, d64 ? "dnegu" : "negu", "d,w", x, t);
        m(nullptr, d64 ? "drorv" : "rorv", "d,t,s", d, s, x);
        if (x != AT) return;
        used_at = 1;
        break;
      }
      // Variable shifts use only the low bits of the count, so -t serves as 32 - t: for t = 8 the
      // count -8 acts as 24, and s >> 24 is joined with s << 8. d is written only after the $at
      // half is done, so d may be the same register as s.
      rrr(d64 ? "dsubu" : "subu", AT, 0, t);
      m(nullptr, d64 ? "dsrlv" : "srlv", "d,t,s", AT, s, AT);
      m(nullptr, d64 ? "dsllv" : "sllv", "d,t,s", d, s, t);
      rrr("or", d, d, AT);
      break;
    }
    case 132: case 131: {
      bool d64 = code == 131;
      if (d64 ? native_rotate64() : native_rotate32()) {
        m(nullptr, d64 ? "drorv" : "rorv", "d,t,s", d, s, t);
        return;
      }
      rrr(d64 ? "dsubu" : "subu", AT, 0, t);
      m(nullptr, d64 ? "dsllv" : "sllv", "d,t,s", AT, s, AT);
      m(nullptr, d64 ? "dsrlv" : "srlv", "d,t,s", d, s, t);
      rrr("or", d, d, AT);
      break;
    }
    case 130: case 134: case 129: case 133: {
      bool d64 = code == 129 || code == 133, left = code == 130 || code == 129;
      if (!is_const(I)) msg_error("Improper rotate count");
      // Counts wrap at the register width, so rotating a word by 33 equals rotating by 1.
      int r = static_cast<int>(I.add_number & (d64 ? 63 : 31));
      if (!d64) {
        if (native_rotate32()) {
          shift("ror", d, s, left ? (32 - r) & 31 : r);
          return;
        }
        // A zero count needs its own path, as the opposite shift below would be 32, which does not
        // fit the five-bit field.
        if (r == 0) { shift("srl", d, s, 0); return; }
        shift(left ? "sll" : "srl", AT, s, r);
        shift(left ? "srl" : "sll", d, s, 32 - r);
        rrr("or", d, d, AT);
        break;
      }
      if (native_rotate64()) {
        int rr = left ? (64 - r) & 63 : r;
        // The shift field holds 0 to 31; the 32 variants add 32, so a right rotate by 40 is dror32
        // with 8.
        if (rr < 32) shift("dror", d, s, rr); else shift("dror32", d, s, rr - 32);
        return;
      }
      if (r == 0) { shift("dsrl", d, s, 0); return; }
      const char *first = left ? "dsll" : "dsrl", *first32 = left ? "dsll32" : "dsrl32";
      const char *second = left ? "dsrl" : "dsll", *second32 = left ? "dsrl32" : "dsll32";
      if (r >= 32) shift(first32, AT, s, r - 32); else shift(first, AT, s, r);
      // The two counts add up to 64: a rotate by 8 pairs a shift of 8 with one of 56, written as
      // the 32 variant with 24.
      if (64 - r >= 32) shift(second32, d, s, (32 - r) & 31); else shift(second, d, s, 64 - r);
      rrr("or", d, d, AT);
      break;
    }

    case 149:
      // Equality becomes a test for zero: xor is 0 only when both registers match, and sltiu with
      // 1 yields 1 only for 0. With $0 on one side the xor is not needed.
      if (s == 0) immv("sltiu", d, t, 1);
      else if (t == 0) immv("sltiu", d, s, 1);
      else { rrr("xor", d, s, t); immv("sltiu", d, d, 1); }
      return;
    case 165:
      // Here sltu from $0 gives 1 for any nonzero value, the opposite of the test above.
      if (s == 0) rrr("sltu", d, 0, t);
      else if (t == 0) rrr("sltu", d, 0, s);
      else { rrr("xor", d, s, t); rrr("sltu", d, 0, d); }
      return;
    case 150: case 166: {
      bool eq = code == 150;
      if (const_in(I, 0, 0)) {
        if (eq) immv("sltiu", d, s, 1); else rrr("sltu", d, 0, s);
        return;
      }
      if (s == 0) {
        if (eq) {
          msg_warning("Instruction %s: result is always false", name);
          move(d, 0);
        } else {
          msg_warning("Instruction %s: result is always true", name);
          immv(gpr_64bit() ? "daddiu" : "addiu", d, 0, 1);
        }
        return;
      }
      // The goal is a value that is 0 only when s equals the constant. xori does this for 0 to
      // 0xffff; for small negatives the negated constant is added, so comparing with -5 computes s
      // + 5. Other values go through $at.
      if (const_in(I, 0, 0xffff)) {
        imm("xori", d, s, &I);
      } else if (const_in(I, -0x7fff, -1)) {
        immv(gpr_64bit() ? "daddiu" : "addiu", d, s, -I.add_number);
      } else {
        li(AT, &I, gpr_64bit());
        rrr("xor", d, s, AT);
        used_at = 1;
      }
      if (eq) immv("sltiu", d, d, 1); else rrr("sltu", d, 0, d);
      if (!used_at) return;
      break;
    }
    case 151: case 153:
      rrr(code == 151 ? "slt" : "sltu", d, s, t);
      // Computes the opposite comparison, then flips its 0 or 1: s >= t is the inverse of s < t.
      immv("xori", d, d, 1);
      return;
    case 152: case 154:
      if (const_in(I, -0x8000, 0x7fff)) {
        imm(code == 152 ? "slti" : "sltiu", d, s, &I);
      } else {
        li(AT, &I, gpr_64bit());
        rrr(code == 152 ? "slt" : "sltu", d, s, AT);
        used_at = 1;
      }
      immv("xori", d, d, 1);
      if (!used_at) return;
      break;
    case 155: case 157: rrr(code == 155 ? "slt" : "sltu", d, t, s); return;
    case 156: case 158:
      li(AT, &I, gpr_64bit());
      rrr(code == 156 ? "slt" : "sltu", d, AT, s);
      break;
    case 159: case 161:
      rrr(code == 159 ? "slt" : "sltu", d, t, s);
      immv("xori", d, d, 1);
      return;
    case 160: case 162:
      li(AT, &I, gpr_64bit());
      rrr(code == 160 ? "slt" : "sltu", d, AT, s);
      immv("xori", d, d, 1);
      break;
    case 163: case 164:
      if (const_in(I, -0x8000, 0x7fff)) { imm(code == 163 ? "slti" : "sltiu", d, s, &I); return; }
      li(AT, &I, gpr_64bit());
      rrr(code == 163 ? "slt" : "sltu", d, s, AT);
      break;

    case 188: case 189: case 190: case 191: case 192: case 193:
      li(AT, &I, gpr_64bit());
      // The mnemonic of the macro is reused with register operands, so only the constant has to be
      // loaded.
      m(nullptr, name, "s,t", s, AT);
      break;
    case 194: case 195: {
      if (mips_options.isa != ISA_MIPS1) msg_assert_fail(here, __LINE__, "macro");
      int fd = static_cast<int>((ip->word >> 6) & 31), fs = static_cast<int>((ip->word >> 11) & 31);
      noreorder_begin();
      // t keeps the old FPU control word for the whole sequence and is written back after the
      // conversion. An fd, fs pair is converted between the two writes, while the changed rounding
      // mode is in force.
      m(nullptr, "cfc1", "t,G", t, 31);
      m(nullptr, "cfc1", "t,G", t, 31);
      nop();
      immv("ori", AT, t, 3);
      // Together the two steps force the low two bits to 01, rounding toward zero, whatever they
      // were: or with 3 gives 11, xor with 2 gives 01. The other control bits are kept.
      immv("xori", AT, AT, 2);
      m(nullptr, "ctc1", "t,G", AT, 31);
      nop();
      m(nullptr, code == 194 ? "cvt.w.d" : "cvt.w.s", "D,S", fd, fs);
      m(nullptr, "ctc1", "t,G", t, 31);
      nop();
      noreorder_end();
      break;
    }
    case 211: case 212: case 213: case 214: {
      static const char *const c[] = {"c0", "c1", "c2", "c3"};
      m(nullptr, c[code - 211], "C", ip->word);
      return;
    }

    case 74: case 53: la(code); return;
    case 76: case 78: case 88: case 90: case 100: case 113: case 96: case 97: case 85: case 86: case 110: case 112:
    case 102: case 104: case 106: case 108: case 82: case 83: case 84: case 81: case 73: case 168: case 170:
    case 172: case 139: case 140: case 147: case 148: case 182: case 184: case 174: case 176: case 178: case 180:
    case 144: case 145: case 146: case 143: case 137:
      load_store(code);
      return;

    case 68:
      // A jump holds an absolute target, so position-independent code takes the pc-relative branch
      // instead.
      if (mips_settings.pic == PIC_NONE) m(&offset_operand, "j", "a");
      else m(&offset_operand, "b", "p");
      return;
    case 69: case 70: {
      int rd = code == 69 ? RA : d;
      // Under this convention the callee works out its global pointer from $25, so a call through
      // another register is only warned about, not refused.
      if (mips_settings.pic == PIC_SVR4 && s != PIC_CALL_REG) msg_warning("MIPS PIC call to register other than $25");
      m(nullptr, "jalr", "d,s", rd, s);
      // In the old ABI a call may destroy the global pointer, so it is reloaded from its stack
      // slot; the new ABIs make the callee preserve it.
      if (mips_settings.pic == PIC_SVR4 && !new_abi()) jal_reload(false);
      return;
    }
    case 71: {
      const int gp = mips_settings.gp_register;
      const bool a64 = addr_64bit();
      const char *addr_load = a64 ? "ld" : "lw";
      if (mips_settings.pic == PIC_NONE) {
        m(&offset_operand, "jal", "a");
        return;
      }
      if (mips_settings.pic == PIC_EMBEDDED) {
        m(&offset_operand, "bal", "p");
        at_check();
        return;
      }
      if (mips_settings.pic != PIC_SVR4) msg_internal_abort(here, __LINE__, "macro");
      if (new_abi()) {
        if (!mips_settings.xgot) {
          frag_ensure_room(4);
          m(&offset_operand, addr_load, "t,o(b)", PIC_CALL_REG, JORB_RELOC_MIPS_CALL16, gp);
          variant(0, 0, 0, -4, 0);
        } else {
          // Room for both forms at once, 12 bytes of the long sequence and 8 of the alternative,
          // so the fragment is not split between them.
          frag_ensure_room(20);
          m(&offset_operand, "lui", "t,u", PIC_CALL_REG, JORB_RELOC_MIPS_CALL_HI16);
          rrr(a64 ? "daddu" : "add", PIC_CALL_REG, PIC_CALL_REG, gp);
          m(&offset_operand, addr_load, "t,o(b)", PIC_CALL_REG, JORB_RELOC_MIPS_CALL_LO16, PIC_CALL_REG);
          char *p = variant(8, 12, 8, 0, 4);
          macro_build(p, &counter, &offset_operand, addr_load, "t,o(b)", PIC_CALL_REG, JORB_RELOC_MIPS_GOT_PAGE, gp);
          macro_build(p + 4, &counter, &offset_operand, a64 ? "daddiu" : "addi", "t,r,j", PIC_CALL_REG, PIC_CALL_REG,
                      JORB_RELOC_MIPS_GOT_OFST);
        }
        build_pic_call_jalr(&counter, &offset_operand);
        return;
      }
      frag_ensure_room(40);
      char *p;
      if (!mips_settings.xgot) {
        m(&offset_operand, addr_load, "t,o(b)", PIC_CALL_REG, JORB_RELOC_MIPS_CALL16, gp);
        nop();
        p = variant(4, 0, 4, -8, 0);
      } else {
        // The short form opens with a load through gp. If the preceding instruction has just
        // loaded gp, that form needs a leading nop, and g adds its 4 bytes to the sizes and
        // offsets below. The long form opens with lui, which does not read gp.
        int g = last_load_delays_reg(static_cast<unsigned>(gp)) ? 4 : 0;
        m(&offset_operand, "lui", "t,u", PIC_CALL_REG, JORB_RELOC_MIPS_CALL_HI16);
        rrr(a64 ? "daddu" : "addu", PIC_CALL_REG, PIC_CALL_REG, gp);
        m(&offset_operand, addr_load, "t,o(b)", PIC_CALL_REG, JORB_RELOC_MIPS_CALL_LO16, PIC_CALL_REG);
        nop();
        // The long form is 16 bytes: lui, add, load and nop. The alternative is load, nop and add,
        // 12 bytes, or 16 with the leading nop.
        p = variant(12 + g, 16, 12 + g, g, 8 + g);
        if (g == 4) {
          macro_build(p, &counter, nullptr, "nop", "");
          p += 4;
        }
        macro_build(p, &counter, &offset_operand, addr_load, "t,o(b)", PIC_CALL_REG, JORB_RELOC_MIPS_GOT16, gp);
        p += 4;
        macro_build(p, &counter, nullptr, "nop", "");
        p += 4;
      }
      // Writes the last instruction of the alternative for both branches above, so p must point
      // just past what they have written.
      macro_build(p, &counter, &offset_operand, a64 ? "daddiu" : "addiu", "t,r,j", PIC_CALL_REG, PIC_CALL_REG,
                  JORB_RELOC_LO16);
      build_pic_call_jalr(&counter, &offset_operand);
      jal_reload(true);
      return;
    }

    case 92: case 93: case 95: case 72: case 136: case 80: case 142: case 198: case 200: case 202: case 196:
    case 204: case 206: case 208: case 203: case 197: case 207: case 209: case 199: case 201: case 205:
      unaligned(code);
      return;

    default:
      msg_error("Macro %s not implemented yet", name);
      at_check();
      return;
  }
  at_check();
}

// Reloads gp after a call. A negative offset means no save slot is known, so it warns and emits
// nothing. The other two warnings set their flag as they fire, so they are not repeated until the
// flag is cleared, and the load is still emitted.
void expander::jal_reload(bool with_nop) {
  if (mips_settings.cprestore_offset < 0) {
    msg_warning("No .cprestore pseudo-op used in PIC code");
    return;
  }
  if (!mips_settings.mips_frame_register_valid) {
    msg_warning("No .frame pseudo-op used in PIC code");
    mips_settings.mips_frame_register_valid = 1;
  }
  if (!mips_settings.cprestore_valid) {
    msg_warning("No .cprestore pseudo-op used in PIC code");
    mips_settings.cprestore_valid = 1;
  }
  // Under noreorder the delay slot of the call is not filled automatically; the nop takes it, so
  // the reload runs after the callee returns.
  if (with_nop && mips_options.noreorder) nop();
  asm_expression e = constant(mips_settings.cprestore_offset);
  macro_build_ldst_constoffset(nullptr, &counter, &e, addr_64bit() ? "ld" : "lw", mips_settings.gp_register,
                               mips_settings.mips_frame_register);
}

}  // namespace

void macro(mips_insn *ip) {
  if (mips16_mode()) msg_assert_fail(here, __LINE__, "macro");
  // The absolute section (.struct, .offset) has no frags to split: the
  // statement's bytes are refused there and go to .text.
  if (reloc_op_frag == current_frag && current_section != &jorb_abs_section) {
    // The expansion must not share a fragment with the preceding relocation operator, so that
    // fragment is closed and a new one begun.
    frag_close_as_fill(current_frag);
    frag_new(0);
  }
  expander x(ip);
  // For macro entries the mask field is not a bit mask but the number of the expansion.
  x.expand(static_cast<int>(ip->entry->mask));
}

// The expansions of addresses, memory access, constants and unaligned
// access live in memory.cpp; they share the expander through these.
void expand_la(mips_insn *ip, int code);
void expand_load_store(mips_insn *ip, int code);
void expand_memory_misc(mips_insn *ip, int code);

namespace {
// Only ip is handed over, so these functions do not see this object's counter or used_at. expand()
// returns right after them without its own $at check.
void expander::la(int code) { expand_la(ip, code); }
void expander::load_store(int code) { expand_load_store(ip, code); }
void expander::unaligned(int code) { expand_memory_misc(ip, code); }
}  // namespace

}  // namespace zask::mips
