// Configuration-triplet patterns of each family, in the order they are
// tried.  A row without a vector takes the vector of the next row that has one.
#include "jorb/libjorb.h"

// Order matters because "mips*-" also matches the mipsel names, so for a shared system the
// "mips*el-" row has to come first. For example, mipsel-unknown-elf stops at the first elf row and
// runs down the null rows to chorus, giving elf32-littlemips, while mips-unknown-elf runs down to
// vxworks, giving elf32-bigmips. A row with a vector inserted into such a run changes the result
// for the null rows above it.
const jorb_triplet_pattern jorb_mips_family_triplets[] = {
    {"mips*el-*-netbsd*", "elf32-littlemips"},
    {"mips*-*-netbsd*", "elf32-bigmips"},
    {"mips*-*-irix5*", "elf32-bigmips"},
    {"mips*el-*-elf*", nullptr},
    {"mips*el-*-rtems*", nullptr},
    {"mips*el-*-vxworks*", nullptr},
    {"mips*-*-chorus*", "elf32-littlemips"},
    {"mips*-*-elf*", nullptr},
    {"mips*-*-rtems*", nullptr},
    {"mips*-*-vxworks*", "elf32-bigmips"},
    {"mips*-*-none", "elf32-bigmips"},
    {"mips*el-*-openbsd*", "elf32-littlemips"},
    {"mips*-*-openbsd*", "elf32-bigmips"},
    {nullptr, nullptr},
};

// No wildcard follows the CPU name, so "v850-*-*" does not cover v850e or v850ea and each needs
// its own row.
const jorb_triplet_pattern jorb_v850_family_triplets[] = {
    {"v850-*-*", "elf32-v850"},
    {"v850e-*-*", "elf32-v850"},
    {"v850ea-*-*", "elf32-v850"},
    {nullptr, nullptr},
};

const jorb_triplet_pattern jorb_m32r_triplets[] = {
    {"m32r-*-*", "elf32-m32r"},
    {nullptr, nullptr},
};

// Nothing may follow "elf" here, as the pattern has no trailing star.
const jorb_triplet_pattern jorb_xstormy16_triplets[] = {
    {"xstormy16-*-elf", "elf32-xstormy16"},
    {nullptr, nullptr},
};

// The narrower rtemscoff and sysv4 rows must precede rtems* and sysv*, which match them too and
// name the other format. The last two rows accept any CPU, so they come after the m68* ones.
const jorb_triplet_pattern jorb_m68k_triplets[] = {
    {"m68*-*-rtemscoff*", "coff-m68k"},
    {"m68*-*-elf*", nullptr},
    {"m68*-*-sysv4*", "elf32-m68k"},
    {"m68*-*-rtems*", "elf32-m68k"},
    {"m68*-*-coff*", nullptr},
    {"m68*-*-sysv*", "coff-m68k"},
    {"m68*-*-linux-zunt*", "elf32-m68k"},
    {"m68*-*-zunt*", "elf32-m68k"},
    {"m68*-*-netbsdelf*", "elf32-m68k"},
    {"m68*-cbm-*", "elf32-m68k"},
    {"m68*-*-psos*", "elf32-m68k"},
    {"*-*-ieee*", "ieee"},
    {"*-tandem-*", "coff-m68k"},
    {nullptr, nullptr},
};

// An SCO 3.2v5 name ending in coff must be caught first, since the later sco3.2v5* row leads to
// elf32-i386. Other sco* names run down to the aix row and get coff-i386.
const jorb_triplet_pattern jorb_i386_checker_triplets[] = {
    {"i[3456]86-*-sco3.2v5*coff", "coff-i386"},
    {"i[3456]86-*-sysv4*", nullptr},
    {"i[3456]86-*-unixware*", nullptr},
    {"i[3456]86-*-solaris2*", nullptr},
    {"i[3456]86-*-elf", nullptr},
    {"i[3456]86-*-sco3.2v5*", nullptr},
    {"i[3456]86-*-dgux*", nullptr},
    {"i[3456]86-*-sysv5*", "elf32-i386"},
    {"i[3456]86-*-nto*", "elf32-i386"},
    {"i[3456]86-*-chorus*", "elf32-i386"},
    {"i[3456]86-*-sysv*", nullptr},
    {"i[3456]86-*-isc*", nullptr},
    {"i[3456]86-*-sco*", nullptr},
    {"i[3456]86-*-coff", nullptr},
    {"i[3456]86-*-aix*", "coff-i386"},
    {"i[3456]86*-*-rtemscoff*", "coff-i386"},
    {"i[3456]86-*-rtemself*", nullptr},
    {"i[3456]86-*-rtems*", "elf32-i386"},
    {"i[3456]86-*-netbsdelf*", "elf32-i386"},
    {"i[3456]86-*-netware*", "elf32-i386"},
    {"i[3456]86-*-linux-zunt*", "elf32-i386"},
    {"i[3456]86-*-zunt*", "elf32-i386"},
    {"i[3456]86-*-moss*", "elf32-i386"},
    {"i[3456]86-*-beoself*", nullptr},
    {"i[3456]86-*-beos*", "elf32-i386"},
    {"i[3456]86-none-*", "coff-i386"},
    {"i[3456]86-*-chaos", "elf32-i386"},
    {nullptr, nullptr},
};
