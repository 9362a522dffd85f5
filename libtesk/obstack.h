// Obstacks: stack-like arenas.  Objects are built one at a time at the top
// of a chain of large chunks, finished in place, and released together by
// freeing back to an earlier object.  Finished objects never move; the one
// being built moves only when it outgrows its chunk.
//
// The in-line operations below work on the record's fields directly, and
// callers may do the same (advance next_free within the room, change
// alignment_mask or chunk_size between objects).
//
// The C library's <stdio.h> declares a global struct of the same name, so
// code outside this namespace says libtesk::obstack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace libtesk {

// The header at the start of every chunk.
struct obstack_chunk {
  char *limit;          // one past the chunk's last byte
  obstack_chunk *prev;  // the next older chunk, NULL for the oldest
};

// Contents start this far into a chunk: the header rounded up to the host's
// strictest scalar alignment, so the first object of a chunk is aligned too.
inline constexpr std::size_t OBSTACK_CHUNK_HEADER_SIZE =
    (sizeof(obstack_chunk) + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
// What a size of 0 asks for.
inline constexpr std::size_t OBSTACK_DEFAULT_CHUNK_SIZE = 4072;
// What an alignment of 0 asks for: enough for any scalar on this host.
inline constexpr std::size_t OBSTACK_DEFAULT_ALIGNMENT = alignof(std::max_align_t);

using obstack_chunk_alloc_fn = void *(*)(std::size_t size);
using obstack_chunk_free_fn = void (*)(void *chunk);
using obstack_chunk_alloc_arg_fn = void *(*)(void *arg, std::size_t size);
using obstack_chunk_free_arg_fn = void (*)(void *arg, void *chunk);

struct obstack {
  std::ptrdiff_t chunk_size;  // preferred size of a chunk, header included
  obstack_chunk *chunk;       // the newest chunk
  char *object_base;          // start of the object being built
  char *next_free;            // first byte after it
  char *chunk_limit;          // end of the newest chunk
  std::ptrdiff_t temp;        // scratch for callers' in-line code
  std::uintptr_t alignment_mask;  // alignment of finished objects minus one
  union {
    obstack_chunk_alloc_fn plain;
    obstack_chunk_alloc_arg_fn with_arg;
  } chunkfun;
  union {
    obstack_chunk_free_fn plain;
    obstack_chunk_free_arg_fn with_arg;
  } freefun;
  void *extra_arg;
  unsigned use_extra_arg : 1;       // the chunk functions take extra_arg first
  unsigned maybe_empty_object : 1;  // a chunk may hold an empty object at its start
  unsigned alloc_failed : 1;        // cleared at set-up and kept clear
};

// Called when a chunk cannot be had; it must not return.  The default,
// obstack_out_of_memory, prints "memory exhausted" and exits with
// obstack_exit_status.
extern void (*obstack_failure_handler)();
extern int obstack_exit_status;
[[noreturn]] void obstack_out_of_memory();

// Sets up H with its first chunk.  SIZE 0 means OBSTACK_DEFAULT_CHUNK_SIZE,
// ALIGNMENT 0 means OBSTACK_DEFAULT_ALIGNMENT (a power of two).  Returns 1.
int obstack_setup(obstack *h, std::size_t size, std::size_t alignment,
                  obstack_chunk_alloc_fn chunkfun, obstack_chunk_free_fn freefun);
int obstack_setup_with_arg(obstack *h, std::size_t size, std::size_t alignment,
                           obstack_chunk_alloc_arg_fn chunkfun, obstack_chunk_free_arg_fn freefun,
                           void *arg);

// Moves the object being built to a new chunk with room for LENGTH more
// bytes, freeing the old chunk when the object was all it held.
void obstack_add_chunk(obstack *h, std::size_t length);

// 1 when ADDRESS lies in one of H's chunks.
int obstack_owns(const obstack *h, const void *address);

// Frees every object from OBJECT on (OBJECT becomes the start of the object
// being built).  NULL frees everything, after which H must be set up again;
// an address in none of H's chunks aborts the program.
void obstack_release_to(obstack *h, void *object);

// Bytes held in all chunks, headers included.
std::size_t obstack_bytes_used(const obstack *h);

// The checked allocator's partner for chunk release.
void obstack_default_free(void *chunk);

// --- In-line operations ------------------------------------------------

// Set-up with the defaults and the checked allocator.
int obstack_init(obstack *h);

inline char *obstack_base(const obstack *h) { return h->object_base; }
inline char *obstack_next_free(const obstack *h) { return h->next_free; }
inline std::size_t obstack_object_size(const obstack *h) {
  return std::size_t(h->next_free - h->object_base);
}
inline std::size_t obstack_room(const obstack *h) {
  return std::size_t(h->chunk_limit - h->next_free);
}

inline void obstack_make_room(obstack *h, std::size_t n) {
  if (obstack_room(h) < n)
    obstack_add_chunk(h, n);
}

inline void obstack_blank(obstack *h, std::size_t n) {
  obstack_make_room(h, n);
  h->next_free += n;
}

inline void obstack_grow(obstack *h, const void *data, std::size_t n) {
  obstack_make_room(h, n);
  if (n)
    std::memcpy(h->next_free, data, n);
  h->next_free += n;
}

inline void obstack_grow0(obstack *h, const void *data, std::size_t n) {
  obstack_make_room(h, n + 1);
  if (n)
    std::memcpy(h->next_free, data, n);
  h->next_free += n;
  *h->next_free++ = '\0';
}

inline void obstack_1grow(obstack *h, char c) {
  obstack_make_room(h, 1);
  *h->next_free++ = c;
}

// Appends the pointer's bytes; callers read them back with memcpy unless
// they keep the object aligned for pointers.
inline void obstack_ptr_grow(obstack *h, const void *p) {
  obstack_make_room(h, sizeof p);
  std::memcpy(h->next_free, &p, sizeof p);
  h->next_free += sizeof p;
}

// Ends the object being built and returns it; the next one starts at the
// following aligned address (never beyond the chunk).
inline void *obstack_finish(obstack *h) {
  if (h->next_free == h->object_base)
    h->maybe_empty_object = 1;
  char *result = h->object_base;
  auto start = reinterpret_cast<std::uintptr_t>(h->chunk);
  auto next = (reinterpret_cast<std::uintptr_t>(h->next_free) + h->alignment_mask) & ~h->alignment_mask;
  if (next - start > reinterpret_cast<std::uintptr_t>(h->chunk_limit) - start)
    next = reinterpret_cast<std::uintptr_t>(h->chunk_limit);
  h->object_base = h->next_free = reinterpret_cast<char *>(next);
  return result;
}

inline void *obstack_alloc(obstack *h, std::size_t n) {
  obstack_blank(h, n);
  return obstack_finish(h);
}

inline void *obstack_copy(obstack *h, const void *data, std::size_t n) {
  obstack_grow(h, data, n);
  return obstack_finish(h);
}

inline void *obstack_copy0(obstack *h, const void *data, std::size_t n) {
  obstack_grow0(h, data, n);
  return obstack_finish(h);
}

// Frees OBJECT and everything allocated after it; NULL frees everything.
inline void obstack_free(obstack *h, void *object) {
  auto p = reinterpret_cast<std::uintptr_t>(object);
  if (p > reinterpret_cast<std::uintptr_t>(h->chunk) &&
      p < reinterpret_cast<std::uintptr_t>(h->chunk_limit))
    h->object_base = h->next_free = static_cast<char *>(object);
  else
    obstack_release_to(h, object);
}

}  // namespace libtesk
