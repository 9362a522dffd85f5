// User-defined commands with their hooks and arguments, the control
// structures and command files: bodies read into trees, then run.
#include "brix/cli/user-commands.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <readline/tilde.h>
#include <string>
#include <sys/stat.h>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/command-loop.h"
#include "brix/intl.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"

int control_nesting;
int user_command_depth;
int max_user_call_depth = 1024;

void (*block_begin_hook)(const char *prompt, const char *end_note);
void (*block_end_hook)();
char *(*line_reading_hook)(const char *prompt);
void (*interaction_hook)();

namespace {

constexpr int max_user_args = 10;
constexpr int max_control_nesting = 254;

struct user_arg_frame {
  user_arg_frame *next;
  struct {
    const char *start;
    int length;
  } args[max_user_args];
  int count;
};

user_arg_frame *user_arg_frames;

command_line_node *new_node(command_control_type kind, const char *text) {
  auto *n = static_cast<command_line_node *>(checked_calloc(1, sizeof(command_line_node)));
  n->node_kind = kind;
  n->line = text ? pool_copy_string(nullptr, text) : nullptr;
  if (kind == ctl_while || kind == ctl_if) {
    n->body_total = 1;
    n->bodies = static_cast<command_line_node **>(checked_calloc(1, sizeof(command_line_node *)));
  }
  return n;
}

void free_tree_cleanup(void *location) {
  free_command_list_tree(static_cast<command_line_node **>(location));
}

void free_expression_cleanup(void *expression) {
  expression_free(static_cast<expr_record *>(expression));
}

void arg_cleanup(void *) {
  if (user_arg_frames == nullptr)
    report_internal_error(__FILE_NAME__, __LINE__, "arg_cleanup called with no user args.\n");
  user_arg_frame *frame = user_arg_frames;
  user_arg_frames = frame->next;
  checked_free(frame);
}

void reset_depth_cleanup(void *) { user_command_depth = 0; }

void release_body_cleanup(void *element) {
  auto *c = static_cast<command_element *>(element);
  if (--c->user_lines_running == 0 && c->user_lines_retired) {
    free_command_list_tree(&c->user_lines);
    c->user_lines_retired = false;
  }
}

void restore_input_cleanup(void *stream) { command_input = static_cast<std::FILE *>(stream); }

void clear_hook_running_cleanup(void *element) {
  static_cast<command_element *>(element)->hook_running = 0;
}

cleanup_entry *push_user_args(const char *text) {
  auto *frame = static_cast<user_arg_frame *>(checked_calloc(1, sizeof(user_arg_frame)));
  frame->next = user_arg_frames;
  user_arg_frames = frame;
  cleanup_entry *mark = push_cleanup(arg_cleanup, nullptr);
  const char *p = text;
  while (p != nullptr && *p) {
    if (frame->count >= max_user_args)
      report_error(_("user defined function may only have %d arguments.\n"), max_user_args);
    while (*p == ' ' || *p == '\t')
      p++;
    const char *start = p;
    bool single = false, dquote = false, escaped = false;
    while (*p) {
      if (escaped) {
        escaped = false;
      } else if (*p == '\\') {
        escaped = true;
      } else if (single) {
        if (*p == '\'')
          single = false;
      } else if (dquote) {
        if (*p == '"')
          dquote = false;
      } else if (*p == '\'') {
        single = true;
      } else if (*p == '"') {
        dquote = true;
      } else if (*p == ' ' || *p == '\t') {
        break;
      }
      p++;
    }
    frame->args[frame->count].start = start;
    frame->args[frame->count].length = int(p - start);
    frame->count++;
  }
  return mark;
}

// Reads one line of a body: a node, the end of the block, an "else", or a
// line that carries nothing.
script_line_kind read_script_line(command_line_node **node) {
  if (control_nesting >= max_control_nesting)
    report_error(_("Control nesting too deep!\n"));
  std::string prompt;
  const char *prompt_text = nullptr;
  if ((command_input == stdin && stdin_is_terminal()) ||
      (command_input == nullptr && line_reading_hook != nullptr)) {
    prompt.assign(std::size_t(control_nesting), ' ');
    prompt += '>';
    prompt_text = prompt.c_str();
  }
  char *raw = read_command_line(prompt_text, command_input == stdin, "commands");
  if (raw == nullptr)
    return line_end;
  std::string text = raw;
  std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos)
    return line_blank;
  text.erase(0, first);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.pop_back();
  if (text.empty() || text[0] == '#')
    return line_blank;
  if (text == "end")
    return line_end;
  if (text == "else")
    return line_else;
  if (text.size() > 5 && text.compare(0, 5, "while") == 0) {
    std::string condition = text.substr(6);
    if (condition.empty())
      report_error(_("if/while commands require arguments.\n"));
    *node = new_node(ctl_while, condition.c_str());
    return line_ok;
  }
  if (text.size() > 2 && text.compare(0, 2, "if") == 0) {
    std::string condition = text.substr(3);
    if (condition.empty())
      report_error(_("if/while commands require arguments.\n"));
    *node = new_node(ctl_if, condition.c_str());
    return line_ok;
  }
  if (text == "loop_break") {
    *node = new_node(ctl_break, nullptr);
    return line_ok;
  }
  if (text == "loop_continue") {
    *node = new_node(ctl_continue, nullptr);
    return line_ok;
  }
  *node = new_node(ctl_simple, text.c_str());
  return line_ok;
}

