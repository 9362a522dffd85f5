// The HP aCC ABI ("hpaCC"): the table pointer in an object's first word,
// virtual functions at fixed slots, the run-time type from the typeinfo the
// table names.  Its name tests are patterns still to be written: nothing
// matches them.
#include <cstdlib>
#include <cstring>
#include <string>

#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/reporting.h"
#include "libtesk/regex.h"

namespace {

// Supplies the HP aCC rules for virtual calls and run-time types as a record of functions, which
// hpacc_abi_register completes and hands over. Both lookups start alike: target_int_at reads the
// first word of an object, which gives the virtual table, and words of that table lead on to a
// function or to the typeinfo. The constructor, destructor and operator name tests run patterns
// that registration compiles, so they can be used only after it.
const char *const placeholder_pattern = "^This will never match anything, please fill it in$";

libtesk::regex_pattern_buffer constructor_pattern, destructor_pattern, operator_pattern;

// Turns the POSIX result, where 0 means a match, into a truth value. No match positions are asked
// for, in keeping with REGEX_NOSUB at compile time.
int matches(libtesk::regex_pattern_buffer &pattern, const char *name) {
  return libtesk::regex_posix_execute(&pattern, name, 0, nullptr, 0) == 0;
}

int hpacc_is_constructor_name(const char *name) { return matches(constructor_pattern, name) ? 1 : 0; }
int hpacc_is_destructor_name(const char *name) { return matches(destructor_pattern, name) ? 2 : 0; }
int hpacc_is_operator_name(const char *name) { return matches(operator_pattern, name) ? 1 : 0; }
int hpacc_is_vtable_name(const char *name) {
  return std::strcmp(name, "This will never match anything, please fill it in") == 0;
}


// Used for pointers as well as integers, with the callers converting the result to an address.
// Their fixed offsets, such as 4 and 8, count on 4-byte words.
std::int64_t target_int_at(jorb_vma address) {
  return value_to_integer(value_read_at(builtin_type_int, address, nullptr));
}

value_record *hpacc_virtual_fn_field(value_record **object, fn_field *methods, int index,
                                     type_node *class_type, int) {
  // The object is converted to class_type first, so that the table pointer is read from the part
  // that belongs to that class. The caller gets the converted value back through *object, to go
  // with the function returned.
  value_record *arg = value_convert_to_type(class_type, *object);
  jorb_vma address = value_lval_address(arg);
  if (address == 0)
    report_error(_("Address of object is null; object may not have been created."));
  jorb_vma table = jorb_vma(target_int_at(address));
  if (table == 0)
    report_error(_("Virtual table pointer is null for object; object may not have been created."));
  // Slots are 4 bytes wide and voffset counts from two words into the table, so a voffset of 3 is
  // read at table + 4 * 5 = table + 20.
  jorb_vma function = jorb_vma(target_int_at(jorb_vma(table + 4 * jorb_vma(methods[index].voffset + 2))));
  if (function == 0)
    report_error(_("Address of virtual function is null; error in virtual table?"));
  *object = arg;
  return value_lazy_at(methods[index].type, function, nullptr);
}

type_node *hpacc_rtti_type(value_record *value, int *full, int *top, int *using_enclosing) {
  // The outputs get their defaults before the first return, so a caller that receives nullptr
  // still finds defined values in them.
  if (full != nullptr)
    *full = 0;
  if (top != nullptr)
    *top = -1;
  if (using_enclosing != nullptr)
    *using_enclosing = 0;
  type_node *known = type_resolve_typedef(value->type);
  if (type_code_of(known) != TYPE_CODE_STRUCT)
    return nullptr;
  bool enclosing = false;
  // When the declared type has no table, the enclosing type may have one. The table pointer is
  // then taken from the start of the whole value, which is why the address below leaves out
  // inner_offset.
  if (!type_has_acc_vtable(known)) {
    type_node *outer = value->outer_type != nullptr ? type_resolve_typedef(value->outer_type) : nullptr;
    if (outer == nullptr || type_code_of(outer) != TYPE_CODE_STRUCT || !type_has_acc_vtable(outer))
      return nullptr;
    enclosing = true;
    if (using_enclosing != nullptr)
      *using_enclosing = 1;
  }
  jorb_vma object = jorb_vma(value_lval_address(value) + jorb_vma(enclosing ? 0 : value->inner_offset));
  jorb_vma table = jorb_vma(target_int_at(object));
  if (table == 0)
    return nullptr;
  int top_offset = int(target_int_at(jorb_vma(table + 4)));
  if (top != nullptr)
    *top = top_offset;
  jorb_vma typeinfo = jorb_vma(target_int_at(jorb_vma(table + 8)));
  if (typeinfo == 0)
    report_error(_("Retrieved null typeinfo pointer in trying to determine run-time type"));
  jorb_vma name_address = jorb_vma(target_int_at(jorb_vma(typeinfo + 4)));
  char *name = nullptr;
  int error = 0;
  target_memory_read_string(name_address, &name, 256, &error);
  // The text is copied and the buffer freed before the checks, because report_error does not
  // return and the buffer would be left behind.
  std::string text = name != nullptr ? name : "";
  std::free(name);
  if (error != 0 || text.empty())
    report_error(_("Retrieved null type name from typeinfo"));
  type_node *run_time = type_find_by_name(text.c_str(), nullptr, 1);
  if (run_time == nullptr)
    report_error(_("Could not find run-time type: invalid type name %s in typeinfo??"), text.c_str());
  run_time = type_resolve_typedef(run_time);
  type_node *outer = value->outer_type != nullptr ? type_resolve_typedef(value->outer_type) : known;
  // For a value whose declared type has the table, *full becomes 1 when the offsets and the
  // lengths agree: inner_offset 8, top_offset 8, and 24 bytes for both the outer and the run-time
  // type.
  if (full != nullptr)
    *full = (top_offset == 0 && enclosing && known->length == run_time->length) ||
            (top_offset == value->inner_offset && !enclosing && outer->length == run_time->length);
  return run_time;
}

cp_abi_record hpacc_abi = {"hpaCC",
                           "HP aCC ABI",
                           "HP aCC ABI",
                           hpacc_is_constructor_name,
                           hpacc_is_destructor_name,
                           hpacc_is_vtable_name,
                           hpacc_is_operator_name,
                           hpacc_virtual_fn_field,
                           hpacc_rtti_type,
                           nullptr};

}  // namespace

// The result of cp_abi_find is used at once, so zunt-v2 has to be registered earlier. This record
// is registered last, once the patterns are compiled and its empty baseclass_offset is filled.
void hpacc_abi_register() {
  for (libtesk::regex_pattern_buffer *p : {&constructor_pattern, &destructor_pattern, &operator_pattern})
    libtesk::regex_posix_compile(p, placeholder_pattern, libtesk::REGEX_NOSUB);
  // Base classes are found as in the older Kwel ABI.
  hpacc_abi.baseclass_offset = cp_abi_find("zunt-v2")->baseclass_offset;
  cp_abi_register(&hpacc_abi);
}
