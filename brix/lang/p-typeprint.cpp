// Types in Pascal declaration syntax: "p : ^integer", "array [0..9] of
// char", "function  (integer, integer) : longint", records and classes
// with their sections and methods ending in "end", enumerations, ranges
// and sets.
#include <cctype>
#include <cstring>
#include <string>

#include "brix/catchers.h"
#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"

namespace {

void quit_check() {
  if (quit_request_flag)
    raise_quit();
}

bool named(type_node *t) { return type_name_of(t) != nullptr; }

bool type_field_is_private(type_node *t, int i) {
  cxx_stuff *c = type_cxx(t);
  return c != nullptr && bit_is_set(c->private_field_bits, i);
}

bool type_field_is_protected(type_node *t, int i) {
  cxx_stuff *c = type_cxx(t);
  return c != nullptr && bit_is_set(c->protected_field_bits, i);
}

bool is_void(type_node *t) { return t == nullptr || type_code_of(type_resolve_typedef(t)) == TYPE_CODE_VOID; }

void print_section(ui_file_object *stream, int *section, int wanted, int level) {
  if (*section == wanted)
    return;
  *section = wanted;
  stream_put_spaces_paged(level + 2, stream);
  stream_puts_paged(wanted == 2 ? "protected\n" : wanted == 1 ? "private\n" : "public\n", stream);
}

}  // namespace

void pascal_print_func_args(type_node *type, ui_file_object *stream) {
  int count = type->core->nfields;
  if (count == 0)
    return;
  stream_puts_paged("(", stream);
  for (int i = 0; i < count; i++) {
    if (i > 0) {
      stream_puts_paged(", ", stream);
      mark_wrap_point("    ");
    }
    pascal_print_type(type->core->fields[i].type, "", stream, -1, 0);
  }
  stream_puts_paged(")", stream);
}

void pascal_type_print_varspec_prefix(type_node *type, ui_file_object *stream, int show,
                                      int passed_a_pointer) {
  type_print_nesting nesting;
  if (type == nullptr || (named(type) && show <= 0) || nesting.too_deep())
    return;
  quit_check();
  switch (type_code_of(type)) {
    case TYPE_CODE_PTR:
      // A pointer to void is the base's "pointer".
      if (type_code_of(type_resolve_typedef(type_target_of(type))) == TYPE_CODE_VOID)
        break;
      stream_puts_paged("^", stream);
      pascal_type_print_varspec_prefix(type_target_of(type), stream, 0, 1);
      break;
    case TYPE_CODE_MEMBER: {
      if (passed_a_pointer)
        stream_puts_paged("(", stream);
      pascal_type_print_varspec_prefix(type_target_of(type), stream, 0, 0);
      stream_puts_paged(" ", stream);
      type_node *domain = type->core->vptr_basetype;
      if (domain != nullptr && named(domain))
        stream_puts_paged(type_name_of(domain), stream);
      else if (domain != nullptr)
        pascal_type_print_base(domain, stream, 0, 0);
      stream_puts_paged("::", stream);
      break;
    }
    case TYPE_CODE_METHOD:
      if (passed_a_pointer)
        stream_puts_paged("(", stream);
      stream_puts_paged(is_void(type_target_of(type)) ? "procedure " : "function  ", stream);
      if (passed_a_pointer) {
        stream_puts_paged(" ", stream);
        if (type->core->vptr_basetype != nullptr)
          pascal_type_print_base(type->core->vptr_basetype, stream, 0, 0);
        stream_puts_paged("::", stream);
      }
      break;
    case TYPE_CODE_REF:
      pascal_type_print_varspec_prefix(type_target_of(type), stream, 0, 1);
      stream_puts_paged("&", stream);
      break;
    case TYPE_CODE_FUNC:
      if (passed_a_pointer)
        stream_puts_paged("(", stream);
      stream_puts_paged(is_void(type_target_of(type)) ? "procedure " : "function  ", stream);
      break;
    case TYPE_CODE_ARRAY: {
      if (passed_a_pointer)
        stream_puts_paged("(", stream);
      stream_puts_paged("array ", stream);
      type_node *element = type_target_of(type);
      std::int64_t low = 0, high = 0;
      if (element != nullptr && type_resolve_typedef(element)->length > 0 &&
          type->core->upper_bound_type != BOUND_CANNOT_BE_DETERMINED &&
          type_discrete_bounds(type->core->fields[0].type, &low, &high) >= 0)
        stream_print_paged(stream, "[%d..%d] ", int(low), int(high));
      stream_puts_paged("of ", stream);
      break;
    }
    default:
      if (type_code_of(type) > TYPE_CODE_TEMPLATE_ARG)
        report_error(_("type not handled in pascal_type_print_varspec_prefix()"));
      break;
  }
}

