// Catchpoints: the catch and tcatch commands, exception catchpoints made
// on the C++ runtime's throw and catch entry points or through the
// target's exception callback, and their insertion.
#include <cctype>
#include <cstring>
#include <string>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/command-table.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"

namespace {

// The target's callback answers with a location, NULL, or all bits set.
source_location *const callback_failed = reinterpret_cast<source_location *>(~std::uintptr_t(0));

bool is_throw_hook(breakpoint_entry *b) {
  return b->location_text != nullptr && std::strstr(b->location_text, "throw") != nullptr;
}

int hook_print_it(breakpoint_entry *b) {
  annotation_emit_catchpoint(b->num);
  print_paged(is_throw_hook(b) ? _("\nCatchpoint %d (exception thrown)\n")
                               : _("\nCatchpoint %d (exception caught)\n"),
              b->num);
  return PRINT_SRC_AND_LOC;
}

void hook_print_one(breakpoint_entry *b, jorb_vma *last_address) {
  if (print_address_setting) {
    annotation_emit_field(4);
    uiout_put_address_field(uiout, "addr", b->location_pc);
  }
  annotation_emit_field(5);
  *last_address = b->location_pc;
  uiout_put_string_field(uiout, "what", is_throw_hook(b) ? "exception throw" : "exception catch");
}

void hook_print_mention(breakpoint_entry *b) {
  print_paged(is_throw_hook(b) ? _("Catchpoint %d (throw)") : _("Catchpoint %d (catch)"), b->num);
}

const breakpoint_ops runtime_hook_ops = {hook_print_it, hook_print_one, hook_print_mention};

bool blank(char c) { return c == ' ' || c == '\t'; }

void handle_catch(char *arguments, int from_terminal) {
  catch_command_parse(arguments, 0, from_terminal);
}
void handle_tcatch(char *arguments, int from_terminal) {
  catch_command_parse(arguments, 1, from_terminal);
}

struct callback_request {
  int kind;
  int result;
};

int enable_callback_caught(void *argument) {
  auto *r = static_cast<callback_request *>(argument);
  r->result = exception_callback_enable(r->kind, 1);
  return 1;
}

}  // namespace

