// The statement tree of a link and the records hung in it: input files,
// input-section descriptions, output sections, memory regions and program
// headers.  Everything the command line and the scripts say becomes a
// statement, in the order written; the link is a series of walks over them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jorb/jorb.h"
#include "kelm/expressions.h"

enum lang_statement_kind {
  stmt_output_section = 0,
  stmt_assignment = 1,
  stmt_input = 2,
  stmt_address = 3,
  stmt_wild = 4,
  stmt_input_section = 5,
  stmt_object_symbols = 6,
  stmt_fill = 7,
  stmt_data = 8,
  stmt_reloc = 9,
  stmt_target = 10,
  stmt_output = 11,
  stmt_padding = 12,
  stmt_group = 13,
  stmt_file_section_pair = 14,
  stmt_constructors = 15,
};

struct lang_statement {
  lang_statement *next;
  lang_statement_kind kind;
};

struct lang_statement_list {
  lang_statement *head;
  lang_statement **tail;
};

// --- bodies ----------------------------------------------------------------

struct lang_region {
  const char *name;
  lang_region *next;
  jorb_vma origin;
  jorb_vma length;
  jorb_vma current;
  jorb_vma last_os_length;  // used in the previous sizing pass
  flagword flags;
  flagword not_flags;
};

struct lang_phdr_name {
  lang_phdr_name *next;
  const char *name;
  bool used;
};

enum lang_section_type { normal_section = 0, dsect_section, copy_section, noload_section,
                         info_section, overlay_section };

struct lang_output_section : lang_statement {
  exp_node *addr_tree;
  lang_statement_list children;
  lang_output_section *next_output;
  const char *name;
  bool processed;
  asection *section;
  flagword flags;
  lang_section_type sectype;
  lang_region *region;
  lang_region *lma_region;
  int block_value;
  fill_type *fill;
  int subsection_alignment;
  int section_alignment;
  exp_node *load_base;
  exp_node *update_dot_tree;
  lang_phdr_name *phdrs;
  jorb_vma dropped_at;  // a section the link dropped: where it would have begun
};

struct lang_assignment_statement : lang_statement {
  exp_node *exp;
};

struct lang_input_file : lang_statement {
  const char *filename;
  const char *local_sym_name;  // the name as requested
  jorb *the_jorb;
  asymbol **asymbols;
  long symbol_count;
  lang_input_file *next_loaded;
  lang_input_file *next_input;
  bool is_archive;
  bool search_dirs_flag;
  bool sysrooted;
  bool just_syms_flag;
  bool dynamic;
  bool whole_archive;
  bool loaded;
  const char *target;
  bool real;
};

enum lang_input_kind { input_library = 0, input_symbols_only, input_marker, input_fake,
                       input_search_file, input_plain_file };

struct lang_address_statement : lang_statement {
  const char *section_name;
  exp_node *address;
};

struct excluded_name_list {
  const char *name;
  excluded_name_list *next;
};

struct wildcard_spec {
  const char *name;
  excluded_name_list *exclude_name_list;
  bool sorted;
  // Sorted by the number that ends the name (a constructor's priority),
  // those without one last.
  bool by_init_priority = false;
};

struct section_pattern_list {
  section_pattern_list *next;
  wildcard_spec spec;
};

struct lang_wild : lang_statement {
  const char *filename;
  bool filenames_sorted;
  section_pattern_list *section_list;
  bool keep_sections;
  lang_statement_list children;
};

struct lang_input_section : lang_statement {
  asection *section;
  lang_input_file *ifile;
};

struct lang_fill_statement : lang_statement {
  fill_type *fill;
  asection *output_section;
};

struct lang_data_statement : lang_statement {
  int type;  // QUAD, SQUAD, LONG, SHORT, BYTE token codes
  exp_node *exp;
  jorb_vma value;
  asection *output_section;
  jorb_vma output_vma;  // offset in the output section
};

struct lang_reloc_statement : lang_statement {
  jorb_reloc_code_real_type reloc;
  const reloc_howto_type *howto;
  asection *section;
  const char *name;
  exp_node *addend_exp;
  jorb_vma addend_value;
  asection *output_section;
  jorb_vma output_vma;
};

struct lang_target_statement : lang_statement {
  const char *target;
};

struct lang_output_statement : lang_statement {
  const char *name;
};

struct lang_padding_statement : lang_statement {
  jorb_vma output_offset;
  std::uint32_t size;
  asection *output_section;
  fill_type *fill;
};

struct lang_group_statement : lang_statement {
  lang_statement_list children;
};

struct lang_phdr {
  lang_phdr *next;
  const char *name;
  unsigned long type;
  bool filehdr;
  bool phdrs;
  exp_node *at;
  exp_node *flags;
};

