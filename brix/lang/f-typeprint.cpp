// Fortran types in Fortran spelling: "integer*2", "real*8",
// "character*%d", "PTR TO -> ( " before a pointer's target, array bounds
// as (lower:upper) with the default lower bound of 1 left out.
#include <cstring>

#include "brix/catchers.h"
#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"

namespace {

// Prints a Fortran type in three passes over the same chain of types: print_base writes the words
// of the innermost type, then print_prefix and print_suffix add what stands before and after the
// name. fortran_print_type runs them in that order, and each pass goes from a type to its target
// by recursion. The passes have to agree on parentheses, since one opened before the name is
// closed by print_suffix. A pointer p to a function returning integer comes out as "PTR TO -> (
// integer (p)())".
void quit_check() {
  if (quit_request_flag)
    raise_quit();
}

bool named(type_node *type) { return type_name_of(type) != nullptr; }

// Only a function reached through a pointer writes anything here; the other cases just carry the
// walk on to the target. A named type stops the walk unless show is above 0, because print_base
// has then written it whole.
void print_prefix(type_node *type, ui_file_object *stream, int show, int passed_a_pointer) {
  type_print_nesting nesting;
  if (type == nullptr || (named(type) && show <= 0) || nesting.too_deep())
    return;
  quit_check();
  switch (type_code_of(type)) {
    case TYPE_CODE_PTR:
      print_prefix(type_target_of(type), stream, 0, 1);
      break;
    case TYPE_CODE_FUNC:
      print_prefix(type_target_of(type), stream, 0, 0);
      if (passed_a_pointer)
        stream_puts_paged("(", stream);
      break;
    case TYPE_CODE_ARRAY:
      print_prefix(type_target_of(type), stream, 0, 0);
      break;
    default:
      break;
  }
}

// How many array types print_suffix is inside at the moment. Level 1 writes the outer parentheses
// and deeper levels only commas, so the count must be 0 when a walk starts.
int array_nesting;

void print_suffix(type_node *type, ui_file_object *stream, int show, int passed_a_pointer,
                  int demangled_args) {
  type_print_nesting nesting;
  if (type == nullptr || (named(type) && show <= 0) || nesting.too_deep())
    return;
  quit_check();
  switch (type_code_of(type)) {
    case TYPE_CODE_ARRAY: {
      array_nesting++;
      if (array_nesting == 1)
        stream_puts_paged("(", stream);
      type_node *element = type_target_of(type);
      bool element_is_array = element != nullptr && type_code_of(element) == TYPE_CODE_ARRAY;
      // The element's bounds go out before this type's own, because the outermost array type holds
      // the last Fortran subscript. For bounds 10 and 0:5, the outer type opens "(", the inner one
      // writes "10," and the outer one ends with "0:5)".
      if (element_is_array)
        print_suffix(element, stream, 0, 0, 0);
      int lower = 0, upper = 0;
      if (fortran_fetch_lower_bound(type, &lower) != 1)
        stream_puts_paged("???:", stream);
      else if (lower != 1)
        stream_print_paged(stream, "%d:", lower);
      // This kind has to be tested before the fetch: fortran_fetch_upper_bound answers it with the
      // lower bound and a result of 1, so an assumed-size array would show a plain number instead
      // of the star.
      if (type->core->upper_bound_type == BOUND_CANNOT_BE_DETERMINED)
        stream_puts_paged("*", stream);
      else if (fortran_fetch_upper_bound(type, &upper) != 1)
        stream_puts_paged("???", stream);
      else
        stream_print_paged(stream, "%d", upper);
      if (!element_is_array)
        print_suffix(element, stream, 0, 0, 0);
      stream_puts_paged(array_nesting == 1 ? ")" : ",", stream);
      array_nesting--;
      break;
    }
    case TYPE_CODE_PTR:
    case TYPE_CODE_REF:
      print_suffix(type_target_of(type), stream, 0, 1, 0);
      stream_puts_paged(")", stream);
      break;
    case TYPE_CODE_FUNC:
      print_suffix(type_target_of(type), stream, 0, passed_a_pointer, 0);
      if (passed_a_pointer)
        stream_puts_paged(")", stream);
      stream_puts_paged("()", stream);
      break;
    default:
      (void)demangled_args;
      break;
  }
}

void print_base(type_node *type, ui_file_object *stream, int show, int level) {
  type_print_nesting nesting;
  if (nesting.too_deep()) {
    stream_puts_paged(_(type_too_deep_text), stream);
    return;
  }
  quit_check();
  mark_wrap_point("    ");
  if (type == nullptr) {
    stream_puts_paged(_("<type unknown>"), stream);
    return;
  }
  // A named type is printed by name and not taken apart, except that a float is spelled by its
  // byte length: one of length 8 is real*8 whatever its name.
  if (show <= 0 && named(type)) {
    if (type_code_of(type) == TYPE_CODE_FLT)
      stream_print_paged(stream, "real*%d", int(type->length));
    else
      stream_puts_paged(type_name_of(type), stream);
    return;
  }
  if (type_code_of(type) != TYPE_CODE_TYPEDEF)
    type = type_resolve_typedef(type);
  switch (type_code_of(type)) {
    case TYPE_CODE_TYPEDEF:
      print_base(type_target_of(type), stream, 0, level);
      break;
    case TYPE_CODE_ARRAY:
    case TYPE_CODE_FUNC:
      print_base(type_target_of(type), stream, show, level);
      break;
    case TYPE_CODE_PTR:
      stream_puts_paged("PTR TO -> ( ", stream);
      print_base(type_target_of(type), stream, 0, level);
      break;
    case TYPE_CODE_VOID:
      stream_puts_paged("VOID", stream);
      break;
    case TYPE_CODE_UNDEF:
      stream_puts_paged("struct <unknown>", stream);
      break;
    case TYPE_CODE_ERROR:
      stream_puts_paged("<unknown type>", stream);
      break;
    case TYPE_CODE_RANGE:
      stream_puts_paged("<range type>", stream);
      break;
    case TYPE_CODE_CHAR:
      stream_puts_paged("character", stream);
      break;
    case TYPE_CODE_INT:
      if (named(type) && std::strcmp(type_name_of(type), "char") == 0)
        stream_puts_paged("character", stream);
      else
        goto by_name;
      break;
    case TYPE_CODE_COMPLEX:
      stream_print_paged(stream, "complex*%d", int(type->length));
      break;
    case TYPE_CODE_FLT:
      stream_print_paged(stream, "real*%d", int(type->length));
      break;
    case TYPE_CODE_STRING: {
      int upper = 0;
      if (type->core->upper_bound_type == BOUND_CANNOT_BE_DETERMINED)
        stream_puts_paged("character*(*)", stream);
      else if (fortran_fetch_upper_bound(type, &upper) != 1)
        stream_puts_paged("character*???", stream);
      else
        stream_print_paged(stream, "character*%d", upper);
      break;
    }
    default:
    by_name:
      if (!named(type))
        report_error(_("Invalid type code (%d) in symbol table."), type_code_of(type));
      stream_puts_paged(type_name_of(type), stream);
      break;
  }
}

}  // namespace

void fortran_print_type(type_node *type, const char *name, ui_file_object *stream, int show,
                        int level) {
  print_base(type, stream, show, level);
  bool has_name = name != nullptr && *name != '\0';
  if (has_name) {
    stream_puts_paged(" ", stream);
  } else if (type != nullptr && (show > 0 || !named(type))) {
    switch (type_code_of(type)) {
      case TYPE_CODE_PTR:
      case TYPE_CODE_FUNC:
      case TYPE_CODE_METHOD:
      case TYPE_CODE_ARRAY:
      case TYPE_CODE_MEMBER:
      case TYPE_CODE_REF:
        stream_puts_paged(" ", stream);
        break;
      default:
        break;
    }
  }
  print_prefix(type, stream, show, 0);
  if (has_name)
    stream_puts_paged(name, stream);
  // has_name means the name holds at least one character, so the index cannot fall below 0.
  int demangled = has_name && name[std::strlen(name) - 1] == ')';
  // A print that ended midway, by a quit or an error, leaves the count raised; without this reset
  // the next array would lose its opening parenthesis.
  array_nesting = 0;
  print_suffix(type, stream, show, 0, demangled);
}
