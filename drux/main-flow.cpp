// One run of the driver: start-up, specs, queries, compiling every input
// and the link step.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "drux/driver.h"
#include "libtesk/same-file.h"
#include "libtesk/version.h"
#include "libtesk/xmalloc.h"

namespace drux {

const char *const version_string = TESK_VERSION;
const char *const bug_report_url = TESK_BUG_INSTRUCTIONS;

// The object is a function-local static, so the reference stays valid after the call. Each Driver
// copies it and can change its own layout without touching the others.
const install_layout &default_layout() {
  static const install_layout layout{"/opt/tesk", "/opt/tesk/bin/", "/opt/tesk/lib/drux-lib/",
                                     "/opt/tesk/share/locale"};
  return layout;
}

namespace {

// The version up to its first blank.
const char *version_word() {
  // Computed once and kept for the life of the process, because drivers store the returned
  // pointer. A version without a blank is used whole, since find then gives npos and substr takes
  // everything.
  static std::string v = [] {
    std::string s = version_string;
    return s.substr(0, s.find(' '));
  }();
  return v.c_str();
}

// The delete-failure hook is a plain function pointer with no room for an object, so the driver
// that should report is kept here.
Driver *verbose_driver = nullptr;
void report_delete_failure(const char *name) {
  if (verbose_driver) verbose_driver->driver_file_error(name);
}

}  // namespace

// The target is held by reference and has to outlive the driver. A spawner passed in is likewise
// only borrowed; a null one is replaced by a HostSpawner that the driver owns.
Driver::Driver(const driver_config &cfg, Spawner *spawner, std::FILE *out_stream, std::FILE *err_stream)
    : config(cfg),
      target(*cfg.target),
      layout(default_layout()),
      out(out_stream),
      err(err_stream),
      spec_machine(cfg.target->spec_machine),
      spec_version(version_word()),
      compiler_version(version_word()),
      spawner_(spawner) {
  obstack_init(&arg_arena_);
  obstack_init(&text_arena_);
  if (!spawner_) {
    own_spawner_ = std::make_unique<HostSpawner>();
    spawner_ = own_spawner_.get();
  }
  argbuf.reserve(10);
  standard_prefix = layout.prefix;
  // The files a run reads are this run's alone.
  same_file_reset();
  setup_builtin_specs(*this);
}

Driver::~Driver() {
  // The failure queue is emptied first and the remaining deletions follow while the hook is still
  // set, so a file that cannot be deleted is still reported under -v.
  temp_clear_failure_queue();
  temp_delete_all();
  // No program started later is handed this run's files.
  same_file_reset();
  same_file_hand_on_inputs();
  // Clears the hook only if it points at this driver; another driver may have set it since.
  if (verbose_driver == this) {
    verbose_driver = nullptr;
    temp_delete_failed = nullptr;
  }
  // A null object frees the whole obstack, so pointers obtained from keep() end with the driver.
  obstack_free(&arg_arena_, nullptr);
  obstack_free(&text_arena_, nullptr);
}

// Answers the first query in this order and leaves by driver_exit with status 0, so a second query
// option on the same command line is not answered. It relies on start_up for the suffixes,
// prefixes and multilib choice.
void Driver::answer_queries() {
  if (print_search_dirs) {
    std::fprintf(out, "install: %s%s\n", layout.standard_exec_prefix.c_str(), machine_suffix);
    std::fprintf(out, "programs: %s\n", search_list_build(exec_prefixes, "", false).c_str());
    std::fprintf(out, "libraries: %s\n", search_list_build(startfile_prefixes, "", false).c_str());
    throw driver_exit{0};
  }
  if (print_file_name) {
    std::fprintf(out, "%s\n", find_support_file(print_file_name));
    throw driver_exit{0};
  }
  if (print_prog_name) {
    std::string found = find_program_file(exec_prefixes, print_prog_name, X_OK, false);
    // A program that is not found is printed under the name that was asked for.
    std::fprintf(out, "%s\n", found.empty() ? print_prog_name : found.c_str());
    throw driver_exit{0};
  }
  if (print_multi_lib) {
    multilib_print_info();
    throw driver_exit{0};
  }
  if (print_multi_directory) {
    std::fprintf(out, "%s\n", multilib_dir ? multilib_dir : ".");
    throw driver_exit{0};
  }
  if (print_multi_os_directory) {
    std::fprintf(out, "%s\n", multilib_os_dir ? multilib_os_dir : ".");
    throw driver_exit{0};
  }
}

// A pass sees only its own inputs, often temporaries, so whether the
// output would replace a file named on the command line (or standard
// input, or a spec file, noted as it was read) is asked here.  Every pass
// is handed these files too, for the outputs it is told of by options.
void Driver::refuse_output_over_input() {
  // Files marked "*" go straight to the linker and are not noted as inputs. The name "-" stands
  // for standard input and is noted by descriptor 0.
  for (const input_file &f : infiles) {
    if (f.language != nullptr && std::strcmp(f.language, "*") == 0) continue;
    if (std::strcmp(f.name, "-") == 0)
      same_file_note_descriptor(0, f.name);
    else
      same_file_note_input(f.name);
  }
  for (const switch_entry &sw : switches) {
    if (std::strcmp(sw.name, "o") != 0 || sw.args.empty()) continue;
    // Stops the run before the first pass could overwrite the input.
    if (const char *input = same_file_input_at(sw.args[0]))
      driver_fatal("%s", output_is_input_message(sw.args[0], input).c_str());
  }
  same_file_hand_on_inputs();
}

void Driver::compile_inputs() {
  // The slots after the inputs are for the extra output files and start as null.
  outfiles.assign(infiles.size() + static_cast<size_t>(extra_outfiles), nullptr);
  explicit_link_files.assign(infiles.size(), false);
  for (size_t i = 0; i < infiles.size(); ++i) {
    driver_set_input_file(static_cast<int>(i));
    // The input itself is the default output, so a file with no compiler reaches the link step
    // under its own name.
    outfiles[i] = infiles[i].name;
    input_file_compiler = compiler_lookup_by_suffix(input_filename, input_filename_length, infiles[i].language);
    bool failed = false;
    if (!input_file_compiler) {
      explicit_link_files[i] = true;
    } else if (input_file_compiler->spec[0] == '#') {
      // A spec that starts with "#" marks a known language without a compiler; the text after the
      // "#" is its name in the message.
      driver_error("%s: %s compiler not installed on this system", input_filename,
                   input_file_compiler->spec.c_str() + 1);
      failed = true;
    } else if (spec_run(input_file_compiler->spec.c_str()) < 0) {
      failed = true;
    }
    // A failed input does not end the loop; the remaining ones are still compiled, but the error
    // count keeps link_step from linking.
    if (failed) {
      temp_delete_failure_files();
      ++error_count;
    }
    // Emptied after each input, so that a later failure does not delete the outputs of inputs that
    // succeeded.
    temp_clear_failure_queue();
  }
  if (!infiles.empty()) driver_set_input_file(0);
}

void Driver::link_step() {
  bool linker_was_run = false;
  if (error_count == 0 && front_end_pre_link() != 0) ++error_count;
  if (error_count == 0) {
    // The link spec may run no command at all. Comparing the count before and after shows whether
    // one was executed.
    int before = execution_count;
    // Falls back to "kelm" when "garnel2" is not among the program prefixes; this has to happen
    // before the link spec is run.
    if (builtin(SPEC_LINKER) == "garnel2" &&
        find_program_file(exec_prefixes, "garnel2", X_OK, false).empty())
      builtin_[SPEC_LINKER]->value = "kelm";
    // Both variables are set before the spec runs, so that the programs it starts inherit them.
    search_list_export(exec_prefixes, "COMPILER_PATH");
    search_list_export(startfile_prefixes, "LIBRARY_PATH");
    std::string spec = link_command_spec;
    if (spec_run(spec.c_str()) < 0) error_count = 1;
    linker_was_run = before != execution_count;
  }
  // With errors counted a skipped link is expected, so unused linker inputs are reported only in a
  // run without errors.
  if (!linker_was_run && error_count == 0)
    for (size_t i = 0; i < infiles.size(); ++i)
      if (explicit_link_files[i])
        driver_error("%s: linker input file unused because linking not done", outfiles[i]);
}

void Driver::start_up(int argc, char **argv) {
  program_path = argv[0];
  programname = argv[0];
  // Keeps the text after the last slash: "/opt/tesk/bin/drux" gives "drux".
  for (const char *q = argv[0]; *q; ++q)
    if (*q == '/') programname = q + 1;
  libtesk::xmalloc_set_program_name(programname);
  libtesk::xmalloc_set_failure_words("Cannot allocate");

  multilib_build_specs();
  ::setenv("COLLECT_DRUX", argv[0], 1);
  driver_process_command_line(argc, argv);
  if (verbose) {
    verbose_driver = this;
    temp_delete_failed = report_delete_failure;
  }

  // Both suffixes end in a slash and are appended directly to directories, as in "v850-nec-elf/"
  // for the short one.
  machine_suffix = keep(std::string(spec_machine) + "/" + spec_version + "/");
  just_machine_suffix = keep(std::string(spec_machine) + "/");
  builtin_[SPEC_VERSION]->value = compiler_version;

  const char *specs_file = find_support_file("specs");
  // Getting the bare name back means that no specs file was found, and the built-in specs are
  // installed instead.
  if (std::strcmp(specs_file, "specs") != 0)
    read_spec_file(specs_file, true);
  else
    spec_install_builtin();
  std::string machine_specs = layout.standard_exec_prefix + just_machine_suffix + "specs";
  if (::access(machine_specs.c_str(), R_OK) == 0) read_spec_file(machine_specs.c_str(), true);

  add_spec_dependent_prefixes();

  // User specs are read after the main specs files. A name not found under the startfile prefixes
  // is opened as given.
  for (const char *uspec : user_specs) {
    std::string found = find_program_file(startfile_prefixes, uspec, R_OK, false);
    read_spec_file(found.empty() ? uspec : found.c_str(), false);
  }

  if (exec_prefix) exec_prefix = keep(std::string(exec_prefix) + spec_machine + "/" + spec_version + "/");

  // Validation follows the last specs file, and the loop below reports the switches it left
  // unmarked.
  switches_validate_all();
  multilib_select_directory();

  for (const switch_entry &sw : switches)
    if (!sw.validated) driver_error("unrecognized option `-%s'", sw.name);
}

int Driver::exit_status() const {
  if (error_count == 0) return 0;
  // greatest_status starts at 1, so a run with errors does not end with 0 just because no pass
  // raised it.
  return pass_exit_codes ? greatest_status : 1;
}

// A driver_exit thrown at any step ends up in the handler below, which flushes the output and
// returns its status.
int Driver::run(int argc, char **argv) {
  try {
    start_up(argc, argv);
    answer_queries();

    if (help_flag) {
      driver_print_help();
      // With -v as well, the run goes on after the help text, and the bug-reporting lines are
      // printed at its end instead.
      if (!verbose) {
        std::fputs(gettext_text("\nFor bug reporting instructions, please see:\n"), out);
        std::fprintf(out, "%s.\n", bug_report_url);
        return 0;
      }
    }

    if (verbose) {
      driver_notice("Configured with: %s\n", target.configuration_line);
      driver_notice("Thread model: %s\n", "single");
      if (std::strcmp(compiler_version, version_word()) == 0)
        driver_notice("drux version %s\n", version_string);
      else
        driver_notice("drux driver version %s executing drux version %s\n", version_string,
                      compiler_version);
      // Inputs that were named but do not exist still fail the run.
      if (infiles.empty()) return exit_status();
    }

    // Libraries added by the front end are inputs too, so equal counts mean that the user named
    // none.
    if (infiles.size() == static_cast<size_t>(added_libraries)) driver_fatal("no input files");

    refuse_output_over_input();
    compile_inputs();
    link_step();

    // Outputs of a failed run go first, then the temporary files that are deleted in either case.
    if (error_count) temp_delete_failure_files();
    temp_delete_all();
    if (help_flag) {
      std::fputs(gettext_text("\nFor bug reporting instructions, please see:\n"), out);
      std::fprintf(out, "%s\n", bug_report_url);
    }
    return exit_status();
  } catch (const driver_exit &e) {
    std::fflush(out);
    return e.status;
  }
}

int driver_main(int argc, char **argv, const driver_config &config) {
  driver_init_messages(default_layout().locale_dir.c_str());
  // The handlers are in place before a driver exists, so a signal during the run can reach the
  // temporary-file lists.
  install_signal_handlers();
  Driver driver(config);
  int status = driver.run(argc, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

}  // namespace drux
