// The ELF32 MIPS back end: the relocation descriptions with the special
// functions that apply them through the library's generic relocation path,
// the mapping from generic relocation codes, recognition, core notes, the
// embedded-relocation builder of the linker's emulation, and the four ELF32
// MIPS target vectors.
#include "jorb/hi16-pending.h"
#include "jorb/mips/backend.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

using namespace mips_reloc;
using Special = jorb_reloc_status_type (*)(jorb *, arelent *, asymbol *, void *, asection *, jorb *, char **);

// Declared ahead of the table below, which stores their addresses in a constexpr array while the
// definitions come after it.
jorb_reloc_status_type mips_elf_hi16_reloc(jorb *, arelent *, asymbol *, void *, asection *, jorb *, char **);
jorb_reloc_status_type mips_elf_lo16_reloc(jorb *, arelent *, asymbol *, void *, asection *, jorb *, char **);
jorb_reloc_status_type mips_elf_got16_reloc(jorb *, arelent *, asymbol *, void *, asection *, jorb *, char **);
jorb_reloc_status_type mips_elf_gprel16_reloc(jorb *, arelent *, asymbol *, void *, asection *, jorb *, char **);
jorb_reloc_status_type mips_elf_gprel32_reloc(jorb *, arelent *, asymbol *, void *, asection *, jorb *, char **);
jorb_reloc_status_type mips_elf_64bit_reloc(jorb *, arelent *, asymbol *, void *, asection *, jorb *, char **);
jorb_reloc_status_type mips_elf_mips16_jump_reloc(jorb *, arelent *, asymbol *, void *, asection *, jorb *,
                                                  char **);
jorb_reloc_status_type mips_elf_mips16_gprel_reloc(jorb *, arelent *, asymbol *, void *, asection *, jorb *,
                                                   char **);

constexpr Special generic = jorb_elf_generic_reloc;
constexpr jorb_vma all64 = jorb_vma_all_ones;
constexpr auto dont = complain_overflow_dont;
constexpr auto sgn = complain_overflow_signed;
constexpr auto bitf = complain_overflow_bitfield;

// A row without a description keeps its number, so a listing can print it.
// A number with no relocation of this ABI: the generic relocation path
// reports it rather than applying nothing.
constexpr reloc_howto_type empty(unsigned int type) {
  return JORB_HOWTO(type, 0, 0, 0, false, 0, dont, _jorb_elf_unsupported_reloc, nullptr, false, 0, 0, false);
}

#define H JORB_HOWTO
// Indexed directly by relocation number, so a row has to sit at the position of its own number and
// gaps are filled with empty(n); a row left out would shift the later ones. The true before the
// masks marks an addend kept in the section contents, which src_mask picks out. R_MIPS_26, for
// example, shifts by 2 and keeps 26 bits: target 0x00400010 is stored as 0x00100004.
constexpr reloc_howto_type mips_elf32_howto_table[R_MIPS_max] = {
    H(R_MIPS_NONE, 0, 0, 0, false, 0, dont, generic, "R_MIPS_NONE", false, 0, 0, false),
    H(R_MIPS_16, 0, 2, 16, false, 0, sgn, generic, "R_MIPS_16", true, 0xffff, 0xffff, false),
    H(R_MIPS_32, 0, 2, 32, false, 0, dont, generic, "R_MIPS_32", true, 0xffffffff, 0xffffffff, false),
    H(R_MIPS_REL32, 0, 2, 32, false, 0, dont, generic, "R_MIPS_REL32", true, 0xffffffff, 0xffffffff, false),
    H(R_MIPS_26, 2, 2, 26, false, 0, dont, generic, "R_MIPS_26", true, 0x03ffffff, 0x03ffffff, false),
    H(R_MIPS_HI16, 0, 2, 16, false, 0, dont, mips_elf_hi16_reloc, "R_MIPS_HI16", true, 0xffff, 0xffff, false),
    H(R_MIPS_LO16, 0, 2, 16, false, 0, dont, mips_elf_lo16_reloc, "R_MIPS_LO16", true, 0xffff, 0xffff, false),
    H(R_MIPS_GPREL16, 0, 2, 16, false, 0, sgn, mips_elf_gprel16_reloc, "R_MIPS_GPREL16", true, 0xffff, 0xffff,
      false),
    H(R_MIPS_LITERAL, 0, 2, 16, false, 0, sgn, mips_elf_gprel16_reloc, "R_MIPS_LITERAL", true, 0xffff, 0xffff,
      false),
    H(R_MIPS_GOT16, 0, 2, 16, false, 0, sgn, mips_elf_got16_reloc, "R_MIPS_GOT16", true, 0xffff, 0xffff, false),
    H(R_MIPS_PC16, 0, 2, 16, true, 0, sgn, generic, "R_MIPS_PC16", true, 0xffff, 0xffff, true),
    H(R_MIPS_CALL16, 0, 2, 16, false, 0, sgn, generic, "R_MIPS_CALL16", true, 0xffff, 0xffff, false),
    H(R_MIPS_GPREL32, 0, 2, 32, false, 0, dont, mips_elf_gprel32_reloc, "R_MIPS_GPREL32", true, 0xffffffff,
      0xffffffff, false),
    empty(13),
    empty(14),
    empty(15),
    H(R_MIPS_SHIFT5, 0, 2, 5, false, 6, bitf, generic, "R_MIPS_SHIFT5", true, 0x000007c0, 0x000007c0, false),
    // The sixth bit of the shift amount lives in bit 2.
    H(R_MIPS_SHIFT6, 0, 2, 6, false, 6, bitf, generic, "R_MIPS_SHIFT6", true, 0x000007c4, 0x000007c4, false),
    H(R_MIPS_64, 0, 4, 64, false, 0, dont, mips_elf_64bit_reloc, "R_MIPS_64", true, all64, all64, false),
    H(R_MIPS_GOT_DISP, 0, 2, 16, false, 0, sgn, generic, "R_MIPS_GOT_DISP", true, 0xffff, 0xffff, false),
    H(R_MIPS_GOT_PAGE, 0, 2, 16, false, 0, sgn, generic, "R_MIPS_GOT_PAGE", true, 0xffff, 0xffff, false),
    H(R_MIPS_GOT_OFST, 0, 2, 16, false, 0, sgn, generic, "R_MIPS_GOT_OFST", true, 0xffff, 0xffff, false),
    H(R_MIPS_GOT_HI16, 0, 2, 16, false, 0, dont, generic, "R_MIPS_GOT_HI16", true, 0xffff, 0xffff, false),
    H(R_MIPS_GOT_LO16, 0, 2, 16, false, 0, dont, generic, "R_MIPS_GOT_LO16", true, 0xffff, 0xffff, false),
    H(R_MIPS_SUB, 0, 4, 64, false, 0, dont, generic, "R_MIPS_SUB", true, all64, all64, false),
    empty(25),
    empty(26),
    empty(27),
    H(R_MIPS_HIGHER, 0, 2, 16, false, 0, dont, generic, "R_MIPS_HIGHER", true, 0xffff, 0xffff, false),
    H(R_MIPS_HIGHEST, 0, 2, 16, false, 0, dont, generic, "R_MIPS_HIGHEST", true, 0xffff, 0xffff, false),
    H(R_MIPS_CALL_HI16, 0, 2, 16, false, 0, dont, generic, "R_MIPS_CALL_HI16", true, 0xffff, 0xffff, false),
    H(R_MIPS_CALL_LO16, 0, 2, 16, false, 0, dont, generic, "R_MIPS_CALL_LO16", true, 0xffff, 0xffff, false),
    H(R_MIPS_SCN_DISP, 0, 2, 32, false, 0, dont, generic, "R_MIPS_SCN_DISP", true, 0xffffffff, 0xffffffff, false),
    empty(33),
    empty(34),
    empty(35),
    empty(36),
    H(R_MIPS_JALR, 0, 2, 32, false, 0, dont, generic, "R_MIPS_JALR", false, 0, 0, false),
};

