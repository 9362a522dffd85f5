// Real i386 COFF objects made by llvm-mc and clang: what the library reads is
// compared field by field with what llvm-readobj says, and what the library
// writes back (through the generic copy path) is read again by llvm-readobj.
#include "coff-support.h"
#include "jorb/elf/elf.h"
#include "jorb/simple-formats.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <memory>
#include <sstream>

using namespace coff_test;

namespace {

// One "Name {" or "Name [" block of llvm-readobj's output: its "Key: value"
// lines, its other lines and its inner blocks.
struct Node {
  // Text before the colon in the opening line, or all of it without a colon; parse fills it in,
  // and the root's stays empty.
  std::string name;
  // One value per key: a key repeated within a block keeps the later value.
  std::map<std::string, std::string> fields;
  // Lines without ": " in file order. Relocation entries land here, and their order is compared
  // one by one.
  std::vector<std::string> lines;
  std::vector<std::unique_ptr<Node>> children;

  // Returns borrowed pointers into the tree, in file order, so the Node must outlive the vector.
  std::vector<const Node *> all(const std::string &n) const {
    std::vector<const Node *> r;
    for (const auto &c : children)
      if (c->name == n) r.push_back(c.get());
    return r;
  }
  // Gives the first child of that name, or nullptr when there is none, which is how callers test
  // for optional blocks such as AuxSectionDef.
  const Node *child(const std::string &n) const {
    auto v = all(n);
    return v.empty() ? nullptr : v[0];
  }
  // A missing key and an empty value both give "", so a caller cannot tell them apart.
  std::string field(const std::string &k) const {
    auto it = fields.find(k);
    return it == fields.end() ? "" : it->second;
  }
  // Base 0 lets strtol take "0x14" and "20" alike, and it stops at the first character that does
  // not fit. A missing key gives 0, so comparing with 0 does not prove that the field was printed.
  long number(const std::string &k) const { return std::strtol(field(k).c_str(), nullptr, 0); }
};

// Indentation goes because nesting is tracked by brackets, not by columns; "\r" is cut only at the
// end.
std::string trim(const std::string &s) {
  std::size_t b = s.find_first_not_of(" \t");
  // A blank line has no first character, and substr at npos would throw.
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// Builds the tree in one pass. The stack holds the open blocks with the innermost last, so each
// field, plain line or new block goes to stack.back().
std::unique_ptr<Node> parse(const std::string &text) {
  auto root = std::make_unique<Node>();
  // Raw pointers are enough here: every Node lives on the heap under its parent's unique_ptr, so
  // it stays put when a children vector grows.
  std::vector<Node *> stack{root.get()};
  std::istringstream in(text);
  std::string raw;
  while (std::getline(in, raw)) {
    std::string t = trim(raw);
    if (t.empty()) continue;
    if (t == "}" || t == "]") {
      // The root is never popped, so a stray closing bracket cannot leave the stack empty for the
      // later stack.back() calls.
      if (stack.size() > 1) stack.pop_back();
      continue;
    }
    char last = t.back();
    // "Characteristics [ (0x60300020)" opens a block and gives its value.
    std::size_t flags_at = t.find(" [ (");
    // The third test is needed because a line with a flag value ends in ")" and not in a bracket.
    if (last == '{' || last == '[' || flags_at != std::string::npos) {
      auto node = std::make_unique<Node>();
      std::string head = flags_at != std::string::npos ? t.substr(0, flags_at) : trim(t.substr(0, t.size() - 1));
      // For "Characteristics [ (0x60300020)" the length is 30 and flags_at is 15, so this takes 30
      // - 15 - 5 = 10 characters from position 19: "0x60300020". It is kept under the key "value",
      // apart from the flag names that follow as plain lines.
      if (flags_at != std::string::npos) node->fields["value"] = t.substr(flags_at + 4, t.size() - flags_at - 5);
      std::size_t colon = head.find(':');
      node->name = colon == std::string::npos ? head : head.substr(0, colon);
      // The pointer is taken before the move, which leaves node empty.
      Node *n = node.get();
      stack.back()->children.push_back(std::move(node));
      stack.push_back(n);
      continue;
    }
    // Only a colon followed by a space splits the line, and only the first one, so later colons
    // stay in the value.
    std::size_t colon = t.find(": ");
    if (colon != std::string::npos)
      stack.back()->fields[t.substr(0, colon)] = t.substr(colon + 2);
    else
      stack.back()->lines.push_back(t);
  }
  return root;
}

// The raw 8 name bytes llvm-readobj shows in parentheses, as a string.
std::string raw_name(const std::string &field) {
  // For ".text (2E 74 65 78 74 00 00 00)" this reads the bytes between the parentheses as hex and
  // gives ".text".
  std::size_t open = field.find('(');
  std::string out;
  std::istringstream hex(field.substr(open + 1, field.find(')') - open - 1));
  std::string byte;
  while (hex >> byte) {
    char c = static_cast<char>(std::strtol(byte.c_str(), nullptr, 16));
    // Short names are padded with NULs. A name that fills all 8 bytes has none, and there the loop
    // ends with the input.
    if (c == 0) break;
    out += c;
  }
  return out;
}

// The number in the last parentheses of a field: "External (0x2)", ".text (1)".
long paren_number(const std::string &field) {
  // The search runs from the end because the text before the number may hold parentheses itself.
  // "(-2)" gives -2, and a field without parentheses is read as a plain number.
  std::size_t open = field.rfind('(');
  return open == std::string::npos ? std::strtol(field.c_str(), nullptr, 0)
                                   : std::strtol(field.c_str() + open + 1, nullptr, 0);
}

// An unlisted name gives -1 and not 0, since 0 is the real type ABSOLUTE and could hide a
// mismatch.
int reloc_type(const std::string &name) {
  static const std::map<std::string, int> types = {
      {"IMAGE_REL_I386_ABSOLUTE", 0}, {"IMAGE_REL_I386_DIR32", 6},   {"IMAGE_REL_I386_DIR32NB", 7},
      {"IMAGE_REL_I386_SECTION", 10}, {"IMAGE_REL_I386_SECREL", 11}, {"IMAGE_REL_I386_REL32", 20}};
  auto it = types.find(name);
  return it == types.end() ? -1 : it->second;
}

// Holds the tool paths and a directory for the files passed to the tools. Objects travel between
// the helpers as strings, so a helper may overwrite its files on the next call without harming
// earlier results.
class CoffLlvm : public ::testing::Test {
 protected:
  void SetUp() override {
    use_coff();
    mc_ = find_tool("llvm-mc");
    readobj_ = find_tool("llvm-readobj");
    clang_ = find_tool("clang");
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs a command with an
    // empty tool path.
    ASSERT_FALSE(mc_.empty() || readobj_.empty() || clang_.empty()) << "llvm-mc, llvm-readobj or clang is missing (scripts/deps.sh installs it)";
  }

  // Returns the object's bytes, not its path, because compile writes to the same in.o. The checks
  // are EXPECT since ASSERT needs a function returning void; a failure shows the tool's output and
  // the function goes on.
  std::string assemble(const std::string &source) {
    write_file(dir_.file("in.s"), source);
    std::string out;
    EXPECT_EQ(run(mc_ + " -filetype=obj -triple=i686-pc-win32 " + dir_.file("in.s") + " -o " + dir_.file("in.o"),
                  &out),
              0)
        << out;
    return read_file(dir_.file("in.o"));
  }

  std::string compile(const std::string &source) {
    write_file(dir_.file("in.c"), source);
    std::string out;
    EXPECT_EQ(run(clang_ + " --target=i386-pc-win32 -O1 -c " + dir_.file("in.c") + " -o " + dir_.file("in.o"), &out),
              0)
        << out;
    return read_file(dir_.file("in.o"));
  }

  // Writes the bytes to a file of its own, check.o, and gives the parsed tree to the caller, who
  // owns it and must keep it while using pointers from all() or child().
  std::unique_ptr<Node> readobj(const std::string &bytes) {
    write_file(dir_.file("check.o"), bytes);
    std::string out;
    EXPECT_EQ(run(readobj_ + " --file-headers --sections --symbols --relocations " + dir_.file("check.o"), &out), 0)
        << out;
    return parse(out);
  }

  std::string mc_, readobj_, clang_;
  ScratchDir dir_;
};

// The tests depend on this layout. Two .long values put _static_thing at offset 8 of .data, the
// .comm size becomes the common symbol's value 16, and the 32-character file name is too long for
// one 18-byte aux entry. Names over 8 characters have to go through the string table.
const char *const assembly = R"(
	.file	"a_really_long_source_file_name.c"
	.text
	.globl	_main
	.def	_main; .scl 2; .type 32; .endef
_main:
	movl	_a_long_variable_name, %eax
	call	_external_function
	movl	$_static_thing, %ecx
	jmp	1f
1:	ret
	.data
	.globl	_a_long_variable_name
_a_long_variable_name:
	.long	_main
	.long	_external_function
_static_thing:
	.long	4
	.bss
	.comm	_common_block, 16
	.lcomm	_lbss, 8
	.section .rdata,"dr"
_ro:	.asciz "hello"
	.long	_ro
)";

// The initialised pointer message puts a relocation in a data section, while the functions supply
// those in code. The long function name goes through the string table.
const char *const c_source = R"(
int counter;
static int helper(int a) { return a * 3 + counter; }
int entry_point_with_a_long_name(int x) { return helper(x) + helper(2); }
const char *message = "hi";
int table[4] = {1, 2, 3, 4};
)";

