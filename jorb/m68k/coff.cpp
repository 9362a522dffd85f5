// The m68k COFF back end on the generic COFF layer: the seven relocation
// descriptions and the two-way mapping between them and COFF relocation
// types, the lookup from generic codes, the "L%" local labels, the linker's
// relocation hook, the run-time relocation table, and the "coff-m68k" vector.
#include "jorb/coff/libcoff.h"
#include "jorb/m68k/m68k.h"

#include <cstring>

namespace {

constexpr auto bitf = complain_overflow_bitfield;
constexpr auto sgn = complain_overflow_signed;

// Builds a description with no shift and with part of the addend kept in the section contents:
// partial_inplace is true, and one mask serves both to read the field and to write it. The null
// special function leaves the arithmetic to the generic relocation code.
constexpr reloc_howto_type row(unsigned int type, int size, unsigned int bits, bool pcrel, complain_overflow ovf,
                               const char *name, jorb_vma mask) {
  return JORB_HOWTO(type, 0, size, bits, pcrel, 0, ovf, nullptr, name, true, mask, mask, false);
}

// Searches by the type field, since the position of a row says nothing about its COFF number. An
// unknown number gives null, which the callers that read types from a file turn into
// jorb_error_bad_value.
const reloc_howto_type *howto_of_type(unsigned int type) {
  for (const reloc_howto_type &h : m68k_coff_howto_table)
    if (h.type == type) return &h;
  return nullptr;
}

// True means that the magic number is accepted, in spite of the name. The header comes in untyped
// and must be an internal_filehdr.
jorb_boolean m68k_bad_format_hook(jorb *, const void *filehdr) {
  switch (static_cast<const internal_filehdr *>(filehdr)->f_magic) {
    case MC68MAGIC:
    case MC68KROMAGIC:
    case MC68KPGMAGIC:
    case M68MAGIC:
    case M68TVMAGIC: return true;
    default: return false;
  }
}

// Machine 0 names no particular processor, so the five accepted magic numbers lead to the same
// architecture setting.
jorb_boolean m68k_set_arch_mach_hook(jorb *ajorb, const void *) {
  jorb_default_set_arch_mach(ajorb, jorb_arch_m68k, 0);
  return true;
}

// An output whose architecture is still unknown is written as m68k too. Any other architecture is
// refused with both results left untouched.
jorb_boolean m68k_set_flags(jorb *ajorb, unsigned int *magicp, unsigned int *flagsp) {
  // Every machine of the family shares the one magic number.
  switch (jorb_get_arch(ajorb)) {
    case jorb_arch_m68k:
    case jorb_arch_unknown:
      *magicp = MC68MAGIC;
      *flagsp = 0;
      return true;
    default: return false;
  }
}

// Sets an addend that cancels what the field already holds. For a symbol of value 0x20 in a
// section at 0x1000 it is -0x1020; if the relocation is pc-relative and sits in a section at
// 0x400, that address is added back, giving -0xc20.
jorb_boolean m68k_reloc_in(jorb *ajorb, asection *asect, const internal_reloc *dst, asymbol *ptr,
                           coff_symbol_type *record, arelent *cache_ptr) {
  const reloc_howto_type *howto = howto_of_type(dst->r_type);
  if (howto == nullptr) {
    (*_jorb_error_handler)(JORB_TEXT("%s: illegal relocation type %d at address 0x%lx"),
                           jorb_archive_filename(ajorb), dst->r_type, static_cast<unsigned long>(dst->r_vaddr));
    jorb_set_error(jorb_error_bad_value);
    return false;
  }

  // The contents hold the symbol's address (a common symbol's size), which
  // the addend takes back out, as the generic COFF rule has it.
  coff_symbol_type *coffsym = record;
  // Without a record from the caller, the COFF symbol is taken from ptr, but only when ptr belongs
  // to this file; a symbol owned by another file need not be a COFF symbol at all.
  if (coffsym == nullptr && ptr != nullptr && ptr->the_jorb == ajorb) coffsym = coff_symbol_from(ajorb, ptr);
  // COFF gives section number 0 to undefined and common symbols alike. A common symbol of 16 bytes
  // yields an addend of -16, while an undefined one has value 0 and so yields 0.
  if (coffsym != nullptr && coffsym->native != nullptr && coffsym->native->u.syment.n_scnum == 0)
    cache_ptr->addend = static_cast<jorb_vma>(0) - coffsym->native->u.syment.n_value;
  else if (ptr != nullptr && ptr->the_jorb == ajorb && ptr->section != nullptr)
    cache_ptr->addend = static_cast<jorb_vma>(0) - (ptr->section->vma + ptr->value);
  else
    cache_ptr->addend = 0;
  if (ptr != nullptr && howto->pc_relative) cache_ptr->addend += asect->vma;

  // The type was found in the table above, so this second lookup cannot miss and leave howto
  // unset.
  m68k_coff_set_howto(cache_ptr, dst->r_type);
  return true;
}

unsigned int m68k_reloc_type_out(jorb *, const reloc_howto_type *howto) { return m68k_coff_reloc_type_of(howto); }

// Starts from the standard COFF back end and replaces six hooks; whatever is not assigned here
// keeps its generic setting. Building it as a constant lets the vector below be initialised at
// compile time.
constexpr jorb_coff_backend_data m68k_backend = [] {
  jorb_coff_backend_data b = jorb_coff_std_backend();
  b._jorb_coff_bad_format_hook = m68k_bad_format_hook;
  b._jorb_coff_set_arch_mach_hook = m68k_set_arch_mach_hook;
  b._jorb_coff_rtype_to_howto = m68k_coff_rtype_to_howto;
  b._jorb_coff_set_flags = m68k_set_flags;
  b._jorb_coff_reloc_in = m68k_reloc_in;
  b._jorb_coff_reloc_type_out = m68k_reloc_type_out;
  return b;
}();

}  // namespace

