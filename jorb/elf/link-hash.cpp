// The ELF link hash table: entry and table constructors, the default
// indirect-copy and hide hooks, the DT_NEEDED name records of dynamic
// objects, and the vector slots through which a back end that relocates
// sections itself links the ELF way.
#include "jorb/elf/elf-link.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

// Works in layers: a null entry means this constructor allocates the storage itself, while a
// derived constructor passes in its own larger block, which must hold at least an
// elf_link_hash_entry. The generic constructor then fills its part before the ELF fields are set.
jorb_hash_entry *_jorb_elf_link_hash_newfunc(jorb_hash_entry *entry, jorb_hash_table *table, const char *string) {
  auto *ret = reinterpret_cast<elf_link_hash_entry *>(entry);
  if (ret == nullptr) {
    ret = static_cast<elf_link_hash_entry *>(jorb_hash_allocate(table, sizeof(elf_link_hash_entry)));
    if (ret == nullptr) return nullptr;
  }
  ret = reinterpret_cast<elf_link_hash_entry *>(
      _jorb_link_hash_newfunc(reinterpret_cast<jorb_hash_entry *>(ret), table, string));
  if (ret == nullptr) return nullptr;
  auto *htab = reinterpret_cast<elf_link_hash_table *>(table);
  // -1 stands for no index, because 0 is a real place in an ELF symbol table (the reserved null
  // symbol). The copy and hide hooks below test dynindx against it.
  ret->indx = -1;
  ret->dynindx = -1;
  ret->dynstr_index = 0;
  ret->elf_hash_value = 0;
  ret->weakdef = nullptr;
  ret->linker_section_pointer = nullptr;
  ret->verinfo.verdef = nullptr;
  ret->vtable_entries_size = 0;
  ret->vtable_entries_used = nullptr;
  ret->vtable_parent = nullptr;
  // Both start from the table's value, so the table's init_refcount must be set before the first
  // entry is made.
  ret->got = htab->init_refcount;
  ret->plt = htab->init_refcount;
  ret->size = 0;
  ret->type = STT_NOTYPE;
  ret->other = 0;
  ret->elf_link_hash_flags = ELF_LINK_NON_ELF;
  return reinterpret_cast<jorb_hash_entry *>(ret);
}

jorb_boolean _jorb_elf_link_hash_table_init(elf_link_hash_table *table, jorb *ajorb,
                                            jorb_hash_newfunc_type newfunc) {
  table->dynamic_sections_created = false;
  table->dynobj = nullptr;
  const elf_backend_data *bed = get_elf_backend_data(ajorb);
  // A back end that counts references starts at 1 - 1 = 0; one that doesn't starts at 0 - 1 = -1.
  // The cast keeps the arithmetic signed.
  table->init_refcount.refcount = static_cast<jorb_signed_vma>(bed->can_refcount) - 1;
  // All ones means no offset is assigned; 0 can't serve, being a valid offset.
  table->init_offset.offset = ~jorb_vma{0};
  // Counting starts at 1 because ELF reserves dynamic symbol 0.
  table->dynsymcount = 1;
  table->dynstr = nullptr;
  table->bucketcount = 0;
  table->needed = nullptr;
  table->hgot = nullptr;
  table->stab_info = nullptr;
  table->merge_info = nullptr;
  std::memset(&table->eh_info, 0, sizeof table->eh_info);
  table->dynlocal = nullptr;
  table->runpath = nullptr;
  table->tls_segment = nullptr;
  table->loaded = nullptr;
  table->add_syms = nullptr;
  table->add_ext = nullptr;
  table->add_syms_count = table->add_ext_size = 0;
  table->add_bufs_busy = false;
  table->reloc_buf = nullptr;
  table->reloc_buf_count = 0;
  table->dynamic_block = nullptr;
  table->dynamic_room = 0;
  table->header_symbol = nullptr;
  jorb_boolean ok = _jorb_link_hash_table_init(&table->root, ajorb, newfunc);
  // Set after the generic initializer, so this value stands whatever that call stored. The free
  // slot below chooses its routine by it.
  table->root.type = jorb_link_elf_hash_table;
  // Walks over the table read an entry's size, type and flags.
  table->root.table.traverse_fields = offsetof(elf_link_hash_entry, size);
  // Most names a big link adds are new: looking for each walked a chain.
  table->root.table.names_filter_wanted = true;
  return ok;
}

