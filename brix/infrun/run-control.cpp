// Run control: proceeding and resuming the inferior, waiting for its events
// and deciding for each whether it stops for the user (exits, signals,
// breakpoints, stepping ranges, calls and returns), and the snapshot of
// run-control state an inferior call keeps.
#include <cstdint>
#include <cstring>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/command-table.h"
#include "brix/cli/settings.h"
#include "brix/infrun/infrun.h"
#include "brix/infrun/infrun-internal.h"
#include "brix/intl.h"
#include "brix/output-builder.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/remote/memattr.h"
#include "brix/modules.h"

// Takes the inferior from a resume to the next stop the user sees. inferior_proceed prepares the
// pc, breakpoints and signal, inferior_resume starts the target, and a wait loop, blocking or
// driven by the event loop, hands each event to inferior_stop_event_handle. The handler either
// clears keep_waiting through stepping_stop, which ends the wait, or resumes the target, mostly
// through inferior_keep_going. The globals below carry the state of the current command between
// these functions, while stop_event_state carries that of one wait. The snapshot functions near
// the end put that state aside and bring it back.
jorb_vma halt_pc;
// The signal of the last stop and also the one given to the program at the next resume. Paths that
// must not pass it on set it to 0 first; 5 is the trap.
int halt_signal;
bpstat *halt_status_chain;
// Set only by end_of_step among the stepping paths. async_inferior_event_fetch reads it to tell a
// completed step from another kind of stop.
int halt_by_step;
int halt_in_call_dummy;
int halt_by_random_signal;
int halt_print_frame;
int halt_after_trap;
int quiet_stop;
// Nonzero when the next trap is the expected result of a single instruction step, so that it is
// not taken for a breakpoint hit or a signal of the program's own.
int expect_trap;
// The range being stepped runs from step_lo up to but not including step_hi. A step_hi of 0 means
// no stepping, and 1 marks a step by instruction, which ends at the next address reached outside
// calls and signal handlers.
jorb_vma step_lo;
jorb_vma step_hi;
frame_id step_frame;
jorb_vma step_stack_pointer;
// What a step does on entering a function: 0 ends the step there, 1 runs the callee until it
// returns, and 2 goes into a callee that has line information.
int call_stepping;
symbol *step_origin_function;
int finish_pending;
int breakpoints_resumed;
// Whether breakpoints are taken to be in the target's code now. Whoever removes or inserts them
// all in the middle of a run must keep this in step, since inferior_keep_going decides by it
// whether to insert.
int breakpoints_placed;
int breakpoint_insert_failed;
int soft_step_placed;
breakpoint_entry *step_resume_bp;
breakpoint_entry *sigtramp_bp;
// The pc at the last resume. Comparing it with halt_pc shows whether the program has entered a
// signal trampoline in between.
jorb_vma resume_pc;
process_thread_id last_reported_thread;
process_thread_id last_event_thread;
target_wait_status last_event_status;
// Kind 9 means that no process event is waiting to be followed. inferior_resume puts it back once
// it has dealt with one.
pending_follow_record pending_follow_event = {9, 0, 0, nullptr};
int threads_in_syscall;
int exec_events_to_skip;
regcache *halt_registers;
int step_multi;

const char *scheduler_lock_choice;
const char *fork_follow_choice;
int step_stops_without_lines;

// When set, replaces the target's own wait in both wait loops.
process_thread_id (*target_wait_hook)(process_thread_id ptid, target_wait_status *status);
void (*context_change_hook)(int thread_number);
void (*attach_hook)();
void (*detach_hook)();

namespace {

const char *const fork_words[] = {"child", "parent", "ask", nullptr};
const char *const scheduler_words[] = {"off", "on", "step", nullptr};

bool same(process_thread_id a, process_thread_id b) { return ptid_equal(a, b) != 0; }

jorb_vma current_sp() { return read_sp(); }

void clear_data_cache() { target_data_cache_clear(); }

// Memory and frames cached during the stop no longer hold once the program runs, so both caches
// are dropped before the target resumes.
void resume_target(process_thread_id ptid, int step, int signal) {
  clear_data_cache();
  breakpoint_proceeded = 1;
  flush_cached_frames();
  target_current.resume(ptid, step, signal);
}

void delete_step_resume_cleanup(void *) { step_resume_bp_delete(&step_resume_bp); }
void delete_sigtramp_cleanup(void *) { step_resume_bp_delete(&sigtramp_bp); }

void stop_report_cleanup(void *) { inferior_stopped_report(); }

// The stop status of this stop.  A condition that calls a function which
// stops leaves that stop's status behind while this one is built; it goes.
void halt_status_build() {
  bpstat *chain = stop_status_build(&halt_pc);
  stop_status_clear(&halt_status_chain);
  halt_status_chain = chain;
}

// Runs the program to ADDRESS without tying the breakpoint to a frame. It is inserted at once only
// if the others are in place; otherwise inferior_keep_going inserts it together with them.
void place_step_resume(jorb_vma address) {
  step_resume_bp_warn_old();
  source_location where{};
  where.pc = address;
  step_resume_bp = momentary_breakpoint_new(where, null_frame_id, bp_step_resume);
  if (breakpoints_placed)
    breakpoints_insert_all();
}

void end_of_step(stop_event_state *e) {
  halt_by_step = 1;
  print_stop_reason(END_STEPPING_RANGE, 0);
  stepping_stop(e);
}

bool scheduler_is(const char *word) { return std::strcmp(scheduler_lock_choice, word) == 0; }

// An enumerated setting with its show command; HANDLER, when given, runs
// after each "set".
void register_set_and_show_enum(const char *name, int help_class, const char *const *words,
                                const char **variable, const char *doc,
                                cmd_setting_handler handler) {
  command_element *c = register_set_enum_command(name, help_class, words, variable, doc, &set_list);
  if (handler != nullptr)
    set_command_setting_function(c, handler);
  add_show_from_set(c, &show_list);
}

// Runs when the new word is already stored, so a refusal must put "off" back before it raises the
// error, which does not return.
void handle_set_scheduler(char *, int, command_element *) {
  if (!target_current.thread_control_present) {
    scheduler_lock_choice = scheduler_words[0];
    report_error(_("Target '%s' cannot support this command."), target_current.short_name);
  }
}

}  // namespace

// --- Thread ids ----------------------------------------------------------------------------

process_thread_id ptid_make(int pid, int lwp, int tid) { return {pid, lwp, tid}; }
process_thread_id ptid_from_pid(int pid) { return {pid, 0, 0}; }
int ptid_pid_part(process_thread_id ptid) { return ptid.pid; }
int ptid_lwp_part(process_thread_id ptid) { return ptid.lwp; }
int ptid_tid_part(process_thread_id ptid) { return ptid.tid; }
int ptid_same(process_thread_id a, process_thread_id b) { return ptid_equal(a, b); }

