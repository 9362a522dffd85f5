// Looking inside structures, unions and C++ classes by name: data members
// (through anonymous unions and base classes), methods with argument
// matching, destructors, member pointers, "this", run-time types and C++
// overload resolution.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brix/cli/settings.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"
#include "libtesk/demangle.h"

// Finds a named member of a class object in the debugged program and gives a value for it, or
// picks the method or function a call should reach. The searches try a class's own entries first
// and then recurse into its bases; a virtual base is located through the object's own bytes. Calls
// are matched in one of two ways: typecmp accepts the first method that fits during a search,
// while find_overload_match scores each candidate and keeps the one with the lowest penalties.
// report_error does not come back, so code after a check relies on what was checked; a search that
// may go on elsewhere answers nullptr instead.
int overload_resolution = 1;

namespace {

// Type codes are tested on the resolved type, because a typedef would hide the structure or
// pointer behind it.
type_node *resolved(value_record *v) { return type_resolve_typedef(v->type); }

// A null name on either side matches nothing, so the searches can pass the names of unnamed fields
// without a check of their own.
bool names_match(const char *a, const char *b) {
  // The comparison answers 0 for equal names, as strcmp does.
  return a != nullptr && b != nullptr && names_equal_ignoring_spaces(a, b) == 0;
}

// The operator spellings of old-style mangled names become their
// demangled form before the comparison.
std::string group_name_for_compare(const char *name) {
  // The prefixes are a cheap filter, so an ordinary method such as "open" passes it too. It comes
  // back unchanged if both attempts at demangling fail.
  if (std::strncmp(name, "__", 2) == 0 || std::strncmp(name, "op", 2) == 0 ||
      std::strncmp(name, "type", 4) == 0) {
    // The returned string copies this buffer, so the text outlives the call. The ANSI spelling is
    // tried first, the one without flags after it.
    char text[256];
    if (libtesk::cxxdem_opname_to_text(name, text, sizeof text, libtesk::DEMANGLE_ANSI) ||
        libtesk::cxxdem_opname_to_text(name, text, sizeof text, 0))
      return text;
  }
  return name;
}

// The result counts from the part of TYPE at OFFSET, not from the start of OBJECT, which is why
// base_part adds the two. The same spot is handed on twice, as bytes in the fetched copy and as an
// address in the target, since the answer depends on the object's run-time contents.
int virtual_base_offset(value_record *object, type_node *type, int index, int offset) {
  const unsigned char *contents = value_contents(object);
  const char *bytes = reinterpret_cast<const char *>(contents + object->inner_offset + offset);
  jorb_vma address = jorb_vma(value_lval_address(object) + jorb_vma(object->inner_offset + offset));
  // The two lookups signal failure differently: this one through its return value, with the offset
  // in a separate variable, the other through the offset itself.
  if (type_has_acc_vtable(type)) {
    int base = 0;
    if (!virtual_base_offset_runtime(type, index, bytes, address, &base))
      report_error(_("Virtual base class offset not found in vtable"));
    return base;
  }
  // Here -1 is the failure mark and cannot stand for a real offset.
  int base = baseclass_offset(type, index, bytes, address);
  if (base == -1)
    report_error(_("virtual baseclass botch"));
  return base;
}

// The part of OBJECT that is the base class INDEX of TYPE at OFFSET.
value_record *base_part(value_record *object, type_node *type, int index, int offset, int base_offset) {
  type_node *base_type = type->core->fields[index].type;
  // TOTAL counts from object->inner_offset. With inner_offset 8, OFFSET 0 and BASE_OFFSET 16, the
  // base starts 24 bytes into the object's contents.
  int total = offset + base_offset;
  // A base outside the length of TYPE is not taken from the bytes at hand but read from target
  // memory at its own address. The negative test comes first because the unsigned cast would turn
  // a negative total into a huge one.
  if (total < 0 || unsigned(total) >= type->length) {
    value_record *v =
        value_read_at(base_type, jorb_vma(value_lval_address(object) + jorb_vma(object->inner_offset + total)),
                      object->obj_section);
    return v;
  }
  // Inside that range the part is a second view of the same outer object: the whole outer type is
  // allocated, and just the visible type and inner_offset change. Run-time type lookups can
  // therefore still see the enclosing object.
  value_record *v = value_allocate(object->outer_type);
  v->type = base_type;
  // A lazy object has no contents yet, so the part is left lazy as well and nothing is copied.
  // Otherwise the copy is held to the smaller of the two buffers.
  if (object->lazy)
    v->lazy = 1;
  else
    std::memcpy(v->contents, object->contents, std::min(v->contents_size, object->contents_size));
  // The location is carried over so that the part still has an address in the target;
  // value_lval_address on it is needed again when a virtual base lies further down.
  v->lvalue_kind = object->lvalue_kind;
  v->place = object->place;
  v->byte_offset = object->byte_offset;
  v->inner_offset = object->inner_offset + total;
  v->obj_section = object->obj_section;
  return v;
}

// Types without C++ data give nullptr. Callers loop over type_nfn_fields or have already found a
// method, so they do not index a null list.
fn_fieldlist *method_groups(type_node *type) {
  cxx_stuff *cp = type_cxx(type);
  return cp != nullptr ? cp->fn_fieldlists : nullptr;
}

}  // namespace

