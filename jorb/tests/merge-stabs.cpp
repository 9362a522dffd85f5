// Stabs merging: one string table for all inputs, header files included
// identically by several inputs given once, the stabs of discarded code
// dropped, offsets translated, and damaged string tables that are never
// read past.
#include "format-support.h"
#include "jorb/merge.h"
#include "test-vectors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Builds small objects in memory, merges their stabs through one shared table, and checks the
// sizes, offsets and bytes that result. Each input is linked in turn and gets its own section
// record, while the table gathers strings and header files across all of them. Discarding and
// offset translation work on that record, so they come after the link. Writing places the entries
// first and the strings last, because writing the strings gives up the table. The output is then
// read back into entries and compared.
const jorb_target *const vectors[] = {&jorb_test::test_little_vec, nullptr};

// N_UNDF heads one file's block: its desc counts the entries that follow and its value is the size
// of the block's strings. N_BINCL and N_EINCL bracket an included header, and N_EXCL stands in for
// one already given.
constexpr int N_UNDF = 0, N_FUN = 0x24, N_STSYM = 0x26, N_SLINE = 0x44, N_SO = 0x64, N_LSYM = 0x80,
              N_BINCL = 0x82, N_EINCL = 0xa2, N_EXCL = 0xc2;

// One entry in decoded form. strx counts from the start of its own block's strings, not from the
// start of the section.
struct Stab {
  std::uint32_t strx;
  int type;
  std::uint16_t desc;
  std::uint32_t value;
};

// Little-endian, to match the test vector: 0x10 becomes 10 00 00 00.
void put32(std::vector<jorb_byte> &out, std::uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(static_cast<jorb_byte>(v >> (8 * i)));
}

// Lays out 12 bytes an entry: strx at 0, type at 4, a zero byte at 5, desc at 6 and value at 8.
// The discard test relies on value being at 8.
std::vector<jorb_byte> stab_bytes(const std::vector<Stab> &stabs) {
  std::vector<jorb_byte> out;
  for (const Stab &s : stabs) {
    put32(out, s.strx);
    out.push_back(static_cast<jorb_byte>(s.type));
    out.push_back(0);
    out.push_back(static_cast<jorb_byte>(s.desc));
    out.push_back(static_cast<jorb_byte>(s.desc >> 8));
    put32(out, s.value);
  }
  return out;
}

// The inverse of stab_bytes; the byte at 5 is not kept.
Stab read_stab(const jorb_byte *p) {
  return {static_cast<std::uint32_t>(jorb_getl32(p)), p[4], static_cast<std::uint16_t>(jorb_getl16(p + 6)),
          static_cast<std::uint32_t>(jorb_getl32(p + 8))};
}

// The string table of one input and the index of each string in it.
struct Strings {
  // Starts with a null, so index 0 is the empty string and an entry with strx 0 has no name.
  std::string bytes = std::string(1, '\0');
  // Returns where the string starts. After the first null, "a.c" gets 1 and the next string gets
  // 5. Repeats are not looked for, so merging them is left to the library.
  std::uint32_t add(const std::string &s) {
    auto at = static_cast<std::uint32_t>(bytes.size());
    bytes += s;
    bytes += '\0';
    return at;
  }
};

// An input with a header entry, a source file, an include of h.h whose
// type is described by TYPE, and a function.
struct Input {
  std::vector<Stab> stabs;
  Strings strings;
};

// For "a.c", "int:t(1,1)" and "main:F(0,1)" the strings start at 1, 5 (h.h), 9 and 20, and the
// table takes 32 bytes. The header's 5 counts the entries after it.
Input with_header(const char *source, const char *type, const char *function) {
  Input in;
  std::uint32_t so = in.strings.add(source);
  std::uint32_t h = in.strings.add("h.h");
  std::uint32_t t = in.strings.add(type);
  std::uint32_t f = in.strings.add(function);
  in.stabs = {{0, N_UNDF, 5, 0}, {so, N_SO, 0, 0}, {h, N_BINCL, 0, 0},
              {t, N_LSYM, 0, 0}, {0, N_EINCL, 0, 0}, {f, N_FUN, 0, 0x10}};
  // Set only after the last add, since it must cover the whole table: a reader adds it to find
  // where the next block's strings begin.
  in.stabs[0].value = static_cast<std::uint32_t>(in.strings.bytes.size());
  return in;
}

