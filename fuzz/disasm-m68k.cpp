// The m68k and ColdFire printer, big-endian.  The first byte picks the
// machine (bits 0-3).
#include "fuzz/disasm.h"
#include "opcodes/m68k.h"

namespace {

const unsigned long machines[] = {0,
                                  jorb_mach_m68000,
                                  jorb_mach_m68008,
                                  jorb_mach_m68010,
                                  jorb_mach_m68020,
                                  jorb_mach_m68030,
                                  jorb_mach_m68040,
                                  jorb_mach_m68060,
                                  jorb_mach_cpu32,
                                  jorb_mach_mcf5200,
                                  jorb_mach_mcf5206e,
                                  jorb_mach_mcf5307,
                                  jorb_mach_mcf5407,
                                  99};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::uint8_t choice = data[0];
  fuzz_disasm::run(m68k_disassemble_one, jorb_arch_m68k, machines[(choice & 0x0f) % std::size(machines)],
                   JORB_ENDIAN_BIG, nullptr, choice >> 4, data + 1, size - 1);
  return 0;
}