struct lang_nocrossref {
  lang_nocrossref *next;
  const char *name;
};

struct lang_nocrossrefs {
  lang_nocrossrefs *next;
  lang_nocrossref *list;
};

// --- globals ---------------------------------------------------------------

extern lang_statement_list script_statements;
extern lang_statement_list *current_statement_list;
extern lang_statement_list constructor_statements;
extern lang_input_file *all_inputs_head;
extern lang_input_file **all_inputs_tail;
extern lang_input_file *loaded_files_head;
extern lang_input_file **loaded_files_tail;
extern lang_output_section *output_sections_head;
extern lang_output_section **output_sections_tail;
extern lang_output_section *absolute_output_section;
extern lang_output_section *current_output_section;
extern lang_input_file *startup_input;
extern bool inputs_named;
extern jorb_sym_chain entry_record;
extern bool had_output_name;
extern const char *output_target_name;
extern const char *current_target_name;
extern const char *startup_file;
extern bool float_flag;
extern bool map_option_f;
extern lang_nocrossrefs *nocrossref_sets;
extern lang_region *memory_regions;
extern lang_phdr *lang_phdr_list;
extern bool placed_commons;
extern lang_output_section *common_output_section;
extern bool sort_constructors;
extern fill_type zero_fill;
extern bool lang_sysrooted_inputs;  // inputs named by the script being read lie inside the root

// --- tree and lists --------------------------------------------------------

void *lang_obstack_alloc(std::size_t size);
char *lang_obstack_strdup(const char *text);
// Frees everything the tree was built from, for a run started again once
// every list that leads into it has been forgotten.
void lang_obstack_release();
void lang_module_init();
// Forgets the settings and lists of a run (for a run started again in the
// same process, as the tests do).
void lang_reset_state();
void lang_reset_inputs();
void ctor_reset();
lang_statement *lang_new_statement(lang_statement_kind kind, std::size_t size,
                                   lang_statement_list *list);
void lang_statement_list_reset(lang_statement_list *list);
void lang_statement_list_append(lang_statement_list *list, lang_statement *element,
                                lang_statement **field);
void lang_walk_statements(void (*function)(lang_statement *));
void lang_walk_statement_list(lang_statement *s, void (*function)(lang_statement *));

void lang_add_assignment_statement(exp_node *exp);
void lang_add_data_statement(int type, exp_node *exp);
void lang_add_reloc_statement(jorb_reloc_code_real_type reloc, const reloc_howto_type *howto,
                              asection *section, const char *name, exp_node *addend);
void lang_add_fill_statement(fill_type *fill);
void lang_add_section_address(const char *name, exp_node *address);
void lang_add_target_statement(const char *target);
void lang_add_output_statement();
void lang_add_marker_statement(lang_statement_kind kind);
void lang_begin_group();
void lang_end_group();

void lang_set_entry_symbol(const char *name, bool from_command_line);
void lang_set_output_name(const char *name, bool from_script);
void lang_set_output_format(const char *format, const char *big, const char *little,
                            bool from_script);
void lang_add_undefined(const char *name);
void lang_enter_undefineds();
void lang_set_startup_file(const char *name);
void lang_set_float(bool flag);
void lang_add_map_option(const char *text);
void lang_add_unique_pattern(const char *pattern);
bool lang_section_is_unique(const char *name);
void lang_add_nocrossref_set(lang_nocrossref *list);
void lang_open_output();
const char *lang_output_target();

// --- inputs ----------------------------------------------------------------

lang_input_file *lang_add_input_file(const char *name, lang_input_kind kind, const char *target);
lang_input_file *lang_new_input(const char *name, lang_input_kind kind, const char *target,
                                bool add_to_list);
lang_input_file *lang_find_or_load_input(const char *name);
bool load_symbols(lang_input_file *entry, lang_statement_list *place);
void lang_load_inputs(lang_statement *s, bool force);
// The files the statements from S on name to be opened as they stand, in
// the order loading them opens them (those not opened yet).
void lang_named_inputs(lang_statement *s, std::vector<std::string> *names);
void lang_register_loaded_file(lang_input_file *entry);
void lang_create_link_once_table();
void lang_free_link_once_table();
void lang_add_wildcard_statement(wildcard_spec *filespec, section_pattern_list *section_list,
                                 bool keep_sections);
bool lang_is_wildcard(const char *name);
void lang_walk_wildcard(lang_wild *ptr,
                        void (*callback)(lang_wild *, wildcard_spec *, asection *,
                                         lang_input_file *, void *),
                        void *data);
void lang_place_input_section(lang_statement_list *list, asection *section,
                              lang_output_section *output, lang_input_file *file);
