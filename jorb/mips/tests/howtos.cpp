// The relocation descriptions of both classes and their special functions
// through the library's generic relocation path: HI16/LO16 pairing, the gp
// value, the 64-bit and MIPS16 forms, and the mends for fields at the end
// of a section, HI16s without their LO16, GOT16 outside a link and a
// missing "_gp".
#include "jorb/mips/tests/support.h"

#include <deque>
#include <memory>

namespace {

using namespace mips_test;

// An input handle with one section whose contents the test owns, and an
// output handle whose section the input section goes to.
class Reloc : public ::testing::Test {
 protected:
  void SetUp() override { use_mips_vectors(); }
  // Outputs go first: their symbol tables name the inputs' symbols.
  void TearDown() override {
    for (auto h = handles_.rbegin(); h != handles_.rend(); ++h) jorb_close(*h);
  }

  jorb *handle(const char *target) {
    // A handle keeps the name it was opened with.
    names_.push_back(dir_.file("h" + std::to_string(handles_.size()) + ".o"));
    jorb *h = jorb_openw(names_.back().c_str(), target);
    EXPECT_NE(h, nullptr);
    EXPECT_TRUE(jorb_set_format(h, jorb_object));
    handles_.push_back(h);
    return h;
  }

  void setup(const char *target, std::size_t size, jorb_vma out_vma = 0x400000, jorb_vma out_offset = 0x10) {
    in_ = handle(target);
    out_ = handle(target);
    isec_ = jorb_make_section(in_, ".text");
    osec_ = jorb_make_section(out_, ".text");
    osec_->vma = out_vma;
    isec_->output_section = osec_;
    isec_->output_offset = out_offset;
    isec_->_raw_size = isec_->_cooked_size = size;
    data_.assign(size, 0);
  }

  // Symbols of the input, made by it so they carry its ELF data.
  asymbol *symbol(const char *name, jorb_vma value, asection *sec, flagword flags = SYM_GLOBAL) {
    asymbol *s = jorb_make_empty_symbol(in_);
    s->name = name;
    s->value = value;
    s->flags = flags;
    s->section = sec;
    return s;
  }

  arelent reloc(unsigned type, jorb_vma address, asymbol *&sym, jorb_vma addend = 0) {
    return arelent{&sym, address, addend, mips_elf32_rtype_to_howto(type, false)};
  }

  jorb_reloc_status_type apply(arelent &r, jorb *output = nullptr) {
    message_ = nullptr;
    return jorb_perform_relocation(in_, &r, data_.data(), isec_, output, &message_);
  }

  std::uint32_t word(std::size_t at) const { return in_->xvec->jorb_getx32(data_.data() + at) & 0xffffffffu; }

  // That no HI16 waits for its LO16: a LO16 at AT would complete any that
  // did, from its own low half; with the low halves 0x7fff and -0x8000 at
  // least one would change a waiting HI16's high half (unless the value it
  // carries is a multiple of 0x10000).  The contents are put back.
  void expect_no_hi16_pending(std::size_t at) {
    asymbol *lone = symbol("lone", 0, isec_);
    const std::vector<jorb_byte> before = data_;
    for (std::uint32_t low : {0x7fffu, 0x8000u}) {
      set_word(at, 0x24840000u | low);
      arelent lo = reloc(R_MIPS_LO16, at, lone);
      EXPECT_EQ(apply(lo), jorb_reloc_ok);
      for (std::size_t i = 0; i < data_.size(); i++)
        if (i < at || i >= at + 4) EXPECT_EQ(data_[i], before[i]) << "byte " << i << " changed";
    }
    data_ = before;
  }
  void set_word(std::size_t at, std::uint32_t v) { in_->xvec->jorb_putx32(v, data_.data() + at); }

