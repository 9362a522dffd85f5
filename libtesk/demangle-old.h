// Private to the demanglers: what the entry points need of the old-style
// decoder.
#pragma once

#include <string>
#include <string_view>

namespace libtesk {

// One row of the old-style operator table: mangled code, text, and the ANSI
// flag (DEMANGLE_ANSI for the short codes, 0 for the long names).
struct cxxdem_operator {
  const char *code;
  const char *text;
  int flags;
};

extern const cxxdem_operator cxxdem_operators[];
extern const int cxxdem_operator_count;

// Decodes an old-style mangled name with a fresh work state; newly allocated
// text or NULL.
char *cxxdem_old_demangle(const char *mangled, int options);

// The text of an operator function's name ("__pl", "op$assign_plus",
// "__opi", "type$i"): "operator" and the operator, or "operator " and the
// type of a conversion operator.  False when the name is none of these.
bool cxxdem_old_operator_text(std::string_view name, int options, std::string *out);

}  // namespace libtesk
