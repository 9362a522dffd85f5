// Values in Pascal syntax: strings of the two string record shapes, sets as
// [1..3, 7], booleans, characters as 'A' or #10, pointers to strings, and
// objects through the structure printer C++ shares.
#include <climits>
#include <cstring>
#include <vector>

#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/symtab/symtab.h"

namespace {

// Turns the raw bytes of a value into Pascal text. pascal_value_print puts the type in parentheses
// before pointers that pointer_type_shown selects, then hands the contents to the generic
// print_typed_contents. pascal_val_print does the formatting by switching on the resolved type
// code, leaving sets to print_set and ordinary records to pascal_print_value_fields, which runs
// the C++ field printer under a temporary static-members setting. The vtable tests come before the
// ordinary pointer and record handling, because vtable entries are themselves pointers or records.
bool unlimited(unsigned limit) { return limit == 0 || limit == UINT_MAX; }

// Decides which arrays and pointers get string treatment. Typedefs are resolved first, so a named
// byte type counts too. A one-byte CHAR qualifies under Modula-2 alone; in other languages such an
// array is printed element by element.
bool one_byte_integer(type_node *type) {
  type = type_resolve_typedef(type);
  return type->length == 1 && (type_code_of(type) == TYPE_CODE_INT ||
                               (current_language->lang_number == language_m2 &&
                                type_code_of(type) == TYPE_CODE_CHAR));
}

// The C++ structure printer, with Pascal's own static-members setting.
struct pascal_statics {
  // The initializer runs before the constructor body, so the old setting is captured before it is
  // overwritten. Nested instances unwind in reverse order, and the outermost one puts back the
  // user's value.
  int saved = print_static_members;
  pascal_statics() { print_static_members = pascal_static_members; }
  ~pascal_statics() { print_static_members = saved; }
};

// Walks the index range from low to high and asks for one bit per index. A bitstring prints each
// bit as a digit, as in B'0110', while a set prints its members and folds neighbours into ranges.
void print_set(type_node *type, const char *bytes, ui_file_object *stream) {
  type_node *index = type_resolve_typedef(type->core->fields[0].type);
  bool bitstring = type_code_of(type) == TYPE_CODE_BITSTRING;
  // A stub index type has no usable bounds, so this returns before the opening bracket is written.
  if (type_is_stub(index)) {
    stream_puts_paged(_("<incomplete type>"), stream);
    stream_flush(stream);
    return;
  }
  stream_puts_paged(bitstring ? "B'" : "[", stream);
  std::int64_t low = 0, high = 0;
  if (type_discrete_bounds(index, &low, &high) < 0) {
    stream_puts_paged(_("<error value>"), stream);
  } else {
    bool need_comma = false;
    for (std::int64_t i = low; i <= high; i++) {
      int bit = bitstring_bit_at(type, bytes, int(i));
      // A negative answer means the bit could not be read. The walk stops there, but the closing
      // bracket is still written.
      if (bit < 0) {
        stream_puts_paged(_("<error value>"), stream);
        break;
      }
      if (bitstring) {
        stream_print_paged(stream, "%d", bit);
        continue;
      }
      if (!bit)
        continue;
      if (need_comma)
        stream_puts_paged(", ", stream);
      print_type_scalar(index, i, stream);
      need_comma = true;
      // With members 1, 2, 3 and 7, index 1 is printed, bit 2 is seen to be set, ".." follows, i
      // moves on to 3 and 3 is printed. The loop resumes at 4 and later adds ", 7". A run of two,
      // such as 4 and 5, also becomes "4..5".
      if (i + 1 <= high && bitstring_bit_at(type, bytes, int(i + 1)) > 0) {
        std::int64_t j = i;
        stream_puts_paged("..", stream);
        // Testing for more than zero ends the run on an unreadable bit as well as on a clear one.
        // The outer loop then meets the unreadable bit at the next index and reports it.
        while (i + 1 <= high && bitstring_bit_at(type, bytes, int(i + 1)) > 0)
          i++;
        (void)j;
        print_type_scalar(index, i, stream);
      }
    }
  }
  stream_puts_paged(bitstring ? "'" : "]", stream);
}

}  // namespace

