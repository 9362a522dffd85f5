// Execution control: the target vector and the target stack with its
// memory transfers, the executable file and core files, the memory
// services, annotations for front ends, and the event hooks and observers
// through which modules learn of breakpoint, tracepoint, architecture,
// target, frame and thread changes without the changing module knowing
// them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "brix/arch/arch.h"

// One table of notification functions is current; an entry may be NULL.
struct event_hook_table {
  void (*breakpoint_create)(int number);
  void (*breakpoint_delete)(int number);
  void (*breakpoint_modify)(int number);
  void (*tracepoint_create)(int number);
  void (*tracepoint_delete)(int number);
  void (*tracepoint_modify)(int number);
  void (*architecture_changed)();
  void (*target_changed)();
  void (*selected_frame_level_changed)(int level);
  void (*selected_thread_changed)(int thread);
};

// The "debug event" level: non-zero traces every notification.
extern int event_debug_level;

void breakpoint_create_event(int number);
void breakpoint_delete_event(int number);
void breakpoint_modify_event(int number);
void tracepoint_create_event(int number);
void tracepoint_delete_event(int number);
void tracepoint_modify_event(int number);
void architecture_changed_event();
void target_changed_event();
void selected_frame_level_changed_event(int level);
void selected_thread_changed_event(int thread);

// Makes TABLE current (NULL: the queueing table) and returns the previous one.
event_hook_table *event_hooks_install(event_hook_table *table);
void event_hooks_clear();
void event_queue_deliver(event_hook_table *table);

struct bpstat;
using bpstat_record = bpstat;
struct observer;
using normal_stop_notify_fn = void (*)(bpstat_record *status);
observer *observer_attach_normal_stop(normal_stop_notify_fn notify);
void observer_detach_normal_stop(observer *o);
void observer_notify_normal_stop(bpstat_record *status);

void events_register_commands();

// --- Threads and wait statuses --------------------------------------------------

struct mem_attrib;
struct thread_entry;
struct objfile;
struct source_location;
struct exception_event_record;

// The null id (no process) and the wildcard (all threads, any thread).
extern const process_thread_id no_thread_id;
extern const process_thread_id any_thread_id;
// The current thread of the inferior; no_thread_id without a process.
extern process_thread_id inferior_id;
int ptid_equal(process_thread_id a, process_thread_id b);

enum target_wait_kind : int {
  TARGET_WAITKIND_EXITED = 0,
  TARGET_WAITKIND_STOPPED = 1,
  TARGET_WAITKIND_SIGNALLED = 2,
  TARGET_WAITKIND_LOADED = 3,
  TARGET_WAITKIND_FORKED = 4,
  TARGET_WAITKIND_VFORKED = 5,
  TARGET_WAITKIND_EXECD = 6,
  TARGET_WAITKIND_SYSCALL_ENTRY = 7,
  TARGET_WAITKIND_SYSCALL_RETURN = 8,
  TARGET_WAITKIND_SPURIOUS = 9,
  TARGET_WAITKIND_IGNORE = 10,
};

struct target_wait_status {
  int kind;
  int value;
};

// --- The target vector and the target stack -------------------------------------

// One entry of a target's section table.
struct section_table_entry {
  jorb_vma start;
  jorb_vma end;
  asection *section;
  jorb *handle;
};

enum target_layer : int { DUMMY_LAYER = 0, FILE_LAYER = 1, CORE_LAYER = 2, PROCESS_LAYER = 4 };

inline constexpr int TARGET_MAGIC = 3840;

