// The command table, the parser of one input line and the option scanner
// of the argument-vector commands.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "brix/mi/commands.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"

namespace {

// Turns one input line into a record that the caller owns and releases with mi_parse_record_free.
// The fixed rows are entered once into an open-addressed hash table, which must be built before
// the first lookup. mi_parse_line takes off the numeric token, tells a console command from a
// dashed one, looks the latter up and prepares its arguments in the form its row asks for.
// Failures there are answered on the raw stream and give NULL. Handlers that receive an argument
// vector can then walk its options with mi_getopt_long, which keeps its position in the caller's
// index.
#define NONE(name) {name, nullptr, nullptr, nullptr}
#define CLI(name, format) {name, format, nullptr, nullptr}
#define ARGS(name, handler) {name, nullptr, handler, nullptr}
#define ARGV(name, handler) {name, nullptr, nullptr, handler}

// The filled column decides how arguments are prepared: a format or an args handler gets the rest
// of the line as one string, an argv handler gets split words. A row with only a name is still
// found by the lookup, so the parser accepts it and returns a record without arguments. The null
// name at the end stops the build loop.
const mi_command_entry mi_command_rows[] = {
    CLI("break-after", "ignore %s"),
    NONE("break-catch"),
    NONE("break-commands"),
    CLI("break-condition", "cond %s"),
    CLI("break-delete", "delete breakpoint %s"),
    CLI("break-disable", "disable breakpoint %s"),
    CLI("break-enable", "enable breakpoint %s"),
    CLI("break-info", "info break %s"),
    ARGV("break-insert", mi_cmd_break_insert),
    CLI("break-list", "info break"),
    ARGV("break-watch", mi_cmd_break_watch),
    ARGV("data-disassemble", mi_cmd_disassemble),
    ARGV("data-evaluate-expression", mi_cmd_data_evaluate_expression),
    ARGV("data-list-changed-registers", mi_cmd_data_list_changed_registers),
    ARGV("data-list-register-names", mi_cmd_data_list_register_names),
    ARGV("data-list-register-values", mi_cmd_data_list_register_values),
    ARGV("data-read-memory", mi_cmd_data_read_memory),
    ARGV("data-write-memory", mi_cmd_data_write_memory),
    ARGV("data-write-register-values", mi_cmd_data_write_register_values),
    NONE("display-delete"),
    NONE("display-disable"),
    NONE("display-enable"),
    NONE("display-insert"),
    NONE("display-list"),
    ARGV("environment-cd", mi_cmd_env_cd),
    ARGV("environment-directory", mi_cmd_env_dir),
    ARGV("environment-path", mi_cmd_env_path),
    ARGV("environment-pwd", mi_cmd_env_pwd),
    NONE("exec-abort"),
    CLI("exec-arguments", "set args %s"),
    ARGS("exec-continue", mi_cmd_exec_continue),
    ARGS("exec-finish", mi_cmd_exec_finish),
    ARGS("exec-interrupt", mi_cmd_exec_interrupt),
    ARGS("exec-next", mi_cmd_exec_next),
    ARGS("exec-next-instruction", mi_cmd_exec_next_instruction),
    ARGS("exec-return", mi_cmd_exec_return),
    ARGS("exec-run", mi_cmd_exec_run),
    NONE("exec-show-arguments"),
    NONE("exec-signal"),
    ARGS("exec-step", mi_cmd_exec_step),
    ARGS("exec-step-instruction", mi_cmd_exec_step_instruction),
    ARGS("exec-until", mi_cmd_exec_until),
    NONE("file-clear"),
    CLI("file-exec-and-symbols", "file %s"),
    CLI("file-exec-file", "exec-file %s"),
    NONE("file-list-exec-sections"),
    ARGV("file-list-exec-source-file", mi_cmd_file_list_exec_source_file),
    NONE("file-list-exec-source-files"),
    NONE("file-list-shared-libraries"),
    NONE("file-list-symbol-files"),
    CLI("file-symbol-file", "symbol-file %s"),
    NONE("brix-complete"),
    ARGV("brix-exit", mi_handler_brix_exit),
    CLI("brix-set", "set %s"),
    CLI("brix-show", "show %s"),
    NONE("brix-source"),
    CLI("brix-version", "show version"),
    ARGV("interpreter-exec", mi_cmd_interpreter_exec),
    NONE("kod-info"),
    NONE("kod-list"),
    NONE("kod-list-object-types"),
    NONE("kod-show"),
    NONE("overlay-auto"),
    NONE("overlay-list-mapping-state"),
    NONE("overlay-list-overlays"),
    NONE("overlay-map"),
    NONE("overlay-off"),
    NONE("overlay-on"),
    NONE("overlay-unmap"),
    NONE("signal-handle"),
    NONE("signal-list-handle-actions"),
    NONE("signal-list-signal-types"),
    ARGV("stack-info-depth", mi_cmd_stack_info_depth),
    NONE("stack-info-frame"),
    ARGV("stack-list-arguments", mi_cmd_stack_list_args),
    NONE("stack-list-exception-handlers"),
    ARGV("stack-list-frames", mi_cmd_stack_list_frames),
    ARGV("stack-list-locals", mi_cmd_stack_list_locals),
    ARGV("stack-select-frame", mi_cmd_stack_select_frame),
    NONE("symbol-info-address"),
    NONE("symbol-info-file"),
    NONE("symbol-info-function"),
    NONE("symbol-info-line"),
    NONE("symbol-info-symbol"),
    NONE("symbol-list-functions"),
    ARGV("symbol-list-lines", mi_cmd_symbol_list_lines),
    NONE("symbol-list-types"),
    NONE("symbol-list-variables"),
    NONE("symbol-locate"),
    NONE("symbol-type"),
    NONE("target-attach"),
    NONE("target-compare-sections"),
    CLI("target-detach", "detach"),
    CLI("target-disconnect", "disconnect"),
    ARGS("target-download", mi_cmd_target_download),
    NONE("target-exec-status"),
    NONE("target-list-available-targets"),
    NONE("target-list-current-targets"),
    NONE("target-list-parameters"),
    ARGS("target-select", mi_cmd_target_select),
    NONE("thread-info"),
    NONE("thread-list-all-threads"),
    ARGV("thread-list-ids", mi_cmd_thread_list_ids),
    ARGV("thread-select", mi_cmd_thread_select),
    NONE("trace-actions"),
    NONE("trace-delete"),
    NONE("trace-disable"),
    NONE("trace-dump"),
    NONE("trace-enable"),
    NONE("trace-exists"),
    NONE("trace-find"),
    NONE("trace-frame-number"),
    NONE("trace-info"),
    NONE("trace-insert"),
    NONE("trace-list"),
    NONE("trace-pass-count"),
    NONE("trace-save"),
    NONE("trace-start"),
    NONE("trace-stop"),
    ARGV("var-assign", mi_cmd_var_assign),
    ARGV("var-create", mi_cmd_var_create),
    ARGV("var-delete", mi_cmd_var_delete),
    ARGV("var-evaluate-expression", mi_cmd_var_evaluate_expression),
    ARGV("var-info-expression", mi_cmd_var_info_expression),
    ARGV("var-info-num-children", mi_cmd_var_info_num_children),
    ARGV("var-info-type", mi_cmd_var_info_type),
    ARGV("var-list-children", mi_cmd_var_list_children),
    ARGV("var-set-format", mi_cmd_var_set_format),
    ARGV("var-show-attributes", mi_cmd_var_show_attributes),
    ARGV("var-show-format", mi_cmd_var_show_format),
    ARGV("var-update", mi_cmd_var_update),
    {nullptr, nullptr, nullptr, nullptr},
};

#undef NONE
#undef CLI
#undef ARGS
#undef ARGV

// Must stay above the number of commands, because probing ends only at a match or an empty slot.
// With 131 commands, 96 slots remain empty.
constexpr unsigned slot_count = 227;
// Counts the terminating row too, so adding or removing a command means changing this number.
static_assert(sizeof mi_command_rows / sizeof mi_command_rows[0] == 132);

const mi_command_entry *mi_command_slots[slot_count];
bool table_built;

// Each character multiplies the running value by 64 and is added modulo the table size, so order
// matters: "ab" gives (97 * 64 + 98) % 227 = 177, "ba" gives 13. Reducing at every step keeps the
// result a valid index.
unsigned mi_hash(const char *name) {
  unsigned h = 0;
  for (const char *p = name; *p; p++)
    h = (h * 64 + unsigned(static_cast<signed char>(*p))) % slot_count;
  return h;
}

// The slot holding NAME, or the empty one where it would go.
const mi_command_entry **find_slot(const char *name) {
  unsigned h = mi_hash(name);
  // Collisions move on to the next slot and wrap from 226 to 0. Entries are never removed, so an
  // empty slot proves that the name is absent.
  while (mi_command_slots[h] != nullptr && std::strcmp(mi_command_slots[h]->name, name) != 0)
    h = (h + 1) % slot_count;
  return &mi_command_slots[h];
}

char *copy(const std::string &text) { return pool_copy_string(nullptr, text.c_str()); }

// The cast matters for bytes above 127: isspace is undefined for negative values other than EOF.
bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

const char *skip_blanks(const char *p) {
  while (*p && is_blank(*p))
    p++;
  return p;
}

// A parse-error record.  The name and text sit inside a protocol string,
// so they are escaped like every other message.
void write_parse_error(const char *token, const std::string &message) {
  // The token leads the record so that the front end can match it to its command, as in
  // 7^error,msg="Undefined MI command: foo". With an empty token the record starts at the caret.
  stream_puts_raw(token, mi_raw_stream);
  stream_puts_raw("^error,msg=", mi_raw_stream);
  mi_put_quoted(mi_raw_stream, message.data(), long(message.size()), '"');
  stream_puts_raw("\n", mi_raw_stream);
  stream_flush(mi_raw_stream);
}

void free_vector(char **vector) {
  if (vector == nullptr)
    return;
  // Relies on the null pointer that mi_parse_arguments puts after the last word.
  for (char **p = vector; *p; p++)
    checked_free(*p);
  checked_free(vector);
}

// Splits TEXT into words; NULL when a quoted word is malformed.
char **mi_parse_arguments(const char *text, int *count) {
  // Words are held in C++ strings until the whole text is accepted, so the early returns leave
  // nothing to free and do not touch the count.
  std::vector<std::string> words;
  const char *p = text;
  for (;;) {
    p = skip_blanks(p);
    if (*p == '\0')
      break;
    std::string word;
    // Quotes count only at the start of a word. The text -f "a b" c gives three words, -f, a b and
    // c, while a"b stays one word with its quote, and "" gives an empty word.
    if (*p == '"') {
      p++;
      while (*p != '"') {
        if (*p == '\0')
          return nullptr;
        if (*p == '\\') {
          p++;
          int c = parse_escape_sequence(&p);
          // A zero byte is refused along with a failed escape, since the words end up as C strings
          // and would be cut short there.
          if (c <= 0)
            return nullptr;
          word += char(c);
        } else {
          word += *p++;
        }
      }
      p++;
      // The closing quote must end the word: "a"b is malformed, not two words or one joined word.
      if (*p != '\0' && !is_blank(*p))
        return nullptr;
    } else {
      while (*p != '\0' && !is_blank(*p))
        word += *p++;
    }
    words.push_back(word);
  }
  // One extra entry holds the final null. Empty text therefore still yields a non-null vector with
  // count 0, which the caller can tell from a failure.
  auto **vector = static_cast<char **>(checked_alloc((words.size() + 1) * sizeof(char *)));
  for (std::size_t i = 0; i < words.size(); i++)
    vector[i] = copy(words[i]);
  vector[words.size()] = nullptr;
  *count = int(words.size());
  return vector;
}

}  // namespace