// The aCC table the object's first word points at holds the offsets of
// the virtual bases just below its start: one word for each step along
// the chain of primary bases, then one per virtual base that is not one
// of a primary base's, in the order of the class's virtual-base list.
bool virtual_base_offset_runtime(type_node *type, int index, const char *bytes, jorb_vma address,
                                 int *offset) {
  (void)address;
  // OFFSET is written just before the one return of true; after a false result the caller's value
  // is as it was.
  type = type_resolve_typedef(type);
  if (index < 0 || index >= type_n_baseclasses(type))
    return false;
  // INDEX numbers the base among all direct bases, while the table needs its place among the
  // virtual bases left after the primary bases' own. A negative position means this table has no
  // word for it.
  int position = type_virtual_base_index_skip_primaries(type->core->fields[index].type, type);
  if (position < 0)
    return false;
  // Pointers and table words are taken as 4 bytes wide here, which ties this routine to a 32-bit
  // target. A zero table pointer is treated as no table at all, as in an object not yet
  // constructed.
  jorb_vma table = jorb_vma(bytes_to_unsigned(reinterpret_cast<const unsigned char *>(bytes), 4));
  if (table == 0)
    return false;
  // The words lie below the table start, hence the subtraction and the extra 1. With the table at
  // 0x1000, a chain depth of 1 and position 0, the slot is 0x1000 - 4 * 2 = 0xff8.
  jorb_vma slot = table - 4 * jorb_vma(type_primary_chain_depth(type) + position + 1);
  // The word is signed and is widened through a 32-bit integer, so 0xfffffff8 becomes -8 and not a
  // large positive offset.
  unsigned char word[4];
  if (target_memory_read(slot, word, 4) != 0)
    return false;
  *offset = int(std::int32_t(std::uint32_t(bytes_to_unsigned(word, 4))));
  return true;
}

// OFFSET is where TYPE starts within OBJECT, in bytes, and grows as the search goes down into
// members and bases. With looking_for_base set, NAME is compared with the names of base classes
// and data members are skipped. nullptr means not found, which lets the callers go on to methods
// or other bases; the first hit wins, with no check for a second one.
value_record *struct_field_search(const char *name, value_record *object, int offset,
                                  type_node *type, int looking_for_base) {
  type = type_resolve_typedef(type);
  int bases = type_n_baseclasses(type);
  if (!looking_for_base) {
    // The first entries of the field list are the base classes, so the data members start at index
    // BASES.
    for (int i = type->core->nfields - 1; i >= bases; i--) {
      type_field_entry &field = type->core->fields[i];
      if (names_match(field.name, name)) {
        // A static member has no place in the object, so neither OBJECT nor OFFSET takes part in
        // finding its value.
        if (field.static_kind != FIELD_NOT_STATIC) {
          value_record *v = value_of_static_member(type, i);
          if (v == nullptr)
            report_error(_("field %s is nonexistent or has been optimised out"), name);
          return v;
        }
        value_record *v = value_field_extract(object, offset, i, type);
        if (v == nullptr)
          report_error(_("there is no field named %s"), name);
        return v;
      }
      type_node *field_type = type_resolve_typedef(field.type);
      int code = type_code_of(field_type);
      // A member without a name lets its own members be reached as if they belonged to the
      // enclosing type. A union member called "else" is treated the same way.
      bool anonymous = field.name == nullptr || field.name[0] == '\0' ||
                       (type_code_of(type) == TYPE_CODE_UNION && std::strcmp(field.name, "else") == 0);
      if (anonymous && (code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION)) {
        // An anonymous structure's fields count from its own start, so its position is added: at
        // bit 64 in a type at offset 16, the search goes on at 16 + 8 = 24. For a union this holds
        // if its first field is at bit 0; otherwise the fields are taken to count from the
        // enclosing type already, and adding the position would count it twice.
        int new_offset = offset;
        if (code == TYPE_CODE_STRUCT ||
            (field_type->core->nfields > 0 && field_type->core->fields[0].loc.bitpos == 0))
          new_offset += int(field.loc.bitpos / 8);
        if (value_record *v = struct_field_search(name, object, new_offset, field_type, 0))
          return v;
      }
    }
  }
  for (int i = 0; i < bases; i++) {
    type_field_entry &field = type->core->fields[i];
    type_node *base_type = type_resolve_typedef(field.type);
    bool found = looking_for_base && names_match(type_name_of(base_type), name);
    if (type_base_is_virtual(type, i)) {
      // The field entry's bit position is not used for a virtual base, because its place depends
      // on the complete object. The part carries the whole displacement in its inner_offset, so
      // the search below it restarts at offset 0.
      int base_offset = virtual_base_offset(object, type, i, offset);
      value_record *part = base_part(object, type, i, offset, base_offset);
      if (found)
        return part;
      if (value_record *v = struct_field_search(name, part, 0, base_type, looking_for_base))
        return v;
    } else if (found) {
      // An ordinary base sits at a fixed position and is extracted like a field, by its index in
      // the same list.
      return value_field_extract(object, offset, i, type);
    } else if (value_record *v = struct_field_search(name, object, offset + int(field.loc.bitpos / 8),
                                                     base_type, looking_for_base)) {
      return v;
    }
  }
  return nullptr;
}

