// Values in C syntax: the val_print and value_print slots of the C family.
// Structures go to the printer C and C++ share (cp-valprint.cpp).
#include <climits>
#include <cstring>
#include <vector>

#include "brix/cli/command-table.h"
#include "brix/cli/settings.h"
#include "brix/catchers.h"
#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"

namespace {

// Both 0 and UINT_MAX stand for no limit on the number of elements.
bool unlimited(unsigned limit) { return limit == 0 || limit == UINT_MAX; }

// Decides which arrays and pointers are shown as strings. Typedefs are looked through first.
// TYPE_CODE_CHAR qualifies only while the current language is Modula-2; in the other languages it
// takes a one-byte TYPE_CODE_INT.
bool one_byte_integer(type_node *type) {
  type = type_resolve_typedef(type);
  return type->length == 1 && (type_code_of(type) == TYPE_CODE_INT ||
                               (current_language->lang_number == language_m2 &&
                                type_code_of(type) == TYPE_CODE_CHAR));
}

}  // namespace

void print_function_address(jorb_vma address, ui_file_object *stream) {
  // A function pointer may hold the address of a descriptor and not of the code. When the
  // conversion changes the address and addresses are shown, the original value is printed first as
  // "@address: ", so neither is lost.
  jorb_vma function = brixarch_convert_from_func_ptr_addr(current_brixarch, address);
  if (print_address_setting && function != address) {
    stream_puts_paged("@", stream);
    print_address_as_hex(address, 1, stream);
    stream_puts_paged(": ", stream);
  }
  print_address_maybe_demangled(function, stream, demangle_enabled);
}

