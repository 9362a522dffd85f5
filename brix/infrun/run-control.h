// Running the inferior: the run-control state, proceeding, resuming and
// waiting, the stop-event handler, the stop report with the signal tables
// and the snapshot an inferior call saves, the execution commands, the
// thread list, the program's arguments, environment and terminal with the
// register display, and the dispatch of asynchronous inferior events.
// Included by brix/infrun/infrun.h.
#pragma once

#include <cstdint>

#include "brix/symtab/symtab.h"

// Declares the state and the functions that the run-control sources share. Plain globals describe
// the last stop and the current step, and the stop report reads them to choose what to print. One
// stop_event_state goes by pointer through the handler functions. The per-thread stepping state is
// spread out: of the fifteen fields of thread_step_state, eight have a global of the same name
// here and seven a field in stop_event_state. The signal tables are null until
// signal_tables_register_commands has allocated them, so the getters and setters need that call
// first.
struct breakpoint_entry;
struct bpstat;
struct regcache;
struct symbol;
struct symtab;
struct type_node;
struct ui_file_object;
struct ui_out_builder;

// --- Run-control state -------------------------------------------------------------

struct pending_follow_record {
  int kind;  // 4 forked, 5 vforked, 6 execd, 9 none
  int parent_pid;
  int child_pid;
  char *exec_path;
};

// The stop report compares the function at this address with step_origin_function. After it has
// popped the frame of a finished inferior call it reads the pc again and stores it here.
extern jorb_vma halt_pc;
extern int halt_signal;
extern bpstat *halt_status_chain;
// Together with step_multi this marks an intermediate stop. With both nonzero, as after the first
// step of "step 3", the stop report leaves out the hook, the frame and the displays.
extern int halt_by_step;
// Nonzero makes the stop report pop the innermost frame as the frame of a finished call instead of
// printing it.
extern int halt_in_call_dummy;
extern int halt_by_random_signal;
// Zero keeps the stop report from printing the frame and from running the displays.
extern int halt_print_frame;
extern int halt_after_trap;
extern int quiet_stop;
extern int expect_trap;
extern jorb_vma step_lo;
extern jorb_vma step_hi;
extern frame_id step_frame;
extern jorb_vma step_stack_pointer;
extern int call_stepping;
extern symbol *step_origin_function;
// Nonzero asks the stop report to copy the current registers into halt_registers. That happens
// before a call's frame is popped, because the pop changes the registers.
extern int finish_pending;
extern int breakpoints_resumed;
// The stop report removes breakpoints just when this is nonzero, and sets it to 0 afterwards.
extern int breakpoints_placed;
extern int breakpoint_insert_failed;
extern int soft_step_placed;
extern breakpoint_entry *step_resume_bp;
extern breakpoint_entry *sigtramp_bp;
extern jorb_vma resume_pc;
// The thread named in the last "[Switching to ...]" line. The stop report prints a new line when
// inferior_id differs from it, so repeated stops in one thread stay quiet.
extern process_thread_id last_reported_thread;
extern process_thread_id last_event_thread;
extern target_wait_status last_event_status;
extern pending_follow_record pending_follow_event;
extern int threads_in_syscall;
extern int exec_events_to_skip;
// Null until the stop report first needs it. The report then allocates it once and overwrites it
// at later stops.
extern regcache *halt_registers;
// Set while a step command has more steps to make.
extern int step_multi;

// The settings "scheduler-locking", "follow-fork-mode" and "step-mode".
extern const char *scheduler_lock_choice;
extern const char *fork_follow_choice;
extern int step_stops_without_lines;

// Hooks of front ends, called when set.
extern process_thread_id (*target_wait_hook)(process_thread_id ptid, target_wait_status *status);
extern void (*context_change_hook)(int thread_number);
extern void (*attach_hook)();
extern void (*detach_hook)();

// What the wait loop hands the stop-event handler for one event.
struct stop_event_state {
  target_wait_status status;
  target_wait_status *status_ref;
  // This field, step_line, step_symtab, in_longjmp, the two solib_catch fields and
  // in_sigtramp_step have counterparts in thread_step_state. They belong to one thread's step, so
  // they have to change together when the event comes from another thread.
  int step_once_more;
  int signal_unexplained;
  jorb_vma func_lo;
  jorb_vma func_hi;
  const char *func_name;
  source_location line_here;
  int lift_breakpoints_next;
  int step_line;
  symtab *step_symtab;
  int in_longjmp;
  process_thread_id event_thread;
  process_thread_id saved_id;
  int refresh_step_sp;
  int solib_catch_stepping;
  bpstat *solib_catch_status;
  int rearm_hw_watchpoints;
  int in_sigtramp_step;
  int new_thread;
  int wait_mode;
  process_thread_id wait_for;
  int keep_waiting;
};

