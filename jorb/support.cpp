// Support routines every format uses: checked allocation, byte-order access,
// jorb_log2, and the parsing and printing of addresses.
#include "jorb/libjorb.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// No single block can be larger than the address space allows an object to be.
constexpr std::uintmax_t max_block = PTRDIFF_MAX;

// The limit is tested in the widest unsigned type, before the cast, so a 64-bit request on a host
// with a 32-bit size_t is refused and not cut down to a small block. A null result for size 0 sets
// no error, because malloc may legally return null there.
void *jorb_malloc(jorb_size_type size) {
  if (static_cast<std::uintmax_t>(size) > max_block) {
    jorb_set_error(jorb_error_no_memory);
    return nullptr;
  }
  void *p = std::malloc(static_cast<std::size_t>(size));
  if (p == nullptr && size != 0) jorb_set_error(jorb_error_no_memory);
  return p;
}

// On failure the old block is still allocated and still belongs to the caller, so the result must
// not overwrite the only pointer to it until it has been checked.
void *jorb_realloc(void *block, jorb_size_type size) {
  if (static_cast<std::uintmax_t>(size) > max_block) {
    jorb_set_error(jorb_error_no_memory);
    return nullptr;
  }
  void *p = block == nullptr ? std::malloc(static_cast<std::size_t>(size))
                             : std::realloc(block, static_cast<std::size_t>(size));
  if (p == nullptr && size != 0) jorb_set_error(jorb_error_no_memory);
  return p;
}

// calloc: large blocks come zeroed from the system without being touched.
void *jorb_zmalloc(jorb_size_type size) {
  if (static_cast<std::uintmax_t>(size) > max_block) {
    jorb_set_error(jorb_error_no_memory);
    return nullptr;
  }
  // A zero size is raised to one byte, so null here always means failure, unlike in jorb_malloc.
  void *p = std::calloc(size != 0 ? static_cast<std::size_t>(size) : 1, 1);
  if (p == nullptr) jorb_set_error(jorb_error_no_memory);
  return p;
}

// ---------------------------------------------------------------------------
// Byte order

namespace {

// Working byte by byte makes the result independent of the host's byte order and of p's alignment.
// Bytes 12 34 give 0x12, then 0x1234. With n above 8 the leading bytes would be shifted out.
std::uint64_t get_big(const void *p, int n) {
  const auto *b = static_cast<const jorb_byte *>(p);
  std::uint64_t v = 0;
  for (int i = 0; i < n; i++) v = (v << 8) | b[i];
  return v;
}

std::uint64_t get_little(const void *p, int n) {
  const auto *b = static_cast<const jorb_byte *>(p);
  std::uint64_t v = 0;
  // The test comes before the decrement, so the body sees n-1 down to 0 and the last byte ends up
  // most significant.
  for (int i = n; i-- > 0;) v = (v << 8) | b[i];
  return v;
}

// Fills from the end, lowest byte first: 0x1234 with n = 2 stores 34 in b[1], then 12 in b[0].
// Bits above n bytes are dropped silently.
void put_big(std::uint64_t v, void *p, int n) {
  auto *b = static_cast<jorb_byte *>(p);
  for (int i = n; i-- > 0;) {
    b[i] = static_cast<jorb_byte>(v);
    v >>= 8;
  }
}

void put_little(std::uint64_t v, void *p, int n) {
  auto *b = static_cast<jorb_byte *>(p);
  for (int i = 0; i < n; i++) {
    b[i] = static_cast<jorb_byte>(v);
    v >>= 8;
  }
}


// When the address type is narrower than 64 bits, the eight-byte accessors below assert, and then
// the getters return 0 and the putters leave the buffer untouched.
constexpr bool have_64 = JORB_ARCH_SIZE == 64;

}  // namespace


jorb_vma jorb_getb64(const void *p) {
  if (!have_64) {
    JORB_ASSERT(false);
    return 0;
  }
  return static_cast<jorb_vma>(get_big(p, 8));
}
jorb_vma jorb_getl64(const void *p) {
  if (!have_64) {
    JORB_ASSERT(false);
    return 0;
  }
  return static_cast<jorb_vma>(get_little(p, 8));
}
jorb_signed_vma jorb_getb_signed_64(const void *p) {
  if (!have_64) {
    JORB_ASSERT(false);
    return 0;
  }
  // All eight bytes are read, so the top bit of the field lands in the sign bit and no separate
  // sign extension is needed: eight ff bytes give -1.
  return static_cast<jorb_signed_vma>(get_big(p, 8));
}
jorb_signed_vma jorb_getl_signed_64(const void *p) {
  if (!have_64) {
    JORB_ASSERT(false);
    return 0;
  }
  return static_cast<jorb_signed_vma>(get_little(p, 8));
}

void jorb_putb64(jorb_vma v, void *p) {
  if (!have_64) {
    JORB_ASSERT(false);
    return;
  }
  put_big(v, p, 8);
}
void jorb_putl64(jorb_vma v, void *p) {
  if (!have_64) {
    JORB_ASSERT(false);
    return;
  }
  put_little(v, p, 8);
}

// The width must be a non-negative multiple of 8. Bytes are produced lowest first and index
// chooses where each goes: 24 bits of 0x010203 in big-endian order put 03 at b[2], 02 at b[1] and
// 01 at b[0].
void jorb_put_bits(jorb_vma value, void *p, int bits, jorb_boolean big_p) {
  if (bits % 8 != 0 || bits < 0) JORB_FAIL();
  int bytes = bits / 8;
  auto *b = static_cast<jorb_byte *>(p);
  std::uint64_t v = value;
  for (int i = 0; i < bytes; i++) {
    int index = big_p ? bytes - i - 1 : i;
    b[index] = static_cast<jorb_byte>(v);
    // After the eighth byte the value is used up, so fields wider than 64 bits are padded with
    // zeros, not with the sign.
    v = i < 7 ? v >> 8 : 0;
  }
}

