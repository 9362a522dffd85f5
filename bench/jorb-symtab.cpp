// Opening a large object and reading its symbol table: the cost per symbol
// and per section must stay flat as the object grows (items per second
// constant across the sizes), with sections found by name in constant time.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "jorb/jorb.h"
#include "jorb/tests/test-vectors.h"

namespace {

// An object of the library's test format with `symbols` symbols spread over
// symbols / 10 sections, written once per size.
std::string make_object(long symbols) {
  long sections = symbols / 10 > 0 ? symbols / 10 : 1;
  std::vector<jorb_test::Section> secs(static_cast<std::size_t>(sections));
  for (long i = 0; i < sections; i++) {
    secs[i].name = ".text." + std::to_string(i);
    secs[i].flags = SEC_HAS_CONTENTS | SEC_CODE | SEC_ALLOC | SEC_LOAD;
    secs[i].vma = static_cast<std::uint32_t>(i * 16);
    secs[i].data.assign(16, 0);
  }
  std::vector<jorb_test::Symbol> syms(static_cast<std::size_t>(symbols));
  for (long i = 0; i < symbols; i++) {
    syms[i].name = "function_" + std::to_string(i);
    syms[i].value = static_cast<std::uint32_t>(i % 16);
    syms[i].section = static_cast<std::uint32_t>(i % sections);
    syms[i].flags = i % 3 ? SYM_GLOBAL | SYM_FUNCTION : SYM_LOCAL;
  }
  std::vector<jorb_byte> image = jorb_test::build_image(false, secs, syms);
  std::string path = "/tmp/jorb-bench-" + std::to_string(::getpid()) + "-" + std::to_string(symbols);
  std::FILE *f = std::fopen(path.c_str(), "wb");
  std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);
  return path;
}

void BM_open_and_read_symbols(benchmark::State &state) {
  jorb_test::use_test_vectors();
  const long n = state.range(0);
  std::string path = make_object(n);
  for (auto _ : state) {
    jorb *j = jorb_openr(path.c_str(), nullptr);
    if (j == nullptr || !jorb_check_format(j, jorb_object)) {
      state.SkipWithError("not recognised");
      break;
    }
    long bound = jorb_get_symtab_upper_bound(j);
    auto **table = static_cast<asymbol **>(std::malloc(static_cast<std::size_t>(bound)));
    long count = jorb_canonicalize_symtab(j, table);
    long classes = 0;
    for (long i = 0; i < count; i++) classes += jorb_decode_symclass(table[i]);
    benchmark::DoNotOptimize(classes);
    std::free(table);
    jorb_close(j);
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["sections"] = static_cast<double>(n / 10);
}

// Every section looked up by name once: flat per lookup however many there are.
void BM_find_sections_by_name(benchmark::State &state) {
  jorb_test::use_test_vectors();
  const long n = state.range(0);
  jorb *j = jorb_test::open_memory({});
  std::vector<std::string> names(static_cast<std::size_t>(n));
  for (long i = 0; i < n; i++) {
    names[i] = ".data." + std::to_string(i);
    jorb_make_section(j, names[i].c_str());
  }
  for (auto _ : state) {
    long found = 0;
    for (const std::string &name : names) found += jorb_get_section_by_name(j, name.c_str()) != nullptr;
    benchmark::DoNotOptimize(found);
  }
  jorb_close(j);
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

BENCHMARK(BM_open_and_read_symbols)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_find_sections_by_name)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
