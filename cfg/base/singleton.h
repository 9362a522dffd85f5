// Process-wide objects created on first use and destroyed at exit, newest
// first.
#pragma once

#include <new>

namespace cfg {

class SingletonBase {
 public:
  // Runs at exit: destroys every singleton, the most recently created first.
  static void final_release();

 protected:
  // Records DESTROYER at the head of the chain; false when out of memory.
  static bool pushDestroyer(void (*destroyer)());

 private:
  struct Node {
    Node *next;
    void (*destroyer)();
  };
  static Node *chain_;
  static bool registered_;
};

template <class T>
class Singleton : public SingletonBase {
 public:
  // Throws std::bad_alloc when the object cannot be created.
  static T *getInstance() {
    if (!instance_) {
      instance_ = createInstance();
      if (!instance_) throw std::bad_alloc();
    }
    return instance_;
  }

  static T *getInstance(const std::nothrow_t &) noexcept {
    if (!instance_) instance_ = createInstance();
    return instance_;
  }

  // The instance if it exists, never creating one.  Destructors that reach a
  // table use this, so that nothing is created again while the program ends.
  static T *existing() noexcept { return instance_; }

  static T *createInstance() noexcept {
    T *object = nullptr;
    try {
      object = new (std::nothrow) T;
    } catch (...) {
      return nullptr;
    }
    if (!object) return nullptr;
    if (!pushDestroyer(&destroy)) {
      delete object;
      return nullptr;
    }
    return object;
  }

  // The pointer is cleared before the object dies, so its destructor never
  // meets itself half destroyed.
  static void destroy() {
    T *object = instance_;
    instance_ = nullptr;
    delete object;
  }

 private:
  static inline T *instance_ = nullptr;
};

}  // namespace cfg
