// The MIPS section, symbol and header hooks on hand-made files: register
// information and option records, MIPS section types by name both ways,
// small and allocated commons, MIPS16 symbol values in links, the machine
// of the header flags, core notes and the ".mdebug" tables.
#include "jorb/mips/tests/support.h"

#include <cstring>
#include <map>
#include <set>

namespace {

using namespace mips_test;

// Each test builds an ELF image in memory, writes it to the scratch directory and opens it, or
// calls a hook directly. SetUp selects the usual MIPS vectors before each test, so one that
// switched to the traditional vectors and stopped early cannot affect the next.
class Hooks : public ::testing::Test {
 protected:
  void SetUp() override { use_mips_vectors(); }
  ScratchDir dir_;
  int files_ = 0;

  // The counter gives each image a new name (f0.o, f1.o and so on), so a test can write a second
  // file while a handle on the first is still open.
  std::string write(const Bytes &b) { return write_file(dir_, "f" + std::to_string(files_++) + ".o", b); }

  // The top four bits of the flags choose the architecture: 5 here is machine 32 and 6 in mips64()
  // is machine 64, as the table in MachinesOfTheHeaderFlags shows.
  static ElfFile mips32(bool big = false, std::uint32_t flags = 0x50001000) {
    ElfFile f;
    f.cls = 32;
    f.big = big;
    f.machine = EM_MIPS;
    f.flags = flags;
    return f;
  }
  static ElfFile mips64(bool big = false) {
    ElfFile f;
    f.cls = 64;
    f.big = big;
    f.machine = EM_MIPS;
    f.flags = 0x60000000;
    return f;
  }
};

// An ELF32 register-information record: a mask of general registers, four coprocessor masks and
// the gp value, 4 + 16 + 4 = 24 bytes. The gp is the last word, at offset 20.
Bytes reginfo32(bool big, std::uint32_t gp) {
  Out o{big, {}};
  o.u32(0x800000f0);
  for (int i = 0; i < 4; i++) o.u32(0);
  o.u32(gp);
  return o.b;
}

// One ODK_REGINFO record of the class, with its header.
Bytes options_reginfo(bool big, bool elf64, std::uint64_t gp, unsigned size_field = 0) {
  // The 8-byte header is followed by 24 bytes of contents in ELF32 and 32 in ELF64, hence 32 and
  // 40. A nonzero size_field changes just the size byte, not the bytes written, so a test can make
  // a record lie about its length; 0 means the true size.
  Out o{big, {}};
  unsigned size = elf64 ? 40 : 32;
  o.u8(ODK_REGINFO);
  o.u8(size_field ? size_field : size);
  o.u16(0);
  o.u32(0);
  o.u32(0x1);
  // A padding word after the mask. It puts the 8-byte gp at offset 8 + 4 + 4 + 16 = 32 of the
  // record, a multiple of 8.
  if (elf64) o.u32(0);
  for (int i = 0; i < 4; i++) o.u32(0);
  if (elf64)
    o.u64(gp);
  else
    o.u32(gp);
  return o.b;
}

TEST_F(Hooks, ReginfoGivesTheGpOnlyWhenItIsWhole) {
  for (bool big : {false, true}) {
    ElfFile f = mips32(big);
    Sec ri{".reginfo", SHT_MIPS_REGINFO, SHF_ALLOC};
    ri.data = reginfo32(big, 0x80001234);
    f.add(ri);
    jorb *a = open_as(write(f.bytes()));
    ASSERT_NE(a, nullptr);
    Closer close{a};
    // The 32-bit gp is sign-extended into the wider address type. A value with its top bit set is
    // used because a zero-extended result would differ only there.
    EXPECT_EQ(elf_tdata(a)->gp, static_cast<jorb_vma>(0xffffffff80001234ull));
    asection *s = jorb_get_section_by_name(a, ".reginfo");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->flags & SEC_LINK_ONCE);
    // The duplicate rule is a field of several bits, so it is compared under its mask rather than
    // tested as one flag.
    EXPECT_EQ(s->flags & SEC_LINK_DUPLICATES, SEC_LINK_DUPLICATES_SAME_SIZE);

    // 28 bytes are not register information: kept as a plain section.
    ElfFile g = mips32(big);
    Sec odd{".reginfo", SHT_MIPS_REGINFO, SHF_ALLOC};
    odd.data = reginfo32(big, 0x1234);
    // Four zero bytes are added to a whole 24-byte record. Its gp word still holds 0x1234 at the
    // usual place, so a gp of 0 below shows that the size alone ruled it out.
    odd.data.resize(28, 0);
    g.add(odd);
    jorb *b = open_as(write(g.bytes()));
    ASSERT_NE(b, nullptr);
    Closer close_b{b};
    EXPECT_EQ(elf_tdata(b)->gp, 0u);
    asection *t = jorb_get_section_by_name(b, ".reginfo");
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->flags & SEC_LINK_ONCE);
  }
}

