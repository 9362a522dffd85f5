// Relocations: overflow rules, applying a relocation while reading or while
// writing relocatable output, the generic final-link routine and the generic
// relocated contents of a section for a link.
#include "jorb/libjorb.h"

#include <cstdlib>
#include <cstring>

namespace {

// The value with the low n bits set, without shifting by the full width.
jorb_vma ones(unsigned int n) {
  if (n == 0) return 0;
  if (n >= sizeof(jorb_vma) * 8) return jorb_vma_all_ones;
  return ((static_cast<jorb_vma>(1) << (n - 1)) << 1) - 1;
}

// Bytes of the field a howto patches; -1 for a size no accessor handles.
int field_bytes(int size) {
  switch (size) {
    case 0: return 1;
    case 1:
    case -1: return 2;
    case 2:
    case -2: return 4;
    case 3: return 0;
    case 4: return 8;
    default: return -1;
  }
}

// The field fits the section: the whole field, not just its first byte.
bool field_in_section(jorb_vma address, unsigned int octets, int bytes, jorb_size_type size) {
  auto start = jorb_checked_mul<jorb_vma>(address, octets);
  if (!start) return false;
  return jorb_range_within(*start, static_cast<jorb_vma>(bytes), size);
}

jorb_vma read_field(const jorb_target *x, const jorb_byte *p, int bytes) {
  switch (bytes) {
    case 1: return *p;
    case 2: return x->jorb_getx16(p);
    case 4: return x->jorb_getx32(p);
    case 8: return x->jorb_getx64(p);
    default: return 0;
  }
}

void write_field(const jorb_target *x, jorb_byte *p, int bytes, jorb_vma v) {
  switch (bytes) {
    case 1: *p = static_cast<jorb_byte>(v); break;
    case 2: x->jorb_putx16(v, p); break;
    case 4: x->jorb_putx32(v, p); break;
    case 8: x->jorb_putx64(v, p); break;
    default: break;
  }
}

// Patches one field as the howto says; jorb_reloc_other for an unknown size.
jorb_reloc_status_type apply_to_field(const reloc_howto_type *howto, const jorb_target *x,
                                      jorb_byte *where, jorb_vma relocation, bool allow_minus_one) {
  int size = howto->size;
  if (size == 3) return jorb_reloc_ok;
  if (size == -1 && !allow_minus_one) return jorb_reloc_other;
  int bytes = field_bytes(size);
  if (bytes <= 0) return jorb_reloc_other;
  if (size < 0) relocation = -relocation;
  jorb_vma v = read_field(x, where, bytes);
  v = (v & ~howto->dst_mask) | (((v & howto->src_mask) + relocation) & howto->dst_mask);
  write_field(x, where, bytes, v);
  return jorb_reloc_ok;
}

jorb_vma output_vma_of(const asection *s) {
  return s->output_section != nullptr ? s->output_section->vma : 0;
}

// The relocatable-output rule for partial-in-place howtos of COFF targets.
bool coff_subtracts_addend(const jorb *ajorb) {
  const jorb_target *x = ajorb->xvec;
  return x->flavour == jorb_target_coff_flavour && std::strcmp(x->name, "coff-Intel-little") != 0 &&
         std::strcmp(x->name, "coff-Intel-big") != 0;
}

}  // namespace

unsigned int jorb_get_reloc_size(const reloc_howto_type *howto) {
  switch (howto->size) {
    case 0: return 1;
    case 1: return 2;
    case 2:
    case -2: return 4;
    case 3: return 0;
    case 4: return 8;
    case 8: return 16;
    default: JORB_FAIL();
  }
}

jorb_reloc_status_type jorb_check_overflow(complain_overflow how, unsigned int bitsize,
                                           unsigned int rightshift, unsigned int addrsize,
                                           jorb_vma relocation) {
  jorb_vma fieldmask = ones(bitsize);
  jorb_vma addrmask = ones(addrsize) | fieldmask;
  jorb_vma a, signmask, ss;
  switch (how) {
    case complain_overflow_dont:
      return jorb_reloc_ok;
    case complain_overflow_signed:
      a = (relocation & addrmask) >> rightshift;
      signmask = ~(fieldmask >> 1);
      ss = a & signmask;
      if (ss != 0 && ss != ((addrmask >> rightshift) & signmask)) return jorb_reloc_overflow;
      return jorb_reloc_ok;
    case complain_overflow_unsigned:
      a = (relocation & addrmask) >> rightshift;
      if ((a & ~fieldmask) != 0) return jorb_reloc_overflow;
      return jorb_reloc_ok;
    case complain_overflow_bitfield:
      // The value must fit the field read as unsigned or as signed: an n-bit
      // bitfield holds -2^(n-1) .. 2^n - 1, so no value is silently lost.
      a = relocation >> rightshift;
      if ((a & ~fieldmask) == 0) return jorb_reloc_ok;
      signmask = ~(fieldmask >> 1);
      if ((a & signmask) != ((jorb_vma_all_ones >> rightshift) & signmask)) return jorb_reloc_overflow;
      return jorb_reloc_ok;
  }
  JORB_FAIL();
}

