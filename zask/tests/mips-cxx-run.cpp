// C++ through clang -S, mips-as and mips-kelm: inline functions, templates,
// a local static and virtual tables used from two translation units, each
// in a COMDAT group in both objects, many of them with relocations.  The
// program prints under QEMU what lld's link of clang's own objects prints,
// and the link keeps one copy of every group: the first object's.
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

class CxxGroups : public ::testing::TestWithParam<Build> {};

TEST_P(CxxGroups, OneCopyOfEachGroupRunsAsLldsLinkDoes) {
  const Build &b = GetParam();
  TempDir dir;
  dir.write("common.h", common_h);
  const std::vector<std::string> cflags = {"--target=" + std::string(b.triple), "-march=mips32", "-mabi=32", "-O0",
                                           "-ffreestanding", "-fno-builtin", "-fno-exceptions", "-fno-rtti",
                                           "-fno-threadsafe-statics", "-fno-pic", "-fno-asynchronous-unwind-tables",
                                           "-I", dir.path()};
  std::vector<std::string> ours, theirs;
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
  EXPECT_EQ(want.out, "tt30 tt151 7 \n");  // one counter, shared by both objects
  EXPECT_EQ(mine.status, 0) << mine.err;
  EXPECT_EQ(mine.out, want.out);

  // Every input section the map places, by name: a group's member comes
  // from the first object alone.
  std::map<std::string, std::vector<std::string>> placed;
  static const std::regex input(R"(\n (\.\S+)\s+0x[0-9a-f]+\s+0x[0-9a-f]+ (\S+)(?=\n))");
  for (std::sregex_iterator i(link.out.begin(), link.out.end(), input), end; i != end; ++i)
    placed[(*i)[1]].push_back(std::filesystem::path((*i)[2].str()).stem().string());
  std::size_t members = 0;
  for (const auto &[name, from] : placed) {
    if (name.find("._Z") == std::string::npos) continue;
    ++members;
    EXPECT_EQ(from, std::vector<std::string>{"first"}) << name;
  }
  EXPECT_GE(members, 10u) << link.out;
}

INSTANTIATE_TEST_SUITE_P(Endians, CxxGroups,
                         ::testing::Values(Build{"mipsel-elf", "qemu-mipsel", "-EL"},
                                           Build{"mips-elf", "qemu-mips", "-EB"}),
                         [](const ::testing::TestParamInfo<Build> &info) {
                           return std::string(info.param.emulator).substr(5);
                         });

}  // namespace
}  // namespace mips_test
