// The object dumper: start-up, the command line and the loop over the named
// files.  The target family comes from the deliverable's vector list linked
// beside this file.
#include <cstdlib>
#include <cstring>

#include "libtesk/demangle.h"
#include "libtesk/optparse.h"
#include "morvane/dumper.h"
#include "morvane/tools.h"
#include "opcodes/disasm.h"

#ifndef TESK_LOCALE_DIR
#define TESK_LOCALE_DIR "/usr/local/share/locale"
#endif

namespace {

enum : int {
  OPTION_ENDIAN = 150,
  OPTION_START_ADDRESS,
  OPTION_STOP_ADDRESS,
  OPTION_ADJUST_VMA,
};

const long_option long_options[] = {
    {"adjust-vma", OPTPARSE_REQUIRED_ARGUMENT, nullptr, OPTION_ADJUST_VMA},
    {"all-headers", OPTPARSE_NO_ARGUMENT, nullptr, 'x'},
    {"private-headers", OPTPARSE_NO_ARGUMENT, nullptr, 'p'},
    {"architecture", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'm'},
    {"archive-headers", OPTPARSE_NO_ARGUMENT, nullptr, 'a'},
    {"debugging", OPTPARSE_NO_ARGUMENT, nullptr, 'g'},
    {"demangle", OPTPARSE_OPTIONAL_ARGUMENT, nullptr, 'C'},
    {"disassemble", OPTPARSE_NO_ARGUMENT, nullptr, 'd'},
    {"disassemble-all", OPTPARSE_NO_ARGUMENT, nullptr, 'D'},
    {"disassembler-options", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'M'},
    {"disassemble-zeroes", OPTPARSE_NO_ARGUMENT, nullptr, 'z'},
    {"dynamic-reloc", OPTPARSE_NO_ARGUMENT, nullptr, 'R'},
    {"dynamic-syms", OPTPARSE_NO_ARGUMENT, nullptr, 'T'},
    {"endian", OPTPARSE_REQUIRED_ARGUMENT, nullptr, OPTION_ENDIAN},
    {"file-headers", OPTPARSE_NO_ARGUMENT, nullptr, 'f'},
    {"file-start-context", OPTPARSE_NO_ARGUMENT, &dumper.file_start_context, 1},
    {"full-contents", OPTPARSE_NO_ARGUMENT, nullptr, 's'},
    {"headers", OPTPARSE_NO_ARGUMENT, nullptr, 'h'},
    {"help", OPTPARSE_NO_ARGUMENT, nullptr, 'H'},
    {"info", OPTPARSE_NO_ARGUMENT, nullptr, 'i'},
    {"line-numbers", OPTPARSE_NO_ARGUMENT, nullptr, 'l'},
    {"no-show-raw-insn", OPTPARSE_NO_ARGUMENT, &dumper.show_raw_insn, -1},
    {"prefix-addresses", OPTPARSE_NO_ARGUMENT, &dumper.prefix_addresses, 1},
    {"reloc", OPTPARSE_NO_ARGUMENT, nullptr, 'r'},
    {"section", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'j'},
    {"section-headers", OPTPARSE_NO_ARGUMENT, nullptr, 'h'},
    {"show-raw-insn", OPTPARSE_NO_ARGUMENT, &dumper.show_raw_insn, 1},
    {"source", OPTPARSE_NO_ARGUMENT, nullptr, 'S'},
    {"stabs", OPTPARSE_NO_ARGUMENT, nullptr, 'G'},
    {"start-address", OPTPARSE_REQUIRED_ARGUMENT, nullptr, OPTION_START_ADDRESS},
    {"stop-address", OPTPARSE_REQUIRED_ARGUMENT, nullptr, OPTION_STOP_ADDRESS},
    {"syms", OPTPARSE_NO_ARGUMENT, nullptr, 't'},
    {"target", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'b'},
    {"version", OPTPARSE_NO_ARGUMENT, nullptr, 'V'},
    {"wide", OPTPARSE_NO_ARGUMENT, nullptr, 'w'},
    {nullptr, 0, nullptr, 0},
};
static_assert(sizeof long_options / sizeof long_options[0] == 36);

const char *const action_lines[] = {
    "  -a, --archive-headers    Display archive header information\n",
    "  -f, --file-headers       Display the contents of the overall file header\n",
    "  -p, --private-headers    Display object format specific file header contents\n",
    "  -h, --[section-]headers  Display the contents of the section headers\n",
    "  -x, --all-headers        Display the contents of all headers\n",
    "  -d, --disassemble        Display assembler contents of executable sections\n",
    "  -D, --disassemble-all    Display assembler contents of all sections\n",
    "  -S, --source             Intermix source code with disassembly\n",
    "  -s, --full-contents      Display the full contents of all sections requested\n",
    "  -g, --debugging          Display debug information in object file\n",
    "  -G, --stabs              Display (in raw form) any STABS info in the file\n",
    "  -t, --syms               Display the contents of the symbol table(s)\n",
    "  -T, --dynamic-syms       Display the contents of the dynamic symbol table\n",
    "  -r, --reloc              Display the relocation entries in the file\n",
    "  -R, --dynamic-reloc      Display the dynamic relocation entries in the file\n",
    "  -v, --version            Display this program's version number\n",
    "  -i, --info               List object formats and architectures supported\n",
    "  -H, --help               Display this information\n",
};

const char *const optional_lines[] = {
    "  -b, --target=JORBNAME           Specify the target object format as JORBNAME\n",
    "  -m, --architecture=MACHINE     Specify the target architecture as MACHINE\n",
    "  -j, --section=NAME             Only display information for section NAME\n",
    "  -M, --disassembler-options=OPT Pass text OPT on to the disassembler\n",
    "  -EB --endian=big               Assume big endian format when disassembling\n",
    "  -EL --endian=little            Assume little endian format when disassembling\n",
    "      --file-start-context       Include context from start of file (with -S)\n",
    "  -l, --line-numbers             Include line numbers and filenames in output\n",
    "  -C, --demangle[=STYLE]         Decode mangled/processed symbol names\n",
    "                                  The STYLE, if specified, can be `auto', `zunt',\n",
    "                                  `lucid', `arm', `hp', `edg', `zunt-v3', `java'\n",
    "                                  or `adrik'\n",
    "  -w, --wide                     Format output for more than 80 columns\n",
    "  -z, --disassemble-zeroes       Do not skip blocks of zeroes when disassembling\n",
    "      --start-address=ADDR       Only process data whose address is >= ADDR\n",
    "      --stop-address=ADDR        Only process data whose address is <= ADDR\n",
    "      --prefix-addresses         Print complete address alongside disassembly\n",
    "      --[no-]show-raw-insn       Display hex alongside symbolic disassembly\n",
    "      --adjust-vma=OFFSET        Add OFFSET to all displayed section addresses\n",
    "\n",
};

// dumper_show_usage
[[noreturn]] void show_usage(std::FILE *stream, int status) {
  std::fprintf(stream, tool_text("Usage: %s <option(s)> <file(s)>\n"), tool_program_name);
  std::fputs(tool_text(" Display information from object <file(s)>.\n"), stream);
  std::fputs(tool_text(" At least one of the following switches must be given:\n"), stream);
  for (const char *line : action_lines) std::fputs(tool_text(line), stream);
  if (status != 2) {
    std::fputs(tool_text("\n The following switches are optional:\n"), stream);
    for (const char *line : optional_lines) std::fputs(tool_text(line), stream);
    tool_print_target_names(tool_program_name, stream);
    tool_print_arch_names(tool_program_name, stream);
    dumper_disassembler_options_help(stream);
  }
  if (status == 0) std::fprintf(stream, tool_text("Report bugs to %s.\n"), tool_bug_report_address);
  std::exit(status);
}

// An abbreviation of WORD, the empty text included.
bool abbreviates(const char *text, const char *word) {
  return std::strncmp(text, word, std::strlen(text)) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  // Dumps are written in large blocks whatever the output is.
  static char output_buffer[1 << 16];
  std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);

