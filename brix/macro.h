// Preprocessor macros: the tables a symbol reader fills from a unit's
// #define, #undef and #include records, the expander that rewrites
// expression text with the definitions in force at a source position, and
// the scopes and commands that choose that position.
#pragma once

#include "libtesk/obstack.h"
#include "libtesk/splay-tree.h"

struct bcache;
struct symtab;
struct source_location;

// --- Tables ---------------------------------------------------------------------

struct macro_source_node;

struct macro_def_table {
  libtesk::obstack *obstack;
  bcache *bcache;
  macro_source_node *main_source;
  libtesk::splay_tree_record *definitions;
};

// One file occurrence in the inclusion tree; children in decreasing order
// of the line that included them.
struct macro_source_node {
  macro_def_table *table;
  const char *filename;
  macro_source_node *parent;
  int parent_line;
  macro_source_node *children;
  macro_source_node *next_sibling;
};

// Where a definition starts and, once #undef'd, ends (a null end node: it
// reaches the end of the unit).
struct macro_def_key {
  macro_def_table *table;
  const char *name;
  macro_source_node *defined_in;
  int defined_at_line;
  macro_source_node *undefined_in;
  int undefined_at_line;
};

enum macro_kind : int { object_like_macro = 0, function_like_macro = 1 };

struct macro_def_body {
  macro_def_table *table;
  int kind;
  int param_count;
  const char **params;
  const char *body;
};

macro_def_table *macro_table_new(libtesk::obstack *obstack, bcache *cache);
void macro_table_free(macro_def_table *table);
macro_source_node *macro_set_main(macro_def_table *table, const char *filename);
macro_source_node *macro_main(macro_def_table *table);
macro_source_node *macro_add_inclusion(macro_source_node *source, int line, const char *included);
macro_source_node *macro_find_inclusion(macro_source_node *source, const char *name);
void macro_define_object_like(macro_source_node *source, int line, const char *name,
                              const char *replacement);
void macro_define_function_like(macro_source_node *source, int line, const char *name, int argc,
                                const char **argv, const char *replacement);
void macro_remove_definition(macro_source_node *source, int line, const char *name);
macro_def_body *macro_find_body(macro_source_node *source, int line, const char *name);
macro_source_node *macro_find_definition_place(macro_source_node *source, int line,
                                               const char *name, int *definition_line);
int compare_locations(macro_source_node *file1, int line1, macro_source_node *file2, int line2);
void free_inclusion_tree(macro_source_node *node);

void *macro_table_alloc(int size, macro_def_table *table);
void macro_free(void *object, macro_def_table *table);
const void *macro_bcache_copy(macro_def_table *table, const void *bytes, int length);
const char *macro_bcache_string(macro_def_table *table, const char *text);
void macro_bcache_free(macro_def_table *table, void *object);

// --- Expansion ----------------------------------------------------------------------

using macro_lookup_fn = macro_def_body *(*)(const char *name, void *data);

// The full expansion of TEXT, a new text (checked_alloc) the caller frees.
char *macro_expand_text(const char *text, macro_lookup_fn lookup, void *data);
char *macro_expand_text_once(const char *text, macro_lookup_fn lookup, void *data);
// When the first token at *CURSOR invokes a macro, its expansion (owned by
// the caller) with *CURSOR moved past the invocation; else NULL.
char *macro_expand_next_token(const char **cursor, macro_lookup_fn lookup, void *data);
// The same in the scope the expression being parsed belongs to: that of
// its context block's pc, else the default scope.
char *macro_expand_next_token(const char **cursor);

// --- Scopes and commands ---------------------------------------------------------------

struct macro_scope_record {
  macro_source_node *file;
  int line;  // -1: a file the table does not cover, before all its lines
};

// Heap records (checked_alloc) owned by the caller, or NULL.
macro_scope_record *macro_scope_of_line(const source_location &location);
macro_scope_record *macro_scope_default();
macro_def_body *scope_macro_lookup(const char *name, void *scope);

void init_macro_commands();
