// Structures and classes printed the C way, for C, C++ and the languages
// that print aggregates like them: base-class parts in angle brackets,
// members with their names, static members (each shared object once per
// top-level print), bit fields, pointers to data members and to methods;
// the three C++ "set print" settings and the virtual-table type tests.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brix/catchers.h"
#include "brix/cli/command-table.h"
#include "brix/cli/settings.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/symtab/symtab.h"
#include "libtesk/demangle.h"

namespace {

// The virtual bases and the static members of class type printed so far in
// the current top-level print; each print marks their ends and cuts back
// to the marks when it returns.
std::vector<type_node *> seen_virtual_bases;
// Entries are addresses, not types, so two static members of one class type are both printed when
// they are different objects.
std::vector<jorb_vma> seen_static_members;

// Only the first five characters are compared, so a name such as "__vfp1" matches as well; a field
// without a name does not.
bool is_acc_vtable_field(type_node *type, int i) {
  const char *name = type->core->fields[i].name;
  return type_has_acc_vtable(type) && name != nullptr && std::strncmp(name, "__vfp", 5) == 0;
}

// What nested base printers are handed: not the top level.
type_node *nested_marker;

const char *bare_name(type_node *type) {
  const char *name = type_name_of(type);
  return name != nullptr ? name : "";
}

// Whether PHYSNAME is the linkage name of FUNCTION; a reader may keep the
// demangled name as the symbol's name.
bool same_function(const char *physname, symbol *function) {
  // This settles it when the symbol kept its linkage name. Otherwise the demangled forms must
  // agree, parameters included, which keeps overloads of one method apart.
  if (std::strcmp(physname, function->ginfo.name) == 0)
    return true;
  char *demangled = libtesk::cxxdem_demangle(physname, libtesk::DEMANGLE_ANSI | libtesk::DEMANGLE_PARAMS);
  bool same = demangled != nullptr && std::strcmp(demangled, symbol_display_name(&function->ginfo)) == 0;
  // When demangling failed this frees a null pointer, which free accepts.
  std::free(demangled);
  return same;
}

void indent(ui_file_object *stream, int columns) {
  stream_puts_paged("\n", stream);
  stream_put_spaces_paged(columns, stream);
}

}  // namespace

// The type is recognised by its name alone, after typedefs are resolved; a null type gives 0.
int cp_type_is_vtable_pointer(type_node *type) {
  if (type == nullptr)
    return 0;
  const char *name = type_name_of(type_resolve_typedef(type));
  return name != nullptr && std::strcmp(name, "__vtbl_ptr_type") == 0;
}

// Accepts a pointer to the table entry type, or a pointer to an array whose elements are entries.
// Typedefs are resolved at each level, so an alias for the pointer, the array or the element does
// not hide the match.
int cp_type_is_vtable_member(type_node *type) {
  type = type_resolve_typedef(type);
  if (type_code_of(type) != TYPE_CODE_PTR)
    return 0;
  type_node *target = type_resolve_typedef(type_target_of(type));
  if (cp_type_is_vtable_pointer(target))
    return 1;
  if (type_code_of(target) == TYPE_CODE_STRUCT || type_code_of(target) == TYPE_CODE_PTR)
    return cp_type_is_vtable_pointer(target);
  if (type_code_of(target) == TYPE_CODE_ARRAY) {
    type_node *element = type_resolve_typedef(type_target_of(target));
    if (type_code_of(element) == TYPE_CODE_STRUCT || type_code_of(element) == TYPE_CODE_PTR)
      return cp_type_is_vtable_pointer(element);
  }
  return 0;
}