TEST_F(Hooks, OptionRecordsAreWalkedWithinTheirSection) {
  struct Case {
    const char *what;
    std::vector<Bytes> records;
    std::uint64_t gp;
  };
  for (bool big : {false, true}) {
    Bytes zero_record(8, 0);  // a record of size 0 ends the walk
    // Kind 2 with size 8, a bare header. The walk has to advance by those 8 bytes to find the
    // register-information record behind it.
    Bytes other = {2, 8, 0, 0, 0, 0, 0, 0};
    Case cases[] = {
        {"the last of two wins", {options_reginfo(big, true, 0x1000), options_reginfo(big, true, 0x2000)}, 0x2000},
        {"size 0 ends the walk", {options_reginfo(big, true, 0x1000), zero_record, options_reginfo(big, true, 0x3000)},
         0x1000},
        {"other kinds are stepped over", {other, options_reginfo(big, true, 0x4000)}, 0x4000},
        // A record claiming more than is left is not read.
        {"cut short", {options_reginfo(big, true, 0x5000, 40)}, 0},
        // A register-information record too small for its contents.
        {"too small", {options_reginfo(big, true, 0x6000, 16)}, 0},
    };
    for (Case &c : cases) {
      SCOPED_TRACE(c.what);
      ElfFile f = mips64(big);
      Sec opt{".MIPS.options", SHT_MIPS_OPTIONS, SHF_ALLOC};
      for (Bytes &r : c.records) opt.data.insert(opt.data.end(), r.begin(), r.end());
      // The size byte says 40 but only 20 bytes of the section remain, so reading the gp at offset
      // 32 would run past the end.
      if (std::string(c.what) == "cut short") opt.data.resize(20);
      // Size byte and section are both 16, so the record fits its section exactly and the check
      // against the section's end passes. It has 8 bytes after the header where ELF64 register
      // information takes 32, and must be refused for that reason.
      if (std::string(c.what) == "too small") opt.data.resize(16);
      opt.entsize = 1;
      f.add(opt);
      jorb *a = open_as(write(f.bytes()));
      ASSERT_NE(a, nullptr);
      Closer close{a};
      EXPECT_EQ(elf_tdata(a)->gp, c.gp);
    }
  }
  // In ELF32 the options section is ".options".
  ElfFile f = mips32();
  Sec opt{".options", SHT_MIPS_OPTIONS, SHF_ALLOC};
  // The ELF32 form of the record, 32 bytes with a 4-byte gp. The walk must use the layout of the
  // file's class as well as its section name.
  opt.data = options_reginfo(false, false, 0x7000);
  f.add(opt);
  jorb *a = open_as(write(f.bytes()));
  ASSERT_NE(a, nullptr);
  Closer close{a};
  EXPECT_EQ(elf_tdata(a)->gp, 0x7000u);
}

