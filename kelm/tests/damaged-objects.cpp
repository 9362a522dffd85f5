// Objects that are wrong in one place, built byte by byte, through each of
// the four linkers, and scripts that take away what a link makes: each ends
// with a message and status 1 (or a clean link), never a crash, a
// sanitizer report or a wrong success.
#include "testing/run.h"

#include "jorb/elf/tests/elf-builder.h"
#include "testing/elf-mutation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace elf_test;
using tesk_testing::RunResult;

// Relocation numbers of the four formats.
constexpr unsigned R_MIPS_NONE = 0, R_MIPS_32 = 2, R_MIPS_LO16 = 6, R_MIPS_GOT16 = 9, R_MIPS_GNU_VTENTRY = 254;
constexpr unsigned R_V850_ABS32 = 6, R_V850_GNU_VTENTRY = 24;
constexpr unsigned R_M32R_32 = 2, R_M32R_GNU_VTENTRY = 12;
constexpr unsigned R_XSTORMY16_32 = 1, R_XSTORMY16_GNU_VTENTRY = 129;

struct Target {
  const char *linker;
  std::uint16_t machine;
  bool big, rela;
  unsigned vtentry, word32;
};

const Target targets[] = {
    {"mips-kelm", 8, false, false, R_MIPS_GNU_VTENTRY, R_MIPS_32},
    {"v850-kelm", 87, false, true, R_V850_GNU_VTENTRY, R_V850_ABS32},
    {"m32r-kelm", 88, true, false, R_M32R_GNU_VTENTRY, R_M32R_32},
    {"xstormy16-kelm", 0xad45, false, true, R_XSTORMY16_GNU_VTENTRY, R_XSTORMY16_32},
};

// A file of T's machine in the given byte order with .text of 16 bytes
// (section index 1).
ElfFile with_text(const Target &t, bool big) {
  ElfFile f;
  f.machine = t.machine;
  f.big = big;
  f.add_zeros(".text", 6, 16, 4);
  return f;
}

// .text of 16 bytes (section index 1) with the symbols SYMS, the first
// global at FIRST_GLOBAL, and the given relocations of .text.
Bytes object_with(const Target &t, const std::vector<Sym> &syms, unsigned first_global, const std::vector<Rel> &rels,
                  bool big) {
  ElfFile f = with_text(t, big);
  const unsigned ti = 1;
  unsigned st = f.add_symtab(syms, first_global);
  f.add_relocs(t.rela ? ".rela.text" : ".rel.text", t.rela, st, ti, rels);
  return f.bytes();
}

// .text with its section symbol (local, index 1) and a global _start
// (index 2).
Bytes object(const Target &t, const std::vector<Rel> &rels, bool big) {
  return object_with(t, {{"", 0, 0, 0, 3, 0, 1}, {"_start", 0, 0, 1, 0, 0, 1}}, 2, rels, big);
}
Bytes object(const Target &t, const std::vector<Rel> &rels) { return object(t, rels, t.big); }

// MIPS PIC code (.text) with a GOT reference to the global `x` and a data
// word (.data) holding its address.
Bytes mips_pic_object(bool big) {
  ElfFile f;
  f.machine = 8;
  f.big = big;
  f.flags = 0x1006;  // PIC, CPIC, mips1 with abicalls
  unsigned ti = f.add_zeros(".text", 6, 16, 4);
  unsigned di = f.add_zeros(".data", 3, 8, 4);
  unsigned st = f.add_symtab({{"x", 0, 4, 1, 1, 0, di}, {"_start", 0, 0, 1, 2, 0, ti}}, 1);
  f.add_relocs(".rel.text", false, st, ti, {{0, 1, R_MIPS_GOT16, 0}, {4, 1, R_MIPS_LO16, 0}});
  f.add_relocs(".rel.data", false, st, di, {{4, 1, R_MIPS_32, 0}});
  return f.bytes();
}

// Sets the 32-bit field at FIELD of section header INDEX.
void put_header_field(Bytes &bytes, bool big, unsigned index, unsigned field, std::uint32_t value) {
  std::uint64_t shoff = 0;  // e_shoff, in the file's byte order
  for (int i = 0; i < 4; i++) shoff = shoff << 8 | bytes[big ? 32 + i : 35 - i];
  put_at(bytes, shoff + 40 * index + field, value, 4, big);
}