namespace {

// The whole field of a relocation lies inside its section's current size.
bool reloc_in_section(const arelent *reloc, const asection *section, unsigned int octets) {
  int bytes = field_bytes(reloc->howto->size);
  return field_in_section(reloc->address, octets, bytes > 0 ? bytes : 0, section->_cooked_size);
}

// The symbol's value as the relocation sees it: nothing for a common symbol,
// plus (when asked) its output section's address, plus its output offset.
jorb_vma symbol_relocation(const asymbol *symbol, bool add_output_vma) {
  const asection *symsec = symbol->section;
  jorb_vma relocation = (symsec != nullptr && jorb_is_com_section(symsec)) ? 0 : symbol->value;
  if (symsec != nullptr) {
    if (add_output_vma && symsec->output_section != nullptr)
      relocation += symsec->output_section->vma;
    relocation += symsec->output_offset;
  }
  return relocation;
}

// For relocatable output with an in-place addend: where the addend ends up.
void keep_inplace_addend(jorb *ajorb, arelent *reloc, jorb_vma &relocation) {
  if (coff_subtracts_addend(ajorb)) {
    relocation -= reloc->addend;
    reloc->addend = 0;
  } else {
    reloc->addend = relocation;
  }
}

// The overflow check, the shifts and the patch of the field at `where`.
jorb_reloc_status_type store_relocation(jorb *ajorb, const reloc_howto_type *howto,
                                        jorb_reloc_status_type flag, jorb_vma relocation,
                                        jorb_byte *where, bool allow_minus_one) {
  if (howto->complain_on_overflow != complain_overflow_dont && flag == jorb_reloc_ok)
    flag = jorb_check_overflow(howto->complain_on_overflow, howto->bitsize, howto->rightshift,
                               jorb_arch_bits_per_address(ajorb), relocation);
  relocation >>= howto->rightshift;
  relocation <<= howto->bitpos;
  if (apply_to_field(howto, ajorb->xvec, where, relocation, allow_minus_one) == jorb_reloc_other)
    return jorb_reloc_other;
  return flag;
}

}  // namespace

jorb_reloc_status_type jorb_perform_relocation(jorb *ajorb, arelent *reloc_entry, void *data,
                                               asection *input_section, jorb *output_jorb,
                                               char **error_message) {
  const reloc_howto_type *howto = reloc_entry->howto;
  asymbol *symbol = *reloc_entry->sym_ptr_ptr;

  if (symbol->section == &jorb_abs_section && output_jorb != nullptr) {
    reloc_entry->address += input_section->output_offset;
    return jorb_reloc_ok;
  }

  jorb_reloc_status_type flag = jorb_reloc_ok;
  if (symbol->section == &jorb_und_section && (symbol->flags & SYM_WEAK) == 0 &&
      output_jorb == nullptr)
    flag = jorb_reloc_undefined;

  if (howto->special_function != nullptr) {
    jorb_reloc_status_type cont = howto->special_function(ajorb, reloc_entry, symbol, data,
                                                          input_section, output_jorb, error_message);
    if (cont != jorb_reloc_continue) return cont;
  }

  unsigned int octets = jorb_octets_per_byte(ajorb);
  if (!reloc_in_section(reloc_entry, input_section, octets)) return jorb_reloc_outofrange;
  // The field is where the relocation points within the input section,
  // before its address is moved to the output section.
  jorb_byte *where = static_cast<jorb_byte *>(data) + reloc_entry->address * octets;

  jorb_vma relocation =
      symbol_relocation(symbol, output_jorb == nullptr || howto->partial_inplace) +
      reloc_entry->addend;
  if (howto->pc_relative) {
    relocation -= output_vma_of(input_section) + input_section->output_offset;
    if (howto->pcrel_offset) relocation -= reloc_entry->address;
  }

  if (output_jorb != nullptr) {
    if (!howto->partial_inplace) {
      reloc_entry->addend = relocation;
      reloc_entry->address += input_section->output_offset;
      return flag;
    }
    reloc_entry->address += input_section->output_offset;
    keep_inplace_addend(ajorb, reloc_entry, relocation);
  } else {
    reloc_entry->addend = 0;
  }

  return store_relocation(ajorb, howto, flag, relocation, where, true);
}

