// The M32R ELF back end apart from the link hooks: the relocation
// descriptions and their special functions, the small-data common section,
// the header flags and the elf32-m32r vector.
#include "jorb/elf/arch-field.h"
#include "jorb/elf/target.h"
#include "jorb/hi16-pending.h"
#include "jorb/m32r/m32r.h"

#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------
// Relocation descriptions.

constinit const reloc_howto_type m32r_howto_table[R_M32R_max] = {
    JORB_HOWTO(R_M32R_NONE, 0, 2, 32, false, 0, complain_overflow_bitfield, jorb_elf_generic_reloc, "R_M32R_NONE",
               false, 0, 0, false),
    JORB_HOWTO(R_M32R_16, 0, 1, 16, false, 0, complain_overflow_bitfield, m32r_generic_reloc, "R_M32R_16", true,
               0xffff, 0xffff, false),
    JORB_HOWTO(R_M32R_32, 0, 2, 32, false, 0, complain_overflow_bitfield, m32r_generic_reloc, "R_M32R_32", true,
               0xffffffff, 0xffffffff, false),
    JORB_HOWTO(R_M32R_24, 0, 2, 24, false, 0, complain_overflow_unsigned, m32r_generic_reloc, "R_M32R_24", true,
               0xffffff, 0xffffff, false),
    JORB_HOWTO(R_M32R_10_PCREL, 2, 1, 10, true, 0, complain_overflow_signed, m32r_10_pcrel_reloc,
               "R_M32R_10_PCREL", false, 0xff, 0xff, true),
    JORB_HOWTO(R_M32R_18_PCREL, 2, 2, 16, true, 0, complain_overflow_signed, jorb_elf_generic_reloc,
               "R_M32R_18_PCREL", false, 0xffff, 0xffff, true),
    JORB_HOWTO(R_M32R_26_PCREL, 2, 2, 26, true, 0, complain_overflow_signed, jorb_elf_generic_reloc,
               "R_M32R_26_PCREL", false, 0xffffff, 0xffffff, true),
    JORB_HOWTO(R_M32R_HI16_ULO, 16, 2, 16, false, 0, complain_overflow_dont, m32r_hi16_reloc, "R_M32R_HI16_ULO",
               true, 0xffff, 0xffff, false),
    JORB_HOWTO(R_M32R_HI16_SLO, 16, 2, 16, false, 0, complain_overflow_dont, m32r_hi16_reloc, "R_M32R_HI16_SLO",
               true, 0xffff, 0xffff, false),
    JORB_HOWTO(R_M32R_LO16, 0, 2, 16, false, 0, complain_overflow_dont, m32r_lo16_reloc, "R_M32R_LO16", true, 0xffff,
               0xffff, false),
    JORB_HOWTO(R_M32R_SDA16, 0, 2, 16, false, 0, complain_overflow_signed, m32r_elf_sda16_reloc, "R_M32R_SDA16",
               true, 0xffff, 0xffff, false),
    JORB_HOWTO(R_M32R_GNU_VTINHERIT, 0, 2, 0, false, 0, complain_overflow_dont, nullptr, "R_M32R_GNU_VTINHERIT",
               false, 0, 0, false),
    JORB_HOWTO(R_M32R_GNU_VTENTRY, 0, 2, 0, false, 0, complain_overflow_dont, _jorb_elf_rel_vtable_reloc_fn,
               "R_M32R_GNU_VTENTRY", false, 0, 0, false),
};

