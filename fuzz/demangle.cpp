// The demanglers in every style.  The first byte picks the current style
// and the option bits; the rest is the name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/run-result.h"
#include "libtesk/demangle.h"

using namespace libtesk;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0)
    return 0;
  // Ten styles, then the row with no name: the count of named rows.
  std::size_t styles = 0;
  while (demangler_styles[styles].demangling_style_name)
    styles++;
  const demangling_styles style = demangler_styles[(data[0] & 0x0f) % styles].demangling_style;
  // The style is process-wide: every input starts from the one it names.
  current_demangling_style = STYLE_AUTO;
  cxxdem_set_style(style);
  int options = 0;
  if (data[0] & 0x10) options |= DEMANGLE_PARAMS;
  if (data[0] & 0x20) options |= DEMANGLE_ANSI;
  if (data[0] & 0x40) options |= DEMANGLE_VERBOSE;
  if (data[0] & 0x80) options |= DEMANGLE_TYPES;
  const std::string name(reinterpret_cast<const char *>(data + 1), size - 1);

  // Each demangled name is kept for the replay, then let go.
  auto keep = [](const char *what, char *text) {
    fuzz::keep(what, text != nullptr ? text : "(none)");
    std::free(text);
  };
  // Through the current style, then with the style bit in the call.
  keep("current style", cxxdem_demangle(name.c_str(), options));
  if (style != STYLE_NONE)
    keep("named style", cxxdem_demangle(name.c_str(), options | style));
  keep("ada", cxxdem_ada_decode(name.c_str(), options));
  keep("java", java_v3_demangle(name.c_str()));
  fuzz::keep_number("constructor", static_cast<long>(v3_ctor_kind(name.c_str())));
  fuzz::keep_number("destructor", static_cast<long>(v3_dtor_kind(name.c_str())));
  char text[64];
  if (cxxdem_opname_to_text(name.c_str(), text, sizeof text, options))
    fuzz::keep("operator", text);
  const char *opname = cxxdem_text_to_opname(name.c_str(), options);
  fuzz::keep("operator name", opname != nullptr ? opname : "(none)");
  current_demangling_style = STYLE_AUTO;
  return 0;
}
