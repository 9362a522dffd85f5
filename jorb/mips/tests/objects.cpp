// Real MIPS objects made with clang for both classes and byte orders, with
// and without -fPIC and -g: recognised by their MIPS vectors, their header
// flags, MIPS sections and relocations read as llvm-readobj sees them, and
// copies through the MIPS vectors that read back the same.
#include "jorb/mips/tests/support.h"

#include <cstdio>
#include <map>
#include <set>
#include <sstream>

namespace {

using namespace mips_test;

// Compiles a set of MIPS objects for each test and checks the library's view of them, mostly
// against what llvm-readobj prints for the same file. SetUp selects the MIPS vectors before
// anything is opened, then fills the list of inputs that the tests loop over. The reading tests
// open each input and close it at the end of its iteration through Closer. The copy test writes a
// second file and compares two llvm-readobj listings, so the comparison does not depend on the
// library's own reader.
class Objects : public ::testing::Test {
 protected:
  void SetUp() override {
    use_mips_vectors();
    ASSERT_FALSE(find_tool("llvm-readobj").empty()) << "llvm-readobj is missing (scripts/deps.sh installs it)";
    inputs_ = compile_all(dir_);
    // A fatal failure in SetUp keeps GoogleTest from running the test body. Without this check an
    // empty list would let the loops pass with nothing tested.
    ASSERT_FALSE(inputs_.empty());
  }
  ScratchDir dir_;
  std::vector<Compiled> inputs_;
};

// The header flags llvm-readobj shows: the word and the names of its fields.
struct Flags {
  std::uint32_t word = 0;
  std::set<std::string> names;
};

// Scans the text output for the block that opens with "Flags [" and carries the whole word in
// parentheses, then collects names up to the closing bracket. If no such block is found, the word
// stays 0 and the set stays empty.
Flags readobj_flags(const std::string &path) {
  Flags f;
  tesk_testing::RunResult r = tesk_testing::run(find_tool("llvm-readobj"), {"--file-headers", path});
  std::istringstream in(r.out);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    std::string t = trim(line);
    if (!inside && t.rfind("Flags [", 0) == 0) {
      f.word = static_cast<std::uint32_t>(paren_number(t));
      inside = true;
    } else if (inside) {
      if (t == "]") break;
      // Keeps the text before the first space, so "EF_MIPS_ABI_O32 (0x1000)" gives
      // "EF_MIPS_ABI_O32".
      f.names.insert(t.substr(0, t.find(' ')));
    }
  }
  return f;
}

std::string printed_flags(jorb *ajorb) {
  char *buf = nullptr;
  std::size_t len = 0;
  std::FILE *f = open_memstream(&buf, &len);
  jorb_print_private_jorb_data(ajorb, f);
  // The buffer and length of a memory stream are settled only by a flush or close, so the stream
  // is closed before they are read. The buffer then belongs to the caller and is freed once
  // copied.
  std::fclose(f);
  std::string s(buf, len);
  std::free(buf);
  return s;
}

TEST_F(Objects, TakenByTheirMipsVectorWithTheMachineOfTheirFlags) {
  for (const Compiled &c : inputs_) {
    SCOPED_TRACE(c.label);
    jorb *a = open_as(c.path);
    ASSERT_NE(a, nullptr) << jorb_errmsg(jorb_get_error());
    Closer close{a};
    EXPECT_EQ(a->xvec, c.vector);
    EXPECT_EQ(jorb_get_arch(a), jorb_arch_mips);
    Flags f = readobj_flags(c.path);
    EXPECT_EQ(elf_elfheader(a)->e_flags, f.word);
    // clang's ELF64 default, the 64-bit release 2, is not in the table:
    // it takes the 64-bit family's machine.
    const unsigned long unknown = jorb_get_arch_size(a) == 64 ? jorb_mach_mipsisa64 : jorb_mach_mips3000;
    // The expected machine is computed from the flag word llvm-readobj reports, not from the
    // header the library read, so a misread header cannot agree with itself.
    EXPECT_EQ(jorb_get_mach(a), mips_elf_mach_from_flags(f.word, unknown));
    // IRIX-compatible vectors mark symbol tables as mixed.
    EXPECT_TRUE(elf_tdata(a)->bad_symtab);
  }
}

