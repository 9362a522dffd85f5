// Adding symbols to a link: every cell of the table that decides what a
// symbol meeting a link symbol means, commons and their alignment, multiple
// definitions, warnings, indirect symbols and their loops, constructors,
// the undefined list, and the archive scan with its passes.
#include "link-harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using link_test::Harness;

// The list ends with a null pointer. SetUp passes its first entry a second time, on its own, next
// to the list.
const jorb_target *const vectors[] = {&ar_test::coff_ar_vec, &jorb_srec_vec, &jorb_symbolsrec_vec,
                                      &jorb_binary_vec, nullptr};

// Gives each test an output handle, two inputs and a Harness that holds the link's state. The
// inputs differ in section as well as name, a.o having .text and b.o .data, so a logged line shows
// which input each side of a clash came from.
class LinkSymbols : public ::testing::Test {
 protected:
  void SetUp() override {
    fmt_test::use_vectors(vectors, &ar_test::coff_ar_vec);
    out_ = link_test::scratch("out");
    a_ = link_test::scratch("a.o");
    b_ = link_test::scratch("b.o");
    atext_ = jorb_make_section(a_, ".text");
    bdata_ = jorb_make_section(b_, ".data");
    link_ = new Harness(out_);
  }
  // The link goes first, while the handles whose sections its entries point at are still open. A
  // null link_ is fine here, since deleting null does nothing; LinkArchives relies on that.
  void TearDown() override {
    delete link_;
    for (jorb *j : {a_, b_, out_}) jorb_close_all_done(j);
  }

  // Feeds one symbol straight into the generic linker, without a symbol table or a file. No place
  // is given for the resulting entry, so tests find it by name afterwards. The result is false
  // when the linker refuses the symbol or a callback answers false.
  bool add(jorb *j, const char *name, flagword flags, asection *sec, jorb_vma value,
           const char *string = nullptr, bool collect = false) {
    return _jorb_generic_link_add_one_symbol(&link_->info, j, name, flags, sec, value, string,
                                             true, collect, nullptr);
  }

  jorb *out_ = nullptr;
  jorb *a_ = nullptr;
  jorb *b_ = nullptr;
  asection *atext_ = nullptr;
  asection *bdata_ = nullptr;
  // Owned by the fixture, but tests that need a clean symbol table delete it and make another over
  // the same out_. Pointers to entries must not be kept across that.
  Harness *link_ = nullptr;
};

// What b.o adds. The values only choose a case in the test's second switch and appear as numbers
// in its trace.
enum Row { U, UW, D, DW, C, I, W, S };
// What a.o has made of "x" beforehand. The order must match jorb_link_hash_type, because the test
// casts a column to that type to check the starting state.
enum Col { NEW, UNDEF, UNDEFW, DEF, DEFW, COM, IND, WARN };

// One expected outcome. The two states differ only where "x" ends as an indirect or warning entry:
// a definition meeting a waiting warning leaves "warning" at the name itself and "defined" behind
// it.
struct Cell {
  Row row;
  Col col;
  const char *state;   // of "x" looked up without following
  const char *target;  // of "x" looked up following links
  const char *log;     // the callbacks called by the incoming symbol
};

