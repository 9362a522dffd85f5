#include "libtesk/basename.h"

#include <string_view>

#include "platform/platform.h"

namespace libtesk {

const char *basename(const char *name) {
  std::string_view whole(name);
  return name + (whole.size() - platform::path_tail(whole).size());
}

char *basename(char *name) {
  return const_cast<char *>(basename(static_cast<const char *>(name)));
}

}  // namespace libtesk
