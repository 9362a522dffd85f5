// Labels the output format calls local ($L1, .L2) as small records: which
// stay small, which become full symbols (a relocation against one, .globl,
// a directive that sets an attribute), what reaches the symbol table, and
// the statistics line that counts both.
#include "zask/tests/mips-support.h"

namespace mips_test {
namespace {

std::set<std::string> symbol_names(const elf_file &f) {
  std::set<std::string> names;
  for (const elf_symbol &s : f.symbols)
    if (!s.name.empty()) names.insert(s.name);
  return names;
}

// $L1, $L2 and .L5 stay small; $L3 (an undefined word), $L4 (.globl) and
// .Lobj (.type) become full symbols.
const char *const source =
    "\t.set noreorder\n"
    "f:\n"
    "$L1:\tnop\n"
    "\tb $L2\n"
    "\tnop\n"
    "$L2:\tb $L1\n"
    "\tnop\n"
    "\t.globl $L4\n"
    "$L4:\tnop\n"
    "\t.data\n"
    "\t.word $L2, $L3, $L2-$L1, .L5\n"
    "\t.type .Lobj,@object\n"
    ".Lobj:\t.word 7\n"
    ".L5:\t.word .Lobj\n";

TEST(LocalSymbols, RecordsConversionsAndStatistics) {
  ScratchDir dir;
  Assembled r = assemble(dir, source, {"--statistics"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_NE(r.result.err.find("6 mini local symbols created, 3 converted\n"), std::string::npos) << r.result.err;
  elf_file f = read_elf(r.object);
  ASSERT_TRUE(f.ok);
  std::set<std::string> names = symbol_names(f);
  EXPECT_TRUE(names.count("f"));
  EXPECT_TRUE(names.count("$L3")) << "the undefined label the data refers to";
  EXPECT_TRUE(names.count("$L4"));
  for (const char *gone : {"$L1", "$L2", ".L5", ".Lobj"}) EXPECT_FALSE(names.count(gone)) << gone;

  // The branches reach their labels: b $L2 at 4 skips one word, b $L1 at 12 goes back four.
  const elf_section *text = f.find(".text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(f.word(text->data, 4), 0x10000001u);
  EXPECT_EQ(f.word(text->data, 12), 0x1000fffcu);
  // The data words: $L2 and .L5 through their section symbols, $L3 against
  // itself, and the difference as a constant.
  const elf_section *data = f.find(".data");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(f.word(data->data, 0), 12u);
  EXPECT_EQ(f.word(data->data, 8), 12u);
  EXPECT_EQ(f.word(data->data, 12), 20u);
  EXPECT_EQ(f.word(data->data, 20), 16u);
  std::vector<std::string> targets;
  for (const elf_reloc &rel : data->relocs) targets.push_back(rel.symbol);
  EXPECT_EQ(targets, (std::vector<std::string>{".text", "$L3", ".data", ".data"}));
}

TEST(LocalSymbols, KeptWithL) {
  ScratchDir dir;
  Assembled r = assemble(dir, source, {"-L", "--statistics"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_NE(r.result.err.find("0 mini local symbols created, 0 converted\n"), std::string::npos) << r.result.err;
  std::set<std::string> names = symbol_names(read_elf(r.object));
  for (const char *kept : {"$L1", "$L2", "$L3", "$L4", ".L5", ".Lobj"}) EXPECT_TRUE(names.count(kept)) << kept;
}

TEST(LocalSymbols, Redefinition) {
  struct Case {
    const char *source;
    const char *message;  // null: assembles cleanly
  } cases[] = {
      {"$L1:\tnop\n$L1:\tnop\n", "t.s:2: Error: symbol `$L1' is already defined"},
      {"$L1:\n$L1:\tnop\n", nullptr},
      {"\tb $L1\n\tnop\n$L1:\tnop\n$L1:\tnop\n", "t.s:4: Error: symbol `$L1' is already defined"},
      // A record made full by .globl keeps the full symbol's rule.
      {"\t.globl .L1\n.L1:\tnop\n.L1:\tnop\n", "t.s:3: Error: symbol `.L1' is already defined"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    ScratchDir dir;
    Assembled r = assemble(dir, c.source, {});
    if (c.message == nullptr) {
      EXPECT_EQ(r.result.status, 0) << r.result.err;
      EXPECT_EQ(r.result.err, "");
    } else {
      EXPECT_NE(r.result.status, 0);
      EXPECT_NE(r.result.err.find(c.message), std::string::npos) << r.result.err;
    }
  }
}

// A dollar label lasts until the next ordinary label: a reference after its
// definition is that instance, one after an ordinary label the next; its
// generated name never reaches the symbol table.
TEST(LocalSymbols, DollarLabelsLastUntilTheNextOrdinaryLabel) {
  ScratchDir dir;
  Assembled r = assemble(dir,
                         "\t.set noreorder\n"
                         "f:\n"
                         "3$:\tnop\n"
                         "\tb 3$\n"
                         "\tnop\n"
                         "\t.data\n"
                         "2$:\t.word 0x11\n"
                         "\t.word 2$\n"
                         "x:\t.word 5\n"
                         "\t.word 2$\n"
                         "2$:\t.word 3\n"
                         "\t.word 2$\n",
                         {});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  elf_file f = read_elf(r.object);
  ASSERT_TRUE(f.ok);
  const elf_section *text = f.find(".text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(f.word(text->data, 4), 0x1000fffeu) << "b 3$ goes back to the nop";
  const elf_section *data = f.find(".data");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(f.word(data->data, 4), 0u);
  EXPECT_EQ(f.word(data->data, 12), 16u);
  EXPECT_EQ(f.word(data->data, 20), 16u);
  EXPECT_EQ(symbol_names(f), (std::set<std::string>{"f", "x", ".text", ".data", ".bss", ".reginfo", ".pdr"}));
}

// Two hundred thousand numbered labels, each referred to once: every word
// reaches its own label (the tables holding them grow rather than chaining
// a hundred thousand names to a bucket, which took minutes).
TEST(LocalSymbols, HundredsOfThousandsOfLabels) {
  ScratchDir dir;
  Assembled r = assemble(dir, ".rept 400\n.rept 500\n1:\t.word 1b\n.endr\n.endr\n$L9:\t.word $L9\n", {"--statistics"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_NE(r.result.err.find("1 mini local symbols created, 0 converted\n"), std::string::npos) << r.result.err;
  elf_file f = read_elf(r.object);
  ASSERT_TRUE(f.ok);
  const elf_section *text = f.find(".text");
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->data.size(), 200001u * 4);
  ASSERT_EQ(text->relocs.size(), 200001u);
  for (std::uint32_t i = 0; i <= 200000; ++i) ASSERT_EQ(f.word(text->data, i * 4), i * 4) << i;
}

}  // namespace
}  // namespace mips_test
