// The regular expressions: each syntax bit, anchors, brackets, repetition,
// groups and back references, compile errors, registers and the limits.
#include "libtesk/regex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace libtesk;

namespace {

constexpr regex_syntax_bits BRE = RX_SYNTAX_POSIX_BASIC;
constexpr regex_syntax_bits ERE = RX_SYNTAX_POSIX_EXTENDED;
// What the debugger's own search commands use.
constexpr regex_syntax_bits SEARCH = RX_BACKSLASH_PLUS_QM | RX_CHAR_CLASSES |
                                     RX_NEGATED_LIST_NOT_NEWLINE | RX_INTERVALS | RX_NEWLINE_ALT;

// A pattern compiled into its own buffer (with a fastmap unless asked not
// to), released at the end.
struct Pattern {
  // Zeroed first, so fastmap and translate stay null unless the constructor sets them, and option
  // fields such as not_bol and no_sub start clear.
  regex_pattern_buffer buf{};
  // Zero after a successful compile, otherwise one of the REGEX_ error numbers. Tests that use buf
  // directly have to check it first.
  int code;
  Pattern(const std::string &pattern, regex_syntax_bits syntax, bool fastmap = true,
          const unsigned char *translate = nullptr) {
    // One byte for each unsigned char value. The table comes from malloc because the destructor
    // leaves its release to regex_posix_free.
    if (fastmap)
      buf.fastmap = static_cast<char *>(std::malloc(256));
    if (translate) {
      buf.translate = static_cast<unsigned char *>(std::malloc(256));
      // The caller's table is copied, since it may be a local array, as in the folding test, which
      // must not reach the release in the destructor.
      std::memcpy(buf.translate, translate, 256);
    }
    // The pattern goes in by pointer and length, so a null byte inside it is an ordinary
    // character. The random-byte test depends on this.
    code = regex_compile_program(pattern.data(), pattern.size(), syntax, &buf);
  }
  ~Pattern() { regex_posix_free(&buf); }

  // "@start 'match' 'group1' - ..." ('-' for a group that took no part),
  // "none", or "error N" when compilation failed.
  std::string search(const std::string &subject) {
    if (code)
      return "error " + std::to_string(code);
    // Fresh, empty registers for each call make it possible to search one Pattern repeatedly, and
    // leave null pointers, which free accepts, when the search stores nothing.
    regex_registers regs{};
    // The range equals the subject's length, so the position just past the last character is tried
    // too. That is how "x*$" on "abc" can answer "@3 ''".
    int at = regex_search(&buf, subject.data(), int(subject.size()), 0, int(subject.size()), &regs);
    std::string out;
    // -1 is a plain failure to match. Other negative values, such as the -2 given when a limit is
    // reached, get their own text so that a table expecting "none" doesn't accept them.
    if (at == -1)
      out = "none";
    else if (at < 0)
      out = "failure " + std::to_string(at);
    else
      out = "@" + std::to_string(at) + " " + describe(subject, regs);
    std::free(regs.start);
    std::free(regs.end);
    return out;
  }

  std::string describe(const std::string &subject, const regex_registers &regs) const {
    std::string out;
    // Register 0 is the whole match and the groups follow from 1, hence the inclusive bound on
    // re_nsub. The second test keeps the loop inside the arrays when they hold fewer entries than
    // the pattern has groups.
    for (unsigned i = 0; i <= buf.re_nsub && i < regs.num_regs; ++i) {
      if (i)
        out += " ";
      // A negative start marks a group that took no part, which is different from one that matched
      // empty: "(a)|b" on "b" gives "'b' -", while "()" on "x" gives "'' ''".
      if (regs.start[i] < 0)
        out += "-";
      else
        out += "'" + subject.substr(std::size_t(regs.start[i]), std::size_t(regs.end[i] - regs.start[i])) + "'";
    }
    return out;
  }
};

// One table row. The want text is in the format that Pattern::search builds, so a row checks the
// position, the matched text and the groups at once.
struct Case {
  regex_syntax_bits syntax;
  const char *pattern;
  std::string subject;
  std::string want;
};

// Both patterns are compiled afresh for each row, so nothing a search leaves in a buffer can carry
// over to the next one.
void run_cases(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    // With and without a first-character table, the answer is the same.
    Pattern with(c.pattern, c.syntax, true), without(c.pattern, c.syntax, false);
    EXPECT_EQ(with.search(c.subject), c.want) << "pattern " << c.pattern << " syntax " << std::hex << c.syntax;
    EXPECT_EQ(without.search(c.subject), c.want) << "pattern " << c.pattern << " (no fastmap)";
  }
}

}  // namespace

TEST(Regex, SyntaxWithNoBits) {
  // With no bits set, grouping and alternation need a backslash and bare parentheses are text. In
  // "a(b)*" the star therefore repeats just the closing parenthesis, and "a(b)))" matches through
  // its last character.
  run_cases({
      {0, "a\\(b\\)*", "abbb", "@0 'abbb' 'b'"},
      {0, "a(b)*", "a(b)))", "@0 'a(b)))'"},
      {0, "*a", "x*a", "@1 '*a'"},  // nothing to repeat: literal
      {0, "a+b?c", "xaaac", "@1 'aaac'"},
      {0, "a\\|b", "xb", "@1 'b'"},
      {0, "a|b", "a|b", "@0 'a|b'"},
      {0, "a{2}", "a{2}", "@0 'a{2}'"},  // no intervals
      {0, "[z-a]x", "ax", "none"},        // an empty range adds nothing
      {0, "[z-a]x", "[z-a]x", "none"},
      {0, "a\\w\\W", "abc a_! ", "@4 'a_!'"},
      {0, "\\(a\\)\\1", "xaa", "@1 'aa' 'a'"},
      {0, "\\(a\\1\\)", "a1", "@0 'a1' 'a1'"},  // a reference to an open group is a digit
      {0, ".", "\n", "none"},
      {0, "^*", "*", "@0 '*'"},
  });
}

TEST(Regex, Anchors) {
  // The word rows turn on where a word starts or ends. For "\Boo" on "oo foo", offset 0 is a word
  // start and is refused, so the match is at 4, inside "foo". For "\<foo\>" on "foofoo foo", the
  // first two are joined together, which leaves the one at 7.
  run_cases({
      {BRE, "^ab", "xab", "none"},
      {BRE, "^ab", "abx", "@0 'ab'"},
      {BRE, "ab$", "abx", "none"},
      {BRE, "ab$", "xab", "@1 'ab'"},
      {BRE, "a^b", "a^b", "@0 'a^b'"},  // not at a start: literal
      {BRE, "a$b", "a$b", "@0 'a$b'"},
      {BRE, "\\(^a\\)", "a", "@0 'a' 'a'"},
      {BRE, "x\\|^a", "ba", "none"},
      {BRE, "\\(a$\\)", "ba", "@1 'a' 'a'"},
      {ERE, "a^b", "a^b", "none"},  // anchors anywhere
      {ERE, "(^|x)a", "ya xa", "@3 'xa' 'x'"},
      {ERE, "a$|b", "ab", "@1 'b'"},
      {ERE, "\\`a", "ba", "none"},
      {ERE, "a\\'", "ab", "none"},
      {ERE, "a\\'", "ba", "@1 'a'"},
      {ERE, "\\bfoo\\b", "afoo foo b", "@5 'foo'"},
      {ERE, "\\Boo", "oo foo", "@4 'oo'"},
      {ERE, "\\<foo\\>", "foofoo foo", "@7 'foo'"},
      {ERE | RX_NO_EXTENSION_OPS, "\\<a", "<a", "@0 '<a'"},
      {ERE, "^$", "", "@0 ''"},
      {ERE, "x*$", "abc", "@3 ''"},
  });
}

