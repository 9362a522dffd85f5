// Types of the DWARF 2 reader: every type DIE of a unit becomes one type,
// cached in its DIE, with aggregates' members, base classes, methods and
// virtual-table details in the form the C++ support expects.
#include <cstring>
#include <vector>

#include "brix/intl.h"
#include "brix/readers/dwarf2.h"
#include "brix/reporting.h"
#include "brix/modules.h"

namespace {

// Types refer to types through DW_AT_type; chains longer than this are
// damage, and following them further would exhaust the stack.
constexpr int MAX_TYPE_DEPTH = 500;
// Counts the type_depth_guard objects alive at the moment. Recursion here is indirect, from a
// reader through die_type_of and die_to_type back to read_type_die, so the count has to sit
// outside the functions taking part.
int type_depth;

struct type_depth_guard {
  type_depth_guard() {
    // The count is cleared before the error is raised, so the next type read starts from zero even
    // if the error skips the destructors of the guards further out.
    if (++type_depth > MAX_TYPE_DEPTH) {
      type_depth = 0;
      report_error(_("Dwarf Error: types nested too deeply [in module %s]"), dwarf2_module_name());
    }
  }
  ~type_depth_guard() {
    // After the constructor has cleared the count, guards further out may still be destroyed. The
    // test stops them from driving it below zero, which would allow later chains to run deeper
    // than the limit.
    if (type_depth > 0)
      type_depth--;
  }
  type_depth_guard(const type_depth_guard &) = delete;
  type_depth_guard &operator=(const type_depth_guard &) = delete;
};

objfile *current_file() { return dwarf2_reader.file; }

// Every entry of die_to_type is numbered; open_aggregate_entry is the
// number current when the innermost aggregate still reading its members
// was cached (0 outside any).
unsigned long type_entries;
// Entry numbers only grow, so a DIE whose type_entry is larger than this was entered after the
// innermost open aggregate, and one with a smaller number before it. die_to_type relies on that
// comparison to tell a harmless re-entry from an endless one.
unsigned long open_aggregate_entry;

// Names are copied to the file's type obstack, so that they live as long as the types that point
// to them. A null name stays null, which keeps an anonymous struct or enum distinct from one with
// an empty name.
const char *type_obstack_copy(const char *text) {
  if (text == nullptr)
    return nullptr;
  return obstack_save_string(text, int(std::strlen(text)), &current_file()->type_obstack);
}

// Ids handed to unit_fundamental_type, which passes them on to the language's own hook or to
// type_fundamental. The values must therefore agree with what those expect and must stay within 0
// to 28.
enum : int {
  FT_VOID = 0, FT_BOOLEAN = 1, FT_CHAR = 2, FT_SIGNED_CHAR = 3, FT_UNSIGNED_CHAR = 4,
  FT_SIGNED_SHORT = 6, FT_UNSIGNED_SHORT = 7, FT_INTEGER = 8, FT_SIGNED_INTEGER = 9,
  FT_UNSIGNED_INTEGER = 10, FT_FLOAT = 17, FT_DBL_PREC_FLOAT = 18, FT_EXT_PREC_FLOAT = 19,
  FT_COMPLEX = 20, FT_DBL_PREC_COMPLEX = 21,
};

// Follows a reference attribute to its target DIE and returns that DIE's type, building it if need
// be. A missing attribute means void, which is how DWARF describes the result of a void function
// or the target of "void *". The problem text is used as a format and needs one %s for the module
// name.
type_node *die_type_by_attribute(die_record *die, unsigned name, const unit_header *header,
                                 const char *problem) {
  attribute_value *attr = die_attribute(die, name);
  if (attr == nullptr)
    return unit_fundamental_type(FT_VOID);
  std::size_t offset = die_ref_offset(attr, header);
  die_record *target = die_ref_lookup(offset);
  if (target == nullptr)
    report_error(_("Dwarf Error: Cannot find referent at offset %d [in module %s]"), int(offset),
                 dwarf2_module_name());
  type_node *type = die_to_type(target, header);
  if (type == nullptr) {
    die_dump(target);
    report_error(problem, dwarf2_module_name());
  }
  return type;
}

// --- Members and methods ------------------------------------------------------------

struct member_entry {
  unsigned accessibility;
  // Stays zero unless the DIE has DW_AT_virtuality. field_list_attach looks at it for base classes
  // only.
  unsigned virtuality;
  type_field_entry field;
};

struct method_entry {
  const char *physname;
  type_node *type;
  type_node *fcontext;
  bool is_private;
  bool is_protected;
  bool is_artificial;
  unsigned short voffset;
};

struct method_group {
  const char *name;
  std::vector<method_entry> methods;
};

// Collects what read_struct_type finds among the children, because the final arrays can be
// allocated only once their sizes are known. Entries keep the order of the DIEs, and
// field_list_attach takes the first n_baseclasses of them to be the base classes.
struct member_field_list {
  std::vector<member_entry> fields;
  int n_baseclasses = 0;
  // Set when at least one field is not public. It decides whether the access bitmaps are allocated
  // at all, so code that makes an entry non-public must set it too.
  bool has_non_public = false;
  std::vector<method_group> methods;
};

// Gives the offset in bytes, which callers multiply by 8 for bitpos. With no attribute the offset
// is 0, as for the members of a union, which DWARF allows to omit it.
std::int64_t member_location(die_record *die, const unit_header *header) {
  attribute_value *attr = die_attribute(die, DW_AT_data_member_location);
  if (attr == nullptr)
    return 0;
  if (attribute_is_block(attr))
    return location_block_decode(attr->u.blk, header);
  // Later producers give the offset as a plain constant.
  return attribute_constant(attr, 0);
}

// The accessibility of a member, base class or method that gives none:
// DWARF 2's defaults, public but for a base class; clang's units follow
// the later standard's, private in a class and public elsewhere.
unsigned default_accessibility(const die_record *die) {
  // The parent is an index into dwarf2_reader.dies and is negative when there is none, so the sign
  // is tested before the lookup. Under this branch a base class of a struct comes out public,
  // while the branch below would make it private.
  if (dwarf2_reader.unit_by_clang)
    return die->parent >= 0 && dwarf2_reader.dies[std::size_t(die->parent)].tag == DW_TAG_class_type
               ? DW_ACCESS_private
               : DW_ACCESS_public;
  return die->tag == DW_TAG_inheritance ? DW_ACCESS_private : DW_ACCESS_public;
}

// Turns one child DIE into a field entry of one of three kinds: a data member with a bit position,
// a static member found by name, or a base class. The declaration attribute tells the first two
// apart, since a DW_TAG_member that is only a declaration is a static member.
void field_list_add_member(member_field_list &list, die_record *die, const unit_header *header) {
  member_entry entry{};
  attribute_value *access = die_attribute(die, DW_AT_accessibility);
  entry.accessibility = access != nullptr ? unsigned(access->u.unsnd) : default_accessibility(die);
  if (entry.accessibility != DW_ACCESS_public)
    list.has_non_public = true;
  if (attribute_value *a = die_attribute(die, DW_AT_virtuality))
    entry.virtuality = unsigned(a->u.unsnd);
  type_field_entry &f = entry.field;

  if (die->tag == DW_TAG_member && die_attribute(die, DW_AT_declaration) == nullptr) {
    f.type = die_type_of(die, header);
    f.static_kind = FIELD_NOT_STATIC;
    std::int64_t bit_size = attribute_constant(die_attribute(die, DW_AT_bit_size), 0);
    f.bitsize = unsigned(bit_size) & 0x1fffffff;
    std::int64_t bitpos = member_location(die, header) * 8;
    if (attribute_value *bit_offset = die_attribute(die, DW_AT_bit_offset)) {
      std::int64_t offset = attribute_constant(bit_offset, 0);
      // DW_AT_bit_offset counts from the most significant bit of the storage unit. On a big-endian
      // target that is also the direction in which bitpos counts, so the offset is simply added.
      if (brixarch_byte_order(current_brixarch) == BYTE_ORDER_BIG) {
        bitpos += offset;
      } else {
        // The little-endian case needs the size of the storage unit. The member's own
        // DW_AT_byte_size wins, and without it the length of the declared type is used.
        std::int64_t storage = attribute_constant(die_attribute(die, DW_AT_byte_size), -1);
        if (storage < 0)
          storage = f.type != nullptr ? std::int64_t(f.type->length) : 0;
        // Converts the distance from the top bit into one from the lowest bit. For a 5-bit field
        // with bit offset 24 in a 4-byte unit at byte 8, bitpos is 64 + 32 - 24 - 5 = 67, that is,
        // bit 3 of the unit.
        bitpos += storage * 8 - offset - bit_size;
      }
    }
    f.loc.bitpos = bitpos;
    const char *name = die_name(die);
    f.name = type_obstack_copy(name != nullptr ? name : "");
    if (attribute_value *a = die_attribute(die, DW_AT_artificial); a != nullptr && a->u.unsnd) {
      // Members the compiler added, such as a virtual table pointer, are filed as private whatever
      // the DIE says. has_non_public has to follow, or no bitmap would exist to record it.
      entry.accessibility = DW_ACCESS_private;
      list.has_non_public = true;
      f.artificial = 1;
    }
  } else if (die->tag == DW_TAG_member || die->tag == DW_TAG_variable) {
    const char *name = die_name(die);
    // Without a name there is nothing to look the variable up by, so the function returns before
    // the push and the type gets no field for it.
    if (name == nullptr || name[0] == '\0')
      return;
    f.static_kind = FIELD_STATIC_BY_NAME;
    // Without a linkage name on the declaration (clang gives it only to the
    // definition) the variable is found by its qualified name.
    std::string scope = die_enclosing_scope(die);
    // A member "count" in scope "A::B" becomes "A::B::count", and outside any scope it stays
    // "count".
    std::string qualified = scope.empty() ? std::string(name) : scope + "::" + name;
    f.loc.physname = type_obstack_copy(die_attribute(die, DW_AT_MIPS_linkage_name) != nullptr
                                           ? die_linkage_name(die)
                                           : qualified.c_str());
    f.type = die_type_of(die, header);
    f.name = type_obstack_copy(name);
  } else if (die->tag == DW_TAG_inheritance) {
    f.loc.bitpos = die_attribute(die, DW_AT_data_member_location) != nullptr
                       ? member_location(die, header) * 8
                       : 0;
    f.type = die_type_of(die, header);
    f.name = f.type != nullptr ? type_name_of(f.type) : nullptr;
    // This count later sizes the virtual bitmap and marks where the base classes end in the field
    // array, so it must rise once for each base class pushed.
    list.n_baseclasses++;
  }
  list.fields.push_back(entry);
}

// Moves the collected fields into arrays owned by the type's own object file and sets the access
// and virtual bits. Must run before read_struct_type searches for the virtual table pointer, since
// that search reads the finished array.
void field_list_attach(member_field_list &list, type_node *type) {
  int n = int(list.fields.size());
  // nfields is a short, so a larger count would not survive the cast below.
  if (n > 0x7fff)
    report_error(_("Dwarf Error: too many members in a type [in module %s]"), dwarf2_module_name());
  objfile *owner = type->core->objfile;
  type->core->nfields = short(n);
  type->core->fields = static_cast<type_field_entry *>(
      type_owner_alloc(owner, std::size_t(n) * sizeof(type_field_entry)));
  if (list.has_non_public) {
    type_alloc_cxx_part(type);
    cxx_stuff *cp = type_cxx(type);
    // One bit per field, rounded up, with a spare byte when n is a multiple of 8: 7 fields take 1
    // byte and 8 take 2. The loop below only sets bits, so it counts on the memory arriving
    // zeroed.
    std::size_t bits = std::size_t(n) / 8 + 1;
    cp->private_field_bits = static_cast<unsigned char *>(type_owner_alloc(owner, bits));
    cp->protected_field_bits = static_cast<unsigned char *>(type_owner_alloc(owner, bits));
    // This reader marks no field ignored.
    cp->ignore_field_bits = static_cast<unsigned char *>(type_owner_alloc(owner, bits));
  }
  if (list.n_baseclasses > 0) {
    type_alloc_cxx_part(type);
    cxx_stuff *cp = type_cxx(type);
    cp->virtual_field_bits = static_cast<unsigned char *>(
        type_owner_alloc(owner, std::size_t(list.n_baseclasses) / 8 + 1));
    cp->n_baseclasses = short(list.n_baseclasses);
  }
  for (int i = 0; i < n; i++) {
    const member_entry &e = list.fields[std::size_t(i)];
    type->core->fields[i] = e.field;
    cxx_stuff *cp = type_cxx(type);
    // Bit i of a bitmap is bit (i & 7) of byte (i >> 3), so field 10 sets the value 4 in byte 1.
    // Public fields have no bitmap, and a field with neither bit set counts as public. An unknown
    // value is reported and leaves the field in that state.
    switch (e.accessibility) {
      case DW_ACCESS_private:
        if (cp != nullptr && cp->private_field_bits != nullptr)
          cp->private_field_bits[i >> 3] |= static_cast<unsigned char>(1 << (i & 7));
        break;
      case DW_ACCESS_protected:
        if (cp != nullptr && cp->protected_field_bits != nullptr)
          cp->protected_field_bits[i >> 3] |= static_cast<unsigned char>(1 << (i & 7));
        break;
      case DW_ACCESS_public:
        break;
      default:
        report_complaint(symbol_read_complaints, "unsupported accessibility %d", int(e.accessibility));
        break;
    }
    if (i < list.n_baseclasses &&
        (e.virtuality == DW_VIRTUALITY_virtual || e.virtuality == DW_VIRTUALITY_pure_virtual) &&
        cp != nullptr && cp->virtual_field_bits != nullptr)
      cp->virtual_field_bits[i >> 3] |= static_cast<unsigned char>(1 << (i & 7));
  }
}

// Adds one member function to the group that shares its name, so overloads end up together under
// one method_group. The function type must already be in die->type, because it is only read here
// and not built.
void method_list_add(member_field_list &list, die_record *die, type_node *type,
                     const unit_header *header) {
  const char *name = die_name(die);
  if (name == nullptr || name[0] == '\0')
    return;
  method_group *group = nullptr;
  for (method_group &g : list.methods)
    if (g.name[0] == name[0] && std::strcmp(g.name, name) == 0) {
      group = &g;
      break;
    }
  if (group == nullptr) {
    // The group pointer is taken again after the push, since growing the vector may move the
    // groups.
    list.methods.push_back(method_group{type_obstack_copy(name), {}});
    group = &list.methods.back();
  }
  method_entry m{};
  m.physname = type_obstack_copy(die_linkage_name(die));
  m.type = type_allocate(current_file());
  type_node *function = die->type;
  // The method type is assembled from the plain function type: its result, its parameters and its
  // varargs flag, with the enclosing class added. If the DIE has no function type, m.type stays as
  // allocated and the method is still listed.
  if (function != nullptr && type_code_of(function) == TYPE_CODE_FUNC) {
    type_init_as_method(m.type, type, type_target_of(function), function->core->fields,
                        function->core->nfields,
                        (type_flags_of(function) & TYPE_FLAG_VARARGS) != 0);
    // A first parameter that is not artificial means there is no hidden object pointer, so the
    // function is a static member. voffset carries that as 1, while 0 is left for an ordinary
    // non-virtual method.
    if (function->core->nfields == 0 || !function->core->fields[0].artificial)
      m.voffset = 1;
  } else {
    report_complaint(symbol_read_complaints, "member function type missing for '%s'", name);
  }
  if (die_attribute(die, DW_AT_containing_type) != nullptr)
    m.fcontext = die_containing_type_of(die, header);
  attribute_value *access = die_attribute(die, DW_AT_accessibility);
  unsigned accessibility = access != nullptr ? unsigned(access->u.unsnd) : default_accessibility(die);
  if (accessibility == DW_ACCESS_protected)
    m.is_protected = true;
  else if (accessibility == DW_ACCESS_private)
    m.is_private = true;
  if (attribute_value *a = die_attribute(die, DW_AT_artificial); a != nullptr && a->u.unsnd)
    m.is_artificial = true;
  if (attribute_value *a = die_attribute(die, DW_AT_vtable_elem_location)) {
    // Virtual methods store their table index plus 2, because 0 and 1 are already taken. Index 0
    // is stored as 2 and index 3 as 5. This comes after the static test and overrides its result.
    if (attribute_is_block(a))
      m.voffset = static_cast<unsigned short>(location_block_decode(a->u.blk, header) + 2);
    else if (a->form == DW_FORM_data4 || a->form == DW_FORM_data8)
      report_complaint(symbol_read_complaints, "location expression too complex");
    else
      report_complaint(symbol_read_complaints, "invalid attribute class or form for '%s' in '%s'",
                       "DW_AT_vtable_elem_location", name);
  }
  group->methods.push_back(m);
}

// Writes the method groups into the C++ part of the type, with one fn_fieldlist for each name and
// one fn_field for each overload. Group and method order is the order in which the DIEs were met.
void method_list_attach(member_field_list &list, type_node *type) {
  // field_list_attach may have set up the C++ part already, and this call must leave its bitmaps
  // and base class count in place.
  type_alloc_cxx_part(type);
  cxx_stuff *cp = type_cxx(type);
  objfile *owner = type->core->objfile;
  int groups = int(list.methods.size());
  if (groups > 0x7fff)
    report_error(_("Dwarf Error: too many methods in a type [in module %s]"), dwarf2_module_name());
  cp->fn_fieldlists = static_cast<fn_fieldlist *>(
      type_owner_alloc(owner, std::size_t(groups) * sizeof(fn_fieldlist)));
  int total = 0;
  for (int i = 0; i < groups; i++) {
    method_group &g = list.methods[std::size_t(i)];
    fn_fieldlist &out = cp->fn_fieldlists[i];
    out.name = g.name;
    out.length = int(g.methods.size());
    out.methods = static_cast<fn_field *>(
        type_owner_alloc(owner, g.methods.size() * sizeof(fn_field)));
    for (std::size_t j = 0; j < g.methods.size(); j++) {
      const method_entry &m = g.methods[j];
      fn_field &f = out.methods[j];
      f.physname = m.physname;
      f.type = m.type;
      f.fcontext = m.fcontext;
      f.voffset = m.voffset;
      f.flags = static_cast<unsigned short>((m.is_private ? METHOD_IS_PRIVATE : 0) |
                                            (m.is_protected ? METHOD_IS_PROTECTED : 0) |
                                            (m.is_artificial ? METHOD_IS_ARTIFICIAL : 0));
    }
    total += out.length;
  }
  cp->nfn_fields = short(groups);
  // The total counts overloads, so it can pass the limit of a short even when the number of groups
  // does not. It is then held at 0x7fff, and the per-group lengths remain exact.
  cp->nfn_fields_total = short(total > 0x7fff ? 0x7fff : total);
}

// --- The type readers -------------------------------------------------------------------

void read_array_type(die_record *die, const unit_header *header) {
  if (die->type != nullptr)
    return;
  type_node *element = die_type_of(die, header);
  // Reading the element type can lead back to this very DIE through an aggregate and complete it.
  // The type cached by that inner read must be kept, since others may already point to it. The
  // pointer, reference, cv, member pointer and function readers repeat the check for the same
  // reason.
  if (die->type != nullptr)
    return;
  std::vector<type_node *> ranges;
  // An array without children gives no bounds at all. The range 0 to -1 is empty and stands for an
  // unknown length, as in "extern int a[]".
  if (!die->has_children) {
    type_node *index = unit_fundamental_type(FT_INTEGER);
    ranges.push_back(type_make_range(nullptr, index, 0, -1));
  } else {
    for (die_record *child = die_first_child(die); child != nullptr; child = die_sibling(child)) {
      if (child->tag != DW_TAG_subrange_type)
        continue;
      type_node *index = die_type_of(child, header);
      // Fortran arrays start at 1 unless told otherwise, and the other languages are taken to
      // start at 0. With high left at -1, a dimension without an upper bound or count keeps an
      // unknown length.
      std::int64_t low = dwarf2_reader.unit_language == language_fortran ? 1 : 0;
      std::int64_t high = -1;
      if (attribute_value *a = die_attribute(child, DW_AT_lower_bound)) {
        if (attribute_is_constant(a)) {
          low = attribute_constant(a, 0);
        } else {
          report_complaint(symbol_read_complaints, "non-constant array bounds form '%s' ignored",
                           form_name_text(a->form));
          low = 0;
        }
      }
      if (attribute_value *a = die_attribute(child, DW_AT_upper_bound)) {
        // A block form is passed over without a complaint and leaves high at -1, because such
        // bounds are computed at run time.
        if (attribute_is_constant(a)) {
          high = attribute_constant(a, 0);
        } else if (a->form != DW_FORM_block1) {
          report_complaint(symbol_read_complaints, "non-constant array bounds form '%s' ignored",
                           form_name_text(a->form));
          high = 1;
        }
      } else if (attribute_value *count = die_attribute(child, DW_AT_count)) {
        // A count instead of a bound (later producers) gives the same range.
        if (attribute_is_constant(count))
          high = low + attribute_constant(count, 0) - 1;
      }
      // For a count the upper bound depends on low, which is why the lower bound is read first:
      // low 1 with count 10 gives 1 to 10, and low 0 with count 4 gives 0 to 3.
      ranges.push_back(type_make_range(nullptr, index, low, high));
    }
    if (ranges.empty())
      ranges.push_back(type_make_range(nullptr, unit_fundamental_type(FT_INTEGER), 0, -1));
  }
  type_node *type = element;
  // Ranges were collected from the outermost dimension inwards, so the arrays are built from the
  // last one back. For "int a[2][3]" the first pass makes an array of 3 ints and the second an
  // array of 2 of those.
  for (std::size_t i = ranges.size(); i-- > 0;)
    type = type_make_array(nullptr, type, ranges[i]);
  if (die_attribute(die, DW_AT_GNU_vector) != nullptr)
    type->core->flags |= TYPE_FLAG_VECTOR;
  die->type = type;
}

void read_tag_pointer_type(die_record *die, const unit_header *header) {
  if (die->type != nullptr)
    return;
  type_node *target = die_type_of(die, header);
  if (die->type != nullptr)
    return;
  type_node *type = nullptr;
  const char *name = die_name(die);
  if (name != nullptr && std::strcmp(name, "__vtbl_ptr_type") == 0) {
    // The type of a virtual table's entries keeps its name, which is what
    // makes a virtual pointer known, on a node of its own: other pointers
    // to the same function type stay plain.
    type_node *plain = target->pointer_type;
    type = type_allocate(current_file());
    type_make_pointer(target, &type);
    // Making the pointer can record the new node in target->pointer_type, so the earlier value is
    // put back, even when it was null.
    target->pointer_type = plain;
    type->core->name = type_obstack_copy(name);
  } else {
    type = type_pointer_to(target);
  }
  std::int64_t size = attribute_constant(die_attribute(die, DW_AT_byte_size), header->addr_size);
  std::int64_t address_class = attribute_constant(die_attribute(die, DW_AT_address_class), 0);
  // A size other than the usual one, or a nonzero address class, may mean a pointer into a special
  // address space. Only architectures that define such classes are asked for the flags. On others
  // an odd size brings a complaint and a nonzero class is ignored.
  if (size != std::int64_t(type->length) || address_class != 0) {
    if (brixarch_address_class_type_flags_p(current_brixarch)) {
      unsigned flags = unsigned(
          brixarch_address_class_type_flags(current_brixarch, int(size), int(address_class)));
      // The flags come from the architecture and may contain address class bits only, since others
      // would change unrelated properties of the type.
      if ((flags & ~unsigned(TYPE_ADDRESS_CLASS_ALL)) != 0)
        report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.",
                              "read_tag_pointer_type",
                              "(type_flags & ~TYPE_FLAG_ADDRESS_CLASS_ALL) == 0");
      type = type_with_address_space(type, flags);
    } else if (size != std::int64_t(type->length)) {
      report_complaint(symbol_read_complaints, "invalid pointer size %d", int(size));
    }
  }
  type->length = unsigned(size);
  die->type = type;
}

