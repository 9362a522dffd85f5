// The body of a stabs structure or union: base classes, data members with
// their visibility, static members, virtual-table and virtual-base pointer
// fields, member functions with their overloads, and the tail naming the
// class that holds the virtual-table pointer.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brix/lang/cp-abi.h"
#include "brix/readers/stabs.h"
#include "brix/reporting.h"
#include "brix/modules.h"
#include "libtesk/demangle.h"

namespace {

// Parses the text of one stabs class and fills in its type node. stabs_parse_struct runs the
// readers in the order of the text; they move the shared cursor *p past what they have read, and a
// false result makes the class an error type. The readers collect into a struct_reading, whose
// vectors can grow while the counts are unknown, and the store functions then copy it into memory
// of the type. The data members must be stored before read_vtable_tail runs, because that searches
// the stored fields for the virtual-table pointer.
struct member {
  type_field_entry field;
  char visibility;
};

struct overload {
  fn_field field;
};

struct method_list {
  const char *name;
  std::vector<overload> overloads;
};

// Base classes come first in fields, so n_baseclasses is also the index of the class's first own
// member.
struct struct_reading {
  std::vector<member> fields;
  std::vector<method_list> methods;
  int n_baseclasses = 0;
};

// A backslash, or a '?' as the last character, means that the text goes on in the next stab. A '?'
// with text after it is left alone, since read_methods takes it as the mark of a static member
// function. With no next text the cursor gets an empty string, which ends the callers' loops.
void fetch_continuation(const char **p, objfile *file) {
  if (**p == '\\' || (**p == '?' && (*p)[1] == '\0')) {
    const char *next = stabs_next_symbol_text != nullptr ? stabs_next_symbol_text(file) : nullptr;
    *p = next != nullptr ? next : "";
  }
}

const char *save(const char *text, std::size_t length, objfile *file) {
  return obstack_save_string(text, int(length), &file->type_obstack);
}

// The text is "!", the count and ",", then for a base class a virtual digit, a visibility digit,
// the bit position with ",", and the type with ";". Text without "!" has no base classes and is
// left untouched.
bool read_base_classes(const char **p, type_node *type, struct_reading &r, objfile *file) {
  if (**p != '!')
    return true;
  ++*p;
  type_alloc_cxx_part(type);
  int bits;
  long count = stabs_parse_number(p, ',', &bits);
  if (bits != 0 || count < 0 || count > 0x7fff)
    return false;
  cxx_stuff *cp = type_cxx(type);
  cp->n_baseclasses = short(count);
  cp->virtual_field_bits =
      static_cast<unsigned char *>(type_owner_alloc(file, std::size_t(count / 8 + 1)));
  for (long i = 0; i < count; ++i) {
    member m{};
    switch (**p) {
      case '0':
        break;
      case '1':
        // Base class 10 sets bit 2 of byte 1. Bits are only ORed in here, so the memory must
        // arrive zeroed.
        cp->virtual_field_bits[i >> 3] |= static_cast<unsigned char>(1u << (i & 7));
        break;
      default:
        report_complaint(symbol_read_complaints, "Unknown virtual character `%c' for baseclass",
                         **p);
        break;
    }
    if (**p != '\0')
      ++*p;
    m.visibility = **p;
    if (m.visibility != '0' && m.visibility != '1' && m.visibility != '2') {
      report_complaint(symbol_read_complaints, "Unknown visibility `%c' for baseclass", **p);
      m.visibility = '2';
    }
    if (**p != '\0')
      ++*p;
    m.field.loc.bitpos = stabs_parse_number(p, ',', &bits);
    if (bits != 0)
      return false;
    m.field.type = stabs_parse_type(p, file);
    m.field.name = type_tag_or_name(m.field.type);
    if (**p != ';')
      return false;
    ++*p;
    r.fields.push_back(m);
  }
  r.n_baseclasses = int(count);
  return true;
}

// Reads a compiler-made pointer field: marker, 'v', a kind letter, the context type, ":", the
// field's type, ",", and the bit position with ";". Kind 'f' for a class Foo gives the name
// "_vptr$Foo", kind 'b' gives "_vb$Foo".
bool read_marker_member(const char **p, member &m, type_node *type, objfile *file) {
  const char *start = *p;
  if ((*p)[1] != 'v') {
    report_complaint(symbol_read_complaints, "invalid C++ abbreviation `%s'", start);
    return false;
  }
  char kind = (*p)[2];
  *p += 3;
  type_node *context = stabs_parse_type(p, file);
  const char *context_name = context != nullptr ? type_name_of(context) : nullptr;
  if (context_name == nullptr && context != nullptr)
    context_name = context->core->tagname;
  std::string name;
  if (kind == 'f') {
    // The '$' stands at index 5, where read_vtable_tail tests for a marker when it looks for this
    // field.
    name = std::string("_vptr$") + (context_name != nullptr ? context_name : "");
  } else if (kind == 'b') {
    if (context_name == nullptr) {
      report_complaint(symbol_read_complaints,
                       "C++ abbreviated type name unknown at symtab pos %d", stabs_symnum);
      context_name = "FOO";
    }
    name = std::string("_vb$") + context_name;
  } else {
    report_complaint(symbol_read_complaints, "invalid C++ abbreviation `%s'", start);
    name = "INVALID_CPLUSPLUS_ABBREV";
  }
  m.field.name = save(name.data(), name.size(), file);
  if (**p != ':') {
    report_complaint(symbol_read_complaints, "invalid C++ abbreviation `%s'", start);
    return false;
  }
  ++*p;
  m.field.type = stabs_parse_type(p, file);
  if (**p != ',')
    return false;
  ++*p;
  int bits;
  m.field.loc.bitpos = stabs_parse_number(p, ';', &bits);
  if (bits != 0)
    return false;
  // Private visibility makes store_members allocate the visibility bits even when the other
  // members are public.
  m.visibility = '0';
  (void)type;
  return true;
}

// Returns nothing: after a format complaint the member keeps what was read so far, and
// read_data_members stores it all the same.
void read_data_member(const char **p, const char *colon, member &m, objfile *file) {
  m.field.name = save(*p, std::size_t(colon - *p), file);
  *p = colon + 1;
  m.visibility = '2';
  // An optional "/" and digit give the visibility; without them the member is public. The cursor
  // moves by 1 when the text ends after the "/", so that it stays on the terminating NUL.
  if (**p == '/') {
    m.visibility = (*p)[1];
    *p += (*p)[1] != '\0' ? 2 : 1;
  }
  m.field.type = stabs_parse_type(p, file);
  // A second ":" marks a static member: its linkage name follows in place of a bit position, and
  // static_kind tells readers of loc which of the two it holds.
  if (**p == ':') {
    ++*p;
    const char *semi = std::strchr(*p, ';');
    std::size_t length = semi != nullptr ? std::size_t(semi - *p) : std::strlen(*p);
    m.field.loc.physname = save(*p, length, file);
    m.field.static_kind = FIELD_STATIC_BY_NAME;
    *p += length;
    if (**p == ';')
      ++*p;
    return;
  }
  if (**p != ',') {
    report_complaint(symbol_read_complaints, "bad structure-type format");
    return;
  }
  ++*p;
  int bits;
  long position = stabs_parse_number(p, ',', &bits);
  if (bits != 0) {
    report_complaint(symbol_read_complaints, "bad structure-type format");
    return;
  }
  m.field.loc.bitpos = position;
  long size = stabs_parse_number(p, ';', &bits);
  if (bits != 0 || size < 0) {
    report_complaint(symbol_read_complaints, "bad structure-type format");
    return;
  }
  m.field.bitsize = unsigned(size) & 0x1fffffff;
  // Both zero gives visibility '9', which store_members turns into the ignore bit.
  if (position == 0 && size == 0) {
    // Optimized out, or a zero-length array.
    m.visibility = '9';
    return;
  }
  type_node *resolved = type_resolve_typedef(m.field.type);
  int code = type_code_of(resolved);
  if (code != TYPE_CODE_INT && code != TYPE_CODE_RANGE && code != TYPE_CODE_BOOL &&
      code != TYPE_CODE_ENUM) {
    m.field.bitsize = 0;
  } else {
    long width = code == TYPE_CODE_ENUM ? brixarch_int_bit(current_brixarch)
                                        : 8 * long(resolved->length);
    // A bit size of 0 means an ordinary field. A 4-byte int of size 32 at bit 64 gets 0; of size 3
    // at bit 64, or of size 32 at bit 33, it keeps its bit size. Types other than integers,
    // ranges, booleans and enumerations get 0 above.
    if (size == width && position % 8 == 0)
      m.field.bitsize = 0;
  }
}

// Data members up to ';' or the start of the member functions ("::").
bool read_data_members(const char **p, type_node *type, struct_reading &r, objfile *file) {
  while (**p != ';' && **p != '\0') {
    fetch_continuation(p, file);
    if (**p == ';' || **p == '\0')
      break;
    member m{};
    if (stabs_is_cxx_marker(**p) && (*p)[1] != '_') {
      if (!read_marker_member(p, m, type, file))
        return false;
      r.fields.push_back(m);
      continue;
    }
    const char *colon = std::strchr(*p, ':');
    if (colon == nullptr)
      return false;
    if (colon[1] == ':')
      return true;  // member functions begin; the name stays for them
    read_data_member(p, colon, m, file);
    r.fields.push_back(m);
  }
  return true;
}

void store_members(type_node *type, struct_reading &r, objfile *file) {
  int count = int(r.fields.size());
  bool any_hidden = false;
  for (const member &m : r.fields)
    if (m.visibility != '2')
      any_hidden = true;
  type->core->nfields = short(count);
  // One entry more than needed is allocated, so a class without members does not ask for zero
  // bytes.
  type->core->fields =
      static_cast<type_field_entry *>(type_owner_alloc(file, sizeof(type_field_entry) * std::size_t(count + 1)));
  for (int i = 0; i < count; ++i)
    type->core->fields[i] = r.fields[std::size_t(i)].field;
  // With public members throughout, no bit vectors are needed and the C++ part is not allocated
  // here.
  if (!any_hidden)
    return;
  type_alloc_cxx_part(type);
  cxx_stuff *cp = type_cxx(type);
  std::size_t bytes = std::size_t(count / 8 + 1);
  cp->private_field_bits = static_cast<unsigned char *>(type_owner_alloc(file, bytes));
  cp->protected_field_bits = static_cast<unsigned char *>(type_owner_alloc(file, bytes));
  unsigned char *ignored = static_cast<unsigned char *>(type_owner_alloc(file, bytes));
  cp->ignore_field_bits = ignored;
  for (int i = 0; i < count; ++i) {
    unsigned char bit = static_cast<unsigned char>(1u << (i & 7));
    switch (r.fields[std::size_t(i)].visibility) {
      case '0':
        cp->private_field_bits[i >> 3] |= bit;
        break;
      case '1':
        cp->protected_field_bits[i >> 3] |= bit;
        break;
      case '9':
        ignored[i >> 3] |= bit;
        break;
      case '2':
        break;
      default:
        report_complaint(symbol_read_complaints, "Unknown visibility `%c' for field",
                         r.fields[std::size_t(i)].visibility);
        break;
    }
  }
}

// "op" + marker + "$::" text "." : the operator name, bounded by its buffer
// and by the string.
bool read_operator_name(const char **p, std::string &name) {
  const char *start = *p + 3;
  const char *dot = std::strchr(start, '.');
  if (dot == nullptr)
    return false;
  std::size_t length = std::size_t(dot - start);
  // A text over 29 characters, or one without a ".", makes read_methods fail and with it the whole
  // class.
  if (length > 29)
    return false;
  name = "op$" + std::string(start, length);
  *p = dot + 1;
  return true;
}

// A method group is a name with "::", then overloads, then ";". An overload is a type with ":", a
// physical name with ";", a visibility digit, an optional const/volatile letter and a kind
// character ('*' virtual, '?' static, '.' plain). Destructors sharing a group with other methods
// are split off into their own.
bool read_methods(const char **p, type_node *type, struct_reading &r, objfile *file) {
  while (**p != ';' && **p != '\0') {
    fetch_continuation(p, file);
    const char *colons = std::strstr(*p, "::");
    if (colons == nullptr)
      break;
    std::string name;
    if ((*p)[0] == 'o' && (*p)[1] == 'p' && stabs_is_cxx_marker((*p)[2])) {
      if (!read_operator_name(p, name))
        return false;
    } else {
      name.assign(*p, std::size_t(colons - *p));
      *p = colons + 2;
    }
    method_list list;
    type_node *look_ahead = nullptr;
    for (;;) {
      overload o{};
      // look_ahead holds a type the previous overload has already consumed from the text; parsing
      // again here would read past it.
      type_node *method_type = look_ahead != nullptr ? look_ahead : stabs_parse_type(p, file);
      look_ahead = nullptr;
      if (**p != ':')
        return false;
      ++*p;
      const char *semi = std::strchr(*p, ';');
      if (semi == nullptr)
        return false;
      o.field.physname = save(*p, std::size_t(semi - *p), file);
      *p = semi + 1;
      o.field.type = method_type;
      // A stub method type remembers the first class that used it; a class recorded earlier is not
      // replaced.
      if (type_is_stub(method_type)) {
        if (method_type->core->vptr_basetype == nullptr)
          method_type->core->vptr_basetype = type;
        o.field.flags |= METHOD_IS_STUB;
      }
      switch (**p) {
        case '0':
          o.field.flags |= METHOD_IS_PRIVATE;
          break;
        case '1':
          o.field.flags |= METHOD_IS_PROTECTED;
          break;
        default:
          break;
      }
      if (**p != '\0')
        ++*p;
      switch (**p) {
        case 'A':
          ++*p;
          break;
        case 'B':
          o.field.flags |= METHOD_IS_CONST;
          ++*p;
          break;
        case 'C':
          o.field.flags |= METHOD_IS_VOLATILE;
          ++*p;
          break;
        case 'D':
          o.field.flags |= METHOD_IS_CONST | METHOD_IS_VOLATILE;
          ++*p;
          break;
        case '*':
        case '?':
        case '.':
          break;
        default:
          report_complaint(symbol_read_complaints, "const/volatile indicator missing, got '%c'",
                           **p);
          break;
      }
      switch (**p) {
        case '*': {
          ++*p;
          int bits;
          long index = stabs_parse_number(p, ';', &bits);
          if (bits != 0)
            return false;
          // The offset 0 left by o{} means not virtual and 1 means static, so vtable slots are
          // shifted by 2: slot 0 is stored as 2.
          o.field.voffset = static_cast<unsigned short>(index + 2);
          if (**p != ';' && **p != '\0') {
            type_node *context = stabs_parse_type(p, file);
            // A type may follow the slot. Before ":" it belongs to the next overload; otherwise it
            // is this function's context class and needs a closing ";".
            if (**p == ':') {
              look_ahead = context;  // an old compiler's layout: the next overload's type
            } else {
              o.field.fcontext = context;
              if (**p != ';')
                return false;
              ++*p;
            }
          }
          break;
        }
        case '?': {
          ++*p;
          o.field.voffset = 1;
          // For a method "get", the physical name "get__3Foo" passes; one without the prefix
          // "get__" makes the method a stub.
          std::string prefix = name + "__";
          if (std::strncmp(o.field.physname, prefix.c_str(), prefix.size()) != 0)
            o.field.flags |= METHOD_IS_STUB;
          break;
        }
        case '.':
          ++*p;
          break;
        default:
          report_complaint(symbol_read_complaints, "member function type missing, got '%c'", **p);
          break;
      }
      list.overloads.push_back(o);
      // A pending look_ahead keeps the loop running, since that type is the start of another
      // overload.
      if (look_ahead == nullptr && (**p == ';' || **p == '\0'))
        break;
    }
    if (**p == ';')
      ++*p;

    if (name == "__base_ctor" || name == "__base_dtor" || name == "__deleting_dtor")
      continue;
    std::vector<overload> destructors, others;
    bool mangled = false;
    for (const overload &o : list.overloads) {
      if (is_destructor_name(o.field.physname))
        destructors.push_back(o);
      else
        others.push_back(o);
      if (std::strncmp(o.field.physname, "_Z", 2) == 0)
        mangled = true;
    }
    // For a group "Foo" holding constructors and a destructor, "~Foo" gets the destructor and
    // "Foo" keeps the rest, so two lists are recorded.
    if (!destructors.empty() && !others.empty()) {
      method_list dtors;
      std::string dname = "~" + name;
      dtors.name = save(dname.data(), dname.size(), file);
      dtors.overloads = destructors;
      list.overloads = others;
      r.methods.push_back(dtors);
    } else if (mangled) {
      const char *physname = list.overloads.back().field.physname;
      char *method = cp_method_name_of_physname(physname);
      if (method == nullptr)
        report_complaint(symbol_read_complaints, "Method has bad physname %s\n", physname);
      else
        name = method;
      checked_free(method);
    } else if (!destructors.empty() && name[0] != '~') {
      name = "~" + name;
    } else {
      bool any_stub = false;
      for (const overload &o : list.overloads)
        if ((o.field.flags & METHOD_IS_STUB) != 0)
          any_stub = true;
      // Operator names are translated when no overload is a stub, first in the ANSI style and then
      // in the default one; a name neither accepts is kept.
      if (!any_stub) {
        char text[256];
        if (libtesk::cxxdem_opname_to_text(name.c_str(), text, sizeof text,
                                           libtesk::DEMANGLE_ANSI) != 0 ||
            libtesk::cxxdem_opname_to_text(name.c_str(), text, sizeof text, 0) != 0)
          name = text;
      }
    }
    list.name = save(name.data(), name.size(), file);
    r.methods.push_back(list);
  }
  return true;
}

void store_methods(type_node *type, struct_reading &r, objfile *file) {
  if (r.methods.empty())
    return;
  type_alloc_cxx_part(type);
  cxx_stuff *cp = type_cxx(type);
  auto *lists = static_cast<fn_fieldlist *>(type_owner_alloc(file, sizeof(fn_fieldlist) * r.methods.size()));
  // Overloads are counted here, not groups: "Foo" with two constructors and "~Foo" with one
  // destructor give nfn_fields 2 and nfn_fields_total 3.
  int total = 0;
  for (std::size_t i = 0; i < r.methods.size(); ++i) {
    const method_list &m = r.methods[i];
    lists[i].name = m.name;
    lists[i].length = int(m.overloads.size());
    lists[i].methods = static_cast<fn_field *>(type_owner_alloc(file, sizeof(fn_field) * m.overloads.size()));
    for (std::size_t j = 0; j < m.overloads.size(); ++j)
      lists[i].methods[j] = m.overloads[j].field;
    total += lists[i].length;
  }
  cp->fn_fieldlists = lists;
  cp->nfn_fields = short(r.methods.size());
  cp->nfn_fields_total = short(total);
}

// The tail is an optional ";", then "~", an optional sign, "%", the type that holds the table
// pointer, and ";". Without "~" or "%" the class names no such type, which is no failure.
bool read_vtable_tail(const char **p, type_node *type, struct_reading &r, objfile *file) {
  fetch_continuation(p, file);
  if (**p == ';')
    ++*p;
  if (**p != '~')
    return true;
  ++*p;
  if (**p == '+' || **p == '-' || **p == '=')
    ++*p;
  if (**p != '%')
    return true;
  ++*p;
  type_node *base = stabs_parse_type(p, file);
  type->core->vptr_basetype = base;
  const char *semi = std::strchr(*p, ';');
  if (semi == nullptr)
    return false;
  *p = semi + 1;
  if (base == type) {
    // When the class names itself, the pointer is one of its own members, so the search stops
    // before the base classes, which come first in the fields.
    for (int i = type->core->nfields - 1; i >= r.n_baseclasses; --i) {
      const char *name = type->core->fields[i].name;
      if (name != nullptr && std::strncmp(name, "_vptr", 5) == 0 &&
          stabs_is_cxx_marker(name[5])) {
        type->core->vptr_fieldno = i;
        return true;
      }
    }
    report_complaint(symbol_read_complaints,
                     "virtual function table pointer not found when defining class `%s'",
                     type->core->name != nullptr ? type->core->name
                     : type->core->tagname != nullptr ? type->core->tagname : "");
    return false;
  }
  // A table pointer held by another class takes that class's field number, counted in that class's
  // fields and not in these.
  type->core->vptr_fieldno = base->core->vptr_fieldno;
  return true;
}

}  // namespace

