// The settings tree's nodes: their typed values, children in byte-wise key
// order, lookup by path, moving, erasing and copying subtrees.
#include "cfg/base/directory.h"

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cfg/base/exception.h"
#include "cfg/base/message.h"

namespace cfg {

Directory::Directory() = default;

Directory::Directory(const Directory &other) : type_(other.type_) {
  switch (type_) {
    case STR:
      value_.str = new std::string(*other.value_.str);
      break;
    case OBJ:
      value_.obj = other.value_.obj;
      flags_ |= BORROWED;
      break;
    default:
      value_ = other.value_;
      break;
  }
}

Directory::~Directory() {
  disconnect();
  while (!children_.empty()) erase(children_.begin());
  clearContent();
}

Directory *Directory::create() {
  Directory *node = new Directory;
  node->flags_ |= HEAP;
  return node;
}

Directory *Directory::create(const Directory &value) {
  Directory *node = new Directory(value);
  node->flags_ |= HEAP;
  return node;
}

void Directory::clearContent() {
  if (type_ == STR) delete value_.str;
  if (type_ == OBJ && !(flags_ & BORROWED)) delete value_.obj;
  flags_ &= ~BORROWED;
  type_ = UNKNOWN;
  value_.ptr = nullptr;
}

Directory &Directory::operator=(void *pointer) {
  clearContent();
  type_ = PTR;
  value_.ptr = pointer;
  return *this;
}

Directory &Directory::operator=(long number) {
  clearContent();
  type_ = INT;
  value_.num = number;
  return *this;
}

Directory &Directory::operator=(const std::string &text) {
  // Copied before the old value goes: the text may be that very value.
  std::string *copy = new std::string(text);
  clearContent();
  type_ = STR;
  value_.str = copy;
  return *this;
}

Directory &Directory::operator=(const char *text) {
  clearContent();
  type_ = CSTR;
  value_.cstr = text;
  return *this;
}

Directory &Directory::operator=(Garbage *object) {
  // Assigning the object the node already owns must not delete it.
  if (type_ == OBJ && value_.obj == object && !(flags_ & BORROWED)) return *this;
  clearContent();
  type_ = OBJ;
  value_.obj = object;
  return *this;
}

namespace {

[[noreturn]] void badCast() {
  ExceptionMessage("Bad cast exception", "不正キャスト例外") << ExceptionMessage::throwException;
}

}  // namespace

Directory::operator long() const {
  if (type_ == UNKNOWN) badCast();
  if (type_ == INT) return value_.num;
  return static_cast<long>(reinterpret_cast<std::intptr_t>(value_.ptr));
}

void *Directory::operator*() const {
  if (type_ == UNKNOWN) badCast();
  if (type_ == INT) return reinterpret_cast<void *>(static_cast<std::intptr_t>(value_.num));
  return value_.ptr;
}

std::string Directory::toString(const std::string &dflt) const {
  switch (type_) {
    case STR:
      return *value_.str;
    case CSTR:
      return value_.cstr ? std::string(value_.cstr) : dflt;
    case INT:
      return std::to_string(value_.num);
    case PTR:
    case OBJ: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%08lx",
                    static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(value_.ptr)));
      return buf;
    }
    default:
      return dflt;
  }
}

namespace {

bool parseNumber(const char *s, long &out) {
  while (*s == ' ' || *s == '\t' || *s == '\r' || *s == '\n' || *s == '\f' || *s == '\v') ++s;
  bool negative = false;
  if (*s == '-') {
    negative = true;
    ++s;
  }
  // Unsigned arithmetic: a long text wraps instead of overflowing.
  unsigned long value = 0;
  bool digits = false;
  if (s[0] == '0' && s[1] == '\0') {
    out = 0;
    return true;
  }
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    for (s += 2;; ++s) {
      int d;
      if (*s >= '0' && *s <= '9')
        d = *s - '0';
      else if (*s >= 'a' && *s <= 'f')
        d = *s - 'a' + 10;
      else if (*s >= 'A' && *s <= 'F')
        d = *s - 'A' + 10;
      else
        break;
      value = value * 16 + static_cast<unsigned>(d);
      digits = true;
    }
  } else if (s[0] == '0') {
    for (++s; *s >= '0' && *s <= '7'; ++s) {
      value = value * 8 + static_cast<unsigned>(*s - '0');
      digits = true;
    }
  } else {
    bool minus = false;
    if (*s == '+' || *s == '-') minus = *s++ == '-';
    for (; *s >= '0' && *s <= '9'; ++s) {
      value = value * 10 + static_cast<unsigned>(*s - '0');
      digits = true;
    }
    if (minus) negative = !negative;
  }
  if (!digits) return false;
  out = static_cast<long>(negative ? 0ul - value : value);
  return true;
}

}  // namespace

long Directory::toInteger(long dflt) const {
  long value;
  switch (type_) {
    case INT:
      return value_.num;
    case PTR:
      return static_cast<long>(reinterpret_cast<std::intptr_t>(value_.ptr));
    case STR:
      return parseNumber(value_.str->c_str(), value) ? value : dflt;
    case CSTR:
      return value_.cstr && parseNumber(value_.cstr, value) ? value : dflt;
    default:
      return dflt;
  }
}

