// mips-as messages: statements it cannot take, operands out of range and
// misused directives are reported as "file:line: Error: ..." or
// "Warning: ...", each once, and after an error no object is left behind.
#include "zask/tests/mips-support.h"

namespace mips_test {
namespace {

struct Case {
  const char *source;
  const char *message;  // the text after "t.s:LINE: "
  bool error;
  std::vector<std::string> flags = {};
};

const Case cases[] = {
    {"\tjr $2,$3\n", "t.s:1: Error: illegal operands `jr $2,$3'", true},
    // The last alternative, the macro with a 32-bit immediate, reads "$4,$5"
    // as its expression.
    {"\taddu $2,$3,$4,$5\n", "t.s:1: Error: absolute expression required `addu $2,$3,$4,$5'", true},
    {"\tfrobnicate $2\n", "t.s:1: Error: unrecognized opcode `frobnicate $2'", true},
    {"\tfoo.bar $2\n", "t.s:1: Error: unrecognized opcode `foo.bar $2'", true},
    {"\tnop\n\tjal 0x1002\n", "t.s:2: Error: jump to misaligned address (0x1002)", true},
    {"\tj 0x10000000\n", "t.s:1: Error: jump address range overflow (0x10000000)", true},
    {"\tlui $2,0x12345\n", "t.s:1: Error: lui expression not in range 0..65535", true},
    {"\tlw $2,%got(4)($3)\n", "t.s:1: Error: relocation operator used with a constant", true},
    {"\tori $2,$3,-1\n", "t.s:1: Error: expression out of range", true},
    {"\tadd $40,$2,$3\n", "t.s:1: Error: Invalid register number (40)", true},
    {"\tadd.d $f40,$f2,$f4\n", "t.s:1: Error: Invalid float register number (40)", true},
    // A pair of 32-bit registers starting at the last register would need
    // register 32, whose number spills into the base field.
    {"\tld $31,0($4)\n", "t.s:1: Error: Invalid register number (32)", true},
    {"\tsd $31,sym\n", "t.s:1: Error: Invalid register number (32)", true, {"-EB"}},
    {"\tli.d $31,1.0\n", "t.s:1: Error: Invalid register number (32)", true},
    {"\tl.d $f31,0($4)\n", "t.s:1: Error: Invalid float register number (32)", true},
    {"\ts.d $f31,sym+8\n", "t.s:1: Error: Invalid float register number (32)", true},
    {"\tli.d $f31,1.0\n", "t.s:1: Error: Invalid float register number (32)", true},
    {"\tli.d $f31,1.1\n", "t.s:1: Error: Invalid float register number (32)", true},
    {"\t.set mips4\n\tc.eq.s $fcc8,$f0,$f2\n", "t.s:2: Error: invalid condition code register $fcc8", true},
    {"\tsll $2,$3,33\n", "t.s:1: Warning: Improper shift amount (33)", false},
    {"\tbreak 1024\n", "t.s:1: Warning: Illegal break code (1024)", false},
    {"\taddu $1,$2,$3\n", "t.s:1: Warning: Used $at without \".set noat\"", false},
    {".set pop\n", "t.s:1: Error: .set pop with no .set push", true},
    {".set mips9\n", "t.s:1: Error: unknown ISA level 9", true},
    {".set nomacro\n", "t.s:1: Error: `noreorder' must be set before `nomacro'", true},
    {".option pic1\n", "t.s:1: Error: .option pic1 not supported", true},
    {".option fast\n", "t.s:1: Warning: Unrecognized option \"fast\"", false},
    {".end f\n", "t.s:1: Warning: .end directive without a preceding .ent directive.", false},
    {".ent f\nf: nop\n", "Warning: missing .end at end of assembly", false},
    {".ent f\n.ent g\n.end g\n", "t.s:2: Warning: missing .end", false},
    {".ent f\nf:\n.end g\n", "t.s:3: Warning: .end symbol does not match .ent symbol.", false},
    {".frame $sp,8,$31\n", "t.s:1: Warning: .frame outside of .ent", false},
    {".align 16\n", "t.s:1: Error: Alignment too large: 15. assumed.", true},
    {".gpword x\n.abicalls\n.gpword y+4\n", "t.s:3: Error: Unsupported use of .gpword", true},
    {".weakext w\nw: .word 1\n.weakext w, v\n", "t.s:3: Error: ignoring attempt to redefine symbol w", true},
    {"\tb x\n.data\nx: .word 0\n", "t.s:1: Error: Cannot branch to symbol in another section.", true},
    {"\tbeq $2,$3,undefined_target\n", "t.s:1: Error: Cannot branch to undefined symbol.", true},
    // Each alternative form reads the operands again; the message is said once.
    {"\taddu $2,$40\n", "t.s:1: Error: Invalid register number (40)", true},
    {"\tlw $2,foo+(($3)\n", "t.s:1: Error: missing ')'", true},
    {"\t.set mips16\n\taddiu $40,1\n", "t.s:2: Error: invalid register number (40)", true},
    {"\t.set mips16\n\tlw $2,foo+(($3)\n", "t.s:2: Error: missing ')'", true},
    // A section symbol keeps its value: relocations against the section go through it.
    {".text=4\n", "t.s:1: Error: attempt to set value of section symbol", true},
    {"\t.data\n\t.word 0\n\t.set .data,.\n", "t.s:3: Error: attempt to set value of section symbol", true},
    // The library's shared sections, which no output writes, cannot be chosen.
    {"\t.section *COM*,\"aG\",@progbits,grp\n\t.word 1\n", "t.s:1: Error: section name `*COM*' is reserved", true},
    {"\t.comm b,4\n\t.pushsection *IND*\n\t.word 1\n\t.popsection\n", "t.s:2: Error: section name `*IND*' is reserved",
     true},
    {"\t.section *ABS*\n", "t.s:1: Error: section name `*ABS*' is reserved", true},
    {"\t.xstabs \"*UND*\",\"x\",100,0,0,0\n", "t.s:1: Error: section name `*UND*' is reserved", true},
    // A macro with a relocation operator in the absolute section.
    {"\t.offset 15\n\tulh $2,%gp_rel(x)($28)\n", "t.s:2: Error: attempt to allocate data in absolute section", true},
    // The global-pointer sequences are 32-bit code, which MIPS16 code cannot hold.
    {"\t.cpload $25\n", "t.s:1: Error: .cpload not supported in MIPS16 mode", true, {"-KPIC", "-mips16"}},
    {"\t.set mips16\n\t.cprestore 16\n", "t.s:2: Error: .cprestore not supported in MIPS16 mode", true, {"-KPIC"}},
    {"\t.cpadd $4\n", "t.s:1: Error: .cpadd not supported in MIPS16 mode", true, {"-KPIC", "-mips16"}},
    {"\t.cpsetup $25,8,f\n", "t.s:1: Error: .cpsetup not supported in MIPS16 mode", true,
     {"-KPIC", "-mips16", "-mips3", "-mabi=64"}},
    {"\t.cpreturn\n", "t.s:1: Error: .cpreturn not supported in MIPS16 mode", true,
     {"-KPIC", "-mips16", "-mips3", "-mabi=64"}},
};

TEST(MipsMessages, EachStatementProblemIsReportedAtItsLine) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    ScratchDir dir;
    Assembled r = assemble(dir, c.source, c.flags);
    std::size_t found = r.result.err.find(c.message);
    EXPECT_NE(found, std::string::npos) << r.result.err;
    if (found != std::string::npos) EXPECT_EQ(r.result.err.find(c.message, found + 1), std::string::npos) << r.result.err;
    EXPECT_NE(r.result.err.find("t.s: Assembler messages:\n"), std::string::npos) << r.result.err;
    EXPECT_EQ(r.result.status, c.error ? 1 : 0);
    EXPECT_EQ(std::ifstream(r.object).good(), !c.error) << "object after " << (c.error ? "an error" : "a warning");
  }
}

