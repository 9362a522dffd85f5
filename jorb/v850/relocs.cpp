// The V850 relocations: their descriptions, the map from generic codes,
// the special functions of the generic relocation path, the HI16_S notes,
// and the arithmetic of a final link.
#include "jorb/v850/v850.h"

#include <cstdio>
#include <unordered_map>
#include <vector>

namespace {

using u32 = std::uint32_t;
using i32 = std::int32_t;

constexpr auto generic = jorb_elf_generic_reloc;
constexpr auto special = v850_reloc_special;
constexpr auto skip = v850_reloc_skip;
constexpr auto vtentry = _jorb_elf_rel_vtable_reloc_fn;
constexpr auto dont = complain_overflow_dont;

// Where a section lies in the output: its output section's address plus its
// offset there.
jorb_vma output_vma(const asection *s) { return s->output_section != nullptr ? s->output_section->vma : 0; }
// A section with no output section counts as address 0, so its place is then just its output
// offset. The section pointer itself must not be null, since it is read at once.
jorb_vma output_place(const asection *s) { return output_vma(s) + s->output_offset; }

// The size limit of a section's relocations: its cooked size once set.
jorb_size_type section_limit(const asection *s) { return s->_cooked_size != 0 ? s->_cooked_size : s->_raw_size; }

// One unsigned comparison: true when `v`, taken as signed, lies in [low, high].
bool within(u32 v, i32 low, i32 high) { return v - static_cast<u32>(low) <= static_cast<u32>(high - low); }

// The bytes each type reads and writes at its place.
unsigned int field_bytes(unsigned int type) {
  // These widths must agree with the accessors v850_apply_relocation uses for each type, as they
  // decide whether a field fits in its section. R_V850_9_PCREL falls under the default 2: its
  // table row has the same size code as the 32-bit types, but the halfword is all that is patched,
  // and a width of 4 would refuse a branch in a section's last two bytes.
  switch (type) {
    case R_V850_8: return 1;
    case R_V850_22_PCREL:
    case R_V850_ABS32:
    case R_V850_REL32:
    case R_V850_SDA_16_16_SPLIT_OFFSET:
    case R_V850_ZDA_16_16_SPLIT_OFFSET: return 4;
    default: return 2;
  }
}

// The notes of the section being relocated, in the order they were made,
// with the newest note of each value.
struct hi16s_note {
  // The relocated value before the stored half is added, cut to 32 bits. A LO16 finds its HI16_S
  // by this value alone.
  u32 value;
  // Points at the already patched half in the caller's section contents, which must stay in place
  // until the list is cleared.
  jorb_byte *place;
  // Set by the first successful lookup, so that several LO16s sharing one HI16_S raise its half
  // once and not once each.
  bool used;
};
std::vector<hi16s_note> notes;
// Holds positions in `notes`, not pointers, because the vector may move its elements as it grows.
std::unordered_map<u32, std::size_t> newest_note;

}  // namespace

