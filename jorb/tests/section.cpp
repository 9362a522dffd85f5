// JorbSections: making and finding them, unique names, sizes and contents.
#include "jorb/libjorb.h"
#include "test-vectors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The fixture gives each JorbSections test a writable output handle, j_, on which sections are
// made, looked up, sized and filled. The handle it is modelled on is needed just for jorb_create
// and is closed at once. The JorbSectionsFromFiles tests do without the fixture: they open handles
// in memory and close them with jorb_close themselves. Making a section touches a list, a count
// and a table of names in the handle, and most tests check that these three still agree.
class JorbSections : public ::testing::Test {
 protected:
  void SetUp() override {
    jorb_test::use_test_vectors();
    jorb *templ = jorb_test::open_memory({});
    j_ = jorb_create("out", templ);
    jorb_close(templ);
    ASSERT_TRUE(jorb_make_writable(j_));
  }
  void TearDown() override { jorb_close_all_done(j_); }
  jorb *j_ = nullptr;
};

}  // namespace

TEST_F(JorbSections, MakeFindAndStandardNames) {
  asection *text = jorb_make_section(j_, ".text");
  ASSERT_NE(text, nullptr);
  // Asking again for a name that exists hands back the section already made, so the count at the
  // end of the test is still 2.
  EXPECT_EQ(jorb_make_section(j_, ".text"), text);
  EXPECT_EQ(jorb_get_section_by_name(j_, ".text"), text);
  EXPECT_EQ(jorb_get_section_by_name(j_, ".data"), nullptr);
  EXPECT_EQ(text->owner, j_);
  EXPECT_EQ(text->index, 0);
  // The section symbol is made when first asked for, once.
  EXPECT_EQ(text->symbol, nullptr);
  asymbol *symbol = jorb_section_symbol(text);
  ASSERT_NE(symbol, nullptr);
  EXPECT_EQ(jorb_section_symbol(text), symbol);
  EXPECT_STREQ(symbol->name, ".text");
  EXPECT_EQ(symbol->flags, SYM_SECTION_SYM);
  EXPECT_EQ(symbol->section, text);
  EXPECT_EQ(symbol->value, 0u);
  EXPECT_EQ(symbol->the_jorb, j_);
  // The pointer leads to the section's own field, not to a copy of it.
  EXPECT_EQ(jorb_section_symbol_ptr_ptr(text), &text->symbol);

  // Cleared first, so that the check two lines down sees what this call did and not an older
  // error.
  jorb_set_error(jorb_error_no_error);
  // A standard name is refused with null but no error is set, so a caller cannot rely on
  // jorb_get_error to explain the null. The old way, below, returns the shared record for the same
  // name.
  EXPECT_EQ(jorb_make_section(j_, "*UND*"), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_no_error);
  EXPECT_EQ(jorb_make_section_old_way(j_, "*UND*"), &jorb_und_section);
  EXPECT_EQ(jorb_make_section_old_way(j_, "*COM*"), &jorb_com_section);
  EXPECT_EQ(jorb_make_section_old_way(j_, ".text"), text);
  asection *data = jorb_make_section_old_way(j_, ".data");
  EXPECT_EQ(data->index, 1);
  // The index counts within the handle, while the id runs on across handles, so it is compared
  // with the id of ".text" and not with a fixed number. The calls in between that made nothing
  // used up no id.
  EXPECT_EQ(data->id, text->id + 1);
  EXPECT_EQ(j_->section_count, 2u);
  EXPECT_EQ(text->next, data);
}

TEST_F(JorbSections, StandardSectionsAreSharedRecords) {
  struct Case {
    asection *s;
    const char *name;
    int id;
    asymbol *sym;
  } cases[] = {{&jorb_com_section, "*COM*", 0, jorb_com_symbol},
               {&jorb_und_section, "*UND*", 1, jorb_und_symbol},
               {&jorb_abs_section, "*ABS*", 2, jorb_abs_symbol},
               {&jorb_ind_section, "*IND*", 3, jorb_ind_symbol}};
  for (const Case &c : cases) {
    EXPECT_STREQ(c.s->name, c.name);
    EXPECT_EQ(c.s->id, c.id);
    // A standard section is its own output section and has no owner, so code that follows either
    // pointer from a section must allow for both.
    EXPECT_EQ(c.s->output_section, c.s);
    EXPECT_EQ(c.s->owner, nullptr);
    EXPECT_EQ(c.s->gc_mark, 1u);
    EXPECT_EQ(jorb_section_symbol(c.s), c.sym);
    EXPECT_EQ(*jorb_section_symbol_ptr_ptr(c.s), c.sym);
    EXPECT_STREQ(c.sym->name, c.name);
    EXPECT_EQ(c.sym->section, c.s);
    EXPECT_EQ(c.sym->flags, SYM_SECTION_SYM);
  }
  EXPECT_EQ(jorb_com_section.flags, SEC_IS_COMMON);
  EXPECT_EQ(jorb_und_section.flags, 0u);
}

