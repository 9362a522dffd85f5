// Struct and union types of stabs with their C++ parts (base classes,
// members with visibility, static members, member functions and the vtable
// pointer), and the old-style demangler that rebuilds a stub method's
// argument types from its mangled name.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "libtesk/demangle.h"
#include "morvane/stabs.h"
#include "morvane/tools.h"

namespace {

// Takes any char, negative ones too, and does not depend on the locale, unlike std::isdigit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Steps over one character unless the text has ended there.
void step(const char **pp) {
  if (**pp != '\0') ++*pp;
}

// Reads the optional list "!count,bases". In "!1,020,(0,5);" there is one base: 0 for not virtual,
// 2 for public, bit position 0, then its type. Text without the '!' has no bases and is left
// untouched.
bool parse_base_classes(debug_store *store, stab_read_state *state, const char **pp,
                        std::vector<debug_base_record *> &bases) {
  if (**pp != '!') return true;
  ++*pp;
  jorb_vma count = stab_parse_number(state, pp, nullptr);
  if (**pp != ',') return stab_bad(state);
  ++*pp;
  // The count comes from the input, but a wrong one cannot run on: each round must find its ','
  // and ';' or the function returns false.
  for (jorb_vma i = 0; i < count; i++) {
    bool is_virtual = false;
    switch (**pp) {
      case '0': break;
      case '1': is_virtual = true; break;
      // An unknown character only warns and keeps the default, here not virtual and below public.
      // It is still stepped over, so the fields after it stay in place.
      default: stab_warn(state, "unknown virtual character for baseclass"); break;
    }
    step(pp);
    debug_visibility visibility = DEBUG_VIS_PUBLIC;
    switch (**pp) {
      case '0': visibility = DEBUG_VIS_PRIVATE; break;
      case '1': visibility = DEBUG_VIS_PROTECTED; break;
      case '2': visibility = DEBUG_VIS_PUBLIC; break;
      default: stab_warn(state, "unknown visibility character for baseclass"); break;
    }
    step(pp);
    jorb_vma bitpos = stab_parse_number(state, pp, nullptr);
    if (**pp != ',') return stab_bad(state);
    ++*pp;
    debug_type type = stab_parse_type(store, state, nullptr, pp, nullptr);
    if (type == nullptr) return false;
    bases.push_back(debug_new_base_class(store, type, bitpos, is_virtual, visibility));
    if (**pp != ';') return false;
    ++*pp;
  }
  return true;
}

// Reads the compiler's own fields, whose '$' or '.' the caller has stepped over.
// "vf(0,1):(0,2),0;" is a vtable pointer, and a 'b' in place of the 'f' a virtual base pointer.
// The result is a private field with a bit size of 0.
debug_field_record *parse_field_abbrev(debug_store *store, stab_read_state *state, const char **pp) {
  // The comma calls stab_bad for its report and then gives the null that means failure to the
  // caller.
  if (**pp != 'v') return stab_bad(state), nullptr;
  ++*pp;
  const char kind = **pp;
  step(pp);
  // Must be read for both kinds to reach the ':' after it, though only 'b' uses it, for the name
  // of the base.
  debug_type context = stab_parse_type(store, state, nullptr, pp, nullptr);
  if (context == nullptr) return nullptr;
  if (**pp != ':') return stab_bad(state), nullptr;
  ++*pp;
  debug_type type = stab_parse_type(store, state, nullptr, pp, nullptr);
  if (type == nullptr) return nullptr;
  if (**pp != ',') return stab_bad(state), nullptr;
  ++*pp;
  jorb_vma bitpos = stab_parse_number(state, pp, nullptr);
  if (**pp != ';') return stab_bad(state), nullptr;
  ++*pp;

  const char *name;
  if (kind == 'f') {
    name = "_vptr$";
  } else if (kind == 'b') {
    const char *base = debug_type_name_of(store, context);
    if (base == nullptr) {
      stab_warn(state, "unnamed $vb type");
      base = "FOO";
    }
    // For a base named A the field is called _vb$A. The text is built in a local string, so it has
    // to be saved in the store before that string goes.
    std::string n = std::string("_vb$") + base;
    name = stab_save_string(store, n.data(), n.size());
  } else {
    stab_warn(state, "unrecognized C++ abbreviation");
    name = "INVALID_CPLUSPLUS_ABBREV";
  }
  return debug_new_field(store, name, type, bitpos, 0, DEBUG_VIS_PRIVATE);
}

// Reads "name:type,bitpos,bitsize;", where a '/' and a digit before the type give the visibility.
// "x:/0(0,1),32,32;" is a private x of 32 bits at bit 32. COLON must be the ':' that ends the name
// at *pp.
debug_field_record *parse_one_field(debug_store *store, stab_read_state *state, const char **pp,
                                    const char *colon, bool *statics) {
  const char *name = stab_save_string(store, *pp, static_cast<std::size_t>(colon - *pp));
  *pp = colon + 1;
  debug_visibility visibility = DEBUG_VIS_PUBLIC;
  if (**pp == '/') {
    ++*pp;
    switch (**pp) {
      case '0': visibility = DEBUG_VIS_PRIVATE; break;
      case '1': visibility = DEBUG_VIS_PROTECTED; break;
      case '2': visibility = DEBUG_VIS_PUBLIC; break;
      default: stab_warn(state, "unknown visibility character for field"); break;
    }
    step(pp);
  }
  debug_type type = stab_parse_type(store, state, nullptr, pp, nullptr);
  if (type == nullptr) return nullptr;
  // A ':' where the ',' of a bit position would stand makes this a static member, which has no
  // position: the text up to ';' is the name of the symbol that holds it.
  if (**pp == ':') {
    ++*pp;
    const char *end = std::strchr(*pp, ';');
    if (end == nullptr) return stab_bad(state), nullptr;
    const char *physname = stab_save_string(store, *pp, static_cast<std::size_t>(end - *pp));
    *pp = end + 1;
    *statics = true;
    return debug_new_static_member(store, name, type, physname, visibility);
  }
  if (**pp != ',') return stab_bad(state), nullptr;
  ++*pp;
  jorb_vma bitpos = stab_parse_number(state, pp, nullptr);
  if (**pp != ',') return stab_bad(state), nullptr;
  ++*pp;
  jorb_vma bitsize = stab_parse_number(state, pp, nullptr);
  if (**pp != ';') return stab_bad(state), nullptr;
  ++*pp;
  // A field with neither a position nor a size overrides whatever visibility was written. A field
  // at position 0 that has a size, such as the first one of a struct, keeps its own.
  if (bitpos == 0 && bitsize == 0) visibility = DEBUG_VIS_IGNORE;
  return debug_new_field(store, name, type, bitpos, bitsize, visibility);
}

// Ends at the ';' that closes the list or, without taking any text, at the first method, whose
// name is followed by '::'.
bool parse_fields(debug_store *store, stab_read_state *state, const char **pp, std::vector<debug_field_record *> &fields,
                  bool *statics) {
  while (**pp != ';' && **pp != '\0') {
    const char *p = *pp;
    // A '$' or '.' followed by an underscore begins an ordinary field name and goes on to
    // parse_one_field.
    if ((*p == '$' || *p == '.') && p[1] != '_') {
      ++*pp;
      debug_field_record *f = parse_field_abbrev(store, state, pp);
      if (f == nullptr) return false;
      fields.push_back(f);
      continue;
    }
    const char *colon = std::strchr(p, ':');
    if (colon == nullptr) return stab_bad(state);
    // Leaves *pp at the start of the name, where parse_methods expects it.
    if (colon[1] == ':') break;
    debug_field_record *f = parse_one_field(store, state, pp, colon, statics);
    if (f == nullptr) return false;
    fields.push_back(f);
  }
  return true;
}

// The physical name and full type of a stub method from its mangled
// argument text ARGS.
bool method_arg_types(debug_store *store, stab_read_state *state, debug_type class_type, const char *method_name,
                      const char *tag, debug_type return_type, const char *args, bool constp, bool volatilep,
                      const char **physname, debug_type *type) {
  // A constructor or destructor has its whole mangled name in ARGS already, as in __3Fooi or
  // _$_3Foo. Of any other method ARGS holds the arguments alone, and the name has to be put
  // together.
  const bool full_constructor =
      (args[0] == '_' && args[1] == '_' && (is_digit(args[2]) || args[2] == 'Q' || args[2] == 't')) ||
      std::strncmp(args, "__ct", 4) == 0;
  // A method named like its class is a constructor too, even when ARGS holds the arguments only;
  // its name is then left out of the one built below.
  const bool constructor = full_constructor || (tag != nullptr && std::strcmp(method_name, tag) == 0);
  const bool destructor =
      (args[0] == '_' && (args[1] == '$' || args[1] == '.') && args[2] == '_') || std::strncmp(args, "__dt", 4) == 0;

  std::size_t name_length = 0;
  if (destructor || full_constructor) {
    *physname = args;
  } else {
    std::string built;
    if (!constructor) {
      if (std::strncmp(method_name, "op$", 3) == 0 || std::strncmp(method_name, "op.", 3) == 0) {
        // An operator spelled out after op$ or op. is turned into its mangled code; one without a
        // code cannot be named, and the method fails.
        const char *op = libtesk::cxxdem_text_to_opname(method_name + 3, 0);
        if (op == nullptr) {
          std::fprintf(stderr, tool_text("No mangling for \"%s\"\n"), method_name);
          return false;
        }
        built.assign(method_name, 3);
        built += op;
      } else {
        built = method_name;
      }
    }
    // Marks where the separator starts, so that the demangler need not search for it. It stays 0
    // for a constructor and for a name taken whole from ARGS, and 0 makes the demangler search.
    name_length = built.size();
    // A const method get of class Foo with arguments "i" becomes get__C3Fooi, with a name length
    // of 3; a constructor of Foo with the same arguments becomes __3Fooi.
    built += "__";
    if (constp) built += 'C';
    if (volatilep) built += 'V';
    // A tag with template arguments, such as Foo<int>, cannot be written as a length and a name,
    // so it is left out, as is a missing tag.
    if (tag != nullptr && std::strchr(tag, '<') == nullptr) {
      built += std::to_string(std::strlen(tag));
      built += tag;
    }
    built += args;
    *physname = stab_save_string(store, built.data(), built.size());
  }

  // Nothing to demangle, and stab_demangle_arg_types treats an empty list as an error, so this
  // case has to be settled first.
  if (*args == '\0' || destructor) {
    // The list must not be null even though it holds no arguments: a method type with null
    // arg_types is what parse_methods takes for a stub.
    auto *none = static_cast<debug_type *>(debug_alloc(store, sizeof(debug_type)));
    *type = debug_new_method_type(store, return_type, class_type, none, false);
    return *type != nullptr;
  }
  bool varargs = false;
  // Works on the full name, not on ARGS, because back references count the class as well.
  debug_type *arg_types = stab_demangle_arg_types(store, state, *physname, &varargs, name_length);
  if (arg_types == nullptr) return false;
  *type = debug_new_method_type(store, return_type, class_type, arg_types, varargs);
  return *type != nullptr;
}

// Reads each method as "name::" and its overloads, up to a ';'. In "get::(0,20):i;2A.;;" the one
// overload has type (0,20) and text "i", is public (2), neither const nor volatile (A) and not
// virtual (the dot). The first of the last two ';' ends the overloads, the second the list.
bool parse_methods(debug_store *store, stab_read_state *state, const char *tag, const char **pp,
                   const int *typenums, std::vector<debug_method_record *> &methods) {
  while (**pp != ';' && **pp != '\0') {
    const char *colon = std::strchr(*pp, ':');
    if (colon == nullptr || colon[1] != ':') break;
    const char *name;
    // An operator's name may itself hold colons, so it stands after the '::' and ends at a dot:
    // "op$::+=." gives the name "+=".
    if (std::strncmp(*pp, "op$", 3) == 0) {
      const char *start = colon + 2;
      const char *dot = std::strchr(start, '.');
      if (dot == nullptr) return stab_bad(state);
      name = stab_save_string(store, start, static_cast<std::size_t>(dot - start));
      *pp = dot + 1;
    } else {
      name = stab_save_string(store, *pp, static_cast<std::size_t>(colon - *pp));
      *pp = colon + 2;
    }

    std::vector<debug_variant_record *> variants;
    debug_type look_ahead = nullptr;
    while (**pp != ';' && **pp != '\0') {
      debug_type type;
      // The last round may already have read this overload's type, together with the ':' after it,
      // so neither is looked for again.
      if (look_ahead != nullptr) {
        type = look_ahead;
        look_ahead = nullptr;
      } else {
        type = stab_parse_type(store, state, nullptr, pp, nullptr);
        if (type == nullptr) return false;
        if (**pp != ':') return stab_bad(state);
        ++*pp;
      }
      const char *end = std::strchr(*pp, ';');
      if (end == nullptr) return stab_bad(state);
      const char *args = stab_save_string(store, *pp, static_cast<std::size_t>(end - *pp));
      *pp = end + 1;
      debug_type real = debug_get_real_type(store, type);
      // A method type without an argument list is a stub: ARGS then holds mangled arguments, from
      // which the type is completed below. Otherwise ARGS is already the physical name.
      bool stub = real != nullptr && real->kind == DEBUG_KIND_METHOD && real->u.method->arg_types == nullptr;

      debug_visibility visibility = DEBUG_VIS_PUBLIC;
      // Any other character counts as public, without a warning.
      if (**pp == '0')
        visibility = DEBUG_VIS_PRIVATE;
      else if (**pp == '1')
        visibility = DEBUG_VIS_PROTECTED;
      step(pp);

      bool constp = false, volatilep = false;
      switch (**pp) {
        case 'A': ++*pp; break;
        case 'B': constp = true; ++*pp; break;
        case 'C': volatilep = true; ++*pp; break;
        case 'D': constp = volatilep = true; ++*pp; break;
        // These belong to the next field, the kind of the method, so they are left in place: the
        // const and volatile letter was omitted.
        case '*':
        case '?':
        case '.':
          break;
        default: stab_warn(state, "const/volatile indicator missing"); break;
      }

      jorb_vma voffset = 0;
      debug_type context = nullptr;
      bool is_static = false;
      switch (**pp) {
        case '*': {
          ++*pp;
          // The mask drops every bit from bit 31 up, so 0x80000003 is read as offset 3.
          voffset = stab_parse_number(state, pp, nullptr) & 0x7fffffff;
          if (**pp != ';') return stab_bad(state);
          ++*pp;
          // What follows the offset is told apart by the character after it: a ';' at once means
          // nothing more, a type and ';' the class that introduced the method, a type and ':' the
          // start of the next overload.
          if (**pp == ';') break;
          debug_type t = stab_parse_type(store, state, nullptr, pp, nullptr);
          if (t == nullptr) return false;
          if (**pp == ':') {
            // The type is kept for the next round, as its text has now been passed.
            look_ahead = t;
            ++*pp;
          } else if (**pp == ';') {
            context = t;
            ++*pp;
          } else {
            return stab_bad(state);
          }
          break;
        }
        case '?':
          ++*pp;
          is_static = true;
          // For a static method ARGS is the physical name only if it begins with the method's
          // name, as create__3Foo does for create. Otherwise it is mangled argument text, and the
          // method is treated as a stub.
          if (std::strncmp(args, name, std::strlen(name)) != 0) stub = true;
          break;
        case '.':
          ++*pp;
          break;
        default:
          stab_warn(state, "member function type missing");
          break;
      }

      const char *physname = args;
      if (stub) {
        debug_type class_type = stab_lookup_type(store, state, typenums);
        debug_type return_type = real != nullptr && real->kind == DEBUG_KIND_METHOD ? real->u.method->return_type : nullptr;
        // Completing a stub needs a return type, which only a method type gives; a static method
        // marked above whose type is of another kind ends here.
        if (return_type == nullptr) return stab_bad(state);
        if (!method_arg_types(store, state, class_type, name, tag, return_type, args, constp, volatilep, &physname,
                              &type))
          return false;
      }
      // Only the non-static form takes the vtable offset and the context; for a method that is not
      // virtual they are 0 and null.
      variants.push_back(is_static ? debug_new_static_method_variant(store, physname, type, visibility, constp, volatilep)
                                   : debug_new_method_variant(store, physname, type, visibility, constp, volatilep,
                                                              voffset, context));
    }
    // Closes the overloads of this method; the loop then sees either the next name or the ';' that
    // ends all methods.
    if (**pp == ';') ++*pp;
    methods.push_back(debug_new_method(store, name, debug_save_array(store, variants)));
  }
  return true;
}

// Reads the optional end "~%type;", which tells where the vtable pointer lives. If the type number
// is the struct's own, the pointer is its own and no base is set; otherwise VPTRBASE is the class
// that holds it.
bool parse_vtable_field(debug_store *store, stab_read_state *state, const char **pp, const int *typenums,
                        debug_type *vptrbase, bool *ownvptr) {
  if (**pp == ';') ++*pp;
  if (**pp != '~') return true;
  ++*pp;
  if (**pp == '=' || **pp == '+' || **pp == '-') ++*pp;
  if (**pp != '%') return true;
  ++*pp;
  const char *start = *pp;
  // Read as a bare number first, because the struct being parsed is not finished and is recognized
  // by its number alone.
  int vtypenums[2];
  if (!stab_parse_type_number(state, pp, vtypenums)) return false;
  if (vtypenums[0] == typenums[0] && vtypenums[1] == typenums[1]) {
    *ownvptr = true;
  } else {
    *pp = start;
    *vptrbase = stab_parse_type(store, state, nullptr, pp, nullptr);
    if (*vptrbase == nullptr) return false;
  }
  const char *end = std::strchr(*pp, ';');
  // A missing ';' is forgiven when the struct has its own pointer; *pp then stays after the type
  // number.
  if (end == nullptr) return *ownvptr ? true : stab_bad(state);
  *pp = end + 1;
  return true;
}

}  // namespace

