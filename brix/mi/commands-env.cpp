// The working directory and the two search paths, for a front end.
#include <cstdlib>
#include <cstring>
#include <string>

#include "brix/cli/builtins.h"
#include "brix/command-loop.h"
#include "brix/infrun/infrun.h"
#include "brix/mi/commands.h"
#include "brix/output-builder.h"
#include "brix/reporting.h"
#include "brix/symtab/symtab.h"

namespace {

// PATH as the debugger found it at start-up, for "-r".
char *mi_startup_path;

// Puts the argument in place of the first "%s" of the format, so "cd %s" with "/tmp" runs "cd
// /tmp". The format must contain "%s": without it find() returns npos and replace() throws. The
// argument is plain text here, so a percent sign inside it has no effect.
void mi_env_run_cli(const char *format, const char *argument) {
  std::string text = format;
  text.replace(text.find("%s"), 2, argument);
  dispatch_command(text.data(), 0);
}

// The whole argument is one directory, even with separators in it.
void mi_env_add_directory(const char *directory, char **path) {
  // An empty operand leaves the path as it was.
  if (directory == nullptr || *directory == '\0')
    return;
  search_path_prepend_list(directory, path, 0);
}

// The operands of "-environment-path" and "-environment-directory" after
// their "-r"; whether "-r" was given.
bool scan_reset_option(const char *prefix, int argc, char **argv, int *index) {
  // The single option takes no argument and has the value 0, so a non-negative result can only
  // mean "-r", and repeating it changes nothing. Once the loop ends, index stands at the first
  // operand.
  static const mi_option options[] = {{"r", 0, 0}, {nullptr, 0, 0}};
  bool reset = false;
  char *argument = nullptr;
  while (mi_getopt_long(prefix, argc, argv, options, index, &argument) >= 0)
    reset = true;
  return reset;
}

}  // namespace

mi_command_result mi_cmd_env_pwd(char *, char **, int argc) {
  if (argc > 0)
    report_error("mi_cmd_env_pwd: No arguments required");
  // Below version 2 the command-line "pwd" does the work and no "cwd" field is written.
  if (mi_builder_version(uiout) < 2) {
    std::string text = "pwd";
    dispatch_command(text.data(), 0);
    return MI_CMD_DONE;
  }
  // The text is held in a local string before the old global copy is freed, so the new value can't
  // depend on the memory being released.
  std::string cwd = current_directory_text();
  checked_free(working_directory_text);
  working_directory_text = pool_copy_string(nullptr, cwd.c_str());
  uiout_put_string_field(uiout, "cwd", working_directory_text);
  return MI_CMD_DONE;
}

mi_command_result mi_cmd_env_cd(char *, char **argv, int argc) {
  if (argc != 1)
    report_error("mi_cmd_env_cd: Usage DIRECTORY");
  mi_env_run_cli("cd %s", argv[0]);
  return MI_CMD_DONE;
}

mi_command_result mi_cmd_env_path(char *, char **argv, int argc) {
  suppress_command_repeat();
  if (mi_builder_version(uiout) < 2) {
    // This branch doesn't look for "-r"; each operand goes to the command line as it stands.
    for (int i = argc - 1; i >= 0; i--)
      mi_env_run_cli("path %s", argv[i]);
    return MI_CMD_DONE;
  }
  int index = 0;
  bool reset = scan_reset_option("mi_cmd_env_path", argc, argv, &index);
  const char *current = environment_lookup(inferior_environment, "PATH");
  // "-r" drops the current PATH and starts from the start-up copy, so init_mi_environment_module
  // must have run by then. An unset PATH starts as an empty string.
  char *path = pool_copy_string(nullptr, reset ? mi_startup_path : current ? current : "");
  // Runs backwards because each directory goes in front of the last: operands a and b are added as
  // b, then a, and so end up in the order typed, a before b.
  for (int i = argc - 1; i >= index; i--)
    mi_env_add_directory(argv[i], &path);
  env_block_set(inferior_environment, "PATH", path);
  checked_free(path);
  // The field shows what the environment now holds, read back after the set, as the local path has
  // already been freed.
  const char *now = environment_lookup(inferior_environment, "PATH");
  uiout_put_string_field(uiout, "path", now ? now : "");
  return MI_CMD_DONE;
}

mi_command_result mi_cmd_env_dir(char *, char **argv, int argc) {
  suppress_command_repeat();
  if (mi_builder_version(uiout) < 2) {
    for (int i = argc - 1; i >= 0; i--)
      mi_env_run_cli("dir %s", argv[i]);
    return MI_CMD_DONE;
  }
  int index = 0;
  // The reset has to come before the operands are added, or it would throw them away too.
  if (scan_reset_option("mi_cmd_env_dir", argc, argv, &index))
    source_path_reset();
  for (int i = argc - 1; i >= index; i--)
    mi_env_add_directory(argv[i], &source_dirs);
  source_clear_current_location();
  uiout_put_string_field(uiout, "source-path", source_dirs);
  source_discard_cached_info();
  return MI_CMD_DONE;
}

void init_mi_environment_module() {
  // getenv may return null, stored here as an empty string. The text is copied because later
  // changes to the environment may alter or invalidate what getenv returned.
  const char *path = std::getenv("PATH");
  mi_startup_path = pool_copy_string(nullptr, path ? path : "");
}
