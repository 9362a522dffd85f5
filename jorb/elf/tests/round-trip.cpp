// Reading a real file and writing it back through the generic interface
// gives a file llvm-readobj reads without complaint, with the same sections,
// symbols and relocations; executables keep their program headers, and a
// copied host program still runs.
#include "jorb/elf/tests/copier.h"
#include "jorb/elf/tests/inputs.h"
#include "jorb/elf/tests/readobj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

using namespace elf_test;

namespace {

const RoSection *section_named(const ReadObj &ro, const std::string &name) {
  for (const RoSection &s : ro.sections)
    if (s.name == name) return &s;
  return nullptr;
}

std::string section_name(const ReadObj &ro, unsigned index) {
  if (index == SHN_UNDEF) return "*UND*";
  if (index == SHN_ABS) return "*ABS*";
  if (index == SHN_COMMON) return "*COM*";
  return index < ro.sections.size() ? ro.sections[index].name : "?";
}

using SymKey = std::tuple<std::string, std::uint64_t, std::uint64_t, unsigned, unsigned, unsigned, std::string>;

std::multiset<SymKey> plain_symbols(const ReadObj &ro) {
  std::multiset<SymKey> r;
  for (std::size_t i = 1; i < ro.symbols.size(); i++) {
    const RoSymbol &s = ro.symbols[i];
    if (s.type == STT_SECTION) continue;
    r.insert({s.name, s.value, s.size, s.binding, s.type, s.other, section_name(ro, s.section)});
  }
  return r;
}

using RelKey = std::tuple<std::uint64_t, std::uint64_t, std::string, std::int64_t>;

// The relocations the library attaches to sections, by the section's name.
std::map<std::string, std::vector<RelKey>> relocations(const ReadObj &ro) {
  Model m = model_of(ro);
  std::map<unsigned, const RoRelocSection *> tables;
  for (const RoRelocSection &t : ro.relocs) tables[t.index] = &t;
  std::map<std::string, std::vector<RelKey>> r;
  for (const auto &[target, list] : m.tables_of) {
    auto &out = r[ro.sections[target].name];
    for (unsigned t : list)
      if (tables.count(t))
        for (const RoReloc &x : tables[t]->relocs)
          out.push_back({x.offset, x.type, x.symbol, x.has_addend ? x.addend : 0});
  }
  return r;
}

std::uint64_t comparable_flags(std::uint64_t f) {
  return f & (SHF_WRITE | SHF_ALLOC | SHF_EXECINSTR | SHF_MERGE | SHF_STRINGS | SHF_GROUP | SHF_TLS);
}

void compare_copy(const Input &in, const ReadObj &a, const ReadObj &b, bool same_pages) {
  EXPECT_EQ(b.machine, a.machine);
  EXPECT_EQ(b.type, a.type);
  EXPECT_EQ(b.entry, a.entry);

  // Every section the library presents comes back with its attributes.
  jorb *h = open_as(in.path);
  ASSERT_NE(h, nullptr);
  Closer close{h};
  for (asection *s = h->sections; s; s = s->next) {
    const Elf_Internal_Shdr &ih = elf_section_data(s)->this_hdr;
    SCOPED_TRACE(s->name);
    const RoSection *o = section_named(b, s->name);
    ASSERT_NE(o, nullptr);
    // The writer types a section by its name where the name says more.
    std::string name = s->name;
    const elf_backend_data *bed = get_elf_backend_data(h);
    unsigned expected_type = ih.sh_type;
    if (name.rfind(".note", 0) == 0) expected_type = SHT_NOTE;
    if (ih.sh_type == SHT_REL || ih.sh_type == SHT_RELA) {
      if (name.rfind(".rela", 0) == 0 && bed->may_use_rela_p)
        expected_type = SHT_RELA;
      else if (name.rfind(".rel", 0) == 0 && bed->may_use_rel_p)
        expected_type = SHT_REL;
      else
        expected_type = SHT_PROGBITS;
    }
    EXPECT_EQ(o->type, expected_type);
    EXPECT_EQ(comparable_flags(o->flags), comparable_flags(ih.sh_flags));
    EXPECT_EQ(o->size, ih.sh_size);
    EXPECT_EQ(o->address, ih.sh_addr);
    EXPECT_EQ(o->align, std::max<std::uint64_t>(ih.sh_addralign, 1));
    if (ih.sh_flags & SHF_MERGE) EXPECT_EQ(o->entsize, ih.sh_entsize);
    if (o->type == SHT_PROGBITS && (ih.sh_flags & SHF_ALLOC)) EXPECT_EQ(o->offset % o->align, 0u);
  }

  EXPECT_EQ(plain_symbols(b), plain_symbols(a));
  // Locals come first and the table says where the globals start.
  const RoSection *symtab = section_named(b, ".symtab");
  if (symtab != nullptr) {
    for (std::size_t i = 1; i < b.symbols.size(); i++)
      EXPECT_EQ(b.symbols[i].binding == STB_LOCAL, i < symtab->info) << i;
  }

  if (!in.mips64_little) EXPECT_EQ(relocations(b), relocations(a));

  // Executables keep their segments.
  ASSERT_EQ(b.phdrs.size(), a.phdrs.size());
  for (std::size_t i = 0; i < a.phdrs.size(); i++) {
    SCOPED_TRACE(testing::Message() << "segment " << i);
    EXPECT_EQ(b.phdrs[i].type, a.phdrs[i].type);
    EXPECT_EQ(b.phdrs[i].flags, a.phdrs[i].flags);
    EXPECT_EQ(b.phdrs[i].vaddr, a.phdrs[i].vaddr);
    EXPECT_EQ(b.phdrs[i].paddr, a.phdrs[i].paddr);
    // Segments of the system's own types may reach past their sections
    // (to the end of a page); the copy sizes them from the sections.
    if (a.phdrs[i].type < 0x60000000) EXPECT_EQ(b.phdrs[i].memsz, a.phdrs[i].memsz);
    if (b.phdrs[i].type == PT_LOAD) {
      EXPECT_EQ(b.phdrs[i].filesz, a.phdrs[i].filesz);
      if (same_pages) {
        EXPECT_EQ(b.phdrs[i].align, a.phdrs[i].align);
        EXPECT_EQ(b.phdrs[i].offset % b.phdrs[i].align, b.phdrs[i].vaddr % b.phdrs[i].align);
      }
    }
  }
}

// Whether a copy through the generic vectors can keep everything: no symbol
// and no relocation table refers to a section of a processor-specific type
// (a MIPS file's debugging sections, for example), which only the target's
// own back end presents.
bool representable(const ReadObj &ro, bool host) {
  auto dropped = [&](unsigned idx) {
    if (idx == 0 || idx >= ro.sections.size()) return false;
    std::uint32_t type = ro.sections[idx].type;
    if (host && type == 0x70000001) return false;  // the test back end's unwind tables
    return type >= SHT_LOPROC && type <= SHT_HIPROC;
  };
  for (const RoSymbol &s : ro.symbols)
    if (s.section < SHN_LORESERVE && dropped(s.section)) return false;
  for (const RoSection &s : ro.sections)
    if ((s.type == SHT_REL || s.type == SHT_RELA) && dropped(s.info)) return false;
  return true;
}

class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(find_tool("llvm-readobj").empty()) << "llvm-readobj is missing (scripts/deps.sh installs it)";
    for (const std::string &s : inputs().failed) ADD_FAILURE() << "not made: " << s;
  }
  tesk_testing::ScratchDir out;
};

