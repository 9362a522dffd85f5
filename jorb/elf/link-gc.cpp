// Section garbage collection of the ELF linker: sections reached through
// relocations from the kept ones stay, the others are excluded; virtual
// tables keep only the functions of slots some code uses.  Also the
// discarding of stabs and exception frames of discarded code, and the GOT
// offsets of back ends that count references.
#include "jorb/elf/elf-link.h"
#include "jorb/records-ahead.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace {

bool is_defined_state(jorb_link_hash_type t) { return t == jorb_link_hash_defined || t == jorb_link_hash_defweak; }

unsigned int r_sym_shift(jorb *ajorb) { return get_elf_backend_data(ajorb)->s->arch_size == 64 ? 32 : 8; }

using mark_hook_fn = asection *(*)(asection *, jorb_link_info *, Elf_Internal_Rela *, elf_link_hash_entry *,
                                   Elf_Internal_Sym *);

bool elf_gc_mark(jorb_link_info *info, asection *sec, mark_hook_fn gc_mark_hook) {
  // An explicit stack: long chains of references must not exhaust the
  // program's own.
  std::vector<asection *> work;
  sec->gc_mark = 1;
  work.push_back(sec);
  bool ret = true;
  while (!work.empty()) {
    asection *s = work.back();
    work.pop_back();
    asection *group_sec = elf_next_in_group(s);
    if (group_sec != nullptr && !group_sec->gc_mark) {
      group_sec->gc_mark = 1;
      work.push_back(group_sec);
    }
    if ((s->flags & SEC_RELOC) == 0 || s->reloc_count == 0) continue;
    jorb *input = s->owner;
    const elf_local_count lc = elf_local_symbol_count(input);
    bool read = false;
    Elf_Internal_Sym *isym = elf_link_local_symbols(input, lc.locsymcount, &read);
    if (isym == nullptr && lc.locsymcount != 0) return false;
    // A mapped file's relocations are read again where they lie when the
    // link needs them; kept, they would be a copy of them all.
    Elf_Internal_Rela *relstart =
        elf_link_read_relocs(input, s, nullptr, nullptr, info->keep_memory && jorb_mapping_of(input) == nullptr);
    if (relstart == nullptr) {
      ret = false;
    } else {
      const unsigned int shift = r_sym_shift(input);
      const std::size_t nrel = static_cast<std::size_t>(s->reloc_count) * get_elf_backend_data(input)->s->int_rels_per_ext_rel;
      elf_link_hash_entry **sym_hashes = elf_tdata(input)->sym_hashes;
      const std::size_t nsyms = static_cast<std::size_t>(elf_tdata(input)->symtab_hdr.sh_size /
                                                         get_elf_backend_data(input)->s->sizeof_sym);
      for (std::size_t k = 0; k < nrel; k++) {
        Elf_Internal_Rela *rel = &relstart[k];
        std::size_t r_symndx = static_cast<std::size_t>(rel->r_info >> shift);
        if (r_symndx == 0) continue;
        asection *rsec;
        bool global = r_symndx >= lc.locsymcount ||
                      (elf_tdata(input)->bad_symtab && ELF_ST_BIND(isym[r_symndx].st_info) != STB_LOCAL);
        if (global) {
          if (sym_hashes == nullptr || r_symndx < lc.extsymoff || r_symndx >= nsyms) continue;
          // A global the table never took (a damaged input) leads nowhere.
          elf_link_hash_entry *h = sym_hashes[r_symndx - lc.extsymoff];
          if (h == nullptr) continue;
          rsec = (*gc_mark_hook)(s, info, rel, h, nullptr);
        } else {
          rsec = (*gc_mark_hook)(s, info, rel, nullptr, &isym[r_symndx]);
        }
        if (rsec == nullptr || rsec->gc_mark) continue;
        rsec->gc_mark = 1;
        // Sections a back end made up for special symbol indices have no
        // ELF data and nothing to follow.
        if (rsec->owner != nullptr && is_elf_handle(rsec->owner) && elf_section_data(rsec) != nullptr)
          work.push_back(rsec);
      }
      if (elf_section_data(s)->relocs != relstart) std::free(relstart);
    }
    elf_link_release_local_symbols(info, input, isym, read, lc.locsymcount);
  }
  return ret;
}

