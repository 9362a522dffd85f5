// Relaxation of the MIPS back end's variant frags: macros with two
// alternative sequences, branches that may not reach, and MIPS16
// instructions that may need their extended form.
#include <cstring>

#include "zask/config/mips/mips.h"

namespace zask::mips {

namespace {

// Settles the size of MIPS instructions whose length depends on where their target lands, then
// writes them. For a variant frag, md_estimate_size_before_relax makes the first guess,
// mips_frag_relax_step corrects it while addresses move, and md_convert_frag emits the chosen
// form. What was decided travels in the frag itself: in the subtype bits for branches and MIPS16
// instructions, and in opcode for macros. Sizing and converting work out the same lengths and base
// addresses separately, so a change to one has to be matched in the other.
const char here[] = "zask/config/mips/relax.cpp";

// The bytes go through unsigned char so that values of 0x80 and above do not sign-extend into the
// higher bits, and the host's own byte order does not matter.
std::uint32_t read_word(const char *p) {
  const auto *b = reinterpret_cast<const unsigned char *>(p);
  if (mips_settings.big_endian)
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
  return (std::uint32_t(b[3]) << 24) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[1]) << 8) | b[0];
}

std::uint16_t read_half(const char *p) {
  const auto *b = reinterpret_cast<const unsigned char *>(p);
  return mips_settings.big_endian ? static_cast<std::uint16_t>((b[0] << 8) | b[1])
                                  : static_cast<std::uint16_t>((b[1] << 8) | b[0]);
}

bool section_is_linkonce(asection *s) {
  // The name test catches a section that has the prefix but not the flag.
  return (s->flags & SEC_LINK_ONCE) || std::strncmp(s->name, ".gnu.linkonce", 13) == 0;
}

// The range of the short field of a MIPS16 immediate row.
void short_bounds(const mips16_immed_operand *op, offsetT *min, offsetT *max) {
  // Bounds are in field units, before op->shift is applied. For a 3-bit field the four types
  // tested below give 1 to 8, other unsigned types 0 to 7, and signed ones -4 to 3.
  if (op->unsp) {
    if (op->type == '<' || op->type == '>' || op->type == '[' || op->type == ']') {
      *min = 1;
      *max = static_cast<offsetT>(1) << op->nbits;
    } else {
      *min = 0;
      *max = (static_cast<offsetT>(1) << op->nbits) - 1;
    }
  } else {
    *min = -(static_cast<offsetT>(1) << (op->nbits - 1));
    *max = (static_cast<offsetT>(1) << (op->nbits - 1)) - 1;
  }
}

// Subtype bits of a MIPS16 frag.
constexpr std::uint32_t M16_USER_SMALL = 0x100, M16_USER_EXT = 0x200, M16_DSLOT = 0x400, M16_JAL_DSLOT = 0x800,
                        M16_EXTENDED = 0x1000, M16_LONG_BRANCH = 0x2000;

// Low bits of a branch frag's subtype. Relaxation changes only bit 0; branch_relax_length carries
// bits 1 to 3 over when it rewrites the word.
bool branch_too_far(std::uint32_t s) { return s & 1; }
bool branch_link(std::uint32_t s) { return s & 2; }
bool branch_likely(std::uint32_t s) { return s & 4; }
bool branch_uncond(std::uint32_t s) { return s & 8; }

}  // namespace

// Returns true when the symbol cannot be counted on to lie in the small-data area, so that the
// macro has to use its second sequence.
bool nopic_need_relax(asm_symbol *sym, bool before_relaxing) {
  if (sym == nullptr) return false;
  if (mips_settings.g_size == 0) return true;
  static const char *const never[] = {"eprol", "etext", "_gp", "edata", "_fbss", "_fdata", "_ftext", "end",
                                      "_gp_disp"};
  const char *name = symbol_name_of(sym);
  for (const char *n : never)
    if (std::strcmp(name, n) == 0) return true;
  valueT limit = static_cast<valueT>(mips_settings.g_size);
  // The section of an undefined or common symbol does not settle the matter, so its size is tried
  // first. With a limit of 8, a declared size of 4 gives false, while 16 falls through to the
  // section test. If before_relaxing is set, a symbol without any size also gives false, because
  // later source may still supply one.
  if (!symbol_is_defined(sym) || symbol_is_common(sym)) {
    valueT ext = ecoff_extern_size(sym);
    valueT value = symbol_value_get(sym);
    if ((ext != 0 && ext <= limit) || (before_relaxing && ext == 0 && value == 0) ||
        (value != 0 && value <= limit))
      return false;
  }
  const char *sec = symbol_section_of(sym)->name;
  if (std::strcmp(sec, ".lit8") == 0 || std::strcmp(sec, ".lit4") == 0)
    msg_assert_fail(here, __LINE__, "nopic_need_relax");
  if (std::strcmp(sec, ".sdata") == 0 || std::strcmp(sec, ".sbss") == 0 || std::strncmp(sec, ".sdata.", 7) == 0 ||
      std::strncmp(sec, ".gnu.linkonce.s.", 16) == 0)
    return false;
  return true;
}

