// The comparison of an output with the inputs by file identity, and the run's
// record that refuses a clash whichever of the two is named first.
#include "libtesk/same-file.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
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
  // By identity, the first name each was read by: kept as noted (a link
  // notes thousands), put in order when looked up.
  std::vector<std::pair<file_key, std::string>> inputs;
  bool inputs_in_order = true;
  std::vector<std::pair<file_key, std::string>> outputs;
  same_file_refusal refuse = nullptr;

  void add_input(const file_key &key, std::string_view name) {
    inputs_in_order = inputs_in_order && (inputs.empty() || inputs.back().first < key);
    inputs.emplace_back(key, name);
  }
  // The inputs in the order of their identities, each once with its first name.
  const std::vector<std::pair<file_key, std::string>> &ordered_inputs() {
    if (!inputs_in_order) {
      std::stable_sort(inputs.begin(), inputs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
      const auto same = [](const auto &a, const auto &b) { return a.first == b.first; };
      inputs.erase(std::unique(inputs.begin(), inputs.end(), same), inputs.end());
      inputs_in_order = true;
    }
    return inputs;
  }
};

// The first of the ordered INPUTS whose identity is not before KEY.
std::vector<std::pair<file_key, std::string>>::const_iterator first_at_or_after(
    const std::vector<std::pair<file_key, std::string>> &inputs, const file_key &key) {
  return std::lower_bound(inputs.begin(), inputs.end(), key,
                          [](const auto &in, const file_key &k) { return in.first < k; });
}

// The environment entry that carries a parent's inputs to its passes: for
// each, "DEVICE:SERIAL:LENGTH:NAME", one after another.
constexpr char handed_on[] = "TESK_RUN_INPUTS";

// The parent's inputs, as far as the entry reads well; read once, as the
// run's record is first used.
void add_handed_on(run_files &f) {
  const char *text = std::getenv(handed_on);
  if (text == nullptr) return;
  std::string_view rest(text);
  while (!rest.empty()) {
    std::uint64_t numbers[3];
    for (std::uint64_t &n : numbers) {
      const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
      if (error != std::errc() || end == rest.data() + rest.size() || *end != ':') return;
      rest.remove_prefix(static_cast<std::size_t>(end - rest.data()) + 1);
    }
    if (numbers[2] > rest.size()) return;
    f.add_input(file_key{numbers[0], numbers[1]}, rest.substr(0, numbers[2]));
    rest.remove_prefix(numbers[2]);
  }
}

run_files &files() {
  static run_files f = [] {
    run_files made;
    add_handed_on(made);
    return made;
  }();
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

void note_input(const file_key &key, const char *name) {
  run_files &f = files();
  // Recorded first: the clean-up after a refusal must know it for an input.
  f.add_input(key, name);
  for (const auto &[out_key, out_name] : f.outputs)
    if (out_key == key) refuse(out_name, name);
}

}  // namespace

void same_file_set_refusal(same_file_refusal r) { files().refuse = r; }

void same_file_note_input(const char *name) {
  file_key key;
  if (regular_file(name, &key)) note_input(key, name);
}

void same_file_note_identity(std::uint64_t device, std::uint64_t serial, bool regular, const char *name) {
  if (regular) note_input({device, serial}, name);
}

void same_file_note_descriptor(int fd, const char *name) {
  platform::file_identity id;
  if (platform::identify_descriptor(fd, &id) && id.regular) note_input({id.device, id.serial}, name);
}

void same_file_note_output(const char *name) {
  file_key key;
  if (!regular_file(name, &key)) return;
  run_files &f = files();
  const auto &inputs = f.ordered_inputs();
  const auto it = first_at_or_after(inputs, key);
  if (it != inputs.end() && it->first == key) refuse(name, it->second);
  f.outputs.emplace_back(key, name);
}

void same_file_forget_output(const char *name) {
  // By the name: once in place, the name leads to another file.
  std::erase_if(files().outputs, [&](const auto &output) { return output.second == name; });
}

void same_file_hand_on_inputs() {
  std::string text;
  for (const auto &[key, name] : files().ordered_inputs())
    text += std::to_string(key.first) + ':' + std::to_string(key.second) + ':' + std::to_string(name.size()) + ':' +
            name;
  if (text.empty())
    ::unsetenv(handed_on);
  else
    ::setenv(handed_on, text.c_str(), 1);
}

const char *same_file_input_at(const char *name) {
  file_key key;
  if (!regular_file(name, &key)) return nullptr;
  const auto &inputs = files().ordered_inputs();
  const auto it = first_at_or_after(inputs, key);
  return it != inputs.end() && it->first == key ? it->second.c_str() : nullptr;
}

void same_file_reset() {
  run_files &f = files();
  f.inputs.clear();
  f.inputs_in_order = true;
  f.outputs.clear();
}