constexpr reloc_howto_type m68k_coff_howto_table[7] = {
    row(R_M68K_RELBYTE, 0, 8, false, bitf, "8", 0xff),
    row(R_M68K_RELWORD, 1, 16, false, bitf, "16", 0xffff),
    row(R_M68K_RELLONG, 2, 32, false, bitf, "32", 0xffffffff),
    row(R_M68K_PCRBYTE, 0, 8, true, sgn, "DISP8", 0xff),
    row(R_M68K_PCRWORD, 1, 16, true, sgn, "DISP16", 0xffff),
    row(R_M68K_PCRLONG, 2, 32, true, sgn, "DISP32", 0xffffffff),
    row(R_M68K_RELLONG_NEG, -2, 32, false, bitf, "-32", 0xffffffff),
};

// A type that is not in the table leaves reloc->howto as it was, so a caller has to check the type
// first or set a default.
void m68k_coff_set_howto(arelent *reloc, unsigned int type) {
  if (const reloc_howto_type *h = howto_of_type(type)) reloc->howto = h;
}

// Chooses by width and pc-relativity and does not look at howto->type, so a description from
// outside this table can be translated as well. A 16-bit pc-relative one gives R_M68K_PCRWORD;
// widths other than 8, 16 and 32 fall back to R_M68K_RELLONG.
unsigned int m68k_coff_reloc_type_of(const reloc_howto_type *howto) {
  switch (howto->bitsize) {
    case 8: return howto->pc_relative ? R_M68K_PCRBYTE : R_M68K_RELBYTE;
    case 16: return howto->pc_relative ? R_M68K_PCRWORD : R_M68K_RELWORD;
    case 32: return howto->pc_relative ? R_M68K_PCRLONG : R_M68K_RELLONG;
    default: return R_M68K_RELLONG;
  }
}

// A constructor entry is a plain 32-bit address here, so it shares the row of JORB_RELOC_32. Null
// tells the caller that the format cannot express the code.
const reloc_howto_type *m68k_coff_reloc_type_lookup(jorb *, jorb_reloc_code_real_type code) {
  switch (code) {
    case JORB_RELOC_8: return howto_of_type(R_M68K_RELBYTE);
    case JORB_RELOC_16: return howto_of_type(R_M68K_RELWORD);
    case JORB_RELOC_CTOR:
    case JORB_RELOC_32: return howto_of_type(R_M68K_RELLONG);
    case JORB_RELOC_8_PCREL: return howto_of_type(R_M68K_PCRBYTE);
    case JORB_RELOC_16_PCREL: return howto_of_type(R_M68K_PCRWORD);
    case JORB_RELOC_32_PCREL: return howto_of_type(R_M68K_PCRLONG);
    default: return nullptr;
  }
}

// Testing name[0] first keeps the second read inside the string, even for an empty name.
jorb_boolean m68k_coff_is_local_label_name(jorb *ajorb, const char *name) {
  if (name[0] == 'L' && name[1] == '%') return true;
  return _jorb_coff_is_local_label_name(ajorb, name);
}

