// The V850 relocations: descriptions and the code map, every type applied
// to hand-made bytes with its range and alignment results, the HI16_S and
// LO16 pairing (the high half of addresses from 0x7fff8000 up included),
// final-link values against the place and the data-area base symbols, the
// special functions of the generic path, and the status reports.
#include "jorb/tests/v850-support.h"

namespace {

using namespace v850_test;

using u32 = std::uint32_t;

// A 64-byte input .text is given a place in an imaginary output, so the addresses in the tests can
// be worked out by hand: .text lands at 0x1010, data_ at 0x2040 and zero_ at 0x100. Tests patch
// contents_, a separate buffer, either with a ready value through v850_apply_relocation or through
// one(), which follows the final-link path and computes the value first. The HI16_S notes are
// state shared across the whole library, so SetUp restarts them.
class V850Reloc : public ::testing::Test {
 protected:
  void SetUp() override {
    use_v850_vectors();
    in_ = open_memory(v850_object(0, Bytes(64, 0)).bytes());
    ASSERT_NE(in_, nullptr);
    ASSERT_TRUE(jorb_check_format(in_, jorb_object));
    text_ = jorb_get_section_by_name(in_, ".text");
    ASSERT_NE(text_, nullptr);
    out_text_.vma = 0x1000;
    out_data_.vma = 0x2000;
    out_zero_.vma = 0x100;
    text_->output_section = &out_text_;
    text_->output_offset = 0x10;
    data_.output_section = &out_data_;
    data_.output_offset = 0x40;
    zero_.output_section = &out_zero_;
    contents_.assign(64, 0);
    // Notes point at the bytes they were made for. Without a fresh list, a LO16 here could find a
    // note from an earlier test whose buffer is gone.
    v850_start_hi16s_list();
  }
  void TearDown() override {
    // The table is built only when a test calls define(), so only then is there anything to free.
    if (hash_ready_) jorb_hash_table_free(&hash_.table);
    jorb_close(in_);
  }

  // A final link whose hash table defines the given base symbols in the
  // data section.
  static jorb_hash_entry *new_entry(jorb_hash_entry *entry, jorb_hash_table *table, const char *string) {
    // A null entry means the table wants one allocated. It must have the size of the larger link
    // entry, because define() casts what the lookup returns to that type.
    if (entry == nullptr) {
      entry = static_cast<jorb_hash_entry *>(jorb_hash_allocate(table, sizeof(jorb_link_hash_entry)));
      if (entry == nullptr) return nullptr;
      *reinterpret_cast<jorb_link_hash_entry *>(entry) = jorb_link_hash_entry{};
    }
    // The base function runs after the entry has been cleared; the other way round, the clearing
    // would wipe whatever it had filled in.
    return jorb_hash_newfunc(entry, table, string);
  }
  void define(const char *name, jorb_vma value, jorb_link_hash_type type = jorb_link_hash_defined) {
    // The table is made on first use. Until then info_.hash is null, so a test that has defined
    // nothing also covers a link without any hash table.
    if (!hash_ready_) {
      ASSERT_TRUE(jorb_hash_table_init(&hash_.table, new_entry));
      hash_ready_ = true;
      info_.hash = &hash_;
    }
    // The lookup creates a missing name and finds an existing one, so calling define() again with
    // the same name changes that symbol's type and value in place.
    auto *h = reinterpret_cast<jorb_link_hash_entry *>(jorb_hash_lookup(&hash_.table, name, true, true));
    ASSERT_NE(h, nullptr);
    h->type = type;
    h->u.def.value = value;
    h->u.def.section = &data_;
  }

  // A null sym_sec is replaced by data_. A test that wants the relocation to see no section at all
  // must therefore call v850_relocate_one itself.
  unsigned one(unsigned type, jorb_vma offset, jorb_vma value, jorb_vma addend = 0, asection *sym_sec = nullptr) {
    return v850_relocate_one(&v850_howto_table[type], in_, nullptr, text_, contents_.data(), offset, value, addend,
                             &info_, sym_sec ? sym_sec : &data_, 0);
  }
  // The fields are put together byte by byte in little-endian order, so the result depends neither
  // on the host's byte order nor on the alignment of the offset.
  u32 half(std::size_t at) const { return contents_[at] | (contents_[at + 1] << 8); }
  u32 word(std::size_t at) const { return half(at) | (half(at + 2) << 16); }
  void set_half(std::size_t at, u32 v) {
    contents_[at] = static_cast<jorb_byte>(v);
    contents_[at + 1] = static_cast<jorb_byte>(v >> 8);
  }
  void set_word(std::size_t at, u32 v) {
    set_half(at, v & 0xffff);
    set_half(at + 2, v >> 16);
  }

