// Objects read as objects (their headers and sections made) on the link's
// threads ahead of the loop that adds their symbols one by one: the large
// objects named on the command line, a few files ahead, and the members of
// an archive taken whole, a batch at a time.
#pragma once

#include <type_traits>

#include "kelm/statements.h"

// At input statement S, the loop's next: opens it and the input statements
// that follow it, and reads the large objects among them on the link's
// threads.  Does nothing while earlier ones wait to be taken.
void lang_read_objects_ahead(lang_statement *s);
// Before FILE is loaded: if it was read ahead, its sections are numbered
// now and what its reading said is said now, as if it were read here.
void lang_take_object_ahead(lang_input_file *file);
// Forgets the files read ahead (a new link).
void lang_forget_objects_ahead();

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
