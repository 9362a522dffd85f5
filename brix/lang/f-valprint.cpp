// Fortran values: column-major arrays whose bounds may live in the stack
// frame, logicals as .TRUE. and .FALSE., complex numbers as pairs; and the
// bound fetching the evaluator's Fortran indexing shares.
#include <climits>
#include <cstring>

#include "brix/arch/arch.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/symtab/symtab.h"

namespace {

// Prints Fortran values by their type code and works out array bounds that may be known only at
// run time. fortran_val_print is the way in; for strings and arrays it first has recompute_length
// refresh the lengths stored in the type, then prints the bytes. Bounds come through fetch_bound,
// which takes constants from the type and reads others from memory relative to the selected frame,
// so the output can change with that frame. print_array turns the bounds into a table of counts
// and strides, and print_dimension walks the table.
bool unlimited(unsigned limit) { return limit == 0 || limit == UINT_MAX; }

// The frame base of the selected frame, 0 without one.
jorb_vma frame_base() {
  frame_node *frame = selected_frame_if_live();
  return frame != nullptr ? frame_base_address_of(frame) : 0;
}

// Returns 1 with *bound set, or FORTRAN_BOUND_UNAVAILABLE with -999999 or 999999 in *bound when
// there is no frame base. Callers must test for 1 before using the bound, since those fillers look
// like ordinary numbers. For a simple bound, recorded is the bound itself; for the two stack kinds
// it is an offset from the frame base.
int fetch_bound(int kind, std::int64_t recorded, bool lower, type_node *array, int *bound) {
  switch (kind) {
    case BOUND_SIMPLE:
      *bound = int(recorded);
      return 1;
    case BOUND_BY_VALUE_ON_STACK: {
      jorb_vma base = frame_base();
      if (base == 0) {
        *bound = lower ? -999999 : 999999;
        return FORTRAN_BOUND_UNAVAILABLE;
      }
      *bound = int(memory_read_signed(jorb_vma(base + jorb_vma(recorded)), 4));
      return 1;
    }
    case BOUND_BY_REF_ON_STACK: {
      jorb_vma base = frame_base();
      if (base == 0) {
        *bound = lower ? -999999 : 999999;
        return FORTRAN_BOUND_UNAVAILABLE;
      }
      // Two reads are needed: the frame slot holds a pointer, and the bound is the 4-byte signed
      // integer it points at. With a frame base of 0x1000 and recorded 16, the pointer is read at
      // 0x1010.
      jorb_vma at = memory_read_address_of_type(jorb_vma(base + jorb_vma(recorded)),
                                                builtin_type_void_data_ptr);
      *bound = int(memory_read_signed(at, 4));
      return 1;
    }
    case BOUND_CANNOT_BE_DETERMINED:
      if (lower)
        report_error(_("Lower bound may not be '*' in F77"));
      // An assumed-size upper bound takes the value of the lower one, so the dimension counts as a
      // single element: upper - lower + 1 is 1.
      return fortran_fetch_lower_bound(array, bound);
    default:
      report_error(_("??? unhandled dynamic array bound type ???"));
  }
}

// The array's first field carries its range type, whose own fields 0 and 1 keep the lower and
// upper bound in loc.bitpos.
type_node *range_of(type_node *array) { return array->core->fields[0].type; }

// Recomputes the length of a string or array from its bounds, innermost
// dimension first.
void recompute_length(type_node *type) {
  type_node *element = type_resolve_typedef(type_target_of(type));
  // The element has to be measured first, because its length is a factor of this one. For 4-byte
  // integers dimensioned (3,4), the inner type gets length 12 and the outer one 4 * 12 = 48.
  if (element != nullptr &&
      (type_code_of(element) == TYPE_CODE_ARRAY || type_code_of(element) == TYPE_CODE_STRING))
    recompute_length(element);
  int lower = 0, upper = 0;
  if (fortran_fetch_lower_bound(type, &lower) != 1)
    report_error(_("Cannot obtain valid array lower bound"));
  if (fortran_fetch_upper_bound(type, &upper) != 1)
    report_error(_("Cannot obtain valid array upper bound"));
  unsigned element_length = element != nullptr ? element->length : 1;
  std::int64_t count = std::int64_t(upper) - lower + 1;
  // Bounds of 1 to 0 give a count of 0, and a negative count is stored as length 0 too instead of
  // wrapping to a huge unsigned number.
  type->length = count > 0 ? unsigned(count * element_length) : 0;
}

// One entry per dimension, outermost first; stride is the distance in bytes between neighbours in
// that dimension.
struct dimension {
  int count;
  int stride;
};

void print_dimension(int level, int dimensions, const dimension *table, type_node *type,
                     const char *bytes, jorb_vma address, ui_file_object *stream, int format,
                     int deref_ref, int recurse, int pretty, int *printed) {
  // level counts from 1 and the table from 0. Level 1 is the outermost type, the last Fortran
  // subscript, so the first subscript varies fastest: a 2 by 3 array holding 1 to 6 prints as ((
  // 1, 2) ( 3, 4) ( 5, 6) ).
  const dimension &d = table[level - 1];
  type_node *element = type_resolve_typedef(type_target_of(type));
  unsigned limit = print_max_elements;
  if (level < dimensions) {
    // *printed counts elements of the whole array, not of one row, so reaching the limit in an
    // inner row stops the outer loops as well.
    for (int i = 0; i < d.count && (unlimited(limit) || *printed < int(limit)); i++) {
      stream_puts_paged("( ", stream);
      print_dimension(level + 1, dimensions, table, element, bytes + i * d.stride,
                      jorb_vma(address + jorb_vma(i * d.stride)), stream, format, deref_ref, recurse,
                      pretty, printed);
      stream_puts_paged(") ", stream);
    }
    return;
  }
  for (int i = 0; i < d.count && (unlimited(limit) || *printed < int(limit)); i++, (*printed)++) {
    print_typed_contents(element, bytes + i * d.stride, 0, jorb_vma(address + jorb_vma(i * d.stride)),
                         stream, format, deref_ref, recurse, pretty);
    if (i != d.count - 1)
      stream_puts_paged(", ", stream);
    else if (!unlimited(limit) && *printed == int(limit) - 1)
      stream_puts_paged("...", stream);
  }
}

void print_array(type_node *type, const char *bytes, jorb_vma address, ui_file_object *stream,
                 int format, int deref_ref, int recurse, int pretty) {
  int dimensions = array_dimension_count(type);
  // This check has to precede the loop below, which fills one entry of the fixed-size table for
  // each dimension.
  if (dimensions > FORTRAN_MAX_DIMENSIONS)
    report_error(_("Type node corrupt! F77 arrays cannot have %d subscripts (%d Max)"), dimensions,
                 FORTRAN_MAX_DIMENSIONS);
  dimension table[FORTRAN_MAX_DIMENSIONS];
  type_node *t = type;
  for (int i = 0; i < dimensions; i++) {
    if (t->core->upper_bound_type == BOUND_CANNOT_BE_DETERMINED)
      stream_puts_paged("<assumed size array> ", stream);
    int upper = 0, lower = 0;
    if (fortran_fetch_upper_bound(t, &upper) != 1)
      report_error(_("Cannot obtain dynamic upper bound"));
    if (fortran_fetch_lower_bound(t, &lower) != 1)
      report_error(_("Cannot obtain dynamic lower bound"));
    table[i].count = upper - lower + 1;
    t = type_resolve_typedef(type_target_of(t));
  }
  // t is now the element type.
  table[dimensions - 1].stride = int(t->length);
  // Strides are built from the inside out. For 4-byte elements dimensioned (2,3), the table holds
  // counts 3 and 2, the inner stride is 4 and the outer one 4 * 2 = 8.
  for (int i = dimensions - 2; i >= 0; i--)
    table[i].stride = table[i + 1].stride * table[i + 1].count;
  int printed = 0;
  print_dimension(1, dimensions, table, type, bytes, address, stream, format, deref_ref, recurse,
                  pretty, &printed);
}

}  // namespace