// Rows are indexed by type number, so a row must stand at the position of its own type;
// v850_set_howto_rel does not check this, while v850_lookup_howto asserts it. The final link takes
// just the type and name from a row: the bits it writes are laid out in v850_apply_relocation, so
// changing a mask or shift here does not change them.
const reloc_howto_type v850_howto_table[R_V850_max] = {
    JORB_HOWTO(R_V850_NONE, 0, 2, 32, false, 0, complain_overflow_bitfield, generic, "R_V850_NONE", false, 0, 0,
               false),
    JORB_HOWTO(R_V850_9_PCREL, 2, 2, 26, true, 0, complain_overflow_bitfield, special, "R_V850_9_PCREL", false,
               0x00ffffff, 0x00ffffff, true),
    JORB_HOWTO(R_V850_22_PCREL, 2, 2, 22, true, 7, complain_overflow_signed, special, "R_V850_22_PCREL", false,
               0x07ffff80, 0x07ffff80, true),
    JORB_HOWTO(R_V850_HI16_S, 0, 1, 16, false, 0, dont, special, "R_V850_HI16_S", false, 0xffff, 0xffff, false),
    JORB_HOWTO(R_V850_HI16, 0, 1, 16, false, 0, dont, special, "R_V850_HI16", false, 0xffff, 0xffff, false),
    JORB_HOWTO(R_V850_LO16, 0, 1, 16, false, 0, dont, special, "R_V850_LO16", false, 0xffff, 0xffff, false),
    JORB_HOWTO(R_V850_ABS32, 0, 2, 32, false, 0, dont, special, "R_V850_ABS32", false, 0xffffffff, 0xffffffff,
               false),
    JORB_HOWTO(R_V850_16, 0, 1, 16, false, 0, dont, generic, "R_V850_16", false, 0xffff, 0xffff, false),
    JORB_HOWTO(R_V850_8, 0, 0, 8, false, 0, dont, generic, "R_V850_8", false, 0xff, 0xff, false),
    JORB_HOWTO(R_V850_SDA_16_16_OFFSET, 0, 1, 16, false, 0, dont, special, "R_V850_SDA_16_16_OFFSET", false, 0xffff,
               0xffff, false),
    JORB_HOWTO(R_V850_SDA_15_16_OFFSET, 1, 1, 16, false, 1, dont, special, "R_V850_SDA_15_16_OFFSET", false, 0xfffe,
               0xfffe, false),
    JORB_HOWTO(R_V850_ZDA_16_16_OFFSET, 0, 1, 16, false, 0, dont, special, "R_V850_ZDA_16_16_OFFSET", false, 0xffff,
               0xffff, false),
    JORB_HOWTO(R_V850_ZDA_15_16_OFFSET, 1, 1, 16, false, 1, dont, special, "R_V850_ZDA_15_16_OFFSET", false, 0xfffe,
               0xfffe, false),
    JORB_HOWTO(R_V850_TDA_6_8_OFFSET, 2, 1, 8, false, 1, dont, special, "R_V850_TDA_6_8_OFFSET", false, 0x7e, 0x7e,
               false),
    JORB_HOWTO(R_V850_TDA_7_8_OFFSET, 1, 1, 8, false, 0, dont, special, "R_V850_TDA_7_8_OFFSET", false, 0x7f, 0x7f,
               false),
    JORB_HOWTO(R_V850_TDA_7_7_OFFSET, 0, 1, 7, false, 0, dont, special, "R_V850_TDA_7_7_OFFSET", false, 0x7f, 0x7f,
               false),
    JORB_HOWTO(R_V850_TDA_16_16_OFFSET, 0, 1, 16, false, 0, dont, special, "R_V850_TDA_16_16_OFFSET", false, 0xffff,
               0xfff, false),
    JORB_HOWTO(R_V850_TDA_4_5_OFFSET, 1, 1, 5, false, 0, dont, special, "R_V850_TDA_4_5_OFFSET", false, 0x0f, 0x0f,
               false),
    JORB_HOWTO(R_V850_TDA_4_4_OFFSET, 0, 1, 4, false, 0, dont, special, "R_V850_TDA_4_4_OFFSET", false, 0x0f, 0x0f,
               false),
    JORB_HOWTO(R_V850_SDA_16_16_SPLIT_OFFSET, 0, 2, 16, false, 0, dont, special, "R_V850_SDA_16_16_SPLIT_OFFSET",
               false, 0xfffe0020, 0xfffe0020, false),
    JORB_HOWTO(R_V850_ZDA_16_16_SPLIT_OFFSET, 0, 2, 16, false, 0, dont, special, "R_V850_ZDA_16_16_SPLIT_OFFSET",
               false, 0xfffe0020, 0xfffe0020, false),
    JORB_HOWTO(R_V850_CALLT_6_7_OFFSET, 0, 1, 7, false, 0, dont, special, "R_V850_CALLT_6_7_OFFSET", false, 0x3f,
               0x3f, false),
    JORB_HOWTO(R_V850_CALLT_16_16_OFFSET, 0, 1, 16, false, 0, dont, special, "R_V850_CALLT_16_16_OFFSET", false,
               0xffff, 0xffff, false),
    JORB_HOWTO(R_V850_GNU_VTINHERIT, 0, 2, 0, false, 0, dont, nullptr, "R_V850_GNU_VTINHERIT", false, 0, 0, false),
    JORB_HOWTO(R_V850_GNU_VTENTRY, 0, 2, 0, false, 0, dont, vtentry, "R_V850_GNU_VTENTRY", false, 0, 0, false),
    JORB_HOWTO(R_V850_LONGCALL, 0, 2, 32, true, 0, complain_overflow_signed, skip, "R_V850_LONGCALL", false, 0, 0,
               true),
    JORB_HOWTO(R_V850_LONGJUMP, 0, 2, 32, true, 0, complain_overflow_signed, skip, "R_V850_LONGJUMP", false, 0, 0,
               true),
    JORB_HOWTO(R_V850_ALIGN, 0, 1, 0, false, 0, complain_overflow_unsigned, skip, "R_V850_ALIGN", false, 0, 0, true),
    JORB_HOWTO(R_V850_REL32, 0, 2, 32, true, 0, dont, special, "R_V850_REL32", false, 0xffffffff, 0xffffffff, false),
};

