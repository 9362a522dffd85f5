// High halves of 32-bit address pairs met by the generic relocation path,
// waiting for the low half that completes them.  Each entry remembers the
// section and the buffer it was met in: it is completed into that buffer
// only, and dropped as soon as another buffer's high half comes, so no
// entry is ever written through into contents that may be gone.
#pragma once

#include "jorb/jorb.h"

#include <new>

struct jorb_hi16_pending {
  jorb_hi16_pending *next;
  const asection *section;
  int section_id;  // with the pointers: a section made later at the same place is another
  const void *data;
  jorb_vma offset;     // of the high-half word in `data`
  jorb_vma hi_addend;  // the word's own low 16 bits, before any patching
  jorb_vma value;      // the relocation value, addend included
  unsigned int type;   // the back end's relocation type of the high half
};

// One list per back end, newest entry first.
class jorb_hi16_list {
 public:
  jorb_hi16_list() = default;
  jorb_hi16_list(const jorb_hi16_list &) = delete;
  jorb_hi16_list &operator=(const jorb_hi16_list &) = delete;
  ~jorb_hi16_list() { clear(); }

  // Records a high half of `data`; pending halves of another buffer are
  // dropped first.  False when there is no memory for the entry.
  bool add(const asection *sec, const void *data, jorb_vma offset, jorb_vma hi_addend, jorb_vma value,
           unsigned int type) {
    if (head_ != nullptr && !of(head_, sec, data)) clear();
    auto *n = new (std::nothrow) jorb_hi16_pending{head_, sec, sec->id, data, offset, hi_addend, value, type};
    if (n == nullptr) return false;
    head_ = n;
    return true;
  }

  // Hands each pending half of `data` to `complete`, newest first, and
  // empties the list; true when there was at least one.
  template <class F>
  bool complete(const asection *sec, const void *data, F &&complete) {
    bool any = false;
    while (head_ != nullptr) {
      jorb_hi16_pending *n = head_;
      head_ = n->next;
      if (of(n, sec, data)) {
        complete(*n);
        any = true;
      }
      delete n;
    }
    return any;
  }

  void clear() {
    while (head_ != nullptr) {
      jorb_hi16_pending *n = head_;
      head_ = n->next;
      delete n;
    }
  }

 private:
  static bool of(const jorb_hi16_pending *n, const asection *sec, const void *data) {
    return n->section == sec && n->section_id == sec->id && n->data == data;
  }
  jorb_hi16_pending *head_ = nullptr;
};
