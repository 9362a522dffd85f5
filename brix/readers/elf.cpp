// The ELF symbol-file handler: the ordinary and dynamic symbol tables become
// minimal symbols, the section markers of stabs-in-ELF give each source
// file its section addresses, and the debugging sections go to their
// readers, least informative first.
#include <algorithm>
#include <cstring>
#include <memory>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/intl.h"
#include "brix/readers/readers.h"
#include "brix/readers/stabs.h"
#include "brix/reporting.h"
#include "brix/modules.h"
#include "jorb/elf/elf.h"

namespace {

// Turns one ELF object file into minimal symbols and partial symbol tables, driven by the
// callbacks in elf_handler. elfread_read makes two passes over the symbols with read_symbol_table,
// ordinary table first because its outcome decides how much of the dynamic one is used. Those
// passes also chain per-source-file section records onto the objfile's stabs info. The debug
// readers run next, and elfread_stab_section_offsets matches those records to partial tables by
// base file name. The chain is freed when elfread_read ends, so such lookups find records only
// while it runs.
struct elf_debug_sections {
  // A position of zero means the section was not seen; elfread_read wants both positions set
  // before it tries DWARF 1.
  file_ptr debug_position;
  jorb_size_type debug_size;
  file_ptr line_position;
  jorb_size_type line_size;
  asection *stab_section;
  asection *stab_index_section;
  asection *mdebug_section;
};

// Empties the chain but leaves the stabs info itself in place. Each record is one allocation with
// its section array at the tail, and its file name is borrowed, so a single free per record is
// enough.
void free_section_info(objfile *file) {
  stabs_objfile_info *info = stabs_info(file);
  if (info == nullptr)
    return;
  while (info->stab_section_info != nullptr) {
    // The link is read before the record that holds it is freed.
    stab_file_sections *next = info->stab_section_info->next;
    checked_free(info->stab_section_info);
    info->stab_section_info = next;
  }
}

// Gives free_section_info the void pointer signature that push_cleanup takes.
void elfread_free_section_info(void *file) { free_section_info(static_cast<objfile *>(file)); }

// Only text addresses go through the architecture's address hook; data addresses are recorded as
// they come. The ELF-specific hook runs last because it needs the finished record, and it is
// skipped when none was made.
void elfread_record_msymbol(const char *name, jorb_vma address, int type, void *info,
                            asection *section, objfile *file, asymbol *sym) {
  if (type == msym_text || type == msym_file_text)
    address = brixarch_smash_text_address(current_brixarch, address);
  msymbol *m = msymbol_record_full(name, address, type, info, section->index, section, file);
  if (m != nullptr)
    brixarch_elf_make_msymbol_special(current_brixarch, sym, m);
}

// The cast to the ELF symbol type holds only for symbols of an ELF handle, so the flavour is
// tested first; others yield 0, which the caller classes as plain absolute.
unsigned elf_section_index_of(asymbol *sym) {
  if (jorb_get_flavour(sym->the_jorb) != jorb_target_elf_flavour)
    return 0;
  return reinterpret_cast<elf_symbol_type *>(sym)->internal_elf_sym.st_shndx;
}

// A negative index is an internal error, while an index past the table, or a missing table, just
// means no displacement.
jorb_vma section_offset(objfile *file, int index) {
  if (index < 0)
    report_internal_error(__FILE_NAME__, __LINE__, "Section index is uninitialized");
  if (file->section_offsets == nullptr || index >= file->section_offset_count)
    return 0;
  return file->section_offsets[index];
}

void require_index(int index, const char *message) {
  if (index < 0)
    report_internal_error(__FILE_NAME__, __LINE__, "%s", message);
}

// Reads one symbol table and records its minimal symbols. STRIPPED is written by the ordinary pass
// and read by the dynamic pass, so the ordinary one must come first.
void read_symbol_table(objfile *file, int dynamic, bool &stripped) {
  jorb *handle = file->handle;
  long storage = dynamic ? jorb_get_dynamic_symtab_upper_bound(handle)
                         : jorb_get_symtab_upper_bound(handle);
  // Failing to size the dynamic table is not an error, since many files have none; for the
  // ordinary table it ends the read.
  if (storage < 0) {
    if (dynamic)
      return;
    report_error(_("Can't read symbols from %s: %s"), jorb_get_filename(handle),
                 jorb_errmsg(jorb_get_error()));
  }
  if (storage == 0)
    return;
  // STORAGE is in bytes, so with 8-byte pointers 80 bytes give 10 entries, plus one spare slot.
  std::unique_ptr<asymbol *[]> symbols(new asymbol *[std::size_t(storage) / sizeof(asymbol *) + 1]);
  long count = dynamic ? jorb_canonicalize_dynamic_symtab(handle, symbols.get())
                       : jorb_canonicalize_symtab(handle, symbols.get());
  if (count < 0)
    report_error(_("Can't read symbols from %s: %s"), jorb_get_filename(handle),
                 jorb_errmsg(jorb_get_error()));
  if (!dynamic)
    stripped = count == 0;

  stabs_objfile_info *info = stabs_info(file);
  stab_file_sections *open = nullptr;
  const char *filesym_name = nullptr;
  // Links the finished record at the head of the chain, so the chain runs in reverse symbol-table
  // order. It does nothing when no marker was met since the last file symbol.
  auto close_open = [&] {
    if (open != nullptr) {
      open->next = info->stab_section_info;
      info->stab_section_info = open;
      open = nullptr;
    }
  };

  for (long i = 0; i < count; i++) {
    asymbol *sym = symbols[std::size_t(i)];
    if (sym->name == nullptr || sym->name[0] == '\0')
      continue;
    asection *section = sym->section;
    jorb_vma offset = section_offset(file, section->index);

    if (dynamic && jorb_is_und_section(section) && (sym->flags & SYM_FUNCTION)) {
      // A zero value gives no stub address to record, so the symbol is dropped.
      if (sym->value == 0)
        continue;
      // The dynamic table's undefined functions are the solib trampolines.
      elfread_record_msymbol(sym->name, sym->value + offset, msym_trampoline, nullptr, section,
                             file, sym);
      continue;
    }
    // When the ordinary table had symbols, the dynamic one adds only the trampolines above; its
    // other symbols are used only for a stripped file.
    if (dynamic && !stripped)
      continue;
    if (sym->flags & SYM_FILE) {
      // A file symbol ends the previous source file's record; markers that follow belong to the
      // new name.
      close_open();
      filesym_name = sym->name;
      continue;
    }
    if (!(sym->flags & (SYM_LOCAL | SYM_GLOBAL | SYM_WEAK)))
      continue;

    // Symbol values are relative to their section: value 0x40 in a section at 0x1000, loaded with
    // offset 0x2000, gives 0x3040. Absolute symbols are not moved by the load offset.
    jorb_vma address = sym->value + section->vma;
    bool absolute = jorb_is_abs_section(section);
    if (!absolute)
      address += offset;
    int type;
    if (absolute) {
      unsigned shndx = elf_section_index_of(sym);
      // These indices are treated as text, data and bss although the section reads as absolute, so
      // the load offset left out above is added here. Names starting with a dot are dropped.
      if (shndx == 0xff01 || shndx == 0xff02 || shndx == 0xff00) {
        if (sym->name[0] == '.')
          continue;
        type = shndx == 0xff01 ? msym_text : shndx == 0xff02 ? msym_data : msym_bss;
        address += offset;
      } else {
        type = msym_abs;
      }
    } else if (section->flags & SEC_CODE) {
      if (sym->flags & (SYM_GLOBAL | SYM_WEAK)) {
        // Local labels starting with ".L" or "$L" are dropped, so they do not become minimal
        // symbols that split up the function around them.
        type = msym_text;
      } else if ((sym->name[0] == '.' && sym->name[1] == 'L') ||
                 ((sym->flags & SYM_LOCAL) && sym->name[0] == '$' && sym->name[1] == 'L')) {
        continue;
      } else {
        type = msym_file_text;
      }
    } else if (section->flags & SEC_ALLOC) {
      if (sym->flags & (SYM_GLOBAL | SYM_WEAK)) {
        // An allocated section that is not loaded from the file holds zero-filled data, hence bss.
        type = (section->flags & SEC_LOAD) ? msym_data : msym_bss;
      } else if (sym->flags & SYM_LOCAL) {
        const char *n = sym->name;
        // The value -2 means the name is no marker at all, which keeps it apart from -1, a marker
        // whose section index was never set.
        int marker = std::strcmp(n, "Bbss.bss") == 0         ? file->sect_index_bss
                     : std::strcmp(n, "Ddata.data") == 0     ? file->sect_index_data
                     : std::strcmp(n, "Drodata.rodata") == 0 ? file->sect_index_rodata
                                                             : -2;
        bool is_bss_marker = std::strcmp(n, "Bbss.bss") == 0;
        // A bss marker in a file without a bss index falls through and is recorded as an ordinary
        // local symbol; for data and rodata a missing index is an internal error.
        if (marker != -2 && !(is_bss_marker && marker == -1)) {
          if (std::strcmp(n, "Ddata.data") == 0)
            require_index(marker, "sect_index_data not initialized");
          if (std::strcmp(n, "Drodata.rodata") == 0)
            require_index(marker, "sect_index_rodata not initialized");
          if (open == nullptr) {
            require_index(file->sect_index_data, "sect_index_data not initialized");
            require_index(file->sect_index_rodata, "sect_index_rodata not initialized");
            // The array is indexed by section number, so it needs the highest index plus one: data
            // 3, bss 5 and rodata 2 give 6 slots. An unset bss index of -1 cannot win, as the
            // other two were just checked.
            int slots = std::max({file->sect_index_data, file->sect_index_bss,
                                  file->sect_index_rodata}) + 1;
            // The record and its trailing array are one zeroed block; the zeros let the duplicate
            // test below tell an unfilled slot from a filled one.
            open = static_cast<stab_file_sections *>(checked_calloc(
                1, sizeof(stab_file_sections) + sizeof(jorb_vma) * std::size_t(slots)));
            open->num_sections = slots;
            open->filename = filesym_name;
            if (filesym_name == nullptr)
              report_complaint(symbol_read_complaints,
                               "elf/stab section information %s without a preceding file symbol",
                               n);
          }
          // A repeated marker draws a complaint and then overwrites the earlier address.
          if (open->sections[marker] != 0)
            report_complaint(symbol_read_complaints, "duplicated elf/stab section information for %s",
                             open->filename != nullptr ? open->filename : "");
          open->sections[marker] = sym->value + section->vma + (absolute ? 0 : offset);
          // A marker only fills the record; it never becomes a minimal symbol.
          continue;
        }
        type = (section->flags & SEC_LOAD) ? msym_file_data : msym_file_bss;
      } else {
        type = msym_unknown;
      }
    } else {
      continue;
    }
    // The symbol's size travels in the minimal symbol's info pointer as a plain integer, not as an
    // address to follow; non-ELF symbols get 0.
    auto *size = reinterpret_cast<void *>(std::uintptr_t(
        jorb_get_flavour(sym->the_jorb) == jorb_target_elf_flavour
            ? reinterpret_cast<elf_symbol_type *>(sym)->internal_elf_sym.st_size
            : 0));
    elfread_record_msymbol(sym->name, address, type, size, section, file, sym);
  }
  // No file symbol follows the last source file, so its record is linked here.
  close_open();
}

// Called once per section. If a name occurs twice, the later section replaces the earlier.
void elf_note_debug_section(jorb *, asection *section, void *data) {
  auto *sections = static_cast<elf_debug_sections *>(data);
  const char *name = section->name;
  if (std::strcmp(name, ".debug") == 0) {
    sections->debug_position = section->filepos;
    sections->debug_size = jorb_section_size(section);
  } else if (std::strcmp(name, ".line") == 0) {
    sections->line_position = section->filepos;
    sections->line_size = jorb_section_size(section);
  } else if (std::strcmp(name, ".stab") == 0) {
    sections->stab_section = section;
  } else if (std::strcmp(name, ".stab.index") == 0) {
    sections->stab_index_section = section;
  } else if (std::strcmp(name, ".mdebug") == 0) {
    sections->mdebug_section = section;
  }
}

// Debugging data the reader cannot take (a newer DWARF version, a damaged
// unit) is reported once; the file keeps its ELF symbols and the units
// read before the failure.
void read_dwarf2_or_report(objfile *file) {
  // The lambda captures nothing, so it can be passed as a plain function, and the objfile reaches
  // it through the void pointer argument.
  call_catching_errors(
      [](void *argument) {
        dwarf2_read_partial_symtabs(static_cast<objfile *>(argument), 0);
        return 1;
      },
      file, "", RETURN_MASK_ERROR);
}

void elfread_new_init(objfile *) {
  stabs_reset_globals();
  buildsym_start_reader();
}

void elfread_init(objfile *file) { file->flags |= OBJFILE_REORDERED; }

void elfread_read(objfile *file, int mainline) {
  msymbol_reader_begin();
  cleanup_entry *mark = msymbol_discard_cleanup();

  // Starting from fresh stabs info keeps section records of an earlier read out of this one.
  stabs_release_objfile_info(file);
  stabs_info_create(file);
  cleanup_entry *sections_cleanup = push_cleanup(elfread_free_section_info, file);

  bool stripped = false;
  read_symbol_table(file, 0, stripped);
  read_symbol_table(file, 1, stripped);
  msymbol_install(file);
  // Only the collection's scratch state goes; the section chain must live
  // on while the stabs reader looks records up in it.
  drop_cleanups_to(sections_cleanup);
  // The cleanup for the chain sat above MARK and would have run here too. It is pushed again next,
  // so the chain is still freed if a debug reader fails.
  run_cleanups_to(mark);
  sections_cleanup = push_cleanup(elfread_free_section_info, file);

  if (mainline)
    psymbol_lists_prepare(file, 0);

  elf_debug_sections sections{};
  jorb_map_over_sections(file->handle, elf_note_debug_section, &sections);

  // Least informative first; DWARF 2 and DWARF 1 are never both read.
  if (sections.mdebug_section != nullptr) {
    if (const ecoff_debug_swap *swap = get_elf_backend_data(file->handle)->elf_backend_ecoff_debug_swap)
      mdebug_build_partial_symtabs_elf(file, swap, sections.mdebug_section);
  }
  // Stabs keep their strings in a separate section; without .stabstr the .stab section is passed
  // over.
  if (sections.stab_section != nullptr) {
    if (asection *strings = jorb_get_section_by_name(file->handle, ".stabstr"))
      dbxread_build_psymtabs_elf(file, 0, sections.stab_section, strings->filepos,
                                 jorb_section_size(strings));
  }
  // The choice rests on DWARF 2 data being present, not on its being read well: after a caught
  // failure DWARF 1 is still not tried.
  if (dwarf2_info_present(file->handle))
    read_dwarf2_or_report(file);
  else if (sections.debug_position != 0 && sections.line_position != 0)
    dwarf1_read_partial_symtabs(file, 0, sections.debug_position, sections.debug_size,
                                sections.line_position, sections.line_size);

  if (brixarch_dwarf2_build_frame_info_p(current_brixarch))
    brixarch_dwarf2_build_frame_info(current_brixarch, file);
  run_cleanups_to(sections_cleanup);
}

void elfread_finish(objfile *file) {
  stabs_release_objfile_info(file);
  file->reader_private = nullptr;
}

symfile_handler elf_handler = {
    jorb_target_elf_flavour, elfread_new_init, elfread_init, elfread_read, elfread_finish,
    symfile_default_offsets, nullptr,
};

}  // namespace

