// The interpreter records, the console's among them, the choice of the
// current one, and "interpreter-exec".
#include "brix/interpreters.h"

#include <cstring>
#include <string>
#include <vector>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/cli-output.h"
#include "brix/cli/command-table.h"
#include "brix/cli/completion.h"
#include "brix/command-loop.h"
#include "brix/console-input.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/output-builder.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "libtesk/argv.h"

// Keeps a list of named interpreters and the one in force, and hands control from one to another.
// interpreter_set does the hand-over: it suspends the old one, points uiout at the new one's
// builder, initialises it on first use, clears the interface hooks and resumes it.
// "interpreter-exec" uses that to switch, run its commands and switch back. The console is one
// such record, and its operations work on the builder declared here, so init_console_interpreter
// must run before they are used.
ui_out_builder *console_builder;
void (*set_notification_hook)(command_element *c);

namespace {

interpreter_record *registry;
// Null until the first interpreter_set, which is how that function recognises the first switch.
interpreter_record *current;

// The console's operations.
// Setting up the console input may make new standard streams; a builder
// that wrote to the old standard output follows it to the new one, one that
// wrote elsewhere keeps its stream.  Without the event loop the streams stay
// and the builder writes to standard output.
int console_resume(void *) {
  // Remembered before the console setup, which may replace brix_stdout.
  ui_file_object *old_stdout = brix_stdout;
  // The setter returns the stream it replaces, and that is how the builder's own stream is
  // learned. The second call below settles it: with the event loop on, a builder that was on a log
  // file goes back to the log file.
  ui_file_object *was = cli_out_set_stream(console_builder, brix_stdout);
  setup_console_input();
  bool follow = !event_loop_enabled || was == old_stdout;
  cli_out_set_stream(console_builder, follow ? brix_stdout : was);
  return 1;
}

int console_suspend(void *) {
  shutdown_console_input();
  // interpreter_set takes 0 as a refusal to suspend, so success has to be nonzero.
  return 1;
}

int console_dispatch(ui_out_builder *, void *command) {
  // What the command left on the chain (a user command's argument frame)
  // is released when it ends, as the console's own loop does after a line.
  cleanup_entry *mark = push_cleanup(null_cleanup, nullptr);
  dispatch_command(static_cast<char *>(command), 1);
  run_cleanups_to(mark);
  // Positive, so that handle_interpreter_exec counts the command as done.
  return 2;
}

int console_exec(void *, const char *command) {
  // The dispatcher takes a writable string, so it works on a copy that lives until the command
  // ends.
  std::string copy = command;
  ui_file_object *old = cli_out_set_stream(console_builder, brix_stdout);
  int result = catch_exceptions(console_builder, console_dispatch, copy.data(), nullptr,
                                RETURN_MASK_ALL);
  // Reached after a failed command too, because errors are caught in the call above; the builder
  // gets its former stream back in both cases.
  cli_out_set_stream(console_builder, old);
  return result;
}

// A null record stands for the current interpreter, so the prompt goes away while
// handle_interpreter_exec has it set quiet.
int console_prompt_shown(void *) { return interpreter_is_quiet(nullptr) ? 0 : 1; }

// The first null is init, so interpreter_set leaves the record's data as it is. The last is
// command_loop, so run_interpreter_command_loop goes on to the event loop or the plain one.
const interpreter_operations console_operations = {
    nullptr, console_resume, console_suspend, console_exec, console_prompt_shown, nullptr,
};

void handle_interpreter_exec(char *arguments, int) {
  if (arguments == nullptr)
    report_error(_("unable to parse arguments"));
  char **words = libtesk::split_into_argv(arguments);
  if (words == nullptr)
    report_error(_("unable to parse arguments"));
  // The words are freed on the error paths too, yet stay valid while the messages below are built
  // from them.
  cleanup_entry *mark = push_cleanup_free_argv(words);
  int count = 0;
  while (words[count] != nullptr)
    count++;
  // The first word names the interpreter and each further one is a whole command: three words mean
  // two commands.
  if (count < 2)
    report_error(_("usage: interpreter-exec <interpreter> [ <command> ... ]"));
  interpreter_record *chosen = interp_lookup(words[0]);
  if (chosen == nullptr)
    report_error(_("Could not find interpreter \"%s\"."), words[0]);
  interpreter_record *old = current;
  // Both records are made quiet so that switching there and back prints no message. The former
  // values are saved, since either may have been quiet already.
  int old_quiet = interpreter_set_quiet(old, 1);
  int chosen_quiet = interpreter_set_quiet(chosen, 1);
  if (!interpreter_set(chosen)) {
    interpreter_set_quiet(old, old_quiet);
    interpreter_set_quiet(chosen, chosen_quiet);
    report_error(_("Could not switch to interpreter \"%s\"."), words[0]);
  }
  for (int i = 1; i < count; i++) {
    // A caught error comes back as a negative reason: that is a failure
    // too, not only a result of 0.
    if (interpreter_exec(chosen, words[i]) <= 0) {
      // The old interpreter is back before the error is raised. Commands before the failing one
      // keep their effect, and those after it are not run.
      interpreter_set(old);
      interpreter_set_quiet(chosen, chosen_quiet);
      interpreter_set_quiet(old, old_quiet);
      report_error(_("error in command: \"%s\"."), words[i]);
    }
  }
  interpreter_set(old);
  // The flags go back in reverse order of saving. If chosen and old are the same record,
  // chosen_quiet holds the 1 set just before, so old_quiet has to be written last.
  interpreter_set_quiet(chosen, chosen_quiet);
  interpreter_set_quiet(old, old_quiet);
  run_cleanups_to(mark);
}

// The names of the interpreters that begin with TEXT, shaped to WORD.
char **complete_interpreter_name(const char *text, const char *word) {
  std::vector<const char *> names;
  for (interpreter_record *r = registry; r != nullptr; r = r->next)
    names.push_back(r->name);
  // The list is passed without a length, so a null marks its end.
  names.push_back(nullptr);
  return complete_on_enum_words(names.data(), text, word);
}

}  // namespace

