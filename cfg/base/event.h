// Events raised by the main routine and by the creation of generated-file
// objects: plain functions first, then handler objects, in list order.
#pragma once

#include <algorithm>
#include <list>

#include "cfg/base/singleton.h"

namespace cfg {

struct StartupEvent {};

struct ShutdownEvent {
  int exitcode = 0;
};

// The record of a creation event: handlers may replace the object.
template <class T>
struct CreationEvent {
  T *instance = nullptr;
};

template <class T>
class Event {
 public:
  using Function = void (*)(T &);

  class Handler {
   public:
    Handler() { Singleton<HandlerList>::getInstance()->items.push_back(this); }
    Handler(const Handler &) : Handler() {}
    Handler &operator=(const Handler &) { return *this; }
    virtual void handler(T &record) = 0;
    virtual ~Handler() {
      if (HandlerList *list = Singleton<HandlerList>::existing()) list->items.remove(this);
    }
  };

  struct FunctionList {
    std::list<Function> items;
  };
  struct HandlerList {
    std::list<Handler *> items;
  };

  virtual ~Event() = default;

  static std::list<Function> &getFunctionList() { return Singleton<FunctionList>::getInstance()->items; }
  static std::list<Handler *> &getHandlerList() { return Singleton<HandlerList>::getInstance()->items; }

  // An exception stops the raise and passes to the caller.  Handlers are
  // called from a snapshot, each only while it is still listed, so that a
  // handler may add or remove handlers.
  static void raise(T &record) {
    std::list<Function> functions = getFunctionList();
    for (Function f : functions) f(record);
    std::list<Handler *> handlers = getHandlerList();
    for (Handler *h : handlers) {
      const std::list<Handler *> &live = getHandlerList();
      if (std::find(live.begin(), live.end(), h) != live.end()) h->handler(record);
    }
  }
};

}  // namespace cfg
