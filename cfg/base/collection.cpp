// The typed object lists and the table of live runtime objects.
#include "cfg/base/collection.h"

#include "cfg/base/singleton.h"

namespace cfg {

Collectable::~Collectable() = default;

Collection::~Collection() { deleteInstances(); }

bool Collection::addInstance(Collectable *object, bool owned) {
  if (!object) return false;
  auto found = index_.find(object);
  if (found != index_.end()) {
    found->second->owned = owned;
    return true;
  }
  auto it = entries_.insert(entries_.end(), Entry{object, owned});
  index_.emplace(object, it);
  return true;
}

bool Collection::removeInstance(Collectable *object) {
  auto found = index_.find(object);
  if (found == index_.end()) return false;
  entries_.erase(found->second);
  index_.erase(found);
  return true;
}

Collectable *Collection::getInstance(const std::type_info &type, const Collectable *previous) const {
  auto it = entries_.begin();
  if (previous) {
    auto found = index_.find(previous);
    if (found == index_.end()) return nullptr;
    it = std::next(found->second);
  }
  for (; it != entries_.end(); ++it) {
    const Collectable &object = *it->object;
    if (typeid(object) == type) return it->object;
  }
  return nullptr;
}

void Collection::deleteInstances() {
  // The list is detached first: the objects' destructors take themselves out
  // of this very collection, which must not change under the walk.
  std::list<Entry> entries;
  entries.swap(entries_);
  index_.clear();
  for (const Entry &e : entries)
    if (e.owned) delete e.object;
}

RuntimeObjectTable::~RuntimeObjectTable() = default;

RuntimeObject::RuntimeObject() { Singleton<RuntimeObjectTable>::getInstance()->addInstance(this, false); }

RuntimeObject::RuntimeObject(const RuntimeObject &) : RuntimeObject() {}

RuntimeObject::~RuntimeObject() {
  if (RuntimeObjectTable *table = Singleton<RuntimeObjectTable>::existing()) table->removeInstance(this);
}

}  // namespace cfg
