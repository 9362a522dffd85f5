// What the run-control files share among themselves: the start-up of the
// stop report and of the signal tables, which infrun_register_commands runs.
#pragma once

// The "stop" command, whose hook runs before each stop is reported.
void stop_report_register_commands();
// The signal tables with their defaults, and the commands that show and change them.
void signal_tables_register_commands();
