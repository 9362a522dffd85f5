// The commands that start, continue, step and stop the inferior: run,
// continue, step, next, stepi, nexti, until, advance, jump, signal, finish,
// attach, detach, disconnect and interrupt.
#include <cstring>
#include <string>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/cli/completion.h"
#include "brix/command-loop.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/console-input.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/modules.h"

namespace {

[[noreturn]] void not_being_run() { report_error(_("The program is not being run.")); }

// The background rule every execution command applies after its first check.
void background_check(int background) {
  // Without an event loop the marker has no effect and nothing is refused. With one, running in
  // the background needs a target that can do it, and a foreground command on such a target
  // suspends command input, because the command itself returns before the program stops.
  if (!event_loop_enabled)
    return;
  if (background && !target_can_async())
    report_error(_("Asynchronous execution not supported on this target."));
  if (!background && target_can_async())
    suspend_command_input();
}

void disarm_longjmp(void *) { longjmp_catchers_disarm(); }

// A step from a pc of no line runs to the end of its function.
void announce_step_out_of(const char *function_name) {
  target_terminal_ours();
  print_paged(_("Single stepping until exit from function %s, \n"
                "which has no line number information.\n"),
              function_name != nullptr ? function_name : "??");
}

// The state of one step: the frame and stack it starts in and the range
// it steps through, which is the pc's line, or without line information
// the whole function (or one instruction, in asynchronous mode with
// step-mode on).
void step_range_setup(int skip_calls, int single_instruction, bool async) {
  // Clears the settings of the previous resume before those of this step are written; done later,
  // it could wipe the frame and range set below.
  proceed_status_clear();
  frame_node *frame = frame_current_innermost();
  if (frame == nullptr)
    report_error(_("No current frame"));
  step_frame = get_frame_id(frame);
  step_stack_pointer = read_sp();
  if (single_instruction) {
    step_lo = step_hi = 1;
    if (!skip_calls)
      call_stepping = 0;
  } else {
    jorb_vma lo = 0, hi = 0;
    line_pc_bounds_at_pc(halt_pc, &lo, &hi);
    step_lo = lo;
    step_hi = hi;
    // An upper bound of 0 says that the pc has no line. The fallback range is looked up from
    // halt_pc, and if no function covers that address the step is refused before anything is
    // resumed.
    if (step_hi == 0 && async && step_stops_without_lines) {
      step_lo = step_hi = 1;
    } else if (step_hi == 0) {
      const char *name = nullptr;
      if (!pc_partial_function_lookup(halt_pc, &name, &lo, &hi))
        report_error(_("Cannot find bounds of current function"));
      step_lo = lo;
      step_hi = hi;
      announce_step_out_of(name);
    }
  }
  if (skip_calls)
    call_stepping = 1;
}

// Shared by step, next, stepi and nexti. On a target that runs asynchronously only the first step
// is started here and async_step_next chains the rest; otherwise the loop below waits out each
// step in turn.
void step_common(char *count_text, int skip_calls, int single_instruction) {
  if (!target_has_execution())
    not_being_run();
  // The marker is cut off first, so that of "step 3 &" only the 3 reaches the evaluator and "step
  // &" counts as one step.
  int background = count_text != nullptr ? strip_background_marker(&count_text) : 0;
  background_check(background);
  int count = count_text != nullptr ? int(eval_text_as_integer(count_text)) : 1;
  bool stepi = single_instruction && !skip_calls;
  cleanup_entry *mark = push_cleanup(null_cleanup, nullptr);
  // stepi executes one instruction, while the others can run through code that leaves by a
  // longjmp, so only they arm the catchers. The cleanup disarms them again, also when a
  // synchronous step ends in an error.
  if (!stepi) {
    longjmp_catchers_arm();
    push_cleanup(disarm_longjmp, nullptr);
  }
  if (event_loop_enabled && target_can_async()) {
    async_step_next(skip_calls, single_instruction, count);
    drop_cleanups_to(mark);
    return;
  }
  // For a count of 3, step_multi is 1, 1 and then 0, so it is off for the last step. A count of
  // zero or less resumes nothing.
  for (; count > 0; count--) {
    step_range_setup(skip_calls, single_instruction, false);
    step_multi = count > 1;
    inferior_proceed(PROCEED_AT_STOP, 144, 1);
    // A stop for another reason, such as a breakpoint, ends the whole command and the remaining
    // steps are not taken.
    if (!halt_by_step)
      break;
  }
  step_multi = 0;
  run_cleanups_to(mark);
}

void handle_step(char *arguments, int) { step_common(arguments, 0, 0); }
void handle_next(char *arguments, int) { step_common(arguments, 1, 0); }
void handle_stepi(char *arguments, int) { step_common(arguments, 0, 1); }
void handle_nexti(char *arguments, int) { step_common(arguments, 1, 1); }

void handle_continue(char *arguments, int from_terminal) {
  if (!target_has_execution())
    not_being_run();
  int background = arguments != nullptr ? strip_background_marker(&arguments) : 0;
  background_check(background);
  if (arguments != nullptr) {
    bpstat *chain = halt_status_chain;
    bool any = false;
    // Each breakpoint of the last stop gets the ignore count: "continue 3" stores 2, so two hits
    // pass and the third one stops. The list of numbers ends with 0, and the argument is evaluated
    // anew for each breakpoint.
    for (int number; (number = stop_status_next_number(&chain)) != 0;) {
      any = true;
      ignore_count_assign(number, int(eval_text_as_integer(arguments)) - 1, from_terminal);
      if (from_terminal)
        print_paged("  ");
    }
    if (!any && from_terminal)
      print_paged("%s", _("Not stopped at any breakpoint; argument ignored.\n"));
  }
  if (from_terminal)
    print_paged("%s", _("Continuing.\n"));
  proceed_status_clear();
  inferior_proceed(PROCEED_AT_STOP, 144, 0);
}

void handle_run(char *arguments, int from_terminal) {
  suppress_command_repeat();
  if (!ptid_equal(inferior_id, no_thread_id) && target_has_execution()) {
    if (from_terminal &&
        !ask_yes_no("%s", _("The program being debugged has been started already.\n"
                            "Start it from the beginning? ")))
      report_error(_("Program not restarted."));
    // The old process has to be gone, and the wait state reset, before the files are looked at
    // again and a new process is created.
    target_current.kill();
    inferior_wait_state_init();
  }
  hit_counts_zero();
  objfiles_drop_shared();
  run_program_cleanups_to(ALL_CLEANUPS);
  // The executable and its symbols are checked again before the file name is fetched, so a program
  // rebuilt since the last run starts with its current symbols.
  exec_file_reopen_if_changed();
  symbols_reload_changed();
  char *exec_file = exec_file_name_get(0);
  int background = arguments != nullptr ? strip_background_marker(&arguments) : 0;
  // With the marker cut off, "run &" has no arguments left and keeps the stored ones, while "run a
  // b &" stores "a b". The store is given its own copy, and the string it hands back is freed
  // here.
  background_check(background);
  if (arguments != nullptr)
    checked_free(program_args_replace(pool_copy_string(nullptr, arguments)));
  if (from_terminal) {
    uiout_put_string_field(uiout, nullptr, "Starting program");
    uiout_put_text(uiout, ": ");
    if (exec_file != nullptr)
      uiout_put_string_field(uiout, "execfile", exec_file);
    uiout_put_spaces(uiout, 1);
    uiout_put_string_field(uiout, "infargs", program_args_text());
    uiout_put_text(uiout, "\n");
    uiout_flush_output(uiout);
  }
  target_current.create_inferior(exec_file, program_args_text(),
                                 env_block_entries(inferior_environment));
}

void handle_until(char *arguments, int from_terminal) {
  if (!target_has_execution())
    report_error(_("The program is not running."));
  int background = arguments != nullptr ? strip_background_marker(&arguments) : 0;
  background_check(background);
  if (arguments != nullptr)
    run_until_location(arguments, from_terminal, 0);
  else
    until_next_line();
}

void handle_advance(char *arguments, int from_terminal) {
  if (!target_has_execution())
    report_error(_("The program is not running."));
  if (arguments == nullptr)
    raise_missing_argument(_("a location"));
  int background = strip_background_marker(&arguments);
  background_check(background);
  run_until_location(arguments, from_terminal, 1);
}

void handle_jump(char *arguments, int from_terminal) {
  if (!target_has_execution())
    not_being_run();
  int background = arguments != nullptr ? strip_background_marker(&arguments) : 0;
  background_check(background);
  if (arguments == nullptr)
    raise_missing_argument(_("starting address"));
  char *cursor = arguments;
  location_list found = linespec_decode(&cursor, 1, default_breakpoint_valid ? default_breakpoint_symtab : nullptr,
                                        default_breakpoint_valid ? default_breakpoint_line : 0, nullptr);
  // The decoded list is freed by this cleanup on the error exits below as well; the one location
  // needed is copied out of it.
  cleanup_entry *mark = push_cleanup(free_block_cleanup, found.items);
  if (found.count != 1)
    report_error(_("Unreasonable jump request"));
  source_location where = found.items[0];
  if (where.symtab == nullptr && where.pc == 0)
    report_error(_("No source file has been specified."));
  sal_resolve_pc(&where);
  // The question compares the function of the selected frame with that of the destination. A
  // destination in no known function counts as different; if the selected frame has no function,
  // nothing is asked.
  frame_node *selected = get_selected_frame();
  symbol *here = selected != nullptr ? frame_function_symbol(selected) : nullptr;
  symbol *there = function_symbol_for_pc(where.pc);
  if (here != nullptr && there != here &&
      !ask_yes_no(_("Line %d is not in `%s'.  Jump anyway? "), where.line, here->ginfo.name))
    report_error(_("Not confirmed."));
  if (from_terminal)
    print_paged(_("Continuing at %s.\n"), address_hex_string_unpadded(where.pc));
  proceed_status_clear();
  inferior_proceed(where.pc, 0, 0);
  run_cleanups_to(mark);
}

void handle_go(char *arguments, int from_terminal) {
  if (arguments == nullptr) {
    print_paged("%s", _("Usage: go <location>\n"));
    return;
  }
  // The temporary breakpoint command gets a writable copy, so whatever it does to the text does
  // not reach the jump. The breakpoint has to be in place before handle_jump resumes the program.
  std::string copy = arguments;
  temp_break_at_location_command(copy.data(), from_terminal);
  handle_jump(arguments, from_terminal);
}

void handle_run_no_args(char *, int) { checked_free(program_args_replace(pool_copy_string(nullptr, ""))); }

void handle_signal(char *arguments, int from_terminal) {
  suppress_command_repeat();
  if (!target_has_execution())
    not_being_run();
  if (arguments == nullptr)
    raise_missing_argument(_("signal number"));
  std::string word = arguments;
  while (!word.empty() && (word.back() == ' ' || word.back() == '\t'))
    word.pop_back();
  int signal = target_signal_lookup_by_name(word.c_str());
  // The lookup answers 143 for a word it does not take as a signal's name. The text is then
  // evaluated as a number, where 0 means no signal and other numbers go through the numeric
  // conversion.
  if (signal == 143) {
    int number = int(eval_text_as_integer(arguments));
    signal = number == 0 ? 0 : target_signal_from_number_arg(number);
  }
  if (from_terminal) {
    if (signal == 0)
      print_paged("%s", _("Continuing with no signal.\n"));
    else
      print_paged(_("Continuing with signal %s.\n"), target_signal_name_of(signal));
  }
  proceed_status_clear();
  inferior_proceed(signal == 0 ? PROCEED_AT_STOP : halt_pc, signal, 0);
}

// What finish has to remember until the stop. function may be null, and then no value is reported;
// breakpoint is null once the cleanup has been through.
struct finish_state {
  breakpoint_entry *breakpoint;
  symbol *function;
};

void finish_cleanup(void *argument) {
  auto *state = static_cast<finish_state *>(argument);
  if (state->breakpoint != nullptr && breakpoint_find_by_number(state->breakpoint->num) == state->breakpoint)
    breakpoint_delete(state->breakpoint);
  // The null pointer turns a second call into a no-op. handle_finish relies on that: finish_report
  // cleans up, and the cleanup chain then runs this function again.
  state->breakpoint = nullptr;
}

// After the stop: the value the function returned, when the stop is at
// the finish breakpoint, then the breakpoint deleted.
void finish_report(finish_state *state) {
  // A stop elsewhere, such as another breakpoint inside the function, means that the return has
  // not happened and the registers hold no result to show.
  if (state->function != nullptr && state->breakpoint != nullptr &&
      stop_status_find(halt_status_chain, state->breakpoint) != nullptr) {
    type_node *function_type = state->function->type;
    type_node *value_type = function_type != nullptr ? type_target_of(function_type) : nullptr;
    if (value_type == nullptr)
      report_internal_error(__FILE_NAME__, __LINE__, "finish_command: function has no target type");
    value_type = type_resolve_typedef(value_type);
    if (type_code_of(value_type) != TYPE_CODE_VOID) {
      const block *body = state->function->ginfo.value.block;
      int struct_return = returns_struct_in_memory(nullptr, body->start, value_type, body->compiled_flag);
      return_value_print(struct_return, value_type);
    }
  }
  finish_cleanup(state);
}

void handle_finish(char *arguments, int from_terminal) {
  int background = arguments != nullptr ? strip_background_marker(&arguments) : 0;
  background_check(background);
  // Stripping the marker turns "finish &" into no argument at all, so it passes this check.
  if (arguments != nullptr)
    report_error(_("The \"finish\" command does not take any arguments."));
  if (!target_has_execution())
    report_error(_("The program is not running."));
  frame_node *selected = get_selected_frame();
  if (selected == nullptr)
    report_error(_("No selected frame."));
  frame_node *caller = get_prev_frame(selected);
  if (caller == nullptr)
    report_error(_("\"finish\" not meaningful in the outermost frame."));
  proceed_status_clear();
  jorb_vma back = get_frame_pc(caller);
  // The lookup is for the line's details; the pc is then set to the exact return address, which
  // can lie in the middle of a line and is where the breakpoint has to sit.
  source_location where = line_at_pc(back, 0);
  where.pc = back;
  // Static, because in the asynchronous case the continuation and the execution cleanup use it
  // after this function has returned. There is one such state, so a second finish overwrites it.
  static finish_state state;
  // The caller's frame is part of the breakpoint, so in a recursive function a deeper call
  // returning to the same address is not taken for this return.
  state.breakpoint = momentary_breakpoint_new(where, get_frame_id(caller), bp_finish);
  // Running asynchronously, the breakpoint must outlive the command: the
  // stop's continuation reports and deletes it, the execution chain only
  // if the execution fails.
  bool async = event_loop_enabled && target_can_async();
  cleanup_entry *mark = async ? push_execution_cleanup(finish_cleanup, &state)
                              : push_cleanup(finish_cleanup, &state);
  state.function = function_symbol_for_pc(get_frame_pc(selected));
  if (from_terminal) {
    print_paged("%s", _("Run till exit from "));
    stack_frame_print_guarded(selected, frame_level_of(selected), PRINT_LOCATION);
  }
  if (async)
    push_continuation([](void *a) { finish_report(static_cast<finish_state *>(a)); }, &state);
  // Set after proceed_status_clear, so that the clear cannot undo it, and before the program is
  // resumed.
  finish_pending = 1;
  inferior_proceed(PROCEED_AT_STOP, 144, 0);
  if (async)
    return;
  finish_report(&state);
  run_cleanups_to(mark);
}

void attach_command(char *arguments, int from_terminal) {
  suppress_command_repeat();
  if (target_has_execution()) {
    // This question is asked whether or not the command came from a terminal, unlike the one in
    // handle_run.
    if (!ask_yes_no("%s", _("A program is being debugged already.  Kill it? ")))
      report_error(_("Not killed."));
    target_current.kill();
  }
  target_current.attach(arguments, from_terminal);
  target_current.terminal_init();
  target_current.terminal_inferior();
  inferior_wait_state_init();
  proceed_status_clear();
  quiet_stop = 2;
  inferior_wait_loop();
  quiet_stop = 0;
  // An executable that is already set is kept. Otherwise the name the target gives for the process
  // is used, by its resolved full path when there is one.
  if (exec_file_name_get(0) == nullptr) {
    char *name = target_current.pid_to_exec_file(ptid_pid_part(inferior_id));
    if (name != nullptr) {
      char *full = nullptr;
      const char *chosen = source_resolve_full_path(name, &full) && full != nullptr ? full : name;
      exec_file_open(chosen, from_terminal);
      symbol_file_load_main(chosen, from_terminal);
    }
  }
  target_current.post_attach(ptid_pid_part(inferior_id));
  // The stop is reported only after the executable and its symbols have been opened, so that the
  // location can be shown with names and lines.
  inferior_stopped_report();
  if (attach_hook != nullptr)
    attach_hook();
}

void handle_detach(char *arguments, int from_terminal) {
  suppress_command_repeat();
  target_current.detach(arguments, from_terminal);
  // The hook is optional and comes after the target's detach, so an error raised there skips it.
  if (detach_hook != nullptr)
    detach_hook();
}

void handle_disconnect(char *arguments, int from_terminal) {
  suppress_command_repeat();
  target_current.disconnect(arguments, from_terminal);
  if (detach_hook != nullptr)
    detach_hook();
}

void handle_interrupt(char *, int) {
  // Without asynchronous running, a resuming command returns only once the program has stopped, so
  // there is nothing to interrupt and the command does nothing.
  if (event_loop_enabled && target_can_async()) {
    suppress_command_repeat();
    target_current.stop();
  }
}

}  // namespace

