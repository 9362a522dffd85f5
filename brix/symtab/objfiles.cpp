// Objfiles: the record of each loaded symbol file with its obstacks,
// section table and relocation offsets, the list of all of them, relocation
// by new offsets, per-objfile data slots and the entry-point information.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "brix/cleanups.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"

// Keeps one record per loaded symbol file on a singly linked list and owns nearly everything hung
// from that record. objfile_create makes a record and appends it; objfile_destroy takes it off the
// list and releases its memory, while objfile_empty_for_reread clears the contents but keeps the
// record and its place. Lookups walk the list from the head, so order decides which file answers
// first. When a file moves in memory, objfile_apply_offsets turns new section offsets into
// differences and adds them to its symbols, line tables and ranges. Changes to the list or to
// addresses also tell the symtab index, so that it does not answer from old data.
objfile *objfile_list;
objfile *main_objfile;

// The index is the slot this key owns in the data array of each objfile created after the key was
// registered.
struct objfile_data_key {
  unsigned index;
  objfile_data_key *next;
};

namespace {

// Every key ever registered, oldest first.
objfile_data_key *data_keys;
// Doubles as the next free index and as the slot count that objfile_alloc_data gives a new
// objfile.
unsigned data_key_count;

void check(bool condition, const char *function, const char *text, int line) {
  if (!condition)
    report_internal_error(__FILE_NAME__, line, "%s: Assertion `%s' failed.", function, text);
}

void init_obstack(libtesk::obstack *o) { libtesk::obstack_init(o); }

// Callback for jorb_map_over_sections. Sections that take no memory at run time, or are empty, are
// left out, so an address lookup cannot land in them. Kept entries pile up as one growing object
// on psymbol_obstack, so nothing else may be allocated there until objfile_build_section_table
// finishes it.
void add_section(jorb *, asection *sect, void *argument) {
  auto *file = static_cast<objfile *>(argument);
  if (!(sect->flags & SEC_ALLOC) || jorb_section_size(sect) == 0)
    return;
  objfile_section entry{};
  entry.start = sect->vma;
  entry.end = sect->vma + jorb_section_size(sect);
  entry.section = sect;
  entry.objfile = file;
  libtesk::obstack_grow(&file->psymbol_obstack, &entry, sizeof entry);
}

// Guards each lookup by section index. An index of -1, the mark for a section that was not found,
// or one past the offsets is an internal error rather than a read outside the vector.
jorb_vma delta_at(const std::vector<jorb_vma> &delta, int index, const char *message) {
  if (index < 0 || std::size_t(index) >= delta.size())
    report_internal_error(__FILE_NAME__, __LINE__, "%s", message);
  return delta[std::size_t(index)];
}

jorb_vma section_delta(const std::vector<jorb_vma> &delta, int index) {
  return delta_at(delta, index, "Section index is uninitialized");
}

jorb_vma text_delta(const std::vector<jorb_vma> &delta, const objfile *file) {
  return delta_at(delta, file->sect_index_text, "sect_index_text not initialized");
}

// Only these classes hold an address in the symbol's value. For other classes the value must stay
// as it is when the file moves.
bool relocated_class(int addr_class) {
  return addr_class == LOC_STATIC || addr_class == LOC_LABEL || addr_class == LOC_INDIRECT;
}

}  // namespace

