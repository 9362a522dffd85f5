// mips-kelm on programs for the C library: clang-built objects linked with
// the C library's start files and shared libraries (Debian's cross
// packages), run under QEMU with the library's root, beside the same
// programs linked by lld.  Dynamic programs with constructors, function
// pointers and jump tables; programs with their own libraries, shared and
// archived; GOTs past the reach of one gp; symbol versions; references
// into merged strings past 64 KiB, from objects of clang -S and mips-as.
#include "jorb/mips/tests/programs.h"
#include "testing/cross-libc.h"
#include "zask/tests/mips-support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace {

using namespace mips_programs;
using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

struct Libc {
  const char *arch;
  const char *emulator;
  const char *endian;  // mips-kelm's option for the byte order
  std::string triple() const { return std::string(arch) + "-linux"; }
  // Where the C library's files lie.
  std::string root() const { return tesk_testing::libc_root(arch); }
  std::string lib(const std::string &name) const { return root() + "/lib/" + name; }
};
const Libc libcs[] = {{"mipsel", "qemu-mipsel", "-EL"}, {"mips", "qemu-mips", "-EB"}};
void PrintTo(const Libc &c, std::ostream *os) { *os << c.arch << " (" << c.endian << ")"; }

std::string compile_c(const ScratchDir &dir, const Libc &c, const std::string &name, const std::string &src,
                      const std::vector<std::string> &extra = {}) {
  const std::string in = dir.write(name, src), out = dir.file(name + ".o");
  std::vector<std::string> args = {"--target=" + c.triple(), "--sysroot=" + c.root(),
                                   "-march=mips32", "-O2", "-fno-asynchronous-unwind-tables", "-c", "-o", out, in};
  args.insert(args.end(), extra.begin(), extra.end());
  std::string why;
  EXPECT_TRUE(tool_run("clang", args, &why)) << name << ": " << why;
  return out;
}

// The C library's start files around INPUTS, then the library itself.
std::vector<std::string> libc_inputs(const Libc &c, const std::vector<std::string> &inputs) {
  std::vector<std::string> v = {c.lib("crt1.o"), c.lib("crti.o")};
  v.insert(v.end(), inputs.begin(), inputs.end());
  v.insert(v.end(), {c.lib("libc.so.6"), c.lib("libc_nonshared.a"), c.lib("crtn.o")});
  return v;
}

// mips-kelm with ARGS; llvm-readobj reads what it writes without a warning.
RunResult kelm(const std::vector<std::string> &args) {
  RunResult r = tesk_testing::run(tesk_testing::bin("mips-kelm"), args);
  auto out = std::find(args.begin(), args.end(), "-o");
  if (r.status == 0 && out != args.end() && out + 1 != args.end()) {
    RunResult ro = tesk_testing::run(find_tool("llvm-readobj"), {"--all", "-A", "--dyn-syms", *(out + 1)});
    EXPECT_EQ(ro.status, 0) << *(out + 1);
    EXPECT_EQ(ro.err, "") << *(out + 1);
  }
  return r;
}

// A program of the C library linked by mips-kelm.
RunResult kelm_program(const Libc &c, const std::string &out, const std::vector<std::string> &inputs,
                       const std::vector<std::string> &options = {}) {
  std::vector<std::string> args = {c.endian, "-e", "__start", "--dynamic-linker", "/lib/ld.so.1",
                                   "-rpath-link", c.root() + "/lib", "-o", out};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<std::string> in = libc_inputs(c, inputs);
  args.insert(args.end(), in.begin(), in.end());
  return kelm(args);
}

void lld_program(const Libc &c, const std::string &out, const std::vector<std::string> &inputs) {
  std::vector<std::string> args = {"--dynamic-linker", "/lib/ld.so.1", "-o", out};
  std::vector<std::string> in = libc_inputs(c, inputs);
  args.insert(args.end(), in.begin(), in.end());
  std::string why;
  ASSERT_TRUE(tool_run("ld.lld", args, &why)) << why;
}

// Runs PROGRAM under QEMU with the C library's root; shared libraries of
// its own are found in LIBDIR.
RunResult run_program(const Libc &c, const std::string &program, const std::string &libdir = "") {
  std::vector<std::string> args = {"-L", c.root()};
  if (!libdir.empty()) args.insert(args.end(), {"-E", "LD_LIBRARY_PATH=" + libdir});
  args.push_back(program);
  return tesk_testing::run(find_tool(c.emulator), args);
}

class MipsLibc : public ::testing::TestWithParam<Libc> {};

// The shared library NAME made from INPUTS by mips-kelm in DIR/ours and by
// lld in DIR/theirs; false (with the failures reported) when either fails.
bool library_by_both(const ScratchDir &dir, const Libc &c, const std::string &name,
                     const std::vector<std::string> &inputs) {
  if (tesk_testing::run("/bin/mkdir", {"-p", dir.file("ours"), dir.file("theirs")}).status != 0) return false;
  std::vector<std::string> args = {c.endian, "-shared", "-soname", name, "-o", dir.file("ours/" + name)};
  args.insert(args.end(), inputs.begin(), inputs.end());
  RunResult r = kelm(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  args = {"-shared", "-soname", name, "-o", dir.file("theirs/" + name)};
  args.insert(args.end(), inputs.begin(), inputs.end());
  std::string why;
  const bool lld = tool_run("ld.lld", args, &why);
  EXPECT_TRUE(lld) << why;
  return r.status == 0 && lld;
}

// Links INPUTS into a program with mips-kelm (at OURS) and with lld, runs
// both and checks that ours prints EXPECTED, as lld's does.
void expect_runs_as_lld(const ScratchDir &dir, const Libc &c, const std::string &ours,
                        const std::vector<std::string> &inputs, const std::string &expected) {
  RunResult r = kelm_program(c, ours, inputs);
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
  EXPECT_EQ(r.err, "");
  const std::string theirs = dir.file("lld-program");
  lld_program(c, theirs, inputs);
  RunResult mine = run_program(c, ours), lld = run_program(c, theirs);
  EXPECT_EQ(mine.status, 0) << mine.err;
  EXPECT_TEXT(expected, mine.out);
  EXPECT_EQ(lld.out, mine.out);
}

const char *const program_c = R"(
#include <stdio.h>
#include <string.h>

static int ready;
static char log_buf[64];
__attribute__((constructor)) static void set_up(void) { ready = 42; strcpy(log_buf, "ctor"); }
__attribute__((destructor)) static void tear_down(void) { printf("destructor after %s\n", log_buf); }

static int twice(int x) { return 2 * x; }
static int square(int x) { return x * x; }
static int negate(int x) { return -x; }
int (*const ops[])(int) = {twice, square, negate};
int (*chosen)(int) = square;

__attribute__((noinline)) int classify(int k, int v) {
  switch (k) {
    case 0: return v + 11;
    case 1: return twice(v) - 3;
    case 2: return v * 7;
    case 3: return printf("three\n");
    case 4: return v ^ 0x55;
    case 5: return square(v) + 1;
    case 6: return v - 100;
    case 7: return negate(v) * 2;
    default: return -1;
  }
}

int main(int argc, char **argv) {
  (void)argv;
  printf("ready %d, %s\n", ready, log_buf);
  for (int i = 0; i < 3; i++) printf("op%d(%d) = %d\n", i, i + argc, ops[i](i + argc));
  printf("chosen(9) = %d\n", chosen(9));
  for (int k = 0; k < 9; k++) printf("classify(%d) = %d\n", k, classify(k, k + argc));
  strcpy(log_buf, "main");
  return 0;
}
)";

const char *const program_output =
    "ready 42, ctor\nop0(1) = 2\nop1(2) = 4\nop2(3) = -3\nchosen(9) = 81\n"
    "classify(0) = 12\nclassify(1) = 1\nclassify(2) = 21\nthree\nclassify(3) = 6\nclassify(4) = 80\n"
    "classify(5) = 37\nclassify(6) = -93\nclassify(7) = -16\nclassify(8) = -1\ndestructor after main\n";

// The PT_PHDR header of a program, or null.
const RoPhdr *phdr_header(const ReadObj &ro) {
  for (const RoPhdr &p : ro.phdrs)
    if (p.type == 6 /* PT_PHDR */) return &p;
  return nullptr;
}

// Whether a loadable segment brings the bytes HEADER names to its address.
bool loaded(const ReadObj &ro, const RoPhdr &header) {
  for (const RoPhdr &p : ro.phdrs)
    if (p.type == 1 && p.offset <= header.offset && header.offset + header.filesz <= p.offset + p.filesz &&
        p.vaddr - p.offset == header.vaddr - header.offset)
      return true;
  return false;
}

