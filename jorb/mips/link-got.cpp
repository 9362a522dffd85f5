// The MIPS global offset table in a link: the MIPS link hash entry, the GOT
// section with its bookkeeping record, local, page and global entries, the
// dynamic-symbol order that puts the global part of the GOT last, the split
// into several GOTs when one does not fit the reach of gp, ".rel.dyn" and
// one dynamic relocation, and the MIPS16 stub bookkeeping.
#include "jorb/mips/mips-link.h"

#include <cstdlib>
#include <cstring>

// Reserves GOT slots while inputs are read and hands them out later, when final addresses are
// known. The mips_got_info hung on the .got section of the dynamic object is the shared state:
// recording adds hash entries and raises counts, and the index functions later turn a value or a
// symbol into a byte index. Sizing must come between the two, because the index of a global symbol
// is derived from its final dynamic symbol number. If mips_elf_multi_got splits the table, a map
// leads from an input to its own GOT, and lookups and gp adjustment go through that map. Dynamic
// relocations follow the same pattern, with room counted first and records appended afterwards.
jorb *reldyn_sorting_handle = nullptr;

namespace {

constexpr flagword DYN_FLAGS = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED;

// Folds a 64-bit value to 32 bits by adding its upper and lower halves, so addresses that differ
// only above bit 31 still tend to hash apart. For example 0x100000002 gives 3.
hashval_t halves(jorb_vma v) {
  return static_cast<hashval_t>(static_cast<std::uint32_t>(v) + static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32));
}

// A zero h_hash means not cached, and the hash is then read from the symbol. Lookup keys are
// zero-filled and take that path, so a cached value has to equal the symbol's own hash or the
// lookup would miss the stored entry.
hashval_t name_hash(const mips_got_entry *e) {
  return e->h_hash != 0 ? e->h_hash : static_cast<hashval_t>(e->d.h->root.root.root.hash);
}

// Three kinds of entry share one table: a plain address (zizu null), a symbol index plus addend
// within an input (symndx >= 0), and a global symbol as seen by one input (symndx -1). Each kind
// hashes just the fields that mips_got_entry_eq compares for it.
hashval_t mips_got_entry_hash(const void *entry_) {
  auto *e = static_cast<const mips_got_entry *>(entry_);
  hashval_t base = static_cast<hashval_t>(e->symndx);
  if (e->zizu == nullptr) return base + halves(e->d.address);
  if (e->symndx >= 0) return base + static_cast<hashval_t>(e->zizu->id) + halves(e->d.addend);
  return base + static_cast<hashval_t>(e->zizu->id) + name_hash(e);
}

int mips_got_entry_eq(const void *a_, const void *b_) {
  auto *a = static_cast<const mips_got_entry *>(a_);
  auto *b = static_cast<const mips_got_entry *>(b_);
  if (a->zizu != b->zizu || a->symndx != b->symndx) return 0;
  if (a->zizu != nullptr && a->symndx < 0) return a->d.h == b->d.h;
  // Serves plain addresses and local symbols alike. A local entry was stored through d.addend, so
  // this comparison depends on the two members sharing storage.
  return a->d.address == b->d.address;
}

// Leaves the input out of the hash for global symbols, unlike mips_got_entry_hash. Entries for one
// symbol from several inputs then land together and can be merged into a single slot.
hashval_t mips_multi_got_entry_hash(const void *entry_) {
  auto *e = static_cast<const mips_got_entry *>(entry_);
  hashval_t base = static_cast<hashval_t>(e->symndx);
  if (e->zizu == nullptr) return base + halves(e->d.address);
  if (e->symndx >= 0) return base + static_cast<hashval_t>(e->zizu->id) + halves(e->d.addend);
  return base + name_hash(e);
}

int mips_multi_got_entry_eq(const void *a_, const void *b_) {
  auto *a = static_cast<const mips_got_entry *>(a_);
  auto *b = static_cast<const mips_got_entry *>(b_);
  if (a->symndx != b->symndx) return 0;
  // Two global entries match on the symbol alone, whichever inputs they came from. Both zizu
  // pointers must be non-null, since a plain address entry also has symndx -1 but keeps an address
  // in d, not a symbol.
  if (a->symndx < 0 && a->zizu != nullptr && b->zizu != nullptr) return a->d.h == b->d.h;
  return a->zizu == b->zizu && a->d.address == b->d.address;
}

hashval_t mips_jorb2got_entry_hash(const void *e) {
  return static_cast<hashval_t>(reinterpret_cast<std::uintptr_t>(static_cast<const mips_jorb2got_entry *>(e)->ajorb));
}
int mips_jorb2got_entry_eq(const void *a, const void *b) {
  return static_cast<const mips_jorb2got_entry *>(a)->ajorb == static_cast<const mips_jorb2got_entry *>(b)->ajorb;
}

void put_got_word(jorb *output, jorb_byte *p, jorb_vma v) {
  const bool big = jorb_header_big_endian(output);
  if (mips_got_entry_size(output) == 8)
    big ? jorb_putb64(v, p) : jorb_putl64(v, p);
  else
    big ? jorb_putb32(v, p) : jorb_putl32(v, p);
}

// The align argument is a power of two exponent, so 4 means 16 bytes. A null result covers both a
// section that could not be made and flags that could not be set.
asection *make_section(jorb *ajorb, const char *name, flagword flags, unsigned int align) {
  asection *s = jorb_make_section(ajorb, name);
  if (s == nullptr || !jorb_set_section_flags(ajorb, s, flags)) return nullptr;
  s->alignment_power = align;
  return s;
}

// The GOT tables live in the arena of the handle that owns the GOT, so
// they go when it is closed however the link ends.
void *arena_alloc(void *ajorb, std::size_t count, std::size_t size) {
  return jorb_zalloc(static_cast<jorb *>(ajorb), static_cast<jorb_size_type>(count) * size);
}
// Does nothing, since arena memory goes only with its handle. Slot arrays that a growing table
// leaves behind therefore stay allocated until then.
void arena_free(void *, void *) {}

htab_t arena_htab(jorb *owner, htab_hash hash, htab_eq eq) {
  return htab_create_alloc_arg(1, hash, eq, nullptr, owner, arena_alloc, arena_free);
}

// The multi flag picks the comparison: false keeps one entry per input for a global symbol, true
// lets inputs that share this GOT share the entry.
mips_got_info *new_got(jorb *owner, unsigned int local, unsigned int assigned, bool multi) {
  auto *g = static_cast<mips_got_info *>(jorb_zalloc(owner, sizeof(mips_got_info)));
  if (g == nullptr) return nullptr;
  g->local_gotno = local;
  g->assigned_gotno = assigned;
  g->got_entries = multi ? arena_htab(owner, mips_multi_got_entry_hash, mips_multi_got_entry_eq)
                         : arena_htab(owner, mips_got_entry_hash, mips_got_entry_eq);
  if (g->got_entries == nullptr) return nullptr;
  return g;
}

