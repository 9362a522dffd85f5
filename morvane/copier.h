// The object copier and stripper: one program body whose mode is fixed when
// each deliverable is built.  The settings are collected once from the
// command line and read while each object, archive member and file is
// copied.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "jorb/jorb.h"
#include "libtesk/output-file.h"

// 1 in the stripper's deliverable, 0 in the copier's.
extern const int strip_mode_setting;

enum copier_strip_level { STRIP_UNDEF, STRIP_NONE, STRIP_DEBUG, STRIP_UNNEEDED, STRIP_ALL };
enum copier_local_discard { LOCALS_UNDEF, LOCALS_START_L, LOCALS_ALL };
enum copier_change_kind { CHANGE_IGNORE, CHANGE_MODIFY, CHANGE_SET };

// A set of symbol names given on the command line or in name files.
struct copier_name_list {
  std::unordered_set<std::string> names;
  bool empty() const { return names.empty(); }
  bool contains(const char *name) const { return !names.empty() && names.count(name) != 0; }
};

struct section_rule {
  std::string name;
  bool used = false;
  bool remove = false;
  bool copy = false;
  copier_change_kind change_vma = CHANGE_IGNORE;
  jorb_vma vma_val = 0;
  copier_change_kind change_lma = CHANGE_IGNORE;
  jorb_vma lma_val = 0;
  bool set_flags = false;
  flagword flags = 0;
};

struct added_section {
  std::string name;
  std::string filename;
  jorb_size_type size = 0;
  std::vector<jorb_byte> contents;
  asection *section = nullptr;
};

struct section_rename {
  std::string old_name;
  std::string new_name;
  long long flags;  // -1 keeps the input section's flags
};

struct symbol_redefinition {
  std::string old_name;
  std::string new_name;
};

struct copier_settings {
  copier_strip_level strip_level = STRIP_UNDEF;
  copier_local_discard local_discard = LOCALS_UNDEF;
  copier_name_list strip_names, keep_names, localize_names, keep_global_names, weaken_names;
  bool weaken_all = false;
  std::vector<symbol_redefinition> redefinitions;
  std::unordered_map<std::string, std::size_t> redefined_old, redefined_new;
  // The rules in the order they were first named (the list runs newest
  // first: walk it backwards); looked up by name.
  std::deque<section_rule> section_rules;
  std::unordered_map<std::string, section_rule *> rules_by_name;
  bool sections_removed = false;
  bool sections_copied = false;
  // In command-line order; they are made last first.
  std::vector<added_section> added_sections;
  std::unordered_map<std::string, section_rename> renames;
  bool convert_debugging = false;
  bool change_leading_char = false;
  bool remove_leading_char = false;
  const char *prefix_symbols_string = nullptr;
  const char *prefix_sections_string = nullptr;
  const char *prefix_alloc_sections_string = nullptr;
  jorb_vma change_start = 0;
  jorb_vma change_section_address = 0;
  bool set_start_set = false;
  jorb_vma set_start = 0;
  bool gap_fill_set = false;
  jorb_byte gap_fill = 0;
  bool pad_to_set = false;
  jorb_vma pad_to = 0;
  int interleave = 4;
  int copy_byte = -1;
  int use_alt_mach_code = 0;
  bool change_warn = true;
  bool preserve_dates = false;
  bool verbose = false;
  const char *binary_architecture = nullptr;
};

extern copier_settings copier;
// 0, or 1 once anything failed; the exit status.
extern int copier_status;

// The entry point of both modes.
int copier_main(int argc, char **argv);
int strip_run(int argc, char **argv);
int copier_run(int argc, char **argv);
[[noreturn]] void copier_show_usage(std::FILE *stream, int status);
[[noreturn]] void strip_show_usage(std::FILE *stream, int status);

flagword copier_parse_section_flags(const char *text);
void copier_read_symbol_list_file(const char *path, copier_name_list &list);
void copier_add_symbol_name(const char *name, copier_name_list &list);
section_rule *copier_find_section_rule(const char *name, bool create);
void copier_add_redefinition(const char *old_name, const char *new_name);
void copier_add_section_rename(const char *old_name, const char *new_name, long long flags);

struct debug_store;

// Copying one object into one output handle, and its parts.
void copier_copy_object(jorb *ijorb, jorb *ojorb);
// Messages about OJORB (an archive member's output) name it LABEL; a null
// OJORB ends that.
void copier_name_member_output(jorb *ojorb, const std::string &label);
// Frees the symbol arrays of the last object copied; its output must have
// been closed, since it refers to them until then.
void copier_free_symbols();
void copier_setup_section(jorb *ijorb, asection *isection, void *ojorb);
void copier_copy_section(jorb *ijorb, asection *isection, void *ojorb);
void copier_mark_reloc_symbols(jorb *ijorb, asection *isection, void *);
// Fills OSYMS with the symbols of ISYMS (COUNT of them) the settings keep,
// NULL-ended, and returns how many.
unsigned int copier_filter_symbols(jorb *ijorb, jorb *ojorb, asymbol **osyms, asymbol **isyms, long count);
bool copier_write_debug_info(jorb *ojorb, debug_store *dhandle);
// The order of sections for gap filling: unloaded ones first, then by load
// address and size.
bool copier_compare_sections_by_lma(const asection *a, const asection *b);
bool copier_is_stripped_section(jorb *ijorb, asection *section);
const char *copier_lookup_redefinition(const char *name);
const char *copier_find_section_rename(jorb *ijorb, asection *section, flagword *flags);
// The size of a section of SIZE bytes once every interleave-th byte is
// kept, starting at the copy byte: exactly the bytes copier_filter_bytes
// leaves.
jorb_size_type copier_interleaved_size(jorb_size_type size);
void copier_filter_bytes(jorb_byte *buffer, jorb_size_type *size);

// An output being written: a new file made exclusively beside the file it
// replaces, written through the descriptor of that create and put in place
// by renaming only when complete, so a failure never leaves the old file
// half written or lost.  A character device (say /dev/null) is written as
// it is; a FIFO, socket or directory is refused.
struct copier_output {
  std::string destination;  // as named: what messages call the output
  std::string target;       // the name replaced: the destination, or in place the file a link there leads to
  output_temp temp;
  int fd = -1;  // the copier's own descriptor of the temporary, for syncing it
  bool direct = false;
  unsigned long other_links = 0;  // further hard links of the file replaced
};

// Starts an output for DESTINATION; failure to make the new file is fatal.
// IN_PLACE is set when the destination is the input itself: a link there
// then leads to the file to replace, as stripping through a link means;
// a named output's link is replaced itself, never written through.
copier_output copier_begin_output(const char *destination, bool in_place);
// A handle of TARGET_VECTOR writing OUTPUT, named as its destination; NULL
// with the library's error set.
jorb *copier_open_output(copier_output &output, const char *target_vector);
// Puts the finished output in place, with STATUS's times when given; false
// when it could not be put there.
bool copier_finish_output(copier_output &output, const struct stat *times);
// Removes the unfinished new file.
void copier_abandon_output(copier_output &output);

// Copying one file, object or archive, into OUTPUT.
void copier_copy_file(const char *input_filename, copier_output &output, const char *input_target,
                      const char *output_target);
void copier_copy_archive(jorb *ijorb, jorb *ojorb, const char *output_target);

// Files and directories removed when the program ends before it finished
// with them; each is forgotten once it is put in place or removed.
void copier_note_temporary(const std::string &path, bool directory);
void copier_forget_temporary(const std::string &path);
