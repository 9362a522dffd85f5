// Mergeable sections: constants and strings kept once across inputs, tails
// of strings kept inside longer strings, alignment of string starts, the
// sections left alone, offset translation and writing, and damaged string
// sections that never make the link read past them or stop.
#include "format-support.h"
#include "jorb/merge.h"
#include "test-vectors.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

const jorb_target *const vectors[] = {&jorb_test::test_little_vec, nullptr};

constexpr flagword strings_flags = SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_MERGE | SEC_STRINGS;
constexpr flagword constants_flags = SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_MERGE;

class MergeSections : public ::testing::Test {
 protected:
  void SetUp() override { fmt_test::use_vectors(vectors); }
  void TearDown() override {
    _jorb_merge_sections_free(sinfo_);
    for (jorb *j : inputs_) jorb_close(j);
    if (out_ != nullptr) jorb_close_all_done(out_);
  }

  // An input with one section NAME holding BYTES.
  asection *section(const std::string &bytes, unsigned int entsize, unsigned int power,
                    flagword flags = strings_flags, const char *name = ".rodata.str") {
    std::vector<jorb_byte> img = jorb_test::build_image(
        false, {{name, flags, 0, std::vector<jorb_byte>(bytes.begin(), bytes.end())}}, {});
    jorb *j = fmt_test::recognised(std::string(img.begin(), img.end()), "in.o");
    EXPECT_NE(j, nullptr);
    inputs_.push_back(j);
    asection *s = j->sections;
    s->entsize = entsize;
    s->alignment_power = power;
    infos_.push_back(nullptr);
    return s;
  }
  // Registers the sections made so far that are not yet registered.
  bool add(asection *s, std::size_t which) { return _jorb_merge_section(s->owner, &sinfo_, s, &infos_[which]); }
  void merge(void (*hook)(jorb *, asection *) = nullptr) { EXPECT_TRUE(_jorb_merge_sections(nullptr, sinfo_, hook)); }

  jorb_vma at(asection *&s, std::size_t which, jorb_vma offset, jorb_vma addend = 0) {
    return _jorb_merged_section_offset(nullptr, &s, infos_[which], offset, addend);
  }

  // What the sections write, one after the other in one output section.
  std::string written(const std::vector<std::size_t> &which) {
    if (out_ == nullptr) out_ = fmt_test::memory_output(&jorb_test::test_little_vec, "out");
    asection *os = jorb_get_section_by_name(out_, ".out");
    if (os == nullptr) os = fmt_test::add_section(out_, ".out", 0, "", SEC_HAS_CONTENTS, 0x1000);
    os->filepos = 0x100;
    jorb_vma offset = 0;
    for (std::size_t w : which) {
      asection *s = inputs_[w]->sections;
      s->output_section = os;
      s->output_offset = offset;
      EXPECT_TRUE(_jorb_write_merged_section(out_, s, infos_[w]));
      offset += s->_cooked_size;
    }
    std::string bytes = fmt_test::memory_bytes(out_);
    return bytes.size() >= 0x100 + offset ? bytes.substr(0x100, offset) : "<short>";
  }

  void *sinfo_ = nullptr;
  std::vector<void *> infos_;
  std::vector<jorb *> inputs_;
  jorb *out_ = nullptr;
};

