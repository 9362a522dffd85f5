// Java types: class listings with access and method modifiers, "extends"
// and "implements"; array classes by their printable names; everything
// that is no class through the C type printer.
#include <cstring>
#include <string>

#include "brix/catchers.h"
#include "brix/intl.h"
#include "brix/lang/cp-abi.h"
#include "brix/lang/java.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "libtesk/demangle.h"

namespace {

// The flag is polled on each pass over pointers, fields and methods, so a quit request can end a
// long listing between two entries.
void quit_check() {
  if (quit_request_flag)
    raise_quit();
}

// The tag wins over the type name. The result can still be null when a type has neither, so
// callers test it before printing or comparing.
const char *name_of(type_node *type) {
  return type->core->tagname != nullptr ? type->core->tagname : type_name_of(type);
}

bool flagged(const unsigned char *bits, int i) { return bit_is_set(bits, i); }

void print_method_name(type_node *type, const fn_fieldlist &group, const fn_field &method,
                       ui_file_object *stream) {
  std::string name = method.physname != nullptr ? method.physname : "";
  // A stub or a method without a physical name gets a name built from the class and the method
  // group, "Tag.group". It has no parameter list, so the "()" is added further down.
  if ((method.flags & METHOD_IS_STUB) != 0 || name.empty())
    name = std::string(name_of(type) != nullptr ? name_of(type) : "") + "." +
           (group.name != nullptr ? group.name : "");
  char *demangled = libtesk::cxxdem_demangle(name.c_str(), 7);
  // The text is copied into a string before the demangler's buffer is released. When demangling
  // gives null, the raw name is shown instead.
  std::string text = demangled != nullptr ? demangled : name;
  checked_free(demangled);
  std::size_t paren = text.find('(');
  // The search for the last dot starts at the opening parenthesis, so dots inside parameter types
  // don't count. In "java.lang.String.equals(java.lang.Object)" the parenthesis is at 23 and the
  // dot found at 16, which leaves "equals(java.lang.Object)". Without a parenthesis the whole text
  // is searched.
  std::size_t dot = text.rfind('.', paren);
  std::string shown = dot != std::string::npos ? text.substr(dot + 1) : text;
  if (paren == std::string::npos)
    shown += "()";
  stream_puts_paged(shown.c_str(), stream);
}

}  // namespace

// Prints the base type, then the name after a space, then whatever suffix the C printer adds for
// the declarator. A null or empty name prints neither name nor space; method return types are
// printed that way.
void java_type_print(type_node *type, const char *name, ui_file_object *stream, int show, int level) {
  java_type_print_base(type, stream, show, level);
  if (name != nullptr && *name != '\0') {
    stream_puts_paged(" ", stream);
    stream_puts_paged(name, stream);
  }
  c_type_print_varspec_suffix(type, stream, show, 0,
                              name != nullptr && std::strchr(name, '(') != nullptr);
}

void java_type_print_derivation(ui_file_object *stream, type_node *type) {
  int bases = type_n_baseclasses(type);
  // Holds the kind of the base printed last, with -1 for none yet. A keyword appears only when the
  // kind changes: kinds 0, 1, 1 with names A, B, C give "extends A implements B, C ". The trailing
  // space separates the list from the opening brace.
  int previous = -1;
  for (int i = 0; i < bases; i++) {
    int kind = type_base_is_virtual(type, i) ? 1 : 0;
    if (kind == previous)
      stream_puts_paged(", ", stream);
    else
      stream_puts_paged(previous < 0 ? (kind ? "implements " : "extends ")
                                     : (kind ? " implements " : " extends "),
                        stream);
    type_node *base = type->core->fields[i].type;
    const char *base_name = base != nullptr ? name_of(base) : nullptr;
    stream_puts_paged(base_name != nullptr ? base_name : "(null)", stream);
    previous = kind;
  }
  if (bases > 0)
    stream_puts_paged(" ", stream);
}

