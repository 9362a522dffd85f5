// The 28 routines as a table, shared by the host tests and the freestanding
// i386 probe: each call is a routine number and two 64-bit argument words,
// its result one 64-bit word (float results in the low 32 bits, 32-bit
// integers zero-extended).
#pragma once

#include "runtime/floatkit.h"

#ifdef FLOATKIT_BOARD
#define FLOATKIT_ROUTINE(name) ::name
#else
#define FLOATKIT_ROUTINE(name) ::floatkit::name
#endif

// X(name, kind): the kind spells the argument types, "_", the result type
// (f float, d double, i 32-bit integer, l 64-bit integer).
#define FLOATKIT_ROUTINES(X)                                                               \
  X(__addsf3, ff_f) X(__subsf3, ff_f) X(__mulsf3, ff_f) X(__divsf3, ff_f) X(__negsf2, f_f) \
  X(__cmpsf2, ff_i) X(__adddf3, dd_d) X(__subdf3, dd_d) X(__muldf3, dd_d)                  \
  X(__divdf3, dd_d) X(__negdf2, d_d) X(__cmpdf2, dd_i) X(__gtdf2, dd_i) X(__gedf2, dd_i)   \
  X(__ltdf2, dd_i) X(__ledf2, dd_i) X(__eqdf2, dd_i) X(__nedf2, dd_i)                      \
  X(__extendsfdf2, f_d) X(__truncdfsf2, d_f) X(__floatsidf, i_d) X(__floatdidf, l_d)       \
  X(__floatsisf, i_f) X(__floatdisf, l_f) X(__fixdfsi, d_i) X(__fixdfdi, d_l)              \
  X(__fixunsdfsi, d_i) X(__fixunsdfdi, d_l)

namespace floatkit_test {

enum Kind { ff_f, f_f, ff_i, dd_d, d_d, dd_i, f_d, d_f, i_d, l_d, i_f, l_f, d_i, d_l };

enum Routine : uint32_t {
#define FLOATKIT_ENUM(name, kind) name##_id,
  FLOATKIT_ROUTINES(FLOATKIT_ENUM)
#undef FLOATKIT_ENUM
  routine_count
};

inline constexpr Kind kind_of[routine_count] = {
#define FLOATKIT_KIND(name, kind) kind,
    FLOATKIT_ROUTINES(FLOATKIT_KIND)
#undef FLOATKIT_KIND
};

inline constexpr const char *name_of[routine_count] = {
#define FLOATKIT_NAME(name, kind) #name,
    FLOATKIT_ROUTINES(FLOATKIT_NAME)
#undef FLOATKIT_NAME
};

inline float single(uint64_t w) { return __builtin_bit_cast(float, uint32_t(w)); }
inline double dbl(uint64_t w) { return __builtin_bit_cast(double, w); }
inline uint64_t word(float f) { return __builtin_bit_cast(uint32_t, f); }
inline uint64_t word(double d) { return __builtin_bit_cast(uint64_t, d); }

template <auto F> uint64_t call_ff_f(uint64_t a, uint64_t b) { return word(F(single(a), single(b))); }
template <auto F> uint64_t call_f_f(uint64_t a, uint64_t) { return word(F(single(a))); }
template <auto F> uint64_t call_ff_i(uint64_t a, uint64_t b) { return uint32_t(F(single(a), single(b))); }
template <auto F> uint64_t call_dd_d(uint64_t a, uint64_t b) { return word(F(dbl(a), dbl(b))); }
template <auto F> uint64_t call_d_d(uint64_t a, uint64_t) { return word(F(dbl(a))); }
template <auto F> uint64_t call_dd_i(uint64_t a, uint64_t b) { return uint32_t(F(dbl(a), dbl(b))); }
template <auto F> uint64_t call_f_d(uint64_t a, uint64_t) { return word(F(single(a))); }
template <auto F> uint64_t call_d_f(uint64_t a, uint64_t) { return word(F(dbl(a))); }
template <auto F> uint64_t call_i_d(uint64_t a, uint64_t) { return word(F(int32_t(uint32_t(a)))); }
template <auto F> uint64_t call_l_d(uint64_t a, uint64_t) { return word(F(int64_t(a))); }
template <auto F> uint64_t call_i_f(uint64_t a, uint64_t) { return word(F(int32_t(uint32_t(a)))); }
template <auto F> uint64_t call_l_f(uint64_t a, uint64_t) { return word(F(int64_t(a))); }
template <auto F> uint64_t call_d_i(uint64_t a, uint64_t) { return uint32_t(F(dbl(a))); }
template <auto F> uint64_t call_d_l(uint64_t a, uint64_t) { return uint64_t(F(dbl(a))); }

// Runs one routine; an unknown number gives all ones.
inline uint64_t invoke(uint32_t routine, uint64_t a, uint64_t b) {
  switch (routine) {
#define FLOATKIT_CASE(name, kind) \
  case name##_id:                 \
    return call_##kind<&FLOATKIT_ROUTINE(name)>(a, b);
    FLOATKIT_ROUTINES(FLOATKIT_CASE)
#undef FLOATKIT_CASE
    default:
      return ~uint64_t(0);
  }
}

}  // namespace floatkit_test
