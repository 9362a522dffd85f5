// A small parser of the protocol's output records, independent of the
// code under test: every line the debugger writes must be one record.
#pragma once

#include <cctype>
#include <string>

namespace mi_test {

// Checks one line of debugger output against the record grammar by recursive descent and answers
// with an empty string or the first problem found. record() skips an optional number, picks the
// form of the record by the next character, and hands strings, results and groups to the smaller
// methods. These share one position and move it past what they read. A failed method does not put
// the position back, so a failure has to end the parse, and some messages quote where reading
// stopped.
class RecordParser {
 public:
  // Empty when LINE is one well-formed record, else what is wrong.
  static std::string check(const std::string &line) {
    RecordParser p(line);
    return p.record();
  }

 private:
  explicit RecordParser(const std::string &text) : s_(text) {}

  std::string record() {
    // The prompt is accepted only in this exact form, with its trailing space and no number.
    if (s_ == "(brix) ")
      return "";
    while (at_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[at_])))
      at_++;
    // Also catches a line of digits alone: "12" leaves at_ at 2, the size.
    if (at_ >= s_.size())
      return "empty record";
    char kind = s_[at_++];
    switch (kind) {
      case '~': case '@': case '&':
        if (at_ != 1 && s_[0] != kind)
          return "token before a stream record";
        if (!cstring())
          return "bad stream string at " + std::to_string(at_);
        return at_ == s_.size() ? "" : "text after the stream string";
      case '=':
        // Event records carry escaped text without quotes.
        return "";
      case '^': case '*': case '+': {
        std::size_t start = at_;
        while (at_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[at_])) || s_[at_] == '-'))
          at_++;
        std::string cls = s_.substr(start, at_ - start);
        if (cls.empty())
          return "no record class";
        if (kind == '^' && cls != "done" && cls != "running" && cls != "connected" &&
            cls != "error" && cls != "exit")
          return "unknown result class " + cls;
        // Only the start of the field is compared; at_ stays put, so the loop below still parses
        // msg as an ordinary result.
        if (kind == '^' && cls == "error" && s_.compare(at_, 5, ",msg=") != 0)
          return "error record without msg";
        while (at_ < s_.size()) {
          if (s_[at_++] != ',')
            return "expected a comma at " + std::to_string(at_ - 1);
          // Progress records carry one unnamed tuple.
          bool ok = kind == '+' && at_ < s_.size() && s_[at_] == '{' ? value() : result();
          if (!ok)
            return "bad result at " + std::to_string(at_);
        }
        return "";
      }
      default:
        return std::string("unknown record kind '") + kind + "'";
    }
  }

  bool variable() {
    std::size_t start = at_;
    while (at_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[at_])) ||
                               s_[at_] == '-' || s_[at_] == '_'))
      at_++;
    return at_ > start && at_ < s_.size() && s_[at_++] == '=';
  }

  bool result() { return variable() && value(); }

  bool value() {
    if (at_ >= s_.size())
      return false;
    if (s_[at_] == '"')
      return cstring();
    if (s_[at_] == '{')
      return group('}', false);
    if (s_[at_] == '[')
      return group(']', true);
    return false;
  }

  // Tuples hold results; lists hold all values or all results.
  bool group(char close, bool list) {
    at_++;
    if (at_ < s_.size() && s_[at_] == close) {
      at_++;
      return true;
    }
    // The first element of a list fixes the kind of the rest: ["1",a="2"] fails, because value()
    // rejects the a. A tuple always wants names.
    bool named = !list || !(s_[at_] == '"' || s_[at_] == '{' || s_[at_] == '[');
    for (;;) {
      if (!(named ? result() : value()))
        return false;
      if (at_ >= s_.size())
        return false;
      char c = s_[at_++];
      if (c == close)
        return true;
      if (c != ',')
        return false;
    }
  }

  bool cstring() {
    if (at_ >= s_.size() || s_[at_] != '"')
      return false;
    at_++;
    while (at_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[at_++]);
      if (c == '"')
        return true;
      // Bytes outside printable ASCII have to arrive escaped, so a raw tab or UTF-8 byte fails.
      if (c < 32 || c >= 127)
        return false;
      if (c == '\\') {
        if (at_ >= s_.size())
          return false;
        char e = s_[at_++];
        if (e >= '0' && e <= '7') {
          // An octal escape takes exactly three digits: \012 passes, while \12 before the closing
          // quote fails on that quote.
          for (int i = 0; i < 2; i++)
            if (at_ >= s_.size() || s_[at_++] < '0' || s_[at_ - 1] > '7')
              return false;
        } else if (std::string("abtnfre\"\\").find(e) == std::string::npos) {
          return false;
        }
      }
    }
    return false;
  }

  std::string s_;
  std::size_t at_ = 0;
};

}  // namespace mi_test