void read_member_pointer_type(die_record *die, const unit_header *header) {
  if (die->type != nullptr)
    return;
  type_node *target = die_type_of(die, header);
  // The class that the member pointer belongs to comes from DW_AT_containing_type, and the type of
  // the member from DW_AT_type. Both are resolved before the cache is checked again, as either may
  // lead back here.
  type_node *domain = die_containing_type_of(die, header);
  if (die->type != nullptr)
    return;
  type_node *type = type_allocate(current_file());
  type_init_as_member(type, domain, target);
  die->type = type;
}

void read_reference_type(die_record *die, const unit_header *header) {
  if (die->type != nullptr)
    return;
  type_node *target = die_type_of(die, header);
  if (die->type != nullptr)
    return;
  type_node *type = type_reference_to(target);
  type->length = unsigned(attribute_constant(die_attribute(die, DW_AT_byte_size), header->addr_size));
  die->type = type;
}

void read_cv_type(die_record *die, const unit_header *header, bool is_const) {
  if (die->type != nullptr)
    return;
  type_node *target = die_type_of(die, header);
  if (die->type != nullptr)
    return;
  // Qualifiers add up. DWARF nests one DIE for each qualifier, so for a const DIE around a
  // volatile int the target's flags already hold volatile, and the result is both. Passing only
  // the new qualifier would lose the inner one.
  bool c = is_const || (target->instance_flags & TYPE_FLAG_CONST) != 0;
  bool v = !is_const || (target->instance_flags & TYPE_FLAG_VOLATILE) != 0;
  die->type = make_cv_type(c, v, target, nullptr);
}

