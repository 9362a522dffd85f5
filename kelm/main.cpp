// The linker program: start-up and defaults, the choice of the emulation,
// the fixed sequence of link phases, and the end of the run that keeps or
// removes the output.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include <libintl.h>

#include "jorb/read-ahead.h"
#include "kelm/cref.h"
#include "kelm/emul-elf.h"
#include "kelm/emulation.h"
#include "kelm/messages.h"
#include "kelm/script.h"
#include "kelm/search.h"
#include "kelm/settings.h"
#include "kelm/statements.h"
#include "kelm/versions.h"
#include "libtesk/same-file.h"
#include "libtesk/xmalloc.h"
#include "platform/platform.h"

// Runs one link from the command line to the committed output file. The settings here are globals
// that the parser, the emulation hooks and the link phases share, so defaults are set before
// options are read and the emulation is chosen before either the parser or a hook runs. The output
// and the map are written under temporary names and take their real ones after they are complete.
// An exit hook clears up after a failed run, and a null output_file_name tells it that the link
// succeeded. link_reset prepares the same globals for another link in one process.
link_config_type link_config;
link_args_type link_args;
jorb_link_info link_info;

bool trace_opens;
bool trace_search;
bool version_shown;
bool whole_archive;
bool noinhibit_exec;
bool demangle;
unsigned int gpsize;

const char *program_name;
const kelm_build *kelm_build_config;

const char *output_file_name;
jorb *output_file;
bool delete_output_on_failure;
// Non-null once a script was given by the user; kelm_main then skips the emulation's built-in
// script.
std::FILE *saved_script_file;
const char *default_target_name;
bool entry_from_command_line;

const char *sysroot_text;
const char *sysroot_canonical;
int sysroot_length = -1;

const char *bin_dir;
const char *tool_bin_dir;
const char *script_dir;

// Each record is blanked first and then given its non-zero defaults, so a field not named here
// starts at zero. It must run before the command line is parsed, or it would undo the options.
// Blanking link_info also drops its pointers without freeing what they point to.
void link_set_defaults() {
  link_config = link_config_type{};
  link_config.demand_paged = true;
  link_config.make_executable = true;
  link_config.build_constructors = true;
  link_config.text_readonly = true;
  link_config.split_by_reloc = ~static_cast<std::uint32_t>(0);
  link_config.split_by_file = ~static_cast<std::uint64_t>(0);

  link_args = link_args_type{};
  link_args.warn_mismatch = true;
  link_args.check_sections = true;

  trace_opens = trace_search = version_shown = whole_archive = noinhibit_exec = false;
  // The mere presence of the variable turns demangling off, even when its value is empty.
  demangle = std::getenv("COLLECT_NO_DEMANGLE") == nullptr;

  link_info = jorb_link_info{};
  link_info.allow_shlib_undefined = 1;
  link_info.allow_undefined_version = 1;
  link_info.keep_memory = 1;
  link_info.combreloc = 1;
  link_info.strip_discarded = 1;
  link_info.strip = strip_none;
  link_info.discard = discard_sec_merge;
  link_info.common_skip_ar_aymbols = jorb_link_common_skip_none;
  link_info.callbacks = &link_callback_table;
  link_info.init_function = "_init";
  link_info.fini_function = "_fini";
  link_info.pei386_auto_import = -1;
  link_info.spare_dynamic_tags = 5;

  output_file_name = "a.out";
}