TEST(Regex, BracketLists) {
  // A closing bracket placed first in a list, or first after ^, is a member and does not end the
  // list. "[]a]*" on "]a]b" therefore takes three characters, and "[^]a]" on "]ab" has to skip to
  // the b at 2.
  run_cases({
      {BRE, "[[:digit:]]\\+", "ab123c", "@2 '123'"},
      {BRE, "[^a-c]", "abcd", "@3 'd'"},
      {BRE, "[]a]*", "]a]b", "@0 ']a]'"},
      {BRE, "[^]a]", "]ab", "@2 'b'"},
      {BRE, "[a-]", "-", "@0 '-'"},
      {BRE, "[-a]", "-", "@0 '-'"},
      {BRE, "[a-c-e]", "d", "@0 'd'"},  // the second range runs from c
      {ERE, "[[:alpha:]]+", "12abC3", "@2 'abC'"},
      {ERE, "[[:upper:][:digit:]]+", "ab12CDe", "@2 '12CD'"},
      {ERE, "[[:space:]]", "a\tb", "@1 '\t'"},
      {ERE, "[[:xdigit:]]+", "xyzBeEf9g", "@3 'BeEf9'"},
      {ERE, "[[:punct:]]", "ab,c", "@2 ','"},
      {ERE, "[[:alpha]", "h", "@0 'h'"},  // no closing colon: the characters [, :, a, l, p, h
      {ERE, "[[:alpha]", ":", "@0 ':'"},
      {ERE, "[[:alpha]", "b", "none"},
      {ERE, "[[=a=]b]+", "xaba", "@1 'aba'"},
      {ERE, "[[.-.]]", "a-b", "@1 '-'"},
      {ERE, "[^a]", "\n", "@0 '\n'"},
      {ERE | RX_NEGATED_LIST_NOT_NEWLINE, "[^a]", "\n", "none"},
      {ERE, "[\\]", "\\", "@0 '\\'"},  // a backslash is ordinary in lists
      {ERE | RX_LIST_ESCAPES, "[\\]]", "]", "@0 ']'"},
      {ERE | RX_LIST_ESCAPES, "[\\^]", "^", "@0 '^'"},
      {0, "[[:digit:]]", "x:]", "@1 ':]'"},  // no classes: the list [ : d i g t, then ]
      {0, "[[:digit:]]", "1]", "none"},
  });
}

TEST(Regex, RepetitionAndIntervals) {
  // A group in a loop reports its last pass. "(a|b){3}c" on "abbac" fails from 0, where three
  // passes reach an a instead of c, then succeeds from 1 with passes b, b and a, so the group
  // reads 'a'. Near the end of the table, "(a+.?a*)+" on "cacaccb" must prefer two passes of "ac"
  // (four characters) to one pass of "aca" (three).
  run_cases({
      {BRE, "a\\{2,3\\}", "aaaa", "@0 'aaa'"},
      {BRE, "a\\{2\\}", "a", "none"},
      {BRE, "a\\{2\\}", "aaa", "@0 'aa'"},
      {BRE, "ba\\{0\\}c", "bc", "@0 'bc'"},
      {BRE, "ba\\{0,1\\}c", "bac", "@0 'bac'"},
      {ERE, "x{2,}", "xxxxx", "@0 'xxxxx'"},
      {ERE, "(ab){2}", "ababab", "@0 'abab' 'ab'"},
      {ERE, "(a|b){3}c", "abbac", "@1 'bbac' 'a'"},
      {ERE, "a{1,3}b", "aaaab", "@1 'aaab'"},
      {ERE, "a+", "baaa", "@1 'aaa'"},
      {ERE, "a?b", "b", "@0 'b'"},
      {ERE, "a**b", "aab", "@0 'aab'"},
      {ERE, "a+?b", "b", "@0 'b'"},  // folded: zero allowed as one of them is ?
      {ERE, "[xyz]+", "xyz", "@0 'xyz'"},
      {ERE, "(a*)+b", "aab", "@0 'aab' 'aa'"},
      {ERE, "(a*)*", "aa", "@0 'aa' 'aa'"},
      {ERE, "(a|b)*c", "abac", "@0 'abac' 'a'"},
      {ERE, "(a*)*b", "b", "@0 'b' ''"},
      {RX_SYNTAX_POSIX_BASIC_NEWLINE, ".*\n", "ab\ncd\n", "@0 'ab\n'"},
      {ERE, ".*\n", "ab\ncd\n", "@0 'ab\ncd\n'"},
      {ERE, "x.*y", "x\n\ny", "@0 'x\n\ny'"},  // the preset's dot matches newlines
      {ERE | RX_BAD_INTERVAL_LITERAL, "x{2,1}", "ax{2,1}", "@1 'x{2,1}'"},
      {ERE | RX_BAD_INTERVAL_LITERAL, "x{a", "x{a", "@0 'x{a'"},
      // With nothing to repeat, free operators repeat an empty item...
      {ERE | RX_BAD_INTERVAL_LITERAL, "{2}a", "{2}a", "@3 'a'"},
      {ERE & ~RX_BAD_OPS_INVALID, "{2}a", "{2}a", "@3 'a'"},
      // ...and without them the interval is text.
      {RX_INTERVALS | RX_PLAIN_BRACES, "{2}a", "{2}a", "@0 '{2}a'"},
      {RX_FREE_OPS, "*a", "*a", "@1 'a'"},
      {RX_INTERVALS, "a\\{1,2\\}", "aaa", "@0 'aa'"},
      {RX_LIMITED_OPS, "a+|b", "a+|b", "@0 'a+|b'"},
      {RX_LIMITED_OPS | RX_BACKSLASH_PLUS_QM, "a\\+", "aa", "@0 'aa'"},
      // A pass that fails part way gives its repetition back.
      {ERE, "(a+){2}", "aa", "@0 'aa' 'a'"},
      {ERE, "(b+.){2}", "bbaaabc", "none"},
      {ERE, "(a|b+){2,3}c", "abbc", "@0 'abbc' 'bb'"},
      // Leaving a repeated group at the end keeps the paths inside it open.
      {ERE, "(a+.?a*)+", "cacaccb", "@1 'acac' 'ac'"},
  });
}

