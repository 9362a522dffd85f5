// The walk over the named files: archives member by member, then each
// object or core file through the dumps in their fixed order.
#include <cstdlib>

#include "morvane/debug.h"
#include "morvane/dumper.h"
#include "morvane/tools.h"

dumper_settings dumper;

void dumper_report_file_error(const char *name) {
  tool_report_jorb_error(name);
  dumper.exit_status = 1;
}

void dumper_process_path(const char *name, const char *target) {
  jorb *file = jorb_openr(name, target);
  if (file == nullptr) {
    dumper_report_file_error(name);
    return;
  }

  if (jorb_check_format(file, jorb_archive)) {
    std::printf(tool_text("In archive %s:\n"), jorb_get_filename(file));
    jorb *last = nullptr;
    for (;;) {
      jorb_set_error(jorb_error_no_error);
      jorb *member = file->xvec->openr_next_archived_file(file, last);
      if (member == nullptr) {
        if (jorb_get_error() != jorb_error_no_more_archived_files)
          dumper_report_file_error(jorb_get_filename(file));
        break;
      }
      // Members must move forward through the archive: one that came back
      // would start the walk over for ever, and closing it as the previous
      // member would free it while in use.
      if (member == last || (last != nullptr && member->origin <= last->origin)) {
        jorb_set_error(jorb_error_malformed_archive);
        dumper_report_file_error(jorb_get_filename(file));
        break;
      }
      dumper_check_and_dump(member);
      if (last != nullptr) jorb_close(last);
      last = member;
    }
    if (last != nullptr) jorb_close(last);
  } else {
    dumper_check_and_dump(file);
  }

  jorb_close(file);
}

void dumper_check_and_dump(jorb *handle) {
  char **matching = nullptr;
  if (jorb_check_format_matches(handle, jorb_object, &matching)) {
    dumper_dump_object(handle);
    return;
  }
  if (jorb_get_error() == jorb_error_file_ambiguously_recognized) {
    dumper_report_file_error(jorb_get_filename(handle));
    tool_print_format_candidates(matching);
    std::free(matching);
    return;
  }
  if (jorb_get_error() != jorb_error_file_not_recognized) {
    dumper_report_file_error(jorb_get_filename(handle));
    return;
  }

  if (jorb_check_format_matches(handle, jorb_core, &matching)) {
    dumper_dump_object(handle);
    return;
  }
  dumper_report_file_error(jorb_get_filename(handle));
  if (jorb_get_error() == jorb_error_file_ambiguously_recognized) {
    tool_print_format_candidates(matching);
    std::free(matching);
  }
}

namespace {

void load_symbol_tables(dumper_object &object) {
  if (dumper.symbols || dumper.relocations || dumper.disassemble || dumper.debugging)
    dumper_load_symbols(object);
  if (dumper.dynamic_symbols || dumper.dynamic_relocations) dumper_load_dynamic_symbols(object);
}

// The address limits in the form this file holds its addresses, for the
// time one file is dumped.
class file_address_limits {
 public:
  explicit file_address_limits(jorb *handle) : start_(dumper.start_address), stop_(dumper.stop_address) {
    if (start_ != jorb_vma_all_ones) dumper.start_address = tool_file_address(handle, start_);
    if (stop_ != jorb_vma_all_ones) dumper.stop_address = tool_file_address(handle, stop_);
  }
  ~file_address_limits() {
    dumper.start_address = start_;
    dumper.stop_address = stop_;
  }
  file_address_limits(const file_address_limits &) = delete;
  file_address_limits &operator=(const file_address_limits &) = delete;

 private:
  jorb_vma start_, stop_;
};

}  // namespace

void dumper_dump_object(jorb *handle) {
  dumper_object object;
  object.handle = handle;
  const file_address_limits limits(handle);
  // With an adjustment the symbols are read first: a linked file's symbol
  // values are made relative to their sections as they are read, and must
  // be taken from the addresses the file gives, not the moved ones.
  const bool load_first = dumper.adjust_vma != 0;
  try {
    if (load_first) load_symbol_tables(object);
  } catch (const dumper_object_failed &) {
    dumper_free_symbols(object);
    return;
  }

  // Debugging sections keep their addresses: their contents are read
  // relocated against section addresses, and offsets into each other must
  // not move.
  if (dumper.adjust_vma != 0)
    for (asection *s = handle->sections; s != nullptr; s = s->next) {
      if (s->flags & SEC_DEBUGGING) continue;
      s->vma += dumper.adjust_vma;
      s->lma += dumper.adjust_vma;
    }

  std::printf(tool_text("\n%s:     file format %s\n"), jorb_get_filename(handle), handle->xvec->name);
  if (dumper.archive_headers) tool_print_member_line(stdout, handle, true);
  if (dumper.file_header) dumper_print_file_header(handle);
  if (dumper.private_headers) dumper_print_private_header(handle);
  std::putchar('\n');
  if (dumper.section_headers) dumper_print_section_table(handle);

  try {
    if (!load_first) load_symbol_tables(object);

    if (dumper.symbols) dumper_print_symbol_table(object, false);
    if (dumper.dynamic_symbols) dumper_print_symbol_table(object, true);
    if (dumper.stabs) dumper_dump_stab_sections(handle);
    if (dumper.relocations && !dumper.disassemble) dumper_print_relocations(object);
    if (dumper.dynamic_relocations) dumper_print_dynamic_relocations(object);
    if (dumper.contents) dumper_print_section_contents(handle);
    if (dumper.disassemble) dumper_disassemble_section(object);
    if (dumper.debugging) dumper_print_debugging(object);
  } catch (const dumper_object_failed &) {
    // Reported where it happened; the next file is still dumped.
  }
  dumper_free_symbols(object);
}

void dumper_print_debugging(const dumper_object &object) {
  // The reader says itself when the file has no debugging information.
  debug_store *store = debug_read_from_file(object.handle, object.symbols, object.symbol_count);
  if (store == nullptr) return;
  if (!debug_print_text(stdout, store)) {
    tool_warn(tool_text("%s: printing debugging information failed"), jorb_get_filename(object.handle));
    dumper.exit_status = 1;
  }
  debug_destroy(store);
}
