// Values of hexadecimal digits, for the hex-text object formats.
#pragma once

#include <array>

namespace libtesk {

namespace hex_detail {
constexpr std::array<unsigned char, 256> make_table() {
  std::array<unsigned char, 256> table{};
  for (auto &v : table)
    v = 99;
  for (int c = '0'; c <= '9'; ++c)
    table[c] = static_cast<unsigned char>(c - '0');
  for (int c = 0; c < 6; ++c)
    table['A' + c] = table['a' + c] = static_cast<unsigned char>(10 + c);
  return table;
}
}  // namespace hex_detail

// Indexed by an unsigned char: the digit's value, or 99 for a non-digit.
inline constexpr std::array<unsigned char, 256> _hex_value = hex_detail::make_table();

// The table is constant; kept so callers may prepare it as they always did.
inline void hex_init() {}

}  // namespace libtesk
