// The ELF64 MIPS back end: the REL and RELA relocation tables, the MIPS
// 64-bit relocation record in which one external record carries up to three
// relocations at one address (read into three library relocations, written
// back by merging runs of up to three), its special functions, core notes and
// the four ELF64 MIPS target vectors.
#include "jorb/mips/backend.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

using namespace mips_reloc;
using Special = jorb_reloc_status_type (*)(jorb *, arelent *, asymbol *, void *, asection *, jorb *, char **);

// The special functions are declared ahead because the constant tables below take their addresses
// before the bodies appear.
jorb_reloc_status_type mips_elf64_hi16_reloc(jorb *, arelent *, asymbol *, void *, asection *, jorb *, char **);
jorb_reloc_status_type mips_elf64_got16_reloc(jorb *, arelent *, asymbol *, void *, asection *, jorb *, char **);
jorb_reloc_status_type mips_elf64_gprel16_reloc(jorb *, arelent *, asymbol *, void *, asection *, jorb *, char **);
jorb_reloc_status_type mips_elf64_literal_reloc(jorb *, arelent *, asymbol *, void *, asection *, jorb *, char **);
jorb_reloc_status_type mips_elf64_gprel32_reloc(jorb *, arelent *, asymbol *, void *, asection *, jorb *, char **);
jorb_reloc_status_type mips_elf64_shift6_reloc(jorb *, arelent *, asymbol *, void *, asection *, jorb *, char **);
jorb_reloc_status_type mips_elf64_mips16_jump_reloc(jorb *, arelent *, asymbol *, void *, asection *, jorb *,
                                                    char **);
jorb_reloc_status_type mips_elf64_mips16_gprel_reloc(jorb *, arelent *, asymbol *, void *, asection *, jorb *,
                                                     char **);

constexpr Special generic = jorb_elf_generic_reloc;
// Serves as the mask of the 64-bit rows, where the whole doubleword is the relocated field.
constexpr jorb_vma all64 = jorb_vma_all_ones;

// One row of the two tables: the REL form is partial in place with equal
// masks, the RELA form takes its addend from the record.
struct Row {
  // False in a value-initialised row, which is how the gaps in the numbering are marked;
  // make_table then puts a placeholder there instead of a real description.
  bool present;
  const char *name;
  // A size code, not a byte count: 1 goes with 16-bit data, 2 with a 32-bit word and 4 with a
  // 64-bit doubleword. R_MIPS_16 therefore has size 2 with 16 bits, a 16-bit field inside a 32-bit
  // word.
  int size;
  unsigned bits, rightshift, bitpos;
  bool pcrel, pcrel_offset;
  complain_overflow ovf;
  // The two forms can need different handling: HI16 has its carry adjusted in the REL form, while
  // its RELA form goes through the generic function.
  Special rel_fn, rela_fn;
  // Bits of the data that the relocation replaces. In the REL form the same bits also hold the
  // addend.
  jorb_vma mask;
  bool inplace;  // for the REL form; the RELA form is never partial in place
};

// Builds the usual kind of row. pcrel is stored twice, as pcrel and as pcrel_offset, and inplace
// is set to true; a row that needs inplace false, such as NONE or JALR, has to be written out as a
// Row.
constexpr Row row(const char *name, int size, unsigned bits, complain_overflow ovf, Special rel_fn, Special rela_fn,
                  jorb_vma mask, unsigned rightshift = 0, unsigned bitpos = 0, bool pcrel = false) {
  return Row{true, name, size, bits, rightshift, bitpos, pcrel, pcrel, ovf, rel_fn, rela_fn, mask, true};
}
constexpr Row none_row() { return Row{}; }

constexpr auto dont = complain_overflow_dont;
constexpr auto sgn = complain_overflow_signed;
constexpr auto bitf = complain_overflow_bitfield;

// The position of a row is its relocation number, since make_table uses the index as the type. A
// row must not be moved or dropped; an unused number keeps its place with none_row, as 13 to 15 do
// between GPREL32 at 12 and SHIFT5 at 16.
constexpr Row rows[R_MIPS_max] = {
    /* 0 */ Row{true, "R_MIPS_NONE", 0, 0, 0, 0, false, false, dont, generic, generic, 0, false},
    row("R_MIPS_16", 2, 16, sgn, generic, generic, 0xffff),
    row("R_MIPS_32", 2, 32, dont, generic, generic, 0xffffffff),
    row("R_MIPS_REL32", 2, 32, dont, generic, generic, 0xffffffff),
    row("R_MIPS_26", 2, 26, dont, generic, generic, 0x03ffffff, 2),
    row("R_MIPS_HI16", 2, 16, dont, mips_elf64_hi16_reloc, generic, 0xffff),
    row("R_MIPS_LO16", 2, 16, dont, generic, generic, 0xffff),
    row("R_MIPS_GPREL16", 2, 16, sgn, mips_elf64_gprel16_reloc, mips_elf64_gprel16_reloc, 0xffff),
    row("R_MIPS_LITERAL", 2, 16, sgn, mips_elf64_literal_reloc, mips_elf64_literal_reloc, 0xffff),
    row("R_MIPS_GOT16", 2, 16, sgn, mips_elf64_got16_reloc, mips_elf64_got16_reloc, 0xffff),
    row("R_MIPS_PC16", 2, 16, sgn, generic, generic, 0xffff, 0, 0, true),
    row("R_MIPS_CALL16", 2, 16, sgn, generic, generic, 0xffff),
    row("R_MIPS_GPREL32", 2, 32, dont, mips_elf64_gprel32_reloc, mips_elf64_gprel32_reloc, 0xffffffff),
    none_row(),
    none_row(),
    none_row(),
    row("R_MIPS_SHIFT5", 2, 5, bitf, generic, generic, 0x000007c0, 0, 6),
    row("R_MIPS_SHIFT6", 2, 6, bitf, mips_elf64_shift6_reloc, mips_elf64_shift6_reloc, 0x000007c4, 0, 6),
    row("R_MIPS_64", 4, 64, dont, generic, generic, all64),
    row("R_MIPS_GOT_DISP", 2, 16, sgn, generic, generic, 0xffff),
    row("R_MIPS_GOT_PAGE", 2, 16, sgn, generic, generic, 0xffff),
    row("R_MIPS_GOT_OFST", 2, 16, sgn, generic, generic, 0xffff),
    row("R_MIPS_GOT_HI16", 2, 16, dont, generic, generic, 0xffff),
    row("R_MIPS_GOT_LO16", 2, 16, dont, generic, generic, 0xffff),
    row("R_MIPS_SUB", 4, 64, dont, generic, generic, all64),
    row("R_MIPS_INSERT_A", 2, 32, dont, generic, generic, 0xffffffff),
    row("R_MIPS_INSERT_B", 2, 32, dont, generic, generic, 0xffffffff),
    row("R_MIPS_DELETE", 2, 32, dont, generic, generic, 0xffffffff),
    // HIGHER and HIGHEST exist only in the RELA form (see make_table).
    row("R_MIPS_HIGHER", 2, 16, dont, generic, generic, 0xffff),
    row("R_MIPS_HIGHEST", 2, 16, dont, generic, generic, 0xffff),
    row("R_MIPS_CALL_HI16", 2, 16, dont, generic, generic, 0xffff),
    row("R_MIPS_CALL_LO16", 2, 16, dont, generic, generic, 0xffff),
    row("R_MIPS_SCN_DISP", 2, 32, dont, generic, generic, 0xffffffff),
    row("R_MIPS_REL16", 1, 16, sgn, generic, generic, 0xffff),
    none_row(),
    none_row(),
    row("R_MIPS_RELGOT", 2, 32, dont, generic, generic, 0xffffffff),
    Row{true, "R_MIPS_JALR", 2, 32, 0, 0, false, false, dont, generic, generic, 0, false},
};

