// Variable objects: creation, the children of each language, display formats,
// assignment, and the update that tells a front end which objects changed.
#include "brix/mi/varobj.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/command-table.h"
#include "brix/cli/settings.h"
#include "brix/infrun/infrun.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/symtab/symtab.h"
#include "brix/values/expression.h"
#include "brix/values/values.h"

// Builds a tree of named objects over evaluated expressions and reports which of them changed
// between two updates. A root is parsed and evaluated once by varobj_make, and children are made
// lazily when varobj_children_vector asks for them. Each root carries a row of language callbacks
// that decides how its whole tree counts, names, reads and prints children. A hash table finds
// objects by name, while a separate list tracks the roots; both change together in varobj_register
// and varobj_unregister. init_varobj_module must run first, because it allocates the table that
// each lookup reads.
int varobj_debug;

// One row of behaviour per language, shared by a root and all its children through root->language.
// The char * results are fresh copies that the caller frees, and the values come back already
// taken off the value chain, so the object that stores one must free it. child_count may answer -1
// for "not known", and value_text may answer null when there is nothing readable.
struct varobj_language_ops {
  int language;
  const char *name;
  int (*child_count)(varobj_node *v);
  char *(*root_name)(varobj_node *v);
  char *(*child_name)(varobj_node *parent, int index);
  value_record *(*root_value)(varobj_node **handle);
  value_record *(*child_value)(varobj_node *parent, int index);
  type_node *(*child_type)(varobj_node *parent, int index);
  int (*editable)(varobj_node *v);
  char *(*value_text)(varobj_node *v);
};

