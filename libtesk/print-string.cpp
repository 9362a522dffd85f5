// printf into a freshly allocated string.
#include "libtesk/print-string.h"

#include "libtesk/concat.h"

#include <cstdarg>

namespace libtesk {

int print_to_new_string(char **result, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  int length = vasprintf(result, format, args);
  va_end(args);
  // vasprintf answers 0 when it could not allocate; callers of this form
  // expect a negative count then.
  return *result ? length : -1;
}

}  // namespace libtesk
