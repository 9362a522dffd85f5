// The debugger's symbol tables: objfiles with their sections and
// relocation offsets, full and partial symbol tables, symbols, blocks and
// their dictionaries, line tables, minimal symbols, the byte cache, the
// builder the symbol readers fill, overlays, C++ namespace scope, symbol
// lookup and the complaints readers file about bad debugging data.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "brix/arch/arch.h"
#include "libtesk/hashtab.h"
#include "libtesk/obstack.h"

struct type_node;
struct objfile;
struct symtab;
struct block;
struct dictionary;
struct bcache;
struct symfile_handler;
struct language_definition;
struct symtab_index;

// --- Symbol records ----------------------------------------------------------

enum address_class : int {
  LOC_UNDEFINED = 0,
  LOC_CONST = 1,
  LOC_STATIC = 2,
  LOC_REGISTER = 3,
  LOC_ARG = 4,
  LOC_REF_ARG = 5,
  LOC_REGPARM = 6,
  LOC_REGPARM_ADDR = 7,
  LOC_LOCAL = 8,
  LOC_TYPEDEF = 9,
  LOC_LABEL = 10,
  LOC_BLOCK = 11,
  LOC_CONST_BYTES = 12,
  LOC_LOCAL_ARG = 13,
  LOC_BASEREG = 14,
  LOC_BASEREG_ARG = 15,
  LOC_UNRESOLVED = 16,
  LOC_OPTIMIZED_OUT = 18,
  LOC_INDIRECT = 19,
  LOC_COMPUTED = 20,
  LOC_COMPUTED_ARG = 21,
};

// Classes that count as parameters of a function.
bool address_class_is_argument(int addr_class);

enum domain_enum : int {
  DOMAIN_UNDEFINED = 0,
  DOMAIN_VAR = 1,
  DOMAIN_STRUCT = 2,
  DOMAIN_LABEL = 3,
};

enum minimal_symbol_type : int {
  msym_unknown = 0,
  msym_text = 1,
  msym_data = 2,
  msym_bss = 3,
  msym_abs = 4,
  msym_trampoline = 5,
  msym_file_text = 6,
  msym_file_data = 7,
  msym_file_bss = 8,
};

// Language numbers.
enum : int {
  language_unknown = 0,
  language_auto = 1,
  language_c = 2,
  language_cxx = 3,
  language_objc = 4,
  language_java = 5,
  language_fortran = 6,
  language_m2 = 7,
  language_asm = 8,
  language_scheme = 9,
  language_pascal = 10,
  language_minimal = 11,
};

struct symbol;

union symbol_value {
  std::int64_t ivalue;
  jorb_vma address;
  block *block;
  const unsigned char *bytes;
  symbol *chain;
};

// The part shared by full, partial and minimal symbols.
struct general_symbol_info {
  const char *name;
  symbol_value value;
  const char *demangled_name;
  int language;
  short section;  // -1: none
  asection *section_ptr;
};

// One alias of a symbol and the code ranges where it is live (the stabs
// reader's alias lists).
struct symbol_range {
  jorb_vma start;
  jorb_vma end;
  symbol_range *next;
};
struct symbol_alias {
  symbol *sym;
  symbol_range *ranges;
  symbol_alias *next;
};

struct symbol_location_ops;

struct symbol {
  general_symbol_info ginfo;
  type_node *type;
  int domain;
  int addr_class;
  unsigned short line;
  int basereg;
  // For LOC_COMPUTED and LOC_COMPUTED_ARG: the reader's operations and
  // their record of where the symbol lives.
  const symbol_location_ops *location_ops;
  void *location_baton;
  symbol_alias *aliases;
  void *reader_word;
  symbol *dict_next;
};

// The location operations of symbols whose place is computed at run time.
struct frame_node;
struct value_record;
struct ui_file_object;
struct agent_expr_buf;
struct compiled_value;
struct symbol_location_ops {
  value_record *(*read_value)(symbol *sym, frame_node *frame);
  int (*needs_frame)(symbol *sym);
  // 1 when it printed a description.
  int (*describe)(symbol *sym, ui_file_object *stream);
  void (*agent_ref)(symbol *sym, agent_expr_buf *ax, compiled_value *value);
};
value_record *loc_read_value(symbol *sym, frame_node *frame);
int loc_needs_frame(symbol *sym);
int loc_describe(symbol *sym, ui_file_object *stream);

struct partial_symbol {
  general_symbol_info ginfo;
  int domain;
  int addr_class;
};

