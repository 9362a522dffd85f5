// The option store: the command line split into options and their values,
// the values taken and marked used, and the options nobody used.
#include "cfg/base/option-parameter.h"

#include <deque>

namespace cfg {

void OptionParameter::OptionItem::mergeValue(const OptionItem &other) {
  values_.insert(values_.end(), other.values_.begin(), other.values_.end());
}

std::string OptionParameter::OptionItem::getValues(const std::string &separator) const {
  if (key_.empty() || values_.empty()) return std::string();
  std::string out;
  for (const std::string &v : values_) out += separator + v;
  return out.substr(separator.size());
}

std::string OptionParameter::OptionItem::asGiven() const {
  std::string out = "-" + key_;
  for (const std::string &v : values_) out += " \"" + v + "\"";
  return out;
}

bool OptionParameter::OptionItem::checkParameterCount(std::size_t count, bool allowZero) const {
  if (key_.empty() || values_.size() != count) return false;
  return allowZero || !values_.empty();
}

namespace {

struct Word {
  std::string text;
  bool value = false;  // the text after "key=": a value even when it starts with "-"
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool allBlank(const std::string &s) {
  for (char c : s)
    if (!isBlank(c)) return false;
  return true;
}

}  // namespace

bool OptionParameter::parseParameters(int argc, const char *const *argv, const char *defaultText) {
  if (argc >= 1 && argv[0]) programName_ = argv[0];
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i)
    if (argv[i] && !allBlank(argv[i])) words.emplace_back(argv[i]);
  if (words.empty() && defaultText) {
    // The default is the program's own text: blanks separate its words.
    std::string w;
    for (const char *p = defaultText;; ++p) {
      if (*p == '\0' || isBlank(*p)) {
        if (!w.empty()) words.push_back(w);
        w.clear();
        if (*p == '\0') break;
      } else {
        w += *p;
      }
    }
  }
  return parseParameters(words);
}

void OptionParameter::store(const OptionItem &item) {
  auto it = items_.find(item.getKey());
  if (it == items_.end())
    items_.emplace(item.getKey(), item);
  else
    it->second.mergeValue(item);
}

bool OptionParameter::parseParameters(const std::vector<std::string> &args) {
  commandLine_.clear();
  for (const std::string &a : args) commandLine_ += a + " ";

  std::deque<Word> words;
  for (const std::string &a : args) words.push_back(Word{a, false});

  OptionItem current("#default");
  bool have = false;  // CURRENT holds an option, or values of "#default"
  while (!words.empty()) {
    Word w = words.front();
    words.pop_front();
    if (w.text.empty()) continue;
    if (!w.value && w.text[0] == '-') {
      if (have) store(current);
      have = false;
      std::size_t eq = w.text.find('=');
      std::string key = w.text.substr(1, eq == std::string::npos ? std::string::npos : eq - 1);
      if (key.empty()) return false;  // a lone "-", or "-=..."
      current = OptionItem(key);
      have = true;
      if (eq != std::string::npos && eq + 1 < w.text.size()) words.push_front(Word{w.text.substr(eq + 1), true});
      continue;
    }
    if (!have) {
      current = OptionItem("#default");
      have = true;
    }
    if (w.text[0] != '"') {
      current.addValue(w.text);
      continue;
    }
    // A double-quoted value ends at the next double quote, which may come in
    // a later argument; the arguments in between are joined with one blank.
    std::string value;
    std::string rest = w.text.substr(1);
    for (;;) {
      std::size_t q = rest.find('"');
      if (q != std::string::npos) {
        value += rest.substr(0, q);
        if (q + 1 < rest.size()) words.push_front(Word{rest.substr(q + 1), false});
        break;
      }
      value += rest;
      if (words.empty()) return false;  // unterminated: the item is dropped
      rest = words.front().text;
      words.pop_front();
      value += ' ';
    }
    current.addValue(value);
  }
  if (have) store(current);
  return true;
}

OptionParameter::OptionItem *OptionParameter::findItem(const std::string &key, bool mark) {
  auto it = items_.find(key);
  if (it == items_.end()) return nullptr;
  if (mark) it->second.setUsed(true);
  return &it->second;
}

OptionParameter::OptionItem OptionParameter::find(const std::string &key, bool mark) {
  OptionItem *item = findItem(key, mark);
  return item ? *item : OptionItem();
}

OptionParameter::OptionItem OptionParameter::findFlag(const std::string &key) {
  OptionItem *item = findItem(key, true);
  if (item == nullptr) return OptionItem();
  item->setFlag();
  return *item;
}

bool OptionParameter::checkAllUsed() const {
  for (const auto &[key, item] : items_)
    if (!item.isTaken()) return false;
  return true;
}

std::string OptionParameter::getUnusedParameters() const {
  std::string out;
  for (const auto &[key, item] : items_)
    if (!item.isTaken()) out += " " + item.asGiven();
  return out.empty() ? out : out.substr(1);
}

void OptionParameter::clear() {
  items_.clear();
  programName_.clear();
  commandLine_.clear();
}

}  // namespace cfg