// Three answers are possible: a method value, nullptr when the name is unknown, and
// METHOD_NAME_MATCHED when the name exists but no method takes these arguments. The last lets
// value_struct_elt report unsuitable arguments instead of a missing member. ARGS is
// null-terminated, with the object itself in args[0]. On success *OBJECT may have become the
// virtual base part that holds the method.
value_record *struct_method_search(const char *name, value_record **object, value_record **args,
                                   int offset, int *static_flag, type_node *type) {
  type = type_resolve_typedef(type);
  bool matched = false;
  fn_fieldlist *groups = method_groups(type);
  for (int g = type_nfn_fields(type) - 1; g >= 0; g--) {
    fn_fieldlist &group = groups[g];
    if (!names_match(group_name_for_compare(group.name).c_str(), name))
      continue;
    matched = true;
    // Stub methods are completed before their types are read, as the argument count and parameter
    // list below come from those types.
    type_complete_stub_method(type, g);
    // Without arguments there is nothing to choose by, so a group is accepted just when it holds a
    // single method.
    if (args == nullptr) {
      if (group.length > 1)
        report_error(_("cannot resolve overloaded method `%s': no arguments supplied"), name);
      return value_of_method(object, group.methods, 0, type, offset);
    }
    for (int m = group.length - 1; m >= 0; m--) {
      fn_field &method = group.methods[m];
      type_node *mt = method.type;
      int varargs = (type_flags_of(mt) & TYPE_FLAG_VARARGS) != 0;
      // A voffset of 1 marks a static method, above 1 a virtual one. typecmp needs to know about
      // static ones because they have no parameter for args[0].
      if (typecmp(method.voffset == 1, varargs, mt->core->nfields, mt->core->fields, args) == 0) {
        // A virtual method is looked up through the object, so an override in a derived class is
        // found. If that gives nothing, the method as declared is used.
        if (method.voffset > 1) {
          if (value_record *v = cp_virtual_fn_field_value(object, group.methods, m, type, offset))
            return v;
        }
        if (method.voffset == 1 && static_flag != nullptr)
          *static_flag = 1;
        return value_of_method(object, group.methods, m, type, offset);
      }
    }
  }
  // Bases are searched even after a name matched here without fitting arguments, so a base's
  // method of the same name can still be chosen.
  for (int i = type_n_baseclasses(type) - 1; i >= 0; i--) {
    type_node *base_type = type_resolve_typedef(type->core->fields[i].type);
    value_record *v;
    if (type_base_is_virtual(type, i)) {
      int base_offset = virtual_base_offset(*object, type, i, offset);
      // The search works on a separate variable, and *OBJECT is replaced only after a hit; a
      // failed attempt must not leave the caller with a base part for the next base.
      value_record *part = base_part(*object, type, i, offset, base_offset);
      v = struct_method_search(name, &part, args, 0, static_flag, base_type);
      if (v != nullptr && v != METHOD_NAME_MATCHED)
        *object = part;
    } else {
      v = struct_method_search(name, object, args, offset + int(type->core->fields[i].loc.bitpos / 8),
                               static_flag, base_type);
    }
    // The marker is not null, so it has to be tested before the null check; otherwise it would be
    // returned as if it were a method.
    if (v == METHOD_NAME_MATCHED)
      matched = true;
    else if (v != nullptr)
      return v;
  }
  return matched ? METHOD_NAME_MATCHED : nullptr;
}

// A null ARGS asks for a member's value, a non-null one for something to call. *OBJECT comes back
// as the structure itself, with pointers and references followed, and a method found in a virtual
// base narrows it further.
value_record *value_struct_elt(value_record **object, value_record **args, const char *name,
                               int *static_flag, const char *kind) {
  value_record *v = value_coerce_array(value_coerce_ref(*object));
  // Several levels are followed, so a pointer to a pointer to a structure works too. A function is
  // left alone, since coercing it would turn it back into a pointer and the loop would not end.
  while (type_code_of(resolved(v)) == TYPE_CODE_PTR || type_code_of(resolved(v)) == TYPE_CODE_REF) {
    v = value_dereference(v);
    if (type_code_of(resolved(v)) != TYPE_CODE_FUNC)
      v = value_coerce_array(v);
  }
  *object = v;
  type_node *type = resolved(v);
  if (type_code_of(type) == TYPE_CODE_MEMBER)
    report_error(_("not implemented: member type in value_struct_elt"));
  if (type_code_of(type) != TYPE_CODE_STRUCT && type_code_of(type) != TYPE_CODE_UNION)
    report_error(_("Attempt to extract a component of a value that is not a %s."), kind);
  if (static_flag != nullptr)
    *static_flag = 0;
  if (args == nullptr) {
    // For a plain value, data members go before methods. With arguments the order is reversed
    // further down.
    if (value_record *field = struct_field_search(name, *object, 0, type, 0))
      return field;
    if (name[0] == '~')
      report_error(_("Cannot get value of destructor"));
    value_record *method = struct_method_search(name, object, nullptr, 0, static_flag, type);
    if (method == METHOD_NAME_MATCHED)
      report_error(_("Cannot take address of a method"));
    if (method == nullptr) {
      if (type_nfn_fields(type) > 0)
        report_error(_("There is no member or method named %s."), name);
      report_error(_("There is no member named %s."), name);
    }
    return method;
  }
  // This answers 0 for names that do not begin with "~" and raises an error for a destructor of
  // another class, so past this block the name is an ordinary one.
  if (destructor_name_matches(name, type)) {
    // args[0] is the object, so a destructor call has its terminator in args[1].
    if (args[1] != nullptr)
      report_error(_("destructor should not have any argument"));
    int list_index = 0, overload_index = 0;
    if (!type_find_destructor(type, &list_index, &overload_index))
      report_error(_("could not find destructor function named %s."), name);
    value_record *d = value_of_method(object, method_groups(type)[list_index].methods, overload_index,
                                      type, 0);
    if (d == nullptr)
      report_error(_("could not find destructor function named %s."), name);
    return d;
  }
  value_record *method = struct_method_search(name, object, args, 0, static_flag, type);
  if (method == METHOD_NAME_MATCHED)
    report_error(_("One of the arguments you tried to pass to %s could not be converted to what "
                   "the function wants."),
                 name);
  // The name may still be a data member holding a pointer to a function, which can be called as
  // well.
  if (method == nullptr)
    method = struct_field_search(name, *object, 0, type, 0);
  if (method == nullptr)
    report_error(_("Structure has no component named %s."), name);
  return method;
}

// Finds data members alone. A value that is no structure or union, or has no such member, gives
// nullptr rather than an error, though struct_field_search can still raise one for a static member
// without a value.
value_record *value_data_member(value_record *object, const char *name) {
  value_record *v = value_coerce_ref(object);
  while (type_code_of(resolved(v)) == TYPE_CODE_PTR || type_code_of(resolved(v)) == TYPE_CODE_REF)
    v = value_dereference(v);
  type_node *type = resolved(v);
  if (type_code_of(type) != TYPE_CODE_STRUCT && type_code_of(type) != TYPE_CODE_UNION)
    return nullptr;
  return struct_field_search(name, v, 0, type, 0);
}

