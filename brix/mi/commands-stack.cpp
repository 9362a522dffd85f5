// The stack for a front end: frames, their depth, arguments and locals,
// and frame selection.
#include <cstdlib>
#include <cstring>

#include "brix/arch/arch.h"
#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/infrun/infrun.h"
#include "brix/mi/commands.h"
#include "brix/output-builder.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

namespace {

// Called on each step of the loops that walk frames, so that the user can break off a very deep or
// endless stack.
void check_interrupt() {
  if (quit_request_flag)
    raise_quit();
}

// Sorts a symbol by its storage class. No class is in both this set and that of is_local_kind, and
// a class in neither appears in neither listing.
bool is_argument_kind(int kind) {
  switch (kind) {
    case LOC_ARG: case LOC_REF_ARG: case LOC_REGPARM: case LOC_REGPARM_ADDR: case LOC_LOCAL_ARG:
    case LOC_BASEREG_ARG: case LOC_COMPUTED_ARG:
      return true;
    default:
      return false;
  }
}

bool is_local_kind(int kind) {
  switch (kind) {
    case LOC_STATIC: case LOC_REGISTER: case LOC_LOCAL: case LOC_BASEREG: case LOC_COMPUTED:
      return true;
    default:
      return false;
  }
}

// Lists the arguments or locals visible at the frame's pc, going from the innermost block outwards
// to the function's own block. A name declared again in an inner scope is therefore listed twice,
// the inner one first.
void mi_list_frame_symbols(bool locals, int print_values, frame_node *frame) {
  ui_out_buffer *buffer = uiout_buffer_new(uiout);
  // This mark covers the list opened next as well, which is why that call's result isn't kept:
  // running the cleanups to the mark closes the list and then deletes the buffer.
  cleanup_entry *mark = push_cleanup_delete_uiout_buffer(buffer);
  uiout_open_list_with_cleanup(uiout, locals ? "locals" : "args");
  jorb_vma pc = 0;
  const block *b = frame_block_lookup(frame, &pc);
  // With no block for the pc the loop is skipped and the list comes out empty.
  while (b != nullptr) {
    dict_iterator iterator;
    for (symbol *sym = dict_iterator_begin(b->symbol_dict, &iterator); sym != nullptr;
         sym = dict_iterator_advance(&iterator)) {
      bool wanted = locals ? is_local_kind(sym->addr_class) : is_argument_kind(sym->addr_class);
      if (!wanted)
        continue;
      const char *name = symbol_display_name(&sym->ginfo);
      // Zero asks for names only, written without a tuple; any other number adds the value and
      // wraps each pair in a tuple.
      if (print_values == 0) {
        uiout_put_string_field(uiout, "name", name);
        continue;
      }
      cleanup_entry *tuple = uiout_open_tuple_with_cleanup(uiout, nullptr);
      uiout_put_string_field(uiout, "name", name);
      // An argument's value comes from the symbol the block sees by that
      // name, so that a local copy of the argument is what is shown.
      symbol *shown = sym;
      if (!locals) {
        symbol *found = symtab_lookup_symbol(name, b, sym->domain, nullptr, nullptr);
        if (found != nullptr)
          shown = found;
      }
      // One buffer serves all the symbols. Without the rewind, each value would follow the text of
      // the one before.
      stream_rewind(buffer->stream);
      print_symbol_value(shown, frame, buffer->stream);
      uiout_put_stream_field(uiout, "value", buffer);
      run_cleanups_to(tuple);
    }
    // The block that carries a function is the outermost one of that function; going further would
    // bring in symbols of the file.
    if (b->function != nullptr)
      break;
    b = b->superblock;
  }
  run_cleanups_to(mark);
}

// The frame at LEVEL, or NULL when the stack is shorter.
frame_node *frame_at_level(int level) {
  frame_node *frame = frame_current_innermost();
  // Level 0 is the innermost frame and takes no step; level 2 takes two.
  for (int i = 0; frame != nullptr && i < level; i++) {
    check_interrupt();
    frame = get_prev_frame(frame);
  }
  return frame;
}

}  // namespace

