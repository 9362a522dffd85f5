// The C-like printer of a store: a writer whose type callbacks keep a stack
// of partial declarations, with "|" marking where a declarator goes, and
// whose declaration callbacks print each complete name on the stream.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "morvane/debug-private.h"
#include "morvane/debug.h"

namespace {

// Builds declarations as text on a stack and prints them once a name completes them.
// debug_print_text hands the callback table and one local state to debug_write_units; every
// callback that needs the state reaches it through the void pointer. Type callbacks push an entry
// or rewrite the top one, and compound types consume the entries of their parts, so parts must
// arrive before the type that uses them. Member callbacks fold a finished member into the struct
// or class body beneath it. Definition callbacks pop the finished text and write it to the stream,
// while functions, parameters, blocks and line records are written as they come.
struct cprint_type_entry {
  std::string text;
  // For a struct or class body, the visibility of the members being added now; fix_visibility
  // compares against it to decide whether a new label is due.
  debug_visibility visibility = DEBUG_VIS_IGNORE;
  // Set on a class body between class_method_begin and class_method_end. The pointer is borrowed,
  // so the name must stay alive until the method ends.
  const char *method = nullptr;
};

struct cprint_state {
  std::FILE *stream;
  // Blanks at the start of a line, shared by open struct or class bodies and open blocks. Each
  // opening adds two and its end must take the same two away.
  unsigned int indent = 0;
  std::vector<cprint_type_entry> stack;  // the top is the back
  // Zero when no parameter list is open, otherwise one more than the number of parameters already
  // printed.
  unsigned int parameter = 0;
};

[[noreturn]] void broken(const char *what) {
  std::fprintf(stderr, "debugging information printer: %s\n", what);
  std::abort();
}

// Guards the order of callbacks: a violated stack or indentation rule ends the process through
// broken, so code after a check may rely on the condition.
void check(bool holds, const char *what) {
  if (!holds) broken(what);
}

cprint_state &st(void *p) { return *static_cast<cprint_state *>(p); }

cprint_type_entry &top(cprint_state &s) {
  check(!s.stack.empty(), "type stack is empty");
  return s.stack.back();
}

// The entry DEPTH places below the top.
cprint_type_entry &below(cprint_state &s, std::size_t depth) {
  check(s.stack.size() > depth, "type stack too short");
  return s.stack[s.stack.size() - 1 - depth];
}

// Gives the text of a value. When jorb_vma is wider than four bytes the result is a fixed 16 hex
// digits and both flags are ignored, so 10 becomes 0x000000000000000a. The flags choose between
// hex, unsigned and signed decimal for the narrow type alone.
std::string number(jorb_vma value, bool is_unsigned, bool hex) {
  char buf[48];
  if constexpr (sizeof(jorb_vma) > 4) {
    (void)is_unsigned;
    (void)hex;
    // The shift by 32 is split in two because this function is not a template: the branch is
    // compiled even where jorb_vma has 32 bits, and a single shift by the full width would be
    // invalid there.
    std::snprintf(buf, sizeof buf, "0x%08lx%08lx", static_cast<unsigned long>((value >> 16) >> 16),
                  static_cast<unsigned long>(value & 0xffffffff));
  } else if (hex) {
    std::snprintf(buf, sizeof buf, "0x%lx", static_cast<unsigned long>(value));
  } else if (is_unsigned) {
    std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(value));
  } else {
    std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(static_cast<jorb_signed_vma>(value)));
  }
  return buf;
}

std::string signed_number(jorb_signed_vma v) { return number(static_cast<jorb_vma>(v), false, false); }
std::string unsigned_number(jorb_vma v) { return number(v, true, false); }
std::string hex_number(jorb_vma v) { return number(v, true, true); }

void print_indent(cprint_state &s) {
  for (unsigned int i = 0; i < s.indent; i++) std::fputc(' ', s.stream);
}