bool svr4_pic_need_relax(asm_symbol *sym, asection *section) {
  // Equates are followed to the symbol finally referred to; the self test ends the walk at a
  // symbol equated to itself.
  while (symbol_is_equated_for_reloc(sym)) {
    asm_symbol *n = symbol_expression_of(sym)->add_symbol;
    if (n == nullptr || n == sym) break;
    sym = n;
  }
  asection *symsec = symbol_section_of(sym);
  bool linkonce = symsec != section && !S_IS_LOCAL(sym) && section_is_linkonce(symsec);
  // True only for a symbol defined in an ordinary section here. Undefined, absolute, common and
  // weak symbols give false, as do non-local ones in another link-once section; external ones do
  // too, unless the mode is PIC_EMBEDDED.
  return symsec != &jorb_und_section && symsec != &jorb_abs_section && !jorb_is_com_section(symsec) &&
         !linkonce && !symbol_is_weak(sym) && (!S_IS_EXTERNAL(sym) || mips_settings.pic == PIC_EMBEDDED);
}

// Returns the length in bytes. With a frag, the distance decides, and a non-zero update also
// stores the result in bit 0 of the subtype. With a null frag it returns the longest form, and the
// sign of update gives the kind instead: positive for likely, negative for unconditional, zero for
// a plain conditional branch.
int branch_relax_length(frag_record *frag, asection *section, int update) {
  bool toofar = true;
  if (frag != nullptr) {
    asm_symbol *sym = frag->symbol;
    if (sym != nullptr && symbol_is_defined(sym) && symbol_section_of(sym) == section) {
      // The branch sits at address + fixed_size, and its offset counts from the instruction after
      // it, hence the 4. Sixteen signed bits of words reach from -0x20000 to 0x1fffc bytes.
      offsetT distance = static_cast<offsetT>(symbol_value_get(sym)) + frag->offset -
                         static_cast<offsetT>(frag->address + static_cast<addressT>(frag->fixed_size) + 4);
      toofar = distance < -0x20000 || distance >= 0x20000;
    } else {
      // The distance to an undefined symbol or another section is not known here, so the branch
      // stays short and keeps its relocation.
      toofar = false;
    }
    if (update && toofar != branch_too_far(frag->subtype))
      frag->subtype = 0xc0000000u | (frag->subtype & 0xe) | (toofar ? 1 : 0);
  }
  int length = 4;
  if (toofar) {
    // Without PIC, a far conditional branch takes 12 bytes: branch, nop, jump. A likely one takes
    // 20, for a second branch and nop. PIC adds 8 because three instructions replace the jump, and
    // ISA_MIPS1 adds a nop after the load, so the longest form is 32. md_convert_frag asserts that
    // it fills exactly this length.
    if (frag != nullptr ? branch_likely(frag->subtype) : update > 0) length += 8;
    if (mips_settings.pic != PIC_NONE) {
      length += 8;
      if (mips_options.isa == ISA_MIPS1) length += 4;
    }
    if (!(frag != nullptr ? branch_uncond(frag->subtype) : update < 0)) length += 8;
  }
  return length;
}

