// Fixups of the MIPS back end: where pc-relative values count from, which
// fixups stay relocations, patching resolved values into the instructions,
// moving each %hi next to its %lo, and the relocations of the output.
#include <cstring>
#include <initializer_list>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jorb/mips/mips.h"
#include "zask/config/mips/mips.h"

namespace zask::mips {

namespace {

// Resolved fixup values pass through here on their way to instruction bits or output relocations.
// md_apply_fix3 adjusts each value, stores it in add_number and patches the bytes it can settle;
// tc_gen_reloc later turns add_number into up to three relocations. The file-wide
// previous_fix_code links successive md_apply_fix3 calls, so fixups have to arrive in chain order.
// mips_frob_file reorders the chains, and tc_gen_reloc depends on neighbours too, since it reads
// fix->next for pc-relative halves and relaxed pairs. The predicates decide which fixups stay
// relocations and which symbol those name.
const char here[] = "zask/config/mips/fixups.cpp";

// Code of the fixup md_apply_fix3 handled last. It lets a symbol-less fixup be recognised as the
// continuation of a composite relocation; zero means that nothing came before.
reloc_code previous_fix_code = static_cast<reloc_code>(0);

// The high half of these depends on the sign of the low half: a low half of 0x8000 or more is
// added as a negative number, so the high half must be one larger. That makes the matching %lo
// necessary.
bool needs_low_part(const fixup_record *f) {
  return f->code == JORB_RELOC_HI16_S || f->code == JORB_RELOC_MIPS_GOT16;
}

// A GOT16 of a macro whose local form was chosen: the relocations of that
// form, its LO16 among them, are all written from this one fixup.
bool writes_own_low_part(const fixup_record *f) {
  return f->code == JORB_RELOC_MIPS_GOT16 && f->frag->opcode != nullptr && !subtype_is_mips16(f->frag->subtype);
}

// Looks only at the immediate neighbour, and both the symbol and the offset must agree: a %lo of
// sym+4 does not serve a %hi of sym.
bool has_low_part(const fixup_record *f) {
  const fixup_record *n = f->next;
  return n != nullptr && n->code == JORB_RELOC_LO16 && n->add_symbol == f->add_symbol && n->offset == f->offset;
}

bool code_in(reloc_code c, std::initializer_list<reloc_code> list) {
  for (reloc_code x : list)
    if (c == x) return true;
  return false;
}

// Builds the word from single bytes, so neither the host's byte order nor the alignment of p
// matters. The bytes 10 00 00 05 in big-endian output and 05 00 00 10 in little-endian output both
// give 0x10000005.
std::uint32_t read_insn(const char *p) {
  const auto *b = reinterpret_cast<const unsigned char *>(p);
  if (mips_settings.big_endian)
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
  return (std::uint32_t(b[3]) << 24) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[1]) << 8) | b[0];
}

// The field where is an offset within the frag, so this is right only once the frag addresses are
// settled.
valueT fix_address(const fixup_record *f) { return f->frag->address + static_cast<valueT>(f->where); }

// The low half of the instruction at the fixup.
void write_low_half(fixup_record *f, valueT value) {
  // The 16-bit immediate is the low half of the word: bytes 2 and 3 in big-endian output, bytes 0
  // and 1 in little-endian. The opcode half stays untouched.
  char *p = f->frag->contents() + f->where + (mips_settings.big_endian ? 2 : 0);
  mips_number_to_chars(p, value & 0xffff, 2);
}

// The record and the cell that sym_ptr_ptr points at are both allocated on output_handle, so
// nothing here frees them. The howto may be null at first; tc_gen_reloc fills it in for its first
// relocation once the final code is known.
arelent *new_reloc(asymbol *symbol, valueT address, valueT addend, const reloc_howto_type *howto) {
  auto *r = static_cast<arelent *>(jorb_zalloc(output_handle, sizeof(arelent)));
  r->sym_ptr_ptr = static_cast<asymbol **>(jorb_alloc(output_handle, sizeof(asymbol *)));
  *r->sym_ptr_ptr = symbol;
  r->address = address;
  r->addend = addend;
  r->howto = howto;
  return r;
}

}  // namespace