// The bytes are a local copy of the value and address is where it lives in the program;
// embedded_offset applies to the bytes alone. The result is nonzero only where a pointer led to a
// string, and is then what the string printer returned.
int pascal_val_print(type_node *type, const char *bytes, int embedded_offset, jorb_vma address,
                     ui_file_object *stream, int format, int deref_ref, int recurse, int pretty) {
  type = type_resolve_typedef(type);
  const char *here = bytes + embedded_offset;
  switch (type_code_of(type)) {
    case TYPE_CODE_ARRAY: {
      type_node *element = type_resolve_typedef(type_target_of(type));
      // Both lengths must be positive: the element length is a divisor below, and an array without
      // a known size has no contents to show, so its address is printed instead.
      if (type->length > 0 && element->length > 0) {
        unsigned count = type->length / element->length;
        if (pretty_print_arrays)
          stream_put_spaces_paged(2 + 2 * recurse, stream);
        if (one_byte_integer(element) && (format == 0 || format == 's')) {
          unsigned length = count;
          // With null stop on, the string ends at the first zero byte, the element limit or the
          // array's end, whichever comes first. Bytes 'a', 'b', 0, 'c' give length 2. The bound on
          // n is tested before here[n] is read.
          if (print_null_stop) {
            unsigned n = 0;
            while (n < count && (unlimited(print_max_elements) || n < print_max_elements) && here[n] != 0)
              n++;
            length = n;
          }
          current_language->printstr(stream, here, length, 1, 0);
        } else {
          stream_puts_paged("{", stream);
          int first = 0;
          // Slot 0 of a vtable is not counted as an entry, so five slots print "4 vtable entries"
          // and the element printer starts at index 1.
          if (pascal_type_is_vtable_pointer(element)) {
            stream_print_paged(stream, "%d vtable entries", int(count) - 1);
            first = 1;
          }
          print_array_elements(type, here, address, stream, format, deref_ref, recurse, pretty, first);
          stream_puts_paged("}", stream);
        }
        break;
      }
      print_address_as_hex(address, 1, stream);
      break;
    }
    case TYPE_CODE_PTR: {
      // An explicit format other than 's' wants the pointer itself as a scalar, so nothing it
      // points to is looked at.
      if (format != 0 && format != 's') {
        print_scalar_with_format(here, type, format, 0, stream);
        break;
      }
      type_node *target = type_resolve_typedef(type_target_of(type));
      // This must precede the generic pointer code, which would print a bare address instead of
      // the function's name.
      if (print_vtbl_setting && pascal_type_is_vtable_pointer(type)) {
        print_address_maybe_demangled(unpack_address(type, here), stream, demangle_enabled);
        break;
      }
      if (type_code_of(target) == TYPE_CODE_METHOD) {
        cp_print_method_pointer(here, type, stream);
        break;
      }
      if (type_code_of(target) == TYPE_CODE_MEMBER) {
        cp_print_member_pointer(here, target->core->vptr_basetype, stream, "&");
        break;
      }
      jorb_vma pointer = unpack_address(type, here);
      if (type_code_of(target) == TYPE_CODE_FUNC) {
        print_address_maybe_demangled(pointer, stream, demangle_enabled);
        return 0;
      }
      if (print_address_setting && format != 's')
        print_address_as_hex(pointer, 1, stream);
      int printed = 0;
      int length_pos, length_size, string_pos, char_size;
      // Such a pointee carries no length of its own, so -1 is passed in place of one. A null
      // pointer is never followed, here or in the Pascal string case.
      if (one_byte_integer(target) && type_code_of(target) == TYPE_CODE_INT &&
          (format == 0 || format == 's') && pointer != 0) {
        printed = print_string_from_memory(pointer, -1, 1, stream);
      } else if (pascal_is_string_type(target, &length_pos, &length_size, &string_pos, &char_size,
                                       nullptr) &&
                 pointer != 0) {
        // The value holds just the pointer, so the string's length field has to be read from the
        // program's memory, at the offset pascal_is_string_type reported. The characters are then
        // read from string_pos in the same record.
        std::uint64_t length = memory_read_unsigned(jorb_vma(pointer + jorb_vma(length_pos)), length_size);
        printed = print_string_from_memory(jorb_vma(pointer + jorb_vma(string_pos)), int(length),
                                           char_size, stream);
      } else if (pascal_type_is_vtable_member(type)) {
        msymbol *msym = msymbol_at_pc(pointer);
        // The lookup by address may yield a symbol that starts earlier, so the name is shown only
        // when the symbol begins exactly at the pointer.
        if (msym != nullptr && msym->ginfo.value.address == pointer) {
          stream_puts_paged(" <", stream);
          stream_puts_paged(symbol_display_name(&msym->ginfo), stream);
          stream_puts_paged(">", stream);
        }
      }
      stream_flush(stream);
      return printed;
    }
    case TYPE_CODE_MEMBER:
      report_error(_("not implemented: member type in pascal_val_print"));
    case TYPE_CODE_REF: {
      type_node *target = type_resolve_typedef(type_target_of(type));
      if (type_code_of(target) == TYPE_CODE_MEMBER) {
        cp_print_member_pointer(here, target->core->vptr_basetype, stream, "");
        break;
      }
      jorb_vma referenced = extract_typed_address(here, type);
      if (print_address_setting) {
        stream_puts_paged("@", stream);
        print_address_as_hex(referenced, 1, stream);
        if (deref_ref)
          stream_puts_paged(": ", stream);
      }
      if (deref_ref) {
        if (type_code_of(target) != TYPE_CODE_UNDEF) {
          value_record *object = value_read_at(type_target_of(type), referenced, nullptr);
          // The referenced object is printed one level deeper, so a union reached through a
          // reference is shortened to {...} when union printing is off.
          print_typed_contents(object->type, reinterpret_cast<const char *>(value_contents(object)), 0,
                               value_lval_address(object), stream, format, deref_ref, recurse + 1,
                               pretty);
        } else {
          stream_puts_paged("???", stream);
        }
      }
      break;
    }
    case TYPE_CODE_UNION:
      // Only nested unions are shortened; one printed at the top level, where recurse is 0, is
      // shown in full. Otherwise a union is handled as a record.
      if (recurse > 0 && !print_unions) {
        stream_puts_paged("{...}", stream);
        break;
      }
      [[fallthrough]];
    case TYPE_CODE_STRUCT: {
      if (print_vtbl_setting && pascal_type_is_vtable_pointer(type)) {
        // Field 2 of a vtable entry record holds the function address. Its bitpos counts bits,
        // hence the division by 8 to get a byte offset.
        jorb_vma function = unpack_address(type->core->fields[2].type,
                                           here + type->core->fields[2].loc.bitpos / 8);
        print_address_maybe_demangled(function, stream, demangle_enabled);
        break;
      }
      int length_pos, length_size, string_pos, char_size;
      if (pascal_is_string_type(type, &length_pos, &length_size, &string_pos, &char_size, nullptr)) {
        std::uint64_t length = bytes_to_unsigned(here + length_pos, length_size);
        // The length comes from the program and may be garbage in an uninitialized string, so it
        // is capped by the bytes after string_pos. In a 256-byte record with one-byte characters
        // at offset 1, room is 255 and a stored length of 60000 becomes 255. A string_pos beyond
        // the record gives 0 instead of wrapping.
        std::uint64_t room = type->length > unsigned(string_pos) ? type->length - unsigned(string_pos) : 0;
        if (length > room)
          length = room;
        current_language->printstr(stream, here + string_pos, unsigned(length), char_size, 0);
        break;
      }
      pascal_print_value_fields(type, here, address, stream, format, recurse, pretty, nullptr, 0);
      break;
    }
    case TYPE_CODE_ENUM: {
      if (print_scalar_if_formatted(here, type, format, false, stream))
        break;
      // For enumerators the field's bitpos holds the constant's value, not a position. The first
      // match wins when two names share a value, and a value without a name prints as a number.
      std::int64_t value = unpack_long(type, here);
      const char *name = nullptr;
      for (int i = 0; i < type->core->nfields && name == nullptr; i++)
        if (type->core->fields[i].loc.bitpos == value)
          name = type->core->fields[i].name;
      if (name != nullptr)
        stream_puts_paged(name, stream);
      else
        stream_print_paged(stream, "%lld", static_cast<long long>(value));
      break;
    }
    case TYPE_CODE_FUNC:
      print_function_value(here, type, address, format, stream);
      break;
    case TYPE_CODE_BOOL: {
      if (print_scalar_if_formatted(here, type, format, true, stream))
        break;
      // A Pascal boolean is 0 or 1. Another value still counts as true, but its number is added,
      // so 5 prints as "true (5)".
      std::int64_t value = unpack_long(type, here);
      if (value == 0)
        stream_puts_paged("false", stream);
      else if (value == 1)
        stream_puts_paged("true", stream);
      else
        stream_print_paged(stream, "true (%ld)", long(value));
      break;
    }
    case TYPE_CODE_RANGE:
    case TYPE_CODE_INT: {
      if (!print_scalar_if_formatted(here, type, format, true, stream))
        print_integer_contents(type, here, stream);
      break;
    }
    case TYPE_CODE_CHAR: {
      if (print_scalar_if_formatted(here, type, format, true, stream))
        break;
      std::int64_t value = unpack_long(type, here);
      // The ordinal comes first and the character after it, as in 65 'A'. Signedness decides
      // whether a byte of 0xff reads as 255 or -1.
      stream_print_paged(stream, type_is_unsigned(type) ? "%u" : "%d", int(value));
      stream_puts_paged(" ", stream);
      current_language->printchar(int(value), stream);
      break;
    }
    case TYPE_CODE_FLT:
      print_float_formatted(here, type, format, stream);
      break;
    case TYPE_CODE_BITSTRING:
    case TYPE_CODE_SET:
      print_set(type, here, stream);
      break;
    case TYPE_CODE_VOID:
      stream_puts_paged("void", stream);
      break;
    case TYPE_CODE_ERROR:
    case TYPE_CODE_UNDEF:
      print_valueless_type(type, stream);
      break;
    default:
      report_error(_("Invalid pascal type code %d in symbol table."), type_code_of(type));
  }
  stream_flush(stream);
  return 0;
}