// Adding an entry can reallocate the vector, so a reference obtained from top or below must not be
// used after a push.
void push(cprint_state &s, std::string text) { s.stack.push_back(cprint_type_entry{std::move(text)}); }
void prepend(cprint_state &s, const std::string &text) { top(s).text.insert(0, text); }
void append(cprint_state &s, const std::string &text) { top(s).text += text; }

// Puts text where the declarator goes. A "|" inside the new text becomes the next hole, which lets
// types nest from the inside out: "int32" with "(|) (void)" gives "int32 (|) (void)", then "*|"
// gives "int32 (*|) (void)", and the name f ends it as "int32 (*f) (void)". Empty text just closes
// the hole.
void substitute(cprint_state &s, const std::string &text) {
  std::string &t = top(s).text;
  std::size_t bar = t.find('|');
  if (bar != std::string::npos) {
    t.replace(bar, 1, text);
    return;
  }
  // Without a hole, a text holding a brace or parenthesis is wrapped before a further declarator
  // is added, so a pointer to an inline enum reads "(enum { A }) *|". A plain name has no hole in
  // its text and causes no wrapping.
  if (text.find('|') != std::string::npos &&
      (t.find('{') != std::string::npos || t.find('(') != std::string::npos))
    t = "(" + t + ")";
  if (!text.empty()) {
    t += ' ';
    t += text;
  }
}

void indent_type(cprint_state &s) { top(s).text.append(s.indent, ' '); }

// Removes the entry and returns its text; the visibility and method stored with it are dropped.
std::string pop(cprint_state &s) {
  std::string text = std::move(top(s).text);
  s.stack.pop_back();
  return text;
}

// Expects the body on top, so callers pop the member first. When the visibility changes, the label
// goes into the indentation that already waits at the end of the body, and a new indentation
// follows for the member.
void fix_visibility(cprint_state &s, debug_visibility visibility) {
  cprint_type_entry &body = top(s);
  if (body.visibility == visibility) return;
  const char *label;
  switch (visibility) {
    case DEBUG_VIS_PUBLIC: label = "public"; break;
    case DEBUG_VIS_PROTECTED: label = "protected"; break;
    case DEBUG_VIS_PRIVATE: label = "private"; break;
    case DEBUG_VIS_IGNORE: label = "/* ignore */"; break;
    default: broken("unknown visibility");
  }
  check(!body.text.empty() && body.text.back() == ' ', "no blank before a visibility label");
  // One blank is given up so that the label stands one column left of the members: at indent 2 the
  // body ends in " public:" and the member starts on the next line after two blanks.
  body.text.pop_back();
  body.text += label;
  body.text += ":\n";
  indent_type(s);
  body.visibility = visibility;
}

// Names from a file may be missing; nothing is ever printed from NULL.
const char *text_of(const char *name) { return name != nullptr ? name : ""; }

std::string anon(unsigned int id) { return "%anon" + std::to_string(id); }

bool begin_unit(void *p, const char *filename) {
  cprint_state &s = st(p);
  check(s.indent == 0, "unit header while indented");
  std::fprintf(s.stream, "%s:\n", text_of(filename));
  return true;
}

bool begin_source(void *p, const char *filename) {
  cprint_state &s = st(p);
  check(s.indent == 0, "source header while indented");
  std::fprintf(s.stream, " %s:\n", text_of(filename));
  return true;
}

bool type_empty(void *p) {
  push(st(p), "<undefined>");
  return true;
}

bool type_void(void *p) {
  push(st(p), "void");
  return true;
}

bool type_int(void *p, unsigned int size, bool is_unsigned) {
  // Size is in bytes and the name shows bits: 4 and unsigned gives "uint32".
  push(st(p), std::string(is_unsigned ? "u" : "") + "int" + std::to_string(8 * size));
  return true;
}

std::string float_text(unsigned int size) {
  if (size == 4) return "float";
  if (size == 8) return "double";
  // Other sizes are named by their bits, so 10 bytes gives "float80".
  return "float" + std::to_string(8 * size);
}

bool type_float(void *p, unsigned int size) {
  push(st(p), float_text(size));
  return true;
}

bool type_complex(void *p, unsigned int size) {
  push(st(p), "complex " + float_text(size));
  return true;
}