// Follows pointers to the type behind them, then prints a name, a C type or a class body,
// depending on the type and on show. Field types come back here through java_type_print with show
// lowered by one, which is what ends the expansion of nested classes.
void java_type_print_base(type_node *type, ui_file_object *stream, int show, int level) {
  type_print_nesting nesting;
  for (int steps = 0;; steps++) {
    // steps counts the pointers followed within this call, so a pointer chain that leads back to
    // itself ends with a message instead of looping.
    if (nesting.too_deep() || steps > type_print_nesting::limit) {
      stream_puts_paged(_(type_too_deep_text), stream);
      return;
    }
    quit_check();
    mark_wrap_point("    ");
    // This test must stay inside the loop and ahead of the name lookup, because following a
    // pointer can yield a null target on the next pass.
    if (type == nullptr) {
      stream_puts_paged(_("<type unknown>"), stream);
      return;
    }
    // With show at 0 or below a named type is printed by name alone. So in a listing started with
    // show 1, the fields get show 0 and their classes are not expanded.
    if (show <= 0 && type_name_of(type) != nullptr) {
      stream_puts_paged(type_name_of(type), stream);
      return;
    }
    if (type_code_of(type) != TYPE_CODE_PTR)
      break;
    // Pointers leave no mark in the output: a reference to a class reads like the class itself, as
    // in Java source.
    type = type_target_of(type);
  }
  type_node *resolved = type_resolve_typedef(type);
  if (type_code_of(resolved) != TYPE_CODE_STRUCT) {
    // The C printer gets the type as it was before typedef resolution; the resolved one only
    // decides which printer is used.
    c_type_print_basetype(type, stream, show, level);
    return;
  }
  type = resolved;
  const char *tag = type->core->tagname;
  // A leading bracket marks an array class whose tag is a JVM signature, such as "[I". It is
  // translated and printed without a class body, and the translated string is freed here.
  if (tag != nullptr && tag[0] == '[') {
    char *printable = java_signature_to_type_name(tag);
    stream_puts_paged(printable, stream);
    checked_free(printable);
    return;
  }
  if (show >= 0)
    stream_puts_paged("class ", stream);
  if (tag != nullptr) {
    stream_puts_paged(tag, stream);
    if (show > 0)
      stream_puts_paged(" ", stream);
  }
  mark_wrap_point("    ");
  // Named types have already returned at this show value, so only a type without a name gets here.
  // It prints its tag, or "{...}" when it has none.
  if (show < 0) {
    if (tag == nullptr)
      stream_puts_paged("{...}", stream);
    return;
  }
  // At show 0 a tag is enough. A class without one goes on to its body, since nothing else would
  // describe it.
  if (show == 0 && tag != nullptr)
    return;
  java_type_print_derivation(stream, type);
  stream_puts_paged("{\n", stream);
  int bases = type_n_baseclasses(type);
  int groups = type_nfn_fields(type);
  // The field table starts with the base classes, so a class with one base and nfields of 1 has no
  // fields of its own. The note is left out when there are methods to list.
  if (type->core->nfields <= bases && groups == 0) {
    stream_put_spaces_paged(level + 4, stream);
    stream_puts_paged(type_is_stub(type) ? _("<incomplete type>\n") : _("<no data fields>\n"), stream);
  }
  cxx_stuff *cxx = type_cxx(type);
  // The shared default record holds no access data for this class, so with it the fields are
  // printed without any access word.
  bool own_cxx = cxx != nullptr && cxx != &cxx_struct_default;
  for (int i = bases; i < type->core->nfields; i++) {
    quit_check();
    type_field_entry &f = type->core->fields[i];
    const char *field_name = f.name != nullptr ? f.name : "";
    // Reading index 5 stays within the string: the first five characters have matched, so it is at
    // worst the terminator.
    if (std::strncmp(field_name, "_vptr", 5) == 0 && is_cxx_marker_char(field_name[5]))
      continue;
    if (std::strncmp(field_name, "class", 5) == 0)
      continue;
    stream_put_spaces_paged(level + 4, stream);
    if (own_cxx) {
      if (flagged(cxx->protected_field_bits, i))
        stream_puts_paged("protected ", stream);
      else if (flagged(cxx->private_field_bits, i))
        stream_puts_paged("private ", stream);
      else
        stream_puts_paged("public ", stream);
    }
    if (f.static_kind != FIELD_NOT_STATIC)
      stream_puts_paged("static ", stream);
    java_type_print(f.type, field_name, stream, show - 1, level + 4);
    stream_puts_paged(";\n", stream);
  }
  if (groups > 0)
    stream_puts_paged("\n", stream);
  const char *own_name = name_of(type);
  for (int g = 0; g < groups; g++) {
    const fn_fieldlist &group = cxx->fn_fieldlists[g];
    // Constructors are recognised by a group named like the class or by the form of the physical
    // name. They are printed without a return type.
    bool constructors = own_name != nullptr && group.name != nullptr && std::strcmp(group.name, own_name) == 0;
    for (int m = 0; m < group.length; m++) {
      quit_check();
      const fn_field &method = group.methods[m];
      stream_put_spaces_paged(level + 4, stream);
      if (method.flags & METHOD_IS_PROTECTED)
        stream_puts_paged("protected ", stream);
      else if (method.flags & METHOD_IS_PRIVATE)
        stream_puts_paged("private ", stream);
      else
        stream_puts_paged("public ", stream);
      if (method.voffset == 1)
        stream_puts_paged("static ", stream);
      type_node *result = method.type != nullptr ? type_target_of(method.type) : nullptr;
      if (result == nullptr) {
        stream_print_paged(stream, "<undefined type> %s;\n", method.physname != nullptr ? method.physname : "");
        break;
      }
      const char *physname = method.physname != nullptr ? method.physname : "";
      bool constructor = constructors || (*physname != '\0' && (is_constructor_name(physname) ||
                                                                is_destructor_name(physname)));
      if (!constructor) {
        // A show of -1 keeps the return type to its bare name, with neither the word "class" nor a
        // body.
        java_type_print(result, "", stream, -1, 0);
        stream_puts_paged(" ", stream);
      }
      print_method_name(type, group, method, stream);
      stream_puts_paged(";\n", stream);
    }
  }
  stream_print_indented(level, stream, "}");
}