// The relocations from here on have numbers outside the table, so each has its own constant, which
// mips_elf32_rtype_to_howto picks in its switch.
constexpr reloc_howto_type mips16_jump_howto = H(R_MIPS16_26, 2, 2, 26, false, 0, dont, mips_elf_mips16_jump_reloc,
                                                 "R_MIPS16_26", true, 0x03ffffff, 0x03ffffff, false);
// The mask 0x07ff001f covers the 16 immediate bits where they lie in the instruction pair: 11 in
// the upper half-word and 5 in the lower. mips16_gprel_apply gathers and scatters them.
constexpr reloc_howto_type mips16_gprel_howto = H(R_MIPS16_GPREL, 0, 2, 16, false, 0, sgn,
                                                  mips_elf_mips16_gprel_reloc, "R_MIPS16_GPREL", true, 0x07ff001f,
                                                  0x07ff001f, false);
constexpr reloc_howto_type pc32_howto =
    H(R_MIPS_PC32, 0, 2, 32, true, 0, sgn, generic, "R_MIPS_PC32", true, 0xffffffff, 0xffffffff, true);
constexpr reloc_howto_type pc64_howto =
    H(R_MIPS_PC64, 0, 4, 64, true, 0, sgn, generic, "R_MIPS_PC64", true, all64, all64, true);
// The distance is counted in 4-byte units: a byte distance of 0x100 is stored as 0x40, and the
// signed 16-bit field reaches from -0x20000 to 0x1fffc bytes.
constexpr reloc_howto_type rel16_s2_howto =
    H(R_MIPS_GNU_REL16_S2, 2, 2, 16, true, 0, sgn, generic, "R_MIPS_GNU_REL16_S2", true, 0xffff, 0xffff, true);
// Shares its special function with the absolute LO16; mips_elf_lo16_reloc tells the two apart by
// the pc_relative flag of the description.
constexpr reloc_howto_type rel_lo16_howto = H(R_MIPS_GNU_REL_LO16, 0, 2, 16, true, 0, dont, mips_elf_lo16_reloc,
                                              "R_MIPS_GNU_REL_LO16", true, 0xffff, 0xffff, true);
constexpr reloc_howto_type rel_hi16_howto = H(R_MIPS_GNU_REL_HI16, 0, 2, 16, true, 0, dont, mips_elf_hi16_reloc,
                                              "R_MIPS_GNU_REL_HI16", true, 0xffff, 0xffff, true);
// Both vtable relocations have zero masks and a bit size of 0, so they describe no bits of the
// section contents to change.
constexpr reloc_howto_type vtinherit_howto =
    H(R_MIPS_GNU_VTINHERIT, 0, 2, 0, false, 0, dont, nullptr, "R_MIPS_GNU_VTINHERIT", false, 0, 0, false);
constexpr reloc_howto_type vtentry_howto = H(R_MIPS_GNU_VTENTRY, 0, 2, 0, false, 0, dont,
                                             _jorb_elf_rel_vtable_reloc_fn, "R_MIPS_GNU_VTENTRY", false, 0, 0, false);

// The LO16 descriptions without their special function, for applying a
// LO16 after its pairing was done.
constexpr reloc_howto_type plain_lo16_howto =
    H(R_MIPS_LO16, 0, 2, 16, false, 0, dont, nullptr, "R_MIPS_LO16", true, 0xffff, 0xffff, false);
// Chosen instead of plain_lo16_howto when the original description is PC-relative. The null
// special function keeps jorb_perform_relocation from entering mips_elf_lo16_reloc a second time
// for the same relocation.
constexpr reloc_howto_type plain_rel_lo16_howto =
    H(R_MIPS_GNU_REL_LO16, 0, 2, 16, true, 0, dont, nullptr, "R_MIPS_GNU_REL_LO16", true, 0xffff, 0xffff, true);
#undef H

// A HI16 or LO16 changes 16 bits, but the whole instruction word is read and written back, so
// bounds are checked for 4 bytes.
constexpr unsigned int field_bytes_of_word = 4;

// The size the relocations of a section are checked against.
jorb_size_type section_limit(const asection *sec) { return sec->_cooked_size; }

// Has to hold before the contents are read or written at reloc->address, since that address comes
// from the relocation entry. It must also be tested before the address is moved by the output
// offset, because the limit is that of the input section.
bool field_fits(const arelent *reloc, const asection *sec, jorb_size_type bytes) {
  return jorb_range_within(reloc->address, bytes, section_limit(sec));
}

// A symbol without a name matches nothing, so strcmp is not handed a null pointer.
bool named(const asymbol *s, const char *name) { return s->name != nullptr && std::strcmp(s->name, name) == 0; }

// When this holds, the special functions below return jorb_reloc_ok at once, without touching the
// contents themselves.
bool unchanged(arelent *reloc, const asymbol *symbol, asection *sec, jorb *output) {
  return unchanged_external(reloc, symbol, sec, output, false);
}

// Flipping bit 15 and subtracting 0x8000 extends the sign without a branch: 0x7fff becomes 0xffff
// and then 0x7fff again, while 0x8000 becomes 0 and then -0x8000. Bits above the low 16 are
// dropped first, so a whole instruction word can be passed in.
jorb_vma sign_extend16(jorb_vma v) { return ((v & 0xffff) ^ 0x8000) - 0x8000; }

// Reads through the target vector, so the word is taken in the byte order of the input. The caller
// has checked the bounds.
jorb_vma read32(jorb *ajorb, const void *data, jorb_vma at) {
  return ajorb->xvec->jorb_getx32(static_cast<const jorb_byte *>(data) + at);
}
// Cuts the value to 32 bits, because jorb_vma can be wider and a sign-extended address carries
// ones in its upper half.
void write32(jorb *ajorb, void *data, jorb_vma at, jorb_vma v) {
  ajorb->xvec->jorb_putx32(v & 0xffffffffu, static_cast<jorb_byte *>(data) + at);
}

// ---------------------------------------------------------------------------
// The gp value.

// A failed search for "_gp" among an output's symbols is remembered, so a
// section full of GP-relative relocations does not rescan them each time.
struct gp_search_miss {
  // The handle's id, the symbol array and its length together identify the search that failed. If
  // one of them differs, mips_elf_gp_from_symbols scans again, so a replaced or longer symbol
  // table is not mistaken for the old one.
  unsigned int id = 0;
  const asymbol *const *symbols = nullptr;
  unsigned int count = 0;
  // Starts out false, so the zero fields above do not count as a remembered search.
  bool valid = false;
} last_gp_miss;

// Fixes the offset for this back end: a gp made up in a relocatable link lies 0x4000 above the
// start of the output section.
jorb_reloc_status_type mips_elf_resolve_gp(jorb *output, asymbol *symbol, bool relocatable, char **error_message,
                                           jorb_vma *gp) {
  return resolve_gp(output, symbol, relocatable, error_message, gp, 0x4000);
}

// ---------------------------------------------------------------------------
// HI16 relocations waiting for their LO16.  Each is completed at once as if
// its LO16 had a low half of 0, and again when the LO16 of the same section
// comes; a LO16 never writes into the contents of another section.

jorb_hi16_list mips_hi16_pending_list;
// Set by the first MIPS16 jump that is met, so a link with many of them prints the warning once.
bool mips16_link_warned = false;

// The same bounds test for a queued HI16, of which just the offset was kept and not the relocation
// entry.
bool field_fits_at(jorb_vma offset, const asection *sec) {
  return jorb_range_within(offset, field_bytes_of_word, section_limit(sec));
}

