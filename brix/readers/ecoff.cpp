// The symbol-file handler of ECOFF files: the file's symbolic data read
// through the object-file library and handed to the ECOFF reader, and the
// entry file's bounds from the minimal symbols.  (Alpha files also carry
// dynamic symbols; no Alpha architecture is built here, so that step ends
// at once.)
#include <cstring>

#include "brix/cleanups.h"
#include "brix/intl.h"
#include "brix/readers/mdebug.h"
#include "brix/readers/stabs.h"
#include "brix/reporting.h"
#include "brix/modules.h"

namespace {

const ecoff_debug_swap *mipsread_swap_of(jorb *handle) {
  const ecoff_backend_data *backend = ecoff_backend(handle);
  return backend != nullptr ? backend->debug_swap : nullptr;
}
ecoff_debug_info *mipsread_debug_info_of(jorb *handle) {
  ecoff_tdata *tdata = ecoff_data(handle);
  return tdata != nullptr ? &tdata->debug_info : nullptr;
}

void mipsread_new_init(objfile *) {
  stabs_reset_globals();
  buildsym_start_reader();
}

void mipsread_init(objfile *) {}

void mipsread_read(objfile *file, int mainline) {
  msymbol_reader_begin();
  cleanup_entry *mark = msymbol_discard_cleanup();
  // The swap table comes with the handle's vector, the tables go into its
  // private data.
  const ecoff_debug_swap *swap = mipsread_swap_of(file->handle);
  ecoff_debug_info *info = mipsread_debug_info_of(file->handle);
  if (swap == nullptr || info == nullptr || !swap->read_debug_info(file->handle, nullptr, info))
    report_error(_("Error reading symbol table: %s"), jorb_errmsg(jorb_get_error()));
  mdebug_build_partial_symtabs(file, swap, info);
  msymbol_install(file);
  if (mainline && file->entry_address != jorb_vma(-1) &&
      file->entry_file_start == INVALID_ENTRY_LOWPC) {
    msymbol *m = msymbol_at_pc(file->entry_address);
    if (m != nullptr && m + 1 < file->msymbols + file->msymbol_count && m[1].ginfo.name != nullptr) {
      file->entry_file_start = m->ginfo.value.address;
      file->entry_file_end = m[1].ginfo.value.address;
    }
  }
  run_cleanups_to(mark);
}

void mipsread_finish(objfile *file) {
  stabs_release_objfile_info(file);
}

symfile_handler ecoff_handler = {
    jorb_target_ecoff_flavour, mipsread_new_init, mipsread_init, mipsread_read, mipsread_finish,
    symfile_default_offsets, nullptr,
};

}  // namespace

void mipsread_register_handler() { symfile_register_handler(&ecoff_handler); }
