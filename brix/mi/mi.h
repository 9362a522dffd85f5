// The machine interface: the line protocol through which a front end drives
// the debugger.  A builder renders structured output as protocol text,
// console streams wrap ordinary output into prefixed records, every input
// line is parsed against a fixed command table and executed, and exactly
// one result record and a prompt answer it.
#pragma once

#include <cstdint>

struct ui_file_object;
struct ui_out_builder;

// --- The builder and record syntax ------------------------------------------------

ui_out_builder *mi_builder_new(int version);
void mi_builder_delete(ui_out_builder *builder);
// Writes what the builder holds to STREAM in one write and empties it.
void mi_builder_put(ui_out_builder *builder, ui_file_object *stream);
void mi_builder_rewind(ui_out_builder *builder);
int mi_builder_version(ui_out_builder *builder);
// Appends TEXT (LENGTH bytes) as a protocol string: between double quotes,
// with QUOTE escaped (0: no quotes written, nothing extra escaped).
void mi_put_quoted(ui_file_object *stream, const char *text, long length, int quote);
void init_mi_output_module();

// --- Console streams ----------------------------------------------------------------

ui_file_object *mi_console_stream_new(ui_file_object *raw, const char *prefix, int quote);

// --- The command table, the input parser and the option scanner -------------------

enum mi_command_result : int {
  MI_CMD_DONE = 0,
  MI_CMD_ERROR = 2,
  MI_CMD_CAUGHT_ERROR = 3,
  MI_CMD_QUIET = 4,
};

using mi_args_handler = mi_command_result (*)(char *arguments, int from_tty);
using mi_argv_handler = mi_command_result (*)(char *command, char **argv, int argc);

struct mi_command_entry {
  const char *name;
  const char *cli_format;
  mi_args_handler args_handler;
  mi_argv_handler argv_handler;
};

enum mi_input_kind : int { MI_INPUT_COMMAND = 0, MI_INPUT_CLI = 1 };

struct mi_parse_record {
  mi_input_kind kind;
  char *command;
  char *token;
  const mi_command_entry *entry;
  char *args;
  char **argv;
  int argc;
};

struct mi_option {
  const char *name;
  int code;
  int takes_argument;
};

void mi_command_table_build();
const mi_command_entry *mi_command_lookup(const char *name);
// NULL after writing a parse-error record to the raw stream.
mi_parse_record *mi_parse_line(const char *line);
void mi_parse_record_free(mi_parse_record *record);
int mi_getopt_long(const char *prefix, int argc, char **argv, const mi_option *options,
                   int *index, char **argument);
int mi_no_options_given(const char *prefix, int argc, char **argv);
void init_mi_command_table();

// --- Interpreters and the executor -----------------------------------------------------

// Every protocol record goes here: standard output.
extern ui_file_object *mi_raw_stream;
extern char *mi_error_text;
extern char *mi_current_token;
extern char *mi_saved_token;

void mi_execute_line(char *line, int from_tty);
void init_mi_interpreters();

// --- Command handlers, environment and register snapshot ---------------------------------

void mi_download_progress(const char *section, unsigned long sent, unsigned long size,
                          unsigned long total_sent, unsigned long total_size);
void mi_register_snapshot_init();
void init_mi_main_module();
void init_mi_environment_module();
