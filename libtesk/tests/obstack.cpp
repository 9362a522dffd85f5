// Obstacks: alignment, objects that outgrow their chunk, freeing back to an
// object, ownership, and the failures that end the program.
#include "libtesk/obstack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

using namespace libtesk;

namespace {

std::uintptr_t addr(const void *p) { return reinterpret_cast<std::uintptr_t>(p); }

// Chunk functions that take the extra argument and keep a tally, so tests
// can see which chunks exist and that every one is given back.
struct Tally {
  std::set<void *> live;
  std::vector<std::size_t> sizes;
  bool refuse = false;
};
void *tally_alloc(void *arg, std::size_t size) {
  auto *t = static_cast<Tally *>(arg);
  if (t->refuse)
    return nullptr;
  void *p = std::malloc(size);
  t->live.insert(p);
  t->sizes.push_back(size);
  return p;
}
void tally_free(void *arg, void *p) {
  auto *t = static_cast<Tally *>(arg);
  EXPECT_EQ(t->live.erase(p), 1u);
  std::free(p);
}

struct Stack {
  Tally tally;
  libtesk::obstack h;
  explicit Stack(std::size_t size = 0, std::size_t alignment = 0) {
    obstack_setup_with_arg(&h, size, alignment, tally_alloc, tally_free, &tally);
  }
  ~Stack() {
    obstack_free(&h, nullptr);
    EXPECT_TRUE(tally.live.empty());
  }
  int chunks() const {
    int n = 0;
    for (obstack_chunk *c = h.chunk; c; c = c->prev)
      ++n;
    return n;
  }
  // Fills the newest chunk until ROOM bytes are left.
  void fill_to(std::size_t room) {
    while (obstack_room(&h) > room + 64)
      obstack_alloc(&h, 48);
    obstack_blank(&h, obstack_room(&h) - room);
    obstack_finish(&h);
    ASSERT_LE(obstack_room(&h), room);
  }
};

}  // namespace

TEST(Obstack, SetUpDefaultsAndLayout) {
  Stack s;
  EXPECT_EQ(s.h.chunk_size, 4072);
  EXPECT_EQ(s.h.alignment_mask, alignof(std::max_align_t) - 1);
  EXPECT_GE(s.h.alignment_mask, 7u);  // at least what a pointer or double needs
  EXPECT_EQ(obstack_bytes_used(&s.h), 4072u);
  EXPECT_EQ(s.chunks(), 1);
  EXPECT_EQ(s.h.chunk->prev, nullptr);
  EXPECT_EQ(s.h.chunk->limit, reinterpret_cast<char *>(s.h.chunk) + 4072);
  EXPECT_EQ(s.h.chunk_limit, s.h.chunk->limit);
  // The header is two pointers, rounded to the strictest alignment.
  EXPECT_GE(OBSTACK_CHUNK_HEADER_SIZE, 2 * sizeof(void *));
  EXPECT_EQ(OBSTACK_CHUNK_HEADER_SIZE % alignof(std::max_align_t), 0u);
  char *first = static_cast<char *>(obstack_alloc(&s.h, 5));
  EXPECT_EQ(first - reinterpret_cast<char *>(s.h.chunk), std::ptrdiff_t(OBSTACK_CHUNK_HEADER_SIZE));
  EXPECT_EQ(addr(first) % alignof(std::max_align_t), 0u);
  char *second = static_cast<char *>(obstack_alloc(&s.h, 5));
  EXPECT_EQ(second - first, std::ptrdiff_t(alignof(std::max_align_t)));
  EXPECT_EQ(s.h.maybe_empty_object, 0u);
  EXPECT_EQ(s.h.alloc_failed, 0u);
  EXPECT_EQ(s.h.use_extra_arg, 1u);
}

