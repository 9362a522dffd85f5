// The DWARF 2 reader on clang-built m68k objects: partial symbols at load
// time, the full symbols, types and blocks of a unit read in on demand, and
// line tables that agree with an independent dump of the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "brix/readers/tests/fixture.h"

namespace {

using readers_test::ReaderTest;

// Compiles one C program for m68k and checks what the reader makes of it, loading the object again
// before each test. The first test looks at the partial table while the unit is still unread; the
// later ones look up full symbols, which causes the unit to be read in, and walk from them to
// types and blocks. The last test takes its expected lines from llvm-dwarfdump run on the same
// object. Names, sizes and positions elsewhere are tied to the shared program source.
class Dwarf2 : public ReaderTest {
 protected:
  static tesk_testing::ScratchDir &dir() {
    static tesk_testing::ScratchDir d;
    return d;
  }
  // Compiled on the first call only; the path and its directory stay for the remaining tests.
  static const std::string &object() {
    static std::string path = readers_test::compile(dir(), "prog.c", readers_test::program_source);
    return path;
  }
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

TEST_F(Dwarf2, OnePartialTableWithTheFileScopeNames) {
  partial_symtab *pst = main_objfile->psymtabs;
  ASSERT_NE(pst, nullptr);
  // One source file makes one unit, so the list ends after its first entry.
  EXPECT_EQ(pst->next, nullptr);
  EXPECT_STREQ(dos_path_basename(pst->filename), "prog.c");
  // Loading must only scan the unit. The partial lookups below leave it unread; a full symbol
  // lookup before this line would set the flag.
  EXPECT_FALSE(pst->readin);
  EXPECT_EQ(pst->text_low, 0u);
  struct Case {
    const char *name;
    int global;
    int domain;
    int addr_class;
  } cases[] = {
      {"main", 1, DOMAIN_VAR, LOC_BLOCK},      {"add", 1, DOMAIN_VAR, LOC_BLOCK},
      {"table", 1, DOMAIN_VAR, LOC_STATIC},    {"origin", 1, DOMAIN_VAR, LOC_STATIC},
      {"square", 0, DOMAIN_VAR, LOC_BLOCK},    {"counter", 0, DOMAIN_VAR, LOC_STATIC},
      {"point", 0, DOMAIN_STRUCT, LOC_TYPEDEF}, {"color", 0, DOMAIN_STRUCT, LOC_TYPEDEF},
      {"GREEN", 0, DOMAIN_VAR, LOC_CONST},     {"int", 0, DOMAIN_VAR, LOC_TYPEDEF},
  };
  // The global column picks the list to search: external functions and variables are in one, while
  // statics, tags, enumerators and base types are in the other. A name filed in the wrong list is
  // therefore not found.
  for (const Case &c : cases) {
    const partial_symbol *p = psymtab_lookup_symbol(pst, c.name, nullptr, c.global, c.domain);
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(p->addr_class, c.addr_class) << c.name;
  }
  // Locals and parameters are not file scope.
  EXPECT_EQ(psymtab_lookup_symbol(pst, "sum", nullptr, 0, DOMAIN_VAR), nullptr);
  // The local is looked for in both lists, since it could have leaked into either.
  EXPECT_EQ(psymtab_lookup_symbol(pst, "sum", nullptr, 1, DOMAIN_VAR), nullptr);
}

TEST_F(Dwarf2, LookupReadsTheUnitIn) {
  symbol *origin = lookup("origin");
  ASSERT_NE(origin, nullptr);
  // The lookup of origin itself caused this: a match in the partial table makes the reader expand
  // the unit.
  EXPECT_TRUE(main_objfile->psymtabs->readin);
  EXPECT_EQ(origin->addr_class, LOC_STATIC);
  EXPECT_EQ(origin->line, 7);
  type_node *point = origin->type;
  ASSERT_EQ(type_code_of(point), TYPE_CODE_STRUCT);
  EXPECT_STREQ(point->core->tagname, "point");
  EXPECT_EQ(point->length, 8u);
  ASSERT_EQ(point->core->nfields, 2);
  EXPECT_STREQ(point->core->fields[1].name, "y");
  EXPECT_EQ(point->core->fields[1].loc.bitpos, 32);

  symbol *table = lookup("table");
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(type_code_of(table->type), TYPE_CODE_ARRAY);
  EXPECT_EQ(table->type->length, 32u);
  std::int64_t low, high;
  // An array keeps its index type in its first field. Bounds 0 to 7 make 8 elements of 4 bytes,
  // the 32 bytes checked above.
  ASSERT_GE(type_discrete_bounds(table->type->core->fields[0].type, &low, &high), 0);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 7);

  // Bit fields of a big-endian target count from the top of their unit.
  symbol *flags = lookup("flags");
  ASSERT_NE(flags, nullptr);
  type_node *bits = flags->type;
  ASSERT_EQ(bits->core->nfields, 3);
  struct Field {
    int bitpos, bitsize;
  } fields[] = {{0, 3}, {3, 5}, {8, 7}};
  // The fields follow each other without gaps: 3 bits at 0, 5 at 3, then 7 at 8.
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(bits->core->fields[i].loc.bitpos, fields[i].bitpos) << i;
    EXPECT_EQ(int(bits->core->fields[i].bitsize), fields[i].bitsize) << i;
  }

