// The printable-string finder: every run of at least a minimum number of
// printable characters in the loaded data sections of an object file, or in
// a whole file or standard input, in one of six character encodings.
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libtesk/optparse.h"
#include "libtesk/xmalloc.h"
#include "morvane/object-tools.h"
#include "morvane/tools.h"
#include "platform/platform.h"

#ifndef TESK_LOCALE_DIR
#define TESK_LOCALE_DIR "/usr/local/share/locale"
#endif

namespace {

struct strings_settings {
  long min_length = -1;
  bool data_only = true;
  bool print_filenames = false;
  bool print_addresses = false;
  int address_radix = 8;
  const char *target = nullptr;
  char encoding = 's';
  int char_width = 1;
};

strings_settings settings;

// Offsets are 64 bits so files past 2 GiB print correctly.
using offset_type = std::int64_t;

[[noreturn]] void strings_show_usage(std::FILE *stream, int status) {
  std::fprintf(stream, tool_text("Usage: %s [option(s)] [file(s)]\n"), tool_program_name);
  std::fputs(tool_text(" Display printable strings in [file(s)] (stdin by default)\n"), stream);
  std::fputs(tool_text(" The options are:\n"), stream);
  struct line {
    const char *option, *help;
  };
  static const line lines[] = {
      {"-a - --all", "Scan the entire file, not just the data section"},
      {"-f --print-file-name", "Print the name of the file before each string"},
      {"-n --bytes=[number]", "Locate & print any NUL-terminated sequence of at"},
      {"-<number>", "least [number] characters (default 4)."},
      {"-t --radix={o,x,d}", "Print the location of the string in base 8, 10 or 16"},
      {"-o", "An alias for --radix=o"},
      {"-T --target=<JORBNAME>", "Specify the binary file format"},
  };
  for (const line &l : lines) std::fprintf(stream, "  %-26s%s\n", l.option, tool_text(l.help));
  std::fprintf(stream, "  %s %s\n", "-e --encoding={s,S,b,l,B,L}", tool_text("Select character size and endianness:"));
  std::fprintf(stream, "%28s%s\n", "", tool_text("s = 7-bit, S = 8-bit, {b,l} = 16-bit, {B,L} = 32-bit"));
  std::fprintf(stream, "  %-26s%s\n", "-h --help", tool_text("Display this information"));
  std::fprintf(stream, "  %-26s%s\n", "-v --version", tool_text("Print the program's version number"));
  std::fputs("\n", stream);
  tool_print_target_names(tool_program_name, stream);
  if (status == 0) std::fprintf(stream, tool_text("Report bugs to %s\n"), tool_bug_report_address);
  libtesk::xexit(status);
}

int digit_value(char c, int base) {
  int v;
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  else
    return -1;
  return v < base ? v : -1;
}

// A count with C radix prefixes and the block suffixes b (512) and B (1024).
// Values past what a long holds are refused rather than wrapped.
long strings_parse_count(const char *text) {
  const char *p = text;
  int base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    base = 8;
  }
  unsigned long long value = 0;
  bool overflow = false;
  for (int d; (d = digit_value(*p, base)) >= 0; p++) {
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    if (value > static_cast<unsigned long long>(INT_MAX)) overflow = true;
  }
  if (*p == 'b') {
    value *= 512;
    p++;
  } else if (*p == 'B') {
    value *= 1024;
    p++;
  }
  if (*p != '\0') tool_fail(tool_text("invalid integer argument %s"), text);
  if (overflow || value > static_cast<unsigned long long>(INT_MAX)) tool_fail(tool_text("invalid number %s"), text);
  return static_cast<long>(value);
}

bool is_printable(long c) {
  if (c < 0 || c > 255) return false;
  if ((c >= 0x20 && c < 0x7f) || c == '\t') return true;
  return settings.encoding == 'S' && c >= 128;
}

// The characters a run is made of, looked up once per byte.
struct printable_table {
  bool byte[256];
  printable_table() {
    for (int c = 0; c < 256; c++) byte[c] = is_printable(c);
  }
};

// The runs of printable characters of one input, fed to it in blocks of
// any size.  A run is printed once it reaches the minimum length: the name
// and offset prefix and its first characters together, then the rest as it
// comes, then a newline when a character that is not printable (or the
// end) closes it.  Output goes out a block at a time, never per character.
class run_scanner {
 public:
  run_scanner(const char *name, offset_type start)
      : name_(name), offset_(start), stored_(static_cast<std::size_t>(settings.min_length)) {}

