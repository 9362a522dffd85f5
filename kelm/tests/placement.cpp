// Placing input sections into output sections: which are discarded, the
// flags carried over, types, alignments and blocks, and the default memory
// region of a section.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "kelm/tests/support/support.h"

namespace {

// Calls the linker's placement functions directly, without a script or real object files, and
// inspects the sections that result. A test makes bare input sections with input(), sends them
// through lang_place_input_section(), mostly by way of place(), and then reads the flags,
// alignment and statement list of the output section. The linker's state is global, so SetUp()
// resets it before opening the test output and TearDown() closes that output again. Inputs live in
// the fixture and stay valid until the test ends.
class Placement : public ::testing::Test {
 protected:
  void SetUp() override {
    kelm_test::reset_linker();
    kelm_test::open_test_output();
  }
  void TearDown() override { kelm_test::close_test_output(); }

  // Returns a pointer into inputs_ that the linker structures go on holding. The name is stored as
  // a pointer, not copied, so it must outlive the section; the callers pass literals.
  asection *input(const char *name, flagword flags, unsigned int power = 0, unsigned int entsize = 0) {
    inputs_.emplace_back();
    asection *s = &inputs_.back();
    s->name = name;
    s->flags = flags;
    s->alignment_power = power;
    s->entsize = entsize;
    return s;
  }

  // Using a name again adds to the same output section, which lets a test place inputs in several
  // rounds.
  lang_output_section *place(const char *output, std::vector<asection *> sections) {
    lang_output_section *os = lang_get_output_section(output);
    for (asection *s : sections) lang_place_input_section(&os->children, s, os, &file_);
    return os;
  }

  // Counts input-section statements only; the comparison adds 1 or 0 for each list entry, so other
  // kinds are passed over.
  std::size_t placed(lang_output_section *os) {
    std::size_t n = 0;
    for (lang_statement *s = os->children.head; s != nullptr; s = s->next) n += s->kind == stmt_input_section;
    return n;
  }