// Returns true when the instruction needs its 4-byte form; a size forced by the user wins over any
// range test. The estimate passes a section, while the relax step passes null, and this selects
// between the first-pass checks and those meant for the loop. stretch is the shift that frags not
// yet visited in this pass are still to receive.
bool mips16_extended_frag(frag_record *frag, asection *section, long stretch) {
  std::uint32_t st = frag->subtype;
  if (st & M16_USER_SMALL) return false;
  if (st & M16_USER_EXT) return true;
  int type = static_cast<int>(st & 0xff);
  const mips16_immed_operand *op = mips16_immed_row(type);
  if (op == nullptr) msg_assert_fail(here, __LINE__, "mips16_extended_frag");
  offsetT min, max;
  short_bounds(op, &min, &max);

  asm_symbol *sym = frag->symbol;
  offsetT value = static_cast<offsetT>(symbol_value_get(sym)) + frag->offset;
  asection *symsec = symbol_section_of(sym);
  frag_record *symfrag = symbol_frag_of(sym);

  if (op->pcrel) {
    if (section != nullptr) {
      if (symsec != section) {
        frag->subtype |= M16_LONG_BRANCH;
        msg_error_at(frag->file, frag->line, "unsupported PC relative reference to different section");
        return true;
      }
      // On the first pass a target in a later frag may still have address 0, which would make the
      // distance meaningless. Assume the short form and let the relax steps enlarge it.
      if (symfrag != frag && symfrag != nullptr && symfrag->address == 0) return false;
    } else if (st & M16_LONG_BRANCH) {
      return true;
    }
    // Differing markers mean that the target's frag has not been moved in this pass, so the
    // pending stretch is added to its address. Alignment on the way absorbs part of it: across a
    // 4-byte alignment a stretch of 6 counts as 4, and one of 2 disappears.
    if (stretch != 0 && symfrag != nullptr && symfrag->relax_marker != frag->relax_marker) {
      frag_record *f = frag;
      for (; f != nullptr && f != symfrag; f = f->next) {
        if (f->type == frag_align || f->type == frag_align_code) {
          long align = 1L << f->offset;
          stretch = stretch >= 0 ? stretch & ~(align - 1) : -((-stretch) & ~(align - 1));
          if (stretch == 0) break;
        }
      }
      if (f == symfrag) value += stretch;
    }
    offsetT addr = static_cast<offsetT>(frag->address + static_cast<addressT>(frag->fixed_size));
    // Types p and q count from the following instruction, which is 2 bytes further on when this
    // one is extended; the low bit of their target is not part of the distance. Other types count
    // from the instruction itself or, in a delay slot, from the jump before it, 4 or 2 bytes back.
    if (type == 'p' || type == 'q') {
      addr += 2;
      if (st & M16_EXTENDED) addr += 2;
      if (value & 1) --value;
    } else if (st & M16_JAL_DSLOT) {
      addr -= 4;
    } else if (st & M16_DSLOT) {
      addr -= 2;
    }
    value -= addr & ~((static_cast<offsetT>(1) << op->shift) - 1);
    if (type == 'p' || type == 'q') value /= 2;
    // These cases could flip between sizes for ever. With an unsigned 8-bit field and a shift of
    // 2, the value 0x400 is one step past the limit of 0x3fc: extending the instruction can bring
    // the target into reach, and shrinking it can push the target out again. M16_LONG_BRANCH makes
    // the long form final for later steps.
    if (section == nullptr &&
        ((value & ((static_cast<offsetT>(1) << op->shift) - 1)) != 0 ||
         (value == (max + 1) << op->shift && !(st & M16_EXTENDED)))) {
      frag->subtype |= M16_LONG_BRANCH;
      return true;
    }
  } else if (section != nullptr && symsec != &jorb_abs_section) {
    msg_error_at(frag->file, frag->line, "unsupported relocation");
  }
  // The short field does not hold the bits below op->shift, so a value with one of them set needs
  // the long form whatever its size.
  if ((value & ((static_cast<offsetT>(1) << op->shift) - 1)) != 0) return true;
  return value < (min << op->shift) || value > (max << op->shift);
}

int md_estimate_size_before_relax(frag_record *frag, asection *section) {
  std::uint32_t st = frag->subtype;
  if (subtype_is_branch(st)) {
    frag->variable_size = branch_relax_length(frag, section, 0);
    return static_cast<int>(frag->variable_size);
  }
  if (subtype_is_mips16(st)) {
    if (mips16_extended_frag(frag, section, 0)) {
      frag->subtype |= M16_EXTENDED;
      return 4;
    }
    frag->subtype &= ~M16_EXTENDED;
    return 2;
  }
  bool change;
  if (mips_settings.pic == PIC_NONE)
    change = nopic_need_relax(frag->symbol, false);
  else if (mips_settings.pic == PIC_SVR4)
    change = frag->symbol != nullptr && svr4_pic_need_relax(frag->symbol, section);
  else
    msg_internal_abort(here, __LINE__, "md_estimate_size_before_relax");
  // The choice for a macro is made once, here; mips_frag_relax_step returns 0 for it. A non-null
  // opcode later tells md_convert_frag that the second sequence won. Only the difference is
  // returned because fixed_size already counts the first sequence.
  if (!change) return 0;
  frag->opcode = frag->contents() + frag->fixed_size - subtype_old(st) + subtype_reloc1(st);
  if (subtype_warn(st)) msg_warning_at(frag->file, frag->line, "AT used after \".set noat\" or macro used after \".set nomacro\"");
  return subtype_new(st) - subtype_old(st);
}