struct sweep_counter {
  unsigned long count;
};

jorb_boolean elf_gc_sweep_symbol(elf_link_hash_entry *h, void *data) {
  auto *c = static_cast<sweep_counter *>(data);
  if (h->root.type == jorb_link_hash_warning) h = elf_entry(h->root.u.i.link);
  if (h->dynindx != -1 &&
      (!is_defined_state(h->root.type) || h->root.u.def.section->gc_mark))
    h->dynindx = static_cast<std::int32_t>(c->count++);
  return true;
}

bool elf_gc_sweep(jorb_link_info *info,
                  jorb_boolean (*gc_sweep_hook)(jorb *, jorb_link_info *, asection *, const Elf_Internal_Rela *)) {
  for (jorb *sub = info->input_jorbs; sub != nullptr; sub = sub->link_next) {
    if (!is_elf_handle(sub)) continue;
    for (asection *o = sub->sections; o != nullptr; o = o->next) {
      if ((o->flags & (SEC_DEBUGGING | SEC_LINKER_CREATED)) != 0) o->gc_mark = 1;
      if (o->gc_mark || (o->flags & SEC_EXCLUDE) != 0) continue;
      o->flags |= SEC_EXCLUDE;
      if (gc_sweep_hook != nullptr && (o->flags & SEC_RELOC) != 0 && o->reloc_count > 0) {
        Elf_Internal_Rela *internal =
            elf_link_read_relocs(sub, o, nullptr, nullptr, info->keep_memory && jorb_mapping_of(sub) == nullptr);
        if (internal == nullptr) return false;
        jorb_boolean r = (*gc_sweep_hook)(sub, info, o, internal);
        if (elf_section_data(o)->relocs != internal) std::free(internal);
        if (!r) return false;
      }
    }
  }
  sweep_counter c{0};
  elf_link_hash_traverse(elf_hash_table(info), elf_gc_sweep_symbol, &c);
  elf_hash_table(info)->dynsymcount = c.count;
  return true;
}

// Far beyond any real table of virtual functions.
constexpr jorb_vma max_vtable_bytes = jorb_vma{1} << 24;

struct vtable_ok {
  bool ok;
};

jorb_boolean elf_gc_propagate_vtable_entries_used(elf_link_hash_entry *h, void *data) {
  if (h->root.type == jorb_link_hash_warning) h = elf_entry(h->root.u.i.link);
  if (h->vtable_parent == nullptr || h->vtable_parent == ELF_VTABLE_NO_PARENT) return true;
  if (h->vtable_entries_used != nullptr && h->vtable_entries_used[-1]) return true;
  // Parents first; a chain is walked with a loop, not recursion.
  std::vector<elf_link_hash_entry *> chain;
  for (elf_link_hash_entry *x = h; x != nullptr && x != ELF_VTABLE_NO_PARENT && x->vtable_parent != nullptr &&
                                   x->vtable_parent != ELF_VTABLE_NO_PARENT;
       x = x->vtable_parent) {
    if (x->vtable_entries_used != nullptr && x->vtable_entries_used[-1]) break;
    if (chain.size() > 100000) break;  // a cycle in bad input
    bool seen = false;
    for (elf_link_hash_entry *y : chain) seen = seen || y == x;
    if (seen) break;
    chain.push_back(x);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    elf_link_hash_entry *e = *it;
    elf_link_hash_entry *parent = e->vtable_parent;
    if (e->vtable_entries_used == nullptr) {
      e->vtable_entries_used = parent->vtable_entries_used;
      e->vtable_entries_size = parent->vtable_entries_size;
      continue;
    }
    e->vtable_entries_used[-1] = true;
    if (parent->vtable_entries_used == nullptr) continue;
    unsigned int file_align = 4;
    if (is_defined_state(e->root.type) && e->root.u.def.section->owner != nullptr &&
        is_elf_handle(e->root.u.def.section->owner))
      file_align = get_elf_backend_data(e->root.u.def.section->owner)->s->file_align;
    std::size_t n = parent->vtable_entries_size / file_align;
    std::size_t own = e->vtable_entries_size / file_align + 1;
    for (std::size_t k = 0; k < n && k < own; k++)
      if (parent->vtable_entries_used[k]) e->vtable_entries_used[k] = true;
  }
  (void)data;
  return true;
}

