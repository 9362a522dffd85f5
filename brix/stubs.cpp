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

[[noreturn]] void no_registers() { report_error(_("The program has no registers now.")); }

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
void function_range_cache_clear() {}
jorb_vma current_pc_read() { return 0; }
void symtab_users_clear() {}

// --- What values and expressions need of the modules not built yet -----------

frame_node *selected_frame_if_live() { return nullptr; }
jorb_vma frame_args_address_of(frame_node *) { return 0; }
jorb_vma frame_locals_address_of(frame_node *) { return 0; }
frame_id get_frame_id(frame_node *) { return frame_id{0, 0}; }
frame_node *frame_lookup_by_id(frame_id) { return nullptr; }
frame_node *frame_current_innermost() { report_error(_("No stack.")); }
void flush_cached_frames() {}
void selected_frame_set(frame_node *) {}
void frame_register(frame_node *, int, int *, int *, jorb_vma *, int *, void *) { no_registers(); }
int frame_map_name_to_regnum(const char *name, int length) {
  std::size_t n = length < 0 ? std::strlen(name) : std::size_t(length);
  int count = brixarch_num_regs(current_brixarch) + brixarch_num_pseudo_regs(current_brixarch);
  for (int regnum = 0; regnum < count; regnum++) {
    const char *candidate = brixarch_register_name(current_brixarch, regnum);
    if (candidate != nullptr && std::strlen(candidate) == n && std::strncmp(candidate, name, n) == 0)
      return regnum;
  }
  return -1;
}
const char *frame_regnum_to_name(int regnum) {
  int count = brixarch_num_regs(current_brixarch) + brixarch_num_pseudo_regs(current_brixarch);
  if (regnum < 0 || regnum >= count)
    return nullptr;
  return brixarch_register_name(current_brixarch, regnum);
}
value_record *value_of_builtin_reg(int, frame_node *) { no_registers(); }
block *selected_block_lookup(jorb_vma *) { return nullptr; }
frame_node *innermost_frame_in_block(const block *) { return nullptr; }
int register_cache_state(int) { return -1; }
type_node *register_type(brixarch *, int) { no_registers(); }

// Memory: nothing is readable until the executable target exists.
int target_memory_read(jorb_vma, void *, int) { return EIO; }
int target_memory_write(jorb_vma, const void *, int) { return EIO; }
void memory_read_or_error(jorb_vma address, void *buffer, int length) {
  if (target_memory_read(address, buffer, length) != 0)
    report_error(_("Cannot access memory at address 0x%llx"), static_cast<unsigned long long>(address));
}
void memory_write_or_error(jorb_vma address, const void *buffer, int length) {
  if (target_memory_write(address, buffer, length) != 0)
    report_error(_("Cannot access memory at address 0x%llx"), static_cast<unsigned long long>(address));
}
std::uint64_t memory_read_unsigned(jorb_vma address, int length) {
  unsigned char buffer[8];
  if (length < 0 || length > 8)
    report_error(_("That operation is not available on integers of more than %d bytes."), 8);
  memory_read_or_error(address, buffer, length);
  return bytes_to_unsigned(buffer, length);
}
int target_memory_read_string(jorb_vma, char **text, int, int *error) {
  *text = nullptr;
  *error = EIO;
  return 0;
}
jorb_vma memory_read_address_of_type(jorb_vma address, type_node *type) {
  unsigned char buffer[8];
  int length = int(type->length);
  if (length < 0 || length > 8)
    report_error(_("That operation is not available on integers of more than %d bytes."), 8);
  memory_read_or_error(address, buffer, length);
  return extract_typed_address(buffer, type);
}
int disassemble_one_insn(jorb_vma address, ui_file_object *) {
  report_error(_("Cannot access memory at address %s"), address_hex_string_unpadded(address));
}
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

stop_status_record *stop_status;
void stop_actions_clear(stop_status_record *) {}
void stop_actions_run(stop_status_record **) {}

namespace {
int no_async() { return 0; }
void no_terminal() {}
void no_detach(char *, int) {}
void no_kill() {}
void no_close(int) {}
}  // namespace

target_vector current_target = {no_async, nullptr, no_terminal, no_detach, no_kill, no_close,
                                0,        0,       0};
int target_running_async;
int synchronous_execution_flag;
int attach_flag;

int target_can_async() { return current_target.can_async(); }
int target_executing() { return target_running_async; }
int target_has_terminal_ours() { return current_target.terminal_ours != nullptr; }
void target_terminal_ours() {
  if (current_target.terminal_ours != nullptr)
    current_target.terminal_ours();
}
int target_has_stack() { return current_target.has_stack; }
int target_has_execution() { return current_target.has_execution; }
int inferior_process_exists() { return 0; }

void annotation_emit_error_begin() {
  if (annotation_level > 1)
    puts_raw("\n\032\032error-begin\n");
}
void annotation_emit_quit() {
  if (annotation_level > 1)
    puts_raw("\n\032\032quit\n");
}
void annotation_emit_error() {
  if (annotation_level > 1)
    puts_raw("\n\032\032error\n");
}