// Prints each base part as "<name> = {...}", recursing through cp_print_class_fields. A virtual
// base is entered in seen_virtual_bases before it is printed, so it appears once however many
// paths lead to it: if B and C both derive virtually from A, printing a class built on B and C
// shows A inside B and leaves it out of C.
void cp_print_base_classes(type_node *type, type_node *real_type, const char *bytes, int offset,
                           jorb_vma address, ui_file_object *stream, int format, int recurse,
                           int pretty, type_node **seen_bases) {
  type = type_resolve_typedef(type);
  std::size_t mark = seen_virtual_bases.size();
  for (int i = 0; i < type_n_baseclasses(type); i++) {
    type_node *base = type_resolve_typedef(type->core->fields[i].type);
    bool is_virtual = type_base_is_virtual(type, i);
    if (is_virtual) {
      bool already = false;
      for (type_node *t : seen_virtual_bases)
        already = already || t == base;
      if (already)
        continue;
      seen_virtual_bases.push_back(base);
    }
    int base_offset;
    // The two lookups report failure differently: the run-time one returns false, which ends the
    // print with an error, while baseclass_offset returns -1, which only marks this one base as
    // invalid.
    if (is_virtual && type_has_acc_vtable(type)) {
      if (!virtual_base_offset_runtime(type, i, bytes + offset, jorb_vma(address + jorb_vma(offset)),
                                       &base_offset))
        report_error(_("Virtual base class offset not found from vtable while printing"));
    } else {
      base_offset = baseclass_offset(type, i, bytes + offset, jorb_vma(address + jorb_vma(offset)));
    }
    // Apart from -1, a negative base offset passes this test if it stays within the buffer: offset
    // 16 with base offset -8 gives 8.
    bool invalid = base_offset == -1 || offset + base_offset < 0;
    const char *base_bytes = bytes;
    int base_at = offset + base_offset;
    type_node *most_derived = real_type;
    std::vector<char> outside;
    if (!invalid && is_virtual && (base_offset < 0 || unsigned(base_offset) >= type->length)) {
      // A virtual base placed outside the object is read from the program.
      outside.resize(base->length);
      jorb_vma at = jorb_vma(address + jorb_vma(base_offset));
      // A nonzero result means the read failed; the base is then shown as "<invalid address>" and
      // the loop goes on to the next one.
      if (target_memory_read(at, outside.data(), int(base->length)) != 0) {
        invalid = true;
      } else {
        // The copy holds the base alone, so positions in it restart at 0 and the base stands as
        // its own most derived type. The vector lives until the end of this iteration, which
        // covers the nested print below.
        base_bytes = outside.data();
        base_at = 0;
        most_derived = base;
        address = at;
        base_offset = 0;
      }
    } else if (!invalid && unsigned(base_at) + base->length > unsigned(offset) + type->length) {
      // The base would end beyond its containing type: with offset 8, a type of 16 bytes and an
      // 8-byte base at 20, the end 28 exceeds 24.
      invalid = true;
    }
    if (pretty)
      indent(stream, 2 * recurse);
    stream_puts_paged("<", stream);
    stream_puts_paged(bare_name(base), stream);
    stream_puts_paged("> = ", stream);
    if (invalid)
      stream_puts_paged(_("<invalid address>"), stream);
    else
      cp_print_class_fields(base, most_derived, base_bytes, base_at,
                            jorb_vma(address + jorb_vma(base_offset)), stream, format, recurse,
                            pretty, seen_bases != nullptr ? seen_bases : &nested_marker, 0);
    // The separator follows the last base too, so the member list or the "<No data fields>" text
    // can come straight after it.
    stream_puts_paged(", ", stream);
  }
  // Nested base prints are handed a non-null seen_bases and leave their entries in place for
  // sibling bases to find; a call given null drops what was added since its mark.
  if (seen_bases == nullptr)
    seen_virtual_bases.resize(mark);
}

// Structures are printed through cp_print_class_fields and remembered by address; a value of
// another kind is printed directly and never entered in the list.
void cp_print_static_member(type_node *type, value_record *value, ui_file_object *stream,
                            int format, int recurse, int pretty) {
  type_node *real = type_resolve_typedef(type);
  if (type_code_of(real) == TYPE_CODE_STRUCT) {
    jorb_vma at = value_lval_address(value);
    for (jorb_vma seen : seen_static_members)
      if (seen == at) {
        stream_puts_paged(_("<same as static member of an already seen type>"), stream);
        return;
      }
    // The address is added before the members are printed, so a class holding a static member of
    // its own type meets the address again and stops instead of recursing without end.
    seen_static_members.push_back(at);
    // The null seen_bases makes this print drop the virtual bases it adds, while the final 1 keeps
    // its static members listed for the print that contains it.
    cp_print_class_fields(real, real, reinterpret_cast<const char *>(value_contents(value)), 0, at,
                          stream, format, recurse, pretty, nullptr, 1);
    return;
  }
  print_typed_contents(type, reinterpret_cast<const char *>(value_contents(value)), 0,
                       value_lval_address(value), stream, format, 0, recurse, pretty);
}