namespace {

// Used both as the table size and as the modulus in bucket_of, so a hash is always a valid index.
constexpr unsigned bucket_count = 227;

// A link in one hash chain. It does not own the object: varobj_unregister frees the link and
// leaves the object to varobj_free.
struct varobj_bucket_entry {
  varobj_node *object;
  varobj_bucket_entry *next;
};

varobj_bucket_entry **buckets;
varobj_root_info *root_list;
// Must equal the length of root_list, since varobj_list sizes its result from it; change the two
// together.
int root_count;
int auto_name_counter;

// This table and format_letters below are indexed by the same format number, so a new format needs
// an entry in both, plus wider limits in varobj_store_format and varobj_format_name.
const char *const format_names[] = {"natural", "binary", "decimal", "hexadecimal", "octal"};
const int format_letters[] = {0, 't', 'd', 'x', 'o'};

char *copy(const std::string &text) { return pool_copy_string(nullptr, text.c_str()); }

// 1 when BODY completed; an error in it was reported and caught.
int guarded(const std::function<void()> &body) {
  // The body travels as a bare pointer, which is sound because it is used only while this call is
  // running. The helper returns 1 so that 0 is left to mean a caught error.
  auto run = [](void *argument) {
    (*static_cast<const std::function<void()> *>(argument))();
    return 1;
  };
  return call_catching_errors(run, const_cast<std::function<void()> *>(&body), "",
                              RETURN_MASK_ERROR) != 0;
}

// A value the object keeps: off the chain the command frees.
value_record *keep(value_record *value) {
  // A kept value belongs to the object from here on and has to be released with value_free.
  if (value != nullptr)
    value_chain_unlink(value);
  return value;
}

// Null passes through, which lets callers chain this with type_target_of and test once at the end.
type_node *resolved(type_node *type) { return type != nullptr ? type_resolve_typedef(type) : nullptr; }

// A null type maps to TYPE_CODE_UNDEF, so the switches on a type code drop to their default branch
// instead of needing a null test.
int code_of(type_node *type) { return type != nullptr ? type_code_of(type) : TYPE_CODE_UNDEF; }

bool is_aggregate(int code) {
  return code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION || code == TYPE_CODE_ARRAY;
}

bool is_struct_or_union(type_node *type) {
  int code = code_of(type);
  return code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION;
}

const char *field_name(type_node *type, int index) {
  if (type == nullptr || index < 0 || index >= type->core->nfields)
    return "???";
  const char *name = type->core->fields[index].name;
  return name != nullptr ? name : "";
}

// The stream is closed by the cleanup even if the print callback raises an error. The text is
// copied out before the cleanup runs, since the contents belong to the stream.
std::string text_of_stream(const std::function<void(ui_file_object *)> &print) {
  ui_file_object *stream = open_memory_stream();
  cleanup_entry *mark = push_cleanup_delete_stream(stream);
  print(stream);
  std::string text = stream_contents(stream);
  run_cleanups_to(mark);
  return text;
}

// --- The C rules ------------------------------------------------------------------

int c_child_count(varobj_node *v) {
  type_node *t = resolved(v->type);
  switch (code_of(t)) {
    case TYPE_CODE_ARRAY: {
      // The element count is the total length over the element length: 40 bytes of 4-byte elements
      // give 10. Both lengths must be positive, which also keeps the division away from zero, and
      // an array whose upper bound cannot be determined answers -1 instead.
      type_node *element = resolved(type_target_of(t));
      if (t->length > 0 && element != nullptr && element->length > 0 &&
          t->core->upper_bound_type != BOUND_CANNOT_BE_DETERMINED)
        return int(t->length / element->length);
      return -1;
    }
    case TYPE_CODE_STRUCT:
    case TYPE_CODE_UNION:
      return t->core->nfields;
    case TYPE_CODE_PTR: {
      // A pointer to a struct or union shows the fields of its target directly, with no level in
      // between. Pointers to functions and to void have nothing to show, and other pointers have
      // one child, the pointed-to value.
      type_node *target = resolved(type_target_of(t));
      if (is_struct_or_union(target))
        return target->core->nfields;
      if (code_of(target) == TYPE_CODE_FUNC || code_of(target) == TYPE_CODE_VOID)
        return 0;
      return 1;
    }
    default:
      return 0;
  }
}

char *c_root_name(varobj_node *v) { return copy(v->root->root_object->expression); }

char *c_child_name(varobj_node *parent, int index) {
  type_node *t = resolved(parent->type);
  switch (code_of(t)) {
    case TYPE_CODE_ARRAY:
      return copy(std::to_string(index));
    case TYPE_CODE_STRUCT:
    case TYPE_CODE_UNION:
      return copy(field_name(t, index));
    case TYPE_CODE_PTR: {
      type_node *target = resolved(type_target_of(t));
      if (is_struct_or_union(target))
        return copy(field_name(target, index));
      // The single child of a plain pointer is named after the parent's expression: a parent "p"
      // has the child "*p".
      return copy(std::string("*") + parent->expression);
    }
    default:
      return copy("???");
  }
}

// Evaluates the root's expression again in the frame it was created in. It leaves that frame
// selected, so varobj_update saves and restores the selection around the call. A null result means
// the frame is gone or the evaluation failed, and varobj_update then marks the object as in error.
value_record *c_root_value(varobj_node **handle) {
  varobj_node *v = *handle;
  varobj_root_info *root = v->root;
  // Without a scope block the expression depends on no frame, so the current selection is left
  // alone. Otherwise the frame is found by its saved id, because a frame pointer would not survive
  // the cache being rebuilt.
  if (root->scope_block != nullptr) {
    frame_cache_reinitialise();
    frame_node *frame = frame_lookup_by_id(root->frame);
    if (frame == nullptr)
      return nullptr;
    selected_frame_set(frame);
  }
  value_record *value = nullptr;
  if (guarded_evaluate_expression(root->parsed_expression, &value)) {
    // A value that evaluates but cannot be fetched is still returned, with has_error set, so the
    // object keeps its type and place in the tree.
    if (value->lazy)
      v->has_error = !guarded_value_fetch_lazy(value);
  } else {
    v->has_error = 1;
    value = nullptr;
  }
  return keep(value);
}

// Works on its own copy of the object pointer, so whatever the lookup stores through &object does
// not reach the caller.
value_record *member_of(value_record *object, const char *name, const char *error_text) {
  value_record *value = nullptr;
  if (guarded_struct_element(uiout, &value, &object, nullptr, name, nullptr, error_text) < 0)
    return nullptr;
  return value;
}

// Reads a child out of the value its parent holds now, so the parent has to be refreshed first;
// varobj_update walks the tree in that order. The result is null when the parent has no value or
// the access fails.
value_record *c_child_value(varobj_node *parent, int index) {
  value_record *object = parent->value;
  if (object == nullptr)
    return nullptr;
  char *name = c_child_name(parent, index);
  // The name is only needed for the member lookup, and the cleanup frees it on normal exit and on
  // an error alike.
  cleanup_entry *mark = push_cleanup(free_block_cleanup, name);
  value_record *value = nullptr;
  type_node *t = resolved(parent->type);
  switch (code_of(t)) {
    case TYPE_CODE_ARRAY: {
      value_record *subscript = value_from_integer(builtin_type_int, index);
      if (!guarded_value_subscript(object, subscript, &value))
        value = nullptr;
      break;
    }
    case TYPE_CODE_STRUCT:
    case TYPE_CODE_UNION:
      value = member_of(object, name, "vstructure");
      break;
    case TYPE_CODE_PTR:
      if (is_struct_or_union(resolved(type_target_of(t))))
        value = member_of(object, name, "vstructure");
      else if (!guarded_value_dereference(object, &value))
        value = nullptr;
      break;
    default:
      break;
  }
  run_cleanups_to(mark);
  return keep(value);
}

// Gives a child's type from the declaration alone. varobj_make_child falls back on it when the
// child has no value to take a type from.
type_node *c_child_type(varobj_node *parent, int index) {
  type_node *t = resolved(parent->type);
  switch (code_of(t)) {
    case TYPE_CODE_ARRAY:
      return resolved(type_target_of(t));
    case TYPE_CODE_STRUCT:
    case TYPE_CODE_UNION:
      return type_find_member_type(parent->type, field_name(t, index), 1);
    case TYPE_CODE_PTR: {
      type_node *target = resolved(type_target_of(t));
      if (is_struct_or_union(target))
        return type_find_member_type(target, field_name(target, index), 1);
      return target;
    }
    default:
      report_warning("Child of parent whose type does not allow children");
      return nullptr;
  }
}

// Aggregates and functions cannot be assigned as a whole; their children are edited instead.
// varobj_assign refuses the object when this returns 0.
int c_editable(varobj_node *v) {
  if (v->type == nullptr)
    return 0;
  switch (code_of(resolved(v->type))) {
    case TYPE_CODE_ARRAY: case TYPE_CODE_STRUCT: case TYPE_CODE_UNION: case TYPE_CODE_FUNC:
    case TYPE_CODE_METHOD: case TYPE_CODE_MEMBER:
      return 0;
    default:
      return 1;
  }
}

char *c_value_text(varobj_node *v) {
  // Aggregates answer before the value is looked at, so they show "[10]" or "{...}" even when
  // their contents cannot be read.
  switch (code_of(resolved(v->type))) {
    case TYPE_CODE_ARRAY:
      return copy("[" + std::to_string(varobj_child_count(v)) + "]");
    case TYPE_CODE_STRUCT:
    case TYPE_CODE_UNION:
      return copy("{...}");
    default:
      break;
  }
  value_record *value = v->value;
  if (value == nullptr)
    return nullptr;
  if (value->lazy && !guarded_value_fetch_lazy(value))
    return nullptr;
  int letter = format_letters[v->format];
  std::string text = text_of_stream([&](ui_file_object *stream) {
    // Only a value that lives in memory has an address to hand to the printer; registers,
    // constants and the like pass 0.
    jorb_vma address = value->lvalue_kind == lval_memory ? value_lval_address(value) : 0;
    // An error while printing is caught here, so the text produced up to that point is still
    // returned.
    guarded([&] {
      print_typed_contents(value->type, reinterpret_cast<const char *>(value_contents_raw(value)),
                           0, address, stream, letter, 1, 0, 0);
    });
  });
  return copy(text);
}

// --- The C++ rules ----------------------------------------------------------------

enum access_kind { ACCESS_PUBLIC, ACCESS_PRIVATE, ACCESS_PROTECTED };

// A group such as "public" is a child with no type of its own. The parent test is needed because
// varobj_release_program_data also leaves roots without a type.
bool is_access_group(varobj_node *v) { return v->type == nullptr && v->parent != nullptr; }

// One bit per field, lowest bit first: index 10 is bit 2 of byte 1, since 10 >> 3 is 1 and 10 & 7
// is 2. A missing bit array reads as all clear.
bool bit_set(const unsigned char *bits, int index) {
  return bits != nullptr && (bits[index >> 3] & (1 << (index & 7))) != 0;
}

// Finds the class whose members an object shows. A group asks its parent, and one level of pointer
// or reference is removed, so a pointer to a pointer to a class is not treated as a class and
// follows the C rules.
type_node *class_type_of(varobj_node *v) {
  if (is_access_group(v))
    return class_type_of(v->parent);
  type_node *t = resolved(v->type);
  if (code_of(t) == TYPE_CODE_PTR || code_of(t) == TYPE_CODE_REF)
    t = resolved(type_target_of(t));
  return t;
}

// Fields without access information, such as those of a type that has no C++ data, count as
// public.
access_kind access_of(type_node *t, int field) {
  cxx_stuff *cp = is_struct_or_union(t) ? type_cxx(t) : nullptr;
  if (cp != nullptr && bit_set(cp->protected_field_bits, field))
    return ACCESS_PROTECTED;
  if (cp != nullptr && bit_set(cp->private_field_bits, field))
    return ACCESS_PRIVATE;
  return ACCESS_PUBLIC;
}

// The data members of T in declaration order, without base classes and
// without the class's own virtual-table pointer.
std::vector<int> data_members(type_node *t) {
  std::vector<int> members;
  if (!is_struct_or_union(t))
    return members;
  // The pointer is skipped only when this class itself introduces it, which is tested by comparing
  // the shared core of the two types. Fields before type_n_baseclasses are the base classes, hence
  // the start of the loop.
  bool own_vptr = t->core->vptr_basetype != nullptr && t->core->vptr_basetype->core == t->core;
  for (int i = type_n_baseclasses(t); i < t->core->nfields; i++)
    if (!(own_vptr && i == t->core->vptr_fieldno))
      members.push_back(i);
  return members;
}

// Recovers the access kind from the group's name, so these strings must stay the same as those in
// access_groups.
access_kind group_kind(varobj_node *group) {
  if (std::strcmp(group->expression, "public") == 0)
    return ACCESS_PUBLIC;
  if (std::strcmp(group->expression, "private") == 0)
    return ACCESS_PRIVATE;
  return ACCESS_PROTECTED;
}

// The field index of the (INDEX+1)-th member of GROUP's kind, or -1.
int group_member(varobj_node *group, int index) {
  type_node *t = class_type_of(group);
  access_kind kind = group_kind(group);
  // The index is counted down only on fields of the right kind, because && stops before the
  // decrement otherwise. With fields 1 public, 2 private and 3 public, index 1 of the public group
  // passes field 1, dropping to 0, and returns field 3.
  for (int field : data_members(t))
    if (access_of(t, field) == kind && index-- == 0)
      return field;
  return -1;
}

int kind_count(type_node *t, access_kind kind) {
  int count = 0;
  for (int field : data_members(t))
    count += access_of(t, field) == kind;
  return count;
}

// A class shows its base classes first and then one group for each access kind that has members.
// One base with public and private members therefore gives 3 children, and empty groups are left
// out. cxx_child_name and access_groups must keep to the same numbering.
int cxx_child_count(varobj_node *v) {
  if (is_access_group(v))
    return kind_count(class_type_of(v), group_kind(v));
  type_node *t = class_type_of(v);
  if (is_struct_or_union(t)) {
    int count = type_n_baseclasses(t);
    for (access_kind kind : {ACCESS_PUBLIC, ACCESS_PRIVATE, ACCESS_PROTECTED})
      count += kind_count(t, kind) > 0;
    return count;
  }
  return c_child_count(v);
}

// The access groups a class shows, in order.
std::vector<const char *> access_groups(type_node *t) {
  std::vector<const char *> groups;
  if (kind_count(t, ACCESS_PUBLIC) > 0)
    groups.push_back("public");
  if (kind_count(t, ACCESS_PRIVATE) > 0)
    groups.push_back("private");
  if (kind_count(t, ACCESS_PROTECTED) > 0)
    groups.push_back("protected");
  return groups;
}

char *cxx_child_name(varobj_node *parent, int index) {
  if (is_access_group(parent))
    return copy(field_name(class_type_of(parent), group_member(parent, index)));
  type_node *t = class_type_of(parent);
  if (is_struct_or_union(t)) {
    // With one base, index 0 is the base class and index 1 is the first entry of access_groups.
    int bases = type_n_baseclasses(t);
    if (index < bases)
      return copy(field_name(t, index));
    std::vector<const char *> groups = access_groups(t);
    if (std::size_t(index - bases) < groups.size())
      return copy(groups[std::size_t(index - bases)]);
    return copy("???");
  }
  return c_child_name(parent, index);
}

value_record *cxx_child_value(varobj_node *parent, int index) {
  if (is_access_group(parent)) {
    // A group holds no value, so its members are read from the class object one level further up.
    value_record *object = parent->parent->value;
    if (object == nullptr)
      return nullptr;
    int field = group_member(parent, index);
    if (field < 0)
      return nullptr;
    return keep(member_of(object, field_name(class_type_of(parent), field), "cxx_structure"));
  }
  type_node *t = class_type_of(parent);
  if (is_struct_or_union(t)) {
    // Indexes past the base classes are access groups, which have no value by design.
    if (index >= type_n_baseclasses(t) || parent->value == nullptr)
      return nullptr;
    value_record *object = parent->value;
    // The conversion to the base class works on the object itself, so a pointer or reference is
    // followed first. Only the local pointer is replaced; the parent's value stays as it was.
    int code = code_of(resolved(parent->type));
    if ((code == TYPE_CODE_PTR || code == TYPE_CODE_REF) &&
        !guarded_value_dereference(object, &object))
      return nullptr;
    type_node *base = t->core->fields[index].type;
    value_record *value = nullptr;
    if (!guarded([&] { value = value_convert_to_type(base, object); }))
      return nullptr;
    return keep(value);
  }
  return c_child_value(parent, index);
}

type_node *cxx_child_type(varobj_node *parent, int index) {
  if (is_access_group(parent)) {
    int field = group_member(parent, index);
    return field < 0 ? nullptr : class_type_of(parent)->core->fields[field].type;
  }
  type_node *t = class_type_of(parent);
  // Null for an access group is what later makes is_access_group recognise the child.
  if (is_struct_or_union(t))
    return index < type_n_baseclasses(t) ? t->core->fields[index].type : nullptr;
  return c_child_type(parent, index);
}

int cxx_editable(varobj_node *v) { return is_access_group(v) ? 0 : c_editable(v); }

// A group answers with an empty text, where the C rules would return null for an object that has
// no value.
char *cxx_value_text(varobj_node *v) { return is_access_group(v) ? copy("") : c_value_text(v); }

// --- The Java rules: C++ with "-" for "." in names ----------------------------------

char *replaced(char *text, char from, char to) {
  for (char *p = text; *p; p++)
    if (*p == from)
      *p = to;
  return text;
}

char *java_root_name(varobj_node *v) { return replaced(c_root_name(v), '-', '.'); }
// Object names join parent and child with ".", so dots inside a child's own name are changed to
// keep the levels apart: "java.lang.Object" becomes "java-lang-Object".
char *java_child_name(varobj_node *parent, int index) {
  return replaced(cxx_child_name(parent, index), '.', '-');
}

// language_row picks rows by position, so their order matters.
const varobj_language_ops languages[] = {
    {0, "unknown", c_child_count, c_root_name, c_child_name, c_root_value, c_child_value,
     c_child_type, c_editable, c_value_text},
    {1, "C", c_child_count, c_root_name, c_child_name, c_root_value, c_child_value, c_child_type,
     c_editable, c_value_text},
    {2, "C++", cxx_child_count, c_root_name, cxx_child_name, c_root_value, cxx_child_value,
     cxx_child_type, cxx_editable, cxx_value_text},
    {3, "Java", cxx_child_count, java_root_name, java_child_name, c_root_value,
     cxx_child_value, cxx_child_type, cxx_editable, cxx_value_text},
};

const varobj_language_ops *language_row(expr_record *expression) {
  int language = expression->language != nullptr ? expression->language->lang_number : 0;
  if (language == language_cxx)
    return &languages[2];
  if (language == language_java)
    return &languages[3];
  // Expressions of any language other than C++ and Java follow the C rules.
  return &languages[1];
}

// --- The registry -------------------------------------------------------------------

unsigned bucket_of(const char *name) {
  unsigned h = 0;
  unsigned position = 1;
  for (const char *p = name; *p; p++, position++)
    h = (h + unsigned(static_cast<signed char>(*p)) * position) % bucket_count;
  return h;
}

varobj_node *registry_lookup(const char *name) {
  for (varobj_bucket_entry *e = buckets[bucket_of(name)]; e != nullptr; e = e->next)
    if (std::strcmp(e->object->object_name, name) == 0)
      return e->object;
  return nullptr;
}

bool is_root(varobj_node *v) { return v->parent == nullptr; }

// Needs object_name to be set. The duplicate check comes before any change, so when it raises an
// error the registry is untouched and the caller's cleanup can free the object.
void varobj_register(varobj_node *v) {
  if (registry_lookup(v->object_name) != nullptr)
    report_error("Duplicate variable object name");
  unsigned h = bucket_of(v->object_name);
  auto *e = static_cast<varobj_bucket_entry *>(checked_alloc(sizeof(varobj_bucket_entry)));
  *e = varobj_bucket_entry{v, buckets[h]};
  buckets[h] = e;
  if (is_root(v)) {
    v->root->next = root_list;
    root_list = v->root;
    root_count++;
  }
}

// Must run before varobj_free, because it reads the object's name and root. The chain is searched
// by object address and not by name. A missing entry gives only a warning, and the deletion goes
// on.
void varobj_unregister(varobj_node *v) {
  if (varobj_debug)
    stream_print_raw(brix_stdlog, "Deleting %s\n", v->object_name);
  varobj_bucket_entry **link = &buckets[bucket_of(v->object_name)];
  while (*link != nullptr && (*link)->object != v)
    link = &(*link)->next;
  if (*link == nullptr) {
    report_warning("Assertion failed: Could not find variable object \"%s\" to delete",
                   v->object_name);
  } else {
    varobj_bucket_entry *dead = *link;
    *link = dead->next;
    checked_free(dead);
  }
  if (!is_root(v))
    return;
  varobj_root_info **r = &root_list;
  while (*r != nullptr && *r != v->root)
    r = &(*r)->next;
  if (*r == nullptr) {
    report_warning("Assertion failed: Could not find varobj \"%s\" in root list", v->object_name);
    return;
  }
  *r = v->root->next;
  root_count--;
}

// Frees one object and its list links, but not the child objects; delete_tree has dealt with those
// beforehand. The root record and its parsed expression go only with the root object, since
// children share the same record.
void varobj_free(varobj_node *v) {
  for (varobj_child_link *l = v->children, *next; l != nullptr; l = next) {
    next = l->next;
    checked_free(l);
  }
  checked_free(v->expression);
  checked_free(v->object_name);
  value_free(v->value);
  if (is_root(v) && v->root != nullptr && v->root->root_object == v) {
    if (v->root->parsed_expression != nullptr)
      expression_free(v->root->parsed_expression);
    checked_free(v->root);
  }
  checked_free(v);
}

void free_object_cleanup(void *v) { varobj_free(static_cast<varobj_node *>(v)); }

// Starts zeroed, with -1 meaning "no index" for a root and "not counted yet" for the child count.
varobj_node *new_object() {
  auto *v = static_cast<varobj_node *>(checked_calloc(1, sizeof(varobj_node)));
  v->child_index = -1;
  v->child_count = -1;
  v->format = FORMAT_NATURAL;
  return v;
}

// Walks from the innermost frame outwards. An address of 0 or a target without a stack finds
// nothing, and the expression is then parsed without a frame.
frame_node *frame_by_stack_address(jorb_vma address) {
  if (address == 0 || !target_has_stack())
    return nullptr;
  for (frame_node *f = frame_current_innermost(); f != nullptr; f = get_prev_frame(f))
    if (frame_stack_address(f) == address)
      return f;
  return nullptr;
}

// A child's value as it is now.  An element of an array in memory comes
// lazy; left so, the next update would read the new contents for the old
// value as well and never see the change.
value_record *child_value_now(varobj_node *parent, int index) {
  value_record *value = parent->root->language->child_value(parent, index);
  if (value != nullptr && value->lazy)
    guarded_value_fetch_lazy(value);
  return value;
}

// Takes ownership of NAME, which becomes the child's expression. The full object name is the
// parent's name, a dot and NAME, as in "var1.x".
varobj_node *varobj_make_child(varobj_node *parent, int index, char *name) {
  varobj_node *child = new_object();
  child->expression = name;
  child->child_index = index;
  child->parent = parent;
  child->root = parent->root;
  child->has_error = parent->has_error ? 1 : 0;
  child->value = child_value_now(parent, index);
  child->object_name = copy(std::string(parent->object_name ? parent->object_name : "") + "." + name);
  // Until registration succeeds the child belongs to the cleanup, so a duplicate name frees it. It
  // is linked to the parent only afterwards, so the parent never points to a freed child.
  cleanup_entry *mark = push_cleanup(free_object_cleanup, child);
  varobj_register(child);
  drop_cleanups_to(mark);
  auto *link = static_cast<varobj_child_link *>(checked_alloc(sizeof(varobj_child_link)));
  *link = varobj_child_link{child, parent->children};
  parent->children = link;
  child->type = child->value != nullptr ? child->value->type
                                        : parent->root->language->child_type(parent, index);
  return child;
}

// Whether two values differ; *ERROR says the new one cannot be read.
bool varobj_values_equal(value_record *old_value, value_record *new_value, int *error) {
  *error = 0;
  // Two missing values count as equal, so an object that stays without a value is not reported at
  // each update.
  if (old_value == nullptr && new_value == nullptr)
    return true;
  if (old_value == nullptr || new_value == nullptr)
    return false;
  // Comparing a value with itself shows whether its contents can be read; the comparison result
  // itself is not used.
  int ignored = 0;
  bool old_readable = guarded_value_equal(old_value, old_value, &ignored) != 0;
  bool new_readable = guarded_value_equal(new_value, new_value, &ignored) != 0;
  if (!new_readable)
    *error = 1;
  // Becoming readable or unreadable counts as a change even though no contents can be compared.
  if (old_readable != new_readable)
    return false;
  int equal = 0;
  // When both values are unreadable this comparison fails and they count as equal, while *error
  // still tells the caller about the new one.
  if (!guarded_value_equal(old_value, new_value, &equal))
    return true;
  return equal != 0;
}

// False for an access group, which has no type, and for structs, unions and arrays. Those are
// never compared during an update; their children report changes instead.
bool is_scalar(varobj_node *v) {
  return v->type != nullptr && !is_aggregate(code_of(resolved(v->type)));
}

// Deletes the deepest objects first and appends each name as it goes, so a parent's name follows
// those of its children. The caller owns the collected copies.
void delete_tree(varobj_node *v, std::vector<char *> *names, int *count, bool only_children,
                 bool unlink_from_parent) {
  for (varobj_child_link *l = v->children, *next; l != nullptr; l = next) {
    next = l->next;
    // Children are not asked to unlink themselves, because this loop is already walking and
    // freeing the parent's links.
    delete_tree(l->child, names, count, false, false);
    checked_free(l);
  }
  v->children = nullptr;
  if (only_children)
    return;
  if (v->object_name != nullptr) {
    names->push_back(copy(v->object_name));
    (*count)++;
  }
  if (unlink_from_parent && v->parent != nullptr) {
    varobj_child_link **link = &v->parent->children;
    while (*link != nullptr && (*link)->child != v)
      link = &(*link)->next;
    if (*link != nullptr) {
      varobj_child_link *dead = *link;
      *link = dead->next;
      checked_free(dead);
    }
  }
  if (v->object_name != nullptr)
    varobj_unregister(v);
  varobj_free(v);
}

// The symbol tables and convenience variables a root's expression, type
// and values point into are gone: each root lets go of them and of its
// children, and answers as out of scope from now on (a root that follows
// the selected frame is made again at its next update).
void varobj_release_program_data() {
  for (varobj_root_info *r = root_list; r != nullptr; r = r->next) {
    varobj_node *v = r->root_object;
    std::vector<char *> names;
    int count = 0;
    delete_tree(v, &names, &count, true, false);
    for (char *name : names)
      checked_free(name);
    if (r->parsed_expression != nullptr)
      expression_free(r->parsed_expression);
    // Cleared so that varobj_free does not free the expression a second time, and so that
    // varobj_update sees there is nothing left to evaluate.
    r->parsed_expression = nullptr;
    r->scope_block = nullptr;
    value_free(v->value);
    v->value = nullptr;
    v->type = nullptr;
    v->child_count = -1;
    v->has_error = 1;
    v->assigned = 0;
  }
}

}  // namespace