namespace {
void level_two(const char *marker) {
  if (annotation_level == 2)
    print_paged("\n\032\032%s\n", marker);
}
const char *value_flag(type_node *type) { return type_is_dereferenceable(type) ? "*" : "-"; }
}  // namespace

void annotation_emit_field_begin(type_node *type) {
  if (annotation_level == 2)
    print_paged("\n\032\032field-begin %s\n", value_flag(type));
}
void annotation_emit_field_name_end() { level_two("field-name-end"); }
void annotation_emit_field_value() { level_two("field-value"); }
void annotation_emit_field_end() { level_two("field-end"); }
void annotation_emit_value_history_begin(int number, type_node *type) {
  if (annotation_level == 2)
    print_paged("\n\032\032value-history-begin %d %s\n", number, value_flag(type));
}
void annotation_emit_value_begin(type_node *type) {
  if (annotation_level == 2)
    print_paged("\n\032\032value-begin %s\n", value_flag(type));
}
void annotation_emit_value_history_value() { level_two("value-history-value"); }
void annotation_emit_value_history_end() { level_two("value-history-end"); }
void annotation_emit_value_end() { level_two("value-end"); }
void annotation_emit_display_begin() { level_two("display-begin"); }
void annotation_emit_display_number_end() { level_two("display-number-end"); }
void annotation_emit_display_format() { level_two("display-format"); }
void annotation_emit_display_expression() { level_two("display-expression"); }
void annotation_emit_display_expression_end() { level_two("display-expression-end"); }
void annotation_emit_display_value() { level_two("display-value"); }
void annotation_emit_display_end() { level_two("display-end"); }
void annotation_emit_array_section_begin(int index, type_node *type) {
  if (annotation_level == 2)
    print_paged("\n\032\032array-section-begin %d %s\n", index, value_flag(type));
}
void annotation_emit_elt_rep(unsigned repeats) {
  if (annotation_level == 2)
    print_paged("\n\032\032elt-rep %u\n", repeats);
}
void annotation_emit_elt_rep_end() { level_two("elt-rep-end"); }
void annotation_emit_elt() { level_two("elt"); }
void annotation_emit_array_section_end() { level_two("array-section-end"); }

void exec_file_open(const char *name, int from_tty) { symbol_file_load_main(name, from_tty); }

void handle_attach(char *, int) {
  report_error(_("Don't know how to attach.  Try \"help target\"."));
}

void handle_core_file(char *, int) { report_error(_("BRIX can't read core files on this machine.")); }

void handle_tty(char *terminal, int) { inferior_terminal = terminal ? terminal : ""; }

void inferior_args_vector_set(int, char **) {}

void targets_register_commands() {}
void breakpoint_register_commands() {}
void dummy_frame_register_commands() {}
void infcall_register_commands() {}
void infcmd_register_commands() {}
void infrun_register_commands() {}
void thread_register_commands() {}
void exec_register_commands() {}
void corefile_register_commands() {}
void annotation_hooks_install() {}
void inflow_register_commands() {}

// --- Architecture, registers and frames ---------------------------------------

frame_record *selected_frame;
std::uint64_t get_frame_pc(frame_record *) { return 0; }
int pc_partial_function_lookup(std::uint64_t, const char **, std::uint64_t *, std::uint64_t *) {
  return 0;
}

void disassembly_emit_range(ui_out_builder *, const char *, int, int, int, std::uint64_t start,
                            std::uint64_t) {
  report_error(_("Cannot access memory at address %s"), address_hex_string_unpadded(start));
}


// The defaults the register cache, frames, breakpoints and run control give
// new architecture vectors: without those modules there are no registers,
// frames or breakpoints to work on.
void default_write_pc(jorb_vma, process_thread_id) { no_registers(); }
void default_print_registers_info(brixarch *, ui_file_object *, frame_node *, int, int) {
  no_registers();
}
int default_memory_insert_breakpoint(jorb_vma, char *) { return EIO; }
int default_memory_remove_breakpoint(jorb_vma, char *) { return EIO; }
jorb_vma frame_stack_address(frame_node *) { report_error(_("No stack.")); }
char *default_construct_inferior_arguments(brixarch *, int argc, char **argv) {
  std::string line;
  for (int i = 0; i < argc; i++) {
    if (i > 0)
      line += ' ';
    line += argv[i];
  }
  return pool_copy_string(nullptr, line.c_str());
}
int default_register_reggroup_p(brixarch *, int, reggroup *) { return 0; }
int dummy_frame_contains_pc(jorb_vma) { return 0; }
void frame_read_register(frame_node *, int, void *) { no_registers(); }
void frame_register_store(frame_node *, int, const void *) { no_registers(); }
const void *regcache_register_block(regcache *) { no_registers(); }
regcache *current_regcache;

void regcache_module_init() {}
void disasm_module_init() {}
void stack_module_init() {}
void std_regs_module_init() {}
void dwarf2_frame_module_init() {}
void frame_module_init() {}
void frame_unwind_module_init() {}
void frame_base_module_init() {}
void reggroups_module_init() {}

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
