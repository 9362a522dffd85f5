// Showing frames: one frame's location line (level, address, function,
// arguments, source position), optionally its source line, and the
// backtrace, all through the structured-output builder.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/command-table.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

namespace {

// Turns a frame into text or structured records. A backtrace command is parsed for its qualifier
// and count, then walks outward from the innermost frame and hands each one to frame_info_print,
// which handles dummy and signal frames itself and passes ordinary ones to frame_line_print and on
// to frame_args_print. Output goes to the shared uiout builder, whose open tuples and lists are
// closed through the cleanup chain, so an error halfway still leaves the nesting balanced.
// Callbacks run under error catchers, and the frame cache generation is read before such a call so
// that a failure can be checked against it.
void quit_check() {
  if (quit_request_flag)
    raise_quit();
}

// Register and computed arguments count here too, but only LOC_ARG and LOC_REF_ARG take part in
// the stack word accounting of frame_args_print.
bool is_argument_class(int c) {
  return c == LOC_ARG || c == LOC_REF_ARG || c == LOC_REGPARM || c == LOC_REGPARM_ADDR ||
         c == LOC_LOCAL_ARG || c == LOC_BASEREG_ARG || c == LOC_COMPUTED_ARG;
}

// Bundles the parameters of frame_args_print, because the error catcher passes its callback a
// single untyped pointer.
struct args_request {
  symbol *function;
  frame_node *frame;
  ui_file_object *stream;
};

// Returns 1 on success because frame_line_print takes a 0 from call_catching_errors as the sign
// that an error was caught.
int print_args_stub(void *argument) {
  auto *r = static_cast<args_request *>(argument);
  // Stays -1 when the architecture cannot tell how many argument words there are; frame_args_print
  // then stops after the named arguments.
  int count = -1;
  if (brixarch_frame_num_args_p(current_brixarch)) {
    count = brixarch_frame_num_args(current_brixarch, r->frame);
    if (!(count >= 0))
      report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", __func__,
                            "numargs >= 0");
  }
  frame_args_print(r->function, r->frame, count, r->stream);
  return 1;
}

// The function shown for a frame: the function symbol, unless the minimal
// symbol at the address starts after the function's block.
const char *frame_function_name(frame_node *frame, int *language) {
  symbol *function = function_symbol_for_pc(frame_pc_in_block(frame));
  msymbol *m = msymbol_at_pc(frame_pc_in_block(frame));
  if (function != nullptr) {
    // A minimal symbol that starts later is the closer match. With a function block at 0x1000 and
    // a minimal symbol at 0x1040, an address of 0x1050 is shown under the minimal symbol's name.
    if (m != nullptr && m->ginfo.value.address > function->ginfo.value.block->start) {
      *language = m->ginfo.language;
      return m->ginfo.name;
    }
    *language = function->ginfo.language;
    return symbol_display_name(&function->ginfo);
  }
  if (m != nullptr) {
    *language = m->ginfo.language;
    return m->ginfo.name;
  }
  return nullptr;
}

// Returns 0 on success, since stack_frame_print_guarded treats only a negative result as a caught
// error.
int frame_print_caught(ui_out_builder *, void *argument) {
  auto *a = static_cast<std::pair<frame_node *, std::pair<int, int>> *>(argument);
  frame_info_print(a->first, a->second.first, a->second.second, 1);
  return 0;
}

command_element *backtrace_element;

void handle_backtrace(char *arguments, int from_terminal) {
  backtrace_command_parse(arguments, from_terminal);
}

}  // namespace

