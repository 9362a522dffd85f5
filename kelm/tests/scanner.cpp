// The script scanner: tokens by state, numbers, names, keywords, comments,
// version states and nested inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelm/tests/support/support.h"

namespace {

// Each token as text: names and numbers with their values, other tokens by
// code.
std::string token_text(int t) {
  switch (t) {
    case INT: {
      // yylval.text is set for some numbers only: 0x10 prints as INT(16,10), the value and then
      // the digits after 0x, while 0x10K prints as INT(16384).
      std::string s = "INT(" + std::to_string(yylval.integer);
      if (yylval.text != nullptr) s += "," + std::string(yylval.text);
      return s + ")";
    }
    case NAME: return "NAME(" + std::string(yylval.name) + ")";
    case LNAME: return "LNAME(" + std::string(yylval.name) + ")";
    case VERS_TAG: return "TAG(" + std::string(yylval.name) + ")";
    case VERS_IDENTIFIER: return "ID(" + std::string(yylval.name) + ")";
    case NEWLINE: return "NL";
    case LIST: return "LIST";
    case ORIGIN: return "ORIGIN";
    case LENGTH: return "LENGTH";
    case ALIGN_K: return "ALIGN";
    case MEMORY: return "MEMORY";
    case LSHIFTEQ: return "<<=";
    case OROR: return "||";
    case EQ: return "==";
    case GLOBAL: return "GLOBAL";
    case LOCAL: return "LOCAL";
    case EXTERN: return "EXTERN";
    case SECT: return "SECT";
    case MAX_K: return "MAX";
    case END: return "END";
    case ABSOLUTE: return "ABSOLUTE";
    default:
      // Single-character tokens use their own character code, so punctuation prints as itself. Any
      // other token prints its number in angle brackets, which makes an unlisted one visible in a
      // failed comparison.
      if (t > 0 && t < 128) return std::string(1, static_cast<char>(t));
      return "<" + std::to_string(t) + ">";
  }
}

// Scans text in one state and joins its tokens with blanks. The order matters: reset first, then
// supply the input, then enter the state; the state is popped after the input has ended.
std::string scan(lex_state state, const char *text) {
  kelm_test::reset_linker();
  lex_scan_string(text);
  switch (state) {
    case lex_state_script: lex_enter_script(); break;
    case lex_state_expression: lex_enter_expression(); break;
    case lex_state_both: lex_enter_both(); break;
    case lex_state_defsym: lex_enter_defsym(); break;
    case lex_state_mri: lex_enter_mri(); break;
    case lex_state_version_script: lex_enter_version_script(); break;
    case lex_state_version_start: lex_enter_version_start(); break;
    default: break;
  }
  std::string out;
  // yylex() returns 0 at the end of the outermost input. token_text() has to run before the next
  // call, since yylval is overwritten token by token.
  for (int t; (t = yylex()) != 0;) {
    if (!out.empty()) out += ' ';
    out += token_text(t);
  }
  lex_pop_state();
  return out;
}

struct Case {
  lex_state state;
  const char *text;
  const char *tokens;
};

TEST(Scanner, TokensByState) {
  // Worked values: 10K is 10 * 1024 = 10240, 017 is octal 15, 777o is 511 and 1010b is 10. The
  // same text can change kind with the state: FFH is 255 in an expression but a name in the
  // combined state. In the MRI case the LIST line and the # line together yield a single NL, while
  // the * line still yields its own.
  const Case cases[] = {
      // Numbers: K and M suffixes, 0x text, $ hex, base letters only where allowed.
      {lex_state_both, "10K 2M 0x10K 0x10 $1f 017", "INT(10240) INT(2097152) INT(16384) INT(16,10) INT(31) INT(15)"},
      {lex_state_expression, "FFH 777o 1010b 12d 0x", "INT(255) INT(511) INT(10) INT(12) INT(0)"},
      {lex_state_expression, "add BAD", "INT(0) INT(0)"},
      {lex_state_both, "FFH", "NAME(FFH)"},
      {lex_state_script, "0FFH 10", "NAME(0FFH) INT(10)"},
      {lex_state_mri, "1FH $1F", "INT(31) INT(31)"},
      // Names by state: script names take operators, expression names do not.
      {lex_state_script, "a=b a = b -lfoo *(.text)", "NAME(a=b) NAME(a) = NAME(b) NAME(-lfoo) * ( NAME(.text) )"},
      {lex_state_both, "a=b -lfoo x+y", "NAME(a=b) LNAME(foo) NAME(x+y)"},
      {lex_state_expression, "a +b", "NAME(a) + NAME(b)"},
      {lex_state_both, "\"quoted name\" .text", "NAME(quoted name) NAME(.text)"},
      // Keywords, including the short forms of ORIGIN and LENGTH.
      {lex_state_both, "o org ORIGIN l len LENGTH ALIGN ALIGNX", "ORIGIN ORIGIN ORIGIN LENGTH LENGTH LENGTH ALIGN NAME(ALIGNX)"},
      {lex_state_script, "MAX", "NAME(MAX)"},
      {lex_state_both, "MAX absolute", "MAX ABSOLUTE"},
      // Operators: the longest match.
      {lex_state_both, "<<= || = ==", "<<= || = =="},
      // Comments in every state but MRI; a name beginning with /* is a comment.
      {lex_state_both, "a /* x * / y **/ b", "NAME(a) NAME(b)"},
      {lex_state_script, "a /*c*/ b", "NAME(a) NAME(b)"},
      // MRI: lines, LIST swallowing its line, # and * comments.
      {lex_state_mri, "SECT .text 0\nLIST anything here\n# note\nsect .data\n* remark\n", "SECT NAME(.text) INT(0) NL LIST NL SECT NAME(.data) NL NL"},
      {lex_state_defsym, "x=1+2", "NAME(x) = INT(1) + INT(2)"},
  };
  for (const Case &c : cases) EXPECT_EQ(scan(c.state, c.text), c.tokens) << c.text;
}

// Version tags and symbol patterns look alike, so brace depth decides between them. In a version
// script a word outside braces is a tag and one inside is an identifier; V0 after the closing
// brace is a tag again. The start state sits one level further out, so its first brace leads to
// tags and its second to identifiers.
TEST(Scanner, VersionStatesFollowTheBraces) {
  EXPECT_EQ(scan(lex_state_version_script, "V1 { global: foo::bar*; local: *; } V0;"),
            "TAG(V1) { GLOBAL : ID(foo::bar*) ; LOCAL : ID(*) ; } TAG(V0) ;");
  EXPECT_EQ(scan(lex_state_version_script, "{ extern \"C++\" { ns::f*; }; };"),
            "{ EXTERN NAME(C++) { ID(ns::f*) ; } ; } ;");
  EXPECT_EQ(scan(lex_state_version_start, "{ V1 { x; }; }"), "{ TAG(V1) { ID(x) ; } ; }");
}

TEST(Scanner, LinesAreCounted) {
  kelm_test::reset_linker();
  lex_scan_string("a\n/* two\nlines */ b\n\"q\nq\" c");
  lex_enter_both();
  std::vector<unsigned int> lines;
  // Records the line count as it stands when each token is returned, not where the token began.
  for (int t; (t = yylex()) != 0;) lines.push_back(script_line);
  lex_pop_state();
  EXPECT_EQ(lines, (std::vector<unsigned int>{1, 3, 4, 4}));
}

TEST(Scanner, NestedInputsEndWithEnd) {
  kelm_test::reset_linker();
  lex_scan_string("outer1 outer2");
  lex_enter_both();
  EXPECT_EQ(yylex(), NAME);
  // A string supplied in the middle of another suspends the outer one, which resumes where it
  // stopped. The state entered earlier stays in force for both.
  lex_scan_string("inner");
  EXPECT_EQ(yylex(), NAME);
  EXPECT_STREQ(yylval.name, "inner");
  // The end of a nested input is reported as END, so the parser can tell it from the 0 that ends
  // everything.
  EXPECT_EQ(yylex(), END);
  EXPECT_EQ(yylex(), NAME);
  EXPECT_STREQ(yylval.name, "outer2");
  EXPECT_EQ(yylex(), 0);
  lex_pop_state();
}

// The start token comes from parse_mode alone; no text is supplied. Modes count from 1, hence the
// index mode - 1 below.
TEST(Scanner, StartTokensAnnounceTheKindOfInput) {
  const int expected[] = {INPUT_SCRIPT, INPUT_MRI_SCRIPT, INPUT_VERSION_SCRIPT, INPUT_DEFSYM};
  for (int mode = 1; mode <= 4; ++mode) {
    kelm_test::reset_linker();
    parse_mode = mode;
    EXPECT_EQ(yylex(), expected[mode - 1]);
    // The mode is cleared once announced, so the start token is not returned again on the next
    // call.
    EXPECT_EQ(parse_mode, 0);
  }
}

using ScannerDeath = ::testing::Test;

TEST(ScannerDeath, FatalInputs) {
  struct Fatal {
    const char *text;
    const char *message;
  } cases[] = {
      {"a /* never closed", "EOF in comment"},
  };
  for (const Fatal &c : cases) {
    // EXPECT_EXIT runs the statement in a child process, so the fatal exit ends neither the test
    // program nor its scanner state. The message is matched against the child's standard error.
    EXPECT_EXIT(scan(lex_state_both, c.text), ::testing::ExitedWithCode(1), c.message) << c.text;
  }
}

TEST(ScannerDeath, InputsNestTenDeep) {
  EXPECT_EXIT(
      {
        kelm_test::reset_linker();
        for (int i = 0; i < 11; ++i) lex_scan_string("x");
      },
      ::testing::ExitedWithCode(1), "macros nested too deeply");
  // Ten are accepted.
  kelm_test::reset_linker();
  // This runs in the test process itself, one string short of the failing count of eleven.
  for (int i = 0; i < 10; ++i) lex_scan_string("x");
  // The ten strings were never read to their end, so they are dropped here and not left for a
  // later test.
  lex_reset();
}

// The state stack is bounded: a runaway of state changes is a script error,
// never a write past the stack.
TEST(ScannerDeath, StateStackIsBounded) {
  // A hundred entries without a single pop must end in a message and status 1; a crash would fail
  // the check on the exit code.
  EXPECT_EXIT(
      {
        kelm_test::reset_linker();
        lex_scan_string("x");
        for (int i = 0; i < 100; ++i) lex_enter_expression();
      },
      ::testing::ExitedWithCode(1), "nested too deeply");
}

TEST(Scanner, InvalidCharactersAreSkippedWithAWarning) {
  // The capture has to start before the scan, as the warnings are written while tokens are read.
  testing::internal::CaptureStderr();
  std::string tokens = scan(lex_state_both, "a ^ b \x01");
  std::string err = testing::internal::GetCapturedStderr();
  // An invalid character yields no token and does not stop the scan: b is still returned after the
  // caret.
  EXPECT_EQ(tokens, "NAME(a) NAME(b)");
  EXPECT_NE(err.find("ignoring invalid character `^' in expression"), std::string::npos) << err;
  // A control character is shown as a backslash and three octal digits, so \x01 appears as \001.
  EXPECT_NE(err.find("ignoring invalid character `\\001' in expression"), std::string::npos) << err;
}

}  // namespace