TEST_F(Hooks, MipsTypesAreTakenOnlyUnderTheirNames) {
  ElfFile f = mips32();
  f.add(Sec{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR});
  jorb *a = open_as(write(f.bytes()));
  ASSERT_NE(a, nullptr);
  Closer close{a};
  // Some names must match in full and others by prefix: ".mdebug.abi32" is refused, while
  // ".MIPS.content.x" is taken for what follows its prefix. ".gptab" fails because it lacks the
  // second part. The options name depends on the class, and this handle is ELF32, so ".options" is
  // taken and ".MIPS.options" is not.
  struct Case {
    unsigned type;
    const char *name;
    bool taken;
  } cases[] = {
      {SHT_MIPS_GPTAB, ".gptab.sdata", true},     {SHT_MIPS_GPTAB, ".gptab", false},
      {SHT_MIPS_LIBLIST, ".liblist", true},       {SHT_MIPS_MSYM, ".msym", true},
      {SHT_MIPS_CONFLICT, ".conflict", true},     {SHT_MIPS_UCODE, ".ucode", true},
      {SHT_MIPS_DEBUG, ".mdebug", true},          {SHT_MIPS_DEBUG, ".mdebug.abi32", false},
      {SHT_MIPS_IFACE, ".MIPS.interfaces", true}, {SHT_MIPS_CONTENT, ".MIPS.content.x", true},
      {SHT_MIPS_OPTIONS, ".options", true},       {SHT_MIPS_OPTIONS, ".MIPS.options", false},
      {SHT_MIPS_DWARF, ".debug_info", true},      {SHT_MIPS_DWARF, ".dwarf", false},
      {SHT_MIPS_SYMBOL_LIB, ".MIPS.symlib", true}, {SHT_MIPS_EVENTS, ".MIPS.events.text", true},
      {SHT_MIPS_EVENTS, ".MIPS.post_rel.x", true}, {SHT_MIPS_REGINFO, ".reginfo", false},  // size 0
      {0x70000099, ".whatever", false},
  };
  for (const Case &c : cases) {
    // Zeroed for each row, so a section pointer found afterwards was set by this call and not left
    // by the row before.
    Elf_Internal_Shdr h{};
    h.sh_type = c.type;
    EXPECT_EQ(_jorb_mips_elf_section_from_shdr(a, &h, c.name), c.taken) << c.name;
    // Either way the section is kept.
    EXPECT_NE(h.jorb_section, nullptr) << c.name;
  }
  // The table has already made a ".mdebug" on this handle; a second header of that name is
  // accepted too, and its section is marked as debugging data.
  Elf_Internal_Shdr d{};
  d.sh_type = SHT_MIPS_DEBUG;
  EXPECT_TRUE(_jorb_mips_elf_section_from_shdr(a, &d, ".mdebug"));
  EXPECT_TRUE(d.jorb_section->flags & SEC_DEBUGGING);
}

TEST_F(Hooks, MachinesOfTheHeaderFlags) {
  // The machine bits (0x00ff0000) win over the architecture bits: 0x00910000 and 0x70910000 both
  // give 5400. A machine value outside the table, as in 0x00990000, falls back to the architecture
  // bits, here 0 and so 3000.
  struct Case {
    std::uint32_t flags;
    unsigned long mach;
  } cases[] = {
      {0x00000000, 3000},     {0x10000000, 6000},  {0x20000000, 4000}, {0x30000000, 8000},
      {0x40000000, 5},        {0x50000000, 32},    {0x60000000, 64},   {0x70000000, 33},
      {0x80000000, 3000},     {0x00810000, 3900},  {0x20820000, 4010}, {0x00830000, 4100},
      {0x00850000, 4650},     {0x00870000, 4120},  {0x00880000, 4111}, {0x608a0000, 12310201},
      {0x00910000, 5400},     {0x70910000, 5400},  {0x30980000, 5500}, {0x00990000, 3000},
  };
  for (const Case &c : cases) EXPECT_EQ(mips_elf_mach_from_flags(c.flags), c.mach) << std::hex << c.flags;
  // An ELF64 file's unknown architecture bits take the machine it passes;
  // known bits and machine bits are unchanged.
  for (const Case &c : cases) {
    // The rows that expect 3000 are those where neither field named a machine, among them flags of
    // 0. With a default passed they give 64 instead, and the other rows must stay as they were.
    const bool unknown = c.mach == 3000;
    EXPECT_EQ(mips_elf_mach_from_flags(c.flags, jorb_mach_mipsisa64), unknown ? 64 : c.mach) << std::hex << c.flags;
  }
}

