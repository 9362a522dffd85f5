// floatkit: single- and double-precision arithmetic, comparison and
// conversion routines in plain integer arithmetic, for code compiled for the
// i386-elf board without floating-point hardware.
//
// The number form is the small, fast one the board's code relies on: only the
// all-zero pattern is zero; every other pattern (the negative zero pattern,
// exponent field 0, the all-ones exponent) is an ordinary normal number, and
// exponents are never range-checked, so a result whose exponent leaves the
// field carries into the neighbouring bits.  There are no exception flags and
// no rounding modes.
//
// Built with FLOATKIT_BOARD the routines have their board names with C
// linkage (the relocatable i386 object).  Without it the very same code lives
// in namespace floatkit, so a host program can test it next to the host's own
// floating point without meeting the host runtime's routines of these names.
#pragma once

#include <stdint.h>

#ifdef FLOATKIT_BOARD
#define FLOATKIT_BEGIN extern "C" {
#define FLOATKIT_END }
#else
#define FLOATKIT_BEGIN namespace floatkit {
#define FLOATKIT_END }
#endif

FLOATKIT_BEGIN

// The types the routines take their float and double arguments as.  Inside
// the board object they are the raw stack words, laid out exactly like float
// and double arguments of the calling convention: that way no argument passes
// through the x87 registers, whose loads would quieten a signalling-NaN
// pattern, which is an ordinary number here.  Everywhere else they are float
// and double.
#if defined(FLOATKIT_BOARD) && defined(FLOATKIT_IMPLEMENTATION)
typedef uint32_t floatkit_single_arg;
typedef uint64_t floatkit_double_arg;
#else
typedef float floatkit_single_arg;
typedef double floatkit_double_arg;
#endif

// The bits of one single value.
union float_long {
  float f;
  int32_t l;
};

// The two words of a double, low word first as the i386 stores it.
struct double_words {
  uint32_t lower;
  int32_t upper;
};

// The bits of one double value.
union double_long {
  double d;
  double_words l;
  int64_t ll;
};

float __addsf3(floatkit_single_arg a, floatkit_single_arg b);
float __subsf3(floatkit_single_arg a, floatkit_single_arg b);
float __mulsf3(floatkit_single_arg a, floatkit_single_arg b);
float __divsf3(floatkit_single_arg a, floatkit_single_arg b);
float __negsf2(floatkit_single_arg a);
int32_t __cmpsf2(floatkit_single_arg a, floatkit_single_arg b);

double __adddf3(floatkit_double_arg a, floatkit_double_arg b);
double __subdf3(floatkit_double_arg a, floatkit_double_arg b);
double __muldf3(floatkit_double_arg a, floatkit_double_arg b);
double __divdf3(floatkit_double_arg a, floatkit_double_arg b);
double __negdf2(floatkit_double_arg a);
int32_t __cmpdf2(floatkit_double_arg a, floatkit_double_arg b);

// Ordering predicates; the compiler tests their results against zero.
int __gtdf2(floatkit_double_arg a, floatkit_double_arg b);  // 1 when a > b, else 0
int __gedf2(floatkit_double_arg a, floatkit_double_arg b);  // 0 when a >= b, else -1
int __ltdf2(floatkit_double_arg a, floatkit_double_arg b);  // -1 when a < b, else 0
int __ledf2(floatkit_double_arg a, floatkit_double_arg b);  // 1 when a > b, else 0
int __eqdf2(floatkit_double_arg a, floatkit_double_arg b);  // 0 when the bit patterns are equal, else 1
int __nedf2(floatkit_double_arg a, floatkit_double_arg b);  // 0 when the bit patterns are equal, else 1

double __extendsfdf2(floatkit_single_arg a);
float __truncdfsf2(floatkit_double_arg a);
double __floatsidf(int32_t i);
double __floatdidf(int64_t i);
float __floatsisf(int32_t i);
float __floatdisf(int64_t i);
int32_t __fixdfsi(floatkit_double_arg a);
int64_t __fixdfdi(floatkit_double_arg a);
uint32_t __fixunsdfsi(floatkit_double_arg a);
uint64_t __fixunsdfdi(floatkit_double_arg a);

FLOATKIT_END

static_assert(sizeof(float) == 4 && sizeof(double) == 8, "binary32 and binary64 layouts");
#ifdef FLOATKIT_BOARD
static_assert(sizeof(float_long) == 4 && sizeof(double_long) == 8, "board layouts");
#else
static_assert(sizeof(floatkit::float_long) == 4 && sizeof(floatkit::double_long) == 8,
              "board layouts");
#endif