// Returns 0 when the arguments fit, otherwise the position, counted from 1, of the first one that
// does not. For parameters (this, int) and arguments (object, int, null) the loop ends at i = 2,
// where the terminator gives 0; one more argument gives 3, unless VARARGS is set. Arguments passed
// by reference are replaced in ARGS, so the caller's list is changed.
int typecmp(int static_flag, int varargs, int param_count, const type_field_entry *params,
            value_record **args) {
  if (args == nullptr)
    report_internal_error(__FILE_NAME__, __LINE__, "%s", "typecmp: no argument list");
  // A static method declares no parameter for the object, so args[0] is skipped while the
  // parameters still start at 0.
  int i = static_flag ? 1 : 0;
  int p = 0;
  for (; p < param_count; p++, i++) {
    type_node *param = type_resolve_typedef(params[p].type);
    // A void parameter closes the list, as in f(void), and the check after the loop then requires
    // that no argument is left.
    if (type_code_of(param) == TYPE_CODE_VOID)
      break;
    if (args[i] == nullptr)
      return i + 1;
    type_node *arg = resolved(args[i]);
    if (type_code_of(param) == TYPE_CODE_REF &&
        type_code_of(type_resolve_typedef(type_target_of(param))) == type_code_of(arg)) {
      // A reference is passed as an address, so the argument is converted here, ready for the
      // call. An array becomes a pointer to its first element.
      args[i] = type_code_of(arg) == TYPE_CODE_ARRAY ? value_array_to_pointer(args[i])
                                                     : value_address_of(args[i]);
      continue;
    }
    type_node *t1 = param, *t2 = arg;
    // Pointers and references are stripped from both sides, and arrays from the argument, and just
    // the type codes at the bottom are compared. An int therefore fits an int * parameter, and
    // pointers to two different structures agree.
    while (type_code_of(t1) == TYPE_CODE_REF || type_code_of(t1) == TYPE_CODE_PTR)
      t1 = type_resolve_typedef(type_target_of(t1));
    while (type_code_of(t2) == TYPE_CODE_ARRAY || type_code_of(t2) == TYPE_CODE_PTR ||
           type_code_of(t2) == TYPE_CODE_REF)
      t2 = type_resolve_typedef(type_target_of(t2));
    if (type_code_of(t1) == type_code_of(t2))
      continue;
    // When the bottoms differ, equal outer codes are still enough: a pointer to int is taken for a
    // pointer to a structure. An argument is refused when both comparisons fail.
    if (type_code_of(param) != type_code_of(arg))
      return i + 1;
  }
  if (varargs || args[i] == nullptr)
    return 0;
  return i + 1;
}

// There are three outcomes: 0 for a name without "~", 1 for this class's destructor, and an error
// for any other. Callers therefore cannot use it to test one class after another.
int destructor_name_matches(const char *name, type_node *type) {
  if (name[0] != '~')
    return 0;
  const char *class_name = type_name_of(type_resolve_typedef(type));
  if (class_name == nullptr)
    class_name = "";
  // Template arguments are cut off before the comparison. For class "Stack<int>" the length is 5,
  // so "~Stack" matches.
  std::size_t length = std::strcspn(class_name, "<");
  if (std::strlen(name + 1) == length && std::strncmp(name + 1, class_name, length) == 0)
    return 1;
  report_error(_("name of destructor must equal name of class"));
}

namespace {

// Works on types alone and reads nothing from the object, so virtual bases need no special path.
// Own data members come first, then the destructor, the methods and the bases, though the order
// cannot change a yes or no answer.
bool type_has_field(type_node *type, const char *name) {
  type = type_resolve_typedef(type);
  if (type_code_of(type) == TYPE_CODE_MEMBER)
    report_error(_("not implemented: member type in check_field"));
  if (type_code_of(type) != TYPE_CODE_STRUCT && type_code_of(type) != TYPE_CODE_UNION)
    report_error(_("Internal error: `this' is not an aggregate"));
  int bases = type_n_baseclasses(type);
  for (int i = type->core->nfields - 1; i >= bases; i--)
    if (names_match(type->core->fields[i].name, name))
      return true;
  if (name[0] == '~') {
    const char *class_name = type_name_of(type);
    if (class_name != nullptr && std::strcmp(name + 1, class_name) == 0)
      return true;
  }
  fn_fieldlist *groups = method_groups(type);
  for (int g = type_nfn_fields(type) - 1; g >= 0; g--)
    if (names_match(groups[g].name, name))
      return true;
  for (int i = bases - 1; i >= 0; i--)
    if (type_has_field(type->core->fields[i].type, name))
      return true;
  return false;
}

}  // namespace

int check_field(value_record *this_value, const char *name) {
  type_node *type = resolved(value_coerce_array(value_coerce_ref(this_value)));
  // Pointers are followed through their target types, not by dereferencing values.
  while (type_code_of(type) == TYPE_CODE_PTR || type_code_of(type) == TYPE_CODE_REF)
    type = type_resolve_typedef(type_target_of(type));
  return type_has_field(type, name);
}

// --- Overload resolution -----------------------------------------------------------------

int integer_names_match(const char *a, const char *b) {
  for (const char *word : {"short", "long", "char"}) {
    if (std::strstr(a, word) != nullptr)
      return std::strstr(b, word) != nullptr;
    if (std::strstr(b, word) != nullptr)
      return 0;
  }
  return 1;
}

