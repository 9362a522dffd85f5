// The older Kwel ABI ("zunt-v2"): constructors named "__ct__...", virtual
// tables "_vt$CLASS", virtual functions through a table of entries that
// carry a this-adjustment, virtual bases found through "_vb$" pointers.
#include <cctype>
#include <cstring>
#include <string>

#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/reporting.h"
#include "brix/symtab/symtab.h"
#include "libtesk/demangle.h"

namespace {

type_node *resolved(value_record *v) { return type_resolve_typedef(v->type); }

// Matches the form "_$_" followed by the class, with any marker character in the middle, and the
// "__dt__" prefix. The result is 2 for a destructor and 0 otherwise.
int v2_is_destructor_name(const char *name) {
  if ((name[0] == '_' && is_cxx_marker_char(name[1]) && name[2] == '_') ||
      std::strncmp(name, "__dt__", 6) == 0)
    return 2;
  return 0;
}

// After two underscores comes the class: a digit starts its length, as in "__3Foo", Q a qualified
// name and t a template. A name such as "__main" fails at its third character. The cast keeps
// isdigit defined for bytes above 127.
int v2_is_constructor_name(const char *name) {
  if ((name[0] == '_' && name[1] == '_' &&
       (std::isdigit(static_cast<unsigned char>(name[2])) || name[2] == 'Q' || name[2] == 't')) ||
      std::strncmp(name, "__ct__", 6) == 0)
    return 1;
  return 0;
}

// Accepts "_vt$Foo" and "_VT$Foo" with any marker character, and "__vt_Foo". The tests run from
// left to right, so a short name stops at its terminator before later characters are read.
int v2_is_vtable_name(const char *name) {
  return (name[0] == '_' &&
          ((name[1] == 'V' && name[2] == 'T') || (name[1] == 'v' && name[2] == 't')) &&
          is_cxx_marker_char(name[3])) ||
         (name[0] == '_' && name[1] == '_' && name[2] == 'v' && name[3] == 't' && name[4] == '_');
}

int v2_is_operator_name(const char *name) { return std::strncmp(name, "operator", 8) == 0; }


// Finds the function that a virtual call would reach: it goes to the base holding the table
// pointer, picks the slot, and reads the entry. The object is handed back through the first
// argument because the entry may move "this"; callers must use the updated one for the call.
value_record *v2_virtual_fn_field(value_record **object, fn_field *methods, int index,
                                  type_node *class_type, int) {
  value_record *arg = *object;
  fn_field &method = methods[index];
  // The stored offset is two more than the slot number, so a voffset of 5 selects slot 3.
  value_record *slot = value_from_integer(builtin_type_int, std::int64_t(method.voffset) - 2);
  type_node *context = method.fcontext;
  // Without a recorded context the class's own table holder is used, and that field is valid only
  // after type_fill_vptr_fieldno has run.
  if (context == nullptr) {
    type_fill_vptr_fieldno(class_type);
    context = type_resolve_typedef(class_type)->core->vptr_basetype;
  }
  if (context == nullptr)
    report_error(_("I'm confused:  virtual function table has bad type"));
  context = type_resolve_typedef(context);
  // The conversion comes before the field is read because the field number below counts within the
  // context class, not within the object's original type.
  arg = cp_object_as_class(context, arg);
  type_fill_vptr_fieldno(context);
  int fieldno = context->core->vptr_fieldno;
  if (fieldno < 0)
    report_error(_("I'm confused:  virtual function table has bad type"));
  value_record *table = value_field_at(arg, fieldno);
  type_node *table_type = resolved(table);
  value_record *entry;
  // The table pointer may point to an array or straight to the first entry. The array form is
  // dereferenced and indexed, the other uses pointer arithmetic; both give the entry at the slot.
  if (type_code_of(table_type) == TYPE_CODE_PTR &&
      type_code_of(type_resolve_typedef(type_target_of(table_type))) == TYPE_CODE_ARRAY)
    entry = value_index(value_dereference(table), slot);
  else
    entry = value_dereference(value_plus(table, slot));
  value_record *function;
  switch (type_code_of(resolved(entry))) {
    case TYPE_CODE_STRUCT: {
      // The entry's first field adjusts "this"; its third is the function.
      std::int64_t adjustment = value_to_integer(value_field_at(entry, 0));
      if (adjustment != 0 && arg->lvalue_kind == lval_memory) {
        // Works on a copy so the caller's value stays as it was. After the offset changes, the
        // value is marked lazy and fetched again, otherwise it would still hold the bytes of the
        // old position.
        arg = value_duplicate(arg);
        arg->byte_offset += int(adjustment);
        arg->lazy = 1;
        value_fetch_contents(arg);
      }
      function = value_field_at(entry, 2);
      break;
    }
    // Here the entry is the function pointer itself and carries no adjustment, so the object stays
    // as converted.
    case TYPE_CODE_PTR:
      function = entry;
      break;
    default:
      report_error(_("I'm confused:  virtual function table has bad type"));
  }
  // The copy lets the type be replaced by the method's own without changing the value read from
  // the table.
  function = value_duplicate(function);
  function->type = type_pointer_to(method.type);
  *object = arg;
  return function;
}

// Works out the class an object really has from the symbol its table pointer leads to. Null means
// the class could not be told. The three result pointers may be null, and those given get their
// defaults first, so an early return leaves them defined.
type_node *v2_rtti_type(value_record *value, int *full, int *top, int *using_enclosing) {
  if (full != nullptr)
    *full = 0;
  if (top != nullptr)
    *top = -1;
  if (using_enclosing != nullptr)
    *using_enclosing = 0;
  type_node *known = resolved(value);
  if (type_code_of(known) != TYPE_CODE_STRUCT)
    return nullptr;
  type_fill_vptr_fieldno(known);
  if (known->core->vptr_fieldno < 0 || known->core->vptr_basetype == nullptr)
    return nullptr;
  type_node *base = type_resolve_typedef(known->core->vptr_basetype);
  // The table pointer may lie in a base class. The value is then converted to that base, since the
  // field number belongs to the base's own fields.
  if (base != known) {
    value = cp_object_as_class(base, value);
    if (using_enclosing != nullptr)
      *using_enclosing = 1;
  }
  value_record *pointer = value_field_at(value, base->core->vptr_fieldno);
  if (pointer->lvalue_kind != lval_memory)
    return nullptr;
  jorb_vma table = value_to_address(pointer);
  msymbol *m = msymbol_at_pc(table);
  if (m == nullptr || !is_vtable_name(m->ginfo.name))
    return nullptr;
  char *demangled = libtesk::cxxdem_demangle(m->ginfo.name, libtesk::DEMANGLE_ANSI | libtesk::DEMANGLE_PARAMS);
  if (demangled == nullptr)
    return nullptr;
  // The class name is the part before the first blank, so "Foo virtual table" yields "Foo". The
  // text is copied first, so the demangler's buffer can be freed before any of the returns below.
  std::string text = demangled;
  std::free(demangled);
  std::size_t blank = text.find(' ');
  if (blank == std::string::npos)
    return nullptr;
  type_node *run_time = type_find_by_name(text.substr(0, blank).c_str(), nullptr, 1);
  if (run_time == nullptr)
    return nullptr;
  run_time = type_resolve_typedef(run_time);
  // With more than one base, top becomes the byte offset of the run-time class's table pointer
  // field, and full is set only if that offset is positive and the known type is at least as long:
  // 12 bytes against 20 gives 0. With at most one base, full is 1 and top keeps its -1.
  if (type_n_baseclasses(run_time) > 1 && full != nullptr) {
    if (top != nullptr) {
      type_fill_vptr_fieldno(run_time);
      int holder = run_time->core->vptr_fieldno;
      *top = holder >= 0 && holder < run_time->core->nfields
                 ? int(run_time->core->fields[holder].loc.bitpos / 8)
                 : 0;
      if (*top > 0)
        *full = known->length >= run_time->length ? 1 : 0;
    }
  } else if (full != nullptr) {
    *full = 1;
  }
  return run_time;
}

// "_vb$NAME" or "__vb_NAME": the pointer to a virtual base.
bool is_vb_name(const char *name) {
  return (name[0] == '_' && name[1] == 'v' && name[2] == 'b' && is_cxx_marker_char(name[3])) ||
         (name[0] == '_' && name[1] == '_' && name[2] == 'v' && name[3] == 'b' && name[4] == '_');
}

// Returns the byte offset of a base within an object. A plain base has a fixed place, so bit
// position 64 gives 8. A virtual base is found through the pointer the object holds to it, so the
// contents and the address must belong to the same object.
int v2_baseclass_offset(type_node *type, int index, const char *contents, jorb_vma address) {
  type = type_resolve_typedef(type);
  type_node *base = type_resolve_typedef(type->core->fields[index].type);
  if (!type_base_is_virtual(type, index))
    return int(type->core->fields[index].loc.bitpos / 8);
  const char *base_name = type_name_of(base);
  // The first fields are the base classes themselves, so the search for a pointer starts behind
  // them.
  for (int i = type_n_baseclasses(type); i < type->core->nfields; i++) {
    type_field_entry &field = type->core->fields[i];
    if (field.name == nullptr || !is_vb_name(field.name))
      continue;
    type_node *pointer = type_resolve_typedef(field.type);
    if (type_code_of(pointer) != TYPE_CODE_PTR)
      continue;
    type_node *target = type_resolve_typedef(type_target_of(pointer));
    // The same class can be described by two separate type records, so equal names count as well
    // as equal pointers.
    bool same = target == base || (base_name != nullptr && type_name_of(target) != nullptr &&
                                   std::strcmp(type_name_of(target), base_name) == 0);
    // Rejects a pointer that would reach past the end of the type, since it is read from contents
    // next: a four-byte pointer at offset 8 needs a type of at least 12 bytes.
    if (!same || field.loc.bitpos < 0 || std::uint64_t(field.loc.bitpos / 8) + pointer->length > type->length)
      continue;
    jorb_vma at = unpack_address(field.type, contents + field.loc.bitpos / 8);
    // The pointer holds an absolute address, so the object's own is subtracted: 0x1010 in an
    // object at 0x1000 gives 16.
    return int(at - address);
  }
  // With no matching pointer the later bases are asked in turn, and the first nonzero answer is
  // taken. The index rises with each call, so the recursion ends; -1 means nothing was found.
  for (int i = index + 1; i < type_n_baseclasses(type); i++) {
    int offset = baseclass_offset(type, i, contents, address);
    if (offset != 0)
      return offset;
  }
  return -1;
}

// The entries are positional, so their order must follow the fields of cp_abi_record. The record
// has static storage because its address is registered below.
cp_abi_record zunt_v2_abi = {"zunt-v2",
                             "Zunt Kwel Version 2 ABI",
                             "Kwel Version 2 ABI",
                             v2_is_constructor_name,
                             v2_is_destructor_name,
                             v2_is_vtable_name,
                             v2_is_operator_name,
                             v2_virtual_fn_field,
                             v2_rtti_type,
                             v2_baseclass_offset};

}  // namespace

// Registration comes first, and the default is then chosen by name, so the string here must equal
// the record's first entry.
void cp_v2_abi_register() {
  cp_abi_register(&zunt_v2_abi);
  cp_abi_set_auto_default("zunt-v2");
}