// Owns the inputs, the output and the shared table. sinfo_ stays null until an input with usable
// stabs is linked.
class MergeStabs : public ::testing::Test {
 protected:
  void SetUp() override { fmt_test::use_vectors(vectors); }
  void TearDown() override {
    // The string tables go when the strings are written.
    if (sinfo_ != nullptr) _jorb_write_stab_strings(out_, &sinfo_);
    // Inputs are closed after the table is released, because the merged strings belong to a
    // section of one of them.
    for (jorb *j : inputs_) jorb_close(j);
    if (out_ != nullptr) jorb_close_all_done(out_);
  }

  // Opens NAME with its stabs and string sections; STRINGS may be given
  // raw to damage them.
  jorb *open(const char *name, const std::vector<Stab> &stabs, const std::string &strings) {
    std::vector<jorb_byte> s = stab_bytes(stabs);
    std::vector<jorb_byte> str(strings.begin(), strings.end());
    std::vector<jorb_byte> img = jorb_test::build_image(
        false, {{".text", SEC_HAS_CONTENTS | SEC_ALLOC, 0, {0, 0, 0, 0}},
                {".stab", SEC_HAS_CONTENTS | SEC_DEBUGGING, 0, s},
                {".stabstr", SEC_HAS_CONTENTS | SEC_DEBUGGING, 0, str}},
        {});
    jorb *j = fmt_test::recognised(std::string(img.begin(), img.end()), name);
    EXPECT_NE(j, nullptr);
    // Recorded for TearDown to close, and for write to search for the merged string section.
    inputs_.push_back(j);
    return j;
  }
  jorb *open(const char *name, const Input &in) { return open(name, in.stabs, in.strings.bytes); }

  // Call it once for each input, in link order: the first one keeps its header entry and the full
  // text of its includes. The record stays null for a section that is left alone, and false means
  // the stabs were refused.
  bool link(jorb *j, void **secinfo) {
    return _jorb_link_section_stabs(j, &sinfo_, jorb_get_section_by_name(j, ".stab"),
                                    jorb_get_section_by_name(j, ".stabstr"), secinfo);
  }

  // Places the inputs' stabs one after the other in an output, writes them
  // and the strings, and returns the output entries and strings.
  void write(const std::vector<std::pair<jorb *, void **>> &linked, std::vector<Stab> &entries,
             std::string &strings) {
    out_ = fmt_test::memory_output(&jorb_test::test_little_vec, "out");
    ASSERT_NE(out_, nullptr);
    // Sized by what merging and discarding left, not by the raw sizes.
    jorb_size_type total = 0;
    for (const auto &l : linked) total += jorb_get_section_by_name(l.first, ".stab")->_cooked_size;
    asection *ostab = fmt_test::add_section(out_, ".stab", 0, "", SEC_HAS_CONTENTS, total);
    asection *mstr = nullptr;
    // The strings do not leave through the sections made by open, which linking marks as excluded,
    // but through another .stabstr in one of the inputs. A lookup by name could return an excluded
    // one, so the whole list is walked.
    for (jorb *j : inputs_)
      for (asection *s = j->sections; s != nullptr; s = s->next)
        if (std::strcmp(s->name, ".stabstr") == 0 && (s->flags & SEC_EXCLUDE) == 0) mstr = s;
    ASSERT_NE(mstr, nullptr);
    asection *ostr = fmt_test::add_section(out_, ".stabstr", 0, "", SEC_HAS_CONTENTS, mstr->_cooked_size);
    // A fixed place in the file, from which the strings are cut out again below.
    ostr->filepos = 0x400;
    mstr->output_section = ostr;
    mstr->output_offset = 0;

    jorb_vma at = 0;
    for (const auto &[j, secinfo] : linked) {
      asection *stab = jorb_get_section_by_name(j, ".stab");
      stab->output_section = ostab;
      stab->output_offset = at;
      // The writer takes the full raw contents and drops the removed entries itself, so this
      // buffer needs the raw size while the output position moves by the cooked size.
      std::vector<jorb_byte> contents(stab->_raw_size);
      ASSERT_TRUE(jorb_get_section_contents(j, stab, contents.data(), 0, contents.size()));
      ASSERT_TRUE(_jorb_write_section_stabs(out_, &sinfo_, stab, secinfo, contents.data()));
      at += stab->_cooked_size;
    }
    // Last, because writing the entries still needs the table that this call gives up.
    ASSERT_TRUE(_jorb_write_stab_strings(out_, &sinfo_));
    // The entries are read from the output section's own buffer, the strings from the file bytes.
    auto *sd = static_cast<jorb_test::tobj_section_data *>(ostab->used_by_jorb);
    for (jorb_size_type off = 0; off < total; off += STABSIZE) entries.push_back(read_stab(sd->contents + off));
    strings = fmt_test::memory_bytes(out_).substr(0x400, mstr->_cooked_size);
  }

