// Symbol-file loading: a file name becomes a loaded objfile.  The file is
// found and opened, the handler of its format chosen, the section offsets
// worked out, the symbols read (and a separate debugging file with them),
// and the rest of the debugger told that the symbols changed.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <readline/tilde.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "jorb/debug-lines.h"

symfile_handler *symfile_handlers;
char *debug_file_dir;
int symbol_reloading_flag;
int readnow_option;
void (*symbol_file_added_hook)(objfile *file);
void (*symbol_data_released_hook)();

namespace {

void free_table_cleanup(void *table) {
  section_table_free(static_cast<section_address_table *>(table));
}

bool any_symbols() { return objfiles_have_symtabs() || objfiles_have_partial_symtabs(); }

// The lower section of an added file: ".text", or else the lowest loadable
// section (on equal addresses the later one that is at least as large).
asection *lower_section_of(jorb *handle) {
  asection *text = jorb_get_section_by_name(handle, ".text");
  if (text != nullptr)
    return text;
  asection *lowest = nullptr;
  for (asection *s = handle->sections; s != nullptr; s = s->next) {
    if (!(s->flags & SEC_LOAD))
      continue;
    if (lowest == nullptr || s->vma < lowest->vma ||
        (s->vma == lowest->vma && jorb_section_size(s) >= jorb_section_size(lowest)))
      lowest = s;
  }
  return lowest;
}

bool is_regular_file(const char *path) {
  struct stat st;
  return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Searches for NAME as given, then along PATH; returns the full path or an
// empty text.
std::string find_symbol_file(const std::string &name) {
  if (is_regular_file(name.c_str())) {
    if (name[0] == '/')
      return name;
    char *cwd = ::getcwd(nullptr, 0);
    std::string full = cwd != nullptr ? std::string(cwd) + "/" + name : name;
    std::free(cwd);
    return full;
  }
  // A name with a directory part is not searched for along PATH.
  if (name.find('/') != std::string::npos)
    return {};
  const char *path = std::getenv("PATH");
  if (path == nullptr)
    return {};
  std::string p = path;
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t colon = p.find(':', start);
    std::string dir = p.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (dir.empty())
      dir = ".";
    std::string candidate = dir + "/" + name;
    if (is_regular_file(candidate.c_str()))
      return candidate[0] == '/' ? candidate : find_symbol_file(candidate);
    if (colon == std::string::npos)
      break;
    start = colon + 1;
  }
  return {};
}

}  // namespace

// --- Handlers -------------------------------------------------------------------------

void symfile_register_handler(symfile_handler *handler) {
  handler->next = symfile_handlers;
  symfile_handlers = handler;
}

void symfile_find_handler(objfile *file) {
  jorb *handle = file->handle;
  int flavour = jorb_get_flavour(handle);
  // Tektronix hex, S-records and Intel hex carry no symbols.
  if (flavour == 9 || flavour == 10 || flavour == 11)
    return;
  if (std::strncmp(handle->xvec->name, "apollo", 6) == 0)
    flavour = -2;
  for (symfile_handler *h = symfile_handlers; h != nullptr; h = h->next)
    if (h->flavour == flavour) {
      file->handler = h;
      return;
    }
  report_error(_("I'm sorry, Dave, I can't do that.  Symbol format `%s' unknown."),
               handle->xvec->name);
}

// --- Section address tables ---------------------------------------------------------------

section_address_table *section_table_new(unsigned capacity) {
  std::size_t n = capacity > 0 ? capacity : 1;
  auto *table = static_cast<section_address_table *>(
      checked_calloc(1, sizeof(section_address_table) + (n - 1) * sizeof(section_address_entry)));
  table->count = capacity;
  return table;
}

void section_table_free(section_address_table *table) {
  if (table == nullptr)
    return;
  for (unsigned i = 0; i < table->count; i++)
    checked_free(table->entries[i].name);
  checked_free(table);
}

