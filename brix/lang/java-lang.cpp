// The Java language: its record, the nine primitive types, the character
// escape, and the class types built at run time from the class objects of
// the program's Java runtime, kept in a symbol table of their own.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/lang/java.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/symtab/symtab.h"
#include "libtesk/demangle.h"

type_node *java_int_type;
type_node *java_short_type;
type_node *java_long_type;
type_node *java_byte_type;
type_node *java_boolean_type;
type_node *java_char_type;
type_node *java_float_type;
type_node *java_double_type;
type_node *java_void_type;

namespace {

objfile *class_objfile;
symtab *class_symtab;
type_node *root_object_type;

type_node **const java_builtin_types[] = {
    &builtin_type_int,           &builtin_type_long,           &builtin_type_short,
    &builtin_type_char,          &builtin_type_float,          &builtin_type_double,
    &builtin_type_void,          &builtin_type_long_long,      &builtin_type_signed_char,
    &builtin_type_unsigned_char, &builtin_type_unsigned_short, &builtin_type_unsigned_int,
    &builtin_type_unsigned_long, &builtin_type_unsigned_long_long, &builtin_type_long_double,
    &builtin_type_complex,       &builtin_type_double_complex, nullptr,
};

const operator_print_entry java_op_print_table[] = {
    {",", BINOP_COMMA, PREC_COMMA, 0},
    {"=", BINOP_ASSIGN, PREC_ASSIGN, 1},
    {"||", BINOP_LOGICAL_OR, PREC_LOGICAL_OR, 0},
    {"&&", BINOP_LOGICAL_AND, PREC_LOGICAL_AND, 0},
    {"|", BINOP_BITWISE_IOR, PREC_BITWISE_IOR, 0},
    {"^", BINOP_BITWISE_XOR, PREC_BITWISE_XOR, 0},
    {"&", BINOP_BITWISE_AND, PREC_BITWISE_AND, 0},
    {"==", BINOP_EQUAL, PREC_EQUAL, 0},
    {"!=", BINOP_NOTEQUAL, PREC_EQUAL, 0},
    {"<=", BINOP_LEQ, PREC_ORDER, 0},
    {">=", BINOP_GEQ, PREC_ORDER, 0},
    {">", BINOP_GTR, PREC_ORDER, 0},
    {"<", BINOP_LESS, PREC_ORDER, 0},
    {">>", BINOP_RSH, PREC_SHIFT, 0},
    {"<<", BINOP_LSH, PREC_SHIFT, 0},
    {"+", BINOP_ADD, PREC_ADD, 0},
    {"-", BINOP_SUB, PREC_ADD, 0},
    {"*", BINOP_MUL, PREC_MUL, 0},
    {"/", BINOP_DIV, PREC_MUL, 0},
    {"%", BINOP_REM, PREC_MUL, 0},
    {"-", UNOP_NEG, PREC_PREFIX, 0},
    {"!", UNOP_LOGICAL_NOT, PREC_PREFIX, 0},
    {"~", UNOP_COMPLEMENT, PREC_PREFIX, 0},
    {"*", UNOP_IND, PREC_PREFIX, 0},
    {"++", UNOP_PREINCREMENT, PREC_PREFIX, 0},
    {"--", UNOP_PREDECREMENT, PREC_PREFIX, 0},
    {nullptr, OP_NULL, PREC_NULL, 0},
};

// The dynamic objfile and its "<java-classes>" table, made on first use.
symtab *class_table() {
  if (class_symtab != nullptr)
    return class_symtab;
  if (class_objfile == nullptr)
    class_objfile = objfile_create(nullptr, 0);
  class_symtab = symtab_new_for_file("<java-classes>", class_objfile);
  class_symtab->language = language_java;
  libtesk::obstack *o = &class_objfile->symbol_obstack;
  auto *bv = static_cast<blockvector *>(
      libtesk::obstack_alloc(o, sizeof(blockvector) + sizeof(block *)));
  bv->count = 2;
  for (int i = 0; i < 2; i++) {
    auto *b = static_cast<block *>(libtesk::obstack_alloc(o, sizeof(block)));
    std::memset(b, 0, sizeof *b);
    b->symbol_dict = i == GLOBAL_BLOCK ? dict_make_hashed_expandable() : dict_make_linear(o, nullptr);
    bv->blocks[i] = b;
  }
  class_symtab->blockvector = bv;
  class_symtab->release_kind = RELEASE_NOTHING;
  return class_symtab;
}

void add_class_symbol(type_node *type, jorb_vma address) {
  symtab *table = class_table();
  libtesk::obstack *o = &class_objfile->symbol_obstack;
  auto *sym = static_cast<symbol *>(libtesk::obstack_alloc(o, sizeof(symbol)));
  std::memset(sym, 0, sizeof *sym);
  sym->ginfo.language = language_java;
  const char *name = type->core->tagname;
  symbol_store_names(&sym->ginfo, name, int(std::strlen(name)), class_objfile);
  sym->ginfo.value.address = address;
  sym->ginfo.section = -1;
  sym->domain = DOMAIN_STRUCT;
  sym->addr_class = LOC_TYPEDEF;
  sym->type = type;
  dict_add_symbol(table->blockvector->blocks[GLOBAL_BLOCK]->symbol_dict, sym);
}

// A member of a runtime record, read by name.
value_record *member(value_record *record, const char *name) {
  return value_struct_elt(&record, nullptr, name, nullptr, "structure");
}

std::int64_t member_integer(value_record *record, const char *name) {
  return value_to_integer(member(record, name));
}

// The record at ADDRESS as the type of a pointer member of RECORD (the
// runtime's own record types come from its debugging information).
value_record *record_at(value_record *pointer) {
  jorb_vma address = value_to_address(pointer);
  return value_read_at(type_target_of(type_resolve_typedef(pointer->type)), address, nullptr);
}

// The records of an array the runtime points to, one after the other.
class record_array {
 public:
  explicit record_array(value_record *pointer) : type_(type_target_of(type_resolve_typedef(pointer->type))),
                                                 first_(value_to_address(pointer)) {}
  value_record *at(int i) const {
    return value_read_at(type_, first_ + jorb_vma(i) * type_resolve_typedef(type_)->length, nullptr);
  }