TEST_F(Objects, PrintedFlagsAgreeWithReadobj) {
  // Maps names shown by llvm-readobj to the text the library prints. An architecture name that is
  // not listed here leaves the default " [unknown ISA]" in place below.
  const std::map<std::string, std::string> isa = {
      {"EF_MIPS_ARCH_1", " [mips1]"},   {"EF_MIPS_ARCH_2", " [mips2]"},     {"EF_MIPS_ARCH_3", " [mips3]"},
      {"EF_MIPS_ARCH_4", " [mips4]"},   {"EF_MIPS_ARCH_5", " [mips5]"},     {"EF_MIPS_ARCH_32", " [mips32]"},
      {"EF_MIPS_ARCH_64", " [mips64]"}, {"EF_MIPS_ARCH_32R2", " [mips32r2]"}};
  const std::map<std::string, std::string> abi = {{"EF_MIPS_ABI_O32", " [abi=O32]"},
                                                  {"EF_MIPS_ABI_O64", " [abi=O64]"},
                                                  {"EF_MIPS_ABI_EABI32", " [abi=EABI32]"},
                                                  {"EF_MIPS_ABI_EABI64", " [abi=EABI64]"}};
  for (const Compiled &c : inputs_) {
    SCOPED_TRACE(c.label);
    jorb *a = open_as(c.path);
    ASSERT_NE(a, nullptr);
    Closer close{a};
    Flags f = readobj_flags(c.path);
    char head[64];
    std::snprintf(head, sizeof head, "private flags = %lx:", static_cast<unsigned long>(f.word));
    std::string want = head;
    // Defaults for when no ABI name is found in the flags: a 64-bit file is then reported by its
    // class, while a 32-bit one has no ABI to report.
    std::string abi_text = elf_elfheader(a)->e_ident[EI_CLASS] == ELFCLASS64 ? " [abi=64]" : " [no abi set]";
    std::string isa_text = " [unknown ISA]";
    for (const std::string &n : f.names) {
      if (abi.count(n)) abi_text = abi.at(n);
      if (isa.count(n)) isa_text = isa.at(n);
    }
    // Tested after the loop because this bit overrides whatever ABI text was chosen so far.
    if (f.names.count("EF_MIPS_ABI2")) abi_text = " [abi=N32]";
    // The pieces must be joined in the order the library prints them, since the whole line is
    // compared. For the word 0x70001007 with the names for O32 and 32R2 and no others from these
    // checks, the result is "private flags = 70001007: [abi=O32] [mips32r2] [not 32bitmode]" and a
    // newline.
    want += abi_text + isa_text;
    if (f.names.count("EF_MIPS_MICROMIPS") == 0 && f.names.count("EF_MIPS_ARCH_ASE_MDMX")) want += " [mdmx]";
    if (f.names.count("EF_MIPS_ARCH_ASE_M16")) want += " [mips16]";
    want += f.names.count("EF_MIPS_32BITMODE") ? " [32bitmode]" : " [not 32bitmode]";
    want += "\n";
    EXPECT_EQ(printed_flags(a), want);
  }
}

