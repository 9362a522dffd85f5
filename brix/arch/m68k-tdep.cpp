// The m68k family's architecture vector: data sizes and formats, registers
// with their names and types, the breakpoint instruction, the stack's
// direction and the calling-convention constants.  Prologue analysis,
// frame unwinding, inferior calls and return values join this vector with
// the register cache and frames.
#include <cstring>

#include "brix/arch/arch.h"
#include "brix/reporting.h"
#include "brix/values/values.h"

namespace {

struct m68k_arch_data {
  int longjmp_pc_index;
  int longjmp_slot_size;
  void *signal_context_locator;
  int small_structs_in_regs;
};

enum : int {
  M68K_NUM_REGS = 29,
  M68K_FP_REGNUM = 14,
  M68K_SP_REGNUM = 15,
  M68K_PS_REGNUM = 16,
  M68K_PC_REGNUM = 17,
  M68K_FP0_REGNUM = 18,
  M68K_FPC_REGNUM = 26,
  M68K_FPS_REGNUM = 27,
  M68K_FPI_REGNUM = 28,
};

const char *const register_names[] = {
    "d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "a0", "a1", "a2",
    "a3", "a4", "a5", "fp", "sp", "ps", "pc", "fp0", "fp1", "fp2", "fp3",
    "fp4", "fp5", "fp6", "fp7", "fpcontrol", "fpstatus", "fpiaddr", "fpcode", "fpflags",
};

const char *m68k_register_name(int regnum) {
  // Numbers come from debugging information too: a negative one is as
  // wrong as one past the table.
  if (regnum < 0 || regnum >= int(std::size(register_names)))
    report_internal_error(__FILE_NAME__, __LINE__, "m68k_register_name: illegal register number %d",
                          regnum);
  return register_names[regnum];
}

type_node *m68k_register_type(brixarch *, int regnum) {
  if (regnum >= M68K_FP0_REGNUM && regnum < M68K_FP0_REGNUM + 8)
    return builtin_type_m68881_ext;
  if (regnum == M68K_FPI_REGNUM || regnum == M68K_PC_REGNUM)
    return builtin_type_void_func_ptr;
  if (regnum == M68K_FPC_REGNUM || regnum == M68K_FPS_REGNUM || regnum == M68K_PS_REGNUM)
    return builtin_type_int32;
  if (regnum >= 8 && regnum <= M68K_SP_REGNUM)
    return builtin_type_void_data_ptr;
  return builtin_type_int32;
}

// All 29 registers (18 of 4 bytes, 8 of 12, 3 of 4) or the integer ones.
int m68k_register_bytes_ok(long bytes) { return bytes == 180 || bytes == 72; }

const unsigned char *m68k_breakpoint_bytes(jorb_vma *, int *length) {
  static const unsigned char trap15[] = {0x4e, 0x4f};
  *length = 2;
  return trap15;
}

int m68k_struct_in_memory(int, type_node *type) {
  brixarch *a = current_brixarch;
  auto *tdep = static_cast<m68k_arch_data *>(brixarch_tdep(a));
  return struct_return_by_size(tdep->small_structs_in_regs ? 1 : 0, type);
}

brixarch *m68k_vector_init(arch_lookup_info info, arch_list_node *arches) {
  if (arch_list_node *found = arch_list_find(arches, &info))
    return found->arch;
  auto *tdep = static_cast<m68k_arch_data *>(checked_calloc(1, sizeof(m68k_arch_data)));
  brixarch *a = arch_vector_new(&info, tdep);
  set_brixarch_long_double_format(a, &libtesk::floatformat_m68881_ext);
  set_brixarch_long_double_bit(a, 96);
  set_brixarch_function_start_offset(a, 0);
  set_brixarch_breakpoint_from_pc(a, m68k_breakpoint_bytes);
  set_brixarch_inner_than(a, address_less_than);
  set_brixarch_parm_boundary(a, 32);
  set_brixarch_believe_pcc_promotion(a, 1);
  set_brixarch_decr_pc_after_break(a, 2);
  set_brixarch_use_struct_convention(a, m68k_struct_in_memory);
  set_brixarch_frame_args_skip(a, 8);
  set_brixarch_register_type(a, m68k_register_type);
  set_brixarch_register_name(a, m68k_register_name);
  set_brixarch_register_bytes_ok(a, m68k_register_bytes_ok);
  set_brixarch_num_regs(a, M68K_NUM_REGS);
  set_brixarch_sp_regnum(a, M68K_SP_REGNUM);
  set_brixarch_pc_regnum(a, M68K_PC_REGNUM);
  set_brixarch_ps_regnum(a, M68K_PS_REGNUM);
  set_brixarch_fp0_regnum(a, M68K_FP0_REGNUM);
  tdep->longjmp_pc_index = -1;
  tdep->small_structs_in_regs = 0;
  osabi_init_vector(info, a);
  return a;
}

void m68k_arch_data_dump(brixarch *, ui_file_object *) {}

}  // namespace

void m68k_arch_module_init() {
  register_brixarch_init(jorb_arch_m68k, m68k_vector_init, m68k_arch_data_dump);
}
