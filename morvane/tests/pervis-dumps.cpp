// The dumps that need no disassembler: file header, section table, symbol
// table, relocation listings, section contents and raw stabs, on objects
// assembled with llvm-mc so every address and byte is known.
#include <map>

#include "morvane/tests/pervis-support.h"

namespace pervis_test {
namespace {

// Assembles small sources into objects, dumps them with pervis and compares the text, mostly in
// full, so a changed blank or newline fails too. Sample holds one such object with its directory,
// and sample_source extends calls_source with a string and a read-only section. Where the bytes
// are too many to write out, our_contents and readobj_hex bring the dumps of pervis and
// llvm-readobj to the same plain hex digits, which are then compared. Archive members are checked
// by running pervis on the file alone and in the archive and comparing what follows the heading.
const std::string sample_source = std::string(calls_source) +
                                  "\t.asciz\t\"Hello, dumper!\"\n"
                                  "\t.section .rodata,\"a\"\n"
                                  "\t.byte 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20\n";

// Keeps the directory together with the object inside it, so a test needs to hold only the Sample.
// dir is a member with its own initialization, complete before the constructor body writes the
// object into it. The default flags matter to the expected texts: they make the file header say
// mips:isa32.
struct Sample {
  ScratchDir dir;
  std::string path;
  explicit Sample(const std::string &triple = "mipsel", const std::string &source = sample_source,
                  const std::vector<std::string> &flags = {"-mcpu=mips32"}) {
    path = assemble(dir, "sample", source, triple, flags);
  }
};

// The leading newline is part of the heading: the output for a file starts with a blank line.
std::string heading(const std::string &path, const std::string &format) {
  return "\n" + path + ":     file format " + format + "\n";
}

TEST(PervisDumps, FileHeader) {
  Sample s;
  RunResult r = pervis({"-f", s.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TEXT(heading(s.path, "elf32-littlemips") +
                  "architecture: mips:isa32, flags 0x00000011:\n"
                  "HAS_RELOC, HAS_SYMS\n"
                  "start address 0x00000000\n"
                  "\n",
              r.out);
}

TEST(PervisDumps, SectionTableRows) {
  Sample s;
  // The numbers follow from the source. .text has 6 instructions, 0x18 bytes. .data has 4 bytes
  // and the 15 of the string with its terminator, 0x13. .rodata has 21 bytes, 0x15. Offsets
  // respect alignment: .text ends at 0x58, so .data starts at 0x60; .rodata needs none and follows
  // at 0x73; it ends at 0x88, and .bss gets 0x90.
  RunResult r = pervis({"--section-headers", s.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, heading(s.path, "elf32-littlemips") + "\nSections:\n"
                              "Idx Name          Size      VMA       LMA       File off  Algn\n"
                              "  0 .text         00000018  00000000  00000000  00000040  2**4\n"
                              "                  CONTENTS, ALLOC, LOAD, RELOC, READONLY, CODE\n"
                              "  1 .data         00000013  00000000  00000000  00000060  2**4\n"
                              "                  CONTENTS, ALLOC, LOAD, RELOC, DATA\n"
                              "  2 .rodata       00000015  00000000  00000000  00000073  2**0\n"
                              "                  CONTENTS, ALLOC, LOAD, READONLY, DATA\n"
                              "  3 .bss          00000000  00000000  00000000  00000090  2**4\n"
                              "                  ALLOC\n"))
      << r.out;

  // Wide output keeps each row on one line and names the flag column.
  RunResult w = pervis({"-h", "-w", s.path});
  EXPECT_TRUE(contains(w.out, "Idx Name          Size      VMA       LMA       File off  Algn  Flags\n"
                              "  0 .text         00000018  00000000  00000000  00000040  2**4  "
                              "CONTENTS, ALLOC, LOAD, RELOC, READONLY, CODE\n"))
      << w.out;
}

TEST(PervisDumps, SixtyFourBitHeadingAndAddresses) {
  Sample s("mips64el", sample_source, {"-mcpu=mips64"});
  RunResult r = pervis({"-h", "-f", s.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "start address 0x0000000000000000\n")) << r.out;
  // Only the two address columns grow to 16 digits; size and file offset stay at 8.
  EXPECT_TRUE(contains(r.out, "Idx Name          Size      VMA               LMA               File off  Algn\n"
                              "  0 .text         00000018  0000000000000000  0000000000000000  00000040  2**4\n"))
      << r.out;
}

TEST(PervisDumps, SymbolTable) {
  Sample s;
  RunResult r = pervis({"-t", s.path});
  EXPECT_EQ(r.status, 0) << r.err;
  // Locals come before globals. The section symbol's row shows no name, so it ends in the blank
  // after the size, which the comparison needs.
  EXPECT_TEXT(heading(s.path, "elf32-littlemips") +
                  "\n"
                  "SYMBOL TABLE:\n"
                  "00000000 l    d  .text\t00000000 \n"
                  "00000010 l     F .text\t00000000 helper\n"
                  "00000000 g     F .text\t00000000 start\n"
                  "00000000 g     O .data\t00000000 buffer\n"
                  "\n\n",
              r.out);
}

TEST(PervisDumps, EmptySymbolTable) {
  // A section with data but no label leaves nothing to list, and the table says so instead of
  // staying empty.
  Sample s("mipsel", "\t.data\n\t.word 1\n");
  RunResult r = pervis({"--syms", s.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "SYMBOL TABLE:\nno symbols\n\n\n")) << r.out;
}

TEST(PervisDumps, DemangledSymbolNames) {
  Sample s("mipsel", "\t.text\n\t.globl _Z4bumpi\n_Z4bumpi:\n\tnop\n\t.globl ._Z3fooi\n._Z3fooi:\n\tnop\n");
  // Without -C the name stays as assembled; the blank before it and the newline after it tie the
  // match to the name column.
  RunResult plain = pervis({"-t", s.path});
  EXPECT_TRUE(contains(plain.out, " _Z4bumpi\n")) << plain.out;
  RunResult r = pervis({"-t", "-C", s.path});
  EXPECT_TRUE(contains(r.out, " bump(int)\n")) << r.out;
  // Leading dots stay in front of the demangled name.
  EXPECT_TRUE(contains(r.out, " .foo(int)\n")) << r.out;
}

TEST(PervisDumps, Relocations) {
  Sample s;
  // The blocks are kept apart so that the full listing and the one limited to .data share the same
  // text. The jump is listed against .text and not helper, while the global symbols appear by
  // name.
  const std::string text_block =
      "RELOCATION RECORDS FOR [.text]:\n"
      "OFFSET   TYPE              VALUE \n"
      "00000000 R_MIPS_HI16       buffer\n"
      "00000004 R_MIPS_LO16       buffer\n"
      "00000008 R_MIPS_26         .text\n"
      "\n\n";
  const std::string data_block =
      "RELOCATION RECORDS FOR [.data]:\n"
      "OFFSET   TYPE              VALUE \n"
      "00000000 R_MIPS_32         start\n"
      "\n\n";
  RunResult r = pervis({"-r", s.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TEXT(heading(s.path, "elf32-littlemips") + "\n" + text_block + data_block, r.out);

  // One section by name, whatever its flags; a section without relocations.
  RunResult only = pervis({"-r", "-j", ".data", s.path});
  EXPECT_TEXT(heading(s.path, "elf32-littlemips") + "\n" + data_block, only.out);
  // The full listing above leaves .rodata out, as it has no relocations; naming it brings a line
  // that says (none).
  RunResult none = pervis({"-r", "--section=.rodata", s.path});
  EXPECT_TEXT(heading(s.path, "elf32-littlemips") + "\nRELOCATION RECORDS FOR [.rodata]: (none)\n\n",
              none.out);

  // The address range keeps the relocations inside it.
  RunResult range = pervis({"-r", "-j", ".text", "--start-address=4", "--stop-address=4", s.path});
  EXPECT_TEXT(heading(s.path, "elf32-littlemips") +
                  "\nRELOCATION RECORDS FOR [.text]:\n"
                  "OFFSET   TYPE              VALUE \n"
                  "00000004 R_MIPS_LO16       buffer\n"
                  "\n\n",
              range.out);
}

TEST(PervisDumps, RelocationAddends) {
  // The 64-bit object keeps the addend in the relocation, so 16 is printed after the symbol as
  // sixteen hex digits. In the 32-bit listings above no addend is shown.
  Sample rela("mips64el", "\t.data\n\t.8byte sym+16\n", {"-mcpu=mips64"});
  RunResult r = pervis({"-r", rela.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "0000000000000000 R_MIPS_64         sym+0x0000000000000010\n")) << r.out;
}

TEST(PervisDumps, Contents) {
  Sample s;
  RunResult r = pervis({"-s", "-j", ".data", s.path});
  EXPECT_EQ(r.status, 0) << r.err;
  // 19 bytes make a full row of 16 and one of 3. The short row is padded in the hex column, so its
  // text still lines up, and then in the text column.
  EXPECT_TEXT(heading(s.path, "elf32-littlemips") +
                  "\n"
                  "Contents of section .data:\n"
                  " 0000 00000000 48656c6c 6f2c2064 756d7065  ....Hello, dumpe\n"
                  " 0010 722100                               r!.             \n",
              r.out);

  // A start address inside the section begins there (the groups of four
  // still follow the section's offsets); a stop address ends the bytes
  // before it, the line padded in both columns.
  RunResult part = pervis({"--full-contents", "-j", ".rodata", "--start-address=0x3", "--stop-address=0x12", s.path});
  // From 0x3 up to but not including 0x12 there are 15 bytes. The row starts at 3 itself, not at
  // 0, but groups still break at multiples of four: one byte, three full groups, then two bytes, 1
  // + 12 + 2. One blank fills the text column.
  EXPECT_TEXT(heading(s.path, "elf32-littlemips") +
                  "\n"
                  "Contents of section .rodata:\n"
                  " 0003 03 04050607 08090a0b 0c0d0e0f 1011   ............... \n",
              part.out);
  // The start address is decimal here: 16 is 0x10, which leaves 5 of the section's 21 bytes.
  RunResult tail = pervis({"-s", "-j", ".rodata", "--start-address=16", s.path});
  EXPECT_TEXT(heading(s.path, "elf32-littlemips") +
                  "\n"
                  "Contents of section .rodata:\n"
                  " 0010 10111213 14                          .....           \n",
              tail.out);
  // A section without bytes has its heading only.
  RunResult empty = pervis({"-s", "-j", ".bss", s.path});
  EXPECT_TEXT(heading(s.path, "elf32-littlemips") + "\n", empty.out);
}

TEST(PervisDumps, ContentsAddressWidth) {
  // Addresses whose digits need more than four columns widen the column;
  // leading zeros never make it narrower than four.
  Sample s;
  RunResult r = pervis({"-s", "-j", ".text", "--adjust-vma=0x123450", s.path});
  EXPECT_EQ(r.status, 0) << r.err;
  // The bytes are shown in file order, so the word 0x3c040000 of this little-endian object reads
  // 0000043c. The second row's address is 0x123450 + 0x10.
  EXPECT_TRUE(contains(r.out, "Contents of section .text:\n"
                              " 123450 0000043c 00008424 0400000c 00000000  ...<...$........\n"
                              " 123460 0800e003 00000000                    ........        \n"))
      << r.out;
}

// The section contents agree with llvm-readobj's hex dump, section by
// section, for every section with contents, in both byte orders and widths.
std::map<std::string, std::string> our_contents(const std::string &out) {
  // Collects the hex digits for each section name, without blanks or row breaks, so that they can
  // be compared with a dump that is laid out differently.
  std::map<std::string, std::string> result;
  std::string current;
  for (const std::string &line : lines_of(out)) {
    if (line.rfind("Contents of section ", 0) == 0) {
      // The fixed words take 20 characters, and one more is the colon at the end: for "Contents of
      // section .text:", 26 characters long, substr(20, 5) gives .text.
      current = line.substr(20, line.size() - 21);
      // Makes an entry even if no rows follow, so a section whose heading stands alone is still
      // compared.
      result[current];
      continue;
    }
    // Drops whatever comes before the first section heading, and blank lines or file headings
    // after it, as rows of bytes begin with a blank.
    if (current.empty() || line.size() < 2 || line[0] != ' ') continue;
    // " ADDR hex hex hex hex  text": the hex part is the 35 characters after the address.
    std::size_t hex_at = line.find(' ', 1) + 1;
    // Four groups of 8 digits and 3 blanks between them make 35 characters; the 36th is the blank
    // before the text column, so no text gets in. The address may have any width, because hex_at
    // is searched for.
    std::string hex = line.substr(hex_at, 36);
    for (char c : hex)
      if (c != ' ') result[current] += c;
  }
  return result;
}

// Has llvm-readobj dump one section and returns its digits in the form our_contents uses: two per
// byte, in file order, with nothing between them.
std::string readobj_hex(const std::string &path, const std::string &section) {
  std::string out = tool(path_of("llvm-readobj"), {"--hex-dump=" + section, path});
  std::string hex;
  for (const std::string &line : lines_of(out)) {
    std::size_t at = line.find("0x");
    // A row needs an address starting with 0x; the title line is skipped by its words, whatever
    // the section's name contains.
    if (at == std::string::npos || line.find("Hex dump") != std::string::npos) continue;
    // "  0x00000000 27bdfff8 afbf0004 ... text": groups after the address.
    std::size_t p = line.find(' ', at);
    while (p != std::string::npos && p < line.size()) {
      while (p < line.size() && line[p] == ' ') p++;
      std::size_t q = line.find(' ', p);
      // When no blank follows, the group runs to the end of the line, and p becomes npos, which
      // ends the loop. If only blanks were left, p is the line's length and the group is empty,
      // which ends it too.
      std::string group = line.substr(p, q == std::string::npos ? std::string::npos : q - p);
      // A group counts if it is an even number of hex digits, at most 8: afbf0004 and 14 do, board
      // does not. The first one that fails ends the row.
      bool is_hex = !group.empty() && group.size() % 2 == 0 && group.size() <= 8;
      // The cast is needed because isxdigit is undefined for the negative values a plain char may
      // have.
      for (char c : group) is_hex = is_hex && std::isxdigit(static_cast<unsigned char>(c));
      if (!is_hex) break;
      hex += group;
      p = q;
    }
  }
  return hex;
}

TEST(PervisDumps, ContentsAgreeWithLlvmReadobj) {
  // Gives the object constants, initialized data and code; -g below adds debug sections, so there
  // is more to compare.
  const char *const c_source =
      "static const char greeting[] = \"greetings from the board\";\n"
      "int counters[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};\n"
      "double ratio = 2.5;\n"
      "const char *pick(int i) { return greeting + (i & 7) + counters[i % 9]; }\n";
  struct Target {
    const char *target;
    const char *format;
  };
  for (Target t : {Target{"mipsel-elf", "elf32-littlemips"}, Target{"mips-elf", "elf32-bigmips"},
                   Target{"mips64el-elf", "elf64-littlemips"}, Target{"mips64-elf", "elf64-bigmips"}}) {
    ScratchDir dir;
    std::string o = compile_c(dir, "c", c_source, t.target, {"-O1", "-g"});
    RunResult r = pervis({"-s", o});
    EXPECT_EQ(r.status, 0) << t.target << r.err;
    EXPECT_TRUE(contains(r.out, "file format " + std::string(t.format) + "\n")) << t.target;
    std::map<std::string, std::string> ours = our_contents(r.out);
    // A lower bound, because the loop over the sections would pass without checking anything if
    // the map were empty.
    EXPECT_GE(ours.size(), 4u) << t.target;
    for (const auto &[name, hex] : ours) EXPECT_EQ(hex, readobj_hex(o, name)) << t.target << " " << name;
  }
}

// A file too big to be read whole is mapped, and its sections are dumped
// where they lie in the mapping; a member's lie at its offset in its
// archive's.  Either way the bytes are the file's.
TEST(PervisDumps, ContentsOfMappedFilesAndMembers) {
  ScratchDir dir;
  // Sizes are chosen to pass the limit asserted below: 12000 instructions of 4 bytes and 80000
  // data bytes make 128000, where more than 65536 are needed.
  std::string source = "\t.text\n";
  for (int i = 0; i < 12000; i++)
    source += "\taddiu $" + std::to_string(2 + i % 20) + ", $4, " + std::to_string(i) + "\n";
  source += "\t.data\n";
  for (int i = 0; i < 80000; i += 16) {
    source += "\t.byte ";
    // The values repeat only after 251 bytes, a prime, so a dump taken from an offset wrong by a
    // power of two could not match. All of them are below 251 and fit in a byte.
    for (int j = 0; j < 16; j++) source += std::to_string((i + j) * 7 % 251) + (j < 15 ? "," : "\n");
  }
  const std::string big = assemble(dir, "big", source, "mipsel", {"-mcpu=mips32"});
  ASSERT_GT(read_bytes(big).size(), std::size_t{1} << 16);
  const std::string small = assemble(dir, "small", calls_source, "mipsel", {"-mcpu=mips32"});
  // small goes first, so big lies further into the archive and an offset counted from the wrong
  // start would show small's bytes.
  const std::string lib = archive(dir, "lib.a", {small, big});

  RunResult file = pervis({"-s", big});
  EXPECT_EQ(file.status, 0) << file.err;
  std::map<std::string, std::string> ours = our_contents(file.out);
  for (const char *name : {".text", ".data"}) EXPECT_EQ(ours[name], readobj_hex(big, name)) << name;
  RunResult member = pervis({"-s", lib});
  EXPECT_EQ(member.status, 0) << member.err;
  const std::size_t at = member.out.find("\nbig.o:     file format ");
  ASSERT_NE(at, std::string::npos) << member.out;
  // The cut at big.o's heading is needed because our_contents would otherwise join small's .text
  // and big's under one name.
  EXPECT_EQ(our_contents(member.out.substr(at)), ours);

  RunResult code = pervis({"-d", big});
  EXPECT_EQ(code.status, 0) << code.err;
  EXPECT_TRUE(contains(code.out, "\n       0:\t24820000 \taddiu\tv0,a0,0\n")) << code.out.substr(0, 400);
  // The last instruction has i = 11999: its address is 4 * 11999 = 47996, or 0xbb7c, and its
  // register is 2 + 11999 % 20 = 21, printed as s5.
  EXPECT_TRUE(contains(code.out, "\n    bb7c:\t24952edf \taddiu\ts5,a0,11999\n")) << code.out.substr(code.out.size() - 400);
  RunResult code_member = pervis({"-d", lib});
  EXPECT_EQ(code_member.status, 0) << code_member.err;
  const std::size_t code_at = code_member.out.find("\nbig.o:     file format ");
  ASSERT_NE(code_at, std::string::npos);
  // The heading lines differ, a full path against big.o, so both texts are compared from the
  // newline that ends the heading. Each search starts one character on, past the newline in front
  // of it.
  EXPECT_EQ(code_member.out.substr(code_member.out.find('\n', code_at + 1)),
            code.out.substr(code.out.find('\n', 1)));
}

// A section too big to be held whole is disassembled a piece at a time:
// runs without a symbol longer than a piece, many short ranges, zeros
// between them.  Every word shown is the one the contents dump shows at its
// address, in the file and in an archive member.
TEST(PervisDumps, BigSectionsDisassembleAPieceAtATime) {
  ScratchDir dir;
  // First 150000 words without a further symbol, 600000 bytes, then 12288 zero bytes. The mask
  // 0x7fff keeps the counter inside the low half of the word, so the upper half, and with it the
  // instruction, stays the same.
  std::string source = "\t.text\n\t.set noreorder\n\t.globl start\nstart:\n\t.set i, 0\n\t.rept 150000\n"
                       "\t.word 0x24820000 + (i & 0x7fff)\n\t.set i, i + 1\n\t.endr\n\t.space 12288\n";
  // 4000 labelled ranges of 16 equal words, 64 bytes each. The value contains the label's number,
  // so bytes from a neighbouring range would be noticed.
  for (int g = 0; g < 4000; g++)
    source += "l" + std::to_string(g) + ":\n\t.fill 16, 4, " + std::to_string(0x24a30000 + g) + "\n";
  source += "\t.set i, 0\n\t.rept 100000\n\t.word 0x24c40000 + (i & 0x7fff)\n\t.set i, i + 1\n\t.endr\n";
  const std::string big = assemble(dir, "big", source, "mipsel", {"-mcpu=mips32"});
  const std::string small = assemble(dir, "small", calls_source, "mipsel", {"-mcpu=mips32"});
  const std::string lib = archive(dir, "lib.a", {small, big});

  const std::string hex = our_contents(pervis({"-s", "-j", ".text", big}).out)[".text"];
  // The source adds up to 600000 + 12288 + 256000 + 400000 = 1268288 bytes, above the 1048576
  // asked for here; two digits stand for one byte.
  ASSERT_GT(hex.size() / 2, std::size_t{1} << 20);
  // -z is needed: a collapsed zero run would leave out words, and the count of words could no
  // longer give the next address.
  RunResult r = pervis({"-d", "-z", big});
  ASSERT_EQ(r.status, 0) << r.err;
  std::size_t words = 0;
  for (const std::string &line : lines_of(r.out)) {
    const std::size_t colon = line.find(":\t");
    // An instruction line has a colon and a tab, then 8 digits: it must reach at least colon + 10.
    // Labels and headings are passed over.
    if (colon == std::string::npos || line.size() < colon + 10) continue;
    const unsigned long address = std::stoul(line.substr(0, colon), nullptr, 16);
    // Checks that no word is skipped or shown twice. These are assertions so that one slip ends
    // the test instead of failing again on the lines after it.
    ASSERT_EQ(address, 4 * words) << line;
    const std::string bytes = hex.substr(8 * words, 8);
    // The contents are in file order and the disassembly shows the value, so the byte pairs are
    // turned round: 0000043c becomes 3c040000.
    const std::string word = bytes.substr(6, 2) + bytes.substr(4, 2) + bytes.substr(2, 2) + bytes.substr(0, 2);
    ASSERT_EQ(line.substr(colon + 2, 8), word) << line;
    words++;
  }
  // The loop alone would accept output that stops early; this makes it reach the section's last
  // word.
  EXPECT_EQ(8 * words, hex.size());

  RunResult plain = pervis({"-d", big});
  RunResult member = pervis({"-d", lib});
  EXPECT_EQ(member.status, 0) << member.err;
  const std::size_t at = member.out.find("\nbig.o:     file format ");
  ASSERT_NE(at, std::string::npos);
  // Written as a truth test because EXPECT_EQ would print both texts, megabytes of them, on
  // failure.
  EXPECT_TRUE(member.out.substr(member.out.find('\n', at + 1)) == plain.out.substr(plain.out.find('\n', 1)));
}

// Raw stabs: two compilation units whose strings lie one after the other,
// an index outside the string section and a last string that runs to the
// section's end without a terminator.
const char *const stab_source = R"(
	.section .stab,"",@progbits
	.4byte 1
	.byte 0, 0
	.2byte 2
	.4byte 10
	.4byte 5
	.byte 0x64, 0
	.2byte 0
	.4byte 0x1000
	.4byte 1
	.byte 0, 0
	.2byte 2
	.4byte 23
	.4byte 4
	.byte 0x24, 1
	.2byte 7
	.4byte 0x20
	.4byte 99
	.byte 0x80, 0
	.2byte 0xffff
	.4byte 0
	.4byte 0
	.byte 0xa0, 0
	.2byte 0
	.4byte 0
	.section .stabstr,"",@progbits
	.asciz ""
	.asciz "a.c"
	.asciz "dir/"
	.asciz "b.c"
	.ascii "main:F1"
	.ascii "unterminated"
)";

TEST(PervisDumps, RawStabs) {
  Sample s("mipsel", stab_source, {});
  RunResult r = pervis({"-G", s.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // A header entry's value is the length of its unit's strings, and indices count from the unit's
  // start. The first unit has 1 + 4 + 5 = 10 bytes, so index 5 is dir/. In the second, index 4
  // means 14 in the section, and the text runs on to its end; index 0 is b.c. Index 99 lies
  // outside and gives an asterisk. Numbering starts at -1, so the entry after the first header is
  // 0.
  EXPECT_TEXT(heading(s.path, "elf32-littlemips") +
                  "\n"
                  "Contents of .stab section:\n"
                  "\n"
                  "Symnum n_type n_othr n_desc n_value  n_strx String\n"
                  "\n-1     HdrSym 0      2      0000000a 1     "
                  "\n0      SO     0      0      00001000 5      dir/"
                  "\n1      HdrSym 0      2      00000017 1     "
                  "\n2      FUN    1      7      00000020 4      main:F1unterminated"
                  "\n3      LSYM   0      65535  00000000 99     *"
                  "\n4      PSYM   0      0      00000000 0      b.c"
                  "\n\n",
              r.out);
}

TEST(PervisDumps, StabSectionWithoutStrings) {
  // .stab has no string section while .stab.excl has its own, .stab.exclstr. The first is an
  // error, yet the second must still be dumped.
  Sample s("mipsel", "\t.section .stab,\"\",@progbits\n\t.4byte 0,0,0\n"
                     "\t.section .stab.excl,\"\",@progbits\n\t.4byte 0,0,0\n"
                     "\t.section .stab.exclstr,\"\",@progbits\n\t.byte 0\n", {});
  RunResult r = pervis({"--stabs", s.path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, pervis_path() + ": " + s.path + " has no .stabstr section\n");
  EXPECT_TRUE(contains(r.out, "Contents of .stab.excl section:\n")) << r.out;
}

TEST(PervisDumps, StabSectionOfAnOddSize) {
  // One whole entry of 12 bytes and 5 more make 17. The whole entry is still printed; only the
  // rest is dropped, with a message and status 1.
  Sample s("mipsel", "\t.section .stab,\"\",@progbits\n\t.4byte 1\n\t.byte 0,0\n\t.2byte 1\n\t.4byte 2\n"
                     "\t.byte 1,2,3,4,5\n\t.section .stabstr,\"\",@progbits\n\t.asciz \"x\"\n", {});
  RunResult r = pervis({"-G", s.path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, pervis_path() + ": " + s.path +
                       ": .stab: section size 17 is not a multiple of 12; the last 5 bytes are left out\n");
  EXPECT_TRUE(contains(r.out, "\n-1     HdrSym 0      1      00000002 1     \n\n")) << r.out;
}

TEST(PervisDumps, AllHeadersInOrder) {
  Sample s;
  RunResult r = pervis({"-x", s.path});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::size_t file = r.out.find("architecture: mips:isa32");
  const std::size_t priv = r.out.find("private flags = ");
  const std::size_t sections = r.out.find("Sections:\n");
  const std::size_t symbols = r.out.find("SYMBOL TABLE:\n");
  const std::size_t relocs = r.out.find("RELOCATION RECORDS FOR [.text]:");
  // The path alone on a line is what -a prints for a file outside an archive, so -x begins with
  // that part.
  EXPECT_TRUE(contains(r.out, heading(s.path, "elf32-littlemips") + s.path + "\narchitecture: "));
  EXPECT_LT(file, priv);
  EXPECT_LT(priv, sections);
  EXPECT_LT(sections, symbols);
  EXPECT_LT(symbols, relocs);
  // npos is the largest value, so the comparison before this would also hold if relocs were not
  // found. The other four need no such check: each must be less than the next.
  EXPECT_NE(relocs, std::string::npos);
}

}  // namespace
}  // namespace pervis_test
