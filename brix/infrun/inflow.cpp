// What the program is started with (its argument text, environment and
// terminal), and the commands that show its state or end it: the args,
// environment, path and tty commands, info program, info terminal, kill.
#include <cstring>
#include <string>
#include <unistd.h>

#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/cli/completion.h"
#include "brix/cli/help.h"
#include "brix/cli/settings.h"
#include "brix/command-loop.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/remote/remote.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"

// Keeps the state a debugged program is started with and carries out the commands that change,
// show or end it. The environment is a NULL-terminated array of heap strings "NAME=value", copied
// from the debugger's own environment at registration and edited by the set, unset and path
// handlers, so edits never touch the debugger's environment. Arguments have two forms: a start-up
// vector that is kept as given, and a single text that is built from it when first asked for and
// then replaces it. The info and kill handlers work through target_current and the recorded stop
// state.
extern char **environ;

// Heap text that gets freed on replacement, so a literal must not be stored here. It may be null
// until program_args_text fills it in.
char *program_arg_text;
char *program_terminal_name;
env_block *inferior_environment;

namespace {

// A pending start-up vector. While the count is positive and the pointer set, it takes precedence
// over program_arg_text; every path that sets the text must clear both.
int arg_count;
char **arg_vector;

// The '=' test keeps a name from matching a longer one: PATH does not match "PATHEXT=x", where the
// character at index 4 is 'E'. Equal first n characters mean entry has at least n of them, so
// reading entry[n] stays within the string.
bool entry_is(const char *entry, const char *name) {
  std::size_t n = std::strlen(name);
  return std::strncmp(entry, name, n) == 0 && entry[n] == '=';
}

int entry_count(env_block *env) {
  int n = 0;
  while (env->entries[n] != nullptr)
    n++;
  return n;
}

// The argument is tested before the old name is freed, so a bare "tty" leaves the current setting
// intact.
void handle_tty_command(char *terminal, int) {
  if (terminal == nullptr)
    raise_missing_argument(_("terminal name for running target process"));
  checked_free(program_terminal_name);
  program_terminal_name = pool_copy_string(nullptr, terminal);
}

void handle_show_environment(char *name, int) {
  if (name != nullptr) {
    const char *value = environment_lookup(inferior_environment, name);
    if (value != nullptr)
      print_paged("%s = %s\n", name, value);
    else
      print_paged(_("Environment variable \"%s\" not defined.\n"), name);
    return;
  }
  for (char **e = env_block_entries(inferior_environment); *e != nullptr; e++)
    print_paged("%s\n", *e);
}

// Splits the argument at the first '=' or at the first space, whichever comes first, except that
// blanks directly before an '=' belong to the '='. "FOO=a b" gives FOO and "a b"; "FOO a=b" gives
// FOO and "a=b"; "FOO = a" gives FOO and "a".
void handle_set_environment(char *argument, int) {
  if (argument == nullptr)
    raise_missing_argument(_("environment variable and value"));
  char *equals = std::strchr(argument, '=');
  char *space = std::strchr(argument, ' ');
  char *separator = equals;
  if (space != nullptr && (equals == nullptr || space < equals)) {
    char *after = space;
    while (*after == ' ' || *after == '\t')
      after++;
    // If the first thing after the blanks is the '=' itself, after equals equals and the '=' stays
    // the separator. In "FOO = a" both are at index 4.
    if (equals == nullptr || after < equals)
      separator = space;
  }
  // A separator at the very start means there is no name, as in "=a". With no separator at all the
  // pointer is null, so the whole argument passes as a name.
  if (separator == argument)
    raise_missing_argument(_("environment variable to set"));
  std::string name = separator != nullptr ? std::string(argument, separator) : std::string(argument);
  // With "FOO = a" the text before the '=' is "FOO ". The blank has to go, or the entry would be
  // stored under a name that a lookup of FOO does not match.
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
    name.pop_back();
  const char *value = "";
  if (separator == nullptr || separator[1] == '\0') {
    print_paged("%s", _("Setting environment variable "));
    print_paged(_("\"%s\" to null value.\n"), name.c_str());
  } else {
    value = separator + 1;
    while (*value == ' ' || *value == '\t' || (*value == '=' && separator != equals && value == separator + 1))
      value++;
    while (*value == ' ' || *value == '\t')
      value++;
  }
  env_block_set(inferior_environment, name.c_str(), value);
}

// With a name it removes that variable; without one it empties the whole block, asking first when
// typed at a terminal. The block itself is replaced, so pointers obtained earlier from
// env_block_entries or environment_lookup are no longer valid.
void handle_unset_environment(char *name, int from_terminal) {
  if (name != nullptr) {
    env_block_unset(inferior_environment, name);
    return;
  }
  if (from_terminal && !ask_yes_no("%s", _("Delete all environment variables? ")))
    return;
  env_block_free(inferior_environment);
  inferior_environment = env_block_new();
}

// Puts the given directories in front of the present PATH, so they are searched first. This
// changes the program's environment block, not the debugger's own PATH.
void handle_path(char *directories, int from_terminal) {
  suppress_command_repeat();
  const char *old = environment_lookup(inferior_environment, "PATH");
  std::string value = directories != nullptr ? directories : "";
  if (old != nullptr && *old != '\0')
    value += std::string(";") + old;
  // old points into the entry that this call frees, so it must already have been copied into
  // value.
  env_block_set(inferior_environment, "PATH", value.c_str());
  if (from_terminal)
    print_paged(_("Executable and object file path: %s\n"), value.c_str());
}

void handle_show_paths(char *, int) {
  const char *value = environment_lookup(inferior_environment, "PATH");
  print_paged(_("Executable and object file path: %s\n"), value != nullptr ? value : "");
}

void handle_info_program(char *, int from_terminal) {
  if (!target_has_execution()) {
    print_paged("%s", _("The program being debugged is not being run.\n"));
    return;
  }
  target_current.files_info(&target_current);
  print_paged(_("Program stopped at %s.\n"), address_hex_string_unpadded(halt_pc));
  if (halt_by_step) {
    print_paged("%s", _("It stopped after being stepped.\n"));
  } else {
    // A local cursor that stop_status_next_number advances, leaving halt_status_chain at its head
    // so the command can be repeated.
    bpstat *chain = halt_status_chain;
    bool any = false;
    // Zero ends the walk, a negative number stands for a breakpoint deleted since the stop, and a
    // positive one is the breakpoint's number.
    for (int number; (number = stop_status_next_number(&chain)) != 0;) {
      any = true;
      if (number < 0) {
        print_paged("%s", _("It stopped at a breakpoint that has "));
        print_paged("%s", _("since been deleted.\n"));
      } else {
        print_paged(_("It stopped at breakpoint %d.\n"), number);
      }
    }
    // The signal is reported just when no breakpoint accounts for the stop.
    if (!any && halt_signal != 0)
      print_paged(_("It stopped with signal %s, %s.\n"), target_signal_name_of(halt_signal),
                  target_signal_description(halt_signal));
  }
  if (!from_terminal) {
    print_paged("%s", _("Type \"info stack\" or \"info registers\" "));
    print_paged("%s", _("for more information.\n"));
  }
}

void handle_info_terminal(char *arguments, int from_terminal) {
  target_current.terminal_info(arguments, from_terminal);
}

// Both refusals come before anything is changed, so a declined question leaves the program and the
// thread list as they were.
void handle_kill(char *, int) {
  if (ptid_equal(inferior_id, no_thread_id))
    report_error(_("The program is not being run."));
  if (!ask_yes_no("%s", _("Kill the program being debugged? ")))
    report_error(_("Not confirmed."));
  target_current.kill();
  thread_list_clear();
  // Asked after the kill: if the targets that remain still offer a stack, the user is shown the
  // frame they are now looking at.
  if (target_has_stack()) {
    print_paged(_("In %s,\n"), target_current.long_name);
    frame_node *selected = get_selected_frame();
    if (selected == nullptr)
      print_paged("%s", _("No selected stack frame.\n"));
    else
      stack_frame_print_guarded(selected, frame_level_of(selected), PRINT_SOURCE_AND_LOCATION);
  }
}

// Drops the start-up vector. Otherwise the next program_args_text would rebuild the text from it
// and overwrite what the user has just set.
void handle_set_args(char *, int, command_element *) {
  arg_count = 0;
  arg_vector = nullptr;
}

// The show line is the setting's own; the text is first built from an
// argument vector given at start-up.
void build_args_before_show(command_element *) { program_args_text(); }

void handle_unset(char *, int) {
  print_paged("%s", _("\"unset\" must be followed by the name of "));
  print_paged("%s", _("an unset subcommand.\n"));
  print_command_list_help(unset_list, "unset ", all_commands, brix_stdout);
}

command_element *unset_environment_element;

}  // namespace