// Returns the change in bytes, which may be negative: a frag can shrink again when its target
// moves closer.
long mips_frag_relax_step(asection *section, frag_record *frag, long stretch) {
  std::uint32_t st = frag->subtype;
  if (subtype_is_branch(st)) {
    offsetT old = frag->variable_size;
    frag->variable_size = branch_relax_length(frag, section, 1);
    return static_cast<long>(frag->variable_size - old);
  }
  if (subtype_is_mips16(st)) {
    if (mips16_extended_frag(frag, nullptr, stretch)) {
      if (st & M16_EXTENDED) return 0;
      frag->subtype |= M16_EXTENDED;
      return 2;
    }
    if (!(st & M16_EXTENDED)) return 0;
    frag->subtype &= ~M16_EXTENDED;
    return -2;
  }
  return 0;
}

void md_convert_frag(jorb *, asection *section, frag_record *frag) {
  std::uint32_t st = frag->subtype;
  char *p = frag->contents() + frag->fixed_size;
  if (subtype_is_branch(st)) {
    // The branch sits at the start of the variable part.
    std::uint32_t insn = read_word(p);
    if (!branch_too_far(st)) {
      fixup_record *fix = fixup_new_symbol(frag, static_cast<int>(frag->fixed_size), 4, frag->symbol, frag->offset,
                                           1, JORB_RELOC_16_PCREL_S2);
      fix->file = frag->file;
      fix->line = frag->line;
      mips_number_to_chars(p, insn, 4);
      p += 4;
    } else {
      msg_warning_at(frag->file, frag->line, "relaxed out-of-range branch into a jump");
      char *end = frag->contents() + frag->fixed_size + frag->variable_size;
      if (!branch_uncond(st)) {
        // A plain branch has its condition reversed, so that it skips the jump when the original
        // would not have been taken. A likely branch keeps its condition and goes to the jump
        // instead.
        if (!branch_likely(st)) {
          switch (insn >> 28) {
            case 1: insn ^= 1u << 26; break;
            case 0:
              if ((insn & 0xfc0e0000u) != 0x04000000u) msg_assert_fail(here, __LINE__, "md_convert_frag");
              insn ^= 1u << 16;
              break;
            case 4:
              if ((insn & 0xf1000000u) != 0x41000000u) msg_assert_fail(here, __LINE__, "md_convert_frag");
              insn ^= 1u << 16;
              break;
            default: msg_internal_abort(here, __LINE__, "md_convert_frag");
          }
        }
        // The jump does the linking, so the branch in front of it must not write the return
        // address as well.
        if (branch_link(st)) {
          if ((insn & 0xfc1c0000u) != 0x04100000u) msg_assert_fail(here, __LINE__, "md_convert_frag");
          insn &= ~(1u << 20);
        }
        // A plain branch lands at end, on the instruction that also fills the jump's delay slot,
        // so that instruction runs on both paths. In the 12-byte form the field is 12 / 4 - 1 = 2.
        // A likely branch goes 16 bytes ahead, over two pairs of branch and nop.
        offsetT distance = branch_likely(st) ? 16 : end - p;
        insn = (insn & 0xffff0000u) | static_cast<std::uint32_t>((distance / 4 - 1) & 0xffff);
        mips_number_to_chars(p, insn, 4);
        p += 4;
        mips_number_to_chars(p, 0, 4);
        p += 4;
        if (branch_likely(st)) {
          // No 1 is subtracted here, so the target is one instruction past end. That skips the
          // delay slot, which an untaken likely branch must not execute.
          std::uint32_t b = 0x50000000u | static_cast<std::uint32_t>(((end - p) / 4) & 0xffff);
          mips_number_to_chars(p, b, 4);
          p += 4;
          mips_number_to_chars(p, 0, 4);
          p += 4;
        }
      }
      int where = static_cast<int>(p - frag->contents());
      if (mips_settings.pic == PIC_NONE) {
        fixup_record *fix =
            fixup_new_symbol(frag, where, 4, frag->symbol, frag->offset, 0, JORB_RELOC_MIPS_JMP);
        fix->file = frag->file;
        fix->line = frag->line;
        mips_number_to_chars(p, branch_link(st) ? 0x0c000000u : 0x08000000u, 4);
        p += 4;
      } else {
        asm_expression e;
        e.op = op_symbol;
        e.add_symbol = frag->symbol;
        e.add_number = frag->offset;
        // An offset is folded into a new symbol, so that the GOT16 and LO16 fixups both name one
        // symbol with no addend.
        if (e.add_number != 0) {
          asm_symbol *one = expr_to_symbol(&e);
          e = asm_expression();
          e.op = op_symbol;
          e.add_symbol = one;
        }
        bool wide = addr_64bit();
        fixup_record *fix = fixup_new_expression(frag, where, 4, &e, 0, JORB_RELOC_MIPS_GOT16);
        fix->file = frag->file;
        fix->line = frag->line;
        mips_number_to_chars(p, wide ? 0xdf810000u : 0x8f810000u, 4);
        p += 4;
        // On ISA_MIPS1 the instruction after a load cannot use the loaded register yet.
        if (mips_options.isa == ISA_MIPS1) {
          mips_number_to_chars(p, 0, 4);
          p += 4;
        }
        fix = fixup_new_expression(frag, static_cast<int>(p - frag->contents()), 4, &e, 0, JORB_RELOC_LO16);
        fix->file = frag->file;
        fix->line = frag->line;
        mips_number_to_chars(p, wide ? 0x64210000u : 0x24210000u, 4);
        p += 4;
        mips_number_to_chars(p, branch_link(st) ? 0x0020f809u : 0x00200008u, 4);
        p += 4;
      }
      if (p != end) msg_assert_fail(here, __LINE__, "md_convert_frag");
    }
    frag->fixed_size += frag->variable_size;
    frag->variable_size = 0;
    return;
  }

  if (subtype_is_mips16(st)) {
    int type = static_cast<int>(st & 0xff);
    const mips16_immed_operand *op = mips16_immed_row(type);
    if (op == nullptr) msg_assert_fail(here, __LINE__, "md_convert_frag");
    bool ext = st & M16_EXTENDED;
    offsetT value = static_cast<offsetT>(resolve_symbol_value(frag->symbol)) + frag->offset;
    if (op->pcrel) {
      offsetT addr = static_cast<offsetT>(frag->address + static_cast<addressT>(frag->fixed_size));
      if (type == 'p' || type == 'q') {
        addr += 2;
        if (ext) addr += 2;
        if (value & 1) --value;
      } else if (st & M16_JAL_DSLOT) {
        addr -= 4;
      } else if (st & M16_DSLOT) {
        addr -= 2;
      }
      addr &= ~((static_cast<offsetT>(1) << op->shift) - 1);
      value -= addr;
      // The base was rounded down to this boundary, which holds in the final image only if the
      // section is at least as strictly aligned.
      if (op->shift > 0) section_raise_alignment(section, op->shift);
    }
    if (ext && (st & (M16_DSLOT | M16_JAL_DSLOT)))
      msg_warning_at(frag->file, frag->line, "extended instruction in delay slot");
    std::uint32_t insn = read_half(p);
    bool use_extend = false;
    std::uint16_t extend = 0;
    mips16_immed(frag->file, frag->line, type, value, (st & M16_USER_EXT) != 0, !ext, ext, &insn, &use_extend,
                 &extend);
    if (use_extend) {
      mips_number_to_chars(p, 0xf000u | extend, 2);
      p += 2;
      frag->fixed_size += 2;
    }
    mips_number_to_chars(p, insn, 2);
    frag->fixed_size += 2;
    frag->variable_size = 0;
    return;
  }

  // The first sequence stays; the second lies beyond fixed_size and is dropped.
  if (frag->opcode == nullptr) return;
  int old_size = subtype_old(st), new_size = subtype_new(st);
  // The second sequence is slid down over the first. With old_size 4 and new_size 8 the two ranges
  // overlap, hence memmove, and fixed_size grows by 4.
  std::memmove(frag->contents() + frag->fixed_size - old_size, frag->contents() + frag->fixed_size,
               static_cast<std::size_t>(new_size));
  frag->fixed_size += new_size - old_size;
}

}  // namespace zask::mips
