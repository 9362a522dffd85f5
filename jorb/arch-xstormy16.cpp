// The Xstormy16 architecture record.
#include "jorb/libjorb.h"

// The family's single record, so it is the default and links to nothing.
const jorb_arch_info jorb_xstormy16_arch[] = {
    {16, 32, 8, jorb_arch_xstormy16, jorb_mach_xstormy16, "xstormy16", "xstormy16", 2, true,
     jorb_default_compatible, jorb_default_scan, nullptr},
};