jorb_boolean elf_gc_smash_unused_vtentry_relocs(elf_link_hash_entry *h, void *data) {
  auto *okp = static_cast<vtable_ok *>(data);
  if (h->root.type == jorb_link_hash_warning) h = elf_entry(h->root.u.i.link);
  if (h->vtable_parent == nullptr) return true;
  JORB_ASSERT(is_defined_state(h->root.type));
  if (!is_defined_state(h->root.type)) return true;
  asection *sec = h->root.u.def.section;
  jorb_vma hstart = h->root.u.def.value, hend = hstart + h->size;
  Elf_Internal_Rela *relstart = elf_link_read_relocs(sec->owner, sec, nullptr, nullptr, true);
  if (relstart == nullptr) {
    okp->ok = false;
    return false;
  }
  const elf_size_info *sz = get_elf_backend_data(sec->owner)->s;
  const unsigned int file_align = sz->file_align;
  const std::size_t nrel = static_cast<std::size_t>(sec->reloc_count) * sz->int_rels_per_ext_rel;
  for (std::size_t k = 0; k < nrel; k++) {
    Elf_Internal_Rela *rel = &relstart[k];
    if (rel->r_offset < hstart || rel->r_offset >= hend) continue;
    jorb_vma entry = (rel->r_offset - hstart) / file_align;
    if (h->vtable_entries_used != nullptr && entry <= h->vtable_entries_size / file_align &&
        h->vtable_entries_used[entry])
      continue;
    rel->r_offset = 0;
    rel->r_info = 0;
    rel->r_addend = 0;
  }
  return true;
}

jorb_boolean elf_gc_sections(jorb *output, jorb_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  if (!bed->can_gc_sections || info->relocateable || info->emitrelocations || !is_elf_hash_table(info) ||
      elf_hash_table(info)->dynamic_sections_created)
    return true;
  vtable_ok ok{true};
  elf_link_hash_traverse(elf_hash_table(info), elf_gc_propagate_vtable_entries_used, &ok);
  if (!ok.ok) return false;
  elf_link_hash_traverse(elf_hash_table(info), elf_gc_smash_unused_vtentry_relocs, &ok);
  if (!ok.ok) return false;

  mark_hook_fn gc_mark_hook = bed->gc_mark_hook;
  for (jorb *sub = info->input_jorbs; sub != nullptr; sub = sub->link_next) {
    if (!is_elf_handle(sub) || sub->format != jorb_object) continue;
    for (asection *o = sub->sections; o != nullptr; o = o->next) {
      // Constructor and destructor arrays are reached by the start code
      // through their bounds, never by a relocation: a script that places
      // them without KEEP, or leaves them orphans, must not lose them.
      const unsigned int type = elf_section_data(o)->this_hdr.sh_type;
      const bool keep = (o->flags & SEC_KEEP) != 0 || type == SHT_INIT_ARRAY || type == SHT_FINI_ARRAY ||
                        type == SHT_PREINIT_ARRAY;
      if (keep && !o->gc_mark && gc_mark_hook != nullptr && !elf_gc_mark(info, o, gc_mark_hook))
        return false;
      else if (keep)
        o->gc_mark = 1;
    }
  }
  return elf_gc_sweep(info, bed->gc_sweep_hook);
}

