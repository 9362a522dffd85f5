// Types in C and C++ declaration syntax: a declaration is printed in three
// pieces around the variable name (the base type, the prefix of stars and
// opening parentheses, the suffix of bounds and parameter lists), and
// classes with their bases, access labels, fields and methods.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brix/catchers.h"
#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "libtesk/demangle.h"

namespace {

// Called inside the loops and recursive printers, so that a long or deeply nested type can be
// interrupted between two pieces of output.
void check_quit() {
  if (quit_request_flag)
    raise_quit();
}

void puts_s(const char *text, ui_file_object *stream) { stream_puts_paged(text, stream); }

const char *name_of(type_node *type) { return type != nullptr ? type_name_of(type) : nullptr; }

// Names without a tag: "struct x" prints as "x".
const char *plain_name(type_node *type) {
  // The type's own name wins and the tag is only the fallback, so a struct known only by its tag
  // still yields a name. The result is null for a null type or one with neither, and callers have
  // to test for that.
  const char *name = name_of(type);
  if (name == nullptr)
    name = type != nullptr ? type->core->tagname : nullptr;
  return name;
}

// A missing tag and one that starts with "{unnamed" count alike: neither is printed, and
// print_tag_wants_body then decides between "{...}" and a body.
bool is_unnamed_tag(const char *tag) { return tag == nullptr || std::strncmp(tag, "{unnamed", 8) == 0; }

// Values compared with declared_class. The keyword choice in c_type_print_basetype sends
// everything but the union and struct values to "class ", so a template value prints as a class
// too.
enum { DECLARED_CLASS = 0, DECLARED_UNION = 1, DECLARED_STRUCT = 2, DECLARED_TEMPLATE = 3 };

// Tells a type with C++ data of its own from one that merely points at the shared
// cxx_struct_default. The declared_class of that shared record says nothing about the type, so
// callers ask here before they read it; without this test a plain C struct could be printed with
// the wrong keyword or with access labels.
bool has_own_cxx_part(type_node *type) {
  cxx_stuff *cp = type_cxx(type);
  return cp != nullptr && cp != &cxx_struct_default;
}

bool field_private(type_node *type, int i) {
  cxx_stuff *cp = type_cxx(type);
  return cp != nullptr && bit_is_set(cp->private_field_bits, i);
}
bool field_protected(type_node *type, int i) {
  cxx_stuff *cp = type_cxx(type);
  return cp != nullptr && bit_is_set(cp->protected_field_bits, i);
}

// Protected is tested before private, the same precedence as in the label lambda and in
// cp_type_print_bases. A member with neither bit is public.
const char *section_label(bool is_protected, bool is_private) {
  if (is_protected)
    return "protected:\n";
  if (is_private)
    return "private:\n";
  return "public:\n";
}

// Prints bases, braces, fields and then methods, and expects the caller to have written the
// keyword and tag already. The level is the column of the closing brace: labels go at level + 2
// and members at level + 4. No newline follows the brace, because a variable name or a semicolon
// may come next.
void print_struct_body(type_node *type, ui_file_object *stream, int show, int level) {
  cxx_stuff *cp = type_cxx(type);
  int bases = type_n_baseclasses(type);
  cp_type_print_bases(stream, type);
  puts_s("{\n", stream);
  // The method loops below read cp without testing it, so they depend on this count being 0
  // whenever type_cxx gives null.
  int methods = type_nfn_fields(type);
  if (type->core->nfields == 0 && methods == 0) {
    stream_put_spaces_paged(level + 4, stream);
    puts_s(type_is_stub(type) ? _("<incomplete type>\n") : _("<no data fields>\n"), stream);
  }
  // The ownership test has to come first, since it is what guarantees that cp is not null and not
  // the shared default when declared_class is read.
  bool is_class = has_own_cxx_part(type) &&
                  (cp->declared_class == DECLARED_CLASS || cp->declared_class == DECLARED_TEMPLATE);
  // Labels appear only where they tell something the keyword does not. A class whose members are
  // all private needs none, and neither does a struct whose members are all public. One member
  // that departs from the default turns them on for the whole body.
  bool need_labels = false;
  auto artificial = [](const fn_field &method) { return (method.flags & METHOD_IS_ARTIFICIAL) != 0; };
  // Whether at least one method will really be listed. Artificial methods are skipped in the
  // output, so a class that has only those must not get the blank line that separates fields from
  // methods.
  bool real_methods = false;
  for (int g = 0; g < methods && !real_methods; g++)
    for (int m = 0; m < cp->fn_fieldlists[g].length && !real_methods; m++)
      real_methods = !artificial(cp->fn_fieldlists[g].methods[m]);
  if (is_class) {
    // The first fields describe the base classes, which cp_type_print_bases has already shown, so
    // the member loops start at the index after them.
    for (int i = bases; i < type->core->nfields && !need_labels; i++)
      need_labels = !field_private(type, i);
    for (int g = 0; g < methods && !need_labels; g++)
      for (int m = 0; m < cp->fn_fieldlists[g].length && !need_labels; m++) {
        const fn_field &method = cp->fn_fieldlists[g].methods[m];
        need_labels = !artificial(method) && !(method.flags & METHOD_IS_PRIVATE);
      }
  } else {
    for (int i = bases; i < type->core->nfields && !need_labels; i++)
      need_labels = field_private(type, i) || field_protected(type, i);
    for (int g = 0; g < methods && !need_labels; g++)
      for (int m = 0; m < cp->fn_fieldlists[g].length && !need_labels; m++)
        need_labels = (cp->fn_fieldlists[g].methods[m].flags & (METHOD_IS_PRIVATE | METHOD_IS_PROTECTED)) != 0;
  }
  need_labels = need_labels && has_own_cxx_part(type);
  // Starts at a value that matches no section, so the first member prints its label even when it
  // is public.
  int section = -1;  // 0 public, 1 protected, 2 private
  bool label_printed = false;
  // Prints a label only when the section changes. Fields with access public, public, private give
  // two labels, not three. The state carries on from the fields into the methods, so a method in
  // the same section as the last field gets no new label.
  auto label = [&](bool is_protected, bool is_private) {
    if (!need_labels)
      return;
    int wanted = is_protected ? 1 : is_private ? 2 : 0;
    if (wanted == section)
      return;
    section = wanted;
    stream_put_spaces_paged(level + 2, stream);
    puts_s(section_label(is_protected, is_private), stream);
    label_printed = true;
  };
  for (int i = bases; i < type->core->nfields; i++) {
    check_quit();
    type_field_entry &field = type->core->fields[i];
    const char *name = field.name != nullptr ? field.name : "";
    // Virtual table pointers are not members the user declared. They are skipped before label() is
    // called, so that they cannot cause a label with nothing under it.
    if (std::strncmp(name, "__vfp", 5) == 0 && type_has_vtable(type))
      continue;
    if (std::strncmp(name, "_vptr", 5) == 0 && (name[5] == '$' || name[5] == '.'))
      continue;
    label(field_protected(type, i), field_private(type, i));
    stream_put_spaces_paged(level + 4, stream);
    bool is_static = field.static_kind != FIELD_NOT_STATIC;
    if (is_static)
      puts_s("static ", stream);
    // Each level of nesting lowers show by one. With show 1, an unnamed struct field is printed at
    // 0 and still gets its body, while an unnamed struct inside that one is printed at -1 and
    // becomes "{...}". Passing level + 4 lines up the nested closing brace with the field.
    c_type_print(field.type, name, stream, show - 1, level + 4);
    // A bit width is written only for a nonstatic field with a positive size, as in "int x : 3;".
    if (!is_static && field.bitsize > 0)
      stream_print_paged(stream, " : %d", int(field.bitsize));
    puts_s(";\n", stream);
  }
  // At this point label_printed can only have been set by a field, so the blank line separates
  // labelled fields from the methods below them.
  if (real_methods && label_printed)
    puts_s("\n", stream);
  const char *class_name = plain_name(type);
  for (int g = 0; g < methods; g++) {
    fn_fieldlist &group = cp->fn_fieldlists[g];
    // A method group whose name equals the class name holds constructors, which are printed
    // without a return type. If the class has no name, the tests on the physical name further down
    // have to find them.
    bool constructor = class_name != nullptr && std::strcmp(group.name, class_name) == 0;
    for (int m = 0; m < group.length; m++) {
      check_quit();
      fn_field &method = group.methods[m];
      if (artificial(method))
        continue;
      label((method.flags & METHOD_IS_PROTECTED) != 0, (method.flags & METHOD_IS_PRIVATE) != 0);
      stream_put_spaces_paged(level + 4, stream);
      // The field voffset has three meanings here: 0 for an ordinary method, 1 for a static one,
      // and anything larger for a virtual one. The flag is also handed to
      // cp_type_print_method_params, where it decides whether the first argument is shown.
      bool is_static = method.voffset == 1;
      if (method.voffset > 1)
        puts_s("virtual ", stream);
      else if (is_static)
        puts_s("static ", stream);
      // Without a return type the method type cannot be printed, so the physical name stands in.
      // The break gives up the rest of this group of overloads only; the next group is still
      // listed. The message ends its own line because the break skips the usual semicolon.
      if (type_target_of(method.type) == nullptr) {
        stream_print_paged(stream, _("<undefined type> %s;\n"), method.physname);
        break;
      }
      bool stub = (method.flags & METHOD_IS_STUB) != 0;
      std::string physname = method.physname != nullptr ? method.physname : "";
      // A stub method's physical name is built from the class and the method's position in its
      // lists. The returned string belongs to this function, so it is copied and then freed; a
      // null result becomes the empty name.
      if (stub) {
        char *built = mangle_method_name(type, g, m);
        physname = built != nullptr ? built : "";
        std::free(built);
      }
      // Constructors, destructors and conversion operators have no return type in a C++
      // declaration. The name is tested in both its mangled and its source form, as either one may
      // be the only sign.
      if (!constructor && !is_constructor_name(physname.c_str()) &&
          !is_destructor_name(physname.c_str()) && group.name[0] != '~' &&
          !is_conversion_operator_name(type, g, m)) {
        c_type_print(type_target_of(method.type), "", stream, -1, 0);
        puts_s(" ", stream);
      }
      // A name that demangles already holds the parameter list and is preferred. Otherwise a stub
      // can only be reported, while a complete method has its parameters printed from its type.
      char *demangled = libtesk::cxxdem_demangle(physname.c_str(),
                                                 libtesk::DEMANGLE_ANSI | libtesk::DEMANGLE_PARAMS);
      if (demangled != nullptr) {
        // strip_scope_prefix returns a pointer into the demangled buffer, so the text is copied
        // into a string before that buffer is freed.
        std::string text = strip_scope_prefix(demangled);
        std::size_t cut = text.find(" static");
        if (cut != std::string::npos)
          text.erase(cut);
        puts_s(text.c_str(), stream);
        std::free(demangled);
      } else if (stub) {
        stream_print_paged(stream, _("<badly mangled name '%s'>"), physname.c_str());
      } else {
        cp_type_print_method_params(method.type, "", group.name, is_static, stream);
      }
      puts_s(";\n", stream);
    }
  }
  stream_put_spaces_paged(level, stream);
  puts_s("}", stream);
}

// The tag of a struct, union or enum; whether its body follows.
bool print_tag_wants_body(type_node *type, ui_file_object *stream, int show) {
  // Here the tag is preferred over the type's name, the reverse of plain_name, because the keyword
  // has just been printed and the tag belongs after it.
  const char *tag = type->core->tagname != nullptr ? type->core->tagname : name_of(type);
  bool named = !is_unnamed_tag(tag);
  if (named) {
    print_symbol_name_paged(stream, tag, current_language, 0);
    if (show > 0)
      puts_s(" ", stream);
  }
  mark_wrap_point("    ");
  // With a negative show no body is printed, and an unnamed type shows as "{...}". At 0 a named
  // type stops after its tag, while an unnamed one still gets its body, since there would be
  // nothing else to identify it.
  if (show < 0) {
    if (!named)
      puts_s("{...}", stream);
    return false;
  }
  return show > 0 || !named;
}

}  // namespace