class LinkDamaged : public ::testing::Test {
 protected:
  RunResult link(const Target &t, const Bytes &bytes, std::vector<std::string> args = {}) {
    dir.write("in.o", as_string(bytes));
    args.insert(args.end(), {"-o", "out", "in.o"});
    return run(t, args);
  }
  // The linker of T on ARGS in the test's directory.
  RunResult run(const Target &t, const std::vector<std::string> &args) {
    tesk_testing::RunOptions o;
    o.cwd = dir.path();
    o.env.push_back(tesk_testing::allocation_bound(64));
    RunResult r = tesk_testing::run(tesk_testing::bin(t.linker), args, o);
    EXPECT_FALSE(r.timed_out) << t.linker;
    EXPECT_EQ(r.signal, 0) << t.linker << "\n" << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << t.linker << "\n" << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << t.linker << "\n" << r.err;
    return r;
  }
  tesk_testing::ScratchDir dir;
};

TEST_F(LinkDamaged, VtableEntryAgainstALocalSymbolIsRefused) {
  for (const Target &t : targets) {
    RunResult r = link(t, object(t, {{0, 1, t.vtentry, 8}}));
    EXPECT_EQ(r.status, 1) << t.linker;
    EXPECT_NE(r.err.find("in.o: .text: vtable entry relocation against a local symbol"), std::string::npos)
        << t.linker << "\n" << r.err;
  }
}

TEST_F(LinkDamaged, VtableEntryOffsetBeyondAnyTableIsRefused) {
  // Against the global _start: a slot array for this offset would take
  // gigabytes.
  for (const Target &t : targets) {
    if (!t.rela) continue;
    RunResult r = link(t, object(t, {{0, 2, t.vtentry, 0x7ffffff0}}));
    EXPECT_EQ(r.status, 1) << t.linker;
    EXPECT_NE(r.err.find("vtable entry offset 2147483632 out of range"), std::string::npos) << t.linker << "\n" << r.err;
  }
}

TEST_F(LinkDamaged, ForeignArchiveMemberIsRefusedLikeTheObject) {
  // Machine 10 has no back end in the MIPS linker: the generic ELF vector
  // reads it and cannot relocate it, wherever it comes from.
  Target foreign = targets[0];
  foreign.machine = 10;
  const Bytes bytes = object(foreign, {{0, 2, R_MIPS_32, 0}});
  RunResult r = link(targets[0], bytes);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("in.o: Relocations in generic ELF (EM: 10)"), std::string::npos) << r.err;
  dir.write("lib.a", elf_mutation::archive({{"in.o", as_string(bytes)}}, {{"_start", 0}}));
  for (std::vector<std::string> args : {std::vector<std::string>{"-u", "_start", "lib.a"},
                                        {"--whole-archive", "lib.a"}}) {
    args.insert(args.end(), {"-o", "out"});
    r = run(targets[0], args);
    EXPECT_EQ(r.status, 1) << args[0] << "\n" << r.err;
    EXPECT_NE(r.err.find("lib.a(in.o): Relocations in generic ELF (EM: 10)"), std::string::npos) << r.err;
    EXPECT_NE(::access(dir.file("out").c_str(), F_OK), 0);
  }
}

TEST_F(LinkDamaged, MergeSectionWithoutContentsSizesNoBuffer) {
  // A gigabyte-long mergeable section of no contents: nothing of it is
  // read, so neither the merging (entities of one byte) nor the link's
  // buffer for input contents (no whole number of 22-byte entities, not
  // merged) makes a copy of its size (the bound of the run would report it).
  for (const Target &t : targets) {
    for (unsigned entsize : {1u, 22u}) {
      ElfFile f = with_text(t, t.big);
      Sec merge{".merged", 8, 0x10};  // SHT_NOBITS, SHF_MERGE
      merge.nobits_size = 0x40000000;
      merge.entsize = entsize;
      f.add(merge);
      f.add_symtab({{"_start", 0, 0, 1, 2, 0, 1}}, 1);
      RunResult r = link(t, f.bytes());
      EXPECT_TRUE(r.status == 0 || r.status == 1) << t.linker << " " << entsize << "\n" << r.err;
    }
  }
}