jorb_reloc_status_type jorb_install_relocation(jorb *ajorb, arelent *reloc_entry, void *data_start,
                                               jorb_vma data_start_offset, asection *input_section,
                                               char **error_message) {
  const reloc_howto_type *howto = reloc_entry->howto;
  asymbol *symbol = *reloc_entry->sym_ptr_ptr;

  if (symbol->section == &jorb_abs_section) {
    reloc_entry->address += input_section->output_offset;
    return jorb_reloc_ok;
  }

  if (howto->special_function != nullptr) {
    jorb_reloc_status_type cont = howto->special_function(ajorb, reloc_entry, symbol, data_start,
                                                          input_section, ajorb, error_message);
    if (cont != jorb_reloc_continue) return cont;
  }

  unsigned int octets = jorb_octets_per_byte(ajorb);
  if (!reloc_in_section(reloc_entry, input_section, octets)) return jorb_reloc_outofrange;
  jorb_byte *where =
      static_cast<jorb_byte *>(data_start) + reloc_entry->address * octets - data_start_offset;

  jorb_vma relocation = symbol_relocation(symbol, howto->partial_inplace) + reloc_entry->addend;
  if (howto->pc_relative) {
    relocation -= output_vma_of(input_section) + input_section->output_offset;
    if (howto->pcrel_offset && howto->partial_inplace) relocation -= reloc_entry->address;
  }

  if (!howto->partial_inplace) {
    reloc_entry->addend = relocation;
    reloc_entry->address += input_section->output_offset;
    return jorb_reloc_ok;
  }
  reloc_entry->address += input_section->output_offset;
  keep_inplace_addend(ajorb, reloc_entry, relocation);

  return store_relocation(ajorb, howto, jorb_reloc_ok, relocation, where, false);
}

jorb_reloc_status_type _jorb_final_link_relocate(const reloc_howto_type *howto, jorb *input_jorb,
                                                 asection *input_section, jorb_byte *contents,
                                                 jorb_vma address, jorb_vma value,
                                                 jorb_vma addend) {
  int bytes = field_bytes(howto->size);
  if (!field_in_section(address, 1, bytes > 0 ? bytes : 0, input_section->_raw_size))
    return jorb_reloc_outofrange;

  jorb_vma relocation = value + addend;
  if (howto->pc_relative) {
    relocation -= output_vma_of(input_section) + input_section->output_offset;
    if (howto->pcrel_offset) relocation -= address;
  }
  return _jorb_relocate_contents(howto, input_jorb, relocation, contents + address);
}