// printf, constructors and destructors through the loader's init and fini
// arrays, a table of function pointers and a jump table: the program runs
// and prints what lld's does.  Its headers lie in its first loaded segment,
// where the C library's loader looks for them.
TEST_P(MipsLibc, DynamicProgramPrintsWhatLldsPrints) {
  ScratchDir dir;
  const Libc &c = GetParam();
  const std::string ours = dir.file("ours");
  expect_runs_as_lld(dir, c, ours, {compile_c(dir, c, "prog.c", program_c)}, program_output);

  ReadObj ro = readobj(ours);
  ASSERT_TRUE(ro.ok);
  const RoPhdr *phdr = phdr_header(ro);
  ASSERT_NE(phdr, nullptr);
  EXPECT_TRUE(loaded(ro, *phdr)) << "the program headers lie in no loaded segment";
  const RoSection *text = find_section(ro, ".text");
  ASSERT_NE(text, nullptr);
  EXPECT_GT(text->address, 0x400000u);
  EXPECT_LT(text->address, 0x401000u);
}

// Programs whose segments are not page-aligned (-n, and -N with the text
// writable) keep their headers out of every loadable segment, so the loader
// is told of none (PT_PHDR) and finds them where the first segment's page
// brings them.  lld makes no such dynamic program.
TEST_P(MipsLibc, UnpagedDynamicPrograms) {
  ScratchDir dir;
  const Libc &c = GetParam();
  const std::string hello =
      compile_c(dir, c, "hello.c", "#include <stdio.h>\nint main(void) { return puts(\"hello\") < 0; }\n");
  for (const char *layout : {"-n", "-N"}) {
    const std::string prog = dir.file(std::string("prog") + layout);
    RunResult r = kelm_program(c, prog, {hello}, {layout});
    ASSERT_EQ(r.status, 0) << layout << ": " << r.err;
    EXPECT_EQ(r.err, "") << layout;
    RunResult run = run_program(c, prog);
    EXPECT_EQ(run.status, 0) << layout << ": " << run.err;
    EXPECT_EQ(run.out, "hello\n") << layout;
    ReadObj ro = readobj(prog);
    const RoPhdr *phdr = phdr_header(ro);
    EXPECT_TRUE(phdr == nullptr || loaded(ro, *phdr)) << layout;
  }
}

const char *const own_lib_c = R"(
#include <stdio.h>
int lib_counter = 5;
static const char *const words[] = {"zero", "one", "two", "three"};
const char *word(int i) { return words[i & 3]; }
int bump(int by) { lib_counter += by; return lib_counter; }
void say(const char *who) { printf("%s says %s\n", who, word(lib_counter)); }
)";

const char *const own_main_c = R"(
#include <stdio.h>
extern int lib_counter;
int bump(int); const char *word(int); void say(const char *);
int main(void) {
  bump(2);
  say("main");
  int now = bump(-4);
  printf("%d %s %d\n", lib_counter, word(1), now);
  return 0;
}
)";

// A program with its own library: as a shared object made by either
// linker (each program runs with either linker's library, so lld reads
// ours and ours reads lld's), and as an archive linked in.
TEST_P(MipsLibc, ProgramWithItsOwnLibrary) {
  ScratchDir dir;
  const Libc &c = GetParam();
  const std::string lib = compile_c(dir, c, "own.c", own_lib_c, {"-fPIC"});
  const std::string main = compile_c(dir, c, "main.c", own_main_c);
  const std::string expected = "main says three\n3 one 3\n";
  ASSERT_TRUE(library_by_both(dir, c, "libown.so", {lib, c.lib("libc.so.6")}));
  const std::string ours_so = dir.file("ours/libown.so");

  const std::string ours = dir.file("ours-prog"), theirs = dir.file("theirs-prog");
  RunResult r = kelm_program(c, ours, {main, ours_so});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  lld_program(c, theirs, {main, ours_so});
  for (const std::string &prog : {ours, theirs})
    for (const char *libdir : {"ours", "theirs"}) {
      RunResult run = run_program(c, prog, dir.file(libdir));
      EXPECT_EQ(run.status, 0) << prog << " with " << libdir << ": " << run.err;
      EXPECT_EQ(run.out, expected) << prog << " with " << libdir;
    }

  // The object's entry sizes are the ones every reader checks.
  ReadObj so = readobj(ours_so);
  for (const auto &[name, entsize] : {std::pair<const char *, unsigned>{".dynamic", 8}, {".hash", 4}, {".dynsym", 16}}) {
    const RoSection *s = find_section(so, name);
    ASSERT_NE(s, nullptr) << name;
    EXPECT_EQ(s->entsize, entsize) << name;
  }

  const std::string archive = dir.file("libown.a"), statically = dir.file("static-prog");
  std::string why;
  ASSERT_TRUE(tool_run("llvm-ar", {"rcs", archive, lib}, &why)) << why;
  r = kelm_program(c, statically, {main, archive});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult run = run_program(c, statically);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expected);
}

// A library whose text is placed below the shared-object base, by either
// option, while its dynamic symbols stay at the base: its dynamic segment
// holds .dynamic alone, which the other dynamic sections no longer follow.
// Moved a little the library loads; moved to 0x10000 it spans 1.5 GB, more
// than is free in the process beside the program, the loader and the stack.
TEST_P(MipsLibc, SharedObjectWithItsTextMoved) {
  ScratchDir dir;
  const Libc &c = GetParam();
  const std::string lib = compile_c(dir, c, "own.c", own_lib_c, {"-fPIC"});
  const std::string main = compile_c(dir, c, "main.c", own_main_c);
  struct Case {
    std::vector<std::string> options;
    std::uint64_t text;
    bool loads;
  };
  const Case cases[] = {{{"-Ttext", "0x5ff00000"}, 0x5ff00000, true},
                        {{"--section-start", ".text=0x5ff00000"}, 0x5ff00000, true},
                        {{"-Ttext", "0x10000"}, 0x10000, false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.options[0] + " " + k.options[1]);
    const std::string so = dir.file("libown.so");
    std::vector<std::string> args = {c.endian, "-shared", "-soname", "libown.so", "-o", so};
    args.insert(args.end(), k.options.begin(), k.options.end());
    args.insert(args.end(), {lib, c.lib("libc.so.6")});
    RunResult r = kelm(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ReadObj ro = readobj(so);
    const RoSection *text = find_section(ro, ".text"), *dynamic = find_section(ro, ".dynamic"),
                    *dynsym = find_section(ro, ".dynsym");
    ASSERT_TRUE(text != nullptr && dynamic != nullptr && dynsym != nullptr);
    EXPECT_EQ(text->address, k.text);
    EXPECT_LT(dynamic->address, dynsym->address);
    auto dyn = std::find_if(ro.phdrs.begin(), ro.phdrs.end(), [](const RoPhdr &p) { return p.type == PT_DYNAMIC; });
    ASSERT_NE(dyn, ro.phdrs.end());
    EXPECT_EQ(dyn->vaddr, dynamic->address);
    EXPECT_EQ(dyn->offset, dynamic->offset);
    EXPECT_EQ(dyn->filesz, dynamic->size);
    if (!k.loads) continue;
    const std::string prog = dir.file("prog");
    r = kelm_program(c, prog, {main, so});
    ASSERT_EQ(r.status, 0) << r.err;
    RunResult run = run_program(c, prog, dir.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "main says three\n3 one 3\n");
  }
}

const char *const handlers_lib_c = R"(
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
extern char __dso_handle[] __attribute__((visibility("hidden")));
static void library_handler(void) { puts("library handler"); }
__attribute__((constructor)) static void library_ready(void) {
  atexit(library_handler);
  printf("library handle at its header: %d\n", memcmp(__dso_handle, "\177ELF", 4) == 0);
}
void library_call(void) { puts("library call"); }
)";

const char *const handlers_main_c = R"(
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
extern char __dso_handle[] __attribute__((visibility("hidden")));
void library_call(void);
static void first(void) { puts("first handler"); }
static void second(void) { puts("second handler"); }
int main(void) {
  atexit(first);
  atexit(second);
  printf("program handle at its header: %d\n", memcmp(__dso_handle, "\177ELF", 4) == 0);
  library_call();
  return 0;
}
)";

const char *const own_handle_c = R"(
#include <stdio.h>
#include <stdlib.h>
__attribute__((visibility("hidden"))) void *__dso_handle = &__dso_handle;
static void bye(void) { puts("bye"); }
int main(void) { atexit(bye); printf("own handle: %d\n", __dso_handle == &__dso_handle); return 0; }
)";