TEST_F(Hooks, Elf32VectorsRefuseN32Objects) {
  // The 0x20 bit marks the N32 ABI. The rest of the word is an ordinary architecture 2, so the bit
  // is what makes the open fail.
  ElfFile f = mips32(false, 0x20000020);
  std::string path = write(f.bytes());
  EXPECT_EQ(open_as(path), nullptr);
  // The ELF64 vectors do not look at the bit.
  ElfFile g = mips64();
  g.flags = 0x20000020;
  jorb *a = open_as(write(g.bytes()));
  ASSERT_NE(a, nullptr);
  Closer close{a};
  EXPECT_EQ(jorb_get_mach(a), 4000u);
}

// Architecture bits outside the table: an ELF64 file is never taken for a
// 32-bit processor, an ELF32 file falls back to the R3000.
TEST_F(Hooks, UnknownArchitectureBitsByFileClass) {
  // Unlike the test of the flag table, this goes through opening a file, so the default passed for
  // each class is covered as well. 0x80000000 gives isa64 or 3000 by class, while bits in the
  // table keep their machine: 0x50000000 is isa32 even in an ELF64 file.
  struct Case {
    int cls;
    std::uint32_t flags;
    const char *printable;
  } cases[] = {
      {64, 0x80000000, "mips:isa64"}, {64, 0xa0000000, "mips:isa64"}, {64, 0x00000000, "mips:isa64"},
      {64, 0x20000000, "mips:4000"},  {64, 0x00910000, "mips:5400"},  {64, 0x50000000, "mips:isa32"},
      {32, 0x80000000, "mips:3000"},  {32, 0x00000000, "mips:3000"},  {32, 0x70000000, "mips:isa32r2"},
  };
  for (const Case &c : cases) {
    ElfFile f = c.cls == 32 ? mips32(false, c.flags) : mips64();
    // mips64() takes no flags, so they are set here for both classes.
    f.flags = c.flags;
    jorb *a = open_as(write(f.bytes()));
    ASSERT_NE(a, nullptr) << std::hex << c.flags;
    Closer close{a};
    EXPECT_STREQ(jorb_printable_name(a), c.printable) << c.cls << " " << std::hex << c.flags;
  }
}

// Symbols of the small and allocated commons and the small undefined.
TEST_F(Hooks, SmallCommonsAndSpecialIndexes) {
  for (int cls : {32, 64}) {
    SCOPED_TRACE(cls);
    ElfFile f = cls == 32 ? mips32() : mips64();
    unsigned text = f.add(Sec{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR});
    (void)text;
    // A common symbol's ELF value is its alignment and its size is separate. Once read, the
    // symbol's value is the size, so "sc" with value 4 and size 12 is expected to have 12. "c8"
    // and "c9" lie on either side of the limit set below.
    f.add_symtab({{"sc", 4, 12, STB_GLOBAL, STT_OBJECT, 0, SHN_MIPS_SCOMMON},
                  {"ac", 8, 16, STB_GLOBAL, STT_OBJECT, 0, SHN_MIPS_ACOMMON},
                  {"su", 0, 0, STB_GLOBAL, STT_NOTYPE, 0, SHN_MIPS_SUNDEFINED},
                  {"c8", 8, 8, STB_GLOBAL, STT_OBJECT, 0, SHN_COMMON},
                  {"c9", 8, 9, STB_GLOBAL, STT_OBJECT, 0, SHN_COMMON}},
                 1);
    jorb *a = jorb_openr(write(f.bytes()).c_str(), nullptr);
    ASSERT_NE(a, nullptr);
    Closer close{a};
    ASSERT_TRUE(jorb_check_format(a, jorb_object));
    // The limit for small commons is set after the format is recognized and before the symbols are
    // read, as reading them is when commons are sorted. At a limit of 8, a common of exactly 8
    // bytes is small and one of 9 is not.
    jorb_set_gp_size(a, 8);
    std::vector<asymbol *> syms = symbols_of(a);
    std::map<std::string, asymbol *> by;
    for (asymbol *s : syms)
      if (s != nullptr) by[s->name] = s;
    EXPECT_EQ(by["sc"]->section, &mips_elf_scommon_section);
    EXPECT_EQ(by["sc"]->value, 12u);
    EXPECT_EQ(by["ac"]->section, &mips_elf_acommon_section);
    EXPECT_EQ(by["su"]->section, &jorb_und_section);
    // IRIX 6 objects never move commons to the small common.
    EXPECT_EQ(by["c8"]->section, cls == 32 ? &mips_elf_scommon_section : &jorb_com_section);
    EXPECT_EQ(by["c8"]->value, 8u);
    EXPECT_EQ(by["c9"]->section, &jorb_com_section);
    int index = 0;
    // The way back, from section to ELF index. The two special commons have reserved indexes of
    // their own; an ordinary section is refused.
    EXPECT_TRUE(_jorb_mips_elf_section_from_jorb_section(a, &mips_elf_scommon_section, &index));
    EXPECT_EQ(index, static_cast<int>(SHN_MIPS_SCOMMON));
    EXPECT_TRUE(_jorb_mips_elf_section_from_jorb_section(a, &mips_elf_acommon_section, &index));
    EXPECT_EQ(index, static_cast<int>(SHN_MIPS_ACOMMON));
    EXPECT_FALSE(_jorb_mips_elf_section_from_jorb_section(a, a->sections, &index));
  }
}