namespace {

void print_result(type_node *type, ui_file_object *stream, int show, int passed_a_pointer) {
  type_node *target = type_target_of(type);
  if (is_void(target))
    return;
  stream_puts_paged(" : ", stream);
  pascal_type_print_varspec_prefix(target, stream, 0, 0);
  pascal_type_print_base(target, stream, show, 0);
  pascal_type_print_varspec_suffix(target, stream, 0, passed_a_pointer, 0);
}

}  // namespace

void pascal_type_print_varspec_suffix(type_node *type, ui_file_object *stream, int show,
                                      int passed_a_pointer, int demangled_args) {
  type_print_nesting nesting;
  if (type == nullptr || (named(type) && show <= 0) || nesting.too_deep())
    return;
  quit_check();
  switch (type_code_of(type)) {
    case TYPE_CODE_ARRAY:
      if (passed_a_pointer)
        stream_puts_paged(")", stream);
      break;
    case TYPE_CODE_MEMBER:
      if (passed_a_pointer)
        stream_puts_paged(")", stream);
      pascal_type_print_varspec_suffix(type_target_of(type), stream, 0, 0, 0);
      break;
    case TYPE_CODE_METHOD:
      if (passed_a_pointer)
        stream_puts_paged(")", stream);
      print_result(type, stream, show, passed_a_pointer);
      break;
    case TYPE_CODE_PTR:
    case TYPE_CODE_REF:
      pascal_type_print_varspec_suffix(type_target_of(type), stream, 0, 1, 0);
      break;
    case TYPE_CODE_FUNC:
      if (passed_a_pointer)
        stream_puts_paged(")", stream);
      if (!demangled_args)
        pascal_print_func_args(type, stream);
      print_result(type, stream, show, passed_a_pointer);
      break;
    default:
      if (type_code_of(type) > TYPE_CODE_TEMPLATE_ARG)
        report_error(_("type not handled in pascal_type_print_varspec_suffix()"));
      break;
  }
}

void pascal_type_print_derivation(ui_file_object *stream, type_node *type) {
  int bases = type_n_baseclasses(type);
  for (int i = 0; i < bases; i++) {
    stream_puts_paged(i == 0 ? ": " : ", ", stream);
    bool hidden = type_field_is_private(type, i) || type_field_is_protected(type, i);
    type_node *base = type->core->fields[i].type;
    stream_print_paged(stream, "%s%s %s", hidden ? "private" : "public",
                       type_base_is_virtual(type, i) ? " virtual" : "",
                       base != nullptr && named(base) ? type_name_of(base) : "(null)");
  }
  if (bases > 0)
    stream_puts_paged(" ", stream);
}

void pascal_type_print_method_args(const char *physname, const char *method_name,
                                   ui_file_object *stream) {
  const char *p = physname;
  if (std::strncmp(p, "__ct__", 6) == 0 || std::strncmp(p, "__dt__", 6) == 0)
    p += 6;
  stream_puts_paged(method_name, stream);
  if (*p == '\0')
    return;
  stream_puts_paged(" (", stream);
  while (std::isdigit(static_cast<unsigned char>(*p))) {
    int count = 0;
    while (std::isdigit(static_cast<unsigned char>(*p)))
      count = count * 10 + (*p++ - '0');
    int available = int(std::strlen(p));
    if (count > available)
      count = available;
    stream_print_paged(stream, "%.*s", count, p);
    p += count;
    if (*p != '\0')
      stream_puts_paged(", ", stream);
  }
  stream_puts_paged(")", stream);
}

