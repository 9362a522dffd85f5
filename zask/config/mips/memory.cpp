// Macro instructions that form addresses and reach memory: la and dla,
// loads and stores with wide or symbolic addresses under each code model,
// two-word accesses, floating constants and unaligned accesses.
#include <cstring>

#include "zask/config/mips/mips.h"

namespace zask::mips {

// Expands one parsed macro instruction into a run of machine instructions. Each entry point builds
// a memory_expander from the instruction word and picks a sequence by its numeric code. The
// address itself sits in the shared offset_operand, which the methods edit in place and often
// restore, so the order of edits matters. Where the best sequence depends on facts about the
// symbol not yet settled, one form is emitted at once and a second is written into a variant frag
// whose sizes and relocation offsets must match the bytes emitted. The temporary is the target
// register when it can be overwritten early, otherwise $at, and a closing check warns if $at was
// taken under noat.
void expand_la(mips_insn *ip, int code);
void expand_load_store(mips_insn *ip, int code);
void expand_memory_misc(mips_insn *ip, int code);

namespace {

const char here[] = "zask/config/mips/memory.cpp";

asm_expression constant(offsetT v) {
  asm_expression e;
  e.op = op_constant;
  e.add_number = v;
  return e;
}

bool fits16(offsetT v) { return v >= -0x8000 && v <= 0x7fff; }
// True when the value survives a round trip through 32 signed bits: 0x7fffffff passes, while
// 0x80000000 comes back negative and fails.
bool sext32(offsetT v) { return v == static_cast<std::int32_t>(v); }

// Holds the state of a single expansion, so an object must not be reused for a second macro.
// Register number 0 in b means that there is no base to add. Because ep is a reference to the
// global operand, a change made through it is seen by the callers as well.
struct memory_expander {
  int counter = 0;
  // Nonzero once $at is taken. It also steers code selection: the 64-bit symbol sequences use $at
  // as a second scratch register only while this is still 0.
  int used_at = 0;
  int t, b;
  int gp = mips_settings.gp_register;
  bool a64 = addr_64bit();
  const char *addr_load = a64 ? "ld" : "lw";
  const char *addr_add = a64 ? "daddu" : new_abi() ? "add" : "addu";
  const char *addr_add_imm = a64 ? "daddiu" : new_abi() ? "addi" : "addiu";
  // Differs from addr_add_imm for 32-bit addresses under a new ABI, where the address form is addi
  // and this one stays addiu. The same split holds between plain_add and addr_add.
  const char *plain_add_imm = a64 ? "daddiu" : "addiu";
  const char *plain_add = a64 ? "daddu" : "addu";
  asm_expression &ep = offset_operand;

  explicit memory_expander(mips_insn *ip) {
    t = static_cast<int>((ip->word >> 16) & 31);
    b = static_cast<int>((ip->word >> 21) & 31);
  }

  template <typename... A>
  void m(char *place, asm_expression *e, const char *name, const char *fmt, A... args) {
    // A null place appends the instruction to the output; a non-null one writes it at that spot
    // inside a variant. Callers must step their pointer by 4 after each instruction they place.
    macro_build(place, &counter, e, name, fmt, static_cast<int>(args)...);
  }
  void rrr(char *place, const char *name, int rd, int rs, int rt) { m(place, nullptr, name, "d,v,t", rd, rs, rt); }
  void imm(char *place, const char *name, int rt, int rs, asm_expression *e, reloc_code r) {
    m(place, e, name, "t,r,j", rt, rs, r);
  }
  void immv(char *place, const char *name, int rt, int rs, offsetT v) {
    asm_expression e = constant(v);
    imm(place, name, rt, rs, &e, JORB_RELOC_LO16);
  }
  void mem(char *place, const char *op, const char *fmt, int reg, asm_expression *e, reloc_code r, int base) {
    m(place, e, op, fmt, reg, r, base);
  }
  void memv(char *place, const char *op, const char *fmt, int reg, offsetT v, int base) {
    asm_expression e = constant(v);
    mem(place, op, fmt, reg, &e, JORB_RELOC_LO16, base);
  }
  void nop(char *place) { m(place, nullptr, "nop", ""); }
  void shift(const char *name, int rd, int rt, int sa) { m(nullptr, nullptr, name, "d,w,<", rd, rt, sa); }
  void lui(char *place, asm_expression *e, int reg) { macro_build_lui(place, &counter, e, reg); }
  // Opens the alternate for code just emitted. old_size counts the bytes before this point that
  // the alternate would replace, and new_size the bytes the caller then writes through the
  // returned pointer. r1 and r2 locate the relocated instructions relative to the start of the
  // alternate, so negative values reach back into the emitted code: -12 is three instructions
  // earlier. r3 is set where two memory words each carry a low half. The symbol comes from ep, so
  // call this before ep is overwritten.
  char *variant(int size, int old_size, int new_size, int r1, int r2, bool r3 = false, bool warn = false) {
    return frag_start_variant(frag_machine_dependent, size, 0,
                              macro_variant_subtype(old_size, new_size, r1, r2, r3, warn), ep.add_symbol, 0, nullptr);
  }
  // Called with the combined length of both forms before the first instruction, so that the
  // emitted code and its alternate stay in one frag and the byte offsets given to variant hold.
  void grow(unsigned long n) { frag_ensure_room(n); }
  void at_check() {
    if (used_at && mips_options.noat) msg_warning("Macro used $at after \".set noat\"");
  }
  bool gp_candidate() {
    // The cap of 0x7ff0 leaves room for a two-word access: its second offset is at most 0x7ff4,
    // still a positive 16-bit value. Constants fail the first test, so they never take the
    // gp-relative form.
    return ep.op == op_symbol && ep.add_number >= 0 && ep.add_number <= 0x7ff0 && !nopic_need_relax(ep.add_symbol, true);
  }
  // Embedded PIC: a difference whose subtracted symbol lies here.
  bool local_difference() {
    // Requires the subtracted symbol to be in the section being assembled, where its distance from
    // the emitted instructions is fixed and a pc-relative pair can express the difference. An
    // equated symbol is looked through one level, to the symbol in its expression.
    if (mips_settings.pic != PIC_EMBEDDED || ep.op != op_subtract || ep.op_symbol == nullptr) return false;
    asm_symbol *s = ep.op_symbol;
    asection *sec;
    if (symbol_is_constant(s))
      sec = symbol_section_of(s);
    else if (symbol_is_equated(s) && symbol_expression_of(s)->add_symbol != nullptr)
      sec = symbol_section_of(symbol_expression_of(s)->add_symbol);
    else
      return false;
    return sec == current_section;
  }
  // Raises optimize to 2 for this one lui and then puts it back. The callers pass variant fixed
  // byte counts, such as -16 for a load four instructions back, so no filler may appear between
  // that load and the lui.
  void lui_held(asm_expression *e, int reg) {
    int saved = mips_settings.optimize;
    mips_settings.optimize = 2;
    lui(nullptr, e, reg);
    mips_settings.optimize = saved;
  }

