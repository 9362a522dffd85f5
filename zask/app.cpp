// The source preprocessor: turns raw source into the canonical form the
// statement reader expects.  Output it has made but not yet handed out is
// kept with the rest of its state, so a caller may take it in pieces of any
// size and a nested file can save and restore the whole state.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "zask/as.h"
#include "zask/config/target.h"

namespace zask {

namespace {

// LEX_ORDINARY has to be 0: scrub_begin clears the table with memset and later takes a zero entry
// to mean that nothing has claimed the character.
enum {
  LEX_ORDINARY = 0, LEX_SYMBOL = 1, LEX_WHITESPACE = 2, LEX_LINE_SEPARATOR = 3, LEX_COMMENT = 4,
  LEX_LINE_COMMENT = 5, LEX_TWOCHAR_COMMENT = 6, LEX_STRING_QUOTE = 8, LEX_COLON = 9,
  LEX_NEWLINE = 10, LEX_ONECHAR_QUOTE = 11, LEX_DOUBLE_DASH = 12, LEX_PARALLEL = 14
};

// Not part of state_record, so a nested file is read with the same classes.
unsigned char lex[256];
// Character literals are plain char, which may be signed: index by the unsigned value.
unsigned char &lex_class(unsigned char c) { return lex[c]; }
constexpr int block_size = 32768;

struct state_record {
  // Where the reader stands in a line: 0 at its start, 11 in a first word that may prove a label,
  // 1 before the opcode, 2 in it, 3 among the operands, 9 in an operand's symbol, 10 after such a
  // symbol with a blank held back. 4, 7 and 8 handle a line marker, 5 and 6 a string and its
  // escapes, -1 sends out_string, -2 skips a block comment.
  int state = 0;
  // The state to resume when -1, -2 or a string ends.
  int old_state = 0;
  // May point into the numbuf of st itself; that stays valid over a save and restore because the
  // record comes back to the same st.
  const char *out_string = nullptr;
  char numbuf[20] = {};
  // Newlines swallowed inside a statement and still owed to the output, so that later lines keep
  // their numbers.
  int add_newlines = 0;
  std::string pending;  // made and not yet handed out
  std::vector<int> unread;  // pushed back, last first
  std::string block;       // input taken from the source and not yet read
  std::size_t block_pos = 0;
};

state_record st;

}  // namespace

struct scrub_state {
  state_record saved;
};

void scrub_begin() {
  std::memset(lex, 0, sizeof lex);
  lex_class(' ') = lex_class('\t') = lex_class('\r') = LEX_WHITESPACE;
  lex_class('\n') = LEX_NEWLINE;
  lex_class(':') = LEX_COLON;
  lex_class('"') = LEX_STRING_QUOTE;
  lex_class('\'') = LEX_ONECHAR_QUOTE;
  for (const char *p = "$._ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"; *p; ++p)
    lex_class(*p) = LEX_SYMBOL;
  for (int c = 128; c < 256; ++c) lex[c] = LEX_SYMBOL;
  // Order matters: the target's characters overwrite the classes above, and a later list wins over
  // an earlier one. A character in both comment lists thus becomes LEX_LINE_COMMENT, which is why
  // run looks in comment_chars again. Each list may be null.
  for (const char *p = target->comment_chars; p && *p; ++p) lex_class(*p) = LEX_COMMENT;
  for (const char *p = target->line_comment_chars; p && *p; ++p) lex_class(*p) = LEX_LINE_COMMENT;
  for (const char *p = target->line_separator_chars; p && *p; ++p) lex_class(*p) = LEX_LINE_SEPARATOR;
  if (lex_class('/') == 0) lex_class('/') = LEX_TWOCHAR_COMMENT;
  if (target->double_dash_comments) lex_class('-') = LEX_DOUBLE_DASH;
  st = state_record{};
}

// The caller owns the record until app_pop takes it back. st is reset because a move leaves its
// plain members as they were.
scrub_state *scrub_state_save() {
  auto *s = new scrub_state{std::move(st)};
  st = state_record{};
  return s;
}

void app_pop(scrub_state *saved) {
  // get() refills only an exhausted block and asks for at most block_size bytes, so more than two
  // blocks left unread means a damaged record.
  if (saved->saved.block.size() - saved->saved.block_pos > static_cast<std::size_t>(block_size) * 2)
    msg_assert_fail("zask/app", 285, "app_pop");
  st = std::move(saved->saved);
  delete saved;
}

int scrub_escape_char(int c) {
  switch (c) {
    case 'b': return 8;
    case 'f': return 12;
    case 'n': return 10;
    case 'r': return 13;
    case 't': return 9;
    case '\'': return 39;
    case '"': return 34;
    default: return c;
  }
}

namespace {

int (*source_fn)(char *, int);

// Pushed-back characters come first, the last pushed before the others. The unsigned conversion
// keeps byte 255 distinct from EOF and makes the result usable as an index into lex.
int get() {
  if (!st.unread.empty()) {
    int c = st.unread.back();
    st.unread.pop_back();
    return c;
  }
  if (st.block_pos >= st.block.size()) {
    char buf[block_size];
    int n = source_fn(buf, block_size);
    if (n <= 0) return EOF;
    st.block.assign(buf, static_cast<std::size_t>(n));
    st.block_pos = 0;
  }
  return static_cast<unsigned char>(st.block[st.block_pos++]);
}

void unget(int c) { st.unread.push_back(c); }
void put(int c) { st.pending.push_back(static_cast<char>(c)); }
bool is_ws(int c) { return c != EOF && lex[c] == LEX_WHITESPACE; }
// The test for 0 is needed since strchr would find the terminator of the set.
bool in_set(const char *set, int c) { return set != nullptr && c != EOF && c != 0 && std::strchr(set, c); }

// Runs the machine until at least WANT characters are pending or the input
// ends; returns false at the end of the input.
bool run(std::size_t want) {
  // With the comma an ordinary character, "foo: add r1, r2" passes through states 11, 1, 2, 3, 9,
  // 3 and 9 and comes out as "foo:add r1,r2". One step may put several characters, so pending can
  // exceed want.
  while (st.pending.size() < want) {
    int ch;
    switch (st.state) {
      case -1:
        ch = *st.out_string++;
        // The state changes along with the last character, so one must be left on entry; the code
        // that sets out_string puts the first one itself.
        if (*st.out_string == 0) {
          st.state = st.old_state;
          st.old_state = 3;
        }
        put(ch);
        continue;
      case -2:
        for (;;) {
          do {
            ch = get();
            if (ch == '\n') put('\n');
          } while (ch != EOF && ch != '*');
          while (ch == '*') ch = get();
          if (ch == EOF || ch == '/') break;
          if (ch == '\n') put('\n');
        }
        if (ch == EOF) {
          msg_warning("end of file in comment");
          st.state = 0;
          return false;
        }
        unget(' ');
        st.state = st.old_state;
        continue;
      // The line marker '# 12 "a.c" 1' becomes .appline 12 and, on the next line, .appfile "a.c".
      // State 4 copies the digits, -1 sends the second directive, 7 opens the name, 5 copies it
      // and 8 drops the rest.
      case 4:
        ch = get();
        if (ch == EOF) {
          st.state = 0;
          return false;
        }
        if (ch >= '0' && ch <= '9') {
          put(ch);
          continue;
        }
        while (is_ws(ch)) ch = get();
        if (ch == '"') {
          unget(ch);
          st.out_string = "\n\t.appfile ";
          st.old_state = 7;
          st.state = -1;
          put(*st.out_string++);
        } else {
          while (ch != EOF && ch != '\n') ch = get();
          st.state = 0;
          if (ch == EOF) return false;
          put(ch);
        }
        continue;
      case 5: {
        for (;;) {
          ch = get();
          if (ch == EOF || ch == '\\' || ch == '"' || ch == '\'' || ch == '\n') break;
          put(ch);
        }
        if (ch == EOF) {
          msg_warning("end of file in string; inserted '\"'");
          // Pushed back so that the resumed state ends the line in the usual way.
          unget('\n');
          put('"');
          st.state = st.old_state;
        } else if (lex[ch] == LEX_STRING_QUOTE) {
          st.state = st.old_state;
          put(ch);
        } else if (ch == '\\') {
          st.state = 6;
          put(ch);
        } else {
          put(ch);
        }
        continue;
      }
      case 6:
        st.state = 5;
        ch = get();
        if (ch == '\n') {
          // The statement stays on one line; the newline comes after it.
          put('\\');
          // State 5 reads the n next, which completes a newline escape after the backslash.
          unget('n');
          ++st.add_newlines;
        } else if (ch == EOF) {
          msg_warning("end of file in string; '\"' inserted");
          // The backslash already put escapes this quote; state 5 then meets the end again and
          // adds the closing one.
          put('"');
        } else {
          put(ch);
        }
        continue;
      case 7:
        ch = get();
        st.state = 5;
        st.old_state = 8;
        if (ch == EOF) {
          st.state = 0;
          return false;
        }
        put(ch);
        continue;
      case 8:
        do ch = get();
        while (ch != '\n' && ch != EOF);
        st.state = 0;
        if (ch == EOF) return false;
        put(ch);
        continue;
      default: break;
    }

    ch = get();
  recycle:
    if (ch == EOF) {
      if (st.state != 0) {
        msg_warning("end of file not at end of a line; newline inserted");
        put('\n');
      }
      st.state = 0;
      return false;
    }
    switch (lex[ch]) {
      case LEX_WHITESPACE:
        do ch = get();
        while (is_ws(ch));
        if (ch == EOF) goto recycle;
        // The blank that opens a line is kept, cut to one. In state 1 the next word is taken for
        // the opcode until a colon shows it to be a label.
        if (st.state == 0) {
          st.state = 1;
          unget(ch);
          put(' ');
          break;
        }
        if (lex[ch] == LEX_COMMENT || ch == '/' || lex[ch] == LEX_LINE_SEPARATOR || lex[ch] == LEX_PARALLEL)
          goto recycle;
        if ((st.state == 2 || st.state == 11) && lex[ch] == LEX_COLON) {
          st.state = 1;
          put(ch);
          break;
        }
        switch (st.state) {
          case 1:
          case 3: goto recycle;
          case 2:
            st.state = 3;
            unget(ch);
            put(' ');
            break;
          case 9:
          // The blank is held back until the next character shows whether it is needed: "a b"
          // keeps it, "a + b" becomes "a+b".
          case 10: st.state = 10; goto recycle;
          case 11:
            st.state = 3;
            unget(ch);
            put(' ');
            break;
          default:
            // The first switch consumes the negative states and 4 to 8, and 0 is handled above, so
            // no state the machine sets gets here.
            msg_fatal("Case value %ld unexpected at line %d of file \"%s\"\n", static_cast<long>(st.state), 0,
                      "zask/app");
        }
        break;
      case LEX_TWOCHAR_COMMENT: {
        int ch2 = get();
        if (ch2 == '*') {
          for (;;) {
            do {
              ch2 = get();
              // Counted, not put, so the statement goes on across the comment.
              if (ch2 == '\n') ++st.add_newlines;
            } while (ch2 != EOF && ch2 != '*');
            while (ch2 == '*') ch2 = get();
            if (ch2 == EOF || ch2 == '/') break;
            if (ch2 == '\n') ++st.add_newlines;
          }
          if (ch2 == EOF) msg_warning("end of file in multiline comment");
          // Recycled as a blank, the comment merges with the blanks after it and follows their
          // rules.
          ch = ' ';
          goto recycle;
        }
        if (ch2 != EOF) unget(ch2);
        // The slash ends the symbol and drops a held-back blank: "a / b" becomes "a/b".
        if (st.state == 9 || st.state == 10) st.state = 3;
        put(ch);
        break;
      }
      case LEX_STRING_QUOTE:
        if (st.state == 10) {
          unget(ch);
          st.state = 3;
          put(' ');
          break;
        }
        st.old_state = st.state == 9 ? 3 : st.state;
        st.state = 5;
        put(ch);
        break;
      case LEX_ONECHAR_QUOTE: {
        if (st.state == 10) {
          unget(ch);
          st.state = 3;
          put(' ');
          break;
        }
        ch = get();
        if (ch == EOF) {
          msg_warning("end of file after a one-character quote; \\0 inserted");
          ch = 0;
        }
        if (ch == '\\') {
          ch = get();
          if (ch == EOF) {
            msg_warning("end of file in escape character");
            ch = '\\';
          } else {
            ch = scrub_escape_char(ch);
          }
        }
        std::snprintf(st.numbuf, sizeof st.numbuf, "%d", static_cast<unsigned char>(ch));
        ch = get();
        // The closing quote is optional; another character in its place is read again.
        if (ch != EOF && ch != '\'') unget(ch);
        // For 'a' the text is 97: the 9 is put below and state -1 sends the 7. A single digit,
        // such as the 9 of a tab, is put at once, since -1 needs a character left to send.
        if (st.numbuf[1] == 0) {
          put(st.numbuf[0]);
          break;
        }
        st.old_state = st.state == 9 ? 3 : st.state;
        st.state = -1;
        st.out_string = st.numbuf;
        put(*st.out_string++);
        break;
      }
      case LEX_COLON:
        if (st.state == 9 || st.state == 10)
          st.state = 3;
        else if (st.state != 3)
          st.state = 1;
        put(ch);
        break;
      case LEX_NEWLINE:
        // Each pass repays one owed newline: pushed back and also put, it comes round until the
        // count is 0. A comment spanning two line ends thus leaves three newlines after its
        // statement.
        if (st.add_newlines) {
          --st.add_newlines;
          unget(ch);
        }
        [[fallthrough]];
      case LEX_LINE_SEPARATOR:
        st.state = 0;
        put(ch);
        break;
      case LEX_PARALLEL:
        st.state = 1;
        put(ch);
        break;
      case LEX_LINE_COMMENT: {
        if (ch == '/') {
          int ch2 = get();
          if (ch2 == '*') {
            st.old_state = 3;
            st.state = -2;
            break;
          }
          if (ch2 != EOF) unget(ch2);
        }
        // Past the start of the line the character opens a comment only if comment_chars lists it
        // too; otherwise it is ordinary text.
        if (st.state != 0 && st.state != 1) {
          if (in_set(target->comment_chars, ch)) goto comment;
          goto ordinary;
        }
        int comment_char = ch;
        do ch = get();
        while (is_ws(ch));
        if (ch == EOF) {
          msg_warning("end of file in comment; newline inserted");
          st.state = 0;
          put('\n');
          break;
        }
        // Only state 0 qualifies, so a number sign after a leading blank starts a plain comment,
        // not a line marker.
        if (ch >= '0' && ch <= '9' && st.state == 0 && comment_char == '#') {
          unget(ch);
          st.old_state = 4;
          st.state = -1;
          st.out_string = "\t.appline ";
          put(*st.out_string++);
          break;
        }
        while (ch != EOF && ch != '\n') ch = get();
        if (ch == EOF) msg_warning("end of file in comment; newline inserted");
        st.state = 0;
        put('\n');
        break;
      }
      case LEX_DOUBLE_DASH: {
        // Two dashes start a comment; one is an ordinary character.
        int ch2 = get();
        if (ch2 == '-') goto comment;
        if (ch2 != EOF) unget(ch2);
        goto ordinary;
      }
      case LEX_COMMENT:
      comment:
        do ch = get();
        while (ch != EOF && ch != '\n');
        if (ch == EOF) msg_warning("end of file in comment; newline inserted");
        st.state = 0;
        put('\n');
        break;
      case LEX_SYMBOL:
        if (st.state == 10) {
          unget(ch);
          st.state = 3;
          put(' ');
          break;
        }
        // From here a blank is held back instead of being dropped as in state 3.
        if (st.state == 3) st.state = 9;
        goto ordinary;
      default:
      ordinary:
        if (st.state == 0)
          st.state = 11;
        else if (st.state == 1)
          st.state = 2;
        else if (st.state == 9) {
          if (lex[ch] != LEX_SYMBOL) st.state = 3;
        } else if (st.state == 10) {
          // A backslash keeps the held-back blank, which other ordinary characters drop.
          if (ch == '\\') put(' ');
          st.state = 3;
        }
        put(ch);
        break;
    }
  }
  return true;
}

}  // namespace

int scrub_input_chars(int (*source)(char *block, int size), char *out, int out_length) {
  // Set on each call because it is not saved with st; a nested file may bring another source.
  source_fn = source;
  if (out_length <= 0) return 0;
  // The result can be ignored: with a positive out_length, nothing pending afterwards means the
  // input has ended, and the caller gets 0.
  run(static_cast<std::size_t>(out_length));
  std::size_t n = std::min(st.pending.size(), static_cast<std::size_t>(out_length));
  std::memcpy(out, st.pending.data(), n);
  st.pending.erase(0, n);
  return static_cast<int>(n);
}

}  // namespace zask