 private:
  type_node *type_;
  jorb_vma first_;
};

bool name_ends_in_brackets(const char *name) {
  std::size_t n = name != nullptr ? std::strlen(name) : 0;
  return n > 2 && name[n - 1] == ']';
}

type_node *make_primitive(int code, int length, unsigned flags, const char *name) {
  return type_create_basic(code, length, flags, name, nullptr);
}

}  // namespace

// --- Primitive types ------------------------------------------------------------------------

type_node *java_primitive_by_signature(int letter) {
  switch (letter) {
    case 'B': return java_byte_type;
    case 'C': return java_char_type;
    case 'D': return java_double_type;
    case 'F': return java_float_type;
    case 'I': return java_int_type;
    case 'J': return java_long_type;
    case 'S': return java_short_type;
    case 'V': return java_void_type;
    case 'Z': return java_boolean_type;
    default: report_error(_("unknown signature '%c' for primitive type"), letter);
  }
}

type_node *java_primitive_by_name(const char *name, int length) {
  for (type_node *t : {java_int_type, java_short_type, java_long_type, java_byte_type,
                       java_boolean_type, java_char_type, java_float_type, java_double_type,
                       java_void_type})
    if (t != nullptr && int(std::strlen(type_name_of(t))) == length &&
        std::strncmp(type_name_of(t), name, std::size_t(length)) == 0)
      return t;
  return nullptr;
}

// --- Class objects -----------------------------------------------------------------------

type_node *java_root_object_type() {
  if (root_object_type == nullptr) {
    symbol *sym = symtab_lookup_symbol("java.lang.Object", nullptr, DOMAIN_STRUCT, nullptr, nullptr);
    if (sym == nullptr)
      report_error(_("cannot find java.lang.Object"));
    root_object_type = sym->type;
  }
  return root_object_type;
}

int java_object_header_length() {
  type_node *t = java_root_object_type();
  if (type_code_of(type_resolve_typedef(t)) == TYPE_CODE_PTR)
    t = type_target_of(type_resolve_typedef(t));
  return int(type_resolve_typedef(t)->length);
}

type_node *java_find_class_type(const char *name) {
  symbol *sym = symtab_lookup_symbol(name, expression_context_block, DOMAIN_STRUCT, nullptr, nullptr);
  return sym != nullptr ? sym->type : nullptr;
}

