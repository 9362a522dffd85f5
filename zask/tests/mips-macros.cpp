// Macro instructions and the instruction scheduling rules of mips-as: each
// statement's expansion under the ISA levels, code models and reordering
// modes, read back as instructions by llvm-mc's disassembler, with the
// relocations of .text and the messages the expansion gives.
#include <algorithm>
#include <cstring>

#include "zask/tests/mips-support.h"

namespace mips_test {
namespace {

// One row of the table: the flags and source are assembled as one unit, and the two expectations
// are compared as whole strings. An extra nop, a changed order or a stray space therefore fails
// the row. A new row needs the exact separators that disassembly and text_relocations produce.
struct Case {
  // Split at white space before use, so an option with a space inside cannot be written here. A
  // row must also keep the default byte order: the caller decodes every result as little-endian,
  // whatever the flags say.
  const char *flags;
  const char *source;
  // Immediates are printed in decimal and in the split form: 0x12345 shows as lui 1 and ori 9029,
  // because 0x2345 is 9029. Where the low half is used as a signed offset, the high half makes up
  // for it: 0x12348000 is lui 4661 (0x1235) with offset -32768. A field awaiting a relocation
  // shows only the addend stored in the word.
  const char *instructions;  // llvm-mc's disassembly, "; " between instructions
  // An empty string demands that .text has no relocation at all. Offsets are hexadecimal with
  // capital digits, so the eighth word is 0x1C and not 0x1c.
  const char *relocations;   // of .text, "; " between them
};

// The expansions the macro rules give.  llvm-mc prints some instructions
// under other names: "move" for addu or or with $zero, "neg" for sub from
// $zero, "not" for nor with $zero, "bnez"/"beqz" for branches against $zero,
// and a branch target as the distance from the branch itself.
const Case cases[] = {
    {"-mips1", "\tli $2,0x7fff\n\tli $2,0x8000\n\tli $2,0x12345678\n\tli $2,0x12340000\n\tli $2,-1\n", "addiu $2, $zero, 32767; ori $2, $zero, 32768; lui $2, 4660; ori $2, $2, 22136; lui $2, 4660; addiu $2, $zero, -1", ""},
    {"-mips3", "\tdli $2,0x100000000\n\tdli $2,0xffffffff\n\tdli $2,0x7fffffffffffffff\n", "ori $2, $zero, 32768; dsll $2, $2, 17; lui $2, 65535; dsrl32 $2, $2, 0; addiu $2, $zero, -1; dsrl $2, $2, 1", ""},
    {"-mips1", "\tadd $2,$3,0x12345\n\tadd $2,$3,-32768\n\tsub $2,$3,0x8000\n\tsub $2,$3,-32768\n", "lui $1, 1; ori $1, $1, 9029; add $2, $3, $1; addi $2, $3, -32768; addi $2, $3, -32768; addiu $1, $zero, -32768; sub $2, $3, $1", ""},
    {"-mips1", "\tand $2,$3,0x12345\n\tor $2,$3,0xffff\n\tnor $2,$3,5\n\txor $2,$3,-1\n", "lui $1, 1; ori $1, $1, 9029; and $2, $3, $1; ori $2, $3, 65535; ori $2, $3, 5; not $2, $2; addiu $1, $zero, -1; xor $2, $3, $1", ""},
    {"-mips1", "\tla $4,0x1234\n\tla $4,8($5)\n\tla $4,big\n\t.data\nbig: .space 16\n", "addiu $4, $zero, 4660; addiu $4, $5, 8; lui $4, 0; addiu $4, $4, 0", "0x8 R_MIPS_HI16 .data; 0xC R_MIPS_LO16 .data"},
    {"-mips1", "\t.sdata\nsym: .word 0\n\t.text\n\tla $4,sym\n\tla $4,sym+0x7ff1\n", "addiu $4, $gp, -16384; lui $4, 0; addiu $4, $4, 32753", "0x0 R_MIPS_GPREL16 .sdata; 0x4 R_MIPS_HI16 .sdata; 0x8 R_MIPS_LO16 .sdata"},
    {"-mips1 -KPIC", "\tla $4,sym+0x12345\n\tla $4,sym+0x10\n\tla $25,func\n", "lw $4, 0($gp); lui $1, 1; addiu $1, $1, 9029; addu $4, $4, $1; lw $4, 0($gp); nop; addiu $4, $4, 16; lw $25, 0($gp)", "0x0 R_MIPS_GOT16 sym; 0x10 R_MIPS_GOT16 sym; 0x1C R_MIPS_CALL16 func"},
    {"-mips1 -KPIC -xgot", "\tla $4,sym\n\tlw $4,sym\n", "lui $4, 0; addu $4, $4, $gp; lw $4, 0($4); lui $4, 0; addu $4, $4, $gp; lw $4, 0($4); nop; lw $4, 0($4)", "0x0 R_MIPS_GOT_HI16 sym; 0x8 R_MIPS_GOT_LO16 sym; 0xC R_MIPS_GOT_HI16 sym; 0x14 R_MIPS_GOT_LO16 sym"},
    {"-mips1", "\tlw $4,sym($4)\n\tlw $4,sym($5)\n\tsw $4,sym\n\t.data\nsym: .word 0\n", "lui $1, 0; addu $1, $1, $4; lw $4, 0($1); lui $4, 0; addu $4, $4, $5; lw $4, 0($4); nop; lui $1, 0; sw $4, 0($1)", "0x0 R_MIPS_HI16 .data; 0x8 R_MIPS_LO16 .data; 0xC R_MIPS_HI16 .data; 0x14 R_MIPS_LO16 .data; 0x1C R_MIPS_HI16 .data; 0x20 R_MIPS_LO16 .data"},
    {"-mips1", "\tlw $4,0x12345678($5)\n\tsw $4,0x12348000($5)\n", "lui $4, 4660; addu $4, $4, $5; lw $4, 22136($4); lui $1, 4661; addu $1, $1, $5; sw $4, -32768($1)", ""},
    {"-mips1", "\tdiv $2,$3,$4\n", "bnez $4, 12; div $zero, $3, $4; break 7; addiu $1, $zero, -1; bne $4, $1, 20; lui $1, 32768; bne $3, $1, 12; nop; break 6; mflo $2", ""},
    {"-mips2 --trap", "\tdiv $2,$3,$4\n", "teq $4, $zero, 7; div $zero, $3, $4; addiu $1, $zero, -1; bne $4, $1, 12; lui $1, 32768; teq $3, $1, 6; mflo $2", ""},
    {"-mips1", "\tdiv $2,$3,$0\n\tdivu $2,$3,$0\n", "break 7; bnez $zero, 12; divu $zero, $3, $zero; break 7; mflo $2", ""},
    {"-mips1", "\trem $2,$3,-1\n\tdiv $2,$3,-1\n\tdivu $2,$3,-1\n\tdiv $2,$3,1\n\trem $2,$3,1\n", "move $2, $zero; neg $2, $3; addiu $1, $zero, -1; divu $zero, $3, $1; mflo $2; move $2, $3; move $2, $zero", ""},
    {"-mips1", "\tmulo $2,$3,$4\n", "mult $3, $4; mflo $2; sra $2, $2, 31; mfhi $1; beq $2, $1, 12; nop; break 6; mflo $2", ""},
    {"-mips1", "\trol $2,$3,$4\n\tror $2,$3,5\n\tror $2,$3,0\n", "negu $1, $4; srlv $1, $3, $1; sllv $2, $3, $4; or $2, $2, $1; srl $1, $3, 5; sll $2, $3, 27; or $2, $2, $1; srl $2, $3, 0", ""},
    {"-mips3", "\tdrol $2,$3,32\n\tdror $2,$3,40\n", "dsll32 $1, $3, 0; dsrl32 $2, $3, 0; or $2, $2, $1; dsrl32 $1, $3, 8; dsll $2, $3, 24; or $2, $2, $1", ""},
    {"-mips1", "\tseq $2,$3,$4\n\tseq $2,$0,5\n\tsne $2,$3,-5\n\tsne $2,$3,0\n", "xor $2, $3, $4; sltiu $2, $2, 1; move $2, $zero; addiu $2, $3, 5; sltu $2, $zero, $2; sltu $2, $zero, $3", ""},
    {"-mips1", "\tsge $2,$3,$4\n\tsgeu $2,$3,5\n\tsgt $2,$3,7\n\tsle $2,$3,9\n\tsltu $2,$3,0x8000\n", "slt $2, $3, $4; xori $2, $2, 1; sltiu $2, $3, 5; xori $2, $2, 1; addiu $1, $zero, 7; slt $2, $1, $3; addiu $1, $zero, 9; slt $2, $1, $3; xori $2, $2, 1; ori $1, $zero, 32768; sltu $2, $3, $1", ""},
    {"-mips2", "\tbeq $4,5,1f\n\tbge $4,1,1f\n\tbgeu $4,1,1f\n\tble $4,0,1f\n\tbleu $0,5,1f\n1:\n", "addiu $1, $zero, 5; beq $4, $1, 40; nop; bgtz $4, 32; nop; bnez $4, 24; nop; blez $4, 16; nop; b 8; nop", ""},
    {"-mips2", "\tbge $4,$0,1f\n\tbltu $4,$0,1f\n\tbltul $4,$0,1f\n\tbgtl $4,$5,1f\n1:\n", "bgez $4, 32; nop; nop; bnezl $zero, 20; nop; slt $1, $5, $4; bnezl $1, 8; nop", ""},
    {"-mips1", "\tbgt $4,0x7fffffff,1f\n1:\n", "nop", ""},
    {"-mips3", "\tbgt $4,0x7fffffff,1f\n1:\n", "ori $1, $zero, 32768; dsll $1, $1, 16; slt $1, $4, $1; beqz $1, 8; nop", ""},
    {"-mips2", "\tteq $4,5\n\ttne $4,0x12345\n\ttge $4,$5\n", "teqi $4, 5; lui $1, 1; ori $1, $1, 9029; tne $4, $1; tge $4, $5", ""},
    {"-mips1 -KPIC", "\t.ent f\nf:\t.frame $sp,32,$31\n\t.set noreorder\n\t.cpload $25\n\t.set reorder\n\t.cprestore 16\n\tjal foo\n\t.end f\n", "lui $gp, 0; addiu $gp, $gp, 0; addu $gp, $gp, $25; sw $gp, 16($sp); lw $25, 0($gp); nop; jalr $25; nop; lw $gp, 16($sp); nop", "0x0 R_MIPS_HI16 _gp_disp; 0x4 R_MIPS_LO16 _gp_disp; 0x10 R_MIPS_CALL16 foo"},
    {"-mips1", "\tli.d $4,1.0\n\tli.d $f0,1.0\n\tli.s $f0,1.1\n\tli.s $f2,1.0\n", "lui $5, 16368; move $4, $zero; lui $1, 16368; mtc1 $1, $f1; mtc1 $zero, $f0; lwc1 $f0, -16384($gp); lui $1, 16256; mtc1 $1, $f2", "0x14 R_MIPS_LITERAL .lit4"},
    {"-mips1", "\tulw $4,3($4)\n\tulw $4,3($5)\n\tusw $4,0($5)\n\tulh $4,0($5)\n\tush $4,0($5)\n", "lwl $1, 6($4); lwr $1, 3($4); nop; move $4, $1; lwl $4, 6($5); lwr $4, 3($5); nop; swl $4, 3($5); swr $4, 0($5); lb $1, 1($5); lbu $4, 0($5); sll $1, $1, 8; or $4, $4, $1; sb $4, 0($5); srl $1, $4, 8; sb $1, 1($5)", ""},
    {"-mips1", "\tulw $4,sym\n\t.data\n\t.byte 0\nsym: .word 0\n", "lui $1, 0; addiu $1, $1, 4; lwl $4, 3($1); lwr $4, 0($1); nop", "0x0 R_MIPS_HI16 .data; 0x4 R_MIPS_LO16 .data"},
    {"-mips1", "\tlw $2,0($4)\n\taddu $3,$2,$2\n\tlw $2,0($4)\n\taddu $3,$5,$5\n", "lw $2, 0($4); nop; addu $3, $2, $2; lw $2, 0($4); addu $3, $5, $5", ""},
    {"-mips2", "\tlw $2,0($4)\n\taddu $3,$2,$2\n", "lw $2, 0($4); addu $3, $2, $2", ""},
    {"-mips1 -O0", "\tlw $2,0($4)\n\taddu $3,$5,$5\n\taddiu $5,$5,1\n\tbne $4,$0,1f\n1:\n", "lw $2, 0($4); addu $3, $5, $5; addiu $5, $5, 1; bnez $4, 8; nop", ""},
    {"-mips1", "\taddiu $4,$4,1\n\tbne $4,$0,1f\n\taddiu $5,$5,1\n\tbne $4,$0,1f\n1:\n", "addiu $4, $4, 1; bnez $4, 16; nop; bnez $4, 8; addiu $5, $5, 1", ""},
    {"-mips1", "\taddiu $5,$5,1\nx:\tbne $4,$0,x\n", "addiu $5, $5, 1; bnez $4, 0; nop", ""},
    {"-mips1", "\taddu $31,$2,$3\n\tjal f\nf:\n", "addu $ra, $2, $3; jal 12; nop", "0x4 R_MIPS_26 .text"},
    {"-mips1", "\t.set noreorder\n\tlw $2,0($4)\n\taddu $3,$2,$2\n\tbeq $2,$3,1f\n\tnop\n1:\n", "lw $2, 0($4); addu $3, $2, $2; beq $2, $3, 8; nop", ""},
    {"-mips1", "\tmflo $2\n\tmult $4,$5\n\tmflo $2\n\taddu $6,$7,$8\n\tmtlo $3\n", "mflo $2; nop; nop; mult $4, $5; mflo $2; addu $6, $7, $8; nop; mtlo $3", ""},
    {"-mips1 -KPIC", "\t.section .rodata.str1.1,\"aMS\",@progbits,1\n\t.asciz \"pad\"\ns:\t.asciz \"0jj\"\n\t.text\n"
     "\tlw $4,%got(s)($gp)\n\taddiu $4,$4,%lo(s)\n\tla $5,s+1\n\tlw $6,%got(s+1)($gp)\n\taddiu $6,$6,%lo(s+1)\n",
     "lw $4, 0($gp); nop; addiu $4, $4, 0; lw $5, 0($gp); nop; addiu $5, $5, 1; lw $6, 0($gp); nop; addiu $6, $6, 1",
     "0x0 R_MIPS_GOT16 s; 0x8 R_MIPS_LO16 s; 0xC R_MIPS_GOT16 s; 0x14 R_MIPS_LO16 s; 0x18 R_MIPS_GOT16 s; 0x20 R_MIPS_LO16 s"},
    {"-mips1", "\tlw $2,0($4)\n\tnop\n\taddu $3,$2,$2\n", "lw $2, 0($4); nop; addu $3, $2, $2", ""},
    {"-mips4", "\tmovn $2,$3,$4\n\tlwc1 $f0,0($4)\n\tadd.s $f2,$f0,$f0\n", "movn $2, $3, $4; lwc1 $f0, 0($4); add.s $f2, $f0, $f0", ""},
    {"-mips1", "\tl.d $f0,dsym\n\ts.d $f2,8($4)\n\t.data\ndsym: .double 1.5\n", "lui $1, 0; lwc1 $f0, 0($1); lwc1 $f1, 4($1); swc1 $f2, 8($4); swc1 $f3, 12($4)", "0x0 R_MIPS_HI16 .data; 0x4 R_MIPS_LO16 .data; 0x8 R_MIPS_LO16 .data"},
    {"-mips2", "\tl.d $f0,dsym\n\t.data\ndsym: .double 1.5\n", "lui $1, 0; ldc1 $f0, 0($1)", "0x0 R_MIPS_HI16 .data; 0x4 R_MIPS_LO16 .data"},
    {"-mips1", "\tld $4,dsym\n\t.data\ndsym: .double 1.5\n", "lui $1, 0; lw $4, 0($1); lw $5, 4($1); nop", "0x0 R_MIPS_HI16 .data; 0x4 R_MIPS_LO16 .data; 0x8 R_MIPS_LO16 .data"},
    {"-mips1", "\tctc1 $2,$31\n\tbc1t 1f\n1:\n", "ctc1 $2, $31; nop; nop; bc1t 8; nop", ""},
    {"-mips1", "\ttrunc.w.d $f0,$f2,$4\n", "cfc1 $4, $31; cfc1 $4, $31; nop; ori $1, $4, 3; xori $1, $1, 2; ctc1 $1, $31; nop; cvt.w.d $f0, $f2; ctc1 $4, $31; nop", ""},
    {"-mips1", "\tlw $2,0($4)\n\t.set push\n\t.set noreorder\n\t.set pop\n\taddu $3,$5,$5\n", "lw $2, 0($4); addu $3, $5, $5", ""},
    {"-mips1", "\tlw $2,0($4)\n\t.set push\n\t.set noreorder\n\t.set pop\n\taddu $3,$2,$5\n", "lw $2, 0($4); nop; addu $3, $2, $5", ""},
    {"-mips1 --relax-branch", "\taddu $2,$3,$4\n\tbeq $4,$5,near\n\tnop\nnear:\tnop\n", "addu $2, $3, $4; beq $4, $5, 12; nop; nop; nop", ""},
    // A two-word load into its own base register (llvm-mc's order).
    {"-mips2", "\tld $4,8($4)\n\tsd $4,8($4)\n", "lw $5, 12($4); lw $4, 8($4); sw $4, 8($4); sw $5, 12($4)", ""},
    // Trap checks on an ISA without trap instructions keep their breaks.
    {"-mips2 --trap", "\t.set mips1\n\tdiv $2,$3,$4\n", "bnez $4, 12; div $zero, $3, $4; break 7; addiu $1, $zero, -1; bne $4, $1, 20; lui $1, 32768; bne $3, $1, 12; nop; break 6; mflo $2", ""},
};

// The instructions of .text in llvm-mc's spelling.
std::string disassembly(const elf_file &f, bool big, const std::string &cpu) {
  // An object without .text gives an empty string, which shows up as a mismatch in the caller's
  // comparison.
  const elf_section *text = f.find(".text");
  if (text == nullptr) return "";
  // llvm-mc reads its disassembler input as text, one hexadecimal number per byte. The bytes go
  // out in file order and are not joined into words here; the triple passed below decides how four
  // of them form an instruction.
  std::string hex;
  char b[8];
  for (unsigned char c : text->data) {
    // Each byte takes five characters and the terminating null, as in "0x3c ", which fits the
    // eight-byte buffer.
    std::snprintf(b, sizeof b, "0x%02x ", c);
    hex += b;
  }
  ScratchDir dir;
  std::string in = dir.write("bytes.txt", hex + "\n");
  // The cpu decides which encodings are decoded, so it must cover the instructions the caller
  // expects, not merely the ISA level the source was assembled for. The exit status is not looked
  // at: a run that fails leaves output that does not match the expected string.
  RunResult r = run(tool("llvm-mc"), {"--disassemble", std::string("-triple=") + (big ? "mips-elf" : "mipsel-elf"),
                                     "-mcpu=" + cpu, in});
  std::string out;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t a = line.find_first_not_of(" \t");
    // Blank lines and directives are dropped: llvm-mc writes a .text line ahead of the
    // instructions, and it would otherwise become the first entry of the result.
    if (a == std::string::npos || line[a] == '.') continue;
    line = line.substr(a);
    // llvm-mc puts a tab between mnemonic and operands; the expected strings are written with a
    // space.
    for (char &c : line)
      if (c == '\t') c = ' ';
    if (!out.empty()) out += "; ";
    out += line;
  }
  return out;
}

// Writes one entry per relocation, in the order read_elf gives them, as offset, type name and
// symbol. Nothing is sorted, so the expected strings fix the order too, which matters for a HI16
// and the LO16 entries that follow it.
std::string text_relocations(const elf_file &f) {
  const elf_section *text = f.find(".text");
  std::string out;
  // Indexed by the ELF relocation number, so position is meaning. The nine empty strings stand for
  // types 13 to 21 and keep R_MIPS_GOT_HI16 at 22 and R_MIPS_GOT_LO16 at 23; removing one would
  // misname both.
  static const char *const names[] = {"R_MIPS_NONE", "R_MIPS_16", "R_MIPS_32", "R_MIPS_REL32", "R_MIPS_26",
                                      "R_MIPS_HI16", "R_MIPS_LO16", "R_MIPS_GPREL16", "R_MIPS_LITERAL",
                                      "R_MIPS_GOT16", "R_MIPS_PC16", "R_MIPS_CALL16", "R_MIPS_GPREL32",
                                      "", "", "", "", "", "", "", "", "",
                                      "R_MIPS_GOT_HI16", "R_MIPS_GOT_LO16"};
  for (const elf_reloc &r : text->relocs) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%X ", r.offset);
    if (!out.empty()) out += "; ";
    out += b;
    // A type past the end of the table, 24 or higher, is printed as its number, so an unexpected
    // relocation still appears in the failure text and is not read out of bounds.
    out += r.type < sizeof names / sizeof names[0] ? names[r.type] : std::to_string(r.type);
    // For a local label this is often the section's name: the row that loads the address of big
    // expects .data here, and the label's offset sits in the instruction words.
    out += " " + r.symbol;
  }
  return out;
}