// Creates a root object. A null OBJECT_NAME gives one that is not registered, which varobj_update
// uses as a temporary. Null is returned when the expression does not parse, names a type, or
// yields neither a value nor a type; the cleanup then frees whatever has been built.
varobj_node *varobj_make(const char *object_name, const char *expression, jorb_vma frame_address,
                         int frame_kind) {
  varobj_node *v = new_object();
  v->root = static_cast<varobj_root_info *>(checked_calloc(1, sizeof(varobj_root_info)));
  v->root->root_object = v;
  cleanup_entry *mark = push_cleanup(free_object_cleanup, v);

  frame_node *frame = nullptr;
  if (frame_kind == VAROBJ_CURRENT_FRAME || frame_kind == VAROBJ_SELECTED_FRAME)
    frame = selected_frame_if_live();
  else
    frame = frame_by_stack_address(frame_address);
  v->root->follows_selected_frame = frame_kind == VAROBJ_SELECTED_FRAME;

  const block *scope = frame != nullptr ? frame_block_lookup(frame, nullptr) : nullptr;
  const char *cursor = expression;
  // Cleared first because it is read back after the parse as the block the expression depends on.
  // If it is still null, c_root_value evaluates without selecting a frame.
  innermost_block = nullptr;
  expr_record *parsed = nullptr;
  if (!guarded_parse_expression(&cursor, scope, 0, &parsed)) {
    run_cleanups_to(mark);
    return nullptr;
  }
  // Stored in the root at once, so that the cleanup on the failure paths below frees it too.
  v->root->parsed_expression = parsed;
  if (parsed->element_count > 0 && parsed->elements[0].opcode == OP_TYPE) {
    run_cleanups_to(mark);
    stream_puts_raw("Attempt to use a type name as an expression.", brix_stderr);
    stream_flush(brix_stderr);
    return nullptr;
  }
  v->format = FORMAT_NATURAL;
  v->root->scope_block = innermost_block;
  v->expression = copy(expression);

  frame_node *previous = nullptr;
  unsigned generation = frame_cache_generation();
  if (frame != nullptr) {
    v->root->frame = get_frame_id(frame);
    previous = selected_frame_if_live();
    selected_frame_set(frame);
  }
  value_record *value = nullptr;
  bool read = false;
  if (guarded_evaluate_expression(parsed, &value)) {
    // Taken off the chain because the object stores it; the type-only value in the next branch is
    // not stored and stays on the chain.
    keep(value);
    if (value->lazy)
      guarded_value_fetch_lazy(value);
    read = true;
  } else if (guarded([&] { value = expression_evaluate_type(parsed); })) {
    // Left on the value chain: only its type is kept.
  } else {
    value = nullptr;
  }
  // A target lost while the value was read took the frames with it.
  if (previous != nullptr && generation == frame_cache_generation())
    selected_frame_set(previous);
  if (value == nullptr) {
    run_cleanups_to(mark);
    return nullptr;
  }
  v->type = value->type;
  // A value evaluated only for its type holds no value of the object (a
  // variable with no location here reads as zero): the object has none
  // until an update can read it.
  v->value = read ? value : nullptr;
  v->root->language = language_row(parsed);
  if (object_name != nullptr) {
    v->object_name = copy(object_name);
    varobj_register(v);
  }
  drop_cleanups_to(mark);
  return v;
}