// The C library's atexit names the object registering a handler by a
// hidden __dso_handle, which no start file of the C library defines: the
// link defines it at the object's own header, in a program and in a shared
// library (where it moves with the library), unless an input defines it.
TEST_P(MipsLibc, AtexitHandlersWithoutCompilerStartFiles) {
  ScratchDir dir;
  const Libc &c = GetParam();
  const std::string lib = compile_c(dir, c, "handlers.c", handlers_lib_c, {"-fPIC"});
  const std::string main = compile_c(dir, c, "main.c", handlers_main_c);
  ASSERT_TRUE(library_by_both(dir, c, "libhandlers.so", {lib, c.lib("libc.so.6"), c.lib("libc_nonshared.a")}));

  const std::string ours = dir.file("ours-prog"), theirs = dir.file("theirs-prog");
  RunResult r = kelm_program(c, ours, {main, dir.file("ours/libhandlers.so")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  lld_program(c, theirs, {main, dir.file("theirs/libhandlers.so")});
  RunResult mine = run_program(c, ours, dir.file("ours")), lld = run_program(c, theirs, dir.file("theirs"));
  EXPECT_EQ(mine.status, 0) << mine.err;
  EXPECT_TEXT("library handle at its header: 1\nprogram handle at its header: 1\nlibrary call\n"
              "second handler\nfirst handler\nlibrary handler\n",
              mine.out);
  EXPECT_EQ(lld.out, mine.out);

  expect_runs_as_lld(dir, c, dir.file("own"), {compile_c(dir, c, "own.c", own_handle_c)}, "own handle: 1\nbye\n");

  // So does a script's definition, though the script's value comes later.
  const std::string scripted = dir.file("scripted");
  r = kelm_program(c, scripted, {main, dir.file("ours/libhandlers.so")}, {"--defsym", "__dso_handle=0x1234"});
  ASSERT_EQ(r.status, 0) << r.err;
  const ReadObj ro = readobj(scripted);
  auto handle = std::find_if(ro.symbols.begin(), ro.symbols.end(),
                             [](const RoSymbol &s) { return s.name == "__dso_handle"; });
  ASSERT_NE(handle, ro.symbols.end());
  EXPECT_EQ(handle->value, 0x1234u);
}

// Callers of hidden helpers: three objects reach them (by call and through
// the GOT) before the object that defines them is read.
const char *const hidden_caller_c = R"(
__attribute__((visibility("hidden"))) int helper(int);
__attribute__((visibility("hidden"))) extern int helper_calls;
int NAME(int x) {
  int r = helper(x);
  return r + helper_calls * 1000;
}
)";
const char *const hidden_helper_c = R"(
__attribute__((visibility("hidden"))) int helper_calls;
__attribute__((visibility("hidden"))) int helper(int x) { return x * 10 + ++helper_calls; }
int direct(int x) { return helper(x); }
)";

// A shared object whose hidden symbols are referred to before they are
// defined keeps them out of the dynamic symbol table: every local lies
// before its sh_info, every GOT symbol after it, so lld links against the
// library without a word and the program runs.
TEST_P(MipsLibc, HiddenSymbolsReferredToBeforeTheirDefinition) {
  ScratchDir dir;
  const Libc &c = GetParam();
  std::vector<std::string> inputs;
  for (const char *name : {"first", "second", "third"}) {
    std::string src = hidden_caller_c;
    src.replace(src.find("NAME"), 4, name);
    inputs.push_back(compile_c(dir, c, std::string(name) + ".c", src, {"-fPIC"}));
  }
  inputs.push_back(compile_c(dir, c, "helper.c", hidden_helper_c, {"-fPIC"}));
  const std::string so = dir.file("libhidden.so");
  std::vector<std::string> args = {c.endian, "-shared", "-soname", "libhidden.so", "-o", so};
  args.insert(args.end(), inputs.begin(), inputs.end());
  RunResult r = kelm(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  ReadObj ro = readobj(so);
  ASSERT_TRUE(ro.ok) << ro.error;
  const RoSection *dynsym = find_section(ro, ".dynsym");
  ASSERT_NE(dynsym, nullptr);
  ASSERT_EQ(ro.dynsyms.size(), dynsym->size / 16);
  for (std::size_t i = 1; i < ro.dynsyms.size(); i++) {
    const RoSymbol &s = ro.dynsyms[i];
    EXPECT_EQ(s.binding == STB_LOCAL, i < dynsym->info) << s.name << " at " << i << ", sh_info " << dynsym->info;
    EXPECT_TRUE(s.name != "helper" && s.name != "helper_calls") << s.name << " at " << i;
  }
  RunResult dyn = tesk_testing::run(find_tool("llvm-readobj"), {"--dynamic-table", so});
  const std::size_t at = dyn.out.find("MIPS_GOTSYM");
  ASSERT_NE(at, std::string::npos) << dyn.out;
  const unsigned long gotsym = std::stoul(dyn.out.substr(dyn.out.find("0x", at)), nullptr, 16);
  EXPECT_GE(gotsym, dynsym->info);
  EXPECT_LE(gotsym, ro.dynsyms.size());

  const std::string main = compile_c(dir, c, "main.c", R"(
#include <stdio.h>
int first(int), second(int), third(int), direct(int);
int main(void) {
  int a = first(1), b = second(2), c = third(3);
  printf("%d %d %d %d\n", a, b, c, direct(4));
  return 0;
}
)");
  const std::string theirs = dir.file("lld-prog"), ours = dir.file("prog");
  std::vector<std::string> lld = {"--dynamic-linker", "/lib/ld.so.1", "-o", theirs};
  const std::vector<std::string> in = libc_inputs(c, {main, so});
  lld.insert(lld.end(), in.begin(), in.end());
  RunResult l = tesk_testing::run(find_tool("ld.lld"), lld);
  ASSERT_EQ(l.status, 0) << l.err;
  EXPECT_EQ(l.err, "");
  r = kelm_program(c, ours, {main, so});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string &prog : {theirs, ours}) {
    RunResult run = run_program(c, prog, dir.path());
    EXPECT_EQ(run.status, 0) << prog << ": " << run.err;
    EXPECT_EQ(run.out, "1011 2022 3033 44\n") << prog;
  }
}

