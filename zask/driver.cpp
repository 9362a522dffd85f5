// The assembler's driver: command line, emulation, the assembly pass over
// every input, the object file and the exit status.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "libtesk/optparse.h"
#include "libtesk/run-time.h"
#include "libtesk/same-file.h"
#include "libtesk/version.h"
#include "libtesk/xmalloc.h"
#include "zask/as.h"
#include "zask/config/target.h"

namespace zask {

const char *zask_version = TESK_VERSION;
// Replaced by argv[0] at the start of zask_main, before options are parsed.
const char *program_name = "as";
// Points at the literal a.out or into output_name_text. parse_command_line takes the pointer again
// after each assignment, since assigning may move the string's buffer.
const char *output_file_name = nullptr;
// Set by output_open_object and put back to null by output_close_object; print_run_statistics
// reads null as the sign that the sections are gone.
jorb *output_handle = nullptr;
int mri_mode = 0, keep_local_symbols = 0, warnings_suppressed = 0, warnings_are_errors = 0;
int always_write_output = 0, data_in_text = 0, signed_overflow_ok = 0, debug_messages = 0;
int no_preprocessing = 0, print_statistics = 0, traditional_format = 0, strip_local_absolute = 0;
int debug_output_kind = 0, listing_flags = 0;
const char *listing_file_name = nullptr;
// zask_reset repeats these four defaults by hand, so a change here needs the same change there.
// The option code keeps the second width at least as large as the first.
int listing_lhs_width = 1, listing_lhs_width2 = 1, listing_rhs_width = 100, listing_cont_lines = 4;
int big_endian_target = 0;
const zask_target *target = nullptr;

namespace {

std::int64_t start_time = 0;
// Chosen by choose_emulation before the options are parsed; stays null on a target that has no
// emulation table.
const emulation_record *current_emulation = nullptr;
// One --defsym waiting to become a symbol. The name points into the argv text itself, so argv has
// to outlive these records.
struct defsym_record {
  const char *name;
  valueT value;
};
std::vector<defsym_record> defsyms;
bool version_printed = false;
// The texts output_file_name and listing_file_name point to once given.
std::string output_name_text, listing_name_text;

// Listing widths come from the command line: out-of-range values would size
// the hex column wrongly, so they are checked.
int listing_number(const char *option, const char *arg, int low, int high) {
  char *end = nullptr;
  // strtol clamps a number too large for long to the nearest limit, which the range test then
  // refuses, so overflow needs no check of errno.
  long v = std::strtol(arg, &end, 10);
  // The first test catches text without digits and the second a tail: 12 passes, 12x and an empty
  // argument do not. The return below counts on msg_fatal not coming back.
  if (end == arg || *end != 0 || v < low || v > high)
    msg_fatal("invalid value `%s' for --%s: want a number from %d to %d", arg, option, low, high);
  return static_cast<int>(v);
}

// Both -v and --verbose come here and may be repeated; the flag keeps the line to one per run.
void print_version_once() {
  if (version_printed) return;
  version_printed = true;
  std::fprintf(stderr, "Zunt assembler version %s (%s) using JORB version %s\n", zask_version, target->alias,
               zask_version);
}

void show_usage(FILE *stream) {
  std::fprintf(stream, "Usage: %s [option...] [asmfile...]\n", program_name);
  std::fputs(
      "Options:\n  -a[sub-option...]\t  turn on listings\n                      \t  Sub-options [default hls]:\n"
      "                      \t  c      omit false conditionals\n                      \t  d      omit debugging "
      "directives\n                      \t  h      include high-level source\n                      \t  l      "
      "include assembly\n                      \t  m      include macro expansions\n                      \t  n      "
      "omit forms processing\n                      \t  s      include symbols\n                      \t  =FILE  "
      "list to FILE (must be last sub-option)\n",
      stream);
  std::fputs("  -D                      produce assembler debugging messages\n", stream);
  std::fputs("  --defsym SYM=VAL        define symbol SYM to given value\n", stream);
  // For three names a, b and c the line reads --em=[a | b | c]. The default shown follows the same
  // order as choose_emulation: the environment variable, then the target's own default.
  if (target->emulations != nullptr && target->emulation_count > 0) {
    std::fputs("  --em=[", stream);
    for (int i = 0; i < target->emulation_count; ++i)
      std::fprintf(stream, i + 1 < target->emulation_count ? "%s | " : "%s]\n", target->emulations[i].name);
    const char *def = std::getenv("AS_EMULATION");
    std::fprintf(stream, "                          emulate output (default %s)\n",
                 def ? def : target->default_emulation);
  }
  static const char *const lines[] = {
      "  -f                      skip whitespace and comment preprocessing\n",
      "  --gstabs                generate stabs debugging information\n",
      "  --gdwarf2               generate DWARF2 debugging information\n",
      "  --help                  show this message and exit\n",
      "  --target-help           show target specific options\n",
      "  -I DIR                  add DIR to search list for .include directives\n",
      "  -J                      don't warn about signed overflow\n",
      "  -K                      warn when differences altered for long displacements\n",
      "  -L,--keep-locals        keep local symbols (e.g. starting with `L')\n",
      "  -M,--mri                assemble in MRI compatibility mode\n",
      "  --MD FILE               write dependency information in FILE (default none)\n",
      "  -nocpp                  ignored\n",
      "  -o OBJFILE              name the object-file output OBJFILE (default a.out)\n",
      "  -R                      fold data section into text section\n",
      "  --statistics            print various measured statistics from execution\n",
      "  --strip-local-absolute  strip local absolute symbols\n",
      "  --traditional-format    Use same format as native assembler when possible\n",
      "  --version               print assembler version number and exit\n",
      "  -v,--verbose            print assembler version number and go on\n",
      "  -W  --no-warn           suppress warnings\n",
      "  --warn                  don't suppress warnings\n",
      "  --fatal-warnings        treat warnings as errors\n",
      "  --itbl INSTTBL          extend instruction set to include instructions\n                          "
      "matching the specifications defined in file INSTTBL\n",
      "  -w                      ignored\n",
      "  -X                      ignored\n",
      "  -Z                      generate object file even after errors\n",
      "  --listing-lhs-width     set the width in words of the output data column of\n                          the "
      "listing\n",
      "  --listing-lhs-width2    set the width in words of the continuation lines\n                          of the "
      "output data column; ignored if smaller than\n                          the width of the first line\n",
      "  --listing-rhs-width     set the max width in characters of the lines from\n                          the "
      "source file\n",
      "  --listing-cont-lines    set the maximum number of continuation lines used\n                          for the "
      "output data column of the listing\n",
  };
  for (const char *l : lines) std::fputs(l, stream);
  if (target->print_options_help) target->print_options_help(stream);
  std::fprintf(stream, "\nReport bugs to %s\n", TESK_BUG_REPORTS);
}

void emulation_common_init() {
  // Bits 5 and 6 hold the byte order. 0x20 gives 1 and sets big-endian, 0 gives 0 and clears it,
  // and 0x40 gives 2, which leaves the setting as it was.
  unsigned order = (current_emulation->flags >> 5) & 3;
  if (order != 2) big_endian_target = order == 1;
}

// Runs ahead of parse_command_line, which only checks --em options against the choice made here.
// The name comes from the first argument that starts with --em, then from AS_EMULATION, then from
// the target's default, and must match an entry of the target's table.
void choose_emulation(int argc, char **argv) {
  if (target->emulations == nullptr) return;
  const char *name = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--em", 4) == 0) {
      const char *eq = std::strchr(argv[i], '=');
      // With an equals sign the name is the rest of the argument, otherwise it is the next
      // argument. A --em that ends the command line gives null and is refused.
      name = eq ? eq + 1 : (i + 1 < argc ? argv[i + 1] : nullptr);
      if (name == nullptr || *name == 0) msg_fatal("missing emulation mode name");
      break;
    }
  }
  if (name == nullptr) {
    name = std::getenv("AS_EMULATION");
    if (name == nullptr) name = target->default_emulation;
  }
  for (int i = 0; i < target->emulation_count; ++i)
    if (std::strcmp(target->emulations[i].name, name) == 0) {
      current_emulation = &target->emulations[i];
      emulation_common_init();
      return;
    }
  msg_fatal("unrecognized emulation name `%s'", name);
}

