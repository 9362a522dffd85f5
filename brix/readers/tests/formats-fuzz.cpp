// Mutated stabs, DWARF 1 and COFF data loaded through the symbol-file
// layer and read in whole: each mutation may give complaints or errors,
// never a crash, a hang or a read out of bounds (the sanitizers watch).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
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

class FormatsFuzz : public readers_test::ReaderTest {
 protected:
  tesk_testing::TempDir dir;
  unsigned seed = 12345;
  unsigned next() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  }
  // Loads ROUNDS mutations of BYTES (a few bytes changed inside RANGES)
  // and reads every table in.
  void run(const std::vector<unsigned char> &bytes, const std::vector<range> &ranges, int rounds) {
    ASSERT_FALSE(ranges.empty());
    std::string path = dir.file("mutant.o");
    for (int round = 0; round < rounds; ++round) {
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
      brix_test::run_caught([&] {
        symbol_file_load_main(path.c_str(), 0);
        for (objfile *o = objfile_list; o != nullptr; o = o->next)
          for (partial_symtab *p = o->psymtabs; p != nullptr; p = p->next)
            if (!p->readin)
              psymtab_expand(p);
      });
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
  run(read_file(path), section_ranges(path, {".stab", ".stabstr"}), 300);
}

TEST_F(FormatsFuzz, MutatedDwarf1) {
  std::string path = readers_test::assemble(dir, "d1", readers_test::dwarf1_unit_source);
  run(read_file(path), section_ranges(path, {".debug", ".line"}), 300);
}

TEST_F(FormatsFuzz, MutatedCoff) {
  std::vector<unsigned char> image = readers_test::coff_program().image();
  // The line numbers, the symbol table and the string table follow the
  // 100 bytes of headers and the 20 of section contents.
  run(image, {{120, image.size() - 120}}, 300);
}

}  // namespace
