// Stand-ins for the subsystems the debugger front end calls but that are
// not built yet; see stubs.h.  Registration functions of modules that do
// not exist yet are empty, except the two that own the "set" word and the
// print settings, which the front end's own settings hang under.
#include "brix/stubs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/cli/help.h"
#include "brix/cli/settings.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "libtesk/demangle.h"

namespace {

[[noreturn]] void no_symbol_table() {
  report_error(_("No symbol table is loaded.  Use the \"file\" command."));
}

std::string inferior_terminal;

}  // namespace

// --- Symbol tables -------------------------------------------------------------

void current_source_location(source_location_record *location) {
  location->table = nullptr;
  location->line = 0;
}

void ensure_default_source_symtab() { no_symbol_table(); }

void handle_directory(char *directories, int) {
  if (directories != nullptr)
    report_warning(_("%s: source directories are not searched yet."), directories);
}

// Opens the file through the object-file library and keeps it as the main
// objfile; no symbol reader reads it yet.
void symbol_file_load_main(const char *name, int from_tty) {
  jorb *handle = jorb_openr(name, nullptr);
  if (handle == nullptr) {
    if (jorb_get_error() == jorb_error_system_call)
      raise_errno_error(name);
    report_error(_("\"%s\": can't open to read symbols: %s."), name, jorb_errmsg(jorb_get_error()));
  }
  if (!jorb_check_format(handle, jorb_object)) {
    std::string message = jorb_errmsg(jorb_get_error());
    jorb_close(handle);
    report_error(_("\"%s\": not in executable format: %s"), name, message.c_str());
  }
  if (main_objfile != nullptr)
    objfile_destroy(main_objfile);
  objfile *file = objfile_create(handle, OBJFILE_USER_LOADED);
  cleanup_entry *mark = objfile_free_cleanup(file);
  objfile_set_entry_info(file);
  arch_select_from_object_file(handle);
  drop_cleanups_to(mark);
  main_objfile = file;
  if (from_tty)
    print_paged(_("Reading symbols from %s...(no debugging symbols found)...done.\n"), name);
}

void source_discard_cached_info() {}

void symbol_file_command(char *arguments, int from_tty) {
  if (arguments != nullptr)
    symbol_file_load_main(arguments, from_tty);
}

void source_print_lines(symtab *, int, int, int) {}
source_location source_set_current_location(source_location) { return source_location{}; }
int source_annotate_line(symtab *, int, int, jorb_vma) { return 0; }
int source_lines_per_listing() { return 10; }
char **symbol_completions(const char *, const char *) { return nullptr; }
void linespec_decode(char **) { no_symbol_table(); }

void source_register_commands() {}
void symtab_register_commands() {}
// The symbol-file module's start-up; of its commands only "overlay" exists.
void symfile_register_commands() { overlay_register_commands(); }
void symmisc_init_streams() {}
void maint_register_commands() {}

int language_for_filename(const char *name) {
  const char *dot = std::strrchr(name, '.');
  if (dot == nullptr)
    return language_unknown;
  static const struct {
    const char *extension;
    int language;
  } table[] = {{".c", language_c},       {".C", language_cplus},   {".cc", language_cplus},
               {".cpp", language_cplus}, {".cxx", language_cplus}, {".f", language_fortran},
               {".s", language_asm},     {".S", language_asm}};
  for (const auto &row : table)
    if (std::strcmp(dot, row.extension) == 0)
      return row.language;
  return language_unknown;
}

char *source_resolve_full_path(const char *, const char *) { return nullptr; }
const char *symtab_full_filename(symtab *table) { return table->fullname; }
void symtab_users_clear() {}

// --- What values and expressions need of the modules not built yet -----------

value_record *call_function_by_hand(value_record *, int, value_record **) {
  report_error(_("You can't do that without a process to debug."));
}
type_node *cp_value_rtti_type(value_record *, int *, int *, int *) { return nullptr; }
value_record *cp_virtual_fn_field_value(value_record **, fn_field *, int, type_node *, int) {
  return nullptr;
}
int baseclass_offset(type_node *type, int index, const char *, jorb_vma) {
  return int(type_resolve_typedef(type)->core->fields[index].loc.bitpos / 8);
}
symbol **cp_overload_candidates(symbol *) { return nullptr; }
char *macro_expand_next_token(const char **) { return nullptr; }

// --- Execution control ------------------------------------------------------------

void breakpoint_default_location_set(int, jorb_vma, symtab *, int) {}

stop_status_record *stop_status;
void stop_actions_clear(stop_status_record *) {}
void stop_actions_run(stop_status_record **) {}

int target_running_async;
int synchronous_execution_flag;
int attach_flag;