int pascal_value_print(value_record *value, ui_file_object *stream, int format, int pretty) {
  type_node *type = value->type;
  if (pointer_type_shown(type)) {
    stream_puts_paged("(", stream);
    type_print_via_language(type, "", stream, -1);
    stream_puts_paged(") ", stream);
  }
  // The 1 and 0 after format are deref_ref and recurse: references are followed, and printing
  // starts at the top level.
  return print_typed_contents(type, reinterpret_cast<const char *>(value_contents(value)),
                              value->inner_offset, value_lval_address(value), stream, format, 1, 0,
                              pretty);
}

// The setting object lives for the whole call, so nested records printed from inside
// cp_print_class_fields see Pascal's choice too.
void pascal_print_value_fields(type_node *type, const char *bytes, jorb_vma address,
                               ui_file_object *stream, int format, int recurse, int pretty,
                               type_node **seen_bases, int inside_static_member) {
  pascal_statics statics;
  cp_print_class_fields(type, type, bytes, 0, address, stream, format, recurse, pretty, seen_bases,
                        inside_static_member);
}

int pascal_type_is_vtable_pointer(type_node *type) { return cp_type_is_vtable_pointer(type); }

// Recognizes a pointer to an array of vtable entries, peeling typedefs at each level: pointer,
// then array, then element. The first level that does not match answers 0.
int pascal_type_is_vtable_member(type_node *type) {
  type = type_resolve_typedef(type);
  if (type_code_of(type) != TYPE_CODE_PTR)
    return 0;
  type_node *target = type_resolve_typedef(type_target_of(type));
  if (type_code_of(target) != TYPE_CODE_ARRAY)
    return 0;
  type_node *element = type_resolve_typedef(type_target_of(target));
  return (type_code_of(element) == TYPE_CODE_STRUCT || type_code_of(element) == TYPE_CODE_PTR) &&
         pascal_type_is_vtable_pointer(element);
}
