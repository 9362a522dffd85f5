// Symbol search, completion lists and macro expansion at scale: a generated
// C file of N functions and N globals compiled by clang with DWARF 2 and
// -fdebug-macro (one macro per function), loaded as the debugger loads a
// program.  "info functions REGEXP" and "info variables" searches, symbol
// completion of a prefix, and the expansion of a text through a chain of
// macros.  Searches and completion should grow linearly with N (items/s
// flat), expansion should not grow with N.
#include <benchmark/benchmark.h>

#include "bench/brix-bench.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "brix/macro.h"
#include "brix/symtab/symtab.h"

namespace {

using brix_bench::initialise_once;
using brix_bench::load;
using brix_bench::report_memory;
using brix_bench::unload;

std::string work_dir() {
  static std::string dir = [] {
    char pattern[] = "/tmp/brix-search-bench-XXXXXX";
    const char *made = mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return dir;
}

std::string program_of(std::size_t n) {
  std::string object = work_dir() + "/big" + std::to_string(n) + ".o";
  std::ifstream exists(object);
  if (exists.good())
    return object;
  std::string source = work_dir() + "/big" + std::to_string(n) + ".c";
  std::ofstream out(source);
  for (std::size_t i = 0; i < n; i++)
    out << "#define SCALE" << i << "(x) ((x) * " << i % 7 + 1 << ")\n"
        << "int global" << i << " = " << i << ";\n"
        << "int function" << i << "(int x) { return SCALE" << i << "(x) + global" << i << "; }\n";
  out.close();
  std::string command = "clang --target=m68k-elf -gdwarf-2 -fdebug-macro -O0 "
                        "-fno-asynchronous-unwind-tables -c " + source + " -o " + object;
  if (std::system(command.c_str()) != 0)
    std::fprintf(stderr, "cannot compile %s\n", source.c_str());
  return object;
}

void loaded(std::size_t n) {
  static std::size_t loaded_for;
  if (loaded_for == n)
    return;
  unload();
  load(program_of(n));
  loaded_for = n;
}

void search(benchmark::State &state, const char *regexp, int kind) {
  initialise_once();
  std::size_t n = std::size_t(state.range(0));
  loaded(n);
  for (auto _ : state) {
    search_hit *hits = nullptr;
    symbol_regex_search(regexp, kind, 0, nullptr, &hits);
    benchmark::DoNotOptimize(hits);
    search_hits_free(hits);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
  report_memory(state);
}

void BM_SearchFunctionsRegexp(benchmark::State &state) { search(state, "^function1", SEARCH_FUNCTIONS); }
void BM_SearchAllVariables(benchmark::State &state) { search(state, nullptr, SEARCH_VARIABLES); }

void BM_SymbolCompletion(benchmark::State &state) {
  initialise_once();
  std::size_t n = std::size_t(state.range(0));
  loaded(n);
  const char *line = "print func";
  for (auto _ : state) {
    char **list = symbol_completions(line + 6, line + 6);
    for (char **p = list; p != nullptr && *p != nullptr; p++)
      std::free(*p);
    std::free(list);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
  report_memory(state);
}

// A chain of N object-like macros, each naming the next, and a text of
// 64 invocations of the first.
void BM_MacroExpandChain(benchmark::State &state) {
  initialise_once();
  std::size_t n = std::size_t(state.range(0));
  macro_def_table *table = macro_table_new(nullptr, nullptr);
  macro_source_node *main_file = macro_set_main(table, "chain.c");
  for (std::size_t i = 0; i < n; i++) {
    std::string name = "M" + std::to_string(i);
    std::string body = i + 1 < n ? "M" + std::to_string(i + 1) + " + 1" : "1";
    macro_define_object_like(main_file, int(i + 1), name.c_str(), body.c_str());
  }
  std::string text;
  for (int i = 0; i < 64; i++)
    text += "M" + std::to_string(n - 16) + " * x ";
  macro_scope_record scope{main_file, int(n + 1)};
  for (auto _ : state) {
    char *expansion = macro_expand_text(text.c_str(), scope_macro_lookup, &scope);
    benchmark::DoNotOptimize(expansion);
    checked_free(expansion);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * 64 * 16);
  macro_table_free(table);
  checked_free(table);
}

}  // namespace

BENCHMARK(BM_SearchFunctionsRegexp)->RangeMultiplier(4)->Range(1000, 16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchAllVariables)->RangeMultiplier(4)->Range(1000, 16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SymbolCompletion)->RangeMultiplier(4)->Range(1000, 16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MacroExpandChain)->RangeMultiplier(4)->Range(1000, 64000);

BENCHMARK_MAIN();
