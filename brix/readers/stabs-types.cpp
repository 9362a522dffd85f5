// The stabs type parser: type numbers and the per-file and header-file type
// vectors, the type descriptors, ranges with their integer and float
// conventions, the built-in negative type numbers and cross references that
// wait for the end of the file.
//
// Type numbers and nesting come from the file: a vector never grows past
// STABS_MAX_TYPE_INDEX slots and a definition nested deeper than
// STABS_MAX_TYPE_NESTING is malformed, so no stab can exhaust memory or the
// stack.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brix/readers/stabs.h"
#include "brix/reporting.h"
#include "brix/modules.h"
#include "libtesk/xmalloc.h"

int stabs_symnum;
const char *(*stabs_next_symbol_text)(objfile *file);

namespace {

// Per-definition attributes of the type being read (the '@' attributes).
struct type_attributes {
  int size_bits = -1;
  bool is_string = false;
  bool is_vector = false;
};

type_node **file_types;
int file_types_length;
type_node *negative_types[35];
std::vector<type_node *> undefined_types;
int nesting;
type_node *error_type;
type_node *range_index_type;
// The structure-domain typedefs of the file's static list, by name: cross
// references and the end-of-file resolution find them without a walk over
// the list.
std::unordered_multimap<std::string_view, symbol *> struct_typedefs;

symbol *struct_typedef(std::string_view name, int code, const type_node *other_than) {
  auto range = struct_typedefs.equal_range(name);
  symbol *found = nullptr;
  // The list is searched from its newest symbol, as a walk of it would.
  for (auto it = range.first; it != range.second; ++it) {
    symbol *sym = it->second;
    if (sym->type != nullptr && sym->type != other_than && type_code_of(sym->type) == code &&
        (found == nullptr || sym->reader_word > found->reader_word))
      found = sym;
  }
  return found;
}

// The slot that a number out of range gets: a fresh error type each time, so
// what a reader stores there harms nothing.
type_node **fresh_error_slot() {
  static type_node *slot;
  slot = type_create_basic(TYPE_CODE_ERROR, 0, 0, "<unknown type>", nullptr);
  return &slot;
}

// Grows VECTOR (of LENGTH slots, first size FIRST) so that INDEX fits;
// false when INDEX is beyond any size a real file needs.
bool grow_vector(type_node ***vector, int *length, int index, int first) {
  if (index < *length)
    return true;
  if (index >= STABS_MAX_TYPE_INDEX)
    return false;
  int old = *length;
  int size = old == 0 ? first : old;
  while (size <= index)
    size *= 2;
  *vector = static_cast<type_node **>(checked_realloc(*vector, sizeof(type_node *) * std::size_t(size)));
  std::memset(*vector + old, 0, sizeof(type_node *) * std::size_t(size - old));
  *length = size;
  return true;
}

type_node *builtin_negative(int number, objfile *file) {
  // Compared before it is negated: the most negative number has no opposite.
  if (number > -1 || number < -34) {
    report_complaint(symbol_read_complaints, "Unknown builtin type %d", number);
    return stabs_error_type();
  }
  int index = -number;
  if (negative_types[index] != nullptr)
    return negative_types[index];
  struct builtin {
    const char *name;
    int code, length;
    bool is_unsigned;
  };
  static const builtin table[35] = {
      {},
      {"int", TYPE_CODE_INT, 4, false},
      {"char", TYPE_CODE_INT, 1, false},
      {"short", TYPE_CODE_INT, 2, false},
      {"long", TYPE_CODE_INT, 4, false},
      {"unsigned char", TYPE_CODE_INT, 1, true},
      {"signed char", TYPE_CODE_INT, 1, false},
      {"unsigned short", TYPE_CODE_INT, 2, true},
      {"unsigned int", TYPE_CODE_INT, 4, true},
      {"unsigned", TYPE_CODE_INT, 4, true},
      {"unsigned long", TYPE_CODE_INT, 4, true},
      {"void", TYPE_CODE_VOID, 1, false},
      {"float", TYPE_CODE_FLT, 4, false},
      {"double", TYPE_CODE_FLT, 8, false},
      {"long double", TYPE_CODE_FLT, 8, false},
      {"integer", TYPE_CODE_INT, 4, false},
      {"boolean", TYPE_CODE_BOOL, 4, true},
      {"short real", TYPE_CODE_FLT, 4, false},
      {"real", TYPE_CODE_FLT, 8, false},
      {"stringptr", TYPE_CODE_ERROR, 0, false},
      {"character", TYPE_CODE_CHAR, 1, true},
      {"logical*1", TYPE_CODE_BOOL, 1, true},
      {"logical*2", TYPE_CODE_BOOL, 2, true},
      {"logical*4", TYPE_CODE_BOOL, 4, true},
      {"logical", TYPE_CODE_BOOL, 4, true},
      {"complex", TYPE_CODE_COMPLEX, 8, false},
      {"double complex", TYPE_CODE_COMPLEX, 16, false},
      {"integer*1", TYPE_CODE_INT, 1, false},
      {"integer*2", TYPE_CODE_INT, 2, false},
      {"integer*4", TYPE_CODE_INT, 4, false},
      {"wchar", TYPE_CODE_CHAR, 2, false},
      {"long long", TYPE_CODE_INT, 8, false},
      {"unsigned long long", TYPE_CODE_INT, 8, true},
      {"logical*8", TYPE_CODE_INT, 8, true},
      {"integer*8", TYPE_CODE_INT, 8, false},
  };
  (void)file;
  const builtin &b = table[index];
  type_node *t = type_create_basic(b.code, b.length, b.is_unsigned ? TYPE_FLAG_UNSIGNED : 0,
                                   b.name, nullptr);
  if (index == 25)
    t->core->target_type = type_create_basic(TYPE_CODE_FLT, 4, 0, "float", nullptr);
  else if (index == 26)
    t->core->target_type = type_create_basic(TYPE_CODE_FLT, 8, 0, "double", nullptr);
  negative_types[index] = t;
  return t;
}

int int_width() { return brixarch_int_bit(current_brixarch) / 8; }

// Skips to the end of the stab, continuation pieces included.
void skip_to_end(const char **p, objfile *file) {
  for (;;) {
    std::size_t length = std::strlen(*p);
    bool continued = length > 0 && ((*p)[length - 1] == '\\' || (*p)[length - 1] == '?');
    *p += length;
    if (!continued || stabs_next_symbol_text == nullptr)
      return;
    const char *next = stabs_next_symbol_text(file);
    if (next == nullptr || *next == '\0')
      return;
    *p = next;
  }
}

type_node *parse_type_at_depth(const char **p, objfile *file);

// A type given by number only (no '='): the numbered type, allocated when
// first mentioned.
type_node *numbered(const int numbers[2], objfile *file) { return stabs_type_at(numbers, file); }

// Stores TYPE into the slot of NUMBERS (anonymous types are not stored).
type_node *store(const int numbers[2], type_node *type) {
  if (numbers[0] == -1 && numbers[1] == -1)
    return type;
  type_node **slot = stabs_type_slot(numbers);
  if (slot != nullptr)
    *slot = type;
  return type;
}

// The slot of NUMBERS for a definition: a slot that holds a type FILE does
// not own (a builtin number's, or one stored for a range or builtin the
// debugger shares) is emptied first, so the definition makes a node of
// FILE's own and never rewrites the shared type.
//
// A slot that holds a const or volatile variant is emptied too: the variant
// shares its core with the type it qualifies, so a second definition of the
// number made there would rewrite that other type.
type_node **own_slot(const int numbers[2], objfile *file) {
  type_node **slot = stabs_type_slot(numbers);
  if (*slot != nullptr && (*slot)->core->objfile != file) {
    *slot = nullptr;
  } else if (*slot != nullptr && (*slot)->instance_flags != 0) {
    report_complaint(symbol_read_complaints,
                     "type (%d,%d) defined again at symtab pos %d.", numbers[0], numbers[1],
                     stabs_symnum);
    *slot = nullptr;
  }
  return slot;
}

// The node a definition of NUMBERS fills: the forward reference when one
// was made, else a new type stored into the slot.
type_node *defining_node(const int numbers[2], objfile *file) {
  if (!(numbers[0] == -1 && numbers[1] == -1))
    own_slot(numbers, file);
  return stabs_type_at(numbers, file);
}

// The slot a pointer, reference or function type is made in.
type_node **derived_slot(const int numbers[2], objfile *file) {
  return numbers[0] == -1 && numbers[1] == -1 ? nullptr : own_slot(numbers, file);
}

// The slot a const or volatile variant is made in.  A forward reference
// made for another owner than the target's is blank: marking it a stub lets
// the variant take it over.
type_node **cv_slot(const int numbers[2], type_node *target, objfile *file) {
  if (numbers[0] == -1 && numbers[1] == -1)
    return nullptr;
  type_node **slot = own_slot(numbers, file);
  if (*slot == target)
    report_complaint(symbol_read_complaints, "type refers to itself at symtab pos %d.",
                     stabs_symnum);
  // Only a node alone on its ring of variants (a forward reference, or a
  // type nothing was qualified from) may become the variant: the node
  // qualified itself ("2=k2"), or one taken off a ring that others still
  // share, would leave that ring going round for ever without its start.
  if (*slot != nullptr && (*slot == target || (*slot)->type_chain != *slot))
    *slot = nullptr;
  if (*slot != nullptr && (*slot)->core->objfile != target->core->objfile)
    (*slot)->core->flags |= TYPE_FLAG_STUB;
  return slot;
}

// Gives NODE the core of TARGET, as a definition by another type and a
// resolved cross reference do.  A node qualified otherwise than TARGET (a
// number defined again under qualifiers) would be left describing a type
// its qualifiers do not fit: it keeps what it has, with a complaint.
bool replace_core(type_node *node, type_node *target) {
  if (node->instance_flags != target->instance_flags) {
    report_complaint(symbol_read_complaints,
                     "type redefined with other qualifiers at symtab pos %d.", stabs_symnum);
    return false;
  }
  replace_type(node, target);
  return true;
}

bool peek_type_number(const char *p, int numbers[2]) {
  return stabs_parse_type_number(&p, numbers) == 0;
}

type_node *read_cross_reference(const char **p, const int numbers[2], objfile *file) {
  int code;
  switch (**p) {
    case 's':
      code = TYPE_CODE_STRUCT;
      break;
    case 'u':
      code = TYPE_CODE_UNION;
      break;
    case 'e':
      code = TYPE_CODE_ENUM;
      break;
    default:
      report_complaint(symbol_read_complaints, "Unrecognized cross-reference type `%c'", **p);
      code = TYPE_CODE_STRUCT;
      break;
  }
  if (**p != '\0')
    ++*p;
  const char *colon = std::strchr(*p, ':');
  if (colon == nullptr)
    return stabs_bad_type(p, file);
  const char *angle = std::strchr(*p, '<');
  if (angle != nullptr && angle < colon && colon[1] == ':') {
    // A template argument list holding scope operators: the name ends at
    // the first ':' outside all '<' '>' nesting.
    int depth = 0;
    const char *q = *p;
    for (; *q != '\0'; ++q) {
      if (*q == '<')
        ++depth;
      else if (*q == '>')
        --depth;
      else if (*q == ':' && depth == 0)
        break;
    }
    if (*q != ':')
      return stabs_bad_type(p, file);
    colon = q;
  }
  int length = int(colon - *p);
  // A structure already defined in this file under the name is the answer.
  if (symbol *sym = struct_typedef(std::string_view(*p, std::size_t(length)), code, nullptr)) {
    *p = colon + 1;
    return sym->type;
  }
  char *name = obstack_save_string(*p, length, &file->type_obstack);
  *p = colon + 1;
  type_node *type = defining_node(numbers, file);
  type->core->code = code;
  type->core->tagname = name;
  if (code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION)
    type->core->type_specific = &cxx_struct_default;
  type->core->flags |= TYPE_FLAG_STUB;
  stabs_defer_stub_type(type);
  return type;
}

// Descriptor 'a': "r" index-type ';' lower ';' upper ';' element-type.
type_node *read_array(const char **p, type_node *storage, objfile *file) {
  if (**p != 'r')
    return stabs_bad_type(p, file);
  ++*p;
  type_node *index_type = parse_type_at_depth(p, file);
  if (**p != ';')
    return stabs_bad_type(p, file);
  ++*p;
  bool adjustable = false;
  long bounds[2];
  for (long &bound : bounds) {
    if (!(std::isdigit(static_cast<unsigned char>(**p)) || **p == '-')) {
      adjustable = true;
      if (**p != '\0')
        ++*p;
    }
    int bits;
    bound = stabs_parse_number(p, ';', &bits);
    if (bits != 0)
      return stabs_bad_type(p, file);
  }
  type_node *element = parse_type_at_depth(p, file);
  if (adjustable) {
    bounds[0] = 0;
    bounds[1] = -1;
  }
  type_node *range = type_make_range(nullptr, index_type, bounds[0], bounds[1]);
  return type_make_array(storage, element, range);
}

type_node *read_enum(const char **p, type_node *type, objfile *file) {
  if (**p == '-') {
    while (**p != '\0' && **p != ':')
      ++*p;
    if (**p == ':')
      ++*p;
  }
  struct enumerator {
    symbol *sym;
    long value;
  };
  std::vector<enumerator> items;
  // Damage after some enumerators: those already listed as constants take
  // the error type, since the enumeration never gets one.
  auto bad = [&] {
    type_node *error = stabs_bad_type(p, file);
    for (enumerator &item : items)
      item.sym->type = error;
    return error;
  };
  bool negative = false;
  while (**p != '\0' && **p != ';' && **p != ',') {
    if (**p == '\\' || (**p == '?' && (*p)[1] == '\0')) {
      const char *next = stabs_next_symbol_text != nullptr ? stabs_next_symbol_text(file) : nullptr;
      *p = next != nullptr ? next : "";
      continue;
    }
    const char *colon = std::strchr(*p, ':');
    if (colon == nullptr)
      return bad();
    int length = int(colon - *p);
    const char *name_start = *p;
    *p = colon + 1;
    int bits;
    long value = stabs_parse_number(p, ',', &bits);
    if (bits != 0)
      return bad();
    auto *sym = static_cast<symbol *>(libtesk::obstack_alloc(&file->symbol_obstack, sizeof(symbol)));
    std::memset(sym, 0, sizeof *sym);
    sym->ginfo.name = obstack_save_string(name_start, length, &file->symbol_obstack);
    sym->ginfo.language = active_subfile != nullptr ? active_subfile->language : language_c;
    sym->ginfo.section = -1;
    sym->addr_class = LOC_CONST;
    sym->domain = DOMAIN_VAR;
    sym->ginfo.value.ivalue = value;
    pending_list_add_symbol(sym, &unit_static_symbols);
    items.push_back({sym, value});
    if (value < 0)
      negative = true;
  }
  if (**p == ';')
    ++*p;
  type->length = unsigned(int_width());
  type->core->code = TYPE_CODE_ENUM;
  type->core->flags &= ~TYPE_FLAG_STUB;
  if (!negative)
    type->core->flags |= TYPE_FLAG_UNSIGNED;
  type->core->nfields = short(items.size());
  type->core->fields = static_cast<type_field_entry *>(
      type_owner_alloc(file, sizeof(type_field_entry) * items.size()));
  for (std::size_t i = 0; i < items.size(); ++i) {
    type->core->fields[i].name = items[i].sym->ginfo.name;
    type->core->fields[i].loc.bitpos = items[i].value;
    items[i].sym->type = type;
  }
  return type;
}

type_node *signed_int(int bytes, objfile *file) {
  return type_create_basic(TYPE_CODE_INT, bytes, 0, nullptr, file);
}
type_node *unsigned_int(int bytes, objfile *file) {
  return type_create_basic(TYPE_CODE_INT, bytes, TYPE_FLAG_UNSIGNED, nullptr, file);
}

// Descriptor 'r': base ';' lower ';' upper ';'.
type_node *read_range(const char **p, const int numbers[2], objfile *file) {
  int base[2];
  const char *start = *p;
  if (stabs_parse_type_number(p, base) != 0)
    return stabs_bad_type(p, file);
  bool self = base[0] == numbers[0] && base[1] == numbers[1];
  type_node *index_type = nullptr;
  if (**p == '=') {
    *p = start;
    index_type = parse_type_at_depth(p, file);
    self = false;
  }
  if (**p == ';')
    ++*p;
  int low_bits, high_bits;
  long low = stabs_parse_number(p, ';', &low_bits);
  long high = stabs_parse_number(p, ';', &high_bits);
  if (low_bits == -1 || high_bits == -1)
    return stabs_bad_type(p, file);
  if (index_type == nullptr) {
    if (low_bits != 0 || high_bits != 0) {
      if (low_bits == 0 && low == 0 && high_bits != 0)
        return unsigned_int(high_bits / 8, file);
      if ((low_bits != 0 && high_bits != 0 && low_bits == high_bits + 1) ||
          (low_bits == 32 && high_bits == 0 && high == 0x7fffffff))
        return signed_int(low_bits / 8, file);
      return stabs_bad_type(p, file);
    }
    if (self && low == 0 && high == 0)
      return type_create_basic(TYPE_CODE_VOID, 1, 0, nullptr, file);
    if (high == 0 && low > 0) {
      type_node *flt = type_create_basic(TYPE_CODE_FLT, int(low), 0, nullptr, file);
      if (!self)
        return flt;
      type_node *complex = type_create_basic(TYPE_CODE_COMPLEX, int(2 * low), 0, nullptr, file);
      complex->core->target_type = flt;
      return complex;
    }
    if (low == 0 && high == -1)
      return unsigned_int(int_width(), file);
    if (self && low == 0 && high == 127)
      return type_create_basic(TYPE_CODE_INT, 1, TYPE_FLAG_NOSIGN, nullptr, file);
    if (low == 0) {
      if (high < 0)
        return unsigned_int(int(-high), file);
      long bits = high;
      int n = 0;
      while ((bits & 0xff) == 0xff) {
        n++;
        bits >>= 8;
      }
      if (bits == 0 && (n & (n - 1)) == 0)
        return unsigned_int(n, file);
    } else if (high == 0 && low < 0 &&
               (self || low == -(brixarch_long_long_bit(current_brixarch) / 8))) {
      return signed_int(int(-low), file);
    } else if (low == -high - 1) {
      if (high == 0x7f)
        return signed_int(1, file);
      if (high == 0x7fff)
        return signed_int(2, file);
      if (high == 0x7fffffff)
        return signed_int(4, file);
    }
    if (self) {
      index_type = builtin_type_int;
    } else {
      type_node **slot = stabs_type_slot(base);
      index_type = slot != nullptr ? *slot : nullptr;
      if (index_type == nullptr) {
        report_complaint(symbol_read_complaints, "base type %d of range type is not defined",
                         base[1]);
        if (range_index_type == nullptr)
          range_index_type = type_create_basic(TYPE_CODE_INT, int_width(), 0,
                                               "range type index type", nullptr);
        index_type = range_index_type;
      }
    }
  }
  return type_make_range(nullptr, index_type, low, high);
}

// Descriptor 'b': 's'|'u' ['c'|'b'] width ';' offset ';' bits [';'].
type_node *read_sun_builtin(const char **p, objfile *file) {
  bool is_unsigned;
  if (**p == 's')
    is_unsigned = false;
  else if (**p == 'u')
    is_unsigned = true;
  else
    return stabs_bad_type(p, file);
  ++*p;
  bool boolean = false;
  if (**p == 'c')
    ++*p;
  else if (**p == 'b') {
    boolean = true;
    ++*p;
  }
  int bits;
  stabs_parse_number(p, ';', &bits);
  if (bits != 0)
    return stabs_bad_type(p, file);
  stabs_parse_number(p, ';', &bits);
  if (bits != 0)
    return stabs_bad_type(p, file);
  long size = stabs_parse_number(p, 0, &bits);
  if (bits != 0)
    return stabs_bad_type(p, file);
  if (**p == ';')
    ++*p;
  if (size == 0)
    return type_create_basic(TYPE_CODE_VOID, 1, 0, nullptr, file);
  return type_create_basic(boolean ? TYPE_CODE_BOOL : TYPE_CODE_INT, int(size / 8),
                           is_unsigned ? TYPE_FLAG_UNSIGNED : 0, nullptr, file);
}

// Descriptor 'R': format ';' bytes ';'.
type_node *read_sun_float(const char **p, objfile *file) {
  int bits;
  long format = stabs_parse_number(p, ';', &bits);
  if (bits != 0)
    return stabs_bad_type(p, file);
  long bytes = stabs_parse_number(p, ';', &bits);
  if (bits != 0)
    return stabs_bad_type(p, file);
  if (format == 3 || format == 4 || format == 5) {
    type_node *complex = type_create_basic(TYPE_CODE_COMPLEX, int(bytes), 0, nullptr, file);
    complex->core->target_type = type_create_basic(TYPE_CODE_FLT, int(bytes / 2), 0, nullptr, file);
    return complex;
  }
  return type_create_basic(TYPE_CODE_FLT, int(bytes), 0, nullptr, file);
}

// Descriptor 'g': return type, argument types up to '#'.
type_node *read_prototyped_function(const char **p, const char *descriptor, const int numbers[2],
                                    objfile *file) {
  type_node *return_type = parse_type_at_depth(p, file);
  type_node *func = store(numbers, type_make_function(return_type, nullptr));
  std::vector<type_node *> args;
  while (**p != '\0' && **p != '#') {
    // A type that reads nothing is malformed; stop rather than loop.
    const char *before = *p;
    args.push_back(parse_type_at_depth(p, file));
    if (*p == before)
      return stabs_bad_type(p, file);
  }
  if (**p == '#')
    ++*p;
  else
    report_complaint(symbol_read_complaints,
                     "Prototyped function type didn't end arguments with `#':\n%s", descriptor);
  if (args.size() == 1 && type_code_of(args[0]) == TYPE_CODE_VOID)
    args.clear();
  func->core->nfields = short(args.size());
  func->core->fields = static_cast<type_field_entry *>(
      type_owner_alloc(file, sizeof(type_field_entry) * (args.size() + 1)));
  for (std::size_t i = 0; i < args.size(); ++i)
    func->core->fields[i].type = args[i];
  func->core->flags |= TYPE_FLAG_PROTOTYPED;
  return func;
}

type_node *read_method(const char **p, const int numbers[2], objfile *file) {
  if (**p == '#') {
    ++*p;
    type_node *return_type = parse_type_at_depth(p, file);
    if (**p != ';')
      report_complaint(symbol_read_complaints,
                       "invalid (minimal) member type data format at symtab pos %d.", stabs_symnum);
    else
      ++*p;
    return store(numbers, type_make_method_stub(return_type));
  }
  type_node *domain = parse_type_at_depth(p, file);
  if (**p != ',')
    return stabs_bad_type(p, file);
  ++*p;
  type_node *return_type = parse_type_at_depth(p, file);
  int count, varargs;
  type_field_entry *args = stabs_parse_arg_list(p, ';', file, &count, &varargs);
  if (args == nullptr)
    return stabs_error_type();
  type_node *node = defining_node(numbers, file);
  type_field_entry *kept = static_cast<type_field_entry *>(
      type_owner_alloc(file, sizeof(type_field_entry) * std::size_t(count + 1)));
  std::memcpy(kept, args, sizeof(type_field_entry) * std::size_t(count));
  checked_free(args);
  type_init_as_method(node, domain, return_type, kept, count, varargs);
  return node;
}

type_node *dispatch(const char **p, int descriptor, const int numbers[2], type_attributes &attrs,
                    objfile *file) {
  const char *descriptor_text = *p - 1;
  switch (descriptor) {
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8':
    case '9': case '(': case '-': {
      --*p;
      int other[2];
      bool same = peek_type_number(*p, other) && other[0] == numbers[0] && other[1] == numbers[1];
      type_node *node = defining_node(numbers, file);
      node->core->code = TYPE_CODE_TYPEDEF;
      type_node *target = parse_type_at_depth(p, file);
      if (same || target == node) {
        type_reset_core(node);
        node->core->objfile = file;
        node->core->code = TYPE_CODE_VOID;
        node->length = 1;
        return node;
      }
      if ((attrs.size_bits != -1 || attrs.is_string) && replace_core(node, target)) {
        node->core->name = nullptr;
        node->core->tagname = nullptr;
        return node;
      }
      node->core->flags |= TYPE_FLAG_TARGET_STUB;
      node->core->target_type = target;
      return node;
    }
    case '*': {
      type_node *target = parse_type_at_depth(p, file);
      return type_make_pointer(target, derived_slot(numbers, file));
    }
    case '&': {
      type_node *target = parse_type_at_depth(p, file);
      return type_make_reference(target, derived_slot(numbers, file));
    }
    case 'f': {
      type_node *target = parse_type_at_depth(p, file);
      return type_make_function(target, derived_slot(numbers, file));
    }
    case 'g':
      return read_prototyped_function(p, descriptor_text, numbers, file);
    case 'k': {
      type_node *target = parse_type_at_depth(p, file);
      type_node **slot = cv_slot(numbers, target, file);
      return make_cv_type(1, (target->instance_flags & TYPE_FLAG_VOLATILE) != 0, target, slot);
    }
    case 'B': {
      type_node *target = parse_type_at_depth(p, file);
      type_node **slot = cv_slot(numbers, target, file);
      return make_cv_type((target->instance_flags & TYPE_FLAG_CONST) != 0, 1, target, slot);
    }
    case '@': {
      if (std::isdigit(static_cast<unsigned char>(**p)) || **p == '(' || **p == '-') {
        type_node *domain = parse_type_at_depth(p, file);
        if (**p != ',')
          return stabs_bad_type(p, file);
        ++*p;
        type_node *member = parse_type_at_depth(p, file);
        type_node *node = defining_node(numbers, file);
        type_init_as_member(node, domain, member);
        return node;
      }
      // A type attribute, then the real descriptor.
      const char *semi = std::strchr(*p, ';');
      if (semi == nullptr)
        return stabs_bad_type(p, file);
      if (**p == 's') {
        const char *q = *p + 1;
        int bits;
        long size = stabs_parse_number(&q, ';', &bits);
        attrs.size_bits = bits == 0 && size >= 1 ? int(size) : -1;
      } else if (**p == 'S') {
        attrs.is_string = true;
      } else if (**p == 'V') {
        attrs.is_vector = true;
      }
      *p = semi + 1;
      if (**p == '\0' || nesting >= STABS_MAX_TYPE_NESTING)
        return stabs_bad_type(p, file);
      int next = *(*p)++;
      ++nesting;
      type_node *type = dispatch(p, next, numbers, attrs, file);
      --nesting;
      return type;
    }
    case '#':
      return read_method(p, numbers, file);
    case 'a': {
      type_node *node = defining_node(numbers, file);
      type_node *array = read_array(p, node, file);
      if (type_code_of(array) == TYPE_CODE_ERROR)
        return array;
      if (attrs.is_string)
        array->core->code = TYPE_CODE_STRING;
      if (attrs.is_vector)
        array->core->flags |= TYPE_FLAG_VECTOR;
      return array;
    }
    case 'S': {
      type_node *element = parse_type_at_depth(p, file);
      type_node *node = numbers[0] == -1 && numbers[1] == -1 ? nullptr : defining_node(numbers, file);
      type_node *set = type_make_set(node, element);
      if (attrs.is_string)
        set->core->code = TYPE_CODE_BITSTRING;
      return store(numbers, set);
    }
    case 'e':
      return read_enum(p, defining_node(numbers, file), file);
    case 'r':
      return store(numbers, read_range(p, numbers, file));
    case 'b':
      return store(numbers, read_sun_builtin(p, file));
    case 'R':
      return store(numbers, read_sun_float(p, file));
    case 's':
    case 'u':
      return stabs_parse_struct(p, defining_node(numbers, file),
                                descriptor == 's' ? TYPE_CODE_STRUCT : TYPE_CODE_UNION, file);
    case 'x':
      return read_cross_reference(p, numbers, file);
    default:
      --*p;
      return stabs_error_type();
  }
}

type_node *parse_type_at_depth(const char **p, objfile *file) {
  if (nesting >= STABS_MAX_TYPE_NESTING)
    return stabs_bad_type(p, file);
  ++nesting;
  struct leave {
    ~leave() { --nesting; }
  } guard;

  int numbers[2] = {-1, -1};
  int descriptor;
  if (std::isdigit(static_cast<unsigned char>(**p)) || **p == '(' || **p == '-') {
    if (stabs_parse_type_number(p, numbers) != 0)
      return stabs_bad_type(p, file);
    if (**p != '=')
      return numbered(numbers, file);
    ++*p;
  }
  if (**p == '\0')
    return stabs_bad_type(p, file);
  descriptor = *(*p)++;
  type_attributes attrs;
  type_node *type = dispatch(p, descriptor, numbers, attrs, file);
  // The size attribute fits the type to this file; a type the debugger
  // shares (a builtin number's) is left as every file sees it.
  if (attrs.size_bits != -1 && type_code_of(type) != TYPE_CODE_ERROR && type->core->objfile == file)
    type->length = unsigned((attrs.size_bits + 7) / 8);
  // A definition whose target leads back to itself ("2=*2", or two numbers
  // defined through each other) would send every walk along targets round
  // for ever: the loop is cut here, at the type being defined.
  if (type->core->target_type != nullptr && type_target_loops(type)) {
    report_complaint(symbol_read_complaints, "type refers to itself at symtab pos %d.",
                     stabs_symnum);
    type->core->target_type = stabs_error_type();
  }
  return type;
}

}  // namespace

