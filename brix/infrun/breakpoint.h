// Breakpoints, watchpoints and catchpoints: the records on one chain with
// their numbering and duplicates, the stop status built when the inferior
// stops at them, the user's commands, the table and announcements,
// inserting and removing them in the target and re-setting them when the
// symbols change; calls into the inferior with the dummy frames that record
// them; and the guarded forms of expression operations.  Included by
// brix/infrun/infrun.h.
#pragma once

#include <cstdint>

#include "brix/symtab/symtab.h"

struct block;
struct command_line_node;
struct expr_record;
struct frame_node;
struct regcache;
struct symtab;
struct type_node;
struct ui_file_object;
struct ui_out_builder;
struct value_record;

// --- Records ----------------------------------------------------------------------

enum bp_type : int {
  bp_none = 0,
  bp_breakpoint = 1,
  bp_hardware_breakpoint = 2,
  bp_until = 3,
  bp_finish = 4,
  bp_watchpoint = 5,
  bp_hardware_watchpoint = 6,
  bp_read_watchpoint = 7,
  bp_access_watchpoint = 8,
  bp_longjmp = 9,
  bp_longjmp_resume = 10,
  bp_step_resume = 11,
  bp_through_sigtramp = 12,
  bp_watchpoint_scope = 13,
  bp_call_dummy = 14,
  bp_shlib_event = 15,
  bp_thread_event = 16,
  bp_overlay_event = 17,
  bp_catch_load = 18,
  bp_catch_unload = 19,
  bp_catch_fork = 20,
  bp_catch_vfork = 21,
  bp_catch_exec = 22,
  bp_catch_catch = 23,
  bp_catch_throw = 24,
};
inline constexpr int BP_TYPE_COUNT = 25;

enum bp_enable_state : int {
  bp_disabled = 0,
  bp_enabled = 1,
  bp_shlib_disabled = 2,
  bp_call_disabled = 3,
  bp_permanent = 4,
};

enum bp_disposition : int { disp_del = 0, disp_del_at_next_stop = 1, disp_disable = 2, disp_donttouch = 3 };

struct breakpoint_entry;
struct bpstat;

// The operations of records that print themselves (the runtime-hook
// exception catchpoints).
struct breakpoint_ops {
  int (*print_it)(breakpoint_entry *b);
  void (*print_one)(breakpoint_entry *b, jorb_vma *last_address);
  void (*print_mention)(breakpoint_entry *b);
};

struct breakpoint_entry {
  breakpoint_entry *chain_next;
  // Sorts as the chain; the chain's index keeps it.
  long chain_key;
  int kind;
  int enablement;
  int after_hit;
  int num;
  jorb_vma location_pc;
  int source_line;
  char *file_name;
  unsigned char quiet;
  int skip_count;
  char saved_bytes[16];
  // What a breakpoint at the load address of an overlay replaced; the run
  // address keeps its own, since the two copies need not hold the same.
  char load_saved_bytes[16];
  unsigned char load_planted;
  unsigned char planted;
  unsigned char masked;
  command_line_node *hit_commands;
  frame_id stop_frame;
  expr_record *condition_expr;
  char *location_text;
  int lang_at_creation;
  int radix_at_creation;
  char *condition_text;
  char *watch_text;
  expr_record *watch_expr;
  const block *watch_block;
  value_record *watch_value;
  value_record *watched_values;
  breakpoint_entry *partner;
  frame_id watch_frame;
  int thread_num;
  int hits;
  char *library_filter;
  char *library_hit;
  int child_pid;
  char *exec_program;
  asection *code_section;
  const breakpoint_ops *custom_ops;
};

// The chain in creation order, and the number of the last user breakpoint.
extern breakpoint_entry *breakpoint_chain;
extern int breakpoint_count;

// The default location of break, clear, until and line specifications.
extern int default_breakpoint_valid;
extern jorb_vma default_breakpoint_address;
extern symtab *default_breakpoint_symtab;
extern int default_breakpoint_line;
void breakpoint_default_location_set(int valid, jorb_vma address, symtab *table, int line);

// Whether the overlay event breakpoint is active.
extern int overlay_events_enabled;