// Adding 0x8000 before the shift makes up for the LO16 being sign-extended when the program runs.
// For 0x12348000 the low half counts as -0x8000, so the high half has to be 0x1235: 0x12350000 -
// 0x8000 gives 0x12348000 back. The upper 16 bits of the instruction are kept.
void patch_hi16(jorb *ajorb, void *data, jorb_vma offset, jorb_vma combined) {
  jorb_vma insn = read32(ajorb, data, offset);
  insn = (insn & ~static_cast<jorb_vma>(0xffff)) | (((combined + 0x8000) >> 16) & 0xffff);
  write32(ajorb, data, offset, insn);
}

// Works out the symbol's share of the value, queues it together with the in-place high addend, and
// patches the field provisionally. mips_elf_lo16_reloc patches it again once the low addend is
// known, as the carry into the high half depends on it. A non-null output means a relocatable
// link, here and in the other special functions.
jorb_reloc_status_type mips_elf_hi16_reloc(jorb *ajorb, arelent *reloc, asymbol *symbol, void *data,
                                           asection *sec, jorb *output, char **error_message) {
  if (unchanged(reloc, symbol, sec, output)) return jorb_reloc_ok;

  jorb_reloc_status_type ret = jorb_reloc_ok;
  jorb_vma relocation;
  // "_gp_disp" does not stand for an address of its own: its value is the distance from the
  // relocated place to gp. gp is taken from the output in a relocatable link and otherwise from
  // the handle that gp_owner names.
  if (named(symbol, "_gp_disp")) {
    bool relocatable = output != nullptr;
    jorb *gp_handle = output != nullptr ? output : gp_owner(ajorb, symbol);
    jorb_vma gp;
    ret = mips_elf_resolve_gp(gp_handle, symbol, relocatable, error_message, &gp);
    if (ret != jorb_reloc_ok) return ret;
    relocation = gp - reloc->address;
  } else {
    // The status is kept rather than returned, so the HI16 is still queued and patched and a
    // following LO16 finds its partner; the caller gets the undefined status at the end.
    if (is_undefined(symbol) && output == nullptr) ret = jorb_reloc_undefined;
    // The value of a common symbol is its size, not an address, so it must not be added in.
    relocation = is_common(symbol) ? 0 : symbol->value;
  }
  relocation += output_place(symbol) + reloc->addend;

  // Comes before the word is read and before anything is queued, so an entry outside the section
  // leaves neither a write nor a pending HI16 behind.
  if (!field_fits(reloc, sec, field_bytes_of_word)) return jorb_reloc_outofrange;

  // Pending HI16s of another section can no longer be written to.
  const jorb_vma hi_addend = read32(ajorb, data, reloc->address) & 0xffff;
  // The queue keeps the unshifted high addend and the symbol's value apart, since the LO16 has to
  // add its own low half to their sum before rounding.
  if (!mips_hi16_pending_list.add(sec, data, reloc->address, hi_addend, relocation, reloc->howto->type))
    return jorb_reloc_outofrange;
  // Treats the low half as 0. With a high addend of 1 and a relocation of 0x9000 the sum is
  // 0x19000, which rounds to a high half of 2.
  patch_hi16(ajorb, data, reloc->address, (hi_addend << 16) + relocation);

  // Moves the entry from the input section to its place in the output section. The queue above
  // holds the old offset, which is the one that indexes the contents.
  if (output != nullptr) reloc->address += sec->output_offset;
  return ret;
}

// Completes the HI16s waiting for this section, then relocates the LO16 itself. For "_gp_disp" the
// second step uses a copy of the entry with another addend, so that both halves come from the same
// gp distance. Other symbols go down the generic path with the original entry.
jorb_reloc_status_type mips_elf_lo16_reloc(jorb *ajorb, arelent *reloc, asymbol *symbol, void *data,
                                           asection *sec, jorb *output, char **error_message) {
  // The LO16's own word is read only once it is known to lie in the section.
  if (!field_fits(reloc, sec, field_bytes_of_word)) return jorb_reloc_outofrange;

  bool gp_disp = named(symbol, "_gp_disp");
  bool replaced = false;
  // Changes to the addend and the description go into this copy; what the caller may see of them
  // is copied back at the end.
  arelent copy = *reloc;

  // Read before the LO16 itself is relocated, because relocating it replaces the in-place addend
  // that the HI16s still need.
  jorb_vma lo = sign_extend16(read32(ajorb, data, reloc->address));
  bool paired = false;
  // The callback gets the pending HI16s that belong to this section and these contents. It patches
  // them in full and notes that a partner was found.
  mips_hi16_pending_list.complete(sec, data, [&](const jorb_hi16_pending &n) {
    // The offset is checked again before the write. A HI16 that does not fit is passed over and
    // does not count as paired.
    if (!field_fits_at(n.offset, sec)) return;
    // Here the low addend settles the carry. A high addend of 1, a value of 0x9000 and a low half
    // of 0xe000 (-0x2000) give 0x17000, which rounds to a high half of 1, where the provisional
    // patch without the low half had stored 2.
    jorb_vma combined = (n.hi_addend << 16) + lo + n.value;
    // A PC-relative pair is measured from the address of the LO16, so the subtraction is made here
    // and not when the HI16 was queued.
    if (reloc->howto->pc_relative) combined -= reloc->address;
    patch_hi16(ajorb, data, n.offset, combined);
    paired = true;
    // The HI16 has already worked out the distance to gp, and the LO16 takes it over as its
    // addend. With several HI16s the value of the last one stays.
    if (gp_disp) {
      copy.addend = n.value;
      replaced = true;
    }
  });
  if (!paired && gp_disp) {
    // A "_gp_disp" LO16 without its HI16.
    jorb *gp_handle = output != nullptr ? output : ajorb;
    jorb_vma gp;
    jorb_reloc_status_type ret = mips_elf_resolve_gp(gp_handle, symbol, true, error_message, &gp);
    if (ret != jorb_reloc_ok) return ret;
    jorb_vma value = gp - reloc->address + output_place(symbol) + reloc->addend;
    copy.addend = value - 4;
    replaced = true;
  }

  // Without a new addend the original entry can be used, and the caller goes on with it if the
  // generic path asks for that.
  if (!replaced) return jorb_elf_generic_reloc(ajorb, reloc, symbol, data, sec, output, error_message);

  // The copy is applied here: the caller would go on with the original.
  jorb_reloc_status_type r = jorb_elf_generic_reloc(ajorb, &copy, symbol, data, sec, output, error_message);
  // jorb_reloc_continue means the generic path left the calculation to its caller. That is done
  // here with a description that has no special function, since the present one would lead back
  // into this function.
  if (r == jorb_reloc_continue) {
    copy.howto = reloc->howto->pc_relative ? &plain_rel_lo16_howto : &plain_lo16_howto;
    r = jorb_perform_relocation(ajorb, &copy, data, sec, output, error_message);
  }
  // The address follows whatever the calls above made of it. The addend is passed back just for a
  // relocatable link, where the entry goes on to the output; otherwise the caller's entry keeps
  // its own.
  reloc->address = copy.address;
  if (output != nullptr) reloc->addend = copy.addend;
  return r;
}

// A defined symbol that no other module can take, which a GOT16 reaches
// through a page entry as it reaches its section's symbol.
bool got16_local_symbol(const asymbol *s) {
  return (s->flags & (SYM_GLOBAL | SYM_WEAK)) == 0 && s->section != nullptr && !jorb_is_und_section(s->section) &&
         !jorb_is_com_section(s->section);
}

