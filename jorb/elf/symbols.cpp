// ELF symbol tables: reading the symbol and dynamic symbol tables into the
// library's symbols, ordering and writing the output symbol table, index
// lookups, and the symbol fallback of nearest-line lookup.
#include "jorb/debug-read.h"
#include "jorb/elf/class.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <unordered_map>
#include <vector>
#include <cstring>

using namespace elf_class;

namespace {

// Returns the bytes a caller needs for the pointer list that slurp_symbol_table fills, or -1 with
// the error set. Record 0 of an ELF table is the null symbol and is not converted, so its slot
// pays for the closing null pointer: 5 records give 4 symbols and a null, 40 bytes with 8-byte
// pointers.
long symtab_upper_bound(jorb *ajorb, Elf_Internal_Shdr *hdr) {
  const elf_size_info *s = get_elf_backend_data(ajorb)->s;
  jorb_size_type symcount = hdr->sh_size / s->sizeof_sym;
  // The caller allocates what this says; a table that is not in the file
  // must not make it allocate.
  if (symcount != 0 && !elf_file_range_ok(ajorb, hdr->sh_offset, hdr->sh_size)) {
    jorb_set_error(jorb_error_file_truncated);
    return -1;
  }
  // An empty or absent table still gets a list holding just the closing null.
  if (symcount == 0) symcount = 1;
  auto bytes = jorb_checked_mul<jorb_size_type>(symcount, sizeof(asymbol *));
  // The size travels back as a long whose negative values mean failure, so a product above the
  // largest long is refused rather than cast.
  if (!bytes || *bytes > static_cast<jorb_size_type>(std::numeric_limits<long>::max())) {
    jorb_set_error(jorb_error_no_memory);
    return -1;
  }
  return static_cast<long>(*bytes);
}

// The binding a symbol is written with.  The output order follows it too, so
// that every local lies below sh_info whatever order the symbols come in (a
// table mixing them is refused by other tools).
unsigned output_binding(const asymbol *sym) {
  const flagword flags = sym->flags;
  // The order of these tests matters. Section symbols are settled first, so the kind of section
  // they stand for does not affect their binding.
  if (flags & SYM_SECTION_SYM) return (flags & SYM_GLOBAL) ? STB_GLOBAL : STB_LOCAL;
  // The reader leaves global common and undefined symbols without SYM_GLOBAL, so the section has
  // to decide before the flags do. Otherwise such a symbol would reach the last line and be
  // written as local.
  if (sym->section != nullptr && jorb_is_com_section(sym->section)) return STB_GLOBAL;
  if (sym->section != nullptr && jorb_is_und_section(sym->section)) return (flags & SYM_WEAK) ? STB_WEAK : STB_GLOBAL;
  if (flags & (SYM_FILE | SYM_LOCAL)) return STB_LOCAL;
  if (flags & SYM_WEAK) return STB_WEAK;
  if (flags & SYM_GLOBAL) return STB_GLOBAL;
  return STB_LOCAL;
}

// Both the ordering in elf_map_symbols and the binding written by swap_out_syms come from
// output_binding, which keeps the two in agreement.
bool sym_is_global(const asymbol *sym) { return output_binding(sym) != STB_LOCAL; }

// 1, 2, 4 or 8 for the sizes below 16, 16 above.
jorb_vma common_alignment(jorb_vma size) {
  // Besides setting the cap, this bounds the loop below: for a size above the highest power of
  // two, the shift would reach 0 and never end. A size of 0 gives 1, 3 gives 4, and 9 gives 16.
  if (size >= 16) return 16;
  jorb_vma a = 1;
  while (a < size) a <<= 1;
  return a;
}

// Converts the static or the dynamic table into one array of symbols in the handle's memory and,
// when symptrs is given, lists pointers to them there. Returns the number converted, or -1 on
// failure. The list must have room for that number plus a closing null.
template <class C>
long slurp_symbol_table(jorb *ajorb, asymbol **symptrs, jorb_boolean dynamic) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  const elf_backend_data *ebd = get_elf_backend_data(ajorb);
  Elf_Internal_Shdr *hdr;
  Elf_Internal_Shdr *verhdr = nullptr;
  if (!dynamic) {
    hdr = &t->symtab_hdr;
  } else {
    hdr = &elf_dynamic_headers_of(ajorb).dynsymtab_hdr;
    if (t->dynversym_section != 0) verhdr = &elf_dynamic_headers_of(ajorb).dynversym_hdr;
    // The version definitions and references are parsed when their section exists and no parsed
    // form is held yet, so a second read of the dynamic symbols does not parse them again.
    if ((t->dynverdef_section != 0 && t->verdef == nullptr) ||
        (t->dynverref_section != 0 && t->verref == nullptr)) {
      if (!_jorb_elf_slurp_version_tables(ajorb)) return -1;
    }
  }

