// Types by name for the parsers and languages, member types, the C++ class
// queries, and the completion of method stubs from their mangled names.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brix/catchers.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"
#include "libtesk/demangle.h"

// Filled in by whoever provides a parser for type names. While it is null, type_parse_quietly
// falls back to void.
type_node *(*type_name_parser)(const char *text, int length);

namespace {

// The default for type_print_hook. It writes just the tag or name and ignores the variable name
// and the level of detail.
void print_type_name(type_node *type, const char *, ui_file_object *stream, int) {
  const char *name = type_tag_or_name(type);
  stream_puts_raw(name != nullptr ? name : "<unnamed type>", stream);
}

// Takes the terminal and flushes normal output first, so the message appears after what was
// already printed. The tail is used as a format only when there is a name to put in it; otherwise
// it is printed as plain text.
[[noreturn]] void member_error(type_node *type, const char *tail_format, const char *name) {
  target_terminal_ours();
  stream_flush(brix_stdout);
  stream_puts_raw("Type ", brix_stderr);
  type_print_hook(type, "", brix_stderr, -1);
  if (name != nullptr)
    report_error(tail_format, name);
  report_error("%s", tail_format);
}

// Tags live in a domain apart from variables and typedefs. The text in missing is a format with
// one %s for the name. The result is never a failed lookup, so callers need to check only the kind
// of type.
type_node *lookup_tag(const char *name, const block *scope, const char *missing) {
  symbol *sym = symtab_lookup_symbol(name, scope, DOMAIN_STRUCT, nullptr, nullptr);
  if (sym == nullptr)
    report_error(missing, name);
  return sym->type;
}

// Tells a C++ part that belongs to this type from the default shared by all structs, whose
// contents say nothing about this one.
bool own_cxx_part(type_node *t) {
  return type_cxx(t) != nullptr && type_cxx(t) != &cxx_struct_default;
}

}  // namespace

void (*type_print_hook)(type_node *type, const char *varstring, ui_file_object *stream,
                        int show) = print_type_name;

// The table holds addresses of type variables and ends with a null. Reading through the variable
// at each call means that a switch of architecture, which rebinds the builtin types, is seen here
// at once.
type_node *language_primitive_type(const char *name) {
  if (current_language->named_basic_types == nullptr)
    return nullptr;
  for (type_node **const *p = current_language->named_basic_types; *p != nullptr; p++) {
    type_node *t = **p;
    if (t != nullptr && t->core->name != nullptr && std::strcmp(t->core->name, name) == 0)
      return t;
  }
  return nullptr;
}

// Symbols come before the language's own types, so a program's typedef hides a builtin of the same
// name. A symbol that is not a typedef, such as a variable, is passed over and the builtin types
// are still tried. When quiet is set a miss returns null; otherwise it is an error.
type_node *type_find_by_name(const char *name, block *scope, int quiet) {
  symbol *sym = symtab_lookup_symbol(name, scope, DOMAIN_VAR, nullptr, nullptr);
  if (sym != nullptr && sym->addr_class == LOC_TYPEDEF)
    return sym->type;
  if (type_node *t = language_primitive_type(name))
    return t;
  if (quiet)
    return nullptr;
  report_error("No type named %s.", name);
}

type_node *type_find_unsigned(const char *name) {
  std::string full = std::string("unsigned ") + name;
  return type_find_by_name(full.c_str(), nullptr, 0);
}

// Many types are signed without saying so. The full name is tried quietly first, and only a miss
// on the plain name is reported: for "foo" that means "signed foo", then "foo".
type_node *type_find_signed(const char *name) {
  std::string full = std::string("signed ") + name;
  if (type_node *t = type_find_by_name(full.c_str(), nullptr, 1))
    return t;
  return type_find_by_name(name, nullptr, 0);
}

type_node *type_find_struct(const char *name, block *scope) {
  type_node *t = lookup_tag(name, scope, "No struct type named %s.");
  if (type_code_of(t) != TYPE_CODE_STRUCT)
    report_error("This context has class, union or enum %s, not a struct.", name);
  return t;
}

type_node *type_find_union(const char *name, block *scope) {
  type_node *t = lookup_tag(name, scope, "No union type named %s.");
  if (type_code_of(t) == TYPE_CODE_UNION)
    return t;
  // A type with the struct code is also accepted when its own C++ part has declared_class set to
  // 1. The shared default part is ruled out first because it does not describe this type.
  if (type_code_of(t) == TYPE_CODE_STRUCT && own_cxx_part(t) && type_cxx(t)->declared_class == 1)
    return t;
  report_error("This context has class, struct or enum %s, not a union.", name);
}