interpreter_record *interpreter_new(const char *name, void *data, ui_out_builder *builder,
                                    const interpreter_operations *operations) {
  // The zeroed memory matters: inited at 0 makes the first switch run init, and quiet starts off.
  // The name is copied, but data, builder and operations are kept as pointers and must outlive the
  // record.
  auto *r = static_cast<interpreter_record *>(checked_calloc(1, sizeof(interpreter_record)));
  r->name = pool_copy_string(nullptr, name);
  r->data = data;
  r->interpreter_out = builder;
  r->procs = operations;
  return r;
}

void interp_add(interpreter_record *record) {
  if (interp_lookup(record->name) != nullptr)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", "interp_add",
                          "interp_lookup (interp->name) == NULL");
  // New records go to the front. Names are unique, so the order does not affect a lookup.
  record->next = registry;
  registry = record;
}

interpreter_record *interp_lookup(const char *name) {
  if (name == nullptr || *name == '\0')
    return nullptr;
  for (interpreter_record *r = registry; r != nullptr; r = r->next)
    if (std::strcmp(r->name, name) == 0)
      return r;
  return nullptr;
}

// Returns 1 once RECORD is in force, or 0 if it could not resume and the old one was put back. A
// refusal to suspend raises an error instead, with the current interpreter unchanged.
int interpreter_set(interpreter_record *record) {
  interpreter_record *old = current;
  bool first_switch = old == nullptr;
  if (old != nullptr) {
    // Pending continuations and output are finished while uiout is still the old interpreter's
    // builder.
    run_continuations();
    uiout_flush_output(uiout);
    if (old->procs->suspend != nullptr && !old->procs->suspend(old->data))
      report_error(_("Could not suspend interpreter \"%s\"\n"), old->name);
  }
  current = record;
  // A null interpreter_name is left null, and an equal one is not allocated again.
  if (interpreter_name != nullptr && std::strcmp(interpreter_name, record->name) != 0) {
    checked_free(interpreter_name);
    interpreter_name = pool_copy_string(nullptr, record->name);
  }
  uiout = record->interpreter_out;
  // Init runs once per record, and its result replaces the data given to interpreter_new. Later
  // switches go straight to resume.
  if (!record->inited) {
    if (record->procs->init != nullptr)
      record->data = record->procs->init();
    record->inited = 1;
  }
  // Clearing comes before resume, so that hooks of the old interpreter are gone and those the new
  // one installs while resuming survive.
  reset_interface_hooks();
  if (record->procs->resume != nullptr && !record->procs->resume(record->data)) {
    // RECORD is already current at this point, so the nested call suspends it before resuming the
    // old one.
    if (old != nullptr && interpreter_set(old))
      return 0;
    report_internal_error(__FILE_NAME__, __LINE__, "Failed to initialize new interp \"%s\" %s",
                          record->name, "and could not restore old interp!\n");
  }
  // The first switch, at startup, is silent. A name of 30 characters is shown by its first 24.
  if (!first_switch && !record->quiet) {
    std::string text = "Switching to interpreter \"" + std::string(record->name).substr(0, 24) + "\".\n";
    uiout_put_text(uiout, text.c_str());
  }
  if (!first_switch)
    display_prompt(nullptr);
  return 1;
}

