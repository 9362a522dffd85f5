// Partial symbol tables: allocating symtabs and partial symtabs, the two
// partial-symbol lists of an objfile, adding partial symbols through the
// byte cache, sorting, expansion, and the obstack string helpers.
#include <algorithm>
#include <cstring>
#include <string>

#include "brix/cleanups.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"

// Builds the tables that symbol readers fill and expands partial symtabs into full ones on demand.
// A reader starts a partial symtab with psymtab_begin_common and adds entries with
// psymbol_list_add; the symtab itself only records where its run begins in the objfile's two
// shared lists. Symtabs, partial symtabs and saved strings live on the objfile's obstacks and go
// with them, while the two pointer lists are on the heap so that they can grow. psymtab_expand
// calls the reader back the first time the full symbols are needed.
int symtab_expansion_depth;

// text need not end in a null at length, since the copy gets its own. The result lives as long as
// the obstack and must not be freed separately.
char *obstack_save_string(const char *text, int length, libtesk::obstack *obstack) {
  return static_cast<char *>(libtesk::obstack_copy0(obstack, text, std::size_t(length)));
}

// Builds the string as the obstack's growing object, so no other object may be half built there.
// Only the last piece adds the closing null: "a", "b" and "c" give "abc".
char *obstack_concat3(libtesk::obstack *obstack, const char *a, const char *b, const char *c) {
  libtesk::obstack_grow(obstack, a, std::strlen(a));
  libtesk::obstack_grow(obstack, b, std::strlen(b));
  libtesk::obstack_grow0(obstack, c, std::strlen(c));
  return static_cast<char *>(libtesk::obstack_finish(obstack));
}

symtab *symtab_new_for_file(const char *filename, objfile *file) {
  auto *s = static_cast<symtab *>(libtesk::obstack_alloc(&file->symbol_obstack, sizeof(symtab)));
  // Obstack memory is not cleared, and fields such as linetable and blockvector must start out
  // null.
  std::memset(s, 0, sizeof *s);
  s->filename = obstack_save_string(filename, int(std::strlen(filename)), &file->symbol_obstack);
  s->language = language_for_filename(filename);
  s->debugformat = "unknown";
  s->objfile = file;
  s->next = file->symtabs;
  file->symtabs = s;
  return s;
}

// Reuses a record given up by psymtab_discard when there is one, since a single object cannot be
// returned to the middle of an obstack. The filename is always copied anew.
partial_symtab *psymtab_new_for_file(const char *filename, objfile *file) {
  partial_symtab *p = file->psymtab_free_list;
  if (p != nullptr)
    file->psymtab_free_list = p->next;
  else
    p = static_cast<partial_symtab *>(
        libtesk::obstack_alloc(&file->psymbol_obstack, sizeof(partial_symtab)));
  std::memset(p, 0, sizeof *p);
  p->filename = obstack_save_string(filename, int(std::strlen(filename)), &file->psymbol_obstack);
  p->objfile = file;
  p->next = file->psymtabs;
  file->psymtabs = p;
  return p;
}

partial_symtab *psymtab_begin_common(objfile *file, jorb_vma *section_offsets,
                                     const char *filename, jorb_vma text_low,
                                     partial_symbol **global_position,
                                     partial_symbol **static_position) {
  partial_symtab *p = psymtab_new_for_file(filename, file);
  p->section_offsets = section_offsets;
  p->text_low = p->text_high = text_low;
  // Kept as indexes, not pointers, because psymbol_list_extend may move the array. If the list
  // starts at slot 0 and the position is slot 40, global_first is 40 and stays right after a move.
  p->global_first = int(global_position - file->global_psymbols.list);
  p->static_first = int(static_position - file->static_psymbols.list);
  return p;
}

namespace {

bool unlink_psymtab(partial_symtab *pst) {
  for (partial_symtab **p = &pst->objfile->psymtabs; *p != nullptr; p = &(*p)->next)
    if (*p == pst) {
      *p = pst->next;
      return true;
    }
  return false;
}

bool depends_on(const partial_symtab *p, const partial_symtab *dep) {
  for (int i = 0; i < p->dep_count; i++)
    if (p->deps[i] == dep)
      return true;
  return false;
}

}  // namespace

// The unlink must come first: next links the record into either list, and pushing it onto the free
// list overwrites it.
void psymtab_discard(partial_symtab *pst) {
  unlink_psymtab(pst);
  symtab_index_forget(pst->objfile);
  pst->next = pst->objfile->psymtab_free_list;
  pst->objfile->psymtab_free_list = pst;
}

