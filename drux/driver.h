// The compiler driver's state and operations.  One `Driver` is one run of
// the driver: command line, specs, search prefixes, the spec interpreter and
// the running of the passes.  Tests build one directly and give it a
// spawner of their own, so no process runs.
#pragma once

#include <sys/stat.h>

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "drux/drux.h"
#include "libtesk/obstack.h"
#include "platform/process.h"

namespace drux {

// How a run ends early: a fatal error (status 1, temporary files already
// deleted) or a query option that was answered (status 0).
struct driver_exit {
  int status;
};

// Starts and waits for the passes; the host one runs processes, tests
// substitute one that records the commands.
class Spawner {
 public:
  virtual ~Spawner() = default;
  // One command of a pipeline; flags as platform::spawn_*.  Returns a handle,
  // or -1 with *failure and *error set.
  virtual long spawn(const char *program, char *const *argv, unsigned flags,
                     platform::SpawnFailure *failure, int *error) = 0;
  // Returns the handle, or -1 when the wait failed; *status as
  // platform::process_wait gives it.
  virtual long wait(long handle, int *status) = 0;
};

class HostSpawner : public Spawner {
 public:
  long spawn(const char *program, char *const *argv, unsigned flags,
             platform::SpawnFailure *failure, int *error) override;
  long wait(long handle, int *status) override;

 private:
  platform::ProcessPipeline pipeline_;
};

// Live conditions of a switch.
enum : int { SWITCH_LIVE = 1, SWITCH_FALSE = -1, SWITCH_IGNORE = -2 };

struct switch_entry {
  const char *name;                // text after the dash, or the whole "+e" word
  std::vector<const char *> args;  // argument words
  int live_cond = 0;
  bool validated = false;
  bool ordering = false;
};

struct input_file {
  const char *name;
  const char *language;  // nullptr: by suffix; "*": straight to the linker
};

struct spec_entry {
  std::string name;
  std::string value;
};

struct compiler_record {
  std::string suffix;  // a suffix, "-", or "@" + language
  std::string spec;
  const char *prexa_spec = nullptr;  // for %C; no built-in row has one
};

struct search_prefix {
  std::string prefix;
  int require_machine_suffix = 0;  // 0, 1 or 2
  int *used_flag = nullptr;
  int priority = 1;  // 0 for -B prefixes
  bool os_multilib = false;
};

struct search_path_list {
  std::vector<search_prefix> prefixes;
  size_t max_len = 0;
  const char *name;
};

struct temp_name_entry {
  std::string suffix;
  bool unique;
  std::string filename;
};

// Indices of the built-in specs, in list order.
enum builtin_spec : int {
  SPEC_ASM, SPEC_ASM_DEBUG, SPEC_ASM_FINAL, SPEC_ASM_OPTIONS, SPEC_INVOKE_AS, SPEC_PREXA,
  SPEC_PREXA_OPTIONS, SPEC_PREXA_UNIQUE_OPTIONS, SPEC_TRAD_CAPABLE_PREXA, SPEC_VENNET1,
  SPEC_VENNET1_OPTIONS, SPEC_VENNET1PLUS, SPEC_LINK_DRUX_C_SEQUENCE, SPEC_ENDFILE, SPEC_LINK,
  SPEC_LIB, SPEC_LIBDRUX, SPEC_STARTFILE, SPEC_SWITCHES_NEED_SPACES, SPEC_PREDEFINES,
  SPEC_CROSS_COMPILE, SPEC_VERSION, SPEC_MULTILIB, SPEC_MULTILIB_DEFAULTS, SPEC_MULTILIB_EXTRA,
  SPEC_MULTILIB_MATCHES, SPEC_MULTILIB_EXCLUSIONS, SPEC_MULTILIB_OPTIONS, SPEC_LINKER,
  SPEC_LINK_LIBDRUX, SPEC_MD_EXEC_PREFIX, SPEC_MD_STARTFILE_PREFIX, SPEC_MD_STARTFILE_PREFIX_1,
  SPEC_BUILTIN_COUNT
};

// Build settings of the installation layout.
struct install_layout {
  std::string prefix;               // installation prefix
  std::string bin_dir;              // prefix + "/bin/"
  std::string standard_exec_prefix; // prefix + "/lib/drux-lib/"
  std::string locale_dir;           // prefix + "/share/locale"
};
const install_layout &default_layout();

extern const char *const version_string;
extern const char *const bug_report_url;

class Driver {
 public:
  Driver(const driver_config &config, Spawner *spawner = nullptr, std::FILE *out = stdout,
         std::FILE *err = stderr);
  ~Driver();
  Driver(const Driver &) = delete;
  Driver &operator=(const Driver &) = delete;

