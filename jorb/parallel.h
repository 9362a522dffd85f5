// Running independent parts of one step on the machine's cores.
#pragma once

#include <type_traits>

// Runs WORK(0) .. WORK(PARTS - 1), each once, on a few threads kept for the
// purpose and this one, and returns when all are done.  Parts are taken in
// turn by whichever thread is free.  A call made while another runs (or
// from inside a part) runs its parts here, one after another.
void jorb_run_parts_on(unsigned int parts, void (*work)(void *, unsigned int), void *data);

template <class F>
void jorb_run_parts(unsigned int parts, F &&work) {
  using W = std::remove_reference_t<F>;
  jorb_run_parts_on(parts, [](void *data, unsigned int k) { (*static_cast<W *>(data))(k); },
                    const_cast<void *>(static_cast<const void *>(&work)));
}

// Starts WORK(0) .. WORK(PARTS - 1) on the kept threads alone, each part on
// a thread of its own (parts may run until told to end), and returns at
// once; jorb_parallel_wait waits for them.  False, with nothing started,
// when the threads are fewer than PARTS or another step has them.
bool jorb_run_parts_behind(unsigned int parts, void (*work)(void *, unsigned int), void *data);
void jorb_parallel_wait();

// The threads the parts may use at most, this one among them: the
// machine's cores, at most eight, or (when nonzero) the tests' setting.
unsigned int jorb_parallel_threads();
extern unsigned int jorb_parallel_threads_limit;
