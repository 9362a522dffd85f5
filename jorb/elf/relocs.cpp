// ELF relocations: reading the REL and RELA tables of a section (and the
// dynamic relocation sections) into relocation entries, writing a section's
// entries back, and the helpers around relocation descriptions.
#include "jorb/elf/class.h"
#include "jorb/elf/elf-link.h"
#include "jorb/merge.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace elf_class;

namespace {

// In an executable or shared object r_offset is a virtual address; in a relocatable object it is
// an offset within the section. Where this holds, the readers of a section's own relocations
// subtract its vma and write_relocs adds it back, so the entries' addresses stay relative to the
// section in memory.
bool exec_like(const jorb *ajorb) { return (ajorb->flags & (EXEC_P | DYNAMIC)) != 0; }

bool valid_entsize(const elf_size_info *s, jorb_size_type entsize) {
  return entsize != 0 && (entsize == s->sizeof_rel || entsize == s->sizeof_rela);
}

// An entry size that is neither of the two record sizes, zero included, counts as no entries,
// which also keeps the division from a zero divisor. A partial record at the end is dropped: 50
// bytes of 24-byte records are 2 entries.
jorb_size_type table_entries(const elf_size_info *s, const Elf_Internal_Shdr *hdr) {
  return valid_entsize(s, hdr->sh_entsize) ? hdr->sh_size / hdr->sh_entsize : 0;
}

// A section made from a relocation table of the dynamic symbols.
bool is_dynamic_reloc_section(jorb *ajorb, asection *s) {
  elf_obj_tdata *t = elf_tdata(ajorb);
  const Elf_Internal_Shdr *h = &elf_section_data(s)->this_hdr;
  return h->sh_link == t->dynsymtab_section && (h->sh_type == SHT_REL || h->sh_type == SHT_RELA) &&
         valid_entsize(get_elf_backend_data(ajorb)->s, h->sh_entsize);
}

// Fills asect->relocation once; a later call returns at once whatever symbols it passes, so the
// first caller's symbol array is the one the entries point into. The field is set only after every
// record has converted, so a failed call leaves it null and the next one tries again.
template <class C>
jorb_boolean slurp_reloc_table(jorb *ajorb, asection *asect, asymbol **symbols, jorb_boolean dynamic) {
  if (asect->relocation != nullptr) return true;
  const elf_size_info *s = get_elf_backend_data(ajorb)->s;
  elf_reloc_tables tables{};
  if (!dynamic) {
    if (!elf_section_reloc_tables(ajorb, asect, &tables)) return false;
    // Success without a table leaves asect->relocation null.
    if (tables.hdr[0] == nullptr) return true;
  } else {
    // For a dynamic call the section is itself the table, so its own header describes the records
    // and the second slot of tables stays empty.
    if (asect->_raw_size == 0) return true;
    tables.hdr[0] = &elf_section_data(asect)->this_hdr;
    tables.count[0] = table_entries(s, tables.hdr[0]);
    // The table must be in the file before its entries are allocated.
    if (!elf_file_range_ok(ajorb, tables.hdr[0]->sh_offset, tables.hdr[0]->sh_size)) {
      jorb_set_error(jorb_error_file_truncated);
      return false;
    }
  }

  auto bytes = jorb_checked_mul<jorb_size_type>(tables.count[0] + tables.count[1], sizeof(arelent));
  if (!bytes) {
    jorb_set_error(jorb_error_no_memory);
    return false;
  }
  // An empty table still asks for one byte, so that null can only mean a failed allocation.
  auto *relents = static_cast<arelent *>(jorb_alloc(ajorb, *bytes ? *bytes : 1));
  if (relents == nullptr) return false;
  // A section may have two tables. Both go into the one array, the second's entries straight after
  // the first's, which is the order the window functions below count records in.
  for (int k = 0; k < 2 && tables.hdr[k] != nullptr; k++)
    if (!elf_slurp_reloc_table_from_section(ajorb, asect, tables.hdr[k], 0, tables.count[k],
                                            relents + (k == 0 ? 0 : tables.count[0]), symbols, dynamic))
      return false;
  asect->relocation = relents;
  return true;
}

// The data argument points to a failure flag shared by the calls for all sections: once one
// section fails, the calls after it do nothing. The section's relocation header must have its type
// and entry size already, as _jorb_elf_init_reloc_shdr sets them; the size and contents are made
// here.
template <class C>
void write_relocs(jorb *ajorb, asection *sec, void *data) {
  auto *failedp = static_cast<jorb_boolean *>(data);
  if (*failedp) return;
  if ((sec->flags & SEC_RELOC) == 0 || sec->reloc_count == 0) return;

  const elf_size_info *s = get_elf_backend_data(ajorb)->s;
  Elf_Internal_Shdr *rela_hdr = elf_rel_header_made(sec);
  if (rela_hdr == nullptr) {
    *failedp = true;
    return;
  }
  auto size = jorb_checked_mul<jorb_size_type>(rela_hdr->sh_entsize, sec->reloc_count);
  if (!size) {
    jorb_set_error(jorb_error_no_memory);
    *failedp = true;
    return;
  }
  rela_hdr->sh_size = *size;
  rela_hdr->contents = static_cast<jorb_byte *>(jorb_alloc(ajorb, *size ? *size : 1));
  if (rela_hdr->contents == nullptr) {
    *failedp = true;
    return;
  }

  void (*swap_out)(jorb *, const Elf_Internal_Rela *, jorb_byte *);
  unsigned int extsize;
  if (rela_hdr->sh_type == SHT_RELA) {
    swap_out = s->swap_reloca_out;
    extsize = s->sizeof_rela;
  } else if (rela_hdr->sh_type == SHT_REL) {
    swap_out = s->swap_reloc_out;
    extsize = s->sizeof_rel;
  } else {
    JORB_FAIL();
  }

  jorb_vma addr_offset = exec_like(ajorb) ? sec->vma : 0;
  // Runs of relocations against one symbol are common, so the last index found is kept and the
  // symbol lookup is skipped while the symbol repeats.
  asymbol *last_sym = nullptr;
  int last_sym_idx = 0;
  jorb_byte *dst = rela_hdr->contents;
  for (unsigned int idx = 0; idx < sec->reloc_count; idx++, dst += extsize) {
    arelent *ptr = sec->orelocation[idx];
    asymbol *sym = *ptr->sym_ptr_ptr;
    int n;
    if (sym == last_sym) {
      n = last_sym_idx;
    } else if (jorb_is_abs_section(sym->section) && sym->value == 0) {
      // An absolute symbol of value zero is written as index 0, the null symbol, which the reader
      // turns back into the absolute symbol. The remembered symbol is left alone, so a run that
      // such an entry interrupts still finds its index.
      n = 0;
    } else {
      last_sym = sym;
      n = _jorb_elf_symbol_from_jorb_symbol(ajorb, ptr->sym_ptr_ptr);
      if (n < 0) {
        *failedp = true;
        return;
      }
      last_sym_idx = n;
    }
    // A symbol from a handle of another target may bring a description of that target. Validation
    // replaces the entry's howto, and may change its addend, so it has to come before the record
    // is built from both.
    if (sym->the_jorb != nullptr && sym->the_jorb->xvec != ajorb->xvec &&
        !_jorb_elf_validate_reloc(ajorb, ptr)) {
      *failedp = true;
      return;
    }
    if (ptr->howto == nullptr) {
      jorb_set_error(jorb_error_bad_value);
      *failedp = true;
      return;
    }
    Elf_Internal_Rela src;
    src.r_offset = ptr->address + addr_offset;
    // The symbol index goes above the type. With a shift of 8, symbol 5 and type 2 give 0x502, and
    // the reader's shift by 8 gives 5 again.
    src.r_info = (static_cast<std::uint64_t>(n) << C::r_sym_shift) | (ptr->howto->type & C::r_type_mask);
    src.r_addend = ptr->addend;
    swap_out(ajorb, &src, dst);
  }
}

// Relocation descriptions that carry only a type, for back ends without a
// table of their own.  Types below 256 share one table; larger ones (ELF64
// packs several into the info word) are made per handle.
struct howto_slot {
  // A slot is free while howto is null; type means something only once howto is set.
  unsigned int type;
  reloc_howto_type *howto;
};

}  // namespace