// Only the exit status, the instructions and the relocations are checked. A row may thus give
// warnings, as the division by $0 does, and still pass; the texts are the matter of
// ExpansionMessages. An assembly that fails ends the whole test, while a mismatch lets the
// remaining rows run.
TEST(MipsMacros, ExpandAsTheRulesSay) {
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.flags) + "\n" + c.source);
    ScratchDir dir;
    std::vector<std::string> flags;
    std::istringstream words(c.flags);
    for (std::string w; words >> w;) flags.push_back(w);
    Assembled r = assemble(dir, c.source, flags);
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    elf_file f = read_elf(r.object);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(disassembly(f, false, "mips64"), c.instructions);
    EXPECT_EQ(text_relocations(f), c.relocations);
  }
}

// The warnings and errors of the expansions, each at its statement.
TEST(MipsMacros, ExpansionMessages) {
  // A row passes when its text occurs somewhere in the error output, so further messages beside it
  // are allowed. The number after t.s: counts source lines from 1: in the .set noat row the macro
  // stands on the second line and the text says 2.
  struct Message {
    const char *flags;
    const char *source;
    // This also carries the expected exit status: a text containing "Error:" requires status 1,
    // any other requires 0.
    const char *text;
  } messages[] = {
      {"-mips1", "\tdiv $2,$3,$0\n", "t.s:1: Warning: Divide by zero."},
      {"-mips1", "\tdiv $2,$3,0\n", "t.s:1: Warning: Divide by zero."},
      {"-mips2", "\tbleu $0,5,1f\n1:\n", "t.s:1: Warning: Branch bleu is always true"},
      {"-mips2 -n", "\tbltu $4,$0,1f\n1:\n", "t.s:1: Warning: Branch bltu is always false (nop)"},
      {"-mips2 -n", "\tbltul $4,$0,1f\n1:\n", "t.s:1: Warning: Branch likely bltul is always false"},
      {"-mips1", "\tseq $2,$0,5\n", "t.s:1: Warning: Instruction seq: result is always false"},
      {"-mips1", "\tsne $2,$0,5\n", "t.s:1: Warning: Instruction sne: result is always true"},
      {"-mips1", "\t.set noat\n\tadd $2,$3,0x12345\n", "t.s:2: Warning: Macro used $at after \".set noat\""},
      {"-mips1", "\t.set noreorder\n\t.set nomacro\n\tli $2,0x12345\n",
       "t.s:3: Warning: Macro instruction expanded into multiple instructions"},
      {"-mips1", "\t.set noreorder\n\tb 1f\n\tli $2,0x12345\n1:\n",
       "t.s:3: Warning: Macro instruction expanded into multiple instructions in a branch delay slot"},
      {"-mips1 -KPIC", "\t.ent f\nf:\tjal $4\n\t.end f\n", "t.s:2: Warning: MIPS PIC call to register other than $25"},
      {"-mips1 -KPIC", "\t.ent f\nf:\tjal foo\n\t.end f\n", "t.s:2: Warning: No .cprestore pseudo-op used in PIC code"},
      {"-mips1 -KPIC", "\t.ent f\nf:\t.cprestore 8\n\tjal foo\n\t.end f\n",
       "t.s:3: Warning: No .frame pseudo-op used in PIC code"},
      {"-mips3 -mgp32", "\tdla $2,x\n\t.data\nx: .word 0\n", "t.s:1: Warning: dla used to load 32-bit register"},
      {"-mips1", "\tli $2,0x100000000\n", "t.s:1: Error: Number (0x0) larger than 32 bits"},
      {"-mips1", "\tlw $4,0x123456789\n", "t.s:1: Error: load/store address overflow (max 32 bits)"},
      {"-mips1", "\tulh $4,0x7fff($5)\n", "t.s:1: Error: operand overflow"},
      {"-mips1", "\trol $2,$3,0x100000000000000000\n", "t.s:1: Error: Improper rotate count"},
      {"-mips1", "\tbgt $2,0x100000000000000000,1f\n1:\n", "t.s:1: Error: Unsupported large constant"},
      {"-mips1 -KPIC", "\tlw $2,x+0x12345\n", "t.s:1: Error: PIC code offset overflow (max 16 signed bits)"},
      {"-mips1 -march=r4650", "\tl.d $f0,8($4)\n", "t.s:1: Error: opcode not supported on this processor"},
  };
  for (const Message &m : messages) {
    SCOPED_TRACE(m.source);
    ScratchDir dir;
    std::vector<std::string> flags;
    std::istringstream words(m.flags);
    for (std::string w; words >> w;) flags.push_back(w);
    Assembled r = assemble(dir, m.source, flags);
    EXPECT_NE(r.result.err.find(m.text), std::string::npos) << r.result.err;
    // Warnings alone must leave the assembly successful, so the severity in the expected text is
    // enough to derive the status, and the rows need no separate field for it.
    bool error = std::string(m.text).find("Error:") != std::string::npos;
    EXPECT_EQ(r.result.status, error ? 1 : 0);
  }
}