void itbl_load(const char *file) {
  if (target->load_insn_table == nullptr || target->load_insn_table(file) != 0)
    msg_fatal("failed to read instruction table %s\n", file);
}

// Sets the option globals as it goes and returns the sources: argv[0] first, the input names in
// order, then a null. The loops in note_inputs_and_outputs and assemble_all_inputs start at 1 and
// stop before the last entry because of that layout.
std::vector<char *> parse_command_line(int argc, char **argv) {
  // The leading dash makes the parser hand over each non-option argument as code 1, so sources
  // keep their command-line order. The double colon makes the argument of -a optional.
  std::string shortopts = "-JLMRWZfa::DI:o:vwXt:";
  if (target->short_options) shortopts += target->short_options;
  // Codes from 150 up belong to long options without a letter; entries that carry a letter share
  // that letter's case below. A new option needs a code that neither this table nor the target
  // uses.
  std::vector<long_option> longopts = {
      {"help", OPTPARSE_NO_ARGUMENT, nullptr, 150},
      {"keep-locals", OPTPARSE_NO_ARGUMENT, nullptr, 'L'},
      {"mri", OPTPARSE_NO_ARGUMENT, nullptr, 'M'},
      {"nocpp", OPTPARSE_NO_ARGUMENT, nullptr, 151},
      {"statistics", OPTPARSE_NO_ARGUMENT, nullptr, 152},
      {"version", OPTPARSE_NO_ARGUMENT, nullptr, 153},
      {"dump-config", OPTPARSE_NO_ARGUMENT, nullptr, 154},
      {"verbose", OPTPARSE_NO_ARGUMENT, nullptr, 155},
      {"emulation", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 156},
      {"defsym", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 157},
      {"itbl", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 158},
      {"listing-lhs-width", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 159},
      {"listing-lhs-width2", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 160},
      {"listing-rhs-width", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 161},
      {"listing-cont-lines", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 162},
      {"MD", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 163},
      {"gstabs", OPTPARSE_NO_ARGUMENT, nullptr, 164},
      {"strip-local-absolute", OPTPARSE_NO_ARGUMENT, nullptr, 165},
      {"traditional-format", OPTPARSE_NO_ARGUMENT, nullptr, 166},
      {"gdwarf2", OPTPARSE_NO_ARGUMENT, nullptr, 167},
      {"no-warn", OPTPARSE_NO_ARGUMENT, nullptr, 'W'},
      {"warn", OPTPARSE_NO_ARGUMENT, nullptr, 168},
      {"target-help", OPTPARSE_NO_ARGUMENT, nullptr, 169},
      {"fatal-warnings", OPTPARSE_NO_ARGUMENT, nullptr, 170},
  };
  for (const long_option *o = target->long_options; o && o->name; ++o) longopts.push_back(*o);
  // The table is passed as a bare pointer, so this null name marks its end and has to follow the
  // target's entries.
  longopts.push_back({nullptr, 0, nullptr, 0});

  std::vector<char *> args{argv[0]};
  // Starts the scan afresh, which matters when zask_main runs again in one process after
  // zask_reset.
  optparse_ind = 0;
  int c;
  while ((c = optparse_long_only(argc, argv, shortopts.c_str(), longopts.data(), nullptr)) != -1) {
    switch (c) {
      case 1:
        // A lone dash becomes the empty name, the same one assemble_all_inputs uses for standard
        // input when no source is given.
        args.push_back(std::strcmp(optparse_arg, "-") == 0 ? const_cast<char *>("") : optparse_arg);
        break;
      case 150: show_usage(stdout); std::exit(0);
      case 'L': keep_local_symbols = 1; break;
      case 'M': mri_mode = 1; break;
      case 151: break;
      case 152: print_statistics = 1; break;
      case 153:
        std::printf("Zunt assembler %s\n%s\nThis assembler was configured for a target of `%s'.\n", zask_version,
                    TESK_COPYRIGHT, target->alias);
        std::exit(0);
      case 154:
        std::fprintf(stderr, "alias = %s\n", target->alias);
        std::fprintf(stderr, "canonical = %s\n", target->canonical);
        std::fprintf(stderr, "cpu-type = %s\n", target->cpu_type);
        std::fprintf(stderr, "jorb-target = %s\n", target->object_format_name());
        std::exit(0);
      case 'v':
      case 155: print_version_once(); break;
      case 156:
        if (target->emulations == nullptr) msg_fatal("emulations not handled in this configuration");
        // The first name was already taken by choose_emulation, so this can only confirm it:
        // --em=a --em=b picks a there and fails here when b is compared.
        if (current_emulation == nullptr || std::strcmp(optparse_arg, current_emulation->name) != 0)
          msg_fatal("multiple emulation names specified");
        break;
      case 157: {
        char *eq = std::strchr(optparse_arg, '=');
        if (eq == nullptr) msg_fatal("bad defsym; format is --defsym name=value");
        *eq = 0;
        // The equals sign has been overwritten with a terminator. For FOO=16 the name is now just
        // FOO, still inside argv, and the value is read from the text after it.
        defsyms.push_back({optparse_arg, jorb_scan_vma(eq + 1, nullptr, 0)});
        break;
      }
      case 158:
      case 't': itbl_load(optparse_arg); break;
      case 159:
        listing_lhs_width = listing_number("listing-lhs-width", optparse_arg, 1, 64);
        // A first width of 4 lifts a second width of 1 to 4, while a second width already set to 6
        // stays.
        if (listing_lhs_width2 < listing_lhs_width) listing_lhs_width2 = listing_lhs_width;
        break;
      case 160: {
        int v = listing_number("listing-lhs-width2", optparse_arg, 1, 64);
        // Dropped without a message unless it exceeds the first width given so far: after a first
        // width of 4, a second of 3 leaves 4 and a second of 6 takes effect.
        if (v > listing_lhs_width) listing_lhs_width2 = v;
        break;
      }
      case 161: listing_rhs_width = listing_number("listing-rhs-width", optparse_arg, 1, 10000); break;
      case 162: listing_cont_lines = listing_number("listing-cont-lines", optparse_arg, 0, 1000); break;
      case 163: depend_set_file(optparse_arg); break;
      case 164: debug_output_kind = DEBUG_STABS; break;
      case 165: strip_local_absolute = 1; break;
      case 166: traditional_format = 1; break;
      case 167: debug_output_kind = DEBUG_DWARF2; break;
      case 'W': warnings_suppressed = 1; break;
      // Clears both flags, so of --warn and --fatal-warnings the later one decides. -W sets
      // suppression alone and leaves the other flag as it was.
      case 168: warnings_suppressed = 0; warnings_are_errors = 0; break;
      case 169:
        if (target->print_options_help) target->print_options_help(stdout);
        std::exit(0);
      case 170: warnings_suppressed = 0; warnings_are_errors = 1; break;
      case 'J': signed_overflow_ok = 1; break;
      case 'R': data_in_text = 1; break;
      case 'Z': always_write_output = 1; break;
      case 'f': no_preprocessing = 1; break;
      case 'D': debug_messages = 1; break;
      case 'I': include_dir_add(optparse_arg); break;
      case 'o': output_file_name = (output_name_text = optparse_arg).c_str(); break;
      case 'w':
      case 'X': break;
      case 'a': {
        if (optparse_arg != nullptr) {
          // The target sees the argument first and may claim it; the listing flags then stay
          // untouched, without even the default. A bare -a has a null argument and goes straight
          // to the default.
          if (target->parse_option && target->parse_option('a', optparse_arg)) break;
          for (const char *p = optparse_arg; *p; ++p) {
            switch (*p) {
              case 'c': listing_flags |= LISTING_NOCOND; break;
              case 'd': listing_flags |= LISTING_NODEBUG; break;
              case 'h': listing_flags |= LISTING_HLL; break;
              case 'l': listing_flags |= LISTING_LISTING; break;
              case 'm': listing_flags |= LISTING_MACEXP; break;
              case 'n': listing_flags |= LISTING_NOFORM; break;
              case 's': listing_flags |= LISTING_SYMBOLS; break;
              case '=':
                // Everything after the equals sign is the name: -aln=out.lst sets the l and n
                // flags and lists to out.lst.
                listing_file_name = (listing_name_text = p + 1).c_str();
                p = " ";  // ends the letters
                goto letters_done;
              default: msg_fatal("invalid listing option `%c'", *p);
            }
          }
        }
      letters_done:
        // Reached without flags by -a and -a=FILE. Flags add up over repeated options, so -al -as
        // sets both and a further bare -a adds nothing.
        if (listing_flags == 0) listing_flags = LISTING_DEFAULT;
        break;
      }
      case '?': std::exit(1);
      default:
        // A code unknown above may be one the target added; a nonzero return means the target
        // handled it. Otherwise the run ends with status 1.
        if (target->parse_option && target->parse_option(c, optparse_arg)) break;
        std::exit(1);
    }
  }
  args.push_back(nullptr);
  // Called after the last option, so the target's hook sees the final values of the globals set
  // above.
  if (target->finish_option_parsing) target->finish_option_parsing();
  return args;
}