// Ties the generic relocation codes to this back end's numbers. m32r_lookup_howto uses the second
// member directly as an index into m32r_howto_table, so the number given here has to be the
// position of its description there.
constinit const m32r_reloc_map_entry m32r_reloc_map[R_M32R_max] = {
    {JORB_RELOC_NONE, R_M32R_NONE},
    {JORB_RELOC_16, R_M32R_16},
    {JORB_RELOC_32, R_M32R_32},
    {JORB_RELOC_M32R_24, R_M32R_24},
    {JORB_RELOC_M32R_10_PCREL, R_M32R_10_PCREL},
    {JORB_RELOC_M32R_18_PCREL, R_M32R_18_PCREL},
    {JORB_RELOC_M32R_26_PCREL, R_M32R_26_PCREL},
    {JORB_RELOC_M32R_HI16_ULO, R_M32R_HI16_ULO},
    {JORB_RELOC_M32R_HI16_SLO, R_M32R_HI16_SLO},
    {JORB_RELOC_M32R_LO16, R_M32R_LO16},
    {JORB_RELOC_M32R_SDA16, R_M32R_SDA16},
    {JORB_RELOC_VTABLE_INHERIT, R_M32R_GNU_VTINHERIT},
    {JORB_RELOC_VTABLE_ENTRY, R_M32R_GNU_VTENTRY},
};

// Scans the map from the front, so the first entry with a matching code wins. A code that the map
// does not name gives null, and callers have to be ready for that.
const reloc_howto_type *m32r_lookup_howto(jorb *, jorb_reloc_code_real_type code) {
  for (const m32r_reloc_map_entry &e : m32r_reloc_map)
    if (e.code == code) return &m32r_howto_table[e.type];
  return nullptr;
}

void m32r_set_howto_rel(jorb *, arelent *cache, Elf_Internal_Rela *dst) {
  // The relocation number is the low eight bits of r_info; the symbol index sits above it and is
  // not needed here.
  const unsigned int type = static_cast<unsigned int>(dst->r_info & 0xff);
  // The number comes from the input file and may be as high as 255, so it has to be checked before
  // it indexes the table. A number past the end gets the shared unsupported description instead.
  if (type >= R_M32R_max) {
    cache->howto = _jorb_elf_unsupported_howto(type);
    return;
  }
  cache->howto = &m32r_howto_table[type];
}

// ---------------------------------------------------------------------------
// Special functions.