TEST_F(LinkDamaged, FuzzFoundSectionsSizeNoBuffer) {
  // The linker target's input (its first byte picks the options; the valid
  // object it puts first is the target's own): among damaged sections, two
  // gigabytes of mergeable zeros in no whole number of entities.
  const std::string saved = tesk_testing::read_file(std::string(TESK_SOURCE_DIR) +
                                                    "/fuzz/reproducers/linker/contents-past-end-sizes-buffer");
  ASSERT_FALSE(saved.empty());
  dir.write("base.o", tesk_testing::read_file(std::string(TESK_SOURCE_DIR) + "/fuzz/linker-base/mipsel.o"));
  dir.write("in.o", saved.substr(1));
  RunResult r = run(targets[0], {"-o", "out", "base.o", "in.o"});
  EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
}

TEST_F(LinkDamaged, LocalSectionSymbolOfAMissingSection) {
  // Section index 0x50 of a file of five sections.
  for (const Target &t : targets) {
    RunResult r = link(t, object_with(t, {{"", 0, 0, 0, 3, 0, 0x50}, {"_start", 0, 0, 1, 0, 0, 1}}, 2,
                                      {{0, 1, t.word32, 0}}, t.big));
    EXPECT_EQ(r.status, 1) << t.linker << "\n" << r.err;
    // The MIPS back end checks its relocations' symbols first.
    const char *said = t.machine == 8 ? "in.o: Malformed reloc detected for section .text"
                                      : "in.o: .text: relocation against local symbol `#1', which lies in no output section";
    EXPECT_NE(r.err.find(said), std::string::npos) << t.linker << "\n" << r.err;
    EXPECT_NE(::access(dir.file("out").c_str(), F_OK), 0) << t.linker;
  }
}

TEST_F(LinkDamaged, TextFormatOutputWithASectionSymbolOfNoSection) {
  // A word of .debug_info against a section symbol of index 0: the link
  // into a text format relocates it by the generic path, and the report of
  // the undefined reference looks for its place in that same .debug_info.
  for (const Target &t : targets) {
    ElfFile f = with_text(t, t.big);
    const unsigned ti = 1;
    unsigned di = f.add_zeros(".debug_info", 0, 32, 1);
    unsigned st = f.add_symtab({{"", 0, 0, 0, 3, 0, 0}, {"_start", 0, 0, 1, 2, 0, ti}}, 2);
    f.add_relocs(t.rela ? ".rela.debug_info" : ".rel.debug_info", t.rela, st, di, {{8, 1, t.word32, 0}});
    for (const char *format : {"srec", "ihex"}) {
      RunResult r = link(t, f.bytes(), {"--oformat", format});
      EXPECT_EQ(r.status, 1) << t.linker << " " << format << "\n" << r.err;
      EXPECT_NE(r.err.find("in.o(.debug_info+0x8): undefined reference to `*UND*'"), std::string::npos)
          << t.linker << " " << format << "\n" << r.err;
      EXPECT_EQ(r.err.find("internal error"), std::string::npos) << t.linker << " " << format << "\n" << r.err;
      EXPECT_NE(::access(dir.file("out").c_str(), F_OK), 0) << t.linker << " " << format;
    }
  }
}

TEST_F(LinkDamaged, TextFormatOutputOfThreadLocalZeros) {
  // Thread-local zeros get a link order though their output section has no
  // contents; a text format has nothing to write for them.
  for (const Target &t : targets) {
    ElfFile f = with_text(t, t.big);
    const unsigned ti = 1;
    Sec tbss{".tbss", 8, 0x403};
    tbss.nobits_size = 8;
    tbss.align = 4;
    f.add(tbss);
    f.add_symtab({{"_start", 0, 0, 1, 2, 0, ti}}, 1);
    RunResult r = link(t, f.bytes(), {"--oformat", "srec"});
    EXPECT_EQ(r.status, 0) << t.linker << "\n" << r.err;
    EXPECT_EQ(r.err.find("assertion"), std::string::npos) << t.linker << "\n" << r.err;
  }
}

TEST_F(LinkDamaged, TextFormatOutputReportsRelocationTypesItCannotApply) {
  // The generic path applies what the descriptions say: a type no table
  // has (or a number the MIPS table leaves empty) is reported, not applied
  // as nothing with a successful link.
  for (const Target &t : targets)
    for (unsigned type : {120u, t.machine == 8 ? 13u : 127u}) {
      RunResult r = link(t, object(t, {{0, 2, type, 0}}), {"--oformat", "srec"});
      EXPECT_EQ(r.status, 1) << t.linker << " " << type << "\n" << r.err;
      EXPECT_NE(r.err.find("in.o(.text+0x0)"), std::string::npos) << t.linker << "\n" << r.err;
      EXPECT_NE(r.err.find("dangerous relocation: unsupported relocation type"), std::string::npos)
          << t.linker << " " << type << "\n" << r.err;
      EXPECT_EQ(r.err.find("assertion"), std::string::npos) << t.linker << "\n" << r.err;
    }
}

