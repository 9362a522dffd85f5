// Cross-check of -d against LLVM on objects clang compiled for both byte
// orders and both widths: every instruction line's address and word agree
// with the bytes llvm-readobj shows and with llvm-mc's decoding of them, and
// the mnemonics agree apart from the alias choices listed below.
#include <map>
#include <regex>

#include "morvane/tests/pervis-support.h"

namespace pervis_test {
namespace {

// One C unit, compiled unchanged for each target. It includes no headers and only declares report,
// so compiling to an object needs no target library. Being a raw string, the \n inside the report
// format reaches clang as an escape, not as a line break.
const char *const corpus = R"(
typedef unsigned long long u64;
struct node { struct node *next; int key; double weight; };
extern int report(const char *, ...);
static int table[64];
double scale(double x, float y) { return x * y + 1.5; }
float ratio(float a, float b) { return b != 0.0f ? a / b : -a; }
u64 mix(u64 a, u64 b) { return (a << 13) ^ (b >> 7) ^ (a * 0x9e3779b97f4a7c15ull); }
long long widen(int a, unsigned b) { return (long long)a * b - (a >> 3); }
int sum_list(struct node *n) { int s = 0; while (n) { s += n->key; n = n->next; } return s; }
double weigh(struct node *n) { double w = 0; for (; n; n = n->next) w += n->weight * 0.5; return w; }
int classify(int c) {
  switch (c) { case 0: return 10; case 1: return 22; case 2: return 31; case 3: return 47;
               case 4: return 5; case 5: return 66; default: return -1; }
}
long divide(long a, long b) { return b ? a / b + a % b : 0; }
unsigned udiv(unsigned a, unsigned b) { return b ? a / b : a; }
void fill(int n) { for (int i = 0; i < n && i < 64; i++) table[i] = i * i - 3; }
int call_through(int (*f)(int), int v) { return f(v) + f(v + 1); }
unsigned bits(unsigned v) { unsigned c = 0; while (v) { c += v & 1; v >>= 1; } return c; }
short narrow(int v) { return (short)(v ^ 0x5a5a); }
signed char tiny(int v) { return (signed char)(v * 3); }
void copy(char *d, const char *s, int n) { while (n-- > 0) *d++ = *s++; }
int main(void) { fill(10); report("%d %d\n", classify(3), bits(0xf0f0)); return sum_list(0) + narrow(4); }
)";

// The mnemonics we print where LLVM prints another for the same word.
struct Divergence {
  const char *llvm;
  const char *ours;
  const char *why;
};
// Each entry works in one direction and by name alone: LLVM's "addiu" beside our "li" is accepted,
// LLVM's "li" beside our "addiu" is not.
const Divergence divergences[] = {
    {"addiu", "li", "our table shows an addiu from $zero as li"},
    {"ori", "li", "our table shows an ori from $zero as li"},
    {"daddiu", "li", "our table shows a daddiu from $zero as li"},
    {"not", "nor", "nor stands before not in our table"},
    {"rotr", "ror", "our table names the release 2 rotates ror"},
    {"rotrv", "rorv", "our table names the release 2 rotates rorv"},
};

bool same_mnemonic(const std::string &llvm, const std::string &ours) {
  if (llvm == ours) return true;
  for (const Divergence &d : divergences)
    if (llvm == d.llvm && ours == d.ours) return true;
  return false;
}

struct Line {
  unsigned long long address;
  // The eight hex digits as printed, most significant byte first whatever the object's byte order,
  // so they compare as text.
  std::string word;
  std::string mnemonic;
};

std::vector<Line> our_lines(const std::string &out) {
  // For "  10:\tafc00004 \tsw\tzero,4(s8)" the groups are 10, afc00004 and sw. A symbol heading
  // such as "00000000 <main>:" has no colon straight after its digits and does not match.
  static const std::regex insn(R"(^ *([0-9a-f]+):\t([0-9a-f]{8}) \t([^\t ]+).*$)");
  std::vector<Line> lines;
  std::string section;
  for (const std::string &l : lines_of(out)) {
    // The latest heading stays in force until the next one. Lines under other sections are dropped
    // because the bytes they are compared with come from .text alone.
    if (l.rfind("Disassembly of section ", 0) == 0) section = l;
    std::smatch m;
    if (section == "Disassembly of section .text:" && std::regex_match(l, m, insn))
      lines.push_back({std::stoull(m[1], nullptr, 16), m[2], m[3]});
  }
  return lines;
}

// The bytes of SECTION in file order, from llvm-readobj.
std::vector<unsigned> section_bytes(const std::string &path, const std::string &section) {
  std::string out = tool(path_of("llvm-readobj"), {"--hex-dump=" + section, path});
  // Matches an address, then groups of two to eight hex digits, each ended by a space; the tail of
  // the pattern swallows the text column. Lines without this shape, such as headings, are skipped.
  static const std::regex row(R"(^\s*0x[0-9a-f]+ ((?:[0-9a-f]{2,8} )+).*$)");
  std::vector<unsigned> bytes;
  for (const std::string &l : lines_of(out)) {
    std::smatch m;
    if (!std::regex_match(l, m, row)) continue;
    std::string groups = m[1];
    // A digit pair advances i twice, here and in the loop header, while a space advances it once.
    // "27bdffe8 " is read at i = 0, 2, 4 and 6, giving 27, bd, ff, e8, and the loop ends at 8.
    for (std::size_t i = 0; i + 1 < groups.size(); i++) {
      if (groups[i] == ' ') continue;
      bytes.push_back(static_cast<unsigned>(std::stoul(groups.substr(i, 2), nullptr, 16)));
      i++;
    }
  }
  return bytes;
}

std::vector<std::string> llvm_mnemonics(const std::vector<unsigned> &bytes, const std::string &triple,
                                        const std::string &cpu) {
  std::string input;
  // "0xff " takes five characters and the terminator, so eight bytes are enough for any value made
  // from two hex digits.
  char buf[8];
  for (unsigned b : bytes) {
    std::snprintf(buf, sizeof buf, "0x%02x ", b);
    input += buf;
  }
  // The bytes go to standard input in file order; the triple tells llvm-mc which end of each word
  // comes first.
  std::string out = tool(path_of("llvm-mc"), {"--disassemble", "-triple=" + triple, "-mcpu=" + cpu}, input);
  std::vector<std::string> mnemonics;
  for (const std::string &l : lines_of(out)) {
    // Instructions are indented by a tab; llvm-mc starts with a ".text" line.
    if (l.size() < 2 || l[0] != '\t' || l[1] == '.') continue;
    // The search starts after the leading tab, so for "\taddiu\t..." end is 6 and the name is 5
    // characters long. A line with no operands, such as "\tnop", is taken to its end.
    std::size_t end = l.find_first_of(" \t", 1);
    mnemonics.push_back(l.substr(1, end == std::string::npos ? std::string::npos : end - 1));
  }
  return mnemonics;
}

struct Target {
  const char *clang_target;
  // Given to clang as -march and to llvm-mc as -mcpu, so both work with the same instruction set.
  const char *march;
  const char *triple;
  // Has to match the byte order of the two target strings, since it alone decides how the expected
  // word is put together.
  bool big;
};

class PervisLlvm : public ::testing::TestWithParam<Target> {};

TEST_P(PervisLlvm, AddressesWordsAndMnemonicsAgree) {
  const Target &t = GetParam();
  ScratchDir dir;
  std::string o = compile_c(dir, "corpus", corpus, t.clang_target, {std::string("-march=") + t.march, "-O2"});
  RunResult r = pervis({"-d", "-z", o});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<Line> ours = our_lines(r.out);
  std::vector<unsigned> bytes = section_bytes(o, ".text");
  std::vector<std::string> theirs = llvm_mnemonics(bytes, t.triple, t.march);

  // These must be assertions that stop the test: the loop indexes bytes and theirs by the count of
  // our lines. The minimum keeps an empty parse from passing, and the size check requires a line
  // for every word, zero words included.
  ASSERT_GT(ours.size(), 100u);
  ASSERT_EQ(bytes.size(), 4 * ours.size());
  ASSERT_EQ(theirs.size(), ours.size());
  std::map<std::string, int> diverged;
  for (std::size_t i = 0; i < ours.size(); i++) {
    // The object is not linked, so .text starts at 0 and line i stands at 4 * i.
    EXPECT_EQ(ours[i].address, 4 * i);
    char word[9];
    const unsigned *b = &bytes[4 * i];
    // The word 27bdffe8 is stored as 27 bd ff e8 in a big-endian file and as e8 ff bd 27 in a
    // little-endian one; both orders must print the same digits.
    if (t.big)
      std::snprintf(word, sizeof word, "%02x%02x%02x%02x", b[0], b[1], b[2], b[3]);
    else
      std::snprintf(word, sizeof word, "%02x%02x%02x%02x", b[3], b[2], b[1], b[0]);
    EXPECT_EQ(ours[i].word, word) << "at " << 4 * i;
    EXPECT_TRUE(same_mnemonic(theirs[i], ours[i].mnemonic))
        << "at " << 4 * i << ": llvm " << theirs[i] << ", ours " << ours[i].mnemonic;
    // Counts accepted differences too, under keys such as "addiu->li".
    if (theirs[i] != ours[i].mnemonic) diverged[theirs[i] + "->" + ours[i].mnemonic]++;
  }
  // The listed divergences cover a minority of the lines.
  int total = 0;
  for (const auto &[k, n] : diverged) total += n;
  // Strictly less than a quarter: with 200 lines, 49 differences pass and 50 fail, as 50 * 4 is
  // not below 200. This keeps the divergence table from excusing widespread disagreement.
  EXPECT_LT(total * 4, static_cast<int>(ours.size()));
}

INSTANTIATE_TEST_SUITE_P(Targets, PervisLlvm,
                         ::testing::Values(Target{"mipsel-elf", "mips32r2", "mipsel", false},
                                           Target{"mips-elf", "mips32", "mips", true},
                                           Target{"mips64el-elf", "mips64", "mips64el", false},
                                           Target{"mips64-elf", "mips3", "mips64", true}),
                         [](const ::testing::TestParamInfo<Target> &info) {
                           // Gives names such as mipsel_mips32r2. GoogleTest does not accept a
                           // hyphen in a parameter name, so the triple is used and not
                           // clang_target.
                           return std::string(info.param.triple) + "_" + info.param.march;
                         });

// clang's default for mips64el-elf marks the object with the 64-bit release 2
// architecture bits, which the machine table does not know: the dumper must
// still read it as a 64-bit processor and decode its 64-bit instructions as
// llvm-mc does.  The code keeps to instructions of the first release.
TEST(PervisLlvmElf64, UnknownArchitectureBitsDecodeAs64Bit) {
  ScratchDir dir;
  std::string o = compile_c(dir, "wide",
                            "long mul(long a, long b) { return a * b + (a >> 3) - (b << 35); }\n"
                            "long sum(long *p, long n) { long s = 0; while (n-- > 0) s += *p++; return s; }\n"
                            "unsigned long mix(unsigned long x) { return (x << 40) ^ (x >> 20) ^ 0x123456789abcUL; }\n",
                            "mips64el-elf", {"-O0"});
  std::string header = tool(path_of("llvm-readobj"), {"--file-headers", o});
  // The precondition of the whole test: if clang marked the object otherwise, the checks below
  // would not exercise the unknown architecture bits.
  ASSERT_TRUE(contains(header, "EF_MIPS_ARCH_64R2")) << header;

  RunResult r = pervis({"-f", "-d", o});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "architecture: mips:isa64, ")) << r.out;
  std::vector<Line> ours = our_lines(r.out);
  std::vector<std::string> theirs = llvm_mnemonics(section_bytes(o, ".text"), "mips64el", "mips64r2");
  ASSERT_GT(ours.size(), 20u);
  ASSERT_EQ(theirs.size(), ours.size());
  int wide = 0;
  for (std::size_t i = 0; i < ours.size(); i++) {
    // rfind with position 0 tests only the start of the string, so this fails when a number stands
    // where the mnemonic belongs.
    EXPECT_NE(ours[i].mnemonic.rfind("0x", 0), 0u) << "a raw word at " << 4 * i;
    EXPECT_TRUE(same_mnemonic(theirs[i], ours[i].mnemonic))
        << "at " << 4 * i << ": llvm " << theirs[i] << ", ours " << ours[i].mnemonic;
    // The leading d catches names such as daddu and dsll; the doubleword load and store start with
    // other letters and are named separately.
    if (ours[i].mnemonic[0] == 'd' || ours[i].mnemonic == "ld" || ours[i].mnemonic == "sd") wide++;
  }
  // The 64-bit instructions are there to be decoded.
  EXPECT_GT(wide, 10);
}

}  // namespace
}  // namespace pervis_test