type_node *stabs_error_type() {
  if (error_type == nullptr)
    error_type = type_create_basic(TYPE_CODE_ERROR, 0, 0, "<unknown type>", nullptr);
  return error_type;
}

type_node *stabs_bad_type(const char **p, objfile *file) {
  report_complaint(symbol_read_complaints, "couldn't parse type; debugger out of date?");
  skip_to_end(p, file);
  return stabs_error_type();
}

long stabs_parse_number(const char **pp, int end, int *bits) {
  const char *p = *pp;
  int sign = 1;
  if (*p == '-') {
    sign = -1;
    ++p;
  }
  int radix = 10;
  if (*p == '0') {
    radix = 8;
    ++p;
  }
  long value = 0;
  bool overflow = false;
  int octal_bits = 0;
  const long limit = 0x7fffffffL / radix;
  while (*p >= '0' && *p < '0' + radix) {
    int digit = *p - '0';
    if (value <= limit)
      value = value * radix + digit;
    else
      overflow = true;
    if (radix == 8) {
      if (octal_bits == 0) {
        if (digit != 0)
          octal_bits = digit == 1 ? 1 : digit <= 3 ? 2 : 3;
      } else {
        octal_bits += 3;
      }
    }
    ++p;
  }
  if (end != 0) {
    if (*p == end)
      ++p;
    else if (*p != '\0') {
      *bits = -1;
      return 0;
    }
  }
  *pp = p;
  if (!overflow) {
    *bits = 0;
    return value * sign;
  }
  if (radix == 8) {
    *bits = octal_bits + (sign == -1 ? 1 : 0);
    return 0;
  }
  *bits = -1;
  return 0;
}

