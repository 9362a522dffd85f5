// The maintenance dump of a type's records, nested parts indented.
#include <algorithm>
#include <vector>

#include "brix/pager.h"
#include "brix/streams.h"
#include "brix/values/values.h"

namespace {

// Indexed directly by the type code, so the order must match the numbering of the codes, starting
// with TYPE_CODE_UNDEF at 0. A new code needs its name added at the same position.
const char *const code_names[] = {
    "TYPE_CODE_UNDEF",   "TYPE_CODE_PTR",       "TYPE_CODE_ARRAY",    "TYPE_CODE_STRUCT",
    "TYPE_CODE_UNION",   "TYPE_CODE_ENUM",      "TYPE_CODE_FUNC",     "TYPE_CODE_INT",
    "TYPE_CODE_FLT",     "TYPE_CODE_VOID",      "TYPE_CODE_SET",      "TYPE_CODE_RANGE",
    "TYPE_CODE_STRING",  "TYPE_CODE_BITSTRING", "TYPE_CODE_ERROR",    "TYPE_CODE_MEMBER",
    "TYPE_CODE_METHOD",  "TYPE_CODE_REF",       "TYPE_CODE_CHAR",     "TYPE_CODE_BOOL",
    "TYPE_CODE_COMPLEX", "TYPE_CODE_TYPEDEF",   "TYPE_CODE_TEMPLATE", "TYPE_CODE_TEMPLATE_ARG",
};

// Indexed by bound kind in the same way; the order must follow the numbering of the kinds.
const char *const bound_names[] = {
    "BOUND_SIMPLE",          "BOUND_BY_VALUE_IN_REG", "BOUND_BY_REF_IN_REG",
    "BOUND_BY_VALUE_ON_STACK", "BOUND_BY_REF_ON_STACK", "BOUND_CANNOT_BE_DETERMINED",
};

struct flag_name {
  unsigned bit;
  const char *name;
};

// These flags sit on the type node, so they can differ between variants of one type. The flags in
// the next table sit on the core, which the variants share.
const flag_name instance_flag_names[] = {
    {TYPE_FLAG_CONST, "TYPE_FLAG_CONST"},
    {TYPE_FLAG_VOLATILE, "TYPE_FLAG_VOLATILE"},
    {TYPE_FLAG_CODE_SPACE, "TYPE_FLAG_CODE_SPACE"},
    {TYPE_FLAG_DATA_SPACE, "TYPE_FLAG_DATA_SPACE"},
    {TYPE_FLAG_ADDRESS_CLASS_1, "TYPE_FLAG_ADDRESS_CLASS_1"},
    {TYPE_FLAG_ADDRESS_CLASS_2, "TYPE_FLAG_ADDRESS_CLASS_2"},
};

const flag_name type_flag_names[] = {
    {TYPE_FLAG_UNSIGNED, "TYPE_FLAG_UNSIGNED"},       {TYPE_FLAG_NOSIGN, "TYPE_FLAG_NOSIGN"},
    {TYPE_FLAG_STUB, "TYPE_FLAG_STUB"},               {TYPE_FLAG_TARGET_STUB, "TYPE_FLAG_TARGET_STUB"},
    {TYPE_FLAG_STATIC, "TYPE_FLAG_STATIC"},           {TYPE_FLAG_PROTOTYPED, "TYPE_FLAG_PROTOTYPED"},
    {TYPE_FLAG_INCOMPLETE, "TYPE_FLAG_INCOMPLETE"},   {TYPE_FLAG_VARARGS, "TYPE_FLAG_VARARGS"},
    {TYPE_FLAG_VECTOR, "TYPE_FLAG_VECTOR"},
};

// The types printed so far in one dump; a type met again is named only.
// Types being printed count too, so a type reaching itself ends there.
std::vector<const type_node *> *seen_types;
// Works as a stack of the types whose dump has begun but not ended, from the outermost down to the
// current one. Both pointers are null outside a dump.
std::vector<const type_node *> *open_types;

void pointer(const void *p) { print_host_pointer(p, brix_stdout); }

// Shows the address next to the text, so two equal names stored separately can be told apart. A
// null name prints as <NULL>.
void name_line(int indent, const char *label, const char *name) {
  print_indented(indent, "%s '%s' (", label, name != nullptr ? name : "<NULL>");
  pointer(name);
  puts_paged(")\n");
}

// The whole value is printed in hexadecimal first, so a bit that has no entry in the table is
// still visible.
void print_flags(int indent, const char *label, unsigned value, const flag_name *names,
                 std::size_t count) {
  print_indented(indent, "%s 0x%x", label, value);
  for (std::size_t i = 0; i < count; i++)
    if (value & names[i].bit)
      print_paged(" %s", names[i].name);
  puts_paged("\n");
}

// Prints bit 0 first, with a space before each group of eight. Ten bits of which 0 and 9 are set
// come out as " 10000000 01".
void print_bits(int indent, const char *label, const unsigned char *bits, int count) {
  print_indented(indent, "%s (%d bits at *", label, count);
  pointer(bits);
  puts_paged(")");
  for (int i = 0; i < count; i++) {
    if (i % 8 == 0)
      puts_paged(" ");
    puts_paged(bit_is_set(bits, i) ? "1" : "0");
  }
  puts_paged("\n");
}

// Prints the C++ part of a struct: base class and access bits, then each method name with its
// overloads. Nested types go back through type_dump with a larger indent, so they share the lists
// of the dump in progress.
void dump_cxx(const type_node *type, int indent) {
  const cxx_stuff *cp = type_cxx(type);
  print_indented(indent, "cxx_stuff ");
  pointer(cp);
  puts_paged("\n");
  if (cp == nullptr)
    return;
  print_indented(indent, "n_baseclasses %d\n", cp->n_baseclasses);
  print_indented(indent, "nfn_fields %d\n", cp->nfn_fields);
  print_indented(indent, "nfn_fields_total %d\n", cp->nfn_fields_total);
  // The virtual bits are indexed by base class, whereas the private and protected bits below are
  // indexed by field. That is why the counts passed differ.
  if (cp->n_baseclasses > 0)
    print_bits(indent, "virtual_field_bits", cp->virtual_field_bits, cp->n_baseclasses);
  int nfields = type->core->nfields;
  if (nfields > 0) {
    // A class may have no private or protected bits recorded; a null array is left out, not
    // printed as zeros.
    if (cp->private_field_bits != nullptr)
      print_bits(indent, "private_field_bits", cp->private_field_bits, nfields);
    if (cp->protected_field_bits != nullptr)
      print_bits(indent, "protected_field_bits", cp->protected_field_bits, nfields);
  }
  if (cp->nfn_fields <= 0)
    return;
  print_indented(indent, "fn_fieldlists ");
  pointer(cp->fn_fieldlists);
  puts_paged("\n");
  for (int i = 0; i < cp->nfn_fields; i++) {
    const fn_fieldlist &list = cp->fn_fieldlists[i];
    print_indented(indent + 2, "[%d] name '%s' (", i, list.name != nullptr ? list.name : "<NULL>");
    pointer(list.name);
    print_paged(") length %d\n", list.length);
    for (int j = 0; j < list.length; j++) {
      const fn_field &m = list.methods[j];
      print_indented(indent + 4, "[%d] physname '%s' (", j,
                     m.physname != nullptr ? m.physname : "<NULL>");
      pointer(m.physname);
      puts_paged(")\n");
      print_indented(indent + 8, "type ");
      pointer(m.type);
      puts_paged("\n");
      if (m.type != nullptr)
        type_dump(m.type, indent + 10);
      print_indented(indent + 8, "args ");
      // The arguments of a method are the fields of its function type. With no type there are
      // none, and the loop below tests for that before it reads the count.
      const type_field_entry *args = m.type != nullptr ? m.type->core->fields : nullptr;
      pointer(args);
      puts_paged("\n");
      for (int k = 0; m.type != nullptr && k < m.type->core->nfields; k++)
        type_dump(args[k].type, indent + 2);
      print_indented(indent + 8, "fcontext ");
      pointer(m.fcontext);
      puts_paged("\n");
      print_indented(indent + 8, "is_const %d\n", (m.flags & METHOD_IS_CONST) != 0);
      print_indented(indent + 8, "is_volatile %d\n", (m.flags & METHOD_IS_VOLATILE) != 0);
      print_indented(indent + 8, "is_private %d\n", (m.flags & METHOD_IS_PRIVATE) != 0);
      print_indented(indent + 8, "is_protected %d\n", (m.flags & METHOD_IS_PROTECTED) != 0);
      print_indented(indent + 8, "is_stub %d\n", (m.flags & METHOD_IS_STUB) != 0);
      print_indented(indent + 8, "voffset %u\n", unsigned(m.voffset) - 2);
    }
  }
}

}  // namespace