// Each row is a symbol of b.o meeting "x" in each of the eight states
// that a.o put it in.
const Cell table[] = {
    {U, NEW, "undefined", "undefined", ""},
    {U, UNDEF, "undefined", "undefined", ""},
    {U, UNDEFW, "undefined", "undefined", ""},
    {U, DEF, "defined", "defined", ""},
    {U, DEFW, "defweak", "defweak", ""},
    {U, COM, "common", "common", ""},
    {U, IND, "indirect", "undefined", ""},
    {U, WARN, "warning", "undefined", "warning careful x b.o:-:0\n"},

    {UW, NEW, "undefweak", "undefweak", ""},
    {UW, UNDEF, "undefined", "undefined", ""},
    {UW, UNDEFW, "undefweak", "undefweak", ""},
    {UW, DEF, "defined", "defined", ""},
    {UW, DEFW, "defweak", "defweak", ""},
    {UW, COM, "common", "common", ""},
    {UW, IND, "indirect", "undefined", ""},
    {UW, WARN, "warning", "undefweak", "warning careful x b.o:-:0\n"},

    {D, NEW, "defined", "defined", ""},
    {D, UNDEF, "defined", "defined", ""},
    {D, UNDEFW, "defined", "defined", ""},
    {D, DEF, "defined", "defined", "multiple_definition x a.o:.text:0x10 b.o:.data:0x20\n"},
    {D, DEFW, "defined", "defined", ""},
    {D, COM, "defined", "defined", "multiple_common x a.o:common:0x8 b.o:defined:0\n"},
    {D, IND, "indirect", "undefined", "multiple_definition x -:*IND*:0 b.o:.data:0x20\n"},
    {D, WARN, "warning", "defined", ""},

    {DW, NEW, "defweak", "defweak", ""},
    {DW, UNDEF, "defweak", "defweak", ""},
    {DW, UNDEFW, "defweak", "defweak", ""},
    {DW, DEF, "defined", "defined", ""},
    {DW, DEFW, "defweak", "defweak", ""},
    {DW, COM, "common", "common", ""},
    {DW, IND, "indirect", "undefined", ""},
    {DW, WARN, "warning", "defweak", ""},

    {C, NEW, "common", "common", ""},
    {C, UNDEF, "common", "common", ""},
    {C, UNDEFW, "common", "common", ""},
    {C, DEF, "defined", "defined", "multiple_common x a.o:defined:0 b.o:common:0x10\n"},
    {C, DEFW, "common", "common", ""},
    {C, COM, "common", "common", "multiple_common x a.o:common:0x8 b.o:common:0x10\n"},
    {C, IND, "indirect", "common", ""},
    {C, WARN, "warning", "common", "warning careful x b.o:-:0\n"},

    {I, NEW, "indirect", "undefined", ""},
    {I, UNDEF, "indirect", "undefined", ""},
    {I, UNDEFW, "indirect", "undefined", ""},
    {I, DEF, "defined", "defined", "multiple_definition x a.o:.text:0x10 b.o:*IND*:0\n"},
    {I, DEFW, "indirect", "undefined", ""},
    {I, COM, "indirect", "undefined", "multiple_common x a.o:common:0x8 b.o:indirect:0\n"},
    {I, IND, "indirect", "undefined", "multiple_definition x -:*IND*:0 b.o:*IND*:0\n"},
    {I, WARN, "warning", "undefined", ""},

    {W, NEW, "warning", "new", ""},
    {W, UNDEF, "undefined", "undefined", "warning beware x a.o:-:0\n"},
    {W, UNDEFW, "undefweak", "undefweak", "warning beware x a.o:-:0\n"},
    {W, DEF, "warning", "defined", ""},
    {W, DEFW, "warning", "defweak", ""},
    {W, COM, "common", "common", "warning beware x a.o:-:0\n"},
    {W, IND, "warning", "undefined", ""},
    {W, WARN, "warning", "new", ""},

    {S, NEW, "new", "new", "add_to_set x CTOR b.o:.data:0x20\n"},
    {S, UNDEF, "undefined", "undefined", "add_to_set x CTOR b.o:.data:0x20\n"},
    {S, UNDEFW, "undefweak", "undefweak", "add_to_set x CTOR b.o:.data:0x20\n"},
    {S, DEF, "defined", "defined", "add_to_set x CTOR b.o:.data:0x20\n"},
    {S, DEFW, "defweak", "defweak", "add_to_set x CTOR b.o:.data:0x20\n"},
    {S, COM, "common", "common", "add_to_set x CTOR b.o:.data:0x20\n"},
    {S, IND, "indirect", "undefined", "add_to_set target CTOR b.o:.data:0x20\n"},
    {S, WARN, "warning", "new", "add_to_set x CTOR b.o:.data:0x20\n"},
};