// Finds or makes the slot that holds a given address in the GOT serving the input. Equal values
// share one slot, and a new one takes the next free number: with 4-byte entries and assigned_gotno
// 2, the index is 8 and the counter becomes 3.
mips_got_entry *create_local_got_entry(jorb *output, jorb *input, mips_got_info *gg, asection *sgot, jorb_vma value) {
  mips_got_entry key{};
  key.zizu = nullptr;
  key.symndx = -1;
  key.d.address = value;
  mips_got_info *g = mips_elf_got_for_ijorb(gg, input);
  // An input that recorded no GOT entries is absent from the map. mips_elf_multi_got registers the
  // output handle for the primary GOT, which serves such inputs.
  if (g == nullptr) g = mips_elf_got_for_ijorb(gg, output);
  JORB_ASSERT(g != nullptr);
  if (g == nullptr) return nullptr;
  void **loc = htab_find_slot(g->got_entries, &key, INSERT);
  if (loc == nullptr) return nullptr;
  if (*loc != nullptr) return static_cast<mips_got_entry *>(*loc);
  key.gotidx = static_cast<long>(mips_got_entry_size(output) * g->assigned_gotno++);
  auto *entry = static_cast<mips_got_entry *>(jorb_alloc(output, sizeof(mips_got_entry)));
  if (entry == nullptr) return nullptr;
  *entry = key;
  *loc = entry;
  if (g->assigned_gotno >= g->local_gotno) {
    // The entry is already in the table, so a later request for the same value finds it with -1,
    // which the index functions cast to the same all-ones value they return on failure.
    entry->gotidx = -1;
    (*_jorb_error_handler)(JORB_TEXT("not enough GOT space for local GOT entries"));
    jorb_set_error(jorb_error_bad_value);
    return nullptr;
  }
  // The word is written once, when the slot is created. Nothing is stored if the section has no
  // contents yet or the slot would end past its size.
  if (static_cast<jorb_size_type>(entry->gotidx) + mips_got_entry_size(output) <= sgot->_raw_size &&
      sgot->contents != nullptr)
    put_got_word(output, sgot->contents + entry->gotidx, value);
  return entry;
}

}  // namespace

jorb_hash_entry *mips_link_hash_newfunc(jorb_hash_entry *entry, jorb_hash_table *table, const char *string) {
  auto *ret = reinterpret_cast<mips_link_hash_entry *>(entry);
  // A caller with a larger derived entry passes its own memory in, and only a null entry is
  // allocated here. The generic constructor then fills the base part before the MIPS fields are
  // set.
  if (ret == nullptr) ret = static_cast<mips_link_hash_entry *>(jorb_hash_allocate(table, sizeof(mips_link_hash_entry)));
  if (ret == nullptr) return nullptr;
  ret = reinterpret_cast<mips_link_hash_entry *>(
      _jorb_elf_link_hash_newfunc(reinterpret_cast<jorb_hash_entry *>(ret), table, string));
  if (ret == nullptr) return nullptr;
  std::memset(&ret->esym, 0, sizeof ret->esym);
  ret->esym.ifd = -2;
  ret->possibly_dynamic_relocs = 0;
  ret->readonly_reloc = false;
  // Zero stands for no dynamic relocation yet. That works because record 0 of .rel.dyn is reserved
  // as a null record, so no symbol's relocation has that index.
  ret->min_dyn_reloc_index = 0;
  ret->no_fn_stub = false;
  ret->fn_stub = nullptr;
  ret->need_fn_stub = false;
  ret->call_stub = nullptr;
  ret->call_fp_stub = nullptr;
  ret->forced_local = false;
  ret->got_recorded_input = nullptr;
  ret->got_recorded_table = nullptr;
  ret->got_recorded_reference = false;
  ret->dyn_reloc_input = nullptr;
  return reinterpret_cast<jorb_hash_entry *>(ret);
}

jorb_link_hash_table *_jorb_mips_elf_link_hash_table_create(jorb *ajorb) {
  auto *ret = static_cast<mips_link_hash_table *>(jorb_malloc(sizeof(mips_link_hash_table)));
  if (ret == nullptr) return nullptr;
  // Clears the MIPS fields too, as the generic initializer knows only the embedded root table.
  std::memset(ret, 0, sizeof *ret);
  if (!_jorb_elf_link_hash_table_init(&ret->root, ajorb, mips_link_hash_newfunc)) {
    std::free(ret);
    return nullptr;
  }
  return &ret->root.root;
}