  jorb *in_ = nullptr;
  asection *text_ = nullptr;
  // These sections are plain zeroed objects that no handle owns. Only the output section, offset
  // and address set in SetUp are meaningful, and zero_ keeps an output offset of 0.
  asection out_text_{}, out_data_{}, out_zero_{}, data_{}, zero_{};
  jorb_link_hash_table hash_{};
  bool hash_ready_ = false;
  jorb_link_info info_{};
  Bytes contents_;
};

TEST_F(V850Reloc, DescriptionsAndCodeMap) {
  // The table is indexed directly by type number throughout these tests, so row t has to describe
  // type t; one misplaced row would shift everything after it.
  for (unsigned t = 0; t < R_V850_max; ++t) {
    const reloc_howto_type &h = v850_howto_table[t];
    EXPECT_EQ(h.type, t);
    ASSERT_NE(h.name, nullptr);
    EXPECT_EQ(std::string(h.name).rfind("R_V850_", 0), 0u) << h.name;
    // With partial_inplace false the addend is held in the relocation entry, and the generic code
    // must not take the section's bytes for one.
    EXPECT_FALSE(h.partial_inplace) << h.name;
  }
  struct Field {
    unsigned type;
    unsigned bytes, bits, rightshift, bitpos;
    bool pcrel, pcrel_offset;
    complain_overflow overflow;
    jorb_vma src, dst;
  } fields[] = {
      {R_V850_NONE, 4, 32, 0, 0, false, false, complain_overflow_bitfield, 0, 0},
      {R_V850_9_PCREL, 4, 26, 2, 0, true, true, complain_overflow_bitfield, 0xffffff, 0xffffff},
      {R_V850_22_PCREL, 4, 22, 2, 7, true, true, complain_overflow_signed, 0x7ffff80, 0x7ffff80},
      {R_V850_8, 1, 8, 0, 0, false, false, complain_overflow_dont, 0xff, 0xff},
      {R_V850_TDA_6_8_OFFSET, 2, 8, 2, 1, false, false, complain_overflow_dont, 0x7e, 0x7e},
      {R_V850_TDA_16_16_OFFSET, 2, 16, 0, 0, false, false, complain_overflow_dont, 0xffff, 0xfff},
      {R_V850_ZDA_16_16_SPLIT_OFFSET, 4, 16, 0, 0, false, false, complain_overflow_dont, 0xfffe0020, 0xfffe0020},
      {R_V850_ALIGN, 2, 0, 0, 0, false, true, complain_overflow_unsigned, 0, 0},
      {R_V850_REL32, 4, 32, 0, 0, true, false, complain_overflow_dont, 0xffffffff, 0xffffffff},
  };
  for (const Field &f : fields) {
    const reloc_howto_type &h = v850_howto_table[f.type];
    EXPECT_EQ(jorb_get_reloc_size(&h), f.bytes) << h.name;
    EXPECT_EQ(h.bitsize, f.bits) << h.name;
    EXPECT_EQ(h.rightshift, f.rightshift) << h.name;
    EXPECT_EQ(h.bitpos, f.bitpos) << h.name;
    EXPECT_EQ(h.pc_relative, f.pcrel) << h.name;
    EXPECT_EQ(h.pcrel_offset, f.pcrel_offset) << h.name;
    EXPECT_EQ(h.complain_on_overflow, f.overflow) << h.name;
    EXPECT_EQ(h.src_mask, f.src) << h.name;
    EXPECT_EQ(h.dst_mask, f.dst) << h.name;
  }
  // The table uses four different choices here: no function, the generic ELF one, one that skips,
  // and one that works out the addend. SpecialFunctionsOfTheGenericPath runs the last two.
  EXPECT_EQ(v850_howto_table[R_V850_GNU_VTINHERIT].special_function, nullptr);
  EXPECT_EQ(v850_howto_table[R_V850_16].special_function, jorb_elf_generic_reloc);
  EXPECT_EQ(v850_howto_table[R_V850_LONGJUMP].special_function, v850_reloc_skip);
  EXPECT_EQ(v850_howto_table[R_V850_HI16_S].special_function, v850_reloc_special);

  // Every code of the map, and only those, through the vector's lookup.
  for (const v850_reloc_map_entry &e : v850_reloc_map)
    EXPECT_EQ(jorb_reloc_type_lookup(in_, e.code), &v850_howto_table[e.type]) << e.type;
  EXPECT_EQ(jorb_reloc_type_lookup(in_, JORB_RELOC_32)->type, R_V850_ABS32);
  EXPECT_EQ(jorb_reloc_type_lookup(in_, JORB_RELOC_32_PCREL)->type, R_V850_REL32);
  // Codes without a mapping must give null, so that a caller can tell an unsupported relocation
  // from R_V850_NONE, which has a real description.
  EXPECT_EQ(jorb_reloc_type_lookup(in_, JORB_RELOC_64), nullptr);
  EXPECT_EQ(jorb_reloc_type_lookup(in_, JORB_RELOC_16_PCREL), nullptr);
}

// Each type into a four-byte place around which 0xcc must survive: the
// field before, the value, the result and the field after.
TEST_F(V850Reloc, AppliedToHandMadeBytes) {
  // Fields may be scattered over the instruction. For R_V850_9_PCREL, value bits 8 to 4 go to bits
  // 15 to 11 and bits 3 to 1 to bits 6 to 4, so 0x10 turns 0x0585 into 0x0d85. The split offsets
  // move value bit 0 to bit 5 and the rest to the upper halfword, where bit 0 is kept: 3 turns
  // 0x00010780 into 0x000307a0.
  struct Case {
    unsigned type;
    // Many types add to what the field already holds. R_V850_16 makes 8 from 3 and 5, and
    // R_V850_TDA_6_8_OFFSET reads 0x0502 as an offset of 4, adds 8 and stores 12 as 0x0506. The
    // range test is on the sum: 129 is too large for a signed byte, but with 0xfe, which is -2, it
    // gives 127 and passes. R_V850_ABS32 replaces its field instead.
    u32 before;
    // Values are 32 bits wide and negative ones are written as their unsigned pattern. That is why
    // 0xffff8000 fits R_V850_16 as -0x8000 while 0x8000 overflows.
    u32 value;
    jorb_reloc_status_type status;
    u32 after;  // the same as before unless ok
  } cases[] = {
      {R_V850_9_PCREL, 0x0585, 0x10, jorb_reloc_ok, 0x0d85},
      {R_V850_9_PCREL, 0x0585, static_cast<u32>(-2), jorb_reloc_ok, 0xfdf5},
      {R_V850_9_PCREL, 0x0585, static_cast<u32>(-256), jorb_reloc_ok, 0x8585},
      {R_V850_9_PCREL, 0x0585, 256, jorb_reloc_overflow, 0x0585},
      {R_V850_9_PCREL, 0x0585, static_cast<u32>(-258), jorb_reloc_overflow, 0x0585},
      {R_V850_9_PCREL, 0x0585, 255, jorb_reloc_dangerous, 0x0585},
      {R_V850_22_PCREL, 0x00000780, 0x100, jorb_reloc_ok, 0x01000780},
      {R_V850_22_PCREL, 0x00000780, static_cast<u32>(-4), jorb_reloc_ok, 0xfffc07bf},
      {R_V850_22_PCREL, 0x0000ff80, 0x1ffffe, jorb_reloc_ok, 0xfffeff9f},
      {R_V850_22_PCREL, 0x00000780, 0x200000, jorb_reloc_overflow, 0x00000780},
      {R_V850_22_PCREL, 0x00000780, 5, jorb_reloc_dangerous, 0x00000780},
      {R_V850_HI16_S, 0, 0x12348000, jorb_reloc_ok, 0x1235},
      {R_V850_HI16_S, 0, 0x12347fff, jorb_reloc_ok, 0x1234},
      {R_V850_HI16_S, 0, 0x80000000, jorb_reloc_ok, 0x8000},
      {R_V850_HI16_S, 0, 0xffff8000, jorb_reloc_ok, 0x0000},
      {R_V850_HI16, 0, 0x12348000, jorb_reloc_ok, 0x1234},
      {R_V850_HI16, 1, 0x12348000, jorb_reloc_ok, 0x1235},
      {R_V850_LO16, 0, 0x12345678, jorb_reloc_ok, 0x5678},
      {R_V850_ABS32, 0x11111111, 0xdeadbeef, jorb_reloc_ok, 0xdeadbeef},
      {R_V850_REL32, 0x11111111, 0xfffffff0, jorb_reloc_ok, 0xfffffff0},
      {R_V850_16, 0, 0x7fff, jorb_reloc_ok, 0x7fff},
      {R_V850_16, 0, 0xffff8000, jorb_reloc_ok, 0x8000},
      {R_V850_16, 3, 5, jorb_reloc_ok, 8},
      {R_V850_16, 0, 0x8000, jorb_reloc_overflow, 0},
      {R_V850_SDA_16_16_OFFSET, 0, 0xffff8001, jorb_reloc_ok, 0x8001},
      {R_V850_TDA_16_16_OFFSET, 0, 0xffff7fff, jorb_reloc_overflow, 0},
      {R_V850_8, 0xfe, 129, jorb_reloc_ok, 127},
      {R_V850_8, 0, 200, jorb_reloc_overflow, 0},
      {R_V850_8, 0, static_cast<u32>(-128), jorb_reloc_ok, 0x80},
      {R_V850_SDA_15_16_OFFSET, 0x0001, 0x100, jorb_reloc_ok, 0x0101},
      {R_V850_ZDA_15_16_OFFSET, 0x0000, static_cast<u32>(-0x8000), jorb_reloc_ok, 0x8000},
      {R_V850_ZDA_15_16_OFFSET, 0, 0x7ffe, jorb_reloc_ok, 0x7ffe},
      {R_V850_ZDA_15_16_OFFSET, 0, 0x8000, jorb_reloc_overflow, 0},
      {R_V850_SDA_15_16_OFFSET, 0, 3, jorb_reloc_dangerous, 0},
      {R_V850_TDA_6_8_OFFSET, 0x0500, 0xfc, jorb_reloc_ok, 0x057e},
      {R_V850_TDA_6_8_OFFSET, 0x0502, 8, jorb_reloc_ok, 0x0506},
      {R_V850_TDA_6_8_OFFSET, 0x0500, 0x100, jorb_reloc_overflow, 0x0500},
      {R_V850_TDA_6_8_OFFSET, 0x0500, 6, jorb_reloc_dangerous, 0x0500},
      {R_V850_TDA_7_8_OFFSET, 0x0400, 0xfe, jorb_reloc_ok, 0x047f},
      {R_V850_TDA_7_8_OFFSET, 0x0400, 0x100, jorb_reloc_overflow, 0x0400},
      {R_V850_TDA_7_8_OFFSET, 0x0400, 0x7f, jorb_reloc_dangerous, 0x0400},
      {R_V850_TDA_7_7_OFFSET, 0x0300, 0x7f, jorb_reloc_ok, 0x037f},
      {R_V850_TDA_7_7_OFFSET, 0x0300, 0x80, jorb_reloc_overflow, 0x0300},
      {R_V850_TDA_4_5_OFFSET, 0x0070, 0x1e, jorb_reloc_ok, 0x007f},
      {R_V850_TDA_4_5_OFFSET, 0x0070, 0x20, jorb_reloc_overflow, 0x0070},
      {R_V850_TDA_4_5_OFFSET, 0x0070, 1, jorb_reloc_dangerous, 0x0070},
      {R_V850_TDA_4_4_OFFSET, 0x0060, 0xf, jorb_reloc_ok, 0x006f},
      {R_V850_TDA_4_4_OFFSET, 0x0060, 0x10, jorb_reloc_overflow, 0x0060},
      {R_V850_SDA_16_16_SPLIT_OFFSET, 0x00010780, 3, jorb_reloc_ok, 0x000307a0},
      {R_V850_ZDA_16_16_SPLIT_OFFSET, 0x00010780, static_cast<u32>(-1), jorb_reloc_ok, 0xffff07a0},
      {R_V850_ZDA_16_16_SPLIT_OFFSET, 0x000307a0, 2, jorb_reloc_ok, 0x000507a0},
      {R_V850_SDA_16_16_SPLIT_OFFSET, 0x00010780, 0x8000, jorb_reloc_overflow, 0x00010780},
      {R_V850_CALLT_6_7_OFFSET, 0x0200, 0x7e, jorb_reloc_ok, 0x023f},
      {R_V850_CALLT_6_7_OFFSET, 0x0200, 0x80, jorb_reloc_overflow, 0x0200},
      {R_V850_CALLT_6_7_OFFSET, 0x0200, 3, jorb_reloc_dangerous, 0x0200},
      {R_V850_CALLT_16_16_OFFSET, 0, 0xffff, jorb_reloc_ok, 0xffff},
      {R_V850_CALLT_16_16_OFFSET, 0, 0x10000, jorb_reloc_overflow, 0},
      {R_V850_GNU_VTINHERIT, 0x1234, 8, jorb_reloc_ok, 0x1234},
      {R_V850_GNU_VTENTRY, 0x1234, 8, jorb_reloc_ok, 0x1234},
      {R_V850_NONE, 0x1234, 8, jorb_reloc_notsupported, 0x1234},
      {R_V850_LONGCALL, 0x1234, 8, jorb_reloc_notsupported, 0x1234},
      {R_V850_LONGJUMP, 0x1234, 8, jorb_reloc_notsupported, 0x1234},
      {R_V850_ALIGN, 0x1234, 8, jorb_reloc_notsupported, 0x1234},
      {99, 0x1234, 8, jorb_reloc_notsupported, 0x1234},
  };
  for (const Case &c : cases) {
    // This is the number of bytes really changed, kept apart from the size in the descriptions:
    // R_V850_9_PCREL is described with four bytes but changes two. Types without a field, and the
    // unknown 99, are checked as halfwords.
    const unsigned bytes = c.type == R_V850_8 ? 1
                           : (c.type == R_V850_22_PCREL || c.type == R_V850_ABS32 || c.type == R_V850_REL32 ||
                              c.type == R_V850_SDA_16_16_SPLIT_OFFSET || c.type == R_V850_ZDA_16_16_SPLIT_OFFSET)
                               ? 4
                               : 2;
    // The field starts at index 2, so there are guard bytes on both sides even for a four-byte
    // field, which ends at index 5.
    Bytes buf(8, 0xcc);
    for (unsigned i = 0; i < bytes; ++i) buf[2 + i] = static_cast<jorb_byte>(c.before >> (8 * i));
    // Each case has its own buffer, so a note left by a HI16_S case would point to storage that
    // ends with that turn of the loop.
    v850_start_hi16s_list();
    EXPECT_EQ(v850_apply_relocation(in_, c.type, c.value, buf.data() + 2), c.status)
        << c.type << " " << std::hex << c.value;
    u32 got = 0;
    for (unsigned i = bytes; i-- > 0;) got = (got << 8) | buf[2 + i];
    // For the failing cases the expected result equals the starting bytes, so this also proves
    // that a refused value is not partly stored.
    EXPECT_EQ(got, c.after) << c.type << " " << std::hex << c.value;
    EXPECT_EQ(buf[0], 0xcc);
    EXPECT_EQ(buf[1], 0xcc);
    for (unsigned i = 2 + bytes; i < 8; ++i) EXPECT_EQ(buf[i], 0xcc) << c.type;
  }
}

// movhi of the HI16_S half and movea of the LO16 half give back the value
// for every address, those from 0x7fff8000 to 0xffff7fff included.
TEST_F(V850Reloc, HighAndLowHalvesMakeEveryAddress) {
  // The values sit on both sides of each carry. For 0x7fff8000 the high half is 0x8000 and the low
  // half counts as -0x8000, and 0x80000000 - 0x8000 is the value again. For 0xffff8000 the high
  // half wraps to 0 and the low half alone gives the address.
  for (u32 value : {0u, 0x7fffu, 0x8000u, 0x12348000u, 0x7fff7fffu, 0x7fff8000u, 0x80000000u, 0x9abcdef0u,
                    0xfffe8000u, 0xffff7fffu, 0xffff8000u, 0xfffffff0u}) {
    Bytes hi(2, 0), lo(2, 0);
    ASSERT_EQ(v850_apply_relocation(in_, R_V850_HI16_S, value, hi.data()), jorb_reloc_ok);
    ASSERT_EQ(v850_apply_relocation(in_, R_V850_LO16, value, lo.data()), jorb_reloc_ok);
    const u32 high = hi[0] | (hi[1] << 8);
    // The signed 16-bit type matters: the processor sign-extends the low half, and an unsigned one
    // would come out 0x10000 too high whenever bit 15 is set.
    const auto low = static_cast<std::int16_t>(lo[0] | (lo[1] << 8));
    EXPECT_EQ((high << 16) + static_cast<u32>(static_cast<std::int32_t>(low)), value) << std::hex << value;
  }
}

// A LO16 whose low half carries into the high half corrects the newest
// HI16_S of its value once.
TEST_F(V850Reloc, LowHalfCarryCorrectsTheHighHalfOnce) {
  // The 0x20 already in the low field causes the carry. HI16_S saw only 0x7ff0 and stored 0, but
  // the low half becomes 0x7ff0 + 0x20 = 0x8010, which is negative when sign-extended, so the high
  // half must be 1.
  set_half(8, 0x0020);
  set_half(12, 0x0020);
  // Three notes are made, one for 0x1000 and two for 0x7ff0. The pair with equal values shows
  // which of them a later LO16 picks.
  ASSERT_EQ(v850_apply_relocation(in_, R_V850_HI16_S, 0x1000, contents_.data() + 0), jorb_reloc_ok);
  ASSERT_EQ(v850_apply_relocation(in_, R_V850_HI16_S, 0x7ff0, contents_.data() + 2), jorb_reloc_ok);
  ASSERT_EQ(v850_apply_relocation(in_, R_V850_HI16_S, 0x7ff0, contents_.data() + 4), jorb_reloc_ok);
  EXPECT_EQ(half(2), 0u);
  EXPECT_EQ(v850_apply_relocation(in_, R_V850_LO16, 0x7ff0, contents_.data() + 8), jorb_reloc_ok);
  EXPECT_EQ(half(8), 0x8010u);
  EXPECT_EQ(half(4), 1u);  // the newest note
  EXPECT_EQ(half(2), 0u);
  // The second LO16 carries in the same way, but its note has already been corrected. Adding again
  // would make the high half 2 and spoil the address.
  EXPECT_EQ(v850_apply_relocation(in_, R_V850_LO16, 0x7ff0, contents_.data() + 12), jorb_reloc_ok);
  EXPECT_EQ(half(4), 1u);
  EXPECT_EQ(half(0), 0u);

  bool used = false;
  // The lookup returns the place of the newest note with that value, and used tells whether a
  // carry has already been applied there. The note for 0x1000 was never needed, so it is still
  // unused.
  EXPECT_EQ(v850_find_hi16s(0x7ff0, &used), contents_.data() + 4);
  EXPECT_TRUE(used);
  EXPECT_EQ(v850_find_hi16s(0x1000, &used), contents_.data());
  EXPECT_FALSE(used);
  EXPECT_EQ(v850_find_hi16s(0x2000, &used), nullptr);

  // A new list forgets the old notes: the carry has nothing to correct.
  v850_start_hi16s_list();
  set_half(16, 0x0020);
  ::testing::internal::CaptureStderr();
  // With no note to correct, the carry cannot be honoured, so the result is an overflow and the
  // low field stays 0x0020 instead of holding half of an address.
  EXPECT_EQ(v850_apply_relocation(in_, R_V850_LO16, 0x7ff0, contents_.data() + 16), jorb_reloc_overflow);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "FAILED to find previous HI16 reloc\n");
  EXPECT_EQ(half(16), 0x0020u);
}