  // The whole run; returns the exit status.
  int run(int argc, char **argv);
  // The status the errors counted so far give the run.
  int exit_status() const;
  // Everything before the queries and the compilations: command line, specs,
  // prefixes, validation and the multilib choice.  May throw driver_exit.
  void start_up(int argc, char **argv);

  // ---- messages ----
  void driver_error(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  [[noreturn]] void driver_fatal(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  void driver_notice(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  void driver_file_error(const char *name);
  [[noreturn]] void driver_fatal_file_error(const char *name);
  [[noreturn]] void driver_fatal_pexecute(const char *fmt, const char *arg);
  [[noreturn]] void malformed_spec(const char *what, const char *text);

  // ---- command line ----
  void driver_process_command_line(int argc, char **argv);
  bool switch_takes_arg(char c) const;
  bool word_switch_takes_arg(const char *word) const;
  void driver_translate_long_options(int *argcp, char ***argvp);
  void driver_print_help();
  void front_end_adjust_arguments(int *argcp, char ***argvp, int *added_libraries);
  int front_end_pre_link();
  void driver_add_preprocessor_option(const char *text, size_t len);
  void driver_add_assembler_option(const char *text, size_t len);
  void driver_add_linker_option(const char *text, size_t len);
  void set_collect_drux_options();
  void driver_set_input_file(int index);
  bool version_is_valid(const char *v) const;

  // ---- spec interpreter ----
  int spec_run(const char *spec);
  int spec_interpret(const char *spec, bool literal, const char *matched);
  const char *spec_braces(const char *p);
  bool spec_switch_is_live(size_t i, int prefix_length);
  void spec_output_switch(size_t i, bool omit_name, bool include_blanks);
  void switches_validate_all();
  void arg_clear();
  void arg_store(const char *arg, bool delete_always, bool delete_failure);

  // ---- specs ----
  void spec_link_builtin();
  void spec_install_builtin();
  void spec_set_value(const char *name, const char *text);
  spec_entry *spec_lookup(std::string_view name);
  std::string spec_load_file_text(const char *path);
  void read_spec_file(const char *path, bool main_file, int depth = 0);
  const compiler_record *compiler_lookup_by_suffix(const char *name, size_t length,
                                                   const char *language);
  void print_specs();
  const std::string &builtin(builtin_spec which) const { return builtin_[which]->value; }

  // ---- prefixes ----
  void search_prefix_add(search_path_list &list, const char *prefix, const char *key,
                         int priority, int require_machine_suffix, int *used_flag,
                         bool os_multilib);
  std::string find_program_file(const search_path_list &list, const char *name, int mode,
                                bool multilib);
  const char *find_support_file(const char *name);
  bool path_is_directory(const std::string &first, const std::string &second, bool linker);
  std::string search_list_build(const search_path_list &list, const char *var, bool check);
  void search_list_export(const search_path_list &list, const char *var);
  std::string prefix_relocate_to_program(const std::string &program, const std::string &bin_dir,
                                         const std::string &exec_prefix);
  void prefix_set_standard(const char *text, size_t length);
  std::string prefix_update_path(const std::string &path, const char *key);
  std::string prefix_translate_name(std::string name);
  std::string prefix_key_value(const std::string &key);
  void prefixes_from_environment();
  void add_dash_b_prefix(const char *value);
  void add_standard_prefixes();
  void add_spec_dependent_prefixes();
  bool path_access_check(const std::string &path, int mode);

  // ---- multilibs ----
  void multilib_build_specs();
  void multilib_select_directory();
  void multilib_print_info();
  bool multilib_used_arg(const char *p, size_t len);
  bool multilib_default_arg(const char *p, size_t len);

  // ---- running ----
  int run_commands();
  long process_spawn(const char *program, char *const *argv, unsigned flags,
                     const char **errmsg_fmt, const char **errmsg_arg);
  long process_wait(long handle, int *status);

  // ---- per-driver configuration ----
  driver_config config;
  const target_info &target;
  install_layout layout;
  std::FILE *out;
  std::FILE *err;

  // ---- driver-wide state ----
  const char *programname = "drux";
  const char *program_path = "";  // the first command-line word
  int verbose = 0;
  bool verbose_only = false;
  bool save_temps = false;
  bool report_times = false;
  bool pass_exit_codes = false;
  bool help_flag = false;
  bool target_help_flag = false;
  bool preprocessor_driver = false;
  bool print_search_dirs = false;
  const char *print_file_name = nullptr;
  const char *print_prog_name = nullptr;
  bool print_multi_lib = false;
  bool print_multi_directory = false;
  bool print_multi_os_directory = false;
  const char *spec_machine;
  const char *spec_version;
  const char *compiler_version;
  int error_count = 0;
  int greatest_status = 1;
  int execution_count = 0;
  const char *machine_suffix = nullptr;
  const char *just_machine_suffix = nullptr;
  const char *exec_prefix = nullptr;  // from DRUX_EXEC_PREFIX or derived
  int added_libraries = 0;
  int extra_outfiles = 0;

  std::vector<switch_entry> switches;
  std::vector<input_file> infiles;
  std::vector<const char *> outfiles;
  std::vector<bool> explicit_link_files;
  std::vector<const char *> preprocessor_options;
  std::vector<const char *> assembler_options;
  std::vector<const char *> linker_options;
  std::vector<const char *> user_specs;

  // Specs.
  std::deque<spec_entry> spec_store;  // stable addresses
  spec_entry *builtin_[SPEC_BUILTIN_COUNT] = {};
  std::vector<spec_entry *> specs;  // the list, in order; empty until linked
  std::string link_command_spec;
  std::vector<compiler_record> compilers;

  // Search prefixes.
  search_path_list exec_prefixes{{}, 0, "exec"};
  search_path_list startfile_prefixes{{}, 0, "startfile"};
  search_path_list include_prefixes{{}, 0, "include"};
  std::string standard_prefix;  // of path translation

  // Multilibs.
  const char *multilib_dir = nullptr;
  const char *multilib_os_dir = nullptr;
  std::vector<std::string> multilib_defaults_list;
  std::vector<std::string> mswitches;
  bool mswitches_built = false;

  // Spec interpreter.
  std::vector<const char *> argbuf;
  bool arg_going = false;
  bool delete_this_arg = false;
  bool this_is_output_file = false;
  bool this_is_library_file = false;
  bool input_from_pipe = false;
  const char *suffix_subst = nullptr;
  std::vector<temp_name_entry> temp_names;
  int spec_depth = 0;

  // Current input.
  const char *input_filename = "";
  size_t input_filename_length = 0;
  const char *input_basename = "";
  size_t basename_length = 0;
  size_t suffixed_basename_length = 0;
  const char *input_suffix = "";
  const compiler_record *input_file_compiler = nullptr;
  int input_file_number = 0;
  bool input_stat_set = false;
  int input_stat_result = -1;
  struct stat input_stat {};

  // ---- arenas ----
  // keep() copies a text into the arena of the run; arg_* grow and finish
  // the argument being built.
  const char *keep(std::string_view text);
  void arg_add(char c) { libtesk::obstack_1grow(&arg_arena_, c); }
  void arg_add(std::string_view s) { libtesk::obstack_grow(&arg_arena_, s.data(), s.size()); }
  const char *arg_finish();
  void arg_discard();

 private:
  void refuse_output_over_input();
  void compile_inputs();
  void link_step();
  void answer_queries();
  void end_going_arg();
  int expand_named(const std::string &value);
  int expand_predefines(bool reserved_form);
  int expand_obsolete_bracket(const char *name, size_t len);
  void print_commands(const std::vector<char *> &vec, const std::vector<size_t> &starts);
  std::string temp_name(char kind, std::string suffix);
  void add_spec_line_prefixes(const char *spec, const char *key, bool os);

  libtesk::obstack arg_arena_;   // the argument being built, and nothing else
  libtesk::obstack text_arena_;  // finished texts that live for the run
  std::unique_ptr<Spawner> own_spawner_;
  Spawner *spawner_;
};

// The signal table of the host.
const char *signal_description(int number);
const char *signal_name(int number);
int signal_number_of(const char *name);
int signal_max();
const char *xstrerror(int error);

// Temporary-file lists; they live for the whole process so that the signal
// handler can reach them.
void temp_record_file(const char *name, bool always_delete, bool delete_on_failure);
void temp_delete_all();
void temp_delete_failure_files();
void temp_clear_failure_queue();
bool temp_delete_if_regular(const char *name);
// Called with the name of a file that could not be deleted (only with -v).
extern void (*temp_delete_failed)(const char *name);
void driver_on_signal(int signo);
void install_signal_handlers();

// Splits a path into components, each with its run of separators.
std::vector<std::string> path_split_directories(const std::string &path);

const char *gettext_text(const char *msgid);
void setup_builtin_specs(Driver &d);
void driver_init_messages(const char *locale_dir);

}  // namespace drux
