// String building: joining NULL-terminated lists of strings and formatting
// into a freshly allocated buffer.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace libtesk {

// Destination of concat_copy2; the caller points it at a buffer of at least
// the total length plus one before the call.
extern char *libtesk_concat_ptr;

// Every list below ends with a NULL pointer.
std::size_t concat_length(const char *first, ...) __attribute__((sentinel));
char *concat_copy(char *dst, const char *first, ...) __attribute__((sentinel));
char *concat_copy2(const char *first, ...) __attribute__((sentinel));

// A new checked string holding the list in order.
char *concat(const char *first, ...) __attribute__((sentinel));

// As concat, then frees OLD (which may be NULL or one of the list's members).
char *reconcat(char *old, const char *first, ...) __attribute__((sentinel));

// Formats into a buffer from malloc, stored through RESULT.  Returns the
// formatted length; when the buffer cannot be had, stores NULL and returns 0,
// so callers test the pointer.
int vasprintf(char **result, const char *format, std::va_list args)
    __attribute__((format(printf, 2, 0)));

}  // namespace libtesk
