// The token reader: token kinds, comments, line markers and locations,
// directives, suspended inputs with their echo, errors and missing files.
#include <gtest/gtest.h>

#include <sstream>

#include "cfg/base/directory.h"
#include "cfg/base/exception.h"
#include "cfg/base/parser.h"

using cfg::Parser;
using cfg::Token;

namespace {

// Every token of TEXT as "kind:text:value" up to the end of the stream.
std::string tokens(const std::string &text, int flags = Parser::DIRECTIVES | Parser::ECHO_INPUT) {
  cfg::Directory root;
  Parser p(&root);
  p.setFlags(flags);
  p.openText(text, "t.cfg");
  std::string out;
  Token t;
  // The guard ends the loop after 1000 tokens, so a reader that fails to report the end of the
  // stream gives a failed comparison instead of a test that hangs.
  for (int guard = 0; p.getToken(t) != Token::END_OF_STREAM && guard < 1000; ++guard)
    out += std::to_string(t.kind) + ":" + t.text + ":" + std::to_string(t.value) + " ";
  return out;
}

// Keeps only how the reading ended. The token text is dropped and a thrown exception becomes its
// code and details, so the "1:" before a message is an exception code, not a token kind.
std::string error(const std::string &text) {
  try {
    tokens(text);
  } catch (const cfg::Exception &e) {
    return std::to_string(e.getCode()) + ":" + e.getDetails();
  }
  return "no error";
}

}  // namespace

// Kinds appear as numbers: 1 for names, 2 for integers, 3 for quoted literals, 5 for operators, 6
// for punctuators, 253 for characters such as $ or a lone <. The value of a name or literal is the
// length of its raw text, quotes and backslashes included, so "abc" gives 5. A sign joins a number
// when it touches the digits. Text that cannot continue a number starts a new token: 10i7 becomes
// 10 and i7, and 09 becomes 0 and 9 because 9 is no octal digit.
TEST(Lexer, TokenKinds) {
  struct Case {
    const char *text;
    const char *expected;
  } cases[] = {
      {"TCP_CRE_CEP(CEP1,{0,buf,64});",
       "1:TCP_CRE_CEP:11 6:(:0 1:CEP1:4 6:,:0 6:{:0 2:0:0 6:,:0 1:buf:3 6:,:0 2:64:64 6:}:0 6:):0 6:;:0 "},
      {"0x1F 017 -10", "2:0x1F:31 2:017:15 2:-10:-10 "},
      {"- 5", "5:-:0 2:5:5 "},
      {"10UL 10i64 10i7 09", "2:10UL:10 2:10i64:10 2:10:10 1:i7:2 2:0:0 2:9:9 "},
      {"10ull 10LLu 10lL 7u", "2:10ull:10 2:10LLu:10 2:10l:10 1:L:1 2:7u:7 "},
      {"a<=b x==y", "1:a:1 253:<:0 5:=:0 1:b:1 1:x:1 5:==:0 1:y:1 "},
      {"a->b .. ::", "1:a:1 5:-:0 253:>:0 1:b:1 5:..:0 5::::0 "},
      {"a/b /* c */ // d\ne", "1:a:1 5:/:0 1:b:1 1:e:1 "},
      {"\"abc\" 'q' $ \\", "3:\"abc\":5 3:'q':3 253:$:0 253:\\:0 "},
      {"x # y", "1:x:1 5:#:0 1:y:1 "},
      {"0x 0xg", "2:0x:0 2:0x:0 1:g:1 "},
      {"4294967295 -4294967295", "2:4294967295:4294967295 2:-4294967295:-4294967295 "},
      // An escaped backslash before the closing quote ends the literal.
      {"\"a\\\\\" b", "3:\"a\\\\\":5 1:b:1 "},
      {"\"a\\\"b\"", "3:\"a\\\"b\":6 "},
  };
  for (const auto &c : cases) EXPECT_EQ(c.expected, tokens(c.text)) << c.text;
}

