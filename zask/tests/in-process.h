// Runs of the assembler inside the calling process, one after another: the
// assembler ends every run through its exit, which here unwinds back to the
// caller instead of ending the process, and then forgets the run.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "libtesk/xmalloc.h"
#include "zask/as.h"

namespace zask_test {

// Assembles with ARGS (the program's name first) through TARGET; the
// messages go to MESSAGES, or to standard error when it is null.  The
// run's exit status.
inline int run_in_process(const zask::zask_target *target, std::vector<std::string> args,
                          std::FILE *messages = nullptr) {
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  std::FILE *saved = stderr;
  if (messages != nullptr)
    stderr = messages;
  int status = -1;
  libtesk::xexit_throws(true);
  try {
    zask::zask_main(static_cast<int>(argv.size() - 1), argv.data(), target);
  } catch (const libtesk::exit_request &end) {
    status = end.status;
  }
  libtesk::xexit_throws(false);
  zask::zask_reset();
  stderr = saved;
  return status;
}

}  // namespace zask_test
