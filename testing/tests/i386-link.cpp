// The i386 back ends linked by the test-only linker: i386 COFF objects made
// by llvm-mc linked into COFF, final and relocatable, and read back by
// llvm-readobj; clang i386-elf objects linked into a static program that
// runs, a shared object and a dynamically linked program whose dynamic
// sections agree with lld's, and TLS accesses rewritten as lld rewrites them.
#include "testing/run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

// The linker is built with the linker core; a tree without it has no
// linker to test.
#ifdef I386_KELM
namespace {

using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

class I386Link : public ::testing::Test {
 protected:
  // Runs a tool in the test's directory; its standard output, or a failure.
  std::string tool(const std::string &program, const std::vector<std::string> &args) {
    tesk_testing::RunOptions o;
    o.cwd = dir.path();
    RunResult r = tesk_testing::run(program, args, o);
    EXPECT_EQ(r.status, 0) << program << "\n" << r.out << r.err;
    return r.out + r.err;
  }
  void assemble(const std::string &name, const std::string &source) {
    dir.write(name + ".s", source);
    tool("/usr/bin/llvm-mc", {"-filetype=obj", "-triple=i386-pc-win32", name + ".s", "-o", name + ".o"});
  }
  RunResult link(const std::vector<std::string> &args) {
    tesk_testing::RunOptions o;
    o.cwd = dir.path();
    return tesk_testing::run(I386_KELM, args, o);
  }
  std::string section_bytes(const std::string &file, const std::string &section) {
    std::string out = tool("/usr/bin/llvm-readobj", {"-x", section, file});
    return out.substr(out.find("Hex dump"));
  }
  ScratchDir dir;
};

const char *const first_source = R"(
  .text
  .globl _start
  .def _start; .scl 2; .type 32; .endef
_start:
  call _f
  movl $_x, %eax
  movl _y, %eax
  ret
  .data
_y: .long 5
  .long _start
)";

const char *const second_source = R"(
  .text
  .globl _f
_f: ret
  .data
  .globl _x
_x: .long 7
  .long _f
  .globl _longer_name_here
_longer_name_here: .long 0x11223344
)";

const char *const script = R"(
ENTRY(_start)
SECTIONS
{
  .text 0x1000 : { *(.text) }
  .data 0x2000 : { *(.data) }
  .bss 0x3000 : { *(.bss) *(COMMON) }
}
)";