// A branch that may not reach becomes a relaxable sequence; the
// instruction before it stays in place, so the sequence relaxation writes
// is the branch's own (inverted around a jump when it is too far).
TEST(MipsMacros, RelaxedBranchesKeepTheirWord) {
  // The two gaps lie on either side of the branch's reach, 32767 words past the delay slot's
  // address, or 131072 bytes from the branch itself. In short form the branch is at 4 and the gap
  // starts at 12. With 0x1fff0 the target is 131068, a distance of 131064, which fits; with
  // 0x20000 the distance would be 131080, which does not.
  struct Far {
    const char *gap;
    // In the long form the inverted branch at 4 goes 12 bytes on, to the nop at 16 behind the
    // jump, and so skips the jump at 12. The gap then starts at 20, which puts the target at 20 +
    // 131072 = 131092.
    const char *start;
  } cases[] = {
      {".space 0x20000", "addu $2, $3, $4; bne $4, $5, 12; nop; j 131092; nop; nop"},
      {".space 0x1fff0", "addu $2, $3, $4; beq $4, $5, 131064; nop; nop"},
  };
  for (const Far &c : cases) {
    SCOPED_TRACE(c.gap);
    ScratchDir dir;
    std::string src = std::string("\taddu $2,$3,$4\n\tbeq $4,$5,far\n\t") + c.gap + "\nfar:\tnop\n";
    Assembled r = assemble(dir, src, {"-mips1", "--relax-branch"});
    ASSERT_EQ(r.result.status, 0) << r.result.err;
    elf_file f = read_elf(r.object);
    std::string text = disassembly(f, false, "mips1");
    // Only the beginning is compared, because the gap itself is disassembled too and adds tens of
    // thousands of nops.
    EXPECT_EQ(text.substr(0, std::strlen(c.start)), c.start);
  }
}