// The notes belong to the library, not to the handle whose bytes were
// relocated, so closing that handle leaves nothing dangling.
TEST_F(V850Reloc, NotesOutliveTheHandle) {
  jorb *other = open_memory(v850_object().bytes());
  ASSERT_TRUE(jorb_check_format(other, jorb_object));
  // This buffer has to outlive the loop, because the note made for it points here and the last
  // check reads it again.
  Bytes first(4, 0);
  ASSERT_EQ(v850_apply_relocation(other, R_V850_HI16_S, 0x7ff0, first.data()), jorb_reloc_ok);
  ASSERT_TRUE(jorb_close(other));
  // Several rounds are run so that the list is dropped and filled again after the handle behind
  // its first note was closed. Notes stored in that handle's memory would be touched at the first
  // restart.
  for (int section = 0; section < 3; ++section) {
    v850_start_hi16s_list();
    Bytes b(4, 0);
    // This puts 0x0020 in the low field, giving the same carry as in the test above, so b[0] must
    // become 1. The old note has the same value, 0x7ff0, and first[0] staying 0 shows that it was
    // forgotten.
    b[2] = 0x20;
    ASSERT_EQ(v850_apply_relocation(in_, R_V850_HI16_S, 0x7ff0, b.data()), jorb_reloc_ok);
    ASSERT_EQ(v850_apply_relocation(in_, R_V850_LO16, 0x7ff0, b.data() + 2), jorb_reloc_ok);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(first[0], 0);
  }
}