section_address_table *section_table_from_sections(const target_section_entry *start,
                                                   const target_section_entry *end) {
  section_address_table *table = section_table_new(unsigned(end - start));
  unsigned used = 0;
  for (const target_section_entry *s = start; s < end; s++) {
    if (!(s->section->flags & (SEC_ALLOC | SEC_LOAD)))
      continue;
    table->entries[used].address = s->start;
    table->entries[used].name = pool_copy_string(nullptr, s->section->name);
    table->entries[used].section_index = s->section->index;
    used++;
  }
  return table;
}

void symfile_default_offsets(objfile *file, section_address_table *table) {
  int count = int(jorb_count_sections(file->handle));
  file->section_offset_count = count;
  file->section_offsets = static_cast<jorb_vma *>(libtesk::obstack_alloc(
      &file->psymbol_obstack, sizeof(jorb_vma) * std::size_t(count > 0 ? count : 1)));
  std::memset(file->section_offsets, 0, sizeof(jorb_vma) * std::size_t(count > 0 ? count : 1));
  for (unsigned i = 0; i < table->count && table->entries[i].name != nullptr; i++) {
    const section_address_entry &e = table->entries[i];
    if (e.address == 0)
      continue;
    // An index outside the file's sections names nothing to move.
    if (e.section_index >= 0 && e.section_index < count)
      file->section_offsets[e.section_index] = e.address;
  }
  objfile_init_section_indices(file);
}

// --- Reading -------------------------------------------------------------------------------

void syms_from_objfile(objfile *file, section_address_table *addrs, const jorb_vma *offsets,
                       int offset_count, int mainline, int verbose) {
  if (addrs != nullptr && offsets != nullptr)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.",
                          "syms_from_objfile", "! (addrs && offsets)");
  objfile_set_entry_info(file);
  // Pushed before the handler is chosen, so a file of an unknown symbol
  // format leaves no objfile behind either.
  cleanup_entry *mark = objfile_free_cleanup(file);
  symfile_find_handler(file);
  if (file->handler == nullptr) {
    drop_cleanups_to(mark);
    return;
  }
  section_address_table *made_addrs = nullptr;
  if (addrs == nullptr && offsets == nullptr) {
    addrs = made_addrs = section_table_new(jorb_count_sections(file->handle));
    push_cleanup(free_table_cleanup, addrs);
  }

  if (mainline) {
    push_cleanup([](void *) { symtab_users_clear(); }, nullptr);
    if (main_objfile != nullptr && main_objfile != file) {
      objfile_destroy(main_objfile);
      main_objfile = nullptr;
    }
    file->handler->new_init(file);
  } else if (addrs != nullptr && addrs->count > 0 && addrs->entries[0].name != nullptr) {
    jorb *handle = file->handle;
    asection *lower = lower_section_of(handle);
    if (lower == nullptr)
      report_warning(_("no loadable sections found in added symbol-file %s"), file->name);
    else if (!(lower->flags & SEC_CODE))
      report_warning(_("Lowest section in %s is %s at %s"), file->name, lower->name,
                     hex_unpadded(lower->vma, 8));
    jorb_vma lower_offset = lower != nullptr ? lower->vma : 0;
    for (unsigned i = 0; i < addrs->count && addrs->entries[i].name != nullptr; i++) {
      section_address_entry &e = addrs->entries[i];
      if (e.address != 0) {
        asection *s = jorb_get_section_by_name(handle, e.name);
        if (s != nullptr) {
          e.address -= s->vma;
          lower_offset = e.address;
          e.section_index = s->index;
        } else {
          report_warning(_("section %s not found in %s"), e.name, file->name);
          e.address = 0;
        }
      } else {
        e.address = lower_offset;
      }
    }
  }

  file->handler->init(file);
  complaints_reset(symbol_read_complaints, 1, verbose);

  if (addrs != nullptr) {
    file->handler->offsets(file, addrs);
  } else {
    file->section_offset_count = offset_count;
    file->section_offsets = static_cast<jorb_vma *>(libtesk::obstack_alloc(
        &file->psymbol_obstack, sizeof(jorb_vma) * std::size_t(offset_count > 0 ? offset_count : 1)));
    std::memcpy(file->section_offsets, offsets, sizeof(jorb_vma) * std::size_t(offset_count));
    objfile_init_section_indices(file);
  }

  if (addrs != nullptr) {
    for (objfile_section *s = file->section_table; s < file->section_table_end; s++) {
      jorb_vma offset = 0;
      for (unsigned i = 0; i < addrs->count && addrs->entries[i].name != nullptr; i++)
        if (std::strcmp(addrs->entries[i].name, s->section->name) == 0 &&
            addrs->entries[i].address != 0) {
          offset = addrs->entries[i].address;
          break;
        }
      s->start = s->start - s->offset + offset;
      s->end = s->end - s->offset + offset;
      s->offset += offset;
    }
  }

  file->handler->read(file, mainline);

  // Pointers to the builtin char and void never print a type name.
  if (builtin_type_char != nullptr && builtin_type_char->pointer_type != nullptr)
    builtin_type_char->pointer_type->core->name = nullptr;
  if (builtin_type_void != nullptr && builtin_type_void->pointer_type != nullptr)
    builtin_type_void->pointer_type->core->name = nullptr;

  file->flags |= OBJFILE_SYMS_READ;
  // What a look-up made of the tables while they were being read is stale.
  symtab_index_forget(file);
  drop_cleanups_to(mark);
  // The table made here has done its work: nothing keeps it.
  if (made_addrs != nullptr)
    section_table_free(made_addrs);
}

