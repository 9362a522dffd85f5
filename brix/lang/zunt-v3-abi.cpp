// The newer Kwel ABI ("zunt-v3", names starting "_Z"): an object's virtual
// pointer points into its class's table past the offset to the top and the
// type information; the table's minimal symbol names the run-time class.
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/reporting.h"
#include "brix/symtab/symtab.h"
#include "libtesk/demangle.h"

namespace {

type_node *resolved(value_record *v) { return type_resolve_typedef(v->type); }

int v3_is_constructor_name(const char *name) { return libtesk::v3_ctor_kind(name); }
int v3_is_destructor_name(const char *name) { return libtesk::v3_dtor_kind(name); }
// Virtual-table symbols are mangled as _ZTV followed by the encoded class name, as in _ZTV3Foo, so
// comparing four characters is enough.
int v3_is_vtable_name(const char *name) { return std::strncmp(name, "_ZTV", 4) == 0; }
int v3_is_operator_name(const char *name) { return std::strncmp(name, "operator", 8) == 0; }

// The virtual table's layout under an architecture, made the first time it
// is asked for there.
struct vtable_layout {
  // A struct type built by hand; read_ptrdiff borrows the type of its field 1 to read offsets at
  // the target's width.
  type_node *type;
  int offset_to_top_at;     // bytes from the table's start
  // With 8-byte offsets and pointers this is 16, with 4-byte ones 8.
  int virtual_functions_at;  // the address point
  int ptrdiff_length;
  int pointer_length;
};

// Keyed by architecture, so a change of current_brixarch selects another entry and leaves the
// earlier ones usable.
std::map<brixarch *, vtable_layout> layouts;

// The index range 0 to -1 holds no element, so such a field marks a position in the table without
// taking room.
type_node *zero_length_array_of(type_node *element) {
  return type_make_array(nullptr, element, type_make_range(nullptr, builtin_type_int, 0, -1));
}

// Field positions are in bits and the returned offsets in bytes: for 64-bit pointers the fields
// sit at bits 0, 0, 64 and 128, which gives a length of 16 and an address point at byte 16.
const vtable_layout &layout() {
  auto found = layouts.find(current_brixarch);
  if (found != layouts.end())
    return found->second;
  int pointer_bits = brixarch_ptr_bit(current_brixarch);
  type_node *ptrdiff = type_create_basic(TYPE_CODE_INT, pointer_bits / 8, 0, "ptrdiff_t", nullptr);
  type_node *void_pointer = type_pointer_to(builtin_type_void);
  type_node *function_pointer = type_pointer_to(type_function_returning(builtin_type_void));
  type_node *t = init_composite_type("brix_zunt_v3_abi_vtable", TYPE_CODE_STRUCT);
  type_add_composite_field(t, "vcall_and_vbase_offsets", zero_length_array_of(ptrdiff));
  type_add_composite_field(t, "offset_to_top", ptrdiff);
  type_add_composite_field(t, "type_info", void_pointer);
  type_add_composite_field(t, "virtual_functions", zero_length_array_of(function_pointer));
  // The offsets share position 0; the rest follow.
  t->core->fields[0].loc.bitpos = 0;
  t->core->fields[1].loc.bitpos = 0;
  t->core->fields[2].loc.bitpos = ptrdiff->length * 8;
  t->core->fields[3].loc.bitpos = (ptrdiff->length + void_pointer->length) * 8;
  // Set by hand to match the positions above; the two zero-length arrays add nothing.
  t->length = ptrdiff->length + void_pointer->length;
  vtable_layout l{t, 0, int(t->core->fields[3].loc.bitpos / 8), int(ptrdiff->length),
                  int(void_pointer->length)};
  // References to std::map elements stay valid when others are inserted, so callers may hold the
  // result across later calls.
  return layouts.emplace(current_brixarch, l).first->second;
}

// The start of the table the virtual pointer of OBJECT (of a class with
// one, at field FIELDNO) points into.
jorb_vma table_of(value_record *object, int fieldno) {
  // Steps back from the address point to the table's start: a pointer of 0x4010 with 8-byte
  // entries gives 0x4000.
  jorb_vma address_point = value_to_address(value_field_at(object, fieldno));
  return jorb_vma(address_point - jorb_vma(layout().virtual_functions_at));
}

std::int64_t read_ptrdiff(jorb_vma address) {
  value_record *v = value_read_at(layout().type->core->fields[1].type, address, nullptr);
  return value_to_integer(v);
}


// Finds the run-time class by going from the object's virtual pointer to its table, from the
// table's address to a linker symbol, and from that symbol's demangled name to a type. A null
// result means the class could not be determined. FULL and TOP are written only on success, while
// USING_ENCLOSING is left alone if the declared type is no struct or has no virtual pointer. Each
// of the three may be null.
type_node *v3_rtti_type(value_record *value, int *full, int *top, int *using_enclosing) {
  type_node *known = resolved(value);
  if (type_code_of(known) != TYPE_CODE_STRUCT)
    return nullptr;
  // Must come before vptr_fieldno and vptr_basetype are read.
  type_fill_vptr_fieldno(known);
  if (known->core->vptr_fieldno < 0 || known->core->vptr_basetype == nullptr)
    return nullptr;
  if (using_enclosing != nullptr)
    *using_enclosing = 0;
  type_node *base = type_resolve_typedef(known->core->vptr_basetype);
  // A qualified variant (const Klass) is the class itself, not a base.
  if (base->core != known->core) {
    // From here on VALUE is the base part that holds the pointer, and the inner_offset compared
    // below is that part's.
    value = cp_object_as_class(base, value);
    if (using_enclosing != nullptr)
      *using_enclosing = 1;
  }
  jorb_vma table = table_of(value, base->core->vptr_fieldno);
  msymbol *m = msymbol_at_pc(table);
  if (m == nullptr)
    return nullptr;
  const char *name = symbol_demangled_form(&m->ginfo);
  const char *class_name = type_name_of(known) != nullptr ? type_name_of(known) : "";
  if (name == nullptr || std::strncmp(name, "vtable for ", 11) != 0) {
    report_warning(_("can't find linker symbol for virtual table for `%s' value"), class_name);
    if (m->ginfo.name != nullptr)
      report_warning(_("  found `%s' instead"), symbol_display_name(&m->ginfo));
    return nullptr;
  }
  // Skips the 11 characters of "vtable for ", so "vtable for ns::Klass" leaves "ns::Klass".
  const char *wanted = name + 11;
  symbol *found = symtab_lookup_symbol(wanted, nullptr, DOMAIN_STRUCT, nullptr, nullptr);
  // The symbol reader keeps a namespace's classes under their own names, so
  // "ns::Klass" is found as "Klass".
  if (found == nullptr) {
    std::string_view qualified = wanted;
    // Taking the last "::" drops all the enclosing scopes at once: for "a::b::Klass" it is at 4,
    // and WANTED + 6 is "Klass".
    std::size_t last = qualified.rfind("::");
    if (last != std::string_view::npos)
      found = symtab_lookup_symbol(wanted + last + 2, nullptr, DOMAIN_STRUCT, nullptr, nullptr);
  }
  if (found == nullptr) {
    report_warning(_("can't find class named `%s', as given by C++ RTTI"), wanted);
    return nullptr;
  }
  type_node *run_time = found->type != nullptr ? type_resolve_typedef(found->type) : nullptr;
  // A variable or function may carry the name too, so the symbol must be a type name and must
  // resolve to a struct.
  if (found->addr_class != LOC_TYPEDEF || run_time == nullptr ||
      type_code_of(run_time) != TYPE_CODE_STRUCT) {
    report_warning(_("C++ RTTI gives a class name of `%s', but that isn't a type name"), wanted);
    return nullptr;
  }
  // The table records the way from this part back to the whole object, so it is zero or negative:
  // a base part 16 bytes in has -16, and *TOP becomes 16.
  std::int64_t offset_to_top = read_ptrdiff(jorb_vma(table + jorb_vma(layout().offset_to_top_at)));
  if (full != nullptr) {
    // The value holds the full object if the part lies as deep in it as the table says and the
    // outer type is at least as long as the run-time class.
    type_node *outer = value->outer_type != nullptr ? type_resolve_typedef(value->outer_type) : known;
    *full = -offset_to_top == value->inner_offset && outer->length >= run_time->length;
  }
  if (top != nullptr)
    *top = int(-offset_to_top);
  return run_time;
}

// Reads a virtual function's address from the table of the object's part that belongs to the class
// defining the method, and recasts *OBJECT to CLASS_TYPE for the call.
value_record *v3_virtual_fn_field(value_record **object, fn_field *methods, int index,
                                  type_node *class_type, int) {
  value_record *arg = *object;
  type_node *values_type = type_resolve_typedef(class_type);
  if (type_code_of(values_type) != TYPE_CODE_STRUCT)
    report_error(_("Only classes can have virtual functions."));
  fn_field &method = methods[index];
  type_node *defining = method.fcontext;
  // A method without a recorded context falls back on the base that supplies the class's virtual
  // pointer.
  if (defining == nullptr) {
    type_fill_vptr_fieldno(values_type);
    defining = values_type->core->vptr_basetype;
  }
  if (defining == nullptr)
    report_error(_("Could not find virtual table pointer for class \"%s\"."),
                 values_type->core->tagname != nullptr ? values_type->core->tagname : "<unknown>");
  defining = type_resolve_typedef(defining);
  type_fill_vptr_fieldno(defining);
  if (defining->core->vptr_fieldno < 0)
    report_error(_("Could not find virtual table pointer for class \"%s\"."),
                 defining->core->tagname != nullptr ? defining->core->tagname : "<unknown>");
  // The cast takes two steps, first to the defining class and then to the base its pointer comes
  // from, so that the table read is the one VOFFSET was counted in.
  value_record *in_defining = cp_object_as_class(defining, arg);
  type_node *table_base = defining->core->vptr_basetype != nullptr
                              ? type_resolve_typedef(defining->core->vptr_basetype)
                              : defining;
  value_record *holder = cp_object_as_class(table_base, in_defining);
  type_fill_vptr_fieldno(table_base);
  jorb_vma table = table_of(holder, table_base->core->vptr_fieldno);
  const vtable_layout &l = layout();
  // VOFFSET counts from 2, so 2 is the first function. With a table at 0x4000 and 8-byte pointers,
  // a VOFFSET of 5 gives 0x4000 + 16 + 3 * 8 = 0x4028.
  jorb_vma slot = jorb_vma(table + jorb_vma(l.virtual_functions_at) +
                           jorb_vma((int(method.voffset) - 2) * l.pointer_length));
  value_record *function = value_read_at(type_pointer_to(method.type), slot, nullptr);
  *object = cp_object_as_class(class_type, arg);
  // *OBJECT is replaced last, so an error raised earlier leaves the caller's value as it was.
  return function;
}

// A plain base has its place in the type itself. A virtual base's place depends on the complete
// object, so its field position instead says where in the table, relative to the address point,
// the real offset is stored.
int v3_baseclass_offset(type_node *type, int index, const char *contents, jorb_vma address) {
  type = type_resolve_typedef(type);
  if (!type_base_is_virtual(type, index))
    return int(type->core->fields[index].loc.bitpos / 8);
  const vtable_layout &l = layout();
  std::int64_t recorded = type->core->fields[index].loc.bitpos / 8;
  // The entries just below the address point are the type information and the offset to the top,
  // so a virtual base's entry must lie lower than both.
  if (recorded >= -l.virtual_functions_at)
    report_error(_("Expected a negative vbase offset (old compiler?)"));
  // Rebases the position from the address point to the table's start. With 8-byte entries, -24
  // becomes -8, then index -1, and the read below is at the table's start minus 8.
  std::int64_t from_top = recorded + l.virtual_functions_at;
  int data_pointer_length = brixarch_ptr_bit(current_brixarch) / 8;
  if ((-from_top) % data_pointer_length != 0)
    report_error(_("Misaligned vbase offset."));
  std::int64_t negative_index = from_top / data_pointer_length;
  type_fill_vptr_fieldno(type);
  type_node *table_base = type->core->vptr_basetype != nullptr
                              ? type_resolve_typedef(type->core->vptr_basetype)
                              : type;
  // The pointer is read straight from ADDRESS below, which works only when it is the first thing
  // in the object.
  if (table_base->core->vptr_fieldno >= 0 &&
      table_base->core->fields[table_base->core->vptr_fieldno].loc.bitpos != 0)
    report_error(_("Illegal vptr offset in class %s"),
                 type_name_of(table_base) != nullptr ? type_name_of(table_base) : "<unknown>");
  (void)contents;
  jorb_vma address_point =
      value_to_address(value_read_at(builtin_type_void_data_ptr, address, nullptr));
  jorb_vma table = jorb_vma(address_point - jorb_vma(l.virtual_functions_at));
  return int(read_ptrdiff(jorb_vma(table + jorb_vma(negative_index * l.ptrdiff_length))));
}

// The initialisers go by position, and the four name tests have the same signature, so the
// compiler would not notice two of them swapped.
cp_abi_record zunt_v3_abi = {"zunt-v3",
                             "Zunt Kwel Version 3 ABI",
                             "Kwel Version 3 ABI",
                             v3_is_constructor_name,
                             v3_is_destructor_name,
                             v3_is_vtable_name,
                             v3_is_operator_name,
                             v3_virtual_fn_field,
                             v3_rtti_type,
                             v3_baseclass_offset};

}  // namespace

// The record is registered by address; it has static storage, so it lasts as long as the program.
void cp_v3_abi_register() { cp_abi_register(&zunt_v3_abi); }
