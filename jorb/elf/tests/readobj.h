// Reads what llvm-readobj says about a file: its LLVM-style text output
// parsed into records (sections, symbols, relocations, program headers),
// so tests compare fields rather than text.
#pragma once

#include "jorb/elf/tests/support.h"

#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace elf_test {

// One "Name {" or "Name [" block: its "Key: value" lines and inner blocks.
// A block has a handful of fields, kept in order; a key given twice reads
// as its last value.
struct Node {
  std::string name;
  std::string header;  // text after the name on the opening line, e.g. "(3) .rel.text"
  std::vector<std::pair<std::string, std::string>> fields;
  // Children are held by pointer, so a Node keeps its address when this vector grows. The parser's
  // stack of open blocks relies on that.
  std::vector<std::unique_ptr<Node>> children;

  // Gives the first direct child of that name, or null; deeper blocks are not searched.
  const Node *child(const std::string &n) const {
    for (const auto &c : children)
      if (c->name == n) return c.get();
    return nullptr;
  }
  // The pointers are borrowed from the tree, in the order of the output, and are valid while the
  // root lives.
  std::vector<const Node *> all(const std::string &n) const {
    std::vector<const Node *> r;
    for (const auto &c : children)
      if (c->name == n) r.push_back(c.get());
    return r;
  }
  const std::string *find(std::string_view k) const {
    // Searching from the back is what makes the last value of a repeated key win.
    for (auto it = fields.rbegin(); it != fields.rend(); ++it)
      if (it->first == k) return &it->second;
    return nullptr;
  }
  bool has(std::string_view k) const { return find(k) != nullptr; }
  // A missing key reads the same as an empty value; has() tells them apart, as the relocation
  // addend needs.
  std::string field(std::string_view k) const {
    const std::string *v = find(k);
    return v != nullptr ? *v : "";
  }
};

