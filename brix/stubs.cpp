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

// The C family's fundamental types, made per objfile as the C language
// makes them.
type_node *c_create_fundamental_type(objfile *file, int id) {
  brixarch *a = current_brixarch;
  auto make = [file](int code, int bits, unsigned flags, const char *name) {
    return type_create_basic(code, bits / 8, flags, name, file);
  };
  switch (id) {
    case 0: return make(TYPE_CODE_VOID, 8, 0, "void");
    case 1: return make(TYPE_CODE_BOOL, 8, 0, "bool");
    case 2: return make(TYPE_CODE_INT, 8, TYPE_FLAG_NOSIGN, "char");
    case 3: return make(TYPE_CODE_INT, 8, 0, "signed char");
    case 4: return make(TYPE_CODE_INT, 8, TYPE_FLAG_UNSIGNED, "unsigned char");
    case 5: case 6: return make(TYPE_CODE_INT, brixarch_short_bit(a), 0, "short");
    case 7: return make(TYPE_CODE_INT, brixarch_short_bit(a), TYPE_FLAG_UNSIGNED, "unsigned short");
    case 8: case 9: return make(TYPE_CODE_INT, brixarch_int_bit(a), 0, "int");
    case 10: return make(TYPE_CODE_INT, brixarch_int_bit(a), TYPE_FLAG_UNSIGNED, "unsigned int");
    case 11: case 12: return make(TYPE_CODE_INT, brixarch_long_bit(a), 0, "long");
    case 13: return make(TYPE_CODE_INT, brixarch_long_bit(a), TYPE_FLAG_UNSIGNED, "unsigned long");
    case 14: return make(TYPE_CODE_INT, brixarch_long_long_bit(a), 0, "long long");
    case 15: return make(TYPE_CODE_INT, brixarch_long_long_bit(a), 0, "signed long long");
    case 16: return make(TYPE_CODE_INT, brixarch_long_long_bit(a), TYPE_FLAG_UNSIGNED, "unsigned long long");
    case 17: return make(TYPE_CODE_FLT, brixarch_float_bit(a), 0, "float");
    case 18: return make(TYPE_CODE_FLT, brixarch_double_bit(a), 0, "double");
    case 19: return make(TYPE_CODE_FLT, brixarch_long_double_bit(a), 0, "long double");
    case 28: return make(TYPE_CODE_TEMPLATE_ARG, 0, 0, "<template arg>");
    default: {
      type_node *t = make(TYPE_CODE_INT, brixarch_int_bit(a), 0, "<?type?>");
      report_warning("internal error: no C/C++ fundamental type %d", id);
      return t;
    }
  }
}

const language_definition c_language = {language_c, "c", c_primitive_types,
                                        c_create_fundamental_type, nullptr, lookup_outer_default,
                                        nullptr};
const language_definition cplus_language = {language_cplus, "c++", c_primitive_types,
                                            c_create_fundamental_type, nullptr, cp_outer_lookup,
                                            nullptr};
const language_definition asm_language = {language_asm, "asm", c_primitive_types,
                                          c_create_fundamental_type, nullptr, lookup_outer_default,
                                          nullptr};
const language_definition minimal_language = {language_minimal, "minimal", c_primitive_types,
                                              c_create_fundamental_type, nullptr,
                                              lookup_outer_default, nullptr};
const language_definition unknown_language = {language_unknown, "unknown", nullptr, nullptr,
                                              nullptr, lookup_outer_default, nullptr};

std::string inferior_terminal;

}  // namespace

// --- Symbol tables -------------------------------------------------------------

char **symbol_completions(const char *, const char *) { return nullptr; }
void symtab_register_commands() {}
void symmisc_init_streams() {}
void maint_register_commands() {}

// --- Preprocessor macro tables (stand-in) ------------------------------------------
// Only the tree of files is kept, so that a reader can walk its records;
// no definition is recorded until the macro tables exist.

struct macro_def_table {
  libtesk::obstack *obstack;
  macro_source_node *main_source;
};

namespace {
macro_source_node *new_macro_node(macro_def_table *table, const char *name) {
  void *p = table->obstack != nullptr ? libtesk::obstack_alloc(table->obstack, sizeof(macro_source_node))
                                      : checked_alloc(sizeof(macro_source_node));
  auto *node = static_cast<macro_source_node *>(p);
  *node = macro_source_node{};
  node->table = table;
  node->filename = table->obstack != nullptr
                       ? obstack_save_string(name, int(std::strlen(name)), table->obstack)
                       : pool_copy_string(nullptr, name);
  return node;
}
}  // namespace

macro_def_table *macro_table_new(libtesk::obstack *obstack, bcache *) {
  void *p = obstack != nullptr ? libtesk::obstack_alloc(obstack, sizeof(macro_def_table))
                               : checked_alloc(sizeof(macro_def_table));
  auto *table = static_cast<macro_def_table *>(p);
  table->obstack = obstack;
  table->main_source = nullptr;
  return table;
}

macro_source_node *macro_set_main(macro_def_table *table, const char *filename) {
  table->main_source = new_macro_node(table, filename);
  return table->main_source;
}

