// What the debugger's benchmarks share: the debugger set up once for a
// benchmark process, loading and forgetting a program's symbols, and the
// peak memory counter.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "brix/catchers.h"
#include "brix/command-loop.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"

namespace brix_bench {

inline void initialise_once() {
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

// Loads PATH as the main symbol file; errors are reported, not raised.
inline void load(const std::string &path) {
  auto call = [](void *p) {
    symbol_file_load_main(static_cast<const std::string *>(p)->c_str(), 0);
    return 0;
  };
  call_catching_errors(call, const_cast<std::string *>(&path), "", RETURN_MASK_ALL);
}

inline void unload() {
  while (objfile_list != nullptr)
    objfile_destroy(objfile_list);
}

inline void report_memory(benchmark::State &state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
}

// The megabytes of the file's sections whose names begin with PREFIX.
inline double section_megabytes(const std::string &path, const char *prefix) {
  jorb *handle = jorb_openr(path.c_str(), nullptr);
  double bytes = 0;
  if (handle != nullptr && jorb_check_format(handle, jorb_object))
    for (asection *s = handle->sections; s != nullptr; s = s->next)
      if (std::string(s->name).rfind(prefix, 0) == 0)
        bytes += double(jorb_section_size(s));
  if (handle != nullptr)
    jorb_close(handle);
  return bytes / 1e6;
}

}  // namespace brix_bench
