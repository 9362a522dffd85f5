// Disassembly: label lines and symbol-plus-offset addresses, the choice among
// symbols at one address, code and data ranges, zero runs, raw bytes, inline
// relocations, address ranges, byte order and machine choices.
#include "morvane/tests/pervis-support.h"

namespace pervis_test {
namespace {

// Symbols that share addresses, an object in the code section, zero runs
// in the middle, after a branch and at the end.
const char *const ranges_source = R"(
	.set	noreorder
	.text
	.type	obj1,@object
	.globl	obj1
obj1:
	.type	fn1,@function
fn1:
	addiu	$2, $2, 1
	.globl	g2
l2:
g2:
	addiu	$2, $2, 2
"dot3":
".dot3":
	addiu	$2, $2, 3
	.type	data4,@object
	.globl	data4
data4:
	.byte	0x41, 0x42, 0x43, 0x44, 0x45, 0, 1, 2
	.type	code5,@function
code5:
	addiu	$2, $2, 5
	.word	0, 0
	addiu	$2, $2, 6
	b	1f
	.word	0, 0
1:	addiu	$2, $2, 7
	.byte	0, 0
)";

struct Object {
  ScratchDir dir;
  std::string path;
  explicit Object(const std::string &source, const std::string &triple = "mipsel",
                  const std::vector<std::string> &flags = {"-mcpu=mips32"}) {
    path = assemble(dir, "o", source, triple, flags);
  }
};

std::string heading(const std::string &path) {
  return "\n" + path + ":     file format elf32-littlemips\n\nDisassembly of section .text:\n";
}

TEST(PervisDisassemble, LabelsAndSymbolicTargets) {
  Object o(calls_source);
  RunResult r = pervis({"-d", o.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TEXT(heading(o.path) +
                  "\n00000000 <start>:\n"
                  "   0:\t3c040000 \tlui\ta0,0x0\n"
                  "   4:\t24840000 \taddiu\ta0,a0,0\n"
                  "   8:\t0c000004 \tjal\t10 <helper>\n"
                  "   c:\t00000000 \tnop\n"
                  "\n00000010 <helper>:\n"
                  "  10:\t03e00008 \tjr\tra\n"
                  "  14:\t00000000 \tnop\n",
              r.out);
}

TEST(PervisDisassemble, InlineRelocations) {
  Object o(calls_source);
  RunResult r = pervis({"-d", "-r", o.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TEXT(heading(o.path) +
                  "\n00000000 <start>:\n"
                  "   0:\t3c040000 \tlui\ta0,0x0\n"
                  "\t\t\t0: R_MIPS_HI16\tbuffer\n"
                  "   4:\t24840000 \taddiu\ta0,a0,0\n"
                  "\t\t\t4: R_MIPS_LO16\tbuffer\n"
                  "   8:\t0c000004 \tjal\t10 <helper>\n"
                  "\t\t\t8: R_MIPS_26\t.text\n"
                  "   c:\t00000000 \tnop\n"
                  "\n00000010 <helper>:\n"
                  "  10:\t03e00008 \tjr\tra\n"
                  "  14:\t00000000 \tnop\n",
              r.out);

  // Wide output: the relocation follows its instruction after one tab.
  RunResult w = pervis({"-d", "-r", "-w", o.path});
  EXPECT_TRUE(contains(w.out, "   0:\t3c040000 \tlui\ta0,0x0\t0: R_MIPS_HI16\tbuffer\n"
                              "   4:\t24840000 \taddiu\ta0,a0,0\t4: R_MIPS_LO16\tbuffer\n"
                              "   8:\t0c000004 \tjal\t10 <helper>\t8: R_MIPS_26\t.text\n"
                              "   c:\t00000000 \tnop\n"))
      << w.out;
  // Without -r the relocations are not read.
  RunResult plain = pervis({"-d", o.path});
  EXPECT_FALSE(contains(plain.out, "R_MIPS"));
}

TEST(PervisDisassemble, PrefixAddresses) {
  Object o(calls_source);
  RunResult r = pervis({"-d", "--prefix-addresses", o.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TEXT(heading(o.path) +
                  "00000000 <start> lui\ta0,0x0\n"
                  "00000004 <start+0x4> addiu\ta0,a0,0\n"
                  "00000008 <start+0x8> jal\t00000010 <helper>\n"
                  "0000000c <start+0xc> nop\n"
                  "00000010 <helper> jr\tra\n"
                  "00000014 <helper+0x4> nop\n",
              r.out);
  RunResult raw = pervis({"-d", "--prefix-addresses", "--show-raw-insn", o.path});
  EXPECT_TRUE(contains(raw.out, "00000000 <start> 3c040000 \tlui\ta0,0x0\n")) << raw.out;
  RunResult bare = pervis({"-d", "--no-show-raw-insn", o.path});
  EXPECT_TRUE(contains(bare.out, "   0:\tlui\ta0,0x0\n")) << bare.out;
}

TEST(PervisDisassemble, RangesBetweenSymbols) {
  Object o(ranges_source);
  RunResult r = pervis({"-d", o.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TEXT(heading(o.path) +
                  // A function is preferred to an object at the same address,
                  // a global to a local, and a name without a leading dot.
                  "\n00000000 <fn1>:\n"
                  "   0:\t24420001 \taddiu\tv0,v0,1\n"
                  "\n00000004 <g2>:\n"
                  "   4:\t24420002 \taddiu\tv0,v0,2\n"
                  "\n00000008 <dot3>:\n"
                  "   8:\t24420003 \taddiu\tv0,v0,3\n"
                  // An object in a code section is shown as data, in the
                  // chunks the printer last used.
                  "\n0000000c <data4>:\n"
                  "   c:\t44434241 02010045                       ABCDE...\n"
                  "\n00000014 <code5>:\n"
                  "  14:\t24420005 \taddiu\tv0,v0,5\n"
                  // Eight zero bytes collapse...
                  "\t...\n"
                  "  20:\t24420006 \taddiu\tv0,v0,6\n"
                  // ...but not after a branch with a delay slot.
                  "  24:\t10000002 \tb\t30 <code5+0x1c>\n"
                  "  28:\t00000000 \tnop\n"
                  "  2c:\t00000000 \tnop\n"
                  "  30:\t24420007 \taddiu\tv0,v0,7\n"
                  // Two zero bytes at the end are shown as a run.
                  "\t...\n",
              r.out);

  // -z shows every zero.
  RunResult z = pervis({"-d", "--disassemble-zeroes", o.path});
  EXPECT_TRUE(contains(z.out, "  14:\t24420005 \taddiu\tv0,v0,5\n"
                              "  18:\t00000000 \tnop\n"
                              "  1c:\t00000000 \tnop\n"
                              "  20:\t24420006 \taddiu\tv0,v0,6\n"))
      << z.out;
  // -D disassembles the object's bytes too.
  RunResult all = pervis({"-D", "-j", ".text", o.path});
  EXPECT_TRUE(contains(all.out, "\n0000000c <data4>:\n   c:\t44434241 \t")) << all.out;
}

TEST(PervisDisassemble, FourZeroBytesAtTheEndAreAnInstruction) {
  Object o("\t.set noreorder\n\t.text\nf:\n\taddiu $2,$2,1\n\t.word 0\n");
  RunResult r = pervis({"-d", o.path});
  EXPECT_TRUE(contains(r.out, "   0:\t24420001 \taddiu\tv0,v0,1\n   4:\t00000000 \tnop\n")) << r.out;
}

TEST(PervisDisassemble, AddressRange) {
  Object o(ranges_source);
  // A start inside a function names the label by its offset.
  RunResult r = pervis({"-d", "-z", "--start-address=0x18", "--stop-address=0x24", o.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TEXT(heading(o.path) +
                  "\n00000018 <code5+0x4>:\n"
                  "  18:\t00000000 \tnop\n"
                  "  1c:\t00000000 \tnop\n"
                  "  20:\t24420006 \taddiu\tv0,v0,6\n",
              r.out);
}

TEST(PervisDisassemble, CodeOnlyUnlessAllOrNamed) {
  Object o(calls_source);
  RunResult r = pervis({"-d", o.path});
  EXPECT_FALSE(contains(r.out, "Disassembly of section .data:"));
  RunResult all = pervis({"-D", o.path});
  EXPECT_TRUE(contains(all.out, "Disassembly of section .data:\n\n00000000 <buffer>:\n   0:\t00000000 \tnop\n"))
      << all.out;
  RunResult named = pervis({"-d", "-j", ".data", o.path});
  EXPECT_FALSE(contains(named.out, "Disassembly of section .text:"));
  EXPECT_TRUE(contains(named.out, "Disassembly of section .data:\n")) << named.out;
}

TEST(PervisDisassemble, ByteOrderAndMachine) {
  Object o(calls_source);
  // Forcing big-endian reads the little-endian words backwards.
  RunResult big = pervis({"-d", "-EB", o.path});
  EXPECT_TRUE(contains(big.out, "   0:\t0000043c \t")) << big.out;
  RunResult same = pervis({"-d", "--endian=little", o.path});
  EXPECT_TRUE(contains(same.out, "   0:\t3c040000 \tlui\ta0,0x0\n")) << same.out;

  RunResult numeric = pervis({"-d", "-M", "reg-names=numeric", o.path});
  EXPECT_TRUE(contains(numeric.out, "   0:\t3c040000 \tlui\t$4,0x0\n")) << numeric.out;

  RunResult machine = pervis({"-d", "-m", "mips:4000", o.path});
  EXPECT_EQ(machine.status, 0) << machine.err;
  RunResult bad = pervis({"-d", "-m", "vax", o.path});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, pervis_path() + ": Can't use supplied machine vax\n");
}

TEST(PervisDisassemble, NoPrinterForTheArchitecture) {
  ScratchDir dir;
  std::string o = compile_c(dir, "x86", "int f(int x) { return x + 1; }\n", "i386-elf");
  RunResult r = pervis({"-d", "-h", o});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, pervis_path() + ": Can't disassemble for architecture UNKNOWN!\n\n");
  EXPECT_TRUE(contains(r.out, "Sections:\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "Disassembly of section"));
}

TEST(PervisDisassemble, DemangledLabels) {
  Object o("\t.text\n\t.globl _Z4bumpi\n\t.type _Z4bumpi,@function\n_Z4bumpi:\n\tjr $31\n\tnop\n");
  RunResult r = pervis({"-d", "-C", o.path});
  EXPECT_TRUE(contains(r.out, "\n00000000 <bump(int)>:\n")) << r.out;
}

TEST(PervisDisassemble, SixtyFourBitAddresses) {
  Object o(calls_source, "mips64el", {"-mcpu=mips64"});
  RunResult r = pervis({"-d", o.path});
  EXPECT_EQ(r.status, 0) << r.err;
  // The label keeps the full width; the line address drops leading zeros in
  // groups of four.
  EXPECT_TRUE(contains(r.out, "\n0000000000000000 <start>:\n   0:\t3c040000 \tlui\ta0,0x0\n")) << r.out;
}

// The relocation of the first entry of the object's first REL section gets
// TYPE, by patching the little-endian ELF32 bytes.
std::string with_reloc_type(const std::string &object, unsigned type) {
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(object[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(object[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(object[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(object[at + 3])) << 24;
  };
  auto u16 = [&](std::size_t at) {
    return static_cast<unsigned>(static_cast<unsigned char>(object[at])) |
           static_cast<unsigned>(static_cast<unsigned char>(object[at + 1])) << 8;
  };
  std::string out = object;
  const std::size_t shoff = u32(0x20), shentsize = u16(0x2e), shnum = u16(0x30);
  for (std::size_t i = 0; i < shnum; i++) {
    const std::size_t sh = shoff + i * shentsize;
    if (u32(sh + 4) != 9) continue;  // SHT_REL
    out[u32(sh + 16) + 4] = static_cast<char>(type);
    return out;
  }
  ADD_FAILURE() << "no REL section";
  return out;
}

TEST(PervisDisassemble, RelocationTypesWithoutNamesPrintTheirNumbers) {
  Object o("\t.data\n\t.word sym\n");
  for (unsigned type : {14u, 200u}) {
    write_bytes(o.dir.file("patched.o"), with_reloc_type(read_bytes(o.path), type));
    RunResult r = pervis({"-r", o.dir.file("patched.o")});
    EXPECT_EQ(r.signal, 0) << type;
    const std::string n = std::to_string(type);
    EXPECT_TRUE(contains(r.out, "00000000 " + n + std::string(16 - n.size(), ' ') + "  sym\n")) << r.out;
    RunResult d = pervis({"-D", "-r", "-j", ".data", o.dir.file("patched.o")});
    EXPECT_EQ(d.signal, 0) << type;
    EXPECT_TRUE(contains(d.out, "\t\t\t0: " + n + "\tsym\n")) << d.out;
  }
}

}  // namespace
}  // namespace pervis_test