// The copy lives on the heap because the cleanup runs after this function has returned. The
// cleanup frees it.
void inferior_id_save() {
  auto *saved = static_cast<process_thread_id *>(checked_alloc(sizeof(process_thread_id)));
  *saved = inferior_id;
  push_cleanup(
      [](void *a) {
        inferior_id = *static_cast<process_thread_id *>(a);
        checked_free(a);
      },
      saved);
}

void last_event_get(process_thread_id *thread, target_wait_status *status) {
  *thread = last_event_thread;
  *status = last_event_status;
}

// *CHILD_PID is written only when the result is 1; the wait status of a fork carries the child's
// id as its value.
int last_event_is_fork(int pid, int *child_pid) {
  if (last_event_status.kind != TARGET_WAITKIND_FORKED || last_event_thread.pid != pid)
    return 0;
  *child_pid = last_event_status.value;
  return 1;
}

int last_event_is_vfork(int pid, int *child_pid) {
  if (last_event_status.kind != TARGET_WAITKIND_VFORKED || last_event_thread.pid != pid)
    return 0;
  *child_pid = last_event_status.value;
  return 1;
}

int last_event_is_exec(int pid, char **path) {
  if (last_event_status.kind != TARGET_WAITKIND_EXECD || last_event_thread.pid != pid)
    return 0;
  *path = pool_copy_string(nullptr, pending_follow_event.exec_path != nullptr
                                        ? pending_follow_event.exec_path
                                        : "");
  return 1;
}

// "ask" would need a question the fork event cannot wait for; it is
// answered as the default, following the parent.
int follow_inferior_fork() {
  bool child = std::strcmp(fork_follow_choice, "child") == 0;
  // With "ask" the user is queried here, and only a yes follows the child. A nonzero result makes
  // inferior_resume leave out its own resume.
  if (std::strcmp(fork_follow_choice, "ask") == 0)
    child = ask_yes_no("%s", _("Follow the child process after the fork? ")) != 0;
  return target_current.follow_fork(child ? 1 : 0);
}

void fork_follow_breakpoints_reset() {
  if (step_resume_bp != nullptr)
    breakpoint_thread_refresh(step_resume_bp);
  breakpoints_reset_all();
  breakpoints_insert_all();
}

void permanent_breakpoint_refuse() {
  report_error(_("The program is stopped at a permanent breakpoint, but BRIX does not know\n"
                 "how to step past a permanent breakpoint on this architecture.  Try using\n"
                 "a command like `return' or `jump' to continue execution."));
}

// --- Proceeding, resuming and waiting -----------------------------------------------------

void proceed_status_clear() {
  expect_trap = 0;
  // A zero step_hi switches range stepping off, so a command that steps must set its range after
  // this call.
  step_lo = step_hi = 0;
  step_frame = null_frame_id;
  call_stepping = 2;
  halt_after_trap = 0;
  quiet_stop = 0;
  finish_pending = 0;
  breakpoints_resumed = 1;
  // Frees the status of the previous stop, so nothing may hold on to that chain across this call.
  stop_status_clear(&halt_status_chain);
}

// Prepares for a program that has not run yet: no breakpoints are in it, no signal is due and no
// process event is waiting.
void inferior_wait_state_init() {
  resume_pc = 0;
  breakpoints_placed = 0;
  breakpoints_reset_for_run(0);
  halt_signal = 0;
  pending_follow_event.kind = 9;
  threads_in_syscall = 0;
  proceed_status_clear();
}

void inferior_resume(int step, int signal) {
  // Reports a stop if a quit or an error leaves this function early. On the normal way out the
  // cleanup is dropped without being run, since the program is then running.
  cleanup_entry *mark = push_cleanup(stop_report_cleanup, nullptr);
  if (quit_request_flag)
    raise_quit();
  jorb_vma pc = current_pc_read();
  if (breakpoint_kind_at(pc) == 2)
    permanent_breakpoint_refuse();
  // Here a step is done with temporary breakpoints and an ordinary continue, hence STEP becomes 0.
  // soft_step_placed remembers them, so that the handler takes them out at the next stop.
  if (brixarch_software_single_step_p(current_brixarch) && step) {
    brixarch_software_single_step(current_brixarch, signal, 1);
    soft_step_placed = 1;
    step = 0;
  }
  bool suppressed = false;
  // The kind is cleared before following, so the same event is not followed again at a later
  // resume.
  if (pending_follow_event.kind == 4 || pending_follow_event.kind == 5) {
    pending_follow_event.kind = 9;
    suppressed = follow_inferior_fork() != 0;
  } else if (pending_follow_event.kind == 6) {
    pending_follow_event.kind = 9;
  }
  target_terminal_inferior();
  if (!suppressed) {
    process_thread_id who = any_thread_id;
    // With breakpoints out of the code to step off one, only the current thread may run. Another
    // thread could otherwise run through the place of a removed breakpoint without stopping.
    if ((step || soft_step_placed) && !breakpoints_placed && breakpoint_kind_at(pc) != 0)
      who = inferior_id;
    if (scheduler_is("on") || (scheduler_is("step") && (step || soft_step_placed)))
      who = inferior_id;
    // A target that cannot step from an inserted breakpoint is continued instead.
    if (brixarch_cannot_step_breakpoint(current_brixarch) && step && breakpoints_placed &&
        breakpoint_kind_at(pc) != 0)
      step = 0;
    resume_target(who, step, signal);
  }
  drop_cleanups_to(mark);
}

// STEP above 0 is a step, 0 runs freely, and below 0 stops at the first trap. ADDRESS is either a
// new pc or PROCEED_AT_STOP, which leaves the pc alone.
void inferior_proceed(jorb_vma address, int signal, int step) {
  if (step > 0)
    step_origin_function = function_symbol_for_pc(current_pc_read());
  if (step < 0)
    halt_after_trap = 1;
  bool one_instruction = false;
  if (address == PROCEED_AT_STOP) {
    jorb_vma pc = current_pc_read();
    // Continuing from a breakpoint at which the program has just stopped would hit it again at
    // once, so one instruction is stepped first. A pc moved elsewhere, or given as ADDRESS, does
    // not get this, and a breakpoint there is hit.
    one_instruction = pc == halt_pc && breakpoint_kind_at(pc) != 0;
  } else {
    current_pc_write(address);
  }
  // Before proceeding, the thread that reported the last trap becomes current.
  if ((last_event_status.kind == TARGET_WAITKIND_STOPPED &&
       (last_event_status.value == 5 || last_event_status.value == 2)) &&
      !same(last_event_thread, any_thread_id) && !same(last_event_thread, inferior_id)) {
    jorb_vma other = read_pc_pid(last_event_thread);
    if (other != current_pc_read()) {
      inferior_id = last_event_thread;
      flush_cached_frames();
      register_cache_invalidate_all();
      halt_pc = other;
      selected_frame_set(frame_current_innermost());
      // The thread switched to may itself stand on a breakpoint and then needs the same single
      // step.
      if (breakpoint_kind_at(other) != 0)
        one_instruction = true;
    }
  }
  if (one_instruction) {
    // Breakpoints are not inserted yet. The trap that ends this instruction leads the handler to
    // inferior_keep_going, which inserts them before the program runs on.
    expect_trap = 1;
  } else {
    breakpoints_insert_all();
    breakpoints_placed = 1;
  }
  // 144 keeps the signal of the last stop, provided the user lets it pass. After a stop by signal
  // 2 with signal_pass_table[2] at 0, the program resumes with no signal; any other value of
  // SIGNAL is sent as given.
  if (signal == 144) {
    if (!signal_pass_table[halt_signal])
      halt_signal = 0;
  } else {
    halt_signal = signal;
  }
  annotation_emit_starting();
  stream_flush(brix_stdout);
  // Must be set before the wait starts, because stop_event_state_init looks up the line being
  // stepped from it.
  resume_pc = current_pc_read();
  // A software watchpoint can only be checked between instructions, so it forces stepping even for
  // a plain continue.
  inferior_resume(one_instruction || step || software_watchpoint_active(), halt_signal);
  // The target is left running, and async_inferior_event_fetch does the waiting and the stop
  // report.
  if (event_loop_enabled && target_can_async())
    return;
  inferior_wait_loop();
  inferior_stopped_report();
}