int stabs_parse_type_number(const char **p, int numbers[2]) {
  int bits;
  if (**p == '(') {
    ++*p;
    numbers[0] = int(stabs_parse_number(p, ',', &bits));
    if (bits != 0)
      return -1;
    numbers[1] = int(stabs_parse_number(p, ')', &bits));
    if (bits != 0)
      return -1;
  } else {
    numbers[0] = 0;
    numbers[1] = int(stabs_parse_number(p, 0, &bits));
    if (bits != 0)
      return -1;
  }
  return 0;
}

type_node **stabs_type_slot(const int numbers[2]) {
  int filenum = numbers[0], index = numbers[1];
  if (filenum == -1)
    return nullptr;
  if (filenum < 0 || filenum >= stabs_n_this_object_header_files) {
    report_complaint(symbol_read_complaints,
                     "Invalid symbol data: type number (%d,%d) out of range at symtab pos %d.",
                     filenum, index, stabs_symnum);
    return fresh_error_slot();
  }
  if (filenum == 0) {
    if (index < 0) {
      static type_node *slot;
      slot = builtin_negative(index, nullptr);
      return &slot;
    }
    if (!grow_vector(&file_types, &file_types_length, index, 160)) {
      report_complaint(symbol_read_complaints,
                       "Invalid symbol data: type number (%d,%d) out of range at symtab pos %d.",
                       filenum, index, stabs_symnum);
      return fresh_error_slot();
    }
    return &file_types[index];
  }
  int real = stabs_this_object_header_files[filenum];
  objfile *current = stabs_current_objfile;
  stabs_objfile_info *info = current != nullptr ? stabs_info(current) : nullptr;
  if (info == nullptr || real < 0 || real >= info->n_header_files) {
    report_warning("BRIX internal error: bad real_filenum");
    return fresh_error_slot();
  }
  stabs_header_file &header = info->header_files[real];
  if (index < 0 || !grow_vector(&header.vector, &header.length, index, 10)) {
    report_complaint(symbol_read_complaints,
                     "Invalid symbol data: type number (%d,%d) out of range at symtab pos %d.",
                     filenum, index, stabs_symnum);
    return fresh_error_slot();
  }
  return &header.vector[index];
}