// Cuts a closing ampersand off an argument and returns 1 if there was one. The text is changed in
// place, and the pointer becomes null when nothing is left, which the callers read as no argument
// given.
int strip_background_marker(char **text) {
  if (*text == nullptr)
    return 0;
  char *amp = std::strchr(*text, '&');
  std::size_t length = std::strlen(*text);
  // An empty text has no ampersand and leaves before length - 1 could wrap around. The first
  // ampersand has to be the last character, so "a&b", or "3 &" with a blank after it, is left
  // alone.
  if (amp == nullptr || amp != *text + length - 1)
    return 0;
  if (length < 2) {
    *text = nullptr;
    return 1;
  }
  char *end = amp;
  // For "3 &" the end moves back from offset 2 to offset 1, and the text becomes "3".
  while (end > *text && (end[-1] == ' ' || end[-1] == '\t'))
    end--;
  *end = '\0';
  if (end == *text)
    *text = nullptr;
  return 1;
}

// Starts one step and leaves the rest to its continuation. With a count of 3, the continuations
// carry 2, 1 and 0 in turn, and the call with 0 ends the chain.
void async_step_next(int skip_calls, int single_instruction, int count) {
  if (count < 1)
    return;
  // This can fail with an error, for instance for want of a frame, so it runs before the
  // continuation's record is allocated and queued.
  step_range_setup(skip_calls, single_instruction, true);
  step_multi = count > 1;
  struct next_step {
    int skip, single, count;
  };
  auto *n = static_cast<next_step *>(checked_alloc(sizeof(next_step)));
  *n = {skip_calls, single_instruction, count - 1};
  // A stop that ends one of several steps is an intermediate event: the
  // next step starts from its continuation.
  (count > 1 ? push_intermediate_continuation : push_continuation)(
      [](void *a) {
        auto *s = static_cast<next_step *>(a);
        // Copied and freed before the next step is started, because that step allocates a record
        // of its own and may leave through an error.
        next_step copy = *s;
        checked_free(s);
        if (halt_by_step)
          async_step_next(copy.skip, copy.single, copy.count);
      },
      n);
  inferior_proceed(PROCEED_AT_STOP, 144, 1);
}

