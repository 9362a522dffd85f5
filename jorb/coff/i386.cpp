// The i386 COFF back end: the relocation descriptions indexed by COFF
// relocation type, their special function, the lookups from the library's
// relocation codes and from COFF types, the addend rule for relocations read
// from a file, and the "coff-i386" vector.
#include "jorb/coff/libcoff.h"

namespace {

constexpr unsigned int I386_HOWTO_COUNT = 21;

jorb_reloc_status_type coff_i386_reloc(jorb *, arelent *, asymbol *, void *, asection *, jorb *, char **);

constexpr reloc_howto_type empty_row(unsigned int type) {
  return JORB_HOWTO(type, 0, 0, 0, false, 0, complain_overflow_dont, nullptr, nullptr, false, 0, 0, false);
}

constexpr reloc_howto_type howto_table[I386_HOWTO_COUNT] = {
    empty_row(0),
    empty_row(1),
    empty_row(2),
    empty_row(3),
    empty_row(4),
    empty_row(5),
    JORB_HOWTO(6, 0, 2, 32, false, 0, complain_overflow_bitfield, coff_i386_reloc, "dir32", true,
               0xffffffff, 0xffffffff, true),
    JORB_HOWTO(7, 0, 2, 32, false, 0, complain_overflow_bitfield, coff_i386_reloc, "rva32", true,
               0xffffffff, 0xffffffff, false),
    empty_row(8),
    empty_row(9),
    empty_row(10),
    empty_row(11),
    empty_row(12),
    empty_row(13),
    empty_row(14),
    JORB_HOWTO(15, 0, 0, 8, false, 0, complain_overflow_bitfield, coff_i386_reloc, "8", true, 0xff, 0xff,
               false),
    JORB_HOWTO(16, 0, 1, 16, false, 0, complain_overflow_bitfield, coff_i386_reloc, "16", true, 0xffff,
               0xffff, false),
    JORB_HOWTO(17, 0, 2, 32, false, 0, complain_overflow_bitfield, coff_i386_reloc, "32", true, 0xffffffff,
               0xffffffff, false),
    JORB_HOWTO(18, 0, 0, 8, true, 0, complain_overflow_signed, coff_i386_reloc, "DISP8", true, 0xff, 0xff,
               false),
    JORB_HOWTO(19, 0, 1, 16, true, 0, complain_overflow_signed, coff_i386_reloc, "DISP16", true, 0xffff,
               0xffff, false),
    JORB_HOWTO(20, 0, 2, 32, true, 0, complain_overflow_signed, coff_i386_reloc, "DISP32", true,
               0xffffffff, 0xffffffff, false),
};

jorb_reloc_status_type coff_i386_reloc(jorb *ajorb, arelent *reloc_entry, asymbol *symbol, void *data,
                                          asection *input_section, jorb *output_jorb, char **) {
  // A final relocation is the generic code's alone.
  if (output_jorb == nullptr) return jorb_reloc_continue;

  // For relocatable output the generic code leaves the addend of a COFF
  // relocation alone, so it is applied here; a common symbol's contents
  // hold its old value, which its new one replaces.
  jorb_vma diff = reloc_entry->addend;
  if (symbol->section != nullptr && jorb_is_com_section(symbol->section)) diff += symbol->value;
  if (diff == 0) return jorb_reloc_continue;

  const reloc_howto_type *howto = reloc_entry->howto;
  unsigned int bytes;
  switch (howto->size) {
    case 0: bytes = 1; break;
    case 1: bytes = 2; break;
    case 2: bytes = 4; break;
    default: _jorb_abort(__FILE__, __LINE__, __func__);
  }
  // A field outside the section is left for the generic code to refuse.
  if (input_section != nullptr &&
      !jorb_range_within(reloc_entry->address, bytes, input_section->_raw_size))
    return jorb_reloc_continue;

  auto *addr = static_cast<jorb_byte *>(data) + reloc_entry->address;
  const jorb_target *x = ajorb->xvec;
  jorb_vma v = bytes == 1 ? addr[0] : bytes == 2 ? x->jorb_getx16(addr) : x->jorb_getx32(addr);
  v = (v & ~howto->dst_mask) | (((v & howto->src_mask) + diff) & howto->dst_mask);
  if (bytes == 1)
    addr[0] = static_cast<jorb_byte>(v);
  else if (bytes == 2)
    x->jorb_putx16(v & 0xffff, addr);
  else
    x->jorb_putx32(v & 0xffffffffu, addr);
  return jorb_reloc_continue;
}

jorb_boolean coff_bad_format_hook(jorb *, const void *filehdr) {
  unsigned magic = static_cast<const internal_filehdr *>(filehdr)->f_magic;
  return magic == I386MAGIC || magic == I386PTXMAGIC || magic == I386AIXMAGIC || magic == LYNXCOFFMAGIC;
}

jorb_boolean coff_set_arch_mach_hook(jorb *ajorb, const void *filehdr) {
  jorb_architecture arch = coff_bad_format_hook(ajorb, filehdr) ? jorb_arch_i386 : jorb_arch_obscure;
  // The record may be missing from a build's list; the handle then says unknown.
  jorb_default_set_arch_mach(ajorb, arch, 0);
  return true;
}

jorb_boolean coff_set_flags(jorb *ajorb, unsigned int *magicp, unsigned int *flagsp) {
  // The vector knows one machine, so a handle never given one is i386 too.
  switch (jorb_get_arch(ajorb)) {
    case jorb_arch_i386:
    case jorb_arch_unknown:
      *magicp = I386MAGIC;
      *flagsp = 0;
      return true;
    default:
      return false;
  }
}

jorb_boolean i386_reloc_in(jorb *ajorb, asection *asect, const internal_reloc *dst, asymbol *ptr,
                           coff_symbol_type *record, arelent *cache_ptr) {
  if (dst->r_type >= I386_HOWTO_COUNT) {
    (*_jorb_error_handler)(JORB_TEXT("%s: illegal relocation type %d at address 0x%lx"),
                           jorb_archive_filename(ajorb), dst->r_type, static_cast<unsigned long>(dst->r_vaddr));
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  const reloc_howto_type *howto = &howto_table[dst->r_type];

  // The contents hold the symbol's address (a common symbol's size), which
  // the addend takes back out.
  coff_symbol_type *coffsym = record;
  if (coffsym == nullptr && ptr != nullptr && ptr->the_jorb == ajorb) coffsym = coff_symbol_from(ajorb, ptr);
  if (coffsym != nullptr && coffsym->native != nullptr && coffsym->native->u.syment.n_scnum == 0)
    cache_ptr->addend = static_cast<jorb_vma>(0) - coffsym->native->u.syment.n_value;
  else if (ptr != nullptr && ptr->the_jorb == ajorb && ptr->section != nullptr)
    cache_ptr->addend = static_cast<jorb_vma>(0) - (ptr->section->vma + ptr->value);
  else
    cache_ptr->addend = 0;
  if (ptr != nullptr && howto->pc_relative) cache_ptr->addend += asect->vma;

  cache_ptr->howto = howto;
  return true;
}

const reloc_howto_type *coff_i386_rtype_to_howto(jorb *, asection *sec, internal_reloc *rel,
                                                 coff_link_hash_entry *h, internal_syment *sym, jorb_vma *addendp) {
  if (rel->r_type >= I386_HOWTO_COUNT) {
    jorb_set_error(jorb_error_bad_value);
    return nullptr;
  }
  const reloc_howto_type *howto = &howto_table[rel->r_type];
  if (howto->pc_relative) *addendp += sec->vma;

  // The COFF link entry begins with the generic one.
  auto *root = reinterpret_cast<jorb_link_hash_entry *>(h);
  if (sym != nullptr && sym->n_scnum == 0 && sym->n_value != 0) {
    // A common symbol of the input: its contents carry its size, which the
    // final value replaces.
    JORB_ASSERT(h != nullptr);
    *addendp -= sym->n_value;
  }
  // Only in a relocatable link can a symbol still be common here.
  if (root != nullptr && root->type == jorb_link_hash_common) *addendp += root->u.c.size;
  return howto;
}

const reloc_howto_type *coff_i386_reloc_type_lookup(jorb *, jorb_reloc_code_real_type code) {
  switch (code) {
    case JORB_RELOC_RVA: return &howto_table[7];
    case JORB_RELOC_32: return &howto_table[6];
    case JORB_RELOC_32_PCREL: return &howto_table[20];
    case JORB_RELOC_16: return &howto_table[16];
    case JORB_RELOC_16_PCREL: return &howto_table[19];
    case JORB_RELOC_8: return &howto_table[15];
    case JORB_RELOC_8_PCREL: return &howto_table[18];
    default:
      jorb_assert("coff-i386", __LINE__);
      return nullptr;
  }
}

constexpr jorb_coff_backend_data i386_backend = [] {
  jorb_coff_backend_data b = jorb_coff_std_backend();
  b._jorb_coff_bad_format_hook = coff_bad_format_hook;
  b._jorb_coff_set_arch_mach_hook = coff_set_arch_mach_hook;
  b._jorb_coff_rtype_to_howto = coff_i386_rtype_to_howto;
  b._jorb_coff_set_flags = coff_set_flags;
  b._jorb_coff_reloc_in = i386_reloc_in;
  return b;
}();

}  // namespace

constinit const jorb_target i386coff_vec = [] {
  jorb_target t = jorb_coff_target("coff-i386", JORB_ENDIAN_LITTLE, &i386_backend);
  t.reloc_type_lookup = coff_i386_reloc_type_lookup;
  return t;
}();

const jorb_target *const jorb_i386_coff_vectors[] = {&i386coff_vec, nullptr};