void stop_event_state_init(stop_event_state *e) {
  *e = stop_event_state{};
  e->line_here = line_at_pc(resume_pc, 0);
  e->step_line = e->line_here.line;
  e->step_symtab = e->line_here.symtab;
  e->wait_mode = 0;
  e->wait_for = any_thread_id;
  // Points into the structure itself, so the structure must be used in place: a copy would still
  // write to the original's status.
  e->status_ref = &e->status;
}

// Both temporary breakpoints are deleted however the loop ends: by the explicit run of the
// cleanups at the bottom, or by an error that unwinds them.
void inferior_wait_loop() {
  cleanup_entry *mark = push_cleanup(delete_step_resume_cleanup, nullptr);
  push_cleanup(delete_sigtramp_cleanup, nullptr);
  stop_event_state e;
  stop_event_state_init(&e);
  last_reported_thread = inferior_id;
  overlay_cache_stale = 1;
  register_cache_invalidate_all();
  do {
    e.event_thread = target_wait_hook != nullptr ? target_wait_hook(e.wait_for, e.status_ref)
                                                 : target_current.wait(e.wait_for, e.status_ref);
    inferior_stop_event_handle(&e);
  } while (e.keep_waiting);
  run_cleanups_to(mark);
}

void async_inferior_event_fetch() {
  // Each call handles a single event and then returns to the event loop, so the state of the wait
  // must survive between calls. A false waiting marks the first event of a command and triggers
  // the set-up.
  static stop_event_state e;
  static bool waiting;
  static cleanup_entry *mark;
  if (!waiting) {
    // Execution cleanups are kept apart from the ordinary ones, because these have to stay pending
    // after this function returns.
    mark = push_execution_cleanup(delete_step_resume_cleanup, nullptr);
    push_execution_cleanup(delete_sigtramp_cleanup, nullptr);
    stop_event_state_init(&e);
    last_reported_thread = inferior_id;
    overlay_cache_stale = 1;
    register_cache_invalidate_all();
    waiting = true;
  }
  e.event_thread = target_wait_hook != nullptr ? target_wait_hook(e.wait_for, e.status_ref)
                                               : target_current.wait(e.wait_for, e.status_ref);
  inferior_stop_event_handle(&e);
  if (e.keep_waiting)
    return;
  waiting = false;
  run_execution_cleanups_to(mark);
  inferior_stopped_report();
  // In a step with a count, a finished step asks for the next one. Any other stop, such as a
  // breakpoint, completes the command even if steps remain.
  inferior_event_dispatch(step_multi && halt_by_step ? INF_EXEC_CONTINUE : INF_EXEC_COMPLETE,
                          nullptr);
}

void remote_start_sequence() {
  thread_list_clear();
  inferior_wait_state_init();
  // Makes the handler accept the first stop as it is, without looking for a breakpoint or a signal
  // to explain it. It must follow inferior_wait_state_init, which clears it.
  quiet_stop = 1;
  expect_trap = 0;
  inferior_wait_loop();
  inferior_stopped_report();
}

// Swaps the stepping state along with the thread, so that a step begun in one thread is not
// continued with another's range or temporary breakpoints. If either thread is not on the list,
// only inferior_id changes.
void thread_context_switch(stop_event_state *e) {
  if (thread_list_contains(inferior_id) && thread_list_contains(e->event_thread)) {
    // The values are matched to the fields by position. A field added to thread_step_state needs
    // its place here as well as in the copy back below.
    thread_step_state s = {resume_pc,   step_resume_bp,         sigtramp_bp,        step_lo,
                           step_hi,     step_frame,             step_stack_pointer, e->step_line,
                           e->step_symtab, expect_trap,         e->in_longjmp,      e->step_once_more,
                           e->solib_catch_stepping, e->solib_catch_status, e->in_sigtramp_step};
    thread_state_save(inferior_id, &s);
    thread_state_load(e->event_thread, &s);
    resume_pc = s.resume_pc;
    step_resume_bp = s.step_resume_bp;
    sigtramp_bp = s.sigtramp_bp;
    step_lo = s.step_lo;
    step_hi = s.step_hi;
    step_frame = s.step_frame;
    step_stack_pointer = s.step_stack_pointer;
    e->step_line = s.step_line;
    e->step_symtab = s.step_symtab;
    expect_trap = s.expect_trap;
    e->in_longjmp = s.in_longjmp;
    e->step_once_more = s.step_once_more;
    e->solib_catch_stepping = s.solib_catch_stepping;
    e->solib_catch_status = s.solib_catch_status;
    e->in_sigtramp_step = s.in_sigtramp_step;
  }
  inferior_id = e->event_thread;
}

// --- The stop-event handler --------------------------------------------------------------

void stepping_stop(stop_event_state *e) { e->keep_waiting = 0; }

void inferior_wait_prepare(stop_event_state *e) {
  // A nonzero wait_mode means the caller has just chosen a thread to wait for, and that choice is
  // kept.
  if (e->wait_mode == 0) {
    overlay_cache_stale = 1;
    register_cache_invalidate_all();
    e->wait_for = any_thread_id;
    e->status_ref = &e->status;
  }
  e->keep_waiting = 1;
}

// Decides between a hardware step and running freely. While step_resume_bp is set the program runs
// at full speed to it, even within a range, and sigtramp_bp or a longjmp in progress also suspends
// stepping. The last two conditions force a step regardless.
int stepping_active(stop_event_state *e) {
  return (sigtramp_bp == nullptr && !e->in_longjmp &&
          ((step_hi != 0 && step_resume_bp == nullptr) || expect_trap)) ||
         e->solib_catch_stepping || software_watchpoint_active();
}