// A zero slot means the vector does not provide the operation.
struct target_vector {
  const char *short_name;
  const char *long_name;
  const char *doc;
  void (*open)(char *arguments, int from_terminal);
  void (*close)(int quitting);
  void (*attach)(char *arguments, int from_terminal);
  void (*post_attach)(int pid);
  void (*detach)(char *arguments, int from_terminal);
  void (*disconnect)(char *arguments, int from_terminal);
  void (*resume)(process_thread_id ptid, int step, int signal);
  process_thread_id (*wait)(process_thread_id ptid, target_wait_status *status);
  void (*post_wait)(process_thread_id ptid, int wait_status);
  void (*fetch_registers)(int regnum);
  void (*store_registers)(int regnum);
  void (*prepare_to_store)();
  // Bytes transferred; 0 or less is failure with the reason in errno.
  int (*xfer_memory)(jorb_vma address, jorb_byte *buffer, int length, int write,
                     mem_attrib *attrib, target_vector *target);
  void (*files_info)(target_vector *target);
  int (*insert_breakpoint)(jorb_vma address, char *shadow);
  int (*remove_breakpoint)(jorb_vma address, char *shadow);
  int (*can_use_hw_breakpoint)(int type, int count, int other_type);
  int (*insert_hw_breakpoint)(jorb_vma address, char *shadow);
  int (*remove_hw_breakpoint)(jorb_vma address, char *shadow);
  int (*remove_watchpoint)(jorb_vma address, int length, int type);
  int (*insert_watchpoint)(jorb_vma address, int length, int type);
  int (*stopped_by_watchpoint)();
  int continuable_watchpoints;
  jorb_vma (*stopped_data_address)();
  int (*region_size_ok_for_hw_watchpoint)(int length);
  void (*terminal_init)();
  void (*terminal_inferior)();
  void (*terminal_ours_for_output)();
  void (*terminal_ours)();
  void (*terminal_save_ours)();
  void (*terminal_info)(char *arguments, int from_terminal);
  void (*kill)();
  void (*load)(char *arguments, int from_terminal);
  // 0 when found, with the address stored.
  int (*lookup_symbol)(char *name, jorb_vma *address);
  void (*create_inferior)(char *exec_file, char *arguments, char **environment);
  void (*post_startup_inferior)(process_thread_id ptid);
  void (*acknowledge_created_inferior)(int pid);
  int (*insert_fork_catchpoint)(int pid);
  int (*remove_fork_catchpoint)(int pid);
  int (*insert_vfork_catchpoint)(int pid);
  int (*remove_vfork_catchpoint)(int pid);
  int (*follow_fork)(int follow_child);
  int (*insert_exec_catchpoint)(int pid);
  int (*remove_exec_catchpoint)(int pid);
  int (*reported_exec_events_per_exec_call)();
  int (*has_exited)(int pid, int wait_status, int *exit_status);
  void (*mourn_inferior)();
  int (*can_run)();
  void (*notice_signals)(process_thread_id ptid);
  int (*thread_alive)(process_thread_id ptid);
  void (*find_new_threads)();
  char *(*thread_id_to_text)(process_thread_id ptid);
  char *(*thread_extra_text)(thread_entry *thread);
  void (*stop)();
  int (*query)(int type, char *key, char *buffer, int *size);
  void (*rcmd)(char *command, ui_file_object *output);
  source_location *(*exception_event_enable)(int kind, int enable);
  exception_event_record *(*get_current_exception_event)();
  char *(*pid_to_exec_file)(int pid);
  int layer;
  int owns_all_memory;
  int memory_present;
  int stack_present;
  int registers_present;
  int execution_present;
  int thread_control_present;
  section_table_entry *section_table;
  section_table_entry *section_table_end;
  int (*async_capable)();
  int (*async_active)();
  void (*async_set)(void (*callback)(int event_kind, void *context), void *context);
  int async_allowed;
  void (*spare_operation)();
  char *(*core_file_notes)(jorb *handle, int *size);
  jorb_vma (*thread_local_address)(process_thread_id ptid, objfile *file, jorb_vma offset);
  int magic;
};

// The flat copy of the stack: each slot from the top-most vector that has
// it, else the default.
extern target_vector target_current;
// The "debug target" level and the "trust-readonly-sections" flag.
extern int target_debug_level;
extern int trust_readonly_sections;

void target_kind_register(target_vector *vector);
int target_stack_push(target_vector *vector);
int target_stack_remove(target_vector *vector);
void pop_target();
void target_current_rebuild();
void target_slots_default_fill(target_vector *vector);
target_vector *target_below(target_vector *vector);
target_vector *target_stack_top();
int target_async_allow_set(int flag);