TEST(Lexer, EndOfStreamRepeats) {
  cfg::Directory root;
  Parser p(&root);
  p.openText("x", "t");
  Token t;
  EXPECT_EQ(Token::IDENTIFIER, p.getToken(t));
  // Asking again after the end is allowed: each further read gives the same kind and text and
  // throws nothing.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Token::END_OF_STREAM, p.getToken(t));
    EXPECT_EQ("<End of stream>", t.text);
  }
}

// Once an integer follows the #, a string literal must come next, so # 5 f fails while # x "f" is
// passed over. 4294967296 is one above the largest magnitude accepted in TokenKinds, and the
// message quotes the literal as written, with its suffix.
TEST(Lexer, Errors) {
  struct Case {
    const char *text;
    const char *expected;
  } cases[] = {
      {"\"open", "1:Unterminated string literal appeared."},
      {"'open\\'", "1:Unterminated string literal appeared."},
      {"/* open", "1:Unterminated comment appeared."},
      {"4294967296", "0:Integer literal [4294967296] does not fit in 32 bits."},
      {"0x100000000u", "0:Integer literal [0x100000000u] does not fit in 32 bits."},
      {"-99999999999", "0:Integer literal [-99999999999] does not fit in 32 bits."},
      {"# x \"f\"", "no error"},
      {"# 5 f", "0:Parse error on reading [f]"},
      {"#line \"f\"", "0:Parse error on reading [\"f\"]"},
      {"# 5", "0:Parse error on reading [<End of stream>]"},
      {"# 5 \"a\\qb\"", "0:Illegal escape sequence [\\q]"},
      // A marker broken across lines does not start nested directives.
      {"# 5\n# 6 \"x\"", "0:Parse error on reading [#]"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.expected, error(c.text)) << c.text;
}

TEST(Lexer, CommentsAndLineCommentsAtTheEnd) {
  EXPECT_EQ("1:a:1 ", tokens("a // to the end"));
  EXPECT_EQ("1:a:1 ", tokens("a /**/"));
  EXPECT_EQ("", tokens("#"));
  EXPECT_EQ("", tokens("#define X"));
}

TEST(Lexer, LineMarkersAndLocations) {
  cfg::Directory root;
  Parser p(&root);
  // No setFlags call is made, so this relies on a new parser handling directives by default. A
  // marker numbers the line after it, which puts x on b.cfg:5 and y on c.cfg:20.
  p.openText("a\n# 5 \"b.cfg\" 1\nx\n  # 20 \"c.cfg\"\ny #z\n#pragma once\n#define Q 1\nw", "t");
  Token t;
  p.getToken(t);
  EXPECT_EQ("t:1", p.getStreamLocation());
  p.getToken(t);  // the flag after the marker is an ordinary token
  EXPECT_EQ(Token::INTEGER, t.kind);
  EXPECT_EQ(1, t.value);
  p.getToken(t);
  EXPECT_EQ("x", t.text);
  EXPECT_EQ(5, t.line);
  EXPECT_EQ("b.cfg:5", p.getStreamLocation());
  p.getToken(t);
  EXPECT_EQ("y", t.text);
  EXPECT_EQ("c.cfg:20", p.getStreamLocation());
  // This # is not the first thing on its line, so it comes back as a token and starts no
  // directive.
  p.getToken(t);
  EXPECT_EQ("#", t.text);
  p.getToken(t);
  p.getToken(t);
  EXPECT_EQ("w", t.text);
  EXPECT_EQ("c.cfg:23", p.getStreamLocation());
}

TEST(Lexer, DirectivesIgnoredKeepLineCount) {
  std::string text = "# 100 \"x.cfg\"\n#line 7\nA";
  cfg::Directory root;
  Parser p(&root);
  // Without DIRECTIVES neither marker may change the file name or the line number, so A stays on
  // the third physical line of t.
  p.setFlags(Parser::ECHO_INPUT);
  p.openText(text, "t");
  Token t;
  p.getToken(t);
  EXPECT_EQ("A", t.text);
  EXPECT_EQ("t:3", p.getStreamLocation());
}

TEST(Lexer, IncludeDirectiveIsRejected) {
  testing::internal::CaptureStderr();
  std::string e = error("A\n#include <x.h>\n");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ("0:Illegal kernel configuration file", e);
  EXPECT_EQ("t.cfg:2: Configurator found 'include' directive\nKernel configuration file must be preprocessed.\n", err);
}

TEST(Lexer, SuspendedInputsAndEcho) {
  cfg::Directory root;
  Parser p(&root);
  std::string echo;
  p.setOutput(&echo);
  p.openText("one\n\n", "a.cfg");
  Token t;
  p.getToken(t);
  EXPECT_EQ(Token::END_OF_STREAM, p.getToken(t));
  // Opening a second input suspends the first where it stands. Two line breaks were read from
  // a.cfg, hence the "included at a.cfg:3" below.
  p.openText("\n\n\ntwo", "b.cfg");
  p.getToken(t);
  EXPECT_EQ("two", t.text);
  EXPECT_EQ("b.cfg:4 (included at a.cfg:3)", p.getStreamLocation());
  // Positions run on across inputs: 5 characters from a.cfg and 6 from b.cfg make 11, and 11 - 3 =
  // 8 is where "two" starts in the echo.
  EXPECT_EQ(8, p.getLogicalPosition(-3));
  EXPECT_EQ(Token::END_OF_STREAM, p.getToken(t));
  EXPECT_EQ("one\n\n\n\n\ntwo", echo);
}

TEST(Lexer, ExpectedTokensAndUnescape) {
  cfg::Directory root;
  Parser p(&root);
  p.openText("( ) ;", "t");
  p.expectTokens("(", ")");
  try {
    p.getToken("}");
    FAIL();
  } catch (const cfg::Exception &e) {
    EXPECT_EQ("Token [;] should be replaced by [}]", e.getDetails());
    // The offending token is kept in a static member, so code that catches the exception can still
    // see which token was refused.
    EXPECT_EQ(";", Parser::lastErrorToken.text);
  }
  EXPECT_THROW(p.getToken(static_cast<const char *>(nullptr)), cfg::Exception);

  // The raw literal has a tab escape, an escaped backslash and an escaped quote. Unescaping drops
  // the outer quotes and leaves five characters, and the value is set to that new length.
  Token s{"\"a\\tb\\\\\\\"\"", Token::STRINGLITERAL, 9, 1};
  Parser::unescapeString(s);
  EXPECT_EQ(Token::STRING, s.kind);
  EXPECT_EQ("a\tb\\\"", s.text);
  EXPECT_EQ(5, s.value);
  // Single quotes are not unescaped: the token keeps its kind, which tells the two forms apart
  // afterwards.
  Token q{"'x'", Token::STRINGLITERAL, 3, 1};
  Parser::unescapeString(q);
  EXPECT_EQ(Token::STRINGLITERAL, q.kind);
}

TEST(Lexer, TokenPrinting) {
  std::ostringstream s;
  s << Token{"FOO", Token::IDENTIFIER, 3, 1} << Token{"<", Token::UNKNOWN, 0, 1}
    << Token{"<End of stream>", Token::END_OF_STREAM, 0, 0};
  EXPECT_EQ("<IDENTIFIER:[FOO](3)><UNKNOWN><???:[<End of stream>](0)>", s.str());
}

TEST(Lexer, MissingFile) {
  cfg::Directory root;
  Parser p(&root);
  try {
    p.openFile("/nonexistent/x.cfg");
    FAIL();
  } catch (const cfg::Exception &e) {
    EXPECT_EQ("File operation failure : [/nonexistent/x.cfg]", e.getDetails());
  }
}