void catch_command_parse(char *arguments, int temporary, int from_terminal) {
  if (arguments == nullptr)
    report_error(_("Catch requires an event name."));
  char *p = arguments;
  while (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_')
    p++;
  std::size_t n = std::size_t(p - arguments);
  if (n == 0)
    report_error(_("catch requires an event"));
  std::string name(arguments, n);
  auto is = [&](const char *keyword) { return n <= std::strlen(keyword) && std::strncmp(name.c_str(), keyword, n) == 0; };
  if (is("signal"))
    report_error(_("Catch of signal not yet implemented"));
  if (is("catch")) {
    exception_catch_command(1, p, temporary, from_terminal);
    return;
  }
  if (is("throw")) {
    exception_catch_command(0, p, temporary, from_terminal);
    return;
  }
  static const char *const refused[] = {"thread_start", "thread_exit", "thread_join", "start",
                                        "exit",         "fork",        "vfork",       "exec"};
  for (const char *keyword : refused)
    if (is(keyword))
      report_error(_("Catch of %s not yet implemented"), keyword);
  if (is("load") || is("unload"))
    report_error(_("Catch of load not implemented"));
  if (is("stop"))
    report_error(_("Catch of stop not yet implemented"));
  report_error(_("Unknown event kind specified for catch"));
}

void exception_catch_command(int kind, char *text, int temporary, int from_terminal) {
  (void)from_terminal;
  char *p = text;
  while (blank(*p))
    p++;
  const char *condition = nullptr;
  if (p[0] == 'i' && p[1] == 'f' && blank(p[2])) {
    p += 2;
    while (blank(*p))
      p++;
    condition = p;
  } else if (*p != '\0') {
    report_error(_("Junk at end of arguments."));
  }
  if (kind != 0 && kind != 1)
    report_error(_("Unsupported or unknown exception event; cannot catch it"));
  const char *hook = kind == 1 ? "__cxa_begin_catch" : "__cxa_throw";
  // Only a program with the runtime entry point can have the hook; without
  // one, decoding its name would be an error.
  if (msymbol_lookup_text(hook, nullptr, nullptr) != nullptr) {
    std::string copy = hook;
    char *cursor = copy.data();
    location_list found = linespec_decode(&cursor, 1, nullptr, 0, nullptr);
    cleanup_entry *mark = push_cleanup(free_block_cleanup, found.items);
    if (found.count > 0) {
      source_location where = found.items[0];
      sal_resolve_pc(&where);
      breakpoint_entry *b = breakpoint_entry_new(where, bp_breakpoint);
      bpnum_counter_set(breakpoint_count + 1);
      b->num = breakpoint_count;
      if (condition != nullptr)
        b->condition_text = pool_copy_string(nullptr, condition);
      b->location_text = pool_copy_string(nullptr, hook);
      b->thread_num = -1;
      b->after_hit = temporary ? disp_del : disp_donttouch;
      b->enablement = bp_enabled;
      b->custom_ops = &runtime_hook_ops;
      breakpoint_announce(b);
      run_cleanups_to(mark);
      return;
    }
    run_cleanups_to(mark);
  }
  source_location *where = target_current.exception_event_enable(kind, 1);
  if (where == callback_failed)
    return;
  if (where == nullptr) {
    report_warning("%s", _("Unsupported with this platform/compiler combination."));
    return;
  }
  exception_catchpoint_new(temporary, const_cast<char *>(condition), kind, where);
}

void exception_catchpoint_new(int temporary, char *condition, int kind, source_location *location) {
  if (location == nullptr)
    return;
  if (kind != 0 && kind != 1)
    report_error(_("Internal error -- invalid catchpoint kind"));
  breakpoint_entry *b = breakpoint_entry_new(*location, kind == 0 ? bp_catch_throw : bp_catch_catch);
  bpnum_counter_set(breakpoint_count + 1);
  b->num = breakpoint_count;
  if (condition != nullptr)
    b->condition_text = pool_copy_string(nullptr, condition);
  b->thread_num = -1;
  b->enablement = bp_enabled;
  b->after_hit = temporary ? disp_del : disp_donttouch;
  breakpoint_announce(b);
}

int exception_callback_enable(int kind, int enable) {
  source_location *where = target_current.exception_event_enable(kind, enable);
  if (where == callback_failed)
    return -1;
  return where != nullptr ? 1 : 0;
}

void exception_catchpoint_insert(breakpoint_entry *b, ui_file_object *failures) {
  char *message = nullptr;
  alloc_printf(&message, _("Error inserting catchpoint %d:\n"), b->num);
  cleanup_entry *mark = push_cleanup(free_block_cleanup, message);
  int error = target_current.insert_breakpoint(b->location_pc, b->saved_bytes);
  if (error != 0) {
    stream_print_raw(failures, _("Cannot insert catchpoint %d; disabling it.\n"), b->num);
    stream_print_raw(failures, "%s", _("Error accessing memory address "));
    stream_print_raw(failures, "%s", address_hex_string_unpadded(b->location_pc));
    stream_print_raw(failures, _(": %s.\n"), errno_text(error));
    b->enablement = bp_disabled;
    run_cleanups_to(mark);
    return;
  }
  callback_request r = {b->kind == bp_catch_catch ? 1 : 0, 0};
  if (call_catching_errors(enable_callback_caught, &r, message, RETURN_MASK_ALL) == 0)
    r.result = 0;
  if (r.result == 1) {
    b->planted = 1;
  } else if (r.result == -1) {
    stream_print_raw(failures, _("Cannot insert catchpoint %d; disabling it.\n"), b->num);
    b->enablement = bp_disabled;
  }
  run_cleanups_to(mark);
}

void catchpoint_register_commands() {
  register_top_command(
      "catch", class_breakpoints, handle_catch,
      "Set catchpoints to catch events.\n"
      "Raised signals may be caught:\n"
      "\tcatch signal              - all signals\n"
      "\tcatch signal <signame>    - a particular signal\n"
      "Raised exceptions may be caught:\n"
      "\tcatch throw               - all exceptions, when thrown\n"
      "\tcatch throw <exceptname>  - a particular exception, when thrown\n"
      "\tcatch catch               - all exceptions, when caught\n"
      "\tcatch catch <exceptname>  - a particular exception, when caught\n"
      "Thread or process events may be caught:\n"
      "\tcatch thread_start        - any threads, just after creation\n"
      "\tcatch thread_exit         - any threads, just before expiration\n"
      "\tcatch thread_join         - any threads, just after joins\n"
      "Process events may be caught:\n"
      "\tcatch start               - any processes, just after creation\n"
      "\tcatch exit                - any processes, just before expiration\n"
      "\tcatch fork                - calls to fork()\n"
      "\tcatch vfork               - calls to vfork()\n"
      "\tcatch exec                - calls to exec()\n"
      "Dynamically-linked library events may be caught:\n"
      "\tcatch load                - loads of any library\n"
      "\tcatch load <libname>      - loads of a particular library\n"
      "\tcatch unload              - unloads of any library\n"
      "\tcatch unload <libname>    - unloads of a particular library\n"
      "The act of your program's execution stopping may also be caught:\n"
      "\tcatch stop\n\n"
      "C++ exceptions may be caught:\n"
      "\tcatch throw               - all exceptions, when thrown\n"
      "\tcatch catch               - all exceptions, when caught\n\n"
      "Do \"help set follow-fork-mode\" for info on debugging your program\n"
      "after a fork or vfork is caught.\n\n"
      "Do \"help breakpoints\" for info on other commands dealing with breakpoints.");
  register_top_command("tcatch", class_breakpoints, handle_tcatch,
                       "Set temporary catchpoints to catch events.\n"
                       "Args like \"catch\" command.\n"
                       "Like \"catch\" except the catchpoint is only temporary,\n"
                       "so it will be deleted when hit.  Equivalent to \"catch\" followed\n"
                       "by using \"enable delete\" on the catchpoint number.");
}
