// Debugging output of mips-as: DWARF 2 and stabs line data read back by
// llvm-dwarfdump and by mips-pervis, the stab directives, listings, and the
// call-frame advances the assembler shortens.
#include "zask/tests/mips-support.h"

namespace mips_test {
namespace {

const std::string pervis = std::string(TESK_BIN_DIR) + "/mips-pervis";

const char *const function = "\t.text\n\t.globl f\n\t.ent f\nf:\n\taddiu $2,$4,1\n\tlw $3,8($4)\n\tjr $31\n\t.end f\n";

// "address line" of each row of the line program.
std::vector<std::string> dwarf_rows(const std::string &object) {
  RunResult r = run(tool("llvm-dwarfdump"), {"--debug-line", object});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> rows;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("0x", 0) != 0) continue;
    std::istringstream w(l);
    std::string addr, line;
    w >> addr >> line;
    rows.push_back(std::to_string(std::stoul(addr, nullptr, 16)) + " " + line +
                   (l.find("end_sequence") != std::string::npos ? " end" : ""));
  }
  return rows;
}

// The source lines mips-pervis -d -l names before the instructions.
std::vector<std::string> dumped_lines(const std::string &object) {
  RunResult r = run(pervis, {"-d", "-l", object});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(r.out);
  for (std::string l; std::getline(in, l);) {
    std::size_t colon = l.rfind("t.s:");
    if (colon != std::string::npos) lines.push_back(l.substr(colon));
  }
  return lines;
}

TEST(MipsDebug, Dwarf2LinesReadBack) {
  ScratchDir dir;
  Assembled r = assemble(dir, function, {"--gdwarf2"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  // The load's delay is the jump's business: lw, then jr with its slot.
  EXPECT_EQ(dwarf_rows(r.object), (std::vector<std::string>{"0 5", "4 6", "8 7", "16 7 end"}));
  EXPECT_EQ(dumped_lines(r.object), (std::vector<std::string>{"t.s:5", "t.s:6", "t.s:7"}));
}

// A source whose files start at number 2 leaves file 1 unnamed: with the
// assembler's own lines asked for too, that is the source's error (both
// assemblers), and no object is left.
TEST(MipsDebug, Dwarf2UnitWithoutFileOneIsAnError) {
  for (const std::string &program : {assembler, std::string(TESK_BIN_DIR) + "/v850-as"}) {
    SCOPED_TRACE(program);
    ScratchDir dir;
    dir.write("t.s", "\t.file 2 \"x.s\"\n\tnop\n");
    RunOptions opts;
    opts.cwd = dir.path();
    RunResult r = run(program, {"--gdwarf2", "-o", "t.o", "t.s"}, opts);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "t.s: Assembler messages:\nt.s:2: Error: unassigned file number 1\n");
    EXPECT_FALSE(std::ifstream(dir.file("t.o")).good());
  }
}

// In MIPS16 code a relaxable branch can leave the last frag starting at an
// address of 2 mod 4: the sequence, the unit's address range and the
// section still end at the same place, the end of the section.
TEST(MipsDebug, Mips16LinesEndAtTheSectionEnd) {
  struct Case {
    const char *body;
    std::vector<std::string> rows;
    const char *range;
  } cases[] = {
      {"\tbnez $2,L\n\tli $2,1\nL:\tjr $ra\n", {"0 4", "2 5", "4 6", "8 6 end"}, "[0x00000000, 0x00000008)"},
      {"\tbnez $2,L\n\tli $2,1\nL:\tjr $ra\n\tli $3,2\n", {"0 4", "2 5", "4 6", "8 7", "12 7 end"},
       "[0x00000000, 0x0000000c)"},
      {"\tbnez $2,L\n\tli $2,1\n\tb M\nL:\tli $3,4\nM:\tjr $ra\n", {"0 4", "2 5", "4 6", "6 7", "8 8", "12 8 end"},
       "[0x00000000, 0x0000000c)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.body);
    ScratchDir dir;
    Assembled r = assemble(dir, std::string("\t.set mips16\n\t.text\nf:\n") + c.body, {"--gdwarf2"});
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    EXPECT_EQ(dwarf_rows(r.object), c.rows);
    RunResult ranges = run(tool("llvm-dwarfdump"), {"--debug-aranges", r.object});
    EXPECT_NE(ranges.out.find(c.range), std::string::npos) << ranges.out;
    const std::string end = c.rows.back().substr(0, c.rows.back().find(' '));
    RunResult sections = run(tool("llvm-readobj"), {"-S", r.object});
    const std::size_t text = sections.out.find("Name: .text (");
    ASSERT_NE(text, std::string::npos) << sections.out;
    const std::string header = sections.out.substr(text, sections.out.find('}', text) - text);
    EXPECT_NE(header.find("Size: " + end + "\n"), std::string::npos) << header;
  }
}

TEST(MipsDebug, StabsLinesReadBack) {
  ScratchDir dir;
  Assembled r = assemble(dir, function, {"--gstabs"});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  RunResult g = run(pervis, {"-G", r.object});
  ASSERT_EQ(g.status, 0) << g.err;
  // Each line's stab is emitted before its instruction, which settles the
  // load's delay first: a nop stands between lw and jr.
  for (const char *entry : {"SO     0      0      00000000", "FUN    0      4      00000000", "f:F1",
                            "SLINE  0      5      00000000", "SLINE  0      6      00000004",
                            "SLINE  0      7      0000000c", "void:t1=1"})
    EXPECT_NE(g.out.find(entry), std::string::npos) << entry << "\n" << g.out;
  EXPECT_EQ(dumped_lines(r.object), (std::vector<std::string>{"t.s:5", "t.s:6", "t.s:7"}));
}

TEST(MipsDebug, StabDirectives) {
  ScratchDir dir;
  Assembled r = assemble(dir,
                         "\t.stabs \"x\",100,0,0,Ltext0\nLtext0:\n\t.stabn 68,0,70000,Ltext0\n"
                         "\t.stabs \"x\",100,0,0,0\n\t.stabd 68,0,5\n\t.stabs \"x\",100\n",
                         {});
  ASSERT_EQ(r.result.status, 0) << r.result.err;
  EXPECT_NE(r.result.err.find("t.s:3: Warning: .stabn: description field '11170' too big, try a different debug format"),
            std::string::npos)
      << r.result.err;
  EXPECT_NE(r.result.err.find("t.s:6: Warning: .stabs: missing comma"), std::string::npos) << r.result.err;
  elf_file f = read_elf(r.object);
  const elf_section *stab = f.find(".stab");
  const elf_section *str = f.find(".stabstr");
  ASSERT_NE(stab, nullptr);
  ASSERT_NE(str, nullptr);
  // The header and four entries; the missing comma made none.
  ASSERT_EQ(stab->data.size(), 5u * 12);
  EXPECT_EQ(f.word(stab->data, 4) & 0xffff0000u, 4u << 16);  // entries after the header
  EXPECT_EQ(f.word(stab->data, 8), str->data.size());
  // Two stabs of the same string add it twice.
  std::uint32_t x1 = f.word(stab->data, 12), x2 = f.word(stab->data, 36);
  EXPECT_NE(x1, x2);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(str->data.data() + x1)), "x");
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(str->data.data() + x2)), "x");
  // The description keeps its low 16 bits.
  EXPECT_EQ(f.word(stab->data, 24 + 4) >> 16, 0x1170u);
  // The first entry's value is a relocation against the label's section.
  ASSERT_FALSE(stab->relocs.empty());
  EXPECT_EQ(stab->relocs[0].offset, 12u + 8);
  EXPECT_EQ(stab->relocs[0].symbol, ".text");
}