jorb_boolean elf_gc_record_vtinherit(jorb *input, asection *sec, elf_link_hash_entry *h, jorb_vma offset) {
  elf_obj_tdata *t = elf_tdata(input);
  const elf_size_info *sz = get_elf_backend_data(input)->s;
  std::size_t symcount = static_cast<std::size_t>(t->symtab_hdr.sh_size / sz->sizeof_sym);
  std::size_t extsymcount = t->bad_symtab ? symcount : (symcount > t->symtab_hdr.sh_info ? symcount - t->symtab_hdr.sh_info : 0);
  elf_link_hash_entry *child = nullptr;
  for (std::size_t i = 0; t->sym_hashes != nullptr && i < extsymcount; i++) {
    elf_link_hash_entry *e = t->sym_hashes[i];
    if (e != nullptr && is_defined_state(e->root.type) && e->root.u.def.section == sec && e->root.u.def.value == offset) {
      child = e;
      break;
    }
  }
  if (child == nullptr) {
    (*_jorb_error_handler)(JORB_TEXT("%s: %s+%lu: No symbol found for INHERIT"), jorb_archive_filename(input),
                           sec->name, static_cast<unsigned long>(offset));
    jorb_set_error(jorb_error_invalid_operation);
    return false;
  }
  child->vtable_parent = h != nullptr ? h : ELF_VTABLE_NO_PARENT;
  return true;
}

jorb_boolean elf_gc_record_vtentry(jorb *input, asection *sec, elf_link_hash_entry *h, jorb_vma addend) {
  const unsigned int file_align = get_elf_backend_data(input)->s->file_align;
  // A table entry is named through the table's global symbol; the slot
  // array is sized by the offset, which a damaged file can make huge.
  if (h == nullptr) {
    (*_jorb_error_handler)(JORB_TEXT("%s: %s: vtable entry relocation against a local symbol"),
                           jorb_archive_filename(input), sec->name);
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  if (addend > max_vtable_bytes) {
    (*_jorb_error_handler)(JORB_TEXT("%s: %s: vtable entry offset %lu out of range"), jorb_archive_filename(input),
                           sec->name, static_cast<unsigned long>(addend));
    jorb_set_error(jorb_error_bad_value);
    return false;
  }
  if (addend >= h->vtable_entries_size) {
    jorb_size_type size = h->root.type == jorb_link_hash_undefined ? addend : h->size;
    if (size < addend) size = addend;
    jorb_size_type slots = size / file_align + 1;
    jorb_size_type bytes = (slots + 1) * sizeof(jorb_boolean);
    jorb_boolean *base;
    if (h->vtable_entries_used == nullptr) {
      base = static_cast<jorb_boolean *>(jorb_zmalloc(bytes));
      if (base == nullptr) return false;
    } else {
      jorb_size_type oldslots = h->vtable_entries_size / file_align + 1;
      base = static_cast<jorb_boolean *>(jorb_realloc(h->vtable_entries_used - 1, bytes));
      if (base == nullptr) return false;
      std::memset(base + 1 + oldslots, 0, static_cast<std::size_t>(slots - oldslots) * sizeof(jorb_boolean));
    }
    h->vtable_entries_used = base + 1;
    h->vtable_entries_size = static_cast<std::uint32_t>(size);
  }
  h->vtable_entries_used[addend / file_align] = true;
  return true;
}

}  // namespace

jorb_boolean elf_gc_common_finalize_got_offsets(jorb *output, jorb_link_info *info) {
  const elf_backend_data *bed = get_elf_backend_data(output);
  const unsigned int word = bed->s->arch_size / 8;
  jorb_vma gotoff = bed->want_got_plt ? 0 : bed->got_header_size;
  for (jorb *i = info->input_jorbs; i != nullptr; i = i->link_next) {
    if (!is_elf_handle(i) || i->format != jorb_object) continue;
    auto *local_got = static_cast<jorb_signed_vma *>(elf_tdata(i)->local_got);
    if (local_got == nullptr) continue;
    std::size_t n = elf_local_symbol_count(i).locsymcount;
    for (std::size_t j = 0; j < n; j++) {
      if (local_got[j] > 0) {
        local_got[j] = static_cast<jorb_signed_vma>(gotoff);
        gotoff += word;
      } else {
        local_got[j] = -1;
      }
    }
  }
  struct walk {
    jorb_vma off;
    unsigned int word;
  } w{gotoff, word};
  elf_link_hash_traverse(
      elf_hash_table(info),
      [](elf_link_hash_entry *h, void *data) -> jorb_boolean {
        auto *ww = static_cast<walk *>(data);
        if (h->root.type == jorb_link_hash_warning) h = elf_entry(h->root.u.i.link);
        if (h->got.refcount > 0) {
          h->got.offset = ww->off;
          ww->off += ww->word;
        } else {
          h->got.offset = ~jorb_vma{0};
        }
        return true;
      },
      &w);
  return true;
}

