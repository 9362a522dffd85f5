// Register groups: the seven standard groups, the groups an architecture
// adds, the default membership rule and "maintenance print reggroups".
#include "brix/cleanups.h"
#include "brix/cli/command-table.h"
#include "brix/infrun/infrun.h"
#include "brix/output-file.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/values/values.h"

// Keeps a list of register groups per architecture and decides by default which registers belong
// to a group. The list lives in a per-architecture data slot registered by reggroups_module_init,
// so that call has to come before groups are added or read. An architecture that has added none
// gets the seven standard groups; its first addition makes its own list replace them entirely.
// Groups are told apart by address, so the exported constant pointers must keep referring to these
// same static objects.
struct reggroup {
  const char *name;
  int type;
};

namespace {

reggroup general_group = {"general", USER_REGGROUP};
reggroup float_group = {"float", USER_REGGROUP};
reggroup system_group = {"system", USER_REGGROUP};
reggroup vector_group = {"vector", USER_REGGROUP};
reggroup all_group = {"all", USER_REGGROUP};
reggroup save_group = {"save", INTERNAL_REGGROUP};
reggroup restore_group = {"restore", INTERNAL_REGGROUP};

reggroup *default_groups[] = {&general_group, &float_group, &system_group, &vector_group,
                              &all_group,     &save_group,  &restore_group, nullptr};

struct group_list {
  int count;
  reggroup **groups;  // NULL-terminated
};

arch_data_slot *group_slot;

// The zeroed list has count 0 and a null array, the state in which reggroups answers with
// default_groups.
void *groups_init(brixarch *) { return checked_calloc(1, sizeof(group_list)); }

// Frees the pointer array and the list but not the groups themselves, which may be static objects
// such as general_group.
void groups_free(brixarch *, void *pointer) {
  auto *list = static_cast<group_list *>(pointer);
  if (list == nullptr)
    return;
  checked_free(list->groups);
  checked_free(list);
}

// Asks for two slots beyond the old count. With count 3 that is 5 pointers: index 3 takes the new
// group and index 4 the null that ends walks such as the one in reggroup_table_print. Duplicates
// are not filtered out.
void add_group(group_list *list, reggroup *group) {
  if (group == nullptr)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", __func__,
                          "group != NULL");
  list->groups = static_cast<reggroup **>(
      checked_realloc(list->groups, std::size_t(list->count + 2) * sizeof(reggroup *)));
  list->groups[list->count++] = group;
  list->groups[list->count] = nullptr;
}

void handle_print_reggroups(char *file, int) {
  if (file == nullptr) {
    reggroup_table_print(current_brixarch, brix_stdout);
    return;
  }
  output_file out(file, output_file::replace, "maintenance print reggroups");
  reggroup_table_print(current_brixarch, out.stream());
  out.commit();
}

}  // namespace

reggroup *const general_reggroup = &general_group;
reggroup *const float_reggroup = &float_group;
reggroup *const system_reggroup = &system_group;
reggroup *const vector_reggroup = &vector_group;
reggroup *const all_reggroup = &all_group;
reggroup *const save_reggroup = &save_group;
reggroup *const restore_reggroup = &restore_group;

// Keeps the name pointer without copying the text, so the string has to outlive the group.
reggroup *reggroup_create(const char *name, int type) {
  auto *g = static_cast<reggroup *>(checked_alloc(sizeof(reggroup)));
  g->name = name;
  g->type = type;
  return g;
}

const char *reggroup_name_of(reggroup *group) { return group->name; }
int reggroup_type_of(reggroup *group) { return group->type; }

void reggroup_add_to_arch(brixarch *arch, reggroup *group) {
  auto *list = static_cast<group_list *>(brixarch_data(arch, group_slot));
  if (list == nullptr) {
    list = static_cast<group_list *>(groups_init(arch));
    set_brixarch_data(arch, group_slot, list);
  }
  add_group(list, group);
}

reggroup **reggroups(brixarch *arch) {
  auto *list = static_cast<group_list *>(brixarch_data(arch, group_slot));
  if (list == nullptr)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.", __func__,
                          "groups != NULL");
  return list->count > 0 ? list->groups : default_groups;
}

int register_group_membership_default(brixarch *arch, int regnum, reggroup *group) {
  const char *name = brixarch_register_name(arch, regnum);
  // A register without a name is in no group, not even all, so this test has to come before the
  // one for all_reggroup.
  if (name == nullptr || name[0] == '\0')
    return 0;
  if (group == all_reggroup)
    return 1;
  type_node *type = register_type(arch, regnum);
  bool is_float = type_code_of(type) == TYPE_CODE_FLT;
  bool is_vector = (type_flags_of(type) & TYPE_FLAG_VECTOR) != 0;
  if (group == float_reggroup)
    return is_float;
  if (group == vector_reggroup)
    return is_vector;
  // General is what the two tests above leave over. A float type that also carries the vector flag
  // counts as both float and vector, and not as general.
  if (group == general_reggroup)
    return !is_float && !is_vector;
  // Register numbers from brixarch_num_regs upward are left out: with 32 such registers, 31 is a
  // member and 32 is not.
  if (group == save_reggroup || group == restore_reggroup)
    return regnum < brixarch_num_regs(arch);
  // The system group and groups made with reggroup_create end here, so they have no members under
  // this rule.
  return 0;
}

void reggroup_table_print(brixarch *arch, ui_file_object *stream) {
  stream_print_raw(stream, " %-10s %-10s\n", "Group", "Type");
  for (reggroup **g = reggroups(arch); *g != nullptr; g++) {
    const char *type;
    switch ((*g)->type) {
      case USER_REGGROUP: type = "user"; break;
      case INTERNAL_REGGROUP: type = "internal"; break;
      default: report_internal_error(__FILE_NAME__, __LINE__, "bad switch");
    }
    stream_print_raw(stream, " %-10s %-10s\n", (*g)->name, type);
  }
}

void reggroups_module_init() {
  group_slot = arch_data_slot_register(groups_init, groups_free);
  register_command("reggroups", class_internals, handle_print_reggroups,
                   "Print the internal register group names.\nTakes an optional file parameter.",
                   &maintenance_print_list);
}