// The two flags let one routine serve both sides of a declaration. Before a base type it is called
// with 0, 1 and gives "const "; after a star it is called with 1 and the caller's need for a
// space, which gives "char * const p". Nothing is printed, not even a space, when the type has no
// qualifier.
void c_type_print_qualifiers(type_node *type, ui_file_object *stream, int need_pre_space,
                             int need_post_space) {
  bool printed = false;
  auto word = [&](const char *text) {
    if (printed || need_pre_space)
      puts_s(" ", stream);
    puts_s(text, stream);
    printed = true;
  };
  // Const is left out on a reference, which cannot be rebound anyway; volatile and the address
  // space are still shown.
  if ((type->instance_flags & TYPE_FLAG_CONST) && type_code_of(type) != TYPE_CODE_REF)
    word("const");
  if (type->instance_flags & TYPE_FLAG_VOLATILE)
    word("volatile");
  if (unsigned space = type->instance_flags & TYPE_ADDRESS_SPACE_ALL) {
    std::string text = std::string("@") + address_space_flag_name(space);
    word(text.c_str());
  }
  if (printed && need_post_space)
    puts_s(" ", stream);
}

const char type_too_deep_text[] = "<type nested too deep>";

void c_type_print(type_node *type, const char *name, ui_file_object *stream, int show, int level) {
  // The printers that recurse each hold one of these as a local for the whole call, so a type that
  // refers back to itself ends in a message or an early return instead of endless recursion.
  type_print_nesting nesting;
  if (nesting.too_deep()) {
    puts_s(_(type_too_deep_text), stream);
    return;
  }
  // A positive show asks for the definition, so a typedef is replaced by what it stands for before
  // any of the three pieces is printed. All three must see the same type, or the stars and bounds
  // would not match the base.
  if (type != nullptr && show > 0)
    type = type_resolve_typedef(type);
  c_type_print_basetype(type, stream, show, level);
  bool has_name = name != nullptr && *name != '\0';
  if (type != nullptr) {
    int code = type_code_of(type);
    // A space follows the base type if a name comes next, or if a star, bracket or parameter list
    // will be printed. A named type at show 0 or less is complete after its base, so with no
    // variable name it gets no trailing space.
    if (has_name || ((show > 0 || name_of(type) == nullptr) &&
                     (code == TYPE_CODE_PTR || code == TYPE_CODE_FUNC || code == TYPE_CODE_METHOD ||
                      code == TYPE_CODE_ARRAY || code == TYPE_CODE_MEMBER || code == TYPE_CODE_REF)))
      puts_s(" ", stream);
  }
  c_type_print_varspec_prefix(type, stream, show, 0, has_name);
  if (has_name)
    puts_s(name, stream);
  // A name that contains "(" already carries its parameter list, as a demangled function name
  // does, so the suffix is told not to print the parameters a second time.
  c_type_print_varspec_suffix(type, stream, show, 0, has_name && std::strchr(name, '(') != nullptr);
}

