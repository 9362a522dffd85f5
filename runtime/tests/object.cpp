// The board object as an independent ELF reader and disassembler see it:
// header, the 28 global functions, the relocation kinds of the
// position-independent code model, no data, nothing undefined but the GOT
// symbol, and integer code that touches the x87 only to return values.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/tests/routines.h"
#include "testing/run.h"

namespace {

// Holds one section or symbol block of the dump. A field keeps the first value seen for its name,
// because parse fills the map with emplace.
struct Record {
  std::map<std::string, std::string> fields;  // "Name" -> ".text (5)"
  std::set<std::string> flags;               // SHF_ALLOC, ...
};

// The offset column is read by parse and dropped, so two relocations of one kind against one
// symbol look alike here.
struct Relocation {
  std::string type, symbol;
};

// The header map also receives name-value lines that stand outside a section or symbol block,
// whichever part of the dump they come from.
struct ObjectView {
  std::map<std::string, std::string> header;
  std::vector<Record> sections, symbols;
  std::vector<Relocation> relocations;
};

// Strips spaces but not tabs. A blank line makes find_first_not_of return npos, which is tested
// first because substr would throw on it.
std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The first word of a "name (number)" value.
std::string word_of(const std::string &value) { return value.substr(0, value.find(' ')); }

// Reads the structured (LLVM style) output of llvm-readobj.
ObjectView parse(const std::string &text) {
  ObjectView view;
  std::istringstream in(text);
  std::string line;
  // Points into one of the two vectors, whose growth could leave it dangling; it is set anew at
  // each emplace_back, so it is not used across one.
  Record *current = nullptr;
  bool in_flags = false, in_relocations = false;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line == "Section {" || line == "Symbol {") {
      auto &list = line == "Section {" ? view.sections : view.symbols;
      current = &list.emplace_back();
    } else if (line == "Relocations [") {
      in_relocations = true;
    } else if (in_relocations && line == "]") {
      in_relocations = false;
    } else if (in_relocations && line.rfind("0x", 0) == 0) {
      std::istringstream fields(line);
      Relocation r;
      std::string offset;
      // The line "0x1C R_386_PLT32 __adddf3" gives the type R_386_PLT32 and the symbol __adddf3.
      fields >> offset >> r.type >> r.symbol;
      view.relocations.push_back(r);
    } else if (line.rfind("Flags [", 0) == 0) {
      // Flag names follow one to a line up to "]", as in "SHF_ALLOC (0x2)", which word_of cuts to
      // SHF_ALLOC. With no block open the names are dropped.
      in_flags = true;
    } else if (in_flags) {
      if (line == "]") in_flags = false;
      else if (current) current->flags.insert(word_of(line));
    } else if (line == "}") {
      current = nullptr;
    } else if (size_t colon = line.find(": "); colon != std::string::npos) {
      auto &fields = current ? current->fields : view.header;
      // The split is at the first ": ", so "Name: .text (5)" is stored under Name as ".text (5)".
      // The number stays until a test calls word_of.
      fields.emplace(line.substr(0, colon), line.substr(colon + 2));
    }
  }
  return view;
}

class FloatkitObject : public ::testing::Test {
 protected:
  // Runs the dump once for the whole suite. A failed ASSERT_EQ returns from here with view_ still
  // null, so the tests that read the view check it first.
  static void SetUpTestSuite() {
    auto r = tesk_testing::run(FLOATKIT_READOBJ, {"--file-headers", "--sections", "--relocations",
                                                  "--symbols", FLOATKIT_OBJECT});
    ASSERT_EQ(r.status, 0) << r.err;
    view_ = new ObjectView(parse(r.out));
  }
  static void TearDownTestSuite() {
    delete view_;
    view_ = nullptr;
  }
  // Gives null when no section has the name. The pointer leads into view_ and is good only as long
  // as that lives.
  static const Record *section(const std::string &name) {
    for (auto &s : view_->sections)
      if (word_of(s.fields.at("Name")) == name) return &s;
    return nullptr;
  }
  static std::set<std::string> routine_names() {
    return {std::begin(floatkit_test::name_of), std::end(floatkit_test::name_of)};
  }
  static inline ObjectView *view_ = nullptr;
};

