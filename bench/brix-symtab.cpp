// The debugger's symbol tables at 1,000 to 1,000,000 symbols: building a
// unit of N functions (full symbols with their blocks and lines, minimal
// symbols and a partial symtab), then lookups by name (hashed global block,
// minimal symbols, bisected partial symbols) and by pc (block, line, minimal
// symbol).  Lookups by name should not grow with N, lookups by pc only
// logarithmically.
#include <benchmark/benchmark.h>

#include "bench/brix-bench.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "brix/command-loop.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

namespace {

using brix_bench::initialise_once;
using brix_bench::load;
using brix_bench::unload;
using brix_bench::report_memory;

// Function i covers the 16 bytes from text_start + 16 * i, with no gaps. The blocks, lines,
// minimal symbols and pc probes all rely on this layout.
constexpr jorb_vma text_start = 0x10000;
constexpr jorb_vma function_size = 16;

// The index alone makes a name unique; the low 20 bits of the product give it a scattered ending,
// so i = 1 yields "function_1_779b1". The longest possible name needs 36 bytes with its
// terminator, so buf is large enough.
std::string name_of(std::size_t i) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "function_%zu_%05zx", i, (i * 2654435761u) & 0xfffff);
  return buf;
}

// The section every function lies in; the objfile's table holds it.
asection text_section;

// The holder must pass file to objfile_destroy when done, since the struct has no destructor and a
// copy shares the same pointers. The names are its own strings.
struct table_set {
  objfile *file = nullptr;
  symtab *primary = nullptr;
  partial_symtab *partial = nullptr;
  std::vector<std::string> names;
};

// Plays the part of a symbol reader: it opens the unit, gives each function a full, a minimal and
// a partial symbol, then finishes each kind of table. The order matters, as the later steps work
// on what the loop collected.
table_set build(std::size_t n) {
  table_set t;
  t.names.reserve(n);
  for (std::size_t i = 0; i < n; i++)
    t.names.push_back(name_of(i));

  objfile *file = objfile_create(nullptr, 0);
  t.file = file;
  text_section.name = ".text";
  text_section.flags = SEC_ALLOC | SEC_CODE;
  text_section.vma = text_start;
  text_section._raw_size = jorb_size_type(n * function_size);
  // The one-entry section table is allocated on the object file's own obstack, so it lives as long
  // as the file; the end pointer is one past that entry.
  auto *entry = static_cast<objfile_section *>(
      libtesk::obstack_alloc(&file->psymbol_obstack, sizeof(objfile_section)));
  *entry = {text_start, text_start + jorb_vma(n * function_size), 0, &text_section, file, 0};
  file->section_table = entry;
  file->section_table_end = entry + 1;

  buildsym_start_reader();
  buildsym_begin_symtab("big.c", "/src", text_start);
  msymbol_reader_begin();
  psymbol_lists_prepare(file, int(n));
  // Takes the current ends of the partial symbol lists, so it has to come after the lists are
  // prepared and before the loop adds to them.
  partial_symtab *p = psymtab_begin_common(file, nullptr, "big.c", text_start,
                                           file->global_psymbols.next, file->static_psymbols.next);
  type_node *ftype = type_function_returning(builtin_type_int);
  for (std::size_t i = 0; i < n; i++) {
    const std::string &name = t.names[i];
    jorb_vma start = text_start + jorb_vma(i * function_size);
    auto *fn = static_cast<symbol *>(libtesk::obstack_alloc(&file->symbol_obstack, sizeof(symbol)));
    // Obstack memory is not cleared, so fields that are not set below would otherwise hold
    // garbage.
    std::memset(fn, 0, sizeof *fn);
    fn->ginfo.language = language_c;
    symbol_store_names(&fn->ginfo, name.c_str(), int(name.size()), file);
    fn->ginfo.section = -1;
    fn->domain = DOMAIN_VAR;
    fn->addr_class = LOC_BLOCK;
    fn->type = ftype;
    pending_list_add_symbol(fn, &unit_global_symbols);
    // The context is opened and closed around each function, so that close_block gets the mark of
    // the blocks that were pending when it began. No locals are added in between.
    lexical_context *c = context_stack_push(0, start);
    c->function = fn;
    c = pop_context();
    buildsym_close_block(fn, &scope_local_symbols, c->blocks_mark, start, start + function_size,
                         file);
    subfile_add_line(active_subfile, int(i + 1), start);
    msymbol_record_full(name.c_str(), start, msym_text, nullptr, -1, &text_section, file);
    psymbol_list_add(name.c_str(), int(name.size()), DOMAIN_VAR, LOC_BLOCK, &file->global_psymbols,
                     0, start, language_c, file);
  }
  // The end address is one past the last function, 0x13e80 for 1000 of them.
  t.primary = buildsym_finish_symtab(text_start + jorb_vma(n * function_size), file, 0);
  msymbol_install(file);
  p->global_count = int(n);
  p->text_high = text_start + jorb_vma(n * function_size);
  // The partial symtab is marked as read in and tied to the finished symtab, which therefore has
  // to exist by now.
  p->readin = 1;
  p->symtab = t.primary;
  // Sorting comes after global_count is set, and the lookup by bisection depends on it.
  psymtab_sort_globals(p);
  t.partial = p;
  return t;
}