  void feed(const unsigned char *data, std::size_t size) {
    if (settings.char_width == 1)
      feed_bytes(data, size);
    else
      feed_units(data, size);
  }

  // The end of the input: a run still open ends here.  Bytes of a last
  // character cut short by the end are dropped.
  void finish() {
    if (length_ >= min()) std::putchar('\n');
    length_ = 0;
  }

 private:
  std::size_t min() const { return static_cast<std::size_t>(settings.min_length); }

  void print_prefix() {
    if (settings.print_filenames) std::printf("%s: ", name_);
    if (settings.print_addresses) {
      const auto at = static_cast<long long>(run_start_);
      switch (settings.address_radix) {
        case 8: std::printf("%7llo ", at); break;
        case 10: std::printf("%7lld ", at); break;
        default: std::printf("%7llx ", at); break;
      }
    }
  }

  // Printable characters (one byte each) that continue the run.
  void extend(const unsigned char *chars, std::size_t n) {
    if (length_ >= min()) {
      std::fwrite(chars, 1, n, stdout);
    } else if (length_ + n < min()) {
      std::memcpy(stored_.data() + length_, chars, n);
    } else {
      print_prefix();
      std::fwrite(stored_.data(), 1, length_, stdout);
      std::fwrite(chars, 1, n, stdout);
    }
    length_ += n;
  }

  void close_run() {
    if (length_ >= min()) std::putchar('\n');
    length_ = 0;
  }

  // Bit I set when byte I of the 64 at P is printable.
  static std::uint64_t printable_mask(const unsigned char *p, bool high_too) {
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi8(0x1f), del = _mm_set1_epi8(0x7f), tab = _mm_set1_epi8('\t');
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; i++) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * i));
      // As signed bytes 0x20 to 0x7e are the ones above 0x1f and below
      // 0x7f; 0x80 to 0xff are the negative ones.
      __m128i ok = _mm_and_si128(_mm_cmpgt_epi8(x, low), _mm_cmplt_epi8(x, del));
      ok = _mm_or_si128(ok, _mm_cmpeq_epi8(x, tab));
      if (high_too) ok = _mm_or_si128(ok, _mm_cmplt_epi8(x, zero));
      mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(ok))) << (16 * i);
    }
    return mask;
#else
    static const printable_table table;
    std::uint64_t mask = 0;
    for (int i = 0; i < 64; i++) mask |= static_cast<std::uint64_t>(table.byte[p[i]]) << i;
    return mask;
