// Stand-ins for the debugger modules that are not built yet: symbol-file
// loading and source listing, values and expressions, execution control,
// the register cache and frames, symbol-file readers, languages and remote
// targets.  (Architectures, types, float formats, character sets and the
// symbol tables themselves are real: arch/, values/ and symtab/.)  Each
// service gives the answer those modules give when nothing is loaded and no
// program runs ("No symbol table is loaded.", "The program is not being
// run.").  The values stand-in evaluates integer expressions over literals
// and convenience variables, so scripts can loop and test conditions.
//
// Later issues replace these declarations and their definitions in
// stubs.cpp and stub-values.cpp by the real modules.
#pragma once

#include <cstdint>

#include "brix/arch/arch.h"
#include "brix/infrun/infrun.h"
#include "brix/remote/remote.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

struct command_element;
struct ui_out_builder;
struct ui_file_object;

// --- Symbol tables -------------------------------------------------------------

char **symbol_completions(const char *text, const char *word);
void symtab_register_commands();
void symmisc_init_streams();
void maint_register_commands();

// --- Preprocessor macro tables (stand-in: the tree of files only) -----------

struct macro_def_table;
struct macro_source_node {
  macro_def_table *table;
  const char *filename;
  macro_source_node *parent;
  int parent_line;
  macro_source_node *children;
  macro_source_node *next_sibling;
};
macro_def_table *macro_table_new(libtesk::obstack *obstack, bcache *cache);
macro_source_node *macro_set_main(macro_def_table *table, const char *filename);
macro_source_node *macro_add_inclusion(macro_source_node *source, int line, const char *included);
void macro_define_object_like(macro_source_node *source, int line, const char *name,
                              const char *replacement);
void macro_define_function_like(macro_source_node *source, int line, const char *name, int argc,
                                const char **argv, const char *replacement);
void macro_remove_definition(macro_source_node *source, int line, const char *name);

// --- Values, types and expressions ----------------------------------------

// The value of register REGNUM in FRAME, or NULL.
value_record *register_value_by_number(int regnum, frame_node *frame);
// A value of POINTER_TYPE holding ADDRESS.
value_record *value_from_address(type_node *pointer_type, jorb_vma address);
// The value of SYMBOL in FRAME, or NULL when it cannot be had.
value_record *symbol_value_in_frame(symbol *sym, frame_node *frame);
// Prints a value of TYPE from BYTES through the current language.
int print_typed_contents(type_node *type, const unsigned char *bytes, int embedded_offset,
                         jorb_vma address, ui_file_object *stream, int format, int deref_ref,
                         int recurse, int pretty);
// The "address" print setting: addresses are shown with values and frames.
extern int print_address_setting;
// ADDRESS in hex followed by its symbolic form " <name+offset>".
void print_address_with_symbol(jorb_vma address, ui_file_object *stream);
// The function or minimal symbol at or before ADDRESS: 0 with the parts
// (NAME and FILE heap copies the caller frees), non-zero when there is none.
int address_symbolic_parts(jorb_vma address, int demangle, char **name, int *offset,
                           char **file, int *line, int *unmapped);

struct value_record {
  type_node *type;
  std::int64_t integer;
  double floating;
  unsigned char lazy;
  int inner_offset;
  unsigned char contents[16];
  unsigned char optimized_away;
};
// Reads a lazy value's contents.
void value_fetch_contents(value_record *value);

struct expr_record;

value_record *eval_text(const char *text);
std::int64_t eval_text_as_integer(const char *text);
std::uint64_t eval_text_as_address(const char *text);
value_record *eval_text_up_to_comma(const char **cursor);
expr_record *expression_parse_all(const char *text);
value_record *expression_evaluate(expr_record *expression);
void expression_free(expr_record *expression);
int value_is_true(value_record *value);
std::int64_t value_to_integer(value_record *value);
double value_to_double(value_record *value);

void value_chain_free_all();
using value_chain_mark_type = std::size_t;
value_chain_mark_type value_chain_mark();
void value_chain_free_to_mark(value_chain_mark_type mark);

void display_disable_current();

// Stand-ins of the value layer that the symbol readers and commands call;
// they answer as if no program were loaded.
value_record *value_allocate(type_node *type);
value_record *value_lazy_at(type_node *type, jorb_vma address, asection *section);
value_record *value_from_register(type_node *type, int regnum, frame_node *frame);
value_record *value_from_integer(type_node *type, std::int64_t number);
value_record *value_history_get(int number);
void value_history_clear();
struct convenience_var;
convenience_var *convenience_var_lookup(const char *name);
value_record *convenience_var_value(convenience_var *var);
void convenience_var_set(convenience_var *var, value_record *value);
void convenience_vars_clear();
void display_clear_all();
void set_next_examine_address(jorb_vma address);
void print_address_as_hex(jorb_vma address, ui_file_object *stream);
const char *local_hex_string_plain(std::uint64_t number);
std::uint64_t eval_text_prefix_as_address(const char **cursor);
int destructor_name_matches(const char *name, type_node *type);

void values_module_init();
void valops_module_init();
void valarith_module_init();
void valprint_module_init();
void printcmd_module_init();
void parse_module_init();
void language_module_init();
void typeprint_module_init();

// --- Execution control ------------------------------------------------------------