// Reported by the generic relocation path rather than applied as nothing.
constexpr reloc_howto_type empty_howto(unsigned int type) {
  return JORB_HOWTO(type, 0, 0, 0, false, 0, dont, _jorb_elf_unsupported_reloc, nullptr, false, 0, 0, false);
}

// The array is wrapped in a struct because a function cannot return a bare array, and make_table
// has to return the finished table as a constant.
struct Table {
  reloc_howto_type h[R_MIPS_max];
};

// Expands the shared rows into one complete table at compile time. Each index gets an entry, so a
// lookup by any type below R_MIPS_max finds a description or the unsupported placeholder.
constexpr Table make_table(bool rela) {
  Table t{};
  for (unsigned int i = 0; i < R_MIPS_max; i++) {
    const Row &r = rows[i];
    // HIGHER and HIGHEST get the placeholder in the REL table, so meeting one in a REL section is
    // reported as unsupported.
    bool rel_only_absent = !rela && (i == R_MIPS_HIGHER || i == R_MIPS_HIGHEST);
    if (!r.present || rel_only_absent) {
      t.h[i] = empty_howto(i);
      continue;
    }
    // The source mask must follow the in-place flag. R_MIPS_16 has source and destination masks of
    // 0xffff in the REL table; in the RELA table the source mask is 0, so old field contents are
    // not added to the record's addend.
    bool inplace = r.inplace && !rela;
    jorb_vma src = r.inplace && !rela ? r.mask : 0;
    t.h[i] = JORB_HOWTO(i, r.rightshift, r.size, r.bits, r.pcrel, r.bitpos, r.ovf, rela ? r.rela_fn : r.rel_fn,
                        r.name, inplace, src, r.mask, r.pcrel_offset);
  }
  return t;
}

constexpr Table mips_elf64_howto_table_rel = make_table(false);
constexpr Table mips_elf64_howto_table_rela = make_table(true);

// The types from here to vtentry_howto are kept out of the tables and have one description each,
// used for both forms; mips_elf64_rtype_to_howto picks them out before it looks at the tables.
constexpr reloc_howto_type mips16_jump_howto =
    JORB_HOWTO(R_MIPS16_26, 2, 2, 26, false, 0, dont, mips_elf64_mips16_jump_reloc, "R_MIPS16_26", true,
               0x03ffffff, 0x03ffffff, false);
// The mask covers two separate fields, 11 bits in 0x07ff0000 and 5 bits in 0x1f, which together
// make up the 16-bit value.
constexpr reloc_howto_type mips16_gprel_howto =
    JORB_HOWTO(R_MIPS16_GPREL, 0, 2, 16, false, 0, sgn, mips_elf64_mips16_gprel_reloc, "R_MIPS16_GPREL", true,
               0x07ff001f, 0x07ff001f, false);
// Both vtable types have a zero mask and a bit size of 0, so their descriptions select no bits of
// the section contents to change.
constexpr reloc_howto_type vtinherit_howto =
    JORB_HOWTO(R_MIPS_GNU_VTINHERIT, 0, 2, 0, false, 0, dont, nullptr, "R_MIPS_GNU_VTINHERIT", false, 0, 0, false);
constexpr reloc_howto_type vtentry_howto = JORB_HOWTO(R_MIPS_GNU_VTENTRY, 0, 2, 0, false, 0, dont,
                                                      _jorb_elf_rel_vtable_reloc_fn, "R_MIPS_GNU_VTENTRY", false,
                                                      0, 0, false);

// ---------------------------------------------------------------------------
// Helpers shared by the special functions.

bool unchanged_external64(arelent *reloc, const asymbol *symbol, asection *sec, jorb *output) {
  return unchanged_external(reloc, symbol, sec, output, true);
}
bool unchanged_external32(arelent *reloc, const asymbol *symbol, asection *sec, jorb *output) {
  return unchanged_external(reloc, symbol, sec, output, false);
}

// The ELF64 gp made up for relocatable output is the output section's
// address itself.
jorb_reloc_status_type mips_elf64_resolve_gp(jorb *output, asymbol *symbol, bool relocatable, char **error_message,
                                             jorb_vma *gp) {
  return resolve_gp(output, symbol, relocatable, error_message, gp, 0);
}

// Adjusts only the addend and leaves the patching to the library's generic path, which
// jorb_reloc_continue asks for.
jorb_reloc_status_type mips_elf64_hi16_reloc(jorb *, arelent *reloc, asymbol *symbol, void *, asection *sec,
                                             jorb *output, char **) {
  if (unchanged_external64(reloc, symbol, sec, output)) return jorb_reloc_ok;
  // The generic path applies the low half as is; round for the carry of
  // the sign-extended LO16.
  if (reloc->addend & 0x8000) reloc->addend += 0x8000;
  return jorb_reloc_continue;
}

jorb_reloc_status_type mips_elf64_got16_reloc(jorb *ajorb, arelent *reloc, asymbol *symbol, void *data,
                                              asection *sec, jorb *output, char **error_message) {
  // A GOT16 against a local symbol is paired with a LO16 like a HI16 is, so for relocatable output
  // a section symbol needs the same carry adjustment. Other cases take the generic path.
  if (output != nullptr && is_section_symbol(symbol))
    return mips_elf64_hi16_reloc(ajorb, reloc, symbol, data, sec, output, error_message);
  return jorb_elf_generic_reloc(ajorb, reloc, symbol, data, sec, output, error_message);
}

jorb_reloc_status_type gprel16_common(jorb *ajorb, arelent *reloc, asymbol *symbol, void *data, asection *sec,
                                      jorb *output, char **error_message) {
  // Returning ok here ends the processing of this relocation, so gp is not looked up for it.
  if (unchanged_external64(reloc, symbol, sec, output)) return jorb_reloc_ok;
  bool relocatable = output != nullptr;
  // A relocatable link measures against the gp of the output being written; otherwise the gp comes
  // from the jorb that gp_owner picks for the symbol.
  jorb *gp_handle = relocatable ? output : gp_owner(ajorb, symbol);
  jorb_vma gp;
  jorb_reloc_status_type ret = mips_elf64_resolve_gp(gp_handle, symbol, relocatable, error_message, &gp);
  // gp has no initial value, so it may be used only after the lookup has returned ok.
  if (ret != jorb_reloc_ok) return ret;
  return mips_elf_gprel16_apply(ajorb, symbol, reloc, sec, relocatable, data, gp);
}