void step_resume_bp_warn_old() {
  if (step_resume_bp != nullptr)
    report_warning("%s", _("BRIX bug: infrun (wait_for_inferior): dropping old step_resume breakpoint"));
}

int pc_in_signal_trampoline(jorb_vma pc) {
  const char *name = nullptr;
  pc_partial_function_lookup(pc, &name, nullptr, nullptr);
  return brixarch_pc_in_sigtramp(current_brixarch, pc, name);
}

// Handles a single step that ended up in a signal trampoline instead of at the next instruction.
// The stack test tells entry into a handler from a return out of one. A breakpoint at resume_pc
// then catches the program when the handler has returned, and the step can be done there.
void sigtramp_entry_check(stop_event_state *e) {
  if (expect_trap && pc_in_signal_trampoline(halt_pc) && !pc_in_signal_trampoline(resume_pc) &&
      brixarch_inner_than(current_brixarch, current_sp(), step_stack_pointer)) {
    source_location where{};
    where.pc = resume_pc;
    sigtramp_bp = momentary_breakpoint_new(where, null_frame_id, bp_through_sigtramp);
    if (breakpoints_placed)
      breakpoints_insert_all();
    // Acted on by inferior_keep_going only once sigtramp_bp is gone, so the breakpoints stay
    // active while the handler runs.
    e->lift_breakpoints_next = 1;
    e->step_once_more = 1;
  }
}

void inferior_keep_going(stop_event_state *e) {
  resume_pc = current_pc_read();
  if (e->refresh_step_sp)
    step_stack_pointer = current_sp();
  e->refresh_step_sp = 0;
  // A signal arrived before the expected trap. The program is resumed with it, and expect_trap and
  // the breakpoints stay as they are, because the single step is still to come.
  if (expect_trap && halt_signal != 5) {
    inferior_resume(stepping_active(e), halt_signal);
    inferior_wait_prepare(e);
    return;
  }
  // Waits until neither temporary breakpoint is pending, since removing all breakpoints would take
  // those out as well.
  if (step_resume_bp == nullptr && sigtramp_bp == nullptr && e->lift_breakpoints_next) {
    e->lift_breakpoints_next = 0;
    breakpoints_remove_all();
    breakpoints_placed = 0;
  } else if (!breakpoints_placed && (sigtramp_bp != nullptr || !e->step_once_more)) {
    struct attempt {
      int result;
    } a = {0};
    // An error during insertion is caught and becomes a stop, with breakpoint_insert_failed set.
    // Letting it through would skip the rest of the wait.
    breakpoint_insert_failed = call_catching_errors(
        [](void *p) {
          static_cast<attempt *>(p)->result = breakpoints_insert_all();
          return 1;
        },
        &a, nullptr, RETURN_MASK_ERROR) == 0;
    if (breakpoint_insert_failed) {
      stepping_stop(e);
      return;
    }
    breakpoints_placed = 1;
  }
  // A planned single step makes the next trap an expected one; otherwise the mark from the last
  // step is cleared.
  expect_trap = e->step_once_more;
  // This trap normally comes from the debugger's own breakpoints or steps, and the program must
  // not see it unless the user asked for that.
  if (halt_signal == 5 && !signal_pass_table[5])
    halt_signal = 0;
  inferior_resume(stepping_active(e), halt_signal);
  inferior_wait_prepare(e);
}

// Puts a breakpoint at the return address and lets the callee run freely to it. This works only
// while the callee has just been entered, as the address is taken from the innermost frame.
void step_over_callee(stop_event_state *) {
  frame_node *innermost = frame_current_innermost();
  jorb_vma back = brixarch_deprecated_saved_pc_after_call_p(current_brixarch)
                      ? brixarch_deprecated_saved_pc_after_call(current_brixarch, innermost)
                      : frame_pc_unwind(innermost);
  // On some architectures a return address carries bits that are not part of the address, and a
  // breakpoint needs the plain one.
  back = brixarch_addr_bits_remove(current_brixarch, back);
  step_resume_bp_warn_old();
  source_location where{};
  where.pc = back;
  // Tied to the frame being stepped, so a recursive call that reaches the same address in another
  // frame does not count as the return. Without a step_frame the innermost frame is used.
  step_resume_bp = momentary_breakpoint_new(
      where, frame_id_p(step_frame) ? step_frame : get_frame_id(innermost), bp_step_resume);
  if (breakpoints_placed)
    breakpoints_insert_all();
}

void step_into_callee(stop_event_state *e) {
  symtab *table = symtab_at_pc(halt_pc);
  // Assembler code has no compiler-made prologue, so its function start is kept.
  if (table != nullptr && table->language != language_asm)
    e->func_lo = brixarch_skip_prologue(current_brixarch, e->func_lo);
  source_location line = line_at_pc(e->func_lo, 0);
  // If the prologue ends inside a line, go on to the end of that line. With the prologue ending at
  // 0x1008 in a row from 0x1000 to 0x1010, the stop moves to 0x1010, provided that is still inside
  // the function and reached without a branch.
  if (line.end != 0 && line.pc != e->func_lo && line.end < e->func_hi &&
      straight_line_reaches(e->func_lo, line.end))
    e->func_lo = line.end;
  // Already at the place to stop: a breakpoint here would not be reached by running on.
  if (e->func_lo == halt_pc) {
    end_of_step(e);
    return;
  }
  place_step_resume(e->func_lo);
  // Leaves an empty but nonzero range. Stepping stays switched on, yet no address lies inside it,
  // so arrival at the breakpoint goes on to the tests that end the step.
  step_hi = step_lo;
  // The callee's first line is a new line even when it has the number and
  // file of the line stepped from, as in a call of itself on its first
  // line: forget the caller's, so that the step ends when it is reached.
  e->step_line = 0;
  e->step_symtab = nullptr;
  inferior_keep_going(e);
}