type_node *stabs_type_at(const int numbers[2], objfile *file) {
  if (numbers[0] == -1 && numbers[1] == -1)
    return type_allocate(file);
  type_node **slot = stabs_type_slot(numbers);
  if (*slot == nullptr)
    *slot = type_allocate(file);
  return *slot;
}

type_node *stabs_parse_type(const char **p, objfile *file) {
  return parse_type_at_depth(p, file);
}

void stabs_defer_stub_type(type_node *type) {
  if (undefined_types.capacity() == 0)
    undefined_types.reserve(20);
  undefined_types.push_back(type);
}

void cleanup_undefined_types() {
  for (type_node *type : undefined_types) {
    int code = type_code_of(type);
    if (code != TYPE_CODE_STRUCT && code != TYPE_CODE_UNION && code != TYPE_CODE_ENUM) {
      report_complaint(symbol_read_complaints,
                       "BRIX internal error.  cleanup_undefined_types with bad type %d.", code);
      continue;
    }
    if (!type_is_stub(type))
      continue;
    const char *name = type->core->tagname;
    if (name == nullptr) {
      report_complaint(symbol_read_complaints, "need a type name");
      continue;
    }
    if (symbol *sym = struct_typedef(name, code, type))
      replace_core(type, sym->type);
  }
  undefined_types.clear();
}