// The addresses a sequence reaches, run on a base register holding `base`:
// each load or store with its address and data register, in order.  Only
// the instructions the two-word expansions use are known; any other, or an
// address from a register a load overwrote, fails the test.
struct Access {
  // The register is the plain number from the instruction's field: 2 means $2 for lw and sw but
  // $f2 for lwc1 and swc1. The caller knows which kind it asked for.
  std::uint32_t address;
  unsigned reg;
  bool operator==(const Access &) const = default;
};
// Works as a small interpreter: it walks the words once, tracks the registers whose values it can
// compute, and records an address at each load or store. Memory is not modelled, so a loaded
// register has no value afterwards. Branches are not followed either; they count as unexpected.
std::vector<Access> accesses(const std::vector<std::uint32_t> &words, unsigned base_reg, std::uint32_t base) {
  std::map<unsigned, std::uint32_t> known = {{0, 0}, {base_reg, base}};
  std::vector<Access> out;
  // An unknown register fails the test at once but still yields a recognisable number, so the walk
  // goes on and the caller can print the accesses reached.
  auto value = [&](unsigned r) {
    EXPECT_TRUE(known.count(r)) << "register $" << r << " is not known here";
    return known.count(r) ? known[r] : 0xdeadbeefu;
  };
  for (std::uint32_t w : words) {
    const unsigned op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    // Both readings of the field are needed: ori extends it with zeros, while addiu and the memory
    // offsets extend the sign. Held unsigned, a negative offset works by wrapping: 0xfffc becomes
    // 0xfffffffc, and added to 0x40000000 gives 0x3ffffffc.
    const std::uint32_t imm = w & 0xffff, simm = static_cast<std::uint32_t>(static_cast<std::int16_t>(imm));
    // Writes to $0 are dropped, as on the processor, so it goes on reading as zero.
    auto set = [&](unsigned r, std::uint32_t v) {
      if (r != 0) known[r] = v;
    };
    // The zero word has opcode 0 and would otherwise land in the addu case and be refused.
    if (w == 0) continue;  // nop
    switch (op) {
      case 0:
        // The mask takes in the shift amount as well as the function field, so only a plain addu
        // passes.
        if ((w & 0x7ff) != 0x21) {  // addu
          ADD_FAILURE() << "unexpected instruction " << std::hex << w;
          return out;
        }
        set(rd, value(rs) + value(rt));
        break;
      case 0x09: set(rt, value(rs) + simm); break;  // addiu
      case 0x0d: set(rt, value(rs) | imm); break;   // ori
      case 0x0f: set(rt, imm << 16); break;         // lui
      case 0x23:                                    // lw
        // The address is taken before the register is forgotten, so a load into its own base is
        // accepted as the last use of that base. If ld $4,8($4) loaded $4 first, the second access
        // would find $4 unknown and fail.
        out.push_back({value(rs) + simm, rt});
        known.erase(rt);
        break;
      // None of these changes a general register: the floating loads write $f registers, so lwc1
      // into $f2 must leave $2 known.
      case 0x2b: case 0x31: case 0x39: out.push_back({value(rs) + simm, rt}); break;  // sw, lwc1, swc1
      default: ADD_FAILURE() << "unexpected instruction " << std::hex << w; return out;
    }
  }
  return out;
}

