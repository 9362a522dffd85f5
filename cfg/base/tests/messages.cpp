// Message texts: placeholders, the choice of language, verbose and debug
// output, and messages thrown as exceptions.
#include <gtest/gtest.h>

#include <sstream>

#include "cfg/base/message.h"

using namespace cfg;

namespace {

// The selected language is shared by all messages, so it is put back in a destructor, which also
// runs when a test leaves early. Otherwise later tests would see the wrong texts.
struct LanguageReset {
  ~LanguageReset() { Message::selectLanguage(0); }
};

// Streaming throwException into the message is what throws. The result is a plain Exception copied
// out of the handler, and "none" shows up in the comparison if nothing was thrown.
Exception caught(ExceptionMessage m) {
  try {
    m << ExceptionMessage::throwException;
  } catch (const Exception &e) {
    return e;
  }
  return Exception("none", "none");
}

}  // namespace

// Arguments fill the placeholders from left to right; surplus ones are dropped and open
// placeholders print as (null). A doubled percent sign is two placeholders, so a literal one is
// written with a backslash.
TEST(Formatter, Placeholders) {
  struct Case {
    const char *tmpl;
    std::vector<std::string> args;
    const char *expected;
  } cases[] = {
      {"Unknown part [%] specified.", {"p"}, "Unknown part [p] specified."},
      {"Unknown part [%] specified.", {}, "Unknown part [(null)] specified."},
      {"%%", {"a", "b"}, "ab"},
      {"no placeholder", {"dropped"}, "no placeholder"},
      {"100\\% done", {}, "100% done"},
      {"ends in %", {}, "ends in (null)"},
      // An empty argument leaves its placeholder open for the next one.
      {"[%][%]", {"", "x"}, "[x][(null)]"},
      {"a % b", {"1", "2", "3"}, "a 1 b"},
  };
  for (const auto &c : cases) {
    Formatter f(c.tmpl);
    for (const auto &a : c.args) f << a;
    EXPECT_EQ(c.expected, f.str()) << c.tmpl;
  }
  Formatter n("% and %");
  n << 42 << static_cast<const char *>(nullptr);
  EXPECT_EQ("42 and (null)", n.str());
}

TEST(Message, LanguageSelection) {
  LanguageReset reset;
  const char *en = "The part \"%\" is already created.";
  const char *ja = "部位名[%]はすでに利用されている";
  EXPECT_EQ("The part \"header\" is already created.", (Message(en, ja) << "header").str());
  Message::selectLanguage(1);
  Message built(en, ja);  // the language is taken when the message is built
  EXPECT_EQ("部位名[header]はすでに利用されている", (Message(en, ja) << "header").str());
  Message::selectLanguage(2);  // ignored
  EXPECT_EQ(1u, Message::getLanguage());
  Message::selectLanguage(0);
  EXPECT_EQ("部位名[x]はすでに利用されている", (built << "x").str());
}

TEST(Message, VerboseAndDebugWriteOnlyWhenOn) {
  std::ostringstream out;
  VerboseMessage::disable();
  { VerboseMessage("v %\n") << 1; }
  DebugMessage::disable();
  { DebugMessage("d %\n") << 2; }
  EXPECT_EQ("", out.str());
  VerboseMessage::enable(&out);
  // Both kinds write to the same stream, and no line break is added: "v %" has none, so the debug
  // text follows directly as "v 1d 2".
  DebugMessage::enable(&out);
  { VerboseMessage("v %", "V %") << 1; }
  { DebugMessage("d %\n") << 2; }
  // Output is switched off before the local stream goes away, since both classes were given its
  // address.
  VerboseMessage::disable();
  DebugMessage::disable();
  EXPECT_EQ("v 1d 2\n", out.str());
}

TEST(ExceptionMessage, ThrownAsException) {
  LanguageReset reset;
  Exception e = caught(ExceptionMessage("Unknown option [%] found.", "不明なオプションが指定された : %") << "-x");
  EXPECT_EQ(0, e.getCode());
  EXPECT_EQ("ExceptionMessage", e.getClassName());
  EXPECT_EQ("Unknown option [-x] found.", e.getDetails());

  Message::selectLanguage(1);
  e = caught(ExceptionMessage(3, "Unknown option [%] found.", "不明なオプションが指定された : %") << "-x");
  EXPECT_EQ(3, e.getCode());
  EXPECT_EQ("不明なオプションが指定された : -x", e.getDetails());
}

// The class name replaces empty details only in the form that takes a code; with two arguments the
// details stay empty. An ExceptionMessage without text behaves like the first form.
TEST(Exception, EmptyDetailsShowClassName) {
  EXPECT_EQ("Foo", Exception("Foo", 1, "").getDetails());
  EXPECT_EQ("", Exception("Foo", "").getDetails());
  EXPECT_EQ("ExceptionMessage", caught(ExceptionMessage(std::string())).getDetails());
}

TEST(Trim, BlanksBothEnds) {
  std::string a = " \n \n";
  EXPECT_EQ("", trim(a));
  std::string b = "\t a b \r\n";
  EXPECT_EQ("a b", trim(b));
}