// The result points into the storage of s and must not outlive it. A carriage return is dropped at
// the end, so output with CRLF line ends parses the same.
inline std::string_view trim_view(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  std::size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

inline std::string trim(const std::string &s) { return std::string(trim_view(s)); }

// The tool's output on a file of many sections runs to a million lines: it
// is cut into views of one buffer, and only what is kept is copied.
inline std::unique_ptr<Node> parse_readobj(const std::string &text) {
  auto root = std::make_unique<Node>();
  // The back of the stack is the innermost open block, which receives the fields and children that
  // follow.
  std::vector<Node *> stack{root.get()};
  std::string_view rest_of_text(text);
  while (!rest_of_text.empty()) {
    std::size_t nl = rest_of_text.find('\n');
    std::string_view line = rest_of_text.substr(0, nl);
    // On a last line without a newline, substr(0, npos) above has already taken all the text, so
    // the rest is set empty to end the loop.
    rest_of_text = nl == std::string_view::npos ? std::string_view{} : rest_of_text.substr(nl + 1);
    std::string_view t = trim_view(line);
    if (t.empty()) continue;
    if (t == "}" || t == "]") {
      // The root is never popped, so a surplus closing line still leaves a block to add to.
      if (stack.size() > 1) stack.pop_back();
      continue;
    }
    char last = t.back();
    std::size_t brace = std::string_view::npos;
    if (last == '{') brace = t.size() - 1;
    // A bracket may have text after it, as in "Flags [ (0x6)", so it is looked for inside the line
    // as well as at its end. A colon marks a "Key: value" line, whose value may contain " ["
    // without opening a block.
    std::size_t bracket = t.find(" [");
    if (brace == std::string_view::npos && bracket != std::string_view::npos && t.find(':') == std::string_view::npos)
      brace = bracket;
    if (brace == std::string_view::npos && last == '[') brace = t.size() - 1;
    if (brace != std::string_view::npos) {
      std::string_view head = trim_view(t.substr(0, brace));
      std::string_view rest = brace + 1 < t.size() ? trim_view(t.substr(brace + 1)) : std::string_view{};
      auto node = std::make_unique<Node>();
      node->fields.reserve(10);  // a section's or symbol's fields: one block, not five
      // The name ends at the first space. "Section (3) .rel.text {" gives name "Section" and
      // header "(3) .rel.text"; "Flags [ (0x6)" has no space in its head, so the header is the
      // text after the bracket, "(0x6)".
      std::size_t sp = head.find(' ');
      node->name = std::string(sp == std::string_view::npos ? head : head.substr(0, sp));
      node->header = sp == std::string_view::npos ? std::string(rest)
                                                  : std::string(trim_view(head.substr(sp + 1))) + std::string(rest);
      if (node->header.empty()) node->header = std::string(rest);
      // The raw pointer is taken before the move empties node; the parent owns the block and the
      // stack merely refers to it.
      Node *raw = node.get();
      stack.back()->children.push_back(std::move(node));
      stack.push_back(raw);
      continue;
    }
    // The first ": " splits the line, so a value may contain further colons. The line is already
    // trimmed, so a key with an empty value ends in a bare colon and takes the second branch.
    std::size_t colon = t.find(": ");
    if (colon != std::string_view::npos)
      stack.back()->fields.emplace_back(std::string(t.substr(0, colon)), std::string(trim_view(t.substr(colon + 2))));
    else if (t.back() == ':')
      stack.back()->fields.emplace_back(std::string(t.substr(0, t.size() - 1)), std::string());
  }
  return root;
}

// "0x1A" or "26".
inline std::uint64_t number(const std::string &s) {
  // Empty text counts as 0, so an absent numeric field reads as 0. Text that does not start with a
  // number makes stoull throw.
  if (s.empty()) return 0;
  // A negative value is returned as its two's complement: "-4" becomes 0xfffffffffffffffc, which
  // the addend's cast to int64_t turns back into -4.
  if (s[0] == '-') return static_cast<std::uint64_t>(-static_cast<std::int64_t>(number(s.substr(1))));
  return std::stoull(s, nullptr, 0);
}

// The number in the last parentheses: "SHT_PROGBITS (0x1)" gives 1.
inline std::uint64_t paren_number(const std::string &s) {
  // Searching from the end skips parentheses in a name: "f(int) (0x5)" gives 5. Text without a
  // pair gives 0.
  std::size_t open = s.rfind('(');
  std::size_t close = s.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return 0;
  return number(s.substr(open + 1, close - open - 1));
}

// The text before the last parentheses: ".text (5)" gives ".text".
inline std::string before_paren(const std::string &s) {
  // A value that starts with a parenthesis has no name before it, so "(5)" gives an empty string
  // rather than itself.
  if (!s.empty() && s[0] == '(') return "";
  std::size_t open = s.rfind(" (");
  return open == std::string::npos ? s : s.substr(0, open);
}

// One section header, with type and flags as the raw numbers the tool prints in parentheses.
struct RoSection {
  unsigned index;
  std::string name;
  std::uint32_t type;
  std::uint64_t flags, address, offset, size;
  std::uint32_t link, info;
  std::uint64_t align, entsize;
};

// The numeric members have no initial values; to_symbol fills them, and readobj settles
// real_section afterwards.
struct RoSymbol {
  std::string name;
  std::uint64_t value, size;
  unsigned binding, type, other;
  unsigned section;  // raw section index
  // The section index names a section of the file, also when it lies in the
  // reserved range (an extended index of a file with that many sections).
  bool real_section = false;
  std::string section_name;  // as the tool names it
};

// An addend of 0 and no addend at all both leave 0 in addend; has_addend separates them, as
// between RELA and REL tables.
struct RoReloc {
  std::uint64_t offset;
  std::uint64_t type;
  std::string symbol;
  unsigned symbol_index;
  std::int64_t addend;
  bool has_addend;
};

struct RoRelocSection {
  unsigned index;  // of the relocation section
  std::string name;
  std::vector<RoReloc> relocs;
};

struct RoPhdr {
  std::uint32_t type;
  std::uint64_t offset, vaddr, paddr, filesz, memsz, align;
  std::uint32_t flags;
};

// The result of one run of the tool. The error text may be set while ok is true, since warnings do
// not fail the run; when ok is false the other members keep their defaults.
struct ReadObj {
  bool ok = false;
  std::string error;  // the tool's warnings and errors
  unsigned machine = 0, type = 0, shstrndx = 0;
  std::uint64_t entry = 0;
  std::vector<RoSection> sections;
  std::vector<RoSymbol> symbols;
  std::vector<RoSymbol> dynsyms;
  std::vector<RoRelocSection> relocs;
  std::vector<RoPhdr> phdrs;
};

// Turns a symbol block into a record, taking "Section: .text (0x2)" apart into index 2 and name
// ".text". It cannot see the section table, so real_section stays false here.
inline RoSymbol to_symbol(const Node *s) {
  RoSymbol r;
  r.name = before_paren(s->field("Name"));
  if (r.name == " " || r.name == "") r.name = "";
  r.value = number(s->field("Value"));
  r.size = number(s->field("Size"));
  r.binding = static_cast<unsigned>(paren_number(s->field("Binding")));
  r.type = static_cast<unsigned>(paren_number(s->field("Type")));
  // The tool prints this member as a block with the number in its header when there are flags to
  // list, and as a plain field otherwise.
  if (const Node *o = s->child("Other"))
    r.other = static_cast<unsigned>(paren_number(o->header));
  else
    r.other = static_cast<unsigned>(number(s->field("Other")));
  r.section = static_cast<unsigned>(paren_number(s->field("Section")));
  r.section_name = before_paren(s->field("Section"));
  return r;
}

// Runs the tool once and copies its parsed tree into plain records. Sections are read before
// symbols because judging a symbol's section index needs the finished section table.
inline ReadObj readobj(const std::string &path) {
  ReadObj ro;
  std::string tool = find_tool("llvm-readobj");
  if (tool.empty()) {
    ro.error = "no llvm-readobj";
    return ro;
  }
  // Without --expand-relocs a relocation is printed on one line, not as the "Relocation {" block
  // with named fields that is read below.
  tesk_testing::RunResult r = tesk_testing::run(
      tool, {"--file-headers", "--sections", "--symbols", "--dyn-symbols", "--relocations", "--expand-relocs",
             "--program-headers", path});
  ro.error = r.err;
  if (r.status != 0) return ro;
  auto root = parse_readobj(r.out);
  if (const Node *h = root->child("ElfHeader")) {
    ro.machine = static_cast<unsigned>(paren_number(h->field("Machine")));
    ro.type = static_cast<unsigned>(paren_number(h->field("Type")));
    ro.entry = number(h->field("Entry"));
    // "65535 (70006)": the escape, then the index kept in section header 0.
    const std::string shstrndx = h->field("StringTableSectionIndex");
    ro.shstrndx = static_cast<unsigned>(shstrndx.find('(') != std::string::npos ? paren_number(shstrndx)
                                                                                 : number(shstrndx));
  }
  if (const Node *ss = root->child("Sections")) {
    for (const Node *s : ss->all("Section")) {
      RoSection x;
      x.index = static_cast<unsigned>(number(s->field("Index")));
      x.name = before_paren(s->field("Name"));
      x.type = static_cast<std::uint32_t>(paren_number(s->field("Type")));
      const Node *flags = s->child("Flags");
      // The combined value stands in the header of the Flags block; its inner lines list the
      // single flags.
      x.flags = flags ? paren_number(flags->header) : 0;
      x.address = number(s->field("Address"));
      x.offset = number(s->field("Offset"));
      x.size = number(s->field("Size"));
      x.link = static_cast<std::uint32_t>(number(s->field("Link")));
      x.info = static_cast<std::uint32_t>(number(s->field("Info")));
      x.align = number(s->field("AddressAlignment"));
      x.entsize = number(s->field("EntrySize"));
      ro.sections.push_back(x);
    }
  }
  // An index below the reserved range needs just to be within the table. In the reserved range the
  // names must match too: 0xfff1 fails the bound in a file of 10 sections, but in one of 70000 the
  // name the tool gives tells an absolute symbol from section 65521.
  auto real = [&](RoSymbol r) {
    r.real_section = r.section != SHN_UNDEF && r.section < ro.sections.size() &&
                     (r.section < SHN_LORESERVE || ro.sections[r.section].name == r.section_name);
    return r;
  };
  if (const Node *ss = root->child("Symbols"))
    for (const Node *s : ss->all("Symbol")) ro.symbols.push_back(real(to_symbol(s)));
  if (const Node *ss = root->child("DynamicSymbols"))
    for (const Node *s : ss->all("Symbol")) ro.dynsyms.push_back(real(to_symbol(s)));
  if (const Node *rs = root->child("Relocations")) {
    for (const Node *sec : rs->all("Section")) {
      RoRelocSection rsec;
      // For the header "(3) .rel.text", dropping the first character leaves "3) .rel.text", and
      // number stops at the parenthesis with 3. The name starts two characters past the ") "
      // match.
      rsec.index = static_cast<unsigned>(number(sec->header.substr(1)));
      std::size_t close = sec->header.find(") ");
      rsec.name = close == std::string::npos ? "" : sec->header.substr(close + 2);
      for (const Node *rel : sec->all("Relocation")) {
        RoReloc x;
        x.offset = number(rel->field("Offset"));
        x.type = paren_number(rel->field("Type"));
        x.symbol = before_paren(rel->field("Symbol"));
        x.symbol_index = static_cast<unsigned>(paren_number(rel->field("Symbol")));
        x.has_addend = rel->has("Addend");
        x.addend = static_cast<std::int64_t>(number(rel->field("Addend")));
        rsec.relocs.push_back(x);
      }
      ro.relocs.push_back(std::move(rsec));
    }
  }
  if (const Node *ps = root->child("ProgramHeaders")) {
    for (const Node *p : ps->all("ProgramHeader")) {
      RoPhdr x;
      x.type = static_cast<std::uint32_t>(paren_number(p->field("Type")));
      x.offset = number(p->field("Offset"));
      x.vaddr = number(p->field("VirtualAddress"));
      x.paddr = number(p->field("PhysicalAddress"));
      x.filesz = number(p->field("FileSize"));
      x.memsz = number(p->field("MemSize"));
      x.align = number(p->field("Alignment"));
      const Node *flags = p->child("Flags");
      x.flags = flags ? static_cast<std::uint32_t>(paren_number(flags->header)) : 0;
      ro.phdrs.push_back(x);
    }
  }
  // Set last, so ok means that the whole output was converted.
  ro.ok = true;
  return ro;
}

// Section types the generic code makes sections of.
inline bool type_made_into_section(std::uint32_t type) {
  // Symbol, string and relocation tables are left out because their fate depends on the rest of
  // the file; model_of decides those.
  switch (type) {
    case SHT_PROGBITS: case SHT_HASH: case SHT_NOTE: case SHT_NOBITS: case SHT_INIT_ARRAY:
    case SHT_FINI_ARRAY: case SHT_PREINIT_ARRAY: case SHT_DYNSYM: case SHT_DYNAMIC: case SHT_GROUP:
    case SHT_GNU_verdef: case SHT_GNU_verneed: case SHT_GNU_versym:
      return true;
    default:
      return false;
  }
}

// What the library makes of a file's headers read through a generic vector:
// which become sections and which relocation tables belong to a section.
struct Model {
  // Zero means no symbol table, which is unambiguous because header 0 is the reserved null entry.
  unsigned symtab = 0, symtab_strtab = 0;
  std::set<unsigned> sections;            // header indices that are library sections
  std::map<unsigned, std::vector<unsigned>> tables_of;  // target index -> relocation tables
};

// The symbol table is found in a pass of its own, since string and relocation tables that come
// before it are judged by its index and link. With several symbol tables the last one counts.
inline Model model_of(const ReadObj &ro) {
  Model m;
  bool dynamic = ro.type == ET_DYN;
  for (const RoSection &s : ro.sections)
    if (s.type == SHT_SYMTAB) {
      m.symtab = s.index;
      m.symtab_strtab = s.link;
    }
  auto made = [&](const RoSection &s) {
    if (type_made_into_section(s.type)) return true;
    // The string tables for section names and for the symbol table are consumed by the reader;
    // another one, such as .dynstr, becomes a section.
    if (s.type == SHT_STRTAB) return s.index != ro.shstrndx && s.index != m.symtab_strtab;
    if (s.type == SHT_SYMTAB) return (s.flags & SHF_ALLOC) != 0 && dynamic;
    return false;
  };
  for (const RoSection &s : ro.sections) {
    if (s.index == 0) continue;
    if (s.type == SHT_REL || s.type == SHT_RELA) {
      // A relocation table belongs to its target if it links to the symbol table and its info
      // names a section that is itself made. With the symbol table at 8, a table at 3 with link 8
      // and info 2 gives tables_of[2] = {3}. One linked to the dynamic symbols becomes a section
      // instead. The bound is tested before info is used as an index, and the lookup takes a
      // position in ro.sections to be the header index.
      bool attached = s.link == m.symtab && m.symtab != 0 && s.info != 0 && s.info < ro.sections.size() &&
                      made(ro.sections[s.info]);
      if (attached)
        m.tables_of[s.info].push_back(s.index);
      else
        m.sections.insert(s.index);
      continue;
    }
    if (made(s)) m.sections.insert(s.index);
  }
  return m;
}

}  // namespace elf_test