// Writes the base parts first, then the type's own fields, which follow the base classes in the
// same field array. BYTES may be the buffer of a larger object, with OFFSET locating this part in
// it, so field positions are checked against this type's length and OFFSET is added for the
// access. A field that cannot be shown is replaced by a text in angle brackets and the walk goes
// on.
void cp_print_class_fields(type_node *type, type_node *real_type, const char *bytes, int offset,
                           jorb_vma address, ui_file_object *stream, int format, int recurse,
                           int pretty, type_node **seen_bases, int inside_static_member) {
  type = type_resolve_typedef(type);
  stream_puts_paged("{", stream);
  int bases = type_n_baseclasses(type);
  int fields = type->core->nfields;
  if (bases > 0)
    cp_print_base_classes(type, real_type, bytes, offset, address, stream, format, recurse + 1,
                          pretty, seen_bases);
  // The count is tested first because a field at index bases exists only when the type has fields
  // of its own.
  bool acc_table = fields > bases && is_acc_vtable_field(type, bases);
  // A type whose only own field is the table pointer counts as having no data; the pointer is
  // shown after this text.
  if (fields == bases || (fields == bases + 1 && acc_table)) {
    stream_puts_paged(_("<No data fields>"), stream);
  } else {
    std::size_t mark = seen_static_members.size();
    bool seen = false;
    for (int i = bases; i < fields; i++) {
      type_field_entry &field = type->core->fields[i];
      bool is_static = field.static_kind != FIELD_NOT_STATIC;
      if ((is_static && !print_static_members) || is_acc_vtable_field(type, i))
        continue;
      if (seen) {
        stream_puts_paged(", ", stream);
      } else if (bases > 0 && pretty) {
        // The heading is written before the first printed member only, and only when base parts
        // came before it, to set the type's own members apart.
        indent(stream, 2 + 2 * recurse);
        stream_puts_paged("members of ", stream);
        stream_puts_paged(bare_name(type), stream);
        stream_puts_paged(": ", stream);
      }
      // Set only for a field that is really printed, so skipped fields at the start leave no stray
      // comma.
      seen = true;
      if (pretty)
        indent(stream, 2 + 2 * recurse);
      else
        mark_wrap_point(spaces_string(2 + 2 * recurse));
      const char *name = field.name != nullptr ? field.name : "";
      if (inspect_mode) {
        stream_puts_paged(type_code_of(type_resolve_typedef(field.type)) == TYPE_CODE_PTR
                              ? "\"( ptr \""
                              : "\"( nodef \"",
                          stream);
        if (is_static)
          stream_puts_paged("static ", stream);
        print_symbol_name_paged(stream, name, current_language, 2);
        stream_puts_paged("\" \"", stream);
        print_symbol_name_paged(stream, name, current_language, 2);
        stream_puts_paged("\") \"", stream);
      } else {
        annotation_emit_field_begin(field.type);
        if (is_static)
          stream_puts_paged("static ", stream);
        print_symbol_name_paged(stream, name, current_language, 2);
        annotation_emit_field_name_end();
        if (*name != '\0')
          stream_puts_paged(" = ", stream);
        annotation_emit_field_value();
      }
      type_node *field_type = type_resolve_typedef(field.type);
      // This test comes before those for the kinds of field, so the location and contents of an
      // ignored field are not looked at.
      if (type_field_is_ignored(type, i)) {
        stream_puts_paged(_("<optimized out or zero length>"), stream);
      } else if (!is_static && field.bitsize > 0) {
        // Positions come from debugging information; the field's 64-bit
        // window must lie within the object and its spare bytes.
        if (offset < 0 || !bitfield_within(type, i, std::size_t(type->length) + 8)) {
          stream_puts_paged(_("<invalid bit field>"), stream);
        } else {
          // A bit field need not start on a byte boundary, so its bits are first unpacked into a
          // value of the field's type. That value is printed from its own contents, hence offset 0
          // and address 0.
          value_record *v = value_from_integer(field.type, unpack_bitfield(type, bytes + offset, i));
          print_typed_contents(field.type, reinterpret_cast<const char *>(v->contents), 0, 0, stream,
                               format, 0, recurse + 1, pretty);
        }
      } else if (is_static) {
        value_record *v = value_of_static_member(type, i);
        if (v == nullptr)
          stream_puts_paged(_("<optimized out>"), stream);
        else
          cp_print_static_member(field.type, v, stream, format, recurse + 1, pretty);
      } else {
        // For example, bitpos 64 is byte 8, and an 8-byte field there is rejected in a 12-byte
        // type because 16 exceeds 12. The sign needs its own test: bitpos -64 gives -8, which plus
        // 8 wraps to 0 in unsigned arithmetic and would pass.
        std::int64_t position = field.loc.bitpos / 8;
        if (field.loc.bitpos < 0 || std::uint64_t(position) + field_type->length > type->length) {
          stream_puts_paged(_("<invalid field>"), stream);
        } else {
          print_typed_contents(field.type, bytes, offset + int(position),
                               jorb_vma(address + jorb_vma(position)), stream, format, 0, recurse + 1,
                               pretty);
        }
      }
      annotation_emit_field_end();
    }
    // A print started for a static member leaves its addresses in the list, so a later static
    // member that reaches the same object gets the short text. The enclosing print removes them
    // here.
    if (!inside_static_member)
      seen_static_members.resize(mark);
    if (pretty)
      indent(stream, 2 * recurse);
  }
  // The member loop passes over the table pointer, so it is written here, after the other members.
  if (acc_table) {
    stream_puts_paged(_(", Virtual table at "), stream);
    if (offset >= 0 && unsigned(offset) + 4 <= type->length + 8) {
      type_node *word = type_pointer_to(builtin_type_unsigned_long);
      print_typed_contents(word, bytes, offset, address, stream, format, 0, recurse + 1, pretty);
    }
    if (print_vtbl_setting) {
      int virtuals = 0;
      for (int i = 0; i < type_nfn_fields(type); i++) {
        fn_fieldlist &list = type_cxx(type)->fn_fieldlists[i];
        for (int j = 0; j < list.length; j++)
          virtuals += list.methods[j].voffset > 1;
      }
      (void)virtuals;
      stream_puts_paged(" {", stream);
      stream_puts_paged("not implemented", stream);
      stream_puts_paged("}", stream);
    }
    if (pretty)
      indent(stream, 2 * recurse);
  }
  stream_puts_paged("}", stream);
}

