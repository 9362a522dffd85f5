// The COFF handler on m68k COFF objects written byte by byte: minimal and
// full symbols, functions with their blocks and lines, COFF types, the
// "_globals_" table; damaged tables that must give complaints, not reads
// past their ends; and the PE export reader on a hand-made image.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "brix/readers/tests/coff-fixture.h"
#include "brix/readers/tests/fixture.h"

namespace {

std::string write_file(const tesk_testing::ScratchDir &dir, const std::string &name,
                       const std::vector<unsigned char> &bytes) {
  std::string path = dir.file(name);
  FILE *f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return path;
}

class Coff : public readers_test::ReaderTest {
 protected:
  tesk_testing::ScratchDir dir;
  void load(const std::vector<unsigned char> &image) {
    brix_test::Console console;
    ASSERT_EQ(readers_test::load(write_file(dir, "prog.o", image)), 0) << console.err();
    ASSERT_NE(main_objfile, nullptr);
  }

 public:
  static symbol *lookup(const char *name, int domain = DOMAIN_VAR) {
    return symtab_lookup_symbol(name, nullptr, domain, nullptr, nullptr);
  }
};

TEST_F(Coff, FunctionsBlocksLinesAndTypes) {
  load(readers_test::coff_program().image());
  msymbol *m = msymbol_lookup_by_name("main", nullptr, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->type, msym_text);
  msymbol *o = msymbol_lookup_by_name("origin_of_axes", nullptr, nullptr);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->type, msym_data);
  EXPECT_EQ(o->ginfo.value.address, 12u);

  symtab *prog = symtab_find_by_filename("prog.c");
  ASSERT_NE(prog, nullptr);
  EXPECT_STREQ(prog->debugformat, "COFF");
  symbol *main_fn = lookup("main");
  ASSERT_NE(main_fn, nullptr);
  ASSERT_EQ(main_fn->addr_class, LOC_BLOCK);
  EXPECT_EQ(type_code_of(main_fn->type), TYPE_CODE_FUNC);
  block *b = main_fn->ginfo.value.block;
  EXPECT_EQ(b->start, 0u);
  EXPECT_EQ(b->end, 12u);
  symbol *argc = block_find_symbol(b, "argc", nullptr, DOMAIN_VAR);
  ASSERT_NE(argc, nullptr);
  EXPECT_EQ(argc->addr_class, LOC_ARG);
  EXPECT_EQ(argc->ginfo.value.ivalue, 8);
  block *inner = block_at_pc(5);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->superblock, b);
  EXPECT_EQ(inner->start, 4u);
  EXPECT_EQ(inner->end, 8u);
  symbol *i = block_find_symbol(inner, "i", nullptr, DOMAIN_VAR);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->ginfo.value.ivalue, -4);
  EXPECT_EQ(line_at_pc(3, 0).line, 11);
  EXPECT_EQ(line_at_pc(7, 0).line, 12);

  symbol *point = lookup("point", DOMAIN_STRUCT);
  ASSERT_NE(point, nullptr);
  ASSERT_EQ(type_code_of(point->type), TYPE_CODE_STRUCT);
  EXPECT_EQ(point->type->length, 8u);
  ASSERT_EQ(point->type->core->nfields, 2);
  EXPECT_EQ(point->type->core->fields[1].loc.bitpos, 32);
  symbol *blue = lookup("BLUE");
  ASSERT_NE(blue, nullptr);
  EXPECT_EQ(blue->ginfo.value.ivalue, 2);
  EXPECT_EQ(type_code_of(blue->type), TYPE_CODE_ENUM);

  // After the last file's symbols come the globals.
  symbol *origin = lookup("origin_of_axes");
  ASSERT_NE(origin, nullptr);
  EXPECT_EQ(origin->type, point->type);
  EXPECT_EQ(origin->ginfo.value.address, 12u);
  symtab *globals = symtab_find_by_filename("_globals_");
  EXPECT_NE(globals, nullptr);
}

