// The debugger's main: its options, the start-up sequence around the init and
// command files, and the outermost loop.
#include "brix/startup.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libintl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/cli/settings.h"
#include "brix/cli/user-commands.h"
#include "brix/command-loop.h"
#include "brix/interpreters.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/prompt-history.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "libtesk/optparse.h"
#include "libtesk/run-time.h"
#include "libtesk/version.h"

#ifndef TESK_LOCALE_DIR
#define TESK_LOCALE_DIR "/usr/local/share/locale"
#endif
#ifndef BRIX_HOST_NAME
#define BRIX_HOST_NAME "x86_64-pc-linux"
#endif

int event_loop_enabled = 1;
int xdb_compat_enabled;
int dbx_compat_enabled;
int read_symbols_at_once;
int mapped_symbols_wanted;
int quiet_startup;
int skip_init_files;
int batch_mode;
int epoch_output_enabled;
int print_help;
int print_version;
int open_files_for_writing;
int args_mode;
int window_interface_wanted;
int annotation_level;
int report_time_statistics;
int report_space_statistics;
char *interpreter_name;
int read_cwd_init_file;

const char *const brix_version = TESK_VERSION;
const char *const brix_host_name = BRIX_HOST_NAME;
const char *const brix_target_name = "m68k-unknown-elf";
const char *const init_file_name = ".brixinit";