// Scores how badly an argument fits a parameter: 0 for the same type, 1 for a promotion, 2 for a
// standard conversion, 10 for a pointer passed as an integer and 100 for no conversion at all.
// Each reference passed through adds 2, so an int given to an int & scores 2 and a hopeless pair
// behind a reference 102. Callers must therefore test for 100 or more, not for 100 itself.
int overload_badness_one(type_node *param, type_node *arg) {
  param = type_resolve_typedef(param);
  arg = type_resolve_typedef(arg);
  if (param == arg)
    return 0;
  // The same type can be described by more than one node, for instance in two object files, so
  // equal names also count as identical.
  if (type_name_of(param) != nullptr && type_name_of(arg) != nullptr &&
      std::strcmp(type_name_of(param), type_name_of(arg)) == 0)
    return 0;
  if (overload_debug_level)
    print_paged("------ Arg is %s [%d], parm is %s [%d]\n",
                type_name_of(arg) != nullptr ? type_name_of(arg) : "", type_code_of(arg),
                type_name_of(param) != nullptr ? type_name_of(param) : "", type_code_of(param));
  int pc = type_code_of(param), ac = type_code_of(arg);
  if (ac == TYPE_CODE_REF)
    return overload_badness_one(param, type_target_of(arg)) + 2;
  if (pc == TYPE_CODE_REF)
    return overload_badness_one(type_target_of(param), arg) + 2;
  auto integral_like = [](int c) {
    return c == TYPE_CODE_ENUM || c == TYPE_CODE_INT || c == TYPE_CODE_RANGE ||
           c == TYPE_CODE_CHAR || c == TYPE_CODE_BOOL;
  };
  bool p_nosign = type_flags_of(param) & TYPE_FLAG_NOSIGN, a_nosign = type_flags_of(arg) & TYPE_FLAG_NOSIGN;
  bool p_unsigned = type_is_unsigned(param), a_unsigned = type_is_unsigned(arg);
  switch (pc) {
    case TYPE_CODE_PTR:
      if (ac == TYPE_CODE_PTR) {
        // Any pointer converts to void *, and its target is not looked at.
        if (type_code_of(type_resolve_typedef(type_target_of(param))) == TYPE_CODE_VOID)
          return 2;
        // Other pointers score as their targets do, so passing a long * for an int * costs the
        // same as a long for an int.
        return overload_badness_one(type_target_of(param), type_target_of(arg));
      }
      if (ac == TYPE_CODE_ARRAY)
        return overload_badness_one(type_target_of(param), type_target_of(arg));
      if (ac == TYPE_CODE_FUNC)
        return overload_badness_one(type_target_of(param), arg);
      return integral_like(ac) ? 2 : 100;
    case TYPE_CODE_ARRAY:
      if (ac == TYPE_CODE_PTR || ac == TYPE_CODE_ARRAY)
        return overload_badness_one(type_target_of(param), type_target_of(arg));
      return 100;
    case TYPE_CODE_STRUCT:
      // A derived object is accepted for a base parameter, but not the reverse.
      return ac == TYPE_CODE_STRUCT && type_is_ancestor(param, arg) ? 2 : 100;
    case TYPE_CODE_ENUM:
    case TYPE_CODE_RANGE:
      return integral_like(ac) || ac == TYPE_CODE_FLT ? 2 : 100;
    case TYPE_CODE_FUNC:
      return ac == TYPE_CODE_PTR ? overload_badness_one(param, type_target_of(arg)) : 100;
    case TYPE_CODE_INT:
      // This lies above the limit of 9 in find_overload_match, so such a call goes through with a
      // warning.
      if (ac == TYPE_CODE_PTR)
        return 10;
      if (ac == TYPE_CODE_ENUM || ac == TYPE_CODE_RANGE || ac == TYPE_CODE_CHAR || ac == TYPE_CODE_BOOL)
        return 1;
      if (ac == TYPE_CODE_FLT)
        return 2;
      if (ac == TYPE_CODE_INT) {
        // Size is judged before sign: widening costs 1, narrowing 2. The steps below can rely on
        // equal lengths.
        if (arg->length < param->length)
          return 1;
        if (arg->length > param->length)
          return 2;
        if (p_nosign)
          return a_nosign ? 0 : 2;
        if (p_unsigned)
          return a_unsigned ? (integer_names_match(type_name_of(param) ? type_name_of(param) : "",
                                                   type_name_of(arg) ? type_name_of(arg) : "")
                                   ? 0
                                   : 2)
                            : 2;
        if (a_unsigned || a_nosign)
          return 2;
        {
          const char *pn = type_name_of(param) ? type_name_of(param) : "";
          const char *an = type_name_of(arg) ? type_name_of(arg) : "";
          // Two signed types of equal length may still have different names. Where int and long
          // are both 4 bytes, an int passed as a long costs 1, while a long passed as an int costs
          // 2.
          if (integer_names_match(pn, an))
            return 0;
          if (integer_names_match(an, "int") && integer_names_match(pn, "long"))
            return 1;
          return 2;
        }
      }
      return 100;
    case TYPE_CODE_FLT:
      if (integral_like(ac))
        return 2;
      // A float passed as a double scores 1, a double passed as a float 2.
      if (ac == TYPE_CODE_FLT)
        return arg->length < param->length ? 1 : arg->length == param->length ? 0 : 2;
      return 100;
    case TYPE_CODE_SET:
      // Sets are compared through their element type, held in field 0.
      return ac == TYPE_CODE_SET ? overload_badness_one(param->core->fields[0].type, arg->core->fields[0].type)
                                 : 100;
    case TYPE_CODE_CHAR:
      if (ac == TYPE_CODE_ENUM || ac == TYPE_CODE_FLT || ac == TYPE_CODE_RANGE || ac == TYPE_CODE_BOOL)
        return 2;
      if (ac == TYPE_CODE_INT && arg->length > param->length)
        return 2;
      if (ac == TYPE_CODE_INT && arg->length < param->length)
        return 1;
      if (ac == TYPE_CODE_CHAR || ac == TYPE_CODE_INT) {
        // The lengths are equal from here on, so just signedness is left to separate the types.
        if (p_nosign)
          return a_nosign ? 0 : 2;
        if (p_unsigned)
          return a_unsigned ? 0 : 1;
        return a_unsigned || a_nosign ? 2 : 0;
      }
      return 100;
    case TYPE_CODE_BOOL:
      if (ac == TYPE_CODE_PTR || ac == TYPE_CODE_ENUM || ac == TYPE_CODE_INT || ac == TYPE_CODE_FLT ||
          ac == TYPE_CODE_RANGE || ac == TYPE_CODE_CHAR)
        return 2;
      return ac == TYPE_CODE_BOOL ? 0 : 100;
    case TYPE_CODE_COMPLEX:
      return ac == TYPE_CODE_FLT ? 1 : ac == TYPE_CODE_COMPLEX ? 0 : 100;
    default:
      return 100;
  }
}

