// Bilingual messages: a text in English and one in Japanese, the one of the
// selected language taken when the message is built, arguments filled into
// "%" placeholders.
#pragma once

#include <ostream>
#include <sstream>
#include <string>

#include "cfg/base/exception.h"

namespace cfg {

class Formatter {
 public:
  Formatter() = default;
  explicit Formatter(const std::string &tmpl);
  Formatter(const Formatter &) = default;
  Formatter &operator=(const Formatter &) = default;

  // Fills the pending placeholder; an argument arriving with none pending is
  // dropped, and one that adds nothing leaves the placeholder open.
  template <class T>
  Formatter &operator<<(const T &value) {
    if (pending_) {
      std::ostringstream s;
      s << value;
      insertText(s.str());
    }
    return *this;
  }
  Formatter &operator<<(const char *value);
  Formatter &operator<<(char *value) { return *this << static_cast<const char *>(value); }

  // The finished text: placeholders without an argument read "(null)".
  std::string str();
  void setTemplate(const std::string &tmpl);
  void clear();

 protected:
  void emitUntilPlaceholder();
  void fillPlaceholders();
  void insertText(const std::string &s);

 private:
  std::string template_;
  std::string text_;
  bool pending_ = false;
};

struct MessageLanguage {
  unsigned index = 0;  // 0 English, 1 Japanese
};

struct MessageControl {
  bool enabled = false;
  std::ostream *output = nullptr;
};
struct VerboseControl : MessageControl {};
struct DebugControl : MessageControl {};

class Message : public Formatter {
 public:
  Message() = default;
  explicit Message(const std::string &text);
  Message(const char *english, const char *japanese);

  static void selectLanguage(unsigned index);
  static unsigned getLanguage();
  void setText(const char *english, const char *japanese);

 protected:
  static const char *selectText(const char *english, const char *japanese);
};

// Written to standard output at destruction when verbose output is on.
class VerboseMessage : public Message {
 public:
  VerboseMessage() = default;
  explicit VerboseMessage(const std::string &text) : Message(text) {}
  explicit VerboseMessage(const char *text) : Message(std::string(text)) {}
  VerboseMessage(const char *english, const char *japanese) : Message(english, japanese) {}
  VerboseMessage(const VerboseMessage &) = default;
  ~VerboseMessage();

  static void enable(std::ostream *out);
  static void disable();
  static bool isEnabled();
};

// Written to standard error at destruction when debug output is on.
class DebugMessage : public Formatter {
 public:
  explicit DebugMessage(const std::string &text) : Formatter(text) {}
  DebugMessage(const DebugMessage &) = default;
  ~DebugMessage();

  static void enable(std::ostream *out);
  static void disable();
};

class ExceptionMessage : public Message {
 public:
  class ExceptionMessageException : public Exception {
   public:
    using Exception::Exception;
  };
  struct ThrowTag {};
  // Ends an ExceptionMessage expression: the finished text is thrown as an
  // Exception with the class name "ExceptionMessage".
  static constexpr ThrowTag throwException{};

  explicit ExceptionMessage(const char *text) : Message(std::string(text)) {}
  explicit ExceptionMessage(const std::string &text) : Message(text) {}
  ExceptionMessage(const char *english, const char *japanese) : Message(english, japanese) {}
  explicit ExceptionMessage(int code) : code_(code) {}
  ExceptionMessage(int code, const std::string &text) : Message(text), code_(code) {}
  ExceptionMessage(int code, const char *english, const char *japanese)
      : Message(english, japanese), code_(code) {}
  ExceptionMessage(const ExceptionMessage &) = default;

  template <class T>
  ExceptionMessage &operator<<(const T &value) {
    Formatter::operator<<(value);
    return *this;
  }
  [[noreturn]] void operator<<(ThrowTag);

  int getCode() const { return code_; }

 private:
  int code_ = 0;
};

// Removes leading and trailing blanks, tabs, carriage returns and newlines.
std::string &trim(std::string &text);

}  // namespace cfg