// Shares its whole body with the literal form below; the two remain separate functions so that
// each table row names its own.
jorb_reloc_status_type mips_elf64_gprel16_reloc(jorb *a, arelent *r, asymbol *s, void *d, asection *sec, jorb *o,
                                                char **e) {
  return gprel16_common(a, r, s, d, sec, o, e);
}

jorb_reloc_status_type mips_elf64_literal_reloc(jorb *a, arelent *r, asymbol *s, void *d, asection *sec, jorb *o,
                                                char **e) {
  return gprel16_common(a, r, s, d, sec, o, e);
}

jorb_reloc_status_type mips_elf64_gprel32_reloc(jorb *ajorb, arelent *reloc, asymbol *symbol, void *data,
                                                asection *sec, jorb *output, char **error_message) {
  // In relocatable output a gp-relative word is accepted against a section symbol, or against
  // another symbol when the addend is not zero. Other cases stop with a message before gp is
  // looked at.
  if (output != nullptr && !is_section_symbol(symbol) && reloc->addend == 0) {
    *error_message = const_cast<char *>(JORB_TEXT("32bits gp relative relocation occurs for an external symbol"));
    return jorb_reloc_outofrange;
  }
  bool relocatable = output != nullptr;
  jorb_vma gp;
  if (relocatable) {
    // Takes the gp value recorded for the output as it is, without going through
    // mips_elf64_resolve_gp as the 16-bit form does.
    gp = _jorb_get_gp_value(output);
  } else {
    jorb_reloc_status_type ret = mips_elf64_resolve_gp(gp_owner(ajorb, symbol), symbol, false, error_message, &gp);
    if (ret != jorb_reloc_ok) return ret;
  }
  return mips_elf_gprel32_apply(ajorb, symbol, reloc, sec, relocatable, data, gp);
}

jorb_reloc_status_type mips_elf64_shift6_reloc(jorb *, arelent *reloc, asymbol *symbol, void *, asection *sec,
                                               jorb *output, char **) {
  // This test has to come before the addend is rewritten, because an addend that is already
  // rearranged must not be rearranged again.
  if (unchanged_external64(reloc, symbol, sec, output)) return jorb_reloc_ok;
  // Bit 5 of the shift amount goes to bit 2 of the instruction.
  reloc->addend = (reloc->addend & 0x7c0) | (((reloc->addend >> 11) & 1) << 2);
  // For example, an addend of 0x840 has bit 6 and bit 11 set. Bit 6 stays as 0x40, bit 11 moves
  // down to 0x4, and the generic path continues with 0x44, which lies inside the row's mask of
  // 0x7c4.
  return jorb_reloc_continue;
}

// Handed by address to warn_mips16_link and kept for the life of the process, so its state is
// shared by all jorbs and sections.
bool mips16_link_warned64 = false;

// Does not patch the instruction: apart from the case settled on its first line, it warns and
// reports the relocation as undefined.
jorb_reloc_status_type mips_elf64_mips16_jump_reloc(jorb *ajorb, arelent *reloc, asymbol *symbol, void *,
                                                    asection *sec, jorb *output, char **) {
  if (unchanged_external64(reloc, symbol, sec, output)) return jorb_reloc_ok;
  warn_mips16_link(&mips16_link_warned64, ajorb, sec);
  return jorb_reloc_undefined;
}

jorb_reloc_status_type mips_elf64_mips16_gprel_reloc(jorb *ajorb, arelent *reloc, asymbol *symbol, void *data,
                                                     asection *sec, jorb *output, char **error_message) {
  // Uses the 32-bit variant of the test, unlike the other special functions here; the steps after
  // it match gprel16_common except for the final apply function, which handles the split
  // immediate.
  if (unchanged_external32(reloc, symbol, sec, output)) return jorb_reloc_ok;
  bool relocatable = output != nullptr;
  jorb *gp_handle = relocatable ? output : gp_owner(ajorb, symbol);
  jorb_vma gp;
  jorb_reloc_status_type ret = mips_elf64_resolve_gp(gp_handle, symbol, relocatable, error_message, &gp);
  if (ret != jorb_reloc_ok) return ret;
  return mips16_gprel_apply(ajorb, reloc, symbol, data, sec, relocatable, gp);
}

// ---------------------------------------------------------------------------
// External records.

struct Order {
  bool big;
  // Reads n bytes, at most 8, starting from the most significant one. The bytes 12 34 give 0x1234
  // in big-endian order and 0x3412 in little-endian order. Working bytewise puts no alignment
  // demand on the pointer.
  std::uint64_t get(const jorb_byte *p, unsigned n) const {
    std::uint64_t v = 0;
    if (big)
      for (unsigned i = 0; i < n; i++) v = (v << 8) | p[i];
    else
      for (unsigned i = n; i-- > 0;) v = (v << 8) | p[i];
    return v;
  }
  // The reverse of get, starting from the least significant byte. Bits of v above the n bytes are
  // dropped.
  void put(jorb_byte *p, unsigned n, std::uint64_t v) const {
    if (big)
      for (unsigned i = n; i-- > 0; v >>= 8) p[i] = static_cast<jorb_byte>(v);
    else
      for (unsigned i = 0; i < n; i++, v >>= 8) p[i] = static_cast<jorb_byte>(v);
  }
};

// Relocation records follow the byte order of the file's headers, so that order is asked for
// rather than the order of the section data.
Order order_of(const jorb *ajorb) { return Order{jorb_header_big_endian(ajorb)}; }

// In executables and dynamic objects r_offset is a virtual address, elsewhere an offset into the
// section. Reading subtracts the section's vma and writing adds it on the strength of this test,
// so both must use the same one.
bool exec_like(const jorb *ajorb) { return (ajorb->flags & (EXEC_P | DYNAMIC)) != 0; }

// Entries of a relocation header with a record size this class can read.
jorb_size_type entries_of(const Elf_Internal_Shdr *h) {
  // Besides rejecting unknown layouts, this keeps a zero entry size away from the division. A
  // partial record at the end is dropped by the integer division.
  if (h->sh_entsize != MIPS_ELF64_EXT_REL_SIZE && h->sh_entsize != MIPS_ELF64_EXT_RELA_SIZE) return 0;
  return h->sh_size / h->sh_entsize;
}