// The size is repeated in the start index of v850_lookup_howto, so a new row means changing both.
const v850_reloc_map_entry v850_reloc_map[29] = {
    {JORB_RELOC_NONE, R_V850_NONE},
    {JORB_RELOC_V850_9_PCREL, R_V850_9_PCREL},
    {JORB_RELOC_V850_22_PCREL, R_V850_22_PCREL},
    {JORB_RELOC_HI16_S, R_V850_HI16_S},
    {JORB_RELOC_HI16, R_V850_HI16},
    {JORB_RELOC_LO16, R_V850_LO16},
    {JORB_RELOC_32, R_V850_ABS32},
    {JORB_RELOC_32_PCREL, R_V850_REL32},
    {JORB_RELOC_16, R_V850_16},
    {JORB_RELOC_8, R_V850_8},
    {JORB_RELOC_V850_SDA_16_16_OFFSET, R_V850_SDA_16_16_OFFSET},
    {JORB_RELOC_V850_SDA_15_16_OFFSET, R_V850_SDA_15_16_OFFSET},
    {JORB_RELOC_V850_ZDA_16_16_OFFSET, R_V850_ZDA_16_16_OFFSET},
    {JORB_RELOC_V850_ZDA_15_16_OFFSET, R_V850_ZDA_15_16_OFFSET},
    {JORB_RELOC_V850_TDA_6_8_OFFSET, R_V850_TDA_6_8_OFFSET},
    {JORB_RELOC_V850_TDA_7_8_OFFSET, R_V850_TDA_7_8_OFFSET},
    {JORB_RELOC_V850_TDA_7_7_OFFSET, R_V850_TDA_7_7_OFFSET},
    {JORB_RELOC_V850_TDA_16_16_OFFSET, R_V850_TDA_16_16_OFFSET},
    {JORB_RELOC_V850_TDA_4_5_OFFSET, R_V850_TDA_4_5_OFFSET},
    {JORB_RELOC_V850_TDA_4_4_OFFSET, R_V850_TDA_4_4_OFFSET},
    {JORB_RELOC_V850_SDA_16_16_SPLIT_OFFSET, R_V850_SDA_16_16_SPLIT_OFFSET},
    {JORB_RELOC_V850_ZDA_16_16_SPLIT_OFFSET, R_V850_ZDA_16_16_SPLIT_OFFSET},
    {JORB_RELOC_V850_CALLT_6_7_OFFSET, R_V850_CALLT_6_7_OFFSET},
    {JORB_RELOC_V850_CALLT_16_16_OFFSET, R_V850_CALLT_16_16_OFFSET},
    {JORB_RELOC_VTABLE_INHERIT, R_V850_GNU_VTINHERIT},
    {JORB_RELOC_VTABLE_ENTRY, R_V850_GNU_VTENTRY},
    {JORB_RELOC_V850_LONGCALL, R_V850_LONGCALL},
    {JORB_RELOC_V850_LONGJUMP, R_V850_LONGJUMP},
    {JORB_RELOC_V850_ALIGN, R_V850_ALIGN},
};

// Searches from the last row back, so if a code were listed twice the later row would win. A code
// with no row gives null, which the caller has to handle.
const reloc_howto_type *v850_lookup_howto(jorb *, jorb_reloc_code_real_type code) {
  for (int i = 28; i >= 0; --i) {
    if (v850_reloc_map[i].code != code) continue;
    const reloc_howto_type *howto = &v850_howto_table[v850_reloc_map[i].type];
    JORB_ASSERT(howto->type == v850_reloc_map[i].type);
    return howto;
  }
  return nullptr;
}

