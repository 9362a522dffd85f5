// The V850 family's tools: the same programs over the 32-bit object-file
// library with the V850 vector list.  Inputs are a raw image of V850 code and
// a small V850 ELF object built here byte by byte (nothing on this machine
// compiles for the V850).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libtesk/version.h"
#include "testing/elf-mutation.h"
#include "testing/run.h"

namespace {

using tesk_testing::RunOptions;
using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

RunResult tool(const std::string &name, const std::vector<std::string> &args, const std::string &cwd = "") {
  RunOptions opts;
  opts.env = {{"LC_ALL", "C"}, {"TZ", "UTC"}};
  opts.unset = {"ZUNTTARGET"};
  opts.cwd = cwd;
  return tesk_testing::run(tesk_testing::bin(name), args, opts);
}

// nop; mov lp, r0; jmp [lp]
const std::string v850_code("\x00\x00\x1f\x00\x7f\x00\x00\x00", 8);

void put16(std::string &s, std::size_t at, std::uint16_t v) {
  s[at] = char(v & 0xff);
  s[at + 1] = char(v >> 8);
}
void put32(std::string &s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; i++) s[at + i] = char((v >> (8 * i)) & 0xff);
}

// A relocatable little-endian V850 ELF file: .text holding the code, and
// the section-name table.
std::string v850_object() {
  const std::string names("\0.text\0.shstrtab\0", 17);
  std::string f(52, '\0');
  const std::size_t text_at = f.size();
  f += v850_code;
  const std::size_t names_at = f.size();
  f += names;
  while (f.size() % 4) f += '\0';
  const std::size_t headers_at = f.size();
  f += std::string(3 * 40, '\0');
  f[0] = 0x7f, f[1] = 'E', f[2] = 'L', f[3] = 'F';
  f[4] = 1, f[5] = 1, f[6] = 1;
  put16(f, 16, 1);   // ET_REL
  put16(f, 18, 87);  // EM_V850
  put32(f, 20, 1);
  put32(f, 32, std::uint32_t(headers_at));
  put16(f, 40, 52);
  put16(f, 46, 40);
  put16(f, 48, 3);
  put16(f, 50, 2);
  auto header = [&](int index, std::uint32_t name, std::uint32_t type, std::uint32_t flags, std::size_t offset,
                    std::size_t size, std::uint32_t align) {
    std::size_t h = headers_at + 40 * std::size_t(index);
    put32(f, h, name);
    put32(f, h + 4, type);
    put32(f, h + 8, flags);
    put32(f, h + 16, std::uint32_t(offset));
    put32(f, h + 20, std::uint32_t(size));
    put32(f, h + 32, align);
  };
  header(1, 1, 1, 0x6, text_at, v850_code.size(), 2);  // SHT_PROGBITS, alloc+exec
  header(2, 7, 3, 0, names_at, names.size(), 1);       // SHT_STRTAB
  return f;
}