// Examines one event. The outcome is either a stop, with keep_waiting at 0, or a target resumed or
// left running with inferior_wait_prepare done, so each early return must have done one of these.
void inferior_stop_event_handle(stop_event_state *e) {
  last_event_thread = e->event_thread;
  last_event_status = *e->status_ref;
  switch (e->wait_mode) {
    // The lone step of a thread past another thread's breakpoint is over, so events from all
    // threads are wanted again.
    case 1:
      e->wait_for = any_thread_id;
      e->rearm_hw_watchpoints = 0;
      break;
    case 0:
      e->rearm_hw_watchpoints = 0;
      break;
    case 2:
      break;
    case 3:
      breakpoints_insert_all();
      break;
    default:
      report_internal_error(__FILE_NAME__, __LINE__, "bad switch");
  }
  // A mode applies to a single event. Code below that needs one for the next wait sets it anew.
  e->wait_mode = 0;
  flush_cached_frames();
  target_wait_status status = *e->status_ref;
  e->new_thread = !same(e->event_thread, inferior_id) && !thread_list_contains(e->event_thread);
  if (status.kind != TARGET_WAITKIND_EXITED && status.kind != TARGET_WAITKIND_SIGNALLED &&
      e->new_thread) {
    thread_list_add(e->event_thread);
    uiout_put_text(uiout, "[New ");
    uiout_put_text(uiout, target_current.thread_id_to_text(e->event_thread));
    uiout_put_text(uiout, "]\n");
  }
  // A fork or exec event stops only for a catchpoint; otherwise the
  // program goes on without the trap signal.
  auto explained_process_event = [&] {
    halt_status_build();
    e->signal_unexplained = halt_status_chain == nullptr;
    if (!e->signal_unexplained)
      return true;
    halt_signal = 0;
    inferior_keep_going(e);
    return false;
  };
  switch (status.kind) {
    case TARGET_WAITKIND_EXITED:
      // The debugger must own the terminal before it prints the exit message.
      target_terminal_ours();
      print_stop_reason(EXITED, status.value);
      convenience_var_set_integer("_exitcode", builtin_type_int, status.value);
      stream_flush(brix_stdout);
      target_current.mourn_inferior();
      // The process is gone and its stepping breakpoints with it, so there is nothing left to take
      // out at a later stop.
      soft_step_placed = 0;
      halt_print_frame = 0;
      stepping_stop(e);
      return;
    case TARGET_WAITKIND_SIGNALLED:
      halt_signal = status.value;
      halt_print_frame = 0;
      target_terminal_ours();
      target_current.mourn_inferior();
      print_stop_reason(SIGNAL_EXITED, status.value);
      soft_step_placed = 0;
      stepping_stop(e);
      return;
    case TARGET_WAITKIND_LOADED:
    case TARGET_WAITKIND_SPURIOUS:
      inferior_resume(0, 0);
      inferior_wait_prepare(e);
      return;
    case TARGET_WAITKIND_FORKED:
    case TARGET_WAITKIND_VFORKED:
      // Only recorded here; the next inferior_resume follows the fork, so a catchpoint can stop
      // before the choice between the processes is made.
      pending_follow_event = {status.kind, e->event_thread.pid, status.value, nullptr};
      halt_signal = 5;
      halt_pc = current_pc_read();
      if (!explained_process_event())
        return;
      break;
    case TARGET_WAITKIND_EXECD:
      halt_signal = 5;
      // Some targets report one exec call several times. With 2 reports per call, the first sets
      // the count to 1 and is examined, and the second brings it back to 0 and is passed over.
      if (exec_events_to_skip > 0) {
        exec_events_to_skip--;
        resume_target(e->event_thread, 0, 0);
        inferior_wait_prepare(e);
        return;
      }
      exec_events_to_skip = target_current.reported_exec_events_per_exec_call() - 1;
      halt_pc = read_pc_pid(e->event_thread);
      if (!explained_process_event())
        return;
      break;
    case TARGET_WAITKIND_SYSCALL_ENTRY:
      threads_in_syscall++;
      inferior_resume(0, 0);
      inferior_wait_prepare(e);
      return;
    case TARGET_WAITKIND_SYSCALL_RETURN:
      resume_target(e->event_thread, 1, 0);
      // Watchpoints are rearmed when the last thread has left its system call: with two threads
      // inside, the first return leaves 1 and the second triggers it. The test for more than 0
      // keeps a return without a counted entry from going below zero.
      if (threads_in_syscall > 0 && --threads_in_syscall == 0)
        e->rearm_hw_watchpoints = 1;
      inferior_wait_prepare(e);
      return;
    case TARGET_WAITKIND_IGNORE:
      inferior_wait_prepare(e);
      return;
    default:
      halt_signal = status.value;
      break;
  }

  if (status.kind == TARGET_WAITKIND_STOPPED) {
    // The first stop of a thread just added to the list only announces it, and the program goes
    // on.
    if (e->new_thread) {
      resume_target(any_thread_id, 0, 0);
      inferior_wait_prepare(e);
      return;
    }
    halt_pc = read_pc_pid(e->event_thread);
    if (halt_signal == 5) {
      if (breakpoints_placed && breakpoint_kind_at(halt_pc) != 0) {
        e->signal_unexplained = 0;
        if (!breakpoint_matches_thread(halt_pc, e->event_thread)) {
          // Another thread's breakpoint: step this thread alone past it.
          if (breakpoints_remove_all() != 0) {
            thread_pc_write(halt_pc + 2, e->event_thread);
            resume_target(scheduler_is("on") ? e->event_thread : any_thread_id,
                          stepping_active(e), 0);
            inferior_wait_prepare(e);
            return;
          }
          breakpoints_placed = 0;
          if (!same(e->event_thread, inferior_id))
            thread_context_switch(e);
          // Only this thread is waited for while it steps with the breakpoints out. step_once_more
          // keeps inferior_keep_going from inserting them again too early.
          e->wait_for = e->event_thread;
          e->status_ref = &e->status;
          e->step_once_more = 1;
          e->wait_mode = 1;
          inferior_keep_going(e);
          register_cache_invalidate_all();
          return;
        }
      } else if (brixarch_software_single_step_p(current_brixarch) && soft_step_placed) {
        e->signal_unexplained = 0;
      }
    } else {
      e->signal_unexplained = 1;
    }
    if (!same(e->event_thread, inferior_id) && pending_follow_event.kind == 9) {
      // A signal in another thread that the user does not want to stop for goes straight to that
      // thread. This avoids a switch that would disturb a step in the current one.
      if (halt_signal != 5 && !signal_stop_table[halt_signal]) {
        if (!signal_pass_table[halt_signal])
          halt_signal = 0;
        resume_target(e->event_thread, 0, halt_signal);
        inferior_wait_prepare(e);
        return;
      }
      thread_context_switch(e);
      if (context_change_hook != nullptr)
        context_change_hook(thread_number_of(inferior_id));
      flush_cached_frames();
    }
    // The temporary stepping breakpoints served this one step. They come out before the stop is
    // examined.
    if (brixarch_software_single_step_p(current_brixarch) && soft_step_placed) {
      brixarch_software_single_step(current_brixarch, 0, 0);
      soft_step_placed = 0;
    }
    if (target_current.continuable_watchpoints)
      target_current.stopped_by_watchpoint();
    const char *name = nullptr;
    jorb_vma lo = 0, hi = 0;
    // When the function is unknown both bounds become 0, and the tests below read a zero func_lo
    // as unknown. The start offset is therefore added only to a real address.
    if (!pc_partial_function_lookup(halt_pc, &name, &lo, &hi))
      name = nullptr, lo = hi = 0;
    e->func_name = name;
    e->func_lo = lo + (lo != 0 ? brixarch_function_start_offset(current_brixarch) : 0);
    e->func_hi = hi;
    e->step_once_more = 0;
    stop_status_clear(&halt_status_chain);
    halt_by_step = 0;
    halt_in_call_dummy = 0;
    halt_print_frame = 1;
    halt_by_random_signal = 0;
    breakpoint_insert_failed = 0;
    bool unexplained_before = e->signal_unexplained;
    e->signal_unexplained = 0;

    // With breakpoints in place, signals 4 and 7 may also be the result of one, so they are
    // checked against the breakpoints before being treated as the program's own.
    if (halt_signal == 5 || (breakpoints_placed && (halt_signal == 4 || halt_signal == 7)) ||
        quiet_stop == 1 || quiet_stop == 2) {
      if (halt_signal == 5 && halt_after_trap) {
        halt_print_frame = 0;
        stepping_stop(e);
        return;
      }
      if (quiet_stop == 1) {
        stepping_stop(e);
        return;
      }
      if (quiet_stop == 2) {
        if (halt_signal == 17)
          halt_signal = 0;
        stepping_stop(e);
        return;
      }
      // The trap of a planned single step has no breakpoint status, even if a breakpoint lies at
      // the new pc.
      if (halt_signal == 5 && expect_trap && sigtramp_bp == nullptr) {
        stop_status_clear(&halt_status_chain);
      } else {
        // A trap at a breakpoint address hit while stepping is not a hit of
        // it when the step began right there.
        (void)unexplained_before;
        halt_status_build();
        halt_print_frame = 1;
      }
      if (halt_signal == 5) {
        // A trap is accounted for by a breakpoint, by a planned step or by range stepping. Any
        // other trap is handled like a signal the program received.
        e->signal_unexplained = !(halt_status_chain != nullptr || expect_trap ||
                                  (step_hi != 0 && step_resume_bp == nullptr));
      } else {
        e->signal_unexplained = halt_status_chain == nullptr;
        // The signal turned out to be a breakpoint hit. It becomes the trap, so the program is not
        // sent a signal the debugger caused.
        if (!e->signal_unexplained)
          halt_signal = 5;
      }
    } else {
      e->signal_unexplained = 1;
    }
    if (e->signal_unexplained) {
      halt_by_random_signal = 1;
      bool printed = false;
      if (signal_print_table[halt_signal]) {
        printed = true;
        target_terminal_ours_for_output();
        print_stop_reason(SIGNAL_RECEIVED, halt_signal);
      }
      if (signal_stop_table[halt_signal]) {
        stepping_stop(e);
        return;
      }
      // The terminal was taken only for the message, so it is handed back only if one was printed.
      if (printed)
        target_terminal_inferior();
      if (!signal_pass_table[halt_signal])
        halt_signal = 0;
      // The signal may take the program into its handler instead of the next instruction, which a
      // pending single step has to survive.
      sigtramp_entry_check(e);
      inferior_keep_going(e);
      return;
    }
  }

  // Decide on an explained stop.
  bpstat_what what = stop_status_decide(halt_status_chain);
  if (what.call_dummy)
    halt_in_call_dummy = 1;
  // A case that breaks goes on to the stepping tests below; one that returns has already settled
  // the event.
  switch (what.main_action) {
    case BPSTAT_WHAT_KEEP_CHECKING:
    case BPSTAT_WHAT_CHECK_SHLIBS:
    case BPSTAT_WHAT_CHECK_SHLIBS_RESUME_FROM_HOOK:
      break;
    case BPSTAT_WHAT_STOP_SILENT:
      halt_print_frame = 0;
      stepping_stop(e);
      return;
    case BPSTAT_WHAT_STOP_NOISY:
      halt_print_frame = 1;
      stepping_stop(e);
      return;
    // The instruction under the breakpoint has to run with the breakpoint lifted. step_once_more
    // keeps it out for exactly that step.
    case BPSTAT_WHAT_SINGLE:
      if (breakpoints_placed)
        breakpoints_remove_all();
      breakpoints_placed = 0;
      e->step_once_more = 1;
      break;
    case BPSTAT_WHAT_SET_LONGJMP_RESUME: {
      breakpoints_remove_all();
      breakpoints_placed = 0;
      jorb_vma target = 0;
      if (brixarch_get_longjmp_target_p(current_brixarch) &&
          brixarch_get_longjmp_target(current_brixarch, &target)) {
        // The jump may discard the frames these breakpoints wait for, so they could stay behind
        // unhit. The landing breakpoint takes their place, and in_longjmp suspends stepping until
        // it is reached.
        step_resume_bp_delete(&step_resume_bp);
        step_resume_bp_delete(&sigtramp_bp);
        longjmp_landing_set(target, null_frame_id);
        e->in_longjmp = 1;
      }
      inferior_keep_going(e);
      return;
    }
    case BPSTAT_WHAT_CLEAR_LONGJMP_RESUME:
    case BPSTAT_WHAT_CLEAR_LONGJMP_RESUME_SINGLE:
      breakpoints_remove_all();
      breakpoints_placed = 0;
      longjmp_catchers_disarm();
      e->in_longjmp = 0;
      if (what.main_action == BPSTAT_WHAT_CLEAR_LONGJMP_RESUME_SINGLE)
        e->step_once_more = 1;
      break;
    case BPSTAT_WHAT_STEP_RESUME:
      // The current state may hold no such breakpoint although one was hit; the stop status then
      // supplies it, so that it is still deleted.
      if (step_resume_bp == nullptr)
        step_resume_bp = bpstat_find_step_resume_breakpoint(halt_status_chain);
      step_resume_bp_delete(&step_resume_bp);
      break;
    case BPSTAT_WHAT_THROUGH_SIGTRAMP:
      step_resume_bp_delete(&sigtramp_bp);
      // The signal handler has returned to the interrupted instruction, and the single step it
      // displaced is still owed.
      if (expect_trap)
        e->step_once_more = 1;
      break;
  }

  // Stepping.
  if (e->solib_catch_stepping) {
    e->solib_catch_stepping = 0;
    stop_status_clear(&halt_status_chain);
    halt_status_chain = stop_status_copy(e->solib_catch_status);
    stop_status_clear(&e->solib_catch_status);
    halt_print_frame = 1;
    stepping_stop(e);
    return;
  }
  // The program goes on while it heads for step_resume_bp, when no step is active, or while it is
  // inside the range. With a range from 0x400 to 0x40c, a stop at 0x408 continues and one at 0x40c
  // goes on to the tests below.
  if (step_resume_bp != nullptr || step_hi == 0 || (halt_pc >= step_lo && halt_pc < step_hi)) {
    sigtramp_entry_check(e);
    inferior_keep_going(e);
    return;
  }
  // The pc has left the range, so the next resume takes the current stack pointer as the new
  // reference for detecting signal handlers.
  e->refresh_step_sp = 1;
  if (pc_in_signal_trampoline(halt_pc) && !pc_in_signal_trampoline(resume_pc) &&
      brixarch_inner_than(current_brixarch, current_sp(), step_stack_pointer)) {
    // If the handler's frame is inside the stepped one, the program runs to the interrupted pc.
    // Otherwise the trampoline function itself becomes the range to step through.
    if (frame_id_inner(get_frame_id(frame_current_innermost()), step_frame)) {
      place_step_resume(resume_pc);
    } else {
      jorb_vma lo = 0, hi = 0;
      pc_partial_function_lookup(halt_pc, nullptr, &lo, &hi);
      step_lo = lo;
      step_hi = hi;
      e->in_sigtramp_step = 1;
    }
    // An instruction step gets a range of one address. With resume_pc at 0x500 the range is 0x500
    // to 0x501, so coming back from the handler to 0x500 counts as still inside, and the
    // interrupted instruction is executed.
    if (step_hi == 1) {
      step_lo = resume_pc;
      step_hi = resume_pc + 1;
    }
    e->lift_breakpoints_next = 1;
    inferior_keep_going(e);
    return;
  }
  // Treats the new pc as a call if it is at the start or in the prologue of a function, in a call
  // trampoline, or in code with no known function. A return trampoline is excluded from the
  // prologue test.
  bool a_call = halt_pc == e->func_lo ||
                (e->func_lo != 0 && pc_in_function_prologue(halt_pc, e->func_lo) &&
                 !brixarch_in_solib_return_trampoline(current_brixarch, halt_pc, e->func_name)) ||
                brixarch_in_solib_call_trampoline(current_brixarch, halt_pc, e->func_name) ||
                e->func_name == nullptr;
  if (a_call) {
    // The second condition covers a step by instruction that began in this same prologue: it has
    // moved within the function and has not called it.
    if (call_stepping == 0 ||
        (step_hi == 1 && e->func_lo != 0 && pc_in_function_prologue(resume_pc, e->func_lo))) {
      end_of_step(e);
      return;
    }
    if (call_stepping == 1) {
      // The stepped frame lies inside the current stack top and so no longer exists. Clearing it
      // makes step_over_callee use the innermost frame instead.
      if (pc_in_signal_trampoline(halt_pc) &&
          frame_id_inner(step_frame, frame_id_make(current_sp(), 0)))
        step_frame = null_frame_id;
      step_over_callee(e);
      inferior_keep_going(e);
      return;
    }
    // A trampoline only leads to the real function, and the line lookup must use that function's
    // address. The language is asked first, then the architecture, and 0 from both leaves func_lo
    // unchanged.
    jorb_vma real = language_skip_trampoline_any(halt_pc);
    if (real == 0)
      real = brixarch_skip_trampoline_code(current_brixarch, halt_pc);
    if (real != 0)
      e->func_lo = real;
    source_location there = line_at_pc(e->func_lo, 0);
    if (there.line != 0) {
      step_into_callee(e);
      return;
    }
    // "step-mode" turns the default around: a function without lines ends the step at its first
    // instruction instead of being run to its return.
    if (call_stepping == 2 && step_stops_without_lines) {
      end_of_step(e);
      return;
    }
    step_over_callee(e);
    inferior_keep_going(e);
    return;
  }
  e->line_here = line_at_pc(halt_pc, 0);
  // An instruction step that has not entered a function is complete as soon as the pc has left the
  // old address.
  if (step_hi == 1) {
    end_of_step(e);
    return;
  }
  if (brixarch_in_solib_return_trampoline(current_brixarch, halt_pc, e->func_name)) {
    jorb_vma real = brixarch_skip_trampoline_code(current_brixarch, halt_pc);
    if (real != 0) {
      // On the way back through a return trampoline there are no useful lines, so the program runs
      // to the address it leads to.
      place_step_resume(real);
      inferior_keep_going(e);
      return;
    }
  }
  // Without line information there is no range to go on stepping by.
  if (e->line_here.line == 0) {
    end_of_step(e);
    return;
  }
  // Stops only at the first address of a different line. A jump into the middle of one, such as a
  // return into a caller's half-finished line, does not end the step here.
  if (halt_pc == e->line_here.pc &&
      (e->line_here.line != e->step_line || e->line_here.symtab != e->step_symtab)) {
    end_of_step(e);
    return;
  }
  // A later row of the line being stepped (a producer that tracks columns
  // gives the epilogue one) is not the function's last line: go on.
  if (e->func_hi != 0 && e->line_here.end >= e->func_hi &&
      (e->line_here.line != e->step_line || e->line_here.symtab != e->step_symtab)) {
    end_of_step(e);
    return;
  }
  // The pc is in the middle of a line or in another part of the same one. That row becomes the new
  // range, and the step goes on until it leaves it.
  step_lo = e->line_here.pc;
  step_hi = e->line_here.end;
  frame_id here = get_frame_id(frame_current_innermost());
  // A frame further out or the same replaces the old one; an inner frame does not, so the step
  // stays bound to where it began.
  if (!frame_id_inner(here, step_frame))
    step_frame = here;
  e->step_line = e->line_here.line;
  e->step_symtab = e->line_here.symtab;
  inferior_keep_going(e);
}