// Hands out the address of the embedded root, which the free routine casts back to the whole
// table, so root must stay the first member.
jorb_link_hash_table *_jorb_elf_link_hash_table_create(jorb *ajorb) {
  auto *ret = static_cast<elf_link_hash_table *>(jorb_malloc(sizeof(elf_link_hash_table)));
  if (ret == nullptr) return nullptr;
  std::memset(ret, 0, sizeof *ret);
  if (!_jorb_elf_link_hash_table_init(ret, ajorb, _jorb_elf_link_hash_newfunc)) {
    std::free(ret);
    return nullptr;
  }
  return &ret->root;
}


// The order matters: the walk needs the entries, so it runs before the hash table is freed, and
// the structure holding all the other pointers goes last.
void _jorb_elf_link_hash_table_free(jorb_link_hash_table *table) {
  auto *htab = reinterpret_cast<elf_link_hash_table *>(table);
  // Children may share a parent's array: gather the owners first.
  struct owners {
    std::size_t n = 0, cap = 0;
    jorb_boolean **v = nullptr;
  } o;
  elf_link_hash_traverse(
      htab,
      [](elf_link_hash_entry *h, void *data) -> jorb_boolean {
        auto *ow = static_cast<owners *>(data);
        if (h->vtable_entries_used == nullptr) return true;
        if (ow->n == ow->cap) {
          // Capacity runs 16, 32, 64 and so on. The result goes to a separate pointer so that a
          // failed realloc leaves the old array in ow->v, still to be freed below.
          std::size_t cap = ow->cap ? ow->cap * 2 : 16;
          void *nv = std::realloc(ow->v, cap * sizeof(jorb_boolean *));
          if (nv == nullptr) return false;
          ow->v = static_cast<jorb_boolean **>(nv);
          ow->cap = cap;
        }
        ow->v[ow->n++] = h->vtable_entries_used;
        h->vtable_entries_used = nullptr;
        return true;
      },
      &o);
  if (o.v != nullptr) {
    // Sorting puts equal pointers side by side, so shared arrays can be recognized by looking one
    // place back.
    std::qsort(o.v, o.n, sizeof(jorb_boolean *), [](const void *a, const void *b) {
      auto x = *static_cast<jorb_boolean *const *>(a), y = *static_cast<jorb_boolean *const *>(b);
      return x < y ? -1 : x > y ? 1 : 0;
    });
    // Sorted pointers A, A, B free A at 0, skip 1 and free B at 2. The stored pointer lies one
    // element past the start of its allocation, hence the step back by one.
    for (std::size_t i = 0; i < o.n; i++)
      if (i == 0 || o.v[i] != o.v[i - 1]) std::free(o.v[i] - 1);
    std::free(o.v);
  }
  if (htab->dynstr != nullptr) _jorb_elf_strtab_free(htab->dynstr);
  std::free(htab->add_syms);
  std::free(htab->add_ext);
  std::free(htab->reloc_buf);
  _jorb_elf_eh_frame_free_table(htab);
  if (htab->merge_info != nullptr) _jorb_merge_sections_free(htab->merge_info);
  jorb_hash_table_free(&table->table);
  std::free(htab);
}

// A lambda without captures can become a plain function pointer, so the typed callback and its
// data travel together through the generic walk's void pointer.
void elf_link_hash_traverse(elf_link_hash_table *t, jorb_boolean (*f)(elf_link_hash_entry *, void *), void *data) {
  struct wrap {
    jorb_boolean (*f)(elf_link_hash_entry *, void *);
    void *data;
  } w{f, data};
  jorb_link_hash_traverse(
      &t->root,
      [](jorb_link_hash_entry *h, void *d) -> jorb_boolean {
        auto *ww = static_cast<wrap *>(d);
        return ww->f(elf_entry(h), ww->data);
      },
      &w);
}