// The slot of the object's temporary (safe_output_open).
int output_slot = -1;

// Opens a temporary and wraps its descriptor in output_handle; NAME itself is filled only when
// output_close_object commits the slot. Failures end the run here, so the caller gets back control
// only with the handle set.
void output_open_object(const char *name) {
  if (std::strcmp(name, "-") == 0) msg_fatal("can't open a jorb on stdout %s", name);
  int fd = safe_output_open(name, &output_slot, true);
  if (fd == -2) msg_fatal("can't create %s: not a regular file", name);
  if (fd >= 0) {
    output_handle = jorb_fdopenw(name, target->object_format_name(), fd);
  } else {
    // The object library took no part in this failure, so its error code is set by hand. This case
    // and a failed jorb_fdopenw then meet in the null check below.
    jorb_set_error(jorb_error_system_call);
  }
  if (output_handle == nullptr) {
    msg_report_errno("FATAL: can't create %s", name);
    msg_delete_output();
    libtesk::xexit(1);
  }
  jorb_set_format(output_handle, jorb_object);
  jorb_set_arch_mach(output_handle, target->arch, 0);
  if (traditional_format) output_handle->flags |= JORB_TRADITIONAL_FORMAT;
}

// The frag-chain statistics name the output's sections, which closing it frees.
std::string frag_statistics;

