// The command line: the table of option rows, the scanner lists built from
// it, the arguments rewritten before scanning, the loop that lets the
// emulation claim options first and applies every other option in order,
// and the help text.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kelm/emulation.h"
#include "kelm/messages.h"
#include "kelm/script.h"
#include "kelm/search.h"
#include "kelm/settings.h"
#include "kelm/statements.h"
#include "libtesk/demangle.h"
#include "libtesk/version.h"
#include "libtesk/xmalloc.h"

namespace {

// The style decides both scanning and help. dash_two_only rows go to the table that is tried with
// two dashes alone, and link_is_long_option_word passes them over; the other styles share the
// table that takes one dash or two. dash_one and dash_two differ just in the dashes the help
// prints, and dash_no_help rows are scanned as usual but left out of the help.
enum dash_style { dash_one = 0, dash_two = 1, dash_two_only = 2, dash_no_help = 3 };

// Codes of the rows without a short letter; they stay below 224.
enum option_code : int {
  // Starting at 128 keeps these codes clear of the ASCII letters, which serve as their own codes,
  // and of 1, the scanner's code for a word that is not an option. New codes go before
  // OPT_LAST_CODE, which has to stay last for the check below to mean anything.
  OPT_EB = 128, OPT_EL, OPT_NO_OMAGIC, OPT_QY, OPT_STRIP_DISCARDED, OPT_NO_STRIP_DISCARDED,
  OPT_UNIQUE, OPT_UR, OPT_DISCARD_NONE, OPT_ACCEPT_UNKNOWN, OPT_NO_ACCEPT_UNKNOWN, OPT_ASSERT,
  OPT_BDYNAMIC, OPT_BSTATIC, OPT_BSYMBOLIC, OPT_CHECK_SECTIONS, OPT_NO_CHECK_SECTIONS, OPT_CREF,
  OPT_DEFSYM, OPT_DEMANGLE, OPT_EMBEDDED_RELOCS, OPT_FINI, OPT_FORCE_EXE_SUFFIX, OPT_GC_SECTIONS,
  OPT_NO_GC_SECTIONS, OPT_HELP, OPT_INIT, OPT_MAP, OPT_NO_DEFINE_COMMON, OPT_NO_DEMANGLE,
  OPT_NO_KEEP_MEMORY, OPT_NO_UNDEFINED, OPT_ALLOW_SHLIB_UNDEFINED, OPT_NO_ALLOW_SHLIB_UNDEFINED,
  OPT_ALLOW_MULTIPLE_DEFINITION, OPT_NO_UNDEFINED_VERSION, OPT_NO_WARN_MISMATCH,
  OPT_NO_WHOLE_ARCHIVE, OPT_NOINHIBIT_EXEC, OPT_NOSTDLIB, OPT_OFORMAT, OPT_QMAGIC, OPT_RELAX,
  OPT_RETAIN_SYMBOLS_FILE, OPT_RPATH, OPT_RPATH_LINK, OPT_SHARED, OPT_SORT_COMMON,
  OPT_SPARE_DYNAMIC_TAGS, OPT_SPLIT_BY_FILE, OPT_SPLIT_BY_RELOC, OPT_STATS, OPT_TARGET_HELP,
  OPT_TASK_LINK, OPT_TRADITIONAL_FORMAT, OPT_SECTION_START, OPT_TBSS, OPT_TDATA, OPT_TTEXT,
  OPT_VERBOSE, OPT_VERSION_SCRIPT, OPT_VERSION_EXPORTS_SECTION, OPT_WARN_COMMON,
  OPT_WARN_CONSTRUCTORS, OPT_WARN_MULTIPLE_GP, OPT_WARN_ONCE, OPT_WARN_SECTION_ALIGN,
  OPT_FATAL_WARNINGS, OPT_WHOLE_ARCHIVE, OPT_WRAP, OPT_MPC860C0, OPT_VERSION,
  OPT_LAST_CODE
};
// link_parse_command_line ends with the usage error on a code above 223 that the emulation has not
// claimed, so a row numbered there would be scanned but could not reach apply_option.
static_assert(OPT_LAST_CODE <= 224, "codes above 223 count as unknown");

// A row may have a long name, a short letter or both: name is null for a letter alone, and
// short_letter is 0 for a name alone. Both forms return the same code, and several rows may share
// one, which is how aliases work. arg_kind goes unchanged into the scanner's long rows and sets
// the number of colons after the letter.
struct link_option {
  const char *name;
  int arg_kind;  // 0 none, 1 required, 2 optional
  int code;
  char short_letter;
  const char *arg_name;
  const char *help;  // NULL: an alias of the row before
  dash_style style;
};

#define N_(text) text

// Order matters here. The help follows it, and a row without help text is printed with the nearest
// row above that has one, so an alias has to stay directly under its main row. A new code also
// needs a case in apply_option, or using the option ends in the usage error.
const link_option link_options_table[] = {
    {nullptr, 1, 'a', 'a', N_("KEYWORD"), N_("Shared library control for HP/UX compatibility"), dash_one},
    {"architecture", 1, 'A', 'A', N_("ARCH"), N_("Set architecture"), dash_two},
    {"format", 1, 'b', 'b', N_("TARGET"), N_("Specify target for following input files"), dash_two},
    {"mri-script", 1, 'c', 'c', N_("FILE"), N_("Read MRI format linker script"), dash_two},
    {"dc", 0, 'd', 'd', nullptr, N_("Force common symbols to be defined"), dash_one},
    {"dp", 0, 'd', 0, nullptr, nullptr, dash_one},
    {"entry", 1, 'e', 'e', N_("ADDRESS"), N_("Set start address"), dash_two},
    {"export-dynamic", 0, 'E', 'E', nullptr, N_("Export all dynamic symbols"), dash_two},
    {"EB", 0, OPT_EB, 0, nullptr, N_("Link big-endian objects"), dash_one},
    {"EL", 0, OPT_EL, 0, nullptr, N_("Link little-endian objects"), dash_one},
    {"auxiliary", 1, 'f', 'f', N_("SHLIB"), N_("Auxiliary filter for shared object symbol table"), dash_two},
    {"filter", 1, 'F', 'F', N_("SHLIB"), N_("Filter for shared object symbol table"), dash_two},
    {nullptr, 0, 'g', 'g', nullptr, N_("Ignored"), dash_one},
    {"gpsize", 1, 'G', 'G', N_("SIZE"), N_("Small data size (if no size, same as --shared)"), dash_two},
    {"soname", 1, 'h', 'h', N_("FILENAME"), N_("Set internal name of shared library"), dash_one},
    {"dynamic-linker", 1, 'I', 'I', N_("PROGRAM"), N_("Set PROGRAM as the dynamic linker to use"), dash_two},
    {"library", 1, 'l', 'l', N_("LIBNAME"), N_("Search for library LIBNAME"), dash_two},
    {"library-path", 1, 'L', 'L', N_("DIRECTORY"), N_("Add DIRECTORY to library search path"), dash_two},
    {nullptr, 1, 'm', 'm', N_("EMULATION"), N_("Set emulation"), dash_one},
    {"print-map", 0, 'M', 'M', nullptr, N_("Print map file on standard output"), dash_two},
    {"nmagic", 0, 'n', 'n', nullptr, N_("Do not page align data"), dash_two},
    {"omagic", 0, 'N', 'N', nullptr, N_("Do not page align data, do not make text readonly"), dash_two_only},
    {"no-omagic", 0, OPT_NO_OMAGIC, 0, nullptr, N_("Page align data, make text readonly"), dash_two_only},
    {"output", 1, 'o', 'o', N_("FILE"), N_("Set output file name"), dash_two_only},
    {nullptr, 1, 'O', 'O', nullptr, N_("Optimize output file"), dash_one},
    {"Qy", 0, OPT_QY, 0, nullptr, N_("Ignored for SVR4 compatibility"), dash_one},
    {"emit-relocs", 0, 'q', 'q', nullptr, N_("Generate relocations in final output"), dash_two},
    {"relocateable", 0, 'r', 'r', nullptr, N_("Generate relocateable output"), dash_two},
    {nullptr, 0, 'i', 'i', nullptr, nullptr, dash_one},
    {"just-symbols", 1, 'R', 'R', N_("FILE"), N_("Just link symbols (if directory, same as --rpath)"), dash_two},
    {"strip-all", 0, 's', 's', nullptr, N_("Strip all symbols"), dash_two},
    {"strip-debug", 0, 'S', 'S', nullptr, N_("Strip debugging symbols"), dash_two},
    {"strip-discarded", 0, OPT_STRIP_DISCARDED, 0, nullptr, N_("Strip symbols in discarded sections"), dash_two},
    {"no-strip-discarded", 0, OPT_NO_STRIP_DISCARDED, 0, nullptr, N_("Do not strip symbols in discarded sections"), dash_two},
    {"trace", 0, 't', 't', nullptr, N_("Trace file opens"), dash_two},
    {"script", 1, 'T', 'T', N_("FILE"), N_("Read linker script"), dash_two},
    {"undefined", 1, 'u', 'u', N_("SYMBOL"), N_("Start with undefined reference to SYMBOL"), dash_two},
    {"unique", 2, OPT_UNIQUE, 0, N_("[=SECTION]"), N_("Don't merge input [SECTION | orphan] sections"), dash_two},
    {"Ur", 0, OPT_UR, 0, nullptr, N_("Build global constructor/destructor tables"), dash_one},
    {"version", 0, OPT_VERSION, 'v', nullptr, N_("Print version information"), dash_two},
    {nullptr, 0, 'V', 'V', nullptr, N_("Print version and emulation information"), dash_one},
    {"discard-all", 0, 'x', 'x', nullptr, N_("Discard all local symbols"), dash_two},
    {"discard-locals", 0, 'X', 'X', nullptr, N_("Discard temporary local symbols (default)"), dash_two},
    {"discard-none", 0, OPT_DISCARD_NONE, 0, nullptr, N_("Don't discard any local symbols"), dash_two},
    {"trace-symbol", 1, 'y', 'y', N_("SYMBOL"), N_("Trace mentions of SYMBOL"), dash_two},
    {nullptr, 1, 'Y', 'Y', N_("PATH"), N_("Default search path for Solaris compatibility"), dash_one},
    {"start-group", 0, '(', '(', nullptr, N_("Start a group"), dash_two},
    {"end-group", 0, ')', ')', nullptr, N_("End a group"), dash_two},
    {"accept-unknown-input-arch", 0, OPT_ACCEPT_UNKNOWN, 0, nullptr, N_("Accept input files whose architecture cannot be determined"), dash_two},
    {"no-accept-unknown-input-arch", 0, OPT_NO_ACCEPT_UNKNOWN, 0, nullptr, N_("Reject input files whose architecture is unknown"), dash_two},
    {"assert", 1, OPT_ASSERT, 0, N_("KEYWORD"), N_("Ignored for SunOS compatibility"), dash_one},
    {"Bdynamic", 0, OPT_BDYNAMIC, 0, nullptr, N_("Link against shared libraries"), dash_one},
    {"dy", 0, OPT_BDYNAMIC, 0, nullptr, nullptr, dash_one},
    {"call_shared", 0, OPT_BDYNAMIC, 0, nullptr, nullptr, dash_one},
    {"Bstatic", 0, OPT_BSTATIC, 0, nullptr, N_("Do not link against shared libraries"), dash_one},
    {"dn", 0, OPT_BSTATIC, 0, nullptr, nullptr, dash_one},
    {"non_shared", 0, OPT_BSTATIC, 0, nullptr, nullptr, dash_one},
    {"static", 0, OPT_BSTATIC, 0, nullptr, nullptr, dash_one},
    {"Bsymbolic", 0, OPT_BSYMBOLIC, 0, nullptr, N_("Bind global references locally"), dash_one},
    {"check-sections", 0, OPT_CHECK_SECTIONS, 0, nullptr, N_("Check section addresses for overlaps (default)"), dash_two},
    {"no-check-sections", 0, OPT_NO_CHECK_SECTIONS, 0, nullptr, N_("Do not check section addresses for overlaps"), dash_two},
    {"cref", 0, OPT_CREF, 0, nullptr, N_("Output cross reference table"), dash_two},
    {"defsym", 1, OPT_DEFSYM, 0, N_("SYMBOL=EXPRESSION"), N_("Define a symbol"), dash_two},
    {"demangle", 2, OPT_DEMANGLE, 0, N_("[=STYLE]"), N_("Demangle symbol names [using STYLE]"), dash_two},
    {"embedded-relocs", 0, OPT_EMBEDDED_RELOCS, 0, nullptr, N_("Generate embedded relocs"), dash_two},
    {"fini", 1, OPT_FINI, 0, N_("SYMBOL"), N_("Call SYMBOL at unload-time"), dash_one},
    {"force-exe-suffix", 0, OPT_FORCE_EXE_SUFFIX, 0, nullptr, N_("Force generation of file with .exe suffix"), dash_two},
    {"gc-sections", 0, OPT_GC_SECTIONS, 0, nullptr, N_("Remove unused sections (on some targets)"), dash_two},
    {"no-gc-sections", 0, OPT_NO_GC_SECTIONS, 0, nullptr, N_("Don't remove unused sections (default)"), dash_two},
    {"help", 0, OPT_HELP, 0, nullptr, N_("Print option help"), dash_two},
    {"init", 1, OPT_INIT, 0, N_("SYMBOL"), N_("Call SYMBOL at load-time"), dash_one},
    {"Map", 1, OPT_MAP, 0, N_("FILE"), N_("Write a map file"), dash_one},
    {"no-define-common", 0, OPT_NO_DEFINE_COMMON, 0, nullptr, N_("Do not define Common storage"), dash_two},
    {"no-demangle", 0, OPT_NO_DEMANGLE, 0, nullptr, N_("Do not demangle symbol names"), dash_two},
    {"no-keep-memory", 0, OPT_NO_KEEP_MEMORY, 0, nullptr, N_("Use less memory and more disk I/O"), dash_two},
    {"no-undefined", 0, OPT_NO_UNDEFINED, 0, nullptr, N_("Allow no undefined symbols"), dash_two},
    {"allow-shlib-undefined", 0, OPT_ALLOW_SHLIB_UNDEFINED, 0, nullptr, N_("Allow undefined symbols in shared objects (the default)"), dash_two},
    {"no-allow-shlib-undefined", 0, OPT_NO_ALLOW_SHLIB_UNDEFINED, 0, nullptr, N_("Do not allow undefined symbols in shared objects"), dash_two},
    {"allow-multiple-definition", 0, OPT_ALLOW_MULTIPLE_DEFINITION, 0, nullptr, N_("Allow multiple definitions"), dash_two},
    {"no-undefined-version", 0, OPT_NO_UNDEFINED_VERSION, 0, nullptr, N_("Disallow undefined version"), dash_two},
    {"no-warn-mismatch", 0, OPT_NO_WARN_MISMATCH, 0, nullptr, N_("Don't warn about mismatched input files"), dash_two},
    {"no-whole-archive", 0, OPT_NO_WHOLE_ARCHIVE, 0, nullptr, N_("Turn off --whole-archive"), dash_two},
    {"noinhibit-exec", 0, OPT_NOINHIBIT_EXEC, 0, nullptr, N_("Create an output file even if errors occur"), dash_two},
    {"noinhibit_exec", 0, OPT_NOINHIBIT_EXEC, 0, nullptr, nullptr, dash_no_help},
    {"nostdlib", 0, OPT_NOSTDLIB, 0, nullptr, N_("Only use library directories specified on\n\t\t\t\tthe command line"), dash_one},
    {"oformat", 1, OPT_OFORMAT, 0, N_("TARGET"), N_("Specify target of output file"), dash_two_only},
    {"qmagic", 0, OPT_QMAGIC, 0, nullptr, N_("Ignored for Linux compatibility"), dash_one},
    {"relax", 0, OPT_RELAX, 0, nullptr, N_("Relax branches on certain targets"), dash_two},
    {"retain-symbols-file", 1, OPT_RETAIN_SYMBOLS_FILE, 0, N_("FILE"), N_("Keep only symbols listed in FILE"), dash_two},
    {"rpath", 1, OPT_RPATH, 0, N_("PATH"), N_("Set runtime shared library search path"), dash_one},
    {"rpath-link", 1, OPT_RPATH_LINK, 0, N_("PATH"), N_("Set link time shared library search path"), dash_one},
    {"shared", 0, OPT_SHARED, 0, nullptr, N_("Create a shared library"), dash_one},
    {"Bshareable", 0, OPT_SHARED, 0, nullptr, nullptr, dash_one},
    {"sort-common", 0, OPT_SORT_COMMON, 0, nullptr, N_("Sort common symbols by size"), dash_two},
    {"sort_common", 0, OPT_SORT_COMMON, 0, nullptr, nullptr, dash_no_help},
    {"spare-dynamic-tags", 1, OPT_SPARE_DYNAMIC_TAGS, 0, N_("COUNT"), N_("How many tags to reserve in .dynamic section"), dash_two},
    {"split-by-file", 2, OPT_SPLIT_BY_FILE, 0, N_("[=SIZE]"), N_("Split output sections every SIZE octets"), dash_two},
    {"split-by-reloc", 2, OPT_SPLIT_BY_RELOC, 0, N_("[=COUNT]"), N_("Split output sections every COUNT relocs"), dash_two},
    {"stats", 0, OPT_STATS, 0, nullptr, N_("Print memory usage statistics"), dash_two},
    {"target-help", 0, OPT_TARGET_HELP, 0, nullptr, N_("Display target specific options"), dash_two},
    {"task-link", 1, OPT_TASK_LINK, 0, N_("SYMBOL"), N_("Do task level linking"), dash_two},
    {"traditional-format", 0, OPT_TRADITIONAL_FORMAT, 0, nullptr, N_("Use same format as native linker"), dash_two},
    {"section-start", 1, OPT_SECTION_START, 0, N_("SECTION=ADDRESS"), N_("Set address of named section"), dash_two},
    {"Tbss", 1, OPT_TBSS, 0, N_("ADDRESS"), N_("Set address of .bss section"), dash_one},
    {"Tdata", 1, OPT_TDATA, 0, N_("ADDRESS"), N_("Set address of .data section"), dash_one},
    {"Ttext", 1, OPT_TTEXT, 0, N_("ADDRESS"), N_("Set address of .text section"), dash_one},
    {"verbose", 0, OPT_VERBOSE, 0, nullptr, N_("Output lots of information during link"), dash_two},
    {"dll-verbose", 0, OPT_VERBOSE, 0, nullptr, nullptr, dash_no_help},
    {"version-script", 1, OPT_VERSION_SCRIPT, 0, N_("FILE"), N_("Read version information script"), dash_two},
    {"version-exports-section", 1, OPT_VERSION_EXPORTS_SECTION, 0, N_("SYMBOL"), N_("Take export symbols list from .exports, using\n\t\t\t\tSYMBOL as the version."), dash_two},
    {"warn-common", 0, OPT_WARN_COMMON, 0, nullptr, N_("Warn about duplicate common symbols"), dash_two},
    {"warn-constructors", 0, OPT_WARN_CONSTRUCTORS, 0, nullptr, N_("Warn if global constructors/destructors are seen"), dash_two},
    {"warn-multiple-gp", 0, OPT_WARN_MULTIPLE_GP, 0, nullptr, N_("Warn if the multiple GP values are used"), dash_two},
    {"warn-once", 0, OPT_WARN_ONCE, 0, nullptr, N_("Warn only once per undefined symbol"), dash_two},
    {"warn-section-align", 0, OPT_WARN_SECTION_ALIGN, 0, nullptr, N_("Warn if start of section changes due to alignment"), dash_two},
    {"fatal-warnings", 0, OPT_FATAL_WARNINGS, 0, nullptr, N_("Treat warnings as errors"), dash_two},
    {"whole-archive", 0, OPT_WHOLE_ARCHIVE, 0, nullptr, N_("Include all objects from following archives"), dash_two},
    {"wrap", 1, OPT_WRAP, 0, N_("SYMBOL"), N_("Use wrapper functions for SYMBOL"), dash_two},
    {"mpc860c0", 2, OPT_MPC860C0, 0, N_("[=WORDS]"), N_("Modify problematic branches in last WORDS (1-10,\n\t\t\t\tdefault 5) words of a page"), dash_two},
};
constexpr int option_count = sizeof link_options_table / sizeof link_options_table[0];
// Adding or removing a row means changing this count as well, which catches a row lost or doubled
// by accident.
static_assert(option_count == 119);

// Kept outside apply_option because that handles one option per call, while the parser has to know
// after the last one whether a group still needs closing.
bool group_open = false;

// The %F in the message ends the program inside link_print_error. That function is not declared as
// never returning, so the abort is what lets this one promise it.
[[noreturn]] void usage_error() {
  link_print_error(_("%P%F: use the --help option for usage information\n"));
  std::abort();
}

// Base 0 lets the prefix choose: "10" is 10, "0x10" is 16 and "010" is 8. A strict read treats
// text left after the number as fatal; a lax one takes what it could read, so "12x" gives 12 and
// "x" gives 0. An empty string gives 0 either way.
unsigned long read_number(const char *text, bool strict) {
  char *end = nullptr;
  unsigned long v = std::strtoul(text, &end, 0);
  if (strict && *end != '\0') link_print_error(_("%P%F: invalid number `%s'\n"), text);
  return v;
}

// Adds to the colon-separated run path unless the directory is there already: "/a:/b" stays as it
// is for "/b" and becomes "/a:/b:/c" for "/c". Whole pieces are compared, so "/a" is not taken for
// present because of "/a/lib". Both -rpath and -R with a directory come through here.
void add_rpath(const char *arg) {
  if (link_args.rpath == nullptr) {
    link_args.rpath = libtesk::xstrcopy(arg);
    return;
  }
  std::string list = link_args.rpath;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = list.find(':', start);
    std::string piece = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (piece == arg) return;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  link_args.rpath = libtesk::xstrcopy((list + ":" + arg).c_str());
}

// Options take effect in the order given, so this overrides earlier choices and can be overridden
// in turn: -Bdynamic after -r sets dynamic_link again.
void set_relocateable() {
  link_info.relocateable = 1;
  link_config.build_constructors = false;
  link_config.demand_paged = false;
  link_config.text_readonly = false;
  link_config.dynamic_link = false;
}

// The same settings as set_relocateable except for build_constructors, which is on here. A new
// setting for relocatable output belongs in both functions.
void set_ur() {
  link_info.relocateable = 1;
  link_config.build_constructors = true;
  link_config.demand_paged = false;
  link_config.text_readonly = false;
  link_config.dynamic_link = false;
}

// The mode tells the one parser which language it is about to read, so it is set before
// script_parse. The callers use 1 for -T, 2 for an MRI script and 3 for a version script; --defsym
// sets 4 itself, because its text comes from a string and not a file.
void read_script_file(const char *name, int mode) {
  search_open_script(name);
  parse_mode = mode;
  script_parse();
}

// The last -Y value, held until the scan is over so that its directories are added after those of
// every -L. It is a heap copy because link_add_default_dirs writes into the string.
char *saved_y_value = nullptr;

// Carries out one scanned option. recorded_index is the scanner's word index from before this
// option was read, and the -r case needs it. arg is null for an option without an argument and for
// an optional one left out, so the cases for arg_kind 2 test it. Many settings keep arg itself and
// not a copy, so the argument strings must outlive the link.
void apply_option(int code, int argc, char **argv, int recorded_index) {
  const char *arg = optparse_arg;
  switch (code) {
    // The leading "-" of the short-option string makes the scanner return file names where they
    // stand, with code 1. Files thus keep their place among options that depend on position, such
    // as the groups.
    case 1:
      lang_add_input_file(arg, input_plain_file, nullptr);
      break;
    case 'a':
      if (std::strcmp(arg, "archive") == 0)
        link_config.dynamic_link = false;
      else if (std::strcmp(arg, "shared") == 0 || std::strcmp(arg, "default") == 0)
        link_config.dynamic_link = true;
      else
        link_print_error(_("%P%F: unrecognized -a option `%s'\n"), arg);
      break;
    case OPT_ASSERT:
      // The keyword is checked but has no further effect; an unknown one is still fatal.
      if (std::strcmp(arg, "definitions") != 0 && std::strcmp(arg, "nodefinitions") != 0 &&
          std::strcmp(arg, "nosymbolic") != 0 && std::strcmp(arg, "pure-text") != 0)
        link_print_error(_("%P%F: unrecognized -assert option `%s'\n"), arg);
      break;
    case 'A': search_add_arch_suffix(arg); break;
    case 'b': lang_add_target_statement(arg); break;
    case 'c': read_script_file(arg, 2); break;
    case 'd': link_args.define_common = true; break;
    case 'e': lang_set_entry_symbol(arg, true); break;
    case 'E': link_info.export_dynamic = 1; break;
    case OPT_EB: link_args.endian = ENDIAN_BIG; break;
    case OPT_EL: link_args.endian = ENDIAN_LITTLE; break;
    case 'f': {
      // The array ends with a null, so n counts the filters before it and the new size is n + 2.
      // With two filters present, four slots are allocated, the new one goes to index 2 and the
      // null to index 3. The first filter starts from a null pointer, which realloc treats as a
      // plain allocation.
      int n = 0;
      if (link_args.auxiliary_filters != nullptr)
        while (link_args.auxiliary_filters[n] != nullptr) ++n;
      auto **list = static_cast<const char **>(
          libtesk::xrealloc(const_cast<char **>(link_args.auxiliary_filters), sizeof(char *) * (n + 2)));
      list[n] = arg;
      list[n + 1] = nullptr;
      link_args.auxiliary_filters = list;
      break;
    }
    case 'F': link_args.filter = arg; break;
    case 'g': break;
    case 'G': gpsize = static_cast<unsigned int>(read_number(arg, true)); break;
    case 'h': link_args.soname = arg; break;
    case 'I': link_args.dynamic_linker = arg; break;
    case 'l': lang_add_input_file(arg, input_library, nullptr); break;
    case 'L': search_add_library_dir(arg, true); break;
    case 'm': break;
    case 'M': link_config.map_file = "-"; break;
    case 'n':
      link_config.demand_paged = false;
      link_config.dynamic_link = false;
      break;
    case 'N':
      link_config.text_readonly = false;
      link_config.demand_paged = false;
      link_config.dynamic_link = false;
      break;
    // Turns back the two page settings of -N but not dynamic_link, which -N cleared as well;
    // shared libraries need a -Bdynamic after it.
    case OPT_NO_OMAGIC:
      link_config.text_readonly = true;
      link_config.demand_paged = true;
      break;
    case 'o': lang_set_output_name(arg, false); break;
    // Only zero or not zero counts: -O2 turns optimizing on, while -O0 and a word without digits
    // turn it off.
    case 'O': link_info.optimize = read_number(arg, false) != 0; break;
    case OPT_QY: break;
    case 'q': link_info.emitrelocations = 1; break;
    // The scanner moves optparse_ind on when it has finished a word. An index that has not moved
    // therefore means that more letters follow the r in the same word.
    case 'r':
    case 'i':
      // A letter taken from inside a longer word, as in -rpath,x.
      if (optparse_ind == recorded_index) link_print_error(_("%P%F: bad -rpath option\n"));
      set_relocateable();
      break;
    case 'R': {
      struct stat st;
      // An existing file that is not a directory is linked for its symbols. A directory, and also
      // a path that cannot be examined, is taken as a run path.
      if (::stat(arg, &st) == 0 && !S_ISDIR(st.st_mode))
        lang_add_input_file(arg, input_symbols_only, nullptr);
      else
        add_rpath(arg);
      break;
    }
    case 's': link_info.strip = strip_all; break;
    case 'S': link_info.strip = strip_debugger; break;
    case OPT_STRIP_DISCARDED: link_info.strip_discarded = 1; break;
    case OPT_NO_STRIP_DISCARDED: link_info.strip_discarded = 0; break;
    case 't': trace_opens = true; break;
    case 'T': read_script_file(arg, 1); break;
    case 'u': lang_add_undefined(arg); break;
    case OPT_UNIQUE:
      if (arg != nullptr)
        lang_add_unique_pattern(arg);
      else
        link_config.unique_orphans = true;
      break;
    case OPT_UR: set_ur(); break;
    case 'v':
      link_print_version(0);
      version_shown = true;
      break;
    // Unlike -v and -V, which print and let the link go on, this ends the program; xexit does not
    // return, so control does not run on into the next case. --help and --target-help end the same
    // way.
    case OPT_VERSION:
      link_print_version(2);
      libtesk::xexit(0);
    case 'V':
      link_print_version(1);
      version_shown = true;
      break;
    case 'x': link_info.discard = discard_all; break;
    case 'X': link_info.discard = discard_l; break;
    case OPT_DISCARD_NONE: link_info.discard = discard_none; break;
    case 'y': link_add_trace_symbol(arg); break;
    case 'Y':
      // The value may come as "P,dirs", and the two characters are skipped. Freeing the earlier
      // copy makes the last -Y the one that counts.
      if (std::strncmp(arg, "P,", 2) == 0) arg += 2;
      std::free(saved_y_value);
      saved_y_value = libtesk::xstrcopy(arg);
      break;
    case '(':
      // The error is fatal, so a group is never begun inside another and one flag is enough to
      // follow them.
      if (group_open) link_print_error(_("%P%F: may not nest groups (--help for usage)\n"));
      lang_begin_group();
      group_open = true;
      break;
    case ')':
      if (!group_open) link_print_error(_("%P%F: group ended before it began (--help for usage)\n"));
      lang_end_group();
      group_open = false;
      break;
    case OPT_ACCEPT_UNKNOWN: link_args.accept_unknown_input_arch = true; break;
    case OPT_NO_ACCEPT_UNKNOWN: link_args.accept_unknown_input_arch = false; break;
    case OPT_BDYNAMIC: link_config.dynamic_link = true; break;
    case OPT_BSTATIC: link_config.dynamic_link = false; break;
    case OPT_BSYMBOLIC: link_info.symbolic = 1; break;
    case OPT_CHECK_SECTIONS: link_args.check_sections = true; break;
    case OPT_NO_CHECK_SECTIONS: link_args.check_sections = false; break;
    case OPT_CREF:
      link_args.cref = true;
      link_info.notice_all = 1;
      break;
    case OPT_DEFSYM:
      // The expression is run through the script parser as a string. defsym_text and
      // parsing_defsym hold for this parse alone and are cleared after it, so that a script read
      // by a later option is not taken for a --defsym.
      defsym_text = arg;
      lex_scan_string(arg);
      parse_mode = 4;
      parsing_defsym = true;
      script_parse();
      parsing_defsym = false;
      defsym_text = nullptr;
      break;
    case OPT_DEMANGLE:
      demangle = true;
      // A bare --demangle, or one with an empty style, turns demangling on and leaves the style as
      // it was.
      if (arg != nullptr && *arg != '\0') {
        libtesk::demangling_styles style = libtesk::cxxdem_style_from_name(arg);
        if (style == libtesk::STYLE_UNKNOWN)
          link_print_error(_("%F%P: unknown demangling style `%s'"), arg);
        libtesk::cxxdem_set_style(style);
      }
      break;
    case OPT_EMBEDDED_RELOCS: link_args.embedded_relocs = true; break;
    case OPT_FINI: link_info.fini_function = arg; break;
    case OPT_FORCE_EXE_SUFFIX: link_args.force_exe_suffix = true; break;
    case OPT_GC_SECTIONS: link_args.gc_sections = true; break;
    case OPT_NO_GC_SECTIONS: link_args.gc_sections = false; break;
    case OPT_HELP:
      link_print_help();
      libtesk::xexit(0);
    case OPT_INIT: link_info.init_function = arg; break;
    case OPT_MAP: link_config.map_file = arg; break;
    case OPT_NO_DEFINE_COMMON: link_args.no_define_common = true; break;
    case OPT_NO_DEMANGLE: demangle = false; break;
    case OPT_NO_KEEP_MEMORY: link_info.keep_memory = 0; break;
    case OPT_NO_UNDEFINED: link_info.no_undefined = 1; break;
    case OPT_ALLOW_SHLIB_UNDEFINED: link_info.allow_shlib_undefined = 1; break;
    case OPT_NO_ALLOW_SHLIB_UNDEFINED: link_info.allow_shlib_undefined = 0; break;
    case OPT_ALLOW_MULTIPLE_DEFINITION: link_info.allow_multiple_definition = 1; break;
    case OPT_NO_UNDEFINED_VERSION: link_info.allow_undefined_version = 0; break;
    case OPT_NO_WARN_MISMATCH: link_args.warn_mismatch = false; break;
    case OPT_NO_WHOLE_ARCHIVE: whole_archive = false; break;
    case OPT_NOINHIBIT_EXEC: noinhibit_exec = true; break;
    case OPT_NOSTDLIB: link_config.nostdlib = true; break;
    case OPT_OFORMAT: lang_set_output_format(arg, nullptr, nullptr, false); break;
    case OPT_QMAGIC: break;
    case OPT_RELAX: link_args.relax = true; break;
    case OPT_RETAIN_SYMBOLS_FILE: link_read_keep_file(arg); break;
    case OPT_RPATH: add_rpath(arg); break;
    case OPT_RPATH_LINK:
      // Joined like the run path, but without the search for duplicates that add_rpath makes.
      if (link_args.rpath_link == nullptr)
        link_args.rpath_link = libtesk::xstrcopy(arg);
      else
        link_args.rpath_link = libtesk::xstrcopy((std::string(link_args.rpath_link) + ":" + arg).c_str());
      break;
    case OPT_SHARED:
      if (!link_config.shared_supported) link_print_error(_("%P%F: -shared not supported\n"));
      link_info.shared = 1;
      break;
    case OPT_SORT_COMMON: link_config.sort_common = true; break;
    case OPT_SPARE_DYNAMIC_TAGS: {
      // A count past the field would be cut to some other count.
      const unsigned long count = read_number(arg, false);
      // The limit matters where unsigned long is wider than unsigned int: with a 32-bit field,
      // 4294967296 would be stored as 0.
      if (count > std::numeric_limits<unsigned int>::max()) link_print_error(_("%P%F: invalid number `%s'\n"), arg);
      link_info.spare_dynamic_tags = static_cast<unsigned int>(count);
      break;
    }
    case OPT_SPLIT_BY_FILE:
      // Without a size the limit is 1. A given size is read with base 0, so a 0x prefix works.
      link_config.split_by_file = arg != nullptr ? jorb_scan_vma(arg, nullptr, 0) : 1;
      break;
    case OPT_SPLIT_BY_RELOC:
      link_config.split_by_reloc = arg != nullptr ? static_cast<std::uint32_t>(read_number(arg, false)) : 32768;
      break;
    case OPT_STATS: link_config.stats = true; break;
    case OPT_TARGET_HELP:
      emul_list_options(stdout);
      libtesk::xexit(0);
    case OPT_TASK_LINK:
      link_info.task_link = 1;
      // Task linking implies everything -Ur sets, the constructor tables included.
      set_ur();
      break;
    case OPT_TRADITIONAL_FORMAT: link_info.traditional_format = 1; break;
    case OPT_SECTION_START: {
      // The name is what stands before the first "=", and neither side may be empty: ".text=1000"
      // sets .text to 0x1000, as the address is read as hexadecimal without needing a prefix.
      const char *eq = std::strchr(arg, '=');
      if (eq == nullptr) link_print_error(_("%P%F: invalid argument to option \"--section-start\"\n"));
      if (eq == arg || eq[1] == '\0')
        link_print_error(_("%P%F: missing argument(s) to option \"--section-start\"\n"));
      std::string name(arg, static_cast<std::size_t>(eq - arg));
      link_set_section_start(libtesk::xstrcopy(name.c_str()), eq + 1);
      break;
    }
    case OPT_TBSS: link_set_section_start(const_cast<char *>(".bss"), arg); break;
    case OPT_TDATA: link_set_section_start(const_cast<char *>(".data"), arg); break;
    case OPT_TTEXT: link_set_section_start(const_cast<char *>(".text"), arg); break;
    case OPT_VERBOSE:
      link_print_version(1);
      version_shown = true;
      // Besides tracing, this stops lang_read_objects_ahead from opening files early, so each file
      // is then opened when the loop comes to it.
      trace_search = true;
      break;
    case OPT_VERSION_SCRIPT: {
      // Reading the version script must not disturb what saved_script_file held before, so the
      // value is put back after the parse.
      std::FILE *saved = saved_script_file;
      read_script_file(arg, 3);
      saved_script_file = saved;
      break;
    }
    case OPT_VERSION_EXPORTS_SECTION: link_args.version_exports_symbol = arg; break;
    case OPT_WARN_COMMON: link_config.warn_common = true; break;
    case OPT_WARN_CONSTRUCTORS: link_config.warn_constructors = true; break;
    case OPT_WARN_MULTIPLE_GP: link_config.warn_multiple_gp = true; break;
    case OPT_WARN_ONCE: link_config.warn_once = true; break;
    case OPT_WARN_SECTION_ALIGN: link_config.warn_section_align = true; break;
    case OPT_FATAL_WARNINGS: link_config.fatal_warnings = true; break;
    case OPT_WHOLE_ARCHIVE: whole_archive = true; break;
    case OPT_WRAP: link_add_wrap_symbol(arg); break;
    case OPT_MPC860C0:
      // The setting is in bytes, four to a word: the default of 5 words gives 20, and "=3" gives
      // 12. Zero can stand for a bad argument because the accepted range starts at 1. The option
      // also turns relaxing on.
      link_info.mpc860c0 = 20;
      if (arg != nullptr) {
        long words = link_number_in_range(arg, 1, 10, 0);
        if (words == 0) link_print_error(_("%P%F: invalid argument to option \"mpc860c0\"\n"));
        link_info.mpc860c0 = static_cast<int>(words * 4);
      }
      link_args.relax = true;
      break;
    // Reached by a code that neither the emulation nor a case above knows.
    default:
      usage_error();
  }
  (void)argc;
  (void)argv;
}

}  // namespace

