// The growable strings' operations: creation, growth by doubling, copying,
// inserting, appending, substrings and comparison.
#include "libtesk/dyn-string.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "libtesk/xmalloc.h"

namespace libtesk {

// Establishes what the later operations rely on: text is an owned heap buffer, NUL-terminated at
// length, with capacity above length. A space of zero or less becomes 1, which leaves room for the
// terminator and gives the doubling in dyn_string_resize a nonzero start.
int dyn_string_init(dyn_string *ds, int space) {
  if (space <= 0)
    space = 1;
  ds->text = static_cast<char *>(xmalloc(static_cast<std::size_t>(space)));
  ds->text[0] = '\0';
  ds->capacity = space;
  ds->length = 0;
  return 1;
}

dyn_string *dyn_string_new(int space) {
  auto *ds = static_cast<dyn_string *>(xmalloc(sizeof(dyn_string)));
  dyn_string_init(ds, space);
  return ds;
}

// Frees the record as well as the buffer, so ds must itself come from the heap, as dyn_string_new
// provides; a record set up in place by dyn_string_init must not be passed here.
void dyn_string_delete(dyn_string *ds) {
  std::free(ds->text);
  std::free(ds);
}

// The returned buffer now belongs to the caller, who must free it; ds is gone.
char *dyn_string_release(dyn_string *ds) {
  char *text = ds->text;
  std::free(ds);
  return text;
}

// Makes capacity strictly greater than space, so the terminator fits too, and never shrinks. With
// capacity 8, a space of 7 changes nothing, 8 gives 16 and 20 gives 32. Growth may move the
// buffer, so pointers into text taken earlier become stale.
dyn_string *dyn_string_resize(dyn_string *ds, int space) {
  // The capacity is an int; a request it cannot express is an allocation
  // that cannot be had.
  if (space < 0 || space >= INT_MAX / 2)
    xmalloc_failed(static_cast<unsigned long>(space < 0 ? ULONG_MAX : space));
  int capacity = ds->capacity;
  // Doubling happens only while capacity is at most space, itself below INT_MAX / 2, so the int
  // cannot overflow.
  while (capacity <= space)
    capacity *= 2;
  if (capacity != ds->capacity) {
    ds->text = static_cast<char *>(xrealloc(ds->text, static_cast<std::size_t>(capacity)));
    ds->capacity = capacity;
  }
  return ds;
}

void dyn_string_clear(dyn_string *ds) {
  ds->text[0] = '\0';
  ds->length = 0;
}

// src must not point into dest's buffer, which the resize may move.
int dyn_string_copy_cstr(dyn_string *dest, const char *src) {
  int n = static_cast<int>(std::strlen(src));
  dyn_string_resize(dest, n);
  std::memcpy(dest->text, src, static_cast<std::size_t>(n) + 1);
  dest->length = n;
  return 1;
}

int dyn_string_copy(dyn_string *dest, const dyn_string *src) {
  if (dest == src)
    std::abort();
  dyn_string_resize(dest, src->length);
  std::memcpy(dest->text, src->text, static_cast<std::size_t>(src->length) + 1);
  dest->length = src->length;
  return 1;
}

// Opens a gap at pos, then fills it: inserting "cd" at 2 in "abef" first moves the three bytes
// "ef" and NUL to offset 4. A pos equal to length appends.
int dyn_string_insert_n(dyn_string *dest, int pos, const char *text, int n) {
  if (pos < 0 || pos > dest->length || n < 0)
    std::abort();
  // Tested by subtraction, before the sum below could overflow.
  if (n > INT_MAX / 2 - dest->length)
    xmalloc_failed(ULONG_MAX);
  dyn_string_resize(dest, dest->length + n);
  // Terminator included, the tail moves right by N.
  std::memmove(dest->text + pos + n, dest->text + pos,
               static_cast<std::size_t>(dest->length - pos) + 1);
  std::memcpy(dest->text + pos, text, static_cast<std::size_t>(n));
  dest->length += n;
  return 1;
}

int dyn_string_append_n(dyn_string *dest, const char *text, int n) {
  return dyn_string_insert_n(dest, dest->length, text, n);
}

int dyn_string_insert(dyn_string *dest, int pos, const dyn_string *src) {
  if (dest == src)
    std::abort();
  return dyn_string_insert_n(dest, pos, src->text, src->length);
}

int dyn_string_insert_cstr(dyn_string *dest, int pos, const char *src) {
  return dyn_string_insert_n(dest, pos, src, static_cast<int>(std::strlen(src)));
}

int dyn_string_insert_char(dyn_string *dest, int pos, int c) {
  char ch = static_cast<char>(c);
  return dyn_string_insert_n(dest, pos, &ch, 1);
}

int dyn_string_prepend(dyn_string *dest, const dyn_string *src) {
  return dyn_string_insert(dest, 0, src);
}

int dyn_string_prepend_cstr(dyn_string *dest, const char *src) {
  return dyn_string_insert_cstr(dest, 0, src);
}

int dyn_string_append(dyn_string *dest, const dyn_string *src) {
  // Appending a string to itself is well defined here: the source length is
  // read before the buffer moves.
  int n = src->length;
  dyn_string_resize(dest, dest->length + n);
  // src->text is read after the resize, so a self-append sees the moved buffer.
  std::memmove(dest->text + dest->length, src->text, static_cast<std::size_t>(n));
  dest->length += n;
  dest->text[dest->length] = '\0';
  return 1;
}

int dyn_string_append_cstr(dyn_string *dest, const char *src) {
  return dyn_string_append_n(dest, src, static_cast<int>(std::strlen(src)));
}

int dyn_string_append_char(dyn_string *dest, int c) {
  dyn_string_resize(dest, dest->length + 1);
  dest->text[dest->length++] = static_cast<char>(c);
  dest->text[dest->length] = '\0';
  return 1;
}

// Takes the half-open range from start to end: 1 and 3 of "hello" give "el", and equal bounds give
// an empty string.
int dyn_string_substring(dyn_string *dest, const dyn_string *src, int start, int end) {
  if (start > end || start < 0 || end > src->length)
    std::abort();
  int n = end - start;
  dyn_string_resize(dest, n);
  // memmove: a substring taken into its own source stays correct.
  std::memmove(dest->text, src->text + start, static_cast<std::size_t>(n));
  dest->text[n] = '\0';
  dest->length = n;
  return 1;
}

// Equal lengths are established first, which keeps memcmp within both buffers; embedded NULs take
// part in the comparison.
int dyn_string_eq(const dyn_string *ds1, const dyn_string *ds2) {
  return ds1->length == ds2->length &&
         std::memcmp(ds1->text, ds2->text, static_cast<std::size_t>(ds1->length)) == 0;
}

}  // namespace libtesk
