// Archives and hex files mutated at random, truncated at every length and
// with numbers spliced into their fields: every outcome must be a clean
// answer (read, or refused with an error code and, for the text formats, a
// message naming the file), never a crash, a hang, a read out of bounds or
// a leak.
#include "archive-vectors.h"
#include "jorb/simple-formats.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace fmt_test;
using namespace ar_test;

namespace {

std::string mutate(std::string s, std::mt19937 &rng) {
  if (s.empty()) return s;
  switch (rng() % 5) {
    case 0:  // flip a few bytes
      for (int n = 1 + rng() % 4; n > 0; n--) s[rng() % s.size()] = static_cast<char>(rng());
      break;
    case 1:  // cut
      s.resize(rng() % s.size());
      break;
    case 2: {  // a number where there was text
      static const char *numbers[] = {"0", "9", "99999999999", "4294967295", "18446744073709551615", "-1", "#1/9"};
      const char *n = numbers[rng() % 7];
      s.replace(rng() % s.size(), std::strlen(n), n);
      break;
    }
    case 3:  // a hex digit changed
      for (int n = 1 + rng() % 3; n > 0; n--) s[rng() % s.size()] = "0123456789ABCDEFfF"[rng() % 18];
      break;
    default: {  // a piece repeated
      std::size_t at = rng() % s.size();
      s.insert(at, s.substr(at, rng() % 64));
      break;
    }
  }
  return s;
}

// What a tool does with an archive: every member, its symbols and
// contents, and the map.
void exercise_archive(jorb *ar, std::mt19937 &rng) {
  std::vector<jorb *> opened;
  int count = 0;
  for (jorb *m = jorb_openr_next_archived_file(ar, nullptr); m != nullptr && count < 2000;
       m = jorb_openr_next_archived_file(ar, m), count++) {
    ASSERT_NE(m->filename, nullptr);
    struct stat st;
    (void)jorb_stat_arch_elt(m, &st);
    if (jorb_check_format(m, jorb_object)) {
      for (asymbol *s : symbols_of(m)) ASSERT_NE(s->name, nullptr);
      for (asection *s = m->sections; s; s = s->next) {
        std::string buf(static_cast<std::size_t>(s->_raw_size < 4096 ? s->_raw_size : 4096), '\0');
        jorb_get_section_contents(m, s, buf.data(), 0, buf.size());
      }
    }
    opened.push_back(m);
  }
  if (jorb_has_map(ar)) {
    carsym *entry;
    int n = 0;
    for (symindex i = jorb_get_next_mapent(ar, JORB_NO_MORE_SYMBOLS, &entry); i != JORB_NO_MORE_SYMBOLS && n < 2000;
         i = jorb_get_next_mapent(ar, i, &entry), n++) {
      ASSERT_NE(entry->name, nullptr);
      (void)std::strlen(entry->name);
      (void)_jorb_generic_get_elt_at_index(ar, i);
    }
  }
  // Close some members now and leave the rest to the archive.
  for (jorb *m : opened)
    if (rng() % 2 && _jorb_look_for_jorb_in_cache(ar, arch_eltdata(m)->header_pos) == m) jorb_close(m);
}

std::string sample_archive() {
  std::string a = object_with({"alpha", "beta"}, 7), b = object_with({"gamma"}, 2), c = object_with({}, 1);
  std::string names = "a_rather_long_member_name.o/\nanother_long_member_name.o/\n";
  std::string bytes = "!<arch>\n";
  std::string map_member_placeholder = member("/", be32(3) + be32(0) + be32(0) + be32(0) +
                                                       std::string("alpha\0beta\0gamma\0", 17));
  bytes += map_member_placeholder + member("//", names);
  std::size_t pa = bytes.size();
  bytes += member("/0", a);
  std::size_t pb = bytes.size();
  bytes += member("/29", b) + member("short.o/", c) + member("#1/6", "name.ohello");
  bytes.replace(8 + 60 + 4, 12, be32(pa) + be32(pa) + be32(pb));
  return bytes;
}

}  // namespace

