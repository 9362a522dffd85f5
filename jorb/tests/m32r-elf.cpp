// The M32R back end apart from linking: the vector, the descriptions and
// the code map, relocations read from a file (a type outside the table
// included), the special functions of the generic path with the HI16/LO16
// pairing, the 10-bit pc-relative field, small-data commons and the header
// flags.
#include "format-support.h"
#include "jorb/elf/tests/elf-builder.h"
#include "jorb/m32r/m32r.h"

#include <gtest/gtest.h>

namespace {

using namespace elf_test;
using fmt_test::CollectMessages;
using fmt_test::messages;

const jorb_arch_info *const architectures[] = {jorb_m32r_arch, nullptr};
const jorb_target *const vectors[] = {&jorb_elf32_m32r_vec, nullptr};

void use_m32r() {
  static const jorb_target_config config{vectors, &jorb_elf32_m32r_vec, nullptr, jorb_m32r_triplets, architectures};
  jorb_set_target_config(&config);
  jorb_init();
}

// .text of `text` and .data of 8 bytes at 0x12348000, with the local
// section symbol of .data (1) and label `here` at .text + 0 (2), the
// global `target` at .data + 0 (3), an undefined `ext` (4) and a
// small-data common (5); relocations of .text as given.
ElfFile m32r_object(Bytes text, const std::vector<Rel> &rels, std::uint32_t flags = 0,
                    std::uint16_t machine = EM_M32R) {
  ElfFile f;
  f.big = true;
  f.machine = machine;
  f.flags = flags;
  Sec t{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR};
  t.data = std::move(text);
  t.align = 4;
  f.add(t);
  Sec d{".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, 0x12348000};
  d.data = Bytes(8, 0);
  f.add(d);
  Sym section{"", 0, 0, STB_LOCAL, STT_SECTION, 0, 2};
  Sym here{"here", 0, 0, STB_LOCAL, STT_FUNC, 0, 1};
  Sym target{"target", 0, 4, STB_GLOBAL, STT_OBJECT, 0, 2};
  Sym ext{"ext", 0, 0, STB_GLOBAL, STT_NOTYPE, 0, 0};
  Sym scommon{"small", 0, 8, STB_GLOBAL, STT_OBJECT, 0, SHN_M32R_SCOMMON};
  const unsigned symtab = f.add_symtab({section, here, target, ext, scommon}, 3);
  if (!rels.empty()) f.add_relocs(".rel.text", false, symtab, 1, rels);
  return f;
}

class M32r : public ::testing::Test {
 protected:
  void SetUp() override { use_m32r(); }
  void TearDown() override {
    if (j_ != nullptr) jorb_close(j_);
  }

  // Opens the object and relocates .text through the descriptions, as the
  // library does for relocated contents; the statuses in order.
  std::vector<jorb_reloc_status_type> relocate(ElfFile f, jorb *output = nullptr) {
    return relocate_image(as_string(f.bytes()), output);
  }
  std::vector<jorb_reloc_status_type> relocate_image(const std::string &image, jorb *output = nullptr) {
    j_ = fmt_test::memory_input(image, "m32r.o");
    EXPECT_NE(j_, nullptr);
    EXPECT_TRUE(jorb_check_format(j_, jorb_object));
    syms_ = fmt_test::symbols_of(j_);
    text_ = jorb_get_section_by_name(j_, ".text");
    for (asection *s = j_->sections; s != nullptr; s = s->next) {
      s->output_section = s;
      s->output_offset = 0;
    }
    contents_.assign(text_->_raw_size, 0);
    EXPECT_TRUE(jorb_get_section_contents(j_, text_, contents_.data(), 0, text_->_raw_size));
    std::vector<arelent *> rel(static_cast<std::size_t>(jorb_get_reloc_upper_bound(j_, text_)) / sizeof(arelent *));
    syms_.push_back(nullptr);
    const long n = jorb_canonicalize_reloc(j_, text_, rel.data(), syms_.data());
    EXPECT_GE(n, 0);
    std::vector<jorb_reloc_status_type> out;
    for (long i = 0; i < n; i++) {
      char *message = nullptr;
      out.push_back(jorb_perform_relocation(j_, rel[static_cast<std::size_t>(i)], contents_.data(), text_, output,
                                            &message));
    }
    return out;
  }
  // BUFFER, contents of .text being relocated, as a LO16 at AT against
  // `target` with the low half LOW in its word leaves it: a high half of
  // BUFFER still waiting for its LO16 takes that one.  The buffer is put
  // back, and the LO16's own word is shown as it was.
  Bytes after_lo16(Bytes &buffer, std::size_t at, std::uint32_t low) {
    asymbol **target = nullptr;
    for (asymbol *&s : syms_)
      if (s != nullptr && std::string(s->name) == "target") target = &s;
    EXPECT_NE(target, nullptr);
    const Bytes before = buffer;
    buffer.at(at + 2) = static_cast<jorb_byte>(low >> 8);
    buffer.at(at + 3) = static_cast<jorb_byte>(low);
    arelent lo{};
    lo.sym_ptr_ptr = target;
    lo.address = at;
    lo.howto = &m32r_howto_table[R_M32R_LO16];
    char *message = nullptr;
    EXPECT_EQ(jorb_perform_relocation(j_, &lo, buffer.data(), text_, nullptr, &message), jorb_reloc_ok);
    Bytes after = buffer;
    std::copy(before.begin() + at, before.begin() + at + 4, after.begin() + at);
    buffer = before;
    return after;
  }
  std::uint32_t half(std::size_t at) const { return contents_.at(at) << 8 | contents_.at(at + 1); }
  std::uint32_t word(std::size_t at) const { return half(at) << 16 | half(at + 2); }

  jorb *j_ = nullptr;
  asection *text_ = nullptr;
  std::vector<asymbol *> syms_;
  Bytes contents_;
};

TEST_F(M32r, TheVectorAndItsDescriptions) {
  const jorb_target &t = jorb_elf32_m32r_vec;
  EXPECT_STREQ(t.name, "elf32-m32r");
  EXPECT_EQ(t.byteorder, JORB_ENDIAN_BIG);
  EXPECT_EQ(t.header_byteorder, JORB_ENDIAN_BIG);
  EXPECT_EQ(t.object_flags, 0x1ffu);
  EXPECT_EQ(t.section_flags, 0xe20d027fu);
  EXPECT_EQ(t.symbol_leading_char, 0);
  const auto *bed = static_cast<const elf_backend_data *>(t.backend_data);
  EXPECT_EQ(bed->elf_machine_code, 88);
  EXPECT_EQ(bed->elf_machine_alt1, 0x9041);
  EXPECT_EQ(bed->maxpagesize, 1u);
  EXPECT_EQ(bed->elf_info_to_howto, nullptr);

  struct Case {
    jorb_reloc_code_real_type code;
    const char *name;
  };
  const Case cases[] = {
      {JORB_RELOC_NONE, "R_M32R_NONE"},           {JORB_RELOC_16, "R_M32R_16"},
      {JORB_RELOC_32, "R_M32R_32"},               {JORB_RELOC_M32R_24, "R_M32R_24"},
      {JORB_RELOC_M32R_10_PCREL, "R_M32R_10_PCREL"}, {JORB_RELOC_M32R_18_PCREL, "R_M32R_18_PCREL"},
      {JORB_RELOC_M32R_26_PCREL, "R_M32R_26_PCREL"}, {JORB_RELOC_M32R_HI16_ULO, "R_M32R_HI16_ULO"},
      {JORB_RELOC_M32R_HI16_SLO, "R_M32R_HI16_SLO"}, {JORB_RELOC_M32R_LO16, "R_M32R_LO16"},
      {JORB_RELOC_M32R_SDA16, "R_M32R_SDA16"},     {JORB_RELOC_VTABLE_INHERIT, "R_M32R_GNU_VTINHERIT"},
      {JORB_RELOC_VTABLE_ENTRY, "R_M32R_GNU_VTENTRY"},
  };
  for (const Case &c : cases) {
    const reloc_howto_type *h = m32r_lookup_howto(nullptr, c.code);
    ASSERT_NE(h, nullptr) << c.name;
    EXPECT_STREQ(h->name, c.name);
    EXPECT_EQ(h, &m32r_howto_table[h->type]);
  }
  EXPECT_EQ(m32r_lookup_howto(nullptr, JORB_RELOC_64), nullptr);
  EXPECT_EQ(m32r_howto_table[R_M32R_10_PCREL].rightshift, 2u);
  EXPECT_TRUE(m32r_howto_table[R_M32R_10_PCREL].pcrel_offset);
  EXPECT_EQ(m32r_howto_table[R_M32R_HI16_SLO].rightshift, 16u);
  EXPECT_EQ(m32r_howto_table[R_M32R_24].complain_on_overflow, complain_overflow_unsigned);
}

TEST_F(M32r, RelocationsReadFromAFile) {
  CollectMessages collect;
  relocate(m32r_object(Bytes(16, 0), {{0, 3, R_M32R_32}, {4, 3, R_M32R_HI16_SLO}, {8, 3, 13}, {12, 3, 200}}));
  std::vector<arelent *> rel(8);
  const long n = jorb_canonicalize_reloc(j_, text_, rel.data(), syms_.data());
  ASSERT_EQ(n, 4);
  EXPECT_STREQ(rel[0]->howto->name, "R_M32R_32");
  EXPECT_STREQ(rel[1]->howto->name, "R_M32R_HI16_SLO");
  // Types outside the table keep their number, quietly: a link reports
  // them where it would apply them.
  EXPECT_EQ(rel[2]->howto->type, 13u);
  EXPECT_EQ(rel[3]->howto->type, 200u);
  EXPECT_STREQ(rel[3]->howto->name, "UNKNOWN");
  EXPECT_EQ(messages(), "");
}

TEST_F(M32r, HighAndLowHalvesThroughTheDescriptions) {
  // The low half 0x8000 used signed takes one off the high half, which
  // makes up for it; used unsigned it does not.
  auto st = relocate(m32r_object(Bytes(16, 0), {{0, 3, R_M32R_HI16_SLO}, {4, 3, R_M32R_LO16},
                                                {8, 3, R_M32R_HI16_ULO}, {12, 3, R_M32R_LO16}}));
  EXPECT_EQ(st, std::vector<jorb_reloc_status_type>(4, jorb_reloc_ok));
  EXPECT_EQ(word(0), 0x1235u);
  EXPECT_EQ(word(4), 0x8000u);
  EXPECT_EQ(word(8), 0x1234u);
  EXPECT_EQ(word(12), 0x8000u);
}

TEST_F(M32r, SeveralHighHalvesShareOneLowHalf) {
  // Fields holding an offset of 0x10 in the low half and 2 in the high one.
  Bytes text = {0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 0x10, 0, 0, 0, 0};
  auto st = relocate(m32r_object(text, {{0, 3, R_M32R_HI16_SLO}, {4, 3, R_M32R_HI16_ULO}, {8, 3, R_M32R_LO16},
                                        {12, 3, R_M32R_HI16_SLO}}));
  EXPECT_EQ(st, std::vector<jorb_reloc_status_type>(4, jorb_reloc_ok));
  // (2 << 16) + 0x10 + 0x12348000 = 0x12368010.  The signed pair carries:
  // the low half 0x8010 is added sign-extended.  The unsigned pair does
  // not: its low half is or-ed in, so 0x1236 gives back 0x12368010 where a
  // carry would make it 0x12378010, one 64K page off.
  EXPECT_EQ(word(0), 0x1237u);
  EXPECT_EQ(word(4), 0x1236u);
  EXPECT_EQ(word(8), 0x8010u);
  // A high half with no low half after it adds its high bits, no carry,
  // and waits for a LO16 of its buffer: one with the low half 0 gives the
  // carry that 0x12348000 needs.
  EXPECT_EQ(word(12), 0x1234u);
  const Bytes later = after_lo16(contents_, 8, 0);
  EXPECT_EQ(Bytes(later.begin(), later.begin() + 12), Bytes(contents_.begin(), contents_.begin() + 12));
  EXPECT_EQ(Bytes(later.begin() + 12, later.end()), (Bytes{0, 0, 0x12, 0x35}));
}

TEST_F(M32r, AHighHalfWaitsForTheNextLowHalfOfItsBuffer) {
  // Another relocation between the halves does not part them.
  Bytes text(12, 0);
  text[11] = 0x10;
  auto st = relocate(m32r_object(text, {{0, 3, R_M32R_HI16_SLO}, {4, 3, R_M32R_32}, {8, 3, R_M32R_LO16}}));
  EXPECT_EQ(st, std::vector<jorb_reloc_status_type>(3, jorb_reloc_ok));
  EXPECT_EQ(word(0), 0x1235u);
  EXPECT_EQ(word(4), 0x12348000u);
  EXPECT_EQ(word(8), 0x8010u);
  // The LO16 took the high half: another with the low half 0x8000 leaves it
  // as it is, where the waiting one would have lost the carry.
  EXPECT_EQ(after_lo16(contents_, 8, 0x8000), contents_);

  // A high half left pending in one buffer is never completed into
  // another: the next buffer's LO16 finds only its own, and the one left
  // no longer waits.
  Bytes first(8, 0), second(4, 0);
  arelent hi = *text_->relocation, lo = text_->relocation[2];
  lo.address = 0;
  char *message = nullptr;
  EXPECT_EQ(jorb_perform_relocation(j_, &hi, first.data(), text_, nullptr, &message), jorb_reloc_ok);
  EXPECT_EQ(jorb_perform_relocation(j_, &lo, second.data(), text_, nullptr, &message), jorb_reloc_ok);
  EXPECT_EQ(first, (Bytes{0, 0, 0x12, 0x34, 0, 0, 0, 0}));
  EXPECT_EQ(second, (Bytes{0, 0, 0x80, 0x00}));
  EXPECT_EQ(after_lo16(first, 4, 0), first);

  // Relocated contents for a link leave nothing pending.
  jorb_close(j_);
  relocate(m32r_object(Bytes(8, 0), {{0, 3, R_M32R_HI16_SLO}}));
  jorb_link_callbacks callbacks{};
  jorb_link_info info{};
  info.callbacks = &callbacks;
  jorb_link_order order{};
  order.type = jorb_indirect_link_order;
  order.u.indirect.section = text_;
  Bytes buf(8, 0);
  EXPECT_EQ(jorb_get_relocated_section_contents(j_, &info, &order, buf.data(), false, syms_.data()), buf.data());
  EXPECT_EQ(buf, (Bytes{0, 0, 0x12, 0x34, 0, 0, 0, 0}));
  EXPECT_EQ(after_lo16(buf, 4, 0), buf);
  EXPECT_EQ(after_lo16(contents_, 4, 0), contents_);
}

// An object written out byte by byte here, so that the relocation numbers
// are checked against the file format itself rather than against the
// project's own writer: .text with a seth/add3 pair (HI16_SLO, LO16) and a
// seth/or3 pair (HI16_ULO, LO16) against the absolute symbol `target` =
// 0x12348000.
TEST_F(M32r, AFileWrittenByHand) {
  std::string image;
  auto b = [&](std::initializer_list<int> bytes) {
    for (int v : bytes) image += static_cast<char>(v);
  };
  auto h = [&](unsigned v) { b({int(v >> 8 & 0xff), int(v & 0xff)}); };
  auto w = [&](unsigned v) { b({int(v >> 24), int(v >> 16 & 0xff), int(v >> 8 & 0xff), int(v & 0xff)}); };
  // ELF header: 32-bit, big-endian, relocatable, machine 88, section
  // headers at 184, six of them, names in section 5.
  b({0x7f, 'E', 'L', 'F', 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  h(1), h(88), w(1), w(0), w(0), w(184), w(0), h(52), h(0), h(0), h(40), h(6), h(5);
  // 52: .text.
  w(0xd0c00000), w(0x80a00000), w(0xd0c00000), w(0x80e00000);
  // 68: .rel.text: offset, then symbol 1 << 8 | type.
  w(0), w(0x108), w(4), w(0x109), w(8), w(0x107), w(12), w(0x109);
  // 100: .symtab: the null symbol, then `target`, global, absolute.
  w(0), w(0), w(0), w(0);
  w(1), w(0x12348000), w(0), b({0x10, 0}), h(0xfff1);
  // 132: .strtab; 140: .shstrtab.
  image += std::string("\0target\0", 8);
  image += std::string("\0.text\0.rel.text\0.symtab\0.strtab\0.shstrtab\0", 43);
  image += '\0';
  ASSERT_EQ(image.size(), 184u);
  // Section headers: name, type, flags, address, offset, size, link, info,
  // alignment, entry size.
  auto shdr = [&](unsigned name, unsigned type, unsigned flags, unsigned offset, unsigned size, unsigned link,
                  unsigned info, unsigned align, unsigned entsize) {
    w(name), w(type), w(flags), w(0), w(offset), w(size), w(link), w(info), w(align), w(entsize);
  };
  shdr(0, 0, 0, 0, 0, 0, 0, 0, 0);
  shdr(1, 1, 6, 52, 16, 0, 0, 4, 0);
  shdr(7, 9, 0, 68, 32, 3, 1, 4, 8);
  shdr(17, 2, 0, 100, 32, 4, 1, 4, 16);
  shdr(25, 3, 0, 132, 8, 0, 0, 1, 0);
  shdr(33, 3, 0, 140, 43, 0, 0, 1, 0);
  ASSERT_EQ(image.size(), 424u);

  auto st = relocate_image(image);
  EXPECT_EQ(st, std::vector<jorb_reloc_status_type>(4, jorb_reloc_ok));
  const char *const names[] = {"R_M32R_HI16_SLO", "R_M32R_LO16", "R_M32R_HI16_ULO", "R_M32R_LO16"};
  ASSERT_EQ(text_->reloc_count, 4u);
  for (unsigned i = 0; i < 4; i++) EXPECT_STREQ(text_->relocation[i].howto->name, names[i]);
  // The signed pair carries, the unsigned one does not; the opcodes stay.
  EXPECT_EQ(word(0), 0xd0c01235u);
  EXPECT_EQ(word(4), 0x80a08000u);
  EXPECT_EQ(word(8), 0xd0c01234u);
  EXPECT_EQ(word(12), 0x80e08000u);
}

TEST_F(M32r, DataFieldsAndTheBranch) {
  Bytes text(24, 0);
  text[3] = 4;         // R_M32R_32 field holds 4
  text[6] = 0x7e;      // 10_PCREL halfword 0x7e00 at 6
  text[8] = 0x7e;      // 10_PCREL halfword at 8
  auto st = relocate(m32r_object(text, {{0, 3, R_M32R_32},
                                        {4, 3, R_M32R_16},
                                        {6, 1, R_M32R_10_PCREL},
                                        {8, 1, R_M32R_10_PCREL},
                                        {12, 4, R_M32R_32},
                                        {16, 3, R_M32R_24},
                                        {20, 3, R_M32R_SDA16}}));
  ASSERT_EQ(st.size(), 7u);
  EXPECT_EQ(st[0], jorb_reloc_ok);
  EXPECT_EQ(word(0), 0x12348004u);
  EXPECT_EQ(half(4), 0x8000u);
  // The distance to .data's section symbol (0x12348000) from the words at
  // 4 and 8 is far out of reach: overflow, the low byte stored anyway.
  EXPECT_EQ(st[2], jorb_reloc_overflow);
  EXPECT_EQ(half(6), 0x7e00u | ((0x12348000u - 4) >> 2 & 0xff));
  EXPECT_EQ(half(8), 0x7e00u | ((0x12348000u - 8) >> 2 & 0xff));
  // Against an undefined symbol.
  EXPECT_EQ(st[4], jorb_reloc_undefined);
  EXPECT_EQ(word(16), 0x348000u);
  // The small-data base belongs to a link.
  EXPECT_EQ(st[6], jorb_reloc_notsupported);
}

TEST_F(M32r, NearBranchAndRelocatableOutput) {
  // From the word holding the branch: the halfword at 10 belongs to the
  // word at 8, which reaches `here` at 0 as -2 words.
  auto st = relocate(m32r_object(Bytes(16, 0), {{10, 2, R_M32R_10_PCREL}}));
  ASSERT_EQ(st.size(), 1u);
  EXPECT_EQ(st[0], jorb_reloc_ok);
  EXPECT_EQ(half(10), 0xfeu);
  jorb_close(j_);
  j_ = nullptr;

  // Relocatable output: relocations against symbols other than sections'
  // without an addend only move with their section.
  jorb *out = fmt_test::memory_output(&jorb_elf32_m32r_vec, "out.o");
  ASSERT_NE(out, nullptr);
  st = relocate(m32r_object(Bytes(16, 0), {{0, 3, R_M32R_32}, {4, 3, R_M32R_HI16_SLO}, {8, 3, R_M32R_LO16}}), out);
  EXPECT_EQ(st, std::vector<jorb_reloc_status_type>(3, jorb_reloc_ok));
  EXPECT_EQ(word(0), 0u);
  EXPECT_EQ(word(4), 0u);
  EXPECT_EQ(word(8), 0u);
  jorb_close_all_done(out);
}

TEST_F(M32r, SmallDataCommonsAndFlags) {
  relocate(m32r_object(Bytes(4, 0), {}, E_M32RX_ARCH));
  EXPECT_EQ(jorb_get_mach(j_), jorb_mach_m32rx);
  asymbol *small = nullptr;
  for (asymbol *s : syms_)
    if (s != nullptr && std::string(s->name) == "small") small = s;
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->section, &m32r_scommon_section);
  EXPECT_EQ(small->value, 8u);
  int index = 0;
  EXPECT_TRUE(m32r_section_index(j_, &m32r_scommon_section, &index));
  EXPECT_EQ(index, 0xff00);
  EXPECT_FALSE(m32r_section_index(j_, text_, &index));

  char *buf = nullptr;
  std::size_t len = 0;
  std::FILE *f = ::open_memstream(&buf, &len);
  m32r_print_private_flags(j_, f);
  std::fclose(f);
  std::string printed(buf, len);
  std::free(buf);
  EXPECT_NE(printed.find("private flags = 10000000: m32rx instructions\n"), std::string::npos) << printed;

  // The alternative machine number is read as M32R too.
  jorb *alt = fmt_test::memory_input(as_string(m32r_object(Bytes(4, 0), {}, 0, EM_M32R_ALT).bytes()), "alt.o");
  ASSERT_NE(alt, nullptr);
  EXPECT_TRUE(jorb_check_format(alt, jorb_object));
  EXPECT_EQ(jorb_get_mach(alt), jorb_mach_m32r);

  // An m32rx input into an m32r output is refused; the other way is fine.
  jorb *out = fmt_test::memory_output(&jorb_elf32_m32r_vec, "out.o");
  ASSERT_NE(out, nullptr);
  ASSERT_TRUE(jorb_set_arch_mach(out, jorb_arch_m32r, jorb_mach_m32r));
  EXPECT_TRUE(m32r_merge_private_flags(alt, out));
  EXPECT_TRUE(m32r_set_private_flags(out, E_M32R_ARCH));
  CollectMessages collect;
  EXPECT_FALSE(m32r_merge_private_flags(j_, out));
  EXPECT_EQ(messages(), "m32r.o: Instruction set mismatch with previous modules\n");
  jorb_close_all_done(out);

  jorb *outx = fmt_test::memory_output(&jorb_elf32_m32r_vec, "outx.o");
  ASSERT_NE(outx, nullptr);
  ASSERT_TRUE(jorb_set_arch_mach(outx, jorb_arch_m32r, jorb_mach_m32r));
  EXPECT_TRUE(m32r_merge_private_flags(j_, outx));
  EXPECT_EQ(jorb_get_mach(outx), jorb_mach_m32rx);
  EXPECT_TRUE(m32r_merge_private_flags(alt, outx));
  m32r_final_write(outx, true);
  EXPECT_EQ(elf_elfheader(outx)->e_flags & EF_M32R_ARCH, E_M32RX_ARCH);
  jorb_close_all_done(outx);
  jorb_close(alt);
}

}  // namespace
