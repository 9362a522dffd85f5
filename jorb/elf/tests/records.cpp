// The ELF record layer: swapping records in both classes and byte orders,
// sign-extended addresses, extended section indices, the symbol hash and
// the string table with suffix merging.
#include "jorb/elf/tests/support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace elf_test;

namespace {

// Whatever is not set here stays zero or null. sign_extend_vma is the setting under test; the size
// info makes it an ELF32 back end.
constexpr elf_backend_data make_sign_extending() {
  elf_backend_data b{};
  b.arch = jorb_arch_unknown;
  b.maxpagesize = 1;
  b.s = &_jorb_elf32_size_info;
  b.sign_extend_vma = 1;
  return b;
}
constinit const elf_backend_data sign_extending = make_sign_extending();
constinit const jorb_target sign_extending_vec =
    jorb_elf_target<32>("elf32-sign-extending", JORB_ENDIAN_BIG, &sign_extending, nullptr, nullptr);
// The null pointer ends the list. sign_extending_vec has to be in it, because handle() asks for
// vectors by name.
const jorb_target *const vectors[] = {&jorb_elf32_little_generic_vec, &jorb_elf32_big_generic_vec,
                                      &jorb_elf64_little_generic_vec, &jorb_elf64_big_generic_vec,
                                      &sign_extending_vec, nullptr};

class Records : public ::testing::Test {
 protected:
  // The configuration is static so that its address stays good after SetUp returns, and it is set
  // before jorb_init() runs.
  void SetUp() override {
    static const jorb_target_config config{vectors, nullptr, nullptr, nullptr, architectures};
    jorb_set_target_config(&config);
    jorb_init();
  }
  // An output handle of the named vector: enough to give the swaps a byte
  // order and a back end.
  jorb *handle(const char *target) {
    // Every handle is written to the same path, so a test closes one before it asks for the next.
    // The path is a member, which keeps its characters alive while the test uses the handle. A
    // failed open comes back as null for the caller to check.
    path = dir.file("h.o");
    jorb *a = jorb_openw(path.c_str(), target);
    if (a != nullptr) jorb_set_format(a, jorb_object);
    return a;
  }
  tesk_testing::ScratchDir dir;
  std::string path;
};

TEST_F(Records, SymbolsInBothClassesAndOrders) {
  struct Case {
    const char *target;
    void (*in)(jorb *, const void *, const void *, Elf_Internal_Sym *);
    void (*out)(jorb *, const Elf_Internal_Sym *, void *, void *);
    std::size_t size;
  };
  const Case cases[] = {
      {"elf32-little", jorb_elf32_swap_symbol_in, jorb_elf32_swap_symbol_out, 16},
      {"elf32-big", jorb_elf32_swap_symbol_in, jorb_elf32_swap_symbol_out, 16},
      {"elf64-little", jorb_elf64_swap_symbol_in, jorb_elf64_swap_symbol_out, 24},
      {"elf64-big", jorb_elf64_swap_symbol_in, jorb_elf64_swap_symbol_out, 24},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.target);
    jorb *a = handle(c.target);
    ASSERT_NE(a, nullptr);
    Closer close{a};

    Elf_Internal_Sym sym{0x1234, 0x20, 7, ELF_ST_INFO(STB_GLOBAL, STT_FUNC), STV_HIDDEN, SHN_ABS};
    jorb_byte ext[24] = {}, shndx[4] = {};
    // The last argument is the symbol's own word of the extended index table. SHN_ABS fits the
    // 16-bit field of the record and must come back from there.
    c.out(a, &sym, ext, shndx);
    Elf_Internal_Sym back{};
    c.in(a, ext, shndx, &back);
    EXPECT_EQ(back.st_value, 0x1234u);
    EXPECT_EQ(back.st_size, 0x20u);
    EXPECT_EQ(back.st_name, 7u);
    EXPECT_EQ(back.st_info, sym.st_info);
    EXPECT_EQ(back.st_other, STV_HIDDEN);
    EXPECT_EQ(back.st_shndx, SHN_ABS);

    // An index past 16 bits goes to the extended word, whatever its value.
    sym.st_shndx = 0x12345678;
    c.out(a, &sym, ext, shndx);
    // st_shndx comes last in an ELF32 symbol, at byte 14, but at byte 6 in an ELF64 one, after the
    // name, info and other fields. The two bytes are put together by hand so that the check does
    // not lean on the swap functions.
    std::size_t at = c.size == 16 ? 14 : 6;
    std::uint32_t field = jorb_big_endian(a) ? (ext[at] << 8 | ext[at + 1]) : (ext[at + 1] << 8 | ext[at]);
    EXPECT_EQ(field, SHN_XINDEX);
    c.in(a, ext, shndx, &back);
    EXPECT_EQ(back.st_shndx, 0x12345678u);
    // Without the table the escape stays a reserved index, never trusted.
    c.in(a, ext, nullptr, &back);
    EXPECT_EQ(back.st_shndx, SHN_XINDEX);
  }
}