// ld, sd, l.d and s.d with 32-bit registers on ISA I reach the two words
// at the offset and 4 past it, whichever base register and whichever
// offset: the second word's offset never wraps round in its 16-bit field,
// and a load into its own base register takes the address before it.
TEST(MipsMacros, PairedAccessesReachBothWords) {
  // The values sit at the edges of the signed 16-bit field. At 0x7ffb the second word is at 0x7fff
  // and still fits; at 0x7ffc it would need 0x8000. 0x17ffc repeats that edge with a high half
  // present, 0x1fffe has a low half of -2 that becomes 2 for the second word, and -0x8004 lies
  // just below the range. Odd offsets do no harm, since the code is interpreted and not run.
  const long offsets[] = {0, 8, 0x7ff8, 0x7ffb, 0x7ffc, 0x7fff, -0x8000, -4, 0x17ffc, 0x1fffe, -0x8004, 0x12345678};
  const std::uint32_t base = 0x40000000;
  for (const char *order : {"-EL", "-EB"}) {
    const bool big = std::strcmp(order, "-EB") == 0;
    for (const char *op : {"ld", "sd", "l.d", "s.d"}) {
      const bool fp = op[1] == '.';
      // The pair is $4 and $5 for ld and sd, and $f2 and $f3 for l.d and s.d.
      const unsigned t = fp ? 2 : 4;
      // For the integer pair, base 5 is the second data register and base t the first, so ld is
      // tried with each half overwriting its base. Base 0 leaves the offset as the whole address.
      for (unsigned b : {5u, t, 0u}) {
        // $2 and $f2 are different registers, so sharing the number makes no overlap, and base 5
        // already covers a separate base.
        if (fp && b == t) continue;
        // One statement per offset, each followed by a break that ends its
        // sequence.
        std::string source;
        for (long off : offsets) {
          char line[80];
          std::snprintf(line, sizeof line, "\t%s $%s%u,%ld($%u)\n\tbreak\n", op, fp ? "f" : "", t, off, b);
          source += line;
        }
        SCOPED_TRACE(std::string(order) + "\n" + source);
        ScratchDir dir;
        Assembled r = assemble(dir, source, {"-mips1", order});
        ASSERT_EQ(r.result.status, 0) << r.result.err;
        const elf_file f = read_elf(r.object);
        const elf_section *text = f.find(".text");
        ASSERT_NE(text, nullptr);
        // Starts with one open sequence, and each break opens another. The last one holds whatever
        // follows the final break, which is why the count expected below is one more than the
        // number of offsets; its contents are not examined.
        std::vector<std::vector<std::uint32_t>> sequences(1);
        for (std::size_t at = 0; at + 4 <= text->data.size(); at += 4) {
          const std::uint32_t w = f.word(text->data, at);
          // Keeps the opcode and function fields and ignores the code field between them, so a
          // break is recognised whatever code it carries.
          if ((w & 0xfc00003f) == 0x0d)
            sequences.emplace_back();
          else
            sequences.back().push_back(w);
        }
        ASSERT_EQ(sequences.size(), std::size(offsets) + 1);
        for (std::size_t i = 0; i < std::size(offsets); ++i) {
          SCOPED_TRACE(offsets[i]);
          // The arithmetic is modulo 2^32, like the processor's: with base $0 and offset -4 the
          // words are at 0xfffffffc and 0. With base $5 and offset 0x7ffc they are at 0x40007ffc
          // and 0x40008000.
          const std::uint32_t at = (b == 0 ? 0 : base) + static_cast<std::uint32_t>(offsets[i]);
          // A floating pair on a big-endian target has its high register at
          // the lower address; the integer pair has t there on both orders.
          const unsigned low = fp && big ? t + 1 : t, high = fp && big ? t : t + 1;
          // This call also fails the test by itself on an unknown register or instruction, so a
          // sequence can be rejected even when both addresses come out right.
          const std::vector<Access> got = accesses(sequences[i], b, base), want = {{at, low}, {at + 4, high}};
          std::string reached;
          for (const Access &a : got) reached += " $" + std::to_string(a.reg) + "@" + std::to_string(a.address);
          // Either order is accepted, because a load into its own base has to fetch the other word
          // first. The size is tested before the permutation, which reads as many elements of want
          // as got has.
          EXPECT_TRUE(got.size() == 2 && std::is_permutation(got.begin(), got.end(), want.begin())) << reached;
        }
      }
    }
  }
}

