// The DWARF 1 reader on an assembled ".debug"/".line" fixture: partial
// symbols at load time, then the unit read in to types with forward
// references, symbols with their locations, blocks and lines; and the
// producer rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "brix/readers/dwarf1.h"
#include "brix/readers/tests/dwarf1-fixture.h"
#include "libtesk/demangle.h"

namespace {

// Assembles the unit into one object and loads it afresh for each fixture test. The first test
// asks only for the partial symbols made by that load; the next two look names up in the full
// tables and follow the returned symbols to their types, blocks and lines. Expected numbers come
// straight from the assembler directives, so a change to the fixture text must be matched here.
// The producer test needs no object: it calls the note function and inspects the global compiler
// mark and demangling style, which it puts back at the end.
class Dwarf1 : public readers_test::ReaderTest {
 protected:
  // Both statics are built on the first call and kept for later tests, so the assembler runs once.
  // The directory comes first because assembling writes into it.
  static const std::string &object() {
    static tesk_testing::ScratchDir dir;
    static std::string path = readers_test::assemble(dir, "prog", readers_test::dwarf1_unit_source);
    return path;
  }
  // The console exists before the load so that its error text can be added to a failure. A fatal
  // failure here keeps the test body from running on a missing object file.
  void SetUp() override {
    ReaderTest::SetUp();
    brix_test::Console console;
    ASSERT_EQ(readers_test::load(object()), 0) << console.err();
    ASSERT_NE(main_objfile, nullptr);
  }
  symbol *lookup(const char *name, int domain = DOMAIN_VAR) {
    return symtab_lookup_symbol(name, nullptr, domain, nullptr, nullptr);
  }
};

TEST_F(Dwarf1, PartialSymbolsOfTheUnit) {
  partial_symtab *pst = psymtab_find_by_filename("prog.c");
  ASSERT_NE(pst, nullptr);
  EXPECT_EQ(pst->text_low, 0u);
  // Eight two-byte instructions fill the text, so the range is 0 up to but not including 16.
  EXPECT_EQ(pst->text_high, 16u);
  EXPECT_NE(psymtab_lookup_symbol(pst, "main", nullptr, 1, DOMAIN_VAR), nullptr);
  EXPECT_NE(psymtab_lookup_symbol(pst, "origin", nullptr, 1, DOMAIN_VAR), nullptr);
  // The fourth argument is 0 for file-local names: typedefs, tags and enumerators are found there,
  // while main and origin above are asked for as globals.
  EXPECT_NE(psymtab_lookup_symbol(pst, "myint", nullptr, 0, DOMAIN_VAR), nullptr);
  EXPECT_NE(psymtab_lookup_symbol(pst, "node", nullptr, 0, DOMAIN_STRUCT), nullptr);
  EXPECT_NE(psymtab_lookup_symbol(pst, "GREEN", nullptr, 0, DOMAIN_VAR), nullptr);
  // Declared without a size: no partial symbol.
  EXPECT_EQ(psymtab_lookup_symbol(pst, "opaque", nullptr, 0, DOMAIN_STRUCT), nullptr);
  // The function's locals are skipped through its sibling.
  EXPECT_EQ(psymtab_lookup_symbol(pst, "i", nullptr, 0, DOMAIN_VAR), nullptr);
}

TEST_F(Dwarf1, TypesWithForwardReferences) {
  symbol *node = lookup("node", DOMAIN_STRUCT);
  ASSERT_NE(node, nullptr);
  type_node *t = node->type;
  ASSERT_EQ(type_code_of(t), TYPE_CODE_STRUCT);
  EXPECT_EQ(t->length, 8u);
  ASSERT_EQ(t->core->nfields, 2);
  EXPECT_STREQ(t->core->fields[1].name, "next");
  // The member's location adds 4 bytes, and positions are kept in bits: 4 * 8 = 32.
  EXPECT_EQ(t->core->fields[1].loc.bitpos, 32);
  type_node *next = t->core->fields[1].type;
  ASSERT_EQ(type_code_of(next), TYPE_CODE_PTR);
  // The member refers back to the structure that contains it, so the pointer must lead to the very
  // same node, not to an equal copy.
  EXPECT_EQ(type_target_of(next), t);

  symbol *color = lookup("color", DOMAIN_STRUCT);
  ASSERT_NE(color, nullptr);
  type_node *e = color->type;
  ASSERT_EQ(type_code_of(e), TYPE_CODE_ENUM);
  ASSERT_EQ(e->core->nfields, 3);
  // The fixture lists BLUE, GREEN, RED, and the reader turns that round, so RED with value 0 comes
  // first. An enumerator's value sits in loc.bitpos, hence 6 for BLUE below.
  EXPECT_STREQ(e->core->fields[0].name, "RED");
  EXPECT_STREQ(e->core->fields[2].name, "BLUE");
  EXPECT_EQ(e->core->fields[2].loc.bitpos, 6);
  EXPECT_TRUE(type_is_unsigned(e));
  symbol *green = lookup("GREEN");
  ASSERT_NE(green, nullptr);
  EXPECT_EQ(green->ginfo.value.ivalue, 5);

  symbol *buf = lookup("buf");
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(type_code_of(buf->type), TYPE_CODE_ARRAY);
  // The subscript runs from 0 to 9 over one-byte elements: 10 bytes.
  EXPECT_EQ(buf->type->length, 10u);
  EXPECT_EQ(buf->ginfo.value.address, 0x1010u);

  symbol *opaque = lookup("opaque", DOMAIN_STRUCT);
  EXPECT_EQ(opaque, nullptr);
}

TEST_F(Dwarf1, SymbolsLocationsBlocksAndLines) {
  symbol *origin = lookup("origin");
  ASSERT_NE(origin, nullptr);
  EXPECT_EQ(origin->addr_class, LOC_STATIC);
  EXPECT_EQ(origin->ginfo.value.address, 0x1000u);

  symbol *main_fn = lookup("main");
  ASSERT_NE(main_fn, nullptr);
  ASSERT_EQ(main_fn->addr_class, LOC_BLOCK);
  block *b = main_fn->ginfo.value.block;
  EXPECT_EQ(b->start, 0u);
  EXPECT_EQ(b->end, 16u);
  symbol *argc = block_find_symbol(b, "argc", nullptr, DOMAIN_VAR);
  ASSERT_NE(argc, nullptr);
  // The location is register 14 plus 8. A parameter entry gives the argument class; the local i
  // has the same form of location but gets plain LOC_BASEREG.
  EXPECT_EQ(argc->addr_class, LOC_BASEREG_ARG);
  EXPECT_EQ(argc->basereg, 14);
  EXPECT_EQ(argc->ginfo.value.ivalue, 8);

  // Address 6 lies inside both main (0 to 16) and the lexical block (4 to 12), and the innermost
  // one must be returned.
  block *inner = block_at_pc(6);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->superblock, b);
  EXPECT_EQ(inner->start, 4u);
  EXPECT_EQ(inner->end, 12u);
  symbol *i = block_find_symbol(inner, "i", nullptr, DOMAIN_VAR);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->addr_class, LOC_BASEREG);
  EXPECT_EQ(i->ginfo.value.ivalue, -4);

  symtab *table = symtab_at_pc(6);
  ASSERT_NE(table, nullptr);
  EXPECT_STREQ(table->filename, "prog.c");
  // The unit's directory is written as "host:/work/src"; the host prefix is dropped.
  EXPECT_STREQ(table->dirname, "/work/src");
  EXPECT_STREQ(table->debugformat, "DWARF 1");
  EXPECT_EQ(line_at_pc(6, 0).line, 11);
  EXPECT_EQ(line_at_pc(9, 0).line, 12);
  // The line 0 end marker records nothing.
  for (int k = 0; k < table->linetable->count; ++k)
    EXPECT_NE(table->linetable->items[k].line, 0);
}

