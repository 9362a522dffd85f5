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

char **symbol_completions(const char *, const char *) { return nullptr; }
void symtab_register_commands() {}
void symmisc_init_streams() {}

// --- Preprocessor macro tables (stand-in) ------------------------------------------
// Only the tree of files is kept, so that a reader can walk its records;
// no definition is recorded until the macro tables exist.

struct macro_def_table {
  libtesk::obstack *obstack;
  macro_source_node *main_source;
};

namespace {
macro_source_node *new_macro_node(macro_def_table *table, const char *name) {
  void *p = table->obstack != nullptr ? libtesk::obstack_alloc(table->obstack, sizeof(macro_source_node))
                                      : checked_alloc(sizeof(macro_source_node));
  auto *node = static_cast<macro_source_node *>(p);
  *node = macro_source_node{};
  node->table = table;
  node->filename = table->obstack != nullptr
                       ? obstack_save_string(name, int(std::strlen(name)), table->obstack)
                       : pool_copy_string(nullptr, name);
  return node;
}
}  // namespace

macro_def_table *macro_table_new(libtesk::obstack *obstack, bcache *) {
  void *p = obstack != nullptr ? libtesk::obstack_alloc(obstack, sizeof(macro_def_table))
                               : checked_alloc(sizeof(macro_def_table));
  auto *table = static_cast<macro_def_table *>(p);
  table->obstack = obstack;
  table->main_source = nullptr;
  return table;
}

macro_source_node *macro_set_main(macro_def_table *table, const char *filename) {
  table->main_source = new_macro_node(table, filename);
  return table->main_source;
}

macro_source_node *macro_add_inclusion(macro_source_node *source, int line, const char *included) {
  macro_source_node *node = new_macro_node(source->table, included);
  node->parent = source;
  node->parent_line = line;
  node->next_sibling = source->children;
  source->children = node;
  return node;
}

void macro_define_object_like(macro_source_node *, int, const char *, const char *) {}
void macro_define_function_like(macro_source_node *, int, const char *, int, const char **,
                                const char *) {}
void macro_remove_definition(macro_source_node *, int, const char *) {}

// --- What values and expressions need of the modules not built yet -----------

char *macro_expand_next_token(const char **) { return nullptr; }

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

void init_macro_commands() {}
void init_dump_module() {}

// Weak, so that the symbol search module's lists take their place as soon
// as it is linked in.
__attribute__((weak)) char **file_symbol_completions(const char *, const char *, const char *) {
  return nullptr;
}
__attribute__((weak)) char **source_file_completions(const char *, const char *) { return nullptr; }