namespace {

// What a link holds outside its statements, let go where the process goes
// on after it: its input files (an archive takes its members with it), the
// output it did not finish, the symbol table and the program's directories.
void link_release() {
  // The table is freed through the hook of the vector that created it, since its layout belongs to
  // that format. The pointer is null when no table was made.
  if (link_info.hash != nullptr) link_info.hash->creator->_jorb_link_hash_table_free(link_info.hash);
  link_info.hash = nullptr;
  // Archive members among them: their records are not inputs of their own.
  for (lang_input_file *f = loaded_files_head; f != nullptr; f = f->next_loaded) {
    std::free(f->asymbols);
    f->asymbols = nullptr;
  }
  for (lang_input_file *f = all_inputs_head; f != nullptr; f = f->next_input)
    if (jorb *j = f->the_jorb) {
      // Cleared before the close, so the record does not keep a pointer to a closed handle. The
      // output's own handle is left for the separate close below.
      f->the_jorb = nullptr;
      if (j != output_file && !jorb_close(j)) jorb_close_all_done(j);
    }
  if (output_file != nullptr) jorb_close_all_done(output_file);
  output_file = nullptr;
  lang_free_link_once_table();
  // These strings are heap copies made by kelm_main. Nulling them makes a second release harmless,
  // but link_find_scripts_dir needs them set again before it runs.
  for (const char **dir : {&bin_dir, &tool_bin_dir, &script_dir}) {
    std::free(const_cast<char *>(*dir));
    *dir = nullptr;
  }
}

}  // namespace

// The order matters. link_release comes first because it walks the input lists and reads
// link_info.hash, which the later steps blank or reset. The statement memory goes after the state
// that refers to it, and the emulation is chosen before lang_module_init sets up the new link.
void link_reset(const kelm_build *build, const char *emulation) {
  link_release();
  kelm_build_config = build;
  link_set_defaults();
  lex_reset();
  search_reset();
  same_file_reset();
  lang_reset_output_sections();
  lang_reset_state();
  elf_emul_reset();
  lang_obstack_release();
  emul_choose_mode(emulation);
  lang_module_init();
  script_file_name = nullptr;
  script_line = 1;
}

// --- traced, wrapped and kept symbols ------------------------------------------

namespace {

// Makes the table when the first name arrives, so a table that is still null means the option was
// not used. A name given twice finds its existing entry.
void enter_name(jorb_hash_table **table, const char *name, unsigned int size) {
  if (*table == nullptr) {
    auto *t = static_cast<jorb_hash_table *>(libtesk::xmalloc(sizeof(jorb_hash_table)));
    if (!jorb_hash_table_init_n(t, jorb_hash_newfunc, size))
      link_print_error(_("%P%F: jorb_hash_table_init failed: %E\n"));
    *table = t;
  }
  if (jorb_hash_lookup(*table, name, true, true) == nullptr)
    link_print_error(_("%P%F: jorb_hash_lookup failed: %E\n"));
}

}  // namespace

void link_add_trace_symbol(const char *name) { enter_name(&link_info.notice_hash, name, 61); }
void link_add_wrap_symbol(const char *name) { enter_name(&link_info.wrap_hash, name, 61); }

// Enters each word of the file, split at white space, in keep_hash and switches stripping to
// strip_some. That value also marks that a file has been read, which is how a second one is
// noticed. If the file cannot be opened, the strip setting stays as it was.
void link_read_keep_file(const char *filename) {
  if (link_info.strip == strip_some) link_print_error(_("%X%P: error: duplicate retain-symbols-file\n"));
  std::FILE *f = std::fopen(filename, "r");
  if (f == nullptr) {
    jorb_set_error(jorb_error_system_call);
    link_print_error(_("%X%P: %s: %E\n"), filename);
    return;
  }
  // Recorded as an input so that the output is not allowed to replace it.
  same_file_note_input(filename);
  auto *t = static_cast<jorb_hash_table *>(libtesk::xmalloc(sizeof(jorb_hash_table)));
  if (!jorb_hash_table_init(t, jorb_hash_newfunc)) link_print_error(_("%P%F: jorb_hash_table_init failed: %E\n"));
  link_info.keep_hash = t;
  std::string word;
  word.reserve(100);
  // Ends the current word. Runs of white space and blank lines arrive here with an empty word,
  // which must not become an entry.
  auto flush = [&] {
    if (word.empty()) return;
    if (jorb_hash_lookup(t, word.c_str(), true, true) == nullptr)
      link_print_error(_("%P%F: jorb_hash_lookup for insertion failed: %E\n"));
    word.clear();
  };
  for (int c; (c = std::fgetc(f)) != EOF;) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
      flush();
    else
      word += static_cast<char>(c);
  }
  // The last word may end at the end of the file: "foo\nbar" without a final newline still enters
  // bar.
  flush();
  std::fclose(f);
  if (link_info.strip != strip_none) link_print_info(_("%P: `-retain-symbols-file' overrides `-s' and `-S'\n"));
  link_info.strip = strip_some;
}

