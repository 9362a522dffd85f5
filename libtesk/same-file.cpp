// The comparison of an output with the inputs by file identity, and the run's
// record that refuses a clash whichever of the two is named first.
#include "libtesk/same-file.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "libtesk/xmalloc.h"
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

namespace {

using file_key = std::pair<std::uint64_t, std::uint64_t>;

struct run_files {
  std::map<file_key, std::string> inputs;  // by identity, the first name each was read by
  std::vector<std::pair<file_key, std::string>> outputs;
  same_file_refusal refuse = nullptr;
};

run_files &files() {
  static run_files f;
  return f;
}

// Only a regular file is replaced by an output.
bool regular_file(const char *name, file_key *key) {
  platform::file_identity id;
  if (name == nullptr || !platform::identify_file(name, &id) || !id.regular) return false;
  *key = {id.device, id.serial};
  return true;
}

[[noreturn]] void refuse(const std::string &output, const std::string &input) {
  if (same_file_refusal r = files().refuse) r(output.c_str(), input.c_str());
  std::fflush(stdout);
  const std::string text = output_is_input_message(output.c_str(), input.c_str());
  if (libtesk::name != nullptr && *libtesk::name != '\0')
    std::fprintf(stderr, "%s: %s\n", libtesk::name, text.c_str());
  else
    std::fprintf(stderr, "%s\n", text.c_str());
  libtesk::xexit(1);
}

}  // namespace

void same_file_set_refusal(same_file_refusal r) { files().refuse = r; }

void same_file_note_input(const char *name) {
  file_key key;
  if (!regular_file(name, &key)) return;
  run_files &f = files();
  // Recorded first: the clean-up after a refusal must know it for an input.
  f.inputs.emplace(key, name);
  for (const auto &[out_key, out_name] : f.outputs)
    if (out_key == key) refuse(out_name, name);
}

void same_file_note_output(const char *name) {
  file_key key;
  if (!regular_file(name, &key)) return;
  run_files &f = files();
  if (auto it = f.inputs.find(key); it != f.inputs.end()) refuse(name, it->second);
  f.outputs.emplace_back(key, name);
}

const char *same_file_input_at(const char *name) {
  file_key key;
  if (!regular_file(name, &key)) return nullptr;
  const run_files &f = files();
  auto it = f.inputs.find(key);
  return it != f.inputs.end() ? it->second.c_str() : nullptr;
}

void same_file_reset() {
  run_files &f = files();
  f.inputs.clear();
  f.outputs.clear();
}