// Converts records FIRST .. FIRST + RELOC_COUNT - 1 of REL_HDR, three
// entries each; *USED counts the records converted.
jorb_boolean slurp_one_reloc_table(jorb *ajorb, asection *asect, asymbol **symbols, Elf_Internal_Shdr *rel_hdr,
                                   jorb_size_type first, jorb_size_type reloc_count, arelent *relents,
                                   jorb_boolean dynamic, jorb_size_type *used_records) {
  *used_records = 0;
  // The caller must provide room for 3 * RELOC_COUNT entries in RELENTS. The records are read
  // through a window that covers just the wanted range, not the whole table.
  jorb_size_type entsize = rel_hdr->sh_entsize;
  if (entsize != MIPS_ELF64_EXT_REL_SIZE && entsize != MIPS_ELF64_EXT_RELA_SIZE) {
    jorb_assert(__FILE__, __LINE__);
    // Records are stepped by the entry size and read in the REL form, as
    // far as whole records lie in the table.
    if (entsize < MIPS_ELF64_EXT_REL_SIZE) entsize = MIPS_ELF64_EXT_REL_SIZE;
  }
  // Decided from the adjusted entry size, so records of an unexpected size are read without an
  // addend field.
  bool rela = entsize == MIPS_ELF64_EXT_RELA_SIZE;
  // Chooses the table the descriptions come from, separately from the record layout. With an entry
  // size of 20 the records are read in the REL form but described by the RELA table; a size below
  // the REL minimum has been raised to it and uses the REL table.
  bool described_rela = rel_hdr->sh_entsize == MIPS_ELF64_EXT_RELA_SIZE || entsize != MIPS_ELF64_EXT_REL_SIZE;
  const jorb_size_type record = rela ? MIPS_ELF64_EXT_RELA_SIZE : MIPS_ELF64_EXT_REL_SIZE;

  // Only the records converted are read: those that lie whole in the table.
  const jorb_size_type whole = rel_hdr->sh_size >= record ? (rel_hdr->sh_size - record) / entsize + 1 : 0;
  // A record counts as whole when its last byte is still inside the table: 100 bytes of 24-byte
  // records give (100 - 24) / 24 + 1 = 4. Starting exactly at the end is allowed and converts
  // nothing; starting beyond it is an error, and would make the subtraction below wrap.
  if (first > whole) {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  // A request that runs past the table is shortened, not refused. The caller learns the real
  // number from *used_records.
  reloc_count = std::min(reloc_count, whole - first);
  const jorb_size_type from = first * entsize;
  // Ends with the last record's own bytes, not with a full step after it. Three 16-byte records
  // stepped by 20 span 2 * 20 + 16 = 56 bytes. The test for zero keeps reloc_count - 1 from
  // wrapping.
  const jorb_size_type span = reloc_count != 0 ? (reloc_count - 1) * entsize + record : 0;
  // The last argument is true when the range is only a part of the table's whole records.
  elf_table_reader table(ajorb, elf_advance(rel_hdr->sh_offset, from), span,
                         first != 0 || first + reloc_count != whole);
  if (!table.ok()) return false;

  unsigned int symcount = dynamic ? ajorb->dynsymcount : ajorb->symcount;
  // Turns virtual addresses into section offsets for ordinary relocations. Dynamic ones keep the
  // address as it stands in the record.
  jorb_vma base = exec_like(ajorb) && !dynamic ? asect->vma : 0;
  asymbol **abs_sym = &jorb_abs_symbol;

  arelent *relent = relents;
  jorb_size_type used = 0;
  for (jorb_size_type i = first; i < first + reloc_count; i++) {
    // Positions are relative to the window, which begins at FROM, so FROM is taken off the table
    // offset.
    const jorb_byte *native = table.at(i * entsize - from, record);
    if (native == nullptr) return false;
    mips_elf64_int_rela rec;
    (rela ? mips_elf64_swap_reloca_in : mips_elf64_swap_reloc_in)(ajorb, native, &rec);

    // Counts the types in this record that have claimed a symbol so far: the first claims r_sym,
    // the second the special symbol, and a third gets the absolute symbol.
    int used_symbols = 0;
    unsigned char types[3] = {rec.r_type, rec.r_type2, rec.r_type3};
    for (unsigned char type : types) {
      asymbol **sym_ptr = abs_sym;
      switch (type) {
        // These types claim no symbol, so they do not advance used_symbols. In a record with
        // LITERAL followed by R_MIPS_32, the first is put against the absolute symbol and the
        // second still gets r_sym.
        case R_MIPS_NONE:
        case R_MIPS_LITERAL:
        case R_MIPS_INSERT_A:
        case R_MIPS_INSERT_B:
        case R_MIPS_DELETE:
          break;
        default:
          if (used_symbols == 0) {
            if (rec.r_sym == 0) {
              sym_ptr = abs_sym;
            } else if (symbols == nullptr || rec.r_sym > symcount) {
              (*_jorb_error_handler)(JORB_TEXT("%s(%s): relocation %d has invalid symbol index %ld"),
                                     jorb_archive_filename(ajorb), asect->name, static_cast<int>(i),
                                     static_cast<long>(rec.r_sym));
              sym_ptr = abs_sym;
            } else {
              // The symbol array leaves out the file's null symbol, so file index 1 is element 0.
              // That is also why an index equal to symcount is still valid in the test above.
              asymbol **ps = symbols + rec.r_sym - 1;
              asymbol *s = *ps;
              // A section symbol from the file is replaced by the section's own symbol, so
              // relocations against one section all refer to the same symbol object.
              sym_ptr = is_section_symbol(s) && s->section != nullptr ? jorb_section_symbol_ptr_ptr(s->section)
                                                                       : ps;
              if (sym_ptr == nullptr) return false;
            }
          } else if (used_symbols == 1) {
            // Only the undefined special symbol is supported; another is
            // the file's fault, not the library's.
            if (rec.r_ssym != RSS_UNDEF)
              (*_jorb_error_handler)(JORB_TEXT("%s(%s): relocation %d has unsupported special symbol %d"),
                                     jorb_archive_filename(ajorb), asect->name, static_cast<int>(i),
                                     static_cast<int>(rec.r_ssym));
            // Reading goes on after the message: an unsupported special symbol is treated as
            // absolute, like the supported one.
            sym_ptr = abs_sym;
          }
          used_symbols++;
          break;
      }
      // Three entries are stored for each record, even when its second and third types are NONE.
      // All three carry the record's address and addend; group_length later relies on the equal
      // address to fold them together again.
      relent->sym_ptr_ptr = sym_ptr;
      relent->address = rec.r_offset - base;
      relent->addend = static_cast<jorb_vma>(rec.r_addend);
      relent->howto = mips_elf64_rtype_to_howto(type, described_rela);
      relent++;
    }
    // Updated after each complete record, so that after a failure the caller can still tell how
    // many records were converted.
    used++;
    *used_records = used;
  }
  return true;
}

long slurp_reloc_records(jorb *ajorb, asection *asect, Elf_Internal_Shdr *rel_hdr, jorb_size_type first,
                         jorb_size_type count, arelent *entries, asymbol **symbols) {
  // Entry point for reading a range of a section's ordinary relocations into the caller's array,
  // which must hold 3 * COUNT entries.
  jorb_size_type used;
  if (!slurp_one_reloc_table(ajorb, asect, symbols, rel_hdr, first, count, entries, false, &used)) return -1;
  // The result counts entries, not records: 5 records converted return 15.
  return static_cast<long>(3 * used);
}

// How many relocations from `i` on one external record takes: the second and
// third ride along when they are at the same address against the absolute
// section with a symbol value of 0.
unsigned int group_length(arelent **rel, unsigned int i, unsigned int count) {
  // The entry at i is counted whatever its symbol is. A GPREL16 against a symbol followed by SUB
  // and HI16 against the absolute section, all at 0x10, gives 3. A fourth entry at 0x10 starts a
  // new record. The NONE entries made on reading are absorbed in the same way.
  unsigned int n = 1;
  while (n < 3 && i + n < count) {
    const arelent *r = rel[i + n];
    const asymbol *s = *r->sym_ptr_ptr;
    if (r->address != rel[i]->address || s->section == nullptr || !jorb_is_abs_section(s->section) || s->value != 0)
      break;
    n++;
  }
  return n;
}

// COUNT is the number of external records, not of entries, and must come from the same
// group_length walk as the loop below, because the buffer is sized from it before anything is
// written.
void write_reloc_records(jorb *ajorb, asection *sec, jorb_boolean *failedp, unsigned int count, bool rela) {
  Elf_Internal_Shdr *hdr = elf_rel_header_made(sec);
  if (hdr == nullptr) {
    *failedp = true;
    return;
  }
  unsigned int entsize = rela ? MIPS_ELF64_EXT_RELA_SIZE : MIPS_ELF64_EXT_REL_SIZE;
  hdr->sh_size = static_cast<jorb_size_type>(count) * entsize;
  hdr->contents = static_cast<jorb_byte *>(jorb_alloc(ajorb, hdr->sh_size ? hdr->sh_size : 1));
  if (hdr->contents == nullptr) {
    *failedp = true;
    return;
  }

  jorb_vma addr_offset = exec_like(ajorb) ? sec->vma : 0;
  // Remembers the last symbol that was looked up, since runs of relocations often name the same
  // one. Absolute symbols with value 0 get index 0 without replacing it, so they do not disturb a
  // run.
  asymbol *last_sym = nullptr;
  int last_sym_idx = 0;
  unsigned int written = 0;
  jorb_byte *dst = hdr->contents;
  for (unsigned int i = 0; i < sec->reloc_count; written++, dst += entsize) {
    unsigned int n = group_length(sec->orelocation, i, sec->reloc_count);
    arelent *first = sec->orelocation[i];
    // Only the first entry of a group supplies the symbol; the others were accepted into the group
    // because they need none.
    asymbol *sym = *first->sym_ptr_ptr;
    int idx;
    if (sym == last_sym) {
      idx = last_sym_idx;
    } else if (sym->section != nullptr && jorb_is_abs_section(sym->section) && sym->value == 0) {
      idx = 0;
    } else {
      last_sym = sym;
      idx = _jorb_elf_symbol_from_jorb_symbol(ajorb, first->sym_ptr_ptr);
      if (idx < 0) {
        *failedp = true;
        return;
      }
      last_sym_idx = idx;
    }
    // A symbol from a jorb with a different target vector may come with a description made for
    // that target, so the relocation is validated for this target before its type number is
    // written.
    if (sym->the_jorb != nullptr && sym->the_jorb->xvec != ajorb->xvec && !_jorb_elf_validate_reloc(ajorb, first)) {
      *failedp = true;
      return;
    }
    // The howtos of the whole group are checked before any type is read from them below, so a
    // missing one fails the section instead of being dereferenced.
    for (unsigned int k = 0; k < n; k++)
      if (sec->orelocation[i + k]->howto == nullptr) {
        jorb_set_error(jorb_error_bad_value);
        *failedp = true;
        return;
      }
    mips_elf64_int_rela rec{};
    // Undoes the subtraction made on reading. A relocation at offset 0x10 in an executable section
    // at 0x1000 is written as 0x1010.
    rec.r_offset = first->address + addr_offset;
    rec.r_sym = static_cast<std::uint32_t>(idx);
    // The reader supports no other special symbol, and the library's entries have no place to
    // carry one, so this value is written for each record.
    rec.r_ssym = RSS_UNDEF;
    rec.r_type = static_cast<unsigned char>(first->howto->type);
    rec.r_type2 = n > 1 ? static_cast<unsigned char>(sec->orelocation[i + 1]->howto->type) : R_MIPS_NONE;
    rec.r_type3 = n > 2 ? static_cast<unsigned char>(sec->orelocation[i + 2]->howto->type) : R_MIPS_NONE;
    // The record has one addend field and it comes from the first entry. A REL record has no such
    // field; there the addend already sits in the section contents.
    rec.r_addend = rela ? static_cast<std::int64_t>(first->addend) : 0;
    (rela ? mips_elf64_swap_reloca_out : mips_elf64_swap_reloc_out)(ajorb, &rec, dst);
    // Steps over the whole group while the destination moves on by one record.
    i += n;
  }
  JORB_ASSERT(written == count);
}

}  // namespace

