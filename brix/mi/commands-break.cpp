// Breakpoints and watchpoints for a front end: created through the guarded
// creation, each announced as a "bkpt" tuple by the event hooks.
#include <cstdlib>

#include "brix/catchers.h"
#include "brix/infrun/infrun.h"
#include "brix/mi/commands.h"
#include "brix/output-builder.h"
#include "brix/reporting.h"

namespace {

void mi_report_breakpoint(int number) { breakpoint_query_guarded(uiout, number); }

event_hook_table breakpoint_hooks = {
    mi_report_breakpoint, mi_report_breakpoint, mi_report_breakpoint, nullptr, nullptr,
    nullptr,              nullptr,              nullptr,              nullptr, nullptr,
};

}  // namespace

mi_command_result mi_cmd_break_insert(char *, char **argv, int argc) {
  enum { HARDWARE, TEMPORARY, CONDITION, IGNORE, THREAD };
  static const mi_option options[] = {{"h", HARDWARE, 0}, {"t", TEMPORARY, 0}, {"c", CONDITION, 1},
                                      {"i", IGNORE, 1},   {"p", THREAD, 1},    {nullptr, 0, 0}};
  int hardware = 0, temporary = 0, thread = -1, ignore_count = 0;
  char *condition = nullptr;
  int index = 0;
  char *argument = nullptr;
  for (;;) {
    int option = mi_getopt_long("mi_cmd_break_insert", argc, argv, options, &index, &argument);
    if (option < 0)
      break;
    switch (option) {
      case HARDWARE: hardware = 1; break;
      case TEMPORARY: temporary = 1; break;
      case CONDITION: condition = argument; break;
      case IGNORE: ignore_count = int(std::atol(argument)); break;
      case THREAD: thread = int(std::atol(argument)); break;
      default: break;
    }
  }
  if (index >= argc)
    report_error("mi_cmd_break_insert: Missing <location>");
  if (index + 1 < argc)
    report_error("mi_cmd_break_insert: Garbage following <location>");
  event_hook_table *old = event_hooks_install(&breakpoint_hooks);
  int created = breakpoint_create_guarded(argv[index], condition, hardware, temporary, thread,
                                          ignore_count);
  event_hooks_install(old);
  return created == 0 ? MI_CMD_CAUGHT_ERROR : MI_CMD_DONE;
}

mi_command_result mi_cmd_break_watch(char *, char **argv, int argc) {
  enum { WRITE, READ, ACCESS };
  static const mi_option options[] = {{"r", READ, 0}, {"a", ACCESS, 0}, {nullptr, 0, 0}};
  int kind = WRITE;
  int index = 0;
  char *argument = nullptr;
  for (;;) {
    int option = mi_getopt_long("mi_cmd_break_watch", argc, argv, options, &index, &argument);
    if (option < 0)
      break;
    kind = option;
  }
  if (index >= argc)
    report_error("mi_cmd_break_watch: Missing <expression>");
  if (index + 1 < argc)
    report_error("mi_cmd_break_watch: Garbage following <expression>");
  switch (kind) {
    case READ: watchpoint_read_command(argv[index], 0); break;
    case ACCESS: watchpoint_access_command(argv[index], 0); break;
    default: watchpoint_write_command(argv[index], 0); break;
  }
  return MI_CMD_DONE;
}