// Looking up with [] turns a missing field into an empty string, which then fails the comparison
// instead of throwing.
TEST_F(FloatkitObject, IsA32BitLittleEndianI386RelocatableObject) {
  ASSERT_TRUE(view_);
  EXPECT_EQ(word_of(view_->header["Class"]), "32-bit");
  EXPECT_EQ(word_of(view_->header["DataEncoding"]), "LittleEndian");
  EXPECT_EQ(word_of(view_->header["Type"]), "Relocatable");
  EXPECT_EQ(word_of(view_->header["Machine"]), "EM_386");
}

TEST_F(FloatkitObject, DefinesExactlyTheRoutinesAsGlobalFunctionsInText) {
  ASSERT_TRUE(view_);
  std::set<std::string> functions, undefined;
  for (auto &s : view_->symbols) {
    std::string name = word_of(s.fields.at("Name")), where = word_of(s.fields.at("Section"));
    std::string binding = word_of(s.fields.at("Binding"));
    if (where == "Undefined") {
      // An ELF symbol table starts with a null symbol that is undefined and unnamed, hence the
      // test for an empty name.
      if (!name.empty()) undefined.insert(name);
    } else if (binding != "Local") {
      EXPECT_EQ(word_of(s.fields.at("Type")), "Function") << name;
      EXPECT_EQ(binding, "Global") << name;
      EXPECT_EQ(where, ".text") << name;
      functions.insert(name);
    }
  }
  // Comparing whole sets catches a missing routine as well as an extra global helper.
  EXPECT_EQ(functions, routine_names());
  EXPECT_EQ(undefined, std::set<std::string>{"_GLOBAL_OFFSET_TABLE_"});
}

TEST_F(FloatkitObject, UsesOnlyThePositionIndependentRelocations) {
  ASSERT_TRUE(view_);
  // A relocation names a symbol but not its section, so this map is needed to tell where a
  // constant lies. An unknown symbol maps to an empty string and fails the check.
  std::map<std::string, std::string> symbol_section;
  for (auto &s : view_->symbols)
    symbol_section[word_of(s.fields.at("Name"))] = word_of(s.fields.at("Section"));
  std::set<std::string> routines = routine_names(), called;
  for (auto &r : view_->relocations) {
    if (r.type == "R_386_PLT32") {
      // A call to a helper outside the table, such as a compiler runtime's 64-bit division, fails
      // here.
      EXPECT_TRUE(routines.count(r.symbol)) << "call to " << r.symbol;
      called.insert(r.symbol);
    } else if (r.type == "R_386_GOTPC") {
      EXPECT_EQ(r.symbol, "_GLOBAL_OFFSET_TABLE_");
    } else if (r.type == "R_386_GOTOFF") {
      std::string where = symbol_section[r.symbol];
      EXPECT_TRUE(where == ".rodata.cst4" || where == ".rodata.cst8") << r.symbol << " in " << where;
    } else {
      // An absolute relocation such as R_386_32 ends up here, since it would tie the code to its
      // load address.
      ADD_FAILURE() << "relocation " << r.type << " against " << r.symbol;
    }
  }
  // The routines that are defined through others call them through the PLT.
  for (const char *callee : {"__addsf3", "__negsf2", "__adddf3", "__cmpdf2", "__floatsidf",
                             "__floatdidf", "__truncdfsf2"})
    EXPECT_TRUE(called.count(callee)) << callee;
}