// ---------------------------------------------------------------------------
// Record conversions.

void mips_elf64_swap_reloc_in(jorb *ajorb, const jorb_byte *src, mips_elf64_int_rela *dst) {
  Order o = order_of(ajorb);
  // The fields are the offset in 8 bytes, the symbol in 4, then four single bytes. Only the first
  // two depend on byte order; the type bytes keep their places, so reading the last 8 bytes as one
  // little-endian number would put the symbol and types in the wrong positions.
  dst->r_offset = o.get(src, 8);
  dst->r_sym = static_cast<std::uint32_t>(o.get(src + 8, 4));
  dst->r_ssym = src[12];
  dst->r_type3 = src[13];
  dst->r_type2 = src[14];
  dst->r_type = src[15];
  dst->r_addend = 0;
}

void mips_elf64_swap_reloca_in(jorb *ajorb, const jorb_byte *src, mips_elf64_int_rela *dst) {
  mips_elf64_swap_reloc_in(ajorb, src, dst);
  // The first 16 bytes are the same as in a REL record, so only the addend is added here. It must
  // come after the call above, which sets r_addend to 0.
  dst->r_addend = static_cast<std::int64_t>(order_of(ajorb).get(src + 16, 8));
}

void mips_elf64_swap_reloc_out(jorb *ajorb, const mips_elf64_int_rela *src, jorb_byte *dst) {
  // Writes exactly 16 bytes and ignores r_addend.
  Order o = order_of(ajorb);
  o.put(dst, 8, src->r_offset);
  o.put(dst + 8, 4, src->r_sym);
  dst[12] = src->r_ssym;
  dst[13] = src->r_type3;
  dst[14] = src->r_type2;
  dst[15] = src->r_type;
}

void mips_elf64_swap_reloca_out(jorb *ajorb, const mips_elf64_int_rela *src, jorb_byte *dst) {
  mips_elf64_swap_reloc_out(ajorb, src, dst);
  order_of(ajorb).put(dst + 16, 8, static_cast<std::uint64_t>(src->r_addend));
}

