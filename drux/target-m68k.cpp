// The m68k-unknown-elf build's specs and multilib tables.
#include "drux/drux.h"

namespace drux {
namespace {

// Supplies the data that tells the generic driver how to assemble, preprocess and link for this
// processor family. The extra specs are small named pieces that the asm and prexa texts of
// m68k_target refer to as %(name), so they resolve only once spec_install_builtin has added them
// to the list. The multilib tables relate command-line options to library directories. Apart from
// the target record, the tables end in a null entry, which must stay last.
const target_info::extra_spec m68k_extra_specs[] = {
    {"prexa_cpu_default", "%{!ansi:-Dmc68020 } -D__mc68020 -D__mc68020__"},
    {"prexa_fpu",
     "%{!mc68000:%{!m68000:%{!m68302:%{!mcpu32:%{!m68332:%{!m5200:%{!msoft-float:%{!mno-68881:"
     "%{!mfpa:%{!msky:-D__HAVE_68881__ }}}}}}}}}} %{m68881:-D__HAVE_68881__ }"
     "%{mfpa:-D__HAVE_FPA__ }%{msky:-D__HAVE_SKY__ }"},
    {"prexa_subtarget", ""},
    {"asm_cpu_default", "-mc68020"},
    {nullptr, nullptr},
};

// A row is a directory followed by the state of each option, with "!" for absent. Because a row
// settles all of them, no two rows can fit the same command line: -m68020 with -msoft-float fits
// only "m68020/msoft-float". A new option has to be added to every row.
const char *const m68k_multilib_select[] = {
    ". !m68000 !m68020 !m5200 !mcpu32 !m68040 !m68060 !m68881 !msoft-float;",
    "m68000 m68000 !m68020 !m5200 !mcpu32 !m68040 !m68060 !m68881 !msoft-float;",
    "m68020 !m68000 m68020 !m5200 !mcpu32 !m68040 !m68060 !m68881 !msoft-float;",
    "m5200 !m68000 !m68020 m5200 !mcpu32 !m68040 !m68060 !m68881 !msoft-float;",
    "mcpu32 !m68000 !m68020 !m5200 mcpu32 !m68040 !m68060 !m68881 !msoft-float;",
    "m68040 !m68000 !m68020 !m5200 !mcpu32 m68040 !m68060 !m68881 !msoft-float;",
    "m68060 !m68000 !m68020 !m5200 !mcpu32 !m68040 m68060 !m68881 !msoft-float;",
    "m68881 !m68000 !m68020 !m5200 !mcpu32 !m68040 !m68060 m68881 !msoft-float;",
    "msoft-float !m68000 !m68020 !m5200 !mcpu32 !m68040 !m68060 !m68881 msoft-float;",
    "m68000/m68881 m68000 !m68020 !m5200 !mcpu32 !m68040 !m68060 m68881 !msoft-float;",
    "m68020/m68881 !m68000 m68020 !m5200 !mcpu32 !m68040 !m68060 m68881 !msoft-float;",
    "m68020/msoft-float !m68000 m68020 !m5200 !mcpu32 !m68040 !m68060 !m68881 msoft-float;",
    nullptr,
};

// Maps an option as typed to the one used in the selection rows, so -m68302 counts as m68000 and
// -m68332 as mcpu32. Options that stand for themselves are listed too.
const char *const m68k_multilib_matches[] = {
    "mc68000 m68000;", "m68302 m68000;", "m68332 mcpu32;", "mc68020 m68020;",
    "m68000 m68000;",  "m68020 m68020;", "m5200 m5200;",   "mcpu32 mcpu32;",
    "m68040 m68040;",  "m68060 m68060;", "m68881 m68881;", "msoft-float msoft-float;",
    nullptr,
};

const char *const m68k_multilib_exclusions[] = {nullptr};
// Agrees with asm_cpu_default and prexa_cpu_default above, which also choose the 68020; a change
// of default processor has to touch all three.
const char *const m68k_multilib_defaults[] = {"m68020", "m68881", nullptr};

}  // namespace

// The fields are filled by position, and adjacent literals merge, so a lost comma would join two
// specs and shift the rest. The long chains of "!" conditions apply the defaults only when no
// processor option is given: a new one must join both chains, or its own text and the default
// would both appear.
const target_info m68k_target = {
    "m68k-unknown-elf",
    "",
    true,
    "configure --target=m68k-unknown-elf --prefix=/opt/tesk",
    // asm
    "%{m68851}%{mno-68851}%{m68881}%{mno-68881}%{msoft-float:-mno-68881 }%{m68000}%{m68302}"
    "%{mc68000}%{m68010}%{m68020}%{mc68020}%{m68030}%{m68040}%{m68020-40:-mc68040 }"
    "%{m68020-60:-mc68040 }%{m68060}%{mcpu32}%{m68332}%{m5200}%{!mc68000:%{!m68000:%{!m68302:"
    "%{!m68010:%{!mc68020:%{!m68020:%{!m68030:%{!m68040:%{!m68020-40:%{!m68020-60:%{!m68060:"
    "%{!mcpu32:%{!m68332:%{!m5200:%(asm_cpu_default) }}}}}}}}}}}}}} ",
    // asm_debug
    "%{gstabs*:--gstabs}%{!gstabs*:%{g*:--gdwarf2}}",
    // prexa
    "%(prexa_fpu)%{!ansi:%{m68302:-Dmc68302 }%{m68010:-Dmc68010 }%{m68020:-Dmc68020 }"
    "%{mc68020:-Dmc68020 }%{m68030:-Dmc68030 }%{m68040:-Dmc68040 }"
    "%{m68020-40:-Dmc68020 -Dmc68030 -Dmc68040 }"
    "%{m68020-60:-Dmc68020 -Dmc68030 -Dmc68040 -Dmc68060 }%{m68060:-Dmc68060 }"
    "%{mcpu32:-Dmcpu32 } %{m68332:-Dmc68332 -Dmcpu32 }%{m5200:-Dmcf5200 }} "
    "%{m68302:-D__mc68302__ -D__mc68302 }%{m68010:-D__mc68010__ -D__mc68010 }"
    "%{m68020:-D__mc68020__ -D__mc68020 }%{mc68020:-D__mc68020__ -D__mc68020 }"
    "%{m68030:-D__mc68030__ -D__mc68030 }%{m68040:-D__mc68040__ -D__mc68040 }"
    "%{m68020-40:-D__mc68020__ -D__mc68030__ -D__mc68040__ -D__mc68020 -D__mc68030 "
    "-D__mc68040 }"
    "%{m68020-60:-D__mc68020__ -D__mc68030__ -D__mc68040__ -D__mc68020 -D__mc68030 "
    "-D__mc68040 -D__mc68060__ -D__mc68060 }"
    "%{m68060:-D__mc68060__ -D__mc68060 }%{mcpu32:-D__mcpu32__ -D__mcpu32 }"
    "%{m68332:-D__mc68332__ -D__mc68332 -D__mcpu32__ -D__mcpu32 }"
    "%{m5200:-D__mcf5200__ -D__mcf5200 } "
    "%{!mc68000:%{!m68000:%{!m68302:%{!m68010:%{!mc68020:%{!m68020:%{!m68030:%{!m68040:"
    "%{!m68020-40:%{!m68020-60:%{!m68060:%{!mcpu32: %{!m68332:%{!m5200:%(prexa_cpu_default)"
    "}}}}}}}}}}}}}} %(prexa_subtarget) ",
    // endfile
    "crtend.o%s",
    // lib
    "-lc",
    // startfile
    "crtbegin.o%s",
    // predefines
    "-Dmc68000 -D__embedded__ -Asystem=embedded   -Amachine=mc68000",
    // multilib_options
    "m68000/m68020/m5200/mcpu32/m68040/m68060 m68881/msoft-float",
    m68k_extra_specs,
    m68k_multilib_select,
    m68k_multilib_matches,
    m68k_multilib_exclusions,
    m68k_multilib_defaults,
};

}  // namespace drux