// An open-addressed table with linear probing, held by the handle's ELF data. It is kept at most
// half full, so a probe always reaches a free slot and ends.
struct elf_howto_cache {
  unsigned int count;
  unsigned int capacity;  // a power of two
  howto_slot *slots;
};

namespace {

constexpr reloc_howto_type placeholder(unsigned int type) {
  return JORB_HOWTO(type, 0, 0, 0, false, 0, complain_overflow_dont, nullptr, "UNKNOWN", false, 0, 0,
                    false);
}

// The table is built on first use and shared by all handles. The index is not masked, so type must
// be below 256; the caller tests that.
const reloc_howto_type *small_placeholder(unsigned int type) {
  static const auto table = [] {
    struct {
      reloc_howto_type h[256];
    } t{};
    for (unsigned int i = 0; i < 256; i++) t.h[i] = placeholder(i);
    return t;
  }();
  return &table.h[type];
}

// Starts at 64 slots and doubles from there. Entries are placed anew because the mask, and so
// their home slot, changes with the capacity. The descriptions themselves do not move, so pointers
// already handed out stay valid, and on a failed allocation the old table is left as it was.
bool cache_grow(jorb *ajorb, elf_howto_cache *c) {
  unsigned int cap = c->capacity ? c->capacity * 2 : 64;
  auto *slots = static_cast<howto_slot *>(jorb_zalloc(ajorb, static_cast<jorb_size_type>(cap) * sizeof(howto_slot)));
  if (slots == nullptr) return false;
  for (unsigned int i = 0; i < c->capacity; i++) {
    if (c->slots[i].howto == nullptr) continue;
    unsigned int k = (c->slots[i].type * 2654435761u) & (cap - 1);
    while (slots[k].howto != nullptr) k = (k + 1) & (cap - 1);
    slots[k] = c->slots[i];
  }
  c->slots = slots;
  c->capacity = cap;
  return true;
}

}  // namespace

