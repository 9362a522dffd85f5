// Choosing target vectors by name, triplet and environment, and recognising
// a file's format among the build's vectors.
#include "jorb/libjorb.h"
#include "test-vectors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using jorb_test::build_image;
using jorb_test::open_memory;

namespace {

// "TOBJ" with every count and offset zero reads the same in both byte
// orders, so both test formats claim it.
std::vector<jorb_byte> ambiguous_image() {
  std::vector<jorb_byte> bytes(jorb_test::HEADER_SIZE, 0);
  std::memcpy(bytes.data(), "TOBJ", 4);
  return bytes;
}

std::vector<std::string> names_of(char **matching) {
  std::vector<std::string> out;
  for (char **p = matching; p && *p; p++) out.push_back(*p);
  return out;
}

}  // namespace

TEST(JorbRecognition, DefaultVectorWinsOverOtherMatches) {
  jorb_test::use_test_vectors(&jorb_test::test_big_vec);
  jorb *j = open_memory(ambiguous_image());
  char **matching = nullptr;
  ASSERT_TRUE(jorb_check_format_matches(j, jorb_object, &matching));
  EXPECT_EQ(matching, nullptr);
  EXPECT_EQ(j->xvec, &jorb_test::test_big_vec);
  EXPECT_EQ(j->format, jorb_object);
  // Once set, the format only answers whether it is the one asked.
  EXPECT_TRUE(jorb_check_format(j, jorb_object));
  EXPECT_FALSE(jorb_check_format(j, jorb_archive));
  jorb_close(j);
}

TEST(JorbRecognition, AmbiguityListsBothNames) {
  jorb_test::use_test_vectors(&jorb_test::test_other_vec);
  jorb *j = open_memory(ambiguous_image());
  char **matching = nullptr;
  EXPECT_FALSE(jorb_check_format_matches(j, jorb_object, &matching));
  EXPECT_EQ(jorb_get_error(), jorb_error_file_ambiguously_recognized);
  EXPECT_STREQ(jorb_errmsg(jorb_get_error()), "File format is ambiguous");
  EXPECT_EQ(names_of(matching), (std::vector<std::string>{"test-little", "test-big"}));
  std::free(matching);
  EXPECT_EQ(j->format, jorb_unknown);
  EXPECT_EQ(j->xvec, &jorb_test::test_other_vec);
  // Without a list only the code tells.
  EXPECT_FALSE(jorb_check_format(j, jorb_object));
  EXPECT_EQ(jorb_get_error(), jorb_error_file_ambiguously_recognized);
  jorb_close(j);
}

TEST(JorbRecognition, OneMatchIsTakenWhateverTheDefault) {
  jorb_test::use_test_vectors(&jorb_test::test_other_vec);
  std::vector<jorb_test::Section> secs = {{".text", SEC_HAS_CONTENTS | SEC_CODE, 0x100, {1, 2}}};
  jorb *j = open_memory(build_image(true, secs, {{"start", 0x100, 0}}, 0x100));
  ASSERT_TRUE(jorb_check_format(j, jorb_object));
  EXPECT_EQ(j->xvec, &jorb_test::test_big_vec);
  EXPECT_EQ(jorb_get_start_address(j), 0x100u);
  EXPECT_EQ(j->section_count, 1u);
  jorb_close(j);
}

TEST(JorbRecognition, NothingMatches) {
  jorb_test::use_test_vectors();
  for (const std::vector<jorb_byte> &bytes :
       {std::vector<jorb_byte>{}, std::vector<jorb_byte>{'x', 'y', 'z', 'w', 0, 0, 0, 0}}) {
    jorb *j = open_memory(bytes);
    EXPECT_FALSE(jorb_check_format(j, jorb_object));
    EXPECT_EQ(jorb_get_error(), jorb_error_file_not_recognized);
    EXPECT_STREQ(jorb_errmsg(jorb_get_error()), "File format not recognized");
    // The raw-binary vector accepts anything but is never guessed.
    EXPECT_EQ(j->xvec, &jorb_test::test_little_vec);
    jorb_close(j);
  }
}

TEST(JorbRecognition, PartialMatchOfAnArchiveOfForeignMembers) {
  jorb_test::use_test_vectors();
  jorb *j = open_memory({'A', 'R', 'C', 'H'});
  ASSERT_TRUE(jorb_check_format(j, jorb_object));
  EXPECT_EQ(j->xvec, &jorb_test::test_other_vec);
  jorb_close(j);
}

