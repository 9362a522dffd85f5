// Shared set-up of the debugger unit tests: memory streams stand in for the
// console, internal errors unwind instead of ending the process, and every
// call that may raise runs under a catcher.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include "brix/catchers.h"
#include "brix/cli/cli-output.h"
#include "brix/command-loop.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/symtab/symtab.h"

namespace brix_test {

// Captures brix_stdout and brix_stderr while it lives.
class Console {
 public:
  Console() {
    out_ = open_memory_stream();
    err_ = open_memory_stream();
    saved_out_ = brix_stdout;
    saved_err_ = brix_stderr;
    brix_stdout = out_;
    brix_stderr = brix_stdlog = brix_stdtarg = brix_stdtargerr = err_;
    create_last_error_stream();
    builder_ = cli_out_new(out_);
    saved_uiout_ = uiout;
    uiout = builder_;
    internal_error_problem.should_quit = PROBLEM_NO;
    internal_error_problem.should_dump_core = PROBLEM_NO;
    internal_warning_problem.should_quit = PROBLEM_NO;
    internal_warning_problem.should_dump_core = PROBLEM_NO;
    screen_height_lines = UNLIMITED_UNSIGNED;
    chars_per_line = UNLIMITED_UNSIGNED;
    reset_page_counts();
    wrap_start_column = 0;
    error_prefix = quit_prefix = warning_prefix = nullptr;
  }
  ~Console() {
    uiout = saved_uiout_;
    brix_stdout = saved_out_;
    brix_stderr = brix_stdlog = brix_stdtarg = brix_stdtargerr = saved_err_;
    cli_out_delete(builder_);
    stream_delete(out_);
    stream_delete(err_);
  }
  Console(const Console &) = delete;
  Console &operator=(const Console &) = delete;

  // What was written since the last call.
  std::string out() { return take(out_); }
  std::string err() { return take(err_); }
  ui_out_builder *builder() const { return builder_; }
  ui_file_object *out_stream() const { return out_; }

 private:
  static std::string take(ui_file_object *s) {
    std::string text = stream_contents(s);
    stream_rewind(s);
    return text;
  }
  ui_file_object *out_;
  ui_file_object *err_;
  ui_file_object *saved_out_;
  ui_file_object *saved_err_;
  ui_out_builder *builder_;
  ui_out_builder *saved_uiout_;
};

// Runs FN under a catcher of MASK; the caught reason, or 0.
inline int run_caught(const std::function<void()> &fn, int mask = RETURN_MASK_ALL) {
  auto call = [](ui_out_builder *, void *argument) {
    (*static_cast<const std::function<void()> *>(argument))();
    return 0;
  };
  int result = 0, caught = 0;
  run_under_catcher(call, uiout, const_cast<std::function<void()> *>(&fn), &result, &caught,
                    nullptr, mask);
  return caught;
}

// Dispatches LINE with INPUT as the command input (for the lines a command
// reads after it); the caught reason.
inline int dispatch_with_input(const char *line, const char *input, int from_tty = 0) {
  std::string text = input;
  std::FILE *stream = fmemopen(text.data(), text.size(), "r");
  std::FILE *saved = command_input;
  command_input = stream;
  std::string copy = line;
  int caught = run_caught([&] { dispatch_command(copy.data(), from_tty); });
  command_input = saved;
  std::fclose(stream);
  return caught;
}

// Whether TEXT, what the debugger said, reports an internal error.
inline bool has_internal_error(const std::string &text) {
  return text.find("internal-error") != std::string::npos ||
         text.find("A problem internal to BRIX") != std::string::npos;
}

// Runs the global initialisation once per test program, as start-up does.
inline void initialise_debugger_once() {
  static bool done;
  if (done)
    return;
  done = true;
  Console console;
  command_input = stdin;
  run_caught([] { global_initialise("brix-test"); });
}

// The symbol-file handler start-up registered for FLAVOUR, or null: how a
// test reaches a reader that no object format of this build leads to.
inline symfile_handler *registered_handler(int flavour) {
  initialise_debugger_once();
  for (symfile_handler *h = symfile_handlers; h != nullptr; h = h->next)
    if (h->flavour == flavour)
      return h;
  return nullptr;
}

}  // namespace brix_test
