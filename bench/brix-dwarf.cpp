// Loading a large m68k program's symbols: a generated C file of N functions
// (each with a struct type, locals, a global and a static) compiled by clang
// with DWARF 2, loaded as the debugger loads a program (minimal symbols and
// partial symbols), read in whole, and then queried by name and by pc.
// Loading is reported in MB of DWARF a second; lookups should not grow, or
// grow only logarithmically, with N.
#include <benchmark/benchmark.h>

#include "bench/brix-bench.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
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

// The directory is made on the first call, when the static is initialised, and shared by later
// calls in the process. mkdtemp fills in the X's of pattern in place, so pattern must be a
// writable array; when it returns null, /tmp itself is used.
std::string work_dir() {
  static std::string dir = [] {
    char pattern[] = "/tmp/brix-dwarf-bench-XXXXXX";
    const char *made = mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return dir;
}

// The object of N functions, compiled once per N.
std::string program_of(std::size_t n) {
  std::string object = work_dir() + "/big" + std::to_string(n) + ".o";
  // An object that can be opened counts as built, so only the first benchmark to ask for a given N
  // pays for the compile.
  std::ifstream exists(object);
  if (exists.good())
    return object;
  std::string source = work_dir() + "/big" + std::to_string(n) + ".c";
  std::ofstream out(source);
  for (std::size_t i = 0; i < n; i++) {
    // Names carry the index so that no two functions share a type, global or static; the
    // multiplier runs from 1 to 7, so i = 9 gives 9 % 7 + 1 = 3.
    out << "struct rec" << i << " { int a; short b; char name[8]; struct rec" << i
        << " *next; unsigned flag : 3; };\n"
        << "struct rec" << i << " global" << i << ";\n"
        << "static int counter" << i << " = " << i << ";\n"
        << "int function" << i << "(int x, struct rec" << i << " *r) {\n"
        << "  int y = x * " << (i % 7 + 1) << ";\n"
        << "  for (int k = 0; k < 3; k++)\n"
        << "    y += r->a + k;\n"
        << "  counter" << i << " += y;\n"
        << "  return y + global" << i << ".b;\n"
        << "}\n";
  }
  // The stream has to be flushed and closed before clang reads the file, or the end of the source
  // could still be in the buffer.
  out.close();
  std::string command = "clang --target=m68k-elf -gdwarf-2 -O0 -fno-asynchronous-unwind-tables -c " +
                        source + " -o " + object;
  if (std::system(command.c_str()) != 0)
    std::fprintf(stderr, "cannot compile %s\n", source.c_str());
  return object;
}

void BM_Load(benchmark::State &state) {
  initialise_once();
  std::size_t n = std::size_t(state.range(0));
  std::string path = program_of(n);
  // Only names that start with the prefix are counted, so a relocation section such as
  // ".rela.debug_info" adds nothing to the megabytes.
  double mb = brix_bench::section_megabytes(path, ".debug_");
  for (auto _ : state) {
    load(path);
    // Forgetting the program is kept off the clock but still done in each iteration, so that the
    // next load starts with no object file in the list.
    state.PauseTiming();
    unload();
    state.ResumeTiming();
  }
  state.counters["DWARF_MB"] = mb;
  // kIsRate divides the value by the elapsed time: 2 MB loaded in 10 iterations over 4 seconds
  // gives 5 MB/s.
  state.counters["DWARF_MB/s"] =
      benchmark::Counter(mb * double(state.iterations()), benchmark::Counter::kIsRate);
  // The peak belongs to the whole process and never falls, so a small size run after a large one
  // still shows the large one's peak.
  report_memory(state);
}

void BM_LoadAndReadIn(benchmark::State &state) {
  initialise_once();
  std::size_t n = std::size_t(state.range(0));
  std::string path = program_of(n);
  double mb = brix_bench::section_megabytes(path, ".debug_");
  for (auto _ : state) {
    load(path);
    // This is the timed difference from BM_Load: the partial symtabs that the load left on the
    // main object file are expanded one by one.
    for (partial_symtab *pst = main_objfile->psymtabs; pst != nullptr; pst = pst->next)
      psymtab_expand(pst);
    state.PauseTiming();
    unload();
    state.ResumeTiming();
  }
  state.counters["DWARF_MB/s"] =
      benchmark::Counter(mb * double(state.iterations()), benchmark::Counter::kIsRate);
  report_memory(state);
}

// The program loaded and read in once per N, with its function names and
// their addresses.
struct loaded_program {
  std::size_t n = 0;
  std::vector<std::string> names;
  // Runs parallel to names: starts[i] is the address of names[i], or 0 when no minimal symbol was
  // found.
  std::vector<jorb_vma> starts;
};

// Keeps one program at a time and returns a reference to the static record, which the next call
// with another n or read_in refills. Only those two values are compared, so an unload made
// elsewhere between two equal calls would go unnoticed.
loaded_program &program(std::size_t n, bool read_in) {
  static loaded_program p;
  static bool was_read_in;
  if (p.n != n || was_read_in != read_in) {
    // Changing read_in alone also forces a reload, because expanded symtabs are dropped here only
    // by forgetting the whole program.
    unload();
    load(program_of(n));
    p = loaded_program{};
    p.n = n;
    for (std::size_t i = 0; i < n; i++) {
      p.names.push_back("function" + std::to_string(i));
      msymbol *m = msymbol_lookup_by_name(p.names.back().c_str(), nullptr, nullptr);
      p.starts.push_back(m != nullptr ? m->ginfo.value.address : 0);
    }
    if (read_in)
      for (partial_symtab *pst = main_objfile->psymtabs; pst != nullptr; pst = pst->next)
        psymtab_expand(pst);
    was_read_in = read_in;
  }
  return p;
}

// The fixed seed gives the same order in each run, so timings are comparable. N must not be zero,
// and an index may occur more than once.
std::vector<std::size_t> probes(std::size_t n) {
  std::mt19937 rng(22);
  std::vector<std::size_t> v(4096);
  for (std::size_t &x : v)
    x = rng() % n;
  return v;
}

// Loading and choosing the probes happen before the loop, so the clock sees just the lookup and
// the indexing. The mask works because there are 4096 probes, a power of two: k = 4096 wraps to
// probe 0.
template <class F>
void by_name(benchmark::State &state, bool read_in, F &&lookup) {
  initialise_once();
  std::size_t n = std::size_t(state.range(0));
  loaded_program &p = program(n, read_in);
  std::vector<std::size_t> order = probes(n);
  std::size_t k = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(lookup(p.names[order[k++ & 4095]].c_str()));
  state.SetItemsProcessed(std::int64_t(state.iterations()));
}

template <class F>
void by_pc(benchmark::State &state, F &&lookup) {
  initialise_once();
  std::size_t n = std::size_t(state.range(0));
  loaded_program &p = program(n, true);
  std::vector<std::size_t> order = probes(n);
  std::size_t k = 0;
  // Six bytes past the start asks about a pc inside the function instead of its entry: a start of
  // 0x40 is probed at 0x46.
  for (auto _ : state)
    benchmark::DoNotOptimize(lookup(p.starts[order[k++ & 4095]] + 6));
  state.SetItemsProcessed(std::int64_t(state.iterations()));
}

void BM_SymbolByName(benchmark::State &state) {
  by_name(state, true, [](const char *name) {
    return symtab_lookup_symbol(name, nullptr, DOMAIN_VAR, nullptr, nullptr);
  });
}
void BM_MinimalSymbolByName(benchmark::State &state) {
  by_name(state, false, [](const char *name) { return msymbol_lookup_by_name(name, nullptr, nullptr); });
}
void BM_LinespecFunction(benchmark::State &state) {
  by_name(state, true, [](const char *name) {
    location_list l{};
    auto call = [](void *argument) {
      auto *pair = static_cast<std::pair<const char *, location_list *> *>(argument);
      *pair->second = decode_location_string(pair->first, 0);
      return 0;
    };
    std::pair<const char *, location_list *> pair{name, &l};
    call_catching_errors(call, &pair, "", RETURN_MASK_ALL);
    // The line is copied out first because the items are freed next.
    int line = l.count > 0 ? l.items[0].line : 0;
    checked_free(l.items);
    return line;
  });
}
void BM_LineAtPc(benchmark::State &state) {
  by_pc(state, [](jorb_vma pc) { return line_at_pc(pc, 0).line; });
}
void BM_BlockAtPc(benchmark::State &state) { by_pc(state, [](jorb_vma pc) { return block_at_pc(pc); }); }
void BM_SymtabAtPc(benchmark::State &state) { by_pc(state, [](jorb_vma pc) { return symtab_at_pc(pc); }); }

}  // namespace

// Range adds the powers of the multiplier between its two ends, so the sizes are 1000, 1024, 4096
// and 16000.
BENCHMARK(BM_Load)->RangeMultiplier(4)->Range(1000, 16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndReadIn)->RangeMultiplier(4)->Range(1000, 16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SymbolByName)->RangeMultiplier(4)->Range(1000, 16000);
BENCHMARK(BM_MinimalSymbolByName)->RangeMultiplier(4)->Range(1000, 16000);
BENCHMARK(BM_LinespecFunction)->RangeMultiplier(4)->Range(1000, 16000);
BENCHMARK(BM_LineAtPc)->RangeMultiplier(4)->Range(1000, 16000);
BENCHMARK(BM_BlockAtPc)->RangeMultiplier(4)->Range(1000, 16000);
BENCHMARK(BM_SymtabAtPc)->RangeMultiplier(4)->Range(1000, 16000);

BENCHMARK_MAIN();