// Takes the word without its leading dashes, as the table's names have none. A value after "=" is
// accepted only for a row that takes an argument: "shared" and "rpath=/x" are long options,
// "shared=1" is not. Names kept for two dashes, such as "output", give false. The whole name has
// to match, so abbreviations that the scanner would accept give false too.
bool link_is_long_option_word(const char *word) {
  std::string_view w = word;
  std::size_t eq = w.find('=');
  std::string_view name = w.substr(0, eq);
  for (const link_option &o : link_options_table) {
    if (o.name == nullptr || o.style == dash_two_only || name != o.name) continue;
    return eq == std::string_view::npos || o.arg_kind != 0;
  }
  return false;
}

// Accepts plain decimal digits, so a sign, a space or a 0x prefix gives error_value. Callers
// should pass an error_value outside min to max, or they cannot tell it from a number. Empty text
// counts as 0 and passes only if the range includes 0.
long link_number_in_range(const char *text, long min, long max, long error_value) {
  long v = 0;
  for (const char *p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return error_value;
    v = v * 10 + (*p - '0');
    // Checking after each digit stops a long string before it can overflow, as long as max times
    // ten plus nine fits a long. For "11" with max 10, v is 1 and then 11, which is refused.
    if (v > max) return error_value;
  }
  if (v < min) return error_value;
  return v;
}