// Tells whether the symbol's own value has to be taken out of the number, leaving the plain
// addend. This holds for MIPS16 and weak symbols, for external ones outside embedded PIC unless
// they are common, and for symbols in sections the link may merge or drop. md_apply_fix3 and
// tc_gen_reloc must agree on the answer, because the second undoes part of what the first did. The
// fixup must have an add_symbol.
bool fix_needs_addend_adjust(const fixup_record *fix) {
  asm_symbol *s = fix->add_symbol;
  if (elf_symbol_other_of(s) == STO_MIPS16) return true;
  if (mips_settings.pic == PIC_EMBEDDED) {
    if (symbol_is_weak(s)) return true;
  } else if ((symbol_is_weak(s) || S_IS_EXTERNAL(s)) && !symbol_is_common(s)) {
    return true;
  }
  asection *sec = symbol_section_of(s);
  if (sec->flags & (SEC_LINK_ONCE | SEC_MERGE)) return true;
  // The 13 characters compared are exactly the prefix, so a name such as ".gnu.linkonce.t.f"
  // matches as well.
  return std::strncmp(sec->name, ".gnu.linkonce", 13) == 0;
}

// A MIPS branch counts from the instruction after it, its delay slot: a 4-byte fixup at 0x100
// gives 0x104. For a symbol that is not defined the answer is the constant 4, with no address in
// it.
long mips_pcrel_origin(fixup_record *fix) {
  if (fix->add_symbol != nullptr && !symbol_is_defined(fix->add_symbol)) return 4;
  return static_cast<long>(fix_address(fix) + fix->size);
}

// Deals only with 16-bit branches that name a symbol; everything else passes at once. The result
// is 1 on every path, so errors show up through the message and FIX_DONE, not through the return
// value.
int mips_validate_fix(fixup_record *fix, asection *section) {
  if (fix->code != JORB_RELOC_16_PCREL_S2 || fix->add_symbol == nullptr) return 1;
  // Embedded PIC can leave the branch to a relocation when the output format has one, so
  // undefined, foreign and global targets are all acceptable there.
  if (mips_settings.pic == PIC_EMBEDDED && jorb_reloc_type_lookup(output_handle, JORB_RELOC_16_PCREL_S2) != nullptr)
    return 1;
  asm_symbol *sym = fix->add_symbol;
  if (!symbol_is_defined(sym)) {
    msg_error_at(fix->file, fix->line, "Cannot branch to undefined symbol.");
    // Marking the fixup done after the error keeps it from being treated as still open.
    fix->flags |= FIX_DONE;
  } else if (symbol_section_of(sym) != section) {
    msg_error_at(fix->file, fix->line, "Cannot branch to symbol in another section.");
    fix->flags |= FIX_DONE;
  } else if (S_IS_EXTERNAL(sym)) {
    msg_warning_at(fix->file, fix->line, "Pretending global symbol used as branch target is local.");
    if (!symbol_is_resolved(sym)) msg_assert_fail(here, __LINE__, "mips_validate_fix");
    // The branch is pointed at a local twin with the same name, section, value and frag. The
    // global symbol itself is left as it was for other users.
    asm_symbol *local = symbol_make_unlinked(symbol_name_of(sym), symbol_section_of(sym), symbol_value_get(sym),
                                             symbol_frag_of(sym));
    symbol_copy_attributes(local, sym);
    symbol_make_local(local);
    // Cleared after the attributes were copied, so the twin ends up without the flag whatever the
    // copy brought over.
    local->bsym->flags &= ~SYM_GLOBAL;
    symbol_set_resolved(local);
    fix->add_symbol = local;
  }
  return 1;
}

// True if the fixup has to reach the output as a relocation even though its value could be
// computed now. In the new ABIs that covers %hi, %lo and subtraction against absolute symbols,
// which can be links of a composite relocation; in embedded PIC it covers everything pc-relative.
bool mips_must_keep_reloc(fixup_record *fix) {
  if (fixup_force_reloc_default(fix)) return true;
  if (new_abi() && fix->add_symbol != nullptr && symbol_section_of(fix->add_symbol) == &jorb_abs_section &&
      code_in(fix->code, {JORB_RELOC_HI16_S, JORB_RELOC_LO16, JORB_RELOC_MIPS_SUB}))
    return true;
  if (mips_settings.pic == PIC_EMBEDDED &&
      (fix->pcrel() || fix->code == JORB_RELOC_PCREL_HI16_S || fix->code == JORB_RELOC_PCREL_LO16))
    return true;
  return false;
}