struct msymbol {
  general_symbol_info ginfo;
  void *info;
  int type;
  msymbol *name_chain;
  msymbol *demangled_chain;
};

struct cp_using;

struct block_namespace_info {
  const char *scope;
  cp_using *usings;
};

struct block {
  jorb_vma start;
  jorb_vma end;
  symbol *function;
  block *superblock;
  dictionary *symbol_dict;
  block_namespace_info *namespace_info;
  unsigned char compiled_flag;
};

enum : int { GLOBAL_BLOCK = 0, STATIC_BLOCK = 1, FIRST_LOCAL_BLOCK = 2 };

struct blockvector {
  int count;
  block *blocks[1];
};

struct linetable_entry {
  int line;
  jorb_vma pc;
};

struct linetable {
  int count;
  linetable_entry items[1];
};

// What symtab_release frees.
enum : int { RELEASE_NOTHING = 0, RELEASE_BLOCKS = 1, RELEASE_LINETABLE = 2 };

struct symtab {
  symtab *next;
  blockvector *blockvector;
  linetable *linetable;
  int line_section;
  int primary;
  void *macros;
  const char *filename;
  const char *dirname;
  int release_kind;
  void (*release_hook)(symtab *s);
  int line_count;
  int *line_starts;
  int language;
  const char *debugformat;
  void *unused;
  char *fullname;
  objfile *objfile;
  // The compiler that made the unit, as its debugging data names it; NULL
  // when unknown.  The architecture asks it where a compiler departs from
  // the calling convention.
  const char *producer;
};

struct partial_symtab {
  partial_symtab *next;
  const char *filename;
  char *fullname;
  objfile *objfile;
  jorb_vma *section_offsets;
  jorb_vma text_low;
  jorb_vma text_high;
  partial_symtab **deps;
  int dep_count;
  int global_first;
  int global_count;
  int static_first;
  int static_count;
  symtab *symtab;
  void (*expand_fn)(partial_symtab *pst);
  void *expand_data;
  unsigned char readin;
  // The table's function symbols by address (globals before statics at
  // equal addresses), built on the first lookup by pc; NULL until then and
  // after the symbols move.
  const partial_symbol **functions_by_address;
  int function_count;
};

struct psymbol_list {
  partial_symbol **list;
  partial_symbol **next;
  int size;
};

// --- Objfiles -------------------------------------------------------------------

enum : unsigned short {
  OBJFILE_MAPPED = 0x01,
  OBJFILE_SYMS_READ = 0x02,
  OBJFILE_REORDERED = 0x04,
  OBJFILE_SHARED = 0x08,
  OBJFILE_READNOW = 0x10,
  OBJFILE_USER_LOADED = 0x20,
};

struct objfile_section {
  jorb_vma start;
  jorb_vma end;
  jorb_vma offset;
  asection *section;
  objfile *objfile;
  int mapped;  // 1 mapped, 0 unmapped, -1 unknown
};

// The fewest chains of the minimal-symbol hash tables; more symbols get
// more chains, so that a lookup by name stays constant time.
inline constexpr unsigned MSYMBOL_HASH_SIZE = 2039;

// Entry ranges not known yet.
inline constexpr jorb_vma INVALID_ENTRY_LOWPC = 3;
inline constexpr jorb_vma INVALID_ENTRY_HIGHPC = 1;

struct objfile {
  objfile *next;
  char *name;
  unsigned short flags;
  symtab *symtabs;
  partial_symtab *psymtabs;
  partial_symtab *psymtab_free_list;
  jorb *handle;
  long file_time;
  libtesk::obstack psymbol_obstack;
  libtesk::obstack symbol_obstack;
  libtesk::obstack type_obstack;
  bcache *psymbol_cache;
  bcache *macro_cache;
  htab_t demangled_names;
  psymbol_list global_psymbols;
  psymbol_list static_psymbols;
  msymbol *msymbols;
  int msymbol_count;
  msymbol **msymbol_name_hash;            // msymbol_hash_size chains each,
  msymbol **msymbol_demangled_name_hash;  // on symbol_obstack
  unsigned msymbol_hash_size;
  type_node **fundamental_types;
  symfile_handler *handler;
  jorb_vma entry_address;
  jorb_vma entry_function_start, entry_function_end;
  jorb_vma entry_file_start, entry_file_end;
  jorb_vma main_function_start, main_function_end;
  void *reader_data;
  void *reader_private;
  void **data;
  unsigned num_data;
  jorb_vma *section_offsets;
  int section_offset_count;
  int sect_index_text, sect_index_data, sect_index_bss, sect_index_rodata;
  objfile_section *section_table;
  objfile_section *section_table_end;
  char **import_names;
  int import_count;
  objfile *debug_objfile;
  objfile *debug_objfile_owner;
  // Where its tables' code lies and which names they hold; NULL until a
  // look-up needs it.
  symtab_index *index;
  int stat_minimal_syms, stat_partial_syms, stat_full_syms, stat_stab_syms, stat_types,
      stat_string_table_bytes;
};