type_node *type_find_enum(const char *name, block *scope) {
  type_node *t = lookup_tag(name, scope, "No enum type named %s.");
  if (type_code_of(t) != TYPE_CODE_ENUM)
    report_error("This context has class, struct or union %s, not an enum.", name);
  return t;
}

type_node *type_find_template(const char *name, type_node *arg_type, block *scope) {
  const char *arg = type_name_of(arg_type) != nullptr ? type_name_of(arg_type) : "";
  // The spelling must match the symbol's name exactly, including the space before the closing
  // bracket: "Vec" with "int" is looked up as "Vec<int >".
  std::string full = std::string(name) + "<" + arg + " >";
  symbol *sym = symtab_lookup_symbol(full.c_str(), scope, DOMAIN_VAR, nullptr, nullptr);
  if (sym == nullptr)
    report_error("No template type named %s.", name);
  if (type_code_of(sym->type) != TYPE_CODE_STRUCT)
    report_error("This context has class, union or enum %s, not a struct.", name);
  return sym->type;
}

// Strips typedefs, pointers and references in turn until something else is left, then searches the
// type's own fields before those of its base classes. The quiet flag covers only a missing member:
// a type that is neither struct nor union is an error in either case.
type_node *type_find_member_type(type_node *type, const char *name, int quiet) {
  for (;;) {
    type = type_resolve_typedef(type);
    if (type_code_of(type) != TYPE_CODE_PTR && type_code_of(type) != TYPE_CODE_REF)
      break;
    type = type_target_of(type);
  }
  if (type_code_of(type) != TYPE_CODE_STRUCT && type_code_of(type) != TYPE_CODE_UNION)
    member_error(type, " is not a structure or union type.", nullptr);

  int bases = type_n_baseclasses(type);
  // The first fields stand for the base classes, so the search stops before them. The comparison
  // returns 0 when the names are equal.
  for (int i = type->core->nfields - 1; i >= bases; i--) {
    const char *field_name = type->core->fields[i].name;
    if (field_name != nullptr && names_equal_ignoring_spaces(field_name, name) == 0)
      return type->core->fields[i].type;
  }
  // Bases are asked quietly, because a miss in one must not end the search while others remain.
  // The error for the whole search is left to the outermost call.
  for (int i = bases - 1; i >= 0; i--)
    if (type_node *t = type_find_member_type(type->core->fields[i].type, name, 1))
      return t;
  if (quiet)
    return nullptr;
  target_terminal_ours();
  stream_flush(brix_stdout);
  stream_puts_raw("Type ", brix_stderr);
  type_print_hook(type, "", brix_stderr, -1);
  stream_puts_raw(" has no component named ", brix_stderr);
  stream_puts_raw(name, brix_stderr);
  report_error(".");
}

// Never fails towards its caller: a missing parser, an error or a null result all become void.
// Error output goes to a temporary stream meanwhile, so nothing of a failed attempt is shown.
type_node *type_parse_quietly(const char *text, int length) {
  struct request {
    const char *text;
    int length;
    type_node *result;
  } r{text, length, nullptr};
  ui_file_object *saved = brix_stderr;
  brix_stderr = stream_new();
  // Returns 1 so that a successful parse can be told from the 0 that stands for a caught error.
  auto parse = [](void *argument) -> int {
    auto *req = static_cast<request *>(argument);
    if (type_name_parser == nullptr)
      report_error("No type parser.");
    req->result = type_name_parser(req->text, req->length);
    return 1;
  };
  int ok = call_catching_errors(parse, &r, nullptr, RETURN_MASK_ALL);
  // Reached after a failure too, since errors are caught above. The temporary stream is deleted
  // before the variable goes back to the saved one.
  stream_delete(brix_stderr);
  brix_stderr = saved;
  return ok && r.result != nullptr ? r.result : builtin_type_void;
}