  ScratchDir dir_;
  std::deque<std::string> names_;
  std::vector<jorb *> handles_;
  std::vector<asymbol *> outsyms_;  // an output's symbol table lives until it is closed
  jorb *in_ = nullptr, *out_ = nullptr;
  asection *isec_ = nullptr, *osec_ = nullptr;
  std::vector<jorb_byte> data_;
  char *message_ = nullptr;
};

TEST_F(Reloc, TablesNameEveryTypeTheyDescribe) {
  for (unsigned t = 0; t < R_MIPS_max; t++) {
    const reloc_howto_type *h = mips_elf32_rtype_to_howto(t, false);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->type, t);
    bool empty = (t >= 13 && t <= 15) || (t >= 25 && t <= 27) || (t >= 33 && t <= 36);
    EXPECT_EQ(h->name == nullptr, empty) << t;
    for (bool rela : {false, true}) {
      const reloc_howto_type *h64 = mips_elf64_rtype_to_howto(t, rela);
      EXPECT_EQ(h64->type, t);
      bool empty64 = (t >= 13 && t <= 15) || t == 34 || t == 35 || (!rela && (t == 28 || t == 29));
      EXPECT_EQ(h64->name == nullptr, empty64) << t << " rela " << rela;
      if (h64->name != nullptr && t != 0 && t != R_MIPS_JALR) {
        EXPECT_EQ(h64->partial_inplace, !rela) << t;
        EXPECT_EQ(h64->src_mask, rela ? 0 : h64->dst_mask) << t;
      }
    }
  }
  struct Named {
    unsigned type;
    const char *name;
  } extra[] = {{100, "R_MIPS16_26"},         {101, "R_MIPS16_GPREL"},      {248, "R_MIPS_PC32"},
               {249, "R_MIPS_PC64"},         {250, "R_MIPS_GNU_REL16_S2"}, {251, "R_MIPS_GNU_REL_LO16"},
               {252, "R_MIPS_GNU_REL_HI16"}, {253, "R_MIPS_GNU_VTINHERIT"}, {254, "R_MIPS_GNU_VTENTRY"}};
  for (const Named &n : extra) {
    EXPECT_STREQ(mips_elf32_rtype_to_howto(n.type, false)->name, n.name);
    EXPECT_EQ(mips_elf32_rtype_to_howto(n.type, false)->type, n.type);
  }
  EXPECT_EQ(mips_elf32_rtype_to_howto(R_MIPS_SHIFT6, false)->dst_mask, 0x7c4u);
  EXPECT_EQ(mips_elf32_rtype_to_howto(R_MIPS_26, false)->rightshift, 2u);
  EXPECT_EQ(mips_elf32_ctor64_howto.bitsize, 32u);
  EXPECT_EQ(mips_elf32_ctor64_howto.size, 4);
}

TEST_F(Reloc, UnknownTypesKeepTheirNumber) {
  // A type from a damaged file is no fault of the library: no assertion is
  // reported; its users report the relocation as unsupported.
  CollectMessages m;
  for (unsigned t : {51u, 99u, 102u, 247u, 255u}) {
    const reloc_howto_type *h = mips_elf32_rtype_to_howto(t, false);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->type, t);
    EXPECT_EQ(h->name, nullptr);
    EXPECT_EQ(h->dst_mask, 0u);
  }
  EXPECT_EQ(messages(), "");
  messages().clear();
  // Thread-local types are known by name, without a report, in both
  // classes; they apply nothing.
  for (unsigned t : {38u, 42u, 49u, 50u, 106u, 170u}) {
    for (const reloc_howto_type *tls : {mips_elf32_rtype_to_howto(t, false), mips_elf64_rtype_to_howto(t, true)}) {
      ASSERT_NE(tls, nullptr);
      EXPECT_EQ(tls->type, t);
      ASSERT_NE(tls->name, nullptr);
      EXPECT_EQ(std::string(tls->name).find("_TLS_") != std::string::npos, true) << tls->name;
      EXPECT_EQ(tls->dst_mask, 0u);
    }
  }
  EXPECT_EQ(std::string(mips_elf32_rtype_to_howto(49, false)->name), "R_MIPS_TLS_TPREL_HI16");
  EXPECT_EQ(messages(), "");
  // ELF64 has no descriptions for 248 to 252: a damaged file's type,
  // quietly kept for its users to report.
  const reloc_howto_type *h = mips_elf64_rtype_to_howto(R_MIPS_PC32, true);
  EXPECT_EQ(h->type, static_cast<unsigned>(R_MIPS_PC32));
  EXPECT_EQ(h->name, nullptr);
  EXPECT_EQ(messages(), "");
}