  // The division drops a trailing partial record: 100 bytes of 24-byte records count as 4.
  std::size_t symcount = static_cast<std::size_t>(hdr->sh_size / C::sym_size);
  elf_symbol_type *symbase = nullptr;
  if (symcount != 0) {
    // The external records are converted a piece at a time, straight into
    // the symbols, so that neither a copy of the table nor its mapped pages
    // stay beside them.
    elf_table_reader external(ajorb, hdr->sh_offset, static_cast<jorb_size_type>(symcount) * C::sym_size);
    if (!external.ok()) return -1;
    const Elf_Internal_Shdr *shndx_hdr = &elf_symtab_shndx_header(ajorb);
    std::optional<elf_table_reader> shndx;
    // The extended section indexes belong to the static table alone. They run parallel to it, one
    // 4-byte word per symbol, so a shorter table could not serve the last symbols and is refused
    // before anything is converted.
    if (hdr == &t->symtab_hdr && shndx_hdr->sh_size != 0) {
      if (shndx_hdr->sh_size / 4 < symcount) {
        jorb_set_error(jorb_error_bad_value);
        return -1;
      }
      shndx.emplace(ajorb, shndx_hdr->sh_offset, static_cast<jorb_size_type>(symcount) * 4);
      if (!shndx->ok()) return -1;
    }
    // The memory must start zeroed because the flags below are built up with |=. One entry more
    // than needed is allocated, as record 0 fills none.
    symbase = static_cast<elf_symbol_type *>(
        jorb_zalloc(ajorb, static_cast<jorb_size_type>(symcount) * sizeof(elf_symbol_type)));
    if (symbase == nullptr) return -1;

    // Version entries are 2 bytes each and matched to symbols by position. When the counts differ
    // the pairing means nothing, so the symbols are read without versions instead of failing the
    // whole read.
    if (verhdr != nullptr && verhdr->sh_size / 2 != symcount) {
      (*_jorb_error_handler)(JORB_TEXT("%s: version count (%ld) does not match symbol count (%ld)"),
                             jorb_archive_filename(ajorb), static_cast<long>(verhdr->sh_size / 2),
                             static_cast<long>(symcount));
      verhdr = nullptr;
    }
    jorb_byte *xver = nullptr;
    if (verhdr != nullptr) {
      // This buffer comes from malloc, not from the handle, so each way out from here on has to
      // free it.
      xver = elf_read_malloc(ajorb, verhdr->sh_offset, verhdr->sh_size);
      if (xver == nullptr) return -1;
    }

    byte_order o = order_of(ajorb);
    // In executables and shared objects st_value is an address, while the library keeps values
    // relative to their section. In relocatable files it is relative already.
    bool exec_like = (ajorb->flags & (EXEC_P | DYNAMIC)) != 0;
    elf_symbol_type *sym = symbase;
    // The index i counts records and sym trails it by one: record 1 goes to symbase[0]. The side
    // tables for extended indexes and versions are addressed by i as well, not by the symbol's
    // place in the array.
    for (std::size_t i = 1; i < symcount; i++, sym++) {
      Elf_Internal_Sym *isym = &sym->internal_elf_sym;
      const jorb_byte *record = external.at(static_cast<jorb_size_type>(i) * C::sym_size, C::sym_size);
      const jorb_byte *index = shndx ? shndx->at(static_cast<jorb_size_type>(i) * 4, 4) : nullptr;
      if (record == nullptr || (shndx && index == nullptr)) {
        std::free(xver);
        return -1;
      }
      ebd->s->swap_symbol_in(ajorb, record, index, isym);
      sym->symbol.the_jorb = ajorb;
      const char *name = jorb_elf_string_from_elf_section(ajorb, hdr->sh_link, isym->st_name);
      // Later code can rely on a name that is not null, even when the string table lookup fails.
      sym->symbol.name = name != nullptr ? name : "";
      sym->symbol.value = isym->st_value;

      if (isym->st_shndx == SHN_UNDEF) {
        sym->symbol.section = &jorb_und_section;
      } else if (isym->st_shndx == SHN_COMMON) {
        sym->symbol.section = &jorb_com_section;
        // For a common symbol ELF keeps the alignment in st_value and the size in st_size. The
        // library's value takes the size; the alignment stays in internal_elf_sym, where
        // swap_out_syms picks it up again.
        sym->symbol.value = isym->st_size;
      } else if (elf_index_reserved(isym->st_shndx)) {
        sym->symbol.section = &jorb_abs_section;
      } else {
        asection *s = jorb_section_from_elf_index(ajorb, isym->st_shndx);
        // A symbol whose index has no library section, such as one naming the symbol table itself,
        // becomes absolute. Its st_shndx stays in internal_elf_sym, which is how
        // jorb_elf_symbol_of_unpresented_section and the copying code can still tell it from a
        // truly absolute one.
        sym->symbol.section = s != nullptr ? s : &jorb_abs_section;
      }
      // This has to follow the choice of section, whose vma it takes off: st_value 0x401020 in a
      // section at 0x401000 becomes 0x20.
      if (exec_like) sym->symbol.value -= sym->symbol.section->vma;

      switch (ELF_ST_BIND(isym->st_info)) {
        case STB_LOCAL:
          sym->symbol.flags |= SYM_LOCAL;
          break;
        case STB_GLOBAL:
          // Undefined and common globals carry no binding flag; their section says it, and
          // output_binding turns that back into STB_GLOBAL.
          if (isym->st_shndx != SHN_UNDEF && isym->st_shndx != SHN_COMMON) sym->symbol.flags |= SYM_GLOBAL;
          break;
        case STB_WEAK:
          sym->symbol.flags |= SYM_WEAK;
          break;
        default:
          break;
      }
      switch (ELF_ST_TYPE(isym->st_info)) {
        case STT_OBJECT:
          sym->symbol.flags |= SYM_OBJECT;
          break;
        case STT_FUNC:
          sym->symbol.flags |= SYM_FUNCTION;
          break;
        case STT_SECTION:
          sym->symbol.flags |= SYM_SECTION_SYM | SYM_DEBUGGING;
          break;
        case STT_FILE:
          sym->symbol.flags |= SYM_FILE | SYM_DEBUGGING;
          break;
        default:
          break;
      }
      if (dynamic) sym->symbol.flags |= SYM_DYNAMIC;
      if (xver != nullptr) sym->version = static_cast<std::uint16_t>(o.g16(xver + 2 * i));
      // The hook runs once the name, section, value and flags are set, and before the section
      // symbol test below, so that test sees whatever the hook left in them.
      if (ebd->elf_backend_symbol_processing != nullptr)
        (*ebd->elf_backend_symbol_processing)(ajorb, &sym->symbol);
      // Relocations against a section's symbol in the table are read as
      // against the section's own: made now, it does not come between a
      // section's relocations and the handle's end, so they can still be
      // given back (jorb_release_reloc_cache).
      if ((sym->symbol.flags & SYM_SECTION_SYM) != 0 && jorb_section_symbol(sym->symbol.section) == nullptr) {
        std::free(xver);
        return -1;
      }
    }
    std::free(xver);
  }

  // The records are converted from index 1; the hook sees the whole count.
  if (ebd->elf_backend_symbol_table_processing != nullptr)
    (*ebd->elf_backend_symbol_table_processing)(ajorb, symbase, static_cast<unsigned int>(symcount));

  // The null record is taken off the count. The test for zero keeps the unsigned subtraction from
  // wrapping on an empty table.
  long converted = symcount > 0 ? static_cast<long>(symcount - 1) : 0;
  // A null symptrs asks for the conversion and the count without the list.
  if (symptrs != nullptr) {
    for (long l = 0; l < converted; l++) *symptrs++ = &symbase[l].symbol;
    *symptrs = nullptr;
  }
  return converted;
}

}  // namespace

