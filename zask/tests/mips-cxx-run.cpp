// C++ through clang -S, mips-as and mips-kelm: inline functions, templates,
// a local static and virtual tables used from two translation units, each
// in a COMDAT group in both objects, many of them with relocations.  The
// program prints under QEMU what lld's link of clang's own objects prints,
// and the link keeps one copy of every group: the first object's, also when
// each object went through a relocatable link first.
#include "zask/tests/mips-support.h"

#include <filesystem>

namespace mips_test {
namespace {

const char *const common_h = R"(
typedef unsigned long size_t;
long sys3(long n, long a, long b, long c);
extern char buf[256];
extern int used;
inline void put(const char *s) { while (*s) buf[used++] = *s++; }
inline int counter() { static int n = 0; return ++n; }
template <class T> T twice(T x) { put("t"); return x + x + counter(); }
struct Shape { virtual int sides() const { return 0; } virtual ~Shape() {} };
struct Square : Shape { int sides() const override { return 4; } };
inline int total(const Shape &s) { return s.sides() + counter(); }
int from_a();
int from_b();
)";

const std::string first_cpp = std::string("#include \"common.h\"\nextern \"C\" void start_c();\n") + o32_syscall + o32_start + R"(
char buf[256];
int used;
void operator delete(void *) noexcept {}
void operator delete(void *, size_t) noexcept {}
static void num(int v) {
  char t[12]; int i = 0;
  do { t[i++] = (char)('0' + v % 10); v /= 10; } while (v);
  while (i) buf[used++] = t[--i];
  buf[used++] = ' ';
}
int from_a() { Square s; Shape *p = &s; return twice(3) + total(s) + twice<long>(5) + p->sides(); }
extern "C" void start_c() {
  num(from_a()); num(from_b()); num(counter());
  put("\n");
  sys3(4004, 1, (long)buf, used);
  sys3(4001, 0, 0, 0);
}
)";

const char *const second_cpp = R"(
#include "common.h"
int from_b() { Square s; Shape *p = &s; return twice(4) * 10 + total(s) + twice<long>(6) + p->sides(); }
)";

struct Build {
  const char *triple;
  const char *emulator;
  const char *endian;
};

// The two translation units as objects of mips-as (from clang -S), in OURS,
// and of clang itself, in THEIRS.
void build_objects(const Build &b, const ScratchDir &dir, std::vector<std::string> &ours,
                   std::vector<std::string> &theirs) {
  dir.write("common.h", common_h);
  const std::vector<std::string> cflags = {"--target=" + std::string(b.triple), "-march=mips32", "-mabi=32", "-O0",
                                           "-ffreestanding", "-fno-builtin", "-fno-exceptions", "-fno-rtti",
                                           "-fno-threadsafe-statics", "-fno-pic", "-fno-asynchronous-unwind-tables",
                                           "-I", dir.path()};
  for (const auto &[name, text] : {std::pair<const char *, std::string>{"first", first_cpp}, {"second", second_cpp}}) {
    std::string src = dir.write(std::string(name) + ".cpp", text);
    std::vector<std::string> s = cflags, c = cflags;
    s.insert(s.end(), {"-fno-dwarf-directory-asm", "-mllvm", "-mips-jalr-reloc=false", "-S", src, "-o",
                       dir.file(std::string(name) + ".s")});
    RunResult r = run(tool("clang++"), s);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string assembly = tesk_testing::read_file(dir.file(std::string(name) + ".s"));
    ASSERT_NE(assembly.find(",comdat"), std::string::npos);
    Assembled a = assemble(dir, for_the_assembler(assembly), {"-march=mips32", "-32", b.endian}, name);
    ASSERT_EQ(a.result.status, 0) << a.result.err;
    EXPECT_EQ(a.result.err, "");
    ours.push_back(a.object);
    c.insert(c.end(), {"-c", src, "-o", dir.file(std::string(name) + "-clang.o")});
    r = run(tool("clang++"), c);
    ASSERT_EQ(r.status, 0) << r.err;
    theirs.push_back(dir.file(std::string(name) + "-clang.o"));
  }
}

// The output every link of the program prints: one counter, shared by both
// objects.
const char *const expected_output = "tt30 tt151 7 \n";

// Checks that MAP, with INPUT the regular expression of one placed input
// section (its name, then its file), places the members of the groups from
// the object named FIRST alone, and at least ten of them.
void expect_first_copies(const std::string &map, const std::regex &input, const std::string &first) {
  std::map<std::string, std::vector<std::string>> placed;
  for (std::sregex_iterator i(map.begin(), map.end(), input), end; i != end; ++i)
    placed[(*i)[1]].push_back(std::filesystem::path((*i)[2].str()).stem().string());
  std::size_t members = 0;
  for (const auto &[name, from] : placed) {
    if (name.find("._Z") == std::string::npos) continue;
    ++members;
    EXPECT_EQ(from, std::vector<std::string>{first}) << name;
  }
  EXPECT_GE(members, 10u) << map;
}

// An input section in mips-kelm's map.
const std::regex kelm_map_input(R"(\n (\.\S+)\s+0x[0-9a-f]+\s+0x[0-9a-f]+ (\S+)(?=\n))");

