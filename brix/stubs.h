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
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

struct command_element;
struct ui_out_builder;
struct ui_file_object;

// --- Symbol tables -------------------------------------------------------------

struct symtab;
struct source_location_record {
  symtab *table;
  int line;
};

void current_source_location(source_location_record *location);
void ensure_default_source_symtab();
void handle_directory(char *directories, int from_tty);
void symbol_file_load_main(const char *name, int from_tty);
void source_discard_cached_info();
int source_lines_per_listing();
char **symbol_completions(const char *text, const char *word);
// Decodes a location; the stand-in knows none.
void linespec_decode(char **cursor);

void source_register_commands();
void symtab_register_commands();
void symfile_register_commands();
void symmisc_init_streams();
void maint_register_commands();
// The language a file's extension names; language_unknown for none.
int language_for_filename(const char *name);
// The full name of a source file found on the source path, or NULL.
char *source_resolve_full_path(const char *filename, const char *dirname);

// The symbol-file command (the "file" command runs it after exec-file).
void symbol_file_command(char *arguments, int from_tty);
// Prints source lines [LINE, STOP_LINE) of TABLE (the mixed disassembly).
void source_print_lines(symtab *table, int line, int stop_line, int no_error);
// The current source position; the previous one.
source_location source_set_current_location(source_location location);
// The source annotation of a line; 1 when written.
int source_annotate_line(symtab *table, int line, int mid_statement, jorb_vma pc);

// --- What values and expressions need of the modules not built yet -----------
// (The values, expressions, languages and printing are real: values/ and
// lang/.)

// The location operations the DWARF 2 reader gives computed symbols.
struct symbol_location_ops {
  value_record *(*location_read_value)(symbol *sym, frame_node *frame);
  int (*location_needs_frame)(symbol *sym);
  int (*location_describe)(symbol *sym, ui_file_object *stream);
  void (*location_agent_ref)(symbol *sym, void *agent_expression, void *agent_value);
};

// Calls in the program.
value_record *call_function_by_hand(value_record *function, int count, value_record **args);
// The C++ ABI's operations on objects.
type_node *cp_value_rtti_type(value_record *value, int *full, int *top, int *using_enclosing);
value_record *cp_virtual_fn_field_value(value_record **object, fn_field *methods, int index,
                                        type_node *class_type, int offset);
int baseclass_offset(type_node *type, int index, const char *contents, jorb_vma address);
symbol **cp_overload_candidates(symbol *function);
// Preprocessor macros of the expression's scope: the expansion of the
// invocation at *CURSOR (advanced past it), or NULL.
char *macro_expand_next_token(const char **cursor);

// --- Execution control ------------------------------------------------------------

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
void elfread_register_handler();
void mipsread_register_handler();
void stabs_init_undefined_types();
void nlmread_register_handler();
void mdebug_init_builtin_types();

// --- Source languages --------------------------------------------------------------

// The C++ ABI's classification of names and the Objective-C demangler.
int is_operator_name(const char *name);
int is_constructor_name(const char *name);
int is_destructor_name(const char *name);
void cp_abi_set_auto_default(const char *name);
char *objc_demangle_name(const char *name);

void demangle_register_settings();
void fortran_register_language();
void objc_register_language();
void java_register_language();
void modula2_register_language();
void pascal_register_language();
void pascal_print_register_settings();
void scheme_register_language();
void fortran_register_common_command();
void cp_v2_abi_register();
void cp_v3_abi_register();
void hpacc_abi_register();
void cp_abi_register_commands();
void cp_support_register_commands();

// --- Remote targets ------------------------------------------------------------------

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

struct serial_record;
extern int serial_baud_rate;
void serial_log_user_command(const char *line);
serial_record *serial_open_descriptor(int descriptor);
void serial_wait_output_drained(serial_record *serial);
void serial_release_descriptor(serial_record *serial);

void monitor_register_settings();
void est_monitor_register();
void cpu32bug_monitor_register();
void rom68k_monitor_register();
void abug_monitor_register();
void dbug_monitor_register();
void tcp_serial_register();
void remote_register();
void dcache_register_commands();
void remote_utils_register_commands();
void trace_register_commands();
void agent_register_commands();
void mem_register_commands();
void kod_register_commands();
void serial_register_commands();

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