// The parts stand in a fixed order, and each helper leaves *pp where the next one starts, so the
// calls cannot be reordered. Any failure gives null for the whole type.
debug_type stab_parse_struct(debug_store *store, stab_read_state *state, const char *name, const char **pp,
                             bool structp, const int *typenums) {
  jorb_vma size = stab_parse_number(state, pp, nullptr);
  std::vector<debug_base_record *> bases;
  std::vector<debug_field_record *> fields;
  std::vector<debug_method_record *> methods;
  bool statics = false, ownvptr = false;
  debug_type vptrbase = nullptr;
  if (!parse_base_classes(store, state, pp, bases) || !parse_fields(store, state, pp, fields, &statics) ||
      !parse_methods(store, state, name, pp, typenums, methods) ||
      !parse_vtable_field(store, state, pp, typenums, &vptrbase, &ownvptr))
    return nullptr;
  // Without any C++ part the result is a plain struct or union. Visibility marks on fields alone
  // do not make it a class; a single static member, base, method or vtable pointer does.
  if (!statics && bases.empty() && methods.empty() && vptrbase == nullptr && !ownvptr)
    return debug_new_struct_type(store, structp, size, debug_save_array(store, fields));
  return debug_new_class_type(store, structp, size, debug_save_array(store, fields),
                              bases.empty() ? nullptr : debug_save_array(store, bases),
                              methods.empty() ? nullptr : debug_save_array(store, methods), vptrbase, ownvptr);
}

