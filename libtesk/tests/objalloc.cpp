// The chunked allocator: alignment, big and small requests, and freeing back
// to an object.
#include "libtesk/objalloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

// Let the sanitizer's allocator refuse huge requests with NULL, as the C
// library's does, so the exhausted-memory path can be reached.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

char *at(void *p) { return static_cast<char *>(p); }

struct Arena {
  objalloc *o = objalloc_create();
  ~Arena() { objalloc_free(o); }
  int chunks() const {
    int n = 0;
    for (objalloc_chunk *c = o->chunks; c; c = c->next)
      ++n;
    return n;
  }
  // Uses up the current small chunk but for LEFT bytes.
  void fill_to(std::size_t left) {
    while (o->current_space > left + 256)
      objalloc_alloc(o, 256);
    if (o->current_space > left)
      objalloc_alloc(o, o->current_space - left);
    ASSERT_EQ(o->current_space, left);
  }
};

TEST(Objalloc, LayoutIsDerivedFromTheHost) {
  EXPECT_EQ(OBJALLOC_ALIGN, alignof(double));
  EXPECT_GE(OBJALLOC_CHUNK_HEADER_SIZE, sizeof(objalloc_chunk));
  EXPECT_EQ(OBJALLOC_CHUNK_HEADER_SIZE % OBJALLOC_ALIGN, 0u);
  EXPECT_LT(OBJALLOC_CHUNK_HEADER_SIZE, sizeof(objalloc_chunk) + OBJALLOC_ALIGN);
  Arena a;
  ASSERT_NE(a.o, nullptr);
  EXPECT_EQ(a.o->current_space, OBJALLOC_CHUNK_SIZE - OBJALLOC_CHUNK_HEADER_SIZE);
  EXPECT_EQ(a.o->current_ptr, reinterpret_cast<char *>(a.o->chunks) + OBJALLOC_CHUNK_HEADER_SIZE);
  EXPECT_EQ(a.chunks(), 1);
}

// A first chunk of another size holds just what it was sized for; the
// next chunk has the usual size, and freeing back into the first resumes
// there with its own room.
TEST(Objalloc, AFirstChunkOfAnotherSize) {
  for (std::size_t size : {std::size_t{64}, std::size_t{1000}, std::size_t{20000}}) {
    SCOPED_TRACE(size);
    objalloc *o = objalloc_create(size + OBJALLOC_CHUNK_HEADER_SIZE);
    ASSERT_NE(o, nullptr);
    const std::size_t room = (size + OBJALLOC_CHUNK_HEADER_SIZE) / OBJALLOC_ALIGN * OBJALLOC_ALIGN - OBJALLOC_CHUNK_HEADER_SIZE;
    EXPECT_EQ(o->current_space, room);
    char *first = at(objalloc_alloc(o, 8));
    for (std::size_t used = 8; used < room; used += 8) objalloc_alloc(o, 8);
    EXPECT_EQ(o->current_space, 0u);
    EXPECT_EQ(o->chunks->next, nullptr);
    char *next = at(objalloc_alloc(o, 8));
    EXPECT_EQ(next, reinterpret_cast<char *>(o->chunks) + OBJALLOC_CHUNK_HEADER_SIZE);
    EXPECT_EQ(o->current_space, OBJALLOC_CHUNK_SPACE - 8);
    objalloc_free_block(o, first + 8);
    EXPECT_EQ(o->chunks->next, nullptr);
    EXPECT_EQ(o->current_space, room - 8);
    objalloc_free(o);
  }
  // Too small a chunk is made large enough for a few objects.
  objalloc *tiny = objalloc_create(1);
  ASSERT_NE(tiny, nullptr);
  EXPECT_GE(tiny->current_space, 8 * OBJALLOC_ALIGN);
  objalloc_free(tiny);
}