TEST_F(Reloc, GenericCodesMapToTheirTypes) {
  setup("elf32-littlemips", 16);
  struct Case {
    jorb_reloc_code_real_type code;
    unsigned type32, type64;
  } cases[] = {
      {JORB_RELOC_NONE, 0, 0},
      {JORB_RELOC_16, 1, 1},
      {JORB_RELOC_32, 2, 2},
      {JORB_RELOC_64, 18, 18},
      {JORB_RELOC_MIPS_JMP, 4, 4},
      {JORB_RELOC_HI16_S, 5, 5},
      {JORB_RELOC_LO16, 6, 6},
      {JORB_RELOC_GPREL16, 7, 7},
      {JORB_RELOC_MIPS_LITERAL, 8, 8},
      {JORB_RELOC_MIPS_GOT16, 9, 9},
      {JORB_RELOC_16_PCREL, 10, 10},
      {JORB_RELOC_MIPS_CALL16, 11, 11},
      {JORB_RELOC_GPREL32, 12, 12},
      {JORB_RELOC_MIPS_GOT_HI16, 22, 22},
      {JORB_RELOC_MIPS_GOT_LO16, 23, 23},
      {JORB_RELOC_MIPS_CALL_HI16, 30, 30},
      {JORB_RELOC_MIPS_CALL_LO16, 31, 31},
      {JORB_RELOC_MIPS_SUB, 24, 24},
      {JORB_RELOC_MIPS_GOT_PAGE, 20, 20},
      {JORB_RELOC_MIPS_GOT_OFST, 21, 21},
      {JORB_RELOC_MIPS_GOT_DISP, 19, 19},
      {JORB_RELOC_MIPS16_GPREL, 101, 101},
      {JORB_RELOC_MIPS16_JMP, 100, 100},
      {JORB_RELOC_VTABLE_INHERIT, 253, 253},
      {JORB_RELOC_VTABLE_ENTRY, 254, 254},
      {JORB_RELOC_CTOR, 2, 18},
  };
  for (const Case &c : cases) {
    const reloc_howto_type *h = mips_elf32_reloc_type_lookup(in_, c.code);
    ASSERT_NE(h, nullptr) << jorb_get_reloc_code_name(c.code);
    EXPECT_EQ(h->type, c.type32) << jorb_get_reloc_code_name(c.code);
    const reloc_howto_type *h64 = mips_elf64_reloc_type_lookup(in_, c.code);
    ASSERT_NE(h64, nullptr) << jorb_get_reloc_code_name(c.code);
    EXPECT_EQ(h64->type, c.type64) << jorb_get_reloc_code_name(c.code);
  }
  // Only ELF32 knows the pc-relative forms of types 250 to 252; only ELF64 the insert forms.
  EXPECT_EQ(mips_elf32_reloc_type_lookup(in_, JORB_RELOC_PCREL_HI16_S)->type, 252u);
  EXPECT_EQ(mips_elf64_reloc_type_lookup(in_, JORB_RELOC_PCREL_HI16_S), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);
  EXPECT_EQ(mips_elf64_reloc_type_lookup(in_, JORB_RELOC_MIPS_INSERT_A)->type, 25u);
  jorb_set_error(jorb_error_no_error);
  EXPECT_EQ(mips_elf32_reloc_type_lookup(in_, JORB_RELOC_MIPS_INSERT_A), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);

  // Constructors of the 64-bit ABIs are 64 bits wide.
  for (std::uint32_t abi : {E_MIPS_ABI_O64, E_MIPS_ABI_EABI64, E_MIPS_ABI_EABI32}) {
    elf_elfheader(in_)->e_flags = abi;
    EXPECT_EQ(mips_elf32_reloc_type_lookup(in_, JORB_RELOC_CTOR), &mips_elf32_ctor64_howto);
  }
  elf_elfheader(in_)->e_flags = E_MIPS_ABI_O32;
  EXPECT_EQ(mips_elf32_reloc_type_lookup(in_, JORB_RELOC_CTOR)->bitsize, 32u);
  EXPECT_EQ(mips_elf32_reloc_type_lookup(in_, JORB_RELOC_CTOR)->size, 2);
}

