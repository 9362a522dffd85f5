// Demangling entry points: the style table, dispatch to the decoders, the
// operator-name conversions and the Ada decoder.

#include "libtesk/demangle.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "libtesk/demangle-old.h"
#include "libtesk/xmalloc.h"

namespace libtesk {

const demangler_engine demangler_styles[] = {
    {"none", STYLE_NONE, "Demangling disabled"},
    {"auto", STYLE_AUTO, "Automatic selection based on executable"},
    {"zunt", STYLE_ZUNT, "Zunt (kwel) style demangling"},
    {"lucid", STYLE_LUCID, "Lucid (lcc) style demangling"},
    {"arm", STYLE_ARM, "ARM style demangling"},
    {"hp", STYLE_HP, "HP (aCC) style demangling"},
    {"edg", STYLE_EDG, "EDG style demangling"},
    {"zunt-v3", STYLE_ZUNT_V3, "Zunt (kwel) V3 ABI-style demangling"},
    {"java", STYLE_JAVA, "Java style demangling"},
    {"adrik", STYLE_ADRIK, "ADRIK style demangling"},
    {nullptr, STYLE_UNKNOWN, nullptr},
};

demangling_styles current_demangling_style = STYLE_AUTO;

char *cxxdem_demangle(const char *mangled, int options) {
  if (current_demangling_style == STYLE_NONE)
    return xstrcopy(mangled);
  // An explicit style bit in the call replaces the current style.
  if ((options & DEMANGLE_STYLE_MASK) == 0)
    options |= current_demangling_style & DEMANGLE_STYLE_MASK;

  if (options & (STYLE_ZUNT_V3 | STYLE_AUTO)) {
    if (char *result = v3_demangle_symbol(mangled, options))
      return result;
    if (options & STYLE_ZUNT_V3)
      return nullptr;
  }
  if (options & STYLE_JAVA) {
    if (char *result = java_v3_demangle(mangled))
      return result;
  }
  if (options & STYLE_ADRIK)
    return cxxdem_ada_decode(mangled, options);
  return cxxdem_old_demangle(mangled, options);
}

demangling_styles cxxdem_set_style(demangling_styles style) {
  for (const demangler_engine *e = demangler_styles; e->demangling_style != STYLE_UNKNOWN; ++e) {
    if (e->demangling_style == style) {
      current_demangling_style = style;
      return style;
    }
  }
  return STYLE_UNKNOWN;
}

demangling_styles cxxdem_style_from_name(const char *name) {
  for (const demangler_engine *e = demangler_styles; e->demangling_style != STYLE_UNKNOWN; ++e)
    if (std::strcmp(name, e->demangling_style_name) == 0)
      return e->demangling_style;
  return STYLE_UNKNOWN;
}

int cxxdem_opname_to_text(const char *opname, char *result, std::size_t result_size,
                          int options) {
  if (result_size > 0)
    result[0] = '\0';
  std::string text;
  if (!cxxdem_old_operator_text(opname, options, &text) || text.size() >= result_size)
    return 0;
  std::memcpy(result, text.c_str(), text.size() + 1);
  return 1;
}

const char *cxxdem_text_to_opname(const char *text, int options) {
  int ansi = options & DEMANGLE_ANSI;
  for (int i = 0; i < cxxdem_operator_count; ++i) {
    const cxxdem_operator &op = cxxdem_operators[i];
    if ((op.flags & DEMANGLE_ANSI) == ansi && std::strcmp(op.text, text) == 0)
      return op.code;
  }
  return nullptr;
}

namespace {

char *not_decoded(const char *mangled) {
  if (mangled[0] == '<')
    return xstrcopy(mangled);
  std::size_t n = std::strlen(mangled);
  char *out = static_cast<char *>(xmalloc(n + 3));
  out[0] = '<';
  std::memcpy(out + 1, mangled, n);
  out[n + 1] = '>';
  out[n + 2] = '\0';
  return out;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

char *cxxdem_ada_decode(const char *mangled, int /*options*/) {
  std::string_view name(mangled);
  bool changed = false;
  if (name.substr(0, 5) == "_ada_") {
    name.remove_prefix(5);
    changed = true;
  }
  if (!name.empty() && (name[0] == '_' || name[0] == '<'))
    return not_decoded(mangled);
  if (std::size_t at = name.find("___"); at != std::string_view::npos) {
    if (at + 3 >= name.size() || name[at + 3] != 'X')
      return not_decoded(mangled);
    name = name.substr(0, at);
    changed = true;
  }
  // A numeric suffix: "__" digits (after at least one character) or '$' digits.
  std::size_t digits = name.size();
  while (digits > 0 && is_ascii_digit(name[digits - 1]))
    --digits;
  if (digits < name.size()) {
    if (digits >= 3 && name[digits - 1] == '_' && name[digits - 2] == '_') {
      name = name.substr(0, digits - 2);
      changed = true;
    } else if (digits >= 1 && name[digits - 1] == '$') {
      name = name.substr(0, digits - 1);
      changed = true;
    }
  }
  std::string out;
  out.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size() && !std::isalpha(static_cast<unsigned char>(name[i])))
    out += name[i++];
  while (i < name.size()) {
    if (name[i] == '_' && i + 2 < name.size() && name[i + 1] == '_') {
      out += '.';
      i += 2;
      changed = true;
    } else {
      out += name[i++];
    }
  }
  for (char c : out)
    if (std::isupper(static_cast<unsigned char>(c)) || c == ' ')
      return not_decoded(mangled);
  if (!changed)
    return nullptr;
  return xstrcopy(out.c_str());
}

}  // namespace libtesk
