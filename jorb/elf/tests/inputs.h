// Real inputs no test here wrote byte by byte: objects compiled at test
// time for the targets the tools serve, and host executables and shared
// objects linked with lld, made once per test program in one directory.
#pragma once

#include "jorb/elf/tests/support.h"

#include <string>
#include <vector>

namespace elf_test {

inline std::string trim_line(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

struct Input {
  std::string label;
  std::string path;
  const char *vector;      // the generic vector that must take it
  bool mips64_little;      // its relocation info words are not ELF64 standard ones
};

inline const char *c_source = R"(
int g = 3;
int cm;
static int s;
extern int e;
__attribute__((weak)) int w = 1;
static const char msg[] = "hello";
const char *pm = msg;
__attribute__((section(".mysec"))) int in_mysec = 5;
static int helper(int x) { return x * 2; }
int f(int x) { return helper(x) + g + s + e + cm + w + pm[0] + in_mysec; }
__attribute__((weak)) void weak_fn(void) {}
extern void undefined_fn(void);
void call(void) { undefined_fn(); weak_fn(); }
__attribute__((visibility("hidden"))) int hidden_var = 9;
)";

// Templates and inline functions give COMDAT groups.
inline const char *cxx_source = R"(
template <class T> T twice(T x) { return x + x; }
inline int inl(int y) { return y * 7; }
int use(int a) { return twice(a) + inl(a) + static_cast<int>(twice<long>(a)); }
)";

// A freestanding program: it writes a line and exits with status 42.
inline const char *start_source = R"(
static const char text[] = "copied program runs\n";
static char buffer[64];
int counter = 40;
static long sys3(long n, long a, long b, long c) {
  long r;
  __asm__ volatile("syscall" : "=a"(r) : "a"(n), "D"(a), "S"(b), "d"(c) : "rcx", "r11", "memory");
  return r;
}
void _start(void) {
  for (unsigned i = 0; i < sizeof text; i++) buffer[i] = text[i];
  sys3(1, 1, (long)buffer, sizeof text - 1);
  counter += 2;
  sys3(60, counter, 0, 0);
  for (;;) {}
}
)";

// A program that calls into the C library dynamically.
inline const char *dynamic_source = R"(
extern int puts(const char *);
extern void exit(int);
void _start(void) { puts("dynamic"); exit(0); }
)";

inline const char *library_source = R"(
int api_one(int x) { return x + 1; }
int api_two(int x) { return x * 2; }
int api_old(int x) { return x; }
)";

inline const char *version_script = R"(
V1 { global: api_one; api_old; local: *; };
V2 { global: api_two; } V1;
)";

// The host's C library as the compiler finds it.
inline std::string c_library() {
  tesk_testing::RunResult r = tesk_testing::run(find_tool("clang"), {"-print-file-name=libc.so"});
  std::string path = trim_line(r.out);
  return r.status == 0 && path.find('/') != std::string::npos && ::access(path.c_str(), R_OK) == 0 ? path : "";
}

struct Inputs {
  tesk_testing::ScratchDir dir;
  std::vector<Input> list;
  // Inputs that could not be made, with the reason: scripts/deps.sh installs
  // every tool they need, so the tests fail on any.
  std::vector<std::string> failed;
  std::string static_exe;  // the host program above, or "" when it could not be made

  // Makes one input with MAKE; a failure is recorded under LABEL.
  template <class Make>
  bool add(const std::string &label, const std::string &path, const char *vector, bool mips64_little,
           Make make) {
    std::string why;
    if (!make(why)) {
      failed.push_back(label + ": " + why.substr(0, 200));
      return false;
    }
    list.push_back({label, path, vector, mips64_little});
    return true;
  }

  Inputs() {
    std::string c = dir.write("rich.c", c_source);
    std::string cxx = dir.write("groups.cpp", cxx_source);
    struct Target {
      const char *triple;
      const char *vector;
      bool mips64_little;
    };
    const Target targets[] = {
        {"mipsel-elf", "elf32-little", false}, {"mips-elf", "elf32-big", false},
        {"mips64el-elf", "elf64-little", true}, {"mips64-elf", "elf64-big", false},
        {"m68k-elf", "elf32-big", false},       {"i386-elf", "elf32-little", false},
        {"", "elf64-little", false},
    };
    for (const Target &t : targets) {
      std::string name = *t.triple ? t.triple : "host";
      std::string obj = dir.file(name + ".o");
      add(name + " C", obj, t.vector, t.mips64_little,
          [&](std::string &why) { return compile(t.triple, c, obj, {"-O1", "-fcommon", "-g"}, &why); });
      std::string sections = dir.file(name + "-sections.o");
      add(name + " sections", sections, t.vector, t.mips64_little, [&](std::string &why) {
        return compile(t.triple, c, sections, {"-O0", "-fcommon", "-ffunction-sections", "-fdata-sections"}, &why);
      });
      std::string grp = dir.file(name + "-groups.o");
      add(name + " C++", grp, t.vector, t.mips64_little,
          [&](std::string &why) { return compile(t.triple, cxx, grp, {"-O0"}, &why); });
    }

    // Executables linked by lld alone, so no other tool chain's files are in them.
    std::string start = dir.write("start.c", start_source);
    std::string start_o = dir.file("start.o");
    std::string exe = dir.file("static-exe");
    if (add("host static executable", exe, "elf64-little", false, [&](std::string &why) {
          return compile("", start, start_o, {"-O1", "-fno-asynchronous-unwind-tables", "-fno-stack-protector"},
                         &why) &&
                 link_lld({"-static", "-o", exe, start_o}, &why);
        }))
      static_exe = exe;
    for (const char *t : {"mipsel-elf", "mips-elf"}) {
      std::string o = dir.file(std::string(t) + ".o");
      std::string x = dir.file(std::string(t) + "-exe");
      add(std::string(t) + " executable", x, std::string(t) == "mipsel-elf" ? "elf32-little" : "elf32-big", false,
          [&](std::string &why) {
            return ::access(o.c_str(), R_OK) == 0 &&
                   link_lld({"-o", x, "-e", "f", "--unresolved-symbols=ignore-all", o}, &why);
          });
    }

    std::string lib_c = dir.write("lib.c", library_source);
    std::string lib_o = dir.file("lib.o");
    std::string map = dir.write("lib.map", version_script);
    std::string lib = dir.file("libapi.so");
    add("host shared object", lib, "elf64-little", false, [&](std::string &why) {
      return compile("", lib_c, lib_o, {"-fPIC", "-O1"}, &why) &&
             link_lld({"-shared", "-soname", "libapi.so.1", "--version-script", map, "-o", lib, lib_o}, &why);
    });

    std::string dyn_c = dir.write("dyn.c", dynamic_source);
    std::string dyn_o = dir.file("dyn.o");
    std::string dyn = dir.file("dyn-exe");
    std::string libc = c_library();
    add("host dynamic executable", dyn, "elf64-little", false, [&](std::string &why) {
      if (libc.empty()) why = "no host C library";
      return !libc.empty() && compile("", dyn_c, dyn_o, {"-O1", "-fno-asynchronous-unwind-tables"}, &why) &&
             link_lld({"-o", dyn, "-dynamic-linker", "/lib64/ld-linux-x86-64.so.2", dyn_o, lib, "-rpath",
                       dir.path(), libc},
                      &why);
    });
  }
};

// Made once: the tests of one program share the inputs.
inline Inputs &inputs() {
  static Inputs made;
  return made;
}

}  // namespace elf_test
