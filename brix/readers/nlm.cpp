// The NetWare Loadable Module handler: every symbol of the module's table
// becomes a minimal symbol, the ".stab" section goes to the stabs reader,
// and the main function's range is noted.
#include <cstring>
#include <vector>

#include "brix/cleanups.h"
#include "brix/intl.h"
#include "brix/readers/readers.h"
#include "brix/readers/stabs.h"
#include "brix/reporting.h"
#include "brix/modules.h"

namespace {

// Loads the symbols of a NetWare module in two stages: the symbol table becomes minimal symbols,
// then the stab sections are handed to the stabs reader. The functions are reached through the
// handler table at the end, which nlmread_register_handler makes known.
void nlmread_new_init(objfile *) {
  stabs_reset_globals();
  buildsym_start_reader();
}

void nlmread_init(objfile *) {}

void read_symbol_table(jorb *h, jorb_vma offset, objfile *file) {
  long storage = jorb_get_symtab_upper_bound(h);
  if (storage < 0)
    report_error(_("Can't read symbols from %s: %s"), jorb_get_filename(h),
                 jorb_errmsg(jorb_get_error()));
  if (storage == 0)
    return;
  // The bound is in bytes, so it is divided by the pointer size; the extra slot covers rounding. A
  // bound of 40 with 8-byte pointers gives 6 slots.
  std::vector<asymbol *> symbols(std::size_t(storage) / sizeof(asymbol *) + 1);
  long count = jorb_canonicalize_symtab(h, symbols.data());
  if (count < 0)
    report_error(_("Can't read symbols from %s: %s"), jorb_get_filename(h),
                 jorb_errmsg(jorb_get_error()));
  for (long i = 0; i < count; ++i) {
    asymbol *sym = symbols[std::size_t(i)];
    asection *section = sym->section;
    jorb_vma address = sym->value + section->vma;
    // Absolute symbols do not move with the module, so the load offset is left out for them.
    if (!jorb_is_abs_section(section))
      address += offset;
    // Code is tested first, so a section flagged as both code and data gives text symbols.
    int type = (section->flags & SEC_CODE) != 0   ? msym_text
               : (section->flags & SEC_DATA) != 0 ? msym_data
                                                  : msym_unknown;
    msymbol_record(sym->name, address, type, file);
  }
}

void nlmread_read(objfile *file, int mainline) {
  msymbol_reader_begin();
  cleanup_entry *mark = msymbol_discard_cleanup();
  // The first section's offset is applied to all relocatable symbols.
  jorb_vma offset = file->section_offsets != nullptr ? file->section_offsets[0] : 0;
  read_symbol_table(file->handle, offset, file);
  // Installing has to come before the cleanup, which discards what was collected.
  msymbol_install(file);
  run_cleanups_to(mark);
  stabsect_build_psymtabs(file, mainline, ".stab", ".stabstr", ".text");
  // Looked up after the stabs are read, as they supply the symbol. The LOC_BLOCK test makes sure
  // the value really holds a block.
  symbol *main_fn = symtab_lookup_symbol(program_main_name(), nullptr, DOMAIN_VAR, nullptr, nullptr);
  if (main_fn != nullptr && main_fn->addr_class == LOC_BLOCK) {
    file->main_function_start = main_fn->ginfo.value.block->start;
    file->main_function_end = main_fn->ginfo.value.block->end;
  }
}

void nlmread_finish(objfile *file) {
  if (file->reader_data != nullptr) {
    checked_free(file->reader_data);
    // Cleared so that a second call does not free it again.
    file->reader_data = nullptr;
  }
  stabs_release_objfile_info(file);
}

symfile_handler nlm_handler = {
    jorb_target_nlm_flavour, nlmread_new_init, nlmread_init, nlmread_read, nlmread_finish,
    symfile_default_offsets, nullptr,
};

}  // namespace

void nlmread_register_handler() { symfile_register_handler(&nlm_handler); }