bool type_bool(void *p, unsigned int size) {
  push(st(p), "bool" + std::to_string(8 * size));
  return true;
}

// Walks names up to its null terminator, with values running parallel to it. A null names array
// marks an enum whose members are unknown.
bool type_enum(void *p, const char *tag, const char **names, jorb_signed_vma *values) {
  cprint_state &s = st(p);
  push(s, "enum ");
  if (tag != nullptr) append(s, std::string(tag) + " ");
  append(s, "{ ");
  if (names == nullptr) {
    append(s, "/* undefined */");
  } else {
    jorb_signed_vma expected = 0;
    for (int i = 0; names[i] != nullptr; i++) {
      if (i > 0) append(s, ", ");
      append(s, text_of(names[i]));
      // A value is written where it differs from the one C would assign by itself: 0, 1, 5, 6
      // prints as "A, B, C = 5, D".
      if (values[i] != expected) append(s, " = " + signed_number(values[i]));
      // The addition is done unsigned because adding one to the largest signed value would
      // overflow, which is undefined.
      expected = static_cast<jorb_signed_vma>(static_cast<jorb_vma>(values[i]) + 1);
    }
  }
  append(s, " }");
  return true;
}

bool type_pointer(void *p) {
  cprint_state &s = st(p);
  const std::string &t = top(s).text;
  std::size_t bar = t.find('|');
  // Brackets bind tighter than a star, so a pointer to an array needs parentheses: "int32 |[10]"
  // becomes "int32 (*|)[10]". Function types bring their own parentheses around the hole.
  substitute(s, bar != std::string::npos && bar + 1 < t.size() && t[bar + 1] == '[' ? "(*|)" : "*|");
  return true;
}

bool type_reference(void *p) {
  substitute(st(p), "&|");
  return true;
}

bool type_const(void *p) {
  substitute(st(p), "const |");
  return true;
}

bool type_volatile(void *p) {
  substitute(st(p), "volatile |");
  return true;
}

bool type_range(void *p, jorb_signed_vma lower, jorb_signed_vma upper) {
  cprint_state &s = st(p);
  substitute(s, "");
  prepend(s, "range (");
  append(s, "):" + signed_number(lower) + ":" + signed_number(upper));
  return true;
}

bool type_set(void *p, bool bitstringp) {
  cprint_state &s = st(p);
  substitute(s, "");
  prepend(s, "set { ");
  append(s, " }");
  if (bitstringp) append(s, "/* bitstring */");
  return true;
}

// The target type is on top and the class type under it. Both holes are closed and the two are
// joined as "int32 Base::|", leaving a new hole for the member pointer's name.
bool type_offset(void *p) {
  cprint_state &s = st(p);
  substitute(s, "");
  std::string target = pop(s);
  substitute(s, "");
  prepend(s, " ");
  prepend(s, target);
  append(s, "::|");
  return true;
}

// The index type is on top and the element type below, so the index is popped before the element
// is changed. The hole stands before the bracket, so an outer dimension added later lands on the
// left: "int32 |[10]" becomes "int32 |[3][10]".
bool type_array(void *p, jorb_signed_vma lower, jorb_signed_vma upper, bool stringp) {
  cprint_state &s = st(p);
  std::string index = pop(s);
  std::string suffix;
  // Bounds 0 and -1 mean no known length. Bounds 0 to 9 give a count of 10, while a lower bound
  // other than zero, such as 1 to 5, is shown as the pair.
  if (lower == 0 && upper == -1)
    suffix = "|[]";
  else if (lower == 0)
    suffix = "|[" + signed_number(static_cast<jorb_signed_vma>(static_cast<jorb_vma>(upper) + 1)) + "]";
  else
    suffix = "|[" + signed_number(lower) + ":" + signed_number(upper) + "]";
  substitute(s, suffix);
  if (index != "int") append(s, ":" + index);
  if (stringp) append(s, " /* string */");
  return true;
}

