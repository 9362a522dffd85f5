// The demangling filter: each argument demangled on a line of its own, or
// standard input copied to standard output with every symbol-like word
// replaced by its demangled form.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// Which bytes make up a word: digits, letters and the style's extra
// characters; the terminator never does.
struct symbol_alphabet {
  bool member[256] = {};
  explicit symbol_alphabet(const char *extra) {
    for (int c = '0'; c <= '9'; ++c) member[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) member[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) member[c] = true;
    for (const char *p = extra; *p; ++p) member[static_cast<unsigned char>(*p)] = true;
  }
  bool operator()(char c) const { return member[static_cast<unsigned char>(c)]; }
};

void print_word(const std::string &word) {
  std::size_t skip = (word[0] == '.' || word[0] == '$') ? 1 : 0;
  if (strip_underscore && skip < word.size() && word[skip] == '_') skip++;
  if (skip > word.size()) skip = word.size();
  demangle_flags |= current_demangling_style;
  char *result = cxxdem_demangle(word.c_str() + skip, demangle_flags);
  if (result != nullptr) {
    if (word[0] == '.') std::putc('.', stdout);
    std::fputs(result, stdout);
    std::free(result);
  } else {
    std::fwrite(word.data(), 1, word.size(), stdout);
  }
}

// Standard input in blocks as they arrive: a pipe's partial block is taken
// as it is, never waited on until full.
class input_blocks {
 public:
  // False at the end of the input or on a read error.
  bool refill() {
    for (;;) {
      ssize_t got = ::read(0, block_, sizeof block_);
      if (got < 0 && errno == EINTR) continue;
      begin_ = block_;
      end_ = block_ + (got > 0 ? got : 0);
      return got > 0;
    }
  }
  const char *begin_ = nullptr;
  const char *end_ = nullptr;

 private:
  char block_[1 << 16];
};

int filter_stream() {
  const char *extra;
  switch (current_demangling_style) {
    case STYLE_HP: extra = filter_hp_symbol_chars(); break;
    case STYLE_AUTO:
    case STYLE_ZUNT:
    case STYLE_LUCID:
    case STYLE_ARM:
    case STYLE_EDG:
    case STYLE_ZUNT_V3:
    case STYLE_JAVA:
    case STYLE_ADRIK: extra = filter_standard_symbol_chars(); break;
    default: tool_fail("%s", tool_text("Internal error: no symbol alphabet for current style"));
  }
  const symbol_alphabet is_symbol(extra);

  // A word is at most word_room - 1 bytes; the byte after a word that long
  // is copied as it is, whatever it is, and the next word starts after it.
  constexpr std::size_t longest = word_room - 1;
  static input_blocks in;
  std::string word;
  word.reserve(word_room);
  bool copy_next = false;
  for (;;) {
    if (in.begin_ == in.end_) {
      // Everything answered so far goes out before the wait for more input,
      // so a program on the other end of a pipe gets each answer.
      std::fflush(stdout);
      if (!in.refill()) break;
    }
    const char *p = in.begin_;
    const char *end = in.end_;
    if (copy_next) {
      std::putc(*p++, stdout);
      copy_next = false;
    } else if (is_symbol(*p)) {
      const char *stop = p + std::min<std::size_t>(end - p, longest - word.size());
      const char *q = p;
      while (q < stop && is_symbol(*q)) ++q;
      word.append(p, q);
      p = q;
      // A word that reaches the end of the block may go on in the next.
      if (word.size() == longest || p < end) {
        copy_next = word.size() == longest;
        print_word(word);
        word.clear();
      }
    } else {
      if (!word.empty()) {
        print_word(word);
        word.clear();
      }
      const char *q = p + 1;
      while (q < end && !is_symbol(*q)) ++q;
      std::fwrite(p, 1, q - p, stdout);
      p = q;
    }
    in.begin_ = p;
  }
  if (!word.empty()) print_word(word);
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