// The counter only grows, so a number is not handed out again after its object is deleted. The
// first name is "var1".
char *varobj_next_auto_name() { return copy("var" + std::to_string(++auto_name_counter)); }

// Raises an error for an unknown name, so callers never receive null.
varobj_node *varobj_find(const char *object_name) {
  varobj_node *v = registry_lookup(object_name);
  if (v == nullptr)
    report_error("Variable object not found");
  return v;
}

// Points into the object itself and is valid only until that object is deleted; the other text
// functions here return copies.
const char *varobj_object_name(varobj_node *v) { return v->object_name; }

char *varobj_expression_text(varobj_node *v) {
  if (is_root(v))
    return v->root->language->root_name(v);
  return copy(v->expression);
}

int varobj_format_of(varobj_node *v) { return v->format; }

const char *varobj_language_of(varobj_node *v) { return v->root->language->name; }

// A number outside the known formats falls back to natural, which keeps v->format a valid index
// into format_letters. The format actually stored is returned.
int varobj_store_format(varobj_node *v, int format) {
  v->format = format >= FORMAT_NATURAL && format <= FORMAT_OCTAL ? format : FORMAT_NATURAL;
  return v->format;
}

const char *varobj_format_name(int format) {
  return format_names[format >= 0 && format <= 4 ? format : 0];
}