namespace {

enum option_code : int {
  OPT_SE = 10,
  OPT_CD = 11,
  OPT_ANNOTATE = 12,
  OPT_STATISTICS = 13,
  OPT_NOWINDOWS = 15,
  OPT_WINDOWS = 16,
};

const long_option option_table[] = {
    {"async", OPTPARSE_NO_ARGUMENT, &event_loop_enabled, 1},
    {"noasync", OPTPARSE_NO_ARGUMENT, &event_loop_enabled, 0},
    {"xdb", OPTPARSE_NO_ARGUMENT, &xdb_compat_enabled, 1},
    {"dbx", OPTPARSE_NO_ARGUMENT, &dbx_compat_enabled, 1},
    {"readnow", OPTPARSE_NO_ARGUMENT, &read_symbols_at_once, 1},
    {"r", OPTPARSE_NO_ARGUMENT, &read_symbols_at_once, 1},
    {"mapped", OPTPARSE_NO_ARGUMENT, &mapped_symbols_wanted, 1},
    {"m", OPTPARSE_NO_ARGUMENT, &mapped_symbols_wanted, 1},
    {"quiet", OPTPARSE_NO_ARGUMENT, &quiet_startup, 1},
    {"q", OPTPARSE_NO_ARGUMENT, &quiet_startup, 1},
    {"silent", OPTPARSE_NO_ARGUMENT, &quiet_startup, 1},
    {"nx", OPTPARSE_NO_ARGUMENT, &skip_init_files, 1},
    {"n", OPTPARSE_NO_ARGUMENT, &skip_init_files, 1},
    {"batch", OPTPARSE_NO_ARGUMENT, &batch_mode, 1},
    {"epoch", OPTPARSE_NO_ARGUMENT, &epoch_output_enabled, 1},
    {"fullname", OPTPARSE_NO_ARGUMENT, nullptr, 'f'},
    {"f", OPTPARSE_NO_ARGUMENT, nullptr, 'f'},
    {"annotate", OPTPARSE_REQUIRED_ARGUMENT, nullptr, OPT_ANNOTATE},
    {"help", OPTPARSE_NO_ARGUMENT, &print_help, 1},
    {"se", OPTPARSE_REQUIRED_ARGUMENT, nullptr, OPT_SE},
    {"symbols", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 's'},
    {"s", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 's'},
    {"exec", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'e'},
    {"e", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'e'},
    {"core", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'c'},
    {"c", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'c'},
    {"pid", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'p'},
    {"p", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'p'},
    {"command", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'x'},
    {"version", OPTPARSE_NO_ARGUMENT, &print_version, 1},
    {"x", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'x'},
    {"ui", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'i'},
    {"interpreter", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'i'},
    {"i", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'i'},
    {"directory", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'd'},
    {"d", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'd'},
    {"cd", OPTPARSE_REQUIRED_ARGUMENT, nullptr, OPT_CD},
    {"tty", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 't'},
    {"baud", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'b'},
    {"b", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'b'},
    {"nw", OPTPARSE_NO_ARGUMENT, nullptr, OPT_NOWINDOWS},
    {"nowindows", OPTPARSE_NO_ARGUMENT, nullptr, OPT_NOWINDOWS},
    {"w", OPTPARSE_NO_ARGUMENT, nullptr, OPT_WINDOWS},
    {"windows", OPTPARSE_NO_ARGUMENT, nullptr, OPT_WINDOWS},
    {"statistics", OPTPARSE_NO_ARGUMENT, nullptr, OPT_STATISTICS},
    {"write", OPTPARSE_NO_ARGUMENT, &open_files_for_writing, 1},
    {"args", OPTPARSE_NO_ARGUMENT, &args_mode, 1},
    {nullptr, 0, nullptr, 0},
};
static_assert(sizeof option_table / sizeof option_table[0] == 48);

void set_interpreter_name(const char *name) {
  checked_free(interpreter_name);
  interpreter_name = pool_copy_string(nullptr, name);
}

// Whether two paths name one existing file, or neither exists.
bool same_file_or_both_missing(const std::string &a, const std::string &b) {
  struct stat sa {}, sb {};
  bool has_a = ::stat(a.c_str(), &sa) == 0;
  bool has_b = ::stat(b.c_str(), &sb) == 0;
  if (!has_a && !has_b)
    return true;
  return has_a && has_b && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool file_exists(const char *name) {
  struct stat s {};
  return ::stat(name, &s) == 0;
}

void run_caught(plain_command_fn command, const char *argument, int from_tty) {
  std::string copy = argument;
  call_command_catching_errors(command, copy.data(), from_tty, RETURN_MASK_ALL);
}

void register_startup_settings() {
  command_element *c = register_set_command(
      "read-cwd-init", class_support, var_on_off, &read_cwd_init_file,
      "Set whether start-up reads the init file of the current directory.\nThat file runs "
      "commands, so it is read only when the user's own init file\nturns this on.",
      &set_list);
  c->enum_words = boolean_words;
  add_show_from_set(c, &show_list);
}

void print_banner_before_interpreter(bool have_symbols) {
  print_version_banner(brix_stdout);
  if (have_symbols)
    puts_paged("..");
  mark_wrap_point("");
  stream_flush(brix_stdout);
}

int top_level_step(void *) {
  run_interpreter_command_loop();
  run_cleanups_to(ALL_CLEANUPS);
  handle_quit(nullptr, command_input == stdin);
  return 1;
}

int startup_body(void *argument) {
  auto *args = static_cast<startup_args *>(argument);
  int argc = args->argc;
  char **argv = args->argv;
  std::int64_t start_time = libtesk::run_time_microseconds();

  std::setlocale(LC_CTYPE, "");
  ::bindtextdomain("brix", TESK_LOCALE_DIR);
  ::textdomain("brix");

  std::vector<const char *> command_files;
  std::vector<const char *> source_directories;
  command_input = stdin;
  checked_free(working_directory_text);
  working_directory_text = pool_copy_string(nullptr, current_directory_text().c_str());

  brix_stdout = stream_over_file(stdout);
  brix_stderr = stream_over_file(stderr);
  brix_stdlog = brix_stderr;
  brix_stdtarg = brix_stderr;
  brix_stdin = stream_over_file(stdin);
  brix_stdtargerr = brix_stderr;
  brix_stdtargin = brix_stdin;
  create_last_error_stream();
  set_interpreter_name(args->interpreter_name);

  const char *symbol_file = nullptr;
  const char *exec_file = nullptr;
  const char *core_file = nullptr;
  const char *change_directory = nullptr;
  const char *terminal = nullptr;

  optparse_ind = 1;
  optparse_err = 1;
  while (!args_mode) {
    int index = 0;
    int c = optparse_long_only(argc, argv, "", option_table, &index);
    if (c == -1 || args_mode)
      break;
    switch (c) {
      case 0:
        break;
      case 'f':
        annotation_level = 1;
        window_interface_wanted = 0;
        break;
      case OPT_ANNOTATE:
        annotation_level = std::atoi(optparse_arg);
        break;
      case OPT_SE:
        symbol_file = exec_file = optparse_arg;
        break;
      case 's':
        symbol_file = optparse_arg;
        break;
      case 'e':
        exec_file = optparse_arg;
        break;
      case 'c':
      case 'p':
        core_file = optparse_arg;
        break;
      case 'x':
        command_files.push_back(optparse_arg);
        break;
      case 'i':
        set_interpreter_name(optparse_arg);
        break;
      case 'd':
        source_directories.push_back(optparse_arg);
        break;
      case OPT_CD:
        change_directory = optparse_arg;
        break;
      case 't':
        terminal = optparse_arg;
        break;
      case 'b': {
        char *end = nullptr;
        long rate = std::strtol(optparse_arg, &end, 0);
        if (rate == 0 && end == optparse_arg)
          std::fprintf(stderr, _("warning: could not set baud rate to `%s'.\n"), optparse_arg);
        else
          serial_baud_rate = int(rate);
        break;
      }
      case OPT_NOWINDOWS:
        set_interpreter_name("console");
        window_interface_wanted = 0;
        break;
      case OPT_WINDOWS:
        window_interface_wanted = 1;
        break;
      case OPT_STATISTICS:
        report_time_statistics = report_space_statistics = 1;
        break;
      default:
        std::fprintf(stderr, _("Use `%s --help' for a complete list of options.\n"), argv[0]);
        std::exit(1);
    }
  }
  if (args_mode) {
    // Parsing stopped early: put the non-options skipped so far first.
    if (optparse_first_nonopt != optparse_last_nonopt && optparse_last_nonopt != optparse_ind)
      optparse_exchange(argv);
    else if (optparse_last_nonopt != optparse_ind)
      optparse_first_nonopt = optparse_ind;
    optparse_ind = optparse_first_nonopt;
  }
  if (print_help || print_version)
    window_interface_wanted = 0;

  if (args_mode) {
    if (optparse_ind >= argc) {
      std::fprintf(stderr, _("%s: `--args' specified but no program specified\n"), argv[0]);
      std::exit(1);
    }
    symbol_file = exec_file = argv[optparse_ind];
    inferior_args_vector_set(argc - optparse_ind - 1, argv + optparse_ind + 1);
  } else {
    for (int i = optparse_ind, n = 0; i < argc; i++, n++) {
      if (n == 0) {
        symbol_file = exec_file = argv[i];
      } else if (n == 1) {
        core_file = argv[i];
      } else {
        stream_print_raw(brix_stderr, _("Excess command line arguments ignored. (%s%s)\n"),
                         argv[i], i + 1 < argc ? " ..." : "");
        break;
      }
    }
  }
  if (batch_mode)
    quiet_startup = 1;
  // The loader expands every partial table of each file it reads.
  readnow_option = read_symbols_at_once;

  global_initialise(argv[0]);
  register_startup_settings();

  if (print_version) {
    print_version_banner(brix_stdout);
    mark_wrap_point("");
    puts_paged("\n");
    stream_flush(brix_stdout);
    std::exit(0);
  }
  if (print_help) {
    print_usage_help(brix_stdout);
    stream_puts_raw("\n", brix_stdout);
    stream_flush(brix_stdout);
    std::exit(0);
  }

  bool mi1 = std::strcmp(interpreter_name, "mi1") == 0;
  if (!quiet_startup && mi1)
    print_banner_before_interpreter(symbol_file != nullptr);
  interpreter_record *interpreter = interp_lookup(interpreter_name);
  if (interpreter == nullptr)
    report_error(_("Interpreter `%s' unrecognized"), interpreter_name);
  if (!interpreter_set(interpreter)) {
    std::fprintf(stderr, _("Interpreter `%s' failed to initialize.\n"), interpreter_name);
    std::exit(1);
  }
  if (!quiet_startup && !current_interpreter_is("mi1"))
    print_banner_before_interpreter(symbol_file != nullptr);

  error_prefix = quit_prefix = "\n\n";
  warning_prefix = _("\nwarning: ");

  const char *home = std::getenv("HOME");
  std::string home_init;
  std::string cwd_init = init_file_name;
  bool home_is_cwd_file = false;
  if (home != nullptr) {
    home_init = std::string(home) + "/" + init_file_name;
    if (!skip_init_files)
      run_caught(handle_source, home_init.c_str(), 0);
    home_is_cwd_file = same_file_or_both_missing(home_init, cwd_init);
  }

  if (change_directory != nullptr)
    run_caught(handle_cd, change_directory, 0);
  for (const char *directory : source_directories)
    run_caught(handle_directory, directory, 0);

  int from_tty = !batch_mode;
  auto open_exec = [](char *name, int tty) { exec_file_open(name, tty); };
  auto load_symbols = [](char *name, int tty) { symbol_file_load_main(name, tty); };
  if (exec_file != nullptr && symbol_file != nullptr && std::strcmp(exec_file, symbol_file) == 0) {
    std::string copy = exec_file;
    if (call_command_catching_errors(open_exec, copy.data(), from_tty, RETURN_MASK_ALL))
      run_caught(load_symbols, symbol_file, 0);
  } else {
    if (exec_file != nullptr)
      run_caught(open_exec, exec_file, from_tty);
    if (symbol_file != nullptr)
      run_caught(load_symbols, symbol_file, 0);
  }

  if (!quiet_startup)
    puts_paged("\n");
  error_prefix = quit_prefix = "\n";
  warning_prefix = _("\nwarning: ");

  if (core_file != nullptr) {
    if (core_file[0] >= '0' && core_file[0] <= '9') {
      std::string copy = core_file;
      if (!call_command_catching_errors(handle_attach, copy.data(), from_tty, RETURN_MASK_ALL))
        run_caught(handle_core_file, core_file, from_tty);
    } else {
      run_caught(handle_core_file, core_file, from_tty);
    }
  }
  if (terminal != nullptr)
    run_caught(handle_tty, terminal, from_tty);

  error_prefix = quit_prefix = nullptr;
  warning_prefix = _("warning: ");

  if (!skip_init_files && !(home != nullptr && home_is_cwd_file) &&
      file_exists(cwd_init.c_str())) {
    if (read_cwd_init_file)
      run_caught(handle_source, cwd_init.c_str(), 0);
    else
      report_warning(_("not reading ./%s: the init file of the current directory runs only after "
                       "\"set read-cwd-init on\" in the init file of your home directory."),
                     init_file_name);
  }

  for (const char *file : command_files)
    run_caught(source_command_file, file, from_tty);

  history_initialise();

  if (batch_mode) {
    stream_flush(brix_stdout);
    std::exit(0);
  }
  if (report_time_statistics) {
    std::int64_t used = libtesk::run_time_microseconds() - start_time;
    print_raw(_("Startup time: %ld.%06ld\n"), long(used / 1000000), long(used % 1000000));
  }
  for (;;)
    call_catching_errors(top_level_step, nullptr, "", RETURN_MASK_ALL);
}

}  // namespace

void print_usage_help(ui_file_object *stream) {
  static const char *const pieces[] = {
      N_("This is the Zunt debugger.  Usage:\n\n"
         "    brix [options] [executable-file [core-file or process-id]]\n"
         "    brix [options] --args executable-file [inferior-arguments ...]\n\n"
         "Options:\n\n"),
      N_("  --args             Arguments after executable-file are passed to inferior\n"),
      N_("  --[no]async        Enable (disable) asynchronous version of CLI\n"),
      N_("  -b BAUDRATE        Set serial port baud rate used for remote debugging.\n"),
      N_("  --batch            Exit after processing options.\n"),
      N_("  --cd=DIR           Change current directory to DIR.\n"),
      N_("  --command=FILE     Execute BRIX commands from FILE.\n"),
      N_("  --core=COREFILE    Analyze the core dump COREFILE.\n"),
      N_("  --pid=PID          Attach to running process PID.\n"),
      N_("  --dbx              DBX compatibility mode.\n"),
      N_("  --directory=DIR    Search for source files in DIR.\n"),
      N_("  --epoch            Output information used by epoch plimb-BRIX interface.\n"),
      N_("  --exec=EXECFILE    Use EXECFILE as the executable.\n"),
      N_("  --fullname         Output information used by plimb-BRIX interface.\n"),
      N_("  --help             Print this message.\n"),
      N_("  --interpreter=INTERP\n"
         "                     Select a specific interpreter / user interface\n"),
      N_("  --mapped           Use mapped symbol files if supported on this system.\n"),
      N_("  --nw\t\t     Do not use a window interface.\n"),
  };
  for (const char *piece : pieces)
    stream_puts_raw(_(piece), stream);
  stream_puts_raw(_("  --nx               Do not read "), stream);
  stream_puts_raw(init_file_name, stream);
  stream_puts_raw(_(" file.\n"), stream);
  static const char *const more[] = {
      N_("  --quiet            Do not print version number on startup.\n"),
      N_("  --readnow          Fully read symbol files on first access.\n"),
      N_("  --se=FILE          Use FILE as symbol file and executable file.\n"),
      N_("  --symbols=SYMFILE  Read symbols from SYMFILE.\n"),
      N_("  --tty=TTY          Use TTY for input/output by the program being debugged.\n"),
      N_("  --version          Print version information and then exit.\n"),
      N_("  -w                 Use a window interface.\n"),
      N_("  --write            Set writing into executable and core files.\n"),
      N_("  --xdb              XDB compatibility mode.\n"),
      N_("\nFor more information, type \"help\" from within BRIX, or consult the\n"
         "BRIX manual (available as on-line info or a printed manual).\n"),
      N_("Report bugs to " TESK_BUG_REPORTS ".\n"),
  };
  for (const char *piece : more)
    stream_puts_raw(_(piece), stream);
}

int brix_main(int argc, char **argv) {
  startup_args args{argc, argv, 0, "console"};
  window_interface_wanted = args.window_interface_wanted;
  call_catching_errors(startup_body, &args, "", RETURN_MASK_ALL);
  return 1;
}
