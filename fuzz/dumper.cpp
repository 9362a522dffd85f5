// The object dumper over one file with the display options the first four
// bytes pick, as a family's dumper runs them for each file named.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz-files.h"
#include "fuzz/run-result.h"
#include "libtesk/demangle.h"
#include "libtesk/xmalloc.h"
#include "morvane/dumper.h"
#include "morvane/object-tools.h"

namespace {

const char *const disassembler_options[] = {nullptr, "gpr-names=numeric", "reg-names=r3000", "fpr-names=32",
                                            "cp0-names=bogus", "no-aliases", "x,y,", ""};

// The settings a command line would give: one bit per display.
dumper_settings settings_from(const std::uint8_t *bits) {
  dumper_settings s;
  const unsigned a = bits[0], b = bits[1], c = bits[2], d = bits[3];
  s.archive_headers = a & 1;
  s.file_header = a & 2;
  s.private_headers = a & 4;
  s.section_headers = a & 8;
  s.symbols = a & 16;
  s.dynamic_symbols = a & 32;
  s.relocations = a & 64;
  s.dynamic_relocations = a & 128;
  s.contents = b & 1;
  s.stabs = b & 2;
  s.debugging = b & 4;
  s.disassemble = b & 8;
  s.disassemble_all = s.disassemble && (b & 16);
  s.source = s.disassemble && (b & 32);
  s.line_numbers = b & 64;
  s.wide = b & 128;
  s.demangle = c & 1;
  s.disassemble_zeroes = c & 2;
  s.prefix_addresses = (c >> 2) & 1;
  s.show_raw_insn = static_cast<int>((c >> 3) & 3) - 1;
  if (c & 32) {
    s.start_address = 0x10;
    s.stop_address = 0x40;
  }
  if (c & 64) s.endian = (c & 128) ? JORB_ENDIAN_BIG : JORB_ENDIAN_LITTLE;
  s.disassembler_options = disassembler_options[d & 7];
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  object_tool_start("pervis-fuzz", "/nonexistent");
  libtesk::xexit_throws(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 4) return 0;
  // Everything the dumper keeps from the previous file: its settings, the
  // sources it showed and the demangling style.
  dumper = settings_from(data);
  dumper_source_reset();
  libtesk::cxxdem_set_style(libtesk::STYLE_AUTO);
  const std::string path = fuzz::write_input(data + 4, size - 4);
  {
    fuzz::CapturedMessages captured;
    try {
      dumper_process_path(path.c_str(), nullptr);
    } catch (const libtesk::exit_request &end) {
      fuzz::keep_number("exit", end.status);
    }
  }
  dumper = dumper_settings{};
  return 0;
}