// Each test starts from both kinds of objects of the program.
class CxxGroups : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override { build_objects(GetParam(), dir, ours, theirs); }
  ScratchDir dir;
  std::vector<std::string> ours, theirs;
};

TEST_P(CxxGroups, OneCopyOfEachGroupRunsAsLldsLinkDoes) {
  const Build &b = GetParam();

  std::vector<std::string> args = {b.endian, "-e", "__start", "-M", "-o", dir.file("ours")};
  args.insert(args.end(), ours.begin(), ours.end());
  RunResult link = run(std::string(TESK_BIN_DIR) + "/mips-kelm", args);
  ASSERT_EQ(link.status, 0) << link.err;
  EXPECT_EQ(link.err, "");
  args = {"-static", "-e", "__start", "-o", dir.file("theirs")};
  args.insert(args.end(), theirs.begin(), theirs.end());
  RunResult lld = run(tool("ld.lld"), args);
  ASSERT_EQ(lld.status, 0) << lld.err;

  RunResult mine = run(std::string("/usr/bin/") + b.emulator, {dir.file("ours")});
  RunResult want = run(std::string("/usr/bin/") + b.emulator, {dir.file("theirs")});
  EXPECT_EQ(want.status, 0) << want.err;
  EXPECT_EQ(want.out, expected_output);
  EXPECT_EQ(mine.status, 0) << mine.err;
  EXPECT_EQ(mine.out, want.out);

  // Every input section the map places, by name: a group's member comes
  // from the first object alone.
  expect_first_copies(link.out, kelm_map_input, "first");
}

// Each object of either kind through a relocatable link keeps the signature
// of each of its groups, so that a final link by lld or by mips-kelm of the
// two keeps one copy of each group (the first object's) and runs.
TEST_P(CxxGroups, GroupsKeepTheirSignaturesThroughARelocatableLink) {
  const Build &b = GetParam();

  const std::string kelm = std::string(TESK_BIN_DIR) + "/mips-kelm";
  for (const auto &[route, objects] : {std::pair<std::string, std::vector<std::string>>{"mips-as", ours},
                                       {"clang", theirs}}) {
    SCOPED_TRACE(route);
    std::vector<std::string> partial;
    for (const std::string &object : objects) {
      const std::string name = std::filesystem::path(object).stem().string();
      partial.push_back(dir.file(route + "-" + name.substr(0, name.find('-')) + ".o"));
      RunResult r = run(kelm, {b.endian, "-r", "-o", partial.back(), object});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      // Each group is signed by the name of the group it was in.
      RunResult groups = run(tool("llvm-readobj"), {"--section-groups", partial.back()});
      ASSERT_EQ(groups.status, 0) << groups.err;
      std::size_t signed_groups = 0;
      static const std::regex group(R"(Name: (\S+) \(\d+\)\n(?:.*\n)*?\s*Signature: (\S*)\n)");
      for (std::sregex_iterator i(groups.out.begin(), groups.out.end(), group), end; i != end; ++i) {
        ++signed_groups;
        EXPECT_EQ((*i)[2].str(), (*i)[1].str()) << partial.back();
      }
      EXPECT_GE(signed_groups, 5u) << groups.out;
    }

    const std::string by_lld = dir.file(route + "-lld"), by_kelm = dir.file(route + "-kelm");
    RunResult lld = run(tool("ld.lld"), {"-static", "-e", "__start", "-Map", by_lld + ".map", "-o", by_lld,
                                         partial[0], partial[1]});
    ASSERT_EQ(lld.status, 0) << lld.err;
    EXPECT_EQ(lld.err, "");
    RunResult link = run(kelm, {b.endian, "-e", "__start", "-M", "-o", by_kelm, partial[0], partial[1]});
    ASSERT_EQ(link.status, 0) << link.err;
    EXPECT_EQ(link.err, "");
    for (const std::string &program : {by_lld, by_kelm}) {
      RunResult ran = run(std::string("/usr/bin/") + b.emulator, {program});
      EXPECT_EQ(ran.status, 0) << program << ": " << ran.err;
      EXPECT_EQ(ran.out, expected_output) << program;
    }
    expect_first_copies(link.out, kelm_map_input, route + "-first");
    // lld's map names an input section as FILE:(NAME).
    static const std::regex lld_map_input(R"(\s(\S+\.o):\((\.[^)]+)\))");
    std::string lld_map = tesk_testing::read_file(by_lld + ".map"), swapped;
    // The same shape as mips-kelm's lines: the name first, then the file.
    for (std::sregex_iterator i(lld_map.begin(), lld_map.end(), lld_map_input), end; i != end; ++i)
      swapped += "\n " + (*i)[2].str() + " 0x0 0x0 " + (*i)[1].str() + "\n";
    expect_first_copies(swapped, kelm_map_input, route + "-first");
  }
}

INSTANTIATE_TEST_SUITE_P(Endians, CxxGroups,
                         ::testing::Values(Build{"mipsel-elf", "qemu-mipsel", "-EL"},
                                           Build{"mips-elf", "qemu-mips", "-EB"}),
                         [](const ::testing::TestParamInfo<Build> &info) {
                           return std::string(info.param.emulator).substr(5);
                         });

}  // namespace
}  // namespace mips_test
