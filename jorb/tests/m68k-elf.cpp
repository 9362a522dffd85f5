// The m68k ELF back end: recognition, relocations read from compiled and
// hand-made objects, the descriptions applied to buffers, the code lookup,
// the processor flags, and the byte-level pieces of dynamic linking.
#include "m68k-support.h"

#include <cstring>

using namespace m68k_test;
using elf_test::Bytes;
using elf_test::Rel;
using elf_test::Sym;

namespace {

class M68kElf : public ::testing::Test {
 protected:
  void SetUp() override { use_m68k(); }
};

// The source mixes undefined symbols (ext, g), local ones (s, helper) and pointers stored in data,
// so both code and data need relocations. pt points one byte into tab, which calls for an offset
// as well as a symbol.
const char *const c_source = R"(
extern int g; extern int ext(int); static int s; int d = 5; int *pd = &d;
static int helper(int x) { return x + s; }
int f(int x) { return ext(x) + g + helper(x) + d; }
char tab[3] = {1, 2, 3}; char *pt = &tab[1];
)";

TEST_F(M68kElf, CompiledObjectsMatchReadobj) {
  ScratchDir dir;
  int compared = 0;
  // The number of finished rounds names each object file, so one set of flags does not overwrite
  // the output of another.
  for (const char *flags : {"-g -O0", "-g -O2 -fPIC", "-O1 -mcpu=68020"}) {
    std::string path;
    ASSERT_TRUE(compile_m68k(dir, c_source, flags, "t" + std::to_string(compared), &path))
        << "clang could not make an m68k object";
    bool ok = false;
    std::vector<ReadobjReloc> expected = readobj_relocs(path, &ok);
    ASSERT_TRUE(ok) << "llvm-readobj could not list the relocations";

    // No target is named here, so the checks on xvec and the architecture show that the format was
    // recognized from the file's contents.
    jorb *j = jorb_openr(path.c_str(), nullptr);
    ASSERT_NE(j, nullptr);
    ASSERT_TRUE(jorb_check_format(j, jorb_object)) << flags;
    EXPECT_EQ(j->xvec, &jorb_elf32_m68k_vec);
    EXPECT_EQ(jorb_get_arch(j), jorb_arch_m68k);
    std::vector<asymbol *> syms = symbols_of(j);
    syms.push_back(nullptr);

    std::vector<ReadobjReloc> got;
    // The relocations are gathered section by section in file order and compared by position, so
    // the order must agree with readobj's list as well as the contents.
    for (asection *s = j->sections; s != nullptr; s = s->next)
      for (arelent *r : relocs_of(j, s, syms.data())) {
        const asymbol *sym = *r->sym_ptr_ptr;
        // The addend is cut to 32 bits and read as signed, so that 0xfffffffe compares equal to -2
        // even if jorb_vma is wider than 32 bits.
        got.push_back({s->name, static_cast<unsigned long>(r->address), r->howto->type, sym->name,
                       static_cast<long>(static_cast<std::int32_t>(r->addend))});
        // The table is indexed by relocation type, so row n must describe type n; a row put in the
        // wrong place fails here.
        EXPECT_EQ(r->howto, &elf_m68k_howto_table[r->howto->type]);
      }
    ASSERT_EQ(got.size(), expected.size()) << flags;
    for (std::size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].section, expected[i].section) << i;
      EXPECT_EQ(got[i].offset, expected[i].offset) << i;
      EXPECT_EQ(got[i].type, expected[i].type) << i;
      EXPECT_EQ(got[i].symbol, expected[i].symbol) << i;
      EXPECT_EQ(got[i].addend, expected[i].addend) << i;
    }
    jorb_close(j);
    compared++;
  }
}

