// The token reader over preprocessed configuration text.
#pragma once

#include <deque>
#include <map>
#include <ostream>
#include <string>

namespace cfg {

class Directory;
class ParseUnit;

struct Token {
  enum Kind {
    IDENTIFIER = 1,
    INTEGER = 2,
    STRINGLITERAL = 3,
    STRING = 4,
    OPERATOR = 5,
    PUNCTUATOR = 6,
    RESERVEDWORD = 7,
    SPECIAL = 128,
    SPACE = 129,
    UNKNOWN = 253,
    ERROR = 254,
    END_OF_STREAM = 255,
  };

  std::string text;
  int kind = ERROR;
  // INTEGER: the number, which always fits in 32 bits (signed or unsigned);
  // IDENTIFIER, STRINGLITERAL, STRING: the length of the text.
  long long value = 0;
  long long line = 0;
};

std::ostream &operator<<(std::ostream &out, const Token &token);

class Parser {
 public:
  enum Flag { DIRECTIVES = 1, ECHO_INPUT = 2 };

  explicit Parser(Directory *root);
  Parser(const Parser &) = delete;
  Parser &operator=(const Parser &) = delete;
  ~Parser();

  // Each suspends the current input, which is read on once the new one
  // ends.  An empty display name becomes the file name.
  void openFile(const std::string &filename, std::string &displayName);
  void openFile(const std::string &filename);
  void openStandardInput(const std::string &displayName);
  void openText(const std::string &text, const std::string &displayName);

  // The next significant token; END_OF_STREAM on every call after the end.
  int getToken(Token &token);
  // Reads a token whose text must be EXPECTED.
  void getToken(const char *expected);
  void expectTokens(const char *first, const char *second = nullptr, const char *third = nullptr,
                    const char *fourth = nullptr);
  // Puts a token back in front of the queued tokens.
  void putBack(const Token &token) { queue_.push_front(token); }

  static Token &unescapeString(Token &token);
  std::string getStreamLocation() const;
  std::string *setOutput(std::string *target);
  long long getLogicalPosition(long long delta = 0) const;
  int getFlags() const { return flags_; }
  void setFlags(int flags) { flags_ = flags; }
  Directory *getRoot() const { return root_; }

  // The latest token reported as not fitting; used to resynchronise.
  static Token lastErrorToken;
  static std::map<std::string, ParseUnit *> &getPragmaRegistry();

  std::string markerAlias;
  std::string markerReplacement;

 private:
  struct StreamRecord {
    std::string name;
    std::string data;
    std::size_t pos = 0;
    long long line = 1;
  };

  void push(StreamRecord *record);
  int nextChar();
  int readChar();
  int peekChar(std::size_t ahead = 0) const;
  int skipSpace(int c, Token &token);
  bool readDirective();
  void skipLine();
  void readIdentifier(int c, Token &token);
  bool readInteger(int c, Token &token);
  void readStringLiteral(int c, Token &token);
  void readOperator(int c, Token &token);

  std::string *echo_ = nullptr;
  long long putBackCount_ = 0;
  bool atLineStart_ = true;
  bool inDirective_ = false;
  Directory *root_;
  StreamRecord *current_ = nullptr;
  std::deque<Token> queue_;
  std::deque<StreamRecord *> enclosing_;
  int flags_ = DIRECTIVES | ECHO_INPUT;
};

}  // namespace cfg