// Splits the list at semicolons by writing a null over each, so the string must be writable and is
// left cut up afterwards. Empty pieces are skipped: "/a;;/b" adds /a and /b. A null list adds
// nothing.
void link_add_default_dirs(char *list) {
  for (char *p = list; p != nullptr;) {
    char *semi = std::strchr(p, ';');
    if (semi != nullptr) *semi = '\0';
    if (*p != '\0') search_add_library_dir(p, true);
    p = semi != nullptr ? semi + 1 : nullptr;
  }
}

// Base 16 means "1000" is 0x1000, with or without a prefix. Text left after the number is fatal,
// so "10zz" is refused and not read as 0x10. -Tbss, -Tdata, -Ttext and --section-start all come
// through here.
void link_set_section_start(char *section, const char *text) {
  const char *end = nullptr;
  jorb_vma value = jorb_scan_vma(text, &end, 16);
  if (end == nullptr || *end != '\0') link_print_error(_("%P%F: invalid hex number `%s'\n"), text);
  lang_add_section_address(section, exp_new_integer(value));
}

// Builds the scanner's tables from the option rows, lets the emulation extend them, rewrites some
// words of argv, and then scans, offering each option to the emulation before apply_option. The
// array argv is changed in place, so it must be writable, and whoever reads it afterwards sees the
// rewritten words.
void link_parse_command_line(int argc, char **argv) {
  // The scanner's lists.
  std::string shortopts = "-";
  // Two tables, because the first is scanned in a mode that takes long names after a single dash.
  // A name like "omagic" there would capture -omagic, which has to mean -o with the file name
  // "magic"; in the second table it answers to --omagic alone.
  std::vector<long_option> longopts, really_longopts;
  for (const link_option &o : link_options_table) {
    if (o.short_letter != 0) {
      shortopts += o.short_letter;
      // One colon after a letter means a required argument and two an optional one, so "o" becomes
      // "o:".
      if (o.arg_kind != 0) shortopts += ':';
      if (o.arg_kind == 2) shortopts += ':';
    }
    if (o.name != nullptr) {
      // The null flag pointer makes the scanner return the row's code instead of storing it
      // somewhere.
      long_option l{o.name, o.arg_kind, nullptr, o.code};
      (o.style == dash_two_only ? really_longopts : longopts).push_back(l);
    }
  }
  // The scanner finds the end of each table by its row of zeros. The counts given to the emulation
  // below leave that row out, hence the size minus one.
  longopts.push_back({nullptr, 0, nullptr, 0});
  really_longopts.push_back({nullptr, 0, nullptr, 0});

  // The emulation may add rows; it reallocates the three tables through the
  // pointers, so they live in checked memory from here on, freed however
  // the parse ends (a fatal error in process unwinds through here).
  auto copy_list = [](const std::vector<long_option> &v) {
    auto *p = static_cast<long_option *>(libtesk::xmalloc(sizeof(long_option) * v.size()));
    std::memcpy(p, v.data(), sizeof(long_option) * v.size());
    return p;
  };
  struct option_tables {
    char *shorts;
    long_option *longs, *really_longs;
    ~option_tables() {
      std::free(shorts);
      std::free(longs);
      std::free(really_longs);
    }
  } tables{libtesk::xstrcopy(shortopts.c_str()), copy_list(longopts), copy_list(really_longopts)};
  // References and not copies: when emul_add_options replaces a table, the loop below scans the
  // new one and the destructor frees it.
  char *&shorts = tables.shorts;
  long_option *&longs = tables.longs;
  long_option *&really_longs = tables.really_longs;
  emul_add_options(static_cast<int>(std::strlen(shorts)), &shorts, static_cast<int>(longopts.size() - 1),
                   &longs, static_cast<int>(really_longopts.size() - 1), &really_longs);

  // -G without a number means --shared; -lNAME is scanned as --library=NAME.
  for (int i = 1; i < argc; ++i) {
    // Only the exact word -G is changed, and only if it is last or the next word does not begin
    // with a digit. "-G 8" stays a size, while "-G a.o" becomes "--shared a.o". This has to be
    // done before scanning, since the scanner would take the next word as the size.
    if (std::strcmp(argv[i], "-G") == 0 &&
        (i + 1 == argc || !(argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9')))
      argv[i] = const_cast<char *>("--shared");
  }
  for (int i = 1; i < argc; ++i) {
    // With long names allowed after one dash, a library name could be read as the start of an
    // option: -lib begins both "library" and "library-path". A bare -l is left alone and takes the
    // next word as its argument.
    if (std::strncmp(argv[i], "-l", 2) == 0 && argv[i][2] != '\0')
      argv[i] = libtesk::xstrcopy((std::string("--library=") + (argv[i] + 2)).c_str());
  }

  // Zero makes the scanner start afresh, so a second command line in the same process does not go
  // on from the first. The -1 below differs from it, so the emulation is asked about the first
  // word too.
  optparse_ind = 0;
  int last_index = -1;
  group_open = false;
  for (;;) {
    // The emulation is asked when the scan has come to a new word, not again for each letter of a
    // group such as -sS. If it takes the option, the loop starts over, and it is asked about the
    // next word before the general scanner is.
    if (optparse_ind != last_index && emul_parse_args(argc, argv) != 0) continue;
    last_index = optparse_ind;
    // The scanner's own error messages are kept quiet, because a word the first table does not
    // know may still be in the second.
    optparse_err = 0;
    int longind = 0;
    char *next_char = optparse_next_char;
    int code = optparse_long_only(argc, argv, shorts, longs, &longind);
    // The second try has to see the same word, so both the word index and the position inside the
    // word go back to where they were before the first. Its short string is just "-", so no
    // letters are matched there.
    if (code == '?') {
      optparse_ind = last_index;
      optparse_next_char = next_char;
      code = optparse_long(argc, argv, "-", really_longs, &longind);
    }
    // Comes before the checks below so that the emulation can claim codes the rest would refuse,
    // those above 223 among them.
    if (emul_handle_option(code)) continue;
    if (code == -1) break;
    if (code == '?') {
      // Names the word where this scan began. The index is still 0 while the first word is read,
      // so that counts as 1, and the upper limit keeps the lookup inside argv.
      int at = last_index <= 0 ? 1 : last_index;
      if (at >= argc) at = argc - 1;
      // There is no %F here, so this line is printed and the program ends with the usage hint that
      // follows.
      link_print_error(_("%P: unrecognized option '%s'\n"), argv[at]);
      usage_error();
    }
    // A long row with a flag pointer would return 0, and no row of the table above has one.
    if (code > 223 || code == 0) usage_error();
    apply_option(code, argc, argv, last_index);
  }
  // A group left open on the command line is closed at its end without a message, whereas an end
  // without a start is fatal in apply_option.
  if (group_open) {
    lang_end_group();
    group_open = false;
  }
  if (saved_y_value != nullptr) {
    link_add_default_dirs(saved_y_value);
    std::free(saved_y_value);
    saved_y_value = nullptr;
  }
}

// Prints one entry for each row that has help text, together with the alias rows below it, then
// the targets and emulations of this build. It returns normally; the --help case is what ends the
// program.
void link_print_help() {
  std::printf(_("Usage: %s [options] file...\n"), program_name);
  std::printf(_("Options:\n"));
  for (int i = 0; i < option_count; ++i) {
    const link_option &row = link_options_table[i];
    if (row.help == nullptr) continue;
    // From i up to end are the row and its aliases, found by their null help. The outer loop
    // passes over the alias rows afterwards for the same reason.
    int end = i + 1;
    while (end < option_count && link_options_table[end].help == nullptr) ++end;
    std::string line = "  ";
    int len = 2;
    bool comma = false;
    // Two passes over the group put every short letter before the long names, whichever rows they
    // come from: the dc and dp rows print as "-d, -dc, -dp".
    for (int j = i; j < end; ++j) {
      const link_option &o = link_options_table[j];
      if (o.short_letter == 0 || o.style == dash_no_help) continue;
      std::string item = std::string(comma ? ", " : "") + "-" + o.short_letter;
      if (o.arg_name != nullptr) {
        // The names of optional arguments bring their own "[=", so no space goes before them here.
        if (o.arg_kind != 2) item += ' ';
        item += _(o.arg_name);
      }
      line += item;
      comma = true;
    }
    for (int j = i; j < end; ++j) {
      const link_option &o = link_options_table[j];
      if (o.name == nullptr || o.style == dash_no_help) continue;
      std::string item = std::string(comma ? ", " : "") + "-" +
                         (o.style == dash_two || o.style == dash_two_only ? "-" : "") + o.name;
      if (o.arg_name != nullptr) item += std::string(" ") + _(o.arg_name);
      line += item;
      comma = true;
    }
    len = static_cast<int>(line.size());
    // Help text starts at column 30. "  -d, -dc, -dp" is 14 wide and gets 16 spaces. "  -A ARCH,
    // --architecture ARCH" is exactly 30 wide, which leaves no gap, so its help goes on a new line
    // after 30 spaces. Widths are counted in bytes.
    if (len >= 30) {
      line += '\n';
      len = 0;
    }
    line.append(static_cast<std::size_t>(30 - len), ' ');
    line += _(row.help);
    line += '\n';
    std::fputs(line.c_str(), stdout);
  }
  std::printf(_("%s: supported targets:"), program_name);
  const char **targets = jorb_target_list();
  for (const char **t = targets; t != nullptr && *t != nullptr; ++t) std::printf(" %s", *t);
  // The array belongs to this caller and is freed here, but the names in it are not. A null list
  // prints no targets, and freeing it does nothing.
  std::free(targets);
  std::printf("\n");
  std::printf(_("%s: supported emulations: "), program_name);
  emul_list_emulations(stdout);
  std::printf("\n");
  std::printf(_("%s: emulation specific options:\n"), program_name);
  emul_list_options(stdout);
  std::printf("\n");
  std::printf(_("Report bugs to %s\n"), TESK_BUG_REPORTS);
}