TEST_F(V850Reloc, FinalValuesAgainstThePlace) {
  // The place of offset 4 is 0x1000 + 0x10 + 4.
  set_half(4, 0x0585);
  // The displacement is 0x1024 - 0x1014 = 0x10, the same value as in the first row of the
  // hand-made cases, and so is the result.
  EXPECT_EQ(one(R_V850_9_PCREL, 4, 0x1024), jorb_reloc_ok);
  EXPECT_EQ(half(4), 0x0d85u);
  EXPECT_EQ(one(R_V850_REL32, 8, 0x1000), jorb_reloc_ok);
  EXPECT_EQ(word(8), static_cast<u32>(0x1000 - 0x1018));

  set_word(16, 0x00000780);
  // The addend is part of the target: 0x1020 + 0x100 less the place 0x1020 leaves 0x100.
  EXPECT_EQ(one(R_V850_22_PCREL, 16, 0x1020, 0x100), jorb_reloc_ok);
  EXPECT_EQ(word(16), 0x01000780u);
  // Beyond 24 bits the value does not reach the 22-bit test, where its low
  // bits alone would have passed.
  set_word(20, 0x00000780);
  // The place is 0x1024, so the displacement is 0x1000010. Its low 22 bits are only 0x10, and
  // cutting it down before the range test would turn a far branch into a near one without notice.
  EXPECT_EQ(one(R_V850_22_PCREL, 20, 0x1024 + 0x1000010), jorb_reloc_overflow);
  EXPECT_EQ(word(20), 0x00000780u);
  EXPECT_EQ(one(R_V850_22_PCREL, 20, 0x1024 - 0x100), jorb_reloc_ok);
  EXPECT_EQ(word(20), 0xff0007bfu);

  EXPECT_EQ(one(R_V850_ABS32, 24, 0x12345678, 8), jorb_reloc_ok);
  EXPECT_EQ(word(24), 0x12345680u);

  // Types with nothing to apply leave the bytes.
  for (unsigned t : {R_V850_NONE, R_V850_GNU_VTINHERIT, R_V850_GNU_VTENTRY, R_V850_LONGCALL, R_V850_LONGJUMP,
                     R_V850_ALIGN}) {
    set_word(28, 0xa5a5a5a5);
    // v850_apply_relocation answers notsupported for four of these six types, so the final-link
    // path has to settle them before it gets there.
    EXPECT_EQ(one(t, 28, 0x1234), jorb_reloc_ok);
    EXPECT_EQ(word(28), 0xa5a5a5a5u);
  }
  // Type 99 is beyond the table, so one() cannot be used: it would index v850_howto_table out of
  // bounds. The placeholder carries the number with it instead.
  const reloc_howto_type *unknown = _jorb_elf_placeholder_howto(in_, 99);
  EXPECT_EQ(v850_relocate_one(unknown, in_, nullptr, text_, contents_.data(), 0, 0, 0, &info_, &data_, 0),
            static_cast<unsigned>(jorb_reloc_notsupported));
}