command_control_type read_control_body(command_line_node *node) {
  if (node->node_kind == ctl_simple)
    report_error(_("Recursed on a simple control type\n"));
  if (node->body_total < 1)
    report_error(_("Allocated body is smaller than this command type needs\n"));
  int arm = 0;
  command_line_node *tail = nullptr;
  for (;;) {
    suppress_command_repeat();
    command_line_node *next = nullptr;
    script_line_kind kind = read_script_line(&next);
    if (kind == line_blank)
      continue;
    if (kind == line_end)
      return ctl_simple;
    if (kind == line_else) {
      if (node->node_kind == ctl_if && arm == 0) {
        node->bodies = static_cast<command_line_node **>(
            checked_realloc(node->bodies, 2 * sizeof(command_line_node *)));
        node->bodies[1] = nullptr;
        node->body_total = 2;
        arm = 1;
        tail = nullptr;
        continue;
      }
      return ctl_invalid;
    }
    if (tail == nullptr)
      node->bodies[arm] = next;
    else
      tail->next = next;
    tail = next;
    if (next->node_kind == ctl_while || next->node_kind == ctl_if) {
      control_nesting++;
      command_control_type result = read_control_body(next);
      control_nesting--;
      if (result != ctl_simple)
        return result;
    }
  }
}

command_control_type run_body(command_line_node *first, bool in_loop) {
  command_control_type result = ctl_simple;
  for (command_line_node *n = first; n != nullptr; n = n->next) {
    result = run_control_command(n);
    if (in_loop) {
      if (result == ctl_invalid || result == ctl_break || result == ctl_continue)
        return result;
    } else if (result != ctl_simple) {
      return result;
    }
  }
  return result;
}

bool valid_name_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

void validate_command_name(const char *name, const char *missing) {
  if (name == nullptr)
    raise_missing_argument(missing);
  for (const char *p = name; *p; p++)
    if (!valid_name_char(*p))
      report_error(_("Junk in argument list: \"%s\""), p);
}

// The element of that exact name in the top-level list, or NULL.
command_element *exact_command(const char *name, int ignore_help_classes) {
  std::string scratch = name;
  char *cursor = scratch.data();
  command_element *c = find_command(&cursor, top_list, "", -1, ignore_help_classes);
  if (c != nullptr && std::strcmp(c->name, name) == 0)
    return c;
  return nullptr;
}

}  // namespace

char *substitute_user_args(const char *line) {
  std::string out;
  const char *p = line;
  while (*p) {
    if (std::strncmp(p, "$arg", 4) == 0 && p[4] >= '0' && p[4] <= '9') {
      int n = p[4] - '0';
      if (user_arg_frames == nullptr || n >= user_arg_frames->count)
        report_error(_("Missing argument %d in user function.\n"), n);
      out.append(user_arg_frames->args[n].start, std::size_t(user_arg_frames->args[n].length));
      p += 5;
      continue;
    }
    out += *p++;
  }
  return pool_copy_string(nullptr, out.c_str());
}

command_line_node *read_control_command(command_control_type type, const char *condition) {
  if (condition == nullptr || *condition == '\0')
    report_error(_("if/while commands require arguments.\n"));
  command_line_node *node = new_node(type, condition);
  command_line_node **holder = static_cast<command_line_node **>(checked_alloc(sizeof node));
  *holder = node;
  cleanup_entry *mark = push_cleanup(free_block_cleanup, holder);
  push_cleanup(free_tree_cleanup, holder);
  command_control_type result = read_control_body(node);
  if (result == ctl_invalid) {
    report_warning(_("error reading in control structure\n"));
    run_cleanups_to(mark);
    return nullptr;
  }
  drop_cleanups_to(mark);
  checked_free(holder);
  return node;
}

