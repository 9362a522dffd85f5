// Fixups, relaxation and object writing: the end of the assembly, from
// closing the frag chains to the contents of every section.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "libtesk/internal-error.h"
#include "libtesk/xmalloc.h"
#include "zask/as.h"
#include "zask/config/target.h"

namespace zask {

// Collects fixups while source is read, then turns them and the frags into section bytes,
// relocations and a symbol table. The frontend adds fixups through the fixup_new functions and
// ends with subsegs_finish_all followed by object_write_all, which fixes the order of the
// remaining steps. Frags are joined per section, given addresses by repeated relaxation and
// converted to plain fills. Fixups are then folded to numbers where possible, and what is left
// becomes relocations naming symbols that must stay in the output. The steps share the
// section_info lists, the frag addresses and the symbol chain, so a step run early would read
// sizes or values that are not final.
std::uint64_t section_image_limit = std::uint64_t(1) << 30;

// Zero while subsections still own their lists, one once chain_frags has merged them.
// fix_new_internal reads it to decide where a new fixup is filed.
int frags_chained = 0;
// Stands in as the symbol of a relocation that has none. It is created on first use in
// fixup_resolve_list and taken out of the output symbol list by object_write_all.
asm_symbol *absolute_section_symbol = nullptr;

namespace {

unsigned long fixup_count = 0;
// A bound on relaxation passes: rules that keep moving frags would otherwise
// never end.
constexpr int relax_pass_limit = 10000;

bool is_abs(asection *s) { return s == &jorb_abs_section; }

}  // namespace

// Records a field to be filled in later and appends it to the current fixup list, so fixups are
// handled in creation order. The record lives on the notes obstack and starts zeroed, which leaves
// next null and the done state clear. The size is stored in an unsigned char, hence the limit of 0
// to 255.
fixup_record *fix_new_internal(frag_record *frag, int where, int size, asm_symbol *add, asm_symbol *sub,
                               offsetT offset, int pcrel, jorb_reloc_code_real_type code) {
  ++fixup_count;
  if (size < 0 || size > 255) {
    msg_error("field fx_size too small to hold %d", size);
    msg_internal_abort("zask/write", 216, "fix_new_internal");
  }
  auto *f = static_cast<fixup_record *>(libtesk::obstack_alloc(&notes, sizeof(fixup_record)));
  std::memset(static_cast<void *>(f), 0, sizeof *f);
  f->frag = frag;
  f->where = where;
  f->size = static_cast<unsigned char>(size);
  f->add_symbol = add;
  f->subtract_symbol = sub;
  f->offset = static_cast<valueT>(offset);
  f->flags = pcrel ? FIX_PCREL : 0;
  f->code = code;
  // Kept because a subtracted symbol of the same section is later rewritten relative to this
  // place: fixup_resolve_list adds dot_value and the frag's final address to the offset.
  f->dot_value = dot_value;
  input_where(&f->file, &f->line);
  fixup_record **root, **tail;
  // After chaining, the subsection lists have already been spliced into the section's list and are
  // not read again, so a fixup made by a late hook has to go straight to the section.
  if (frags_chained) {
    section_info *info = section_info_of(current_section);
    root = &info->fix_root;
    tail = &info->fix_tail;
  } else {
    root = &current_chain->fix_root;
    tail = &current_chain->fix_tail;
  }
  if (*tail != nullptr)
    (*tail)->next = f;
  else
    *root = f;
  *tail = f;
  return f;
}

fixup_record *fixup_new_symbol(frag_record *frag, int where, int size, asm_symbol *symbol, offsetT offset,
                               int pcrel, jorb_reloc_code_real_type code) {
  return fix_new_internal(frag, where, size, symbol, nullptr, offset, pcrel, code);
}

// Splits an expression into the added symbol, subtracted symbol and constant a fixup can hold.
// Forms that do not fit are wrapped in an expression symbol by expr_to_symbol, which then becomes
// the added symbol.
fixup_record *fixup_new_expression(frag_record *frag, int where, int size, asm_expression *e, int pcrel,
                                   jorb_reloc_code_real_type code) {
  asm_symbol *add = nullptr, *sub = nullptr;
  offsetT off = 0;
  switch (e->op) {
    case op_absent: break;
    case op_constant: off = e->add_number; break;
    case op_symbol:
      add = e->add_symbol;
      off = e->add_number;
      break;
    case op_symbol_rva:
      add = e->add_symbol;
      off = e->add_number;
      // The expression decides the relocation kind here, replacing the code the caller passed.
      code = JORB_RELOC_RVA;
      break;
    // After the error a fixup with no symbols and offset 0 is still made, so callers get a record
    // back in this case too.
    case op_register: msg_error("register value used as expression"); break;
    case op_uminus:
      sub = e->add_symbol;
      off = e->add_number;
      break;
    case op_subtract:
      add = e->add_symbol;
      sub = e->op_symbol;
      off = e->add_number;
      break;
    case op_add: {
      // A sum of two symbols has no place in a fixup, so the sum becomes one symbol and the
      // function calls itself with it. The second call takes the op_symbol case, so the recursion
      // ends after one level.
      asm_expression tmp = *e;
      asm_expression sym;
      sym.op = op_symbol;
      sym.add_symbol = expr_to_symbol(&tmp);
      return fixup_new_expression(frag, where, size, &sym, pcrel, code);
    }
    default: add = expr_to_symbol(e); break;
  }
  return fix_new_internal(frag, where, size, add, sub, off, pcrel, code);
}

// The rule used when the target has no must_keep_reloc hook. Vtable relocations are kept whatever
// their symbol, and a fixup without an added symbol needs none. Otherwise symbol_force_reloc
// decides, told whether the symbol stands alone or is part of a difference.
bool fixup_force_reloc_default(fixup_record *fix) {
  if (fix->code == JORB_RELOC_VTABLE_INHERIT || fix->code == JORB_RELOC_VTABLE_ENTRY) return true;
  if (fix->add_symbol == nullptr) return false;
  return symbol_force_reloc(fix->add_symbol, fix->subtract_symbol == nullptr);
}

// Fills the buffer from its last byte backwards, lowest byte first: 0x1234 with n = 2 puts 0x34 in
// buf[1] and then 0x12 in buf[0]. Bits above n bytes are dropped silently, so range checks belong
// to the caller.
void number_to_chars_bigendian(char *buf, valueT value, int n) {
  if (n <= 0) msg_internal_abort("zask/write", 2815, "number_to_chars_bigendian");
  while (n-- > 0) {
    buf[n] = static_cast<char>(value & 0xff);
    value >>= 8;
  }
}

void number_to_chars_littleendian(char *buf, valueT value, int n) {
  if (n <= 0) msg_internal_abort("zask/write", 2830, "number_to_chars_littleendian");
  for (int i = 0; i < n; ++i) {
    buf[i] = static_cast<char>(value & 0xff);
    value >>= 8;
  }
}

// Closes each subsection with an alignment frag and an empty final fill. It must run before
// object_write_all, because chain_frags refuses a last frag that is still a dummy and size_seg
// takes the section's end from the last frag's address and fixed part.
void subsegs_finish_all() {
  for (subsection_chain *ch = chain_list; ch != nullptr; ch = ch->next) {
    subseg_switch(ch->section, ch->subsection);
    int alignment = 0;
    // After an error the alignment stays 0, so no padding is requested. Otherwise the last
    // subsection of a section pads to the section's alignment. Mergeable sections pad each
    // subsection to the entry size: entsize 4 gives a power of 2, that is 4 bytes, so the
    // following subsection starts on an entry boundary.
    if (msg_error_count() == 0) {
      bool last = ch->next == nullptr || ch->next->section != ch->section;
      if (last) alignment = section_alignment_of(ch->section);
      if ((ch->section->flags & SEC_MERGE) && ch->section->entsize != 0) {
        int tz = __builtin_ctz(ch->section->entsize);
        if (tz > alignment) alignment = tz;
      }
    }
    if (section_is_code(ch->section))
      frag_start_code_alignment(alignment, 0);
    else
      frag_start_alignment(alignment, 0, 0);
    frag_close_as_fill(current_frag);
    current_frag->fixed_size = 0;
  }
}

namespace {

// Takes a snapshot of the section list, so it has to be taken again after a step that may change
// that list.
std::vector<asection *> output_sections() {
  std::vector<asection *> v;
  for (asection *s = output_handle->sections; s != nullptr; s = s->next) v.push_back(s);
  return v;
}

// Joins the subsections of a section into one frag list and one fixup list. With frags A, B in
// subsection 0 and C in subsection 1, the result is A, B, C, reachable from the first chain. The
// walk stops at the first chain of another section, so it relies on a section's subsections being
// adjacent in the chain list.
void chain_frags(asection *section) {
  section_info *info = section_info_of(section);
  if (info == nullptr || info->first_chain == nullptr) return;
  subsection_chain *first = info->first_chain;
  frag_record *prev_last = nullptr;
  subsection_chain *ch = first;
  for (; ch != nullptr && ch->section == section; ch = ch->next) {
    if (prev_last != nullptr) prev_last->next = ch->first;
    if (ch->last->type == frag_dummy) msg_assert_fail("zask/write", 480, "chain_frags");
    prev_last = ch->last;
    // Splices the whole list in constant time through its tail pointer. A subsection without
    // fixups is skipped, as its null tail would lose the tail gathered so far.
    if (ch->fix_root != nullptr) {
      if (info->fix_root == nullptr)
        info->fix_root = ch->fix_root;
      else
        info->fix_tail->next = ch->fix_root;
      info->fix_tail = ch->fix_tail;
    }
  }
  prev_last->next = nullptr;
  first->last = prev_last;
}

void relax_error(frag_record *f, const char *text) { msg_error_at(f->file, f->line, "%s", text); }

// Gives the bytes needed to reach a multiple of 2 to the given power. Address 5 with power 2 has
// mask 3, rounds up to 8 and returns 3. With max_skip 2 the same call returns 0, since an
// alignment that would skip too much is dropped whole; a max_skip of 0 means no limit. Powers
// outside the address width also give 0, which keeps the shift valid.
addressT alignment_padding(addressT address, int power, std::uint32_t max_skip) {
  if (power <= 0 || power >= static_cast<int>(value_bits)) return 0;
  addressT mask = (static_cast<addressT>(1) << power) - 1;
  addressT pad = ((address + mask) & ~mask) - address;
  if (max_skip != 0 && pad > max_skip) return 0;
  return pad;
}

// Gives the frags of one section their addresses. A first walk lays them out from estimates, then
// passes adjust the sizes until a pass changes nothing. Returns 1 if an address differs from the
// one left by the previous call, which tells object_write_all that other sections depending on it
// need another look.
int relax_section_frags(asection *section) {
  section_info *info = section_info_of(section);
  if (info == nullptr || info->first_chain == nullptr) return 0;
  frag_record *first = info->first_chain->first;
  subseg_select_raw(section, 0);
  addressT address = 0;
  for (frag_record *f = first; f != nullptr; f = f->next) {
    f->relax_marker = 0;
    f->address = address;
    address += static_cast<addressT>(f->fixed_size);
    switch (f->type) {
      case frag_fill:
        // Wraps without harm: size_seg checks the true size.
        address += static_cast<addressT>(f->variable_size) * static_cast<addressT>(f->offset);
        break;
      case frag_align:
      case frag_align_code:
      case frag_align_test: {
        addressT pad = alignment_padding(address, static_cast<int>(f->offset), f->subtype);
        // Padding is built from whole copies of the pattern. When it does not divide evenly the
        // error is reported and the rest is cut off: 3 bytes of padding with a 2-byte pattern
        // become 2.
        if (f->variable_size > 0 && pad % static_cast<addressT>(f->variable_size) != 0) {
          msg_error_at(f->file, f->line, "alignment padding (%lu bytes) not a multiple of %ld",
                       static_cast<unsigned long>(pad), static_cast<long>(f->variable_size));
          pad -= pad % static_cast<addressT>(f->variable_size);
        }
        address += pad;
        break;
      }
      // These add nothing to the first layout. Their size depends on a target address or a
      // symbol's value, which the passes below work out from the next frag's address.
      case frag_org:
      case frag_space: break;
      case frag_machine_dependent:
        if (f->symbol) resolve_symbol_value(f->symbol);
        address += static_cast<addressT>(target->md_estimate_size_before_relax(f, section));
        break;
      case frag_leb128:
        // For this frag type offset holds the current encoded length, starting at the smallest
        // possible one. The passes compare against it and update it.
        f->offset = 1;
        address += 1;
        break;
      case frag_call_frame: address += static_cast<addressT>(frame_advance_estimate(f)); break;
      case frag_line_advance: address += static_cast<addressT>(dwarf2_frag_estimate(f)); break;
      default:
        msg_fatal("Case value %ld unexpected at line %d of file \"%s\"\n", static_cast<long>(f->type), 0,
                  "zask/write");
    }
  }

  bool changed;
  int passes = 0;
  do {
    changed = false;
    // Sum of the growth of the frags already visited in this pass. Adding it to each address moves
    // the later frags along without a second walk.
    std::int64_t stretch = 0;
    for (frag_record *f = first; f != nullptr; f = f->next) {
      // Flipping the marker separates frags visited in this pass, whose addresses are updated,
      // from those further on, whose addresses still lack the stretch.
      f->relax_marker ^= 1;
      addressT was = f->address;
      f->address = was + static_cast<addressT>(stretch);
      addressT addr = f->address;
      std::int64_t growth = 0;
      switch (f->type) {
        case frag_fill: break;
        case frag_align:
        case frag_align_code:
        case frag_align_test: {
          // Padding absorbs movement. If the frag's bytes ended at 5 with power 2, the padding was
          // 3; after a stretch of 2 they end at 7 and need 1. The growth of -2 cancels the
          // stretch, and the next frag stays at 8.
          addressT oldpad = alignment_padding(was + static_cast<addressT>(f->fixed_size), static_cast<int>(f->offset),
                                              f->subtype);
          addressT newpad = alignment_padding(addr + static_cast<addressT>(f->fixed_size),
                                              static_cast<int>(f->offset), f->subtype);
          growth = static_cast<std::int64_t>(newpad) - static_cast<std::int64_t>(oldpad);
          break;
        }
        case frag_org: {
          // Addresses wrap at the address width; only their differences
          // are signed.
          addressT tgt = static_cast<addressT>(f->offset);
          if (f->symbol) tgt += resolve_symbol_value(f->symbol);
          // The next frag has not been moved yet, so this is its address from before the pass.
          // With it at 0x10, a target of 0x20 and a stretch of 4, ahead is 0x10 and the growth
          // 0xC; stretch and growth together then bring the next frag to exactly 0x20.
          addressT after = f->next ? f->next->address : addr + static_cast<addressT>(f->fixed_size);
          const offsetT ahead = static_cast<offsetT>(tgt - after);
          growth = static_cast<std::int64_t>(ahead) - stretch;
          if (ahead < 0 && f->next != nullptr) {
            relax_error(f, "attempt to .org backwards");
            // The frag keeps its bytes and the next one follows them.
            f->type = frag_align;
            // An alignment of power 0 has no padding, so later passes leave the frag empty and do
            // not report the error again.
            f->offset = 0;
            f->subtype = 0;
            growth = static_cast<std::int64_t>(static_cast<offsetT>(addr + static_cast<addressT>(f->fixed_size) - after)) -
                     stretch;
          }
          break;
        }
        case frag_space:
          if (f->symbol) {
            asection *s = symbol_section_of(f->symbol);
            offsetT v = static_cast<offsetT>(resolve_symbol_value(f->symbol));
            // The size has to be a plain number. After an error or a warning the symbol is
            // cleared, which gives the frag no further growth and keeps the message from being
            // repeated in each pass.
            if (!is_abs(s) || symbol_is_common(f->symbol) || !symbol_is_defined(f->symbol)) {
              relax_error(f, ".space specifies non-absolute value");
              f->symbol = nullptr;
            } else if (v < 0) {
              msg_warning_at(f->file, f->line, ".space or .fill with negative value, ignored");
              f->symbol = nullptr;
            } else if (f->next != nullptr) {
              // Both addresses are from before this pass, so the stretch cancels out. With the
              // frag at 0, 4 fixed bytes, a size of 8 and the next frag at 4, the growth is 8; in
              // the next pass that frag is at 12 and the growth is 0.
              growth = static_cast<std::int64_t>(was + static_cast<addressT>(f->fixed_size) + static_cast<addressT>(v) -
                                                 f->next->address);
            }
          }
          break;
        case frag_machine_dependent: growth = target->frag_relax_step(section, f, static_cast<long>(stretch)); break;
        case frag_leb128: {
          // The value may be a distance between labels that moved, so the length is measured again
          // in each pass and can shrink as well as grow.
          int size = leb128_size(resolve_symbol_value(f->symbol), static_cast<int>(f->subtype));
          growth = size - f->offset;
          f->offset = size;
          break;
        }
        case frag_call_frame: growth = frame_advance_relax(f); break;
        case frag_line_advance: growth = dwarf2_frag_relax(f); break;
        default:
          msg_fatal("Case value %ld unexpected at line %d of file \"%s\"\n", static_cast<long>(f->type), 0,
                    "zask/write");
      }
      if (growth != 0) {
        stretch += growth;
        changed = true;
      }
    }
    if (++passes > relax_pass_limit && changed) {
      msg_error("relaxation of section %s does not settle; giving up after %d passes", section->name,
                relax_pass_limit);
      break;
    }
  } while (changed);

  // Each call starts over from the estimates, so growth during the passes does not show whether
  // the outcome is new. Comparing with the address saved by the previous call does.
  int moved = 0;
  for (frag_record *f = first; f != nullptr; f = f->next)
    if (f->last_address != f->address) {
      f->last_address = f->address;
      moved = 1;
    }
  return moved;
}

// Turns a frag whose address is final into fixed bytes followed by a pattern repeated offset
// times, the one form section_image can copy. Relaxation must be over, because the sizes are read
// from the distance to the next frag.
void cvt_frag_to_fill(asection *section, frag_record *f) {
  switch (f->type) {
    case frag_fill: break;
    case frag_align:
    case frag_align_code:
    case frag_align_test:
    case frag_org:
    case frag_space: {
      // The hook runs before the gap is measured, so changes it makes to the frag's fixed or
      // variable size enter the count below.
      if (target->fill_alignment_gap) target->fill_alignment_gap(f);
      addressT next = f->next ? f->next->address : f->address + static_cast<addressT>(f->fixed_size);
      // What lies between the fixed bytes and the next frag becomes repeats. A frag at 4 with 3
      // fixed bytes and the next frag at 16 has a gap of 9, which is 9 copies of a 1-byte pattern
      // or 3 of a 3-byte one.
      offsetT gap = static_cast<offsetT>(next - f->address - static_cast<addressT>(f->fixed_size));
      offsetT count = f->variable_size > 0 ? gap / f->variable_size : 0;
      if (count < 0) {
        msg_error_at(f->file, f->line, "attempt to .org/.space backwards? (%ld)", static_cast<long>(count));
        count = 0;
      }
      f->offset = count;
      f->type = frag_fill;
      break;
    }
    case frag_machine_dependent:
      target->md_convert_frag(output_handle, section, f);
      // The bytes the target produced must fill exactly the room relaxation gave the frag;
      // otherwise the addresses of the frags and labels behind it would be wrong.
      if (f->next != nullptr && f->next->address != f->address + static_cast<addressT>(f->fixed_size))
        msg_assert_fail("zask/write", 613, "cvt_frag_to_fill");
      frag_close_as_fill(f);
      break;
    case frag_leb128: {
      // The number is written directly behind the fixed bytes and then counted as part of them, so
      // nothing is left to repeat.
      int n = leb128_write(f->contents() + f->fixed_size, resolve_symbol_value(f->symbol),
                           static_cast<int>(f->subtype));
      f->fixed_size += n;
      f->type = frag_fill;
      f->variable_size = 0;
      f->offset = 0;
      f->symbol = nullptr;
      break;
    }
    case frag_call_frame: eh_frame_convert_frag(f); break;
    case frag_line_advance: dwarf2dbg_convert_frag(f); break;
    default:
      msg_fatal("Case value %ld unexpected at line %d of file \"%s\"\n", static_cast<long>(f->type), 0,
                "zask/write");
  }
}

// A section whose frags add up past the address width, or whose contents
// would not fit in memory, is an error at the frag that makes it so; its
// repeated fills are dropped, so that nothing of that size is built.
void check_section_size(asection *section, frag_record *first) {
  // The limit applies to sections whose bytes are held in memory, and its default is 2 to the
  // power 30 bytes. Sections marked SECINFO_BSS have no such image and are held to the address
  // width alone.
  const std::uint64_t image_limit = section_image_limit;
  // A shift by 64 is undefined, so that width is handled apart. With 32 bits the limit is
  // 0xFFFFFFFF.
  const std::uint64_t address_limit = value_bits >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << value_bits) - 1;
  const bool contents = !(section_info_of(section)->bits & SECINFO_BSS);
  std::uint64_t total = 0;
  for (frag_record *f = first; f != nullptr; f = f->next) {
    std::uint64_t fill = 0;
    // Checked arithmetic is needed because a huge section could wrap to a small size: a 4-byte
    // pattern repeated 2 to the power 62 times comes to 0 in 64 bits.
    bool overflow = __builtin_mul_overflow(static_cast<std::uint64_t>(f->variable_size),
                                           static_cast<std::uint64_t>(f->offset), &fill) ||
                    __builtin_add_overflow(total, static_cast<std::uint64_t>(f->fixed_size), &total) ||
                    __builtin_add_overflow(total, fill, &total) || total > address_limit;
    if (!overflow && !(contents && total > image_limit)) continue;
    if (overflow)
      msg_error_at(f->file, f->line, "section %s does not fit in the address space", section->name);
    else
      msg_error_at(f->file, f->line, "section %s is too large to write (over %lu bytes)", section->name,
                   static_cast<unsigned long>(image_limit));
    // With the repeats gone the old addresses no longer hold. They are laid out again from the
    // fixed sizes, since size_seg takes the section size from the last frag.
    addressT address = 0;
    for (frag_record *g = first; g != nullptr; g = g->next) {
      g->offset = 0;
      g->address = address;
      address += static_cast<addressT>(g->fixed_size);
    }
    return;
  }
}

// Converts the frags of a section and sets its final size and flags. The section ends where the
// last frag's fixed bytes end. The size may then be rounded up by the target, but not down.
void size_seg(asection *section) {
  subseg_select_raw(section, 0);
  section_info *info = section_info_of(section);
  valueT size = 0;
  frag_record *last = nullptr;
  if (info != nullptr && info->first_chain != nullptr) {
    for (frag_record *f = info->first_chain->first; f != nullptr; f = f->next) {
      cvt_frag_to_fill(section, f);
      last = f;
    }
    check_section_size(section, info->first_chain->first);
    size = last->address + static_cast<addressT>(last->fixed_size);
  }
  flagword flags = section->flags;
  if (size > 0 && !(info != nullptr && (info->bits & SECINFO_BSS))) flags |= SEC_HAS_CONTENTS;
  // Set on the mere presence of fixups. They may still all resolve to numbers, in which case
  // write_relocs clears the flag again.
  if (info != nullptr && info->fix_root != nullptr)
    flags |= SEC_RELOC;
  else
    flags &= ~SEC_RELOC;
  if (!jorb_set_section_flags(output_handle, section, flags)) msg_assert_fail("zask/write", 707, "size_seg");
  valueT newsize = target->round_section_size ? target->round_section_size(section, size) : size;
  if (!jorb_set_section_size(output_handle, section, newsize)) msg_assert_fail("zask/write", 711, "size_seg");
  if (newsize < size) msg_assert_fail("zask/write", 715, "size_seg");
  if (newsize > size && last != nullptr) {
    // The last frag moves to the new end and the frag before it fills the difference, so that the
    // image matches the section size. Rounding 10 up to 12 adds two repeats of a 1-byte pattern; a
    // pattern that does not divide the difference aborts.
    last->address = newsize;
    // The growth goes into the repeat count of the frag before the last.
    frag_record *before = nullptr;
    for (frag_record *f = info->first_chain->first; f != nullptr && f != last; f = f->next) before = f;
    if (before != nullptr && before->variable_size > 0) {
      if ((newsize - size) % static_cast<valueT>(before->variable_size) != 0)
        msg_internal_abort("zask/write", 730, "size_seg");
      before->offset += static_cast<offsetT>((newsize - size) / static_cast<valueT>(before->variable_size));
    }
  }
}

// Rewrites fixups against local labels as section symbol plus offset, so the labels themselves
// need not be written. A fixup for a label at 0x10 in a data section with offset 4 becomes that
// section's symbol with offset 0x14. It needs final symbol values and must come before
// fixup_resolve_list, which marks the symbols that relocations use.
void adjust_reloc_syms(asection *section) {
  section_info *info = section_info_of(section);
  if (info == nullptr) return;
  for (fixup_record *fix = info->fix_root; fix != nullptr; fix = fix->next) {
    if (fix->done() || fix->add_symbol == nullptr) continue;
    asm_symbol *sym = fix->add_symbol;
    resolve_symbol_value(sym);
    if (fix->subtract_symbol) resolve_symbol_value(fix->subtract_symbol);
    // An equate is replaced by the symbol it stands for, with its constant moved into the offset,
    // and the tests below then judge that symbol.
    if (symbol_is_equated_for_reloc(sym)) {
      asm_expression *e = symbol_expression_of(sym);
      fix->offset += static_cast<valueT>(e->add_number);
      sym = fix->add_symbol = e->add_symbol;
    }
    if (symbol_is_mri_common(sym)) continue;
    if (symbol_force_reloc(sym, true)) continue;
    if (target->fix_may_use_section_symbol && !target->fix_may_use_section_symbol(fix)) continue;
    if (symbol_is_section_symbol(sym)) continue;
    asection *symsec = symbol_section_of(sym);
    if (symsec == nullptr) msg_internal_abort("zask/write", 857, "adjust_reloc_syms");
    if (is_abs(symsec)) continue;
    // The linker may discard a link-once section in favour of another copy, so a reference from
    // outside to a non-local symbol keeps the name.
    if (symsec != section && !S_IS_LOCAL(sym) &&
        ((symsec->flags & SEC_LINK_ONCE) || std::strncmp(symsec->name, ".gnu.linkonce", 13) == 0))
      continue;
    // The linker moves the entries of a mergeable section individually. Symbol plus a nonzero
    // offset, once recast as section plus offset, could be taken to mean a different entry.
    if ((symsec->flags & SEC_MERGE) && (fix->offset != 0 || fix->subtract_symbol != nullptr)) continue;
    if (symsec->flags & SEC_THREAD_LOCAL) continue;
    if (symsec == expr_section || symsec == reg_section) continue;
    fix->offset += symbol_value_get(sym);
    fix->add_symbol = section_symbol(symsec);
  }
}

// The address a PC-relative value is measured from. Without a target hook it is the end of the
// field: frag address 0x100, where 2 and size 4 give 0x106.
valueT pcrel_origin(fixup_record *fix) {
  if (target->pcrel_origin) return static_cast<valueT>(static_cast<offsetT>(target->pcrel_origin(fix)));
  return fix->frag->address + static_cast<valueT>(fix->where) + fix->size;
}

bool keep_reloc(fixup_record *fix) {
  return target->must_keep_reloc ? target->must_keep_reloc(fix) : fixup_force_reloc_default(fix);
}

// Reduces each fixup to a number or to what a relocation can express, and returns how many still
// need a relocation. Two values are carried along: v is what goes into the field, while
// fix->offset is the addend left for the relocation. The symbols used by remaining relocations are
// marked, which object_write_all relies on when it drops locals.
int fixup_resolve_list(fixup_record *first, asection *section) {
  int relocs = 0;
  if (absolute_section_symbol == nullptr) absolute_section_symbol = section_symbol(&jorb_abs_section);
  for (fixup_record *fix = first; fix != nullptr; fix = fix->next) {
    if (target->validate_fix && !target->validate_fix(fix, section)) continue;
    valueT v = fix->offset;
    if (fix->add_symbol && symbol_is_mri_common(fix->add_symbol)) {
      v += symbol_value_get(fix->add_symbol);
      fix->offset = v;
      fix->add_symbol = symbol_expression_of(fix->add_symbol)->add_symbol;
    }
    asection *add_sec = fix->add_symbol ? symbol_section_of(fix->add_symbol) : &jorb_abs_section;
    if (fix->subtract_symbol) {
      resolve_symbol_value(fix->subtract_symbol);
      asection *sub_sec = symbol_section_of(fix->subtract_symbol);
      if (fix->add_symbol && sub_sec == add_sec && section_is_normal(add_sec) && !keep_reloc(fix)) {
        // Two labels of one section keep their distance wherever the linker puts the section, so
        // the difference is final: labels at 0x20 and 0x8 give 0x18 plus the offset.
        v += symbol_value_get(fix->add_symbol) - symbol_value_get(fix->subtract_symbol);
        fix->offset = v;
        if (fix->pcrel()) v -= pcrel_origin(fix);
        fix->flags &= ~FIX_PCREL;
        fix->add_symbol = fix->subtract_symbol = nullptr;
        add_sec = &jorb_abs_section;
      } else if (is_abs(sub_sec)) {
        // An absolute symbol is a plain number and can be taken off at once, leaving the added
        // symbol for the steps below.
        v -= symbol_value_get(fix->subtract_symbol);
        fix->offset = v;
        fix->subtract_symbol = nullptr;
      } else if (sub_sec == section) {
        // A symbol minus a place in this section can be expressed as a PC-relative relocation. The
        // origin is added to v here because the PC-relative step further down subtracts it again,
        // so the field value is unchanged. A fixup that was PC-relative already keeps its own
        // subtraction.
        v -= symbol_value_get(fix->subtract_symbol);
        fix->offset = v + fix->dot_value + fix->frag->address;
        if (!fix->pcrel()) v += pcrel_origin(fix);
        fix->flags |= FIX_PCREL;
        fix->subtract_symbol = nullptr;
      } else if (fix->code == JORB_RELOC_GPREL16 || fix->code == JORB_RELOC_GPREL32) {
      } else {
        msg_error_at(fix->file, fix->line, "can't resolve `%s' {%s section} - `%s' {%s section}",
                     fix->add_symbol ? symbol_name_of(fix->add_symbol) : "0", add_sec->name,
                     symbol_name_of(fix->subtract_symbol), sub_sec->name);
      }
    }
    if (fix->add_symbol) {
      if (add_sec == section && fix->pcrel() && !(fix->flags & FIX_PLT) && !keep_reloc(fix)) {
        // Target and field lie in the same section, so the distance is known now: a label at 0x40
        // with origin 0x10 gives 0x30.
        v += symbol_value_get(fix->add_symbol);
        fix->offset = v;
        v -= pcrel_origin(fix);
        fix->flags &= ~FIX_PCREL;
        fix->add_symbol = nullptr;
        // The value is final: nothing is measured from the field any more.
        goto apply;
      } else if (is_abs(add_sec) && !keep_reloc(fix)) {
        v += symbol_value_get(fix->add_symbol);
        fix->offset = v;
        fix->add_symbol = nullptr;
      } else if (add_sec != &jorb_und_section && !jorb_is_com_section(add_sec)) {
        // The symbol stays for the relocation, and its value enters v but not fix->offset, so the
        // target receives both forms.
        v += symbol_value_get(fix->add_symbol);
      }
    }
    if (fix->pcrel()) {
      v -= pcrel_origin(fix);
      // A PC-relative reference to a bare number depends on where the section is placed, so it
      // still needs a relocation and is given the absolute section's symbol.
      if (!fix->done() && fix->add_symbol == nullptr) fix->add_symbol = absolute_section_symbol;
    }
  apply:
    // The target gets v by address and can change it or mark the fixup done. The tests after this
    // call therefore look at the state again.
    if (!fix->done()) target->md_apply_fix3(fix, &v, section);
    if (!fix->done()) {
      ++relocs;
      if (fix->add_symbol == nullptr) fix->add_symbol = absolute_section_symbol;
      symbol_mark_used_in_reloc(fix->add_symbol);
      if (fix->subtract_symbol) symbol_mark_used_in_reloc(fix->subtract_symbol);
    }
    if (!(fix->flags & FIX_NO_OVERFLOW) && fix->size > 0 && fix->size < sizeof(valueT)) {
      // The mask covers the bits that do not fit, and they must be all clear or all set. A 1-byte
      // field accepts -256 to 255; with FIX_SIGNED the sign bit joins the mask and the range is
      // -128 to 127. Fields as wide as valueT are left out, as nothing can overflow them and the
      // shift would be undefined.
      valueT mask = ~static_cast<valueT>(0) << (fix->size * 8 - ((fix->flags & FIX_SIGNED) ? 1 : 0));
      if ((v & mask) != 0 && (v & mask) != mask) {
        char buf[50], buf2[50];
        if (v > 1000)
          msg_format_value64(buf, v);
        else
          std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(v));
        msg_format_value64(buf2, fix->frag->address + static_cast<valueT>(fix->where));
        msg_error_at(fix->file, fix->line, "value of %s too large for field of %d bytes at %s", buf, fix->size,
                     buf2);
      }
    }
  }
  return relocs;
}