TEST_F(LinkDamaged, SizesPastTheFileOrTheAddressSpaceAreRefusedFirst) {
  // Sizes of 2 to 4 GiB in the headers of a small file: refused before a
  // buffer of that size is made (the run bounds any one allocation).
  struct Case {
    unsigned section;  // whose header lies: 1 .text, 2 .symtab
    std::uint32_t size;
    std::vector<std::string> args;
    const char *said;
    std::uint32_t info = 0;  // the symbol table's local count, when it lies too
  } cases[] = {
      {2, 0xc0000000u, {}, "in.o: section .symtab extends past the end of the file"},
      // Every symbol local: the table holds no globals to read, and the
      // final link made its buffers for the locals.
      {2, 0x7d000060u, {}, "in.o: section .symtab extends past the end of the file", 0xffffffffu},
      {2, 0x80000000u, {"-r"}, "in.o: section .symtab extends past the end of the file"},
      {1, 0xfffffff0u, {"--oformat", "srec"}, "in.o: section .text extends past the end of the file"},
      {1, 0x80000000u, {"--oformat", "ihex"}, "in.o: section .text extends past the end of the file"},
  };
  for (const Target &t : targets)
    for (const Case &c : cases) {
      Bytes bytes = object(t, {{0, 2, t.word32, 0}});
      put_header_field(bytes, t.big, c.section, 20, c.size);
      if (c.info != 0) put_header_field(bytes, t.big, c.section, 28, c.info);
      RunResult r = link(t, bytes, c.args);
      EXPECT_EQ(r.status, 1) << t.linker << " " << c.said << "\n" << r.err;
      EXPECT_NE(r.err.find(c.said), std::string::npos) << t.linker << "\n" << r.err;
    }

  // A count of spare dynamic tags past its field, or past what a 32-bit
  // address space holds.
  for (const Target &t : targets) {
    dir.write("in.o", as_string(object(t, {})));
    RunResult r = run(t, {"--spare-dynamic-tags", "99999999999", "-o", "out", "in.o"});
    EXPECT_EQ(r.status, 1) << t.linker << "\n" << r.err;
    EXPECT_NE(r.err.find("invalid number `99999999999'"), std::string::npos) << t.linker << "\n" << r.err;
  }
  RunResult r = link(targets[0], mips_pic_object(false), {"-shared", "--spare-dynamic-tags", "0x7fffffff"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(" dynamic tags do not fit in the address space"), std::string::npos) << r.err;
  EXPECT_NE(::access(dir.file("out").c_str(), F_OK), 0);
}

TEST_F(LinkDamaged, MergeableStringsWithoutContentsInTheFile) {
  // A string section whose header claims 3 GiB of a small file: as
  // SHT_NOBITS it has nothing to merge and is linked as it is, without a
  // buffer of its size (the run bounds any one allocation); with contents
  // in the file, the header is refused.
  for (const Target &t : targets)
    for (const bool nobits : {true, false}) {
      ElfFile f = with_text(t, t.big);
      Sec strings{".rodata.str1.1", nobits ? 8u : 1u, 0x32 /* SHF_ALLOC | SHF_MERGE | SHF_STRINGS */};
      strings.entsize = 1;
      if (nobits)
        strings.nobits_size = 0xc0000000u;
      else
        strings.data = {'h', 'i', 0};
      const unsigned index = f.add(strings);
      f.add_symtab({{"", 0, 0, 0, 3, 0, 1}, {"_start", 0, 0, 1, 0, 0, 1}}, 2);
      Bytes bytes = f.bytes();
      if (!nobits) put_header_field(bytes, t.big, index, 20, 0xc0000000u);
      RunResult r = link(t, bytes);
      if (nobits && std::string(t.linker) == "xstormy16-kelm") {
        // Its memory holds no such section.
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("region ROM is full (out section .rodata)"), std::string::npos) << r.err;
      } else if (nobits) {
        EXPECT_EQ(r.status, 0) << t.linker << "\n" << r.err;
        EXPECT_EQ(r.err, "") << t.linker;
      } else {
        EXPECT_EQ(r.status, 1) << t.linker << "\n" << r.err;
        EXPECT_NE(r.err.find("in.o: section .rodata.str1.1 extends past the end of the file"), std::string::npos)
            << t.linker << "\n" << r.err;
        EXPECT_NE(::access(dir.file("out").c_str(), F_OK), 0) << t.linker;
      }
    }
}