TEST(JorbFuzzArchive, MutatedArchivesInMemory) {
  use_vectors(coff_vectors);
  std::string base = sample_archive();
  {
    jorb *ar = archive_in_memory(base);
    ASSERT_NE(ar, nullptr) << jorb_errmsg(jorb_get_error());
    EXPECT_EQ(member_names(ar).size(), 4u);
    EXPECT_EQ(map_of(ar).size(), 3u);
    jorb_close(ar);
  }
  std::mt19937 rng(4242);
  int read = 0;
  for (int iter = 0; iter < 3000; iter++) {
    std::string bytes = mutate(iter % 3 ? base : mutate(base, rng), rng);
    jorb *ar = memory_input(bytes, "fuzz.a");
    ASSERT_NE(ar, nullptr);
    if (jorb_check_format(ar, jorb_archive)) {
      read++;
      exercise_archive(ar, rng);
    }
    EXPECT_TRUE(jorb_close(ar));
  }
  // Both outcomes are exercised.
  EXPECT_GT(read, 300);
  EXPECT_LT(read, 2700);
  // Every truncation of the sample.
  for (std::size_t n = 0; n < base.size(); n++) {
    jorb *ar = memory_input(base.substr(0, n), "fuzz.a");
    if (jorb_check_format(ar, jorb_archive)) exercise_archive(ar, rng);
    jorb_close(ar);
  }
}

// Members of an archive on disk read through the archive's stream.
TEST(JorbFuzzArchive, MutatedArchivesOnDisk) {
  use_vectors(coff_vectors);
  ScratchDir dir;
  std::string base = sample_archive();
  std::mt19937 rng(777);
  std::string path = dir.file("fuzz.a");
  for (int iter = 0; iter < 300; iter++) {
    write_file(path, mutate(base, rng));
    jorb *ar = jorb_openr(path.c_str(), nullptr);
    ASSERT_NE(ar, nullptr);
    if (jorb_check_format(ar, jorb_archive)) exercise_archive(ar, rng);
    EXPECT_TRUE(jorb_close(ar));
  }
}

TEST(JorbFuzzHex, MutatedTextFiles) {
  use_vectors(jorb_simple_format_vectors);
  std::vector<std::string> samples;
  std::string data = counting_bytes(70, 3);
  for (const jorb_target *vec : {&jorb_srec_vec, &jorb_ihex_vec, &jorb_tekhex_vec}) {
    jorb *j = memory_output(vec, "sample");
    asection *a = add_section(j, ".a", 0x1ff80, data);
    asection *b = add_section(j, ".b", 0x30000, data.substr(0, 9));
    ASSERT_TRUE(fill_section(j, a, data) && fill_section(j, b, data.substr(0, 9)));
    jorb_set_start_address(j, 0x1ff80);
    ASSERT_TRUE(jorb_make_readable(j));
    samples.push_back(memory_bytes(j));
    jorb_close(j);
  }
  samples.push_back("$$ prog\r\n  main $400\r\n  aux $1000\r\n$$ \r\nS1050400AABB95\r\nS9030400F8\r\n");

  std::mt19937 rng(99);
  int read = 0;
  for (int iter = 0; iter < 4000; iter++) {
    const std::string &base = samples[iter % samples.size()];
    std::string text = mutate(iter % 4 ? base : mutate(base, rng), rng);
    CollectMessages collect;
    jorb *j = memory_input(text, "fuzz.hex");
    ASSERT_NE(j, nullptr);
    jorb_set_error(jorb_error_no_error);
    if (jorb_check_format(j, jorb_object)) {
      read++;
      for (asymbol *s : symbols_of(j)) ASSERT_NE(s->name, nullptr);
      for (asection *s = j->sections; s; s = s->next) {
        std::string buf(static_cast<std::size_t>(s->_raw_size < 65536 ? s->_raw_size : 65536), '\0');
        jorb_get_section_contents(j, s, buf.data(), 0, buf.size());
      }
    } else {
      jorb_error_type e = jorb_get_error();
      EXPECT_TRUE(e == jorb_error_file_not_recognized || e == jorb_error_bad_value ||
                  e == jorb_error_file_truncated || e == jorb_error_no_memory)
          << e;
      EXPECT_EQ(j->section_count, 0u);
      // A bad value is always explained, naming the file.
      if (e == jorb_error_bad_value) EXPECT_NE(messages().find("fuzz.hex"), std::string::npos) << messages();
    }
    EXPECT_TRUE(jorb_close(j));
  }
  EXPECT_GT(read, 100);  // checksums make most mutations bad files
  EXPECT_LT(read, 3600);
}