// Offsets come from the file: a field not wholly inside the section is out
// of range and touches nothing.
TEST_F(V850Reloc, FieldsOutsideTheSection) {
  // The section has 64 bytes, so a halfword at 62 just fits. The limit has to follow the bytes
  // really changed, since the branch checked last at 62 is described with four bytes but needs
  // only two.
  EXPECT_EQ(one(R_V850_HI16, 62, 0x10000), jorb_reloc_ok);
  EXPECT_EQ(half(62), 1u);
  EXPECT_EQ(one(R_V850_HI16, 63, 0x10000), jorb_reloc_outofrange);
  EXPECT_EQ(one(R_V850_ABS32, 61, 1), jorb_reloc_outofrange);
  EXPECT_EQ(one(R_V850_8, 63, 1), jorb_reloc_ok);
  EXPECT_EQ(one(R_V850_8, 64, 1), jorb_reloc_outofrange);
  // The offset is unsigned, so -2 is a huge number, and adding the field size would wrap it round
  // to 2. A bounds test written as offset plus size would let it through.
  EXPECT_EQ(one(R_V850_ABS32, static_cast<jorb_vma>(-2), 1), jorb_reloc_outofrange);
  // A branch in the last halfword fits.
  EXPECT_EQ(one(R_V850_9_PCREL, 62, 0x1010 + 62), jorb_reloc_ok);
}