TEST_F(LinkDamaged, OutputPastWhatItsOffsetsCanSayIsRefused) {
  // Two sections aligned to 2 GiB put the second one past 4 GiB, which an
  // ELF32 header cannot say.
  for (const Target &t : targets) {
    ElfFile f = with_text(t, t.big);
    // Their bytes within .text's zeros: laid out by their alignment, the
    // input itself would be 4 GiB.
    for (const char *name : {".c1", ".c2"}) {
      f.add_zeros(name, 0, 8, 0x80000000u);
      f.sections.back().offset = name[2] == '1' ? 52 : 60;
    }
    f.add_symtab({{"_start", 0, 0, 1, 2, 0, 1}}, 1);
    RunResult r = link(t, f.bytes());
    EXPECT_EQ(r.status, 1) << t.linker << "\n" << r.err;
    EXPECT_NE(r.err.find("out: final close failed: File too big"), std::string::npos) << t.linker << "\n" << r.err;
    EXPECT_NE(::access(dir.file("out").c_str(), F_OK), 0) << t.linker;
  }
}

TEST_F(LinkDamaged, LongFillsGoOutInBlocks) {
  // 65 MB of a four-byte pattern, more than the run may allocate at once;
  // the pattern runs on across the blocks it is written in.
  const Target &t = targets[0];
  dir.write("f.ld", "SECTIONS { .text : { *(.text) } .fill 0x1000000 : { BYTE(1) . = 0x4100000; BYTE(2) } =0x12345678 }\n");
  RunResult r = link(t, object(t, {}), {"-T", "f.ld"});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult dump = tesk_testing::run("/usr/bin/llvm-readobj", {"-S", dir.file("out")});
  const std::size_t at = dump.out.find("Name: .fill");
  ASSERT_NE(at, std::string::npos) << dump.out;
  const std::size_t offset = std::stoul(dump.out.substr(dump.out.find("Offset: ", at) + 8), nullptr, 0);
  std::ifstream out(dir.file("out"), std::ios::binary);
  auto byte_at = [&](std::size_t k) {
    out.seekg(static_cast<std::streamoff>(offset + k));
    return out.get();
  };
  EXPECT_EQ(byte_at(0), 1);
  EXPECT_EQ(byte_at(0x4100000), 2);
  const int pattern[] = {0x12, 0x34, 0x56, 0x78};
  for (std::size_t k : {std::size_t{1}, std::size_t{2}, std::size_t{65536}, std::size_t{65537}, std::size_t{65539},
                        std::size_t{0x40fffff}})
    EXPECT_EQ(byte_at(k), pattern[(k - 1) % 4]) << k;
}

TEST_F(LinkDamaged, SymbolTableWithoutItsStringTable) {
  // The table's link names no section: the output's local symbol would
  // have no name, and the link would fail without a word.
  for (const Target &t : targets)
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"-r"}}) {
      Bytes bytes = object_with(t, {{"var", 4, 0, 0, 1, 0, 1}}, 2, {}, t.big);
      put_header_field(bytes, t.big, 2, 24, 0x7fff);
      RunResult r = link(t, bytes, args);
      EXPECT_EQ(r.status, 1) << t.linker << "\n" << r.err;
      EXPECT_NE(r.err.find("in.o: the symbol table's string table (section 32767) cannot be read"), std::string::npos)
          << t.linker << "\n" << r.err;
    }
}

TEST_F(LinkDamaged, FieldOutsideItsSectionFailsTheLink) {
  for (const Target &t : targets) {
    RunResult r = link(t, object(t, {{0x100, 2, t.word32, 0}}));
    EXPECT_EQ(r.status, 1) << t.linker << "\n" << r.err;
    EXPECT_FALSE(r.err.empty()) << t.linker;
  }
}