// --trap at ISA I (the default) is the one option error; no expansion of
// a check asks for a trap instruction that ISA lacks.
TEST(MipsMacros, TrapOptionAtIsaOneIsOneError) {
  // The list covers the zero check and the overflow check of division, the overflow check of
  // multiplication, and a divisor known to be zero, written both as $0 and as 0, where the
  // expansion is the bare trap or break.
  for (const char *line : {"div $2,$3,$4", "divu $2,$3,$4", "rem $2,$3,$4", "remu $2,$3,$4", "mulo $2,$3,$4",
                           "mulou $2,$3,$4", "div $2,$3,$0", "rem $2,$3,0"}) {
    SCOPED_TRACE(line);
    ScratchDir dir;
    Assembled r = assemble(dir, std::string("\t") + line + "\n", {"--trap"});
    // The option error alone already gives status 1, so the status cannot show whether an
    // expansion failed too. The two searches for absent texts below are what tell these cases
    // apart.
    EXPECT_EQ(r.result.status, 1);
    EXPECT_NE(r.result.err.find("Error: trap exception not supported at ISA 1\n"), std::string::npos) << r.result.err;
    EXPECT_EQ(r.result.err.find("Internal error"), std::string::npos) << r.result.err;
    EXPECT_EQ(r.result.err.find("Please report"), std::string::npos) << r.result.err;
  }
}

}  // namespace
}  // namespace mips_test
