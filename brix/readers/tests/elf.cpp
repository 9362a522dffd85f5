// The ELF symbol-file handler on an m68k program assembled by llvm-mc and
// linked by the m68k test linker: the minimal symbol each kind of ELF symbol
// becomes (addresses from llvm-readobj), and the compiler labels, file
// symbols and stabs-in-ELF section markers left out.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "brix/readers/tests/fixture.h"

namespace {

using readers_test::ReaderTest;

// Two source files named a.c, each with a stabs-in-ELF data marker; b.c
// without one.
const char *const first_s =
    "\t.file\t\"a.c\"\n"
    "\t.text\n"
    "\t.globl\tgfun\n\t.type\tgfun,@function\ngfun:\trts\n"
    "\t.type\tlfun,@function\nlfun:\trts\n"
    "\"$L5\":\trts\n"
    "\t.globl\t\"$L6\"\n\"$L6\":\trts\n"
    "\t.data\n"
    "\t.globl\tgdata\ngdata:\t.long\t1\n"
    "ldata:\t.long\t2\n"
    "\"$Ldat\":\t.long\t3\n"
    "\t.weak\twdata\nwdata:\t.long\t4\n"
    "\"Ddata.data\":\t.long\t0\n"
    "\t.bss\n"
    "\t.globl\tgbss\ngbss:\t.space\t4\n"
    "lbss:\t.space\t4\n"
    "\t.globl\tabs_sym\nabs_sym = 0x1234\n";
// The leading .long puts this object's marker 4 bytes into its data, so the marker is not at the
// start of the section.
const char *const second_s =
    "\t.file\t\"a.c\"\n"
    "\t.text\n\t.globl\t_start\n_start:\trts\n"
    "\t.data\n\t.long\t5\n\"Ddata.data\":\t.long\t6\n"
    "\t.file\t\"b.c\"\n";

// Links the two sources once and loads the result for each test. The expected addresses come from
// values(), which dumps the same linked file, so they follow the linker's layout without being
// written down here.
class ElfRead : public ReaderTest {
 protected:
  static tesk_testing::ScratchDir &dir() {
    static tesk_testing::ScratchDir d;
    return d;
  }
  // The linked program and the values llvm-readobj gives its symbols.
  static const std::string &program() {
    // The lambda runs on the first call only. It reports with EXPECT because gtest's ASSERT macros
    // need a function returning void, so a failed tool still yields a path and the load then fails
    // as well.
    static std::string path = [] {
      std::vector<std::string> objects;
      for (auto [name, text] : {std::pair{"first", first_s}, std::pair{"second", second_s}}) {
        std::string s = dir().write(std::string(name) + ".s", text), o = dir().file(std::string(name) + ".o");
        auto r = tesk_testing::run("/usr/bin/env", {"llvm-mc", "-triple=m68k", "-filetype=obj", s, "-o", o});
        EXPECT_EQ(r.status, 0) << r.err;
        objects.push_back(o);
      }
      std::string out = dir().file("syms");
      std::vector<std::string> args = {"-o", out};
      args.insert(args.end(), objects.begin(), objects.end());
      auto l = tesk_testing::run(TESK_M68K_KELM, args);
      EXPECT_EQ(l.status, 0) << l.err;
      return out;
    }();
    return path;
  }
  // A multimap keeps repeated names, such as the two markers and the two a.c file symbols, so that
  // the test can tell a unique name from an ambiguous one.
  static std::multimap<std::string, unsigned long> &values() {
    static std::multimap<std::string, unsigned long> v = [] {
      std::multimap<std::string, unsigned long> m;
      auto r = tesk_testing::run("/usr/bin/env", {"llvm-readobj", "--symbols", program()});
      EXPECT_EQ(r.status, 0) << r.err;
      // Matches text such as "Name: gfun (12)" with its value on the following line: \s+ spans the
      // line break, and the number in parentheses is passed over.
      std::regex symbol(R"(Name: (\S+) \(\d+\)\s+Value: 0x([0-9A-Fa-f]+))");
      for (std::sregex_iterator i(r.out.begin(), r.out.end(), symbol), e; i != e; ++i)
        m.emplace((*i)[1].str(), std::stoul((*i)[2].str(), nullptr, 16));
      return m;
    }();
    return v;
  }
  void SetUp() override {
    ReaderTest::SetUp();
    brix_test::Console console;
    ASSERT_EQ(readers_test::load(program()), 0) << console.err();
  }
};

TEST_F(ElfRead, EachKindOfSymbolBecomesItsMinimalSymbol) {
  // Section and binding choose the type: global and weak names get the plain kinds, local ones the
  // file kinds. The label rule is narrow: $L5, local and in text, is dropped, while the global $L6
  // and the data label $Ldat are kept.
  struct Case {
    const char *name;
    int type;  // -1: not recorded
  } cases[] = {
      {"gfun", msym_text},       {"lfun", msym_file_text}, {"_start", msym_text},
      {"$L5", -1},               {"$L6", msym_text},       {"gdata", msym_data},
      {"ldata", msym_file_data}, {"$Ldat", msym_file_data}, {"wdata", msym_data},
      {"gbss", msym_bss},        {"lbss", msym_file_bss},  {"abs_sym", msym_abs},
      {"Ddata.data", -1},        {"a.c", -1},              {"b.c", -1},
  };
  for (const Case &c : cases) {
    msymbol *m = msymbol_lookup_by_name(c.name, nullptr, nullptr);
    // A dropped symbol has no address to compare, so its absence is the whole check.
    if (c.type < 0) {
      EXPECT_EQ(m, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(m, nullptr) << c.name;
    EXPECT_EQ(m->type, c.type) << c.name;
    // find() on a multimap returns just one of several equal names, so the address comparison
    // means something only when the name occurs once.
    ASSERT_EQ(values().count(c.name), 1u) << c.name;
    EXPECT_EQ(m->ginfo.value.address, values().find(c.name)->second) << c.name;
  }
}

}  // namespace
