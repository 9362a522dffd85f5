// The V850 printer.  The first byte picks the processor (bits 0-1: V850,
// V850E, or none named) and the context's byte order (bit 2), which the
// printer must not heed.
#include "fuzz/disasm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::uint8_t choice = data[0];
  const unsigned long machines[] = {jorb_mach_v850, jorb_mach_v850e, 0, 0x7f};
  fuzz_disasm::run(v850_print_insn, jorb_arch_v850, machines[choice & 3],
                   choice & 4 ? JORB_ENDIAN_BIG : JORB_ENDIAN_LITTLE, nullptr, choice >> 3, data + 1,
                   size - 1);
  return 0;
}
