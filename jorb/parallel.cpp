// The threads a step's parts run on.  Making a thread and waking an idle
// core is slow on some hosts (a millisecond for a handful of threads on a
// virtual machine), so the threads are made once, on first use, and wait
// for the next step between steps.  They wait on the step's number and
// the caller on the count still inside, with no lock: woken all at once,
// threads that each took a lock on waking queued on it, step after step.
#include "jorb/parallel.h"

#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct parts_pool {
  // The step running (its fields are set before its number is), and how
  // many threads are still inside it.
  std::atomic<std::uint32_t> generation{0};
  void (*work)(void *, unsigned int) = nullptr;
  void *data = nullptr;
  unsigned int parts = 0;
  std::atomic<unsigned int> next{0};
  std::atomic<unsigned int> inside{0};
  unsigned int threads = 0;
};

// Made on first use and never taken apart: its threads wait to the end.
parts_pool *pool = nullptr;
std::mutex pool_made;
// Set while a step has the pool's threads.
std::atomic<bool> taken{false};

bool take_pool() {
  bool expected = false;
  return taken.compare_exchange_strong(expected, true, std::memory_order_acquire);
}

void start_step(parts_pool *p, unsigned int parts, void (*work)(void *, unsigned int), void *data) {
  p->work = work;
  p->data = data;
  p->parts = parts;
  p->next.store(0, std::memory_order_relaxed);
  p->inside.store(p->threads, std::memory_order_relaxed);
  p->generation.fetch_add(1, std::memory_order_release);
  p->generation.notify_all();
}

// Every thread has left the step before its parts' data goes.
void end_step(parts_pool *p) {
  for (unsigned int left; (left = p->inside.load(std::memory_order_acquire)) != 0;) p->inside.wait(left);
  taken.store(false, std::memory_order_release);
}

thread_local bool in_pool_thread = false;

void take_parts(parts_pool *p) {
  for (unsigned int k; (k = p->next.fetch_add(1, std::memory_order_relaxed)) < p->parts;) p->work(p->data, k);
}

void pool_thread(parts_pool *p) {
  in_pool_thread = true;
  std::uint32_t seen = 0;
  for (;;) {
    std::uint32_t now;
    while ((now = p->generation.load(std::memory_order_acquire)) == seen) p->generation.wait(seen);
    seen = now;
    take_parts(p);
    if (p->inside.fetch_sub(1, std::memory_order_acq_rel) == 1) p->inside.notify_one();
  }
}

parts_pool *the_pool() {
  std::lock_guard<std::mutex> made(pool_made);
  if (pool == nullptr) {
    auto *p = new parts_pool;
    const unsigned int want = jorb_parallel_threads();
    try {
      platform::outside_signals_blocked held;
      for (unsigned int k = 1; k < want; k++) {
        std::thread(pool_thread, p).detach();
        p->threads++;
      }
    } catch (...) {
      // Fewer threads, or none: the parts run here.
    }
    pool = p;
  }
  return pool;
}

}  // namespace

unsigned int jorb_parallel_threads_limit = 0;

unsigned int jorb_parallel_threads() {
  if (jorb_parallel_threads_limit != 0) return jorb_parallel_threads_limit;
  return std::min(platform::usable_cores(), 8u);
}

void jorb_run_parts_on(unsigned int parts, void (*work)(void *, unsigned int), void *data) {
  parts_pool *p = parts > 1 && !in_pool_thread && take_pool() ? the_pool() : nullptr;
  if (p != nullptr && p->threads == 0) {
    taken.store(false, std::memory_order_release);
    p = nullptr;
  }
  if (p == nullptr) {
    for (unsigned int k = 0; k < parts; k++) work(data, k);
    return;
  }
  start_step(p, parts, work, data);
  take_parts(p);
  end_step(p);
}

bool jorb_run_parts_behind(unsigned int parts, void (*work)(void *, unsigned int), void *data) {
  if (parts == 0 || in_pool_thread || !take_pool()) return false;
  parts_pool *p = the_pool();
  if (p->threads < parts) {
    taken.store(false, std::memory_order_release);
    return false;
  }
  start_step(p, parts, work, data);
  return true;
}

void jorb_parallel_wait() {
  if (pool != nullptr) end_step(pool);
}
