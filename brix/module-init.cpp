// Every debugger module registers its commands, settings, target vectors,
// symbol-file readers, languages and interpreters here, in a fixed order:
// a later module may look up a list or registry an earlier one filled.
#include "brix/module-init.h"

#include "brix/cli/cli-output.h"
#include "brix/cli/logging.h"
#include "brix/dump.h"
#include "brix/interpreters.h"
#include "brix/lang/java.h"
#include "brix/lang/lang.h"
#include "brix/licence.h"
#include "brix/mi/mi.h"
#include "brix/mi/varobj.h"
#include "brix/output-builder.h"
#include "brix/readers/readers.h"
#include "brix/remote/ax.h"
#include "brix/remote/memattr.h"
#include "brix/remote/tracepoint.h"
#include "brix/modules.h"

namespace {

using registration_fn = void (*)();

// Entries run from top to bottom, so a module that reads a registry must stand below the one that
// fills it. Here init_interpreter_module comes before init_console_interpreter and
// init_mi_interpreters, and language_module_init before the functions that register single
// languages. Put a new entry after everything it looks up and before everything that looks it up.
// The functions take no argument and return nothing, so an entry has no way to hand a failure back
// to the loop.
const registration_fn initialiser_list[] = {
    types_module_init,
    breakpoint_register_commands,
    regcache_module_init,
    charset_module_init,
    disasm_module_init,
    dummy_frame_register_commands,
    source_register_commands,
    values_module_init,
    valops_module_init,
    valarith_module_init,
    valprint_module_init,
    printcmd_module_init,
    symtab_register_commands,
    symfile_register_commands,
    symmisc_init_streams,
    infcall_register_commands,
    infcmd_register_commands,
    infrun_register_commands,
    stack_module_init,
    thread_register_commands,
    init_interpreter_module,
    init_macro_commands,
    brixarch_module_init,
    arch_utils_module_init,
    _initialize_brix_osabi,
    init_copying_module,
    m68k_arch_module_init,
    monitor_register_settings,
    est_monitor_register,
    cpu32bug_monitor_register,
    rom68k_monitor_register,
    abug_monitor_register,
    dbug_monitor_register,
    tcp_serial_register,
    remote_register,
    dcache_register_commands,
    remote_utils_register_commands,
    trace_register_commands,
    agent_register_commands,
    mem_register_commands,
    parse_module_init,
    language_module_init,
    std_regs_module_init,
    signals_module_init,
    kod_register_commands,
    events_register_commands,
    exec_register_commands,
    maint_register_commands,
    demangle_register_settings,
    dbxread_register_handler,
    coffread_register_handler,
    elfread_register_handler,
    mipsread_register_handler,
    stabs_init_undefined_types,
    corefile_register_commands,
    dwarf2_frame_module_init,
    c_family_register_languages,
    fortran_register_language,
    objc_register_language,
    init_uiout_module,
    init_cli_output_module,
    init_varobj_module,
    java_register_language,
    modula2_register_language,
    pascal_register_language,
    pascal_print_register_settings,
    scheme_register_language,
    complaints_register_commands,
    typeprint_module_init,
    cp_print_register_settings,
    fortran_register_common_command,
    nlmread_register_handler,
    serial_register_commands,
    mdebug_init_builtin_types,
    frame_module_init,
    frame_unwind_module_init,
    frame_base_module_init,
    cp_v2_abi_register,
    cp_v3_abi_register,
    hpacc_abi_register,
    cp_abi_register_commands,
    cp_support_register_commands,
    reggroups_module_init,
    annotation_hooks_install,
    inflow_register_commands,
    init_dump_module,
    init_logging_module,
    init_console_interpreter,
    init_mi_output_module,
    init_mi_command_table,
    init_mi_environment_module,
    init_mi_interpreters,
    init_mi_main_module,
};
// Dividing the array's size by the size of one pointer gives the number of entries. Adding or
// dropping one gives 94 or 92 and stops the build until the figure is changed too. Swapping two
// entries keeps the count at 93, so a wrong order passes unnoticed here.
static_assert(sizeof initialiser_list / sizeof initialiser_list[0] == 93);

}  // namespace

// Nothing records that the list has run, so a second call would run the registrations all over
// again. Code that relies on a registered command, setting or language has to come after this
// call.
void modules_initialise_all() {
  // An entry that does not return normally also keeps the ones below it from running.
  for (registration_fn registration : initialiser_list)
    registration();
}