void symfile_objfile_installed(objfile *file, int mainline, int) {
  if (mainline) {
    main_objfile = file;
    symtab_users_clear();
  } else {
    breakpoints_reset_all();
  }
  complaints_reset(symbol_read_complaints, 0, 1);
}

jorb *symfile_open(const char *name) {
  char *expanded = tilde_expand(name);
  std::string wanted = expanded;
  std::free(expanded);
  std::string path = find_symbol_file(wanted);
  if (path.empty())
    path = find_symbol_file(wanted + ".exe");
  if (path.empty()) {
    errno = ENOENT;
    raise_errno_error(wanted.c_str());
  }
  jorb *handle = jorb_openr(path.c_str(), default_object_format);
  if (handle == nullptr) {
    if (jorb_get_error() == jorb_error_system_call)
      raise_errno_error(path.c_str());
    report_error(_("\"%s\": can't open to read symbols: %s."), path.c_str(),
                 jorb_errmsg(jorb_get_error()));
  }
  // The handle keeps the name it was given: it must live as long as the
  // handle does.
  auto *kept = static_cast<char *>(jorb_alloc(handle, path.size() + 1));
  if (kept != nullptr) {
    std::memcpy(kept, path.c_str(), path.size() + 1);
    handle->filename = kept;
  }
  handle->cacheable = 1;
  if (!jorb_check_format(handle, jorb_object)) {
    std::string message = jorb_errmsg(jorb_get_error());
    jorb_close(handle);
    report_error(_("\"%s\": can't read symbols: %s."), path.c_str(), message.c_str());
  }
  return handle;
}

