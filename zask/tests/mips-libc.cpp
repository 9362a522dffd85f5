// A program of several C files against Debian's C library: clang writes
// the assembly, mips-as assembles it and mips-kelm links it with the
// library's start files and libc.so.6, for both byte orders, with and
// without PIC.  The objects carry the header flags clang's own objects
// carry (abicalls, PIC, o32), so the link takes them beside the library's
// PIC start files without a message.  The PIC program runs under QEMU and
// prints what the same program built by clang and lld prints.  Code that
// is not position-independent cannot call the library's functions (that
// takes a procedure linkage table, which these links do not make): the
// link says so by name.
#include "testing/cross-libc.h"
#include "zask/tests/mips-support.h"

namespace mips_test {
namespace {

const char *const main_c = R"(
int printf(const char *, ...);
int puts(const char *);
int snprintf(char *, __SIZE_TYPE__, const char *, ...);
void qsort(void *, __SIZE_TYPE__, __SIZE_TYPE__, int (*)(const void *, const void *));
void *malloc(__SIZE_TYPE__);
void free(void *);
long strtol(const char *, char **, int);
struct item { char name[16]; int weight; double price; };
int compare_items(const void *, const void *);
double total(const struct item *, int);
const char *describe(int);
extern const char *greeting;
int main(int argc, char **argv) {
  struct item items[] = {{"pear", 3, 0.75}, {"apple", 5, 1.25}, {"fig", 1, 2.5}, {"kiwi", 4, 0.5}};
  qsort(items, 4, sizeof items[0], compare_items);
  for (int i = 0; i < 4; i++) printf("%-6s %2d %6.2f %s\n", items[i].name, items[i].weight, items[i].price, describe(i));
  printf("%s %.3f %d\n", greeting, total(items, 4), argc);
  char *s = malloc(64);
  snprintf(s, 64, "%s-%ld", items[0].name, strtol("12345", 0, 10) * 3);
  puts(s);
  free(s);
  return 0;
}
)";

const char *const items_c = R"(
int strcmp(const char *, const char *);
struct item { char name[16]; int weight; double price; };
const char *greeting = "total";
static const char *const kinds[] = {"light", "fair", "heavy", "bulky", "other"};
int compare_items(const void *a, const void *b) {
  const struct item *x = a, *y = b;
  if (x->weight != y->weight) return x->weight - y->weight;
  return strcmp(x->name, y->name);
}
static double scaled(double p, int w) { return p * w; }
double total(const struct item *v, int n) { double t = 0; for (int i = 0; i < n; i++) t += scaled(v[i].price, v[i].weight); return t; }
const char *describe(int i) {
  switch (i) { case 0: return kinds[0]; case 1: return kinds[1]; case 2: return kinds[2]; case 3: return kinds[3]; }
  return kinds[4];
}
)";

const char *const expected =
    "fig     1   2.50 light\n"
    "pear    3   0.75 fair\n"
    "kiwi    4   0.50 heavy\n"
    "apple   5   1.25 bulky\n"
    "total 13.000 1\n"
    "fig-37035\n";

struct Build {
  const char *arch;
  bool big;
  bool pic;
};

void PrintTo(const Build &b, std::ostream *os) { *os << b.arch << (b.pic ? " -fPIC" : " -fno-pic"); }

class WithTheCLibrary : public ::testing::TestWithParam<Build> {};