long jorb_elf32_slurp_symbol_table(jorb *a, asymbol **s, jorb_boolean d) {
  return slurp_symbol_table<Elf32>(a, s, d);
}
long jorb_elf64_slurp_symbol_table(jorb *a, asymbol **s, jorb_boolean d) {
  return slurp_symbol_table<Elf64>(a, s, d);
}

// Reads symcount raw symbols starting at index symoffset and returns them in internal form. With a
// null intsym_buf the result is a malloc block that the caller must free. The other two buffers
// are optional scratch space for the external records and index words. Null means failure, except
// that a symcount of 0 hands back intsym_buf as given, which may itself be null.
Elf_Internal_Sym *jorb_elf_get_elf_syms(jorb *ajorb, Elf_Internal_Shdr *symtab_hdr, std::size_t symcount,
                                        std::size_t symoffset, Elf_Internal_Sym *intsym_buf,
                                        void *extsym_buf, void *extshndx_buf) {
  if (symcount == 0) return intsym_buf;
  elf_obj_tdata *t = elf_tdata(ajorb);
  const elf_size_info *s = get_elf_backend_data(ajorb)->s;
  std::size_t extsym_size = s->sizeof_sym;

  // Only symbols the table holds are read, whatever index a caller names.
  std::size_t in_table = static_cast<std::size_t>(symtab_hdr->sh_size / extsym_size);
  // Subtracting instead of adding keeps huge arguments from wrapping past the test. With 10
  // symbols in the table, offset 8 and count 3 fail because 3 is more than the 2 left.
  if (symoffset > in_table || symcount > in_table - symoffset) {
    jorb_set_error(jorb_error_bad_value);
    return nullptr;
  }
  file_ptr pos = elf_advance(symtab_hdr->sh_offset, static_cast<jorb_vma>(symoffset * extsym_size));
  std::size_t amt = symcount * extsym_size;

  jorb_byte *alloc_ext = nullptr;
  const bool mapped = jorb_mapping_of(ajorb) != nullptr;
  auto *extsym = static_cast<const jorb_byte *>(extsym_buf);
  // With a mapped file the records are converted straight from the view, and a scratch buffer
  // passed by the caller is left untouched. Nothing is allocated on this path, so its failures
  // have nothing to free.
  if (mapped) {
    if ((extsym = _jorb_view_region(ajorb, pos, amt)) == nullptr) return nullptr;
  } else if (extsym == nullptr) {
    alloc_ext = elf_read_malloc(ajorb, pos, amt);
    if (alloc_ext == nullptr) return nullptr;
    extsym = alloc_ext;
  } else if (jorb_seek(ajorb, pos, SEEK_SET) != 0 || jorb_bread(extsym_buf, amt, ajorb) != amt) {
    return nullptr;
  }

  jorb_byte *alloc_shndx = nullptr;
  auto *shndx = static_cast<const jorb_byte *>(extshndx_buf);
  const Elf_Internal_Shdr *shndx_hdr = &elf_symtab_shndx_header(ajorb);
  // The match is by the header's address, so a caller must pass the handle's own symtab_hdr, not a
  // copy of it, for extended indexes to be applied.
  bool use_shndx = symtab_hdr == &t->symtab_hdr && shndx_hdr->sh_size != 0;
  if (use_shndx) {
    std::size_t words = static_cast<std::size_t>(shndx_hdr->sh_size / 4);
    // The same range test as for the symbols, now against the number of 4-byte index words.
    if (symoffset > words || symcount > words - symoffset) {
      std::free(alloc_ext);
      jorb_set_error(jorb_error_bad_value);
      return nullptr;
    }
    file_ptr spos = elf_advance(shndx_hdr->sh_offset, static_cast<jorb_vma>(symoffset * 4));
    if (mapped) {
      if ((shndx = _jorb_view_region(ajorb, spos, symcount * 4)) == nullptr) return nullptr;
    } else if (shndx == nullptr) {
      alloc_shndx = elf_read_malloc(ajorb, spos, symcount * 4);
      if (alloc_shndx == nullptr) {
        std::free(alloc_ext);
        return nullptr;
      }
      shndx = alloc_shndx;
    } else if (jorb_seek(ajorb, spos, SEEK_SET) != 0 ||
               jorb_bread(extshndx_buf, symcount * 4, ajorb) != symcount * 4) {
      std::free(alloc_ext);
      return nullptr;
    }
  }

  // Allocated last, after the input has been read, so a failed read never has to decide whether
  // the result buffer is the caller's.
  if (intsym_buf == nullptr) {
    std::size_t bytes;
    if (__builtin_mul_overflow(symcount, sizeof(Elf_Internal_Sym), &bytes) ||
        (intsym_buf = static_cast<Elf_Internal_Sym *>(jorb_malloc(bytes))) == nullptr) {
      jorb_set_error(jorb_error_no_memory);
      std::free(alloc_ext);
      std::free(alloc_shndx);
      return nullptr;
    }
  }
  // use_shndx decides here rather than the pointer, since a caller may have passed extshndx_buf
  // for a table that has no extended indexes.
  for (std::size_t i = 0; i < symcount; i++)
    s->swap_symbol_in(ajorb, extsym + i * extsym_size, use_shndx ? shndx + i * 4 : nullptr, &intsym_buf[i]);
  std::free(alloc_ext);
  std::free(alloc_shndx);
  return intsym_buf;
}

long _jorb_elf_get_symtab_upper_bound(jorb *ajorb) {
  return symtab_upper_bound(ajorb, &elf_tdata(ajorb)->symtab_hdr);
}

// A file without dynamic symbols is an error here, whereas an empty static table is answered with
// room for the closing null.
long _jorb_elf_get_dynamic_symtab_upper_bound(jorb *ajorb) {
  if (elf_tdata(ajorb)->dynsymtab_section == 0) {
    jorb_set_error(jorb_error_invalid_operation);
    return -1;
  }
  return symtab_upper_bound(ajorb, &elf_dynamic_headers_of(ajorb).dynsymtab_hdr);
}