void mi_command_table_build() {
  if (table_built)
    return;
  // Later calls return at once; a second pass would find every slot taken and report each command
  // as duplicated.
  table_built = true;
  for (const mi_command_entry *row = mi_command_rows; row->name != nullptr; row++) {
    const mi_command_entry **slot = find_slot(row->name);
    // find_slot stops at a used slot only when the names are equal, so a non-null slot here means
    // a repeated name and not a mere collision.
    if (*slot != nullptr)
      report_internal_error(__FILE_NAME__, __LINE__, "command `%s' appears to be duplicated",
                            row->name);
    *slot = row;
  }
}

const mi_command_entry *mi_command_lookup(const char *name) { return *find_slot(name); }

mi_parse_record *mi_parse_line(const char *line) {
  // Zeroed memory lets mi_parse_record_free take a record abandoned at any stage, and leaves the
  // argument fields that a command does not use null.
  auto *record = static_cast<mi_parse_record *>(checked_calloc(1, sizeof(mi_parse_record)));
  const char *p = skip_blanks(line);
  const char *digits = p;
  while (*p >= '0' && *p <= '9')
    p++;
  // The token is an empty string, not null, when the line has no leading digits. For "12-exec-run"
  // it is "12" and the command becomes "exec-run".
  record->token = copy(std::string(digits, std::size_t(p - digits)));
  // Without a dash right after the digits, the rest is a console command kept whole: "12 print x"
  // gives token "12" and command "print x". A blank line also comes here, with an empty command.
  if (*p != '-') {
    record->kind = MI_INPUT_CLI;
    record->command = copy(skip_blanks(p));
    return record;
  }
  p++;
  const char *name = p;
  while (*p != '\0' && !is_blank(*p))
    p++;
  record->command = copy(std::string(name, std::size_t(p - name)));
  record->entry = mi_command_lookup(record->command);
  if (record->entry == nullptr) {
    // The record is freed only after the message is written, because both the token and the name
    // are read from it.
    write_parse_error(record->token, std::string("Undefined MI command: ") + record->command);
    mi_parse_record_free(record);
    return nullptr;
  }
  p = skip_blanks(p);
  if (record->entry->argv_handler != nullptr) {
    record->argv = mi_parse_arguments(p, &record->argc);
    if (record->argv == nullptr) {
      // The splitter advances its own cursor, so p still points at the start of the arguments and
      // the message shows them in full.
      write_parse_error(record->token, std::string("Problem parsing arguments: ") +
                                           record->command + " " + p);
      mi_parse_record_free(record);
      return nullptr;
    }
  }
  // The text is kept as typed after the leading blanks, with quotes and escapes untouched, since
  // no splitting is done for these commands.
  if (record->entry->args_handler != nullptr || record->entry->cli_format != nullptr)
    record->args = copy(p);
  record->kind = MI_INPUT_COMMAND;
  return record;
}

