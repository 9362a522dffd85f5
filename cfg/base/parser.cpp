// The token reader: inputs stacked as the line markers and includes go, the
// tokens of the configuration language, and the pragma directives.
#include "cfg/base/parser.h"

#include <cstdio>
#include <iostream>

#include "cfg/base/message.h"
#include "cfg/base/static-api.h"
#include "libtesk/same-file.h"
#include "platform/platform.h"

namespace cfg {

Token Parser::lastErrorToken{std::string(), Token::UNKNOWN, 0, 0};

namespace {

bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isOctal(int c) { return c >= '0' && c <= '7'; }
bool isHex(int c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isIdentStart(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isIdentChar(int c) { return isIdentStart(c) || isDigit(c); }
bool isOperatorChar(int c) {
  static const std::string ops = "+-*/&|%^~!?[]=:.#";
  return c > 0 && ops.find(static_cast<char>(c)) != std::string::npos;
}
bool isPunctuator(int c) { return c == ',' || c == ';' || c == '(' || c == ')' || c == '{' || c == '}'; }
int hexValue(int c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

[[noreturn]] void parseError(const Token &token) {
  Parser::lastErrorToken = token;
  ExceptionMessage("Parse error on reading [%]", "字句解析のエラー [%]") << token.text
                                                                        << ExceptionMessage::throwException;
}

// Reads a whole file; false when it cannot be opened or read.
bool readWhole(std::FILE *f, std::string &data) {
  char buf[1024];
  for (;;) {
    std::size_t n = std::fread(buf, 1, sizeof buf, f);
    data.append(buf, n);
    if (n < sizeof buf) break;
  }
  return !std::ferror(f);
}

}  // namespace

std::ostream &operator<<(std::ostream &out, const Token &token) {
  const char *prefix;
  switch (token.kind) {
    case Token::IDENTIFIER: prefix = "<IDENTIFIER:["; break;
    case Token::INTEGER: prefix = "<INTEGER:["; break;
    case Token::STRINGLITERAL: prefix = "<STRINGLITERAL:["; break;
    case Token::STRING: prefix = "<STRING:["; break;
    case Token::OPERATOR: prefix = "<OPERATOR:["; break;
    case Token::PUNCTUATOR: prefix = "<PUNCTUATOR:["; break;
    case Token::RESERVEDWORD: prefix = "<RESERVEDWORD:["; break;
    case Token::SPECIAL: prefix = "<SPECIAL:["; break;
    case Token::SPACE: prefix = "<SPACE:["; break;
    case Token::UNKNOWN: return out << "<UNKNOWN>";
    case Token::ERROR: return out << "<ERROR>";
    default: prefix = "<???:["; break;
  }
  return out << prefix << token.text << "](" << token.value << ")>";
}

Parser::Parser(Directory *root) : root_(root) {}

Parser::~Parser() {
  delete current_;
  for (StreamRecord *r : enclosing_) delete r;
}

std::map<std::string, ParseUnit *> &Parser::getPragmaRegistry() {
  static std::map<std::string, ParseUnit *> registry;
  return registry;
}

void Parser::push(StreamRecord *record) {
  if (current_) enclosing_.push_front(current_);
  current_ = record;
}

void Parser::openFile(const std::string &filename, std::string &displayName) {
  if (displayName.empty()) displayName = filename;
  std::FILE *f = platform::fopen_binary(filename.c_str(), "rb");
  auto *record = new StreamRecord;
  bool ok = f && readWhole(f, record->data);
  if (f) {
    same_file_note_input(filename.c_str());
    std::fclose(f);
  }
  if (!ok) {
    delete record;
    ExceptionMessage("File operation failure : [%]", "ファイル操作に失敗しました [%]")
        << filename << ExceptionMessage::throwException;
  }
  record->name = displayName;
  push(record);
}

void Parser::openFile(const std::string &filename) {
  std::string display;
  openFile(filename, display);
}

void Parser::openStandardInput(const std::string &displayName) {
  auto *record = new StreamRecord;
  readWhole(stdin, record->data);
  record->name = displayName;
  push(record);
}

void Parser::openText(const std::string &text, const std::string &displayName) {
  auto *record = new StreamRecord;
  record->data = text;
  record->name = displayName;
  push(record);
}

int Parser::readChar() {
  if (!current_ || current_->pos >= current_->data.size()) return -1;
  int c = static_cast<unsigned char>(current_->data[current_->pos++]);
  if (c == '\n') ++current_->line;
  if (putBackCount_ > 0)
    --putBackCount_;
  else if ((flags_ & ECHO_INPUT) && echo_)
    *echo_ += static_cast<char>(c);
  return c;
}

int Parser::peekChar(std::size_t ahead) const {
  if (!current_ || current_->pos + ahead >= current_->data.size()) return -1;
  return static_cast<unsigned char>(current_->data[current_->pos + ahead]);
}

int Parser::nextChar() {
  for (;;) {
    if (!current_) return -1;
    int c = readChar();
    if (c >= 0) return c;
    if (enclosing_.empty()) return -1;
    delete current_;
    current_ = enclosing_.front();
    enclosing_.pop_front();
  }
}

int Parser::getToken(Token &token) {
  for (;;) {
    while (!queue_.empty()) {
      token = queue_.front();
      queue_.pop_front();
      if (token.kind != Token::SPACE) return token.kind;
    }
    token = Token();
    int c = nextChar();
    if (c < 0) {
      token.text = "<End of stream>";
      token.kind = Token::END_OF_STREAM;
      return token.kind;
    }
    if (isBlank(c) || c == '/' || (c == '#' && atLineStart_ && !inDirective_)) {
      token.kind = skipSpace(c, token);
    } else {
      atLineStart_ = false;
      token.line = current_->line;
      if (isIdentStart(c))
        readIdentifier(c, token);
      else if ((isDigit(c) || c == '-') && readInteger(c, token))
        ;
      else if (c == '"' || c == '\'')
        readStringLiteral(c, token);
      else if (isOperatorChar(c))
        readOperator(c, token);
      else {
        token.text = std::string(1, static_cast<char>(c));
        token.kind = isPunctuator(c) ? Token::PUNCTUATOR : Token::UNKNOWN;
      }
    }
    if (token.kind != Token::SPACE && token.kind != Token::ERROR) return token.kind;
  }
}

int Parser::skipSpace(int c, Token &token) {
  if (isBlank(c)) {
    bool newline = c == '\n';
    while (isBlank(peekChar()))
      if (readChar() == '\n') newline = true;
    if (newline) atLineStart_ = true;
    return Token::SPACE;
  }
  if (c == '/') {
    int d = peekChar();
    if (d == '*') {
      readChar();
      for (;;) {
        int e = readChar();
        if (e < 0)
          ExceptionMessage(1, "Unterminated comment appeared.", "閉じられていないコメントを検出しました")
              << ExceptionMessage::throwException;
        if (e == '*' && peekChar() == '/') {
          readChar();
          return Token::SPACE;
        }
      }
    }
    if (d == '/') {
      for (int e = readChar(); e >= 0 && e != '\n'; e = readChar()) {
      }
      atLineStart_ = true;
      return Token::SPACE;
    }
    atLineStart_ = false;
    token.line = current_->line;
    readOperator(c, token);
    return token.kind;
  }
  // A "#" at the start of a line.
  if ((flags_ & DIRECTIVES) && readDirective()) return Token::SPACE;
  queue_.clear();
  skipLine();
  return Token::SPACE;
}

void Parser::skipLine() {
  while (peekChar() >= 0 && peekChar() != '\n') readChar();
}

bool Parser::readDirective() {
  // Inside a directive a "#" never starts another one: a broken marker
  // cannot nest directives without bound.
  struct Guard {
    bool &flag;
    explicit Guard(bool &f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(inDirective_);

  while (peekChar() == ' ' || peekChar() == '\t') readChar();
  std::string name;
  if (isDigit(peekChar())) {
    name = "line";
  } else if (isIdentStart(peekChar())) {
    while (isIdentChar(peekChar())) name += static_cast<char>(readChar());
  } else {
    return false;
  }

  if (name == "line") {
    Token t;
    getToken(t);
    if (t.kind != Token::INTEGER) parseError(t);
    long long line = t.value - 1;
    getToken(t);
    if (t.kind != Token::STRINGLITERAL) parseError(t);
    unescapeString(t);
    current_->line = line;
    current_->name = !markerAlias.empty() && t.text == markerAlias ? markerReplacement : t.text;
    return true;
  }
  if (name == "pragma") {
    while (peekChar() == ' ' || peekChar() == '\t') readChar();
    Token pragma;
    pragma.line = current_->line;
    pragma.kind = Token::IDENTIFIER;
    while (isIdentChar(peekChar())) pragma.text += static_cast<char>(readChar());
    pragma.value = static_cast<long long>(pragma.text.size());
    auto &registry = getPragmaRegistry();
    auto it = pragma.text.empty() ? registry.end() : registry.find(pragma.text);
    if (it == registry.end()) return false;
    it->second->parse(pragma, *root_, *this, std::string());
    return true;
  }
  if (name == "include") {
    std::cerr << getStreamLocation()
              << Message(": Configurator found 'include' directive\nKernel configuration file must be preprocessed.\n",
                         ": #includeディレクティブを発見しました\n カーネル構成ファイルはCプリプロセッサを通過させる必要があります\n")
                     .str();
    ExceptionMessage("Illegal kernel configuration file", "不正なカーネル構成ファイル")
        << ExceptionMessage::throwException;
  }
  return false;
}

void Parser::readIdentifier(int c, Token &token) {
  token.kind = Token::IDENTIFIER;
  token.text = std::string(1, static_cast<char>(c));
  while (isIdentChar(peekChar())) token.text += static_cast<char>(readChar());
  token.value = static_cast<long long>(token.text.size());
}

bool Parser::readInteger(int c, Token &token) {
  bool negative = false;
  if (c == '-') {
    if (!isDigit(peekChar())) return false;
    negative = true;
    token.text = "-";
    c = readChar();
  }
  token.kind = Token::INTEGER;
  token.text += static_cast<char>(c);
  // The magnitude is kept exactly while it fits in 32 bits; beyond that the
  // literal is refused rather than wrapped into a different number.
  unsigned long long magnitude = 0;
  bool overflow = false;
  auto add = [&](unsigned base, int digit) {
    if (overflow) return;
    magnitude = magnitude * base + static_cast<unsigned>(digit);
    if (magnitude > 0xFFFFFFFFull) overflow = true;
  };
  auto take = [&]() { token.text += static_cast<char>(readChar()); };
  if (c == '0') {
    if (peekChar() == 'x' || peekChar() == 'X') {
      take();
      while (isHex(peekChar())) {
        add(16, hexValue(peekChar()));
        take();
      }
    } else {
      while (isOctal(peekChar())) {
        add(8, peekChar() - '0');
        take();
      }
    }
  } else {
    add(10, c - '0');
    while (isDigit(peekChar())) {
      add(10, peekChar() - '0');
      take();
    }
  }

  bool unsignedSuffix = false;
  if (peekChar() == 'u' || peekChar() == 'U') {
    take();
    unsignedSuffix = true;
  }
  int s = peekChar();
  if (s == 'i' || s == 'I') {
    int a = peekChar(1), b = peekChar(2);
    std::size_t width = 0;
    if (a == '8')
      width = 1;
    else if ((a == '1' && b == '6') || (a == '3' && b == '2') || (a == '6' && b == '4'))
      width = 2;
    if (width) {
      take();
      for (std::size_t k = 0; k < width; ++k) take();
    }
  } else if (s == 'l' || s == 'L') {
    take();
    if (peekChar() == s) take();
    if (!unsignedSuffix && (peekChar() == 'u' || peekChar() == 'U')) take();
  }

  if (overflow) {
    lastErrorToken = token;
    ExceptionMessage("Integer literal [%] does not fit in 32 bits.", "整数リテラル[%]は32ビットに収まりません")
        << token.text << ExceptionMessage::throwException;
  }
  token.value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  return true;
}

void Parser::readStringLiteral(int q, Token &token) {
  token.kind = Token::STRINGLITERAL;
  token.text = std::string(1, static_cast<char>(q));
  token.value = 1;
  // A backslash escapes the next character, so "a\\" ends at its last quote.
  bool escaped = false;
  for (;;) {
    int c = readChar();
    if (c < 0)
      ExceptionMessage(1, "Unterminated string literal appeared.", "閉じられていない文字リテラルを検出しました")
          << ExceptionMessage::throwException;
    token.text += static_cast<char>(c);
    ++token.value;
    if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == q) {
      return;
    }
  }
}

void Parser::readOperator(int c, Token &token) {
  token.kind = Token::OPERATOR;
  token.text = std::string(1, static_cast<char>(c));
  while (isOperatorChar(peekChar())) token.text += static_cast<char>(readChar());
}

void Parser::getToken(const char *expected) {
  if (!expected)
    ExceptionMessage("Internal: GetToken received an empty string as reserved word.",
                     "内部エラー: GetTokenに空文字列が渡されました")
        << ExceptionMessage::throwException;
  Token t;
  getToken(t);
  if (t.text != expected) {
    lastErrorToken = t;
    ExceptionMessage("Token [%] should be replaced by [%]", "字句[%]は[%]であるべきです")
        << t.text << expected << ExceptionMessage::throwException;
  }
}

void Parser::expectTokens(const char *first, const char *second, const char *third, const char *fourth) {
  getToken(first);
  for (const char *t : {second, third, fourth})
    if (t) getToken(t);
}

Token &Parser::unescapeString(Token &token) {
  if (token.kind != Token::STRINGLITERAL || token.text.size() < 2 || token.text.front() != '"' ||
      token.text.back() != '"')
    return token;
  std::string out;
  const std::string &t = token.text;
  for (std::size_t i = 1; i + 1 < t.size(); ++i) {
    if (t[i] != '\\') {
      out += t[i];
      continue;
    }
    char e = i + 2 < t.size() ? t[++i] : '\0';
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      default:
        ExceptionMessage("Illegal escape sequence [%]", "エスケープシーケンス[%]は不正です")
            << std::string("\\") + (e ? std::string(1, e) : std::string()) << ExceptionMessage::throwException;
    }
  }
  token.text = out;
  token.kind = Token::STRING;
  token.value = static_cast<long long>(out.size());
  return token;
}

std::string Parser::getStreamLocation() const {
  if (!current_) return std::string();
  std::string loc = current_->name + ":" + std::to_string(current_->line);
  if (!enclosing_.empty()) {
    loc += " (included at ";
    bool first = true;
    for (const StreamRecord *r : enclosing_) {
      if (!first) loc += ", ";
      first = false;
      loc += r->name + ":" + std::to_string(r->line);
    }
    loc += ")";
  }
  return loc;
}

std::string *Parser::setOutput(std::string *target) {
  std::string *previous = echo_;
  echo_ = target;
  putBackCount_ = 0;
  return previous;
}

long long Parser::getLogicalPosition(long long delta) const {
  return (echo_ ? static_cast<long long>(echo_->size()) : 0) + delta - putBackCount_;
}

}  // namespace cfg
