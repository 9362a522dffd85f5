// Damaged debugging data: clang-built m68k objects whose DWARF sections are
// mutated at random (fixed seeds), loaded and queried.  Every outcome is
// either an answer or a clear error; a crash, an overrun the sanitizers
// see, or a hang fails the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "brix/readers/tests/fixture.h"

namespace {

using readers_test::ReaderTest;

struct section_span {
  std::string name;
  std::size_t offset;
  std::size_t size;
};

std::vector<section_span> debug_sections(const std::string &path) {
  std::vector<section_span> spans;
  jorb *handle = jorb_openr(path.c_str(), nullptr);
  EXPECT_NE(handle, nullptr);
  if (handle == nullptr || !jorb_check_format(handle, jorb_object))
    return spans;
  for (asection *s = handle->sections; s != nullptr; s = s->next)
    if (std::string(s->name).rfind(".debug_", 0) == 0 && jorb_section_size(s) > 0)
      spans.push_back({s->name, std::size_t(s->filepos), std::size_t(jorb_section_size(s))});
  jorb_close(handle);
  return spans;
}

std::string read_bytes(const std::string &path) { return tesk_testing::read_file(path); }

void write_bytes(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// Loads the file and asks what users ask: every unit read in, lines and
// blocks at each code address, the names of the program.
void load_and_query(const std::string &path) {
  brix_test::Console console;
  brix_test::run_caught([&] { symbol_file_load_main(path.c_str(), 0); });
  for (objfile *file = objfile_list; file != nullptr; file = file->next)
    for (partial_symtab *pst = file->psymtabs; pst != nullptr; pst = pst->next)
      brix_test::run_caught([&] { psymtab_expand(pst); });
  for (jorb_vma pc = 0; pc < 0x120; pc += 2)
    brix_test::run_caught([&] {
      line_at_pc(pc, 0);
      block_at_pc(pc);
    });
  for (const char *name : {"main", "add", "square", "origin", "table", "flags", "point", "fp"})
    brix_test::run_caught([&] { symtab_lookup_symbol(name, nullptr, DOMAIN_VAR, nullptr, nullptr); });
  brix_test::run_caught([&] { checked_free(decode_location_string("prog.c:20", 0).items); });
  readers_test::destroy_all();
}

class Fuzz : public ReaderTest {};

TEST_F(Fuzz, MutatedDwarfSectionsGiveAnswersOrErrors) {
  tesk_testing::ScratchDir dir;
  std::string object = readers_test::compile(dir, "prog.c", readers_test::program_source);
  std::string original = read_bytes(object);
  std::vector<section_span> spans = debug_sections(object);
  ASSERT_GE(spans.size(), 3u);
  std::string mutated_path = dir.file("mutated.o");
  std::mt19937 random(22);
  int iterations = 0;
  for (int round = 0; round < 1000; round++) {
    std::string bytes = original;
    const section_span &s = spans[random() % spans.size()];
    int changes = 1 + int(random() % 8);
    for (int k = 0; k < changes; k++) {
      std::size_t at = s.offset + random() % s.size;
      switch (random() % 4) {
        case 0:  // a flipped bit
          bytes[at] = char(bytes[at] ^ (1 << (random() % 8)));
          break;
        case 1:  // a byte with every bit set: lengths and LEB128s that never end
          bytes[at] = char(0xff);
          break;
        case 2:  // a zero byte: early ends of lists
          bytes[at] = 0;
          break;
        default:  // a random byte
          bytes[at] = char(random());
          break;
      }
    }
    write_bytes(mutated_path, bytes);
    load_and_query(mutated_path);
    iterations++;
  }
  EXPECT_EQ(iterations, 1000);
}

TEST_F(Fuzz, TruncatedSectionsGiveErrors) {
  tesk_testing::ScratchDir dir;
  std::string object = readers_test::compile(dir, "prog.c", readers_test::program_source);
  std::string original = read_bytes(object);
  std::string mutated_path = dir.file("cut.o");
  // Each debugging section's bytes cut short by overwriting its tail with
  // what an unended record looks like.
  for (const section_span &s : debug_sections(object)) {
    for (std::size_t keep : {std::size_t(0), std::size_t(1), s.size / 3, s.size / 2, s.size - 1}) {
      std::string bytes = original;
      for (std::size_t i = keep; i < s.size; i++)
        bytes[s.offset + i] = char(0x80);
      write_bytes(mutated_path, bytes);
      load_and_query(mutated_path);
    }
  }
}

}  // namespace
