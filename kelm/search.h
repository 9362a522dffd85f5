// Finding and opening the linker's inputs: object files and archives, -l
// libraries along the library directories, and script files.
#pragma once

#include <cstdio>

#include "jorb/jorb.h"
#include "kelm/statements.h"

struct search_dir {
  search_dir *next;
  const char *name;
  bool cmdline;
  bool sysrooted;
};

struct search_arch {
  search_arch *next;
  const char *name;
};

extern search_dir *search_head;
extern search_arch *search_arch_head;

// The output architecture chosen for the link.
extern jorb_architecture output_architecture;
extern unsigned long output_machine;
extern const char *output_printable_name;

void search_add_library_dir(const char *name, bool cmdline);
void search_add_arch_suffix(const char *name);
void search_set_output_arch(const char *name);
bool search_open_candidate(const char *path, lang_input_file *entry);
bool search_one_suffix(search_arch *arch, lang_input_file *entry, const char *prefix,
                       const char *suffix);
void search_open_input(lang_input_file *entry);
// Opens a file named by its path as search_open_input would, saying
// nothing: false, with nothing opened, where it would say something (a
// failure, or tracing), for search_open_input to say in its turn.
bool search_open_quietly(lang_input_file *entry);
void search_open_script(const char *name);
bool search_in_sysroot(const char *path, bool notsame);
// The script file found for NAME, or NULL (used by search_open_script).
std::FILE *search_find_script(const char *name, char **found_name);
void search_reset();