// --- The saved status -------------------------------------------------------------------------

struct inferior_status_snapshot {
  int halt_signal;
  jorb_vma halt_pc;
  // Owned by the snapshot until it is restored or discarded.
  bpstat *chain;
  int halt_by_step;
  int halt_in_call_dummy;
  int halt_by_random_signal;
  int expect_trap;
  jorb_vma step_lo;
  jorb_vma step_hi;
  frame_id step_frame;
  int call_stepping;
  int halt_after_trap;
  int quiet_stop;
  regcache *halt_registers;
  regcache *registers;
  frame_id selected;
  int selected_level;
  int breakpoints_resumed;
  int restore_frame;
  int finish_pending;
};

namespace {

struct frame_reselect {
  frame_id id;
  int level;
  frame_node *found;
};

// The frame selected before by its id; one without an id (the outermost,
// at the program's first instructions before its frame pointer is set) by
// its level.
int find_selected_again(void *argument) {
  auto *r = static_cast<frame_reselect *>(argument);
  // A frame that has an id but is no longer found leaves found null. The result is still 1,
  // because 0 is what the caller sees when an error was caught.
  if (frame_id_p(r->id)) {
    r->found = frame_lookup_by_id(r->id);
    return 1;
  }
  frame_node *f = frame_current_innermost();
  for (int level = 0; f != nullptr && level < r->level; level++)
    f = get_prev_frame(f);
  // The level is trusted only if the frame there has no id either; otherwise it is a different
  // frame from the one saved.
  if (f != nullptr && !frame_id_p(get_frame_id(f)))
    r->found = f;
  return 1;
}

}  // namespace

