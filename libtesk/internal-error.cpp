// The hook through which code running a program in process learns of the
// program's own faults.
#include "libtesk/internal-error.h"

namespace libtesk {

void (*internal_error_hook)(const char *message) = nullptr;

void internal_error_reached(const char *message) {
  if (internal_error_hook != nullptr) internal_error_hook(message);
}

}  // namespace libtesk