struct section_address_table;

// What a symbol-file handler offers; the readers fill one per format.
struct symfile_handler {
  int flavour;
  void (*new_init)(objfile *file);
  void (*init)(objfile *file);
  void (*read)(objfile *file, int mainline);
  void (*finish)(objfile *file);
  void (*offsets)(objfile *file, section_address_table *addrs);
  symfile_handler *next;
};

extern objfile *objfile_list;
extern objfile *main_objfile;
extern int mapped_symbol_files_option;

objfile *objfile_create(jorb *handle, unsigned flags);
void objfile_destroy(objfile *file);
struct cleanup_entry;
cleanup_entry *objfile_free_cleanup(objfile *file);
// Frees everything read from the objfile's file (symbols, tables, obstacks)
// and rebuilds its section table, keeping the record and its list place.
void objfile_empty_for_reread(objfile *file);
void objfiles_destroy_all();
void unlink_objfile(objfile *file);
void put_objfile_before(objfile *file, objfile *before);
void objfile_move_to_front(objfile *file);
int objfile_build_section_table(objfile *file);
void objfile_apply_offsets(objfile *file, const jorb_vma *new_offsets);
void objfile_set_entry_info(objfile *file);
void objfile_init_section_indices(objfile *file);
int objfile_section_index(objfile *file, const char *name);
objfile_section *obj_section_at_pc_in_section(jorb_vma address, asection *section);
objfile_section *obj_section_at_pc(jorb_vma address);
int pc_in_plt_section(jorb_vma address);
int objfile_import_list_contains(const char *name, objfile *file);
int objfiles_have_symtabs();
int objfiles_have_partial_symtabs();
int objfiles_have_msymbols();
void objfiles_drop_shared();
jorb_vma symfile_entry_address();

struct objfile_data_key;
const objfile_data_key *objfile_data_new_key();
void objfile_alloc_data(objfile *file);
void objfile_free_data(objfile *file);
void set_objfile_data(objfile *file, const objfile_data_key *key, void *value);
void *objfile_data(objfile *file, const objfile_data_key *key);

// Called by symtab_users_clear, whose callers have freed (or are about to
// free) the symbol tables and which frees the convenience variables:
// whatever keeps pointers into them (the variable objects) lets go.
extern void (*symbol_data_released_hook)();
void symtab_users_clear();
void symtab_release(symtab *s);
// The symbol-table dumps of the maintenance commands.
void symmisc_register_commands();
int block_nesting_depth(const block *b);

// --- Indexes of the tables --------------------------------------------------------------

// The objfile's tables were freed, moved or read anew: what its index
// holds is dropped.
void symtab_index_forget(objfile *file);
// The objfile list changed, or a type may have become complete.
void symtab_index_changed();
// The objfile's symtabs whose global block holds the pc, and its partial
// symtabs whose code range does, in list order.
void symtabs_holding_pc(objfile *file, jorb_vma pc, std::vector<symtab *> &found);
void psymtabs_holding_pc(objfile *file, jorb_vma pc, std::vector<partial_symtab *> &found);
// In list order, the objfile's symtabs whose block WHICH may hold a symbol
// of the name, and its partial symtabs whose global (or static) partial
// symbols may: every table that does, and perhaps others.
void symtabs_naming(objfile *file, const char *name, int which, std::vector<symtab *> &found);
void psymtabs_naming(objfile *file, const char *name, const char *linkage_name, int global,
                     std::vector<partial_symtab *> &found);
// S and the symtabs after it in its objfile's list that share its blocks.
void symtabs_sharing_blocks(symtab *s, std::vector<symtab *> &found);
// In list order, the objfile's symtabs (partial symtabs) whose file name
// (with BASE, whose file name's base name) may equal NAME ignoring case.
void symtabs_named(objfile *file, const char *name, int base, std::vector<symtab *> &found);
void psymtabs_named(objfile *file, const char *name, int base,
                    std::vector<partial_symtab *> &found);
