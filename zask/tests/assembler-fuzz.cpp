// Mutated real sources through each of the three assemblers: lines of a
// source with nested macros, repetitions, an included file and equates are
// dropped, doubled and swapped, its numbers replaced by extreme ones, and
// hostile lines put in (loops of equates, self-inclusion, huge counts,
// long lines, deep brackets).  Every run ends with a status of 0 or 1 and
// its messages, within a time bound, without a sanitizer report or an
// internal error, and leaves an object exactly when it succeeds.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>

#include "zask/tests/core-support.h"

namespace core_test {
namespace {

const char *const source = R"(	.macro	pair a, b=7
	.byte	\a, \b
	.endm
	.macro	table n
	.rept	\n
	pair	\n
	.endr
	.endm
	.macro	nest x
	table	\x
	.irp	v, 1, 2, 3
	pair	\v, \x
	.endr
	.endm
base = 0x40
limit = base + 16 * 4
	.data
	.align	2
start:
	nest	3
	.include "inc.s"
	.ifdef	limit
	.long	limit, start, end - start
	.else
	.long	0
	.endif
	.irpc	c, abc
	.ascii	"\c"
	.endr
	.fill	3, 2, 0x1234
	.space	5
	.balign	4
	.short	base >> 2, -1
	.string	"text"
	.section .rodata
	.quad	0x123456789abcdef
end:
	.comm	shared, 16, 4
)";

const char *const included = "\t.macro inner\n\tpair 9\n\t.endm\n\tinner\n\t.byte limit / 4\n";

const char *const extremes[] = {"0", "-1", "1", "2", "0x7fffffff", "0x80000000", "4294967295", "4294967296",
                                "99999999999999999999", "1<<63", "-0x8000000000000000", "(1<<62)*4"};

std::vector<std::string> hostile_lines() {
  return {
      "\t.rept 100000000",
      "\t.rept -1",
      "\t.endr",
      "\t.endm",
      "\t.exitm",
      "\t.macro loop\n\tloop\n\t.endm\n\tloop",
      "\t.include \"t.s\"",
      "\t.include \"inc.s\"",
      "\t.include \"inc.s\"\n\t.include \"inc.s\"",
      "x = y + 1\ny = x\n\t.long x",
      "q = q * 2\n\t.byte q",
      "f1 = f2 * 2\nf2 = f1",
      "\t.fill 0x7fffffff, 8, 1",
      "\t.space 0xffffffff",
      "\t.org 0x7fffffff",
      "\t.p2align 31",
      "\t.file 4294967295 \"a.c\"",
      "\t.file 2147483647 \"a.c\"",
      "\t.incbin \".\"",
      "\t.struct 0",
      "\t.if 1",
      "\t.else",
      "\t.endif",
      "\t.irp v",
      "\tpair",
      "\tnest 99999999",
      "\ttable 0x7fffffff",
      "\t.byte " + std::string(20000, '(') + "1" + std::string(20000, ')'),
      "\t.byte " + std::string(20000, '!') + "1",
      "# " + std::string(70000, 'x'),
      "\t.ascii \"" + std::string(50000, 'a') + "\"",
      "long_label_" + std::string(40000, 'y') + ":",
  };
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The source with a few random edits; with FORCED (an index into the
// hostile lines) that line is put in as well, so that each one is tried.
std::string mutate(std::mt19937 &rng, std::size_t forced) {
  static const std::vector<std::string> hostile = hostile_lines();
  static const std::regex number(R"(\b(0x[0-9a-fA-F]+|[0-9]+)\b)");
  std::vector<std::string> lines = lines_of(source);
  if (forced < hostile.size())
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(rng() % lines.size()), hostile[forced]);
  const int edits = static_cast<int>(rng() % 4);
  for (int e = 0; e < edits && !lines.empty(); ++e) {
    std::size_t at = rng() % lines.size();
    switch (rng() % 6) {
      case 0: lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at)); break;
      case 1: lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), lines[at]); break;
      case 2: std::swap(lines[at], lines[rng() % lines.size()]); break;
      case 3: {
        // One number of the line becomes an extreme one.
        std::string &line = lines[at];
        std::vector<std::pair<std::size_t, std::size_t>> found;
        for (auto it = std::sregex_iterator(line.begin(), line.end(), number); it != std::sregex_iterator(); ++it)
          found.push_back({static_cast<std::size_t>(it->position()), static_cast<std::size_t>(it->length())});
        if (found.empty()) break;
        auto [pos, len] = found[rng() % found.size()];
        line.replace(pos, len, extremes[rng() % std::size(extremes)]);
        break;
      }
      case 4:
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), hostile[rng() % hostile.size()]);
        break;
      default: {
        // A few characters of the syntax's own alphabet put in or replaced.
        static const std::string alphabet = "\\.,()\"#:=+-*/<>!~$0123456789abcxyz \t";
        std::string &line = lines[at];
        std::size_t p = line.empty() ? 0 : rng() % line.size();
        if (rng() % 2 == 0 || line.empty())
          line.insert(p, 1, alphabet[rng() % alphabet.size()]);
        else
          line[p] = alphabet[rng() % alphabet.size()];
        break;
      }
    }
  }
  std::string out;
  for (const std::string &l : lines) out += l + "\n";
  return out;
}

class AssemblerFuzz : public ::testing::TestWithParam<Assembler> {};

TEST_P(AssemblerFuzz, MutatedSourcesEndCleanly) {
  namespace fs = std::filesystem;
  // The unmutated source assembles.
  {
    ScratchDir dir;
    dir.write("inc.s", included);
    Assembled r = assemble(GetParam(), dir, source);
    ASSERT_EQ(r.result.status, 0) << r.result.err;
  }
  // ZASK_FUZZ_SEED and ZASK_FUZZ_COUNT make a longer campaign of the same kind.
  const char *seed = std::getenv("ZASK_FUZZ_SEED");
  const char *count = std::getenv("ZASK_FUZZ_COUNT");
  std::mt19937 rng(seed != nullptr ? static_cast<unsigned>(std::strtoul(seed, nullptr, 0)) : 3501u);
  const std::size_t runs = count != nullptr ? std::strtoul(count, nullptr, 0) : 80;
  for (std::size_t i = 0; i < runs; ++i) {
    std::string text = mutate(rng, i);
    std::string what = "mutant " + std::to_string(i) + ":\n" + (text.size() < 3000 ? text : text.substr(0, 3000));
    ScratchDir dir;
    dir.write("inc.s", included);
    Assembled r = assemble(GetParam(), dir, text, {}, "t", 30);
    expect_clean_end(r.result, what);
    bool object = false, stray = false;
    for (const auto &e : fs::directory_iterator(dir.path())) {
      std::string n = e.path().filename().string();
      if (n == "t.o")
        object = true;
      else if (n != "t.s" && n != "inc.s")
        stray = true;
    }
    EXPECT_FALSE(stray) << what;
    EXPECT_EQ(object, r.result.status == 0) << what << "\n" << r.result.err;
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Assemblers, AssemblerFuzz, ::testing::ValuesIn(assemblers), test_name);

}  // namespace
}  // namespace core_test