TEST_F(JorbSections, AnywayMakesASecondSectionThatLookupDoesNotFind) {
  asection *a = jorb_make_section_anyway(j_, ".text");
  asection *b = jorb_make_section_anyway(j_, ".text");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // Lookup by name keeps returning the first section; the second is reached through the pointer
  // returned here or by walking the list.
  EXPECT_EQ(jorb_get_section_by_name(j_, ".text"), a);
  EXPECT_EQ(j_->section_count, 2u);
  EXPECT_EQ(b->index, 1);
}

// The table of names starts with a few buckets and grows: past many
// growths every name still finds the first section made under it, a second
// one of a name stays out of its way, and the sections keep the order and
// indices they were made in.
TEST_F(JorbSections, ManySectionsKeepTheirOrderAndNames) {
  constexpr std::size_t count = 3000;
  std::vector<std::string> names;
  // 7919 and 3000 share no factor, so the suffixes are 0 to 2999, once each, in scrambled order:
  // 0, 1919, 838 and so on. All names are built before the first c_str() is handed out, because
  // growing the vector later could move the strings.
  for (std::size_t i = 0; i < count; i++) names.push_back(".text." + std::to_string((i * 7919) % count));
  std::vector<asection *> first, in_order;
  for (std::size_t i = 0; i < count; i++) {
    first.push_back(jorb_make_section(j_, names[i].c_str()));
    ASSERT_NE(first.back(), nullptr) << i;
    in_order.push_back(first.back());
    // One name in ten gets a second section, so 300 are added and the handle ends with 3300.
    if (i % 10 == 0) {
      in_order.push_back(jorb_make_section_anyway(j_, names[i].c_str()));
      ASSERT_NE(in_order.back(), nullptr) << i;
    }
  }
  for (std::size_t i = 0; i < count; i++) {
    EXPECT_EQ(jorb_get_section_by_name(j_, names[i].c_str()), first[i]) << i;
    // This must find the section and not add one, or the count checked after the loop would be too
    // high.
    EXPECT_EQ(jorb_make_section(j_, names[i].c_str()), first[i]) << i;
  }
  // One past the highest suffix used.
  EXPECT_EQ(jorb_get_section_by_name(j_, ".text.3000"), nullptr);
  ASSERT_EQ(j_->section_count, in_order.size());
  std::size_t k = 0;
  for (asection *s = j_->sections; s != nullptr; s = s->next, k++) {
    // Stops the test before in_order is read past its end if the list is too long; the check after
    // the loop catches a list that is too short.
    ASSERT_LT(k, in_order.size());
    EXPECT_EQ(s, in_order[k]) << k;
    EXPECT_EQ(s->index, static_cast<int>(k));
  }
  EXPECT_EQ(k, in_order.size());
}

TEST_F(JorbSections, UniqueNames) {
  jorb_make_section(j_, ".text");
  jorb_make_section(j_, ".text.1");
  // The counter is both input and output. The search starts at 1, finds ".text.1" taken, settles
  // on ".text.2" and leaves 3, the next number to try.
  int count = 1;
  char *name = jorb_get_unique_section_name(j_, ".text", &count);
  EXPECT_STREQ(name, ".text.2");
  EXPECT_EQ(count, 3);
  // The name belongs to the caller, who releases it with free.
  std::free(name);
  // Without a counter the search starts at 1. A suffix is added even though no section is called
  // ".data" here.
  name = jorb_get_unique_section_name(j_, ".data", nullptr);
  EXPECT_STREQ(name, ".data.1");
  std::free(name);
}

TEST_F(JorbSections, NoSectionsOnceOutputHasBegun) {
  asection *s = jorb_make_section(j_, ".data");
  s->flags = SEC_HAS_CONTENTS;
  ASSERT_TRUE(jorb_set_section_size(j_, s, 8));
  // Writing just the last 4 of the 8 bytes is enough to begin output. From then on the set of
  // sections and their sizes are fixed.
  ASSERT_TRUE(jorb_set_section_contents(j_, s, "abcd", 4, 4));
  jorb_set_error(jorb_error_no_error);
  EXPECT_EQ(jorb_make_section(j_, ".bss"), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_operation);
  EXPECT_EQ(jorb_make_section_anyway(j_, ".bss"), nullptr);
  EXPECT_EQ(jorb_make_section_old_way(j_, ".bss"), nullptr);
  EXPECT_FALSE(jorb_set_section_size(j_, s, 16));
  // A refused resize leaves the old size in place.
  EXPECT_EQ(s->_raw_size, 8u);
}

