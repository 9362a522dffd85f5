// The checked allocators, the out-of-memory message and the program's exit.
#include "libtesk/xmalloc.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace libtesk {

const char *name = "";
void (*_xexit_cleanup)() = nullptr;

void xmalloc_set_program_name(const char *program_name) { name = program_name; }

namespace {
const char *failure_words = "out of memory allocating";
}

void xmalloc_set_failure_words(const char *words) { failure_words = words; }

void xmalloc_failed(unsigned long size) {
  // The colon appears only when a name is set: "kasten" gives "kasten: out of memory allocating 64
  // bytes".
  std::fprintf(stderr, "\n%s%s%s %lu bytes\n", name, *name ? ": " : "", failure_words, size);
  xexit(1);
}

namespace {
bool exit_throws = false;
}

void xexit_throws(bool on) { exit_throws = on; }

void xexit(int status) {
  // Runs before either way out, so whoever catches exit_request finds the cleanup done; the hook
  // stays set and runs again at a later xexit.
  if (_xexit_cleanup)
    _xexit_cleanup();
  if (exit_throws)
    throw exit_request{status};
  std::exit(status);
}

void *xmalloc(std::size_t size) {
  // malloc may answer a zero size with NULL, which the check below would take for exhausted
  // memory.
  if (size == 0)
    size = 1;
  void *p = std::malloc(size);
  if (!p)
    xmalloc_failed(size);
  return p;
}

void *xcalloc(std::size_t count, std::size_t size) {
  if (count == 0 || size == 0)
    count = size = 1;
  void *p = std::calloc(count, size);
  if (!p) {
    // A product that wraps would name a wrong, small size in the message.
    unsigned long total;
    if (__builtin_mul_overflow(count, size, &total))
      total = ULONG_MAX;
    xmalloc_failed(total);
  }
  return p;
}

void *xrealloc(void *old, std::size_t size) {
  // A zero size could make realloc free the block and return NULL, ending the program through
  // xmalloc_failed.
  if (size == 0)
    size = 1;
  void *p = old ? std::realloc(old, size) : std::malloc(size);
  if (!p)
    xmalloc_failed(size);
  return p;
}

char *xstrcopy(const char *s) {
  // Counts the terminating NUL, so "abc" takes 4 bytes.
  std::size_t len = std::strlen(s) + 1;
  return static_cast<char *>(std::memcpy(xmalloc(len), s, len));
}

}  // namespace libtesk
