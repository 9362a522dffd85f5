// Source-line lookup on large objects, for DWARF 2, DWARF 1 and stabs:
// queries per second once the tables are decoded, at random addresses (a
// query costs binary searches, so it grows only with the logarithm of the
// size and with cache misses) and at every instruction in order (as a
// dumper asks); and the first pass that reads and decodes everything, whose
// cost per row must stay flat as the object grows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "jorb/tests/debug-fixtures.h"

namespace {

using namespace debug_test;

// The three image builders share this layout: function f starts at TEXT_VMA + f * 64. Lookups pass
// offsets from the start of .text instead.
constexpr std::uint32_t TEXT_VMA = 0x10000;
constexpr std::uint32_t FUNCTION_SIZE = 64;
constexpr unsigned ROWS_PER_FUNCTION = 8;
constexpr unsigned FUNCTIONS_PER_UNIT = 100;
constexpr std::size_t QUERIES = 4096;

// Installed as the error handler so that library messages do not mix with the results.
void quiet(const char *, ...) {}

// `functions` functions of 64 bytes, 100 to a unit, each with a row every
// 8 bytes.
Bytes dwarf2_image(long functions) {
  std::vector<Unit> units;
  // f is the first function of a unit. With 250 functions the units start at 0, 100 and 200, and
  // the last one holds 50.
  for (long f = 0; f < functions; f += FUNCTIONS_PER_UNIT) {
    Unit u;
    u.name = "unit" + std::to_string(f) + ".c";
    u.low = TEXT_VMA + f * FUNCTION_SIZE;
    long n = std::min<long>(FUNCTIONS_PER_UNIT, functions - f);
    u.high = u.low + n * FUNCTION_SIZE;
    u.lines.dirs = {"include"};
    // File numbers start at 1, so 1 is the unit's own source and 2 is common.h. The 1 beside
    // common.h selects the directory "include".
    u.lines.files = {{u.name, 0}, {"common.h", 1}};
    for (long i = 0; i < n; i++) {
      std::uint64_t low = u.low + i * FUNCTION_SIZE;
      u.functions.push_back({"function_" + std::to_string(f + i), low, low + FUNCTION_SIZE, ""});
      u.lines.row(low, static_cast<unsigned>(10 + 20 * i));
      for (unsigned r = 1; r < ROWS_PER_FUNCTION; r++) {
        // Rows 4 and 5, offsets 32 to 47, belong to common.h, so the file changes twice inside
        // every function. Row 6 must switch back, or the next function would start in the wrong
        // file.
        if (r == 4) u.lines.set_file(2);
        if (r == 6) u.lines.set_file(1);
        u.lines.special(FUNCTION_SIZE / ROWS_PER_FUNCTION, 1);
      }
    }
    // Ends the sequence at the unit's upper bound, which gives the last row its extent.
    u.lines.end_at(u.high);
    units.push_back(std::move(u));
  }
  return dwarf2_object(build_dwarf2(units), TEXT_VMA, static_cast<std::uint32_t>(functions * FUNCTION_SIZE));
}

Bytes stabs_image(long functions) {
  Stabs s;
  // The handle is given back to close() once all entries have been added.
  std::size_t h = s.header();
  for (long f = 0; f < functions; f++) {
    std::uint32_t low = TEXT_VMA + static_cast<std::uint32_t>(f * FUNCTION_SIZE);
    if (f % FUNCTIONS_PER_UNIT == 0) {
      // A unit opens with two N_SO entries: the directory, recognized by its trailing slash, and
      // then the file name.
      s.add(N_SO, 0, low, "/src/");
      s.add(N_SO, 0, low, "unit" + std::to_string(f) + ".c");
    }
    s.add(N_FUN, 0, low, "function_" + std::to_string(f) + ":F(0,1)");
    // Line entries hold offsets from the start of their function, not addresses: 0, 8 and so on up
    // to 56. The line numbers begin at 10 again in each function.
    for (unsigned r = 0; r < ROWS_PER_FUNCTION; r++)
      s.add(N_SLINE, static_cast<std::uint16_t>(10 + r), r * (FUNCTION_SIZE / ROWS_PER_FUNCTION));
    // An N_FUN without a name closes the function, and its value is the function's size.
    s.add(N_FUN, 0, FUNCTION_SIZE);
  }
  s.close(h);
  return stabs_object(s, TEXT_VMA, static_cast<std::uint32_t>(functions * FUNCTION_SIZE));
}

Bytes dwarf1_image(long functions) {
  Dwarf1 d;
  for (long f = 0; f < functions; f += FUNCTIONS_PER_UNIT) {
    long n = std::min<long>(FUNCTIONS_PER_UNIT, functions - f);
    std::uint32_t low = TEXT_VMA + static_cast<std::uint32_t>(f * FUNCTION_SIZE);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> lines;
    std::vector<Dwarf1::Func> funcs;
    for (long i = 0; i < n; i++) {
      for (unsigned r = 0; r < ROWS_PER_FUNCTION; r++)
        lines.push_back({static_cast<std::uint32_t>(10 + i * 20 + r),
                         static_cast<std::uint32_t>(i * FUNCTION_SIZE + r * (FUNCTION_SIZE / ROWS_PER_FUNCTION))});
      std::uint32_t flow = low + static_cast<std::uint32_t>(i * FUNCTION_SIZE);
      funcs.push_back({0x06, "function_" + std::to_string(f + i), flow, flow + FUNCTION_SIZE});
    }
    // The line table is added first because the unit needs the value returned for it.
    std::uint32_t table = d.table(low, lines);
    d.unit("unit" + std::to_string(f) + ".c", low, low + static_cast<std::uint32_t>(n * FUNCTION_SIZE), table, funcs);
  }
  d.padding();
  return dwarf1_object(d, TEXT_VMA, static_cast<std::uint32_t>(functions * FUNCTION_SIZE));
}

enum class Format { dwarf2, dwarf1, stabs };

// One way to query all three formats. `info` starts null and its address goes into every call, so
// the reader can keep its state there between queries. Use one Lookup for one open object and do
// not carry `info` over to another.
struct Lookup {
  jorb *ajorb;
  asection *text;
  void *info = nullptr;
  Format format;
  unsigned int operator()(jorb_vma offset) {
    const char *file = nullptr, *func = nullptr;
    unsigned int line = 0;
    switch (format) {
      case Format::dwarf2:
        _jorb_dwarf2_find_nearest_line(ajorb, text, nullptr, offset, &file, &func, &line, 0, &info);
        break;
      case Format::dwarf1:
        _jorb_dwarf1_find_nearest_line(ajorb, text, nullptr, offset, &file, &func, &line, &info);
        break;
      case Format::stabs: {
        jorb_boolean found;
        _jorb_stab_section_find_nearest_line(ajorb, nullptr, text, offset, &found, &file, &func, &line, &info);
        break;
      }
    }
    // Mixes the line with whether a function was found, so the callers' sums depend on both
    // results.
    return line + (func != nullptr);
  }
};

Bytes image_for(Format format, long functions) {
  switch (format) {
    case Format::dwarf2: return dwarf2_image(functions);
    case Format::dwarf1: return dwarf1_image(functions);
    default: return stabs_image(functions);
  }
}

// Addresses over the whole code, looked up after one pass that decoded
// every table: random ones, or every instruction in order.
void lookups(benchmark::State &state, Format format, bool in_order = false) {
  use_debug_vectors();
  jorb_set_error_handler(quiet);
  const long functions = state.range(0);
  Bytes image = image_for(format, functions);
  jorb *ajorb = open_image(image, "bench.o");
  Lookup lookup{ajorb, jorb_get_section_by_name(ajorb, ".text"), nullptr, format};
  const jorb_vma size = static_cast<jorb_vma>(functions) * FUNCTION_SIZE;
  // One query per function reaches every unit before timing starts, so the loop below measures
  // lookups and not decoding.
  for (jorb_vma off = 0; off < size; off += FUNCTION_SIZE) lookup(off);
  std::vector<jorb_vma> offsets;
  if (in_order) {
    // Instructions are 4 bytes, which makes 16 queries per function: 1000 functions give 16000.
    for (jorb_vma off = 0; off < size; off += 4) offsets.push_back(off);
  } else {
    // A xorshift generator with a fixed seed, so each run asks for the same addresses. The state
    // must not be zero, or it would stay zero. The remainder keeps offsets inside the code and
    // needs at least one function.
    std::uint64_t x = 88172645463325252ull;
    for (std::size_t i = 0; i < QUERIES; i++) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      offsets.push_back(static_cast<jorb_vma>(x % size));
    }
  }
  for (auto _ : state) {
    unsigned long sum = 0;
    for (jorb_vma o : offsets) sum += lookup(o);
    benchmark::DoNotOptimize(sum);
  }
  jorb_close(ajorb);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * offsets.size()));
  state.SetLabel("queries");
}