// --- Proceeding, resuming and waiting ------------------------------------------------

// Signal 144 asks for the signal of the last stop when it is to be passed.
inline constexpr jorb_vma PROCEED_AT_STOP = jorb_vma(-1);

void proceed_status_clear();
void inferior_wait_state_init();
// The signal may be 144, which is a request and not a signal to deliver. For that reason the
// "handle" command and the "info signals" listing leave entry 144 out.
void inferior_proceed(jorb_vma address, int signal, int step);
void inferior_resume(int step, int signal);
void inferior_wait_loop();
void async_inferior_event_fetch();
void remote_start_sequence();
void stop_event_state_init(stop_event_state *e);
void thread_context_switch(stop_event_state *e);
void last_event_get(process_thread_id *thread, target_wait_status *status);
int last_event_is_fork(int pid, int *child_pid);
int last_event_is_vfork(int pid, int *child_pid);
int last_event_is_exec(int pid, char **path);
void inferior_id_save();
process_thread_id ptid_make(int pid, int lwp, int tid);
process_thread_id ptid_from_pid(int pid);
int ptid_pid_part(process_thread_id ptid);
int ptid_lwp_part(process_thread_id ptid);
int ptid_tid_part(process_thread_id ptid);
int ptid_same(process_thread_id a, process_thread_id b);
int follow_inferior_fork();
void fork_follow_breakpoints_reset();
// Does not return, so a caller needs no code for what follows the call.
[[noreturn]] void permanent_breakpoint_refuse();

// --- The stop-event handler --------------------------------------------------------------

void inferior_stop_event_handle(stop_event_state *e);
void stepping_stop(stop_event_state *e);
void inferior_wait_prepare(stop_event_state *e);
int stepping_active(stop_event_state *e);
void inferior_keep_going(stop_event_state *e);
void step_into_callee(stop_event_state *e);
void step_over_callee(stop_event_state *e);
void sigtramp_entry_check(stop_event_state *e);
int pc_in_signal_trampoline(jorb_vma pc);
void step_resume_bp_warn_old();

// --- The stop report ---------------------------------------------------------------------

// Reasons of print_stop_reason.
enum : int {
  // STOP_UNKNOWN and BREAKPOINT_HIT print nothing in print_stop_reason. A value outside this list
  // ends in an internal error there, so a new reason needs its own case.
  STOP_UNKNOWN = 0,
  END_STEPPING_RANGE = 1,
  BREAKPOINT_HIT = 2,
  SIGNAL_EXITED = 3,
  EXITED = 4,
  SIGNAL_RECEIVED = 5,
};

// Takes its whole input from the globals above, so they must describe the new stop before the
// call.
void inferior_stopped_report();
// The reason decides how value is read: a signal number for SIGNAL_EXITED and SIGNAL_RECEIVED, the
// exit code for EXITED. The other reasons ignore it.
void print_stop_reason(int reason, int value);

// --- Signal tables -----------------------------------------------------------------------

inline constexpr int SIGNAL_TABLE_SIZE = 151;
// One byte for each signal number from 0 to 150, where nonzero means yes.
extern unsigned char *signal_stop_table;
extern unsigned char *signal_print_table;
extern unsigned char *signal_pass_table;

// The three getters index the tables without a range check, so signal must lie between 0 and 150.
int signal_stop_get(int signal);
int signal_print_get(int signal);
int signal_pass_get(int signal);
// The setters return the previous value, which lets a caller put it back later. They touch one
// table and do not keep stop and print in step as the "handle" command does.
int signal_stop_set(int signal, int value);
int signal_print_set(int signal, int value);
int signal_pass_set(int signal, int value);

// --- The saved status and start-up -------------------------------------------------------

struct inferior_status_snapshot;

// The snapshot type is incomplete in this header, so users can hold it by pointer but cannot read
// its fields or copy it.
inferior_status_snapshot *inferior_status_save(int restore_frame);
void inferior_status_restore(inferior_status_snapshot *snapshot);
void inferior_status_restore_cleanup(inferior_status_snapshot *snapshot);
void inferior_status_discard(inferior_status_snapshot *snapshot);
void inferior_status_register_write(inferior_status_snapshot *snapshot, int regnum,
                                    std::int64_t value);
void infrun_register_commands();

// --- Execution commands ---------------------------------------------------------------------