namespace {

// Splits one record into three generic ELF64 relocations with the symbol in the upper 32 bits of
// r_info and the type in the lower. Symbol 5 with R_MIPS_64, number 18, gives 0x0000000500000012.
void triple_in(const mips_elf64_int_rela &m, Elf_Internal_Rela *three) {
  three[0].r_offset = static_cast<jorb_vma>(m.r_offset);
  three[0].r_info = (static_cast<std::uint64_t>(m.r_sym) << 32) | m.r_type;
  three[0].r_addend = static_cast<jorb_vma>(m.r_addend);
  three[1].r_offset = static_cast<jorb_vma>(m.r_offset);
  three[1].r_info = (static_cast<std::uint64_t>(m.r_ssym) << 32) | m.r_type2;
  // Only the first relocation gets the addend. mips_elf64_triple_reloca_out asserts that the other
  // two are still zero when they are packed again.
  three[1].r_addend = 0;
  three[2].r_offset = static_cast<jorb_vma>(m.r_offset);
  // The record has no symbol field for the third type, so its symbol part is 0.
  three[2].r_info = m.r_type3;
  three[2].r_addend = 0;
}

// The special symbol is read into, and written from, the symbol part of the
// second relocation, so a record survives reading and writing unchanged.
void triple_out(const Elf_Internal_Rela *three, mips_elf64_int_rela *m) {
  m->r_offset = three[0].r_offset;
  // The record holds a single offset, so relocations packed together must agree on it.
  JORB_ASSERT(three[1].r_offset == three[0].r_offset);
  m->r_type = static_cast<unsigned char>(three[0].r_info & 0xff);
  m->r_sym = static_cast<std::uint32_t>(three[0].r_info >> 32);
  m->r_type2 = static_cast<unsigned char>(three[1].r_info & 0xff);
  m->r_ssym = static_cast<unsigned char>((three[1].r_info >> 32) & 0xff);
  m->r_type3 = static_cast<unsigned char>(three[2].r_info & 0xff);
  // Left at zero for the REL form; mips_elf64_triple_reloca_out fills it in afterwards.
  m->r_addend = 0;
}

}  // namespace

// THREE must point to three elements, here and in the other triple functions; one external record
// always stands for three of them.
void mips_elf64_triple_reloc_in(jorb *ajorb, const jorb_byte *src, Elf_Internal_Rela *three) {
  mips_elf64_int_rela m;
  mips_elf64_swap_reloc_in(ajorb, src, &m);
  triple_in(m, three);
}

void mips_elf64_triple_reloca_in(jorb *ajorb, const jorb_byte *src, Elf_Internal_Rela *three) {
  mips_elf64_int_rela m;
  mips_elf64_swap_reloca_in(ajorb, src, &m);
  triple_in(m, three);
}

void mips_elf64_triple_reloc_out(jorb *ajorb, const Elf_Internal_Rela *three, jorb_byte *dst) {
  mips_elf64_int_rela m;
  triple_out(three, &m);
  mips_elf64_swap_reloc_out(ajorb, &m, dst);
}

void mips_elf64_triple_reloca_out(jorb *ajorb, const Elf_Internal_Rela *three, jorb_byte *dst) {
  mips_elf64_int_rela m;
  triple_out(three, &m);
  // These conditions guard what the packed record cannot express: separate offsets and separate
  // addends.
  JORB_ASSERT(three[2].r_offset == three[0].r_offset);
  JORB_ASSERT(three[1].r_addend == 0 && three[2].r_addend == 0);
  m.r_addend = static_cast<std::int64_t>(three[0].r_addend);
  mips_elf64_swap_reloca_out(ajorb, &m, dst);
}

// ---------------------------------------------------------------------------
// Reading and writing a section's relocations.

jorb_boolean mips_elf64_slurp_reloc_table(jorb *ajorb, asection *asect, asymbol **symbols, jorb_boolean dynamic) {
  // A section is read once; later calls keep the stored entries, whichever symbol array they pass.
  if (asect->relocation != nullptr) return true;
  elf_reloc_tables tables{};
  if (!dynamic) {
    if (!elf_section_reloc_tables(ajorb, asect, &tables)) return false;
    // A section without relocations succeeds with asect->relocation still null.
    if (tables.hdr[0] == nullptr) return true;
  } else {
    if (asect->_raw_size == 0) return true;
    // A dynamic relocation section is itself the table, so its own header describes the records.
    // The second header stays null and the loop below runs once.
    tables.hdr[0] = &elf_section_data(asect)->this_hdr;
    tables.count[0] = entries_of(tables.hdr[0]);
  }

  // The counts come from the file, so both the sum and the size are computed with overflow checks
  // before memory is requested.
  auto total = jorb_checked_add<jorb_size_type>(tables.count[0], tables.count[1]);
  auto bytes = total ? jorb_checked_mul<jorb_size_type>(*total, 3 * sizeof(arelent)) : std::nullopt;
  if (!bytes) {
    jorb_set_error(jorb_error_no_memory);
    return false;
  }
  // At least one byte is requested, so that a table with no records still gets a buffer to store
  // in asect->relocation.
  auto *relents = static_cast<arelent *>(jorb_zalloc(ajorb, *bytes ? *bytes : 1));
  if (relents == nullptr) return false;

  // Rebuilt from the records actually converted. It counts external records, so the number of
  // library entries is three times as large.
  asect->reloc_count = 0;
  for (int k = 0; k < 2 && tables.hdr[k] != nullptr; k++) {
    jorb_size_type used;
    if (!slurp_one_reloc_table(ajorb, asect, symbols, tables.hdr[k], 0, tables.count[k],
                               relents + (k == 0 ? 0 : 3 * tables.count[0]), dynamic, &used))
      return false;
    asect->reloc_count += static_cast<unsigned int>(used);
  }
  // Set only when all tables have been read, so a failed read leaves it null and the next call
  // tries again instead of returning partial data.
  asect->relocation = relents;
  return true;
}

long mips_elf64_get_reloc_upper_bound(jorb *, asection *sec) {
  // Each record yields three pointers and one more is needed for the null terminator: 4 records
  // need 13 pointers.
  return static_cast<long>((static_cast<jorb_size_type>(sec->reloc_count) * 3 + 1) * sizeof(arelent *));
}

long mips_elf64_canonicalize_reloc(jorb *ajorb, asection *sec, arelent **relptr, asymbol **symbols) {
  const elf_size_info *s = get_elf_backend_data(ajorb)->s;
  if (!s->slurp_reloc_table(ajorb, sec, symbols, false)) return -1;
  // Reading never raises the count the caller's array was sized for.
  unsigned int count = sec->reloc_count;
  arelent *tblptr = sec->relocation;
  // The caller receives pointers into the section's own array, not copies, so a change made
  // through them is seen by later users of the section.
  for (unsigned int i = 0; i < count * 3; i++) *relptr++ = tblptr++;
  *relptr = nullptr;
  // The terminator is not included in the count.
  return static_cast<long>(count) * 3;
}

long mips_elf64_get_dynamic_reloc_upper_bound(jorb *ajorb) {
  // The generic bound allows one pointer per record plus a terminator, so three times that is
  // enough for the expanded entries.
  long bound = _jorb_elf_get_dynamic_reloc_upper_bound(ajorb);
  if (bound < 0) return bound;
  // Tested before multiplying, since the tripled value must still fit the signed return type.
  if (bound > std::numeric_limits<long>::max() / 3) {
    jorb_set_error(jorb_error_no_memory);
    return -1;
  }
  return bound * 3;
}