// Prints what stands left of the name, innermost type first. The flag passed_a_ptr says that the
// caller is a pointer or reference, so a function or array has to open a parenthesis: a pointer to
// a function taking char and returning int comes out as "int (*fp)(char)", while an array of
// pointers stays "int *a[3]".
void c_type_print_varspec_prefix(type_node *type, ui_file_object *stream, int show,
                                 int passed_a_ptr, int need_post_space) {
  type_print_nesting nesting;
  if (type == nullptr || nesting.too_deep())
    return;
  // A type with a name was printed whole by c_type_print_basetype under the same condition, so the
  // walk ends here. The suffix makes the same test; if the three disagreed, a typedef for a
  // pointer would print its name and then the star as well.
  if (name_of(type) != nullptr && show <= 0)
    return;
  check_quit();
  switch (type_code_of(type)) {
    case TYPE_CODE_PTR:
      // The target goes first so that the pieces nearer the base type come out further left. The
      // star then follows any parenthesis the target opened.
      c_type_print_varspec_prefix(type_target_of(type), stream, show, 1, 1);
      puts_s("*", stream);
      c_type_print_qualifiers(type, stream, 1, need_post_space);
      break;
    case TYPE_CODE_REF:
      c_type_print_varspec_prefix(type_target_of(type), stream, show, 1, 0);
      puts_s("&", stream);
      c_type_print_qualifiers(type, stream, 1, need_post_space);
      break;
    case TYPE_CODE_MEMBER: {
      if (passed_a_ptr)
        puts_s("(", stream);
      c_type_print_varspec_prefix(type_target_of(type), stream, show, 0, 0);
      puts_s(" ", stream);
      // The class a member belongs to is kept in vptr_basetype. It is printed between the
      // parenthesis and the caller's star, which gives "int ( X::*p)" for a pointer to an int
      // member of X.
      type_node *domain = type->core->vptr_basetype;
      if (const char *n = plain_name(domain))
        puts_s(n, stream);
      else
        c_type_print_basetype(domain, stream, 0, 0);
      puts_s("::", stream);
      break;
    }
    case TYPE_CODE_METHOD:
      if (passed_a_ptr)
        puts_s("(", stream);
      c_type_print_varspec_prefix(type_target_of(type), stream, show, 0, 0);
      if (passed_a_ptr) {
        puts_s(" ", stream);
        c_type_print_basetype(type->core->vptr_basetype, stream, 0, 0);
        puts_s("::", stream);
      }
      break;
    case TYPE_CODE_FUNC:
    case TYPE_CODE_ARRAY:
      c_type_print_varspec_prefix(type_target_of(type), stream, show, 0, 0);
      if (passed_a_ptr)
        puts_s("(", stream);
      break;
    case TYPE_CODE_TYPEDEF:
      c_type_print_varspec_prefix(type_target_of(type), stream, show, 0, 0);
      break;
    default:
      // Codes up to TYPE_CODE_TEMPLATE that have no case above add nothing to the left of the
      // name. Only a larger code is an error.
      if (type_code_of(type) > TYPE_CODE_TEMPLATE)
        report_error(_("type not handled in c_type_print_varspec_prefix()"));
      break;
  }
}