objfile *symbol_file_load_full(const char *name, int from_tty, section_address_table *addrs,
                               const jorb_vma *offsets, int offset_count, int mainline,
                               unsigned flags) {
  jorb *handle = symfile_open(name);
  cleanup_entry *mark = push_cleanup_jorb_close(handle);
  if (any_symbols() && mainline && from_tty &&
      !ask_yes_no(_("Load new symbol table from \"%s\"? "), name))
    report_error(_("Not confirmed."));
  drop_cleanups_to(mark);

  objfile *file = objfile_create(handle, flags);

  unsigned sections = jorb_count_sections(handle);
  unsigned capacity = addrs != nullptr && addrs->count > sections ? addrs->count : sections;
  section_address_table *copy = section_table_new(capacity);
  mark = push_cleanup(free_table_cleanup, copy);
  if (addrs != nullptr)
    for (unsigned i = 0; i < addrs->count; i++) {
      copy->entries[i] = addrs->entries[i];
      if (addrs->entries[i].name != nullptr)
        copy->entries[i].name = pool_copy_string(nullptr, addrs->entries[i].name);
    }

  if (from_tty || verbose_enabled) {
    print_paged(_("Reading symbols from %s..."), name);
    mark_wrap_point("");
    stream_flush(brix_stdout);
  }
  syms_from_objfile(file, addrs, offsets, offset_count, mainline, from_tty);

  if ((flags & OBJFILE_READNOW) || readnow_option) {
    if (from_tty || verbose_enabled) {
      puts_paged(_("expanding to full symbols..."));
      mark_wrap_point("");
      stream_flush(brix_stdout);
    }
    for (partial_symtab *pst = file->psymtabs; pst != nullptr; pst = pst->next)
      psymtab_expand(pst);
  }

  if (char *debug_path = find_separate_debug_file(file)) {
    file->debug_objfile = symbol_file_load(debug_path, from_tty, addrs != nullptr ? copy : nullptr,
                                           0, flags);
    file->debug_objfile->debug_objfile_owner = file;
    put_objfile_before(file->debug_objfile, file);
    checked_free(debug_path);
  }

  if (!any_symbols()) {
    mark_wrap_point("");
    puts_paged(_("(no debugging symbols found)..."));
    mark_wrap_point("");
  }
  if (from_tty || verbose_enabled)
    puts_paged(_("done.\n"));
  stream_flush(brix_stdout);
  run_cleanups_to(mark);

  if (file->handler != nullptr) {
    symfile_objfile_installed(file, mainline, from_tty);
    if (symbol_file_added_hook != nullptr)
      symbol_file_added_hook(file);
  }
  return file;
}

objfile *symbol_file_load(const char *name, int from_tty, section_address_table *addrs,
                          int mainline, unsigned flags) {
  return symbol_file_load_full(name, from_tty, addrs, nullptr, 0, mainline, flags);
}

void symbol_file_load_main(const char *name, int from_tty) {
  symbol_file_load_main_flags(name, from_tty, 0);
}

void symbol_file_load_main_flags(const char *name, int from_tty, unsigned flags) {
  objfile *file = symbol_file_load(name, from_tty, nullptr, 1, flags);
  // The architecture follows the program, also when it carries no symbols.
  if (file != nullptr && file->handle != nullptr)
    arch_select_from_object_file(file->handle);
  frame_cache_reinitialise();
  if (partial_symtab *pst = psymtab_of_main()) {
    int language = language_for_filename(pst->filename);
    if (language == language_unknown)
      language = language_c;
    language_select(language);
    announced_language = current_language;
  }
}

void symbol_file_discard(int from_tty) {
  if (any_symbols() && from_tty &&
      !ask_yes_no(_("Discard symbol table from `%s'? "),
                  main_objfile != nullptr ? main_objfile->name : "the added symbol files"))
    report_error(_("Not confirmed."));
  objfiles_destroy_all();
  main_objfile = nullptr;
  if (from_tty)
    puts_paged(_("No symbol file now.\n"));
}

void symtab_users_clear() {
  if (symbol_data_released_hook != nullptr)
    symbol_data_released_hook();
  value_history_clear();
  convenience_vars_clear();
  display_clear_all();
  breakpoints_reset_all();
  breakpoint_default_location_set(0, 0, nullptr, 0);
  source_clear_current_location();
  partial_function_cache_clear();
  if (symbol_file_added_hook != nullptr)
    symbol_file_added_hook(nullptr);
}

jorb_byte *symfile_relocated_debug_contents(jorb *ajorb, asection *section, jorb_byte *buffer) {
  if ((section->flags & (SEC_RELOC | SEC_DEBUGGING)) != (SEC_RELOC | SEC_DEBUGGING))
    return nullptr;
  for (asection *s = ajorb->sections; s != nullptr; s = s->next) {
    s->output_section = s;
    s->output_offset = 0;
  }
  return jorb_simple_get_relocated_section_contents(ajorb, section, buffer, nullptr);
}