namespace {

std::vector<int> badness_vector(const type_field_entry *params, int param_count,
                                type_node **arg_types, int arg_count) {
  // Slot 0 is for the number of arguments and slot i for argument i. Two arguments of matching
  // type for a function with three parameters give {100, 0, 0}.
  std::vector<int> badness(std::size_t(arg_count) + 1);
  badness[0] = param_count == arg_count ? 0 : 100;
  // An argument beyond the last parameter scores 100. Missing arguments show up in slot 0 alone.
  for (int i = 1; i <= arg_count; i++)
    badness[std::size_t(i)] = i <= param_count
                                  ? overload_badness_one(params[i - 1].type, arg_types[i - 1])
                                  : 100;
  return badness;
}

// 0 same, 1 ambiguous, 2 better, 3 worse, 4 incomparable.
int compare_badness(const std::vector<int> &a, const std::vector<int> &b) {
  // Lengths differ when a static method is compared with an ordinary one, since the static one's
  // vector leaves out the object.
  if (a.size() != b.size())
    return 4;
  // One candidate beats another when it is nowhere worse and somewhere better. {0, 1, 2} against
  // {0, 2, 2} gives 2, against {0, 2, 1} it gives 4, since each wins one argument.
  bool larger = false, smaller = false;
  for (std::size_t i = 0; i < a.size(); i++) {
    if (a[i] > b[i])
      larger = true;
    else if (a[i] < b[i])
      smaller = true;
  }
  if (!larger && !smaller)
    return 1;
  if (!larger)
    return 2;
  if (!smaller)
    return 3;
  return 4;
}

}  // namespace

namespace {

// The structure an object value stands for, through pointers and
// references.
value_record *method_object_of(value_record *object) {
  value_record *v = value_coerce_array(value_coerce_ref(object));
  while (type_code_of(resolved(v)) == TYPE_CODE_PTR || type_code_of(resolved(v)) == TYPE_CODE_REF) {
    v = value_dereference(v);
    if (type_code_of(resolved(v)) != TYPE_CODE_FUNC)
      v = value_coerce_array(v);
  }
  int code = type_code_of(resolved(v));
  if (code == TYPE_CODE_MEMBER)
    report_error(_("Not implemented: member type in value_find_oload_lis"));
  if (code != TYPE_CODE_STRUCT && code != TYPE_CODE_UNION)
    report_error(_("Attempt to extract a component of a value that is not a struct or union"));
  return v;
}

// GROUP and DECLARING belong together: the group's index and its methods make sense just within
// the declaring class, which may be a base of the object's type.
struct method_group_hit {
  fn_fieldlist *group;
  type_node *declaring;  // the class whose group it is
  value_record *part;    // that class's part of the object
};

// The method group NAME of TYPE (OBJECT's type) or of its bases, the last
// declared first.
bool method_group_find(value_record *object, type_node *type, const char *name,
                       method_group_hit *hit) {
  // The first class with the name ends the search, so its group hides those of its bases, and
  // methods from different classes do not compete. HIT is written on success alone.
  type = type_resolve_typedef(type);
  fn_fieldlist *groups = method_groups(type);
  for (int g = type_nfn_fields(type) - 1; g >= 0; g--)
    if (names_match(groups[g].name, name)) {
      *hit = {&groups[g], type, object};
      return true;
    }
  for (int i = type_n_baseclasses(type) - 1; i >= 0; i--) {
    // Each level works on a value that already is the base part, so offsets start again at 0
    // instead of adding up as in struct_method_search.
    value_record *base = type_base_is_virtual(type, i)
                             ? base_part(object, type, i, 0, virtual_base_offset(object, type, i, 0))
                             : value_field_extract(object, 0, i, type);
    if (method_group_find(base, type->core->fields[i].type, name, hit))
      return true;
  }
  return false;
}

}  // namespace