TEST(Objalloc, LengthsRoundToTheAlignment) {
  Arena a;
  struct Case {
    std::size_t length, taken;
  } cases[] = {{0, OBJALLOC_ALIGN}, {1, OBJALLOC_ALIGN}, {OBJALLOC_ALIGN, OBJALLOC_ALIGN},
               {OBJALLOC_ALIGN + 1, 2 * OBJALLOC_ALIGN}, {505, 512}, {512, 512}};
  for (const auto &c : cases) {
    char *p = at(objalloc_alloc(a.o, c.length));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % OBJALLOC_ALIGN, 0u) << c.length;
    EXPECT_EQ(a.o->current_ptr, p + c.taken) << c.length;
  }
  // The out-of-line path rounds the same way.
  char *p = at(_objalloc_alloc(a.o, 3));
  EXPECT_EQ(a.o->current_ptr, p + OBJALLOC_ALIGN);
  EXPECT_EQ(a.chunks(), 1);
}

TEST(Objalloc, BigRequestsGetTheirOwnChunkWhenTheyDoNotFit) {
  Arena a;
  char *carved = at(objalloc_alloc(a.o, 1000));  // big, but it fits
  EXPECT_EQ(a.o->current_ptr, carved + 1000);
  EXPECT_EQ(a.chunks(), 1);
  a.fill_to(256);
  char *before = a.o->current_ptr;
  char *big = at(objalloc_alloc(a.o, 505));  // 512 once rounded: too big to fit, big enough to stand alone
  EXPECT_EQ(a.chunks(), 2);
  EXPECT_EQ(a.o->current_ptr, before);
  EXPECT_EQ(a.o->current_space, 256u);
  std::memset(big, 0xab, 505);
  // The next small object continues in the same small chunk.
  EXPECT_EQ(at(objalloc_alloc(a.o, 16)), before);
}

TEST(Objalloc, SmallRequestThatDoesNotFitOpensANewChunk) {
  Arena a;
  a.fill_to(496);
  char *old_rest = a.o->current_ptr;
  char *p = at(objalloc_alloc(a.o, 504));
  EXPECT_EQ(a.chunks(), 2);
  EXPECT_EQ(p, reinterpret_cast<char *>(a.o->chunks) + OBJALLOC_CHUNK_HEADER_SIZE);
  EXPECT_EQ(a.o->current_space, OBJALLOC_CHUNK_SPACE - 504);
  // The rest of the old chunk is never used again.
  for (int i = 0; i < 40; ++i)
    EXPECT_NE(at(objalloc_alloc(a.o, 8)), old_rest);
}

TEST(Objalloc, FreeBackToTheFirstObjectOfASmallChunk) {
  Arena a;
  a.fill_to(0);
  char *first = at(objalloc_alloc(a.o, 24));  // opens chunk 2
  objalloc_alloc(a.o, 5000);                  // big
  a.fill_to(0);
  objalloc_alloc(a.o, 8);     // chunk 3
  objalloc_alloc(a.o, 6000);  // big
  ASSERT_EQ(a.chunks(), 5);
  objalloc_free_block(a.o, first);
  EXPECT_EQ(a.chunks(), 2);
  EXPECT_EQ(a.o->current_ptr, first);
  EXPECT_EQ(a.o->current_space, OBJALLOC_CHUNK_SPACE);
  EXPECT_EQ(at(objalloc_alloc(a.o, 8)), first);
}

TEST(Objalloc, FreeBackInsideAChunkKeepsOlderBigObjects) {
  Arena a;
  char *keep = at(objalloc_alloc(a.o, 32));
  char *old_big = at(objalloc_alloc(a.o, 5000));  // made before B: survives
  char *b = at(objalloc_alloc(a.o, 40));
  objalloc_alloc(a.o, 6000);  // made after B: freed
  objalloc_alloc(a.o, 16);
  objalloc_alloc(a.o, 7000);  // made after B: freed
  ASSERT_EQ(a.chunks(), 4);
  objalloc_free_block(a.o, b);
  EXPECT_EQ(a.chunks(), 2);
  EXPECT_EQ(a.o->chunks->current_ptr, b);  // the surviving big chunk heads the list
  EXPECT_EQ(reinterpret_cast<char *>(a.o->chunks) + OBJALLOC_CHUNK_HEADER_SIZE, old_big);
  EXPECT_EQ(a.o->current_ptr, b);
  EXPECT_EQ(a.o->current_space, OBJALLOC_CHUNK_SPACE - 32);
  EXPECT_EQ(at(objalloc_alloc(a.o, 1)), b);
  EXPECT_NE(keep, nullptr);
}