char *java_read_utf8_text(libtesk::obstack *obstack, value_record *constant) {
  value_record *length_value = member(constant, "length");
  std::int64_t length = value_to_integer(length_value);
  if (length < 0 || length > 0x10000)
    report_error(_("invalid UTF-8 constant length %lld"), static_cast<long long>(length));
  jorb_vma at = value_lval_address(length_value) + jorb_vma(type_resolve_typedef(length_value->type)->length);
  std::string bytes(std::size_t(length), '\0');
  memory_read_or_error(at, bytes.data(), int(length));
  return obstack_save_string(bytes.data(), int(length), obstack);
}

char *java_signature_to_type_name(const char *signature) {
  int dimensions = 0;
  while (*signature == '[') {
    dimensions++;
    signature++;
  }
  std::string name;
  if (*signature == 'L') {
    for (const char *p = signature + 1; *p != '\0' && *p != ';'; p++)
      name += *p == '/' ? '.' : *p;
  } else {
    name = type_name_of(java_primitive_by_signature(static_cast<unsigned char>(*signature)));
  }
  for (int i = 0; i < dimensions; i++)
    name += "[]";
  return pool_copy_string(nullptr, name.c_str());
}

type_node *java_make_array_type(type_node *element, int dimensions) {
  for (int i = 0; i < dimensions; i++)
    element = type_make_array(nullptr, element, type_make_range(nullptr, builtin_type_int, 0, 0));
  return element;
}

int java_class_object_is_primitive(value_record *class_value) {
  return (member_integer(class_value, "vtable") & 0x7fffffff) == 0x7fffffff;
}

value_record *java_class_of_object(value_record *object) {
  type_node *t = type_resolve_typedef(object->type);
  if (type_code_of(t) == TYPE_CODE_PTR && type_resolve_typedef(type_target_of(t))->length == 0)
    object = value_read_at(java_root_object_type(), value_to_address(object), nullptr);
  return member(member(object, "vtable"), "class");
}

int java_is_reference_type(type_node *type) {
  type_node *t = type_resolve_typedef(type);
  if (type_code_of(t) != TYPE_CODE_PTR)
    return 0;
  type_node *s = type_resolve_typedef(type_target_of(t));
  if (type_code_of(s) != TYPE_CODE_STRUCT)
    return 0;
  for (;;) {
    const char *name = type_tag_or_name(s);
    if (name != nullptr && std::strcmp(name, "java.lang.Object") == 0)
      return 1;
    if (s->core->nfields > 0 && s->core->fields[0].name != nullptr &&
        std::strcmp(s->core->fields[0].name, "vtable") == 0) {
      if (root_object_type == nullptr)
        root_object_type = t;
      return 1;
    }
    if (type_n_baseclasses(s) == 0)
      return 0;
    s = type_resolve_typedef(s->core->fields[0].type);
  }
}

type_node *java_type_of_class_object(value_record *class_value) {
  type_node *t = type_resolve_typedef(class_value->type);
  if (type_code_of(t) == TYPE_CODE_PTR) {
    if (value_to_address(class_value) == 0)
      return nullptr;
    class_value = value_dereference(class_value);
  }
  jorb_vma address = value_lval_address(class_value);
  if (java_class_object_is_primitive(class_value))
    return java_primitive_by_signature(int(member_integer(class_value, "method_count")));
  class_table();
  char *name = java_read_utf8_text(&class_objfile->symbol_obstack, member(class_value, "name"));
  for (char *p = name; *p != '\0'; p++)
    if (*p == '/')
      *p = '.';
  if (type_node *known = java_find_class_type(name))
    return known;
  type_node *type = type_allocate(class_objfile);
  type->core->code = TYPE_CODE_STRUCT;
  type->core->type_specific = &cxx_struct_default;
  if (name[0] == '[') {
    char *printable = java_signature_to_type_name(name);
    name = obstack_save_string(printable, int(std::strlen(printable)), &class_objfile->symbol_obstack);
    checked_free(printable);
    // An array class keeps its element class in "methods".
    value_record *methods = member(class_value, "methods");
    value_record *element = value_from_address(type_pointer_to(class_value->type), value_to_address(methods));
    type->core->target_type = java_type_of_class_object(element);
  }
  type_alloc_cxx_part(type);
  type->core->tagname = name;
  // Entered before it is filled, so that the class and any cycle through
  // it find this type.
  add_class_symbol(type, address);
  java_fill_class_type(type, class_value);
  return type;
}