// The list must have the size that _jorb_elf_get_symtab_upper_bound reports. The handle's count
// changes on success alone, so a failed read leaves the earlier one standing.
long _jorb_elf_get_symtab(jorb *ajorb, asymbol **alocation) {
  long symcount = get_elf_backend_data(ajorb)->s->slurp_symbol_table(ajorb, alocation, false);
  if (symcount >= 0) ajorb->symcount = static_cast<unsigned int>(symcount);
  return symcount;
}

// The count goes to dynsymcount, apart from symcount, so reading the dynamic symbols does not
// disturb the static count on the same handle.
long _jorb_elf_canonicalize_dynamic_symtab(jorb *ajorb, asymbol **alocation) {
  if (elf_tdata(ajorb)->dynsymtab_section == 0) {
    jorb_set_error(jorb_error_invalid_operation);
    return -1;
  }
  long symcount = get_elf_backend_data(ajorb)->s->slurp_symbol_table(ajorb, alocation, true);
  if (symcount >= 0) ajorb->dynsymcount = static_cast<unsigned int>(symcount);
  return symcount;
}

// The caller sees an asymbol, but it sits in a full zeroed elf_symbol_type, so code that casts
// back from it finds ELF fields to read. The memory belongs to the handle.
asymbol *_jorb_elf_make_empty_symbol(jorb *ajorb) {
  auto *newsym = static_cast<elf_symbol_type *>(jorb_zalloc(ajorb, sizeof(elf_symbol_type)));
  if (newsym == nullptr) return nullptr;
  newsym->symbol.the_jorb = ajorb;
  return &newsym->symbol;
}

void _jorb_elf_get_symbol_info(jorb *, asymbol *symbol, symbol_info *ret) { jorb_symbol_info(symbol, ret); }

// Accepts names starting with ".L", ".." or "_.L_". Each test stops at the first character that
// differs, the terminator included, so short and empty names are not read past their end. The name
// must not be null.
jorb_boolean _jorb_elf_is_local_label_name(jorb *, const char *name) {
  if (name[0] == '.' && name[1] == 'L') return true;
  if (name[0] == '.' && name[1] == '.') return true;
  if (name[0] == '_' && name[1] == '.' && name[2] == 'L' && name[3] == '_') return true;
  return false;
}

alent *_jorb_elf_get_lineno(jorb *, asymbol *) { JORB_FAIL(); }

jorb_strtab_hash *_jorb_elf_stringtab_init(unsigned int expected) {
  jorb_strtab_hash *ret = _jorb_stringtab_init_n(expected);
  if (ret == nullptr) return nullptr;
  // The empty string goes in first so that it takes offset 0: in ELF an st_name of 0 means no
  // name, and the table has to start with a null byte.
  if (_jorb_stringtab_add(ret, "", true, false) == jorb_vma_all_ones) {
    _jorb_stringtab_free(ret);
    return nullptr;
  }
  return ret;
}

// ---------------------------------------------------------------------------
// Output.

jorb_boolean elf_map_symbols(jorb *ajorb) {
  // Replaces the handle's output list with one in ELF order, locals first, and gives each symbol
  // its table index in udata.i. Indexes start at 1 because entry 0 is the null symbol, which
  // leaves 0 free to mean that a symbol has no place in the table. Sections with no symbol in the
  // list are given one, so symcount can grow.
  unsigned int symcount = ajorb->symcount;
  asymbol **syms = ajorb->outsymbols;
  elf_obj_tdata *t = elf_tdata(ajorb);

  // The array is addressed by section index, so it is sized from the largest index rather than the
  // number of sections: indexes 0, 1 and 5 need 6 slots.
  unsigned int max_index = 0;
  for (asection *asect = ajorb->sections; asect; asect = asect->next)
    if (static_cast<unsigned int>(asect->index) > max_index) max_index = static_cast<unsigned int>(asect->index);
  max_index++;
  auto **sect_syms = static_cast<asymbol **>(jorb_zalloc(ajorb, max_index * sizeof(asymbol *)));
  if (sect_syms == nullptr) return false;
  t->section_syms = sect_syms;
  t->num_section_syms = static_cast<int>(max_index);

  for (unsigned int idx = 0; idx < symcount; idx++) {
    asymbol *sym = syms[idx];
    // A symbol can stand for a whole section only if it marks the section's start, hence the test
    // for value 0.
    if ((sym->flags & SYM_SECTION_SYM) == 0 || sym->value != 0 || sym->section == nullptr) continue;
    asection *sec = sym->section;
    if (sec->owner == nullptr) continue;
    if (sec->owner != ajorb) {
      // A symbol of an input section can speak for the output section only if that input was
      // placed at its start. At output offset 0x40, say, it would name a point inside the section.
      if (sec->output_offset != 0) continue;
      sec = sec->output_section;
      if (sec == nullptr) continue;
      JORB_ASSERT(sec->owner == ajorb);
    }
    // When several symbols qualify for one section, the last in the list is kept.
    if (static_cast<unsigned int>(sec->index) < max_index) sect_syms[sec->index] = sym;
  }

  // Globals are placed after the last local, so the number of locals must be known before anything
  // can be placed.
  unsigned int num_locals = 0, num_globals = 0;
  for (unsigned int idx = 0; idx < symcount; idx++) {
    if (!sym_is_global(syms[idx]))
      num_locals++;
    else
      num_globals++;
  }
  unsigned int num_locals2 = 0, num_globals2 = 0;
  // Each section the list does not name gets its own symbol, made here.
  for (asection *asect = ajorb->sections; asect; asect = asect->next) {
    if (sect_syms[asect->index] != nullptr) continue;
    // A failure to make the symbol is caught in this counting pass; the placing passes below ask
    // for the same symbols and use them without a test.
    asymbol *sym = jorb_section_symbol(asect);
    if (sym == nullptr) return false;
    if (!sym_is_global(sym))
      num_locals2++;
    else
      num_globals2++;
  }

  // Locals of the list, the sections' own locals, globals of the list, the
  // sections' own globals.
  unsigned int total = num_locals + num_locals2 + num_globals + num_globals2;
  auto **new_syms = static_cast<asymbol **>(jorb_alloc(ajorb, (total + 1) * sizeof(asymbol *)));
  if (new_syms == nullptr) return false;
  unsigned int all_locals = num_locals + num_locals2;
  unsigned int next_local = 0, next_global = 0;
  // Locals fill from the front and globals from all_locals on. With 3 locals in all, the first
  // global lands in slot 3 and gets index 4, the value swap_out_syms writes to sh_info.
  auto place = [&](asymbol *sym) {
    unsigned int i = !sym_is_global(sym) ? next_local++ : all_locals + next_global++;
    new_syms[i] = sym;
    sym->udata.i = i + 1;
  };
  for (unsigned int idx = 0; idx < symcount; idx++) {
    if (!sym_is_global(syms[idx])) place(syms[idx]);
  }
  for (asection *asect = ajorb->sections; asect; asect = asect->next) {
    if (sect_syms[asect->index] != nullptr) continue;
    asymbol *sym = jorb_section_symbol(asect);
    // A section whose own symbol is global is left empty in sect_syms, and that is how the last
    // pass finds it.
    if (!sym_is_global(sym)) {
      sect_syms[asect->index] = sym;
      place(sym);
    }
  }
  for (unsigned int idx = 0; idx < symcount; idx++) {
    if (sym_is_global(syms[idx])) place(syms[idx]);
  }
  for (asection *asect = ajorb->sections; asect; asect = asect->next) {
    if (sect_syms[asect->index] == nullptr) {
      asymbol *sym = jorb_section_symbol(asect);
      sect_syms[asect->index] = sym;
      place(sym);
    }
  }
  new_syms[total] = nullptr;

  // From here on outsymbols is the new array, null at its end, and symcount includes the added
  // section symbols. Code that walks the output symbols has to read both again.
  ajorb->outsymbols = new_syms;
  ajorb->symcount = total;
  t->num_locals = static_cast<int>(all_locals);
  t->num_globals = static_cast<int>(num_globals + num_globals2);
  return true;
}