TEST(Objalloc, FreeBackToABigObject) {
  Arena a;
  objalloc_alloc(a.o, 48);
  char *resume = a.o->current_ptr;
  char *big = at(objalloc_alloc(a.o, 5000));
  objalloc_alloc(a.o, 64);  // same small chunk
  a.fill_to(0);
  objalloc_alloc(a.o, 64);  // a newer small chunk
  objalloc_alloc(a.o, 6000);
  ASSERT_EQ(a.chunks(), 4);
  objalloc_free_block(a.o, big);
  EXPECT_EQ(a.chunks(), 1);
  EXPECT_EQ(a.o->current_ptr, resume);
  EXPECT_EQ(a.o->current_space, OBJALLOC_CHUNK_SPACE - 48);
  EXPECT_EQ(at(objalloc_alloc(a.o, 8)), resume);
}

TEST(Objalloc, FreeBackAfterManyChunksThenReuse) {
  Arena a;
  char *mark = at(objalloc_alloc(a.o, 8));
  std::vector<char *> objs;
  for (int i = 0; i < 5000; ++i) {
    char *p = at(objalloc_alloc(a.o, std::size_t(i % 700)));
    std::memset(p, i & 0xff, std::size_t(i % 700));
    objs.push_back(p);
  }
  objalloc_free_block(a.o, objs[2500]);
  // Objects allocated before the cut keep their contents.
  for (int i = 1; i < 2500; i += 97)
    EXPECT_EQ(static_cast<unsigned char>(objs[std::size_t(i)][0]), i & 0xff) << i;
  objalloc_free_block(a.o, mark);
  EXPECT_EQ(a.chunks(), 1);
  EXPECT_EQ(a.o->current_space, OBJALLOC_CHUNK_SPACE);
}

TEST(Objalloc, ABigArenasChunksGrowAndFreeBackAcrossThem) {
  Arena a;
  // Objects of a size that fills each chunk's end, as a table's entries do.
  constexpr std::size_t size = 200;
  std::vector<char *> objs;
  std::vector<std::size_t> chunk_sizes;
  while (chunk_sizes.size() < 48) {
    const objalloc_chunk *before = a.o->chunks;
    char *p = at(objalloc_alloc(a.o, size));
    std::memset(p, static_cast<int>(objs.size() & 0xff), size);
    objs.push_back(p);
    if (a.o->chunks != before) {
      chunk_sizes.push_back(std::size_t(a.o->chunks->end - reinterpret_cast<char *>(a.o->chunks)));
      // The new chunk's room is its own size's, less the object.
      EXPECT_EQ(a.o->current_space, chunk_sizes.back() - OBJALLOC_CHUNK_HEADER_SIZE - size);
    }
  }
  // The usual size first, then larger, never smaller, up to 256 times.
  EXPECT_EQ(chunk_sizes.front(), OBJALLOC_CHUNK_SIZE);
  EXPECT_GE(chunk_sizes.back(), 128 * OBJALLOC_CHUNK_SIZE);
  EXPECT_LE(chunk_sizes.back(), 256 * 4096u);
  for (std::size_t k = 1; k < chunk_sizes.size(); k++) EXPECT_GE(chunk_sizes[k], chunk_sizes[k - 1]);
  // Back to an object inside a grown chunk, and on from there.
  const std::size_t cut = objs.size() - 10;
  objalloc_free_block(a.o, objs[cut]);
  EXPECT_EQ(a.o->current_ptr, objs[cut]);
  EXPECT_EQ(a.o->current_space, std::size_t(a.o->chunks->end - objs[cut]));
  EXPECT_EQ(at(objalloc_alloc(a.o, size)), objs[cut]);
  // Back to one in a chunk of the usual size: what came before is intact.
  objalloc_free_block(a.o, objs[30]);
  for (std::size_t i = 0; i < 30; i++)
    EXPECT_EQ(static_cast<unsigned char>(objs[i][size - 1]), i & 0xff) << i;
  EXPECT_EQ(at(objalloc_alloc(a.o, 8)), objs[30]);
}

