// The C++ ABI layer: the questions about an object's run-time layout that
// depend on the compiler's ABI, answered by the selected ABI's record; the
// registry of ABIs, the "auto" entry that follows a default symbol loading
// may change, and "set cp-abi"/"show cp-abi".
#include <cstring>
#include <string>

#include "brix/cleanups.h"
#include "brix/cli/command-table.h"
#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/output-builder.h"
#include "brix/reporting.h"

namespace {

// Routes each layout question to a function pointer in the selected record, so callers need not
// know which ABI is in force. Registration stores pointers in a fixed table; switching looks a
// name up there and copies the record into selected_cp_abi, which the dispatchers read. The "auto"
// entry is a record of its own, refilled when the default changes and copied again if it is the
// one selected. An ABI has to be registered before it can be selected or made the auto default.
cp_abi_record *registered_abis[CP_ABI_MAX];
int registered_count;

// A copy of the selected record: switching copies all ten words.
cp_abi_record selected_cp_abi = {"", nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr};

// The "auto" record: the auto default's operations under the name "auto".
cp_abi_record automatic_cp_abi = {"auto", "", "", nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr};
// These own the text that the longname and doc pointers of automatic_cp_abi refer to once a
// default is set.
std::string automatic_longname, automatic_doc;

// The dispatchers rely on this not returning: their next statement calls through the pointer they
// found null.
[[noreturn]] void missing(const char *operation) {
  report_error(_("ABI doesn't define required function %s"), operation);
}

void list_abis() {
  uiout_put_text(uiout, _("The available C++ ABIs are:\n"));
  cleanup_entry *tuple = uiout_open_tuple_with_cleanup(uiout, "cp-abi-list");
  for (int i = 0; i < registered_count; i++) {
    uiout_put_text(uiout, "  ");
    uiout_put_string_field(uiout, "cp-abi", registered_abis[i]->shortname);
    // The two leading blanks and the name are padded to column 14: "auto" gives 4 + 2 = 6, so 8
    // spaces follow. A name of 12 characters or more gets none.
    int width = int(std::strlen(registered_abis[i]->shortname)) + 2;
    if (width < 14)
      uiout_put_spaces(uiout, 14 - width);
    uiout_put_string_field(uiout, "doc", registered_abis[i]->doc);
    uiout_put_text(uiout, "\n");
  }
  run_cleanups_to(tuple);
}

void set_cp_abi_command(char *arguments, int) {
  if (arguments == nullptr) {
    list_abis();
    return;
  }
  if (!cp_abi_switch(arguments))
    report_error(_("Could not find \"%s\" in ABI list"), arguments);
}

void show_cp_abi_command(char *, int) {
  uiout_put_text(uiout, _("The currently selected C++ ABI is \""));
  uiout_put_string_field(uiout, "cp-abi", selected_cp_abi.shortname);
  uiout_put_text(uiout, "\" (");
  uiout_put_string_field(uiout, "longname", selected_cp_abi.longname);
  uiout_put_text(uiout, ").\n");
}

}  // namespace

int is_constructor_name(const char *name) {
  if (selected_cp_abi.is_constructor_name == nullptr)
    missing("is_constructor_name");
  return selected_cp_abi.is_constructor_name(name);
}

int is_destructor_name(const char *name) {
  if (selected_cp_abi.is_destructor_name == nullptr)
    missing("is_destructor_name");
  return selected_cp_abi.is_destructor_name(name);
}

int is_vtable_name(const char *name) {
  if (selected_cp_abi.is_vtable_name == nullptr)
    missing("is_vtable_name");
  return selected_cp_abi.is_vtable_name(name);
}

int is_operator_name(const char *name) {
  if (selected_cp_abi.is_operator_name == nullptr)
    missing("is_operator_name");
  return selected_cp_abi.is_operator_name(name);
}

int baseclass_offset(type_node *type, int index, const char *contents, jorb_vma address) {
  if (selected_cp_abi.baseclass_offset == nullptr)
    missing("baseclass_offset");
  return selected_cp_abi.baseclass_offset(type, index, contents, address);
}

// A null operation is an ordinary answer here and in cp_value_rtti_type: the caller gets a null
// result, where the dispatchers above raise an error.
value_record *cp_virtual_fn_field_value(value_record **object, fn_field *methods, int index,
                                        type_node *class_type, int offset) {
  if (selected_cp_abi.virtual_function_value == nullptr)
    return nullptr;
  return selected_cp_abi.virtual_function_value(object, methods, index, class_type, offset);
}

type_node *cp_value_rtti_type(value_record *value, int *full, int *top, int *using_enclosing) {
  if (selected_cp_abi.runtime_type == nullptr)
    return nullptr;
  return selected_cp_abi.runtime_type(value, full, top, using_enclosing);
}

// A struct cast, which finds the base part; not a dereference of a cast
// pointer, which would ask for the run-time type again.
value_record *cp_object_as_class(type_node *class_type, value_record *object) {
  if (type_resolve_typedef(object->type) == type_resolve_typedef(class_type))
    return object;
  return value_convert_to_type(class_type, object);
}

// The table keeps the pointer itself, so the record must outlive its registration. The "auto"
// record takes one of the eight places too.
int cp_abi_register(cp_abi_record *abi) {
  if (registered_count >= CP_ABI_MAX)
    report_internal_error(__FILE_NAME__, __LINE__, "%s",
                          "Too many C++ ABIs, please increase CP_ABI_MAX");
  registered_abis[registered_count++] = abi;
  return 1;
}

cp_abi_record *cp_abi_find(const char *name) {
  for (int i = 0; i < registered_count; i++)
    if (std::strcmp(registered_abis[i]->shortname, name) == 0)
      return registered_abis[i];
  return nullptr;
}

int cp_abi_switch(const char *name) {
  cp_abi_record *abi = cp_abi_find(name);
  if (abi == nullptr)
    return 0;
  // Being a copy, the selection does not follow later changes to the registered record until it is
  // switched to again.
  selected_cp_abi = *abi;
  return 1;
}

void cp_abi_set_auto_default(const char *name) {
  cp_abi_record *abi = cp_abi_find(name);
  if (abi == nullptr)
    report_internal_error(__FILE_NAME__, __LINE__, "Cannot find C++ ABI \"%s\" to set it as auto default.",
                          name);
  automatic_cp_abi = *abi;
  automatic_cp_abi.shortname = "auto";
  automatic_longname = std::string("currently \"") + abi->shortname + "\"";
  automatic_doc = std::string("Automatically selected; currently \"") + abi->shortname + "\"";
  // The pointers are taken only after both strings have their final text, since assigning to a
  // string can move its buffer.
  automatic_cp_abi.longname = automatic_longname.c_str();
  automatic_cp_abi.doc = automatic_doc.c_str();
  // A selected "auto" is a copy that still holds the old operations and pointers into the old
  // strings, so it has to be copied again.
  if (std::strcmp(selected_cp_abi.shortname, "auto") == 0)
    cp_abi_switch("auto");
}

void cp_abi_list() { list_abis(); }

void cp_abi_register_commands() {
  // Registration comes first because the switch finds "auto" through the table; in the other order
  // the switch would fail and leave the selection as it was.
  cp_abi_register(&automatic_cp_abi);
  cp_abi_switch("auto");
  register_command("cp-abi", class_obscure, set_cp_abi_command,
                   "Set the ABI used for inspecting C++ objects.\n"
                   "\"set cp-abi\" with no arguments will list the available ABIs.",
                   &set_list);
  register_command("cp-abi", class_obscure, show_cp_abi_command,
                   "Show the ABI used for inspecting C++ objects.", &show_list);
}