// --- exit hook and emulation choice ----------------------------------------------------

link_temp_file output_temp;

namespace {

// Holds the unfinished map between open_map_file and close_map_file; the exit hook discards it if
// the run stops in between.
link_temp_file map_temp;

}  // namespace

// The exit hook, which runs after good and bad links alike. After a good one kelm_main has nulled
// output_file_name, so the function returns before it touches the output. Otherwise the handle is
// closed, and the files are removed if delete_output_on_failure is set.
void link_remove_output() {
  link_finish_old_output_removal();
  // Standard output belongs to the process and stays open.
  if (link_config.map_stream != nullptr && link_config.map_stream != stdout) {
    std::fclose(link_config.map_stream);
    link_config.map_stream = nullptr;
  }
  link_discard_temp(&map_temp);
  if (output_file_name == nullptr) return;
  // The handle goes with its file, through the library, so that no record
  // of the closed file stays behind in its list of open files.
  if (output_file != nullptr) {
    jorb_close_all_done(output_file);
    output_file = nullptr;
  }
  if (!delete_output_on_failure) return;
  link_discard_temp(&output_temp);
  // An old output must not pass for the result of this link; only what
  // the output would have replaced (a file or a link) is removed, and
  // never a file the link has read.
  struct stat st;
  // lstat judges a symbolic link itself and not its target. A device such as /dev/null is neither
  // a regular file nor a link, so it is left in place.
  if (::lstat(output_file_name, &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) &&
      same_file_input_at(output_file_name) == nullptr)
    ::unlink(output_file_name);
}

namespace {

// Architecture options that look like emulation choices.
const char *const not_emulations[] = {"-mips1", "-mips2", "-mips3",    "-mips4",  "-mips5",
                                      "-mips32", "-mips32r2", "-mips64", "-m486", nullptr};

}  // namespace

// Looks through the arguments ahead of the real parse, because the parser itself depends on the
// emulation. KELMEMULATION replaces the built-in default, and a -m option beats both, the last one
// winning: "-mfoo -m bar" gives bar. The result points into argv, the environment or the build
// record and is not a copy.
const char *link_choose_emulation(int argc, char **argv) {
  const char *emulation = std::getenv("KELMEMULATION");
  if (emulation == nullptr) emulation = kelm_build_config->default_emulation;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if (std::strncmp(a, "-m", 2) != 0) continue;
    if (a[2] == '\0') {
      if (i + 1 >= argc) link_print_error(_("%P%F: missing argument to -m\n"));
      // Steps over the name as well, so that it is not examined as an option in the next round.
      emulation = argv[++i];
      continue;
    }
    // The architecture options must match in full: -mips2 is skipped here, while -mips2x would
    // still be taken as the emulation ips2x unless it is a long option.
    bool skip = false;
    for (const char *const *n = not_emulations; *n != nullptr; ++n)
      if (std::strcmp(a, *n) == 0) skip = true;
    // A long option of the linker written with one dash (-mpc860c0,
    // -mri-script) is that option, not an emulation.
    if (skip || link_is_long_option_word(a + 1)) continue;
    emulation = a + 2;
  }
  return emulation;
}

// --- the script directory ------------------------------------------------------------