// Reads the most significant byte first in either order. The result is not sign-extended, so an
// 8-bit ff gives 255, and a field wider than 64 bits keeps just its low 64 bits.
jorb_vma jorb_get_bits(const void *p, int bits, jorb_boolean big_p) {
  if (bits % 8 != 0 || bits < 0) JORB_FAIL();
  int bytes = bits / 8;
  const auto *b = static_cast<const jorb_byte *>(p);
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; i++) {
    int index = big_p ? i : bytes - i - 1;
    v = (v << 8) | b[index];
  }
  return static_cast<jorb_vma>(v);
}

jorb_boolean jorb_write_bigendian_4byte_int(jorb *ajorb, unsigned int value) {
  jorb_byte buffer[4];
  put_big(value, buffer, 4);
  return jorb_bwrite(buffer, 4, ajorb) == 4;
}

// Rounds down: 9 is shifted to 4, 2, 1 and 0, which counts three steps. Both 0 and 1 give 0.
unsigned int jorb_log2(jorb_vma x) {
  unsigned int result = 0;
  while ((x = x >> 1) != 0) ++result;
  return result;
}

// ---------------------------------------------------------------------------
// Addresses

jorb_vma jorb_scan_vma(const char *string, const char **end, int base) {
  // Base 0 takes the base from the prefix: "0x1f" is hexadecimal, "017" octal and "42" decimal.
  if (base == 0) {
    if (string[0] == '0' && (string[1] == 'x' || string[1] == 'X'))
      base = 16;
    else if (string[0] == '0')
      base = 8;
    else
      base = 10;
  }
  if (base < 2 || base > 36) base = 10;
  // The prefix is skipped only if a hexadecimal digit follows it. For "0xg" the scan therefore
  // reads the 0 and stops at the x.
  if (base == 16 && string[0] == '0' && (string[1] == 'x' || string[1] == 'X') &&
      std::isxdigit(static_cast<unsigned char>(string[2])))
    string += 2;

  jorb_vma value = 0;
  bool overflow = false;
  // These bounds detect overflow before the multiplication can wrap. For a 64-bit address in base
  // 10, cutlim is 5, so at the cutoff value a further digit of 6 or more no longer fits.
  const jorb_vma cutoff = jorb_vma_all_ones / static_cast<jorb_vma>(base);
  const jorb_vma cutlim = jorb_vma_all_ones % static_cast<jorb_vma>(base);
  for (;; string++) {
    unsigned char c = static_cast<unsigned char>(*string);
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'z')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z')
      digit = c - 'A' + 10;
    else
      break;
    if (digit >= static_cast<unsigned>(base)) break;
    // Scanning goes on after an overflow, so end still lands behind the whole number.
    if (value > cutoff || (value == cutoff && digit > cutlim))
      overflow = true;
    else
      value = value * static_cast<jorb_vma>(base) + digit;
  }
  // With no digits at all, end equals the start of the scan and the value is 0, which is how a
  // caller can tell an empty number from a real zero.
  if (end != nullptr) *end = string;
  return overflow ? jorb_vma_all_ones : value;
}

void jorb_sprintf_vma(jorb *ajorb, char *buffer, jorb_vma value) {
  if (const jorb_elf_generic_hooks *hooks = jorb_elf_hooks_for(ajorb);
      hooks && hooks->sprintf_vma) {
    hooks->sprintf_vma(ajorb, buffer, value);
    return;
  }
#if JORB_ARCH_SIZE == 64
  // The value is printed as two masked halves because unsigned long may have only 32 bits.
  // 0x400000 becomes 0000000000400000, so buffer needs 17 bytes with the terminator.
  std::sprintf(buffer, "%08lx%08lx", static_cast<unsigned long>((value >> 32) & 0xffffffff),
               static_cast<unsigned long>(value & 0xffffffff));
#else
  std::sprintf(buffer, "%08lx", static_cast<unsigned long>(value));
#endif
}

void jorb_fprintf_vma(jorb *ajorb, void *stream, jorb_vma value) {
  if (const jorb_elf_generic_hooks *hooks = jorb_elf_hooks_for(ajorb);
      hooks && hooks->fprintf_vma) {
    hooks->fprintf_vma(ajorb, stream, value);
    return;
  }
  // A sprintf_vma hook may fill this buffer even when there is no fprintf_vma hook, so its text
  // must fit in 24 bytes including the terminator.
  char buffer[24];
  jorb_sprintf_vma(ajorb, buffer, value);
  std::fputs(buffer, static_cast<std::FILE *>(stream));
}

jorb_boolean _jorb_generic_verify_endian_match(jorb *ijorb, jorb *ojorb) {
  jorb_endian a = ijorb->xvec->byteorder;
  jorb_endian b = ojorb->xvec->byteorder;
  // An unknown order on either side matches everything; only two known, different orders are
  // refused.
  if (a == b || a == JORB_ENDIAN_UNKNOWN || b == JORB_ENDIAN_UNKNOWN) return true;
  if (a == JORB_ENDIAN_BIG)
    (*_jorb_error_handler)(JORB_TEXT("%s: compiled for a big endian system and target is little endian"),
                           jorb_archive_filename(ijorb));
  else
    (*_jorb_error_handler)(JORB_TEXT("%s: compiled for a little endian system and target is big endian"),
                           jorb_archive_filename(ijorb));
  jorb_set_error(jorb_error_wrong_format);
  return false;
}

// Constant-initialized to null, so it can be read even from constructors of static objects in
// other source files.
std::atomic<const jorb_elf_generic_hooks *> _jorb_elf_hooks{nullptr};