// The "Type" column text of a type, from the 25-row table.
const char *breakpoint_type_name(int type);
int breakpoint_type_has_address(int type);
int breakpoint_type_is_watchpoint(int type);
int breakpoint_type_is_hw_watchpoint(int type);
int breakpoint_type_is_catchpoint(int type);
int breakpoint_type_is_user_settable(int type);

breakpoint_entry *breakpoint_entry_new(source_location location, int type);
void bpnum_counter_set(int number);
breakpoint_entry *internal_breakpoint_make(jorb_vma address, int type);
breakpoint_entry *momentary_breakpoint_new(source_location location, frame_id frame, int type);
void breakpoint_duplicates_check(breakpoint_entry *b);
void breakpoint_delete(breakpoint_entry *b);
// The chain's links and the records' addresses change only through these,
// which keep the chain's index: a record put at the chain's end or front,
// taken off it, the chain emptied, a record given another address.
void breakpoint_chain_append(breakpoint_entry *b);
void breakpoint_chain_push_front(breakpoint_entry *b);
void breakpoint_chain_unlink(breakpoint_entry *b);
void breakpoint_chain_reset();
void breakpoint_location_set(breakpoint_entry *b, jorb_vma address);
// The records on the chain at ADDRESS, in chain order.
void breakpoints_at_address(jorb_vma address, std::vector<breakpoint_entry *> &found);
// A condition parsed in the scope of the code at PC; text after the
// expression is an error (with NAME_GARBAGE, as the machine interface
// reports it: naming the text).
expr_record *breakpoint_condition_parse(const char *text, jorb_vma pc, bool name_garbage = false);
// Completes the pc and section of a location (errors when its line has no code).
void sal_resolve_pc(source_location *location);
// The first record with the number, or NULL.
breakpoint_entry *breakpoint_find_by_number(int number);

int breakpoint_kind_at(jorb_vma pc);
// Whether the record lies at ADDRESS: its address, and with overlay
// debugging on, its section mapped when it is an overlay.
int breakpoint_at_address(const breakpoint_entry *b, jorb_vma address);
int breakpoint_matches_thread(jorb_vma pc, process_thread_id ptid);
int deprecated_frame_in_dummy(frame_node *frame);
int software_watchpoint_active();

void longjmp_catcher_new(const char *name);
void longjmp_catchers_arm();
void longjmp_catchers_disarm();
void longjmp_landing_set(jorb_vma address, frame_id frame);
void overlay_event_catcher_new(const char *name);
void overlay_breakpoints_enable();
void overlay_breakpoints_disable();
void breakpoint_thread_refresh(breakpoint_entry *b);
void hit_counts_zero();
void skip_counts_zero();

// --- The stop status ------------------------------------------------------------------

struct bpstat {
  bpstat *chain_next;
  breakpoint_entry *hit_bp;
  command_line_node *pending_commands;
  value_record *prior_value;
  unsigned char announce;
  unsigned char halt;
  int print_mode;
};

// Print codes of the stop printers.
enum : int {
  PRINT_UNKNOWN = -1,
  PRINT_SRC_AND_LOC = 0,
  PRINT_SRC_ONLY = 1,
  PRINT_NOTHING = 2,
};

// The actions the stop status asks of run control.
enum : int {
  BPSTAT_WHAT_KEEP_CHECKING = 0,
  BPSTAT_WHAT_STOP_SILENT = 1,
  BPSTAT_WHAT_STOP_NOISY = 2,
  BPSTAT_WHAT_SINGLE = 3,
  BPSTAT_WHAT_SET_LONGJMP_RESUME = 4,
  BPSTAT_WHAT_CLEAR_LONGJMP_RESUME = 5,
  BPSTAT_WHAT_CLEAR_LONGJMP_RESUME_SINGLE = 6,
  BPSTAT_WHAT_STEP_RESUME = 7,
  BPSTAT_WHAT_THROUGH_SIGTRAMP = 8,
  BPSTAT_WHAT_CHECK_SHLIBS = 9,
  BPSTAT_WHAT_CHECK_SHLIBS_RESUME_FROM_HOOK = 10,
};

struct bpstat_what {
  int main_action;
  int call_dummy;
};