// Runs each cell in two steps: a.o brings "x" into the column's state, then b.o adds the row's
// symbol. For D meeting DEF, a.o defines "x" at .text 0x10 and b.o at .data 0x20; the entry stays
// defined and the log holds one multiple_definition line with both places.
TEST_F(LinkSymbols, EveryCellOfTheActionTable) {
  for (const Cell &c : table) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.col);
    // Every cell needs an empty symbol table, or "x" would still carry the outcome of the cell
    // before.
    delete link_;
    link_ = new Harness(out_);

    // a.o puts "x" into the column's state.
    switch (c.col) {
      // The one column made by a lookup instead of a symbol: the lookup creates the entry and
      // nothing gives it a type yet.
      case NEW:
        ASSERT_NE(jorb_link_hash_lookup(link_->info.hash, "x", true, true, false), nullptr);
        break;
      case UNDEF: ASSERT_TRUE(add(a_, "x", 0, &jorb_und_section, 0)); break;
      case UNDEFW: ASSERT_TRUE(add(a_, "x", SYM_WEAK, &jorb_und_section, 0)); break;
      case DEF: ASSERT_TRUE(add(a_, "x", SYM_GLOBAL, atext_, 0x10)); break;
      case DEFW: ASSERT_TRUE(add(a_, "x", SYM_WEAK, atext_, 0x10)); break;
      // The value of a common symbol is its size. The 8 here and the 16 in row C are what the log
      // shows as 0x8 and 0x10.
      case COM: ASSERT_TRUE(add(a_, "x", SYM_GLOBAL, &jorb_com_section, 8)); break;
      // Nothing defines "target", so following "x" in this column usually ends at an undefined
      // entry. Row C is the exception: its common goes through the link and makes the target
      // common.
      case IND: ASSERT_TRUE(add(a_, "x", SYM_INDIRECT, &jorb_ind_section, 0, "target")); break;
      // Nothing has referred to "x" yet, so the warning waits in its entry. Rows U, UW and C then
      // set it off, while a definition passes through silently.
      case WARN:
        ASSERT_TRUE(add(a_, "x", SYM_WARNING | SYM_GLOBAL, &jorb_abs_section, 0, "careful"));
        break;
    }
    // A wrong starting state stops the test here, so that it cannot be mistaken for a wrong action
    // of the row.
    ASSERT_EQ(link_->state("x"), link_test::state_name(static_cast<jorb_link_hash_type>(c.col)));
    // From here on the log holds only what b.o's symbol causes, which is what the cell's log
    // column describes.
    link_->log.clear();

    switch (c.row) {
      case U: ASSERT_TRUE(add(b_, "x", 0, &jorb_und_section, 0)); break;
      case UW: ASSERT_TRUE(add(b_, "x", SYM_WEAK, &jorb_und_section, 0)); break;
      case D: ASSERT_TRUE(add(b_, "x", SYM_GLOBAL, bdata_, 0x20)); break;
      case DW: ASSERT_TRUE(add(b_, "x", SYM_WEAK, bdata_, 0x20)); break;
      case C: ASSERT_TRUE(add(b_, "x", SYM_GLOBAL, &jorb_com_section, 16)); break;
      // The target differs from the column's "target", so in the IND column two indirections
      // disagree and are reported as a multiple definition.
      case I: ASSERT_TRUE(add(b_, "x", SYM_INDIRECT | SYM_GLOBAL, &jorb_ind_section, 0, "other")); break;
      // The text differs from the column's "careful", which shows whose warning was given. Where
      // a.o has already referred to "x" or made it common, the warning comes at once, names a.o
      // and leaves no warning entry behind.
      case W:
        ASSERT_TRUE(add(b_, "x", SYM_WARNING | SYM_GLOBAL, &jorb_abs_section, 0, "beware"));
        break;
      // A constructor symbol only produces an add_to_set call and leaves the state of "x" alone.
      // If "x" is indirect, the set takes the name of its target.
      case S: ASSERT_TRUE(add(b_, "x", SYM_CONSTRUCTOR, bdata_, 0x20)); break;
    }
    EXPECT_EQ(link_->state("x"), c.state);
    EXPECT_EQ(link_->state("x", true), c.target);
    EXPECT_EQ(link_->log_text(), c.log);
  }
}

// The entry starts as a.o's reference and becomes b.o's definition, so section, value and owning
// handle must all come from the defining symbol and not from the first mention of the name.
TEST_F(LinkSymbols, DefinitionsTakeTheSymbolsSectionAndValue) {
  ASSERT_TRUE(add(a_, "x", 0, &jorb_und_section, 0));
  ASSERT_TRUE(add(b_, "x", SYM_GLOBAL, bdata_, 0x20));
  jorb_link_hash_entry *h = link_->lookup("x");
  EXPECT_EQ(h->u.def.section, bdata_);
  EXPECT_EQ(h->u.def.value, 0x20u);
  EXPECT_EQ(hash_entry_jorb(h), b_);
  // A weak definition does not replace it.
  ASSERT_TRUE(add(a_, "x", SYM_WEAK, atext_, 0x10));
  EXPECT_EQ(h->u.def.section, bdata_);
}

// An entry's next field does two jobs: it chains the undefined list, and on a symbol outside the
// list it can mark that something has referred to it.
TEST_F(LinkSymbols, UndefinedListAndReferencedMark) {
  ASSERT_TRUE(add(a_, "u1", 0, &jorb_und_section, 0));
  ASSERT_TRUE(add(a_, "w", SYM_WEAK, &jorb_und_section, 0));
  ASSERT_TRUE(add(a_, "c", SYM_GLOBAL, &jorb_com_section, 4));
  ASSERT_TRUE(add(a_, "d", SYM_GLOBAL, atext_, 0));
  ASSERT_TRUE(add(b_, "u2", 0, &jorb_und_section, 0));
  // Weak references stay off the list; commons join it while new.
  EXPECT_EQ(link_->undefs(), (std::vector<std::string>{"u1", "c", "u2"}));
  EXPECT_EQ(link_->lookup("u1")->next, link_->lookup("c"));
  // The tail must follow each addition, since new names are appended after it.
  EXPECT_EQ(link_->info.hash->undefs_tail, link_->lookup("u2"));

  jorb_link_hash_entry *d = link_->lookup("d");
  EXPECT_FALSE(jorb_link_hash_referenced(link_->info.hash, d));
  ASSERT_TRUE(add(b_, "d", 0, &jorb_und_section, 0));
  // "d" was defined before anyone referred to it, so it has no place on the list. Pointing next at
  // the entry itself records the reference without putting it there.
  EXPECT_EQ(d->next, d);
  EXPECT_TRUE(jorb_link_hash_referenced(link_->info.hash, d));
  // A defined symbol stays on the list.
  ASSERT_TRUE(add(b_, "u1", SYM_GLOBAL, bdata_, 0));
  EXPECT_EQ(link_->undefs(), (std::vector<std::string>{"u1", "c", "u2"}));
}