TEST_F(Hooks, SmallCommonsSurviveACopy) {
  // A missing tool fails the test instead of skipping it, so a machine without it cannot report a
  // pass.
  ASSERT_FALSE(find_tool("llvm-readobj").empty()) << "llvm-readobj is missing (scripts/deps.sh installs it)";
  ElfFile f = mips32();
  f.add(Sec{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR});
  f.add_symtab({{"sc", 4, 12, STB_GLOBAL, STT_OBJECT, 0, SHN_MIPS_SCOMMON}}, 1);
  std::string in = write(f.bytes());
  std::string out = dir_.file("copy.o");
  CopyResult r = copy_through_api(in, out);
  ASSERT_TRUE(r.ok) << r.error;
  ReadObj ro = readobj(out);
  ASSERT_TRUE(ro.ok) << ro.error;
  bool found = false;
  for (const RoSymbol &s : ro.symbols)
    if (s.name == "sc") {
      found = true;
      // The index must be the small common's own and not the plain SHN_COMMON, or the symbol would
      // lose its place in the gp area after a copy.
      EXPECT_EQ(s.section, SHN_MIPS_SCOMMON);
      EXPECT_EQ(s.size, 12u);
    }
  EXPECT_TRUE(found);
}

TEST_F(Hooks, LinkSymbolsOfMips16CodeAreOdd) {
  ElfFile f = mips32();
  f.add(Sec{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR});
  jorb *a = open_as(write(f.bytes()));
  ASSERT_NE(a, nullptr);
  Closer close{a};
  Elf_Internal_Sym sym{};
  // MIPS16 code is marked in st_other and its file value stays even. During a link bit 0 is set,
  // because a jump to an odd address selects MIPS16 mode: 0x400100 becomes 0x400101, and the
  // output hook clears the bit again.
  sym.st_value = 0x400100;
  sym.st_other = STO_MIPS16;
  sym.st_shndx = 1;
  const char *name = "m16";
  flagword flags = 0;
  asection *sec = a->sections;
  jorb_vma value = sym.st_value;
  ASSERT_TRUE(_jorb_mips_elf_add_symbol_hook(a, nullptr, &sym, &name, &flags, &sec, &value));
  EXPECT_EQ(value, 0x400101u);
  // The odd value is put into the symbol first; with the even one left there, the output hook
  // would have nothing to undo and the check would prove nothing.
  sym.st_value = value;
  ASSERT_TRUE(_jorb_mips_elf_link_output_symbol_hook(a, nullptr, name, &sym, sec));
  EXPECT_EQ(sym.st_value, 0x400100u);

  // Shared-object text and data get sections of the handle's own.
  Elf_Internal_Sym t{};
  t.st_shndx = SHN_MIPS_TEXT;
  asection *tsec = nullptr;
  jorb_vma tv = 0;
  ASSERT_TRUE(_jorb_mips_elf_add_symbol_hook(a, nullptr, &t, &name, &flags, &tsec, &tv));
  ASSERT_NE(tsec, nullptr);
  EXPECT_STREQ(tsec->name, ".text");
  EXPECT_EQ(tsec, elf_tdata(a)->elf_text_section);
  EXPECT_TRUE(elf_tdata(a)->elf_text_symbol->flags & SYM_SECTION_SYM);
  // A second symbol of the same kind must get the section made for the first, which the handle
  // keeps in its ELF data, and not a new one.
  asection *again = nullptr;
  ASSERT_TRUE(_jorb_mips_elf_add_symbol_hook(a, nullptr, &t, &name, &flags, &again, &tv));
  EXPECT_EQ(again, tsec);

  // A small common is written back with its own index.
  Elf_Internal_Sym c{};
  c.st_shndx = SHN_COMMON;
  // This is a section made by name, not the shared mips_elf_scommon_section object, so the hook
  // has to recognize it by its name.
  asection *scommon = jorb_make_section(a, ".scommon");
  ASSERT_TRUE(_jorb_mips_elf_link_output_symbol_hook(a, nullptr, "c", &c, scommon));
  EXPECT_EQ(c.st_shndx, SHN_MIPS_SCOMMON);
}

