// The wildcard matcher: "*", "?", bracket expressions and escapes, with the
// flags for leading periods, path separators and case.
#include "libtesk/fnmatch.h"

namespace libtesk {

namespace {

constexpr int MATCH = 0;
constexpr int NOMATCH = 1;

unsigned char fold(unsigned char c, int flags) {
  return (flags & FNM_IGNORE_CASE) && c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Whether a '.' at N is one that only a literal '.' may match.
bool protected_period(const unsigned char *n, const unsigned char *start, int flags) {
  return *n == '.' && (flags & FNM_PERIOD) &&
         (n == start || ((flags & FNM_PATHNAME) && n[-1] == '/'));
}

int match(const unsigned char *p, const unsigned char *string, int flags) {
  const bool escapes = !(flags & FNM_NOESCAPE);
  const unsigned char *n = string;
  unsigned char c;
  while ((c = fold(*p++, flags)) != '\0') {
    switch (c) {
      case '?':
        if (*n == '\0' || ((flags & FNM_PATHNAME) && *n == '/') ||
            protected_period(n, string, flags))
          return NOMATCH;
        break;

      case '\\':
        if (escapes) {
          // A lone '\' ending the pattern escapes nothing: no match.
          if (*p == '\0')
            return NOMATCH;
          c = fold(*p++, flags);
        }
        if (fold(*n, flags) != c)
          return NOMATCH;
        break;

      case '*': {
        if (protected_period(n, string, flags))
          return NOMATCH;
        // Absorb the '?' and '*' that follow: each '?' takes one character.
        for (c = *p++; c == '?' || c == '*'; c = *p++) {
          if ((flags & FNM_PATHNAME) && *n == '/')
            return NOMATCH;
          if (c == '?') {
            if (*n == '\0')
              return NOMATCH;
            ++n;
          }
        }
        if (c == '\0')
          return MATCH;
        --p;  // back at the character after the stars
        unsigned char first = c;
        if (escapes && c == '\\') {
          if (p[1] == '\0')
            return NOMATCH;
          first = p[1];
        }
        first = fold(first, flags);
        for (; *n != '\0'; ++n)
          if ((c == '[' || fold(*n, flags) == first) &&
              match(p, n, flags & ~FNM_PERIOD) == MATCH)
            return MATCH;
        return NOMATCH;
      }

      case '[': {
        if (*n == '\0' || protected_period(n, string, flags))
          return NOMATCH;
        // Under FNM_PATHNAME no bracket expression stands for a '/'.
        if ((flags & FNM_PATHNAME) && *n == '/')
          return NOMATCH;
        const bool negate = *p == '!' || *p == '^';
        if (negate)
          ++p;
        const unsigned char sc = fold(*n, flags);
        bool matched = false;
        c = *p++;
        // The first member is read before any test for ']', so a ']' there
        // is an ordinary member.
        for (;;) {
          unsigned char lo = c;
          if (escapes && c == '\\')
            lo = *p++;
          if (lo == '\0')
            return NOMATCH;  // unterminated
          lo = fold(lo, flags);
          unsigned char hi = lo;
          c = *p++;
          if ((flags & FNM_PATHNAME) && c == '/')
            return NOMATCH;
          if (c == '-' && *p != ']') {
            hi = *p++;
            if (escapes && hi == '\\')
              hi = *p++;
            if (hi == '\0')
              return NOMATCH;
            hi = fold(hi, flags);
            c = *p++;
          }
          if (sc >= lo && sc <= hi) {
            matched = true;
            break;
          }
          if (c == ']')
            break;
        }
        if (matched) {
          // Skip the rest of the expression, honouring escapes.
          while (c != ']') {
            if (c == '\0')
              return NOMATCH;
            c = *p++;
            if (escapes && c == '\\') {
              if (*p == '\0')
                return NOMATCH;
              ++p;
            }
          }
          if (negate)
            return NOMATCH;
        } else if (!negate) {
          return NOMATCH;
        }
        break;
      }

      default:
        if (c != fold(*n, flags))
          return NOMATCH;
    }
    ++n;
  }
  if (*n == '\0' || ((flags & FNM_DIR_PREFIX) && *n == '/'))
    return MATCH;
  return NOMATCH;
}

}  // namespace

int fnmatch(const char *pattern, const char *string, int flags) {
  return match(reinterpret_cast<const unsigned char *>(pattern),
               reinterpret_cast<const unsigned char *>(string), flags);
}

}  // namespace libtesk