TEST_F(RoundTrip, CopiesReadBackTheSame) {
  CollectMessages quiet;
  int copied = 0;
  for (const Input &in : inputs().list) {
#if JORB_ARCH_SIZE == 32
    // Addresses of 32 bits hold every ELF32 file but not all of the host's.
    if (std::string(in.vector).find("64") != std::string::npos) continue;
#endif
    SCOPED_TRACE(in.label);
    // The host's files go through a back end with a real page size; the
    // others through the generic vectors.
    bool host = in.label.rfind("host", 0) == 0;
    if (host)
      use_test_backends();
    else
      use_generic_vectors();
    ReadObj a = readobj(in.path);
    if (!representable(a, host)) {
      std::printf("not copied, it needs its target's back end: %s\n", in.label.c_str());
      continue;
    }
    std::string copy = out.file("copy-" + std::to_string(copied++));
    CopyResult r = copy_through_api(in.path, copy);
    ASSERT_TRUE(r.ok) << r.error << "\n" << messages();
    ReadObj b = readobj(copy);
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_EQ(b.error, "") << "llvm-readobj complained";
    compare_copy(in, a, b, host);
  }
  EXPECT_GE(copied, 10);
}

// The host's programs are ELF64: the 32-bit build cannot hold their
// addresses, so these run in the 64-bit build only.
#if JORB_ARCH_SIZE == 64
TEST_F(RoundTrip, CopiedStaticProgramRuns) {
  const std::string &exe = inputs().static_exe;
  ASSERT_FALSE(exe.empty());
  use_test_backends();
  std::string copy = out.file("program");
  CopyResult r = copy_through_api(exe, copy);
  ASSERT_TRUE(r.ok) << r.error;
  tesk_testing::RunResult run = tesk_testing::run(copy, {});
  EXPECT_EQ(run.status, 42);
  EXPECT_EQ(run.out, "copied program runs\n");
}

// Moving one section of a segment to another load address splits the
// segment; the rest keep their places.
TEST_F(RoundTrip, MovingASectionSplitsItsSegment) {
  const std::string &exe = inputs().static_exe;
  ASSERT_FALSE(exe.empty());
  use_test_backends();
  std::string copy = out.file("moved");
  static jorb_vma moved_to = 0;
  ReadObj a = readobj(exe);
  const RoSection *data = section_named(a, ".data");
  ASSERT_NE(data, nullptr);
  moved_to = data->address + 0x100000;
  CopyResult r = copy_through_api(exe, copy, [](asection *s) {
    if (std::string(s->name) == ".data") s->lma = moved_to;
  });
  ASSERT_TRUE(r.ok) << r.error;
  ReadObj b = readobj(copy);
  ASSERT_TRUE(b.ok) << b.error;
  bool found = false;
  for (const RoPhdr &p : b.phdrs)
    if (p.type == PT_LOAD && p.paddr == moved_to) {
      found = true;
      EXPECT_EQ(p.vaddr, data->address);
    }
  EXPECT_TRUE(found);
}

#endif

}  // namespace
