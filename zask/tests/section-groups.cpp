// Section groups through mips-as and v850-as: members with relocations
// take their relocation tables into the group, flagged as members, and the
// group is named by its signature symbol.  What llvm-readobj reads from
// each object is checked against expected text, which llvm-mc's MIPS
// object of the same source must show too.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/run.h"

namespace {

using tesk_testing::run;
using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

std::string tool(const std::string &name) {
  for (const char *dir : {"/usr/bin/", "/usr/lib/llvm-14/bin/"})
    if (std::ifstream(dir + name).good()) return dir + name;
  return name;
}

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// One line per group: kind, signature with its symbol's binding and
// section, then the members, a member without SHF_GROUP marked "!"; one
// line per relocation of a group member; and any section flagged as a
// member that no group lists.
std::string group_view(const std::string &object) {
  RunResult llvm = run(tool("llvm-readobj"), {"-S", "--symbols", object});
  RunResult rel = run(tool("llvm-readobj"), {"-r", "--expand-relocs", object});
  RunResult grp = run(tool("llvm-readobj"), {"--section-groups", object});
  EXPECT_EQ(llvm.status, 0) << llvm.err;
  EXPECT_EQ(rel.status, 0) << rel.err;
  EXPECT_EQ(grp.status, 0) << grp.err;

  std::map<std::string, bool> group_flag;         // section name: has SHF_GROUP
  std::map<std::string, std::string> symbol_of;   // symbol name: "Binding in section"
  std::map<std::string, std::vector<std::string>> relocs;  // relocation section: its lines
  static const std::regex sec_re(R"(Name: (\S+) \(\d+\)\n\s+Type: \S+ \(0x[0-9A-F]+\)\n\s+Flags \[ \(0x([0-9A-F]+)\))");
  for (std::sregex_iterator i(llvm.out.begin(), llvm.out.end(), sec_re), end; i != end; ++i)
    group_flag[(*i)[1]] = (std::stoul((*i)[2], nullptr, 16) & 0x200) != 0;
  static const std::regex sym_re(
      R"(Name: (\S+) \(\d+\)\n\s+Value: \S+\n\s+Size: \S+\n\s+Binding: (\w+).*\n.*\n.*\n\s+Section: (\S+))");
  for (std::sregex_iterator i(llvm.out.begin(), llvm.out.end(), sym_re), end; i != end; ++i)
    symbol_of[(*i)[1]] = (*i)[2].str() + " in " + (*i)[3].str();
  // Relocation types by number: llvm-readobj names no V850 type.
  static const std::regex reloc_re(
      R"(Section \(\d+\) (\S+) \{((?:\n\s+Relocation \{\n\s+Offset: \S+\n\s+Type: .*\n\s+Symbol: \S+ .*\n(?:\s+Addend: .*\n)?\s+\})*))");
  static const std::regex entry_re(R"(Offset: (\S+)\n\s+Type: .*\((\d+)\)\n\s+Symbol: (\S+))");
  for (std::sregex_iterator i(rel.out.begin(), rel.out.end(), reloc_re), end; i != end; ++i) {
    std::string body = (*i)[2];
    for (std::sregex_iterator e(body.begin(), body.end(), entry_re); e != end; ++e)
      relocs[(*i)[1]].push_back((*e)[1].str() + " type " + (*e)[2].str() + " " + (*e)[3].str());
  }

  std::string view;
  std::map<std::string, bool> listed;
  // Each group: its name, its kind, its signature, then one member a line
  // up to the closing bracket.
  std::istringstream groups(grp.out);
  static const std::regex name_re(R"(^\s+Name: (\S+) \(\d+\)$)"), type_re(R"(^\s+Type: (\S+) \(0x)"),
      sig_re(R"(^\s+Signature: (\S*)$)"), member_re(R"(^\s+(\S+) \(\d+\)$)");
  std::vector<std::string> members;
  std::string group_name, kind;
  bool in_members = false;
  for (std::string line; std::getline(groups, line);) {
    std::smatch m;
    if (in_members) {
      if (line.find(']') != std::string::npos) {
        in_members = false;
        view += "\n";
      } else if (std::regex_search(line, m, member_re)) {
        std::string name = m[1];
        listed[name] = true;
        view += " " + name + (group_flag[name] ? "" : "!");
        members.push_back(name);
      }
    } else if (std::regex_search(line, m, name_re)) {
      group_name = m[1];
    } else if (std::regex_search(line, m, type_re)) {
      kind = m[1];
    } else if (std::regex_search(line, m, sig_re)) {
      std::string sig = m[1];
      view += kind + " " + group_name + " [" + sig + ": " + symbol_of[sig] + "]:";
    } else if (line.find("Section(s) in group [") != std::string::npos) {
      in_members = true;
    }
  }
  for (const std::string &name : members)
    for (const std::string &r : relocs[name]) view += name + ": " + r + "\n";
  for (const auto &[name, flagged] : group_flag)
    if (flagged && !listed[name]) view += "not listed: " + name + "\n";
  return view;
}

struct Assembler {
  const char *program;
  const char *call;  // an instruction with a relocation against ext
  const char *rel;   // the relocation tables' prefix
  const char *call_reloc;
  const char *word_reloc;
  const char *llvm_triple;  // empty: llvm-mc does not assemble for it
};

const Assembler assemblers[] = {
    {"mips-as", "jal ext\n\tnop", ".rel", "4" /* R_MIPS_26 */, "2" /* R_MIPS_32 */, "mipsel-elf"},
    {"v850-as", "jarl ext, lp", ".rela", "2" /* R_V850_22_PCREL */, "6" /* R_V850_ABS32 */, ""},
};

struct Shape {
  const char *name;
  const char *source;    // {call} is the assembler's relocated call
  const char *expected;  // {rel}, {call} and {word} are the assembler's
  const char *llvm_expected = nullptr;  // llvm-mc's, where it differs
};

const Shape shapes[] = {
    {"comdat with a global signature",
     "\t.section .text.f,\"axG\",@progbits,f,comdat\n\t.globl f\nf:\t{call}\n",
     "COMDAT .group [f: Global in .text.f]: .text.f {rel}.text.f\n"
     "{rel}.text.f: 0x0 type {call} ext\n"},
    {"two members, one with relocations",
     "\t.section .text.g,\"axG\",@progbits,g,comdat\n\t.globl g\ng:\t{call}\n"
     "\t.section .rodata.g,\"aG\",@progbits,g,comdat\n\t.word 7\n",
     "COMDAT .group [g: Global in .text.g]: .text.g {rel}.text.g .rodata.g\n"
     "{rel}.text.g: 0x0 type {call} ext\n"},
    {"relocations in both members",
     "\t.section .text.h,\"axG\",@progbits,h,comdat\n\t.globl h\nh:\t{call}\n"
     "\t.section .data.h,\"awG\",@progbits,h,comdat\n\t.word ext\n",
     "COMDAT .group [h: Global in .text.h]: .text.h {rel}.text.h .data.h {rel}.data.h\n"
     "{rel}.text.h: 0x0 type {call} ext\n"
     "{rel}.data.h: 0x0 type {word} ext\n"},
    {"not comdat, a local signature",
     "\t.section .text.l,\"axG\",@progbits,l\nl:\t{call}\n",
     "(unknown) .group [l: Local in .text.l]: .text.l {rel}.text.l\n"
     "{rel}.text.l: 0x0 type {call} ext\n"},
    {"two groups",
     "\t.section .text.a,\"axG\",@progbits,a,comdat\n\t.globl a\na:\t{call}\n"
     "\t.section .text.b,\"axG\",@progbits,b,comdat\n\t.weak b\nb:\t.word ext\n",
     "COMDAT .group [a: Global in .text.a]: .text.a {rel}.text.a\n"
     "COMDAT .group [b: Weak in .text.b]: .text.b {rel}.text.b\n"
     "{rel}.text.a: 0x0 type {call} ext\n"
     "{rel}.text.b: 0x0 type {word} ext\n"},
    // A signature that names no symbol: a local of the group's name signs
    // each group, or a linker would take both for one.  llvm-mc names the
    // group section .group; here it is named after the group.
    {"two groups whose names no symbol has",
     "\t.section .text.f,\"axG\",@progbits,f,comdat\n\t{call}\n"
     "\t.section .text.g,\"axG\",@progbits,g,comdat\n\t.word ext\n",
     "COMDAT f [f: Local in f]: .text.f {rel}.text.f\n"
     "COMDAT g [g: Local in g]: .text.g {rel}.text.g\n"
     "{rel}.text.f: 0x0 type {call} ext\n"
     "{rel}.text.g: 0x0 type {word} ext\n",
     "COMDAT .group [f: Local in .group]: .text.f {rel}.text.f\n"
     "COMDAT .group [g: Local in .group]: .text.g {rel}.text.g\n"
     "{rel}.text.f: 0x0 type {call} ext\n"
     "{rel}.text.g: 0x0 type {word} ext\n"},
};

TEST(SectionGroups, MembersTakeTheirRelocationTables) {
  ScratchDir dir;
  for (const Assembler &as : assemblers) {
    for (const Shape &shape : shapes) {
      SCOPED_TRACE(std::string(as.program) + ": " + shape.name);
      std::string source = dir.write("g.s", replace_all(shape.source, "{call}", as.call));
      auto expand = [&](const char *view) {
        return replace_all(replace_all(replace_all(view, "{rel}", as.rel), "{call}", as.call_reloc), "{word}",
                           as.word_reloc);
      };
      const std::string expected = expand(shape.expected);
      std::string object = dir.file("g.o");
      RunResult r = run(tesk_testing::bin(as.program), {"-o", object, source});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(group_view(object), expected);
      if (*as.llvm_triple == '\0') continue;
      std::string theirs = dir.file("llvm.o");
      RunResult l = run(tool("llvm-mc"), {"-triple=" + std::string(as.llvm_triple), "-filetype=obj", "-o", theirs, source});
      ASSERT_EQ(l.status, 0) << l.err;
      EXPECT_EQ(group_view(theirs), shape.llvm_expected != nullptr ? expand(shape.llvm_expected) : expected)
          << "llvm-mc's object";
    }
  }
}

// Two objects, each with the COMDAT groups f and g, whose names no symbol
// has: lld and mips-kelm keep one copy of each group, and the program adds
// up what each copy returns.  Signed by unnamed section symbols, lld took
// an object's two groups for one and dropped the second.
TEST(SectionGroups, GroupsWhoseNamesNoSymbolHasLinkAndRun) {
  const std::string groups =
      "\t.section .text.f,\"axG\",@progbits,f,comdat\n\t.globl get_f\nget_f:\tli $2,7\n\tjr $31\n"
      "\t.section .text.g,\"axG\",@progbits,g,comdat\n\t.globl get_g\nget_g:\tli $2,30\n\tjr $31\n";
  const std::string first = groups +
                            "\t.text\n\t.globl __start\n__start:\tjal get_f\n\tmove $16,$2\n\tjal get_g\n"
                            "\taddu $16,$16,$2\n\tjal from_b\n\taddu $4,$16,$2\n\tli $2,4001\n\tsyscall\n";
  const std::string second = groups +
                             "\t.text\n\t.globl from_b\nfrom_b:\taddiu $sp,$sp,-8\n\tsw $31,4($sp)\n"
                             "\tsw $16,0($sp)\n\tjal get_f\n\tmove $16,$2\n\tjal get_g\n\taddu $2,$16,$2\n"
                             "\tlw $16,0($sp)\n\tlw $31,4($sp)\n\taddiu $sp,$sp,8\n\tjr $31\n";
  ScratchDir dir;
  std::vector<std::string> objects;
  for (const auto &[name, source] : {std::pair<std::string, std::string>{"first", first}, {"second", second}}) {
    objects.push_back(dir.file(name + ".o"));
    RunResult r = run(tesk_testing::bin("mips-as"), {"-march=mips32", "-EL", "-o", objects.back(), dir.write(name + ".s", source)});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  const struct {
    std::string linker;
    std::vector<std::string> flags;
  } links[] = {
      {tool("ld.lld"), {"-static", "-e", "__start"}},
      {tesk_testing::bin("mips-kelm"), {"-EL", "-e", "__start"}},
  };
  for (const auto &link : links) {
    SCOPED_TRACE(link.linker);
    std::vector<std::string> args = link.flags;
    args.insert(args.end(), {"-o", dir.file("program"), objects[0], objects[1]});
    RunResult l = run(link.linker, args);
    ASSERT_EQ(l.status, 0) << l.err;
    EXPECT_EQ(l.err, "");
    // 7 + 30 from each object.
    EXPECT_EQ(run("/usr/bin/qemu-mipsel", {dir.file("program")}).status, 74);
  }
}

}  // namespace
