// The i386 ELF back end: recognition, relocations read from compiled
// objects and linked programs against llvm-readobj, hand-made relocation
// types, the descriptions applied to buffers, the code lookup, local
// labels, core notes, the section-header fix-up and the FreeBSD vector.
#include "i386-support.h"

#include <algorithm>
#include <cstring>
#include <functional>

using namespace i386_test;
using elf_test::Bytes;
using elf_test::Rel;

namespace {

class I386Elf : public ::testing::Test {
 protected:
  void SetUp() override { use_i386(); }
};

// Chosen to give many kinds of relocation: calls and data uses of external and static symbols,
// pointers in initialised data, and thread-local variables that are defined, static and external.
// pt = &tab[1] needs an addend of 1, which a REL object keeps in the data itself.
const char *const c_source = R"(
extern int g; extern int ext(int); static int s; int d = 5; int *pd = &d;
__thread int tv; static __thread int ltv; extern __thread int etv;
static int helper(int x) { return x + s; }
int f(int x) { return ext(x) + g + helper(x) + d + tv + ltv + etv; }
char tab[3] = {1, 2, 3}; char *pt = &tab[1];
short sh = 3; short *psh = &sh;
)";

// Walks the sections in file order and turns each relocation into the record that the llvm-readobj
// helper also returns. The symbol list gets a closing null pointer before it is handed on, and it
// must outlive the loop because the names are reached through sym_ptr_ptr.
std::vector<ReadobjReloc> relocs_by_jorb(jorb *j) {
  std::vector<asymbol *> syms = symbols_of(j);
  syms.push_back(nullptr);
  std::vector<ReadobjReloc> got;
  for (asection *s = j->sections; s != nullptr; s = s->next)
    for (arelent *r : relocs_of(j, s, syms.data())) {
      const asymbol *sym = *r->sym_ptr_ptr;
      got.push_back({s->name, static_cast<unsigned long>(r->address), r->howto->type, sym->name});
      // Compares pointers: the description must be the table's own row, not an equal copy.
      EXPECT_EQ(r->howto, &elf_howto_table[elf_i386_howto_row(r->howto->type)]);
      EXPECT_EQ(r->addend, 0u);  // REL: the addend stays in the field
    }
  return got;
}

// Compiles one source under five sets of flags, so that several TLS models and both PIC and
// non-PIC code are met, and compares the relocations position by position with llvm-readobj's
// list.
TEST_F(I386Elf, CompiledObjectsMatchReadobj) {
  ScratchDir dir;
  // Numbers the objects t0 to t4, since they share one scratch directory.
  int n = 0;
  // Relaxable GOT loads (type 43) have no row here; the assembler is told
  // to write plain R_386_GOT32.
  for (const char *flags : {"-g -O0", "-O2 -fPIC", "-O1 -fPIC -ftls-model=initial-exec",
                            "-O1 -fPIC -ftls-model=local-dynamic", "-O2 -ftls-model=local-exec"}) {
    std::string path;
    ASSERT_TRUE(compile_i386(dir, c_source, std::string(flags) + " -Wa,-mrelax-relocations=no",
                             "t" + std::to_string(n++), &path))
        << "clang could not make an i386 object";
    bool ok = false;
    // ok separates a failed run of the tool from an object that has no relocations.
    std::vector<ReadobjReloc> expected = readobj_relocs(path, "-r", &ok);
    ASSERT_TRUE(ok) << "llvm-readobj could not list the relocations";

    // No target is named, so the vector has to be found by jorb_check_format. The xvec check below
    // is meaningful only after that call.
    jorb *j = jorb_openr(path.c_str(), nullptr);
    ASSERT_NE(j, nullptr);
    ASSERT_TRUE(jorb_check_format(j, jorb_object)) << flags;
    EXPECT_EQ(j->xvec, &jorb_elf32_i386_vec);
    EXPECT_EQ(jorb_get_arch(j), jorb_arch_i386);
    EXPECT_STREQ(jorb_printable_name(j), "i386");
    std::vector<ReadobjReloc> got = relocs_by_jorb(j);
    // A fatal check, because the loop below indexes both lists with one counter.
    ASSERT_EQ(got.size(), expected.size()) << flags;
    // Where the expected name is that of a section in this file, the name read by jorb is taken
    // over. For those entries the comparison then rests on section, offset and type.
    for (std::size_t i = 0; i < got.size(); i++) {
      // llvm-readobj names a section symbol by its section.
      if (expected[i].symbol == got[i].symbol || jorb_get_section_by_name(j, expected[i].symbol.c_str()) != nullptr)
        expected[i].symbol = got[i].symbol;
      EXPECT_EQ(got[i], expected[i]) << flags << " #" << i;
    }
    jorb_close(j);
  }
}

