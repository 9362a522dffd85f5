// The remote protocol against the scripted board: single-stepping 10,000
// instructions (each step a resume, its stop reply and one register-cache
// fill) and reading 1 MB of target memory in the largest packets the
// receive buffer allows.  Reported: round trips per step and per megabyte,
// and the time.
#include <benchmark/benchmark.h>

#include <string>

#include "brix/arch/arch.h"
#include "brix/command-loop.h"
#include "brix/infrun/infrun.h"
#include "brix/remote/remote-internal.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "testing/board.h"

namespace {

// Each benchmark calls this first; the static flag turns the later calls into no-ops, so
// global_initialise runs once per process.
void initialise_once() {
  static bool done;
  if (!done) {
    done = true;
    brix_stdout = stream_over_file(stdout);
    brix_stderr = brix_stdlog = brix_stdtarg = brix_stdtargerr = stream_over_file(stderr);
    create_last_error_stream();
    command_input = stdin;
    global_initialise("bench");
  }
}

// The device name is copied because the open call is given a writable buffer. Waiting for the
// board and then clearing its records keeps the packets of the connection itself out of the
// counts.
void connect(tesk_testing::ScriptedBoard &board) {
  std::string device = board.device();
  remote_open_common(device.data(), 0, &remote_target, 0, 0);
  board.wait_idle();
  board.clear_records();
}

// Called before the board goes out of scope, so the target is off the stack while its board still
// exists.
void disconnect() { target_stack_remove(&remote_target); }

void BM_SingleStep(benchmark::State &state) {
  initialise_once();
  tesk_testing::ScriptedBoard board;
  connect(board);
  constexpr int steps = 10000;
  for (auto _ : state) {
    // Records restart in each iteration, so the packets counted after the loop are those of the
    // last one, and are divided by steps alone.
    board.clear_records();
    for (int i = 0; i < steps; i++) {
      target_wait_status status;
      target_current.resume(inferior_id, 1, 0);
      target_current.wait(inferior_id, &status);
      // Forces the pc read below to fetch registers from the board again instead of using values
      // cached for an earlier stop.
      register_cache_invalidate_all();
      benchmark::DoNotOptimize(current_pc_read());
    }
    board.wait_idle();
  }
  state.counters["round_trips_per_step"] = double(board.packets().size()) / steps;
  state.counters["steps_per_second"] =
      benchmark::Counter(double(steps) * double(state.iterations()), benchmark::Counter::kIsRate);
  disconnect();
}
BENCHMARK(BM_SingleStep)->Unit(benchmark::kMillisecond);

void BM_ReadMegabyte(benchmark::State &state) {
  initialise_once();
  tesk_testing::ScriptedBoard board;
  constexpr int size = 1 << 20;
  board.map_memory(0x100000, size);
  connect(board);
  std::string buffer(size, '\0');
  for (auto _ : state) {
    board.clear_records();
    if (remote_read_bytes(0x100000, buffer.data(), size) != size)
      state.SkipWithError("short read");
    board.wait_idle();
  }
  state.counters["round_trips"] = double(board.packets().size());
  // An average over the last iteration: 1048576 bytes in 2048 packets would give 512.
  state.counters["bytes_per_packet"] = double(size) / double(board.packets().size());
  state.SetBytesProcessed(std::int64_t(state.iterations()) * size);
  disconnect();
}
BENCHMARK(BM_ReadMegabyte)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