// The result must go to exactly one of inferior_status_restore and inferior_status_discard, as
// each of them frees it.
inferior_status_snapshot *inferior_status_save(int restore_frame) {
  auto *s = static_cast<inferior_status_snapshot *>(checked_calloc(1, sizeof(inferior_status_snapshot)));
  s->halt_signal = halt_signal;
  s->halt_pc = halt_pc;
  s->chain = halt_status_chain;
  // The snapshot takes the original chain and the global gets a copy, so clearing the live status
  // during an inferior call leaves the saved one intact.
  halt_status_chain = stop_status_copy(halt_status_chain);
  s->halt_by_step = halt_by_step;
  s->halt_in_call_dummy = halt_in_call_dummy;
  s->halt_by_random_signal = halt_by_random_signal;
  s->expect_trap = expect_trap;
  s->step_lo = step_lo;
  s->step_hi = step_hi;
  s->step_frame = step_frame;
  s->call_stepping = call_stepping;
  s->halt_after_trap = halt_after_trap;
  s->quiet_stop = quiet_stop;
  s->halt_registers = halt_registers != nullptr ? regcache_dup(halt_registers) : nullptr;
  s->registers = regcache_dup_no_passthrough(current_regcache);
  frame_node *selected = get_selected_frame();
  s->selected = selected != nullptr ? get_frame_id(selected) : null_frame_id;
  s->selected_level = selected != nullptr ? frame_level_of(selected) : 0;
  s->breakpoints_resumed = breakpoints_resumed;
  s->restore_frame = restore_frame;
  s->finish_pending = finish_pending;
  return s;
}

