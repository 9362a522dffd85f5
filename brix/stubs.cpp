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



// --- Remote targets ------------------------------------------------------------------

int watchdog;

// --- Front-end modules of later issues -----------------------------------------------