void read_string_type(die_record *die, const unit_header *) {
  if (die->type != nullptr)
    return;
  std::int64_t length = 1;
  if (attribute_value *a = die_attribute(die, DW_AT_string_length))
    length = attribute_constant(a, 1);
  else if (attribute_value *b = die_attribute(die, DW_AT_byte_size))
    length = attribute_constant(b, 1);
  type_node *index = unit_fundamental_type(FT_INTEGER);
  // Strings are indexed from 1, so the upper bound equals the length. With neither a string length
  // nor a byte size the string is taken to hold 1 character.
  type_node *range = type_make_range(nullptr, index, 1, length);
  die->type = type_make_string(nullptr, range);
}

void read_typedef_type(die_record *die, const unit_header *header) {
  if (die->type != nullptr)
    return;
  type_node *type = type_allocate(current_file());
  type->core->code = TYPE_CODE_TYPEDEF;
  type->core->flags |= TYPE_FLAG_TARGET_STUB;
  type->core->name = type_obstack_copy(die_name(die));
  // Cached before its target, so a typedef that refers back to itself
  // through other types ends here.
  die->type = type;
  type->core->target_type = die_type_of(die, header);
}

// Maps an encoding and a size to a basic type. Unnamed DIEs share the unit's fundamental types,
// while named ones get a node of their own that carries the name from the program.
void read_base_type_die(die_record *die, const unit_header *) {
  if (die->type != nullptr)
    return;
  unsigned encoding = unsigned(attribute_constant(die_attribute(die, DW_AT_encoding), 0));
  int size = int(attribute_constant(die_attribute(die, DW_AT_byte_size), 0));
  const char *name = die_name(die);
  if (name == nullptr || name[0] == '\0') {
    int id;
    switch (encoding) {
      case DW_ATE_address:
        id = FT_VOID;
        break;
      case DW_ATE_boolean:
        id = FT_BOOLEAN;
        break;
      case DW_ATE_complex_float:
        // The size of a complex type covers both of its parts, so 16 bytes means two 8-byte
        // doubles.
        id = size == 16 ? FT_DBL_PREC_COMPLEX : FT_COMPLEX;
        break;
      case DW_ATE_float:
        id = size == 8 ? FT_DBL_PREC_FLOAT : FT_FLOAT;
        break;
      case DW_ATE_signed:
        id = size == 1 ? FT_SIGNED_CHAR : size == 2 ? FT_SIGNED_SHORT : FT_SIGNED_INTEGER;
        break;
      case DW_ATE_signed_char:
        id = FT_SIGNED_CHAR;
        break;
      case DW_ATE_unsigned:
        id = size == 1 ? FT_UNSIGNED_CHAR : size == 2 ? FT_UNSIGNED_SHORT : FT_UNSIGNED_INTEGER;
        break;
      case DW_ATE_unsigned_char:
        id = FT_UNSIGNED_CHAR;
        break;
      default:
        id = FT_SIGNED_INTEGER;
        break;
    }
    die->type = unit_fundamental_type(id);
    return;
  }
  int code = TYPE_CODE_INT;
  bool is_unsigned = false;
  type_node *target = nullptr;
  switch (encoding) {
    case DW_ATE_address:
      code = TYPE_CODE_PTR;
      is_unsigned = true;
      target = unit_fundamental_type(FT_VOID);
      break;
    case DW_ATE_boolean:
      code = TYPE_CODE_BOOL;
      is_unsigned = true;
      break;
    case DW_ATE_complex_float:
      code = TYPE_CODE_COMPLEX;
      // The target is the type of one part, half the size of the whole: 32 bytes gives 16-byte
      // extended parts, 16 gives doubles, and other sizes fall back to float.
      target = unit_fundamental_type(size == 16 ? FT_DBL_PREC_FLOAT
                                     : size == 32 ? FT_EXT_PREC_FLOAT
                                                  : FT_FLOAT);
      break;
    case DW_ATE_float:
      code = TYPE_CODE_FLT;
      break;
    case DW_ATE_signed:
    case DW_ATE_signed_char:
      break;
    case DW_ATE_unsigned:
    case DW_ATE_unsigned_char:
      is_unsigned = true;
      break;
    default:
      // An unknown encoding is no reason to drop the type: it is reported and then kept as a
      // signed integer of the given size.
      report_complaint(symbol_read_complaints, "unsupported DW_AT_encoding: '%s'",
                       encoding_name_text(encoding));
      break;
  }
  type_node *type = type_create_basic(code, size, is_unsigned ? TYPE_FLAG_UNSIGNED : 0, name,
                                      current_file());
  if (target != nullptr)
    type->core->target_type = target;
  die->type = type;
}

}  // namespace