  std::string string_at(const std::string &strings, std::uint32_t index) {
    // An index past the end gives a marker instead of a read. A last string without a null is
    // still ended by c_str.
    return index < strings.size() ? std::string(strings.c_str() + index) : "<beyond>";
  }

  void *sinfo_ = nullptr;
  jorb *out_ = nullptr;
  std::vector<jorb *> inputs_;
};

// The characters of a header's stabs, without the file numbers.
constexpr std::uint32_t sum_of_int_t = 'i' + 'n' + 't' + ':' + 't' + '(' + ',' + '1' + ')';

TEST_F(MergeStabs, HeadersIncludedTwiceAreGivenOnce) {
  void *sa = nullptr, *sb = nullptr;
  jorb *a = open("a.o", with_header("a.c", "int:t(1,1)", "main:F(0,1)"));
  jorb *b = open("b.o", with_header("b.c", "int:t(7,1)", "helper:F(0,1)"));
  ASSERT_TRUE(link(a, &sa));
  ASSERT_TRUE(link(b, &sb));
  asection *astab = jorb_get_section_by_name(a, ".stab");
  asection *bstab = jorb_get_section_by_name(b, ".stab");
  // The first input keeps all six entries, its header entry now serving the whole output.
  EXPECT_EQ(astab->_cooked_size, 6 * STABSIZE);
  // b.o loses its header entry and the header file's own stabs.
  EXPECT_EQ(bstab->_cooked_size, 3 * STABSIZE);
  EXPECT_TRUE(jorb_get_section_by_name(a, ".stabstr")->flags & SEC_EXCLUDE);
  EXPECT_TRUE(jorb_get_section_by_name(b, ".stabstr")->flags & SEC_EXCLUDE);

  // Offsets of b.o's entries in the output section.
  const jorb_vma gone = jorb_vma_all_ones;
  // The source file moves to 0, the include's opening entry stays at 12 as an N_EXCL, and the
  // function follows at 24. The type and the closing entry go.
  const jorb_vma expect[] = {gone, 0, 12, gone, gone, 24};
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(_jorb_stab_section_offset(nullptr, &sinfo_, bstab, &sb, i * STABSIZE), expect[i]) << i;
  // The end of the section is a valid offset too and maps to the new end, 72 to 36.
  EXPECT_EQ(_jorb_stab_section_offset(nullptr, &sinfo_, bstab, &sb, 6 * STABSIZE), 3 * STABSIZE);
  EXPECT_EQ(_jorb_stab_section_offset(nullptr, &sinfo_, astab, &sa, 24), 24u);

  std::vector<Stab> out;
  std::string strings;
  write({{a, &sa}, {b, &sb}}, out, strings);
  ASSERT_EQ(out.size(), 9u);
  // One header for everything: all the strings, all the entries after it.
  EXPECT_EQ(out[0].type, N_UNDF);
  EXPECT_EQ(out[0].value, strings.size());
  // Nine entries less the header itself.
  EXPECT_EQ(out[0].desc, 8);
  std::vector<std::string> texts;
  for (const Stab &s : out) texts.push_back(string_at(strings, s.strx));
  EXPECT_EQ(texts, (std::vector<std::string>{"", "a.c", "h.h", "int:t(1,1)", "", "main:F(0,1)", "b.c", "h.h",
                                             "helper:F(0,1)"}));
  EXPECT_EQ(out[2].type, N_BINCL);
  // The digits after "(" are left out, so (1,1) and (7,1) both sum to 679 and the headers count as
  // the same.
  EXPECT_EQ(out[2].value, sum_of_int_t);
  EXPECT_EQ(out[7].type, N_EXCL);
  EXPECT_EQ(out[7].value, sum_of_int_t);
  EXPECT_EQ(out[8].value, 0x10u);
  // Each string once.
  EXPECT_EQ(strings, std::string("\0a.c\0h.h\0int:t(1,1)\0main:F(0,1)\0b.c\0helper:F(0,1)\0", 50));
}