// Prints the contents of one value, chosen by its type code with typedefs removed. Most cases
// leave by break to reach the flush at the end. The depth in recurse sets the indentation and, for
// unions, whether the contents are shown at all.
int c_val_print(type_node *type, const char *bytes, int embedded_offset, jorb_vma address,
                ui_file_object *stream, int format, int deref_ref, int recurse, int pretty) {
  type = type_resolve_typedef(type);
  // The scalar cases read at this position. The struct case passes bytes and embedded_offset on
  // separately instead, so that the class printer keeps the start of the whole buffer.
  const char *here = bytes + embedded_offset;
  switch (type_code_of(type)) {
    case TYPE_CODE_ARRAY: {
      type_node *element = type_target_of(type);
      unsigned element_length = element != nullptr ? type_resolve_typedef(element)->length : 0;
      // Both lengths must be nonzero: the element length is a divisor, and an array of no known
      // length has no contents here to print.
      if (type->length > 0 && element_length > 0) {
        unsigned count = type->length / element_length;
        if (pretty_print_arrays)
          stream_put_spaces_paged(2 + 2 * recurse, stream);
        if (one_byte_integer(element) && (format == 0 || format == 's')) {
          unsigned length = count;
          // Cuts the string at the first null byte, or at the element limit if that comes sooner.
          // A char[8] that holds "abc" and nulls gets length 3. The index is compared with the
          // length before the byte is read, so an array without a null is not overrun.
          if (print_null_stop) {
            unsigned limit = unlimited(print_max_elements) ? count : print_max_elements;
            unsigned i = 0;
            while (i < length && i < limit && here[i] != '\0')
              i++;
            length = i;
          }
          current_language->printstr(stream, here, length, 1, 0);
          stream_flush(stream);
          return 0;
        }
        stream_puts_paged("{", stream);
        // For a virtual table the first entry is left out of both the count and the listing, hence
        // the 1 as the last argument: 5 elements print as "4 vtable entries" and start at index 1.
        if (cp_type_is_vtable_pointer(element)) {
          stream_print_paged(stream, _("%d vtable entries"), int(count) - 1);
          print_array_elements(type, here, address, stream, format, deref_ref, recurse, pretty, 1);
        } else {
          print_array_elements(type, here, address, stream, format, deref_ref, recurse, pretty, 0);
        }
        stream_puts_paged("}", stream);
        stream_flush(stream);
        return 0;
      }
      // No known length: the address of the first element.
      print_address_as_hex(address, 1, stream);
      stream_flush(stream);
      return 0;
    }
    case TYPE_CODE_PTR: {
      // An explicit format other than 's' asks for the raw pointer, so none of the special
      // treatments below apply.
      if (format != 0 && format != 's') {
        print_scalar_with_format(here, type, format, 0, stream);
        break;
      }
      type_node *target = type_resolve_typedef(type_target_of(type));
      if (print_vtbl_setting && cp_type_is_vtable_pointer(type)) {
        print_function_address(unpack_address(type, here), stream);
        break;
      }
      // Pointers to methods and members are taken out before unpack_address, because their bytes
      // are handed to printers of their own and not read as a plain address.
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
        print_function_address(pointer, stream);
        return 0;
      }
      // With format 's' only the string is wanted, so the address is left out.
      if (print_address_setting && format != 's')
        print_address_as_hex(pointer, 1, stream);
      // The second test on the code keeps out the Modula-2 char that one_byte_integer also
      // accepts. A null pointer is not followed and shows at most its address.
      if (one_byte_integer(target) && type_code_of(target) == TYPE_CODE_INT &&
          (format == 0 || format == 's') && pointer != 0)
        return print_string_from_memory(pointer, -1, 1, stream);
      if (cp_type_is_vtable_member(type)) {
        msymbol *msym = msymbol_at_pc(pointer);
        // The lookup may yield a symbol that starts before the pointer, so the name is shown only
        // if the addresses are equal.
        bool named = msym != nullptr && msym->ginfo.value.address == pointer;
        if (named) {
          stream_puts_paged(" <", stream);
          stream_puts_paged(demangle_enabled ? symbol_display_name(&msym->ginfo) : msym->ginfo.name,
                            stream);
          stream_puts_paged(">", stream);
        }
        if (print_vtbl_setting && pointer != 0) {
          // The table itself: as its symbol describes it, else the entry
          // the pointer points at.
          symbol *described = msym != nullptr ? symtab_lookup_symbol(msym->ginfo.name, nullptr,
                                                                     DOMAIN_VAR, nullptr, nullptr)
                                              : nullptr;
          type_node *table_type = described != nullptr && described->type != nullptr
                                      ? described->type
                                      : type_target_of(type);
          value_record *table = value_read_at(table_type, pointer, nullptr);
          // Apart from the pointer's own address.
          if (print_address_setting || named)
            stream_puts_paged(" ", stream);
          print_typed_contents(table->type, reinterpret_cast<const char *>(value_contents(table)), 0,
                               value_lval_address(table), stream, format, deref_ref, recurse + 1,
                               pretty);
          if (pretty) {
            stream_puts_paged("\n", stream);
            stream_put_spaces_paged(2 + 2 * recurse, stream);
          }
        }
      }
      break;
    }
    case TYPE_CODE_MEMBER:
      // No break follows, so this case counts on report_error not returning; otherwise control
      // would run on into the reference case.
      report_error(_("not implemented: member type in c_val_print"));
    case TYPE_CODE_REF: {
      type_node *target = type_resolve_typedef(type_target_of(type));
      jorb_vma referenced = extract_typed_address(here, type);
      if (type_code_of(target) == TYPE_CODE_MEMBER) {
        cp_print_member_pointer(here, target->core->vptr_basetype, stream, "");
        break;
      }
      // The address and the object are independent parts: with both enabled the result is
      // "@address: value". The colon is written only if a value follows.
      if (print_address_setting) {
        stream_puts_paged("@", stream);
        print_address_as_hex(referenced, 1, stream);
        if (deref_ref)
          stream_puts_paged(": ", stream);
      }
      if (deref_ref) {
        // An object of undefined type has no known layout to read, so question marks stand in for
        // it.
        if (type_code_of(target) != TYPE_CODE_UNDEF) {
          value_record *object = value_read_at(type_target_of(type), referenced, nullptr);
          print_typed_contents(object->type, reinterpret_cast<const char *>(object->contents), 0,
                               value_lval_address(object), stream, format, deref_ref, recurse,
                               pretty);
        } else {
          stream_puts_paged("???", stream);
        }
      }
      break;
    }
    case TYPE_CODE_UNION:
      // Only a nested union is hidden by the setting. One printed directly, at recurse 0, is shown
      // in full.
      if (recurse > 0 && !print_unions) {
        stream_puts_paged("{...}", stream);
        break;
      }
      [[fallthrough]];
    case TYPE_CODE_STRUCT:
      cp_print_class_fields(type, type, bytes, embedded_offset, address, stream, format, recurse,
                            pretty, nullptr, 0);
      break;
    case TYPE_CODE_ENUM: {
      if (print_scalar_if_formatted(here, type, format, false, stream))
        break;
      std::int64_t value = unpack_long(type, here);
      int i = 0;
      // The first enumerator with an equal value gives the name, so of two with the same value the
      // earlier one is shown. A value that matches none, such as 3 among 1, 2 and 4, is printed as
      // a decimal number.
      for (; i < type->core->nfields; i++) {
        if (quit_request_flag)
          raise_quit();
        if (type->core->fields[i].loc.bitpos == value)
          break;
      }
      if (i < type->core->nfields)
        stream_puts_paged(type->core->fields[i].name, stream);
      else
        print_integer_in_format(stream, 'd', 0, value);
      break;
    }
    case TYPE_CODE_FUNC:
      print_function_value(here, type, address, format, stream);
      break;
    case TYPE_CODE_INT:
    case TYPE_CODE_RANGE: {
      if (print_scalar_if_formatted(here, type, format, true, stream))
        break;
      print_integer_contents(type, here, stream);
      // A one-byte integer may be a character, so it is shown both ways, as in "65 'A'". The mask
      // keeps a negative value within one byte: -1 is passed on as 255.
      if (type->length == 1) {
        stream_puts_paged(" ", stream);
        current_language->printchar(int(unpack_long(type, here) & 0xff), stream);
      }
      break;
    }
    case TYPE_CODE_CHAR: {
      if (print_scalar_if_formatted(here, type, format, true, stream))
        break;
      std::int64_t value = unpack_long(type, here);
      if (type_is_unsigned(type))
        stream_print_paged(stream, "%u", unsigned(value));
      else
        stream_print_paged(stream, "%d", int(value));
      stream_puts_paged(" ", stream);
      current_language->printchar(int(value & 0xff), stream);
      break;
    }
    case TYPE_CODE_BOOL: {
      if (print_scalar_if_formatted(here, type, format, true, stream))
        break;
      std::int64_t value = unpack_long(type, here);
      // Only 0 and 1 have names. Any other stored value, say 2, is printed as a number so that the
      // odd content stays visible.
      if (value == 0)
        stream_puts_paged("false", stream);
      else if (value == 1)
        stream_puts_paged("true", stream);
      else
        print_integer_in_format(stream, 'd', 0, value);
      break;
    }
    case TYPE_CODE_FLT:
      print_float_formatted(here, type, format, stream);
      break;
    case TYPE_CODE_COMPLEX: {
      type_node *part = type_target_of(type);
      // The two parts lie one after the other, each as long as the target type. With 8-byte parts
      // the second is read at offset 8, and 1 and 2 print as "1 + 2 * I".
      unsigned length = type_resolve_typedef(part)->length;
      print_float_formatted(here, part, format, stream);
      stream_puts_paged(" + ", stream);
      print_float_formatted(here + length, part, format, stream);
      stream_puts_paged(" * I", stream);
      break;
    }
    case TYPE_CODE_METHOD: {
      // The method's address as a pointer to it.
      type_node *pointer = type_pointer_to(type);
      // Room for the address in the form the target stores it. The pointer type must not be longer
      // than these 8 bytes.
      char held[8] = {};
      store_typed_address(held, pointer, address);
      cp_print_method_pointer(held, pointer, stream);
      break;
    }
    case TYPE_CODE_VOID:
      stream_puts_paged("void", stream);
      break;
    case TYPE_CODE_ERROR:
    case TYPE_CODE_UNDEF:
      print_valueless_type(type, stream);
      break;
    default:
      report_error(_("Invalid C/C++ type code %d in symbol table."), type_code_of(type));
  }
  stream_flush(stream);
  return 0;
}

