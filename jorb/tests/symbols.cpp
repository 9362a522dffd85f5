// JorbSymbols: class letters, local labels, printing, symbol tables from files.
#include "jorb/libjorb.h"
#include "capture.h"
#include "test-vectors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

class JorbSymbols : public ::testing::Test {
 protected:
  void SetUp() override {
    jorb_test::use_test_vectors();
    j_ = jorb_test::open_memory({});
  }
  void TearDown() override { jorb_close(j_); }
  asection *section(const char *name, flagword flags) {
    asection *s = jorb_make_section_anyway(j_, name);
    s->flags = flags;
    return s;
  }
  jorb *j_ = nullptr;
};

}  // namespace

TEST_F(JorbSymbols, ClassLetters) {
  asection *text = section(".text", SEC_CODE | SEC_HAS_CONTENTS);
  asection *startup = section(".text.startup", SEC_HAS_CONTENTS);
  asection *foo_ro = section(".foo", SEC_DATA | SEC_READONLY | SEC_HAS_CONTENTS);
  asection *foo_small = section(".foo2", SEC_DATA | SEC_SMALL_DATA | SEC_HAS_CONTENTS);
  asection *foo_data = section(".foo3", SEC_DATA | SEC_HAS_CONTENTS);
  asection *sbss_like = section(".zz", SEC_SMALL_DATA);
  asection *bss_like = section(".yy", 0);
  asection *debug = section(".stab", SEC_DEBUGGING | SEC_HAS_CONTENTS);
  asection *plain = section(".xx", SEC_HAS_CONTENTS);
  asection *rodata = section(".rodata.str", SEC_DATA | SEC_HAS_CONTENTS);
  asection *zerovars = section("zerovars", SEC_HAS_CONTENTS);

  struct Case {
    asection *sec;
    flagword flags;
    char want;
  } cases[] = {
      {text, SYM_LOCAL, 't'},
      {text, SYM_GLOBAL, 'T'},
      {startup, SYM_GLOBAL, 'T'},
      {foo_ro, SYM_GLOBAL, 'R'},
      {foo_small, SYM_LOCAL, 'g'},
      {foo_data, SYM_LOCAL, 'd'},
      {sbss_like, SYM_GLOBAL, 'S'},
      {bss_like, SYM_LOCAL, 'b'},
      {debug, SYM_LOCAL, 'N'},
      {plain, SYM_LOCAL, '?'},
      {rodata, SYM_GLOBAL, 'R'},
      {zerovars, SYM_LOCAL, 'b'},
      {&jorb_com_section, SYM_GLOBAL, 'C'},
      {&jorb_und_section, 0, 'U'},
      {&jorb_und_section, SYM_WEAK, 'w'},
      {&jorb_und_section, SYM_WEAK | SYM_OBJECT, 'v'},
      {&jorb_ind_section, SYM_GLOBAL, 'I'},
      {text, SYM_WEAK | SYM_FUNCTION, 'W'},
      {foo_data, SYM_WEAK | SYM_OBJECT, 'V'},
      {text, 0, '?'},
      {&jorb_abs_section, SYM_LOCAL, 'a'},
      {&jorb_abs_section, SYM_GLOBAL, 'A'},
      {nullptr, SYM_GLOBAL, '?'},
  };
  for (const Case &c : cases) {
    asymbol sym{};
    sym.name = "s";
    sym.section = c.sec;
    sym.flags = c.flags;
    EXPECT_EQ(jorb_decode_symclass(&sym), c.want)
        << (c.sec ? c.sec->name : "none") << " flags " << c.flags;
  }
  for (char c : std::string("Uwv")) EXPECT_TRUE(jorb_is_undefined_symclass(c));
  for (char c : std::string("TtVWC?")) EXPECT_FALSE(jorb_is_undefined_symclass(c));
}

TEST_F(JorbSymbols, SymbolInfoValues) {
  asection *text = section(".text", SEC_CODE);
  text->vma = 0x1000;
  asymbol sym{};
  sym.name = "f";
  sym.section = text;
  sym.value = 0x10;
  sym.flags = SYM_GLOBAL;
  symbol_info info;
  jorb_symbol_info(&sym, &info);
  EXPECT_EQ(info.type, 'T');
  EXPECT_EQ(info.value, 0x1010u);
  EXPECT_STREQ(info.name, "f");
  sym.section = &jorb_und_section;
  jorb_symbol_info(&sym, &info);
  EXPECT_EQ(info.type, 'U');
  EXPECT_EQ(info.value, 0u);
}

TEST_F(JorbSymbols, LocalLabels) {
  jorb_target underscored = jorb_test::test_little_vec;
  underscored.symbol_leading_char = '_';
  asymbol sym{};
  sym.flags = SYM_LOCAL;
  sym.name = ".L1";
  EXPECT_TRUE(jorb_is_local_label(j_, &sym));
  sym.name = "L1";
  EXPECT_FALSE(jorb_is_local_label(j_, &sym));
  j_->xvec = &underscored;
  EXPECT_TRUE(jorb_is_local_label(j_, &sym));
  // A section's own symbol is never a local label.
  sym.flags = SYM_SECTION_SYM;
  EXPECT_FALSE(jorb_is_local_label(j_, &sym));
  sym.flags = SYM_GLOBAL;
  EXPECT_FALSE(jorb_is_local_label(j_, &sym));
  sym.flags = SYM_LOCAL;
  sym.name = nullptr;
  EXPECT_FALSE(jorb_is_local_label(j_, &sym));
  j_->xvec = &jorb_test::test_little_vec;
}

