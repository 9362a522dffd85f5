// The Xstormy16 ELF back end apart from the link hooks: the relocation
// descriptions and their lookups, the 24-bit special function and the
// elf32-xstormy16 vector.
#include "jorb/elf/target.h"
#include "jorb/xstormy16/xstormy16.h"

// Describes the Xstormy16 relocations and assembles the target vector through which the linker
// reaches the back end. A generic relocation code is turned into a description through
// xstormy16_reloc_map, while a type number read from a file indexes a table directly. That direct
// indexing means the position of a row here must equal its type number. The descriptions carry the
// function that applies them, which for the 24-bit address is xstormy16_24_reloc because its bits
// are not contiguous. The backend data and the vector are built at compile time, so no start-up
// order matters.
constinit const reloc_howto_type xstormy16_howto_table[R_XSTORMY16_max] = {
    JORB_HOWTO(R_XSTORMY16_NONE, 0, 2, 32, false, 0, complain_overflow_bitfield, jorb_elf_generic_reloc,
               "R_XSTORMY16_NONE", false, 0, 0, false),
    JORB_HOWTO(R_XSTORMY16_32, 0, 2, 32, false, 0, complain_overflow_dont, jorb_elf_generic_reloc,
               "R_XSTORMY16_32", false, 0, 0xffffffff, false),
    JORB_HOWTO(R_XSTORMY16_16, 0, 1, 16, false, 0, complain_overflow_bitfield, jorb_elf_generic_reloc,
               "R_XSTORMY16_16", false, 0, 0xffffffff, false),
    JORB_HOWTO(R_XSTORMY16_8, 0, 0, 8, false, 0, complain_overflow_bitfield, jorb_elf_generic_reloc,
               "R_XSTORMY16_8", false, 0, 0xffffffff, false),
    JORB_HOWTO(R_XSTORMY16_PC32, 0, 2, 32, true, 0, complain_overflow_dont, jorb_elf_generic_reloc,
               "R_XSTORMY16_PC32", false, 0, 0xffffffff, true),
    JORB_HOWTO(R_XSTORMY16_PC16, 0, 1, 16, true, 0, complain_overflow_signed, jorb_elf_generic_reloc,
               "R_XSTORMY16_PC16", false, 0, 0xffffffff, true),
    JORB_HOWTO(R_XSTORMY16_PC8, 0, 0, 8, true, 0, complain_overflow_signed, jorb_elf_generic_reloc,
               "R_XSTORMY16_PC8", false, 0, 0xffffffff, true),
    JORB_HOWTO(R_XSTORMY16_REL_12, 1, 1, 11, true, 1, complain_overflow_signed, jorb_elf_generic_reloc,
               "R_XSTORMY16_REL_12", false, 0, 0xfff, true),
    JORB_HOWTO(R_XSTORMY16_24, 0, 2, 24, false, 0, complain_overflow_unsigned, xstormy16_24_reloc,
               "R_XSTORMY16_24", true, 0, 0xffff00ff, true),
    JORB_HOWTO(R_XSTORMY16_FPTR16, 0, 1, 16, false, 0, complain_overflow_bitfield, jorb_elf_generic_reloc,
               "R_XSTORMY16_FPTR16", false, 0, 0xffffffff, false),
    JORB_HOWTO(R_XSTORMY16_LO16, 0, 1, 16, false, 0, complain_overflow_dont, jorb_elf_generic_reloc,
               "R_XSTORMY16_LO16", false, 0, 0xffff, false),
    JORB_HOWTO(R_XSTORMY16_HI16, 16, 1, 16, false, 0, complain_overflow_dont, jorb_elf_generic_reloc,
               "R_XSTORMY16_HI16", false, 0, 0xffff, false),
    JORB_HOWTO(R_XSTORMY16_12, 0, 1, 12, false, 0, complain_overflow_signed, jorb_elf_generic_reloc,
               "R_XSTORMY16_12", false, 0, 0xfff, false),
};