// What the library reads matches what llvm-readobj sees.
void compare_with_readobj(jorb *j, const Node &ro) {
  const Node *hdr = ro.child("ImageFileHeader");
  ASSERT_NE(hdr, nullptr);
  EXPECT_EQ(static_cast<long>(j->section_count), hdr->number("SectionCount"));
  // The header counts table slots, aux entries included, so it is compared with the raw count and
  // not with the number of symbol records.
  EXPECT_EQ(coff_data(j)->raw_syment_count, hdr->number("SymbolCount"));

  std::vector<const Node *> ro_secs = ro.child("Sections")->all("Section");
  // Must be fatal: the loop below indexes ro_secs with positions from the library's list.
  ASSERT_EQ(ro_secs.size(), j->section_count);
  std::vector<asection *> secs;
  for (asection *s = j->sections; s; s = s->next) secs.push_back(s);
  for (std::size_t i = 0; i < secs.size(); i++) {
    const Node &rs = *ro_secs[i];
    SCOPED_TRACE(secs[i]->name);
    // The raw header bytes are compared, because the library keeps a name such as "/4" as it
    // stands.
    EXPECT_EQ(secs[i]->name, raw_name(rs.field("Name")));
    EXPECT_EQ(static_cast<long>(secs[i]->_raw_size), rs.number("RawDataSize"));
    EXPECT_EQ(static_cast<long>(secs[i]->vma), rs.number("VirtualAddress"));
    EXPECT_EQ(static_cast<long>(secs[i]->reloc_count), rs.number("RelocationCount"));
    EXPECT_EQ(secs[i]->target_index, rs.number("Number"));
    long characteristics = rs.child("Characteristics")->number("value");
    EXPECT_EQ((secs[i]->flags & SEC_CODE) != 0, (characteristics & STYP_TEXT) != 0);
    // The code bit wins: a section with both STYP_TEXT and STYP_DATA must not count as data, so
    // both bits are masked and only STYP_DATA alone passes.
    EXPECT_EQ((secs[i]->flags & SEC_DATA) != 0, (characteristics & (STYP_TEXT | STYP_DATA)) == STYP_DATA);
    // A file position of 0 means that the section has no bytes in the file, as with .bss.
    EXPECT_EQ((secs[i]->flags & SEC_HAS_CONTENTS) != 0, rs.number("PointerToRawData") != 0);
  }

  std::vector<asymbol *> syms = symbols_of(j);
  std::vector<const Node *> ro_syms = ro.child("Symbols")->all("Symbol");
  ASSERT_EQ(syms.size(), ro_syms.size());
  for (std::size_t i = 0; i < syms.size(); i++) {
    const Node &rs = *ro_syms[i];
    SCOPED_TRACE(rs.field("Name"));
    internal_syment se;
    // The native entry is fetched because the generic symbol's value is relative to its section,
    // while readobj shows the number stored in the file.
    ASSERT_TRUE(jorb_coff_get_syment(j, syms[i], &se));
    EXPECT_EQ(static_cast<long>(se.n_value), rs.number("Value"));
    EXPECT_EQ(se.n_scnum, paren_number(rs.field("Section")));
    EXPECT_EQ(se.n_sclass, paren_number(rs.field("StorageClass")));
    EXPECT_EQ(se.n_numaux, rs.number("AuxSymbolCount"));
    // The low four bits are the base type and the next two the complex type. The assembly's ".type
    // 32" is 0x20, which gives base 0 and complex 2, a function.
    EXPECT_EQ(se.n_type & 0xf, paren_number(rs.field("BaseType")));
    EXPECT_EQ((se.n_type >> 4) & 3, paren_number(rs.field("ComplexType")));
    if (se.n_sclass == C_FILE) {
      // A file name spread over several entries keeps what one entry holds.
      EXPECT_EQ(syms[i]->name, rs.child("AuxFileRecord")->field("FileName").substr(0, 14));
    } else {
      EXPECT_EQ(syms[i]->name, rs.field("Name"));
    }
    // Only some symbols have this record; for the others child gives nullptr and the block is
    // skipped.
    if (const Node *aux = rs.child("AuxSectionDef")) {
      internal_auxent ae;
      ASSERT_TRUE(jorb_coff_get_auxent(j, syms[i], 0, &ae));
      EXPECT_EQ(ae.x_scn.x_scnlen.l, aux->number("Length"));
      EXPECT_EQ(ae.x_scn.x_nreloc, aux->number("RelocationCount"));
      EXPECT_EQ(ae.x_scn.x_nlinno, aux->number("LineNumberCount"));
    }
  }

  for (const Node *rsec : ro.child("Relocations")->all("Section")) {
    // "Section (1) .text"
    long number = std::strtol(rsec->name.c_str() + rsec->name.find('(') + 1, nullptr, 0);
    // Section numbers start at 1, so "Section (1) .text" means secs[0].
    asection *sec = secs[static_cast<std::size_t>(number - 1)];
    std::vector<arelent *> rel = relocs_of(j, sec, syms.data());
    ASSERT_EQ(rel.size(), rsec->lines.size()) << sec->name;
    for (std::size_t k = 0; k < rel.size(); k++) {
      std::istringstream fields(rsec->lines[k]);
      std::string offset, type, symbol;
      // Only the first three words of the line are used; whatever follows the symbol's name is
      // ignored.
      fields >> offset >> type >> symbol;
      SCOPED_TRACE(rsec->lines[k]);
      EXPECT_EQ(static_cast<long>(rel[k]->address), std::strtol(offset.c_str(), nullptr, 0));
      EXPECT_EQ(static_cast<int>(rel[k]->howto->type), reloc_type(type));
      EXPECT_EQ((*rel[k]->sym_ptr_ptr)->name, symbol);
    }
  }
}