TEST_F(I386Link, CoffObjectsToCoff) {
  assemble("a", first_source);
  assemble("b", second_source);
  dir.write("link.ld", script);
  RunResult r = link({"--oformat", "coff-i386", "-T", "link.ld", "a.o", "b.o", "-o", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  const std::string symbols = tool("/usr/bin/llvm-readobj", {"--symbols", "out"});
  EXPECT_EQ(symbols.find("warning"), std::string::npos) << symbols;
  for (const char *expected : {"Name: _start\n    Value: 4096\n    Section: .text (1)",
                               "Name: _f\n    Value: 4112\n    Section: .text (1)",
                               "Name: _x\n    Value: 8200\n    Section: .data (2)",
                               "Name: _longer_name_here\n    Value: 8208\n    Section: .data (2)",
                               "Name: _y\n    Value: 8192\n    Section: .data (2)\n    BaseType: Null (0x0)\n"
                               "    ComplexType: Null (0x0)\n    StorageClass: Static (0x3)"})
    EXPECT_NE(symbols.find(expected), std::string::npos) << expected << "\n" << symbols;
  // call _f holds the distance of _f from the section's start; the moves
  // hold the addresses of _x and _y.
  EXPECT_EQ(section_bytes("out", ".text"),
            "Hex dump of section '.text':\n"
            "0x00001000 e8100000 00b80820 0000a100 200000c3 ....... .... ...\n"
            "0x00001010 c3000000                            ....\n");
  EXPECT_EQ(section_bytes("out", ".data"),
            "Hex dump of section '.data':\n"
            "0x00002000 05000000 00100000 07000000 10100000 ................\n"
            "0x00002010 44332211                            D3\".\n");
  const std::string headers = tool("/usr/bin/llvm-readobj", {"-r", "out"});
  EXPECT_NE(headers.find("Relocations [\n]"), std::string::npos) << headers;
}

TEST_F(I386Link, RelocatableCoff) {
  assemble("a", first_source);
  assemble("b", second_source);
  // A relocatable output's sections start at 0.
  dir.write("part.ld", "SECTIONS { .text 0 : { *(.text) } .data 0 : { *(.data) } .bss 0 : { *(.bss) } }\n");
  RunResult r = link({"--oformat", "coff-i386", "-r", "-T", "part.ld", "a.o", "b.o", "-o", "part.o"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string relocs = tool("/usr/bin/llvm-readobj", {"-r", "part.o"});
  EXPECT_EQ(relocs.find("warning"), std::string::npos) << relocs;
  const std::string body = relocs.substr(relocs.find("Relocations ["));
  for (const char *expected : {"0x1 IMAGE_REL_I386_REL32 _f", "0x6 IMAGE_REL_I386_DIR32 _x",
                               "0xB IMAGE_REL_I386_DIR32 _y", "0x4 IMAGE_REL_I386_DIR32 _start",
                               "0xC IMAGE_REL_I386_DIR32 _f"})
    EXPECT_NE(body.find(expected), std::string::npos) << expected << "\n" << body;

  // The relocatable output linked on its own gives the direct link's bytes.
  dir.write("link.ld", script);
  ASSERT_EQ(link({"--oformat", "coff-i386", "-T", "link.ld", "part.o", "-o", "twice"}).status, 0);
  ASSERT_EQ(link({"--oformat", "coff-i386", "-T", "link.ld", "a.o", "b.o", "-o", "once"}).status, 0);
  EXPECT_EQ(section_bytes("twice", ".text"), section_bytes("once", ".text"));
  EXPECT_EQ(section_bytes("twice", ".data"), section_bytes("once", ".data"));
}

TEST_F(I386Link, UndefinedSymbolInACoffLink) {
  assemble("a", first_source);
  dir.write("link.ld", script);
  RunResult r = link({"--oformat", "coff-i386", "-T", "link.ld", "a.o", "-o", "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("undefined reference to `_f'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("undefined reference to `_x'"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------------------
// i386 ELF.

class I386Elf : public I386Link {
 protected:
  // NAME.o from C SOURCE; the relocation forms the back end knows (no
  // R_386_GOT32X), no unwind tables.
  void compile(const std::string &name, const std::string &source, const std::string &model) {
    dir.write(name + ".c", source);
    tool("/usr/bin/clang", {"--target=i386-elf", "-O1", model, "-fno-asynchronous-unwind-tables",
                            "-Wa,-mrelax-relocations=no", "-c", name + ".c", "-o", name + ".o"});
  }
  RunResult lld(const std::vector<std::string> &args) {
    std::vector<std::string> all = {"-m", "elf_i386"};
    all.insert(all.end(), args.begin(), args.end());
    tesk_testing::RunOptions o;
    o.cwd = dir.path();
    return tesk_testing::run("/usr/bin/ld.lld", all, o);
  }
  // The dynamic relocations llvm-readobj lists, as "type symbol" lines,
  // sorted: the two linkers order them differently.
  std::vector<std::string> dyn_relocs(const std::string &file) {
    std::istringstream in(tool("/usr/bin/llvm-readobj", {"--dyn-relocations", file}));
    std::vector<std::string> out;
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
      if (line.find("Dynamic Relocations {") != std::string::npos) inside = true;
      else if (inside && line.find('}') != std::string::npos) inside = false;
      else if (inside) {
        std::istringstream f(line);
        std::string offset, type, symbol;
        f >> offset >> type >> symbol;
        out.push_back(type + " " + symbol);
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string readobj(const std::string &file, const std::vector<std::string> &options) {
    std::vector<std::string> args = options;
    args.push_back(file);
    return tool("/usr/bin/llvm-readobj", args);
  }
};

const char *const hello_source = R"(
static const char msg[] = "hello from i386\n";
int counter = 3;
static int twice(int x) { return 2 * x; }
void _start(void) {
  int n = twice(counter) + 2;
  long r;
  __asm__ volatile("int $0x80" : "=a"(r) : "a"(4), "b"(1), "c"(msg), "d"(sizeof msg - 1) : "memory");
  __asm__ volatile("int $0x80" : : "a"(1), "b"(n));
  for (;;) {}
}
)";

TEST_F(I386Elf, StaticProgramRuns) {
  compile("hello", hello_source, "-fno-pic");
  RunResult r = link({"hello.o", "-o", "hello"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readobj("hello", {"-S"}).find("warning"), std::string::npos);
  // A machine that cannot run i386 programs cannot run lld's either.
  ASSERT_EQ(lld({"-static", "hello.o", "-o", "hello-lld"}).status, 0);
  tesk_testing::RunOptions o;
  o.cwd = dir.path();
  RunResult reference = tesk_testing::run(dir.file("hello-lld"), {}, o);
  if (reference.status != 8) GTEST_SKIP() << "this machine does not run i386 programs";
  RunResult ours = tesk_testing::run(dir.file("hello"), {}, o);
  EXPECT_EQ(ours.status, 8);
  EXPECT_EQ(ours.out, "hello from i386\n");
}

const char *const library_source = R"(
int shared_var = 5;
int other_var = 9;
static int local_counter;
int get(void) { return shared_var + local_counter; }
int *where(void) { return &other_var; }
int call_get(void) { return get() + 1; }
static int *table[] = {&local_counter, &other_var};
int **entries(void) { return table; }
)";

const char *const program_source = R"(
extern int shared_var;
int get(void);
int *where(void);
int result;
void _start(void) { result = get() + shared_var + *where(); for (;;) {} }
)";

TEST_F(I386Elf, SharedObjectAndDynamicProgram) {
  compile("lib", library_source, "-fPIC");
  compile("main", program_source, "-fno-pic");
  RunResult r = link({"-shared", "lib.o", "-o", "libx.so"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = link({"main.o", "libx.so", "-o", "prog"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(lld({"-shared", "lib.o", "-o", "libx-lld.so"}).status, 0);
  ASSERT_EQ(lld({"main.o", "libx.so", "-o", "prog-lld", "--dynamic-linker", "/usr/lib/libc.so.1"}).status, 0);

  for (const char *file : {"libx.so", "prog"}) {
    const std::string all = readobj(file, {"-S", "--dyn-relocations", "--dynamic-table", "--dyn-syms"});
    EXPECT_EQ(all.find("warning"), std::string::npos) << file << "\n" << all;
  }
  // The same dynamic relocations as lld makes: GOT slots of the shared
  // object's globals, its local pointers relative; the program's copy of
  // the library's variable and one PLT slot per function.
  EXPECT_EQ(dyn_relocs("libx.so"), dyn_relocs("libx-lld.so"));
  EXPECT_EQ(dyn_relocs("prog"), dyn_relocs("prog-lld"));
  EXPECT_EQ(dyn_relocs("prog"),
            (std::vector<std::string>{"R_386_COPY shared_var", "R_386_JUMP_SLOT get", "R_386_JUMP_SLOT where"}));

  const std::string dyn = readobj("prog", {"--dynamic-table"});
  for (const char *tag : {"NEEDED   Shared library: [libx.so]", "PLTGOT", "JMPREL", "PLTRELSZ 16 (bytes)",
                          "PLTREL   REL", "DEBUG"})
    EXPECT_NE(dyn.find(tag), std::string::npos) << tag << "\n" << dyn;
  // "/usr/lib/libc.so.1".
  const std::string interp = readobj("prog", {"-x", ".interp"});
  EXPECT_NE(interp.find("2f757372 2f6c6962 2f6c6962 632e736f /usr/lib/libc.so"), std::string::npos) << interp;
  EXPECT_NE(interp.find("2e3100 "), std::string::npos) << interp;

  // PLT entry 1 jumps through its GOT word, pushes its relocation's offset
  // and jumps back to entry 0; the word starts at the entry's push.
  unsigned long plt = 0, got_plt = 0, dynamic = 0;
  std::istringstream sections(readobj("prog", {"-S"}));
  std::string line, name;
  while (std::getline(sections, line)) {
    if (line.find("Name: ") != std::string::npos) name = line.substr(line.find("Name: ") + 6);
    if (line.find("Address: ") != std::string::npos) {
      const unsigned long a = std::stoul(line.substr(line.find("0x")), nullptr, 16);
      if (name.rfind(".plt ", 0) == 0) plt = a;
      if (name.rfind(".got.plt ", 0) == 0) got_plt = a;
      if (name.rfind(".dynamic ", 0) == 0) dynamic = a;
    }
  }
  ASSERT_NE(plt, 0u);
  ASSERT_NE(got_plt, 0u);
  const std::string plt_dump = readobj("prog", {"-x", ".plt"});
  auto hex32 = [](unsigned long v) {
    char b[16];
    std::snprintf(b, sizeof b, "%02x%02x%02x%02x", static_cast<unsigned>(v & 0xff), static_cast<unsigned>(v >> 8 & 0xff),
                  static_cast<unsigned>(v >> 16 & 0xff), static_cast<unsigned>(v >> 24 & 0xff));
    return std::string(b);
  };
  // Entry 0: pushl GOT+4, jmp *GOT+8.
  EXPECT_NE(plt_dump.find("ff35" + hex32(got_plt + 4).substr(0, 4)), std::string::npos) << plt_dump;
  const std::string got_dump = readobj("prog", {"-x", ".got.plt"});
  EXPECT_NE(got_dump.find(hex32(dynamic) + " 00000000 00000000 " + hex32(plt + 16 + 6)), std::string::npos)
      << got_dump;
}

const char *const tls_source = R"(
__thread int t = 5;
static __thread int u = 7;
extern __thread int e;
int get_t(void) { return t; }
int get_u(void) { return u; }
int get_e(void) { return e; }
void _start(void) { for (;;) {} }
)";

// TLS accesses of a static program become local-exec accesses, byte for
// byte as lld rewrites them, for code compiled with and without -fPIC.
TEST_F(I386Elf, ThreadLocalAccessesRewritten) {
  dir.write("tls2.c", "__thread int e = 11;\n");
  for (const char *model : {"-fno-pic", "-fPIC"}) {
    SCOPED_TRACE(model);
    compile("tls", tls_source, model);
    tool("/usr/bin/clang", {"--target=i386-elf", "-O1", model, "-fno-asynchronous-unwind-tables",
                            "-Wa,-mrelax-relocations=no", "-c", "tls2.c", "-o", "tls2.o"});
    RunResult r = link({"tls.o", "tls2.o", "-o", "ours"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(lld({"-static", "tls.o", "tls2.o", "-o", "theirs"}).status, 0);
    // The code bytes: the GOT's address (in the PIC code's GOTPC fields)
    // differs between the two layouts and is left out.
    auto code = [&](const std::string &file) {
      std::string out;
      std::istringstream in(readobj(file, {"-x", ".text"}));
      std::string l;
      while (std::getline(in, l)) {
        if (l.rfind("0x", 0) != 0) continue;
        std::istringstream f(l);
        std::string addr, w;
        for (int i = 0; i < 4 && f >> w; i++)
          if (w.find_first_not_of("0123456789abcdef") == std::string::npos) out += w;
      }
      return out;
    };
    std::string mine = code("ours"), lld_code = code("theirs");
    std::istringstream rel(readobj("tls.o", {"-r"}));
    std::string l;
    while (std::getline(rel, l)) {
      if (l.find("R_386_GOTPC") == std::string::npos) continue;
      const std::size_t at = std::stoul(l.substr(l.find("0x")), nullptr, 16);
      for (std::string *s : {&mine, &lld_code})
        if (s->size() >= 2 * (at + 4)) s->replace(2 * at, 8, "xxxxxxxx");
    }
    // Padding after the last function differs too.
    for (std::string *c : {&mine, &lld_code})
      while (c->size() >= 2 && (c->compare(c->size() - 2, 2, "00") == 0 || c->compare(c->size() - 2, 2, "cc") == 0))
        c->resize(c->size() - 2);
    EXPECT_EQ(mine, lld_code);
    EXPECT_NE(mine.find("65a100000000"), std::string::npos) << "movl %gs:0,%eax";
  }
}

TEST_F(I386Elf, TypesBeyondTheTableAreRefused) {
  // clang's default R_386_GOT32X is not one of the back end's types.
  dir.write("x.c", "extern int v; int f(void) { return v; }\n");
  tool("/usr/bin/clang", {"--target=i386-elf", "-O1", "-fPIC", "-c", "x.c", "-o", "x.o"});
  RunResult r = link({"-shared", "x.o", "-o", "x.so"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("x.o: invalid relocation type 43"), std::string::npos) << r.err;
}

}  // namespace
#endif