void java_fill_class_type(type_node *type, value_record *class_value) {
  const char *tag = type->core->tagname;
  const char *dot = std::strrchr(tag, '.');
  const char *unqualified = dot != nullptr ? dot + 1 : tag;
  type_node *super = nullptr;
  bool root = std::strcmp(tag, "java.lang.Object") == 0;
  if (root) {
    super = java_root_object_type();
    if (type_code_of(type_resolve_typedef(super)) == TYPE_CODE_PTR)
      super = type_target_of(type_resolve_typedef(super));
  } else {
    super = java_type_of_class_object(member(class_value, "superclass"));
  }
  int bases = super != nullptr ? 1 : 0;
  int field_count = int(member_integer(class_value, "field_count"));
  if (field_count < 0 || field_count > 0x7fff - 2)
    report_error(_("invalid field count %d"), field_count);
  int nfields = field_count + bases + 1;
  objfile *owner = type->core->objfile;
  cxx_stuff *cxx = type_cxx(type);
  type->core->nfields = short(nfields);
  type->core->fields = static_cast<type_field_entry *>(
      type_owner_alloc(owner, sizeof(type_field_entry) * std::size_t(nfields)));
  std::size_t field_bits = std::size_t(nfields / 8 + 1);
  cxx->private_field_bits = static_cast<unsigned char *>(type_owner_alloc(owner, field_bits));
  cxx->protected_field_bits = static_cast<unsigned char *>(type_owner_alloc(owner, field_bits));
  cxx->virtual_field_bits = static_cast<unsigned char *>(type_owner_alloc(owner, std::size_t(bases / 8 + 1)));
  cxx->n_baseclasses = short(bases);
  auto mark = [](unsigned char *bits, int i) { bits[i >> 3] |= static_cast<unsigned char>(1 << (i & 7)); };
  if (bases != 0) {
    type->core->fields[0].type = super;
    type->core->fields[0].name = type_tag_or_name(super);
    if (root)
      mark(cxx->private_field_bits, 0);
  }
  if (name_ends_in_brackets(tag) && super != nullptr)
    type->length = super->length + 4;
  else
    type->length = unsigned(member_integer(class_value, "size_in_bytes"));

  type_field_entry &klass = type->core->fields[nfields - 1];
  klass.name = "class";
  klass.static_kind = FIELD_STATIC_BY_ADDRESS;
  klass.loc.physaddr = value_lval_address(class_value);
  klass.type = class_value->type;
  mark(cxx->private_field_bits, nfields - 1);

  libtesk::obstack *o = &class_objfile->symbol_obstack;
  if (field_count > 0) {
    record_array fields(member(class_value, "fields"));
    for (int i = 0; i < field_count; i++) {
      value_record *record = fields.at(i);
      type_field_entry &f = type->core->fields[bases + i];
      f.name = java_read_utf8_text(o, record_at(member(record, "name")));
      int flags = int(member_integer(record, "accflags"));
      if (flags & 2)
        mark(cxx->private_field_bits, bases + i);
      if (flags & 4)
        mark(cxx->protected_field_bits, bases + i);
      value_record *offset = member(member(record, "info"), "boffset");
      if (flags & 8) {
        f.static_kind = FIELD_STATIC_BY_ADDRESS;
        f.loc.physaddr = jorb_vma(value_to_integer(offset));
      } else {
        f.loc.bitpos = 8 * value_to_integer(offset);
      }
      type_node *field_type;
      if (flags & 0x8000) {
        field_type = java_root_object_type();
      } else {
        field_type = java_type_of_class_object(member(record, "type"));
        if (field_type != nullptr && type_code_of(field_type) == TYPE_CODE_STRUCT)
          field_type = type_pointer_to(field_type);
      }
      f.type = field_type;
    }
  }

  int method_count = int(member_integer(class_value, "method_count"));
  if (method_count < 0 || method_count > 0x7fff)
    report_error(_("invalid method count %d"), method_count);
  auto *methods = static_cast<fn_field *>(
      libtesk::obstack_alloc(o, sizeof(fn_field) * std::size_t(method_count > 0 ? method_count : 1)));
  std::memset(methods, 0, sizeof(fn_field) * std::size_t(method_count > 0 ? method_count : 1));
  // Groups by name, the entries of each group kept together.
  std::vector<fn_fieldlist> groups;
  if (method_count > 0) {
    record_array records(member(class_value, "methods"));
    for (int i = 0; i < method_count; i++) {
      value_record *record = records.at(i);
      const char *name = java_read_utf8_text(o, record_at(member(record, "name")));
      if (std::strcmp(name, "<init>") == 0)
        name = unqualified;
      int found = -1;
      for (int g = int(groups.size()) - 1; g >= 0; g--)
        if (std::strcmp(groups[std::size_t(g)].name, name) == 0) {
          found = g;
          break;
        }
      fn_field *slot;
      if (found < 0) {
        int used = 0;
        for (const fn_fieldlist &g : groups)
          used += g.length;
        slot = methods + used;
        groups.push_back({name, 1, slot});
      } else {
        fn_fieldlist &g = groups[std::size_t(found)];
        slot = g.methods + g.length;
        int used = 0;
        for (const fn_fieldlist &h : groups)
          used += h.length;
        // The later groups move up one slot to make room.
        std::memmove(slot + 1, slot, sizeof(fn_field) * std::size_t(methods + used - slot));
        for (std::size_t h = std::size_t(found) + 1; h < groups.size(); h++)
          groups[h].methods++;
        g.length++;
      }
      std::memset(slot, 0, sizeof *slot);
      slot->physname = "";
      slot->flags = METHOD_IS_STUB;
      type_node *method_type = type_allocate(class_objfile);
      method_type->core->code = TYPE_CODE_METHOD;
      method_type->core->target_type = java_void_type;
      method_type->length = 1;
      slot->type = method_type;
    }
  }
  cxx->nfn_fields = short(groups.size());
  cxx->nfn_fields_total = short(method_count);
  auto *lists = static_cast<fn_fieldlist *>(
      libtesk::obstack_alloc(o, sizeof(fn_fieldlist) * (groups.size() + 1)));
  std::memset(lists, 0, sizeof(fn_fieldlist) * (groups.size() + 1));
  for (std::size_t g = 0; g < groups.size(); g++)
    lists[g] = groups[g];
  cxx->fn_fieldlists = lists;
}