int varobj_child_count(varobj_node *v) {
  // The count is kept after the first request. Since -1 also means "not counted yet", an array of
  // unknown size is asked again each time.
  if (v->child_count == -1)
    v->child_count = v->root->language->child_count(v);
  return v->child_count;
}

// Hands back a newly allocated vector ending in null, which the caller frees; the children in it
// stay owned by the tree. With an unknown count the vector is empty and -1 is returned.
int varobj_children_vector(varobj_node *v, varobj_node ***children) {
  int count = varobj_child_count(v);
  int size = count > 0 ? count : 0;
  auto **vector = static_cast<varobj_node **>(checked_calloc(std::size_t(size) + 1, sizeof(varobj_node *)));
  *children = vector;
  for (int i = 0; i < size; i++) {
    char *name = v->root->language->child_name(v, i);
    varobj_node *found = nullptr;
    // Children made earlier are found by name and reused, so they keep their object names, formats
    // and old values. The name is freed in that case; otherwise the new child takes it.
    for (varobj_child_link *l = v->children; l != nullptr && found == nullptr; l = l->next)
      if (std::strcmp(l->child->expression, name) == 0)
        found = l->child;
    if (found != nullptr)
      checked_free(name);
    else
      found = varobj_make_child(v, i, name);
    vector[i] = found;
  }
  return count;
}