// What the writer makes of sections by their names.
TEST_F(Hooks, OutputSectionsGetTheirMipsTypes) {
  ASSERT_FALSE(find_tool("llvm-readobj").empty()) << "llvm-readobj is missing (scripts/deps.sh installs it)";
  struct Want {
    const char *name;
    std::uint32_t type;
    std::uint64_t flags;  // beyond those the section's own flags give
    std::uint64_t entsize;
  };
  for (const char *target : {"elf32-littlemips", "elf64-bigmips"}) {
    SCOPED_TRACE(target);
    bool elf64 = std::string(target).find("64") != std::string::npos;
    // The content and event sections describe .text, which must be there.
    std::vector<Want> wants = {
        {".text", SHT_PROGBITS, 0, 0},
        {".sdata", SHT_PROGBITS, SHF_MIPS_GPREL, 0},
        {".sbss", SHT_NOBITS, SHF_MIPS_GPREL, 0},
        {".lit8", SHT_PROGBITS, SHF_MIPS_GPREL, 0},
        {".srdata", SHT_PROGBITS, SHF_MIPS_GPREL, 0},
        {".reginfo", SHT_MIPS_REGINFO, 0, 1},  // IRIX-compatible objects
        {".mdebug", SHT_MIPS_DEBUG, 0, 1},
        {".gptab.sbss", SHT_MIPS_GPTAB, 0, 8},
        {elf64 ? ".MIPS.options" : ".options", SHT_MIPS_OPTIONS, SHF_MIPS_NOSTRIP, 1},
        {".msym", SHT_MIPS_MSYM, SHF_ALLOC, 8},
        {".liblist", SHT_MIPS_LIBLIST, 0, 0},
        {".conflict", SHT_MIPS_CONFLICT, 0, 0},
        {".ucode", SHT_MIPS_UCODE, 0, 0},
        {".MIPS.interfaces", SHT_MIPS_IFACE, SHF_MIPS_NOSTRIP, 0},
        {".MIPS.content.text", SHT_MIPS_CONTENT, SHF_MIPS_NOSTRIP, 0},
        {".debug_info", SHT_MIPS_DWARF, 0, 0},
        {".MIPS.symlib", SHT_MIPS_SYMBOL_LIB, 0, 0},
        {".MIPS.events.text", SHT_MIPS_EVENTS, SHF_MIPS_NOSTRIP, 0},
        {".MIPS.abiflags", SHT_MIPS_ABIFLAGS, 0, 0},
        {".compact_rel", SHT_PROGBITS, 0, 0},
    };
    std::string path = dir_.file(std::string(target) + ".o");
    jorb *o = jorb_openw(path.c_str(), target);
    ASSERT_NE(o, nullptr);
    ASSERT_TRUE(jorb_set_format(o, jorb_object));
    ASSERT_TRUE(jorb_set_arch_mach(o, jorb_arch_mips, 0));
    // All sections are made and sized in this loop and filled in a second one, so the whole layout
    // is known before the first contents are written.
    for (const Want &w : wants) {
      asection *s = jorb_make_section(o, w.name);
      ASSERT_NE(s, nullptr);
      std::string n = w.name;
      // The flags are kept poor on purpose of the check: nothing here asks for SHF_WRITE,
      // SHF_MIPS_GPREL or an allocated ".msym", so where those are expected the writer must have
      // added them by name. Only ".sbss" has no contents.
      flagword fl = n == ".sbss" ? SEC_ALLOC : SEC_HAS_CONTENTS | SEC_READONLY;
      if (n.rfind(".s", 0) == 0 || n.rfind(".lit", 0) == 0) fl |= SEC_ALLOC;
      ASSERT_TRUE(jorb_set_section_flags(o, s, fl));
      // ".reginfo" needs its full 24 bytes to hold a gp. That is also the largest size here, and
      // so the length of the zero buffer below.
      ASSERT_TRUE(jorb_set_section_size(o, s, std::string(w.name) == ".reginfo" ? 24 : 8));
    }
    // Set before the close, which completes the file. The contents given for ".reginfo" are all
    // zeros, so the 0x7ff0 read back at the end can only come from this field.
    elf_tdata(o)->gp = 0x7ff0;
    std::vector<jorb_byte> zeros(24, 0);
    for (const Want &w : wants) {
      asection *s = jorb_get_section_by_name(o, w.name);
      if (s->flags & SEC_HAS_CONTENTS) ASSERT_TRUE(jorb_set_section_contents(o, s, zeros.data(), 0, s->_raw_size));
    }
    ASSERT_TRUE(jorb_close(o)) << jorb_errmsg(jorb_get_error());

    ReadObj ro = readobj(path);
    ASSERT_TRUE(ro.ok) << ro.error;
    std::map<std::string, RoSection> by;
    for (const RoSection &s : ro.sections) by[s.name] = s;
    for (const Want &w : wants) {
      // ELF64 objects carry the gp in ".MIPS.options", so the ".reginfo" row is checked for the
      // 32-bit target only.
      if (elf64 && std::string(w.name) == ".reginfo") continue;
      ASSERT_TRUE(by.count(w.name)) << w.name;
      const RoSection &s = by[w.name];
      EXPECT_EQ(s.type, w.type) << w.name;
      EXPECT_EQ(s.flags & w.flags, w.flags) << w.name;
      // An expected entry size of 0 is compared for the special types but not for SHT_PROGBITS,
      // where it means that the row makes no demand.
      if (w.entsize != 0 || w.type != SHT_PROGBITS) EXPECT_EQ(s.entsize, w.entsize) << w.name;
    }
    // Both sections were made with SEC_READONLY. The writer makes ".sdata" writable by its name
    // and leaves ".srdata" read-only.
    EXPECT_TRUE(by[".sdata"].flags & SHF_WRITE);
    EXPECT_FALSE(by[".srdata"].flags & SHF_WRITE);
    EXPECT_EQ(by[".compact_rel"].flags, 0u);

    if (!elf64) {
      // The recorded gp went into the register information.
      jorb *back = open_as(path);
      ASSERT_NE(back, nullptr);
      Closer close{back};
      EXPECT_EQ(elf_tdata(back)->gp, 0x7ff0u);
    }
  }
}