TEST_F(V850Reloc, DataAreaBases) {
  // __gp at 0x100 in the data section: 0x2000 + 0x40 + 0x100.
  EXPECT_EQ(one(R_V850_SDA_16_16_OFFSET, 0, 0x2150), jorb_reloc_other);
  // A missing __gp leaves the field alone; the status, not the bytes, carries the news to the
  // reporting code.
  EXPECT_EQ(half(0), 0u);
  define("__gp", 0x100);
  // The base is now 0x2140, so 0x2150 is at offset 0x10. The next line goes 0x20 below the base
  // and stores 0xffe0, as these offsets are signed.
  EXPECT_EQ(one(R_V850_SDA_16_16_OFFSET, 0, 0x2150), jorb_reloc_ok);
  EXPECT_EQ(half(0), 0x10u);
  EXPECT_EQ(one(R_V850_SDA_15_16_OFFSET, 2, 0x2140 - 0x20), jorb_reloc_ok);
  EXPECT_EQ(half(2), 0xffe0u);
  set_word(4, 0x00010780);
  EXPECT_EQ(one(R_V850_SDA_16_16_SPLIT_OFFSET, 4, 0x2143), jorb_reloc_ok);
  EXPECT_EQ(word(4), 0x000307a0u);
  // With no section for the symbol the result is undefined even though __gp is known by now. The
  // direct call is needed because one() would put data_ in place of the null.
  EXPECT_EQ(v850_relocate_one(&v850_howto_table[R_V850_SDA_16_16_OFFSET], in_, nullptr, text_, contents_.data(), 0,
                              0, 0, &info_, nullptr, 0),
            static_cast<unsigned>(jorb_reloc_undefined));

  // A zero-area offset counts from the output section holding the symbol.
  EXPECT_EQ(one(R_V850_ZDA_16_16_OFFSET, 8, 0x120, 0, &zero_), jorb_reloc_ok);
  // The base is the address of the output section, 0x100, and no linker symbol takes part: 0x120 -
  // 0x100 = 0x20.
  EXPECT_EQ(half(8), 0x20u);

  // The hash table exists by now and holds __gp, so this covers a base symbol that is absent from
  // a table, where the first __gp check had no table at all.
  EXPECT_EQ(one(R_V850_TDA_7_7_OFFSET, 10, 0x2200), jorb_reloc_continue);
  define("__ep", 0x1c0);
  // __ep is 0x2040 + 0x1c0 = 0x2200, so this offset is 0, the lowest one the unsigned field
  // accepts. The null passed here becomes data_ inside one().
  EXPECT_EQ(one(R_V850_TDA_7_7_OFFSET, 10, 0x2200, 0, nullptr), jorb_reloc_ok);
  EXPECT_EQ(half(10), 0u);
  EXPECT_EQ(one(R_V850_TDA_7_7_OFFSET, 10, 0x2205), jorb_reloc_ok);
  EXPECT_EQ(half(10), 5u);

  EXPECT_EQ(one(R_V850_CALLT_6_7_OFFSET, 12, 0x2044), V850_RELOC_NO_CTBP);
  // Neither a section nor __ctbp is available here, and the result is undefined, so the test for
  // the symbol's section comes before the search for the base.
  EXPECT_EQ(v850_relocate_one(&v850_howto_table[R_V850_CALLT_16_16_OFFSET], in_, nullptr, text_, contents_.data(),
                              12, 0, 0, &info_, nullptr, 0),
            static_cast<unsigned>(jorb_reloc_undefined));
  // Only a defined base counts.
  define("__ctbp", 0, jorb_link_hash_defweak);
  EXPECT_EQ(one(R_V850_CALLT_16_16_OFFSET, 12, 0x2044), V850_RELOC_NO_CTBP);
  define("__ctbp", 0);
  // The base is 0x2040 and the offset 4. The six-bit field counts halfwords, so it holds 2, while
  // the sixteen-bit form below stores its offset unscaled: 0x3040 - 0x2040 = 0x1000.
  EXPECT_EQ(one(R_V850_CALLT_6_7_OFFSET, 12, 0x2044), jorb_reloc_ok);
  EXPECT_EQ(half(12), 2u);
  EXPECT_EQ(one(R_V850_CALLT_16_16_OFFSET, 14, 0x3040), jorb_reloc_ok);
  EXPECT_EQ(half(14), 0x1000u);
}