// Takes over the handle, which objfile_destroy later closes. A null handle gives an anonymous
// record with no section table.
objfile *objfile_create(jorb *handle, unsigned flags) {
  if ((flags & OBJFILE_MAPPED) || mapped_symbols_wanted) {
    report_warning("mapped symbol tables are not supported on this machine; missing or broken "
                   "mmap().");
    // Cleared so that later calls do not warn again unless they pass OBJFILE_MAPPED themselves.
    mapped_symbols_wanted = 0;
  }
  flags &= ~unsigned(OBJFILE_MAPPED);

  // Zeroed memory matters here: objfile_alloc_data requires a null data pointer, and the lists,
  // counts and links start out empty.
  auto *file = static_cast<objfile *>(checked_calloc(1, sizeof(objfile)));
  file->psymbol_cache = bcache_new();
  file->macro_cache = bcache_new();
  init_obstack(&file->psymbol_obstack);
  init_obstack(&file->symbol_obstack);
  init_obstack(&file->type_obstack);

  // One blank record lets msymbols point at real memory while msymbol_count is still 0.
  file->msymbols =
      static_cast<msymbol *>(libtesk::obstack_alloc(&file->symbol_obstack, sizeof(msymbol)));
  std::memset(file->msymbols, 0, sizeof(msymbol));
  file->msymbols[0].ginfo.language = language_unknown;
  objfile_alloc_data(file);

  file->handle = handle;
  if (handle != nullptr) {
    file->name = pool_copy_string(nullptr, handle->filename);
    file->file_time = jorb_get_mtime(handle);
    objfile_build_section_table(file);
  } else {
    file->name = pool_copy_string(nullptr, "<<anonymous objfile>>");
  }
  // -1 means "not known yet". objfile_init_section_indices fills these in, and until then
  // text_delta refuses to work with them.
  file->sect_index_text = file->sect_index_data = file->sect_index_bss = file->sect_index_rodata =
      -1;
  file->entry_address = jorb_vma(-1);
  file->entry_function_start = file->entry_file_start = file->main_function_start =
      INVALID_ENTRY_LOWPC;
  file->entry_function_end = file->entry_file_end = file->main_function_end =
      INVALID_ENTRY_HIGHPC;

  // Appending keeps the list in load order, so an earlier file wins when two could answer the same
  // lookup.
  objfile **tail = &objfile_list;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = file;
  symtab_index_changed();
  file->flags |= (unsigned short)flags;
  return file;
}

// Collects the table on psymbol_obstack through add_section. The size has to be read before
// obstack_finish, which closes the growing object. With three kept sections, bytes is 3 *
// sizeof(objfile_section), so section_table_end is section_table + 3, one past the last entry.
int objfile_build_section_table(objfile *file) {
  jorb_map_over_sections(file->handle, add_section, file);
  std::size_t bytes = libtesk::obstack_object_size(&file->psymbol_obstack);
  file->section_table = static_cast<objfile_section *>(libtesk::obstack_finish(&file->psymbol_obstack));
  file->section_table_end = file->section_table + bytes / sizeof(objfile_section);
  return 0;
}

// Releases the record and what it owns; the pointer is dead afterwards. The order matters: users
// of the contents run first, then outside caches are told to forget the file, and the obstacks go
// near the end because symtabs and partial symtabs live on them.
void objfile_destroy(objfile *file) {
  // A separate debug objfile belongs to this one and goes with it. The nested call also clears the
  // link from its owner, found through debug_objfile_owner.
  if (file->debug_objfile != nullptr) {
    objfile_destroy(file->debug_objfile);
    file->debug_objfile = nullptr;
  }
  if (file->debug_objfile_owner != nullptr)
    file->debug_objfile_owner->debug_objfile = nullptr;
  if (file->handler != nullptr && file->handler->finish != nullptr)
    file->handler->finish(file);
  if (file->handle != nullptr) {
    // The name is copied because the warning is printed after the close, when the handle can no
    // longer be read.
    std::string name = file->handle->filename != nullptr ? file->handle->filename : "";
    if (!jorb_close(file->handle))
      report_warning("cannot close \"%s\": %s", name.c_str(), jorb_errmsg(jorb_get_error()));
  }
  if (file == main_objfile)
    main_objfile = nullptr;
  unlink_objfile(file);
  partial_function_cache_clear();
  source_forget_objfile(file);
  symtab_index_forget(file);
  for (symtab *s = file->symtabs; s != nullptr; s = s->next)
    symtab_release(s);
  // Frees only the slot array. Whatever the slots point to stays the business of the code that
  // stored it.
  objfile_free_data(file);
  checked_free(file->name);
  checked_free(file->global_psymbols.list);
  checked_free(file->static_psymbols.list);
  bcache_free(file->psymbol_cache);
  bcache_free(file->macro_cache);
  if (file->demangled_names != nullptr)
    htab_delete(file->demangled_names);
  libtesk::obstack_free(&file->psymbol_obstack, nullptr);
  libtesk::obstack_free(&file->symbol_obstack, nullptr);
  libtesk::obstack_free(&file->type_obstack, nullptr);
  checked_free(file);
}