void _jorb_elf_link_hash_copy_indirect(const elf_backend_data *bed, elf_link_hash_entry *dir,
                                       elf_link_hash_entry *ind) {
  // These reference flags are merged even when ind is not an indirect symbol; in that case its
  // counts and dynamic index stay where they are.
  dir->elf_link_hash_flags |= ind->elf_link_hash_flags & (ELF_LINK_HASH_REF_DYNAMIC | ELF_LINK_HASH_REF_REGULAR |
                                                          ELF_LINK_HASH_REF_REGULAR_NONWEAK | ELF_LINK_NON_GOT_REF);
  if (ind->root.type != jorb_link_hash_indirect) return;

  // The lowest count that means in use: 1 with reference counting, 0 without, where -1 means
  // unused. With counting, dir at 0 and ind at 3 swap to 3 and 0; if dir is already at 2, ind must
  // be below 1.
  const jorb_signed_vma lowest_valid = bed->can_refcount ? 1 : 0;
  for (elf_link_refcount elf_link_hash_entry::*f : {&elf_link_hash_entry::got, &elf_link_hash_entry::plt}) {
    if ((dir->*f).refcount < lowest_valid) {
      elf_link_refcount tmp = dir->*f;
      dir->*f = ind->*f;
      ind->*f = tmp;
    } else {
      JORB_ASSERT((ind->*f).refcount < lowest_valid);
    }
  }

  // The index and its string offset move as a pair, and ind is reset so that two entries never
  // claim one dynamic symbol.
  if (dir->dynindx == -1) {
    dir->dynindx = ind->dynindx;
    dir->dynstr_index = ind->dynstr_index;
    ind->dynindx = -1;
    ind->dynstr_index = 0;
  } else {
    JORB_ASSERT(ind->dynindx == -1);
  }
}

// The PLT entry is dropped in either case; only force_local also takes the symbol out of the
// dynamic symbols.
void _jorb_elf_link_hash_hide_symbol(jorb_link_info *info, elf_link_hash_entry *h, jorb_boolean force_local) {
  h->plt = elf_hash_table(info)->init_offset;
  h->elf_link_hash_flags &= static_cast<std::uint16_t>(~ELF_LINK_HASH_NEEDS_PLT);
  if (force_local) {
    h->elf_link_hash_flags |= ELF_LINK_FORCED_LOCAL;
    // A second call finds -1 here, so the name's string reference is dropped only once.
    // dynstr_index is left alone because the delref below still needs it.
    if (h->dynindx != -1) {
      h->dynindx = -1;
      elf_link_dynstr_flush(info);
      if (elf_hash_table(info)->dynstr != nullptr)
        _jorb_elf_strtab_delref(elf_hash_table(info)->dynstr, h->dynstr_index);
    }
  }
}

// ---------------------------------------------------------------------------
// DT_NEEDED names

namespace {
bool is_elf_object(jorb *ajorb) { return is_elf_handle(ajorb) && ajorb->format == jorb_object; }
}  // namespace

// Keeps the pointer, not a copy, so the string must live as long as the object's use of it. Other
// kinds of file are silently ignored.
void jorb_elf_set_dt_needed_name(jorb *ajorb, const char *name) {
  if (is_elf_object(ajorb)) elf_tdata(ajorb)->dt_name = name;
}

void jorb_elf_set_dt_needed_soname(jorb *ajorb, const char *name) {
  if (is_elf_object(ajorb)) elf_tdata(ajorb)->dt_soname = name;
}

// A null result means either an empty list or a link whose table is not ELF.
jorb_link_needed_list *jorb_elf_get_needed_list(jorb *, jorb_link_info *info) {
  return is_elf_hash_table(info) ? elf_hash_table(info)->needed : nullptr;
}

jorb_link_needed_list *jorb_elf_get_runpath_list(jorb *, jorb_link_info *info) {
  return is_elf_hash_table(info) ? elf_hash_table(info)->runpath : nullptr;
}

// Returns the name stored by jorb_elf_set_dt_needed_name, not the separate dt_soname field.
const char *jorb_elf_get_dt_soname(jorb *ajorb) {
  return is_elf_object(ajorb) ? elf_tdata(ajorb)->dt_name : nullptr;
}