// The outermost call must pass indent 0, because that is what sets up the two lists that nested
// calls rely on. Nested calls always add to the indent, so they never start fresh lists. For a
// struct holding a pointer to itself, the dump goes from struct to field to pointer to target,
// finds the struct in the lists and ends there with one line.
void type_dump(type_node *type, int indent) {
  std::vector<const type_node *> list, path;
  if (indent == 0) {
    seen_types = &list;
    open_types = &path;
  }

  const type_core *core = type->core;
  const cxx_stuff *cp = type_cxx(type);
  // Only types with fields or methods are remembered for the whole dump. A simple type such as an
  // int is printed in full wherever it occurs.
  bool listed = core->nfields > 0 || (cp != nullptr && cp->nfn_fields > 0);
  // The second search catches loops through types without fields, such as a typedef that leads
  // back to itself, which the first search would never list.
  if ((listed && std::find(seen_types->begin(), seen_types->end(), type) != seen_types->end()) ||
      std::find(open_types->begin(), open_types->end(), type) != open_types->end()) {
    print_indented(indent, "type node ");
    pointer(type);
    puts_paged(" <same as already seen type>\n");
    return;
  }
  if (listed)
    seen_types->push_back(type);
  // Must be matched by the pop at the end. An entry left behind would make a later, separate use
  // of the type look like a loop.
  open_types->push_back(type);

  print_indented(indent, "type node ");
  pointer(type);
  puts_paged("\n");
  name_line(indent, "name", core->name);
  name_line(indent, "tagname", core->tagname);
  print_indented(indent, "code 0x%x ", unsigned(core->code));
  // The code is checked at both ends before it is used as an index, since damaged data may hold
  // any number.
  print_paged("(%s)\n", core->code >= 0 && core->code < int(std::size(code_names))
                            ? code_names[core->code]
                            : "UNKNOWN TYPE CODE");
  print_indented(indent, "length %d\n", int(type->length));
  auto bound = [](int kind) {
    return kind >= 0 && kind < int(std::size(bound_names)) ? bound_names[kind] : "unknown bound type";
  };
  print_indented(indent, "upper_bound_type 0x%x (%s)\n", unsigned(core->upper_bound_type),
                 bound(core->upper_bound_type));
  print_indented(indent, "lower_bound_type 0x%x (%s)\n", unsigned(core->lower_bound_type),
                 bound(core->lower_bound_type));
  print_indented(indent, "objfile ");
  pointer(core->objfile);
  puts_paged("\n");
  print_indented(indent, "target_type ");
  pointer(core->target_type);
  puts_paged("\n");
  // Only the target is followed. The pointer, reference and chain links below are shown as
  // addresses: the chain is a ring of variants, and a derived pointer leads straight back here as
  // its target.
  if (core->target_type != nullptr)
    type_dump(core->target_type, indent + 2);
  print_indented(indent, "pointer_type ");
  pointer(type->pointer_type);
  puts_paged("\n");
  print_indented(indent, "reference_type ");
  pointer(type->reference_type);
  puts_paged("\n");
  print_indented(indent, "type_chain ");
  pointer(type->type_chain);
  puts_paged("\n");
  print_flags(indent, "instance_flags", type->instance_flags, instance_flag_names,
              std::size(instance_flag_names));
  print_flags(indent, "flags", core->flags, type_flag_names, std::size(type_flag_names));
  print_indented(indent, "nfields %d ", core->nfields);
  pointer(core->fields);
  puts_paged("\n");
  for (int i = 0; i < core->nfields; i++) {
    const type_field_entry &f = core->fields[i];
    print_indented(indent + 2, "[%d] bitpos %d bitsize %d type ", i, int(f.loc.bitpos),
                   int(f.bitsize));
    pointer(f.type);
    print_paged(" name '%s' (", f.name != nullptr ? f.name : "<NULL>");
    pointer(f.name);
    puts_paged(")\n");
    // A field may lack a type; its line is still printed, with a null address, and nothing is
    // nested below it.
    if (f.type != nullptr)
      type_dump(f.type, indent + 4);
  }
  print_indented(indent, "vptr_basetype ");
  pointer(core->vptr_basetype);
  puts_paged("\n");
  if (core->vptr_basetype != nullptr)
    type_dump(core->vptr_basetype, indent + 2);
  print_indented(indent, "vptr_fieldno %d\n", core->vptr_fieldno);

  // The type-specific data has no tag of its own, so the type code decides how to read it: C++
  // part for a struct, number format for a float. For other codes only the address can be shown.
  if (core->code == TYPE_CODE_STRUCT) {
    dump_cxx(type, indent);
  } else if (core->code == TYPE_CODE_FLT) {
    const floatformat *format = type_floatformat(type);
    print_indented(indent, "floatformat %s\n", format != nullptr ? format->name : "(null)");
  } else {
    print_indented(indent, "type_specific ");
    pointer(core->type_specific);
    if (core->type_specific != nullptr)
      puts_paged(" (unknown data form)");
    puts_paged("\n");
  }
  open_types->pop_back();
  // The lists are local to the outermost call and are about to vanish, so the shared pointers must
  // not outlive them.
  if (indent == 0)
    seen_types = open_types = nullptr;
}