// Steps like next, but over a range that begins at the start of the function, so a jump back to
// the top of a loop stays inside it and the program runs on until it gets past the current line.
void until_next_line() {
  proceed_status_clear();
  frame_node *frame = frame_current_innermost();
  jorb_vma pc = current_pc_read();
  symbol *function = function_symbol_for_pc(pc);
  if (function != nullptr) {
    source_location line = line_at_pc(pc, 0);
    // With a function at 0x100 and a current line from 0x130 to 0x140, a branch back to 0x110 is
    // still in range; the line's own range, as next uses it, would not cover it.
    step_lo = function->ginfo.value.block->start;
    step_hi = line.end;
    // No line here: the whole function is the range, as for next (an
    // empty range would take the step's trap for a signal).
    if (step_hi == 0) {
      step_hi = function->ginfo.value.block->end;
      announce_step_out_of(symbol_display_name(&function->ginfo));
    }
  } else {
    msymbol *m = msymbol_at_pc(pc);
    if (m == nullptr)
      report_error(_("Execution is not within a known function."));
    // With only a minimal symbol the range runs from its address to the current pc, so earlier
    // code of the function counts as inside and what follows does not.
    step_lo = m->ginfo.value.address;
    step_hi = pc;
  }
  call_stepping = 1;
  step_frame = get_frame_id(frame);
  step_stack_pointer = read_sp();
  step_multi = 0;
  inferior_proceed(PROCEED_AT_STOP, 144, 1);
}