// Returns the argument text, never null; it stays owned here and the caller must not free it. A
// pending vector is converted once, because program_args_replace clears it, and later calls return
// the stored text.
char *program_args_text() {
  if (arg_count > 0 && arg_vector != nullptr) {
    char *text = brixarch_construct_inferior_arguments(current_brixarch, arg_count, arg_vector);
    checked_free(program_args_replace(text));
  }
  if (program_arg_text == nullptr)
    program_arg_text = pool_copy_string(nullptr, "");
  return program_arg_text;
}

// Takes ownership of text and hands the old text, possibly null, to the caller to free. Clearing
// the vector makes the new text final.
char *program_args_replace(char *text) {
  char *old = program_arg_text;
  program_arg_text = text;
  arg_count = 0;
  arg_vector = nullptr;
  return old;
}

// Keeps the pointer without copying, so the vector must stay valid until program_args_text has
// turned it into text or another setting has replaced it.
void inferior_args_vector_set(int count, char **vector) {
  arg_count = count;
  arg_vector = vector;
}

char *program_args_join(int count, char **vector) {
  static const char special[] = "\"!#$&*()\\|[]{}<>?'`~^; \t\n";
  std::string text;
  for (int i = 0; i < count; i++) {
    if (i > 0)
      text += ' ';
    // An empty argument would vanish between two spaces, so it is written as a pair of quotes to
    // keep its place.
    if (vector[i][0] == '\0') {
      text += "''";
      continue;
    }
    for (const char *p = vector[i]; *p != '\0'; p++) {
      if (std::strchr(special, *p) != nullptr)
        text += '\\';
      text += *p;
    }
  }
  return pool_copy_string(nullptr, text.c_str());
}