// Prints the named arguments from the function's block, then any further stack words the frame is
// known to hold as plain numbers. Without a function symbol nothing is printed, not even those
// extra words.
void frame_args_print(symbol *function, frame_node *frame, int count, ui_file_object *stream) {
  if (function == nullptr)
    return;
  block *b = function->ginfo.value.block;
  // The highest offset is where the unnamed words begin and the word count is how many the named
  // arguments used up. The -1 marks that no stack argument has been seen.
  int highest_offset = -1, words_printed = 0;
  bool first = true;
  dict_iterator it;
  for (symbol *sym = dict_iterator_begin(b->symbol_dict, &it); sym != nullptr;
       sym = dict_iterator_advance(&it)) {
    quit_check();
    int c = sym->addr_class;
    if (!is_argument_class(c))
      continue;
    if (c == LOC_ARG || c == LOC_REF_ARG) {
      int length = int(type_resolve_typedef(sym->type)->length);
      int offset = int(sym->ginfo.value.ivalue);
      // Sizes are rounded up to whole 4-byte words. A 4-byte argument at offset 8 ends at 12, and
      // a 2-byte one at offset 12 ends at 16; together they count as two words.
      int end = offset + ((length + 3) & ~3);
      if (end > highest_offset)
        highest_offset = end;
      words_printed += (length + 3) / 4;
    }
    symbol *shown = sym;
    if (sym->ginfo.name != nullptr && sym->ginfo.name[0] != '\0') {
      // The block may hold a second symbol of the same name. The value is read through the one the
      // lookup finds, unless that one lives in a register, while the printed name still comes from
      // the argument symbol.
      symbol *again = block_find_symbol(b, sym->ginfo.name, nullptr, DOMAIN_VAR);
      if (again != nullptr && again->addr_class != LOC_REGISTER)
        shown = again;
    }
    if (!first)
      uiout_put_text(uiout, ", ");
    first = false;
    uiout_hint_wrap(uiout, "    ");
    annotation_emit_arg_begin();
    cleanup_entry *tuple = uiout_open_tuple_with_cleanup(uiout, nullptr);
    ui_out_buffer *buffer = uiout_buffer_new(uiout);
    // Pushed after the tuple's cleanup, so running cleanups back to the tuple frees this buffer as
    // well as closing the tuple. The buffer serves first for the name and then for the value.
    push_cleanup_delete_uiout_buffer(buffer);
    print_symbol_name_paged(buffer->stream, symbol_display_name(&sym->ginfo), current_language, 3);
    uiout_put_stream_field(uiout, "name", buffer);
    annotation_emit_arg_name_end();
    uiout_put_text(uiout, "=");
    // An argument that cannot be read shows why in its place; the others
    // still print.
    struct request {
      symbol *shown;
      frame_node *frame;
      ui_out_buffer *buffer;
      bool unknown;
    } r{shown, frame, buffer, false};
    print_catching_errors(
        buffer->stream,
        [](void *argument) {
          auto *q = static_cast<request *>(argument);
          value_record *v = symbol_value_in_frame(q->shown, q->frame);
          if (v == nullptr) {
            q->unknown = true;
            return 1;
          }
          annotation_emit_arg_value(v->type);
          print_typed_contents(v->type, reinterpret_cast<const char *>(value_contents(v)),
                               v->inner_offset, 0, q->buffer->stream, 0, 0, 2, 0);
          return 1;
        },
        &r);
    if (r.unknown)
      uiout_put_text(uiout, "???");
    else
      uiout_put_stream_field(uiout, "value", buffer);
    run_cleanups_to(tuple);
    annotation_emit_arg_end();
  }
  if (count < 0)
    return;
  // Continues after the last named stack argument, or after the architecture's skipped area if
  // there was none.
  int offset = highest_offset >= 0 ? highest_offset : int(brixarch_frame_args_skip(current_brixarch));
  jorb_vma args_address = frame_args_address_of(frame);
  // A zero argument address is taken as unknown, so no raw words are read.
  if (args_address == 0)
    return;
  // With a count of 3 and two words already printed, one word is read, at the highest offset. If
  // the named arguments cover the count, the loop does not run.
  for (int i = 0; i < count - words_printed; i++, offset += 4) {
    quit_check();
    if (!first)
      stream_print_paged(stream, ", ");
    first = false;
    stream_print_paged(stream, "%ld", long(memory_read_signed(args_address + jorb_vma(offset), 4)));
  }
}