command_line_node *read_command_block(const char *prompt, int from_tty) {
  control_nesting = 0;
  static const char end_note[] = "End with a line saying just \"end\".";
  if (block_begin_hook != nullptr) {
    block_begin_hook(prompt, end_note);
  } else if (from_tty && input_is_interactive()) {
    print_raw("%s\n%s\n", prompt, _(end_note));
    stream_flush(brix_stdout);
  }
  command_line_node *head = nullptr;
  command_line_node *tail = nullptr;
  command_line_node **holder = static_cast<command_line_node **>(checked_alloc(sizeof head));
  *holder = nullptr;
  cleanup_entry *mark = push_cleanup(free_block_cleanup, holder);
  push_cleanup(free_tree_cleanup, holder);
  bool valid = true;
  for (;;) {
    command_line_node *next = nullptr;
    script_line_kind kind = read_script_line(&next);
    if (kind == line_blank)
      continue;
    if (kind == line_end)
      break;
    if (kind != line_ok) {
      valid = false;
      break;
    }
    if (tail == nullptr)
      head = *holder = next;
    else
      tail->next = next;
    tail = next;
    if (next->node_kind == ctl_while || next->node_kind == ctl_if) {
      control_nesting++;
      command_control_type result = read_control_body(next);
      control_nesting--;
      if (result == ctl_invalid) {
        valid = false;
        break;
      }
    }
  }
  suppress_command_repeat();
  if (!valid) {
    run_cleanups_to(mark);
    head = nullptr;
  } else {
    drop_cleanups_to(mark);
    checked_free(holder);
  }
  if (block_end_hook != nullptr)
    block_end_hook();
  return head;
}

command_control_type run_control_command(command_line_node *node) {
  switch (node->node_kind) {
    case ctl_simple: {
      char *text = substitute_user_args(node->line);
      cleanup_entry *mark = push_cleanup(free_block_cleanup, text);
      dispatch_command(text, 0);
      run_cleanups_to(mark);
      return ctl_simple;
    }
    case ctl_break:
      return ctl_break;
    case ctl_continue:
      return ctl_continue;
    case ctl_while: {
      char *text = substitute_user_args(node->line);
      cleanup_entry *mark = push_cleanup(free_block_cleanup, text);
      expr_record *expression = expression_parse_all(text);
      push_cleanup(free_expression_cleanup, expression);
      command_control_type result = ctl_simple;
      for (;;) {
        if (quit_request_flag)
          raise_quit();
        if (interaction_hook != nullptr)
          interaction_hook();
        value_chain_mark_type values = value_chain_mark();
        bool truth = value_is_true(expression_evaluate(expression)) != 0;
        value_chain_free_to_mark(values);
        if (!truth)
          break;
        result = run_body(node->bodies[0], true);
        if (result == ctl_invalid || result == ctl_break)
          break;
      }
      run_cleanups_to(mark);
      // The loop consumes its own break and continue: a continue on the
      // last pass must not reach the enclosing body as a failure.
      return result == ctl_break || result == ctl_continue ? ctl_simple : result;
    }
    case ctl_if: {
      char *text = substitute_user_args(node->line);
      cleanup_entry *mark = push_cleanup(free_block_cleanup, text);
      expr_record *expression = expression_parse_all(text);
      push_cleanup(free_expression_cleanup, expression);
      value_chain_mark_type values = value_chain_mark();
      bool truth = value_is_true(expression_evaluate(expression)) != 0;
      value_chain_free_to_mark(values);
      command_line_node *arm = nullptr;
      if (truth)
        arm = node->bodies[0];
      else if (node->body_total > 1)
        arm = node->bodies[1];
      command_control_type result = run_body(arm, false);
      run_cleanups_to(mark);
      return result;
    }
    default:
      report_warning(_("Invalid control type in command structure."));
      return ctl_invalid;
  }
}