// Prints what stands right of the name, outermost type first. It has to follow the same path
// through the targets as the prefix and pass the same pointer flag, because each parenthesis
// opened there is closed here.
void c_type_print_varspec_suffix(type_node *type, ui_file_object *stream, int show,
                                 int passed_a_ptr, int demangled_args) {
  type_print_nesting nesting;
  if (type == nullptr || nesting.too_deep())
    return;
  if (name_of(type) != nullptr && show <= 0)
    return;
  check_quit();
  switch (type_code_of(type)) {
    case TYPE_CODE_ARRAY: {
      if (passed_a_ptr)
        puts_s(")", stream);
      puts_s("[", stream);
      type_node *element = type_target_of(type);
      // The bound is worked out from sizes, not read from an index type. For int a[2][3] with a
      // 4-byte int, the outer array gives 24 / 12 = 2 and the recursion gives 12 / 4 = 3. An
      // element of size zero or an undetermined upper bound leaves the brackets empty.
      unsigned element_length = element != nullptr ? type_resolve_typedef(element)->length : 0;
      if (element_length != 0 && type->core->upper_bound_type != BOUND_CANNOT_BE_DETERMINED)
        stream_print_paged(stream, "%d", int(type->length / element_length));
      puts_s("]", stream);
      c_type_print_varspec_suffix(element, stream, show, 0, 0);
      break;
    }
    case TYPE_CODE_MEMBER:
      if (passed_a_ptr)
        puts_s(")", stream);
      c_type_print_varspec_suffix(type_target_of(type), stream, show, 0, 0);
      break;
    case TYPE_CODE_METHOD:
      if (passed_a_ptr)
        puts_s(")", stream);
      c_type_print_varspec_suffix(type_target_of(type), stream, show, 0, 0);
      if (passed_a_ptr)
        c_type_print_method_params(type, stream);
      break;
    case TYPE_CODE_PTR:
    case TYPE_CODE_REF:
      c_type_print_varspec_suffix(type_target_of(type), stream, show, 1, 0);
      break;
    case TYPE_CODE_FUNC:
      if (passed_a_ptr)
        puts_s(")", stream);
      if (!demangled_args) {
        puts_s("(", stream);
        int count = type->core->nfields;
        // An empty list prints as "(void)" if the function has a prototype or the language is C++.
        // An unprototyped C function prints as "()", which in C says nothing about its parameters.
        if (count == 0 && ((type_flags_of(type) & TYPE_FLAG_PROTOTYPED) ||
                           current_language->lang_number == language_cxx)) {
          puts_s("void", stream);
        } else {
          for (int i = 0; i < count; i++) {
            if (i > 0) {
              puts_s(", ", stream);
              mark_wrap_point("    ");
            }
            c_type_print(type->core->fields[i].type, "", stream, -1, 0);
          }
        }
        puts_s(")", stream);
      }
      c_type_print_varspec_suffix(type_target_of(type), stream, 0, passed_a_ptr, 0);
      break;
    case TYPE_CODE_TYPEDEF:
      c_type_print_varspec_suffix(type_target_of(type), stream, show, passed_a_ptr, 0);
      break;
    default:
      if (type_code_of(type) > TYPE_CODE_TEMPLATE)
        report_error(_("type not handled in c_type_print_varspec_suffix()"));
      break;
  }
}