TEST_P(WithTheCLibrary, AssembledObjectsLinkWithTheLibrary) {
  const Build &b = GetParam();
  const std::string sysroot = tesk_testing::libc_root(b.arch), lib = sysroot + "/lib/";
  ScratchDir dir;
  std::vector<std::string> cflags = {"--target=" + std::string(b.arch) + "-linux", "-march=mips32", "-mabi=32", "-O2",
                                     b.pic ? "-fPIC" : "-fno-pic"};
  std::vector<std::string> ours, theirs;
  for (auto [name, text] : {std::pair{"main", main_c}, std::pair{"items", items_c}}) {
    SCOPED_TRACE(name);
    ScratchDir work;
    std::string s = clang_asm(work, text, cflags);
    std::vector<std::string> asflags = {"-march=mips32", "-32", b.big ? "-EB" : "-EL"};
    if (b.pic) asflags.push_back("-KPIC");
    Assembled a = assemble(dir, for_the_assembler(s), asflags, name);
    ASSERT_EQ(a.result.status, 0) << a.result.err;
    EXPECT_EQ(a.result.err, "");
    ours.push_back(a.object);

    std::vector<std::string> cc = cflags;
    std::string obj = dir.file(std::string(name) + "-clang.o");
    cc.insert(cc.end(), {"-fno-asynchronous-unwind-tables", "-c", work.file("in.c"), "-o", obj});
    RunResult c = run(tool("clang"), cc);
    ASSERT_EQ(c.status, 0) << c.err;
    theirs.push_back(obj);

    elf_file x = read_elf(a.object), y = read_elf(obj);
    ASSERT_TRUE(x.ok && y.ok);
    EXPECT_EQ(x.e_flags, y.e_flags) << std::hex << "ours 0x" << x.e_flags << ", clang 0x" << y.e_flags;
  }

  auto inputs = [&](const std::vector<std::string> &objects) {
    std::vector<std::string> v = {lib + "crt1.o", lib + "crti.o"};
    v.insert(v.end(), objects.begin(), objects.end());
    v.insert(v.end(), {lib + "libc.so.6", lib + "libc_nonshared.a", lib + "crtn.o"});
    return v;
  };

  std::vector<std::string> kelm = {b.big ? "-EB" : "-EL", "-e", "__start", "-dynamic-linker", "/lib/ld.so.1",
                                   "-rpath-link", lib, "-o", dir.file("ours")};
  for (const std::string &i : inputs(ours)) kelm.push_back(i);
  RunResult l = run(std::string(TESK_BIN_DIR) + "/mips-kelm", kelm);
  if (!b.pic) {
    EXPECT_EQ(l.status, 1);
    EXPECT_NE(l.err.find("main.o: .text+0x"), std::string::npos) << l.err;
    // The first call the start of main makes is memcpy's, for the table.
    EXPECT_NE(l.err.find("R_MIPS_26 against `memcpy@@GLIBC_2.0', which only a shared object defines, needs "
                         "position-independent code"),
              std::string::npos)
        << l.err;
  } else {
    EXPECT_EQ(l.status, 0) << l.err;
    EXPECT_EQ(l.err, "");
    elf_file linked = read_elf(dir.file("ours"));
    ASSERT_TRUE(linked.ok);
    EXPECT_NE(linked.find(".interp"), nullptr);
    EXPECT_NE(linked.find(".dynamic"), nullptr);
    RunResult mine = run(b.big ? "/usr/bin/qemu-mips" : "/usr/bin/qemu-mipsel", {"-L", sysroot, dir.file("ours")});
    EXPECT_EQ(mine.status, 0) << mine.err;
    EXPECT_EQ(mine.out, expected);
  }

  std::vector<std::string> lld = {"-dynamic-linker", "/lib/ld.so.1", "-o", dir.file("theirs")};
  for (const std::string &i : inputs(theirs)) lld.push_back(i);
  RunResult t = run(tool("ld.lld"), lld);
  ASSERT_EQ(t.status, 0) << t.err;
  RunResult out = run(b.big ? "/usr/bin/qemu-mips" : "/usr/bin/qemu-mipsel", {"-L", sysroot, dir.file("theirs")});
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, expected);
}

INSTANTIATE_TEST_SUITE_P(Builds, WithTheCLibrary,
                         ::testing::Values(Build{"mipsel", false, false}, Build{"mipsel", false, true},
                                           Build{"mips", true, false}, Build{"mips", true, true}),
                         [](const ::testing::TestParamInfo<Build> &info) {
                           return std::string(info.param.big ? "big" : "little") + (info.param.pic ? "_pic" : "");
                         });

}  // namespace
}  // namespace mips_test