TEST(Obstack, FinishedObjectsAreAligned) {
  struct Case {
    std::size_t alignment;
    std::size_t sizes[6];
  } cases[] = {
      {1, {1, 3, 7, 0, 100, 5}},
      {2, {1, 3, 7, 0, 100, 5}},
      {4, {1, 2, 3, 9, 0, 13}},
      {8, {1, 9, 17, 0, 3, 255}},
      {16, {1, 15, 33, 0, 7, 1000}},
  };
  for (const auto &c : cases) {
    Stack s(0, c.alignment);
    EXPECT_EQ(s.h.alignment_mask, c.alignment - 1);
    for (int round = 0; round < 200; ++round)
      for (std::size_t n : c.sizes) {
        char *p = static_cast<char *>(obstack_alloc(&s.h, n));
        EXPECT_EQ(addr(p) % c.alignment, 0u) << c.alignment << " " << n;
        EXPECT_TRUE(obstack_owns(&s.h, p) || n == 0);
        EXPECT_LE(addr(s.h.next_free), addr(s.h.chunk_limit));
      }
    EXPECT_GT(s.chunks(), 1) << c.alignment;
  }
}

TEST(Obstack, PointersAndWordsFitA64BitHost) {
  Stack s;
  int values[100];
  for (int &v : values)
    obstack_ptr_grow(&s.h, &v);
  EXPECT_EQ(obstack_object_size(&s.h), 100 * sizeof(void *));
  auto **table = static_cast<int **>(obstack_finish(&s.h));
  EXPECT_EQ(addr(table) % alignof(int *), 0u);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(table[i], &values[i]);

  // Objects that hold pointers and doubles can be used in place.
  struct Rec {
    void *p;
    double d;
    long long q;
  };
  for (int i = 0; i < 1000; ++i) {
    obstack_1grow(&s.h, 'x');  // knock the next object off any boundary
    obstack_finish(&s.h);
    auto *r = static_cast<Rec *>(obstack_alloc(&s.h, sizeof(Rec)));
    ASSERT_EQ(addr(r) % alignof(Rec), 0u);
    r->p = r;
    r->d = i;
    r->q = i;
  }
}

TEST(Obstack, AnObjectThatOutgrowsItsChunkMoves) {
  // Alone in its chunk: the old chunk is freed.
  {
    Stack s;
    obstack_grow(&s.h, "abc", 3);
    void *old_chunk = s.h.chunk;
    obstack_blank(&s.h, 5000);
    EXPECT_EQ(s.chunks(), 1);
    EXPECT_EQ(s.tally.live.count(old_chunk), 0u);
    EXPECT_EQ(std::string(obstack_base(&s.h), 3), "abc");
    EXPECT_EQ(obstack_object_size(&s.h), 5003u);
    // object size + request + size / 8 + 100, here above the chunk size
    EXPECT_EQ(s.tally.sizes.back(), 3 + 5000 + 0 + 100u);
  }
  // Sharing the chunk with a finished object: the old chunk stays.
  {
    Stack s;
    char *kept = static_cast<char *>(obstack_copy0(&s.h, "kept", 4));
    s.fill_to(20);
    obstack_grow(&s.h, "0123456789", 10);
    obstack_grow(&s.h, "0123456789", 10);
    obstack_1grow(&s.h, '!');
    EXPECT_EQ(s.chunks(), 2);
    EXPECT_EQ(std::string(obstack_base(&s.h), obstack_object_size(&s.h)), "01234567890123456789!");
    EXPECT_EQ(s.tally.sizes.back(), 4072u);  // raised to the chunk size
    EXPECT_STREQ(kept, "kept");
    EXPECT_TRUE(obstack_owns(&s.h, kept));
  }
}

TEST(Obstack, AFinishedEmptyObjectKeepsItsChunk) {
  Stack s;
  void *empty = obstack_finish(&s.h);
  EXPECT_EQ(s.h.maybe_empty_object, 1u);
  void *old_chunk = s.h.chunk;
  obstack_blank(&s.h, 10000);
  EXPECT_EQ(s.chunks(), 2);
  EXPECT_EQ(s.tally.live.count(old_chunk), 1u);
  EXPECT_EQ(s.h.maybe_empty_object, 0u);
  EXPECT_TRUE(obstack_owns(&s.h, empty));
}