// Relocates a GOT16 just where it acts as the high half of a local address, by handing it to
// mips_elf_hi16_reloc, so that the next LO16 of the section completes it. That needs a relocatable
// link; with a null output, an entry that unchanged does not settle ends in jorb_reloc_dangerous.
// The message is a string constant, which the caller must neither change nor free.
jorb_reloc_status_type mips_elf_got16_reloc(jorb *ajorb, arelent *reloc, asymbol *symbol, void *data,
                                            asection *sec, jorb *output, char **error_message) {
  if (unchanged(reloc, symbol, sec, output)) return jorb_reloc_ok;
  // A local GOT16 pairs with the following LO16 like a HI16: against its
  // section's symbol, or against a local label kept because the section's
  // contents may be merged.
  if (output != nullptr && (is_section_symbol(symbol) || got16_local_symbol(symbol)))
    return mips_elf_hi16_reloc(ajorb, reloc, symbol, data, sec, output, error_message);
  // Anything else needs the global offset table of a link.
  *error_message = const_cast<char *>(JORB_TEXT("GOT16 relocation needs the global offset table of a link"));
  return jorb_reloc_dangerous;
}

// Finds gp first and leaves the arithmetic to mips_elf_gprel16_apply. If gp cannot be resolved,
// the status goes straight back and the contents stay as they were.
jorb_reloc_status_type mips_elf_gprel16_reloc(jorb *ajorb, arelent *reloc, asymbol *symbol, void *data,
                                              asection *sec, jorb *output, char **error_message) {
  if (unchanged(reloc, symbol, sec, output)) return jorb_reloc_ok;
  bool relocatable = output != nullptr;
  jorb *gp_handle = relocatable ? output : gp_owner(ajorb, symbol);
  jorb_vma gp;
  jorb_reloc_status_type ret = mips_elf_resolve_gp(gp_handle, symbol, relocatable, error_message, &gp);
  if (ret != jorb_reloc_ok) return ret;
  return mips_elf_gprel16_apply(ajorb, symbol, reloc, sec, relocatable, data, gp);
}

jorb_reloc_status_type mips_elf_gprel32_reloc(jorb *ajorb, arelent *reloc, asymbol *symbol, void *data,
                                              asection *sec, jorb *output, char **error_message) {
  // In a relocatable link a symbol other than a section symbol is refused when its entry has no
  // addend. The test comes before gp is looked up, and neither the entry nor the contents are
  // changed.
  if (output != nullptr && !is_section_symbol(symbol) && reloc->addend == 0) {
    *error_message = const_cast<char *>(JORB_TEXT("32bits gp relative relocation occurs for an external symbol"));
    return jorb_reloc_outofrange;
  }
  bool relocatable = output != nullptr;
  jorb_vma gp;
  // A relocatable link takes the output's gp as it stands, even if it is 0. Unlike the 16-bit form
  // it does not go through mips_elf_resolve_gp, so no gp is made up here.
  if (relocatable) {
    gp = _jorb_get_gp_value(output);
  } else {
    jorb_reloc_status_type ret = mips_elf_resolve_gp(gp_owner(ajorb, symbol), symbol, false, error_message, &gp);
    if (ret != jorb_reloc_ok) return ret;
  }
  return mips_elf_gprel32_apply(ajorb, symbol, reloc, sec, relocatable, data, gp);
}

// Applies a 64-bit relocation as a 32-bit one on the low word and fills the high word with its
// sign.
jorb_reloc_status_type mips_elf_64bit_reloc(jorb *ajorb, arelent *reloc, asymbol *symbol, void *data,
                                            asection *sec, jorb *output, char **error_message) {
  // The generic path may settle the relocation by itself; just jorb_reloc_continue leads on to the
  // two-word calculation.
  jorb_reloc_status_type r = jorb_elf_generic_reloc(ajorb, reloc, symbol, data, sec, output, error_message);
  if (r != jorb_reloc_continue) return r;
  if (!field_fits(reloc, sec, 8)) return jorb_reloc_outofrange;

  // The low word gets an ordinary 32-bit relocation; the high word its sign.
  bool big = jorb_big_endian(ajorb);
  jorb_vma address = reloc->address;
  // The low word is the second one in big-endian order and the first in little-endian: for address
  // 0x20 it lies at 0x24 or at 0x20.
  jorb_vma low_at = address + (big ? 4 : 0);
  jorb_vma high_at = address + (big ? 0 : 4);
  arelent low = *reloc;
  low.address = low_at;
  low.howto = &mips_elf32_howto_table[R_MIPS_32];
  // A status other than ok does not stop the work: the high word is still written so that it
  // matches the low one, and the status is returned at the end.
  r = jorb_perform_relocation(ajorb, &low, data, sec, output, error_message);
  jorb_vma word = read32(ajorb, data, low_at);
  // A low word of 0x80001000 gives a high word of 0xffffffff, and 0x00401000 gives 0. This is the
  // sign extension that 32-bit addresses take in 64-bit registers.
  write32(ajorb, data, high_at, (word & 0x80000000u) ? 0xffffffffu : 0);
  if (output != nullptr) {
    // Built from the address saved before the split, because the address in the copy belongs to
    // the low word, which is 4 bytes further on in big-endian order.
    reloc->address = address + sec->output_offset;
    reloc->addend = low.addend;
  }
  return r;
}

// A MIPS16 jump is not applied in a link of this kind: after the one-time warning it is reported
// as undefined, and the contents are left alone.
jorb_reloc_status_type mips_elf_mips16_jump_reloc(jorb *ajorb, arelent *reloc, asymbol *symbol, void *,
                                                  asection *sec, jorb *output, char **) {
  if (unchanged(reloc, symbol, sec, output)) return jorb_reloc_ok;
  warn_mips16_link(&mips16_link_warned, ajorb, sec);
  return jorb_reloc_undefined;
}

// Takes the same steps to find gp as the 16-bit form; the difference is the apply function, which
// deals with the immediate being split over two half-words.
jorb_reloc_status_type mips_elf_mips16_gprel_reloc(jorb *ajorb, arelent *reloc, asymbol *symbol, void *data,
                                                   asection *sec, jorb *output, char **error_message) {
  if (unchanged(reloc, symbol, sec, output)) return jorb_reloc_ok;
  bool relocatable = output != nullptr;
  jorb *gp_handle = relocatable ? output : gp_owner(ajorb, symbol);
  jorb_vma gp;
  jorb_reloc_status_type ret = mips_elf_resolve_gp(gp_handle, symbol, relocatable, error_message, &gp);
  if (ret != jorb_reloc_ok) return ret;
  return mips16_gprel_apply(ajorb, reloc, symbol, data, sec, relocatable, gp);
}

}  // namespace

// Describes a constructor table entry of 8 bytes that holds a 32-bit value.
// mips_elf32_reloc_type_lookup returns it for JORB_RELOC_CTOR when the ABI flags ask for it, and
// mips_elf_64bit_reloc fills both words.
const reloc_howto_type mips_elf32_ctor64_howto = JORB_HOWTO(R_MIPS_64, 0, 4, 32, false, 0, complain_overflow_signed,
                                                            mips_elf_64bit_reloc, "R_MIPS_64", true, 0xffffffff,
                                                            0xffffffff, false);

