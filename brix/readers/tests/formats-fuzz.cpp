// Mutated stabs, DWARF 1 and COFF data loaded through the symbol-file
// layer and read in whole: each mutation may give complaints or errors,
// never a crash, a hang or a read out of bounds (the sanitizers watch),
// and what is read stays sound: blocks lie inside the blocks that hold
// them, a failure says why, and what the damage did not reach is kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "brix/readers/tests/coff-fixture.h"
#include "brix/readers/tests/dwarf1-fixture.h"
#include "brix/readers/tests/stabs-fixture.h"

namespace {

struct range {
  std::size_t start, size;
};

std::vector<unsigned char> read_file(const std::string &path) {
  std::vector<unsigned char> bytes;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr)
    return bytes;
  int c;
  while ((c = std::fgetc(f)) != EOF)
    bytes.push_back(static_cast<unsigned char>(c));
  std::fclose(f);
  return bytes;
}

// Where the named sections' bytes are in the file.
std::vector<range> section_ranges(const std::string &path, std::vector<const char *> names) {
  std::vector<range> out;
  jorb *h = jorb_openr(path.c_str(), nullptr);
  EXPECT_NE(h, nullptr);
  EXPECT_TRUE(jorb_check_format(h, jorb_object));
  for (const char *name : names)
    if (asection *s = jorb_get_section_by_name(h, name))
      out.push_back({std::size_t(s->filepos), std::size_t(jorb_section_size(s))});
  jorb_close(h);
  return out;
}

// How one mutation went: the caught reasons of the load and of reading
// every table in (0: none), and what the debugger said.
struct outcome {
  int load = 0;
  int expand = 0;
  std::string said;
};

// The first block, in any symbol table, that ends before it starts or is
// not inside its superblock; empty when they all nest.
std::string misplaced_block() {
  for (objfile *o = objfile_list; o != nullptr; o = o->next)
    for (symtab *st = o->symtabs; st != nullptr; st = st->next) {
      if (st->blockvector == nullptr)
        continue;
      for (int i = 0; i < st->blockvector->count; ++i) {
        const block *b = st->blockvector->blocks[i];
        const block *outer = b->superblock;
        if (b->end < b->start || (i != GLOBAL_BLOCK && outer == nullptr) ||
            (outer != nullptr && (b->start < outer->start || b->end > outer->end))) {
          char text[96];
          std::snprintf(text, sizeof text, "block %d [0x%llx, 0x%llx) of %s", i,
                        static_cast<unsigned long long>(b->start),
                        static_cast<unsigned long long>(b->end), st->filename);
          return text;
        }
      }
    }
  return "";
}

class FormatsFuzz : public readers_test::ReaderTest {
 protected:
  tesk_testing::ScratchDir dir;
  unsigned seed = 12345;
  unsigned next() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  }
  // Loads ROUNDS mutations of BYTES (a few bytes changed inside RANGES),
  // reads every table in, checks what every reader must answer and hands
  // the outcome to CHECK while the file is still loaded.
  void run(const std::vector<unsigned char> &bytes, const std::vector<range> &ranges, int rounds,
           const std::function<void(const outcome &)> &check) {
    ASSERT_FALSE(ranges.empty());
    std::string path = dir.file("mutant.o");
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      std::vector<unsigned char> copy = bytes;
      int changes = 1 + int(next() % 8);
      for (int k = 0; k < changes; ++k) {
        const range &r = ranges[next() % ranges.size()];
        if (r.size == 0)
          continue;
        std::size_t at = r.start + next() % r.size;
        if (at < copy.size())
          copy[at] = static_cast<unsigned char>(next() % 3 == 0 ? 0xff : next());
      }
      FILE *f = std::fopen(path.c_str(), "wb");
      std::fwrite(copy.data(), 1, copy.size(), f);
      std::fclose(f);
      brix_test::Console console;
      outcome o;
      o.load = brix_test::run_caught([&] { symbol_file_load_main(path.c_str(), 0); });
      if (o.load == 0)
        o.expand = brix_test::run_caught([&] {
          for (objfile *file = objfile_list; file != nullptr; file = file->next)
            for (partial_symtab *p = file->psymtabs; p != nullptr; p = p->next)
              if (!p->readin)
                psymtab_expand(p);
        });
      o.said = console.err();
      EXPECT_FALSE(brix_test::has_internal_error(o.said)) << o.said;
      EXPECT_TRUE((o.load == 0 && o.expand == 0) || !o.said.empty()) << "a failure says why";
      EXPECT_EQ(misplaced_block(), "");
      check(o);
      readers_test::destroy_all();
    }
  }
};