const void *Directory::toPointer(const void *dflt) const {
  switch (type_) {
    case PTR:
    case CSTR:
    case OBJ:
      return value_.ptr;
    case INT:
      return &value_.num;
    case STR:
      return value_.str->c_str();
    default:
      return dflt;
  }
}

void Directory::releaseChild(Directory *child) {
  child->parent_ = nullptr;
  if (child->flags_ & HEAP) {
    delete child;
  } else {
    child->erase();
  }
}

Directory *Directory::addChild(const std::string &key, Directory *child) {
  if (!child) {
    child = create();
  } else {
    for (Directory *p = this; p; p = p->parent_)
      if (p == child)
        ExceptionMessage("AddChild: a node cannot become its own descendant.",
                         "AddChild: ノードを自身の子孫にすることはできません")
            << ExceptionMessage::throwException;
    child->disconnect();
  }
  auto old = children_.find(key);
  if (old != children_.end()) erase(old);
  auto [it, inserted] = children_.emplace(key, child);
  (void)inserted;
  child->parent_ = this;
  child->position_ = it;
  return child;
}

void Directory::disconnect() {
  if (!parent_) return;
  parent_->children_.erase(position_);
  parent_ = nullptr;
}

void Directory::erase() {
  if (parent_) {
    parent_->erase(position_);  // may delete this node
    return;
  }
  while (!children_.empty()) erase(children_.begin());
}

Directory::iterator Directory::erase(iterator it) {
  iterator next = it == children_.begin() ? std::next(it) : std::prev(it);
  Directory *child = it->second;
  children_.erase(it);
  releaseChild(child);
  return next;
}

bool Directory::changeKey(const std::string &key) {
  if (key.empty() || !parent_) return false;
  Directory *parent = parent_;
  disconnect();
  parent->addChild(key, this);
  return true;
}

Directory *Directory::getRoot() {
  Directory *node = this;
  while (node->parent_) node = node->parent_;
  return node;
}

Directory *Directory::getNext() const {
  if (!parent_) return nullptr;
  auto it = std::next(position_);
  return it == parent_->children_.end() ? nullptr : it->second;
}

Directory *Directory::getPrev() const {
  if (!parent_ || position_ == parent_->children_.begin()) return nullptr;
  return std::prev(position_)->second;
}

std::string Directory::getKey() const { return parent_ ? position_->first : std::string("/"); }

Directory *Directory::findNode(bool create, const std::string &path) {
  if (path.empty()) return this;
  Directory *node = this;
  std::size_t pos = 0;
  if (path[0] == '/') {
    node = getRoot();
    pos = 1;
  }
  std::vector<std::string> parts;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string::npos) {
      if (pos < path.size()) parts.push_back(path.substr(pos));
      break;
    }
    parts.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  for (const std::string &part : parts) {
    if (part == ".") continue;
    if (part == "..") {
      if (node->parent_) node = node->parent_;
      continue;
    }
    auto it = node->children_.find(part);
    if (it != node->children_.end())
      node = it->second;
    else if (create)
      node = node->addChild(part);
    else
      return nullptr;
  }
  return node;
}

Directory *Directory::findNode(bool create, std::initializer_list<const char *> keys) {
  Directory *node = this;
  bool first = true;
  for (const char *key : keys) {
    if (!key) break;
    if (first && std::strcmp(key, "/") == 0) {
      node = getRoot();
      first = false;
      continue;
    }
    first = false;
    if (std::strcmp(key, ".") == 0) continue;
    if (std::strcmp(key, "..") == 0) {
      node = node->parent_;
      if (!node) return nullptr;
      continue;
    }
    auto it = node->children_.find(key);
    if (it != node->children_.end())
      node = it->second;
    else if (create)
      node = node->addChild(key);
    else
      return nullptr;
  }
  return node;
}

Directory *Directory::findChild(const char *path) {
  if (!path) return this;
  if (std::strchr(path, '/')) return findNode(false, std::string(path));
  return findNode(false, {path});
}

Directory *Directory::openChild(const char *path) {
  if (!path) return this;
  if (std::strchr(path, '/')) return findNode(true, std::string(path));
  return findNode(true, {path});
}

Directory *Directory::findDescandant(const std::string &key, unsigned depth) const {
  auto it = children_.find(key);
  if (it != children_.end()) return it->second;
  if (depth == 0) return nullptr;
  for (const auto &[k, child] : children_)
    if (Directory *found = child->findDescandant(key, depth - 1)) return found;
  return nullptr;
}

namespace {

void copyChildren(const Directory &from, Directory *to, int depth) {
  for (const auto &[key, child] : from) {
    Directory *copy = to->addChild(key, Directory::create(*child));
    if (depth > 0) copyChildren(*child, copy, depth - 1);
  }
}

}  // namespace

void Directory::copyTo(Directory *dest, int depth) {
  assert(dest != nullptr);
  if (!dest) return;
  for (Directory *p = dest; p; p = p->parent_)
    if (p == this)
      ExceptionMessage("CopyTo: dest must not be a descendant node.", "CopyTo: 子孫ノードへのコピーはできません")
          << ExceptionMessage::throwException;
  // The copies are made completely before any of them is attached: DEST may
  // be an ancestor of this node, and attaching can replace this very node.
  Directory holder;
  copyChildren(*this, &holder, depth);
  while (!holder.children_.empty()) {
    auto it = holder.children_.begin();
    std::string key = it->first;
    dest->addChild(key, it->second);
  }
}

}  // namespace cfg
