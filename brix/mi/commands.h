// The handlers of the command table, by the file that holds them.
#pragma once

#include "brix/mi/mi.h"

// The executor (main-loop.cpp).
mi_command_result mi_cmd_interpreter_exec(char *command, char **argv, int argc);
// Writes its own "^exit" record, with the current token in front, and then quits the debugger. It
// does not return, so the executor never adds a "^done".
mi_command_result mi_handler_brix_exit(char *command, char **argv, int argc);
// Sends what the console streams hold, so that text a command printed
// without a newline comes out before its result record.
void mi_flush_console_streams();
// Runs FORMAT with ARGUMENTS substituted for its "%s" as a command line.
void mi_run_cli_format(const char *format, const char *arguments);

// Execution, thread, register, memory and target commands (commands-exec.cpp,
// commands-data.cpp).
mi_command_result mi_cmd_exec_run(char *arguments, int from_tty);
// Handlers of this shape get the unsplit argument text and a from_tty of 0 from
// mi_dispatch_command, which prefers them over an argv handler if an entry has both.
mi_command_result mi_cmd_exec_next(char *arguments, int from_tty);
mi_command_result mi_cmd_exec_next_instruction(char *arguments, int from_tty);
// If a handler leaves the target executing asynchronously and it was not doing so before, the
// executor writes no result record for the command. The prompt is held back too when
// synchronous_execution_flag is set.
mi_command_result mi_cmd_exec_step(char *arguments, int from_tty);
mi_command_result mi_cmd_exec_step_instruction(char *arguments, int from_tty);
mi_command_result mi_cmd_exec_finish(char *arguments, int from_tty);
mi_command_result mi_cmd_exec_until(char *arguments, int from_tty);
mi_command_result mi_cmd_exec_continue(char *arguments, int from_tty);
mi_command_result mi_cmd_exec_return(char *arguments, int from_tty);
// While the target runs, the dispatcher refuses every command that has a handler unless its name
// is "exec-interrupt".
mi_command_result mi_cmd_exec_interrupt(char *arguments, int from_tty);
mi_command_result mi_cmd_target_download(char *arguments, int from_tty);
mi_command_result mi_cmd_target_select(char *arguments, int from_tty);
// Handlers of this shape get the command's name and its arguments already split; argv[0] is the
// first argument, not the command, so argc may be 0.
mi_command_result mi_cmd_thread_select(char *command, char **argv, int argc);
mi_command_result mi_cmd_thread_list_ids(char *command, char **argv, int argc);
mi_command_result mi_cmd_data_list_register_names(char *command, char **argv, int argc);
// MI_CMD_DONE makes the executor send "^done" with the fields put into uiout. MI_CMD_ERROR
// discards those fields and reports mi_error_text if it is set, and MI_CMD_CAUGHT_ERROR reports
// the last error's text instead.
mi_command_result mi_cmd_data_list_changed_registers(char *command, char **argv, int argc);
mi_command_result mi_cmd_data_list_register_values(char *command, char **argv, int argc);
mi_command_result mi_cmd_data_write_register_values(char *command, char **argv, int argc);
mi_command_result mi_cmd_data_evaluate_expression(char *command, char **argv, int argc);
mi_command_result mi_cmd_data_read_memory(char *command, char **argv, int argc);
mi_command_result mi_cmd_data_write_memory(char *command, char **argv, int argc);

// Environment, breakpoint, stack, file, disassembly and symbol commands
// (commands-env.cpp, commands-break.cpp, commands-stack.cpp, commands-file.cpp).
mi_command_result mi_cmd_env_pwd(char *command, char **argv, int argc);
mi_command_result mi_cmd_env_cd(char *command, char **argv, int argc);
mi_command_result mi_cmd_env_path(char *command, char **argv, int argc);
mi_command_result mi_cmd_env_dir(char *command, char **argv, int argc);
mi_command_result mi_cmd_break_insert(char *command, char **argv, int argc);
mi_command_result mi_cmd_break_watch(char *command, char **argv, int argc);
mi_command_result mi_cmd_stack_list_frames(char *command, char **argv, int argc);
mi_command_result mi_cmd_stack_info_depth(char *command, char **argv, int argc);
mi_command_result mi_cmd_stack_list_args(char *command, char **argv, int argc);
mi_command_result mi_cmd_stack_list_locals(char *command, char **argv, int argc);
mi_command_result mi_cmd_stack_select_frame(char *command, char **argv, int argc);
mi_command_result mi_cmd_file_list_exec_source_file(char *command, char **argv, int argc);
mi_command_result mi_cmd_disassemble(char *command, char **argv, int argc);
mi_command_result mi_cmd_symbol_list_lines(char *command, char **argv, int argc);

// Variable-object commands (commands-var.cpp).
mi_command_result mi_cmd_var_create(char *command, char **argv, int argc);
// Takes NAME or "-c NAME" and answers with the count as "ndeleted".
mi_command_result mi_cmd_var_delete(char *command, char **argv, int argc);
mi_command_result mi_cmd_var_set_format(char *command, char **argv, int argc);
mi_command_result mi_cmd_var_show_format(char *command, char **argv, int argc);
mi_command_result mi_cmd_var_info_num_children(char *command, char **argv, int argc);
// Children are described one level deep, each with its own "numchild" so that a front end can tell
// which to expand.
mi_command_result mi_cmd_var_list_children(char *command, char **argv, int argc);
mi_command_result mi_cmd_var_info_type(char *command, char **argv, int argc);
mi_command_result mi_cmd_var_info_expression(char *command, char **argv, int argc);
mi_command_result mi_cmd_var_show_attributes(char *command, char **argv, int argc);
mi_command_result mi_cmd_var_evaluate_expression(char *command, char **argv, int argc);
// Answers with the new "value"; a failed assignment is raised through report_error, not returned
// as MI_CMD_ERROR.
mi_command_result mi_cmd_var_assign(char *command, char **argv, int argc);
// Takes one NAME, or "*" for the root objects; objects without changes add nothing to
// "changelist".
mi_command_result mi_cmd_var_update(char *command, char **argv, int argc);
