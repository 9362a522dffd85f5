// Random and damaged scripts and command lines: the linker always ends with
// a status and, on failure, a message, never a crash or a hang.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kelm/tests/support/support.h"

namespace {

using kelm_test::Workdir;

const char base_script_0[] =
    "MEMORY { rom (rx) : ORIGIN = 0x1000, LENGTH = 64K ram (w) : ORIGIN = 0x100000, LENGTH = 16K }\n"
    "SECTIONS { .text : { *(.text) } > rom .data : AT(0x8000) { *(.data) LONG(1) } > ram\n"
    "  .bss (NOLOAD) : { *(.bss) *(COMMON) } > ram /DISCARD/ : { *(.comment) } }\n";
const char base_script_1[] =
    "ENTRY(_start) SECTIONS { . = 0x400000; .text : { _ftext = .; *(.text .text.*) } =0\n"
    "  PROVIDE(etext = .); . = ALIGN(0x40000) + (. & (0x40000 - 1));\n"
    "  .data : { *(.data) SORT(CONSTRUCTORS) } _gp = ALIGN(16) + 0x7ff0; .bss : { *(.bss) *(COMMON) }\n"
    "  x = DEFINED(y) ? SIZEOF(.text) : ADDR(.data) + 4; }\n";
const char base_script_2[] =
    "PHDRS { text PT_LOAD FILEHDR PHDRS; data PT_LOAD; }\n"
    "SECTIONS { OVERLAY 0x2000 : NOCROSSREFS { .o1 { *(.o1) } .o2 { *(.o2) } }\n"
    "  .text : { KEEP(*(.text)) } :text .data : { *(EXCLUDE_FILE(*a.o) .data) } :data }\n";
const char base_script_3[] =
    "VERSION { V1 { global: foo; local: *; }; V2 { global: bar; } V1; }\n"
    "INCLUDE inc.ld\nGROUP(-lx libz.a) INPUT(s.o)\n";
const char *const base_scripts[] = {base_script_0, base_script_1, base_script_2, base_script_3};

const char *const fragments[] = {
    "{", "}", "(", ")", ";", ":", "=", "+=", ">", "AT", "ALIGN(", "SECTIONS", "MEMORY", "/*", "*/", "\"",
    "0x", "10K", "$", ".", ",", "-l", "OVERLAY", "PHDRS", "VERSION", "INCLUDE", "ASSERT(0, m)", "/ 0",
    "% -1", "\n", "\t", "\x01", "\xff", "KEEP(", "SORT(", "EXCLUDE_FILE(", "DATA_SEGMENT_ALIGN(1,1)",
    "-0x7fffffffffffffff - 1", "NEXT(", "LOADADDR(", "FILL(", "BYTE(", "QUAD(", "global:", "local:",
    "extern \"C++\" {", "PROVIDE(", "/DISCARD/", "NOLOAD", "BIND(", "BLOCK(", "o", "l", "l =",
};

std::string mutate(std::mt19937 &rng, std::string text) {
  std::uniform_int_distribution<int> ops(0, 3);
  int n = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < n; ++i) {
    std::size_t pos = text.empty() ? 0 : rng() % text.size();
    switch (ops(rng)) {
      case 0: text.insert(pos, fragments[rng() % (sizeof fragments / sizeof fragments[0])]); break;
      case 1:
        if (!text.empty()) text.erase(pos, 1 + rng() % 8);
        break;
      case 2:
        if (!text.empty()) text[pos] = static_cast<char>(rng() % 256);
        break;
      default: text = text.substr(0, pos); break;
    }
  }
  return text;
}

// A crash shows as a signal, a sanitizer report or a status the program
// never uses.
void expect_clean(const tesk_testing::RunResult &r, const std::string &what) {
  EXPECT_FALSE(r.timed_out) << what;
  EXPECT_EQ(r.signal, 0) << what << "\n" << r.err;
  EXPECT_TRUE(r.status == 0 || r.status == 1) << what << "\nstatus " << r.status << "\n" << r.err;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << what << "\n" << r.err;
  if (r.status == 1) EXPECT_FALSE(r.err.empty()) << what;
}

TEST(Fuzz, DamagedScripts) {
  Workdir d;
  d.assemble("s", " .text\n .globl _start\n_start:\n nop\n .data\n .word 1\n .section .o1,\"ax\"\n nop\n");
  d.assemble("a", " .text\n .globl y\ny:\n nop\n");
  d.write("inc.ld", "SECTIONS { .extra : { *(.extra) } }\n");
  std::mt19937 rng(1501);
  for (int i = 0; i < 160; ++i) {
    std::string script = mutate(rng, base_scripts[i % (sizeof base_scripts / sizeof base_scripts[0])]);
    d.write("f.ld", script);
    tesk_testing::RunOptions opts;
    opts.timeout_seconds = 30;
    auto r = kelm_test::link(d, {"-T", "f.ld", "s.o", "a.o", "-o", "f.out", "-M"}, opts);
    expect_clean(r, script);
    if (HasFailure()) return;
  }
}

TEST(Fuzz, DamagedCommandLines) {
  Workdir d;
  d.assemble("s", " .text\n .globl _start\n_start:\n nop\n");
  const std::vector<std::string> words = {
      "-T", "-o", "-e", "-u", "-L", "-l", "-(", "-)", "-r", "-s", "-S", "-x", "-X", "-N", "-n", "-M", "-Map",
      "--defsym", "x=1", "x=(", "--section-start", ".t=10", "-Ttext", "0x100", "-G", "0", "--gc-sections",
      "--relax", "--split-by-reloc=1", "--split-by-file", "--sort-common", "--cref", "--version-script",
      "s.o", "nosuch", "-m", "elf32elmip", "-mips3", "--unique", "--unique=.t*", "-R", "--oformat", "srec",
      "binary", "-b", "--whole-archive", "--no-whole-archive", "-y", "_start", "--wrap", "foo", "--mpc860c0",
      "--warn-once", "-EB", "-EL", "--noinhibit-exec", "--force-exe-suffix", "-q", "-Ur", "--stats", "-c",
      "--retain-symbols-file", "--demangle=nope", "-O", "1", "-Y", "P,/tmp", "--task-link", "s",
  };
  std::mt19937 rng(1502);
  for (int i = 0; i < 120; ++i) {
    std::vector<std::string> args;
    int n = 1 + static_cast<int>(rng() % 7);
    for (int k = 0; k < n; ++k) args.push_back(words[rng() % words.size()]);
    args.push_back("s.o");
    std::string shown;
    for (const auto &a : args) shown += a + " ";
    tesk_testing::RunOptions opts;
    opts.timeout_seconds = 30;
    auto r = kelm_test::link(d, args, opts);
    expect_clean(r, shown);
    if (HasFailure()) return;
  }
}

}  // namespace