void inferior_status_restore(inferior_status_snapshot *s) {
  halt_signal = s->halt_signal;
  halt_pc = s->halt_pc;
  halt_by_step = s->halt_by_step;
  halt_in_call_dummy = s->halt_in_call_dummy;
  halt_by_random_signal = s->halt_by_random_signal;
  expect_trap = s->expect_trap;
  step_lo = s->step_lo;
  step_hi = s->step_hi;
  step_frame = s->step_frame;
  call_stepping = s->call_stepping;
  halt_after_trap = s->halt_after_trap;
  quiet_stop = s->quiet_stop;
  breakpoints_resumed = s->breakpoints_resumed;
  finish_pending = s->finish_pending;
  // The live chain is freed before the saved one moves in, and the snapshot gives up its
  // ownership. halt_registers changes hands in the same way below.
  stop_status_clear(&halt_status_chain);
  halt_status_chain = s->chain;
  if (halt_registers != nullptr)
    regcache_release(halt_registers);
  halt_registers = s->halt_registers;
  // Registers can be written back only while there is a process. The saved copy is released in
  // either case.
  if (target_has_execution())
    regcache_cpy(current_regcache, s->registers);
  regcache_release(s->registers);
  // Comes after the registers are back, since frames are worked out from them. If the search
  // raises an error or finds nothing, the innermost frame is selected.
  if (target_has_stack() && s->restore_frame) {
    frame_reselect request{s->selected, s->selected_level, nullptr};
    if (call_catching_errors(find_selected_again, &request,
                             _("Unable to restore previously selected frame:\n"), RETURN_MASK_ERROR) ==
        0)
      selected_frame_set(frame_current_innermost());
    else if (request.found != nullptr)
      selected_frame_set(request.found);
    else {
      report_warning("%s", _("Unable to restore previously selected frame.\n"));
      selected_frame_set(frame_current_innermost());
    }
  }
  checked_free(s);
}

void inferior_status_restore_cleanup(inferior_status_snapshot *snapshot) {
  push_cleanup([](void *a) { inferior_status_restore(static_cast<inferior_status_snapshot *>(a)); },
               snapshot);
}

// Keeps the live state as it is and frees only what the snapshot owns, for a call whose outcome
// replaces the earlier status.
void inferior_status_discard(inferior_status_snapshot *s) {
  stop_status_clear(&s->chain);
  if (s->halt_registers != nullptr)
    regcache_release(s->halt_registers);
  regcache_release(s->registers);
  checked_free(s);
}

// Changes the saved registers, not the live ones, so the value reaches the program only when the
// snapshot is restored.
void inferior_status_register_write(inferior_status_snapshot *s, int regnum, std::int64_t value) {
  int size = register_size(current_brixarch, regnum);
  unsigned char bytes[16] = {};
  bool big = brixarch_byte_order(current_brixarch) == 0;
  // Places the low byte last for big-endian and first otherwise: 0x1234 in a 4-byte big-endian
  // register becomes 00 00 12 34. Past 8 bytes the top byte is repeated, which spreads -1 as ff
  // and avoids a shift by 64 or more.
  for (int i = 0; i < size && i < 16; i++)
    bytes[big ? size - 1 - i : i] = static_cast<unsigned char>(std::uint64_t(value) >> (8 * (i < 8 ? i : 7)));
  regcache_raw_write(s->registers, regnum, bytes);
}

// --- Start-up -----------------------------------------------------------------------------------

void infrun_register_commands() {
  arch_swap_area_register(&halt_registers, sizeof halt_registers,
                          [] { halt_registers = regcache_xmalloc(current_brixarch); });
  signal_tables_register_commands();
  stop_report_register_commands();
  // The variable needs a valid word before any resume, because follow_inferior_fork compares it
  // without a null check. The same holds for scheduler_lock_choice and scheduler_is.
  fork_follow_choice = fork_words[1];
  register_set_and_show_enum(
      "follow-fork-mode", class_running, fork_words, &fork_follow_choice,
      "Set debugger response to a program call of fork or vfork.\n"
      "A fork or vfork creates a new process.  follow-fork-mode can be:\n"
      "  parent  - the original process is debugged after a fork\n"
      "  child   - the new process is debugged after a fork\n"
      "  ask     - the debugger will ask for one of the above choices",
      nullptr);
  scheduler_lock_choice = scheduler_words[0];
  register_set_and_show_enum(
      "scheduler-locking", class_running, scheduler_words, &scheduler_lock_choice,
      "Set mode for locking scheduler during execution.\n"
      "off  == no locking (threads may preempt at any time)\n"
      "on   == full locking (no thread except the current thread may run)\n"
      "step == scheduler locked during every single-step operation.\n"
      "\tIn this mode, no other thread may run during a step command.\n"
      "\tOther threads may run while stepping over a function call ('next').",
      handle_set_scheduler);
  register_set_and_show("step-mode", class_running, var_on_off, &step_stops_without_lines,
                        "Set mode of the step operation. When set, doing a step over a\n"
                        "function without debug line information will stop at the first\n"
                        "instruction of that function. Otherwise, the function is skipped and\n"
                        "the step command stops at a different source line.",
                        &set_list, &show_list);
  inferior_id = no_thread_id;
  // Until a first event is recorded, this value keeps inferior_proceed from trying to switch to
  // the thread that reported it.
  last_event_thread = any_thread_id;
}
