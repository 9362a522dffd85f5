// The processor time the process has used.
#include "libtesk/run-time.h"

#include "platform/platform.h"

namespace libtesk {

std::int64_t run_time_microseconds() {
  return static_cast<std::int64_t>(platform::process_microseconds());
}

}  // namespace libtesk
