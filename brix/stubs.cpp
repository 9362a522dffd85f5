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
void maint_register_commands() {}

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

type_node *cp_value_rtti_type(value_record *, int *, int *, int *) { return nullptr; }
value_record *cp_virtual_fn_field_value(value_record **, fn_field *, int, type_node *, int) {
  return nullptr;
}
int baseclass_offset(type_node *type, int index, const char *, jorb_vma) {
  return int(type_resolve_typedef(type)->core->fields[index].loc.bitpos / 8);
}
symbol **cp_overload_candidates(symbol *) { return nullptr; }
char *macro_expand_next_token(const char **) { return nullptr; }

// --- Execution control ------------------------------------------------------------

int target_running_async;
int synchronous_execution_flag;
int attach_flag;

int target_executing() { return target_running_async; }


// --- Architecture, registers and frames ---------------------------------------



// --- Symbol-file readers ------------------------------------------------------------


// --- Source languages --------------------------------------------------------------

int selected_frame_language() { return language_unknown; }

// The new-ABI forms, and the old style's operator, constructor and
// destructor spellings.
int is_operator_name(const char *name) { return std::strncmp(name, "operator", 8) == 0 || std::strncmp(name, "op$", 3) == 0; }
int is_constructor_name(const char *name) { return libtesk::v3_ctor_kind(name) != 0; }
int is_destructor_name(const char *name) {
  return libtesk::v3_dtor_kind(name) != 0 || std::strncmp(name, "_$_", 3) == 0 ||
         std::strncmp(name, "_._", 3) == 0;
}
void cp_abi_set_auto_default(const char *) {}
char *objc_demangle_name(const char *) { return nullptr; }
const char *objc_find_method_impls(symtab *, block *, const char *text, symbol **, int *total,
                                   int *with_symbols) {
  *total = *with_symbols = 0;
  return text;
}

void demangle_register_settings() {}
void fortran_register_language() {}
void objc_register_language() {}
void java_register_language() {}
void modula2_register_language() {}
void pascal_register_language() {}
void pascal_print_register_settings() {}
void scheme_register_language() {}
void fortran_register_common_command() {}
void cp_v2_abi_register() {}
void cp_v3_abi_register() {}
void hpacc_abi_register() {}
void cp_abi_register_commands() {}
void cp_support_register_commands() {}

// --- Remote targets ------------------------------------------------------------------

int watchdog;

// No memory regions are defined and there is no data cache: every address
// is in one read-write region that is not cached.
memory_region *mem_region_at(jorb_vma) {
  static memory_region everything = {0, 0, {0, 0}};
  return &everything;
}
struct dcache_record {};
dcache_record *dcache_new() {
  static dcache_record cache;
  return &cache;
}
void dcache_clear(dcache_record *) {}
void target_data_cache_clear() {}
int dcache_transfer(dcache_record *, jorb_vma, jorb_byte *, int, int) {
  errno = EIO;
  return 0;
}

void monitor_register_settings() {}
void est_monitor_register() {}
void cpu32bug_monitor_register() {}
void rom68k_monitor_register() {}
void abug_monitor_register() {}
void dbug_monitor_register() {}
void dcache_register_commands() {}
void trace_register_commands() {}
void agent_register_commands() {}
void mem_register_commands() {}
void kod_register_commands() {}

// --- Front-end modules of later issues -----------------------------------------------

void init_macro_commands() {}
void init_varobj_module() {}
void init_dump_module() {}
void init_logging_module() {}
void init_mi_output_module() {}
void init_mi_command_table() {}
void init_mi_environment_module() {}
void init_mi_interpreters() {}
void init_mi_main_module() {}

void file_handler_add(int, file_handler_fn, void *) {}
void file_handler_remove(int) {}
int event_timer_create(int, timer_handler_fn, void *) {
  static int last_id;
  return ++last_id;
}
void event_timer_delete(int) {}