macro_source_node *macro_add_inclusion(macro_source_node *source, int line, const char *included) {
  macro_source_node *node = new_macro_node(source->table, included);
  node->parent = source;
  node->parent_line = line;
  node->next_sibling = source->children;
  source->children = node;
  return node;
}

void macro_define_object_like(macro_source_node *, int, const char *, const char *) {}
void macro_define_function_like(macro_source_node *, int, const char *, int, const char **,
                                const char *) {}
void macro_remove_definition(macro_source_node *, int, const char *) {}

// --- Values, types and expressions (the evaluator is in stub-values.cpp) ----

void display_disable_current() {}
void display_clear_all() {}
void set_next_examine_address(jorb_vma address) {
  convenience_var_set(convenience_var_lookup("_"), value_from_integer(builtin_type_int, std::int64_t(address)));
}
void print_address_as_hex(jorb_vma address, ui_file_object *stream) {
  stream_puts_paged(address_hex_string_unpadded(address), stream);
}
const char *local_hex_string_plain(std::uint64_t number) { return address_hex_string_unpadded(number); }
int destructor_name_matches(const char *name, type_node *type) {
  const char *class_name = type_name_of(type);
  return name[0] == '~' && class_name != nullptr && std::strcmp(name + 1, class_name) == 0;
}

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
// The address in hex and, when a minimal symbol precedes it, <symbol+offset>.
void print_address_with_symbol(jorb_vma address, ui_file_object *stream) {
  print_address_as_hex(address, stream);
  if (msymbol *m = msymbol_at_pc(address)) {
    jorb_vma offset = address - m->ginfo.value.address;
    if (offset == 0)
      stream_print_paged(stream, " <%s>", symbol_display_name(&m->ginfo));
    else
      stream_print_paged(stream, " <%s+%u>", symbol_display_name(&m->ginfo), unsigned(offset));
  }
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

jorb_vma step_lo;
jorb_vma step_hi;
namespace {
thread_entry *stand_in_threads;
}
// Waits for the first stop; the stop report is run control's.
void remote_start_sequence() {
  for (thread_entry *t = stand_in_threads; t != nullptr;) {
    thread_entry *next = t->next;
    delete t;
    t = next;
  }
  stand_in_threads = nullptr;
  target_wait_status status;
  inferior_id = target_current.wait(inferior_id, &status);
}
void proceed_status_clear() {}
void inferior_proceed(jorb_vma, int, int) {
  report_error(_("Running the program is not possible yet."));
}
process_thread_id ptid_from_pid(int pid) { return {pid, 0, 0}; }
int ptid_pid_part(process_thread_id ptid) { return ptid.pid; }
thread_entry *thread_list_add(process_thread_id ptid) {
  static int numbers;
  stand_in_threads = new thread_entry{stand_in_threads, ptid, ++numbers};
  return stand_in_threads;
}
int thread_list_contains(process_thread_id ptid) {
  for (thread_entry *t = stand_in_threads; t != nullptr; t = t->next)
    if (ptid_equal(t->ptid, ptid))
      return 1;
  return 0;
}
void inferior_event_dispatch(int, void *) {}
int breakpoints_insert_all() { return 0; }
int breakpoints_remove_all() { return 0; }
// The architecture's breakpoint instruction written over the saved bytes.
int memory_breakpoint_insert(jorb_vma address, char *shadow) {
  int length = 0;
  const unsigned char *instruction = brixarch_breakpoint_from_pc(current_brixarch, &address, &length);
  if (int error = target_memory_read(address, shadow, length))
    return error;
  return target_memory_write(address, instruction, length);
}
int memory_breakpoint_remove(jorb_vma address, char *shadow) {
  int length = 0;
  brixarch_breakpoint_from_pc(current_brixarch, &address, &length);
  return target_memory_write(address, shadow, length);
}
void program_load_generic(char *, int) {
  report_error(_("Loading a program is not possible yet."));
}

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
  const language_definition *found = language_by_id(language);
  current_language = found != nullptr ? found : &unknown_language;
  return previous;
}

void language_show_status(int) {
  print_paged(_("Current language:  auto; currently %s\n"), current_language->la_name);
}

int selected_frame_language() { return language_unknown; }

const language_definition *language_by_id(int language) {
  for (const language_definition *l : {&unknown_language, &c_language, &cplus_language, &asm_language,
                                       &minimal_language})
    if (l->la_language == language)
      return l;
  return nullptr;
}

int language_id_by_name(const char *name) {
  for (const language_definition *l : {&unknown_language, &c_language, &cplus_language, &asm_language,
                                       &minimal_language})
    if (std::strcmp(l->la_name, name) == 0)
      return l->la_language;
  return language_unknown;
}

const char *language_name_of(int language) {
  const language_definition *l = language_by_id(language);
  return l != nullptr ? l->la_name : "Unknown";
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
const char *objc_find_method_impls(symtab *, block *, const char *text, symbol **, int *total,
                                   int *with_symbols) {
  *total = *with_symbols = 0;
  return text;
}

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