// False means that the relocation must name the symbol itself. The MIPS16 mark sits on the symbol
// and would be lost with a section symbol. For mergeable sections, strings at offsets 0x18010 and
// 0x28010 would both leave 0x8010 in the %lo field, and nothing there tells them apart.
bool mips_fix_may_use_section_symbol(fixup_record *fix) {
  if (code_in(fix->code, {JORB_RELOC_MIPS16_JMP, JORB_RELOC_VTABLE_INHERIT, JORB_RELOC_VTABLE_ENTRY})) return false;
  if (fix->add_symbol != nullptr && elf_symbol_other_of(fix->add_symbol) == STO_MIPS16 &&
      fix->subtract_symbol == nullptr)
    return false;
  // In a section whose strings the link may merge, an in-place %lo against
  // the section's symbol holds 16 bits of the string's offset, which cannot
  // say which string it reaches when it shares a high half with others;
  // against the string's own symbol each half stands alone.
  if (!new_abi() && fix->add_symbol != nullptr &&
      code_in(fix->code, {JORB_RELOC_HI16_S, JORB_RELOC_LO16, JORB_RELOC_MIPS_GOT16}) &&
      (symbol_section_of(fix->add_symbol)->flags & SEC_MERGE) != 0)
    return false;
  return true;
}