// A shared object of code compiled without -fPIC would work only where it
// was linked: the link refuses it by the first relocation that places an
// address in the code, and writes nothing.  Data words of such code are
// left to the loader, as in any shared object.
TEST_P(MipsLibc, SharedObjectsOfPositionDependentCode) {
  ScratchDir dir;
  const Libc &c = GetParam();
  struct Case {
    const char *source;
    std::vector<std::string> model;
    const char *refused;  // the relocation and its symbol
  } cases[] = {
      {"extern int counter;\nint get(void) { return counter; }\n", {}, "R_MIPS_HI16 against `counter'"},
      {"static int value = 7;\nint get(void) { return value; }\nvoid set(int v) { value = v; }\n", {},
       "R_MIPS_HI16 against `.data'"},
      {"__attribute__((noinline)) static int twice(int x) { return 2 * x; }\n"
       "int get(int x) { return twice(x) + 1; }\n",
       {}, "R_MIPS_26 against `.text'"},
      {"int other(int);\nint get(int x) { return other(x) + 1; }\n", {}, "R_MIPS_26 against `other'"},
      // Small data reached through a gp the code never sets up.
      {"int small = 5;\nint get(void) { return small; }\n", {"-mno-abicalls", "-G8"},
       "R_MIPS_GPREL16 against `small'"},
  };
  int n = 0;
  for (const Case &k : cases) {
    const std::string name = "code" + std::to_string(n++);
    std::vector<std::string> model = {"-fno-pic"};
    model.insert(model.end(), k.model.begin(), k.model.end());
    const std::string object = compile_c(dir, c, name + ".c", k.source, model);
    const std::string so = dir.file("lib" + name + ".so");
    RunResult r = kelm({c.endian, "-shared", "-o", so, object, c.lib("libc.so.6")});
    EXPECT_EQ(r.status, 1) << k.source;
    EXPECT_NE(r.err.find(object + ": .text+0x"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string(k.refused) + " cannot be used in a shared object; recompile with -fPIC\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(so)) << so;
  }

  const std::string data = compile_c(dir, c, "data.c",
                                     "#include <stdio.h>\nint counter = 3;\nint *where = &counter;\n"
                                     "int (*say)(const char *) = puts;\n",
                                     {"-fno-pic"});
  RunResult r = kelm({c.endian, "-shared", "-soname", "libdata.so", "-o", dir.file("libdata.so"), data,
                      c.lib("libc.so.6")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string main = compile_c(dir, c, "main.c", R"(
#include <stdio.h>
extern int counter, *where;
extern int (*say)(const char *);
int main(void) { printf("%d %d\n", *where, where == &counter); return say("said") < 0; }
)");
  const std::string prog = dir.file("prog");
  r = kelm_program(c, prog, {main, dir.file("libdata.so")});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult run = run_program(c, prog, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "3 1\nsaid\n");
}

const char *const versions_c = R"(
int old_api(void) { return 1; }
int new_api(void) { return 2; }
int api_v1(void) { return 10; }
int api_v2(void) { return 20; }
__asm__(".symver api_v1, api@V1");
__asm__(".symver api_v2, api@@V2");
int internal_helper(void) { return 99; }
)";
const char *const versions_map = "V1 { global: old_api; api; local: *; };\nV2 { global: new_api; } V1;\n";
const char *const old_versions_c = "int old_api(void) { return 1; }\nint api(void) { return 10; }\n";
const char *const old_versions_map = "V1 { global: old_api; api; local: *; };\n";
const char *const versions_main_c = R"(
#include <stdio.h>
int old_api(void); int api(void);
int main(void) { printf("%d %d\n", old_api(), api()); return 0; }
)";

// Versions by name: one child block per name, with its fields.
std::map<std::string, const Node *> by_name(const Node *list, const char *kind) {
  std::map<std::string, const Node *> m;
  if (list != nullptr)
    for (const Node *n : list->all(kind)) m[n->field("Name")] = n;
  return m;
}

// A shared object with a version script and versioned definitions gets the
// version sections the script describes; a program linked against the
// library's first release keeps binding to the old version when it runs
// with the new one, and one linked against the new release binds to the
// new default.
TEST_P(MipsLibc, VersionedLibraryAndItsUsers) {
  ScratchDir dir;
  const Libc &c = GetParam();
  ASSERT_EQ(tesk_testing::run("/bin/mkdir", {dir.file("old"), dir.file("new")}).status, 0);
  const std::string old_so = dir.file("old/libvers.so"), new_so = dir.file("new/libvers.so");
  RunResult r = kelm({c.endian, "-shared", "-soname", "libvers.so", "--version-script",
                      dir.write("old.map", old_versions_map), "-o", old_so,
                      compile_c(dir, c, "old.c", old_versions_c, {"-fPIC"})});
  ASSERT_EQ(r.status, 0) << r.err;
  r = kelm({c.endian, "-shared", "-soname", "libvers.so", "--version-script", dir.write("new.map", versions_map), "-o",
            new_so, compile_c(dir, c, "new.c", versions_c, {"-fPIC"})});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  RunResult v = tesk_testing::run(find_tool("llvm-readobj"), {"-V", new_so});
  ASSERT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(v.err, "");
  auto tree = parse_readobj(v.out);
  const Node *file = tree->child("File:") != nullptr ? tree->child("File:") : tree.get();
  auto defs = by_name(file->child("VersionDefinitions"), "Definition");
  ASSERT_EQ(defs.size(), 3u) << v.out;
  ASSERT_TRUE(defs.count("libvers.so") && defs.count("V1") && defs.count("V2")) << v.out;
  EXPECT_EQ(defs["libvers.so"]->field("Index"), "1");
  EXPECT_EQ(defs["V1"]->field("Index"), "2");
  EXPECT_EQ(defs["V2"]->field("Index"), "3");
  EXPECT_EQ(defs["V2"]->field("Predecessors"), "[V1]");
  std::map<std::string, std::string> versym;
  if (const Node *syms = file->child("VersionSymbols"))
    for (const Node *s : syms->all("Symbol")) versym[s->field("Name")] = s->field("Version");
  EXPECT_EQ(versym["api@V1"], "2") << v.out;
  EXPECT_EQ(versym["api@@V2"], "3");
  EXPECT_EQ(versym["old_api@@V1"], "2");
  EXPECT_EQ(versym["new_api@@V2"], "3");
  EXPECT_EQ(versym.count("internal_helper"), 0u);
  EXPECT_EQ(versym.count("internal_helper@@V1"), 0u);

  const std::string main = compile_c(dir, c, "main.c", versions_main_c);
  const std::string built_old = dir.file("built-old"), built_new = dir.file("built-new");
  r = kelm_program(c, built_old, {main, old_so});
  ASSERT_EQ(r.status, 0) << r.err;
  r = kelm_program(c, built_new, {main, new_so});
  ASSERT_EQ(r.status, 0) << r.err;
  v = tesk_testing::run(find_tool("llvm-readobj"), {"-V", built_new});
  tree = parse_readobj(v.out);
  file = tree->child("File:") != nullptr ? tree->child("File:") : tree.get();
  std::set<std::string> needed;
  if (const Node *reqs = file->child("VersionRequirements"))
    for (const Node *d : reqs->all("Dependency"))
      if (d->field("FileName") == "libvers.so")
        if (const Node *entries = d->child("Entries"))
          for (const Node *e : entries->all("Entry")) needed.insert(e->field("Name"));
  EXPECT_EQ(needed, (std::set<std::string>{"V1", "V2"})) << v.out;

  for (const char *libdir : {"old", "new"}) {
    RunResult run = run_program(c, built_old, dir.file(libdir));
    EXPECT_EQ(run.out, "1 10\n") << "built against the old release, run with the " << libdir << " one: " << run.err;
  }
  RunResult run = run_program(c, built_new, dir.file("new"));
  EXPECT_EQ(run.out, "1 20\n") << run.err;
}

// Shared libraries defining one name under versions of their own (the C
// library and its maths library both define __finite), and a program that
// defines a function the C library also defines: the first definition
// keeps the plain name, and nothing is a multiple definition.
TEST_P(MipsLibc, VersionedDefinitionsInSeveralLibraries) {
  ScratchDir dir;
  const Libc &c = GetParam();
  const std::string maths = compile_c(dir, c, "maths.c", R"(
#include <stdio.h>
#include <math.h>
int finite_both(double x) { return __finite(x) + isfinite(x); }
int main(int argc, char **argv) {
  (void)argv;
  volatile double x = 2.0 + argc;
  printf("%.4f %.4f %d\n", sqrt(x), sin(x), finite_both(x));
  return 0;
}
)");
  const std::string own = compile_c(dir, c, "own.c", R"(
#include <stdio.h>
#include <stdlib.h>
int atoi(const char *s) { (void)s; return 77; }
int main(void) { printf("%d\n", atoi("5")); return 0; }
)", {"-fno-builtin"});
  for (bool maths_first : {true, false}) {
    const std::string prog = dir.file("maths");
    std::vector<std::string> in = {maths};
    if (!maths_first) in.push_back(c.lib("libc.so.6"));
    in.push_back(c.lib("libm.so.6"));
    RunResult r = kelm_program(c, prog, in);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    RunResult run = run_program(c, prog);
    EXPECT_EQ(run.out, "1.7321 0.1411 2\n") << run.err;
  }
  const std::string prog = dir.file("own");
  RunResult r = kelm_program(c, prog, {own});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(run_program(c, prog).out, "77\n");
}

const char *const library_pointers_c = R"(
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
extern char **environ;

static int by_value(const void *a, const void *b) { return *(const int *)a - *(const int *)b; }

// Kept as a database engine keeps its system calls: a table it may change.
struct call { const char *name; void (*fn)(void); } calls[] = {
    {"puts", (void (*)(void))puts}, {"strlen", (void (*)(void))strlen}, {"qsort", (void (*)(void))qsort}};
int (*say)(const char *) = puts;
size_t (*measure)(const char *) = strlen;
void (*sort)(void *, size_t, size_t, int (*)(const void *, const void *)) = qsort;
int (*classify[])(int) = {isdigit, toupper, abs, isalpha};
void *(*allocate)(size_t) = malloc;
void (*release)(void *) = free;
int (*compare)(const char *, const char *) = strcmp;
char *(*describe)(int) = strerror;
int (*number)(const char *) = atoi;
FILE **out = &stdout;
char ***env = &environ;

int main(void) {
  int v[5] = {4, 1, 3, 0, 2};
  sort(v, 5, sizeof v[0], by_value);
  say("through a pointer");
  fprintf(*out, "%d%d%d%d%d %d %d %c %d %d\n", v[0], v[1], v[2], v[3], v[4], (int)measure("seven!!"), classify[0]('7') != 0,
          classify[1]('q'), classify[2](-12), classify[3]('x') != 0);
  char *p = allocate(16);
  strcpy(p, "heap");
  printf("%s %d %s %d %d\n", p, compare(p, "heap"), describe(2), number("314"), *env != 0 && **env != 0);
  release(p);
  for (unsigned i = 0; i < sizeof calls / sizeof calls[0]; i++)
    printf("%s %s\n", calls[i].name, calls[i].fn == (void (*)(void))puts     ? "is puts"
                                     : calls[i].fn == (void (*)(void))strlen ? "is strlen"
                                     : calls[i].fn == (void (*)(void))qsort  ? "is qsort"
                                                                             : "is lost");
  ((int (*)(const char *))calls[0].fn)("through the table");
  return 0;
}
)";

const char *const library_pointers_output =
    "through a pointer\n01234 7 1 Q 12 1\nheap 0 No such file or directory 314 1\n"
    "puts is puts\nstrlen is strlen\nqsort is qsort\nthrough the table\n";

// Data words holding the addresses of the C library's functions and
// objects are left for the loader to fill: the program calls through them
// and prints what lld's link prints.
TEST_P(MipsLibc, PointersIntoTheLibrary) {
  ScratchDir dir;
  const Libc &c = GetParam();
  expect_runs_as_lld(dir, c, dir.file("ours"), {compile_c(dir, c, "pointers.c", library_pointers_c)},
                     library_pointers_output);
}

const char *const priorities_main_c = R"(
#include <stdio.h>
__attribute__((constructor(1000))) static void c1000(void) { puts("constructor 1000"); }
__attribute__((constructor(101))) static void c101(void) { puts("constructor 101"); }
__attribute__((constructor)) static void c_plain(void) { puts("constructor of main.c"); }
__attribute__((destructor(150))) static void d150(void) { puts("destructor 150"); }
__attribute__((destructor)) static void d_plain(void) { puts("destructor of main.c"); }
int main(void) { puts("main"); return 0; }
)";