void v850_set_howto_rel(jorb *, arelent *cache, Elf_Internal_Rela *dst) {
  // The low eight bits of r_info hold the type and the bits above them the symbol index, as in
  // 32-bit ELF.
  const unsigned int type = static_cast<unsigned int>(dst->r_info & 0xff);
  // The type is read from the input and can be anything up to 255, so it is checked before it
  // indexes the table.
  if (type >= R_V850_max) {
    cache->howto = _jorb_elf_unsupported_howto(type);
    return;
  }
  cache->howto = &v850_howto_table[type];
}

void v850_set_howto_rela(jorb *ajorb, arelent *cache, Elf_Internal_Rela *dst) { v850_set_howto_rel(ajorb, cache, dst); }

// Leaves the section contents alone: the data argument is unnamed, and the result goes into the
// relocation's address or addend. With an output given, a relocation against a section symbol does
// not take the early return and has its addend adjusted below.
jorb_reloc_status_type v850_reloc_special(jorb *, arelent *reloc, asymbol *symbol, void *, asection *input_section,
                                          jorb *output, char **) {
  // A relocatable link only moves the relocation with its section.
  if (output != nullptr && (symbol->flags & SYM_SECTION_SYM) == 0 &&
      (!reloc->howto->partial_inplace || reloc->addend == 0)) {
    reloc->address += input_section->output_offset;
    return jorb_reloc_ok;
  }
  // An undefined weak symbol is let through and goes on to the range check, as does any undefined
  // symbol when an output is given.
  if (jorb_is_und_section(symbol->section) && (symbol->flags & SYM_WEAK) == 0 && output == nullptr)
    return jorb_reloc_undefined;
  if (reloc->address > section_limit(input_section)) return jorb_reloc_outofrange;
  if (!reloc->howto->pc_relative) {
    const asection *sec = symbol->section;
    // A common symbol's value is its size, not an offset, so it counts as 0. Otherwise a value of
    // 0x10 in a section placed at offset 0x200 of an output section at 0x1000 adds 0x1210 to the
    // addend.
    reloc->addend += (jorb_is_com_section(sec) ? 0 : symbol->value) + output_place(sec);
  }
  return jorb_reloc_ok;
}

jorb_reloc_status_type v850_reloc_skip(jorb *, arelent *reloc, asymbol *, void *, asection *input_section,
                                       jorb *output, char **) {
  // These types have no field to fill in; a relocatable link still has to move their address along
  // with the section.
  if (output != nullptr) reloc->address += input_section->output_offset;
  return jorb_reloc_ok;
}

// To be called before the relocations of each section. Notes left from an earlier section would
// let a LO16 match a HI16_S elsewhere and change a half in the wrong contents.
void v850_start_hi16s_list() {
  notes.clear();
  newest_note.clear();
}

void v850_note_hi16s(jorb *, jorb_vma value, jorb_byte *place) {
  // The size before the push is the index of the note about to be added. A repeated value replaces
  // the older index, so a LO16 pairs with the nearest HI16_S before it.
  newest_note[static_cast<u32>(value)] = notes.size();
  notes.push_back({static_cast<u32>(value), place, false});
}

// Looking a note up also marks it used: `used` reports the state before this call, so the first
// caller gets false and later ones true. When nothing matches, null is returned and `used` is left
// as it was.
jorb_byte *v850_find_hi16s(jorb_vma value, bool *used) {
  auto it = newest_note.find(static_cast<u32>(value));
  if (it == newest_note.end()) return nullptr;
  hi16s_note &note = notes[it->second];
  *used = note.used;
  note.used = true;
  return note.place;
}

