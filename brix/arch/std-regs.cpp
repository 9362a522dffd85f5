// Builtin registers: names that every architecture answers ($fp, $pc, $sp,
// $ps), numbered after the architecture's own registers.
#include <cstring>
#include <vector>

#include "brix/arch/arch.h"
#include "brix/intl.h"
#include "brix/reporting.h"
#include "brix/modules.h"
#include "brix/values/values.h"

namespace {

// Keeps a table of register names with a function that computes each value, and maps between
// names, numbers and values. A number is the entry's position added to the current architecture's
// count of raw and pseudo registers, so it holds only while that architecture stays current.
// Entries are added at start-up and looked up later.
struct builtin_register {
  const char *name;
  builtin_register_value_fn value;
};

std::vector<builtin_register> &table() {
  // Constructed on first use, so entries can be added without depending on the order of static
  // initialisation.
  static std::vector<builtin_register> registers;
  return registers;
}

// With 29 registers and no pseudo registers, fp is 29, pc 30, sp 31 and ps 32.
int first_number() {
  return brixarch_num_regs(current_brixarch) + brixarch_num_pseudo_regs(current_brixarch);
}

// Without a frame there is nothing to read a register of.
[[noreturn]] void no_frame() { report_error(_("No frame selected.")); }

value_record *value_of_fp(frame_node *frame) {
  if (frame == nullptr)
    no_frame();
  int regnum = brixarch_deprecated_fp_regnum(current_brixarch);
  // Prefers the architecture's own register; without one, the frame's stack address stands in.
  if (regnum >= 0)
    return register_value_by_number(regnum, frame);
  return value_from_address(builtin_type_void_data_ptr, frame_stack_address(frame));
}

value_record *value_of_pc(frame_node *frame) {
  if (frame == nullptr)
    no_frame();
  int regnum = brixarch_pc_regnum(current_brixarch);
  if (regnum >= 0)
    return register_value_by_number(regnum, frame);
  return value_from_address(builtin_type_void_func_ptr, get_frame_pc(frame));
}

value_record *value_of_sp(frame_node *frame) {
  int regnum = brixarch_sp_regnum(current_brixarch);
  if (regnum < 0)
    report_error(_("Standard register ``$sp'' is not available for this target"));
  return register_value_by_number(regnum, frame);
}

value_record *value_of_ps(frame_node *frame) {
  int regnum = brixarch_ps_regnum(current_brixarch);
  if (regnum < 0)
    report_error(_("Standard register ``$ps'' is not available for this target"));
  return register_value_by_number(regnum, frame);
}

}  // namespace

// Keeps the name pointer without copying the text, so the string must outlive the table.
void builtin_register_add(const char *name, builtin_register_value_fn value) {
  table().push_back({name, value});
}

int builtin_register_lookup(const char *name, int length) {
  const auto &registers = table();
  for (std::size_t i = 0; i < registers.size(); i++)
    if (int(std::strlen(registers[i].name)) == length &&
        std::strncmp(registers[i].name, name, std::size_t(length)) == 0)
      return first_number() + int(i);
  return -1;
}

// A number outside the table is an internal error here, whereas builtin_register_name answers null
// for it.
value_record *value_of_builtin_reg(int regnum, frame_node *frame) {
  int index = regnum - first_number();
  if (!(index >= 0 && index < int(table().size())))
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", __func__,
                          "reg >= 0 && reg < nr_builtin_regs");
  return table()[std::size_t(index)].value(frame);
}

const char *builtin_register_name(int regnum) {
  int index = regnum - first_number();
  if (index < 0 || index >= int(table().size()))
    return nullptr;
  return table()[std::size_t(index)].name;
}

void std_regs_module_init() {
  // The order fixes the numbers: each entry takes the next position.
  builtin_register_add("fp", value_of_fp);
  builtin_register_add("pc", value_of_pc);
  builtin_register_add("sp", value_of_sp);
  builtin_register_add("ps", value_of_ps);
}