TEST_F(LinkDamaged, M32rSmallDataRelocationAgainstAnUndefinedSymbol) {
  // The undefined symbol is reported; it has no small-data place to check.
  const Target &m32r = targets[2];
  constexpr unsigned R_M32R_SDA16 = 10;
  RunResult r = link(m32r, object_with(m32r, {{"", 0, 0, 0, 3, 0, 1}, {"_start", 0, 0, 1, 0, 0, 1}, {"small", 0, 0, 1, 0, 0, 0}},
                                       2, {{4, 3, R_M32R_SDA16, 0}}, true));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("undefined reference to `small'"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("assertion fail"), std::string::npos) << r.err;
}

TEST_F(LinkDamaged, GarbageCollectionPassesALocalAmongTheGlobals) {
  // A local symbol after the first global has no entry in the global table.
  for (const Target &t : targets) {
    Bytes bytes = object_with(t, {{"_start", 0, 0, 1, 0, 0, 1}, {"late", 4, 0, 0, 1, 0, 1}}, 1, {{0, 2, t.word32, 0}}, t.big);
    RunResult r = link(t, bytes, {"--gc-sections"});
    EXPECT_TRUE(r.status == 0 || (r.status == 1 && !r.err.empty())) << t.linker << "\n" << r.err;
  }
}

TEST_F(LinkDamaged, Xstormy16FunctionPointerOutOfReachIsReported) {
  // A 16-bit function pointer through symbol 0 (none), which no jump
  // entry serves, in code above 0xffff.
  const Target &t = targets[3];
  constexpr unsigned R_XSTORMY16_FPTR16 = 9;
  RunResult r = link(t, object_with(t, {{"_start", 0, 0, 1, 0, 0, 1}}, 1, {{0, 0, R_XSTORMY16_FPTR16, 0}}, false),
                     {"-Ttext", "0x20000"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("serves no function"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("assertion fail"), std::string::npos) << r.err;
}

TEST_F(LinkDamaged, RelocatableLinkRefusesALocalSymbolOfNoSection) {
  // A local symbol in a reserved section index that no format uses.
  for (const Target &t : targets) {
    Bytes bytes = object_with(t, {{"", 0, 0, 0, 3, 0, 1}, {"var", 0, 0, 0, 1, 0, 0xffe0}, {"_start", 0, 0, 1, 0, 0, 1}}, 3,
                              {{0, 2, t.word32, 0}}, t.big);
    RunResult r = link(t, bytes, {"-r"});
    EXPECT_EQ(r.status, 1) << t.linker << "\n" << r.err;
    // The MIPS back end checks its relocations' symbols first.
    const char *said = t.machine == 8 ? "in.o: Malformed reloc detected for section .text"
                                      : "in.o: .text: relocation against local symbol `var', which lies in no output section";
    EXPECT_NE(r.err.find(said), std::string::npos) << t.linker << "\n" << r.err;
  }
}

TEST_F(LinkDamaged, MipsNoneRelocationPastItsSectionTouchesNothing) {
  // R_MIPS_NONE has no field: its offset is never read or written.
  const Target &mips = targets[0];
  for (std::uint64_t offset : {std::uint64_t{0x100000}, std::uint64_t{0xfffffffc}})
    for (std::vector<std::string> args : {std::vector<std::string>{}, {"-r"}}) {
      RunResult r = link(mips, object(mips, {{offset, 1, R_MIPS_NONE, 0}}), args);
      EXPECT_EQ(r.status, 0) << offset << "\n" << r.err;
    }
}

TEST_F(LinkDamaged, InputOfTheOtherByteOrderIsNotRelocated) {
  // A big-endian object with a GOT reference and a data word for the
  // little-endian output, plain and shared: its relocations were never
  // checked, so they must not be applied.
  const Bytes bytes = mips_pic_object(true);
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"-shared"}, {"-EL", "-shared"}}) {
    RunResult r = link(targets[0], bytes, args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("in.o: not linked: its byte order is not the output's"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("assertion"), std::string::npos) << r.err;
  }
}

