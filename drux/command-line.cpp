// The command line: the two readings that turn the words into switches and
// input files, and the switches handed on to the passes.
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "drux/driver.h"
#include "libtesk/version.h"

namespace drux {

bool Driver::switch_takes_arg(char c) const {
  return (c != '\0' && std::strchr("DUoeTuImxLAVBb", c)) ||
         (c != '\0' && std::strchr(target.extra_arg_letters, c));
}

bool Driver::word_switch_takes_arg(const char *w) const {
  static const char *const words[] = {"include",    "imacros",     "aux-info",          "idirafter",
                                      "iprefix",    "iwithprefix", "iwithprefixbefore", "isystem",
                                      "-param",     "specs",       "MF",                "MT",
                                      "MQ"};
  for (const char *x : words)
    if (std::strcmp(w, x) == 0) return true;
  if (target.t_word_options_take_arg)
    for (const char *x : {"Tdata", "Ttext", "Tbss"})
      if (std::strcmp(w, x) == 0) return true;
  return false;
}

void Driver::driver_add_preprocessor_option(const char *text, size_t len) {
  preprocessor_options.push_back(keep(std::string_view(text, len)));
}
void Driver::driver_add_assembler_option(const char *text, size_t len) {
  assembler_options.push_back(keep(std::string_view(text, len)));
}
void Driver::driver_add_linker_option(const char *text, size_t len) {
  linker_options.push_back(keep(std::string_view(text, len)));
}

bool Driver::version_is_valid(const char *v) const {
  // Leading non-digits must end with "-"; then digits "." digits and the
  // end or one of " .-".
  const char *p = v;
  while (*p && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
  if (p != v && p[-1] != '-') return false;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
  if (*p != '.') return false;
  ++p;
  if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
  while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
  return *p == '\0' || *p == ' ' || *p == '.' || *p == '-';
}

void Driver::set_collect_drux_options() {
  std::string s;
  auto quoted = [&](const char *text) {
    for (const char *q = text; *q; ++q) {
      if (*q == '\'')
        s += "'\\''";
      else
        s += *q;
    }
  };
  for (size_t i = 0; i < switches.size(); ++i) {
    if (i) s += ' ';
    if (switches[i].live_cond == SWITCH_IGNORE) continue;
    s += "'-";
    quoted(switches[i].name);
    s += '\'';
    for (const char *a : switches[i].args) {
      s += " '";
      quoted(a);
      s += '\'';
    }
  }
  ::setenv("COLLECT_DRUX_OPTIONS", s.c_str(), 1);
}

void Driver::driver_set_input_file(int index) {
  input_file_number = index;
  input_filename = infiles[index].name;
  input_filename_length = std::strlen(input_filename);
  const char *base = input_filename;
  for (const char *q = input_filename; *q; ++q)
    if (*q == '/') base = q + 1;
  input_basename = base;
  suffixed_basename_length = std::strlen(base);
  basename_length = suffixed_basename_length;
  input_suffix = "";
  const char *dot = std::strrchr(base, '.');
  if (dot && dot != base) {
    basename_length = static_cast<size_t>(dot - base);
    input_suffix = dot + 1;
  }
  input_stat_set = false;
}

namespace {

bool starts_with(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// Calls FN for each comma-separated piece of TEXT, empty pieces included.
template <typename F>
void for_each_piece(const char *text, F fn) {
  const char *start = text;
  for (const char *q = text;; ++q) {
    if (*q == ',' || *q == '\0') {
      fn(start, static_cast<size_t>(q - start));
      if (*q == '\0') break;
      start = q + 1;
    }
  }
}

}  // namespace

void Driver::driver_process_command_line(int argc, char **argv) {
  prefixes_from_environment();
  driver_translate_long_options(&argc, &argv);
  front_end_adjust_arguments(&argc, &argv, &added_libraries);

  // First reading: the driver's own options, at once and in order.
  bool have_c = false, have_o = false;
  int source_inputs = 0;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    auto value_of = [&](const char *opt, const char *missing) -> const char * {
      if (a[std::strlen(opt)]) return a + std::strlen(opt);
      if (i + 1 >= argc) driver_fatal("%s", missing);
      return argv[++i];
    };
    if (!std::strcmp(a, "-dumpspecs")) {
      print_specs();
      throw driver_exit{0};
    } else if (!std::strcmp(a, "-dumpversion")) {
      std::fprintf(out, "%s\n", spec_version);
      throw driver_exit{0};
    } else if (!std::strcmp(a, "-dumpmachine")) {
      std::fprintf(out, "%s\n", spec_machine);
      throw driver_exit{0};
    } else if (!std::strcmp(a, "-fversion")) {
      std::fprintf(out, "%s (DRUX) %s\n", programname, version_string);
      std::fputs(gettext_text(TESK_COPYRIGHT "\n"
                              "This is a cross-development tool set for small embedded processors.\n"
                              "There is NO warranty, not even for MERCHANTABILITY or FITNESS FOR A "
                              "PARTICULAR PURPOSE.\n\n"),
                 out);
      throw driver_exit{0};
    } else if (!std::strcmp(a, "-fhelp") || !std::strcmp(a, "-ftarget-help")) {
      const char *pass_option = a[2] == 'h' ? "--help" : "--target-help";
      (a[2] == 'h' ? help_flag : target_help_flag) = true;
      if (preprocessor_driver) driver_add_preprocessor_option(pass_option, std::strlen(pass_option));
      driver_add_assembler_option(pass_option, std::strlen(pass_option));
      driver_add_linker_option(pass_option, std::strlen(pass_option));
    } else if (!std::strcmp(a, "-pass-exit-codes")) {
      pass_exit_codes = true;
    } else if (!std::strcmp(a, "-print-search-dirs")) {
      print_search_dirs = true;
    } else if (!std::strcmp(a, "-print-libdrux-file-name")) {
      print_file_name = "libdrux.a";
    } else if (starts_with(a, "-print-file-name=")) {
      print_file_name = a + 17;
    } else if (starts_with(a, "-print-prog-name=")) {
      print_prog_name = a + 17;
    } else if (!std::strcmp(a, "-print-multi-lib")) {
      print_multi_lib = true;
    } else if (!std::strcmp(a, "-print-multi-directory")) {
      print_multi_directory = true;
    } else if (!std::strcmp(a, "-print-multi-os-directory")) {
      print_multi_os_directory = true;
    } else if (starts_with(a, "-Wa,")) {
      for_each_piece(a + 4, [&](const char *s, size_t n) { driver_add_assembler_option(s, n); });
    } else if (starts_with(a, "-Wp,")) {
      for_each_piece(a + 4, [&](const char *s, size_t n) { driver_add_preprocessor_option(s, n); });
    } else if (a[0] == '+' && a[1] == 'e') {
      // a switch
    } else if (starts_with(a, "-Wl,")) {
      // linker inputs
    } else if (!std::strcmp(a, "-Xlinker")) {
      if (i + 1 == argc) driver_fatal("argument to `-Xlinker' is missing");
      ++i;
    } else if (starts_with(a, "-l")) {
      if (a[2] == '\0') {
        if (i + 1 == argc) driver_fatal("argument to `-l' is missing");
        ++i;
      }
    } else if (!std::strcmp(a, "-save-temps")) {
      save_temps = true;
    } else if (!std::strcmp(a, "-specs")) {
      if (i + 1 == argc) driver_fatal("argument to `-specs' is missing");
      user_specs.push_back(argv[++i]);
    } else if (starts_with(a, "-specs=")) {
      if (a[7] == '\0') driver_fatal("argument to `-specs=' is missing");
      user_specs.push_back(a + 7);
    } else if (!std::strcmp(a, "-time")) {
      report_times = true;
    } else if (!std::strcmp(a, "-###")) {
      verbose_only = true;
      ++verbose;
    } else if (a[0] == '-' && a[1] != '\0') {
      switch (a[1]) {
        case 'b':
          spec_machine = value_of("-b", "argument to `-b' is missing");
          break;
        case 'B':
          add_dash_b_prefix(value_of("-B", "argument to `-B' is missing"));
          break;
        case 'v':
          if (a[2] == '\0') ++verbose;
          break;
        case 'V': {
          const char *v = value_of("-V", "argument to `-V' is missing");
          if (!version_is_valid(v)) driver_fatal("invalid version number format");
          spec_version = compiler_version = v;
          break;
        }
        case 'S':
        case 'c':
          if (a[2] == '\0') have_c = true;
          break;
        case 'o':
          have_o = true;
          [[fallthrough]];
        default:
          if (switch_takes_arg(a[1]) && a[2] == '\0') {
            if (i + 1 < argc) ++i;
          } else if (word_switch_takes_arg(a + 1)) {
            if (i + 1 < argc) ++i;
          }
          break;
      }
    } else {
      ++source_inputs;
    }
  }

  if (have_c && have_o && source_inputs > 1)
    driver_fatal("cannot specify -o with -c or -S and multiple compilations");

  add_standard_prefixes();

  // Second reading: the switch and input records.
  const std::string &need_spaces = builtin(SPEC_SWITCHES_NEED_SPACES);
  const char *spec_lang = nullptr;
  size_t last_language_n_infiles = 0;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (starts_with(a, "-Wa,") || starts_with(a, "-Wp,") || !std::strcmp(a, "-pass-exit-codes") ||
        !std::strcmp(a, "-print-search-dirs") || !std::strcmp(a, "-print-libdrux-file-name") ||
        starts_with(a, "-print-file-name=") || starts_with(a, "-print-prog-name=") ||
        !std::strcmp(a, "-print-multi-lib") || !std::strcmp(a, "-print-multi-directory") ||
        !std::strcmp(a, "-print-multi-os-directory") || !std::strcmp(a, "-fhelp") ||
        !std::strcmp(a, "-ftarget-help") || !std::strcmp(a, "-time") || !std::strcmp(a, "-###") ||
        starts_with(a, "-specs=")) {
      continue;
    }
    if (!std::strcmp(a, "-specs")) {
      ++i;
      continue;
    }
    if (a[0] == '+' && a[1] == 'e') {
      switches.push_back({a, {}});
      continue;
    }
    if (starts_with(a, "-Wl,")) {
      for_each_piece(a + 4, [&](const char *s, size_t n) { infiles.push_back({keep(std::string_view(s, n)), "*"}); });
      continue;
    }
    if (!std::strcmp(a, "-Xlinker")) {
      infiles.push_back({argv[++i], "*"});
      continue;
    }
    if (a[0] == '-' && a[1] == 'l') {
      if (a[2] == '\0')
        infiles.push_back({keep(std::string("-l") + argv[++i]), "*"});
      else
        infiles.push_back({a, "*"});
      continue;
    }
    if (!std::strcmp(a, "-pipe") && (save_temps || report_times)) {
      driver_error(save_temps ? "warning: -pipe ignored because -save-temps specified"
                              : "warning: -pipe ignored because -time specified");
      continue;
    }
    if (a[0] == '-' && a[1] == 'x') {
      const char *lang;
      if (a[2]) {
        lang = a + 2;
      } else {
        if (i + 1 >= argc) driver_fatal("argument to `-x' is missing");
        lang = argv[++i];
      }
      spec_lang = std::strcmp(lang, "none") == 0 ? nullptr : lang;
      last_language_n_infiles = infiles.size();
      continue;
    }
    if (a[0] == '-' && a[1] != '\0') {
      const char *p = a + 1;
      char c = *p;
      int n_args = (switch_takes_arg(c) && p[1] == '\0') || word_switch_takes_arg(p) ? 1 : 0;
      switch_entry sw{p, {}};
      for (int j = 0; j < n_args; ++j) {
        if (i + 1 >= argc) driver_fatal("argument to `-%s' is missing", p);
        sw.args.push_back(argv[++i]);
      }
      if (sw.args.empty() && p[1] != '\0' && need_spaces.find(c) != std::string::npos) {
        sw.name = keep(std::string(1, c));
        sw.args.push_back(p + 1);
      }
      sw.validated = !std::strcmp(p, "save-temps") || !std::strcmp(p, "static-libdrux") ||
                     !std::strcmp(p, "shared-libdrux") || c == 'B' || c == 'V' || c == 'b';
      switches.push_back(std::move(sw));
      continue;
    }
    if (std::strcmp(a, "-") != 0 && ::access(a, F_OK) < 0) {
      driver_file_error(a);
      ++error_count;
      continue;
    }
    infiles.push_back({a, spec_lang});
  }

  if (spec_lang && last_language_n_infiles == infiles.size())
    driver_error("warning: `-x %s' after last input file has no effect", spec_lang);

  if (help_flag || target_help_flag) {
    infiles.assign(1, {"help-dummy", "c"});
    if (target_help_flag) switches.push_back({"--target-help", {}});
    if (help_flag) switches.push_back({"--help", {}});
  }
}

}  // namespace drux
