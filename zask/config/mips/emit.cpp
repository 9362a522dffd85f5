// Instruction emission: hazard nops, where the bytes go, constant operands
// or fixups, register use, delay-slot filling and the short history the
// next instruction's hazard check reads.
#include <cstring>

#include "jorb/mips/mips.h"
#include "zask/config/mips/mips.h"

namespace zask::mips {

// Holds the last two instructions and where the newer one sits. append_insn swaps bytes and fixups
// through it, so every path that emits must either update it or call forget_prev_insns.
emit_history_t emit_history;
// A null frag means no nops are waiting to be trimmed. Otherwise holds is how many remain in that
// frag and required is how many must stay.
nop_frag_state_t nop_frag_state;
// Labels seen since the last instruction. They stay here so they can still be moved past nops
// emitted in front of the next one.
insn_label *pending_labels = nullptr;
// Newest entry first; note_hi_fixup looks only at the head when it decides whether to reuse an
// entry.
hi_fixup_link *hi_fixup_list = nullptr;

namespace {

// Recycled label nodes; they are deleted only in mips_emit_reset.
insn_label *free_labels = nullptr;

using namespace mips_insn;

const char here[] = "zask/config/mips/emit.cpp";

// Codes above RELOC_UNUSED are not relocations: the distance above it is a MIPS16 operand type,
// which append_insn packs into the low byte of a relaxation subtype.
bool is_pending_mips16(reloc_code r) { return r > RELOC_UNUSED; }

// The MIPS16 register in the split field of bits 7-5 (low) and 4-3 (high).
unsigned split_field_reg(std::uint32_t w) { return ((w >> 5) & 7) | (w & 0x18); }

void emit_nops(int count) {
  for (int i = 0; i < count; ++i) {
    if (mips16_mode())
      mips_number_to_chars(frag_alloc_bytes(2), 0x6500, 2);
    else
      mips_number_to_chars(frag_alloc_bytes(4), 0, 4);
  }
}

// Lists the relocations whose fixups append_insn exempts from the overflow check when general
// registers are 64 bits wide.
bool no_overflow_code(reloc_code r) {
  switch (r) {
    case JORB_RELOC_16: case JORB_RELOC_32: case JORB_RELOC_64: case JORB_RELOC_MIPS_JMP:
    case JORB_RELOC_HI16_S: case JORB_RELOC_LO16: case JORB_RELOC_GPREL16: case JORB_RELOC_GPREL32:
    case JORB_RELOC_MIPS_LITERAL: case JORB_RELOC_CTOR: case JORB_RELOC_MIPS_SUB:
    case JORB_RELOC_MIPS_HIGHEST: case JORB_RELOC_MIPS_HIGHER: case JORB_RELOC_MIPS_SCN_DISP:
    case JORB_RELOC_MIPS_REL16: case JORB_RELOC_MIPS_RELGOT:
      return true;
    default: return false;
  }
}

void note_hi_fixup(fixup_record *f) {
  hi_fixup_link *head = hi_fixup_list;
  // The head's pair is complete once the fixup right after it is a LO16 with the same symbol and
  // offset. Its node can then be overwritten, which keeps only unmatched high parts on the list.
  bool reuse = head != nullptr && head->fixup->next != nullptr && head->fixup->next->code == JORB_RELOC_LO16 &&
               head->fixup->next->add_symbol == head->fixup->add_symbol &&
               head->fixup->next->offset == head->fixup->offset;
  if (!reuse) {
    head = new hi_fixup_link{hi_fixup_list, nullptr, nullptr};
    hi_fixup_list = head;
  }
  head->fixup = f;
  head->section = current_section;
}

// Collects the registers an instruction names into the used-register masks. The entry's flags say
// which fields of the word are real registers, so a field without its flag is ignored.
void record_register_use(const mips_insn *ip) {
  std::uint32_t n = ip->entry->flags, w = ip->word;
  if (!mips16_mode()) {
    // For addu $2,$4,$5, word 0x00851021, the three general fields give 2 (bits 15-11), 5 (bits
    // 20-16) and 4 (bits 25-21).
    if (n & write_gpr_d) gpr_used_mask |= 1u << ((w >> 11) & 31);
    if (n & (write_gpr_t | read_gpr_t)) gpr_used_mask |= 1u << ((w >> 16) & 31);
    if (n & read_gpr_s) gpr_used_mask |= 1u << ((w >> 21) & 31);
    if (n & write_gpr_31) gpr_used_mask |= 1u << 31;
    if (n & write_fpr_d) cpr_used_mask[1] |= 1u << ((w >> 6) & 31);
    if (n & (write_fpr_s | read_fpr_s)) cpr_used_mask[1] |= 1u << ((w >> 11) & 31);
    if (n & (write_fpr_t | read_fpr_t)) cpr_used_mask[1] |= 1u << ((w >> 16) & 31);
    if (n & read_fpr_r) cpr_used_mask[1] |= 1u << ((w >> 21) & 31);
    // Register 0 is hardwired to zero, so naming it is not a use.
    gpr_used_mask &= ~1u;
    return;
  }
  using namespace mips16_insn;
  // Three-bit MIPS16 fields reach only eight registers, so the map must turn them into full
  // register numbers before the mask is set.
  if (n & (write_x | read_x)) gpr_used_mask |= 1u << mips16_to_32_reg_map[(w >> 8) & 7];
  if (n & (write_y | read_y)) gpr_used_mask |= 1u << mips16_to_32_reg_map[(w >> 5) & 7];
  if (n & write_z) gpr_used_mask |= 1u << mips16_to_32_reg_map[(w >> 2) & 7];
  // This register and the next two are implied by the opcode; no field in the word names them.
  if (n & (write_t | read_t)) gpr_used_mask |= 1u << TREG;
  if (n & (write_sp | read_sp)) gpr_used_mask |= 1u << SP;
  if (n & (write_31 | read_31)) gpr_used_mask |= 1u << RA;
  // A full five-bit number, so no map is applied: 0x6558 gives 2 | 24 = 26.
  if (n & write_gpr_y) gpr_used_mask |= 1u << split_field_reg(w);
  if (n & read_z) gpr_used_mask |= 1u << mips16_to_32_reg_map[w & 7];
  if (n & read_gpr_x) gpr_used_mask |= 1u << (w & 31);
}

// ORs a known operand into the word, so the target field must still be zero, and this has to run
// before append_insn writes the bytes.
void fold_constant(mips_insn *ip, reloc_code r, offsetT value) {
  // The rounding additions wrap as the target's registers do.
  const valueT v = static_cast<valueT>(value);
  switch (r) {
    case JORB_RELOC_32: ip->word |= static_cast<std::uint32_t>(v); break;
    case JORB_RELOC_MIPS_HIGHEST: ip->word |= static_cast<std::uint32_t>(((v + 0x800080008000ULL) >> 48) & 0xffff); break;
    // Adding 0x80008000 makes up for the two lower halves being sign-extended when they are added
    // in. For 0x180000000 this yields 2, since the next half, 0x8000, later subtracts 0x80000000.
    case JORB_RELOC_MIPS_HIGHER: ip->word |= static_cast<std::uint32_t>(((v + 0x80008000ULL) >> 32) & 0xffff); break;
    // 0x12348000 gives 0x1235, because the matching LO16 of 0x8000 is sign-extended and takes
    // 0x8000 away again.
    case JORB_RELOC_HI16_S: ip->word |= static_cast<std::uint32_t>(((v + 0x8000) >> 16) & 0xffff); break;
    // No rounding here, so the same 0x12348000 gives 0x1234; this suits a low half that is not
    // sign-extended.
    case JORB_RELOC_HI16: ip->word |= static_cast<std::uint32_t>((v >> 16) & 0xffff); break;
    case JORB_RELOC_LO16:
    case JORB_RELOC_MIPS_GOT_DISP: ip->word |= static_cast<std::uint32_t>(v & 0xffff); break;
    case JORB_RELOC_MIPS_JMP:
    case JORB_RELOC_MIPS16_JMP: {
      // The jump field counts words, so the two low address bits have no place in it.
      if ((v & 3) != 0) msg_error("jump to misaligned address (0x%lx)", static_cast<unsigned long>(v & 0xffffffff));
      // A 26-bit word index covers 28 address bits; 0x10000000 is the first value rejected.
      if ((static_cast<valueT>(v) >> 28) != 0)
        msg_error("jump address range overflow (0x%lx)", static_cast<unsigned long>(v & 0xffffffff));
      valueT u = static_cast<valueT>(v);
      // The MIPS16 form swaps the two upper five-bit groups of the index. Address 0x40000 sets
      // 0x10000 in the ordinary form but 0x200000 in the MIPS16 one.
      if (r == JORB_RELOC_MIPS_JMP)
        ip->word |= static_cast<std::uint32_t>((v >> 2) & 0x3ffffff);
      else
        ip->word |= static_cast<std::uint32_t>(((u & 0x7c0000) << 3) | ((u & 0xf800000) >> 7) | ((u & 0x3fffc) >> 2));
      break;
    }
    default:
      // A relocation operator written around a plain number: there is no
      // field to fold it into and no symbol to relocate against.
      msg_error("relocation operator used with a constant");
      break;
  }
}

}  // namespace

std::uint32_t nop_word() { return mips16_mode() ? 0x6500 : 0; }

// Forgets the labels without touching their symbols, whose values stay as last set.
void clear_pending_labels() {
  while (pending_labels != nullptr) {
    insn_label *l = pending_labels;
    pending_labels = l->next;
    l->next = free_labels;
    free_labels = l;
  }
}

void mips_note_label(asm_symbol *symbol) {
  insn_label *l = free_labels;
  if (l != nullptr)
    free_labels = l->next;
  else
    l = new insn_label;
  l->symbol = symbol;
  l->next = pending_labels;
  pending_labels = l;
}

// Unlinks labels that no longer have a constant value in the current section, so that moving or
// marking the rest cannot overwrite a later assignment.
void drop_reassigned_labels() {
  // p addresses the link itself, so removing the head needs no special case.
  for (insn_label **p = &pending_labels; *p != nullptr;) {
    insn_label *l = *p;
    if (symbol_is_constant(l->symbol) && symbol_section_of(l->symbol) == current_section) {
      p = &l->next;
      continue;
    }
    *p = l->next;
    l->next = free_labels;
    free_labels = l;
  }
}

// Run after nops are emitted, so that a label names the instruction that follows them and not the
// first nop.
void move_labels_here() {
  drop_reassigned_labels();
  for (insn_label *l = pending_labels; l != nullptr; l = l->next) {
    if (symbol_section_of(l->symbol) != current_section) msg_assert_fail(here, __LINE__, "append_insn");
    symbol_frag_set(l->symbol, current_frag);
    // An odd value marks MIPS16 code; the bit is added again here because the old value is
    // replaced.
    symbol_value_set(l->symbol, frag_current_offset() + (mips16_mode() ? 1 : 0));
  }
}

void mark_mips16_labels() {
  if (!mips16_mode()) return;
  drop_reassigned_labels();
  for (insn_label *l = pending_labels; l != nullptr; l = l->next) {
    elf_symbol_other_set(l->symbol, STO_MIPS16);
    valueT v = symbol_value_get(l->symbol);
    // The same label can be marked more than once before its instruction is written, so only an
    // even value is bumped.
    if ((v & 1) == 0) symbol_value_set(l->symbol, v + 1);
  }
}

// With keep, the last two instructions remain for hazard checks but the position data is no longer
// marked as known. Without it, hazards are forgotten as well and any nop trimming is abandoned.
void forget_prev_insns(bool keep) {
  emit_history_t &h = emit_history;
  if (!keep) {
    h.last = mips_insn();
    h.last.entry = &no_insn_entry;
    h.before_last = mips_insn();
    h.before_last.entry = &no_insn_entry;
    nop_frag_state = nop_frag_state_t();
  }
  h.last_known = h.last_in_delay_slot = h.last_unreordered = h.last_extended = h.before_last_unreordered = false;
  for (reloc_code &r : h.last_relocs) r = RELOC_UNUSED;
  clear_pending_labels();
}

// Settles pending hazards before something other than a normally scheduled instruction follows.
// When insns is true, the nops go in provisionally and append_insn may take some back.
void mips_emit_delays(bool insns) {
  if (!mips_options.noreorder) {
    int nops = nops_before_other_output();
    if (nops > 0) {
      if (insns) {
        // Reserving room first keeps all the nops in the frag recorded on the next line, whose
        // fixed_size is later cut.
        frag_ensure_room(static_cast<unsigned long>(nops * (mips16_mode() ? 2 : 4)));
        nop_frag_state = {current_frag, nops, 0, 0};
      }
      emit_nops(nops);
      // Ending the frag leaves the nops at its tail, so shortening it removes only them. The
      // labels then move into the new frag.
      if (insns) {
        frag_close_as_fill(current_frag);
        frag_new(0);
      }
      move_labels_here();
    }
  }
  if (insns) mark_mips16_labels();
  forget_prev_insns(insns);
}

// A null place appends to the current frag. A non-null place fills bytes already allocated, and
// then no nops, fixups or history updates are made. relocs holds three entries, and its first may
// be changed.
void append_insn(char *place, mips_insn *ip, asm_expression *expr, reloc_code *relocs) {
  emit_history_t &h = emit_history;
  std::uint32_t pinfo = h.last.entry ? h.last.entry->flags : 0;
  std::uint32_t ninfo = ip->entry->flags;
  bool m16 = mips16_mode();
  int nops = 0;
  bool before_last_nop = false;
  bool relaxable_branch = false;

  mark_mips16_labels();

  // Under noreorder no nops are added, but the check still runs while a nop frag is open, to learn
  // which of its nops are needed.
  if (place == nullptr && (!mips_options.noreorder || nop_frag_state.frag != nullptr)) {
    nops = nops_before_insn(ip, &before_last_nop);
    if (nops > 0 && !mips_options.noreorder) {
      frag_record *old_frag = current_frag;
      addressT old_offset = frag_current_offset();
      emit_nops(nops);
      if (listing_flags) {
        listing_move_to_previous_line();
        frag_ensure_room(40);
      }
      move_labels_here();
      // The line's entry belongs to its instruction, after the nops.
      if (ecoff_debugging_on()) ecoff_move_line_entry(old_frag, old_offset);
    } else if (nop_frag_state.frag != nullptr) {
      nop_frag_state_t &nf = nop_frag_state;
      int step = m16 ? 2 : 4;
      // With two nops held, a first instruction needing none drops one, and a second that does not
      // need the other drops that too. Tracking then stops, as it does once every nop left is
      // required.
      if (nf.since == 0) {
        if (nops == 0) {
          nf.frag->fixed_size -= step;
          --nf.holds;
        } else {
          nf.required += nops;
        }
      } else if (!before_last_nop) {
        nf.frag->fixed_size -= step;
        --nf.holds;
      } else {
        nf.required += 1;
      }
      if (nf.holds <= nf.required) {
        nf = nop_frag_state_t();
      } else if (++nf.since > 1) {
        msg_assert_fail(here, __LINE__, "append_insn");
      }
    }
    // Under noreorder the count served only the trimming above; nothing was emitted.
    if (nops <= 0 || mips_options.noreorder) nops = 0;
  }

  char *f;
  frag_record *insn_frag = nullptr;
  // Such a branch may turn out not to reach its target, so it goes in a variant frag that can grow
  // to a longer sequence. Forbidding macros rules this out, as does forbidding the assembler
  // temporary in position-independent code.
  if (place == nullptr && expr != nullptr && relocs[0] == JORB_RELOC_16_PCREL_S2 &&
      (ninfo & (uncond_branch | cond_branch | branch_likely)) && mips_settings.relax_branch &&
      !mips_options.nomacro && !(mips_options.noat && mips_settings.pic != PIC_NONE) && !m16) {
    int mode = (ninfo & uncond_branch) ? -1 : (ninfo & branch_likely) ? 1 : 0;
    std::uint32_t subtype = 0xc0000000u | ((ninfo & write_gpr_31) ? 2 : 0) | ((ninfo & branch_likely) ? 4 : 0) |
                            ((ninfo & uncond_branch) ? 8 : 0);
    // A constant target becomes the absolute symbol plus an offset, and a complex expression
    // becomes a symbol of its own with offset zero.
    asm_symbol *sym = expr->op == op_symbol ? expr->add_symbol : expr->op == op_constant ? nullptr : expr_to_symbol(expr);
    offsetT off = expr->op == op_symbol || expr->op == op_constant ? expr->add_number : 0;
    if (sym == nullptr) sym = absolute_symbol;
    // Taken before the variant starts, so that it names the frag holding these bytes even if
    // current_frag moves on.
    insn_frag = current_frag;
    f = frag_start_variant(frag_machine_dependent, branch_relax_length(nullptr, nullptr, mode), 4, subtype, sym, off,
                           nullptr);
    // Relaxation resolves the target from the frag, so no fixup may be made below.
    relocs[0] = RELOC_UNUSED;
    relaxable_branch = true;
  } else if (is_pending_mips16(relocs[0])) {
    if (!m16 || expr == nullptr) msg_assert_fail(here, __LINE__, "append_insn");
    // Besides the operand type, records whether the previous instruction was a jump, because an
    // extended instruction must not sit in a delay slot.
    std::uint32_t subtype = 0x80000000u | (static_cast<std::uint32_t>(relocs[0] - RELOC_UNUSED) & 0xff) |
                            (mips16_force_small ? 0x100 : 0) | (mips16_force_ext ? 0x200 : 0) |
                            ((pinfo & uncond_branch) ? 0x400 : 0) |
                            (h.last_relocs[0] == JORB_RELOC_MIPS16_JMP ? 0x800 : 0);
    insn_frag = current_frag;
    f = frag_start_variant(frag_machine_dependent, 4, 0, subtype, expr_to_symbol(expr), 0, nullptr);
  } else if (place != nullptr) {
    f = place;
  } else if (m16 && !ip->extended && relocs[0] != JORB_RELOC_MIPS16_JMP) {
    // Two bytes for this instruction and four for a jump after it, so that the delay-slot swap
    // below stays inside one frag.
    frag_ensure_room(6);
    f = frag_alloc_bytes(2);
    insn_frag = current_frag;
  } else {
    if (m16 && mips_options.noreorder && (pinfo & uncond_branch)) msg_warning("extended instruction in delay slot");
    f = frag_alloc_bytes(4);
    insn_frag = current_frag;
  }

  fixup_record *fixp[3] = {nullptr, nullptr, nullptr};
  if (expr != nullptr && relocs[0] < RELOC_UNUSED) {
    // A PC-relative branch to a constant still needs a fixup, since the distance depends on where
    // the branch ends up.
    if (expr->op == op_constant && relocs[0] != JORB_RELOC_16_PCREL_S2) {
      fold_constant(ip, relocs[0], expr->add_number);
    } else if (place == nullptr) {
      frag_record *ff = insn_frag;
      int where = static_cast<int>(f - ff->contents());
      bool nov = gpr_64bit() && no_overflow_code(relocs[0]);
      fixp[0] = fixup_new_expression(ff, where, 4, expr, relocs[0] == JORB_RELOC_16_PCREL_S2, relocs[0]);
      if (nov) fixp[0]->flags |= FIX_NO_OVERFLOW;
      if (relocs[0] == JORB_RELOC_HI16_S || relocs[0] == JORB_RELOC_MIPS_GOT16) note_hi_fixup(fixp[0]);
      // Further relocations apply to the result of the first at the same place, so they carry an
      // empty expression.
      for (int i = 1; i < 3; ++i) {
        if (relocs[i] == RELOC_UNUSED) continue;
        asm_expression empty;
        empty.op = op_absent;
        fixp[i] = fixup_new_expression(ff, where, 4, &empty, 0, relocs[i]);
        if (nov) fixp[i]->flags |= FIX_NO_OVERFLOW;
      }
    }
  }

  if (!m16) {
    mips_number_to_chars(f, ip->word, 4);
  } else if (relocs[0] == JORB_RELOC_MIPS16_JMP) {
    // Two halfword stores, high half first; one four-byte store would reverse the halves on a
    // little-endian target.
    mips_number_to_chars(f, ip->word >> 16, 2);
    mips_number_to_chars(f + 2, ip->word & 0xffff, 2);
  } else {
    if (ip->extended) {
      mips_number_to_chars(f, 0xf000u | ip->extend_bits, 2);
      // Past the prefix, f points at the main halfword, and that is the offset the history
      // records.
      f += 2;
    }
    mips_number_to_chars(f, ip->word & 0xffff, 2);
  }
  dwarf2_note_insn_line(!m16 ? 4 : (ip->extended || relocs[0] == JORB_RELOC_MIPS16_JMP) ? 4 : 2);

  record_register_use(ip);

  bool close_frag = false;
  if (place == nullptr) {
    if (!mips_options.noreorder) {
      if (ninfo & (uncond_branch | cond_branch)) {
        // A branch in a relaxable frag must stay at the start of its
        // variable part, where relaxation looks for it.
        bool allowed = !relaxable_branch && may_fill_delay_slot(ip, nops > 0);
        if (!allowed) {
          emit_nops(1);
          // The nop is now the newest instruction and the branch the one before it.
          h.before_last = *ip;
          h.last.entry = &no_insn_entry;
        } else if (!m16) {
          // The branch moves up into the previous instruction's place, and that instruction drops
          // into the delay slot.
          char *prev = h.last_frag->contents() + h.last_offset;
          char tmp[4];
          std::memcpy(tmp, f, 4);
          std::memcpy(f, prev, 4);
          std::memcpy(prev, tmp, 4);
          // Fixups must follow their bytes. With the previous instruction at offset 8 and the
          // branch at 12 in one frag, its fixups go to 12 and the branch's to 8.
          int branch_where = static_cast<int>(f - insn_frag->contents());
          for (fixup_record *lf : h.last_fixups) {
            if (lf == nullptr) continue;
            lf->frag = insn_frag;
            lf->where = branch_where;
          }
          if (h.last_fixups[0] != nullptr && new_abi() && h.last_frag != current_frag &&
              (h.last_fixups[0]->code == JORB_RELOC_MIPS_GOT_DISP || h.last_fixups[0]->code == JORB_RELOC_MIPS_CALL16))
            close_frag = true;
          for (fixup_record *bf : fixp) {
            if (bf == nullptr) continue;
            bf->frag = h.last_frag;
            bf->where = static_cast<int>(h.last_offset);
          }
          // h.last is left alone, because the instruction in the slot is still the last one in
          // memory.
          h.before_last = *ip;
        } else {
          // This path does not move the previous instruction's fixups, so it must have none.
          if (h.last_fixups[0] != nullptr) msg_assert_fail(here, __LINE__, "append_insn");
          char *prev = h.last_frag->contents() + h.last_offset;
          char old[2];
          std::memcpy(old, prev, 2);
          // With the old instruction at 10 and the jump at 12-15, the jump moves to 10-13 and the
          // old halfword to 14. The ranges overlap, hence memmove.
          if (relocs[0] == JORB_RELOC_MIPS16_JMP) {
            std::memmove(prev, f, 4);
            std::memcpy(prev + 4, old, 2);
          } else {
            if (relocs[0] != RELOC_UNUSED) msg_assert_fail(here, __LINE__, "append_insn");
            std::memcpy(prev, f, 2);
            std::memcpy(f, old, 2);
          }
          for (fixup_record *bf : fixp) {
            if (bf == nullptr) continue;
            bf->frag = h.last_frag;
            bf->where = static_cast<int>(h.last_offset);
          }
          h.before_last = *ip;
        }
        h.last_in_delay_slot = true;
        // Control does not fall through, so what comes next in memory has no hazard with these
        // two.
        if (ninfo & uncond_branch) {
          h.last.entry = &no_insn_entry;
          h.before_last.entry = &no_insn_entry;
        }
        for (fixup_record *&lf : h.last_fixups) lf = nullptr;
        for (reloc_code &r : h.last_relocs) r = RELOC_UNUSED;
        h.last_extended = false;
      } else if (ninfo & branch_likely) {
        // A likely branch cancels its slot when not taken, so an earlier instruction that must
        // always run cannot be moved there.
        emit_nops(1);
        h.before_last = *ip;
        h.last.entry = &no_insn_entry;
        for (fixup_record *&lf : h.last_fixups) lf = nullptr;
        for (reloc_code &r : h.last_relocs) r = RELOC_UNUSED;
        h.last_extended = false;
      } else {
        // After nops the neighbour is a nop, not the old last instruction.
        if (nops > 0)
          h.before_last.entry = &no_insn_entry;
        else
          h.before_last = h.last;
        h.last = *ip;
        h.last_in_delay_slot = false;
        for (int i = 0; i < 3; ++i) {
          h.last_fixups[i] = fixp[i];
          h.last_relocs[i] = relocs[i];
        }
        // An operand still to be relaxed may grow to four bytes, so it counts as extended already.
        if (m16) h.last_extended = ip->extended || is_pending_mips16(relocs[0]);
      }
      h.before_last_unreordered = h.last_unreordered;
      h.last_unreordered = false;
      h.last_frag = insn_frag;
      h.last_offset = f - insn_frag->contents();
      h.last_known = true;
    } else {
      // Instructions under noreorder keep their order, so only hazard data is recorded, and the
      // flag set below marks them as such.
      h.before_last = h.last;
      h.last = *ip;
      for (int i = 0; i < 3; ++i) h.last_relocs[i] = relocs[i];
      h.before_last_unreordered = h.last_unreordered;
      h.last_unreordered = true;
    }
  }

  // The labels now belong to a written instruction and must not move with later nops.
  clear_pending_labels();
  if (close_frag) {
    frag_close_as_fill(current_frag);
    frag_new(0);
  }
}

void mips_emit_reset() {
  emit_history = emit_history_t{};
  nop_frag_state = nop_frag_state_t{};
  // Must come before the loop below, since it puts the pending nodes on the free list that the
  // loop deletes.
  clear_pending_labels();
  while (insn_label *l = free_labels) {
    free_labels = l->next;
    delete l;
  }
  while (hi_fixup_link *l = hi_fixup_list) {
    hi_fixup_list = l->next;
    delete l;
  }
}

}  // namespace zask::mips
