// Growable strings: a NUL-terminated text that owns its buffer and grows by
// doubling.  Growth goes through the checked allocator, so the operations
// that return a flag always return 1; the flag is kept for callers written
// against allocators that can fail.
#pragma once

namespace libtesk {

struct dyn_string {
  int capacity;  // bytes allocated for text, at least length + 1
  int length;    // characters before the terminator
  char *text;    // always NUL-terminated at length
};

int dyn_string_init(dyn_string *ds, int space);
dyn_string *dyn_string_new(int space);
void dyn_string_delete(dyn_string *ds);
// Frees the record and hands its buffer to the caller.
char *dyn_string_release(dyn_string *ds);
dyn_string *dyn_string_resize(dyn_string *ds, int space);
void dyn_string_clear(dyn_string *ds);

int dyn_string_copy(dyn_string *dest, const dyn_string *src);
int dyn_string_copy_cstr(dyn_string *dest, const char *src);
int dyn_string_prepend(dyn_string *dest, const dyn_string *src);
int dyn_string_prepend_cstr(dyn_string *dest, const char *src);
int dyn_string_insert(dyn_string *dest, int pos, const dyn_string *src);
int dyn_string_insert_cstr(dyn_string *dest, int pos, const char *src);
int dyn_string_insert_char(dyn_string *dest, int pos, int c);
int dyn_string_append(dyn_string *dest, const dyn_string *src);
int dyn_string_append_cstr(dyn_string *dest, const char *src);
int dyn_string_append_char(dyn_string *dest, int c);
int dyn_string_substring(dyn_string *dest, const dyn_string *src, int start, int end);
int dyn_string_eq(const dyn_string *ds1, const dyn_string *ds2);

// Inserts or appends N bytes of TEXT, which need not be NUL-terminated but
// must not point into DEST's own buffer.
int dyn_string_insert_n(dyn_string *dest, int pos, const char *text, int n);
int dyn_string_append_n(dyn_string *dest, const char *text, int n);

}  // namespace libtesk