// Prints a whole value as the user sees it: first a type in parentheses where that helps, then the
// contents. With object printing on, the run-time type replaces the declared one where it can be
// found.
int c_value_print(value_record *value, ui_file_object *stream, int format, int pretty) {
  type_node *type = value->type;
  type_node *resolved = type_resolve_typedef(type);
  int code = type_code_of(resolved);
  if (pointer_type_shown(type)) {
    type_node *target = type_target_of(resolved);
    type_node *shown = type;
    if (print_object_setting && type_code_of(type_resolve_typedef(target)) == TYPE_CODE_STRUCT) {
      int full = 0, top = 0, using_enclosing = 0;
      // The run-time lookup works on a pointer, so a reference is first turned into the address of
      // the object it refers to.
      value_record *pointer = code == TYPE_CODE_REF ? value_address_of(value_coerce_ref(value)) : value;
      if (type_node *real = value_rtti_of_target(pointer, &full, &top, &using_enclosing)) {
        shown = code == TYPE_CODE_PTR ? type_pointer_to(real) : type_reference_to(real);
        // The address held moves to the whole object, whose contents a
        // reference then shows with the run-time type.
        jorb_vma address = jorb_vma(value_to_address(pointer) - jorb_vma(top));
        // Moves the address back by top, the distance between the part pointed at and the start of
        // the object. An address of 0x1010 with top 0x10 becomes 0x1000, which matches the type
        // now shown.
        store_typed_address(value_contents(pointer) + pointer->inner_offset,
                            type_resolve_typedef(pointer->type), address);
        value = pointer;
        type = shown;
      }
    }
    stream_puts_paged("(", stream);
    // A show of -1 keeps the type short: a named class gives its name and an unnamed one "{...}",
    // with no body.
    type_print_via_language(shown, "", stream, -1);
    stream_puts_paged(") ", stream);
  }
  if (print_object_setting && code == TYPE_CODE_STRUCT) {
    int full = 0, top = 0, using_enclosing = 0;
    // Once the run-time type is known, the value is widened to the complete object and printed by
    // its outer type, so members of the derived class appear too. If full is 0, the label says
    // that the object is incomplete.
    if (type_node *real = cp_value_rtti_type(value, &full, &top, &using_enclosing)) {
      value = value_complete_object(value, real, full, top, using_enclosing);
      stream_print_paged(stream, "(%s%s) ", type_name_of(real) != nullptr ? type_name_of(real) : "",
                         full ? "" : _(" [incomplete object]"));
      return c_val_print(value->outer_type, reinterpret_cast<const char *>(value_contents(value)), 0,
                         value_lval_address(value), stream, format, 1, 0, pretty);
    }
    // No run-time type was found, but the value is known to sit in a larger type. That type is
    // used for printing, and the question mark shows that it is not confirmed.
    if (value->outer_type != value->type) {
      stream_print_paged(stream, "(%s ?) ",
                         type_name_of(value->outer_type) != nullptr ? type_name_of(value->outer_type) : "");
      return c_val_print(value->outer_type, reinterpret_cast<const char *>(value_contents(value)), 0,
                         value_lval_address(value), stream, format, 1, 0, pretty);
    }
  }
  // Fortran and Modula-2 share this slot: their own value printers print
  // the contents (the C one for C).
  return current_language->val_print(type, reinterpret_cast<const char *>(value_contents(value)),
                                     value->inner_offset, value_lval_address(value), stream, format,
                                     1, 0, pretty);
}
