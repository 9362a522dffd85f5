// The v850-nec-elf build's specs and multilib tables, shared by the compiler
// driver and the preprocessor driver.
#include "drux/drux.h"

namespace drux {
namespace {

const target_info::extra_spec v850_extra_specs[] = {
    {"subtarget_asm_spec", "%{!mv*:-mv850}"},
    {"subtarget_prexa_spec", "%{!mv*:-D__v850__}"},
    {nullptr, nullptr},
};

const char *const v850_multilib_select[] = {". ;", nullptr};
const char *const v850_none[] = {nullptr};

}  // namespace

const target_info v850_target = {
    "v850-nec-elf",
    "hz",
    false,
    "configure --target=v850-nec-elf --prefix=/opt/tesk",
    // asm
    "%{mv*:-mv%*}",
    // asm_debug
    "",
    // prexa
    "%{mv850ea:-D__v850ea__} %{mv850e:-D__v850e__} %{mv850:-D__v850__} %(subtarget_prexa_spec)",
    // endfile
    "",
    // lib
    "%{!shared:%{g*:-lg} %{!p:%{!pg:-lc}}%{p:-lc_p}%{pg:-lc_p}}",
    // startfile
    "%{!shared:%{pg:gcrt0%O%s}%{!pg:%{p:mcrt0%O%s}%{!p:crt0%O%s}}}",
    // predefines
    "-D__v851__ -D__v850",
    // multilib_options
    "",
    v850_extra_specs,
    v850_multilib_select,
    v850_none,
    v850_none,
    v850_none,
};

}  // namespace drux
