// The machine-interface implementation of the structured output builder:
// fields become name="value" pairs, groups become {...} or [...], and the
// text collects in memory until the executor writes it behind a record.
#include <cstdio>
#include <string>

#include "brix/mi/mi.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"

namespace {

// Collects structured output as protocol text in a memory stream that belongs to one builder and
// is reached through the builder's data pointer. Calls arrive through the operations table, and
// groups, fields and tables all come down to a separator, an optional name and a quoted or
// bracketed value. One flag shared by these calls decides where commas go, so each group must be
// closed with the kind it was opened with. The text stays in memory until mi_builder_put copies it
// out and empties the buffer.
struct mi_builder_state {
  int separator_suppressed;
  int version;
  ui_file_object *buffer;
};

mi_builder_state *state(ui_out_builder *b) { return static_cast<mi_builder_state *>(uiout_data(b)); }

void put(ui_out_builder *b, const std::string &text) {
  stream_write_bytes(state(b)->buffer, text.data(), long(text.size()));
}

// The first member of a group has no comma before it; everything else has.
void mi_put_separator(ui_out_builder *b) {
  // The flag covers one member: opening a group sets it, the first member clears it without
  // writing, the second writes the comma. A new builder starts at 0, so even the first top-level
  // field gets a comma and can directly follow a record head such as "^done".
  mi_builder_state *s = state(b);
  if (s->separator_suppressed)
    s->separator_suppressed = 0;
  else
    put(b, ",");
}

void put_name(ui_out_builder *b, const char *name) {
  if (name != nullptr)
    put(b, std::string(name) + "=");
}

void mi_open_group(ui_out_builder *b, const char *name, ui_out_type kind) {
  if (kind != ui_out_type_tuple && kind != ui_out_type_list)
    report_internal_error(__FILE_NAME__, __LINE__, "bad switch");
  // The comma separates the group from its own siblings, so it must be settled before the flag is
  // set for the group's first member.
  mi_put_separator(b);
  state(b)->separator_suppressed = 1;
  put_name(b, name);
  put(b, kind == ui_out_type_tuple ? "{" : "[");
}

void mi_close_group(ui_out_builder *b, ui_out_type kind) {
  if (kind != ui_out_type_tuple && kind != ui_out_type_list)
    report_internal_error(__FILE_NAME__, __LINE__, "bad switch");
  put(b, kind == ui_out_type_tuple ? "}" : "]");
  // Matters for an empty group, where no member has cleared the flag: after "args=[]" the next
  // sibling still needs its comma.
  state(b)->separator_suppressed = 0;
}

void mi_field_string(ui_out_builder *b, int, int, ui_align, const char *name, const char *text) {
  mi_put_separator(b);
  put_name(b, name);
  std::string quoted = "\"";
  // A null text gives an empty string, name="", rather than no field.
  for (const char *p = text ? text : ""; *p; p++)
    quoted += escaped_char_text(*p, '"');
  quoted += '"';
  put(b, quoted);
}

void mi_field_int(ui_out_builder *b, int number, int width, ui_align alignment, const char *name,
                  int value) {
  // The longest 32-bit value, "-2147483648", takes 12 bytes with its terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  mi_field_string(b, number, width, alignment, name, text);
}

void mi_field_skip(ui_out_builder *b, int number, int width, ui_align alignment,
                   const char *name) {
  mi_field_string(b, number, width, alignment, name, "");
}

// Formatted fields are written as they come: their callers format
// addresses and numbers, which need no escaping.
void mi_field_formatted(ui_out_builder *b, int, int, ui_align, const char *name,
                        const char *format, std::va_list args) {
  mi_put_separator(b);
  put_name(b, name);
  put(b, "\"" + format_text_va(format, args) + "\"");
}

// Leaves two groups open, the table's tuple and the "hdr" list, for the column headers to fill:
// BreakpointTable={nr_rows="1",nr_cols="6",hdr=[ and so on. mi_table_body swaps the inner list for
// "body", and mi_table_end closes both.
void mi_table_begin(ui_out_builder *b, int columns, int rows, const char *table_id) {
  mi_open_group(b, table_id, ui_out_type_tuple);
  mi_field_int(b, 0, 0, ui_noalign, "nr_rows", rows);
  mi_field_int(b, 0, 0, ui_noalign, "nr_cols", columns);
  mi_open_group(b, "hdr", ui_out_type_list);
}

void mi_table_body(ui_out_builder *b) {
  mi_close_group(b, ui_out_type_list);
  mi_open_group(b, "body", ui_out_type_list);
}

void mi_table_end(ui_out_builder *b) {
  mi_close_group(b, ui_out_type_list);
  mi_close_group(b, ui_out_type_tuple);
}

void mi_table_header(ui_out_builder *b, int width, ui_align alignment, const char *column_name,
                     const char *header_text) {
  mi_open_group(b, nullptr, ui_out_type_tuple);
  mi_field_int(b, 0, 0, ui_noalign, "width", width);
  // The alignment goes out as the enum's number, for example alignment="-1".
  mi_field_int(b, 0, 0, ui_noalign, "alignment", alignment);
  mi_field_string(b, 0, 0, ui_noalign, "col_name", column_name);
  mi_field_string(b, 0, width, alignment, "column_heading", header_text);
  mi_close_group(b, ui_out_type_tuple);
}

void mi_begin(ui_out_builder *b, ui_out_type type, int, const char *id) { mi_open_group(b, id, type); }
void mi_end(ui_out_builder *b, ui_out_type type, int) { mi_close_group(b, type); }

// Spacing, plain text and messages are dropped, since loose words between fields would break the
// record's syntax.
void mi_spaces(ui_out_builder *, int) {}
void mi_text(ui_out_builder *, const char *) {}
void mi_message(ui_out_builder *, int, const char *, std::va_list) {}
void mi_wrap_hint(ui_out_builder *, const char *indent) { mark_wrap_point(indent); }
void mi_flush(ui_out_builder *b) { stream_flush(state(b)->buffer); }

// Filled by position, so the order must follow the members of ui_out_operations.
const ui_out_operations mi_builder_operations = {
    mi_table_begin, mi_table_body, mi_table_end,  mi_table_header, mi_begin,
    mi_end,         mi_field_int,  mi_field_skip, mi_field_string, mi_field_formatted,
    mi_spaces,      mi_text,       mi_message,    mi_wrap_hint,    mi_flush,
    nullptr,        1,
};

void write_to(void *destination, const char *bytes, long length) {
  stream_write_bytes(static_cast<ui_file_object *>(destination), bytes, length);
}

}  // namespace