// The record of the current C++ exception event a target reports.
struct exception_event_record {
  int kind;  // 0 throw, 1 catch
  source_location throw_location;
  source_location catch_location;
};

// Set while breakpoint command lists run; "commands" refuses then.
extern int executing_breakpoint_commands;
// Set by run control whenever the inferior is resumed.
extern int breakpoint_proceeded;

bpstat *stop_status_build(jorb_vma *stop_pc);
int stop_status_print(bpstat *chain);
int print_bp_stop_message(bpstat *entry);
bpstat_what stop_status_decide(bpstat *chain);
void stop_actions_run(bpstat **chain);
void stop_actions_clear(bpstat *chain);
void stop_status_auto_delete(bpstat *chain);
void stop_status_clear(bpstat **chain);
bpstat *stop_status_copy(bpstat *chain);
bpstat *stop_status_find(bpstat *chain, breakpoint_entry *b);
breakpoint_entry *bpstat_find_step_resume_breakpoint(bpstat *chain);
int stop_status_next_number(bpstat **chain);

// --- Commands --------------------------------------------------------------------------

int breakpoint_number_parse(char **cursor);
int breakpoint_number_range_parse(char **cursor);
void map_breakpoint_numbers(char *text, void (*operation)(breakpoint_entry *b));
void break_command_parse(char *arguments, int flags, int from_terminal);
void break_at_location_command(char *text, int from_terminal);
void temp_break_at_location_command(char *text, int from_terminal);
int breakpoint_create_guarded(char *address, char *condition, int hardware, int temporary,
                              int thread, int ignore_count);
void run_until_location(char *text, int from_terminal, int anywhere);
void ignore_count_assign(int number, int count, int from_terminal);
void breakpoint_disable(breakpoint_entry *b);
void breakpoint_register_commands();

// --- Watchpoints --------------------------------------------------------------------------

// The "can-use-hw-watchpoints" setting.
extern int can_use_hw_watchpoints;

void watchpoint_command_parse(char *arguments, int access, int from_terminal);
void watchpoint_write_command(char *text, int from_terminal);
void watchpoint_read_command(char *text, int from_terminal);
void watchpoint_access_command(char *text, int from_terminal);
int watched_memory_count(value_record *chain);
int hw_watchpoints_in_use(int type, int *other_type_used);
int watchpoint_value_check(bpstat *entry);
void watchpoints_suspend_for_call();
void watchpoints_resume_after_call();
// Watchpoint parts of inserting, removing, enabling and re-setting.
int hw_watchpoint_insert(breakpoint_entry *b, ui_file_object *failures);
void hw_watchpoint_remove(breakpoint_entry *b, int how);
int watchpoint_reenable(breakpoint_entry *b);
void watchpoint_reset(breakpoint_entry *b);
// A watchpoint that lost its old value (the program was started again)
// gets it afresh, so that the first check compares with what was there.
void watchpoint_value_refresh(breakpoint_entry *b);
// A copy of VALUE off the value chain, kept by its holder.
value_record *value_kept(value_record *value);
// Whether a watched value holds ADDRESS (FIRST: the expression's own value).
int watched_value_covers(value_record *value, int first, jorb_vma address);
// Frees the locations a hardware watchpoint holds while inserted.
void watched_values_free(breakpoint_entry *b);
void watchpoint_register_commands();

// --- Catchpoints ---------------------------------------------------------------------------

void catch_command_parse(char *arguments, int temporary, int from_terminal);
void exception_catch_command(int kind, char *text, int temporary, int from_terminal);
void exception_catchpoint_new(int temporary, char *condition, int kind, source_location *location);
int exception_callback_enable(int kind, int enable);
// The catchpoint part of inserting all breakpoints.
void exception_catchpoint_insert(breakpoint_entry *b, ui_file_object *failures);
void catchpoint_register_commands();

// --- Program download --------------------------------------------------------------------

// The "download-write-size" setting and the hooks of load progress.
extern int download_write_size;
extern int (*download_cancel_hook)(const char *section, unsigned long sent);
extern void (*download_progress_hook)(const char *section, unsigned long sent, unsigned long size,
                                      unsigned long total_sent, unsigned long total_size);
