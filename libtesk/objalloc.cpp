// The chunked allocator's chunks: small objects carved from shared ones, large
// objects in chunks of their own, and release back to an object.
#include "libtesk/objalloc.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

char *chunk_start(objalloc_chunk *c) { return reinterpret_cast<char *>(c); }
char *chunk_objects(objalloc_chunk *c) { return chunk_start(c) + OBJALLOC_CHUNK_HEADER_SIZE; }
char *chunk_end(objalloc_chunk *c) { return c->end; }

// The room the arena's record takes before its first chunk.
constexpr std::size_t arena_record_size = (sizeof(objalloc) + OBJALLOC_ALIGN - 1) & ~(OBJALLOC_ALIGN - 1);

// Addresses of different blocks are compared as integers.
std::uintptr_t addr(const void *p) { return reinterpret_cast<std::uintptr_t>(p); }

bool small_chunk_holds(objalloc_chunk *c, const void *b) {
  return addr(chunk_objects(c)) <= addr(b) && addr(b) < addr(chunk_end(c));
}

objalloc_chunk *new_small_chunk(objalloc_chunk *next, std::size_t size = OBJALLOC_CHUNK_SIZE) {
  auto *c = static_cast<objalloc_chunk *>(std::malloc(size));
  if (c) {
    c->next = next;
    c->current_ptr = nullptr;
    c->end = chunk_start(c) + size;
  }
  return c;
}

// The size of an arena's next small chunk once it has made MADE: the usual
// size for the first few, then twice as large every few chunks up to 256
// times (a mebibyte).  Each is a trip to the heap, whose lock the link's
// threads share; the last one's unused end stays small beside what such an
// arena holds, and its pages untouched.
std::size_t small_chunk_size(unsigned int made) {
  constexpr unsigned int usual_chunks = 16, per_doubling = 4, most_doublings = 8;
  if (made < usual_chunks) return OBJALLOC_CHUNK_SIZE;
  const unsigned int doublings = std::min((made - usual_chunks) / per_doubling + 1, most_doublings);
  // As the usual size, short of a power of two by the heap's own header.
  constexpr std::size_t page = 4096;
  return (page << doublings) - (page - OBJALLOC_CHUNK_SIZE);
}

void free_chunks(objalloc_chunk *from, objalloc_chunk *stop) {
  while (from != stop) {
    objalloc_chunk *next = from->next;
    std::free(from);
    from = next;
  }
}

}  // namespace

struct objalloc_carved_block {
  explicit objalloc_carved_block(std::size_t room) : room(room) {}
  // The arenas carved from the block, and one more while its pool lives.
  std::atomic<std::size_t> holders{1};
  // The bytes given out; past the room once the block is full.
  std::atomic<std::size_t> used{0};
  const std::size_t room;  // the bytes after the header
  // The block that was current before this one.
  objalloc_carved_block *made_before = nullptr;
};

namespace {

// A pool's first block is small, for a pool of few arenas; each next one is
// twice the last, up to the largest.  An arena larger than a sixteenth of
// the largest gets an allocation of its own, so a block's unused end stays
// small.
constexpr std::size_t first_block_size = std::size_t{64} << 10;
constexpr std::size_t largest_block_size = std::size_t{512} << 10;
constexpr std::size_t carved_block_header = (sizeof(objalloc_carved_block) + 63) & ~std::size_t{63};
constexpr std::size_t most_carved = largest_block_size / 16;
static_assert(most_carved <= first_block_size - carved_block_header);

void release_block(objalloc_carved_block *b) {
  if (b->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    b->~objalloc_carved_block();
    std::free(b);
  }
}

// The pool the arenas made on this thread carve from, if any.
thread_local objalloc_carving_pool *carving_from = nullptr;

}  // namespace

objalloc_carving_pool::~objalloc_carving_pool() {
  for (objalloc_carved_block *b = made_.load(std::memory_order_acquire); b != nullptr;) {
    objalloc_carved_block *before = b->made_before;
    release_block(b);
    b = before;
  }
  if (objalloc_carved_block *b = spare_.load(std::memory_order_acquire))
    release_block(b);
}

objalloc_carving_pool::scope::scope(objalloc_carving_pool &pool) : outer_(carving_from) { carving_from = &pool; }

objalloc_carving_pool::scope::~scope() { carving_from = outer_; }

namespace {

objalloc_carved_block *new_block(std::size_t size) {
  void *fresh = std::malloc(size);
  return fresh != nullptr ? new (fresh) objalloc_carved_block(size - carved_block_header) : nullptr;
}

// The size of the block made after B (the first, after none).
std::size_t size_after(const objalloc_carved_block *b) {
  return b != nullptr ? std::min(2 * (b->room + carved_block_header), largest_block_size) : first_block_size;
}

}  // namespace

void objalloc_carving_pool::offer_spare(objalloc_carved_block *b) {
  objalloc_carved_block *none = nullptr;
  if (!spare_.compare_exchange_strong(none, b, std::memory_order_release))
    release_block(b);
}

bool objalloc_carving_pool::replace(objalloc_carved_block *full) {
  if (current_.load(std::memory_order_acquire) != full)
    return true;
  objalloc_carved_block *next = spare_.exchange(nullptr, std::memory_order_acquire);
  if (next == nullptr && (next = new_block(size_after(full))) == nullptr)
    return false;
  objalloc_carved_block *expected = full;
  if (!current_.compare_exchange_strong(expected, next, std::memory_order_acq_rel)) {
    // Another thread put one in place: this one waits as the spare.
    offer_spare(next);
    return true;
  }
  next->made_before = made_.load(std::memory_order_relaxed);
  while (!made_.compare_exchange_weak(next->made_before, next, std::memory_order_release))
    ;
  // The next block is made now, while the others carve from this one.
  if (spare_.load(std::memory_order_relaxed) == nullptr)
    if (objalloc_carved_block *spare = new_block(size_after(next)))
      offer_spare(spare);
  return true;
}

