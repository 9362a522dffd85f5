// Devices in a test's own folder, for the outputs a test aims at a device:
// the null device, which takes every write, and the full one, on which
// every write fails with "No space left on device".  No test names the
// machine's own nodes as an output: a program that replaced or removed its
// output by mistake would take them from the machine.
#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tesk_testing {

enum class Device { null, full };

// Makes a node of DEVICE at PATH (a name in the test's folder) and returns
// PATH.  Where no node can be made (not as root), a link to the machine's
// node stands in: it is the link a mistaken removal would take.
inline std::string make_device(const std::string &path, Device device) {
  const unsigned minor = device == Device::null ? 3 : 7;
  if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0 &&
      ::symlink(device == Device::null ? "/dev/null" : "/dev/full", path.c_str()) != 0)
    return "";
  return path;
}

// A stream that takes every write and keeps nothing, for the messages a
// test does not look at; the caller closes it.
inline std::FILE *discarding_stream() {
  cookie_io_functions_t functions{};
  functions.write = [](void *, const char *, std::size_t size) -> ssize_t { return static_cast<ssize_t>(size); };
  std::FILE *stream = fopencookie(nullptr, "w", functions);
  if (stream == nullptr)
    std::abort();
  return stream;
}

}  // namespace tesk_testing