TEST(Obstack, GrowingOneLargeObject) {
  Stack s;
  std::string want;
  for (int i = 0; i < 300000; ++i) {
    char c = char('a' + i % 26);
    obstack_1grow(&s.h, c);
    want += c;
  }
  obstack_grow0(&s.h, "end", 3);
  want += "end";
  char *object = static_cast<char *>(obstack_finish(&s.h));
  EXPECT_EQ(std::string(object), want);
  // Growth by an eighth each time: a few dozen moves, not thousands.
  EXPECT_LT(s.tally.sizes.size(), 60u);
  EXPECT_EQ(s.chunks(), 1);  // each move freed the chunk it left
}

TEST(Obstack, FreeingToAnObjectReleasesEverythingAfterIt) {
  Stack s;
  char *first = static_cast<char *>(obstack_copy0(&s.h, "first", 5));
  void *first_chunk = s.h.chunk;
  std::vector<char *> later;
  for (int i = 0; i < 500; ++i)
    later.push_back(static_cast<char *>(obstack_copy0(&s.h, "0123456789abcdefghijklmnopqrstuvwxyz", 36)));
  ASSERT_GT(s.chunks(), 3);

  // Within the newest chunk: only the pointers move back.
  std::size_t chunks = s.tally.live.size();
  obstack_free(&s.h, later.back());
  EXPECT_EQ(s.h.next_free, later.back());
  EXPECT_EQ(s.tally.live.size(), chunks);

  obstack_free(&s.h, first);
  EXPECT_EQ(s.chunks(), 1);
  EXPECT_EQ(s.h.chunk, first_chunk);
  EXPECT_EQ(s.h.object_base, first);
  EXPECT_EQ(s.h.next_free, first);
  EXPECT_EQ(s.h.chunk_limit, s.h.chunk->limit);
  EXPECT_EQ(s.tally.live.size(), 1u);
  EXPECT_EQ(obstack_bytes_used(&s.h), 4072u);

  // The space is reused.
  EXPECT_EQ(obstack_copy0(&s.h, "again", 5), first);

  obstack_free(&s.h, nullptr);
  EXPECT_EQ(s.h.chunk, nullptr);
  EXPECT_TRUE(s.tally.live.empty());
}

TEST(Obstack, OwnsAndBytesUsed) {
  Stack s(1000);
  int outside = 0;
  void *a = obstack_alloc(&s.h, 10);
  obstack_alloc(&s.h, 3000);
  EXPECT_TRUE(obstack_owns(&s.h, a));
  EXPECT_FALSE(obstack_owns(&s.h, &outside));
  EXPECT_FALSE(obstack_owns(&s.h, s.h.chunk));  // a chunk's first byte holds no object
  std::size_t total = 0;
  for (std::size_t n : s.tally.sizes)
    total += n;
  EXPECT_EQ(obstack_bytes_used(&s.h), total);
}

TEST(Obstack, CheckedAllocatorSetUp) {
  libtesk::obstack h;
  obstack_init(&h);
  EXPECT_EQ(h.use_extra_arg, 0u);
  char *p = static_cast<char *>(obstack_copy0(&h, "hello", 5));
  EXPECT_STREQ(p, "hello");
  obstack_free(&h, nullptr);
}

TEST(ObstackDeathTest, FreeingAForeignAddressAborts) {
  Stack s;
  int outside = 0;
  EXPECT_DEATH(obstack_free(&s.h, &outside), "");
}

TEST(ObstackDeathTest, ExhaustionPrintsAndExits) {
  EXPECT_EXIT(
      {
        Tally t;
        libtesk::obstack h;
        obstack_setup_with_arg(&h, 0, 0, tally_alloc, tally_free, &t);
        t.refuse = true;
        obstack_blank(&h, 100000);
      },
      testing::ExitedWithCode(1), "^memory exhausted\n$");
  // A size that cannot be represented is refused the same way rather than
  // wrapping round to a small chunk.
  EXPECT_EXIT(
      {
        libtesk::obstack h;
        obstack_init(&h);
        obstack_blank(&h, 100);
        obstack_blank(&h, SIZE_MAX - 50);
      },
      testing::ExitedWithCode(1), "memory exhausted");
  EXPECT_EXIT(
      {
        Tally t;
        t.refuse = true;
        libtesk::obstack h;
        obstack_setup_with_arg(&h, 0, 0, tally_alloc, tally_free, &t);
      },
      testing::ExitedWithCode(1), "memory exhausted");
}