// The contents of a section in one block: relocations are installed into
// it with section offsets, and it is written with one call.
std::vector<char> section_image(asection *section) {
  std::vector<char> image;
  section_info *info = section_info_of(section);
  if (info == nullptr || info->first_chain == nullptr || !(section->flags & SEC_HAS_CONTENTS)) return image;
  image.reserve(static_cast<std::size_t>(jorb_section_size(section)));
  for (frag_record *f = info->first_chain->first; f != nullptr; f = f->next) {
    if (f->type != frag_fill) msg_assert_fail("zask/write", 1156, "write_contents");
    // The fixed bytes come once and the pattern behind them is repeated: 3 fixed bytes and a
    // 1-byte pattern with count 9 give 12 bytes. The pattern lies directly after the fixed bytes
    // in the frag.
    image.insert(image.end(), f->contents(), f->contents() + f->fixed_size);
    offsetT count = f->offset;
    if (count < 0) msg_assert_fail("zask/write", 1173, "write_contents");
    offsetT len = f->variable_size;
    if (count == 0 || len == 0) continue;
    const char *pattern = f->contents() + f->fixed_size;
    for (offsetT i = 0; i < count; ++i) image.insert(image.end(), pattern, pattern + len);
  }
  return image;
}

// Turns the fixups that are not done into relocations, patches the section image where the format
// wants it and hands the list to the output. The image is changed in place, so this must come
// before write_contents.
void write_relocs(asection *section, std::vector<char> &image) {
  section_info *info = section_info_of(section);
  if (info == nullptr) return;
  std::vector<arelent *> relocs;
  for (fixup_record *fix = info->fix_root; fix != nullptr; fix = fix->next) {
    if (fix->done()) continue;
    // Follow the equates to the symbol the relocation names.  A cycle was
    // reported when the symbols were resolved; the chain is cut there.
    asm_symbol *lagging = fix->add_symbol;
    for (unsigned steps = 1; fix->add_symbol && symbol_is_equated_for_reloc(fix->add_symbol) &&
                             symbol_expression_of(fix->add_symbol)->add_symbol != fix->add_symbol;
         ++steps) {
      asm_expression *e = symbol_expression_of(fix->add_symbol);
      fix->offset += static_cast<valueT>(e->add_number);
      fix->add_symbol = e->add_symbol;
      // The second pointer follows at half speed, so on a cycle the first one catches up with it.
      // With A, B and C equated in a ring and a start at A, both stand on C after five steps and
      // the loop ends.
      if (steps % 2 == 0) lagging = symbol_expression_of(lagging)->add_symbol;
      if (fix->add_symbol == lagging) break;
    }
    // The target may make up to three relocations for one fixup, in a list ended by null, or
    // return null for none.
    arelent **made = target->tc_gen_reloc(section, fix);
    if (made == nullptr) continue;
    std::size_t n = 0;
    for (; n < 3 && made[n] != nullptr; ++n) {
    }
    if (n == 3 && made[3] != nullptr) msg_assert_fail("zask/write", 1053, "write_relocs");
    if (static_cast<offsetT>(fix->where) + fix->size > fix->frag->fixed_size + fix->frag->variable_size || fix->where < 0) {
      msg_error_at(fix->file, fix->line, "internal error: fixup not contained within frag");
      libtesk::internal_error_reached();
      // Installing it would write outside the frag's bytes.
      continue;
    }
    for (std::size_t i = 0; i < n; ++i) {
      arelent *r = made[i];
      char *err = nullptr;
      jorb_reloc_status_type s = jorb_reloc_ok;
      // A section without contents has nothing to patch.
      if (!image.empty() || (section->flags & SEC_HAS_CONTENTS))
        s = jorb_install_relocation(output_handle, r, image.data(), 0, section, &err);
      switch (s) {
        case jorb_reloc_ok: break;
        case jorb_reloc_overflow: msg_error_at(fix->file, fix->line, "relocation overflow"); break;
        case jorb_reloc_outofrange: msg_error_at(fix->file, fix->line, "relocation out of range"); break;
        default:
          msg_fatal("%s:%u: bad return from jorb_install_relocation: %x", fix->file, fix->line,
                    static_cast<unsigned>(s));
      }
      relocs.push_back(r);
    }
  }
  if (!relocs.empty()) {
    // The array belongs to the output handle because the library reads it after the local vector
    // is gone. The extra slot holds the closing null.
    auto **array = static_cast<arelent **>(jorb_alloc(output_handle, sizeof(arelent *) * (relocs.size() + 1)));
    std::memcpy(array, relocs.data(), sizeof(arelent *) * relocs.size());
    array[relocs.size()] = nullptr;
    jorb_set_reloc(output_handle, section, array, static_cast<unsigned>(relocs.size()));
  } else {
    jorb_set_reloc(output_handle, section, nullptr, 0);
    // The fixups that made size_seg set this flag left no relocation behind.
    section->flags &= ~SEC_RELOC;
  }
}