jorb_boolean elf_reloc_symbol_deleted_p(jorb_vma offset, void *cookie_) {
  auto *rcookie = static_cast<elf_reloc_cookie *>(cookie_);
  if (auto *complete = rcookie->complete) {
    rcookie->complete = nullptr;
    (*complete)(rcookie);
  }
  if (rcookie->bad_symtab) {
    // A mixed symbol table may come with relocations in any order; sorted
    // ones (the usual case) are searched rather than scanned from the start
    // each time.
    if (rcookie->checked_rels != rcookie->rels) {
      rcookie->checked_rels = rcookie->rels;
      rcookie->rels_sorted = std::is_sorted(rcookie->rels, rcookie->relend,
                                            [](const Elf_Internal_Rela &a, const Elf_Internal_Rela &b) {
                                              return a.r_offset < b.r_offset;
                                            });
    }
    if (rcookie->rels_sorted) {
      // Callers ask in ascending order: step on from the last answer, and
      // search only when asked about an earlier offset.
      Elf_Internal_Rela *r = rcookie->rel;
      if (r == nullptr || r < rcookie->rels || r > rcookie->relend || (r > rcookie->rels && r[-1].r_offset >= offset))
        r = std::lower_bound(rcookie->rels, rcookie->relend, offset,
                             [](const Elf_Internal_Rela &x, jorb_vma o) { return x.r_offset < o; });
      else
        while (r < rcookie->relend && r->r_offset < offset) r++;
      rcookie->rel = r;
    } else
      rcookie->rel = rcookie->rels;
  }
  const bool scan_all = rcookie->bad_symtab && !rcookie->rels_sorted;
  const jorb_size_type nsyms = elf_tdata(rcookie->ajorb)->symtab_hdr.sh_entsize != 0
                                   ? elf_tdata(rcookie->ajorb)->symtab_hdr.sh_size /
                                         elf_tdata(rcookie->ajorb)->symtab_hdr.sh_entsize
                                   : 0;
  // Callers ask about offsets in order, one or two relocations each: those
  // of the relocations a few places on are asked for now.
  // (Only what will be read: a global's entry not when the deleted ones are
  // known, a local's symbol not when the input's locals are all kept.)
  if (!scan_all && rcookie->rel != nullptr && rcookie->rel >= rcookie->rels) {
    const Elf_Internal_Rela *r = rcookie->rel;
    if (rcookie->relend - r > 16) {
      elf_prefetch_reloc_slot(rcookie->sym_hashes, rcookie->extsymoff, nsyms, r + 16, rcookie->r_sym_shift);
      if (const std::size_t ahead = static_cast<std::size_t>(r[16].r_info >> rcookie->r_sym_shift);
          !rcookie->locals_kept && rcookie->locsyms != nullptr && ahead < rcookie->locsymcount)
        __builtin_prefetch(&rcookie->locsyms[ahead]);
    }
    if (rcookie->relend - r > 8 && rcookie->deleted_globals == nullptr)
      elf_prefetch_reloc_entry(rcookie->sym_hashes, rcookie->extsymoff, nsyms, r + 8, rcookie->r_sym_shift);
  }
  for (; rcookie->rel < rcookie->relend; rcookie->rel++) {
    if (rcookie->rel->r_offset != offset) {
      if (!scan_all && rcookie->rel->r_offset > offset) return false;
      continue;
    }
    std::size_t r_symndx = static_cast<std::size_t>(rcookie->rel->r_info >> rcookie->r_sym_shift);
    if (r_symndx == 0) return true;
    // An index from the file past its symbol table names nothing.
    if (r_symndx >= nsyms) return false;
    // A local of an input that discards nothing is kept, whatever its entry
    // says (and a global before extsymoff is never looked at).
    if (rcookie->locals_kept && r_symndx < rcookie->locsymcount && r_symndx < rcookie->extsymoff) return false;
    if (r_symndx >= rcookie->locsymcount ||
        (rcookie->locsyms != nullptr && ELF_ST_BIND(rcookie->locsyms[r_symndx].st_info) != STB_LOCAL)) {
      if (rcookie->sym_hashes == nullptr || r_symndx < rcookie->extsymoff) return false;
      if (const auto *deleted = rcookie->deleted_globals)
        return !deleted->empty() &&
               std::binary_search(deleted->begin(), deleted->end(), rcookie->sym_hashes[r_symndx - rcookie->extsymoff],
                                  std::less<const elf_link_hash_entry *>());
      elf_link_hash_entry *h = elf_follow(rcookie->sym_hashes[r_symndx - rcookie->extsymoff]);
      return h != nullptr && is_defined_state(h->root.type) && elf_discarded_section(h->root.u.def.section);
    }
    if (rcookie->locsyms == nullptr) return false;
    Elf_Internal_Sym *isym = &rcookie->locsyms[r_symndx];
    if (isym->st_shndx < SHN_LORESERVE || isym->st_shndx > SHN_HIRESERVE) {
      asection *isec = jorb_section_from_elf_index(rcookie->ajorb, isym->st_shndx);
      if (isec != nullptr && elf_discarded_section(isec)) return true;
    }
    return false;
  }
  return false;
}

