// Stand-ins for the debugger modules that are not built yet: symbol-file
// loading and source listing, values and expressions, execution control,
// the register cache and frames, symbol-file readers, languages and remote
// targets.  (Architectures, types, float formats, character sets and the
// symbol tables themselves are real: arch/, values/ and symtab/.)  Each
// service gives the answer those modules give when nothing is loaded and no
// program runs ("No symbol table is loaded.", "The program is not being
// run.").  The values stand-in evaluates integer expressions over literals
// and convenience variables, so scripts can loop and test conditions.
//
// Later issues replace these declarations and their definitions in
// stubs.cpp and stub-values.cpp by the real modules.
#pragma once

#include <cstdint>

#include "brix/arch/arch.h"
#include "brix/infrun/infrun.h"
#include "brix/remote/remote.h"
#include "brix/macro.h"  // readers and the expression lexer reach the macros here
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

struct command_element;
struct ui_out_builder;
struct ui_file_object;

// --- Symbol tables -------------------------------------------------------------

char **symbol_completions(const char *text, const char *word);
void symtab_register_commands();
void symmisc_init_streams();
void maint_register_commands();

// --- What values and expressions need of the modules not built yet -----------
// (The values, expressions, languages and printing are real: values/ and
// lang/.)


// --- Execution control ------------------------------------------------------------

extern int target_running_async;
extern int synchronous_execution_flag;
extern int attach_flag;

int target_executing();


// --- Architecture, registers and frames ---------------------------------------

// --- Symbol-file readers ------------------------------------------------------------


// --- Source languages --------------------------------------------------------------

// The Objective-C demangler.
char *objc_demangle_name(const char *name);
const char *objc_find_method_impls(symtab *table, block *b, const char *text, symbol **found,
                                   int *total, int *with_symbols);

void objc_register_language();
void scheme_register_language();

// --- Remote targets ------------------------------------------------------------------

// The "watchdog" maintenance setting: seconds a resumed target may stay
// silent, 0 for no limit.
extern int watchdog;

void monitor_register_settings();
void est_monitor_register();
void cpu32bug_monitor_register();
void rom68k_monitor_register();
void abug_monitor_register();
void dbug_monitor_register();
void kod_register_commands();

// --- Front-end modules of later issues -----------------------------------------------