TEST_F(MergeStabs, HeadersWithOtherContentsAreKept) {
  void *sa = nullptr, *sb = nullptr;
  jorb *a = open("a.o", with_header("a.c", "int:t(1,1)", "f:F(0,1)"));
  jorb *b = open("b.o", with_header("b.c", "int:t(1,2)", "g:F(0,1)"));
  ASSERT_TRUE(link(a, &sa));
  ASSERT_TRUE(link(b, &sb));
  // The second type ends in 2, so its sum is 680 against 679. The include stays whole and only the
  // header entry goes.
  EXPECT_EQ(jorb_get_section_by_name(b, ".stab")->_cooked_size, 5 * STABSIZE);
  std::vector<Stab> out;
  std::string strings;
  write({{a, &sa}, {b, &sb}}, out, strings);
  ASSERT_EQ(out.size(), 11u);
  EXPECT_EQ(out[7].type, N_BINCL);
  EXPECT_NE(out[7].value, out[2].value);
}

TEST_F(MergeStabs, UnusableSectionsAreLeftAlone) {
  void *sa = nullptr;
  Input in = with_header("a.c", "int:t(1,1)", "f:F(0,1)");
  jorb *odd = open("odd.o", in);
  asection *stab = jorb_get_section_by_name(odd, ".stab");
  // 71 bytes do not divide by 12.
  stab->_raw_size -= 1;  // not whole entries
  EXPECT_TRUE(link(odd, &sa));
  EXPECT_EQ(sa, nullptr);
  EXPECT_EQ(sinfo_, nullptr);
  stab->_raw_size += 1;
  stab->output_section = &jorb_abs_section;  // discarded
  EXPECT_TRUE(link(odd, &sa));
  EXPECT_EQ(sa, nullptr);
  // Sections the merging left alone are written as they are.
  stab->output_section = nullptr;
  // With a null record the offset comes back unchanged.
  EXPECT_EQ(_jorb_stab_section_offset(nullptr, &sinfo_, stab, &sa, 36), 36u);
}

TEST_F(MergeStabs, BadStringIndexesAreReported) {
  fmt_test::CollectMessages collect;
  void *secinfo = nullptr;
  // Index 99 lies past the 5 bytes of strings. The entry is the third, at 2 * 12 = 0x18, which is
  // the offset reported.
  jorb *bad = open("bad.o", {{0, N_UNDF, 1, 5}, {1, N_SO, 0, 0}, {99, N_FUN, 0, 0}}, std::string("\0a.c\0", 5));
  EXPECT_FALSE(link(bad, &secinfo));
  EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);
  EXPECT_EQ(fmt_test::messages(), "bad.o(.stab+0x18): Stabs entry has invalid string index.\n");
}

TEST_F(MergeStabs, IncludedStabsBeyondTheTableAreReportedNotRead) {
  fmt_test::CollectMessages collect;
  void *secinfo = nullptr;
  // The bad index is inside an include, whose strings have to be summed to compare headers, so
  // that scan needs the bounds check as well.
  jorb *worse = open("worse.o", {{0, N_UNDF, 1, 5}, {1, N_BINCL, 0, 0}, {500, N_LSYM, 0, 0}, {0, N_EINCL, 0, 0}},
                     std::string("\0h.h\0", 5));
  EXPECT_FALSE(link(worse, &secinfo));
  EXPECT_EQ(fmt_test::messages(), "worse.o(.stab+0x18): Stabs entry has invalid string index.\n");
}

TEST_F(MergeStabs, AnUnterminatedLastStringEndsWithTheTable) {
  void *secinfo = nullptr;
  // The 4-byte table has no final null. Index 2 points into the middle of "abc" and must yield
  // "bc".
  jorb *open_end = open("end.o", {{0, N_UNDF, 1, 4}, {1, N_SO, 0, 0}, {2, N_LSYM, 0, 0}}, std::string("\0abc", 4));
  ASSERT_TRUE(link(open_end, &secinfo));
  std::vector<Stab> out;
  std::string strings;
  write({{open_end, &secinfo}}, out, strings);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(string_at(strings, out[1].strx), "abc");
  EXPECT_EQ(string_at(strings, out[2].strx), "bc");
}

