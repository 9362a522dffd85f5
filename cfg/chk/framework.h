// The checker's configurator framework: components run by priority with
// options stored in the settings tree itself, printf-style bilingual
// messages, an exception that is a message with a fatal bit, verbose
// messages, one global list for deferred deletion, and a snapshot of the
// settings tree written to a file.  The settings tree is the configurators'
// Directory; its own errors reach the program as this framework's fatal
// exception.
#pragma once

#include "cfg/base/directory.h"

#include <cstdio>
#include <iosfwd>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace rinzo {

using cfg::Directory;

class Message {
 public:
  // English first, Japanese second; the language selected now chooses.
  explicit Message(const char *english, const char *japanese = nullptr);
  Message(const Message &) = default;
  Message &operator=(const Message &) = default;
  virtual ~Message();

  // Formats the text printf-style with the arguments; the result replaces
  // the text, however long it grows.
  template <class... A>
  Message &format(A... args) {
    text_ = printf_text(text_.c_str(), args...);
    return *this;
  }

  const std::string &str() const { return text_; }
  void setText(const std::string &text) { text_ = text; }

  // Looks the key up among the code pages {0 English, 0x441 Japanese}.
  static bool selectCodepage(unsigned long key);
  static const unsigned long codepage[2];
  static int current_codepage_index;

 protected:
  template <class... A>
  static std::string printf_text(const char *format, A... args) {
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-nonliteral"
#pragma clang diagnostic ignored "-Wformat-security"
    int n = std::snprintf(nullptr, 0, format, args...);
    if (n <= 0) return n == 0 ? std::string() : std::string(format);
    std::vector<char> buf(static_cast<std::size_t>(n) + 1);
    std::snprintf(buf.data(), buf.size(), format, args...);
#pragma clang diagnostic pop
    return std::string(buf.data(), static_cast<std::size_t>(n));
  }

  std::string text_;
};

std::ostream &operator<<(std::ostream &out, const Message &m);

class Exception : public Message {
 public:
  static constexpr int fatal_code = static_cast<int>(0x80000000u);

  Exception(int code, const char *english, const char *japanese = nullptr);
  // Fatal.
  explicit Exception(const char *english, const char *japanese = nullptr);
  Exception(const Exception &) = default;
  explicit Exception(const Exception *other) : Exception(*other) {}

  template <class... A>
  Exception &format(A... args) {
    Message::format(args...);
    return *this;
  }

  bool isFatal() const { return code_ < 0; }
  operator int() const { return code_; }

 private:
  int code_;
};

// Written to the verbose stream when it is destroyed, if verbose output is
// on.
class VerboseMessage : public Message {
 public:
  explicit VerboseMessage(const char *english, const char *japanese = nullptr) : Message(english, japanese) {}
  VerboseMessage(const VerboseMessage &) = default;
  ~VerboseMessage() override;

  template <class... A>
  VerboseMessage &format(A... args) {
    Message::format(args...);
    return *this;
  }

  static bool verboseControl;
  static std::ostream *outputStream;
};

// An object deleted at the program's final clean-up unless it went first.
class Garbage {
 public:
  using Position = std::list<Garbage *>::iterator;
  Garbage();
  Garbage(const Garbage &) : Garbage() {}
  Garbage &operator=(const Garbage &) { return *this; }
  virtual ~Garbage();

  static std::list<Garbage *> &garbageList();
  static Position getTailPosition() { return garbageList().begin(); }
  static void cleanup(Position position);
  static void finalCleanup() { cleanup(garbageList().end()); }
  static void initialize();

 private:
  Position position_;
};

class Component {
 public:
  explicit Component(int priority);
  Component(const Component &) = delete;
  Component &operator=(const Component &) = delete;

  virtual void parseOption(Directory &root);
  virtual void body(Directory &root);
  virtual void onFatalExit(Directory &root);
  virtual ~Component();
  // The component's option help, for a command line with a mistake in it.
  virtual void printUsage(std::ostream &out) const;

  void activateComponent(bool allowDuplicate);

  static Directory *getOption(Directory &root, const char *short_name, const char *long_name);
  // As getOption, for an option that takes no value: words given to it fail
  // the run, as an unknown option does.
  static Directory *getFlag(Directory &root, const char *short_name, const char *long_name);
  static Directory *mergeOption(Directory &root, const char *short_name, const char *key);
  static void parseOption(int argc, char **argv, Directory &root, const char *default_text);
  static void executeComponents(Directory &root);
  static void fire_onFatalExit(Directory &root);
  // Takes the snapshot of the settings; it is written when the run ends,
  // with a header that says whether the run failed.
  static void dumpContainerSnapshot(Directory &root, bool force);

  static std::multimap<int, Component *> &componentList();
  static std::list<Component *> &activatedComponentList();
  static std::string &bootBanner();
  static int barrierFlag;

 private:
  // Every option key some component looked up, and those of them that
  // take no value.
  static std::set<std::string> &askedOptions();
  static std::set<std::string> &flagOptions();
};

// Stores one value of an option below the "Parameter" node.
void addOptionItem(Directory *parameters, const std::string &key, const std::string &value);

// The option node `key` below "Parameter", found by its whole key; null
// when absent.
Directory *option_node(Directory &root, const std::string &key);

// The program run: options, bodies, clean-up; the exit status.
int run_program(int argc, char **argv);

}  // namespace rinzo