TEST_F(JorbSections, SetContentsChecksItsRange) {
  asection *s = jorb_make_section(j_, ".data");
  ASSERT_TRUE(jorb_set_section_size(j_, s, 8));
  jorb_set_error(jorb_error_no_error);
  // The size is set and the range is good, so the missing SEC_HAS_CONTENTS flag is what stops this
  // write.
  EXPECT_FALSE(jorb_set_section_contents(j_, s, "abcd", 0, 4));
  EXPECT_EQ(jorb_get_error(), jorb_error_no_contents);
  s->flags = SEC_HAS_CONTENTS;
  // The section holds 8 bytes. Offset 6 with 4 bytes would end at 10 and fails; an empty write at
  // 8, the very end, is allowed, but at 9 it is not. In the last case offset plus count wraps
  // round to 3, which would pass a check that simply compared the sum with the size.
  struct Case {
    file_ptr offset;
    jorb_size_type count;
    bool ok;
  } cases[] = {{6, 4, false}, {0, 8, true}, {8, 0, true}, {9, 0, false},
               {-1, 1, false}, {4, jorb_vma_all_ones, false}};
  std::vector<jorb_byte> buf(8, 'x');
  for (const Case &c : cases) {
    jorb_set_error(jorb_error_no_error);
    EXPECT_EQ(jorb_set_section_contents(j_, s, buf.data(), c.offset, c.count), c.ok) << c.offset;
    if (!c.ok) EXPECT_EQ(jorb_get_error(), jorb_error_bad_value) << c.offset;
  }
  // A reading handle cannot be written.
  j_->direction = read_direction;
  EXPECT_FALSE(jorb_set_section_contents(j_, s, buf.data(), 0, 1));
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_operation);
  // Put back so that TearDown closes the handle as the output it was set up to be.
  j_->direction = write_direction;
}

TEST_F(JorbSections, ReadingContents) {
  asection *s = jorb_make_section(j_, ".bss");
  ASSERT_TRUE(jorb_set_section_size(j_, s, 8));
  // Filled with nines so that zeros afterwards can only have come from the call.
  jorb_byte buf[4] = {9, 9, 9, 9};
  // No contents in the file: zeros.
  ASSERT_TRUE(jorb_get_section_contents(j_, s, buf, 0, 4));
  EXPECT_EQ(std::memcmp(buf, "\0\0\0\0", 4), 0);
  jorb_set_error(jorb_error_no_error);
  // 6 + 4 is past the size of 8; the range is checked even where there is nothing in the file to
  // read.
  EXPECT_FALSE(jorb_get_section_contents(j_, s, buf, 6, 4));
  EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);

  // Contents held in memory.
  asection *m = jorb_make_section(j_, ".mem");
  ASSERT_TRUE(jorb_set_section_size(j_, m, 4));
  jorb_byte held[4] = {1, 2, 3, 4};
  // The section points straight at the local array, so the array has to outlive the reads below.
  m->contents = held;
  m->flags = SEC_HAS_CONTENTS | SEC_IN_MEMORY;
  ASSERT_TRUE(jorb_get_section_contents(j_, m, buf, 1, 3));
  EXPECT_EQ(std::memcmp(buf, "\x02\x03\x04", 3), 0);

  // A constructor table reads as zeros whatever it holds.
  m->flags |= SEC_CONSTRUCTOR;
  // The buffer still holds 2, 3, 4 from the read before, so the zeros are written by this call.
  // The constructor flag takes precedence over contents in memory.
  ASSERT_TRUE(jorb_get_section_contents(j_, m, buf, 0, 4));
  EXPECT_EQ(std::memcmp(buf, "\0\0\0\0", 4), 0);
}

TEST(JorbSectionsFromFiles, GenericContentsReadTheFile) {
  jorb_test::use_test_vectors();
  std::vector<jorb_test::Section> secs = {{".text", SEC_HAS_CONTENTS | SEC_CODE, 0x10, {1, 2, 3, 4, 5}},
                                          {".data", SEC_HAS_CONTENTS | SEC_DATA, 0x20, {6, 7}}};
  jorb *j = jorb_test::open_memory(jorb_test::build_image(false, secs, {}));
  ASSERT_TRUE(jorb_check_format(j, jorb_object));
  asection *data = jorb_get_section_by_name(j, ".data");
  ASSERT_NE(data, nullptr);
  jorb_byte buf[5];
  ASSERT_TRUE(jorb_get_section_contents(j, data, buf, 0, 2));
  EXPECT_EQ(buf[0], 6);
  EXPECT_EQ(buf[1], 7);
  // An empty read at the very end is in range.
  EXPECT_TRUE(jorb_get_section_contents(j, data, buf, 2, 0));
  jorb_set_error(jorb_error_no_error);
  // Called directly, the generic reader refuses bytes 1 to 3 of a 2-byte section with
  // invalid_operation, where jorb_get_section_contents reports bad_value for a range past the end.
  EXPECT_FALSE(_jorb_generic_get_section_contents(j, data, buf, 1, 2));
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_operation);

  std::vector<std::string> names;
  // The callback captures nothing, so that it converts to a plain function pointer; the vector
  // travels through the void pointer instead.
  jorb_map_over_sections(
      j, [](jorb *, asection *s, void *v) { static_cast<std::vector<std::string> *>(v)->push_back(s->name); },
      &names);
  EXPECT_EQ(names, (std::vector<std::string>{".text", ".data"}));
  jorb_close(j);
}