#endif
  }

  // The run goes on with the N printable bytes at SPAN; when CLOSED, the
  // byte after them is not printable and ends it.
  void take_span(const unsigned char *data, const unsigned char *span, std::size_t n, bool closed) {
    if (length_ == 0) run_start_ = offset_ + (span - data);
    if (!closed) {
      extend(span, n);
      return;
    }
    if (length_ + n >= min()) {
      extend(span, n);
      std::putchar('\n');
    }
    length_ = 0;
  }

  void feed_bytes(const unsigned char *data, std::size_t size) {
    static const printable_table table;
    const bool high_too = settings.encoding == 'S';
    const unsigned char *p = data, *end = data + size;
    // Whole chunks of 64 bytes through their printable masks: a run start
    // or end is one count of trailing zero bits.
    for (; end - p >= 64; p += 64) {
      const std::uint64_t mask = printable_mask(p, high_too);
      unsigned pos = 0;
      while (pos < 64) {
        if (length_ == 0) {
          const std::uint64_t starts = mask >> pos;
          if (starts == 0) break;
          pos += static_cast<unsigned>(__builtin_ctzll(starts));
        }
        const std::uint64_t stops = ~mask >> pos;
        if (stops == 0) {
          take_span(data, p + pos, 64 - pos, false);
          break;
        }
        const unsigned n = static_cast<unsigned>(__builtin_ctzll(stops));
        take_span(data, p + pos, n, true);
        pos += n + 1;
      }
    }
    // The tail, a byte at a time.
    while (p < end) {
      const unsigned char *span = p;
      while (p < end && table.byte[*p]) p++;
      if (p == end) {
        if (p != span) take_span(data, span, static_cast<std::size_t>(p - span), false);
        break;
      }
      if (p != span || length_ != 0) take_span(data, span, static_cast<std::size_t>(p - span), true);
      p++;
    }
    offset_ += static_cast<offset_type>(size);
  }

  // Characters of 2 or 4 bytes, which may straddle two blocks.
  void feed_units(const unsigned char *data, std::size_t size) {
    const std::size_t width = static_cast<std::size_t>(settings.char_width);
    for (std::size_t i = 0; i < size; i++) {
      partial_[filled_++] = data[i];
      if (filled_ < width) continue;
      filled_ = 0;
      const long c = unit_value(partial_);
      const offset_type at = offset_ + static_cast<offset_type>(i + 1) - static_cast<offset_type>(width);
      if (is_printable(c)) {
        if (length_ == 0) run_start_ = at;
        const unsigned char byte = static_cast<unsigned char>(c);
        extend(&byte, 1);
      } else {
        close_run();
      }
    }
    offset_ += static_cast<offset_type>(size);
  }

  static long unit_value(const unsigned char *b) {
    unsigned long r;
    switch (settings.encoding) {
      case 'b': r = (static_cast<unsigned long>(b[0]) << 8) | b[1]; break;
      case 'l': r = (static_cast<unsigned long>(b[1]) << 8) | b[0]; break;
      case 'B':
        r = (static_cast<unsigned long>(b[0]) << 24) | (static_cast<unsigned long>(b[1]) << 16) |
            (static_cast<unsigned long>(b[2]) << 8) | b[3];
        break;
      default:
        r = (static_cast<unsigned long>(b[3]) << 24) | (static_cast<unsigned long>(b[2]) << 16) |
            (static_cast<unsigned long>(b[1]) << 8) | b[0];
        break;
    }
    // All four bytes 0xff read as the end marker would; it counts as 0.
    if (r == 0xffffffffUL) return 0;
    return static_cast<long>(r);
  }

  const char *name_;
  offset_type offset_;          // of the next byte fed
  offset_type run_start_ = 0;   // of the open run's first character
  std::size_t length_ = 0;      // characters in the open run
  std::vector<unsigned char> stored_;  // the first characters, until printed
  unsigned char partial_[4] = {};
  std::size_t filled_ = 0;
};

// Every run of a buffer (COUNT bytes) or of a stream to its end.
void strings_print_runs(const char *name, std::FILE *stream, offset_type start, jorb_size_type count,
                        const unsigned char *buffer) {
  run_scanner scanner(name, start);
  if (buffer != nullptr) {
    scanner.feed(buffer, static_cast<std::size_t>(count));
  } else if (stream != nullptr) {
    // Large blocks read straight into the buffer, past stdio's own.
    constexpr std::size_t block_size = std::size_t{1} << 17;
    std::vector<unsigned char> block(block_size);
    for (;;) {
      const std::size_t got = std::fread(block.data(), 1, block_size, stream);
      if (got != 0) scanner.feed(block.data(), got);
      if (got < block_size) break;
    }
  }
  scanner.finish();
}

struct object_scan {
  const char *name;
  bool scanned;
};

void strings_scan_section(jorb *handle, asection *section, void *data) {
  auto *scan = static_cast<object_scan *>(data);
  constexpr flagword wanted = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS;
  if ((section->flags & wanted) != wanted) return;
  const jorb_size_type size = jorb_section_size(section);
  // A size from a damaged header larger than the file cannot be read; it
  // must not size the buffer either.
  const long file_size = jorb_get_size(handle);
  if (file_size >= 0 && size > static_cast<jorb_size_type>(file_size)) return;
  std::vector<unsigned char> contents(static_cast<std::size_t>(size));
  if (!jorb_get_section_contents(handle, section, contents.data(), 0, size)) return;
  scan->scanned = true;
  strings_print_runs(scan->name, nullptr, section->filepos, size, contents.data());
}

bool strings_scan_object(const char *name) {
  jorb *handle = jorb_openr(name, settings.target);
  if (handle == nullptr) return false;
  if (!jorb_check_format(handle, jorb_object)) {
    jorb_close(handle);
    return false;
  }
  object_scan scan{name, false};
  jorb_map_over_sections(handle, strings_scan_section, &scan);
  if (!jorb_close(handle)) {
    tool_report_jorb_error(name);
    return false;
  }
  return scan.scanned;
}

void report_system_error(const char *name) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: ", tool_program_name);
  std::perror(name);
}

