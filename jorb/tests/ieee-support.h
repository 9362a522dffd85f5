// Shared by the IEEE-695 tests: the m68k debugger's vectors installed, and
// modules and libraries built byte by byte from their records.
#pragma once

#include "format-support.h"
#include "m68k-support.h"
#include "jorb/ieee/ieee.h"
#include "jorb/m68k/m68k.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace ieee_test {

using namespace fmt_test;

inline void use_brix_vectors() { use_vectors(jorb_m68k_brix_vectors, jorb_m68k_default_vector); }

inline std::string num(std::uint32_t v) {
  if (v < 128) return std::string(1, static_cast<char>(v));
  unsigned n = v > 0xffffff ? 4 : v > 0xffff ? 3 : v > 0xff ? 2 : 1;
  std::string s(1, static_cast<char>(0x80 + n));
  for (unsigned i = n; i-- > 0;) s += static_cast<char>(v >> (8 * i));
  return s;
}

inline std::string nm(const std::string &s) {
  const std::size_t n = s.size();
  if (n <= 127) return std::string(1, static_cast<char>(n)) + s;
  if (n <= 255) return std::string(1, '\xde') + static_cast<char>(n) + s;
  return std::string(1, '\xdf') + static_cast<char>(n >> 8) + static_cast<char>(n & 0xff) + s;
}

inline std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s += static_cast<char>(x);
  return s;
}

// A module: header, directory and the parts given, in directory order;
// an empty part is absent (offset 0).
struct Module {
  std::string processor = "68000";
  std::string name = "mod";
  std::array<std::string, 6> parts;  // W0 .. W5
  std::string trailer;               // W6, may be empty but is always present

  // Offsets of the parts in the built module.
  std::array<std::uint32_t, 8> offsets{};

  std::string build() {
    std::string head = "\xe0" + nm(processor) + nm(name) + bytes({0xec, 8, 4});
    std::size_t pos = head.size() + 64;
    std::string body;
    for (std::size_t i = 0; i < 6; i++) {
      offsets[i] = parts[i].empty() ? 0 : static_cast<std::uint32_t>(pos + body.size());
      body += parts[i];
    }
    offsets[6] = static_cast<std::uint32_t>(pos + body.size());
    body += trailer;
    offsets[7] = static_cast<std::uint32_t>(pos + body.size());
    body += '\xe1';
    std::string dir;
    for (unsigned i = 0; i < 8; i++) {
      dir += bytes({0xe2, 0xd7, static_cast<int>(i), 0x84});
      for (int k = 3; k >= 0; k--) dir += static_cast<char>(offsets[i] >> (8 * k));
    }
    return head + dir + body;
  }
};

// A relocatable module of two sections: 1 ".text" (code, 16 bytes) and
// 2 ".data" (data, 8 bytes), with `data` as its data part.
inline Module two_sections(const std::string &data = "") {
  Module m;
  m.parts[2] = "\xe6\x01\xc3\xd0" + nm(".text") + "\xe7\x01\x02" + bytes({0xe2, 0xd3, 1, 16}) + "\xe6\x02\xc3\xc4" +
               nm(".data") + "\xe7\x02\x04" + bytes({0xe2, 0xd3, 2, 8});
  m.parts[5] = data;
  return m;
}

using m68k_test::relocs_of;

inline jorb *open_module(const std::string &bytes, const char *name = "m.ieee") {
  return m68k_test::open_recognised(bytes, name);
}

// A fixed clock for the writer's time stamp: 2001-02-03 04:05:06 local.
inline std::time_t fixed_time() {
  std::tm t{};
  t.tm_year = 101;
  t.tm_mon = 1;
  t.tm_mday = 3;
  t.tm_hour = 4;
  t.tm_min = 5;
  t.tm_sec = 6;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Chains INPUT, an IEEE-695 module, to the module OUTPUT writes, so its
// debug part is copied with its section references moved to the input
// sections' output places.  No program builds a module from others.
inline bool ieee_chain_input(jorb *output, jorb *input) {
  ieee_module_data *m = ieee_data(output);
  if (m == nullptr || input->xvec != &jorb_ieee_vec || input->format != jorb_object) return false;
  auto *chain = static_cast<jorb **>(jorb_alloc(output, (m->input_count + 1) * sizeof(jorb *)));
  if (chain == nullptr) return false;
  if (m->input_count != 0) std::memcpy(chain, m->input_chain, m->input_count * sizeof(jorb *));
  chain[m->input_count++] = input;
  m->input_chain = chain;
  return true;
}

}  // namespace ieee_test