// The private record that replaces the generic one still finds its own
// symbol and string table headers.
TEST_F(I386Elf, PrivateDataKeepsTheTableHeaders) {
  ScratchDir dir;
  std::string path;
  ASSERT_TRUE(compile_i386(dir, c_source, "-O1", "p", &path)) << "clang could not make an i386 object";
  jorb *j = jorb_openr(path.c_str(), nullptr);
  ASSERT_NE(j, nullptr);
  ASSERT_TRUE(jorb_check_format(j, jorb_object));
  elf_obj_tdata *t = elf_tdata(j);
  // Index 0 is the reserved null section header, so a symtab_section of 0 would mean that no
  // symbol table was found.
  ASSERT_NE(t->symtab_section, 0u);
  // A pointer comparison again: the header list must lead into the record now attached to the
  // file. An entry still pointing into the replaced record would fail here even if its contents
  // were equal.
  EXPECT_EQ(elf_elfsections(j)[t->symtab_section], &t->symtab_hdr);
  EXPECT_EQ(elf_i386_tdata(j)->local_got_tls_type, nullptr);
  std::vector<asymbol *> syms = symbols_of(j);
  bool found = false;
  // Finding "f" by name needs both tables, the symbols from one and their names from the other.
  for (asymbol *s : syms) found |= std::strcmp(s->name, "f") == 0;
  EXPECT_TRUE(found);
  jorb_close(j);
}

// Static and dynamic programs linked by lld: the symbols' addresses and the
// dynamic relocations as llvm-readobj lists them.
TEST_F(I386Elf, LinkedProgramsMatchReadobj) {
  // The shared library must exist before the dynamic program is linked, because it is one of its
  // inputs. The || chain runs from left to right and stops at the first failure, which keeps that
  // order.
  ScratchDir dir;
  std::string lib_o, main_o;
  if (!compile_i386(dir, "int shared_data = 3; int shared_fn(int x) { return x + shared_data; }", "-O1 -fPIC",
                    "lib", &lib_o) ||
      !compile_i386(dir,
                    "extern int shared_data; int shared_fn(int); int local = 1;"
                    "int *pl = &local; void _start(void) { local = shared_fn(shared_data); }",
                    "-O1", "main", &main_o))
    FAIL() << "clang could not make the i386 objects";
  std::string so = dir.file("lib.so"), exe = dir.file("prog"), stat = dir.file("static");
  if (!link_i386(lib_o, "-shared", so) || !link_i386(main_o + " " + so, "", exe) ||
      !link_i386(main_o + " " + lib_o, "-static", stat))
    FAIL() << "lld could not link the i386 programs";

  for (const std::string &file : {so, exe, stat}) {
    SCOPED_TRACE(file);
    jorb *j = jorb_openr(file.c_str(), nullptr);
    ASSERT_NE(j, nullptr);
    ASSERT_TRUE(jorb_check_format(j, jorb_object));
    EXPECT_EQ(j->xvec, &jorb_elf32_i386_vec);
    // Either flag will do, as a shared library need not be executable and a static program is not
    // dynamic.
    EXPECT_NE(jorb_get_file_flags(j) & (EXEC_P | DYNAMIC), 0u);

    std::string text;
    ASSERT_EQ(run(find_tool("llvm-readobj") + " --symbols " + file, &text), 0);
    // Each defined symbol's address is its section's vma plus its value.
    for (asymbol *s : symbols_of(j)) {
      // Undefined symbols have no address to compare, and non-global ones are passed over.
      if (s->section == nullptr || jorb_is_und_section(s->section) || (s->flags & SYM_GLOBAL) == 0) continue;
      char want[128];
      // The " (" after the name anchors the search, so "local" cannot match a longer name that
      // merely begins with it.
      std::snprintf(want, sizeof want, "Name: %s (", s->name);
      std::size_t at = text.find(want);
      ASSERT_NE(at, std::string::npos) << s->name;
      // The first value after the name belongs to the same symbol. The 7 skips "Value: ", and base
      // 0 lets stoul accept the 0x prefix.
      std::size_t v = text.find("Value: ", at);
      // A symbol's value is relative to its section, so the section's vma is added to get the
      // address the tool prints.
      EXPECT_EQ(std::stoul(text.substr(v + 7), nullptr, 0), s->value + s->section->vma) << s->name;
    }

    bool ok = false;
    std::vector<ReadobjReloc> expected = readobj_relocs(file, "--dyn-relocations", &ok);
    ASSERT_TRUE(ok);
    long bound = jorb_get_dynamic_reloc_upper_bound(j);
    // The static program must have no dynamic relocations, and the loop moves on before the bound
    // is checked, since a file without dynamic symbols need not give a positive one.
    if (file == stat) {
      EXPECT_TRUE(expected.empty());
      jorb_close(j);
      continue;
    }
    ASSERT_GT(bound, 0);
    long dsb = jorb_get_dynamic_symtab_upper_bound(j);
    ASSERT_GT(dsb, 0);
    // The bounds are in bytes, so they are divided by the pointer size. One more element leaves
    // room for the closing null pointer.
    std::vector<asymbol *> dsyms(static_cast<std::size_t>(dsb) / sizeof(asymbol *) + 1);
    ASSERT_GE(jorb_canonicalize_dynamic_symtab(j, dsyms.data()), 0);
    std::vector<arelent *> rel(static_cast<std::size_t>(bound) / sizeof(arelent *) + 1);
    // Dynamic relocations index the dynamic symbol table, so dsyms must be filled first. A failure
    // returned as a negative n turns into a huge size_t in the next check and cannot match.
    long n = jorb_canonicalize_dynamic_reloc(j, rel.data(), dsyms.data());
    ASSERT_EQ(static_cast<std::size_t>(n), expected.size());
    std::vector<ReadobjReloc> got;
    for (long i = 0; i < n; i++) {
      const asymbol *sym = *rel[i]->sym_ptr_ptr;
      // A relocation without a symbol, such as a relative one, refers to the absolute section's
      // own symbol, whose name starts with '*'. The expected list has an empty name there.
      const char *name = sym->section == &jorb_abs_section && sym->name[0] == '*' ? "" : sym->name;
      got.push_back({"", static_cast<unsigned long>(rel[i]->address), rel[i]->howto->type, name});
    }
    // The two lists may come in different orders, so both are sorted by offset before they are
    // compared in pairs.
    auto by_offset = [](const ReadobjReloc &a, const ReadobjReloc &b) { return a.offset < b.offset; };
    std::sort(got.begin(), got.end(), by_offset);
    std::sort(expected.begin(), expected.end(), by_offset);
    for (std::size_t i = 0; i < got.size(); i++) {
      // Section names are blanked because the records built above carry none.
      expected[i].section.clear();
      EXPECT_EQ(got[i], expected[i]);
    }
    jorb_close(j);
  }
}