target_vector *target_find_runnable(const char *verb);
target_vector *target_find_runnable_or_null(const char *verb);
target_vector *target_core_kind();
void target_default_attach(char *arguments, int from_terminal);
void target_default_run(char *exec_file, char *arguments, char **environment);
void target_kill_or_refuse();
void target_kill_before_open(int from_terminal);
void target_detach_current(char *arguments, int from_terminal);
void target_disconnect_current(char *arguments, int from_terminal);
void target_load_program(char *arguments, int from_terminal);
void inferior_mourn_generic();
[[noreturn]] void target_no_process_error();

// Target memory: 0 on success, else an errno value (5 when none better is
// known).  A read that fails zero-fills what it could not read.
int target_memory_read(jorb_vma address, void *buffer, int length);
int target_memory_write(jorb_vma address, const void *buffer, int length);
// One step: the bytes moved (error 0), or -1 with the error stored.
int target_memory_read_partial(jorb_vma address, void *buffer, int length, int *error);
int target_memory_write_partial(jorb_vma address, const void *buffer, int length, int *error);
// A NUL-terminated string of at most MAX_LENGTH bytes in a new block the
// caller frees; the bytes read, the NUL counted.
int target_memory_read_string(jorb_vma address, char **text, int max_length, int *error);
int target_memory_transfer_once(jorb_vma address, void *buffer, int length, int write,
                                mem_attrib *attrib);

int target_has_memory();
int target_has_stack();
int target_has_registers();
int target_has_execution();
int target_can_async();
int target_has_terminal_ours();
void target_terminal_ours();
void target_terminal_ours_for_output();
void target_terminal_inferior();
int inferior_process_exists();

void targets_register_commands();

// --- Tracing ("set debug target") -------------------------------------------

// The copy of target_current the wrappers call; the wrappers are in place
// while the flag is set (a rebuild of target_current removes them).
extern target_vector target_traced;
extern int target_debug_wrappers_active;
void target_debug_wrappers_install();

// --- The executable file ----------------------------------------------------------

extern target_vector exec_target;
// The open executable, or NULL.
extern jorb *exec_jorb;
// The "write" setting: executable (and core) files are opened for writing.
extern int file_writes_allowed;

void execfile_open(char *arguments, int from_terminal);
void execfile_attach(const char *name, int from_terminal);
void execfile_close(int quitting);
int sections_collect(jorb *handle, section_table_entry **start, section_table_entry **end);
int section_transfer(jorb_vma address, jorb_byte *buffer, int length, int write,
                     mem_attrib *attrib, target_vector *target);
void section_table_print(target_vector *target, jorb *handle);
void exec_sections_offset(jorb_vma text, jorb_vma data, jorb_vma bss);
void execfile_info(target_vector *target);
void exec_file_command(char *arguments, int from_terminal);
void file_command(char *arguments, int from_terminal);
// Opens NAME as the executable (the start-up option); errors unwind.
void exec_file_open(const char *name, int from_terminal);
void exec_register_commands();

// --- Memory services, core files and the default object format ---------------

// The format handed to the object-file library, NULL for recognition.
extern const char *default_object_format;
// The open core file, or NULL.
extern jorb *core_jorb;

char *exec_file_name_get(int error_flag);
void exec_file_reopen_if_changed();
void exec_core_check();
void exec_name_hook_add(void (*hook)(const char *name));
// Calls the registered name-change hooks with the new file name.
void exec_name_hook_call(const char *name);
[[noreturn]] void memory_access_error(int error, jorb_vma address);
void memory_read_or_error(jorb_vma address, void *buffer, int length);
void memory_write_or_error(jorb_vma address, const void *buffer, int length);
std::int64_t memory_read_signed(jorb_vma address, int length);
std::uint64_t memory_read_unsigned(jorb_vma address, int length);
jorb_vma memory_read_address_of_type(jorb_vma address, type_node *type);
void memory_write_signed(jorb_vma address, int length, std::int64_t value);
void memory_write_unsigned(jorb_vma address, int length, std::uint64_t value);
int memory_read_integer_guarded(jorb_vma address, int length, std::int64_t *value);
void memory_read_cstring(jorb_vma address, char *buffer, int max_length);
void core_file_handler(char *argument, int from_terminal);
// The front end's name for the "core-file" handler.
void handle_core_file(char *argument, int from_terminal);
void corefile_register_commands();