// Rebuilds a method's argument types from its mangled name: demangle, cut the argument list into
// pieces, parse each piece as a type, then store the results as the fields of the method's
// function type. Pieces that cannot be parsed become void, so one unknown type does not stop the
// rest.
void type_complete_one_stub(type_node *type, int list_index, int overload_index) {
  fn_fieldlist &list = type_cxx(type)->fn_fieldlists[list_index];
  fn_field &method = list.methods[overload_index];
  char *mangled = mangle_method_name(type, list_index, overload_index);
  char *demangled = libtesk::cxxdem_demangle(mangled, libtesk::DEMANGLE_PARAMS | libtesk::DEMANGLE_ANSI);
  const char *open = demangled != nullptr ? std::strchr(demangled, '(') : nullptr;
  if (open == nullptr) {
    std::free(demangled);
    // The message still needs the name after the buffer has been released, and report_error does
    // not return, so the text is copied first.
    std::string copy = mangled;
    checked_free(mangled);
    report_error("Internal: Cannot demangle mangled name `%s'.", copy.c_str());
  }

  // Split the argument list at the commas that are not nested.
  std::vector<std::pair<const char *, int>> pieces;
  // For "f(int, char (*)(int, long))" only the first comma is at depth 0, so there are two pieces:
  // "int" and " char (*)(int, long)". The closing parenthesis met at depth 0 ends the list.
  int depth = 0;
  const char *start = open + 1, *p = open + 1;
  for (; *p != '\0'; p++) {
    if (*p == '(' || *p == '<') {
      depth++;
    } else if (*p == ')' || *p == '>') {
      if (depth == 0)
        break;
      depth--;
    } else if (*p == ',' && depth == 0) {
      pieces.push_back({start, int(p - start)});
      start = p + 1;
    }
  }
  // The last argument has no comma after it and is added here. An empty list therefore still gives
  // one piece, which is empty and is skipped later.
  pieces.push_back({start, int(p - start)});
  // Here p stands at the end of the list, so a dot just before it means the list ends in an
  // ellipsis. The first test keeps an empty list from looking at the opening parenthesis.
  bool varargs = p > open + 1 && p[-1] == '.';

  // A voffset of 1 marks a static method, which has no object pointer. Values above 1 mark virtual
  // methods, as the queries further down rely on.
  bool is_static = method.voffset == 1;
  // An upper limit: one slot per piece plus one for the object pointer. Skipped pieces leave slots
  // unused, and n keeps the true number.
  int count = int(pieces.size()) + 1;
  auto *params = static_cast<type_field_entry *>(
      type_owner_alloc(type->core->objfile, std::size_t(count + 1) * sizeof(type_field_entry)));
  int n = 0;
  if (!is_static)
    params[n++].type = type_pointer_to(type);
  for (auto [text, length] : pieces) {
    while (length > 0 && *text == ' ') {
      text++;
      length--;
    }
    std::string piece(text, length);
    // "void" alone, an empty list and the ellipsis describe no parameter; the ellipsis is recorded
    // as a flag on the type instead.
    if (piece == "..." || piece == "void" || piece.empty())
      continue;
    params[n++].type = type_parse_quietly(text, length);
  }

  // The name lives as long as the type: on its objfile's store, or the
  // permanent one.
  std::size_t length = std::strlen(mangled) + 1;
  auto *kept = static_cast<char *>(type_owner_alloc(type->core->objfile, length));
  std::memcpy(kept, mangled, length);
  checked_free(mangled);
  method.physname = kept;
  type_node *mtype = method.type;
  mtype->core->fields = params;
  mtype->core->nfields = short(n);
  mtype->core->vptr_basetype = type;
  // The stub marks on the type and on the method are cleared only after the fields are in place,
  // so a failed demangling above leaves the method marked as a stub.
  mtype->core->flags &= ~unsigned(TYPE_FLAG_STUB);
  if (varargs)
    mtype->core->flags |= TYPE_FLAG_VARARGS;
  method.flags &= ~unsigned(METHOD_IS_STUB);
  std::free(demangled);
}

// Completes each overload under one name that is still a stub, then turns an encoded operator name
// into readable text. The second step runs only if something was completed, and is skipped when
// the first overload's mangled name begins with "_Z".
void type_complete_stub_method(type_node *type, int list_index) {
  fn_fieldlist &list = type_cxx(type)->fn_fieldlists[list_index];
  bool completed = false;
  for (int i = 0; i < list.length; i++)
    if (list.methods[i].flags & METHOD_IS_STUB) {
      type_complete_one_stub(type, list_index, i);
      completed = true;
    }
  if (!completed || std::strncmp(list.methods[0].physname, "_Z", 2) == 0)
    return;
  char text[256];
  // The ANSI spelling is tried first, then the older one. If neither recognises the name it is an
  // ordinary method and stays as it is.
  if (libtesk::cxxdem_opname_to_text(list.name, text, sizeof text, libtesk::DEMANGLE_ANSI) ||
      libtesk::cxxdem_opname_to_text(list.name, text, sizeof text, 0))
    list.name = pool_copy_string(nullptr, text);
}