// Each description applied by the generic relocation code to a field of a
// 16-byte section at 0x1000.
TEST_F(M68kElf, DescriptionsPatchBigEndianFields) {
  elf_test::ElfFile f = m68k_object();
  jorb *j = open_object(f);
  ASSERT_NE(j, nullptr);
  asection *text = jorb_get_section_by_name(j, ".text");
  ASSERT_NE(text, nullptr);
  // The section serves as its own output section at 0x1000, which gives the PC-relative rows a
  // known place to count from. Its final size is set to the raw 16 bytes, the limit that the
  // out-of-range case runs into.
  text->vma = 0x1000;
  text->output_section = text;
  text->_cooked_size = text->_raw_size;

  struct Case {
    unsigned type;
    jorb_vma address, value, addend;
    Bytes before, after;
    jorb_reloc_status_type status;
  };
  // An overflow is reported, yet the field still receives the low bits: 0x1ffff leaves ff ff. All
  // ones fits 8 bits as -1, but 0x100 does not. For PC16 at offset 2 the result is 0x1100 - 0x1002
  // = 0xfe, and for PC32 at offset 4 it is 0xff0 - 0x1004 = -0x14. PC8 reaches down to -128, so
  // 0xf90 - 0x1000 = -0x70 fits and 0xf7f - 0x1000 = -0x81 overflows.
  const Case cases[] = {
      {R_68K_32, 0, 0x12345678, 4, {0, 0, 0, 0}, {0x12, 0x34, 0x56, 0x7c}, jorb_reloc_ok},
      {R_68K_16, 2, 0x1234, 0, {0, 0, 0xaa, 0xbb}, {0, 0, 0x12, 0x34}, jorb_reloc_ok},
      {R_68K_16, 0, 0x1ffff, 0, {0, 0}, {0xff, 0xff}, jorb_reloc_overflow},
      {R_68K_8, 1, jorb_vma_all_ones, 0, {0x11, 0x22}, {0x11, 0xff}, jorb_reloc_ok},
      {R_68K_8, 0, 0x100, 0, {0}, {0}, jorb_reloc_overflow},
      // PC-relative fields count from their own address.
      {R_68K_PC16, 2, 0x1100, 0, {0, 0, 0, 0}, {0, 0, 0x00, 0xfe}, jorb_reloc_ok},
      {R_68K_PC32, 4, 0x0ff0, 0, Bytes(8, 0), {0, 0, 0, 0, 0xff, 0xff, 0xff, 0xec}, jorb_reloc_ok},
      {R_68K_PC8, 0, 0x0f90, 0, {0}, {0x90}, jorb_reloc_ok},
      {R_68K_PC8, 0, 0x0f7f, 0, {0}, {0x7f}, jorb_reloc_overflow},
      {R_68K_GOT16O, 0, 0x10, 0, {0, 0}, {0, 0x10}, jorb_reloc_ok},
      {R_68K_NONE, 0, 0x99, 0, {0x5a}, {0x5a}, jorb_reloc_ok},
      // A field that runs past the section's end is refused untouched.
      {R_68K_32, 14, 1, 0, Bytes(16, 0), Bytes(16, 0), jorb_reloc_outofrange},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(elf_m68k_howto_table[c.type].name);
    // The symbol lies in the absolute section, so its value is used as the address with no section
    // base added.
    asymbol sym{j, "x", c.value, SYM_GLOBAL, &jorb_abs_section, {nullptr}};
    asymbol *symp = &sym;
    arelent r{&symp, c.address, c.addend, &elf_m68k_howto_table[c.type]};
    // Both buffers are padded with zeros to the full 16 bytes, so the comparison also catches a
    // write outside the field.
    Bytes data = c.before;
    data.resize(16, 0);
    Bytes want = c.after;
    want.resize(16, 0);
    char *msg = nullptr;
    EXPECT_EQ(jorb_perform_relocation(j, &r, data.data(), text, nullptr, &msg), c.status);
    EXPECT_EQ(data, want);
  }
  jorb_close(j);
}