// ---------------------------------------------------------------------------
// Old-style demangling of a method's argument types.

namespace {

// Keeps the mangled text of an argument rather than its type: a back reference demangles the text
// again. START points into the name being demangled, which must therefore outlive the entry.
struct remembered {
  const char *start;
  std::size_t length;
};

// The state for one mangled name. An index into TYPES is the number a back reference uses, so
// entries must be added in the order they are read and never removed.
struct demangler {
  debug_store *store;
  stab_read_state *state;
  std::vector<remembered> types;
  int depth = 0;
  // Back references can name texts that hold back references in turn, so
  // the work of one name is bounded, not only its nesting.
  long steps = 0;
};

// Returns false so that a bool function can report and fail in one statement; those that give a
// pointer add a comma and nullptr.
bool bad(const char *at) {
  std::fprintf(stderr, tool_text("bad mangled name `%s'\n"), at);
  return false;
}

void remember(demangler &d, const char *start, std::size_t length) { d.types.push_back({start, length}); }

// Decimal digits; 0 when there are none.
unsigned long count(const char **pp) {
  unsigned long n = 0;
  while (is_digit(**pp)) {
    // Stops growing once it has reached nine digits, so it cannot overflow, yet takes all the
    // digits. The callers that read a length then refuse it as longer than the text left.
    if (n < 100000000) n = n * 10 + static_cast<unsigned long>(**pp - '0');
    ++*pp;
  }
  return n;
}

// One digit, or a longer number when a '_' ends it.
bool get_count(const char **pp, unsigned long *n) {
  if (!is_digit(**pp)) return false;
  *n = static_cast<unsigned long>(**pp - '0');
  ++*pp;
  // "12_" gives 12 and takes the underscore; "12" without one gives 1 and leaves the 2 to be read
  // next. That is how N21 can hold two numbers, 2 and 1.
  if (!is_digit(**pp)) return true;
  const char *p = *pp;
  unsigned long whole = *n;
  while (is_digit(*p)) {
    if (whole < 100000000) whole = whole * 10 + static_cast<unsigned long>(*p - '0');
    p++;
  }
  if (*p == '_') {
    *n = whole;
    *pp = p + 1;
  }
  return true;
}

// Types and argument lists contain each other, hence the declarations ahead. In the whole family a
// null PTYPE or ARGS means that the text is only stepped over and checked, with no type handed
// back.
bool demangle_type(demangler &d, const char **pp, debug_type *ptype);
bool demangle_args(demangler &d, const char **pp, std::vector<debug_type> *args, bool *varargs);

debug_type int_index(demangler &d) {
  debug_type t = debug_find_named_type(d.store, "int");
  return t != nullptr ? t : debug_new_int_type(d.store, 4, false);
}

// NAME as a type: a typedef of that name, else a reference to a tag.
debug_type class_by_name(demangler &d, const char *name, std::size_t length, debug_kind_code kind) {
  // The name in the mangled text has a length but no terminator of its own, so the lookup needs a
  // copy.
  const char *copy = stab_save_string(d.store, name, length);
  if (debug_type t = debug_find_named_type(d.store, copy)) return t;
  return stab_tag_ref(d.store, d.state, copy, kind);
}

// Reads a template's name and arguments. In "t4List1Zi" the name has 4 letters and there is 1
// argument, Z for a type, here int. In "t3Buf1i10" the argument is a value: its type i, then 10.
// NAME, if wanted, receives the text as in List<int>.
bool demangle_template(demangler &d, const char **pp, std::string *name) {
  const char *orig = *pp;
  ++*pp;  // 't'
  unsigned long length = count(pp);
  if (length == 0 || length > std::strlen(*pp)) return bad(orig);
  *pp += length;
  unsigned long params;
  if (!get_count(pp, &params)) return bad(orig);
  for (unsigned long i = 0; i < params; i++) {
    if (**pp == 'Z') {
      ++*pp;
      if (!demangle_type(d, pp, nullptr)) return false;
      continue;
    }
    const char *type_start = *pp;
    if (!demangle_type(d, pp, nullptr)) return false;
    // How a value is written depends on its type, so the text of the type is looked at again, past
    // its qualifiers, for the letter that decides.
    const char *code = type_start;
    while (*code != '\0' && std::strchr("CSUVFMO", *code) != nullptr) code++;
    switch (*code) {
      case 'P':
      case 'p':
      case 'R': {
        // The value of a pointer or reference is the name of a symbol, written as a length and
        // that many characters.
        unsigned long n = count(pp);
        if (n > std::strlen(*pp)) return bad(orig);
        *pp += n;
        break;
      }
      case 'c':
        if (**pp == 'm') ++*pp;
        if (count(pp) == 0) return bad(orig);
        break;
      case 'b': {
        unsigned long v = count(pp);
        if (v != 0 && v != 1) return bad(orig);
        break;
      }
      case 'r':
      case 'd':
      case 'f':
        // A floating value is an optional 'm' for minus, digits, then an optional fraction and
        // exponent; m1.5 passes all of these steps. The digits are only stepped over, as the text
        // comes from the demangler below.
        if (**pp == 'm') ++*pp;
        count(pp);
        if (**pp == '.') {
          ++*pp;
          count(pp);
        }
        if (**pp == 'e') {
          ++*pp;
          count(pp);
        }
        break;
      case 'T':
      case 'v':
      case '\0':
        return bad(orig);
      default:
        if (**pp == 'm') ++*pp;
        count(pp);
        break;
    }
  }
  if (name != nullptr) {
    // The library demangles whole function names only, so the template is made the class of an
    // invented function. "t4List1Zi" then comes back as List<int>::NoSuchStrinG..., and what
    // stands before the '::' is the name.
    std::string mangled = "NoSuchStrinG__" + std::string(orig, static_cast<std::size_t>(*pp - orig));
    char *text = libtesk::cxxdem_demangle(mangled.c_str(), libtesk::DEMANGLE_ANSI | libtesk::STYLE_ZUNT);
    if (text == nullptr) return bad(orig);
    const char *end = std::strstr(text, "::NoSuchStrinG");
    if (end == nullptr) {
      std::free(text);
      return bad(orig);
    }
    name->clear();
    for (const char *c = text; c < end; c++) {
      // Spaces are dropped except between two closing brackets, so "Map<int, List<int> >" becomes
      // "Map<int,List<int> >". The result is used to look up a tag, so its spelling matters.
      if (*c == ' ' && !(c > text && c[-1] == '>' && c[1] == '>')) continue;
      *name += *c;
    }
    std::free(text);
  }
  return true;
}

// Reads a nested name, outermost class first: "Q23Foo3Bar" is Foo::Bar. One digit gives the number
// of parts; a longer number stands between underscores, as in Q_12_.
bool demangle_qualified(demangler &d, const char **pp, debug_type *ptype) {
  const char *orig = *pp;
  ++*pp;  // 'Q'
  unsigned long parts;
  if (is_digit(**pp) && **pp != '0') {
    parts = static_cast<unsigned long>(**pp - '0');
    ++*pp;
    if (**pp == '_') ++*pp;
  } else if (**pp == '_') {
    ++*pp;
    if (**pp == '0' || !is_digit(**pp)) return bad(orig);
    parts = count(pp);
    if (**pp != '_') return bad(orig);
    ++*pp;
  } else {
    return bad(orig);
  }

  debug_type context = nullptr;
  for (unsigned long i = 0; i < parts; i++) {
    const bool last = i + 1 == parts;
    // An underscore may stand between the parts and carries no meaning here.
    if (**pp == '_') ++*pp;
    if (**pp == 't') {
      std::string name;
      if (!demangle_template(d, pp, ptype != nullptr ? &name : nullptr)) return false;
      // A template part is looked up by its full text alone, without regard to the class around
      // it.
      if (ptype != nullptr)
        context = stab_tag_ref(d.store, d.state, stab_save_string(d.store, name.data(), name.size()), DEBUG_KIND_CLASS);
      continue;
    }
    unsigned long length = count(pp);
    if (length > std::strlen(*pp)) return bad(orig);
    const char *name = *pp;
    *pp += length;
    if (ptype == nullptr) continue;

    debug_type found = nullptr;
    // A nested class is first looked for among the types of the fields of the class before it.
    // This keeps Foo::Bar apart from another Bar, as long as Foo is already known.
    if (context != nullptr)
      if (debug_field_record **fields = debug_fields_of(d.store, context))
        for (; *fields != nullptr && found == nullptr; fields++) {
          const char *member = debug_type_name_of(d.store, (*fields)->type);
          if (member != nullptr && std::strlen(member) == length && std::strncmp(member, name, length) == 0)
            found = (*fields)->type;
        }
    if (found == nullptr) {
      const char *copy = stab_save_string(d.store, name, length);
      // Only the last part may be a typedef or another named type. The parts before it must be
      // classes, as they contain something, so their tag is referred to as a class; for the last
      // one the kind is left open.
      if (last) found = debug_find_named_type(d.store, copy);
      if (found == nullptr)
        found = stab_tag_ref(d.store, d.state, copy, last ? DEBUG_KIND_ILLEGAL : DEBUG_KIND_CLASS);
    }
    context = found;
  }
  if (ptype != nullptr) *ptype = context;
  return true;
}

bool demangle_fund_type(demangler &d, const char **pp, debug_type *ptype) {
  const char *orig = *pp;
  bool constp = false, volatilep = false, unsignedp = false, signedp = false;
  // Qualifiers may come in any order and number before the type's letter. 'S' makes a difference
  // only for char, where signed char is a type of its own.
  for (;; ++*pp) {
    if (**pp == 'C')
      constp = true;
    else if (**pp == 'U')
      unsignedp = true;
    else if (**pp == 'S')
      signedp = true;
    else if (**pp == 'V')
      volatilep = true;
    else
      break;
  }

  debug_type type = nullptr;
  // A type the debugging information already defines under the name is preferred; a new one with a
  // fixed size is made only when there is none.
  auto named = [&](const char *name) { return debug_find_named_type(d.store, name); };
  const char code = **pp;
  switch (code) {
    case 'v':
      type = named("void");
      if (type == nullptr) type = debug_new_void_type(d.store);
      ++*pp;
      break;
    case 'x':
    case 'l':
    case 'i':
    case 's': {
      const char *u = code == 'x' ? "long long unsigned int" : code == 'l' ? "long unsigned int"
                      : code == 'i' ? "unsigned int" : "short unsigned int";
      const char *n = code == 'x' ? "long long int" : code == 'l' ? "long int" : code == 'i' ? "int" : "short int";
      // Used only for a type made here: 8 bytes for 'x', 2 for 's', 4 for both 'l' and 'i'.
      const unsigned int size = code == 'x' ? 8 : code == 's' ? 2 : 4;
      type = named(unsignedp ? u : n);
      if (type == nullptr) type = debug_new_int_type(d.store, size, unsignedp);
      ++*pp;
      break;
    }
    case 'b':
      type = named("bool");
      if (type == nullptr) type = debug_new_bool_type(d.store, 4);
      ++*pp;
      break;
    case 'c':
      type = named(unsignedp ? "unsigned char" : signedp ? "signed char" : "char");
      if (type == nullptr) type = debug_new_int_type(d.store, 1, unsignedp);
      ++*pp;
      break;
    case 'w':
      type = named("__wchar_t");
      if (type == nullptr) type = debug_new_int_type(d.store, 2, true);
      ++*pp;
      break;
    case 'r':
      type = named("long double");
      if (type == nullptr) type = debug_new_float_type(d.store, 8);
      ++*pp;
      break;
    case 'd':
      type = named("double");
      if (type == nullptr) type = debug_new_float_type(d.store, 8);
      ++*pp;
      break;
    case 'f':
      type = named("float");
      if (type == nullptr) type = debug_new_float_type(d.store, 4);
      ++*pp;
      break;
    case 'G':
      // Reached only after a qualifier, since demangle_type steps over a leading 'G' itself. The
      // digit is checked before moving on, as the next case takes it for granted.
      if (!is_digit((*pp)[1])) return bad(orig);
      ++*pp;
      [[fallthrough]];
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
      unsigned long length = count(pp);
      if (length > std::strlen(*pp)) return bad(orig);
      if (ptype != nullptr) type = class_by_name(d, *pp, length, DEBUG_KIND_ILLEGAL);
      *pp += length;
      break;
    }
    case 't': {
      std::string name;
      if (!demangle_template(d, pp, ptype != nullptr ? &name : nullptr)) return false;
      if (ptype != nullptr)
        type = stab_tag_ref(d.store, d.state, stab_save_string(d.store, name.data(), name.size()), DEBUG_KIND_CLASS);
      break;
    }
    default:
      return bad(orig);
  }
  // The qualifiers go on last, around the finished type, const inside volatile.
  if (ptype != nullptr) {
    if (constp) type = debug_new_const_type(d.store, type);
    if (volatilep) type = debug_new_volatile_type(d.store, type);
    *ptype = type;
  }
  return true;
}

