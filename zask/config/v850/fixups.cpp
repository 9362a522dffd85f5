// V850 relaxation, fixups and relocations: the branch states a relaxable
// branch moves through, the long forms it is rewritten to, the fixups
// resolved into instructions or turned into V850 relocations, the
// alignment marks for the linker's relaxation, and the data directives'
// relocation operators.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "zask/config/v850/v850.h"

namespace zask::v850 {

namespace {

struct relax_entry {
  offsetT forward;
  offsetT backward;
  int length;
  std::uint32_t next;  // 0: no longer form
};

const relax_entry v850_relax_table[4] = {
    {0xff, -0x100, 2, COND_LONG},            // conditional branch, short
    {0x1fffff, -0x200000, 6, 0},             // conditional branch, long
    {0xff, -0x100, 2, UNCOND_LONG},          // unconditional branch, short
    {0x1fffff, -0x200000, 4, 0},             // unconditional branch, long
};

constexpr std::uint32_t jr_opcode = 0x780;

std::uint32_t checked_state(const frag_record *frag) {
  std::uint32_t state = relax_state(frag->subtype);
  if (state > UNCOND_LONG) msg_internal_abort(__FILE__, __LINE__, "md_estimate_size_before_relax");
  return state;
}

// A branch whose target is not in its own section (undefined, common or
// elsewhere) cannot be measured here: it takes the long form, whose reach
// the linker can meet.
bool target_outside(const frag_record *frag, const asection *section) {
  return frag->symbol != nullptr && symbol_section_of(frag->symbol) != section;
}

bool is_area_offset(jorb_reloc_code_real_type code) {
  switch (code) {
    case JORB_RELOC_V850_SDA_16_16_OFFSET:
    case JORB_RELOC_V850_SDA_15_16_OFFSET:
    case JORB_RELOC_V850_SDA_16_16_SPLIT_OFFSET:
    case JORB_RELOC_V850_TDA_6_8_OFFSET:
    case JORB_RELOC_V850_TDA_7_8_OFFSET:
    case JORB_RELOC_V850_TDA_7_7_OFFSET:
    case JORB_RELOC_V850_TDA_16_16_OFFSET:
    case JORB_RELOC_V850_TDA_4_5_OFFSET:
    case JORB_RELOC_V850_TDA_4_4_OFFSET:
    case JORB_RELOC_V850_CALLT_6_7_OFFSET:
    case JORB_RELOC_V850_CALLT_16_16_OFFSET: return true;
    default: return false;
  }
}

valueT read_word(const char *where, int size) {
  valueT v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(where[i]);
  return v;
}

jorb_reloc_code_real_type pending_data_code = JORB_RELOC_UNUSED;

}  // namespace

// ---------------------------------------------------------------------------
// Relaxation

int md_estimate_size_before_relax(frag_record *frag, asection *section) {
  std::uint32_t state = checked_state(frag);
  if ((state == COND_SHORT || state == UNCOND_SHORT) && target_outside(frag, section)) {
    state = v850_relax_table[state].next;
    frag->subtype = relax_subtype(state, relax_operand(frag->subtype));
  }
  return v850_relax_table[state].length;
}

long v850_relax_frag(asection *section, frag_record *frag, long stretch) {
  const std::uint32_t start = checked_state(frag);
  if (target_outside(frag, section)) return 0;
  // Addresses wrap in the address space rather than overflow: a section of
  // gigabytes is refused later, and must not stop relaxation first.
  valueT target = static_cast<valueT>(frag->offset);
  if (asm_symbol *s = frag->symbol) {
    target += resolve_symbol_value(s);
    // A target in a frag this pass has not reached yet moves with it.
    frag_record *at = symbol_frag_of(s);
    if (stretch != 0 && at != nullptr && at->relax_marker != frag->relax_marker)
      target += static_cast<valueT>(stretch);
  }
  const auto aim = static_cast<offsetT>(target - frag->address - static_cast<valueT>(frag->fixed_size));
  std::uint32_t state = start;
  for (;;) {
    const relax_entry &e = v850_relax_table[state];
    const bool fits = aim < 0 ? aim >= e.backward : aim <= e.forward;
    if (fits || e.next == 0) break;
    state = e.next;
  }
  const long growth = v850_relax_table[state].length - v850_relax_table[start].length;
  if (growth != 0) frag->subtype = relax_subtype(state, relax_operand(frag->subtype));
  return growth;
}

void md_convert_frag(jorb *, asection *, frag_record *frag) {
  const std::uint32_t state = relax_state(frag->subtype);
  const int operand = static_cast<int>(relax_operand(frag->subtype));
  char *branch = frag->contents() + frag->fixed_size;
  const int where = static_cast<int>(frag->fixed_size);
  switch (state) {
    case COND_SHORT:
    case UNCOND_SHORT: {
      fixup_record *fix = fixup_new_symbol(frag, where, 2, frag->symbol, frag->offset, 1, operand_fixup_code(operand));
      fix->flags |= FIX_NO_OVERFLOW;
      frag->fixed_size += 2;
      break;
    }
    case COND_LONG: {
      // The inverted condition branches over a jr to the target.
      auto half = static_cast<std::uint32_t>(read_word(branch, 2));
      half ^= 0x08;
      half &= ~0xf870u;
      half |= (6u & 0xe) << 3;
      number_to_chars_littleendian(branch, half, 2);
      number_to_chars_littleendian(branch + 2, jr_opcode, 4);
      fixup_record *fix =
          fixup_new_symbol(frag, where + 2, 4, frag->symbol, frag->offset, 1, operand_fixup_code(operand + 1));
      fix->flags |= FIX_NO_OVERFLOW;
      frag->fixed_size += 6;
      break;
    }
    case UNCOND_LONG: {
      number_to_chars_littleendian(branch, jr_opcode, 4);
      fixup_record *fix =
          fixup_new_symbol(frag, where, 4, frag->symbol, frag->offset, 1, operand_fixup_code(operand + 1));
      fix->flags |= FIX_NO_OVERFLOW;
      frag->fixed_size += 4;
      break;
    }
    default: msg_internal_abort(__FILE__, __LINE__, "md_convert_frag");
  }
}

// ---------------------------------------------------------------------------
// Fixups

void md_apply_fix3(fixup_record *fix, valueT *valuep, asection *) {
  const jorb_reloc_code_real_type code = fix->code;
  if (code == JORB_RELOC_VTABLE_INHERIT || code == JORB_RELOC_VTABLE_ENTRY || code == JORB_RELOC_V850_LONGCALL ||
      code == JORB_RELOC_V850_LONGJUMP) {
    fix->flags &= ~FIX_DONE;
    return;
  }
  valueT value;
  if (fix->add_symbol == nullptr) {
    value = *valuep;
    fix->flags |= FIX_DONE;
    fix->add_number = value;
  } else if (fix->pcrel()) {
    value = *valuep;
    fix->add_number = fix->offset;
  } else {
    value = fix->offset;
    if (fix->subtract_symbol != nullptr) {
      if (symbol_section_of(fix->subtract_symbol) == &jorb_abs_section)
        value -= symbol_value_get(fix->subtract_symbol);
      else
        msg_error_at(fix->file, fix->line, "expression too complex");
    }
    fix->add_number = value;
  }

  char *where = fix->frag->contents() + fix->where;
  if (!is_operand_fixup(code)) {
    if (fix->done() && fix->size > 0) {
      number_to_chars_littleendian(where, static_cast<valueT>(v850_reduce_constant(code, static_cast<offsetT>(value))),
                                   fix->size);
      if (code == JORB_RELOC_V850_ZDA_16_16_OFFSET) {
        // An offset from address 0 must be reachable by the signed field.
        const auto v = static_cast<offsetT>(value);
        if (v < -0x8000 || v > 0x7fff)
          msg_error_at(fix->file, fix->line, "operand out of range (%ld not between %ld and %ld)",
                       static_cast<long>(v), -0x8000L, 0x7fffL);
      }
    }
    return;
  }

  // An operand of the instruction word (of the fixup's size) at the fixup.
  const int index = operand_of_fixup(code);
  if (index <= 0 || index >= v850_operand_count) msg_internal_abort(__FILE__, __LINE__, "md_apply_fix3");
  const v850_operand_entry &operand = v850_operand_table[index];
  auto insn = static_cast<std::uint32_t>(read_word(where, fix->size));
  if (fix->done()) {
    insn = v850_put_operand(insn, operand, static_cast<offsetT>(value), fix->file, fix->line, nullptr);
  } else {
    // The relocation gives the field its value: only its bits are placed
    // here, without the range checks the linker makes.
    const char *ignored = nullptr;
    if (operand.insert != nullptr) insn = operand.insert(insn, static_cast<std::int32_t>(value), &ignored);
  }
  number_to_chars_littleendian(where, insn, fix->size);
  if (fix->done()) return;
  if (operand.bits == 22) {
    fix->code = JORB_RELOC_V850_22_PCREL;
  } else if (operand.bits == 9) {
    fix->code = JORB_RELOC_V850_9_PCREL;
  } else {
    msg_error_at(fix->file, fix->line, "unresolved expression that must be resolved");
    fix->flags |= FIX_DONE;
  }
}

arelent **tc_gen_reloc(asection *, fixup_record *fix) {
  static arelent *list[2];
  list[0] = list[1] = nullptr;
  jorb_reloc_code_real_type code = fix->code;
  if (fix->pcrel() && code == JORB_RELOC_32) code = JORB_RELOC_32_PCREL;
  const reloc_howto_type *howto = jorb_reloc_type_lookup(output_handle, code);
  if (howto == nullptr) {
    msg_error_at(fix->file, fix->line, "reloc %d not supported by object file format", static_cast<int>(code));
    return list;
  }
  auto *r = static_cast<arelent *>(jorb_zalloc(output_handle, sizeof(arelent)));
  r->sym_ptr_ptr = static_cast<asymbol **>(jorb_alloc(output_handle, sizeof(asymbol *)));
  *r->sym_ptr_ptr = symbol_object_symbol_of(fix->add_symbol);
  r->address = fix->frag->address + static_cast<valueT>(fix->where);
  r->howto = howto;
  switch (code) {
    case JORB_RELOC_VTABLE_INHERIT:
    case JORB_RELOC_VTABLE_ENTRY:
    case JORB_RELOC_V850_LONGCALL:
    case JORB_RELOC_V850_LONGJUMP:
    case JORB_RELOC_V850_ALIGN: r->addend = fix->offset; break;
    default: r->addend = fix->add_number; break;
  }
  list[0] = r;
  return list;
}

long v850_pcrel_base(fixup_record *fix) {
  asm_symbol *s = fix->add_symbol;
  if (s == nullptr || (symbol_is_defined(s) && !symbol_is_weak(s) && symbol_section_of(s) == current_section))
    return static_cast<long>(fix->frag->address + static_cast<valueT>(fix->where));
  return 0;
}

bool v850_fixup_adjustable(fixup_record *fix) {
  if (fix->add_symbol == nullptr) return true;
  if (symbol_is_function(fix->add_symbol)) return false;
  if (fix->code == JORB_RELOC_VTABLE_INHERIT || fix->code == JORB_RELOC_VTABLE_ENTRY) return false;
  return true;
}

bool v850_keep_relocation(fixup_record *fix) {
  const jorb_reloc_code_real_type code = fix->code;
  if (code == JORB_RELOC_V850_LONGCALL || code == JORB_RELOC_V850_LONGJUMP) return true;
  if (settings.relax && (fix->pcrel() || code == JORB_RELOC_V850_ALIGN || code == JORB_RELOC_V850_22_PCREL ||
                         code == JORB_RELOC_V850_9_PCREL || is_operand_fixup(code)))
    return true;
  // An offset into the small, tiny or call-table area needs its base
  // symbol, which only the link knows, even for an absolute address.
  if (fix->add_symbol != nullptr && is_area_offset(code)) return true;
  return fixup_force_reloc_default(fix);
}

void v850_note_code_alignment(frag_record *frag) {
  if (!settings.relax) return;
  if (frag->type != frag_align && frag->type != frag_align_code) return;
  if (frag->address + static_cast<addressT>(frag->fixed_size) == 0 || frag->offset <= 1) return;
  for (int area : {BSS_SECTION, SBSS_SECTION, TBSS_SECTION, ZBSS_SECTION})
    if (v850_area_sections[area].section != nullptr && current_section == v850_area_sections[area].section) return;
  if (current_section == bss_section) return;
  // The relocation changes no bytes; a size of 0 lets it sit on a gap that
  // may be empty.
  fixup_new_symbol(frag, static_cast<int>(frag->fixed_size), 0, section_symbol(&jorb_abs_section), frag->offset, 0,
                   JORB_RELOC_V850_ALIGN);
}

// ---------------------------------------------------------------------------
// Data directives

void v850_parse_data_expression(asm_expression *e, int) {
  pending_data_code = v850_reloc_operator(nullptr);
  expression(e);
  if (pending_data_code == JORB_RELOC_UNUSED || e->op != op_constant) return;
  // A constant is emitted at once: the operator applies to it here.
  switch (pending_data_code) {
    case JORB_RELOC_HI16_S:
    case JORB_RELOC_HI16:
    case JORB_RELOC_LO16:
    case JORB_RELOC_V850_ZDA_16_16_OFFSET: e->add_number = v850_reduce_constant(pending_data_code, e->add_number); break;
    case JORB_RELOC_32: break;
    default:
      std::fprintf(stderr, "reloc: %d\n", static_cast<int>(pending_data_code));
      msg_error("AAARG -> unhandled constant reloc");
      break;
  }
  pending_data_code = JORB_RELOC_UNUSED;
}

fixup_record *v850_new_data_fixup(frag_record *frag, int where, int size, asm_expression *e) {
  jorb_reloc_code_real_type code = pending_data_code;
  pending_data_code = JORB_RELOC_UNUSED;
  if (code == JORB_RELOC_UNUSED) {
    switch (size) {
      case 4: code = JORB_RELOC_32; break;
      case 2: code = JORB_RELOC_16; break;
      case 1: code = JORB_RELOC_8; break;
      default: code = JORB_RELOC_64; break;
    }
  }
  return fixup_new_expression(frag, where, size, e, 0, code);
}

void v850_fixups_reset() { pending_data_code = JORB_RELOC_UNUSED; }

}  // namespace zask::v850
