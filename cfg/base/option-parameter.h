// The command-line option store: option keys (one leading "-" removed,
// "#default" for the words before the first option) mapped to value lists
// with a used mark.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace cfg {

class OptionParameter {
 public:
  class OptionItem {
   public:
    OptionItem() = default;
    explicit OptionItem(const std::string &key) : key_(key) {}

    const std::string &getKey() const { return key_; }
    bool isUsed() const { return used_; }
    void setUsed(bool used) { used_ = used; }
    // A flag takes no value: the words after it on the command line were
    // meant for something else, so while it holds any it counts as unused.
    bool isFlag() const { return flag_; }
    void setFlag() { flag_ = true; }
    bool isTaken() const { return used_ && !(flag_ && !values_.empty()); }
    // The option as the command line gave it: "-", the key and each value
    // in double quotes, separated by blanks.
    std::string asGiven() const;
    const std::vector<std::string> &getValueList() const { return values_; }
    std::size_t countValues() const { return values_.size(); }
    void addValue(const std::string &value) { values_.push_back(value); }
    // Appends the other item's values; key and mark stay.
    void mergeValue(const OptionItem &other);
    // The values joined, each preceded by SEPARATOR, the first one dropped.
    std::string getValues(const std::string &separator = " ") const;
    bool checkParameterCount(std::size_t count, bool allowZero = false) const;

   private:
    std::string key_;
    bool used_ = false;
    bool flag_ = false;
    std::vector<std::string> values_;
  };

  // Fills the store from the arguments after the program name.  Each
  // argument is one word: blanks inside it are kept.  With no word at all
  // the blank-separated DEFAULT_TEXT is taken instead.  False when a lone
  // "-" or an unterminated double quote stopped the parse.
  bool parseParameters(int argc, const char *const *argv, const char *defaultText = nullptr);
  bool parseParameters(const std::vector<std::string> &words);

  // A copy of the stored item (marked used first when MARK), or an item with
  // an empty key when the key is not stored.
  OptionItem find(const std::string &key, bool mark = true);
  OptionItem *findItem(const std::string &key, bool mark);
  // As find, marking the item as a flag as well.
  OptionItem findFlag(const std::string &key);
  // Whether every item is taken: used, and without values when a flag.
  bool checkAllUsed() const;
  // The items not taken, each as given, in key order.
  std::string getUnusedParameters() const;

  const std::string &getProgramName() const { return programName_; }
  const std::string &getCommandLine() const { return commandLine_; }
  const std::map<std::string, OptionItem> &items() const { return items_; }
  void clear();

 private:
  void store(const OptionItem &item);

  std::map<std::string, OptionItem> items_;
  std::string programName_;
  std::string commandLine_;
};

}  // namespace cfg