void pascal_type_print_base(type_node *type, ui_file_object *stream, int show, int level) {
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
  if (type_code_of(type) == TYPE_CODE_PTR && type_code_of(type_resolve_typedef(type_target_of(type))) == TYPE_CODE_VOID) {
    stream_puts_paged(named(type) ? type_name_of(type) : "pointer", stream);
    return;
  }
  if (show <= 0 && named(type)) {
    stream_puts_paged(type_name_of(type), stream);
    return;
  }
  type = type_resolve_typedef(type);
  const char *tag = type->core->tagname != nullptr ? type->core->tagname : type_name_of(type);
  switch (type_code_of(type)) {
    case TYPE_CODE_TYPEDEF:
    case TYPE_CODE_PTR:
    case TYPE_CODE_MEMBER:
    case TYPE_CODE_REF:
      pascal_type_print_base(type_target_of(type), stream, show, level);
      break;
    case TYPE_CODE_ARRAY:
      pascal_print_type(type_target_of(type), nullptr, stream, 0, 0);
      break;
    case TYPE_CODE_FUNC:
    case TYPE_CODE_METHOD:
      break;
    case TYPE_CODE_STRUCT:
    case TYPE_CODE_UNION: {
      bool is_union = type_code_of(type) == TYPE_CODE_UNION;
      if (tag != nullptr) {
        stream_puts_paged(tag, stream);
        stream_puts_paged(" = ", stream);
      }
      cxx_stuff *cxx = type_cxx(type);
      bool has_cxx = cxx != nullptr && cxx != &cxx_struct_default;
      stream_puts_paged(is_union ? "case <?> of " : has_cxx ? "class " : "record ", stream);
      mark_wrap_point("    ");
      if (show < 0) {
        if (tag == nullptr)
          stream_puts_paged("{...}", stream);
        break;
      }
      pascal_type_print_derivation(stream, type);
      stream_puts_paged("\n", stream);
      int bases = type_n_baseclasses(type);
      int methods = type_nfn_fields(type);
      if (type->core->nfields <= bases && methods == 0) {
        stream_put_spaces_paged(level + 4, stream);
        stream_puts_paged(type_is_stub(type) ? _("<incomplete type>\n") : _("<no data fields>\n"), stream);
      }
      int section = -1;
      for (int i = bases; i < type->core->nfields; i++) {
        type_field_entry &field = type->core->fields[i];
        if (field.name != nullptr && std::strncmp(field.name, "_vptr", 5) == 0 &&
            is_cxx_marker_char(field.name[5]))
          continue;
        if (has_cxx)
          print_section(stream, &section,
                        type_field_is_protected(type, i) ? 2 : type_field_is_private(type, i) ? 1 : 0,
                        level);
        stream_put_spaces_paged(level + 4, stream);
        if (field.static_kind != FIELD_NOT_STATIC)
          stream_puts_paged("static ", stream);
        pascal_print_type(field.type, field.name, stream, show - 1, level + 4);
        if (field.static_kind == FIELD_NOT_STATIC && field.bitsize > 0)
          stream_print_paged(stream, " : %d", int(field.bitsize));
        stream_puts_paged(";\n", stream);
      }
      if (methods > 0 && section != -1)
        stream_puts_paged("\n", stream);
      for (int g = 0; g < methods; g++) {
        fn_fieldlist &list = cxx->fn_fieldlists[g];
        for (int m = 0; m < list.length; m++) {
          fn_field &method = list.methods[m];
          const char *physname = method.physname != nullptr ? method.physname : "";
          bool constructor = std::strncmp(physname, "__ct__", 6) == 0;
          bool destructor = std::strncmp(physname, "__dt__", 6) == 0;
          print_section(stream, &section,
                        (method.flags & METHOD_IS_PROTECTED) ? 2 : (method.flags & METHOD_IS_PRIVATE) ? 1 : 0,
                        level);
          stream_put_spaces_paged(level + 4, stream);
          if (method.voffset == 1)
            stream_puts_paged("static ", stream);
          type_node *result = method.type != nullptr ? type_target_of(method.type) : nullptr;
          if (result == nullptr) {
            stream_print_paged(stream, "<undefined type> %s;\n", physname);
            break;
          }
          stream_puts_paged(constructor ? "constructor " : destructor ? "destructor  "
                            : !is_void(result)       ? "function  "
                                                     : "procedure ",
                            stream);
          pascal_type_print_method_args(physname, list.name != nullptr ? list.name : "", stream);
          if (!is_void(result) && !constructor && !destructor) {
            stream_puts_paged(" : ", stream);
            type_print_via_language(result, "", stream, -1);
          }
          if (method.voffset > 1)
            stream_puts_paged("; virtual", stream);
          stream_puts_paged(";\n", stream);
        }
      }
      stream_put_spaces_paged(level, stream);
      stream_puts_paged("end", stream);
      break;
    }
    case TYPE_CODE_ENUM: {
      if (tag != nullptr) {
        stream_puts_paged(tag, stream);
        if (show > 0)
          stream_puts_paged(" ", stream);
      }
      stream_puts_paged(" = ", stream);
      mark_wrap_point("    ");
      if (show < 0) {
        if (tag == nullptr)
          stream_puts_paged("(...)", stream);
        break;
      }
      stream_puts_paged("(", stream);
      std::int64_t expected = 0;
      for (int i = 0; i < type->core->nfields; i++) {
        if (i > 0)
          stream_puts_paged(", ", stream);
        mark_wrap_point("    ");
        stream_puts_paged(type->core->fields[i].name != nullptr ? type->core->fields[i].name : "", stream);
        std::int64_t value = type->core->fields[i].loc.bitpos;
        if (value != expected)
          stream_print_paged(stream, " := %d", int(value));
        expected = value + 1;
      }
      stream_puts_paged(")", stream);
      break;
    }
    case TYPE_CODE_VOID:
      stream_puts_paged("void", stream);
      break;
    case TYPE_CODE_UNDEF:
      stream_puts_paged("record <unknown>", stream);
      break;
    case TYPE_CODE_ERROR:
      stream_puts_paged("<unknown type>", stream);
      break;
    case TYPE_CODE_RANGE: {
      type_node *target = type_target_of(type) != nullptr ? type_target_of(type) : builtin_type_long;
      print_type_scalar(target, type->core->fields[0].loc.bitpos, stream);
      stream_puts_paged("..", stream);
      print_type_scalar(target, type->core->fields[1].loc.bitpos, stream);
      break;
    }
    case TYPE_CODE_SET:
      stream_puts_paged("set of ", stream);
      pascal_print_type(type->core->fields[0].type, "", stream, show - 1, level);
      break;
    case TYPE_CODE_STRING:
      stream_puts_paged("String", stream);
      break;
    case TYPE_CODE_BITSTRING:
      stream_puts_paged("BitString", stream);
      break;
    default:
      if (named(type))
        stream_puts_paged(type_name_of(type), stream);
      else
        stream_print_paged(stream, "<invalid unnamed pascal type code %d>", type_code_of(type));
      break;
  }
}

void pascal_print_type(type_node *type, const char *name, ui_file_object *stream, int show,
                       int level) {
  int code = type != nullptr ? type_code_of(type) : TYPE_CODE_UNDEF;
  if (show > 0 && type != nullptr)
    type = type_resolve_typedef(type);
  bool is_function = code == TYPE_CODE_FUNC || code == TYPE_CODE_METHOD;
  if (is_function)
    pascal_type_print_varspec_prefix(type, stream, show, 0);
  if (name != nullptr)
    stream_puts_paged(name, stream);
  if (name != nullptr && *name != '\0' && !is_function)
    stream_puts_paged(" : ", stream);
  if (!is_function)
    pascal_type_print_varspec_prefix(type, stream, show, 0);
  pascal_type_print_base(type, stream, show, level);
  int demangled = name != nullptr && std::strchr(name, '(') != nullptr;
  pascal_type_print_varspec_suffix(type, stream, show, 0, demangled);
}