// The parameter list of a function or method type: COUNT texts popped from
// the stack (-1: unknown).
std::string argument_list(cprint_state &s, int count, bool varargs) {
  if (count < 0) return "/* unknown */";
  std::vector<std::string> args(static_cast<std::size_t>(count));
  // The last argument is on top, so the array is filled from the back to restore the declared
  // order. Each hole is closed first because arguments have no names here.
  for (int i = count - 1; i >= 0; i--) {
    substitute(s, "");
    args[static_cast<std::size_t>(i)] = pop(s);
  }
  std::string list;
  for (int i = 0; i < count; i++) {
    if (i > 0) list += ", ";
    list += args[static_cast<std::size_t>(i)];
  }
  if (varargs) {
    if (count > 0) list += ", ";
    list += "...";
  }
  return list;
}

// The argument types lie above the return type. Once argument_list has popped them, the return
// type is on top and takes the declarator.
bool type_function(void *p, int argcount, bool varargs) {
  cprint_state &s = st(p);
  std::string list = argument_list(s, argcount, varargs);
  substitute(s, "(|) (" + list + ")");
  return true;
}

// From the top down the stack holds the domain, if there is one, then the arguments, then the
// return type; popping in another order would mix them up.
bool type_method(void *p, bool domainp, int argcount, bool varargs) {
  cprint_state &s = st(p);
  std::string domain;
  if (domainp) {
    substitute(s, "");
    domain = pop(s);
    for (const char *prefix : {"class ", "union class "}) {
      std::string pre(prefix);
      // The keyword is dropped when a single word follows it, so "class %anon3" becomes "%anon3".
      // A text with more blanks, such as one with an id comment, stays whole.
      if (domain.compare(0, pre.size(), pre) == 0 && domain.find(' ', pre.size()) == std::string::npos) {
        domain.erase(0, pre.size());
        break;
      }
    }
  }
  std::string list = argument_list(s, argcount, varargs);
  substitute(s, domain + "::| (" + list + ")");
  return true;
}

// Leaves an open body on the stack that ends in a newline and the current indentation. Members,
// fix_visibility and struct_end all rely on that ending.
bool struct_begin(void *p, const char *tag, unsigned int id, bool structp, unsigned int size) {
  cprint_state &s = st(p);
  s.indent += 2;
  push(s, structp ? "struct " : "union ");
  append(s, tag != nullptr ? std::string(tag) : anon(id));
  append(s, " {");
  if (size != 0 || tag != nullptr) {
    append(s, " /*");
    if (size != 0) append(s, " size " + std::to_string(size));
    if (tag != nullptr) append(s, " id " + std::to_string(id));
    append(s, " */");
  }
  append(s, "\n");
  // Struct and union members are public by default in C++, so a label appears first when a member
  // has another visibility.
  top(s).visibility = DEBUG_VIS_PUBLIC;
  indent_type(s);
  return true;
}

// The field's type is on top of the open body. The finished line takes its own trailing
// indentation along, so the body again ends in blanks after the append.
bool struct_field(void *p, const char *name, jorb_vma bitpos, jorb_vma bitsize, debug_visibility visibility) {
  cprint_state &s = st(p);
  substitute(s, text_of(name));
  append(s, "; /* ");
  if (bitsize != 0) append(s, "bitsize " + unsigned_number(bitsize) + ", ");
  append(s, "bitpos " + unsigned_number(bitpos) + " */\n");
  indent_type(s);
  std::string field = pop(s);
  // Must run after the field is popped, since it edits the entry on top, and before the append, so
  // that the label precedes the field.
  fix_visibility(s, visibility);
  append(s, field);
  return true;
}

bool struct_end(void *p) {
  cprint_state &s = st(p);
  check(s.indent >= 2, "struct end without indentation");
  s.indent -= 2;
  std::string &t = top(s).text;
  check(t.size() >= 2 && t.compare(t.size() - 2, 2, "  ") == 0, "struct body does not end in blanks");
  // The last two blanks become the brace, which puts it one level left of the members: four blanks
  // turn into two blanks and "}".
  t.replace(t.size() - 2, 2, "}");
  return true;
}