TEST_F(FloatkitObject, HoldsNoDataOnlyCodeAndMergedConstants) {
  ASSERT_TRUE(view_);
  ASSERT_TRUE(section(".text"));
  for (auto &s : view_->sections) {
    std::string name = word_of(s.fields.at("Name"));
    // Stands before the SHF_ALLOC test so that it also covers sections that take no memory at run
    // time.
    EXPECT_FALSE(s.flags.count("SHF_WRITE")) << name;
    if (!s.flags.count("SHF_ALLOC")) continue;
    if (name == ".text") continue;
    ASSERT_TRUE(name == ".rodata.cst4" || name == ".rodata.cst8") << name;
    EXPECT_TRUE(s.flags.count("SHF_MERGE")) << name;
    EXPECT_EQ(s.fields.at("EntrySize"), name == ".rodata.cst4" ? "4" : "8") << name;
  }
}

// The instructions of .text, one "mnemonic operands" line each.
std::vector<std::string> disassemble_text() {
  auto dump = tesk_testing::run(FLOATKIT_READOBJ, {"--sections", "--section-data", FLOATKIT_OBJECT});
  // A fatal ASSERT cannot be used in a function that returns a value. After a failure here the
  // caller's minimum instruction count still stops the test.
  EXPECT_EQ(dump.status, 0) << dump.err;
  std::istringstream in(dump.out);
  std::string line, bytes;
  bool in_text = false, in_data = false;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.rfind("Name: ", 0) == 0) in_text = word_of(line.substr(6)) == ".text";
    else if (in_text && line == "SectionData (") in_data = true;
    else if (in_data && line == ")") in_data = in_text = false;
    else if (in_data) {
      // "0000: 5589E583 ...  |U...|"
      size_t from = line.find(": ") + 2, to = line.find('|');
      // Takes the hex digits between the offset and the text column, which starts at the first
      // bar.
      for (char c : line.substr(from, to - from)) {
        if (c == ' ') continue;
        // Each byte takes five characters, so the length modulo 5 tells the place within it:
        // "5589" becomes "0x55 0x89 ".
        if (bytes.size() % 5 == 0) bytes += "0x";
        bytes += c;
        if (bytes.size() % 5 == 4) bytes += ' ';
      }
    }
  }
  tesk_testing::RunOptions opts;
  opts.stdin_text = bytes;
  auto r = tesk_testing::run(FLOATKIT_LLVM_MC, {"--disassemble", "-triple=i386-unknown-elf"}, opts);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> code;
  std::istringstream text(r.out);
  while (std::getline(text, line)) {
    if (line.empty() || line[0] != '\t') continue;
    line = line.substr(1);
    for (char &c : line)
      if (c == '\t') c = ' ';
    code.push_back(line);
  }
  return code;
}

TEST_F(FloatkitObject, CodeTouchesTheX87OnlyToReturnValues) {
  std::vector<std::string> code = disassemble_text();
  // Without a lower limit an empty disassembly would pass, as the loop below would check nothing.
  ASSERT_GT(code.size(), 500u);
  // These are prefixes, so "fist" also catches fistp. Plain loads and stores are left out because
  // the i386 convention returns floating point values in st(0).
  const char *arithmetic[] = {"fadd", "fsub", "fmul", "fdiv", "fcom", "fucom", "fild", "fist",
                              "fchs", "fabs", "fsqrt", "frnd", "fprem", "fscale", "ftst"};
  int gotpc_sequences = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    const std::string &insn = code[i];
    for (const char *op : arithmetic) EXPECT_NE(insn.rfind(op, 0), 0u) << insn;
    EXPECT_EQ(insn.find("%xmm"), std::string::npos) << insn;
    // The text "%mm" does not occur inside "%xmm", so both searches are needed.
    EXPECT_EQ(insn.find("%mm"), std::string::npos) << insn;
    // The GOT address: a call to the next instruction, a pop and an add.
    if (insn == "calll 0" && i + 2 < code.size() && code[i + 1].rfind("popl ", 0) == 0 &&
        code[i + 2].rfind("addl $", 0) == 0)
      ++gotpc_sequences;
  }
  EXPECT_GT(gotpc_sequences, 0);
}

}  // namespace