// Every type of the table read from a hand-made object, and the types
// without a row read as R_386_NONE after a message.
TEST_F(I386Elf, HandMadeRelocationsOfEveryType) {
  elf_test::ElfFile f = i386_object(Bytes(64, 0));
  // Symbol 1 is a nameless section symbol and symbol 2 is "ext", after the null symbol at index 0.
  // The relocations below all use symbol 2.
  unsigned symtab = f.add_symtab({{"", 0, 0, 0, 3, 0, 1}, {"ext", 0, 0, 1, 0, 0, 0}}, 2);
  std::vector<unsigned> types;
  // The type is one byte of the 32-bit info word, so 0 to 255 covers every possible value. Each
  // type with a row is collected in ascending order.
  for (unsigned t = 0; t < 256; t++)
    if (elf_i386_howto_row(t) >= 0) types.push_back(t);
  ASSERT_EQ(types.size(), ELF_I386_HOWTO_ROWS);
  std::vector<Rel> rels;
  for (unsigned i = 0; i < types.size(); i++) rels.push_back({i, 2, types[i]});
  // These types have no row. 249 and 252 lie directly outside the vtable pair 250 and 251, so a
  // range test that is off by one would show.
  for (unsigned bad : {11u, 12u, 13u, 24u, 31u, 43u, 249u, 252u}) rels.push_back({0, 2, bad});
  f.add_relocs(".rel.text", false, symtab, 1, rels);
  // Set up before the file is opened, so that messages from any stage of reading are caught.
  CollectMessages collect;
  jorb *j = open_object(f, "hand.o");
  ASSERT_NE(j, nullptr);
  std::vector<asymbol *> syms = symbols_of(j);
  syms.push_back(nullptr);
  std::vector<arelent *> got = relocs_of(j, jorb_get_section_by_name(j, ".text"), syms.data());
  ASSERT_EQ(got.size(), rels.size());
  for (unsigned i = 0; i < types.size(); i++) {
    EXPECT_EQ(got[i]->howto->type, types[i]);
    // types is ascending, so this also requires that the rows are sorted by type without gaps: row
    // i belongs to the i-th smallest type.
    EXPECT_EQ(got[i]->howto, &elf_howto_table[i]);
    EXPECT_EQ(got[i]->address, i);
    EXPECT_STREQ((*got[i]->sym_ptr_ptr)->name, "ext");
  }
  // Entries with an unknown type are not dropped. They keep their place with row 0, the R_386_NONE
  // row, and each gives one message in file order.
  for (std::size_t i = types.size(); i < got.size(); i++) EXPECT_EQ(got[i]->howto, &elf_howto_table[0]);
  EXPECT_EQ(messages(),
            "hand.o: invalid relocation type 11\nhand.o: invalid relocation type 12\n"
            "hand.o: invalid relocation type 13\nhand.o: invalid relocation type 24\n"
            "hand.o: invalid relocation type 31\nhand.o: invalid relocation type 43\n"
            "hand.o: invalid relocation type 249\nhand.o: invalid relocation type 252\n");
  EXPECT_STREQ(elf_howto_table[elf_i386_howto_row(36)].name, "R_386_TLS_DTPOFF32");
  jorb_close(j);
}