// Null asks for the current interpreter's builder, and the result is null when there is none.
ui_out_builder *interpreter_builder(interpreter_record *record) {
  if (record == nullptr)
    record = current;
  return record ? record->interpreter_out : nullptr;
}

int current_interpreter_is(const char *name) {
  return current != nullptr && std::strcmp(current->name, name) == 0;
}

int current_interpreter_shows_prompt() {
  // An interpreter without this operation shows no prompt.
  if (current == nullptr || current->procs->prompt_shown == nullptr)
    return 0;
  return current->procs->prompt_shown(current->data);
}

int interpreter_is_quiet(interpreter_record *record) {
  if (record == nullptr)
    record = current;
  return record ? record->quiet : 0;
}

// Returns the former value so that the caller can put it back. Unlike interpreter_is_quiet, it
// does not accept a null record.
int interpreter_set_quiet(interpreter_record *record, int quiet) {
  int old = record->quiet;
  record->quiet = quiet;
  return old;
}

int interpreter_can_exec(interpreter_record *record) { return record->procs->exec != nullptr; }

int interpreter_exec(interpreter_record *record, const char *command) {
  // An interpreter that cannot execute commands gives 0, which handle_interpreter_exec treats like
  // a failed command.
  if (record->procs->exec == nullptr)
    return 0;
  return record->procs->exec(record->data, command);
}

void run_interpreter_command_loop() {
  // An installed hook wins over the interpreter's own loop, and that one over the two general
  // loops.
  if (command_loop_hook != nullptr) {
    command_loop_hook();
  } else if (current != nullptr && current->procs->command_loop != nullptr) {
    current->procs->command_loop(current->data);
  } else if (event_loop_enabled) {
    display_prompt(nullptr);
    run_event_command_loop();
  } else {
    run_plain_command_loop();
  }
}

void reset_interface_hooks() {
  query_hook = nullptr;
  command_loop_hook = nullptr;
  set_notification_hook = nullptr;
  event_hooks_install(nullptr);
}

void init_interpreter_module() {
  command_element *c = register_top_command("interpreter-exec", class_support, handle_interpreter_exec,
                       "Execute a command in an interpreter.  It takes two arguments:\nThe first "
                       "argument is the name of the interpreter to use.\nThe second argument is "
                       "the command to execute.");
  attach_command_completer(c, complete_interpreter_name);
}

// The builder is made first because the record stores its pointer. Calling this twice would trip
// the duplicate-name check in interp_add.
void init_console_interpreter() {
  console_builder = cli_out_new(brix_stdout);
  interp_add(interpreter_new("console", nullptr, console_builder, &console_operations));
}
