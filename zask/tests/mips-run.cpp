// Programs that clang compiles to assembly, mips-as assembles, mips-kelm
// links and qemu runs print what the same programs print when clang
// assembles them itself and lld links them.
#include "zask/tests/mips-support.h"

namespace mips_test {
namespace {

// A freestanding program for the Linux o32 ABI: its own start-up, output
// through the write system call, and the library routines clang may call.
const std::string program = std::string("typedef unsigned long size_t;\n") + o32_syscall + o32_start + R"(
void *memcpy(void *d, const void *s, size_t n) { char *p = d; const char *q = s; while (n--) *p++ = *q++; return d; }
void *memset(void *d, int c, size_t n) { char *p = d; while (n--) *p++ = (char)c; return d; }
static char buf[512];
static int used;
static void put(const char *s) { while (*s) buf[used++] = *s++; }
static void num(int v) {
  char t[16]; int i = 0; unsigned u = v < 0 ? -(unsigned)v : (unsigned)v;
  if (v < 0) buf[used++] = '-';
  do { t[i++] = (char)('0' + u % 10u); u /= 10u; } while (u);
  while (i) buf[used++] = t[--i];
  buf[used++] = ' ';
}
struct node { struct node *next; int key; double weight; };
struct node nodes[3] = {{&nodes[1], 4, 0.5}, {&nodes[2], 9, 1.25}, {0, -2, 8.0}};
const char *const words[] = {"alpha", "beta", "gamma"};
static int table[32];
__attribute__((noinline)) int classify(int c) {
  switch (c) { case 0: return 10; case 1: return 22; case 2: return 31; case 3: return 47;
               case 4: return 5; case 5: return 66; default: return -1; }
}
__attribute__((noinline)) double weigh(struct node *n) { double w = 0; for (; n; n = n->next) w += n->weight * n->key; return w; }
__attribute__((noinline)) float ratio(float a, float b) { return b != 0.0f ? a / b : -a; }
__attribute__((noinline)) unsigned bits(unsigned v) { unsigned c = 0; while (v) { c += v & 1; v >>= 1; } return c; }
__attribute__((noinline)) long long widen(int a, unsigned b) { return (long long)a * b - (a >> 3); }
__attribute__((noinline)) int divide(int a, int b) { return b ? a / b + a % b : 0; }
struct big { int a[12]; };
__attribute__((noinline)) struct big pass(struct big b) { b.a[3] += b.a[1]; return b; }
__attribute__((noinline)) int call_through(int (*f)(int), int v) { return f(v) + f(v + 1); }
__attribute__((noinline)) unsigned long long mix(unsigned long long a) { return (a << 13) ^ (a >> 7) ^ (a * 0x9e3779b97f4a7c15ull); }
void start_c(void) {
  for (int i = 0; i < 32; i++) table[i] = i * i - 3;
  for (int c = -1; c < 7; c++) num(classify(c));
  put("\n");
  num((int)(weigh(nodes) * 100));
  num((int)(ratio(7.0f, 2.0f) * 1000));
  num((int)bits(0xf0f0u));
  long long w = widen(-100000, 300000);
  num((int)(w >> 32));
  num((int)w);
  num(divide(1000, 7));
  num(divide(-1000, 7));
  struct big b; for (int i = 0; i < 12; i++) b.a[i] = i * 3;
  num(pass(b).a[3]);
  num(call_through(classify, 2));
  num((int)(mix(0x123456789abcdefull) >> 20));
  num(table[17]);
  put(words[2]);
  put("\n");
  sys3(4004, 1, (long)buf, used);
  sys3(4001, 0, 0, 0);
}
)";

// One configuration of the suite. The triple also decides byte order for the assembler, the linker
// and the choice of qemu: exactly "mips-elf" means big-endian, and any other spelling is handled
// as little-endian.
struct Build {
  const char *triple;
  const char *arch;
  // Switches clang's -fPIC and the assembler's -KPIC together, so both tools work to the same code
  // model.
  bool pic;
};

class RunUnderQemu : public ::testing::TestWithParam<Build> {};

// The run of clang's own object supplies the expected output, so the C program can change without
// a table of results to update, provided it still prints "gamma".
TEST_P(RunUnderQemu, PrintsWhatClangsOwnObjectPrints) {
  const Build &b = GetParam();
  ScratchDir dir;
  std::vector<std::string> cflags = {"--target=" + std::string(b.triple), "-march=" + std::string(b.arch),
                                     "-mabi=32", "-O2", "-ffreestanding", "-fno-builtin",
                                     b.pic ? "-fPIC" : "-fno-pic"};
  // Must come before the direct compile below: clang_asm also writes the C source to in.c in the
  // scratch folder, and that compile reads it from there.
  std::string s = clang_asm(dir, program, cflags);
  bool big = std::string(b.triple) == "mips-elf";
  std::vector<std::string> asflags = {std::string("-march=") + b.arch, "-32", big ? "-EB" : "-EL"};
  if (b.pic) asflags.push_back("-KPIC");
  // Only this path goes through the rewritten assembly text; the reference object comes straight
  // from the C source. The object is named t.o, so it does not collide with clang.o.
  Assembled ours = assemble(dir, for_the_assembler(s), asflags);
  ASSERT_EQ(ours.result.status, 0) << ours.result.err;

  std::vector<std::string> cc = cflags;
  // clang_asm adds the unwind-table flag itself, so it is not in cflags and has to be repeated
  // here to keep the two compilations alike.
  cc.insert(cc.end(), {"-fno-asynchronous-unwind-tables", "-c", dir.file("in.c"), "-o", dir.file("clang.o")});
  ASSERT_EQ(run(tool("clang"), cc).status, 0);

  // The objects keep the IRIX symbol-table layout of elf32-littlemips, in
  // which local symbols may follow the globals; the project's linker takes
  // it, lld does not.
  auto link_and_run = [&](const std::string &linker, std::vector<std::string> args, const std::string &exe) {
    args.insert(args.end(), {"-o", dir.file(exe)});
    RunResult l = run(linker, args);
    // A fatal ASSERT needs a function returning void, and this lambda returns a result. A failed
    // link is therefore recorded and the run is still attempted.
    EXPECT_EQ(l.status, 0) << l.err;
    return run(big ? "/usr/bin/qemu-mips" : "/usr/bin/qemu-mipsel", {dir.file(exe)});
  };
  RunResult mine = link_and_run(std::string(TESK_BIN_DIR) + "/mips-kelm",
                                {big ? "-EB" : "-EL", "-e", "__start", ours.object}, "ours");
  RunResult theirs = link_and_run(tool("ld.lld"), {"-static", "-e", "__start", dir.file("clang.o")}, "theirs");
  EXPECT_EQ(theirs.status, 0) << theirs.err;
  // Guards the comparison below, which two empty outputs would satisfy. The program buffers its
  // text and writes it once at the end, with "gamma" as the last word, so finding it shows that
  // the reference run got through every calculation.
  EXPECT_NE(theirs.out.find("gamma"), std::string::npos);
  EXPECT_EQ(mine.status, 0) << mine.err;
  // The first line comes from classify over -1 to 6: "-1 10 22 31 47 5 66 -1 ". The second starts
  // with -275, from (0.5*4 + 1.25*9 - 8*2) * 100, then 3500 from 7/2 * 1000.
  EXPECT_EQ(mine.out, theirs.out);
}

INSTANTIATE_TEST_SUITE_P(Programs, RunUnderQemu,
                         ::testing::Values(Build{"mipsel-elf", "mips32", false}, Build{"mipsel-elf", "mips32", true},
                                           Build{"mipsel-elf", "mips2", false}, Build{"mips-elf", "mips32", false},
                                           Build{"mips-elf", "mips32", true}),
                         [](const ::testing::TestParamInfo<Build> &info) {
                           // GoogleTest needs unique names made of letters, digits and
                           // underscores. The suffix separates builds that differ only in pic, and
                           // hyphens are replaced: "mipsel-elf", "mips32" and true give
                           // "mipsel_elf_mips32_pic".
                           std::string n = std::string(info.param.triple) + "_" + info.param.arch +
                                           (info.param.pic ? "_pic" : "");
                           for (char &c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
}  // namespace mips_test
