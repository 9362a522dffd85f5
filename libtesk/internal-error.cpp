#include "libtesk/internal-error.h"

namespace libtesk {

void (*internal_error_hook)() = nullptr;

void internal_error_reached() {
  if (internal_error_hook != nullptr) internal_error_hook();
}

}  // namespace libtesk