// The same for an absolute NAME, also giving the tables whose full name
// (or its canonical form) may equal FULL (or CANONICAL), the full names
// being those a walk by full name meets (below).
void symtabs_fully_named(objfile *file, const char *name, const char *full, const char *canonical,
                         std::vector<symtab *> &found);
void psymtabs_fully_named(objfile *file, const char *name, const char *full,
                          const char *canonical, std::vector<partial_symtab *> &found);
// A walk in list order of the objfile's tables by full name met S (null:
// passed them all): the full names of the tables up to S are resolved and
// stored as the walk resolves them (symtab_full_filename; for a partial
// symtab, source_resolve_full_path), each once; S's full name (null for a
// partial symtab without one).
const char *symtab_full_name_met(objfile *file, symtab *s);
const char *psymtab_full_name_met(objfile *file, partial_symtab *p);
// S's full name was set or cleared other than by a walk.
void symtab_full_name_changed(symtab *s);
// The source path or the current directory changed: full names that were
// not found, or not yet stored, are resolved again.
void symtab_full_names_forgotten();
// A number that stays the same while no table, objfile or type changes in
// a way that may alter what a look-up by name finds; 0 when that cannot be
// told (during an expansion or while an objfile is being read).
unsigned long symtab_lookup_stamp();

// --- The byte cache ---------------------------------------------------------------

bcache *bcache_new();
const void *bcache_intern(const void *bytes, int length, bcache *cache);
void bcache_free(bcache *cache);
std::size_t bcache_bytes_in_use(bcache *cache);
void bcache_print_statistics(bcache *cache, const char *name);

// --- Dictionaries -----------------------------------------------------------------------

struct pending_list;

struct dict_iterator {
  const dictionary *source;
  int position;
  symbol *current;
};

dictionary *dict_make_hashed(libtesk::obstack *obstack, const pending_list *symbols);
dictionary *dict_make_hashed_expandable();
dictionary *dict_make_linear(libtesk::obstack *obstack, const pending_list *symbols);
dictionary *dict_make_linear_expandable();
void dict_release(dictionary *dict);
void dict_add_symbol(dictionary *dict, symbol *sym);
symbol *dict_iterator_begin(const dictionary *dict, dict_iterator *iterator);
symbol *dict_iterator_advance(dict_iterator *iterator);
symbol *dict_match_begin(const dictionary *dict, const char *name, dict_iterator *iterator);
symbol *dict_match_advance(const char *name, dict_iterator *iterator);
int dict_entry_count(const dictionary *dict);
int dict_is_empty(const dictionary *dict);
// 0 hashed, 1 hashed expandable, 2 linear, 3 linear expandable.
int dict_kind(const dictionary *dict);

// --- Blocks --------------------------------------------------------------------------------

int block_within(const block *a, const block *b);
symbol *block_owning_function(const block *b);
blockvector *blockvector_at_pc_in_section(jorb_vma pc, asection *section, int *index,
                                          symtab *table);
blockvector *blockvector_at_pc(jorb_vma pc, int *index);
block *block_at_pc_in_section(jorb_vma pc, asection *section);
block *block_at_pc(jorb_vma pc);
const char *block_scope_name(const block *b);
void block_scope_set(block *b, const char *scope, libtesk::obstack *obstack);
cp_using *block_using_list(const block *b);
void block_using_set(block *b, cp_using *usings, libtesk::obstack *obstack);
block *block_static_of(const block *b);
block *block_global_of(const block *b);

// --- Minimal symbols ---------------------------------------------------------------------

unsigned msym_hash_plain(const char *name);
unsigned msym_hash_no_spaces(const char *name);
void msymbol_reader_begin();
cleanup_entry *msymbol_discard_cleanup();
msymbol *msymbol_record(const char *name, jorb_vma address, int type, objfile *file);
msymbol *msymbol_record_full(const char *name, jorb_vma address, int type, void *info,
                             int section, asection *section_ptr, objfile *file);
void msymbol_install(objfile *file);
void msymbol_resort(objfile *file);
msymbol *msymbol_lookup_by_name(const char *name, const char *source_file, objfile *file);
msymbol *msymbol_lookup_text(const char *name, const char *source_file, objfile *file);
msymbol *msymbol_lookup_trampoline(const char *name, const char *source_file, objfile *file);
msymbol *msymbol_at_pc_in_section(jorb_vma pc, asection *section);
msymbol *msymbol_at_pc(jorb_vma pc);
msymbol *msymbol_trampoline_at_pc(jorb_vma pc);
jorb_vma trampoline_target(jorb_vma pc);
int symbol_leading_char(jorb *handle);
// Whether the type is one of the data kinds (data, bss, abs and their
// file-local forms).
bool msymbol_type_is_data(int type);

