// Bringing the records of the handles a pass is about to take into the
// cache ahead of it.  A link of many small inputs keeps each input's
// records (the handle, and what its reader made in the handle's arena: the
// format's data, the sections, the symbols) in a few kilobytes of their
// own, far from the last input's, so a pass that takes the inputs in turn
// waits on memory at every record it reads.  Asked for a few inputs ahead,
// in stages (the handle, then the arena it names, then the records the
// arena holds and the first bytes of the file), they are in the cache when
// the pass comes to them.
#pragma once

#include "jorb/libjorb.h"
#include "libtesk/objalloc.h"

#include <cstddef>
#include <vector>

class jorb_records_ahead {
 public:
  // The stages' distance, and how far ahead of the handle taken the
  // furthest asks (only the handle itself that far, no record it names).
  static constexpr std::size_t distance = 4, reach = 3 * distance;

  explicit jorb_records_ahead(const std::vector<jorb *> &order) : order_(order) {
    for (std::size_t k = 0; k < 3 * distance && k < order_.size(); k++) handle(order_[k]);
    for (std::size_t k = 0; k < 2 * distance && k < order_.size(); k++) arena(order_[k]);
    for (std::size_t k = 0; k < distance && k < order_.size(); k++) records(order_[k]);
  }
  // The pass takes the K-th handle of the order.
  void at(std::size_t k) const {
    const std::size_t n = order_.size();
    if (k + 3 * distance < n) handle(order_[k + 3 * distance]);
    if (k + 2 * distance < n) arena(order_[k + 2 * distance]);
    if (k + distance < n) records(order_[k + distance]);
  }

  // The stages, each a step after the last: the handle, the arena it names,
  // what the arena holds.
  static void handle(const jorb *h) { span(h, sizeof(jorb)); }
  static void arena(const jorb *h) {
    if (h->memory != nullptr) __builtin_prefetch(h->memory);
  }
  static void records(const jorb *h);

 private:
  static constexpr std::size_t line = 64;
  // The first of an input's records (its format's data and its sections:
  // a small object's come to about three kilobytes, the sections last) and
  // of its file's bytes: asking for more at once would wait for room among
  // the loads in flight.
  static constexpr std::size_t most_records = 4096, most_file = 1024;

  static void span(const void *from, std::size_t size) {
    const char *p = static_cast<const char *>(from);
    for (std::size_t at = 0; at < size; at += line) __builtin_prefetch(p + at);
  }

  const std::vector<jorb *> &order_;
};

// The arena's chunk of small records when it has only that one (a small
// input's), and the start of the file's bytes where they are mapped.
inline void jorb_records_ahead::records(const jorb *h) {
    const objalloc *m = h->memory;
    const objalloc_chunk *c = m != nullptr ? m->chunks : nullptr;
    if (c != nullptr && c->next == nullptr && c->current_ptr == nullptr && m->current_ptr >= reinterpret_cast<const char *>(c)) {
      const std::size_t used = static_cast<std::size_t>(m->current_ptr - reinterpret_cast<const char *>(c));
      span(c, used < most_records ? used : most_records);
    }
    const jorb *owner = jorb_mapping_of(h);
    if (owner != nullptr) {
      const ufile_ptr start = h->my_archive != nullptr ? h->origin : 0;
      if (start < owner->map_size) {
        const ufile_ptr left = owner->map_size - start;
        span(owner->map + start, left < most_file ? static_cast<std::size_t>(left) : most_file);
      }
    }
}
