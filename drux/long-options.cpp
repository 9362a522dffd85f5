// Long options rewritten into the short forms the rest of the driver knows,
// and the usage text.
#include <cstring>
#include <string>
#include <vector>

#include "drux/driver.h"

namespace drux {
namespace {

// With "j" the argument is appended to the equivalent, without it the argument becomes the next
// word. A null arg_info means that the option takes no argument.
struct option_map_entry {
  const char *name;
  const char *equivalent;
  const char *arg_info;  // "a" argument, "o" optional, "*" glued, "j" joined
};

// Rows are tried from first to last, so order matters. A name that begins another one stands
// before it, as "--include" does before "--include-barrier"; otherwise the exact word would be
// taken for an abbreviation of the longer name. The row "--" is the exception and must stay last,
// since it matches each long word: "--inline-functions" falls through to it and becomes
// "-finline-functions".
const option_map_entry option_map[] = {
    {"--all-warnings", "-Wall", nullptr},
    {"--ansi", "-ansi", nullptr},
    {"--assemble", "-S", nullptr},
    {"--assert", "-A", "a"},
    {"--classpath", "-fclasspath=", "aj"},
    {"--bootclasspath", "-fbootclasspath=", "aj"},
    {"--CLASSPATH", "-fclasspath=", "aj"},
    {"--comments", "-C", nullptr},
    {"--compile", "-c", nullptr},
    {"--debug", "-g", "oj"},
    {"--define-macro", "-D", "aj"},
    {"--dependencies", "-M", nullptr},
    {"--dump", "-d", "a"},
    {"--dumpbase", "-dumpbase", "a"},
    {"--entry", "-e", nullptr},
    {"--extra-warnings", "-W", nullptr},
    {"--for-assembler", "-Wa", "a"},
    {"--for-linker", "-Xlinker", "a"},
    {"--force-link", "-u", "a"},
    {"--imacros", "-imacros", "a"},
    {"--include", "-include", "a"},
    {"--include-barrier", "-I-", nullptr},
    {"--include-directory", "-I", "aj"},
    {"--include-directory-after", "-idirafter", "a"},
    {"--include-prefix", "-iprefix", "a"},
    {"--include-with-prefix", "-iwithprefix", "a"},
    {"--include-with-prefix-before", "-iwithprefixbefore", "a"},
    {"--include-with-prefix-after", "-iwithprefix", "a"},
    {"--language", "-x", "a"},
    {"--library-directory", "-L", "a"},
    {"--machine", "-m", "aj"},
    {"--machine-", "-m", "*j"},
    {"--no-integrated-prexa", "-no-integrated-prexa", nullptr},
    {"--no-line-commands", "-P", nullptr},
    {"--no-precompiled-includes", "-noprecomp", nullptr},
    {"--no-standard-includes", "-nostdinc", nullptr},
    {"--no-standard-libraries", "-nostdlib", nullptr},
    {"--no-warnings", "-w", nullptr},
    {"--optimize", "-O", "oj"},
    {"--output", "-o", "a"},
    {"--output-class-directory", "-foutput-class-dir=", "ja"},
    {"--param", "--param", "a"},
    {"--pedantic", "-pedantic", nullptr},
    {"--pedantic-errors", "-pedantic-errors", nullptr},
    {"--pipe", "-pipe", nullptr},
    {"--prefix", "-B", "a"},
    {"--preprocess", "-E", nullptr},
    {"--print-search-dirs", "-print-search-dirs", nullptr},
    {"--print-file-name", "-print-file-name=", "aj"},
    {"--print-libdrux-file-name", "-print-libdrux-file-name", nullptr},
    {"--print-missing-file-dependencies", "-MG", nullptr},
    {"--print-multi-lib", "-print-multi-lib", nullptr},
    {"--print-multi-directory", "-print-multi-directory", nullptr},
    {"--print-multi-os-directory", "-print-multi-os-directory", nullptr},
    {"--print-prog-name", "-print-prog-name=", "aj"},
    {"--profile", "-p", nullptr},
    {"--profile-blocks", "-a", nullptr},
    {"--quiet", "-q", nullptr},
    {"--resource", "-fcompile-resource=", "aj"},
    {"--save-temps", "-save-temps", nullptr},
    {"--shared", "-shared", nullptr},
    {"--silent", "-q", nullptr},
    {"--specs", "-specs=", "aj"},
    {"--static", "-static", nullptr},
    {"--std", "-std=", "aj"},
    {"--symbolic", "-symbolic", nullptr},
    {"--target", "-b", "a"},
    {"--time", "-time", nullptr},
    {"--trace-includes", "-H", nullptr},
    {"--traditional", "-traditional", nullptr},
    {"--traditional-prexa", "-traditional-prexa", nullptr},
    {"--trigraphs", "-trigraphs", nullptr},
    {"--undefine-macro", "-U", "aj"},
    {"--use-version", "-V", "a"},
    {"--user-dependencies", "-MM", nullptr},
    {"--verbose", "-v", nullptr},
    {"--warn-", "-W", "*j"},
    {"--write-dependencies", "-MD", nullptr},
    {"--write-user-dependencies", "-MMD", nullptr},
    {"--", "-f", "*j"},
};

// The null test is needed because strchr may not be given a null string, and many rows have no
// arg_info.
bool has_flag(const option_map_entry &e, char flag) { return e.arg_info && std::strchr(e.arg_info, flag); }

}  // namespace

// Builds a new word list in which each "--" word is replaced by the equivalent from option_map,
// while other words are copied as they are. A word that is refused with an error is left out and
// the scan goes on, so one run can report several bad options.
void Driver::driver_translate_long_options(int *argcp, char ***argvp) {
  int argc = *argcp;
  char **argv = *argvp;
  const size_t rows = sizeof option_map / sizeof option_map[0];
  std::vector<const char *> newv;
  newv.reserve(2 * (static_cast<size_t>(argc) + 2));
  newv.push_back(argv[0]);

  for (int i = 1; i < argc;) {
    const char *word = argv[i];
    if (word[0] == '-' && word[1] == '-') {
      size_t arglen = std::strlen(word);
      for (size_t j = 0; j < rows; ++j) {
        const option_map_entry &row = option_map[j];
        size_t optlen = std::strlen(row.name);
        // Comparing over the shorter length lets a row match both an abbreviation of its name and
        // a word that goes on after the name; the length tests below tell the two apart. An
        // abbreviation cannot carry "=": "--out=x" differs from "--output" at the "=" and ends at
        // the last row as "-fout=x".
        size_t complen = std::min(arglen, optlen);
        if (std::strncmp(word, row.name, complen) != 0) continue;
        const char *arg = nullptr;
        if (arglen < optlen) {
          bool ambiguous = false;
          // Looking at later rows is enough, because an earlier row that the word abbreviates
          // would already have ended the search. "--pre" fits both "--prefix" and "--preprocess"
          // and is refused, while "--comp" fits "--compile" alone and gives "-c".
          for (size_t k = j + 1; k < rows; ++k)
            if (std::strlen(option_map[k].name) >= arglen &&
                std::strncmp(option_map[k].name, word, arglen) == 0)
              ambiguous = true;
          if (ambiguous) {
            driver_error("ambiguous abbreviation %s", word);
            break;
          }
        }
        if (arglen > optlen) {
          // Text after the name counts only if it starts with "=" or the row takes glued text.
          // "--machine=68020" is settled by the "--machine" row, but "--machine-68020" passes it
          // by and is matched by "--machine-"; both give "-m68020".
          if (word[optlen] == '=')
            arg = word + optlen + 1;
          else if (has_flag(row, '*'))
            arg = word + optlen;
          else
            continue;
        } else if (has_flag(row, '*')) {
          // Reached when a glued option has nothing after its name, as with "--warn-" or its
          // abbreviation "--warn".
          driver_error("incomplete `%s' option", row.name);
          break;
        }
        // Only a missing argument is fetched from the next word. "--output=" already has one, the
        // empty text, and takes nothing more. Rows marked "o" do not look ahead either, so in
        // "--debug 2" the 2 stays a word of its own.
        if (!arg && has_flag(row, 'a')) {
          if (i + 1 == argc) {
            driver_error("missing argument to `%s' option", row.name);
            break;
          }
          arg = argv[++i];
        } else if (arg && !has_flag(row, 'a') && !has_flag(row, '*') && !has_flag(row, 'o')) {
          driver_error("extraneous argument to `%s' option", row.name);
          // Only the argument is dropped: "--ansi=x" reports the error and still passes on
          // "-ansi".
          arg = nullptr;
        }
        if (arg && has_flag(row, 'j')) {
          // The joined text is a temporary, so it is copied into the run's arena before its
          // pointer is stored. "--include-directory=inc" becomes "-Iinc" here.
          newv.push_back(keep(std::string(row.equivalent) + arg));
        } else {
          // "--output=x.o" and "--output x.o" both end as the two words "-o" and "x.o".
          newv.push_back(row.equivalent);
          if (arg) newv.push_back(arg);
        }
        break;
      }
      // Also steps past a word that was refused; when an argument was fetched, i already stands on
      // it.
      ++i;
    } else if (word[0] == '-') {
      // Counts the separate argument words of a short option. They are copied along with it, so
      // that in "-Xlinker --static" the second word reaches the linker options unchanged instead
      // of being translated. If the command line ends early, the option is copied alone.
      int j = 0;
      if (switch_takes_arg(word[1]) && word[2] == '\0')
        j = 1;
      else if (word_switch_takes_arg(word + 1))
        j = 1;
      else if (std::strcmp(word, "-Xlinker") == 0)
        j = 1;
      newv.push_back(argv[i++]);
      while (j-- > 0 && i < argc) newv.push_back(argv[i++]);
    } else {
      newv.push_back(argv[i++]);
    }
  }

  // The new vector lives as long as the run; its words are the old ones or
  // kept texts.
  auto **v = static_cast<char **>(obstack_alloc(&text_arena_, (newv.size() + 1) * sizeof(char *)));
  // The cast only fits the argv type; table texts such as "-Wall" are string literals, so the
  // words must not be written to.
  for (size_t k = 0; k < newv.size(); ++k) v[k] = const_cast<char *>(newv[k]);
  v[newv.size()] = nullptr;
  *argcp = static_cast<int>(newv.size());
  *argvp = v;
}

// Prints to the driver's own stream, with each text looked up in the message catalogue first.
void Driver::driver_print_help() {
  auto line = [&](const char *option, const char *description) {
    std::string s = "  ";
    s += gettext_text(option);
    // Descriptions start after 27 columns, and the test keeps at least one blank before them.
    // "-print-multi-os-directory" fills all 27 with its indent, so it gets a single blank and its
    // description starts one column later. The length is that of the translated option.
    if (s.size() + 1 <= 27)
      s.append(27 - s.size(), ' ');
    else
      s += ' ';
    s += gettext_text(description);
    s += '\n';
    std::fputs(s.c_str(), out);
  };
  // Continues the description above it, indented by the same 27 columns.
  auto more = [&](const char *description) {
    std::fprintf(out, "%27s%s\n", "", gettext_text(description));
  };
  std::fprintf(out, gettext_text("Usage: %s [options] file...\n"), programname);
  std::fputs(gettext_text("Options:\n"), out);
  line("-pass-exit-codes", "Exit with highest error code from a phase");
  line("--help", "Display this information");
  line("--target-help", "Display target specific command line options");
  // The hint is pointless once -v is given, so it is left out then.
  if (!verbose)
    std::fputs(gettext_text("  (Use '-v --help' to display command line options of sub-processes)\n"), out);
  line("-dumpspecs", "Display all of the built in spec strings");
  line("-dumpversion", "Display the version of the compiler");
  line("-dumpmachine", "Display the compiler's target processor");
  line("-print-search-dirs", "Display the directories in the compiler's search path");
  line("-print-libdrux-file-name", "Display the name of the compiler's companion library");
  line("-print-file-name=<lib>", "Display the full path to library <lib>");
  line("-print-prog-name=<prog>", "Display the full path to compiler component <prog>");
  line("-print-multi-directory", "Display the root directory for versions of libdrux");
  line("-print-multi-lib", "Display the mapping between command line options and");
  more("multiple library search directories");
  line("-print-multi-os-directory", "Display the relative path to OS libraries");
  line("-Wa,<options>", "Pass comma-separated <options> on to the assembler");
  line("-Wp,<options>", "Pass comma-separated <options> on to the preprocessor");
  line("-Wl,<options>", "Pass comma-separated <options> on to the linker");
  line("-Xlinker <arg>", "Pass <arg> on to the linker");
  line("-save-temps", "Do not delete intermediate files");
  line("-pipe", "Use pipes rather than intermediate files");
  line("-time", "Time the execution of each subprocess");
  line("-specs=<file>", "Override built-in specs with the contents of <file>");
  line("-std=<standard>", "Assume that the input sources are for <standard>");
  line("-B <directory>", "Add <directory> to the compiler's search paths");
  line("-b <machine>", "Run drux for target <machine>, if installed");
  line("-V <version>", "Run drux version number <version>, if installed");
  line("-v", "Display the programs invoked by the compiler");
  line("-###", "Like -v but options quoted and commands not executed");
  line("-E", "Preprocess only; do not compile, assemble or link");
  line("-S", "Compile only; do not assemble or link");
  line("-c", "Compile and assemble, but do not link");
  line("-o <file>", "Place the output into <file>");
  line("-x <language>", "Specify the language of the following input files");
  more("Permissable languages include: c c++ assembler none");
  more("'none' means revert to the default behavior of");
  more("guessing the language based on the file's extension");
  // The text is a format, so a translation has to keep its one %s for the program name.
  std::fprintf(out,
               gettext_text("\nOptions starting with -g, -f, -m, -O, -W, or --param are automatically\n"
                            " passed on to the various sub-processes invoked by %s.  In order to pass\n"
                            " other options on to these processes the -W<letter> options must be used.\n"),
               programname);
}

}  // namespace drux