TEST_F(Hooks, TraditionalVectorsWriteBothKindsOfRelocationHeaders) {
  ASSERT_FALSE(find_tool("llvm-readobj").empty()) << "llvm-readobj is missing (scripts/deps.sh installs it)";
  use_trad_vectors();
  std::string path = dir_.file("trad.o");
  jorb *o = jorb_openw(path.c_str(), "elf32-tradlittlemips");
  ASSERT_NE(o, nullptr);
  ASSERT_TRUE(jorb_set_format(o, jorb_object));
  ASSERT_TRUE(jorb_set_arch_mach(o, jorb_arch_mips, jorb_mach_mips3000));
  asection *text = jorb_make_section(o, ".text");
  ASSERT_TRUE(jorb_set_section_flags(o, text, SEC_ALLOC | SEC_LOAD | SEC_CODE | SEC_HAS_CONTENTS | SEC_RELOC));
  ASSERT_TRUE(jorb_set_section_size(o, text, 8));
  asymbol *f = jorb_make_empty_symbol(o);
  f->name = "f";
  f->section = text;
  f->flags = SYM_GLOBAL;
  std::vector<asymbol *> syms = {f, nullptr};
  ASSERT_TRUE(jorb_set_symtab(o, syms.data(), 1));
  // The relocation points into syms, and rp points to it, so all three must live until the close
  // below. The howto is asked for in its REL form; one such relocation is still expected to bring
  // out both headers.
  arelent r{&syms[0], 0, 0, mips_elf32_rtype_to_howto(R_MIPS_32, false)};
  arelent *rp[] = {&r};
  jorb_set_reloc(o, text, rp, 1);
  std::vector<jorb_byte> zeros(8, 0);
  ASSERT_TRUE(jorb_set_section_contents(o, text, zeros.data(), 0, 8));
  ASSERT_TRUE(jorb_close(o)) << jorb_errmsg(jorb_get_error());
  ReadObj ro = readobj(path);
  ASSERT_TRUE(ro.ok) << ro.error;
  std::set<std::string> names;
  for (const RoSection &s : ro.sections) names.insert(s.name);
  EXPECT_TRUE(names.count(".rel.text"));
  EXPECT_TRUE(names.count(".rela.text"));
  use_mips_vectors();
}

