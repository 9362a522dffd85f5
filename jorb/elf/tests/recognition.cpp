// Recognising ELF files and making sections from their headers, including
// damaged headers: indices, links and sizes that point outside the file.
#include "jorb/elf/tests/elf-builder.h"
#include "jorb/elf/tests/support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace elf_test;

namespace {

// A relocatable file: .text 1, .data 2, .bss 3, .symtab 4, .strtab 5,
// .rel(a).text 6, .shstrtab 7.
ElfFile small_object(int cls, bool big, unsigned machine, bool rela = false) {
  ElfFile f;
  f.cls = cls;
  f.big = big;
  f.machine = static_cast<std::uint16_t>(machine);
  Sec text{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR};
  text.data = Bytes(16, 0x11);
  text.align = 4;
  f.add(text);
  Sec data{".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE};
  data.data = Bytes(8, 0x22);
  data.align = 8;
  f.add(data);
  Sec bss{".bss", SHT_NOBITS, SHF_ALLOC | SHF_WRITE};
  bss.nobits_size = 32;
  f.add(bss);
  std::vector<Sym> syms = {
      {"", 0, 0, STB_LOCAL, STT_SECTION, 0, 1},
      {"local_fn", 4, 4, STB_LOCAL, STT_FUNC, 0, 1},
      {"main", 0, 8, STB_GLOBAL, STT_FUNC, 0, 1},
      {"counter", 0, 4, STB_GLOBAL, STT_OBJECT, 0, 2},
      {"extern_fn", 0, 0, STB_GLOBAL, STT_NOTYPE, 0, 0},
  };
  // The null symbol is 0 and the two locals are 1 and 2, so the first global is 3, the number
  // sh_info must hold. The call takes up headers 4 and 5, .symtab and its .strtab, and returns the
  // index that the relocation table links to.
  unsigned symtab = f.add_symtab(syms, 3);
  // REL records have no addend field, so the addends 4 and -8 are given for RELA alone.
  f.add_relocs(rela ? ".rela.text" : ".rel.text", rela, symtab, 1,
               {{0, 5, 2, rela ? 4 : 0}, {8, 1, 1, rela ? -8 : 0}});
  return f;
}

// SetUp installs the test back ends before each test, whatever vectors the one before it chose.
// Files share one default name, so a handle is closed before that name is written again: the loop
// bodies and inner blocks below end a Closer's scope in time.
class Recognition : public ::testing::Test {
 protected:
  void SetUp() override { use_test_backends(); }
  std::string write(const Bytes &b, const std::string &name = "t.o") { return dir.write(name, as_string(b)); }
  tesk_testing::ScratchDir dir;
};

// A generic vector must leave a file to a back end that claims its machine: the two MIPS rows and
// the x86-64 row go to test back ends. For the other rows class and byte order pick the generic
// vector.
TEST_F(Recognition, GenericVectorsTakeOnlyUnclaimedMachines) {
  struct Case {
    int cls;
    bool big;
    unsigned machine;
    const char *vector;
  };
  const Case cases[] = {
      {32, false, EM_MIPS, "elf32-tradlittlemips-test"},
      {32, true, EM_MIPS, "elf32-tradbigmips-test"},
      {32, false, EM_ARM, "elf32-little"},
      {32, true, EM_68K, "elf32-big"},
      {32, false, EM_NONE, "elf32-little"},
      {64, false, EM_X86_64, "elf64-x86-64-test"},
      {64, true, 43 /* EM_SPARCV9 */, "elf64-big"},
      {64, false, 183 /* EM_AARCH64 */, "elf64-little"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.vector);
    std::string path = write(small_object(c.cls, c.big, c.machine).bytes());
    jorb *a = open_as(path);
    ASSERT_NE(a, nullptr) << jorb_errmsg(jorb_get_error());
    Closer close{a};
    EXPECT_STREQ(a->xvec->name, c.vector);
  }

  // Without the MIPS back end, the generic vector takes MIPS files.
  use_generic_vectors();
  jorb *a = open_as(write(small_object(32, false, EM_MIPS).bytes()));
  ASSERT_NE(a, nullptr);
  Closer close{a};
  EXPECT_STREQ(a->xvec->name, "elf32-little");
}

// Flags are compared whole, so one too many fails as surely as one missing. .text lacks SHF_WRITE
// and is therefore read-only; .bss takes memory but has no bytes to load, which leaves SEC_ALLOC
// alone.
TEST_F(Recognition, SectionsFromHeaders) {
  for (int cls : {32, 64})
    for (bool big : {false, true}) {
      SCOPED_TRACE(testing::Message() << cls << (big ? " big" : " little"));
      jorb *a = open_as(write(small_object(cls, big, EM_ARM).bytes()));
      ASSERT_NE(a, nullptr);
      Closer close{a};
      // Only the sections of contents: the tables and relocations are the
      // handle's own business.
      ASSERT_EQ(jorb_count_sections(a), 3u);
      asection *text = jorb_get_section_by_name(a, ".text");
      asection *data = jorb_get_section_by_name(a, ".data");
      asection *bss = jorb_get_section_by_name(a, ".bss");
      ASSERT_TRUE(text && data && bss);
      EXPECT_EQ(text->flags, SEC_ALLOC | SEC_LOAD | SEC_READONLY | SEC_CODE | SEC_HAS_CONTENTS | SEC_RELOC);
      EXPECT_EQ(data->flags, SEC_ALLOC | SEC_LOAD | SEC_DATA | SEC_HAS_CONTENTS);
      EXPECT_EQ(bss->flags, SEC_ALLOC);
      EXPECT_EQ(text->_raw_size, 16u);
      EXPECT_EQ(bss->_raw_size, 32u);
      // Headers give the alignment in bytes, sections as a power of two: 4 becomes 2 and 8 becomes
      // 3.
      EXPECT_EQ(text->alignment_power, 2u);
      EXPECT_EQ(data->alignment_power, 3u);
      EXPECT_EQ(text->reloc_count, 2u);
      EXPECT_FALSE(text->use_rela_p);
      EXPECT_EQ(jorb_get_file_flags(a) & (HAS_RELOC | HAS_SYMS), HAS_RELOC | HAS_SYMS);
      EXPECT_EQ(contents_of(a, text), Bytes(16, 0x11));
      EXPECT_EQ(jorb_get_arch_size(a), cls);
    }
}

// A relocatable file is described by its section headers, while an executable can do without them.
// The same bytes are refused at first and accepted once e_type, the two bytes after the 16 of
// e_ident, says ET_EXEC.
TEST_F(Recognition, RelocatableNeedsSectionHeadersExecutableDoesNot) {
  ElfFile f = small_object(32, false, EM_ARM);
  Bytes b = f.bytes();
  put_at(b, 32, 0, 4, false);  // e_shoff
  put_at(b, f.e_shnum_at(), 0, 2, false);
  put_at(b, f.e_shstrndx_at(), 0, 2, false);
  EXPECT_EQ(open_as(write(b)), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_file_not_recognized);

  put_at(b, 16, ET_EXEC, 2, false);
  jorb *a = open_as(write(b, "exec"));
  ASSERT_NE(a, nullptr);
  Closer close{a};
  EXPECT_EQ(jorb_count_sections(a), 0u);
  EXPECT_NE(jorb_get_file_flags(a) & EXEC_P, 0u);
}

// A file can be paged in only where file offset and address agree modulo the page size. With pages
// of 0x1000 bytes the address 0x400100 leaves 0x100: the offset 0x100 matches and sets D_PAGED,
// the offset 0x200 does not.
TEST_F(Recognition, PageCongruenceDecidesDemandPaging) {
  for (std::uint64_t offset : {0x100u, 0x200u}) {
    ElfFile f;
    f.type = ET_EXEC;
    f.machine = EM_MIPS;
    Sec text{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 0x400100};
    text.data = Bytes(16, 0);
    text.offset = static_cast<std::int64_t>(offset);
    f.add(text);
    Sec pad{".comment", SHT_PROGBITS};
    pad.data = Bytes(4, 0);
    pad.offset = 0x300;
    f.add(pad);
    f.phdrs.push_back({PT_LOAD, PF_R | PF_X, 0, 0x400000, 0x400000, 0x400 + 16, 0x400 + 16, 0x1000});
    jorb *a = open_as(write(f.bytes()));
    ASSERT_NE(a, nullptr);
    Closer close{a};
    EXPECT_EQ((jorb_get_file_flags(a) & D_PAGED) != 0, offset == 0x100) << offset;
  }
}

// No SHF_GROUP flag is set here, and no other header field marks the section as link-once: the
// flag has to come from the .gnu.linkonce prefix of its name.
TEST_F(Recognition, LinkOnceUnlessInAGroup) {
  ElfFile f;
  f.machine = EM_ARM;
  Sec t{".gnu.linkonce.t.foo", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR};
  t.data = Bytes(4, 0);
  f.add(t);
  jorb *a = open_as(write(f.bytes()));
  ASSERT_NE(a, nullptr);
  Closer close{a};
  asection *s = jorb_get_section_by_name(a, ".gnu.linkonce.t.foo");
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->flags & SEC_LINK_ONCE, 0u);
}

// The sh_link of a relocation table should name a symbol table. With a single symbol table in the
// file there is no doubt which one is meant, so the records still go to .text. A dynamic one
// beside it makes the choice ambiguous, and the table is kept as plain contents.
TEST_F(Recognition, RelocationsLinkedToAStringTableFindTheOnlySymbolTable) {
  ElfFile f = small_object(32, false, EM_ARM, true);
  Bytes b = f.bytes();
  put_at(b, f.sh_link_at(6), 5, 4, false);  // .rela.text -> .strtab
  {
    jorb *a = open_as(write(b));
    ASSERT_NE(a, nullptr);
    Closer close{a};
    asection *text = jorb_get_section_by_name(a, ".text");
    EXPECT_EQ(text->reloc_count, 2u);
    EXPECT_TRUE(text->use_rela_p);
    EXPECT_EQ(jorb_get_section_by_name(a, ".rela.text"), nullptr);
  }

  // With a dynamic symbol table as well the table stays a section.
  ElfFile g = small_object(32, false, EM_ARM, true);
  Sec dynstr{".dynstr", SHT_STRTAB, SHF_ALLOC};
  dynstr.data = {0, 'x', 0};
  unsigned dynstr_index = g.add(dynstr);
  Sec dynsym{".dynsym", SHT_DYNSYM, SHF_ALLOC};
  dynsym.data = Bytes(32, 0);
  dynsym.link = dynstr_index;
  dynsym.entsize = 16;
  dynsym.align = 4;
  g.add(dynsym);
  Bytes gb = g.bytes();
  put_at(gb, g.sh_link_at(6), 5, 4, false);
  jorb *a = open_as(write(gb, "two.o"));
  ASSERT_NE(a, nullptr);
  Closer close{a};
  EXPECT_EQ(jorb_get_section_by_name(a, ".text")->reloc_count, 0u);
  asection *rela = jorb_get_section_by_name(a, ".rela.text");
  ASSERT_NE(rela, nullptr);
  EXPECT_EQ(rela->flags & SEC_ALLOC, 0u);
}

// Damaged files are refused with an error or read with the damage left out;
// never a crash, a hang or a read outside the file (the sanitizers watch).
TEST_F(Recognition, DamagedHeadersAreHandled) {
  CollectMessages quiet;
  // One damaged field: value is written in width bytes at the position that where finds in the
  // built file. The lambdas capture nothing, which lets them convert to a plain function pointer.
  struct Case {
    const char *what;
    std::size_t (*where)(const ElfFile &);
    std::uint64_t value;
    unsigned width;
    bool recognised;
    const char *message;  // part of a message expected, or ""
  };
  // The object has eight headers, 0 to 7, so 40, 77 and 99 point past them. A bad name table index
  // or header count gets the whole file refused; damage to a single table leaves the file
  // readable. 0xff10 is reserved but is not SHN_XINDEX, the escape that sends a reader to header 0
  // for the real index.
  const Case cases[] = {
      {"name table index past the headers", [](const ElfFile &f) { return f.e_shstrndx_at(); }, 40, 2, false, ""},
      {"name table index in the reserved range", [](const ElfFile &f) { return f.e_shstrndx_at(); }, 0xff10, 2,
       false, ""},
      {"relocation link past the headers", [](const ElfFile &f) { return f.sh_link_at(6); }, 99, 4, true,
       "invalid link 99 for reloc section .rel.text (index 6)"},
      {"relocation target past the headers", [](const ElfFile &f) { return f.sh_info_at(6); }, 99, 4, true, ""},
      {"relocation entry size 0", [](const ElfFile &f) { return f.sh_entsize_at(6); }, 0, 4, true, ""},
      {"relocation entry size too small", [](const ElfFile &f) { return f.sh_entsize_at(6); }, 4, 4, true, ""},
      {"relocation table past the file", [](const ElfFile &f) { return f.sh_size_at(6); }, 0x7ffffff0, 4, true, ""},
      {"symbol table names a missing string table", [](const ElfFile &f) { return f.sh_link_at(4); }, 77, 4, true,
       ""},
      {"string table past the file", [](const ElfFile &f) { return f.sh_size_at(5); }, 0x10000000, 4, true, ""},
      {"section count from header 0 too large", [](const ElfFile &f) { return f.e_shnum_at(); }, 0, 2, false, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Without this a message from an earlier case could satisfy the search below.
    messages().clear();
    ElfFile f = small_object(32, false, EM_ARM);
    Bytes b = f.bytes();
    put_at(b, c.where(f), c.value, c.width, false);
    // An e_shnum of 0 says that the count stands in sh_size of header 0, so this case needs a
    // second field changed. It is picked by the words of its description, which must go on
    // containing "header 0".
    if (std::string(c.what).find("header 0") != std::string::npos)
      put_at(b, f.sh_size_at(0), 0xffffffff, 4, false);
    jorb *a = open_as(write(b));
    EXPECT_EQ(a != nullptr, c.recognised) << jorb_errmsg(jorb_get_error());
    if (*c.message) EXPECT_NE(messages().find(c.message), std::string::npos) << messages();
    if (a == nullptr) continue;
    Closer close{a};
    // Whatever was kept reads without running off the file.
    std::vector<asymbol *> syms = symbols_of(a);
    // The object's real sections are far smaller than 4096 bytes. A size such as 0x10000000 comes
    // from the damaged header, and contents of that size are not asked for.
    for (asection *s = a->sections; s; s = s->next) {
      relocs_of(a, s, syms.empty() ? nullptr : syms.data());
      if (s->_raw_size < 4096) contents_of(a, s);
    }
  }
}

TEST_F(Recognition, DamagedRelocationTablesStaySectionsOfTheirOwn) {
  CollectMessages quiet;
  // An ELF32 REL record takes 8 bytes: a size of 0 cannot divide the table into records and 4
  // cannot hold one. In both cases .text gets no relocations and the table stays visible under its
  // own name.
  for (std::uint64_t entsize : {0u, 4u, 12u}) {
    ElfFile f = small_object(32, false, EM_ARM);
    Bytes b = f.bytes();
    put_at(b, f.sh_entsize_at(6), entsize, 4, false);
    jorb *a = open_as(write(b));
    ASSERT_NE(a, nullptr);
    Closer close{a};
    asection *text = jorb_get_section_by_name(a, ".text");
    // 12 is the RELA size: still a table of records the reader can take.
    if (entsize == 12) continue;
    EXPECT_EQ(text->reloc_count, 0u) << entsize;
    EXPECT_NE(jorb_get_section_by_name(a, ".rel.text"), nullptr) << entsize;
  }
}

// Header 1 links to header 2 and header 2 back to 1. A reader that makes the linked table first
// would go round without end unless it notices a header it has already begun.
TEST_F(Recognition, StringTablesLinkedInACycleAreMadeOnce) {
  ElfFile f;
  f.machine = EM_ARM;
  Sec a{".strA", SHT_STRTAB};
  a.data = {0, 'a', 0};
  a.link = 2;
  Sec b{".strB", SHT_STRTAB};
  b.data = {0, 'b', 0};
  b.link = 1;
  f.add(a);
  f.add(b);
  jorb *h = open_as(write(f.bytes()));
  ASSERT_NE(h, nullptr);
  Closer close{h};
  EXPECT_NE(jorb_get_section_by_name(h, ".strA"), nullptr);
  EXPECT_NE(jorb_get_section_by_name(h, ".strB"), nullptr);
}

TEST_F(Recognition, UnterminatedStringTableEndsAtItsSize) {
  ElfFile f = small_object(32, false, EM_ARM);
  // The last name loses its terminator: the table ends in "extern_fn".
  Sec &str = f.sections[4];
  ASSERT_EQ(str.name, ".strtab");
  str.data.pop_back();
  jorb *a = open_as(write(f.bytes()));
  ASSERT_NE(a, nullptr);
  Closer close{a};
  std::vector<asymbol *> syms = symbols_of(a);
  ASSERT_EQ(syms.size(), 6u);  // five symbols and the terminating NULL
  EXPECT_STREQ(syms[4]->name, "extern_fn");
}

TEST_F(Recognition, StringOffsetPastTheTable) {
  CollectMessages quiet;
  ElfFile f = small_object(32, false, EM_ARM);
  Bytes b = f.bytes();
  // Symbol 2 ("main") gets a name offset far past .strtab.
  std::size_t symtab_at = f.offsets[4];
  // An ELF32 symbol takes 16 bytes and begins with st_name, so record 2 has its name offset 32
  // bytes into the table. The symbols handed out leave out the null symbol, which makes this one
  // syms[1].
  put_at(b, symtab_at + 2 * 16, 5000, 4, false);
  jorb *a = open_as(write(b));
  ASSERT_NE(a, nullptr);
  Closer close{a};
  std::vector<asymbol *> syms = symbols_of(a);
  ASSERT_GE(syms.size(), 3u);
  EXPECT_STREQ(syms[1]->name, "");
  // The message goes on with the table's size, which is left out of the search so that new names
  // in small_object do not break it.
  EXPECT_NE(messages().find("invalid string offset 5000 >= "), std::string::npos) << messages();
  EXPECT_NE(messages().find("for section `.strtab'"), std::string::npos) << messages();
}

TEST_F(Recognition, FindSectionByName) {
  jorb *a = open_as(write(small_object(64, true, EM_ARM).bytes()));
  ASSERT_NE(a, nullptr);
  Closer close{a};
  Elf_Internal_Shdr *h = jorb_elf_find_section(a, ".data");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->sh_size, 8u);
  EXPECT_EQ(jorb_elf_find_section(a, ".nothing"), nullptr);
  EXPECT_EQ(jorb_section_from_elf_index(a, 2), jorb_get_section_by_name(a, ".data"));
  EXPECT_EQ(jorb_section_from_elf_index(a, 99), nullptr);
}

}  // namespace