// --- Partial symbol tables -----------------------------------------------------------------

extern int symtab_expansion_depth;

char *obstack_save_string(const char *text, int length, libtesk::obstack *obstack);
char *obstack_concat3(libtesk::obstack *obstack, const char *a, const char *b, const char *c);
symtab *symtab_new_for_file(const char *filename, objfile *file);
partial_symtab *psymtab_new_for_file(const char *filename, objfile *file);
partial_symtab *psymtab_begin_common(objfile *file, jorb_vma *section_offsets,
                                     const char *filename, jorb_vma text_low,
                                     partial_symbol **global_position,
                                     partial_symbol **static_position);
void psymtab_discard(partial_symtab *pst);
void psymtab_discard_with_dependents(partial_symtab *pst);
void psymbol_lists_prepare(objfile *file, int estimated_count);
void psymbol_list_extend(psymbol_list *list, objfile *file);
const partial_symbol *psymbol_list_add(const char *name, int length, int domain, int addr_class,
                                       psymbol_list *list, std::int64_t value, jorb_vma address,
                                       int language, objfile *file);
void psymtab_sort_globals(partial_symtab *pst);
symtab *psymtab_expand(partial_symtab *pst);
symtab *symtabs_discard_by_filename(const char *name);

// --- Overlays -------------------------------------------------------------------------------

enum : int { OVERLAY_OFF = 0, OVERLAY_MANUAL = 1, OVERLAY_AUTO = 2 };
extern int overlay_mode;
extern int overlay_cache_stale;
extern void (*overlay_update_hook)(objfile_section *section);
// Called with whether the new overlay mode is automatic; the breakpoint
// module turns its overlay event breakpoints on and off with it.
extern void (*overlay_breakpoints_mode_hook)(int automatic);

int is_overlay_section(asection *section);
void overlay_invalidate_all();
int overlay_is_mapped(objfile_section *section);
int overlay_section_mapped(asection *section);
int pc_in_overlay_load_range(jorb_vma pc, asection *section);
int pc_in_overlay_run_range(jorb_vma pc, asection *section);
int overlay_sections_overlap(asection *a, asection *b);
jorb_vma overlay_to_load_address(jorb_vma pc, asection *section);
jorb_vma overlay_to_run_address(jorb_vma pc, asection *section);
jorb_vma overlay_symbol_address(jorb_vma pc, asection *section);
asection *overlay_section_at_pc(jorb_vma pc);
asection *mapped_overlay_section_at_pc(jorb_vma pc);
void simple_overlay_update(objfile_section *section);
void overlay_register_commands();
// Reads target memory for the overlay table; run control supplies it.
extern int (*overlay_memory_reader)(jorb_vma address, void *buffer, int length);

// --- Complaints --------------------------------------------------------------------------------

enum : int { MSG_ALONE = 0, MSG_GROUP_FIRST = 1, MSG_GROUP_FIRST_SHORT = 2, MSG_GROUP_NEXT = 3 };

struct complaint;
struct complaint_book {
  complaint *head;
  int state;
  const char *const *formats;
};

extern complaint_book *symbol_read_complaints;
extern int complaints_limit;