TEST(Dwarf1Producer, CompilerMarksAndDemanglingStyle) {
  struct Case {
    const char *producer;
    int mark;
  } cases[] = {
      {"Zunt C 2.95", 2}, {"Zunt C 3.0", 1}, {"Zunt C++ 2.7", 1}, {"other", 0},
  };
  // The mark is global and carries over between cases, so the last one also shows that an unknown
  // producer resets it from 1 to 0.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.producer);
    dwarf1_producer_note(c.producer);
    EXPECT_EQ(compiler_flag, c.mark);
  }
  libtesk::demangling_styles saved = libtesk::current_demangling_style;
  libtesk::cxxdem_set_style(libtesk::STYLE_AUTO);
  dwarf1_producer_note("Zunt C++ 2.7");
  EXPECT_EQ(libtesk::current_demangling_style, libtesk::STYLE_AUTO);
  dwarf1_producer_note("NCR C/C++ 1.0");
  EXPECT_EQ(libtesk::current_demangling_style, libtesk::STYLE_LUCID);
  // A producer may change the style only while it is automatic; one already chosen must survive
  // the same NCR string that switched it above.
  libtesk::cxxdem_set_style(libtesk::STYLE_ZUNT);
  dwarf1_producer_note("NCR C/C++ 1.0");
  EXPECT_EQ(libtesk::current_demangling_style, libtesk::STYLE_ZUNT);
  libtesk::cxxdem_set_style(saved);
  compiler_flag = 0;
}

}  // namespace