const char *const priorities_other_c = R"(
#include <stdio.h>
__attribute__((constructor(200))) static void c200(void) { puts("constructor 200"); }
__attribute__((constructor)) static void c_plain(void) { puts("constructor of other.c"); }
__attribute__((destructor(1000))) static void d1000(void) { puts("destructor 1000"); }
__attribute__((destructor(101))) static void d101(void) { puts("destructor 101"); }
__attribute__((destructor)) static void d_plain(void) { puts("destructor of other.c"); }
)";

// Constructors and destructors with priorities run in their order, before
// (and destructors after) those without, as in lld's link, also when one
// file comes through a relocatable link.
TEST_P(MipsLibc, ConstructorPrioritiesRunInOrder) {
  ScratchDir dir;
  const Libc &c = GetParam();
  const std::string main = compile_c(dir, c, "main.c", priorities_main_c);
  const std::string other = compile_c(dir, c, "other.c", priorities_other_c);
  const std::string expected =
      "constructor 101\nconstructor 200\nconstructor 1000\nconstructor of main.c\nconstructor of other.c\nmain\n"
      "destructor of other.c\ndestructor of main.c\ndestructor 1000\ndestructor 150\ndestructor 101\n";
  expect_runs_as_lld(dir, c, dir.file("ours"), {main, other}, expected);
  const std::string partial = dir.file("partial.o");
  RunResult r = kelm({c.endian, "-r", "-o", partial, other});
  ASSERT_EQ(r.status, 0) << r.err;
  expect_runs_as_lld(dir, c, dir.file("ours-partial"), {main, partial}, expected);
}

// One part of a program of real size: FUNCTIONS functions reading two
// globals each through the GOT, a table of them, and the C library reached
// both through a table of its functions and directly.
std::string sized_part(int part, int functions) {
  const std::string p = std::to_string(part);
  std::string s = "#include <ctype.h>\n#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n";
  for (int i = 0; i < 2 * functions; i++) s += "int g" + p + "_" + std::to_string(i) + " = " + std::to_string(i % 13) + ";\n";
  for (int i = 0; i < functions; i++) {
    const std::string n = std::to_string(i);
    s += "int f" + p + "_" + n + "(int x) { return x + g" + p + "_" + std::to_string(2 * i) + " - g" + p + "_" +
         std::to_string(2 * i + 1) + "; }\n";
  }
  s += "int (*const fns" + p + "[])(int) = {\n";
  for (int i = 0; i < functions; i++) s += "  f" + p + "_" + std::to_string(i) + ",\n";
  s += "};\n";
  s += "struct call { const char *name; void (*fn)(void); } calls" + p + R"([] = {
  {"strlen", (void (*)(void))strlen}, {"abs", (void (*)(void))abs}, {"toupper", (void (*)(void))toupper},
  {"puts", (void (*)(void))puts}, {"atoi", (void (*)(void))atoi}};
FILE **out)" + p + " = &stdout;\n";
  s += "int run" + p + "(int k) {\n  int s = 0;\n";
  s += "  for (unsigned i = 0; i < sizeof fns" + p + " / sizeof fns" + p + "[0]; i++) s += fns" + p + "[i](1);\n";
  s += "  s += (int)((size_t (*)(const char *))calls" + p + "[0].fn)(\"sized\") + ((int (*)(int))calls" + p +
       "[1].fn)(-k);\n";
  s += "  s += ((int (*)(int))calls" + p + "[2].fn)('a') + ((int (*)(const char *))calls" + p + "[4].fn)(\"100\");\n";
  s += "  ((int (*)(const char *))calls" + p + "[3].fn)(\"part " + p + "\");\n";
  // The GOT's own entries for the library's names: stdout read, strlen's
  // address taken.
  s += "  fprintf(*out" + p + ", \"%d \", s);\n";
  s += "  fprintf(stdout, \"%d\\n\", calls" + p + "[0].fn == (void (*)(void))strlen);\n  return s;\n}\n";
  return s;
}

// A program of real size keeps such a table in each part; the parts' GOTs
// pass 64 KiB, so most inputs reach the library through GOTs the loader
// does not read.  It prints what lld's link prints.
TEST_P(MipsLibc, ProgramOfRealSizeWithLibraryTables) {
  ScratchDir dir;
  const Libc &c = GetParam();
  const int functions = 4500;
  const std::vector<std::string> in = {
      compile_c(dir, c, "main.c",
                "#include <stdio.h>\nint run0(int), run1(int);\n"
                "int main(void) { printf(\"%d\\n\", run0(3) + run1(4)); return 0; }\n"),
      compile_c(dir, c, "part0.c", sized_part(0, functions), {"-O1"}),
      compile_c(dir, c, "part1.c", sized_part(1, functions), {"-O1"})};
  const std::string ours = dir.file("ours");
  expect_runs_as_lld(dir, c, ours, in, "part 0\n4671 1\npart 1\n4672 1\n9343\n");
  const ReadObj ro = readobj(ours);
  const RoSection *got = find_section(ro, ".got");
  ASSERT_NE(got, nullptr);
  EXPECT_GT(got->size, 0x10000u);
}

const char *const commands_c = R"(
#include <stdio.h>
#include <string.h>
struct command { const char *name; int (*run)(const char *); };
#define COMMAND(n, f) \
  static const struct command cmd_##n __attribute__((used, section("commands"), aligned(4))) = {#n, f}
extern const struct command __start_commands[], __stop_commands[];
static int echo(const char *a) { return printf("echo %s\n", a); }
COMMAND(echo, echo);
COMMAND(length, (int (*)(const char *))strlen);
COMMAND(say, puts);
int main(void) {
  int n = 0;
  for (const struct command *c = __start_commands; c < __stop_commands; c++, n++)
    printf("%s -> %d\n", c->name, c->run("word"));
  printf("%d commands\n", n);
  return 0;
}
)";
const char *const more_commands_c = R"(
#include <stdlib.h>
struct command { const char *name; int (*run)(const char *); };
static const struct command cmd_number __attribute__((used, section("commands"), aligned(4))) = {"number", atoi};
)";

// A table that objects add their entries to, found through the symbols
// bounding its section: every entry is run, with or without unused
// sections collected.
TEST_P(MipsLibc, TableBetweenSectionBounds) {
  ScratchDir dir;
  const Libc &c = GetParam();
  const std::string expected = "echo word\necho -> 10\nlength -> 4\nword\nsay -> 5\nnumber -> 0\n4 commands\n";
  const std::vector<std::string> in = {compile_c(dir, c, "commands.c", commands_c, {"-ffunction-sections"}),
                                       compile_c(dir, c, "more.c", more_commands_c, {"-ffunction-sections"})};
  expect_runs_as_lld(dir, c, dir.file("ours"), in, expected);
  const std::string collected = dir.file("collected");
  RunResult r = kelm_program(c, collected, in, {"--gc-sections"});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult run = run_program(c, collected);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expected);
}

// A library keeping such a table, built twice (sections "cmds_a" and
// "cmds_b", entries named after them): both ask for one place, so the
// loader moves one of them.
const char *const commands_library_c = R"(
#include <stdio.h>
#include <string.h>
#define JOIN(a, b) a##b
#define BOUND(which, sec) JOIN(which, sec)
struct command { const char *name; int (*run)(const char *); };
extern const struct command BOUND(__start_, SECTION)[], BOUND(__stop_, SECTION)[];
static int echo(const char *a) { return printf("echo %s\n", a); }
#define IN_TABLE __attribute__((used, section(NAME), aligned(4)))
static const struct command IN_TABLE cmd_echo = {NAME "-echo", echo};
static const struct command IN_TABLE cmd_length = {NAME "-length", (int (*)(const char *))strlen};
const struct command *const RUN_bounds[] = {BOUND(__start_, SECTION), BOUND(__stop_, SECTION)};
int RUN(void) {
  int n = 0;
  for (const struct command *c = BOUND(__start_, SECTION); c < BOUND(__stop_, SECTION); c++, n++)
    printf("%s -> %d\n", c->name, c->run(NAME));
  for (const struct command *c = RUN_bounds[0]; c < RUN_bounds[1]; c++) printf("%s again\n", c->name);
  return n;
}
)";

