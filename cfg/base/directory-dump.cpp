// The text drawing, the XML dump, the binary store form and template
// expansion of the settings tree.
#include <cstdint>
#include <cstring>
#include <istream>
#include <ostream>

#include "cfg/base/directory.h"
#include "cfg/base/message.h"

namespace cfg {

namespace {

void putI32(std::ostream &out, std::uint32_t v) {
  char b[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
               static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
  out.write(b, 4);
}

void putText(std::ostream &out, const char *text, std::size_t n) {
  putI32(out, static_cast<std::uint32_t>(n));
  out.write(text, static_cast<std::streamsize>(n));
}

[[noreturn]] void badLoad() {
  ExceptionMessage("Load: the stored tree is truncated or malformed.",
                   "Load: 保存されたツリーが途中で切れているか壊れています")
      << ExceptionMessage::throwException;
}

std::int32_t getI32(std::istream &in) {
  unsigned char b[4];
  if (!in.read(reinterpret_cast<char *>(b), 4)) badLoad();
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                   static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
}

std::string getText(std::istream &in) {
  std::int32_t n = getI32(in);
  if (n < 0 || static_cast<std::size_t>(n) > Directory::maxLoadText) badLoad();
  std::string text(static_cast<std::size_t>(n), '\0');
  if (n > 0 && !in.read(text.data(), n)) badLoad();
  return text;
}

// Escapes the XML specials and both quotes, writes tabs, line ends and
// carriage returns as character references, and replaces what XML cannot
// carry at all (other control bytes, bytes that are not UTF-8) by U+FFFD.
std::string escapeXML(const std::string &s) {
  static const char replacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default:
          if (c < 0x20)
            out += replacement;
          else
            out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    bool ok = len != 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (d < lo || d > hi) : (d < 0x80 || d > 0xBF)) ok = false;
    }
    // U+FFFE and U+FFFF are not XML characters either.
    if (ok && len == 3 && c == 0xEF && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
        static_cast<unsigned char>(s[i + 2]) >= 0xBE)
      ok = false;
    if (ok) {
      out.append(s, i, len);
      i += len;
    } else {
      out += replacement;
      ++i;
    }
  }
  return out;
}

}  // namespace

void Directory::Store(std::ostream *out) const {
  if (!out) return;
  putI32(*out, static_cast<std::uint32_t>(type_));
  switch (type_) {
    case STR:
      putText(*out, value_.str->data(), value_.str->size());
      break;
    case CSTR:
      putText(*out, value_.cstr ? value_.cstr : "", value_.cstr ? std::strlen(value_.cstr) : 0);
      break;
    case INT:
      putI32(*out, static_cast<std::uint32_t>(value_.num));
      break;
    default:
      putI32(*out, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(value_.ptr)));
      break;
  }
  putI32(*out, static_cast<std::uint32_t>(children_.size()));
  for (const auto &[key, child] : children_) {
    putText(*out, key.data(), key.size());
    child->Store(out);
  }
}

void Directory::Load(std::istream *in) {
  if (!in) badLoad();
  loadNode(*in, 0);
}

void Directory::loadNode(std::istream &in, int depth) {
  if (depth > maxLoadDepth) badLoad();
  std::int32_t type = getI32(in);
  if (type < UNKNOWN || type > OBJ) badLoad();
  clearContent();
  if (type == STR || type == CSTR) {
    *this = getText(in);
  } else {
    std::int32_t word = getI32(in);
    if (type == INT) {
      *this = static_cast<long>(word);
    } else if (type == PTR || type == OBJ) {
      // A stored pointer belongs to another process: it comes back as a
      // plain word that nothing dereferences or deletes.
      *this = reinterpret_cast<void *>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(word)));
    }
  }
  std::int32_t count = getI32(in);
  if (count < 0) badLoad();
  for (std::int32_t i = 0; i < count; ++i) {
    std::string key = getText(in);
    addChild(key)->loadNode(in, depth + 1);
  }
}

