// Dynamic objects: symbol-version tables, the private-data listing of
// program headers, the dynamic section and versions, detailed symbol
// printing, and addresses printed in the width of their class.
#include "jorb/elf/tests/elf-builder.h"
#include "jorb/elf/tests/support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace elf_test;

namespace {

// Builds a small ARM shared object with symbol-version tables, opens it through the generic
// vectors and compares what the ELF reader stores and prints with exact text. The same builder
// serves sound and damaged objects, since a spec with working defaults lets a test change one
// field at a time. Printing goes to a temporary stream that is read back into a string. Reading
// the dynamic symbols also reads the version tables, so tests that look at those tables either
// fetch the symbols first or call the slurp routine directly.
std::string capture(jorb *a, void (*print)(jorb *, std::FILE *, void *), void *arg = nullptr) {
  std::FILE *f = std::tmpfile();
  print(a, f, arg);
  std::fflush(f);
  // A stream has to be repositioned between writing and reading, and the reading must begin at the
  // first byte.
  std::rewind(f);
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// Pads to eight digits as the listings do: 0x1f becomes 0x0000001f. The hashes passed in fit 32
// bits, so ten characters and the NUL fit the buffer.
std::string hex8(unsigned long v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08lx", v);
  return b;
}

// The defaults describe a well-formed object.
struct DynSpec {
  std::uint16_t v1_index = 2;     // index of the definition named V1
  // Goes only into the section header's count; three definitions are written whatever it says.
  unsigned verdef_count = 3;
  // Zero also leaves the section empty. Any other value still writes a single requirement.
  unsigned verneed_count = 1;
  // The top bit, 0x8000, marks the version hidden and the rest is the index, so 0x8002 is a hidden
  // reference to V1.
  std::uint16_t old_version = 0x8002;
  std::uint32_t bad_vd_next = 0;  // a vd_next to put on the first definition
};

// A shared object with three version definitions (the base, V1, V2 whose
// parent is V1), one requirement from libc.so.6 and three dynamic symbols.
Bytes dynamic_object(const DynSpec &spec) {
  ElfFile f;
  f.type = ET_DYN;
  f.machine = EM_ARM;
  // The order is fixed by use: off[i] is the string-table offset of names[i], and the code below
  // picks names by number, such as off[5] for "api".
  std::vector<std::string> names = {"libx.so", "V1", "V2", "libc.so.6", "GLIBC_2.0", "api", "old", "puts"};
  std::vector<std::uint32_t> off;
  Sec dynstr{".dynstr", SHT_STRTAB, SHF_ALLOC};
  dynstr.data = f.strtab(names, &off);
  unsigned str = f.add(dynstr);

  Out sym{false, {}};
  // Entry 0 of a symbol table is the null symbol, 16 zero bytes in a 32-bit file.
  sym.b.resize(16, 0);
  auto add_sym = [&](std::uint32_t name, unsigned type) {
    sym.u32(name);
    sym.u32(0x100);
    sym.u32(8);
    sym.u8((STB_GLOBAL << 4) | type);
    sym.u8(0);
    // The 7 holds because .text is the seventh section added below. Adding a section before it
    // means changing this number.
    sym.u16(type == STT_FUNC ? 7 : 0);  // .text
  };
  add_sym(off[5], STT_FUNC);
  add_sym(off[6], STT_FUNC);
  add_sym(off[7], STT_NOTYPE);
  Sec dynsym{".dynsym", SHT_DYNSYM, SHF_ALLOC};
  dynsym.data = sym.b;
  dynsym.link = str;
  // For a symbol table this is the index of the first symbol that is not local, here the one after
  // the null entry.
  dynsym.info = 1;
  dynsym.entsize = 16;
  dynsym.align = 4;
  unsigned dsym = f.add(dynsym);

  Out vs{false, {}};
  // One index per dynamic symbol, the null one included: api has 3 (V2), old has the value from
  // the spec, puts has 4, the number given to GLIBC_2.0 below.
  for (unsigned v : {0u, 3u, unsigned(spec.old_version), 4u}) vs.u16(v);
  Sec versym{".gnu.version", SHT_GNU_versym, SHF_ALLOC};
  versym.data = vs.b;
  versym.link = dsym;
  versym.entsize = 2;
  versym.align = 2;
  f.add(versym);

  Out vd{false, {}};
  struct Def {
    std::uint16_t flags, ndx;
    // The first name is the definition's own and any others are its parents, so V2 lists V2 and
    // then V1.
    std::vector<std::uint32_t> aux;
    const char *hash_of;
  };
  std::vector<Def> defs = {{VER_FLG_BASE, 1, {off[0]}, "libx.so"},
                           {0, spec.v1_index, {off[1]}, "V1"},
                           {0, 3, {off[2], off[1]}, "V2"}};
  for (std::size_t i = 0; i < defs.size(); i++) {
    const Def &d = defs[i];
    // A definition is a 20-byte head and 8 bytes per name: 28 for the base and V1, 36 for V2, 92
    // in all.
    std::uint32_t size = 20 + 8 * static_cast<std::uint32_t>(d.aux.size());
    vd.u16(1);
    vd.u16(d.flags);
    vd.u16(d.ndx);
    vd.u16(d.aux.size());
    vd.u32(jorb_elf_hash(d.hash_of));
    vd.u32(20);
    // The last definition ends the chain with 0. The others step over their own size, unless the
    // spec puts a bad step on the first.
    vd.u32(i + 1 < defs.size() ? (i == 0 && spec.bad_vd_next ? spec.bad_vd_next : size) : 0);
    for (std::size_t k = 0; k < d.aux.size(); k++) {
      vd.u32(d.aux[k]);
      vd.u32(k + 1 < d.aux.size() ? 8 : 0);
    }
  }
  Sec verdef{".gnu.version_d", SHT_GNU_verdef, SHF_ALLOC};
  verdef.data = vd.b;
  verdef.link = str;
  verdef.info = spec.verdef_count;
  verdef.align = 4;
  f.add(verdef);

  Out vn{false, {}};
  if (spec.verneed_count) {
    vn.u16(1);
    vn.u16(1);
    vn.u32(off[3]);
    vn.u32(16);
    vn.u32(0);
    vn.u32(jorb_elf_hash("GLIBC_2.0"));
    vn.u16(0);
    // This index is what .gnu.version uses for puts. It must differ from the definitions' indexes,
    // as both kinds share one numbering.
    vn.u16(4);
    vn.u32(off[4]);
    vn.u32(0);
  }
  Sec verneed{".gnu.version_r", SHT_GNU_verneed, SHF_ALLOC};
  verneed.data = vn.b;
  verneed.link = str;
  verneed.info = spec.verneed_count;
  verneed.align = 4;
  f.add(verneed);

  Out dy{false, {}};
  // Tag 31 is there to show how a tag without a printed name is listed, as 0x1f with its value in
  // hex. DT_NULL ends the table.
  for (std::pair<std::uint32_t, std::uint32_t> e :
       {std::pair<std::uint32_t, std::uint32_t>{DT_NEEDED, off[3]}, {DT_SONAME, off[0]}, {31, 7}, {DT_NULL, 0}}) {
    dy.u32(e.first);
    dy.u32(e.second);
  }
  Sec dynamic{".dynamic", SHT_DYNAMIC, SHF_ALLOC | SHF_WRITE};
  dynamic.data = dy.b;
  dynamic.link = str;
  dynamic.entsize = 8;
  dynamic.align = 4;
  f.add(dynamic);
  Sec text{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, 0x100};
  text.data = Bytes(16, 0);
  f.add(text);
  return f.bytes();
}

class Dynamic : public ::testing::Test {
 protected:
  void SetUp() override { use_generic_vectors(); }
  jorb *open(const Bytes &b) {
    path = dir.write("lib" + std::to_string(n++) + ".so", as_string(b));
    return open_as(path);
  }
  std::vector<asymbol *> dynamic_symbols(jorb *a) {
    long bound = jorb_get_dynamic_symtab_upper_bound(a);
    // A failure and an object without dynamic symbols both come back as an empty vector, so a
    // caller cannot tell them apart.
    if (bound <= 0) return {};
    // The bound is in bytes, hence the division; one extra slot is added, and the vector is cut to
    // the real count afterwards.
    std::vector<asymbol *> v(static_cast<std::size_t>(bound) / sizeof(asymbol *) + 1);
    long count = jorb_canonicalize_dynamic_symtab(a, v.data());
    if (count < 0) return {};
    v.resize(static_cast<std::size_t>(count));
    return v;
  }
  tesk_testing::ScratchDir dir;
  std::string path;
  int n = 0;
};

TEST_F(Dynamic, VersionTablesAndSymbolVersions) {
  jorb *a = open(dynamic_object({}));
  ASSERT_NE(a, nullptr) << jorb_errmsg(jorb_get_error());
  Closer close{a};
  std::vector<asymbol *> syms = dynamic_symbols(a);
  // The table has four entries, but the null symbol is not handed out.
  ASSERT_EQ(syms.size(), 3u);
  elf_obj_tdata *t = elf_tdata(a);
  ASSERT_EQ(t->cverdefs, 3u);
  // The array is indexed by version index less one, so verdef[2] is index 3, V2. Its second name
  // is the parent, V1.
  EXPECT_STREQ(t->verdef[0].vd_nodename, "libx.so");
  EXPECT_STREQ(t->verdef[2].vd_nodename, "V2");
  EXPECT_STREQ(t->verdef[2].vd_auxptr->vda_nextptr->vda_nodename, "V1");
  EXPECT_EQ(t->verdef[0].vd_nextdef, &t->verdef[1]);
  EXPECT_EQ(t->verdef[2].vd_nextdef, nullptr);
  ASSERT_EQ(t->cverrefs, 1u);
  EXPECT_STREQ(t->verref->vn_filename, "libc.so.6");
  EXPECT_STREQ(t->verref->vn_auxptr->vna_nodename, "GLIBC_2.0");

  struct Want {
    const char *name;
    unsigned version;
    const char *version_name;
  };
  // The stored version keeps the hidden bit, 0x8002, while the name lookup ignores it and finds
  // V1.
  const Want want[] = {{"api", 3, "V2"}, {"old", 0x8002, "V1"}, {"puts", 4, "GLIBC_2.0"}};
  for (std::size_t i = 0; i < 3; i++) {
    // The cast relies on the generic symbol standing at the start of the ELF one.
    auto *e = reinterpret_cast<elf_symbol_type *>(syms[i]);
    EXPECT_STREQ(syms[i]->name, want[i].name);
    EXPECT_EQ(e->version, want[i].version);
    EXPECT_STREQ(_jorb_elf_version_name(a, e->version), want[i].version_name);
  }
  EXPECT_STREQ(_jorb_elf_version_name(a, 0), "");
  // Index 1 yields the fixed word Base and not the definition's own name, libx.so. Index 0 and an
  // index beyond the tables yield an empty string.
  EXPECT_STREQ(_jorb_elf_version_name(a, 1), "Base");
  EXPECT_STREQ(_jorb_elf_version_name(a, 9), "");
}

TEST_F(Dynamic, PrivateDataListing) {
  jorb *a = open(dynamic_object({}));
  ASSERT_NE(a, nullptr);
  Closer close{a};
  // ASSERT_TRUE returns from the function it stands in, so a failure here leaves only the lambda
  // and the comparison below still runs.
  std::string out = capture(a, [](jorb *h, std::FILE *f, void *) { ASSERT_TRUE(jorb_print_private_jorb_data(h, f)); });
  std::string expected = "\nDynamic Section:\n"
                         "  NEEDED      libc.so.6\n"
                         "  SONAME      libx.so\n"
                         "  0x1f        0x7\n"
                         "\nVersion definitions:\n"
                         "1 0x01 " + hex8(jorb_elf_hash("libx.so")) + " libx.so\n"
                         "2 0x00 " + hex8(jorb_elf_hash("V1")) + " V1\n"
                         "3 0x00 " + hex8(jorb_elf_hash("V2")) + " V2\n"
                         "\tV1 \n"
                         "\nVersion References:\n"
                         "  required from libc.so.6:\n"
                         "    " + hex8(jorb_elf_hash("GLIBC_2.0")) + " 0x00 04 GLIBC_2.0\n";
  EXPECT_TEXT(expected, out);
}

TEST_F(Dynamic, DetailedSymbolLines) {
  jorb *a = open(dynamic_object({}));
  ASSERT_NE(a, nullptr);
  Closer close{a};
  std::vector<asymbol *> syms = dynamic_symbols(a);
  ASSERT_EQ(syms.size(), 3u);
  // The print callback is a plain function pointer, so its lambda cannot capture. A static
  // variable can be used without capturing, and it must be set before each call.
  static asymbol *sym;
  std::vector<std::string> lines;
  for (asymbol *s : syms) {
    sym = s;
    lines.push_back(capture(a, [](jorb *h, std::FILE *f, void *) {
      jorb_print_symbol(h, f, sym, jorb_print_symbol_all);
    }));
  }
  // Value, flags, section, size, version, name.
  EXPECT_TEXT("00000100 g    DF .text\t00000008  V2          api", lines[0]);
  // The parentheses mark a hidden version and come from the top bit of 0x8002.
  EXPECT_TEXT("00000100 g    DF .text\t00000008 (V1)         old", lines[1]);
  EXPECT_TEXT("00000100      D  *UND*\t00000008  GLIBC_2.0   puts", lines[2]);
  sym = syms[0];
  // This form prints the value relative to its section: 0x100 less the .text address 0x100 is 0.
  EXPECT_TEXT("elf 00000000 8012", capture(a, [](jorb *h, std::FILE *f, void *) {
                jorb_print_symbol(h, f, sym, jorb_print_symbol_more);
              }));
}

TEST_F(Dynamic, VersionIndexZeroIsRefused) {
  DynSpec spec;
  spec.v1_index = 0;  // with the hidden bit cleared, index 0
  jorb *a = open(dynamic_object(spec));
  ASSERT_NE(a, nullptr);
  Closer close{a};
  EXPECT_TRUE(dynamic_symbols(a).empty());  // reading them reads the versions first
  // Clearing the top bit leaves index 0 again, which has no place in an array that starts at index
  // 1.
  spec.v1_index = 0x8000;  // the hidden bit alone
  jorb *b = open(dynamic_object(spec));
  ASSERT_NE(b, nullptr);
  Closer close_b{b};
  EXPECT_FALSE(_jorb_elf_slurp_version_tables(b));
}

TEST_F(Dynamic, AbsentDefinitionPrintsNoName) {
  // Definitions 1, 5 and 3: index 2 has none, yet a symbol names it.
  DynSpec spec;
  spec.v1_index = 5;
  jorb *a = open(dynamic_object(spec));
  ASSERT_NE(a, nullptr);
  Closer close{a};
  std::vector<asymbol *> syms = dynamic_symbols(a);
  ASSERT_EQ(syms.size(), 3u);
  // The count is the highest index defined, not the number of definitions: three exist, numbered
  // 1, 5 and 3.
  EXPECT_EQ(elf_tdata(a)->cverdefs, 5u);
  EXPECT_STREQ(_jorb_elf_version_name(a, 2), "");
  static asymbol *sym;
  sym = syms[1];
  std::string line = capture(a, [](jorb *h, std::FILE *f, void *) {
    jorb_print_symbol(h, f, sym, jorb_print_symbol_all);
  });
  // The symbol still has version 0x8002, so the parentheses are printed around an empty name.
  EXPECT_NE(line.find(" ()           old"), std::string::npos) << line;
  // The listing leaves out the index without a definition.
  std::string out = capture(a, [](jorb *h, std::FILE *f, void *) { jorb_print_private_jorb_data(h, f); });
  EXPECT_NE(out.find("5 0x00 "), std::string::npos) << out;
  EXPECT_EQ(out.find("\n0 0x"), std::string::npos) << out;
}

TEST_F(Dynamic, VersionOffsetsOutsideTheSectionFail) {
  DynSpec spec;
  // The step leads far outside the 92-byte section.
  spec.bad_vd_next = 0x10000;
  jorb *a = open(dynamic_object(spec));
  ASSERT_NE(a, nullptr);
  Closer close{a};
  EXPECT_FALSE(_jorb_elf_slurp_version_tables(a));

  DynSpec none;
  // No requirements at all is valid: reading succeeds and leaves the list null with a count of
  // zero.
  none.verneed_count = 0;
  jorb *b = open(dynamic_object(none));
  ASSERT_NE(b, nullptr);
  Closer close_b{b};
  EXPECT_TRUE(_jorb_elf_slurp_version_tables(b));
  EXPECT_EQ(elf_tdata(b)->verref, nullptr);
  EXPECT_EQ(elf_tdata(b)->cverrefs, 0u);
}

TEST_F(Dynamic, ProgramHeaderListing) {
  ElfFile f;
  f.type = ET_EXEC;
  f.machine = EM_ARM;
  f.phdrs.push_back({PT_LOAD, PF_R | PF_X, 0x1000, 0x400000, 0x400000, 0x123, 0x456, 0x1000});
  // The flags are read and execute, 5, plus a bit without a letter, which is printed in hex after
  // them. The alignment 3 is no power of two and is shown rounded up, as 2**2.
  f.phdrs.push_back({PT_LOAD, 0x80000005, 0, 0x500000, 0x500000, 0, 0x10, 3});
  // An unknown segment type is printed as its number, and an alignment of 0 as 2**0.
  f.phdrs.push_back({0x60000000, PF_R, 0, 0, 0, 0, 0, 0});
  jorb *a = open(f.bytes());
  ASSERT_NE(a, nullptr);
  Closer close{a};
  std::string out = capture(a, [](jorb *h, std::FILE *o, void *) { jorb_print_private_jorb_data(h, o); });
  EXPECT_TEXT("\nProgram Header:\n"
              "    LOAD off    0x00001000 vaddr 0x00400000 paddr 0x00400000 align 2**12\n"
              "         filesz 0x00000123 memsz 0x00000456 flags r-x\n"
              "    LOAD off    0x00000000 vaddr 0x00500000 paddr 0x00500000 align 2**2\n"
              "         filesz 0x00000000 memsz 0x00000010 flags r-x 80000000\n"
              "0x60000000 off    0x00000000 vaddr 0x00000000 paddr 0x00000000 align 2**0\n"
              "         filesz 0x00000000 memsz 0x00000000 flags r--\n",
              out);
}

TEST_F(Dynamic, AddressesInTheWidthOfTheirClass) {
  ElfFile f32;
  f32.machine = EM_ARM;
  ElfFile f64;
  f64.cls = 64;
  f64.machine = EM_ARM;
  jorb *a = open(f32.bytes());
  jorb *b = open(f64.bytes());
  // Both handles are checked before either Closer takes one.
  ASSERT_TRUE(a && b);
  Closer ca{a}, cb{b};
  char buf[32];
  jorb_sprintf_vma(a, buf, 0x1234);
  EXPECT_STREQ(buf, "00001234");
  jorb_sprintf_vma(b, buf, 0x1234);
  EXPECT_STREQ(buf, "0000000000001234");
#if JORB_ARCH_SIZE == 64
  // Needs addresses of 64 bits, since the constant does not fit in a narrower one.
  jorb_sprintf_vma(b, buf, 0x123456789abcdef0);
  EXPECT_STREQ(buf, "123456789abcdef0");
  // A 32-bit file prints only the low eight digits, so the upper half, 12345678, is dropped.
  jorb_sprintf_vma(a, buf, 0x123456789abcdef0);
  EXPECT_STREQ(buf, "9abcdef0");
#endif
}

}  // namespace