void *objalloc_carving_pool::carve(std::size_t size, objalloc_carved_block *&from) {
  for (;;) {
    objalloc_carved_block *b = current_.load(std::memory_order_acquire);
    if (b != nullptr) {
      const std::size_t at = b->used.fetch_add(size, std::memory_order_relaxed);
      if (at <= b->room && size <= b->room - at) {
        b->holders.fetch_add(1, std::memory_order_relaxed);
        from = b;
        return reinterpret_cast<char *>(b) + carved_block_header + at;
      }
    }
    if (!replace(b))
      return nullptr;
  }
}

objalloc *objalloc_create(std::size_t first_chunk) {
  // Room for a few objects at least, and a whole number of aligned ones.
  constexpr std::size_t least = OBJALLOC_CHUNK_HEADER_SIZE + 8 * OBJALLOC_ALIGN;
  if (first_chunk < least)
    first_chunk = least;
  if (first_chunk > SIZE_MAX / 2)
    return nullptr;
  first_chunk &= ~(OBJALLOC_ALIGN - 1);
  // The arena's record heads its first chunk's block, which lives as long
  // as the arena: one allocation for an owner that needs only the one chunk.
  const std::size_t whole = arena_record_size + first_chunk;
  objalloc_carved_block *from = nullptr;
  auto *o = static_cast<objalloc *>(carving_from != nullptr && whole <= most_carved
                                        ? carving_from->carve(whole, from)
                                        : std::malloc(whole));
  if (!o)
    return nullptr;
  o->carved_from = from;
  auto *c = reinterpret_cast<objalloc_chunk *>(reinterpret_cast<char *>(o) + arena_record_size);
  c->next = nullptr;
  c->current_ptr = nullptr;
  c->end = chunk_start(c) + first_chunk;
  o->chunks = c;
  o->current_ptr = chunk_objects(c);
  o->current_space = first_chunk - OBJALLOC_CHUNK_HEADER_SIZE;
  o->small_chunks_made = 0;
  return o;
}

void *_objalloc_alloc(objalloc *o, std::size_t length) {
  if (length == 0)
    length = 1;
  // Lengths come from file headers; one near the top of the range must fail,
  // not wrap round to a small block.
  if (length > SIZE_MAX - OBJALLOC_CHUNK_HEADER_SIZE - (OBJALLOC_ALIGN - 1))
    return nullptr;
  length = (length + OBJALLOC_ALIGN - 1) & ~(OBJALLOC_ALIGN - 1);

  if (length <= o->current_space) {
    char *p = o->current_ptr;
    o->current_ptr += length;
    o->current_space -= length;
    return p;
  }

  if (length >= OBJALLOC_BIG_REQUEST) {
    auto *c = static_cast<objalloc_chunk *>(std::malloc(OBJALLOC_CHUNK_HEADER_SIZE + length));
    if (!c)
      return nullptr;
    c->next = o->chunks;
    c->current_ptr = o->current_ptr;
    c->end = nullptr;
    o->chunks = c;
    return chunk_objects(c);
  }

  const std::size_t size = small_chunk_size(o->small_chunks_made);
  objalloc_chunk *c = new_small_chunk(o->chunks, size);
  if (!c)
    return nullptr;
  o->small_chunks_made++;
  o->chunks = c;
  o->current_ptr = chunk_objects(c) + length;
  o->current_space = size - OBJALLOC_CHUNK_HEADER_SIZE - length;
  return chunk_objects(c);
}

void objalloc_free(objalloc *o) {
  // All but the first chunk, which is freed with the record.
  objalloc_chunk *first = o->chunks;
  while (first->next)
    first = first->next;
  free_chunks(o->chunks, first);
  if (o->carved_from != nullptr)
    release_block(o->carved_from);
  else
    std::free(o);
}

void objalloc_free_block(objalloc *o, void *block) {
  // Find the chunk P holding BLOCK, and the small chunk nearest to it on the
  // newer side.
  objalloc_chunk *newer_small = nullptr;
  objalloc_chunk *p = o->chunks;
  for (; p; p = p->next) {
    if (p->current_ptr == nullptr) {
      if (small_chunk_holds(p, block))
        break;
      newer_small = p;
    } else if (chunk_objects(p) == block) {
      break;
    }
  }
  if (!p)
    std::abort();

  if (p->current_ptr == nullptr) {
    objalloc_chunk *c = o->chunks;
    if (newer_small) {
      objalloc_chunk *after = newer_small->next;
      free_chunks(c, after);
      c = after;
    }
    // Only big chunks are left before P; those made after BLOCK go too.
    // Their saved pointers grow from old to new, so the first survivor ends
    // the walk.
    while (c != p && addr(c->current_ptr) > addr(block)) {
      objalloc_chunk *next = c->next;
      std::free(c);
      c = next;
    }
    o->chunks = c;
    o->current_ptr = static_cast<char *>(block);
    o->current_space = std::size_t(chunk_end(p) - o->current_ptr);
    return;
  }

  char *resume = p->current_ptr;
  objalloc_chunk *rest = p->next;
  free_chunks(o->chunks, rest);
  o->chunks = rest;
  objalloc_chunk *small = rest;
  while (small->current_ptr != nullptr)
    small = small->next;
  o->current_ptr = resume;
  o->current_space = std::size_t(chunk_end(small) - resume);
}
