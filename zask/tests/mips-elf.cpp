// The ELF layer through mips-as: symbol binding, type, size, visibility and
// versions, common and thread-local common symbols, section groups and the
// virtual-table records, read back with the tests' own ELF reader.
#include "zask/tests/mips-support.h"

namespace mips_test {
namespace {

constexpr unsigned STB_LOCAL = 0, STB_GLOBAL = 1, STB_WEAK = 2;
constexpr unsigned STT_NOTYPE = 0, STT_OBJECT = 1, STT_FUNC = 2, STT_TLS = 6;  // a symbol of a TLS section is STT_TLS
constexpr unsigned SHN_COMMON = 0xfff2;

const elf_symbol *symbol(const elf_file &f, const std::string &name) {
  for (const elf_symbol &s : f.symbols)
    if (s.name == name && (s.info & 0xf) != 3) return &s;
  return nullptr;
}

TEST(MipsElf, SymbolDirectives) {
  ScratchDir dir;
  Assembled r = assemble(dir,
                         "\t.tls_common t1,8,4\n"
                         "\t.comm c1,16,8\n"
                         "\t.comm c2,8,\"bss\"\n"
                         "\t.local l1\n\t.comm l1,4,4\n"
                         "\t.section .tbss,\"awT\",@nobits\nh:\t.space 4\n"
                         "\t.hidden h, i\n"
                         "\t.text\nf:\tnop\n\tnop\n\t.size f, .-f\n\t.type f,@function\n"
                         "\t.type o,STT_OBJECT\n\t.data\no:\t.word 1\n\t.size o,4\n"
                         "\t.symver f,f@@V1\n\t.globl f\n\t.protected f\n"
                         "\t.weak w\n\t.word w\n"
                         "\t.internal i\ni:\n",
                         {});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  elf_file f = read_elf(r.object);
  struct Want {
    const char *name;
    unsigned bind, type, other;
    std::uint32_t size;
  } wants[] = {
      {"t1", STB_GLOBAL, STT_TLS, 0, 8},   {"c1", STB_GLOBAL, STT_OBJECT, 0, 16}, {"c2", STB_GLOBAL, STT_OBJECT, 0, 8},
      {"l1", STB_LOCAL, STT_OBJECT, 0, 4}, {"h", STB_LOCAL, STT_TLS, 2, 0},    {"f", STB_GLOBAL, STT_FUNC, 3, 8},
      {"f@@V1", STB_GLOBAL, STT_FUNC, 3, 8}, {"o", STB_LOCAL, STT_OBJECT, 0, 4},  {"w", STB_WEAK, STT_NOTYPE, 0, 0},
      {"i", STB_LOCAL, STT_NOTYPE, 1, 0},
  };
  for (const Want &w : wants) {
    SCOPED_TRACE(w.name);
    const elf_symbol *s = symbol(f, w.name);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->info >> 4, w.bind);
    EXPECT_EQ(s->info & 0xfu, w.type);
    EXPECT_EQ(s->other & 3u, w.other);
    EXPECT_EQ(s->size, w.size);
  }
  // Commons carry their alignment as value; the "bss" form aligns to the size.
  EXPECT_EQ(symbol(f, "c1")->shndx, SHN_COMMON);
  EXPECT_EQ(symbol(f, "c1")->value, 8u);
  EXPECT_EQ(symbol(f, "c2")->value, 8u);
  EXPECT_EQ(symbol(f, "t1")->shndx, SHN_COMMON);
  EXPECT_EQ(f.sections[symbol(f, "l1")->shndx].name, ".bss");
}

TEST(MipsElf, SymbolDirectiveErrors) {
  struct Case {
    const char *source;
    const char *message;
  } cases[] = {
      {"\t.local x\n\t.comm x,4,3\n", "t.s:2: Error: common alignment not a power of 2"},
      {"\t.size f g\n", "t.s:1: Error: expected comma after name `f' in .size directive"},
      {"f:\n\t.size f, g\n", "Error: .size expression too complicated to fix up"},
      {"\t.type f,@bogus\n", "t.s:1: Error: unrecognized symbol type \"bogus\""},
      {"\t.symver f,fv\n", "t.s:1: Error: missing version name in `fv' for symbol `f'"},
      {"\t.symver f,f@@V1\n\t.word f\n", "Error: invalid attempt to declare external version name as default in symbol `f@@V1'"},
      {"\t.vtable_inherit C, 0\n", "t.s:1: Error: expected `C' to have already been set for .vtable_inherit"},
      {"x:\n\t.comm x,4\n", "t.s:2: Error: symbol `x' is already defined"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    ScratchDir dir;
    Assembled r = assemble(dir, c.source, {});
    EXPECT_NE(r.result.err.find(c.message), std::string::npos) << r.result.err;
    EXPECT_EQ(r.result.status, 1);
  }
}

// A label defined again is the one error, whatever the directive or
// instruction after it: the target is not handed a symbol of another
// section (or another place) as a label of this one.
TEST(MipsElf, ALabelDefinedAgainIsOneError) {
  struct Case {
    const char *source;
    const char *message;
  } cases[] = {
      {"\t.text\nx:\tnop\n\t.data\nx:\t.word 1\n", ":4: Error: symbol `x' is already defined\n"},
      {"\t.text\nx:\tnop\n\t.data\nx:\t.half 1\n", ":4: Error: symbol `x' is already defined\n"},
      {"\t.text\nx:\tnop\n\t.data\nx:\t.float 1\n", ":4: Error: symbol `x' is already defined\n"},
      {"\t.data\nx:\t.word 1\n\t.text\nx:\taddiu $2,$2,1\n", ":4: Error: symbol `x' is already defined\n"},
      {"\t.set mips16\nx:\tnop\n\t.data\nx:\t.word 1\n", ":4: Error: symbol `x' is already defined\n"},
      {"\t.comm x,4\nx:\t.word 1\n", ":2: Error: symbol `x' is already defined as \"*COM*\"/4\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    ScratchDir dir;
    Assembled r = assemble(dir, c.source, {});
    const std::string src = dir.file("t.s");
    EXPECT_EQ(r.result.err, src + ": Assembler messages:\n" + src + c.message);
    EXPECT_EQ(r.result.status, 1);
  }
}

// A label is not carried into the absolute section by .struct or .offset:
// what follows there never moves it (nor fails an internal check).
TEST(MipsElf, ALabelStaysBehindTheAbsoluteSection) {
  struct Case {
    const char *source;
    const char *message;  // null: assembles cleanly
  } cases[] = {
      {"\t.text\n\tnop\nx:\n\t.offset 0\n\t.align 2\n", nullptr},
      {"\t.text\n\tnop\nx:\n\t.struct 8\n\t.half 1\n", ":5: Error: attempt to store value in absolute section\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    ScratchDir dir;
    Assembled r = assemble(dir, c.source, {});
    const std::string src = dir.file("t.s");
    if (c.message != nullptr) {
      EXPECT_EQ(r.result.err, src + ": Assembler messages:\n" + src + c.message);
      EXPECT_EQ(r.result.status, 1);
      continue;
    }
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    const elf_file f = read_elf(r.object);
    const elf_symbol *x = symbol(f, "x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->value, 4u);
  }
}

// A label given another value (.set, "=", .equ) before the data or
// instruction that follows it is that value, not a label of the data: the
// data is still aligned, and nothing fails an internal check.
TEST(MipsElf, ALabelGivenAnotherValueKeepsIt) {
  struct Case {
    const char *assignment;
    const char *next;
    std::uint32_t next_label;  // where the label after the statement lands
  } cases[] = {
      {".set s2, 4", ".word 1", 8},  {"s2 = 4", ".half 1", 4},       {".equ s2, 4", ".float 1.5", 8},
      {".set s2, 4", ".double 1", 16}, {".set s2, 4", ".align 3", 8}, {".set s2, 4", ".gpword 0", 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.assignment) + " / " + c.next);
    ScratchDir dir;
    Assembled r = assemble(dir, std::string("\t.data\n\t.byte 7\ns2:\n\t") + c.assignment + "\n\t" + c.next +
                                    "\nnext:\t.byte 0\n",
                           {});
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    EXPECT_EQ(r.result.err, "");
    const elf_file f = read_elf(r.object);
    const elf_symbol *s2 = symbol(f, "s2"), *next = symbol(f, "next");
    ASSERT_NE(s2, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(s2->value, 4u);
    EXPECT_EQ(s2->shndx, 0xfff1u) << "absolute";
    EXPECT_EQ(next->value, c.next_label);
  }
  // In MIPS16 code the value is not marked as a MIPS16 address either.
  ScratchDir dir;
  Assembled r = assemble(dir, "\t.set mips16\n\tnop\ns2:\n\t.set s2, 4\n\tnop\n\t.insn\n", {});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  const elf_file f = read_elf(r.object);
  const elf_symbol *s2 = symbol(f, "s2");
  ASSERT_NE(s2, nullptr);
  EXPECT_EQ(s2->value, 4u);
  EXPECT_EQ(s2->other, 0u);
}

// A gp table, content or events section names the section it describes
// by the rest of its name.  One that names no section is named with the
// object, the run fails and leaves no object; one that does is linked to it.
TEST(MipsElf, SectionsThatDescribeAnotherNeedIt) {
  struct Case {
    const char *section;
    const char *message;  // null: assembles, linked to `described`
    const char *described;
  } cases[] = {
      {".MIPS.content", "the name does not say which section it describes", nullptr},
      {".MIPS.events", "the name does not say which section it describes", nullptr},
      {".MIPS.post_rel", "the name does not say which section it describes", nullptr},
      {".gptab.x", "it describes section .x, which is not in the file", nullptr},
      {".gptab.sdata", "it describes section .sdata, which is not in the file", nullptr},
      {".MIPS.contentfoo", "it describes section foo, which is not in the file", nullptr},
      {".MIPS.content.text", nullptr, ".text"},
      {".MIPS.events.data", nullptr, ".data"},
      {".gptab.data", nullptr, ".data"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.section);
    ScratchDir dir;
    Assembled r = assemble(dir, std::string("\t.section ") + c.section + "\n\t.word 1\n\t.data\n\t.word 2\n", {});
    EXPECT_EQ(r.result.err.find("assertion"), std::string::npos) << r.result.err;
    if (c.message != nullptr) {
      EXPECT_EQ(r.result.status, 1);
      EXPECT_NE(r.result.err.find(r.object + ": section " + c.section + ": " + c.message + "\n"), std::string::npos)
          << r.result.err;
      EXPECT_FALSE(std::ifstream(r.object).good());
      continue;
    }
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    const elf_file f = read_elf(r.object);
    const elf_section *own = f.find(c.section);
    ASSERT_NE(own, nullptr);
    const std::uint32_t link = std::string(c.section).rfind(".gptab", 0) == 0 ? own->info : own->link;
    ASSERT_LT(link, f.sections.size());
    EXPECT_EQ(f.sections[link].name, c.described);
  }
}

// A label that names a macro is undefined again and not kept for the next
// data or instruction: what follows never moves it (nor fails an internal
// check in the alignment of a section it is not in).
TEST(MipsElf, ALabelNamingAMacroIsNotPlacedLater) {
  ScratchDir dir;
  Assembled r = assemble(dir, "\t.data\ntable:\t.macro twice r\n\t.endm\n\t.float 1.5\n\t.word table\n", {});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_EQ(r.result.err, "");
  const elf_file f = read_elf(r.object);
  const elf_symbol *table = symbol(f, "table");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->shndx, 0u) << "undefined";
}

// A refused common is one error, which quotes the rest of its line only;
// the next line is assembled as usual.
TEST(MipsElf, ARefusedCommonIsOneMessage) {
  ScratchDir dir;
  Assembled r = assemble(dir, "\t.comm w,8,\"foo\",1\n\t.comm v,8,\"bss\"\n\t.comm x 8\n", {});
  EXPECT_EQ(r.result.status, 1);
  const std::string src = dir.file("t.s");
  EXPECT_EQ(r.result.err, src + ": Assembler messages:\n" + src + ":1: Error: bad .common segment \"foo\",1\n" + src +
                              ":3: Error: expected comma after symbol-name\n");
}

TEST(MipsElf, VirtualTableRecords) {
  ScratchDir dir;
  Assembled r = assemble(dir, "\t.data\nC:\t.word 0\n\t.vtable_inherit C, P\n\t.vtable_entry C, 8\n", {});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  elf_file f = read_elf(r.object);
  const elf_section *data = f.find(".data");
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->relocs.size(), 2u);
  EXPECT_EQ(data->relocs[0].type, 253u);  // R_MIPS_GNU_VTINHERIT
  EXPECT_EQ(data->relocs[0].symbol, "P");
  EXPECT_EQ(data->relocs[1].type, 254u);  // R_MIPS_GNU_VTENTRY
  EXPECT_EQ(data->relocs[1].symbol, "C");
  EXPECT_EQ(data->relocs[1].offset, 8u);  // the record's offset travels as its address
}

// Sections with the "G" flag join groups: a COMDAT group whose signature
// is a symbol in the table is named ".group", another takes the group's name.
TEST(MipsElf, SectionGroups) {
  ScratchDir dir;
  Assembled r = assemble(dir,
                         "\t.section .text.f,\"axG\",@progbits,f,comdat\nf:\tnop\n"
                         "\t.section .data.f,\"awG\",@progbits,f,comdat\n\t.word 1\n"
                         "\t.section .rodata.g,\"aG\",@progbits,grp\n\t.word 2\n",
                         {});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_EQ(r.result.err, "");
  elf_file f = read_elf(r.object);
  std::vector<const elf_section *> groups;
  for (const elf_section &s : f.sections)
    if (s.type == 17) groups.push_back(&s);
  ASSERT_EQ(groups.size(), 2u);
  auto index_of = [&](const std::string &name) {
    for (std::size_t i = 0; i < f.sections.size(); ++i)
      if (f.sections[i].name == name) return static_cast<std::uint32_t>(i);
    return 0u;
  };
  EXPECT_EQ(groups[0]->name, ".group");
  ASSERT_EQ(groups[0]->data.size(), 12u);
  EXPECT_EQ(f.word(groups[0]->data, 0), 1u);  // GRP_COMDAT
  EXPECT_EQ(f.word(groups[0]->data, 4), index_of(".text.f"));
  EXPECT_EQ(f.word(groups[0]->data, 8), index_of(".data.f"));
  EXPECT_EQ(f.symbols[groups[0]->info].name, "f");
  EXPECT_EQ(groups[1]->name, "grp");
  ASSERT_EQ(groups[1]->data.size(), 8u);
  EXPECT_EQ(f.word(groups[1]->data, 0), 0u);
  EXPECT_EQ(f.word(groups[1]->data, 4), index_of(".rodata.g"));
  EXPECT_NE(f.find(".text.f")->flags & 0x200, 0u);  // SHF_GROUP
}

// The symbol table as llvm-readobj reads it: the .symtab's sh_info and each
// symbol's name and binding, in table order.
struct ReadTable {
  unsigned info = 0;
  std::vector<std::pair<std::string, std::string>> symbols;
};

ReadTable read_table(const std::string &object) {
  RunResult r = run(tool("llvm-readobj"), {"-S", "--symbols", object});
  EXPECT_EQ(r.status, 0) << r.err;
  ReadTable t;
  static const std::regex name(R"(^\s*Name: (\S*) \()"), info(R"(^\s*Info: (\d+))"), binding(R"(^\s*Binding: (\w+))");
  std::istringstream in(r.out);
  std::string line, last_name;
  bool in_symbols = false, in_symtab = false;
  while (std::getline(in, line)) {
    std::smatch m;
    if (line.rfind("Symbols [", 0) == 0) in_symbols = true;
    if (std::regex_search(line, m, name)) {
      last_name = m[1].str();
      in_symtab = !in_symbols && last_name == ".symtab";
    } else if (in_symtab && std::regex_search(line, m, info)) {
      t.info = static_cast<unsigned>(std::stoul(m[1].str()));
    } else if (in_symbols && std::regex_search(line, m, binding)) {
      t.symbols.emplace_back(last_name, m[1].str());
    }
  }
  return t;
}

// Every local precedes the .symtab's sh_info and every other symbol follows
// it, whatever order the source defines them in, in the assembler's object
// and in the copier's copy of it; lld takes both for a relocatable link.
TEST(MipsElf, LocalsBeforeTheGlobals) {
  struct Case {
    const char *what, *source, *local;
  } cases[] = {
      {"gp-relative local in .sdata",
       "\t.text\n\t.globl f\nf:\tlw $2, %gp_rel(small_item)($28)\n\tjr $31\n\tnop\n"
       "\t.sdata\nsmall_item:\t.word 5\n\t.globl g\ng:\t.word 6\n",
       "small_item"},
      {"local referenced from another section",
       "\t.text\n\t.globl f\nf:\tnop\nhelper:\tjr $31\n\tnop\n\t.globl h\nh:\tnop\n"
       "\t.data\n\t.word helper\n\t.weak w\n\t.word w\n",
       "helper"},
      {"locals between globals in several sections",
       "\t.data\n\t.globl d\nd:\t.word 1\nd_local:\t.word 2\n\t.comm c,4\n"
       "\t.text\n\t.globl t\nt:\tla $2, d_local\nt_local:\tjal t_local\n\tnop\n",
       "t_local"},
  };
  for (const Case &c : cases) {
    for (const char *order : {"-EL", "-EB"}) {
      SCOPED_TRACE(std::string(c.what) + " " + order);
      ScratchDir dir;
      Assembled r = assemble(dir, c.source, {order});
      ASSERT_EQ(r.result.status, 0) << r.result.err;
      std::string copy = dir.file("copy.o");
      RunResult copied = run(std::string(TESK_BIN_DIR) + "/mips-tansel", {"-g", "-o", copy, r.object});
      ASSERT_EQ(copied.status, 0) << copied.err;
      for (const std::string &object : {r.object, copy}) {
        SCOPED_TRACE(object);
        ReadTable t = read_table(object);
        ASSERT_GT(t.info, 0u);
        ASSERT_LE(t.info, t.symbols.size());
        bool found = false;
        for (std::size_t i = 0; i < t.symbols.size(); ++i) {
          EXPECT_EQ(t.symbols[i].second == "Local", i < t.info) << i << " " << t.symbols[i].first;
          found = found || (t.symbols[i].first == c.local && t.symbols[i].second == "Local");
        }
        EXPECT_TRUE(found) << c.local;
        RunResult lld = run(tool("ld.lld"), {"-r", "-o", dir.file("partial.o"), object});
        EXPECT_EQ(lld.status, 0) << lld.err;
        EXPECT_EQ(lld.err, "");
      }
    }
  }
}

}  // namespace
}  // namespace mips_test