// Emits the fields in the order a reader sees them, with an annotation around each. A negative
// level leaves out the "#" number, while the annotation receives 0 in its place.
void frame_line_print(frame_node *frame, int level, int what, int print_args,
                      source_location sal) {
  int language = language_unknown;
  const char *name = frame_function_name(frame, &language);
  jorb_vma pc = get_frame_pc(frame);
  annotation_emit_frame_begin(level < 0 ? 0 : level, pc);
  cleanup_entry *tuple = uiout_open_tuple_with_cleanup(uiout, "frame");
  if (level >= 0) {
    uiout_put_text(uiout, "#");
    uiout_put_int_field_aligned(uiout, 2, ui_left, "level", level);
  }
  // The address is dropped when the pc is exactly at the start of its source line. For a line
  // starting at 0x1000, a pc of 0x1006 prints its address, as does any frame without a symbol
  // table.
  if (print_address_setting && (sal.symtab == nullptr || pc != sal.pc || what == 2)) {
    annotation_emit_frame_address();
    uiout_put_address_field(uiout, "addr", pc);
    annotation_emit_frame_address_end();
    uiout_put_text(uiout, " in ");
  }
  annotation_emit_frame_function_name();
  if (name != nullptr) {
    ui_out_buffer *buffer = uiout_buffer_new(uiout);
    cleanup_entry *b = push_cleanup_delete_uiout_buffer(buffer);
    (void)language;
    print_symbol_name_paged(buffer->stream, name, current_language, 2);
    uiout_put_stream_field(uiout, "func", buffer);
    // Frees the name buffer at once but keeps the frame tuple open, because its cleanup was pushed
    // earlier.
    run_cleanups_to(b);
  } else {
    uiout_put_string_field(uiout, "func", "??");
  }
  uiout_hint_wrap(uiout, "   ");
  annotation_emit_frame_args();
  uiout_put_text(uiout, " (");
  if (print_args) {
    cleanup_entry *list = uiout_open_list_with_cleanup(uiout, "args");
    // The function symbol is looked up separately from the printed name. If it is null, the
    // parentheses stay empty.
    args_request r = {frame_function_symbol(frame), frame, brix_stdout};
    unsigned generation = frame_cache_generation();
    // An error among the arguments does not stop the line: the list is closed below and the source
    // position still follows, provided frames_kept_or_error returns.
    if (call_catching_errors(print_args_stub, &r, nullptr, RETURN_MASK_ALL) == 0)
      frames_kept_or_error(generation);
    run_cleanups_to(list);
    quit_check();
  }
  uiout_put_text(uiout, ")");
  if (sal.symtab != nullptr && sal.symtab->filename != nullptr) {
    annotation_emit_frame_source_begin();
    uiout_hint_wrap(uiout, "   ");
    uiout_put_text(uiout, " at ");
    annotation_emit_frame_source_file();
    uiout_put_string_field(uiout, "file", sal.symtab->filename);
    annotation_emit_frame_source_file_end();
    uiout_put_text(uiout, ":");
    annotation_emit_frame_source_line();
    uiout_put_int_field(uiout, "line", sal.line);
    annotation_emit_frame_source_end();
  }
  run_cleanups_to(tuple);
  uiout_put_text(uiout, "\n");
}

// Chooses between a location line, a source line or both according to what, and updates the
// current source location and the default breakpoint location as side effects.
void frame_info_print(frame_node *frame, int level, int what, int print_args) {
  int type = get_frame_type(frame);
  jorb_vma pc = get_frame_pc(frame);
  // These frames get a fixed label instead of a function name and return early, so they leave the
  // source and breakpoint defaults untouched.
  if (type == DUMMY_FRAME || type == SIGTRAMP_FRAME) {
    cleanup_entry *tuple = uiout_open_tuple_with_cleanup(uiout, "frame");
    annotation_emit_frame_begin(level < 0 ? 0 : level, pc);
    if (level >= 0) {
      uiout_put_text(uiout, "#");
      uiout_put_int_field_aligned(uiout, 2, ui_left, "level", level);
    }
    // The address of a special frame appears only in machine mode; the console line shows just the
    // label.
    if (uiout_is_machine_mode(uiout)) {
      annotation_emit_frame_address();
      uiout_put_address_field(uiout, "addr", pc);
      annotation_emit_frame_address_end();
    }
    if (type == DUMMY_FRAME) {
      annotation_emit_function_call();
      uiout_put_string_field(uiout, "func", "<function called from brix>");
    } else {
      annotation_emit_signal_handler_caller();
      uiout_put_string_field(uiout, "func", "<signal handler called>");
    }
    uiout_put_text(uiout, "\n");
    annotation_emit_frame_end();
    run_cleanups_to(tuple);
    return;
  }
  source_location sal = frame_source_location(frame);
  // Without a symbol table there is no source line to print, so the location line appears whatever
  // was asked for.
  if (what == PRINT_LOCATION || what == PRINT_SOURCE_AND_LOCATION ||
      what == PRINT_LOCATION_AND_ADDRESS || sal.symtab == nullptr)
    frame_line_print(frame, level, what, print_args, sal);
  if (sal.symtab != nullptr) {
    source_location current = sal;
    source_set_current_location(current);
  }
  if ((what == PRINT_SOURCE_LINE || what == PRINT_SOURCE_AND_LOCATION) && sal.symtab != nullptr) {
    // Only a bare source line needs the address in front of it; with PRINT_SOURCE_AND_LOCATION the
    // location line above has already dealt with it.
    int mid_statement = what == PRINT_SOURCE_LINE && pc != sal.pc;
    if (annotation_level > 0) {
      source_annotate_line(sal.symtab, sal.line, mid_statement, pc);
    } else {
      if (print_address_setting && mid_statement) {
        uiout_put_address_field(uiout, "addr", pc);
        uiout_put_text(uiout, "\t");
      }
      source_print_lines(sal.symtab, sal.line, sal.line + 1, 0);
    }
    int first = sal.line - source_lines_per_listing() / 2;
    source_location listing = sal;
    listing.line = first < 1 ? 1 : first;
    source_set_current_location(listing);
  }
  // Backtraces print with PRINT_LOCATION, so walking the stack does not move the default
  // breakpoint location.
  if (what != PRINT_LOCATION)
    breakpoint_default_location_set(1, pc, sal.symtab, sal.line);
  annotation_emit_frame_end();
  stream_flush(brix_stdout);
}

