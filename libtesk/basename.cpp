// The last component of a file name, by the host's separator rule.
#include "libtesk/basename.h"

#include <string_view>

#include "platform/platform.h"

namespace libtesk {

const char *basename(const char *name) {
  std::string_view whole(name);
  return name + (whole.size() - platform::path_tail(whole).size());
}

}  // namespace libtesk
