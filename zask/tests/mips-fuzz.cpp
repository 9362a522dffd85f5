// Random and mutated source lines for mips-as: whatever the input, the run
// ends with messages and a status of 0 or 1, never with a signal, a
// sanitizer report, an internal error or a hang.
#include <random>

#include "zask/tests/mips-support.h"

namespace mips_test {
namespace {

const char *const seeds[] = {
    "\taddu $2,$3,$4", "\tlw $2,%lo(sym)($3)", "\tlui $2,%hi(sym+4)", "\tli $2,0x12345678", "\tla $4,sym+8($5)",
    "\tdiv $2,$3,$4", "\trol $2,$3,7", "\tbgt $4,5,1f", "1:\tnop", "\tjal f", "\tli.d $f0,1.5", "\tli.s $f2,1.1",
    "\tulw $4,3($5)", "\t.set noreorder", "\t.set reorder", "\t.set push", "\t.set pop", "\t.set mips16",
    "\t.set nomips16", "\taddiu.e $4,1", "\tentry $4-$6,$31", "\t.cpload $25", "\t.cprestore 16",
    "\t.ent f", "f:", "\t.frame $sp,32,$31", "\t.mask 0x80000000,-4", "\t.end f", "\t.gpword sym",
    "\t.section .rodata,\"a\",@progbits", "\t.word sym-.", "\t.half 1,2", "\t.align 3", "\t.option pic2",
    "\t.abicalls", "\tsw $4,sym", "\tc.eq.d $fcc1,$f0,$f2", "\tmtc0 $2,$12,1", "\t.insn", "\t.stabn 68,0,3,1b",
    "\t.loc 1 3 0", "\t.file 1 \"a.c\"", "\tbeql $2,$3,1b", "\tdla $2,sym", "\tsdl $2,0($3)",
    // ECOFF debugging directives (taken in the -mdebug mode).
    "\t.def x; .scl 2; .etype 0x14; .endef", "\t.def s; .scl 10; .etype 8; .esize 4; .endef",
    "\t.def m; .scl 8; .etype 4; .dim 3,4; .esize 48; .tag s; .endef", "\t.begin f 3", "\t.bend f 3",
    "\t.stabs \"x\",100,0,0,0", "\t.fmask 3,-8", "\t.extern e,4",
};

// A line changed by a few random edits: characters replaced, dropped,
// doubled or taken from a small alphabet of the syntax's own characters.
std::string mutate(std::string line, std::mt19937 &rng) {
  static const std::string alphabet = "$%(),.0123456789abcdefxghijlmnoprstuvwz-+*/<>\"\t #:";
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < edits && !line.empty(); ++i) {
    std::size_t at = rng() % line.size();
    switch (rng() % 4) {
      case 0: line[at] = alphabet[rng() % alphabet.size()]; break;
      case 1: line.erase(at, 1); break;
      case 2: line.insert(at, 1, line[at]); break;
      default: line.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
    }
  }
  return line;
}

std::string random_line(std::mt19937 &rng) {
  std::string line;
  std::size_t n = rng() % 40;
  for (std::size_t i = 0; i < n; ++i) line += static_cast<char>(1 + rng() % 126);
  return line;
}

void check(const RunResult &r, const std::string &source) {
  ASSERT_FALSE(r.timed_out) << source;
  EXPECT_EQ(r.signal, 0) << source << r.err;
  EXPECT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << source << r.err;
  for (const char *bad : {"AddressSanitizer", "runtime error", "Internal error", "Assertion failure", "internal Error"})
    EXPECT_EQ(r.err.find(bad), std::string::npos) << source << r.err;
}

TEST(MipsFuzz, MutatedAndRandomLines) {
  std::mt19937 rng(20250417);
  for (int file = 0; file < 40; ++file) {
    std::string source;
    for (int line = 0; line < 40; ++line) {
      const char *seed = seeds[rng() % (sizeof seeds / sizeof seeds[0])];
      source += (rng() % 8 == 0 ? random_line(rng) : mutate(seed, rng)) + "\n";
    }
    ScratchDir dir;
    for (const char *mode : {"-mips1", "-mips3 -KPIC", "-mips2 -EB --relax-branch", "-mdebug"}) {
      std::vector<std::string> flags;
      std::istringstream words(mode);
      for (std::string w; words >> w;) flags.push_back(w);
      Assembled r = assemble(dir, source, flags);
      check(r.result, source);
      if (HasFailure()) return;
    }
  }
}

// Operands at the edges of the value range: whatever the message, no
// arithmetic overflows and no table is read past.
TEST(MipsFuzz, ExtremeOperands) {
  const char *const sources[] = {
      "\t.ent f, 99999999999999999999\nf:\tnop\n\t.end f\n",
      "\t.ent f, -0x8000000000000000\nf:\tnop\n\t.end f\n",
      "\tlw $2,(-1>>1)($3)\n",
      "\tsw $2,(1<<63)($3)\n",
      "\tli $2,(-1>>1)\n\tli $3,0x8000000000000000\n",
      "\tlui $2,%hi(-1>>1)\n\taddiu $2,%lo((1<<63)-1)\n",
      "\tla $2,foo+(-1>>1)\n",
      "\t.struct 0\n\tla $2,foo\n\tnop\n",
      "\tnot $2,$3,$4\n\t.set mips16\n\tneg $2,$3,$4\n",
      "\tdla $2,(1<<62)*4\n",
  };
  for (const char *source : sources) {
    ScratchDir dir;
    for (const char *mode : {"-mips1", "-mips3", "-mips3 -KPIC"}) {
      std::vector<std::string> flags;
      std::istringstream words(mode);
      for (std::string w; words >> w;) flags.push_back(w);
      Assembled r = assemble(dir, source, flags);
      check(r.result, std::string(source) + " " + mode);
    }
  }
}

// Each seed line alone, whole and cut short at every length.
TEST(MipsFuzz, EveryPrefixOfTheSeeds) {
  std::string source;
  for (const char *seed : seeds) {
    std::string s = seed;
    for (std::size_t n = 1; n <= s.size(); ++n) source += s.substr(0, n) + "\n";
  }
  ScratchDir dir;
  Assembled r = assemble(dir, source, {"-mips1"});
  check(r.result, "the prefixes of the seed lines");
  Assembled r16 = assemble(dir, "\t.set mips16\n" + source, {"-mips1"});
  check(r16.result, "the prefixes in MIPS16 mode");
  Assembled rd = assemble(dir, source, {"-mdebug"});
  check(rd.result, "the prefixes with ECOFF debugging");
}

}  // namespace
}  // namespace mips_test