// Prints one frame so that an error ends here instead of in the caller, unless
// frames_kept_or_error raises its own.
void stack_frame_print_guarded(frame_node *frame, int level, int what) {
  std::pair<frame_node *, std::pair<int, int>> a = {frame, {level, what}};
  unsigned generation = frame_cache_generation();
  if (catch_exceptions(uiout, frame_print_caught, &a, nullptr, RETURN_MASK_ALL) < 0)
    frames_kept_or_error(generation);
}

void frame_select_and_print(frame_node *frame) {
  // The selection changes before anything is printed, so it stands even if the printing fails. A
  // null frame clears the selection and prints nothing.
  selected_frame_set(frame);
  if (frame != nullptr)
    stack_frame_print_guarded(frame, frame_level_of(frame), PRINT_SOURCE_AND_LOCATION);
}

void stack_frame_show_hook(frame_node *) {}

// A null count prints every frame, a positive one the innermost frames and a negative one the
// outermost. A count of zero prints no frame at all.
void backtrace_print(const char *count_text, int with_locals, int from_terminal) {
  if (!target_has_stack())
    report_error(_("No stack."));
  frame_node *start = frame_current_innermost();
  int count = -1;
  bool limited = false;
  if (count_text != nullptr) {
    count = int(eval_text_as_integer(count_text));
    limited = true;
    if (count < 0) {
      // Only the outermost -COUNT frames: walk to the end once.
      std::vector<frame_node *> all;
      for (frame_node *f = start; f != nullptr; f = get_prev_frame(f))
        all.push_back(f);
      // Widened to 64 bits before negating, because the negation of the smallest int does not fit
      // in an int.
      std::size_t wanted = std::size_t(-std::int64_t(count));
      // With five frames and a count of -2, printing starts at index 3 and shows levels 3 and 4.
      // If fewer frames exist than were asked for, the start stays at the innermost.
      if (all.size() > wanted)
        start = all[all.size() - wanted];
      // The chosen start already leaves the right number of frames, so the loop runs to the end of
      // the stack.
      limited = false;
    }
  }
  frame_node *f = start;
  for (int printed = 0; f != nullptr && (!limited || printed < count); printed++) {
    quit_check();
    frame_info_print(f, frame_level_of(f), PRINT_LOCATION, 1);
    if (with_locals)
      frame_locals_print(f, 1, brix_stdout);
    // Also fetched after the last wanted frame, which is how the code below knows whether more
    // frames follow.
    f = get_prev_frame(f);
  }
  if (f != nullptr && limited && from_terminal)
    print_paged(_("(More stack frames follow...)\n"));
}

// Finds the "full" qualifier anywhere among the words and passes the rest on as the count.
void backtrace_command_parse(const char *arguments, int from_terminal) {
  if (arguments == nullptr) {
    backtrace_print(nullptr, 0, from_terminal);
    return;
  }
  std::vector<std::string> words = split_words(arguments, white_space);
  int full = -1;
  for (std::size_t k = 0; k < words.size(); k++) {
    std::string lower;
    for (char c : words[k])
      lower += char(std::tolower(static_cast<unsigned char>(c)));
    // Any prefix in any case counts, so "f" and "FU" both work. Only the first match is taken; a
    // later one stays in the count text.
    if (full < 0 && !lower.empty() && std::strncmp("full", lower.c_str(), lower.size()) == 0)
      full = int(k);
  }
  if (full < 0) {
    backtrace_print(arguments, 0, from_terminal);
    return;
  }
  std::string rest;
  for (std::size_t k = 0; k < words.size(); k++)
    if (int(k) != full)
      rest += words[k] + " ";
  // "full -3" leaves "-3 " as the count, while "full" alone leaves nothing and becomes a null
  // count, meaning all frames.
  backtrace_print(rest.empty() ? nullptr : rest.c_str(), 1, from_terminal);
}

// Registers the backtrace command before the aliases that refer to it by name, then the other
// stack commands.
void stack_module_init() {
  backtrace_element = register_top_command(
      "backtrace", class_stack, handle_backtrace,
      "Print backtrace of all stack frames, or innermost COUNT frames.\n"
      "With a negative argument, print outermost -COUNT frames.\n"
      "Use of the 'full' qualifier also prints the values of the local variables.\n");
  register_top_alias("bt", "backtrace", class_stack, 0);
  register_top_alias("where", "backtrace", class_aliases, 0);
  stack_commands_register();
}