bool strings_scan_file(const char *name) {
  if (settings.data_only && strings_scan_object(name)) return true;
  std::FILE *stream = platform::fopen_binary(name, "rb");
  if (stream == nullptr) {
    report_system_error(name);
    return false;
  }
  strings_print_runs(name, stream, 0, 0, nullptr);
  const bool read_failed = std::ferror(stream) != 0;
  if (std::fclose(stream) != 0 || read_failed) {
    report_system_error(name);
    return false;
  }
  return true;
}

enum : int { OPTION_TARGET = 'T' };

const long_option long_options[] = {
    {"all", OPTPARSE_NO_ARGUMENT, nullptr, 'a'},
    {"print-file-name", OPTPARSE_NO_ARGUMENT, nullptr, 'f'},
    {"bytes", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'n'},
    {"radix", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 't'},
    {"encoding", OPTPARSE_REQUIRED_ARGUMENT, nullptr, 'e'},
    {"target", OPTPARSE_REQUIRED_ARGUMENT, nullptr, OPTION_TARGET},
    {"help", OPTPARSE_NO_ARGUMENT, nullptr, 'h'},
    {"version", OPTPARSE_NO_ARGUMENT, nullptr, 'v'},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

int main(int argc, char **argv) {
  object_tool_start(argv[0], TESK_LOCALE_DIR);

  int c;
  // -T is in the option table and the usage text, so it is a short option too.
  while ((c = optparse_long(argc, argv, "afhHn:ot:e:T:Vv0123456789", long_options, nullptr)) != -1) {
    switch (c) {
      case 'a': settings.data_only = false; break;
      case 'f': settings.print_filenames = true; break;
      case 'H':
      case 'h': strings_show_usage(stdout, 0);
      case 'n':
        settings.min_length = strings_parse_count(optparse_arg);
        if (settings.min_length < 1) tool_fail(tool_text("invalid number %s"), optparse_arg);
        break;
      case 'o':
        settings.print_addresses = true;
        settings.address_radix = 8;
        break;
      case 't':
        settings.print_addresses = true;
        if (optparse_arg[0] == '\0' || optparse_arg[1] != '\0') strings_show_usage(stderr, 1);
        switch (optparse_arg[0]) {
          case 'o': settings.address_radix = 8; break;
          case 'd': settings.address_radix = 10; break;
          case 'x': settings.address_radix = 16; break;
          default: strings_show_usage(stderr, 1);
        }
        break;
      case OPTION_TARGET: settings.target = optparse_arg; break;
      case 'e':
        if (optparse_arg[0] == '\0' || optparse_arg[1] != '\0') strings_show_usage(stderr, 1);
        settings.encoding = optparse_arg[0];
        break;
      case 'V':
      case 'v': tool_show_version("strings");
      case '?': strings_show_usage(stderr, 1);
      default:
        if (c >= '0' && c <= '9') {
          const long digit = c - '0';
          settings.min_length = settings.min_length < 0 ? digit : settings.min_length * 10 + digit;
          // The digits build a number; past what an int holds it is refused.
          if (settings.min_length > INT_MAX) tool_fail(tool_text("invalid number %s"), "-<number>");
          break;
        }
        strings_show_usage(stderr, 1);
    }
  }

  if (settings.min_length < 0) settings.min_length = 4;
  // A minimum of 0 would print an empty run at every position for ever.
  if (settings.min_length == 0) tool_fail(tool_text("invalid number %s"), "0");

  switch (settings.encoding) {
    case 's':
    case 'S': settings.char_width = 1; break;
    case 'b':
    case 'l': settings.char_width = 2; break;
    case 'B':
    case 'L': settings.char_width = 4; break;
    default: strings_show_usage(stderr, 1);
  }

  // An unknown target is refused before any file is scanned, as the other
  // tools refuse it, rather than turning every object into a whole-file scan.
  if (settings.target != nullptr && std::strcmp(settings.target, "default") != 0 &&
      find_target(settings.target) == nullptr)
    tool_fail_jorb_error(settings.target);

  int status = 0;
  if (optparse_ind >= argc) {
    settings.data_only = false;
    strings_print_runs(tool_text("{standard input}"), stdin, 0, 0, nullptr);
  } else {
    bool scanned_any = false;
    for (int i = optparse_ind; i < argc; i++) {
      if (std::strcmp(argv[i], "-") == 0) {
        settings.data_only = false;
        continue;
      }
      scanned_any = true;
      if (!strings_scan_file(argv[i])) status = 1;
    }
    if (!scanned_any) strings_show_usage(stderr, 1);
  }
  std::fflush(stdout);
  return status;
}