namespace {

// Where a symbol's section lies in the output.
jorb_vma output_place(const asection *sec) {
  // A null section counts as address zero. A section that has no output section still contributes
  // its output_offset, so the place is then relative to an output at zero.
  if (sec == nullptr) return 0;
  const asection *out = sec->output_section;
  return (out != nullptr ? out->vma : 0) + sec->output_offset;
}

bool is_section_symbol(const asymbol *symbol) { return (symbol->flags & SYM_SECTION_SYM) != 0; }

// Tells whether `bytes` bytes at `address` lie inside the section, measured against _raw_size. The
// special functions also compare the address alone with the size before they call it.
bool field_fits(const asection *sec, jorb_vma address, unsigned int bytes) {
  return jorb_range_within(address, bytes, sec->_raw_size);
}

// Adds `relocation` into the 2- or 4-byte field, masked by the
// description; no shift and no overflow check.
jorb_reloc_status_type add_into_field(jorb *ajorb, const reloc_howto_type *howto, jorb_byte *place,
                                      jorb_vma relocation) {
  const jorb_target *x = ajorb->xvec;
  // The description's size is a code and not a byte count: 1 stands for a 2-byte field and 2 for a
  // 4-byte one.
  if (howto->size == 1) {
    jorb_vma v = x->jorb_getx16(place);
    // The bits outside dst_mask keep their old value, and a sum that outgrows the mask loses its
    // top bits without notice. With the R_M32R_24 masks, a word of 0xfa001000 and a relocation of
    // 0x234 give 0xfa001234, the top byte being untouched.
    v = (v & ~howto->dst_mask) | (((v & howto->src_mask) + relocation) & howto->dst_mask);
    x->jorb_putx16(v & 0xffff, place);
  } else if (howto->size == 2) {
    jorb_vma v = x->jorb_getx32(place);
    v = (v & ~howto->dst_mask) | (((v & howto->src_mask) + relocation) & howto->dst_mask);
    x->jorb_putx32(v & 0xffffffffu, place);
  } else {
    // No other field width is handled. The field is left as it was, and generic_apply passes the
    // status on in place of its own.
    jorb_assert(__FILE__, __LINE__);
    return jorb_reloc_notsupported;
  }
  return jorb_reloc_ok;
}

// The relocatable shortcut of R_M32R_16/32/24, the HI16s and LO16: a
// relocation against a symbol other than a section's, without addend, only
// moves with its section.
bool moved_only(arelent *reloc, asymbol *symbol, asection *input_section, jorb *output) {
  // Refuses in a final link, for section symbols and for a nonzero addend, so the caller goes on
  // to patch the bytes. When it accepts, the section contents stay as they are and only the
  // relocation's address changes.
  if (output == nullptr || is_section_symbol(symbol) || reloc->addend != 0) return false;
  reloc->address += input_section->output_offset;
  return true;
}

jorb_reloc_status_type generic_apply(jorb *ajorb, arelent *reloc, asymbol *symbol, void *data,
                                     asection *input_section, jorb *output) {
  const reloc_howto_type *howto = reloc->howto;
  // Any size code other than 1 is range-checked as four bytes; add_into_field then rejects the
  // codes it does not handle.
  const unsigned int bytes = howto->size == 1 ? 2 : 4;
  if (reloc->address > input_section->_raw_size || !field_fits(input_section, reloc->address, bytes))
    return jorb_reloc_outofrange;
  // An undefined symbol is an error only in a final link. The field is still patched, with
  // whatever value the symbol has, and the status is handed back afterwards.
  jorb_reloc_status_type status =
      jorb_is_und_section(symbol->section) && output == nullptr ? jorb_reloc_undefined : jorb_reloc_ok;
  // A common symbol's value is its size and not an address, so it counts as zero. For relocatable
  // output neither the value nor the section's place is added: only the addend goes into the
  // field. In a final link a value of 0x10, a section placed at 0x1200 and an addend of 4 add
  // 0x1214.
  jorb_vma relocation = output != nullptr || jorb_is_com_section(symbol->section) ? 0 : symbol->value;
  if (output == nullptr) relocation += output_place(symbol->section);
  relocation += reloc->addend;
  const jorb_reloc_status_type stored =
      add_into_field(ajorb, howto, static_cast<jorb_byte *>(data) + reloc->address, relocation);
  if (stored != jorb_reloc_ok) status = stored;
  // The address moves only after the patch, because until then it is the index into `data`.
  if (output != nullptr) reloc->address += input_section->output_offset;
  return status;
}

// High halves met by the generic path, waiting for their LO16.
jorb_hi16_list m32r_hi16_list;

// The high half of `value` for a pair whose high word holds `hi_addend` and
// whose low word holds `lo_word`: the low half is used sign-extended after
// HI16_SLO (the high half then makes up for a negative one) and
// zero-extended after HI16_ULO.
std::uint32_t paired_high_half(unsigned int type, std::uint32_t hi_addend, std::uint32_t lo_word, jorb_vma value) {
  // The sum is taken over the whole 32-bit addend, since a carry out of the low half changes the
  // high one. For a value of 0x18000 with both addend halves zero, HI16_ULO gives 1, but HI16_SLO
  // gives 2, because the low half 0x8000 will later count as -0x8000 and 0x20000 - 0x8000 is
  // 0x18000.
  std::uint32_t lo = lo_word & 0xffff;
  // Moving the half to the top and back as a signed number copies its bit 15 upwards, so 0xfffc is
  // added as -4.
  if (type == R_M32R_HI16_SLO) lo = static_cast<std::uint32_t>(static_cast<std::int32_t>(lo << 16) >> 16);
  std::uint32_t v = static_cast<std::uint32_t>(value) + (hi_addend << 16) + lo;
  // Bit 15 of the finished sum, not of the stored low word, decides the correction, since it is
  // the relocated low half that gets sign-extended.
  if (type == R_M32R_HI16_SLO && (v & 0x8000) != 0) v += 0x10000;
  return v >> 16;
}

}  // namespace