TEST(MipsDebug, ListingShowsTheWordsOfEachLine) {
  ScratchDir dir;
  std::string src = dir.write("t.s", "\tnop\n\tli $3,0x12345\n\t.word 7\n");
  RunResult r = run(assembler, {"-al", "-o", dir.file("t.o"), src});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char *line : {"   1 0000 00000000 \t\tnop", "   2 0004 0100033C \t\tli $3,0x12345", "   2      45236334",
                           "   3 000c 07000000 \t\t.word 7"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

// The symbol table of a listing prints each symbol whole on its own line,
// whatever the length of its name or of its source file's.
TEST(MipsDebug, ListingSymbolTableKeepsLongNamesWhole) {
  const std::string a(601, 'a'), b(601, 'b');
  const struct {
    std::string file;
    std::vector<std::string> want;
  } cases[] = {
      {"t.s",
       {std::string(17, ' ') + "t.s:2      .data:0000000000000000 " + a,
        std::string(17, ' ') + "t.s:3      .data:0000000000000004 " + b}},
      {std::string(240, 'f') + ".s",
       {std::string(240, 'f') + ".s:2      .data:0000000000000000 " + a,
        std::string(240, 'f') + ".s:3      .data:0000000000000004 " + b}},
  };
  for (const auto &c : cases) {
    ScratchDir dir;
    dir.write(c.file, "\t.data\n" + a + ":\t.word 1\n" + b + ":\t.word 2\n");
    RunOptions opts;
    opts.cwd = dir.path();
    RunResult r = run(assembler, {"-as", "-o", "t.o", c.file}, opts);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string &line : c.want) EXPECT_NE(r.out.find("\n" + line + "\n"), std::string::npos) << r.out;
  }
}

// With h (part of plain -a) the lines of the high-level file that a .loc or
// a line stab names are listed, up to the noted line, before the statement
// that notes it; without h they are not.  Both assemblers, both kinds of
// directive.
TEST(MipsDebug, ListingInterleavesTheHighLevelSource) {
  const char *const sources[] = {
      "\t.file 1 \"h.c\"\n\t.text\n\t.loc 1 2 0\n\tnop\n\t.loc 1 4 0\n\tnop\n",
      "\t.stabs \"h.c\",100,0,0,0\n\t.text\n\t.stabn 68,0,2,0\n\tnop\n\t.stabn 68,0,4,0\n\tnop\n",
  };
  for (const std::string &program : {assembler, std::string(TESK_BIN_DIR) + "/v850-as"}) {
    for (const char *source : sources) {
      SCOPED_TRACE(program + "\n" + source);
      ScratchDir dir;
      dir.write("h.c", "int f(int x)\n{\n  return x + 1;\n}\n");
      dir.write("t.s", source);
      RunOptions opts;
      opts.cwd = dir.path();
      // The line numbers each listed line starts with, the high-level
      // ones with their file's name.
      auto numbers = [](const std::string &listing) {
        std::vector<std::string> out;
        std::istringstream in(listing);
        for (std::string l; std::getline(in, l);) {
          static const std::regex numbered(R"(^ *(\d+(:h\.c)?)[ ]+.*)");
          std::smatch m;
          if (std::regex_match(l, m, numbered)) out.push_back(m[1]);
        }
        return out;
      };
      RunResult r = run(program, {"-ahl=t.lst", "-o", "t.o", "t.s"}, opts);
      ASSERT_EQ(r.status, 0) << r.err;
      std::string listing = tesk_testing::read_file(dir.file("t.lst"));
      EXPECT_EQ(numbers(listing), (std::vector<std::string>{"1", "2", "1:h.c", "2:h.c", "3", "4", "3:h.c", "4:h.c",
                                                            "5", "6"}))
          << listing;
      EXPECT_NE(listing.find("\n   3:h.c           ****   return x + 1;\n"), std::string::npos) << listing;
      r = run(program, {"-al=t.lst", "-o", "t.o", "t.s"}, opts);
      ASSERT_EQ(r.status, 0) << r.err;
      listing = tesk_testing::read_file(dir.file("t.lst"));
      EXPECT_EQ(numbers(listing), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"})) << listing;
    }
  }
}

// A DW_CFA_advance_loc4 in .eh_frame becomes the shortest form: folded into
// the opcode when the code alignment factor (4 here) divides the step, else
// one or two bytes; a step between labels is decided after relaxation.
TEST(MipsDebug, CallFrameAdvancesShrink) {
  const char *source =
      "\t.text\nf:\tnop\nL1:\tnop\n\tnop\nL2:\tnop\n"
      "\t.section .eh_frame,\"aw\",@progbits\n"
      "\t.4byte Lcie_end-Lcie_start\nLcie_start:\n\t.4byte 0\n\t.byte 1\n\t.asciz \"\"\n"
      "\t.uleb128 4\n\t.sleb128 -4\n\t.byte 31\nLcie_end:\n"
      "\t.4byte Lfde_end-Lfde_start\nLfde_start:\n\t.4byte Lfde_start-Lcie_start\n\t.4byte f\n\t.4byte 16\n"
      "\t.byte 0x4\n\t.4byte 8\n\t.byte 0x4\n\t.4byte 6\n\t.byte 0x4\n\t.4byte 0x1234\n"
      "\t.byte 0x4\n\t.4byte 0x12345\n\t.byte 0x4\n\t.4byte L2-L1\nLfde_end:\n";
  const std::vector<unsigned char> fde_program = {0x42, 0x02, 0x06, 0x03, 0x34, 0x12,
                                                  0x04, 0x45, 0x23, 0x01, 0x00, 0x42};
  for (bool traditional : {false, true}) {
    SCOPED_TRACE(traditional ? "--traditional-format" : "");
    ScratchDir dir;
    std::vector<std::string> flags;
    if (traditional) flags.push_back("--traditional-format");
    Assembled r = assemble(dir, source, flags);
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    elf_file f = read_elf(r.object);
    const elf_section *eh = f.find(".eh_frame");
    ASSERT_NE(eh, nullptr);
    const std::size_t program = 13 + 16;  // the CIE, then the FDE's header
    if (!traditional) {
      ASSERT_EQ(eh->data.size(), program + fde_program.size());
      EXPECT_EQ(f.word(eh->data, 13), 16u + fde_program.size() - 4);  // the FDE's length follows it
      std::vector<unsigned char> got(eh->data.begin() + program, eh->data.end());
      EXPECT_EQ(got, fde_program);
    } else {
      EXPECT_EQ(eh->data.size(), program + 5 * 5);
      EXPECT_EQ(eh->data[program], 0x04);
    }
  }
}

}  // namespace
}  // namespace mips_test