char *varobj_type_text(varobj_node *v) {
  // An access group, or a root whose program data was released, has no type to print.
  if (v->type == nullptr)
    return nullptr;
  return copy(text_of_stream([&](ui_file_object *s) { type_print_via_language(v->type, "", s, -1); }));
}

int varobj_attribute_flags(varobj_node *v) { return v->root->language->editable(v) ? 1 : 0; }

char *varobj_value_text(varobj_node *v) { return v->root->language->value_text(v); }

// Returns 1 when the store succeeded and 0 otherwise, including for objects that have no value,
// cannot be edited or are in error.
int varobj_assign(varobj_node *v, const char *expression) {
  if (v->value == nullptr || !v->root->language->editable(v) || v->has_error)
    return 0;
  unsigned saved_radix = input_radix;
  // The input is read in decimal whatever radix the user has set, so "10" always means ten. The
  // global is put back before any return that follows.
  input_radix = 10;
  const char *cursor = expression;
  expr_record *parsed = nullptr;
  int ok = guarded_parse_expression(&cursor, nullptr, 0, &parsed);
  value_record *value = nullptr;
  if (ok)
    ok = guarded_evaluate_expression(parsed, &value);
  input_radix = saved_radix;
  if (parsed != nullptr)
    expression_free(parsed);
  if (!ok)
    return 0;
  int error = 0;
  // Compared before the store, while v->value is still the old contents. Afterwards the object
  // holds the stored value, so the next update would find no difference by itself; the assigned
  // flag makes it report the change.
  bool differs = !varobj_values_equal(v->value, value, &error);
  value_record *stored = nullptr;
  if (!guarded_value_assign(v->value, value, &stored))
    return 0;
  // Only a store that happened is a change for the next update.
  if (differs)
    v->assigned = 1;
  value_free(v->value);
  v->value = keep(stored);
  return 1;
}