void report_complaint(complaint_book *book, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void report_internal_complaint(complaint_book *book, const char *file, int line,
                               const char *format, ...) __attribute__((format(printf, 4, 5)));
void vcomplaint(complaint_book *book, const char *file, int line, const char *format,
                std::va_list args);
void complaints_reset(complaint_book *book, int less_verbose, int noisy);
void complaints_register_commands();

// --- The symtab builder ---------------------------------------------------------------------

inline constexpr int PENDING_LIST_SIZE = 100;

struct pending_list {
  pending_list *next;
  int symbol_count;
  symbol *items[PENDING_LIST_SIZE];
};

struct finished_block_node {
  finished_block_node *next;
  block *block;
};

struct lexical_context {
  pending_list *saved_locals;
  pending_list *saved_params;
  finished_block_node *blocks_mark;
  symbol *function;
  jorb_vma start_address;
  void *reader_word;
  int level;
};

struct source_subfile {
  source_subfile *next;
  char *name;
  char *dirname;
  linetable *lines;
  int lines_capacity;
  int language;
  char *debugformat;
};

extern pending_list *unit_static_symbols;
extern pending_list *unit_global_symbols;
extern pending_list *scope_local_symbols;
extern pending_list *scope_param_symbols;
extern finished_block_node *finished_blocks;
extern int context_stack_depth;
extern source_subfile *subfile_list;
extern source_subfile *active_subfile;
extern char *unit_main_file;
extern jorb_vma unit_start_address;
extern int unit_has_lines;
extern unsigned char compiler_flag;
extern void *unit_macros;

void buildsym_begin_symtab(const char *filename, const char *dirname, jorb_vma start);
void subfile_begin(const char *name, const char *dirname);
void subfile_fix_directory_name(source_subfile *subfile, const char *name);
void subfile_stack_push();
char *subfile_stack_pop();
void subfile_add_line(source_subfile *subfile, int line, jorb_vma address);
void subfile_set_debug_format(const char *format);
// The producer of the unit being built, given to each of its symbol tables.
void buildsym_set_producer(const char *producer);
void pending_list_add_symbol(symbol *sym, pending_list **list);
// Gives the list's links back to the builder (the symbols stay).
void pending_list_release(pending_list **list);
symbol *pending_list_find_symbol(pending_list *list, const char *name, int length);
void pending_lists_merge(pending_list **source, pending_list **target);
lexical_context *context_stack_push(int depth, jorb_vma address);
lexical_context *pop_context();
block *buildsym_close_block(symbol *function, pending_list **list,
                            finished_block_node *blocks_mark, jorb_vma start, jorb_vma end,
                            objfile *file);
blockvector *buildsym_make_blockvector(objfile *file);
symtab *buildsym_finish_symtab(jorb_vma end, objfile *file, int section);
int buildsym_name_hash(const char *name);
void buildsym_reset_state();
void buildsym_start_reader();
void buildsym_free_pendings(void *unused);
// Readers that finish their own types and globals (stabs) hook in here.
extern void (*buildsym_finish_reader_hook)(objfile *file);

// --- C++ namespace scope ---------------------------------------------------------------------

struct cp_using {
  const char *inner;
  const char *outer;
  cp_using *next;
};

extern unsigned char reader_has_namespace_info;

void cp_namespace_begin_unit();
void cp_namespace_end_unit(block *static_block, libtesk::obstack *obstack);
void cp_record_using_directive(const char *name, int outer_length, int inner_length);
cp_using *cp_add_using(const char *name, int inner_length, int outer_length, cp_using *next);
void cp_block_set_scope(symbol *sym, block *b, libtesk::obstack *obstack);
int cp_name_has_anonymous(const char *text);
void cp_scan_anonymous_namespaces(const symbol *sym);
symbol *cp_outer_lookup(const char *name, const char *linkage_name, const block *b, int domain,
                        symtab **table);
int cp_entire_prefix_len(const char *name);
int cp_first_component_length(const char *name);

// --- Symbol lookup ------------------------------------------------------------------------------

struct source_location {
  symtab *symtab;
  asection *section;
  int line;
  jorb_vma pc;
  jorb_vma end;
};

void source_location_clear(source_location *location);

extern block *lookup_found_block;
// The "case-sensitive" choice: 1 when names compare without case.
extern int name_case_off;

void symbol_language_reset(general_symbol_info *info, int language);
void symbol_store_names(general_symbol_info *info, const char *linkage_name, int length,
                        objfile *file);
char *symbol_demangle_by_language(general_symbol_info *info, const char *mangled);
// The name a C++ symbol of the linkage name MANGLED is known by (malloc'd),
// or null when it does not demangle.
char *cxx_symbol_name_demangle(const char *mangled);
void symbol_init_demangled_form(general_symbol_info *info, libtesk::obstack *obstack);
const char *symbol_display_name(const general_symbol_info *info);
const char *symbol_demangled_form(const general_symbol_info *info);
char *mangle_method_name(type_node *type, int method_index, int overload_index);

symbol *symtab_lookup_symbol(const char *name, const block *b, int domain, int *is_a_field_of_this,
                             symtab **table);
symbol *block_find_symbol(const block *b, const char *name, const char *linkage_name, int domain);
// The global symbol of a method's physical (mangled) name, found as in a
// C++ frame whatever the current language: a class's methods are named so
// in every language.
symbol *symtab_lookup_physname(const char *physname, int domain);
const partial_symbol *psymtab_lookup_symbol(partial_symtab *pst, const char *name,
                                            const char *linkage_name, int global, int domain);
symbol *lookup_in_static_block_of(const char *name, const char *linkage_name, const block *b,
                                  int domain, symtab **table);
symbol *lookup_global_everywhere(const char *name, const char *linkage_name, int domain,
                                 symtab **table);
symbol *lookup_outer_default(const char *name, const char *linkage_name, const block *b,
                             int domain, symtab **table);
type_node *symtab_find_complete_type(const char *name);
partial_symtab *psymtab_of_main();
void program_set_main_name(const char *name);
const char *program_main_name();

symtab *symtab_find_by_filename(const char *name);
partial_symtab *psymtab_find_by_filename(const char *name);
partial_symtab *psymtab_at_pc_in_section(jorb_vma pc, asection *section);
partial_symtab *psymtab_at_pc(jorb_vma pc);
const partial_symbol *psymbol_at_pc_in_section(partial_symtab *pst, jorb_vma pc,
                                               asection *section);
const partial_symbol *psymbol_at_pc(partial_symtab *pst, jorb_vma pc);
symtab *symtab_at_pc_in_section(jorb_vma pc, asection *section);
symtab *symtab_at_pc(jorb_vma pc);
source_location line_at_pc_in_section(jorb_vma pc, asection *section, int after_call);
source_location line_at_pc(jorb_vma pc, int after_call);
symtab *symtab_best_for_line(symtab *table, int line, int *index, int *exact);
int linetable_find_line(const linetable *table, int line, int *exact);
int line_to_pc(symtab *table, int line, jorb_vma *pc);
int line_pc_range(source_location location, jorb_vma *start, jorb_vma *end);
int line_pc_bounds_at_pc(jorb_vma pc, jorb_vma *start, jorb_vma *end);
source_location function_start_location(symbol *function, int skip_prologue);
int pc_in_function_prologue(jorb_vma pc, jorb_vma function_start);
symbol *symbol_fix_section(symbol *sym, objfile *file);
// The objfile of the symtab whose global block covers the start of B.
objfile *objfile_of_block(const block *b);
const partial_symbol *psymbol_fix_section(const partial_symbol *psym, objfile *file);

// The host's file-name rules: names compare without case; a path is
// absolute with '/', '\\' or a drive letter and ':'.
const char *dos_path_basename(const char *name);
int file_names_equal(const char *a, const char *b);
int file_name_is_absolute(const char *name);
// The full file name of a symtab's source, when it can be found.
const char *symtab_full_filename(symtab *table);

// --- Symbol search and completion lists --------------------------------------------------------

// Search kinds, after the domains.
enum : int { SEARCH_VARIABLES = 4, SEARCH_FUNCTIONS = 5, SEARCH_TYPES = 6, SEARCH_METHODS = 7 };

// One hit: a symbol of a global (0) or static (1) block, or a minimal
// symbol (block 2).  A list owned by the caller.
struct search_hit {
  int block;
  symtab *symtab;
  symbol *symbol;
  msymbol *msymbol;
  search_hit *next;
};

// The error type of symbols whose type is unknown.
extern type_node *symtab_unknown_type;

void symbol_regex_search(const char *regexp, int kind, int file_count, char *const *files,
                         search_hit **result);
void search_hits_free(search_hit *list);
cleanup_entry *push_search_hits_free_cleanup(search_hit **list);
// For a text that starts with the word operator, the operator after it
// (and *END its end); otherwise the empty text.
const char *operator_name_span(const char *text, const char **end);
void info_symbols_command(const char *regexp, int kind);
void regex_break_command(const char *regexp, int from_terminal);
void source_files_command();
// Completion lists: heap arrays of heap strings ending with a null entry.
char **symbol_completions(const char *text, const char *word);
char **file_symbol_completions(const char *text, const char *word, const char *source_file);
char **source_file_completions(const char *text, const char *word);
// The start of the unquoted symbol word that ends at P.
const char *completion_word_start(const char *text, const char *p);
void symtab_register_commands();

// --- Symbol-file loading ---------------------------------------------------------------

// Sections and the addresses they are loaded at; an entry with a null name
// ends the used part.
struct section_address_entry {
  jorb_vma address;
  char *name;
  int section_index;
};
struct section_address_table {
  unsigned count;
  section_address_entry entries[1];
};

// The target's table of loaded sections.
struct target_section_entry {
  jorb_vma start;
  jorb_vma end;
  asection *section;
  jorb *handle;
};

extern symfile_handler *symfile_handlers;
extern char *debug_file_dir;
extern int symbol_reloading_flag;
extern int readnow_option;
// Called with each newly loaded objfile, and with NULL when the symbols are
// forgotten; the remote targets install one.
extern void (*symbol_file_added_hook)(objfile *file);

void symfile_register_handler(symfile_handler *handler);
void symfile_find_handler(objfile *file);
section_address_table *section_table_new(unsigned capacity);
void section_table_free(section_address_table *table);
section_address_table *section_table_from_sections(const target_section_entry *start,
                                                   const target_section_entry *end);
void symfile_default_offsets(objfile *file, section_address_table *table);
void syms_from_objfile(objfile *file, section_address_table *addrs, const jorb_vma *offsets,
                       int offset_count, int mainline, int verbose);
void symfile_objfile_installed(objfile *file, int mainline, int verbose);
objfile *symbol_file_load_full(const char *name, int from_tty, section_address_table *addrs,
                               const jorb_vma *offsets, int offset_count, int mainline,
                               unsigned flags);
objfile *symbol_file_load(const char *name, int from_tty, section_address_table *addrs,
                          int mainline, unsigned flags);
void symbol_file_load_main(const char *name, int from_tty);
void symbol_file_load_main_flags(const char *name, int from_tty, unsigned flags);
void symbol_file_discard(int from_tty);
jorb *symfile_open(const char *name);
// The relocated contents of a debugging section of a relocatable file (a
// heap copy the caller frees), or NULL when it needs no relocation.
jorb_byte *symfile_relocated_debug_contents(jorb *ajorb, asection *section, jorb_byte *buffer);

// --- Symbol-file commands and file-name languages ------------------------------------

int language_for_filename(const char *name);
void filename_language_add(const char *ext, int language);
// The "symbol-file" command; the "file" command runs it after "exec-file".
void symbol_file_command(char *arguments, int from_tty);
void symfile_register_commands();

// --- Separate debugging files and re-reading ----------------------------------------

char *symfile_debug_link_info(objfile *file, std::uint32_t *crc);
char *find_separate_debug_file(objfile *file);
void symbols_reload_changed();

// --- Line specifications ---------------------------------------------------------------

struct location_list {
  source_location *items;
  int count;
};

location_list linespec_decode(char **cursor, int funfirstline, symtab *default_symtab,
                              int default_line, char ***canonical);
location_list decode_location_string(const char *text, int funfirstline);
void linespec_canonical_name(source_location location, const char *symbol_name,
                             char ***canonical);
[[noreturn]] void linespec_cxx_error(const char *name, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// Prints the places of an ambiguous location, one line each.
void print_ambiguous_locations(const location_list &locations);

// --- Source files and listing ------------------------------------------------------------

extern char *source_dirs;
extern int listing_size;

source_location current_source_location();
source_location source_set_current_location(source_location location);
void source_clear_current_location();
// Forgets the current position (and every macro scope later taken from it)
// when it lies in FILE, which is going away.
void source_forget_objfile(const objfile *file);
int source_first_listed_line();
int source_lines_per_listing();
void ensure_default_source_symtab();
void select_source_symtab(symtab *table);
int search_path_open(const char *path, int try_cwd_first, const char *name, int mode,
                     int permission, char **full_name);
int source_resolve_full_path(const char *filename, char **full_name);
int source_open_symtab_file(symtab *table);
// The search of source_open_symtab_file without a stored full name: a
// descriptor (or -1) and the full name (heap) of what it opened.
int symtab_source_search(const symtab *table, char **full_name);
// Stores the table's full name in its objfile's memory.
void symtab_full_name_store(symtab *table, const char *full);
int source_line_starts_of(symtab *table, char **full_name);
int source_annotate_line(symtab *table, int line, int mid_statement, jorb_vma pc);
void source_print_lines(symtab *table, int line, int stopline, int noerror);
void search_path_prepend(const char *text, char **path);
void search_path_prepend_list(const char *text, char **path, int parse_separators);
void source_discard_cached_info();
void source_path_reset();
// The "directory" command, also run by the "--directory" start-up option.
void handle_directory(char *directories, int from_tty);
void source_register_commands();

char **symbol_completions(const char *text, const char *word);
void symtab_register_commands();
void symmisc_init_streams();
void maint_register_commands();
