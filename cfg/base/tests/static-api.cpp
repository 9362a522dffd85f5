// Static APIs: parameters read, objects allocated in the tree, the registry
// and its list.
#include <gtest/gtest.h>

#include "cfg/base/directory.h"
#include "cfg/base/exception.h"
#include "cfg/base/static-api.h"

using namespace cfg;

namespace {

// Only the inherited allocate is of interest here, so parse does nothing.
struct Dummy : StaticAPI {
  explicit Dummy(const char *n) : StaticAPI(n) {}
  void parse(const Token &, Directory &, Parser &, const std::string &) override {}
};

// Parses "{" + TEXT with TEMPLATE; returns the stored children and the next
// token's text, or the error text.
std::string params(const std::string &text, const char *names) {
  Directory node;
  Parser p(&node);
  p.openText(text, "t");
  std::string out;
  try {
    // parseParameters expects the opening brace to be consumed already.
    p.getToken("{");
    StaticAPI::parseParameters(p, node, names);
    for (auto &[k, c] : node) out += k + "=" + (c->getType() == Directory::INT ? "INT " : "STR ") + c->toString() + ";";
    Token t;
    p.getToken(t);
    out += " next " + t.text;
  } catch (const Exception &e) {
    // Errors from parseParameters arrive before any child is listed, so the error text then stands
    // alone in the result.
    out += "error " + e.getDetails();
  }
  return out;
}

}  // namespace

// A value made of one integer token is stored as INT; anything longer is joined with blanks into a
// string, so (2) becomes "( 2 )". Commas inside parentheses do not separate values. One missing
// value at the end is accepted, but the closing brace is then consumed: {1, 2}) with three names
// leaves ")" as the next token. Surplus values are not read, which leaves ",".
TEST(StaticAPI, ParseParameters) {
  struct Case {
    const char *text;
    const char *names;
    const char *expected;
  } cases[] = {
      {"{1, x y, (2)}", "a,b,c", "a=INT 1;b=STR x y;c=STR ( 2 ); next }"},
      {"{1, 2})", "a,b,c", "a=INT 1;b=INT 2; next )"},
      {"{1}", "a,b,c", "error Too few parameters"},
      {"{1, 2, 3, 4}", "a,b,c", "a=INT 1;b=INT 2;c=INT 3; next ,"},
      {"{1, 2, }", "a,b,c", "a=INT 1;b=INT 2; next }"},
      {"{, 2, 3}", "a,b,c", "error Too few parameters"},
      {"{-5, \"text\", (VP)buf}", "a,b,c", "a=INT -5;b=STR \"text\";c=STR ( VP ) buf; next }"},
      {"{)}", "a", "error ')' appeared before '('."},
      {"{1, (2", "a,b", "error Parse error on reading [<End of stream>]"},
      {"{a + (b, c)}", "a", "a=STR a + ( b , c ); next }"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.expected, params(c.text, c.names)) << c.text;
}

TEST(StaticAPI, AllocateObjects) {
  Directory root;
  Dummy api("ALLOC_TEST");
  Directory *container = root.addChild("object");
  auto id = [](const char *text, int kind, long long value) { return Token{text, kind, value, 1}; };
  // The counter is static and shared by all APIs, so it is reset here to make the #order values
  // below start at 0.
  StaticAPI::arrivalCounter = 0;
  Directory *a = api.allocate(*container, id("A", Token::IDENTIFIER, 1), "k", true);
  EXPECT_EQ(Directory::UNKNOWN, a->getType());
  EXPECT_EQ(0, a->findChild("#order")->toInteger());
  EXPECT_EQ(a, StaticAPI::lastObject);
  // An integer token gives the object its number at once, whereas the identifier A above stays
  // UNKNOWN until a number is known.
  Directory *three = api.allocate(*container, id("3", Token::INTEGER, 3), "other", true);
  EXPECT_EQ(3, three->toInteger());
  EXPECT_EQ(1, three->findChild("#order")->toInteger());

  auto err = [&](const Token &t, const char *kind, bool allowed) {
    try {
      api.allocate(*container, t, kind, allowed);
    } catch (const Exception &e) {
      return e.getDetails();
    }
    return std::string("ok");
  };
  EXPECT_EQ("Identifier A is already used.", err(id("A", Token::IDENTIFIER, 1), "k", true));
  // Names must be unique only within one kind, so A can be used again under "other".
  EXPECT_EQ("ok", err(id("A", Token::IDENTIFIER, 1), "other", true));
  EXPECT_EQ("Cannot assign an ID number less or equal to 0.", err(id("0", Token::INTEGER, 0), "k", true));
  EXPECT_EQ("ok", err(id("-3", Token::INTEGER, -3), "k", false));
  EXPECT_EQ("ok", err(id("03", Token::INTEGER, 3), "other", true));  // 3 and 03 differ
  EXPECT_EQ("Given token(;) is not suitable for an object identifier.", err(id(";", Token::PUNCTUATOR, 0), "k", true));

  *root.openChild("/", "identifier", "N") = 7;
  // A number already stored for the name below "identifier" is taken over, so N gets 7 instead of
  // staying UNKNOWN.
  Directory *n = api.allocate(*container, id("N", Token::IDENTIFIER, 1), "k", true);
  EXPECT_EQ(7, n->toInteger());
}

TEST(StaticAPI, RegistryAndList) {
  // A local registry keeps these names apart from those of real APIs. It is declared before the
  // units, so it outlives them while they take their names out.
  ParseUnitRegistry registry;
  struct Unit : ParseUnit {
    Unit(ParseUnitRegistry &r, const char *n) : ParseUnit(r, n) {}
    void parse(const Token &, Directory &, Parser &, const std::string &) override {}
  };
  testing::internal::CaptureStderr();
  ParseUnit::printList(registry);
  EXPECT_EQ("  None of element registed\n", testing::internal::GetCapturedStderr());
  {
    Unit u(registry, "INCLUDE,TCP_CRE_REP, B");
    // Names are split at commas only and blanks are kept, so the key is " B" with its leading
    // blank.
    EXPECT_EQ(1u, registry.count(" B"));
    // X is free but INCLUDE is taken, so the whole unit is refused. X must not stay behind, which
    // the list below confirms.
    EXPECT_THROW(Unit(registry, "X,INCLUDE"), Exception);
    Unit more(registry, "UDP_CRE_CEP,TCP_CRE_CEP,C,D,E");
    testing::internal::CaptureStderr();
    ParseUnit::printList(registry);
    EXPECT_EQ("[ B] [C] [D] [E] [INCLUDE] [TCP_CRE_CEP] [TCP_CRE_REP] \n[UDP_CRE_CEP] \n",
              testing::internal::GetCapturedStderr());
  }
  EXPECT_TRUE(registry.empty());  // a refused unit leaves no name behind
}

TEST(StaticAPI, ParameterList) {
  Directory node;
  Parser p(&node);
  p.openText("1, b, 3 }", "t");
  // The third argument is the least number of values accepted. Children get three-digit keys
  // counted from 0, so the second value is "001", and the closing brace is left for the caller.
  EXPECT_EQ(3, StaticAPI::parseParameterList(p, node, 2, 5));
  EXPECT_EQ("b", node.findChild("001")->toString());
  Token t;
  p.getToken(t);
  EXPECT_EQ("}", t.text);
  Parser q(&node);
  q.openText("1 }", "t");
  // One value is fewer than the required two, so this throws.
  EXPECT_THROW(StaticAPI::parseParameterList(q, node, 2), Exception);
}