  // A constant address whose low half leaves no room for the second word's
  // 4 (its offset field would wrap to -0x8000).
  bool second_word_wraps() const {
    // Take 0x12347ffc: the second word is at 0x12348000, whose low half reads as -0x8000. With the
    // upper half still 0x1234, the access would land at 0x12338000, which is 0x10000 too low.
    return ep.op == op_constant && static_cast<std::int16_t>(ep.add_number & 0xffff) > 0x7ffb;
  }
  // The first word's address in $at, as la builds it, and both words off it.
  void pair_through_at(const char *op, const char *fmt, int first, int second) {
    used_at = 1;
    // An offset from 0x7ffc to 0x7fff fits one add to the base; a wider constant is loaded whole
    // and the base added after it. Either way $at ends as the full address and the words use
    // offsets 0 and 4.
    if (fits16(ep.add_number)) {
      imm(nullptr, addr_add_imm, AT, b, &ep, JORB_RELOC_LO16);
    } else {
      load_register(&counter, AT, &ep, a64);
      if (b != 0) rrr(nullptr, addr_add, AT, AT, b);
    }
    memv(nullptr, op, fmt, first, 0, AT);
    memv(nullptr, op, fmt, second, 4, AT);
  }

  // A pair of 32-bit registers is the one named and the next; $31 (or $f31)
  // has none, and register 32 would spill into the encoding's next field.
  bool pair_exists(bool fpr) const {
    if (t < 31) return true;
    if (fpr)
      msg_error("Invalid float register number (%d)", t + 1);
    else
      msg_error("Invalid register number (%d)", t + 1);
    return false;
  }