ui_out_builder *mi_builder_new(int version) {
  auto *s = static_cast<mi_builder_state *>(checked_alloc(sizeof(mi_builder_state)));
  *s = mi_builder_state{0, version, open_memory_stream()};
  return uiout_create(&mi_builder_operations, s, 0);
}

void mi_builder_delete(ui_out_builder *builder) {
  // The state is reached through the builder, so the stream and the state go first and the builder
  // last.
  stream_delete(state(builder)->buffer);
  checked_free(state(builder));
  uiout_delete(builder);
}

void mi_builder_put(ui_out_builder *builder, ui_file_object *stream) {
  ui_file_object *buffer = state(builder)->buffer;
  stream_put(buffer, write_to, stream);
  // Without this the next record would repeat the text just written.
  stream_rewind(buffer);
}

void mi_builder_rewind(ui_out_builder *builder) { stream_rewind(state(builder)->buffer); }

int mi_builder_version(ui_out_builder *builder) { return state(builder)->version; }

void mi_put_quoted(ui_file_object *stream, const char *text, long length, int quote) {
  std::string quoted;
  if (quote != 0)
    quoted += '"';
  for (long i = 0; i < length; i++)
    quoted += escaped_char_text(text[i], quote);
  if (quote != 0)
    quoted += '"';
  stream_write_bytes(stream, quoted.data(), long(quoted.size()));
}

void init_mi_output_module() {}
