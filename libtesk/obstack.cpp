// The obstacks' chunks: growing the object being built into a new chunk, and
// freeing back to an earlier object.
#include "libtesk/obstack.h"

#include "libtesk/xmalloc.h"

#include <cstdio>

namespace libtesk {

void (*obstack_failure_handler)() = obstack_out_of_memory;
int obstack_exit_status = 1;

namespace {

std::uintptr_t addr(const void *p) { return reinterpret_cast<std::uintptr_t>(p); }

char *contents(obstack_chunk *c) { return reinterpret_cast<char *>(c) + OBSTACK_CHUNK_HEADER_SIZE; }

// The failure handler must not come back; if a replacement does, stopping
// here is all that is left.
[[noreturn]] void chunk_failed() {
  obstack_failure_handler();
  std::abort();
}

obstack_chunk *new_chunk(obstack *h, std::size_t size) {
  void *p = h->use_extra_arg ? h->chunkfun.with_arg(h->extra_arg, size) : h->chunkfun.plain(size);
  if (!p)
    chunk_failed();
  return static_cast<obstack_chunk *>(p);
}

void free_chunk(obstack *h, obstack_chunk *c) {
  if (h->use_extra_arg)
    h->freefun.with_arg(h->extra_arg, c);
  else
    h->freefun.plain(c);
}

void begin(obstack *h, std::size_t size, std::size_t alignment) {
  if (size == 0)
    size = OBSTACK_DEFAULT_CHUNK_SIZE;
  if (size < OBSTACK_CHUNK_HEADER_SIZE)
    size = OBSTACK_CHUNK_HEADER_SIZE;
  if (alignment == 0)
    alignment = OBSTACK_DEFAULT_ALIGNMENT;
  h->chunk_size = std::ptrdiff_t(size);
  h->alignment_mask = alignment - 1;
  h->temp = 0;

  obstack_chunk *c = new_chunk(h, size);
  c->prev = nullptr;
  c->limit = reinterpret_cast<char *>(c) + size;
  h->chunk = c;
  h->object_base = h->next_free = contents(c);
  h->chunk_limit = c->limit;
  h->maybe_empty_object = 0;
  h->alloc_failed = 0;
}

}  // namespace

void obstack_out_of_memory() {
  std::fputs("memory exhausted\n", stderr);
  std::exit(obstack_exit_status);
}

void obstack_default_free(void *chunk) { std::free(chunk); }

int obstack_setup(obstack *h, std::size_t size, std::size_t alignment,
                  obstack_chunk_alloc_fn chunkfun, obstack_chunk_free_fn freefun) {
  h->chunkfun.plain = chunkfun;
  h->freefun.plain = freefun;
  h->extra_arg = nullptr;
  h->use_extra_arg = 0;
  begin(h, size, alignment);
  return 1;
}

int obstack_setup_with_arg(obstack *h, std::size_t size, std::size_t alignment,
                           obstack_chunk_alloc_arg_fn chunkfun, obstack_chunk_free_arg_fn freefun,
                           void *arg) {
  h->chunkfun.with_arg = chunkfun;
  h->freefun.with_arg = freefun;
  h->extra_arg = arg;
  h->use_extra_arg = 1;
  begin(h, size, alignment);
  return 1;
}

int obstack_init(obstack *h) { return obstack_setup(h, 0, 0, xmalloc, obstack_default_free); }

void obstack_add_chunk(obstack *h, std::size_t length) {
  obstack_chunk *old = h->chunk;
  std::size_t object_size = obstack_object_size(h);

  // Room for the object, the request and an eighth more, so that growing
  // one object a little at a time copies it only a logarithmic number of
  // times.  Sizes that do not fit a size_t are an allocation failure.
  // The 100 bytes of slack also cover the chunk header.
  static_assert(OBSTACK_CHUNK_HEADER_SIZE < 100);
  std::size_t size, needed;
  if (__builtin_add_overflow(object_size, length, &needed) ||
      __builtin_add_overflow(needed, (object_size >> 3) + 100, &size))
    chunk_failed();
  if (size < std::size_t(h->chunk_size))
    size = std::size_t(h->chunk_size);

  obstack_chunk *c = new_chunk(h, size);
  c->prev = old;
  c->limit = h->chunk_limit = reinterpret_cast<char *>(c) + size;
  h->chunk = c;

  char *base = contents(c);
  if (object_size)
    std::memcpy(base, h->object_base, object_size);

  // An object that began its chunk was all that chunk held, unless an empty
  // object was finished there first.
  if (!h->maybe_empty_object && h->object_base == contents(old)) {
    c->prev = old->prev;
    free_chunk(h, old);
  }
  h->object_base = base;
  h->next_free = base + object_size;
  h->maybe_empty_object = 0;
}

int obstack_owns(const obstack *h, const void *address) {
  for (obstack_chunk *c = h->chunk; c; c = c->prev)
    if (addr(address) > addr(c) && addr(address) <= addr(c->limit))
      return 1;
  return 0;
}

void obstack_release_to(obstack *h, void *object) {
  // An empty object may sit exactly at a chunk's limit, so the limit counts
  // as inside; the chunk's first byte does not, as no object starts there.
  obstack_chunk *c = h->chunk;
  while (c && !(addr(object) > addr(c) && addr(object) <= addr(c->limit))) {
    obstack_chunk *prev = c->prev;
    free_chunk(h, c);
    c = prev;
    h->maybe_empty_object = 1;
  }
  if (c) {
    h->object_base = h->next_free = static_cast<char *>(object);
    h->chunk_limit = c->limit;
    h->chunk = c;
  } else if (object) {
    std::abort();
  } else {
    h->chunk = nullptr;
    h->object_base = h->next_free = h->chunk_limit = nullptr;
  }
}

std::size_t obstack_bytes_used(const obstack *h) {
  std::size_t total = 0;
  for (obstack_chunk *c = h->chunk; c; c = c->prev)
    total += std::size_t(c->limit - reinterpret_cast<char *>(c));
  return total;
}

}  // namespace libtesk