jorb_reloc_status_type _jorb_relocate_contents(const reloc_howto_type *howto, jorb *input_jorb,
                                               jorb_vma relocation, jorb_byte *location) {
  if (howto->size < 0) relocation = -relocation;

  int bytes = field_bytes(howto->size);
  if (bytes <= 0 || howto->size == -1) JORB_FAIL();
  const jorb_target *x = input_jorb->xvec;
  jorb_vma v = read_field(x, location, bytes);

  jorb_reloc_status_type flag = jorb_reloc_ok;
  if (howto->complain_on_overflow != complain_overflow_dont) {
    unsigned int rightshift = howto->rightshift;
    unsigned int bitpos = howto->bitpos;
    jorb_vma fieldmask = ones(howto->bitsize);
    jorb_vma addrmask = ones(jorb_arch_bits_per_address(input_jorb)) | fieldmask;
    jorb_vma a = relocation;
    jorb_vma b = v & howto->src_mask;
    // The in-place addend, sign-extended at the highest bit of its mask.
    auto sign_extend_addend = [&](jorb_vma value) {
      jorb_vma signbit = (~howto->src_mask >> 1) & howto->src_mask;
      return (value ^ signbit) - signbit;
    };
    jorb_vma signmask, ss, sum;
    switch (howto->complain_on_overflow) {
      case complain_overflow_signed:
        a = (a & addrmask) >> rightshift;
        signmask = ~(fieldmask >> 1);
        ss = a & signmask;
        if (ss != 0 && ss != ((addrmask >> rightshift) & signmask)) flag = jorb_reloc_overflow;
        b = (sign_extend_addend(b) & addrmask) >> bitpos;
        sum = a + b;
        // Same signs in, another sign out.
        signmask = (fieldmask >> 1) + 1;
        if (((~(a ^ b)) & (a ^ sum)) & signmask) flag = jorb_reloc_overflow;
        break;
      case complain_overflow_unsigned:
        a = (a & addrmask) >> rightshift;
        b = (b & addrmask) >> bitpos;
        sum = (a + b) & addrmask;
        if ((a | b | sum) & ~fieldmask) flag = jorb_reloc_overflow;
        break;
      case complain_overflow_bitfield: {
        // Both the value and the sum must fit the field read as unsigned or
        // as signed (-2^(n-1) .. 2^n - 1); the sum may wrap around the
        // address space.
        a >>= rightshift;
        signmask = ~(fieldmask >> 1);
        if ((a & ~fieldmask) != 0 && (a & signmask) != ((jorb_vma_all_ones >> rightshift) & signmask))
          flag = jorb_reloc_overflow;
        b = sign_extend_addend(b) >> bitpos;
        jorb_vma m = addrmask >> rightshift;
        sum = (a + b) & m;
        if ((sum & ~fieldmask) != 0 && ((sum | ~m) & signmask) != signmask)
          flag = jorb_reloc_overflow;
        break;
      }
      default:
        JORB_FAIL();
    }
  }

  relocation >>= howto->rightshift;
  relocation <<= howto->bitpos;
  v = (v & ~howto->dst_mask) | (((v & howto->src_mask) + relocation) & howto->dst_mask);
  write_field(x, location, bytes, v);
  return flag;
}

namespace {

const reloc_howto_type generic_32_howto =
    JORB_HOWTO(0, 0, 2, 32, false, 0, complain_overflow_bitfield, nullptr, "VRT32", false,
               0xffffffff, 0xffffffff, true);

}  // namespace

const reloc_howto_type *jorb_default_reloc_type_lookup(jorb *ajorb, jorb_reloc_code_real_type code) {
  // A format without relocation descriptions has none to give; a copy of
  // relocations into it is refused by the caller.
  if (code != JORB_RELOC_CTOR) {
    jorb_set_error(jorb_error_bad_value);
    return nullptr;
  }
  switch (jorb_arch_bits_per_address(ajorb)) {
    case 64:
      JORB_ASSERT(false);
      return &generic_32_howto;
    case 32:
      return &generic_32_howto;
    default:
      JORB_ASSERT(false);
      return nullptr;
  }
}

const reloc_howto_type *jorb_reloc_type_lookup(jorb *ajorb, jorb_reloc_code_real_type code) {
  return ajorb->xvec->reloc_type_lookup(ajorb, code);
}

long jorb_get_reloc_upper_bound(jorb *ajorb, asection *asect) {
  if (ajorb->format != jorb_object) {
    jorb_set_error(jorb_error_invalid_operation);
    return -1;
  }
  return ajorb->xvec->_get_reloc_upper_bound(ajorb, asect);
}

long jorb_canonicalize_reloc(jorb *ajorb, asection *asect, arelent **location, asymbol **symbols) {
  if (ajorb->format != jorb_object) {
    jorb_set_error(jorb_error_invalid_operation);
    return -1;
  }
  return ajorb->xvec->_jorb_canonicalize_reloc(ajorb, asect, location, symbols);
}

void jorb_release_reloc_cache(jorb *ajorb, asection *asect) {
  if (asect->relocation != nullptr && _jorb_release_if_last(ajorb, asect->relocation)) asect->relocation = nullptr;
}

void jorb_set_reloc(jorb *, asection *asect, arelent **location, unsigned int count) {
  asect->orelocation = location;
  asect->reloc_count = count;
}

long jorb_get_dynamic_reloc_upper_bound(jorb *ajorb) {
  return ajorb->xvec->_jorb_get_dynamic_reloc_upper_bound(ajorb);
}

long jorb_canonicalize_dynamic_reloc(jorb *ajorb, arelent **relocs, asymbol **symbols) {
  return ajorb->xvec->_jorb_canonicalize_dynamic_reloc(ajorb, relocs, symbols);
}