// An i386 file has no RELA sections, but a damaged one may: their entries
// are read by type as the REL ones are, keeping their addends, and a bad
// type is reported, instead of the program ending.
TEST_F(I386Elf, RelaSectionsOfDamagedFilesAreReadByType) {
  elf_test::ElfFile f = i386_object(Bytes(64, 0));
  unsigned symtab = f.add_symtab({{"", 0, 0, 0, 3, 0, 1}, {"ext", 0, 0, 1, 0, 0, 0}}, 2);
  // The numbers are offset, symbol, type and addend. Type 2 is R_386_PC32, and type 11 has no row.
  f.add_relocs(".rela.text", true, symtab, 1, {{4, 2, 2, 12}, {8, 2, 11, -3}});
  CollectMessages collect;
  jorb *j = open_object(f, "rela.o");
  ASSERT_NE(j, nullptr);
  std::vector<asymbol *> syms = symbols_of(j);
  syms.push_back(nullptr);
  std::vector<arelent *> got = relocs_of(j, jorb_get_section_by_name(j, ".text"), syms.data());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]->howto, &elf_howto_table[elf_i386_howto_row(2)]);
  EXPECT_EQ(got[0]->address, 4u);
  EXPECT_EQ(got[0]->addend, 12u);
  EXPECT_STREQ((*got[0]->sym_ptr_ptr)->name, "ext");
  // The bad entry falls back to row 0 but keeps its addend. -3 is stored in an unsigned type,
  // hence the cast in the expected value.
  EXPECT_EQ(got[1]->howto, &elf_howto_table[0]);
  EXPECT_EQ(got[1]->addend, static_cast<jorb_vma>(-3));
  EXPECT_EQ(messages(), "rela.o: invalid relocation type 11\n");
  jorb_close(j);
}

// Checks sample rows field by field. The size is a code and not a byte count: 0 is one byte, 1 is
// two and 2 is four. R_386_NONE also has code 0, but no bits and an empty mask, so it changes
// nothing.
TEST_F(I386Elf, RowsOfTheTable) {
  struct Case {
    unsigned type;
    const char *name;
    int size;
    unsigned bits;
    bool pcrel;
    complain_overflow ovf;
    jorb_vma mask;
  };
  const Case cases[] = {
      {0, "R_386_NONE", 0, 0, false, complain_overflow_bitfield, 0},
      {2, "R_386_PC32", 2, 32, true, complain_overflow_bitfield, 0xffffffff},
      {10, "R_386_GOTPC", 2, 32, true, complain_overflow_bitfield, 0xffffffff},
      {14, "R_386_TLS_TPOFF", 2, 32, false, complain_overflow_bitfield, 0xffffffff},
      {20, "R_386_16", 1, 16, false, complain_overflow_bitfield, 0xffff},
      {21, "R_386_PC16", 1, 16, true, complain_overflow_bitfield, 0xffff},
      {22, "R_386_8", 0, 8, false, complain_overflow_bitfield, 0xff},
      {23, "R_386_PC8", 0, 8, true, complain_overflow_signed, 0xff},
      {32, "R_386_TLS_LDO_32", 2, 32, false, complain_overflow_bitfield, 0xffffffff},
      {37, "R_386_TLS_TPOFF32", 2, 32, false, complain_overflow_bitfield, 0xffffffff},
      {250, "R_386_GNU_VTINHERIT", 2, 0, false, complain_overflow_dont, 0},
      {251, "R_386_GNU_VTENTRY", 2, 0, false, complain_overflow_dont, 0},
  };
  for (const Case &c : cases) {
    // The row number is used as an index without a check, so a type listed above must have a row.
    const reloc_howto_type &h = elf_howto_table[elf_i386_howto_row(c.type)];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(h.type, c.type);
    EXPECT_STREQ(h.name, c.name);
    EXPECT_EQ(h.size, c.size);
    EXPECT_EQ(h.bitsize, c.bits);
    EXPECT_EQ(h.pc_relative, c.pcrel);
    // The two PC-relative flags go together in these rows: the field's own offset is subtracted as
    // well as the section's address.
    EXPECT_EQ(h.pcrel_offset, c.pcrel);
    EXPECT_EQ(h.complain_on_overflow, c.ovf);
    EXPECT_EQ(h.src_mask, c.mask);
    EXPECT_EQ(h.dst_mask, c.mask);
    // Types below 250 read their addend from the field and write back to it. The two vtable types
    // only carry information and have zero masks.
    EXPECT_EQ(h.partial_inplace, c.type < 250);
  }
  // These two are looked up by row number, not by type, so a row inserted before them would break
  // the checks.
  EXPECT_EQ(elf_howto_table[27].special_function, nullptr);
  EXPECT_EQ(elf_howto_table[28].special_function, _jorb_elf_rel_vtable_reloc_fn);
}