// Closes the object: with KEEP it is written and put in place, else the
// handle is let go without writing and the temporary removed, so a failed
// run neither reports a write of its own nor touches what NAME held.
void output_close_object(const char *name, bool keep) {
  if (print_statistics) {
    char *text = nullptr;
    std::size_t length = 0;
    // The text and its length are final only after fclose, so the copy comes after it. If the
    // stream cannot be opened, text stays null, free does nothing and the saved report is left as
    // it was.
    if (FILE *f = open_memstream(&text, &length)) {
      subsegs_print_statistics(f);
      std::fclose(f);
      frag_statistics.assign(text, length);
    }
    std::free(text);
  }
  if (!keep) {
    jorb_close_all_done(output_handle);
    output_handle = nullptr;
    safe_output_discard(output_slot);
    return;
  }
  // The temporary must be complete before it takes NAME's place, so the close comes first and the
  // commit follows only if it succeeds.
  if (!jorb_close(output_handle)) {
    jorb_perror(name);
    msg_report_errno("FATAL: can't close %s\n", name);
    msg_delete_output();
    libtesk::xexit(1);
  }
  // Cleared before the commit because the object is gone: a failed commit leaves through xexit,
  // and with --statistics print_run_statistics would otherwise walk freed sections.
  output_handle = nullptr;
  if (!safe_output_commit(output_slot)) {
    jorb_set_error(jorb_error_system_call);
    msg_report_errno("FATAL: can't create %s", name);
    libtesk::xexit(1);
  }
}