// Returns 0 for a standard match and 10 for one that needs a non-standard conversion; when nothing
// fits it raises an error. With METHOD set, the result goes to *METHOD_VALUE, *OBJECT and
// *STATIC_FLAG, and arg_types[0] is the object's type. Otherwise *SYMBOL_OUT gets the chosen
// function, and stays untouched if FUNCTION is null.
int find_overload_match(type_node **arg_types, int arg_count, const char *name, int method,
                        int, value_record **object, symbol *function, value_record **method_value,
                        symbol **symbol_out, int *static_flag) {
  // One of METHOD and SYM is set, depending on the kind of call. Both point into the symbol tables
  // and are not owned here.
  struct candidate {
    fn_field *method;
    symbol *sym;
    std::vector<int> badness;
  };
  std::vector<candidate> candidates;
  std::string class_name;
  type_node *class_type = nullptr;
  fn_fieldlist *group = nullptr;
  value_record *part = nullptr;
  bool passed_pointer = false;
  if (method) {
    // Recorded before the pointer is followed, so that *OBJECT can be handed back in the form it
    // came in.
    passed_pointer = type_code_of(resolved(*object)) == TYPE_CODE_PTR;
    value_record *obj = method_object_of(*object);
    if (type_name_of(resolved(obj)) != nullptr)
      class_name = type_name_of(resolved(obj));
    method_group_hit hit{};
    if (method_group_find(obj, resolved(obj), name, &hit)) {
      group = hit.group;
      class_type = hit.declaring;
      part = hit.part;
    }
    if (group == nullptr || group->length == 0)
      report_error(_("Couldn't find method %s%s%s"), class_name.c_str(),
                   class_name.empty() ? "" : "::", name);
    // The index is the group's distance from the start of its own class's list, so it has to be
    // taken in the declaring class and not in the object's type. Stubs are completed before the
    // parameter lists are scored.
    type_complete_stub_method(class_type, int(group - method_groups(class_type)));
    if (group->methods[0].type->core->vptr_basetype == nullptr)
      report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.",
                            "find_overload_match", "TYPE_DOMAIN_TYPE (fns_ptr[0].type) != NULL");
    for (int m = 0; m < group->length; m++) {
      fn_field &f = group->methods[m];
      bool is_static = f.voffset == 1;
      // A static method has no parameter for the object, so the first type is left out: with the
      // object and two arguments, three types become two.
      type_node **args = arg_types + (is_static ? 1 : 0);
      int count = arg_count - (is_static ? 1 : 0);
      candidates.push_back({&f, nullptr, badness_vector(f.type->core->fields, f.type->core->nfields,
                                                          args, count)});
    }
  } else {
    if (function == nullptr)
      return 0;
    // A symbol without a demangled form carries no parameter types in its name, so it has no
    // overloads to look for and is used as it stands, without scoring.
    const char *demangled = symbol_demangled_form(&function->ginfo);
    if (demangled == nullptr) {
      *symbol_out = function;
      return 0;
    }
    symbol **list = cp_overload_candidates(function);
    if (list == nullptr || list[0] == nullptr) {
      // The error leaves the function, so the list is released first.
      std::free(list);
      report_error(_("Couldn't find function %s"), name);
    }
    for (symbol **s = list; *s != nullptr; s++) {
      type_node *ft = type_resolve_typedef((*s)->type);
      candidates.push_back({nullptr, *s, badness_vector(ft->core->fields, ft->core->nfields,
                                                        arg_types, arg_count)});
    }
    // The candidates keep the symbols, not the list, so it can be released here.
    std::free(list);
  }
  // Starting from 0 relies on there being at least one candidate; both branches above have raised
  // an error for an empty group or list.
  std::size_t champion = 0;
  int ambiguous = 0;
  for (std::size_t i = 0; i < candidates.size(); i++) {
    if (overload_debug_level) {
      if (method)
        print_paged("Overloaded method instance %s, # of parms %d\n", candidates[i].method->physname,
                    candidates[i].method->type->core->nfields);
      else
        print_paged("Overloaded function instance %s # of parms %d\n",
                    symbol_display_name(&candidates[i].sym->ginfo),
                    type_resolve_typedef(candidates[i].sym->type)->core->nfields);
      for (std::size_t j = 0; j < candidates[i].badness.size(); j++)
        print_paged("...Badness @ %d : %d\n", int(j), candidates[i].badness[j]);
    }
    if (i == 0)
      continue;
    // Each candidate is compared with the current champion, not with all the others. On a tie or
    // an incomparable pair the earlier one stays, and the ambiguity shows up just in the debug
    // output.
    switch (compare_badness(candidates[i].badness, candidates[champion].badness)) {
      case 2:
        champion = i;
        ambiguous = 0;
        break;
      case 1:
        ambiguous = 1;
        break;
      case 4:
        ambiguous = 2;
        break;
      default:
        break;
    }
  }
  if (overload_debug_level)
    print_paged("Overload resolution champion is %d, ambiguous? %d\n", int(champion), ambiguous);
  candidate &best = candidates[champion];
  bool is_static = method && best.method->voffset == 1;
  // Slot 0 is left out: a wrong argument count weighs in the comparison above, but does not by
  // itself reject the winner. Surplus arguments still do, through their own 100.
  int worst = 0;
  for (std::size_t j = 1; j < best.badness.size(); j++)
    worst = std::max(worst, best.badness[j]);
  if (worst >= 100) {
    if (method)
      report_error(_("Cannot resolve method %s%s%s to any overloaded instance"), class_name.c_str(),
                   class_name.empty() ? "" : "::", name);
    report_error(_("Cannot resolve function %s to any overloaded instance"), name);
  }
  if (worst > 9) {
    if (method)
      report_warning(_("Using non-standard conversion to match method %s%s%s to supplied arguments"),
                     class_name.c_str(), class_name.empty() ? "" : "::", name);
    else
      report_warning(_("Using non-standard conversion to match function %s to supplied arguments"),
                     name);
  }
  if (method) {
    if (static_flag != nullptr)
      *static_flag = is_static;
    // The class's own part of the object is what the C++ ABI reads the
    // virtual table of, and what "this" points at.
    int index = int(best.method - group->methods);
    value_record *found = nullptr;
    // The lookup takes PART by address and may adjust it, so *OBJECT is set after it. The offset
    // is 0 because PART already is the declaring class's part.
    if (best.method->voffset > 1)
      found = cp_virtual_fn_field_value(&part, group->methods, index, class_type, 0);
    if (found == nullptr)
      found = value_of_method(&part, group->methods, index, class_type, 0);
    *method_value = found;
    *object = passed_pointer ? value_address_of(part) : part;
  } else {
    *symbol_out = best.sym;
  }
  return worst >= 100 ? 100 : worst > 9 ? 10 : 0;
}

// --- Member pointers, this and run-time types ---------------------------------------------

value_record *value_struct_elt_for_reference(type_node *domain, int offset, type_node *class_type,
                                             const char *name, type_node *instantiation) {
  type_node *t = type_resolve_typedef(class_type);
  if (type_code_of(t) != TYPE_CODE_STRUCT && type_code_of(t) != TYPE_CODE_UNION)
    report_error(_("Internal error: non-aggregate type to value_struct_elt_for_reference"));
  int bases = type_n_baseclasses(t);
  for (int i = t->core->nfields - 1; i >= bases; i--) {
    type_field_entry &field = t->core->fields[i];
    if (field.name == nullptr || std::strcmp(field.name, name) != 0)
      continue;
    // A static member is an ordinary variable, so its value is returned rather than an offset.
    if (field.static_kind != FIELD_NOT_STATIC) {
      value_record *v = value_of_static_member(t, i);
      if (v == nullptr)
        report_error(_("static field %s has been optimized out"), name);
      return v;
    }
    // A member pointer holds a whole byte offset, which cannot express a position within a byte.
    if (field.bitsize != 0)
      report_error(_("pointers to bitfield members not allowed"));
    // The offsets add up: a field at bit 96 of a base at bit 64 gives 8 + 12 = 20.
    return value_from_integer(type_reference_to(type_make_member(field.type, domain)),
                              offset + int(field.loc.bitpos / 8));
  }
  if (name[0] == '~')
    report_error(_("member pointers to destructors not implemented yet"));
  // INSTANTIATION is the wanted function type and selects one overload; pointers to it are
  // stripped since the methods are stored with plain function types.
  while (instantiation != nullptr && type_code_of(instantiation) == TYPE_CODE_PTR)
    instantiation = type_target_of(instantiation);
  fn_fieldlist *groups = method_groups(t);
  for (int g = type_nfn_fields(t) - 1; g >= 0; g--) {
    if (group_name_for_compare(groups[g].name) != name)
      continue;
    type_complete_stub_method(t, g);
    fn_fieldlist &group = groups[g];
    int m = 0;
    if (instantiation != nullptr) {
      // Types are compared by node, not by structure, so the caller has to pass the very node the
      // method uses.
      for (m = group.length - 1; m >= 0; m--)
        if (group.methods[m].type == instantiation)
          break;
      if (m < 0)
        report_error(_("no member function matches that type instantiation"));
    } else if (group.length > 1) {
      report_error(_("non-unique member `%s' requires type instantiation"), name);
    }
    fn_field &method = group.methods[m];
    // Virtual methods are encoded as a number with the top bit of 32 set, which keeps them apart
    // from small data offsets. Their voffset starts at 2, so 2 becomes 0x80000000 and 5 becomes
    // 0x80000003.
    if (method.voffset > 1)
      return value_from_integer(type_reference_to(type_make_member(method.type, domain)),
                                std::int64_t(0x80000000u) + method.voffset - 2);
    symbol *sym = symtab_lookup_symbol(method.physname, nullptr, DOMAIN_VAR, nullptr, nullptr);
    if (sym == nullptr)
      return nullptr;
    return symbol_value_in_frame(sym, nullptr);
  }
  for (int i = bases - 1; i >= 0; i--) {
    int base_offset = type_base_is_virtual(t, i) ? 0 : int(t->core->fields[i].loc.bitpos / 8);
    if (value_record *v = value_struct_elt_for_reference(domain, offset + base_offset,
                                                         t->core->fields[i].type, name, instantiation))
      return v;
  }
  return nullptr;
}

