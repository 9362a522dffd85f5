// Reading a COFF symbol table: the raw table and the string table from the
// file, the normalised in-memory table of symbol and auxiliary entries, and
// the symbol records the rest of the library sees.
#include "jorb/coff/libcoff.h"

#include <cstddef>
#include <cstring>

namespace {

// The block of the symbol table's bytes, or nullopt when the count or size
// is impossible.
std::optional<jorb_size_type> symbol_table_bytes(jorb *ajorb) {
  coff_tdata *coff = coff_data(ajorb);
  // Tested before the cast below, which would turn a negative count into a huge unsigned one.
  if (coff->raw_syment_count < 0) return std::nullopt;
  return jorb_checked_mul<jorb_size_type>(static_cast<jorb_size_type>(coff->raw_syment_count),
                                          coff_backend_info(ajorb)->_jorb_symesz);
}

// The text at a string-table offset taken from the file.  Offset 0 is the
// empty name; an offset into the size word or past the table is reported
// and gives the empty name too, so a damaged entry never points outside.
const char *string_at(jorb *ajorb, std::intptr_t offset, bool &failed) {
  // Answered before the string table is touched, so an empty name works even when that table can't
  // be loaded.
  if (offset == 0) return "";
  const char *strings = _jorb_coff_read_string_table(ajorb);
  // Only a failure to load the table sets failed. It is not cleared here, so the caller must start
  // it at false.
  if (strings == nullptr) {
    failed = true;
    return nullptr;
  }
  coff_tdata *coff = coff_data(ajorb);
  // Offsets count from the start of the table, including its four-byte size word. With
  // strings_size at 20, offsets 4 to 19 are accepted.
  if (offset < 4 || static_cast<std::uintmax_t>(offset) >= coff->strings_size) {
    (*_jorb_error_handler)(JORB_TEXT("%s: invalid string offset %lu in symbol table"), jorb_archive_filename(ajorb),
                           static_cast<unsigned long>(offset));
    return "";
  }
  return strings + offset;
}

// Puts an entry into its normalised form: a zero first word and the address of the text where the
// file had an offset. The text is not copied, so it must live as long as the entry.
void set_name(internal_syment &s, const char *name) {
  s._n._n_n._n_zeroes = 0;
  s._n._n_n._n_offset = reinterpret_cast<std::intptr_t>(name);
}

bool is_section_aux(int sclass, unsigned type) {
  return (sclass == C_STAT || sclass == C_LEAFSTAT || sclass == C_HIDDEN) && type == T_NULL;
}

// Turns the tag and end indexes of one auxiliary entry into pointers within the table. The base is
// passed in because coff->raw_syments is still null while the table is being built.
void coff_pointerize_aux(jorb *ajorb, combined_entry_type *table_base, combined_entry_type *symbol,
                         unsigned int indaux, combined_entry_type *auxent) {
  const jorb_coff_backend_data *bd = coff_backend_info(ajorb);
  // A backend hook that returns true has dealt with the entry completely, and the generic handling
  // is skipped.
  if (bd->_jorb_coff_pointerize_aux_hook != nullptr &&
      bd->_jorb_coff_pointerize_aux_hook(ajorb, table_base, symbol, indaux, auxent))
    return;

  unsigned type = symbol->u.syment.n_type;
  int sclass = symbol->u.syment.n_sclass;
  // File names and section lengths are not indexes.
  if (sclass == C_FILE || is_section_aux(sclass, type)) return;

  coff_tdata *coff = coff_data(ajorb);
  // With a count of 10, indexes 1 to 9 become pointers. An index of 0, or an end index of 10 for a
  // function that closes the table, stays a number.
  const long count = coff->raw_syment_count;
  // Only indexes inside the table become pointers; others stay numbers.
  auto inside = [&](std::int32_t l) { return l > 0 && l < count; };

  // Isolates the first derived-type field of the type. With a mask of 0x30, a shift of 4 and
  // DT_FCN as 2, type 0x24 gives 0x20 and counts as a function.
  const bool fcn = (type & coff->local_n_tmask) == (DT_FCN << coff->local_n_btshft);
  if (fcn || coff_istag(sclass) || sclass == C_BLOCK || sclass == C_FCN) {
    std::int32_t l = auxent->u.auxent.x_sym.x_fcnary.x_fcn.x_endndx.l;
    if (inside(l)) {
      auxent->u.auxent.x_sym.x_fcnary.x_fcn.x_endndx.p = table_base + l;
      // Tells later users that the field now holds a pointer; while this is clear it is still an
      // index.
      auxent->fix_end = 1;
    }
  }
  // Done for every entry that gets this far, whether or not the end index was looked at.
  std::int32_t tag = auxent->u.auxent.x_sym.x_tagndx.l;
  if (inside(tag)) {
    auxent->u.auxent.x_sym.x_tagndx.p = table_base + tag;
    auxent->fix_tag = 1;
  }
}

// Loads the whole .debug section with one extra zero byte, so that a name running up to the end
// still terminates. Each call reads it again; the caller keeps the result.
jorb_byte *build_debug_section(jorb *ajorb) {
  asection *sect = jorb_get_section_by_name(ajorb, ".debug");
  if (sect == nullptr) {
    jorb_set_error(jorb_error_no_debug_section);
    return nullptr;
  }
  jorb_size_type size = sect->_raw_size;
  // The size comes from the file, so it is checked before it decides an allocation.
  if (!_jorb_section_size_plausible(ajorb, sect)) return nullptr;
  auto *debug = static_cast<jorb_byte *>(jorb_alloc(ajorb, size + 1));
  if (debug == nullptr) return nullptr;
  if (!jorb_get_section_contents(ajorb, sect, debug, 0, size)) return nullptr;
  debug[size] = 0;
  return debug;
}

}  // namespace

