// The chunked object allocator: many small objects of one owner carved out of
// large chunks and released all at once, or back to a given object.
#pragma once

#include <atomic>
#include <cstddef>

// Every object is aligned as a double needs on this host.
inline constexpr std::size_t OBJALLOC_ALIGN = alignof(double);

// The header at the start of every chunk.
struct objalloc_chunk {
  objalloc_chunk *next;  // the next older chunk
  // NULL for a chunk of small objects; for a chunk holding one big object,
  // the arena's current_ptr when that chunk was made.
  char *current_ptr;
  // Where a chunk of small objects ends: the first may have another size.
  char *end;
};

// The size of a chunk of small objects, unless the arena's first is asked
// to be another.
inline constexpr std::size_t OBJALLOC_CHUNK_SIZE = 4064;
inline constexpr std::size_t OBJALLOC_CHUNK_HEADER_SIZE =
    (sizeof(objalloc_chunk) + OBJALLOC_ALIGN - 1) & ~(OBJALLOC_ALIGN - 1);
// Room for objects in a small chunk of the usual size.
inline constexpr std::size_t OBJALLOC_CHUNK_SPACE = OBJALLOC_CHUNK_SIZE - OBJALLOC_CHUNK_HEADER_SIZE;
// Requests of this size or more get a chunk of their own.
inline constexpr std::size_t OBJALLOC_BIG_REQUEST = 512;

struct objalloc_carved_block;

struct objalloc {
  char *current_ptr;          // next free byte of the current small chunk
  std::size_t current_space;  // bytes left there; always a multiple of OBJALLOC_ALIGN
  objalloc_chunk *chunks;     // newest chunk first
  // The block this arena's record and first chunk were carved from, or
  // NULL when they are an allocation of their own.
  objalloc_carved_block *carved_from;
  // How many small chunks it has made after the first (never counted
  // down): an arena that has made many makes them larger.
  unsigned int small_chunks_made;
};

// A new arena with one empty small chunk, or NULL when memory is short.
// FIRST_CHUNK sizes that chunk (its header included): an owner that knows
// what it will hold takes a chunk that fits, not the usual size.  Later
// chunks have the usual size, and grow to 256 times it in an arena that
// has made many, so that a big table goes to the heap seldom.
objalloc *objalloc_create(std::size_t first_chunk = OBJALLOC_CHUNK_SIZE);

// Blocks that small arenas made on several threads at once carve their
// record and first chunk out of, so the threads meet on the heap's lock
// once a block, not once an arena, and meet each other only on counters.
// While a scope of the pool lives on a thread, the small arenas that thread
// makes come from the pool.  A block is freed with the last arena carved
// from it (on whichever thread frees that), or when the pool ends if none
// was.
class objalloc_carving_pool {
 public:
  objalloc_carving_pool() = default;
  ~objalloc_carving_pool();
  objalloc_carving_pool(const objalloc_carving_pool &) = delete;
  objalloc_carving_pool &operator=(const objalloc_carving_pool &) = delete;

  class scope {
   public:
    explicit scope(objalloc_carving_pool &pool);
    ~scope();
    scope(const scope &) = delete;
    scope &operator=(const scope &) = delete;

   private:
    objalloc_carving_pool *outer_;
  };

  // SIZE bytes, a multiple of the alignment, and the block they lie in;
  // NULL when memory is short.
  void *carve(std::size_t size, objalloc_carved_block *&from);

 private:
  // Puts a new block in the place of FULL, unless another thread did.
  bool replace(objalloc_carved_block *full);
  // B becomes the spare, unless there is one already.
  void offer_spare(objalloc_carved_block *b);

  // The block carved from now, and one made ahead to follow it, so the
  // thread that finds a block full seldom waits on the heap.  No thread
  // waits on another: the first to put a block in place wins.
  std::atomic<objalloc_carved_block *> current_{nullptr};
  std::atomic<objalloc_carved_block *> spare_{nullptr};
  // Every block that was current, newest first, held until the pool ends
  // so none is freed while a thread may still carve from it.
  std::atomic<objalloc_carved_block *> made_{nullptr};
};

// The slow path of objalloc_alloc; callable with any length.  NULL when
// memory is exhausted or the length cannot be represented with its header.
void *_objalloc_alloc(objalloc *o, std::size_t length);

// LENGTH uninitialised bytes aligned to OBJALLOC_ALIGN, or NULL.
inline void *objalloc_alloc(objalloc *o, std::size_t length) {
  if (length == 0)
    length = 1;
  // current_space is a multiple of the alignment, so a length that fits
  // still fits once rounded up, and the rounding cannot overflow.
  if (length <= o->current_space) {
    length = (length + OBJALLOC_ALIGN - 1) & ~(OBJALLOC_ALIGN - 1);
    char *p = o->current_ptr;
    o->current_ptr += length;
    o->current_space -= length;
    return p;
  }
  return _objalloc_alloc(o, length);
}

// Frees every chunk and the arena.
void objalloc_free(objalloc *o);

// Frees BLOCK and everything allocated after it; allocation continues from
// there.  BLOCK must have come from O, or the program aborts.
void objalloc_free_block(objalloc *o, void *block);