// --- Register display ---------------------------------------------------------------

// "info registers" and "info all-registers".
void registers_register_commands();

// --- Core files ---------------------------------------------------------------------

// The core-file target: memory from the core's loaded sections, registers
// from its register notes, the executable's sections below it.
extern target_vector core_target;

// Supplies the registers of one register section of a core file (WHICH 0:
// the general registers, ".reg"; 2: the floating-point ones, ".reg2") to
// the register cache; set by an architecture for its systems' layout.
using core_registers_fn = void (*)(const unsigned char *block, std::size_t size, int which);
void core_registers_supplier_set(brixarch *arch, core_registers_fn supplier);
void core_open(char *filename, int from_terminal);
void core_detach(char *arguments, int from_terminal);
// Registers the core target's kind and its architecture data.
void core_target_register();

// --- Annotations for front ends ------------------------------------------------

// Breakpoint hooks the annotations install (see annotation_hooks_install).
struct breakpoint_entry;
extern void (*breakpoint_create_hook)(breakpoint_entry *b);
extern void (*breakpoint_delete_hook)(breakpoint_entry *b);
extern void (*breakpoint_modify_hook)(breakpoint_entry *b);

void breakpoints_changed_note();
void ignore_count_change_note();
const char *annotation_value_flag(type_node *type);
void annotation_hooks_install();

void annotation_emit_breakpoint(int number);
void annotation_emit_catchpoint(int number);
void annotation_emit_watchpoint(int number);
void annotation_emit_starting();
void annotation_emit_stopped();
void annotation_emit_exited(int exit_code);
void annotation_emit_signalled();
void annotation_emit_signal();
void annotation_emit_signal_name();
void annotation_emit_signal_name_end();
void annotation_emit_signal_string();
void annotation_emit_signal_string_end();
void annotation_emit_frames_invalid();
void annotation_emit_breakpoints_headers();
void annotation_emit_field(int column);
void annotation_emit_breakpoints_table();
void annotation_emit_record();
void annotation_emit_breakpoints_table_end();
void annotation_emit_field_begin(type_node *type);
void annotation_emit_field_name_end();
void annotation_emit_field_value();
void annotation_emit_field_end();
void annotation_emit_quit();
void annotation_emit_error();
void annotation_emit_error_begin();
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
void annotation_emit_arg_begin();
void annotation_emit_arg_name_end();
void annotation_emit_arg_value(type_node *type);
void annotation_emit_arg_end();
void annotation_emit_source(const char *file_name, int line, int character, int mid_statement,
                            jorb_vma pc);
void annotation_emit_frame_begin(int level, jorb_vma pc);
void annotation_emit_function_call();
void annotation_emit_signal_handler_caller();
void annotation_emit_frame_address();
void annotation_emit_frame_address_end();
void annotation_emit_frame_function_name();
void annotation_emit_frame_args();
void annotation_emit_frame_source_begin();
void annotation_emit_frame_source_file();
void annotation_emit_frame_source_file_end();
void annotation_emit_frame_source_line();
void annotation_emit_frame_source_end();
void annotation_emit_frame_end();
void annotation_emit_array_section_begin(int index, type_node *element_type);
void annotation_emit_elt_rep(unsigned repeats);
void annotation_emit_elt_rep_end();
void annotation_emit_elt();
void annotation_emit_array_section_end();

#include "brix/infrun/breakpoint.h"
#include "brix/infrun/run-control.h"

// Asynchronous execution state: a resumed target running in the
// background, a foreground command waiting for its stop, an attached program.
extern int target_running_async;
extern int synchronous_execution_flag;
extern int attach_flag;
int target_executing();
