// The m68k family's architecture records.
#include "jorb/libjorb.h"

namespace {

// Builds the m68k family's chain: a default record for machine 0, then one for each machine, all
// sharing the family name and widths.
constexpr jorb_arch_info m68k_record(unsigned long mach, const char *printable, bool is_default,
                                     const jorb_arch_info *next) {
  return {32, 32, 8, jorb_arch_m68k, mach, "m68k", printable, 2, is_default,
          jorb_default_compatible, jorb_default_scan, next};
}

}  // namespace

#define N(mach, name, i) m68k_record(mach, name, false, &jorb_m68k_arch[(i) + 1])
const jorb_arch_info jorb_m68k_arch[] = {
    m68k_record(0, "m68k", true, &jorb_m68k_arch[1]),
    N(jorb_mach_m68000, "m68k:68000", 1),
    N(jorb_mach_m68008, "m68k:68008", 2),
    N(jorb_mach_m68010, "m68k:68010", 3),
    N(jorb_mach_m68020, "m68k:68020", 4),
    N(jorb_mach_m68030, "m68k:68030", 5),
    N(jorb_mach_m68040, "m68k:68040", 6),
    N(jorb_mach_cpu32, "m68k:cpu32", 7),
    N(jorb_mach_mcf5200, "m68k:5200", 8),
    N(jorb_mach_mcf5206e, "m68k:5206e", 9),
    N(jorb_mach_mcf5307, "m68k:5307", 10),
    N(jorb_mach_mcf5407, "m68k:5407", 11),
    m68k_record(jorb_mach_m68060, "m68k:68060", false, nullptr),
};
#undef N