namespace {

bool discards_a_section(const jorb *input) {
  for (const asection *s = input->sections; s != nullptr; s = s->next)
    if (elf_discarded_section(s)) return true;
  return false;
}

// The cookie of elf_discard_info for one input, with what it finds only when
// a relocation is first asked about: the globals defined in discarded
// sections (found once for every input), the input's locals and whether any
// of them lies in a discarded section.
struct discard_cookie : elf_reloc_cookie {
  jorb_link_info *info = nullptr;
  std::vector<const elf_link_hash_entry *> *deleted = nullptr;
  bool *deleted_known = nullptr;
  bool read = false;    // the locals were read for it, to be released
  bool failed = false;  // they could not be read
};

void complete_discard_cookie(elf_reloc_cookie *c) {
  auto *cookie = static_cast<discard_cookie *>(c);
  // Nothing here discards a section or moves a symbol, so the deleted
  // symbols are known once.  Few globals are defined in discarded sections,
  // and those that are, are looked up among them: every procedure
  // descriptor and frame names a global, whose entries lie scattered.
  if (!*cookie->deleted_known) {
    *cookie->deleted_known = true;
    bool any_discarded = false;
    for (jorb *input = cookie->info->input_jorbs; input != nullptr && !any_discarded; input = input->link_next)
      any_discarded = discards_a_section(input);
    if (any_discarded) {
      for (const jorb_hash_entry *e : jorb_hash_collect(
               &elf_hash_table(cookie->info)->root.table,
               [](const jorb_hash_entry *e, const void *) {
                 const elf_link_hash_entry *h = elf_follow(const_cast<elf_link_hash_entry *>(
                     reinterpret_cast<const elf_link_hash_entry *>(e)));
                 return h != nullptr && is_defined_state(h->root.type) && elf_discarded_section(h->root.u.def.section);
               },
               nullptr))
        cookie->deleted->push_back(reinterpret_cast<const elf_link_hash_entry *>(e));
      std::sort(cookie->deleted->begin(), cookie->deleted->end(), std::less<const elf_link_hash_entry *>());
    }
  }
  cookie->deleted_globals = cookie->deleted;
  jorb *input = cookie->ajorb;
  cookie->locsyms = elf_link_local_symbols(input, cookie->locsymcount, &cookie->read);
  if (cookie->locsyms == nullptr && cookie->locsymcount != 0) {
    cookie->failed = true;
    return;
  }
  // Whether any local is defined in a discarded section (most inputs
  // discard nothing, or only sections no symbol is defined in).
  cookie->locals_kept = true;
  if (discards_a_section(input))
    for (std::size_t k = 0; k < cookie->locsymcount && cookie->locals_kept; k++) {
      const Elf_Internal_Sym &isym = cookie->locsyms[k];
      if (ELF_ST_BIND(isym.st_info) != STB_LOCAL || (isym.st_shndx >= SHN_LORESERVE && isym.st_shndx <= SHN_HIRESERVE))
        continue;
      const asection *isec = jorb_section_from_elf_index(input, isym.st_shndx);
      cookie->locals_kept = isec == nullptr || !elf_discarded_section(isec);
    }
}

jorb_boolean elf_discard_info(jorb *output, jorb_link_info *info) {
  if (info->traditional_format || info->hash->creator->flavour != jorb_target_elf_flavour || !is_elf_hash_table(info))
    return false;
  bool ret = false;
  std::vector<const elf_link_hash_entry *> deleted_globals;
  bool deleted_known = false;
  std::vector<jorb *> inputs;
  for (jorb *input = info->input_jorbs; input != nullptr; input = input->link_next)
    if (is_elf_handle(input) && input->format == jorb_object && (input->flags & DYNAMIC) == 0) inputs.push_back(input);
  // Most inputs of a big link have nothing here: their records are asked
  // for ahead, not waited for one by one.
  const jorb_records_ahead ahead(inputs);
  for (std::size_t k = 0; k < inputs.size(); k++) {
    ahead.at(k);
    jorb *input = inputs[k];
    const elf_backend_data *bed = get_elf_backend_data(input);
    asection *eh = jorb_get_section_by_name(input, ".eh_frame");
    if (eh != nullptr && (info->relocateable || eh->_raw_size == 0 || elf_discarded_section(eh))) eh = nullptr;
    asection *stab = jorb_get_section_by_name(input, ".stab");
    if (stab != nullptr &&
        (stab->_raw_size == 0 || elf_discarded_section(stab) || stab->sec_info_type != ELF_INFO_TYPE_STABS))
      stab = nullptr;
    const bool hook = bed->elf_backend_discard_info != nullptr &&
                      (bed->elf_backend_discard_info_section == nullptr ||
                       jorb_get_section_by_name(input, bed->elf_backend_discard_info_section) != nullptr);
    if (stab == nullptr && eh == nullptr && !hook) continue;

    discard_cookie cookie{};
    cookie.ajorb = input;
    cookie.sym_hashes = elf_tdata(input)->sym_hashes;
    cookie.bad_symtab = elf_tdata(input)->bad_symtab;
    const elf_local_count lc = elf_local_symbol_count(input);
    cookie.locsymcount = lc.locsymcount;
    cookie.extsymoff = lc.extsymoff;
    cookie.r_sym_shift = r_sym_shift(input);
    cookie.complete = complete_discard_cookie;
    cookie.info = info;
    cookie.deleted = &deleted_globals;
    cookie.deleted_known = &deleted_known;
    // The locals could not be read, or the step failed: the link goes on as
    // if nothing were discarded.
    auto stop = [&] {
      elf_link_release_local_symbols(info, input, cookie.locsyms, cookie.read, lc.locsymcount);
      return false;
    };

    auto with_relocs = [&](asection *sec, auto &&fn) {
      cookie.rels = cookie.rel = cookie.relend = nullptr;
      Elf_Internal_Rela *relocs = nullptr;
      if ((sec->flags & SEC_RELOC) != 0 && sec->reloc_count != 0) {
        relocs = elf_link_relocs_for_pass(input, sec, info);
        if (relocs == nullptr) return false;
        cookie.rels = cookie.rel = relocs;
        cookie.relend = relocs + static_cast<std::size_t>(sec->reloc_count) * bed->s->int_rels_per_ext_rel;
      }
      fn(relocs != nullptr);
      elf_link_release_relocs(info, sec, relocs);
      return true;
    };
    if (stab != nullptr) {
      bool ok = with_relocs(stab, [&](bool have) {
        if (have && _jorb_discard_section_stabs(input, stab, elf_section_data(stab)->sec_info,
                                                elf_reloc_symbol_deleted_p, &cookie))
          ret = true;
      });
      if (!ok || cookie.failed) return stop();
    }
    if (eh != nullptr) {
      bool ok = with_relocs(eh, [&](bool) {
        if (_jorb_elf_discard_section_eh_frame(input, info, eh, elf_reloc_symbol_deleted_p, &cookie)) ret = true;
      });
      if (!ok || cookie.failed) return stop();
    }
    if (hook && (*bed->elf_backend_discard_info)(input, &cookie, info)) ret = true;
    if (cookie.failed) return stop();
    elf_link_release_local_symbols(info, input, cookie.locsyms, cookie.read, lc.locsymcount);
  }
  if (info->eh_frame_hdr && !info->relocateable && _jorb_elf_discard_section_eh_frame_hdr(output, info)) ret = true;
  return ret;
}
}  // namespace

