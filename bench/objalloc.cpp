// The object allocator against malloc/free for the many small records an
// object file's handle allocates and then releases all at once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "libtesk/objalloc.h"

namespace {

// Sizes of small records: 8 to 120 bytes, the same sequence for both.
std::vector<std::size_t> record_sizes(std::size_t n) {
  std::vector<std::size_t> sizes(n);
  std::uint32_t x = 12345;
  for (auto &s : sizes) {
    x = x * 1103515245u + 12345u;
    s = 8 + (x >> 16) % 113;
  }
  return sizes;
}

void BM_objalloc_alloc_then_free_all(benchmark::State &state) {
  auto sizes = record_sizes(std::size_t(state.range(0)));
  for (auto _ : state) {
    objalloc *o = objalloc_create();
    for (std::size_t s : sizes)
      benchmark::DoNotOptimize(objalloc_alloc(o, s));
    objalloc_free(o);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_malloc_alloc_then_free_each(benchmark::State &state) {
  auto sizes = record_sizes(std::size_t(state.range(0)));
  std::vector<void *> blocks(sizes.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < sizes.size(); ++i)
      benchmark::DoNotOptimize(blocks[i] = std::malloc(sizes[i]));
    for (void *b : blocks)
      std::free(b);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A failed step released with one call, as the object-file library does.
void BM_objalloc_free_block_cycles(benchmark::State &state) {
  auto sizes = record_sizes(std::size_t(state.range(0)));
  objalloc *o = objalloc_create();
  for (auto _ : state) {
    void *mark = objalloc_alloc(o, 8);
    for (std::size_t s : sizes)
      benchmark::DoNotOptimize(objalloc_alloc(o, s));
    objalloc_free_block(o, mark);
  }
  objalloc_free(o);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_objalloc_alloc_then_free_all)->Arg(1000)->Arg(100000);
BENCHMARK(BM_malloc_alloc_then_free_each)->Arg(1000)->Arg(100000);
BENCHMARK(BM_objalloc_free_block_cycles)->Arg(1000)->Arg(100000);

BENCHMARK_MAIN();
