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

void handle_set_expression(char *arguments, int) {
  if (arguments == nullptr)
    raise_missing_argument(_("expression to compute"));
  eval_text(arguments);
}

void handle_set_print(char *, int) {
  puts_raw(_("\"set print\" must be followed by the name of a print subcommand.\n"));
  print_command_list_help(set_print_list, "set print ", all_commands, brix_stdout);
}

void handle_show_print(char *, int from_tty) { show_settings_list(show_print_list, from_tty, ""); }

type_node **const c_primitive_types[] = {
    &builtin_type_int,       &builtin_type_long,          &builtin_type_short,
    &builtin_type_char,      &builtin_type_float,         &builtin_type_double,
    &builtin_type_void,      &builtin_type_long_long,     &builtin_type_signed_char,
    &builtin_type_unsigned_char, &builtin_type_unsigned_short, &builtin_type_unsigned_int,
    &builtin_type_unsigned_long, &builtin_type_unsigned_long_long, &builtin_type_long_double,
    &builtin_type_complex,   &builtin_type_double_complex, &builtin_type_bool,
    nullptr,
};

const language_definition c_language = {language_c, "c", c_primitive_types, nullptr, nullptr,
                                        lookup_outer_default, nullptr};
const language_definition cplus_language = {language_cplus, "c++", c_primitive_types, nullptr,
                                            nullptr, cp_outer_lookup, nullptr};
const language_definition unknown_language = {language_unknown, "unknown", nullptr, nullptr,
                                              nullptr, lookup_outer_default, nullptr};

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
location_list linespec_decode(char **cursor, int, symtab *, int, char ***canonical) {
  if (canonical != nullptr)
    *canonical = nullptr;
  char *text = *cursor;
  if (text == nullptr || *text != '*')
    no_symbol_table();
  const char *end = text + 1;
  value_record *v = eval_text_up_to_comma(&end);
  jorb_vma address = jorb_vma(value_to_integer(v));
  location_list result;
  result.items = static_cast<source_location *>(checked_calloc(1, sizeof(source_location)));
  result.count = 1;
  result.items[0] = line_at_pc(address, 0);
  result.items[0].pc = address;
  while (*end == ' ' || *end == '\t')
    end++;
  *cursor = const_cast<char *>(end);
  return result;
}

location_list decode_location_string(const char *text, int funfirstline) {
  if (text == nullptr)
    report_error(_("Empty line specification."));
  std::string copy = text;
  char *cursor = copy.data();
  location_list result = linespec_decode(&cursor, funfirstline, nullptr, 0, nullptr);
  if (*cursor != '\0')
    report_error(_("Junk at end of line specification: %s"), cursor);
  return result;
}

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

// --- Values, types and expressions (the evaluator is in stub-values.cpp) ----

void display_disable_current() {}
void display_all() {}

// Without values there are no register values and no symbolic addresses.
value_record *register_value_by_number(int, frame_node *) {
  report_error(_("The program has no registers now."));
}
void value_fetch_contents(value_record *value) { value->lazy = 0; }
value_record *value_from_address(type_node *type, jorb_vma address) {
  auto *v = static_cast<value_record *>(checked_calloc(1, sizeof(value_record)));
  v->type = type;
  v->integer = std::int64_t(address);
  return v;
}
void print_address_with_symbol(jorb_vma address, ui_file_object *stream) {
  stream_puts_paged(address_hex_string_unpadded(address), stream);
}
int address_symbolic_parts(jorb_vma, int, char **, int *, char **, int *, int *) { return 1; }
int print_address_setting = 1;
value_record *symbol_value_in_frame(symbol *, frame_node *) { return nullptr; }
int print_typed_contents(type_node *, const unsigned char *, int, jorb_vma, ui_file_object *, int,
                         int, int, int) {
  return 0;
}

void values_module_init() {}
void valops_module_init() {}
void valarith_module_init() {}