TEST_F(FormatsFuzz, MutatedStabs) {
  std::string path = readers_test::assemble_stabs(
      dir, "stabs",
      {{"/src/", 0x64, 0, 0},
       {"f.c", 0x64, 0, 0},
       {"int:t1=r1;-2147483648;2147483647;", 0x80, 0, 0},
       {"h.h", 0x82, 0, 5},
       {"s:T(1,1)=s8a:1,0,32;b:(1,2)=*(1,1),32,32;;", 0x80, 0, 0},
       {"", 0xa2, 0, 0},
       {"e:T2=eA:0,B:1,;", 0x80, 0, 0},
       {"C:T3=s4!1,020,(1,1);x:1,0,32;f::4=##1;:_ZN1C1fEv;2A.;;", 0x80, 0, 0},
       {"g:G(1,1)", 0x20, 0, 0},
       {"main:F1", 0x24, 0, 0},
       {"p:p1", 0xa0, 0, 8},
       {"", 0x44, 3, 0},
       {"", 0xc0, 1, 0},
       {"", 0xe0, 1, 4},
       {"", 0x24, 0, 8},
       {"", 0x64, 0, 8}},
      8, "\t.globl g\ng:\t.long 1,2\n");
  // The object's own symbol table is not damaged: the file loads and keeps
  // the global's address whatever its stabs say.
  brix_test::Console console;
  ASSERT_EQ(readers_test::load(path), 0);
  msymbol *g = msymbol_lookup_by_name("g", nullptr, nullptr);
  ASSERT_NE(g, nullptr);
  jorb_vma g_address = g->ginfo.value.address;
  readers_test::destroy_all();
  run(read_file(path), section_ranges(path, {".stab", ".stabstr"}), 300, [&](const outcome &o) {
    EXPECT_EQ(o.load, 0) << o.said;
    msymbol *found = msymbol_lookup_by_name("g", nullptr, nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->ginfo.value.address, g_address);
  });
}

TEST_F(FormatsFuzz, MutatedDwarf1) {
  std::string path = readers_test::assemble(dir, "d1", readers_test::dwarf1_unit_source);
  // Damaged entries or lines fail the reading of the unit at most: the
  // file itself stays loaded.
  run(read_file(path), section_ranges(path, {".debug", ".line"}), 300, [](const outcome &o) {
    EXPECT_EQ(o.load, 0) << o.said;
    EXPECT_NE(objfile_list, nullptr);
  });
}

TEST_F(FormatsFuzz, MutatedCoff) {
  std::vector<unsigned char> image = readers_test::coff_program().image();
  // The line numbers, the symbol table and the string table follow the
  // 100 bytes of headers and the 20 of section contents.
  // The symbol table itself is damaged here: a load that fails leaves
  // nothing loaded, one that succeeds has read the program's file.
  run(image, {{120, image.size() - 120}}, 300, [](const outcome &o) {
    if (o.load != 0) {
      EXPECT_EQ(objfile_list, nullptr);
      return;
    }
    ASSERT_NE(objfile_list, nullptr);
    EXPECT_NE(objfile_list->symtabs, nullptr);
  });
}

}  // namespace