mi_command_result mi_cmd_stack_list_frames(char *, char **argv, int argc) {
  if (!target_has_stack())
    report_error("mi_cmd_stack_list_frames: No stack.");
  if (argc == 1 || argc > 2)
    report_error("mi_cmd_stack_list_frames: Usage: [FRAME_LOW FRAME_HIGH]");
  // Without operands both bounds are -1, which means the whole stack. A negative low starts at
  // frame 0, and a high of -1 runs to the end. atoi turns text that isn't a number into 0.
  int low = argc == 2 ? std::atoi(argv[0]) : -1;
  int high = argc == 2 ? std::atoi(argv[1]) : -1;
  int level = low < 0 ? 0 : low;
  frame_node *frame = frame_at_level(level);
  if (frame == nullptr)
    report_error("mi_cmd_stack_list_frames: Not enough frames in stack.");
  cleanup_entry *list = uiout_open_list_with_cleanup(uiout, "stack");
  for (; frame != nullptr && (level <= high || high == -1); level++) {
    check_interrupt();
    frame_info_print(frame, frame_level_of(frame), PRINT_LOCATION_AND_ADDRESS, 0);
    frame = get_prev_frame(frame);
  }
  run_cleanups_to(list);
  // The list is closed before the error is raised. With three frames, the range 1 to 2 ends with
  // level 3 above high and succeeds, while 1 to 5 ends with level 3 still within it and fails
  // after printing frames 1 and 2.
  if (frame == nullptr && level <= high)
    report_error("mi_cmd_stack_list_frames: Not enough frames in stack.");
  return MI_CMD_DONE;
}

mi_command_result mi_cmd_stack_info_depth(char *, char **argv, int argc) {
  if (!target_has_stack())
    report_error("mi_cmd_stack_info_depth: No stack.");
  if (argc > 1)
    report_error("mi_cmd_stack_info_depth: Usage: [MAX_DEPTH]");
  // The limit spares a front end the full walk: with ten frames and a limit of 3 the loop stops
  // after three and reports 3. A missing or negative limit counts them all.
  int max = argc == 1 ? std::atoi(argv[0]) : -1;
  int depth = 0;
  for (frame_node *f = frame_current_innermost(); f != nullptr && (max < 0 || depth < max);
       f = get_prev_frame(f)) {
    check_interrupt();
    depth++;
  }
  uiout_put_int_field(uiout, "depth", depth);
  return MI_CMD_DONE;
}

mi_command_result mi_cmd_stack_list_args(char *, char **argv, int argc) {
  if (argc != 1 && argc != 3)
    report_error("mi_cmd_stack_list_args: Usage: PRINT_VALUES [FRAME_LOW FRAME_HIGH]");
  int print_values = std::atoi(argv[0]);
  // The range works as in mi_cmd_stack_list_frames, but follows PRINT_VALUES, so the bounds are
  // the second and third operands.
  int low = argc == 3 ? std::atoi(argv[1]) : -1;
  int high = argc == 3 ? std::atoi(argv[2]) : -1;
  int level = low < 0 ? 0 : low;
  frame_node *frame = frame_at_level(level);
  if (frame == nullptr)
    report_error("mi_cmd_stack_list_args: Not enough frames in stack.");
  cleanup_entry *list = uiout_open_list_with_cleanup(uiout, "stack-args");
  for (; frame != nullptr && (level <= high || high == -1); level++) {
    check_interrupt();
    cleanup_entry *tuple = uiout_open_tuple_with_cleanup(uiout, "frame");
    uiout_put_int_field(uiout, "level", frame_level_of(frame));
    // Writes its own "args" list inside this frame's tuple and closes it before returning, so the
    // tuple is innermost again when its cleanup runs.
    mi_list_frame_symbols(false, print_values, frame);
    run_cleanups_to(tuple);
    frame = get_prev_frame(frame);
  }
  run_cleanups_to(list);
  if (frame == nullptr && level <= high)
    report_error("mi_cmd_stack_list_args: Not enough frames in stack.");
  return MI_CMD_DONE;
}

mi_command_result mi_cmd_stack_list_locals(char *, char **argv, int argc) {
  if (argc != 1)
    report_error("mi_cmd_stack_list_locals: Usage: PRINT_VALUES");
  // Covers the selected frame only, so the answer depends on an earlier frame selection.
  mi_list_frame_symbols(true, std::atoi(argv[0]), get_selected_frame());
  return MI_CMD_DONE;
}

mi_command_result mi_cmd_stack_select_frame(char *, char **argv, int argc) {
  if (!target_has_stack())
    report_error("mi_cmd_stack_select_frame: No stack.");
  if (argc > 1)
    report_error("mi_cmd_stack_select_frame: Usage: [FRAME_SPEC]");
  // Without an operand the frame specification is null.
  frame_command_select(argc == 0 ? nullptr : argv[0], 1);
  return MI_CMD_DONE;
}