// Gives PST its own section addresses from the record whose file name equals its base name, so
// "src/util.c" looks for "util.c". Without a match PST keeps the offsets it had.
void elfread_stab_section_offsets(objfile *file, partial_symtab *pst) {
  stabs_objfile_info *info = stabs_info(file);
  if (info == nullptr || info->stab_section_info == nullptr)
    return;
  const char *base = std::strrchr(pst->filename, '/');
  base = base != nullptr ? base + 1 : pst->filename;
  stab_file_sections *taken = nullptr, *questionable = nullptr;
  for (stab_file_sections *s = info->stab_section_info; s != nullptr; s = s->next) {
    if (s->filename == nullptr || std::strcmp(s->filename, base) != 0)
      continue;
    // Unused records are preferred, so two source files of the same name get one each. With two
    // "util.c" records, the first two calls take different ones, and a third reuses the last one
    // in the chain with a complaint.
    if (s->found == 0) {
      taken = s;
      break;
    }
    questionable = s;
  }
  if (taken == nullptr && questionable != nullptr) {
    report_complaint(symbol_read_complaints, "elf/stab section information questionable for %s",
                     base);
    taken = questionable;
  }
  if (taken == nullptr) {
    report_complaint(symbol_read_complaints, "elf/stab section information missing for %s", base);
    return;
  }
  taken->found++;
  int count = file->section_offset_count;
  // The table lives on the objfile's obstack and is not freed by itself; at least one slot is
  // allocated even when the objfile has no section offsets.
  auto *offsets = static_cast<jorb_vma *>(
      libtesk::obstack_alloc(&file->psymbol_obstack, sizeof(jorb_vma) * std::size_t(count > 0 ? count : 1)));
  // The record may be shorter than the objfile's table: with 8 sections and 6 slots, entries 6 and
  // 7 become 0, as do sections that had no marker.
  for (int i = 0; i < count; i++)
    offsets[i] = i < taken->num_sections ? taken->sections[i] : 0;
  pst->section_offsets = offsets;
}

void elfread_register_handler() {
  symfile_register_handler(&elf_handler);
}