namespace {

bool check_scripts_dir(const std::string &dir) {
  struct stat st;
  std::string path = dir + "/kelmscripts";
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The directory added is dir itself, the parent of kelmscripts. It is copied to the heap because
// callers pass strings that end with their own scope.
bool try_scripts_dir(const std::string &dir) {
  if (!check_scripts_dir(dir)) return false;
  search_add_library_dir(libtesk::xstrcopy(dir.c_str()), false);
  return true;
}

}  // namespace

// Tries places in order and stops at the first that holds kelmscripts: the script directory moved
// along with the installed program, the configured one, the program's own directory, and lib
// beside that. For a program run as /opt/x/bin/kelm the last two are /opt/x/bin and
// /opt/x/bin/../lib. Finding none is not an error.
void link_find_scripts_dir() {
  for (const char *base : {bin_dir, tool_bin_dir}) {
    char *relocated = relative_install_prefix(program_name, base, script_dir);
    if (relocated != nullptr) {
      bool found = try_scripts_dir(relocated);
      std::free(relocated);
      if (found) return;
    }
  }
  if (try_scripts_dir(script_dir)) return;
  const char *last = nullptr;
  for (const char *p = program_name; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\') last = p;
  // A bare program name has no directory part to derive anything from.
  if (last == nullptr) return;
  std::string dir(program_name, static_cast<std::size_t>(last - program_name));
  if (try_scripts_dir(dir)) return;
  try_scripts_dir(dir + "/../lib");
}

// --- the link ----------------------------------------------------------------------

void lang_run_link() {
  current_target_name = default_target_name;
  lang_open_output();
  emul_create_output_section_statements();
  lang_enter_undefineds();
  lang_create_link_once_table();
  current_target_name = default_target_name;
  // Many small inputs: each is opened and read on threads of their own while
  // the ones before are read for their symbols.
  std::vector<std::string> named;
  // The names are gathered before loading starts so that reading can run ahead of
  // lang_load_inputs. The vector is moved into the reader and is empty of use afterwards.
  lang_named_inputs(script_statements.head, &named);
  jorb_read_ahead_start(std::move(named));
  lang_load_inputs(script_statements.head, false);
  jorb_read_ahead_stop();
  // entry_record heads the list of undefined symbols. Without an entry name the head carries no
  // symbol, so the roots for garbage collection begin at the next record.
  link_info.gc_sym_list = entry_record.name != nullptr ? &entry_record : entry_record.next;
  emul_after_open();
  lang_free_link_once_table();
  lang_check_input_compatibility();
  if (link_args.version_exports_symbol != nullptr) lang_do_version_exports_section();
  ctor_build_sets();
  if (link_args.gc_sections) lang_collect_garbage();
  output_file->xvec->_jorb_merge_sections(output_file, &link_info);
  // Commons turn into symbols defined in a section here, so this has to precede the mapping that
  // places sections.
  lang_allocate_commons();
  lang_map_inputs_to_outputs(script_statements.head, nullptr, nullptr);
  // An orphan is a section that no script statement claimed, which is known only after the whole
  // script has been mapped.
  lang_place_orphans();
  lang_forget_input_index();
  if (!link_info.relocateable) {
    // A final link sets the flag either way, whatever the inputs' own .text flags added up to. A
    // relocatable link leaves it alone.
    asection *text = jorb_get_section_by_name(output_file, ".text");
    if (text != nullptr) {
      if (link_config.text_readonly)
        text->flags |= SEC_READONLY;
      else
        text->flags &= ~SEC_READONLY;
    }
  }
  emul_before_allocation();
  if (!link_info.relocateable) lang_drop_excluded_output_sections();
  lang_assign_phdrs();
  lang_size_and_relax();
  emul_after_allocation();
  lang_define_startof_sizeof();
  lang_do_assignments(script_statements.head, absolute_output_section, nullptr, 0);
  if (!link_info.relocateable && link_args.check_sections) lang_check_section_addresses();
  emul_finish();
  lang_set_entry_point();
}

namespace {

// Compares the last four characters without regard to case, so "a.EXE" and "lib.dll" match. The
// length test keeps the tail pointer inside names such as "ab".
bool has_exe_suffix(const char *name) {
  std::size_t n = std::strlen(name);
  if (n < 4) return false;
  const char *tail = name + n - 4;
  return strcasecmp(tail, ".exe") == 0 || strcasecmp(tail, ".dll") == 0;
}

// Copies the finished output to the same name with .exe added, through a temporary file beside it.
// An open failure is reported with %X, which does not end the run, so the later steps test their
// pointers again.
void copy_to_exe(const char *name) {
  std::string dst = std::string(name) + ".exe";
  same_file_note_output(dst.c_str());
  std::FILE *src = std::fopen(name, "rb");
  link_temp_file temp;
  int fd = link_output_name_ok(dst.c_str()) ? link_create_temp_beside(dst.c_str(), &temp) : -1;
  std::FILE *out = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  // When fdopen fails it does not take over the descriptor, which must then be closed here.
  if (fd >= 0 && out == nullptr) ::close(fd);
  if (src == nullptr) link_print_error(_("%X%P: unable to open for source of copy `%s'\n"), name);
  if (out == nullptr) link_print_error(_("%X%P: unable to open for destination of copy `%s'\n"), dst.c_str());
  if (src != nullptr && out != nullptr) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, src)) > 0;)
      if (std::fwrite(buf, 1, n, out) < n) link_print_error(_("%P: Error writing file `%s'\n"), dst.c_str());
  }
  if (src != nullptr) std::fclose(src);
  if (out != nullptr && std::fclose(out) != 0) link_print_error(_("%P: Error closing file `%s'\n"), dst.c_str());
  if (temp.path != nullptr) {
    struct stat st;
    // Gives the copy the permissions of the original but no special bits: mode 04755 becomes 0755.
    if (src != nullptr && ::stat(name, &st) == 0) ::chmod(temp.path, st.st_mode & 0777);
    if (src == nullptr)
      link_discard_temp(&temp);
    else
      link_commit_temp(&temp, dst.c_str());
  }
}