// Our relocations of each section against llvm-readobj's, one record at a
// time (three of ours per record in ELF64).
TEST_F(Objects, RelocationsMatchReadobj) {
  for (const Compiled &c : inputs_) {
    SCOPED_TRACE(c.label);
    ReadObj ro = readobj(c.path);
    ASSERT_TRUE(ro.ok) << ro.error;
    jorb *a = open_as(c.path);
    ASSERT_NE(a, nullptr);
    Closer close{a};
    bool elf64 = elf_elfheader(a)->e_ident[EI_CLASS] == ELFCLASS64;
    std::vector<asymbol *> syms = symbols_of(a);
    std::size_t checked = 0;
    for (const RoRelocSection &rs : ro.relocs) {
      // Drops the prefix to get the section the relocations apply to: 5 characters turn
      // ".rela.text" into ".text", and 4 do the same for ".rel.text". The longer prefix has to be
      // tested first, as ".rel" also begins ".rela".
      std::string target = rs.name.substr(rs.name.rfind(".rela", 0) == 0 ? 5 : 4);
      asection *sec = jorb_get_section_by_name(a, target.c_str());
      ASSERT_NE(sec, nullptr) << target;
      std::vector<arelent *> rel = relocs_of(a, sec, syms.data());
      ASSERT_EQ(rel.size(), rs.relocs.size() * (elf64 ? 3 : 1)) << target;
      for (std::size_t i = 0; i < rs.relocs.size(); i++) {
        const RoReloc &want = rs.relocs[i];
        // In ELF64, record i occupies entries 3 * i to 3 * i + 2 of the library's list; in ELF32
        // it is simply entry i.
        arelent *first = rel[elf64 ? 3 * i : i];
        EXPECT_EQ(first->address, want.offset) << target << " #" << i;
        std::uint64_t type = first->howto->type;
        // Packs the three types into one number, the first in the low byte, to match
        // llvm-readobj's value. Types 7, 24 and 5 (GPREL16, SUB, HI16) give 0x07 | 0x1800 |
        // 0x50000 = 0x51807.
        if (elf64) type |= (rel[3 * i + 1]->howto->type << 8) | (rel[3 * i + 2]->howto->type << 16);
        EXPECT_EQ(type, want.type) << target << " #" << i;
        ASSERT_NE(first->howto->name, nullptr);
        asymbol *s = *first->sym_ptr_ptr;
        // A record with symbol index 0 has no symbol, and the library stands in one from the
        // absolute section. The name "-" marks a symbol that exists but has no name, so the two
        // cases are checked differently.
        if (want.symbol_index == 0)
          EXPECT_TRUE(jorb_is_abs_section(s->section));
        else if (want.symbol == "-")
          EXPECT_STREQ(s->name, "") << "an unnamed local symbol";
        else
          EXPECT_EQ(std::string(s->name), want.symbol) << target << " #" << i;
        // Compared only where the record itself stores an addend; the signed cast lets negative
        // addends match.
        if (want.has_addend) EXPECT_EQ(static_cast<std::int64_t>(first->addend), want.addend);
        if (elf64) {
          // The second and third relocations take no symbol of their own.
          EXPECT_TRUE(jorb_is_abs_section((*rel[3 * i + 1]->sym_ptr_ptr)->section));
          EXPECT_TRUE(jorb_is_abs_section((*rel[3 * i + 2]->sym_ptr_ptr)->section));
          EXPECT_EQ(rel[3 * i + 2]->address, want.offset);
        }
        checked++;
      }
    }
    // Counted afresh for each input, so an object whose relocations were not listed at all fails
    // instead of passing unchecked.
    EXPECT_GT(checked, 0u);
  }
}

TEST_F(Objects, MipsSectionsAndTheGpTheyCarry) {
  for (const Compiled &c : inputs_) {
    SCOPED_TRACE(c.label);
    jorb *a = open_as(c.path);
    ASSERT_NE(a, nullptr);
    Closer close{a};
    bool elf64 = elf_elfheader(a)->e_ident[EI_CLASS] == ELFCLASS64;
    asection *abiflags = jorb_get_section_by_name(a, ".MIPS.abiflags");
    ASSERT_NE(abiflags, nullptr) << "kept with its own type";
    EXPECT_EQ(elf_section_data(abiflags)->this_hdr.sh_type, SHT_MIPS_ABIFLAGS);
    EXPECT_NE(jorb_get_section_by_name(a, ".pdr"), nullptr);
    if (!elf64) {
      asection *ri = jorb_get_section_by_name(a, ".reginfo");
      ASSERT_NE(ri, nullptr);
      // The duplicates setting is a field of several bits, so the whole field is masked out and
      // compared; testing for a single bit could accept another setting.
      EXPECT_EQ(ri->flags & (SEC_LINK_ONCE | SEC_LINK_DUPLICATES), SEC_LINK_ONCE | SEC_LINK_DUPLICATES_SAME_SIZE);
      std::vector<jorb_byte> b = contents_of(a, ri);
      // The 32-bit register record is one general mask, four coprocessor masks and the gp value, 4
      // bytes each: 6 * 4 = 24.
      ASSERT_EQ(b.size(), 24u);
      Elf32_RegInfo info;
      jorb_mips_elf32_reginfo_in(a, b.data(), &info);
      // The gp kept in the object's ELF data must be the one stored in the section. The value
      // passes through the signed type so that it widens to an address with its sign.
      EXPECT_EQ(elf_tdata(a)->gp, static_cast<jorb_vma>(static_cast<jorb_signed_vma>(info.ri_gp_value)));
    } else {
      asection *opt = jorb_get_section_by_name(a, ".MIPS.options");
      ASSERT_NE(opt, nullptr);
      EXPECT_EQ(elf_section_data(opt)->this_hdr.sh_type, SHT_MIPS_OPTIONS);
    }
  }
}