// Expects a value with the addend included and any place or base address already subtracted. Each
// check comes before the write at `place`, so a status other than ok leaves that field unchanged.
// Arithmetic is modulo 2^32, with negative values in two's complement.
jorb_reloc_status_type v850_apply_relocation(jorb *ajorb, unsigned int type, jorb_vma value, jorb_byte *place) {
  const jorb_target *t = ajorb->xvec;
  // The target's accessors apply its byte order. The result is zero-extended, so a case that wants
  // a signed field must extend it itself.
  auto half = [&] { return static_cast<u32>(t->jorb_getx16(place) & 0xffff); };
  auto word = [&] { return static_cast<u32>(t->jorb_getx32(place) & 0xffffffffu); };
  auto put_half = [&](u32 v) { t->jorb_putx16(v & 0xffff, place); };
  auto put_word = [&](u32 v) { t->jorb_putx32(v, place); };
  const u32 v = static_cast<u32>(value);

  switch (type) {
    case R_V850_9_PCREL:
      // The unsigned test takes both ends in one step: -0x100 becomes 0 and passes, while 0x100
      // becomes 0x200, above the span of 0x1ff, and fails.
      if (!within(v, -0x100, 0xff)) return jorb_reloc_overflow;
      if (v & 1) return jorb_reloc_dangerous;
      // Bits 4 to 8 of the distance go to bits 11 to 15 of the instruction and bits 1 to 3 to bits
      // 4 to 6; the mask keeps the rest. A distance of 0x12 sets 0x800 and 0x10.
      put_half((half() & 0xffff078f) | ((v & 0x1f0) << 7) | ((v & 0x0e) << 3));
      return jorb_reloc_ok;

    case R_V850_22_PCREL:
      if (!within(v, -0x200000, 0x1fffff)) return jorb_reloc_overflow;
      if (v & 1) return jorb_reloc_dangerous;
      // The low 16 bits of the distance go in the upper half of the word and bits 16 to 21 in its
      // lowest six bits. Bits 6 to 16 are kept from the instruction. A distance of 0x12344 puts
      // 0x2344 above and 1 below.
      put_word(((v & 0xfffe) << 16) | ((v & 0x3f0000) >> 16) | (word() & 0x1ffc0));
      return jorb_reloc_ok;

    case R_V850_HI16_S: {
      // Noted under the value before the stored half is added, since the LO16 looks it up with its
      // own value in the same form.
      v850_note_hi16s(ajorb, value, place);
      const u32 sum = v + (half() << 16);
      // The high half rounded for a signed low half, kept to 16 bits: the
      // addresses 0x7fff8000 to 0xffff7fff have high halves from 0x8000 up.
      put_half((sum >> 16) + ((sum >> 15) & 1));
      return jorb_reloc_ok;
    }

    case R_V850_HI16:
      // Plain truncation, for a low half that is taken as unsigned: a sum of 0x18000 gives 1 here,
      // where HI16_S gives 2.
      put_half((v + (half() << 16)) >> 16);
      return jorb_reloc_ok;

    case R_V850_LO16: {
      // Example: value 0x17ff0 with 0x20 stored in the low half. The HI16_S wrote 1, as bit 15 of
      // the value is clear. The sum 0x18010 has that bit set, so the low half 0x8010 reads as
      // negative and the high half must become 2: 0x20000 - 0x7ff0 = 0x18010.
      const u32 h = half();
      const u32 r = v + h;
      // The low half turned the high half's rounding: the HI16_S of the same
      // value must be one higher.
      const bool carried = ((r & 0x8000) != 0 && (v & 0x8000) == 0) ||
                           ((v & 0xffff) + h > 0xffff && ((h & 0x8000) == 0 || (v & 0x8000) != 0));
      // The HI16_S has to be relocated before its LO16, because the correction edits a half that
      // is already written.
      if (carried) {
        bool used = false;
        jorb_byte *hi = v850_find_hi16s(value, &used);
        // With no note of this value the high half cannot be corrected, so the low half is not
        // written either.
        if (hi == nullptr) {
          std::fputs(JORB_TEXT("FAILED to find previous HI16 reloc\n"), stderr);
          return jorb_reloc_overflow;
        }
        if (!used) t->jorb_putx16((t->jorb_getx16(hi) + 1) & 0xffff, hi);
      }
      put_half(r);
      return jorb_reloc_ok;
    }

    case R_V850_ABS32:
    case R_V850_REL32:
      put_word(v);
      return jorb_reloc_ok;

    case R_V850_16:
    case R_V850_SDA_16_16_OFFSET:
    case R_V850_ZDA_16_16_OFFSET:
    case R_V850_TDA_16_16_OFFSET: {
      // The stored half joins the sum zero-extended: a value of 0x7ff0 with 0x10 stored makes
      // 0x8000 and overflows.
      const u32 r = v + half();
      if (!within(r, -0x8000, 0x7fff)) return jorb_reloc_overflow;
      put_half(r);
      return jorb_reloc_ok;
    }

    case R_V850_8: {
      // The stored byte is sign-extended, unlike the halves above: 0xfe counts as -2, so a value
      // of 5 gives 3.
      const u32 r = v + static_cast<u32>(static_cast<i32>(static_cast<std::int8_t>(*place)));
      if (!within(r, -0x80, 0x7f)) return jorb_reloc_overflow;
      *place = static_cast<jorb_byte>(r);
      return jorb_reloc_ok;
    }

    case R_V850_SDA_15_16_OFFSET:
    case R_V850_ZDA_15_16_OFFSET: {
      const u32 h = half();
      // Bit 0 of the half belongs to the instruction, not the offset, so it is masked out of the
      // sum and put back on writing. With 0x0005 stored and a value of 0x10, the offset is 0x14
      // and the half becomes 0x0015.
      const u32 r = v + (h & 0xfffe);
      if (!within(r, -0x8000, 0x7ffe)) return jorb_reloc_overflow;
      if (r & 1) return jorb_reloc_dangerous;
      put_half(r | (h & 1));
      return jorb_reloc_ok;
    }

    case R_V850_TDA_6_8_OFFSET: {
      const u32 h = half();
      // The field in bits 1 to 6 holds half the offset, which must be a multiple of 4. A stored
      // 0x02 stands for 4; with a value of 8 the offset is 12 and 6 is written back.
      const u32 r = v + (h & 0x7e) * 2;
      // The comparison is unsigned, so a negative offset wraps to a large number and is refused as
      // well. The other short TDA and CALLT cases below rely on the same thing.
      if (r > 0xfc) return jorb_reloc_overflow;
      if (r & 3) return jorb_reloc_dangerous;
      put_half((h & 0xff81) | (r >> 1));
      return jorb_reloc_ok;
    }

    case R_V850_TDA_7_8_OFFSET:
    case R_V850_CALLT_6_7_OFFSET: {
      const u32 h = half();
      const bool callt = type == R_V850_CALLT_6_7_OFFSET;
      // Both types store half of an even offset; they differ in field width, hence in the limit. A
      // value of 0x10 with 3 stored gives 0x16, written as 0xb.
      const u32 r = v + (h & (callt ? 0x3f : 0x7f)) * 2;
      if (r > (callt ? 0x7eu : 0xfeu)) return jorb_reloc_overflow;
      if (r & 1) return jorb_reloc_dangerous;
      put_half((h & 0xff80) | (r >> 1));
      return jorb_reloc_ok;
    }

    case R_V850_TDA_7_7_OFFSET: {
      const u32 h = half();
      // Stored unscaled, as a byte offset, so there is no alignment to check.
      const u32 r = v + (h & 0x7f);
      if (r > 0x7f) return jorb_reloc_overflow;
      put_half((h & 0xff80) | r);
      return jorb_reloc_ok;
    }

    case R_V850_TDA_4_5_OFFSET: {
      const u32 h = half();
      // Four bits holding half of an even offset, up to 0x1e: a value of 6 with 2 stored gives 10,
      // written as 5.
      const u32 r = v + (h & 0xf) * 2;
      if (r > 0x1e) return jorb_reloc_overflow;
      if (r & 1) return jorb_reloc_dangerous;
      put_half((h & 0xfff0) | (r >> 1));
      return jorb_reloc_ok;
    }

    case R_V850_TDA_4_4_OFFSET: {
      const u32 h = half();
      const u32 r = v + (h & 0xf);
      if (r > 0xf) return jorb_reloc_overflow;
      put_half((h & 0xfff0) | r);
      return jorb_reloc_ok;
    }

    case R_V850_SDA_16_16_SPLIT_OFFSET:
    case R_V850_ZDA_16_16_SPLIT_OFFSET: {
      const u32 w = word();
      // The offset is kept in two pieces: its bits 1 to 15 in bits 17 to 31 of the word, and its
      // bit 0 in bit 5. They are joined before the value is added, so that a carry out of bit 0
      // reaches the rest.
      const u32 r = v + ((w & 0xfffe0000) >> 16) + ((w >> 5) & 1);
      if (!within(r, -0x8000, 0x7fff)) return jorb_reloc_overflow;
      // An offset of 0x1235 puts 0x1234 in the upper half and sets bit 5. The mask 0x1ffdf keeps
      // the other instruction bits, among them bit 16, which the upper piece leaves clear.
      put_word(((r & ~1u) << 16) | (w & 0x1ffdf) | ((r & 1) << 5));
      return jorb_reloc_ok;
    }

    case R_V850_CALLT_16_16_OFFSET: {
      const u32 r = v + half();
      // This offset is unsigned, so the whole range 0 to 0xffff is allowed, unlike the signed
      // 16-bit offsets above.
      if (r > 0xffff) return jorb_reloc_overflow;
      put_half(r);
      return jorb_reloc_ok;
    }

    case R_V850_GNU_VTINHERIT:
    case R_V850_GNU_VTENTRY:
      return jorb_reloc_ok;

    default:
      // Also reached by R_V850_NONE and the LONGCALL, LONGJUMP and ALIGN types on a direct call;
      // v850_relocate_one accepts those before it gets here.
      return jorb_reloc_notsupported;
  }
}