TEST_F(Reloc, TwoHi16sCompleteWithOneLo16) {
  setup("elf32-littlemips", 16);
  asymbol *s = symbol("target", 0x1234, isec_);
  set_word(0, 0x3c040000);  // lui a0, 0
  set_word(4, 0x3c050000);  // lui a1, 0
  set_word(8, 0x24848000);  // addiu a0, a0, -0x8000: its low half is negative
  arelent h1 = reloc(R_MIPS_HI16, 0, s), h2 = reloc(R_MIPS_HI16, 4, s), lo = reloc(R_MIPS_LO16, 8, s);
  EXPECT_EQ(apply(h1), jorb_reloc_ok);
  EXPECT_EQ(apply(h2), jorb_reloc_ok);
  EXPECT_EQ(apply(lo), jorb_reloc_ok);
  expect_no_hi16_pending(12);
  // value = 0x1234 + vma 0x400000 + offset 0x10 = 0x401244; with -0x8000:
  // 0x3f9244, whose high half rounds to 0x0040.
  jorb_vma value = 0x401244;
  jorb_vma combined = value - 0x8000;
  std::uint32_t high = static_cast<std::uint32_t>(((combined + 0x8000) >> 16) & 0xffff);
  EXPECT_EQ(word(0), 0x3c040000u | high);
  EXPECT_EQ(word(4), 0x3c050000u | high);
  EXPECT_EQ(word(8) & 0xffff, (0x8000 + value) & 0xffff);
}

TEST_F(Reloc, LowHalfAboveTheSignBitRoundsTheHighHalfUp) {
  setup("elf32-bigmips", 8, 0, 0);
  asymbol *s = symbol("x", 0x00018000, isec_);
  set_word(0, 0x3c010000);
  set_word(4, 0x8c220000);
  arelent hi = reloc(R_MIPS_HI16, 0, s), lo = reloc(R_MIPS_LO16, 4, s);
  ASSERT_EQ(apply(hi), jorb_reloc_ok);
  ASSERT_EQ(apply(lo), jorb_reloc_ok);
  EXPECT_EQ(word(0), 0x3c010002u);  // 0x18000 = 0x20000 - 0x8000
  EXPECT_EQ(word(4), 0x8c228000u);
}

TEST_F(Reloc, AHi16WithoutItsLo16StaysInItsSection) {
  setup("elf32-littlemips", 8, 0, 0);
  asymbol *s = symbol("x", 0x00054321, isec_);
  // The first section's contents live only while it is relocated.
  auto first = std::make_unique<std::vector<jorb_byte>>(4, 0);
  in_->xvec->jorb_putx32(0x3c080000, first->data());
  asection *other = jorb_make_section(in_, ".other");
  other->_raw_size = other->_cooked_size = 4;
  other->output_section = osec_;
  arelent hi = reloc(R_MIPS_HI16, 0, s);
  EXPECT_EQ(jorb_perform_relocation(in_, &hi, first->data(), other, nullptr, &message_), jorb_reloc_ok);
  // Completed at once, as if its LO16 had a low half of 0.
  EXPECT_EQ(in_->xvec->jorb_getx32(first->data()), 0x3c080005u);
  first.reset();

  // The LO16 of another section never writes into the freed contents.
  set_word(0, 0x3c090000);
  set_word(4, 0x25290000);
  arelent hi2 = reloc(R_MIPS_HI16, 0, s), lo = reloc(R_MIPS_LO16, 4, s);
  EXPECT_EQ(apply(lo), jorb_reloc_ok);
  expect_no_hi16_pending(4);
  set_word(4, 0x25290000);
  EXPECT_EQ(apply(hi2), jorb_reloc_ok);
  EXPECT_EQ(apply(lo), jorb_reloc_ok);
  EXPECT_EQ(word(0), 0x3c090005u);
}

TEST_F(Reloc, FieldsAtTheEndOfTheSectionAreOutOfRange) {
  // The buffers are exactly the section's size: a read past them would be
  // caught by the address checker.
  setup("elf32-littlemips", 6, 0, 0);
  asymbol *s = symbol("x", 0x10, isec_);
  struct Case {
    unsigned type;
    jorb_vma address;
  } cases[] = {{R_MIPS_HI16, 4}, {R_MIPS_LO16, 4}, {R_MIPS_GPREL16, 4}, {R_MIPS_GPREL32, 3},
               {R_MIPS_64, 0},   {R_MIPS16_GPREL, 4}, {R_MIPS_32, 4},     {R_MIPS_HI16, 6}};
  _jorb_set_gp_value(out_, 0x8000);
  for (const Case &c : cases) {
    std::vector<jorb_byte> before = data_;
    arelent r = reloc(c.type, c.address, s);
    EXPECT_EQ(apply(r), jorb_reloc_outofrange) << c.type << " at " << c.address;
    EXPECT_EQ(data_, before);
  }
  expect_no_hi16_pending(0);
  // A LO16 beyond the end with HI16s pending reads nothing.
  set_word(0, 0x3c010000);
  arelent hi = reloc(R_MIPS_HI16, 0, s), lo = reloc(R_MIPS_LO16, 4, s);
  EXPECT_EQ(apply(hi), jorb_reloc_ok);
  EXPECT_EQ(apply(lo), jorb_reloc_outofrange);
  // The LO16 that comes for it later completes it.
  arelent lo_in = reloc(R_MIPS_LO16, 0, s);
  EXPECT_EQ(apply(lo_in), jorb_reloc_ok);
  expect_no_hi16_pending(0);
}