  tool_start(argv[0], TESK_LOCALE_DIR);
  jorb_set_target_config(&tool_target_config);
  jorb_init();
  tool_set_default_target(tool_default_target);

  const char *target = nullptr;
  bool show_version = false, formats_info = false, seen_action = false;
  int c;
  while ((c = optparse_long(argc, argv, "pib:m:M:VvCdDlfaHhrRtTxsSj:wE:zgG", long_options, nullptr)) != -1) {
    switch (c) {
      case 0:
        break;
      case 'm':
        dumper.machine = optparse_arg;
        break;
      case 'M':
        dumper.disassembler_options = optparse_arg;
        break;
      case 'j':
        dumper.only_section = optparse_arg;
        break;
      case 'l':
        dumper.line_numbers = true;
        break;
      case 'b':
        target = optparse_arg;
        break;
      case 'C':
        dumper.demangle = true;
        if (optparse_arg != nullptr) {
          libtesk::demangling_styles style = libtesk::cxxdem_style_from_name(optparse_arg);
          if (style == libtesk::STYLE_UNKNOWN)
            tool_fail(tool_text("unknown demangling style `%s'"), optparse_arg);
          libtesk::cxxdem_set_style(style);
        }
        break;
      case 'w':
        dumper.wide = true;
        break;
      case 'z':
        dumper.disassemble_zeroes = true;
        break;
      case OPTION_ADJUST_VMA:
        dumper.adjust_vma = tool_parse_address(optparse_arg, "--adjust-vma");
        break;
      case OPTION_START_ADDRESS:
        dumper.start_address = tool_parse_address(optparse_arg, "--start-address");
        break;
      case OPTION_STOP_ADDRESS:
        dumper.stop_address = tool_parse_address(optparse_arg, "--stop-address");
        break;
      case 'E':
        if (std::strcmp(optparse_arg, "B") == 0) {
          dumper.endian = JORB_ENDIAN_BIG;
        } else if (std::strcmp(optparse_arg, "L") == 0) {
          dumper.endian = JORB_ENDIAN_LITTLE;
        } else {
          tool_warn("%s", tool_text("unrecognized -E option"));
          show_usage(stderr, 1);
        }
        break;
      case OPTION_ENDIAN:
        if (abbreviates(optparse_arg, "big")) {
          dumper.endian = JORB_ENDIAN_BIG;
        } else if (abbreviates(optparse_arg, "little")) {
          dumper.endian = JORB_ENDIAN_LITTLE;
        } else {
          tool_warn(tool_text("unrecognized --endian type `%s'"), optparse_arg);
          show_usage(stderr, 1);
        }
        break;
      case 'x':
        dumper.archive_headers = dumper.file_header = dumper.section_headers = true;
        dumper.private_headers = dumper.relocations = dumper.symbols = true;
        seen_action = true;
        break;
      case 'a': dumper.archive_headers = seen_action = true; break;
      case 'f': dumper.file_header = seen_action = true; break;
      case 'p': dumper.private_headers = seen_action = true; break;
      case 'h': dumper.section_headers = seen_action = true; break;
      case 't': dumper.symbols = seen_action = true; break;
      case 'T': dumper.dynamic_symbols = seen_action = true; break;
      case 'r': dumper.relocations = seen_action = true; break;
      case 'R': dumper.dynamic_relocations = seen_action = true; break;
      case 's': dumper.contents = seen_action = true; break;
      case 'G': dumper.stabs = seen_action = true; break;
      case 'g': dumper.debugging = seen_action = true; break;
      case 'd': dumper.disassemble = seen_action = true; break;
      case 'D':
        dumper.disassemble = dumper.disassemble_all = seen_action = true;
        break;
      case 'S':
        dumper.disassemble = dumper.source = seen_action = true;
        break;
      case 'i': formats_info = seen_action = true; break;
      case 'v':
      case 'V':
        show_version = seen_action = true;
        break;
      case 'H':
        show_usage(stdout, 0);
      default:
        show_usage(stderr, 1);
    }
  }

  if (show_version) tool_show_version("pervis");
  if (!seen_action) show_usage(stderr, 2);

  if (formats_info) {
    dumper.exit_status = tool_print_format_info();
  } else if (optparse_ind == argc) {
    dumper_process_path("a.out", target);
  } else {
    for (int i = optparse_ind; i < argc; i++) dumper_process_path(argv[i], target);
  }
  return dumper.exit_status;
}