// --- Entry points ------------------------------------------------------------------------

type_node *unit_fundamental_type(int id) {
  if (id < 0 || id > 28)
    report_error(_("Dwarf Error: internal error - invalid fundamental type id %d [in module %s]"), id,
                 dwarf2_module_name());
  // The slot is a reference into the reader's table, so filling it below caches the type for later
  // requests with the same id. The bounds check above must come first because id is used as the
  // index.
  type_node *&slot = dwarf2_reader.fundamental_types[id];
  if (slot == nullptr) {
    const language_definition *language = dwarf2_reader.unit_language_defn;
    if (language != nullptr && language->fundamental_type != nullptr)
      slot = language->fundamental_type(current_file(), id);
    else
      slot = type_fundamental(current_file(), id);
  }
  return slot;
}

type_node *die_type_of(die_record *die, const unit_header *header) {
  return die_type_by_attribute(
      die, DW_AT_type, header,
      "Dwarf Error: Problem turning type die at offset into brix type [in module %s]");
}

type_node *die_containing_type_of(die_record *die, const unit_header *header) {
  return die_type_by_attribute(
      die, DW_AT_containing_type, header,
      "Dwarf Error: Problem turning containing type into brix type [in module %s]");
}

// The one way from a DIE to its type: returns the cached type or has read_type_die build it, and
// does not return null. The readers leave their result in die->type, which is what is checked and
// returned here.
type_node *die_to_type(die_record *die, const unit_header *header) {
  if (die->type != nullptr)
    return die->type;
  // Reached again while its type is being built.  When an aggregate was
  // entered since, the way back passed through it, and it is cached
  // before its members: reading the DIE again ends there (a parameter
  // "const ENC *" of a method table inside struct enc, reached first
  // through another structure's member of that type).  With no aggregate
  // in between, a pointer, qualifier or array leads back to itself: the
  // cycle is cut with an empty type instead of recursing forever.
  if (die->type_entry != 0 && die->type_entry > open_aggregate_entry) {
    // Suppose a pointer DIE is entered as number 7 and reached again. With no aggregate open, 7 >
    // 0 and the cycle is cut here. If a struct was opened in between as number 8, then 7 > 8 fails
    // and the DIE is read a second time, ending at the cached struct.
    report_complaint(symbol_read_complaints, "type of DIE at offset 0x%lx refers to itself",
                     static_cast<unsigned long>(die->offset));
    return unit_fundamental_type(FT_VOID);
  }
  // Puts the earlier mark back on leaving the function. A second read nested in the first thus
  // returns the DIE to the outer number, and the outermost one returns it to 0, meaning not in
  // progress.
  struct entry_mark {
    die_record *d;
    unsigned long saved;
    ~entry_mark() { d->type_entry = saved; }
  } guard{die, die->type_entry};
  die->type_entry = ++type_entries;
  read_type_die(die, header);
  // Reached with no type when the tag is one that read_type_die does not know, which there draws
  // only a complaint.
  if (die->type == nullptr) {
    die_dump(die);
    report_error(_("Dwarf Error: Cannot find type of die [in module %s]"), dwarf2_module_name());
  }
  return die->type;
}