void lang_map_inputs_to_outputs(lang_statement *s, const char *target, lang_output_section *output);
// Calls FN with each section of the loaded files and its file, in the
// files' order and then each file's; FN gives no input a section.
void lang_for_each_input_section(void (*fn)(asection *, lang_input_file *));
// Lets go of the index of input sections the two above keep: once every
// input is placed no step asks for it again (one that did would make it
// anew), and the final link's peak is the lower for it.
void lang_forget_input_index();
void lang_collect_garbage();
void lang_check_input_compatibility();

// --- output sections, regions, overlays, program headers ----------------------

lang_output_section *lang_find_output_section(const char *name);
lang_output_section *lang_get_output_section(const char *name);
void lang_create_output_section(lang_output_section *os);
lang_output_section *lang_begin_output_section(const char *name, exp_node *address,
                                               lang_section_type sectype, int block_value,
                                               exp_node *align, exp_node *subalign,
                                               exp_node *load_base);
void lang_end_output_section(fill_type *fill, const char *region_name, lang_phdr_name *phdrs,
                             const char *lma_region_name);
lang_region *lang_find_region(const char *name);
lang_region *lang_default_region(asection *section);
void lang_set_region_flags(lang_region *region, const char *flags, bool invert);
void lang_resolve_regions(lang_region **region, lang_region **lma_region, const char *region_name,
                          const char *lma_region_name, bool have_lma);
void lang_place_orphans();
void lang_begin_overlay(exp_node *start);
void lang_begin_overlay_section(const char *name);
void lang_end_overlay_section(fill_type *fill, lang_phdr_name *phdrs);
void lang_end_overlay(exp_node *lma_expr, bool nocrossrefs, fill_type *fill,
                      const char *region_name, lang_phdr_name *phdrs, const char *lma_region_name);
void lang_add_phdr(const char *name, exp_node *type, bool filehdr, bool phdrs, exp_node *at,
                   exp_node *flags);
void lang_assign_phdrs();
void lang_drop_excluded_output_sections();
void lang_reset_output_sections();
int lang_log2_ceiling(std::int64_t x);
void lang_create_expression_sections(exp_node *tree);

// --- sizing and assignments -----------------------------------------------------

// Sizes the statements from *PREV on (the link field pointing at the first)
// inside OS; RELAX, when given, offers input sections to the back ends'
// relaxation and is set when one changed.  Returns the final dot.
jorb_vma lang_compute_section_sizes(lang_statement **prev, lang_output_section *os,
                                    fill_type *fill, jorb_vma dot, bool *relax,
                                    bool check_regions);
jorb_vma lang_do_assignments(lang_statement *s, lang_output_section *os, fill_type *fill,
                             jorb_vma dot);
void lang_size_and_relax();
void lang_rewind_memory_regions();
void lang_define_startof_sizeof();
void lang_allocate_commons();
void lang_check_section_addresses();
void lang_set_entry_point();

// --- map file, sets ---------------------------------------------------------------

void lang_print_map();
void map_note_archive_member(lang_input_file *member_entry, jorb *cause, const char *name,
                             jorb_link_hash_entry *h);
void map_note_common(jorb_link_hash_entry *h, jorb_size_type size);
void map_note_set_element(const char *set_name, const char *name, asection *section,
                          jorb_vma value);


void ctor_add_set_entry(jorb_link_hash_entry *h, jorb_reloc_code_real_type reloc, const char *name,
                        asection *section, jorb_vma value);
void ctor_build_sets();
int ctor_priority(const char *name);

// Access to a statement's body by kind.
template <class T>
T *stmt_as(lang_statement *s) {
  return static_cast<T *>(s);
}

// Asks for the lines of S's record that the walks over input sections
// read, from its name to its alignment: two or three lines wherever the
// record lies.
inline void prefetch_section_record(const asection *s) {
  __builtin_prefetch(s);
  __builtin_prefetch(&s->_cooked_size);
  __builtin_prefetch(&s->reloc_count);
}

// Walks over a statement list that read the input sections' records: the
// statements lie together, the records all over the inputs' memory, so the
// record of the section a few statements on is asked for now.  step() is
// called once for each statement the walk takes.
class input_section_lookahead {
 public:
  explicit input_section_lookahead(lang_statement *from) : ahead_(from) {
    for (int k = 0; k < distance && ahead_ != nullptr; k++) ahead_ = ahead_->next;
  }
  void step() {
    if (ahead_ == nullptr) return;
    if (ahead_->kind == stmt_input_section) prefetch_section_record(stmt_as<lang_input_section>(ahead_)->section);
    ahead_ = ahead_->next;
  }

 private:
  static constexpr int distance = 6;
  lang_statement *ahead_;
};