TEST_F(MergeStabs, AnUnclosedIncludeStopsAtTheNextFilesHeader) {
  void *sx = nullptr, *sy = nullptr;
  jorb *x = open("x.o", with_header("x.c", "int:t(1,1)", "f:F(0,1)"));
  ASSERT_TRUE(link(x, &sx));
  // Two files' blocks in one section; the first one's include of h.h has
  // no closing entry.
  std::string first = std::string("\0h.h\0int:t(1,1)\0", 16);
  std::string second = std::string("\0y.c\0", 5);
  // Indexes start again in the second block: its 1 means byte 17 of the section, after the 16
  // bytes the first header declares.
  jorb *y = open("y.o",
                 {{0, N_UNDF, 2, 16}, {1, N_BINCL, 0, 0}, {5, N_LSYM, 0, 0}, {0, N_UNDF, 1, 5}, {1, N_SO, 0, 0}},
                 first + second);
  ASSERT_TRUE(link(y, &sy));
  asection *ystab = jorb_get_section_by_name(y, ".stab");
  // Both header entries and the type go; the include, now an N_EXCL, and y.c stay. Had the scan
  // run on past the second header, y.c would have entered the sum and the include would not have
  // matched.
  EXPECT_EQ(ystab->_cooked_size, 2 * STABSIZE);
  EXPECT_EQ(_jorb_stab_section_offset(nullptr, &sinfo_, ystab, &sy, 1 * STABSIZE), 0u);
  EXPECT_EQ(_jorb_stab_section_offset(nullptr, &sinfo_, ystab, &sy, 4 * STABSIZE), 12u);
  std::vector<Stab> out;
  std::string strings;
  write({{x, &sx}, {y, &sy}}, out, strings);
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out[6].type, N_EXCL);
  EXPECT_EQ(string_at(strings, out[7].strx), "y.c");
}

TEST_F(MergeStabs, StabsOfDiscardedCodeAreDropped) {
  Strings st;
  std::uint32_t f1 = st.add("dead:F(0,1)"), f2 = st.add("live:F(0,1)"), v = st.add("var:S(0,1)");
  // An N_FUN without a name closes a function, so each function spans three entries here: opening,
  // line and close.
  std::vector<Stab> stabs = {{0, N_UNDF, 9, 0},  {f1, N_FUN, 0, 0x100}, {0, N_SLINE, 3, 0},
                             {0, N_FUN, 0, 8},   {f2, N_FUN, 0, 0x200}, {0, N_SLINE, 4, 0},
                             {0, N_FUN, 0, 8},   {v, N_STSYM, 0, 0x300}, {v, N_STSYM, 0, 0x400}};
  stabs[0].value = static_cast<std::uint32_t>(st.bytes.size());
  void *secinfo = nullptr;
  jorb *a = open("a.o", stabs, st.bytes);
  ASSERT_TRUE(link(a, &secinfo));
  asection *stab = jorb_get_section_by_name(a, ".stab");

  // The values at these offsets refer to discarded sections: the first
  // function's and the first variable's.
  struct Cookie {
    std::vector<jorb_vma> asked;
  } cookie;
  auto deleted = [](jorb_vma offset, void *c) -> jorb_boolean {
    static_cast<Cookie *>(c)->asked.push_back(offset);
    // The callback gets the offset of an entry's value field, 8 bytes into it: 20 for entry 1 and
    // 92 for entry 7.
    return offset == 1 * STABSIZE + 8 || offset == 7 * STABSIZE + 8;
  };
  EXPECT_TRUE(_jorb_discard_section_stabs(a, stab, secinfo, deleted, &cookie));
  // Only named functions and static variables are asked about. Line and closing entries share the
  // fate of their function.
  EXPECT_EQ(cookie.asked, (std::vector<jorb_vma>{20, 56, 92, 104}));
  // Nine entries less three for the dead function and one for the variable.
  EXPECT_EQ(stab->_cooked_size, 5 * STABSIZE);
  const jorb_vma gone = jorb_vma_all_ones;
  const jorb_vma expect[] = {0, gone, gone, gone, 12, 24, 36, gone, 48};
  for (int i = 0; i < 9; i++)
    EXPECT_EQ(_jorb_stab_section_offset(nullptr, &sinfo_, stab, &secinfo, i * STABSIZE), expect[i]) << i;
  // Nothing more goes a second time.
  EXPECT_FALSE(_jorb_discard_section_stabs(a, stab, secinfo, deleted, &cookie));
  EXPECT_FALSE(_jorb_discard_section_stabs(a, stab, nullptr, deleted, &cookie));
}

