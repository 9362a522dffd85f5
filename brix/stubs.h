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
void function_range_cache_clear();
// The pc of the selected frame, 0 when there is none.
jorb_vma current_pc_read();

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

// Frames: without a running program there are none.
frame_node *selected_frame_if_live();
jorb_vma frame_args_address_of(frame_node *frame);
jorb_vma frame_locals_address_of(frame_node *frame);
frame_id get_frame_id(frame_node *frame);
frame_node *frame_lookup_by_id(frame_id id);
frame_node *frame_current_innermost();
void flush_cached_frames();
void selected_frame_set(frame_node *frame);
void frame_register(frame_node *frame, int regnum, int *optimized, int *lval, jorb_vma *address,
                    int *realnum, void *buffer);
int frame_map_name_to_regnum(const char *name, int length);
const char *frame_regnum_to_name(int regnum);
value_record *value_of_builtin_reg(int regnum, frame_node *frame);
block *selected_block_lookup(jorb_vma *address);
frame_node *innermost_frame_in_block(const block *b);
// The register cache: no registers without a program.
int register_cache_state(int regnum);
type_node *register_type(brixarch *arch, int regnum);
// Target memory: errno values, 0 on success; the executable target reads
// the file's sections.
int target_memory_read(jorb_vma address, void *buffer, int length);
int target_memory_write(jorb_vma address, const void *buffer, int length);
void memory_read_or_error(jorb_vma address, void *buffer, int length);
void memory_write_or_error(jorb_vma address, const void *buffer, int length);
std::uint64_t memory_read_unsigned(jorb_vma address, int length);
// A NUL-terminated string of at most MAX_LENGTH bytes in a new block the
// caller frees; the bytes read, the NUL counted.
int target_memory_read_string(jorb_vma address, char **text, int max_length, int *error);
jorb_vma memory_read_address_of_type(jorb_vma address, type_node *type);
// One instruction at ADDRESS on STREAM; its length.
int disassemble_one_insn(jorb_vma address, ui_file_object *stream);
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

struct stop_status_record;
extern stop_status_record *stop_status;
void stop_actions_clear(stop_status_record *status);
void stop_actions_run(stop_status_record **status);

// The parts of the current target the front end reads.
struct target_vector {
  int (*can_async)();
  void (*terminal_ours)();  // may be NULL
  void (*terminal_inferior)();
  void (*detach)(char *arguments, int from_tty);
  void (*kill)();
  void (*close)(int quitting);
  int has_stack;
  int has_registers;
  int has_execution;
};
extern target_vector current_target;
extern int target_running_async;
extern int synchronous_execution_flag;
extern int attach_flag;

int target_can_async();
int target_executing();
int target_has_terminal_ours();
void target_terminal_ours();
int target_has_stack();
int target_has_execution();
int inferior_process_exists();

void annotation_emit_error_begin();
void annotation_emit_quit();
void annotation_emit_error();
void annotation_emit_field_begin(type_node *type);
void annotation_emit_field_name_end();
void annotation_emit_field_value();
void annotation_emit_field_end();
void annotation_emit_value_history_begin(int history_number, type_node *type);
void annotation_emit_value_begin(type_node *type);
void annotation_emit_value_history_value();
void annotation_emit_value_history_end();
void annotation_emit_value_end();
void annotation_emit_display_begin();
void annotation_emit_display_number_end();
void annotation_emit_display_format();
void annotation_emit_display_expression();
void annotation_emit_display_expression_end();
void annotation_emit_display_value();
void annotation_emit_display_end();
void annotation_emit_array_section_begin(int index, type_node *element_type);
void annotation_emit_elt_rep(unsigned repeats);
void annotation_emit_elt_rep_end();
void annotation_emit_elt();
void annotation_emit_array_section_end();

void exec_file_open(const char *name, int from_tty);
void handle_attach(char *process, int from_tty);
void handle_core_file(char *name, int from_tty);
void handle_tty(char *terminal, int from_tty);
void inferior_args_vector_set(int count, char **vector);

void targets_register_commands();
void breakpoint_register_commands();
void dummy_frame_register_commands();
void infcall_register_commands();
void infcmd_register_commands();
void infrun_register_commands();
void thread_register_commands();
void exec_register_commands();
void corefile_register_commands();
void annotation_hooks_install();
void inflow_register_commands();

// --- Architecture, registers and frames ---------------------------------------

struct frame_record;
extern frame_record *selected_frame;
std::uint64_t get_frame_pc(frame_record *frame);
int pc_partial_function_lookup(std::uint64_t pc, const char **name, std::uint64_t *start,
                               std::uint64_t *end);
void disassembly_emit_range(ui_out_builder *builder, const char *file_name, int line,
                            int mixed_source, int count, std::uint64_t start, std::uint64_t end);

void regcache_module_init();
void disasm_module_init();
void stack_module_init();
void std_regs_module_init();
void dwarf2_frame_module_init();
void frame_module_init();
void frame_unwind_module_init();
void frame_base_module_init();
void reggroups_module_init();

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
