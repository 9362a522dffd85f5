// The linker end to end on one input: the first byte picks the options
// (bits 0-2), whether a fixed valid object comes first on the command line
// (bit 3) and whether the input is taken whole (bit 4); the rest is an
// object, an archive or whatever else the linker is handed, linked in
// process as "kelm [OPTIONS] -o out [base.o] [--whole-archive] input" would
// link it, and the linker reset after each run.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz-files.h"
#include "fuzz/run-result.h"
#include "jorb/elf/elf-link.h"
#include "jorb/parallel.h"
#include "kelm/builds.h"
#include "kelm/kelm.h"
#include "kelm/settings.h"
#include "libtesk/temp-cleanup.h"
#include "libtesk/xmalloc.h"

namespace {

#ifdef FUZZ_LINKER_V850
const kelm_build &build = v850_kelm_build;
const char *const text_address = "-Ttext=0x100000";
#else
const kelm_build &build = mips_kelm_build;
const char *const text_address = "-Ttext=0x80020000";
#endif

const std::vector<std::vector<std::string>> option_sets = {
    {},
    {"-r"},
    {"-shared"},
    {"--gc-sections", "-e", "main"},
    {"-N", "--emit-relocs"},
    {"-q", "-static"},
    {"-x", "-S", "--sort-common"},
    {text_address, "--no-undefined", "-O", "1"},
};

std::string base_object;

const std::size_t default_plans_min = elf_link_plans_min, default_plans_bytes_each = elf_link_plans_bytes_each;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  libtesk::xexit_throws(true);
  // The removal of temporaries installs its handlers and its sanitizer
  // death callback on first use (the first output); done now, before the
  // engine sets its own callback, the engine's stays and still saves the
  // input of a fault.
  temp_cleanup_release(temp_cleanup_add(fuzz::scratch_file("none").c_str()));
  // No input reads standard input: a script named "-" must not wait.
  if (std::freopen("/dev/null", "r", stdin) == nullptr) return 1;
  std::ifstream in(FUZZ_LINKER_BASE, std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.empty()) {
    std::fprintf(stderr, "cannot read %s\n", FUZZ_LINKER_BASE);
    std::abort();
  }
  base_object = fuzz::write_input(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(), "base.o");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::string input = fuzz::write_input(data + 1, size - 1, "input.o");
  const std::string output = fuzz::scratch_file("a.out");
  std::vector<std::string> args = {"kelm"};
  const std::vector<std::string> &options = option_sets[data[0] & 7];
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"-o", output});
  if (data[0] & 8) args.push_back(base_object);
  // Bit 4 takes the input whole, as an archive's members are taken, and
  // gives the link two threads even on the one core a fuzzer has: the
  // members are then read on them, and the final link's inputs, however
  // few, planned on them.
  const bool whole = (data[0] & 16) != 0;
  if (whole) args.push_back("--whole-archive");
  jorb_parallel_threads_limit = whole ? 2 : 0;
  elf_link_plans_min = whole ? 1 : default_plans_min;
  elf_link_plans_bytes_each = whole ? ~std::size_t{0} / 2 : default_plans_bytes_each;
  args.push_back(input);
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  {
    fuzz::CapturedMessages captured;
    // Every run ends through the exit, here an exception.
    try {
      kelm_main(static_cast<int>(args.size()), argv.data(), &build);
    } catch (const libtesk::exit_request &end) {
      fuzz::keep_number("status", end.status);
    }
    link_reset(&build, build.default_emulation);
  }
  fuzz::keep_file("output", output);
  std::error_code ec;
  std::filesystem::remove(output, ec);
  return 0;
}