bool demangle_type(demangler &d, const char **pp, debug_type *ptype) {
  const char *orig = *pp;
  // Both limits are tested before the guard below raises the depth, so a refused call leaves it
  // unchanged. The steps are never given back: they add up over the whole name.
  if (d.depth >= debug_max_nesting || ++d.steps > 100000) return bad(orig);
  // Lowers the depth again on every one of the many returns below.
  struct guard {
    demangler &d;
    explicit guard(demangler &x) : d(x) { d.depth++; }
    ~guard() { d.depth--; }
  } g(d);

  debug_type t = nullptr;
  // Passed on to the inner calls, so that stepping over a type asks none of them for a result.
  // "PCc" goes through here three times, for the pointer, const and char.
  debug_type *want = ptype != nullptr ? &t : nullptr;
  switch (**pp) {
    case 'P':
    case 'p':
      ++*pp;
      if (!demangle_type(d, pp, want)) return false;
      if (ptype != nullptr) *ptype = debug_new_pointer_type(d.store, t);
      return true;
    case 'R':
      ++*pp;
      if (!demangle_type(d, pp, want)) return false;
      if (ptype != nullptr) *ptype = debug_new_reference_type(d.store, t);
      return true;
    case 'A': {
      ++*pp;
      const char *digits = *pp;
      while (is_digit(**pp)) ++*pp;
      if (**pp != '_') return bad(orig);
      // Stops by itself at the '_' checked above. The number is the highest index, not the length:
      // "A9_i" is an array of int from 0 to 9.
      jorb_signed_vma high = std::strtol(digits, nullptr, 10);
      ++*pp;
      if (!demangle_type(d, pp, want)) return false;
      if (ptype != nullptr) *ptype = debug_new_array_type(d.store, t, int_index(d), 0, high, false);
      return true;
    }
    case 'T': {
      ++*pp;
      unsigned long i;
      if (!get_count(pp, &i) || i >= d.types.size()) return bad(orig);
      // A second cursor reads the remembered text, so *pp moves only past the reference itself.
      // The length is not needed, as the type ends where its own grammar does.
      const char *again = d.types[i].start;
      return demangle_type(d, &again, ptype);
    }
    case 'F': {
      ++*pp;
      std::vector<debug_type> args;
      bool varargs = false;
      // In "Fic_v" the arguments are int and char, the '_' ends them, and void is the result. They
      // are remembered like any others, so they take up back reference numbers even when ARGS is
      // null.
      if (!demangle_args(d, pp, ptype != nullptr ? &args : nullptr, &varargs)) return false;
      if (**pp != '_') return bad(orig);
      ++*pp;
      if (!demangle_type(d, pp, want)) return false;
      if (ptype != nullptr) *ptype = debug_new_function_type(d.store, t, debug_save_array(d.store, args), varargs);
      return true;
    }
    case 'M':
    case 'O': {
      // The letter is kept because *pp moves on. 'M' is a member function, as in "M3FooFi_v"; 'O'
      // is a data member, as in "O3Foo_i", which has no argument list before the underscore.
      const bool memberp = **pp == 'M';
      ++*pp;
      debug_type class_type = nullptr;
      if (is_digit(**pp)) {
        unsigned long length = count(pp);
        if (length > std::strlen(*pp)) return bad(orig);
        if (ptype != nullptr) class_type = class_by_name(d, *pp, length, DEBUG_KIND_ILLEGAL);
        *pp += length;
      } else if (**pp == 'Q') {
        if (!demangle_qualified(d, pp, ptype != nullptr ? &class_type : nullptr)) return false;
      } else {
        return bad(orig);
      }
      std::vector<debug_type> args;
      bool varargs = false;
      if (memberp) {
        // One qualifier of the member function is accepted here, but the type built below does not
        // show it.
        if (**pp == 'C' || **pp == 'V') ++*pp;
        if (**pp != 'F') return bad(orig);
        ++*pp;
        if (!demangle_args(d, pp, ptype != nullptr ? &args : nullptr, &varargs)) return false;
      }
      if (**pp != '_') return bad(orig);
      ++*pp;
      if (!demangle_type(d, pp, want)) return false;
      if (ptype != nullptr)
        *ptype = memberp ? debug_new_method_type(d.store, t, class_type, debug_save_array(d.store, args), varargs)
                         : debug_new_offset_type(d.store, class_type, t);
      return true;
    }
    case 'G':
      // The letter adds nothing to the type that follows it.
      ++*pp;
      return demangle_type(d, pp, ptype);
    case 'C':
      ++*pp;
      if (!demangle_type(d, pp, want)) return false;
      if (ptype != nullptr) *ptype = debug_new_const_type(d.store, t);
      return true;
    case 'Q':
      return demangle_qualified(d, pp, ptype);
    default:
      return demangle_fund_type(d, pp, ptype);
  }
}