// Takes the gp already set on the output, or else the address of the symbol "_gp", which is then
// stored in the output so that later calls end at the first test. A gp of 0 counts as not set. On
// failure *gp_out is left unwritten.
jorb_boolean mips_elf_gp_from_symbols(jorb *output, jorb_vma *gp_out) {
  jorb_vma gp = _jorb_get_gp_value(output);
  if (gp != 0) {
    *gp_out = gp;
    return true;
  }
  asymbol **symbols = jorb_get_outsymbols(output);
  unsigned int count = jorb_get_symcount(output);
  // Returns without remembering a miss, so the search still runs once the output has symbols.
  if (symbols == nullptr || count == 0) return false;
  if (last_gp_miss.valid && last_gp_miss.id == output->id && last_gp_miss.symbols == symbols &&
      last_gp_miss.count == count)
    return false;
  for (unsigned int i = 0; i < count; i++) {
    const asymbol *s = symbols[i];
    // The test of the first character spares a strcmp call for names that do not begin with an
    // underscore.
    if (s->name != nullptr && s->name[0] == '_' && std::strcmp(s->name, "_gp") == 0) {
      // Symbol values are relative to their section, so the section's address is added; a symbol
      // without a section is taken at its bare value.
      gp = s->value + (s->section != nullptr ? s->section->vma : 0);
      _jorb_set_gp_value(output, gp);
      *gp_out = gp;
      return true;
    }
  }
  // Every later GP-relative relocation reports the missing "_gp" again,
  // rather than computing with a made-up value.
  last_gp_miss = {output->id, symbols, count, true};
  return false;
}

// Adds the symbol's distance from gp to the 16-bit field. The caller supplies gp, already
// resolved. For a symbol at 0x10008010 with gp 0x10010000 and no addend, the distance is -0x7ff0
// and the field becomes 0x8010.
jorb_reloc_status_type mips_elf_gprel16_apply(jorb *ajorb, asymbol *symbol, arelent *reloc, asection *sec,
                                              jorb_boolean relocatable, void *data, jorb_vma gp) {
  jorb_vma symaddr = (is_common(symbol) ? 0 : symbol->value) + output_place(symbol);
  if (!field_fits(reloc, sec, 4)) return jorb_reloc_outofrange;

  jorb_vma insn = read32(ajorb, data, reloc->address);
  // A src_mask of 0 means the addend is in the entry alone. Otherwise the in-place addend is added
  // to it, and the sum is sign-extended from 16 bits.
  jorb_vma val = reloc->howto->src_mask == 0 ? reloc->addend : sign_extend16(insn + reloc->addend);
  // In a relocatable link a symbol other than a section symbol stays in the entry for the next
  // link, so its address and gp are left out now; adding them here would count them twice.
  if (!relocatable || is_section_symbol(symbol)) val += symaddr - gp;
  insn = (insn & ~static_cast<jorb_vma>(0xffff)) | (val & 0xffff);
  write32(ajorb, data, reloc->address, insn);

  // Returns before the range check, so a relocatable link does not report an overflow from here.
  if (relocatable) {
    reloc->address += sec->output_offset;
    return jorb_reloc_ok;
  }
  // Looks at the distance as a signed 32-bit number, which has to lie between -0x8000 and 0x7fff.
  // The field has been written by then, so on overflow the contents hold the low 16 bits.
  auto s = static_cast<std::int32_t>(static_cast<std::uint32_t>(val));
  if (s > 0x7fff || s < -0x8000) return jorb_reloc_overflow;
  return jorb_reloc_ok;
}

// The 32-bit counterpart of mips_elf_gprel16_apply. The field holds a full word, so the in-place
// addend needs no sign extension, and a result beyond 32 bits is cut by write32 without an
// overflow status.
jorb_reloc_status_type mips_elf_gprel32_apply(jorb *ajorb, asymbol *symbol, arelent *reloc, asection *sec,
                                              jorb_boolean relocatable, void *data, jorb_vma gp) {
  jorb_vma symaddr = (is_common(symbol) ? 0 : symbol->value) + output_place(symbol);
  if (!field_fits(reloc, sec, 4)) return jorb_reloc_outofrange;
  jorb_vma val = reloc->howto->src_mask == 0 ? 0 : read32(ajorb, data, reloc->address);
  val += reloc->addend;
  if (!relocatable || is_section_symbol(symbol)) val += symaddr - gp;
  write32(ajorb, data, reloc->address, val);
  if (relocatable) reloc->address += sec->output_offset;
  return jorb_reloc_ok;
}

// Builds one nameless row for each of the 256 type numbers on the first call. The table is static,
// so the returned pointers stay valid while the program runs, and the mask keeps the index inside
// it.
const reloc_howto_type *mips_elf_unnamed_howto(unsigned int type) {
  static const auto table = [] {
    struct {
      reloc_howto_type h[256];
    } t{};
    for (unsigned int i = 0; i < 256; i++) t.h[i] = empty(i);
    return t;
  }();
  return &table.h[type & 0xff];
}

// Gives the thread-local relocations a name for listings, although applying one is answered by the
// unsupported-relocation function. Returns null for a number outside the list, so the caller can
// fall back on a nameless row.
const reloc_howto_type *mips_elf_tls_howto(unsigned int type) {
  // The MIPS ABI numbers: the 32- and 64-bit module and offset words, the
  // GOT and hi/lo forms, and their MIPS16 and microMIPS counterparts.
  static constexpr struct {
    unsigned int type;
    const char *name;
  } names[] = {
      {38, "R_MIPS_TLS_DTPMOD32"},       {39, "R_MIPS_TLS_DTPREL32"},       {40, "R_MIPS_TLS_DTPMOD64"},
      {41, "R_MIPS_TLS_DTPREL64"},       {42, "R_MIPS_TLS_GD"},             {43, "R_MIPS_TLS_LDM"},
      {44, "R_MIPS_TLS_DTPREL_HI16"},    {45, "R_MIPS_TLS_DTPREL_LO16"},    {46, "R_MIPS_TLS_GOTTPREL"},
      {47, "R_MIPS_TLS_TPREL32"},        {48, "R_MIPS_TLS_TPREL64"},        {49, "R_MIPS_TLS_TPREL_HI16"},
      {50, "R_MIPS_TLS_TPREL_LO16"},     {106, "R_MIPS16_TLS_GD"},          {107, "R_MIPS16_TLS_LDM"},
      {108, "R_MIPS16_TLS_DTPREL_HI16"}, {109, "R_MIPS16_TLS_DTPREL_LO16"}, {110, "R_MIPS16_TLS_GOTTPREL"},
      {111, "R_MIPS16_TLS_TPREL_HI16"},  {112, "R_MIPS16_TLS_TPREL_LO16"},  {162, "R_MICROMIPS_TLS_GD"},
      {163, "R_MICROMIPS_TLS_LDM"},      {164, "R_MICROMIPS_TLS_DTPREL_HI16"}, {165, "R_MICROMIPS_TLS_DTPREL_LO16"},
      {166, "R_MICROMIPS_TLS_GOTTPREL"}, {169, "R_MICROMIPS_TLS_TPREL_HI16"}, {170, "R_MICROMIPS_TLS_TPREL_LO16"},
  };
  // Row i is built from names[i], and the search below depends on the two arrays keeping the same
  // order.
  static const auto table = [] {
    struct {
      reloc_howto_type h[std::size(names)];
    } t{};
    for (std::size_t i = 0; i < std::size(names); i++)
      t.h[i] = JORB_HOWTO(names[i].type, 0, 0, 0, false, 0, dont, _jorb_elf_unsupported_reloc, names[i].name, false,
                          0, 0, false);
    return t;
  }();
  for (std::size_t i = 0; i < std::size(names); i++)
    if (names[i].type == type) return &table.h[i];
  return nullptr;
}