// The callbacks write one line for each call, so the test can compare text, order and number at
// once. They return answer, which lets the test play a link that asks to stop.
struct Reports {
  std::vector<std::string> calls;
  bool answer = true;
};
// The callbacks are plain functions and reach the record through this pointer. It has to be set
// before the first report, and it is cleared at the end of the test because the record is a local
// variable there.
Reports *reports = nullptr;

jorb_boolean on_overflow(jorb_link_info *, const char *name, const char *reloc, jorb_vma addend, jorb *, asection *,
                         jorb_vma address) {
  reports->calls.push_back(std::string("overflow ") + name + " " + reloc + " " + std::to_string(addend) + " " +
                           std::to_string(address));
  return reports->answer;
}
jorb_boolean on_undefined(jorb_link_info *, const char *name, jorb *, asection *, jorb_vma address,
                          jorb_boolean fatal) {
  reports->calls.push_back(std::string("undefined ") + name + " " + std::to_string(address) + (fatal ? " fatal" : ""));
  return reports->answer;
}
jorb_boolean on_warning(jorb_link_info *, const char *message, const char *name, jorb *, asection *,
                        jorb_vma address) {
  reports->calls.push_back(std::string("warning ") + message + " / " + name + " " + std::to_string(address));
  return reports->answer;
}

TEST_F(V850Reloc, StatusReports) {
  Reports r;
  reports = &r;
  jorb_link_callbacks cb{};
  cb.reloc_overflow = on_overflow;
  cb.undefined_symbol = on_undefined;
  cb.warning = on_warning;
  info_.callbacks = &cb;
  const reloc_howto_type *h = &v850_howto_table[R_V850_TDA_4_4_OFFSET];
  // Out of range, unsupported, dangerous and unknown fail the section
  // after their message; the link goes on to report the others.
  for (unsigned s : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u}) {
    // The flag starts true on each turn, so a false value can come only from the status just
    // reported and not from an earlier one.
    jorb_boolean ok = true;
    EXPECT_TRUE(v850_report_relocation_status(&info_, s, "sym", h, in_, text_, 6, &ok));
    // Two results are kept apart: the return value says whether the link goes on, and ok whether
    // this section failed. Overflow, an undefined symbol and a missing base symbol leave ok true
    // here and rely on the callback alone.
    EXPECT_EQ(ok, !(s == 2 || s == 4 || s == 7 || s == 9)) << s;
  }
  // Ten statuses give nine lines, since status 0 is success and reports nothing.
  EXPECT_EQ(r.calls, (std::vector<std::string>{
                         "overflow sym R_V850_TDA_4_4_OFFSET 0 6",
                         "warning internal error: out of range error / sym 6",
                         "warning could not locate special linker symbol __ep / sym 6",
                         "warning internal error: unsupported relocation error / sym 6",
                         "warning could not locate special linker symbol __gp / sym 6",
                         "undefined sym 6 fatal",
                         "warning internal error: dangerous relocation / sym 6",
                         "warning could not locate special linker symbol __ctbp / sym 6",
                         "warning internal error: unknown error / sym 6",
                     }));
  r.answer = false;
  jorb_boolean ok = true;
  // The callback's refusal is passed back as the return value, so the caller learns that it should
  // stop.
  EXPECT_FALSE(v850_report_relocation_status(&info_, jorb_reloc_other, "sym", h, in_, text_, 6, &ok));
  reports = nullptr;
}