char *default_construct_inferior_arguments(brixarch *, int argc, char **argv) {
  return program_args_join(argc, argv);
}

// The array holds one pointer more than allocated, for the closing NULL: 10 entries and 11 slots.
// Zeroed memory makes the new block a valid empty list at once.
env_block *env_block_new() {
  auto *env = static_cast<env_block *>(checked_alloc(sizeof(env_block)));
  env->allocated = 10;
  env->entries = static_cast<char **>(checked_calloc(11, sizeof(char *)));
  return env;
}

void env_block_free(env_block *env) {
  if (env == nullptr)
    return;
  for (char **e = env->entries; *e != nullptr; e++)
    checked_free(*e);
  checked_free(env->entries);
  checked_free(env);
}

// Fills slots from the start without freeing what they hold, so the block should be freshly made.
// The strings are copied because the block later frees each of its entries.
void env_block_from_host(env_block *env) {
  int count = 0;
  while (environ != nullptr && environ[count] != nullptr)
    count++;
  if (count > env->allocated) {
    // Grows by 10 or to the exact need, whichever is larger: from 10, a count of 15 gives 20 and a
    // count of 45 gives 45.
    env->allocated = std::max(env->allocated + 10, count);
    env->entries = static_cast<char **>(
        checked_realloc(env->entries, std::size_t(env->allocated + 1) * sizeof(char *)));
  }
  for (int i = 0; i < count; i++)
    env->entries[i] = pool_copy_string(nullptr, environ[i]);
  env->entries[count] = nullptr;
}

char **env_block_entries(env_block *env) { return env->entries; }

// The result points into the entry, just past the '=': for PATH in "PATH=/bin" it is entry + 5. It
// is valid until that variable is set or unset or the block is freed. An undefined name gives
// null, a defined but empty one an empty string.
const char *environment_lookup(env_block *env, const char *name) {
  for (char **e = env->entries; *e != nullptr; e++)
    if (entry_is(*e, name))
      return *e + std::strlen(name) + 1;
  return nullptr;
}

void env_block_set(env_block *env, const char *name, const char *value) {
  // Built before the old entry is freed, so value may itself point into that entry.
  std::string entry = std::string(name) + "=" + value;
  for (char **e = env->entries; *e != nullptr; e++)
    if (entry_is(*e, name)) {
      checked_free(*e);
      *e = pool_copy_string(nullptr, entry.c_str());
      return;
    }
  int n = entry_count(env);
  // The block is full when the NULL sits in the extra last slot. With 10 entries it is at index
  // 10; after growing to 20 the new entry goes there and the NULL moves to index 11.
  if (n == env->allocated) {
    env->allocated += 10;
    env->entries = static_cast<char **>(
        checked_realloc(env->entries, std::size_t(env->allocated + 1) * sizeof(char *)));
  }
  env->entries[n] = pool_copy_string(nullptr, entry.c_str());
  env->entries[n + 1] = nullptr;
}

