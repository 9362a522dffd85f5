// Work done for the final link's pass on another thread says nothing: a
// report it would make, or a callback it would call, is only noted, and
// the pass does that work again itself, so every message comes in the
// order and with the effects of a link on one thread.
#pragma once

#include "jorb/elf/elf-link.h"

#include <thread>
#include <vector>

// Set on a thread when its quiet work wanted to report something.
extern thread_local bool elf_link_report_wanted;

// While it lives, this thread's work is quiet: reports are only noted.
struct elf_link_quiet_work : jorb_quiet_scope {
  elf_link_quiet_work();
};

// Callbacks that only note that they were called.
jorb_link_callbacks elf_link_quiet_callbacks();

// The threads that work quietly for the pass: the threads kept for link
// steps when they are free (waking them is quicker than making threads),
// else threads of their own; with the link's settings and the quiet
// callbacks for them to use.
struct elf_link_quiet_workers {
  jorb_link_info info;
  jorb_link_callbacks callbacks;
  bool behind = false;
  std::vector<std::thread> threads;

  // Runs WORK(DATA) on N threads, with LINK's settings.
  void start(const jorb_link_info *link, unsigned int n, void (*work)(void *), void *data);
  // Waits for them all to end.
  void join();

 private:
  void (*work_)(void *) = nullptr;
  void *data_ = nullptr;
};