// Indexed by type minus 128. Both rows have a zero width and zero masks, so they describe no bits
// to change in the section; the link hooks use these types as records for garbage collection.
constinit const reloc_howto_type xstormy16_vtable_howtos[2] = {
    JORB_HOWTO(R_XSTORMY16_GNU_VTINHERIT, 0, 2, 0, false, 0, complain_overflow_dont, nullptr,
               "R_XSTORMY16_GNU_VTINHERIT", false, 0, 0, false),
    JORB_HOWTO(R_XSTORMY16_GNU_VTENTRY, 0, 2, 0, false, 0, complain_overflow_dont, _jorb_elf_rel_vtable_reloc_fn,
               "R_XSTORMY16_GNU_VTENTRY", false, 0, 0, false),
};

// Each row names the table that holds its type, since the vtable types start at 128 and would lie
// far outside the main table. The row count is repeated as the start index 14 in
// xstormy16_lookup_howto, so both must change together.
constinit const xstormy16_reloc_map_entry xstormy16_reloc_map[15] = {
    {JORB_RELOC_NONE, R_XSTORMY16_NONE, xstormy16_howto_table},
    {JORB_RELOC_32, R_XSTORMY16_32, xstormy16_howto_table},
    {JORB_RELOC_16, R_XSTORMY16_16, xstormy16_howto_table},
    {JORB_RELOC_8, R_XSTORMY16_8, xstormy16_howto_table},
    {JORB_RELOC_32_PCREL, R_XSTORMY16_PC32, xstormy16_howto_table},
    {JORB_RELOC_16_PCREL, R_XSTORMY16_PC16, xstormy16_howto_table},
    {JORB_RELOC_8_PCREL, R_XSTORMY16_PC8, xstormy16_howto_table},
    {JORB_RELOC_XSTORMY16_REL_12, R_XSTORMY16_REL_12, xstormy16_howto_table},
    {JORB_RELOC_XSTORMY16_24, R_XSTORMY16_24, xstormy16_howto_table},
    {JORB_RELOC_XSTORMY16_FPTR16, R_XSTORMY16_FPTR16, xstormy16_howto_table},
    {JORB_RELOC_LO16, R_XSTORMY16_LO16, xstormy16_howto_table},
    {JORB_RELOC_HI16, R_XSTORMY16_HI16, xstormy16_howto_table},
    {JORB_RELOC_XSTORMY16_12, R_XSTORMY16_12, xstormy16_howto_table},
    {JORB_RELOC_VTABLE_INHERIT, R_XSTORMY16_GNU_VTINHERIT, xstormy16_vtable_howtos},
    {JORB_RELOC_VTABLE_ENTRY, R_XSTORMY16_GNU_VTENTRY, xstormy16_vtable_howtos},
};

// Returns null for a code that has no row in the map.
const reloc_howto_type *xstormy16_lookup_howto(jorb *, jorb_reloc_code_real_type code) {
  for (int i = 14; i >= 0; i--) {
    const xstormy16_reloc_map_entry &e = xstormy16_reloc_map[i];
    // Subtracting the type of the table's first row gives the index in either table: type 9 in the
    // main table gives 9 - 0 = 9, and type 129 in the vtable table gives 129 - 128 = 1.
    if (e.code == code) return &e.table[e.type - e.table[0].type];
  }
  return nullptr;
}

void xstormy16_info_to_howto_rela(jorb *, arelent *cache, Elf_Internal_Rela *dst) {
  // The low 8 bits of r_info are the type; the bits above them are the symbol index.
  const unsigned int type = static_cast<unsigned int>(dst->r_info & 0xff);
  if (type < R_XSTORMY16_max) {
    cache->howto = &xstormy16_howto_table[type];
  } else if (type == R_XSTORMY16_GNU_VTINHERIT || type == R_XSTORMY16_GNU_VTENTRY) {
    cache->howto = &xstormy16_vtable_howtos[type - R_XSTORMY16_GNU_VTINHERIT];
  } else {
    cache->howto = _jorb_elf_unsupported_howto(type);
  }
}