TEST_F(MergeSections, StringsAndTheirTailsAreKeptOnce) {
  asection *a = section(std::string("abc\0bc\0", 7), 1, 0);
  asection *b = section(std::string("bc\0abc\0", 7), 1, 0);
  ASSERT_TRUE(add(a, 0));
  ASSERT_TRUE(add(b, 1));
  ASSERT_NE(infos_[0], nullptr);
  merge();
  EXPECT_EQ(a->_cooked_size, 4u);
  EXPECT_EQ(b->_cooked_size, 0u);
  // A section that keeps nothing is excluded: a cooked size of 0 alone would
  // read as "not sized" and give the link its raw size back as padding.
  EXPECT_EQ(a->flags & SEC_EXCLUDE, 0u);
  EXPECT_NE(b->flags & SEC_EXCLUDE, 0u);
  EXPECT_EQ(written({0, 1}), std::string("abc\0", 4));

  struct Case {
    std::size_t which;
    jorb_vma offset;
    jorb_vma result;
  };
  const Case cases[] = {{0, 0, 0}, {0, 2, 2}, {0, 3, 3}, {0, 4, 1}, {0, 5, 2}, {1, 0, 1}, {1, 3, 0}, {1, 4, 1}};
  for (const Case &c : cases) {
    asection *s = inputs_[c.which]->sections;
    EXPECT_EQ(at(s, c.which, c.offset), c.result) << c.which << "+" << c.offset;
    EXPECT_EQ(s, a) << c.which << "+" << c.offset;
  }
}

TEST_F(MergeSections, StringStartsAskForTheirAlignment) {
  // "q" sits at offset 6 of a section aligned to 8 and asks for 2; at
  // offset 0 of another it asks for 8, and that better-aligned copy wins.
  asection *a = section(std::string("xyzzy\0q\0", 8), 1, 3);
  asection *b = section(std::string("q\0", 2), 1, 3);
  ASSERT_TRUE(add(a, 0));
  ASSERT_TRUE(add(b, 1));
  merge();
  EXPECT_EQ(a->_cooked_size, 6u);
  EXPECT_EQ(b->_cooked_size, 2u);
  asection *s = a;
  EXPECT_EQ(at(s, 0, 6), 0u);
  EXPECT_EQ(s, b);
  EXPECT_EQ(written({0, 1}), std::string("xyzzy\0q\0", 8));
}

TEST_F(MergeSections, PaddingBetweenAlignedStringsIsKept) {
  // Strings at 8-byte boundaries of one section aligned to 8.
  asection *a = section(std::string("ab\0\0\0\0\0\0cd\0", 11), 1, 3);
  asection *b = section(std::string("cd\0", 3), 1, 0);
  ASSERT_TRUE(add(a, 0));
  ASSERT_TRUE(add(b, 1));
  merge();
  EXPECT_EQ(written({0}), std::string("ab\0\0\0\0\0\0cd\0", 11));
  asection *s = b;
  EXPECT_EQ(at(s, 1, 1), 9u);
  EXPECT_EQ(s, a);
  // A reference into the padding lands on a terminator.
  s = a;
  jorb_vma pad = at(s, 0, 4);
  std::string out = written({0});
  ASSERT_LT(pad, out.size());
  EXPECT_EQ(out[pad], '\0');
}

TEST_F(MergeSections, WideStringsMergeByWholeEntities) {
  // Two-byte characters: "xab" holds "ab" as its tail.
  asection *a = section(std::string("x\0a\0b\0\0\0", 8), 2, 1);
  asection *b = section(std::string("a\0b\0\0\0", 6), 2, 1);
  ASSERT_TRUE(add(a, 0));
  ASSERT_TRUE(add(b, 1));
  merge();
  EXPECT_EQ(a->_cooked_size, 8u);
  EXPECT_EQ(b->_cooked_size, 0u);
  asection *s = b;
  EXPECT_EQ(at(s, 1, 2), 4u);
  EXPECT_EQ(s, a);
}

TEST_F(MergeSections, ConstantsAreKeptOnce) {
  asection *a = section(std::string("11112222" "1111", 12), 4, 2, constants_flags, ".rodata.cst4");
  asection *b = section(std::string("22223333", 8), 4, 2, constants_flags, ".rodata.cst4");
  ASSERT_TRUE(add(a, 0));
  ASSERT_TRUE(add(b, 1));
  merge();
  EXPECT_EQ(a->_cooked_size, 8u);
  EXPECT_EQ(b->_cooked_size, 4u);
  EXPECT_EQ(written({0, 1}), "111122223333");
  asection *s = a;
  EXPECT_EQ(at(s, 0, 8), 0u);
  EXPECT_EQ(s, a);
  s = b;
  EXPECT_EQ(at(s, 1, 1), 5u);
  EXPECT_EQ(s, a);
  s = b;
  EXPECT_EQ(at(s, 1, 4), 0u);
  EXPECT_EQ(s, b);
}