long mips_elf64_canonicalize_dynamic_reloc(jorb *ajorb, arelent **storage, asymbol **syms) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  // Without a dynamic symbol table there is nothing for dynamic relocations to refer to, so the
  // request itself is invalid.
  if (t->dynsymtab_section == 0) {
    jorb_set_error(jorb_error_invalid_operation);
    return -1;
  }
  const elf_size_info *s = get_elf_backend_data(ajorb)->s;
  long ret = 0;
  for (asection *sec = ajorb->sections; sec != nullptr; sec = sec->next) {
    Elf_Internal_Shdr *h = &elf_section_data(sec)->this_hdr;
    // Dynamic relocation sections are recognised by their link to the dynamic symbol table
    // together with their type, not by name.
    if (h->sh_link != t->dynsymtab_section || (h->sh_type != SHT_REL && h->sh_type != SHT_RELA)) continue;
    if (entries_of(h) == 0) continue;
    if (!s->slurp_reloc_table(ajorb, sec, syms, true)) return -1;
    // slurp_reloc_table returns success without reading anything when the raw size is 0, so the
    // header's count cannot be used then. The next line limits it further to the records really
    // converted.
    jorb_size_type count = sec->_raw_size == 0 ? 0 : entries_of(h);
    if (count > sec->reloc_count) count = sec->reloc_count;
    arelent *p = sec->relocation;
    for (jorb_size_type i = 0; i < count * 3; i++) *storage++ = p++;
    // RET adds up entries over all matching sections, whose pointers are stored one after another
    // under a single terminator.
    ret += static_cast<long>(count * 3);
  }
  *storage = nullptr;
  return ret;
}

void mips_elf64_write_relocs(jorb *ajorb, asection *sec, void *data) {
  // DATA points to a failure flag shared between calls. Once it is set, later calls return at
  // once, so the first failure stops the writing.
  auto *failedp = static_cast<jorb_boolean *>(data);
  if (*failedp || (sec->flags & SEC_RELOC) == 0 || sec->reloc_count == 0) return;
  if (sec->orelocation == nullptr) {
    jorb_set_error(jorb_error_bad_value);
    *failedp = true;
    return;
  }
  unsigned int count = 0;
  // Counts external records by the same grouping as the writer. Six entries that form two full
  // groups count as 2.
  for (unsigned int i = 0; i < sec->reloc_count; i += group_length(sec->orelocation, i, sec->reloc_count)) count++;

  // The entry size already set in the relocation header decides between REL and RELA. Any other
  // size fails the section.
  switch (elf_rel_header(elf_section_data(sec)).sh_entsize) {
    case MIPS_ELF64_EXT_REL_SIZE:
      write_reloc_records(ajorb, sec, failedp, count, false);
      break;
    case MIPS_ELF64_EXT_RELA_SIZE:
      write_reloc_records(ajorb, sec, failedp, count, true);
      break;
    default:
      jorb_assert(__FILE__, __LINE__);
      jorb_set_error(jorb_error_bad_value);
      *failedp = true;
      break;
  }
}

// ---------------------------------------------------------------------------
// Descriptions.

const reloc_howto_type *mips_elf64_rtype_to_howto(unsigned int type, jorb_boolean rela_p) {
  // These types are handled apart from the dense tables and have the same description whether
  // RELA_P is set or not.
  switch (type) {
    case R_MIPS16_26: return &mips16_jump_howto;
    case R_MIPS16_GPREL: return &mips16_gprel_howto;
    case R_MIPS_GNU_VTINHERIT: return &vtinherit_howto;
    case R_MIPS_GNU_VTENTRY: return &vtentry_howto;
    default: break;
  }
  // Numbers without a row still return an entry, the unsupported placeholder, so the pointer from
  // this line is never null.
  if (type < R_MIPS_max) return rela_p ? &mips_elf64_howto_table_rela.h[type] : &mips_elf64_howto_table_rel.h[type];
  if (const reloc_howto_type *tls = mips_elf_tls_howto(type)) return tls;
  // A type from a damaged file: its users report it as unsupported.
  return mips_elf_unnamed_howto(type);
}

const reloc_howto_type *mips_elf64_reloc_type_lookup(jorb *, jorb_reloc_code_real_type code) {
  // Several codes may map to one type: JORB_RELOC_CTOR gives R_MIPS_64 because a constructor entry
  // is a 64-bit address here.
  static constexpr struct {
    jorb_reloc_code_real_type code;
    unsigned int type;
  } map[] = {
      {JORB_RELOC_NONE, R_MIPS_NONE},
      {JORB_RELOC_16, R_MIPS_16},
      {JORB_RELOC_32, R_MIPS_32},
      {JORB_RELOC_64, R_MIPS_64},
      {JORB_RELOC_CTOR, R_MIPS_64},
      {JORB_RELOC_16_PCREL, R_MIPS_PC16},
      {JORB_RELOC_HI16_S, R_MIPS_HI16},
      {JORB_RELOC_LO16, R_MIPS_LO16},
      {JORB_RELOC_GPREL16, R_MIPS_GPREL16},
      {JORB_RELOC_GPREL32, R_MIPS_GPREL32},
      {JORB_RELOC_MIPS_JMP, R_MIPS_26},
      {JORB_RELOC_MIPS_LITERAL, R_MIPS_LITERAL},
      {JORB_RELOC_MIPS_GOT16, R_MIPS_GOT16},
      {JORB_RELOC_MIPS_CALL16, R_MIPS_CALL16},
      {JORB_RELOC_MIPS_SHIFT5, R_MIPS_SHIFT5},
      {JORB_RELOC_MIPS_SHIFT6, R_MIPS_SHIFT6},
      {JORB_RELOC_MIPS_GOT_DISP, R_MIPS_GOT_DISP},
      {JORB_RELOC_MIPS_GOT_PAGE, R_MIPS_GOT_PAGE},
      {JORB_RELOC_MIPS_GOT_OFST, R_MIPS_GOT_OFST},
      {JORB_RELOC_MIPS_GOT_HI16, R_MIPS_GOT_HI16},
      {JORB_RELOC_MIPS_GOT_LO16, R_MIPS_GOT_LO16},
      {JORB_RELOC_MIPS_SUB, R_MIPS_SUB},
      {JORB_RELOC_MIPS_INSERT_A, R_MIPS_INSERT_A},
      {JORB_RELOC_MIPS_INSERT_B, R_MIPS_INSERT_B},
      {JORB_RELOC_MIPS_DELETE, R_MIPS_DELETE},
      {JORB_RELOC_MIPS_HIGHEST, R_MIPS_HIGHEST},
      {JORB_RELOC_MIPS_HIGHER, R_MIPS_HIGHER},
      {JORB_RELOC_MIPS_CALL_HI16, R_MIPS_CALL_HI16},
      {JORB_RELOC_MIPS_CALL_LO16, R_MIPS_CALL_LO16},
      {JORB_RELOC_MIPS_SCN_DISP, R_MIPS_SCN_DISP},
      {JORB_RELOC_MIPS_REL16, R_MIPS_REL16},
      {JORB_RELOC_MIPS_RELGOT, R_MIPS_RELGOT},
      {JORB_RELOC_MIPS_JALR, R_MIPS_JALR},
  };
  // Lookups by code give the RELA description, in keeping with the back end's default of RELA
  // relocations.
  for (const auto &m : map)
    if (m.code == code) return &mips_elf64_howto_table_rela.h[m.type];
  switch (code) {
    case JORB_RELOC_MIPS16_GPREL: return &mips16_gprel_howto;
    case JORB_RELOC_MIPS16_JMP: return &mips16_jump_howto;
    case JORB_RELOC_VTABLE_INHERIT: return &vtinherit_howto;
    case JORB_RELOC_VTABLE_ENTRY: return &vtentry_howto;
    default: break;
  }
  // An unknown code sets the error and returns null, which callers have to check, unlike a lookup
  // by type number.
  jorb_set_error(jorb_error_bad_value);
  return nullptr;
}