TEST_F(Records, RelocationsDynamicEntriesAndProgramHeaders) {
  for (const char *target : {"elf32-little", "elf32-big", "elf64-little", "elf64-big"}) {
    SCOPED_TRACE(target);
    jorb *a = handle(target);
    ASSERT_NE(a, nullptr);
    Closer close{a};
    const elf_size_info *s = get_elf_backend_data(a)->s;
    bool is64 = s->arch_size == 64;

    // ELF64 keeps the symbol in the upper 32 bits and the type in the lower 32; ELF32 shifts the
    // symbol by 8, which gives 0x511 here. The type 0x101 would not fit the 8 bits of ELF32.
    Elf_Internal_Rela rela{0x40, is64 ? (std::uint64_t{5} << 32 | 0x101) : (5u << 8 | 0x11), 0};
    // In ELF32 the addend is stored as the four bytes of 0xfffffff4, so reading it has to extend
    // the sign to give -12 again.
    rela.r_addend = static_cast<jorb_vma>(-12);
    jorb_byte ext[24];
    s->swap_reloca_out(a, &rela, ext);
    Elf_Internal_Rela back{};
    s->swap_reloca_in(a, ext, &back);
    EXPECT_EQ(back.r_offset, 0x40u);
    EXPECT_EQ(back.r_info, rela.r_info);
    EXPECT_EQ(back.r_addend, static_cast<jorb_vma>(-12));
    s->swap_reloc_out(a, &rela, ext);
    // back still holds -12 from the RELA record, so the 0 expected next shows that reading a REL
    // record clears the addend.
    s->swap_reloc_in(a, ext, &back);
    EXPECT_EQ(back.r_addend, 0u);  // REL records carry no addend

    Elf_Internal_Dyn dyn{DT_NEEDED, 0x99}, dback{};
    s->swap_dyn_out(a, &dyn, ext);
    s->swap_dyn_in(a, ext, &dback);
    EXPECT_EQ(dback.d_tag, DT_NEEDED);
    EXPECT_EQ(dback.d_un, 0x99u);

    Elf_Internal_Phdr ph{PT_LOAD, PF_R | PF_X, 0x1000, 0x400000, 0x400000, 0x123, 0x456, 0x1000}, pback{};
    jorb_byte pext[56];
    (is64 ? jorb_elf64_swap_phdr_out : jorb_elf32_swap_phdr_out)(a, &ph, pext);
    (is64 ? jorb_elf64_swap_phdr_in : jorb_elf32_swap_phdr_in)(a, pext, &pback);
    // This compares padding as well as fields, so it relies on the structure having no padding
    // that differs.
    EXPECT_EQ(std::memcmp(&ph, &pback, sizeof ph), 0);
  }
}

TEST_F(Records, AddressesSignExtendOnlyWhenTheBackEndAsks) {
  // A big-endian ELF32 symbol: name 1, value 0x80000000, size 4, info 0x12, other 0, section 5.
  // The value has its top bit set, the one case in which sign extension shows.
  jorb_byte ext[16] = {0, 0, 0, 1, 0x80, 0, 0, 0, 0, 0, 0, 4, 0x12, 0, 0, 5};
  Elf_Internal_Sym sym{};
  {
    jorb *a = handle("elf32-sign-extending");
    ASSERT_NE(a, nullptr);
    Closer close{a};
    jorb_elf32_swap_symbol_in(a, ext, nullptr, &sym);
    // In a 64-bit jorb_vma this is 0xffffffff80000000. The same bytes read through elf32-big below
    // keep the upper half zero.
    EXPECT_EQ(sym.st_value, static_cast<jorb_vma>(static_cast<std::int64_t>(-0x80000000LL)));
    EXPECT_EQ(sym.st_size, 4u);
  }
  jorb *a = handle("elf32-big");
  ASSERT_NE(a, nullptr);
  Closer close{a};
  jorb_elf32_swap_symbol_in(a, ext, nullptr, &sym);
  EXPECT_EQ(sym.st_value, 0x80000000u);
}