// Serves the plain 16-, 32- and 24-bit relocations. moved_only has to come first: once
// generic_apply has run, the bytes have been patched and the address already moved.
jorb_reloc_status_type m32r_generic_reloc(jorb *ajorb, arelent *reloc, asymbol *symbol, void *data,
                                          asection *input_section, jorb *output, char **) {
  if (moved_only(reloc, symbol, input_section, output)) return jorb_reloc_ok;
  return generic_apply(ajorb, reloc, symbol, data, input_section, output);
}

// Shared by m32r_10_pcrel_reloc and the final link in m32r_relocate_section. `symbol_value` has to
// be the finished output address, with the section's place already added, because only the place
// of the instruction is subtracted here.
jorb_reloc_status_type m32r_do_10_pcrel(jorb *ajorb, const reloc_howto_type *, asection *input_section,
                                        jorb_byte *data, jorb_vma offset, asection *, jorb_vma symbol_value,
                                        jorb_vma addend) {
  if (offset > input_section->_raw_size || !field_fits(input_section, offset, 2)) return jorb_reloc_outofrange;
  // Measured from the word that holds the instruction.
  const jorb_vma rel = symbol_value + addend - output_place(input_section) - (offset & ~static_cast<jorb_vma>(3));
  const std::uint32_t rel32 = static_cast<std::uint32_t>(rel);
  // Adding 0x200 first turns the two-sided test into one unsigned comparison: byte distances from
  // -0x200 to 0x1ff pass, and 0x200 becomes 0x400 and overflows. The field is written even on
  // overflow; only the status tells the caller.
  const jorb_reloc_status_type status = rel32 + 0x200u > 0x3ffu ? jorb_reloc_overflow : jorb_reloc_ok;
  // The shift works on the signed value so that backward branches stay negative. For an
  // instruction at 0x1006 and a target of 0x1010, the distance is taken from 0x1004 and is 0xc,
  // which gives 3 words.
  const std::int32_t words = static_cast<std::int32_t>(rel32) >> 2;
  jorb_byte *place = data + offset;
  jorb_vma x = ajorb->xvec->jorb_getx16(place);
  // The displacement is added to what the low byte already holds, so an addend stored there counts
  // in words. The upper byte of the instruction is kept.
  x = (x & ~static_cast<jorb_vma>(0xff)) | (((x & 0xff) + static_cast<jorb_vma>(static_cast<std::uint32_t>(words))) & 0xff);
  ajorb->xvec->jorb_putx16(x & 0xffff, place);
  return status;
}

jorb_reloc_status_type m32r_10_pcrel_reloc(jorb *ajorb, arelent *reloc, asymbol *symbol, void *data,
                                           asection *input_section, jorb *output, char **) {
  // The table marks R_M32R_10_PCREL as not partial_inplace, so for relocatable output a relocation
  // against an ordinary symbol only moves here, whatever its addend.
  if (output != nullptr && !is_section_symbol(symbol) && (!reloc->howto->partial_inplace || reloc->addend == 0)) {
    reloc->address += input_section->output_offset;
    return jorb_reloc_ok;
  }
  // Section symbols in relocatable output are not handled here: nothing is written, the address
  // stays, and the status leaves the rest to the caller.
  if (output != nullptr) return jorb_reloc_continue;
  return m32r_do_10_pcrel(ajorb, reloc->howto, input_section, static_cast<jorb_byte *>(data), reloc->address,
                          symbol->section, symbol->value + output_place(symbol->section), reloc->addend);
}

// Patches one high half straight from the section contents, without the pending list. It has no
// range check, so callers must first make sure that both 4-byte words lie in the section. The LO16
// word must not have been relocated yet, as its low half is read as part of the addend.
void m32r_relocate_hi16(jorb *ajorb, unsigned int type, jorb_vma hi_offset, jorb_vma lo_offset,
                        jorb_byte *contents, jorb_vma value) {
  const jorb_target *x = ajorb->xvec;
  const auto insn = static_cast<std::uint32_t>(x->jorb_getx32(contents + hi_offset));
  const auto lo = static_cast<std::uint32_t>(x->jorb_getx32(contents + lo_offset));
  x->jorb_putx32((insn & 0xffff0000u) | paired_high_half(type, insn & 0xffff, lo, value), contents + hi_offset);
}