// --- C++ class queries -------------------------------------------------------------------

void type_fill_vptr_fieldno(type_node *type) {
  type = type_resolve_typedef(type);
  if (type->core->vptr_fieldno >= 0)
    return;
  for (int i = 0; i < type_n_baseclasses(type); i++) {
    type_node *base = type_resolve_typedef(type->core->fields[i].type);
    // Base classes are filled in first, depth first, so the answer found deepest is passed up one
    // level at a time. The first base that has one wins, and field number and owning class are
    // copied together because the number means nothing without its class. If no base has one, the
    // number stays negative.
    type_fill_vptr_fieldno(base);
    if (base->core->vptr_fieldno >= 0) {
      type->core->vptr_fieldno = base->core->vptr_fieldno;
      type->core->vptr_basetype = base->core->vptr_basetype;
      return;
    }
  }
}

// Returns the first destructor in list order. The two outputs are written only when the result is
// 1.
int type_find_destructor(type_node *type, int *list_index, int *overload_index) {
  type = type_resolve_typedef(type);
  for (int i = 0; i < type_nfn_fields(type); i++) {
    fn_fieldlist &list = type_cxx(type)->fn_fieldlists[i];
    for (int j = 0; j < list.length; j++)
      if (is_destructor_name(list.methods[j].physname)) {
        *list_index = i;
        *overload_index = j;
        return 1;
      }
  }
  return 0;
}

// A class counts as its own ancestor. Equal names are accepted as well as equal nodes, since one
// class may be described by more than one type node.
int type_is_ancestor(type_node *base, type_node *dclass) {
  base = type_resolve_typedef(base);
  dclass = type_resolve_typedef(dclass);
  if (base == dclass)
    return 1;
  if (type_name_of(base) != nullptr && type_name_of(dclass) != nullptr &&
      std::strcmp(type_name_of(base), type_name_of(dclass)) == 0)
    return 1;
  for (int i = 0; i < type_n_baseclasses(dclass); i++)
    if (type_is_ancestor(base, dclass->core->fields[i].type))
      return 1;
  return 0;
}

// A class has a table if it has a virtual base, a virtual method, or a non-virtual base that
// itself has one. Virtual bases need no visit in the last loop, as finding any has already
// returned 1.
int type_has_vtable(type_node *dclass) {
  dclass = type_resolve_typedef(dclass);
  if (type_code_of(dclass) != TYPE_CODE_STRUCT)
    return 0;
  for (int i = 0; i < type_n_baseclasses(dclass); i++)
    if (type_base_is_virtual(dclass, i))
      return 1;
  for (int i = 0; i < type_nfn_fields(dclass); i++) {
    fn_fieldlist &list = type_cxx(dclass)->fn_fieldlists[i];
    for (int j = 0; j < list.length; j++)
      if (list.methods[j].voffset > 1)
        return 1;
  }
  for (int i = 0; i < type_n_baseclasses(dclass); i++)
    if (!type_base_is_virtual(dclass, i) && type_has_vtable(dclass->core->fields[i].type))
      return 1;
  return 0;
}

// Picks the first non-virtual base with a table, in declaration order. The base is returned as the
// field holds it, so a typedef may still need resolving.
type_node *type_primary_base(type_node *dclass) {
  dclass = type_resolve_typedef(dclass);
  for (int i = 0; i < type_n_baseclasses(dclass); i++)
    if (!type_base_is_virtual(dclass, i) && type_has_vtable(dclass->core->fields[i].type))
      return dclass->core->fields[i].type;
  return nullptr;
}