void run_user_command(command_element *c, char *arguments) {
  push_user_args(arguments);
  if (c->user_lines == nullptr)
    return;
  if (++user_command_depth > max_user_call_depth)
    report_error(_("Max user call depth exceeded -- command aborted\n"));
  push_cleanup(reset_depth_cleanup, nullptr);
  cleanup_entry *mark = push_cleanup(restore_input_cleanup, command_input);
  command_input = nullptr;
  // The body may redefine this very command; it still runs to its end.
  c->user_lines_running++;
  push_cleanup(release_body_cleanup, c);
  for (command_line_node *n = c->user_lines; n != nullptr; n = n->next) {
    command_control_type result = run_control_command(n);
    if (result != ctl_simple && result != ctl_break) {
      report_warning(_("Error in control structure.\n"));
      break;
    }
  }
  run_cleanups_to(mark);
  user_command_depth--;
}

void run_command_pre_hook(command_element *c) {
  if (c->pre_hook == nullptr || c->hook_running)
    return;
  c->hook_running = 1;
  cleanup_entry *mark = push_cleanup(clear_hook_running_cleanup, c);
  run_user_command(c->pre_hook, nullptr);
  run_cleanups_to(mark);
}

void run_command_post_hook(command_element *c) {
  if (c->post_hook == nullptr || c->hook_running)
    return;
  c->hook_running = 1;
  cleanup_entry *mark = push_cleanup(clear_hook_running_cleanup, c);
  run_user_command(c->post_hook, nullptr);
  run_cleanups_to(mark);
}

void print_command_list(ui_out_builder *builder, command_line_node *first, int depth) {
  for (command_line_node *n = first; n != nullptr; n = n->next) {
    if (depth > 0)
      uiout_put_spaces(builder, 2 * depth);
    switch (n->node_kind) {
      case ctl_simple:
        uiout_put_string_field(builder, nullptr, n->line);
        uiout_put_text(builder, "\n");
        break;
      case ctl_break:
        uiout_put_string_field(builder, nullptr, "loop_break");
        uiout_put_text(builder, "\n");
        break;
      case ctl_continue:
        uiout_put_string_field(builder, nullptr, "loop_continue");
        uiout_put_text(builder, "\n");
        break;
      case ctl_while:
        uiout_put_formatted_field(builder, nullptr, "while %s", n->line);
        uiout_put_text(builder, "\n");
        print_command_list(builder, n->bodies[0], depth + 1);
        if (depth > 0)
          uiout_put_spaces(builder, 2 * depth);
        uiout_put_string_field(builder, nullptr, "end");
        uiout_put_text(builder, "\n");
        break;
      case ctl_if:
        uiout_put_formatted_field(builder, nullptr, "if %s", n->line);
        uiout_put_text(builder, "\n");
        print_command_list(builder, n->bodies[0], depth + 1);
        if (n->body_total > 1) {
          if (depth > 0)
            uiout_put_spaces(builder, 2 * depth);
          uiout_put_string_field(builder, nullptr, "else");
          uiout_put_text(builder, "\n");
          print_command_list(builder, n->bodies[1], depth + 1);
        }
        if (depth > 0)
          uiout_put_spaces(builder, 2 * depth);
        uiout_put_string_field(builder, nullptr, "end");
        uiout_put_text(builder, "\n");
        break;
      default:
        break;
    }
  }
}

command_line_node *copy_command_list_tree(command_line_node *first) {
  command_line_node *head = nullptr;
  command_line_node **link = &head;
  for (command_line_node *n = first; n != nullptr; n = n->next) {
    auto *copy = static_cast<command_line_node *>(checked_calloc(1, sizeof(command_line_node)));
    copy->node_kind = n->node_kind;
    copy->line = n->line ? pool_copy_string(nullptr, n->line) : nullptr;
    copy->body_total = n->body_total;
    if (n->body_total > 0) {
      copy->bodies = static_cast<command_line_node **>(
          checked_calloc(std::size_t(n->body_total), sizeof(command_line_node *)));
      for (int i = 0; i < n->body_total; i++)
        copy->bodies[i] = copy_command_list_tree(n->bodies[i]);
    }
    *link = copy;
    link = &copy->next;
  }
  return head;
}

void free_command_list_tree(command_line_node **first) {
  command_line_node *n = *first;
  while (n != nullptr) {
    command_line_node *next = n->next;
    for (int i = 0; i < n->body_total; i++)
      free_command_list_tree(&n->bodies[i]);
    checked_free(n->bodies);
    checked_free(n->line);
    checked_free(n);
    n = next;
  }
  *first = nullptr;
}