TEST_F(Records, HeaderCountsPastTheReservedRangeUseEscapes) {
  jorb *a = handle("elf64-big");
  ASSERT_NE(a, nullptr);
  Closer close{a};
  Elf_Internal_Ehdr h{};
  // Both numbers lie past 0xff00, where the reserved indices begin, and 69999 is the last of the
  // 70000 headers. The file header can hold only the escapes 0 and SHN_XINDEX; the real values
  // belong in section header 0, which this swap does not write.
  h.e_shnum = 70000;
  h.e_shstrndx = 69999;
  jorb_byte ext[64];
  jorb_elf64_swap_ehdr_out(a, &h, ext);
  Elf_Internal_Ehdr back{};
  jorb_elf64_swap_ehdr_in(a, ext, &back);
  EXPECT_EQ(back.e_shnum, 0u);
  EXPECT_EQ(back.e_shstrndx, SHN_XINDEX);
}

TEST(ElfHash, KnownValues) {
  EXPECT_EQ(jorb_elf_hash(""), 0u);
  EXPECT_EQ(jorb_elf_hash("printf"), 0x077905a6u);
  // Each step shifts the hash by four bits and adds a character: 0x65, 0x6c8, 0x6ce9, 0x6cf04.
  EXPECT_EQ(jorb_elf_hash("exit"), 0x0006cf04u);
}

TEST(ElfStrtab, ReferencesAndSuffixMerging) {
  elf_strtab_hash *t = _jorb_elf_strtab_init();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(_jorb_elf_strtab_add(t, "", false), 0u);
  jorb_size_type main1 = _jorb_elf_strtab_add(t, "main", false);
  // Adding a string again returns its old index and counts one more reference. An index is not an
  // offset: offsets are asked for only after the table is finalized.
  EXPECT_EQ(_jorb_elf_strtab_add(t, "main", false), main1);
  jorb_size_type xdata = _jorb_elf_strtab_add(t, "x.data", false);
  jorb_size_type data = _jorb_elf_strtab_add(t, ".data", false);
  jorb_size_type bare = _jorb_elf_strtab_add(t, "data", false);
  jorb_size_type a = _jorb_elf_strtab_add(t, "a", false);
  jorb_size_type zz = _jorb_elf_strtab_add(t, "zz", false);
  jorb_size_type dropped = _jorb_elf_strtab_add(t, "unreferenced", false);
  _jorb_elf_strtab_delref(t, dropped);
  _jorb_elf_strtab_finalize(t);

  // "\0main\0x.data\0zz\0": .data, data and a live inside x.data; the
  // dropped string takes no room.
  EXPECT_EQ(_jorb_elf_strtab_size(t), 1u + 5 + 7 + 3);
  EXPECT_EQ(_jorb_elf_strtab_offset(t, main1), 1u);
  EXPECT_EQ(_jorb_elf_strtab_offset(t, main1), 1u);  // the second reference
  // The leading NUL and "main" with its own fill bytes 0 to 5, so x.data starts at 6. Its tails
  // follow from that: .data at 7, data at 8 and the final a at 11. The terminator is byte 12 and
  // zz comes next.
  EXPECT_EQ(_jorb_elf_strtab_offset(t, xdata), 6u);
  EXPECT_EQ(_jorb_elf_strtab_offset(t, data), 7u);
  EXPECT_EQ(_jorb_elf_strtab_offset(t, bare), 8u);
  EXPECT_EQ(_jorb_elf_strtab_offset(t, a), 11u);
  EXPECT_EQ(_jorb_elf_strtab_offset(t, zz), 13u);
  _jorb_elf_strtab_free(t);

  // Names of another table's entries count as the same strings.
  t = _jorb_elf_strtab_init();
  jorb_hash_entry named{nullptr, "main", jorb_hash_string("main")}, none{nullptr, "", 0};
  // The indices start at 7, a value neither should end with, to show that they are written. They
  // are read only after a later add or a flush.
  std::uint32_t named_index = 7, none_index = 7;
  EXPECT_TRUE(_jorb_elf_strtab_add_later(t, &named, &named_index));
  EXPECT_TRUE(_jorb_elf_strtab_add_later(t, &none, &none_index));
  main1 = _jorb_elf_strtab_add(t, "main", false);
  EXPECT_EQ(named_index, main1);
  EXPECT_EQ(none_index, 0u);
  _jorb_elf_strtab_finalize(t);
  EXPECT_EQ(_jorb_elf_strtab_size(t), 6u);
  EXPECT_EQ(_jorb_elf_strtab_offset(t, main1), 1u);
  _jorb_elf_strtab_free(t);

  // Additions made later keep their place: the table reads as if each had
  // been made when asked for.
  t = _jorb_elf_strtab_init();
  jorb_hash_entry late1{nullptr, "late", jorb_hash_string("late")}, late2{nullptr, "other", jorb_hash_string("other")};
  std::uint32_t i1 = 7, i2 = 7;
  EXPECT_TRUE(_jorb_elf_strtab_add_later(t, &late1, &i1));
  EXPECT_TRUE(_jorb_elf_strtab_add_later(t, &late2, &i2));
  const jorb_size_type now = _jorb_elf_strtab_add(t, "now", false);
  EXPECT_EQ(_jorb_elf_strtab_add(t, "late", false), i1);
  EXPECT_LT(i1, i2);
  EXPECT_LT(i2, now);
  // This takes away the only reference to "other". Asking for the string again must bring it back,
  // or it would be missing from the size and offsets checked at the end.
  _jorb_elf_strtab_delref(t, i2);
  EXPECT_TRUE(_jorb_elf_strtab_add_later(t, &late2, &i2));
  // A versioned name counts without its version.
  jorb_hash_entry versioned{nullptr, "late@@V1", jorb_hash_string("late@@V1")}, unnamed{nullptr, "@V2", 0};
  std::uint32_t i3 = 7, i4 = 7;
  EXPECT_TRUE(_jorb_elf_strtab_add_later(t, &versioned, &i3));
  EXPECT_TRUE(_jorb_elf_strtab_add_later(t, &unnamed, &i4));
  EXPECT_TRUE(_jorb_elf_strtab_flush(t));
  EXPECT_EQ(i3, i1);
  EXPECT_EQ(i4, 0u);
  // "late" was asked for three times, once through its versioned name, so dropping one reference
  // leaves it in the table.
  _jorb_elf_strtab_delref(t, i3);
  _jorb_elf_strtab_finalize(t);
  EXPECT_EQ(_jorb_elf_strtab_size(t), 1u + 5 + 6 + 4);
  EXPECT_EQ(_jorb_elf_strtab_offset(t, i1), 1u);
  EXPECT_EQ(_jorb_elf_strtab_offset(t, i2), 6u);
  _jorb_elf_strtab_free(t);

  elf_strtab_hash *empty = _jorb_elf_strtab_init();
  _jorb_elf_strtab_finalize(empty);
  EXPECT_EQ(_jorb_elf_strtab_size(empty), 1u);
  _jorb_elf_strtab_free(empty);
}