  symbol *paint = lookup("paint");
  ASSERT_NE(paint, nullptr);
  type_node *color = paint->type;
  ASSERT_EQ(type_code_of(color), TYPE_CODE_ENUM);
  ASSERT_EQ(color->core->nfields, 3);
  // For an enumeration loc.bitpos holds the enumerator's value, not a position.
  EXPECT_EQ(color->core->fields[2].loc.bitpos, 6);
  EXPECT_STREQ(color->core->fields[2].name, "BLUE");
  EXPECT_TRUE(type_is_unsigned(color));
  symbol *green = lookup("GREEN");
  ASSERT_NE(green, nullptr);
  EXPECT_EQ(green->addr_class, LOC_CONST);
  EXPECT_EQ(green->ginfo.value.ivalue, 5);

  symbol *fp = lookup("fp");
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(type_code_of(fp->type), TYPE_CODE_PTR);
  type_node *ftype = type_target_of(fp->type);
  ASSERT_EQ(type_code_of(ftype), TYPE_CODE_FUNC);
  EXPECT_EQ(ftype->core->nfields, 1);
  EXPECT_TRUE(type_flags_of(ftype) & TYPE_FLAG_PROTOTYPED);

  symbol *both = lookup("both");
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(type_code_of(both->type), TYPE_CODE_UNION);
  EXPECT_EQ(both->type->length, 4u);

  symbol *point_tag = lookup("point", DOMAIN_STRUCT);
  ASSERT_NE(point_tag, nullptr);
  // The tag and the variable's type must share one node, so a change made through either is seen
  // by both.
  EXPECT_EQ(point_tag->type, point);
}

TEST_F(Dwarf2, FunctionsHaveBlocksParametersAndLocals) {
  symbol *add = lookup("add");
  ASSERT_NE(add, nullptr);
  ASSERT_EQ(add->addr_class, LOC_BLOCK);
  block *body = add->ginfo.value.block;
  // The object is not linked and add is the first function in its text, so its addresses begin at
  // 0.
  EXPECT_EQ(body->start, 0u);
  EXPECT_GT(body->end, body->start);
  EXPECT_EQ(body->function, add);
  symbol *a = block_find_symbol(body, "a", nullptr, DOMAIN_VAR);
  symbol *sum = block_find_symbol(body, "sum", nullptr, DOMAIN_VAR);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(sum, nullptr);
  EXPECT_TRUE(address_class_is_argument(a->addr_class));
  EXPECT_EQ(sum->addr_class, LOC_COMPUTED);
  ASSERT_NE(sum->location_ops, nullptr);
  // The local is described by a location expression relative to the frame, so its address can't be
  // worked out without one.
  EXPECT_TRUE(loc_needs_frame(sum));
  // The function type learns its parameters from the block.
  EXPECT_EQ(add->type->core->nfields, 2);

  symbol *square = lookup("square");
  ASSERT_NE(square, nullptr);
  // Two bytes in is still inside the function, as the shortest m68k instruction has that length.
  // It tests a lookup by containment rather than by exact start.
  EXPECT_EQ(block_at_pc(square->ginfo.value.block->start + 2), square->ginfo.value.block);
}

// Every row of the line program as llvm-dwarfdump decodes it: the line at
// each address agrees (the last row at an address wins, as in a table
// sorted by address).
TEST_F(Dwarf2, LinesAgreeWithAnIndependentDump) {
  auto dump = tesk_testing::run("/usr/bin/env", {"llvm-dwarfdump", "--debug-line", object()});
  ASSERT_EQ(dump.status, 0) << dump.err;
  std::map<jorb_vma, int> line_of;
  std::istringstream in(dump.out);
  std::string text;
  int rows = 0;
  while (std::getline(in, text)) {
    // Headers and other text don't start with an address. An end_sequence row only marks where the
    // code stops, so it has no line to compare.
    if (text.rfind("0x", 0) != 0 || text.find("end_sequence") != std::string::npos)
      continue;
    std::istringstream row(text);
    std::string address;
    int line;
    // Address and line are the first two columns; the rest of the row is ignored.
    row >> address >> line;
    line_of[jorb_vma(std::stoull(address, nullptr, 16))] = line;
    rows++;
  }
  // Without this a change in the dump's format would leave the map empty and the loop below would
  // pass with nothing checked.
  ASSERT_GT(rows, 20);
  for (const auto &[address, line] : line_of) {
    source_location found = line_at_pc(address, 0);
    ASSERT_NE(found.symtab, nullptr) << address;
    EXPECT_EQ(found.line, line) << std::hex << address;
    // Each address comes from a row, so the entry found must start exactly there, not at an
    // earlier row that merely covers it.
    EXPECT_EQ(found.pc, address);
  }
}

}  // namespace
