// The m68k and ColdFire printer, big-endian.  The first byte's bits 0-3
// are the machine number: 0 for none, the m68000 to the mcf5407 from 1 to
// 12, and three numbers no machine has.
#include "fuzz/disasm.h"
#include "opcodes/m68k.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::uint8_t choice = data[0];
  fuzz_disasm::run(m68k_disassemble_one, jorb_arch_m68k, choice & 0x0fu,
                   JORB_ENDIAN_BIG, nullptr, choice >> 4, data + 1, size - 1);
  return 0;
}