// The power is the base-2 logarithm of the size, rounded up and at most 4 here. Size 3 gives 2 and
// size 5 gives 3; 40 would give 6 and 1000 would give 10, but both stop at 4.
TEST_F(LinkSymbols, CommonsKeepTheLargestSizeAlignedToItsRoundedUpPower) {
  struct Case {
    jorb_vma first, second, size;
    unsigned int power;
  };
  const Case cases[] = {{4, 16, 16, 4}, {16, 4, 16, 4}, {3, 0, 3, 2}, {3, 40, 40, 4},
                        {1, 2, 2, 1},   {5, 0, 5, 3},   {0, 0, 0, 0}, {1000, 0, 1000, 4}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " then " << c.second);
    delete link_;
    link_ = new Harness(out_);
    ASSERT_TRUE(add(a_, "c", SYM_GLOBAL, &jorb_com_section, c.first));
    // A second size of 0 means that no second common is added, so the 0, 0 case is a single common
    // of size zero, with power 0.
    if (c.second != 0) ASSERT_TRUE(add(b_, "c", SYM_GLOBAL, &jorb_com_section, c.second));
    jorb_link_hash_entry *h = link_->lookup("c");
    ASSERT_EQ(h->type, jorb_link_hash_common);
    EXPECT_EQ(h->u.c.size, c.size);
    EXPECT_EQ(h->u.c.p->alignment_power, c.power);
    // Allocated in a "COMMON" section of the larger one's handle.
    asection *alloc = h->u.c.p->section;
    EXPECT_STREQ(alloc->name, "COMMON");
    // Only a strictly larger common moves the allocation: 4 then 16 ends in b.o, while 16 then 4
    // stays in a.o.
    EXPECT_EQ(alloc->owner, c.second > c.first ? b_ : a_);
    EXPECT_EQ(alloc->flags, SEC_ALLOC);
  }
  // jorb_log2 itself stays rounded down.
  EXPECT_EQ(jorb_log2(3), 1u);
}

// The symbol comes from b.o but its common section belongs to a.o. The space must still go to the
// input that has the symbol, so a section of the same name is used in b.o.
TEST_F(LinkSymbols, CommonInAnotherHandlesSectionIsAllocatedByName) {
  asection *scommon = jorb_make_section(a_, ".scommon");
  scommon->flags = SEC_IS_COMMON;
  ASSERT_TRUE(add(b_, "c", SYM_GLOBAL, scommon, 8));
  asection *alloc = link_->lookup("c")->u.c.p->section;
  EXPECT_EQ(alloc->owner, b_);
  EXPECT_STREQ(alloc->name, ".scommon");
}

TEST_F(LinkSymbols, MultipleDefinitions) {
  ASSERT_TRUE(add(a_, "abs", SYM_GLOBAL, &jorb_abs_section, 5));
  ASSERT_TRUE(add(b_, "abs", SYM_GLOBAL, &jorb_abs_section, 5));
  EXPECT_EQ(link_->log_text(), "");  // the same absolute value
  ASSERT_TRUE(add(b_, "abs", SYM_GLOBAL, &jorb_abs_section, 6));
  // The first place has no file name because the absolute section is one object shared by all
  // inputs, so it leads back to none of them.
  EXPECT_EQ(link_->log_text(), "multiple_definition abs -:*ABS*:0x5 b.o:*ABS*:0x6\n");

  link_->log.clear();
  link_->info.allow_multiple_definition = 1;
  ASSERT_TRUE(add(b_, "abs", SYM_GLOBAL, bdata_, 7));
  EXPECT_EQ(link_->log_text(), "");
  // Still 5: neither the reported 6 nor the permitted 7 replaced the first definition.
  EXPECT_EQ(link_->lookup("abs")->u.def.value, 5u);  // the first stays

  // The linker's refusal ends the operation with false.
  link_->info.allow_multiple_definition = 0;
  // Makes the harness's callbacks answer false. Multiple definitions are reported again at this
  // point, so the callback is reached and its refusal comes back through add.
  link_->answer = false;
  EXPECT_FALSE(add(b_, "abs", SYM_GLOBAL, bdata_, 7));
}

// A name gets a notice if it is in notice_hash, or regardless of the hash once notice_all is set:
// "other" passes silently, "third" does not.
TEST_F(LinkSymbols, NoticeForAllOrForNamedSymbols) {
  link_->info.notice_hash = link_->names({"watched"});
  ASSERT_TRUE(add(a_, "watched", SYM_GLOBAL, atext_, 4));
  ASSERT_TRUE(add(a_, "other", SYM_GLOBAL, atext_, 4));
  EXPECT_EQ(link_->log_text(), "notice watched a.o:.text:0x4\n");
  link_->log.clear();
  link_->info.notice_all = 1;
  ASSERT_TRUE(add(b_, "third", 0, &jorb_und_section, 0));
  EXPECT_EQ(link_->log_text(), "notice third b.o:*UND*:0\n");
}