cleanup_entry *push_free_command_list_cleanup(command_line_node **first) {
  return push_cleanup(free_tree_cleanup, first);
}

namespace {

// The sourcing state saved around one command file.
struct saved_sourcing {
  int line_number;
  const char *file_name;
  const char *previous_prefix;
  char *error_buffer;
  const char *error_prefix_text;
  char *own_file_name;
  char *own_previous_prefix;
  char *own_error_buffer;
  // The file being read and the one whose command read it.
  std::FILE *stream;
  saved_sourcing *outer;
};

// The command file being read now, innermost first.
saved_sourcing *innermost_script;

void restore_sourcing_cleanup(void *argument) {
  auto *s = static_cast<saved_sourcing *>(argument);
  innermost_script = s->outer;
  source_line_number = s->line_number;
  source_file_name = s->file_name;
  source_previous_prefix = s->previous_prefix;
  source_error_buffer = s->error_buffer;
  error_prefix = s->error_prefix_text;
  checked_free(s->own_file_name);
  checked_free(s->own_previous_prefix);
  checked_free(s->own_error_buffer);
  checked_free(s);
}

void close_file_cleanup(void *stream) { std::fclose(static_cast<std::FILE *>(stream)); }

}  // namespace

void run_script_stream(std::FILE *stream, const char *name) {
  if (stream == nullptr)
    report_internal_error(__FILE_NAME__, __LINE__, "called with NULL file pointer!");
  cleanup_entry *mark = push_cleanup(close_file_cleanup, stream);
  auto *saved = static_cast<saved_sourcing *>(checked_calloc(1, sizeof(saved_sourcing)));
  saved->line_number = source_line_number;
  saved->file_name = source_file_name;
  saved->previous_prefix = source_previous_prefix;
  saved->error_buffer = source_error_buffer;
  saved->error_prefix_text = error_prefix;
  saved->stream = stream;
  saved->outer = innermost_script;
  innermost_script = saved;
  push_cleanup(restore_sourcing_cleanup, saved);

  saved->own_file_name = pool_copy_string(nullptr, name);
  saved->own_previous_prefix = pool_copy_string(nullptr, error_prefix ? error_prefix : "");
  // Each file has its own prefix buffer, big enough for any line number, so
  // a prefix pointer saved by a catcher never outlives its text.
  std::size_t needed = std::strlen(name) + std::strlen(saved->own_previous_prefix) + 80;
  saved->own_error_buffer = static_cast<char *>(checked_calloc(needed, 1));
  source_line_number = 0;
  source_file_name = saved->own_file_name;
  source_previous_prefix = saved->own_previous_prefix;
  source_error_buffer = saved->own_error_buffer;
  error_prefix = "";

  read_command_file(stream);
  run_cleanups_to(mark);
}

const char *script_being_read(const struct stat &file) {
  for (saved_sourcing *s = innermost_script; s != nullptr; s = s->outer) {
    struct stat info;
    if (::fstat(fileno(s->stream), &info) == 0 && info.st_dev == file.st_dev && info.st_ino == file.st_ino)
      return s->own_file_name;
  }
  return nullptr;
}

void show_user_definition(command_element *c, ui_file_object *stream) {
  if (c->user_lines == nullptr)
    return;
  stream_puts_paged("User command ", stream);
  stream_puts_paged(c->name, stream);
  stream_puts_paged(":\n", stream);
  print_command_list(uiout, c->user_lines, 1);
  stream_puts_paged("\n", stream);
}

namespace {

// "while" and "if" typed as commands: read the structure, run it, free it.
void run_typed_control(command_control_type type, char *arguments) {
  control_nesting = 1;
  command_line_node *node = read_control_command(type, arguments);
  if (node == nullptr)
    return;
  command_line_node **holder = static_cast<command_line_node **>(checked_alloc(sizeof node));
  *holder = node;
  cleanup_entry *mark = push_cleanup(free_block_cleanup, holder);
  push_cleanup(free_tree_cleanup, holder);
  run_control_command(node);
  run_cleanups_to(mark);
}

}  // namespace

void handle_while(char *arguments, int) { run_typed_control(ctl_while, arguments); }
void handle_if(char *arguments, int) { run_typed_control(ctl_if, arguments); }

void user_command_stub(char *, int) {}

