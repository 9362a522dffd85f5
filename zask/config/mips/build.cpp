// The builders macro expansions emit their instructions through: one
// instruction from a mnemonic and an operand format, the high half of an
// address, constants of up to 64 bits, addresses under each code model.
#include <cstdarg>
#include <cstring>

#include "zask/config/mips/mips.h"

namespace zask::mips {

namespace {

// Emits the real instructions that replace a macro. Callers give macro_build a mnemonic, an
// operand format and the operand values; it finds the opcode record, ors the fields into its match
// bits and passes the word to append_insn. The loaders for constants and addresses sit on top of
// it and pick a sequence by value, register width and code model. Two parameters recur: counter
// counts the instructions put into the normal stream and drives the warnings, while a place that
// is not null points into a variant already reserved, whose instructions are not counted.
const char here[] = "zask/config/mips/build.cpp";

// The hash yields the first record of the name, and the walk goes on through its neighbours until
// the operand string is identical, not merely compatible. Macro records are passed over, since a
// macro must not expand into another one here. Outside MIPS16 the record must also belong to the
// selected ISA or processor.
const mips_opcode_entry *find_entry(string_hash_table *hash, const char *name, const char *fmt, bool mips16) {
  auto *mo = static_cast<const mips_opcode_entry *>(hash_lookup_value(hash, name));
  if (mo == nullptr || std::strcmp(mo->name, name) != 0) msg_assert_fail(here, __LINE__, "macro_build");
  for (;;) {
    bool fits = std::strcmp(fmt, mo->operands) == 0 && !mips_is_macro(*mo);
    if (fits && !mips16) fits = is_opcode_member(mo, true);
    if (fits) return mo;
    ++mo;
    // The table ends with a null name, tested before strcmp. Leaving the group without a match
    // means that an expansion asked for a form it may not use, which is an internal error and not
    // the user's.
    if (mo->name == nullptr || std::strcmp(mo->name, name) != 0) msg_assert_fail(here, __LINE__, "macro_build");
  }
}

// Arguments are taken from args in the order of the format letters, so the two must agree exactly;
// a letter with no argument, such as those in the first case, must not be given one.
void mips16_macro_build(char *place, asm_expression *ep, const char *name, const char *fmt, va_list args) {
  mips_insn insn;
  reloc_code r[3] = {RELOC_UNUSED, RELOC_UNUSED, RELOC_UNUSED};
  insn.entry = find_entry(mips16_opcode_hash, name, fmt, true);
  insn.word = insn.entry->match;
  for (const char *f = fmt; *f; ++f) {
    switch (*f) {
      case ',': case '(': case ')': case '0': case 'S': case 'P': case 'R': break;
      case 'y': case 'w': case '6': insn.word |= static_cast<std::uint32_t>(va_arg(args, int)) << 5; break;
      case 'x': case 'v': insn.word |= static_cast<std::uint32_t>(va_arg(args, int)) << 8; break;
      case 'z': insn.word |= static_cast<std::uint32_t>(va_arg(args, int)) << 2; break;
      case 'Z': case 'X': insn.word |= static_cast<std::uint32_t>(va_arg(args, int)); break;
      case 'Y': {
        unsigned reg = static_cast<unsigned>(va_arg(args, int));
        // This 5-bit register field is stored with its low three bits on top. Register 29, binary
        // 11101, gives 5 << 5 | 0x18, which is 0xb8.
        insn.word |= ((reg & 7) << 5) | (reg & 0x18);
        break;
      }
      case '<': case '>': case '4': case '5': case '8': case 'C': case 'D': case 'H': case 'K': case 'U':
      case 'V': case 'W': case 'j': case 'k': case 'p': case 'q':
        if (ep == nullptr) msg_assert_fail(here, __LINE__, "mips16_macro_build");
        if (ep->op == op_constant) {
          bool ext = false;
          std::uint16_t bits = 0;
          // A constant is encoded at once, with an extend prefix if the value calls for it.
          // Clearing ep afterwards tells append_insn that nothing is left to resolve.
          mips16_immed(nullptr, 0, *f, ep->add_number, false, false, false, &insn.word, &ext, &bits);
          insn.extended = ext;
          insn.extend_bits = bits;
          ep = nullptr;
        } else {
          r[0] = pending_mips16_operand(*f);
        }
        break;
      default: goto done;
    }
  }
done:
  // Relocation and expression must be both present or both gone. This catches an expression that
  // no format letter consumed, as well as a relocation with nothing to apply to.
  if ((r[0] == RELOC_UNUSED) != (ep == nullptr)) msg_assert_fail(here, __LINE__, "mips16_macro_build");
  append_insn(place, &insn, ep, r);
}

}  // namespace

// Packs a relaxation choice into one word: the size of the first form from bit 23, of the second
// from bit 16, then two relocation offsets of 7 bits each and two flags. The offsets count from
// the start of the variant and are biased by 64, so they range from -64 to 63. Sizes 0 and 4 with
// offsets -8 and 0 and no flags give 0x40000 | 0x7000 | 0x100, or 0x47100. The second size must
// stay below 128 or it would run into the first.
std::uint32_t macro_variant_subtype(int old_size, int new_size, int reloc1, int reloc2, bool reloc3, bool warn) {
  return (static_cast<std::uint32_t>(old_size) << 23) | (static_cast<std::uint32_t>(new_size) << 16) |
         (static_cast<std::uint32_t>(reloc1 + 64) << 9) | (static_cast<std::uint32_t>(reloc2 + 64) << 2) |
         (reloc3 ? 2u : 0u) | (warn ? 1u : 0u);
}

// The ISA bits or the bit of the selected processor suffice on their own. With for_macro set, the
// MDMX and MIPS-3D extensions are left out, so an expansion does not pick their instructions even
// where the user may write them.
bool is_opcode_member(const mips_opcode_entry *e, bool for_macro) {
  std::uint32_t allowed = static_cast<std::uint32_t>(mips_options.isa);
  if (mips_settings.file_mips16) allowed |= mips_member::mips16;
  if (!for_macro) {
    if (mips_options.mdmx > 0) allowed |= mips_member::mdmx;
    if (mips_options.mips3d > 0) allowed |= mips_member::mips3d;
  }
  bool member = (e->membership & allowed) != 0 || (e->membership & mips_cpu_member_bit(mips_settings.arch)) != 0;
  // The R4650 has only single-precision floating point, so double-precision records are refused
  // although its ISA level includes them. Macro records are let through here.
  if (member && mips_settings.arch == CPU_R4650 && !mips_is_macro(*e) && (e->flags & ::mips_insn::fp_double))
    member = false;
  return member;
}

void macro_build(char *place, int *counter, asm_expression *ep, const char *name, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // The counter has not been raised yet, so 1 means that the second instruction is about to be
  // built. Testing for equality gives one warning per macro, however long the expansion.
  if (mips_options.nomacro && place == nullptr && *counter == 1)
    msg_warning("Macro instruction expanded into multiple instructions");
  if (place == nullptr) {
    // The macro's own first instruction is by now the last one in the history, so the instruction
    // before the macro is before_last. If that is a branch, only the first instruction fits in its
    // delay slot.
    if (*counter == 1 && mips_options.noreorder && emit_history.before_last.entry != nullptr &&
        (emit_history.before_last.entry->flags &
         (::mips_insn::uncond_branch | ::mips_insn::cond_branch | ::mips_insn::branch_likely)))
      msg_warning("Macro instruction expanded into multiple instructions in a branch delay slot");
    ++*counter;
  }
  if (mips16_mode()) {
    mips16_macro_build(place, ep, name, fmt, args);
    va_end(args);
    return;
  }
  reloc_code r[3] = {RELOC_UNUSED, RELOC_UNUSED, RELOC_UNUSED};
  mips_insn insn;
  insn.entry = find_entry(mips_opcode_hash, name, fmt, false);
  insn.word = insn.entry->match;
  // Register letters are grouped by the field they fill: bit 16, 11, 21 or 6. For "d,v,t" with 4,
  // 5 and 6, the word gains 4 << 11, 5 << 21 and 6 << 16.
  for (const char *f = fmt;; ++f) {
    switch (*f) {
      case 0: goto done;
      case ',': case '(': case ')': case 'z': continue;
      case 't': case 'w': case 'E': case 'T': case 'W': case 'c':
        insn.word |= static_cast<std::uint32_t>(va_arg(args, int)) << 16;
        continue;
      case 'd': case 'G': case 'K': case 'S': case 'V':
        insn.word |= static_cast<std::uint32_t>(va_arg(args, int)) << 11;
        continue;
      case 'b': case 'r': case 's': case 'v':
        insn.word |= static_cast<std::uint32_t>(va_arg(args, int)) << 21;
        continue;
      case '<': case 'B': case 'D': case 'J': case 'q':
        insn.word |= static_cast<std::uint32_t>(va_arg(args, int)) << 6;
        continue;
      case 'C': insn.word |= static_cast<std::uint32_t>(va_arg(args, int)); continue;
      case 'U': {
        std::uint32_t reg = static_cast<std::uint32_t>(va_arg(args, int));
        // One argument fills two fields, for instructions that want the destination number in
        // both.
        insn.word |= (reg << 16) | (reg << 11);
        continue;
      }
      case 'i': case 'j': case 'o': {
        // The relocation is itself an argument, taken at the letter's position: "t,o(b)" expects a
        // register, a relocation and then the base register. Its type is limited to those that
        // suit a 16-bit low or signed field.
        r[0] = static_cast<reloc_code>(va_arg(args, int));
        switch (r[0]) {
          case JORB_RELOC_GPREL16: case JORB_RELOC_MIPS_LITERAL: case JORB_RELOC_MIPS_HIGHER:
          case JORB_RELOC_HI16_S: case JORB_RELOC_LO16: case JORB_RELOC_MIPS_GOT16: case JORB_RELOC_MIPS_CALL16:
          case JORB_RELOC_MIPS_GOT_DISP: case JORB_RELOC_MIPS_GOT_PAGE: case JORB_RELOC_MIPS_GOT_OFST:
          case JORB_RELOC_MIPS_GOT_LO16: case JORB_RELOC_MIPS_CALL_LO16: break;
          case JORB_RELOC_PCREL_LO16:
            // A pc-relative half needs a difference of two symbols, as its value is measured from
            // a base.
            if (ep == nullptr || ep->op != op_subtract) msg_assert_fail(here, __LINE__, "macro_build");
            break;
          default: msg_assert_fail(here, __LINE__, "macro_build");
        }
        continue;
      }
      case 'u': {
        r[0] = static_cast<reloc_code>(va_arg(args, int));
        // A constant goes with any relocation type here, the type telling which half is wanted. A
        // symbol or a difference is accepted only with the types listed for it.
        bool ok = ep != nullptr &&
                  (ep->op == op_constant ||
                   (ep->op == op_symbol &&
                    (r[0] == JORB_RELOC_MIPS_HIGHEST || r[0] == JORB_RELOC_HI16_S || r[0] == JORB_RELOC_HI16 ||
                     r[0] == JORB_RELOC_GPREL16 || r[0] == JORB_RELOC_MIPS_GOT_HI16 ||
                     r[0] == JORB_RELOC_MIPS_CALL_HI16)) ||
                   (ep->op == op_subtract && r[0] == JORB_RELOC_PCREL_HI16_S));
        if (!ok) msg_assert_fail(here, __LINE__, "macro_build");
        continue;
      }
      case 'p':
        if (ep == nullptr) msg_assert_fail(here, __LINE__, "macro_build");
        if (ep->op == op_constant) {
          // A constant branch distance is in bytes and the field counts words, so 16 is stored as
          // 4. Nothing is left to relocate, hence the cleared ep.
          insn.word |= static_cast<std::uint32_t>((ep->add_number >> 2) & 0xffff);
          ep = nullptr;
        } else {
          r[0] = JORB_RELOC_16_PCREL_S2;
        }
        continue;
      case 'a':
        if (ep == nullptr) msg_assert_fail(here, __LINE__, "macro_build");
        r[0] = JORB_RELOC_MIPS_JMP;
        continue;
      default: msg_fatal("internal Error, line %d, %s", __LINE__, here);
    }
  }
done:
  va_end(args);
  if ((r[0] == RELOC_UNUSED) != (ep == nullptr)) msg_assert_fail(here, __LINE__, "macro_build");
  append_insn(place, &insn, ep, r);
}

// Calls through PIC_CALL_REG with the return address in RA. Under the new ABIs a JALR relocation
// naming the target is attached to the instruction; it has size 0 and patches no bytes.
void build_pic_call_jalr(int *counter, asm_expression *ep) {
  frag_record *f = nullptr;
  int where = 0;
  if (new_abi()) {
    // Reserving the 4 bytes first keeps the instruction in the frag recorded here. If it opened a
    // new frag, f and where would point to the wrong spot.
    frag_ensure_room(4);
    f = current_frag;
    where = static_cast<int>(frag_current_offset());
  }
  macro_build(nullptr, counter, nullptr, "jalr", "d,s", RA, PIC_CALL_REG);
  if (new_abi()) fixup_new_expression(f, where, 0, ep, 0, JORB_RELOC_MIPS_JALR);
}

// Loads the high half for a partner that adds a signed low half. The record is looked up directly,
// and since only its first entry is used, that one must have the format "t,u".
void macro_build_lui(char *place, int *counter, asm_expression *ep, int reg) {
  if (mips16_mode()) msg_assert_fail(here, __LINE__, "macro_build_lui");
  reloc_code r[3] = {RELOC_UNUSED, RELOC_UNUSED, RELOC_UNUSED};
  asm_expression value;
  asm_expression *use = ep;
  // Inside a variant only the addend is encoded. The symbol's relocation is described by the
  // variant's subtype, so a fixup here would apply it twice.
  if (place != nullptr) {
    value.op = op_constant;
    value.add_number = ep->add_number;
    use = &value;
  }
  std::uint32_t high = 0;
  if (use->op == op_constant) {
    // Adding 0x8000 makes up for the sign extension of the low half. For 0x18000 the result is 2,
    // and 0x20000 plus the low half, read as -0x8000, gives 0x18000 again.
    high = static_cast<std::uint32_t>(((static_cast<valueT>(use->add_number) + 0x8000) >> 16) & 0xffff);
    use = nullptr;
  } else {
    if (use->op != op_symbol) msg_assert_fail(here, __LINE__, "macro_build_lui");
    // In PIC code an absolute high half is not allowed. The exception is _gp_disp under the old
    // ABIs, the symbol used to set up gp.
    if (mips_settings.pic != PIC_NONE &&
        (new_abi() || std::strcmp(symbol_name_of(use->add_symbol), "_gp_disp") != 0))
      msg_assert_fail(here, __LINE__, "macro_build_lui");
    r[0] = JORB_RELOC_HI16_S;
  }
  if (place == nullptr) {
    if (mips_options.nomacro && *counter == 1) msg_warning("Macro instruction expanded into multiple instructions");
    ++*counter;
  }
  mips_insn insn;
  insn.entry = static_cast<const mips_opcode_entry *>(hash_lookup_value(mips_opcode_hash, "lui"));
  if (insn.entry == nullptr || std::strcmp(insn.entry->operands, "t,u") != 0)
    msg_assert_fail(here, __LINE__, "macro_build_lui");
  insn.word = insn.entry->match | (static_cast<std::uint32_t>(reg) << 16) | high;
  append_insn(place, &insn, use, r);
}

// An offset in the signed 16-bit range takes one instruction. Otherwise AT receives the adjusted
// high half plus the base register, and the access uses the low half as its offset from AT. The
// value in AT is destroyed in that case, so breg and, for a store, treg must not be AT.
void macro_build_ldst_constoffset(char *place, int *counter, asm_expression *ep, const char *op, int treg,
                                  int breg) {
  if (ep->op != op_constant) msg_assert_fail(here, __LINE__, "macro_build_ldst_constoffset");
  offsetT v = ep->add_number;
  if (v != static_cast<std::int32_t>(v)) msg_warning("operand overflow");
  if (v >= -0x8000 && v <= 0x7fff) {
    macro_build(place, counter, ep, op, "t,o(b)", treg, JORB_RELOC_LO16, breg);
    return;
  }
  macro_build_lui(place, counter, ep, AT);
  // A place pointer is advanced by hand, one 4-byte instruction at a time; in the normal stream
  // append_insn finds the position itself.
  if (place != nullptr) place += 4;
  macro_build(place, counter, nullptr, addr_64bit() ? "daddu" : new_abi() ? "add" : "addu", "d,v,t", AT, AT, breg);
  if (place != nullptr) place += 4;
  macro_build(place, counter, ep, op, "t,o(b)", treg, JORB_RELOC_LO16, AT);
  if (mips_options.noat) msg_warning("Macro used $at after \".set noat\"");
}

// Leaves 1 in AT if reg is less than the immediate of the current statement, otherwise 0. The
// immediate comes from the global imm_operand, so it must still hold the macro's operand. A value
// such as 0x8000 does not fit the signed field and is loaded into AT first, which the compare then
// overwrites; reg must not be AT.
void set_at_compare(int *counter, int reg, bool unsigned_compare) {
  if (imm_operand.op == op_constant && imm_operand.add_number >= -0x8000 && imm_operand.add_number <= 0x7fff) {
    macro_build(nullptr, counter, &imm_operand, unsigned_compare ? "sltiu" : "slti", "t,r,j", AT, reg,
                JORB_RELOC_LO16);
  } else {
    load_register(counter, AT, &imm_operand, gpr_64bit());
    macro_build(nullptr, counter, nullptr, unsigned_compare ? "sltu" : "slt", "d,v,t", AT, reg, AT);
  }
}

// It only reports and returns, so the caller carries on after the message. An op_big value is
// absolute but too wide, hence its own text.
void require_absolute_expr(const mips_insn *ip, const asm_expression *ep) {
  if (ep->op == op_big)
    msg_error("unsupported large constant");
  else if (ep->op != op_constant)
    msg_error("Instruction %s requires absolute expression", ip->entry->name);
}

// Adds register 0 to the source. The 64-bit add is needed with 64-bit registers, because addu
// would keep only the low 32 bits and sign-extend them.
void copy_register(int *counter, int dest, int source) {
  macro_build(nullptr, counter, nullptr, gpr_64bit() ? "daddu" : "addu", "d,v,t", dest, source, 0);
}

namespace {

asm_expression constant(offsetT v) {
  asm_expression e;
  e.op = op_constant;
  e.add_number = v;
  return e;
}

void emit_imm(int *counter, const char *op, const char *fmt, int rt, int rs, offsetT v, reloc_code r) {
  asm_expression e = constant(v);
  macro_build(nullptr, counter, &e, op, fmt, rt, rs, r);
}

void emit_lui(int *counter, int reg, offsetT v, reloc_code r) {
  asm_expression e = constant(v);
  macro_build(nullptr, counter, &e, "lui", "t,u", reg, r);
}

// The shift amount must be 0 to 31; larger shifts use the "32" mnemonics with 32 subtracted.
void emit_shift(int *counter, const char *op, int rd, int rt, int sa) {
  macro_build(nullptr, counter, nullptr, op, "d,w,<", rd, rt, sa);
}

}  // namespace

// Tries the shortest sequences first and falls back to building the value in 16-bit pieces. With
// dbl false the caller needs only 32 bits, which admits shorter forms. It works in reg alone and
// does not touch AT unless AT is reg.
void load_register(int *counter, int reg, asm_expression *ep, bool dbl) {
  std::uint32_t hi = 0, lo = 0;
  offsetT lo64 = 0;
  bool big = ep->op == op_big;
  if (!big) {
    if (ep->op != op_constant) msg_assert_fail(here, __LINE__, "load_register");
    offsetT v = ep->add_number;
    // addiu sign-extends its immediate and ori does not, so -0x8000 to 0x7fff takes the first and
    // 0x8000 to 0xffff the second, one instruction each.
    if (v >= -0x8000 && v < 0x8000) {
      emit_imm(counter, "addiu", "t,r,j", reg, 0, v, JORB_RELOC_LO16);
      return;
    }
    if (v >= 0 && v <= 0xffff) {
      emit_imm(counter, "ori", "t,r,i", reg, 0, v, JORB_RELOC_LO16);
      return;
    }
    valueT upper = static_cast<valueT>(v) >> 32;
    if (v == static_cast<std::int32_t>(v) || ((!gpr_64bit() || !dbl) && upper == 0) ||
        (!gpr_64bit() && !dbl && upper == 0xffffffff)) {
      // The plain high half is right here because ori does not sign-extend: 0x12348765 becomes lui
      // 0x1234 and ori 0x8765. With HI16_S the upper part would come out one too high.
      emit_lui(counter, reg, v, JORB_RELOC_HI16);
      if ((v & 0xffff) != 0) emit_imm(counter, "ori", "t,r,i", reg, reg, v, JORB_RELOC_LO16);
      return;
    }
  }
  if (!gpr_64bit()) {
    valueT low = big ? big_number_low32() : static_cast<valueT>(ep->add_number);
    msg_error("Number (0x%lx) larger than 32 bits", static_cast<unsigned long>(low & 0xffffffff));
    emit_imm(counter, "addiu", "t,r,j", reg, 0, static_cast<offsetT>(low & 0xffff), JORB_RELOC_LO16);
    return;
  }
  if (!big) {
    valueT u = static_cast<valueT>(ep->add_number);
    hi = static_cast<std::uint32_t>(u >> 32);
    lo = static_cast<std::uint32_t>(u);
    // lo64 is the low word zero-extended.
    lo64 = static_cast<offsetT>(lo);
  } else {
    if (ep->add_number <= 2) {
      // Not an integer the parser made: nothing sensible to load.
      msg_error("unsupported large constant");
      emit_imm(counter, "addiu", "t,r,j", reg, 0, 0, JORB_RELOC_LO16);
      return;
    }
    if (ep->add_number > 4) msg_error("Number larger than 64 bits");
    // For op_big, add_number is the count of 16-bit digits in big_number, least significant first.
    // With three digits the fourth is taken as zero, because its slot may hold a leftover.
    std::uint32_t d3 = ep->add_number >= 4 ? big_number[3] : 0;
    lo = static_cast<std::uint32_t>(big_number[0]) | (static_cast<std::uint32_t>(big_number[1]) << 16);
    hi = static_cast<std::uint32_t>(big_number[2]) | (d3 << 16);
    lo64 = static_cast<std::int32_t>(lo);
  }

  int freg = 0;
  if (hi != 0) {
    // Only bignums arrive here with hi all ones and the top bit of lo set; a plain constant of
    // that kind fits in 32 signed bits and has already returned. lo64 is sign-extended for them,
    // so the 32-bit forms apply.
    if (hi == 0xffffffff && (lo & 0xffff8000u) == 0xffff8000u) {
      emit_imm(counter, "addiu", "t,r,j", reg, 0, lo64, JORB_RELOC_LO16);
      return;
    }
    if (hi == 0xffffffff && (lo & 0x80000000u)) {
      emit_lui(counter, reg, lo64, JORB_RELOC_HI16);
      if ((lo & 0xffff) != 0) emit_imm(counter, "ori", "t,r,i", reg, reg, lo64, JORB_RELOC_LO16);
      return;
    }
    // Looks for a value that is one 16-bit field shifted left. As hi is not zero, the field must
    // reach bit 32, so it starts at bit 17 at the lowest; from 48 it ends at bit 63. For
    // 0x180000000, s is 17 and field is 0xc000, giving ori 0xc000 and dsll 17.
    for (int s = 17; s <= 48; ++s) {
      bool fits;
      std::uint32_t field;
      if (s < 32) {
        fits = (hi & ~(0xffffu >> (32 - s))) == 0 && (lo & ~static_cast<std::uint32_t>(0xffffull << s)) == 0;
        field = (hi << (32 - s)) | (lo >> s);
      } else {
        fits = (hi & ~(0xffffu << (s - 32))) == 0 && lo == 0;
        field = hi >> (s - 32);
      }
      if (!fits) continue;
      emit_imm(counter, "ori", "t,r,i", reg, 0, field, JORB_RELOC_LO16);
      if (s < 32)
        emit_shift(counter, "dsll", reg, reg, s);
      else
        emit_shift(counter, "dsll32", reg, reg, s - 32);
      return;
    }
    std::uint64_t v64 = (static_cast<std::uint64_t>(hi) << 32) | lo;
    int b = __builtin_ctzll(v64);
    std::uint64_t x = v64 >> b;
    int z = __builtin_clz(hi);
    // x & (x + 1) is zero only if the set bits form one unbroken run. All ones are shifted left
    // until the zeros below and above the run are accounted for, then right by z. For
    // 0xfffffff000, b is 12 and z is 24: left by 36, then right by 24.
    if ((x & (x + 1)) == 0 && z != 0) {
      emit_imm(counter, "addiu", "t,r,j", reg, 0, -1, JORB_RELOC_LO16);
      if (b != 0) {
        if (b + z >= 32)
          emit_shift(counter, "dsll32", reg, reg, b + z - 32);
        else
          emit_shift(counter, "dsll", reg, reg, b + z);
      }
      if (z >= 32)
        emit_shift(counter, "dsrl32", reg, reg, z - 32);
      else
        emit_shift(counter, "dsrl", reg, reg, z);
      return;
    }
    // hi is passed as a signed 32-bit value, so the recursion ends in one of the short forms
    // above. Its sign copies do no harm, as the shifts below push them out of the register.
    asm_expression h = constant(static_cast<std::int32_t>(hi));
    load_register(counter, reg, &h, false);
    freg = reg;
  }
  // freg is the register that holds what has been built so far, and 0 means nothing yet. It also
  // serves directly as the source of the next ori, since register 0 reads as zero.
  if ((lo & 0xffff0000u) == 0) {
    if (freg != 0) {
      emit_shift(counter, "dsll32", reg, freg, 0);
      freg = reg;
    }
  } else {
    // lui leaves 0xffffffffffff0000 in a 64-bit register, and shifting right by 32 turns that into
    // 0xffffffff in two instructions.
    if (freg == 0 && lo64 == 0xffffffff) {
      emit_lui(counter, reg, lo64, JORB_RELOC_HI16);
      emit_shift(counter, "dsrl32", reg, reg, 0);
      return;
    }
    if (freg != 0) {
      emit_shift(counter, "dsll", reg, freg, 16);
      freg = reg;
    }
    // The low word goes in as two halves with a shift after the first. 0x123456789abcdef0 has
    // 0x12345678 loaded already, then takes dsll 16, ori 0x9abc, dsll 16 and ori 0xdef0.
    // 0x80000000 becomes ori 0x8000 and dsll 16, because lui would sign-extend it.
    emit_imm(counter, "ori", "t,r,i", reg, freg, lo64 >> 16, JORB_RELOC_LO16);
    emit_shift(counter, "dsll", reg, reg, 16);
    freg = reg;
  }
  if ((lo & 0xffff) != 0) emit_imm(counter, "ori", "t,r,i", reg, freg, lo64, JORB_RELOC_LO16);
}

// Loads symbol plus addend into reg by the current code model. Several cases emit a first form and
// a variant with the second, between which relaxation decides once more is known of the symbol.
// *used_at tells whether AT is taken already, and is set if this call uses it. ep is changed along
// the way, but its addend is put back before returning.
void load_address(int *counter, int reg, asm_expression *ep, int *used_at) {
  if (ep->op != op_constant && ep->op != op_symbol) {
    msg_error("expression too complex");
    // After the error the expression is treated as a constant, so that assembly can go on and show
    // further errors.
    ep->op = op_constant;
  }
  const int gp = mips_settings.gp_register;
  const bool a64 = addr_64bit();
  const char *add_imm = a64 ? "daddiu" : new_abi() ? "addi" : "addiu";
  const char *plain_add_imm = a64 ? "daddiu" : "addiu";
  const char *addr_load = a64 ? "ld" : "lw";
  const bool warn = mips_options.nomacro != 0;
  asm_symbol *sym = ep->add_symbol;
  auto variant = [&](int size, std::uint32_t subtype) {
    return frag_start_variant(frag_machine_dependent, size, 0, subtype, sym, 0, nullptr);
  };
  if (ep->op == op_constant) {
    load_register(counter, reg, ep, a64);
    return;
  }
  switch (mips_settings.pic) {
    case PIC_NONE:
      if (a64) {
        // With AT free, the upper and lower halves are built in two registers and joined, so
        // neighbouring instructions do not depend on each other. Otherwise reg takes all four
        // 16-bit parts in turn, with two shifts of 16. Both forms take six instructions.
        if (*used_at == 0 && !mips_options.noat) {
          macro_build(nullptr, counter, ep, "lui", "t,u", reg, JORB_RELOC_MIPS_HIGHEST);
          macro_build(nullptr, counter, ep, "lui", "t,u", AT, JORB_RELOC_HI16_S);
          macro_build(nullptr, counter, ep, "daddiu", "t,r,j", reg, reg, JORB_RELOC_MIPS_HIGHER);
          macro_build(nullptr, counter, ep, "daddiu", "t,r,j", AT, AT, JORB_RELOC_LO16);
          emit_shift(counter, "dsll32", reg, reg, 0);
          macro_build(nullptr, counter, nullptr, "daddu", "d,v,t", reg, reg, AT);
          *used_at = 1;
        } else {
          macro_build(nullptr, counter, ep, "lui", "t,u", reg, JORB_RELOC_MIPS_HIGHEST);
          macro_build(nullptr, counter, ep, "daddiu", "t,r,j", reg, reg, JORB_RELOC_MIPS_HIGHER);
          emit_shift(counter, "dsll", reg, reg, 16);
          macro_build(nullptr, counter, ep, "daddiu", "t,r,j", reg, reg, JORB_RELOC_HI16_S);
          emit_shift(counter, "dsll", reg, reg, 16);
          macro_build(nullptr, counter, ep, "daddiu", "t,r,j", reg, reg, JORB_RELOC_LO16);
        }
      } else {
        char *p = nullptr;
        // The short form is one add from gp, with an 8-byte lui and add as the alternative. If it
        // is ruled out here, p stays null and the long form goes into the normal stream.
        if (ep->add_number >= 0 && ep->add_number <= 0x7ff0 && !nopic_need_relax(sym, true)) {
          frag_ensure_room(20);
          macro_build(nullptr, counter, ep, add_imm, "t,r,j", reg, gp, JORB_RELOC_GPREL16);
          p = variant(8, macro_variant_subtype(4, 8, 0, 4, false, warn));
        }
        macro_build_lui(p, counter, ep, reg);
        if (p != nullptr) p += 4;
        macro_build(p, counter, ep, add_imm, "t,r,j", reg, reg, JORB_RELOC_LO16);
      }
      return;
    case PIC_SVR4: break;
    case PIC_EMBEDDED:
      macro_build(nullptr, counter, ep, plain_add_imm, "t,r,j", reg, gp, JORB_RELOC_GPREL16);
      return;
    default: msg_internal_abort(here, __LINE__, "load_address");
  }
  const char *add_off = a64 ? "daddiu" : "addi";
  offsetT offset = ep->add_number;
  if (!mips_settings.xgot && new_abi()) {
    frag_ensure_room(12);
    char *p = nullptr;
    if (offset != 0) {
      // The first form loads the bare symbol's address from the GOT and adds the offset, 8 bytes
      // in all. The variant is a single 4-byte load whose GOT entry already includes the offset,
      // which is why the addend is cleared and then restored.
      current_frag->target_offset = offset;
      ep->add_number = 0;
      macro_build(nullptr, counter, ep, addr_load, "t,o(b)", reg, JORB_RELOC_MIPS_GOT_DISP, gp);
      if (offset < -0x8000 || offset > 0x7fff) msg_error("PIC code offset overflow (max 16 signed bits)");
      asm_expression off = constant(offset);
      macro_build(nullptr, counter, &off, add_off, "t,r,j", reg, reg, JORB_RELOC_LO16);
      p = variant(8, macro_variant_subtype(8, 4, 0, 0, false, warn));
      ep->add_number = offset;
    }
    macro_build(p, counter, ep, addr_load, "t,o(b)", reg, JORB_RELOC_MIPS_GOT_DISP, gp);
    if (p == nullptr) {
      frag_close_as_fill(current_frag);
      frag_new(0);
    }
    return;
  }
  if (!mips_settings.xgot) {
    ep->add_number = 0;
    frag_ensure_room(20);
    macro_build(nullptr, counter, ep, addr_load, "t,o(b)", reg, JORB_RELOC_MIPS_GOT16, gp);
    macro_build(nullptr, counter, nullptr, "nop", "");
    // The first form has 0 bytes here and the second adds one instruction. For a global symbol the
    // GOT entry holds the whole address, while a local one needs its low half added. The offset -8
    // reaches back over the nop to the load with the GOT16 relocation.
    char *p = variant(4, macro_variant_subtype(0, 4, -8, 0, false, warn));
    macro_build(p, counter, ep, plain_add_imm, "t,r,j", reg, reg, JORB_RELOC_LO16);
  } else if (new_abi()) {
    frag_ensure_room(24);
    current_frag->target_offset = offset;
    ep->add_number = 0;
    macro_build(nullptr, counter, ep, "lui", "t,u", reg, JORB_RELOC_MIPS_GOT_HI16);
    macro_build(nullptr, counter, nullptr, a64 ? "daddu" : "add", "d,v,t", reg, reg, gp);
    macro_build(nullptr, counter, ep, addr_load, "t,o(b)", reg, JORB_RELOC_MIPS_GOT_LO16, reg);
    if (offset >= -0x8000 && offset <= 0x7fff) {
      if (offset != 0) {
        asm_expression off = constant(offset);
        macro_build(nullptr, counter, &off, add_off, "t,r,j", reg, reg, JORB_RELOC_LO16);
      }
    } else {
      msg_error("PIC code offset overflow (max 16 signed bits)");
    }
    ep->add_number = offset;
    // The first form is three instructions, or four when an offset is added, thus 12 or 16 bytes.
    // The variant replaces them with a page load and the offset within the page, 8 bytes.
    char *p = variant(8, macro_variant_subtype(offset != 0 ? 16 : 12, 8, 0, 4, false, warn));
    macro_build(p, counter, ep, addr_load, "t,o(b)", reg, JORB_RELOC_MIPS_GOT_PAGE, gp);
    macro_build(p + 4, counter, ep, add_off, "t,r,j", reg, reg, JORB_RELOC_MIPS_GOT_OFST);
    return;
  } else {
    ep->add_number = 0;
    // The large-GOT form starts with a lui that does not read gp, but the variant starts by
    // loading through gp. If the previous instruction loaded gp, the variant needs a leading nop,
    // and d shifts its size and both relocation offsets by 4.
    int d = last_load_delays_reg(static_cast<unsigned>(gp)) ? 4 : 0;
    frag_ensure_room(32);
    macro_build(nullptr, counter, ep, "lui", "t,u", reg, JORB_RELOC_MIPS_GOT_HI16);
    macro_build(nullptr, counter, nullptr, a64 ? "daddu" : "addu", "d,v,t", reg, reg, gp);
    macro_build(nullptr, counter, ep, addr_load, "t,o(b)", reg, JORB_RELOC_MIPS_GOT_LO16, reg);
    char *p = variant(12 + d, macro_variant_subtype(12, 12 + d, d, 8 + d, false, warn));
    if (d == 4) {
      macro_build(p, counter, nullptr, "nop", "");
      p += 4;
    }
    macro_build(p, counter, ep, addr_load, "t,o(b)", reg, JORB_RELOC_MIPS_GOT16, gp);
    p += 4;
    macro_build(p, counter, nullptr, "nop", "");
    p += 4;
    macro_build(p, counter, ep, plain_add_imm, "t,r,j", reg, reg, JORB_RELOC_LO16);
  }
  // Both forms of the old-ABI sequences leave the symbol's address without the addend, so one add
  // after the variant serves either. It has a 16-bit signed field, which limits the offset.
  if (offset != 0) {
    if (offset < -0x8000 || offset > 0x7fff) msg_error("PIC code offset overflow (max 16 signed bits)");
    asm_expression off = constant(offset);
    macro_build(nullptr, counter, &off, plain_add_imm, "t,r,j", reg, reg, JORB_RELOC_LO16);
  }
  ep->add_number = offset;
}

}  // namespace zask::mips