TEST_F(MergeSections, KindsAreKeptApart) {
  // The same bytes under another name or flags are another kind.
  asection *a = section(std::string("abc\0", 4), 1, 0);
  asection *b = section(std::string("abc\0", 4), 1, 0, strings_flags, ".comment");
  asection *c = section(std::string("abc\0", 4), 4, 0, constants_flags, ".rodata.str");
  for (std::size_t i = 0; i < 3; i++) ASSERT_TRUE(add(inputs_[i]->sections, i));
  merge();
  EXPECT_EQ(a->_cooked_size, 4u);
  EXPECT_EQ(b->_cooked_size, 4u);
  EXPECT_EQ(c->_cooked_size, 4u);
}

TEST_F(MergeSections, SectionsLeftAlone) {
  struct Case {
    const char *what;
    std::string bytes;
    unsigned int entsize, power;
    flagword flags;
  };
  const Case cases[] = {
      {"empty", "", 1, 0, strings_flags},
      {"not mergeable", std::string("a\0", 2), 1, 0, strings_flags & ~SEC_MERGE},
      {"no entity size", std::string("a\0", 2), 0, 0, strings_flags},
      {"relocations", std::string("a\0", 2), 1, 0, strings_flags | SEC_RELOC},
      {"excluded", std::string("a\0", 2), 1, 0, strings_flags | SEC_EXCLUDE},
      {"entity 3 below alignment 4", std::string("abcdef", 6), 3, 2, constants_flags},
      {"strings of 2 below alignment 4 without the strings flag", std::string("abcd", 4), 2, 2, constants_flags},
      {"entity 6 not a multiple of alignment 4", std::string("abcdef", 6), 6, 2, constants_flags},
      {"partial entity", std::string("abcde", 5), 2, 1, constants_flags},
      {"unterminated string", std::string("abc\0def", 7), 1, 0, strings_flags},
      {"unterminated wide string", std::string("a\0\0\0b\0", 6), 2, 1, strings_flags},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    asection *s = section(c.bytes, c.entsize, c.power, c.flags);
    if (c.bytes.empty()) s->_raw_size = 0;
    EXPECT_TRUE(add(s, infos_.size() - 1));
    EXPECT_EQ(infos_.back(), nullptr);
  }
  EXPECT_EQ(sinfo_, nullptr);
  // Merged after all: entity 4 above alignment 2 with strings.
  asection *s = section(std::string("ab\0\0cd\0\0\0\0\0\0", 12), 4, 1);
  EXPECT_TRUE(add(s, infos_.size() - 1));
  EXPECT_NE(infos_.back(), nullptr);
}

TEST_F(MergeSections, ExcludedSectionsGoToTheRemovalHook) {
  asection *a = section(std::string("one\0", 4), 1, 0);
  asection *b = section(std::string("two\0", 4), 1, 0);
  ASSERT_TRUE(add(a, 0));
  ASSERT_TRUE(add(b, 1));
  b->flags |= SEC_EXCLUDE;
  static std::vector<asection *> removed;
  removed.clear();
  merge([](jorb *, asection *s) { removed.push_back(s); });
  EXPECT_EQ(removed, std::vector<asection *>{b});
  EXPECT_EQ(infos_[1], nullptr);
  EXPECT_EQ(a->_cooked_size, 4u);
}