// Shared libraries keep the bounds of their tables where the loader puts
// them: the one it moves finds its own table, through the GOT and through
// data words, and its users print what they should.
TEST_P(MipsLibc, LibraryTablesBetweenSectionBoundsMoveWithTheLibrary) {
  ScratchDir dir;
  const Libc &c = GetParam();
  std::vector<std::string> libs;
  for (const char *which : {"a", "b"}) {
    const std::string w = which;
    const std::string object =
        compile_c(dir, c, "commands-" + w + ".c", commands_library_c,
                  {"-fPIC", "-DSECTION=cmds_" + w, "-DNAME=\"cmds_" + w + "\"", "-DRUN=run_" + w});
    libs.push_back(dir.file("libcmds_" + w + ".so"));
    RunResult r = kelm({c.endian, "-shared", "-soname", "libcmds_" + w + ".so", "-o", libs.back(), object,
                        c.lib("libc.so.6")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  const std::string main = compile_c(dir, c, "main.c",
                                     "#include <stdio.h>\nint run_a(void), run_b(void);\n"
                                     "int main(void) { int n = run_a(); printf(\"%d\\n\", n + run_b()); return 0; }\n");
  std::vector<std::string> in = {main};
  in.insert(in.end(), libs.begin(), libs.end());
  const std::string ours = dir.file("ours"), theirs = dir.file("theirs");
  RunResult r = kelm_program(c, ours, in);
  ASSERT_EQ(r.status, 0) << r.err;
  lld_program(c, theirs, in);
  const std::string expected =
      "echo cmds_a\ncmds_a-echo -> 12\ncmds_a-length -> 6\ncmds_a-echo again\ncmds_a-length again\n"
      "echo cmds_b\ncmds_b-echo -> 12\ncmds_b-length -> 6\ncmds_b-echo again\ncmds_b-length again\n4\n";
  for (const std::string &program : {ours, theirs}) {
    RunResult run = run_program(c, program, dir.path());
    EXPECT_EQ(run.status, 0) << program << ": " << run.err;
    EXPECT_EQ(run.out, expected) << program;
  }
}

// The loader comes into the link because the C library needs it, found
// along -rpath-link; the cross-reference table names it by that path.
TEST_P(MipsLibc, CrossReferencesNameLibrariesFoundForOthers) {
  ScratchDir dir;
  const Libc &c = GetParam();
  const std::string main =
      compile_c(dir, c, "main.c", "#include <stdio.h>\nint main(void) { return puts(\"x\") < 0; }\n");
  RunResult r = kelm_program(c, dir.file("prog"), {main}, {"--cref"});
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
  EXPECT_NE(r.out.find("\n" + std::string(50, ' ') + c.lib("ld.so.1") + "\n"), std::string::npos)
      << r.out.substr(0, 3000);
}

// The merged-string program: `literals` strings of one length, none the
// tail of another, each handed to check() from code that names it, then
// `copies` short ones that code copies inline (clang reads each word of
// the string through the register that holds its high half) and hands to
// check_copy(); the program's own checks rebuild each from its number, and
// say what they got.
constexpr int literals = 2400;
constexpr int copies = 300;
const char *const literal_words[] = {"amber", "birch", "cedar", "delta", "ember", "fjord", "grove"};

std::string literal(int i) {
  char b[80];
  std::snprintf(b, sizeof b, "literal %04d of the big table, %s %s and more", i, literal_words[i % 7],
                literal_words[i * 3 % 7]);
  return b;
}

std::string copied(int i) {
  char b[24];
  std::snprintf(b, sizeof b, "copied literal %04d", i);
  return b;
}

// Calls of check() on every STEP-th literal and of check_copy() on a copy
// of every STEP-th short one, a hundred to a function, and NAME calling
// those functions.  The short strings come last in the object's string
// section, past its first 32 KiB.
std::string literal_calls(const std::string &name, int step) {
  std::string s = "int check(const char *, int);\nint check_copy(const char *, int);\n", all;
  auto functions = [&](int count, const std::string &kind, const std::string &locals, auto call) {
    for (int i = 0, part = 0; i < count; part++) {
      const std::string f = name + kind + std::to_string(part);
      s += "int " + f + "(void) {\n  int wrong = 0;\n" + locals;
      for (int k = 0; k < 100 && i < count; k++, i += step) s += call(i);
      s += "  return wrong;\n}\n";
      all += "  wrong += " + f + "();\n";
    }
  };
  functions(literals, "_", "", [](int i) {
    return "  wrong += check(\"" + literal(i) + "\", " + std::to_string(i) + ");\n";
  });
  functions(copies, "_copy_", "  char b[" + std::to_string(copied(0).size() + 1) + "];\n", [](int i) {
    return "  __builtin_memcpy(b, \"" + copied(i) + "\", sizeof b);\n  wrong += check_copy(b, " + std::to_string(i) +
           ");\n";
  });
  return s + "int " + name + "(void) {\n  int wrong = 0;\n" + all + "  return wrong;\n}\n";
}

const char *const literal_check_c = R"(
static const char *const words[] = {"amber", "birch", "cedar", "delta", "ember", "fjord", "grove"};
static unsigned sum;
static int checked, wrong;
static char line[160];
static int used;
static void put(const char *s) { while (*s && used < (int)sizeof line) line[used++] = *s++; }
static void put_number(unsigned v, unsigned base, int digits) {
  char t[12]; int n = 0;
  do { t[n++] = "0123456789abcdef"[v % base]; v /= base; } while (v != 0 || n < digits);
  while (n > 0 && used < (int)sizeof line) line[used++] = t[--n];
}
static void flush(void) {
  register long v0 __asm__("$2") = 4004;
  register long a0 __asm__("$4") = 1;
  register long a1 __asm__("$5") = (long)line;
  register long a2 __asm__("$6") = used;
  register long a3 __asm__("$7");
  __asm__ volatile("syscall" : "+r"(v0), "=r"(a3) : "r"(a0), "r"(a1), "r"(a2)
                   : "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi", "lo",
                     "memory");
  used = 0;
}
// Compares S with the string built in line[] for the NAME string I.
static int compare(const char *s, const char *name, int i) {
  char want[64];
  for (int k = 0; k <= used; k++) want[k] = k < used ? line[k] : 0;
  used = 0;
  checked++;
  for (const char *p = s; *p; p++) sum = sum * 31 + (unsigned char)*p;
  int k = 0;
  while (s[k] != 0 && s[k] == want[k]) k++;
  if (s[k] == want[k]) return 0;
  if (wrong++ < 5) {
    put(name);
    put_number((unsigned)i, 10, 1);
    put(" reads \"");
    for (k = 0; s[k] != 0 && k < 60; k++) line[used++] = s[k];
    put("\"\n");
    flush();
  }
  return 1;
}
int check(const char *s, int i) {
  used = 0;
  put("literal ");
  put_number((unsigned)i, 10, 4);
  put(" of the big table, ");
  put(words[i % 7]);
  put(" ");
  put(words[i * 3 % 7]);
  put(" and more");
  return compare(s, "literal ", i);
}
int check_copy(const char *s, int i) {
  used = 0;
  put("copied literal ");
  put_number((unsigned)i, 10, 4);
  return compare(s, "copied literal ", i);
}
int report(void) {
  put_number((unsigned)checked, 10, 1);
  put(" checked, ");
  put_number((unsigned)wrong, 10, 1);
  put(" wrong, sum ");
  put_number(sum, 16, 8);
  put("\n");
  flush();
  return wrong != 0;
}
)";

const char *const literal_main_c =
    "int all_shared(void), all_own(void), report(void);\n"
    "int main(void) { all_shared(); all_own(); return report(); }\n";

// What the merged-string program prints when every reference reaches its
// own string.
std::string literal_report() {
  std::uint32_t sum = 0;
  int checked = 0;
  auto add = [&](const std::string &text) {
    for (unsigned char ch : text) sum = sum * 31 + ch;
    checked++;
  };
  for (int step : {3, 1}) {
    for (int i = 0; i < literals; i += step) add(literal(i));
    for (int i = 0; i < copies; i += step) add(copied(i));
  }
  char b[80];
  std::snprintf(b, sizeof b, "%d checked, 0 wrong, sum %08x\n", checked, sum);
  return b;
}

// The merged-string program's objects in one build: mips-as's from clang's
// assembly (ours) and clang's own (theirs), main, check, shared, own.
struct LiteralObjects {
  std::vector<std::string> ours, theirs;
};

LiteralObjects literal_objects(const ScratchDir &dir, const Libc &c, bool pic) {
  const std::vector<std::string> cflags = {"--target=" + c.triple(), "-march=mips32", "-mabi=32", "-O2",
                                           "-ffreestanding", pic ? "-fPIC" : "-fno-pic"};
  std::vector<std::string> asflags = {"-march=mips32", "-32", c.endian};
  if (pic) asflags.push_back("-KPIC");
  LiteralObjects o;
  const std::pair<const char *, std::string> sources[] = {{"main", literal_main_c},
                                                          {"check", literal_check_c},
                                                          {"shared", literal_calls("all_shared", 3)},
                                                          {"own", literal_calls("all_own", 1)}};
  for (const auto &[name, text] : sources) {
    const std::string stem = std::string(name) + (pic ? "-pic" : "-fixed");
    ScratchDir work;
    mips_test::Assembled a =
        mips_test::assemble(dir, mips_test::for_the_assembler(mips_test::clang_asm(work, text, cflags)), asflags, stem);
    EXPECT_EQ(a.result.status, 0) << a.result.err;
    EXPECT_EQ(a.result.err, "");
    o.ours.push_back(a.object);
    std::vector<std::string> cc = cflags;
    cc.insert(cc.end(),
              {"-fno-asynchronous-unwind-tables", "-c", work.file("in.c"), "-o", dir.file(stem + "-clang.o")});
    std::string why;
    EXPECT_TRUE(tool_run("clang", cc, &why)) << why;
    o.theirs.push_back(cc.back());
  }
  return o;
}

// Strings past the first 64 KiB of their input section are reached through
// a high and a low half of their offset there, and short strings past its
// first 32 KiB through one high half and several low halves; an earlier
// input holding every third of them moves the rest unevenly in the merged
// output.  Each reference reaches its own string in a program linked at
// once, through a relocatable link, from a shared library, and without
// PIC, from mips-as's objects (against the section's symbol) and from
// clang's (against a symbol of each string), as in lld's links.
TEST_P(MipsLibc, MergedStringsPast64KiBEachReachTheirOwn) {
  ScratchDir dir;
  const Libc &c = GetParam();
  const std::string expected = literal_report();
  auto expect_prints = [&](const std::string &program, const std::string &libdir, const std::string &what) {
    RunResult run = run_program(c, program, libdir);
    EXPECT_EQ(run.status, 0) << what << ": " << run.err;
    EXPECT_EQ(run.out, expected) << what;
  };
  auto expect_links = [&](const RunResult &r) {
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_EQ(r.err, "");
  };
  const LiteralObjects pic = literal_objects(dir, c, true);
  const LiteralObjects fixed = literal_objects(dir, c, false);
  std::string why;
  std::vector<std::string> cc = {"--target=" + c.triple(), "-march=mips32", "-mabi=32", "-fno-pic", "-c",
                                 "-o",  dir.file("crt0.o"), dir.write("crt0.S", crt0_s)};
  ASSERT_TRUE(tool_run("clang", cc, &why)) << why;
  ASSERT_FALSE(HasFailure());

  struct Route {
    const char *name;
    const std::vector<std::string> &pic, &fixed;
  };
  for (const Route &route : {Route{"ours", pic.ours, fixed.ours}, Route{"clangs", pic.theirs, fixed.theirs}}) {
    const std::string n = route.name;
    const std::vector<std::string> &o = route.pic;
    expect_links(kelm_program(c, dir.file(n), o));
    expect_prints(dir.file(n), "", n + ": program");

    const std::string partial = dir.file(n + "-partial.o");
    expect_links(kelm({c.endian, "-r", "-o", partial, o[2], o[3]}));
    expect_links(kelm_program(c, dir.file(n + "-partial"), {o[0], o[1], partial}));
    expect_prints(dir.file(n + "-partial"), "", n + ": program of a relocatable link");

    ASSERT_EQ(tesk_testing::run("/bin/mkdir", {dir.file(n + "-lib")}).status, 0);
    const std::string lib = dir.file(n + "-lib/libliterals.so");
    expect_links(kelm({c.endian, "-shared", "-soname", "libliterals.so", "-o", lib, o[1], o[2], o[3]}));
    expect_links(kelm_program(c, dir.file(n + "-dynamic"), {o[0], lib}));
    expect_prints(dir.file(n + "-dynamic"), dir.file(n + "-lib"), n + ": program of a shared library");

    // Without PIC the program has its own start and no C library.
    std::vector<std::string> args = {c.endian, "-e", "__start", "-o", dir.file(n + "-static"), dir.file("crt0.o")};
    args.insert(args.end(), route.fixed.begin(), route.fixed.end());
    expect_links(kelm(args));
    expect_prints(dir.file(n + "-static"), "", n + ": static program");
  }

  lld_program(c, dir.file("lld"), pic.theirs);
  expect_prints(dir.file("lld"), "", "lld's program");
  ASSERT_EQ(tesk_testing::run("/bin/mkdir", {dir.file("lld-lib")}).status, 0);
  const std::string lld_lib = dir.file("lld-lib/libliterals.so");
  ASSERT_TRUE(tool_run("ld.lld", {"-shared", "-soname", "libliterals.so", "-o", lld_lib, pic.theirs[1], pic.theirs[2],
                                  pic.theirs[3]},
                       &why))
      << why;
  lld_program(c, dir.file("lld-dynamic"), {pic.theirs[0], lld_lib});
  expect_prints(dir.file("lld-dynamic"), dir.file("lld-lib"), "lld's program of a shared library");
  std::vector<std::string> args = {"-static", "-e", "__start", "-o", dir.file("lld-static"), dir.file("crt0.o")};
  args.insert(args.end(), fixed.theirs.begin(), fixed.theirs.end());
  ASSERT_TRUE(tool_run("ld.lld", args, &why)) << why;
  expect_prints(dir.file("lld-static"), "", "lld's static program");
}

// A string section of 20-byte fillers with, just below the point 32 KiB in
// where the high half of an offset grows, "a" and, just past it, "b", then
// more fillers and, past 64 KiB, "s"; the earlier object holds every other
// filler, so the merge moves the strings after the first unevenly.
std::string filler(int i) {
  char b[24];
  std::snprintf(b, sizeof b, "filler string %05d", i);
  return b;
}
const char *const pair_a = "string a below 32K.", *const pair_b = "string b above 32K.";

std::string merged_strings_s(bool earlier) {
  std::string s = "\t.section .rodata.str1.1,\"aMS\",@progbits,1\n";
  for (int i = 0; i < 5000; i++) {
    if (!earlier && i == 1638) s += "a:\t.asciz \"" + std::string(pair_a) + "\"\nb:\t.asciz \"" + pair_b + "\"\n";
    if (!earlier || i % 2 == 0) s += "\t.asciz \"" + filler(i) + "\"\n";
  }
  if (!earlier) s += "s:\t.asciz \"0jj\"\n";
  return s;
}

// main with CODE, which leaves addresses in $16 to $19, and then writes
// the bytes at each register of WRITES (register, length) in turn.
std::string string_reader_s(const std::string &code, const std::vector<std::pair<int, int>> &writes) {
  std::string s = "\t.abicalls\n\t.option pic2\n" + merged_strings_s(false) +
                  "\t.text\n\t.globl main\n\t.ent main\n\t.type main,@function\nmain:\n"
                  "\t.set noreorder\n\t.cpload $25\n\t.set reorder\n\taddiu $sp,$sp,-16\n";
  for (int r = 0; r < 4; r++) s += "\tsw $" + std::to_string(16 + r) + "," + std::to_string(4 * r) + "($sp)\n";
  s += code;
  for (const auto &[reg, length] : writes)
    s += "\tmove $5,$" + std::to_string(reg) + "\n\tli $6," + std::to_string(length) +
         "\n\tli $4,1\n\tli $2,4004\n\tsyscall\n";
  for (int r = 0; r < 4; r++) s += "\tlw $" + std::to_string(16 + r) + "," + std::to_string(4 * r) + "($sp)\n";
  return s + "\taddiu $sp,$sp,16\n\tmove $2,$0\n\tjr $31\n\t.end main\n";
}

// Hand-written references into merged strings, assembled by mips-as and by
// llvm-mc: a %got/%lo pair and a "la" of the same string plus one; %got
// of a label plus one; two low halves against the section's symbol after
// one high half; and two strings on either side of the point where the
// high half grows, the first one's second low half coming after the
// second one's pair, as clang schedules inline copies.  Each program,
// linked by mips-kelm at once and after a relocatable link from either
// assembler's objects, and by lld from llvm-mc's, prints the strings it
// reaches.
TEST_P(MipsLibc, HandWrittenReferencesReachTheirMergedStrings) {
  const Libc &c = GetParam();
  const std::string sym = ".rodata.str1.1+" + std::to_string(32800 + 3362 * 20);
  const std::string pair = std::string(pair_a) + pair_b + pair_a;
  const struct {
    const char *name;
    std::string code;
    std::vector<std::pair<int, int>> writes;
    std::string expected;
    bool lld;  // lld links llvm-mc's object (a lone LO16 against a merged section's symbol it refuses)
  } cases[] = {
      {"pair-and-la", "\tlw $16,%got(s)($gp)\n\taddiu $16,$16,%lo(s)\n\tla $17,s+1\n", {{16, 3}, {17, 2}}, "0jjjj",
       true},
      {"got-plus-one", "\tlw $16,%got(s+1)($gp)\n\taddiu $16,$16,%lo(s+1)\n", {{16, 2}}, "jj", true},
      {"section-symbol",
       "\tlw $18,%got(" + sym + ")($gp)\n\taddiu $16,$18,%lo(" + sym + ")\n\taddiu $17,$18,%lo(" + sym + "+1)\n",
       {{16, 3}, {17, 2}}, "0jjjj", false},
      {"interleaved-pairs",
       "\tlw $18,%got(a)($gp)\n\taddiu $16,$18,%lo(a)\n\tlw $19,%got(b)($gp)\n\taddiu $17,$19,%lo(b)\n"
       "\taddiu $18,$18,%lo(a)\n",
       {{16, 19}, {17, 19}, {18, 19}}, pair, true},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    ScratchDir dir;
    const std::vector<std::string> asflags = {"-march=mips32", "-32", c.endian, "-KPIC"};
    const std::string text = string_reader_s(k.code, k.writes);
    const std::string earlier_s = "\t.abicalls\n" + merged_strings_s(true);
    mips_test::Assembled ours = mips_test::assemble(dir, text, asflags, "ours");
    mips_test::Assembled earlier = mips_test::assemble(dir, earlier_s, asflags, "earlier");
    mips_test::Assembled llvm = mips_test::assemble_llvm(dir, text, c.arch, "mips32", "llvm");
    mips_test::Assembled llvm_earlier = mips_test::assemble_llvm(dir, earlier_s, c.arch, "mips32", "llvm-earlier");
    ASSERT_EQ(ours.result.status, 0) << ours.result.err;
    EXPECT_EQ(ours.result.err, "");
    ASSERT_EQ(earlier.result.status, 0) << earlier.result.err;
    ASSERT_EQ(llvm.result.status, 0) << llvm.result.err;
    ASSERT_EQ(llvm_earlier.result.status, 0) << llvm_earlier.result.err;

    using Objects = std::pair<std::string, std::vector<std::string>>;
    for (const auto &[route, objects] :
         {Objects{"ours", {earlier.object, ours.object}}, Objects{"llvm", {llvm_earlier.object, llvm.object}}}) {
      SCOPED_TRACE(route);
      RunResult r = kelm_program(c, dir.file(route), objects);
      ASSERT_EQ(r.status, 0) << r.err;
      RunResult run = run_program(c, dir.file(route));
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, k.expected);
      const std::string partial = dir.file(route + "-partial.o");
      r = kelm({c.endian, "-r", "-o", partial, objects[0], objects[1]});
      ASSERT_EQ(r.status, 0) << r.err;
      r = kelm_program(c, dir.file(route + "-partial"), {partial});
      ASSERT_EQ(r.status, 0) << r.err;
      run = run_program(c, dir.file(route + "-partial"));
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, k.expected) << "after a relocatable link";
    }
    if (k.lld) {
      lld_program(c, dir.file("lld"), {llvm_earlier.object, llvm.object});
      RunResult run = run_program(c, dir.file("lld"));
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.out, k.expected) << "lld's program";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Endians, MipsLibc, ::testing::ValuesIn(libcs),
                         [](const auto &p) { return std::string(p.param.emulator).substr(5); });

// Two objects with 9,000 GOT references each: more than one gp reaches.
std::string many_got_references(int part) {
  const std::string p = std::to_string(part);
  std::string src;
  for (int i = 0; i < 9000; i++) src += "extern int v" + p + "_" + std::to_string(i) + ";\n";
  src += "int sum" + p + "(void) {\n  int s = 0;\n";
  for (int i = 0; i < 9000; i++) src += "  s += v" + p + "_" + std::to_string(i) + ";\n";
  src += "  return s;\n}\n";
  for (int i = 0; i < 9000; i++) src += "int v" + p + "_" + std::to_string(i) + " = " + std::to_string(i % 7) + ";\n";
  return src;
}

const char *const big_main_c = R"(
#include <stdio.h>
int sum0(void); int sum1(void);
extern int v1_8999, v0_5;
int main(void) { printf("%d %d %d %d\n", sum0(), sum1(), v1_8999, v0_5); return 0; }
)";