// Runs as the xexit cleanup, so also on failed exits, when the object may still be open. The frag
// figures then come from the live sections, else from the saved text.
void print_run_statistics() {
  std::int64_t t = libtesk::run_time_microseconds() - start_time;
  // Whole seconds and a six-digit remainder: 1250000 microseconds print as 1.250000.
  std::fprintf(stderr, "%s: total time in assembly: %ld.%06ld\n", program_name, static_cast<long>(t / 1000000),
               static_cast<long>(t % 1000000));
  if (output_handle != nullptr)
    subsegs_print_statistics(stderr);
  else
    std::fputs(frag_statistics.c_str(), stderr);
  write_print_statistics(stderr);
  symbol_print_statistics(stderr);
  directive_table_statistics(stderr);
}

// Callback for the macro module. It points the reader's global input_pointer into buf, parses one
// expression and restores the pointer. The result is the index just past the expression: for the
// text 2+3,x and index 0 it returns 3 and stores 5.
int macro_expression_hook(const char *message, int index, string_buffer *buf, int *value) {
  char *text = strbuf_terminate(buf);
  char *saved = input_pointer;
  input_pointer = text + index;
  asm_expression e;
  expression(&e);
  int end = static_cast<int>(input_pointer - text);
  input_pointer = saved;
  // A non-constant expression is reported but does not stop the call: value still receives
  // add_number and the end index is still returned.
  if (e.op != op_constant) msg_error("%s", message);
  *value = static_cast<int>(e.add_number);
  return end;
}