TEST_F(M68kElf, GenericCodesFindTheFirstMatchingRow) {
  struct Case {
    jorb_reloc_code_real_type code;
    const char *name;
  };
  const Case cases[] = {
      {JORB_RELOC_NONE, "R_68K_NONE"},
      {JORB_RELOC_CTOR, "R_68K_32"},
      {JORB_RELOC_16_GOT_PCREL, "R_68K_GOT16"},
      {JORB_RELOC_8_PLTOFF, "R_68K_PLT8O"},
      {JORB_RELOC_68K_JMP_SLOT, "R_68K_JMP_SLOT"},
      {JORB_RELOC_VTABLE_ENTRY, "R_68K_GNU_VTENTRY"},
      {JORB_RELOC_64, nullptr},
      {JORB_RELOC_HI16_S, nullptr},
  };
  // The named cases go through the object's vector, while the sweep below calls the back end's
  // function directly; the object is needed only to select the vector and is never filled.
  jorb *j = memory_output(&jorb_elf32_m68k_vec, "out.o");
  ASSERT_NE(j, nullptr);
  for (const Case &c : cases) {
    const reloc_howto_type *h = jorb_reloc_type_lookup(j, c.code);
    if (c.name == nullptr) {
      EXPECT_EQ(h, nullptr) << jorb_get_reloc_code_name(c.code);
    } else {
      ASSERT_NE(h, nullptr) << c.name;
      EXPECT_STREQ(h->name, c.name);
    }
  }
  // No code gives R_68K_COPY.
  for (int code = JORB_RELOC_UNINITIALIZED; code < JORB_RELOC_UNUSED; code++) {
    const reloc_howto_type *h = elf32_m68k_reloc_type_lookup(j, static_cast<jorb_reloc_code_real_type>(code));
    EXPECT_TRUE(h == nullptr || h->type != R_68K_COPY);
  }
  jorb_close_all_done(j);
}

// Hand-made relocations of every table type, and one of no known type.
TEST_F(M68kElf, HandMadeRelocationsOfEveryType) {
  elf_test::ElfFile f = m68k_object();
  // ELF reserves symbol 0, so the section symbol is number 1 and ext is number 2, the index the
  // relocations below use.
  unsigned symtab = f.add_symtab({{"", 0, 0, 0, 3, 0, 1}, {"ext", 0, 0, 1, 0, 0, 0}}, 2);
  std::vector<Rel> rels;
  // Taking the type modulo 12 keeps offsets at 11 or less, so even a 4-byte field ends by 15,
  // inside the 16-byte section. The addend 0x10 + t differs for each type, so a mixed-up entry
  // shows.
  for (unsigned t = 0; t < R_68K_max; t++) rels.push_back({static_cast<std::uint64_t>(t % 12), 2, t, 0x10 + t});
  // Type 30 has no row of its own. It must still be read, keeping its number under the name
  // UNKNOWN, rather than make the whole table fail.
  rels.push_back({0, 2, 30, 0});
  f.add_relocs(".rela.text", true, symtab, 1, rels);
  CollectMessages collect;
  jorb *j = open_object(f);
  ASSERT_NE(j, nullptr);
  std::vector<asymbol *> syms = symbols_of(j);
  syms.push_back(nullptr);
  std::vector<arelent *> got = relocs_of(j, jorb_get_section_by_name(j, ".text"), syms.data());
  ASSERT_EQ(got.size(), rels.size());
  for (unsigned t = 0; t < R_68K_max; t++) {
    EXPECT_EQ(got[t]->howto, &elf_m68k_howto_table[t]);
    EXPECT_EQ(got[t]->addend, 0x10 + t);
    EXPECT_STREQ((*got[t]->sym_ptr_ptr)->name, "ext");
  }
  EXPECT_EQ(got.back()->howto->type, 30u);
  EXPECT_STREQ(got.back()->howto->name, "UNKNOWN");
  EXPECT_EQ(messages().find("assertion fail"), std::string::npos) << messages();
  jorb_close(j);
}