TEST(JorbRecognition, NamedVectorIsTriedFirstThenTheRest) {
  jorb_test::use_test_vectors();
  jorb *j = open_memory({'O', 'T', 'H', 'R'});
  ASSERT_NE(jorb_find_target("test-big", j), nullptr);
  EXPECT_FALSE(j->target_defaulted);
  ASSERT_TRUE(jorb_check_format(j, jorb_object));
  EXPECT_EQ(j->xvec, &jorb_test::test_other_vec);
  jorb_close(j);
}

TEST(JorbRecognition, NamedRawBinaryAsArchiveTriesNothingElse) {
  jorb_test::use_test_vectors();
  jorb *j = open_memory({'O', 'T', 'H', 'R'});
  ASSERT_NE(jorb_find_target("binary", j), nullptr);
  EXPECT_FALSE(jorb_check_format(j, jorb_archive));
  EXPECT_EQ(jorb_get_error(), jorb_error_file_not_recognized);
  // As an object, the named raw-binary vector takes anything.
  EXPECT_TRUE(jorb_check_format(j, jorb_object));
  EXPECT_EQ(j->xvec, &jorb_test::test_binary_vec);
  jorb_close(j);
}

TEST(JorbRecognition, TruncatedTablesReportTruncationAndLeaveNothingBehind) {
  jorb_test::use_test_vectors();
  // The section claims 100 bytes of contents the file does not have.
  jorb_test::Section data{".data", SEC_HAS_CONTENTS, 0, {}, 100};
  jorb *j = open_memory(build_image(false, {data}, {}));
  EXPECT_FALSE(jorb_check_format(j, jorb_object));
  EXPECT_EQ(jorb_get_error(), jorb_error_file_truncated);
  EXPECT_EQ(j->section_count, 0u);
  EXPECT_EQ(j->format, jorb_unknown);
  jorb_close(j);
}

TEST(JorbRecognition, OnlyReadingHandles) {
  jorb_test::use_test_vectors();
  jorb *templ = open_memory({});
  jorb *j = jorb_create("w", templ);
  jorb_close(templ);
  jorb_set_error(jorb_error_no_error);
  EXPECT_FALSE(jorb_check_format(j, jorb_object));
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_operation);
  jorb_close_all_done(j);

  jorb *r = open_memory(ambiguous_image());
  EXPECT_FALSE(jorb_check_format(r, static_cast<jorb_format>(jorb_type_end)));
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_operation);
  EXPECT_FALSE(jorb_set_format(r, jorb_object));
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_operation);
  jorb_close(r);
}

TEST(JorbRecognition, FormatStrings) {
  EXPECT_STREQ(jorb_format_string(jorb_unknown), "unknown");
  EXPECT_STREQ(jorb_format_string(jorb_object), "object");
  EXPECT_STREQ(jorb_format_string(jorb_archive), "archive");
  EXPECT_STREQ(jorb_format_string(jorb_core), "core");
  EXPECT_STREQ(jorb_format_string(static_cast<jorb_format>(5)), "invalid");
}

// ---------------------------------------------------------------------------
// Finding vectors by name and configuration triplet.

namespace {

// Test formats under the MIPS family's vector names.
const jorb_target mips_little = [] {
  jorb_target t = jorb_test::test_little_vec;
  t.name = "elf32-littlemips";
  return t;
}();
const jorb_target mips_big = [] {
  jorb_target t = jorb_test::test_big_vec;
  t.name = "elf32-bigmips";
  return t;
}();
const jorb_target *const mips_vectors[] = {&mips_little, &mips_big, &jorb_test::test_binary_vec,
                                           &mips_little, nullptr};
const jorb_arch_info *const mips_archs[] = {jorb_mips_arch, nullptr};
const jorb_target_config mips_config = {mips_vectors, &mips_little, nullptr,
                                        jorb_mips_family_triplets, mips_archs};

}  // namespace

