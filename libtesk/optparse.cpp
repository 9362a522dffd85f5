// The option scanner: short and long options, abbreviations, their arguments,
// the permutation of the argument vector and the messages for bad options.
#include "libtesk/optparse.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

char *optparse_arg = nullptr;
int optparse_ind = 1;
int optparse_err = 1;
int optparse_opt = '?';
char *optparse_next_char = nullptr;
int optparse_ordering = OPTPARSE_PERMUTE;
const char *optparse_posixly_correct = nullptr;
int optparse_first_nonopt = 1;
int optparse_last_nonopt = 1;
int optparse_initialized = 0;

namespace {

char empty_string[] = "";

bool is_nonoption(const char *element) { return element[0] != '-' || element[1] == '\0'; }

// All messages go to the standard error stream, and only when asked for.
void complain(const char *format, ...) __attribute__((format(printf, 1, 2)));
void complain(const char *format, ...) {
  if (!optparse_err)
    return;
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

// A block of skipped non-options followed by options processed since.
bool options_after_skipped() {
  return optparse_first_nonopt != optparse_last_nonopt && optparse_last_nonopt != optparse_ind;
}

int missing_argument_result(const char *optstring) { return optstring[0] == ':' ? ':' : '?'; }

struct LongMatch {
  const long_option *row = nullptr;
  int index = -1;
  bool ambiguous = false;
};

// Looks NAME (up to NAME_END) up in the table: an exact match wins at once,
// else the one row it abbreviates; a second abbreviated row is ambiguous,
// even one that would mean the same option.
LongMatch find_long(const long_option *longopts, const char *name, const char *name_end) {
  LongMatch m;
  std::size_t len = std::size_t(name_end - name);
  bool exact = false;
  int i = 0;
  for (const long_option *p = longopts; p->name; ++p, ++i) {
    if (std::strncmp(p->name, name, len) != 0)
      continue;
    if (std::strlen(p->name) == len) {
      m.row = p;
      m.index = i;
      exact = true;
      break;
    }
    if (!m.row) {
      m.row = p;
      m.index = i;
    } else {
      m.ambiguous = true;
    }
  }
  if (exact)
    m.ambiguous = false;
  return m;
}

const char *name_end_of(const char *name) {
  const char *end = name;
  while (*end && *end != '=')
    ++end;
  return end;
}

int matched(const LongMatch &m, int *longind) {
  if (longind)
    *longind = m.index;
  if (m.row->flag_out) {
    *m.row->flag_out = m.row->value;
    return 0;
  }
  return m.row->value;
}

}  // namespace

const char *optparse_index(const char *str, int chr) {
  // Bytes compare unsigned, so options above 127 are found whether the
  // caller passes them as char or as unsigned char.
  auto want = static_cast<unsigned char>(chr);
  if (want == '\0')
    return nullptr;
  for (; *str; ++str)
    if (static_cast<unsigned char>(*str) == want)
      return str;
  return nullptr;
}

void optparse_exchange(char **argv) {
  // The two adjacent blocks change places, each keeping its own order.
  std::rotate(argv + optparse_first_nonopt, argv + optparse_last_nonopt, argv + optparse_ind);
  optparse_first_nonopt += optparse_ind - optparse_last_nonopt;
  optparse_last_nonopt = optparse_ind;
}

const char *optparse_initialize(int, char **, const char *optstring) {
  optparse_first_nonopt = optparse_last_nonopt = optparse_ind;
  optparse_next_char = nullptr;
  optparse_posixly_correct = std::getenv("POSIXLY_CORRECT");
  if (optstring[0] == '-') {
    optparse_ordering = OPTPARSE_RETURN_IN_ORDER;
    ++optstring;
  } else if (optstring[0] == '+') {
    optparse_ordering = OPTPARSE_REQUIRE_ORDER;
    ++optstring;
  } else {
    optparse_ordering = optparse_posixly_correct ? OPTPARSE_REQUIRE_ORDER : OPTPARSE_PERMUTE;
  }
  return optstring;
}

int optparse_internal(int argc, char **argv, const char *optstring, const long_option *longopts,
                      int *longind, int long_only) {
  optparse_arg = nullptr;
  if (optparse_ind == 0 || !optparse_initialized) {
    if (optparse_ind == 0)
      optparse_ind = 1;
    optparse_initialize(argc, argv, optstring);
    optparse_initialized = 1;
  }
  // The mode character was read when the scan began; it is never an option.
  if (optstring[0] == '-' || optstring[0] == '+')
    ++optstring;

  bool new_element = false;
  if (optparse_next_char == nullptr || *optparse_next_char == '\0') {
    // The caller may have moved optparse_ind back.
    optparse_last_nonopt = std::min(optparse_last_nonopt, optparse_ind);
    optparse_first_nonopt = std::min(optparse_first_nonopt, optparse_ind);

    if (optparse_ordering == OPTPARSE_PERMUTE) {
      if (options_after_skipped())
        optparse_exchange(argv);
      else if (optparse_last_nonopt != optparse_ind)
        optparse_first_nonopt = optparse_ind;
      while (optparse_ind < argc && is_nonoption(argv[optparse_ind]))
        ++optparse_ind;
      optparse_last_nonopt = optparse_ind;
    }

    // "--" ends the options; what follows stays as non-options, in order.
    if (optparse_ind < argc && std::strcmp(argv[optparse_ind], "--") == 0) {
      ++optparse_ind;
      if (options_after_skipped())
        optparse_exchange(argv);
      else if (optparse_first_nonopt == optparse_last_nonopt)
        optparse_first_nonopt = optparse_ind;
      optparse_last_nonopt = argc;
      optparse_ind = argc;
    }

    if (optparse_ind >= argc) {
      if (optparse_first_nonopt != optparse_last_nonopt)
        optparse_ind = optparse_first_nonopt;
      return -1;
    }

    if (is_nonoption(argv[optparse_ind])) {
      if (optparse_ordering == OPTPARSE_REQUIRE_ORDER)
        return -1;
      optparse_arg = argv[optparse_ind++];
      return 1;
    }

    optparse_next_char = argv[optparse_ind] + 1 + (longopts && argv[optparse_ind][1] == '-');
    new_element = true;
  }

  // Long options are looked for only at the start of an element; the rest of
  // a cluster of short options is never read as a long name.
  char *element = argv[optparse_ind];
  if (new_element && longopts &&
      (element[1] == '-' ||
       (long_only && (element[2] != '\0' || !optparse_index(optstring, element[1]))))) {
    char *name = optparse_next_char;
    const char *name_end = name_end_of(name);
    LongMatch m = find_long(longopts, name, name_end);

    if (m.ambiguous) {
      complain("%s: option `%s' is ambiguous\n", argv[0], element);
      optparse_next_char += std::strlen(optparse_next_char);
      ++optparse_ind;
      optparse_opt = 0;
      return '?';
    }

    if (m.row) {
      ++optparse_ind;
      optparse_next_char += std::strlen(optparse_next_char);
      if (*name_end == '=') {
        if (m.row->arg_mode == OPTPARSE_NO_ARGUMENT) {
          if (element[1] == '-')
            complain("%s: option `--%s' doesn't allow an argument\n", argv[0], m.row->name);
          else
            complain("%s: option `%c%s' doesn't allow an argument\n", argv[0], element[0],
                     m.row->name);
          optparse_opt = m.row->value;
          return '?';
        }
        optparse_arg = const_cast<char *>(name_end) + 1;
      } else if (m.row->arg_mode == OPTPARSE_REQUIRED_ARGUMENT) {
        if (optparse_ind >= argc) {
          complain("%s: option `%s' requires an argument\n", argv[0], element);
          optparse_opt = m.row->value;
          return missing_argument_result(optstring);
        }
        optparse_arg = argv[optparse_ind++];
      }
      return matched(m, longind);
    }

    // With the long-only entry, "-x..." whose first letter is a short
    // option falls back to the short options.
    if (!long_only || element[1] == '-' || !optparse_index(optstring, *optparse_next_char)) {
      if (element[1] == '-')
        complain("%s: unrecognized option `--%s'\n", argv[0], optparse_next_char);
      else
        complain("%s: unrecognized option `%c%s'\n", argv[0], element[0], optparse_next_char);
      optparse_next_char = empty_string;
      ++optparse_ind;
      optparse_opt = 0;
      return '?';
    }
  }

  // Short options.
  int c = static_cast<unsigned char>(*optparse_next_char++);
  const char *decl = optparse_index(optstring, c);
  if (*optparse_next_char == '\0')
    ++optparse_ind;

  if (!decl || c == ':') {
    if (optparse_posixly_correct)
      complain("%s: illegal option -- %c\n", argv[0], c);
    else
      complain("%s: invalid option -- %c\n", argv[0], c);
    optparse_opt = c;
    return '?';
  }

  if (decl[0] == 'W' && decl[1] == ';') {
    // -W NAME stands for the long option NAME.
    if (*optparse_next_char != '\0') {
      optparse_arg = optparse_next_char;
      ++optparse_ind;
    } else if (optparse_ind >= argc) {
      complain("%s: option requires an argument -- %c\n", argv[0], c);
      optparse_opt = c;
      return missing_argument_result(optstring);
    } else {
      optparse_arg = argv[optparse_ind++];
    }
    optparse_next_char = nullptr;
    if (!longopts)
      return 'W';
    char *name = optparse_arg;
    const char *name_end = name_end_of(name);
    LongMatch m = find_long(longopts, name, name_end);
    if (m.ambiguous) {
      // The name as given; the index already stands past it.
      complain("%s: option `-W %s' is ambiguous\n", argv[0], name);
      optparse_arg = nullptr;
      return '?';
    }
    if (!m.row)
      return 'W';
    if (*name_end == '=') {
      if (m.row->arg_mode == OPTPARSE_NO_ARGUMENT) {
        complain("%s: option `-W %s' doesn't allow an argument\n", argv[0], m.row->name);
        optparse_arg = nullptr;
        return '?';
      }
      optparse_arg = const_cast<char *>(name_end) + 1;
    } else if (m.row->arg_mode == OPTPARSE_REQUIRED_ARGUMENT) {
      if (optparse_ind >= argc) {
        complain("%s: option `%s' requires an argument\n", argv[0], argv[optparse_ind - 1]);
        optparse_arg = nullptr;
        return missing_argument_result(optstring);
      }
      optparse_arg = argv[optparse_ind++];
    } else {
      optparse_arg = nullptr;
    }
    return matched(m, longind);
  }

  if (decl[1] == ':') {
    if (decl[2] == ':') {
      // An optional argument only ever comes from the same element.
      if (*optparse_next_char != '\0') {
        optparse_arg = optparse_next_char;
        ++optparse_ind;
      }
    } else if (*optparse_next_char != '\0') {
      optparse_arg = optparse_next_char;
      ++optparse_ind;
    } else if (optparse_ind >= argc) {
      complain("%s: option requires an argument -- %c\n", argv[0], c);
      optparse_opt = c;
      c = missing_argument_result(optstring);
    } else {
      optparse_arg = argv[optparse_ind++];
    }
    optparse_next_char = nullptr;
  }
  return c;
}

int optparse(int argc, char **argv, const char *optstring) {
  return optparse_internal(argc, argv, optstring, nullptr, nullptr, 0);
}

int optparse_long(int argc, char **argv, const char *optstring, const long_option *longopts,
                  int *longind) {
  return optparse_internal(argc, argv, optstring, longopts, longind, 0);
}

int optparse_long_only(int argc, char **argv, const char *optstring,
                       const long_option *longopts, int *longind) {
  return optparse_internal(argc, argv, optstring, longopts, longind, 1);
}
