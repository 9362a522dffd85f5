// C++, Java and Ada name demangling: one entry steered by a process-wide
// style and per-call option bits, with the new-ABI decoder ("_Z" names), the
// old-style decoder for the pre-ABI manglings and a small Ada decoder behind it.
#pragma once

#include <cstddef>

namespace libtesk {

// Option bits of a demangling call.
inline constexpr int DEMANGLE_PARAMS = 1;   // print function parameter lists
inline constexpr int DEMANGLE_ANSI = 2;     // print const, volatile, __restrict
inline constexpr int DEMANGLE_JAVA = 4;     // Java scope separators and type names
inline constexpr int DEMANGLE_VERBOSE = 8;  // long forms in the new-ABI decoder
inline constexpr int DEMANGLE_TYPES = 16;   // new-ABI decoder accepts bare types
inline constexpr int DEMANGLE_STYLE_MASK = 0xff04;

// Each style is a bit of the option word, except none.
enum demangling_styles : int {
  STYLE_NONE = -1,
  STYLE_UNKNOWN = 0,
  STYLE_AUTO = 0x100,
  STYLE_ZUNT = 0x200,
  STYLE_LUCID = 0x400,
  STYLE_ARM = 0x800,
  STYLE_HP = 0x1000,
  STYLE_EDG = 0x2000,
  STYLE_ZUNT_V3 = 0x4000,
  STYLE_JAVA = DEMANGLE_JAVA,
  STYLE_ADRIK = 0x8000,
};

struct demangler_engine {
  const char *demangling_style_name;
  demangling_styles demangling_style;
  const char *demangling_style_doc;
};

// The ten styles in the order front ends list them, then a row with the code
// STYLE_UNKNOWN and no name.
extern const demangler_engine demangler_styles[];

// The process-wide current style, STYLE_AUTO until set.
extern demangling_styles current_demangling_style;

// Newly allocated demangled text (free it with free), or NULL when the name
// is not a mangling the selected styles decode.
char *cxxdem_demangle(const char *mangled, int options);

// Makes STYLE current when the table has it and returns it; otherwise returns
// STYLE_UNKNOWN and changes nothing.
demangling_styles cxxdem_set_style(demangling_styles style);
demangling_styles cxxdem_style_from_name(const char *name);

// Writes "operator..." for an operator function's linker name into RESULT,
// which holds RESULT_SIZE bytes, and returns 1.  Returns 0 with RESULT empty
// when the name is no operator or its text does not fit.
int cxxdem_opname_to_text(const char *opname, char *result, std::size_t result_size,
                          int options);

// The mangled code of an operator text such as "+=" or " new", or NULL.
const char *cxxdem_text_to_opname(const char *text, int options);

// Newly allocated Ada-style text, or NULL when the name needs no change.
char *cxxdem_ada_decode(const char *mangled, int options);

// New-ABI decoding; NULL when the name does not decode.
char *v3_demangle_symbol(const char *mangled, int options);
char *java_v3_demangle(const char *mangled);

// Constructor kinds: 1 complete ("in-charge"), 2 base ("not-in-charge"),
// 3 allocating.  Destructor kinds: 1 deleting, 2 complete, 3 base.  0 when the
// name is no constructor or destructor or does not decode.
int v3_ctor_kind(const char *mangled);
int v3_dtor_kind(const char *mangled);

}  // namespace libtesk
