// The V850 family's architecture records.
#include "jorb/libjorb.h"

// Two records linked in array order: v850 is the default, and v850e, reached through it, ends the
// chain.
const jorb_arch_info jorb_v850_arch[] = {
    {32, 32, 8, jorb_arch_v850, jorb_mach_v850, "v850", "v850", 2, true, jorb_default_compatible,
     jorb_default_scan, &jorb_v850_arch[1]},
    {32, 32, 8, jorb_arch_v850, jorb_mach_v850e, "v850", "v850e", 2, false, jorb_default_compatible,
     jorb_default_scan, nullptr},
};
