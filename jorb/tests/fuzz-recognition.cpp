// Recognition fed with random bytes and with valid images whose headers and
// tables are mutated: every outcome must be a clean answer (recognised, or
// false with an error code), never a crash, a read past a buffer or a leak.
#include "jorb/libjorb.h"
#include "test-vectors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Everything a tool would do with a file it opened.
void exercise(const std::vector<jorb_byte> &bytes) {
  jorb *j = jorb_test::open_memory(bytes);
  ASSERT_NE(j, nullptr);
  char **matching = nullptr;
  jorb_set_error(jorb_error_no_error);
  if (jorb_check_format_matches(j, jorb_object, &matching)) {
    EXPECT_EQ(j->format, jorb_object);
    long bound = jorb_get_symtab_upper_bound(j);
    ASSERT_GE(bound, static_cast<long>(sizeof(asymbol *)));
    std::vector<asymbol *> syms(static_cast<std::size_t>(bound) / sizeof(asymbol *));
    long n = jorb_canonicalize_symtab(j, syms.data());
    ASSERT_GE(n, 0);
    for (long i = 0; i < n; i++) {
      ASSERT_NE(syms[i]->name, nullptr);
      (void)jorb_decode_symclass(syms[i]);
    }
    for (asection *s = j->sections; s; s = s->next) {
      std::vector<jorb_byte> buf(static_cast<std::size_t>(s->_raw_size < 4096 ? s->_raw_size : 4096));
      jorb_get_section_contents(j, s, buf.data(), 0, buf.size());
    }
  } else {
    jorb_error_type e = jorb_get_error();
    EXPECT_TRUE(e == jorb_error_file_not_recognized || e == jorb_error_file_ambiguously_recognized ||
                e == jorb_error_file_truncated || e == jorb_error_wrong_format ||
                e == jorb_error_no_memory)
        << e;
    EXPECT_EQ(j->format, jorb_unknown);
    EXPECT_EQ(j->section_count, 0u);
    std::free(matching);
  }
  EXPECT_TRUE(jorb_close(j));
}

}  // namespace

TEST(JorbFuzzRecognition, RandomBytes) {
  jorb_test::use_test_vectors(&jorb_test::test_other_vec);
  std::mt19937 rng(12345);
  for (int iter = 0; iter < 2000; iter++) {
    std::vector<jorb_byte> bytes(rng() % 200);
    for (jorb_byte &b : bytes) b = static_cast<jorb_byte>(rng());
    // Half of them start like the format, to get past the magic.
    if (iter % 2 == 0 && bytes.size() >= 4) std::memcpy(bytes.data(), "TOBJ", 4);
    exercise(bytes);
  }
}

TEST(JorbFuzzRecognition, MutatedHeadersAndTables) {
  jorb_test::use_test_vectors(&jorb_test::test_other_vec);
  std::vector<jorb_test::Section> secs = {
      {".text", SEC_HAS_CONTENTS | SEC_CODE, 0x100, {1, 2, 3, 4, 5, 6, 7, 8}},
      {".data", SEC_HAS_CONTENTS | SEC_DATA, 0x200, {9, 10}},
      {".bss", SEC_ALLOC, 0x300, {}, 64}};
  std::vector<jorb_test::Symbol> syms = {{"main", 0, 0, SYM_GLOBAL | SYM_FUNCTION},
                                         {"d", 1, 1, SYM_LOCAL},
                                         {"u", 0, jorb_test::SEC_UNDEF, SYM_GLOBAL}};
  std::mt19937 rng(777);
  for (bool big : {false, true}) {
    const std::vector<jorb_byte> valid = jorb_test::build_image(big, secs, syms, 0x100);
    exercise(valid);
    for (int iter = 0; iter < 3000; iter++) {
      std::vector<jorb_byte> bytes = valid;
      int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits; e++) {
        switch (rng() % 4) {
          case 0:  // a random byte anywhere
            bytes[rng() % bytes.size()] = static_cast<jorb_byte>(rng());
            break;
          case 1: {  // a header or table word set to an extreme
            std::size_t at = (rng() % (bytes.size() / 4)) * 4;
            static const std::uint32_t extremes[] = {0, 1, 0x7fffffff, 0x80000000, 0xffffffff,
                                                     0xfffffffe, 0xfffffffd, 0x10000};
            jorb_test::put32(bytes, at, extremes[rng() % 8], big);
            break;
          }
          case 2:  // truncation
            bytes.resize(rng() % bytes.size());
            break;
          default:  // the string table's terminator removed
            if (!bytes.empty()) bytes.back() = 'x';
            break;
        }
        if (bytes.size() < 4) break;
      }
      exercise(bytes);
    }
  }
}