// Names the field a data member offset refers to. The offset is turned into bits and compared with
// the type's own fields in order of position. With fields at bits 0, 32 and 64, a value of 6
// becomes 48; the field at 64 is the first beyond it, so the one at 32 is named, followed by " + 2
// bytes".
void cp_print_member_pointer(const char *bytes, type_node *class_type, ui_file_object *stream,
                             const char *prefix) {
  std::int64_t value = unpack_long(builtin_type_int, bytes);
  type_node *domain = type_resolve_typedef(class_type);
  std::int64_t bits = value * 8;
  int found = -1;
  std::int64_t difference = 0;
  // A null class counts as having no bases and no fields, so the loop does not run and the plain
  // number is printed.
  int bases = domain != nullptr ? type_n_baseclasses(domain) : 0;
  int fields = domain != nullptr ? domain->core->nfields : 0;
  for (int i = bases; i < fields; i++) {
    if (quit_request_flag)
      raise_quit();
    std::int64_t position = domain->core->fields[i].loc.bitpos;
    if (position == bits) {
      found = i;
      difference = 0;
      break;
    }
    // This relies on ascending positions: the first field beyond the target ends the search, and
    // the field before it is the nearest one. With no earlier own field, nothing is found.
    if (bits < position) {
      if (i > bases) {
        found = i - 1;
        difference = bits - domain->core->fields[i - 1].loc.bitpos;
      }
      break;
    }
  }
  // An offset beyond the start of the last field also ends here, since no later field exists to
  // bound it.
  if (found < 0) {
    stream_print_paged(stream, "%ld", long(value));
    return;
  }
  stream_puts_paged(prefix, stream);
  const char *name = type_name_of(domain);
  // A class without a name borrows that of its first base, which is field 0.
  if (name == nullptr && type_n_baseclasses(domain) > 0)
    name = type_name_of(type_resolve_typedef(domain->core->fields[0].type));
  stream_puts_paged(name != nullptr ? strip_scope_prefix(name) : "", stream);
  stream_puts_paged("::", stream);
  stream_puts_paged(domain->core->fields[found].name != nullptr ? domain->core->fields[found].name : "",
                    stream);
  if (difference != 0) {
    // The difference is not a whole number of bytes when the named field starts off a byte
    // boundary: bit 40 against bitpos 35 leaves 5, which is printed in bits.
    if (difference % 8 == 0)
      stream_print_paged(stream, " + %d bytes", int(difference / 8));
    else
      stream_print_paged(stream, " + %d bits (offset in bits)", int(difference));
  }
}

