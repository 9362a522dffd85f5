// The output builder's plain-text operations: fields as text on a stream,
// table columns padded to their headers.
#include "brix/cli/cli-output.h"

#include <cstring>

#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"

namespace {

// Renders the structured output builder's calls as plain text on one stream, which is kept with
// the redirect state in the cli_out_data that cli_out_new hands to the builder. The builder
// reaches the operations through the cli_operations table, and integer, skipped and header fields
// all end in cli_field_string, where the padding is done. A table with no rows sets
// suppress_output in cli_table_begin, which silences the printing operations until cli_table_end
// clears it.
struct cli_out_data {
  ui_file_object *stream;
  ui_file_object *saved_stream;
  int suppress_output;
};

cli_out_data *cli_data(ui_out_builder *b) { return static_cast<cli_out_data *>(uiout_data(b)); }

void put_separator(ui_out_builder *b) { stream_puts_paged(" ", cli_data(b)->stream); }

// Pads STRING to WIDTH; longer text is printed whole, not cut. With width 10, "abc" leaves 7
// blanks: centred, 4 go before and 3 after. The separator comes on top of WIDTH, so "abc" takes 11
// characters in that column. With ui_noalign there is neither padding nor separator, and a null
// STRING gets no padding either.
void cli_field_string(ui_out_builder *b, int, int width, ui_align alignment, const char *,
                      const char *string) {
  cli_out_data *d = cli_data(b);
  if (d->suppress_output)
    return;
  int before = 0;
  int after = 0;
  if (alignment != ui_noalign && string != nullptr) {
    int padding = width - int(std::strlen(string));
    if (padding > 0) {
      switch (alignment) {
        case ui_right: before = padding; break;
        case ui_left: after = padding; break;
        case ui_center:
          after = padding / 2;
          before = padding - after;
          break;
        default: break;
      }
    }
  }
  stream_put_spaces_paged(before, d->stream);
  if (string != nullptr)
    stream_print_paged(d->stream, "%s", string);
  stream_put_spaces_paged(after, d->stream);
  if (alignment != ui_noalign)
    put_separator(b);
}

void cli_table_begin(ui_out_builder *b, int, int rows, const char *) {
  cli_out_data *d = cli_data(b);
  // A row count of exactly 0 silences the table. For other counts the flag must already be clear,
  // so an empty table has to be ended before the next non-empty one begins.
  if (rows == 0)
    d->suppress_output = 1;
  else if (d->suppress_output != 0)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", "cli_table_begin",
                          "data->suppress_output == 0");
}

void cli_table_body(ui_out_builder *b) {
  if (cli_data(b)->suppress_output)
    return;
  uiout_put_text(b, "\n");
}

void cli_table_end(ui_out_builder *b) { cli_data(b)->suppress_output = 0; }

void cli_table_header(ui_out_builder *b, int width, ui_align alignment, const char *,
                      const char *header_text) {
  if (cli_data(b)->suppress_output)
    return;
  cli_field_string(b, 0, width, alignment, nullptr, header_text);
}

void cli_begin(ui_out_builder *, ui_out_type, int, const char *) {}
void cli_end(ui_out_builder *, ui_out_type, int) {}

void cli_field_int(ui_out_builder *b, int number, int width, ui_align alignment, const char *name,
                   int value) {
  if (cli_data(b)->suppress_output)
    return;
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  cli_field_string(b, number, width, alignment, name, text);
}

// Sends an empty string through the normal padding, so the columns after a skipped field stay
// lined up.
void cli_field_skip(ui_out_builder *b, int number, int width, ui_align alignment,
                    const char *name) {
  if (cli_data(b)->suppress_output)
    return;
  cli_field_string(b, number, width, alignment, name, "");
}

// The width is ignored here: the formatted text goes straight to the stream without being
// measured, so an aligned field gets its separator but no padding.
void cli_field_formatted(ui_out_builder *b, int, int, ui_align alignment, const char *,
                         const char *format, std::va_list args) {
  cli_out_data *d = cli_data(b);
  if (d->suppress_output)
    return;
  stream_vprint_paged(d->stream, format, args);
  if (alignment != ui_noalign)
    put_separator(b);
}

void cli_spaces(ui_out_builder *b, int count) {
  cli_out_data *d = cli_data(b);
  if (d->suppress_output)
    return;
  stream_put_spaces_paged(count, d->stream);
}

void cli_text(ui_out_builder *b, const char *string) {
  cli_out_data *d = cli_data(b);
  if (d->suppress_output)
    return;
  stream_puts_paged(string, d->stream);
}

void cli_message(ui_out_builder *b, int verbosity, const char *format, std::va_list args) {
  cli_out_data *d = cli_data(b);
  if (d->suppress_output)
    return;
  if (uiout_verbosity(b) >= verbosity)
    stream_vprint_raw(d->stream, format, args);
}

void cli_wrap_hint(ui_out_builder *b, const char *indent) {
  if (cli_data(b)->suppress_output)
    return;
  mark_wrap_point(indent);
}

void cli_flush(ui_out_builder *b) { stream_flush(cli_data(b)->stream); }

// A non-null STREAM is installed and the current one kept in saved_stream; null puts the kept one
// back, or does nothing if none is kept. Only one level is remembered.
int cli_redirect(ui_out_builder *b, ui_file_object *stream) {
  cli_out_data *d = cli_data(b);
  if (stream != nullptr) {
    d->saved_stream = d->stream;
    d->stream = stream;
  } else if (d->saved_stream != nullptr) {
    d->stream = d->saved_stream;
    d->saved_stream = nullptr;
  }
  return 0;
}

// The entries are positional, so their order must match the members of ui_out_operations.
const ui_out_operations cli_operations = {
    cli_table_begin, cli_table_body, cli_table_end, cli_table_header, cli_begin,
    cli_end,         cli_field_int,  cli_field_skip, cli_field_string, cli_field_formatted,
    cli_spaces,      cli_text,       cli_message,    cli_wrap_hint,    cli_flush,
    cli_redirect,    0,
};

}  // namespace

ui_out_builder *cli_out_new(ui_file_object *stream) {
  auto *d = static_cast<cli_out_data *>(checked_alloc(sizeof(cli_out_data)));
  *d = cli_out_data{stream, nullptr, 0};
  return uiout_create(&cli_operations, d, ui_source_list);
}

void cli_out_delete(ui_out_builder *builder) {
  // The data is reached through the builder, so it has to be freed before the builder goes.
  checked_free(uiout_data(builder));
  uiout_delete(builder);
}

ui_file_object *cli_out_set_stream(ui_out_builder *builder, ui_file_object *stream) {
  cli_out_data *d = cli_data(builder);
  ui_file_object *old = d->stream;
  d->stream = stream;
  return old;
}

void init_cli_output_module() {}