// The carry into a high half depends on a low word that the generic path has not reached yet. This
// function therefore notes what is needed on m32r_hi16_list and stores a provisional half, and
// m32r_lo16_reloc works out the final one.
jorb_reloc_status_type m32r_hi16_reloc(jorb *ajorb, arelent *reloc, asymbol *symbol, void *data,
                                       asection *input_section, jorb *output, char **) {
  if (moved_only(reloc, symbol, input_section, output)) return jorb_reloc_ok;
  if (reloc->address > input_section->_raw_size || !field_fits(input_section, reloc->address, 4))
    return jorb_reloc_outofrange;
  // Unlike generic_apply, this adds the symbol's value and its section's place for relocatable
  // output as well. The addend is included, so the list entry needs no later look at the
  // relocation.
  const jorb_vma value = (jorb_is_com_section(symbol->section) ? 0 : symbol->value) +
                         output_place(symbol->section) + reloc->addend;
  const jorb_target *x = ajorb->xvec;
  jorb_byte *place = static_cast<jorb_byte *>(data) + reloc->address;
  // Read before the provisional store below: the low 16 bits are the original high addend, which
  // m32r_lo16_reloc needs and could not get back from the patched word.
  const jorb_vma w = x->jorb_getx32(place);
  // If the list does not take the entry, the function leaves before it writes the instruction or
  // moves the address.
  if (!m32r_hi16_list.add(input_section, data, reloc->address, w & 0xffff, value, reloc->howto->type))
    return jorb_reloc_outofrange;
  // Until a LO16 of this buffer completes it, the high half stands alone:
  // its high bits are added without a carry, so that one with no LO16 after
  // it is still relocated.
  x->jorb_putx32(((w & ~static_cast<jorb_vma>(0xffff)) | (((w & 0xffff) + (value >> 16)) & 0xffff)) & 0xffffffffu,
                 place);
  // The list entry has already taken the old address as its offset into this buffer, so moving the
  // relocation now does not disturb it.
  if (output != nullptr) reloc->address += input_section->output_offset;
  return jorb_is_und_section(symbol->section) && output == nullptr ? jorb_reloc_undefined : jorb_reloc_ok;
}

jorb_reloc_status_type m32r_lo16_reloc(jorb *ajorb, arelent *reloc, asymbol *symbol, void *data,
                                       asection *input_section, jorb *output, char **) {
  if (moved_only(reloc, symbol, input_section, output)) return jorb_reloc_ok;
  // Every pending high half of this buffer takes this low half, each by
  // the rule of its own type, from the word it held before it was met.
  if (reloc->address <= input_section->_raw_size && field_fits(input_section, reloc->address, 4)) {
    // This has to run before generic_apply, which overwrites the low half that is read here as
    // part of the addend. A LO16 out of range skips the step, and generic_apply then reports it.
    const jorb_target *x = ajorb->xvec;
    auto *contents = static_cast<jorb_byte *>(data);
    const auto lo = static_cast<std::uint32_t>(x->jorb_getx32(contents + reloc->address));
    m32r_hi16_list.complete(input_section, data, [&](const jorb_hi16_pending &n) {
      // The word is read again for its upper 16 bits only; the provisional half is replaced, not
      // added to. With a value of 0x18000, HI16_SLO and zero addends, the provisional 1 becomes 2
      // here.
      const auto insn = static_cast<std::uint32_t>(x->jorb_getx32(contents + n.offset));
      const std::uint32_t high =
          paired_high_half(n.type, static_cast<std::uint32_t>(n.hi_addend), lo, n.value);
      x->jorb_putx32((insn & 0xffff0000u) | high, contents + n.offset);
    });
  }
  return generic_apply(ajorb, reloc, symbol, data, input_section, output);
}

