// The M32R family's architecture records.
#include "jorb/libjorb.h"

// Two records linked in array order; m32r comes first and is the default, and m32rx ends the
// chain.
const jorb_arch_info jorb_m32r_arch[] = {
    {32, 32, 8, jorb_arch_m32r, jorb_mach_m32r, "m32r", "m32r", 4, true, jorb_default_compatible,
     jorb_default_scan, &jorb_m32r_arch[1]},
    {32, 32, 8, jorb_arch_m32r, jorb_mach_m32rx, "m32r", "m32rx", 4, false, jorb_default_compatible,
     jorb_default_scan, nullptr},
};
