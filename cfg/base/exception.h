// The one exception type of the configurators, and deferred deletion.
#pragma once

#include <list>
#include <string>

namespace cfg {

// Carries a code, the raising class and a text already in the selected
// language; the main routine is the only place that prints it.
class Exception {
 public:
  Exception(const std::string &className, int code, const std::string &details);
  Exception(const std::string &className, const std::string &details);
  Exception(const Exception &) = default;
  Exception &operator=(const Exception &) = default;
  virtual ~Exception();

  int getCode() const { return code_; }
  const std::string &getClassName() const { return className_; }
  const std::string &getDetails() const { return details_; }

  // Every throw of the framework goes through here; a derived object is
  // thrown as its Exception part so that one catch clause sees them all.
  [[noreturn]] static void throwException(const Exception &e);

 private:
  int code_;
  std::string className_;
  std::string details_;
};

class TrashBox;

// An object that belongs to the innermost open trash box while one is open.
class Garbage {
 public:
  Garbage();
  Garbage(const Garbage &);
  Garbage &operator=(const Garbage &) { return *this; }
  virtual ~Garbage();

  // Takes the object out of its box: no box deletes it any more.
  void rescue();
  TrashBox *getOwner() const { return owner_; }

 private:
  friend class TrashBox;
  TrashBox *owner_ = nullptr;
  std::list<Garbage *>::iterator position_;
};

// Boxes nest like stack frames; objects registered with a box are deleted,
// first registered first, when it is cleaned up or closed.
class TrashBox {
 public:
  TrashBox();
  ~TrashBox();
  TrashBox(const TrashBox &) = delete;
  TrashBox &operator=(const TrashBox &) = delete;

  // Only the current box may be cleaned up; any other throws
  // std::runtime_error and deletes nothing.
  void cleanup();
  void removeItem(std::list<Garbage *>::iterator position);
  bool empty() const { return items_.empty(); }

  static TrashBox *current() { return current_; }

 private:
  friend class Garbage;
  void deleteItems();

  TrashBox *previous_;
  std::list<Garbage *> items_;
  static TrashBox *current_;
};

}  // namespace cfg
