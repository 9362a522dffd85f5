// The linker: one core driven by scripts, compiled unchanged into every
// target's linker program, and the emulation record through which each
// target plugs in its built-in scripts, defaults and hooks.
//
// A linker program is a short main that fills a kelm_build with its own
// constants (default emulation and target, tool directory, emulation list,
// the object-file library's vectors) and calls kelm_main.
#pragma once

#include <cstdio>

#include "jorb/jorb.h"
#include "libtesk/optparse.h"

struct lang_input_file;
struct search_dir;
struct jorb_elf_version_expr;

// The hooks and names of one emulation.  Slots marked optional may be
// empty; the core's wrappers (emulation.h) then behave as documented there.
struct link_emulation {
  void (*before_parse)();
  void (*syslib)(const char *name);
  void (*hll)(const char *name);
  void (*after_parse)();
  void (*after_open)();
  void (*after_allocation)();
  void (*set_output_arch)();
  const char *(*choose_target)(int argc, char **argv);
  void (*before_allocation)();  // optional
  const char *(*get_script)(int *isfile);
  const char *emulation_name;
  const char *target_name;
  void (*finish)();                            // optional
  void (*create_output_section_statements)();  // optional
  bool (*open_dynamic_archive)(const char *arch, search_dir *dir, lang_input_file *entry);
  bool (*place_orphan)(lang_input_file *file, asection *section);
  void (*set_symbols)();
  int (*parse_args)(int argc, char **argv);
  void (*add_options)(int ns, char **shortopts, int nl, long_option **longopts, int nrl,
                      long_option **really_longopts);
  bool (*handle_option)(int code);
  bool (*unrecognized_file)(lang_input_file *entry);
  void (*list_options)(std::FILE *stream);
  bool (*recognized_file)(lang_input_file *entry);
  int (*find_potential_libraries)(const char *arch, lang_input_file *entry);
  jorb_elf_version_expr *(*new_vers_pattern)(jorb_elf_version_expr *pattern);
};

// What one linker program is built with.
struct kelm_build {
  const char *default_emulation;  // "elf32elmip"
  const char *default_target;     // configured target name, "mipsel-nec-elf"
  const char *tool_dir;           // "mipsel-nec-elf": names the tool and script directories
  const char *install_prefix;     // the configured installation prefix
  const char *locale_dir;         // message catalogues
  link_emulation *const *emulations;  // NULL-terminated; the first is the default
  const jorb_target_config *targets;  // the object-file library's vectors for this program
};

// Runs one link; never returns.
[[noreturn]] int kelm_main(int argc, char **argv, const kelm_build *build);