// Used for a pointer to a method. Counting starts at 1 because argument 0 is the implicit object,
// so a method with only that one prints "(void)" in C++.
void c_type_print_method_params(type_node *method_type, ui_file_object *stream) {
  puts_s("(", stream);
  int count = method_type->core->nfields;
  if (method_type->core->fields != nullptr) {
    for (int i = 1; i < count; i++) {
      if (i > 1) {
        puts_s(",", stream);
        mark_wrap_point("    ");
      }
      c_type_print(method_type->core->fields[i].type, "", stream, -1, 0);
    }
    if (type_flags_of(method_type) & TYPE_FLAG_VARARGS)
      puts_s("...", stream);
    else if (count <= 1 && current_language->lang_number == language_cxx)
      puts_s("void", stream);
  } else if (current_language->lang_number == language_cxx) {
    puts_s("void", stream);
  }
  puts_s(")", stream);
}

void cp_type_print_method_params(type_node *method_type, const char *prefix, const char *name,
                                 int static_flag, ui_file_object *stream) {
  print_symbol_name_paged(stream, prefix, &cxx_language_defn, 0);
  print_symbol_name_paged(stream, name, &cxx_language_defn, 0);
  puts_s("(", stream);
  int count = method_type->core->nfields;
  // A static method has no implicit object argument, so its list starts at 0. With two recorded
  // arguments, a nonstatic method shows one and a static method shows both.
  int first = static_flag ? 0 : 1;
  bool varargs = (type_flags_of(method_type) & TYPE_FLAG_VARARGS) != 0;
  if (count > first) {
    for (int i = first; i < count; i++) {
      c_type_print(method_type->core->fields[i].type, "", stream, 0, 0);
      if (i < count - 1)
        puts_s(", ", stream);
      else if (varargs)
        puts_s(", ...", stream);
    }
  } else if (varargs) {
    puts_s("...", stream);
  } else if (current_language->lang_number == language_cxx) {
    puts_s("void", stream);
  }
  puts_s(")", stream);
}