void write_contents(asection *section, const std::vector<char> &image) {
  if (image.empty() || !(section->flags & SEC_HAS_CONTENTS)) return;
  if (!jorb_set_section_contents(output_handle, section, image.data(), 0,
                                 static_cast<jorb_size_type>(image.size()))) {
    // The message is printed before the output is deleted, and the program ends with status 1, so
    // a partly written object is not left in place.
    jorb_perror(output_file_name);
    msg_report_errno("FATAL: Can't write %s", output_file_name);
    msg_delete_output();
    libtesk::xexit(1);
  }
}

}  // namespace

// Runs the closing steps in an order that matters: chain, relax, size, settle symbols, resolve
// fixups, choose the output symbols, then build and write the sections. It expects
// subsegs_finish_all to have closed the frags.
void object_write_all() {
  // With errors present the run normally ends here through msg_fatal. When output is forced, the
  // same counts become a warning and writing goes on.
  if (always_write_output) {
    if (msg_error_count() || msg_warning_count()) {
      int e = msg_error_count(), w = msg_warning_count();
      msg_warning("%d error%s, %d warning%s, generating bad object file", e, e == 1 ? "" : "s", w,
                  w == 1 ? "" : "s");
    }
  } else if (msg_error_count()) {
    int e = msg_error_count(), w = msg_warning_count();
    msg_fatal("%d error%s, %d warning%s, no object file generated", e, e == 1 ? "" : "s", w, w == 1 ? "" : "s");
  }

  // Unlink the assembler's private sections from the output.
  {
    // Walking by the address of the link lets the head be removed like the others. The tail and
    // the count are rebuilt from the sections that stay.
    asection **link = &output_handle->sections;
    unsigned count = 0;
    while (*link != nullptr) {
      if (*link == reg_section || *link == expr_section) {
        *link = (*link)->next;
        continue;
      }
      ++count;
      link = &(*link)->next;
    }
    output_handle->section_tail = link;
    output_handle->section_count = count;
  }
  int index = 0;
  std::vector<asection *> sections = output_sections();
  for (asection *s : sections) s->index = index++;
  for (asection *s : sections) chain_frags(s);
  frags_chained = 1;

  // The data frags are appended to the text list and laid out as part of it. Clearing the data
  // section's first chain makes later steps treat it as having no frags, so they are not placed
  // twice.
  if (data_in_text) {
    section_info *ti = section_info_of(text_section), *di = section_info_of(data_section);
    if (ti && di && ti->first_chain && di->first_chain) {
      ti->first_chain->last->next = di->first_chain->first;
      ti->first_chain->last = di->first_chain->last;
      di->first_chain = nullptr;
    }
  }

  // A size in one section may depend on labels in another, so the sections are relaxed in turn
  // until a whole round moves nothing. The same limit as for passes turns an endless exchange into
  // an error.
  int rounds = 0;
  for (;;) {
    int moved = 0;
    for (asection *s : sections) moved |= relax_section_frags(s);
    if (!moved) break;
    if (++rounds > relax_pass_limit) {
      msg_error("relaxation does not settle; giving up after %d rounds", relax_pass_limit);
      break;
    }
  }

  // Set once the addresses have settled and before size_seg, whose conversions write symbol values
  // into the frags.
  finalize_symbols = 1;
  for (asection *s : sections) size_seg(s);

  for (asm_symbol *s = symbol_chain_head; s != nullptr; s = s->next) resolve_symbol_value(s);
  resolve_local_symbols();

  if (target->keep_locals_for_debugging) target->keep_locals_for_debugging();
  object_format->before_symbols_adjusted();
  for (asection *s : sections) adjust_reloc_syms(s);
  if (target->frob_file) target->frob_file();
  if (object_format->before_fixups_resolved) object_format->before_fixups_resolved();
  for (asection *s : sections) {
    section_info *info = section_info_of(s);
    if (info == nullptr) continue;
    // The target's hooks see the section whose fixups these are.
    subseg_select_raw(s, 0);
    fixup_resolve_list(info->fix_root, s);
  }

  // The output symbol list.
  for (asm_symbol *s = symbol_chain_head; s != nullptr;) {
    // Saved first, because the symbol may be unlinked before the loop goes on.
    asm_symbol *next = s->next;
    if (s->flags & SYMF_MRI_COMMON) {
      if (S_IS_EXTERNAL(s)) msg_error("%s: global symbols not supported in common sections", symbol_name_of(s));
      symbol_remove(s, &symbol_chain_head, &symbol_chain_tail);
      s = next;
      continue;
    }
    const char *name = symbol_name_of(s);
    if (name != nullptr && !symbol_is_defined(s)) {
      const char *decoded = local_label_decode(name);
      if (decoded != name) msg_error("local label `%s' is not defined", decoded);
    }
    resolve_symbol_value(s);
    // Relocations follow an equate to the symbol behind it, so the equate itself is not needed in
    // the output.
    if (symbol_is_equated_for_reloc(s)) {
      symbol_remove(s, &symbol_chain_head, &symbol_chain_tail);
      s = next;
      continue;
    }
    // An undefined symbol with a nonzero constant value is a common symbol, the value being its
    // size, and is moved to the common section.
    if (!symbol_is_defined(s) && s->value.op == op_constant && s->value.add_number != 0)
      s->bsym->section = &jorb_com_section;
    int drop = 0;
    object_format->adjust_symbol(s, &drop);
    bool used_in_reloc = s->flags & SYMF_USED_IN_RELOC;
    // A local symbol goes when the format asks for it or its name is local, unless a relocation
    // refers to it. The marks come from fixup_resolve_list, which is why the fixups are resolved
    // before this loop.
    if (s == absolute_section_symbol || (!S_IS_EXTERNAL(s) && (drop || S_IS_LOCAL(s)) && !used_in_reloc)) {
      symbol_remove(s, &symbol_chain_head, &symbol_chain_tail);
      s = next;
      continue;
    }
    if (!symbol_is_resolved(s)) {
      msg_error("can't resolve value for symbol `%s'", symbol_name_of(s));
      // Marked as resolved after the report, so that later steps do not try it again.
      s->flags |= SYMF_RESOLVED;
    }
    s->bsym->value = s->value.op == op_constant ? static_cast<valueT>(s->value.add_number) : 0;
    s = next;
  }
  {
    // Counted first because the array is allocated in one piece, with one more slot for the
    // closing null. From here on the table is frozen, and the set of symbols must not change.
    unsigned count = 0;
    for (asm_symbol *s = symbol_chain_head; s != nullptr; s = s->next) ++count;
    auto **array = static_cast<asymbol **>(jorb_alloc(output_handle, sizeof(asymbol *) * (count + 1)));
    unsigned i = 0;
    for (asm_symbol *s = symbol_chain_head; s != nullptr; s = s->next) {
      array[i++] = s->bsym;
      s->flags |= SYMF_WRITTEN;
    }
    array[i] = nullptr;
    if (!jorb_set_symtab(output_handle, array, count)) msg_assert_fail("zask/write", 1380, "set_symtab");
    symbol_table_frozen = 1;
  }

  object_format->finish_sections();
  // Read again because the earlier snapshot was taken before the format finished its sections.
  std::vector<asection *> final_sections = output_sections();
  // The images are kept until the relocations of the whole file are made, because the two hooks
  // after this loop run before the contents are written.
  std::vector<std::vector<char>> images;
  images.reserve(final_sections.size());
  for (asection *s : final_sections) {
    images.push_back(section_image(s));
    write_relocs(s, images.back());
  }
  if (target->fix_symbol_values_after_relocs) target->fix_symbol_values_after_relocs();
  object_format->after_relocs();
  for (std::size_t i = 0; i < final_sections.size(); ++i) write_contents(final_sections[i], images[i]);
}

void write_print_statistics(FILE *stream) { std::fprintf(stream, "fixups: %lu\n", fixup_count); }

// Puts the state back for another assembly in the same process. Without it new fixups would be
// filed as if the frags were already chained, and the old absolute symbol would be reused.
// section_image_limit is a setting and keeps its value.
void write_reset() {
  frags_chained = 0;
  absolute_section_symbol = nullptr;
  fixup_count = 0;
}

}  // namespace zask