// Reads the value from the registers of the last stop, so it has to be called before the program
// runs again. The value enters the history before it is printed, because its number is part of the
// text.
void return_value_print(int struct_return, type_node *value_type) {
  value_record *value = value_of_return(value_type, halt_registers, struct_return);
  int number = value_history_record(value);
  uiout_put_text(uiout, "Value returned is ");
  uiout_put_formatted_field(uiout, "brix-result-var", "$%d", number);
  uiout_put_text(uiout, " = ");
  ui_out_buffer *buffer = uiout_buffer_new(uiout);
  // The buffer is freed also when printing the value ends in an error.
  cleanup_entry *mark = push_cleanup_delete_uiout_buffer(buffer);
  print_value_via_language(value, buffer->stream, 0, pretty_print_structs);
  uiout_put_stream_field(uiout, "return-value", buffer);
  run_cleanups_to(mark);
  uiout_put_text(uiout, "\n");
}

// Adds the commands to the top-level table. An alias is registered after the command it names, and
// the xdb names are added only if xdb_compat_enabled is already set when this runs.
void infcmd_register_commands() {
  registers_register_commands();
  download_register_commands();
  command_element *c = register_top_command(
      "run", class_running, handle_run,
      "Start debugged program.  You may specify arguments to give it.\n"
      "Args may include \"*\", or \"[...]\"; they are expanded using \"sh\".\n"
      "Input and output redirection with \">\", \"<\", or \">>\" are also allowed.\n\n"
      "With no arguments, uses arguments last specified (with \"run\" or \"set args\").\n"
      "To cancel previous arguments and run with no arguments,\n"
      "use \"set args\" without arguments.");
  attach_command_completer(c, complete_filename);
  register_top_alias("r", "run", class_running, 1);
  if (xdb_compat_enabled)
    register_top_command("R", class_running, handle_run_no_args,
                         "Start debugged program with no arguments.");
  register_top_command(
      "continue", class_running, handle_continue,
      "Continue program being debugged, after signal or breakpoint.\n"
      "If proceeding from breakpoint, a number N may be used as an argument,\n"
      "which means to set the ignore count of that breakpoint to N - 1 (so that\n"
      "the breakpoint won't break until the Nth time it is reached).");
  register_top_alias("c", "continue", class_running, 1);
  register_top_alias("fg", "continue", class_running, 1);
  register_top_command("step", class_running, handle_step,
                       "Step program until it reaches a different source line.\n"
                       "Argument N means do this N times (or till program stops for another reason).");
  register_top_alias("s", "step", class_running, 1);
  register_top_command("next", class_running, handle_next,
                       "Step program, proceeding through subroutine calls.\n"
                       "Like the \"step\" command as long as subroutine calls do not happen;\n"
                       "when they do, the call is treated as one instruction.\n"
                       "Argument N means do this N times (or till program stops for another reason).");
  register_top_alias("n", "next", class_running, 1);
  if (xdb_compat_enabled)
    register_top_alias("S", "next", class_running, 1);
  register_top_command("stepi", class_running, handle_stepi,
                       "Step one instruction exactly.\n"
                       "Argument N means do this N times (or till program stops for another reason).");
  register_top_alias("si", "stepi", class_aliases, 0);
  register_top_command("nexti", class_running, handle_nexti,
                       "Step one instruction, but proceed through subroutine calls.\n"
                       "Argument N means do this N times (or till program stops for another reason).");
  register_top_alias("ni", "nexti", class_aliases, 0);
  c = register_top_command(
      "until", class_running, handle_until,
      "Execute until the program reaches a source line greater than the current\n"
      "or a specified location (same args as break command) within the current frame.");
  attach_command_completer(c, complete_location);
  register_top_alias("u", "until", class_running, 1);
  c = register_top_command(
      "advance", class_running, handle_advance,
      "Continue the program up to the given location (same form as args for break command).\n"
      "Execution will also stop upon exit from the current stack frame.");
  attach_command_completer(c, complete_location);
  c = register_top_command("jump", class_running, handle_jump,
                       "Continue program being debugged at specified line or address.\n"
                       "Give as argument either LINENUM or *ADDR, where ADDR is an expression\n"
                       "for an address to start at.");
  attach_command_completer(c, complete_location);
  if (xdb_compat_enabled) {
    register_top_command("go", class_running, handle_go,
                         "Usage: go <location>\n"
                         "Continue program being debugged, stopping at specified line or \n"
                         "address.\n"
                         "Give as argument either LINENUM or *ADDR, where ADDR is an \n"
                         "expression for an address to start at.\n"
                         "This command is a combination of tbreak and jump.");
    register_top_alias("g", "go", class_running, 1);
  }
  register_top_command("signal", class_running, handle_signal,
                       "Continue program giving it signal specified by the argument.\n"
                       "An argument of \"0\" means continue program without giving it a signal.");
  register_top_command("finish", class_running, handle_finish,
                       "Execute until selected stack frame returns.\n"
                       "Upon return, the value returned is printed and put in the value history.");
  // The same function is reached through handle_attach below, so the command and an attach at
  // start-up behave alike.
  register_top_command(
      "attach", class_running, attach_command,
      "Attach to a process or file outside of BRIX.\n"
      "This command attaches to another target, of the same type as your last\n"
      "\"target\" command (\"info files\" will show your target stack).\n"
      "The command may take as argument a process id or a device file.\n"
      "For a process id, you must have permission to send the process a signal,\n"
      "and it must have the same effective uid as the debugger.\n"
      "When using \"attach\" with a process id, the debugger finds the\n"
      "program running in the process, looking first in the current working\n"
      "directory, or (if not found there) using the source file search path\n"
      "(see the \"directory\" command).  You can also use the \"file\" command\n"
      "to specify the program, and to load its symbol table.");
  register_top_command(
      "detach", class_running, handle_detach,
      "Detach a process or file previously attached.\n"
      "If a process, it is no longer traced, and it continues its execution.  If\n"
      "you were debugging a file, the file is closed and brix no longer accesses it.");
  register_top_command("disconnect", class_running, handle_disconnect,
                       "Disconnect from a target.\n"
                       "The target will wait for another debugger to connect.  Not available for\n"
                       "all targets.");
  register_top_command("interrupt", class_running, handle_interrupt,
                       "Interrupt the execution of the debugged program.");
}

// The front end attaches for the process named at start-up.
void handle_attach(char *process, int from_terminal) { attach_command(process, from_terminal); }
