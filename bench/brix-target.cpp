// The debugger's target services: "load" of an S-record image into the
// ROM-monitor stand-in (256 KiB and 1 MiB, dBUG and EST, the board's memory
// checked against the image), repeated reads of one block through the data
// cache against the scripted board (cache on and off, packets counted), and
// stepping through 10,000 trace frames with "tfind".  Each comes in two
// sizes so that the cost can be seen to grow linearly.  Times and rates are
// wall-clock: the board runs on its own thread.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/brix-bench.h"
#include "brix/infrun/infrun.h"
#include "brix/remote/memattr.h"
#include "jorb/jorb.h"
#include "testing/board.h"
#include "testing/monitor-board.h"

namespace {

// Runs one command line; false when it raised an error.
bool run(const std::string &line) {
  auto call = [](void *p) {
    std::string copy = *static_cast<const std::string *>(p);
    dispatch_command(copy.data(), 0);
    return 1;
  };
  return call_catching_errors(call, const_cast<std::string *>(&line), "", RETURN_MASK_ALL) == 1;
}

void pop_target() {
  if (target_stack_top()->layer == PROCESS_LAYER)
    target_stack_remove(target_stack_top());
}

std::string image_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t x = 12345;
  for (char &c : bytes) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 16);
  }
  return bytes;
}

// An m68k object with one loadable section of SIZE bytes at 0x10000.
std::string write_image(const std::string &bytes) {
  std::string path = "/tmp/brix-target-bench-" + std::to_string(getpid()) + "-" +
                     std::to_string(bytes.size()) + ".o";
  jorb *out = jorb_openw(path.c_str(), "elf32-m68k");
  if (out == nullptr || !jorb_set_format(out, jorb_object) ||
      !jorb_set_arch_mach(out, jorb_arch_m68k, 0))
    std::abort();
  asection *text = jorb_make_section_anyway(out, ".text");
  if (text == nullptr ||
      !jorb_set_section_flags(out, text, SEC_ALLOC | SEC_LOAD | SEC_HAS_CONTENTS | SEC_CODE) ||
      !jorb_set_section_size(out, text, bytes.size()))
    std::abort();
  text->vma = text->lma = 0x10000;
  asymbol *none[] = {nullptr};
  if (!jorb_set_symtab(out, none, 0) ||
      !jorb_set_section_contents(out, text, bytes.data(), 0, bytes.size()) || !jorb_close(out))
    std::abort();
  return path;
}

void BM_Load(benchmark::State &state, tesk_testing::MonitorKind kind, const char *name) {
  brix_bench::initialise_once();
  const std::size_t size = std::size_t(state.range(0)) << 10;
  const std::string bytes = image_bytes(size);
  const std::string path = write_image(bytes);
  tesk_testing::MonitorBoard board(kind);
  if (!run(std::string("target ") + name + " " + board.device())) {
    state.SkipWithError("target refused");
    return;
  }
  int records = 0;
  bool same = true;
  for (auto _ : state) {
    board.clear_records();
    if (!run("load " + path))
      state.SkipWithError("load failed");
    records = board.records_loaded();
    state.PauseTiming();
    same = same && board.read_memory(0x10000, size) == bytes;
    state.ResumeTiming();
  }
  if (!same)
    state.SkipWithError("board memory differs from the image");
  state.counters["records"] = records;
  state.counters["records_per_second"] =
      benchmark::Counter(double(records) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(size));
  state.counters["image_matches"] = same ? 1 : 0;
  pop_target();
  unlink(path.c_str());
}
BENCHMARK_CAPTURE(BM_Load, dbug, tesk_testing::MonitorKind::dbug, "dbug")
    ->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_Load, est, tesk_testing::MonitorKind::est, "est")
    ->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void connect(tesk_testing::ScriptedBoard &board) {
  if (!run("target remote " + board.device()))
    std::abort();
  board.wait_idle();
  board.clear_records();
}

// PASSES reads of the same BLOCK bytes, each in 64-byte pieces as a
// display command would ask for them.
void BM_RepeatedReads(benchmark::State &state, bool cached) {
  brix_bench::initialise_once();
  const int block = int(state.range(0));
  constexpr int passes = 100;
  tesk_testing::ScriptedBoard board;
  board.write_memory(0x10000, image_bytes(0x1000));
  connect(board);
  mem_region_clear_all(true);
  target_data_cache_clear();
  run(cached ? "set remotecache on" : "set remotecache off");
  run(cached ? "mem 0x10000 0x11000 cache" : "mem 0x10000 0x11000 nocache");
  std::vector<char> buffer(std::size_t(block), 0);
  std::size_t packets = 0;
  for (auto _ : state) {
    target_data_cache_clear();
    board.clear_records();
    for (int p = 0; p < passes; p++)
      for (int at = 0; at < block; at += 64)
        if (target_memory_read(0x10000 + jorb_vma(at), buffer.data() + at, 64) != 0)
          state.SkipWithError("read failed");
    board.wait_idle();
    packets = board.packets().size();
  }
  state.counters["packets"] = double(packets);
  state.counters["packets_per_pass"] = double(packets) / passes;
  state.SetBytesProcessed(std::int64_t(state.iterations()) * passes * block);
  mem_region_clear_all(true);
  target_data_cache_clear();
  run("set remotecache off");
  pop_target();
}
BENCHMARK_CAPTURE(BM_RepeatedReads, cache_on, true)
    ->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RepeatedReads, cache_off, false)
    ->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TraceFrames(benchmark::State &state) {
  brix_bench::initialise_once();
  const int frames = int(state.range(0));
  tesk_testing::ScriptedBoard board;
  board.map_memory(0x1000, 0x1000);
  board.map_memory(0xf000, 0x1000);
  board.set_register(tesk_testing::BOARD_SP, 0xff00);
  board.set_register(tesk_testing::BOARD_PC, 0x1000);
  for (int i = 0; i < frames; i++)
    board.add_trace_frame(1 + i % 3, 0x1000 + 2 * std::uint32_t(i % 64));
  connect(board);
  std::size_t packets = 0;
  for (auto _ : state) {
    board.clear_records();
    run("tfind none");
    for (int i = 0; i < frames; i++)
      if (!run("tfind")) {
        state.SkipWithError("tfind failed");
        break;
      }
    board.wait_idle();
    packets = board.packets().size();
  }
  state.counters["packets_per_frame"] = double(packets) / frames;
  state.counters["frames_per_second"] =
      benchmark::Counter(double(frames) * double(state.iterations()), benchmark::Counter::kIsRate);
  run("tfind none");
  pop_target();
}
BENCHMARK(BM_TraceFrames)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