// The caller owns the vector, which ends in null, but not the objects in it.
int varobj_list(varobj_node ***roots) {
  auto **vector = static_cast<varobj_node **>(checked_calloc(std::size_t(root_count) + 1, sizeof(varobj_node *)));
  int found = 0;
  // Counts the whole list but writes only within the allocated size, so a wrong tally ends in a
  // warning and not in a write past the end.
  for (varobj_root_info *r = root_list; r != nullptr; r = r->next, found++)
    if (found < root_count)
      vector[found] = r->root_object;
  if (found != root_count)
    report_warning("varobj_list: assertion failed - wrong tally of root vars (%d:%d)", root_count,
                   found);
  *roots = vector;
  return root_count;
}

// Re-reads a root and all its existing children and collects those that changed. Returns their
// number, -1 when the object is not a root or cannot be evaluated, or -2 when its type changed. In
// that last case *HANDLE points to a replacement object, and the old pointer must not be used
// again. *CHANGES is set only when the result is not -1.
int varobj_update(varobj_node **handle, varobj_node ***changes) {
  varobj_node *v = *handle;
  if (changes == nullptr || !is_root(v))
    return -1;
  frame_node *selected = selected_frame_if_live();
  // Saved as an id and not as a pointer, because c_root_value may rebuild the frame cache.
  frame_id old_frame = selected != nullptr ? get_frame_id(selected) : frame_id{};
  bool type_changed = false;
  if (v->root->follows_selected_frame) {
    char *old_type = varobj_type_text(v);
    // The expression is evaluated afresh in the selected frame, without a name, so that it does
    // not collide with the registered object. A released root has no type while the fresh one
    // does, so the two differ and the root comes back as a new object.
    varobj_node *fresh = varobj_make(nullptr, v->expression, 0, VAROBJ_SELECTED_FRAME);
    if (fresh == nullptr) {
      checked_free(old_type);
      v->has_error = 1;
      return -1;
    }
    char *new_type = varobj_type_text(fresh);
    bool same = (old_type == nullptr && new_type == nullptr) ||
                (old_type != nullptr && new_type != nullptr && std::strcmp(old_type, new_type) == 0);
    checked_free(old_type);
    checked_free(new_type);
    if (same) {
      varobj_delete(fresh, nullptr, 0);
    } else {
      // The name is copied before the old object is deleted, since deletion frees it. The new
      // object is registered only after that, because two objects with one name raise an error.
      // The children of the old object go with it.
      fresh->object_name = copy(v->object_name);
      fresh->format = v->format;
      varobj_delete(v, nullptr, 0);
      varobj_register(fresh);
      *handle = v = fresh;
      type_changed = true;
    }
  }
  // Reached by a root whose program data was released and which does not follow the selected
  // frame.
  if (v->root->parsed_expression == nullptr) {
    v->has_error = 1;
    return -1;
  }
  value_record *fresh_value = v->root->language->root_value(handle);
  if (fresh_value == nullptr) {
    v->has_error = 1;
    return -1;
  }
  std::vector<varobj_node *> changed;
  if (type_changed) {
    changed.push_back(v);
  } else if (is_scalar(v)) {
    int error = 0;
    if (v->assigned || !varobj_values_equal(v->value, fresh_value, &error)) {
      changed.push_back(v);
      v->assigned = 0;
      v->has_error = error;
    }
  }
  // The old value is freed only now, after the comparison above has used it.
  value_free(v->value);
  v->value = fresh_value;

  // An object is popped and given its new value before any of its children are popped, so
  // child_value_now always reads from a refreshed parent. Members of an access group rely on this
  // too, as they read from the object two levels up.
  std::vector<varobj_node *> stack;
  for (varobj_child_link *l = v->children; l != nullptr; l = l->next)
    stack.push_back(l->child);
  while (!stack.empty()) {
    varobj_node *c = stack.back();
    stack.pop_back();
    for (varobj_child_link *l = c->children; l != nullptr; l = l->next)
      stack.push_back(l->child);
    value_record *value = child_value_now(c->parent, c->child_index);
    int error = 0;
    if (is_scalar(c) && (c->assigned || !varobj_values_equal(c->value, value, &error))) {
      changed.push_back(c);
      c->assigned = 0;
    }
    c->has_error = error;
    value_free(c->value);
    c->value = value;
  }

  // The extra zeroed slot ends the vector with null; the caller frees the vector but not the
  // objects.
  auto **vector = static_cast<varobj_node **>(checked_calloc(changed.size() + 1, sizeof(varobj_node *)));
  for (std::size_t i = 0; i < changed.size(); i++)
    vector[i] = changed[i];
  *changes = vector;
  // Restores the user's selection after the root was evaluated in its own frame. If that frame no
  // longer exists, the selection stays as it is.
  if (frame_id_p(old_frame)) {
    frame_node *again = frame_lookup_by_id(old_frame);
    if (again != nullptr)
      selected_frame_set(again);
  }
  return type_changed ? -2 : int(changed.size());
}