bool class_begin(void *p, const char *tag, unsigned int id, bool structp, unsigned int size, bool vptr,
                 bool ownvptr) {
  cprint_state &s = st(p);
  s.indent += 2;
  std::string vtable;
  // A vtable held by another class arrives as a type on top of the stack and has to be taken off
  // before the class body is pushed.
  if (vptr && !ownvptr) vtable = pop(s);
  push(s, structp ? "class " : "union class ");
  append(s, tag != nullptr ? std::string(tag) : anon(id));
  append(s, " {");
  if (size != 0 || vptr || ownvptr || tag != nullptr) {
    append(s, " /*");
    if (size != 0) append(s, " size " + std::to_string(size));
    if (vptr) append(s, " vtable " + (ownvptr ? std::string("self ") : vtable + " "));
    if (tag != nullptr) append(s, " id " + std::to_string(id));
    append(s, " */");
  }
  // Class members are private by default, so a first public member gets a "public:" label.
  top(s).visibility = DEBUG_VIS_PRIVATE;
  append(s, "\n");
  indent_type(s);
  return true;
}

bool class_static_member(void *p, const char *name, const char *physname, debug_visibility visibility) {
  cprint_state &s = st(p);
  substitute(s, text_of(name));
  prepend(s, "static ");
  append(s, std::string("; /* ") + text_of(physname) + " */\n");
  indent_type(s);
  std::string member = pop(s);
  fix_visibility(s, visibility);
  append(s, member);
  return true;
}

// Inserts a base into the header of a class body that is already open, with the base type on top.
// For a public virtual base the header "class D {" becomes "class D : public virtual B {".
bool class_base(void *p, jorb_vma bitpos, bool is_virtual, debug_visibility visibility) {
  cprint_state &s = st(p);
  // Called for its check alone: it makes sure that a body lies under the base before anything is
  // changed.
  below(s, 1);  // the class body
  substitute(s, "");
  std::string base = pop(s);
  if (base.compare(0, 6, "class ") == 0) base.erase(0, 6);
  push(s, base);
  if (is_virtual) prepend(s, "virtual ");
  switch (visibility) {
    case DEBUG_VIS_PUBLIC: prepend(s, "public "); break;
    case DEBUG_VIS_PROTECTED: prepend(s, "protected "); break;
    case DEBUG_VIS_PRIVATE: prepend(s, "private "); break;
    default: prepend(s, "/* unknown visibility */ "); break;
  }
  if (bitpos != 0) append(s, " /* bitpos " + unsigned_number(bitpos) + " */");

  std::string &body = below(s, 1).text;
  std::size_t brace = body.find('{');
  check(brace != std::string::npos && brace > 0, "class body without a brace");
  // The position of the blank before the brace, so the inserted text ends up between the class
  // name and that blank.
  std::size_t at = brace - 1;
  // A colon ahead of the brace means that a base is already listed, and the new one follows after
  // a comma.
  if (body.substr(0, at).find(':') != std::string::npos)
    prepend(s, ", ");
  else
    prepend(s, " : ");
  std::string text = pop(s);
  top(s).text.insert(at, text);
  return true;
}

bool class_method_begin(void *p, const char *name) {
  top(st(p)).method = name;
  return true;
}

bool class_method_end(void *p) {
  top(st(p)).method = nullptr;
  return true;
}

// The method type is on top; with a context, the context type lies between it and the class body,
// which is why the body is one place deeper.
bool class_method_variant(void *p, const char *physname, debug_visibility visibility, bool constp,
                          bool volatilep, jorb_vma voffset, bool context) {
  cprint_state &s = st(p);
  cprint_type_entry &body = below(s, context ? 2 : 1);
  check(body.method != nullptr, "method variant outside a method");
  // Qualifiers go to the end, after the parameter list, while the name fills the hole further
  // left: "int32 A::| ()" ends as "int32 A::get () const".
  if (volatilep) append(s, " volatile");
  if (constp) append(s, " const");
  substitute(s, body.method);
  std::string method = pop(s);
  std::string context_text;
  if (context) context_text = pop(s);
  fix_visibility(s, visibility);
  append(s, method + " /* " + text_of(physname) + " ");
  // The offset is also printed when it is zero if there is a context, since zero is then a real
  // value to show.
  if (context || voffset != 0) {
    if (context) append(s, "context " + context_text + " ");
    append(s, "voffset " + unsigned_number(voffset));
  }
  append(s, " */;\n");
  indent_type(s);
  return true;
}

