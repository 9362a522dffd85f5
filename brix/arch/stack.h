// The stack shown to the user: printing a frame with its arguments and
// source line, backtraces, the frame description, locals and arguments;
// the commands that select frames and pop them; and the unwinder that
// reads DWARF call-frame information.  Included by brix/arch/arch.h.
#pragma once

#include <cstdint>

struct objfile;
struct symbol;
struct block;
struct frame_node;
struct ui_file_object;
struct source_location;

// --- Frame printing and backtrace ----------------------------------------------------

enum frame_print_what : int {
  PRINT_SOURCE_LINE = -1,
  PRINT_LOCATION = 0,
  PRINT_SOURCE_AND_LOCATION = 1,
  PRINT_LOCATION_AND_ADDRESS = 2,
};

void stack_frame_print_guarded(frame_node *frame, int level, int what);
void frame_info_print(frame_node *frame, int level, int what, int print_args);
void frame_line_print(frame_node *frame, int level, int what, int print_args,
                      const source_location &line);
void frame_args_print(symbol *function, frame_node *frame, int count, ui_file_object *stream);
void frame_select_and_print(frame_node *frame);
void stack_frame_show_hook(frame_node *frame);
void backtrace_print(char *count_text, int with_locals, int from_user);
void backtrace_command_parse(char *arguments, int from_user);
void frame_info(char *spec, int from_user);
void frame_locals_print(frame_node *frame, int tabs, ui_file_object *stream);
void frame_locals_show(char *arguments, int from_user);
void frame_arg_vars_print(frame_node *frame, ui_file_object *stream);
void frame_args_show(char *arguments, int from_user);

// --- Frame selection and stack commands ---------------------------------------------

frame_node *frame_spec_parse(char *text);
frame_node *frame_walk_relative(frame_node *frame, int *count);
void frame_return_command(char *expression, int from_user);
void frame_command(char *spec, int from_user);
void frame_command_select(char *spec, int from_user);
void func_frame_select_command(char *arguments, int from_user);
void current_frame_print_command(char *arguments, int from_user);
void frame_args_and_locals_show(char *arguments, int from_user);
void info_catch_command(char *arguments, int from_user);
void stack_module_init();

// --- DWARF call-frame information -----------------------------------------------------

struct cfi_cie;
struct cfi_fde;

void cfi_build_objfile_index(objfile *file);
cfi_fde *dwarf2_frame_find_fde(jorb_vma *pc);
const frame_unwinder *dwarf2_unwinder_sniffer(frame_node *next_frame);
const frame_base_record *dwarf2_base_sniffer(jorb_vma pc);
void dwarf2_frame_module_init();
