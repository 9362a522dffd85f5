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

// --- Preprocessor macro tables (stand-in: the tree of files only) -----------

struct macro_def_table;
struct macro_source_node {
  macro_def_table *table;
  const char *filename;
  macro_source_node *parent;
  int parent_line;
  macro_source_node *children;
  macro_source_node *next_sibling;
};
macro_def_table *macro_table_new(libtesk::obstack *obstack, bcache *cache);
macro_source_node *macro_set_main(macro_def_table *table, const char *filename);
macro_source_node *macro_add_inclusion(macro_source_node *source, int line, const char *included);
void macro_define_object_like(macro_source_node *source, int line, const char *name,
                              const char *replacement);
void macro_define_function_like(macro_source_node *source, int line, const char *name, int argc,
                                const char **argv, const char *replacement);
void macro_remove_definition(macro_source_node *source, int line, const char *name);

// --- What values and expressions need of the modules not built yet -----------
// (The values, expressions, languages and printing are real: values/ and
// lang/.)

// Preprocessor macros of the expression's scope: the expansion of the
// invocation at *CURSOR (advanced past it), or NULL.
char *macro_expand_next_token(const char **cursor);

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

void init_macro_commands();
void init_dump_module();

// Completion lists of the symbol search module: symbols of one source file,
// and source file names.
char **file_symbol_completions(const char *text, const char *word, const char *source_file);
char **source_file_completions(const char *text, const char *word);