// Works on a copy of *valp, which is never written back; the adjusted number goes to
// fix->add_number. The order matters: adjust for the symbol, add the address, decide whether the
// fixup is done, and only then patch, since most cases below test done().
void md_apply_fix3(fixup_record *fix, valueT *valp, asection *) {
  if (fix->code == JORB_RELOC_8) {
    // A byte whose value is known by now (.byte of a symbol equated later)
    // is written; only one that still names a symbol needs the relocation
    // MIPS objects do not have.
    if (fix->add_symbol == nullptr && !fix->pcrel()) {
      mips_number_to_chars(fix->frag->contents() + fix->where, *valp, 1);
      fix->flags |= FIX_DONE;
    }
    // Leaves before previous_fix_code is updated, so a byte fixup does not come between the parts
    // of a composite relocation.
    return;
  }
  // Only the listed codes may have a size other than 4, for example the two-byte JORB_RELOC_16 and
  // the eight-byte JORB_RELOC_64.
  if (fix->size != 4 &&
      !code_in(fix->code, {JORB_RELOC_16, JORB_RELOC_32, JORB_RELOC_MIPS_JMP, JORB_RELOC_HI16_S, JORB_RELOC_LO16,
                           JORB_RELOC_GPREL16, JORB_RELOC_MIPS_LITERAL, JORB_RELOC_GPREL32, JORB_RELOC_64,
                           JORB_RELOC_CTOR, JORB_RELOC_MIPS_SUB, JORB_RELOC_MIPS_HIGHEST, JORB_RELOC_MIPS_HIGHER,
                           JORB_RELOC_MIPS_SCN_DISP, JORB_RELOC_MIPS_REL16, JORB_RELOC_MIPS_RELGOT,
                           JORB_RELOC_VTABLE_INHERIT, JORB_RELOC_VTABLE_ENTRY, JORB_RELOC_MIPS_JALR}))
    msg_assert_fail(here, __LINE__, "md_apply_fix3");

  valueT value = *valp;
  if (fix->add_symbol != nullptr) {
    if (fix_needs_addend_adjust(fix)) {
      valueT symval = symbol_value_get(fix->add_symbol);
      // With a symbol at 0x400 and an incoming 0x408, the addend 8 remains. If the howto keeps
      // addends in place, a second subtraction follows and leaves 8 - 0x400, which becomes 8 again
      // when the library adds 0x400.
      value -= symval;
      const reloc_howto_type *howto = jorb_reloc_type_lookup(output_handle, fix->code);
      // The library adds the symbol's value back when it installs an
      // in-place addend; only the addend is to appear in the object.
      if (value != 0 && howto != nullptr && howto->partial_inplace) {
        value -= symval;
        if (value == 0) {
          // The second subtraction happened to give zero although the addend is not zero. The
          // number becomes 8 and the field in the instruction gets -8, so the two cancel when the
          // library sums them. HI16_S needs no counterweight, as 8 does not change a rounded high
          // half: (8 + 0x8000) >> 16 is 0.
          value = 8;
          if (fix->code != JORB_RELOC_HI16_S) {
            char *p = fix->frag->contents() + fix->where;
            valueT contents = jorb_get_bits(p, fix->size * 8, mips_settings.big_endian);
            // Builds a mask of bitsize ones without ever shifting by the full width, which would
            // be undefined for a 64-bit field. For bitsize 16 the steps are 0x8000, 0x7fff,
            // 0xfffe, 0xffff, then the move up to bitpos.
            valueT mask = static_cast<valueT>(1) << (howto->bitsize - 1);
            mask = (((mask - 1) << 1) | 1) << howto->bitpos;
            valueT field = (static_cast<valueT>(-static_cast<offsetT>(value)) >> howto->rightshift) << howto->bitpos;
            // Only the bits under the mask change; opcode and register bits come back from
            // contents.
            jorb_put_bits((field & mask) | (contents & ~mask), p, fix->size * 8, mips_settings.big_endian);
          }
        }
      }
    }
    if (fix->pcrel() || fix->subtract_symbol != nullptr) {
      value += fix_address(fix);
      if (!(fix->code == JORB_RELOC_16_PCREL_S2 && symbol_section_of(fix->add_symbol) == &jorb_und_section))
        value += fix_address(fix);
    }
  }
  // Stored before any patching, because tc_gen_reloc takes its addend from here. The branch and
  // MIPS16 jump cases below may replace it.
  fix->add_number = value;

  // Without a symbol the value is final, except in the later parts of a composite relocation,
  // which have no symbol of their own. In a run of GPREL16, MIPS_SUB, HI16_S, only the first names
  // one; the other two stay open because of their code and their predecessor. Marking them done
  // would break the run apart.
  if (fix->add_symbol == nullptr && !fix->pcrel()) {
    bool pairs_with_previous =
        fix->code == JORB_RELOC_MIPS_SUB ||
        (fix->code == JORB_RELOC_64 &&
         (previous_fix_code == JORB_RELOC_GPREL32 || previous_fix_code == JORB_RELOC_GPREL16)) ||
        ((fix->code == JORB_RELOC_HI16_S || fix->code == JORB_RELOC_LO16) && previous_fix_code == JORB_RELOC_MIPS_SUB);
    if (!pairs_with_previous) fix->flags |= FIX_DONE;
  }
  previous_fix_code = fix->code;

  char *where = fix->frag->contents() + fix->where;
  switch (fix->code) {
    // The jump's relocation carries no addend.
    case JORB_RELOC_MIPS16_JMP: fix->add_number = 0; break;
    case JORB_RELOC_64:
      // Bytes are written only for a finished fixup; an open one is completed through its
      // relocation.
      if (fix->done()) mips_number_to_chars(where, value, 8);
      break;
    case JORB_RELOC_32:
    case JORB_RELOC_RVA:
      if (fix->done()) mips_number_to_chars(where, value, 4);
      break;
    case JORB_RELOC_16:
      if (fix->size != 2) msg_assert_fail(here, __LINE__, "md_apply_fix3");
      if (fix->done()) mips_number_to_chars(where, value, 2);
      break;
    case JORB_RELOC_LO16:
      if (fix->done()) {
        // The unsigned sum checks both ends of the signed 16-bit range at once: 0x7fff gives
        // 0xffff and passes, 0x8000 gives 0x10000 and fails, and -0x8000 wraps to 0 and passes.
        if (value + 0x8000 > 0xffff) msg_error_at(fix->file, fix->line, "relocation overflow");
        write_low_half(fix, value);
      }
      break;
    case JORB_RELOC_PCREL_HI16_S:
      // An open fixup with a nonzero value is left to its relocation. A zero value goes on and
      // puts an address into the field.
      if (!fix->done() && value != 0) break;
      // Takes the address of the next fixup, the %lo, not its own, so that both halves are parts
      // of the same number.
      if (fix->add_symbol != nullptr && !symbol_is_section_symbol(fix->add_symbol) && fix->next != nullptr)
        value += fix_address(fix->next);
      // Rounds so that the sign-extended low half brings the sum back. For 0x18000 the high half
      // is 2 and the low half 0x8000 counts as -0x8000: 0x20000 - 0x8000 is 0x18000 again.
      value = (value + 0x8000) >> 16;
      write_low_half(fix, value);
      break;
    case JORB_RELOC_PCREL_LO16:
      if (!fix->done() && value != 0) break;
      if (fix->add_symbol != nullptr && !symbol_is_section_symbol(fix->add_symbol)) value += fix_address(fix);
      write_low_half(fix, value);
      break;
    case JORB_RELOC_16_PCREL_S2: {
      // Instructions are four bytes wide and the field counts words, so the two low bits would be
      // lost in the shift below.
      if ((value & 3) != 0)
        msg_error_at(fix->file, fix->line, "Branch to odd address (%lx)", static_cast<unsigned long>(value));
      if (!fix->done()) {
        if (value != 0 || new_abi()) break;
        if (fix->add_symbol == nullptr || !symbol_is_defined(fix->add_symbol)) value -= fix_address(fix);
      }
      // The shift is done on the signed type so that backward branches keep their sign: -8 becomes
      // -2, not a huge positive count.
      offsetT v = static_cast<offsetT>(value) >> 2;
      std::uint32_t insn = read_insn(where);
      // Accepts word counts from -0x8000 to 0x7fff. A distance of 0x1fffc bytes gives 0x7fff and
      // fits; 0x20000 gives 0x8000 and does not. The count is ORed in, so the field has to be zero
      // beforehand.
      if (static_cast<valueT>(v + 0x8000) <= 0xffff) {
        insn |= static_cast<std::uint32_t>(v & 0xffff);
      } else if (mips_settings.pic == PIC_NONE && fix->done() &&
                 fix_address(fix) >= text_section->vma &&
                 fix_address(fix) < text_section->vma + jorb_section_size(text_section) &&
                 ((insn & 0xffff0000u) == 0x10000000u || (insn & 0xffff0000u) == 0x04010000u ||
                  (insn & 0xffff0000u) == 0x04110000u)) {
        // An always-taken branch that cannot reach becomes a jump.
        insn = (insn & 0xffff0000u) == 0x04110000u ? 0x0c000000u : 0x08000000u;
        // The fixup is reopened and turned into a jump relocation against the text section's
        // symbol. The target field of the new instruction is zero, so the target comes entirely
        // from add_number.
        fix->flags &= ~FIX_DONE;
        fix->code = JORB_RELOC_MIPS_JMP;
        fix->add_symbol = section_symbol(text_section);
        // Adding the branch's origin turns the distance back into a target: a branch at 0x100 with
        // distance 0x40000 leads to 0x40104.
        fix->add_number = static_cast<valueT>(v << 2) + static_cast<valueT>(mips_pcrel_origin(fix));
      } else {
        msg_error_at(fix->file, fix->line, "Branch out of range");
      }
      // Reached after an out-of-range error too; the instruction is then written back unchanged.
      mips_number_to_chars(where, insn, 4);
      break;
    }
    case JORB_RELOC_VTABLE_INHERIT:
      fix->flags &= ~FIX_DONE;
      // The entry only records a class hierarchy, so an undefined parent is made weak; a weak
      // reference does not make the link demand a definition.
      if (fix->add_symbol != nullptr && !symbol_is_defined(fix->add_symbol) && !symbol_is_weak(fix->add_symbol))
        symbol_make_weak(fix->add_symbol);
      break;
    case JORB_RELOC_VTABLE_ENTRY: fix->flags &= ~FIX_DONE; break;
    // Nothing is patched for these codes; their number stays in add_number. They must not be
    // pc-relative.
    case JORB_RELOC_GPREL16: case JORB_RELOC_GPREL32: case JORB_RELOC_MIPS_JMP: case JORB_RELOC_MIPS16_GPREL:
    case JORB_RELOC_HI16: case JORB_RELOC_HI16_S: case JORB_RELOC_MIPS_LITERAL: case JORB_RELOC_MIPS_GOT16:
    case JORB_RELOC_MIPS_CALL16: case JORB_RELOC_MIPS_GOT_HI16: case JORB_RELOC_MIPS_GOT_LO16:
    case JORB_RELOC_MIPS_CALL_HI16: case JORB_RELOC_MIPS_CALL_LO16: case JORB_RELOC_MIPS_SUB:
    case JORB_RELOC_MIPS_GOT_PAGE: case JORB_RELOC_MIPS_GOT_OFST: case JORB_RELOC_MIPS_GOT_DISP:
    case JORB_RELOC_MIPS_SHIFT5: case JORB_RELOC_MIPS_SHIFT6: case JORB_RELOC_MIPS_INSERT_A:
    case JORB_RELOC_MIPS_INSERT_B: case JORB_RELOC_MIPS_DELETE: case JORB_RELOC_MIPS_HIGHEST:
    case JORB_RELOC_MIPS_HIGHER: case JORB_RELOC_MIPS_SCN_DISP: case JORB_RELOC_MIPS_REL16:
    case JORB_RELOC_MIPS_RELGOT: case JORB_RELOC_MIPS_JALR:
      if (fix->pcrel()) msg_error_at(fix->file, fix->line, "Invalid PC relative reloc");
      break;
    default: msg_fatal("internal Error, line %d, %s", __LINE__, here);
  }
}