jorb_byte *m32r_get_relocated_section_contents(jorb *output, jorb_link_info *info, jorb_link_order *order,
                                               jorb_byte *data, jorb_boolean relocatable, asymbol **symbols) {
  // High halves left without their LO16 belong to the buffer just
  // relocated; none may reach the next one.
  m32r_hi16_list.clear();
  jorb_byte *result = jorb_generic_get_relocated_section_contents(output, info, order, data, relocatable, symbols);
  // Clearing on the way out as well keeps no entry that points into a buffer the caller may
  // release. It happens whatever the generic function returned, and that result is passed on
  // unchanged.
  m32r_hi16_list.clear();
  return result;
}

jorb_reloc_status_type m32r_elf_sda16_reloc(jorb *, arelent *reloc, asymbol *symbol, void *,
                                            asection *input_section, jorb *output, char **) {
  // R_M32R_SDA16 is partial_inplace in the table, so here, unlike for the 10-bit branch, a nonzero
  // addend stops the shortcut and the caller has to deal with it.
  if (output != nullptr && !is_section_symbol(symbol) && (!reloc->howto->partial_inplace || reloc->addend == 0)) {
    reloc->address += input_section->output_offset;
    return jorb_reloc_ok;
  }
  if (output != nullptr) return jorb_reloc_continue;
  // The small-data base is the link's; outside a link there is none.
  return jorb_reloc_notsupported;
}

// ---------------------------------------------------------------------------
// The small-data common section.

namespace {

// This symbol and m32r_scommon_section point at each other, so either one leads to the other. Both
// have to keep a fixed address for the life of the program.
asymbol scommon_symbol = {nullptr, ".scommon", 0, SYM_SECTION_SYM, &m32r_scommon_section, {nullptr}};

constexpr asection make_scommon() {
  asection s{};
  s.name = ".scommon";
  s.id = 9;
  s.flags = SEC_IS_COMMON;
  // The section is its own output section, so output_place finds a section to read here and not a
  // null pointer.
  s.output_section = &m32r_scommon_section;
  s.symbol = &scommon_symbol;
  return s;
}

std::uint32_t &flags_of(jorb *ajorb) { return elf_elfheader(ajorb)->e_flags; }

}  // namespace

asection m32r_scommon_section = make_scommon();

// Goes from section to header index, the reverse of m32r_symbol_processing. The match is by name,
// so a .scommon section made for an input is recognised as well as the static one. For other names
// `index` is left untouched.
jorb_boolean m32r_section_index(jorb *, asection *sec, int *index) {
  if (std::strcmp(sec->name, ".scommon") != 0) return false;
  *index = static_cast<int>(SHN_M32R_SCOMMON);
  return true;
}

void m32r_symbol_processing(jorb *ajorb, asymbol *asym) {
  const Elf_Internal_Sym &isym = elf_symbol_from(ajorb, asym)->internal_elf_sym;
  if (isym.st_shndx != SHN_M32R_SCOMMON) return;
  asym->section = &m32r_scommon_section;
  // A common symbol carries its size as its value until it is allocated, which is why the
  // relocation functions above count that value as zero.
  asym->value = isym.st_size;
}

// ---------------------------------------------------------------------------
// Header flags.

namespace {

// One description shared by reading, writing and merging, so that the three agree on which header
// bits select the machine.
constexpr elf_arch_field m32r_field = {jorb_arch_m32r, EF_M32R_ARCH, E_M32RX_ARCH, jorb_mach_m32r, jorb_mach_m32rx};

}  // namespace

// Accepts the file whatever its flags say; the architecture field only sets the machine and is no
// ground for refusal here.
jorb_boolean m32r_object_p(jorb *ajorb) {
  elf_arch_field_read(ajorb, m32r_field);
  return true;
}

void m32r_final_write(jorb *ajorb, jorb_boolean) { elf_arch_field_write(ajorb, m32r_field); }

jorb_boolean m32r_set_private_flags(jorb *ajorb, flagword flags) { return elf_arch_field_set_flags(ajorb, flags); }

