// Section garbage collection of the ELF linker: sections reached through
// relocations from the kept ones stay, the others are excluded; virtual
// tables keep only the functions of slots some code uses.  Also the
// discarding of stabs and exception frames of discarded code, and the GOT
// offsets of back ends that count references.
#include "jorb/elf/elf-link.h"
#include "jorb/elf/link-threads.h"
#include "jorb/records-ahead.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

std::size_t elf_link_threaded_gc_min = 16384;
std::size_t elf_link_gc_marks_threaded = 0;

namespace {

// Whether any input has named a virtual table's parent: until one has, no
// entry has a parent, and the walks over the table for the tables' slots
// have nothing to do.
std::atomic<bool> vtable_parents_named{false};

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

// The marking on several threads.  What the kept sections reach does not
// depend on the order references are followed in, so the threads take
// sections from a shared stack, follow their relocations and mark what
// they reach in a table of their own; the sections take the marks only
// once the whole walk went well.  Anything out of the ordinary (an input
// not mapped, damaged relocations or symbols, a section of a file the
// table does not hold) leaves the sections as they were, for the walk on
// one thread to meet it as it always has.
struct gc_input {
  jorb *input = nullptr;
  elf_local_count lc{};
  std::size_t nsyms = 0;
  std::size_t count = 0;                                // sections, by index
  std::unique_ptr<std::atomic<unsigned char>[]> marks;  // by section index
  // The local symbols, read by the first thread that needs them.
  std::once_flag syms_read;
  std::vector<Elf_Internal_Sym> own_syms;
  const Elf_Internal_Sym *syms = nullptr;
  bool syms_ok = false;
};

struct gc_marking {
  jorb_link_info *info = nullptr;
  mark_hook_fn hook = nullptr;
  std::deque<gc_input> inputs;  // a deque: the flags and marks never move
  std::unordered_map<const jorb *, gc_input *> by_input;
  std::mutex lock;
  std::condition_variable more;
  std::vector<asection *> shared;  // marked, not yet followed
  unsigned int busy = 0;           // threads following sections they took
  std::atomic<unsigned int> hungry{0};
  std::atomic<bool> failed{false};
  // What each thread marked: the sections it followed (each in one list
  // only), and those outside the table (linker-made, special), which are
  // only marked.
  std::vector<std::vector<asection *>> followed;
  std::vector<asection *> others;