// Makes .got, its defining symbol and its bookkeeping once; later calls return early. With
// maybe_exclude the section starts out excluded, so it can carry bookkeeping before anyone is sure
// that a GOT is needed.
jorb_boolean mips_elf_create_got_section(jorb *ajorb, jorb_link_info *info, jorb_boolean maybe_exclude) {
  asection *s = jorb_get_section_by_name(ajorb, ".got");
  if (s != nullptr && (mips_elf_section_data_of(s) == nullptr || mips_elf_section_data_of(s)->u.got_info == nullptr)) {
    // The input's own section of that name (a linked program given again,
    // hand-written data) would be taken for the table the link builds.
    (*_jorb_error_handler)(JORB_TEXT("%s: has a .got section of its own, where the link puts its global offset table"),
                           jorb_archive_filename(ajorb));
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  if (s != nullptr) {
    // One caller that really needs the GOT is enough to lift the exclusion. A later call with
    // maybe_exclude set does not put it back.
    if (!maybe_exclude) s->flags &= ~SEC_EXCLUDE;
    return true;
  }
  flagword flags = DYN_FLAGS;
  if (maybe_exclude) flags |= SEC_EXCLUDE;
  s = make_section(ajorb, ".got", flags, 4);
  if (s == nullptr) return false;
  jorb_link_hash_entry *bh = nullptr;
  if (!_jorb_generic_link_add_one_symbol(info, ajorb, "_GLOBAL_OFFSET_TABLE_", SYM_GLOBAL, s, 0, nullptr, false,
                                         get_elf_backend_data(ajorb)->collect, &bh))
    return false;
  elf_link_hash_entry *h = elf_entry(bh);
  // The symbol was added by the generic linker code, so it is marked here as an ELF symbol defined
  // in a regular object.
  h->elf_link_hash_flags &= ~ELF_LINK_NON_ELF;
  h->elf_link_hash_flags |= ELF_LINK_HASH_DEF_REGULAR;
  h->type = STT_OBJECT;
  if (info->shared && !_jorb_elf_link_record_dynamic_symbol(info, h)) return false;
  // Both counters start past the reserved slots at the head of the table. From here local_gotno
  // grows as needs are recorded, while assigned_gotno moves only when slots are handed out.
  mips_got_info *g = new_got(ajorb, MIPS_RESERVED_GOTNO, MIPS_RESERVED_GOTNO, false);
  if (g == nullptr) return false;
  mips_elf_section_data_of(s)->u.got_info = g;
  elf_section_data(s)->this_hdr.sh_flags |= SHF_ALLOC | SHF_WRITE | SHF_MIPS_GPREL;
  return true;
}

// An excluded .got counts as absent unless maybe_excluded is set, which is how the bookkeeping is
// reached before the section is known to be kept.
asection *mips_elf_got_section(jorb *dynobj, jorb_boolean maybe_excluded) {
  if (dynobj == nullptr) return nullptr;
  asection *s = jorb_get_section_by_name(dynobj, ".got");
  if (s == nullptr || (!maybe_excluded && (s->flags & SEC_EXCLUDE) != 0)) return nullptr;
  return s;
}

mips_got_info *mips_elf_got_info(jorb *dynobj, asection **sgotp) {
  asection *sgot = mips_elf_got_section(dynobj, true);
  JORB_ASSERT(sgot != nullptr);
  if (sgot == nullptr) return nullptr;
  mips_elf_section_data *d = mips_elf_section_data_of(sgot);
  JORB_ASSERT(d != nullptr && d->u.got_info != nullptr);
  // An excluded section is reported as null while the bookkeeping is still returned. The local
  // index functions take that null as a failure, since there is no table to hold the value.
  if (sgotp != nullptr) *sgotp = (sgot->flags & SEC_EXCLUDE) != 0 ? nullptr : sgot;
  return d != nullptr ? static_cast<mips_got_info *>(d->u.got_info) : nullptr;
}

asection *mips_elf_rel_dyn_section(jorb *dynobj, jorb_boolean create) {
  asection *s = jorb_get_section_by_name(dynobj, ".rel.dyn");
  if (s == nullptr && create) s = make_section(dynobj, ".rel.dyn", DYN_FLAGS | SEC_READONLY, 4);
  return s;
}

jorb_boolean mips_elf_create_compact_rel_section(jorb *ajorb, jorb_link_info *) {
  if (jorb_get_section_by_name(ajorb, ".compact_rel") != nullptr) return true;
  unsigned int align = get_elf_backend_data(ajorb)->s->file_align == 8 ? 3 : 2;
  // There is no SEC_ALLOC here, so the section takes up file space but is not part of the loaded
  // image.
  asection *s = make_section(ajorb, ".compact_rel", SEC_HAS_CONTENTS | SEC_IN_MEMORY | SEC_LINKER_CREATED | SEC_READONLY,
                             align);
  if (s == nullptr) return false;
  s->_raw_size = 24;  // the header
  return true;
}

asection *mips_elf_create_msym_section(jorb *ajorb) {
  asection *s = jorb_get_section_by_name(ajorb, ".msym");
  if (s != nullptr) return s;
  unsigned int align = get_elf_backend_data(ajorb)->s->file_align == 8 ? 3 : 2;
  return make_section(ajorb, ".msym",
                      SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_LINKER_CREATED | SEC_READONLY, align);
}

// Reserves room for n more records and writes nothing. It must run for each relocation before the
// contents are allocated, because mips_elf_create_dynamic_relocation refuses to write past
// _raw_size. With 8-byte records, a first call with n = 2 gives 24 bytes and a next one with n = 1
// gives 32.
void mips_elf_allocate_dynamic_relocations(jorb *ajorb, unsigned int n) {
  asection *s = mips_elf_rel_dyn_section(ajorb, false);
  JORB_ASSERT(s != nullptr);
  if (s == nullptr) return;
  const jorb_size_type rec = mips_elf64_p(ajorb) ? MIPS_ELF64_EXT_REL_SIZE : get_elf_backend_data(ajorb)->s->sizeof_rel;
  if (s->_raw_size == 0) {
    // Record 0 is a null record.
    s->_raw_size += rec;
    // Counting the null record makes the first real relocation land at index 1.
    s->reloc_count++;
  }
  s->_raw_size += static_cast<jorb_size_type>(n) * rec;
}

// Without a map there is a single GOT and it serves every input. With a map, null means that this
// input has no GOT of its own, and the caller chooses the fallback.
mips_got_info *mips_elf_got_for_ijorb(mips_got_info *g, jorb *ajorb) {
  if (g == nullptr) return nullptr;
  if (g->jorb2got == nullptr) return g;
  mips_jorb2got_entry key{ajorb, nullptr};
  auto *e = static_cast<mips_jorb2got_entry *>(htab_find(g->jorb2got, &key));
  return e != nullptr ? e->g : nullptr;
}

// Returns the byte index from the start of .got, or all ones on failure. Zero cannot be the
// failure value because it is a valid index.
jorb_vma mips_elf_local_got_index(jorb *output, jorb *input, jorb_link_info *info, jorb_vma value) {
  asection *sgot;
  mips_got_info *g = mips_elf_got_info(elf_hash_table(info)->dynobj, &sgot);
  if (g == nullptr || sgot == nullptr) return ~jorb_vma{0};
  mips_got_entry *e = create_local_got_entry(output, input, g, sgot, value);
  return e != nullptr ? static_cast<jorb_vma>(e->gotidx) : ~jorb_vma{0};
}

jorb_vma mips_elf_got_page(jorb *output, jorb *input, jorb_link_info *info, jorb_vma value, jorb_vma *offsetp) {
  asection *sgot;
  mips_got_info *g = mips_elf_got_info(elf_hash_table(info)->dynobj, &sgot);
  if (g == nullptr || sgot == nullptr) return ~jorb_vma{0};
  // Rounds to the nearest 64K page, so the remainder fits a signed 16-bit offset. For 0x12348765
  // the page is 0x12350000 and the offset is -0x789b; plain truncation would leave 0x8765, which
  // is too large for a signed half.
  const jorb_vma page = (value + 0x8000) & ~jorb_vma{0xffff};
  mips_got_entry *e = create_local_got_entry(output, input, g, sgot, page);
  if (e == nullptr) return ~jorb_vma{0};
  if (offsetp != nullptr) *offsetp = value - page;
  return static_cast<jorb_vma>(e->gotidx);
}

jorb_vma mips_elf_got16_entry(jorb *output, jorb *input, jorb_link_info *info, jorb_vma value, jorb_boolean external) {
  // For a local symbol the slot holds only the high part, and the paired low-half relocation
  // supplies the rest. Values with the same high part then share one slot. An external symbol's
  // slot holds the full value.
  if (!external) value = mips_elf_high_part(value) << 16;
  asection *sgot;
  mips_got_info *g = mips_elf_got_info(elf_hash_table(info)->dynobj, &sgot);
  if (g == nullptr || sgot == nullptr) return ~jorb_vma{0};
  mips_got_entry *e = create_local_got_entry(output, input, g, sgot, value);
  return e != nullptr ? static_cast<jorb_vma>(e->gotidx) : ~jorb_vma{0};
}

// The global part of the primary GOT runs parallel to the end of the dynamic symbol table, so the
// index there is computed from dynindx. Other GOTs hold an arbitrary subset of symbols and have to
// be searched.
jorb_vma mips_elf_global_got_index(jorb *dynobj, jorb *input, elf_link_hash_entry *h) {
  asection *sgot;
  mips_got_info *gg = mips_elf_got_info(dynobj, &sgot);
  if (gg == nullptr) return 0;
  mips_got_info *g = gg;
  if (gg->jorb2got != nullptr && input != nullptr) {
    JORB_ASSERT(h->dynindx >= 0);
    g = mips_elf_got_for_ijorb(gg, input);
    // The list made by mips_elf_multi_got is circular and the primary GOT is the one that points
    // back to the master, so this test picks out the secondary GOTs.
    if (g != nullptr && g->next != gg) {
      mips_got_entry key{};
      // Any input works as zizu here, because the table of a split GOT compares global entries by
      // symbol only. The entry found may have been recorded by another input merged into the same
      // GOT.
      key.zizu = input;
      key.symndx = -1;
      key.d.h = mips_entry(h);
      auto *p = static_cast<mips_got_entry *>(htab_find(g->got_entries, &key));
      JORB_ASSERT(p != nullptr && p->gotidx > 0);
      return p != nullptr ? static_cast<jorb_vma>(p->gotidx) : 0;
    }
  }
  if (g == nullptr) g = gg;
  const long global_got_dynindx = gg->global_gotsym != nullptr ? gg->global_gotsym->root.dynindx : 0;
  JORB_ASSERT(h->dynindx >= global_got_dynindx);
  // With the first GOT symbol at dynindx 10, this one at 12, local_gotno 5 and 4-byte entries, the
  // index is (12 - 10 + 5) * 4 = 28.
  const jorb_vma index = static_cast<jorb_vma>(h->dynindx - global_got_dynindx + g->local_gotno) *
                         mips_got_entry_size(dynobj);
  JORB_ASSERT(sgot == nullptr || index < sgot->_raw_size);
  return index;
}

jorb_vma mips_elf_got_offset_from_index(jorb *dynobj, jorb *output, jorb *input, jorb_vma index) {
  asection *sgot;
  mips_got_info *g = mips_elf_got_info(dynobj, &sgot);
  if (sgot == nullptr) sgot = mips_elf_got_section(dynobj, true);
  // Each secondary GOT is reached through its own gp, so the base value is moved by the start of
  // the GOT that serves this input. The result is a signed distance held in an unsigned type and
  // wraps when the slot lies below gp.
  const jorb_vma gp = _jorb_get_gp_value(output) + mips_elf_adjust_gp(output, g, input);
  return sgot->output_section->vma + sgot->output_offset + index - gp;
}

// Gives the distance in bytes from the start of .got to the GOT of this input, which is also how
// far its gp moves.
jorb_vma mips_elf_adjust_gp(jorb *output, mips_got_info *g, jorb *input) {
  if (g == nullptr || g->jorb2got == nullptr) return 0;
  g = mips_elf_got_for_ijorb(g, input);
  if (g == nullptr) return 0;
  JORB_ASSERT(g->next != nullptr);
  if (g->next == nullptr) return 0;
  // The next list element is the GOT laid out just before this one, and its local_gotno plus
  // global_gotno is its absolute end slot. If that sum is 150 with 4-byte entries, gp moves by
  // 600. For the primary the next element is the master, whose two counts cancel to 0.
  g = g->next;
  return static_cast<jorb_vma>(g->local_gotno + g->global_gotno) * mips_got_entry_size(output);
}

unsigned long mips_elf_get_global_gotsym_index(jorb *dynobj) {
  if (dynobj == nullptr) return 0;
  asection *sgot = mips_elf_got_section(dynobj, true);
  if (sgot == nullptr || mips_elf_section_data_of(sgot) == nullptr) return 0;
  auto *g = static_cast<mips_got_info *>(mips_elf_section_data_of(sgot)->u.got_info);
  // Zero means that no global symbol has a GOT entry, or that sorting has not run yet.
  if (g == nullptr || g->global_gotsym == nullptr) return 0;
  return static_cast<unsigned long>(g->global_gotsym->root.dynindx);
}

jorb_boolean mips_elf_record_global_got_symbol(elf_link_hash_entry *h, jorb *ajorb, jorb_link_info *info,
                                               mips_got_info *g, jorb_boolean got_reference) {
  mips_link_hash_entry *hm = mips_entry(h);
  // Every reference after an input's first finds all of this done.
  if (h->dynindx != -1 && h->got.offset != ~jorb_vma{0} && hm->got_recorded_input == ajorb &&
      hm->got_recorded_table == g && (hm->got_recorded_reference || !got_reference))
    return true;
  // A symbol with a GOT entry needs a dynamic symbol number even if it is hidden, because sorting
  // and the global index work from dynindx. Hidden and internal symbols are first made local to
  // the output.
  if (h->dynindx == -1) {
    switch (ELF_ST_VISIBILITY(h->other)) {
      case STV_INTERNAL:
      case STV_HIDDEN:
        _jorb_mips_elf_hide_symbol(info, h, true);
        break;
      default:
        break;
    }
    if (!_jorb_elf_link_record_dynamic_symbol(info, h)) return false;
  }
  mips_got_entry key{};
  key.zizu = ajorb;
  key.symndx = -1;
  key.d.h = mips_entry(h);
  void **loc = htab_find_slot(g->got_entries, &key, INSERT);
  if (loc == nullptr) return false;
  if (*loc == nullptr) {
    auto *e = static_cast<mips_got_entry *>(jorb_alloc(ajorb, sizeof(mips_got_entry)));
    if (e == nullptr) return false;
    // The slot is unknown until the dynamic symbols are sorted or a secondary GOT assigns its
    // numbers.
    key.gotidx = -1;
    *e = key;
    e->h_hash = static_cast<hashval_t>(h->root.root.hash);
    e->reloc_only = !got_reference;
    *loc = e;
  } else if (got_reference) {
    // One real GOT reference is enough to clear the mark, and a later relocation-only reference
    // does not set it again. make_got_per_jorb relies on this to leave out only entries that no
    // code loads through gp.
    static_cast<mips_got_entry *>(*loc)->reloc_only = false;
  }
  // Marked for a global entry; 0 would read as none to the generic code.
  if (h->got.offset == ~jorb_vma{0}) h->got.offset = 1;
  hm->got_recorded_input = ajorb;
  hm->got_recorded_table = g;
  // Remembers whether the entry already counts as a real reference, so that the shortcut above
  // does not skip a later call that has to clear reloc_only.
  hm->got_recorded_reference = !static_cast<mips_got_entry *>(*loc)->reloc_only;
  return true;
}

// Raises the count once for each distinct symbol and addend of an input. This is a reservation:
// slots are later handed out by value, and two records that come to the same address then use only
// one.
jorb_boolean mips_elf_record_local_got_symbol(jorb *ajorb, long symndx, jorb_vma addend, mips_got_info *g) {
  mips_got_entry key{};
  key.zizu = ajorb;
  key.symndx = symndx;
  key.d.addend = addend;
  void **loc = htab_find_slot(g->got_entries, &key, INSERT);
  if (loc == nullptr) return false;
  if (*loc != nullptr) return true;
  auto *e = static_cast<mips_got_entry *>(jorb_alloc(ajorb, sizeof(mips_got_entry)));
  if (e == nullptr) return false;
  key.gotidx = g->local_gotno++;
  *e = key;
  *loc = e;
  return true;
}

namespace {

// Holds three running numbers: min_got_dynindx counts down from the boundary,
// max_unref_got_dynindx counts up from the same boundary, and max_non_got_dynindx counts up from
// the first number after the local symbols. The low field ends as the symbol with the lowest
// number in the GOT part.
struct sort_data {
  mips_link_hash_entry *low;
  long min_got_dynindx;
  long max_unref_got_dynindx;
  long max_non_got_dynindx;
};

jorb_boolean sort_after_got(elf_link_hash_entry *eh, void *data) {
  auto *hsd = static_cast<sort_data *>(data);
  // A warning entry only wraps the real symbol, and the number belongs to the latter.
  if (eh->root.type == jorb_link_hash_warning) eh = elf_entry(eh->root.u.i.link);
  if (eh->dynindx == -1) return true;
  mips_link_hash_entry *h = mips_entry(eh);
  // Here got.offset is a mark and not yet an offset: 1 puts the symbol below the boundary, and 2
  // puts it above, for a symbol the primary GOT itself does not reference. Other values mean no
  // global GOT entry.
  if (eh->got.offset == 1) {
    eh->dynindx = --hsd->min_got_dynindx;
    hsd->low = h;
  } else if (eh->got.offset == 2) {
    // Equal bounds mean that no GOT symbol has been numbered yet, so this one is the lowest so
    // far. A later symbol marked 1 gets a smaller number and replaces it.
    if (hsd->max_unref_got_dynindx == hsd->min_got_dynindx) hsd->low = h;
    eh->dynindx = hsd->max_unref_got_dynindx++;
  } else {
    eh->dynindx = hsd->max_non_got_dynindx++;
  }
  return true;
}

}  // namespace

// Renumbers the dynamic symbols in one walk, so it must run after every GOT mark is set and before
// anything uses dynindx as final.
jorb_boolean mips_elf_sort_hash_table(jorb_link_info *info, unsigned long max_local) {
  jorb *dynobj = elf_hash_table(info)->dynobj;
  mips_got_info *g = mips_elf_got_info(dynobj, nullptr);
  if (g == nullptr) return true;
  sort_data hsd{};
  // In a split link assigned_gotno holds the count of global symbols outside the primary GOT, and
  // that many numbers are kept free above the boundary. With 20 symbols and 3 of these, the
  // boundary is 17: the marks of 2 take 17 to 19 and the marks of 1 go down from 16.
  hsd.min_got_dynindx = hsd.max_unref_got_dynindx =
      static_cast<long>(elf_hash_table(info)->dynsymcount) - (g->next != nullptr ? static_cast<long>(g->assigned_gotno) : 0);
  hsd.max_non_got_dynindx = static_cast<long>(max_local);
  hsd.low = nullptr;
  elf_link_hash_traverse(elf_hash_table(info), sort_after_got, &hsd);
  // Counts that do not meet come of GOT relocations where the inputs have
  // no GOT (a damaged file's): the numbering would overlap.
  if (hsd.max_non_got_dynindx > hsd.min_got_dynindx ||
      hsd.max_unref_got_dynindx > static_cast<long>(elf_hash_table(info)->dynsymcount)) {
    (*_jorb_error_handler)(JORB_TEXT("%s: the GOT entries of global symbols do not fit the dynamic symbols"),
                           jorb_get_filename(dynobj));
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  g->global_gotsym = hsd.low;
  return true;
}

// Table walk callback with two modes. With arg->g set it gives each global entry of a secondary
// GOT the next slot, and arg->value is the entry size. With arg->g null it only stores arg->value
// as the sorting mark on the symbol.
int mips_elf_set_global_got_offset(void **entryp, void *p) {
  auto *entry = static_cast<mips_got_entry *>(*entryp);
  auto *arg = static_cast<mips_elf_set_global_got_offset_arg *>(p);
  mips_got_info *g = arg->g;
  if (entry->zizu != nullptr && entry->symndx == -1 && entry->d.h->root.dynindx != -1) {
    if (g != nullptr) {
      JORB_ASSERT(g->global_gotsym == nullptr);
      entry->gotidx = static_cast<long>(arg->value) * static_cast<long>(g->assigned_gotno++);
      entry->d.h->no_fn_stub = true;
      // Counts the slots that need a dynamic relocation: all of them in a shared link, otherwise
      // those whose symbol is defined only by a dynamic object. The dynamic linker fills the
      // global part of the primary GOT by itself, but not these.
      if (arg->info->shared ||
          (elf_hash_table(arg->info)->dynamic_sections_created &&
           (entry->d.h->root.elf_link_hash_flags & ELF_LINK_HASH_DEF_DYNAMIC) != 0 &&
           (entry->d.h->root.elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) == 0))
        ++arg->needed_relocs;
    } else {
      entry->d.h->root.got.offset = static_cast<jorb_vma>(arg->value);
    }
  }
  return 1;
}

namespace {

struct resolve_state {
  mips_got_info *g;
  bool restart;
};

// Points an entry at the real symbol behind indirect and warning links. Entries recorded earlier
// may name a symbol that was later redirected, and two such entries may turn out to be the same.
int resolve_final_got_entry(void **entryp, void *p) {
  auto *st = static_cast<resolve_state *>(p);
  auto *entry = static_cast<mips_got_entry *>(*entryp);
  if (entry->zizu == nullptr || entry->symndx != -1) return 1;
  mips_link_hash_entry *h = entry->d.h;
  if (h->root.root.type != jorb_link_hash_indirect && h->root.root.type != jorb_link_hash_warning) return 1;
  while (h->root.root.type == jorb_link_hash_indirect || h->root.root.type == jorb_link_hash_warning)
    h = mips_entry(elf_entry(h->root.root.u.i.link));
  entry->d.h = h;
  // The cached hash has to follow the symbol, since the entry is looked up under its new hash just
  // below.
  entry->h_hash = static_cast<hashval_t>(h->root.root.root.hash);
  if (htab_find(st->g->got_entries, entry) == nullptr) {
    // The old slot is cleared before the insertion, because inserting may grow the table and leave
    // entryp pointing into the old array.
    htab_clear_slot(st->g->got_entries, entryp);
    void **loc = htab_find_slot(st->g->got_entries, entry, INSERT);
    if (loc != nullptr && *loc == nullptr) *loc = entry;
    st->restart = true;
    // Stops the walk, as the table may have moved under it; the caller then starts over. The loop
    // ends because a resolved entry is passed over on the next round.
    return 0;
  }
  return 1;
}

}  // namespace

void mips_elf_resolve_final_got_entries(mips_got_info *g) {
  resolve_state st{g, true};
  while (st.restart) {
    st.restart = false;
    htab_traverse(g->got_entries, resolve_final_got_entry, &st);
  }
}

namespace {

// Carries the state of two walks: make_got_per_jorb fills jorb2got, then merge_gots packs those
// GOTs into primary and current. A callback can only stop its walk, so an allocation failure is
// reported through failed.
struct multi_got_arg {
  jorb *output;
  jorb_link_info *info;
  htab_t jorb2got;
  mips_got_info *primary;
  mips_got_info *current;
  unsigned int max_count;
  unsigned int primary_count;
  unsigned int current_count;
  bool failed;
};

int make_got_per_jorb(void **entryp, void *p) {
  auto *arg = static_cast<multi_got_arg *>(p);
  auto *entry = static_cast<mips_got_entry *>(*entryp);
  // An entry no input reaches through gp goes only into the primary GOT's
  // global part, beyond what its gp must reach: counted in an input's GOT,
  // one input with many such symbols would fill a GOT of its own.
  if (entry->reloc_only) return 1;
  mips_jorb2got_entry key{entry->zizu, nullptr};
  void **loc = htab_find_slot(arg->jorb2got, &key, INSERT);
  if (loc == nullptr) {
    arg->failed = true;
    return 0;
  }
  auto *b2g = static_cast<mips_jorb2got_entry *>(*loc);
  if (b2g == nullptr) {
    b2g = static_cast<mips_jorb2got_entry *>(jorb_alloc(arg->output, sizeof(mips_jorb2got_entry)));
    if (b2g == nullptr) {
      arg->failed = true;
      return 0;
    }
    b2g->ajorb = entry->zizu;
    // The slot counter is a placeholder here; the layout loop in mips_elf_multi_got sets it once
    // the order of the GOTs is known.
    b2g->g = new_got(arg->output, 0, static_cast<unsigned int>(-1), true);
    if (b2g->g == nullptr) {
      arg->failed = true;
      return 0;
    }
    *loc = b2g;
  }
  mips_got_info *g = b2g->g;
  // The new table points to the same entry object as the master table, so a gotidx stored through
  // one is seen through the other.
  void **eloc = htab_find_slot(g->got_entries, entry, INSERT);
  if (eloc == nullptr) {
    arg->failed = true;
    return 0;
  }
  if (*eloc != nullptr) return 1;
  *eloc = entry;
  // A global symbol that was forced local counts with the locals, because it takes no place in the
  // global part.
  if (entry->symndx >= 0 || entry->d.h->forced_local)
    ++g->local_gotno;
  else
    ++g->global_gotno;
  return 1;
}

int reinsert_into(void **entryp, void *p) {
  auto *g = static_cast<mips_got_info *>(p);
  auto *entry = static_cast<mips_got_entry *>(*entryp);
  void **loc = htab_find_slot(g->got_entries, entry, INSERT);
  if (loc == nullptr) return 0;
  if (*loc != nullptr) return 1;
  *loc = entry;
  if (entry->symndx >= 0 || entry->d.h->forced_local)
    ++g->local_gotno;
  else
    ++g->global_gotno;
  return 1;
}

void merge_into(mips_got_info *to, mips_jorb2got_entry *b2g) {
  mips_got_info *from = b2g->g;
  unsigned int local = to->local_gotno, global = to->global_gotno;
  htab_traverse(from->got_entries, reinsert_into, to);
  JORB_ASSERT(to->local_gotno - local == from->local_gotno);
  // A global symbol that both GOTs hold takes one slot after the merge, so the total may grow by
  // less than the source's count: 5 and 5 with 2 shared give 8.
  JORB_ASSERT(to->global_gotno - global <= from->global_gotno);
  b2g->g = to;
}

// Packs input by input: into the primary GOT if it fits, else into the current secondary, else
// into a new secondary that becomes current. The sum tested ignores shared symbols, so it is an
// upper bound, and the real count is read back after each merge.
int merge_gots(void **entryp, void *p) {
  auto *b2g = static_cast<mips_jorb2got_entry *>(*entryp);
  auto *arg = static_cast<multi_got_arg *>(p);
  const unsigned int n = b2g->g->local_gotno + b2g->g->global_gotno;
  if (arg->primary == nullptr && n <= arg->max_count) {
    arg->primary = b2g->g;
    arg->primary_count = n;
  } else if (arg->primary != nullptr && arg->primary_count + n <= arg->max_count) {
    merge_into(arg->primary, b2g);
    arg->primary_count = arg->primary->local_gotno + arg->primary->global_gotno;
  } else if (arg->current != nullptr && arg->current_count + n <= arg->max_count) {
    merge_into(arg->current, b2g);
    arg->current_count = arg->current->local_gotno + arg->current->global_gotno;
  } else {
    b2g->g->next = arg->current;
    arg->current = b2g->g;
    arg->current_count = n;
  }
  return 1;
}

}  // namespace

// Turns the single GOT g into a master record that heads a list of smaller GOTs. Local, global and
// page needs must all be recorded by now, since the counts decide the split and the final size of
// .got.
jorb_boolean mips_elf_multi_got(jorb *output, jorb_link_info *info, mips_got_info *g, asection *got,
                                jorb_size_type pages) {
  g->jorb2got = arena_htab(output, mips_jorb2got_entry_hash, mips_jorb2got_entry_eq);
  if (g->jorb2got == nullptr) return false;
  mips_elf_resolve_final_got_entries(g);

  multi_got_arg arg{};
  arg.output = output;
  arg.info = info;
  arg.jorb2got = g->jorb2got;
  htab_traverse(g->got_entries, make_got_per_jorb, &arg);
  if (arg.failed) return false;
  const unsigned int entry_size = mips_got_entry_size(output);
  // Reserved slots and page entries are taken off the limit first, because the layout loop adds
  // both to every GOT.
  arg.max_count = static_cast<unsigned int>(MIPS_ELF_GOT_MAX_SIZE / entry_size - MIPS_RESERVED_GOTNO - pages);
  htab_traverse(g->jorb2got, merge_gots, &arg);
  if (arg.primary == nullptr) {
    arg.primary = new_got(output, 0, 0, true);
    if (arg.primary == nullptr) return false;
  }
  // Must precede the sorting below, which takes a non-null next as the sign that assigned_gotno
  // counts symbols outside the primary GOT.
  g->next = arg.primary;
  arg.primary->next = arg.current;

  // The output handle maps to the primary GOT, so a lookup for an input without entries has
  // somewhere to fall back to.
  mips_jorb2got_entry key{output, nullptr};
  void **loc = htab_find_slot(g->jorb2got, &key, INSERT);
  if (loc == nullptr) return false;
  JORB_ASSERT(*loc == nullptr);
  auto *b2g = static_cast<mips_jorb2got_entry *>(jorb_alloc(output, sizeof(mips_jorb2got_entry)));
  if (b2g == nullptr) return false;
  b2g->ajorb = output;
  b2g->g = arg.primary;
  *loc = b2g;

  g->assigned_gotno = g->global_gotno - arg.primary->global_gotno;
  // The primary GOT gets a slot for every global GOT symbol, including those used only by other
  // GOTs, because its global part must match the tail of the dynamic symbol table one for one.
  arg.primary->global_gotno = g->global_gotno;
  // First marks every global entry 2, then those of the primary GOT 1. The order matters, as a
  // symbol found in both tables has to end with 1.
  mips_elf_set_global_got_offset_arg set{nullptr, 2, 0, info};
  htab_traverse(g->got_entries, mips_elf_set_global_got_offset, &set);
  set.value = 1;
  htab_traverse(arg.primary->got_entries, mips_elf_set_global_got_offset, &set);
  if (!mips_elf_sort_hash_table(info, 1)) return false;

  g->global_gotno = arg.primary->global_gotno;
  // Makes the two counts of the master add up to 0 in unsigned arithmetic, which gives the primary
  // GOT a gp adjustment of 0.
  g->local_gotno = 0 - g->global_gotno;
  g->next = g;  // for the walk below

  unsigned int assign = 0;
  mips_got_info *gn = arg.primary;
  mips_got_info *last = nullptr;
  // Turns counts into absolute slot numbers. With 2 reserved slots, 3 pages and a primary of 10
  // local and 20 global, assigned_gotno is 2, local_gotno 15 and the end 35. A next GOT of 4 and 6
  // then starts at 35, assigns from 37, and has local_gotno 44 and end 50.
  do {
    mips_got_info *following = gn->next;
    assign += MIPS_RESERVED_GOTNO;
    gn->assigned_gotno = assign;
    gn->local_gotno += assign + static_cast<unsigned int>(pages);
    assign = gn->local_gotno + gn->global_gotno;
    // Reverse into the master's list.
    gn->next = g->next;
    g->next = gn;
    last = gn;
    gn = following;
  } while (gn != nullptr);
  // The last GOT's end slot is also the total number of slots, since the numbers run on from one
  // GOT to the next.
  got->_raw_size = static_cast<jorb_size_type>(last->local_gotno + last->global_gotno) * entry_size;
  return true;
}

// Appends one record to .rel.dyn. For a 64-bit output rel must point to three consecutive
// relocations, because three are read. When the record names no symbol, *addendp may be raised by
// the symbol value, and the caller has to store that result.
jorb_boolean mips_elf_create_dynamic_relocation(jorb *output, jorb_link_info *info, const Elf_Internal_Rela *rel,
                                               mips_link_hash_entry *h, asection *sec, jorb_vma symbol,
                                               jorb_vma *addendp, asection *input_section) {
  jorb *dynobj = elf_hash_table(info)->dynobj;
  asection *sreloc = mips_elf_rel_dyn_section(dynobj, false);
  JORB_ASSERT(sreloc != nullptr && sreloc->contents != nullptr);
  if (sreloc == nullptr || sreloc->contents == nullptr) {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  const bool elf64 = mips_elf64_p(output);
  const jorb_size_type rec = elf64 ? MIPS_ELF64_EXT_REL_SIZE : get_elf_backend_data(dynobj)->s->sizeof_rel;
  JORB_ASSERT((sreloc->reloc_count + 1) * rec <= sreloc->_raw_size);
  if ((sreloc->reloc_count + 1) * rec > sreloc->_raw_size) {
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  Elf_Internal_Rela outrel[3]{};
  const int count = elf64 ? 3 : 1;
  for (int i = 0; i < count; i++)
    outrel[i].r_offset = _jorb_elf_section_offset(output, info, input_section, rel[elf64 ? i : 0].r_offset);
  // The two highest offsets are special results meaning that the place needs no run-time
  // relocation. A zeroed record is still written, so the space reserved for it is filled and the
  // count stays in step.
  bool skip = outrel[0].r_offset == ~jorb_vma{0} || outrel[0].r_offset == ~jorb_vma{0} - 1;
  long indx = 0;
  if (!skip) {
    // The record names the symbol if the dynamic linker may bind it elsewhere. In a symbolic link
    // a symbol defined by a regular object is already settled and is handled as a local address.
    if (h != nullptr && (!info->symbolic || (h->root.elf_link_hash_flags & ELF_LINK_HASH_DEF_REGULAR) == 0)) {
      indx = h->root.dynindx;
      if (indx == -1) indx = 0;
    } else {
      if (sec != nullptr && jorb_is_abs_section(sec)) {
        indx = 0;
      } else if (sec == nullptr || sec->owner == nullptr) {
        jorb_set_error(jorb_error_bad_value);
        return false;
      } else {
        // Relocations are never made section-relative here.
        JORB_ASSERT(sec->output_section != nullptr);
        indx = 0;
      }
    }
    // Without a symbol the dynamic linker only adds the load displacement, so the link-time
    // address has to be in the addend already. With a symbol the dynamic linker supplies the
    // value, and adding it here would count it twice.
    if (indx == 0 && mips_r_type(rel->r_info) != R_MIPS_REL32) *addendp += symbol;
    const jorb_vma base = input_section->output_section->vma + input_section->output_offset;
    for (int i = 0; i < count; i++) outrel[i].r_offset += base;
    if (elf64) {
      // A 64-bit MIPS record holds up to three relocation types applied in turn to one place. Here
      // REL32 computes the value and R_MIPS_64 widens the stored field to 64 bits.
      outrel[0].r_info = (static_cast<std::uint64_t>(indx) << 32) | R_MIPS_REL32;
      outrel[1].r_info = R_MIPS_64;
      outrel[2].r_info = R_MIPS_NONE;
    } else {
      // The 32-bit layout keeps the symbol above the low 8 bits for the type: symbol 5 with
      // R_MIPS_REL32, which is 3, gives 0x503.
      outrel[0].r_info = (static_cast<jorb_vma>(indx) << 8) | R_MIPS_REL32;
    }
  } else {
    std::memset(outrel, 0, sizeof outrel);
  }
  jorb_byte *at = sreloc->contents + sreloc->reloc_count * rec;
  if (elf64)
    mips_elf64_triple_reloc_out(dynobj, outrel, at);
  else
    get_elf_backend_data(dynobj)->s->swap_reloc_out(dynobj, outrel, at);

  if (h != nullptr && (h->min_dyn_reloc_index == 0 || sreloc->reloc_count < h->min_dyn_reloc_index))
    h->min_dyn_reloc_index = sreloc->reloc_count;
  ++sreloc->reloc_count;
  // The dynamic linker will patch this section at load time, so its header must mark it writable.
  elf_section_data(input_section->output_section)->this_hdr.sh_flags |= SHF_WRITE;

  if (!skip && mips_irix_compat(output) == ict_irix5) {
    asection *scpt = jorb_get_section_by_name(dynobj, ".compact_rel");
    if (scpt != nullptr && scpt->contents != nullptr) {
      Elf32_crinfo cptrel{};
      cptrel.ctype = 1;
      cptrel.rtype = mips_r_type(rel->r_info) == R_MIPS_REL32 ? 10 : 11;
      cptrel.dist2to = 0;
      cptrel.relvaddr = 0;
      cptrel.konst = static_cast<std::uint32_t>(*addendp);
      cptrel.vaddr = static_cast<std::uint32_t>(outrel[0].r_offset);
      // Records of 12 bytes follow the 24-byte header made by mips_elf_create_compact_rel_section,
      // so the third one starts at 48. A record that does not fit is left out without an error.
      jorb_size_type off = 24 + static_cast<jorb_size_type>(scpt->reloc_count) * 12;
      if (off + 12 <= scpt->_raw_size) {
        jorb_mips_elf32_crinfo_out(dynobj, &cptrel, scpt->contents + off);
        ++scpt->reloc_count;
      }
    }
  }
  return true;
}

namespace {
// The sort callbacks receive only the two records, so the handle that knows their byte order comes
// from reldyn_sorting_handle, which must be set before sorting starts.
unsigned long dynreloc_sym(const void *p, bool elf64) {
  Elf_Internal_Rela r[3];
  if (elf64) {
    mips_elf64_triple_reloc_in(reldyn_sorting_handle, static_cast<const jorb_byte *>(p), r);
    return static_cast<unsigned long>(static_cast<std::uint64_t>(r[0].r_info) >> 32);
  }
  get_elf_backend_data(reldyn_sorting_handle)->s->swap_reloc_in(reldyn_sorting_handle, static_cast<const jorb_byte *>(p), r);
  return static_cast<unsigned long>(r[0].r_info >> 8);
}
}  // namespace

int mips_elf_sort_dynamic_relocs(const void *a, const void *b) {
  unsigned long x = dynreloc_sym(a, false), y = dynreloc_sym(b, false);
  // Compares instead of subtracting, since a difference of two unsigned long values may not fit an
  // int. Records for the same symbol compare equal, so their order among themselves is left to the
  // sort.
  return x < y ? -1 : x > y ? 1 : 0;
}

int mips_elf_sort_dynamic_relocs_64(const void *a, const void *b) {
  unsigned long x = dynreloc_sym(a, true), y = dynreloc_sym(b, true);
  return x < y ? -1 : x > y ? 1 : 0;
}

jorb_boolean mips_elf_stub_section_p(jorb *, asection *sec) {
  const char *n = sec->name;
  // Matches by prefix, as the rest of the section name may vary. Taking 1 off sizeof drops the
  // terminating null, which a longer name does not have at that position.
  return std::strncmp(n, FN_STUB, sizeof FN_STUB - 1) == 0 || std::strncmp(n, CALL_STUB, sizeof CALL_STUB - 1) == 0 ||
         std::strncmp(n, CALL_FP_STUB, sizeof CALL_FP_STUB - 1) == 0;
}

namespace {
// Empties the stub and excludes it from the output. Clearing the relocation count and flag as well
// keeps later passes from processing relocations against a section without contents.
void drop_stub(asection *s) {
  s->_raw_size = 0;
  s->_cooked_size = 0;
  s->reloc_count = 0;
  s->flags &= ~SEC_RELOC;
  s->flags |= SEC_EXCLUDE;
}
}  // namespace

// Hash table callback that returns true so the walk goes on. It must run after all relocations
// have been scanned, since need_fn_stub is final only then, and before section sizes are used for
// layout.
jorb_boolean mips_elf_check_mips16_stubs(mips_link_hash_entry *h, void *) {
  if (h->root.root.type == jorb_link_hash_warning) h = mips_entry(elf_entry(h->root.root.u.i.link));
  if (h->fn_stub != nullptr && !h->need_fn_stub) drop_stub(h->fn_stub);
  // A call stub lets MIPS16 code call a function in the other instruction set. If the target is
  // MIPS16 itself, no switch is needed and both kinds of call stub go.
  if (h->root.other == STO_MIPS16) {
    if (h->call_stub != nullptr) drop_stub(h->call_stub);
    if (h->call_fp_stub != nullptr) drop_stub(h->call_fp_stub);
  }
  return true;
}