// The const is cast away only to fit the parameter; the message must not be written through the
// pointer.
jorb_reloc_status_type _jorb_elf_unsupported_reloc(jorb *, arelent *, asymbol *, void *, asection *, jorb *,
                                                   char **error_message) {
  *error_message = const_cast<char *>(JORB_TEXT("unsupported relocation type"));
  return jorb_reloc_dangerous;
}

// Unlike a placeholder, this description carries a function that reports the relocation as
// dangerous when it is applied. Only the low eight bits of the type pick the entry, so 0x102 gets
// the description of type 2.
const reloc_howto_type *_jorb_elf_unsupported_howto(unsigned int type) {
  static const auto table = [] {
    struct {
      reloc_howto_type h[256];
    } t{};
    for (unsigned int i = 0; i < 256; i++)
      t.h[i] = JORB_HOWTO(i, 0, 0, 0, false, 0, complain_overflow_dont, _jorb_elf_unsupported_reloc, "UNKNOWN", false,
                          0, 0, false);
    return t;
  }();
  return &table.h[type & 0xff];
}

// Never returns null: when memory runs out the caller gets the shared description of type 0
// instead. Asking the same handle twice for one larger type gives the same pointer, as long as the
// first description could be stored.
const reloc_howto_type *_jorb_elf_placeholder_howto(jorb *ajorb, unsigned int type) {
  if (type < 256) return small_placeholder(type);
  elf_obj_tdata *t = elf_tdata(ajorb);
  if (t->howto_cache == nullptr) {
    t->howto_cache = static_cast<elf_howto_cache *>(jorb_zalloc(ajorb, sizeof(elf_howto_cache)));
    if (t->howto_cache == nullptr) return small_placeholder(0);
  }
  elf_howto_cache *c = t->howto_cache;
  // Growth comes before the lookup, so there is a table to probe even on the first call, when the
  // capacity is 0. At 64 slots the 32nd entry still fits (32 * 2 is not above 64); with 32 stored,
  // the next call doubles the table, even for a type already in it.
  if ((c->count + 1) * 2 > c->capacity && !cache_grow(ajorb, c)) return small_placeholder(0);
  // Only the low bits of the product count. At 64 slots the types 256 and 512 both start at slot
  // 0, and the one that comes second moves on to slot 1; comparing the stored type tells them
  // apart.
  unsigned int k = (type * 2654435761u) & (c->capacity - 1);
  while (c->slots[k].howto != nullptr) {
    if (c->slots[k].type == type) return c->slots[k].howto;
    k = (k + 1) & (c->capacity - 1);
  }
  auto *h = static_cast<reloc_howto_type *>(jorb_alloc(ajorb, sizeof(reloc_howto_type)));
  if (h == nullptr) return small_placeholder(0);
  *h = placeholder(type);
  c->slots[k] = howto_slot{type, h};
  c->count++;
  return h;
}

jorb_boolean jorb_elf32_slurp_reloc_table(jorb *a, asection *s, asymbol **y, jorb_boolean d) {
  return slurp_reloc_table<Elf32>(a, s, y, d);
}
jorb_boolean jorb_elf64_slurp_reloc_table(jorb *a, asection *s, asymbol **y, jorb_boolean d) {
  return slurp_reloc_table<Elf64>(a, s, y, d);
}
void jorb_elf32_write_relocs(jorb *a, asection *s, void *f) { write_relocs<Elf32>(a, s, f); }
void jorb_elf64_write_relocs(jorb *a, asection *s, void *f) { write_relocs<Elf64>(a, s, f); }