// Start-up code is often assembled both with and without PIC: the
// global-pointer directives of the other code model are dropped quietly.
TEST(MipsMessages, GlobalPointerDirectivesOfAnotherCodeModelAreDroppedQuietly) {
  struct Case {
    const char *source;
    std::vector<std::string> flags;
  } cases[] = {
      {"\t.cpload $25\n\t.cprestore 16\n\t.cpadd $4\n", {}},
      {"\t.cpsetup $25,8,f\n\t.cplocal $3\n\t.gpvalue 4\n\t.cpreturn\n", {"-KPIC"}},
      {"\t.cpload $25\n\t.cprestore 16\n", {"-KPIC", "-mips3", "-mabi=64"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    ScratchDir dir;
    Assembled r = assemble(dir, c.source, c.flags);
    EXPECT_EQ(r.result.status, 0);
    EXPECT_EQ(r.result.err, "");
    elf_file f = read_elf(r.object);
    if (!f.ok) continue;  // a 64-bit object: its messages are what is checked
    const elf_section *text = f.find(".text");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->data.empty());
  }
}

// -mdebug writes the ECOFF tables instead of the .pdr records; the last of
// -mdebug and -no-mdebug counts.
TEST(MipsMessages, EcoffDebuggingReplacesProcedureRecords) {
  struct Case {
    std::vector<std::string> flags;
    bool mdebug;
  } cases[] = {{{"-mdebug"}, true}, {{"-mdebug", "-no-mdebug"}, false}, {{}, false}};
  for (const Case &c : cases) {
    ScratchDir dir;
    Assembled r = assemble(dir, "\t.ent f\nf:\tnop\n\t.end f\n", c.flags);
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    elf_file f = read_elf(r.object);
    EXPECT_EQ(f.find(".mdebug") != nullptr, c.mdebug);
    EXPECT_EQ(f.find(".pdr") != nullptr, !c.mdebug);
  }
}

// An output file that existed before a failed run does not survive it as
// if it were good.
TEST(MipsMessages, AFailedRunRemovesTheOldFile) {
  ScratchDir dir;
  dir.write("t.o", "stale");
  Assembled r = assemble(dir, "\tnop\n\tjr $2,$3\n\tnop\n\tlw $2,\n", {});
  EXPECT_EQ(r.result.status, 1);
  EXPECT_NE(r.result.err.find("t.s:2: Error: illegal operands `jr $2,$3'"), std::string::npos) << r.result.err;
  EXPECT_NE(r.result.err.find("t.s:4: Error:"), std::string::npos) << r.result.err;
  EXPECT_FALSE(std::ifstream(r.object).good());
  Assembled fresh = assemble(dir, "\tbogus\n", {}, "u");
  EXPECT_EQ(fresh.result.status, 1);
  EXPECT_FALSE(std::ifstream(fresh.object).good());
}

}  // namespace
}  // namespace mips_test
