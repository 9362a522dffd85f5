// The MIPS assembler on a source.  The first byte picks the options: byte
// order (bit 0), instruction set (bits 1-3), position-independent code
// (bit 4), debugging information (bits 5-6) and MIPS16 code (bit 7).
#include "fuzz/assembler.h"
#include "jorb/jorb.h"
#include "jorb/mips/mips.h"
#include "zask/config/mips/mips.h"

namespace {

const jorb_arch_info *const architectures[] = {jorb_mips_arch, nullptr};
const jorb_target_config config{jorb_mips_family_vectors, jorb_mips_default_vector, nullptr,
                                jorb_mips_family_triplets, architectures};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_assembler::initialise(&config);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::uint8_t choice = data[0];
  const char *const isas[] = {nullptr, "-mips1", "-mips2", "-mips3", "-mips4", "-mips32", "-mips64", "-march=vr4100"};
  const char *const debugging[] = {nullptr, "-g", "--gstabs", "-mdebug"};
  std::vector<std::string> options = {choice & 1 ? "-EB" : "-EL"};
  if (const char *isa = isas[choice >> 1 & 7])
    options.push_back(isa);
  if (choice & 0x10)
    options.push_back("-KPIC");
  if (const char *d = debugging[choice >> 5 & 3])
    options.push_back(d);
  if (choice & 0x80)
    options.push_back("-mips16");
  fuzz_assembler::run(&zask::mips_target, options, data + 1, size - 1);
  return 0;
}