  void work();
  void fail() { failed.store(true, std::memory_order_relaxed); }
};

// One thread's view: the input of the last section asked about.
struct gc_cursor {
  const jorb *last = nullptr;
  gc_input *in = nullptr;
};

gc_input *input_of(gc_marking &m, gc_cursor &c, const jorb *owner) {
  if (owner != c.last) {
    auto at = m.by_input.find(owner);
    c.last = owner;
    c.in = at == m.by_input.end() ? nullptr : at->second;
  }
  return c.in;
}

// Marks SEC as reached; true when it is newly marked and to be followed.
bool reach(gc_marking &m, gc_cursor &c, asection *sec, std::vector<asection *> &marked) {
  gc_input *in = input_of(m, c, sec->owner);
  if (in == nullptr) {
    // Followed on one thread (it has ELF data); else only marked.
    if (sec->owner != nullptr && is_elf_handle(sec->owner) && elf_section_data(sec) != nullptr)
      m.fail();
    else
      marked.push_back(sec);
    return false;
  }
  if (sec->index < 0 || static_cast<std::size_t>(sec->index) >= in->count) {
    m.fail();
    return false;
  }
  // Most references reach a section marked already: reading the mark
  // first keeps its line from going from core to core.
  std::atomic<unsigned char> &mark = in->marks[static_cast<std::size_t>(sec->index)];
  return mark.load(std::memory_order_relaxed) == 0 && mark.exchange(1, std::memory_order_relaxed) == 0;
}

void read_local_syms(gc_input &in) {
  jorb *input = in.input;
  elf_obj_tdata *t = elf_tdata(input);
  const std::size_t count = in.lc.locsymcount;
  if (count == 0) {
    in.syms_ok = true;
    return;
  }
  if (t->symtab_hdr.contents != nullptr) {
    in.syms = reinterpret_cast<const Elf_Internal_Sym *>(t->symtab_hdr.contents);
    in.syms_ok = true;
    return;
  }
  const elf_size_info *sz = get_elf_backend_data(input)->s;
  if (elf_symtab_shndx_header(input).sh_size != 0 || count > t->symtab_hdr.sh_size / sz->sizeof_sym) return;
  const jorb_byte *ext = _jorb_peek_region(input, t->symtab_hdr.sh_offset, count * sz->sizeof_sym);
  if (ext == nullptr) return;
  in.own_syms.resize(count);
  for (std::size_t i = 0; i < count; i++) sz->swap_symbol_in(input, ext + i * sz->sizeof_sym, nullptr, &in.own_syms[i]);
  in.syms = in.own_syms.data();
  in.syms_ok = true;
}

// The relocations of S, as the walk on one thread reads them, into BUF.
const Elf_Internal_Rela *relocs_of(jorb *input, asection *s, std::size_t nrel, std::vector<Elf_Internal_Rela> &buf) {
  jorb_elf_section_data *d = elf_section_data(s);
  if (d->relocs != nullptr) return d->relocs;
  if (jorb_mapping_of(input) == nullptr) return nullptr;
  buf.resize(nrel);
  auto read = [&](const Elf_Internal_Shdr *hdr, std::size_t first) {
    if (hdr == nullptr || hdr->sh_size == 0) return true;
    const jorb_byte *bytes = _jorb_peek_region(input, hdr->sh_offset, hdr->sh_size);
    return bytes != nullptr && first <= nrel &&
           elf_link_swap_relocs_in(input, hdr, bytes, buf.data() + first, nrel - first);
  };
  const Elf_Internal_Shdr *rel_hdr = &elf_rel_header(d);
  if (!read(rel_hdr, 0)) return nullptr;
  std::size_t first = rel_hdr->sh_entsize != 0 ? static_cast<std::size_t>(rel_hdr->sh_size / rel_hdr->sh_entsize) : 0;
  first *= get_elf_backend_data(input)->s->int_rels_per_ext_rel;
  if (!read(d->rel_hdr2, first)) return nullptr;
  return buf.data();
}

// What elf_gc_mark does for one section taken off the stack: what it
// reaches and has to follow goes onto NEXT.  The sections its relocations
// name are found first and their records asked for, then marked: each
// record lies apart, and several are on their way at once.
void follow(gc_marking &m, gc_cursor &c, asection *s, std::vector<asection *> &next,
            std::vector<Elf_Internal_Rela> &buf, std::vector<asection *> &targets, std::vector<asection *> &marked) {
  asection *group_sec = elf_next_in_group(s);
  if (group_sec != nullptr && reach(m, c, group_sec, marked)) next.push_back(group_sec);
  if ((s->flags & SEC_RELOC) == 0 || s->reloc_count == 0) return;
  jorb *input = s->owner;
  gc_input *in = input_of(m, c, input);
  std::call_once(in->syms_read, read_local_syms, std::ref(*in));
  if (!in->syms_ok) return m.fail();
  const std::size_t nrel =
      static_cast<std::size_t>(s->reloc_count) * get_elf_backend_data(input)->s->int_rels_per_ext_rel;
  const Elf_Internal_Rela *rels = relocs_of(input, s, nrel, buf);
  if (rels == nullptr) return m.fail();
  const unsigned int shift = r_sym_shift(input);
  elf_link_hash_entry **sym_hashes = elf_tdata(input)->sym_hashes;
  const bool bad_symtab = elf_tdata(input)->bad_symtab;
  targets.clear();
  for (std::size_t k = 0; k < nrel; k++) {
    // The hook's records are copies: they are shared with other threads.
    Elf_Internal_Rela rel = rels[k];
    const std::size_t r_symndx = static_cast<std::size_t>(rel.r_info >> shift);
    if (r_symndx == 0) continue;
    asection *rsec;
    const bool global = r_symndx >= in->lc.locsymcount ||
                        (bad_symtab && ELF_ST_BIND(in->syms[r_symndx].st_info) != STB_LOCAL);
    if (global) {
      if (sym_hashes == nullptr || r_symndx < in->lc.extsymoff || r_symndx >= in->nsyms) continue;
      elf_link_hash_entry *h = sym_hashes[r_symndx - in->lc.extsymoff];
      if (h == nullptr) continue;
      rsec = (*m.hook)(s, m.info, &rel, h, nullptr);
    } else {
      Elf_Internal_Sym sym = in->syms[r_symndx];
      rsec = (*m.hook)(s, m.info, &rel, nullptr, &sym);
    }
    if (rsec == nullptr) continue;
    __builtin_prefetch(rsec);
    targets.push_back(rsec);
  }
  for (asection *rsec : targets)
    if (reach(m, c, rsec, marked)) {
      __builtin_prefetch(rsec->used_by_jorb);
      next.push_back(rsec);
    }
}

void gc_marking::work() {
  std::vector<asection *> mine, done, found, targets;
  std::vector<Elf_Internal_Rela> buf;
  gc_cursor c;
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    while (shared.empty() && busy != 0 && !failed.load(std::memory_order_relaxed)) {
      hungry.fetch_add(1, std::memory_order_relaxed);
      more.wait(hold);
      hungry.fetch_sub(1, std::memory_order_relaxed);
    }
    if (shared.empty() || failed.load(std::memory_order_relaxed)) break;
    const std::size_t take = std::min<std::size_t>(shared.size(), 64);
    mine.assign(shared.end() - static_cast<std::ptrdiff_t>(take), shared.end());
    shared.resize(shared.size() - take);
    busy++;
    hold.unlock();
    while (!mine.empty() && !failed.load(std::memory_order_relaxed)) {
      asection *s = mine.back();
      mine.pop_back();
      done.push_back(s);
      follow(*this, c, s, mine, buf, targets, found);
      // Threads with nothing to do get half of what this one has.
      if (mine.size() > 1 && hungry.load(std::memory_order_relaxed) != 0) {
        std::lock_guard<std::mutex> give(lock);
        if (shared.size() < hungry.load(std::memory_order_relaxed)) {
          const auto half = static_cast<std::ptrdiff_t>(mine.size() / 2);
          shared.insert(shared.end(), mine.begin(), mine.begin() + half);
          mine.erase(mine.begin(), mine.begin() + half);
          more.notify_all();
        }
      }
    }
    hold.lock();
    busy--;
    if (busy == 0 || failed.load(std::memory_order_relaxed)) more.notify_all();
  }
  // Still under the lock.
  followed.push_back(std::move(done));
  others.insert(others.end(), found.begin(), found.end());
}