TEST_F(MergeStabs, ManyInputsShareOneTable) {
  // A header included by 2000 inputs is kept once.
  std::vector<std::pair<jorb *, void **>> linked;
  std::vector<void *> infos(2000, nullptr);
  jorb_size_type total = 0;
  for (int i = 0; i < 2000; i++) {
    std::string src = "f" + std::to_string(i) + ".c";
    jorb *j = open("in.o", with_header(src.c_str(), "int:t(1,1)", "main:F(0,1)"));
    ASSERT_TRUE(link(j, &infos[i]));
    total += jorb_get_section_by_name(j, ".stab")->_cooked_size;
  }
  // The first input keeps six entries, each later one three: its source file, the N_EXCL and its
  // function.
  EXPECT_EQ(total, (6 + 1999 * 3) * STABSIZE);
}

}  // namespace

namespace {

TEST_F(MergeStabs, RandomStabsNeverCrashOrReadPast) {
  // A fixed seed makes a failing round repeatable. The low 8 bits are dropped because they repeat
  // quickly in this kind of generator.
  std::uint32_t seed = 777;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  const int types[] = {N_UNDF, N_SO, N_BINCL, N_EINCL, N_LSYM, N_FUN, N_STSYM, N_SLINE};
  fmt_test::CollectMessages collect;
  for (int round = 0; round < 300; round++) {
    std::vector<std::pair<jorb *, void **>> linked;
    // Sized in advance, since linked keeps pointers to these elements.
    std::vector<void *> infos(3, nullptr);
    bool ok = true;
    for (int i = 0; i < 3 && ok; i++) {
      std::string strings(1 + next() % 30, '\0');
      // Parentheses, digits and nulls only, so that the skipping of file numbers is exercised and
      // strings often repeat.
      for (char &c : strings) c = next() % 4 == 0 ? '\0' : static_cast<char>(next() % 2 ? '(' : '0' + next() % 3);
      std::vector<Stab> stabs;
      int n = 1 + next() % 12;
      // Indexes reach one past the table's size, so some inputs are refused.
      for (int k = 0; k < n; k++)
        stabs.push_back({static_cast<std::uint32_t>(next() % (strings.size() + 2)), types[next() % 8], 0,
                         static_cast<std::uint32_t>(next() % 40)});
      // Each file's block starts with its header entry, as written ones do.
      stabs[0].type = N_UNDF;
      jorb *j = open("r.o", stabs, strings);
      ok = link(j, &infos[i]);
      if (!ok) break;
      // Value fields lie at 12k + 8, so this picks entries 0, 3, 6 and so on.
      auto deleted = [](jorb_vma offset, void *) -> jorb_boolean { return offset % 36 == 8; };
      _jorb_discard_section_stabs(j, jorb_get_section_by_name(j, ".stab"), infos[i], deleted, nullptr);
      linked.push_back({j, &infos[i]});
    }
    // A refused input ends the round without writing; the table may exist by then and is released
    // below.
    if (ok && sinfo_ != nullptr) {
      std::vector<Stab> out;
      std::string strings;
      write(linked, out, strings);
      for (const Stab &s : out) EXPECT_LT(s.strx, strings.size() + 1);
      jorb_close_all_done(out_);
      out_ = nullptr;
    }
    if (sinfo_ != nullptr) _jorb_write_stab_strings(nullptr, &sinfo_);
    sinfo_ = nullptr;
    for (jorb *j : inputs_) jorb_close(j);
    // Emptied so that the next round's write does not search closed inputs for the string section.
    inputs_.clear();
  }
  // Failed library assertions would show up among the collected messages. The substr in the
  // failure text would throw on npos, but it is evaluated only when the check fails.
  std::size_t assertion = fmt_test::messages().find("assertion");
  EXPECT_EQ(assertion, std::string::npos) << fmt_test::messages().substr(assertion, 200);
}

}  // namespace