// Brings the record back to an empty state so that symbols can be read into it again. The list
// position, name, handle, flags and per-objfile data survive, so pointers to the objfile stay
// good, while pointers to its symtabs or symbols do not.
void objfile_empty_for_reread(objfile *file) {
  checked_free(file->global_psymbols.list);
  checked_free(file->static_psymbols.list);
  file->global_psymbols = psymbol_list{};
  file->static_psymbols = psymbol_list{};
  bcache_free(file->psymbol_cache);
  bcache_free(file->macro_cache);
  file->psymbol_cache = bcache_new();
  file->macro_cache = bcache_new();
  if (file->demangled_names != nullptr) {
    htab_delete(file->demangled_names);
    file->demangled_names = nullptr;
  }
  source_forget_objfile(file);
  symtab_index_forget(file);
  // Must come before the obstacks are freed: the symtabs are stored on symbol_obstack, and
  // symtab_release asks that obstack which pieces it owns.
  for (symtab *s = file->symtabs; s != nullptr; s = s->next)
    symtab_release(s);
  // The handler frees what it keeps while its records are still reachable.
  if (file->handler != nullptr && file->handler->finish != nullptr)
    file->handler->finish(file);
  libtesk::obstack_free(&file->psymbol_obstack, nullptr);
  libtesk::obstack_free(&file->symbol_obstack, nullptr);
  libtesk::obstack_free(&file->type_obstack, nullptr);
  // These fields pointed into the freed obstacks or described what was there, so they are cleared
  // before anything new is built. A psymtab_free_list left in place would make
  // psymtab_new_for_file hand out freed memory.
  file->section_table = file->section_table_end = nullptr;
  file->symtabs = nullptr;
  file->psymtabs = nullptr;
  file->psymtab_free_list = nullptr;
  file->msymbols = nullptr;
  file->msymbol_count = 0;
  file->msymbol_name_hash = file->msymbol_demangled_name_hash = nullptr;
  file->msymbol_hash_size = 0;
  file->reader_private = nullptr;
  file->fundamental_types = nullptr;
  file->section_offsets = nullptr;
  file->section_offset_count = 0;
  init_obstack(&file->psymbol_obstack);
  init_obstack(&file->symbol_obstack);
  init_obstack(&file->type_obstack);
  // The old table went with psymbol_obstack, so it is collected again from the handle.
  objfile_build_section_table(file);
  file->msymbols =
      static_cast<msymbol *>(libtesk::obstack_alloc(&file->symbol_obstack, sizeof(msymbol)));
  std::memset(file->msymbols, 0, sizeof(msymbol));
  file->msymbols[0].ginfo.language = language_unknown;
  partial_function_cache_clear();
}

// Running the returned cleanup destroys the objfile, so a caller that wants to keep the file must
// drop the cleanup without running it.
cleanup_entry *objfile_free_cleanup(objfile *file) {
  return push_cleanup([](void *p) { objfile_destroy(static_cast<objfile *>(p)); }, file);
}

// Takes the head afresh each time, because destroying one file can also remove its debug objfile
// from anywhere in the list.
void objfiles_destroy_all() {
  while (objfile_list != nullptr)
    objfile_destroy(objfile_list);
  symtab_users_clear();
}

// Walks the links rather than the records, so removing the head needs no special case. Being
// absent from the list is an internal error, which also catches a second unlink.
void unlink_objfile(objfile *file) {
  for (objfile **p = &objfile_list; *p != nullptr; p = &(*p)->next)
    if (*p == file) {
      *p = file->next;
      file->next = nullptr;
      symtab_index_changed();
      return;
    }
  report_internal_error(__FILE_NAME__, __LINE__, "unlink_objfile: objfile already unlinked");
}

// The two arguments must differ: file is already out of the list when before is searched for, so
// passing the same record twice ends in the internal error.
void put_objfile_before(objfile *file, objfile *before) {
  unlink_objfile(file);
  for (objfile **p = &objfile_list; *p != nullptr; p = &(*p)->next)
    if (*p == before) {
      file->next = before;
      *p = file;
      symtab_index_changed();
      return;
    }
  report_internal_error(__FILE_NAME__, __LINE__, "put_objfile_before: before objfile not in list");
}

// Unlike unlink_objfile, does nothing when the file is not on the list.
void objfile_move_to_front(objfile *file) {
  for (objfile **p = &objfile_list; *p != nullptr; p = &(*p)->next)
    if (*p == file) {
      *p = file->next;
      // Also right when file is already first. With A, B and file A, the unlink makes B the head,
      // A's next becomes B, and A becomes the head again.
      file->next = objfile_list;
      objfile_list = file;
      symtab_index_changed();
      return;
    }
}