// Gives the ELF section index for a library section, or -1 with the error set when it has none. An
// index already recorded in the section's ELF data is returned at once; the flavour test comes
// first because that data has the ELF layout only for sections of ELF files.
int _jorb_elf_section_from_jorb_section(jorb *ajorb, asection *asect) {
  if (asect->owner != nullptr && asect->owner->xvec->flavour == jorb_target_elf_flavour &&
      asect->used_by_jorb != nullptr && elf_section_data(asect)->this_idx != 0)
    return elf_section_data(asect)->this_idx;

  int index;
  if (jorb_is_abs_section(asect))
    index = SHN_ABS;
  else if (jorb_is_com_section(asect))
    index = SHN_COMMON;
  else if (jorb_is_und_section(asect))
    index = SHN_UNDEF;
  else {
    index = -1;
    if (ajorb->tdata != nullptr && elf_elfsections(ajorb) != nullptr) {
      // The search starts at 1, since header 0 is the null section.
      for (unsigned int i = 1; i < elf_numsections(ajorb); i = elf_next_index(i))
        if (elf_elfsections(ajorb)[i]->jorb_section == asect) return static_cast<int>(i);
    }
  }

  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  // The backend sees the generic answer, -1 included, and may replace it. That is why the error is
  // set only after the backend has declined.
  if (bed->elf_backend_section_from_jorb_section != nullptr) {
    int retval = index;
    if ((*bed->elf_backend_section_from_jorb_section)(ajorb, asect, &retval)) return retval;
  }
  if (index == -1) jorb_set_error(jorb_error_nonrepresentable_section);
  return index;
}

// Gives the output table index of a symbol, as assigned by elf_map_symbols, which must have run. A
// section symbol that was not itself placed borrows the index of the symbol that stands for its
// output section, and keeps it in udata.i so that the next call finds it directly.
int _jorb_elf_symbol_from_jorb_symbol(jorb *ajorb, asymbol **asym_ptr_ptr) {
  asymbol *asym_ptr = *asym_ptr_ptr;
  if (asym_ptr->udata.i == 0 && (asym_ptr->flags & SYM_SECTION_SYM) != 0 && asym_ptr->section != nullptr) {
    asection *sec = asym_ptr->section;
    if (sec->output_section != nullptr) sec = sec->output_section;
    elf_obj_tdata *t = elf_tdata(ajorb);
    // A section of another file that was given no output section (one a
    // copy leaves out) has no symbol here; its index would name another.
    const bool elsewhere = sec->owner != nullptr && sec->owner != ajorb;
    // The bounds test covers sections that were created after section_syms was sized.
    if (!elsewhere && sec->index >= 0 && sec->index < t->num_section_syms && t->section_syms[sec->index] != nullptr)
      asym_ptr->udata.i = t->section_syms[sec->index]->udata.i;
  }
  jorb_vma idx = asym_ptr->udata.i;
  if (idx == 0) {
    (*_jorb_error_handler)(JORB_TEXT("%s: symbol `%s' required but not present"),
                           jorb_archive_filename(ajorb), asym_ptr->name ? asym_ptr->name : "");
    jorb_set_error(jorb_error_no_symbols);
    return -1;
  }
  return static_cast<int>(idx);
}