// Deletes an object with its subtree, or only the children, and returns how many objects went.
// NAMES may be null; otherwise the caller owns the vector and each string in it.
int varobj_delete(varobj_node *v, char ***names, int only_children) {
  std::vector<char *> collected;
  int count = 0;
  delete_tree(v, &collected, &count, only_children != 0, true);
  if (names != nullptr) {
    auto **vector = static_cast<char **>(checked_calloc(collected.size() + 1, sizeof(char *)));
    // The names were collected children first, so reversing them puts each parent ahead of its
    // children: "var1.x", "var1" becomes "var1", "var1.x".
    for (std::size_t i = 0; i < collected.size(); i++)
      vector[i] = collected[collected.size() - 1 - i];
    *names = vector;
  } else {
    for (char *name : collected)
      checked_free(name);
  }
  return count;
}

void init_varobj_module() {
  // Zeroed memory makes each chain start out empty.
  buckets = static_cast<varobj_bucket_entry **>(checked_calloc(bucket_count, sizeof(varobj_bucket_entry *)));
  register_set_and_show("debugvarobj", class_internals, var_plain_integer, &varobj_debug,
                        "Set varobj debugging.\nWhen non-zero, varobj debugging is enabled.",
                        &set_list, &show_list);
  // From here on, releasing symbol data also makes each root drop its pointers into that data.
  symbol_data_released_hook = varobj_release_program_data;
}