// Writes the base list between the tag and the brace, such as ": public A, private virtual B ".
// The base classes are the first fields, so the index i serves for the access bits, the virtual
// test and the type alike. A type without bases prints nothing.
void cp_type_print_bases(ui_file_object *stream, type_node *type) {
  int bases = type_n_baseclasses(type);
  for (int i = 0; i < bases; i++) {
    puts_s(i == 0 ? ": " : ", ", stream);
    cxx_stuff *cp = type_cxx(type);
    bool is_private = cp != nullptr && bit_is_set(cp->private_field_bits, i);
    bool is_protected = cp != nullptr && bit_is_set(cp->protected_field_bits, i);
    stream_print_paged(stream, "%s%s ",
                       is_protected ? "protected" : is_private ? "private" : "public",
                       type_base_is_virtual(type, i) ? " virtual" : "");
    const char *name = plain_name(type->core->fields[i].type);
    puts_s(name != nullptr ? name : "(null)", stream);
  }
  if (bases > 0)
    puts_s(" ", stream);
}

// Tells "operator int" from the other operators by its name alone. Whitespace must follow the
// word, then a letter or underscore, which rules out "operator+". The words new and delete are
// excluded only as whole words, so "operator newtype" still counts as a conversion.
int is_conversion_operator_name(type_node *type, int list_index, int) {
  const char *name = type_cxx(type)->fn_fieldlists[list_index].name;
  if (std::strncmp(name, "operator", 8) != 0)
    return 0;
  const char *p = name + 8;
  // The separate test for the end of the string is needed because strchr also finds the
  // terminating null character.
  if (!std::strchr(" \t\f\n\r", *p) || *p == '\0')
    return 0;
  while (*p != '\0' && std::strchr(" \t\f\n\r", *p))
    p++;
  if (!(std::isalpha(static_cast<unsigned char>(*p)) || *p == '_'))
    return 0;
  auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  if (std::strncmp(p, "new", 3) == 0 && !ident(p[3]))
    return 0;
  if (std::strncmp(p, "delete", 6) == 0 && !ident(p[6]))
    return 0;
  return 1;
}

