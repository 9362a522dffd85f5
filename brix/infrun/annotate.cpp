// Annotations for front ends: markers written into the normal output as
// lines of their own, a newline, two 0x1A characters and a word, at the
// annotation levels of the "annotate" setting.
#include "brix/infrun/infrun.h"
#include "brix/pager.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/values/values.h"

// Writes marker lines into the debugger's output so that a front end can follow what is printed
// and which state has gone stale. Functions that emit a fixed word hand it to a small helper that
// tests annotation_level, and those with arguments make the same test and format the line
// themselves. Many markers come in begin and end pairs around ordinary output, so the caller's
// order of calls gives the stream its structure. The hooks and ignore_count_changed tie breakpoint
// changes to the breakpoints-invalid marker, which is written at once for a deletion or
// modification and held back until the stop for ignore counts.
void (*breakpoint_create_hook)(breakpoint_entry *b);
void (*breakpoint_delete_hook)(breakpoint_entry *b);
void (*breakpoint_modify_hook)(breakpoint_entry *b);

namespace {

// Nonzero while a lowered ignore count has yet to be announced. It is a flag and not a count, so
// three breakpoints whose ignore counts drop in one stop lead to a single breakpoints-invalid
// marker.
int ignore_count_changed;

// A marker without arguments, through the pager.
void marker(const char *word) { print_paged("\n\032\032%s\n", word); }

// Used for markers that belong to level 2 and to higher levels as well. At level 3 these still
// appear, while those sent through exactly_two do not.
void above_one(const char *word) {
  if (annotation_level > 1)
    marker(word);
}

// The test is for equality, so raising the level to 3 turns these markers off. Moving a word
// between this helper and above_one changes what front ends at level 3 receive.
void exactly_two(const char *word) {
  if (annotation_level == 2)
    marker(word);
}

// Unpaged, the terminal given back to the debugger first.
void unpaged_marker(const char *word) {
  // These markers can be due while the inferior holds the terminal, so it has to be taken back
  // before anything is written.
  target_terminal_ours();
  print_raw("\n\032\032%s\n", word);
}

// Adapts breakpoints_changed_note to the hook signature. The entry is ignored because the marker
// carries no breakpoint number and tells the front end to read the whole table again.
void breakpoints_invalid_hook(breakpoint_entry *) { breakpoints_changed_note(); }

}  // namespace

// Tells a front end whether a value can be followed as a pointer: "*" for yes, "-" for no. A
// typedef of int * gives "*", while int, void * and a null type give "-". The result is a string
// literal, so the caller must not free it.
const char *annotation_value_flag(type_node *type) {
  if (type == nullptr)
    return "-";
  // Typedefs are peeled from the type here and from its target below. Without that, a named
  // pointer type would give "-", and a pointer to a typedef of void would give "*".
  type = type_resolve_typedef(type);
  if (type_code_of(type) != TYPE_CODE_PTR)
    return "-";
  type_node *target = type_target_of(type);
  if (target == nullptr || type_code_of(type_resolve_typedef(target)) == TYPE_CODE_VOID)
    return "-";
  return "*";
}

void breakpoints_changed_note() {
  if (annotation_level > 1)
    unpaged_marker("breakpoints-invalid");
  // Cleared whatever the level is, because a marker written now also covers an ignore count change
  // that was waiting for the next stop.
  ignore_count_changed = 0;
}

// Only records the change. annotation_emit_stopped turns it into a marker later, so the stop logic
// can call this in the middle of its walk without writing output.
void ignore_count_change_note() {
  if (annotation_level > 1)
    ignore_count_changed = 1;
}

// The level is read once here, so raising it later has no effect on the hooks until this runs
// again. If the level drops afterwards the hooks stay in place, but breakpoints_changed_note tests
// the level itself and writes nothing.
void annotation_hooks_install() {
  if (annotation_level > 1) {
    breakpoint_delete_hook = breakpoints_invalid_hook;
    breakpoint_modify_hook = breakpoints_invalid_hook;
  }
}

