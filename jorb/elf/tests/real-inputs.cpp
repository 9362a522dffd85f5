// Objects, executables and shared objects made by clang and lld are read
// through the generic vectors, and every section, symbol, relocation and
// program header agrees field by field with what llvm-readobj reads.
#include "jorb/elf/tests/copier.h"
#include "jorb/elf/tests/inputs.h"
#include "jorb/elf/tests/readobj.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

using namespace elf_test;

namespace {

unsigned log2_of(std::uint64_t a) {
  unsigned r = 0;
  while (a >>= 1) r++;
  return r;
}

std::string without_version(const std::string &name, std::string *version) {
  std::size_t at = name.find('@');
  if (at == std::string::npos) return name;
  std::size_t v = name.find_first_not_of('@', at);
  if (version) *version = name.substr(v);
  return name.substr(0, at);
}

void check_symbol(jorb *a, asymbol *s, const RoSymbol &r, bool exec_like, const char *what) {
  SCOPED_TRACE(testing::Message() << what << " symbol " << r.name);
  ASSERT_TRUE(elf_symbol_is_elf(s));
  const Elf_Internal_Sym &isym = reinterpret_cast<elf_symbol_type *>(s)->internal_elf_sym;
  EXPECT_EQ(ELF_ST_BIND(isym.st_info), r.binding);
  EXPECT_EQ(ELF_ST_TYPE(isym.st_info), r.type);
  EXPECT_EQ(isym.st_other, r.other);
  EXPECT_EQ(isym.st_size, r.size);

  // A file of many sections has real ones at the reserved indices.
  const bool common = !r.real_section && r.section == SHN_COMMON;
  asection *expected;
  if (r.section == SHN_UNDEF)
    expected = &jorb_und_section;
  else if (common)
    expected = &jorb_com_section;
  else if (!r.real_section && r.section >= SHN_LORESERVE && r.section <= SHN_HIRESERVE)
    expected = &jorb_abs_section;
  else {
    asection *made = jorb_section_from_elf_index(a, elf_index_from_file(r.section));
    expected = made ? made : &jorb_abs_section;
  }
  EXPECT_EQ(s->section, expected) << s->section->name;
  if (common)
    EXPECT_EQ(s->value, r.size);
  else
    EXPECT_EQ(s->value + (exec_like ? s->section->vma : 0), r.value);

  flagword bind_flags = s->flags & (SYM_LOCAL | SYM_GLOBAL | SYM_WEAK);
  if (r.binding == STB_LOCAL) EXPECT_EQ(bind_flags, SYM_LOCAL);
  if (r.binding == STB_WEAK) EXPECT_EQ(bind_flags, SYM_WEAK);
  if (r.binding == STB_GLOBAL)
    EXPECT_EQ(bind_flags, r.section == SHN_UNDEF || common ? 0 : SYM_GLOBAL);
  EXPECT_EQ((s->flags & SYM_FUNCTION) != 0, r.type == STT_FUNC);
  EXPECT_EQ((s->flags & SYM_OBJECT) != 0, r.type == STT_OBJECT);
  EXPECT_EQ((s->flags & SYM_SECTION_SYM) != 0, r.type == STT_SECTION);
  EXPECT_EQ((s->flags & SYM_FILE) != 0, r.type == STT_FILE);
}

// CLEAN: the independent reader must not complain about the file either.
void compare(const Input &in, bool clean = false) {
  SCOPED_TRACE(in.label);
  ReadObj ro = readobj(in.path);
  ASSERT_TRUE(ro.ok) << ro.error;
  if (clean) EXPECT_EQ(ro.error, "") << "llvm-readobj complained";
  jorb *a = open_as(in.path);
  ASSERT_NE(a, nullptr) << jorb_errmsg(jorb_get_error());
  Closer close{a};
  EXPECT_STREQ(a->xvec->name, in.vector);
  EXPECT_EQ(elf_elfheader(a)->e_machine, ro.machine);
  EXPECT_EQ(jorb_get_start_address(a), ro.entry);
  EXPECT_EQ(elf_index_to_file(elf_elfheader(a)->e_shstrndx), ro.shstrndx);
  bool exec_like = ro.type == ET_EXEC || ro.type == ET_DYN;
  EXPECT_EQ((jorb_get_file_flags(a) & EXEC_P) != 0, ro.type == ET_EXEC);
  EXPECT_EQ((jorb_get_file_flags(a) & DYNAMIC) != 0, ro.type == ET_DYN);

  Model m = model_of(ro);

  // Sections.
  EXPECT_EQ(jorb_count_sections(a), m.sections.size());
  for (unsigned idx : m.sections) {
    const RoSection &r = ro.sections[idx];
    SCOPED_TRACE(testing::Message() << "section " << idx << " " << r.name);
    asection *s = jorb_section_from_elf_index(a, elf_index_from_file(idx));
    ASSERT_NE(s, nullptr);
    if (r.type == SHT_GROUP) {
      // A group section is named by its signature.
      ASSERT_LT(r.info, ro.symbols.size());
      EXPECT_EQ(s->name, ro.symbols[r.info].name);
      EXPECT_EQ(s->flags & (SEC_GROUP | SEC_EXCLUDE), SEC_GROUP | SEC_EXCLUDE);
    } else {
      EXPECT_EQ(s->name, r.name);
    }
    EXPECT_EQ(s->_raw_size, r.size);
    EXPECT_EQ(s->vma, r.address);
    EXPECT_EQ(static_cast<std::uint64_t>(s->filepos), r.offset);
    EXPECT_EQ(s->alignment_power, log2_of(r.align));
    bool nobits = r.type == SHT_NOBITS;
    EXPECT_EQ((s->flags & SEC_ALLOC) != 0, (r.flags & SHF_ALLOC) != 0);
    EXPECT_EQ((s->flags & SEC_LOAD) != 0, (r.flags & SHF_ALLOC) != 0 && !nobits);
    EXPECT_EQ((s->flags & SEC_HAS_CONTENTS) != 0, !nobits);
    EXPECT_EQ((s->flags & SEC_READONLY) != 0, (r.flags & SHF_WRITE) == 0);
    EXPECT_EQ((s->flags & SEC_CODE) != 0, (r.flags & SHF_EXECINSTR) != 0);
    EXPECT_EQ((s->flags & SEC_MERGE) != 0, (r.flags & SHF_MERGE) != 0);
    EXPECT_EQ((s->flags & SEC_STRINGS) != 0, (r.flags & SHF_STRINGS) != 0);
    EXPECT_EQ((s->flags & SEC_THREAD_LOCAL) != 0, (r.flags & SHF_TLS) != 0);
    EXPECT_EQ(elf_group_name(s) != nullptr, (r.flags & SHF_GROUP) != 0);
    if (r.flags & SHF_MERGE) EXPECT_EQ(s->entsize, r.entsize);
    std::uint64_t relocs = 0;
    for (unsigned t : m.tables_of[idx]) relocs += ro.sections[t].size / ro.sections[t].entsize;
    EXPECT_EQ(s->reloc_count, relocs);
    EXPECT_EQ((s->flags & SEC_RELOC) != 0, !m.tables_of[idx].empty());
  }

  // Symbols.
  std::vector<asymbol *> syms = symbols_of(a);
  if (ro.symbols.empty()) {
    EXPECT_EQ(syms.size(), 1u);
  } else {
    ASSERT_EQ(syms.size(), ro.symbols.size());  // ours has the NULL, theirs the null symbol
    for (std::size_t i = 1; i < ro.symbols.size(); i++) {
      // The reader names a section symbol after its section; the table has
      // no name for it.
      if (ro.symbols[i].type == STT_SECTION)
        EXPECT_STREQ(syms[i - 1]->name, "");
      else
        EXPECT_EQ(syms[i - 1]->name, ro.symbols[i].name);
      check_symbol(a, syms[i - 1], ro.symbols[i], exec_like, "static");
    }
  }

  // Relocations, table by table in index order.
  std::map<unsigned, const RoRelocSection *> ro_tables;
  for (const RoRelocSection &t : ro.relocs) ro_tables[t.index] = &t;
  for (const auto &[target, tables] : m.tables_of) {
    SCOPED_TRACE(testing::Message() << "relocations of section " << target);
    asection *s = jorb_section_from_elf_index(a, elf_index_from_file(target));
    ASSERT_NE(s, nullptr);
    std::vector<arelent *> rel = relocs_of(a, s, syms.data());
    std::vector<RoReloc> expected;
    for (unsigned t : tables) {
      ASSERT_TRUE(ro_tables.count(t));
      expected.insert(expected.end(), ro_tables[t]->relocs.begin(), ro_tables[t]->relocs.end());
    }
    ASSERT_EQ(rel.size(), expected.size());
    for (std::size_t i = 0; i < rel.size(); i++) {
      const RoReloc &r = expected[i];
      EXPECT_EQ(rel[i]->address + (exec_like ? s->vma : 0), r.offset) << i;
      EXPECT_EQ(static_cast<std::int64_t>(rel[i]->addend), r.has_addend ? r.addend : 0) << i;
      ASSERT_NE(rel[i]->howto, nullptr);
      EXPECT_STREQ(rel[i]->howto->name, "UNKNOWN");
      // Little-endian MIPS64 keeps its three types and symbol in a layout
      // of its own, which only its back end can take apart.
      if (in.mips64_little) continue;
      EXPECT_EQ(rel[i]->howto->type, r.type) << i;
      asymbol *sym = *rel[i]->sym_ptr_ptr;
      if (r.symbol_index == 0) {
        EXPECT_EQ(sym, jorb_abs_symbol) << i;
      } else {
        asymbol *listed = syms[r.symbol_index - 1];
        if (listed->flags & SYM_SECTION_SYM)
          EXPECT_EQ(sym, jorb_section_symbol(listed->section)) << i;
        else
          EXPECT_EQ(sym, listed) << i;
      }
    }
  }

  // Dynamic symbols with their versions.
  if (!ro.dynsyms.empty()) {
    long bound = jorb_get_dynamic_symtab_upper_bound(a);
    ASSERT_GT(bound, 0);
    std::vector<asymbol *> dyn(static_cast<std::size_t>(bound) / sizeof(asymbol *) + 1);
    long n = jorb_canonicalize_dynamic_symtab(a, dyn.data());
    ASSERT_EQ(static_cast<std::size_t>(n), ro.dynsyms.size() - 1);
    for (std::size_t i = 1; i < ro.dynsyms.size(); i++) {
      std::string version;
      std::string base = without_version(ro.dynsyms[i].name, &version);
      EXPECT_EQ(dyn[i - 1]->name, base);
      EXPECT_NE(dyn[i - 1]->flags & SYM_DYNAMIC, 0u);
      check_symbol(a, dyn[i - 1], ro.dynsyms[i], exec_like, "dynamic");
      if (!version.empty())
        EXPECT_EQ(_jorb_elf_version_name(a, reinterpret_cast<elf_symbol_type *>(dyn[i - 1])->version), version)
            << base;
    }

    // Dynamic relocations: every table of the dynamic symbols.
    std::size_t expected = 0;
    for (const RoSection &s : ro.sections)
      if ((s.type == SHT_REL || s.type == SHT_RELA) && s.link != m.symtab && s.entsize != 0)
        expected += s.size / s.entsize;
    long rb = jorb_get_dynamic_reloc_upper_bound(a);
    ASSERT_GT(rb, 0);
    std::vector<arelent *> drel(static_cast<std::size_t>(rb) / sizeof(arelent *));
    EXPECT_EQ(static_cast<std::size_t>(jorb_canonicalize_dynamic_reloc(a, drel.data(), dyn.data())), expected);
  }

  // Program headers.
  long pb = jorb_get_elf_phdr_upper_bound(a);
  ASSERT_GE(pb, 0);
  std::vector<Elf_Internal_Phdr> ph(static_cast<std::size_t>(pb) / sizeof(Elf_Internal_Phdr) + 1);
  int count = jorb_get_elf_phdrs(a, ph.data());
  ASSERT_EQ(static_cast<std::size_t>(count), ro.phdrs.size());
  for (int i = 0; i < count; i++) {
    SCOPED_TRACE(testing::Message() << "program header " << i);
    EXPECT_EQ(ph[i].p_type, ro.phdrs[i].type);
    EXPECT_EQ(ph[i].p_flags, ro.phdrs[i].flags);
    EXPECT_EQ(ph[i].p_offset, ro.phdrs[i].offset);
    EXPECT_EQ(ph[i].p_vaddr, ro.phdrs[i].vaddr);
    EXPECT_EQ(ph[i].p_paddr, ro.phdrs[i].paddr);
    EXPECT_EQ(ph[i].p_filesz, ro.phdrs[i].filesz);
    EXPECT_EQ(ph[i].p_memsz, ro.phdrs[i].memsz);
    EXPECT_EQ(ph[i].p_align, ro.phdrs[i].align);
  }
}

TEST(RealInputs, AgreeWithAnIndependentReader) {
  use_generic_vectors();
  ASSERT_FALSE(find_tool("llvm-readobj").empty()) << "llvm-readobj is missing (scripts/deps.sh installs it)";
  Inputs &all = inputs();
  for (const std::string &s : all.failed) ADD_FAILURE() << "not made: " << s;
  CollectMessages quiet;
  int checked = 0;
  for (const Input &in : all.list) {
#if JORB_ARCH_SIZE == 32
    // Addresses of 32 bits hold every ELF32 file but not all of the host's.
    if (std::string(in.vector).find("64") != std::string::npos) continue;
#endif
    compare(in);
    checked++;
  }
  // Every target this clang serves, the host's executables and shared object.
  EXPECT_GE(checked, 10);
  std::printf("checked %d inputs\n", checked);
}

// More sections than the reserved range of indices leaves room for: the
// file numbers its headers without a gap, so sections, symbols (through the
// extended index table) and relocation tables just below, inside and past
// the range must agree with the independent reader, in a file clang wrote
// and in the library's copy of it.  The numbering does not depend on the
// width of addresses and the file is large: the 64-bit build alone reads it.
#if JORB_ARCH_SIZE == 64
TEST(RealInputs, ManySectionsAgreeWithAnIndependentReader) {
  use_generic_vectors();
  ASSERT_FALSE(find_tool("llvm-readobj").empty()) << "llvm-readobj is missing (scripts/deps.sh installs it)";
  constexpr unsigned count = 65600;
  std::string source;
  source.reserve(count * 48);
  for (unsigned i = 0; i < count; i++) {
    const std::string n = std::to_string(i);
    source += ".section .t" + n + ",\"ax\",@progbits\n";
    if (i % 64 == 0) source += ".globl g" + n + "\ng" + n + ":\n";
    if (i % 100 == 0) source += ".Ll" + n + ":\n";
    source += ".byte 1\n";
  }
  source += ".section .late,\"a\",@progbits\n";
  for (const char *target : {".Ll65000", ".Ll65300", ".Ll65500", ".Ll65599", "g65280", "g65536"})
    source += std::string(".4byte ") + target + "\n";
  tesk_testing::ScratchDir dir;
  std::string object = dir.file("many.o"), why;
  ASSERT_TRUE(compile("mipsel-elf", dir.write("many.s", source), object, {}, &why)) << why;
  CollectMessages quiet;
  compare({"many sections", object, "elf32-little", false}, true);

  std::string copy = dir.file("copy.o");
  CopyResult r = copy_through_api(object, copy);
  ASSERT_TRUE(r.ok) << r.error << "\n" << messages();
  compare({"copy with many sections", copy, "elf32-little", false}, true);
}
#endif

TEST(RealInputs, GenericVectorsStepAsideForABackEnd) {
  use_test_backends();
  Inputs &all = inputs();
  for (const Input &in : all.list) {
    if (in.label.rfind("mipsel", 0) != 0 && in.label.rfind("mips-elf", 0) != 0) continue;
    jorb *a = open_as(in.path);
    ASSERT_NE(a, nullptr) << in.label;
    Closer close{a};
    EXPECT_NE(std::string(a->xvec->name).find("mips-test"), std::string::npos) << in.label;
    // The back end has no REL hook: its RELA hook decodes the REL tables.
    std::vector<asymbol *> syms = symbols_of(a);
    for (asection *s = a->sections; s; s = s->next)
      for (arelent *r : relocs_of(a, s, syms.data())) ASSERT_NE(r->howto, nullptr) << in.label;
  }
}

}  // namespace
