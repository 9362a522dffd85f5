// v850-as end to end: relocation operators and data directives read back
// with llvm-readobj, branch relaxation read back with v850-pervis, the area
// sections and commons, the options and header flags, and the messages of
// statements the assembler refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "zask/tests/v850-support.h"

namespace {

using namespace v850_test;

// ---------------------------------------------------------------------------
// Relocation operators

struct reloc_case {
  const char *statement;
  unsigned type;
  std::uint32_t offset;  // of the field in the statement's bytes
};

TEST(V850As, RelocationOperatorsGiveTheirRelocations) {
  const reloc_case cases[] = {
      {"movhi hi(sym), r0, r1", 3, 2},          {"movhi hi0(sym), r0, r1", 4, 2},
      {"movea lo(sym), r1, r1", 5, 2},          {"mov hilo(sym), r5", 6, 2},
      {"ld.w sdaoff(sym)[gp], r10", 10, 2},     {"ld.b sdaoff(sym)[gp], r10", 9, 2},
      {"ld.bu sdaoff(sym)[gp], r10", 19, 0},    {"ld.w zdaoff(sym)[r0], r10", 12, 2},
      {"ld.b zdaoff(sym)[r0], r10", 11, 2},     {"ld.bu zdaoff(sym)[r0], r10", 20, 0},
      {"sld.w tdaoff(sym)[ep], r10", 13, 0},    {"sld.h tdaoff(sym)[ep], r10", 14, 0},
      {"sld.b tdaoff(sym)[ep], r10", 15, 0},    {"sld.hu tdaoff(sym)[ep], r10", 17, 0},
      {"sld.bu tdaoff(sym)[ep], r10", 18, 0},   {"ld.b tdaoff(sym)[ep], r10", 16, 2},
      {"sst.w r10, tdaoff(sym)[ep]", 13, 0},    {"st.h r10, sdaoff(sym)[gp]", 10, 2},
      {"callt ctoff(sym)", 21, 0},              {"jarl sym, lp", 2, 0},
      {"jr sym", 2, 0},                         {"movea (lo(sym)), r1, r1", 5, 2},
      {".word sym", 6, 0},                      {".hword sym", 7, 0},
      {".byte sym", 8, 0},                      {".word sdaoff(sym)", 9, 0},
      {".hword lo(sym)", 5, 0},                 {".hword hi(sym)", 3, 0},
      {".hword ctoff(sym)", 22, 0},             {".hword tdaoff(sym)", 15, 0},
      {".hword zdaoff(sym)", 11, 0},            {".word sym - .", 28, 0},
  };
  for (const reloc_case &c : cases) {
    ScratchDir dir;
    // A nop first, so every field offset is measured from 2.
    RunResult r = assemble(dir, std::string("\tnop\n\t") + c.statement + "\n", {"-mv850e"});
    ASSERT_EQ(r.status, 0) << c.statement << "\n" << r.err;
    std::vector<reloc> rel = relocations(dir.file("t.o"));
    ASSERT_EQ(rel.size(), 1u) << c.statement;
    EXPECT_EQ(rel[0].type, c.type) << c.statement;
    EXPECT_EQ(rel[0].offset, c.offset + 2) << c.statement;
    EXPECT_EQ(rel[0].symbol, "sym") << c.statement;
  }
}

// A dollar label is that instance until the next ordinary label, after
// which the same number names the next definition.
TEST(V850As, DollarLabelsLastUntilTheNextOrdinaryLabel) {
  ScratchDir dir;
  RunResult r = assemble(dir, "\t.data\n2$:\t.word 0x11\n\t.word 2$\nx:\t.word 5\n\t.word 2$\n2$:\t.word 3\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<reloc> rel = relocations(dir.file("t.o"));
  ASSERT_EQ(rel.size(), 2u);
  EXPECT_EQ(rel[0].offset, 4u);
  EXPECT_EQ(rel[0].symbol, ".data");
  EXPECT_EQ(rel[0].addend, 0);
  EXPECT_EQ(rel[1].offset, 12u);
  EXPECT_EQ(rel[1].symbol, ".data");
  EXPECT_EQ(rel[1].addend, 16);
}

TEST(V850As, ConstantsTakeTheirOperatorsAtOnce) {
  ScratchDir dir;
  ASSERT_EQ(assemble(dir,
                     "\tmovhi hi(0x12348000), r0, r1\n"   // 0x1235: bit 15 carries
                     "\tmovhi hi0(0x12348000), r0, r1\n"  // 0x1234
                     "\tmovea lo(0x12348000), r1, r1\n"   // -0x8000
                     "\tld.b zdaoff(0xfffff006)[r0], r1\n"
                     "\t.hword hi(0x7fff8000), lo(0x1234abcd)\n"
                     "\t.set far, 0xabcd8000\n"
                     "\tmovhi hi(far), r0, r1\n",  // an absolute symbol resolved late
                     {})
                .status,
            0);
  std::vector<insn_line> d = disassemble(dir.file("t.o"));
  ASSERT_GE(d.size(), 4u);
  EXPECT_EQ(d[0].text, "movhi\t4661, r0, r1");
  EXPECT_EQ(d[1].text, "movhi\t4660, r0, r1");
  EXPECT_EQ(d[2].text, "movea\t-32768, r1, r1");
  EXPECT_EQ(d[3].text, "ld.b\t-4090[r0],r1");
  std::vector<std::uint8_t> bytes = section_bytes(dir.file("t.o"), ".text");
  ASSERT_EQ(bytes.size(), 24u);
  EXPECT_EQ(bytes[16] | bytes[17] << 8, 0x8000);  // hi of 0x7fff8000 rounds up past 0x7fff
  EXPECT_EQ(bytes[18] | bytes[19] << 8, 0xabcd);
  EXPECT_EQ(bytes[22] | bytes[23] << 8, 0xabce);
  EXPECT_TRUE(relocations(dir.file("t.o")).empty());
}

// ---------------------------------------------------------------------------
// Branch relaxation

TEST(V850As, BranchesTakeTheShortestFormThatReaches) {
  ScratchDir dir;
  ASSERT_EQ(assemble(dir,
                     "start:\tbe near\n"
                     "\tbe far\n"
                     "\tbr far\n"
                     "\tjbr far\n"
                     "\tbr near\n"
                     "\tbnz ext\n"
                     "\tbr ext\n"
                     "near:\tmov r1, r2\n"
                     "\t.space 300\n"
                     "far:\tmov r1, r2\n"
                     "\tbe start\n",
                     {})
                .status,
            0);
  const std::vector<std::pair<std::uint32_t, std::string>> expected = {
      {0x0, "be\t1c <near>"},      // 2 bytes
      {0x2, "bne\t8 <start+0x8>"},             // the inverted branch over a jr: 6 bytes
      {0x4, "jr\t14a <far>"},
      {0x8, "jr\t14a <far>"},      // br: a jr, 4 bytes
      {0xc, "jr\t14a <far>"},      // jbr as br
      {0x10, "br\t1c <near>"},     // br near stays short
      {0x12, "be\t18 <start+0x18>"},            // a target in no section here: the long form
      {0x14, "jr\t14 <start+0x14>"},
      {0x18, "jr\t18 <start+0x18>"},
      {0x1c, "mov\tr1, r2"},
      {0x14a, "mov\tr1, r2"},
      {0x14c, "bne\t152 <far+0x8>"},  // backwards out of reach
      {0x14e, "jr\t0 <start>"},
  };
  std::vector<insn_line> d = disassemble(dir.file("t.o"));
  ASSERT_EQ(d.size(), expected.size());
  for (std::size_t i = 0; i < d.size(); ++i) {
    EXPECT_EQ(d[i].address, expected[i].first) << i;
    EXPECT_EQ(d[i].text, expected[i].second) << i;
  }
  std::vector<reloc> rel = relocations(dir.file("t.o"));
  ASSERT_EQ(rel.size(), 2u);
  EXPECT_EQ(rel[0].offset, 0x14u);
  EXPECT_EQ(rel[0].type, 2u);
  EXPECT_EQ(rel[1].offset, 0x18u);
  EXPECT_EQ(rel[1].symbol, "ext");
}

TEST(V850As, BranchReachEdges) {
  // 254 bytes ahead is the last short target; 256 needs the long form.
  for (auto [gap, target] : {std::pair{252, 254u}, std::pair{254, 260u}}) {
    ScratchDir dir;
    std::string src = "\tbe target\n\t.space " + std::to_string(gap) + "\ntarget:\tmov r1, r2\n";
    ASSERT_EQ(assemble(dir, src, {}).status, 0);
    std::vector<insn_line> d = disassemble(dir.file("t.o"));
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back().address, target) << "gap " << gap;
  }
}

TEST(V850As, RelaxKeepsBranchRelocationsAndMarksAlignment) {
  ScratchDir dir;
  ASSERT_EQ(assemble(dir,
                     "\t.globl f\nf:\tbe lab\n"
                     "\tjarl f, lp\n"
                     "lab:\tnop\n"
                     "\t.align 2\n"
                     "\t.longcall g\n"
                     "\tmovhi hi(g), r0, r11\n"
                     "\t.longjump g\n",
                     {"-mrelax"})
                .status,
            0);
  std::vector<std::pair<std::uint32_t, unsigned>> got;
  for (const reloc &x : relocations(dir.file("t.o"))) {
    got.push_back({x.offset, x.type});
    if (x.type == 27) EXPECT_EQ(x.addend, 2);
  }
  std::sort(got.begin(), got.end());
  // The section's end is aligned to the section's alignment too.
  const std::vector<std::pair<std::uint32_t, unsigned>> expected = {{0, 1},  {2, 2},   {8, 25}, {8, 27},
                                                                    {10, 3}, {12, 26}, {12, 27}};
  EXPECT_EQ(got, expected);
}

// ---------------------------------------------------------------------------
// Sections, commons and options

TEST(V850As, AreaDirectivesAndCommons) {
  ScratchDir dir;
  ASSERT_EQ(assemble(dir,
                     "\t.sdata\n\t.word 1\n\t.sdata 2\n\t.word 2\n\t.sdata\n\t.word 3\n"
                     "\t.scomm gbuf, 16, 8\n"
                     "\t.local lbuf\n\t.scomm lbuf, 16, 8\n"
                     "\t.zcomm zbuf, 4\n\t.tcomm tbuf, 4, 4\n"
                     "\t.comm cbuf, 4\n"
                     "\t.tdata\n\t.byte 1\n\t.zdata\n\t.byte 2\n\t.rozdata\n\t.byte 3\n"
                     "\t.call_table_text\n\tnop\n",
                     {})
                .status,
            0);
  std::vector<std::uint8_t> sdata = section_bytes(dir.file("t.o"), ".sdata");
  EXPECT_EQ(sdata, (std::vector<std::uint8_t>{1, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0}));
  RunResult r = run(tool("llvm-readobj"), {"-S", "-s", dir.file("t.o")});
  // The common sections carry the V850 section types; the local common went
  // to .sbss with its alignment.
  EXPECT_NE(r.out.find("Name: .scommon"), std::string::npos);
  EXPECT_NE(r.out.find("Type: Unknown (0x70000000)"), std::string::npos);
  EXPECT_NE(r.out.find("Type: Unknown (0x70000001)"), std::string::npos);
  EXPECT_NE(r.out.find("Type: Unknown (0x70000002)"), std::string::npos);
  for (const char *name : {".tdata", ".zdata", ".rozdata", ".call_table_text", ".sbss"})
    EXPECT_NE(r.out.find(std::string("Name: ") + name + " "), std::string::npos) << name;
  std::string::size_type g = r.out.find("Name: gbuf");
  ASSERT_NE(g, std::string::npos);
  EXPECT_NE(r.out.find("Value: 0x8", g), std::string::npos);
  EXPECT_NE(r.out.find("Size: 16", g), std::string::npos);
  EXPECT_NE(r.out.find("Section: .scommon", g), std::string::npos);
  std::string::size_type l = r.out.find("Name: lbuf");
  ASSERT_NE(l, std::string::npos);
  EXPECT_NE(r.out.find("Section: .sbss", l), std::string::npos);
  // A plain common stays in the generic common section.
  std::string::size_type c = r.out.find("Name: cbuf");
  ASSERT_NE(c, std::string::npos);
  EXPECT_NE(r.out.find("Section: Common", c), std::string::npos);
}

// .tdata and .tbss named by .section are the tiny data area, as the .tdata
// directive makes it: not thread-local storage, and their symbols are not
// thread-local either.
TEST(V850As, TinyDataSectionsAreNotThreadLocal) {
  ScratchDir dir;
  ASSERT_EQ(assemble(dir, "\t.section .tdata\ntv:\t.word 1\n\t.section .tbss\ntb:\t.space 4\n\t.globl tv, tb\n", {})
                .status,
            0);
  RunResult r = run(tool("llvm-readobj"), {"-S", "-s", dir.file("t.o")});
  EXPECT_EQ(r.out.find("SHF_TLS"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Type: TLS"), std::string::npos) << r.out;
  std::string::size_type b = r.out.find("Name: .tbss");
  ASSERT_NE(b, std::string::npos);
  EXPECT_NE(r.out.find("Type: SHT_NOBITS", b), std::string::npos);
}

TEST(V850As, ProcessorOptionsAndHeaderFlags) {
  struct option_case {
    std::vector<std::string> flags;
    const char *source;
    int status;
    const char *e_flags;
  };
  const option_case cases[] = {
      {{}, "\tnop\n", 0, "Flags [ (0x0)"},
      {{}, "\tprepare {r20}, 4\n", 1, nullptr},
      {{"-mv850e"}, "\tprepare {r20}, 4\n", 0, "Flags [ (0x10000000)"},
      {{"-mv850any"}, "\tprepare {r20}, 4\n", 0, "Flags [ (0x0)"},
      {{}, "\t.v850e\n\tprepare {r20}, 4\n", 0, "Flags [ (0x10000000)"},
      {{"-mv850e"}, "\t.v850\n\tnop\n", 0, "Flags [ (0x0)"},
  };
  for (const option_case &c : cases) {
    ScratchDir dir;
    RunResult r = assemble(dir, c.source, c.flags);
    EXPECT_EQ(r.status, c.status) << c.source << r.err;
    if (c.e_flags == nullptr) {
      EXPECT_NE(r.err.find("prepare {r20},4: Target processor does not support this instruction."),
                std::string::npos)
          << r.err;
      continue;
    }
    RunResult h = run(tool("llvm-readobj"), {"-h", dir.file("t.o")});
    EXPECT_NE(h.out.find(c.e_flags), std::string::npos) << c.source << h.out;
  }
  ScratchDir dir;
  RunResult r = assemble(dir, "\tnop\n", {"-mfoo"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("unknown command line option: -mfoo"), std::string::npos) << r.err;
  RunResult help = run(assembler, {"--target-help"});
  EXPECT_NE(help.out.find("  -mrelax                   Enable relaxation\n"), std::string::npos);
}

TEST(V850As, FloatsOffsetAndComments) {
  ScratchDir dir;
  ASSERT_EQ(assemble(dir,
                     "\tnop -- two dashes start a comment\n"
                     "\tmov -1, r1 # so does a hash\n"
                     "\t.float 1.5\n\t.double 1.5\n"
                     "\t.offset 20\n\t.word 0x11223344\n",
                     {})
                .status,
            0);
  EXPECT_EQ(section_bytes(dir.file("t.o"), ".text"),
            (std::vector<std::uint8_t>{0, 0, 0x1f, 0x0a, 0, 0, 0xc0, 0x3f, 0, 0, 0, 0, 0, 0, 0xf8, 0x3f, 0, 0, 0, 0,
                                       0x44, 0x33, 0x22, 0x11}));
}

// ---------------------------------------------------------------------------
// Messages

struct message_case {
  const char *source;
  std::vector<std::string> flags;
  const char *message;  // one line of the output, without the file name
  int status;
};

TEST(V850As, Messages) {
  // Messages quote the statement whole, however long.
  std::string long_sum = "100000";
  for (int i = 0; i < 1100; ++i) long_sum += "+0";
  const std::string long_addi = "addi " + long_sum + ", r1, r2";
  const std::string long_addi_message =
      "t.s:1: Error: operand out of range (addi " + long_sum + ",r1,r2: 100000 not between -32768 and 32767)";
  const std::string long_mulh = "mulh " + long_sum + ", r0";
  const std::string long_mulh_message = "t.s:1: Error: mulh " + long_sum + ",r0: register r0 cannot be used here";
  const message_case cases[] = {
      {long_addi.c_str(), {}, long_addi_message.c_str(), 1},
      {long_mulh.c_str(), {}, long_mulh_message.c_str(), 1},
      // r0 refused: the error comes at once, never another mnemonic's row.
      {"mulh 5, r0", {}, "t.s:1: Error: mulh 5,r0: register r0 cannot be used here", 1},
      {"mov 5, r0", {}, "t.s:1: Error: mov 5,r0: register r0 cannot be used here", 1},
      {"mov 100, r1", {}, "t.s:1: Error: mov 100,r1: invalid register name", 1},
      {"mov hilo(x), r1", {}, "t.s:1: Error: mov hilo(x),r1: immediate operand is too large", 1},
      // Values a field cannot hold are errors.
      {"sld.w 300[ep], r1", {}, "t.s:1: Error: sld.w 300[ep],r1: displacement value is out of range", 1},
      {"add 100, r1", {}, "t.s:1: Error: operand out of range (add 100,r1: 100 not between -16 and 15)", 1},
      {"be 300", {}, "t.s:1: Error: be 300: branch value out of range", 1},
      {"jr far\n\t.space 0x200000\nfar: nop", {}, "t.s:1: Error: branch value out of range", 1},
      // A branch past 2 GiB of space: the section is refused, the branch
      // measured without overflow on the way.
      {".skip 0x7fffffff\n\tbr 1f\n1:\tnop", {},
       "t.s:1: Error: section .text is too large to write (over 1073741824 bytes)", 1},
      {"mov x, r1\n\t.set x, 100", {}, "t.s:1: Error: operand out of range (100 not between -16 and 15)", 1},
      // Alignment slips and the relaxed reading of signed fields warn.
      {"sld.w 6[ep], r1", {}, "t.s:1: Warning: sld.w 6[ep],r1: displacement value is not aligned", 0},
      {"add 20, r1", {"-mwarn-signed-overflow"},
       "t.s:1: Warning: operand out of range (add 20,r1: 20 not between -16 and 15)", 0},
      {"mov x, r1", {}, "t.s:1: Error: unresolved expression that must be resolved", 1},
      {"foo r1", {}, "t.s:1: Error: Unrecognized opcode: `foo'", 1},
      {"prepare {r0}, 4", {"-mv850e"}, "t.s:1: Error: prepare {r0},4: illegal register included in list", 1},
      {"callt sdaoff(x)", {"-mv850e"},
       "t.s:1: Error: sdaoff() relocation used on an instruction which does not support it", 1},
      {"sld.w tdaoff(x)[r5], r1", {}, "t.s:1: Error: sld.w tdaoff(x)[r5],r1: expected EP register", 1},
      {"ldsr r1, 8", {}, "t.s:1: Error: ldsr r1,8: invalid system register name", 1},
      {"setf xx, r1", {}, "t.s:1: Error: setf xx,r1: invalid condition code name", 1},
      {"trap r1", {}, "t.s:1: Error: trap r1: syntax error: register not expected", 1},
      {"addi r1, r2", {}, "t.s:1: Error: addi r1,r2: syntax error: value is missing before the register name", 1},
      {"nop r1", {}, "t.s:1: Error: junk at end of line: `r1'", 1},
      {".longcall g+4", {"-mrelax"}, "t.s:1: Error: bad .longcall format", 1},
      {".longcall g", {}, "t.s:1: Warning: .longcall pseudo-op seen when not relaxing", 0},
      {".local b\n\t.scomm b, 16, 6", {}, "t.s:2: Error: Common alignment not a power of 2", 1},
      {".scomm b 16", {}, "t.s:1: Error: Expected comma after symbol-name", 1},
      {"x: nop\n\t.scomm x, 4", {}, "t.s:2: Error: Ignoring attempt to re-define symbol", 1},
      // Even with -Z the frag of a backward .offset keeps its bytes.
      {"nop\n\t.offset -4\n\tnop", {"-Z"}, "t.s:2: Error: attempt to .org backwards", 1},
      // Nor does an instruction refused in the absolute section get a line.
      {".struct 0\n\tnop", {"--gdwarf2"}, "t.s:2: Error: attempt to allocate data in absolute section", 1},
  };
  for (const message_case &c : cases) {
    ScratchDir dir;
    RunResult r = assemble(dir, std::string("\t") + c.source + "\n", c.flags);
    EXPECT_EQ(r.status, c.status) << c.source << "\n" << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << c.source << "\n" << r.err;
    EXPECT_NE(messages(r, dir).find(std::string(c.message) + "\n"), std::string::npos)
        << c.source << "\n" << messages(r, dir);
  }
}

// A refused area common is one error: the rest of its statement goes
// without a second message, and the next statement is read as usual.
TEST(V850As, ARefusedCommonIsOneMessage) {
  const std::pair<const char *, const char *> cases[] = {
      {"\t.zcomm z, 4, \"text\"", "t.s:1: Error: bad .common segment text\n"},
      {"\t.scomm b 16", "t.s:1: Error: Expected comma after symbol-name\n"},
      {"\t.tcomm b, -4, 2", "t.s:1: Error: .COMMon length (-4.) < 0! Ignored.\n"},
      {"\t.local b\n\t.scomm b, 16, 6 ; nop", "t.s:2: Error: Common alignment not a power of 2\n"},
  };
  for (const auto &[source, message] : cases) {
    ScratchDir dir;
    RunResult r = assemble(dir, std::string(source) + "\n\t.zcomm y, 4, \"bss\"\n", {});
    EXPECT_EQ(r.status, 1) << source;
    EXPECT_EQ(messages(r, dir), message) << source;
  }
}

TEST(V850As, ARegisterNameAfterAFailedTrialLeavesNoSymbol) {
  // "mov r1, r2" first tries the immediate row, reading r1 as an
  // expression; the symbol that made must not stay in the output.
  ScratchDir dir;
  RunResult r = assemble(dir, "\tmov r1, r2\n\tsar r3, r4\n", {});
  ASSERT_EQ(r.status, 0) << r.err;
  RunResult s = run(tool("llvm-readobj"), {"-s", dir.file("t.o")});
  EXPECT_EQ(s.out.find("Name: r1"), std::string::npos) << s.out;
  EXPECT_EQ(s.out.find("Name: r3"), std::string::npos) << s.out;
}

}  // namespace