// Tries the separate constants, then the main table, then the TLS names, and last the nameless
// rows, so the result is not null for whatever number is passed. The second parameter is unused:
// REL and RELA entries share their descriptions.
const reloc_howto_type *mips_elf32_rtype_to_howto(unsigned int type, jorb_boolean) {
  switch (type) {
    case R_MIPS16_26: return &mips16_jump_howto;
    case R_MIPS16_GPREL: return &mips16_gprel_howto;
    case R_MIPS_PC32: return &pc32_howto;
    case R_MIPS_PC64: return &pc64_howto;
    case R_MIPS_GNU_REL16_S2: return &rel16_s2_howto;
    case R_MIPS_GNU_REL_LO16: return &rel_lo16_howto;
    case R_MIPS_GNU_REL_HI16: return &rel_hi16_howto;
    case R_MIPS_GNU_VTINHERIT: return &vtinherit_howto;
    case R_MIPS_GNU_VTENTRY: return &vtentry_howto;
    default: break;
  }
  // This bound is what makes the direct index into the table valid.
  if (type < R_MIPS_max) return &mips_elf32_howto_table[type];
  if (const reloc_howto_type *tls = mips_elf_tls_howto(type)) return tls;
  // A type from a damaged file: its users report it as unsupported.
  return mips_elf_unnamed_howto(type);
}

// The low 8 bits of an ELF32 r_info hold the type and the rest the symbol index. For a GP-relative
// entry against a section symbol, the addend becomes the gp of the input file, because the offset
// stored in the instruction was measured from that gp; the apply function then subtracts the gp of
// the output.
void mips_elf32_info_to_howto_rel(jorb *ajorb, arelent *cache, Elf_Internal_Rela *dst) {
  auto type = static_cast<unsigned int>(dst->r_info & 0xff);
  cache->howto = mips_elf32_rtype_to_howto(type, false);
  // Taken now: the linker may lose track of the input handle later.
  if ((type == R_MIPS_GPREL16 || type == R_MIPS_LITERAL) && cache->sym_ptr_ptr != nullptr &&
      *cache->sym_ptr_ptr != nullptr && is_section_symbol(*cache->sym_ptr_ptr))
    cache->addend = elf_tdata(ajorb)->gp;
}

void mips_elf32_info_to_howto_rela(jorb *ajorb, arelent *cache, Elf_Internal_Rela *dst) {
  mips_elf32_info_to_howto_rel(ajorb, cache, dst);
}

// Searches the list of plain pairs first, then the codes whose descriptions lie outside the table.
// An unknown code sets jorb_error_bad_value and returns null, so callers have to check the result.
const reloc_howto_type *mips_elf32_reloc_type_lookup(jorb *ajorb, jorb_reloc_code_real_type code) {
  static constexpr struct {
    jorb_reloc_code_real_type code;
    unsigned int type;
  } map[] = {
      {JORB_RELOC_NONE, R_MIPS_NONE},
      {JORB_RELOC_16, R_MIPS_16},
      {JORB_RELOC_32, R_MIPS_32},
      {JORB_RELOC_64, R_MIPS_64},
      {JORB_RELOC_MIPS_JMP, R_MIPS_26},
      {JORB_RELOC_HI16_S, R_MIPS_HI16},
      {JORB_RELOC_LO16, R_MIPS_LO16},
      {JORB_RELOC_GPREL16, R_MIPS_GPREL16},
      {JORB_RELOC_MIPS_LITERAL, R_MIPS_LITERAL},
      {JORB_RELOC_MIPS_GOT16, R_MIPS_GOT16},
      {JORB_RELOC_16_PCREL, R_MIPS_PC16},
      {JORB_RELOC_MIPS_CALL16, R_MIPS_CALL16},
      {JORB_RELOC_GPREL32, R_MIPS_GPREL32},
      {JORB_RELOC_MIPS_GOT_HI16, R_MIPS_GOT_HI16},
      {JORB_RELOC_MIPS_GOT_LO16, R_MIPS_GOT_LO16},
      {JORB_RELOC_MIPS_CALL_HI16, R_MIPS_CALL_HI16},
      {JORB_RELOC_MIPS_CALL_LO16, R_MIPS_CALL_LO16},
      {JORB_RELOC_MIPS_SUB, R_MIPS_SUB},
      {JORB_RELOC_MIPS_GOT_PAGE, R_MIPS_GOT_PAGE},
      {JORB_RELOC_MIPS_GOT_OFST, R_MIPS_GOT_OFST},
      {JORB_RELOC_MIPS_GOT_DISP, R_MIPS_GOT_DISP},
  };
  // The type in the list is used as an index into the main table, so a number from outside that
  // table belongs in the switch below instead.
  for (const auto &m : map)
    if (m.code == code) return &mips_elf32_howto_table[m.type];
  switch (code) {
    case JORB_RELOC_MIPS16_GPREL: return &mips16_gprel_howto;
    case JORB_RELOC_32_PCREL: return &pc32_howto;
    case JORB_RELOC_64_PCREL: return &pc64_howto;
    case JORB_RELOC_16_PCREL_S2: return &rel16_s2_howto;
    case JORB_RELOC_MIPS16_JMP: return &mips16_jump_howto;
    case JORB_RELOC_PCREL_HI16_S: return &rel_hi16_howto;
    case JORB_RELOC_PCREL_LO16: return &rel_lo16_howto;
    case JORB_RELOC_VTABLE_INHERIT: return &vtinherit_howto;
    case JORB_RELOC_VTABLE_ENTRY: return &vtentry_howto;
    // A constructor entry is as wide as a pointer, so the choice depends on the ABI flags in the
    // handle's header. A handle that is not ELF has no such header to look at and gets the 32-bit
    // form.
    case JORB_RELOC_CTOR:
      // O64 and EABI64 (and EABI32, which shares a bit) take 64-bit pointers.
      if (is_elf_handle(ajorb) && (elf_elfheader(ajorb)->e_flags & (E_MIPS_ABI_O64 | E_MIPS_ABI_EABI64)) != 0)
        return &mips_elf32_ctor64_howto;
      return &mips_elf32_howto_table[R_MIPS_32];
    default: break;
  }
  jorb_set_error(jorb_error_bad_value);
  return nullptr;
}

// Decides by the identity of the target vector: the plain big and little vectors count as IRIX 5,
// while other vectors, the "trad" pair among them, do not.
int mips_elf32_irix_compat(jorb *ajorb) {
  return ajorb->xvec == &jorb_elf32_bigmips_vec || ajorb->xvec == &jorb_elf32_littlemips_vec ? ict_irix5 : ict_none;
}

// Accepts an ELF32 MIPS file and sets its machine from the header flags. A file with EF_MIPS_ABI2
// set is n32 and is refused here.
jorb_boolean mips_elf32_object_p(jorb *ajorb) {
  // Local and global symbols may be mixed in IRIX symbol tables.
  if (mips_is_irix_compat(ajorb)) elf_tdata(ajorb)->bad_symtab = true;
  std::uint32_t flags = elf_elfheader(ajorb)->e_flags;
  if ((flags & EF_MIPS_ABI2) != 0) return false;
  return jorb_default_set_arch_mach(ajorb, jorb_arch_mips, mips_elf_mach_from_flags(flags));
}

// What mips_elf32_object_p takes, from the header alone.
jorb_boolean mips_elf32_quick_header(const Elf_Internal_Ehdr *header) {
  // These two tests mirror mips_elf32_object_p and have to change together with it, or the quick
  // answer and the full recognition would disagree. The lookup stands in for setting the
  // architecture, as there is no handle to set it on.
  if ((header->e_flags & EF_MIPS_ABI2) != 0) return false;
  return jorb_lookup_arch(jorb_arch_mips, mips_elf_mach_from_flags(header->e_flags)) != nullptr;
}

// Names that begin with '$', such as "$L12", are local on MIPS in addition to those the general
// ELF rule takes. The name must not be null; an empty one goes on to the general rule.
jorb_boolean mips_elf32_is_local_label_name(jorb *ajorb, const char *name) {
  if (name[0] == '$') return true;
  return _jorb_elf_is_local_label_name(ajorb, name);
}

