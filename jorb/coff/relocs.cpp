// Reading COFF relocations: into generic relocation records for the
// library's users, and in internal form for the COFF linker.
#include "jorb/coff/libcoff.h"

#include <cstdlib>
#include <cstring>

namespace {

// Where a section's relocation table lies, checked against the file.
std::optional<jorb_size_type> reloc_table_bytes(jorb *ajorb, asection *sec) {
  auto size = jorb_checked_mul<jorb_size_type>(sec->reloc_count, coff_backend_info(ajorb)->_jorb_relsz);
  // A product that overflows describes a table larger than a file could hold, so the error is
  // truncation, not lack of memory.
  if (!size) {
    jorb_set_error(jorb_error_file_truncated);
    return std::nullopt;
  }
  return size;
}

}  // namespace

// Fills asect->relocation on the first successful call, and later calls return it unchanged
// whatever symbols they pass. The records keep pointers into the symbols array, so that array must
// outlive them and follow the record order that coff_get_symtab produces.
jorb_boolean coff_slurp_reloc_table(jorb *ajorb, asection *asect, asymbol **symbols) {
  if (asect->relocation != nullptr) return true;
  if (asect->reloc_count == 0) return true;
  if (asect->flags & SEC_CONSTRUCTOR) return true;
  // This must come first: it fills the conversion table, the symbol records and symcount that are
  // used below.
  if (!coff_backend_info(ajorb)->_jorb_coff_slurp_symbol_table(ajorb)) return false;

  const jorb_coff_backend_data *bd = coff_backend_info(ajorb);
  coff_tdata *coff = coff_data(ajorb);
  auto size = reloc_table_bytes(ajorb, asect);
  if (!size) return false;
  jorb_byte *native_relocs = _jorb_alloc_and_read(ajorb, asect->rel_filepos, *size);
  if (native_relocs == nullptr) return false;
  // An arelent has its own size, so a count that passed the check on the file's bytes can still
  // overflow here.
  auto cache_bytes = jorb_checked_mul<jorb_size_type>(asect->reloc_count, sizeof(arelent));
  auto *reloc_cache = cache_bytes ? static_cast<arelent *>(jorb_zalloc(ajorb, *cache_bytes)) : nullptr;
  if (reloc_cache == nullptr) {
    jorb_set_error(jorb_error_no_memory);
    return false;
  }
  if (symbols == nullptr) {
    // Without the caller's table the relocations point at the handle's own records.
    symbols = static_cast<asymbol **>(jorb_alloc(ajorb, (static_cast<jorb_size_type>(ajorb->symcount) + 1) * sizeof(asymbol *)));
    if (symbols == nullptr) return false;
    for (unsigned int i = 0; i < ajorb->symcount; i++) symbols[i] = &coff->symbols[i].symbol;
    symbols[ajorb->symcount] = nullptr;
  }

  for (unsigned int idx = 0; idx < asect->reloc_count; idx++) {
    // Starting from zero keeps fields that the swap routine leaves alone from carrying stray
    // values into the hook.
    internal_reloc dst{};
    bd->_jorb_coff_swap_reloc_in(ajorb, native_relocs + static_cast<std::size_t>(idx) * bd->_jorb_relsz, &dst);
    arelent *cache_ptr = &reloc_cache[idx];
    cache_ptr->address = dst.r_vaddr;

    asymbol *ptr = nullptr;
    coff_symbol_type *record = nullptr;
    // An index of -1 means the relocation has no symbol; it is tied to the absolute symbol without
    // a warning.
    if (dst.r_symndx == -1) {
      cache_ptr->sym_ptr_ptr = &jorb_abs_symbol;
    } else if (dst.r_symndx < 0 || dst.r_symndx >= coff->conv_table_size ||
               coff->conversion_table[dst.r_symndx] == COFF_NO_RECORD) {
      // An index outside the table, or one that names an auxiliary entry.
      (*_jorb_error_handler)(JORB_TEXT("%s: warning: illegal symbol index %ld in relocs"),
                             jorb_archive_filename(ajorb), static_cast<long>(dst.r_symndx));
      cache_ptr->sym_ptr_ptr = &jorb_abs_symbol;
    } else {
      // File indexes count auxiliary entries and record indexes do not. If symbol 0 has two
      // auxiliary entries, the next symbol has file index 3 but record index 1.
      unsigned int n = coff->conversion_table[dst.r_symndx];
      record = &coff->symbols[n];
      cache_ptr->sym_ptr_ptr = symbols + n;
      ptr = *cache_ptr->sym_ptr_ptr;
    }

    // The hook sees the address still as r_vaddr; it becomes section-relative only afterwards.
    // With a vma of 0x1000, an r_vaddr of 0x1010 ends as 0x10.
    if (!bd->_jorb_coff_reloc_in(ajorb, asect, &dst, ptr, record, cache_ptr)) return false;
    cache_ptr->address -= asect->vma;
  }

  // Set only once the whole table is converted, so a failure above leaves it null and a later call
  // starts again.
  asect->relocation = reloc_cache;
  return true;
}

