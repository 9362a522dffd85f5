// Remainders by a divisor fixed in advance, by multiplication instead of
// division: the hash tables take one or two remainders per lookup, and a
// hardware divide costs several times a multiply.
#pragma once

#include <cstdint>

namespace libtesk {

// The reciprocal of D (nonzero, below 2^32) as a 64-bit fraction; with it
// fast_mod gives exactly n % d for every 32-bit n.
constexpr std::uint64_t fast_mod_magic(std::uint32_t d) { return UINT64_MAX / d + 1; }

inline std::uint32_t fast_mod(std::uint32_t n, std::uint64_t magic, std::uint32_t d) {
  std::uint64_t fraction = magic * n;  // the fractional part of n / d
  return static_cast<std::uint32_t>((static_cast<unsigned __int128>(fraction) * d) >> 64);
}

}  // namespace libtesk