// The linker's counterpart of m68k_reloc_in: the section address is added to the caller's addend
// for pc-relative types, and that addend is left alone when the type is unknown.
const reloc_howto_type *m68k_coff_rtype_to_howto(jorb *, asection *sec, internal_reloc *rel, coff_link_hash_entry *,
                                                 internal_syment *, jorb_vma *addendp) {
  const reloc_howto_type *howto = howto_of_type(rel->r_type);
  if (howto == nullptr) {
    jorb_set_error(jorb_error_bad_value);
    return nullptr;
  }
  if (howto->pc_relative) *addendp += sec->vma;
  return howto;
}

// Fills relsec with one 12-byte record per relocation of datasec: a 4-byte address, then 8 bytes
// of output section name. Only R_M68K_RELLONG is accepted. Failures return false, but *errmsg is
// set just for an unsupported type, so callers must also cope with a null message.
jorb_boolean jorb_m68k_coff_create_embedded_relocs(jorb *ajorb, jorb_link_info *info, asection *datasec,
                                                   asection *relsec, char **errmsg) {
  JORB_ASSERT(info == nullptr || !info->relocateable);
  *errmsg = nullptr;
  if (datasec->reloc_count == 0) return true;

  // The loop reads raw symbol entries from external_syms, so they have to be loaded before it
  // starts.
  if (!_jorb_coff_get_external_symbols(ajorb)) return false;
  internal_reloc *irel = _jorb_coff_read_internal_relocs(ajorb, datasec, true, nullptr, false, nullptr);
  if (irel == nullptr) return false;
  auto bytes = jorb_checked_mul<jorb_size_type>(datasec->reloc_count, 12);
  relsec->contents = bytes ? static_cast<jorb_byte *>(jorb_alloc(ajorb, *bytes)) : nullptr;
  if (relsec->contents == nullptr) return false;

  const jorb_coff_backend_data *bd = coff_backend_info(ajorb);
  coff_tdata *coff = coff_data(ajorb);
  jorb_byte *p = relsec->contents;
  for (unsigned int i = 0; i < datasec->reloc_count; i++, p += 12) {
    const internal_reloc &r = irel[i];
    if (r.r_type != R_M68K_RELLONG) {
      *errmsg = const_cast<char *>(JORB_TEXT("unsupported reloc type"));
      jorb_set_error(jorb_error_bad_value);
      return false;
    }
    // A word the loader would patch outside the section is not in the image.
    const jorb_vma offset = r.r_vaddr - datasec->vma;
    if (!jorb_range_within(offset, 4, datasec->_raw_size)) {
      jorb_set_error(jorb_error_bad_value);
      return false;
    }

    asection *target = nullptr;
    // Index -1 means that no symbol is involved, and the record names the absolute section. An
    // index outside the symbol table leaves target null, and so the name stays zero.
    if (r.r_symndx == -1) {
      target = &jorb_abs_section;
    } else if (r.r_symndx >= 0 && r.r_symndx < coff->raw_syment_count) {
      // The link's entries begin with the generic link entry.
      auto *h = coff->sym_hashes != nullptr
                    ? reinterpret_cast<const jorb_link_hash_entry *>(coff->sym_hashes[r.r_symndx])
                    : nullptr;
      // A symbol with no link hash entry is local to the file, so its section comes from the raw
      // symbol entry.
      if (h == nullptr) {
        internal_syment is{};
        bd->_jorb_coff_swap_sym_in(
            ajorb, coff->external_syms + static_cast<std::size_t>(r.r_symndx) * bd->_jorb_symesz, &is);
        target = coff_section_from_jorb_index(ajorb, is.n_scnum);
      } else if (h->type == jorb_link_hash_defined || h->type == jorb_link_hash_defweak) {
        target = h->u.def.section;
      }
    }

    // The address counts from the start of the output section. With datasec at 0x200 and
    // output_offset 0x40, a relocation at 0x210 is stored as 0x10 + 0x40 = 0x50.
    ajorb->xvec->jorb_putx32(offset + datasec->output_offset, p);
    std::memset(p + 4, 0, 8);
    if (target != nullptr) {
      const asection *out = target->output_section != nullptr ? target->output_section : target;
      // strncpy fills a short name up with zeros and cuts a long one at 8 bytes, so a name of 8
      // characters or more has no terminating zero.
      std::strncpy(reinterpret_cast<char *>(p + 4), out->name, 8);
    }
  }
  return true;
}

constinit const jorb_target jorb_coff_m68k_vec = [] {
  jorb_target t = jorb_coff_target("coff-m68k", JORB_ENDIAN_BIG, &m68k_backend);
  t.section_flags = SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_RELOC;
  t.reloc_type_lookup = m68k_coff_reloc_type_lookup;
  t._jorb_is_local_label_name = m68k_coff_is_local_label_name;
  return t;
}();