TEST_F(Reloc, Got16OutsideALinkIsAReportedError) {
  setup("elf32-littlemips", 8);
  asymbol *global = symbol("external", 0, &jorb_und_section);
  arelent r = reloc(R_MIPS_GOT16, 0, global);
  EXPECT_EQ(apply(r), jorb_reloc_dangerous);
  ASSERT_NE(message_, nullptr);
  EXPECT_NE(std::string(message_).find("GOT16"), std::string::npos);
  // In relocatable output a local GOT16 pairs with its LO16 like a HI16.
  asymbol *local = symbol(".text", 0, isec_, SYM_SECTION_SYM | SYM_LOCAL);
  set_word(0, 0x8f820000);
  arelent got = reloc(R_MIPS_GOT16, 0, local), lo = reloc(R_MIPS_LO16, 4, local);
  EXPECT_EQ(apply(got, out_), jorb_reloc_ok);
  EXPECT_EQ(apply(lo, out_), jorb_reloc_ok);
  expect_no_hi16_pending(4);
}

TEST_F(Reloc, MissingGpIsReportedForEveryRelocation) {
  setup("elf32-littlemips", 8);
  asymbol *s = symbol("var", 0x20, isec_);
  asymbol *other = symbol("not_gp", 0, osec_);
  outsyms_ = {other, nullptr};
  ASSERT_TRUE(jorb_set_symtab(out_, outsyms_.data(), 1));
  isec_->output_section->owner = out_;
  for (int i = 0; i < 2; i++) {
    arelent r = reloc(R_MIPS_GPREL16, 0, s);
    EXPECT_EQ(apply(r), jorb_reloc_dangerous) << i;
    ASSERT_NE(message_, nullptr);
    EXPECT_STREQ(message_, "GP relative relocation when _gp not defined");
    // No made-up gp is recorded behind the caller's back.
    EXPECT_EQ(_jorb_get_gp_value(out_), 0u);
  }
  arelent r32 = reloc(R_MIPS_GPREL32, 4, s);
  EXPECT_EQ(apply(r32), jorb_reloc_dangerous);
}

TEST_F(Reloc, Gprel16AgainstTheGpOfTheOutput) {
  setup("elf32-littlemips", 8, 0x400000, 0x10);
  asymbol *s = symbol("var", 0x20, isec_);
  asymbol *gp = symbol("_gp", 0x7ff0, osec_);
  outsyms_ = {gp, nullptr};
  ASSERT_TRUE(jorb_set_symtab(out_, outsyms_.data(), 1));
  osec_->owner = out_;
  set_word(0, 0x8f820004);  // lw v0, 4(gp)
  arelent r = reloc(R_MIPS_GPREL16, 0, s);
  EXPECT_EQ(apply(r), jorb_reloc_ok);
  EXPECT_EQ(_jorb_get_gp_value(out_), 0x407ff0u);
  // var at 0x400030, +4, minus gp 0x407ff0 = -0x7fbc.
  EXPECT_EQ(word(0), 0x8f820000u | (static_cast<std::uint32_t>(0x400034 - 0x407ff0) & 0xffff));
  // Too far from gp.
  asymbol *far = symbol("far", 0x20000, isec_);
  arelent r2 = reloc(R_MIPS_GPREL16, 4, far);
  EXPECT_EQ(apply(r2), jorb_reloc_overflow);
}

