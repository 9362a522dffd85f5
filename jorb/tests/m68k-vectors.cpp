// The m68k debugger's vector list: its order and identities, files of each
// of its formats recognised by the right vector, and the configuration
// triplets that name them.
#include "ieee-support.h"
#include "m68k-support.h"
#include "jorb/simple-formats.h"

#include <cstdlib>
#include <cstring>

namespace {

// Installs the m68k vector, triplet and architecture tables as the process-wide target
// configuration, then checks what the library makes of them. The tests look at the list itself, at
// the vector chosen for file contents, and at the vector chosen for a triplet. Each test installs
// the configuration first, so none depends on another having run. The configuration is static
// because the library is handed its address.
void use_brix_config() {
  static const jorb_target_config config{jorb_m68k_brix_vectors, jorb_m68k_default_vector, nullptr,
                                         jorb_m68k_triplets, jorb_m68k_brix_architectures};
  jorb_set_target_config(&config);
  jorb_init();
}

TEST(M68kVectors, ListOrderAndIdentities) {
  use_brix_config();
  const char *const names[] = {"elf32-m68k", "coff-m68k", "ieee",   "a.out-m68k", "elf32-little", "elf32-big",
                               "srec",       "symbolsrec", "tekhex", "binary",     "ihex"};
  // One more than the eleven names; slot 11 of the list is the null that ends it.
  EXPECT_EQ(_jorb_target_vector_entries, 12u);
  const char **list = jorb_target_list();
  ASSERT_NE(list, nullptr);
  for (std::size_t i = 0; i < 11; i++) EXPECT_STREQ(list[i], names[i]) << i;
  EXPECT_EQ(list[11], nullptr);
  // The caller frees the array but not the names in it.
  std::free(list);
  EXPECT_EQ(jorb_default_vector[0], &jorb_elf32_m68k_vec);

  EXPECT_EQ(jorb_ieee_vec.flavour, jorb_target_ieee_flavour);
  EXPECT_EQ(jorb_ieee_vec.byteorder, JORB_ENDIAN_UNKNOWN);
  EXPECT_EQ(jorb_ieee_vec.object_flags, 0x1bfu);
  EXPECT_EQ(jorb_ieee_vec.section_flags, 0x2e7u);
  EXPECT_EQ(jorb_ieee_vec.symbol_leading_char, '_');
  EXPECT_EQ(jorb_ieee_vec.ar_pad_char, ' ');
  EXPECT_EQ(jorb_ieee_vec.ar_max_namelen, 16);
  EXPECT_EQ(jorb_elf32_m68k_vec.alternative_target, nullptr);
  EXPECT_EQ(jorb_coff_m68k_vec.symbol_leading_char, 0);
}

TEST(M68kVectors, EachFormatFindsItsVector) {
  use_brix_config();
  elf_test::ElfFile elf = m68k_test::m68k_object();
  m68k_test::M68kCoff coff;
  coff.sections.push_back({".text", STYP_TEXT, 0, std::string(4, '\0'), {}});
  ieee_test::Module ieee = ieee_test::two_sections();
  // Another machine's big-endian ELF file is the generic vector's.
  elf_test::ElfFile sparc = m68k_test::m68k_object();
  // 2 is SPARC's ELF machine number. Nothing else differs from the m68k file, so this field alone
  // moves it to the generic vector.
  sparc.machine = 2;
  struct Case {
    std::string bytes;
    const jorb_target *vector;
  };
  // The S-record checksums must hold: 05+10+00+AA+BB is 17A, and the complement of 7A is 85.
  const Case cases[] = {
      {m68k_test::as_string(elf.bytes()), &jorb_elf32_m68k_vec},
      {coff.build(), &jorb_coff_m68k_vec},
      {ieee.build(), &jorb_ieee_vec},
      {m68k_test::as_string(sparc.bytes()), &jorb_elf32_big_generic_vec},
      {"S00600004844521B\nS1051000AABB85\nS9030000FC\n", &jorb_srec_vec},
  };
  for (const Case &c : cases) {
    jorb *j = fmt_test::memory_input(c.bytes, "f");
    ASSERT_TRUE(jorb_check_format(j, jorb_object)) << c.vector->name;
    EXPECT_EQ(j->xvec, c.vector);
    jorb_close(j);
  }
}

TEST(M68kVectors, TripletsNameTheVectors) {
  use_brix_config();
  struct Case {
    const char *triplet;
    const jorb_target *vector;
  };
  const Case cases[] = {{"m68k-unknown-elf", &jorb_elf32_m68k_vec},
                        {"m68k-unknown-rtems", &jorb_elf32_m68k_vec},
                        {"m68k-unknown-coff", &jorb_coff_m68k_vec},
                        {"m68k-unknown-rtemscoff", &jorb_coff_m68k_vec},
                        {"m68k-unknown-ieee", &jorb_ieee_vec}};
  for (const Case &c : cases) EXPECT_EQ(find_target(c.triplet), c.vector) << c.triplet;
  // No triplet here names this machine, although the generic vector takes its files.
  EXPECT_EQ(find_target("sparc-sun-solaris"), nullptr);
}

}  // namespace
