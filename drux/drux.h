// The compiler and preprocessor drivers.  A deliverable picks its target's
// tables and whether it is the preprocessor driver, and hands its command
// line to driver_main.
#pragma once

#include <cstddef>

namespace drux {

// What differs between the targets' builds.
struct target_info {
  const char *spec_machine;         // "m68k-unknown-elf", "v850-nec-elf"
  const char *extra_arg_letters;    // single letters that take an argument besides the common ones
  bool t_word_options_take_arg;     // "Tdata", "Ttext", "Tbss"
  const char *configuration_line;   // printed by -v
  // Values of the built-in specs whose text depends on the target.
  const char *asm_spec;
  const char *asm_debug_spec;
  const char *prexa_spec;
  const char *endfile_spec;
  const char *lib_spec;
  const char *startfile_spec;
  const char *predefines_spec;
  const char *multilib_options;
  // Specs only this target has, appended to the list; a NULL name ends it.
  const struct extra_spec {
    const char *name;
    const char *value;
  } *extra_specs;
  // Multilib tables; each list ends with NULL.
  const char *const *multilib_select;
  const char *const *multilib_matches;
  const char *const *multilib_exclusions;
  const char *const *multilib_defaults;
};

extern const target_info m68k_target;
extern const target_info v850_target;

struct driver_config {
  const target_info *target;
  bool preprocessor_driver = false;
};

// One run of the driver; returns the exit status.
int driver_main(int argc, char **argv, const driver_config &config);

}  // namespace drux
