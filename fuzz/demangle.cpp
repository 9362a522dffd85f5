// The demanglers in every style.  The first byte picks the current style
// and the option bits; the rest is the name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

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

  // Through the current style, then with the style bit in the call.
  std::free(cxxdem_demangle(name.c_str(), options));
  if (style != STYLE_NONE)
    std::free(cxxdem_demangle(name.c_str(), options | style));
  std::free(cxxdem_ada_decode(name.c_str(), options));
  std::free(java_v3_demangle(name.c_str()));
  (void)v3_ctor_kind(name.c_str());
  (void)v3_dtor_kind(name.c_str());
  char text[64];
  (void)cxxdem_opname_to_text(name.c_str(), text, sizeof text, options);
  (void)cxxdem_text_to_opname(name.c_str(), options);
  current_demangling_style = STYLE_AUTO;
  return 0;
}