int fortran_fetch_lower_bound(type_node *array, int *bound) {
  return fetch_bound(array->core->lower_bound_type, range_of(array)->core->fields[0].loc.bitpos, true,
                     array, bound);
}

int fortran_fetch_upper_bound(type_node *array, int *bound) {
  return fetch_bound(array->core->upper_bound_type, range_of(array)->core->fields[1].loc.bitpos,
                     false, array, bound);
}

// bytes must already point at the value, since embedded_offset is ignored. The result is 0 except
// for pointers, where it is based on the characters printed from a pointed-to string.
int fortran_val_print(type_node *type, const char *bytes, int embedded_offset, jorb_vma address,
                      ui_file_object *stream, int format, int deref_ref, int recurse, int pretty) {
  (void)embedded_offset;
  type_node *real = type_resolve_typedef(type);
  int result = 0;
  switch (type_code_of(real)) {
    case TYPE_CODE_STRING:
      recompute_length(real);
      current_language->printstr(stream, bytes, real->length, 1, 0);
      break;
    case TYPE_CODE_ARRAY:
      stream_puts_paged("(", stream);
      // Comes before print_array because it also refreshes the length of string elements, from
      // which the innermost stride is taken.
      recompute_length(real);
      print_array(real, bytes, address, stream, format, deref_ref, recurse, pretty);
      stream_puts_paged(")", stream);
      break;
    case TYPE_CODE_PTR: {
      if (format != 0 && format != 's') {
        print_scalar_with_format(bytes, type, format, 0, stream);
        break;
      }
      jorb_vma pointer = unpack_address(type, bytes);
      type_node *target = type_resolve_typedef(type_target_of(real));
      if (type_code_of(target) == TYPE_CODE_FUNC) {
        print_address_maybe_demangled(pointer, stream, demangle_enabled);
        return 0;
      }
      // The + 2 skips the first two characters of the helper's text, as the format supplies the 0x
      // itself.
      if (print_address_setting && format != 's')
        stream_print_paged(stream, "0x%s", address_hex_string_unpadded(pointer) + 2);
      int printed = 0;
      if (target->length == 1 && type_code_of(target) == TYPE_CODE_INT && (format == 0 || format == 's') &&
          pointer != 0)
        printed = print_string_from_memory(pointer, -1, 1, stream);
      result = printed;
      // One is added unless the count equals the print limit: with a limit of 200, 5 characters
      // give 6, but 200 give 200. A limit of 0 leaves the count as it is.
      if (print_max_elements != 0 && unsigned(printed) != print_max_elements)
        result = printed + 1;
      stream_flush(stream);
      return result;
    }
    case TYPE_CODE_FUNC:
      print_function_value(bytes, type, address, format, stream);
      break;
    case TYPE_CODE_INT:
      if (print_scalar_if_formatted(bytes, type, format, true, stream))
        break;
      print_integer_contents(type, bytes, stream);
      if (real->length == 1) {
        stream_puts_paged(" ", stream);
        current_language->printchar(int(unpack_long(type, bytes)), stream);
      }
      break;
    case TYPE_CODE_FLT:
      print_float_formatted(bytes, type, format, stream);
      break;
    case TYPE_CODE_BOOL: {
      if (print_scalar_if_formatted(bytes, type, format, true, stream))
        break;
      type_node *logical;
      // The value is read through the logical type of the same size. Other sizes end in the error,
      // which does not return, so logical is set whenever the switch is left.
      switch (real->length) {
        case 1: logical = builtin_type_f_logical_s1; break;
        case 2: logical = builtin_type_f_logical_s2; break;
        case 4: logical = builtin_type_f_logical; break;
        default: report_error(_("Logicals of length %d bytes not supported"), int(real->length));
      }
      std::int64_t value = unpack_long(logical, bytes);
      if (value == 0) {
        stream_puts_paged(".FALSE.", stream);
      } else if (value == 1) {
        stream_puts_paged(".TRUE.", stream);
      } else {
        // A logical holding neither 0 nor 1 is shown as an integer of the same width, so a 4-byte
        // 5 prints as 5 and not as .TRUE.
        type_node *same = real->length == 1 ? builtin_type_f_character
                          : real->length == 2 ? builtin_type_f_integer_s2
                                              : builtin_type_f_integer;
        print_integer_contents(same, bytes, stream);
        if (real->length == 1) {
          stream_puts_paged(" ", stream);
          current_language->printchar(int(value), stream);
        }
      }
      break;
    }
    case TYPE_CODE_COMPLEX: {
      type_node *part;
      // The length covers both parts, so 8 bytes are two 4-byte reals, and the second part starts
      // part->length bytes after the first.
      switch (real->length) {
        case 8: part = builtin_type_f_real; break;
        case 16: part = builtin_type_f_real_s8; break;
        case 32: part = builtin_type_f_real_s16; break;
        default: report_error(_("Cannot print out complex*%d variables"), int(real->length));
      }
      stream_puts_paged("(", stream);
      print_float_contents(bytes, part, stream);
      stream_puts_paged(",", stream);
      print_float_contents(bytes + part->length, part, stream);
      stream_puts_paged(")", stream);
      break;
    }
    case TYPE_CODE_VOID:
      stream_puts_paged("VOID", stream);
      break;
    case TYPE_CODE_RANGE:
      stream_puts_paged(_("<range type>"), stream);
      break;
    case TYPE_CODE_ERROR:
    case TYPE_CODE_UNDEF:
      print_valueless_type(real, stream);
      break;
    default:
      report_error(_("Invalid F77 type code %d in symbol table."), type_code_of(real));
  }
  stream_flush(stream);
  return result;
}
