// The core's calls into the current emulation, one wrapper per hook, and the
// default hooks shared by the emulations that take them.
#pragma once

#include <cstdio>

#include "kelm/kelm.h"

// Declarations only, with no state kept here. The two file hooks below steer load_symbols: their
// bool answers decide whether its usual handling of an input goes on.
void emul_choose_mode(const char *name);
void emul_list_emulations(std::FILE *stream);
void emul_list_options(std::FILE *stream);

void emul_before_parse();
void emul_syslib(const char *name);
void emul_hll(const char *name);
void emul_after_parse();
void emul_after_open();
void emul_after_allocation();
void emul_set_output_arch();
const char *emul_choose_target(int argc, char **argv);
void emul_before_allocation();
const char *emul_get_script(int *isfile);
const char *emul_emulation_name();
void emul_finish();
void emul_create_output_section_statements();
bool emul_open_dynamic_archive(const char *arch, search_dir *dir, lang_input_file *entry);
bool emul_place_orphan(lang_input_file *file, asection *section);
void emul_set_symbols();
int emul_parse_args(int argc, char **argv);
void emul_add_options(int ns, char **shortopts, int nl, long_option **longopts, int nrl,
                      long_option **really_longopts);
bool emul_handle_option(int code);
// Asked when the file is neither an archive nor an object. True means the hook has dealt with it,
// and load_symbols returns success without trying it as a script.
bool emul_unrecognized_file(lang_input_file *entry);
// Asked once the format is known, before the file is registered. True ends load_symbols there, so
// it neither registers the file nor adds its symbols.
bool emul_recognized_file(lang_input_file *entry);
int emul_find_potential_libraries(const char *arch, lang_input_file *entry);
jorb_elf_version_expr *emul_new_vers_pattern(jorb_elf_version_expr *pattern);

// Defaults.
void emul_default_syslib(const char *name);
void emul_default_hll(const char *name);
void emul_default_after_parse();
void emul_default_after_open();
void emul_default_after_allocation();
void emul_default_before_allocation();
void emul_default_set_output_arch();
const char *emul_default_choose_target(int argc, char **argv);