// What a reading will keep, told from the headers before it: in proportion
// to the sections and symbols, alike in both byte orders, and nothing (with
// no error left behind) for a file it cannot tell, or that a handle of the
// other byte order would read as another file.
TEST_F(Recognition, ReadingEstimateComesFromTheHeadersAlone) {
  // The extra sections are added behind those of small_object, so .symtab is still header 4 when
  // its size is changed below.
  auto with_sections = [](int cls, bool big, unsigned extra) {
    ElfFile f = small_object(cls, big, EM_MIPS);
    for (unsigned k = 0; k < extra; k++) f.add_zeros(".text.f" + std::to_string(k), SHF_ALLOC | SHF_EXECINSTR, 4);
    return f;
  };
  // As a link asks: the ELF layer has made a handle already, and the file
  // was opened and looked at, so that its bytes are mapped.
  if (jorb *first = open_as(write(small_object(32, false, EM_MIPS).bytes(), "first.o"))) jorb_close(first);
  // A failed open gives ~0u, since 0 is a proper answer that several checks below expect. The four
  // bytes are read first because the estimate is meant for a file that is already mapped.
  auto estimate = [&](const Bytes &b, const char *target, const std::string &name) {
    jorb *a = jorb_openr(write(b, name).c_str(), target);
    if (a == nullptr) return jorb_size_type{~0u};
    Closer close{a};
    jorb_byte magic[4];
    EXPECT_EQ(jorb_bread(magic, sizeof magic, a), sizeof magic);
    EXPECT_NE(jorb_mapping_of(a), nullptr);
    // Cleared so that an error found after the call can only have been left by the estimate
    // itself.
    jorb_set_error(jorb_error_no_error);
    const jorb_size_type bytes = jorb_reading_bytes(a);
    EXPECT_EQ(jorb_get_error(), jorb_error_no_error) << name;
    return bytes;
  };
  for (int cls : {32, 64}) {
    SCOPED_TRACE(cls);
    const char *little = cls == 32 ? "elf32-tradlittlemips-test" : "elf64-little";
    const char *big = cls == 32 ? "elf32-tradbigmips-test" : "elf64-big";
    const jorb_size_type few = estimate(with_sections(cls, false, 0).bytes(), little, "few.o");
    const jorb_size_type many = estimate(with_sections(cls, false, 300).bytes(), little, "many.o");
    EXPECT_GT(few, 0u);
    // Each of the 300 added sections must account for at least one asection.
    EXPECT_GE(many - few, 300 * sizeof(asection));
    EXPECT_EQ(estimate(with_sections(cls, true, 300).bytes(), big, "many-big.o"), many);
    // Read in the other byte order the headers would say other things.
    EXPECT_EQ(estimate(with_sections(cls, true, 300).bytes(), little, "crossed.o"), 0u);
    // A symbol table that claims far more than the file holds.
    ElfFile claims = with_sections(cls, false, 300);
    Bytes inflated = claims.bytes();
    // sh_size lies 20 bytes into an ELF32 section header and 32 into an ELF64 one, 4 and 8 bytes
    // wide. At 16 bytes a symbol, 1 << 30 claims 67108864 of them; the estimate must stay bound to
    // the size of the file, not to the claim.
    put_at(inflated, claims.shdr_at(4) + (cls == 32 ? 20 : 32), jorb_size_type{1} << 30, cls == 32 ? 4 : 8, false);
    EXPECT_LE(estimate(inflated, little, "inflated.o"), 16 * inflated.size());
    // A section table that runs past the file's end.
    Bytes cut = with_sections(cls, false, 300).bytes();
    // 64 bytes are one ELF64 section header, or one ELF32 header of 40 bytes and part of another,
    // so the count in the file header promises more than is left.
    cut.resize(cut.size() - 64);
    EXPECT_EQ(estimate(cut, little, "cut.o"), 0u);
  }
  EXPECT_EQ(estimate(Bytes(200, 'x'), "elf32-tradlittlemips-test", "text.o"), 0u);
}
