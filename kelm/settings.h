// The settings of one link: the two option records, the single settings and
// the link information record handed to the object-file library.  They are
// process-wide: the main program gives them their defaults, the options and
// the emulation change them, and every phase of the link reads them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "jorb/jorb.h"
#include "kelm/kelm.h"

struct link_config_type {
  bool demand_paged;
  bool make_executable;  // false once any error was flagged
  bool dynamic_link;
  bool shared_supported;
  bool build_constructors;
  bool warn_constructors;
  bool warn_common;
  bool warn_once;
  bool warn_multiple_gp;
  bool warn_section_align;
  bool fatal_warnings;
  bool sort_common;
  bool text_readonly;
  const char *map_file;  // "-" is standard output
  std::FILE *map_stream;
  bool stats;
  bool unique_orphans;
  std::uint32_t split_by_reloc;  // all ones: never
  std::uint64_t split_by_file;   // all ones: never
  bool nostdlib;
};

struct link_args_type {
  bool define_common;
  bool no_define_common;
  bool relax;
  const char *dynamic_linker;
  const char *soname;
  const char *rpath;
  const char *rpath_link;
  int endian;  // 0 unset, ENDIAN_BIG, ENDIAN_LITTLE
  bool embedded_relocs;
  bool force_exe_suffix;
  bool cref;
  bool warn_mismatch;
  bool gc_sections;
  const char *filter;
  const char **auxiliary_filters;
  const char *version_exports_symbol;
  bool check_sections;
  bool accept_unknown_input_arch;
};

inline constexpr int ENDIAN_BIG = 1;
inline constexpr int ENDIAN_LITTLE = 2;

extern link_config_type link_config;
extern link_args_type link_args;
extern jorb_link_info link_info;
// The link callbacks the library reports through.
extern const jorb_link_callbacks link_callback_table;

extern bool trace_opens;
extern bool trace_search;
extern bool version_shown;
extern bool whole_archive;
extern bool noinhibit_exec;
extern bool demangle;
extern unsigned int gpsize;

extern const char *program_name;
extern const kelm_build *kelm_build_config;
extern const link_emulation *current_emulation;

extern const char *output_file_name;
extern jorb *output_file;
extern bool delete_output_on_failure;
// A file being written beside the name it is to take, registered for
// removal should the program end before it is put in place.
struct temp_cleanup_entry;
struct link_temp_file {
  char *path = nullptr;  // allocated; none when no file is pending
  temp_cleanup_entry *entry = nullptr;
};
// The file the output is written to until the link succeeds.
extern link_temp_file output_temp;
// True when NAME may be replaced by a new file: it is absent, a regular
// file or a symbolic link (the link itself is replaced); false with errno
// 0 for anything else there, or set when the name cannot be examined.
bool link_output_name_ok(const char *name);
// A new empty file (mode 0666 less the umask) made exclusively in the
// directory of NAME: its open descriptor, with *TEMP describing it, or -1
// with errno set.
int link_create_temp_beside(const char *name, link_temp_file *temp);
// Renames the finished file over NAME; on failure (errno set) the
// temporary is removed.
bool link_commit_temp(link_temp_file *temp, const char *name);
// Moves a regular file of at least link_set_aside_size bytes at NAME (the
// old output, which the link replaces or removes) to a temporary beside it
// and removes that on another thread; link_finish_old_output_removal waits
// for the removal, before the program ends.
extern std::size_t link_set_aside_size;
void link_set_aside_old_output(const char *name);
void link_finish_old_output_removal();
// Removes the temporary, if any.
void link_discard_temp(link_temp_file *temp);
extern std::FILE *saved_script_file;
extern const char *default_target_name;
extern bool entry_from_command_line;

// The system root: there is none in these builds.
extern const char *sysroot_text;
extern const char *sysroot_canonical;
extern int sysroot_length;

// The configured directories.
extern const char *bin_dir;
extern const char *tool_bin_dir;
extern const char *script_dir;

// Defaults of every setting, as at the start of a run.
void link_set_defaults();
// Everything a run keeps set back as a new process has it, under BUILD with
// its emulation EMULATION chosen: for callers that parse or link more than
// once in one process (the tests, the fuzz targets).
void link_reset(const kelm_build *build, const char *emulation);

void link_add_trace_symbol(const char *name);
void link_add_wrap_symbol(const char *name);
void link_read_keep_file(const char *filename);
void link_remove_output();
void lang_run_link();
void link_write_output();
void link_find_scripts_dir();
const char *link_choose_emulation(int argc, char **argv);
void link_parse_command_line(int argc, char **argv);
// Whether WORD (without its leading dash) names a long option of the table
// that a single dash may introduce, with its "=VALUE" if it takes one.
bool link_is_long_option_word(const char *word);
void link_print_help();
long link_number_in_range(const char *text, long min, long max, long error_value);
void link_add_default_dirs(char *list);
void link_set_section_start(char *section, const char *text);
void link_print_version(int bits);
char *relative_install_prefix(const char *progname, const char *bin_prefix,
                              const char *target_prefix);
int exit_hook_register(void (*function)());

// Library services of the link reached through the output's vector.
inline jorb_boolean link_add_symbols(jorb *j) { return j->xvec->_jorb_link_add_symbols(j, &link_info); }