// A copy through the MIPS vector: the same sections, symbols and
// relocations, and an ELF file llvm-readobj reads without complaint.
TEST_F(Objects, CopiesReadBackTheSame) {
  int n = 0;
  for (const Compiled &c : inputs_) {
    SCOPED_TRACE(c.label);
    std::string out = dir_.file("copy" + std::to_string(n++) + ".o");
    CopyResult r = copy_through_api(c.path, out);
    ASSERT_TRUE(r.ok) << r.error;
    ReadObj a = readobj(c.path), b = readobj(out);
    ASSERT_TRUE(a.ok && b.ok) << b.error;
    EXPECT_EQ(b.error, "");
    EXPECT_EQ(readobj_flags(c.path).word, readobj_flags(out).word);

    std::map<std::string, RoSection> before;
    // Sections are matched by name because a copy may number them differently. If a name occurs
    // twice, the later section replaces the earlier one in the map.
    for (const RoSection &s : a.sections) before[s.name] = s;
    // Only these flag bits are compared; a difference in any other bit, such as SHF_INFO_LINK, is
    // ignored.
    const std::uint64_t kept_flags = SHF_WRITE | SHF_ALLOC | SHF_EXECINSTR | SHF_MERGE | SHF_STRINGS | SHF_GROUP |
                                     SHF_TLS | SHF_MIPS_GPREL | SHF_MIPS_NOSTRIP;
    for (const RoSection &s : b.sections) {
      // The symbol and string tables are built anew when the copy is written, so their sizes need
      // not match. The symbols themselves are compared further down.
      if (s.name.empty() || s.name == ".shstrtab" || s.name == ".strtab" || s.name == ".symtab") continue;
      auto it = before.find(s.name);
      ASSERT_NE(it, before.end()) << s.name;
      // The ELF writer types notes by their names.
      if (s.name.rfind(".note", 0) != 0) EXPECT_EQ(s.type, it->second.type) << s.name;
      EXPECT_EQ(s.flags & kept_flags, it->second.flags & kept_flags) << s.name;
      EXPECT_EQ(s.size, it->second.size) << s.name;
      // The IRIX-compatible vectors write .reginfo of an object with entry size 1.
      if (s.name != ".reginfo") EXPECT_EQ(s.entsize, it->second.entsize) << s.name;
    }
    // Reduces a symbol table to a form that does not depend on symbol order or section numbers. A
    // multiset keeps duplicates, so losing one of two identical symbols still shows. Entry 0, the
    // null symbol, and section symbols are left out.
    auto plain = [](const ReadObj &ro) {
      std::multiset<std::tuple<std::string, std::uint64_t, std::uint64_t, unsigned, unsigned, unsigned, std::string>>
          r;
      for (std::size_t i = 1; i < ro.symbols.size(); i++) {
        const RoSymbol &y = ro.symbols[i];
        if (y.type == STT_SECTION) continue;
        // An index outside the section table is kept as a number: SHN_ABS, 0xfff1, would become
        // "65521".
        std::string sec = y.section < ro.sections.size() ? ro.sections[y.section].name : std::to_string(y.section);
        r.insert({y.name, y.value, y.size, y.binding, y.type, y.other, sec});
      }
      return r;
    };
    EXPECT_EQ(plain(a), plain(b));

    std::map<std::string, const RoRelocSection *> rel_before;
    // The map points into a.relocs, which must not change while the map is in use.
    for (const RoRelocSection &rs : a.relocs) rel_before[rs.name] = &rs;
    // With equal counts and every copied name found in the original, the loop below can go through
    // the copy's relocation sections alone.
    ASSERT_EQ(a.relocs.size(), b.relocs.size());
    for (const RoRelocSection &rs : b.relocs) {
      ASSERT_TRUE(rel_before.count(rs.name)) << rs.name;
      const RoRelocSection &old = *rel_before[rs.name];
      ASSERT_EQ(rs.relocs.size(), old.relocs.size()) << rs.name;
      // Records are compared position by position, so their order within a section must survive
      // the copy too.
      for (std::size_t i = 0; i < rs.relocs.size(); i++) {
        EXPECT_EQ(rs.relocs[i].offset, old.relocs[i].offset);
        EXPECT_EQ(rs.relocs[i].type, old.relocs[i].type) << rs.name << " #" << i;
        EXPECT_EQ(rs.relocs[i].symbol, old.relocs[i].symbol) << rs.name << " #" << i;
        EXPECT_EQ(rs.relocs[i].addend, old.relocs[i].addend);
      }
    }
  }
}

}  // namespace