TEST(Objalloc, LengthsNearTheTopOfTheRangeAreRefused) {
  Arena a;
  objalloc_alloc(a.o, 8);
  objalloc *before = a.o;
  char *ptr = a.o->current_ptr;
  std::size_t space = a.o->current_space;
  const std::size_t lengths[] = {SIZE_MAX,
                                 SIZE_MAX - OBJALLOC_ALIGN + 1,
                                 SIZE_MAX - OBJALLOC_CHUNK_HEADER_SIZE,
                                 SIZE_MAX - OBJALLOC_CHUNK_HEADER_SIZE - OBJALLOC_ALIGN,
                                 SIZE_MAX / 2};  // representable, but no host has it
  for (std::size_t len : lengths) {
    EXPECT_EQ(objalloc_alloc(a.o, len), nullptr) << len;
    EXPECT_EQ(_objalloc_alloc(a.o, len), nullptr) << len;
    EXPECT_EQ(a.o, before);
    EXPECT_EQ(a.o->current_ptr, ptr);
    EXPECT_EQ(a.o->current_space, space);
    EXPECT_EQ(a.chunks(), 1);
  }
}

// Arenas carved on several threads at once from one pool: each keeps its
// own bytes and grows past its first chunk as any arena does; they are
// freed on another thread, some before the pool ends and some after, and
// large ones or ones made outside a scope are allocations of their own.
TEST(Objalloc, ArenasCarvedOnSeveralThreadsKeepTheirBytes) {
  constexpr int threads = 4, per_thread = 600;
  std::vector<objalloc *> made(threads * per_thread);
  {
    objalloc_carving_pool pool;
    std::vector<std::thread> carvers;
    for (int t = 0; t < threads; t++)
      carvers.emplace_back([&, t] {
        const objalloc_carving_pool::scope carving(pool);
        for (int k = 0; k < per_thread; k++) {
          const int n = t * per_thread + k;
          // Sizes from a few bytes to beyond what a block lends.
          objalloc *o = objalloc_create(k % 97 == 0 ? 64u << 10 : 200 + 37 * (n % 100));
          ASSERT_NE(o, nullptr);
          const std::size_t room = o->current_space;
          std::memset(objalloc_alloc(o, room), n & 0xff, room);
          std::memset(objalloc_alloc(o, 100), n & 0xff, 100);
          made[n] = o;
        }
      });
    for (std::thread &c : carvers)
      c.join();
    // Outside a scope an arena is an allocation of its own.
    objalloc *plain = objalloc_create();
    EXPECT_EQ(plain->carved_from, nullptr);
    objalloc_free(plain);
    for (int n = 0; n < threads * per_thread; n += 2)
      objalloc_free(std::exchange(made[n], nullptr));
  }
  int carved = 0;
  for (int n = 1; n < threads * per_thread; n += 2) {
    objalloc *o = made[n];
    carved += o->carved_from != nullptr;
    // The newest chunk holds the 100 bytes; the first is full.
    for (objalloc_chunk *c = o->chunks; c != nullptr; c = c->next) {
      const char *from = at(c) + OBJALLOC_CHUNK_HEADER_SIZE;
      const char *to = c == o->chunks ? from + 100 : c->end;
      for (const char *p = from; p < to; p++)
        ASSERT_EQ(static_cast<unsigned char>(*p), n & 0xff) << n;
    }
    objalloc_free(o);
  }
  EXPECT_GT(carved, threads * per_thread / 3);
}

TEST(ObjallocDeath, FreeingAForeignBlockAborts) {
  Arena a;
  objalloc_alloc(a.o, 8);
  char outside[16];
  EXPECT_DEATH(objalloc_free_block(a.o, outside), "");
}

}  // namespace