// --- Characters, fundamental types, demangling ----------------------------------------

void java_emit_char(int c, ui_file_object *stream, int) {
  switch (c) {
    case '\b': stream_puts_paged("\\b", stream); return;
    case '\t': stream_puts_paged("\\t", stream); return;
    case '\n': stream_puts_paged("\\n", stream); return;
    case '\f': stream_puts_paged("\\f", stream); return;
    case '\r': stream_puts_paged("\\r", stream); return;
    case '\'':
    case '\\': stream_print_paged(stream, "\\%c", c); return;
    default:
      if (c >= 0 && c < 256 && std::isprint(c))
        stream_print_paged(stream, "%c", c);
      else
        stream_print_paged(stream, "\\u%.4x", unsigned(c));
  }
}

type_node *java_create_fundamental_type(objfile *owner, int id) {
  switch (id) {
    case 0: return java_void_type;
    case 1: return java_boolean_type;
    case 2: return java_char_type;
    case 3:
    case 26: return java_byte_type;
    case 5:
    case 6: return java_short_type;
    case 8:
    case 9: return java_int_type;
    case 11:
    case 12: return java_long_type;
    case 17: return java_float_type;
    case 18: return java_double_type;
    default: return c_create_fundamental_type(owner, id);
  }
}

char *java_demangle_name(const char *mangled, int options) {
  // The demangler's Java option.
  return libtesk::cxxdem_demangle(mangled, options | 4);
}

// --- Evaluation --------------------------------------------------------------------------

