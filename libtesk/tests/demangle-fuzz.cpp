// Feeds the demanglers truncated, mutated and random manglings in every
// style.  Under the sanitizers any overrun, leak or undefined step fails the
// run; here the checks are that every call returns, in bounded time, either
// NULL or a terminated text.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "libtesk/demangle.h"

using namespace libtesk;

namespace {

// Carries no style bit, so the option sets below each add one. It is passed alone to
// cxxdem_opname_to_text.
constexpr int kFull = DEMANGLE_PARAMS | DEMANGLE_ANSI;

// Each seed is cut at every length and run with every option set, so a seed of 9 characters costs
// 10 prefixes times 11 sets, 110 calls. A seed added or moved here also shifts the random edits
// made to the seeds after it, since one generator serves the whole test.
const char *const kSeeds[] = {
    // New ABI.
    "_Z3fooPKc", "_ZNK3Foo3barEv", "_Z1fIiEvT_", "_ZN3FooC1Ev", "_ZN3FooD0Ev", "_ZTV3Foo",
    "_Z1fPFviE", "_Z1fA5_A6_i", "_Z1fPA5_i", "_Z1fM3FooKFviE", "_Z1fM3Fooi", "_Z1fSs",
    "_ZNSt6vectorIiSaIiEE9push_backERKi", "_ZN12_GLOBAL__N_13fooEv", "_Z1fP6JArrayIiE",
    "_ZThn8_N3Foo3barEv", "_ZTv0_n12_N3Foo3barEv", "_ZTch0_v4_n8_N3Foo3barEv",
    "_ZTC3Foo8_3Bar", "_ZGVZ3foovE1x", "_ZZ3foovEs_1", "_ZZNK3Foo3barEvE1x_2",
    "_Z1fIXquLb1ELi1ELi2EEEvv", "_ZN1AIiE1fIXplT_Li1EEEEvv", "_ZN1AIiE1fIXstT_EEEvv",
    "_Z1fIL_Z1gvEEvv", "_Z1fILb1ELl5ELx5EEvv", "_ZN3FoocviEv", "_ZN3Foov13barEv",
    "_Z7f__U41_i", "_Z1fcahstjlmxynoefdgbwz", "_Z1fU3fooPVKri", "_Z1fCdGd",
    "_Z1fN3Foo3BarES0_S_", "_ZN1A1BIiE1CIcE1fEv", "_ZNSaIcEC1Ev", "_Z1fIsr3Foo1xEvv",
    ("_ZSt13__adjust_heapIPSt4pairImMN4llvm7objtool5macho11MachOWriterEFvvEElS7_N9__xyz_"
     "cxx5__ops15_Iter_comp_iterINS1_10less_firstEEEEvT_T0_SF_T1_T2_"),
    "_ZN4java4lang6Object6equalsEPS1_",
    // Old styles.
    "foo__3Bari", "__3Bar", "_$_3Bar", "foo__FiPCc", "bar__C3Foo", "__ls__FR7ostreamPCc",
    "_vt$3Foo$3Bar", "_3Foo$bar", "foo__t3Bar1Zi", "f__FiN20", "f__FI20", "f__FI_1f_",
    "_GLOBAL_$I$foo", "__thunk_8_foo__3Bar", "__tiQ23Foo3Bar", "_imp__foo__3Bar",
    "f__FQ23Foo3BarPK1", "f__F3FooB0", "f__FPM3FooCFi_v", "f__FPO3Foo_i", "f__FPF_Pi",
    "f__FPA10_i", "f__Fie", "f__Fin2", "f__FicT0", "foo__t3Bar1iE1plus2W",
    "foo__t3Bar1z1Z3Baz", "foo__t3Bar1Pv8g__3Quxi", "foo__t3Bar1c97", "foo__t3Bar1d1.5e3",
    "foo__H1Zi_X01_v", "bar__12Foo__pt__2_iFv", "op$assign_plus__3Fooi", "type$i__3Foo",
    "__vtbl__3Foo__3Bar", "__ct__3FooFv", "bar__3FooXTiSP2_Fv", "bar__3FooXA3xyz_Fv",
    "foo__L1_3BarFv", "bar__9Foo__S2_iFv", "foo__Q2_3Foo3BarFv", "__std__foo",
    "_11_GLOBAL_$N$$x", "f__Ft6JArray1Zi",
    // Ada.
    "_ada_foo__bar", "pkg__proc__2", "pkg__sub___X",
};

// The last two sets leave out kFull, so decoding without parameter lists and qualifiers is run as
// well.
const int kOptions[] = {
    kFull | STYLE_AUTO,
    kFull | STYLE_ZUNT_V3 | DEMANGLE_VERBOSE,
    kFull | DEMANGLE_TYPES | STYLE_AUTO,
    kFull | STYLE_ZUNT,
    kFull | STYLE_LUCID,
    kFull | STYLE_ARM,
    kFull | STYLE_HP,
    kFull | STYLE_EDG,
    kFull | DEMANGLE_JAVA | STYLE_AUTO,
    STYLE_ADRIK,
    STYLE_AUTO,
};

// Bytes that steer the decoders, with a few that never appear in manglings.
const char kAlphabet[] = "_ZNSTEILXYQKtzHFPRAMOCVubcdfhijlmnorsvwxyCDGJUWe0123456789$.~<>\x7f\x80 ";

// Each test makes its own object, so its inputs do not depend on which other tests ran before it.
class Fuzz {
 public:
  // The fixed seed makes the same build replay the same inputs, so a failing name turns up again
  // on the next run.
  std::mt19937 rng{20240611};
  long calls = 0;
  double slowest = 0;