// Also removes every partial symtab that depends on pst, directly or through others. Records
// removed this way are not put on the free list. Unlinking pst before the search lets the
// recursion end even if two partial symtabs depend on each other.
void psymtab_discard_with_dependents(partial_symtab *pst) {
  unlink_psymtab(pst);
  symtab_index_forget(pst->objfile);
  for (bool again = true; again;) {
    again = false;
    for (partial_symtab *p = pst->objfile->psymtabs; p != nullptr; p = p->next)
      if (depends_on(p, pst)) {
        psymtab_discard_with_dependents(p);
        // The nested call may have unlinked several records, including the one after p, so the
        // walk starts again from the head.
        again = true;
        break;
      }
  }
}

// Drops the current lists and sizes each for a tenth of the estimate: 4250 gives 425 slots, and
// anything under 10 gives none. Too low a guess does no harm, as psymbol_list_add extends a full
// list.
void psymbol_lists_prepare(objfile *file, int estimated_count) {
  for (psymbol_list *list : {&file->global_psymbols, &file->static_psymbols}) {
    checked_free(list->list);
    list->size = estimated_count / 10;
    if (list->size > 0) {
      list->list = static_cast<partial_symbol **>(
          checked_calloc(std::size_t(list->size), sizeof(partial_symbol *)));
      list->next = list->list;
    } else {
      list->size = 0;
      list->list = list->next = nullptr;
    }
  }
}

void psymbol_list_extend(psymbol_list *list, objfile *) {
  // The fill position is saved as a count because the realloc may move the array. The size goes
  // from 0 to 255 and then doubles to 510, 1020 and so on.
  int used = int(list->next - list->list);
  int size = list->size == 0 ? 255 : list->size * 2;
  list->list = static_cast<partial_symbol **>(
      checked_realloc(list->list, std::size_t(size) * sizeof(partial_symbol *)));
  list->next = list->list + used;
  list->size = size;
}

// Puts one partial symbol in the objfile's byte cache and appends a pointer to the list. Equal
// symbols share one cached record but still take a list slot each, which is why
// objfile_apply_offsets removes duplicates before moving them. A nonzero value is stored and
// address is then ignored.
const partial_symbol *psymbol_list_add(const char *name, int length, int domain, int addr_class,
                                       psymbol_list *list, std::int64_t value, jorb_vma address,
                                       int language, objfile *file) {
  std::string copy(name, std::size_t(length));
  partial_symbol proto;
  // The cache compares raw bytes, so padding has to be zeroed too; otherwise equal symbols could
  // be stored twice.
  std::memset(&proto, 0, sizeof proto);
  if (value != 0)
    proto.ginfo.value.ivalue = value;
  else
    proto.ginfo.value.address = address;
  proto.ginfo.language = language;
  proto.domain = domain;
  proto.addr_class = addr_class;
  proto.ginfo.section = 0;
  symbol_store_names(&proto.ginfo, copy.c_str(), length, file);
  auto *shared =
      static_cast<const partial_symbol *>(bcache_intern(&proto, sizeof proto, file->psymbol_cache));
  if (list->next == nullptr || list->next >= list->list + list->size)
    psymbol_list_extend(list, file);
  *list->next++ = const_cast<partial_symbol *>(shared);
  file->stat_partial_syms++;
  return shared;
}

// Sorts only this partial symtab's run, from global_first for global_count entries, and leaves its
// neighbours in the shared list alone. Both fields must be final by then.
void psymtab_sort_globals(partial_symtab *pst) {
  pst->functions_by_address = nullptr;
  partial_symbol **first = pst->objfile->global_psymbols.list + pst->global_first;
  std::sort(first, first + pst->global_count, [](const partial_symbol *a, const partial_symbol *b) {
    return compare_names_ignoring_spaces(symbol_display_name(&a->ginfo),
                                         symbol_display_name(&b->ginfo)) < 0;
  });
}

// Expands at most once: a symtab already made is returned as it is, and a partial symtab that was
// read without yielding one gives null.
symtab *psymtab_expand(partial_symtab *pst) {
  if (pst->symtab != nullptr)
    return pst->symtab;
  if (pst->readin)
    return nullptr;
  // The decrement is a cleanup so that the depth is also restored when expand_fn leaves through an
  // error. Nested expansions each add one.
  cleanup_entry *mark = push_cleanup([](void *) { symtab_expansion_depth--; }, nullptr);
  symtab_expansion_depth++;
  if (pst->expand_fn != nullptr)
    pst->expand_fn(pst);
  run_cleanups_to(mark);
  return pst->symtab;
}

symtab *symtabs_discard_by_filename(const char *) { return nullptr; }