void handle_define(char *arguments, int from_tty) {
  validate_command_name(arguments, _("name of command to define"));
  // The name is copied now: reading the body may reuse the line it is in.
  std::string name = arguments;
  command_element *old = exact_command(name.c_str(), 1);
  if (old != nullptr) {
    bool user = old->help_class == class_user_defined || old->help_class == class_aliases;
    int answer = user ? ask_yes_no(_("Redefine command \"%s\"? "), old->name)
                      : ask_yes_no(_("Really redefine built-in command \"%s\"? "), old->name);
    if (!answer)
      report_error(_("Command \"%s\" not redefined."), old->name);
  }

  int hook_kind = 0;  // 1 pre-hook, 2 post-hook
  command_element *hooked = nullptr;
  if (name.compare(0, 5, "hook-") == 0)
    hook_kind = 1;
  else if (name.compare(0, 9, "hookpost-") == 0)
    hook_kind = 2;
  if (hook_kind != 0) {
    const char *target = name.c_str() + (hook_kind == 1 ? 5 : 9);
    hooked = *target ? exact_command(target, 0) : nullptr;
    if (hooked == nullptr) {
      report_warning(_("Your new `%s' command does not hook any existing command."), name.c_str());
      if (!ask_yes_no(_("Proceed? ")))
        report_error(_("Not confirmed."));
    }
  }

  std::string lower = name;
  for (char &ch : lower)
    ch = char(std::tolower(static_cast<unsigned char>(ch)));
  std::string prompt = "Type commands for definition of \"" + lower + "\".";
  command_line_node *body = read_command_block(prompt.c_str(), from_tty);

  const char *doc;
  if (old != nullptr && old->help_class == class_user_defined) {
    if (old->user_lines_running > 0)
      old->user_lines_retired = true;
    else
      free_command_list_tree(&old->user_lines);
    doc = pool_copy_string(nullptr, old->doc ? old->doc : "User-defined.");
  } else {
    doc = pool_copy_string(nullptr, "User-defined.");
  }
  char *owned_name = pool_copy_string(nullptr, lower.c_str());
  command_element *c =
      register_command(owned_name, class_user_defined, user_command_stub, doc, &top_list);
  c->owns_name = true;
  c->owns_doc = true;
  c->user_lines = body;
  if (hooked != nullptr) {
    if (hook_kind == 1) {
      hooked->pre_hook = c;
      c->pre_hook_of = hooked;
    } else {
      hooked->post_hook = c;
      c->post_hook_of = hooked;
    }
  }
}

void handle_document(char *arguments, int from_tty) {
  validate_command_name(arguments, _("name of command to define"));
  std::string name = arguments;
  char *cursor = name.data();
  command_element *c = find_command(&cursor, top_list, "", 0, 1);
  if (c->help_class != class_user_defined)
    report_error(_("Command \"%s\" is built-in."), name.c_str());
  std::string prompt = "Type documentation for \"" + name + "\".";
  command_line_node *lines = read_command_block(prompt.c_str(), from_tty);
  std::string doc;
  for (command_line_node *n = lines; n != nullptr; n = n->next) {
    if (n != lines)
      doc += '\n';
    if (n->line != nullptr)
      doc += n->line;
  }
  free_command_list_tree(&lines);
  if (c->owns_doc)
    checked_free(const_cast<char *>(c->doc));
  c->doc = pool_copy_string(nullptr, doc.c_str());
  c->owns_doc = true;
}

void handle_show_user(char *arguments, int) {
  if (arguments != nullptr) {
    std::string scratch = arguments;
    char *cursor = scratch.data();
    command_element *c = find_command(&cursor, top_list, "", 0, 1);
    if (c->help_class != class_user_defined)
      report_error(_("Not a user command."));
    show_user_definition(c, brix_stdout);
    return;
  }
  for (command_element *c = top_list; c != nullptr; c = c->next)
    if (c->help_class == class_user_defined)
      show_user_definition(c, brix_stdout);
}

namespace {

void source_file(char *arguments, bool report_missing) {
  if (arguments == nullptr)
    report_error(_("source command requires pathname of file to source."));
  char *file = tilde_expand(arguments);
  std::string name = file;
  std::free(file);
  std::FILE *stream = std::fopen(name.c_str(), "r");
  if (stream == nullptr) {
    if (report_missing)
      raise_errno_error(name.c_str());
    return;
  }
  run_script_stream(stream, name.c_str());
}

}  // namespace

void handle_source(char *arguments, int from_tty) { source_file(arguments, from_tty != 0); }

void source_command_file(char *arguments, int) { source_file(arguments, true); }