  // The checks here do not stop the test, so one bad name still lets the rest run. The name is
  // printed with the failure.
  void run(const std::string &name, int options) {
    // Processor time, which a loaded machine does not stretch as it does
    // the wall clock: the bound catches runaway decoding, not slow hosts.
    const std::clock_t t0 = std::clock();
    char *text = cxxdem_demangle(name.c_str(), options);
    // NULL is a valid answer and is not measured. For a text, strlen also reads up to the
    // terminator, so a missing one shows up as an overrun under the sanitizers.
    if (text) {
      // Bounded output: the decoders stop long before this.
      EXPECT_LT(std::strlen(text), std::size_t{64} << 20) << name;
      std::free(text);
    }
    // The cast comes before the division to keep the fraction: with a million ticks a second,
    // 500000 ticks give 0.5 and not 0.
    const double seconds = static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
    if (seconds > slowest)
      slowest = seconds;
    EXPECT_LT(seconds, 2.0) << name;
    ++calls;
  }

  int option() { return kOptions[rng() % std::size(kOptions)]; }
  // The minus one leaves out the array's own terminator. A NUL inside a name would cut it short at
  // c_str.
  char byte() { return kAlphabet[rng() % (sizeof kAlphabet - 1)]; }

  // Works on its own copy and makes one to three edits, each at a new position. An edit that falls
  // outside the text is skipped, so the result can equal the input.
  std::string mutate(std::string s) {
    int edits = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < edits; ++i) {
      // The position may equal the size, which lets the inserting cases append. The replacing and
      // erasing cases must therefore test it again.
      std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
      switch (rng() % 5) {
        case 0:
          if (at < s.size())
            s[at] = byte();
          break;
        case 1:
          s.insert(at, 1, byte());
          break;
        case 2:
          if (at < s.size())
            s.erase(at, 1 + rng() % 3);
          break;
        case 3: {  // repeat a piece
          // substr makes a separate copy, so the string can be inserted into itself. With position
          // 5 and length 2, "foo__3Bar" becomes "foo__3B3Bar".
          std::size_t len = 1 + rng() % 6;
          if (at + len <= s.size())
            s.insert(at, s.substr(at, len));
          break;
        }
        default:  // digits make counts large or wrong
          s.insert(at, std::to_string(rng() % 1000000));
          break;
      }
    }
    return s;
  }

  // About half the names get the "_Z" prefix, so both the new and the old decoders see random
  // bytes. The length may be zero.
  std::string random_name() {
    std::string s = rng() % 2 ? "_Z" : "";
    std::size_t n = rng() % 40;
    for (std::size_t i = 0; i < n; ++i)
      s += byte();
    return s;
  }
};

TEST(DemangleFuzz, TruncationsOfEverySeedInEveryStyle) {
  Fuzz f;
  for (const char *seed : kSeeds) {
    std::string s(seed);
    // The bound is inclusive: the empty string and the uncut seed are both run.
    for (std::size_t len = 0; len <= s.size(); ++len)
      for (int options : kOptions)
        f.run(s.substr(0, len), options);
  }
}

TEST(DemangleFuzz, MutationsAndRandomNames) {
  Fuzz f;
  for (int round = 0; round < 2500; ++round) {
    for (const char *seed : kSeeds)
      f.run(f.mutate(seed), f.option());
  }
  for (int i = 0; i < 60000; ++i)
    f.run(f.random_name(), f.option());
}

TEST(DemangleFuzz, OperatorNamesAndKindsWithSmallBuffers) {
  Fuzz f;
  const char *const names[] = {"__pl", "__apl", "op$assign_plus", "__opPCc", "type$Q23Foo3Bar",
                               "__opt3Foo1Zi", "op.nw"};
  for (int round = 0; round < 3000; ++round) {
    for (const char *name : names) {
      // Round 0 uses the names unchanged, and later rounds edit them.
      std::string s = round ? f.mutate(name) : name;
      std::size_t size = f.rng() % 24;
      // One byte more than the size passed on, as a guard that must still hold 'x' afterwards. It
      // also keeps data() pointing at real storage when the size is 0.
      std::vector<char> buf(size + 1, 'x');
      int ok = cxxdem_opname_to_text(s.c_str(), buf.data(), size, kFull);
      ASSERT_EQ(buf[size], 'x') << s << " overran a buffer of " << size;
      // With size 0 there is no room even for a terminator, so there is no text to look at.
      if (size > 0) {
        EXPECT_LT(std::strlen(buf.data()), size);
        if (!ok)
          EXPECT_EQ(buf[0], '\0');
      }
      char *ada = cxxdem_ada_decode(s.c_str(), 0);
      std::free(ada);
      // The answers are ignored, since a mutated name has no expected kind. The calls only have to
      // return cleanly under the sanitizers.
      v3_ctor_kind(s.c_str());
      v3_dtor_kind(s.c_str());
    }
  }
}