TEST(ElfStrtab, SuffixOfAShortStringAndGrowth) {
  // Many strings (the array doubles), several of them tails of others.
  elf_strtab_hash *t = _jorb_elf_strtab_init();
  std::vector<std::string> names;
  // Each of these names begins with "sym" and differs in its number, so none is a tail of another.
  // The three names added after them are tails of all 300.
  for (int i = 0; i < 300; i++) names.push_back("sym" + std::to_string(i) + "_end");
  names.push_back("_end");
  names.push_back("d");
  names.push_back("end");
  std::vector<jorb_size_type> idx;
  for (const std::string &n : names) idx.push_back(_jorb_elf_strtab_add(t, n.c_str(), true));
  _jorb_elf_strtab_finalize(t);
  // One byte for the leading NUL, then each long name with its terminator; the three tails must
  // add nothing.
  jorb_size_type expected = 1;
  for (int i = 0; i < 300; i++) expected += names[i].size() + 1;
  EXPECT_EQ(_jorb_elf_strtab_size(t), expected);
  // Every tail reads back as itself from the bytes of a longer string.
  std::string section(static_cast<std::size_t>(expected), '\0');
  // Only the characters are copied, since the buffer is already filled with NULs. A long name
  // written at a wrong offset would spoil the tails read back below.
  for (std::size_t i = 0; i < 300; i++) {
    jorb_size_type off = _jorb_elf_strtab_offset(t, idx[i]);
    std::memcpy(&section[off], names[i].c_str(), names[i].size());
  }
  for (std::size_t i = 300; i < names.size(); i++)
    EXPECT_STREQ(section.c_str() + _jorb_elf_strtab_offset(t, idx[i]), names[i].c_str());
  _jorb_elf_strtab_free(t);
}

}  // namespace