#define JORB_ELF_GC_CLASS(N)                                                                                          \
  jorb_boolean _jorb_elf##N##_gc_sections(jorb *o, jorb_link_info *i) { return elf_gc_sections(o, i); }               \
  jorb_boolean _jorb_elf##N##_gc_record_vtinherit(jorb *a, asection *s, elf_link_hash_entry *h, jorb_vma v) {         \
    return elf_gc_record_vtinherit(a, s, h, v);                                                                       \
  }                                                                                                                   \
  jorb_boolean _jorb_elf##N##_gc_record_vtentry(jorb *a, asection *s, elf_link_hash_entry *h, jorb_vma v) {           \
    return elf_gc_record_vtentry(a, s, h, v);                                                                         \
  }                                                                                                                   \
  jorb_boolean _jorb_elf##N##_gc_common_finalize_got_offsets(jorb *o, jorb_link_info *i) {                            \
    return elf_gc_common_finalize_got_offsets(o, i);                                                                  \
  }                                                                                                                   \
  jorb_boolean _jorb_elf##N##_gc_common_final_link(jorb *o, jorb_link_info *i) {                                      \
    return elf_gc_common_finalize_got_offsets(o, i) && elf_final_link(o, i);                                          \
  }                                                                                                                   \
  jorb_boolean jorb_elf##N##_discard_info(jorb *o, jorb_link_info *i) { return elf_discard_info(o, i); }              \
  jorb_boolean _jorb_elf##N##_reloc_symbol_deleted_p(jorb_vma off, void *c) { return elf_reloc_symbol_deleted_p(off, c); }
