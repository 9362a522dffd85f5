// Deferred deletion: objects kept in the current trash box and deleted with
// it, or rescued from it.
#include "cfg/base/exception.h"

#include <iostream>
#include <stdexcept>

#include "libtesk/internal-error.h"

namespace cfg {

Exception::Exception(const std::string &className, int code, const std::string &details)
    : code_(code), className_(className), details_(details.empty() ? className : details) {}

Exception::Exception(const std::string &className, const std::string &details)
    : code_(0), className_(className), details_(details) {}

Exception::~Exception() = default;

void Exception::throwException(const Exception &e) { throw Exception(e); }

TrashBox *TrashBox::current_ = nullptr;

Garbage::Garbage() {
  if (TrashBox *box = TrashBox::current_) {
    owner_ = box;
    position_ = box->items_.insert(box->items_.end(), this);
  }
}

// A copy is a new object: it registers on its own, like any other.
Garbage::Garbage(const Garbage &) : Garbage() {}

Garbage::~Garbage() { rescue(); }

void Garbage::rescue() {
  if (owner_) {
    owner_->removeItem(position_);
    owner_ = nullptr;
  }
}

TrashBox::TrashBox() : previous_(current_) { current_ = this; }

void TrashBox::deleteItems() {
  // Each destructor takes its object out of the list, so always take the
  // first; an object that stays listed after its deletion was rescued badly
  // and is dropped here to guarantee progress.
  while (!items_.empty()) {
    Garbage *g = items_.front();
    try {
      delete g;
    } catch (...) {
    }
    if (!items_.empty() && items_.front() == g) items_.pop_front();
  }
}

void TrashBox::cleanup() {
  if (current_ != this)
    throw std::runtime_error("TrashBox::cleanup can be performed from the top level trash box only.");
  deleteItems();
}

TrashBox::~TrashBox() {
  if (current_ == this) {
    deleteItems();
    current_ = previous_;
    return;
  }
  // Closed while an inner box is still open: a programming error.  Say so,
  // delete what this box holds and unlink it, so the inner boxes fall back
  // to the right box later; waiting for it to become current would never end.
  std::cerr << "[Internal error] a trash box was closed while an inner box was still open\n";
  libtesk::internal_error_reached();
  for (TrashBox *b = current_; b; b = b->previous_) {
    if (b->previous_ == this) {
      b->previous_ = previous_;
      break;
    }
  }
  deleteItems();
}

void TrashBox::removeItem(std::list<Garbage *>::iterator position) { items_.erase(position); }

}  // namespace cfg