// Failure comes in two forms. When the shared merge itself fails, its result is passed on with no
// message from here; when it only reports differing instruction sets, this function prints the
// message and sets the error.
jorb_boolean m32r_merge_private_flags(jorb *input, jorb *output) {
  bool mismatch = false;
  if (!elf_arch_field_merge(input, output, m32r_field, &mismatch)) return false;
  if (!mismatch) return true;
  (*_jorb_error_handler)(JORB_TEXT("%s: Instruction set mismatch with previous modules"),
                         jorb_archive_filename(input));
  jorb_set_error(jorb_error_bad_value);
  return false;
}

jorb_boolean m32r_print_private_flags(jorb *ajorb, void *stream) {
  auto *file = static_cast<std::FILE *>(stream);
  _jorb_elf_print_private_jorb_data(ajorb, stream);
  const std::uint32_t flags = flags_of(ajorb);
  std::fprintf(file, JORB_TEXT("private flags = %lx"), static_cast<unsigned long>(flags));
  // Only the exact m32rx value under the mask is named as such. Any other value of those bits is
  // printed as plain m32r, so the raw number before it is the one to rely on.
  std::fputs((flags & EF_M32R_ARCH) == E_M32RX_ARCH ? JORB_TEXT(": m32rx instructions")
                                                    : JORB_TEXT(": m32r instructions"),
             file);
  std::fputc('\n', file);
  return true;
}

// ---------------------------------------------------------------------------
// The back end and the vector.

namespace {

// Evaluated at compile time, as the constinit object below demands, so the table is complete
// before any start-up code runs. Members not set here keep the defaults of elf_backend_data.
constexpr elf_backend_data make_backend() {
  elf_backend_data b{};
  b.arch = jorb_arch_m32r;
  b.elf_machine_code = EM_M32R;
  b.elf_machine_alt1 = EM_M32R_ALT;
  b.maxpagesize = 1;
  b.elf_info_to_howto_rel = m32r_set_howto_rel;
  b.elf_backend_object_p = m32r_object_p;
  b.elf_backend_symbol_processing = m32r_symbol_processing;
  b.elf_backend_section_from_jorb_section = m32r_section_index;
  b.elf_backend_final_write_processing = m32r_final_write;
  b.elf_add_symbol_hook = m32r_add_symbol_hook;
  b.check_relocs = m32r_check_relocs;
  b.elf_backend_relocate_section = m32r_relocate_section;
  b.gc_mark_hook = m32r_gc_mark_hook;
  b.gc_sweep_hook = m32r_gc_sweep_hook;
  b.elf_backend_sprintf_vma = _jorb_elf_sprintf_vma;
  b.elf_backend_fprintf_vma = _jorb_elf_fprintf_vma;
  b.elf_backend_reloc_type_class = _jorb_elf_reloc_type_class;
  b.s = &_jorb_elf32_size_info;
  b.may_use_rel_p = 1;
  // Section collection relies on the three hooks set above: check_relocs records the vtable
  // relocations, and the mark and sweep hooks do the rest.
  b.can_gc_sections = 1;
  b.want_got_sym = 1;
  b.want_dynbss = 1;
  return b;
}

// Begins with the shared 32-bit big-endian ELF vector and then replaces single entries. The
// replacements have to follow that first assignment, which fills the whole structure.
constexpr jorb_target make_vector() {
  jorb_target t = jorb_elf_target<32>("elf32-m32r", JORB_ENDIAN_BIG, &m32r_elf_backend, nullptr, nullptr);
  t.reloc_type_lookup = m32r_lookup_howto;
  t._jorb_set_private_flags = m32r_set_private_flags;
  t._jorb_merge_private_jorb_data = m32r_merge_private_flags;
  t._jorb_print_private_jorb_data = m32r_print_private_flags;
  // Needed for the HI16 handling: this wrapper is what empties the pending list around each
  // generic relocation run.
  t._jorb_get_relocated_section_contents = m32r_get_relocated_section_contents;
  return t;
}

}  // namespace

constinit const elf_backend_data m32r_elf_backend = make_backend();
constinit const jorb_target jorb_elf32_m32r_vec = make_vector();
