// Interpreters: named records with their own output builder and a table of
// operations; one is current.  The console interpreter is registered here;
// machine-interface interpreters register through the same calls.
#pragma once

struct ui_out_builder;
struct command_element;

struct interpreter_operations {
  void *(*init)();
  int (*resume)(void *data);
  int (*suspend)(void *data);
  int (*exec)(void *data, const char *command);
  int (*prompt_shown)(void *data);
  void (*command_loop)(void *data);
};

struct interpreter_record {
  char *name;
  interpreter_record *next;
  void *data;
  int inited;
  ui_out_builder *interpreter_out;
  const interpreter_operations *procs;
  int quiet;
};

// The console interpreter's builder, over brix_stdout.
extern ui_out_builder *console_builder;
// Run after every "set" of a setting when an interface installs it.
extern void (*set_notification_hook)(command_element *c);

interpreter_record *interpreter_new(const char *name, void *data, ui_out_builder *builder,
                                    const interpreter_operations *operations);
void interp_add(interpreter_record *record);
interpreter_record *interp_lookup(const char *name);
int interpreter_set(interpreter_record *record);
ui_out_builder *interpreter_builder(interpreter_record *record);
int current_interpreter_is(const char *name);
int current_interpreter_shows_prompt();
int interpreter_is_quiet(interpreter_record *record);
int interpreter_set_quiet(interpreter_record *record, int quiet);
int interpreter_can_exec(interpreter_record *record);
int interpreter_exec(interpreter_record *record, const char *command);
void run_interpreter_command_loop();
void reset_interface_hooks();

void init_interpreter_module();
void init_console_interpreter();
