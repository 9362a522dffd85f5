// What the C, Pascal and Fortran value printers share: scalars in an
// output format, floating numbers, functions, the types without values,
// and whether value_print puts a pointer's type in front of it.
#include <cstring>

#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/pager.h"
#include "brix/streams.h"
#include "brix/symtab/symtab.h"

// Picks the format letter and reports whether anything was printed. An explicit format wins;
// without one, default_format_letter counts only if default_too is set. When no letter results,
// nothing is written and the caller must print the value its own way.
bool print_scalar_if_formatted(const char *bytes, type_node *type, int format, bool default_too,
                               ui_file_object *stream) {
  int letter = format != 0 || !default_too ? format : default_format_letter;
  if (letter == 0)
    return false;
  print_scalar_with_format(bytes, type, letter, 0, stream);
  return true;
}

void print_float_formatted(const char *bytes, type_node *type, int format, ui_file_object *stream) {
  // Passing false here means that a default format letter does not affect floating values; only a
  // format given for this print does.
  if (!print_scalar_if_formatted(bytes, type, format, false, stream))
    print_float_contents(bytes, type, stream);
}

void print_function_value(const char *bytes, type_node *type, jorb_vma address, int format,
                          ui_file_object *stream) {
  // With a format the function's bytes are printed as a scalar, and neither its type nor its
  // address appears.
  if (print_scalar_if_formatted(bytes, type, format, false, stream))
    return;
  stream_puts_paged("{", stream);
  type_print_via_language(type, "", stream, -1);
  stream_puts_paged("} ", stream);
  print_address_maybe_demangled(address, stream, demangle_enabled);
}

void print_valueless_type(type_node *type, ui_file_object *stream) {
  // Typedefs are stripped for this test, so an alias of an error type is still reported as an
  // error. Any other type code falls to the incomplete message.
  bool error = type_code_of(type_resolve_typedef(type)) == TYPE_CODE_ERROR;
  stream_puts_paged(error ? _("<error type>") : _("<incomplete type>"), stream);
}

bool pointer_type_shown(type_node *type) {
  type_node *resolved = type_resolve_typedef(type);
  int code = type_code_of(resolved);
  if (code != TYPE_CODE_PTR && code != TYPE_CODE_REF)
    return false;
  type_node *target = type_target_of(resolved);
  // Names are taken before typedefs are resolved. So "char *" gets no type prefix, while a typedef
  // of it has a name of its own and does get one, as do "int *" and a reference to char.
  bool plain_char_pointer = code == TYPE_CODE_PTR && type_name_of(type) == nullptr &&
                            type_name_of(target) != nullptr &&
                            std::strcmp(type_name_of(target), "char") == 0;
  return !plain_char_pointer;
}
