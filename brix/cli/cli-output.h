// The plain-text implementation of the structured output builder: fields
// become text on a stream, table columns are padded to their header widths,
// and a table with no rows prints nothing.
#pragma once

struct ui_file_object;
struct ui_out_builder;

ui_out_builder *cli_out_new(ui_file_object *stream);
// Frees a builder made by cli_out_new (the stream stays).
void cli_out_delete(ui_out_builder *builder);
// Installs STREAM and returns the previous one.
ui_file_object *cli_out_set_stream(ui_out_builder *builder, ui_file_object *stream);

// The initialiser list's entry for this module: nothing to register.
void init_cli_output_module();