bool class_static_method_variant(void *p, const char *physname, debug_visibility visibility, bool constp,
                                 bool volatilep) {
  cprint_state &s = st(p);
  cprint_type_entry &body = below(s, 1);
  check(body.method != nullptr, "method variant outside a method");
  if (volatilep) append(s, " volatile");
  if (constp) append(s, " const");
  prepend(s, "static ");
  substitute(s, body.method);
  std::string method = pop(s);
  fix_visibility(s, visibility);
  append(s, method + " /* " + text_of(physname) + " */;\n");
  indent_type(s);
  return true;
}

// A class body ends in the same blanks as a struct body, so the same closing step fits.
bool class_end(void *p) { return struct_end(p); }

bool type_typedef_ref(void *p, const char *name) {
  push(st(p), text_of(name));
  return true;
}

bool type_tag_ref(void *p, const char *name, unsigned int id, debug_kind_code kind) {
  cprint_state &s = st(p);
  const char *prefix;
  switch (kind) {
    case DEBUG_KIND_STRUCT: prefix = "struct "; break;
    case DEBUG_KIND_UNION: prefix = "union "; break;
    case DEBUG_KIND_CLASS: prefix = "class "; break;
    case DEBUG_KIND_UNION_CLASS: prefix = "union class "; break;
    case DEBUG_KIND_ENUM: prefix = "enum "; break;
    default: broken("tag reference of an unknown kind");
  }
  std::string text = prefix;
  text += name != nullptr ? std::string(name) : anon(id);
  // An unnamed type already carries its id in the name, as in "struct %anon7", and enum references
  // show no separate id.
  if (name != nullptr && kind != DEBUG_KIND_ENUM) text += " /* id " + std::to_string(id) + " */";
  push(s, text);
  return true;
}

bool define_typedef(void *p, const char *name) {
  cprint_state &s = st(p);
  substitute(s, text_of(name));
  std::string text = pop(s);
  print_indent(s);
  std::fprintf(s.stream, "typedef %s;\n", text.c_str());
  return true;
}

// The name goes unused because the tag was written into the text when the type was built.
bool define_tag(void *p, const char *) {
  cprint_state &s = st(p);
  std::string text = pop(s);
  print_indent(s);
  std::fprintf(s.stream, "%s;\n", text.c_str());
  return true;
}

bool const_int(void *p, const char *name, jorb_vma value) {
  cprint_state &s = st(p);
  print_indent(s);
  std::fprintf(s.stream, "const int %s = %s;\n", text_of(name),
               signed_number(static_cast<jorb_signed_vma>(value)).c_str());
  return true;
}

bool const_float(void *p, const char *name, double value) {
  cprint_state &s = st(p);
  print_indent(s);
  std::fprintf(s.stream, "const double %s = %g;\n", text_of(name), value);
  return true;
}

bool const_typed(void *p, const char *name, jorb_vma value) {
  cprint_state &s = st(p);
  std::string type = pop(s);
  print_indent(s);
  std::fprintf(s.stream, "const %s %s = %s;\n", type.c_str(), text_of(name),
               signed_number(static_cast<jorb_signed_vma>(value)).c_str());
  return true;
}

// The name completes the type on top; the storage keyword is written first, and kinds other than
// static, local static and register get none.
bool variable(void *p, const char *name, debug_var_kind kind, jorb_vma value) {
  cprint_state &s = st(p);
  substitute(s, text_of(name));
  std::string text = pop(s);
  print_indent(s);
  if (kind == DEBUG_VAR_STATIC || kind == DEBUG_VAR_LOCAL_STATIC) std::fputs("static ", s.stream);
  else if (kind == DEBUG_VAR_REGISTER) std::fputs("register ", s.stream);
  std::fprintf(s.stream, "%s /* %s */;\n", text.c_str(), hex_number(value).c_str());
  return true;
}