TEST(Regex, GroupsAlternationAndBackReferences) {
  // The longest overall match decides which alternatives are kept. "(ab|a)(c|bcd)" on "abcd" could
  // stop at "abc" through ab and c, but a and bcd reach all four characters, so the groups read
  // 'a' and 'bcd'. Groups set in an earlier pass of a loop keep their text: "((a)|(b))+" on "ab"
  // still reports 'a' for the second group after the pass that matched b.
  run_cases({
      {ERE, "a|ab", "ab", "@0 'ab'"},  // the longest of the alternatives tried
      {ERE | RX_NO_POSIX_BACKTRACKING, "a|ab", "ab", "@0 'a'"},
      {ERE, "(ab|a)(c|bcd)", "abcd", "@0 'abcd' 'a' 'bcd'"},
      {ERE, "(a)|b", "b", "@0 'b' -"},
      {ERE, "a)", "a)", "@0 'a)'"},
      {ERE, "()", "x", "@0 '' ''"},
      {ERE, "((a)|(b))+", "ab", "@0 'ab' 'b' 'a' 'b'"},
      {ERE, "(a+)b\\1", "aabaa", "@0 'aabaa' 'aa'"},
      {ERE, "(a+)b\\1", "aaba", "@1 'aba' 'a'"},
      {ERE, "(a)?b\\1", "b", "none"},  // a reference to a group that took no part fails
      {ERE, "(a*)b\\1x", "bx", "@0 'bx' ''"},
      {ERE, "(.)\\1", "abccd", "@2 'cc' 'c'"},
      {BRE, "\\(ab\\|a\\)c", "xabc", "@1 'abc' 'ab'"},
      {BRE | RX_NO_BACKREFS, "\\(a\\)\\1", "a1", "@0 'a1' 'a'"},
      {SEARCH, "foo\nbar", "xbar", "@1 'bar'"},
      {SEARCH, "a+", "a+", "@0 'a+'"},
      {SEARCH, "ab\\+", "abbb", "@0 'abbb'"},
      {SEARCH, "[^x]", "\n", "none"},
  });
}