TEST_F(JorbSymbols, ValueAndFlagsPrinting) {
  asection *data = section(".data", SEC_DATA);
  data->vma = 0x200;
  struct Case {
    flagword flags;
    const char *letters;
  } cases[] = {
      {SYM_LOCAL | SYM_GLOBAL, "!      "},
      {SYM_LOCAL | SYM_FUNCTION, "l     F"},
      {SYM_GLOBAL | SYM_WEAK | SYM_OBJECT, "gw    O"},
      {SYM_CONSTRUCTOR | SYM_WARNING | SYM_INDIRECT, "  CWI  "},
      {SYM_DEBUGGING | SYM_DYNAMIC | SYM_FILE, "     df"},
      {SYM_DYNAMIC, "     D "},
  };
  for (const Case &c : cases) {
    asymbol sym{};
    sym.section = data;
    sym.value = 4;
    sym.flags = c.flags;
    std::FILE *f = std::tmpfile();
    jorb_print_symbol_vandf(j_, f, &sym);
    std::rewind(f);
    char buf[64] = {};
    std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::string want = (JORB_ARCH_SIZE == 64 ? "0000000000000204" : "00000204") + std::string(" ") +
                       c.letters;
    EXPECT_EQ(std::string(buf), want);
  }
}

TEST_F(JorbSymbols, OutputSymbolTableOnlyForWrittenObjects) {
  asymbol *syms[1] = {nullptr};
  jorb_set_error(jorb_error_no_error);
  EXPECT_FALSE(jorb_set_symtab(j_, syms, 0));
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_operation);
  jorb *templ = jorb_test::open_memory({});
  jorb *out = jorb_create("out", templ);
  jorb_close(templ);
  EXPECT_TRUE(jorb_set_symtab(out, syms, 0));
  EXPECT_EQ(out->outsymbols, syms);
  jorb_close_all_done(out);
}

TEST(JorbSymbolTables, ReadFromAFileAndAsMinisymbols) {
  jorb_test::use_test_vectors();
  std::vector<jorb_test::Section> secs = {{".text", SEC_HAS_CONTENTS | SEC_CODE, 0x100, {0, 0, 0, 0}}};
  std::vector<jorb_test::Symbol> syms = {{"main", 0, 0, SYM_GLOBAL | SYM_FUNCTION},
                                         {"ext", 0, jorb_test::SEC_UNDEF, 0},
                                         {"buf", 16, jorb_test::SEC_COM, SYM_GLOBAL}};
  jorb *j = jorb_test::open_memory(jorb_test::build_image(false, secs, syms));
  ASSERT_TRUE(jorb_check_format(j, jorb_object));
  EXPECT_TRUE(j->flags & HAS_SYMS);
  long bound = jorb_get_symtab_upper_bound(j);
  ASSERT_EQ(bound, static_cast<long>(4 * sizeof(asymbol *)));
  std::vector<asymbol *> table(bound / sizeof(asymbol *));
  ASSERT_EQ(jorb_canonicalize_symtab(j, table.data()), 3);
  EXPECT_EQ(table[3], nullptr);
  EXPECT_STREQ(table[0]->name, "main");
  EXPECT_EQ(jorb_decode_symclass(table[0]), 'T');
  EXPECT_EQ(jorb_decode_symclass(table[1]), 'U');
  EXPECT_EQ(jorb_decode_symclass(table[2]), 'C');
  symbol_info info;
  jorb_get_symbol_info(j, table[0], &info);
  EXPECT_EQ(info.value, 0x100u);

  void *minisyms = nullptr;
  unsigned int size = 0;
  ASSERT_EQ(j->xvec->_read_minisymbols(j, false, &minisyms, &size), 3);
  EXPECT_EQ(size, sizeof(asymbol *));
  asymbol *second = j->xvec->_minisymbol_to_symbol(j, false, static_cast<char *>(minisyms) + size, nullptr);
  EXPECT_STREQ(second->name, "ext");
  std::free(minisyms);

  // The dynamic table of this format is an error, reported as "no symbols".
  EXPECT_EQ(j->xvec->_read_minisymbols(j, true, &minisyms, &size), -1);
  EXPECT_EQ(jorb_get_error(), jorb_error_no_symbols);
  jorb_close(j);
}

TEST(JorbSymbolTables, NoSymbolsLeavesTheArrayAlone) {
  jorb_test::use_test_vectors();
  jorb_target none = jorb_test::test_little_vec;
  none._jorb_get_symtab_upper_bound = jorb_0l;
  jorb *j = jorb_test::open_memory({});
  j->xvec = &none;
  void *minisyms = reinterpret_cast<void *>(0x1);
  unsigned int size = 77;
  EXPECT_EQ(_jorb_generic_read_minisymbols(j, false, &minisyms, &size), 0);
  EXPECT_EQ(minisyms, reinterpret_cast<void *>(0x1));
  EXPECT_EQ(size, 77u);
  jorb_close(j);
}

TEST(JorbStabNames, KnownAndUnknownCodes) {
  struct Case {
    int code;
    const char *name;
  } cases[] = {{0x0a, "INDR"}, {0x24, "FUN"}, {0x44, "SLINE"}, {0x64, "SO"}, {0x84, "SOL"},
               {0xa0, "PSYM"}, {0xc0, "LBRAC"}, {0xe0, "RBRAC"}, {0xfe, "LENG"}, {0x3e, nullptr},
               {0, nullptr}, {0x100, nullptr}};
  for (const Case &c : cases) {
    if (c.name)
      EXPECT_STREQ(jorb_stab_type_name(c.code), c.name) << c.code;
    else
      EXPECT_EQ(jorb_stab_type_name(c.code), nullptr) << c.code;
  }
  int known = 0;
  for (int i = 0; i < 256; i++) known += jorb_stab_type_name(i) != nullptr;
  EXPECT_EQ(known, 52);
}
