// The object copier over one file: the first byte picks the output format
// and one option, the rest is the input, copied as "tansel [OPTION] -O
// FORMAT input output" would copy it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz-files.h"
#include "libtesk/optparse.h"
#include "libtesk/temp-cleanup.h"
#include "libtesk/xmalloc.h"
#include "morvane/copier.h"
#include "morvane/object-tools.h"

const int strip_mode_setting = 0;

namespace {

const char *const formats[] = {nullptr, "srec", "symbolsrec", "tekhex", "binary", "ihex", "elf32-v850",
                               "elf32-big"};
const char *const options[] = {nullptr, "-g", "-x", "--strip-unneeded", "--debugging", "-S", "-X",
                               "--change-addresses=0x100"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  object_tool_start("tansel-fuzz", "/nonexistent");
  libtesk::xexit_throws(true);
  // The removal of temporaries installs its handlers and its sanitizer
  // death callback on first use; done now, before the engine sets its own
  // callback, the engine's stays and still saves the input of a fault.
  temp_cleanup_release(temp_cleanup_add(fuzz::scratch_file("none").c_str()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const std::string input = fuzz::write_input(data + 1, size - 1);
  const std::string output = fuzz::scratch_file("output");
  std::vector<std::string> args = {"tansel"};
  if (const char *option = options[(data[0] >> 3) & 7]) args.push_back(option);
  if (const char *format = formats[data[0] & 7]) args.insert(args.end(), {"-O", format});
  args.insert(args.end(), {input, output});
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // What one run of the copier leaves: its settings, its status and the
  // option scanner's place.
  copier = copier_settings{};
  copier_status = 0;
  optparse_ind = 0;
  try {
    (void)copier_main(static_cast<int>(args.size()), argv.data());
  } catch (const libtesk::exit_request &) {
  }
  copier_free_symbols();
  std::error_code ec;
  std::filesystem::remove(output, ec);
  return 0;
}