// Each description applied by the generic relocation code to a field of a
// 16-byte section at 0x1000; the addend is read from the field.
TEST_F(I386Elf, DescriptionsPatchLittleEndianFieldsInPlace) {
  elf_test::ElfFile f = i386_object();
  jorb *j = open_object(f);
  ASSERT_NE(j, nullptr);
  asection *text = jorb_get_section_by_name(j, ".text");
  ASSERT_NE(text, nullptr);
  // The test plays the linker's part here: the section gets an address, becomes its own output
  // section and has its final size set, before any relocation is applied.
  text->vma = 0x1000;
  text->output_section = text;
  text->_cooked_size = text->_raw_size;

  struct Case {
    unsigned type;
    jorb_vma address, value;
    Bytes before, after;
    jorb_reloc_status_type status;
  };
  // The result is value plus field, less the field's address for PC-relative types. The PC32 case
  // gives 0x2000 - 4 - 0x1004 = 0xff8, and PLT32 gives 0xff0 - 4 - 0x1000 = -0x14. PC8 is signed:
  // 0xf90 - 0x1000 = -0x70 fits, while 0xf7f gives -0x81 and overflows. R_386_8 takes 0xff, since
  // a bitfield may also hold unsigned values. An overflow still stores the low bits, as 0x1ffff
  // leaves ff ff.
  const Case cases[] = {
      {R_386_32, 0, 0x12345678, {4, 0, 0, 0}, {0x7c, 0x56, 0x34, 0x12}, jorb_reloc_ok},
      {R_386_GOTOFF, 4, 0x10, {0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff}, {0, 0, 0, 0, 0x0f, 0, 0, 0}, jorb_reloc_ok},
      // PC-relative fields count from their own address; clang stores -4.
      {R_386_PC32, 4, 0x2000, {0, 0, 0, 0, 0xfc, 0xff, 0xff, 0xff}, {0, 0, 0, 0, 0xf8, 0x0f, 0, 0},
       jorb_reloc_ok},
      {R_386_PLT32, 0, 0x0ff0, {0xfc, 0xff, 0xff, 0xff}, {0xec, 0xff, 0xff, 0xff}, jorb_reloc_ok},
      {R_386_16, 2, 0x1234, {0, 0, 1, 0}, {0, 0, 0x35, 0x12}, jorb_reloc_ok},
      {R_386_16, 0, 0x1ffff, {0, 0}, {0xff, 0xff}, jorb_reloc_overflow},
      {R_386_PC16, 0, 0x1100, {0, 0}, {0, 1}, jorb_reloc_ok},
      {R_386_8, 1, 0xff, {0x11, 0x00}, {0x11, 0xff}, jorb_reloc_ok},
      {R_386_8, 0, 0x100, {0}, {0}, jorb_reloc_overflow},
      {R_386_PC8, 0, 0x0f90, {0}, {0x90}, jorb_reloc_ok},
      {R_386_PC8, 0, 0x0f7f, {0}, {0x7f}, jorb_reloc_overflow},
      {R_386_NONE, 0, 0, {0x5a}, {0x5a}, jorb_reloc_ok},
      // A field that runs past the section's end is refused untouched.
      {R_386_32, 14, 1, Bytes(16, 0), Bytes(16, 0), jorb_reloc_outofrange},
  };
  for (const Case &c : cases) {
    const reloc_howto_type *h = &elf_howto_table[elf_i386_howto_row(c.type)];
    SCOPED_TRACE(std::string(h->name) + " at " + std::to_string(c.address));
    // The symbol is in the absolute section, so its value is used as it stands with no section
    // address added.
    asymbol sym{j, "x", c.value, SYM_GLOBAL, &jorb_abs_section, {nullptr}};
    asymbol *symp = &sym;
    // The addend in the record is 0, so what ends up in the field can only come from the symbol
    // and the bytes already there.
    arelent r{&symp, c.address, 0, h};
    Bytes data = c.before;
    // Both buffers are padded with zeros to the section's 16 bytes, so a write next to the field
    // is noticed too.
    data.resize(16, 0);
    Bytes want = c.after;
    want.resize(16, 0);
    char *msg = nullptr;
    EXPECT_EQ(jorb_perform_relocation(j, &r, data.data(), text, nullptr, &msg), c.status);
    EXPECT_EQ(data, want);
  }
  jorb_close(j);
}