// new_offsets must hold section_offset_count entries, indexed by section. They are absolute
// offsets, not differences: going from 0x1000 to 0x3000 adds 0x2000, and calling again with the
// same offsets finds no change and returns before touching symbols or breakpoints.
void objfile_apply_offsets(objfile *file, const jorb_vma *new_offsets) {
  std::vector<jorb_vma> delta(std::size_t(file->section_offset_count));
  bool moved = false;
  for (std::size_t i = 0; i < delta.size(); i++) {
    delta[i] = new_offsets[i] - file->section_offsets[i];
    moved |= delta[i] != 0;
  }
  if (!moved)
    return;
  symtab_index_forget(file);

  for (symtab *s = file->symtabs; s != nullptr; s = s->next) {
    if (s->linetable != nullptr) {
      jorb_vma d = section_delta(delta, s->line_section);
      for (int i = 0; i < s->linetable->count; i++)
        s->linetable->items[i].pc += d;
    }
    // Symtabs can share a blockvector. Only the primary one moves it, otherwise the blocks would
    // be shifted once per symtab.
    if (!s->primary)
      continue;
    blockvector *bv = s->blockvector;
    for (int i = 0; i < bv->count; i++) {
      block *b = bv->blocks[i];
      jorb_vma d = section_delta(delta, s->line_section);
      b->start += d;
      b->end += d;
      dict_iterator it;
      for (symbol *sym = dict_iterator_begin(b->symbol_dict, &it); sym != nullptr;
           sym = dict_iterator_advance(&it)) {
        // Runs before the section is read below, since it may settle which section the symbol
        // belongs to. A symbol still left with a negative section is not moved.
        symbol_fix_section(sym, file);
        if (relocated_class(sym->addr_class) && sym->ginfo.section >= 0)
          sym->ginfo.value.address += section_delta(delta, sym->ginfo.section);
      }
    }
  }

  for (partial_symtab *p = file->psymtabs; p != nullptr; p = p->next) {
    // Worked out inside the loop, so a file without a known text section is an error only if it
    // has partial symtabs to move.
    jorb_vma d = text_delta(delta, file);
    p->text_low += d;
    p->text_high += d;
    // Sections may move apart: the index by address is made again.
    p->functions_by_address = nullptr;
  }

  // Partial symbols are shared records: moving one moves it for every table
  // that lists it, so each is moved once.
  std::vector<const partial_symbol *> done;
  for (psymbol_list *list : {&file->global_psymbols, &file->static_psymbols})
    for (partial_symbol **p = list->list; p != nullptr && p < list->next; p++) {
      auto *psym = const_cast<partial_symbol *>(psymbol_fix_section(*p, file));
      done.push_back(psym);
    }
  // std::unique drops only neighbouring duplicates, so the pointers are sorted first.
  std::sort(done.begin(), done.end());
  done.erase(std::unique(done.begin(), done.end()), done.end());
  for (const partial_symbol *c : done) {
    auto *psym = const_cast<partial_symbol *>(c);
    if (psym->ginfo.section >= 0)
      psym->ginfo.value.address += section_delta(delta, psym->ginfo.section);
  }

  for (int i = 0; i < file->msymbol_count; i++) {
    msymbol &m = file->msymbols[i];
    if (m.ginfo.section >= 0)
      m.ginfo.value.address += section_delta(delta, m.ginfo.section);
  }
  // Sections can move by different amounts, which may change the order of the msymbols by address.
  msymbol_resort(file);

  // Stored once the differences have been taken, as the base that the next call subtracts from.
  std::memcpy(file->section_offsets, new_offsets,
              std::size_t(file->section_offset_count) * sizeof(jorb_vma));

  // The holder is looked up in the section table while that table still has the old addresses, so
  // this must come before the table is moved. For example, entry 0x1040 inside 0x1000-0x2000
  // follows that section; with a difference of 0x400000 it becomes 0x401040. An entry outside the
  // table follows the text section.
  if (file->entry_address != jorb_vma(-1)) {
    objfile_section *holder = nullptr;
    for (objfile_section *s = file->section_table; s < file->section_table_end; s++)
      if (file->entry_address >= s->start && file->entry_address < s->end) {
        holder = s;
        break;
      }
    file->entry_address += holder != nullptr ? section_delta(delta, holder->section->index)
                                             : text_delta(delta, file);
  }

  for (objfile_section *s = file->section_table; s < file->section_table_end; s++) {
    jorb_vma d = section_delta(delta, s->section->index);
    s->start += d;
    s->end += d;
  }

  // A start equal to INVALID_ENTRY_LOWPC marks a range that was not found. Adding to it would make
  // it look like a real one.
  for (auto [start, end] : {std::pair{&file->entry_function_start, &file->entry_function_end},
                            std::pair{&file->entry_file_start, &file->entry_file_end},
                            std::pair{&file->main_function_start, &file->main_function_end}})
    if (*start != INVALID_ENTRY_LOWPC) {
      jorb_vma d = text_delta(delta, file);
      *start += d;
      *end += d;
    }

  // The breakpoints were resolved against the old addresses.
  breakpoints_reset_all();
}