TEST(JorbSectionsFromFiles, MapOverSectionsChecksTheCount) {
  jorb_test::use_test_vectors();
  jorb *j = jorb_test::open_memory({});
  jorb_make_section(j, ".a");
  // The list holds one section but the count claims two. The walk ends the process on such a
  // mismatch, so it runs in a child process under EXPECT_EXIT, and the true count is restored
  // before the close.
  j->section_count = 2;
  EXPECT_EXIT(jorb_map_over_sections(j, [](jorb *, asection *, void *) {}, nullptr),
              ::testing::ExitedWithCode(1), "internal error");
  j->section_count = 1;
  jorb_close(j);
}

TEST(JorbSectionsFromFiles, StripFromOutputExcludesAnEmptiedOutputSection) {
  jorb_test::use_test_vectors();
  jorb *out = jorb_test::open_memory({});
  jorb *in1 = jorb_test::open_memory({});
  jorb *in2 = jorb_test::open_memory({});
  asection *os = jorb_make_section(out, ".text");
  asection *a = jorb_make_section(in1, ".text");
  asection *b = jorb_make_section(in2, ".text");
  a->output_section = os;
  b->output_section = os;
  jorb_link_info info{};
  info.input_jorbs = in1;
  // The inputs form a chain from info.input_jorbs through link_next. Both must be on it for the
  // search to see that the second input still feeds the output section.
  in1->link_next = in2;

  _jorb_strip_section_from_output(&info, a);
  EXPECT_TRUE(a->flags & SEC_EXCLUDE);
  // The section b still goes to this output section, so it stays until b is stripped too.
  EXPECT_FALSE(os->flags & SEC_EXCLUDE);
  _jorb_strip_section_from_output(&info, b);
  EXPECT_TRUE(os->flags & SEC_EXCLUDE);
  jorb_close(out);
  jorb_close(in1);
  jorb_close(in2);
}

// A handle's table of sections tells the names it holds from those it
// lacks, with a few sections and with many (its word of name bits full).
TEST(JorbSectionsFromFiles, LookupsFindOnlyTheSectionsMade) {
  jorb_test::use_test_vectors();
  for (int count : {3, 200}) {
    SCOPED_TRACE(count);
    jorb *j = jorb_test::open_memory({});
    // A section keeps the name it is given.
    std::vector<std::string> names;
    for (int i = 0; i < count; i++) names.push_back(".s" + std::to_string(i));
    std::vector<asection *> made;
    for (const std::string &name : names) made.push_back(jorb_make_section(j, name.c_str()));
    for (int i = 0; i < count; i++)
      ASSERT_EQ(jorb_get_section_by_name(j, (".s" + std::to_string(i)).c_str()), made[i]) << i;
    // The last name, ".s", is the beginning of each name made, and must not match any of them.
    for (const char *absent : {".eh_frame", ".stab", ".stabstr", ".gnu.warning", ".pdr", ".s"})
      EXPECT_EQ(jorb_get_section_by_name(j, absent), nullptr) << absent;
    for (int i = 0; i < 1000; i++)
      ASSERT_EQ(jorb_get_section_by_name(j, (".t" + std::to_string(i)).c_str()), nullptr) << i;
    jorb_close(j);
  }
}

TEST(JorbSectionsFromFiles, ListClearEmptiesListAndTable) {
  jorb_test::use_test_vectors();
  jorb *j = jorb_test::open_memory({});
  jorb_make_section(j, ".a");
  jorb_make_section(j, ".b");
  // List, count and table have to be emptied together. Were ".a" left in the table, making it
  // again would return the old section instead of a new one with index 0.
  jorb_section_list_clear(j);
  EXPECT_EQ(j->sections, nullptr);
  EXPECT_EQ(j->section_count, 0u);
  EXPECT_EQ(jorb_get_section_by_name(j, ".a"), nullptr);
  asection *again = jorb_make_section(j, ".a");
  EXPECT_EQ(again->index, 0);
  EXPECT_EQ(j->sections, again);
  jorb_close(j);
}