// Several generic codes may share a type, as JORB_RELOC_32 and JORB_RELOC_CTOR do. A code without
// an i386 counterpart must give a null pointer and not some nearby row.
TEST_F(I386Elf, GenericCodesMapToTheirTypes) {
  struct Case {
    jorb_reloc_code_real_type code;
    int type;  // -1: none
  };
  const Case cases[] = {
      {JORB_RELOC_NONE, R_386_NONE},
      {JORB_RELOC_32, R_386_32},
      {JORB_RELOC_CTOR, R_386_32},
      {JORB_RELOC_32_PCREL, R_386_PC32},
      {JORB_RELOC_386_GOT32, R_386_GOT32},
      {JORB_RELOC_386_JUMP_SLOT, R_386_JUMP_SLOT},
      {JORB_RELOC_386_GOTPC, R_386_GOTPC},
      {JORB_RELOC_386_TLS_TPOFF, R_386_TLS_TPOFF},
      {JORB_RELOC_386_TLS_LDM, R_386_TLS_LDM},
      {JORB_RELOC_386_TLS_LDO_32, R_386_TLS_LDO_32},
      {JORB_RELOC_386_TLS_TPOFF32, R_386_TLS_TPOFF32},
      {JORB_RELOC_16, R_386_16},
      {JORB_RELOC_16_PCREL, R_386_PC16},
      {JORB_RELOC_8, R_386_8},
      {JORB_RELOC_8_PCREL, R_386_PC8},
      {JORB_RELOC_VTABLE_INHERIT, R_386_GNU_VTINHERIT},
      {JORB_RELOC_VTABLE_ENTRY, R_386_GNU_VTENTRY},
      {JORB_RELOC_64, -1},
      {JORB_RELOC_HI16_S, -1},
      {JORB_RELOC_32_GOT_PCREL, -1},
  };
  jorb *j = memory_output(&jorb_elf32_i386_vec, "out.o");
  ASSERT_NE(j, nullptr);
  for (const Case &c : cases) {
    const reloc_howto_type *h = jorb_reloc_type_lookup(j, c.code);
    if (c.type < 0) {
      EXPECT_EQ(h, nullptr) << jorb_get_reloc_code_name(c.code);
    } else {
      ASSERT_NE(h, nullptr) << jorb_get_reloc_code_name(c.code);
      EXPECT_EQ(h->type, static_cast<unsigned>(c.type));
    }
  }
  jorb_close_all_done(j);
}

TEST_F(I386Elf, LocalLabelNames) {
  jorb *j = memory_output(&jorb_elf32_i386_vec, "out.o");
  ASSERT_NE(j, nullptr);
  // Names starting with ".X" count as local here as well as those starting with ".L". The dot is
  // required, and another letter after it, as in ".Y1", does not qualify.
  for (const char *local : {".X1", ".Xabc", ".L1", ".L.str"}) EXPECT_TRUE(j->xvec->_jorb_is_local_label_name(j, local)) << local;
  for (const char *global : {"X1", ".Y1", "main", "_L1"}) EXPECT_FALSE(j->xvec->_jorb_is_local_label_name(j, global)) << global;
  jorb_close_all_done(j);
}