// Needs output_handle open, as section flags are set on it. The fixed sections come first, then
// the target's and the object format's setup, then each source in command-line order.
void assemble_all_inputs(const std::vector<char *> &args) {
  // Every flag set below is masked with this, so one that the ELF format does not list as
  // applicable is left out.
  flagword applicable = elf_applicable_section_flags();
  text_section = subseg_create_named(".text", 0);
  data_section = subseg_create_named(".data", 0);
  bss_section = subseg_create_named(".bss", 0);
  jorb_set_section_flags(output_handle, text_section,
                         applicable & (SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_READONLY | SEC_CODE));
  jorb_set_section_flags(output_handle, data_section, applicable & (SEC_ALLOC | SEC_LOAD | SEC_RELOC | SEC_DATA));
  jorb_set_section_flags(output_handle, bss_section, applicable & SEC_ALLOC);
  section_info_of(bss_section)->bits |= SECINFO_BSS;
  subseg_get("*ABS*", false);
  reg_section = subseg_get("*ZASK `reg' section*", false);
  expr_section = subseg_get("*ZASK `expr' section*", false);
  // Selects text, subsection 0, after all the section making above, as the place where a source
  // that names no section starts.
  subseg_set_rest(text_section, 0);
  // Instruction-table registers are symbols of the register section, so
  // they are made once it exists, and before the target builds its tables.
  if (target->setup_registers) target->setup_registers();
  if (target->assembler_init) target->assembler_init();
  object_format->begin();
  int read = 0;
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == nullptr) continue;
    read_source_file(args[i]);
    ++read;
  }
  if (read == 0) read_source_file("");
}

// An output renamed over a file the run reads would destroy it.  The
// command line's sources are known before anything is opened, so a clash
// with one is refused with every file as it was; a file a source reads
// (.include, .incbin) is checked against these outputs as it is opened.
void note_inputs_and_outputs(const std::vector<char *> &args) {
  // Registered first, since the notes below can already bring a clash to light. msg_fatal then
  // ends the run before output_open_object has created anything.
  same_file_set_refusal(
      [](const char *output, const char *input) { msg_fatal("%s", output_is_input_message(output, input).c_str()); });
  // An empty name, or none at all, reads standard input: the file behind
  // a redirection is as much an input as one named.
  std::size_t sources = 0;
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == nullptr) continue;
    ++sources;
    if (*args[i] == '\0')
      same_file_note_descriptor(0, "{standard input}");
    else
      same_file_note_input(args[i]);
  }
  if (sources == 0) same_file_note_descriptor(0, "{standard input}");
  // The object name is a.out by default, so it is checked even without -o; the other two are null
  // unless asked for.
  for (const char *name : {output_file_name, listing_file_name, depend_get_file()})
    if (name != nullptr) same_file_note_output(name);
}

}  // namespace

// Asks the system once and then serves the same text, so a later change of directory is not seen.
// On failure it returns null and caches nothing, and the next call tries again.
const char *current_directory_cached() {
  static std::string cwd;
  if (cwd.empty()) {
    std::vector<char> buf(260);
    // The buffer grows from 260 to 520, 1040 and so on while getcwd reports ERANGE; other errors
    // end the search.
    while (getcwd(buf.data(), buf.size()) == nullptr) {
      if (errno != ERANGE) return nullptr;
      buf.resize(buf.size() * 2);
    }
    cwd = buf.data();
  }
  return cwd.c_str();
}