// Returns the part after the last "::" that lies outside brackets and quotes, as a pointer into
// the argument. "A<B::C>::f(X::Y)" gives "f(X::Y)": the separators inside the angle brackets and
// the parameter list are passed over because closers is not empty there.
const char *strip_scope_prefix(const char *name) {
  std::vector<char> closers;
  const char *last = name;
  for (const char *p = name; *p != '\0'; p++) {
    char c = *p;
    if (c == '\'' || c == '"') {
      char quote = c;
      for (p++; *p != '\0' && *p != quote; p++)
        if (*p == '\\' && p[1] != '\0')
          p++;
      // An unclosed quote leaves p on the terminator. Leaving the loop here keeps the p++ of the
      // outer loop from stepping past the end.
      if (*p == '\0')
        break;
      continue;
    }
    if (c == '(' || c == '[' || c == '<') {
      closers.push_back(c == '(' ? ')' : c == '[' ? ']' : '>');
      continue;
    }
    if (c == ')' || c == ']' || c == '>') {
      if (!closers.empty() && closers.back() == c) {
        closers.pop_back();
      } else {
        // A closer that does not match the innermost opener drops everything opened since its own
        // partner. In "f<(a<b)>::g" the ")" discards the less-than sign taken for a bracket, so
        // the later ">" still matches and "g" is found. A closer with no partner, as in
        // "operator>", is ignored.
        for (std::size_t i = closers.size(); i-- > 0;)
          if (closers[i] == c) {
            closers.resize(i);
            break;
          }
      }
      continue;
    }
    if (c == ':' && p[1] == ':' && closers.empty()) {
      last = p + 2;
      p++;
    }
  }
  return last;
}