// ELF64 MIPS relocations are always read three at a time.
void mips_elf64_info_to_howto_rel(jorb *, arelent *, Elf_Internal_Rela *) { jorb_assert(__FILE__, __LINE__); }
void mips_elf64_info_to_howto_rela(jorb *, arelent *, Elf_Internal_Rela *) { jorb_assert(__FILE__, __LINE__); }

int mips_elf64_irix_compat(jorb *ajorb) {
  // Decided by the address of the target vector. The two "trad" vectors use the same back-end
  // record, so this comparison is what separates their behaviour from the IRIX ones.
  return ajorb->xvec == &jorb_elf64_bigmips_vec || ajorb->xvec == &jorb_elf64_littlemips_vec ? ict_irix6 : ict_none;
}

jorb_boolean mips_elf64_object_p(jorb *ajorb) {
  // IRIX symbol tables do not reliably put local symbols before global ones, so they are marked as
  // not to be trusted in that respect.
  if (mips_is_irix_compat(ajorb)) elf_tdata(ajorb)->bad_symtab = true;
  jorb_default_set_arch_mach(ajorb, jorb_arch_mips,
                             mips_elf_mach_from_flags(elf_elfheader(ajorb)->e_flags, jorb_mach_mipsisa64));
  return true;
}

jorb_boolean mips_elf64_grok_prstatus(jorb *ajorb, Elf_Internal_Note *note) {
  // The exact size is what makes the fixed offsets below valid. The register block ends at 112 +
  // 360 = 472, inside the 480 bytes. Another size is declined by returning false.
  if (note->descsz != 480) return false;
  const jorb_target *x = ajorb->xvec;
  // Read through the target vector so that the byte order of the core file is respected, not that
  // of the host.
  elf_tdata(ajorb)->core_signal = static_cast<int>(x->jorb_getx16(note->descdata + 12));
  elf_tdata(ajorb)->core_pid = static_cast<int>(x->jorb_getx32(note->descdata + 32));
  // The registers are not copied; the section is described by its position in the file, 112 bytes
  // into the note's data.
  return _jorb_elfcore_make_pseudosection(ajorb, ".reg", 360, static_cast<file_ptr>(note->descpos + 112));
}

jorb_boolean mips_elf64_grok_psinfo(jorb *ajorb, Elf_Internal_Note *note) {
  // The two strings fill the end of the note exactly: 40 + 16 = 56 starts the command and 56 + 80
  // = 136 ends it.
  if (note->descsz != 136) return false;
  elf_obj_tdata *t = elf_tdata(ajorb);
  // The fields have fixed widths and may lack a terminating zero, so each copy is limited to the
  // width of its field.
  t->core_program = _jorb_elfcore_strndup(ajorb, note->descdata + 40, 16);
  t->core_command = _jorb_elfcore_strndup(ajorb, note->descdata + 56, 80);
  trim_core_command(t->core_command);
  return true;
}

// ---------------------------------------------------------------------------
// The class record, the back-end record and the vectors.

constinit const elf_size_info mips_elf64_size_info = {
    64, 56, 64, MIPS_ELF64_EXT_REL_SIZE, MIPS_ELF64_EXT_RELA_SIZE, 24, 16, 13, 4,
    3,  64, 8,  ELFCLASS64, EV_CURRENT,
    jorb_elf64_write_out_phdrs,
    jorb_elf64_write_shdrs_and_ehdr,
    mips_elf64_write_relocs,
    jorb_elf64_swap_symbol_in,
    jorb_elf64_swap_symbol_out,
    mips_elf64_slurp_reloc_table,
    jorb_elf64_slurp_symbol_table,
    jorb_elf64_swap_dyn_in,
    jorb_elf64_swap_dyn_out,
    mips_elf64_triple_reloc_in,
    mips_elf64_triple_reloc_out,
    mips_elf64_triple_reloca_in,
    mips_elf64_triple_reloca_out,
    slurp_reloc_records,
};

namespace {

// Starts from the settings common to the MIPS back ends and replaces what depends on the 64-bit
// class. It is evaluated at compile time, so the record needs no set-up at start.
constexpr elf_backend_data make_backend() {
  elf_backend_data b = mips_elf_backend_base();
  b.elf_info_to_howto = mips_elf64_info_to_howto_rela;
  b.elf_info_to_howto_rel = mips_elf64_info_to_howto_rel;
  b.elf_backend_object_p = mips_elf64_object_p;
  b.elf_backend_grok_prstatus = mips_elf64_grok_prstatus;
  b.elf_backend_grok_psinfo = mips_elf64_grok_psinfo;
  b.elf_backend_mips_irix_compat = mips_elf64_irix_compat;
  b.elf_backend_mips_rtype_to_howto = mips_elf64_rtype_to_howto;
  b.elf_backend_ecoff_debug_swap = &mips_elf64_ecoff_debug_swap;
  // This connects the three-per-record reading and writing to the generic code, which reaches it
  // through the size record, as mips_elf64_canonicalize_reloc does above.
  b.s = &mips_elf64_size_info;
  b.may_use_rela_p = 1;
  b.default_use_rela_p = 1;
  return b;
}

constinit const elf_backend_data mips_elf64_backend = make_backend();

// The generic vector is built first and then the relocation entry points are replaced, because
// array bounds and counts must allow for three entries per record.
constexpr jorb_target make_vector(const char *name, jorb_endian order, const jorb_target *alternative) {
  jorb_target t = mips_elf_vector<64>(name, order, &mips_elf64_backend, alternative);
  t._get_reloc_upper_bound = mips_elf64_get_reloc_upper_bound;
  t._jorb_canonicalize_reloc = mips_elf64_canonicalize_reloc;
  t._jorb_get_dynamic_reloc_upper_bound = mips_elf64_get_dynamic_reloc_upper_bound;
  t._jorb_canonicalize_dynamic_reloc = mips_elf64_canonicalize_dynamic_reloc;
  t.reloc_type_lookup = mips_elf64_reloc_type_lookup;
  return t;
}

}  // namespace

// Each vector names the one of the same family with the opposite byte order as its alternative.
// They refer to each other in a circle, which works in constant initialisation because only
// addresses are used.
constinit const jorb_target jorb_elf64_bigmips_vec =
    make_vector("elf64-bigmips", JORB_ENDIAN_BIG, &jorb_elf64_littlemips_vec);
constinit const jorb_target jorb_elf64_littlemips_vec =
    make_vector("elf64-littlemips", JORB_ENDIAN_LITTLE, &jorb_elf64_bigmips_vec);
// Built by the same call as the pair above and differing in name and identity;
// mips_elf64_irix_compat returns ict_none for these two.
constinit const jorb_target jorb_elf64_tradbigmips_vec =
    make_vector("elf64-tradbigmips", JORB_ENDIAN_BIG, &jorb_elf64_tradlittlemips_vec);
constinit const jorb_target jorb_elf64_tradlittlemips_vec =
    make_vector("elf64-tradlittlemips", JORB_ENDIAN_LITTLE, &jorb_elf64_tradbigmips_vec);