// Run control, threads and breakpoint insertion as the remote targets use
// them, until those modules land: the names and types are theirs.
struct thread_entry {
  thread_entry *next;
  process_thread_id ptid;
  int num;
};
extern jorb_vma step_lo;
extern jorb_vma step_hi;
enum : int { INF_QUIT_REQ = 0, INF_REG_EVENT = 1 };
void remote_start_sequence();
void proceed_status_clear();
void inferior_proceed(jorb_vma address, int signal, int step);
process_thread_id ptid_from_pid(int pid);
int ptid_pid_part(process_thread_id ptid);
thread_entry *thread_list_add(process_thread_id ptid);
int thread_list_contains(process_thread_id ptid);
void inferior_event_dispatch(int type, void *data);
int breakpoints_insert_all();
int breakpoints_remove_all();
int memory_breakpoint_insert(jorb_vma address, char *shadow);
int memory_breakpoint_remove(jorb_vma address, char *shadow);
void program_load_generic(char *arguments, int from_tty);

// Where "break" with no argument goes.
void breakpoint_default_location_set(int valid, jorb_vma address, symtab *table, int line);

struct stop_status_record;
extern stop_status_record *stop_status;
void stop_actions_clear(stop_status_record *status);
void stop_actions_run(stop_status_record **status);

extern int target_running_async;
extern int synchronous_execution_flag;
extern int attach_flag;

int target_executing();

void handle_attach(char *process, int from_tty);
void handle_tty(char *terminal, int from_tty);
void inferior_args_vector_set(int count, char **vector);

void breakpoint_register_commands();
void dummy_frame_register_commands();
void infcall_register_commands();
void infcmd_register_commands();
void infrun_register_commands();
void thread_register_commands();
void inflow_register_commands();

// --- Architecture, registers and frames ---------------------------------------

// --- Symbol-file readers ------------------------------------------------------------

void dbxread_register_handler();
void coffread_register_handler();
void mipsread_register_handler();
void stabs_init_undefined_types();
void nlmread_register_handler();
void mdebug_init_builtin_types();

// --- Source languages --------------------------------------------------------------

enum { language_mode_auto = 0, language_mode_manual = 1 };
struct language_definition {
  int la_language;
  const char *la_name;
  // Addresses of the type variables the primitive-type lookup searches.
  type_node **const *named_basic_types;
  type_node *(*fundamental_type)(objfile *file, int id);
  // Whether "this" of the selected frame has a field or method of the name.
  int (*this_field_check)(const char *name);
  symbol *(*outer_scope_lookup)(const char *name, const char *linkage_name, const block *b,
                                int domain, symtab **table);
  // The element type of string literals, NULL for "char".
  type_node **string_char_type;
};
const language_definition *language_by_id(int language);
int language_id_by_name(const char *name);
const char *language_name_of(int language);
extern const language_definition *current_language;
extern const language_definition *expected_language;
extern int language_mode;
int language_select(int language);
void language_show_status(int changed);
int selected_frame_language();
char *language_demangle_name(const language_definition *language, const char *name, int options);
// The C++ ABI's classification of names and the Objective-C demangler.
int is_operator_name(const char *name);
int is_constructor_name(const char *name);
int is_destructor_name(const char *name);
void cp_abi_set_auto_default(const char *name);
char *objc_demangle_name(const char *name);
const char *objc_find_method_impls(symtab *table, block *b, const char *text, symbol **found,
                                   int *total, int *with_symbols);

void demangle_register_settings();
void c_family_register_languages();
void fortran_register_language();
void objc_register_language();
void java_register_language();
void modula2_register_language();
void pascal_register_language();
void pascal_print_register_settings();
void scheme_register_language();
void cp_print_register_settings();
void fortran_register_common_command();
void cp_v2_abi_register();
void cp_v3_abi_register();
void hpacc_abi_register();
void cp_abi_register_commands();
void cp_support_register_commands();

// --- Remote targets ------------------------------------------------------------------

// The "watchdog" maintenance setting: seconds a resumed target may stay
// silent, 0 for no limit.
extern int watchdog;

// Memory-region attributes: access mode (0 read-write, 1 read-only, 2
// write-only) and whether transfers go through the data cache.
struct mem_attrib {
  int mode;
  int cache;
};
struct memory_region {
  jorb_vma lo;
  jorb_vma hi;  // 0: to the end of the address space
  mem_attrib attrib;
};
// The region holding ADDRESS, or the default region around it.
memory_region *mem_region_at(jorb_vma address);
struct dcache_record;
dcache_record *dcache_new();
void dcache_clear(dcache_record *cache);
int dcache_transfer(dcache_record *cache, jorb_vma address, jorb_byte *buffer, int length,
                    int write);

void monitor_register_settings();
void est_monitor_register();
void cpu32bug_monitor_register();
void rom68k_monitor_register();
void abug_monitor_register();
void dbug_monitor_register();
void dcache_register_commands();
void trace_register_commands();
void agent_register_commands();
void mem_register_commands();
void kod_register_commands();

// --- Front-end modules of later issues -----------------------------------------------

void init_macro_commands();
void init_varobj_module();
void init_dump_module();
void init_logging_module();
void init_mi_output_module();
void init_mi_command_table();
void init_mi_environment_module();
void init_mi_interpreters();
void init_mi_main_module();

// The event loop: without it nothing registered here is ever called.
using file_handler_fn = void (*)(int error, void *client_data);
using timer_handler_fn = void (*)(void *client_data);
void file_handler_add(int fd, file_handler_fn proc, void *client_data);
void file_handler_remove(int fd);
int event_timer_create(int milliseconds, timer_handler_fn proc, void *client_data);
void event_timer_delete(int id);