// Decides whether the value is a table offset or a code address, then searches the class's methods
// by table position or by linkage name. A match is printed as "&" and its demangled name, with
// "virtual" added for a table offset; without a match, the pointer's type and a number are
// printed.
void cp_print_method_pointer(const char *bytes, type_node *pointer_type, ui_file_object *stream) {
  type_node *method = type_resolve_typedef(type_target_of(type_resolve_typedef(pointer_type)));
  type_node *domain = method->core->vptr_basetype;
  if (domain == nullptr) {
    stream_puts_paged("<unknown>", stream);
    return;
  }
  domain = type_resolve_typedef(domain);
  jorb_vma address = unpack_address(pointer_type, bytes);
  int pointer_bits = brixarch_ptr_bit(current_brixarch);
  // With 32-bit pointers this is 0x80000000.
  jorb_vma top_bit = jorb_vma(1) << (pointer_bits - 1);
  fn_field *chosen = nullptr;
  // The top bit marks a table offset; a board's code may live above 2 GiB,
  // so an address inside a function is that function.
  symbol *function = function_symbol_for_pc(address);
  bool is_virtual = (address & top_bit) != 0 && function == nullptr;
  if (is_virtual) {
    unsigned offset = unsigned(address & 0x7fffffff);
    for (int i = 0; i < type_nfn_fields(domain) && chosen == nullptr; i++) {
      fn_fieldlist &list = type_cxx(domain)->fn_fieldlists[i];
      type_complete_stub_method(domain, i);
      // A method's voffset is two more than its table offset: on a 32-bit target, 0x80000003 gives
      // offset 3 and selects the method whose voffset is 5.
      for (int j = 0; j < list.length; j++)
        if (list.methods[j].voffset == offset + 2) {
          chosen = &list.methods[j];
          break;
        }
    }
  } else {
    // The top bit is clear here, so without a function at the address the value fits neither form.
    if (function == nullptr)
      report_error(_("invalid pointer to member function"));
    for (int i = 0; i < type_nfn_fields(domain) && chosen == nullptr; i++) {
      fn_fieldlist &list = type_cxx(domain)->fn_fieldlists[i];
      type_complete_stub_method(domain, i);
      // Methods are matched by name, not by address, and one without a physname is passed over.
      // The break leaves only this loop; the test of chosen in the outer loop ends the search.
      for (int j = 0; j < list.length; j++)
        if (list.methods[j].physname != nullptr &&
            same_function(list.methods[j].physname, function)) {
          chosen = &list.methods[j];
          break;
        }
    }
  }
  if (chosen != nullptr) {
    stream_puts_paged("&", stream);
    if (is_virtual)
      stream_puts_paged("virtual ", stream);
    // A name that cannot be demangled is still shown, in its raw form, so the reader can identify
    // the method.
    char *demangled =
        libtesk::cxxdem_demangle(chosen->physname, libtesk::DEMANGLE_ANSI | libtesk::DEMANGLE_PARAMS);
    if (demangled != nullptr) {
      stream_puts_paged(demangled, stream);
      std::free(demangled);
    } else {
      stream_print_paged(stream, _("<badly mangled name %s>"), chosen->physname);
    }
    return;
  }
  stream_puts_paged("(", stream);
  type_print_via_language(pointer_type, "", stream, -1);
  stream_print_paged(stream, ") %d", int(address >> 3));
}

// The settings are tied to the variables by address. cp_print_class_fields reads the
// static-members and vtbl ones as it prints, so a changed value applies from the next print.
void cp_print_register_settings() {
  register_boolean_setting("static-members", class_support, &print_static_members,
                           _("Set printing of C++ static members."),
                           _("Show printing of C++ static members."), nullptr, nullptr,
                           &set_print_list, &show_print_list);
  register_boolean_setting("vtbl", class_support, &print_vtbl_setting,
                           _("Set printing of C++ virtual function tables."),
                           _("Show printing of C++ virtual function tables."), nullptr, nullptr,
                           &set_print_list, &show_print_list);
  register_boolean_setting("object", class_support, &print_object_setting,
                           _("Set printing of object's derived type based on vtable info."),
                           _("Show printing of object's derived type based on vtable info."),
                           nullptr, nullptr, &set_print_list, &show_print_list);
}