// Prints the leftmost piece of a declaration by following pointers, arrays and functions down to
// the type they are built on. The stars and bounds passed on the way are left to the prefix and
// suffix printers.
void c_type_print_basetype(type_node *type, ui_file_object *stream, int show, int level) {
  type_print_nesting nesting;
  if (nesting.too_deep()) {
    puts_s(_(type_too_deep_text), stream);
    return;
  }
  mark_wrap_point("    ");
  if (type == nullptr) {
    puts_s(_("<type unknown>"), stream);
    return;
  }
  // A named type stops here with its qualifiers and name; only a positive show or a missing name
  // leads on to the definition.
  if (show <= 0 && name_of(type) != nullptr) {
    c_type_print_qualifiers(type, stream, 0, 1);
    print_symbol_name_paged(stream, name_of(type), current_language, 0);
    return;
  }
  type = type_resolve_typedef(type);
  switch (type_code_of(type)) {
    case TYPE_CODE_TYPEDEF:
    case TYPE_CODE_PTR:
    case TYPE_CODE_ARRAY:
    case TYPE_CODE_FUNC:
    case TYPE_CODE_MEMBER:
    case TYPE_CODE_METHOD:
    case TYPE_CODE_REF:
      c_type_print_basetype(type_target_of(type), stream, show, level);
      return;
    case TYPE_CODE_STRUCT:
    case TYPE_CODE_UNION: {
      c_type_print_qualifiers(type, stream, 0, 1);
      // The type code settles a union first. A type recorded as a struct may still have been
      // declared with another keyword, so declared_class is consulted, but only if the C++ part is
      // the type's own.
      if (type_code_of(type) == TYPE_CODE_UNION) {
        puts_s("union ", stream);
      } else if (has_own_cxx_part(type)) {
        int kind = type_cxx(type)->declared_class;
        puts_s(kind == DECLARED_UNION ? "union " : kind == DECLARED_STRUCT ? "struct " : "class ",
               stream);
      } else {
        puts_s("struct ", stream);
      }
      if (print_tag_wants_body(type, stream, show))
        print_struct_body(type, stream, show, level);
      return;
    }
    case TYPE_CODE_ENUM: {
      c_type_print_qualifiers(type, stream, 0, 1);
      puts_s("enum ", stream);
      if (print_tag_wants_body(type, stream, show)) {
        puts_s("{", stream);
        // Holds the value the next enumerator would get without an initializer, so only values
        // that break the sequence are written out. The values 0, 1, 5, 6 print as "a, b, c = 5,
        // d".
        std::int64_t last = 0;
        for (int i = 0; i < type->core->nfields; i++) {
          check_quit();
          if (i > 0)
            puts_s(", ", stream);
          mark_wrap_point("    ");
          const type_field_entry &field = type->core->fields[i];
          puts_s(field.name != nullptr ? field.name : "", stream);
          if (field.loc.bitpos != last)
            stream_print_paged(stream, " = %d", int(field.loc.bitpos));
          last = field.loc.bitpos + 1;
        }
        puts_s("}", stream);
      }
      return;
    }
    case TYPE_CODE_VOID:
      puts_s("void", stream);
      return;
    case TYPE_CODE_UNDEF:
      puts_s(_("struct <unknown>"), stream);
      return;
    case TYPE_CODE_ERROR:
      puts_s(_("<unknown type>"), stream);
      return;
    case TYPE_CODE_RANGE:
      puts_s(_("<range type>"), stream);
      return;
    case TYPE_CODE_TEMPLATE: {
      c_type_print_qualifiers(type, stream, 0, 1);
      puts_s("template <", stream);
      cxx_stuff *cp = type_cxx(type);
      int count = cp != nullptr ? cp->ntemplate_args : 0;
      for (int i = 0; i < count; i++) {
        if (i > 0)
          puts_s(", ", stream);
        const char *name = cp->template_args[i].name;
        stream_print_paged(stream, "class %s", name != nullptr ? name : "");
      }
      puts_s("> class ", stream);
      if (print_tag_wants_body(type, stream, show))
        print_struct_body(type, stream, show, level);
      int instances = cp != nullptr ? cp->ninstantiations : 0;
      if (instances > 0) {
        puts_s(_("\ntemplate instantiations:\n"), stream);
        for (int i = 0; i < instances; i++) {
          if (i > 0)
            puts_s("\n", stream);
          stream_put_spaces_paged(2, stream);
          // Instantiations are printed with show 0, so a named one gives only its name and not
          // another full body.
          c_type_print_basetype(cp->instantiations[i], stream, 0, level);
        }
      }
      return;
    }
    // Everything else, such as the plain arithmetic types, prints as its name. A type without one
    // shows its code, so the output is not silently empty.
    default:
      c_type_print_qualifiers(type, stream, 0, 1);
      if (name_of(type) != nullptr)
        print_symbol_name_paged(stream, name_of(type), current_language, 0);
      else
        stream_print_paged(stream, _("<invalid type code %d>"), type_code_of(type));
      return;
  }
}