// Puts the shared state back to its start values so zask_main can run again in the same process.
// target and output_handle may be null here. program_name and start_time are left alone, as
// zask_main sets both on each run.
void zask_reset() {
  // The back end first: its records point into the sections and frags.
  if (target != nullptr && target->reset != nullptr) target->reset();
  // An object still open here comes from a run that ended early, and is let go without being
  // written.
  if (output_handle != nullptr) jorb_close_all_done(output_handle);
  output_handle = nullptr;
  output_files_reset();
  same_file_reset();
  output_slot = -1;
  input_reset();
  listing_reset();
  cond_reset();
  depend_reset();
  directives_reset();
  dwarf2_reset();
  ecoff_reset();
  ecoff_tables_reset();
  eh_frame_reset();
  elf_format_reset();
  expr_reset();
  macro_reset();
  stabs_reset();
  symbols_reset();
  frags_reset();
  write_reset();
  read_reset();
  messages_reset();
  mri_mode = keep_local_symbols = warnings_suppressed = warnings_are_errors = 0;
  always_write_output = data_in_text = signed_overflow_ok = debug_messages = 0;
  no_preprocessing = print_statistics = traditional_format = strip_local_absolute = 0;
  debug_output_kind = listing_flags = 0;
  listing_file_name = nullptr;
  listing_lhs_width = listing_lhs_width2 = 1;
  listing_rhs_width = 100;
  listing_cont_lines = 4;
  big_endian_target = 0;
  current_emulation = nullptr;
  defsyms.clear();
  version_printed = false;
  frag_statistics.clear();
  output_file_name = nullptr;
  output_name_text.clear();
  listing_name_text.clear();
  // Removed only if it is the hook zask_main installed, so a cleanup set by other code stays.
  if (libtesk::_xexit_cleanup == print_run_statistics) libtesk::_xexit_cleanup = nullptr;
  target = nullptr;
}

// Runs one assembly and ends in xexit, with status 0 only if no error was counted. The order
// follows what each step needs: emulation before options, options before the modules that use
// them, the object before its sections, and the listing before the object is closed.
int zask_main(int argc, char **argv, const zask_target *tc) {
  target = tc;
  start_time = libtesk::run_time_microseconds();
  // Only character handling follows the environment; number formatting keeps the C locale.
  std::setlocale(LC_CTYPE, "");
  program_name = argv[0];
  libtesk::xmalloc_set_program_name(program_name);
  output_file_name = "a.out";
  jorb_init();
  jorb_set_error_program_name(program_name);
  choose_emulation(argc, argv);
  libtesk::obstack_init(&notes);
  symbol_module_init();
  frag_module_init();
  subsegs_module_init();
  std::vector<char *> args = parse_command_line(argc, argv);
  note_inputs_and_outputs(args);
  read_module_init();
  input_scrub_start();
  expr_module_init();
  // From here on an exit through xexit prints the figures, on failure too; the option had to be
  // parsed first.
  if (print_statistics) libtesk::_xexit_cleanup = print_run_statistics;
  macro_module_init(0, mri_mode, 0, macro_expression_hook);
  output_open_object(output_file_name);
  if (output_handle == nullptr) msg_assert_fail("zask/as", 869, "main");
  if (target->use_builtin_opcodes) target->use_builtin_opcodes();
  // The collected --defsym records become absolute symbols before any source is read, so the first
  // input line can already use them. They are entered from the last given to the first.
  for (auto it = defsyms.rbegin(); it != defsyms.rend(); ++it) {
    asm_symbol *s = symbol_new(it->name, &jorb_abs_section, it->value, &zero_address_frag);
    symbol_hash_enter(s);
  }
  assemble_all_inputs(args);
  cond_check_unterminated(-1);
  if (target->check_end_of_assembly) target->check_end_of_assembly();
  dwarf2_write_sections();
  // First verdict on the object, which decides whether it is written at all. Without any input it
  // is dropped even under -Z; with errors it is dropped unless -Z was given.
  bool keep = input_seen_any_file() && (always_write_output || msg_error_count() == 0);
  subsegs_finish_all();
  if (keep) object_write_all();
  listing_write_file(listing_file_name);
  // This one error raises the count, which turns keep off below and makes the exit status 1. It is
  // skipped when other errors have done that already.
  if (warnings_are_errors && msg_warning_count() > 0 && msg_error_count() == 0)
    msg_error("%d warnings, treating warnings as errors", msg_warning_count());
  // Looks again for errors raised since the first verdict by finishing, writing or listing. keep
  // can only go from true to false here, so an object that was never written is not put in place.
  if (msg_error_count() > 0 && !always_write_output) keep = false;
  output_close_object(output_file_name, keep);
  input_scrub_release();
  // Under -Z the object is in place by now, yet errors still give status 1 and no dependency file.
  if (msg_error_count() > 0) libtesk::xexit(1);
  depend_write_file();
  // Catches errors reported while the dependency file was written.
  if (msg_error_count() > 0) libtesk::xexit(1);
  libtesk::xexit(0);
}

}  // namespace zask
