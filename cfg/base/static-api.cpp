// The registries of the language's named units, and the reading of a static
// API's arguments into the settings tree.
#include "cfg/base/static-api.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <vector>

#include "cfg/base/directory.h"
#include "cfg/base/message.h"

namespace cfg {

int StaticAPI::arrivalCounter = 0;
Directory *StaticAPI::lastObject = nullptr;

namespace {

// The result has at least one entry, which the callers' last-item tests rely on: null and "" both
// give one empty name. Empty pieces are kept, so "a,,b" gives three names.
std::vector<std::string> splitNames(const char *names) {
  std::vector<std::string> out;
  std::string s = names ? names : "";
  std::size_t pos = 0;
  for (;;) {
    std::size_t comma = s.find(',', pos);
    out.push_back(s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}

[[noreturn]] void tooFew() {
  ExceptionMessage("Too few parameters", "パラメータの数が少なすぎます") << ExceptionMessage::throwException;
}

void storeParameter(Directory &node, const std::string &key, const Token &p) {
  Directory *child = node.addChild(key);
  if (p.kind == Token::INTEGER)
    *child = static_cast<long>(p.value);
  else
    *child = p.text;
}

}  // namespace

ParseUnit::ParseUnit(ParseUnitRegistry &registry, const char *names) : registry_(&registry) {
  // All names are checked before any is entered: a refused unit is never
  // constructed, so it must leave no name pointing at it.
  std::vector<std::string> list = splitNames(names);
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The registry is still unchanged here, so a name repeated within the list must be sought
    // among the entries before it: in "a,b,a" the third is found at index 0. Left to emplace, the
    // repeat would be dropped silently.
    bool repeated = std::find(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i), list[i]) !=
                    list.begin() + static_cast<std::ptrdiff_t>(i);
    if (registry.count(list[i]) || repeated)
      ExceptionMessage("Multiple registration of [%]\n", "[%]が重複して登録されようとしています")
          << list[i] << ExceptionMessage::throwException;
  }
  for (const std::string &name : list) registry.emplace(name, this);
}

// Units made and destroyed during a run must not stay listed.
ParseUnit::~ParseUnit() {
  // One unit may own several keys, so the whole map is walked. erase returns the iterator after
  // the removed entry; stepping on from the erased one would be undefined.
  for (auto it = registry_->begin(); it != registry_->end();)
    it = it->second == this ? registry_->erase(it) : std::next(it);
}

void ParseUnit::printList(const ParseUnitRegistry &registry) {
  if (registry.empty()) {
    std::cerr << "  " << Message("None of element registed\n", "登録されている要素はありません\n").str();
    return;
  }
  std::string out;
  int n = 0;
  for (const auto &[name, unit] : registry) {
    out += "[" + name + "] ";
    if (++n % 7 == 0) out += "\n";
  }
  // Ends a partly filled line only: 9 names give lines of 7 and 2, while 14 names leave no blank
  // third line.
  if (n % 7 != 0) out += "\n";
  std::cerr << out;
}

// The local static is built when the first unit asks for it, whatever order the source files are
// initialized in. It is complete before that unit is, so at exit it outlives the static units,
// whose destructors still walk it.
ParseUnitRegistry &StaticAPI::getContainer() {
  static ParseUnitRegistry registry;
  return registry;
}

Directory *StaticAPI::allocate(Directory &container, const Token &id, const char *kind, bool numberAllowed) {
  if (id.kind != Token::IDENTIFIER && id.kind != Token::INTEGER)
    ExceptionMessage("Given token(%) is not suitable for an object identifier.",
                     "オブジェクトの識別名として利用できない字句(%)が指定されました")
        << id.text << ExceptionMessage::throwException;
  if (numberAllowed && id.kind == Token::INTEGER && id.value <= 0)
    ExceptionMessage("Cannot assign an ID number less or equal to 0.", "0以下のID番号を設定することはできません")
        << ExceptionMessage::throwException;
  Directory *kindNode = container.findChild(kind);
  if (!kindNode) {
    kindNode = container.addChild(kind);
  } else if (kindNode->findNode(false, {id.text.c_str()})) {
    ExceptionMessage("Identifier % is already used.", "識別名%はすでに利用されています")
        << id.text << ExceptionMessage::throwException;
  }
  Directory *object = kindNode->addChild(id.text);
  *object->openChild("#order") = static_cast<long>(arrivalCounter++);
  if (id.kind == Token::INTEGER) {
    *object = static_cast<long>(id.value);
  } else if (numberAllowed) {
    // The name may already have a number through another object. The leading "/" starts the lookup
    // at the root, and openChild makes a missing entry; one that holds no integer leaves the new
    // object unnumbered.
    Directory *known = container.openChild("/", "identifier", id.text.c_str());
    if (known->getType() == Directory::INT) *object = known->toInteger();
  }
  lastObject = object;
  return object;
}

// Returns a static that the next call overwrites, so a caller must store the parameter before
// reading another. For "a b ," the result is the STRING "a b", and the comma is left for the
// caller.
const Token &StaticAPI::readParameter(Parser &parser) {
  static Token result;
  result = Token();
  int depth = 0;
  bool first = true;
  Token t;
  for (;;) {
    parser.getToken(t);
    if (t.kind == Token::END_OF_STREAM) {
      Parser::lastErrorToken = t;
      ExceptionMessage("Parse error on reading [%]", "字句解析のエラー [%]") << t.text
                                                                            << ExceptionMessage::throwException;
    }
    if (t.kind == Token::PUNCTUATOR) {
      // Brackets are added to the text as well as counted, so "f ( 1 , 2 )" is one parameter: at
      // depth 1 the comma is ordinary text.
      if (t.text == "(") {
        ++depth;
      } else if (t.text == ")") {
        if (--depth < 0)
          ExceptionMessage("')' appeared before '('.", "対応しない閉じ括弧があります")
              << ExceptionMessage::throwException;
      } else if (depth == 0) {
        parser.putBack(t);
        trim(result.text);
        return result;
      }
    }
    // The first token is copied whole, so a lone 5 stays an INTEGER with its value; joining a
    // second token turns the result into text.
    if (first) {
      result = t;
      first = false;
    } else {
      result.kind = Token::STRING;
      result.text += " " + t.text;
    }
  }
}

int StaticAPI::parseParameters(Parser &parser, Directory &node, const char *names) {
  std::vector<std::string> list = splitNames(names);
  int count = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    bool last = i + 1 == list.size();
    const Token &p = readParameter(parser);
    if (p.kind == Token::ERROR) {
      // An empty parameter is accepted in the last place only: for the names "a,b", the input
      // "1,;" stores a alone.
      if (last) return count;
      tooFew();
    }
    storeParameter(node, list[i], p);
    if (last) return count;
    ++count;
    Token t;
    parser.getToken(t);
    if (t.text == "," && t.kind == Token::PUNCTUATOR) continue;
    // Without a comma the list may stop one name short: "1;" is enough for "a,b" but not for
    // "a,b,c".
    if (i + 2 == list.size()) return count;
    tooFew();
  }
  return count;
}

int StaticAPI::parseParameterList(Parser &parser, Directory &node, int min, int max) {
  if (max == 0) max = min;
  int count = 0;
  Token t;
  for (;;) {
    const Token &p = readParameter(parser);
    if (p.kind == Token::ERROR) break;
    char key[16];
    // The key is the number of children so far, so a second call on the same node continues the
    // numbering. Zero padding keeps byte order equal to argument order up to 999: "002" sorts
    // before "010".
    std::snprintf(key, sizeof key, "%03zu", node.size());
    storeParameter(node, key, p);
    ++count;
    parser.getToken(t);
    if (t.text != "," || count >= max) {
      parser.putBack(t);
      break;
    }
  }
  if (count < min)
    ExceptionMessage("Too few parameters [%/%]", "パラメータの数が少なすぎます [%/%]")
        << count << min << ExceptionMessage::throwException;
  return count;
}

}  // namespace cfg