namespace {

void collect_virtual_bases(type_node *dclass, std::vector<type_node *> &out) {
  dclass = type_resolve_typedef(dclass);
  for (int i = 0; i < type_n_baseclasses(dclass); i++) {
    type_node *base = type_resolve_typedef(dclass->core->fields[i].type);
    // Going into the base before adding it puts deeper virtual bases first. The search by node
    // keeps each one single: if D has A as a virtual base and also B, which has A as a virtual
    // base, A is added once and B not at all.
    collect_virtual_bases(base, out);
    if (type_base_is_virtual(dclass, i) && std::find(out.begin(), out.end(), base) == out.end())
      out.push_back(base);
  }
}

std::vector<type_node *> virtual_bases(type_node *dclass) {
  std::vector<type_node *> out;
  collect_virtual_bases(dclass, out);
  return out;
}

// The virtual bases that are not already virtual bases of the primary base
// the run-time layout names.
std::vector<type_node *> virtual_bases_skip_primaries(type_node *dclass) {
  std::vector<type_node *> all = virtual_bases(dclass);
  type_node *t = type_resolve_typedef(dclass);
  cxx_stuff *cp = type_cxx(t);
  if (cp == nullptr || cp->runtime_layout == nullptr || cp->runtime_layout->primary_base == nullptr)
    return all;
  std::vector<type_node *> primary = virtual_bases(cp->runtime_layout->primary_base);
  std::vector<type_node *> out;
  for (type_node *b : all)
    if (std::find(primary.begin(), primary.end(), b) == primary.end())
      out.push_back(b);
  return out;
}

int index_in(const std::vector<type_node *> &list, type_node *base) {
  // The lists hold resolved types and are compared by address, so a typedef has to be resolved
  // here or it would never match.
  base = type_resolve_typedef(base);
  for (std::size_t i = 0; i < list.size(); i++)
    if (list[i] == base)
      return int(i);
  return -1;
}

bool both_structs(type_node *a, type_node *b) {
  return type_code_of(type_resolve_typedef(a)) == TYPE_CODE_STRUCT &&
         type_code_of(type_resolve_typedef(b)) == TYPE_CODE_STRUCT;
}

}  // namespace

// The array comes from checked_calloc with one extra zeroed entry, so it ends with a null even
// when there are no virtual bases. It is made anew for each call and belongs to the caller.
type_node **type_virtual_base_list(type_node *dclass) {
  std::vector<type_node *> list = virtual_bases(dclass);
  auto **out = static_cast<type_node **>(checked_calloc(list.size() + 1, sizeof(type_node *)));
  std::copy(list.begin(), list.end(), out);
  return out;
}

int type_virtual_base_count(type_node *dclass) { return int(virtual_bases(dclass).size()); }

// The index is a position in the order of type_virtual_base_list. The result is -1 both for a
// class that is not a virtual base and for a type that is not a struct.
int type_virtual_base_index(type_node *base, type_node *dclass) {
  if (!both_structs(base, dclass))
    return -1;
  return index_in(virtual_bases(dclass), base);
}

int type_virtual_base_count_skip_primaries(type_node *dclass) {
  return int(virtual_bases_skip_primaries(dclass).size());
}

int type_virtual_base_index_skip_primaries(type_node *base, type_node *dclass) {
  if (!both_structs(base, dclass))
    return -1;
  return index_in(virtual_bases_skip_primaries(dclass), base);
}

// Counts the links, not the classes: a class without a run-time layout or primary base gives 0,
// and one whose primary base has none itself gives 1.
int type_primary_chain_depth(type_node *dclass) {
  int depth = 0;
  // A chain of layouts cannot be longer than the classes it links; the
  // bound keeps a cycle in bad debugging data from looping.
  for (type_node *t = type_resolve_typedef(dclass); t != nullptr && depth < 10000; depth++) {
    cxx_stuff *cp = type_cxx(t);
    if (cp == nullptr || cp->runtime_layout == nullptr || cp->runtime_layout->primary_base == nullptr)
      break;
    t = type_resolve_typedef(cp->runtime_layout->primary_base);
  }
  return depth;
}

// Starts from the total of the primary base, found recursively, and adds the virtual methods
// declared in this class. Other bases contribute nothing.
int type_count_virtual_methods(type_node *dclass) {
  dclass = type_resolve_typedef(dclass);
  int count = 0;
  if (type_node *primary = type_primary_base(dclass))
    count = type_count_virtual_methods(primary);
  for (int i = 0; i < type_nfn_fields(dclass); i++) {
    fn_fieldlist &list = type_cxx(dclass)->fn_fieldlists[i];
    for (int j = 0; j < list.length; j++)
      if (list.methods[j].voffset > 1)
        count++;
  }
  return count;
}
