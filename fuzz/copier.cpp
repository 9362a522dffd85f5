// The object copier over one file: the first byte picks the output format
// (bits 0-2), one option (bits 3-5) and the filling of gaps and the padding
// of the end (bits 6-7); the rest is the input, copied as "tansel [OPTION]
// [--gap-fill=V] [--pad-to=A] -O FORMAT input output" would copy it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/fuzz-files.h"
#include "fuzz/run-result.h"
#include "jorb/jorb.h"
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

// Filling writes every byte between the sections: allowed only where the
// input's sections, moved or not, span no more than this.
constexpr jorb_vma fill_span_limit = 1 << 20;

// The end of the input's sections, when they lie close enough together to
// be filled; false for an archive or an unreadable file.
bool fillable_end(const std::string &path, jorb_vma *end) {
  jorb *ijorb = jorb_openr(path.c_str(), nullptr);
  if (ijorb == nullptr) return false;
  bool fillable = false;
  if (jorb_check_format(ijorb, jorb_object) && ijorb->sections != nullptr) {
    jorb_vma low = ~jorb_vma{0}, high = 0;
    fillable = true;
    for (asection *s = ijorb->sections; s != nullptr && fillable; s = s->next) {
      // One more step covers the moved addresses of --change-addresses.
      if (s->_raw_size > fill_span_limit || s->lma > ~jorb_vma{0} - fill_span_limit) fillable = false;
      low = std::min(low, s->lma);
      high = std::max(high, s->lma + s->_raw_size + 0x100);
    }
    fillable = fillable && high - low <= fill_span_limit;
    *end = high;
  }
  jorb_close(ijorb);
  return fillable;
}

// Keeps the output for the replay; an archive's with the dates of its
// members, the time of the run, blanked.
void keep_output(const std::string &path) {
  if (!fuzz::keeping_results)
    return;
  std::ifstream in(path, std::ios::binary);
  char magic[8] = {};
  if (!in.read(magic, sizeof magic) || std::memcmp(magic, "!<arch>\n", sizeof magic) != 0) {
    fuzz::keep_file("output", path);
    return;
  }
  in.seekg(0);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  for (std::size_t at = sizeof magic; at + 60 <= bytes.size();) {
    bytes.replace(at + 16, 12, 12, ' ');
    const std::size_t size = std::strtoul(bytes.substr(at + 48, 10).c_str(), nullptr, 10);
    at += 60 + size + (size & 1);
  }
  fuzz::keep("output", bytes);
}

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
  jorb_vma end = 0;
  if ((data[0] & 0xc0) != 0 && fillable_end(input, &end)) {
    if (data[0] & 0x40) args.push_back("--gap-fill=0xa5");
    if (data[0] & 0x80) {
      char pad[40];
      std::snprintf(pad, sizeof pad, "--pad-to=0x%llx", static_cast<unsigned long long>(end + 0x40));
      args.push_back(pad);
    }
  }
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
  {
    fuzz::CapturedMessages captured;
    try {
      fuzz::keep_number("status", copier_main(static_cast<int>(args.size()), argv.data()));
    } catch (const libtesk::exit_request &end) {
      fuzz::keep_number("exit", end.status);
    }
    copier_free_symbols();
  }
  keep_output(output);
  std::error_code ec;
  std::filesystem::remove(output, ec);
  return 0;
}