// Orders the symbols, then writes them in external form into handle memory and fills in the
// headers of the symbol, string and extended index tables. On success the string table passes to
// the caller through sttp; on failure it is freed here and sttp is not set. A nonzero
// relocatable_p keeps values relative to their section.
jorb_boolean swap_out_syms(jorb *ajorb, jorb_strtab_hash **sttp, int relocatable_p) {
  if (!elf_map_symbols(ajorb)) return false;
  jorb_strtab_hash *stt = _jorb_elf_stringtab_init();
  if (stt == nullptr) return false;

  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  const elf_size_info *s = bed->s;
  elf_obj_tdata *t = elf_tdata(ajorb);
  unsigned int symcount = ajorb->symcount;

  Elf_Internal_Shdr *symtab_hdr = &t->symtab_hdr;
  symtab_hdr->sh_type = SHT_SYMTAB;
  symtab_hdr->sh_entsize = s->sizeof_sym;
  // The extra record is the null symbol, which symcount leaves out.
  symtab_hdr->sh_size = static_cast<jorb_size_type>(s->sizeof_sym) * (symcount + 1);
  // ELF wants the index of the first symbol that is not local here, which is the number of locals
  // plus the null entry.
  symtab_hdr->sh_info = static_cast<std::uint32_t>(t->num_locals + 1);
  symtab_hdr->sh_addralign = s->file_align;
  Elf_Internal_Shdr *symstrtab_hdr = &t->strtab_hdr;
  symstrtab_hdr->sh_type = SHT_STRTAB;

  auto *outbound_syms = static_cast<jorb_byte *>(jorb_alloc(ajorb, symtab_hdr->sh_size));
  if (outbound_syms == nullptr) {
    _jorb_stringtab_free(stt);
    return false;
  }
  symtab_hdr->contents = outbound_syms;

  jorb_byte *outbound_shndx = nullptr;
  Elf_Internal_Shdr *shndx_hdr = t->symtab_shndx_hdr;
  // The extended index table is produced only if its header exists and has been given a name. It
  // gets one word per symbol, the null one included.
  if (shndx_hdr != nullptr && shndx_hdr->sh_name != 0) {
    jorb_size_type amt = static_cast<jorb_size_type>(symcount + 1) * 4;
    outbound_shndx = static_cast<jorb_byte *>(jorb_zalloc(ajorb, amt));
    if (outbound_shndx == nullptr) {
      _jorb_stringtab_free(stt);
      return false;
    }
    shndx_hdr->contents = outbound_shndx;
    shndx_hdr->sh_type = SHT_SYMTAB_SHNDX;
    shndx_hdr->sh_size = amt;
    shndx_hdr->sh_addralign = 4;
    shndx_hdr->sh_entsize = 4;
  }

  // The null symbol goes out first, which moves both write positions on by one entry, so the
  // symbols that follow land at the indexes in udata.i.
  Elf_Internal_Sym sym{};
  s->swap_symbol_out(ajorb, &sym, outbound_syms, outbound_shndx);
  outbound_syms += s->sizeof_sym;
  if (outbound_shndx != nullptr) outbound_shndx += 4;

  asymbol **syms = ajorb->outsymbols;
  for (unsigned int idx = 0; idx < symcount; idx++) {
    asymbol *asym = syms[idx];
    flagword flags = asym->flags;
    // A symbol that came from another object format has no ELF fields to carry over. Its size and
    // st_other are then written as 0.
    elf_symbol_type *type_ptr = elf_symbol_is_elf(asym) ? elf_symbol_from(ajorb, asym) : nullptr;
    sym = Elf_Internal_Sym{};

    // A local section symbol is known by its section and gets no string; a global one keeps its
    // name.
    if ((flags & SYM_SECTION_SYM) != 0 && (flags & SYM_GLOBAL) == 0) {
      sym.st_name = 0;
    } else {
      jorb_size_type n = _jorb_stringtab_add(stt, asym->name ? asym->name : "", true, false);
      if (n == jorb_vma_all_ones) {
        _jorb_stringtab_free(stt);
        return false;
      }
      sym.st_name = static_cast<std::uint32_t>(n);
    }

    if ((flags & SYM_SECTION_SYM) == 0 && jorb_is_com_section(asym->section)) {
      sym.st_size = asym->value;
      // The alignment read from the input is preferred. Without one it is guessed from the size,
      // so a common symbol of 6 bytes is aligned to 8.
      if (type_ptr != nullptr && type_ptr->internal_elf_sym.st_value != 0)
        sym.st_value = type_ptr->internal_elf_sym.st_value;
      else
        sym.st_value = common_alignment(asym->value);
      sym.st_shndx = static_cast<unsigned int>(_jorb_elf_section_from_jorb_section(ajorb, asym->section));
    } else {
      asection *sec = asym->section;
      jorb_vma value = asym->value;
      // Moves the value from its input section to the output section. Value 0x10 in an input
      // placed at offset 0x200 becomes 0x210, and in a final file with the section at 0x400000 it
      // becomes 0x400210.
      if (sec->output_section != nullptr) {
        value += sec->output_offset;
        sec = sec->output_section;
      }
      if (!relocatable_p) value += sec->vma;
      sym.st_value = value;
      sym.st_size = type_ptr != nullptr ? type_ptr->internal_elf_sym.st_size : 0;

      // An absolute symbol may really have named one of the file's own tables.
      // _jorb_elf_copy_private_symbol_data left a MAP_ marker for that, exchanged here for the
      // table's index in this output; other values are written as they are.
      if (jorb_is_abs_section(sec) && type_ptr != nullptr && type_ptr->internal_elf_sym.st_shndx != 0) {
        unsigned int shndx = type_ptr->internal_elf_sym.st_shndx;
        switch (shndx) {
          case MAP_ONESYMTAB:
            shndx = t->symtab_section;
            break;
          case MAP_DYNSYMTAB:
            shndx = t->dynsymtab_section;
            break;
          case MAP_STRTAB:
            shndx = t->strtab_section;
            break;
          case MAP_SHSTRTAB:
            shndx = t->shstrtab_section;
            break;
          case MAP_SYM_SHNDX:
            shndx = t->symtab_shndx_section;
            break;
          default:
            break;
        }
        sym.st_shndx = shndx;
      } else {
        int shndx = _jorb_elf_section_from_jorb_section(ajorb, sec);
        // If the section has no index in the output, the output's section of the same name stands
        // in for it. Only when that fails too is the symbol refused.
        if (shndx == -1) {
          asection *sec2 = jorb_get_section_by_name(ajorb, sec->name);
          if (sec2 != nullptr) shndx = _jorb_elf_section_from_jorb_section(ajorb, sec2);
          if (shndx == -1) {
            (*_jorb_error_handler)(
                JORB_TEXT("Unable to find equivalent output section for symbol '%s' from section '%s'"),
                asym->name ? asym->name : "<Local sym>", sec->name);
            jorb_set_error(jorb_error_invalid_operation);
            _jorb_stringtab_free(stt);
            return false;
          }
        }
        sym.st_shndx = static_cast<unsigned int>(shndx);
      }
    }

    unsigned type;
    if (flags & SYM_THREAD_LOCAL)
      type = STT_TLS;
    else if (flags & SYM_FUNCTION)
      type = STT_FUNC;
    else if (flags & SYM_OBJECT)
      type = STT_OBJECT;
    else
      type = STT_NOTYPE;
    // The section outweighs the symbol's flags: an object in a thread-local section is written as
    // STT_TLS.
    if (asym->section->flags & SEC_THREAD_LOCAL) type = STT_TLS;
    if (type_ptr != nullptr && bed->elf_backend_get_symbol_type != nullptr)
      type = static_cast<unsigned>((*bed->elf_backend_get_symbol_type)(&type_ptr->internal_elf_sym,
                                                                        static_cast<int>(type)));

    // Section and file symbols are decided after the backend hook, so their types stand whatever
    // it returned.
    if (flags & SYM_SECTION_SYM)
      type = STT_SECTION;
    else if ((flags & SYM_FILE) && !jorb_is_com_section(asym->section) && !jorb_is_und_section(asym->section))
      type = STT_FILE;
    sym.st_info = ELF_ST_INFO(output_binding(asym), type);
    sym.st_other = type_ptr != nullptr ? type_ptr->internal_elf_sym.st_other : 0;

    s->swap_symbol_out(ajorb, &sym, outbound_syms, outbound_shndx);
    outbound_syms += s->sizeof_sym;
    if (outbound_shndx != nullptr) outbound_shndx += 4;
  }

  *sttp = stt;
  symstrtab_hdr->sh_type = SHT_STRTAB;
  // The size can be taken only now, after the loop has added the names.
  symstrtab_hdr->sh_size = _jorb_stringtab_size(stt);
  symstrtab_hdr->sh_flags = 0;
  symstrtab_hdr->sh_addr = 0;
  symstrtab_hdr->sh_entsize = 0;
  symstrtab_hdr->sh_link = 0;
  symstrtab_hdr->sh_info = 0;
  symstrtab_hdr->sh_addralign = 1;
  return true;
}

