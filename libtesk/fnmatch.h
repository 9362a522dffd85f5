// Shell wildcard matching of a name against a pattern.
#pragma once

#if defined(FNM_PATHNAME) || defined(FNM_NOESCAPE) || defined(FNM_PERIOD)
#error "the C library's <fnmatch.h> was included before libtesk/fnmatch.h; use only this one"
#endif

namespace libtesk {

// '/' in the string is matched only by a literal '/' in the pattern.
inline constexpr int FNM_PATHNAME = 1;
// '\' in the pattern is an ordinary character.
inline constexpr int FNM_NOESCAPE = 2;
// A leading '.' (with FNM_PATHNAME also one after a '/') is matched only by
// a literal '.'.
inline constexpr int FNM_PERIOD = 4;
// The match also succeeds when the pattern is used up at a '/' of the string.
inline constexpr int FNM_DIR_PREFIX = 8;
// Letters compare in lower case (ASCII only, whatever the locale).
inline constexpr int FNM_IGNORE_CASE = 16;

// 0 when STRING matches PATTERN, 1 when it does not.
int fnmatch(const char *pattern, const char *string, int flags);

}  // namespace libtesk