void read_type_die(die_record *die, const unit_header *header) {
  // Lives for the whole call, so the count follows the real nesting of type reads and falls again
  // on return.
  type_depth_guard depth;
  switch (die->tag) {
    case DW_TAG_class_type:
    case DW_TAG_structure_type:
    case DW_TAG_union_type:
      read_struct_type(die, header);
      break;
    case DW_TAG_enumeration_type:
      read_enum_type(die, header);
      break;
    case DW_TAG_array_type:
      read_array_type(die, header);
      break;
    case DW_TAG_pointer_type:
      read_tag_pointer_type(die, header);
      break;
    case DW_TAG_ptr_to_member_type:
      read_member_pointer_type(die, header);
      break;
    case DW_TAG_reference_type:
      read_reference_type(die, header);
      break;
    case DW_TAG_string_type:
      read_string_type(die, header);
      break;
    case DW_TAG_subroutine_type:
    case DW_TAG_subprogram:
      read_function_type(die, header);
      break;
    case DW_TAG_typedef:
      read_typedef_type(die, header);
      break;
    case DW_TAG_base_type:
      read_base_type_die(die, header);
      break;
    case DW_TAG_const_type:
      read_cv_type(die, header, true);
      break;
    case DW_TAG_volatile_type:
      read_cv_type(die, header, false);
      break;
    default:
      report_complaint(symbol_read_complaints, "unexepected tag in read_type_die: '%s'",
                       tag_name_text(die->tag));
      break;
  }
}