// "-" selects standard output and needs no temporary file. Any other name gets one, which
// close_map_file later moves into place.
void open_map_file() {
  if (link_config.map_file == nullptr) return;
  if (std::strcmp(link_config.map_file, "-") == 0) {
    link_config.map_stream = stdout;
    return;
  }
  // The map is written like the output: to a new file beside its name.
  same_file_note_output(link_config.map_file);
  const bool replaceable = link_output_name_ok(link_config.map_file);
  // With errno at zero the name was refused for the kind of file it is. A system error skips this
  // message and is reported with its reason by the one further down.
  if (!replaceable && errno == 0)
    link_print_error(_("%P%F: cannot open map file %s: not a regular file\n"), link_config.map_file);
  int fd = replaceable ? link_create_temp_beside(link_config.map_file, &map_temp) : -1;
  if (fd >= 0) {
    link_config.map_stream = ::fdopen(fd, "w");
    if (link_config.map_stream == nullptr) ::close(fd);
  }
  if (link_config.map_stream == nullptr) {
    jorb_set_error(jorb_error_system_call);
    link_print_error(_("%P%F: cannot open map file %s: %E\n"), link_config.map_file);
  }
}

// A map or listing that did not reach its file is an error.
void close_map_file() {
  std::FILE *map = link_config.map_stream;
  if (map == nullptr) return;
  // A write that failed earlier may be remembered in the stream's error flag alone, so a
  // successful flush is not enough.
  bool failed = std::fflush(map) != 0 || std::ferror(map) != 0;
  int saved = errno;
  // Cleared before the close, since the fatal messages below lead to the exit hook, which would
  // otherwise close the same stream again.
  link_config.map_stream = nullptr;
  if (map != stdout) {
    if (std::fclose(map) != 0 && !failed) {
      failed = true;
      saved = errno;
    }
    // The map takes its real name only if every write and the close succeeded. The errno of the
    // first failure is the one reported.
    if (!failed && !link_commit_temp(&map_temp, link_config.map_file)) {
      failed = true;
      saved = errno;
    }
  }
  if (failed) {
    // A stream error found by ferror may come without an errno; EIO then keeps the message from
    // reporting success as the reason.
    errno = saved != 0 ? saved : EIO;
    jorb_set_error(jorb_error_system_call);
    if (map == stdout)
      link_print_error(_("%P%F: cannot write the map to standard output: %E\n"));
    else
      link_print_error(_("%P%F: cannot write map file %s: %E\n"), link_config.map_file);
  }
}