// A shared object and a program whose GOTs pass 64 KiB are split into a
// primary GOT and secondary ones, each input reaching its own from its gp;
// with -mxgot code the secondary GOTs' global entries hold the symbols'
// addresses.  The programs run and print what lld's do.
class MipsLibcBigGot : public ::testing::TestWithParam<bool> {};

TEST_P(MipsLibcBigGot, LinksAndRuns) {
  ScratchDir dir;
  const Libc &c = libcs[0];
  std::vector<std::string> pic = {"-O1", "-fPIC"};
  if (GetParam()) pic.push_back("-mxgot");
  const std::vector<std::string> big = {compile_c(dir, c, "big0.c", many_got_references(0), pic),
                                        compile_c(dir, c, "big1.c", many_got_references(1), pic)};
  const std::string main = compile_c(dir, c, "main.c", big_main_c);
  const std::string expected = "26995 26995 4 5\n";

  const std::string so = dir.file("libbig.so");
  std::vector<std::string> args = {"-EL", "-shared", "-soname", "libbig.so", "-o", so};
  args.insert(args.end(), big.begin(), big.end());
  RunResult r = kelm(args);
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
  EXPECT_EQ(r.err, "");
  const std::string prog = dir.file("prog");
  r = kelm_program(c, prog, {main, so});
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
  RunResult run = run_program(c, prog, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expected);

  std::vector<std::string> in = {main};
  in.insert(in.end(), big.begin(), big.end());
  const std::string ours = dir.file("ours"), theirs = dir.file("theirs");
  r = kelm_program(c, ours, in);
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
  EXPECT_EQ(r.err, "");
  lld_program(c, theirs, in);
  RunResult mine = run_program(c, ours), lld = run_program(c, theirs);
  EXPECT_EQ(mine.status, 0) << mine.err;
  EXPECT_EQ(mine.out, expected);
  EXPECT_EQ(lld.out, mine.out);
}

