// COFF files with damaged headers and tables: random byte changes,
// truncations and extreme values in every count, offset and index the
// reader trusts.  Every outcome must be a clean answer (a result, or false
// with an error code), never a crash, a read out of bounds, a hang or a leak.
#include "coff-support.h"
#include "testing/devices.h"

#include <gtest/gtest.h>

#include <random>

using namespace coff_test;

namespace {

bool clean_error(jorb_error_type e) {
  return e == jorb_error_file_truncated || e == jorb_error_bad_value || e == jorb_error_no_memory ||
         e == jorb_error_no_symbols || e == jorb_error_wrong_format || e == jorb_error_file_not_recognized ||
         e == jorb_error_invalid_operation;
}

void discard_message(const char *, ...) {}

// Everything the tools do with a file, then a copy through the writer.
void exercise(const std::string &bytes) {
  jorb *j = memory_input(bytes, "fuzz.o");
  ASSERT_NE(j, nullptr);
  Closer c{j};
  jorb_set_error(jorb_error_no_error);
  if (!jorb_check_format(j, jorb_object)) {
    EXPECT_TRUE(clean_error(jorb_get_error())) << jorb_get_error();
    EXPECT_EQ(j->section_count, 0u);
    return;
  }
  std::FILE *sink = tesk_testing::discarding_stream();
  long bound = jorb_get_symtab_upper_bound(j);
  std::vector<asymbol *> syms;
  if (bound < 0) {
    EXPECT_TRUE(clean_error(jorb_get_error())) << jorb_get_error();
  } else {
    syms.resize(static_cast<std::size_t>(bound) / sizeof(asymbol *));
    long n = jorb_canonicalize_symtab(j, syms.data());
    ASSERT_GE(n, 0);
    for (long i = 0; i < n; i++) {
      ASSERT_NE(syms[i]->name, nullptr);
      jorb_print_symbol(j, sink, syms[i], jorb_print_symbol_all);
      symbol_info info;
      jorb_get_symbol_info(j, syms[i], &info);
      internal_syment se;
      ASSERT_TRUE(jorb_coff_get_syment(j, syms[i], &se));
      for (int a = 0; a < se.n_numaux; a++) {
        internal_auxent ae;
        EXPECT_TRUE(jorb_coff_get_auxent(j, syms[i], a, &ae));
      }
    }
  }
  bool plausible = true;
  for (asection *s = j->sections; s; s = s->next) {
    if ((s->flags & SEC_HAS_CONTENTS) && s->_raw_size > bytes.size()) plausible = false;
    std::string buf(static_cast<std::size_t>(s->_raw_size < 4096 ? s->_raw_size : 4096), '\0');
    jorb_get_section_contents(j, s, buf.data(), 0, buf.size());
    long rb = jorb_get_reloc_upper_bound(j, s);
    ASSERT_GE(rb, 0);
    std::vector<arelent *> rel(static_cast<std::size_t>(rb) / sizeof(arelent *));
    if (!syms.empty()) {
      long n = jorb_canonicalize_reloc(j, s, rel.data(), syms.data());
      if (n < 0) EXPECT_TRUE(clean_error(jorb_get_error())) << jorb_get_error();
      for (long i = 0; i < n; i++) {
        ASSERT_NE(rel[i]->howto, nullptr);
        ASSERT_NE(*rel[i]->sym_ptr_ptr, nullptr);
      }
    }
    for (jorb_vma off : {jorb_vma{0}, jorb_vma{3}, jorb_vma{0x40}, jorb_vma{0x1000}}) {
      const char *file = nullptr, *func = nullptr;
      unsigned line = 0;
      jorb_find_nearest_line(j, s, syms.empty() ? nullptr : syms.data(), off, &file, &func, &line);
    }
  }
  std::fclose(sink);
  if (!plausible || syms.empty()) return;
  std::string copy = copy_through_api(bytes);
  if (!copy.empty()) {
    jorb *k = memory_input(copy, "copy.o");
    EXPECT_TRUE(jorb_check_format(k, jorb_object));
    EXPECT_GE(jorb_get_symtab_upper_bound(k), 0);
    jorb_close(k);
  }
}

// A seed with every table: sections, relocations, line numbers, aux entries
// of each view, long names and file names.
std::string seed() {
  Image im;
  im.sections.push_back({".text", STYP_TEXT, 0x100, std::string(0x30, '\x90')});
  im.sections.back().relocs = {{0x104, 10, 20}, {0x108, 8, 6}, {0x10c, -1, 6}, {0x110, 2, 16}};
  im.sections.back().lines = {{4, 0}, {0x102, 2}, {0x104, 3}, {10, 0}, {0x120, 1}};
  im.sections.push_back({".data", STYP_DATA, 0x200, std::string(0x10, '\x11')});
  im.sections.back().relocs = {{0x200, 4, 6}};
  im.sections.push_back({".bss", STYP_BSS, 0x300, ""});
  im.sections.back().size = 0x20;
  im.sym(".file", 8, N_DEBUG, 0, C_FILE, 1);    // 0
  im.aux(Image::aux_name("first.c"));           // 1
  im.sym(".text", 0x100, 1, 0, C_STAT, 1);      // 2
  im.aux(Image::aux_section(0x30, 4, 5));       // 3
  im.sym("_function", 0x100, 1, 0x24, C_EXT, 1);  // 4
  im.aux(Image::aux_fcn(0, 0x20, 0, 8));        // 5
  im.sym(".bf", 0x100, 1, 0, C_FCN, 1);         // 6
  im.aux(Image::aux_lnno(3));                   // 7
  im.sym(".file", 0, N_DEBUG, 0, C_FILE, 1);    // 8
  im.aux(im.aux_long_name("second_file_with_a_long_name.c"));  // 9
  im.sym("_g", 0x11c, 1, 0x20, C_EXT, 1);       // 10
  im.aux(Image::aux_fcn(14, 0x10, 0, 14));      // 11
  im.sym("_tagged", 0x200, 2, 8, C_STAT, 1);    // 12: a struct
  im.aux(Image::aux_lnno(0, 8, 14));            // 13
  im.sym("_stag", 0, N_DEBUG, 8, C_STRTAG, 1);  // 14
  im.aux(Image::aux_fcn(0, 8, 0, 17));          // 15
  im.sym("_common_block", 16, 0, 0, C_EXT);     // 16
  im.sym("_undefined", 0, 0, 0, C_EXT);         // 17
  return im.build();
}

class CoffFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    use_coff();
    saved_ = jorb_set_error_handler(discard_message);
  }
  void TearDown() override { jorb_set_error_handler(saved_); }
  jorb_error_handler_type saved_;
};