TEST(V850Tools, DumperKnowsTheFamilyVectors) {
  RunResult r = tool("v850-pervis", {"-i"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("elf32-v850\n"), r.out.find('\n') + 1) << r.out;
  EXPECT_NE(r.out.find("\nbinary\n"), std::string::npos);
  EXPECT_EQ(r.out.find("mips"), std::string::npos);
}

// The V850 printer takes no -M options: the usage ends with the family's
// targets and architectures.
TEST(V850Tools, DumperUsageListsNoDisassemblerOptions) {
  RunResult r = tool("v850-pervis", {"--help"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string p = tesk_testing::bin("v850-pervis");
  const std::string tail = p +
                           ": supported targets: elf32-v850 elf32-little elf32-big srec symbolsrec tekhex binary "
                           "ihex\n" +
                           p + ": supported architectures: v850 v850e\n" +
                           "Report bugs to " TESK_BUG_REPORTS ".\n";
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << r.out;
  EXPECT_EQ(r.out.find("disassembler options"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("MIPS"), std::string::npos) << r.out;
}

TEST(V850Tools, DumperDisassemblesAV850Object) {
  ScratchDir dir;
  std::string object = dir.write("code.o", v850_object());
  RunResult r = tool("v850-pervis", {"-d", object});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("file format elf32-v850"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Disassembly of section .text:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tnop"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\tjmp\t[lp]"), std::string::npos) << r.out;
}

TEST(V850Tools, RawImageDisassembledAsV850) {
  ScratchDir dir;
  std::string image = dir.write("code.bin", v850_code);
  RunResult r = tool("v850-pervis", {"-b", "binary", "-m", "v850", "-D", image});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\tnop"), std::string::npos) << r.out;
}

TEST(V850Tools, SizeSymbolsAndArchives) {
  ScratchDir dir;
  dir.write("code.o", v850_object());
  RunResult size = tool("v850-size", {"-A", "code.o"}, dir.path());
  ASSERT_EQ(size.status, 0) << size.err;
  EXPECT_NE(size.out.find(".text"), std::string::npos) << size.out;

  RunResult ar = tool("v850-kasten", {"rc", "lib.a", "code.o"}, dir.path());
  ASSERT_EQ(ar.status, 0) << ar.err;
  RunResult list = tool("v850-kasten", {"t", "lib.a"}, dir.path());
  EXPECT_EQ(list.out, "code.o\n") << list.err;
  RunResult index = tool("v850-tolby", {"lib.a"}, dir.path());
  EXPECT_EQ(index.status, 0) << index.err;

  RunResult syms = tool("v850-quilp", {"code.o"}, dir.path());
  EXPECT_NE(syms.err.find("no symbols"), std::string::npos) << syms.out << syms.err;
}

// A group whose member table cannot be read (it lies past the end of the
// file), met first through a member of a processor-specific type, whose
// failure counts for nothing, and then through header 0 made a member and
// named as the group's symbol table: each tool reports the file, and none
// walks the table that was never read.
TEST(V850Tools, AGroupTableNotReadIsReportedNotWalked) {
  ScratchDir dir;
  const std::string source = dir.write("g.s",
                                       "\t.section .text.f,\"axG\",@progbits,f,comdat\n\t.globl f\nf:\tjmp [lp]\n"
                                       "\t.section .data.f,\"awG\",@progbits,f,comdat\n\t.word 1\n");
  RunResult as = tool("v850-as", {"-o", "g.o", source}, dir.path());
  ASSERT_EQ(as.status, 0) << as.err;
  std::string bytes = tesk_testing::read_file(dir.file("g.o"));
  const std::vector<elf_mutation::Section> sections = elf_mutation::sections_of(bytes);
  ASSERT_FALSE(sections.empty());
  elf_mutation::Fields f{bytes, false};
  bool grouped = false, member = false;
  for (const elf_mutation::Section &s : sections) {
    if (s.type == 17) {
      f.put(s.header + 16, 4, 0x7fff0000);  // sh_offset
      f.put(s.header + 24, 4, 0);           // sh_link
      grouped = true;
    } else if (s.type == 1 && f.get(s.header + 8, 4) == 0x206) {  // the code member
      f.put(s.header + 4, 4, 0x7000000f);
      member = true;
    }
  }
  ASSERT_TRUE(grouped && member);
  f.put(sections[0].header + 4, 4, 1);      // SHT_PROGBITS
  f.put(sections[0].header + 8, 4, 0x200);  // SHF_GROUP
  dir.write("damaged.o", bytes);
  for (const std::vector<std::string> &run : std::vector<std::vector<std::string>>{
           {"v850-size", "damaged.o"}, {"v850-quilp", "damaged.o"}, {"v850-pervis", "-h", "damaged.o"}}) {
    RunResult r = tool(run[0], {run.begin() + 1, run.end()}, dir.path());
    EXPECT_NE(r.status, 0) << run[0];
    EXPECT_EQ(r.err, tesk_testing::bin(run[0]) + ": damaged.o: File format not recognized\n");
  }
}

}  // namespace
