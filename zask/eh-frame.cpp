// Call-frame advances: the values written into .eh_frame and .debug_frame
// are watched just enough to find each DW_CFA_advance_loc4 and rewrite it
// into the shortest form, at once for a constant step and through a
// relaxable frag for a step between two labels.
#include <cstring>

#include "zask/as.h"
#include "zask/config/target.h"

namespace zask {

namespace {

// DW_CFA_advance_loc keeps its step in the low six bits of the opcode byte itself, which is why
// the folding tests below all ask for a quotient under 0x40. The other three opcodes are followed
// by a step of 1, 2 or 4 bytes.
constexpr unsigned char DW_CFA_advance_loc = 0x40, DW_CFA_advance_loc1 = 0x02, DW_CFA_advance_loc2 = 0x03,
                        DW_CFA_advance_loc4 = 0x04;

// The order matters: check_frame_value adds one to move from state_saw_size through
// state_saw_cie_offset to state_saw_start_address, so these three must stay adjacent.
enum watch_state {
  state_idle,
  state_saw_size,
  state_saw_cie_offset,
  state_saw_start_address,
  state_reading_aug_size,
  state_skipping_aug,
  state_waiting_for_advance,
  state_saw_advance,
  state_error
};

// A code_alignment of 0 means the factor is unknown or too long to use, and it turns off folding a
// step into the opcode.
struct cie_facts {
  unsigned code_alignment = 0;
  bool z_augmentation = false;
};

// One section's progress through its current record. advance_frag and advance_offset locate the
// last DW_CFA_advance_loc4 byte, so that it can be rewritten once its operand is seen. cie
// outlives the record: after one good read it serves all later records of the section.
struct frame_watch {
  watch_state state = state_idle;
  bool cie_read = false;
  cie_facts cie;
  asm_symbol *end_symbol = nullptr;
  frag_record *advance_frag = nullptr;
  offsetT advance_offset = 0;
  valueT aug_size = 0;
  int aug_shift = 0;
};

// Each section has its own watch, so switching between the two in mid-record does not mix their
// states.
frame_watch eh_frame_watch, debug_frame_watch;

enum cie_result { cie_ok, cie_failed, cie_incomplete };

// The byte at OFFSET of the section's contents so far, walking the frag
// chain by fixed parts.
offsetT fixed_size_of(frag_record *f) {
  // The current frag's fixed part is still growing.
  return f == current_frag ? static_cast<offsetT>(frag_current_offset()) : f->fixed_size;
}

// Returns false when the offset lies past what has been emitted so far, which read_cie_facts
// reports as incomplete, not as failed.
bool section_byte(frag_record *f, offsetT offset, unsigned char *out) {
  for (; f != nullptr; f = f->next) {
    offsetT size = fixed_size_of(f);
    if (offset < size) {
      *out = static_cast<unsigned char>(f->contents()[offset]);
      return true;
    }
    offset -= size;
  }
  return false;
}

// The first CIE of the current section.  A CIE whose bytes are not all
// emitted yet is read again at the next record.
cie_result read_cie_facts(bool debug_frame, cie_facts *facts) {
  frag_record *first = current_chain != nullptr ? current_chain->first : nullptr;
  // Bytes 4 to 7, after the length, hold the id that marks a CIE: all zero in .eh_frame, all 0xff
  // in .debug_frame. Byte 8 is the version, and the augmentation string starts at byte 9.
  unsigned char id = debug_frame ? 0xff : 0, b = 0;
  for (offsetT i = 4; i < 8; ++i) {
    if (!section_byte(first, i, &b)) return cie_incomplete;
    if (b != id) return cie_failed;
  }
  if (!section_byte(first, 8, &b)) return cie_incomplete;
  if (b != 1) return cie_failed;
  // At most nine characters are kept, so the array stays terminated. A longer string is still
  // walked to its end, because the alignment factor is found after it.
  char augmentation[10] = {};
  offsetT at = 9;
  for (int n = 0;; ++n, ++at) {
    if (!section_byte(first, at, &b)) return cie_incomplete;
    if (b == 0) break;
    if (n < 9) augmentation[n] = static_cast<char>(b);
  }
  ++at;
  if (augmentation[0] == 0) {
  } else if (std::strcmp(augmentation, "eh") == 0) {
    // The "eh" augmentation puts one address between the string and the alignment factor. Its
    // width is taken from the fixup recorded at that very offset, or is 4 if there is none.
    int size = 4;
    section_info *info = section_info_of(current_section);
    for (fixup_record *fix = info != nullptr ? info->fix_root : nullptr; fix != nullptr; fix = fix->next) {
      offsetT fix_at = 0;
      for (frag_record *f = first; f != nullptr && f != fix->frag; f = f->next) fix_at += fixed_size_of(f);
      if (fix_at + fix->where == at) {
        size = fix->size;
        break;
      }
    }
    at += size;
  } else if (augmentation[0] != 'z') {
    return cie_failed;
  }
  if (!section_byte(first, at, &b)) return cie_incomplete;
  // The factor is a LEB128 number, and only a single-byte one is used: 0x04 gives 4, while 0x84
  // has its continuation bit set and gives 0.
  facts->code_alignment = (b & 0x80) ? 0 : b;
  facts->z_augmentation = augmentation[0] == 'z';
  return cie_ok;
}

// The size a step D takes with alignment factor A: 0 (folded into the
// opcode), 1, 2 or 4 bytes.
int step_size(offsetT d, unsigned a) {
  // With a factor of 1, a step of 63 folds into the opcode, 64 takes one byte and 256 takes two.
  if (a > 0 && d % static_cast<offsetT>(a) == 0 && d / static_cast<offsetT>(a) < 0x40) return 0;
  if (d < 0x100) return 1;
  if (d < 0x10000) return 2;
  return 4;
}

}  // namespace

// Returns 1 when the value has been dealt with here and needs no bytes of its own. Returns 0 when
// it is still to be written, in *nbytes bytes, which may have been lowered from 4 to 1 or 2.
int check_frame_value(asm_expression *e, int *nbytes) {
  if (traditional_format || current_section == nullptr) return 0;
  frame_watch *w;
  bool debug_frame;
  if (std::strcmp(current_section->name, ".eh_frame") == 0) {
    w = &eh_frame_watch;
    debug_frame = false;
  } else if (std::strcmp(current_section->name, ".debug_frame") == 0) {
    w = &debug_frame_watch;
    debug_frame = true;
  } else {
    return 0;
  }
  // The value may already be the next record's length.
  if (w->state != state_idle && w->state != state_error && w->end_symbol != nullptr &&
      symbol_is_defined(w->end_symbol))
    w->state = state_idle;

  switch (w->state) {
    case state_idle:
      // A record is recognized by a 4-byte length that depends on a symbol not defined yet. Once
      // that symbol is defined the record is over, which is what the test above the switch looks
      // for.
      if (*nbytes == 4 && (e->op == op_symbol || e->op == op_subtract) && e->add_symbol != nullptr &&
          !symbol_is_defined(e->add_symbol)) {
        w->end_symbol = e->add_symbol;
        w->state = state_saw_size;
      }
      break;
    case state_saw_size:
    case state_saw_cie_offset: w->state = static_cast<watch_state>(w->state + 1); break;
    case state_saw_start_address: {
      if (!w->cie_read) {
        // An incomplete read leaves the facts as they were and the watch goes on. This happens
        // while the first CIE is itself being emitted.
        cie_result r = read_cie_facts(debug_frame, &w->cie);
        if (r == cie_failed) {
          w->state = state_error;
          break;
        }
        w->cie_read = r == cie_ok;
      }
      if (w->cie.z_augmentation) {
        w->state = state_reading_aug_size;
        w->aug_size = 0;
        w->aug_shift = 0;
      } else {
        w->state = state_waiting_for_advance;
      }
      break;
    }
    case state_reading_aug_size:
      if (e->op != op_constant) {
        w->state = state_error;
      } else if (*nbytes == -1) {
        // A size of -1 brings the whole LEB128 number as one value. Single bytes add seven bits
        // each, low bits first: 0x84 then 0x01 give 4 + 128 = 132.
        w->aug_size = static_cast<valueT>(e->add_number);
        w->state = w->aug_size == 0 ? state_waiting_for_advance : state_skipping_aug;
      } else if (*nbytes == 1) {
        w->aug_size |= (static_cast<valueT>(e->add_number) & 0x7f) << w->aug_shift;
        w->aug_shift += 7;
        if ((e->add_number & 0x80) == 0)
          w->state = w->aug_size == 0 ? state_waiting_for_advance : state_skipping_aug;
      } else {
        w->state = state_error;
      }
      break;
    case state_skipping_aug:
      // A negative size has no byte count to subtract, so the end of the augmentation data could
      // no longer be found.
      if (*nbytes < 0) {
        w->state = state_error;
      } else if (static_cast<valueT>(*nbytes) == w->aug_size) {
        w->state = state_waiting_for_advance;
      } else if (static_cast<valueT>(*nbytes) > w->aug_size) {
        w->state = state_error;
      } else {
        w->aug_size -= static_cast<valueT>(*nbytes);
      }
      break;
    case state_waiting_for_advance:
      if (*nbytes == 1 && e->op == op_constant && e->add_number == DW_CFA_advance_loc4) {
        // Room is made first because making it may start a new frag. The position saved next is
        // then the one where the opcode byte will land.
        frag_ensure_room(1);
        w->advance_frag = current_frag;
        w->advance_offset = static_cast<offsetT>(frag_current_offset());
        w->state = state_saw_advance;
      }
      break;
    case state_saw_advance: {
      w->state = state_waiting_for_advance;
      if (*nbytes != 4) break;
      unsigned a = w->cie.code_alignment;
      char *opcode = w->advance_frag->contents() + w->advance_offset;
      if (e->op == op_constant) {
        offsetT d = e->add_number;
        // With a factor of 4, a step of 8 becomes the single byte 0x40 | 2 = 0x42 and the operand
        // disappears.
        if (a > 0 && d % static_cast<offsetT>(a) == 0 && d / static_cast<offsetT>(a) < 0x40) {
          *opcode = static_cast<char>(DW_CFA_advance_loc | (d / static_cast<offsetT>(a)));
          return 1;
        }
        if (d < 0x100) {
          *opcode = DW_CFA_advance_loc1;
          *nbytes = 1;
        } else if (d < 0x10000) {
          *opcode = DW_CFA_advance_loc2;
          *nbytes = 2;
        }
      } else if (e->op == op_subtract) {
        // The step is not known until layout, so a frag with up to 4 variable bytes stands in for
        // it. Its subtype holds the factor times 8, leaving the low three bits for the chosen
        // size, and its opcode pointer carries the frag that holds the opcode byte.
        frag_start_variant(frag_call_frame, 4, 0, a * 8, expr_to_symbol(e), w->advance_offset,
                           reinterpret_cast<char *>(w->advance_frag));
        return 1;
      }
      break;
    }
    case state_error: break;
  }
  return 0;
}

// Stores the size in the low bits of the subtype and keeps the factor above them: factor 4 with
// size 2 is 34. eh_frame_convert_frag relies on the size left here.
int frame_advance_estimate(frag_record *f) {
  offsetT d = static_cast<offsetT>(resolve_symbol_value(f->symbol));
  int size = step_size(d, f->subtype / 8);
  f->subtype = (f->subtype & ~7u) | static_cast<std::uint32_t>(size);
  return size;
}

// Returns the change in size against the last pass, which is negative when the step got shorter.
int frame_advance_relax(frag_record *f) {
  int old = static_cast<int>(f->subtype & 7);
  return frame_advance_estimate(f) - old;
}

// Runs after sizes are settled. The checks confirm that the final step still fits the size chosen
// in relaxation, since the space was laid out for it. The opcode usually sits in an earlier frag
// than the operand.
void eh_frame_convert_frag(frag_record *f) {
  offsetT d = static_cast<offsetT>(resolve_symbol_value(f->symbol));
  unsigned a = f->subtype / 8;
  int size = static_cast<int>(f->subtype & 7);
  auto *opfrag = reinterpret_cast<frag_record *>(f->opcode);
  char *opcode = opfrag->contents() + f->offset;
  char *p = f->contents() + f->fixed_size;
  switch (size) {
    case 0:
      if (!(a > 0 && d % static_cast<offsetT>(a) == 0 && d / static_cast<offsetT>(a) < 0x40))
        msg_assert_fail("zask/eh-frame", 0, "eh_frame_convert_frag");
      *opcode = static_cast<char>(DW_CFA_advance_loc | (d / static_cast<offsetT>(a)));
      break;
    case 1:
      if (d >= 0x100) msg_assert_fail("zask/eh-frame", 0, "eh_frame_convert_frag");
      *opcode = DW_CFA_advance_loc1;
      *p = static_cast<char>(d);
      break;
    case 2:
      if (d >= 0x10000) msg_assert_fail("zask/eh-frame", 0, "eh_frame_convert_frag");
      *opcode = DW_CFA_advance_loc2;
      target->number_to_chars(p, static_cast<valueT>(d), 2);
      break;
    default:
      *opcode = DW_CFA_advance_loc4;
      target->number_to_chars(p, static_cast<valueT>(d), 4);
      break;
  }
  // The operand bytes become part of the fixed contents, and the frag turns into a plain fill with
  // nothing variable left to repeat.
  f->fixed_size += size;
  f->type = frag_fill;
  f->subtype = 0;
  f->offset = 0;
  f->variable_size = 0;
}

void eh_frame_reset() { eh_frame_watch = debug_frame_watch = frame_watch{}; }

}  // namespace zask