TEST_F(M68kElf, PrivateFlagsPrintMerge) {
  struct Case {
    std::uint32_t flags;
    const char *line;
  };
  // The line gives the flags in hex and then a tag for each family found. The value 0x01800000
  // prints both tags: 0x01000000 alone gives [m68000], so the remaining 0x00800000 is enough for
  // [cpu32], as is 0x00010000 by itself. With no flags the line ends right after the colon.
  const Case cases[] = {
      {0x00810000, "private flags = 810000: [cpu32]\n"},
      {0x01000000, "private flags = 1000000: [m68000]\n"},
      {0x00010000, "private flags = 10000: [cpu32]\n"},
      {0x01800000, "private flags = 1800000: [cpu32] [m68000]\n"},
      {0, "private flags = 0:\n"},
  };
  for (const Case &c : cases) {
    elf_test::ElfFile f = m68k_object(c.flags);
    jorb *j = open_object(f);
    ASSERT_NE(j, nullptr);
    std::string text = printed([&](std::FILE *out) { EXPECT_TRUE(jorb_print_private_jorb_data(j, out)); });
    // This has to stop the test when the text is too short: the unsigned subtraction below would
    // wrap round and substr would throw.
    ASSERT_GE(text.size(), std::strlen(c.line));
    EXPECT_EQ(text.substr(text.size() - std::strlen(c.line)), c.line);
    jorb_close(j);
  }

  // The first ELF input names the output's flags; later ones and foreign
  // inputs change nothing.
  elf_test::ElfFile f1 = m68k_object(0x00810000), f2 = m68k_object(0x01000000);
  jorb *in1 = open_object(f1), *in2 = open_object(f2);
  jorb *out = memory_output(&jorb_elf32_m68k_vec, "out");
  jorb *coff = memory_output(&jorb_coff_m68k_vec, "coff");
  ASSERT_TRUE(in1 && in2 && out && coff);
  // The COFF input goes first, while the output has no flags yet, so that flags_init still being
  // false proves it was passed over. Then in1 sets 0x00810000, and in2 is accepted without
  // changing it.
  EXPECT_TRUE(out->xvec->_jorb_merge_private_jorb_data(coff, out));
  EXPECT_FALSE(elf_tdata(out)->flags_init);
  EXPECT_TRUE(out->xvec->_jorb_merge_private_jorb_data(in1, out));
  EXPECT_TRUE(out->xvec->_jorb_merge_private_jorb_data(in2, out));
  EXPECT_EQ(elf_elfheader(out)->e_flags, 0x00810000u);
  EXPECT_TRUE(coff->xvec->_jorb_merge_private_jorb_data(in2, coff));
  // Setting the flags directly replaces the value that was merged before, unlike a further merge.
  EXPECT_TRUE(out->xvec->_jorb_set_private_flags(out, 0x01000000));
  EXPECT_EQ(elf_elfheader(out)->e_flags, 0x01000000u);
  for (jorb *j : {in1, in2}) jorb_close(j);
  for (jorb *j : {out, coff}) jorb_close_all_done(j);
}

TEST_F(M68kElf, RelocationClasses) {
  struct Case {
    unsigned type;
    elf_reloc_type_class cls;
  };
  for (Case c : {Case{R_68K_RELATIVE, reloc_class_relative}, Case{R_68K_JMP_SLOT, reloc_class_plt},
                 Case{R_68K_COPY, reloc_class_copy}, Case{R_68K_GLOB_DAT, reloc_class_normal},
                 Case{R_68K_32, reloc_class_normal}}) {
    // In a 32-bit ELF r_info the type is the low 8 bits and the symbol index the rest. Symbol 5 is
    // put in so that a classifier that compared the whole word would fail.
    Elf_Internal_Rela r{0, (5u << 8) | c.type, 0};
    EXPECT_EQ(elf_m68k_reloc_type_class(&r), c.cls) << c.type;
  }
  const elf_backend_data *b = &elf_m68k_backend;
  EXPECT_EQ(b->elf_machine_code, 4);
  EXPECT_EQ(b->maxpagesize, 0x2000u);
  // The 12 bytes are the three 4-byte words that elf_m68k_install_got_header fills in.
  EXPECT_EQ(b->got_header_size, 12u);
  EXPECT_EQ(b->elf_backend_reloc_type_class, elf_m68k_reloc_type_class);
  EXPECT_EQ(jorb_elf32_m68k_vec.section_flags, 0xe20d027fu);
  EXPECT_EQ(jorb_elf32_m68k_vec.object_flags, 0x1ffu);
}

