// The i386 family's architecture records (the configuration checker's build).
#include "jorb/libjorb.h"

namespace {

// Builds the i386 family's records, linked in array order through the next pointer that the last
// leaves null. Order matters: four of the five are marked default, so a search for the family's
// default machine from the first record stops at plain i386.
constexpr jorb_arch_info i386_record(int bits, unsigned long mach, const char *arch_name,
                                     const char *printable, bool is_default,
                                     const jorb_arch_info *next) {
  // One width fills both leading fields, so x86-64 has 64 twice.
  return {bits, bits, 8, jorb_arch_i386, mach, arch_name, printable, 3, is_default,
          jorb_default_compatible, jorb_default_scan, next};
}

}  // namespace

const jorb_arch_info jorb_i386_arch[] = {
    i386_record(32, jorb_mach_i386_i386, "i386", "i386", true, &jorb_i386_arch[1]),
    i386_record(64, jorb_mach_x86_64, "i386", "i386:x86-64", true, &jorb_i386_arch[2]),
    i386_record(32, jorb_mach_i386_i8086, "i8086", "i8086", false, &jorb_i386_arch[3]),
    i386_record(64, jorb_mach_x86_64_intel_syntax, "i386:intel", "i386:x86-64:intel", true,
                &jorb_i386_arch[4]),
    i386_record(32, jorb_mach_i386_i386_intel_syntax, "i386:intel", "i386:intel", true, nullptr),
};