jorb_byte *jorb_get_relocated_section_contents(jorb *ajorb, jorb_link_info *link_info,
                                               jorb_link_order *link_order, jorb_byte *data,
                                               jorb_boolean relocatable, asymbol **symbols) {
  jorb *ajorb2 = ajorb;
  if (link_order->type == jorb_indirect_link_order) {
    jorb *owner = link_order->u.indirect.section->owner;
    if (owner != nullptr) ajorb2 = owner;
  }
  return ajorb2->xvec->_jorb_get_relocated_section_contents(ajorb, link_info, link_order, data,
                                                            relocatable, symbols);
}

jorb_byte *jorb_generic_get_relocated_section_contents(jorb *ajorb, jorb_link_info *link_info,
                                                       jorb_link_order *link_order, jorb_byte *data,
                                                       jorb_boolean relocatable,
                                                       asymbol **symbols) {
  return _jorb_generic_get_relocated_section_contents_with(ajorb, link_info, link_order, data, relocatable,
                                                           symbols, nullptr, nullptr);
}

jorb_byte *_jorb_generic_get_relocated_section_contents_with(jorb *ajorb, jorb_link_info *link_info,
                                                             jorb_link_order *link_order, jorb_byte *data,
                                                             jorb_boolean relocatable, asymbol **symbols,
                                                             jorb_apply_reloc_fn apply, void *closure) {
  asection *input_section = link_order->u.indirect.section;
  jorb *input_jorb = input_section->owner;

  long reloc_size = jorb_get_reloc_upper_bound(input_jorb, input_section);
  if (reloc_size < 0) return nullptr;
  auto **reloc_vector = static_cast<arelent **>(jorb_malloc(static_cast<jorb_size_type>(reloc_size)));
  if (reloc_vector == nullptr && reloc_size != 0) return nullptr;

  auto fail = [&]() -> jorb_byte * {
    std::free(reloc_vector);
    return nullptr;
  };

  if (!jorb_get_section_contents(input_jorb, input_section, data, 0, input_section->_raw_size))
    return fail();
  input_section->_cooked_size = input_section->_raw_size;
  input_section->reloc_done = 1;

  long reloc_count = jorb_canonicalize_reloc(input_jorb, input_section, reloc_vector, symbols);
  if (reloc_count < 0) return fail();

  for (long i = 0; i < reloc_count; i++) {
    arelent *parent = reloc_vector[i];
    if (parent == nullptr) break;
    char *error_message = nullptr;
    jorb_reloc_status_type r =
        apply != nullptr
            ? apply(closure, input_jorb, parent, data, input_section, relocatable ? ajorb : nullptr,
                    &error_message)
            : jorb_perform_relocation(input_jorb, parent, data, input_section,
                                      relocatable ? ajorb : nullptr, &error_message);
    if (relocatable) {
      asection *os = input_section->output_section;
      os->orelocation[os->reloc_count] = parent;
      os->reloc_count++;
    }
    switch (r) {
      case jorb_reloc_ok:
        break;
      case jorb_reloc_undefined:
        if (!link_info->callbacks->undefined_symbol(link_info, (*parent->sym_ptr_ptr)->name,
                                                    input_jorb, input_section, parent->address,
                                                    true))
          return fail();
        break;
      case jorb_reloc_dangerous:
        if (error_message == nullptr) JORB_FAIL();
        if (!link_info->callbacks->reloc_dangerous(link_info, error_message, input_jorb,
                                                   input_section, parent->address))
          return fail();
        break;
      case jorb_reloc_overflow:
        if (!link_info->callbacks->reloc_overflow(link_info, (*parent->sym_ptr_ptr)->name,
                                                  parent->howto->name, parent->addend, input_jorb,
                                                  input_section, parent->address))
          return fail();
        break;
      default:
        // A relocation the file placed outside its section, or one the
        // format cannot apply: the contents cannot be trusted.
        jorb_set_error(jorb_error_bad_value);
        return fail();
    }
  }
  std::free(reloc_vector);
  return data;
}

jorb_boolean jorb_generic_relax_section(jorb *, asection *, jorb_link_info *, jorb_boolean *again) {
  *again = false;
  return true;
}

jorb_boolean jorb_generic_gc_sections(jorb *, jorb_link_info *) { return true; }

jorb_boolean jorb_generic_merge_sections(jorb *, jorb_link_info *) { return true; }