TEST_F(Hooks, CompatibilityByVector) {
  use_trad_vectors();
  for (const jorb_target *v : {&jorb_elf32_littlemips_vec, &jorb_elf32_tradlittlemips_vec}) {
    // A bare handle with just its vector filled in is enough, since the answer depends on the
    // vector alone: the plain ones are IRIX 5 for ELF32 and IRIX 6 for ELF64, the traditional ones
    // neither.
    jorb h{};
    h.xvec = v;
    bool irix = v == &jorb_elf32_littlemips_vec;
    EXPECT_EQ(mips_elf32_irix_compat(&h), irix ? ict_irix5 : ict_none);
  }
  jorb h{};
  h.xvec = &jorb_elf64_bigmips_vec;
  EXPECT_EQ(mips_elf64_irix_compat(&h), ict_irix6);
  h.xvec = &jorb_elf64_tradbigmips_vec;
  EXPECT_EQ(mips_elf64_irix_compat(&h), ict_none);
  use_mips_vectors();
}

TEST_F(Hooks, CoreNotesOfKnownSizesOnly) {
  ElfFile f = mips32();
  jorb *a = open_as(write(f.bytes()));
  ASSERT_NE(a, nullptr);
  Closer close{a};
  std::vector<char> desc(256, 0);
  // The signal is a halfword at offset 12 and the process id a word at 24, stored through the
  // handle's own vector so that they have the byte order the reader expects.
  a->xvec->jorb_putx16(11, desc.data() + 12);
  a->xvec->jorb_putx32(4321, desc.data() + 24);
  Elf_Internal_Note n{};
  n.descsz = 256;
  n.descdata = desc.data();
  n.descpos = 0x100;
  ASSERT_TRUE(mips_elf32_grok_prstatus(a, &n));
  EXPECT_EQ(elf_tdata(a)->core_signal, 11);
  EXPECT_EQ(elf_tdata(a)->core_pid, 4321);
  asection *reg = jorb_get_section_by_name(a, ".reg");
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(reg->_raw_size, 180u);
  // The registers start 72 bytes into the note and take 180, or 45 words, ending at 252 of 256.
  // The section's file position is the note's plus 72: 0x100 + 72 = 0x148.
  EXPECT_EQ(reg->filepos, 0x100 + 72);
  // One byte less is refused although the fields would still fit: the size must match exactly, as
  // it is what identifies the layout.
  n.descsz = 255;
  EXPECT_FALSE(mips_elf32_grok_prstatus(a, &n));

  std::vector<char> info(128, 0);
  std::memcpy(info.data() + 32, "prog", 4);
  // The program name is at 32 and the command line at 48. The command ends in a blank, which the
  // reader must drop: "prog -x " becomes "prog -x".
  std::memcpy(info.data() + 48, "prog -x ", 8);
  Elf_Internal_Note p{};
  p.descsz = 128;
  p.descdata = info.data();
  ASSERT_TRUE(mips_elf32_grok_psinfo(a, &p));
  EXPECT_STREQ(elf_tdata(a)->core_program, "prog");
  EXPECT_STREQ(elf_tdata(a)->core_command, "prog -x");
  // The buffer still has 128 bytes, so the size has to be refused before anything is read by it.
  p.descsz = 136;
  EXPECT_FALSE(mips_elf32_grok_psinfo(a, &p));
}

}  // namespace