// The exact size check identifies the layout and also keeps the fixed offsets inside the note: the
// registers begin at 72 and take 180 bytes, ending at 252 of 256. They become the ".reg" section,
// addressed by file position instead of being copied.
jorb_boolean mips_elf32_grok_prstatus(jorb *ajorb, Elf_Internal_Note *note) {
  if (note->descsz != 256) return false;
  const jorb_target *x = ajorb->xvec;
  elf_tdata(ajorb)->core_signal = static_cast<int>(x->jorb_getx16(note->descdata + 12));
  elf_tdata(ajorb)->core_pid = static_cast<int>(x->jorb_getx32(note->descdata + 24));
  return _jorb_elfcore_make_pseudosection(ajorb, ".reg", 180, static_cast<file_ptr>(note->descpos + 72));
}

// The program name takes bytes 32 to 47 and the command line bytes 48 to 127, which is exactly the
// end of the 128-byte note. Both copies are bounded by the field width, since a full field need
// not end in a zero byte.
jorb_boolean mips_elf32_grok_psinfo(jorb *ajorb, Elf_Internal_Note *note) {
  if (note->descsz != 128) return false;
  elf_obj_tdata *t = elf_tdata(ajorb);
  t->core_program = _jorb_elfcore_strndup(ajorb, note->descdata + 32, 16);
  t->core_command = _jorb_elfcore_strndup(ajorb, note->descdata + 48, 80);
  trim_core_command(t->core_command);
  return true;
}

// Turns the relocations of a data section into 12-byte records in relsec: a 4-byte offset in the
// output section, then 8 bytes with the name of the section the target lies in. Just R_MIPS_32 and
// R_MIPS_64 can be expressed this way; another type fails the call and sets *errmsg. Other
// failures return false with *errmsg still null.
jorb_boolean jorb_mips_elf32_make_embedded_relocs(jorb *ajorb, jorb_link_info *info, asection *datasec,
                                                  asection *relsec, char **errmsg) {
  JORB_ASSERT(info == nullptr || !info->relocateable);
  *errmsg = nullptr;
  // With nothing to convert, relsec is left as it is and gets no contents.
  if (datasec->reloc_count == 0) return true;

  elf_obj_tdata *t = elf_tdata(ajorb);
  Elf_Internal_Shdr *symtab_hdr = &t->symtab_hdr;
  Elf_Internal_Sym *locals = nullptr;
  // sh_info is the index of the first symbol that is not local, so it is also the number of local
  // symbols to read.
  if (symtab_hdr->sh_info != 0) {
    locals = jorb_elf_get_elf_syms(ajorb, symtab_hdr, symtab_hdr->sh_info, 0, nullptr, nullptr, nullptr);
    if (locals == nullptr) return false;
  }
  // The exits after this point go through here so that the local symbols are freed; free accepts
  // the null pointer left when there were none. The raw relocations are freed separately.
  auto done = [&](jorb_boolean ok) {
    std::free(locals);
    return ok;
  };

  // The section's relocations as the file has them.
  const elf_size_info *s = get_elf_backend_data(ajorb)->s;
  const Elf_Internal_Shdr *rel_hdr = &elf_rel_header(elf_section_data(datasec));
  // The entry size tells REL from RELA.
  bool rela = rel_hdr->sh_entsize == s->sizeof_rela;
  // An entry size that fits neither form is rejected first, which also keeps a size of 0 away from
  // the division. The division then makes sure that the file holds as many entries as reloc_count
  // says, since the loop reads that many.
  if ((!rela && rel_hdr->sh_entsize != s->sizeof_rel) || rel_hdr->sh_size / rel_hdr->sh_entsize < datasec->reloc_count) {
    jorb_set_error(jorb_error_bad_value);
    return done(false);
  }
  jorb_byte *ext = elf_read_malloc(ajorb, rel_hdr->sh_offset, rel_hdr->sh_size);
  if (ext == nullptr) return done(false);

  // If count times 12 does not fit the size type, the result is empty and is handled like a failed
  // allocation, instead of yielding a buffer that is too small.
  auto bytes = jorb_checked_mul<jorb_size_type>(datasec->reloc_count, 12);
  relsec->contents = bytes ? static_cast<jorb_byte *>(jorb_alloc(ajorb, *bytes)) : nullptr;
  if (relsec->contents == nullptr) {
    std::free(ext);
    return done(false);
  }

  jorb_byte *p = relsec->contents;
  // The output pointer advances by 12 in step with the index, matching the size allocated above.
  for (unsigned int i = 0; i < datasec->reloc_count; i++, p += 12) {
    Elf_Internal_Rela irel;
    (rela ? s->swap_reloca_in : s->swap_reloc_in)(ajorb, ext + static_cast<std::size_t>(i) * rel_hdr->sh_entsize,
                                                  &irel);
    auto type = static_cast<unsigned int>(irel.r_info & 0xff);
    if (type != R_MIPS_32 && type != R_MIPS_64) {
      *errmsg = const_cast<char *>(JORB_TEXT("unsupported reloc type"));
      jorb_set_error(jorb_error_bad_value);
      std::free(ext);
      return done(false);
    }
    // The symbol index fills the bits above the 8-bit type: an r_info of 0x0502 means symbol 5
    // with type 2.
    auto r_symndx = static_cast<unsigned long>(irel.r_info >> 8);
    asection *targetsec = nullptr;
    if (r_symndx < symtab_hdr->sh_info) {
      targetsec = jorb_section_from_elf_index(ajorb, locals[r_symndx].st_shndx);
    } else {
      // A global's target is where its link entry is defined; an undefined
      // one (defined by a shared object, say) has none.  The entries cover
      // the whole table when it mixes locals and globals.
      const jorb_size_type nsyms = symtab_hdr->sh_entsize != 0 ? symtab_hdr->sh_size / symtab_hdr->sh_entsize : 0;
      // The link entries normally start at the first global symbol: with sh_info 10, symbol 12 has
      // entry 2. In a mixed table they start at 0 and symbol 12 has entry 12.
      const unsigned long first = t->bad_symtab ? 0 : symtab_hdr->sh_info;
      elf_link_hash_entry *h =
          t->sym_hashes != nullptr && r_symndx < nsyms ? elf_follow(t->sym_hashes[r_symndx - first]) : nullptr;
      // A missing entry is reported, but the record is still written, with its name left as zeros.
      if (h == nullptr)
        jorb_assert("jorb/elf32-mips", __LINE__);
      else if (h->root.type == jorb_link_hash_defined || h->root.type == jorb_link_hash_defweak)
        targetsec = h->root.u.def.section;
    }
    // The lowest bit of the offset marks a 64-bit relocation, which leaves the address readable
    // because such words lie at even offsets: 0x100 is stored as 0x101.
    ajorb->xvec->jorb_putx32(irel.r_offset + datasec->output_offset + (type == R_MIPS_64 ? 1 : 0), p);
    // Clears the name field, so a relocation without a target section leaves eight zero bytes
    // instead of whatever the allocation held.
    std::memset(p + 4, 0, 8);
    if (targetsec != nullptr) {
      // The name of the output section is preferred, as that is the section found in the linked
      // file; the input name serves when none is assigned. ".data" is padded with three zeros,
      // while a name of eight or more characters fills the field without a terminator, so readers
      // must stop after 8 bytes.
      const char *name = targetsec->output_section != nullptr ? targetsec->output_section->name : targetsec->name;
      std::strncpy(reinterpret_cast<char *>(p + 4), name, 8);
    }
  }
  std::free(ext);
  return done(true);
}

// ---------------------------------------------------------------------------
// Helpers the ELF64 special functions share.

bool mips_elf_gprel16_special_p(const reloc_howto_type *howto) {
  // The function compared against has internal linkage, so other files cannot take its address and
  // have to ask here.
  return howto != nullptr && howto->special_function == mips_elf_gprel16_reloc;
}