// The source need not be terminated: copying stops at a NUL or after maxlen bytes. Eight
// characters with maxlen 8 take a nine-byte block from the handle's memory.
char *copy_name(jorb *ajorb, const char *name, std::size_t maxlen) {
  std::size_t len = 0;
  while (len < maxlen && name[len] != '\0') len++;
  auto *newname = static_cast<char *>(jorb_alloc(ajorb, len + 1));
  if (newname == nullptr) return nullptr;
  std::memcpy(newname, name, len);
  newname[len] = '\0';
  return newname;
}

jorb_boolean _jorb_coff_get_external_symbols(jorb *ajorb) {
  coff_tdata *coff = coff_data(ajorb);
  if (coff->external_syms != nullptr) return true;
  // symbol_table_bytes would also refuse a negative count, but testing it here gives that case its
  // own error code.
  if (coff->raw_syment_count < 0) {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  // A table too big to count is too big for the file.
  auto size = symbol_table_bytes(ajorb);
  if (!size) {
    jorb_set_error(jorb_error_file_truncated);
    return false;
  }
  // An empty table counts as success and leaves external_syms null, so a true result doesn't
  // promise a buffer.
  if (*size == 0) return true;
  // Kept in the handle's memory, so the table is gone with the handle
  // however it is closed.
  jorb_byte *syms = _jorb_alloc_and_read(ajorb, coff->sym_filepos, *size);
  if (syms == nullptr) return false;
  coff->external_syms = syms;
  return true;
}

// Loads the string table once and keeps it in the handle. Returns null with nothing stored when it
// can't be read, so a later call tries again.
const char *_jorb_coff_read_string_table(jorb *ajorb) {
  coff_tdata *coff = coff_data(ajorb);
  if (coff->strings != nullptr) return coff->strings;
  // A position of 0 means the file has no symbol table, and so no place where a string table could
  // follow one.
  if (coff->sym_filepos == 0) {
    jorb_set_error(jorb_error_no_symbols);
    return nullptr;
  }
  // The string table starts right after the raw symbols: a symbol table at 1000 with ten 18-byte
  // entries puts it at 1180.
  auto table_bytes = symbol_table_bytes(ajorb);
  auto pos = table_bytes ? jorb_checked_add<jorb_vma>(static_cast<jorb_vma>(coff->sym_filepos), *table_bytes)
                         : std::nullopt;
  // The sum may fit jorb_vma and still turn negative as a file_ptr, so both cases are refused
  // before seeking.
  if (!pos || static_cast<file_ptr>(*pos) < 0) {
    jorb_set_error(jorb_error_bad_value);
    return nullptr;
  }
  if (jorb_seek(ajorb, static_cast<file_ptr>(*pos), SEEK_SET) != 0) return nullptr;

  jorb_byte extstrsize[4];
  jorb_size_type strsize;
  if (jorb_bread(extstrsize, sizeof extstrsize, ajorb) != sizeof extstrsize) {
    // Only running out of file is taken as a missing table; other read errors fail. A size of 4
    // covers the size word alone, so string_at rejects any nonzero offset.
    if (jorb_get_error() != jorb_error_file_truncated) return nullptr;
    // No string table at all.
    strsize = 4;
  } else {
    strsize = ajorb->xvec->jorb_h_getx32(extstrsize);
  }
  // The stored size includes its own four bytes, so a smaller value can't be right, and strsize -
  // 4 below would wrap around.
  if (strsize < 4) {
    (*_jorb_error_handler)(JORB_TEXT("%s: bad string table size %lu"), jorb_archive_filename(ajorb),
                           static_cast<unsigned long>(strsize));
    jorb_set_error(jorb_error_bad_value);
    return nullptr;
  }
  // The size must fit the file before anything is allocated for it.
  if (strsize > 4 && !_jorb_region_in_file(ajorb, static_cast<file_ptr>(*pos + 4), strsize - 4)) return nullptr;
  auto alloc = jorb_checked_add<jorb_size_type>(strsize, 1);
  char *strings = alloc ? static_cast<char *>(jorb_alloc(ajorb, *alloc)) : nullptr;
  if (strings == nullptr) {
    jorb_set_error(jorb_error_no_memory);
    return nullptr;
  }
  // The size word stays at the front of the block so that offsets from the file can be added to
  // strings without adjustment.
  std::memcpy(strings, extstrsize, 4);
  if (strsize > 4 && jorb_bread(strings + 4, strsize - 4, ajorb) != strsize - 4) return nullptr;
  // A last name without its NUL still ends inside the block.
  strings[strsize] = '\0';
  coff->strings = strings;
  // The added NUL is not counted, so an offset that points at it is still out of range.
  coff->strings_size = strsize;
  return strings;
}

jorb_boolean _jorb_coff_free_symbols(jorb *ajorb) {
  // The blocks live in the handle's memory; dropping them lets a later
  // reader load them again, and they go with the handle.
  coff_tdata *coff = coff_data(ajorb);
  if (coff->external_syms != nullptr && !coff->keep_syms) coff->external_syms = nullptr;
  // The size is cleared along with the pointer, because string_at checks offsets against it.
  if (coff->strings != nullptr && !coff->keep_strings) {
    coff->strings = nullptr;
    coff->strings_size = 0;
  }
  return true;
}

// Builds the table in two passes: the first converts the entries and links the auxiliary ones, the
// second replaces names with addresses of text. Entries keep their file positions, so a raw symbol
// index works on the result directly.
combined_entry_type *coff_get_normalized_symtab(jorb *ajorb) {
  coff_tdata *coff = coff_data(ajorb);
  if (coff->raw_syments != nullptr) return coff->raw_syments;
  const jorb_coff_backend_data *bd = coff_backend_info(ajorb);

  if (coff->raw_syment_count < 0) {
    jorb_set_error(jorb_error_bad_value);
    return nullptr;
  }
  const long count = coff->raw_syment_count;
  // The raw table first: it is checked against the file.
  if (!_jorb_coff_get_external_symbols(ajorb)) return nullptr;
  auto bytes = jorb_checked_mul<jorb_size_type>(static_cast<jorb_size_type>(count), sizeof(combined_entry_type));
  if (!bytes) {
    jorb_set_error(jorb_error_no_memory);
    return nullptr;
  }
  // Zeroed memory leaves is_sym, fix_tag and fix_end clear until they are set. An empty table
  // still gets one byte, so that null means only failure.
  auto *internal = static_cast<combined_entry_type *>(jorb_zalloc(ajorb, *bytes == 0 ? 1 : *bytes));
  if (internal == nullptr) return nullptr;

  const unsigned int symesz = bd->_jorb_symesz;
  const jorb_byte *raw = coff->external_syms;
  for (long i = 0; i < count;) {
    combined_entry_type *sym = &internal[i];
    bd->_jorb_coff_swap_sym_in(ajorb, raw + static_cast<std::size_t>(i) * symesz, &sym->u.syment);
    sym->is_sym = 1;
    long numaux = sym->u.syment.n_numaux;
    // With 10 entries, a symbol at 8 that claims 3 auxiliary entries has room for 1; the message
    // says 2 are past the end. The smaller count is written back because later loops step by
    // n_numaux and would otherwise leave the table.
    if (numaux > count - i - 1) {
      // The entries claimed are not in the table: keep those that are.
      (*_jorb_error_handler)(JORB_TEXT("%s: warning: symbol %ld has %ld auxiliary entries past the end of the table"),
                             jorb_archive_filename(ajorb), i, numaux - (count - i - 1));
      numaux = count - i - 1;
      sym->u.syment.n_numaux = static_cast<std::uint8_t>(numaux);
    }
    // The owning symbol is already in internal form here, and its type and class select the layout
    // of these entries.
    for (long k = 0; k < numaux; k++) {
      combined_entry_type *aux = &internal[i + 1 + k];
      bd->_jorb_coff_swap_aux_in(ajorb, raw + static_cast<std::size_t>(i + 1 + k) * symesz, sym->u.syment.n_type,
                                 sym->u.syment.n_sclass, static_cast<int>(k), static_cast<int>(numaux),
                                 &aux->u.auxent);
      coff_pointerize_aux(ajorb, internal, sym, static_cast<unsigned int>(k), aux);
    }
    i += 1 + numaux;
  }

  // The string table stays: the names point into it.
  coff->keep_strings = true;
  // The raw bytes are no longer needed once everything is converted. keep_strings must be set
  // before this call, or the string table would be dropped too.
  if (!_jorb_coff_free_symbols(ajorb)) return nullptr;

  const char *debug_sec = nullptr;
  for (long i = 0; i < count; i += 1 + internal[i].u.syment.n_numaux) {
    internal_syment &s = internal[i].u.syment;
    bool failed = false;
    // For a file symbol the useful name is in its first auxiliary entry; it takes the place of the
    // symbol's own name.
    if (s.n_sclass == C_FILE && s.n_numaux > 0) {
      internal_auxent &aux = internal[i + 1].u.auxent;
      const char *name;
      if (aux.x_file.x_n.x_zeroes == 0) {
        name = string_at(ajorb, aux.x_file.x_n.x_offset, failed);
        // The auxiliary entry gets the address as well, so its offset field no longer holds a file
        // offset after this.
        if (!failed) aux.x_file.x_n.x_offset = reinterpret_cast<std::intptr_t>(name);
      } else {
        // A PE file may spread the name over several entries: two of 18 bytes would allow 36. The
        // cap then cuts this to FILNMLEN, which is all that the swap routine stored.
        std::size_t maxlen = (s.n_numaux > 1 && coff->pe) ? s.n_numaux * symesz : bd->_jorb_filnmlen;
        if (maxlen > FILNMLEN) maxlen = FILNMLEN;
        name = copy_name(ajorb, aux.x_file.x_fname, maxlen);
        failed = name == nullptr;
      }
      if (failed) return nullptr;
      set_name(s, name);
    } else if (s._n._n_n._n_zeroes != 0) {
      // A short name may use all SYMNMLEN bytes without a NUL, so it is copied into a terminated
      // block.
      char *name = copy_name(ajorb, s._n._n_name, SYMNMLEN);
      if (name == nullptr) return nullptr;
      set_name(s, name);
    } else if (s._n._n_n._n_offset == 0) {
      set_name(s, "");
    } else if (bd->_jorb_coff_symname_in_debug(ajorb, &s)) {
      // The section is loaded only when the first name that needs it turns up, and is reused for
      // the rest.
      if (debug_sec == nullptr) {
        jorb_byte *d = build_debug_section(ajorb);
        if (d == nullptr) return nullptr;
        debug_sec = reinterpret_cast<const char *>(d);
      }
      asection *dbg = jorb_get_section_by_name(ajorb, ".debug");
      std::intptr_t off = s._n._n_n._n_offset;
      // An offset outside the section gives an empty name. This lookup finds the section because
      // build_debug_section has already succeeded with the same name.
      set_name(s, off > 0 && static_cast<std::uintmax_t>(off) < dbg->_raw_size ? debug_sec + off : "");
    } else {
      const char *name = string_at(ajorb, s._n._n_n._n_offset, failed);
      if (failed) return nullptr;
      set_name(s, name);
    }
  }

  // Stored last, so a failure above leaves no half-built table. Until then coff_entry_index
  // returns -1 for these entries.
  coff->raw_syments = internal;
  return internal;
}

// The default classification, reached through a backend hook that a target may replace.
coff_symbol_classification coff_classify_symbol(jorb *ajorb, internal_syment *syment) {
  switch (syment->n_sclass) {
    case C_EXT:
    case C_SYSTEM:
    case C_WEAKEXT:
      // An external symbol without a section is common when its value is nonzero, the value being
      // its size: 16 asks for 16 bytes of common storage. A value of 0 makes it undefined.
      if (syment->n_scnum == N_UNDEF) return syment->n_value == 0 ? COFF_SYMBOL_UNDEFINED : COFF_SYMBOL_COMMON;
      return COFF_SYMBOL_GLOBAL;
    default:
      break;
  }
  // A local symbol should have a section. Its absence is reported, but the symbol is still classed
  // as local.
  if (syment->n_scnum == N_UNDEF) {
    char buf[SYMNMLEN + 1];
    const char *name = _jorb_coff_internal_syment_name(ajorb, syment, buf);
    (*_jorb_error_handler)(JORB_TEXT("warning: %s: local symbol `%s' has no section"), jorb_archive_filename(ajorb),
                           name != nullptr ? name : "");
  }
  return COFF_SYMBOL_LOCAL;
}

// Copes with an entry of the normalised table, a short name held in the entry, and an offset into
// the string table. The result may point into buf, which must hold SYMNMLEN + 1 bytes and stay
// alive while the name is used. Null means the string table couldn't be loaded.
const char *_jorb_coff_internal_syment_name(jorb *ajorb, const internal_syment *sym, char *buf) {
  coff_tdata *coff = coff_data(ajorb);
  // An entry of the normalised table holds the address of its name (and
  // its first word may point back at its record).
  const auto *entry = reinterpret_cast<const combined_entry_type *>(
      reinterpret_cast<const char *>(sym) - offsetof(combined_entry_type, u));
  // This test has to come first: once a record exists, the first word is a nonzero pointer and
  // would be mistaken for a short name below.
  if (coff_entry_index(ajorb, entry) >= 0) return reinterpret_cast<const char *>(sym->_n._n_n._n_offset);
  // When both words are zero the copied bytes start with NUL, which gives an empty name.
  if (sym->_n._n_n._n_zeroes != 0 || sym->_n._n_n._n_offset == 0) {
    std::memcpy(buf, sym->_n._n_name, SYMNMLEN);
    buf[SYMNMLEN] = '\0';
    return buf;
  }
  JORB_ASSERT(sym->_n._n_n._n_offset >= 4);
  if (sym->_n._n_n._n_offset < 4) return "";
  (void)coff;
  bool failed = false;
  const char *name = string_at(ajorb, sym->_n._n_n._n_offset, failed);
  return failed ? nullptr : name;
}

// Makes one record for each symbol, none for auxiliary entries, and a table from raw index to
// record index. Results are stored in the handle only after the whole walk, and symbols being
// non-null marks the work as done.
jorb_boolean coff_slurp_symbol_table(jorb *ajorb) {
  coff_tdata *coff = coff_data(ajorb);
  if (coff->symbols != nullptr) return true;

  combined_entry_type *native_symbols = coff_get_normalized_symtab(ajorb);
  if (native_symbols == nullptr) return false;

  const long count = coff->raw_syment_count;
  auto rec_bytes = jorb_checked_mul<jorb_size_type>(static_cast<jorb_size_type>(count), sizeof(coff_symbol_type));
  auto conv_bytes = jorb_checked_mul<jorb_size_type>(static_cast<jorb_size_type>(count), sizeof(unsigned int));
  if (!rec_bytes || !conv_bytes) {
    jorb_set_error(jorb_error_no_memory);
    return false;
  }
  // Sized for the raw count, which is at least the number of records. The one-byte minimum keeps
  // an empty table from looking unread on the next call.
  auto *cached_area = static_cast<coff_symbol_type *>(jorb_zalloc(ajorb, *rec_bytes == 0 ? 1 : *rec_bytes));
  auto *table_ptr = static_cast<unsigned int *>(jorb_alloc(ajorb, *conv_bytes == 0 ? 1 : *conv_bytes));
  if (cached_area == nullptr || table_ptr == nullptr) return false;
  // Auxiliary positions keep this mark, which lets coff_slurp_reloc_table refuse a relocation that
  // names one.
  for (long i = 0; i < count; i++) table_ptr[i] = COFF_NO_RECORD;

  coff_symbol_type *dst = cached_area;
  unsigned int number_of_symbols = 0;
  for (long this_index = 0; this_index < count;) {
    combined_entry_type *src = &native_symbols[this_index];
    internal_syment &syment = src->u.syment;
    table_ptr[this_index] = number_of_symbols;

    dst->symbol.the_jorb = ajorb;
    // After normalisation this word is the address of the name, not an offset.
    dst->symbol.name = reinterpret_cast<const char *>(syment._n._n_n._n_offset);
    // The first name word points back at the record from here on.
    syment._n._n_n._n_zeroes = reinterpret_cast<std::intptr_t>(dst);
    dst->symbol.section = coff_section_from_jorb_index(ajorb, syment.n_scnum);
    dst->symbol.flags = 0;
    dst->done_lineno = false;

    // Read before the cases below switch the section to common or undefined. File values are
    // addresses and generic ones are section-relative: 0x1040 in a section at 0x1000 becomes 0x40.
    const jorb_vma sec_vma = dst->symbol.section->vma;
    const bool fcn = coff_isfcn(syment.n_type);
    switch (syment.n_sclass) {
      case C_EXT:
      case C_SYSTEM:
      case C_WEAKEXT:
        // Goes through the backend so that a target can give its own answer; coff_classify_symbol
        // itself does not return COFF_SYMBOL_PE_SECTION.
        switch (coff_backend_info(ajorb)->_jorb_coff_classify_symbol(ajorb, &syment)) {
          case COFF_SYMBOL_GLOBAL:
            dst->symbol.flags = SYM_EXPORT | SYM_GLOBAL;
            dst->symbol.value = syment.n_value - sec_vma;
            if (fcn) dst->symbol.flags |= SYM_NOT_AT_END | SYM_FUNCTION;
            break;
          case COFF_SYMBOL_COMMON:
            dst->symbol.section = &jorb_com_section;
            // This is a size and not an address, so no vma is subtracted.
            dst->symbol.value = syment.n_value;
            break;
          case COFF_SYMBOL_UNDEFINED:
            dst->symbol.section = &jorb_und_section;
            dst->symbol.value = 0;
            break;
          case COFF_SYMBOL_PE_SECTION:
            dst->symbol.flags |= SYM_EXPORT | SYM_SECTION_SYM;
            dst->symbol.value = 0;
            break;
          case COFF_SYMBOL_LOCAL:
            dst->symbol.flags = SYM_LOCAL;
            dst->symbol.value = syment.n_value - sec_vma;
            if (fcn) dst->symbol.flags |= SYM_NOT_AT_END | SYM_FUNCTION;
            break;
        }
        // Added after the inner switch because some of its cases assign flags outright and would
        // wipe it out.
        if (syment.n_sclass == C_WEAKEXT) dst->symbol.flags |= SYM_WEAK;
        break;

      case C_STAT:
      case C_LABEL:
        dst->symbol.flags = syment.n_scnum == N_DEBUG ? SYM_DEBUGGING : SYM_LOCAL;
        dst->symbol.value = syment.n_value - sec_vma;
        break;

      case C_AUTO:
      case C_REG:
      case C_MOS:
      case C_ARG:
      case C_STRTAG:
      case C_MOU:
      case C_UNTAG:
      case C_TPDEF:
      case C_ENTAG:
      case C_MOE:
      case C_REGPARM:
      case C_FIELD:
      case C_AUTOARG:
      case C_EOS:
      case C_FILE:
        // The values of these classes are not treated as section addresses and are passed on
        // unchanged.
        dst->symbol.flags = SYM_DEBUGGING;
        dst->symbol.value = syment.n_value;
        break;

      case C_BLOCK:
      case C_FCN:
      case C_EFCN:
        dst->symbol.flags = SYM_LOCAL;
        dst->symbol.value = syment.n_value - sec_vma;
        break;

      case C_STATLAB:
        dst->symbol.value = syment.n_value;
        dst->symbol.flags = SYM_GLOBAL;
        break;

      default:
        // An entry that is zero in all these fields is accepted without a message and gets no
        // flags.
        if (syment.n_sclass == C_NULL && syment.n_type == 0 && syment.n_value == 0 && syment.n_scnum == 0) {
          dst->symbol.value = 0;
          break;
        }
        (*_jorb_error_handler)(JORB_TEXT("%s: Unrecognized storage class %d for %s symbol `%s'"),
                               jorb_archive_filename(ajorb), syment.n_sclass, dst->symbol.section->name,
                               dst->symbol.name);
        // An unknown class still yields a record, so the record numbering stays in step with the
        // conversion table.
        dst->symbol.flags = SYM_DEBUGGING;
        dst->symbol.value = syment.n_value;
        break;
    }

    dst->native = src;
    dst->symbol.udata.i = 0;
    dst->lineno = nullptr;
    // Steps over the auxiliary entries, relying on the count that coff_get_normalized_symtab has
    // already trimmed to the table.
    this_index += 1 + syment.n_numaux;
    dst++;
    number_of_symbols++;
  }

  coff->symbols = cached_area;
  coff->raw_syments = native_symbols;
  ajorb->symcount = number_of_symbols;
  coff->conversion_table = table_ptr;
  // This is the raw count, auxiliary entries included, because relocations give raw indexes;
  // symcount holds the number of records.
  coff->conv_table_size = static_cast<int>(count);

  // Done last, with the records and the conversion table already in place in the handle. The
  // outcome doesn't change this function's result.
  for (asection *p = ajorb->sections; p != nullptr; p = p->next) coff_slurp_line_table(ajorb, p);
  return true;
}

long coff_get_symtab_upper_bound(jorb *ajorb) {
  if (!coff_backend_info(ajorb)->_jorb_coff_slurp_symbol_table(ajorb)) return -1;
  // Bytes, with room for the closing null: five symbols need six pointers.
  return static_cast<long>((ajorb->symcount + 1) * sizeof(coff_symbol_type *));
}

// Hands out pointers to the handle's own records in record order, which coff_slurp_reloc_table
// relies on when it indexes the caller's table. The array needs the room given by
// coff_get_symtab_upper_bound.
long coff_get_symtab(jorb *ajorb, asymbol **alocation) {
  if (!coff_backend_info(ajorb)->_jorb_coff_slurp_symbol_table(ajorb)) return -1;
  coff_symbol_type *symbase = coff_data(ajorb)->symbols;
  for (unsigned int i = 0; i < ajorb->symcount; i++) *alocation++ = &symbase[i].symbol;
  *alocation = nullptr;
  return ajorb->symcount;
}

asymbol *coff_make_empty_symbol(jorb *ajorb) {
  auto *sym = static_cast<coff_symbol_type *>(jorb_zalloc(ajorb, sizeof(coff_symbol_type)));
  if (sym == nullptr) return nullptr;
  sym->symbol.section = nullptr;
  // Null here marks a symbol with no raw entry behind it.
  sym->native = nullptr;
  sym->lineno = nullptr;
  sym->done_lineno = false;
  sym->symbol.the_jorb = ajorb;
  return &sym->symbol;
}

// The conversion is valid only for records made by a COFF handle, so the symbol's own handle is
// examined; the first argument is ignored.
coff_symbol_type *coff_symbol_from(jorb *, asymbol *symbol) {
  if (symbol == nullptr || symbol->the_jorb == nullptr || !jorb_family_coff(symbol->the_jorb)) return nullptr;
  if (symbol->the_jorb->tdata == nullptr) return nullptr;
  return coffsymbol(symbol);
}

// Gives the raw index of an entry, auxiliary entries counted, or -1 when it lies outside the
// stored table. _jorb_coff_internal_syment_name uses the -1 to tell a loose entry from a
// normalised one.
long coff_entry_index(jorb *ajorb, const combined_entry_type *entry) {
  coff_tdata *coff = ajorb != nullptr ? coff_data(ajorb) : nullptr;
  if (coff == nullptr || coff->raw_syments == nullptr || entry < coff->raw_syments ||
      entry >= coff->raw_syments + coff->raw_syment_count)
    return -1;
  return static_cast<long>(entry - coff->raw_syments);
}
