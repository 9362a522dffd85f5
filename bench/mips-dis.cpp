// MIPS disassembly throughput: instructions per second over a buffer of
// typical code (ALU, loads and stores, branches, FPU) and over random words,
// the worst case for the table lookup.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "opcodes/disasm.h"

namespace {

int discard(void *, const char *, ...) { return 0; }

std::vector<jorb_byte> to_bytes(const std::vector<std::uint32_t> &words) {
  std::vector<jorb_byte> b;
  for (std::uint32_t w : words)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<jorb_byte>(w >> (8 * i)));
  return b;
}

void run(benchmark::State &state, std::vector<jorb_byte> bytes, unsigned long machine) {
  disasm_context ctx;
  disasm_init_context(&ctx, nullptr, discard);
  ctx.arch_number = jorb_arch_mips;
  ctx.machine = machine;
  ctx.byte_order = JORB_ENDIAN_LITTLE;
  ctx.window = bytes.data();
  ctx.window_address = 0x80000000;
  ctx.window_length = static_cast<unsigned>(bytes.size());
  std::int64_t n = 0;
  for (auto _ : state) {
    for (jorb_vma pc = ctx.window_address; pc < ctx.window_address + bytes.size(); pc += 4) {
      benchmark::DoNotOptimize(mips_print_insn_little(pc, &ctx));
      ++n;
    }
  }
  state.SetItemsProcessed(n);
}

void BM_mips_dis_typical_code(benchmark::State &state) {
  const std::vector<std::uint32_t> kernel = {
      0x27BDFFE0, 0xAFBF001C, 0xAFB00018, 0x00808021, 0x8E020000, 0x10400006, 0x00000000,
      0x24420001, 0xAE020000, 0x0C000040, 0x00000000, 0x8FBF001C, 0x8FB00018, 0x03E00008,
      0x27BD0020, 0x46020800, 0xC7A40010, 0x44822000, 0x00851021, 0x00041080, 0x3C1C0001,
      0x0085001A, 0x00001012, 0x40086000, 0x1000FFFF, 0x00851025, 0x30A4FF00, 0x2C820010};
  std::vector<std::uint32_t> words;
  for (int i = 0; i < 256; ++i) words.insert(words.end(), kernel.begin(), kernel.end());
  run(state, to_bytes(words), jorb_mach_mipsisa32);
}
BENCHMARK(BM_mips_dis_typical_code);

void BM_mips_dis_random_words(benchmark::State &state) {
  std::mt19937 rng(7);
  std::vector<std::uint32_t> words(8192);
  for (auto &w : words) w = rng();
  run(state, to_bytes(words), jorb_mach_mipsisa64);
}
BENCHMARK(BM_mips_dis_random_words);

}  // namespace

BENCHMARK_MAIN();