// The marking of elf_gc_sections on several threads; false, with no
// section marked, when it is left to the walk on one thread.
bool elf_gc_mark_threaded(jorb_link_info *info, mark_hook_fn hook) {
  const unsigned int threads = elf_link_step_threads();
  if (threads < 2) return false;
  auto m = std::make_unique<gc_marking>();
  m->info = info;
  m->hook = hook;
  std::size_t sections = 0;
  for (jorb *sub = info->input_jorbs; sub != nullptr; sub = sub->link_next) {
    if (!is_elf_handle(sub)) continue;
    gc_input &in = m->inputs.emplace_back();
    in.input = sub;
    in.count = sub->section_count;
    sections += in.count;
    if (!m->by_input.emplace(sub, &in).second) return false;
  }
  if (sections < elf_link_threaded_gc_min) return false;
  // Each input's table, with the marks it has, and its kept sections, on
  // the threads.
  std::vector<std::vector<asection *>> roots(m->inputs.size());
  std::atomic<bool> bad{false};
  elf_link_run_parts(threads, [&](unsigned int part) {
    for (std::size_t k = part; k < m->inputs.size(); k += threads) {
      gc_input &in = m->inputs[k];
      jorb *sub = in.input;
      in.lc = elf_local_symbol_count(sub);
      in.nsyms = static_cast<std::size_t>(elf_tdata(sub)->symtab_hdr.sh_size / get_elf_backend_data(sub)->s->sizeof_sym);
      in.marks.reset(new std::atomic<unsigned char>[in.count]);
      for (std::size_t i = 0; i < in.count; i++) in.marks[i].store(0, std::memory_order_relaxed);
      for (asection *o = sub->sections; o != nullptr; o = o->next) {
        if (o->index < 0 || static_cast<std::size_t>(o->index) >= in.count) {
          bad.store(true, std::memory_order_relaxed);
          break;
        }
        if (o->gc_mark) in.marks[static_cast<std::size_t>(o->index)].store(1, std::memory_order_relaxed);
        if (sub->format != jorb_object) continue;
        const unsigned int type = elf_section_data(o)->this_hdr.sh_type;
        const bool keep = (o->flags & SEC_KEEP) != 0 || type == SHT_INIT_ARRAY || type == SHT_FINI_ARRAY ||
                          type == SHT_PREINIT_ARRAY;
        if (keep && !o->gc_mark) roots[k].push_back(o);
      }
    }
  });
  if (bad.load()) return false;
  // The kept sections are followed first in the inputs' order.
  for (std::size_t k = m->inputs.size(); k-- > 0;)
    for (auto it = roots[k].rbegin(); it != roots[k].rend(); ++it)
      if (m->inputs[k].marks[static_cast<std::size_t>((*it)->index)].exchange(1, std::memory_order_relaxed) == 0)
        m->shared.push_back(*it);
  elf_link_run_parts(threads, [&](unsigned int) { m->work(); });
  if (m->failed.load()) return false;
  elf_link_run_parts(static_cast<unsigned int>(m->followed.size()), [&](unsigned int k) {
    for (asection *o : m->followed[k]) o->gc_mark = 1;
  });
  for (asection *o : m->others) o->gc_mark = 1;
  ++elf_link_gc_marks_threaded;
  return true;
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
  // Only the entries with a dynamic index are numbered again: they are
  // picked out in a walk's order (on several threads for a big table), and
  // the numbering changes no entry's being picked.
  sweep_counter c{0};
  const std::vector<jorb_hash_entry *> dynamic = jorb_hash_collect(
      &elf_hash_table(info)->root.table,
      [](const jorb_hash_entry *e, const void *) {
        const auto *h = reinterpret_cast<const elf_link_hash_entry *>(e);
        if (h->root.type == jorb_link_hash_warning) h = reinterpret_cast<const elf_link_hash_entry *>(h->root.u.i.link);
        return h->dynindx != -1;
      },
      nullptr);
  for (jorb_hash_entry *e : dynamic) elf_gc_sweep_symbol(reinterpret_cast<elf_link_hash_entry *>(e), &c);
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
  if (vtable_parents_named.load(std::memory_order_relaxed)) {
    vtable_ok ok{true};
    elf_link_hash_traverse(elf_hash_table(info), elf_gc_propagate_vtable_entries_used, &ok);
    if (!ok.ok) return false;
    elf_link_hash_traverse(elf_hash_table(info), elf_gc_smash_unused_vtentry_relocs, &ok);
    if (!ok.ok) return false;
  }

  mark_hook_fn gc_mark_hook = bed->gc_mark_hook;
  if (gc_mark_hook != nullptr && elf_gc_mark_threaded(info, gc_mark_hook)) return elf_gc_sweep(info, bed->gc_sweep_hook);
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
  vtable_parents_named.store(true, std::memory_order_relaxed);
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
      elf_prefetch_local_sections(input, cookie->locsyms, k, cookie->locsymcount);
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
  // Most inputs of a big link have nothing here, which each handle's word
  // of its sections' names tells: only the handles are asked for ahead.
  constexpr std::size_t handles_ahead = 8;
  for (std::size_t k = 0; k < handles_ahead && k < inputs.size(); k++) jorb_records_ahead::handle(inputs[k]);
  for (std::size_t k = 0; k < inputs.size(); k++) {
    if (k + handles_ahead < inputs.size()) jorb_records_ahead::handle(inputs[k + handles_ahead]);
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
