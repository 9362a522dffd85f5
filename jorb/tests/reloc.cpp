// Relocations: overflow rules, applying howtos to fields of every size in
// both byte orders, fields at the end of a section, relocatable output, and
// the generic relocated contents of a link.
#include "jorb/libjorb.h"
#include "test-vectors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Unsigned subtraction wraps, so neg(1) is all ones, the two's complement pattern of -1 at the
// full width of jorb_vma.
constexpr jorb_vma neg(jorb_vma v) { return static_cast<jorb_vma>(0) - v; }

// Builds a howto without shifts. In-place howtos get the same mask for reading and writing the
// field; the others get a read mask of 0, so what the field held before is not added to the
// result.
reloc_howto_type howto(int size, unsigned bits, complain_overflow ovf, jorb_vma mask,
                       bool inplace = false, bool pcrel = false) {
  return JORB_HOWTO(1, 0, size, bits, pcrel, 0, ovf, nullptr, "TEST", inplace, inplace ? mask : 0,
                    mask, false);
}

// Swallows the library's messages while a test provokes a refusal on purpose.
void quiet_handler(const char *, ...) {}

// A handle with a 32-bit address architecture, of either byte order.
class JorbRelocs : public ::testing::Test {
 protected:
  // Makes two handles that differ only in byte order, each with a 16-byte .data that is its own
  // output section. Addresses therefore come from the section's own vma and output_offset, both of
  // which tests change to move it.
  void SetUp() override {
    jorb_test::use_test_vectors();
    little_ = jorb_test::open_memory({});
    big_ = jorb_test::open_memory({});
    // The handle is opened like the other one; replacing its target vector is what makes it
    // big-endian.
    big_->xvec = &jorb_test::test_big_vec;
    for (jorb *j : {little_, big_}) {
      ASSERT_TRUE(jorb_default_set_arch_mach(j, jorb_arch_v850, 0));
      asection *s = jorb_make_section(j, ".data");
      s->_raw_size = s->_cooked_size = 16;
      s->output_section = s;
    }
    sym_.name = "target";
    // An absolute symbol adds no section address, so by default the value given to perform() is
    // what reaches the field.
    sym_.section = &jorb_abs_section;
    sym_.flags = SYM_GLOBAL;
    // A relocation points to a symbol pointer, not to the symbol, so that pointer needs a home
    // that lives as long as reloc_.
    symp_ = &sym_;
  }
  void TearDown() override {
    jorb_close(little_);
    jorb_close(big_);
  }
  asection *data(jorb *j) { return jorb_get_section_by_name(j, ".data"); }
  // Rebuilds reloc_ with a zero addend on each call, so changes made by an earlier call do not
  // carry over. The section and flags of sym_ do stay as the test left them. A null output asks
  // for final contents; an output handle asks for relocatable output, and the adjusted address and
  // addend can then be read from reloc_.
  jorb_reloc_status_type perform(jorb *j, const reloc_howto_type *h, jorb_vma address,
                                 jorb_vma value, jorb_byte *buf, jorb *output = nullptr) {
    sym_.value = value;
    reloc_ = {&symp_, address, 0, h};
    char *msg = nullptr;
    return jorb_perform_relocation(j, &reloc_, buf, data(j), output, &msg);
  }
  jorb *little_ = nullptr;
  jorb *big_ = nullptr;
  asymbol sym_{};
  asymbol *symp_ = nullptr;
  arelent reloc_{};
};

}  // namespace

