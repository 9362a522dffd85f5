// The demangling filter: each argument demangled on a line of its own, or
// standard input copied to standard output with every symbol-like word
// replaced by its demangled form.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libtesk/demangle.h"
#include "libtesk/optparse.h"
#include "libtesk/xmalloc.h"
#include "morvane/tools.h"

#ifndef TESK_LOCALE_DIR
#define TESK_LOCALE_DIR "/usr/local/share/locale"
#endif

namespace {

using namespace libtesk;

int demangle_flags = DEMANGLE_PARAMS | DEMANGLE_ANSI | DEMANGLE_VERBOSE;
int strip_underscore = 0;

constexpr std::size_t word_room = 32767;

const char *filter_standard_symbol_chars() { return "_$."; }
const char *filter_hp_symbol_chars() { return "_$.<>#,*&[]:(){}"; }

void filter_print_styles(std::FILE *stream) {
  const demangler_engine *d = demangler_styles;
  std::fprintf(stream, "{%s", d->demangling_style_name);
  for (++d; d->demangling_style != STYLE_UNKNOWN; ++d) std::fprintf(stream, ",%s", d->demangling_style_name);
  std::fputs("}", stream);
}

[[noreturn]] void filter_show_usage(std::FILE *stream, int status) {
  std::fprintf(stream, tool_text("Usage: %s [-_] [-n] [--strip-underscores] [--no-strip-underscores] \n"),
               tool_program_name);
  std::fputs("       [-s ", stream);
  filter_print_styles(stream);
  std::fputs("]\n", stream);
  std::fputs("       [--format ", stream);
  filter_print_styles(stream);
  std::fputs("]\n", stream);
  std::fputs(tool_text("       [--help] [--version] [arg...]\n"), stream);
  libtesk::xexit(status);
}

void filter_demangle_word(const char *text) {
  char *result = cxxdem_demangle(text, demangle_flags | DEMANGLE_TYPES);
  if (result != nullptr) {
    std::printf("%s\n", result);
    std::free(result);
  } else {
    std::printf("%s\n", text);
  }
}

bool is_symbol_char(int c, const char *alphabet) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c != '\0' && std::strchr(alphabet, c) != nullptr);
}

void print_word(const std::string &word) {
  std::size_t skip = (word[0] == '.' || word[0] == '$') ? 1 : 0;
  if (strip_underscore && skip < word.size() && word[skip] == '_') skip++;
  if (skip > word.size()) skip = word.size();
  demangle_flags |= current_demangling_style;
  char *result = cxxdem_demangle(word.c_str() + skip, demangle_flags);
  if (result != nullptr) {
    if (word[0] == '.') std::putchar('.');
    std::fputs(result, stdout);
    std::free(result);
  } else {
    std::fwrite(word.data(), 1, word.size(), stdout);
  }
}

int filter_stream() {
  const char *alphabet;
  switch (current_demangling_style) {
    case STYLE_HP: alphabet = filter_hp_symbol_chars(); break;
    case STYLE_AUTO:
    case STYLE_ZUNT:
    case STYLE_LUCID:
    case STYLE_ARM:
    case STYLE_EDG:
    case STYLE_ZUNT_V3:
    case STYLE_JAVA:
    case STYLE_ADRIK: alphabet = filter_standard_symbol_chars(); break;
    default: tool_fail("%s", tool_text("Internal error: no symbol alphabet for current style"));
  }

  std::string word;
  word.reserve(word_room);
  for (;;) {
    word.clear();
    int c = getchar();
    while (c != EOF && is_symbol_char(c, alphabet) && word.size() < word_room - 1) {
      word.push_back(static_cast<char>(c));
      c = getchar();
    }
    if (!word.empty()) print_word(word);
    if (c == EOF) break;
    std::putchar(c);
    // Answers go out line by line, so a program on the other end of a pipe
    // gets each one without the cost of a flush per character.
    if (c == '\n') std::fflush(stdout);
  }
  std::fflush(stdout);
  return 0;
}

const long_option long_options[] = {
    {"strip-underscores", OPTPARSE_NO_ARGUMENT, nullptr, '_'},
    {"format", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 's'},
    {"help", OPTPARSE_NO_ARGUMENT, nullptr, 'h'},
    {"no-strip-underscores", OPTPARSE_NO_ARGUMENT, nullptr, 'n'},
    {"version", OPTPARSE_NO_ARGUMENT, nullptr, 'v'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

int main(int argc, char **argv) {
  static char output_buffer[1 << 16];
  std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
  tool_start(argv[0], TESK_LOCALE_DIR);

  int c;
  while ((c = optparse_long(argc, argv, "_ns:", long_options, nullptr)) != -1) {
    switch (c) {
      case '?': filter_show_usage(stderr, 1);
      case 'h': filter_show_usage(stdout, 0);
      case 'n': strip_underscore = 0; break;
      case 'v': tool_show_version("dravik");
      case '_': strip_underscore = 1; break;
      case 's': {
        demangling_styles style = cxxdem_style_from_name(optparse_arg);
        if (style == STYLE_UNKNOWN) {
          std::fprintf(stderr, tool_text("%s: unknown demangling style `%s'\n"), tool_program_name, optparse_arg);
          return 1;
        }
        cxxdem_set_style(style);
        break;
      }
      default: break;
    }
  }

  if (optparse_ind < argc) {
    for (int i = optparse_ind; i < argc; i++) filter_demangle_word(argv[i]);
    std::fflush(stdout);
    return 0;
  }
  return filter_stream();
}
