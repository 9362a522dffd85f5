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

// --- Frame printing and backtrace (the frame line and backtrace are in arch.h) ----------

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
void stack_commands_register();
void stack_module_init();

// --- DWARF call-frame information -----------------------------------------------------

struct cfi_cie;
struct cfi_fde;

void cfi_build_objfile_index(objfile *file);
cfi_fde *dwarf2_frame_find_fde(jorb_vma *pc);
const frame_unwinder *dwarf2_unwinder_sniffer(frame_node *next_frame);
const frame_base_record *dwarf2_base_sniffer(jorb_vma pc);
void dwarf2_frame_module_init();
