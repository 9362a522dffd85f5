// mips-pervis -g on objects whose stab sections llvm-mc assembles from raw
// entries: the printed declarations, a corrupt string index skipped with
// its message, continued strings, a stab section without strings and a
// reader failure with the last entries shown.
#include "morvane/tests/pervis-support.h"

namespace {

using namespace pervis_test;

// Assembly for a .stab section of ENTRIES (type, desc, value, string) in one
// unit, with a function "main" and a data word "counter".
std::string stab_source(const std::vector<std::tuple<int, int, unsigned, std::string>> &entries,
                        unsigned bad_strx = 0) {
  std::string s =
      "\t.text\n\t.globl main\nmain:\n\tjr $31\n\tnop\n\t.data\n\t.globl counter\n\t.4byte 0\ncounter:\n\t.4byte 0\n"
      "\t.section .stab,\"\",@progbits\n"
      "\t.4byte 1\n\t.byte 0, 0\n\t.2byte " +
      std::to_string(entries.size()) + "\n\t.4byte strend - strbase\n";
  std::string strings = "\t.section .stabstr,\"\",@progbits\nstrbase:\t.byte 0\n";
  int n = 0;
  for (const auto &[type, desc, value, text] : entries) {
    std::string label = "s" + std::to_string(n++);
    s += "\t.4byte " + (bad_strx != 0 && n == 2 ? std::to_string(bad_strx) : label + " - strbase") + "\n\t.byte " +
         std::to_string(type) + ", 0\n\t.2byte " + std::to_string(desc) + "\n\t.4byte " + std::to_string(value) + "\n";
    strings += label + ":\t.asciz \"" + text + "\"\n";
  }
  return s + strings + "strend:\n";
}

const std::vector<std::tuple<int, int, unsigned, std::string>> small_unit = {
    {0x64, 0, 0, "t.c"},
    {0x80, 0, 0, "int:t(0,1)=r(0,1);-2147483648;2147483647;"},
    {0x20, 0, 0, "counter:G(0,1)"},
    {0x24, 0, 0, "main:F(0,1)"},
    {0x44, 2, 0, ""},
    {0x24, 0, 8, ""},
};

TEST(DebugPervis, PrintsStabsAsDeclarations) {
  ScratchDir dir;
  std::string o = assemble(dir, "st", stab_source(small_unit));
  RunResult r = pervis({"-g", o});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The global's value is its symbol's address, not the stab's.
  EXPECT_TEXT(r.out, "\n" + o + ":     file format elf32-littlemips\n\n"
                     "t.c:\n"
                     "typedef int32 int;\n"
                     "int counter /* 0x0000000000000004 */;\n"
                     "int main ()\n"
                     "{ /* 0x0000000000000000 */\n"
                     "  /* file t.c line 2 addr 0x0000000000000000 */\n"
                     "} /* 0x0000000000000008 */\n");
  // The long option gives the same.
  EXPECT_EQ(pervis({"--debugging", o}).out, r.out);
}

TEST(DebugPervis, CorruptStringIndexIsSkipped) {
  ScratchDir dir;
  std::string o = assemble(dir, "bad", stab_source(small_unit, 0x10000));
  RunResult r = pervis({"-g", o});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, o + ": .stab: stab entry 2 is corrupt, strx = 0x10000, type = 128\n");
  // Without the int typedef the global's type is undefined.
  EXPECT_TRUE(contains(r.out, "<undefined> counter /* 0x0000000000000004 */;\n")) << r.out;
}

TEST(DebugPervis, ContinuedStringsJoin) {
  ScratchDir dir;
  std::string o = assemble(dir, "cont",
                           stab_source({{0x64, 0, 0, "t.c"},
                                        {0x80, 0, 0, "pt:T(0,1)=s8x:(0,2)=r(0,2);\\\\"},
                                        {0x80, 0, 0, "-2147483648;2147483647;,0,32;\\\\"},
                                        {0x80, 0, 0, "y:(0,2),32,32;;"}}));
  RunResult r = pervis({"-g", o});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "struct pt { /* size 8 id 1 */\n"
                              "  int32 x; /* bitsize 0x0000000000000020, bitpos 0x0000000000000000 */\n"
                              "  int32 y; /* bitsize 0x0000000000000020, bitpos 0x0000000000000020 */\n"
                              "};\n"))
      << r.out;
}

TEST(DebugPervis, NoDebuggingInformation) {
  ScratchDir dir;
  // A .stab section without its strings counts as none.
  std::string o = assemble(dir, "nostr", "\t.section .stab,\"\",@progbits\n\t.4byte 0,0,0\n");
  RunResult r = pervis({"-g", o});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, pervis_path() + ": " + o + ": no recognized debugging information\n");
}

TEST(DebugPervis, ReaderFailureShowsTheLastEntries) {
  ScratchDir dir;
  std::string o = assemble(dir, "fail", stab_source({{0x64, 0, 0, "t.c"}, {0x44, 7, 4, ""}, {0xc0, 0, 0, ""}}));
  RunResult r = pervis({"-g", o});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "N_LBRAC not within function\n"
            "Last stabs entries before error:\n"
            "n_type n_desc n_value  string\n"
            "SO     0      0000000000000000 t.c\n"
            "SLINE  7      0000000000000004 \n"
            "LBRAC  0      0000000000000000 \n");
  EXPECT_EQ(r.out, "\n" + o + ":     file format elf32-littlemips\n\n");
}

}  // namespace