TEST(Regex, TranslateTableFoldsBothSides) {
  unsigned char fold[256];
  // Adding 32 turns an ASCII capital into its small letter, and the other values map to
  // themselves. The table needs an entry for each of the 256 byte values.
  for (unsigned c = 0; c < 256; ++c)
    fold[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  // Translation affects comparison but not the reported text, which is cut from the untouched
  // subject: "[A-C]\+" on "xAbCd" reports 'AbC'. Back references compare through the table as
  // well, so "\(A\)\1" accepts "aA".
  struct Case {
    const char *pattern, *subject, *want;
  } cases[] = {
      {"HeLLo", "say hello", "@4 'hello'"},
      {"[A-C]\\+", "xAbCd", "@1 'AbC'"},
      {"\\(A\\)\\1", "aA", "@0 'aA' 'a'"},
  };
  for (const auto &c : cases) {
    Pattern p(c.pattern, BRE, true, fold);
    EXPECT_EQ(p.search(c.subject), c.want) << c.pattern;
  }
}

TEST(Regex, EveryCompileError) {
  // The same mistake can give different codes depending on where the pattern stops: "a{2," runs
  // out before its brace closes and is REGEX_EBRACE, while "a{x}" has a brace but bad content and
  // is REGEX_BADBR.
  struct Case {
    regex_syntax_bits syntax;
    std::string pattern;
    int code;
  } cases[] = {
      {ERE, "[[=ab=]]", REGEX_ECOLLATE},
      {ERE, "[[==]]", REGEX_ECOLLATE},
      {ERE, "[[:foo:]]", REGEX_ECTYPE},
      {ERE, "[[:alphabet:]]", REGEX_ECTYPE},  // longer than six: unknown
      {ERE, "a\\", REGEX_EESCAPE},
      {BRE, "\\(a\\)\\2", REGEX_ESUBREG},
      {ERE, "[abc", REGEX_EBRACK},
      {ERE, "[", REGEX_EBRACK},
      {ERE, "(a", REGEX_EPAREN},
      {BRE, "\\(a", REGEX_EPAREN},
      {BRE, "a\\{2", REGEX_EBRACE},
      {ERE, "a{2,", REGEX_EBRACE},
      {BRE, "a\\{,2\\}", REGEX_BADBR},
      {BRE, "x\\{2,1\\}", REGEX_BADBR},
      {ERE, "x{2,1}", REGEX_BADBR},
      {ERE, "x{40000}", REGEX_BADBR},
      {ERE, "a{x}", REGEX_BADBR},
      {BRE, "a\\{2x", REGEX_BADBR},
      {BRE, "[z-a]", REGEX_ERANGE},
      {ERE, "[[:alpha:]-z]", REGEX_ERANGE},
      {ERE, "*a", REGEX_BADRPT},
      {ERE, "a|*b", REGEX_BADRPT},
      {ERE, "({2}a)", REGEX_BADRPT},
      {ERE, "[[:alpha", REGEX_EEND},
      {ERE, "[[:alpha:", REGEX_EEND},
      {ERE, "[[=a", REGEX_EEND},
      {ERE, std::string(70000, 'a'), REGEX_ESIZE},
      {BRE, "a\\)", REGEX_ERPAREN},
  };
  for (const auto &c : cases) {
    Pattern p(c.pattern, c.syntax);
    // Just the first 40 characters are printed, as one pattern is 70000 long.
    EXPECT_EQ(p.code, c.code) << c.pattern.substr(0, 40);
  }

  // Jumps longer than their 16-bit offsets can hold are refused too.
  std::string long_alternative = "(" + std::string(40000, 'a') + "|b)";
  // An alternation has to jump over its first branch. 40000 bytes of literal text are beyond
  // 32767, the largest value of a signed 16-bit offset, while the 30000 used next still fit.
  Pattern p(long_alternative, ERE);
  EXPECT_EQ(p.code, REGEX_ESIZE);
  std::string fits = "(" + std::string(30000, 'a') + "|b)c";
  Pattern q(fits, ERE);
  ASSERT_EQ(q.code, 0);
  EXPECT_EQ(q.search("xbc"), "@1 'bc' 'b'");
}

TEST(Regex, ProgramShape) {
  // The two spellings mean the same under their own syntax bits, so they must compile to identical
  // bytes. Syntax affects the parsing and leaves no trace in this program.
  Pattern backslashed("a\\(b\\)*", 0), plain("a(b)*", RX_PLAIN_PARENS);
  ASSERT_EQ(backslashed.code, 0);
  ASSERT_EQ(plain.code, 0);
  EXPECT_EQ(backslashed.buf.re_nsub, 1u);
  EXPECT_EQ(plain.buf.re_nsub, 1u);
  // This must hold before the memcmp, which reads plain.buf.used bytes from both programs.
  ASSERT_EQ(backslashed.buf.used, plain.buf.used);
  EXPECT_EQ(std::memcmp(backslashed.buf.buffer, plain.buf.buffer, plain.buf.used), 0);

  // exactn a, then the loop: on_failure_jump, the group, maybe_pop_jump.
  const unsigned char *b = plain.buf.buffer;
  // Bytes 0 to 2 are the opcode, the count 1 and the letter a. The jump at 3 has a two-byte
  // offset, which puts start_memory at 6 and its group number at 7. The closing jump is also three
  // bytes long, hence used - 3 below.
  EXPECT_EQ(b[0], RX_OP_EXACTN);
  EXPECT_EQ(b[1], 1);
  EXPECT_EQ(b[3], RX_OP_ON_FAILURE_JUMP);
  EXPECT_EQ(b[6], RX_OP_START_MEMORY);
  EXPECT_EQ(b[7], 1);
  EXPECT_EQ(b[plain.buf.used - 3], RX_OP_MAYBE_POP_JUMP);

  // With POSIX backtracking switched off, the program ends in an explicit one-byte succeed, so the
  // first path to reach it wins and no longer match is sought.
  Pattern succeed("a", RX_NO_POSIX_BACKTRACKING);
  EXPECT_EQ(succeed.buf.buffer[succeed.buf.used - 1], RX_OP_SUCCEED);

  // A literal run is one exactn; a character an operator follows gets its own.
  Pattern run("abcd*", 0);
  // The star applies to d alone, so the first run holds "abc" and its count is 3.
  EXPECT_EQ(run.buf.buffer[1], 3);
}

TEST(Regex, ManyGroups) {
  std::string pattern, subject;
  // Group i matches the single character at i - 1, so a wrong register shows up as a wrong offset.
  // 300 groups go past 255, the largest number one byte can hold.
  for (int i = 0; i < 300; ++i) {
    pattern += "\\(a\\)";
    subject += "a";
  }
  Pattern p(pattern, 0);
  ASSERT_EQ(p.code, 0);
  EXPECT_EQ(p.buf.re_nsub, 300u);
  regex_registers regs{};
  ASSERT_EQ(regex_search(&p.buf, subject.data(), 300, 0, 300, &regs), 0);
  // Room for the whole match, the 300 groups and one entry more. The same rule gives 5 for the
  // three-group pattern in the next test.
  ASSERT_EQ(regs.num_regs, 302u);
  EXPECT_EQ(regs.end[0], 300);
  // The last group that is recorded: group 255 covers the character at 254.
  EXPECT_EQ(regs.start[255], 254);
  EXPECT_EQ(regs.end[255], 255);
  for (int i = 256; i <= 300; ++i)
    EXPECT_EQ(regs.start[i], -1) << i;  // above 255 groups record nothing
  std::free(regs.start);
  std::free(regs.end);
}

TEST(Regex, RegistersPerAllocationMode) {
  Pattern p("\\(a\\)\\(b\\)\\(c\\)", BRE);
  ASSERT_EQ(p.code, 0);
  const char *s = "xabc";

  // The matcher allocates room for at least 30 and then owns the growing.
  regex_registers regs{};
  // The buffer remembers how its registers are managed, so the steps of this test build on each
  // other and their order matters.
  EXPECT_EQ(regex_search(&p.buf, s, 4, 0, 4, &regs), 1);
  EXPECT_EQ(regs.num_regs, 30u);
  EXPECT_EQ(p.buf.regs_allocated, REGEX_REGS_REALLOCATE);
  // The values are copied out before the arrays are freed. Entry 0 is "abc" at 1 to 4, entries 1
  // to 3 are its letters, and entry 4 lies past the last group, so it reads -1.
  std::vector<int> starts(regs.start, regs.start + 5), ends(regs.end, regs.end + 5);
  EXPECT_EQ(starts, (std::vector<int>{1, 1, 2, 3, -1}));
  EXPECT_EQ(ends, (std::vector<int>{4, 2, 3, 4, -1}));
  std::free(regs.start);
  std::free(regs.end);

  // Caller arrays that are too small are grown.
  auto *st = static_cast<std::int32_t *>(std::malloc(2 * sizeof(std::int32_t)));
  auto *en = static_cast<std::int32_t *>(std::malloc(2 * sizeof(std::int32_t)));
  // regs still holds the pointers freed above, so new arrays have to be installed before the next
  // match.
  regex_set_registers(&p.buf, &regs, 2, st, en);
  // A match returns the length matched, 3, where a search returns the position. It tries the given
  // start, 1, and no other.
  EXPECT_EQ(regex_match(&p.buf, s, 4, 1, &regs), 3);
  EXPECT_EQ(regs.num_regs, 5u);
  EXPECT_EQ(regs.start[3], 3);
  std::free(regs.start);
  std::free(regs.end);
  // A count of zero hands the choice back to the matcher and takes the freed arrays out of regs.
  regex_set_registers(&p.buf, &regs, 0, nullptr, nullptr);
  EXPECT_EQ(regs.num_regs, 0u);
  EXPECT_EQ(p.buf.regs_allocated, REGEX_REGS_UNALLOCATED);

  // A fixed count is filled as far as it goes.
  std::int32_t fs[2] = {9, 9}, fe[2] = {9, 9};
  regex_registers fixed{2, fs, fe};
  // The mode is set by hand because these arrays are on the stack and must never be resized. With
  // two entries, the whole match and group 1 are stored and the other groups are dropped, yet the
  // search still succeeds.
  p.buf.regs_allocated = REGEX_REGS_FIXED;
  EXPECT_EQ(regex_search(&p.buf, s, 4, 0, 4, &fixed), 1);
  EXPECT_EQ(fs[0], 1);
  EXPECT_EQ(fe[0], 4);
  EXPECT_EQ(fs[1], 1);
  EXPECT_EQ(fe[1], 2);

  // no_sub leaves the registers alone.
  p.buf.no_sub = 1;
  // 7 differs from the 1 that a search would store, so it proves that nothing was written.
  fs[0] = 7;
  EXPECT_EQ(regex_search(&p.buf, s, 4, 0, 4, &fixed), 1);
  EXPECT_EQ(fs[0], 7);
}

TEST(Regex, SearchingAndMatching) {
  Pattern p("b\\(c\\)", BRE);
  // A subject split over two strings is searched as one.
  regex_registers regs{};
  // Offsets count through both strings as if joined: "bc" spans the split, and its group c, the
  // first character of the second string, is reported as 2 to 3.
  EXPECT_EQ(regex_search_two(&p.buf, "ab", 2, "cd", 2, 0, 4, &regs, 4), 1);
  EXPECT_EQ(regs.start[1], 2);
  EXPECT_EQ(regs.end[1], 3);
  // Nothing at or past stop is consumed.
  EXPECT_EQ(regex_search_two(&p.buf, "ab", 2, "cd", 2, 0, 4, &regs, 2), -1);
  // Matching from 1 yields the length 2. From 0 it fails on the a, as matching does not move on to
  // later positions.
  EXPECT_EQ(regex_match_two(&p.buf, "ab", 2, "cd", 2, 1, &regs, 4), 2);
  EXPECT_EQ(regex_match_two(&p.buf, "ab", 2, "cd", 2, 0, &regs, 4), -1);
  EXPECT_EQ(regex_match(&p.buf, "bc", 2, 5, &regs), -1);  // start outside
  // The registers were reused by all the calls above, so they are freed once, after the last of
  // them.
  std::free(regs.start);
  std::free(regs.end);

  Pattern back("\\(a\\)\\1", BRE);
  // The group captures the last character of the first string, and the reference has to find it
  // again at the start of the second.
  EXPECT_EQ(regex_search_two(&back.buf, "xa", 2, "a", 1, 0, 3, nullptr, 3), 1);

  // Searching backwards, and ranges clipped to the subject.
  Pattern a("a", BRE);
  // The range is a distance from the start and its sign gives the direction. Start 2 with -2 tries
  // 2, 1, 0 and stops at the first hit, 2. Start 1 with -1 passes over the X and finds 0. A range
  // of 1 from 0 tries two positions and never reaches the a at 2. A start past the end of the
  // subject fails outright.
  EXPECT_EQ(regex_search(&a.buf, "aXa", 3, 2, -2, nullptr), 2);
  EXPECT_EQ(regex_search(&a.buf, "aXa", 3, 1, -1, nullptr), 0);
  EXPECT_EQ(regex_search(&a.buf, "aXa", 3, 1, -100, nullptr), 0);
  EXPECT_EQ(regex_search(&a.buf, "XXa", 3, 0, 100, nullptr), 2);
  EXPECT_EQ(regex_search(&a.buf, "XXa", 3, 0, 1, nullptr), -1);
  EXPECT_EQ(regex_search(&a.buf, "XXa", 3, 4, 1, nullptr), -1);

  // A pattern that can match empty, searched from the end, matches there.
  Pattern empty("x*", BRE);
  // A range of 0 still tries one position, here the end of the subject, where "x*" matches nothing
  // successfully.
  EXPECT_EQ(regex_search(&empty.buf, "abc", 3, 3, 0, nullptr), 3);
  EXPECT_EQ(empty.buf.can_be_null, 1u);

  // With not_bol and no newline anchor, a line-start pattern never matches.
  Pattern bol("^a", BRE);
  // not_bol stops offset 0 from counting as a line start. With newline_anchor set instead, the
  // position after the newline qualifies, which is why "b\na" matches at 2.
  bol.buf.not_bol = 1;
  EXPECT_EQ(regex_search(&bol.buf, "aa", 2, 0, 2, nullptr), -1);
  bol.buf.not_bol = 0;
  bol.buf.newline_anchor = 1;
  EXPECT_EQ(regex_search(&bol.buf, "b\na", 3, 0, 3, nullptr), 2);
  Pattern eol("a$", BRE);
  // The same pair of settings for the line end: the end of the subject stops counting, but once
  // newline_anchor is on, the position before a newline counts even though not_eol is still set.
  eol.buf.not_eol = 1;
  EXPECT_EQ(regex_search(&eol.buf, "a", 1, 0, 1, nullptr), -1);
  eol.buf.newline_anchor = 1;
  EXPECT_EQ(regex_search(&eol.buf, "a\nb", 3, 0, 3, nullptr), 0);
}

TEST(Regex, FirstCharacterTable) {
  Pattern p("\\(ab\\|[xy]\\)c", BRE);
  ASSERT_EQ(regex_build_fastmap(&p.buf), 0);
  EXPECT_EQ(p.buf.fastmap_accurate, 1u);
  EXPECT_EQ(p.buf.can_be_null, 0u);
  // Collected in byte order. "ab" contributes a and the list contributes x and y. b and c occur in
  // the pattern but can't begin a match, so they must not be marked.
  std::string marked;
  for (int c = 0; c < 256; ++c)
    if (p.buf.fastmap[c])
      marked += char(c);
  EXPECT_EQ(marked, "axy");

  Pattern dot(".", RX_SYNTAX_POSIX_BASIC_NEWLINE);
  regex_build_fastmap(&dot.buf);
  EXPECT_EQ(dot.buf.fastmap[int('\n')], 0);
  EXPECT_EQ(dot.buf.fastmap[int('q')], 1);

  // can_be_null is a cautious answer. With no pass of the loop, the reference has no group to
  // repeat and fails, so this pattern has no empty match, yet the flag is set. Read it as "an
  // empty match is not ruled out".
  Pattern ref("\\(a\\)*\\1", BRE);
  regex_build_fastmap(&ref.buf);
  EXPECT_EQ(ref.buf.can_be_null, 1u);
}

TEST(Regex, LoopRewritingIsStable) {
  Pattern p("a*b", BRE);
  // The program ends with the loop's three-byte jump and then three bytes for exactn, the count 1
  // and b, so the jump's opcode is 6 from the end.
  std::size_t loop_back = p.buf.used - 6;
  ASSERT_EQ(p.buf.buffer[loop_back], RX_OP_MAYBE_POP_JUMP);
  EXPECT_EQ(p.search("xaaab"), "@1 'aaab'");
  // The first search rewrote this opcode inside the compiled program, so searching modifies the
  // buffer. Discarding failure points is right here because giving back an a could never help to
  // match b. The searches that follow must give the same answers with the rewritten opcode.
  EXPECT_EQ(p.buf.buffer[loop_back], RX_OP_POP_FAILURE_JUMP);  // b can never start the loop
  EXPECT_EQ(p.search("xaaab"), "@1 'aaab'");
  EXPECT_EQ(p.search("aab aaab"), "@0 'aab'");

  Pattern q("a*ab", BRE);
  EXPECT_EQ(q.search("aaab"), "@0 'aaab'");
  // Here the text after the loop also starts with a, so the failure points have to stay: on "aaab"
  // the loop must give back one a. The opcode becomes a plain jump, 7 from the end because the
  // final run "ab" takes four bytes.
  EXPECT_EQ(q.buf.buffer[q.buf.used - 7], RX_OP_JUMP);
  EXPECT_EQ(q.search("aaab"), "@0 'aaab'");

  // Counted loops reset their counts on every entry.
  Pattern r("\\(a\\{2,3\\}b\\)*", BRE);
  // The passes take "aab" and "aaab". A third would need b after at most three letters a, but
  // "aaaab" has four, so the match ends at 7. Repeating the search on one program would expose a
  // count left over from the round before.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(r.search("aabaaabaaaab"), "@0 'aabaaab' 'aaab'");
}

TEST(Regex, EmptyLoopsEnd) {
  // The loop bodies here can match nothing, so a loop that kept accepting empty passes would never
  // finish. Stopping early must not lose text either: "(|a)+" on "aa" tries the empty alternative
  // first and still has to report both letters.
  run_cases({
      {ERE, "(a*)*x", "aax", "@0 'aax' 'aa'"},
      {ERE, "(a*|b)*c", "abbac", "@0 'abbac' 'a'"},
      {ERE, "(a*)\\1*", "aa", "@0 'aa' 'aa'"},
      {ERE, "(a*)\\1*x", "x", "@0 'x' ''"},
      {ERE, "(|a)+", "aa", "@0 'aa' 'a'"},
  });
}

TEST(Regex, FailureLimit) {
  std::string subject(20000, 'a');
  Pattern p("\\(a*\\)*b", BRE);
  // The subject has no b, so the attempt piles up failure points until the limit ends it. The
  // result -2 means "gave up", which callers must keep apart from the -1 of a completed search.
  EXPECT_EQ(regex_search(&p.buf, subject.data(), int(subject.size()), 0, 1, nullptr), -2);
  // Within the limit the same pattern still works.
  EXPECT_EQ(p.search("aaab"), "@0 'aaab' 'aaa'");
}

TEST(Regex, StepLimitEndsRunawayBacktracking) {
  std::string subject(200, 'a');
  // A run of letters can be split into ones and twos in a number of ways that grows exponentially
  // with its length. For 200 letters, trying them all would not end in any useful time, so the
  // step limit has to stop it.
  Pattern p("\\(a\\|aa\\)*b", BRE);
  // The limit is a global that later tests share. The check between changing and restoring it is
  // an EXPECT, which carries on after a failure, so the old value is put back either way.
  long saved = regex_step_limit;
  regex_step_limit = 1000;
  EXPECT_EQ(regex_match(&p.buf, subject.data(), int(subject.size()), 0, nullptr), -2);
  regex_step_limit = saved;
  EXPECT_EQ(p.search("aab"), "@0 'aab' 'a'");
}

TEST(Regex, ErrorTexts) {
  // The position in this array is the error code, so the order matters. The 17 entries cover codes
  // 0 to 16.
  const char *want[] = {
      "Success",
      "No match",
      "Invalid regular expression",
      "Invalid collation character",
      "Invalid character class name",
      "Trailing backslash",
      "Invalid back reference",
      "Unmatched [ or [^",
      "Unmatched ( or \\(",
      "Unmatched \\{",
      "Invalid content of \\{\\}",
      "Invalid range end",
      "Memory exhausted",
      "Invalid preceding regular expression",
      "Premature end of regular expression",
      "Regular expression too big",
      "Unmatched ) or \\)",
  };
  char text[64];
  for (int code = 0; code <= 16; ++code) {
    // The result is the size needed for the full text with its terminator, whatever the size of
    // the buffer.
    EXPECT_EQ(regex_error_text(code, nullptr, text, sizeof text), std::strlen(want[code]) + 1);
    EXPECT_STREQ(text, want[code]);
  }
  char small[4] = {'x', 'x', 'x', 'x'};
  // "No match" needs 9 bytes. A buffer of 4 gets three characters and a terminator, and the return
  // value still says 9, so a caller can spot the cut and allocate enough. With size 0 nothing is
  // written and a null buffer is fine.
  EXPECT_EQ(regex_error_text(1, nullptr, small, 4), 9u);
  EXPECT_STREQ(small, "No ");
  EXPECT_EQ(regex_error_text(1, nullptr, nullptr, 0), 9u);
  char exact[9];
  EXPECT_EQ(regex_error_text(1, nullptr, exact, 9), 9u);
  EXPECT_STREQ(exact, "No match");
  // 17 is one past the last code. The death test runs the call in a child process, so the checks
  // after it still take place.
  EXPECT_DEATH(regex_error_text(17, nullptr, text, sizeof text), "");

  // The traditional interface hands back the same texts.
  regex_syntax_bits before = regex_set_syntax(RX_SYNTAX_POSIX_EXTENDED);
  regex_pattern_buffer b{};
  // This interface returns the error text itself, or null on success. One buffer is used for two
  // failed compiles and then a good one.
  EXPECT_STREQ(regex_compile_buffer("(a", 2, &b), "Unmatched ( or \\(");
  EXPECT_STREQ(regex_compile_buffer("a{2,1}", 6, &b), "Invalid content of \\{\\}");
  EXPECT_EQ(regex_compile_buffer("^a", 2, &b), nullptr);
  // Set by the compile call and not by the test, so ^ matches after a newline through this
  // interface, as the search for "^a" shows.
  EXPECT_EQ(b.newline_anchor, 1u);
  EXPECT_EQ(regex_search(&b, "b\na", 3, 0, 3, nullptr), 2);
  regex_posix_free(&b);
  EXPECT_EQ(regex_set_syntax(before), RX_SYNTAX_POSIX_EXTENDED);
}

TEST(Regex, StaticInterface) {
  regex_syntax_bits before = regex_set_syntax(SEARCH);
  // The static interface keeps one hidden pattern between calls, so these lines depend on their
  // order. This one needs a process in which no static pattern has been compiled yet.
  EXPECT_STREQ(regex_compile_static(nullptr), "No previous regular expression");
  EXPECT_EQ(regex_match_static("anything"), 0);
  EXPECT_EQ(regex_compile_static("ab\\+c"), nullptr);
  // The answer is 1 or 0 for a match anywhere in the text, not a position: "abbbc" starts at 1
  // here, but "abc" at offset 0 gives 1 as well.
  EXPECT_EQ(regex_match_static("xabbbcx"), 1);
  EXPECT_EQ(regex_match_static("xacx"), 0);
  EXPECT_EQ(regex_compile_static(nullptr), nullptr);  // the previous pattern stays
  EXPECT_EQ(regex_match_static("abc"), 1);
  EXPECT_EQ(regex_compile_static("^line"), nullptr);
  EXPECT_EQ(regex_match_static("first\nline two"), 1);  // ^ also after a newline
  // A failed compile also drops the pattern that was there before. The next null request finds
  // none, and matching answers 0 instead of using "^line".
  EXPECT_STREQ(regex_compile_static("a\\{"), "Unmatched \\{");
  EXPECT_STREQ(regex_compile_static(nullptr), "No previous regular expression");
  EXPECT_EQ(regex_match_static("a{"), 0);
  regex_set_syntax(before);
}

TEST(Regex, PosixInterface) {
  // REGEX_NEWLINE has two effects in these rows: ^ and $ also match beside a newline, and neither
  // a dot nor a negated list matches the newline itself.
  struct Case {
    const char *pattern;
    int flags;
    const char *subject;
    int want;  // 0 match, 1 no match
  } cases[] = {
      {"a)", REGEX_EXTENDED, "a)", 0},
      {"ABC", REGEX_ICASE, "xabcx", 0},
      {"abc", REGEX_ICASE, "ABC", 0},
      {"[A-Z]+", REGEX_EXTENDED | REGEX_ICASE, "abc", 0},
      {"abc", 0, "ABC", 1},
      {"^b", REGEX_NEWLINE, "a\nb", 0},
      {"^b", 0, "a\nb", 1},
      {"a.b", REGEX_NEWLINE, "a\nb", 1},
      {"a.b", 0, "a\nb", 0},
      {"a[^x]b", REGEX_EXTENDED | REGEX_NEWLINE, "a\nb", 1},
      {"a$", REGEX_NEWLINE, "a\nb", 0},
  };
  for (const auto &c : cases) {
    // Deliberately left uninitialised: regex_posix_compile has to set up the whole structure
    // without reading what was in it.
    regex_pattern_buffer b;
    ASSERT_EQ(regex_posix_compile(&b, c.pattern, c.flags), 0) << c.pattern;
    EXPECT_EQ(regex_posix_execute(&b, c.subject, 0, nullptr, 0), c.want) << c.pattern << " " << c.subject;
    regex_posix_free(&b);
    // The release also clears the pointers, so the structure doesn't keep addresses of freed
    // memory.
    EXPECT_EQ(b.buffer, nullptr);
    EXPECT_EQ(b.fastmap, nullptr);
    EXPECT_EQ(b.translate, nullptr);
  }

  regex_pattern_buffer b;
  // A failed compile is followed by a release as well, so it must leave the structure in a state
  // that can be freed.
  EXPECT_EQ(regex_posix_compile(&b, "(a", REGEX_EXTENDED), REGEX_EPAREN);
  regex_posix_free(&b);
  EXPECT_EQ(regex_posix_compile(&b, "a\\)", 0), REGEX_EPAREN);  // reported as unmatched (
  regex_posix_free(&b);

  ASSERT_EQ(regex_posix_compile(&b, "(b+)(x)?", REGEX_EXTENDED), 0);
  EXPECT_EQ(b.re_nsub, 2u);
  regex_match_offsets m[4];
  // 99 can't come from these short subjects, so an entry that still holds it was not written.
  for (auto &o : m)
    o = {99, 99};
  // "bb" lies at 1 to 3 and group 1 covers the same text. Group 2 took no part, and entry 3 is
  // past the pattern's two groups. Both are set to -1, so no entry of the array is left stale.
  EXPECT_EQ(regex_posix_execute(&b, "abbc", 4, m, 0), 0);
  EXPECT_EQ(m[0].rm_so, 1);
  EXPECT_EQ(m[0].rm_eo, 3);
  EXPECT_EQ(m[1].rm_so, 1);
  EXPECT_EQ(m[1].rm_eo, 3);
  EXPECT_EQ(m[2].rm_so, -1);
  EXPECT_EQ(m[3].rm_so, -1);
  // No match leaves the offsets as they were.
  m[0] = {99, 99};
  EXPECT_EQ(regex_posix_execute(&b, "xyz", 4, m, 0), 1);
  EXPECT_EQ(m[0].rm_so, 99);
  regex_posix_free(&b);

  ASSERT_EQ(regex_posix_compile(&b, "a", REGEX_NOSUB), 0);
  m[0] = {99, 99};
  // With REGEX_NOSUB the call still reports the match but ignores the array, even though a count
  // of 4 is passed.
  EXPECT_EQ(regex_posix_execute(&b, "a", 4, m, 0), 0);
  EXPECT_EQ(m[0].rm_so, 99);
  regex_posix_free(&b);

  ASSERT_EQ(regex_posix_compile(&b, "^a$", 0), 0);
  // The subject matches when neither flag is given, so each flag alone is enough to make one of
  // the two anchors fail.
  EXPECT_EQ(regex_posix_execute(&b, "a", 0, nullptr, REGEX_NOTBOL), 1);
  EXPECT_EQ(regex_posix_execute(&b, "a", 0, nullptr, REGEX_NOTEOL), 1);
  EXPECT_EQ(regex_posix_execute(&b, "a", 0, nullptr, 0), 0);
  regex_posix_free(&b);
}

namespace {

// An independent reading of a small extended syntax: the set of places each
// piece of a pattern can end when started at a given place.  The engine's
// leftmost-longest match must be the least start with any end, and the
// greatest end from there.
struct Oracle {
  std::string pat, subject;
  // The parser's position in pat, shared by the parse functions. Each one starts where the
  // previous one stopped.
  std::size_t at = 0;

  using Ends = std::vector<bool>;  // indexed by subject position

  struct Node {
    // The field that is set depends on the kind: Char uses c, Set uses set, Repeat uses lo, hi and
    // a single child, and Concat and Alt use any number of children. Groups get no kind of their
    // own, since captures are not compared.
    enum Kind { Char, Any, Set, Begin, End, Concat, Alt, Repeat } kind;
    explicit Node(Kind k) : kind(k) {}
    char c = 0;
    std::string set;
    int lo = 0, hi = 0;  // hi -1: unbounded
    std::vector<Node> kids;
  };

  // Stops at a closing parenthesis or the end of the pattern without consuming it, and leaves the
  // parenthesis to parse_atom, which opened the group.
  Node parse_alt() {
    Node alt{Node::Alt};
    alt.kids.push_back(parse_concat());
    while (at < pat.size() && pat[at] == '|') {
      ++at;
      alt.kids.push_back(parse_concat());
    }
    return alt;
  }
  Node parse_concat() {
    Node cat{Node::Concat};
    while (at < pat.size() && pat[at] != '|' && pat[at] != ')')
      cat.kids.push_back(parse_postfix());
    return cat;
  }
  Node parse_postfix() {
    Node atom = parse_atom();
    // Each operator wraps what has been built so far, so stacked operators nest from the inside
    // out: "a*?" becomes an optional repeat of a repeat.
    while (at < pat.size() && (pat[at] == '*' || pat[at] == '+' || pat[at] == '?' || pat[at] == '{')) {
      Node rep{Node::Repeat};
      char op = pat[at++];
      if (op == '*') rep.lo = 0, rep.hi = -1;
      if (op == '+') rep.lo = 1, rep.hi = -1;
      if (op == '?') rep.lo = 0, rep.hi = 1;
      if (op == '{') {
        // Bounds are single digits, which is what random_pattern writes. "{1,3}" gives lo 1 and hi
        // 3, "{2}" gives 2 for both, and "{2,}" gives hi -1.
        rep.lo = pat[at++] - '0';
        rep.hi = rep.lo;
        if (pat[at] == ',') {
          ++at;
          rep.hi = pat[at] == '}' ? -1 : pat[at++] - '0';
        }
        ++at;  // '}'
      }
      rep.kids.push_back(atom);
      atom = rep;
    }
    return atom;
  }
  // Expects a well-formed pattern: brackets and parentheses are taken to be closed, and a
  // backslash has no special meaning. Lists are plain characters without ranges or negation.
  Node parse_atom() {
    char c = pat[at++];
    if (c == '(') {
      Node inner = parse_alt();
      ++at;  // ')'
      return inner;
    }
    if (c == '.') return Node{Node::Any};
    if (c == '^') return Node{Node::Begin};
    if (c == '$') return Node{Node::End};
    if (c == '[') {
      Node s{Node::Set};
      while (pat[at] != ']')
        s.set += pat[at++];
      ++at;
      return s;
    }
    Node ch{Node::Char};
    ch.c = c;
    return ch;
  }

  // Maps a set of start positions to the set of positions where n can end. Working on whole sets
  // covers all the ways to match at once, so there is no backtracking whose order could influence
  // the result.
  Ends step(const Node &n, const Ends &from) const {
    std::size_t len = subject.size();
    // One entry more than the subject has characters, because a piece can end after the last one.
    Ends out(len + 1);
    switch (n.kind) {
    case Node::Char:
    case Node::Any:
    case Node::Set:
      for (std::size_t i = 0; i < len; ++i)
        if (from[i] && (n.kind == Node::Any || (n.kind == Node::Char && subject[i] == n.c) ||
                        (n.kind == Node::Set && n.set.find(subject[i]) != std::string::npos)))
          out[i + 1] = true;
      return out;
    case Node::Begin:
      // Anchors consume nothing. They keep their one permitted position if it was in the set and
      // drop the others.
      out[0] = from[0];
      return out;
    case Node::End:
      out[len] = from[len];
      return out;
    case Node::Concat: {
      // With no children the input set comes back unchanged, which is right for an empty branch.
      Ends cur = from;
      for (const Node &k : n.kids)
        cur = step(k, cur);
      return cur;
    }
    case Node::Alt:
      for (const Node &k : n.kids) {
        Ends e = step(k, from);
        for (std::size_t i = 0; i <= len; ++i)
          out[i] = out[i] || e[i];
      }
      return out;
    case Node::Repeat: {
      Ends cur = from;
      // The required passes come first and only their result counts. The optional passes below
      // then add to out, because stopping after any of them is allowed.
      for (int i = 0; i < n.lo; ++i)
        cur = step(n.kids[0], cur);
      out = cur;
      for (int i = n.lo; n.hi < 0 || i < n.hi; ++i) {
        Ends next = step(n.kids[0], cur);
        bool grew = false;
        for (std::size_t j = 0; j <= len; ++j)
          if (next[j] && !out[j])
            out[j] = grew = true;
        // An unbounded loop is done when a pass adds no new position. There are len + 1 positions
        // at most, so this happens even if the child matches nothing. For a* on "aab" from 0, the
        // set grows from {0} to {0,1} and {0,1,2}, and then stops.
        if (!grew && n.hi < 0)
          break;
        cur = next;
      }
      return out;
    }
    }
    return out;
  }

  // "@start end" or "none".
  std::string answer() {
    at = 0;
    Node root = parse_alt();
    // Starts go upwards and ends downwards, so the first hit is the leftmost match at its greatest
    // length. For "a|ab" on "ab", start 0 has the ends 1 and 2, and the answer is "@0 2".
    for (std::size_t s = 0; s <= subject.size(); ++s) {
      Ends from(subject.size() + 1);
      from[s] = true;
      Ends ends = step(root, from);
      for (std::size_t e = subject.size() + 1; e-- > 0;)
        if (ends[e])
          return "@" + std::to_string(s) + " " + std::to_string(e);
    }
    return "none";
  }
};

std::string random_pattern(std::mt19937 &rng, int depth) {
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  std::string out;
  int pieces = 1 + pick(3);
  for (int i = 0; i < pieces; ++i) {
    std::string atom;
    // Groups are cases 7 and 8, which come up only while depth is above 0, so nesting is bounded.
    // The optional tail at the end can still recurse below 0, but with a chance of one in six each
    // time.
    switch (pick(depth > 0 ? 9 : 7)) {
    case 0: case 1: atom = "a"; break;
    case 2: atom = "b"; break;
    case 3: atom = "."; break;
    case 4: atom = pick(2) ? "[ab]" : "[bc]"; break;
    case 5: atom = pick(4) ? "c" : (pick(2) ? "^" : "$"); break;
    case 6: atom = "a"; break;
    default: {
      atom = "(" + random_pattern(rng, depth - 1);
      while (pick(3) == 0)
        atom += "|" + random_pattern(rng, depth - 1);
      atom += ")";
    }
    }
    // Operators are never attached directly to an anchor, though a group that contains one can be
    // repeated.
    if (atom != "^" && atom != "$")
      switch (pick(8)) {
      case 0: atom += "*"; break;
      case 1: atom += "+"; break;
      case 2: atom += "?"; break;
      // The lower bound is 0 to 2 and the upper is 2 or 3, so the interval is never reversed and
      // both bounds stay single digits, as the oracle's parser needs.
      case 3: atom += "{" + std::to_string(pick(3)) + "," + std::to_string(2 + pick(2)) + "}"; break;
      case 4: atom += "{" + std::to_string(1 + pick(2)) + "}"; break;
      default: break;
      }
    out += atom;
  }
  if (pick(6) == 0)
    out += "|" + random_pattern(rng, depth - 1);
  return out;
}

}  // namespace

TEST(Regex, AgreesWithASetOracleOnRandomPatterns) {
  // The fixed seed repeats the same sequence in each run, so a failure can be reproduced from the
  // pattern and subject it prints.
  std::mt19937 rng(99);
  const char *alphabet = "abc";
  int checked = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string pattern = random_pattern(rng, 2);
    Pattern p(pattern, ERE);
    ASSERT_EQ(p.code, 0) << pattern;
    for (int s = 0; s < 4; ++s) {
      std::string subject;
      for (int n = int(rng() % 8); n > 0; --n)
        subject += alphabet[rng() % 3];
      Oracle oracle{pattern, subject};
      std::string want = oracle.answer();
      regex_registers regs{};
      int at = regex_search(&p.buf, subject.data(), int(subject.size()), 0, int(subject.size()), &regs);
      // Only the whole match is compared, since the oracle knows nothing of groups. The end is
      // read here because the registers are freed before the assertion, which may leave the test.
      std::string got = at < 0 ? (at == -1 ? "none" : "failure") : "@" + std::to_string(at) + " " + std::to_string(regs.end[0]);
      std::free(regs.start);
      std::free(regs.end);
      ASSERT_EQ(got, want) << "pattern " << pattern << " subject " << subject;
      ++checked;
    }
  }
  // 3000 patterns with 4 subjects each. This guards against a loop that quietly checks less than
  // intended.
  EXPECT_EQ(checked, 12000);
}