void stabs_init_undefined_types() { undefined_types.reserve(20); }

type_field_entry *stabs_parse_arg_list(const char **p, int end, objfile *file, int *count,
                                       int *varargs) {
  std::vector<type_node *> types;
  while (**p != end) {
    if (**p != ',')
      return nullptr;
    ++*p;
    if (**p == '\\' || (**p == '?' && (*p)[1] == '\0')) {
      const char *next = stabs_next_symbol_text != nullptr ? stabs_next_symbol_text(file) : nullptr;
      *p = next != nullptr ? next : "";
    }
    if (types.size() >= STABS_MAX_METHOD_ARGS)
      return nullptr;
    types.push_back(parse_type_at_depth(p, file));
  }
  ++*p;
  // No type at all cannot tell whether the list has varargs.
  if (types.empty())
    return nullptr;
  if (type_code_of(types.back()) == TYPE_CODE_VOID) {
    *varargs = 0;
    types.pop_back();
  } else {
    *varargs = 1;
  }
  auto *fields = static_cast<type_field_entry *>(
      checked_calloc(types.size() + 1, sizeof(type_field_entry)));
  for (std::size_t i = 0; i < types.size(); ++i)
    fields[i].type = types[i];
  *count = int(types.size());
  return fields;
}

void stabs_note_struct_typedef(symbol *sym) {
  static std::uintptr_t order;
  // The order of definition, for the newest-first rule of the lookups.
  sym->reader_word = reinterpret_cast<void *>(++order);
  struct_typedefs.emplace(std::string_view(sym->ginfo.name), sym);
}

void stabs_types_end_file() {
  struct_typedefs.clear();
  // Stubs a read left behind when an error ended it belong to that file.
  undefined_types.clear();
  checked_free(file_types);
  file_types = nullptr;
  file_types_length = 0;
}
