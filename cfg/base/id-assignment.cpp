// Automatic ID assignment over the settings tree, in the order an option
// chooses, and the check that a kind's numbers run from 1 to n.
#include "cfg/base/id-assignment.h"

#include <cstdio>
#include <map>
#include <set>

#include "cfg/base/directory.h"
#include "cfg/base/message.h"

namespace cfg {

namespace {

const AssignTexts defaultTexts = {
    "Assigning the same ID (%) since the name (%[%]) is duplicated\n",
    "ID番号(%)を異種同名のオブジェクト(%[%])に割り当てます．\n",
    "Object ID assignment list [%]\n",
    "オブジェクトID割付表 [%]\n",
    "Discontinuous % ID assignment occured",
    "不連続なオブジェクトID(%)",
};

}  // namespace

int parseAssignOrder(Directory *node) {
  int order = ASSIGN_FCFS;
  if (!node) return order;
  for (auto &[key, child] : *node) {
    std::string word = child->toString();
    if (word == "alphabetic" || word == "ALPHABETIC")
      order = (order & ~0x0f) | ASSIGN_ALPHABETIC;
    else if (word == "fcfs" || word == "FCFS")
      order = (order & ~0x0f) | ASSIGN_FCFS;
    else if (word == "reverse" || word == "REVERSE")
      order |= ASSIGN_REVERSE;
  }
  return order;
}

int getAssignOrder(const OptionParameter::OptionItem &item) {
  Directory node;
  for (const std::string &v : item.getValueList()) *node.addChild(v) = v;
  return parseAssignOrder(&node);
}

int assignObjectIdentifiers(Directory &root, const char *kind, const char *parent, int order) {
  return assignObjectIdentifiers(root, kind, parent, order, defaultTexts);
}

int assignObjectIdentifiers(Directory &root, const char *kind, const char *parent, int order,
                            const AssignTexts &texts) {
  Directory *objects = root.findChild(parent, kind);
  if (!objects) return 0;
  const long n = static_cast<long>(objects->size());
  std::set<long> free;
  for (long i = 1; i <= n + 31; ++i) free.insert(free.end(), i);

  const bool reverse = (order & ASSIGN_REVERSE) != 0;
  const bool alphabetic = (order & 0x0f) == ASSIGN_ALPHABETIC;
  std::multimap<long, Directory *> queue;
  long place = 0;
  for (auto &[key, object] : *objects) {
    if (object->getType() == Directory::INT) {
      free.erase(object->toInteger());
      continue;
    }
    Directory *known = root.openChild("/", "identifier", key.c_str());
    if (known->getType() == Directory::INT) {
      long id = known->toInteger();
      VerboseMessage(texts.sameEnglish, texts.sameJapanese) << id << key << kind;
      *object = id;
      free.erase(id);
      continue;
    }
    long k = alphabetic ? place++ : object->openChild("#order")->toInteger(0);
    queue.emplace(reverse ? -k : k, object);
  }
  for (auto &[k, object] : queue) {
    long id = *free.begin();
    free.erase(free.begin());
    *root.openChild("/", "identifier", object->getKey().c_str()) = id;
    *object = id;
  }

  if (n != 0 && VerboseMessage::isEnabled()) {
    VerboseMessage(texts.listEnglish, texts.listJapanese) << kind;
    std::multimap<long, const Directory *> byId;
    for (auto &[key, object] : *objects) byId.emplace(object->toInteger(), object);
    for (auto &[id, object] : byId) {
      char number[32];
      std::snprintf(number, sizeof number, "%3ld", id);
      VerboseMessage("  % : %\n") << number << object->getKey();
    }
  }

  if (*free.begin() != n + 1)
    ExceptionMessage(texts.gapEnglish, texts.gapJapanese) << kind << ExceptionMessage::throwException;
  return static_cast<int>(n);
}

}  // namespace cfg