void valprint_module_init() {
  register_prefix_command("print", no_class, handle_set_print,
                          "Generic command for setting how things print.", &set_print_list,
                          "set print ", 0, &set_list);
  register_alias("p", "print", no_class, 1, &set_list);
  register_alias("pr", "print", no_class, 1, &set_list);
  register_prefix_command("print", no_class, handle_show_print,
                          "Generic command for showing print settings.", &show_print_list,
                          "show print ", 0, &show_list);
  register_alias("p", "print", no_class, 1, &show_list);
  register_alias("pr", "print", no_class, 1, &show_list);
}

void printcmd_module_init() {
  register_prefix_command("set", class_data, handle_set_expression,
                          "Evaluate an expression, or change one of the debugger's settings.\n"
                          "With an expression, assign to a convenience variable, as in\n"
                          "\"set $count = $count + 1\".  With a setting name and a value, change\n"
                          "that setting; \"show\" lists the settings.",
                          &set_list, "set ", 1, &top_list);
  register_command("variable", class_data, handle_set_expression,
                   "Evaluate an expression and assign its value, even when the variable's name\n"
                   "is also the name of a setting.",
                   &set_list);
  register_alias("var", "variable", class_data, 0, &set_list);
}

void parse_module_init() {}
void language_module_init() {}
void typeprint_module_init() {}

// --- Execution control ------------------------------------------------------------

int target_running_async;
int synchronous_execution_flag;
int attach_flag;

int target_executing() { return target_running_async; }

void dummy_frame_register_commands() {}
void infcall_register_commands() {}

// --- Architecture, registers and frames ---------------------------------------

// The defaults the breakpoint and run-control modules give new architecture
// vectors: without those modules there are no breakpoints to insert.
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

const language_definition *current_language = &c_language;
const language_definition *expected_language = &c_language;
int language_mode = language_mode_auto;

int language_select(int language) {
  int previous = current_language->la_language;
  current_language = language == language_c       ? &c_language
                     : language == language_cplus ? &cplus_language
                                                  : &unknown_language;
  return previous;
}

void language_show_status(int) {
  print_paged(_("Current language:  auto; currently %s\n"), current_language->la_name);
}

int selected_frame_language() { return language_unknown; }
const char *language_name_of(int language) {
  static const char *const names[] = {"unknown", "auto",   "c",      "c++",    "objective-c", "java",
                                      "fortran", "modula-2", "asm", "scheme", "pascal",      "minimal"};
  return language >= 0 && language <= language_minimal ? names[language] : "unknown";
}
char *language_demangle_name(const language_definition *, const char *, int) { return nullptr; }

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
void c_family_register_languages() {}
void fortran_register_language() {}
void objc_register_language() {}
void java_register_language() {}
void modula2_register_language() {}
void pascal_register_language() {}
void pascal_print_register_settings() {}
void scheme_register_language() {}
void cp_print_register_settings() {}
void fortran_register_common_command() {}
void cp_v2_abi_register() {}
void cp_v3_abi_register() {}
void hpacc_abi_register() {}
void cp_abi_register_commands() {}
void cp_support_register_commands() {}

// --- Remote targets ------------------------------------------------------------------

int watchdog;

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
void target_data_cache_clear() {}
int dcache_transfer(dcache_record *, jorb_vma, jorb_byte *, int, int) {
  errno = EIO;
  return 0;
}

void monitor_register_settings() {}
void est_monitor_register() {}
void cpu32bug_monitor_register() {}
void rom68k_monitor_register() {}
void abug_monitor_register() {}
void dbug_monitor_register() {}
void dcache_register_commands() {}
void remote_utils_register_commands() {}
void trace_register_commands() {}
void agent_register_commands() {}
void mem_register_commands() {}
void kod_register_commands() {}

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

void file_handler_add(int, file_handler_fn, void *) {}
void file_handler_remove(int) {}
int event_timer_create(int, timer_handler_fn, void *) {
  static int last_id;
  return ++last_id;
}
void event_timer_delete(int) {}