void annotation_emit_breakpoint(int number) {
  if (annotation_level > 1)
    print_paged("\n\032\032breakpoint %d\n", number);
}
void annotation_emit_catchpoint(int number) {
  if (annotation_level > 1)
    print_paged("\n\032\032catchpoint %d\n", number);
}
void annotation_emit_watchpoint(int number) {
  if (annotation_level > 1)
    print_paged("\n\032\032watchpoint %d\n", number);
}
void annotation_emit_starting() { above_one("starting"); }
void annotation_emit_stopped() {
  above_one("stopped");
  // The stopped marker goes out first and the delayed breakpoints-invalid marker follows it. The
  // flag is tested after the level, so a change recorded earlier stays pending if the level has
  // been lowered.
  if (annotation_level > 1 && ignore_count_changed) {
    ignore_count_changed = 0;
    breakpoints_changed_note();
  }
}
void annotation_emit_exited(int exit_code) {
  if (annotation_level > 1)
    print_paged("\n\032\032exited %d\n", exit_code);
}
void annotation_emit_signalled() { above_one("signalled"); }
void annotation_emit_signal() { above_one("signal"); }
void annotation_emit_signal_name() { exactly_two("signal-name"); }
void annotation_emit_signal_name_end() { exactly_two("signal-name-end"); }
void annotation_emit_signal_string() { exactly_two("signal-string"); }
void annotation_emit_signal_string_end() { exactly_two("signal-string-end"); }
void annotation_emit_frames_invalid() {
  if (annotation_level > 1)
    unpaged_marker("frames-invalid");
}
void annotation_emit_breakpoints_headers() { exactly_two("breakpoints-headers"); }
void annotation_emit_field(int column) {
  if (annotation_level == 2)
    print_paged("\n\032\032field %d\n", column);
}
void annotation_emit_breakpoints_table() { exactly_two("breakpoints-table"); }
void annotation_emit_record() { exactly_two("record"); }
void annotation_emit_breakpoints_table_end() { exactly_two("breakpoints-table-end"); }
void annotation_emit_field_begin(type_node *type) {
  if (annotation_level == 2)
    print_paged("\n\032\032field-begin %s\n", annotation_value_flag(type));
}
void annotation_emit_field_name_end() { exactly_two("field-name-end"); }
void annotation_emit_field_value() { exactly_two("field-value"); }
void annotation_emit_field_end() { exactly_two("field-end"); }
void annotation_emit_quit() { above_one("quit"); }
void annotation_emit_error() { above_one("error"); }
void annotation_emit_error_begin() {
  // Goes to the error stream, unlike annotation_emit_error, so that it lands directly ahead of the
  // message text it introduces.
  if (annotation_level > 1)
    stream_print_paged(brix_stderr, "\n\032\032error-begin\n");
}
// A pointer stored as history item 3 gives "value-history-begin 3 *", and an int gives
// "value-history-begin 3 -".
void annotation_emit_value_history_begin(int history_number, type_node *type) {
  if (annotation_level == 2)
    print_paged("\n\032\032value-history-begin %d %s\n", history_number,
                annotation_value_flag(type));
}
void annotation_emit_value_begin(type_node *type) {
  if (annotation_level == 2)
    print_paged("\n\032\032value-begin %s\n", annotation_value_flag(type));
}
void annotation_emit_value_history_value() { exactly_two("value-history-value"); }
void annotation_emit_value_history_end() { exactly_two("value-history-end"); }
void annotation_emit_value_end() { exactly_two("value-end"); }
void annotation_emit_display_begin() { exactly_two("display-begin"); }
void annotation_emit_display_number_end() { exactly_two("display-number-end"); }
void annotation_emit_display_format() { exactly_two("display-format"); }
void annotation_emit_display_expression() { exactly_two("display-expression"); }
void annotation_emit_display_expression_end() { exactly_two("display-expression-end"); }
void annotation_emit_display_value() { exactly_two("display-value"); }
void annotation_emit_display_end() { exactly_two("display-end"); }
void annotation_emit_arg_begin() { exactly_two("arg-begin"); }
void annotation_emit_arg_name_end() { exactly_two("arg-name-end"); }
void annotation_emit_arg_value(type_node *type) {
  if (annotation_level == 2)
    print_paged("\n\032\032arg-value %s\n", annotation_value_flag(type));
}
void annotation_emit_arg_end() { exactly_two("arg-end"); }

void annotation_emit_source(const char *file_name, int line, int character, int mid_statement,
                            jorb_vma pc) {
  // Above level 1 the line opens with a newline and the word "source". At lower levels it has
  // neither, and the two 0x1A characters stand directly before the file name, a form that a front
  // end must parse separately.
  if (annotation_level > 1)
    print_paged("\n\032\032source ");
  else
    print_paged("\032\032");
  print_paged("%s:%d:%d:%s:0x%s\n", file_name, line, character, mid_statement ? "middle" : "beg",
              address_hex_unpadded(pc));
}

void annotation_emit_frame_begin(int level, jorb_vma pc) {
  if (annotation_level == 2)
    print_paged("\n\032\032frame-begin %d 0x%s\n", level, address_hex_unpadded(pc));
}
void annotation_emit_function_call() { exactly_two("function-call"); }
void annotation_emit_signal_handler_caller() { exactly_two("signal-handler-caller"); }
void annotation_emit_frame_address() { exactly_two("frame-address"); }
void annotation_emit_frame_address_end() { exactly_two("frame-address-end"); }
void annotation_emit_frame_function_name() { exactly_two("frame-function-name"); }
void annotation_emit_frame_args() { exactly_two("frame-args"); }
void annotation_emit_frame_source_begin() { exactly_two("frame-source-begin"); }
void annotation_emit_frame_source_file() { exactly_two("frame-source-file"); }
void annotation_emit_frame_source_file_end() { exactly_two("frame-source-file-end"); }
void annotation_emit_frame_source_line() { exactly_two("frame-source-line"); }
void annotation_emit_frame_source_end() { exactly_two("frame-source-end"); }
void annotation_emit_frame_end() { exactly_two("frame-end"); }
// The flag describes the element type and not the array, so a front end learns once, before the
// elements, whether they can be followed as pointers.
void annotation_emit_array_section_begin(int index, type_node *element_type) {
  if (annotation_level == 2)
    print_paged("\n\032\032array-section-begin %d %s\n", index,
                annotation_value_flag(element_type));
}
void annotation_emit_elt_rep(unsigned repeats) {
  if (annotation_level == 2)
    print_paged("\n\032\032elt-rep %u\n", repeats);
}
void annotation_emit_elt_rep_end() { exactly_two("elt-rep-end"); }
void annotation_emit_elt() { exactly_two("elt"); }
void annotation_emit_array_section_end() { exactly_two("array-section-end"); }