// Only an executable handle has an entry point; otherwise the address is -1, which
// objfile_apply_offsets leaves alone. The three ranges go back to their "not found" marks.
void objfile_set_entry_info(objfile *file) {
  file->entry_address =
      file->handle != nullptr && (file->handle->flags & EXEC_P) ? file->handle->start_address
                                                                 : jorb_vma(-1);
  file->entry_function_start = file->entry_file_start = file->main_function_start =
      INVALID_ENTRY_LOWPC;
  file->entry_function_end = file->entry_file_end = file->main_function_end =
      INVALID_ENTRY_HIGHPC;
}

// Needs section_offsets to be in place already, because the fallback for missing sections depends
// on them.
void objfile_init_section_indices(objfile *file) {
  auto index_of = [file](const char *name) {
    asection *s = file->handle != nullptr ? jorb_get_section_by_name(file->handle, name) : nullptr;
    return s != nullptr ? s->index : -1;
  };
  file->sect_index_text = index_of(".text");
  file->sect_index_data = index_of(".data");
  file->sect_index_bss = index_of(".bss");
  file->sect_index_rodata = index_of(".rodata");
  bool all_zero = true;
  for (int i = 0; i < file->section_offset_count; i++)
    all_zero &= file->section_offsets[i] == 0;
  // When no section is shifted, every index leads to the same offset of zero, so a missing section
  // may borrow index 0. If even one offset is nonzero, the index stays -1, and text_delta then
  // reports its use instead of applying another section's offset.
  if (all_zero)
    for (int *index : {&file->sect_index_text, &file->sect_index_data, &file->sect_index_bss,
                       &file->sect_index_rodata})
      if (*index == -1)
        *index = 0;
}

int objfile_section_index(objfile *file, const char *name) {
  asection *s = file->handle != nullptr ? jorb_get_section_by_name(file->handle, name) : nullptr;
  return s != nullptr ? s->index : -1;
}

// A null section accepts whichever section holds the address. The end is exclusive: for
// 0x1000-0x2000, address 0x1fff matches and 0x2000 does not. The first match in list order is
// returned.
objfile_section *obj_section_at_pc_in_section(jorb_vma address, asection *section) {
  for (objfile *file = objfile_list; file != nullptr; file = file->next)
    for (objfile_section *s = file->section_table; s < file->section_table_end; s++)
      if ((section == nullptr || s->section == section) && s->start <= address && address < s->end)
        return s;
  return nullptr;
}

// Overlay sections share run addresses, so the address alone can fit several. The mapped one, if
// there is one, narrows the search; otherwise null lets the first match win.
objfile_section *obj_section_at_pc(jorb_vma address) {
  return obj_section_at_pc_in_section(address, mapped_overlay_section_at_pc(address));
}

int pc_in_plt_section(jorb_vma address) {
  objfile_section *s = obj_section_at_pc(address);
  return s != nullptr && std::strcmp(s->section->name, ".plt") == 0;
}

int objfile_import_list_contains(const char *name, objfile *file) {
  if (name == nullptr || *name == '\0')
    return 0;
  for (int i = 0; i < file->import_count; i++)
    if (std::strcmp(name, file->import_names[i]) == 0)
      return 1;
  return 0;
}

int objfiles_have_symtabs() {
  for (objfile *file = objfile_list; file != nullptr; file = file->next)
    if (file->symtabs != nullptr)
      return 1;
  return 0;
}