// Every limit is tried from both sides: 16 signed bits hold -32768 to 32767, so 32767 passes and
// 32768 overflows. With 32-bit addresses 0xffffff80 counts as -128, which just fits in 8 signed
// bits.
TEST(JorbOverflow, SignedUnsignedAndBitfieldRanges) {
  struct Case {
    complain_overflow how;
    unsigned bits;
    jorb_vma value;
    bool overflows;
  } cases[] = {
      {complain_overflow_unsigned, 16, 0xffff, false},
      {complain_overflow_unsigned, 16, 0x10000, true},
      {complain_overflow_unsigned, 8, 0xff, false},
      {complain_overflow_unsigned, 8, 0x100, true},
      {complain_overflow_signed, 16, neg(32768), false},
      {complain_overflow_signed, 16, 32767, false},
      {complain_overflow_signed, 16, 32768, true},
      {complain_overflow_signed, 16, neg(32769), true},
      // With 32-bit addresses the value is taken modulo the address space.
      {complain_overflow_signed, 16, 0xffff8000, false},
      {complain_overflow_signed, 8, 0xffffff80, false},
      {complain_overflow_signed, 8, 0x80, true},
      {complain_overflow_bitfield, 16, 65535, false},
      {complain_overflow_bitfield, 16, neg(32768), false},
      {complain_overflow_bitfield, 16, neg(1), false},
      // An n-bit bitfield holds -2^(n-1) .. 2^n - 1: nothing is silently lost.
      {complain_overflow_bitfield, 16, neg(65536), true},
      {complain_overflow_bitfield, 16, neg(32769), true},
      {complain_overflow_bitfield, 16, 65536, true},
      {complain_overflow_bitfield, 8, 0xff, false},
      {complain_overflow_bitfield, 8, neg(128), false},
      {complain_overflow_bitfield, 8, neg(129), true},
      {complain_overflow_bitfield, 32, 0xffffffff, false},
      {complain_overflow_unsigned, 32, 0xffffffff, false},
      {complain_overflow_dont, 8, jorb_vma_all_ones, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(jorb_check_overflow(c.how, c.bits, 0, 32, c.value),
              c.overflows ? jorb_reloc_overflow : jorb_reloc_ok)
        << c.how << " " << c.bits << " " << c.value;
#if JORB_ARCH_SIZE == 64
  // With 64-bit addresses 0x80000000 is no longer negative: it is 2^31, one more than 32 signed
  // bits hold, while -2^31 still fits.
  EXPECT_EQ(jorb_check_overflow(complain_overflow_signed, 32, 0, 64, 0x80000000), jorb_reloc_overflow);
  EXPECT_EQ(jorb_check_overflow(complain_overflow_signed, 32, 0, 64, neg(0x80000000)), jorb_reloc_ok);
  EXPECT_EQ(jorb_check_overflow(complain_overflow_bitfield, 32, 0, 64, neg(0x100000000)),
            jorb_reloc_overflow);
  EXPECT_EQ(jorb_check_overflow(complain_overflow_unsigned, 64, 0, 64, jorb_vma_all_ones), jorb_reloc_ok);
#endif
  // The right shift applies before the range is checked.
  EXPECT_EQ(jorb_check_overflow(complain_overflow_signed, 16, 2, 32, 0x1fffc), jorb_reloc_ok);
  // 0x1fffc shifted right by 2 is 0x7fff, the largest signed 16-bit value; 0x20000 becomes 0x8000,
  // one too many.
  EXPECT_EQ(jorb_check_overflow(complain_overflow_signed, 16, 2, 32, 0x20000), jorb_reloc_overflow);
}

// A negative size subtracts the value instead of adding it: 0 - 1 in four bytes gives all ones,
// and 0 - 2 in two bytes gives 0xfffe.
TEST_F(JorbRelocs, FieldsOfEverySizeInBothByteOrders) {
  struct Case {
    int size;
    jorb_vma value;
    const char *little;
    const char *big;
  } cases[] = {
      {0, 0x12, "\x12", "\x12"},
      {1, 0x1234, "\x34\x12", "\x12\x34"},
      {2, 0x12345678, "\x78\x56\x34\x12", "\x12\x34\x56\x78"},
      {-2, 1, "\xff\xff\xff\xff", "\xff\xff\xff\xff"},
      {-1, 2, "\xfe\xff", "\xff\xfe"},
#if JORB_ARCH_SIZE == 64
      {4, 0x0102030405060708ull, "\x08\x07\x06\x05\x04\x03\x02\x01",
       "\x01\x02\x03\x04\x05\x06\x07\x08"},
#endif
  };
  for (const Case &c : cases) {
    // Turns the size code into bytes: 0, 1 and 2 are powers of two (1, 2 and 4 bytes), 4 means 8
    // bytes, and -1 and -2 are 2 and 4 bytes.
    int bytes = c.size < 0 ? -c.size * 2 : (c.size == 4 ? 8 : 1 << c.size);
    reloc_howto_type h = howto(c.size, bytes * 8, complain_overflow_dont, jorb_vma_all_ones);
    for (jorb *j : {little_, big_}) {
      jorb_byte buf[16] = {};
      ASSERT_EQ(perform(j, &h, 4, c.value, buf), jorb_reloc_ok) << c.size;
      const char *want = j == little_ ? c.little : c.big;
      EXPECT_EQ(std::memcmp(buf + 4, want, bytes), 0) << "size " << c.size;
      // The bytes just before and just after the field must stay zero, which catches a write of
      // the wrong width.
      EXPECT_EQ(buf[3], 0);
      EXPECT_EQ(buf[4 + bytes], 0);
    }
  }
}

TEST_F(JorbRelocs, InPlaceAddendAndMasks) {
  // The field keeps its bits outside dst_mask and adds its in-place addend.
  reloc_howto_type h = JORB_HOWTO(1, 2, 2, 16, false, 0, complain_overflow_dont, nullptr, "HI",
                                  true, 0x0000ffff, 0x0000ffff, false);
  jorb_byte buf[16] = {};
  jorb_putb32(0xabcd0010, buf);
  // The howto shifts right by 2, so 0x40 becomes 0x10. Added to the low half 0x0010 it gives
  // 0x0020, while 0xabcd lies outside the mask and stays.
  ASSERT_EQ(perform(big_, &h, 0, 0x40, buf), jorb_reloc_ok);
  EXPECT_EQ(jorb_getb32(buf), 0xabcd0020u);
}

TEST_F(JorbRelocs, OverflowIsReportedButTheFieldIsStillWritten) {
  reloc_howto_type h = howto(1, 16, complain_overflow_signed, 0xffff);
  jorb_byte buf[16] = {};
  EXPECT_EQ(perform(little_, &h, 0, 32768, buf), jorb_reloc_overflow);
  EXPECT_EQ(jorb_getl16(buf), 0x8000u);
  // The 0x8000 left by the call above does not count, because this howto is not in place.
  EXPECT_EQ(perform(little_, &h, 0, neg(32768), buf), jorb_reloc_ok);
  reloc_howto_type bf = howto(1, 16, complain_overflow_bitfield, 0xffff);
  // The low 16 bits of -65536 are zero, so a check of the written field alone would miss this
  // loss.
  EXPECT_EQ(perform(little_, &bf, 0, neg(65536), buf), jorb_reloc_overflow);
}

// The section has 16 bytes: a four-byte field at 12 ends exactly at the end, one at 13 needs a
// byte too many. Size 3 has no bytes, so even address 16 is accepted. For the all-ones address,
// adding the field size would wrap to a small number, so the bounds check must not rely on that
// sum.
TEST_F(JorbRelocs, FieldMustLieInsideTheSection) {
  // A field is applied only when all of its bytes are in the section: one
  // starting at the last bytes would write past the section's buffer.
  struct Case {
    int size;
    jorb_vma address;
    jorb_reloc_status_type want;
  } cases[] = {
      {2, 12, jorb_reloc_ok},         {2, 13, jorb_reloc_outofrange},
      {2, 16, jorb_reloc_outofrange}, {1, 14, jorb_reloc_ok},
      {1, 15, jorb_reloc_outofrange}, {0, 15, jorb_reloc_ok},
      {0, 16, jorb_reloc_outofrange}, {3, 16, jorb_reloc_ok},
      {3, 17, jorb_reloc_outofrange}, {2, jorb_vma_all_ones, jorb_reloc_outofrange},
  };
  for (const Case &c : cases) {
    std::vector<jorb_byte> buf(16, 0xaa);
    reloc_howto_type h = howto(c.size, 8, complain_overflow_dont, 0xff);
    EXPECT_EQ(perform(little_, &h, c.address, 1, buf.data()), c.want) << c.size << "@" << c.address;
  }
}

// The overflow check still runs for a howto without a field: 0x1000 does not fit 8 unsigned bits,
// so the status is overflow although no byte is touched.
TEST_F(JorbRelocs, SizeThreeChangesNothing) {
  reloc_howto_type h = howto(3, 8, complain_overflow_unsigned, 0xff);
  jorb_byte buf[16] = {1, 2, 3};
  EXPECT_EQ(perform(little_, &h, 0, 0x1000, buf), jorb_reloc_overflow);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[1], 2);
}

TEST_F(JorbRelocs, UndefinedSymbolAndPcRelative) {
  reloc_howto_type h = howto(2, 32, complain_overflow_dont, 0xffffffff);
  jorb_byte buf[16] = {};
  sym_.section = &jorb_und_section;
  EXPECT_EQ(perform(little_, &h, 0, 0, buf), jorb_reloc_undefined);
  // A weak symbol may stay undefined, so the same relocation now succeeds.
  sym_.flags |= SYM_WEAK;
  EXPECT_EQ(perform(little_, &h, 0, 0, buf), jorb_reloc_ok);

  asection *d = data(little_);
  // The section is its own output section, so this address enters both the symbol's value and the
  // field's position.
  d->vma = 0x1000;
  sym_.section = d;
  sym_.flags = SYM_GLOBAL;
  // The last argument makes the field's own offset count as well. Without it only the section
  // address would be subtracted, giving 8 instead of 4.
  reloc_howto_type pc = JORB_HOWTO(2, 0, 2, 32, true, 0, complain_overflow_signed, nullptr, "PC",
                                   false, 0, 0xffffffff, true);
  // Symbol at .data+8 (0x1008) seen from the field at .data+4 (0x1004).
  ASSERT_EQ(perform(little_, &pc, 4, 8, buf), jorb_reloc_ok);
  EXPECT_EQ(jorb_getl32(buf + 4), 4u);
}

TEST_F(JorbRelocs, RelocatableOutputKeepsTheValueAsAddend) {
  asection *d = data(little_);
  // The input section lands 0x20 into the output: the addend becomes 8 + 0x20 = 0x28 and the
  // relocation moves from 4 to 0x24.
  d->output_offset = 0x20;
  sym_.section = d;
  reloc_howto_type h = howto(2, 32, complain_overflow_dont, 0xffffffff);
  jorb_byte buf[16] = {};
  ASSERT_EQ(perform(little_, &h, 4, 8, buf, big_), jorb_reloc_ok);
  EXPECT_EQ(reloc_.addend, 0x28u);
  EXPECT_EQ(reloc_.address, 0x24u);
  // The howto is not in place, so the value lives in the addend alone and the contents stay as
  // they were.
  for (jorb_byte b : buf) EXPECT_EQ(b, 0);

  // Partial-in-place: the field is patched and the addend mirrors the value.
  reloc_howto_type ip = howto(2, 32, complain_overflow_dont, 0xffffffff, true);
  ASSERT_EQ(perform(little_, &ip, 4, 8, buf, big_), jorb_reloc_ok);
  EXPECT_EQ(reloc_.addend, 0x28u);
  // The field is patched at its input offset 4; only the relocation record carries the output
  // address 0x24.
  EXPECT_EQ(jorb_getl32(buf + 4), 0x28u);

  // An absolute symbol only moves the relocation.
  sym_.section = &jorb_abs_section;
  ASSERT_EQ(perform(little_, &h, 4, 8, buf, big_), jorb_reloc_ok);
  EXPECT_EQ(reloc_.address, 0x24u);
}

// Installing writes a relocation into a buffer that may hold just part of a section. In-place
// howtos put the value in the field, the others in the addend. reloc_ is filled anew before each
// call, since a call may change it.
TEST_F(JorbRelocs, InstallRelocationPatchesOnlyInPlaceHowtos) {
  asection *d = data(little_);
  sym_.section = d;
  sym_.value = 0x10;
  reloc_howto_type ip = howto(1, 16, complain_overflow_unsigned, 0xffff, true);
  jorb_byte buf[16] = {};
  reloc_ = {&symp_, 6, 0, &ip};
  char *msg = nullptr;
  // The buffer starts at section offset 4.
  EXPECT_EQ(jorb_install_relocation(little_, &reloc_, buf, 4, d, &msg), jorb_reloc_ok);
  // Section offset 6 less the buffer's start at 4 puts the field at byte 2.
  EXPECT_EQ(jorb_getl16(buf + 2), 0x10u);
  reloc_howto_type minus = howto(-1, 16, complain_overflow_dont, 0xffff, true);
  reloc_ = {&symp_, 6, 0, &minus};
  // Subtracting sizes are not handled on this path and come back as jorb_reloc_other.
  EXPECT_EQ(jorb_install_relocation(little_, &reloc_, buf, 4, d, &msg), jorb_reloc_other);
  reloc_howto_type h = howto(1, 16, complain_overflow_unsigned, 0xffff);
  reloc_ = {&symp_, 6, 3, &h};
  EXPECT_EQ(jorb_install_relocation(little_, &reloc_, buf, 4, d, &msg), jorb_reloc_ok);
  // The symbol's 0x10 plus the addend 3 is kept in the relocation.
  EXPECT_EQ(reloc_.addend, 0x13u);
}

TEST_F(JorbRelocs, FinalLinkRelocate) {
  asection *d = data(big_);
  // Only the raw size shrinks and the cooked size stays 16. The refusals at offsets 5 and 8 below
  // show that the raw size is the limit.
  d->_raw_size = 8;
  reloc_howto_type h = howto(2, 32, complain_overflow_bitfield, 0xffffffff, true);
  jorb_byte buf[8] = {0, 0, 0, 0, 0, 0, 0, 5};
  EXPECT_EQ(_jorb_final_link_relocate(&h, big_, d, buf, 4, 0x100, 2), jorb_reloc_ok);
  // The value 0x100, the addend 2 and the 5 already in the field add up to 0x107.
  EXPECT_EQ(jorb_getb32(buf + 4), 0x107u);
  // The last four bytes start at 4; a field at 5 would run past the end.
  EXPECT_EQ(_jorb_final_link_relocate(&h, big_, d, buf, 5, 0, 0), jorb_reloc_outofrange);
  EXPECT_EQ(_jorb_final_link_relocate(&h, big_, d, buf, 8, 0, 0), jorb_reloc_outofrange);
}

// The check covers the sum with what the field holds, not the relocation alone: signed 0x7ff0 +
// 0x0f is 0x7fff and fits, one more overflows. Bitfields read the field as signed, so 0x8000 is
// -32768 and adding -1 leaves the range.
TEST_F(JorbRelocs, RelocateContentsCountsTheInPlaceAddend) {
  struct Case {
    complain_overflow how;
    jorb_vma field;
    jorb_vma relocation;
    bool overflows;
  } cases[] = {
      {complain_overflow_signed, 0x7ff0, 0x0f, false},
      {complain_overflow_signed, 0x7ff0, 0x10, true},
      {complain_overflow_signed, 0x8000, neg(1), true},
      {complain_overflow_signed, 0xfff0, neg(0x10), false},
      {complain_overflow_unsigned, 0xfff0, 0x0f, false},
      {complain_overflow_unsigned, 0xfff0, 0x10, true},
      {complain_overflow_bitfield, 0xfff0, 0x0f, false},
      // The field read as -16: the sum is 0.
      {complain_overflow_bitfield, 0xfff0, 0x10, false},
      {complain_overflow_bitfield, 0x8000, neg(1), true},
      {complain_overflow_bitfield, 0x8000, 1, false},
      {complain_overflow_bitfield, 0x0000, neg(0x8000), false},
  };
  for (const Case &c : cases) {
    reloc_howto_type h = howto(1, 16, c.how, 0xffff, true);
    jorb_byte buf[2];
    jorb_putl16(c.field, buf);
    EXPECT_EQ(_jorb_relocate_contents(&h, little_, c.relocation, buf),
              c.overflows ? jorb_reloc_overflow : jorb_reloc_ok)
        << c.how << " " << c.field << " + " << c.relocation;
    // The sum is stored modulo 2^16 even when overflow is reported.
    EXPECT_EQ(jorb_getl16(buf), (c.field + c.relocation) & 0xffff);
  }
}

// Size codes are not byte counts: 3 is an empty field, 8 stands for 16 bytes, and a negative code
// has the width of its positive twin. The constructor relocation is looked up by the address width
// of the handle's architecture, 32 bits here.
TEST_F(JorbRelocs, ReloSizesAndDefaultLookup) {
  struct Case {
    int size;
    unsigned bytes;
  } cases[] = {{0, 1}, {1, 2}, {2, 4}, {-2, 4}, {3, 0}, {4, 8}, {8, 16}};
  for (const Case &c : cases) {
    reloc_howto_type h = howto(c.size, 8, complain_overflow_dont, 0);
    EXPECT_EQ(jorb_get_reloc_size(&h), c.bytes);
  }
  const reloc_howto_type *ctor = jorb_default_reloc_type_lookup(little_, JORB_RELOC_CTOR);
  ASSERT_NE(ctor, nullptr);
  EXPECT_STREQ(ctor->name, "VRT32");
  EXPECT_EQ(ctor->size, 2);
  EXPECT_EQ(ctor->bitsize, 32u);
  EXPECT_EQ(ctor->complain_on_overflow, complain_overflow_bitfield);
  // The same pointer comes back through the public lookup, so this target uses the default one.
  EXPECT_EQ(jorb_reloc_type_lookup(little_, JORB_RELOC_CTOR), ctor);

  jorb_error_handler_type old = jorb_set_error_handler(quiet_handler);
  // Cleared first, so that the error read below can only come from this lookup.
  jorb_set_error(jorb_error_no_error);
  EXPECT_EQ(jorb_default_reloc_type_lookup(little_, JORB_RELOC_32), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_bad_value) << "refused, not an internal error";
  // An address size the generic howto does not cover.
  little_->arch_info = &jorb_default_arch_struct;
  jorb_arch_info narrow = jorb_default_arch_struct;
  narrow.bits_per_address = 16;
  // narrow is a local, so the handle must be pointed back at the default architecture before the
  // test ends; TearDown() still closes the handle.
  little_->arch_info = &narrow;
  EXPECT_EQ(jorb_default_reloc_type_lookup(little_, JORB_RELOC_CTOR), nullptr);
  little_->arch_info = &jorb_default_arch_struct;
  jorb_set_error_handler(old);
}

// Pins codes to their numbers across the whole list. A code inserted in the middle would shift all
// later ones and fail here. 787 is the end marker, which still has a name; 788 lies beyond it and
// gives null.
TEST(JorbRelocCodes, NamesInValueOrder) {
  struct Case {
    int code;
    const char *name;
  } cases[] = {{0, "uninitialized"},
               {1, "JORB_RELOC_64"},
               {2, "JORB_RELOC_32"},
               {60, "JORB_RELOC_SPARC_GOT22"},
               {61, "JORB_RELOC_SPARC_PC10"},
               {334, "JORB_RELOC_CTOR"},
               {480, "JORB_RELOC_V850_SDA_16_16_OFFSET"},
               {786, "JORB_RELOC_XTENSA_ASM_SIMPLIFY"},
               {787, "overflow: JORB_RELOC_UNUSED"}};
  for (const Case &c : cases)
    EXPECT_STREQ(jorb_get_reloc_code_name(static_cast<jorb_reloc_code_real_type>(c.code)), c.name)
        << c.code;
  EXPECT_EQ(jorb_get_reloc_code_name(static_cast<jorb_reloc_code_real_type>(788)), nullptr);
  EXPECT_EQ(JORB_RELOC_MIPS_JMP, 145);
}

// ---------------------------------------------------------------------------
// Relocated contents for a link, through the generic slot.

namespace {

struct LinkRecord {
  std::vector<std::string> events;
};
// Where the callbacks below write their events. It must point at a live LinkRecord before contents
// are requested, because the callbacks use it without a check.
LinkRecord *record = nullptr;

// Notes the symbol, address and fatal flag as text, so the test can compare the calls and their
// order. Returning true lets the remaining relocations be processed.
jorb_boolean on_undefined(jorb_link_info *, const char *name, jorb *, asection *, jorb_vma address,
                          jorb_boolean fatal) {
  record->events.push_back("undefined " + std::string(name) + "@" + std::to_string(address) +
                           (fatal ? " fatal" : ""));
  return true;
}

jorb_boolean on_overflow(jorb_link_info *, const char *name, const char *howto_name, jorb_vma,
                         jorb *, asection *, jorb_vma address) {
  record->events.push_back("overflow " + std::string(name) + " " + howto_name + "@" +
                           std::to_string(address));
  return true;
}

// A format with three relocations on its first section.
reloc_howto_type abs16 = JORB_HOWTO(1, 0, 1, 16, false, 0, complain_overflow_unsigned, nullptr,
                                    "ABS16", false, 0, 0xffff, false);
// 0x12345 needs 17 bits, so it overflows ABS16; 0x4242 below fits, and the symbol between them is
// undefined.
asymbol big_symbol{nullptr, "big", 0x12345, SYM_GLOBAL, &jorb_abs_section, {nullptr}};
asymbol missing_symbol{nullptr, "missing", 0, SYM_GLOBAL, &jorb_und_section, {nullptr}};
asymbol small_symbol{nullptr, "small", 0x4242, SYM_GLOBAL, &jorb_abs_section, {nullptr}};
// Relocations refer to symbols through these slots, which therefore have to outlive them.
asymbol *psyms[] = {&big_symbol, &missing_symbol, &small_symbol};
arelent relocs[3];
// Offset of the third relocation. In the four-byte section 2 is the last place where a two-byte
// field fits.
jorb_vma reloc_at_end = 2;

// Stands in for the target's relocation reader. The caller's array needs four slots, three
// relocations and a closing null, while the returned count leaves the null out.
long three_relocs(jorb *, asection *, arelent **out, asymbol **) {
  relocs[0] = {&psyms[2], 0, 0, &abs16};
  relocs[1] = {&psyms[1], 2, 0, &abs16};
  relocs[2] = {&psyms[0], reloc_at_end, 0, &abs16};
  for (int i = 0; i < 3; i++) out[i] = &relocs[i];
  out[3] = nullptr;
  return 3;
}

}  // namespace

TEST(JorbRelocatedContents, CallbacksAndOutOfRangeRelocations) {
  jorb_test::use_test_vectors();
  jorb_target with_relocs = jorb_test::test_little_vec;
  // Room for the three relocations and the null that three_relocs() stores after them.
  with_relocs._get_reloc_upper_bound = [](jorb *, asection *) -> long { return 4 * sizeof(arelent *); };
  with_relocs._jorb_canonicalize_reloc = three_relocs;
  std::vector<jorb_test::Section> secs = {{".data", SEC_HAS_CONTENTS | SEC_DATA, 0, {1, 1, 1, 1}}};
  jorb *in = jorb_test::open_memory(jorb_test::build_image(false, secs, {}));
  ASSERT_TRUE(jorb_check_format(in, jorb_object));
  // The changed vector goes in once the format is recognized, and later calls on the handle use
  // its two replaced slots. It is a local, so the handle is closed before the test returns.
  in->xvec = &with_relocs;
  asection *d = jorb_get_section_by_name(in, ".data");
  // Relocating needs an output section to compute addresses; the section serves as its own.
  d->output_section = d;

  LinkRecord rec;
  record = &rec;
  jorb_link_callbacks callbacks{};
  callbacks.undefined_symbol = on_undefined;
  callbacks.reloc_overflow = on_overflow;
  jorb_link_info info{};
  info.callbacks = &callbacks;
  jorb_link_order order{};
  order.type = jorb_indirect_link_order;
  order.u.indirect.section = d;

  jorb_byte buf[4];
  ASSERT_EQ(jorb_get_relocated_section_contents(in, &info, &order, buf, false, nullptr), buf);
  // The first relocation fits and leaves no event. The other two report in table order, and
  // neither stops the link.
  EXPECT_EQ(rec.events, (std::vector<std::string>{"undefined missing@2 fatal", "overflow big ABS16@2"}));
  // Bytes 0 and 1 hold the small symbol's value; the two reported relocations both apply to bytes
  // 2 and 3.
  EXPECT_EQ(jorb_getl16(buf), 0x4242u);
  EXPECT_EQ(d->reloc_done, 1u);
  EXPECT_EQ(d->_cooked_size, 4u);

  // A relocation the file places at the last byte fails the whole section
  // instead of writing past it.
  reloc_at_end = 3;
  rec.events.clear();
  jorb_set_error(jorb_error_no_error);
  // A two-byte field at 3 would end at 5, past the four bytes, so null comes back instead of buf.
  EXPECT_EQ(jorb_get_relocated_section_contents(in, &info, &order, buf, false, nullptr), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);
  // These globals outlive the test: the offset gets its usual value back, and record must not keep
  // pointing at the local rec.
  reloc_at_end = 2;
  record = nullptr;
  jorb_close(in);
}