TEST_F(LinkDamaged, ScriptDiscardingTheLinksOwnSections) {
  // PIC code with a GOT reference: the link makes .got (and, shared, the
  // dynamic sections), which the script may throw away with the rest.
  const Bytes bytes = mips_pic_object(false);
  struct Case {
    const char *discarded;
    std::vector<std::string> args;
    const char *said;  // nullptr: the link succeeds
  } cases[] = {
      {"*(*)", {}, nullptr},
      {"*(*)", {"-shared"}, nullptr},
      // The dynamic tags would point at nothing.
      {"*(.got)", {"-shared"}, "out: could not find output section .got"},
      {"*(.dynsym)", {"-shared"}, "out: could not find output section .dynsym"},
  };
  for (const Case &c : cases) {
    dir.write("d.ld", std::string("SECTIONS { /DISCARD/ : { ") + c.discarded + " } }\n");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-T", "d.ld"});
    RunResult r = link(targets[0], bytes, args);
    const std::string what = std::string(c.discarded) + (c.args.empty() ? "" : " -shared") + "\n" + r.err;
    EXPECT_EQ(r.err.find("assertion"), std::string::npos) << what;
    if (c.said == nullptr) {
      EXPECT_EQ(r.status, 0) << what;
      RunResult dump = tesk_testing::run("/usr/bin/llvm-readobj", {"-S", dir.file("out")});
      EXPECT_EQ(dump.status, 0) << what << dump.err;
      for (const char *gone : {".text", ".got", ".dynamic"})
        EXPECT_EQ(dump.out.find(std::string("Name: ") + gone + " "), std::string::npos) << what << dump.out;
    } else {
      EXPECT_EQ(r.status, 1) << what;
      EXPECT_NE(r.err.find(c.said), std::string::npos) << what;
      EXPECT_NE(::access(dir.file("out").c_str(), F_OK), 0) << what;
    }
    ::unlink(dir.file("out").c_str());
  }
}

TEST_F(LinkDamaged, Xstormy16JumpEntriesDiscardedByAScript) {
  // A function pointer makes a jump entry in the link's .plt, which the
  // script discards: the pointer goes straight to its function, and one
  // past the field's reach is an overflow.
  const Target &t = targets[3];
  constexpr unsigned R_XSTORMY16_FPTR16 = 9;
  const Bytes bytes =
      object_with(t, {{"_start", 0, 0, 1, 2, 0, 1}}, 1, {{0, 1, R_XSTORMY16_FPTR16, 0}, {4, 1, t.word32, 0}}, false);
  struct Case {
    const char *place;  // where .text goes
    int status;
  } cases[] = {{"0x100", 0}, {"0x20000", 1}};
  for (const Case &c : cases) {
    dir.write("d.ld", std::string("SECTIONS { .text ") + c.place + " : { *(.text) } /DISCARD/ : { *(*) } }\n");
    RunResult r = link(t, bytes, {"-T", "d.ld"});
    EXPECT_EQ(r.status, c.status) << c.place << "\n" << r.err;
    if (c.status == 1) EXPECT_NE(r.err.find("relocation truncated to fit: R_XSTORMY16_FPTR16"), std::string::npos) << r.err;
    ::unlink(dir.file("out").c_str());
  }
}

TEST_F(LinkDamaged, GarbageCollectionPassesSectionsMadeUpForSpecialIndices) {
  // A global in SHN_MIPS_TEXT, reached from the kept .text: its section
  // is one the back end made up, with nothing in it to follow.
  ElfFile f;
  f.machine = 8;
  unsigned ti = f.add_zeros(".text", 6, 16, 4);
  unsigned st = f.add_symtab({{"_start", 0, 0, 1, 0, 0, ti}, {"g", 0, 0, 1, 0, 0, 0xff01}}, 1);
  f.add_relocs(".rel.text", false, st, ti, {{0, 2, R_MIPS_32, 0}});
  RunResult r = link(targets[0], f.bytes(), {"--gc-sections"});
  EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
}

TEST_F(LinkDamaged, ManySpareDynamicTagsCostLinearMemory) {
  // Every spare tag once copied all those before it.
  ElfFile f;
  f.machine = 8;
  unsigned di = f.add_zeros(".data", 3, 4, 1);
  f.add_symtab({{"x", 0, 4, 1, 1, 0, di}}, 1);
  RunResult r = link(targets[0], f.bytes(), {"-shared", "--spare-dynamic-tags=300000"});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult dump = tesk_testing::run("/usr/bin/llvm-readobj", {"-S", dir.file("out")});
  std::size_t at = dump.out.find("Name: .dynamic");
  ASSERT_NE(at, std::string::npos) << dump.out;
  std::size_t size = dump.out.find("Size: ", at);
  ASSERT_NE(size, std::string::npos);
  EXPECT_GE(std::stoul(dump.out.substr(size + 6)), 300001u * 8);
}

}  // namespace