void Directory::drawTree(std::ostream *out, int level, std::string *indent) const {
  if (!out) return;
  std::string own;
  if (level == 0 || !indent) indent = &own;
  const std::size_t L = static_cast<std::size_t>(level);
  std::string line;
  if (level > 0) line = indent->substr(0, 3 * L - 3) + " +-";
  line += "[" + getKey() + "]";
  *out << line;
  switch (type_) {
    case UNKNOWN: break;
    case PTR: *out << " : PTR [" << value_.ptr << "]"; break;
    case INT: *out << " : INT [" << value_.num << "]"; break;
    case STR: *out << " : STR [" << *value_.str << "]"; break;
    case CSTR: *out << " : CSTR[" << (value_.cstr ? value_.cstr : "") << "]"; break;
    case OBJ: *out << " : OBJ"; break;
    default: *out << "UNKNOWN"; break;
  }
  *out << '\n';
  indent->resize(3 * L);
  *indent += " | ";
  for (auto it = children_.begin(); it != children_.end(); ++it) {
    if (std::next(it) == children_.end()) (*indent)[3 * L + 1] = ' ';
    it->second->drawTree(out, level + 1, indent);
  }
  indent->resize(3 * L);
}

void Directory::StoreXML(std::ostream *out, int level) const {
  if (!out) return;
  // The texts are written as they are, and this program keeps them in UTF-8.
  if (level == 0)
    *out << "<?xml version='1.0' encoding='UTF-8' ?>\n<?xml-stylesheet type='text/xsl' href='basic.xsl' ?>\n";
  *out << "<node key=\"" << escapeXML(getKey()) << "\" type='";
  switch (type_) {
    case UNKNOWN: *out << "'>"; break;
    case PTR: *out << "PTR'><value>" << value_.ptr << "</value>"; break;
    case INT: *out << "INT'><value>" << value_.num << "</value>"; break;
    case STR: *out << "STR'><value>" << escapeXML(*value_.str) << "</value>"; break;
    case CSTR: *out << "CSTR'><value>" << escapeXML(value_.cstr ? value_.cstr : "") << "</value>"; break;
    case OBJ: *out << "OBJ'>"; break;
    default: *out << "UNKNOWN'>"; break;
  }
  *out << '\n';
  if (!children_.empty()) {
    *out << "<child>\n";
    for (const auto &[key, child] : children_) child->StoreXML(out, level + 1);
    *out << "</child>\n";
  }
  *out << "</node>\n";
}

// A bracket text holding a "$" is expanded first; it is shorter than the
// template, so the recursion ends.
std::string Directory::format(const std::string &text, int flags) const {
  std::string out;
  std::string path;
  std::string dflt = "(null)";
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t dollar = text.find('$', pos);
    if (dollar == std::string::npos) {
      out.append(text, pos, std::string::npos);
      break;
    }
    out.append(text, pos, dollar - pos);
    char next = dollar + 1 < text.size() ? text[dollar + 1] : '\0';
    if (next == '$') {
      out += '$';
      pos = dollar + 2;
    } else if (next == '@') {
      out += getKey();
      pos = dollar + 2;
    } else if (next == '(') {
      std::size_t close = dollar + 2;
      int nest = 1;
      for (; close < text.size(); ++close) {
        if (text[close] == '(') ++nest;
        if (text[close] == ')' && --nest == 0) break;
      }
      if (close >= text.size()) {
        // No matching bracket: the rest stands as written.
        out.append(text, dollar, std::string::npos);
        break;
      }
      path = text.substr(dollar + 2, close - dollar - 2);
      if (path.find('$') != std::string::npos) path = format(path, flags);
      std::size_t comma = path.find(',');
      if (comma != std::string::npos) {
        dflt = path.substr(comma + 1);
        path.resize(comma);
      }
      const Directory *found = const_cast<Directory *>(this)->findNode(false, path);
      if (found) {
        if ((flags & 1) && found->type_ == PTR) out += "0x";
        out += found->toString(dflt);
      } else {
        out += dflt;
      }
      pos = close + 1;
    } else {
      out += '$';
      pos = dollar + 1;
    }
  }
  return out;
}

}  // namespace cfg