TEST_F(Reloc, RelocatableOutputMakesUpTheGpOfASectionSymbol) {
  setup("elf32-littlemips", 8, 0x1000, 0x10);
  asymbol *sec_sym = symbol(".sdata", 0, isec_, SYM_SECTION_SYM | SYM_LOCAL);
  arelent r = reloc(R_MIPS_GPREL16, 0, sec_sym, 4);
  EXPECT_EQ(apply(r, out_), jorb_reloc_ok);
  EXPECT_EQ(_jorb_get_gp_value(out_), 0x1000u + 0x4000u);
  EXPECT_EQ(r.address, 0x10u);
  // External symbols without addend only move.
  asymbol *ext = symbol("ext", 0, &jorb_und_section);
  arelent e = reloc(R_MIPS_GPREL16, 4, ext);
  std::vector<jorb_byte> before = data_;
  EXPECT_EQ(apply(e, out_), jorb_reloc_ok);
  EXPECT_EQ(e.address, 0x14u);
  EXPECT_EQ(data_, before);
  // A GPREL32 against an external symbol cannot be kept.
  arelent g32 = reloc(R_MIPS_GPREL32, 4, ext);
  EXPECT_EQ(apply(g32, out_), jorb_reloc_outofrange);
  EXPECT_STREQ(message_, "32bits gp relative relocation occurs for an external symbol");
}

TEST_F(Reloc, GpDispPairInFinalOutput) {
  setup("elf32-littlemips", 8, 0x400000, 0);
  _jorb_set_gp_value(out_, 0x418000);
  osec_->owner = out_;
  asymbol *gp_disp = symbol("_gp_disp", 0, &jorb_abs_section);
  gp_disp->section = isec_;  // defined by the link, placed with the code
  set_word(0, 0x3c1c0000);   // lui gp, %hi(_gp_disp)
  set_word(4, 0x279c0000);   // addiu gp, gp, %lo(_gp_disp)
  arelent hi = reloc(R_MIPS_HI16, 0, gp_disp), lo = reloc(R_MIPS_LO16, 4, gp_disp);
  EXPECT_EQ(apply(hi), jorb_reloc_ok);
  EXPECT_EQ(apply(lo), jorb_reloc_ok);
  // gp - HI16 address + section place = 0x418000 - 0 + 0x400000.
  jorb_vma v = 0x418000 + 0x400000;
  EXPECT_EQ(word(0) & 0xffff, ((v + 0x8000) >> 16) & 0xffff);
  EXPECT_EQ(word(4) & 0xffff, (v + 0x400000) & 0xffff);
}

TEST_F(Reloc, GpDispLo16WithoutItsHi16) {
  setup("elf32-littlemips", 8, 0x400000, 0);
  _jorb_set_gp_value(in_, 0x418000);
  asymbol *gp_disp = symbol("_gp_disp", 0, isec_);
  set_word(4, 0x279c0000);
  arelent lo = reloc(R_MIPS_LO16, 4, gp_disp);
  EXPECT_EQ(apply(lo), jorb_reloc_ok);
  // gp - address + place, less the 4 bytes between the pair's instructions,
  // applied as an ordinary LO16 to the symbol's place.
  jorb_vma addend = 0x418000 - 4 + 0x400000 - 4;
  EXPECT_EQ(word(4) & 0xffff, (0x400000 + addend) & 0xffff);
}

TEST_F(Reloc, SixtyFourBitFieldsSignExtendTheLowWord) {
  for (bool big : {true, false}) {
    SCOPED_TRACE(big);
    setup(big ? "elf32-bigmips" : "elf32-littlemips", 8, 0, 0);
    asymbol *s = symbol("x", 0x80000000u, isec_);
    arelent r = reloc(R_MIPS_64, 0, s, 0x10);
    EXPECT_EQ(apply(r), jorb_reloc_ok);
    std::size_t low = big ? 4 : 0, high = big ? 0 : 4;
    EXPECT_EQ(word(low), 0x80000010u);
    EXPECT_EQ(word(high), 0xffffffffu);
    asymbol *y = symbol("y", 0x1234, isec_);
    arelent r2 = reloc(R_MIPS_64, 0, y);
    data_.assign(8, 0xff);
    set_word(low, 0);
    EXPECT_EQ(apply(r2), jorb_reloc_ok);
    EXPECT_EQ(word(low), 0x1234u);
    EXPECT_EQ(word(high), 0u);
  }
}

