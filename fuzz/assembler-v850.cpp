// The V850 assembler on a source.  The first byte picks the options: the
// processor (bit 0), relaxation (bit 1), the overflow warnings (bits 2-3)
// and DWARF line information (bit 4).
#include "fuzz/assembler.h"
#include "jorb/jorb.h"
#include "jorb/v850/v850.h"
#include "zask/config/v850/v850.h"

namespace {

const jorb_arch_info *const architectures[] = {jorb_v850_arch, nullptr};
const jorb_target_config config{jorb_v850_family_vectors, jorb_v850_default_vector, nullptr,
                                jorb_v850_family_triplets, architectures};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_assembler::initialise(&config);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::uint8_t choice = data[0];
  std::vector<std::string> options;
  if (choice & 1)
    options.push_back("-mv850e");
  if (choice & 2)
    options.push_back("-mrelax");
  if (choice & 4)
    options.push_back("-mwarn-signed-overflow");
  if (choice & 8)
    options.push_back("-mwarn-unsigned-overflow");
  if (choice & 0x10)
    options.push_back("--gdwarf2");
  fuzz_assembler::run(&zask::v850_target, options, data + 1, size - 1);
  return 0;
}
