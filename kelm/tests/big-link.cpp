// A link big enough for every thread of the final link: a five-megabyte
// section relocated in pieces on several threads, the output written by a
// thread of its own, and a big old output set aside and removed while the
// new one is written.  Every relocated pair of the big section is checked;
// a relocation in its middle whose field lies past the section is reported
// as a link on one thread reports it and leaves neither an output nor a
// temporary.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kelm/tests/support/support.h"

namespace {

using kelm_test::link;
using kelm_test::Workdir;
using tesk_testing::RunResult;

constexpr unsigned pairs = 600000;

std::uint32_t get32(const std::string &b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}
std::uint16_t get16(const std::string &b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// A little-endian ELF32 file's section NAME: address, file offset, size.
struct found_section {
  std::uint32_t addr = 0, offset = 0, size = 0;
  bool found = false;
};
found_section section_of(const std::string &b, const char *name) {
  found_section r;
  if (b.size() < 52) return r;
  const std::uint32_t shoff = get32(b, 0x20);
  const std::uint16_t shentsize = get16(b, 0x2e), shnum = get16(b, 0x30), shstrndx = get16(b, 0x32);
  if (shoff + static_cast<std::uint64_t>(shnum) * shentsize > b.size() || shstrndx >= shnum) return r;
  const std::uint32_t strtab = get32(b, shoff + shstrndx * shentsize + 16);
  for (unsigned k = 0; k < shnum; k++) {
    const std::size_t h = shoff + k * shentsize;
    const std::size_t n = strtab + get32(b, h);
    if (n < b.size() && std::strcmp(b.c_str() + n, name) == 0) {
      r = {get32(b, h + 12), get32(b, h + 16), get32(b, h + 20), true};
      return r;
    }
  }
  return r;
}

bool no_temporaries(const std::string &dir) {
  bool none = true;
  if (DIR *d = ::opendir(dir.c_str())) {
    while (dirent *e = ::readdir(d))
      if (std::string(e->d_name).rfind(".kelm", 0) == 0) none = false;
    ::closedir(d);
  }
  return none;
}

class BigLink : public ::testing::Test {
 protected:
  void SetUp() override {
    // The project's assembler: llvm-mc takes minutes over a repeat this long.
    const std::string src = d_.write("big.s", " .set noreorder\n .text\n .globl _start\n_start:\n .rept " +
                                                  std::to_string(pairs) +
                                                  "\n lui $2, %hi(_start + 0x12348)\n addiu $2, $2, %lo(_start + 0x12348)\n"
                                                  " .endr\n jr $31\n nop\n");
    obj_ = d_.file("big.o");
    RunResult r = tesk_testing::run(tesk_testing::bin("mips-as"), {"-EL", "-mips32", "-o", obj_, src});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  Workdir d_;
  std::string obj_;
};

TEST_F(BigLink, EveryPairIsRelocatedAndTheOldOutputGoes) {
  // The name holds a big old output with a second name, which keeps it.
  d_.write("keep", std::string(6u << 20, 'o'));
  ASSERT_EQ(::link(d_.file("keep").c_str(), d_.file("out").c_str()), 0);
  RunResult r = link(d_, {"-o", "out", "big.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(tesk_testing::read_file(d_.file("keep")), std::string(6u << 20, 'o'));
  const std::string out = tesk_testing::read_file(d_.file("out"));
  const found_section text = section_of(out, ".text");
  ASSERT_TRUE(text.found);
  ASSERT_EQ(text.size, pairs * 8 + 8);
  ASSERT_LE(static_cast<std::size_t>(text.offset) + text.size, out.size());
  const std::uint32_t target = text.addr + 0x12348;
  const std::uint32_t hi = 0x3c020000 | ((target + 0x8000) >> 16), lo = 0x24420000 | (target & 0xffff);
  unsigned wrong = 0, first_wrong = pairs;
  for (unsigned k = 0; k < pairs; k++) {
    const std::size_t at = text.offset + 8u * k;
    if (get32(out, at) != hi || get32(out, at + 4) != lo) {
      if (wrong++ == 0) first_wrong = k;
    }
  }
  EXPECT_EQ(wrong, 0u) << "first wrong pair " << first_wrong;
  EXPECT_EQ(get32(out, text.offset + 8u * pairs), 0x03e00008u);  // jr $31
  EXPECT_TRUE(no_temporaries(d_.path()));
}

TEST_F(BigLink, ADamagedRelocationInTheMiddleIsReportedAndLeavesNothing) {
  std::string bytes = tesk_testing::read_file(obj_);
  const found_section rel = section_of(bytes, ".rel.text");
  ASSERT_TRUE(rel.found);
  ASSERT_EQ(rel.size, pairs * 16);
  // The middle relocation's field starts two bytes before the section's
  // end: only the relocation pass, worked in pieces, can see that.
  const std::uint32_t past = pairs * 8 + 8 - 2;
  const std::size_t at = rel.offset + 8u * pairs;
  for (int i = 0; i < 4; i++) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(past >> (8 * i));
  d_.write("bad.o", bytes);
  d_.write("out", std::string(6u << 20, 'o'));
  RunResult r = link(d_, {"-o", "out", "bad.o"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bad.o: .text+0x493e06: relocation R_MIPS_HI16 lies outside its section"), std::string::npos)
      << r.err;
  struct stat st;
  EXPECT_NE(::lstat(d_.file("out").c_str(), &st), 0);
  EXPECT_TRUE(no_temporaries(d_.path()));
}

}  // namespace
