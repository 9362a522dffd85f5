// Loading a large stabs-in-ELF program: N source files, each with its own
// types (a structure, an enumeration, a header's shared types through
// N_BINCL/N_EXCL), a global, a function with parameters, locals, a block
// and lines, assembled by llvm-mc into ".stab"/".stabstr"; loaded as the
// debugger loads a program (the partial scan) and read in whole.  Reported
// in MB of stabs a second; the scan is linear in the entries.
#include <benchmark/benchmark.h>

#include "bench/brix-bench.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "brix/catchers.h"
#include "brix/command-loop.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"

namespace {

using brix_bench::initialise_once;
using brix_bench::load;
using brix_bench::unload;
using brix_bench::report_memory;

// Made once per process on the first call; /tmp serves when mkdtemp returns null.
std::string work_dir() {
  static std::string dir = [] {
    char pattern[] = "/tmp/brix-stabs-bench-XXXXXX";
    const char *made = mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return dir;
}

// One row of the symbol table before assembly. It holds the string itself, which program_of later
// turns into an offset into ".stabstr"; an empty text becomes offset 0.
struct stab {
  std::string text;
  unsigned type;
  int desc;
  unsigned value;
};

// The object of N files, assembled once per N.
std::string program_of(std::size_t n) {
  std::string object = work_dir() + "/stabs" + std::to_string(n) + ".o";
  std::ifstream exists(object);
  if (exists.good())
    return object;
  std::vector<stab> rows;
  for (std::size_t i = 0; i < n; i++) {
    std::string k = std::to_string(i);
    // Each file owns 16 bytes of text, so file 3 starts at 48.
    unsigned base = unsigned(i) * 16;
    rows.push_back({"/src/", 0x64, 0, base});
    rows.push_back({"file" + k + ".c", 0x64, 0, base});
    rows.push_back({"int:t1=r1;-2147483648;2147483647;", 0x80, 0, 0});
    // The first file includes the header and defines its type (1,1); each later file only refers
    // to it. Name and value must be the same in both kinds of row, since a reader pairs them by
    // these.
    rows.push_back({"defs.h", i == 0 ? 0x82u : 0xc2u, 0, 7});
    if (i == 0) {
      rows.push_back({"shared:T(1,1)=s8a:1,0,32;b:1,32,32;;", 0x80, 0, 0});
      rows.push_back({"", 0xa2, 0, 0});
    }
    // Type 3, the pointer to this structure, is defined inside the field list, and the parameter r
    // below uses it.
    rows.push_back({"rec" + k + ":T2=s12x:1,0,32;next:3=*2,32,32;s:(1,1),64,64;;", 0x80, 0, 0});
    rows.push_back({"kind" + k + ":T4=eA" + k + ":0,B" + k + ":1,C" + k + ":2,;", 0x80, 0, 0});
    rows.push_back({"global" + k + ":G2", 0x20, 0, 0});
    rows.push_back({"function" + k + ":F1", 0x24, 0, base});
    rows.push_back({"x:p1", 0xa0, 0, 8});
    rows.push_back({"r:p3", 0xa0, 0, 12});
    // From here the line and block values restart at 0 in each file, while base moves on: they are
    // offsets from the start of the function.
    rows.push_back({"", 0x44, 10, 0});
    // The cast wraps to 4294967292, which .long writes as the 32-bit pattern of -4.
    rows.push_back({"y:1", 0x80, 0, unsigned(-4)});
    rows.push_back({"", 0xc0, 1, 0});
    rows.push_back({"k:1", 0x80, 0, unsigned(-8)});
    // The inner block lies within the outer one: it spans 4 to 12 inside 0 to 16, and closes
    // first.
    rows.push_back({"", 0xc0, 2, 4});
    rows.push_back({"", 0x44, 11, 4});
    rows.push_back({"", 0x44, 12, 8});
    rows.push_back({"", 0xe0, 2, 12});
    rows.push_back({"", 0xe0, 1, 16});
    rows.push_back({"", 0x24, 0, 16});
  }
  // Marks the end of the last file's text, 8000 for 500 files. With it there are 20 * n + 3 rows:
  // 10003 for 500 files and 80003 for 4000.
  rows.push_back({"", 0x64, 0, unsigned(n) * 16});
  std::string source = work_dir() + "/stabs" + std::to_string(n) + ".s";
  std::ofstream out(source);
  out << "\t.text\n\t.fill " << n * 16 << ",1,0\n\t.data\n";
  for (std::size_t i = 0; i < n; i++)
    out << "\t.globl global" << i << "\nglobal" << i << ":\t.long 0,0,0\n";
  out << "\t.section .stab,\"\",@progbits\n";
  // Offset 0 is the zero byte that opens ".stabstr", so real strings start at 1. Each takes its
  // length plus the terminator of .asciz: "/src/" sits at 1, "file0.c" at 7 and the next string at
  // 15. After the loop offset equals the size of the whole string section, which the header row
  // records.
  long offset = 1;
  std::string strings;
  std::vector<long> offsets;
  for (const stab &r : rows) {
    offsets.push_back(r.text.empty() ? 0 : offset);
    if (!r.text.empty()) {
      strings += "\t.asciz \"" + r.text + "\"\n";
      offset += long(r.text.size()) + 1;
    }
  }
  // The header's count field is 16 bits wide.
  out << "\t.long 1\n\t.byte 0,0\n\t.short " << (rows.size() & 0xffff) << "\n\t.long " << offset
      << "\n";
  // Each entry comes to 4 + 1 + 1 + 2 + 4 = 12 bytes, the same layout as the header row.
  for (std::size_t i = 0; i < rows.size(); i++)
    out << "\t.long " << offsets[i] << "\n\t.byte " << rows[i].type << ",0\n\t.short "
        << rows[i].desc << "\n\t.long " << rows[i].value << "\n";
  out << "\t.section .stabstr,\"\",@progbits\n\t.byte 0\n" << strings;
  // Closed here so that the assembler reads a complete file.
  out.close();
  std::string command =
      "llvm-mc -triple=m68k-unknown-elf -filetype=obj " + source + " -o " + object;
  if (std::system(command.c_str()) != 0)
    std::fprintf(stderr, "cannot assemble %s\n", source.c_str());
  return object;
}

void report(benchmark::State &state, double mb) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
  state.counters["stabs_MB"] = mb;
  state.counters["stabs_MB/s"] =
      benchmark::Counter(mb * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_StabsLoad(benchmark::State &state) {
  initialise_once();
  std::string path = program_of(std::size_t(state.range(0)));
  for (auto _ : state) {
    load(path);
    state.PauseTiming();
    unload();
    state.ResumeTiming();
  }
  // The prefix matches both ".stab" and ".stabstr", so entries and strings are counted together.
  report(state, brix_bench::section_megabytes(path, ".stab"));
}

void BM_StabsLoadAndReadIn(benchmark::State &state) {
  initialise_once();
  std::string path = program_of(std::size_t(state.range(0)));
  for (auto _ : state) {
    load(path);
    // Expanding the partial symtabs is part of the timed work here; only the unload is left out.
    for (partial_symtab *pst = main_objfile->psymtabs; pst != nullptr; pst = pst->next)
      psymtab_expand(pst);
    state.PauseTiming();
    unload();
    state.ResumeTiming();
  }
  report(state, brix_bench::section_megabytes(path, ".stab"));
}

}  // namespace

BENCHMARK(BM_StabsLoad)->Arg(500)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StabsLoadAndReadIn)->Arg(500)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