TEST(JorbFindTarget, NamesAndTripletPatterns) {
  jorb_set_target_config(&mips_config);
  struct Case {
    const char *name;
    const jorb_target *want;
  } cases[] = {
      {"elf32-bigmips", &mips_big},
      {"elf32-littlemips", &mips_little},
      // No vector on the first matching row: the next row that has one.
      {"mipsel-nec-elf", &mips_little},
      {"mips64el-unknown-elf", &mips_little},
      {"mips-sgi-irix5.3", &mips_big},
      {"mips-unknown-elf", &mips_big},
      {"mipsel-unknown-netbsd", &mips_little},
      {"mips-unknown-none", &mips_big},
      {"Elf32-bigmips", nullptr},
      {"v850-nec-elf", nullptr},
  };
  for (const Case &c : cases) {
    jorb_set_error(jorb_error_no_error);
    EXPECT_EQ(find_target(c.name), c.want) << c.name;
    if (c.want == nullptr) EXPECT_EQ(jorb_get_error(), jorb_error_invalid_target) << c.name;
  }
}

TEST(JorbFindTarget, PatternNamingAMissingVectorFails) {
  const jorb_target *const only_binary[] = {&jorb_test::test_binary_vec, nullptr};
  const jorb_target_config config = {only_binary, nullptr, nullptr, jorb_mips_family_triplets,
                                     nullptr};
  jorb_set_target_config(&config);
  EXPECT_EQ(find_target("mipsel-nec-elf"), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_target);
  jorb_set_target_config(&mips_config);
}

TEST(JorbFindTarget, SetDefaultTargetAcceptsTriplets) {
  jorb_set_target_config(&mips_config);
  ASSERT_TRUE(jorb_set_default_target("mips-unknown-elf"));
  EXPECT_EQ(jorb_default_vector[0], &mips_big);
  ASSERT_TRUE(jorb_set_default_target("elf32-bigmips"));
  EXPECT_FALSE(jorb_set_default_target("m68k-unknown-elf"));
  EXPECT_EQ(jorb_default_vector[0], &mips_big);
  ASSERT_TRUE(jorb_set_default_target("mipsel-nec-elf"));
  EXPECT_EQ(jorb_default_vector[0], &mips_little);

  // A handle opened with no target name now starts with the new default.
  ::unsetenv("ZUNTTARGET");
  jorb *j = _jorb_new_jorb();
  EXPECT_EQ(jorb_find_target(nullptr, j), &mips_little);
  EXPECT_TRUE(j->target_defaulted);
  ::setenv("ZUNTTARGET", "mips-unknown-elf", 1);
  EXPECT_EQ(jorb_find_target(nullptr, j), &mips_big);
  EXPECT_FALSE(j->target_defaulted);
  ::unsetenv("ZUNTTARGET");
  _jorb_delete_jorb(j);
}

TEST(JorbFindTarget, ListLeavesOutRepeatsOfTheFirst) {
  jorb_set_target_config(&mips_config);
  EXPECT_EQ(_jorb_target_vector_entries, 5u);
  EXPECT_EQ(binary_vec, &jorb_test::test_binary_vec);
  const char **names = jorb_target_list();
  std::vector<std::string> got;
  for (const char **p = names; *p; p++) got.push_back(*p);
  std::free(names);
  EXPECT_EQ(got, (std::vector<std::string>{"elf32-littlemips", "elf32-bigmips", "binary"}));

  auto is_big = [](const jorb_target *t, void *) { return t->byteorder == JORB_ENDIAN_BIG ? 1 : 0; };
  EXPECT_EQ(jorb_search_for_target(is_big, nullptr), &mips_big);
}

TEST(JorbFindTarget, EmptyListHasNoDefault) {
  const jorb_target_config empty = {nullptr, nullptr, nullptr, nullptr, nullptr};
  jorb_set_target_config(&empty);
  jorb *j = _jorb_new_jorb();
  EXPECT_EQ(jorb_find_target(nullptr, j), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_target);
  _jorb_delete_jorb(j);
  jorb_set_target_config(&mips_config);
}

TEST(JorbFindTarget, AssociatedVectorResolvesAmbiguityWhenAListIsAsked) {
  const jorb_target *const assoc[] = {&jorb_test::test_big_vec, nullptr};
  const jorb_target_config config = {jorb_test::test_vectors, &jorb_test::test_other_vec, assoc,
                                     nullptr, nullptr};
  jorb_set_target_config(&config);
  jorb *j = open_memory(ambiguous_image());
  EXPECT_FALSE(jorb_check_format(j, jorb_object));
  char **matching = nullptr;
  EXPECT_TRUE(jorb_check_format_matches(j, jorb_object, &matching));
  EXPECT_EQ(j->xvec, &jorb_test::test_big_vec);
  jorb_close(j);
}