void program_load_generic(char *arguments, int from_terminal);
void report_transfer_performance(ui_file_object *stream, unsigned long data_count, int write_count,
                                 unsigned long seconds);
void report_download_rate(unsigned long data_count, long start, long end);
void download_register_commands();

// --- The table and announcements -------------------------------------------------------

void breakpoint_announce(breakpoint_entry *b);
void print_one_breakpoint(breakpoint_entry *b, jorb_vma *last_address);
void breakpoint_table_show(int number, int all);
int breakpoint_query_guarded(ui_out_builder *builder, int number);

// --- Inserting, removing and re-setting -------------------------------------------------

int breakpoints_insert_all();
int breakpoint_remove_one(breakpoint_entry *b, int how);
int breakpoints_remove_all();
void breakpoints_reset_for_run(int context);
void breakpoints_after_new_image();
void breakpoints_reset_all();
int memory_breakpoint_insert(jorb_vma address, char *shadow);
int memory_breakpoint_remove(jorb_vma address, char *shadow);

// --- Calls into the inferior ----------------------------------------------------------

// The "coerce-float-to-double" and "unwindonsignal" settings.
extern int coerce_float_to_double;
extern int unwind_on_signal;

value_record *call_function_by_hand(value_record *function, int count, value_record **args);
jorb_vma called_function_address(value_record *function, type_node **result_type);
value_record *call_argument_coerce(value_record *arg, type_node *param_type, int prototyped);
jorb_vma call_dummy_code_push(brixarch *arch, jorb_vma sp, jorb_vma function, int compiler_flag,
                              value_record **args, int count, type_node *result_type,
                              jorb_vma *start_pc, jorb_vma *breakpoint_address);
jorb_vma generic_push_dummy_code(brixarch *arch, jorb_vma sp, jorb_vma function,
                                 int compiler_flag, value_record **args, int count,
                                 type_node *result_type, jorb_vma *start_pc,
                                 jorb_vma *breakpoint_address);
jorb_vma call_dummy_words_push(brixarch *arch, jorb_vma sp, jorb_vma function, int compiler_flag,
                               value_record **args, int count, type_node *result_type,
                               jorb_vma *start_pc, jorb_vma *breakpoint_address);
void infcall_register_commands();

// --- Dummy frames --------------------------------------------------------------------------

struct dummy_frame_record {
  dummy_frame_record *older;
  jorb_vma pc;
  jorb_vma fp;
  jorb_vma sp;
  jorb_vma top;
  frame_id id;
  regcache *saved_regs;
  jorb_vma call_lo;
  jorb_vma call_hi;
};

extern dummy_frame_record *dummy_frame_stack;

void dummy_frame_push();
void dummy_frame_top_set(jorb_vma sp);
void dummy_frame_code_range_set(jorb_vma lo, jorb_vma hi);
dummy_frame_record *dummy_frame_find(jorb_vma pc, jorb_vma stack_address);
regcache *dummy_frame_regcache(jorb_vma pc, jorb_vma stack_address);
int dummy_frame_contains_pc(jorb_vma pc);
// The record of the call FRAME is the dummy frame of, or NULL.
dummy_frame_record *dummy_frame_of(frame_node *frame);
// Drops RECORD (a call that is over) from the stack; NULL does nothing.
void dummy_frame_discard(dummy_frame_record *record);
// Drops every record, as when the program is gone.
void dummy_frame_discard_all();
void dummy_frame_register_commands();

// --- Guarded expression operations -------------------------------------------------------

int guarded_parse_expression(const char **cursor, const block *b, int comma_ends,
                             expr_record **result);
int guarded_evaluate_expression(expr_record *expression, value_record **result);
int guarded_value_fetch_lazy(value_record *value);
int guarded_value_equal(value_record *a, value_record *b, int *result);
int guarded_value_assign(value_record *target, value_record *source, value_record **result);
int guarded_value_subscript(value_record *array, value_record *index, value_record **result);
int guarded_value_dereference(value_record *value, value_record **result);
int guarded_parse_type(const char *text, int length, type_node **result);
int guarded_struct_element(ui_out_builder *builder, value_record **result, value_record **object,
                           value_record **args, const char *name, int *static_flag,
                           const char *error_text);