  // A deque keeps its elements in place as it grows at the end. A vector would move them and leave
  // earlier pointers from input() dangling.
  std::deque<asection> inputs_;
  lang_input_file file_{};
};

// The two differ in more than SEC_CODE: data lacks SEC_READONLY and so counts as writable.
constexpr flagword code = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_READONLY | SEC_CODE;
constexpr flagword data = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_DATA;

TEST_F(Placement, FlagsCarriedOver) {
  lang_output_section *text = place(".text", {input(".text", code | SEC_NEVER_LOAD | SEC_LINK_ONCE)});
  // The mask includes the two extra flags, so equality with code proves that both were dropped and
  // nothing in code was lost.
  EXPECT_EQ(text->section->flags & (code | SEC_NEVER_LOAD | SEC_LINK_ONCE), code);
  // A writable input makes the output writable; read-only is not carried
  // back once lost.
  place(".text", {input(".data", data), input(".rodata", SEC_ALLOC | SEC_READONLY)});
  EXPECT_EQ(text->section->flags & SEC_READONLY, 0u);
  // One input from the first round and two from the second.
  EXPECT_EQ(placed(text), 3u);
  // Thread-local data loads in a final link.
  lang_output_section *tdata = place(".tdata", {input(".tdata", SEC_ALLOC | SEC_THREAD_LOCAL | SEC_HAS_CONTENTS)});
  // The input has no SEC_LOAD, so the flag was added during placement.
  EXPECT_NE(tdata->section->flags & SEC_LOAD, 0u);
}

TEST_F(Placement, MergeNeedsEqualEntries) {
  lang_output_section *str = place(".rodata.str", {input("a", SEC_ALLOC | SEC_MERGE | SEC_STRINGS, 0, 1),
                                                    input("b", SEC_ALLOC | SEC_MERGE | SEC_STRINGS, 0, 1)});
  EXPECT_EQ(str->section->flags & (SEC_MERGE | SEC_STRINGS), SEC_MERGE | SEC_STRINGS);
  EXPECT_EQ(str->section->entsize, 1u);
  lang_output_section *mixed =
      place(".rodata.cst", {input("c", SEC_ALLOC | SEC_MERGE, 0, 4), input("d", SEC_ALLOC | SEC_MERGE, 0, 8)});
  // Entry sizes 4 and 8 cannot share one merged section, so the output loses its merge flags while
  // both inputs are still placed.
  EXPECT_EQ(mixed->section->flags & (SEC_MERGE | SEC_STRINGS), 0u);
}

// SEC_EXCLUDE drops a section in a final link, but in a relocatable one the code section survives
// and the debugging section goes. /DISCARD/ and strip_debugger drop sections that carry no
// SEC_EXCLUDE.
TEST_F(Placement, Discarding) {
  struct Case {
    flagword flags;
    bool relocatable;
    jorb_link_strip strip;
    const char *output;
    bool kept;
  } cases[] = {
      {SEC_EXCLUDE | SEC_DEBUGGING, true, strip_none, ".debug", false},
      {SEC_EXCLUDE | code, true, strip_none, ".text", true},
      {SEC_EXCLUDE | code, false, strip_none, ".text", false},
      {data, false, strip_none, "/DISCARD/", false},
      {SEC_DEBUGGING, false, strip_debugger, ".debug", false},
      {SEC_DEBUGGING, false, strip_none, ".debug", true},
  };
  for (const Case &c : cases) {
    // link_info is global, so both fields are set on every pass; otherwise a case would inherit
    // them from the one before.
    link_info.relocateable = c.relocatable;
    link_info.strip = c.strip;
    asection *s = input("x", c.flags);
    lang_output_section *os = lang_get_output_section(c.output);
    lang_place_input_section(&os->children, s, os, &file_);
    // A discarded section is recognised by its output section being the absolute section, not by a
    // null pointer.
    EXPECT_EQ(s->output_section != &jorb_abs_section, c.kept) << c.output << " " << c.flags;
    EXPECT_NE(s->output_section, nullptr);
  }
}

TEST_F(Placement, TypesAlignmentAndBlocks) {
  // The current list is saved and put back around lang_begin_output_section(), so that later
  // statements do not depend on where that call leaves it.
  lang_statement_list *saved = current_statement_list;
  lang_output_section *nl =
      lang_begin_output_section(".noload", nullptr, noload_section, 0, exp_new_integer(16), nullptr, nullptr);
  current_statement_list = saved;
  lang_place_input_section(&nl->children, input("a", data, 4), nl, &file_);
  lang_place_input_section(&nl->children, input("b", data | SEC_BLOCK, 6), nl, &file_);
  // ALIGN(16) wins over the inputs' 2**4 and 2**6.
  EXPECT_EQ(nl->section->alignment_power, 4u);
  // Both inputs carry SEC_LOAD; the section type overrides them.
  EXPECT_EQ(nl->section->flags & SEC_LOAD, 0u);
  EXPECT_NE(nl->section->flags & SEC_NEVER_LOAD, 0u);
  // Only input b has SEC_BLOCK. The value is 128, not b's own alignment of 2**6 = 64.
  EXPECT_EQ(nl->block_value, 128);
  lang_output_section *ov = lang_get_output_section(".info");
  // The type is set before the input is placed, because placement is where it affects the flags.
  ov->sectype = info_section;
  lang_place_input_section(&ov->children, input("c", data), ov, &file_);
  EXPECT_EQ(ov->section->flags & SEC_ALLOC, 0u);
  // A section already placed stays where it is.
  asection *once = input("d", data);
  lang_output_section *first = place(".first", {once});
  place(".second", {once});
  EXPECT_EQ(once->output_section, first->section);
}

TEST_F(Placement, DefaultRegions) {
  lang_region *rom = lang_find_region("rom");
  // The last argument chooses the side: false puts the letters among the flags a region accepts,
  // true among those it rejects, as the final two checks show.
  lang_set_region_flags(rom, "rx", false);
  lang_region *ram = lang_find_region("ram");
  lang_set_region_flags(ram, "w", false);
  lang_region *never = lang_find_region("never");
  lang_set_region_flags(never, "x", true);
  EXPECT_EQ(lang_default_region(input(".text", code)), rom);
  // Only ALLOC: a writable section, so DATA joins its flags.
  EXPECT_EQ(lang_default_region(input(".bss", SEC_ALLOC)), ram);
  EXPECT_EQ(lang_default_region(input(".data", data)), ram);
  // Without SEC_ALLOC the section takes no memory at run time, and none of the three named regions
  // is chosen.
  EXPECT_STREQ(lang_default_region(input(".comment", SEC_HAS_CONTENTS))->name, "*default*");
  EXPECT_EQ(never->flags, 0u);
  EXPECT_EQ(never->not_flags, SEC_CODE);
}

}  // namespace