TEST_F(CoffLlvm, AssembledObjectReadsAsReadobjSeesIt) {
  std::string bytes = assemble(assembly);
  jorb *j = open_image(bytes);
  ASSERT_NE(j, nullptr);
  Closer c{j};
  // The temporary tree lives until the call returns, so the reference stays valid. An ASSERT
  // failing inside the helper leaves only the helper, and the checks below still run.
  compare_with_readobj(j, *readobj(bytes));

  std::vector<asymbol *> syms = symbols_of(j);
  asymbol *main = symbol_named(syms, "_main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->flags, SYM_GLOBAL | SYM_FUNCTION | SYM_NOT_AT_END);
  asymbol *common = symbol_named(syms, "_common_block");
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(common->section, &jorb_com_section);
  // A common symbol has no address yet, so its value holds its size, the 16 from .comm.
  EXPECT_EQ(common->value, 16u);
  EXPECT_EQ(symbol_named(syms, "_external_function")->section, &jorb_und_section);
  EXPECT_EQ(symbol_named(syms, "_static_thing")->flags, SYM_LOCAL);
  EXPECT_EQ(symbol_named(syms, "_static_thing")->value, 8u);
  // The .file symbol bears the source name cut to its first 14 characters.
  EXPECT_NE(symbol_named(syms, "a_really_long_"), nullptr);
}

TEST_F(CoffLlvm, CompiledObjectReadsAsReadobjSeesIt) {
  std::string bytes = compile(c_source);
  jorb *j = open_image(bytes);
  ASSERT_NE(j, nullptr);
  Closer c{j};
  // clang's long section names ("/4") stay as the header has them.
  compare_with_readobj(j, *readobj(bytes));
}

// Sets of the symbols and relocations llvm-readobj lists, for files whose
// symbol order differs.
struct Listing {
  // Multisets ignore the order but still count duplicates, so a symbol lost or written twice shows
  // up.
  std::multiset<std::string> symbols;
  std::multiset<std::string> relocations;
  // Sections are a vector, since their order has to survive the copy.
  std::vector<std::string> sections;
};

// Turns each section, symbol and relocation into one line of text, so that two files can be
// compared as a whole. With cut_file_names, file names are shortened to the 14 characters that the
// library keeps.
Listing listing(const Node &ro, bool cut_file_names) {
  Listing l;
  std::vector<std::string> names;
  for (const Node *s : ro.child("Sections")->all("Section")) {
    std::string name = raw_name(s->field("Name"));
    names.push_back(name);
    long size = s->number("RawDataSize");
    // Sizes are rounded up to a multiple of 4, so padding at the end of a section is no
    // difference: 10 bytes become (10 + 3) & ~3 = 12, the same as a section padded to 12.
    l.sections.push_back(name + " size " + std::to_string((size + 3) & ~3L) + " relocs " + s->field("RelocationCount"));
  }
  for (const Node *s : ro.child("Symbols")->all("Symbol")) {
    std::string text = s->field("Name") + " " + s->field("Value") + " " + s->field("Section") + " " +
                       s->field("StorageClass") + " " + s->field("ComplexType") + " aux " + s->field("AuxSymbolCount");
    if (const Node *f = s->child("AuxFileRecord")) {
      std::string file = f->field("FileName");
      text += " file " + (cut_file_names ? file.substr(0, 14) : file);
    }
    if (const Node *a = s->child("AuxSectionDef"))
      text += " length " + a->field("Length") + " relocs " + a->field("RelocationCount");
    l.symbols.insert(text);
  }
  for (const Node *rsec : ro.child("Relocations")->all("Section")) {
    for (const std::string &line : rsec->lines) {
      std::istringstream fields(line);
      std::string offset, type, symbol;
      fields >> offset >> type >> symbol;
      // From "Section (1) .text" this takes what follows ") ", here ".text". The symbol is
      // identified by name alone, because positions in the table may differ between the files.
      l.relocations.insert(rsec->name.substr(rsec->name.find(')') + 2) + " " + offset + " " + type + " " + symbol);
    }
  }
  return l;
}

void expect_same(const Listing &a, const Listing &b) {
  EXPECT_EQ(a.sections, b.sections);
  EXPECT_EQ(a.symbols, b.symbols);
  EXPECT_EQ(a.relocations, b.relocations);
}

TEST_F(CoffLlvm, CopiesReadBackTheSameInReadobj) {
  std::vector<std::string> inputs = {assemble(assembly)};
  if (!clang_.empty()) inputs.push_back(compile(c_source));
  for (const std::string &bytes : inputs) {
    std::string error;
    std::string copy = copy_through_api(bytes, &error);
    ASSERT_FALSE(copy.empty()) << error;
    auto before = readobj(bytes);
    auto after = readobj(copy);
    // Only the original's names are cut. The copy is made from names the reader has already
    // shortened, so its own must match without cutting.
    expect_same(listing(*after, false), listing(*before, true));
    // This count includes aux entries, so the copy must keep as many table slots as the original.
    EXPECT_EQ(after->child("ImageFileHeader")->field("SymbolCount"),
              before->child("ImageFileHeader")->field("SymbolCount"));
    // Our own reader agrees with readobj on the copy too.
    jorb *j = open_image(copy);
    ASSERT_NE(j, nullptr);
    compare_with_readobj(j, *after);
    jorb_close(j);
    // Copying the copy changes nothing.
    EXPECT_EQ(copy_through_api(copy), copy);
  }
}

TEST_F(CoffLlvm, ArchivesOfCoffObjects) {
  std::string ar = find_tool("llvm-ar");
  ASSERT_FALSE(ar.empty()) << "llvm-ar is missing (scripts/deps.sh installs it)";
  // The archive is made from this file, which is also opened on its own below, so both routes meet
  // the same object.
  write_file(dir_.file("one.o"), assemble(assembly));
  std::string out;
  ASSERT_EQ(run(ar + " rcs " + dir_.file("lib.a") + " " + dir_.file("one.o"), &out), 0) << out;
  // Among the configuration checker's other vectors the COFF ones are not ambiguous.
  static const jorb_target *const list[] = {&jorb_elf32_little_generic_vec,
                                            &i386coff_vec,
                                            &jorb_elf32_big_generic_vec,
                                            &jorb_srec_vec,
                                            &jorb_symbolsrec_vec,
                                            &jorb_tekhex_vec,
                                            &jorb_binary_vec,
                                            &jorb_ihex_vec,
                                            nullptr};
  // Replaces the choice made in SetUp. With several formats on offer, each check must still settle
  // on i386coff_vec.
  use_vectors(list);
  jorb *o = jorb_openr(dir_.file("one.o").c_str(), nullptr);
  ASSERT_NE(o, nullptr);
  EXPECT_TRUE(jorb_check_format(o, jorb_object));
  EXPECT_EQ(o->xvec, &i386coff_vec);
  jorb_close(o);
  jorb *a = jorb_openr(dir_.file("lib.a").c_str(), nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(jorb_check_format(a, jorb_archive));
  EXPECT_EQ(a->xvec, &i386coff_vec);
  // Passing nullptr as the previous member asks for the first one. It needs its own format check
  // before its symbols can be read.
  jorb *m = jorb_openr_next_archived_file(a, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(jorb_check_format(m, jorb_object));
  std::vector<asymbol *> syms = symbols_of(m);
  EXPECT_NE(symbol_named(syms, "_main"), nullptr);
  EXPECT_TRUE(jorb_close(a));
}

}  // namespace