// True for a symbol the library shows as absolute although its st_shndx names an ordinary section
// of its file, as happens when slurp_symbol_table finds no library section for the index.
bool jorb_elf_symbol_of_unpresented_section(const asymbol *sym) {
  if (!elf_symbol_is_elf(sym) || sym->section == nullptr || !jorb_is_abs_section(sym->section)) return false;
  const unsigned int shndx = reinterpret_cast<const elf_symbol_type *>(sym)->internal_elf_sym.st_shndx;
  return shndx != SHN_UNDEF && !elf_index_reserved(shndx) && shndx < elf_numsections(sym->the_jorb);
}

// Carries the section index of absolute symbols from input to output in a form that survives
// renumbering. If the input's symbol table is section 30 and the output's is 25, a symbol naming
// 30 is stored as MAP_ONESYMTAB and swap_out_syms later writes 25. Cases with nothing to carry
// over return true.
jorb_boolean _jorb_elf_copy_private_symbol_data(jorb *ijorb, asymbol *isymarg, jorb *ojorb,
                                                asymbol *osymarg) {
  if (!is_elf_handle(ijorb) || !is_elf_handle(ojorb)) return true;
  if (!elf_symbol_is_elf(isymarg) || !elf_symbol_is_elf(osymarg)) return true;
  auto *isym = elf_symbol_from(ijorb, isymarg);
  auto *osym = elf_symbol_from(ojorb, osymarg);
  if (!jorb_is_abs_section(isym->symbol.section)) return true;
  elf_obj_tdata *t = elf_tdata(ijorb);
  unsigned int shndx = isym->internal_elf_sym.st_shndx;
  // A table index of 0 means the input lacks that table. Without the second test, a symbol with
  // st_shndx 0 would match a missing table.
  if (shndx == t->symtab_section && shndx != 0)
    shndx = MAP_ONESYMTAB;
  else if (shndx == t->dynsymtab_section && shndx != 0)
    shndx = MAP_DYNSYMTAB;
  else if (shndx == t->strtab_section && shndx != 0)
    shndx = MAP_STRTAB;
  else if (shndx == t->shstrtab_section && shndx != 0)
    shndx = MAP_SHSTRTAB;
  else if (shndx == t->symtab_shndx_section && shndx != 0)
    shndx = MAP_SYM_SHNDX;
  else if (shndx != SHN_UNDEF && !elf_index_reserved(shndx))
    // An absolute symbol that named a section of the input the library does
    // not present: that index means nothing in the output.
    shndx = SHN_ABS;
  osym->internal_elf_sym.st_shndx = shndx;
  return true;
}

namespace {

// One function symbol of a section, in the order of the table it came from,
// with the name of the last file symbol before it in the table (null when
// none is): the source it came from.
struct function_entry {
  // The symbol's value, relative to its section, held here so that sorting and searching need not
  // follow the symbol pointer.
  jorb_vma value;
  asymbol *symbol;
  const char *file;
};
using function_list = std::vector<function_entry, jorb_arena_allocator<function_entry>>;
using section_functions =
    std::unordered_map<const asection *, function_list, std::hash<const asection *>,
                       std::equal_to<const asection *>,
                       jorb_arena_allocator<std::pair<const asection *const, function_list>>>;

// What elf_find_function learned from one symbol table: per section asked
// about, its function symbols sorted by value, so each question is one
// binary search and no section's symbols are gathered twice.  It lives in
// the handle's memory.
struct function_index {
  // The table's address and its first symbol identify what the index was built from; index_for
  // compares both before reusing it.
  asymbol **symbols;
  asymbol *first;
  section_functions sections;
  // Disassembly asks about one section many times running, mostly within
  // one function: the last section's list and the last answer's range.
  const asection *last_section = nullptr;
  // Points into the map. This stays valid as other sections are added, because an unordered_map
  // does not move its elements when it rehashes.
  const function_list *last_list = nullptr;
  // With low above high no offset falls in the range, so the first question always goes to the
  // search.
  jorb_vma hit_low = 1, hit_high = 0;  // empty
  const asymbol *hit = nullptr;
  const char *hit_file = nullptr;
  explicit function_index(jorb *owner) : sections(section_functions::allocator_type(owner)) {}
};

function_index *index_for(jorb *ajorb, asymbol **symbols) {
  elf_line_lookup *lookup = elf_line_lookup_of(ajorb);
  if (lookup == nullptr) return nullptr;
  auto *&slot = reinterpret_cast<function_index *&>(lookup->function_index);
  // A different table (or one refilled in place) gets a fresh index; the old
  // one stays in the handle's memory until it is closed.
  if (slot != nullptr && slot->symbols == symbols && slot->first == symbols[0]) return slot;
  void *memory = jorb_alloc(ajorb, sizeof(function_index));
  if (memory == nullptr) return nullptr;
  auto *index = new (memory) function_index(ajorb);
  index->symbols = symbols;
  index->first = symbols[0];
  // Set last, so the earlier index stays in place if building the new one fails.
  slot = index;
  return index;
}

// Returns the section's function symbols sorted by value, walking the whole symbol table the first
// time a section is asked about. A section without functions gets an empty list, which is kept as
// well, so it is not walked for again.
const function_list &functions_of(jorb *ajorb, function_index &index, asection *section) {
  auto found = index.sections.find(section);
  if (found != index.sections.end()) return found->second;
  function_list list{function_list::allocator_type(ajorb)};
  const char *file = nullptr;
  for (asymbol **p = index.symbols; *p != nullptr; p++) {
    if (!elf_symbol_is_elf(*p)) continue;
    const unsigned int type = ELF_ST_TYPE(reinterpret_cast<elf_symbol_type *>(*p)->internal_elf_sym.st_info);
    // File symbols live in the absolute section; each names the source of
    // the symbols after it.
    if (type == STT_FILE) file = (*p)->name;
    // Untyped symbols count as functions too, since labels from assembly code often carry no type.
    // Section, object and file symbols do not.
    if ((*p)->section == section && (type == STT_NOTYPE || type == STT_FUNC)) list.push_back({(*p)->value, *p, file});
  }
  // Of symbols with one value the one later in the table answers.
  std::stable_sort(list.begin(), list.end(),
                   [](const function_entry &a, const function_entry &b) { return a.value < b.value; });
  return index.sections.emplace(section, std::move(list)).first->second;
}

}  // namespace

