// The i386 ELF back end's link hooks: the link hash table with the
// dynamic relocations and GOT use kind of each symbol, the relocation scan
// that decides GOT slots, PLT entries, copy relocations and dynamic
// relocations, the sizing of the dynamic sections, the relocation of
// section contents with the TLS access-model rewrites, and the filling of
// PLT entries, GOT slots and ".dynamic".
#include "jorb/elf/elf-link.h"
#include "jorb/elf/backend-link.h"
#include "jorb/i386/i386.h"
#include "jorb/i386/i386-link.h"

#include <cstdlib>
#include <cstring>

namespace {

// Set by elf_i386_adjust_dynamic_symbol when a variable gets room in ".dynbss", and read by
// elf_i386_finish_dynamic_symbol, which then writes the R_386_COPY record. The space reserved in
// ".rel.bss" and this flag must be set together, or the record count will not match the section
// size.
inline constexpr std::uint16_t ELF_LINK_HASH_NEEDS_COPY = ELF_LINK_HASH_BACKEND_0x40;

// The cast holds because the table makes its entries with elf_i386_link_hash_newfunc, which
// allocates the larger i386 entry with the generic ELF entry at its start.
elf_i386_link_hash_entry *i386_entry(elf_link_hash_entry *h) { return reinterpret_cast<elf_i386_link_hash_entry *>(h); }

bool has(const elf_link_hash_entry *h, std::uint16_t flag) { return (h->elf_link_hash_flags & flag) != 0; }

// The low eight bits of r_info are the relocation type and the rest is the symbol index: 0x502 is
// type 2 (R_386_PC32) against symbol 5.
unsigned int r_type_of(const Elf_Internal_Rela *rel) { return static_cast<unsigned int>(rel->r_info & 0xff); }
unsigned long r_sym_of(const Elf_Internal_Rela *rel) { return static_cast<unsigned long>(rel->r_info >> 8); }

// The mask cuts a wider jorb_vma to the 32-bit field, so a negative offset such as -0x10 is stored
// as 0xfffffff0.
void put32(jorb *ajorb, jorb_vma v, jorb_byte *at) { ajorb->xvec->jorb_putx32(v & 0xffffffffu, at); }

// The link's TLS segment in the form the byte-level helpers take.
elf_i386_tls_segment tls_of(jorb_link_info *info) {
  elf_i386_tls_segment t;
  const elf_link_tls_segment *seg = elf_hash_table(info)->tls_segment;
  if (seg != nullptr) {
    t.present = true;
    t.start = seg->start;
    t.size = seg->size;
    t.align_power = seg->align;
  }
  return t;
}

// Appends one REL record to `sec` at its running counter.
void append_rel(jorb *output, asection *sec, jorb_vma offset, unsigned long symndx, unsigned int type) {
  // The section's reloc_count serves as a write cursor here, not as a count of input relocations.
  // Space was reserved during sizing; writing more records than were reserved means that sizing
  // and relocation disagree about a symbol, and the link aborts rather than run past the buffer.
  // With 8-byte records and reloc_count 2, the next record lands at byte 16 and the section must
  // hold at least 24 bytes.
  if (sec == nullptr || sec->contents == nullptr ||
      static_cast<jorb_size_type>(sec->reloc_count + 1) * ELF_I386_REL_SIZE > sec->_raw_size)
    _jorb_abort(__FILE__, __LINE__, __func__);
  elf_i386_put_rel(sec->contents + sec->reloc_count * ELF_I386_REL_SIZE, offset, symndx, type);
  (void)output;
  ++sec->reloc_count;
}

// The local GOT counts (offsets, once sized) and kinds of an input,
// allocated together on first need.
jorb_signed_vma *local_got_counts(jorb *ajorb) { return static_cast<jorb_signed_vma *>(elf_tdata(ajorb)->local_got); }

// Makes one zeroed block that holds a counter per local symbol, followed by a kind byte per local
// symbol. With 10 locals and 8-byte counters, the counters fill bytes 0 to 79 and the kinds start
// at byte 80. The extra byte keeps the request non-zero for an input without local symbols. A
// second call finds the block and changes nothing.
bool ensure_local_got(jorb *ajorb) {
  if (elf_tdata(ajorb)->local_got != nullptr) return true;
  const jorb_size_type n = elf_tdata(ajorb)->symtab_hdr.sh_info;
  auto *mem = static_cast<jorb_byte *>(jorb_zalloc(ajorb, n * (sizeof(jorb_signed_vma) + 1) + 1));
  if (mem == nullptr) return false;
  elf_tdata(ajorb)->local_got = mem;
  elf_i386_tdata(ajorb)->local_got_tls_type = mem + n * sizeof(jorb_signed_vma);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The link hash table.

jorb_hash_entry *elf_i386_link_hash_newfunc(jorb_hash_entry *entry, jorb_hash_table *table, const char *string) {
  // A null entry means that this class must allocate the memory itself; a non-null one was already
  // allocated by the caller. The generic constructor runs next, and the i386 fields are set after
  // it on whatever entry it hands back.
  if (entry == nullptr) {
    entry = static_cast<jorb_hash_entry *>(jorb_hash_allocate(table, sizeof(elf_i386_link_hash_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = _jorb_elf_link_hash_newfunc(entry, table, string);
  if (entry == nullptr) return nullptr;
  auto *h = reinterpret_cast<elf_i386_link_hash_entry *>(entry);
  h->dyn_relocs = nullptr;
  h->tls_type = got_kind_unknown;
  return entry;
}

// The block comes zeroed, so the section pointers and the count in tls_ldm_got start empty; later
// code tests sgot against null to learn whether the GOT exists. The caller receives a pointer to
// the generic root inside the structure, and i386_table casts that pointer back.
jorb_link_hash_table *elf_i386_link_hash_table_create(jorb *ajorb) {
  auto *ret = static_cast<elf_i386_link_hash_table *>(jorb_zmalloc(sizeof(elf_i386_link_hash_table)));
  if (ret == nullptr) return nullptr;
  if (!_jorb_elf_link_hash_table_init(&ret->elf, ajorb, elf_i386_link_hash_newfunc)) {
    std::free(ret);
    return nullptr;
  }
  return &ret->elf.root;
}

namespace {

elf_i386_link_hash_table *i386_table(jorb_link_info *info) {
  // Valid for a link whose table came from elf_i386_link_hash_table_create. The cast relies on the
  // generic root lying at the very start of the i386 table.
  return reinterpret_cast<elf_i386_link_hash_table *>(info->hash);
}

// The records are built in memory by the linker and not read from an input, which is what the
// flags say. SEC_LINKER_CREATED also matters later: the sizing pass skips sections of dynobj that
// lack it, so they would get no contents. Power 2 aligns the records to 4 bytes.
asection *make_rel_section(jorb *dynobj, const char *name, flagword extra) {
  asection *s = jorb_make_section(dynobj, name);
  if (s == nullptr) return nullptr;
  if (!jorb_set_section_flags(dynobj, s, extra | SEC_HAS_CONTENTS | SEC_READONLY | SEC_IN_MEMORY | SEC_LINKER_CREATED))
    return nullptr;
  s->alignment_power = 2;
  return s;
}

}  // namespace

// Called from the relocation scan at the first relocation that needs the GOT, or from
// elf_i386_create_dynamic_sections if the scan has not done so. Both callers test sgot first, so
// the sections are not made twice. The generic code creates ".got" and ".got.plt", which are then
// looked up by name, and ".rel.got" is added here.
jorb_boolean elf_i386_create_got_section(jorb *dynobj, jorb_link_info *info) {
  elf_i386_link_hash_table *htab = i386_table(info);
  if (!_jorb_elf_create_got_section(dynobj, info)) return false;
  htab->sgot = jorb_get_section_by_name(dynobj, ".got");
  htab->sgotplt = jorb_get_section_by_name(dynobj, ".got.plt");
  if (htab->sgot == nullptr || htab->sgotplt == nullptr) _jorb_abort(__FILE__, __LINE__, __func__);
  htab->srelgot = make_rel_section(dynobj, ".rel.got", SEC_ALLOC | SEC_LOAD);
  return htab->srelgot != nullptr;
}

jorb_boolean elf_i386_create_dynamic_sections(jorb *dynobj, jorb_link_info *info) {
  elf_i386_link_hash_table *htab = i386_table(info);
  // The GOT may already exist from the scan, in which case its sections and pointers are kept.
  if (htab->sgot == nullptr && !elf_i386_create_got_section(dynobj, info)) return false;
  if (!_jorb_elf_create_dynamic_sections(dynobj, info)) return false;
  htab->splt = jorb_get_section_by_name(dynobj, ".plt");
  htab->srelplt = jorb_get_section_by_name(dynobj, ".rel.plt");
  htab->sdynbss = jorb_get_section_by_name(dynobj, ".dynbss");
  // Copy relocations are made for executables and not for shared objects, so ".rel.bss" is looked
  // up and required in that case alone.
  if (!info->shared) htab->srelbss = jorb_get_section_by_name(dynobj, ".rel.bss");
  if (htab->splt == nullptr || htab->srelplt == nullptr || htab->sdynbss == nullptr ||
      (!info->shared && htab->srelbss == nullptr))
    _jorb_abort(__FILE__, __LINE__, __func__);
  return true;
}

// Moves what was recorded for `ind` to `dir` when the two names turn out to be one symbol. Where
// both have records for a section the counts are added: with A:2 and B:1 on `ind` and A:3 on
// `dir`, A becomes 5 in the direct entry's record and the list ends up as B, A. The generic copy
// comes last, after the i386 fields have been dealt with.
void elf_i386_copy_indirect_symbol(const elf_backend_data *bed, elf_link_hash_entry *dir, elf_link_hash_entry *ind) {
  elf_i386_link_hash_entry *edir = i386_entry(dir), *eind = i386_entry(ind);
  if (eind->dyn_relocs != nullptr) {
    if (edir->dyn_relocs != nullptr) {
      if (ind->root.type == jorb_link_hash_indirect) _jorb_abort(__FILE__, __LINE__, __func__);
      // Records of the same section are added into the direct entry's.
      elf_i386_dyn_relocs **pp = &eind->dyn_relocs;
      // `pp` points at the link that leads to the current record, so a merged record can be
      // unlinked without tracking its predecessor. When the loop ends it points at the tail link,
      // and the direct entry's list is hung there before the whole chain moves over.
      while (elf_i386_dyn_relocs *p = *pp) {
        elf_i386_dyn_relocs *q = edir->dyn_relocs;
        for (; q != nullptr; q = q->next)
          if (q->sec == p->sec) {
            q->pc_count += p->pc_count;
            q->count += p->count;
            *pp = p->next;
            break;
          }
        if (q == nullptr) pp = &p->next;
      }
      *pp = edir->dyn_relocs;
    }
    edir->dyn_relocs = eind->dyn_relocs;
    eind->dyn_relocs = nullptr;
  }
  // The GOT kind moves only if `dir` has no GOT references of its own; otherwise its own kind
  // stands. The test has to see the count of `dir` as it was before the generic copy.
  if (ind->root.type == jorb_link_hash_indirect && dir->got.refcount <= 0) {
    edir->tls_type = eind->tls_type;
    eind->tls_type = got_kind_unknown;
  }
  _jorb_elf_link_hash_copy_indirect(bed, dir, ind);
}

// ---------------------------------------------------------------------------
// The relocation scan.

jorb_boolean elf_i386_check_relocs(jorb *ajorb, jorb_link_info *info, asection *sec, const Elf_Internal_Rela *relocs) {
  // Counts what the later passes will need and allocates no GOT or PLT space yet. A relocatable
  // link keeps its relocations for a later link, so nothing is counted. The rules used here to
  // decide on a dynamic relocation must agree with those in elf_i386_relocate_section, which
  // writes the records into the space sized from these counts.
  if (info->relocateable) return true;
  elf_i386_link_hash_table *htab = i386_table(info);
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(ajorb)->symtab_hdr;
  elf_link_hash_entry **sym_hashes = elf_tdata(ajorb)->sym_hashes;
  asection *sreloc = nullptr;

  const Elf_Internal_Rela *rel_end = relocs + sec->reloc_count;
  for (const Elf_Internal_Rela *rel = relocs; rel < rel_end; rel++) {
    const unsigned long r_symndx = r_sym_of(rel);
    unsigned int r_type = r_type_of(rel);
    if (!elf_reloc_symbol_ok(ajorb, r_symndx)) return false;
    elf_link_hash_entry *h = nullptr;
    // Symbols below sh_info are local and have no hash entry, so `h` stays null for them. Global
    // entries are stored from index 0: with sh_info 10, symbol 12 is sym_hashes[2]. elf_follow is
    // applied so that the counts go to the entry the name finally stands for.
    if (r_symndx >= symtab_hdr->sh_info) {
      h = sym_hashes != nullptr ? sym_hashes[r_symndx - symtab_hdr->sh_info] : nullptr;
      h = elf_follow(h);
    }
    // The type is replaced by the TLS access model the link will really use, so an access that
    // will be rewritten does not reserve what its original form needed. The sweep hook applies the
    // same transition, so that it takes down the same counters.
    r_type = elf_i386_tls_transition(info, r_type, h == nullptr);

    bool as_gotoff = false, as_32 = false;
    switch (r_type) {
      case R_386_TLS_LDM:
        // The module's local-dynamic GOT pair is shared by the whole link, so one counter in the
        // table is enough and no symbol is involved.
        htab->tls_ldm_got.refcount += 1;
        as_gotoff = true;
        break;
      case R_386_PLT32:
        // A local symbol is resolved directly.
        if (h != nullptr) {
          h->elf_link_hash_flags |= ELF_LINK_HASH_NEEDS_PLT;
          h->plt.refcount += 1;
        }
        break;
      case R_386_TLS_IE_32:
      case R_386_TLS_IE:
      case R_386_TLS_GOTIE:
        // Initial-exec accesses in a shared object need their variables in the static TLS block,
        // and the flag records this for the loader.
        if (info->shared) info->flags |= ELF_I386_DF_STATIC_TLS;
        [[fallthrough]];
      case R_386_GOT32:
      case R_386_TLS_GD: {
        unsigned char kind;
        switch (r_type) {
          case R_386_GOT32: kind = got_kind_normal; break;
          case R_386_TLS_GD: kind = got_kind_tls_gd; break;
          case R_386_TLS_IE_32:
            // The kind depends on the type in the file, not only on the one after the transition.
            // An access written as IE_32 needs the negated offset; one that became IE_32 through
            // the transition gets got_kind_tls_ie, which leaves the sign open for other accesses
            // to decide.
            kind = r_type_of(rel) == R_386_TLS_IE_32 ? got_kind_tls_ie_neg : got_kind_tls_ie;
            break;
          default: kind = got_kind_tls_ie_pos; break;
        }
        unsigned char old_kind;
        if (h != nullptr) {
          h->got.refcount += 1;
          old_kind = i386_entry(h)->tls_type;
        } else {
          if (!ensure_local_got(ajorb)) return false;
          local_got_counts(ajorb)[r_symndx] += 1;
          old_kind = elf_i386_tdata(ajorb)->local_got_tls_type[r_symndx];
        }
        unsigned char merged;
        // One symbol may be reached through several access models, so the new kind is merged with
        // what earlier relocations recorded. The merge fails when the kinds cannot share a GOT
        // allocation, and the link stops with an error.
        if (!elf_i386_merge_got_kind(old_kind, kind, &merged)) {
          (*_jorb_error_handler)(JORB_TEXT("%s: `%s' accessed both as normal and thread local symbol"),
                                 jorb_archive_filename(ajorb), h != nullptr ? h->root.root.string : "<local>");
          jorb_set_error(jorb_error_bad_value);
          return false;
        }
        if (h != nullptr)
          i386_entry(h)->tls_type = merged;
        else
          elf_i386_tdata(ajorb)->local_got_tls_type[r_symndx] = merged;
        as_gotoff = true;
        break;
      }
      case R_386_GOTOFF:
      case R_386_GOTPC:
        as_gotoff = true;
        break;
      case R_386_TLS_LE_32:
      case R_386_TLS_LE:
        // In an executable the offset from the thread pointer is known at link time and nothing
        // has to be reserved. In a shared object it is not, so the field goes through the dynamic
        // relocation path below.
        if (!info->shared) break;
        info->flags |= ELF_I386_DF_STATIC_TLS;
        as_32 = true;
        break;
      case R_386_32:
      case R_386_PC32:
        as_32 = true;
        break;
      case R_386_GNU_VTINHERIT:
        if (!_jorb_elf32_gc_record_vtinherit(ajorb, sec, h, rel->r_offset)) return false;
        break;
      case R_386_GNU_VTENTRY:
        if (!_jorb_elf32_gc_record_vtentry(ajorb, sec, h, rel->r_offset)) return false;
        break;
      default:
        break;
    }

    if (as_gotoff) {
      // The first input that needs the GOT becomes the owner of the linker-created sections,
      // unless an owner has already been chosen.
      if (htab->sgot == nullptr) {
        if (htab->elf.dynobj == nullptr) htab->elf.dynobj = ajorb;
        if (!elf_i386_create_got_section(htab->elf.dynobj, info)) return false;
      }
      // An initial-exec access may still need a dynamic relocation of its
      // own in a shared object.
      if (r_type == R_386_TLS_IE) as_32 = info->shared;
      if (!as_32) continue;
    }
    if (!as_32) continue;

    // At scan time it is unknown whether the target is a function or data, so both outcomes are
    // prepared: the flag allows a copy relocation and the count allows a PLT entry.
    // elf_i386_adjust_dynamic_symbol settles which one applies.
    if (h != nullptr && !info->shared) {
      // It may turn out to be a function of a shared library.
      h->elf_link_hash_flags |= ELF_LINK_NON_GOT_REF;
      h->plt.refcount += 1;
    }
    const bool global_dynamic_candidate =
        h != nullptr && (h->root.type == jorb_link_hash_defweak || !has(h, ELF_LINK_HASH_DEF_REGULAR));
    // In a shared object an absolute field needs a dynamic relocation even for a local symbol,
    // because the load address is unknown. A PC-relative field needs one only if the symbol may be
    // bound to another module. In an executable only weak definitions and symbols with no regular
    // definition so far are candidates. Sections that are not loaded are left out, since the
    // loader does not touch them.
    const bool needs_dynamic =
        (sec->flags & SEC_ALLOC) != 0 &&
        ((info->shared && (r_type != R_386_PC32 || (h != nullptr && (!info->symbolic || global_dynamic_candidate)))) ||
         (!info->shared && global_dynamic_candidate));
    if (!needs_dynamic) continue;

    // The output relocation section takes the name of the input's own one, for example ".rel.data"
    // for ".data", so inputs with the same section name share it. The local variable caches it for
    // the rest of this call; sreloc in the section data keeps it for sizing and relocation.
    if (sreloc == nullptr) {
      const char *name = jorb_elf_string_from_elf_section(ajorb, elf_elfheader(ajorb)->e_shstrndx,
                                                          elf_rel_header(elf_section_data(sec)).sh_name);
      if (name == nullptr) return false;
      if (std::strncmp(name, ".rel", 4) != 0 || std::strcmp(name + 4, sec->name) != 0)
        (*_jorb_error_handler)(JORB_TEXT("%s: bad relocation section name `%s'"), jorb_archive_filename(ajorb),
                               name);
      if (htab->elf.dynobj == nullptr) htab->elf.dynobj = ajorb;
      jorb *dynobj = htab->elf.dynobj;
      sreloc = jorb_get_section_by_name(dynobj, name);
      if (sreloc == nullptr) {
        sreloc = make_rel_section(dynobj, name, (sec->flags & SEC_ALLOC) != 0 ? SEC_ALLOC | SEC_LOAD : 0);
        if (sreloc == nullptr) return false;
      }
      elf_section_data(sec)->sreloc = sreloc;
    }

    elf_i386_dyn_relocs **head;
    if (h != nullptr) {
      head = &i386_entry(h)->dyn_relocs;
    } else {
      // A local symbol has no hash entry to carry the list, so the records hang on the section
      // that defines the symbol. Their `sec` member still names the section that contains the
      // relocations, which is the one whose sreloc will grow.
      asection *s = jorb_section_from_r_symndx(ajorb, &htab->sym_sec, sec, r_symndx);
      if (s == nullptr) return false;
      head = reinterpret_cast<elf_i386_dyn_relocs **>(&elf_section_data(s)->local_dynrel);
    }
    elf_i386_dyn_relocs *p = *head;
    // Looking at the head alone is enough to find the current section's record, because a
    // section's relocations are scanned in one run and its record is put in front at first need.
    // Ten relocations from one section against one symbol therefore give a single record with
    // count 10.
    if (p == nullptr || p->sec != sec) {
      p = static_cast<elf_i386_dyn_relocs *>(jorb_alloc(htab->elf.dynobj, sizeof(elf_i386_dyn_relocs)));
      if (p == nullptr) return false;
      p->next = *head;
      *head = p;
      p->sec = sec;
      p->count = 0;
      p->pc_count = 0;
    }
    p->count += 1;
    if (r_type == R_386_PC32) p->pc_count += 1;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Garbage collection.

asection *elf_i386_gc_mark_hook(asection *sec, jorb_link_info *, Elf_Internal_Rela *rel, elf_link_hash_entry *h,
                                Elf_Internal_Sym *sym) {
  // The vtable relocation types describe class relationships and are no real references, so they
  // are passed on as a special case for the marking.
  const unsigned int t = r_type_of(rel);
  return elf_gc_mark_symbol_section(sec, h, sym, t == R_386_GNU_VTINHERIT || t == R_386_GNU_VTENTRY);
}

// Takes back, for a section dropped by garbage collection, the counts that elf_i386_check_relocs
// added. Its cases must mirror the scan: a count left too high yields unused GOT or PLT space, and
// one taken too low removes a slot that surviving code still needs.
jorb_boolean elf_i386_gc_sweep_hook(jorb *ajorb, jorb_link_info *info, asection *sec, const Elf_Internal_Rela *relocs) {
  elf_section_data(sec)->local_dynrel = nullptr;
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(ajorb)->symtab_hdr;
  elf_link_hash_entry **sym_hashes = elf_tdata(ajorb)->sym_hashes;
  jorb_signed_vma *local_counts = local_got_counts(ajorb);
  // Counters stop at zero, so a count that was not raised for this relocation cannot turn
  // negative.
  auto down = [](jorb_signed_vma &c) {
    if (c > 0) c -= 1;
  };
  // An entry size of zero would divide by zero, so it is treated as an empty symbol table; each
  // relocation is then skipped by the index test.
  const jorb_size_type nsyms = symtab_hdr->sh_entsize != 0 ? symtab_hdr->sh_size / symtab_hdr->sh_entsize : 0;
  for (const Elf_Internal_Rela *rel = relocs; rel < relocs + sec->reloc_count; rel++) {
    const unsigned long r_symndx = r_sym_of(rel);
    if (r_symndx >= nsyms) continue;
    elf_link_hash_entry *h = nullptr;
    if (r_symndx >= symtab_hdr->sh_info && sym_hashes != nullptr)
      h = elf_follow(sym_hashes[r_symndx - symtab_hdr->sh_info]);
    const unsigned int r_type = elf_i386_tls_transition(info, r_type_of(rel), h == nullptr);
    bool as_32 = false;
    switch (r_type) {
      case R_386_TLS_LDM:
        down(i386_table(info)->tls_ldm_got.refcount);
        break;
      case R_386_TLS_GD:
      case R_386_TLS_IE_32:
      case R_386_TLS_IE:
      case R_386_TLS_GOTIE:
      case R_386_GOT32:
        if (h != nullptr)
          down(h->got.refcount);
        else if (local_counts != nullptr && r_symndx < symtab_hdr->sh_info)
          down(local_counts[r_symndx]);
        if (r_type == R_386_TLS_IE) as_32 = info->shared;
        break;
      case R_386_TLS_LE_32:
      case R_386_TLS_LE:
        as_32 = info->shared;
        break;
      case R_386_32:
      case R_386_PC32:
        as_32 = true;
        break;
      case R_386_PLT32:
        if (h != nullptr) down(h->plt.refcount);
        break;
      default:
        break;
    }
    if (!as_32 || h == nullptr) continue;
    // Matches the extra PLT reference which the scan counted for a direct reference in an
    // executable.
    if (!info->shared) down(h->plt.refcount);
    for (elf_i386_dyn_relocs **pp = &i386_entry(h)->dyn_relocs; *pp != nullptr; pp = &(*pp)->next) {
      elf_i386_dyn_relocs *p = *pp;
      // At most one record per symbol belongs to this section, so the loop ends after handling it.
      // A record is unlinked when its count reaches zero, so the sizing pass reserves nothing for
      // it.
      if (p->sec != sec) continue;
      if (r_type_of(rel) == R_386_PC32 && p->pc_count > 0) p->pc_count -= 1;
      if (p->count > 0) p->count -= 1;
      if (p->count == 0) *pp = p->next;
      break;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Dynamic symbols and sizing.

namespace {

// Looks at output sections, since those decide the page protection at run time. Sections without
// an output section do not count.
bool readonly_record(const elf_i386_dyn_relocs *p) {
  for (; p != nullptr; p = p->next) {
    const asection *s = p->sec->output_section;
    if (s != nullptr && (s->flags & SEC_READONLY) != 0) return true;
  }
  return false;
}

}  // namespace

// Decides between a PLT entry, a copy relocation and neither for a symbol, after the inputs have
// been scanned and before sizes are handed out. An offset of -1 means that there is no PLT entry,
// and the later passes test for exactly that value.
jorb_boolean elf_i386_adjust_dynamic_symbol(jorb_link_info *info, elf_link_hash_entry *h) {
  elf_i386_link_hash_table *htab = i386_table(info);
  if (h->type == STT_FUNC || has(h, ELF_LINK_HASH_NEEDS_PLT)) {
    // An executable that defines the function itself, with no shared library defining or referring
    // to it, can call it directly, so the PLT request is withdrawn. Undefined and weak undefined
    // symbols keep it because the loader may still find them.
    if (h->plt.refcount <= 0 ||
        (!info->shared && !has(h, ELF_LINK_HASH_DEF_DYNAMIC) && !has(h, ELF_LINK_HASH_REF_DYNAMIC) &&
         h->root.type != jorb_link_hash_undefweak && h->root.type != jorb_link_hash_undefined)) {
      // No PLT entry: the symbol is local or no call goes through one.
      h->plt.offset = static_cast<jorb_vma>(-1);
      h->elf_link_hash_flags &= static_cast<std::uint16_t>(~ELF_LINK_HASH_NEEDS_PLT);
    }
    return true;
  }
  // The scan may have counted a PLT reference for this symbol without knowing its kind. It is not
  // a function, so that guess is dropped.
  h->plt.offset = static_cast<jorb_vma>(-1);

  // A weak alias takes its real definition.
  if (elf_adjust_weak_alias(h)) return true;

  if (info->shared) return true;
  if (!has(h, ELF_LINK_NON_GOT_REF)) return true;
  // If the references to the variable lie in writable sections, plain dynamic relocations do the
  // job without modifying read-only pages. Clearing the flag selects them: allocate_dynrelocs then
  // keeps the records, and elf_i386_relocate_section writes them.
  if (info->nocopyreloc || !readonly_record(i386_entry(h)->dyn_relocs)) {
    h->elf_link_hash_flags &= static_cast<std::uint16_t>(~ELF_LINK_NON_GOT_REF);
    return true;
  }

  // A copy in ".dynbss", with a copy relocation.
  asection *s = htab->sdynbss;
  if (s == nullptr) _jorb_abort(__FILE__, __LINE__, __func__);
  // The test has to come before the symbol is moved to ".dynbss", since it asks about the section
  // in the library that holds the initial value. Without an allocated section there is nothing to
  // copy at run time.
  if ((h->root.u.def.section->flags & SEC_ALLOC) != 0) {
    htab->srelbss->_raw_size += ELF_I386_REL_SIZE;
    h->elf_link_hash_flags |= ELF_LINK_HASH_NEEDS_COPY;
  }
  // Finds the smallest power of two that holds the object, up to 8 bytes. Size 5 steps to power 2
  // and is rounded up to 3, so a ".dynbss" of 12 bytes grows to 16 first, the variable sits at 16,
  // and the section ends at 21. A size of 0 or 1 keeps power 0.
  unsigned int power = 0;
  while (power < 3 && (static_cast<jorb_size_type>(1) << (power + 1)) <= h->size) power++;
  if (h->size > 1 && (static_cast<jorb_size_type>(1) << power) < h->size && power < 3) power++;
  const jorb_vma align = static_cast<jorb_vma>(1) << power;
  s->_raw_size = (s->_raw_size + align - 1) & ~(align - 1);
  if (power > s->alignment_power) s->alignment_power = power;
  // From here on the symbol is defined by the executable's copy, so references in the executable
  // resolve to a fixed address and the library must bind to the same place.
  h->root.u.def.section = s;
  h->root.u.def.value = s->_raw_size;
  s->_raw_size += h->size;
  return true;
}

namespace {

// Enters the symbol into the dynamic symbol table unless it is already there or was forced local.
// A forced-local symbol keeps dynindx -1 and still counts as success, so callers have to look at
// dynindx again afterwards.
bool make_dynamic(jorb_link_info *info, elf_link_hash_entry *h) {
  if (h->dynindx == -1 && !has(h, ELF_LINK_FORCED_LOCAL)) return _jorb_elf_link_record_dynamic_symbol(info, h);
  return true;
}

// Whether the symbol's PLT entry or GOT slot is finished by the dynamic
// symbol hook: it will be in the dynamic symbol table or is local anyway.
bool finished_dynamically(jorb_link_info *info, const elf_link_hash_entry *h) {
  // In an executable this is true only for a symbol that is in the dynamic table and not forced
  // local. In a shared object a forced-local symbol qualifies as well, because its GOT slot still
  // needs a relative relocation.
  return (info->shared || !has(h, ELF_LINK_FORCED_LOCAL)) && (h->dynindx != -1 || has(h, ELF_LINK_FORCED_LOCAL));
}

// Carries the link info into the hash table walk and a failure back out;
// elf_i386_size_dynamic_sections checks `failed` after the walk.
struct alloc_state {
  jorb_link_info *info;
  bool failed;
};

// Gives one global symbol its PLT entry, GOT slots and dynamic relocation space by growing the
// section sizes. The size before the growth becomes the symbol's offset. It runs for the entries
// of the hash table, after the scan and elf_i386_adjust_dynamic_symbol have settled the counts and
// flags.
jorb_boolean allocate_dynrelocs(elf_link_hash_entry *h, void *data) {
  auto *st = static_cast<alloc_state *>(data);
  jorb_link_info *info = st->info;
  // An indirect entry only points at another one, which the walk meets by itself; counting it too
  // would reserve its space twice. A warning entry wraps the real symbol, so the work goes on with
  // that one.
  if (h->root.type == jorb_link_hash_indirect) return true;
  if (h->root.type == jorb_link_hash_warning) h = elf_entry(h->root.u.i.link);
  elf_i386_link_hash_table *htab = i386_table(info);

  if (htab->elf.dynamic_sections_created && h->plt.refcount > 0) {
    if (!make_dynamic(info, h)) {
      st->failed = true;
      return false;
    }
    if (finished_dynamically(info, h)) {
      asection *s = htab->splt;
      // The first entry of the table is the common stub that elf_i386_install_plt0 writes at the
      // end. Its space is reserved when the first symbol needs a PLT entry, so a link without such
      // symbols keeps the section empty and it can be dropped.
      if (s->_raw_size == 0) s->_raw_size += ELF_I386_PLT_ENTRY_SIZE;
      h->plt.offset = s->_raw_size;
      // Function addresses compare equal: an executable's undefined
      // function is its PLT entry.
      if (!info->shared && !has(h, ELF_LINK_HASH_DEF_REGULAR)) {
        h->root.u.def.section = s;
        h->root.u.def.value = h->plt.offset;
      }
      // A PLT entry, its word in ".got.plt" and its record in ".rel.plt" grow in step.
      // elf_i386_finish_dynamic_symbol derives the positions of the last two from the PLT offset
      // alone, so nothing may enlarge one of them without the others.
      s->_raw_size += ELF_I386_PLT_ENTRY_SIZE;
      htab->sgotplt->_raw_size += ELF_I386_GOT_ENTRY_SIZE;
      htab->srelplt->_raw_size += ELF_I386_REL_SIZE;
    } else {
      h->plt.offset = static_cast<jorb_vma>(-1);
      h->elf_link_hash_flags &= static_cast<std::uint16_t>(~ELF_LINK_HASH_NEEDS_PLT);
    }
  } else {
    h->plt.offset = static_cast<jorb_vma>(-1);
    h->elf_link_hash_flags &= static_cast<std::uint16_t>(~ELF_LINK_HASH_NEEDS_PLT);
  }

  const unsigned char kind = i386_entry(h)->tls_type;
  // The same condition appears in elf_i386_relocate_section, where it turns the access into local
  // exec. If the two differed, code would read a slot that was not allocated.
  if (h->got.refcount > 0 && !info->shared && h->dynindx == -1 && got_kind_is_ie(kind)) {
    // Relocated as local exec.
    h->got.offset = static_cast<jorb_vma>(-1);
  } else if (h->got.refcount > 0) {
    if (!make_dynamic(info, h)) {
      st->failed = true;
      return false;
    }
    asection *s = htab->sgot;
    h->got.offset = s->_raw_size;
    s->_raw_size += ELF_I386_GOT_ENTRY_SIZE;
    // General dynamic needs a module id and an offset, and the combined initial-exec kind needs
    // the offset in both signs, so both take two adjacent words.
    if (kind == got_kind_tls_gd || kind == got_kind_tls_ie_both) s->_raw_size += ELF_I386_GOT_ENTRY_SIZE;
    const bool dyn = htab->elf.dynamic_sections_created;
    // Counts the records that the slots can need. A general-dynamic symbol outside the dynamic
    // table needs the module id only, since its offset in the module is known; one inside it needs
    // two records. A normal slot needs a record only if the dynamic symbol hook will fill it.
    if (kind == got_kind_tls_ie_both)
      htab->srelgot->_raw_size += 2 * ELF_I386_REL_SIZE;
    else if ((kind == got_kind_tls_gd && h->dynindx == -1) || got_kind_is_ie(kind))
      htab->srelgot->_raw_size += ELF_I386_REL_SIZE;
    else if (kind == got_kind_tls_gd)
      htab->srelgot->_raw_size += 2 * ELF_I386_REL_SIZE;
    else if (dyn && finished_dynamically(info, h))
      htab->srelgot->_raw_size += ELF_I386_REL_SIZE;
  } else {
    h->got.offset = static_cast<jorb_vma>(-1);
  }

  elf_i386_link_hash_entry *eh = i386_entry(h);
  if (eh->dyn_relocs == nullptr) return true;
  if (info->shared) {
    // The symbol binds within this shared object, so the distance of a PC-relative reference is
    // fixed at link time and needs no record. A record with count 5 and pc_count 3 shrinks to 2;
    // one with 3 and 3 disappears.
    if (has(h, ELF_LINK_HASH_DEF_REGULAR) && (has(h, ELF_LINK_FORCED_LOCAL) || info->symbolic)) {
      for (elf_i386_dyn_relocs **pp = &eh->dyn_relocs; *pp != nullptr;) {
        elf_i386_dyn_relocs *p = *pp;
        p->count -= p->pc_count;
        p->pc_count = 0;
        if (p->count == 0)
          *pp = p->next;
        else
          pp = &p->next;
      }
    }
  } else {
    // An executable needs these records only for symbols that a library provides or may provide
    // and that did not get a copy relocation. For others the addresses are known at link time and
    // the list is thrown away. The symbol must also have got a dynamic index, since the record has
    // to name it.
    bool keep = false;
    if (!has(h, ELF_LINK_NON_GOT_REF) &&
        ((has(h, ELF_LINK_HASH_DEF_DYNAMIC) && !has(h, ELF_LINK_HASH_DEF_REGULAR)) ||
         (htab->elf.dynamic_sections_created &&
          (h->root.type == jorb_link_hash_undefweak || h->root.type == jorb_link_hash_undefined)))) {
      if (!make_dynamic(info, h)) {
        st->failed = true;
        return false;
      }
      keep = h->dynindx != -1;
    }
    if (!keep) eh->dyn_relocs = nullptr;
  }
  // Adds the space to the relocation section which the scan chose for the section containing the
  // references.
  for (elf_i386_dyn_relocs *p = eh->dyn_relocs; p != nullptr; p = p->next) {
    asection *sreloc = elf_section_data(p->sec)->sreloc;
    if (sreloc != nullptr) sreloc->_raw_size += p->count * ELF_I386_REL_SIZE;
  }
  return true;
}

// One record in a read-only section is enough to set the text relocation flag, so it returns false
// at the first hit.
jorb_boolean readonly_dynrelocs(elf_link_hash_entry *h, void *data) {
  if (h->root.type == jorb_link_hash_warning) h = elf_entry(h->root.u.i.link);
  if (readonly_record(i386_entry(h)->dyn_relocs)) {
    static_cast<jorb_link_info *>(data)->flags |= ELF_I386_DF_TEXTREL;
    return false;
  }
  return true;
}

}  // namespace

// Turns the counts into offsets and sizes. The locals of the inputs come first, then the
// local-dynamic pair, then the global symbols; they all extend the same GOT. Contents can be
// allocated only after that, when the sizes are final, and the ".dynamic" tags depend on which
// sections turned out non-empty.
jorb_boolean elf_i386_size_dynamic_sections(jorb *, jorb_link_info *info) {
  elf_i386_link_hash_table *htab = i386_table(info);
  jorb *dynobj = htab->elf.dynobj;
  if (dynobj == nullptr) _jorb_abort(__FILE__, __LINE__, __func__);

  if (htab->elf.dynamic_sections_created && !info->shared) {
    asection *s = jorb_get_section_by_name(dynobj, ".interp");
    if (s == nullptr) _jorb_abort(__FILE__, __LINE__, __func__);
    // sizeof includes the terminating zero, which the interpreter path needs in the file. The
    // contents point at the constant itself instead of a copy.
    s->_raw_size = sizeof ELF_I386_DYNAMIC_INTERPRETER;
    s->contents = reinterpret_cast<jorb_byte *>(const_cast<char *>(ELF_I386_DYNAMIC_INTERPRETER));
  }

  // The locals of every input.
  for (jorb *ijorb = info->input_jorbs; ijorb != nullptr; ijorb = ijorb->link_next) {
    // Inputs of another format or target do not carry the i386 private data that the code below
    // casts to.
    if (jorb_get_flavour(ijorb) != jorb_target_elf_flavour || ijorb->xvec != htab->elf.root.creator) continue;
    for (asection *s = ijorb->sections; s != nullptr; s = s->next) {
      auto *p = static_cast<elf_i386_dyn_relocs *>(elf_section_data(s)->local_dynrel);
      for (; p != nullptr; p = p->next) {
        // An input section mapped to the absolute section is being discarded, so its relocations
        // will not be written.
        if (p->sec->output_section != nullptr && jorb_is_abs_section(p->sec->output_section)) continue;
        if (p->count == 0) continue;
        asection *srel = elf_section_data(p->sec)->sreloc;
        if (srel != nullptr) srel->_raw_size += p->count * ELF_I386_REL_SIZE;
        if (p->sec->output_section != nullptr && (p->sec->output_section->flags & SEC_READONLY) != 0)
          info->flags |= ELF_I386_DF_TEXTREL;
      }
    }
    // The array changes meaning here: a positive reference count is replaced by a GOT offset and
    // the rest by -1. elf_i386_relocate_section reads it as offsets, so the counts are gone after
    // this pass and it must not run twice.
    jorb_signed_vma *local_got = local_got_counts(ijorb);
    if (local_got == nullptr) continue;
    const jorb_size_type n = elf_tdata(ijorb)->symtab_hdr.sh_info;
    const unsigned char *kinds = elf_i386_tdata(ijorb)->local_got_tls_type;
    for (jorb_size_type i = 0; i < n; i++) {
      if (local_got[i] > 0) {
        local_got[i] = static_cast<jorb_signed_vma>(htab->sgot->_raw_size);
        htab->sgot->_raw_size += ELF_I386_GOT_ENTRY_SIZE;
        if (kinds[i] == got_kind_tls_gd || kinds[i] == got_kind_tls_ie_both)
          htab->sgot->_raw_size += ELF_I386_GOT_ENTRY_SIZE;
        // A normal slot of a local symbol needs a record only in a shared object, for the relative
        // relocation. Thread-local slots need one in an executable too, and the combined kind
        // reserves two.
        if (kinds[i] == got_kind_tls_ie_both)
          htab->srelgot->_raw_size += 2 * ELF_I386_REL_SIZE;
        else if (info->shared || kinds[i] == got_kind_tls_gd || got_kind_is_ie(kinds[i]))
          htab->srelgot->_raw_size += ELF_I386_REL_SIZE;
      } else {
        local_got[i] = -1;
      }
    }
  }

  if (htab->tls_ldm_got.refcount > 0) {
    htab->tls_ldm_got.offset = htab->sgot->_raw_size;
    // The pair holds the module id and a zero offset. Only the module id is left to the loader,
    // hence two words but one record.
    htab->sgot->_raw_size += 2 * ELF_I386_GOT_ENTRY_SIZE;
    htab->srelgot->_raw_size += ELF_I386_REL_SIZE;
  } else {
    htab->tls_ldm_got.offset = static_cast<jorb_vma>(-1);
  }

  alloc_state st{info, false};
  elf_link_hash_traverse(&htab->elf, allocate_dynrelocs, &st);
  if (st.failed) return false;

  bool relocs = false;
  for (asection *s = dynobj->sections; s != nullptr; s = s->next) {
    if ((s->flags & SEC_LINKER_CREATED) == 0) continue;
    if (s == htab->splt || s == htab->sgot || s == htab->sgotplt) {
      // Kept as sized.
    } else if (std::strncmp(s->name, ".rel", 4) == 0) {
      // ".rel.plt" has its own tags in ".dynamic", so it does not count towards the need for
      // DT_REL.
      if (s->_raw_size != 0 && s != htab->srelplt) relocs = true;
      // Counted again as the records are written.
      s->reloc_count = 0;
    } else {
      continue;
    }
    // An empty section is removed from the output, and its contents stay null, which append_rel
    // relies on to catch a record that nobody reserved.
    if (s->_raw_size == 0) {
      _jorb_strip_section_from_output(info, s);
      continue;
    }
    // Unused slots read as R_386_NONE.
    s->contents = static_cast<jorb_byte *>(jorb_zalloc(dynobj, s->_raw_size));
    if (s->contents == nullptr) return false;
  }

  if (htab->elf.dynamic_sections_created) {
    // Most tags are entered with value 0 because addresses are not known yet;
    // elf_i386_finish_dynamic_sections rewrites ".dynamic" once the layout is done. The entries
    // must exist now, since they count towards the size of the section. DT_PLTREL and DT_RELENT
    // have constant values and are final here.
    auto add = [&](jorb_vma tag) { return jorb_elf32_add_dynamic_entry(info, tag, 0); };
    if (!info->shared && !add(DT_DEBUG)) return false;
    if (htab->splt->_raw_size != 0 &&
        (!add(DT_PLTGOT) || !add(DT_PLTRELSZ) || !jorb_elf32_add_dynamic_entry(info, DT_PLTREL, DT_REL) ||
         !add(DT_JMPREL)))
      return false;
    if (relocs) {
      if (!add(DT_REL) || !add(DT_RELSZ) || !jorb_elf32_add_dynamic_entry(info, DT_RELENT, ELF_I386_REL_SIZE))
        return false;
      // The walk over the globals is needed only if the pass over local symbols has not already
      // found a relocation in a read-only section.
      if ((info->flags & ELF_I386_DF_TEXTREL) == 0) elf_link_hash_traverse(&htab->elf, readonly_dynrelocs, info);
      if ((info->flags & ELF_I386_DF_TEXTREL) != 0 && !add(DT_TEXTREL)) return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Relocating a section.

namespace {

// Reports a relocation's failure with the symbol's name; false when the
// link is to stop.
bool report_status(jorb_link_info *info, jorb *input, asection *sec, const Elf_Internal_Rela *rel,
                   const reloc_howto_type *howto, jorb_reloc_status_type r, elf_link_hash_entry *h,
                   const Elf_Internal_Sym *sym, asection *sym_sec) {
  const char *name;
  // A local symbol's name comes from the string table. Section symbols usually have an empty name
  // there, so the section's name is reported instead.
  if (h != nullptr) {
    name = h->root.root.string;
  } else {
    name = jorb_elf_string_from_elf_section(input, elf_tdata(input)->symtab_hdr.sh_link, sym->st_name);
    if (name == nullptr) return false;
    if (*name == '\0') name = sym_sec != nullptr ? sym_sec->name : "";
  }
  if (r == jorb_reloc_overflow)
    return info->callbacks->reloc_overflow(info, name, howto->name, 0, input, sec, rel->r_offset);
  (*_jorb_error_handler)(JORB_TEXT("%s(%s+0x%lx): reloc against `%s': error %d"), jorb_archive_filename(input),
                         sec->name, static_cast<unsigned long>(rel->r_offset), name, static_cast<int>(r));
  jorb_set_error(jorb_error_bad_value);
  return false;
}

// The field's byte count for the relocatable adjustment.
unsigned int field_size(const reloc_howto_type *howto) {
  // The howto's size is a code and not a byte count: code 2 means 4 bytes. Other codes abort,
  // because the field could not be read or written correctly.
  switch (howto->size) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    default: _jorb_abort(__FILE__, __LINE__, __func__);
  }
}

jorb_vma read_field(jorb *ajorb, const jorb_byte *at, unsigned int bytes) {
  // Multi-byte fields go through the target vector, so they are read in the target's byte order
  // and not the host's. A one-byte field comes back without sign extension; the caller extends it
  // where the sign matters.
  return bytes == 1 ? at[0] : bytes == 2 ? ajorb->xvec->jorb_getx16(at) : ajorb->xvec->jorb_getx32(at);
}
void write_field(jorb *ajorb, jorb_byte *at, unsigned int bytes, jorb_vma v) {
  if (bytes == 1)
    at[0] = static_cast<jorb_byte>(v);
  else if (bytes == 2)
    ajorb->xvec->jorb_putx16(v & 0xffff, at);
  else
    ajorb->xvec->jorb_putx32(v & 0xffffffffu, at);
}

}  // namespace

jorb_boolean elf_i386_relocate_section(jorb *output, jorb_link_info *info, jorb *input, asection *input_section,
                                       jorb_byte *contents, Elf_Internal_Rela *relocs, Elf_Internal_Sym *local_syms,
                                       asection **local_sections) {
  // Applies the relocations of one input section to `contents` and writes the dynamic records
  // whose space was reserved during sizing. Each case of the switch adjusts `relocation`, and the
  // shared code at the end of the loop adds it to the field. A case that has already patched the
  // bytes, or leaves the field to the loader, sets skip_field instead.
  elf_i386_link_hash_table *htab = i386_table(info);
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(input)->symtab_hdr;
  elf_link_hash_entry **sym_hashes = elf_tdata(input)->sym_hashes;
  // After sizing the array holds GOT offsets; this cast gives it the unsigned type used for
  // offsets, where "no slot" is the largest value.
  auto *local_got_offsets = reinterpret_cast<jorb_vma *>(local_got_counts(input));
  const elf_i386_tls_segment tls = tls_of(info);
  const jorb_size_type size = input_section->_raw_size;

  Elf_Internal_Rela *rel_end = relocs + input_section->reloc_count;
  for (Elf_Internal_Rela *rel = relocs; rel < rel_end; rel++) {
    unsigned int r_type = r_type_of(rel);
    if (r_type == R_386_GNU_VTINHERIT || r_type == R_386_GNU_VTENTRY) continue;
    const int row = elf_i386_howto_row(r_type);
    if (row < 0) {
      // Newer compilers' types (R_386_GOT32X, ...) included: named, then refused.
      (*_jorb_error_handler)(JORB_TEXT("%s: invalid relocation type %d"), jorb_archive_filename(input),
                             static_cast<int>(r_type));
      jorb_set_error(jorb_error_bad_value);
      return false;
    }
    const reloc_howto_type *howto = &elf_howto_table[row];
    const unsigned long r_symndx = r_sym_of(rel);
    if (!elf_reloc_symbol_ok(input, r_symndx)) return false;

    if (info->relocateable) {
      // Only relocations against local section symbols move, with their
      // section.
      if (r_symndx < symtab_hdr->sh_info) {
        const Elf_Internal_Sym *sym = local_syms + r_symndx;
        if (ELF_ST_TYPE(sym->st_info) == STT_SECTION) {
          asection *sec = local_sections[r_symndx];
          // i386 relocations keep their addend in the field, so moving a section means adding its
          // offset there: a field of 0x10 against a section placed at 0x200 becomes 0x210. The
          // field is checked to lie inside the section before it is touched.
          if (sec != nullptr && sec->output_offset != 0) {
            const unsigned int bytes = field_size(howto);
            if (!jorb_range_within(rel->r_offset, bytes, size)) return false;
            jorb_byte *at = contents + rel->r_offset;
            write_field(input, at, bytes, read_field(input, at, bytes) + sec->output_offset);
          }
        }
      }
      continue;
    }

    elf_link_hash_entry *h = nullptr;
    const Elf_Internal_Sym *sym = nullptr;
    asection *sec = nullptr;
    jorb_vma relocation = 0;
    // Set when the symbol is defined in a section with no place in the output. Cases that take the
    // value from a GOT slot or PLT entry clear it, since the address itself is then not needed; if
    // it is still set at the end, the link fails.
    bool unresolved_reloc = false;
    if (r_symndx < symtab_hdr->sh_info) {
      sym = local_syms + r_symndx;
      sec = local_sections[r_symndx];
      const jorb_vma out = sec != nullptr && sec->output_section != nullptr ? sec->output_section->vma : 0;
      relocation = out + (sec != nullptr ? sec->output_offset : 0) + sym->st_value;
      if (sec != nullptr && ELF_ST_TYPE(sym->st_info) == STT_SECTION && (sec->flags & SEC_MERGE) != 0) {
        // The addend in the field names the entity within the merged
        // section; it moves with it.
        const unsigned int bytes = field_size(howto);
        if (!jorb_range_within(rel->r_offset, bytes, size)) return false;
        jorb_byte *where = contents + rel->r_offset;
        jorb_vma addend = read_field(input, where, bytes);
        // The addend is signed, so a one-byte field of 0xff has to count as -1 before it is used
        // for the lookup.
        if (bytes == 1) addend = static_cast<jorb_vma>(static_cast<std::int8_t>(addend));
        if (bytes == 2) addend = static_cast<jorb_vma>(static_cast<std::int16_t>(addend));
        if (bytes == 4) addend = static_cast<jorb_vma>(static_cast<std::int32_t>(addend));
        // A PC-relative field is biased by its own length: a 4-byte field of -4 refers to offset 0
        // of the target. The bias is removed for the lookup, so that it finds the right entity,
        // and put back afterwards.
        if (howto->pc_relative) addend += bytes;
        asection *msec = sec;
        Elf_Internal_Sym msym = *sym;
        // The new address of the entity is written less `relocation`, which the common code adds
        // again at the end, so the sum is the merged address. Copies of the symbol and section
        // pointer go into the lookup, leaving `sym` and `sec` as they were for error reports.
        addend = _jorb_elf_rel_local_sym(output, &msym, &msec, addend) - relocation;
        addend += msec->output_section->vma + msec->output_offset;
        if (howto->pc_relative) addend -= bytes;
        write_field(input, where, bytes, addend);
      }
    } else {
      h = sym_hashes != nullptr ? elf_follow(sym_hashes[r_symndx - symtab_hdr->sh_info]) : nullptr;
      if (h == nullptr) {
        jorb_set_error(jorb_error_bad_value);
        return false;
      }
      if (h->root.type == jorb_link_hash_defined || h->root.type == jorb_link_hash_defweak) {
        sec = h->root.u.def.section;
        if (sec->output_section == nullptr)
          unresolved_reloc = true;
        else
          relocation = h->root.u.def.value + sec->output_section->vma + sec->output_offset;
      } else if (h->root.type == jorb_link_hash_undefweak) {
        relocation = 0;
      } else if (info->shared && (!info->symbolic || info->allow_shlib_undefined) && !info->no_undefined &&
                 ELF_ST_VISIBILITY(h->other) == STV_DEFAULT) {
        relocation = 0;
      } else {
        const bool error = !info->shared || info->no_undefined || ELF_ST_VISIBILITY(h->other) != STV_DEFAULT;
        if (!info->callbacks->undefined_symbol(info, h->root.root.string, input, input_section, rel->r_offset, error))
          return false;
        relocation = 0;
      }
    }

    bool skip_field = false;  // the field stays as it is
    switch (r_type) {
      case R_386_GOT32: {
        if (htab->sgot == nullptr) _jorb_abort(__FILE__, __LINE__, __func__);
        jorb_vma off;
        if (h != nullptr) {
          off = h->got.offset;
          const bool dyn = htab->elf.dynamic_sections_created;
          if (!dyn || !finished_dynamically(info, h) ||
              (info->shared && (info->symbolic || h->dynindx == -1 || has(h, ELF_LINK_FORCED_LOCAL)) &&
               has(h, ELF_LINK_HASH_DEF_REGULAR))) {
            // The slot holds the value itself, filled once.
            if ((off & 1) != 0) {
              off &= ~static_cast<jorb_vma>(1);
            } else {
              put32(output, relocation, htab->sgot->contents + off);
              h->got.offset |= 1;
            }
          } else {
            unresolved_reloc = false;
          }
        } else {
          if (local_got_offsets == nullptr) _jorb_abort(__FILE__, __LINE__, __func__);
          off = local_got_offsets[r_symndx];
          if ((off & 1) != 0) {
            off &= ~static_cast<jorb_vma>(1);
          } else {
            put32(output, relocation, htab->sgot->contents + off);
            // The slot holds a link-time address, so in a shared object the loader must add the
            // load address. For a global symbol, the matching record is written by
            // elf_i386_finish_dynamic_symbol.
            if (info->shared)
              append_rel(output, htab->srelgot, htab->sgot->output_section->vma + htab->sgot->output_offset + off, 0,
                         R_386_RELATIVE);
            local_got_offsets[r_symndx] |= 1;
          }
        }
        // An offset of -1 means that no slot was allocated, and it becomes -2 when bit 0 is
        // cleared above. The comparison catches both values.
        if (off >= static_cast<jorb_vma>(-2)) _jorb_abort(__FILE__, __LINE__, __func__);
        relocation = htab->sgot->output_offset + off;
        break;
      }
      case R_386_GOTOFF:
        // GOTOFF, GOTPC and GOT32 use the start of the GOT's output section as their common base.
        // Code that loads the base through GOTPC can then add either of the other two values to
        // it.
        relocation -= htab->sgot->output_section->vma;
        break;
      case R_386_GOTPC:
        relocation = htab->sgot->output_section->vma;
        unresolved_reloc = false;
        break;
      case R_386_PLT32:
        // Without a PLT entry the call goes directly to the symbol, using the value computed
        // above.
        if (h != nullptr && h->plt.offset != static_cast<jorb_vma>(-1) && htab->splt != nullptr) {
          relocation = htab->splt->output_section->vma + htab->splt->output_offset + h->plt.offset;
          unresolved_reloc = false;
        }
        break;
      case R_386_32:
      case R_386_PC32: {
        if (r_symndx == 0 || (input_section->flags & SEC_ALLOC) == 0) break;
        // Must select the same relocations for which the scan and allocate_dynrelocs reserved
        // space. Selecting more makes append_rel abort when the section is full.
        const bool dynamic =
            (info->shared && (r_type != R_386_PC32 ||
                              (h != nullptr && h->dynindx != -1 && (!info->symbolic || !has(h, ELF_LINK_HASH_DEF_REGULAR))))) ||
            (!info->shared && h != nullptr && h->dynindx != -1 && !has(h, ELF_LINK_NON_GOT_REF) &&
             ((has(h, ELF_LINK_HASH_DEF_DYNAMIC) && !has(h, ELF_LINK_HASH_DEF_REGULAR)) ||
              h->root.type == jorb_link_hash_undefweak || h->root.type == jorb_link_hash_undefined));
        if (!dynamic) break;
        asection *sreloc = elf_section_data(input_section)->sreloc;
        if (sreloc == nullptr) _jorb_abort(__FILE__, __LINE__, __func__);
        const jorb_vma at = _jorb_elf_section_offset(output, info, input_section, rel->r_offset);
        bool relocate = false;
        // The section's contents may have been edited, so an input offset need not exist in the
        // output. For -1 the field is left alone as well; for -2 the value is still applied to it.
        if (at == static_cast<jorb_vma>(-1) || at == static_cast<jorb_vma>(-2)) {
          // A dropped relocation still takes its slot.
          append_rel(output, sreloc, 0, 0, R_386_NONE);
          relocate = at == static_cast<jorb_vma>(-2);
        } else {
          const jorb_vma where = at + input_section->output_section->vma + input_section->output_offset;
          if (h != nullptr && h->dynindx != -1 &&
              (r_type == R_386_PC32 || !info->shared || !info->symbolic || !has(h, ELF_LINK_HASH_DEF_REGULAR))) {
            // The loader adds the symbol's value to the addend already in the field, so the field
            // stays unchanged. With R_386_RELATIVE it adds only the load address, so the link-time
            // address must be in the field first.
            append_rel(output, sreloc, where, static_cast<unsigned long>(h->dynindx), r_type);
          } else {
            append_rel(output, sreloc, where, 0, R_386_RELATIVE);
            relocate = true;
          }
        }
        if (!relocate) skip_field = true;
        break;
      }
      case R_386_TLS_IE:
        // The instruction holds the absolute address of the GOT slot. This record corrects that
        // address at load time and is separate from the record on the slot itself.
        if (info->shared) {
          asection *sreloc = elf_section_data(input_section)->sreloc;
          if (sreloc == nullptr) _jorb_abort(__FILE__, __LINE__, __func__);
          append_rel(output, sreloc,
                     rel->r_offset + input_section->output_section->vma + input_section->output_offset, 0,
                     R_386_RELATIVE);
        }
        [[fallthrough]];
      case R_386_TLS_GD:
      case R_386_TLS_IE_32:
      case R_386_TLS_GOTIE: {
        r_type = elf_i386_tls_transition(info, r_type, h == nullptr);
        unsigned char kind = got_kind_unknown;
        if (h == nullptr && local_got_offsets != nullptr)
          kind = elf_i386_tdata(input)->local_got_tls_type[r_symndx];
        else if (h != nullptr) {
          kind = i386_entry(h)->tls_type;
          // allocate_dynrelocs gave such a symbol no GOT slot, so the access must become local
          // exec here.
          if (!info->shared && h->dynindx == -1 && got_kind_is_ie(kind)) r_type = R_386_TLS_LE_32;
        }
        if (kind == got_kind_tls_ie) kind = got_kind_tls_ie_neg;
        // The symbol is also accessed as initial exec, so its GOT entry has the initial-exec
        // layout. A general-dynamic access has to be rewritten to use that entry, because there is
        // no module id in it.
        if (r_type == R_386_TLS_GD && got_kind_is_ie(kind))
          r_type = kind == got_kind_tls_ie_pos ? R_386_TLS_GOTIE : R_386_TLS_IE_32;

        const unsigned int file_type = r_type_of(rel);
        const bool next_is_plt32 = rel + 1 < rel_end && r_type_of(rel + 1) == R_386_PLT32;
        if (r_type == R_386_TLS_LE_32) {
          JORB_ASSERT(!unresolved_reloc);
          bool ok;
          if (file_type == R_386_TLS_GD) {
            // The PLT32 record after a general-dynamic one belongs to the call which the rewrite
            // replaces. It is skipped with the sequence, since applying it would overwrite the new
            // instructions.
            ok = elf_i386_tls_gd_to_le(contents, size, rel->r_offset, next_is_plt32,
                                       static_cast<std::uint32_t>(tpoff(tls, relocation)));
            if (ok && next_is_plt32) rel++;
          } else if (file_type == R_386_TLS_IE) {
            ok = elf_i386_tls_ie_to_le(contents, size, rel->r_offset,
                                       static_cast<std::uint32_t>(0 - tpoff(tls, relocation)));
          } else {
            const jorb_vma t = tpoff(tls, relocation);
            // The sign follows the instruction the compiler wrote. With t equal to 0x10, IE_32
            // code gets 0x10, while IE and GOTIE code gets -0x10.
            ok = elf_i386_tls_gotie_to_le(contents, size, rel->r_offset,
                                          static_cast<std::uint32_t>(file_type == R_386_TLS_GOTIE ? 0 - t : t));
          }
          if (!ok) return false;
          skip_field = true;
          break;
        }

        if (htab->sgot == nullptr) _jorb_abort(__FILE__, __LINE__, __func__);
        jorb_vma off;
        if (h != nullptr) {
          off = h->got.offset;
        } else {
          if (local_got_offsets == nullptr) _jorb_abort(__FILE__, __LINE__, __func__);
          off = local_got_offsets[r_symndx];
        }
        if ((off & 1) != 0) {
          off &= ~static_cast<jorb_vma>(1);
        } else {
          if (htab->srelgot == nullptr) _jorb_abort(__FILE__, __LINE__, __func__);
          // Index 0 means that the symbol is resolved within this module. The slot then carries
          // the offset in the module as an addend for the loader, and for a named symbol it starts
          // at zero.
          const unsigned long indx = h != nullptr && h->dynindx != -1 ? static_cast<unsigned long>(h->dynindx) : 0;
          const unsigned int dr_type = r_type == R_386_TLS_GD      ? R_386_TLS_DTPMOD32
                                       : kind == got_kind_tls_ie_pos ? R_386_TLS_TPOFF
                                                                     : R_386_TLS_TPOFF32;
          jorb_byte *slot = htab->sgot->contents + off;
          const jorb_vma slot_vma = htab->sgot->output_section->vma + htab->sgot->output_offset + off;
          // The two record types want opposite signs. With dtpoff_base at 0x2000 and the symbol at
          // 0x2010, R_386_TLS_TPOFF starts from 0x10 and R_386_TLS_TPOFF32 from -0x10.
          if (dr_type == R_386_TLS_TPOFF && indx == 0)
            put32(output, relocation - dtpoff_base(tls), slot);
          else if (dr_type == R_386_TLS_TPOFF32 && indx == 0)
            put32(output, dtpoff_base(tls) - relocation, slot);
          else
            put32(output, 0, slot);
          append_rel(output, htab->srelgot, slot_vma, indx, dr_type);
          if (r_type == R_386_TLS_GD) {
            if (indx == 0) {
              JORB_ASSERT(!unresolved_reloc);
              put32(output, relocation - dtpoff_base(tls), slot + 4);
            } else {
              put32(output, 0, slot + 4);
              append_rel(output, htab->srelgot, slot_vma + 4, indx, R_386_TLS_DTPOFF32);
            }
          } else if (kind == got_kind_tls_ie_both) {
            // The second word holds the offset in the opposite sign to the first. When the index
            // is 0 no second record is written here, though one was reserved; it stays zero.
            put32(output, indx == 0 ? relocation - dtpoff_base(tls) : 0, slot + 4);
            if (indx != 0) append_rel(output, htab->srelgot, slot_vma + 4, indx, R_386_TLS_TPOFF);
          }
          if (h != nullptr)
            h->got.offset |= 1;
          else
            local_got_offsets[r_symndx] |= 1;
        }

        if (r_type == file_type) {
          relocation = htab->sgot->output_offset + off;
          // In the combined layout the first word serves IE_32 and the second serves IE and GOTIE,
          // so the latter two move 4 bytes on.
          if ((r_type == R_386_TLS_IE || r_type == R_386_TLS_GOTIE) && kind == got_kind_tls_ie_both) relocation += 4;
          // IE code addresses the slot absolutely, not relative to the GOT register, so the base
          // is added back.
          if (r_type == R_386_TLS_IE) relocation += htab->sgot->output_section->vma;
          unresolved_reloc = false;
        } else {
          // General dynamic rewritten to initial exec through the slot.
          const bool gotie = r_type == R_386_TLS_GOTIE;
          const jorb_vma slot_off =
              htab->sgot->output_offset + off + (gotie && kind == got_kind_tls_ie_both ? 4 : 0);
          if (!elf_i386_tls_gd_to_ie(contents, size, rel->r_offset, next_is_plt32, gotie,
                                     static_cast<std::uint32_t>(slot_off)))
            return false;
          if (next_is_plt32) rel++;
          skip_field = true;
        }
        break;
      }
      case R_386_TLS_LDM:
        // An executable knows its own TLS block, so the module lookup is rewritten away together
        // with the call that follows it, and no GOT pair is used.
        if (!info->shared) {
          const bool next_is_plt32 = rel + 1 < rel_end && r_type_of(rel + 1) == R_386_PLT32;
          if (!elf_i386_tls_ld_to_le(contents, size, rel->r_offset, next_is_plt32)) return false;
          if (next_is_plt32) rel++;
          skip_field = true;
          break;
        }
        if (htab->sgot == nullptr) _jorb_abort(__FILE__, __LINE__, __func__);
        {
          jorb_vma off = htab->tls_ldm_got.offset;
          // The pair is filled by the first relocation that reaches it. Bit 0 of the shared offset
          // marks this, as it does for the slots of symbols.
          if ((off & 1) != 0) {
            off &= ~static_cast<jorb_vma>(1);
          } else {
            put32(output, 0, htab->sgot->contents + off);
            put32(output, 0, htab->sgot->contents + off + 4);
            append_rel(output, htab->srelgot, htab->sgot->output_section->vma + htab->sgot->output_offset + off, 0,
                       R_386_TLS_DTPMOD32);
            htab->tls_ldm_got.offset |= 1;
          }
          relocation = htab->sgot->output_offset + off;
          unresolved_reloc = false;
        }
        break;
      case R_386_TLS_LDO_32:
        // In an executable the code around this field was changed to work from the thread pointer,
        // so the offset must be taken from there as well. Data, such as debug information, keeps
        // the offset within the TLS block.
        if (info->shared || (input_section->flags & SEC_CODE) == 0)
          relocation -= dtpoff_base(tls);
        else
          relocation = 0 - tpoff(tls, relocation);
        break;
      case R_386_TLS_LE_32:
      case R_386_TLS_LE:
        if (info->shared) {
          asection *sreloc = elf_section_data(input_section)->sreloc;
          if (sreloc == nullptr) _jorb_abort(__FILE__, __LINE__, __func__);
          const unsigned long indx = h != nullptr && h->dynindx != -1 ? static_cast<unsigned long>(h->dynindx) : 0;
          append_rel(output, sreloc, rel->r_offset + input_section->output_section->vma + input_section->output_offset,
                     indx, r_type == R_386_TLS_LE_32 ? R_386_TLS_TPOFF32 : R_386_TLS_TPOFF);
          // For a named symbol the loader computes the offset and the field keeps its addend.
          // Otherwise the field gets the offset inside this module's TLS block, with the sign that
          // the record type expects, and the loader completes it.
          if (indx != 0) {
            skip_field = true;
          } else if (r_type == R_386_TLS_LE_32) {
            relocation = dtpoff_base(tls) - relocation;
          } else {
            relocation = relocation - dtpoff_base(tls);
          }
        } else if (r_type == R_386_TLS_LE_32) {
          relocation = tpoff(tls, relocation);
        } else {
          relocation = 0 - tpoff(tls, relocation);
        }
        break;
      default:
        break;
    }
    // Must come before the unresolved check: a field left to the loader may refer to a symbol with
    // no address at link time.
    if (skip_field) continue;

    // Debug sections may refer to symbols defined in shared libraries, whose address is unknown
    // here. This is tolerated, because the field is not used when the program runs.
    if (unresolved_reloc &&
        !((input_section->flags & SEC_DEBUGGING) != 0 && h != nullptr && has(h, ELF_LINK_HASH_DEF_DYNAMIC))) {
      (*_jorb_error_handler)(JORB_TEXT("%s(%s+0x%lx): unresolvable relocation against symbol `%s'"),
                             jorb_archive_filename(input), input_section->name,
                             static_cast<unsigned long>(rel->r_offset), h != nullptr ? h->root.root.string : "");
      jorb_set_error(jorb_error_bad_value);
      return false;
    }

    // The addend argument is 0 because the real addend already sits in the field and is added from
    // there.
    const jorb_reloc_status_type r =
        _jorb_final_link_relocate(howto, input, input_section, contents, rel->r_offset, relocation, 0);
    if (r != jorb_reloc_ok && !report_status(info, input, input_section, rel, howto, r, h, sym, sec)) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Finishing.

jorb_boolean elf_i386_finish_dynamic_symbol(jorb *output, jorb_link_info *info, elf_link_hash_entry *h,
                                            Elf_Internal_Sym *sym) {
  // Writes what depends on the symbol's final dynamic index: its PLT entry, its normal GOT slot
  // and its copy relocation. It also adjusts `sym`, the entry that goes into the dynamic symbol
  // table.
  elf_i386_link_hash_table *htab = i386_table(info);
  if (h->plt.offset != static_cast<jorb_vma>(-1)) {
    if (h->dynindx == -1 || htab->splt == nullptr || htab->sgotplt == nullptr || htab->srelplt == nullptr)
      _jorb_abort(__FILE__, __LINE__, __func__);
    const jorb_vma plt_vma = htab->splt->output_section->vma + htab->splt->output_offset;
    const jorb_vma got_plt_vma = htab->sgotplt->output_section->vma + htab->sgotplt->output_offset;
    const elf_i386_plt_slot slot = elf_i386_plt_slot_of(h->plt.offset);
    // The returned address is stored in the symbol's ".got.plt" word, so the first call through
    // the entry comes back to its push instruction and reaches the resolver. The loader later
    // replaces the word by the function's address through the R_386_JUMP_SLOT record.
    const jorb_vma push = elf_i386_install_plt_entry(htab->splt->contents + h->plt.offset, info->shared, plt_vma,
                                                     h->plt.offset, got_plt_vma);
    const jorb_vma got_word = slot.got_index * ELF_I386_GOT_ENTRY_SIZE;
    put32(output, push, htab->sgotplt->contents + got_word);
    // The record goes to a fixed place and not through append_rel, because the PLT entry names its
    // record by position and symbols may be finished in a different order.
    elf_i386_put_rel(htab->srelplt->contents + slot.reloc_offset, got_plt_vma + got_word,
                     static_cast<unsigned long>(h->dynindx), R_386_JUMP_SLOT);
    // The symbol is marked undefined so that the loader looks for the real definition, while its
    // value may still be the PLT address that function pointers use.
    if (!has(h, ELF_LINK_HASH_DEF_REGULAR)) sym->st_shndx = SHN_UNDEF;
  }

  const unsigned char kind = i386_entry(h)->tls_type;
  // Thread-local slots were completed by elf_i386_relocate_section together with their records, so
  // only normal slots are left.
  if (h->got.offset != static_cast<jorb_vma>(-1) && kind != got_kind_tls_gd && !got_kind_is_ie(kind)) {
    if (htab->sgot == nullptr || htab->srelgot == nullptr) _jorb_abort(__FILE__, __LINE__, __func__);
    const jorb_vma off = h->got.offset & ~static_cast<jorb_vma>(1);
    const jorb_vma where = htab->sgot->output_section->vma + htab->sgot->output_offset + off;
    // The same test as for R_386_GOT32. Where it holds, the slot has been filled already, as bit 0
    // shows, and needs just the load address added; otherwise it is zeroed and bound by name. If
    // the two tests drift apart, the assertions fail.
    if (info->shared && (info->symbolic || h->dynindx == -1 || has(h, ELF_LINK_FORCED_LOCAL)) &&
        has(h, ELF_LINK_HASH_DEF_REGULAR)) {
      JORB_ASSERT((h->got.offset & 1) != 0);
      append_rel(output, htab->srelgot, where, 0, R_386_RELATIVE);
    } else {
      JORB_ASSERT((h->got.offset & 1) == 0);
      put32(output, 0, htab->sgot->contents + off);
      append_rel(output, htab->srelgot, where, static_cast<unsigned long>(h->dynindx), R_386_GLOB_DAT);
    }
  }

  if (has(h, ELF_LINK_HASH_NEEDS_COPY)) {
    if (h->dynindx == -1 ||
        (h->root.type != jorb_link_hash_defined && h->root.type != jorb_link_hash_defweak) || htab->srelbss == nullptr)
      _jorb_abort(__FILE__, __LINE__, __func__);
    // The symbol was moved to ".dynbss", so the address given here is that of the executable's
    // copy, into which the loader copies the library's initial bytes.
    append_rel(output, htab->srelbss,
               h->root.u.def.value + h->root.u.def.section->output_section->vma + h->root.u.def.section->output_offset,
               static_cast<unsigned long>(h->dynindx), R_386_COPY);
  }

  if (std::strcmp(h->root.root.string, "_DYNAMIC") == 0 ||
      std::strcmp(h->root.root.string, "_GLOBAL_OFFSET_TABLE_") == 0)
    sym->st_shndx = SHN_ABS;
  return true;
}

// Runs when the output addresses are known and fills in what belongs to no single symbol: the
// values in ".dynamic", the first PLT entry and the header of ".got.plt".
jorb_boolean elf_i386_finish_dynamic_sections(jorb *output, jorb_link_info *info) {
  elf_i386_link_hash_table *htab = i386_table(info);
  jorb *dynobj = htab->elf.dynobj;
  asection *sdyn = dynobj != nullptr ? jorb_get_section_by_name(dynobj, ".dynamic") : nullptr;

  if (htab->elf.dynamic_sections_created) {
    if (sdyn == nullptr || htab->sgot == nullptr) _jorb_abort(__FILE__, __LINE__, __func__);
    elf_i386_dynamic_values v{};
    v.got_vma = htab->sgotplt != nullptr ? htab->sgotplt->output_section->vma + htab->sgotplt->output_offset
                                         : htab->sgot->output_section->vma;
    if (htab->srelplt != nullptr && htab->srelplt->output_section != nullptr) {
      v.have_rel_plt = true;
      v.rel_plt_vma = htab->srelplt->output_section->vma + htab->srelplt->output_offset;
      v.rel_plt_size = htab->srelplt->_raw_size;
    }
    elf_i386_rewrite_dynamic(output, sdyn->contents, sdyn->_raw_size, v);

    // An empty PLT was given no contents during sizing, so there is no stub to write.
    if (htab->splt != nullptr && htab->splt->_raw_size != 0) {
      const jorb_vma got_plt_vma = htab->sgotplt->output_section->vma + htab->sgotplt->output_offset;
      elf_i386_install_plt0(htab->splt->contents, info->shared, got_plt_vma);
      elf_section_data(htab->splt->output_section)->this_hdr.sh_entsize = 4;
    }
  }
  // Kept outside the dynamic case because a static link can have a GOT too. Its header then gets 0
  // in place of the address of ".dynamic".
  if (htab->sgotplt != nullptr && htab->sgotplt->_raw_size != 0) {
    const jorb_vma dynamic_vma = sdyn != nullptr ? sdyn->output_section->vma + sdyn->output_offset : 0;
    elf_i386_install_got_header(htab->sgotplt->contents, dynamic_vma);
    elf_section_data(htab->sgotplt->output_section)->this_hdr.sh_entsize = 4;
  }
  return true;
}