// Stores pointers to the section's own records, not copies, then a null that the returned count
// leaves out. Constructor sections take their records from the chain instead of the file.
long coff_canonicalize_reloc(jorb *ajorb, asection *section, arelent **relptr, asymbol **symbols) {
  unsigned int count = 0;
  if (section->flags & SEC_CONSTRUCTOR) {
    for (relent_chain *chain = jorb_section_constructor_chain(section); chain != nullptr; chain = chain->next) {
      *relptr++ = &chain->relent;
      count++;
    }
  } else {
    if (!coff_slurp_reloc_table(ajorb, section, symbols)) return -1;
    arelent *tblptr = section->relocation;
    for (; count < section->reloc_count; count++) *relptr++ = tblptr++;
  }
  *relptr = nullptr;
  return count;
}

long coff_get_reloc_upper_bound(jorb *ajorb, asection *asect) {
  if (ajorb->format != jorb_object) {
    jorb_set_error(jorb_error_invalid_operation);
    return -1;
  }
  // A size in bytes with room for the closing null: three relocations need four pointers, or 32
  // bytes where a pointer takes eight.
  return static_cast<long>((asect->reloc_count + 1) * sizeof(arelent *));
}

// Supplied buffers must hold reloc_count entries of their kind. The result may be the section's
// cached array even when cache is false, so a caller must compare it with that array before
// freeing it.
internal_reloc *_jorb_coff_read_internal_relocs(jorb *ajorb, asection *sec, jorb_boolean cache,
                                                jorb_byte *external_relocs, jorb_boolean require_internal,
                                                internal_reloc *internal_relocs) {
  const jorb_coff_backend_data *bd = coff_backend_info(ajorb);
  coff_section_tdata *sdata = coff_section_data(sec);
  if (sdata != nullptr && sdata->relocs != nullptr) {
    if (!require_internal || internal_relocs == nullptr) return sdata->relocs;
    std::memcpy(internal_relocs, sdata->relocs, sec->reloc_count * sizeof(internal_reloc));
    return internal_relocs;
  }

  auto amt = reloc_table_bytes(ajorb, sec);
  if (!amt) return nullptr;
  auto internal_amt = jorb_checked_mul<jorb_size_type>(sec->reloc_count, sizeof(internal_reloc));
  if (!internal_amt) {
    jorb_set_error(jorb_error_no_memory);
    return nullptr;
  }

  // Stays null when the caller supplied the buffer, so the calls to free release only memory
  // obtained here.
  jorb_byte *free_external = nullptr;
  if (!_jorb_region_in_file(ajorb, sec->rel_filepos, *amt)) return nullptr;
  if (external_relocs == nullptr && *amt != 0) {
    free_external = static_cast<jorb_byte *>(jorb_malloc(*amt));
    if (free_external == nullptr) return nullptr;
    external_relocs = free_external;
  }
  if (*amt != 0 &&
      (jorb_seek(ajorb, sec->rel_filepos, SEEK_SET) != 0 || jorb_bread(external_relocs, *amt, ajorb) != *amt)) {
    std::free(free_external);
    return nullptr;
  }

  // A cached array belongs to the handle; an uncached one to the caller.
  bool made_here = false;
  if (internal_relocs == nullptr) {
    // Asking for one byte when the table is empty keeps a null result meaning failure, since
    // malloc(0) may return null.
    jorb_size_type n = *internal_amt == 0 ? 1 : *internal_amt;
    internal_relocs = cache ? static_cast<internal_reloc *>(jorb_alloc(ajorb, n))
                            : static_cast<internal_reloc *>(jorb_malloc(n));
    if (internal_relocs == nullptr) {
      std::free(free_external);
      return nullptr;
    }
    made_here = true;
  }

  for (unsigned int i = 0; i < sec->reloc_count; i++)
    bd->_jorb_coff_swap_reloc_in(ajorb, external_relocs + static_cast<std::size_t>(i) * bd->_jorb_relsz,
                                 &internal_relocs[i]);
  std::free(free_external);

  // A buffer supplied by the caller is not cached, because its lifetime is the caller's to decide.
  if (cache && made_here) {
    if (sdata == nullptr) {
      sdata = static_cast<coff_section_tdata *>(jorb_zalloc(sec->owner != nullptr ? sec->owner : ajorb,
                                                            sizeof(coff_section_tdata)));
      if (sdata == nullptr) return nullptr;
      sec->used_by_jorb = sdata;
    }
    sdata->relocs = internal_relocs;
  }
  return internal_relocs;
}