// Applies the 24-bit address when relocations are performed one at a time;
// xstormy16_relocate_section writes the same field itself during a final link.
jorb_reloc_status_type xstormy16_24_reloc(jorb *ajorb, arelent *reloc, asymbol *symbol, void *data,
                                          asection *input_section, jorb *output, char **) {
  // With an output file the relocation is kept for a later link, so its address moves with the
  // section and the contents stay untouched.
  if (output != nullptr) {
    reloc->address += input_section->output_offset;
    return jorb_reloc_ok;
  }
  // The field occupies a four-byte word although the value has 24 bits, so in a section of 16
  // bytes the last usable address is 12.
  if (reloc->address > input_section->_raw_size || !jorb_range_within(reloc->address, 4, input_section->_raw_size))
    return jorb_reloc_outofrange;
  const asection *sec = symbol->section;
  const asection *out = sec != nullptr ? sec->output_section : nullptr;
  // A common symbol contributes 0 in place of its value, and a missing section or output section
  // contributes 0 as well.
  const jorb_vma v = (sec != nullptr && jorb_is_com_section(sec) ? 0 : symbol->value) +
                     (out != nullptr ? out->vma : 0) + (sec != nullptr ? sec->output_offset : 0) + reloc->addend;
  jorb_byte *place = static_cast<jorb_byte *>(data) + reloc->address;
  // The old word is read first because its bits 8-15 belong to the instruction and must survive:
  // 0x00000200 with value 0x123456 becomes 0x12340256.
  const std::uint32_t word = static_cast<std::uint32_t>(ajorb->xvec->jorb_getx32(place));
  ajorb->xvec->jorb_putx32(xstormy16_put_24(word, static_cast<std::uint32_t>(v)), place);
  // The word has been written by the time overflow is reported: 0x1000000 leaves a zero field and
  // returns the overflow status.
  return (v & 0xff000000u) != 0 ? jorb_reloc_overflow : jorb_reloc_ok;
}

namespace {

constexpr elf_backend_data make_backend() {
  // Value-initialisation leaves each hook and flag not set below at zero.
  elf_backend_data b{};
  b.arch = jorb_arch_xstormy16;
  b.elf_machine_code = EM_XSTORMY16;
  b.maxpagesize = 0x100;
  b.elf_info_to_howto = xstormy16_info_to_howto_rela;
  b.check_relocs = xstormy16_check_relocs;
  b.elf_backend_always_size_sections = xstormy16_always_size_sections;
  b.elf_backend_relocate_section = xstormy16_relocate_section;
  b.elf_backend_finish_dynamic_sections = xstormy16_finish_dynamic_sections;
  b.gc_mark_hook = xstormy16_gc_mark_hook;
  b.gc_sweep_hook = xstormy16_gc_sweep_hook;
  b.elf_backend_sprintf_vma = _jorb_elf_sprintf_vma;
  b.elf_backend_fprintf_vma = _jorb_elf_fprintf_vma;
  b.elf_backend_reloc_type_class = _jorb_elf_reloc_type_class;
  b.s = &_jorb_elf32_size_info;
  // Addends travel in the relocation entries, which agrees with the zero source masks in the
  // tables: no addend is taken from the section contents.
  b.may_use_rela_p = 1;
  b.default_use_rela_p = 1;
  b.rela_normal = 1;
  b.can_gc_sections = 1;
  b.want_got_sym = 1;
  b.want_dynbss = 1;
  return b;
}

constexpr jorb_target make_vector() {
  jorb_target t =
      jorb_elf_target<32>("elf32-xstormy16", JORB_ENDIAN_LITTLE, &xstormy16_elf_backend, nullptr, nullptr);
  // The lookup and relaxation hooks are members of the vector and not of the backend data, so they
  // are set after the generic ELF vector has been filled in.
  t.reloc_type_lookup = xstormy16_lookup_howto;
  t._jorb_relax_section = xstormy16_relax_section;
  return t;
}

}  // namespace

constinit const elf_backend_data xstormy16_elf_backend = make_backend();
constinit const jorb_target jorb_elf32_xstormy16_vec = make_vector();
