// The regular-expression compiler's and matcher's shared view of a compiled
// program: operand encoding, the word-character table and the limits.
#pragma once

#include "libtesk/regex.h"

#include <cstddef>
#include <cstdint>

namespace libtesk::regex_program {

// No program grows beyond this many bytes.
inline constexpr std::size_t kMaxProgram = 65536;
// The largest interval bound (also what an omitted upper bound means).
inline constexpr int kMaxRepeat = 32767;
// Groups above this number record no positions.
inline constexpr unsigned kMaxMemoryGroup = 255;

// Jump offsets: signed, little endian, relative to the byte after them.
inline int read_offset(const unsigned char *p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}
inline unsigned read_count(const unsigned char *p) { return unsigned(p[0] | (p[1] << 8)); }
inline void write16(unsigned char *p, unsigned v) {
  p[0] = static_cast<unsigned char>(v & 0xff);
  p[1] = static_cast<unsigned char>((v >> 8) & 0xff);
}

// The lower bound of the succeed_n at PC as compiled: the set_number_at
// just before it holds it, while the succeed_n's own count changes as
// matches run.  PC + 5 must be within the program.
inline unsigned succeed_n_lower_bound(const unsigned char *prog, std::size_t pc) {
  if (pc >= 5 && prog[pc - 5] == RX_OP_SET_NUMBER_AT &&
      long(pc - 5) + 3 + read_offset(prog + pc - 4) == long(pc + 3))
    return read_count(prog + pc - 2);
  return read_count(prog + pc + 3);
}

// ASCII letters, digits and '_'.
inline bool is_word_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// One-byte operations that consume nothing: tests of the position, and
// markers for the failure stack.
inline bool is_zero_width(unsigned char op) {
  switch (op) {
  case RX_OP_NO_OP:
  case RX_OP_BEGLINE:
  case RX_OP_ENDLINE:
  case RX_OP_BEGBUF:
  case RX_OP_ENDBUF:
  case RX_OP_WORDBEG:
  case RX_OP_WORDEND:
  case RX_OP_WORDBOUND:
  case RX_OP_NOTWORDBOUND:
  case RX_OP_PUSH_DUMMY_FAILURE:
    return true;
  default:
    return false;
  }
}

// Bit C of a bracket list's bitmap of LENGTH bytes.
inline bool charset_has(const unsigned char *map, unsigned length, unsigned char c) {
  return c / 8u < length && (map[c / 8u] >> (c % 8u)) & 1u;
}

}  // namespace libtesk::regex_program