TEST_F(Reloc, Mips16GprelSplitsTheExtendedInstruction) {
  setup("elf32-littlemips", 4, 0x1000, 0);
  asymbol *s = symbol("v", 0x24, isec_);
  _jorb_set_gp_value(out_, 0x1000);
  osec_->owner = out_;
  const jorb_target *x = in_->xvec;
  x->jorb_putx16(0xf000, data_.data());      // EXTEND
  x->jorb_putx16(0x9a40, data_.data() + 2);  // lw a2, 0(a0) form
  arelent r = reloc(R_MIPS16_GPREL, 0, s);
  EXPECT_EQ(apply(r), jorb_reloc_ok);
  // Offset 0x24: bits 0..4 in the instruction, 5..10 and 11..15 in EXTEND.
  EXPECT_EQ(x->jorb_getx16(data_.data()) & 0xffff, 0xf000u | (0x24 & 0x7e0) | ((0x24 >> 11) & 0x1f));
  EXPECT_EQ(x->jorb_getx16(data_.data() + 2) & 0xffff, 0x9a40u | (0x24 & 0x1f));
}

TEST_F(Reloc, Mips16JumpsWarnOnce) {
  setup("elf32-littlemips", 8);
  CollectMessages m;
  asymbol *s = symbol("f", 0, isec_);
  for (int i = 0; i < 3; i++) {
    arelent r = reloc(R_MIPS16_26, 0, s);
    EXPECT_EQ(apply(r), jorb_reloc_undefined);
  }
  std::string want = "Linking mips16 objects into elf32-littlemips format is not supported\n";
  EXPECT_EQ(messages(), want);
}

TEST_F(Reloc, ElfSixtyFourSpecialFunctionsAdjustTheAddend) {
  setup("elf64-littlemips", 8, 0x2000, 0);
  asymbol *s = symbol("x", 0, isec_, SYM_SECTION_SYM | SYM_LOCAL);
  auto call = [&](arelent &r, jorb *output) {
    return r.howto->special_function(in_, &r, *r.sym_ptr_ptr, data_.data(), isec_, output, &message_);
  };
  arelent hi{&s, 0, 0x18000, mips_elf64_rtype_to_howto(R_MIPS_HI16, false)};
  EXPECT_EQ(call(hi, nullptr), jorb_reloc_continue);
  EXPECT_EQ(hi.addend, 0x20000u);
  arelent sh{&s, 0, 0x0fc0, mips_elf64_rtype_to_howto(R_MIPS_SHIFT6, true)};
  EXPECT_EQ(call(sh, nullptr), jorb_reloc_continue);
  EXPECT_EQ(sh.addend, 0x7c4u);
  // The gp made up for relocatable output is the output section's address.
  arelent gp{&s, 0, 0, mips_elf64_rtype_to_howto(R_MIPS_GPREL16, true)};
  EXPECT_EQ(call(gp, out_), jorb_reloc_ok);
  EXPECT_EQ(_jorb_get_gp_value(out_), 0x2000u);
  // A RELA relocation against an external symbol moves whatever its addend.
  asymbol *ext = symbol("ext", 0, &jorb_und_section);
  arelent e{&ext, 4, 0x44, mips_elf64_rtype_to_howto(R_MIPS_GPREL16, true)};
  EXPECT_EQ(call(e, out_), jorb_reloc_ok);
  EXPECT_EQ(e.address, 4u);
  // ELF64 GOT16 outside a link is an ordinary field.
  arelent got{&ext, 0, 0, mips_elf64_rtype_to_howto(R_MIPS_GOT16, true)};
  EXPECT_EQ(call(got, nullptr), jorb_reloc_continue);
}

TEST_F(Reloc, LocalLabelNames) {
  setup("elf32-littlemips", 4);
  auto local = in_->xvec->_jorb_is_local_label_name;
  for (const char *yes : {"$L12", ".L3", "..x", "_.L_y"}) EXPECT_TRUE(local(in_, yes)) << yes;
  for (const char *no : {"_L1", "L1", "main", "_.Lx"}) EXPECT_FALSE(local(in_, no)) << no;
  // ELF64 takes the generic rule: "$" names are not local there.
  EXPECT_FALSE(jorb_elf64_littlemips_vec._jorb_is_local_label_name(in_, "$L12"));
}

}  // namespace