// Consumes the return type and leaves the parenthesis open on the stream. Parameters must follow
// directly, and the next block_begin closes the list.
bool function_begin(void *p, const char *name, bool global) {
  cprint_state &s = st(p);
  substitute(s, text_of(name));
  std::string text = pop(s);
  print_indent(s);
  if (!global) std::fputs("static ", s.stream);
  std::fprintf(s.stream, "%s (", text.c_str());
  s.parameter = 1;
  return true;
}

bool function_param(void *p, const char *name, debug_param_kind kind, jorb_vma value) {
  cprint_state &s = st(p);
  // A parameter passed by reference gets "&|" before its name is filled in, so "int32" and x give
  // "int32 &x".
  if (kind == DEBUG_PARAM_REFERENCE || kind == DEBUG_PARAM_REF_REGISTER) type_reference(p);
  substitute(s, text_of(name));
  std::string text = pop(s);
  if (s.parameter != 1) std::fputs(", ", s.stream);
  if (kind == DEBUG_PARAM_REGISTER || kind == DEBUG_PARAM_REF_REGISTER) std::fputs("register ", s.stream);
  std::fprintf(s.stream, "%s /* %s */", text.c_str(), hex_number(value).c_str());
  s.parameter++;
  return true;
}

bool block_begin(void *p, jorb_vma address) {
  cprint_state &s = st(p);
  // The first block after function_begin ends the parameter list; resetting the counter keeps
  // nested blocks from printing another parenthesis.
  if (s.parameter > 0) {
    std::fputs(")\n", s.stream);
    s.parameter = 0;
  }
  print_indent(s);
  std::fprintf(s.stream, "{ /* %s */\n", hex_number(address).c_str());
  s.indent += 2;
  return true;
}

bool block_end(void *p, jorb_vma address) {
  cprint_state &s = st(p);
  check(s.indent >= 2, "block end without indentation");
  // Reduced before printing so that the closing brace lines up with its opening one.
  s.indent -= 2;
  print_indent(s);
  std::fprintf(s.stream, "} /* %s */\n", hex_number(address).c_str());
  return true;
}

// Nothing is left to write here, since the function's text went straight to the stream.
bool function_end(void *) { return true; }

bool line(void *p, const char *filename, std::uint32_t line_number, jorb_vma address) {
  cprint_state &s = st(p);
  print_indent(s);
  std::fprintf(s.stream, "/* file %s line %lu addr %s */\n", text_of(filename), static_cast<unsigned long>(line_number),
               hex_number(address).c_str());
  return true;
}

// Initialised by position, so the order must match the members of debug_writer_ops. Callbacks with
// equal signatures, such as type_const and type_volatile, could be swapped without a compile
// error.
constexpr debug_writer_ops printer_ops = {
    begin_unit,
    begin_source,
    type_empty,
    type_void,
    type_int,
    type_float,
    type_complex,
    type_bool,
    type_enum,
    type_pointer,
    type_function,
    type_reference,
    type_range,
    type_array,
    type_set,
    type_offset,
    type_method,
    type_const,
    type_volatile,
    struct_begin,
    struct_field,
    struct_end,
    class_begin,
    class_static_member,
    class_base,
    class_method_begin,
    class_method_variant,
    class_static_method_variant,
    class_method_end,
    class_end,
    type_typedef_ref,
    type_tag_ref,
    define_typedef,
    define_tag,
    const_int,
    const_float,
    const_typed,
    variable,
    function_begin,
    function_param,
    block_begin,
    block_end,
    function_end,
    line,
};

}  // namespace

bool debug_print_text(std::FILE *stream, debug_store *store) {
  // Lives for one call, so each print starts with an empty stack, no indentation and no open
  // parameter list.
  cprint_state state;
  state.stream = stream;
  return debug_write_units(store, &printer_ops, &state);
}
