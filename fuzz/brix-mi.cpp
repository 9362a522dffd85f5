// The machine interface's input: each line of the input is parsed as the
// interface parses what a front end sends (token, command name, arguments
// with their quoting and escapes), and the lines naming commands that only
// read or change the debugger's own state (breakpoints, expressions,
// variable objects, registers and memory of the loaded program, the stack
// and thread queries, the settings shown) are executed as the interface
// executes them, on a small m68k program loaded once.  Commands that start
// programs, connect to targets, open files, change the directory or hand
// text to the console interpreter are only parsed.
//
// Everything the interface writes must be records a front end can read:
// a malformed line ends the run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brix/cli/cli-output.h"
#include "brix/infrun/infrun.h"
#include "brix/mi/mi.h"
#include "brix/mi/tests/record-parser.h"
#include "brix/mi/varobj.h"
#include "brix/symtab/symtab.h"
#include "brix/tests/harness.h"
#include "brix/values/values.h"
#include "fuzz/debugger.h"

namespace {

// At most this many lines of an input are taken.
constexpr std::size_t max_lines = 64;

const std::set<std::string_view> &executed_commands() {
  static const std::set<std::string_view> names = {
      "break-after", "break-condition", "break-delete", "break-disable", "break-enable",
      "break-info", "break-insert", "break-list", "break-watch", "data-disassemble",
      "data-evaluate-expression", "data-list-changed-registers", "data-list-register-names",
      "data-list-register-values", "data-read-memory", "data-write-memory",
      "data-write-register-values", "environment-pwd", "exec-interrupt", "brix-show",
      "brix-version", "stack-info-depth", "stack-list-arguments", "stack-list-frames",
      "stack-list-locals", "stack-select-frame", "symbol-list-lines", "thread-list-ids",
      "thread-select", "file-list-exec-source-file", "var-assign", "var-create", "var-delete",
      "var-evaluate-expression", "var-info-expression", "var-info-num-children", "var-info-type",
      "var-list-children", "var-set-format", "var-show-attributes", "var-show-format",
      "var-update",
  };
  return names;
}

// Whether LINE parses to a command the target runs; a parse error's
// record is written either way.
bool runs(const std::string &line) {
  mi_parse_record *record = mi_parse_line(line.c_str());
  if (record == nullptr)
    return false;
  // Commands without a handler only answer that they are missing.
  const bool run = record->kind == MI_INPUT_COMMAND &&
                   (executed_commands().count(record->command) != 0 ||
                    (record->entry->argv_handler == nullptr && record->entry->args_handler == nullptr &&
                     record->entry->cli_format == nullptr));
  mi_parse_record_free(record);
  return run;
}

// The interface's streams over one memory stream, for the lines of one input.
class Interface {
 public:
  Interface() {
    raw_ = open_memory_stream();
    saved_raw_ = mi_raw_stream;
    mi_raw_stream = raw_;
    builder_ = mi_builder_new(2);
    saved_uiout_ = uiout;
    uiout = builder_;
    console_ = mi_console_stream_new(raw_, "~", '"');
    error_ = mi_console_stream_new(raw_, "&", '"');
    target_ = mi_console_stream_new(raw_, "@", '"');
    saved_[0] = brix_stdout;
    saved_[1] = brix_stderr;
    saved_[2] = brix_stdlog;
    saved_[3] = brix_stdtarg;
    brix_stdout = console_;
    brix_stderr = brix_stdlog = error_;
    brix_stdtarg = target_;
    sevenbit_strings = 1;
  }
  ~Interface() {
    brix_stdout = saved_[0];
    brix_stderr = saved_[1];
    brix_stdlog = saved_[2];
    brix_stdtarg = saved_[3];
    uiout = saved_uiout_;
    mi_raw_stream = saved_raw_;
    stream_delete(console_);
    stream_delete(error_);
    stream_delete(target_);
    mi_builder_delete(builder_);
    stream_delete(raw_);
  }
  Interface(const Interface &) = delete;
  Interface &operator=(const Interface &) = delete;

  std::string output() {
    stream_flush(console_);
    stream_flush(error_);
    stream_flush(target_);
    return stream_contents(raw_);
  }

 private:
  ui_file_object *raw_, *saved_raw_;
  ui_out_builder *builder_, *saved_uiout_;
  ui_file_object *console_, *error_, *target_;
  ui_file_object *saved_[4];
};

// What a run leaves behind for the next: the session's state and the
// variable objects.
void forget_session() {
  fuzz::forget_session();
  brix_test::run_caught([] {
    varobj_node **roots = nullptr;
    const int count = varobj_list(&roots);
    std::vector<varobj_node *> all(roots, roots + count);
    checked_free(roots);
    for (varobj_node *v : all)
      varobj_delete(v, nullptr, 0);
  });
  value_chain_free_all();
}

// TEXT with the names the interface makes for variable objects ("var"
// and a number that goes on growing through the session) masked.
std::string without_automatic_names(std::string text) {
  for (std::size_t at = 0; (at = text.find("\"var", at)) != std::string::npos;) {
    at += 4;
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
      end++;
    if (end > at)
      text.replace(at, end - at, "N");
  }
  return text;
}

void check_records(const std::string &text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(at, end - at);
    const std::string problem = mi_test::RecordParser::check(line);
    if (!problem.empty()) {
      std::fprintf(stderr, "malformed record (%s): %s\n", problem.c_str(), line.c_str());
      std::abort();
    }
    at = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  brix_test::initialise_debugger_once();
  brix_test::Console console;
  brix_test::run_caught([] { exec_file_open(FUZZ_PROGRAM, 0); });
  brix_test::run_caught([] { symbol_file_load_main(FUZZ_PROGRAM, 0); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::vector<std::string> lines =
      fuzz::input_lines(std::string_view(reinterpret_cast<const char *>(data), size), max_lines);
  fuzz::DebuggerConsole console;
  {
    Interface mi;
    for (std::string &line : lines) {
      if (!runs(line))
        continue;
      std::string copy = line;
      // As the command loop reads them, with no terminal to ask.
      std::string none;
      std::FILE *input = fmemopen(none.data(), 0, "r");
      std::FILE *saved = command_input;
      command_input = input;
      brix_test::run_caught([&] { mi_execute_line(copy.data(), 0); });
      command_input = saved;
      std::fclose(input);
    }
    const std::string records = mi.output();
    check_records(records);
    fuzz::keep("records", without_automatic_names(records));
  }
  fuzz::keep_console(console);
  forget_session();
  return 0;
}