void mi_parse_record_free(mi_parse_record *record) {
  if (record == nullptr)
    return;
  checked_free(record->command);
  checked_free(record->token);
  checked_free(record->args);
  // The entry is not freed: it points into the static command rows.
  free_vector(record->argv);
  checked_free(record);
}

int mi_getopt_long(const char *prefix, int argc, char **argv, const mi_option *options,
                   int *index, char **argument) {
  // The index names the next unread word on entry and moves past what was consumed: two words for
  // an option with an argument, one for an option without.
  int at = *index;
  if (at < 0 || at > argc)
    report_internal_error(__FILE_NAME__, __LINE__, "mi_getopt_long: optind out of bounds");
  if (at == argc)
    return -1;
  const char *word = argv[at];
  // Consumed, so the index lands on the first operand. This lets an operand begin with a dash,
  // which would otherwise be taken for an option.
  if (std::strcmp(word, "--") == 0) {
    *index = at + 1;
    *argument = nullptr;
    return -1;
  }
  // An ordinary word ends the options but is not consumed; the index still points at it.
  if (word[0] != '-') {
    *argument = nullptr;
    return -1;
  }
  for (const mi_option *o = options; o->name != nullptr; o++) {
    // Names in the option table carry no dash and must match the whole word; abbreviations are not
    // accepted.
    if (std::strcmp(o->name, word + 1) != 0)
      continue;
    if (o->takes_argument) {
      // With argc 3, an option at index 1 may take argv[2], while one at index 2 has nothing after
      // it and is an error.
      if (at + 2 > argc)
        report_error("%s: Option %s requires an argument", prefix, word);
      *argument = argv[at + 1];
      *index = at + 2;
    } else {
      *argument = nullptr;
      *index = at + 1;
    }
    return o->code;
  }
  // There is no value to return after this point, so the function depends on report_error not
  // coming back.
  report_error("%s: Unknown option ``%s''", prefix, word + 1);
}

int mi_no_options_given(const char *prefix, int argc, char **argv) {
  static const mi_option none[] = {{nullptr, 0, 0}};
  int index = 0;
  char *argument = nullptr;
  // With an empty option table, a dashed first word other than "--" matches nothing and ends in
  // the unknown-option error, so reaching the return means that no option was found there.
  mi_getopt_long(prefix, argc, argv, none, &index, &argument);
  return 1;
}

void init_mi_command_table() { mi_command_table_build(); }