int objfiles_have_partial_symtabs() {
  for (objfile *file = objfile_list; file != nullptr; file = file->next)
    if (file->psymtabs != nullptr)
      return 1;
  return 0;
}

int objfiles_have_msymbols() {
  for (objfile *file = objfile_list; file != nullptr; file = file->next)
    if (file->msymbol_count > 0)
      return 1;
  return 0;
}

void objfiles_drop_shared() {
  for (objfile *file = objfile_list; file != nullptr;) {
    objfile *next = file->next;
    // A shared file that the user loaded by hand is kept.
    if ((file->flags & OBJFILE_SHARED) && !(file->flags & OBJFILE_USER_LOADED))
      objfile_destroy(file);
    file = next;
  }
}

// Two "no address" results are possible: 0 without a main objfile, and -1 when there is one but it
// has no entry point.
jorb_vma symfile_entry_address() { return main_objfile != nullptr ? main_objfile->entry_address : 0; }

// --- Per-objfile data -----------------------------------------------------------------

const objfile_data_key *objfile_data_new_key() {
  auto *key = static_cast<objfile_data_key *>(checked_calloc(1, sizeof(objfile_data_key)));
  key->index = data_key_count++;
  objfile_data_key **tail = &data_keys;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = key;
  return key;
}

void objfile_alloc_data(objfile *file) {
  check(file->data == nullptr, "objfile_alloc_data", "objfile->data == NULL", __LINE__);
  file->num_data = data_key_count;
  // The extra slot keeps the request above zero bytes when no key is registered, since
  // objfile_free_data insists on a non-null array.
  file->data = static_cast<void **>(checked_calloc(data_key_count + 1, sizeof(void *)));
}

void objfile_free_data(objfile *file) {
  check(file->data != nullptr, "objfile_free_data", "objfile->data != NULL", __LINE__);
  checked_free(file->data);
  file->data = nullptr;
}

void set_objfile_data(objfile *file, const objfile_data_key *key, void *value) {
  check(key->index < file->num_data, "set_objfile_data", "data->index < objfile->num_data",
        __LINE__);
  file->data[key->index] = value;
}

void *objfile_data(objfile *file, const objfile_data_key *key) {
  check(key->index < file->num_data, "objfile_data", "data->index < objfile->num_data", __LINE__);
  return file->data[key->index];
}

// --- Releasing a symtab ------------------------------------------------------------------

void symtab_release(symtab *s) {
  // The builder puts blocks, symbols and line tables on the objfile's
  // symbol obstack, which goes with the objfile; only what a reader took
  // from the heap is freed one by one.
  libtesk::obstack *owned = s->objfile != nullptr ? &s->objfile->symbol_obstack : nullptr;
  // Without an objfile nothing counts as being on an obstack, so every piece is treated as heap
  // memory.
  auto on_obstack = [owned](const void *p) {
    return owned != nullptr && libtesk::obstack_owns(owned, p);
  };
  // release_kind says what the reader left to be freed here. A blockvector on the obstack is
  // skipped whole; one on the heap may still list blocks from the obstack, so each block is tested
  // too.
  if (s->release_kind == RELEASE_BLOCKS && s->blockvector != nullptr &&
      !on_obstack(s->blockvector)) {
    for (int i = 0; i < s->blockvector->count; i++) {
      block *b = s->blockvector->blocks[i];
      if (on_obstack(b))
        continue;
      // The dictionary is reached through the block, so it has to go first.
      dict_release(b->symbol_dict);
      checked_free(b);
    }
    checked_free(s->blockvector);
    s->blockvector = nullptr;
  }
  // RELEASE_BLOCKS covers the line table as well; RELEASE_LINETABLE covers only the line table.
  if ((s->release_kind == RELEASE_BLOCKS || s->release_kind == RELEASE_LINETABLE) &&
      s->linetable != nullptr && !on_obstack(s->linetable)) {
    checked_free(s->linetable);
    s->linetable = nullptr;
  }
  if (s->release_hook != nullptr)
    s->release_hook(s);
  // A listed source's line starts and full name go on the objfile's
  // obstack too; only a symtab without an objfile has them on the heap.
  if (!on_obstack(s->line_starts))
    checked_free(s->line_starts);
  s->line_starts = nullptr;
  if (!on_obstack(s->fullname))
    checked_free(s->fullname);
  s->fullname = nullptr;
}