type_node *value_rtti_of_target(value_record *pointer, int *full, int *top, int *using_enclosing) {
  // A reference is followed, not dereferenced, to the whole object, as
  // dereferencing a pointer finds it.
  value_record *object = type_code_of(resolved(pointer)) == TYPE_CODE_REF
                             ? value_complete_object(value_coerce_ref(pointer), nullptr, 0, 0, 0)
                             : value_dereference(pointer);
  return cp_value_rtti_type(object, full, top, using_enclosing);
}

// Widens a value to the whole object of its run-time type while its visible type stays the same.
// With a null RTTI the type is looked up here and the three arguments after it are overwritten;
// otherwise they must come from the same lookup as RTTI.
value_record *value_complete_object(value_record *value, type_node *rtti, int full, int top,
                                    int using_enclosing) {
  if (rtti == nullptr) {
    if (type_code_of(type_resolve_typedef(value->type)) != TYPE_CODE_STRUCT)
      return value;
    rtti = cp_value_rtti_type(value, &full, &top, &using_enclosing);
  }
  if (rtti == nullptr || rtti == value->outer_type)
    return value;
  // All bytes of the run-time type are already at hand, so just the outer type is changed.
  if (full)
    return value_set_outer_type(value, rtti);
  // The missing bytes lie around the value and can be fetched only from memory; a value in
  // registers has no such surroundings.
  if (value->lvalue_kind != lval_memory) {
    report_warning(_("Couldn't retrieve complete object of RTTI type %s; object may be in register(s)."),
                   type_name_of(rtti) != nullptr ? type_name_of(rtti) : "");
    return value;
  }
  // The start of the whole object lies TOP bytes before the part. With the value at 0x1010,
  // inner_offset 8 and TOP 16, the part is at 0x1018 and the object at 0x1010 - 16 + 8 = 0x1008.
  // The new inner_offset of 16 leads back to 0x1018, so the visible part does not move.
  jorb_vma address = jorb_vma(value_lval_address(value) - jorb_vma(top) +
                              (using_enclosing ? 0 : jorb_vma(value->inner_offset)));
  value_record *whole = value_lazy_at(rtti, address, value->obj_section);
  whole->type = value->type;
  whole->inner_offset = top + (using_enclosing ? value->inner_offset : 0);
  return whole;
}

// COMPLAIN chooses between an error that names the reason and a silent nullptr, for callers that
// merely want to know whether the variable exists.
value_record *value_named_local(const char *name, int complain) {
  frame_node *frame = selected_frame_if_live();
  if (frame == nullptr) {
    if (complain)
      report_error(_("no frame selected"));
    return nullptr;
  }
  jorb_vma pc = 0;
  const block *b = selected_block_lookup(&pc);
  // The selected block may be nested inside the function. The climb ends at the block that carries
  // the function, where its arguments are kept, and gives nullptr if no enclosing block has one.
  const block *function_block = b;
  while (function_block != nullptr && function_block->function == nullptr)
    function_block = function_block->superblock;
  if (function_block == nullptr) {
    if (complain)
      report_error(_("no `%s' in nameless context"), name);
    return nullptr;
  }
  if (dict_is_empty(function_block->symbol_dict)) {
    if (complain)
      report_error(_("no args, no `%s'"), name);
    return nullptr;
  }
  symbol *sym = block_find_symbol(function_block, name, nullptr, DOMAIN_VAR);
  if (sym == nullptr) {
    if (complain)
      report_error(_("current stack frame does not contain a variable named `%s'"), name);
    return nullptr;
  }
  // The symbol just says where the variable lives; its value is read in the selected frame.
  value_record *v = symbol_value_in_frame(sym, frame);
  if (v == nullptr && complain)
    report_error(_("`%s' argument unreadable"), name);
  return v;
}

value_record *value_this_object(int complain) {
  return value_named_local(current_language->lang_number == language_objc ? "self" : "this",
                           complain);
}

namespace {

// The setting is stored through the pointer registered below and nothing is derived from it here,
// so there is nothing to update after a change.
void set_overload_resolution(char *, int, command_element *) {}

}  // namespace

// Registration passes the address of overload_resolution, which therefore has to be a global that
// outlives the command lists. It is on until the user turns it off.
void valstruct_register_settings() {
  register_boolean_setting("overload-resolution", class_support, &overload_resolution,
                           _("Set overload resolution in evaluating C++ functions."),
                           _("Show overload resolution in evaluating C++ functions."),
                           set_overload_resolution, nullptr, &set_list, &show_list);
}