// Builds the type in two stages: first a node with name, size and kind, cached at once, and then
// its members. Whatever the members refer to may therefore point back to this type while it is
// still incomplete.
void read_struct_type(die_record *die, const unit_header *header) {
  if (die->type != nullptr)
    return;
  type_node *type = type_allocate(current_file());
  type->core->type_specific = &cxx_struct_default;
  type->core->code = die->tag == DW_TAG_union_type ? TYPE_CODE_UNION : TYPE_CODE_STRUCT;
  type->core->tagname = type_obstack_copy(die_name(die));
  type->length = unsigned(attribute_constant(die_attribute(die, DW_AT_byte_size), 0));
  if (attribute_constant(die_attribute(die, DW_AT_calling_convention), 0) == DW_CC_pass_by_reference)
    type->core->flags |= TYPE_FLAG_PASSED_BY_REFERENCE;
  // Must come before the children are read. A member such as "struct node *next" asks for this
  // type again, and finding it cached is what ends the recursion.
  die->type = type;

  if (die->has_children && die_attribute(die, DW_AT_declaration) == nullptr) {
    struct aggregate_mark {
      unsigned long saved;
      ~aggregate_mark() { open_aggregate_entry = saved; }
    } open{open_aggregate_entry};
    // Taking a fresh number makes this aggregate newer than the DIEs already being read, which
    // lets die_to_type enter those once more. The mark restores the outer aggregate's number when
    // this block ends, so nested structs work like a stack.
    open_aggregate_entry = ++type_entries;
    member_field_list list;
    for (die_record *child = die_first_child(die); child != nullptr; child = die_sibling(child)) {
      switch (child->tag) {
        case DW_TAG_member:
        case DW_TAG_inheritance:
        case DW_TAG_variable:
          field_list_add_member(list, child, header);
          break;
        case DW_TAG_subprogram:
          // process_die goes first because method_list_add takes the function type from the
          // child's type field.
          process_die(child, header);
          method_list_add(list, child, type, header);
          break;
        default:
          process_die(child, header);
          break;
      }
    }
    if (!list.fields.empty())
      field_list_attach(list, type);
    if (!list.methods.empty()) {
      method_list_attach(list, type);
      if (die_attribute(die, DW_AT_containing_type) != nullptr) {
        type_node *base = die_containing_type_of(die, header);
        type->core->vptr_basetype = base;
        // When the class itself holds the virtual table pointer, the field has to be found by name
        // among its own members. Otherwise the field number is taken over from the base that holds
        // it.
        if (base == type) {
          int found = -1;
          // Searches from the last field down and stops before the base classes, whose entries
          // come first and carry the names of types.
          for (int i = type->core->nfields - 1; i >= type_n_baseclasses(type); i--) {
            const char *name = type->core->fields[i].name;
            // Accepts names such as "_vptr.Shape" or "_vptr$Shape", where the character at index 5
            // is the separator. The length test comes first so that index 5 lies inside the
            // string.
            if (name != nullptr && std::strncmp(name, "_vpt", 4) == 0 && std::strlen(name) > 5 &&
                (name[5] == '$' || name[5] == '.')) {
              found = i;
              break;
            }
          }
          if (found >= 0)
            type->core->vptr_fieldno = found;
          else
            report_complaint(symbol_read_complaints,
                             "virtual function table pointer not found when defining class '%s'",
                             type->core->tagname != nullptr ? type->core->tagname : "");
        } else {
          type->core->vptr_fieldno = base->core->vptr_fieldno;
        }
      }
    }
    die_new_symbol(die, type, header);
  } else {
    // Declarations and aggregates without children are marked as stubs, which tells users of the
    // type that its members are not described here.
    type->core->flags |= TYPE_FLAG_STUB;
    die_new_symbol(die, type, header);
  }
}

