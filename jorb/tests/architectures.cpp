// Architecture records: scanning names, lookup, compatibility.
#include "jorb/jorb.h"
#include "test-vectors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Checks architecture scanning, lookup, listing and compatibility against a chosen set of
// families. The set is global state that jorb_set_target_config installs, so each test calls
// use_families before its first query. Family order here matters: it fixes the order of
// jorb_arch_list and which default record an empty name finds.
const jorb_arch_info *const all_families[] = {jorb_mips_arch,      jorb_v850_arch, jorb_m32r_arch,
                                              jorb_xstormy16_arch, jorb_m68k_arch, jorb_i386_arch,
                                              nullptr};

void use_families(const jorb_arch_info *const *families) {
  static jorb_target_config config;
  // Only the vectors and families are given. The nulls take the fallbacks in
  // jorb_set_target_config, so the first test vector becomes the default and there are no triplet
  // patterns.
  config = {jorb_test::test_vectors, nullptr, nullptr, nullptr, families};
  jorb_set_target_config(&config);
}

// Passes a failed scan on as null, so callers can test for it without dereferencing a missing
// record.
const char *scanned(const char *s) {
  const jorb_arch_info *ap = jorb_scan_arch(s);
  return ap ? ap->printable_name : nullptr;
}

}  // namespace

// Covers case-insensitive names, a family name with or without the colon, and bare numbers that
// imply a family, such as 3000 for mips and 68020 for m68k. Text after a known number is ignored,
// as in mips:4000x, but an unknown number such as mips:1234 finds nothing.
TEST(JorbArchScan, NamesAndOlderNumericForms) {
  use_families(all_families);
  struct Case {
    const char *s;
    const char *want;
  } cases[] = {
      {"mips", "mips"},
      {"MIPS:4000", "mips:4000"},
      {"mips4000", "mips:4000"},
      {"mips:4000", "mips:4000"},
      {"mips:4000x", "mips:4000"},
      {"mips:1234", nullptr},
      {"mips:isa32r2", "mips:isa32r2"},
      {"mipsisa64", "mips:isa64"},
      {"3000", "mips:3000"},
      {"68020", "m68k:68020"},
      {"m68k:2", nullptr},
      {"m68k:68000", "m68k:68000"},
      {"m68k", "m68k"},
      {"5206", "m68k:5206e"},
      {"68332", "m68k:cpu32"},
      {"v850e", "v850e"},
      {"v850", "v850"},
      {"v850:v850e", "v850e"},
      {"m32rx", "m32rx"},
      {"xstormy16", "xstormy16"},
      {"i386:x86-64", "i386:x86-64"},
      {"i8086", "i8086"},
      // The record after it in the table shares that family name and is a default.
      {"i386:intel", "i386:x86-64:intel"},
      {"sparc", nullptr},
      // Nothing left to match: the first default record.
      {"", "mips"},
  };
  for (const Case &c : cases) {
    const char *got = scanned(c.s);
    // An expected miss has its own branch so that a failure reports which name came back.
    if (c.want == nullptr)
      EXPECT_EQ(got, nullptr) << c.s << " gave " << (got ? got : "");
    else
      EXPECT_STREQ(got, c.want) << c.s;
  }
}

// With only m68k configured, 68020 still resolves, while 4000 finds nothing because no mips record
// is there to take it.
TEST(JorbArchScan, DebuggerBuildTakesNumbersForItsOwnFamilyOnly) {
  const jorb_arch_info *const m68k_only[] = {jorb_m68k_arch, nullptr};
  use_families(m68k_only);
  EXPECT_STREQ(scanned("68020"), "m68k:68020");
  EXPECT_EQ(scanned("4000"), nullptr);
  EXPECT_EQ(scanned("m68k:2"), nullptr);
}

// Machine 0 asks for a family's default record. An unknown machine prints as "UNKNOWN!" instead of
// giving a null string.
TEST(JorbArchLookup, MachinesDefaultsAndPrintableNames) {
  use_families(all_families);
  EXPECT_EQ(jorb_lookup_arch(jorb_arch_mips, 0), &jorb_mips_arch[0]);
  EXPECT_STREQ(jorb_lookup_arch(jorb_arch_mips, jorb_mach_mips_sb1)->printable_name, "mips:sb1");
  EXPECT_STREQ(jorb_printable_arch_mach(jorb_arch_mips, 1234), "UNKNOWN!");
  EXPECT_STREQ(jorb_printable_arch_mach(jorb_arch_v850, jorb_mach_v850e), "v850e");
  EXPECT_STREQ(jorb_printable_arch_mach(jorb_arch_m32r, 0), "m32r");
  // The sh family is not configured, so its lookup fails, yet the octets-per-byte query below
  // still answers 1.
  EXPECT_EQ(jorb_lookup_arch(jorb_arch_sh, 0), nullptr);
  EXPECT_EQ(jorb_arch_mach_octets_per_byte(jorb_arch_mips, 0), 1u);
  EXPECT_EQ(jorb_arch_mach_octets_per_byte(jorb_arch_sh, 0), 1u);

  // This family has 16-bit words but 32-bit addresses, so mixing up the two fields would show.
  const jorb_arch_info *xs = jorb_lookup_arch(jorb_arch_xstormy16, 0);
  EXPECT_EQ(xs->bits_per_word, 16);
  EXPECT_EQ(xs->bits_per_address, 32);
  EXPECT_EQ(jorb_lookup_arch(jorb_arch_m32r, 0)->section_align_power, 4u);
  EXPECT_EQ(jorb_lookup_arch(jorb_arch_mips, jorb_mach_mips4000)->bits_per_word, 64);
}

