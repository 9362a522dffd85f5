// Floating-point literals without the host's floating-point arithmetic:
// decimal text into a multi-precision flonum, then rounded into the 16-bit
// words of an IEEE single, double or extended number.
#include <cstring>
#include <vector>

#include "zask/as.h"

namespace zask {

namespace {

constexpr int table_entries = 14;
// Littlenums kept at index k for 10^(2^(k-1)). Up to index 8 they hold the power exactly, because
// 10^n ends in n zero bits: 10^32 takes 107 bits, or 7 littlenums, the low 2 are zero and 5
// remain. From index 9 on, the cap of 30 rounds the power.
const int positive_lengths[table_entries] = {1, 1, 1, 1, 2, 3, 5, 10, 19, 30, 30, 30, 30, 30};
const int negative_lengths[table_entries] = {1, 20, 20, 20, 19, 17, 14, 7, 14, 27, 30, 30, 30, 30};

// Stands for mantissa * 65536^exponent, so the exponent counts littlenums, not bits or decimal
// digits.
struct power_entry {
  std::vector<littlenum> mantissa;
  int exponent;
};
// Index k answers to bit k-1 of the decimal exponent's magnitude. Entries 1 to 13 therefore
// combine to reach any magnitude up to 8191.
power_entry positive_table[table_entries], negative_table[table_entries];
bool tables_ready = false;

using big = std::vector<littlenum>;  // least significant first

// Keeps one littlenum even for zero. The nonzero top it leaves on other values is what lets
// reciprocal count the bits of its divisor.
void trim(big &b) {
  while (b.size() > 1 && b.back() == 0) b.pop_back();
}

// The top LEN littlenums of A, rounded to nearest, with the count dropped.
power_entry top_rounded(const big &a, int len, int base_exponent) {
  power_entry e;
  int drop = static_cast<int>(a.size()) - len;
  if (drop <= 0) {
    e.mantissa = a;
    e.exponent = base_exponent;
    return e;
  }
  big m(a.begin() + drop, a.end());
  // The top bit of the highest dropped littlenum is worth half a unit of the kept part, so ties
  // round up.
  if (a[static_cast<std::size_t>(drop - 1)] & 0x8000) {
    for (std::size_t i = 0; i < m.size(); ++i) {
      if (++m[i] != 0) break;
      if (i + 1 == m.size()) {
        // Rounded up into a new littlenum.
        m.push_back(1);
        // Every kept littlenum wrapped to zero. {0xffff, 0xffff} becomes {0, 0}, then {0, 1} with
        // the exponent one higher, so the length stays the same.
        m.erase(m.begin());
        ++drop;
        break;
      }
    }
  }
  e.mantissa = m;
  e.exponent = base_exponent + drop;
  return e;
}

// floor(2^(16*K) / D) for K chosen so that the quotient has LEN+1 littlenums.
power_entry reciprocal(const big &d, int len) {
  // Needs a nonzero divisor with no zero littlenum on top, or the bit count is wrong.
  std::size_t dbits = (d.size() - 1) * 16;
  for (littlenum top = d.back(); top; top >>= 1) ++dbits;
  // Quotient of 2^n / d has about n - dbits + 1 bits; ask for (len + 1) * 16 bits.
  std::size_t want = static_cast<std::size_t>(len + 1) * 16;
  std::size_t n = dbits + want;
  // A multiple of 16 makes 2^n a whole power of 65536, so the scale fits the exponent as -n/16.
  // For d = 10 and len = 20, n goes from 340 to 352, the quotient fills 22 littlenums, two are
  // dropped, and the exponent goes from -22 to -20.
  n = (n + 15) / 16 * 16;
  std::size_t words = d.size() + 2;
  // Bit-by-bit long division of 2^n by d.
  std::vector<std::uint32_t> rem(words, 0);
  // One quotient bit for each position from n down to 0.
  std::vector<littlenum> q((n + 16) / 16 + 1, 0);
  auto shift_in = [&](int bit) {
    std::uint32_t carry = static_cast<std::uint32_t>(bit);
    for (std::size_t i = 0; i < words; ++i) {
      std::uint32_t v = (rem[i] << 1) | carry;
      carry = (v >> 16) & 1;
      rem[i] = v & 0xffff;
    }
  };
  // Compares from the top littlenum down. Equality counts as fitting, so the remainder stays below
  // d after the subtraction.
  auto ge = [&]() {
    for (std::size_t i = words; i-- > 0;) {
      std::uint32_t dv = i < d.size() ? d[i] : 0;
      if (rem[i] != dv) return rem[i] > dv;
    }
    return true;
  };
  auto sub = [&]() {
    std::int32_t borrow = 0;
    for (std::size_t i = 0; i < words; ++i) {
      std::int32_t v = static_cast<std::int32_t>(rem[i]) - static_cast<std::int32_t>(i < d.size() ? d[i] : 0) - borrow;
      borrow = v < 0;
      rem[i] = static_cast<std::uint32_t>(v + (borrow ? 0x10000 : 0));
    }
  };
  // The dividend 2^n has a single one bit, fed in first. The remainder is below d before each
  // shift and so below 2d after it, which is why one subtraction per bit is enough.
  for (std::size_t bit = n + 1; bit-- > 0;) {
    shift_in(bit == n ? 1 : 0);
    if (ge()) {
      sub();
      q[bit / 16] |= static_cast<littlenum>(1u << (bit % 16));
    }
  }
  // Round by the remainder: 2*rem >= d.
  big qb(q.begin(), q.end());
  trim(qb);
  shift_in(0);
  bool round_up = ge();
  power_entry e = top_rounded(qb, len, -static_cast<int>(n / 16));
  if (static_cast<int>(qb.size()) <= len && round_up) {
    for (std::size_t i = 0; i < e.mantissa.size(); ++i)
      if (++e.mantissa[i] != 0) break;
  }
  return e;
}

void build_tables() {
  if (tables_ready) return;
  tables_ready = true;
  big one{1};
  positive_table[0] = {one, 0};
  negative_table[0] = {one, 0};
  // p stays exact through all the squarings. Each table entry is rounded from it separately, so
  // rounding errors do not build up from entry to entry.
  big p{10};
  for (int k = 1; k < table_entries; ++k) {
    // p = 10^(2^(k-1)).
    positive_table[k] = top_rounded(p, positive_lengths[k], 0);
    negative_table[k] = reciprocal(p, negative_lengths[k]);
    if (k + 1 < table_entries) {
      // Square p.
      big sq(p.size() * 2, 0);
      for (std::size_t i = 0; i < p.size(); ++i) {
        std::uint32_t carry = 0;
        for (std::size_t j = 0; j < p.size(); ++j) {
          // Cannot overflow 32 bits: 0xffff * 0xffff + 0xffff + 0xffff is exactly 0xffffffff.
          std::uint32_t v = static_cast<std::uint32_t>(p[i]) * p[j] + sq[i + j] + carry;
          sq[i + j] = static_cast<littlenum>(v);
          carry = v >> 16;
        }
        std::size_t k2 = i + p.size();
        while (carry) {
          std::uint32_t v = sq[k2] + carry;
          sq[k2++] = static_cast<littlenum>(v);
          carry = v >> 16;
        }
      }
      trim(sq);
      p = sq;
    }
  }
}

}  // namespace

// Schoolbook product, one column at a time from the least significant end, cut to the room in
// product without rounding. The product's littlenums must not overlap those of a or b, which are
// still read after the first ones are stored.
void flonum_multiply(const flonum *a, const flonum *b, flonum *product) {
  if ((a->sign != '+' && a->sign != '-') || (b->sign != '+' && b->sign != '-')) {
    product->sign = 0;
    return;
  }
  product->sign = a->sign == b->sign ? '+' : '-';
  long na = a->leader - a->low, nb = b->leader - b->low, np = product->high - product->low;
  // A leader below low means zero, and the product is marked the same way.
  if (na < 0 || nb < 0) {
    product->leader = product->low - 1;
    product->exponent = 0;
    return;
  }
  long exponent = a->exponent + b->exponent;
  long extra = np - (na + nb);
  long P = 0;
  // Too many columns for the product. The lowest -extra columns run with P negative: they are not
  // stored but still pass on their carry, and the exponent rises by one for each.
  if (extra < 0) {
    P = extra;
    exponent -= extra;
  }
  unsigned long carry = 0;
  bool significant = false;
  for (long N = 0; N <= na + nb; ++N) {
    unsigned long work = carry;
    carry = 0;
    for (long A = 0; A <= N; ++A) {
      long B = N - A;
      if (A <= na && B <= nb) {
        work += static_cast<unsigned long>(a->low[A]) * b->low[B];
        // The carry collects the high halves of all products in the column and may exceed 16 bits;
        // the next column starts from it.
        carry += work >> 16;
        work &= 0xffff;
      }
    }
    if (significant || work || P < 0) {
      if (work) significant = true;
      if (P >= 0) product->low[P] = static_cast<littlenum>(work);
      ++P;
    } else {
      // A zero column at the low end is not stored. Raising the exponent instead keeps the value
      // and frees a littlenum at the top.
      ++exponent;
      ++extra;
    }
  }
  if (carry) {
    if (extra > 0) {
      product->low[P] = static_cast<littlenum>(carry);
    } else {
      // No spare littlenum for the last carry: it takes the top place, the others move down one,
      // the lowest is lost, and the exponent rises to match.
      ++exponent;
      --P;
      for (littlenum *q = product->low + P; q >= product->low; --q) {
        unsigned long w = *q;
        *q = static_cast<littlenum>(carry);
        carry = w;
      }
    }
  } else {
    --P;
  }
  product->leader = product->low + P;
  product->exponent = static_cast<std::int32_t>(exponent);
}

// Copies the value into the destination's own storage; its low and high stay as they are. If the
// source is longer, the low littlenums are cut off and the exponent grows by their number.
void flonum_copy(const flonum *from, flonum *to) {
  to->sign = from->sign;
  if (from->leader < from->low) {
    to->leader = to->low - 1;
    to->exponent = 0;
    return;
  }
  int size = static_cast<int>(from->leader - from->low) + 1;
  int room = static_cast<int>(to->high - to->low) + 1;
  if (size <= room) {
    std::memmove(to->low, from->low, sizeof(littlenum) * static_cast<std::size_t>(size));
    for (int i = size; i < room; ++i) to->low[i] = 0;
    to->leader = to->low + (size - 1);
    to->exponent = from->exponent;
  } else {
    int drop = size - room;
    std::memmove(to->low, from->low + drop, sizeof(littlenum) * static_cast<std::size_t>(room));
    to->leader = to->high;
    to->exponent = from->exponent + drop;
  }
}

// Turns the literal into an integer of decimal digits times a power of ten, and multiplies the two
// into f's buffer. Advances *text past what it read. Returns 0, or 2 when the decimal exponent is
// beyond the power tables.
int atof_generic(char **text, const char *decimal_marks, const char *exponent_marks, flonum *f) {
  if (std::strcmp(decimal_marks, ".") != 0) msg_assert_fail("zask/atof-generic", 111, "atof_generic");
  build_tables();
  char *p = *text;
  char sign = '+';
  if (*p == '+' || *p == '-') sign = *p++;
  if (strncasecmp(p, "nan", 3) == 0) {
    f->sign = 0;
    f->exponent = 0;
    // The leader must not be below low here, because gen_to_words tests for zero before it looks
    // at the sign.
    f->leader = f->low;
    *text = p + 3;
    return 0;
  }
  if (strncasecmp(p, "inf", 3) == 0) {
    f->sign = sign == '-' ? 'N' : 'P';
    f->exponent = 0;
    f->leader = f->low;
    p += 3;
    if (strncasecmp(p, "inity", 5) == 0) p += 5;
    *text = p;
    return 0;
  }
  // The test for 0 is needed because strchr also finds the terminating null.
  auto is_exp = [&](char c) { return c != 0 && std::strchr(exponent_marks, c) != nullptr; };
  while (*p == '0') ++p;
  char *first_digit = p;
  long before = 0, after = 0;
  while (*p >= '0' && *p <= '9') {
    ++before;
    ++p;
  }
  if (*p == '.') {
    ++p;
    bool seen_significant = before > 0;
    char *frac = p;
    while (*p != 0 && !is_exp(*p)) {
      if (*p >= '0' && *p <= '9') {
        ++after;
        if (*p > '0') seen_significant = true;
        ++p;
      } else {
        break;
      }
    }
    if (!seen_significant) {
      after = 0;
    } else {
      // Drops trailing zeros of the fraction: 12.50 keeps one fraction digit and is later read as
      // 125 * 10^-1.
      char *q = frac + after - 1;
      while (after > 0 && *q == '0') {
        --after;
        --q;
      }
    }
  }
  long decimal_exponent = 0;
  if (is_exp(*p)) {
    ++p;
    bool eneg = false;
    if (*p == '+' || *p == '-') eneg = *p++ == '-';
    long e = 0;
    while (*p >= '0' && *p <= '9') e = e * 10 + (*p++ - '0');
    decimal_exponent = eneg ? -e : e;
  }
  *text = p;
  long digits = before + after;
  if (digits == 0) {
    f->sign = sign;
    f->exponent = 0;
    // Zero is marked by a leader below low. The sign is kept, so -0.0 stays negative.
    f->leader = f->low - 1;
    return 0;
  }
  long precision = static_cast<long>(f->high - f->low) + 1;
  // Decimal digits that fit in all but two of f's littlenums, plus two; 3.321928 is about
  // log2(10). With 4 littlenums, 32 bits give 9 + 2 = 11.
  long useful = (precision - 2) * 16 * 1000000 / 3321928 + 2;
  long used = digits < useful ? digits : useful;
  // Makes up for reading the used digits as an integer. For 123456789012345 with 11 digits used,
  // 15 - 11 adds 4 to the exponent.
  decimal_exponent += before - used;
  std::vector<littlenum> work(static_cast<std::size_t>((used * 3321928 / 1000000 + 1) / 16 + 2), 0);
  char *dp = first_digit;
  for (long i = 0; i < used; ++dp) {
    // The point moves dp on but does not count as a digit, so i stays put.
    if (*dp == '.') continue;
    unsigned carry = static_cast<unsigned>(*dp - '0');
    for (littlenum &w : work) {
      unsigned v = w * 10u + carry;
      w = static_cast<littlenum>(v);
      carry = v >> 16;
    }
    if (carry) msg_fatal("failed sanity check");
    ++i;
  }
  std::size_t n = work.size();
  while (n > 1 && work[n - 1] == 0) --n;
  flonum digits_f{work.data(), work.data() + n - 1, work.data() + n - 1, 0, '+'};
  std::vector<littlenum> pbuf(static_cast<std::size_t>(precision) + 2, 0), tbuf(static_cast<std::size_t>(precision) + 2, 0);
  flonum power{pbuf.data(), pbuf.data() + precision - 1, pbuf.data(), 0, '+'};
  pbuf[0] = 1;
  int result = 0;
  long mag = decimal_exponent < 0 ? -decimal_exponent : decimal_exponent;
  power_entry *table = decimal_exponent < 0 ? negative_table : positive_table;
  // Builds the power from the binary digits of the exponent. For -5, binary 101, it multiplies
  // entries 1 and 3 of the negative table: 10^-1 * 10^-4. A magnitude of 8192 or more reaches
  // index 14 and fails.
  for (int k = 1; mag != 0; ++k, mag >>= 1) {
    if (!(mag & 1)) continue;
    if (k >= table_entries) {
      result = 2;
      break;
    }
    power_entry &pe = table[k];
    std::vector<littlenum> mant = pe.mantissa;
    flonum ten{mant.data(), mant.data() + mant.size() - 1, mant.data() + mant.size() - 1, pe.exponent, '+'};
    flonum prod{tbuf.data(), tbuf.data() + precision - 1, tbuf.data(), 0, '+'};
    // The product goes to a separate buffer and is then copied back, since flonum_multiply cannot
    // write over its own operand.
    flonum_multiply(&ten, &power, &prod);
    flonum_copy(&prod, &power);
  }
  flonum_multiply(&power, &digits_f, f);
  // Both factors were positive, so the literal's sign is put in only now.
  f->sign = sign;
  return result;
}

namespace {

// Reads bits of big_float from the leader down.
struct bit_reader {
  const flonum *f;
  littlenum *word;
  int bits_left;
  int next(int n) {
    int r = 0;
    while (n-- > 0) {
      r <<= 1;
      if (word >= f->low) {
        if (bits_left == 0) {
          --word;
          bits_left = 16;
          if (word < f->low) continue;
        }
        --bits_left;
        r |= (*word >> bits_left) & 1;
      }
    }
    return r;
  }
};

littlenum invalid_words[6] = {0x7fff, 0xffff, 0xffff, 0xffff, 0xffff, 0xffff};

// Writes six littlenums whatever the format, so words must have room for six even for a single.
void make_invalid(littlenum *words) {
  msg_error("cannot create floating-point number");
  std::memcpy(words, invalid_words, sizeof invalid_words);
}

}  // namespace

// Rounds big_float into precision littlenums, most significant first. Zero, NaN and infinity are
// settled first, as they have no leading one to look for. Returns 0 even after reporting a value
// out of range.
int gen_to_words(littlenum *words, int precision, long exponent_bits) {
  flonum &g = big_float;
  littlenum *out = words;
  if (g.leader < g.low) {
    words[0] = g.sign == '+' ? 0x0000 : 0x8000;
    for (int i = 1; i < precision; ++i) words[i] = 0;
    return 0;
  }
  if (g.sign == 0) {
    words[0] = 0x7fff;
    for (int i = 1; i < precision; ++i) words[i] = 0xffff;
    return 0;
  }
  if (g.sign == 'P' || g.sign == 'N') {
    words[0] = static_cast<littlenum>((g.sign == 'N' ? 0x8000 : 0) | (precision == 2 ? 0x7f80 : 0x7ff0));
    for (int i = 1; i < precision; ++i) words[i] = 0;
    return 0;
  }
  bit_reader br{&g, g.leader, 16};
  int skippage = 0;
  while (br.word >= g.low && br.next(1) == 0) ++skippage;
  // Treats the number as 0.1xxx * 2^E, hence the 2 taken off. For 1.0 as a single, one littlenum
  // holding 1 gives 16 - 15 + 128 - 2 = 127, and the first word becomes 0x3f80.
  long biased = (static_cast<long>(g.exponent) + static_cast<long>(g.leader - g.low + 1)) * 16 - skippage +
                (1L << (exponent_bits - 1)) - 2;
  littlenum word1 = g.sign == '+' ? 0 : 0x8000;
  bool extended = exponent_bits == 15;
  if (biased > 0) {
    if (biased >= (1L << exponent_bits) - 1) {
      make_invalid(words);
      return 0;
    }
    *out++ = static_cast<littlenum>(word1 | (biased << (15 - exponent_bits)) |
                                    br.next(static_cast<int>(15 - exponent_bits)));
    // The extended format stores the leading one, which the reader has already consumed.
    if (extended) *out++ = static_cast<littlenum>(0x8000 | br.next(15));
    while (out < words + precision) *out++ = static_cast<littlenum>(br.next(16));
    // The next bit is worth half a unit, so ties round away from zero. A carry out of the fraction
    // runs into the exponent field, which gives the next power of two: 0x3fff 0xffff becomes
    // 0x4000 0x0000.
    if (br.next(1)) {
      for (littlenum *q = words + precision - 1; q >= words; --q) {
        if (++*q != 0) break;
      }
      // In the extended format that carry also clears the stored leading one, so it is set again.
      if (extended && words[1] == 0) words[1] = 0x8000;
    }
    return 0;
  }
  // Subnormal: the leading one comes back.
  long n = -biased;
  long precision_bits = 16L * precision - (exponent_bits + 1 + n);
  // Restart the reader at the leading one.
  bit_reader b2{&g, g.leader, 16};
  for (int i = 0; i < skippage; ++i) b2.next(1);
  if (n >= 16 - exponent_bits) {
    n -= 15 - exponent_bits;
    *out++ = word1;
    if (n + exponent_bits + 1 > 16L * precision) {
      make_invalid(words);
      return 0;
    }
    while (n >= 16) {
      *out++ = 0;
      n -= 16;
    }
    if (n != 0) *out++ = static_cast<littlenum>(b2.next(static_cast<int>(16 - n)));
  } else if (extended) {
    *out++ = word1;
    *out++ = static_cast<littlenum>(b2.next(static_cast<int>(16 - n)));
  } else {
    *out++ = static_cast<littlenum>(word1 | b2.next(static_cast<int>(15 - (exponent_bits + n))));
  }
  while (out < words + precision) *out++ = static_cast<littlenum>(b2.next(16));
  if (b2.next(1)) {
    if (precision_bits < 16) {
      // Fewer than 16 fraction bits are in use, so the carry cannot leave the last word.
      ++words[precision - 1];
    } else {
      // All ones in the low precision bits and no shift: the smallest normal.
      long remaining = precision_bits;
      bool all_ones = true;
      for (int i = precision - 1; i >= 0 && remaining > 0; --i) {
        littlenum mask = remaining >= 16 ? 0xffff : static_cast<littlenum>((1u << remaining) - 1);
        if ((words[i] & mask) != mask) all_ones = false;
        remaining -= 16;
      }
      if (all_ones && -biased == 0) {
        words[0] = static_cast<littlenum>(word1 | (1u << (15 - exponent_bits)));
        for (int i = 1; i < precision; ++i) words[i] = 0;
      } else {
        for (int i = precision - 1; i >= 0; --i)
          if (++words[i] != 0) break;
      }
    }
  }
  return 0;
}

// Parses one literal of the given kind into words and returns the text after it, or nullptr for an
// unknown kind or a failed parse. It works through the global big_float, pointed at a static
// buffer for the duration, so each return path must restore the saved copy.
char *ieee_text_to_words(char *text, int kind, littlenum *words) {
  flonum saved = big_float;
  static littlenum buffer[12];
  std::memset(buffer, 0, sizeof buffer);
  big_float.low = buffer + 5;
  big_float.leader = big_float.low;
  big_float.exponent = 0;
  big_float.sign = 0;
  int precision, exponent_bits;
  switch (kind) {
    case 'f': case 'F': case 's': case 'S': precision = 2; exponent_bits = 8; break;
    case 'd': case 'D': case 'r': case 'R': precision = 4; exponent_bits = 11; break;
    case 'x': case 'X': case 'e': case 'E': precision = 5; exponent_bits = 15; break;
    case 'p': case 'P': precision = 5; exponent_bits = 15; break;
    default:
      make_invalid(words);
      big_float = saved;
      return nullptr;
  }
  // Two littlenums more than the result needs, matching the two atof_generic sets aside. With
  // precision 5, high is buffer + 11, the last element.
  big_float.high = big_float.low + precision + 1;
  if (atof_generic(&text, ".", "eE", &big_float) != 0) {
    make_invalid(words);
    big_float = saved;
    return nullptr;
  }
  gen_to_words(words, precision, exponent_bits);
  big_float = saved;
  return text;
}

}  // namespace zask