// Builds an enumeration whose constants are both symbols and fields. Each enumerator's symbol is
// made first, and its value and name are then taken over into the field.
void read_enum_type(die_record *die, const unit_header *header) {
  if (die->type != nullptr)
    return;
  type_node *type = type_allocate(current_file());
  type->core->code = TYPE_CODE_ENUM;
  type->core->tagname = type_obstack_copy(die_name(die));
  type->length = unsigned(attribute_constant(die_attribute(die, DW_AT_byte_size), 0));
  die->type = type;
  std::vector<type_field_entry> fields;
  bool negative = false;
  for (die_record *child = die_first_child(die); child != nullptr; child = die_sibling(child)) {
    if (child->tag != DW_TAG_enumerator) {
      process_die(child, header);
      continue;
    }
    if (die_attribute(child, DW_AT_name) == nullptr)
      continue;
    symbol *sym = die_new_symbol(child, type, header);
    if (sym == nullptr)
      continue;
    if (sym->ginfo.value.ivalue < 0)
      negative = true;
    type_field_entry f{};
    // A field of an enum has no position, so bitpos holds the constant's value. For "enum { A, B =
    // 5 }" the two fields carry 0 and 5.
    f.loc.bitpos = sym->ginfo.value.ivalue;
    f.name = sym->ginfo.name;
    fields.push_back(f);
  }
  if (fields.size() > 0x7fff)
    report_error(_("Dwarf Error: too many enumerators in a type [in module %s]"),
                 dwarf2_module_name());
  if (!fields.empty()) {
    type->core->nfields = short(fields.size());
    type->core->fields = static_cast<type_field_entry *>(
        type_owner_alloc(current_file(), fields.size() * sizeof(type_field_entry)));
    std::memcpy(type->core->fields, fields.data(), fields.size() * sizeof(type_field_entry));
  }
  // One negative constant makes the enum signed. Without any, including an enum with no constants,
  // it is marked unsigned.
  if (!negative)
    type->core->flags |= TYPE_FLAG_UNSIGNED;
  die_new_symbol(die, type, header);
}