  void la(bool dla);
  void load_store(const char *op, const char *fmt, bool store, bool at_tmp);
  void two_word(const char *op, const char *fmt, bool coproc_reg);
  void lwc1_pair(const char *op, int freg, asm_expression *e, reloc_code r, int base);
};

// Chooses a sequence by operand kind, then by PIC model, GOT size and ABI. Most branches leave the
// symbol's address in tmp and let the shared add at the end bring in the base. A branch that must
// add the base earlier sets b to 0 and tmp to t, which turns that final add off.
void memory_expander::la(bool dla) {
  if (dla && !gpr_64bit()) msg_warning("dla used to load 32-bit register");
  if (!dla && mips_settings.abi == ABI_N64) msg_warning("la used to load 64-bit address");
  // A small constant needs one add-immediate to the base; with base 0 this simply loads the
  // constant.
  if (ep.op == op_constant && fits16(ep.add_number)) {
    imm(nullptr, dla || a64 ? "daddiu" : addr_add_imm, t, b, &ep, JORB_RELOC_LO16);
    return;
  }
  int tmp = t;
  // When target and base are the same register, building the address in it would destroy the base
  // before it is added, so the work moves to $at.
  if (t == b) {
    tmp = AT;
    used_at = 1;
  }
  const bool pic_plain = mips_settings.pic == PIC_NONE || mips_settings.pic == PIC_EMBEDDED;
  if (local_difference()) {
    const char *add = dla || a64 ? "daddu" : "addu", *op = dla || a64 ? "daddiu" : "addiu";
    if (b == 0) {
      m(nullptr, &ep, "lui", "t,u", t, JORB_RELOC_PCREL_HI16_S);
      imm(nullptr, op, t, t, &ep, JORB_RELOC_PCREL_LO16);
    } else {
      m(nullptr, &ep, "lui", "t,u", tmp, JORB_RELOC_PCREL_HI16_S);
      rrr(nullptr, add, tmp, tmp, b);
      imm(nullptr, op, t, tmp, &ep, JORB_RELOC_PCREL_LO16);
    }
    at_check();
    return;
  }
  if (ep.op != op_constant && ep.op != op_symbol) {
    msg_error("expression too complex");
    // After the error the operand is treated as its plain number, so expansion continues down a
    // defined path.
    ep.op = op_constant;
  }
  if (ep.op == op_constant) {
    load_register(&counter, tmp, &ep, (dla && pic_plain) || a64);
  } else if (mips_settings.pic == PIC_NONE && a64) {
    // Builds the upper and lower halves in separate registers so that the two chains do not wait
    // on each other. For 0x123456789abcdef0 the parts are 0x1234, 0x5679, 0x9abd and 0xdef0, the
    // middle two raised by 1 because the part below is sign-extended as negative. tmp becomes
    // 0x12345679 and, shifted by 32, 0x1234567900000000; $at becomes 0xffffffff9abcdef0; their sum
    // is the address.
    if (used_at == 0 && !mips_options.noat) {
      m(nullptr, &ep, "lui", "t,u", tmp, JORB_RELOC_MIPS_HIGHEST);
      m(nullptr, &ep, "lui", "t,u", AT, JORB_RELOC_HI16_S);
      imm(nullptr, "daddiu", tmp, tmp, &ep, JORB_RELOC_MIPS_HIGHER);
      imm(nullptr, "daddiu", AT, AT, &ep, JORB_RELOC_LO16);
      shift("dsll32", tmp, tmp, 0);
      rrr(nullptr, "daddu", tmp, tmp, AT);
      used_at = 1;
    } else {
      // With no second scratch register, the same four parts go through tmp one after another. It
      // is also six instructions, but each depends on the one before.
      m(nullptr, &ep, "lui", "t,u", tmp, JORB_RELOC_MIPS_HIGHEST);
      imm(nullptr, "daddiu", tmp, tmp, &ep, JORB_RELOC_MIPS_HIGHER);
      shift("dsll", tmp, tmp, 16);
      imm(nullptr, "daddiu", tmp, tmp, &ep, JORB_RELOC_HI16_S);
      shift("dsll", tmp, tmp, 16);
      imm(nullptr, "daddiu", tmp, tmp, &ep, JORB_RELOC_LO16);
    }
  } else if (mips_settings.pic == PIC_NONE) {
    char *p = nullptr;
    // Emits the one-instruction gp-relative form first, with the lui and add pair as its 8-byte
    // alternate. If the symbol does not qualify, p stays null and the same two calls below append
    // the pair as ordinary code.
    if (gp_candidate()) {
      grow(20);
      imm(nullptr, addr_add_imm, tmp, gp, &ep, JORB_RELOC_GPREL16);
      p = variant(8, 4, 8, 0, 4, false, mips_options.nomacro);
    }
    lui(p, &ep, tmp);
    if (p != nullptr) p += 4;
    imm(p, addr_add_imm, tmp, tmp, &ep, JORB_RELOC_LO16);
  } else if (mips_settings.pic == PIC_SVR4 && !mips_settings.xgot && !new_abi()) {
    offsetT off = ep.add_number;
    // The GOT load must name the bare symbol, so the offset is taken out here, added by separate
    // instructions, and put back at the end of the branch.
    ep.add_number = 0;
    // The call relocation is used when the address goes into the PIC call register with no offset.
    // An offset would have to be added to the loaded entry, so that case keeps the ordinary GOT
    // relocation.
    reloc_code got = off == 0 && tmp == PIC_CALL_REG ? JORB_RELOC_MIPS_CALL16 : JORB_RELOC_MIPS_GOT16;
    grow(32);
    mem(nullptr, addr_load, "t,o(b)", tmp, &ep, got, gp);
    if (off == 0) {
      int o = 0;
      if (b != 0) {
        nop(nullptr);
        o = 4;
      }
      // The GOT entry of a global symbol is its full address, while that of a local symbol gives
      // the high part and needs a low-half add. That add is the alternate. Without a base the nop
      // goes with it, giving 8 bytes and offsets -4 and 4. With a base the nop is already out,
      // because the base add reads tmp next, which leaves 4 bytes and offsets -8 and 0.
      char *p = variant(8 - o, 0, 8 - o, -4 - o, 4 - o, false, b == 0 && mips_options.nomacro);
      if (b == 0) {
        nop(p);
        p += 4;
      }
      immv(p, plain_add_imm, tmp, tmp, 0);
    } else if (fits16(off)) {
      nop(nullptr);
      immv(nullptr, plain_add_imm, tmp, tmp, off);
      // No code is replaced here, so the sizes are 0. The offsets point back at the load and the
      // add-immediate, which sit at -12 and -4 with the nop between them, so that both can be
      // relocated.
      variant(0, 0, 0, -12, -4);
    } else {
      int a = 0;
      // $at holds the symbol address here but is also needed to build the large offset. The base
      // is therefore added into t first, which frees $at. The extra nop and add move the GOT load
      // from 16 to 24 bytes back, hence -8.
      if (b == t) {
        nop(nullptr);
        rrr(nullptr, plain_add, t, AT, t);
        tmp = t;
        b = 0;
        a = -8;
      }
      asm_expression e = constant(off);
      lui_held(&e, AT);
      immv(nullptr, plain_add_imm, AT, AT, off);
      rrr(nullptr, plain_add, tmp, tmp, AT);
      variant(0, 0, 0, -16 + a, -8);
      used_at = 1;
    }
    ep.add_number = off;
  } else if (mips_settings.pic == PIC_SVR4 && !mips_settings.xgot) {
    offsetT off = ep.add_number;
    reloc_code got = off == 0 && tmp == PIC_CALL_REG ? JORB_RELOC_MIPS_CALL16 : JORB_RELOC_MIPS_GOT_DISP;
    grow(28);
    int e4 = 0;
    bool made_variant = false, overflow = false;
    char *p = nullptr;
    if (off == 0) {
      mem(nullptr, addr_load, "t,o(b)", tmp, &ep, got, gp);
      if (got == JORB_RELOC_MIPS_CALL16) {
        variant(0, 0, 0, -4, 0);
        made_variant = true;
      }
    } else {
      // Set after grow, so that the offset is recorded on the frag that receives the following
      // instructions.
      current_frag->target_offset = off;
      ep.add_number = 0;
      mem(nullptr, addr_load, "t,o(b)", tmp, &ep, JORB_RELOC_MIPS_GOT_DISP, gp);
      if (fits16(off)) {
        immv(nullptr, addr_add_imm, tmp, tmp, off);
        // Two instructions, the load and the add, may shrink to a single load whose GOT entry
        // already includes the offset. That is why ep gets its offset back before the alternate is
        // written.
        p = variant(4, 8, 4, 0, 0);
        made_variant = true;
      } else if (sext32(off)) {
        // If t is also the base, $at must be freed before the offset is built in it, so the base
        // is added at this point. e4 counts that extra add in both forms: 20 bytes against 8,
        // instead of 16 against 4.
        if (b == t) {
          if (tmp != AT) msg_assert_fail(here, __LINE__, "macro");
          rrr(nullptr, addr_add, t, AT, t);
          e4 = 4;
        }
        asm_expression e = constant(off);
        lui(nullptr, &e, AT);
        immv(nullptr, addr_add_imm, AT, AT, off);
        int r = e4 == 4 ? t : tmp;
        rrr(nullptr, addr_add, r, r, AT);
        p = variant(4 + e4, 16 + e4, 4 + e4, 0, 0);
        made_variant = true;
        used_at = 1;
      } else {
        msg_error("PIC code offset overflow (max 32 signed bits)");
        overflow = true;
      }
      ep.add_number = off;
      if (!overflow) {
        mem(p, addr_load, "t,o(b)", tmp, &ep, JORB_RELOC_MIPS_GOT_DISP, gp);
        if (e4 == 4) {
          rrr(p + 4, addr_add, t, tmp, b);
          // Both forms have now added the base, so the shared add at the end of the method must be
          // skipped.
          b = 0;
          tmp = t;
        }
      }
    }
    // Opening a variant ends the current frag. On the paths that opened none, the frag is closed
    // here by hand and a new one started.
    if (!made_variant) {
      frag_close_as_fill(current_frag);
      frag_new(0);
    }
  } else if (mips_settings.pic == PIC_SVR4 && new_abi()) {
    offsetT off = ep.add_number;
    bool call = off == 0 && tmp == PIC_CALL_REG;
    grow(40);
    current_frag->target_offset = off;
    ep.add_number = 0;
    // A large GOT may lie beyond 16 bits from gp, so the slot address is built from a high part,
    // gp and a low part. These 12 bytes can be replaced by an 8-byte page load and offset add, to
    // which the alternate gives the symbol with its offset restored.
    m(nullptr, &ep, "lui", "t,u", tmp, call ? JORB_RELOC_MIPS_CALL_HI16 : JORB_RELOC_MIPS_GOT_HI16);
    rrr(nullptr, addr_add, tmp, tmp, gp);
    mem(nullptr, addr_load, "t,o(b)", tmp, &ep, call ? JORB_RELOC_MIPS_CALL_LO16 : JORB_RELOC_MIPS_GOT_LO16, tmp);
    char *p = nullptr;
    int e4 = 0;
    if (off == 0) {
      p = variant(8, 12, 8, 0, 4, false, mips_options.nomacro);
    } else if (fits16(off)) {
      immv(nullptr, addr_add_imm, tmp, tmp, off);
      p = variant(8, 16, 8, 0, 4, false, mips_options.nomacro);
    } else if (sext32(off)) {
      if (b == t) {
        if (tmp != AT) msg_assert_fail(here, __LINE__, "macro");
        rrr(nullptr, addr_add, t, AT, t);
        e4 = 4;
      }
      asm_expression e = constant(off);
      lui(nullptr, &e, AT);
      immv(nullptr, addr_add_imm, AT, AT, off);
      int r = e4 == 4 ? t : tmp;
      rrr(nullptr, addr_add, r, r, AT);
      p = variant(8 + e4, 24 + e4, 8 + e4, 0, 4, false, b == 0 && mips_options.nomacro);
      used_at = 1;
    } else {
      msg_error("PIC code offset overflow (max 32 signed bits)");
    }
    ep.add_number = off;
    // p is null after an offset overflow has been reported. The pair is then appended as ordinary
    // code instead of being written into an alternate.
    mem(p, addr_load, "t,o(b)", tmp, &ep, JORB_RELOC_MIPS_GOT_PAGE, gp);
    imm(p ? p + 4 : nullptr, addr_add_imm, tmp, tmp, &ep, JORB_RELOC_MIPS_GOT_OFST);
    if (e4 == 4) {
      rrr(p ? p + 8 : nullptr, addr_add, t, tmp, b);
      b = 0;
      tmp = t;
    }
  } else if (mips_settings.pic == PIC_SVR4) {
    offsetT off = ep.add_number;
    ep.add_number = 0;
    bool call = off == 0 && tmp == PIC_CALL_REG;
    grow(52);
    // The long form opens with a lui, which does not read gp, but the alternate opens with a load
    // based on gp. If the preceding instruction loaded gp, the alternate alone needs a leading
    // nop, and g adds its 4 bytes to the sizes and offsets.
    int g = last_load_delays_reg(static_cast<unsigned>(gp)) ? 4 : 0;
    m(nullptr, &ep, "lui", "t,u", tmp, call ? JORB_RELOC_MIPS_CALL_HI16 : JORB_RELOC_MIPS_GOT_HI16);
    rrr(nullptr, plain_add, tmp, tmp, gp);
    mem(nullptr, addr_load, "t,o(b)", tmp, &ep, call ? JORB_RELOC_MIPS_CALL_LO16 : JORB_RELOC_MIPS_GOT_LO16, tmp);
    bool warn = b == 0 && mips_options.nomacro;
    char *p;
    bool bt = b == t;
    if (off == 0) {
      int o = 0;
      if (b != 0) {
        nop(nullptr);
        o = 4;
      }
      // The emitted form is lui, add and load, 12 bytes, plus a nop when a base add follows. The
      // alternate is load, nop and low-half add, also 12 bytes, plus g. Its relocated instructions
      // therefore sit at g and 8 + g.
      p = variant(12 + g, 12 + o, 12 + g, g, 8 + g, false, warn);
    } else if (fits16(off)) {
      nop(nullptr);
      immv(nullptr, plain_add_imm, tmp, tmp, off);
      p = variant(12 + g, 20, 12 + g, g, 8 + g, false, warn);
    } else {
      int a = 0, r = tmp;
      // As with the small GOT, a target equal to the base forces the base add before $at is reused
      // for the offset. The nop lets the loaded address arrive first. The alternate repeats both
      // instructions, so a is added to both sizes.
      if (bt) {
        if (tmp != AT) msg_assert_fail(here, __LINE__, "macro");
        nop(nullptr);
        rrr(nullptr, plain_add, t, AT, t);
        a = 8;
        r = t;
      }
      asm_expression e = constant(off);
      lui_held(&e, AT);
      immv(nullptr, plain_add_imm, AT, AT, off);
      rrr(nullptr, plain_add, r, r, AT);
      p = variant(16 + g + a, 24 + a, 16 + g + a, g, 8 + g, false, warn);
      used_at = 1;
    }
    if (g == 4) {
      nop(p);
      p += 4;
    }
    mem(p, addr_load, "t,o(b)", tmp, &ep, JORB_RELOC_MIPS_GOT16, gp);
    p += 4;
    if (fits16(off)) {
      nop(p);
      p += 4;
      immv(p, plain_add_imm, tmp, tmp, off);
    } else {
      if (bt) {
        nop(p);
        p += 4;
        rrr(p, plain_add, t, AT, t);
        p += 4;
        tmp = t;
        b = 0;
      }
      asm_expression e = constant(off);
      lui(p, &e, AT);
      p += 4;
      immv(p, plain_add_imm, AT, AT, off);
      p += 4;
      rrr(p, plain_add, tmp, tmp, AT);
    }
    ep.add_number = off;
  } else if (mips_settings.pic == PIC_EMBEDDED) {
    imm(nullptr, plain_add_imm, tmp, gp, &ep, JORB_RELOC_GPREL16);
  } else {
    msg_internal_abort(here, __LINE__, "macro");
  }
  // The base is added last, after both forms of a variant have joined, so one instruction serves
  // either outcome.
  if (b != 0) rrr(nullptr, (dla && pic_plain) || a64 ? "daddu" : addr_add, t, tmp, b);
  at_check();
}

// Works like la, except that the low part of the address usually goes into the offset field of the
// memory instruction itself, which saves an add.
void memory_expander::load_store(const char *op, const char *fmt, bool store, bool at_tmp) {
  int tmp = t;
  // A plain load can build the address in its own target. A store cannot, since t holds the data.
  // Coprocessor loads cannot either, because t does not name a general register there, nor can
  // partial loads, which merge into the old contents of t. A target equal to the base would lose
  // the base.
  if (store || at_tmp || b == t) {
    tmp = AT;
    used_at = 1;
  }
  if (local_difference() && b != 0) {
    const char *add = jorb_arch_bits_per_address(output_handle) != 32 && isa_64bit_regs(mips_options.isa) ? "daddu"
                      : new_abi()                                                                       ? "add"
                                                                                                        : "addu";
    m(nullptr, &ep, "lui", "t,u", tmp, JORB_RELOC_PCREL_HI16_S);
    rrr(nullptr, add, tmp, tmp, b);
    mem(nullptr, op, fmt, t, &ep, JORB_RELOC_PCREL_LO16, tmp);
    at_check();
    return;
  }
  if (ep.op != op_constant && ep.op != op_symbol) {
    msg_error("expression too complex");
    ep.op = op_constant;
  }
  bool is_const = ep.op == op_constant;
  if (is_const && !gpr_64bit() && !sext32(ep.add_number)) msg_error("load/store address overflow (max 32 bits)");
  if ((!is_const && mips_settings.pic == PIC_NONE && a64) ||
      (is_const && gpr_64bit() && !sext32(static_cast<offsetT>(static_cast<valueT>(ep.add_number) + 0x8000)))) {
    if (used_at == 0 && !mips_options.noat) {
      m(nullptr, &ep, "lui", "t,u", tmp, JORB_RELOC_MIPS_HIGHEST);
      m(nullptr, &ep, "lui", "t,u", AT, JORB_RELOC_HI16_S);
      imm(nullptr, "daddiu", tmp, tmp, &ep, JORB_RELOC_MIPS_HIGHER);
      // The base joins the lower half here, between the two steps that build the upper half, so
      // the memory instruction can supply the last 16 bits itself.
      if (b != 0) rrr(nullptr, "daddu", AT, AT, b);
      shift("dsll32", tmp, tmp, 0);
      rrr(nullptr, "daddu", tmp, tmp, AT);
      mem(nullptr, op, fmt, t, &ep, JORB_RELOC_LO16, tmp);
    } else {
      m(nullptr, &ep, "lui", "t,u", tmp, JORB_RELOC_MIPS_HIGHEST);
      imm(nullptr, "daddiu", tmp, tmp, &ep, JORB_RELOC_MIPS_HIGHER);
      shift("dsll", tmp, tmp, 16);
      imm(nullptr, "daddiu", tmp, tmp, &ep, JORB_RELOC_HI16_S);
      shift("dsll", tmp, tmp, 16);
      if (b != 0) rrr(nullptr, "daddu", tmp, tmp, b);
      mem(nullptr, op, fmt, t, &ep, JORB_RELOC_LO16, tmp);
    }
    return;
  }
  if (is_const || mips_settings.pic == PIC_NONE) {
    char *p = nullptr;
    if (b == 0) {
      if (gp_candidate()) {
        grow(20);
        mem(nullptr, op, fmt, t, &ep, JORB_RELOC_GPREL16, gp);
        // The gp-relative form leaves $at alone, while the alternate may need it. The noat warning
        // is therefore handed to the variant, and used_at is cleared so that at_check does not
        // issue it at once.
        p = variant(8, 4, 8, 0, 4, false, mips_options.nomacro || (used_at && mips_options.noat));
        used_at = 0;
      }
      lui(p, &ep, tmp);
      if (p != nullptr) p += 4;
      mem(p, op, fmt, t, &ep, JORB_RELOC_LO16, tmp);
    } else {
      if (gp_candidate()) {
        grow(28);
        rrr(nullptr, addr_add, tmp, b, gp);
        mem(nullptr, op, fmt, t, &ep, JORB_RELOC_GPREL16, tmp);
        // The emitted form is an add of gp and the access, 8 bytes. The alternate is lui, base add
        // and access, 12 bytes, with its relocations on the first and third instructions.
        p = variant(12, 8, 12, 0, 8);
      }
      lui(p, &ep, tmp);
      if (p != nullptr) p += 4;
      rrr(p, addr_add, tmp, tmp, b);
      if (p != nullptr) p += 4;
      mem(p, op, fmt, t, &ep, JORB_RELOC_LO16, tmp);
    }
  } else if (mips_settings.pic == PIC_SVR4 && !mips_settings.xgot && new_abi()) {
    // One sequence covers the symbol here: the page address comes from the GOT and the rest goes
    // into the offset field, so no variant is needed.
    mem(nullptr, addr_load, "t,o(b)", tmp, &ep, JORB_RELOC_MIPS_GOT_PAGE, gp);
    if (b != 0) rrr(nullptr, addr_add, tmp, tmp, b);
    mem(nullptr, op, fmt, t, &ep, JORB_RELOC_MIPS_GOT_OFST, tmp);
  } else if (mips_settings.pic == PIC_SVR4 && !new_abi()) {
    offsetT off = ep.add_number;
    ep.add_number = 0;
    // The offset ends up in the 16-bit field of the memory instruction after the address is
    // complete, and no register is set aside to build a larger one.
    if (!fits16(off)) msg_error("PIC code offset overflow (max 16 signed bits)");
    if (!mips_settings.xgot) {
      grow(20);
      mem(nullptr, addr_load, "t,o(b)", tmp, &ep, JORB_RELOC_MIPS_GOT16, gp);
      nop(nullptr);
      // The alternate adds one low-half instruction after the load and nop, replacing nothing. The
      // load sits 8 bytes before it. The base add and the access follow outside the variant and
      // are shared.
      char *p = variant(4, 0, 4, -8, 0);
      imm(p, plain_add_imm, tmp, tmp, &ep, JORB_RELOC_LO16);
    } else {
      int g = last_load_delays_reg(static_cast<unsigned>(gp)) ? 4 : 0;
      grow(36);
      m(nullptr, &ep, "lui", "t,u", tmp, JORB_RELOC_MIPS_GOT_HI16);
      rrr(nullptr, plain_add, tmp, tmp, gp);
      mem(nullptr, addr_load, "t,o(b)", tmp, &ep, JORB_RELOC_MIPS_GOT_LO16, tmp);
      char *p = variant(12 + g, 12, 12 + g, g, 8 + g);
      if (g == 4) {
        nop(p);
        p += 4;
      }
      mem(p, addr_load, "t,o(b)", tmp, &ep, JORB_RELOC_MIPS_GOT16, gp);
      p += 4;
      nop(p);
      p += 4;
      imm(p, plain_add_imm, tmp, tmp, &ep, JORB_RELOC_LO16);
    }
    if (b != 0) rrr(nullptr, plain_add, tmp, tmp, b);
    memv(nullptr, op, fmt, t, off, tmp);
    ep.add_number = off;
  } else if (mips_settings.pic == PIC_SVR4) {
    int o = b != 0 ? 4 : 0;
    offsetT off = ep.add_number;
    current_frag->target_offset = off;
    ep.add_number = 0;
    if (!fits16(off)) msg_error("PIC code offset overflow (max 16 signed bits)");
    grow(36);
    m(nullptr, &ep, "lui", "t,u", tmp, JORB_RELOC_MIPS_GOT_HI16);
    rrr(nullptr, addr_add, tmp, tmp, gp);
    mem(nullptr, addr_load, "t,o(b)", tmp, &ep, JORB_RELOC_MIPS_GOT_LO16, tmp);
    if (b != 0) rrr(nullptr, addr_add, tmp, tmp, b);
    memv(nullptr, op, fmt, t, off, tmp);
    ep.add_number = off;
    // Emitted are lui, add, load and access, 16 bytes, against page load and access, 8 bytes; a
    // base adds 4 to each. ep already has its offset back, because the page and offset relocations
    // need symbol and offset together.
    char *p = variant(12 + o, 16 + o, 8 + o, 0, 4 + o);
    mem(p, addr_load, "t,o(b)", tmp, &ep, JORB_RELOC_MIPS_GOT_PAGE, gp);
    p += 4;
    if (b != 0) {
      rrr(p, addr_add, tmp, tmp, b);
      p += 4;
    }
    mem(p, op, fmt, t, &ep, JORB_RELOC_MIPS_GOT_OFST, tmp);
  } else if (mips_settings.pic == PIC_EMBEDDED) {
    if (b != 0) {
      rrr(nullptr, plain_add, tmp, b, gp);
      mem(nullptr, op, fmt, t, &ep, JORB_RELOC_GPREL16, tmp);
    } else {
      mem(nullptr, op, fmt, t, &ep, JORB_RELOC_GPREL16, gp);
      // gp itself is the base, so the $at reserved at the start was not needed and no warning is
      // due.
      used_at = 0;
    }
  } else {
    msg_internal_abort(here, __LINE__, "macro");
  }
  at_check();
}

void memory_expander::two_word(const char *op, const char *fmt, bool coproc_reg) {
  if (!pair_exists(coproc_reg)) return;
  int first = t, second = t + 1;
  // first is the register for the lower address. In big-endian order that word is the high half of
  // a double, which lives in the odd register of the pair. General register pairs keep t first in
  // either byte order.
  if (coproc_reg && mips_settings.big_endian) {
    first = t + 1;
    second = t;
  }
  if (ep.op != op_constant && ep.op != op_symbol) {
    msg_error("expression too complex");
    ep.op = op_constant;
  }
  if (second_word_wraps()) {
    pair_through_at(op, fmt, first, second);
  } else if (mips_settings.pic == PIC_NONE || ep.op == op_constant) {
    char *p = nullptr;
    if (gp_candidate()) {
      int o, base;
      if (b == 0) {
        grow(28);
        base = gp;
        o = 0;
        used_at = 0;
      } else {
        grow(36);
        rrr(nullptr, addr_add, AT, b, gp);
        base = AT;
        o = 4;
        used_at = 1;
      }
      mem(nullptr, op, fmt, first, &ep, JORB_RELOC_GPREL16, base);
      ep.add_number += 4;
      int saved = mips_settings.optimize;
      // Held at 2 so that no filler comes between the two accesses. The variant counts them as
      // exactly 8 bytes, or 12 with the add of gp.
      mips_settings.optimize = 2;
      mem(nullptr, op, fmt, second, &ep, JORB_RELOC_GPREL16, base);
      mips_settings.optimize = saved;
      p = variant(12 + o, 8 + o, 12 + o, 0, 4 + o, true, used_at && mips_options.noat);
      if (ep.op == op_constant)
        ep.add_number -= 8;
      else
        ep = constant(-4);
    } else {
      used_at = 1;
    }
    lui(p, &ep, AT);
    if (p != nullptr) p += 4;
    if (b != 0) {
      rrr(p, addr_add, AT, b, AT);
      if (p != nullptr) p += 4;
    }
    mem(p, op, fmt, first, &ep, JORB_RELOC_LO16, AT);
    if (p != nullptr) p += 4;
    ep.add_number += 4;
    mem(p, op, fmt, second, &ep, JORB_RELOC_LO16, AT);
  } else if (mips_settings.pic == PIC_SVR4) {
    offsetT off = ep.add_number;
    ep.add_number = 0;
    used_at = 1;
    // The limit is 4 below the usual top because the second word uses off + 4: 0x7ffb gives
    // 0x7fff, the largest positive offset.
    if (off < -0x8000 || off > 0x7ffb) msg_error("PIC code offset overflow (max 16 signed bits)");
    int o = b != 0 ? 4 : 0;
    // Emits the optional base add and both accesses, either appended or written at p. The pointer
    // is taken by value, so the caller's own p does not move; this is therefore the last thing
    // written into an alternate.
    auto body = [&](char *p) {
      if (b != 0) {
        rrr(p, addr_add, AT, b, AT);
        if (p != nullptr) p += 4;
      }
      memv(p, op, fmt, first, off, AT);
      if (p != nullptr) p += 4;
      int saved = mips_settings.optimize;
      mips_settings.optimize = 2;
      memv(p, op, fmt, second, off + 4, AT);
      mips_settings.optimize = saved;
    };
    if (!mips_settings.xgot) {
      grow(24 + o);
      mem(nullptr, addr_load, "t,o(b)", AT, &ep, JORB_RELOC_MIPS_GOT16, gp);
      nop(nullptr);
      body(nullptr);
      // Counting back from here, the two accesses take 8 bytes, the base add o, and the nop and
      // load 8. That puts the load at -16 - o and the first access at -8.
      variant(0, 0, 0, -16 - o, -8, true);
    } else {
      int g = last_load_delays_reg(static_cast<unsigned>(gp)) ? 4 : 0;
      grow(56);
      m(nullptr, &ep, "lui", "t,u", AT, JORB_RELOC_MIPS_GOT_HI16);
      rrr(nullptr, addr_add, AT, AT, gp);
      mem(nullptr, addr_load, "t,o(b)", AT, &ep, JORB_RELOC_MIPS_GOT_LO16, AT);
      nop(nullptr);
      body(nullptr);
      // Emitted are lui, add, load, nop, base add and two accesses, 24 + o bytes. The alternate
      // replaces the first three with one load, giving 16 + o, plus g when it must first wait for
      // gp.
      char *p = variant(16 + g + o, 24 + o, 16 + g + o, g, 8 + g + o, true);
      if (g == 4) {
        nop(p);
        p += 4;
      }
      mem(p, addr_load, "t,o(b)", AT, &ep, JORB_RELOC_MIPS_GOT16, gp);
      p += 4;
      nop(p);
      p += 4;
      body(p);
    }
    ep.add_number = off;
  } else if (mips_settings.pic == PIC_EMBEDDED) {
    int base = gp;
    if (b != 0) {
      rrr(nullptr, plain_add, AT, b, gp);
      base = AT;
      used_at = 1;
    }
    mem(nullptr, op, fmt, first, &ep, JORB_RELOC_GPREL16, base);
    ep.add_number += 4;
    mem(nullptr, op, fmt, second, &ep, JORB_RELOC_GPREL16, base);
  } else {
    msg_internal_abort(here, __LINE__, "macro");
  }
  at_check();
}

// Accesses both halves of a double at consecutive words, with the odd register at the lower
// address in big-endian order. On return e has been advanced by 4, so a caller that needs the
// first address again must restore it.
void memory_expander::lwc1_pair(const char *op, int freg, asm_expression *e, reloc_code r, int base) {
  int first = mips_settings.big_endian ? freg + 1 : freg;
  int second = mips_settings.big_endian ? freg : freg + 1;
  mem(nullptr, op, "T,o(b)", first, e, r, base);
  e->add_number += 4;
  mem(nullptr, op, "T,o(b)", second, e, r, base);
}

}  // namespace

void expand_la(mips_insn *ip, int code) {
  memory_expander x(ip);
  // Code 53 selects the dla form; other codes reaching here are treated as la.
  x.la(code == 53);
}

// Maps the code to a mnemonic and three traits that decide the temporary: store, coprocessor, and
// partial load. Doubleword accesses are split into two words when the registers or instruction set
// cannot do them in one, and those cases return early with their own formats.
void expand_load_store(mips_insn *ip, int code) {
  memory_expander x(ip);
  bool r4650 = mips_settings.arch == CPU_R4650;
  const char *op = nullptr;
  bool store = false, cop = false, lr = false;
  switch (code) {
    case 76: op = "lb"; break;
    case 78: op = "lbu"; break;
    case 88: op = "lh"; break;
    case 90: op = "lhu"; break;
    case 100: op = "lw"; break;
    case 113: op = "lwu"; break;
    case 96: op = "ll"; break;
    case 97: op = "lld"; break;
    // Partial loads replace some bytes of the target and keep the rest. lr keeps the address out
    // of t, since those old bytes are part of the result. Partial stores need no such flag because
    // stores already use $at.
    case 85: op = "ldl"; lr = true; break;
    case 86: op = "ldr"; lr = true; break;
    case 110: op = "lwl"; lr = true; break;
    case 112: op = "lwr"; lr = true; break;
    case 102: op = "lwc0"; cop = true; break;
    case 104: op = "lwc1"; cop = true; break;
    case 106: op = "lwc2"; cop = true; break;
    case 108: op = "lwc3"; cop = true; break;
    case 82: op = "ldc1"; cop = true; break;
    case 83: op = "ldc2"; cop = true; break;
    case 84: op = "ldc3"; cop = true; break;
    case 81:
      if (!gpr_64bit()) {
        x.two_word("lw", "t,o(b)", false);
        return;
      }
      op = "ld";
      break;
    case 73:
      if (r4650) {
        msg_error("opcode not supported on this processor");
        return;
      }
      if (mips_options.isa == ISA_MIPS1) {
        x.two_word("lwc1", "T,o(b)", true);
        return;
      }
      op = "ldc1";
      cop = true;
      break;
    case 168: op = "sb"; store = true; break;
    case 170: op = "sh"; store = true; break;
    case 172: op = "sw"; store = true; break;
    case 139: op = "sc"; store = true; break;
    case 140: op = "scd"; store = true; break;
    case 147: op = "sdl"; store = true; break;
    case 148: op = "sdr"; store = true; break;
    case 182: op = "swl"; store = true; break;
    case 184: op = "swr"; store = true; break;
    case 174: op = "swc0"; store = cop = true; break;
    case 176: op = "swc1"; store = cop = true; break;
    case 178: op = "swc2"; store = cop = true; break;
    case 180: op = "swc3"; store = cop = true; break;
    case 144: op = "sdc1"; store = cop = true; break;
    case 145: op = "sdc2"; store = cop = true; break;
    case 146: op = "sdc3"; store = cop = true; break;
    case 143:
      if (!gpr_64bit()) {
        x.two_word("sw", "t,o(b)", false);
        return;
      }
      op = "sd";
      store = true;
      break;
    case 137:
      if (r4650) {
        msg_error("opcode not supported on this processor");
        return;
      }
      if (mips_options.isa == ISA_MIPS1) {
        x.two_word("swc1", "T,o(b)", true);
        return;
      }
      op = "sdc1";
      store = cop = true;
      break;
    default: msg_internal_abort(here, __LINE__, "macro");
  }
  if (r4650 && (code == 82 || code == 144)) {
    msg_error("opcode not supported on this processor");
    return;
  }
  const char *fmt = "t,o(b)";
  // The format letter selects how t is encoded: T for floating-point registers, E for the other
  // coprocessors and t for general registers.
  if (code == 104 || code == 176 || code == 82 || code == 144 || code == 73 || code == 137)
    fmt = "T,o(b)";
  else if (cop)
    fmt = "E,o(b)";
  x.load_store(op, fmt, store, (cop && !store) || lr);
}

// Covers macros whose offsets mostly fit 16 bits already, floating constants, and unaligned
// accesses. Cases that return directly skip the closing check because they finish without a
// reported use of $at; those that break go through it.
void expand_memory_misc(mips_insn *ip, int code) {
  memory_expander x(ip);
  asm_expression &I = imm_operand;
  asm_expression &ep = offset_operand;
  const int t = x.t;
  int b = x.b;
  const bool le = !mips_settings.big_endian;
  const int gp = mips_settings.gp_register;
  switch (code) {
    case 92: {
      if (!gpr_64bit() && !x.pair_exists(false)) return;
      if (I.op == op_constant || I.op == op_big) {
        if (gpr_64bit()) {
          load_register(&x.counter, t, &I, true);
          return;
        }
        int h = le ? t + 1 : t, l = le ? t : t + 1;
        if (h < 32) load_register(&x.counter, h, &I, false);
        if (l < 32) {
          if (ep.op == op_absent) {
            copy_register(&x.counter, l, 0);
          } else {
            if (ep.op != op_constant) msg_assert_fail(here, __LINE__, "macro");
            load_register(&x.counter, l, &ep, false);
          }
        }
        return;
      }
      if (mips_settings.pic == PIC_NONE) {
        x.lui(nullptr, &ep, AT);
      } else if (mips_settings.pic == PIC_SVR4) {
        x.mem(nullptr, x.addr_load, "t,o(b)", AT, &ep, JORB_RELOC_MIPS_GOT16, gp);
      } else if (mips_settings.pic == PIC_EMBEDDED) {
        x.imm(nullptr, x.plain_add_imm, AT, gp, &ep, JORB_RELOC_GPREL16);
        // Under embedded PIC $at already holds the complete address, so the loads below must use
        // plain offsets 0 and 4. The other models leave the low half for those loads to add.
        ep = constant(0);
      } else {
        msg_internal_abort(here, __LINE__, "macro");
      }
      if (gpr_64bit()) {
        x.mem(nullptr, "ld", "t,o(b)", t, &ep, JORB_RELOC_LO16, AT);
      } else {
        x.mem(nullptr, "lw", "t,o(b)", t, &ep, JORB_RELOC_LO16, AT);
        if (t != 31) {
          ep.add_number += 4;
          x.mem(nullptr, "lw", "t,o(b)", t + 1, &ep, JORB_RELOC_LO16, AT);
        }
      }
      frag_close_as_fill(current_frag);
      frag_new(0);
      x.used_at = 1;
      break;
    }
    case 93: {
      const bool constant_value = I.op == op_constant || I.op == op_big;
      // Immediate values need a pair when floating registers are 32 bits wide. Values in memory
      // need one at ISA level 1, where two word loads stand in for a doubleword load.
      if ((constant_value ? !fpr_64bit() : mips_options.isa == ISA_MIPS1) && !x.pair_exists(true)) return;
      if (constant_value) {
        load_register(&x.counter, AT, &I, fpr_64bit());
        if (fpr_64bit()) {
          if (!gpr_64bit()) msg_assert_fail(here, __LINE__, "macro");
          x.m(nullptr, nullptr, "dmtc1", "t,S", AT, t);
        } else {
          // The high word goes into the odd register whatever the byte order, because registers
          // and not memory are being written. A missing low word is copied straight from $0, with
          // no load into $at.
          x.m(nullptr, nullptr, "mtc1", "t,G", AT, t + 1);
          if (ep.op == op_absent) {
            x.m(nullptr, nullptr, "mtc1", "t,G", 0, t);
          } else {
            if (ep.op != op_constant) msg_assert_fail(here, __LINE__, "macro");
            load_register(&x.counter, AT, &ep, false);
            x.m(nullptr, nullptr, "mtc1", "t,G", AT, t);
          }
        }
        x.used_at = 1;
        break;
      }
      if (ep.op != op_symbol || ep.add_number != 0) msg_assert_fail(here, __LINE__, "macro");
      const char *secname = symbol_section_of(ep.add_symbol)->name;
      if (std::strcmp(secname, ".lit8") == 0) {
        // The .lit8 section is reached directly from gp, so $at is untouched and the case returns
        // early. Constants in .rodata need $at for the high part or the GOT entry.
        if (mips_options.isa != ISA_MIPS1)
          x.mem(nullptr, "ldc1", "T,o(b)", t, &ep, JORB_RELOC_MIPS_LITERAL, gp);
        else
          x.lwc1_pair("lwc1", t, &ep, JORB_RELOC_MIPS_LITERAL, gp);
        return;
      }
      if (std::strcmp(secname, ".rodata") != 0) msg_assert_fail(here, __LINE__, "macro");
      if (mips_settings.pic == PIC_SVR4)
        x.mem(nullptr, x.addr_load, "t,o(b)", AT, &ep, JORB_RELOC_MIPS_GOT16, gp);
      else
        x.lui(nullptr, &ep, AT);
      if (mips_options.isa != ISA_MIPS1) {
        x.mem(nullptr, "ldc1", "T,o(b)", t, &ep, JORB_RELOC_LO16, AT);
        frag_close_as_fill(current_frag);
        frag_new(0);
      } else {
        x.lwc1_pair("lwc1", t, &ep, JORB_RELOC_LO16, AT);
      }
      x.used_at = 1;
      break;
    }
    case 95:
      if (I.op == op_constant) {
        // The bit pattern passes through $at, since mtc1 copies from a general register.
        load_register(&x.counter, AT, &I, false);
        x.m(nullptr, nullptr, "mtc1", "t,G", AT, t);
        x.used_at = 1;
        break;
      }
      if (ep.op != op_symbol || ep.add_number != 0 ||
          std::strcmp(symbol_section_of(ep.add_symbol)->name, ".lit4") != 0)
        msg_assert_fail(here, __LINE__, "macro");
      x.mem(nullptr, "lwc1", "T,o(b)", t, &ep, JORB_RELOC_MIPS_LITERAL, gp);
      return;
    case 72:
    case 136:
      if (mips_settings.arch == CPU_R4650) {
        msg_error("opcode not supported on this processor");
        return;
      }
      if (mips_options.isa != ISA_MIPS1) msg_assert_fail(here, __LINE__, "macro");
      if (!x.pair_exists(true)) return;
      // A wrapping second offset needs the address in $at first. Otherwise the base register
      // serves both words directly, with byte order settled inside lwc1_pair.
      if (x.second_word_wraps())
        x.pair_through_at(code == 72 ? "lwc1" : "swc1", "T,o(b)", le ? t : t + 1, le ? t + 1 : t);
      else
        x.lwc1_pair(code == 72 ? "lwc1" : "swc1", t, &ep, JORB_RELOC_LO16, b);
      if (code == 72) {
        frag_close_as_fill(current_frag);
        frag_new(0);
        if (b == AT) x.used_at = 1;
      }
      break;
    case 80:
    case 142: {
      if (addr_64bit()) msg_assert_fail(here, __LINE__, "macro");
      const char *op = code == 80 ? "lw" : "sw";
      if (!x.pair_exists(false)) return;
      if (x.second_word_wraps()) {
        // No special order is needed here when t is also the base: the address is already in $at
        // before either word is loaded.
        x.pair_through_at(op, "t,o(b)", t, t + 1);
        break;
      }
      if (code == 80 && t == b) {
        // A load into its own base register takes the second word first,
        // while the base still holds the address.
        ep.add_number += 4;
        x.mem(nullptr, op, "t,o(b)", t + 1, &ep, JORB_RELOC_LO16, b);
        ep.add_number -= 4;
        x.mem(nullptr, op, "t,o(b)", t, &ep, JORB_RELOC_LO16, b);
        return;
      }
      x.mem(nullptr, op, "t,o(b)", t, &ep, JORB_RELOC_LO16, b);
      ep.add_number += 4;
      x.mem(nullptr, op, "t,o(b)", t + 1, &ep, JORB_RELOC_LO16, b);
      return;
    }
    case 198:
    case 200:
      // The second byte is at offset + 1, so 0x7fff is refused: the next value would not fit the
      // signed field.
      if (ep.add_number >= 0x7fff) msg_error("operand overflow");
      if (le) ep.add_number += 1;
      // Reads the high byte into $at, signed or unsigned, and then the low byte unsigned into t.
      // Reading t last keeps the base intact if they are the same register. For little-endian
      // bytes 80 ff in the signed form, $at becomes -1, shifts to 0xffffff00, and the or with 0x80
      // gives -128.
      x.mem(nullptr, code == 198 ? "lb" : "lbu", "t,o(b)", AT, &ep, JORB_RELOC_LO16, b);
      ep.add_number += le ? -1 : 1;
      x.mem(nullptr, "lbu", "t,o(b)", t, &ep, JORB_RELOC_LO16, b);
      x.shift("sll", AT, AT, 8);
      x.rrr(nullptr, "or", t, t, AT);
      x.used_at = 1;
      break;
    case 202:
    case 196: {
      // k is the distance to the last byte of the item. The left instruction goes to the end
      // holding the most significant byte: offset + k in little-endian order, offset itself in
      // big-endian.
      int k = code == 202 ? 3 : 7;
      if (ep.add_number >= 0x8000 - k) msg_error("operand overflow");
      // The first partial load would overwrite the base when it is also the target, so the value
      // is assembled in $at and copied over afterwards.
      int r = t == b ? AT : t;
      if (le) ep.add_number += k;
      x.mem(nullptr, code == 202 ? "lwl" : "ldl", "t,o(b)", r, &ep, JORB_RELOC_LO16, b);
      ep.add_number += le ? -k : k;
      x.mem(nullptr, code == 202 ? "lwr" : "ldr", "t,o(b)", r, &ep, JORB_RELOC_LO16, b);
      if (r == t) return;
      // At ISA level 1 the copy would read $at in the load delay slot, so a nop separates them,
      // except on the three processors named here.
      if (mips_options.isa == ISA_MIPS1 && mips_settings.arch != CPU_VR5400 && mips_settings.arch != CPU_VR5500 &&
          mips_settings.arch != CPU_R3900)
        x.nop(nullptr);
      copy_register(&x.counter, t, AT);
      x.used_at = 1;
      break;
    }
    case 204:
      if (ep.add_number >= 0x7fff) msg_error("operand overflow");
      if (!le) ep.add_number += 1;
      x.mem(nullptr, "sb", "t,o(b)", t, &ep, JORB_RELOC_LO16, b);
      // The high byte is shifted into $at, not within t, so the stored register keeps its value.
      // In little-endian order 0x1234 writes 0x34 at the offset and 0x12 one byte later.
      x.shift("srl", AT, t, 8);
      ep.add_number += le ? 1 : -1;
      x.mem(nullptr, "sb", "t,o(b)", AT, &ep, JORB_RELOC_LO16, b);
      x.used_at = 1;
      break;
    case 206:
    case 208: {
      int k = code == 206 ? 3 : 7;
      if (ep.add_number >= 0x8000 - k) msg_error("operand overflow");
      if (le) ep.add_number += k;
      x.mem(nullptr, code == 206 ? "swl" : "sdl", "t,o(b)", t, &ep, JORB_RELOC_LO16, b);
      ep.add_number += le ? -k : k;
      x.mem(nullptr, code == 206 ? "swr" : "sdr", "t,o(b)", t, &ep, JORB_RELOC_LO16, b);
      return;
    }
    case 203: case 197: case 207: case 209: case 199: case 201: case 205: {
      x.used_at = 1;
      // These forms take addresses of any width, so the whole address, base included, is formed in
      // $at and the accesses use small constant offsets. With the base already added, t may be the
      // same register as b.
      load_address(&x.counter, AT, &ep, &x.used_at);
      if (b != 0) x.rrr(nullptr, x.addr_add, AT, AT, b);
      if (code == 199 || code == 201) {
        // $at holds the address, so it must survive the first read: the high byte goes to t, and
        // the low byte then overwrites $at as the last access.
        x.memv(nullptr, code == 199 ? "lb" : "lbu", "t,o(b)", t, le ? 1 : 0, AT);
        x.memv(nullptr, "lbu", "t,o(b)", AT, le ? 0 : 1, AT);
        x.shift("sll", t, t, 8);
        x.rrr(nullptr, "or", t, t, AT);
        break;
      }
      if (code == 205) {
        x.memv(nullptr, "sb", "t,o(b)", t, le ? 0 : 1, AT);
        // With $at busy as the address, t itself is shifted and later rebuilt. For 0x12345678,
        // 0x78 is stored, t becomes 0x123456 and 0x56 is stored. The lost low byte is read back
        // from memory, and shifting t left and merging restores 0x12345678.
        x.shift("srl", t, t, 8);
        x.memv(nullptr, "sb", "t,o(b)", t, le ? 1 : 0, AT);
        x.memv(nullptr, "lbu", "t,o(b)", AT, le ? 0 : 1, AT);
        x.shift("sll", t, t, 8);
        x.rrr(nullptr, "or", t, t, AT);
        break;
      }
      int k = code == 203 || code == 207 ? 3 : 7;
      const char *left = code == 203 ? "lwl" : code == 197 ? "ldl" : code == 207 ? "swl" : "sdl";
      const char *right = code == 203 ? "lwr" : code == 197 ? "ldr" : code == 207 ? "swr" : "sdr";
      // Left and right halves follow the same byte-order rule as the short-offset forms, but run
      // from 0 to k off $at, so no overflow check on the offset is needed.
      x.memv(nullptr, left, "t,o(b)", t, le ? k : 0, AT);
      x.memv(nullptr, right, "t,o(b)", t, le ? 0 : k, AT);
      break;
    }
    default: msg_internal_abort(here, __LINE__, "macro");
  }
  (void)b;
  x.at_check();
}

}  // namespace zask::mips
