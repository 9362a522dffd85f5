// The core-file target: a program's memory and registers as a core file
// written when it died, over the executable's sections.  Opening one says
// what ended the program and shows the frame it stopped in.
#include <cerrno>
#include <cstring>
#include <readline/tilde.h>
#include <string>
#include <vector>

#include "brix/cleanups.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"

namespace {

arch_data_slot *supplier_slot;
section_table_entry *core_table, *core_table_end;

struct supplier_holder {
  core_registers_fn supplier;
};

void *supplier_init(brixarch *) { return checked_calloc(1, sizeof(supplier_holder)); }
void supplier_free(brixarch *, void *p) { checked_free(p); }

supplier_holder *holder_of(brixarch *arch) {
  auto *h = static_cast<supplier_holder *>(brixarch_data(arch, supplier_slot));
  if (h == nullptr) {
    h = static_cast<supplier_holder *>(supplier_init(arch));
    set_brixarch_data(arch, supplier_slot, h);
  }
  return h;
}

// The core's sections with contents that the program had in memory; a
// region the core does not hold (code, usually) is left to the executable.
void collect_core_sections(jorb *handle) {
  checked_free(core_table);
  unsigned count = handle->section_count;
  core_table = static_cast<section_table_entry *>(
      checked_calloc(count == 0 ? 1 : count, sizeof(section_table_entry)));
  section_table_entry *next = core_table;
  for (asection *s = handle->sections; s != nullptr && next < core_table + count; s = s->next) {
    flagword need = SEC_ALLOC | SEC_HAS_CONTENTS;
    if ((s->flags & need) != need || jorb_section_size(s) == 0)
      continue;
    *next++ = {s->vma, s->vma + jorb_section_size(s), s, handle};
  }
  core_table_end = next;
  core_target.section_table = core_table;
  core_target.section_table_end = core_table_end;
}

// A Linux signal number of the board as the debugger's signal.
int signal_from_core(int number) {
  return number >= 1 && number <= 15 ? number : TARGET_SIGNAL_UNKNOWN;
}

void supply_section(const char *name, int which) {
  asection *s = jorb_get_section_by_name(core_jorb, name);
  if (s == nullptr)
    return;
  jorb_size_type size = jorb_section_size(s);
  // No room is made for more than the file holds.
  const bool plausible = size != 0 && _jorb_section_size_plausible(core_jorb, s);
  std::vector<unsigned char> bytes(plausible ? size : 0);
  if (!plausible || !jorb_get_section_contents(core_jorb, s, bytes.data(), 0, size)) {
    report_warning(_("Couldn't read register section `%s' of core file."), name);
    return;
  }
  core_registers_fn supplier = holder_of(current_brixarch)->supplier;
  if (supplier == nullptr) {
    report_warning(_("Can't fetch registers from this type of core file"));
    return;
  }
  supplier(bytes.data(), bytes.size(), which);
}

void core_fetch_registers(int) {
  if (core_jorb == nullptr)
    return;
  supply_section(".reg", 0);
  supply_section(".reg2", 2);
  // Registers no section gave are not available rather than zero.
  for (int r = 0; r < brixarch_num_regs(current_brixarch); r++)
    if (register_cache_state(r) == 0)
      set_register_cached(r, -1);
}

void core_close(int) {
  if (core_jorb == nullptr)
    return;
  inferior_id = no_thread_id;
  jorb *handle = core_jorb;
  core_jorb = nullptr;
  std::string name = handle->filename != nullptr ? handle->filename : "";
  char *kept = const_cast<char *>(handle->filename);
  if (!jorb_close(handle))
    report_warning(_("cannot close \"%s\": %s"), name.c_str(), jorb_errmsg(jorb_get_error()));
  checked_free(kept);
  checked_free(core_table);
  core_table = core_table_end = nullptr;
  core_target.section_table = core_target.section_table_end = nullptr;
}

void core_files_info(target_vector *t) {
  if (core_jorb != nullptr)
    section_table_print(t, core_jorb);
}

}  // namespace

target_vector core_target = [] {
  target_vector t{};
  t.short_name = "core";
  t.long_name = "Local core dump file";
  t.doc = "Use a core file as a target.  Specify the filename of the core file.";
  t.open = core_open;
  t.close = core_close;
  t.attach = target_default_attach;
  t.detach = core_detach;
  t.fetch_registers = core_fetch_registers;
  t.xfer_memory = section_transfer;
  t.files_info = core_files_info;
  t.create_inferior = target_default_run;
  t.layer = CORE_LAYER;
  t.memory_present = t.stack_present = t.registers_present = 1;
  t.magic = TARGET_MAGIC;
  return t;
}();

void core_registers_supplier_set(brixarch *arch, core_registers_fn supplier) {
  holder_of(arch)->supplier = supplier;
}

void core_open(char *filename, int from_terminal) {
  target_kill_before_open(from_terminal);
  if (filename == nullptr)
    report_error(_("No core file specified.  (Use `detach' to stop debugging a core file.)"));
  char *expanded = tilde_expand(filename);
  cleanup_entry *mark = push_cleanup(free_block_cleanup, expanded);
  // The handle keeps the name it is given.
  char *kept = pool_copy_string(nullptr, expanded);
  jorb *handle = jorb_openr(kept, default_object_format);
  if (handle == nullptr) {
    checked_free(kept);
    if (jorb_get_error() == jorb_error_system_call)
      raise_errno_error(expanded);
    report_error(_("\"%s\": %s"), expanded, jorb_errmsg(jorb_get_error()));
  }
  if (!jorb_check_format(handle, jorb_core)) {
    std::string message = jorb_errmsg(jorb_get_error());
    jorb_close(handle);
    checked_free(kept);
    report_error(_("\"%s\" is not a core dump: %s"), expanded, message.c_str());
  }
  target_stack_remove(&core_target);
  core_jorb = handle;
  collect_core_sections(handle);
  exec_core_check();
  run_cleanups_to(mark);
  const char *command = handle->xvec->_core_file_failing_command(handle);
  if (command != nullptr && command[0] != '\0')
    print_paged(_("Core was generated by `%s'.\n"), command);
  int signal = handle->xvec->_core_file_failing_signal(handle);
  if (signal > 0)
    print_paged(_("Program terminated with signal %d, %s.\n"), signal,
                target_signal_description(signal_from_core(signal)));
  target_stack_push(&core_target);
  inferior_id = {1, 0, 0};
  register_cache_invalidate_all();
  flush_cached_frames();
  selected_frame_set(frame_current_innermost());
  stack_frame_print_guarded(deprecated_selected_frame, frame_level_of(deprecated_selected_frame),
                            PRINT_SOURCE_AND_LOCATION);
}

void core_detach(char *arguments, int from_terminal) {
  if (arguments != nullptr)
    report_error(_("Too many arguments"));
  target_stack_remove(&core_target);
  frame_cache_reinitialise();
  if (from_terminal)
    print_paged(_("No core file now.\n"));
}

void core_target_register() {
  supplier_slot = arch_data_slot_register(supplier_init, supplier_free);
  target_kind_register(&core_target);
}