void env_block_unset(env_block *env, const char *name) {
  for (char **e = env->entries; *e != nullptr; e++)
    if (entry_is(*e, name)) {
      checked_free(*e);
      // Closes the gap by moving each later pointer down one, the NULL included: A, B, C, NULL
      // without B becomes A, C, NULL, NULL. The array is not shrunk.
      for (char **m = e; *m != nullptr; m++)
        m[0] = m[1];
      return;
    }
}

// Tells whether descriptor 0 is a terminal, as 1 or 0. The -1 marks the question as not yet asked;
// a later redirection of the descriptor does not change the answer.
int debugger_has_terminal() {
  // Decided once; the terminal state read then is kept.
  static int has_terminal = -1;
  static serial_tty_state *debugger_tty_state;
  if (has_terminal < 0) {
    serial_line *line = serial_open_descriptor(0);
    if (line != nullptr) {
      debugger_tty_state = serial_tty_state_get(line);
      has_terminal = debugger_tty_state != nullptr;
    } else {
      // No serial interface takes a plain descriptor here: the state is
      // read from the descriptor itself.
      has_terminal = ::isatty(0) ? 1 : 0;
    }
  }
  return has_terminal;
}

// Gives other modules a way to the tty handler, which is local to this one.
void handle_tty(char *terminal, int from_terminal) { handle_tty_command(terminal, from_terminal); }

void inflow_register_commands() {
  // The handlers use the block without a null test, so it is created and filled before any command
  // is registered.
  inferior_environment = env_block_new();
  env_block_from_host(inferior_environment);
  attach_command_completer(register_top_command("tty", class_running, handle_tty_command,
                                                "Set terminal for future runs of program being debugged."),
                           complete_filename);
  command_element *c = register_set_command(
      "args", class_running, var_escaped_string, &program_arg_text,
      "Set argument list to give program being debugged when it is started.\n"
      "Follow this command with any number of args, to be passed to the program.",
      &set_list);
  set_command_setting_function(c, handle_set_args);
  command_element *s = add_show_from_set(c, &show_list);
  // Without this hook "show args" would miss arguments given at start-up that have not been turned
  // into text yet.
  s->before_show_hook = build_args_before_show;
  register_command("environment", no_class, handle_show_environment,
                   "The environment to give the program, or one variable's value.\n"
                   "With an argument VAR, prints the value of environment variable VAR to\n"
                   "give the program being debugged.  With no arguments, prints the entire\n"
                   "environment to be given to the program.",
                   &show_list);
  register_prefix_command("unset", no_class, handle_unset, "Complement to certain \"set\" commands.",
                          &unset_list, "unset ", 0, &top_list);
  // The name "environment" is registered in the show, unset and set lists separately, each with
  // its own handler.
  unset_environment_element = register_command(
      "environment", class_running, handle_unset_environment,
      "Cancel environment variable VAR for the program.\n"
      "This does not affect the program until the next \"run\" command.",
      &unset_list);
  register_command("environment", class_running, handle_set_environment,
                   "Set environment variable value to give the program.\n"
                   "Arguments are VAR VALUE where VAR is variable name and VALUE is value.\n"
                   "VALUES of environment variables are uninterpreted strings.\n"
                   "This does not affect the program until the next \"run\" command.",
                   &set_list);
  register_top_command("path", class_files, handle_path,
                       "Add directory DIR(s) to beginning of search path for object files.\n"
                       "$cwd in the path means the current working directory.\n"
                       "This path is equivalent to the $PATH shell variable.  It is a list of\n"
                       "directories, separated by colons.  These directories are searched to find\n"
                       "fully linked executable files and separately compiled object files as needed.");
  register_command("paths", no_class, handle_show_paths,
                   "Current search path for finding object files.\n"
                   "$cwd in the path means the current working directory.\n"
                   "This path is equivalent to the $PATH shell variable.  It is a list of\n"
                   "directories, separated by colons.  These directories are searched to find\n"
                   "fully linked executable files and separately compiled object files as needed.",
                   &show_list);
  register_info_command("program", handle_info_program, "Execution status of the program.");
  register_info_command("terminal", handle_info_terminal,
                        "Print inferior's saved terminal status.");
  register_top_command("kill", class_running, handle_kill,
                       "Kill execution of program being debugged.");
}
