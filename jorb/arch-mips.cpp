// The MIPS family's architecture records.
#include "jorb/libjorb.h"

namespace {

// Builds the MIPS family's chain, where the width varies by record and the generic 32-bit machine
// 0 comes first as the only default. The other records are reached by exact machine number or by
// name.
constexpr jorb_arch_info mips_record(int bits, unsigned long mach, const char *printable,
                                     bool is_default, const jorb_arch_info *next) {
  // The family supplies its own compatibility function: jorb_default_compatible would refuse a
  // 32-bit record beside a 64-bit one.
  return {bits, bits, 8, jorb_arch_mips, mach, "mips", printable, 3, is_default,
          mips_arch_compatible, jorb_default_scan, next};
}

}  // namespace

#define N(bits, mach, name, i) mips_record(bits, mach, name, false, &jorb_mips_arch[(i) + 1])
// The last record is written without N because its link must be null to end a walk.
const jorb_arch_info jorb_mips_arch[] = {
    mips_record(32, 0, "mips", true, &jorb_mips_arch[1]),
    N(32, jorb_mach_mips3000, "mips:3000", 1),
    N(32, jorb_mach_mips3900, "mips:3900", 2),
    N(64, jorb_mach_mips4000, "mips:4000", 3),
    N(64, jorb_mach_mips4010, "mips:4010", 4),
    N(64, jorb_mach_mips4100, "mips:4100", 5),
    N(64, jorb_mach_mips4111, "mips:4111", 6),
    N(64, jorb_mach_mips4120, "mips:4120", 7),
    N(64, jorb_mach_mips4300, "mips:4300", 8),
    N(64, jorb_mach_mips4400, "mips:4400", 9),
    N(64, jorb_mach_mips4600, "mips:4600", 10),
    N(64, jorb_mach_mips4650, "mips:4650", 11),
    N(64, jorb_mach_mips5000, "mips:5000", 12),
    N(64, jorb_mach_mips5400, "mips:5400", 13),
    N(64, jorb_mach_mips5500, "mips:5500", 14),
    N(32, jorb_mach_mips6000, "mips:6000", 15),
    N(64, jorb_mach_mips8000, "mips:8000", 16),
    N(64, jorb_mach_mips10000, "mips:10000", 17),
    N(64, jorb_mach_mips12000, "mips:12000", 18),
    N(64, jorb_mach_mips16, "mips:16", 19),
    N(64, jorb_mach_mips5, "mips:mips5", 20),
    N(32, jorb_mach_mipsisa32, "mips:isa32", 21),
    N(32, jorb_mach_mipsisa32r2, "mips:isa32r2", 22),
    N(64, jorb_mach_mipsisa64, "mips:isa64", 23),
    mips_record(64, jorb_mach_mips_sb1, "mips:sb1", false, nullptr),
};
#undef N