TEST_F(I386Elf, RelocationClasses) {
  auto cls = [](unsigned type) {
    // The info word holds symbol 5 above the type byte. With symbol 0 a routine that forgot to
    // mask the symbol off would still pass.
    Elf_Internal_Rela r{0, (5u << 8) | type, 0};
    return elf_i386_reloc_type_class(&r);
  };
  EXPECT_EQ(cls(R_386_RELATIVE), reloc_class_relative);
  EXPECT_EQ(cls(R_386_JUMP_SLOT), reloc_class_plt);
  EXPECT_EQ(cls(R_386_COPY), reloc_class_copy);
  EXPECT_EQ(cls(R_386_GLOB_DAT), reloc_class_normal);
  EXPECT_EQ(cls(R_386_32), reloc_class_normal);
}

// Written objects: a section named ".reloc" keeps its contents type, and
// the FreeBSD vector marks the header's OS ABI.
TEST_F(I386Elf, WrittenObjectsAndTheFreebsdVector) {
  ScratchDir dir;
  for (const jorb_target *vec : {&jorb_elf32_i386_vec, &jorb_elf32_i386_freebsd_vec}) {
    std::string path = dir.file(std::string(vec->name) + ".o");
    // The FreeBSD vector is in no list: open with the plain one, then switch.
    jorb *out = jorb_openw(path.c_str(), "elf32-i386");
    ASSERT_NE(out, nullptr);
    // The switch comes before jorb_set_format, so the object is set up and written with the chosen
    // vector in place.
    out->xvec = vec;
    ASSERT_TRUE(jorb_set_format(out, jorb_object));
    ASSERT_TRUE(jorb_set_arch_mach(out, jorb_arch_i386, jorb_mach_i386_i386));
    asection *s = jorb_make_section(out, ".reloc");
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(jorb_set_section_flags(out, s, SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD));
    // The size has to be fixed before contents are stored, as the contents are checked against it.
    ASSERT_TRUE(jorb_set_section_size(out, s, 4));
    ASSERT_TRUE(jorb_set_section_contents(out, s, "abcd", 0, 4));
    // Closing is what completes the file, so it is read back only after this.
    ASSERT_TRUE(jorb_close(out));

    std::string bytes = read_file(path);
    // 52 is the size of a 32-bit ELF header. The check also keeps the index below inside the
    // string.
    ASSERT_GT(bytes.size(), 52u);
    // 9 is the ELF standard's OS ABI number for FreeBSD, and the plain vector leaves the byte at
    // 0.
    EXPECT_EQ(static_cast<unsigned char>(bytes[EI_OSABI]), vec == &jorb_elf32_i386_vec ? 0 : 9);
    jorb *in = jorb_openr(path.c_str(), nullptr);
    ASSERT_NE(in, nullptr);
    ASSERT_TRUE(jorb_check_format(in, jorb_object));
    asection *r = jorb_get_section_by_name(in, ".reloc");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(elf_section_data(r)->this_hdr.sh_type, SHT_PROGBITS);
    EXPECT_EQ(contents_of(in, r), "abcd");
    jorb_close(in);
  }
}

// ---------------------------------------------------------------------------
// Core files.

Bytes note(std::uint32_t type, const Bytes &desc) {
  elf_test::Out o{false, {}};
  o.u32(5);
  o.u32(desc.size());
  o.u32(type);
  for (char c : std::string("CORE")) o.u8(static_cast<unsigned char>(c));
  o.u8(0);
  while (o.b.size() % 4) o.u8(0);
  o.b.insert(o.b.end(), desc.begin(), desc.end());
  while (o.b.size() % 4) o.u8(0);
  return o.b;
}

// Lays out a minimal core file: the ELF header, one PT_NOTE program header, then the notes. The
// segment's file offset is worked out before anything is built, so the notes must be appended
// exactly there.
Bytes core_with(const Bytes &notes) {
  elf_test::ElfFile f;
  f.type = ET_CORE;
  f.machine = EM_386;
  f.shstrtab = false;
  const std::uint64_t at = f.ehsize() + f.phentsize();
  f.phdrs.push_back({PT_NOTE, 0, at, 0, 0, notes.size(), 0, 4});
  Bytes b = f.bytes();
  // Cuts off whatever follows the program header. The section header offset and count are then
  // cleared, as they would otherwise describe headers that are gone.
  b.resize(at);
  elf_test::put_at(b, 32, 0, 4, false);  // no section headers
  elf_test::put_at(b, f.e_shnum_at(), 0, 2, false);
  b.insert(b.end(), notes.begin(), notes.end());
  return b;
}

