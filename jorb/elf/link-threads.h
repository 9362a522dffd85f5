// Running a link step's independent parts on several threads at once.
#pragma once

#include "jorb/elf/elf-link.h"
#include "jorb/parallel.h"

#include <algorithm>

// How many parts a step is cut into: one for each thread the machine
// gives, or the tests' setting (1: the step runs on this thread alone).
inline unsigned int elf_link_step_threads() {
  return elf_link_worker_threads != 0 ? elf_link_worker_threads : jorb_parallel_threads();
}

template <class F>
void elf_link_run_parts(unsigned int parts, F &&work) {
  jorb_run_parts(parts, work);
}