int strip_background_marker(char **text);
void async_step_next(int skip_calls, int single_instruction, int count);
void until_next_line();
void return_value_print(int struct_return, type_node *value_type);
void infcmd_register_commands();

// --- Threads --------------------------------------------------------------------------------

struct thread_entry {
  // Links the entries into a singly linked list that starts at thread_list_head.
  thread_entry *next;
  process_thread_id ptid;
  int num;
  // From here to in_sigtramp_step the fields match thread_step_state in name, type and order. A
  // stepping variable that must follow its thread has to be added to both types.
  jorb_vma resume_pc;
  breakpoint_entry *step_resume_bp;
  breakpoint_entry *sigtramp_bp;
  jorb_vma step_lo;
  jorb_vma step_hi;
  frame_id step_frame;
  jorb_vma step_stack_pointer;
  int step_line;
  symtab *step_symtab;
  int expect_trap;
  int in_longjmp;
  int step_once_more;
  int solib_catch_stepping;
  bpstat *solib_catch_status;
  int in_sigtramp_step;
  // Not part of thread_step_state, so a save or load through that type cannot carry it.
  void *private_data;
};

// The per-thread stepping state that a thread switch saves and loads.
struct thread_step_state {
  jorb_vma resume_pc;
  // Copying this struct copies the two breakpoint pointers and not the breakpoints. Afterwards two
  // places name the same breakpoint, which matters when one of them deletes it.
  breakpoint_entry *step_resume_bp;
  breakpoint_entry *sigtramp_bp;
  jorb_vma step_lo;
  jorb_vma step_hi;
  frame_id step_frame;
  jorb_vma step_stack_pointer;
  int step_line;
  symtab *step_symtab;
  int expect_trap;
  int in_longjmp;
  int step_once_more;
  int solib_catch_stepping;
  bpstat *solib_catch_status;
  int in_sigtramp_step;
};

extern thread_entry *thread_list_head;

void thread_list_clear();
thread_entry *thread_list_add(process_thread_id ptid);
void thread_list_delete(process_thread_id ptid);
thread_entry *thread_find_by_number(int number);
thread_entry *thread_find_by_id(process_thread_id ptid);
thread_entry *thread_for_each(int (*function)(thread_entry *t, void *data), void *data);
int thread_number_valid(int number);
int thread_number_of(process_thread_id ptid);
process_thread_id thread_id_of_number(int number);
int thread_list_contains(process_thread_id ptid);
// Saving reads the caller's struct through a const pointer, while loading fills the struct the
// caller provides.
void thread_state_save(process_thread_id ptid, const thread_step_state *state);
void thread_state_load(process_thread_id ptid, thread_step_state *state);
void step_resume_bp_delete(breakpoint_entry **variable);
int thread_entry_alive(thread_entry *t);
void threads_drop_dead();
void thread_switch(process_thread_id ptid);
void thread_restore_cleanup(process_thread_id ptid);
int thread_ids_list_guarded(ui_out_builder *builder);
int thread_select_guarded(ui_out_builder *builder, char *thread_text);
void thread_register_commands();

// --- Arguments, environment, terminal and registers -----------------------------------------

struct env_block {
  int allocated;
  char **entries;
};

extern char *program_arg_text;
extern char *program_terminal_name;
// The environment the program is started with.
extern env_block *inferior_environment;

char *program_args_text();
char *program_args_replace(char *text);
void inferior_args_vector_set(int count, char **vector);
char *program_args_join(int count, char **vector);
env_block *env_block_new();
void env_block_free(env_block *env);
void env_block_from_host(env_block *env);
char **env_block_entries(env_block *env);
const char *environment_lookup(env_block *env, const char *name);
void env_block_set(env_block *env, const char *name, const char *value);
void env_block_unset(env_block *env, const char *name);
void registers_print_default(brixarch *arch, ui_file_object *file, frame_node *frame, int regnum,
                             int all);
int debugger_has_terminal();
void handle_tty(char *terminal, int from_tty);
void handle_attach(char *process, int from_tty);
void inflow_register_commands();

// --- Asynchronous inferior events ---------------------------------------------------------

enum : int {
  // The values leave out 3, so they do not form a dense index.
  INF_QUIT_REQ = 0,
  INF_REG_EVENT = 1,
  INF_ERROR = 2,
  INF_EXEC_COMPLETE = 4,
  INF_EXEC_CONTINUE = 5,
};

void inferior_event_dispatch(int type, void *data);
void inferior_quit_event(void *data);
// Has the int (void *) shape that call_catching_errors accepts, like run_stop_hook in the stop
// report.
int async_event_fetch_guarded(void *data);
void execution_finish();
