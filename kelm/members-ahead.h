// The members of an archive taken whole, read as objects (their headers
// and sections made) on the link's threads a batch at a time, while the
// loop that adds their symbols one by one takes the members before them.
#pragma once

#include <type_traits>

#include "jorb/libjorb.h"

// Opens ARCHIVE's members in order, as jorb_openr_next_archived_file gives
// them, and calls TAKE(DATA, MEMBER, READ) for each in that order.  READ
// says the member was read as an object ahead, quietly, on the link's
// threads or here (its sections numbered and what the reading said said
// just now); TAKE reads one that was not.  Members are read ahead only from
// a mapped archive, while TAKE runs for the members before them.
void lang_each_member_read_ahead_on(jorb *archive, void (*take)(void *, jorb *, bool), void *data);

template <class F>
void lang_each_member_read_ahead(jorb *archive, F &&take) {
  using T = std::remove_reference_t<F>;
  lang_each_member_read_ahead_on(
      archive, [](void *data, jorb *member, bool read) { (*static_cast<T *>(data))(member, read); },
      const_cast<void *>(static_cast<const void *>(&take)));
}