// Names follow the order of the configured families, then the order of records within each one.
TEST(JorbArchLookup, ListInTableOrder) {
  const jorb_arch_info *const two[] = {jorb_v850_arch, jorb_m32r_arch, nullptr};
  use_families(two);
  const char **names = jorb_arch_list();
  std::vector<std::string> got;
  for (const char **p = names; *p; p++) got.push_back(*p);
  // The caller owns only the array of pointers, so one free releases it.
  std::free(names);
  EXPECT_EQ(got, (std::vector<std::string>{"v850", "v850e", "m32r", "m32rx"}));
  use_families(all_families);
  names = jorb_arch_list();
  int n = 0;
  while (names[n]) n++;
  std::free(names);
  // One addend per family in the order of all_families, 48 records in total. Adding a record to a
  // family means raising its addend.
  EXPECT_EQ(n, 25 + 2 + 2 + 1 + 13 + 5);
}

// The default rule gives v850e for v850 and v850e whichever comes first, and null across families.
TEST(JorbArchCompatible, RulesPerFamily) {
  use_families(all_families);
  const jorb_arch_info *v850 = jorb_lookup_arch(jorb_arch_v850, jorb_mach_v850);
  const jorb_arch_info *v850e = jorb_lookup_arch(jorb_arch_v850, jorb_mach_v850e);
  EXPECT_EQ(jorb_default_compatible(v850, v850e), v850e);
  EXPECT_EQ(jorb_default_compatible(v850e, v850), v850e);
  EXPECT_EQ(jorb_default_compatible(v850, v850), v850);
  const jorb_arch_info *m32r = jorb_lookup_arch(jorb_arch_m32r, 0);
  EXPECT_EQ(jorb_default_compatible(v850, m32r), nullptr);
  // Different word sizes are not compatible in the default rule.
  const jorb_arch_info *i386 = jorb_lookup_arch(jorb_arch_i386, jorb_mach_i386_i386);
  const jorb_arch_info *x86_64 = jorb_lookup_arch(jorb_arch_i386, jorb_mach_x86_64);
  EXPECT_EQ(jorb_default_compatible(i386, x86_64), nullptr);
  // MIPS records take the first of any two MIPS records.
  const jorb_arch_info *r3000 = jorb_lookup_arch(jorb_arch_mips, jorb_mach_mips3000);
  const jorb_arch_info *r4000 = jorb_lookup_arch(jorb_arch_mips, jorb_mach_mips4000);
  // Called through the record's own pointer, since the MIPS rule differs from the default one: the
  // first argument wins even though r4000 is the higher machine.
  EXPECT_EQ(r3000->compatible(r3000, r4000), r3000);
  EXPECT_EQ(mips_arch_compatible(r3000, v850), nullptr);
}

// A handle with no architecture set is compatible only if the last argument accepts unknowns or
// its target is raw binary.
TEST(JorbArchCompatible, UnknownArchitecturesAndRawBinary) {
  use_families(all_families);
  jorb *known = jorb_test::open_memory({});
  jorb *unknown = jorb_test::open_memory({});
  ASSERT_TRUE(jorb_default_set_arch_mach(known, jorb_arch_v850, jorb_mach_v850));
  EXPECT_EQ(jorb_arch_get_compatible(known, unknown, false), nullptr);
  EXPECT_EQ(jorb_arch_get_compatible(known, unknown, true), &jorb_default_arch_struct);
  // Only the target vector changes here, so the different result with the same false argument
  // comes from raw binary alone.
  unknown->xvec = &jorb_test::test_binary_vec;
  EXPECT_EQ(jorb_arch_get_compatible(known, unknown, false), &jorb_default_arch_struct);

  jorb *other = jorb_test::open_memory({});
  ASSERT_TRUE(jorb_set_arch_mach(other, jorb_arch_v850, jorb_mach_v850e));
  EXPECT_STREQ(jorb_arch_get_compatible(known, other, false)->printable_name, "v850e");
  EXPECT_STREQ(jorb_printable_name(other), "v850e");
  EXPECT_EQ(jorb_get_arch(other), jorb_arch_v850);
  EXPECT_EQ(jorb_get_mach(other), jorb_mach_v850e);
  EXPECT_EQ(jorb_arch_bits_per_address(other), 32u);
  EXPECT_EQ(jorb_octets_per_byte(other), 1u);

  // Clears any earlier error, so the bad_value checked below must come from the failed set.
  jorb_set_error(jorb_error_no_error);
  EXPECT_FALSE(jorb_set_arch_mach(other, jorb_arch_sparc, 0));
  EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);
  // A failed set does not keep the old v850e record; the handle drops to the default one. That is
  // why this check comes after the queries on other.
  EXPECT_EQ(jorb_get_arch_info(other), &jorb_default_arch_struct);
  jorb_close(known);
  jorb_close(unknown);
  jorb_close(other);
}
