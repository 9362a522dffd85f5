#include "libtesk/same-file.h"

#include "platform/platform.h"

const char *output_clashing_input(const char *output, const char *const *inputs, std::size_t count) {
  platform::file_identity out;
  if (!platform::identify_file(output, &out) || !out.regular) return nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    platform::file_identity in;
    if (inputs[i] != nullptr && platform::identify_file(inputs[i], &in) && in == out) return inputs[i];
  }
  return nullptr;
}

std::string output_is_input_message(const char *output, const char *input) {
  return std::string("output ") + output + " is the same file as input " + input;
}