TEST_F(MergeSections, OffsetsAtAndBeyondTheEnd) {
  asection *a = section(std::string("abc\0", 4), 1, 0);
  ASSERT_TRUE(add(a, 0));
  merge();
  fmt_test::CollectMessages collect;
  asection *s = a;
  EXPECT_EQ(at(s, 0, 4), 4u);
  EXPECT_EQ(fmt_test::messages(), "");
  EXPECT_EQ(at(s, 0, 4, 1), 4u);
  EXPECT_EQ(fmt_test::messages(), "in.o: access beyond end of merged section (4 + 1)\n");
  // An addend finds the entity; the offset is what moves.
  asection *t = a;
  EXPECT_EQ(at(t, 0, 0, 2), 0u);
}

TEST_F(MergeSections, ManyStringsWithCommonEndingsMergeQuickly) {
  // 60000 strings that all end alike, and their tails.
  std::string a, b;
  for (int i = 0; i < 60000; i++) {
    a += "message number " + std::to_string(i) + " failed\n";
    a += '\0';
    b += std::to_string(i) + " failed\n";
    b += '\0';
  }
  b += std::string("\n\0", 2);
  asection *sa = section(a, 1, 0);
  asection *sb = section(b, 1, 0);
  // Processor time: a loaded machine does not stretch it.
  const std::clock_t start = std::clock();
  ASSERT_TRUE(add(sa, 0));
  ASSERT_TRUE(add(sb, 1));
  merge();
  const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  EXPECT_LT(seconds, 10.0);
  EXPECT_EQ(sa->_cooked_size, a.size());
  EXPECT_EQ(sb->_cooked_size, 0u);
  asection *s = sb;
  jorb_vma off = at(s, 1, 0);  // "0 failed\n" inside "message number 0 failed\n"
  EXPECT_EQ(s, sa);
  EXPECT_EQ(off, 15u);
}

}  // namespace

namespace {

TEST_F(MergeSections, RandomContentsAndOffsetsNeverAbortOrReadPast) {
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  fmt_test::CollectMessages collect;
  for (int round = 0; round < 300; round++) {
    const unsigned int entsizes[] = {1, 2, 4};
    unsigned int entsize = entsizes[next() % 3];
    unsigned int power = next() % 4;
    bool strings = next() % 4 != 0;
    std::size_t first = inputs_.size();
    int nsec = 1 + next() % 3;
    for (int i = 0; i < nsec; i++) {
      std::string bytes(next() % 40, '\0');
      // Few distinct bytes and many nulls, so that strings repeat.
      for (char &c : bytes) c = next() % 3 == 0 ? '\0' : static_cast<char>('a' + next() % 3);
      asection *s = section(bytes, entsize, power, strings ? strings_flags : constants_flags);
      ASSERT_TRUE(add(s, infos_.size() - 1));
    }
    merge();
    std::vector<std::size_t> merged;
    for (std::size_t w = first; w < inputs_.size(); w++)
      if (infos_[w] != nullptr) merged.push_back(w);
    std::string out = written(merged);
    for (std::size_t w : merged) {
      asection *sec = inputs_[w]->sections;
      std::string in = fmt_test::contents_of(inputs_[w], sec);
      for (jorb_vma off = 0; off <= sec->_raw_size + 1; off++) {
        asection *s = sec;
        jorb_vma addend = next() % 3;
        jorb_vma r = at(s, w, off, addend);
        if (off + addend >= sec->_raw_size) continue;
        // The reference lands on the same byte in the merged output.
        jorb_vma pos = r + addend;
        ASSERT_LT(pos, s->_cooked_size);
        ASSERT_LT(s->output_offset + pos, out.size());
        EXPECT_EQ(out[s->output_offset + pos], in[off + addend]) << "round " << round;
      }
    }
    _jorb_merge_sections_free(sinfo_);
    sinfo_ = nullptr;
  }
  EXPECT_EQ(fmt_test::messages().find("assertion"), std::string::npos) << fmt_test::messages();
}

}  // namespace
