// Captures what a piece of code writes to standard error.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace jorb_test {

template <class F>
std::string capture_stderr(F &&f) {
  std::fflush(stderr);
  std::FILE *tmp = std::tmpfile();
  int saved = ::dup(fileno(stderr));
  ::dup2(fileno(tmp), fileno(stderr));
  f();
  std::fflush(stderr);
  ::dup2(saved, fileno(stderr));
  ::close(saved);
  std::string out;
  std::rewind(tmp);
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0) out.append(buf, n);
  std::fclose(tmp);
  return out;
}

}  // namespace jorb_test