namespace {

// The address of a base symbol of the link, when it is defined.
bool base_symbol(jorb_link_info *info, const char *name, u32 *address) {
  if (info == nullptr || info->hash == nullptr) return false;
  // The two false arguments ask for no new entry and no copy of the name, so looking for a base
  // symbol does not add it to the link.
  auto *h = reinterpret_cast<jorb_link_hash_entry *>(jorb_hash_lookup(&info->hash->table, name, false, false));
  // An entry of any other kind, a weak definition included, does not count, and `address` is then
  // left unwritten.
  if (h == nullptr || h->type != jorb_link_hash_defined || h->u.def.section == nullptr) return false;
  *address = static_cast<u32>(h->u.def.value + output_place(h->u.def.section));
  return true;
}

}  // namespace

// Turns a symbol address into the number the field needs, then leaves checking and writing to
// v850_apply_relocation. Some statuses have a special sense here: jorb_reloc_other means no __gp,
// jorb_reloc_continue no __ep and V850_RELOC_NO_CTBP no __ctbp. v850_report_relocation_status
// words its messages to match, so the two must change together.
unsigned int v850_relocate_one(const reloc_howto_type *howto, jorb *input, jorb *, asection *input_section,
                               jorb_byte *contents, jorb_vma offset, jorb_vma value, jorb_vma addend,
                               jorb_link_info *info, asection *symbol_section, int) {
  const unsigned int type = howto->type;
  switch (type) {
    case R_V850_NONE:
    case R_V850_GNU_VTINHERIT:
    case R_V850_GNU_VTENTRY:
    case R_V850_LONGCALL:
    case R_V850_LONGJUMP:
    case R_V850_ALIGN:
      // Nothing is written for these types, so they return before the offset is checked.
      return jorb_reloc_ok;
    default:
      break;
  }
  // The offset comes from the file: the field it names must lie inside the
  // section's contents.
  if (!jorb_range_within(offset, field_bytes(type), section_limit(input_section))) return jorb_reloc_outofrange;

  u32 v = static_cast<u32>(value);
  const u32 place = static_cast<u32>(output_place(input_section) + offset);
  u32 base = 0;
  switch (type) {
    case R_V850_9_PCREL:
    case R_V850_REL32:
      // Both addresses are cut to 32 bits and the difference may wrap: a target 0x10 before the
      // place gives 0xfffffff0, which later reads as -0x10.
      v -= place;
      break;

    case R_V850_22_PCREL: {
      v -= place;
      const u32 top = v & 0xff000000u;
      // The distance must fit in 24 bits plus sign extension at this point; the tighter 22-bit
      // range is tested after the addend is in.
      if (top != 0 && top != 0xff000000u) return jorb_reloc_overflow;
      // Sign-extends from bit 23: 0xfffff0 becomes 0x7ffff0 after the xor and -0x10 after the
      // subtraction.
      v = ((v & 0xffffff) ^ 0x800000) - 0x800000;
      break;
    }

    case R_V850_HI16_S:
    case R_V850_HI16:
    case R_V850_LO16:
    case R_V850_ABS32:
    case R_V850_16:
    case R_V850_8:
      break;

    case R_V850_SDA_16_16_OFFSET:
    case R_V850_SDA_15_16_OFFSET:
    case R_V850_SDA_16_16_SPLIT_OFFSET:
      // Tested before the base symbol, so a symbol without a section is reported as undefined even
      // when __gp is absent too.
      if (symbol_section == nullptr) return jorb_reloc_undefined;
      if (!base_symbol(info, "__gp", &base)) return jorb_reloc_other;
      v -= base;
      break;

    case R_V850_ZDA_16_16_OFFSET:
    case R_V850_ZDA_15_16_OFFSET:
    case R_V850_ZDA_16_16_SPLIT_OFFSET:
      if (symbol_section == nullptr) return jorb_reloc_undefined;
      // Measured from the start of the symbol's own output section: 0x1024 in a section at 0x1000
      // gives 0x24. The null test above is needed because output_vma reads the section.
      v -= static_cast<u32>(output_vma(symbol_section));
      break;

    case R_V850_TDA_6_8_OFFSET:
    case R_V850_TDA_7_8_OFFSET:
    case R_V850_TDA_7_7_OFFSET:
    case R_V850_TDA_16_16_OFFSET:
    case R_V850_TDA_4_5_OFFSET:
    case R_V850_TDA_4_4_OFFSET:
      // Unlike the SDA and ZDA cases, a null symbol section is not refused here.
      if (!base_symbol(info, "__ep", &base)) return jorb_reloc_continue;
      v -= base;
      break;

    case R_V850_CALLT_16_16_OFFSET:
      if (symbol_section == nullptr) return jorb_reloc_undefined;
      // The 16-bit form differs from the 6-bit one just in requiring a symbol section; the base is
      // the same for both.
      [[fallthrough]];
    case R_V850_CALLT_6_7_OFFSET:
      if (!base_symbol(info, "__ctbp", &base)) return V850_RELOC_NO_CTBP;
      v -= base;
      break;

    default:
      return jorb_reloc_notsupported;
  }
  // The addend goes in last, after any base is subtracted: a symbol at 0x8010 with __gp at 0x8000
  // and an addend of 4 gives 0x14. For HI16_S and LO16 this sum is also the value they are matched
  // by, so a pair needs the same symbol address plus addend.
  return v850_apply_relocation(input, type, v + static_cast<u32>(addend), contents + offset);
}