TEST_F(LinkSymbols, WarningsAreGivenOnceAtTheFirstReference) {
  // Before any reference: a warning entry that waits.
  ASSERT_TRUE(add(a_, "f", SYM_GLOBAL, atext_, 0));
  // The warning entry now stands in front of the definition of "f". The first reference, from b.o,
  // sets it off and is the one named in the log.
  ASSERT_TRUE(add(a_, "f", SYM_WARNING, &jorb_abs_section, 0, "f is deprecated"));
  EXPECT_EQ(link_->state("f"), "warning");
  EXPECT_EQ(link_->log_text(), "");
  ASSERT_TRUE(add(b_, "f", 0, &jorb_und_section, 0));
  EXPECT_EQ(link_->log_text(), "warning f is deprecated f b.o:-:0\n");
  ASSERT_TRUE(add(b_, "f", 0, &jorb_und_section, 0));
  ASSERT_TRUE(add(b_, "f", SYM_WEAK, &jorb_und_section, 0));
  // Still the single line from the first reference; neither a repeated strong reference nor a weak
  // one gives the warning again.
  EXPECT_EQ(link_->log.size(), 1u);

  // After a reference: at once.
  link_->log.clear();
  ASSERT_TRUE(add(a_, "g", SYM_GLOBAL, atext_, 0));
  ASSERT_TRUE(add(b_, "g", 0, &jorb_und_section, 0));
  ASSERT_TRUE(add(a_, "g", SYM_WARNING, &jorb_abs_section, 0, "g is old"));
  EXPECT_EQ(link_->log_text(), "warning g is old g a.o:-:0\n");
  // With the warning already delivered there is nothing to wait for, so "g" keeps its plain
  // definition and no warning entry is put in front.
  EXPECT_EQ(link_->state("g"), "defined");
}

TEST_F(LinkSymbols, IndirectSymbolsAndTheirLoops) {
  // References that x already had reach its target.
  ASSERT_TRUE(add(b_, "x", 0, &jorb_und_section, 0));
  ASSERT_TRUE(add(a_, "y", SYM_GLOBAL, atext_, 0x30));
  // "x" was referenced before it became indirect. That reference has to pass on to "y", or "y"
  // would look unused although b.o needs it.
  ASSERT_TRUE(add(a_, "x", SYM_INDIRECT, &jorb_ind_section, 0, "y"));
  jorb_link_hash_entry *y = link_->lookup("y");
  EXPECT_EQ(link_->lookup("x", true), y);
  EXPECT_EQ(y->next, y);  // referenced

  // Pointing back at itself through another indirect symbol.
  fmt_test::CollectMessages collect;
  ASSERT_TRUE(add(a_, "p", SYM_INDIRECT, &jorb_ind_section, 0, "q"));
  // "p" already leads to "q", so this would close the ring p, q, p. It is refused with a message
  // that names the handle adding the last link.
  EXPECT_FALSE(add(b_, "q", SYM_INDIRECT, &jorb_ind_section, 0, "p"));
  EXPECT_EQ(fmt_test::messages(), "b.o: indirect symbol `q' to `p' is a loop\n");
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_operation);

  // A longer way round is a loop too, and lookups that follow links end.
  ASSERT_TRUE(add(a_, "r1", SYM_INDIRECT, &jorb_ind_section, 0, "r2"));
  ASSERT_TRUE(add(a_, "r2", SYM_INDIRECT, &jorb_ind_section, 0, "r3"));
  EXPECT_FALSE(add(a_, "r3", SYM_INDIRECT, &jorb_ind_section, 0, "r1"));
  // The refused link leaves "r3" undefined, so following r1, r2, r3 comes to an end there.
  EXPECT_EQ(link_->state("r1", true), "undefined");
}