TEST_F(I386Elf, CoreNotes) {
  // The process status descriptor of 144 bytes has the signal at 12, the pid at 24 and the
  // registers at 72, 68 bytes long. The registers are filled with 1 to 68, so a start or length
  // that is off by even one byte shows up in the checks of the first and last byte.
  Bytes prstatus(144, 0);
  elf_test::put_at(prstatus, 12, 11, 2, false);    // signal
  elf_test::put_at(prstatus, 24, 4242, 4, false);  // pid
  for (int i = 0; i < 68; i++) prstatus[72 + i] = static_cast<unsigned char>(i + 1);
  // The process information has 124 bytes, with the program name at 28 and the command line at 44.
  Bytes psinfo(124, 0);
  std::memcpy(&psinfo[28], "kernel-prog", 11);
  // The space at the end is intended: the command is expected back without it.
  std::string cmd = "kernel-prog -v ";
  std::memcpy(&psinfo[44], cmd.data(), cmd.size());

  ScratchDir dir;
  std::string path = dir.file("core");
  write_file(path, elf_test::as_string(core_with([&] {
               Bytes n = note(1, prstatus);
               Bytes p = note(3, psinfo);
               n.insert(n.end(), p.begin(), p.end());
               return n;
             }())));
  jorb *j = jorb_openr(path.c_str(), nullptr);
  ASSERT_NE(j, nullptr);
  ASSERT_TRUE(jorb_check_format(j, jorb_core));
  EXPECT_EQ(j->xvec, &jorb_elf32_i386_vec);
  EXPECT_EQ(j->xvec->_core_file_failing_signal(j), 11);
  EXPECT_EQ(elf_tdata(j)->core_pid, 4242);
  EXPECT_STREQ(elf_tdata(j)->core_program, "kernel-prog");
  EXPECT_STREQ(j->xvec->_core_file_failing_command(j), "kernel-prog -v");
  asection *reg = jorb_get_section_by_name(j, ".reg");
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(reg->_raw_size, 68u);
  std::string regs = contents_of(j, reg);
  ASSERT_EQ(regs.size(), 68u);
  EXPECT_EQ(regs[0], 1);
  EXPECT_EQ(static_cast<unsigned char>(regs[67]), 68);
  jorb_close(j);

  // Descriptors of other sizes are not understood: no registers, no name.
  path = dir.file("core2");
  // The sizes are 140 instead of 144 and 128 instead of 124. The file must still be accepted as a
  // core file, only without what these notes would give. The 0x41 filling means that a name read
  // by mistake would not be empty.
  write_file(path, elf_test::as_string(core_with([&] {
               Bytes n = note(1, Bytes(140, 0));
               Bytes p = note(3, Bytes(128, 0x41));
               n.insert(n.end(), p.begin(), p.end());
               return n;
             }())));
  j = jorb_openr(path.c_str(), nullptr);
  ASSERT_NE(j, nullptr);
  ASSERT_TRUE(jorb_check_format(j, jorb_core));
  EXPECT_EQ(jorb_get_section_by_name(j, ".reg"), nullptr);
  EXPECT_EQ(elf_tdata(j)->core_program, nullptr);
  jorb_close(j);
}

// Damaged i386 objects are refused or read without a crash.
TEST_F(I386Elf, DamagedObjectsNeverCrash) {
  ScratchDir dir;
  std::string path;
  ASSERT_TRUE(compile_i386(dir, c_source, "-O1 -fPIC", "fz", &path)) << "clang could not make an i386 object";
  const std::string good = read_file(path);
  CollectMessages quiet;
  // A fixed seed gives the same damage on each run, so a failing round can be repeated.
  std::uint32_t seed = 12345;
  // A linear congruential generator that relies on unsigned wrap-around at 32 bits. It stores the
  // new state and returns it.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 300; round++) {
    std::string bytes = good;
    int flips = 1 + static_cast<int>(next() % 8);
    // The new byte comes from bits 16 to 23, because the low bits of such a generator repeat after
    // short periods. It may equal the old byte, so a flip need not change anything.
    for (int k = 0; k < flips; k++) bytes[next() % bytes.size()] = static_cast<char>(next() >> 16);
    // Every tenth round also cuts the file to a random shorter length, which may be 0.
    if (round % 10 == 0) bytes.resize(next() % bytes.size());
    jorb *j = memory_input(bytes, "fuzz.o");
    ASSERT_NE(j, nullptr);
    // Both answers are allowed. A file that is accepted has its symbols and the relocations of its
    // sections read, and the results are thrown away, since only getting through matters. The file
    // is closed either way.
    if (jorb_check_format(j, jorb_object)) {
      std::vector<asymbol *> syms = symbols_of(j);
      syms.push_back(nullptr);
      for (asection *s = j->sections; s != nullptr; s = s->next) relocs_of(j, s, syms.data());
    }
    jorb_close(j);
  }
}

}  // namespace