// Keeps the tables of one size between benchmarks; the reference stays good until another size is
// asked for. built_for starts at 0, which is no benchmark's size, so the first call builds.
table_set &tables(std::size_t n) {
  static std::size_t built_for;
  static table_set t;
  if (built_for != n) {
    // The old file goes before the new build, which also rewrites the shared text_section; thus
    // tables of two sizes are not held at once.
    if (t.file != nullptr)
      objfile_destroy(t.file);
    t = build(n);
    built_for = n;
  }
  return t;
}

// A fixed seed repeats the same 4096 indexes in each run; n must not be zero.
std::vector<std::size_t> probes(std::size_t n) {
  std::mt19937 rng(7);
  std::vector<std::size_t> v(4096);
  for (std::size_t &x : v)
    x = rng() % n;
  return v;
}

void BM_Build(benchmark::State &state) {
  initialise_once();
  std::size_t n = std::size_t(state.range(0));
  for (auto _ : state) {
    table_set t = build(n);
    benchmark::DoNotOptimize(t.primary);
    // Only the build is timed, including the making of the names; destroying the file is not.
    state.PauseTiming();
    objfile_destroy(t.file);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
  report_memory(state);
}

// The lookup also receives the table set, because the partial symbol search needs its partial
// symtab; the other lookups ignore it.
template <class F>
void by_name(benchmark::State &state, F &&lookup) {
  initialise_once();
  std::size_t n = std::size_t(state.range(0));
  table_set &t = tables(n);
  std::vector<std::size_t> order = probes(n);
  std::size_t k = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(lookup(t, t.names[order[k++ & 4095]].c_str()));
  state.SetItemsProcessed(std::int64_t(state.iterations()));
  report_memory(state);
}

void BM_LookupByName(benchmark::State &state) {
  by_name(state, [](table_set &, const char *name) {
    return symtab_lookup_symbol(name, nullptr, DOMAIN_VAR, nullptr, nullptr);
  });
}
void BM_MinimalSymbolByName(benchmark::State &state) {
  by_name(state, [](table_set &, const char *name) {
    return msymbol_lookup_by_name(name, nullptr, nullptr);
  });
}
void BM_PartialSymbolByName(benchmark::State &state) {
  by_name(state, [](table_set &t, const char *name) {
    return psymtab_lookup_symbol(t.partial, name, nullptr, 1, DOMAIN_VAR);
  });
}

template <class F>
void by_pc(benchmark::State &state, F &&lookup) {
  initialise_once();
  std::size_t n = std::size_t(state.range(0));
  // Called for its effect of making the tables current; the pc is computed from the layout, not
  // read from them.
  tables(n);
  std::vector<std::size_t> order = probes(n);
  std::size_t k = 0;
  for (auto _ : state) {
    // Index 3 gives 0x10036, inside the function that spans 0x10030 to 0x10040.
    jorb_vma pc = text_start + jorb_vma(order[k++ & 4095] * function_size + 6);
    benchmark::DoNotOptimize(lookup(pc));
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()));
}

void BM_BlockAtPc(benchmark::State &state) { by_pc(state, [](jorb_vma pc) { return block_at_pc(pc); }); }
void BM_LineAtPc(benchmark::State &state) {
  by_pc(state, [](jorb_vma pc) { return line_at_pc(pc, 0).line; });
}
void BM_MinimalSymbolAtPc(benchmark::State &state) {
  by_pc(state, [](jorb_vma pc) { return msymbol_at_pc(pc); });
}

}  // namespace

// The sizes go up tenfold: 1000, 10000, 100000 and 1000000.
BENCHMARK(BM_Build)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupByName)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_MinimalSymbolByName)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_PartialSymbolByName)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_BlockAtPc)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_LineAtPc)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_MinimalSymbolAtPc)->RangeMultiplier(10)->Range(1000, 1000000);

BENCHMARK_MAIN();
