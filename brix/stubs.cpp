// Stand-ins for the subsystems the debugger front end calls but that are
// not built yet; see stubs.h.  Registration functions of modules that do
// not exist yet are empty, except the two that own the "set" word and the
// print settings, which the front end's own settings hang under.
#include "brix/stubs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/cli/help.h"
#include "brix/cli/settings.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/readers/readers.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "libtesk/demangle.h"

// --- Symbol tables -------------------------------------------------------------


// --- What values and expressions need of the modules not built yet -----------


// --- Execution control ------------------------------------------------------------

int target_running_async;
int synchronous_execution_flag;
int attach_flag;

int target_executing() { return target_running_async; }


// --- Architecture, registers and frames ---------------------------------------



// --- Symbol-file readers ------------------------------------------------------------


// --- Source languages --------------------------------------------------------------


void java_register_language() {}
void scheme_register_language() {}

// --- Remote targets ------------------------------------------------------------------

int watchdog;

void est_monitor_register() {}
void cpu32bug_monitor_register() {}
void rom68k_monitor_register() {}
void abug_monitor_register() {}
void dbug_monitor_register() {}

// --- Front-end modules of later issues -----------------------------------------------

void init_logging_module() {}

void file_handler_add(int, file_handler_fn, void *) {}
void file_handler_remove(int) {}
int event_timer_create(int, timer_handler_fn, void *) {
  static int last_id;
  return ++last_id;
}
void event_timer_delete(int) {}