type_node *stabs_parse_struct(const char **p, type_node *type, int code, objfile *file) {
  if (type->core->code != TYPE_CODE_UNDEF && !type_is_stub(type)) {
    const char *kind = type->core->code == TYPE_CODE_STRUCT  ? "struct "
                       : type->core->code == TYPE_CODE_UNION ? "union "
                       : type->core->code == TYPE_CODE_ENUM  ? "enum "
                                                             : "";
    const char *name = type->core->tagname;
    if (name == nullptr) {
      kind = "";
      name = type->core->name != nullptr ? type->core->name : "<unknown>";
    }
    report_complaint(symbol_read_complaints, "struct/union type gets multiply defined: %s%s", kind,
                     name);
    // The second definition's text is read into a scratch type, so that
    // what follows it is parsed from the right place.
    stabs_parse_struct(p, type_allocate(file), code, file);
    return type;
  }
  // The shared default stands in until type_alloc_cxx_part gives the type its own part. Nothing
  // may be written through it, which is why the failure path below tests for it.
  type->core->type_specific = &cxx_struct_default;
  type->core->code = code;
  // Code and stub flag are set before the body is read, so a definition of this same type inside
  // its own body takes the branch above.
  type->core->flags &= ~TYPE_FLAG_STUB;
  int bits;
  long length = stabs_parse_number(p, 0, &bits);
  if (bits != 0 || length < 0)
    return stabs_bad_type(p, file);
  type->length = unsigned(length);
  struct_reading r;
  // A member's type may define the class's own number again (a pointer or
  // an enumeration made in its node): what is left is no class, and no
  // member can be stored in it.
  auto still_the_class = [&] { return type->core->code == code; };
  if (!read_base_classes(p, type, r, file) || !read_data_members(p, type, r, file) ||
      !still_the_class()) {
    report_complaint(symbol_read_complaints, "couldn't parse type; debugger out of date?");
    // The type keeps no members, so it can have no base classes either.
    if (cxx_stuff *cp = type_cxx(type); cp != nullptr && cp != &cxx_struct_default)
      cp->n_baseclasses = 0;
    return stabs_error_type();
  }
  store_members(type, r, file);
  if (!read_methods(p, type, r, file) || !still_the_class()) {
    report_complaint(symbol_read_complaints, "couldn't parse type; debugger out of date?");
    return stabs_error_type();
  }
  store_methods(type, r, file);
  if (!read_vtable_tail(p, type, r, file) || !still_the_class()) {
    report_complaint(symbol_read_complaints, "couldn't parse type; debugger out of date?");
    return stabs_error_type();
  }
  return type;
}
