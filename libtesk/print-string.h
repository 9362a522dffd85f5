// printf into a freshly allocated string.
#pragma once

namespace libtesk {

// Formats like printf into a buffer from malloc, stored through RESULT, and
// returns the formatted length.  When the buffer cannot be had, RESULT gets
// NULL and the result is -1.
int print_to_new_string(char **result, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace libtesk