// One argument type, remembered for later back references.
bool demangle_arg(demangler &d, const char **pp, std::vector<debug_type> *args) {
  const char *start = *pp;
  debug_type t = nullptr;
  if (!demangle_type(d, pp, args != nullptr ? &t : nullptr)) return false;
  // Remembered only after the type is read, so arguments nested inside it get the lower numbers.
  // This happens whether or not types are being built, which keeps the numbering the same in both
  // modes.
  remember(d, start, static_cast<std::size_t>(*pp - start));
  if (args != nullptr) {
    if (t == nullptr) return false;
    args->push_back(t);
  }
  return true;
}

// Ends without taking the '_' that closes a function type, but takes an 'e', which stands for the
// ellipsis and can only come last.
bool demangle_args(demangler &d, const char **pp, std::vector<debug_type> *args, bool *varargs) {
  const char *orig = *pp;
  while (**pp != '\0' && **pp != '_' && **pp != 'e') {
    // T gives one more argument of a remembered type, N several. After class 3Foo and argument Pc,
    // numbers 0 and 1, T1 is another char pointer and N21 two of them. Such arguments are not
    // added to the list themselves.
    if (**pp == 'T' || **pp == 'N') {
      const bool repeat = **pp == 'N';
      ++*pp;
      unsigned long times = 1, index;
      if (repeat && !get_count(pp, &times)) return bad(orig);
      if (!get_count(pp, &index) || index >= d.types.size()) return bad(orig);
      // The number of rounds comes from the input, but every round costs at least one step, so the
      // limit in demangle_type also ends this loop.
      for (unsigned long r = 0; r < times; r++) {
        // Set anew each round, as demangling moves the cursor. The pointer is into the name and
        // not into the vector, so it stays good if the vector grows on the way.
        const char *again = d.types[index].start;
        debug_type t = nullptr;
        if (!demangle_type(d, &again, args != nullptr ? &t : nullptr)) return false;
        if (args != nullptr) args->push_back(t);
      }
      continue;
    }
    if (!demangle_arg(d, pp, args)) return false;
  }
  if (**pp == 'e') {
    *varargs = true;
    ++*pp;
  }
  return true;
}

}  // namespace