// Finds the one or two tables of a section and checks them before anyone allocates for their
// entries. A section without relocations, or without a header for them, is a success with hdr[0]
// null, so callers must look at hdr[0] or the counts as well as the result.
jorb_boolean elf_section_reloc_tables(jorb *ajorb, asection *asect, elf_reloc_tables *tables) {
  *tables = elf_reloc_tables{};
  if ((asect->flags & SEC_RELOC) == 0 || asect->reloc_count == 0) return true;
  const elf_size_info *s = get_elf_backend_data(ajorb)->s;
  jorb_elf_section_data *d = elf_section_data(asect);
  Elf_Internal_Shdr *rel_hdr = d->rel_hdr;
  if (rel_hdr == nullptr) return true;
  Elf_Internal_Shdr *rel_hdr2 = d->rel_hdr2;
  const jorb_size_type count = table_entries(s, rel_hdr);
  const jorb_size_type count2 = rel_hdr2 != nullptr ? table_entries(s, rel_hdr2) : 0;
  JORB_ASSERT(asect->reloc_count == count + count2);
  JORB_ASSERT(asect->rel_filepos == rel_hdr->sh_offset ||
              (rel_hdr2 != nullptr && asect->rel_filepos == rel_hdr2->sh_offset));
  // A caller sizes its array from the section's count; never hand it more.
  if (count + count2 != asect->reloc_count) {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  // The tables must be in the file before their entries are allocated.
  if (!elf_file_range_ok(ajorb, rel_hdr->sh_offset, rel_hdr->sh_size) ||
      (rel_hdr2 != nullptr && !elf_file_range_ok(ajorb, rel_hdr2->sh_offset, rel_hdr2->sh_size))) {
    jorb_set_error(jorb_error_file_truncated);
    return false;
  }
  *tables = elf_reloc_tables{{rel_hdr, rel_hdr2}, {count, count2}};
  return true;
}

// Makes one entry for each record, so the number of records is also the number of entries
// returned. The table is read as a section's own, not as a dynamic one.
long _jorb_elf_slurp_reloc_records(jorb *ajorb, asection *asect, Elf_Internal_Shdr *rel_hdr, jorb_size_type first,
                                   jorb_size_type count, arelent *entries, asymbol **symbols) {
  if (!elf_slurp_reloc_table_from_section(ajorb, asect, rel_hdr, first, count, entries, symbols, false)) return -1;
  return static_cast<long>(count);
}

// Converts records first to first + reloc_count - 1 of one table into relents, which must have
// room for them all. The range test compares first with the record count before subtracting: of 10
// records, first 8 allows a count of 2, and first 11 is refused before 10 - 11 could wrap.
jorb_boolean elf_slurp_reloc_table_from_section(jorb *ajorb, asection *asect, Elf_Internal_Shdr *rel_hdr,
                                                jorb_size_type first, jorb_size_type reloc_count,
                                                arelent *relents, asymbol **symbols, jorb_boolean dynamic) {
  const elf_backend_data *ebd = get_elf_backend_data(ajorb);
  const elf_size_info *s = ebd->s;
  JORB_ASSERT(rel_hdr->sh_entsize == s->sizeof_rel || rel_hdr->sh_entsize == s->sizeof_rela);
  // A record size other than the two would read past the table.
  if (!valid_entsize(s, rel_hdr->sh_entsize) || first > rel_hdr->sh_size / rel_hdr->sh_entsize ||
      reloc_count > rel_hdr->sh_size / rel_hdr->sh_entsize - first) {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  // Only the records converted are read.
  const jorb_size_type from = first * rel_hdr->sh_entsize;
  elf_table_reader table(ajorb, elf_advance(rel_hdr->sh_offset, from), reloc_count * rel_hdr->sh_entsize,
                         from != 0 || reloc_count != rel_hdr->sh_size / rel_hdr->sh_entsize);
  if (!table.ok()) return false;

  // The entry size, not sh_type, decides the record's form, since it is what the range test and
  // the steps through the table rest on.
  bool rela = rel_hdr->sh_entsize == s->sizeof_rela;
  unsigned int shift = s->arch_size == 64 ? 32 : 8;
  unsigned int symcount = dynamic ? ajorb->dynsymcount : ajorb->symcount;
  // For a dynamic table asect is the table's own section, not the one being relocated, so its vma
  // would be the wrong base and the addresses stay as the file has them.
  jorb_vma base = exec_like(ajorb) && !dynamic ? asect->vma : 0;

  arelent *relent = relents;
  for (jorb_size_type i = first; i < first + reloc_count; i++, relent++) {
    // The reader's data begins at the first record wanted, so offsets are taken relative to it.
    // With first 100 and 12-byte records, from is 1200 and record 102 is at 24.
    const jorb_byte *native = table.at(i * rel_hdr->sh_entsize - from, rel_hdr->sh_entsize);
    if (native == nullptr) return false;
    Elf_Internal_Rela rela_rec;
    if (rela)
      s->swap_reloca_in(ajorb, native, &rela_rec);
    else
      s->swap_reloc_in(ajorb, native, &rela_rec);

    relent->address = rela_rec.r_offset - base;
    std::uint64_t symndx = rela_rec.r_info >> shift;
    if (symndx == 0) {
      relent->sym_ptr_ptr = &jorb_abs_symbol;
    } else if (symndx > symcount || symbols == nullptr) {
      (*_jorb_error_handler)(JORB_TEXT("%s(%s): relocation %d has invalid symbol index %ld"),
                             jorb_archive_filename(ajorb), asect->name, static_cast<int>(i),
                             static_cast<long>(symndx));
      // A bad index is reported but does not fail the read; the entry falls back to the absolute
      // symbol so that it still has a valid symbol pointer.
      relent->sym_ptr_ptr = &jorb_abs_symbol;
    } else {
      // The symbol array leaves out the file's null symbol, so file index 1 is symbols[0], and an
      // index equal to symcount is still in range.
      asymbol **ps = symbols + symndx - 1;
      asymbol *sym = *ps;
      // A section symbol from the file is replaced by the section's own, so that all relocations
      // against one section share one symbol.
      const bool of_section = (sym->flags & SYM_SECTION_SYM) != 0 && sym->section != nullptr;
      relent->sym_ptr_ptr = of_section ? jorb_section_symbol_ptr_ptr(sym->section) : ps;
      if (relent->sym_ptr_ptr == nullptr) return false;
    }
    relent->addend = rela_rec.r_addend;

    // Cleared first, so a back end that finds no description leaves null, which write_relocs
    // refuses. A RELA record prefers the RELA hook and a REL record the REL one; each falls back
    // to the other, and only a back end with neither gets a placeholder. The type there is 32 bits
    // wide in ELF64, so it can pass 255.
    relent->howto = nullptr;
    if (rela && ebd->elf_info_to_howto != nullptr)
      (*ebd->elf_info_to_howto)(ajorb, relent, &rela_rec);
    else if (ebd->elf_info_to_howto_rel != nullptr)
      (*ebd->elf_info_to_howto_rel)(ajorb, relent, &rela_rec);
    else if (ebd->elf_info_to_howto != nullptr)
      (*ebd->elf_info_to_howto)(ajorb, relent, &rela_rec);
    else
      relent->howto = _jorb_elf_placeholder_howto(ajorb, static_cast<unsigned int>(rela_rec.r_info & (shift == 32 ? 0xffffffffu : 0xffu)));
  }
  return true;
}

// One pointer more than the count, for the closing null: 3 relocations need room for 4 pointers.
// The count is widened before the addition so that the sum cannot wrap in the narrower type.
long _jorb_elf_get_reloc_upper_bound(jorb *, asection *asect) {
  return static_cast<long>((static_cast<jorb_size_type>(asect->reloc_count) + 1) * sizeof(arelent *));
}

// The pointers stored lead into the section's own array, so they are valid only as long as that
// is, and a change made through one is seen by every later caller.
long _jorb_elf_canonicalize_reloc(jorb *ajorb, asection *section, arelent **relptr, asymbol **symbols) {
  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  if (!bed->s->slurp_reloc_table(ajorb, section, symbols, false)) return -1;
  arelent *tblptr = section->relocation;
  for (unsigned int i = 0; i < section->reloc_count; i++) *relptr++ = tblptr++;
  *relptr = nullptr;
  return section->reloc_count;
}

namespace {

// The size record of a handle whose relocations can be read a window at a
// time; NULL with the error set when they cannot.
const elf_size_info *window_reader(jorb *ajorb) {
  // The format and flavour are tested first because only an ELF object's back end data can be read
  // as the ELF structure the last test looks into.
  if (ajorb->format != jorb_object || jorb_get_flavour(ajorb) != jorb_target_elf_flavour ||
      get_elf_backend_data(ajorb)->s->slurp_reloc_records == nullptr) {
    jorb_set_error(jorb_error_invalid_operation);
    return nullptr;
  }
  return get_elf_backend_data(ajorb)->s;
}

}  // namespace

// The result counts records, not entries. A caller sizes the array for a window by multiplying its
// records by entries_per_record.
long jorb_get_reloc_window_records(jorb *ajorb, asection *asect, unsigned int *entries_per_record) {
  const elf_size_info *s = window_reader(ajorb);
  elf_reloc_tables tables;
  if (s == nullptr || !elf_section_reloc_tables(ajorb, asect, &tables)) return -1;
  *entries_per_record = s->int_rels_per_ext_rel;
  return static_cast<long>(tables.count[0] + tables.count[1]);
}

// Counts the records of both tables as one sequence and keeps nothing in the section, so the
// caller owns the entries. With tables of 10 and 5 records, first 8 and count 4 take records 8 and
// 9 of the first table, then 0 and 1 of the second. A window past the end gives fewer entries, or
// 0.
long jorb_canonicalize_reloc_window(jorb *ajorb, asection *asect, jorb_size_type first, jorb_size_type count,
                                    arelent *entries, asymbol **symbols) {
  const elf_size_info *s = window_reader(ajorb);
  elf_reloc_tables tables;
  if (s == nullptr || !elf_section_reloc_tables(ajorb, asect, &tables)) return -1;
  long made = 0;
  for (int k = 0; k < 2 && tables.hdr[k] != nullptr && count != 0; k++) {
    if (first >= tables.count[k]) {
      first -= tables.count[k];
      continue;
    }
    const jorb_size_type n = std::min(count, tables.count[k] - first);
    const long got = s->slurp_reloc_records(ajorb, asect, tables.hdr[k], first, n, entries + made, symbols);
    if (got < 0) return -1;
    // The count falls by records while made rises by entries; the two differ where one record
    // makes several entries.
    made += got;
    count -= n;
    first = 0;
  }
  return made;
}

// Tells whether the entries, taken in window order, have addresses that never fall; equal ones are
// allowed. A false result may also mean that the tables could not be read, so it is not proof of
// disorder. A section without relocations gives true.
jorb_boolean jorb_reloc_window_in_address_order(jorb *ajorb, asection *asect) {
  const elf_size_info *s = window_reader(ajorb);
  elf_reloc_tables tables;
  if (s == nullptr || !elf_section_reloc_tables(ajorb, asect, &tables)) return false;
  // Every record begins with its offset, a word of the class's size; the
  // entries' addresses are the offsets less the base, as converted.
  const unsigned int word = s->arch_size / 8;
  const bool big = jorb_header_big_endian(ajorb);
  const jorb_vma base = exec_like(ajorb) ? asect->vma : 0;
  // The last address carries over from the first table to the second, so the second must begin no
  // lower than the first ended.
  bool have = false;
  jorb_size_type last = 0;
  for (int k = 0; k < 2 && tables.hdr[k] != nullptr; k++) {
    const Elf_Internal_Shdr *h = tables.hdr[k];
    const jorb_size_type entsize = h->sh_entsize;
    if (tables.count[k] == 0) continue;
    elf_table_reader table(ajorb, h->sh_offset, tables.count[k] * entsize, true);
    if (!table.ok()) return false;
    for (jorb_size_type i = 0; i < tables.count[k]; i++) {
      const jorb_byte *p = table.at(i * entsize, word);
      if (p == nullptr) return false;
      std::uint64_t offset = 0;
      // Puts the word together from its most significant byte down: a little-endian word of 4
      // bytes is taken as p[3], p[2], p[1], p[0].
      for (unsigned int b = 0; b < word; b++) offset = (offset << 8) | p[big ? b : word - 1 - b];
      const jorb_size_type address = static_cast<jorb_vma>(offset) - base;
      if (have && address < last) return false;
      last = address;
      have = true;
    }
  }
  return true;
}

long _jorb_elf_get_dynamic_reloc_upper_bound(jorb *ajorb) {
  if (elf_tdata(ajorb)->dynsymtab_section == 0) {
    jorb_set_error(jorb_error_invalid_operation);
    return -1;
  }
  const elf_size_info *s = get_elf_backend_data(ajorb)->s;
  // Starts at one for the null that closes the list, so an object without dynamic relocations
  // still gets room for it.
  jorb_size_type count = 1;
  for (asection *sec = ajorb->sections; sec != nullptr; sec = sec->next) {
    if (!is_dynamic_reloc_section(ajorb, sec)) continue;
    const Elf_Internal_Shdr *h = &elf_section_data(sec)->this_hdr;
    // A table not in the file would have the caller allocate for nothing.
    if (!elf_file_range_ok(ajorb, h->sh_offset, h->sh_size)) {
      jorb_set_error(jorb_error_file_truncated);
      return -1;
    }
    count += table_entries(s, h);
  }
  auto bytes = jorb_checked_mul<jorb_size_type>(count, sizeof(arelent *));
  if (!bytes || *bytes > static_cast<jorb_size_type>(std::numeric_limits<long>::max())) {
    jorb_set_error(jorb_error_no_memory);
    return -1;
  }
  return static_cast<long>(*bytes);
}

// Lists the entries of every dynamic relocation section in section order, closed by one null. The
// storage must be sized by _jorb_elf_get_dynamic_reloc_upper_bound, which picks its sections by
// the same test; nothing here checks the room.
long _jorb_elf_canonicalize_dynamic_reloc(jorb *ajorb, arelent **storage, asymbol **syms) {
  if (elf_tdata(ajorb)->dynsymtab_section == 0) {
    jorb_set_error(jorb_error_invalid_operation);
    return -1;
  }
  const elf_size_info *s = get_elf_backend_data(ajorb)->s;
  long ret = 0;
  for (asection *sec = ajorb->sections; sec != nullptr; sec = sec->next) {
    if (!is_dynamic_reloc_section(ajorb, sec)) continue;
    if (!s->slurp_reloc_table(ajorb, sec, syms, true)) return -1;
    jorb_size_type count = table_entries(s, &elf_section_data(sec)->this_hdr);
    // An empty section returned from the slurp without an array, so the header's count must not be
    // used to step through it.
    if (sec->_raw_size == 0) count = 0;
    arelent *p = sec->relocation;
    for (jorb_size_type i = 0; i < count; i++) *storage++ = p++;
    ret += static_cast<long>(count);
  }
  *storage = nullptr;
  return ret;
}

jorb_boolean _jorb_elf_init_reloc_shdr(jorb *ajorb, Elf_Internal_Shdr *rel_hdr, asection *asect,
                                       jorb_boolean use_rela_p) {
  const elf_size_info *s = get_elf_backend_data(ajorb)->s;
  const char *prefix = use_rela_p ? ".rela" : ".rel";
  // The length includes the closing NUL: ".rela" and ".text" make 11 bytes.
  std::size_t len = std::strlen(prefix) + std::strlen(asect->name) + 1;
  auto *name = static_cast<char *>(jorb_alloc(ajorb, len));
  if (name == nullptr) return false;
  std::snprintf(name, len, "%s%s", prefix, asect->name);
  jorb_size_type idx = _jorb_elf_strtab_add(elf_tdata(ajorb)->strtab_ptr, name, false);
  if (idx == static_cast<jorb_size_type>(-1)) return false;
  rel_hdr->sh_name = static_cast<unsigned int>(idx);
  // The type and entry size must agree: write_relocs sizes its buffer from sh_entsize but chooses
  // its record form and step from sh_type. The size stays 0 until then.
  rel_hdr->sh_type = use_rela_p ? SHT_RELA : SHT_REL;
  rel_hdr->sh_entsize = use_rela_p ? s->sizeof_rela : s->sizeof_rel;
  rel_hdr->sh_addralign = s->file_align;
  rel_hdr->sh_flags = 0;
  rel_hdr->sh_addr = 0;
  rel_hdr->sh_size = 0;
  rel_hdr->sh_offset = 0;
  return true;
}

// Finds this target's equivalent of a relocation described by another target, going only by its
// width and whether it is pc-relative. A width not listed for its kind fails: 12 and 24 bits are
// known only as pc-relative, 14 and 26 only as absolute.
jorb_boolean _jorb_elf_validate_reloc(jorb *ajorb, arelent *areloc) {
  asymbol *sym = *areloc->sym_ptr_ptr;
  if (sym->the_jorb == nullptr || sym->the_jorb->xvec == ajorb->xvec) return true;
  const reloc_howto_type *old = areloc->howto;
  const reloc_howto_type *howto = nullptr;
  if (old != nullptr) {
    jorb_reloc_code_real_type code = JORB_RELOC_UNINITIALIZED;
    if (old->pc_relative) {
      switch (old->bitsize) {
        case 8: code = JORB_RELOC_8_PCREL; break;
        case 12: code = JORB_RELOC_12_PCREL; break;
        case 16: code = JORB_RELOC_16_PCREL; break;
        case 24: code = JORB_RELOC_24_PCREL; break;
        case 32: code = JORB_RELOC_32_PCREL; break;
        case 64: code = JORB_RELOC_64_PCREL; break;
        default: break;
      }
    } else {
      switch (old->bitsize) {
        case 8: code = JORB_RELOC_8; break;
        case 14: code = JORB_RELOC_14; break;
        case 16: code = JORB_RELOC_16; break;
        case 26: code = JORB_RELOC_26; break;
        case 32: code = JORB_RELOC_32; break;
        case 64: code = JORB_RELOC_64; break;
        default: break;
      }
    }
    if (code != JORB_RELOC_UNINITIALIZED) howto = jorb_reloc_type_lookup(ajorb, code);
  }
  if (howto == nullptr) {
    (*_jorb_error_handler)(JORB_TEXT("%s: unsupported relocation type %s"), jorb_archive_filename(ajorb),
                           old != nullptr && old->name != nullptr ? old->name : "");
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  // The two targets may differ on whether the addend allows for the entry's own address, so the
  // addend is converted along with the description. With address 0x10 and addend -4, going to a
  // howto that has pcrel_offset set gives 0xc. old cannot be null here, since howto was found
  // through it.
  if (old->pc_relative && howto->pcrel_offset != old->pcrel_offset) {
    if (howto->pcrel_offset)
      areloc->addend += areloc->address;
    else
      areloc->addend -= areloc->address;
  }
  areloc->howto = howto;
  return true;
}

// With an output handle, a relocation against an ordinary symbol only moves with its section,
// unless a nonzero addend must be put into the contents. Everything else is handed back to the
// caller to carry on with.
jorb_reloc_status_type jorb_elf_generic_reloc(jorb *, arelent *reloc_entry, asymbol *symbol, void *,
                                              asection *input_section, jorb *output_jorb, char **) {
  if (output_jorb != nullptr && (symbol->flags & SYM_SECTION_SYM) == 0 &&
      (!reloc_entry->howto->partial_inplace || reloc_entry->addend == 0)) {
    reloc_entry->address += input_section->output_offset;
    return jorb_reloc_ok;
  }
  return jorb_reloc_continue;
}

void _jorb_elf_no_info_to_howto(jorb *, arelent *, Elf_Internal_Rela *) { JORB_FAIL(); }

// Reports success without touching the contents or the entry, for relocations that have nothing to
// apply.
jorb_reloc_status_type _jorb_elf_rel_vtable_reloc_fn(jorb *, arelent *, asymbol *, void *, asection *,
                                                     jorb *, char **) {
  return jorb_reloc_ok;
}

elf_reloc_type_class _jorb_elf_reloc_type_class(const Elf_Internal_Rela *) { return reloc_class_normal; }

// A symbol in a merged section moves with its piece of the merged output;
// elsewhere its value stands.
jorb_vma _jorb_elf_rel_local_sym(jorb *ajorb, Elf_Internal_Sym *sym, asection **psec, jorb_vma addend) {
  asection *sec = *psec;
  if (sec->sec_info_type != ELF_INFO_TYPE_MERGE) return sym->st_value + addend;
  // The lookup takes value and addend as one sum, because together they tell which piece of the
  // section is meant. psec is passed on so that the section can be replaced by the one that holds
  // the piece.
  return _jorb_merged_section_offset(ajorb, psec, elf_section_data(sec)->sec_info, sym->st_value + addend, 0);
}

// Returns the symbol's output address without the addend. For a section symbol of a merged section
// it rewrites the addend instead, so that the caller's sum lands on the merged piece.
jorb_vma _jorb_elf_rela_local_sym(jorb *ajorb, Elf_Internal_Sym *sym, asection *sec, Elf_Internal_Rela *rel) {
  jorb_vma relocation = sec->output_section->vma + sec->output_offset + sym->st_value;
  if ((sec->flags & SEC_MERGE) != 0 && ELF_ST_TYPE(sym->st_info) == STT_SECTION &&
      sec->sec_info_type == ELF_INFO_TYPE_MERGE) {
    asection *msec = sec;
    jorb_vma merged = _jorb_merged_section_offset(ajorb, &msec, elf_section_data(sec)->sec_info,
                                                  sym->st_value + static_cast<jorb_vma>(rel->r_addend), 0);
    // The returned address is subtracted so that it cancels when the caller adds it. With
    // relocation 0x1000, merged offset 0x20 and the merged section at 0x2100, the addend becomes
    // 0x1120 and the sum 0x2120.
    rel->r_addend = static_cast<std::int64_t>(merged - relocation + msec->output_section->vma + msec->output_offset);
  }
  return relocation;
}

// Maps an input offset to its place in sections whose contents the link edits; offsets in other
// sections stand. The stabs state lives in the ELF link hash table, so without one the offset is
// returned unchanged.
jorb_vma _jorb_elf_section_offset(jorb *output, jorb_link_info *info, asection *sec, jorb_vma offset) {
  switch (sec->sec_info_type) {
    case ELF_INFO_TYPE_STABS:
      if (info == nullptr || info->hash == nullptr || info->hash->type != jorb_link_elf_hash_table) return offset;
      return _jorb_stab_section_offset(output, &elf_hash_table(info)->stab_info, sec, &elf_section_data(sec)->sec_info,
                                       offset);
    case ELF_INFO_TYPE_EH_FRAME:
      return _jorb_elf_eh_frame_section_offset(output, sec, offset);
    default:
      return offset;
  }
}

namespace {
// Clearing the type makes the local symbol functions above treat the section as an ordinary one,
// with no lookup of merged pieces.
void merge_sections_remove_hook(jorb *, asection *sec) {
  JORB_ASSERT(sec->sec_info_type == ELF_INFO_TYPE_MERGE);
  sec->sec_info_type = ELF_INFO_TYPE_NONE;
}
}  // namespace

// Having nothing to merge is a success; false without an ELF hash table, whose type must be tested
// before it is read as one.
jorb_boolean _jorb_elf_merge_sections(jorb *ajorb, jorb_link_info *info) {
  if (info == nullptr || info->hash == nullptr || info->hash->type != jorb_link_elf_hash_table) return false;
  elf_link_hash_table *htab = elf_hash_table(info);
  if (htab->merge_info != nullptr) return _jorb_merge_sections(ajorb, htab->merge_info, merge_sections_remove_hook);
  return true;
}

// With the absolute section's vma at zero, output vma plus output offset gives the section's own
// vma, so its symbols keep the addresses they have in their file.
void _jorb_elf_link_just_syms(asection *sec, jorb_link_info *info) {
  sec->output_section = &jorb_abs_section;
  sec->output_offset = sec->vma;
  if (info != nullptr && info->hash != nullptr && info->hash->type == jorb_link_elf_hash_table)
    sec->sec_info_type = ELF_INFO_TYPE_JUST_SYMS;
}
