// Fixed bit patterns: the cases the host's floating point cannot model (the
// zero rule, the patterns that are ordinary numbers here, division by zero,
// saturation, ties away from zero, the skipped low-by-low product).
#include <gtest/gtest.h>

#include <cstdio>

#include "runtime/tests/routines.h"

using namespace floatkit_test;

namespace {

// One call of invoke and the result word it must give. Single patterns sit in the low 32 bits, and
// one-argument routines ignore b, which the table sets to 0. A 32-bit result is zero-extended, so
// an expected -1 is written uint32_t(-1), the word 0x00000000FFFFFFFF. The 64-bit result of
// __fixdfdi has all 64 bits set for -1 and is written uint64_t(0) - 1.
struct Case {
  Routine routine;
  uint64_t a, b, expected;
  const char *what;
};

// A double is a sign bit, 11 exponent bits biased by 1023 and 52 fraction bits. For 1 the exponent
// field is 0 + 1023 = 0x3FF with an empty fraction. Setting bit 63 for the minus sign turns the
// leading 0x3FF into 0xBFF.
constexpr uint64_t kOne = 0x3FF0000000000000, kMinusOne = 0xBFF0000000000000;
// The exponent field 0x400 is 1024, so the value is 2^(1024 - 1023) = 2; with the sign bit the
// leading digits become 0xC00.
constexpr uint64_t kTwo = 0x4000000000000000, kMinusTwo = 0xC000000000000000;
// Only the sign bit is set, yet the table does not treat this as a zero. The pattern counts as
// -2^-1023, so times 2^1022 it must give -0.5, which is 0xBFE0000000000000, and it compares below
// zero. Negating it must give the all-zero pattern, and so must subtracting it from 0.
constexpr uint64_t kDoubleNegZero = 0x8000000000000000;

// Some expected words differ from IEEE results, so host arithmetic must not be used to regenerate
// them. An all-ones exponent is an ordinary one: 2^128 - 2^127 gives 0x7F000000. Exponent field 0
// still has a hidden bit: 0x00000001 means 2^-127 * (1 + 2^-23), which widens to exponent field
// 896 = 0x380 and fraction bit 29, so 0x3800000020000000. Ties depend on the routine: addition
// goes to even, narrowing goes away from zero, and __floatdidf truncates, so 2^53 + 3 becomes 2^53
// + 2.
const Case kCases[] = {
    // Single addition and subtraction.
    {__addsf3_id, 0x3F800000, 0xBF800000, 0, "1 + -1 is the all-zero pattern"},
    {__addsf3_id, 0x3F800000, 0x30800000, 0x3F800000, "1 + 2^-30: gap over 25"},
    {__addsf3_id, 0x3FC00000, 0x3FC00000, 0x40400000, "1.5 + 1.5"},
    {__addsf3_id, 0x3F800000, 0x33800000, 0x3F800000, "1 + 2^-24: tie, stays even"},
    {__addsf3_id, 0x3F800001, 0x33800000, 0x3F800002, "(1 + 2^-23) + 2^-24: tie, up to even"},
    {__addsf3_id, 0x80000000, 0, 0x80000000, "the negative zero pattern is not zero"},
    {__addsf3_id, 0x7F800000, 0xFF000000, 0x7F000000, "all-ones exponent is 2^128"},
    {__subsf3_id, 0, 0x3FC00000, 0xBFC00000, "0 - 1.5"},
    {__subsf3_id, 0x3FC00000, 0, 0x3FC00000, "1.5 - 0"},
    {__subsf3_id, 0x40400000, 0x3FC00000, 0x3FC00000, "3 - 1.5"},
    {__subsf3_id, 0x3F800000, 0x3F800000, 0, "1 - 1"},
    {__negsf2_id, 0, 0, 0, "-0 stays the zero pattern"},
    {__negsf2_id, 0x80000000, 0, 0, "negating the negative zero pattern"},
    {__negsf2_id, 0x3F800000, 0, 0xBF800000, "-1"},
    // Single multiplication and division.
    {__mulsf3_id, 0x3FC00000, 0x40000000, 0x40400000, "1.5 * 2"},
    {__mulsf3_id, 0, 0x3F800000, 0, "0 * 1"},
    {__mulsf3_id, 0x80000000, 0x7E800000, 0xBF000000, "-2^-127 * 2^126"},
    {__mulsf3_id, 0x00400000, 0x7E800000, 0x3F400000, "exponent field 0 takes the hidden bit"},
    {__mulsf3_id, 0x7F800000, 0x3F000000, 0x7F000000, "infinity pattern * 0.5"},
    {__mulsf3_id, 0x7FC00000, 0x3F000000, 0x7F400000, "NaN pattern * 0.5"},
    {__mulsf3_id, 0x3FA96171, 0x3F8DC4FA, 0x3FBB99FE, "low-by-low product skipped: 1 ulp low"},
    {__divsf3_id, 0x3F800000, 0, 0x7F800000, "1 / 0"},
    {__divsf3_id, 0xBF800000, 0, 0xFF800000, "-1 / 0"},
    {__divsf3_id, 0, 0, 0x7FFFFFFF, "0 / 0"},
    {__divsf3_id, 0, 0x3F800000, 0, "0 / 1"},
    {__divsf3_id, 0x40400000, 0x40000000, 0x3FC00000, "3 / 2"},
    {__divsf3_id, 0x3F800000, 0x40400000, 0x3EAAAAAB, "1 / 3"},
    {__divsf3_id, 0x3F800000, 0x80000000, 0xFF000000, "1 / the negative zero pattern"},
    {__divsf3_id, 0x80000000, 0x00800000, 0xBF000000, "-2^-127 / 2^-126"},
    // Single comparison.
    {__cmpsf2_id, 0x80000000, 0, uint32_t(-1), "negative zero pattern < zero"},
    {__cmpsf2_id, 0, 0x80000000, 1, "zero > negative zero pattern"},
    {__cmpsf2_id, 0xBF800000, 0xC0000000, 1, "-1 > -2"},
    {__cmpsf2_id, 0x3F800000, 0x40000000, uint32_t(-1), "1 < 2"},
    {__cmpsf2_id, 0xBF800000, 0x3F800000, uint32_t(-1), "-1 < 1"},
    {__cmpsf2_id, 0x3F800000, 0x3F800000, 0, "1 = 1"},
    {__cmpsf2_id, 0x7FC00000, 0x7F800000, 1, "NaN pattern orders like a number"},
    // Double addition and subtraction.
    {__adddf3_id, kOne, kMinusOne, 0, "1 + -1 is the all-zero pattern"},
    {__adddf3_id, kOne, 0x3C30000000000000, kOne, "1 + 2^-60: gap over 54"},
    {__adddf3_id, 0x3FF8000000000000, 0x3FF8000000000000, 0x4008000000000000, "1.5 + 1.5"},
    {__adddf3_id, kOne, 0x3CA0000000000000, kOne, "1 + 2^-53: tie, stays even"},
    {__adddf3_id, 0x3FF0000000000001, 0x3CA0000000000000, 0x3FF0000000000002, "tie, up to even"},
    {__subdf3_id, 0, 0x3FF8000000000000, 0xBFF8000000000000, "0 - 1.5"},
    {__subdf3_id, 0x3FF8000000000000, 0, 0x3FF8000000000000, "1.5 - 0"},
    {__subdf3_id, 0, kDoubleNegZero, 0, "0 - the negative zero pattern"},
    {__subdf3_id, 0x4008000000000000, 0x3FF8000000000000, 0x3FF8000000000000, "3 - 1.5"},
    {__negdf2_id, 0, 0, 0, "-0 stays the zero pattern"},
    {__negdf2_id, kDoubleNegZero, 0, 0, "negating the negative zero pattern"},
    {__negdf2_id, kOne, 0, kMinusOne, "-1"},
    // Double multiplication and division.
    {__muldf3_id, 0x3FF8000000000000, kTwo, 0x4008000000000000, "1.5 * 2"},
    {__muldf3_id, kOne, 0, 0, "1 * 0"},
    {__muldf3_id, 0x0008000000000000, 0x7FD0000000000000, 0x3FE8000000000000,
     "exponent field 0 takes the hidden bit"},
    {__muldf3_id, kDoubleNegZero, 0x7FD0000000000000, 0xBFE0000000000000, "-2^-1023 * 2^1022"},
    {__muldf3_id, 0x3FF1A26F38703800, 0x3FF785723A12917C, 0x3FF9EC94030031B3,
     "low-by-low product skipped: 1 ulp low"},
    {__divdf3_id, kOne, 0, 0x7FF0000000000000, "1 / 0"},
    {__divdf3_id, kMinusOne, 0, 0xFFF0000000000000, "-1 / 0"},
    {__divdf3_id, 0, 0, 0x7FFFFFFFFFFFFFFF, "0 / 0"},
    {__divdf3_id, 0, kOne, 0, "0 / 1"},
    {__divdf3_id, kOne, 0x4008000000000000, 0x3FD5555555555555, "1 / 3"},
    {__divdf3_id, 0x4008000000000000, kTwo, 0x3FF8000000000000, "3 / 2"},
    // Double comparisons and predicates.
    {__cmpdf2_id, kMinusTwo, kMinusOne, uint32_t(-1), "-2 < -1"},
    {__cmpdf2_id, kDoubleNegZero, 0, uint32_t(-1), "negative zero pattern < zero"},
    {__cmpdf2_id, 0x3FF0000080000000, 0x3FF0000000000001, 1, "lower word compares unsigned"},
    {__cmpdf2_id, kOne, kOne, 0, "1 = 1"},
    {__ltdf2_id, kOne, 0x3FF0000000001000, uint32_t(-1), "1 < 1 + 2^-40"},
    {__gtdf2_id, kTwo, kOne, 1, ""},
    {__gtdf2_id, kOne, kTwo, 0, ""},
    {__gtdf2_id, kOne, kOne, 0, ""},
    {__gedf2_id, kTwo, kOne, 0, ""},
    {__gedf2_id, kOne, kTwo, uint32_t(-1), ""},
    {__gedf2_id, kOne, kOne, 0, ""},
    {__ltdf2_id, kTwo, kOne, 0, ""},
    {__ltdf2_id, kOne, kTwo, uint32_t(-1), ""},
    {__ltdf2_id, kOne, kOne, 0, ""},
    {__ledf2_id, kTwo, kOne, 1, ""},
    {__ledf2_id, kOne, kTwo, 0, ""},
    {__ledf2_id, kOne, kOne, 0, ""},
    {__eqdf2_id, kOne, kOne, 0, ""},
    {__eqdf2_id, kOne, kTwo, 1, ""},
    {__eqdf2_id, 0, kDoubleNegZero, 1, "zero and negative zero patterns differ"},
    {__nedf2_id, kOne, kOne, 0, ""},
    {__nedf2_id, kOne, kTwo, 1, ""},
    {__nedf2_id, 0, kDoubleNegZero, 1, "zero and negative zero patterns differ"},
    // Widening and narrowing.
    {__extendsfdf2_id, 0, 0, 0, ""},
    {__extendsfdf2_id, 0x3F800000, 0, kOne, ""},
    {__extendsfdf2_id, 0x80000000, 0, 0xB800000000000000, "negative zero pattern is -2^-127"},
    {__extendsfdf2_id, 0x00000001, 0, 0x3800000020000000, "exponent field 0 takes the hidden bit"},
    {__extendsfdf2_id, 0x7F800000, 0, 0x47F0000000000000, "infinity pattern is 2^128"},
    {__truncdfsf2_id, 0, 0, 0, ""},
    {__truncdfsf2_id, 0x3FF0000010000000, 0, 0x3F800001, "1 + 2^-24: tie, away from zero"},
    {__truncdfsf2_id, 0xBFF0000010000000, 0, 0xBF800001, "-(1 + 2^-24): tie, away from zero"},
    {__truncdfsf2_id, 0x3FF0000008000000, 0, 0x3F800000, "1 + 2^-25"},
    {__truncdfsf2_id, 0x3FEFFFFFFFFFFFFF, 0, 0x3F800000, "rounding carries into the exponent"},
    // Integer to floating point.
    {__floatsidf_id, 0, 0, 0, ""},
    {__floatsidf_id, 3, 0, 0x4008000000000000, ""},
    {__floatsidf_id, uint32_t(-1), 0, kMinusOne, ""},
    {__floatsidf_id, 0x80000000, 0, 0xC1E0000000000000, "most negative: -2^31"},
    {__floatsidf_id, 0x7FFFFFFF, 0, 0x41DFFFFFFFC00000, ""},
    {__floatdidf_id, 0, 0, 0, ""},
    {__floatdidf_id, 0x8000000000000000, 0, 0xC3E0000000000000, "most negative: -2^63"},
    {__floatdidf_id, (uint64_t(1) << 53) + 1, 0, 0x4340000000000000, "2^53 + 1 truncated"},
    {__floatdidf_id, (uint64_t(1) << 53) + 3, 0, 0x4340000000000001, "2^53 + 3 truncated"},
    {__floatdidf_id, uint64_t(0) - ((uint64_t(1) << 53) + 3), 0, 0xC340000000000001,
     "truncation toward zero"},
    {__floatdidf_id, 0x7FFFFFFFFFFFFFFF, 0, 0x43DFFFFFFFFFFFFF, "truncated, no carry"},
    {__floatsisf_id, 3, 0, 0x40400000, ""},
    {__floatsisf_id, 16777217, 0, 0x4B800001, "2^24 + 1: tie, away from zero"},
    {__floatsisf_id, 0x80000000, 0, 0xCF000000, "most negative"},
    {__floatsisf_id, 0x7FFFFFFF, 0, 0x4F000000, ""},
    {__floatdisf_id, 16777217, 0, 0x4B800001, "2^24 + 1: tie, away from zero"},
    {__floatdisf_id, 0x8000000000000000, 0, 0xDF000000, "most negative"},
    // Floating point to integer.
    {__fixdfsi_id, 0, 0, 0, ""},
    {__fixdfsi_id, 0x41D65A0BC0000000, 0, 1500000000, "1.5e9"},
    {__fixdfsi_id, 0x41E65A0BC0000000, 0, 0x7FFFFFFF, "3e9 saturates"},
    {__fixdfsi_id, 0xC1E65A0BC0000000, 0, 0x80000000, "-3e9 saturates"},
    {__fixdfsi_id, 0x3FEFF7CED916872B, 0, 0, "0.999"},
    {__fixdfsi_id, 0xBFF8000000000000, 0, uint32_t(-1), "-1.5 toward zero"},
    {__fixdfsi_id, 0x41DFFFFFFFE00000, 0, 0x7FFFFFFF, "2^31 - 0.5"},
    {__fixdfsi_id, 0x41E0000000000000, 0, 0x7FFFFFFF, "2^31 saturates"},
    {__fixdfsi_id, 0xC1E0000000000000, 0, 0x80000000, "-2^31"},
    {__fixunsdfsi_id, 0xC014000000000000, 0, 5, "-5 gives 5"},
    {__fixunsdfsi_id, 0x41E65A0BC0000000, 0, 3000000000u, "3e9"},
    {__fixunsdfsi_id, 0x41F0000000000000, 0, 0xFFFFFFFF, "2^32 saturates"},
    {__fixunsdfsi_id, 0x3FE0000000000000, 0, 0, "0.5"},
    {__fixdfdi_id, 0x43E0000000000000, 0, 0x7FFFFFFFFFFFFFFF, "2^63 saturates"},
    {__fixdfdi_id, 0xC3E0000000000000, 0, 0x8000000000000000, "-2^63"},
    {__fixdfdi_id, 0xC3F0000000000000, 0, 0x8000000000000000, "-2^64 saturates"},
    {__fixdfdi_id, 0x43D0000000000000, 0, 0x4000000000000000, "2^62"},
    {__fixdfdi_id, 0xBFF8000000000000, 0, uint64_t(0) - 1, "-1.5 toward zero"},
    {__fixdfdi_id, 0x4320000000000001, 0, 0x0008000000000000, "2^51 + 0.5"},
    {__fixdfdi_id, 0x01A56E1FC2F8F359, 0, 0, "1e-300"},
    {__fixunsdfdi_id, 0x43F0000000000000, 0, ~uint64_t(0), "2^64 saturates"},
    {__fixunsdfdi_id, 0x43E0000000000000, 0, 0x8000000000000000, "2^63"},
    {__fixunsdfdi_id, 0xC008000000000000, 0, 3, "-3 gives 3"},
};

// Walks the table in order. The check is an EXPECT, not an ASSERT, so a failing case is reported
// and the loop goes on, and one run shows the whole set of wrong patterns.
TEST(FloatkitPatterns, FixedCases) {
  for (const Case &c : kCases) {
    // The result stays an integer word, so bits are compared, not values. As floating point,
    // 0x80000000 would equal 0 and hide a break of the zero rule. The 0 / 0 result 0x7FFFFFFF is a
    // NaN to the host and would equal nothing, itself included.
    uint64_t got = invoke(c.routine, c.a, c.b);
    // With the # flag a 64-bit word takes at most 18 characters, 0x and 16 digits. Two of them
    // with the parentheses, comma and space come to 40, and the ending null makes 41, so 80 leaves
    // room.
    char args[80];
    // The casts are needed because uint64_t is unsigned long on some platforms, while %llx takes
    // unsigned long long. A zero argument prints as a plain 0, since # adds no prefix to zero.
    std::snprintf(args, sizeof args, "(%#llx, %#llx)", (unsigned long long)c.a,
                  (unsigned long long)c.b);
    // gtest prints integers in decimal, so both words are repeated in hexadecimal, where sign,
    // exponent and fraction can be read off; std::hex stays in force for the second one. The
    // routine number can index name_of because the enum and the names are generated from the same
    // list, in the same order.
    EXPECT_EQ(got, c.expected) << name_of[c.routine] << args << " " << c.what << ": got 0x"
                               << std::hex << got << ", expected 0x" << c.expected;
  }
}

}  // namespace
