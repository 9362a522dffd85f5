// The MIPS and MIPS16 printers.  The first byte picks the word order (bit
// 0), the machine (bits 1-5) and the register-name options (bits 6-7).
#include "fuzz/disasm.h"

namespace {

const unsigned long machines[] = {0,    3000, 3900, 4000, 4010, 4100,  4111,  4120, 4300, 4400, 4600,
                                  4650, 5000, 5400, 5500, 6000, 8000,  10000, 12000, 16,  5,    32,
                                  33,   64,   12310201};
const char *const options[] = {nullptr, "reg-names=numeric", "gpr-names=32,fpr-names=64",
                               "reg-names=sb1,cp0-names=mips64,hwr-names=numeric"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::uint8_t choice = data[0];
  const bool big = choice & 1;
  const unsigned long machine = machines[(choice >> 1 & 0x1f) % std::size(machines)];
  fuzz_disasm::run(big ? mips_print_insn_big : mips_print_insn_little, jorb_arch_mips, machine,
                   big ? JORB_ENDIAN_BIG : JORB_ENDIAN_LITTLE, options[choice >> 6], choice >> 3,
                   data + 1, size - 1);
  return 0;
}