// A file that is not an ELF object, or has no dynamic section, succeeds with an empty list; false
// means a read, lookup or allocation failed. Names are pushed on the front, so entries A, B, C
// come out as C, B, A.
jorb_boolean jorb_elf_get_jorb_needed_list(jorb *ajorb, jorb_link_needed_list **out) {
  *out = nullptr;
  if (!is_elf_object(ajorb)) return true;
  asection *s = jorb_get_section_by_name(ajorb, ".dynamic");
  if (s == nullptr || s->_raw_size == 0) return true;
  auto *dynbuf = static_cast<jorb_byte *>(jorb_malloc(s->_raw_size));
  if (dynbuf == nullptr) return false;
  if (!jorb_get_section_contents(ajorb, s, dynbuf, 0, s->_raw_size)) {
    std::free(dynbuf);
    return false;
  }
  int elfsec = _jorb_elf_section_from_jorb_section(ajorb, s);
  if (elfsec == -1) {
    std::free(dynbuf);
    return false;
  }
  // The sh_link of a dynamic section names the string table that its DT_NEEDED offsets point into.
  unsigned int shlink = elf_elfsections(ajorb)[elfsec]->sh_link;
  const elf_size_info *sz = get_elf_backend_data(ajorb)->s;
  // The bound keeps a partial last entry from being read: with 16-byte entries and 40 bytes, it
  // reads at 0 and 16 and stops at 32.
  for (jorb_size_type off = 0; off + sz->sizeof_dyn <= s->_raw_size; off += sz->sizeof_dyn) {
    Elf_Internal_Dyn dyn;
    sz->swap_dyn_in(ajorb, dynbuf + off, &dyn);
    // DT_NULL ends the array even when the section has more bytes after it.
    if (dyn.d_tag == DT_NULL) break;
    if (dyn.d_tag != DT_NEEDED) continue;
    const char *string = jorb_elf_string_from_elf_section(ajorb, shlink, static_cast<unsigned int>(dyn.d_un));
    if (string == nullptr) {
      std::free(dynbuf);
      return false;
    }
    // Nodes come from ajorb's allocator rather than malloc, so the error paths free only dynbuf.
    auto *l = static_cast<jorb_link_needed_list *>(jorb_alloc(ajorb, sizeof(jorb_link_needed_list)));
    if (l == nullptr) {
      std::free(dynbuf);
      return false;
    }
    l->by = ajorb;
    l->name = string;
    l->next = *out;
    *out = l;
  }
  std::free(dynbuf);
  return true;
}

// ---------------------------------------------------------------------------
// Vector slots

namespace {
// The flavour is tested first, since ELF back-end data only exists for an ELF target.
bool links_the_elf_way(const jorb *ajorb) {
  return ajorb->xvec->flavour == jorb_target_elf_flavour &&
         get_elf_backend_data(ajorb)->elf_backend_relocate_section != nullptr;
}
}  // namespace

// This choice settles the whole link: the later slots look at the table made here, not at the
// target again.
jorb_link_hash_table *elf_link_slot_hash_table_create(jorb *ajorb) {
  return links_the_elf_way(ajorb) ? _jorb_elf_link_hash_table_create(ajorb)
                                  : _jorb_generic_link_hash_table_create(ajorb);
}

void elf_link_slot_hash_table_free(jorb_link_hash_table *table) {
  if (table->type == jorb_link_elf_hash_table)
    _jorb_elf_link_hash_table_free(table);
  else
    _jorb_generic_link_hash_table_free(table);
}

// The link's table decides: an ELF table takes inputs (and archives) the ELF
// way, the generic table the generic way.
jorb_boolean elf_link_slot_add_symbols(jorb *ajorb, jorb_link_info *info) {
  return is_elf_hash_table(info) ? elf_link_add_symbols(ajorb, info) : _jorb_generic_link_add_symbols(ajorb, info);
}

// Must agree with the table's kind, because the ELF final link relies on fields that only ELF
// entries and tables have.
jorb_boolean elf_link_slot_final_link(jorb *ajorb, jorb_link_info *info) {
  return is_elf_hash_table(info) ? elf_final_link(ajorb, info) : _jorb_generic_final_link(ajorb, info);
}