INSTANTIATE_TEST_SUITE_P(Code, MipsLibcBigGot, ::testing::Bool(),
                         [](const auto &p) { return std::string(p.param ? "Xgot" : "Got16"); });

// 40,000 functions and 20 counters; one object holds a table of pointers
// to all the functions and reads the counters through the GOT.
std::string table_functions_s() {
  std::string s = " .abicalls\n .option pic2\n .set noreorder\n .data\n";
  for (int k = 0; k < 20; k++) s += " .globl counter" + std::to_string(k) + "\ncounter" + std::to_string(k) + ": .word " +
                                    std::to_string(k) + "\n";
  s += " .text\n";
  for (int i = 0; i < 40000; i++) {
    const std::string f = "f_" + std::to_string(i);
    s += " .globl " + f + "\n .type " + f + ",@function\n" + f + ":\n jr $31\n addiu $2, $4, " + std::to_string(i % 5) +
         "\n";
  }
  return s;
}

std::string table_c() {
  std::string s;
  for (int i = 0; i < 40000; i++) s += "int f_" + std::to_string(i) + "(int);\n";
  for (int k = 0; k < 20; k++) s += "extern int counter" + std::to_string(k) + ";\n";
  s += "int (*const table[])(int) = {\n";
  for (int i = 0; i < 40000; i++) s += "  f_" + std::to_string(i) + ",\n";
  s += "};\nint call_all(void) {\n  int s = 0";
  for (int k = 0; k < 20; k++) s += " + counter" + std::to_string(k);
  s += ";\n  for (unsigned i = 0; i < sizeof table / sizeof table[0]; i++) s += table[i](1);\n  return s;\n}\n";
  return s;
}

// Data words against more symbols than one GOT holds: in a shared object
// each needs a GOT entry for its dynamic relocation, but those entries lie
// past what gp must reach, so the table's object still reaches its
// counters; a program's own functions need no dynamic relocation and stay
// out of its dynamic tables, as with lld.
TEST(MipsLibcTables, FunctionTablesPastOneGot) {
  ScratchDir dir;
  const Libc &c = libcs[0];
  const std::string fns = dir.file("fns.o");
  std::string why;
  ASSERT_TRUE(tool_run("clang", {"--target=mipsel-linux", "-march=mips32", "-c", "-o", fns,
                                 dir.write("fns.s", table_functions_s())},
                       &why))
      << why;
  const std::string table = compile_c(dir, c, "table.c", table_c(), {"-O1", "-fPIC"});
  const std::string main = compile_c(dir, c, "main.c",
                                     "#include <stdio.h>\nint call_all(void);\n"
                                     "int main(void) { printf(\"%d\\n\", call_all()); return 0; }\n");
  const std::string expected = "120190\n";

  const std::string so = dir.file("libtable.so"), prog = dir.file("prog");
  RunResult r = kelm({"-EL", "-shared", "-soname", "libtable.so", "-o", so, fns, table});
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
  EXPECT_EQ(r.err, "");
  r = kelm_program(c, prog, {main, so});
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
  RunResult run = run_program(c, prog, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, expected);

  const std::string ours = dir.file("ours"), theirs = dir.file("theirs");
  r = kelm_program(c, ours, {main, table, fns});
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 2000);
  EXPECT_EQ(r.err, "");
  lld_program(c, theirs, {main, table, fns});
  RunResult mine = run_program(c, ours);
  EXPECT_EQ(mine.out, expected) << mine.err;
  EXPECT_EQ(run_program(c, theirs).out, expected);
  ReadObj ro = readobj(ours);
  ASSERT_TRUE(ro.ok);
  std::size_t dynamic = 0;
  for (const RoSymbol &s : ro.dynsyms)
    if (s.name.rfind("f_", 0) == 0) dynamic++;
  EXPECT_EQ(dynamic, 0u);
}

}  // namespace
