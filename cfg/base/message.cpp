// Message texts: the selected language's text picked and its "%" placeholders
// filled in order.
#include "cfg/base/message.h"

#include "cfg/base/singleton.h"

namespace cfg {

Formatter::Formatter(const std::string &tmpl) : template_(tmpl) { emitUntilPlaceholder(); }

Formatter &Formatter::operator<<(const char *value) {
  // A null text has nothing to show; it fills its placeholder like a
  // missing argument does.
  if (pending_) insertText(value ? std::string(value) : std::string("(null)"));
  return *this;
}

void Formatter::insertText(const std::string &s) {
  if (s.empty()) return;
  text_ += s;
  emitUntilPlaceholder();
}

// "\%" is the only escape: it writes a "%" and drops the backslash.
void Formatter::emitUntilPlaceholder() {
  pending_ = false;
  while (!template_.empty()) {
    std::size_t p = template_.find('%');
    if (p == std::string::npos) {
      text_ += template_;
      template_.clear();
      return;
    }
    if (p == 0 || template_[p - 1] != '\\') {
      text_.append(template_, 0, p);
      template_.erase(0, p + 1);
      pending_ = true;
      return;
    }
    text_.append(template_, 0, p - 1);
    text_ += '%';
    template_.erase(0, p + 1);
  }
}

void Formatter::fillPlaceholders() {
  while (pending_) {
    text_ += "(null)";
    emitUntilPlaceholder();
  }
}

std::string Formatter::str() {
  fillPlaceholders();
  return text_;
}

void Formatter::setTemplate(const std::string &tmpl) {
  clear();
  template_ = tmpl;
  emitUntilPlaceholder();
}

void Formatter::clear() {
  template_.clear();
  text_.clear();
  pending_ = false;
}

Message::Message(const std::string &text) : Formatter(text) {}

Message::Message(const char *english, const char *japanese) : Formatter(selectText(english, japanese)) {}

const char *Message::selectText(const char *english, const char *japanese) {
  const char *text = getLanguage() == 1 ? japanese : english;
  return text ? text : "";
}

void Message::selectLanguage(unsigned index) {
  if (index <= 1) Singleton<MessageLanguage>::getInstance()->index = index;
}

unsigned Message::getLanguage() { return Singleton<MessageLanguage>::getInstance()->index; }

void Message::setText(const char *english, const char *japanese) { setTemplate(selectText(english, japanese)); }

namespace {

template <class Control>
void writeIfEnabled(Formatter &message) {
  Control *control = Singleton<Control>::getInstance(std::nothrow);
  if (!control || !control->enabled || !control->output) return;
  try {
    *control->output << message.str();
  } catch (...) {
  }
}

}  // namespace

VerboseMessage::~VerboseMessage() { writeIfEnabled<VerboseControl>(*this); }

void VerboseMessage::enable(std::ostream *out) {
  auto *c = Singleton<VerboseControl>::getInstance();
  c->enabled = true;
  c->output = out;
}

void VerboseMessage::disable() {
  auto *c = Singleton<VerboseControl>::getInstance();
  c->enabled = false;
  c->output = nullptr;
}

bool VerboseMessage::isEnabled() {
  auto *c = Singleton<VerboseControl>::getInstance();
  return c->enabled && c->output;
}

DebugMessage::~DebugMessage() { writeIfEnabled<DebugControl>(*this); }

void DebugMessage::enable(std::ostream *out) {
  auto *c = Singleton<DebugControl>::getInstance();
  c->enabled = true;
  c->output = out;
}

void DebugMessage::disable() {
  auto *c = Singleton<DebugControl>::getInstance();
  c->enabled = false;
  c->output = nullptr;
}

void ExceptionMessage::operator<<(ThrowTag) {
  Exception::throwException(ExceptionMessageException("ExceptionMessage", code_, str()));
}

std::string &trim(std::string &text) {
  static const char blanks[] = " \t\r\n";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) {
    text.clear();
    return text;
  }
  std::size_t last = text.find_last_not_of(blanks);
  text = text.substr(first, last - first + 1);
  return text;
}

}  // namespace cfg