// Apart from ok, each status goes to one linker callback, whose result is returned so that the
// caller can tell whether to go on.
jorb_boolean v850_report_relocation_status(jorb_link_info *info, unsigned int status, const char *name,
                                           const reloc_howto_type *howto, jorb *input, asection *section,
                                           jorb_vma offset, jorb_boolean *failed) {
  const jorb_link_callbacks *cb = info->callbacks;
  const char *message;
  // A field outside its section, an unsupported, dangerous or unknown
  // relocation leaves the output wrong: after its message the section
  // fails, once all are reported.
  bool fails = true;
  switch (status) {
    case jorb_reloc_ok:
      return true;
    case jorb_reloc_overflow:
      // Overflow and undefined symbols have callbacks of their own and return directly, without
      // reaching the failure handling at the end.
      return cb->reloc_overflow(info, name, howto->name, 0, input, section, offset);
    case jorb_reloc_undefined:
      return cb->undefined_symbol(info, name, input, section, offset, true);
    case jorb_reloc_outofrange: message = JORB_TEXT("internal error: out of range error"); break;
    case jorb_reloc_continue:
      message = JORB_TEXT("could not locate special linker symbol __ep");
      // An absent base symbol is given as a warning and does not mark the section as failed; the
      // same holds for __gp and __ctbp below.
      fails = false;
      break;
    case jorb_reloc_notsupported: message = JORB_TEXT("internal error: unsupported relocation error"); break;
    case jorb_reloc_other:
      message = JORB_TEXT("could not locate special linker symbol __gp");
      fails = false;
      break;
    case jorb_reloc_dangerous: message = JORB_TEXT("internal error: dangerous relocation"); break;
    // This value must differ from each jorb_reloc_ status listed here, or the switch would have a
    // duplicate case.
    case V850_RELOC_NO_CTBP:
      message = JORB_TEXT("could not locate special linker symbol __ctbp");
      fails = false;
      break;
    default: message = JORB_TEXT("internal error: unknown error"); break;
  }
  if (fails) {
    *failed = false;
    jorb_set_error(jorb_error_bad_value);
  }
  return cb->warning(info, message, name, input, section, offset);
}