// Gives the mangled reference to candidate N counted from zero. The first has no digits and the
// rest are written in base 36 less one: 0 gives "S_", 1 gives "S0_", 37 gives "S10_". The
// empty-digits test makes the loop run once for the value 0.
std::string base36_substitution(int n) {
  if (n == 0)
    return "S_";
  std::string digits;
  for (int v = n - 1; digits.empty() || v > 0; v /= 36)
    digits.insert(digits.begin(), "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[v % 36]);
  return "S" + digits + "_";
}

TEST(DemangleFuzz, HostileNamesFailFast) {
  Fuzz f;
  std::vector<std::string> hostile;
  // Nesting far beyond any real name.
  hostile.push_back("_Z1f" + std::string(200000, 'P') + "i");
  hostile.push_back("_Z1f" + std::string(50000, 'A') + "i");
  std::string nested = "_Z1f";
  for (int i = 0; i < 20000; ++i)
    nested += "1AI";
  hostile.push_back(nested + "i");
  hostile.push_back("_Z" + std::string(100000, 'N') + "1aE");
  hostile.push_back("_ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ" + std::string(100000, 'Z') + "3foo");
  hostile.push_back("f__F" + std::string(200000, 'P') + "i");
  hostile.push_back("f__F" + std::string(100000, 'F') + "i");
  std::string templates = "f__F";
  for (int i = 0; i < 20000; ++i)
    templates += "t1A1Z";
  hostile.push_back(templates);
  std::string thunks;
  for (int i = 0; i < 20000; ++i)
    thunks += "__thunk_1_";
  hostile.push_back(thunks + "f__Fi");
  // Each type holds its predecessor twice: the text doubles per level.
  std::string doubling = "_Z1f1A";
  // The reference moves on by two candidates a level: "S_" at level 1, "S1_" at level 2, "S3_" at
  // level 3. After 39 levels the full text would hold 2 to the 39th copies of A, so a decoder must
  // give up early to stay in bounds.
  for (int level = 1; level < 40; ++level) {
    std::string prev = base36_substitution(2 * (level - 1));
    doubling += "1BI" + prev + prev + "E";
  }
  hostile.push_back(doubling);
  // Repeat counts that would print billions of parameters.
  hostile.push_back("f__FiN999999999_0");
  hostile.push_back("f__Fin999999999_");
  hostile.push_back("f__Fin2147483647_n2147483647_");
  hostile.push_back("f__Fi" + std::string(100000, 'n') + "9");
  // Backtracking over many separators.
  std::string separators = "a";
  for (int i = 0; i < 2000; ++i)
    separators += "__1b";
  hostile.push_back(separators + "__q");
  // Every try reads the whole descriptor before it fails.
  std::string long_tries = "a__F";
  for (int i = 0; i < 2000; ++i)
    long_tries += "4b__c";
  hostile.push_back(long_tries + "q");
  std::string runs;
  for (int i = 0; i < 3000; ++i)
    runs += "x__F";
  hostile.push_back(runs);
  // Counts at and beyond the int range.
  hostile.push_back("_Z2147483647a");
  hostile.push_back("_Z99999999999999999999a");
  hostile.push_back("_Z1fIiEvT2147483647_");
  hostile.push_back("_Z1fSZZZZZZZZZZZZ_");
  hostile.push_back("foo__2147483648Bar");
  hostile.push_back("f__FI_fffffffff_");
  for (const std::string &name : hostile) {
    // The maximum is set aside and cleared so that the time printed below belongs to this name
    // alone. It is merged back after the styles have run.
    double before = f.slowest;
    f.slowest = 0;
    for (int options : kOptions)
      f.run(name, options);
    // Setting this variable prints the slowest call for each name. The text is cut to 40
    // characters because some names are 200000 long.
    if (std::getenv("DEMANGLE_FUZZ_TIMES"))
      std::printf("%.3f %.40s\n", f.slowest, name.c_str());
    f.slowest = std::max(before, f.slowest);
  }
  // Mutations of the hostile names too, lightly.
  for (int round = 0; round < 20; ++round)
    for (const std::string &name : hostile)
      f.run(f.mutate(name), f.option());
  EXPECT_LT(f.slowest, 2.0);
}

}  // namespace
