// v850-kelm on mutated V850 objects: a program of every relocation kind,
// long-call and long-jump sequences and alignment marks, with bytes of its
// objects changed at random, linked with and without relaxation.  The link
// may fail but must end with status 0 or 1, never a crash, a hang or a
// sanitizer report.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "zask/tests/v850-support.h"

namespace {

using namespace v850_test;

const std::string linker = std::string(TESK_BIN_DIR) + "/v850-kelm";

const char *const program =
    "\t.text\n\t.globl _start\n_start:\n"
    "\t.longcall f\n\tmovhi hi(f), r0, r11\n\tmovea lo(f), r11, r11\n\tjarl .+4, r31\n\tadd 4, r31\n\tjmp r11\n"
    "\t.longjump lj\n\tmovhi hi(lj), r0, r12\n\tmovea lo(lj), r12, r12\n\tjmp r12\n"
    "\tld.w sdaoff(s)[gp], r1\n\tsld.w tdaoff(t)[ep], r2\n\tld.bu zdaoff(z)[r0], r3\n\tcallt ctoff(c)\n"
    "\tbe lj\n\tjarl f, lp\n\tmovhi hi0(s), r0, r4\n"
    "\t.align 2\n"
    "lj:\tjmp [lp]\n\t.globl f\nf:\tjmp [lp]\n"
    "\t.sdata\ns:\t.word lj, s - ., hilo(f)\n\t.hword lo(f), hi(f)\n\t.byte 1\n"
    "\t.tdata\nt:\t.word 2\n\t.zdata\nz:\t.word 3\n\t.call_table_data\nc:\t.hword ctoff(ct)\n\t.call_table_text\nct:\tjmp [lp]\n"
    "\t.scomm sc, 8, 4\n\t.zcomm zc, 4\n\t.tcomm tc, 4\n";

TEST(V850LinkFuzz, MutatedObjectsNeverCrashTheLinker) {
  ScratchDir dir;
  ASSERT_EQ(assemble(dir, program, {"-mv850e", "-mrelax"}, "p").status, 0);
  const std::string original = tesk_testing::read_file(dir.file("p.o"));
  RunResult clean = run(linker, {"--relax", "-o", dir.file("prog"), dir.file("p.o")});
  ASSERT_EQ(clean.status, 0) << clean.err;

  std::mt19937 rng(850);
  std::uniform_int_distribution<std::size_t> where(0, original.size() - 1);
  std::uniform_int_distribution<int> byte(0, 255), count(1, 8);
  for (int round = 0; round < 80; ++round) {
    std::string mutated = original;
    for (int n = count(rng); n > 0; --n) mutated[where(rng)] = static_cast<char>(byte(rng));
    dir.write("m.o", mutated);
    for (bool relax : {false, true}) {
      std::vector<std::string> args = {"-o", dir.file("out"), dir.file("m.o")};
      if (relax) args.insert(args.begin(), "--relax");
      RunResult r = run(linker, args);
      ASSERT_FALSE(r.timed_out) << "round " << round;
      EXPECT_EQ(r.signal, 0) << "round " << round << "\n" << r.err;
      EXPECT_TRUE(r.status == 0 || r.status == 1) << "round " << round << "\n" << r.err;
      EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << "round " << round << "\n" << r.err;
      EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << "round " << round << "\n" << r.err;
    }
  }
}

}  // namespace