JORB_ELF_GC_CLASS(32)
JORB_ELF_GC_CLASS(64)
#undef JORB_ELF_GC_CLASS

// The local symbols of an input: those cached in its symbol table header,
// or read now (the caller frees what `read` says was read).
Elf_Internal_Sym *elf_link_local_symbols(jorb *input, std::size_t count, bool *read) {
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(input)->symtab_hdr;
  *read = false;
  if (count == 0) return nullptr;
  auto *cached = reinterpret_cast<Elf_Internal_Sym *>(symtab_hdr->contents);
  if (cached != nullptr) return cached;
  *read = true;
  return jorb_elf_get_elf_syms(input, symtab_hdr, count, 0, nullptr, nullptr, nullptr);
}

// Keeps symbols read for a link with keep_memory, else frees them.
void elf_link_release_local_symbols(jorb_link_info *info, jorb *input, Elf_Internal_Sym *isym, bool read, std::size_t count) {
  if (!read || isym == nullptr) return;
  Elf_Internal_Shdr *symtab_hdr = &elf_tdata(input)->symtab_hdr;
  if (info->keep_memory) {
    auto *copy = static_cast<jorb_byte *>(jorb_alloc(input, count * sizeof(Elf_Internal_Sym)));
    if (copy != nullptr) {
      std::memcpy(copy, isym, count * sizeof(Elf_Internal_Sym));
      symtab_hdr->contents = copy;
    }
  }
  std::free(isym);
}