// Opening and one lookup per function: reading and decoding everything once.
void first_pass(benchmark::State &state, Format format) {
  use_debug_vectors();
  jorb_set_error_handler(quiet);
  const long functions = state.range(0);
  Bytes image = image_for(format, functions);
  const jorb_vma size = static_cast<jorb_vma>(functions) * FUNCTION_SIZE;
  for (auto _ : state) {
    // Each iteration opens the object again and starts with a null `info`. Reusing either could
    // let later iterations find the tables already decoded.
    jorb *ajorb = open_image(image, "bench.o");
    Lookup lookup{ajorb, jorb_get_section_by_name(ajorb, ".text"), nullptr, format};
    unsigned long sum = 0;
    for (jorb_vma off = 0; off < size; off += FUNCTION_SIZE) sum += lookup(off);
    benchmark::DoNotOptimize(sum);
    jorb_close(ajorb);
  }
  // Counts rows decoded, not queries: 1000 functions are 8000 items per iteration though only 1000
  // lookups are made.
  state.SetItemsProcessed(state.iterations() * functions * ROWS_PER_FUNCTION);
  state.SetLabel("rows");
}

// Each wrapper fixes a format and a mode, giving every combination its own name in the results.
void BM_dwarf2_lookup(benchmark::State &state) { lookups(state, Format::dwarf2); }
void BM_dwarf2_lookup_in_order(benchmark::State &state) { lookups(state, Format::dwarf2, true); }
void BM_dwarf2_first_pass(benchmark::State &state) { first_pass(state, Format::dwarf2); }
void BM_dwarf1_lookup(benchmark::State &state) { lookups(state, Format::dwarf1); }
void BM_stabs_lookup(benchmark::State &state) { lookups(state, Format::stabs); }
void BM_stabs_lookup_in_order(benchmark::State &state) { lookups(state, Format::stabs, true); }
void BM_stabs_first_pass(benchmark::State &state) { first_pass(state, Format::stabs); }

}  // namespace

// Each step is ten times the size before it. Lookup rates should fall only slowly from one to the
// next, while the first-pass row rate should hold.
BENCHMARK(BM_dwarf2_lookup)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_dwarf2_lookup_in_order)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dwarf2_first_pass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dwarf1_lookup)->Arg(1000)->Arg(10000);
BENCHMARK(BM_stabs_lookup)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_stabs_lookup_in_order)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stabs_first_pass)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
