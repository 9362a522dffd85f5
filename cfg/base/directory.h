// The settings tree of the configurators: a node has a key in its parent, at
// most one typed value and children kept in byte-wise key order.
#pragma once

#include <initializer_list>
#include <iosfwd>
#include <map>
#include <string>

namespace cfg {

class Garbage;

class Directory {
 public:
  enum Type { UNKNOWN = 0, PTR = 1, INT = 2, STR = 3, CSTR = 4, OBJ = 5 };
  enum Flag : unsigned {
    HEAP = 1u,      // made by create(): deleted when it is erased
    BORROWED = 2u,  // an OBJ value this node refers to but does not own
  };
  using Map = std::map<std::string, Directory *>;
  using iterator = Map::iterator;
  using const_iterator = Map::const_iterator;

  Directory();
  // The value only; children are not copied.  A copied OBJ refers to the
  // same object without owning it, so the object is deleted exactly once.
  Directory(const Directory &other);
  Directory &operator=(const Directory &) = delete;
  ~Directory();

  // Nodes the tree creates come from here and are deleted when erased;
  // nodes made any other way belong to whoever made them.
  static Directory *create();
  static Directory *create(const Directory &value);

  Directory &operator=(void *pointer);
  Directory &operator=(int number) { return *this = static_cast<long>(number); }
  Directory &operator=(long number);
  Directory &operator=(long long number) { return *this = static_cast<long>(number); }
  Directory &operator=(const std::string &text);
  Directory &operator=(const char *text);
  Directory &operator=(Garbage *object);
  void clearContent();

  Type getType() const { return type_; }
  unsigned getFlags() const { return flags_; }
  // The value word; a node without value throws "Bad cast exception".
  explicit operator long() const;
  void *operator*() const;

  std::string toString(const std::string &dflt = std::string()) const;
  long toInteger(long dflt = 0) const;
  const void *toPointer(const void *dflt = nullptr) const;

  Directory *addChild(const std::string &key, Directory *child = nullptr);
  void disconnect();
  void erase();
  iterator erase(iterator it);
  bool changeKey(const std::string &key);

  Directory *getParent() const { return parent_; }
  Directory *getRoot();
  Directory *getNext() const;
  Directory *getPrev() const;
  // "/" for a node without parent.
  std::string getKey() const;
  std::size_t size() const { return children_.size(); }
  iterator begin() { return children_.begin(); }
  iterator end() { return children_.end(); }
  const_iterator begin() const { return children_.begin(); }
  const_iterator end() const { return children_.end(); }

  // Path form: "/" separates keys, a leading "/" starts at the root, "." and
  // ".." as in file names.
  Directory *findNode(bool create, const std::string &path);
  // Key-list form: each name is one whole key; a first name "/" starts at
  // the root; ".." above a root gives null.  A null name ends the list.
  Directory *findNode(bool create, std::initializer_list<const char *> keys);
  Directory *findChild(const char *path);
  Directory *openChild(const char *path);
  template <class... Rest>
  Directory *findChild(const char *first, const char *next, Rest... rest) {
    Directory *node = findNode(false, {first});
    return node ? node->findNode(false, {next, rest...}) : nullptr;
  }
  template <class... Rest>
  Directory *openChild(const char *first, const char *next, Rest... rest) {
    Directory *node = findNode(true, {first});
    return node ? node->findNode(true, {next, rest...}) : nullptr;
  }
  Directory *findDescandant(const std::string &key, unsigned depth) const;

  // Copies the children (not this node) below DEST, DEPTH further levels.
  void copyTo(Directory *dest, int depth = 0);

  // Binary form: little-endian 32-bit fields.  Load checks every length,
  // count and the nesting depth and throws on data outside the form.
  void Store(std::ostream *out) const;
  void Load(std::istream *in);
  void drawTree(std::ostream *out, int level = 0, std::string *indent = nullptr) const;
  void StoreXML(std::ostream *out, int level = 0) const;
  // Expands $(path[,default]), $$ and $@ with values of this tree; bit 0 of
  // FLAGS prefixes a PTR value with "0x".
  std::string format(const std::string &text, int flags = 0) const;

  static constexpr std::size_t maxLoadText = 1023;
  static constexpr int maxLoadDepth = 256;

 private:
  void releaseChild(Directory *child);
  void loadNode(std::istream &in, int depth);

  Map children_;
  Type type_ = UNKNOWN;
  unsigned flags_ = 0;
  Directory *parent_ = nullptr;
  iterator position_{};
  union {
    void *ptr;
    long num;
    std::string *str;
    const char *cstr;
    Garbage *obj;
  } value_{nullptr};
};

}  // namespace cfg
