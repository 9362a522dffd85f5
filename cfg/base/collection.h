// Object lists searchable by exact dynamic type, and the table in which every
// runtime object is listed while it exists.
#pragma once

#include <list>
#include <typeinfo>
#include <unordered_map>

namespace cfg {

class Collectable {
 public:
  virtual ~Collectable();
};

class Collection {
 public:
  Collection() = default;
  Collection(const Collection &) = delete;
  Collection &operator=(const Collection &) = delete;
  virtual ~Collection();

  // False for a null object; an object already listed only takes the new
  // owned flag.
  bool addInstance(Collectable *object, bool owned);
  // Forgets the object without deleting it.
  bool removeInstance(Collectable *object);
  // The first object after PREVIOUS (from the start when null) whose dynamic
  // type is exactly TYPE; null when none, or when PREVIOUS is not listed.
  Collectable *getInstance(const std::type_info &type, const Collectable *previous = nullptr) const;
  template <class T>
  T *getInstance(const T *previous = nullptr) const {
    return dynamic_cast<T *>(getInstance(typeid(T), previous));
  }
  // Deletes the owned objects and empties the list.
  void deleteInstances();
  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    Collectable *object;
    bool owned;
  };
  std::list<Entry> entries_;
  std::unordered_map<const Collectable *, std::list<Entry>::iterator> index_;
};

// Lists itself in the runtime-object table while it exists.
class RuntimeObject : public Collectable {
 public:
  RuntimeObject();
  RuntimeObject(const RuntimeObject &);
  RuntimeObject &operator=(const RuntimeObject &) { return *this; }
  ~RuntimeObject() override;
};

class RuntimeObjectTable : private Collection {
 public:
  using Collection::addInstance;
  using Collection::deleteInstances;
  using Collection::getInstance;
  using Collection::removeInstance;
  using Collection::size;
  ~RuntimeObjectTable() override;
};

}  // namespace cfg