// --verbose: the script text as it stands, never read as a format.
void show_script() {
  std::string rule = "\n==================================================\n";
  int isfile = 0;
  const char *text = nullptr;
  if (saved_script_file != nullptr)
    link_print_info(_("using external linker script:"));
  else {
    text = emul_get_script(&isfile);
    link_print_info(_("using internal linker script:"));
  }
  std::fputs(rule.c_str(), stdout);
  if (saved_script_file != nullptr) {
    // Parsing has moved the stream away from the start, so it is rewound before the copy, and
    // again after it for any later reader.
    std::rewind(saved_script_file);
    char buf[8192];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, saved_script_file)) > 0;) std::fwrite(buf, 1, n, stdout);
    std::rewind(saved_script_file);
  } else {
    std::fputs(text, stdout);
  }
  std::fputs(rule.c_str(), stdout);
}

}  // namespace

// Sets up the libraries and directories, picks the emulation, parses the command line and then the
// script, runs the link, and commits the output. Messages with %F end the run, so the code after
// them may assume that the condition did not hold. The way out is xexit, on success too, so that
// the exit hooks run.
int kelm_main(int argc, char **argv, const kelm_build *build) {
  std::uint64_t start_time = platform::process_microseconds();
  platform::prefer_large_pages(std::size_t{256} << 20, std::size_t{4} << 20);
  // The fresh pages the loading and placing take are faulted in on threads
  // of their own, where there are cores to spare.
  const unsigned int cores = platform::usable_cores();
  // Four or more cores give two helper threads, three give one, and fewer give none.
  platform::heap_warmer warmer(cores >= 4 ? 2 : cores == 3 ? 1 : 0, std::size_t{6} << 20);
  kelm_build_config = build;
  // Only these two categories follow the user's locale; number formatting stays that of the C
  // locale, so printed figures keep their form.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  bindtextdomain("kelm", build->locale_dir);
  textdomain("kelm");

  program_name = argv[0];
  libtesk::xmalloc_set_program_name(program_name);
  jorb_set_target_config(build->targets);
  jorb_init();
  jorb_set_error_program_name(program_name);
  jorb_set_error_handler(link_library_error_handler);
  // Once per process: a caller may run links one after another.
  static const bool hook_registered = exit_hook_register(link_remove_output) == 0;
  (void)hook_registered;
  // The message is passed as an argument to %s because it contains file names, and a percent sign
  // in one must not be read as a format.
  same_file_set_refusal([](const char *output, const char *input) {
    link_print_error(_("%F%P: %s\n"), output_is_input_message(output, input).c_str());
  });

  std::string prefix = build->install_prefix;
  // With prefix /usr and tool directory m32r-elf these become /usr/bin, /usr/m32r-elf/bin and
  // /usr/m32r-elf/lib.
  bin_dir = libtesk::xstrcopy((prefix + "/bin").c_str());
  tool_bin_dir = libtesk::xstrcopy((prefix + "/" + build->tool_dir + "/bin").c_str());
  script_dir = libtesk::xstrcopy((prefix + "/" + build->tool_dir + "/lib").c_str());

  sysroot_text = nullptr;
  sysroot_canonical = nullptr;
  sysroot_length = -1;

  if (!jorb_set_default_target(build->default_target)) {
    link_print_error(_("%X%P: can't set JORB default target to `%s': %E\n"), build->default_target);
    libtesk::xexit(1);
  }

  link_set_defaults();
  search_add_arch_suffix("");

  emul_choose_mode(link_choose_emulation(argc, argv));
  default_target_name = emul_choose_target(argc, argv);

  lang_module_init();
  emul_before_parse();
  inputs_named = false;
  link_parse_command_line(argc, argv);
  emul_set_symbols();

  // Conflicts are checked after parsing because options may come in any order.
  if (link_info.relocateable) {
    if (link_args.gc_sections) link_print_error(_("%P%F: --gc-sections and -r may not be used together\n"));
    if (link_info.mpc860c0 != 0)
      link_print_error(_("%P%F: -r and --mpc860c0 may not be used together\n"));
    else if (link_args.relax)
      link_print_error(_("%P%F: --relax and -r may not be used together\n"));
    if (link_info.shared) link_print_error(_("%P%F: -r and -shared may not be used together\n"));
  }
  if (!link_info.shared) {
    if (link_args.filter != nullptr) link_print_error(_("%P%F: -F may not be used without -shared\n"));
    if (link_args.auxiliary_filters != nullptr)
      link_print_error(_("%P%F: -f may not be used without -shared\n"));
  }
  // A relocatable output still needs symbols for its relocations, so full stripping is reduced to
  // debugging information. The discard mode changes only if it still has its default value.
  if (link_info.relocateable && link_info.strip == strip_all) {
    link_info.strip = strip_debugger;
    if (link_info.discard == discard_sec_merge) link_info.discard = discard_all;
  }

  link_find_scripts_dir();

  if (saved_script_file == nullptr) {
    int isfile = 0;
    // The hook returns either a file name or the script text itself, and isfile tells which.
    // defsym_text is set just while the text is being parsed.
    const char *s = emul_get_script(&isfile);
    if (isfile) {
      search_open_script(s);
    } else {
      defsym_text = s;
      lex_scan_string(s);
    }
    parse_mode = 1;
    script_parse();
    defsym_text = nullptr;
  }
  if (trace_search) show_script();

  lang_add_output_statement();

  // Asking for the version alone is a complete run and exits with success; otherwise a link
  // without inputs is an error.
  if (!inputs_named) {
    if (version_shown) libtesk::xexit(0);
    link_print_error(_("%P%F: no input files\n"));
  }
  if (trace_opens) link_print_info(_("%P: mode %s\n"), emul_emulation_name());

  emul_after_parse();
  // Opened before the link runs, because archive members, constructor sets and commons are noted
  // in the map as they are met.
  open_map_file();

  lang_run_link();
  // The final link takes at least what was faulted in ahead; beyond, the
  // warmer would only add to the peak.
  warmer.stop();

  if (link_info.relocateable)
    output_file->flags &= ~EXEC_P;
  else
    output_file->flags |= EXEC_P;

  link_write_output();

  if (link_config.map_stream != nullptr) lang_print_map();
  if (link_args.cref) cref_print_table(link_config.map_stream ? link_config.map_stream : stdout);
  if (nocrossref_sets != nullptr) cref_check_nocrossrefs();
  // With no map the cross references went to standard output. Pointing the map stream there lets
  // close_map_file flush it and detect a failed write.
  if (link_config.map_stream == nullptr && link_args.cref) link_config.map_stream = stdout;
  close_map_file();

  // Leaves before the commit below, so a faulty output does not take the final name; the exit hook
  // then cleans up. noinhibit_exec keeps the output despite errors.
  if (!link_config.make_executable && !noinhibit_exec) {
    if (trace_opens)
      link_print_error(_("%P: link errors found, deleting executable `%s'\n"), output_file_name);
    libtesk::xexit(1);
  }
  // The file must be closed, and so fully written, before it gets its real name. The pointer is
  // nulled to keep the exit hook from closing it again.
  if (!jorb_close(output_file)) link_print_error(_("%F%B: final close failed: %E\n"), output_file);
  output_file = nullptr;
  if (!link_commit_temp(&output_temp, output_file_name)) {
    jorb_set_error(jorb_error_system_call);
    link_print_error(_("%P%F: cannot open output file %s: %E\n"), output_file_name);
  }

  if (!link_info.relocateable && link_args.force_exe_suffix && !has_exe_suffix(output_file_name))
    copy_to_exe(output_file_name);

  if (link_config.stats) {
    // Split into seconds and six padded digits: 2000045 microseconds print as 2.000045.
    std::uint64_t used = platform::process_microseconds() - start_time;
    std::fprintf(stderr, _("%s: total time in link: %ld.%06ld\n"), program_name,
                 static_cast<long>(used / 1000000), static_cast<long>(used % 1000000));
  }
  // Tells link_remove_output, which xexit is about to run, that the output is to be kept.
  output_file_name = nullptr;
  link_finish_old_output_removal();
  libtesk::xexit(0);
}