jorb_boolean elf_find_function(jorb *ajorb, asection *section, asymbol **symbols, jorb_vma offset,
                               const char **filename_ptr, const char **functionname_ptr) {
  if (symbols == nullptr || symbols[0] == nullptr) return false;
  function_index *index;
  // The containers report a lack of memory by throwing. It is turned into the library's error here
  // so that no such exception leaves the function.
  try {
    index = index_for(ajorb, symbols);
    if (index == nullptr) return false;
    if (index->last_section != section) {
      // The list is fetched before last_section is changed, so a throw leaves the previous section
      // and its list still paired. The remembered range is then emptied, because offsets in one
      // section say nothing about another.
      index->last_list = &functions_of(ajorb, *index, section);
      index->last_section = section;
      index->hit_low = 1;
      index->hit_high = 0;
    }
  } catch (const std::bad_alloc &) {
    jorb_set_error(jorb_error_no_memory);
    return false;
  }
  if (offset < index->hit_low || offset > index->hit_high) {
    // The function is the symbol with the largest value not above the
    // offset; it answers up to the next symbol's value.
    const function_list &list = *index->last_list;
    // With functions at 0x0, 0x40 and 0x90, offset 0x50 finds 0x90 as the first value above it,
    // steps back to 0x40 and remembers the range 0x40 to 0x8f.
    auto after = std::upper_bound(list.begin(), list.end(), offset,
                                  [](jorb_vma o, const function_entry &e) { return o < e.value; });
    // The offset lies before the first function, or the section has none. The remembered answer is
    // left as it was.
    if (after == list.begin()) return false;
    index->hit = std::prev(after)->symbol;
    index->hit_file = std::prev(after)->file;
    index->hit_low = std::prev(after)->value;
    // Symbol sizes are not consulted: the last function answers for everything up to the highest
    // offset.
    index->hit_high = after == list.end() ? ~static_cast<jorb_vma>(0) : after->value - 1;
  }
  const asymbol *func = index->hit;
  // This may store null, when no file symbol came before the function in the table.
  if (filename_ptr) *filename_ptr = index->hit_file;
  if (functionname_ptr) *functionname_ptr = func->name;
  return true;
}

// Fills in from the symbol table what the debug information left out. A function name already
// found ends the work at once, and a file name already found is kept, since debug information is
// more exact than the last file symbol.
void _jorb_elf_complete_line_function(jorb *ajorb, asection *section, asymbol **symbols, jorb_vma offset,
                                      const char **filename_ptr, const char **functionname_ptr) {
  if (*functionname_ptr != nullptr || symbols == nullptr) return;
  const char *file = nullptr, *fn = nullptr;
  if (elf_find_function(ajorb, section, symbols, offset, &file, &fn)) {
    *functionname_ptr = fn;
    if (*filename_ptr == nullptr) *filename_ptr = file;
  }
}

// Tries DWARF 1, DWARF 2, stabs and finally the symbol table, stopping at the first that answers.
// Each reader keeps its state in the handle's elf_line_lookup, so later questions can build on it.
jorb_boolean _jorb_elf_find_nearest_line(jorb *ajorb, asection *section, asymbol **symbols,
                                         jorb_vma offset, const char **filename_ptr,
                                         const char **functionname_ptr, unsigned int *line_ptr) {
  elf_line_lookup *t = elf_line_lookup_of(ajorb);
  if (t == nullptr) return false;
  // Both DWARF readers may find a line without a function name, so their answers pass through
  // here. It returns true even if no name is found, because the line alone is an answer.
  auto complete = [&] {
    _jorb_elf_complete_line_function(ajorb, section, symbols, offset, filename_ptr, functionname_ptr);
    return true;
  };
  if (_jorb_dwarf1_find_nearest_line(ajorb, section, symbols, offset, filename_ptr, functionname_ptr, line_ptr,
                                     &t->dwarf1_find_line_info))
    return complete();
  if (_jorb_dwarf2_find_nearest_line(ajorb, section, symbols, offset, filename_ptr, functionname_ptr, line_ptr, 0,
                                     &t->dwarf2_find_line_info))
    return complete();

  jorb_boolean found = false;
  // A false return is a failure and ends the lookup; finding nothing is reported through found
  // instead.
  if (!_jorb_stab_section_find_nearest_line(ajorb, symbols, section, offset, &found, filename_ptr,
                                            functionname_ptr, line_ptr, &t->line_info))
    return false;
  // A stabs match counts only if it brings a function name or a line number. A bare file name is
  // not enough, and the symbol table is asked next.
  if (found && (*functionname_ptr != nullptr || *line_ptr != 0)) return true;

  if (symbols == nullptr) return false;
  if (!elf_find_function(ajorb, section, symbols, offset, filename_ptr, functionname_ptr)) return false;
  *line_ptr = 0;
  return true;
}