// ---------------------------------------------------------------------------
// Dynamic linking pieces.

Bytes be32(std::uint32_t v) {
  // Expected bytes are built with shifts, so they come out big-endian on any host: 12 becomes 00
  // 00 00 0c.
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(M68kElf, PltEntriesOfBothFamilies) {
  const jorb_vma plt = 0x8000, got = 0x9000;
  // The 68000 family: 20-byte entries.
  Bytes e0(20), e1(20);
  // A displacement counts from the extension word, 2 bytes into its instruction. The first is
  // 0x9004 - 0x8002 = 0x1002; the second instruction starts at 8, so its own is 0x9008 - 0x800a =
  // 0xffe. Four zero bytes fill the entry up to 20.
  elf_m68k_install_plt0(0, e0.data(), plt, got);
  EXPECT_EQ(e0, cat({{0x2f, 0x3b, 0x01, 0x70}, be32(got + 4 - (plt + 2)), {0x4e, 0xfb, 0x01, 0x71},
                     be32(got + 8 - (plt + 10)), Bytes(4, 0)}));
  // The arguments after the base are the entry's offset, the address of its GOT slot and its
  // relocation index. The final branch has its displacement at byte 16 of the entry, so -(20 + 16)
  // leads back to the start of the PLT, where entry 0 is.
  elf_m68k_install_plt_entry(0, e1.data(), plt, 20, got + 12, 0);
  EXPECT_EQ(e1, cat({{0x4e, 0xfb, 0x01, 0x71}, be32(got + 12 - (plt + 20 + 2)), {0x2f, 0x3c}, be32(0),
                     {0x60, 0xff}, be32(static_cast<std::uint32_t>(-(20 + 16)))}));
  Bytes e2(20);
  // Bytes 10 to 13 hold an offset into the PLT relocations, not an index. An ELF32 Rela record
  // takes 12 bytes, so index 1 gives 12, and index 2 below gives 24.
  elf_m68k_install_plt_entry(0, e2.data(), plt, 40, got + 16, 1);
  EXPECT_EQ(Bytes(e2.begin() + 10, e2.begin() + 14), be32(12));

  // CPU32: 24-byte entries through %a1.
  EXPECT_EQ(elf_m68k_plt_entry_size(0x00010000), 24u);
  EXPECT_EQ(elf_m68k_plt_entry_size(0x01000000), 20u);
  Bytes c0(24), c1(24);
  elf_m68k_install_plt0(EF_M68K_CPU32, c0.data(), plt, got);
  EXPECT_EQ(c0, cat({{0x2f, 0x3b, 0x01, 0x70}, be32(got + 4 - (plt + 2)), {0x22, 0x7b, 0x01, 0x70},
                     be32(got + 8 - (plt + 10)), {0x4e, 0xd1}, Bytes(6, 0)}));
  // The longer code moves the branch displacement to byte 18, hence -(24 + 18). Two zero bytes pad
  // the entry to 24.
  elf_m68k_install_plt_entry(EF_M68K_CPU32, c1.data(), plt, 24, got + 12, 2);
  EXPECT_EQ(c1, cat({{0x22, 0x7b, 0x01, 0x70}, be32(got + 12 - (plt + 24 + 2)), {0x4e, 0xd1, 0x2f, 0x3c}, be32(24),
                     {0x60, 0xff}, be32(static_cast<std::uint32_t>(-(24 + 18))), {0, 0}}));

  // The buffer starts out as 0xee so that the two zero words must really be written.
  Bytes header(12, 0xee);
  elf_m68k_install_got_header(header.data(), 0x7000);
  EXPECT_EQ(header, cat({be32(0x7000), be32(0), be32(0)}));
}

TEST_F(M68kElf, DynamicTagsOfThePlt) {
  jorb *out = memory_output(&jorb_elf32_m68k_vec, "out");
  ASSERT_NE(out, nullptr);
  // Entries are 8-byte pairs of tag and value, and the last two bytes are too few for another one,
  // so they must stay as they are. DT_NEEDED is left alone too.
  Bytes dyn = cat({be32(DT_NEEDED), be32(1), be32(DT_PLTGOT), be32(0), be32(DT_JMPREL), be32(0), be32(DT_PLTRELSZ),
                   be32(0), be32(DT_RELASZ), be32(60), be32(DT_NULL), be32(0), {0xab, 0xcd}});
  // DT_RELASZ must lose the size of the PLT relocations, which have tags of their own: 60 - 24 =
  // 36.
  elf_m68k_rewrite_dynamic(out, dyn.data(), dyn.size(), {0x9000, 0x5000, 24, true});
  EXPECT_EQ(dyn, cat({be32(DT_NEEDED), be32(1), be32(DT_PLTGOT), be32(0x9000), be32(DT_JMPREL), be32(0x5000),
                      be32(DT_PLTRELSZ), be32(24), be32(DT_RELASZ), be32(36), be32(DT_NULL), be32(0), {0xab, 0xcd}}));
  jorb_close_all_done(out);
}

// The run-time table of a data section: its words and section names, the
// one relocation type it takes, and fields that must lie in the section.
TEST_F(M68kElf, EmbeddedRelocationTable) {
  struct Case {
    std::vector<Rel> rels;
    bool ok;
    const char *message;
  };
  // Relocation symbols 1, 2 and 3 are the section symbols of .text, .data and the long-named
  // section. The field at 12 ends exactly at 16 and is accepted; the one at 14 would end at 18 and
  // is refused with an error but no message.
  const Case cases[] = {
      {{{0, 1, R_68K_32, 0}, {8, 2, R_68K_32, 4}, {12, 3, R_68K_32, 0}}, true, nullptr},
      {{{0, 1, R_68K_32, 0}, {4, 1, R_68K_8, 0}}, false, "unsupported reloc type"},
      {{{14, 1, R_68K_32, 0}}, false, nullptr},
  };
  for (const Case &c : cases) {
    elf_test::ElfFile f = m68k_object();
    elf_test::Sec big{".a_long_name", SHT_PROGBITS, SHF_ALLOC};
    big.data = Bytes(4, 0);
    // The index returned by add goes into the third section symbol, tying it to this section
    // wherever it lands in the file.
    unsigned big_index = f.add(big);
    unsigned symtab = f.add_symtab(
        {{"", 0, 0, 0, 3, 0, 1}, {"", 0, 0, 0, 3, 0, 2}, {"", 0, 0, 0, 3, 0, big_index}, {"u", 0, 0, 1, 0, 0, 0}}, 4);
    f.add_relocs(".rela.data", true, symtab, 2, c.rels);
    jorb *j = open_object(f);
    ASSERT_NE(j, nullptr);
    asection *data = jorb_get_section_by_name(j, ".data");
    data->output_offset = 0x100;
    asection rel{};
    // A non-null start value shows that the call itself clears the message, and the error is reset
    // so that an earlier one cannot pass for this one.
    char *msg = reinterpret_cast<char *>(1);
    jorb_set_error(jorb_error_no_error);
    EXPECT_EQ(jorb_m68k_elf32_create_embedded_relocs(j, nullptr, data, &rel, &msg), c.ok);
    if (c.ok) {
      // Each of the three 12-byte records is the field's offset plus output_offset, then the
      // section name in 8 bytes: 0x100 + 12 = 0x10c. Short names are padded with NULs, and a
      // longer one is cut to 8 characters without a terminator. The addend 4 of the second
      // relocation does not appear in its record.
      Bytes want = cat({be32(0x100), {'.', 't', 'e', 'x', 't', 0, 0, 0}, be32(0x108),
                        {'.', 'd', 'a', 't', 'a', 0, 0, 0}, be32(0x10c), {'.', 'a', '_', 'l', 'o', 'n', 'g', '_'}});
      EXPECT_EQ(Bytes(rel.contents, rel.contents + 36), want);
      EXPECT_EQ(msg, nullptr);
    } else {
      EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);
      if (c.message != nullptr)
        EXPECT_STREQ(msg, c.message);
      else
        EXPECT_EQ(msg, nullptr);
    }
    jorb_close(j);
  }
}

}  // namespace
