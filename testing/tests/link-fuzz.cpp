// Damaged objects through the M32R, Xstormy16 and i386 linkers: each run
// ends with an output or a message and status 1, never a crash, a hang or
// a sanitizer report.
#include "testing/object-writer.h"
#include "testing/run.h"

#include "jorb/elf/elf.h"
#include "jorb/m32r/m32r.h"
#include "jorb/xstormy16/xstormy16.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using object_writer::Reloc;
using object_writer::Section;
using object_writer::Symbol;
using tesk_testing::RunResult;

// Each test builds one valid object, then passes its bytes to a shared routine that damages a copy
// per round, links it in a child process and judges the exit status, signal and messages. The M32R
// and Xstormy16 objects are written in this process through the library, so its target
// configuration has to be in place before a test body runs. The i386 object comes from clang
// instead.
constexpr flagword code = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_CODE | SEC_READONLY;
constexpr flagword data = SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_DATA;

const jorb_arch_info *const architectures[] = {jorb_m32r_arch, jorb_xstormy16_arch, nullptr};
const jorb_target *const vectors[] = {&jorb_elf32_m32r_vec, &jorb_elf32_xstormy16_vec, nullptr};

class LinkFuzz : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static, because the library is handed the address and the object must outlive SetUp.
    static const jorb_target_config config{vectors, &jorb_elf32_m32r_vec, nullptr, nullptr, architectures};
    jorb_set_target_config(&config);
    jorb_init();
  }
  // Links damaged copies of `good` (with `other` beside it) through
  // `linker`; both outcomes must occur.
  void fuzz(const std::string &linker, const std::string &good, const std::vector<std::string> &extra_args,
            int rounds) {
    // Seeding from the object's size makes the damage repeatable: the same object gives the same
    // rounds again, so a failing round number can be replayed.
    std::mt19937 rng(static_cast<unsigned>(good.size()));
    int linked = 0, refused = 0;
    tesk_testing::RunOptions o;
    o.cwd = dir.path();
    for (int round = 0; round < rounds; round++) {
      std::string bad = good;
      if (round % 4 == 3) {
        // Rounds 3, 7, 11 and so on cut the file to between 0 and size - 1 bytes, so it is
        // strictly shorter and may be empty. `good` must not be empty, or size - 1 would wrap
        // around.
        bad.resize(std::uniform_int_distribution<std::size_t>(0, bad.size() - 1)(rng));
      } else {
        // The four offsets are drawn independently and may coincide, so a round changes at most
        // four bytes.
        for (int i = 0; i < 4; i++)
          bad[std::uniform_int_distribution<std::size_t>(0, bad.size() - 1)(rng)] = static_cast<char>(rng());
      }
      dir.write("bad.o", bad);
      std::vector<std::string> args = {"bad.o"};
      args.insert(args.end(), extra_args.begin(), extra_args.end());
      args.insert(args.end(), {"-o", "out"});
      RunResult r = tesk_testing::run(linker, args, o);
      SCOPED_TRACE(round);
      ASSERT_FALSE(r.timed_out);
      ASSERT_EQ(r.signal, 0) << r.err;
      ASSERT_TRUE(r.status == 0 || r.status == 1) << r.err;
      // A sanitizer can also exit with status 1, which would pass for an ordinary refusal; only
      // the text tells them apart.
      EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
      (r.status == 0 ? linked : refused)++;
    }
    // Without these two checks, a linker that refused or accepted everything would pass.
    EXPECT_GT(linked, 0);
    EXPECT_GT(refused, 0);
  }
  tesk_testing::ScratchDir dir;
};

TEST_F(LinkFuzz, M32r) {
  // Symbols are name, section index and offset, with -1 for undefined; relocations are section
  // index, offset, type and symbol index. The row at offset 18 thus patches the second halfword of
  // the word at 16 and refers to _start.
  ASSERT_TRUE(object_writer::write(
      dir.file("good.o"), "elf32-m32r", jorb_arch_m32r, jorb_mach_m32r,
      {{".text", code, std::vector<unsigned char>(40, 0)}, {".data", data, std::vector<unsigned char>(8, 0)},
       {".sdata", data, std::vector<unsigned char>(8, 0)}},
      {{"_start", 0, 0}, {"var", 1, 4}, {"small", 2, 0}, {"_SDA_BASE_", -1}},
      {{0, 0, JORB_RELOC_M32R_HI16_SLO, 1}, {0, 4, JORB_RELOC_M32R_LO16, 1}, {0, 8, JORB_RELOC_M32R_24, 1},
       {0, 12, JORB_RELOC_M32R_26_PCREL, 0}, {0, 18, JORB_RELOC_M32R_10_PCREL, 0}, {0, 20, JORB_RELOC_M32R_SDA16, 2},
       {1, 0, JORB_RELOC_32, 0}}));
  fuzz(tesk_testing::bin("m32r-kelm"), tesk_testing::read_file(dir.file("good.o")), {}, 40);
}

TEST_F(LinkFuzz, Xstormy16) {
  ASSERT_TRUE(object_writer::write(
      dir.file("good.o"), "elf32-xstormy16", jorb_arch_xstormy16, jorb_mach_xstormy16,
      {{".text", code, std::vector<unsigned char>(24, 0)}, {".data", data, std::vector<unsigned char>(8, 0)}},
      {{"_start", 0, 0}, {"f", 0, 8}, {"var", 1, 4}},
      {{0, 0, JORB_RELOC_XSTORMY16_FPTR16, 1}, {0, 4, JORB_RELOC_XSTORMY16_24, 2}, {0, 8, JORB_RELOC_16_PCREL, 1},
       {0, 12, JORB_RELOC_XSTORMY16_REL_12, 1}, {1, 0, JORB_RELOC_32, 2}}));
  fuzz(tesk_testing::bin("xstormy16-kelm"), tesk_testing::read_file(dir.file("good.o")), {}, 40);
}

TEST_F(LinkFuzz, I386) {
  dir.write("lib.c", "int v = 1; static int w; int f(void) { return v + w; } int *g(void) { return &w; }\n"
                     "__thread int t; int h(void) { return t; }\nvoid _start(void) { f(); }\n");
  tesk_testing::RunOptions o;
  o.cwd = dir.path();
  RunResult r = tesk_testing::run("/usr/bin/clang", {"--target=i386-elf", "-O1", "-fPIC", "-Wa,-mrelax-relocations=no",
                                                     "-fno-asynchronous-unwind-tables", "-c", "lib.c", "-o", "good.o"},
                                  o);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string good = tesk_testing::read_file(dir.file("good.o"));
  fuzz(I386_KELM, good, {}, 30);
  // Same object size and round count, hence the same 30 damaged files as the call above, now taken
  // through the shared-object path.
  fuzz(I386_KELM, good, {"-shared"}, 30);
}

}  // namespace