TEST_F(CoffFuzz, TheSeedReadsAndCopies) {
  std::string s = seed();
  exercise(s);
  // The copy reads back as the seed: its sections, contents, relocations,
  // lines and symbols with their aux entries (the lines' file offset aside),
  // but for the long file name, which this format's writer cuts to the
  // 14 bytes of the aux entry.
  const std::string copy = copy_through_api(s);
  ASSERT_FALSE(copy.empty());
  std::string expected = dump(s, false);
  for (std::size_t at; (at = expected.find("second_file_with_a_long_name.c")) != std::string::npos;)
    expected.replace(at, 30, "second_file_wi");
  EXPECT_EQ(dump(copy, false), expected);
}

TEST_F(CoffFuzz, ExtremeValuesInEveryField) {
  const std::string base = seed();
  // Positions of the fields the reader trusts.
  std::vector<std::pair<std::size_t, int>> fields = {
      {2, 2}, {8, 4}, {12, 4}, {16, 2},  // f_nscns f_symptr f_nsyms f_opthdr
  };
  for (std::size_t sec = 0; sec < 3; sec++) {
    std::size_t at = 20 + 40 * sec;
    for (std::size_t off : {8, 12, 16, 20, 24, 28, 36}) fields.push_back({at + off, 4});
    fields.push_back({at + 32, 2});
    fields.push_back({at + 34, 2});
  }
  std::uint32_t symtab = get32(base, 8);
  std::uint32_t nsyms = get32(base, 12);
  for (std::uint32_t i = 0; i < nsyms; i++) {
    std::size_t at = symtab + 18 * i;
    for (std::size_t off : {0, 4, 8, 12}) fields.push_back({at + off, 4});
    fields.push_back({at + 12, 2});
    fields.push_back({at + 14, 2});
    fields.push_back({at + 16, 1});
    fields.push_back({at + 17, 1});
  }
  // Relocations and line numbers lie between the contents and the symbols.
  for (std::size_t at = get32(base, 20 + 24); at + 10 <= get32(base, 20 + 28); at += 10) {
    fields.push_back({at + 4, 4});
    fields.push_back({at + 8, 2});
  }
  for (std::size_t at = get32(base, 20 + 28); at + 6 <= symtab; at += 6) fields.push_back({at, 4});
  fields.push_back({symtab + 18 * nsyms, 4});  // the string table's size

  const std::uint32_t values[] = {0, 1, 2, 3, 0x7f, 0xff, 0x7fff, 0x8000, 0xffff, 0x7fffffff, 0x80000000, 0xffffffff,
                                  static_cast<std::uint32_t>(base.size()), static_cast<std::uint32_t>(base.size() - 4)};
  for (const auto &[at, width] : fields) {
    for (std::uint32_t v : values) {
      SCOPED_TRACE(std::to_string(at) + " = " + std::to_string(v));
      std::string bytes = base;
      if (width == 1) bytes[at] = static_cast<char>(v);
      else if (width == 2) le16(bytes, at, v);
      else le32(bytes, at, v);
      exercise(bytes);
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(CoffFuzz, RandomChangesAndTruncations) {
  std::vector<std::string> seeds = {seed()};
  std::string mc = find_tool("llvm-mc");
  ScratchDir dir;
  if (!mc.empty()) {
    write_file(dir.file("a.s"),
               "\t.file \"a_long_file_name_for_aux.c\"\n\t.text\n\t.globl _f\n_f:\n\tcall _g\n\tmovl $_d, %eax\n"
               "\tret\n\t.data\n_d:\t.long _f\n\t.comm _c, 8\n");
    if (run(mc + " -filetype=obj -triple=i686-pc-win32 " + dir.file("a.s") + " -o " + dir.file("a.o")) == 0)
      seeds.push_back(read_file(dir.file("a.o")));
  }
  std::mt19937 rng(20240611);
  for (int iter = 0; iter < 1500; iter++) {
    std::string bytes = seeds[static_cast<std::size_t>(iter) % seeds.size()];
    int changes = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < changes; k++) {
      // Most changes hit the headers, where one byte moves whole tables.
      std::size_t limit = (rng() % 2) ? std::min<std::size_t>(bytes.size(), 140) : bytes.size();
      bytes[rng() % limit] = static_cast<char>(rng());
    }
    if (rng() % 5 == 0) bytes.resize(rng() % bytes.size());
    SCOPED_TRACE(iter);
    exercise(bytes);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