TEST(Regex, ArbitraryPatternsNeverBreakTheEngine) {
  // Random bytes biased towards the special characters, under random
  // syntax bits: compilation either fails with a code or gives a program
  // that searches without crashing.
  std::mt19937 rng(5);
  // The -1 applied to sizeof below leaves out the terminating null, so the picks come from the
  // listed characters alone. About one pattern character in four is instead an arbitrary byte,
  // which may be null.
  const char special[] = "\\()[]{}|*+?.^$-:=,0123456789abw<>`'\n";
  for (int round = 0; round < 20000; ++round) {
    std::string pattern;
    for (int n = int(rng() % 12); n > 0; --n)
      pattern += rng() % 4 ? special[rng() % (sizeof special - 1)] : char(rng());
    // The mask keeps bits 0 to 19 and bit 21, and clears bit 20 and those above 21.
    regex_syntax_bits syntax = regex_syntax_bits(rng()) & 0x2fffff;
    Pattern p(pattern, syntax);
    // Codes must stay within 0 to 16, the range for which regex_error_text has a text.
    ASSERT_GE(p.code, 0);
    ASSERT_LE(p.code, 16);
    if (p.code)
      continue;
    std::string subject;
    for (int n = int(rng() % 10); n > 0; --n)
      subject += special[rng() % (sizeof special - 1)];
    regex_registers regs{};
    int at = regex_search(&p.buf, subject.data(), int(subject.size()), 0, int(subject.size()), &regs);
    // -2 is accepted, since a random pattern may run into a limit. The position may equal the
    // subject's length, where an empty match can sit, but neither it nor the end of the match may
    // go beyond.
    ASSERT_GE(at, -2);
    ASSERT_LE(at, int(subject.size()));
    if (at >= 0)
      ASSERT_LE(regs.end[0], int(subject.size()));
    std::free(regs.start);
    std::free(regs.end);
  }
}
