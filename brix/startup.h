// The debugger's entry point: options, global initialisation, the
// interpreter, init files, the file, directory, core and command-file
// options, and the outermost loop around the command loop.
#pragma once

struct startup_args {
  int argc;
  char **argv;
  int window_interface_wanted;
  const char *interpreter_name;
};

extern int event_loop_enabled;
extern int xdb_compat_enabled;
extern int dbx_compat_enabled;
extern int read_symbols_at_once;
extern int mapped_symbols_wanted;
extern int quiet_startup;
extern int skip_init_files;
extern int batch_mode;
extern int epoch_output_enabled;
extern int print_help;
extern int print_version;
extern int open_files_for_writing;
extern int args_mode;
extern int window_interface_wanted;
extern int annotation_level;
extern int report_time_statistics;
extern int report_space_statistics;
extern char *interpreter_name;
// Whether start-up may run the init file of the current directory; off
// unless the user's own init file turns it on.
extern int read_cwd_init_file;

extern const char *const brix_version;
extern const char *const brix_host_name;
extern const char *const brix_target_name;
extern const char *const init_file_name;

// Runs the debugger; returns only with the wrapper's status.
int brix_main(int argc, char **argv);
void print_usage_help(struct ui_file_object *stream);