// Moves every %hi (and local %got) fixup that is not followed by its %lo
// to just before a matching %lo of its section.  The fixup chains are
// indexed once per section so that the pairing stays linear.
void mips_frob_file() {
  struct key_hash {
    std::size_t operator()(const std::pair<asm_symbol *, valueT> &k) const {
      return std::hash<const void *>()(k.first) ^ (std::hash<valueT>()(k.second) * 31);
    }
  };
  struct lows {
    std::vector<fixup_record *> list;
    std::size_t first_free = 0;
  };
  struct section_index {
    std::unordered_map<fixup_record *, fixup_record *> prev;
    std::unordered_map<std::pair<asm_symbol *, valueT>, lows, key_hash> by_key;
  };
  std::unordered_map<asection *, section_index> indexes;

  // Relinks the chains in place, keeping index.prev, fix_root and fix_tail in step with every
  // move.
  for (hi_fixup_link *l = hi_fixup_list; l != nullptr; l = l->next) {
    fixup_record *hi = l->fixup;
    if (!needs_low_part(hi)) msg_assert_fail(here, __LINE__, "mips_frob_file");
    // A %got that svr4_pic_need_relax rejects has no %lo partner, so its position in the chain
    // does not matter.
    if (hi->code == JORB_RELOC_MIPS_GOT16 && !svr4_pic_need_relax(hi->add_symbol, l->section)) continue;
    if (has_low_part(hi) || writes_own_low_part(hi)) continue;
    section_info *info = section_info_of(l->section);
    // The index is built at the first %hi of a section. Later moves only update prev; by_key stays
    // valid because moving a %hi changes neither the set of %lo fixups nor their keys.
    auto [it, fresh] = indexes.try_emplace(l->section);
    section_index &index = it->second;
    if (fresh) {
      fixup_record *p = nullptr;
      for (fixup_record *f = info->fix_root; f != nullptr; p = f, f = f->next) {
        index.prev[f] = p;
        if (f->code == JORB_RELOC_LO16) index.by_key[{f->add_symbol, f->offset}].list.push_back(f);
      }
    }
    auto k = index.by_key.find({hi->add_symbol, hi->offset});
    // A %hi without any matching %lo stays where it is, without a message.
    if (k == index.by_key.end()) continue;
    lows &candidates = k->second;
    // Pass 0: a %lo that no %hi serves yet; pass 1: the first one.
    fixup_record *found = nullptr;
    // The cursor never goes back. A %lo counts as taken once a %hi paired with it stands right
    // before it, and that %hi is skipped by the has_low_part test, so at most another matching %hi
    // is slipped in between.
    while (candidates.first_free < candidates.list.size()) {
      fixup_record *f = candidates.list[candidates.first_free];
      fixup_record *p = index.prev[f];
      if (p == nullptr || !needs_low_part(p) || !has_low_part(p) || writes_own_low_part(p)) {
        found = f;
        break;
      }
      ++candidates.first_free;
    }
    // With every %lo taken, the first one is shared: the chain hi1, hi2, lo becomes hi2, hi1, lo
    // when hi1 is handled.
    if (found == nullptr) found = candidates.list.front();
    if (found == hi->next) continue;

    // First unlink hi, then link it in before found. Since found always follows it afterwards, hi
    // never becomes the tail, and fix_tail changes only when hi was the last fixup.
    fixup_record *before = index.prev[hi];
    fixup_record *after = hi->next;
    if (before == nullptr && info->fix_root != hi) msg_assert_fail(here, __LINE__, "mips_frob_file");
    if (before == nullptr)
      info->fix_root = after;
    else
      before->next = after;
    if (after != nullptr)
      index.prev[after] = before;
    else
      info->fix_tail = before;

    fixup_record *p = index.prev[found];
    hi->next = found;
    index.prev[hi] = p;
    index.prev[found] = hi;
    if (p == nullptr)
      info->fix_root = hi;
    else
      p->next = hi;
  }
}