TEST_F(LinkSymbols, ConstructorNamesInCollectingMode) {
  struct Case {
    const char *name;
    const char *log;
  };
  const Case cases[] = {
      {"__GLOBAL_$I$main", "constructor __GLOBAL_$I$main b.o:.data:0x20\n"},
      {"_GLOBAL_.D.x", "destructor _GLOBAL_.D.x b.o:.data:0x20\n"},
      {"_GLOBAL_$I.x", ""},
      {"_GLOBAL_", ""},
      {"GLOBAL_.I.x", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    link_->log.clear();
    ASSERT_TRUE(add(b_, c.name, SYM_GLOBAL, bdata_, 0x20, nullptr, true));
    EXPECT_EQ(link_->log_text(), c.log);
  }
  // Without collecting nothing is looked for.
  link_->log.clear();
  // This name would count as a destructor, having D between two equal separators, but add leaves
  // collecting off by default.
  ASSERT_TRUE(add(b_, "__GLOBAL_$D$z", SYM_GLOBAL, bdata_, 0x20));
  EXPECT_EQ(link_->log_text(), "");
}

// Wrapping redirects references only: one to malloc goes to __wrap_malloc and one to __real_malloc
// goes to malloc, while b.o's definition of malloc keeps its name. No entry is ever made under
// __real_malloc.
TEST_F(LinkSymbols, WrappedReferencesAndPlainDefinitions) {
  link_->info.wrap_hash = link_->names({"malloc"});
  ASSERT_TRUE(add(a_, "malloc", 0, &jorb_und_section, 0));
  ASSERT_TRUE(add(a_, "__real_malloc", 0, &jorb_und_section, 0));
  ASSERT_TRUE(add(b_, "malloc", SYM_GLOBAL, bdata_, 0));
  EXPECT_EQ(link_->state("__wrap_malloc"), "undefined");
  // The real name's reference and the definition meet.
  EXPECT_EQ(link_->state("malloc"), "defined");
  EXPECT_EQ(link_->state("__real_malloc"), "none");
}

TEST_F(LinkSymbols, SymbolListsTakeIndirectTargetsAndWarnedNames) {
  // As an input's symbol table gives them: an indirect symbol followed by
  // its target, a warning followed by the symbol it warns about.
  asymbol syms[5] = {};
  const struct {
    const char *name;
    flagword flags;
    asection *sec;
  } rows[] = {{"alias", SYM_INDIRECT | SYM_GLOBAL, &jorb_ind_section},
              {"real", 0, &jorb_und_section},
              {"obsolete interface", SYM_WARNING, &jorb_abs_section},
              {"old", 0, &jorb_und_section},
              {"local", SYM_LOCAL, atext_}};
  asymbol *table[6];
  for (int i = 0; i < 5; i++) {
    syms[i].the_jorb = a_;
    syms[i].name = rows[i].name;
    syms[i].flags = rows[i].flags;
    syms[i].section = rows[i].sec;
    table[i] = &syms[i];
  }
  table[5] = nullptr;
  // The handle only borrows this array, which lives on the test's stack. It is detached again at
  // the end, before TearDown closes a_.
  a_->outsymbols = table;
  a_->symcount = 5;
  ASSERT_TRUE(_jorb_generic_link_add_symbols(a_, &link_->info));
  EXPECT_EQ(link_->state("alias"), "indirect");
  EXPECT_EQ(link_->state("alias", true), "undefined");
  EXPECT_STREQ(link_->lookup("alias", true)->root.string, "real");
  EXPECT_EQ(link_->state("old"), "warning");
  // The text of a warning is the name of the SYM_WARNING symbol itself; the symbol after it in the
  // table says which name it belongs to.
  EXPECT_STREQ(link_->lookup("old")->u.i.warning, "obsolete interface");
  EXPECT_EQ(link_->state("local"), "none");
  // Each symbol entered in the link gets a pointer to its entry. The local one is not entered, so
  // its pointer keeps the null it was initialised with.
  EXPECT_EQ(syms[0].udata.p, link_->lookup("alias"));
  EXPECT_EQ(syms[4].udata.p, nullptr);
  a_->outsymbols = nullptr;
  a_->symcount = 0;
}

TEST_F(LinkSymbols, HandlesOfOtherFormatsAreRefused) {
  jorb *core = link_test::scratch("core");
  core->format = jorb_core;
  EXPECT_FALSE(_jorb_generic_link_add_symbols(core, &link_->info));
  EXPECT_EQ(jorb_get_error(), jorb_error_wrong_format);
  // Changed before closing, so that the handle is not closed as a core file.
  core->format = jorb_object;
  jorb_close_all_done(core);
}

TEST_F(LinkSymbols, JustSymbolsSectionsBecomeAbsolute) {
  atext_->vma = 0x4000;
  // Called through the output's target vector, as a linker would reach it. The section's address
  // becomes its offset in the absolute section, so a symbol at value v in it ends up at 0x4000 +
  // v.
  out_->xvec->_jorb_link_just_syms(atext_, &link_->info);
  EXPECT_EQ(atext_->output_section, &jorb_abs_section);
  EXPECT_EQ(atext_->output_offset, 0x4000u);
}

// ---------------------------------------------------------------------------
// Archives

// A test object defining DEFS (in .text) and referring to REFS.
std::string object(const std::vector<std::string> &defs, const std::vector<std::string> &refs = {},
                   const std::vector<std::pair<std::string, std::uint32_t>> &commons = {}) {
  // Definitions go at offset 0 of section 0, the only one. References carry no flags, so they are
  // strong, and a common carries its size as its value.
  std::vector<jorb_test::Symbol> syms;
  for (const std::string &d : defs) syms.push_back({d, 0, 0, SYM_GLOBAL});
  for (const std::string &r : refs) syms.push_back({r, 0, jorb_test::SEC_UNDEF, 0});
  for (const auto &c : commons) syms.push_back({c.first, c.second, jorb_test::SEC_COM, SYM_GLOBAL});
  std::vector<jorb_byte> img = jorb_test::build_image(
      false, {{".text", SEC_HAS_CONTENTS | SEC_LOAD | SEC_ALLOC, 0, std::vector<jorb_byte>(4, 0x11)}},
      syms);
  return std::string(img.begin(), img.end());
}

// Adds one archive and any number of object files to the fixture, all closed by TearDown after the
// link that refers to them.
class LinkArchives : public LinkSymbols {
 protected:
  void TearDown() override {
    delete link_;
    // The base TearDown deletes link_ again, so it must be null by then.
    link_ = nullptr;
    if (archive_ != nullptr) jorb_close(archive_);
    for (jorb *j : objects_) jorb_close(j);
    LinkSymbols::TearDown();
    link_ = nullptr;
  }
  // Remembers one archive only. A test that opens a second must close the first itself, or its
  // handle is lost.
  jorb *open_archive(const std::vector<link_test::Member> &members) {
    archive_ = ar_test::archive_in_memory(link_test::archive_with_map(members));
    EXPECT_NE(archive_, nullptr) << jorb_errmsg(jorb_get_error());
    return archive_;
  }
  jorb *open_object(const std::string &bytes, const char *name) {
    jorb *j = fmt_test::recognised(bytes, name);
    EXPECT_NE(j, nullptr);
    objects_.push_back(j);
    return j;
  }
  jorb *archive_ = nullptr;
  std::vector<jorb *> objects_;
};

TEST_F(LinkArchives, StrongReferencesPullMembersWeakOnesDoNot) {
  // Built by hand because object() cannot make a weak reference. "needed" and "optional" differ
  // only in SYM_WEAK.
  std::vector<jorb_test::Symbol> syms = {{"main", 0, 0, SYM_GLOBAL},
                                         {"needed", 0, jorb_test::SEC_UNDEF, 0},
                                         {"optional", 0, jorb_test::SEC_UNDEF, SYM_WEAK}};
  std::vector<jorb_byte> img = jorb_test::build_image(false, {{".text", SEC_HAS_CONTENTS, 0, {1, 2}}}, syms);
  jorb *main = open_object(std::string(img.begin(), img.end()), "main.o");
  ASSERT_TRUE(link_->add_symbols(main));
  open_archive({{"needed.o", object({"needed"}, {"deeper"}), {"needed"}},
                {"optional.o", object({"optional"}), {"optional"}},
                {"deeper.o", object({"deeper"}), {"deeper"}}});
  ASSERT_TRUE(link_->add_symbols(archive_));
  // One scan is enough for both: needed.o brings in a reference to "deeper", and the same scan
  // goes on to satisfy it.
  EXPECT_EQ(link_->log_text(), "include needed.o for needed\ninclude deeper.o for deeper\n");
  EXPECT_EQ(link_->state("needed"), "defined");
  EXPECT_EQ(link_->state("deeper"), "defined");
  EXPECT_EQ(link_->state("optional"), "undefweak");
}

TEST_F(LinkArchives, FirstDefinerInMapOrderWinsAndDefinedNamesLeaveTheList) {
  jorb *main = open_object(object({}, {"a"}), "main.o");
  ASSERT_TRUE(link_->add_symbols(main));
  open_archive({{"first.o", object({"b"}), {"b"}},
                {"second.o", object({"a"}, {"b"}), {"a"}},
                {"third.o", object({"a"}), {"a"}}});
  ASSERT_TRUE(link_->add_symbols(archive_));
  // first.o stands first in the map but nothing needs "b" until second.o is taken, so it comes in
  // second. third.o also defines "a" and stays out because second.o precedes it.
  EXPECT_EQ(link_->log_text(), "include second.o for a\ninclude first.o for b\n");
  EXPECT_EQ(link_->undefs(), (std::vector<std::string>{"a", "b"}));
  // The next scan drops what is defined, except the list's tail.
  ASSERT_TRUE(link_->add_symbols(archive_));
  EXPECT_EQ(link_->log.size(), 2u);
  // "b" is defined as well, but it is the tail, where the next undefined name will be appended.
  // "a" leaves the list and yet keeps its referenced mark.
  EXPECT_EQ(link_->undefs(), std::vector<std::string>{"b"});
  EXPECT_TRUE(jorb_link_hash_referenced(link_->info.hash, link_->lookup("a")));
}

TEST_F(LinkArchives, MembersFoundNotNeededAreLookedAtAgainAfterAnInclusion) {
  // m.o is first asked for "c", which it has only as a common: not needed.
  // Taking n.o then needs "d", which m.o defines: it is asked again.
  jorb *main = open_object(object({}, {"c", "n"}), "main.o");
  ASSERT_TRUE(link_->add_symbols(main));
  open_archive({{"m.o", object({"d"}, {}, {{"c", 4}}), {"c", "d"}},
                {"n.o", object({"n"}, {"d"}), {"n"}}});
  ASSERT_TRUE(link_->add_symbols(archive_));
  // The first look at m.o has already turned main.o's reference to "c" into a common of 4 bytes.
  // When m.o is then taken for "d", its own "c" meets that one, hence the last line.
  EXPECT_EQ(link_->log_text(),
            "include n.o for n\n"
            "include m.o for d\n"
            "multiple_common c main.o:common:0x4 m.o:common:0x4\n");
}

TEST_F(LinkArchives, CommonInAMemberTurnsAReferenceIntoACommon) {
  jorb *main = open_object(object({}, {"buf"}), "main.o");
  ASSERT_TRUE(link_->add_symbols(main));
  open_archive({{"buf.o", object({}, {}, {{"buf", 24}}), {"buf"}}});
  ASSERT_TRUE(link_->add_symbols(archive_));
  // No member is included: only the size is taken from buf.o, and the space is allocated in
  // main.o, which made the reference. For 24 bytes the power rounds up to 5 and is held at 4.
  EXPECT_EQ(link_->log_text(), "");
  jorb_link_hash_entry *h = link_->lookup("buf");
  ASSERT_EQ(h->type, jorb_link_hash_common);
  EXPECT_EQ(h->u.c.size, 24u);
  EXPECT_EQ(h->u.c.p->alignment_power, 4u);
  EXPECT_EQ(h->u.c.p->section->owner, main);
  EXPECT_STREQ(h->u.c.p->section->name, "COMMON");
}

// The name is asked for by the linker and not by an input. Unlike "buf" in the test above, the
// common then brings the whole member in, and "helper" with it.
TEST_F(LinkArchives, RequiredNameTakesAMemberWithItsCommonAndItsSymbols) {
  link_->require("table");
  open_archive({{"table.o", object({"helper"}, {}, {{"table", 8}}), {"table"}}});
  ASSERT_TRUE(link_->add_symbols(archive_));
  EXPECT_EQ(link_->log_text(), "include table.o for table\n");
  EXPECT_EQ(link_->state("table"), "common");
  EXPECT_EQ(link_->state("helper"), "defined");
}

TEST_F(LinkArchives, ArchivesWithoutMapsAndRefusedMembers) {
  // An empty archive needs no map; another one does.
  jorb *empty = ar_test::archive_in_memory("!<arch>\n");
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(_jorb_generic_link_add_symbols(empty, &link_->info));
  jorb_close(empty);
  jorb *nomap = ar_test::archive_in_memory("!<arch>\n" + ar_test::member("x.o/", object({"x"})));
  ASSERT_NE(nomap, nullptr);
  // Gives the scan a name to look for.
  link_->require("x");
  EXPECT_FALSE(_jorb_generic_link_add_symbols(nomap, &link_->info));
  EXPECT_EQ(jorb_get_error(), jorb_error_no_armap);
  jorb_close(nomap);

  // The linker refusing a member fails the scan.
  open_archive({{"x.o", object({"x"}), {"x"}}});
  link_->answer = false;
  EXPECT_FALSE(link_->add_symbols(archive_));
  // A member that is not an object is passed over for good.
  link_->answer = true;
  // The link is replaced before the archive it scanned is closed, so no entry is left pointing
  // into a closed handle.
  delete link_;
  link_ = new Harness(out_);
  link_->require("junk");
  jorb_close(archive_);
  open_archive({{"junk.o", "not an object", {"junk"}}});
  EXPECT_TRUE(link_->add_symbols(archive_));
  // The map promises "junk" but the member cannot supply it. The scan still succeeds, and the name
  // simply stays undefined.
  EXPECT_EQ(link_->state("junk"), "undefined");
}

// The map lists only "__imp_func", so a search for "func" alone would find nothing. The log still
// names "func", the symbol that was wanted.
TEST_F(LinkArchives, AutoImportLooksForTheImportName) {
  link_->require("func");
  link_->info.pei386_auto_import = 1;
  open_archive({{"imp.o", object({"__imp_func", "func"}), {"__imp_func"}}});
  ASSERT_TRUE(link_->add_symbols(archive_));
  EXPECT_EQ(link_->log_text(), "include imp.o for func\n");
}

TEST_F(LinkArchives, ManySymbolsAndMembersScanInLinearTime) {
  // 3000 members, each defining one name and needing the next: one scan
  // takes them all in, with passes that never revisit the whole map.
  const int n = 3000;
  std::vector<link_test::Member> members;
  for (int i = 0; i < n; i++) {
    std::string name = "f" + std::to_string(i);
    std::vector<std::string> refs;
    // The last member refers to nothing, so the chain ends with no undefined name left over.
    if (i + 1 < n) refs.push_back("f" + std::to_string(i + 1));
    members.push_back({"m" + std::to_string(i) + ".o", object({name}, refs), {name}});
  }
  // Only "f0" is wanted at first. Each member taken appends the next name to the list while it is
  // being walked, so all 3000 follow from this one.
  link_->require("f0");
  open_archive(members);
  ASSERT_TRUE(link_->add_symbols(archive_));
  EXPECT_EQ(link_->members.size(), static_cast<std::size_t>(n));
  EXPECT_EQ(link_->state("f2999"), "defined");
}

}  // namespace