value_record *java_evaluate(type_node *expected, expr_record *expression, int *position, int mode) {
  expr_element *e = expression->elements;
  int op = e[*position].opcode;
  auto dummy = [] { return value_from_integer(builtin_type_long, 1); };
  switch (op) {
    case BINOP_SUBSCRIPT: {
      (*position)++;
      value_record *array = eval_subexp_coerced(expression, position, mode);
      value_record *index = eval_subexp_coerced(expression, position, mode);
      if (mode == EVAL_MODE_SKIP)
        return dummy();
      array = value_coerce_ref(array);
      type_node *t = type_resolve_typedef(array->type);
      if (type_code_of(t) == TYPE_CODE_PTR)
        t = type_resolve_typedef(type_target_of(t));
      const char *name = type_name_of(t) != nullptr ? type_name_of(t) : t->core->tagname;
      if (type_code_of(t) == TYPE_CODE_STRUCT && name_ends_in_brackets(name)) {
        value_record *object = type_code_of(type_resolve_typedef(array->type)) == TYPE_CODE_PTR
                                   ? value_dereference(array)
                                   : array;
        // The element class of an array class is kept in "methods".
        value_record *klass = java_class_of_object(value_address_of(object));
        value_record *methods = member(klass, "methods");
        type_node *class_type = type_resolve_typedef(klass->type);
        if (type_code_of(class_type) == TYPE_CODE_PTR)
          class_type = type_target_of(class_type);
        value_record *element_class =
            value_from_address(type_pointer_to(class_type), value_to_address(methods));
        type_node *element = java_type_of_class_object(element_class);
        if (element != nullptr && type_code_of(element) == TYPE_CODE_STRUCT)
          element = type_pointer_to(element);
        if (mode == EVAL_MODE_NO_SIDE_EFFECTS)
          return value_zeroed(element, not_lval);
        jorb_vma address = value_lval_address(object);
        jorb_vma base = address + jorb_vma(java_object_header_length());
        std::int64_t length = value_to_integer(value_read_at(java_int_type, base, nullptr));
        std::int64_t i = value_to_integer(index);
        if (i < 0 || i >= length)
          report_error(_("array index (%ld) out of bounds (length: %ld)"), long(i), long(length));
        return value_read_at(element, base + 4 + jorb_vma(i) * element->length, nullptr);
      }
      if (type_code_of(t) == TYPE_CODE_ARRAY) {
        if (mode == EVAL_MODE_NO_SIDE_EFFECTS)
          return value_zeroed(type_target_of(t), not_lval);
        return value_index(array, index);
      }
      if (name != nullptr)
        report_error(_("cannot subscript something of type `%s'"), name);
      report_error(_("cannot subscript requested type"));
    }
    case OP_STRING:
      if (mode == EVAL_MODE_SKIP)
        return eval_subexp_generic(expected, expression, position, mode);
      report_error(_("not implemented - java_value_string"));
    case UNOP_IND: {
      if (mode == EVAL_MODE_SKIP)
        break;
      (*position)++;
      value_record *v = eval_subexp_dispatch(nullptr, expression, position, EVAL_MODE_NORMAL);
      if (java_is_reference_type(v->type)) {
        if (type_node *real = java_type_of_class_object(java_class_of_object(v)))
          v = value_convert_to_type(type_pointer_to(real), v);
      }
      return value_dereference(v);
    }
    case STRUCTOP_STRUCT: {
      value_record *v = eval_subexp_generic(expected, expression, position, mode);
      if (mode != EVAL_MODE_SKIP && type_code_of(type_resolve_typedef(v->type)) == TYPE_CODE_STRUCT)
        v = value_address_of(v);
      return v;
    }
    default:
      break;
  }
  return eval_subexp_generic(expected, expression, position, mode);
}

const language_definition java_language_defn = {
    "java", language_java, java_builtin_types, 0, 0, 0, java_expression_parse, java_parse_error,
    java_evaluate, c_printchar, c_printstr, java_emit_char, java_create_fundamental_type,
    java_type_print, java_val_print, java_value_print, nullptr, value_this_object,
    lookup_outer_default, java_demangle_name, {"", "", "", ""}, {"0%lo", "0", "o", ""},
    {"%ld", "", "d", ""}, {"0x%lx", "0x", "x", ""}, java_op_print_table, 0, 0, &builtin_type_char,
    LANGUAGE_MAGIC};

void java_register_language() {
  java_int_type = make_primitive(TYPE_CODE_INT, 4, 0, "int");
  java_short_type = make_primitive(TYPE_CODE_INT, 2, 0, "short");
  java_long_type = make_primitive(TYPE_CODE_INT, 8, 0, "long");
  java_byte_type = make_primitive(TYPE_CODE_INT, 1, 0, "byte");
  java_boolean_type = make_primitive(TYPE_CODE_BOOL, 1, 0, "boolean");
  java_char_type = make_primitive(TYPE_CODE_CHAR, 2, TYPE_FLAG_UNSIGNED, "char");
  java_float_type = make_primitive(TYPE_CODE_FLT, 4, 0, "float");
  java_double_type = make_primitive(TYPE_CODE_FLT, 8, 0, "double");
  java_void_type = make_primitive(TYPE_CODE_VOID, 1, 0, "void");
  language_table_add(&java_language_defn);
}