namespace mips_reloc {

// Finds gp in this order: the value set on the output, then a made-up one for a relocatable link,
// then the symbol "_gp" for a final one. *gp is written on each path, with 0 where none is found.
jorb_reloc_status_type resolve_gp(jorb *output, asymbol *symbol, bool relocatable, char **error_message,
                                  jorb_vma *gp, jorb_vma made_up_bias) {
  // In a final link an undefined symbol is reported as such before gp is looked for, so the
  // missing symbol is not hidden by a complaint about gp.
  if (is_undefined(symbol) && !relocatable) {
    *gp = 0;
    return jorb_reloc_undefined;
  }
  *gp = _jorb_get_gp_value(output);
  if (*gp != 0) return jorb_reloc_ok;
  // Only a section symbol needs a gp here, because the GP-relative apply functions leave gp out
  // for other symbols in a relocatable link. With an output section at 0 and a bias of 0x4000 gp
  // becomes 0x4000, and it is stored so that later relocations use the same one.
  if (relocatable) {
    if (is_section_symbol(symbol)) {
      *gp = output_vma(symbol->section) + made_up_bias;
      _jorb_set_gp_value(output, *gp);
    }
    return jorb_reloc_ok;
  }
  // The search scans the symbols of the handle passed as output, which in a final link is the one
  // the callers got from gp_owner.
  if (!mips_elf_gp_from_symbols(output, gp)) {
    *error_message = const_cast<char *>(JORB_TEXT("GP relative relocation when _gp not defined"));
    return jorb_reloc_dangerous;
  }
  return jorb_reloc_ok;
}

// Gathers the split immediate into a plain word, lets mips_elf_gprel16_apply relocate it in place,
// and scatters the result again.
jorb_reloc_status_type mips16_gprel_apply(jorb *ajorb, arelent *reloc, asymbol *symbol, void *data, asection *sec,
                                          bool relocatable, jorb_vma gp) {
  if (!field_fits(reloc, sec, 4)) return jorb_reloc_outofrange;
  // The EXTEND half-word and the instruction half-word become one word that
  // relocates like a GPREL16, and are split back afterwards.
  auto *bytes = static_cast<jorb_byte *>(data);
  // Saved because mips_elf_gprel16_apply moves reloc->address in a relocatable link, while the
  // contents must still be split at the old place.
  jorb_vma at = reloc->address;
  const jorb_target *x = ajorb->xvec;
  jorb_vma extend = x->jorb_getx16(bytes + at);
  jorb_vma insn = x->jorb_getx16(bytes + at + 2);
  // Bits 4-0 of the EXTEND half-word become bits 15-11, its bits 10-5 stay where they are, and the
  // low 5 bits come from the instruction. An EXTEND field of 0x222 with an instruction field of
  // 0x14 gives 0x1000 + 0x220 + 0x14 = 0x1234. The word overwrites both half-words for the moment;
  // their opcode bits survive in the two locals.
  write32(ajorb, data, at, ((extend & 0x1f) << 11) | (extend & 0x7e0) | (insn & 0x1f));
  // The status is held back, because the half-words have to be restored even after an overflow.
  jorb_reloc_status_type ret = mips_elf_gprel16_apply(ajorb, symbol, reloc, sec, relocatable, data, gp);
  jorb_vma r = read32(ajorb, data, at);
  // Undoes the packing: the opcode bits come from the saved half-words and the immediate bits from
  // the relocated word.
  x->jorb_putx16((extend & 0xf800) | ((r >> 11) & 0x1f) | (r & 0x7e0), bytes + at);
  x->jorb_putx16((insn & 0xffe0) | (r & 0x1f), bytes + at + 2);
  return ret;
}

// The caller owns the flag, so the warning appears once per flag and not once per relocation.
void warn_mips16_link(bool *warned, jorb *ajorb, asection *sec) {
  if (*warned) return;
  *warned = true;
  // Names the format of the output file if the section already has a place in one, and otherwise
  // that of the input.
  const jorb *owner =
      sec->output_section != nullptr && sec->output_section->owner != nullptr ? sec->output_section->owner : ajorb;
  (*_jorb_error_handler)(JORB_TEXT("Linking mips16 objects into %s format is not supported"), owner->xvec->name);
}

// Removes a single trailing space, so "ls -l " becomes "ls -l". A null pointer from a failed copy
// and an empty string are both left alone.
void trim_core_command(char *command) {
  if (command == nullptr) return;
  std::size_t n = std::strlen(command);
  if (n > 0 && command[n - 1] == ' ') command[n - 1] = '\0';
}

}  // namespace mips_reloc

namespace {

// Starts from the settings shared by the MIPS back ends and replaces those that differ for ELF32.
// Being constexpr, it lets the result be a constant.
constexpr elf_backend_data make_backend() {
  elf_backend_data b = mips_elf_backend_base();
  b.elf_info_to_howto = mips_elf32_info_to_howto_rela;
  b.elf_info_to_howto_rel = mips_elf32_info_to_howto_rel;
  b.elf_backend_object_p = mips_elf32_object_p;
  b.elf_backend_quick_header = mips_elf32_quick_header;
  b.elf_backend_grok_prstatus = mips_elf32_grok_prstatus;
  b.elf_backend_grok_psinfo = mips_elf32_grok_psinfo;
  b.elf_backend_mips_irix_compat = mips_elf32_irix_compat;
  b.elf_backend_mips_rtype_to_howto = mips_elf32_rtype_to_howto;
  b.elf_backend_ecoff_debug_swap = &mips_elf32_ecoff_debug_swap;
  b.s = &_jorb_elf32_size_info;
  // 32-bit addresses are widened with their sign: 0x80000000 becomes 0xffffffff80000000 in a
  // 64-bit jorb_vma.
  b.sign_extend_vma = 1;
  b.elf_backend_copy_indirect_symbol = _jorb_mips_elf_copy_indirect_symbol;
  b.elf_backend_discard_info = _jorb_mips_elf_discard_info;
  b.elf_backend_discard_info_section = ".pdr";
  return b;
}

// Initialized at compile time, so the vectors below can point to it without depending on the order
// of start-up code.
constinit const elf_backend_data mips_elf32_backend = make_backend();

// The four vectors differ in name, byte order and alternative, and share one back end. Code that
// has to tell them apart therefore compares vector addresses, as mips_elf32_irix_compat does.
constexpr jorb_target make_vector(const char *name, jorb_endian order, const jorb_target *alternative) {
  jorb_target t = mips_elf_vector<32>(name, order, &mips_elf32_backend, alternative);
  t._jorb_is_local_label_name = mips_elf32_is_local_label_name;
  t.reloc_type_lookup = mips_elf32_reloc_type_lookup;
  return t;
}

}  // namespace

// The vectors of a pair name each other as the alternative with the opposite byte order. This
// works in constant initialization because just the address of the other one is needed, not its
// contents.
constinit const jorb_target jorb_elf32_bigmips_vec =
    make_vector("elf32-bigmips", JORB_ENDIAN_BIG, &jorb_elf32_littlemips_vec);
constinit const jorb_target jorb_elf32_littlemips_vec =
    make_vector("elf32-littlemips", JORB_ENDIAN_LITTLE, &jorb_elf32_bigmips_vec);
// Kept as a pair of its own, so that switching byte order from a "trad" vector stays within the
// "trad" formats.
constinit const jorb_target jorb_elf32_tradbigmips_vec =
    make_vector("elf32-tradbigmips", JORB_ENDIAN_BIG, &jorb_elf32_tradlittlemips_vec);
constinit const jorb_target jorb_elf32_tradlittlemips_vec =
    make_vector("elf32-tradlittlemips", JORB_ENDIAN_LITTLE, &jorb_elf32_tradbigmips_vec);