debug_type *stab_demangle_arg_types(debug_store *store, stab_read_state *state, const char *physname,
                                    bool *varargs, std::size_t physname_len) {
  // A fresh state for each name: back references never reach into another one.
  demangler d{store, state, {}};
  *varargs = false;

  // The prefix: where the mangled tail starts.
  const char *scan;
  if (physname_len != 0) {
    scan = physname + physname_len;
    // The length is tested first, so the two characters are read only when they lie within the
    // string. A given length matters for a name that holds "__" itself: in a__b__3Fooi, length 4
    // leads to the second separator, where a search would stop at the first.
    if (std::strlen(physname) < physname_len || scan[0] != '_' || scan[1] != '_') return bad(physname), nullptr;
  } else {
    scan = std::strstr(physname, "__");
    if (scan == nullptr) return bad(physname), nullptr;
    while (scan[2] == '_') scan++;
  }
  const char *tail;
  if (scan == physname) {
    // A name that begins with the separator is a constructor when a class follows at once, as in
    // __3Fooi.
    if (is_digit(scan[2]) || scan[2] == 'Q' || scan[2] == 't') {
      tail = scan + 2;
    } else {
      // Otherwise the leading underscores belong to the name, as in the operator __pl__3Fooi, and
      // the separator is the next pair after them.
      const char *s = physname;
      while (*s == '_') s++;
      scan = std::strstr(s, "__");
      if (scan == nullptr || scan[2] == '\0') return bad(physname), nullptr;
      while (scan[2] == '_') scan++;
      tail = scan + 2;
    }
  } else if (scan[2] != '\0') {
    tail = scan + 2;
  } else {
    return bad(physname), nullptr;
  }
  // A conversion operator has its target type in the name, after type$ or __op. It is read first
  // because it takes back reference number 0, which moves the class to number 1. The type itself
  // is not kept.
  if (std::strncmp(physname, "type", 4) == 0 && (physname[4] == '$' || physname[4] == '.')) {
    const char *t = physname + 5;
    if (!demangle_arg(d, &t, nullptr)) return nullptr;
  } else if (std::strncmp(physname, "__op", 4) == 0) {
    const char *t = physname + 4;
    if (!demangle_arg(d, &t, nullptr)) return nullptr;
  }

  // The tail: class, qualified or template names and then the arguments.
  std::vector<debug_type> args;
  bool args_read = false;
  const char *p = tail;
  const char *item_start = nullptr;
  while (*p != '\0') {
    // An item starts at its first qualifier, so in "C3Fooi" the text remembered for the class is
    // "C3Foo" and not "3Foo".
    const char *start = item_start != nullptr ? item_start : p;
    switch (*p) {
      case 'Q':
        // The class is only stepped over, as the caller already knows its type; it must still be
        // remembered, or every back reference in the arguments would be off by one.
        if (!demangle_qualified(d, &p, nullptr)) return nullptr;
        remember(d, start, static_cast<std::size_t>(p - start));
        item_start = nullptr;
        if (!demangle_args(d, &p, &args, varargs)) return nullptr;
        args_read = true;
        break;
      // The usual case: "3Fooi" steps over Foo, remembers it and reads int as the argument. The
      // argument list normally runs to the end of the text and so ends the loop.
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9': {
        unsigned long length = count(&p);
        if (length > std::strlen(p)) return bad(physname), nullptr;
        p += length;
        remember(d, start, static_cast<std::size_t>(p - start));
        item_start = nullptr;
        if (!demangle_args(d, &p, &args, varargs)) return nullptr;
        args_read = true;
        break;
      }
      case 't':
        if (!demangle_template(d, &p, nullptr)) return nullptr;
        remember(d, start, static_cast<std::size_t>(p - start));
        item_start = nullptr;
        if (!demangle_args(d, &p, &args, varargs)) return nullptr;
        args_read = true;
        break;
      case 'S':
      case 'C':
        // Only the first of several qualifiers marks the start.
        if (item_start == nullptr) item_start = p;
        p++;
        break;
      // The arguments of a function that belongs to no class follow directly.
      case 'F':
        p++;
        if (!demangle_args(d, &p, &args, varargs)) return nullptr;
        args_read = true;
        break;
      // demangle_args stops at an underscore without taking it, so going round again would never
      // get past it; here it is an error.
      case '_':
        return bad(p), nullptr;
      default:
        if (!demangle_args(d, &p, &args, varargs)) return nullptr;
        args_read = true;
        break;
    }
  }
  (void)args_read;
  // A method without parameters is spelled with a 'v' and gives one void argument, so an empty
  // list means the text held none. An ellipsis alone is enough to be valid.
  if (args.empty() && !*varargs) {
    std::fputs(tool_text("no argument types in mangled string\n"), stderr);
    return nullptr;
  }
  return debug_save_array(store, args);
}