TEST_F(V850Reloc, SpecialFunctionsOfTheGenericPath) {
  asymbol *sym = jorb_make_empty_symbol(in_);
  sym->name = "var";
  sym->value = 0x30;
  sym->section = &data_;
  sym->flags = SYM_GLOBAL;
  const reloc_howto_type *abs32 = &v850_howto_table[R_V850_ABS32];
  const reloc_howto_type *pcrel = &v850_howto_table[R_V850_22_PCREL];
  char *message = nullptr;
  text_->_raw_size = 64;

  // A relocatable link only moves the relocation with its section.
  arelent r{&sym, 8, 4, abs32};
  // Passing an output handle selects the relocatable case. The address moves by the section's
  // output offset, 8 + 0x10 = 0x18, and the addend stays because the symbol is resolved in a later
  // link.
  EXPECT_EQ(v850_reloc_special(in_, &r, sym, contents_.data(), text_, in_, &message), jorb_reloc_ok);
  EXPECT_EQ(r.address, 0x18u);
  EXPECT_EQ(r.addend, 4u);

  // Otherwise the addend takes the symbol's final address; the bytes stay.
  r = {&sym, 8, 4, abs32};
  EXPECT_EQ(v850_reloc_special(in_, &r, sym, contents_.data(), text_, nullptr, &message), jorb_reloc_ok);
  EXPECT_EQ(r.address, 8u);
  // The addend has become 4 + 0x30 + 0x2000 + 0x40 = 0x2074. The symbol's address is handed on
  // through the relocation entry, and the address stays at 8 because nothing is moved.
  EXPECT_EQ(r.addend, 4u + 0x30 + 0x2000 + 0x40);
  EXPECT_EQ(word(8), 0u);
  r = {&sym, 8, 4, pcrel};
  EXPECT_EQ(v850_reloc_special(in_, &r, sym, contents_.data(), text_, nullptr, &message), jorb_reloc_ok);
  // For a relocation relative to the place, the addend must come out as it went in, without the
  // symbol's address.
  EXPECT_EQ(r.addend, 4u);

  r = {&sym, 65, 0, abs32};
  // Address 65 is past the 64 bytes set in _raw_size above, so it is refused before anything is
  // computed.
  EXPECT_EQ(v850_reloc_special(in_, &r, sym, contents_.data(), text_, nullptr, &message), jorb_reloc_outofrange);

  sym->section = &jorb_und_section;
  r = {&sym, 8, 0, abs32};
  EXPECT_EQ(v850_reloc_special(in_, &r, sym, contents_.data(), text_, nullptr, &message), jorb_reloc_undefined);
  // A weak symbol may stay undefined, so the same relocation that just failed is now accepted.
  sym->flags = SYM_WEAK;
  EXPECT_EQ(v850_reloc_special(in_, &r, sym, contents_.data(), text_, nullptr, &message), jorb_reloc_ok);

  sym->section = &jorb_com_section;
  r = {&sym, 8, 0, abs32};
  EXPECT_EQ(v850_reloc_special(in_, &r, sym, contents_.data(), text_, nullptr, &message), jorb_reloc_ok);
  // The value of a common symbol is a size, so the 0x30 still stored in it must not be added as if
  // it were an address.
  EXPECT_EQ(r.addend, 0u);

  // Section symbols keep their relocation for the next pass.
  asymbol *secsym = jorb_section_symbol(text_);
  r = {&secsym, 8, 0, abs32};
  EXPECT_EQ(v850_reloc_special(in_, &r, secsym, contents_.data(), text_, in_, &message), jorb_reloc_ok);
  // This differs from the relocatable case at the top: for a section symbol the address stays at
  // 8, and the addend takes the section's place in the output, 0x1000 + 0x10.
  EXPECT_EQ(r.address, 8u);
  EXPECT_EQ(r.addend, 0x1010u);

  arelent skip{&sym, 8, 0, &v850_howto_table[R_V850_LONGCALL]};
  // Skipping does nothing in a final link, but with an output handle the relocation still has to
  // follow its section, so the address becomes 0x18.
  EXPECT_EQ(v850_reloc_skip(in_, &skip, sym, contents_.data(), text_, nullptr, &message), jorb_reloc_ok);
  EXPECT_EQ(skip.address, 8u);
  EXPECT_EQ(v850_reloc_skip(in_, &skip, sym, contents_.data(), text_, in_, &message), jorb_reloc_ok);
  EXPECT_EQ(skip.address, 0x18u);

  // Through the library's generic relocation, the bytes stay as they are.
  sym->section = &data_;
  sym->flags = SYM_GLOBAL;
  r = {&sym, 8, 0, abs32};
  // The non-zero pattern makes a stray write visible; a word of zeros could hide one that stored
  // zero.
  set_word(8, 0x11223344);
  EXPECT_EQ(jorb_perform_relocation(in_, &r, contents_.data(), text_, nullptr, &message), jorb_reloc_ok);
  EXPECT_EQ(word(8), 0x11223344u);
}

}  // namespace