// Builds a function type from its result and its parameters, with parameter types kept as fields.
// It serves both subroutine types and subprograms, and method_list_add later reads these fields
// for member functions.
void read_function_type(die_record *die, const unit_header *header) {
  if (die->type != nullptr)
    return;
  type_node *target = die_type_of(die, header);
  if (die->type != nullptr)
    return;
  type_node *ftype = type_allocate(current_file());
  ftype->core->code = TYPE_CODE_FUNC;
  ftype->core->target_type = target;
  ftype->length = 1;
  attribute_value *prototyped = die_attribute(die, DW_AT_prototyped);
  // C++ has no unprototyped functions, so the flag is set there even when the attribute is absent.
  // In other languages it depends on DW_AT_prototyped being nonzero.
  if ((prototyped != nullptr && prototyped->u.unsnd != 0) ||
      dwarf2_reader.unit_language == language_cxx)
    ftype->core->flags |= TYPE_FLAG_PROTOTYPED;
  // Cached now: a parameter whose type is this function type ends here.
  die->type = ftype;
  if (die->has_children) {
    std::vector<type_field_entry> params;
    for (die_record *child = die_first_child(die); child != nullptr; child = die_sibling(child)) {
      if (child->tag == DW_TAG_unspecified_parameters) {
        ftype->core->flags |= TYPE_FLAG_VARARGS;
      } else if (child->tag == DW_TAG_formal_parameter) {
        type_field_entry f{};
        f.type = die_type_of(child, header);
        attribute_value *artificial = die_attribute(child, DW_AT_artificial);
        // Marks the hidden object pointer of a member function. method_list_add tests this on the
        // first parameter to tell static methods from the rest, so the parameters must stay in DIE
        // order.
        f.artificial = artificial != nullptr && artificial->u.unsnd != 0;
        params.push_back(f);
      }
    }
    if (params.size() > 0x7fff)
      report_error(_("Dwarf Error: too many parameters [in module %s]"), dwarf2_module_name());
    if (!params.empty()) {
      ftype->core->nfields = short(params.size());
      ftype->core->fields = static_cast<type_field_entry *>(
          type_owner_alloc(current_file(), params.size() * sizeof(type_field_entry)));
      std::memcpy(ftype->core->fields, params.data(), params.size() * sizeof(type_field_entry));
    }
  }
}