TEST_F(Coff, OneLineFunctionGetsTheBfAddress) {
  readers_test::coff_writer w;
  w.symbol(".file", 99, -2, 0, readers_test::COFF_C_FILE, 1);
  w.file_aux("one.c");
  w.symbol("f", 0, 1, 0x24, readers_test::COFF_C_EXT, 1);
  w.aux(0, 4, 0, 0);
  w.symbol(".bf", 0, 1, 0, readers_test::COFF_C_FCN, 1);
  w.aux(0, 7u << 16, 0, 0);
  w.symbol(".ef", 4, 1, 0, readers_test::COFF_C_FCN, 1);
  w.aux(0, 1u << 16, 0, 0);
  w.symbol(".text", 0, 1, 0, readers_test::COFF_C_STAT, 1);
  w.aux(12, 0, 0, 0);
  load(w.image());
  symbol *f = lookup("f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(line_at_pc(0, 0).line, 7);
}

// Counts and indexes from the file that point past the tables: each gives
// a complaint or a substitute, and the rest of the table is still read.
TEST_F(Coff, DamagedIndexesStayInsideTheTables) {
  using readers_test::coff_writer;
  struct Case {
    const char *what;
    void (*damage)(coff_writer &);
    // What reading the damaged table must give.
    void (*check)(const std::string &said);
  } cases[] = {
      // The last symbol's count is cut to the table: its one entry is read.
      {"aux count past the end",
       [](coff_writer &w) {
         w.symbols.at(coff_writer::entry_at(w.index_of.at("origin_of_axes")) +
                      coff_writer::symbol_numaux) = 200;
       },
       [](const std::string &said) {
         EXPECT_EQ(said, "");
         symbol *origin = Coff::lookup("origin_of_axes");
         ASSERT_NE(origin, nullptr);
         symbol *point = Coff::lookup("point", DOMAIN_STRUCT);
         ASSERT_NE(point, nullptr);
         EXPECT_EQ(origin->type, point->type);
       }},
      // A complaint, and a structure with no members for the tag.
      {"tag index past the end",
       [](coff_writer &w) {
         w.poke32(w.aux_of("origin_of_axes") + coff_writer::aux_tagndx, std::uint32_t(w.count + 100));
       },
       [](const std::string &said) {
         EXPECT_NE(said.find("Symbol table entry for origin_of_axes has bad tagndx value"),
                   std::string::npos)
             << said;
         symbol *origin = Coff::lookup("origin_of_axes");
         ASSERT_NE(origin, nullptr);
         EXPECT_EQ(type_code_of(origin->type), TYPE_CODE_STRUCT);
         EXPECT_EQ(origin->type->core->nfields, 0);
       }},
      // A name that says it is bad.
      {"string offset past the table",
       [](coff_writer &w) {
         w.poke32(coff_writer::entry_at(w.index_of.at("origin_of_axes")) +
                      coff_writer::symbol_string_offset,
                  std::uint32_t(w.strings.size() + 100));
       },
       [](const std::string &) {
         EXPECT_EQ(Coff::lookup("origin_of_axes"), nullptr);
         symbol *bad = Coff::lookup("<bad string table offset>");
         ASSERT_NE(bad, nullptr);
         symbol *point = Coff::lookup("point", DOMAIN_STRUCT);
         ASSERT_NE(point, nullptr);
         EXPECT_EQ(bad->type, point->type);
       }},
      // The function has no lines; its blocks and symbols are still read.
      {"line pointer past the table",
       [](coff_writer &w) {
         w.poke32(w.aux_of("main") + coff_writer::aux_lnnoptr, std::uint32_t(0x10000));
       },
       [](const std::string &) {
         EXPECT_EQ(line_at_pc(3, 0).line, 0);
         block *inner = block_at_pc(5);
         ASSERT_NE(inner, nullptr);
         EXPECT_NE(block_find_symbol(inner, "i", nullptr, DOMAIN_VAR), nullptr);
         EXPECT_NE(Coff::lookup("origin_of_axes"), nullptr);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    coff_writer w = readers_test::coff_program();
    c.damage(w);
    brix_test::Console console;
    ASSERT_EQ(brix_test::dispatch_with_input("set complaints 100", ""), 0);
    EXPECT_EQ(readers_test::load(write_file(dir, "bad.o", w.image())), 0) << console.err();
    ASSERT_EQ(brix_test::dispatch_with_input("set complaints 0", ""), 0);
    std::string said = console.out() + console.err();
    EXPECT_NE(lookup("main"), nullptr);
    c.check(said);
    readers_test::destroy_all();
  }
}

}  // namespace