int target_executing() { return target_running_async; }

void handle_attach(char *, int) {
  report_error(_("Don't know how to attach.  Try \"help target\"."));
}

void handle_tty(char *terminal, int) { inferior_terminal = terminal ? terminal : ""; }

void inferior_args_vector_set(int, char **) {}

void breakpoint_register_commands() {}
void dummy_frame_register_commands() {}
void infcall_register_commands() {}
// The execution commands' module also owns the register display.
void infcmd_register_commands() { registers_register_commands(); }
void infrun_register_commands() {}
void thread_register_commands() {}
void inflow_register_commands() {}

// --- Architecture, registers and frames ---------------------------------------

// The defaults the breakpoint and run-control modules give new architecture
// vectors: without those modules there are no breakpoints to insert.
int default_memory_insert_breakpoint(jorb_vma, char *) { return EIO; }
int default_memory_remove_breakpoint(jorb_vma, char *) { return EIO; }
char *default_construct_inferior_arguments(brixarch *, int argc, char **argv) {
  std::string line;
  for (int i = 0; i < argc; i++) {
    if (i > 0)
      line += ' ';
    line += argv[i];
  }
  return pool_copy_string(nullptr, line.c_str());
}
int dummy_frame_contains_pc(jorb_vma) { return 0; }

void dwarf2_frame_module_init() {}

// --- Symbol-file readers ------------------------------------------------------------

void dbxread_register_handler() {}
void coffread_register_handler() {}
void elfread_register_handler() {}
void mipsread_register_handler() {}
void stabs_init_undefined_types() {}
void nlmread_register_handler() {}
void mdebug_init_builtin_types() {}

// --- Source languages --------------------------------------------------------------

int selected_frame_language() { return language_unknown; }

// The new-ABI forms, and the old style's operator, constructor and
// destructor spellings.
int is_operator_name(const char *name) { return std::strncmp(name, "operator", 8) == 0 || std::strncmp(name, "op$", 3) == 0; }
int is_constructor_name(const char *name) { return libtesk::v3_ctor_kind(name) != 0; }
int is_destructor_name(const char *name) {
  return libtesk::v3_dtor_kind(name) != 0 || std::strncmp(name, "_$_", 3) == 0 ||
         std::strncmp(name, "_._", 3) == 0;
}
void cp_abi_set_auto_default(const char *) {}
char *objc_demangle_name(const char *) { return nullptr; }

void demangle_register_settings() {}
void fortran_register_language() {}
void objc_register_language() {}
void java_register_language() {}
void modula2_register_language() {}
void pascal_register_language() {}
void pascal_print_register_settings() {}
void scheme_register_language() {}
void fortran_register_common_command() {}
void cp_v2_abi_register() {}
void cp_v3_abi_register() {}
void hpacc_abi_register() {}
void cp_abi_register_commands() {}
void cp_support_register_commands() {}

// --- Remote targets ------------------------------------------------------------------

struct serial_record {
  int descriptor;
};

int serial_baud_rate = -1;
void serial_log_user_command(const char *) {}

serial_record *serial_open_descriptor(int descriptor) {
  static serial_record record;
  record.descriptor = descriptor;
  return &record;
}

void serial_wait_output_drained(serial_record *) {}

// No memory regions are defined and there is no data cache: every address
// is in one read-write region that is not cached.
memory_region *mem_region_at(jorb_vma) {
  static memory_region everything = {0, 0, {0, 0}};
  return &everything;
}
struct dcache_record {};
dcache_record *dcache_new() {
  static dcache_record cache;
  return &cache;
}
void dcache_clear(dcache_record *) {}
int dcache_transfer(dcache_record *, jorb_vma, jorb_byte *, int, int) {
  errno = EIO;
  return 0;
}
void serial_release_descriptor(serial_record *) {}

void monitor_register_settings() {}
void est_monitor_register() {}
void cpu32bug_monitor_register() {}
void rom68k_monitor_register() {}
void abug_monitor_register() {}
void dbug_monitor_register() {}
void tcp_serial_register() {}
void remote_register() {}
void dcache_register_commands() {}
void remote_utils_register_commands() {}
void trace_register_commands() {}
void agent_register_commands() {}
void mem_register_commands() {}
void kod_register_commands() {}
void serial_register_commands() {}

// --- Front-end modules of later issues -----------------------------------------------

void init_macro_commands() {}
void init_varobj_module() {}
void init_dump_module() {}
void init_logging_module() {}
void init_mi_output_module() {}
void init_mi_command_table() {}
void init_mi_environment_module() {}
void init_mi_interpreters() {}
void init_mi_main_module() {}
