// What the preloaded shims share: the next definition of a function they
// stand in front of, and the mode argument of an open call.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>

#include <cstdarg>

namespace shim {

template <class F>
F next(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The mode is there only with O_CREAT or O_TMPFILE.
inline mode_t mode_argument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, unsigned)) : 0;
}

}  // namespace shim