// Returns a static array ended by a null pointer, so the result holds only until the next call. An
// empty list means that there is nothing to write for this fixup, either because its partner
// writes the relocations or after an error.
arelent **tc_gen_reloc(asection *, fixup_record *fix) {
  static arelent *list[4];
  list[0] = list[1] = list[2] = list[3] = nullptr;
  reloc_code code = fix->code;
  valueT address = fix_address(fix);
  valueT addend = fix->add_number;
  // The number of the pair is kept with the %lo; the high half borrows it. The address remains
  // that of the %hi itself.
  if (code == JORB_RELOC_PCREL_HI16_S) {
    if (fix->next == nullptr || fix->next->code != JORB_RELOC_PCREL_LO16)
      msg_assert_fail(here, __LINE__, "tc_gen_reloc");
    addend = fix->next->add_number;
  }
  asymbol *sym = symbol_object_symbol_of(fix->add_symbol);
  arelent *first = new_reloc(sym, address, addend, nullptr);
  list[0] = first;
  arelent *second = nullptr;
  arelent *third = nullptr;

  frag_record *frag = fix->frag;
  bool relaxed_code =
      (code == JORB_RELOC_GPREL16 && !new_abi()) || (code == JORB_RELOC_MIPS_GOT_DISP && new_abi()) ||
      code_in(code, {JORB_RELOC_MIPS_GOT16, JORB_RELOC_MIPS_CALL16, JORB_RELOC_MIPS_GOT_HI16,
                     JORB_RELOC_MIPS_GOT_LO16, JORB_RELOC_MIPS_CALL_HI16, JORB_RELOC_MIPS_CALL_LO16});
  // The frag belongs to a macro with two possible forms, and this fixup was made for the form not
  // used. The relocations are rebuilt for the instructions that were chosen.
  if (frag->opcode != nullptr && relaxed_code) {
    if (subtype_is_mips16(frag->subtype)) msg_assert_fail(here, __LINE__, "tc_gen_reloc");
    // If two fixups share the frag, the first writes nothing and the last one writes the
    // relocations for both.
    if (fix->next != nullptr && fix->next->frag == frag) {
      reloc_code a = code, b = fix->next->code;
      if (!((a == JORB_RELOC_GPREL16 && b == JORB_RELOC_GPREL16) ||
            (a == JORB_RELOC_MIPS_GOT_HI16 && b == JORB_RELOC_MIPS_GOT_LO16) ||
            (a == JORB_RELOC_MIPS_CALL_HI16 && b == JORB_RELOC_MIPS_CALL_LO16)))
        msg_assert_fail(here, __LINE__, "tc_gen_reloc");
      list[0] = nullptr;
      return list;
    }
    // Moves the fixup to the start of the chosen form. This changes the fixup itself, and
    // first->address is recomputed from it.
    fix->where = static_cast<std::int32_t>(frag->opcode - frag->contents());
    first->address = fix_address(fix);
    first->addend += static_cast<valueT>(frag->target_offset);
    const reloc_howto_type *lo16 = jorb_reloc_type_lookup(output_handle, JORB_RELOC_LO16);
    if (lo16 == nullptr) msg_assert_fail(here, __LINE__, "tc_gen_reloc");
    // The low part sits at the distance given by the subtype. If its first offset is 0 and its
    // second 4, the second relocation is 4 bytes after the first, and a third one 8 bytes after.
    second = new_reloc(sym,
                       first->address + static_cast<valueT>(subtype_reloc2(frag->subtype) -
                                                            subtype_reloc1(frag->subtype)),
                       fix->add_number + static_cast<valueT>(frag->target_offset), lo16);
    if (subtype_reloc3(frag->subtype)) third = new_reloc(sym, second->address + 4, second->addend, lo16);
    if (mips_settings.pic == PIC_NONE) {
      if (code != JORB_RELOC_GPREL16) msg_assert_fail(here, __LINE__, "tc_gen_reloc");
      // Without PIC the gp-relative access gives way to a %hi and %lo pair; second already is the
      // %lo.
      code = JORB_RELOC_HI16_S;
    } else if (mips_settings.pic == PIC_SVR4) {
      switch (code) {
        case JORB_RELOC_MIPS_GOT16: break;
        case JORB_RELOC_MIPS_CALL16:
        case JORB_RELOC_MIPS_GOT_OFST:
        case JORB_RELOC_MIPS_GOT_DISP:
          if (new_abi()) {
            code = JORB_RELOC_MIPS_GOT_DISP;
            // In the new ABIs one GOT_DISP entry yields the whole address, so no low part follows.
            second = third = nullptr;
          } else {
            code = JORB_RELOC_MIPS_GOT16;
          }
          break;
        case JORB_RELOC_MIPS_GOT_LO16:
        case JORB_RELOC_MIPS_CALL_LO16:
          code = JORB_RELOC_MIPS_GOT_PAGE;
          second->howto = jorb_reloc_type_lookup(
              output_handle, new_abi() ? JORB_RELOC_MIPS_GOT_OFST : JORB_RELOC_MIPS_GOT16);
          break;
        default: msg_internal_abort(here, __LINE__, "tc_gen_reloc");
      }
    } else {
      msg_internal_abort(here, __LINE__, "tc_gen_reloc");
    }
  }

  // In the old ABI the table offset travels in the relocation's address field, and the addend is
  // left zero.
  if (!new_abi() && code == JORB_RELOC_VTABLE_ENTRY) {
    first->address = first->addend;
    first->addend = 0;
  }

  if (fix->pcrel()) {
    switch (code) {
      case JORB_RELOC_64: code = JORB_RELOC_64_PCREL; break;
      case JORB_RELOC_32: code = JORB_RELOC_32_PCREL; break;
      case JORB_RELOC_16: code = JORB_RELOC_16_PCREL; break;
      case JORB_RELOC_8: code = JORB_RELOC_8_PCREL; break;
      case JORB_RELOC_64_PCREL: case JORB_RELOC_32_PCREL: case JORB_RELOC_16_PCREL: case JORB_RELOC_8_PCREL:
      case JORB_RELOC_16_PCREL_S2: case JORB_RELOC_PCREL_HI16_S: case JORB_RELOC_PCREL_LO16: break;
      default:
        msg_error_at(fix->file, fix->line, "Cannot make %s relocation PC relative", jorb_get_reloc_code_name(code));
    }
  }

  // md_apply_fix3 took the symbol's value off twice for addends kept in place; gp-relative
  // relocations need it off only once, so one is put back. A zero addend was reduced only once and
  // stays as it is.
  if ((code == JORB_RELOC_GPREL16 || code == JORB_RELOC_MIPS16_GPREL) && first->addend != 0 &&
      fix_needs_addend_adjust(fix))
    first->addend += symbol_value_get(fix->add_symbol);

  const reloc_howto_type *howto = nullptr;
  // Outside embedded PIC a 16-bit branch deliberately gets no howto, so one that is still open
  // ends in the error below.
  if (code != JORB_RELOC_16_PCREL_S2 || mips_settings.pic == PIC_EMBEDDED)
    howto = jorb_reloc_type_lookup(output_handle, code);
  if (howto == nullptr) {
    msg_error_at(fix->file, fix->line, "Can not represent %s relocation in this object file format",
                 jorb_get_reloc_code_name(code));
    list[0] = nullptr;
    return list;
  }
  // The library's LO16 treatment of "_gp_disp" belongs to a link: in an
  // object the instruction keeps the plain addend, as for any other symbol.
  if (code == JORB_RELOC_LO16 && std::strcmp(symbol_name_of(fix->add_symbol), "_gp_disp") == 0) {
    // Static because the relocation keeps a pointer to it after the return. A copy is changed so
    // that the library's shared table entry stays intact for other symbols.
    static reloc_howto_type gp_disp_lo16;
    gp_disp_lo16 = *howto;
    gp_disp_lo16.special_function = jorb_elf_generic_reloc;
    howto = &gp_disp_lo16;
  }
  first->howto = howto;
  list[1] = second;
  // A third entry counts only after a second, since the first null pointer ends the list.
  list[2] = second != nullptr ? third : nullptr;
  return list;
}

// Bit 0 of a MIPS16 symbol's value marks the instruction set and is not part of the address. It is
// removed here, and an odd size grows by one so that the end stays put: value 0x401 with size 0x1f
// ends at 0x420, as does 0x400 with 0x20.
void mips_fix_mips16_symbol_values() {
  for (asm_symbol *s = symbol_chain_head; s != nullptr; s = s->next) {
    if (elf_symbol_other_of(s) != STO_MIPS16 || (s->bsym->value & 1) == 0) continue;
    s->bsym->value &= ~static_cast<valueT>(1);
    valueT size = elf_symbol_size_of(s);
    if (size & 1) elf_symbol_size_set(s, size + 1);
  }
}

void mips_keep_locals_for_debugging() {
  if (mips_settings.mdebug > 0 && mips_settings.debug != 0 && !ecoff_debugging_seen) keep_local_symbols = 1;
}

// Forgets the last code, so that the first fixup of a new run is not taken as the continuation of
// an old one.
void mips_fixups_reset() { previous_fix_code = static_cast<reloc_code>(0); }

}  // namespace zask::mips
