// The linker's script parser in its four modes: the first byte picks a
// linker script, an MRI script, a version script or a --defsym text, the
// rest is the text.  A syntax error is fatal in the linker; here it ends
// the one input, and the next starts from a linker freshly set up.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/run-result.h"
#include "kelm/tests/support/generic-emulation.h"
#include "kelm/kelm.h"
#include "kelm/script.h"
#include "kelm/settings.h"
#include "libtesk/xmalloc.h"

namespace {

const generic_emulation_params params = {"fuzzemul", "elf32-little", "mips", "SECTIONS { }\n"};
link_emulation emulation = make_generic_emulation(&params);
link_emulation *const emulations[] = {&emulation, nullptr};
const kelm_build build = {"fuzzemul", "elf32-little", "fuzz-elf", "/nonexistent", "/nonexistent",
                          emulations, nullptr};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  libtesk::xexit_throws(true);
  // An INCLUDE of standard input must not wait for the terminal.
  if (std::freopen("/dev/null", "r", stdin) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const int mode = 1 + data[0] % 4;
  const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  program_name = "kelm-fuzz";
  link_reset(&build, "fuzzemul");
  fuzz::CapturedMessages captured;
  try {
    lex_scan_string(text.c_str());
    parse_mode = mode;
    parsing_defsym = mode == 4;
    defsym_text = mode == 4 ? text.c_str() : nullptr;
    script_parse();
  } catch (const libtesk::exit_request &end) {
    fuzz::keep_number("exit", end.status);
  }
  parsing_defsym = false;
  defsym_text = nullptr;
  return 0;
}
