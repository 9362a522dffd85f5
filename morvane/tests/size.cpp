// The section size lister end to end: Berkeley and System V layouts, the
// radixes, totals, archives, core files, the options and the exit codes by
// kind of failure.
#include <cstdint>

#include "libtesk/version.h"
#include "morvane/tests/object-tools-support.h"
#include "testing/elf-mutation.h"

namespace tools_test {
namespace {

RunResult size(const std::vector<std::string> &args, RunOptions opts = {}) { return run_tool("size", args, opts); }

// 12 bytes of code, 4 of read-only data, 8 of data and 16 of bss.
const char *const sections_source = R"(
	.text
	nop
	nop
	nop
	.section .rodata,"a"
	.word 1
	.data
	.word 2, 3
	.bss
	.space 16
)";

const std::string berkeley_header = "   text\t   data\t    bss\t    dec\t    hex\tfilename\n";

TEST(Size, BerkeleyLayout) {
  ScratchDir dir;
  std::string o = assemble(dir, "secs", sections_source);
  RunResult r = size({o});
  EXPECT_EQ(r.status, 0) << r.err;
  // The MIPS assembler adds .reginfo (24 bytes) and .MIPS.abiflags (24),
  // both read-only and allocated: text 12 + 4 + 48.
  EXPECT_TEXT(berkeley_header + "     64\t      8\t     16\t     88\t     58\t" + o + "\n", r.out);

  RunResult hex = size({"-x", o});
  EXPECT_TEXT(berkeley_header + "   0x40\t    0x8\t   0x10\t     88\t     58\t" + o + "\n", hex.out);
  EXPECT_EQ(size({"--radix=16", o}).out, hex.out);
  RunResult oct = size({"-o", o});
  EXPECT_EQ(oct.out.rfind("   text\t   data\t    bss\t    oct\t    hex\tfilename\n", 0), 0u) << oct.out;
  EXPECT_TRUE(contains(oct.out, "   0100\t    010\t    020\t    130\t     58\t" + o + "\n")) << oct.out;
  EXPECT_EQ(size({"--radix=8", o}).out, oct.out);
  EXPECT_EQ(size({"-d", "-x", "-d", o}).out, r.out);
  EXPECT_EQ(size({"-B", o}).out, r.out);
  EXPECT_EQ(size({"--format=berkeley", o}).out, r.out);

  // Two files with totals: one header, two lines and the totals.
  RunResult t = size({"-t", o, o});
  EXPECT_TEXT(berkeley_header + "     64\t      8\t     16\t     88\t     58\t" + o + "\n" +
                  "     64\t      8\t     16\t     88\t     58\t" + o + "\n" +
                  "    128\t     16\t     32\t    176\t     b0\t(TOTALS)\n",
              t.out);
  EXPECT_EQ(size({"--totals", o, o}).out, t.out);
}

TEST(Size, SystemVLayout) {
  ScratchDir dir;
  std::string o = assemble(dir, "secs", sections_source);
  RunResult r = size({"-A", o});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TEXT(o + "  :\n"
                  "section          size   addr\n"
                  ".text              12      0\n"
                  ".rodata             4      0\n"
                  ".data               8      0\n"
                  ".bss               16      0\n"
                  ".reginfo           24      0\n"
                  ".MIPS.abiflags     24      0\n"
                  "Total              88\n\n\n",
              r.out);
  EXPECT_EQ(size({"--format=sysv", o}).out, r.out);
  EXPECT_EQ(size({"--format=S", o}).out, r.out);
  // The address column is never narrower than four.
  RunResult x = size({"-A", "-x", o});
  EXPECT_TRUE(contains(x.out, ".text             0xc    0x0\n")) << x.out;
  // Totals belong to the Berkeley layout only.
  EXPECT_EQ(size({"-A", "-t", o}).out, r.out);
}

TEST(Size, ArchivesAndSixtyFourBitValues) {
  ScratchDir dir;
  std::string a = assemble(dir, "secs", sections_source);
  std::string b = compile_c(dir, "wide", "char big[0x100000000ULL / 16];\n", "mips64el-elf");
  std::string lib = archive(dir, "lib.a", {a, b});
  RunResult r = size({lib});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "\tsecs.o (ex " + lib + ")\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "\twide.o (ex " + lib + ")\n")) << r.out;
  RunResult sysv = size({"-A", lib});
  EXPECT_TRUE(contains(sysv.out, "secs.o   (ex " + lib + "):\n")) << sysv.out;

  // A section past 4 GiB prints whole, not its low 32 bits.
  std::string huge = compile_c(dir, "huge", "char big[0x123456789ULL];\n", "mips64el-elf");
  RunResult h = size({"-A", huge});
  EXPECT_TRUE(contains(h.out, "4886718345")) << h.out;
  RunResult hx = size({huge});
  EXPECT_TRUE(contains(hx.out, "4886718345")) << hx.out;
}

// The first line where A and B part, with its number, or nothing: a few
// hundred members' messages shown whole hide it.
std::string first_difference(const std::string &a, const std::string &b) {
  std::size_t at = 0, line = 1;
  while (at < a.size() && at < b.size() && a[at] == b[at]) {
    if (a[at] == '\n') line++;
    at++;
  }
  if (at == a.size() && at == b.size()) return {};
  auto line_of = [at](const std::string &text) {
    const std::size_t start = text.rfind('\n', at == 0 ? 0 : at - 1);
    const std::size_t begin = start == std::string::npos || at == 0 ? 0 : start + 1;
    return text.substr(begin, text.find('\n', begin) - begin);
  };
  return "line " + std::to_string(line) + ":\n  " + line_of(a) + "\n  " + line_of(b);
}

// The members of an archive are read from their section headers alone
// where that can be; each line and the exit code are what opening every
// member in full gives, which naming the default vector still does, and the
// same members have messages (naming the vector keeps the messages of its
// failed attempts, which trying each vector in turn lets go).
TEST(Size, ArchiveMembersReadQuicklyAsInFull) {
  ScratchDir dir;
  std::vector<std::pair<std::string, std::string>> members;
  const std::vector<std::string> objects = {
      assemble(dir, "secs", sections_source),
      compile_c(dir, "c", "int v = 1; static int z; int f(int a) { return a + v + z; }\n", "mipsel-elf",
                {"-march=mips32", "-O1"}),
      // A group of its own for each inline function.
      compile_cxx(dir, "cxx", cxx_source, "mipsel-elf", {"-march=mips32"}),
      // Another byte order and a 64-bit object: other vectors.
      compile_c(dir, "big", "int v = 1;\n", "mips-elf", {"-march=mips32"}),
      compile_c(dir, "n32", "int v = 1;\n", "mips64el-elf", {"-mabi=n32"}),
  };
  for (const std::string &o : objects) members.emplace_back(o.substr(o.rfind('/') + 1), read_bytes(o));
  members.emplace_back("notes.txt", "no object\n");
  members.emplace_back("empty.o", "");
  // Damaged copies: every field the reading trusts, changed in turn.
  std::mt19937 rng(7);
  for (int i = 0; i < 400; i++) {
    const auto &[name, bytes] = members[static_cast<std::size_t>(i) % 3];
    members.emplace_back("d" + std::to_string(i) + ".o", elf_mutation::mutate(bytes, rng));
  }
  const std::string lib = dir.write("lib.a", elf_mutation::archive(members));
  for (const std::vector<std::string> &options : {std::vector<std::string>{}, {"-t"}, {"-x"}}) {
    std::vector<std::string> quick = options, full = options;
    quick.push_back(lib);
    full.insert(full.end(), {"--target=elf32-littlemips", lib});
    RunResult q = size(quick), f = size(full);
    EXPECT_TRUE(contains(q.out, "secs.o (ex " + lib + ")\n")) << q.out;
    EXPECT_EQ(q.status, f.status);
    EXPECT_EQ(first_difference(q.out, f.out), "");
    auto reported = [&members](const std::string &err) {
      std::string names;
      for (const auto &member : members)
        if (contains(err, " " + member.first + ":") || contains(err, "(" + member.first + ")"))
          names += member.first + " ";
      return names;
    };
    EXPECT_EQ(reported(q.err), reported(f.err));
  }
}

// An ELF32 little-endian MIPS core file: a note segment with a process
// information note naming the command, and one loaded segment.
std::string mips_core(const std::string &command) {
  std::string b;
  auto u16 = [&](std::uint32_t v) { b.push_back(char(v)); b.push_back(char(v >> 8)); };
  auto u32 = [&](std::uint32_t v) { u16(v & 0xffff); u16(v >> 16); };
  std::string desc(128, '\0');
  desc.replace(32, 4, "prog");
  desc.replace(48, command.size(), command);
  const std::uint32_t phoff = 52, note_at = phoff + 2 * 32, note_size = 12 + 8 + 128, load_at = note_at + note_size;
  b += "\x7f" "ELF";
  b += std::string("\x01\x01\x01", 3) + std::string(9, '\0');
  u16(4);    // ET_CORE
  u16(8);    // EM_MIPS
  u32(1);
  u32(0);    // entry
  u32(phoff);
  u32(0);    // no section headers
  u32(0x1000);
  u16(52);
  u16(32);
  u16(2);
  u16(40);
  u16(0);
  u16(0);
  auto phdr = [&](std::uint32_t type, std::uint32_t off, std::uint32_t vaddr, std::uint32_t filesz, std::uint32_t memsz,
                  std::uint32_t flags) {
    u32(type); u32(off); u32(vaddr); u32(0); u32(filesz); u32(memsz); u32(flags); u32(4);
  };
  phdr(4, note_at, 0, note_size, 0, 0);
  phdr(1, load_at, 0x400000, 16, 32, 5);
  u32(5);
  u32(128);
  u32(3);  // NT_PRPSINFO
  b += std::string("CORE\0\0\0\0", 8);
  b += desc;
  b += std::string(16, '\x11');
  return b;
}

TEST(Size, CoreFiles) {
  ScratchDir dir;
  write_bytes(dir.file("core"), mips_core("prog --run"));
  RunResult r = size({dir.file("core")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, dir.file("core") + " (core file invoked as prog --run)\n\n")) << r.out;
  // A core without the process note names no command.
  std::string plain = mips_core("x");
  plain[52 + 32 * 2 + 8] = 9;  // the note's type becomes one nobody reads
  write_bytes(dir.file("core2"), plain);
  RunResult p = size({dir.file("core2")});
  EXPECT_EQ(p.status, 0) << p.err;
  EXPECT_TRUE(contains(p.out, dir.file("core2") + " (core file)\n\n")) << p.out;
}

TEST(Size, ExitCodesByKindOfFailure) {
  ScratchDir dir;
  const std::string p = prog("size");
  std::string o = assemble(dir, "secs", sections_source);
  std::string text = dir.write("text.txt", "just words\n");
  struct Case {
    std::vector<std::string> files;
    int status;
    std::string err;
  };
  std::string lib = archive(dir, "lib.a", {o});
  std::string bytes = read_bytes(lib);
  // A member header whose size field is not a number breaks the walk.
  std::string broken = bytes;
  broken.replace(broken.find("secs.o/") + 48, 10, "12x       ");
  write_bytes(dir.file("broken.a"), broken);
  const std::vector<Case> cases = {
      {{dir.file("missing")}, 1, p + ": " + dir.file("missing") + ": No such file or directory\n"},
      {{text}, 3, p + ": " + text + ": File format not recognized\n"},
      {{dir.file("broken.a")}, 2, ""},
      // The last failure decides.
      {{text, dir.file("missing")}, 1, ""},
      {{dir.file("missing"), text}, 3, ""},
  };
  for (const Case &c : cases) {
    RunResult r = size(c.files);
    EXPECT_EQ(r.status, c.status) << c.files[0];
    if (!c.err.empty()) EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(ended_cleanly(r));
  }
  // No file argument means a.out.
  RunResult none = size({}, RunOptions{.cwd = dir.path()});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, p + ": a.out: No such file or directory\n");
}

TEST(Size, OptionsAndUsage) {
  const std::string p = prog("size");
  const std::string usage = "Usage: " + p +
                            " [option(s)] [file(s)]\n"
                            " Displays the sizes of sections inside binary files\n"
                            " If no input file(s) are specified, a.out is assumed\n"
                            " The options are:\n"
                            "  -A|-B     --format={sysv|berkeley}  Select output style (default is berkeley)\n"
                            "  -o|-d|-x  --radix={8|10|16}         Display numbers in octal, decimal or hex\n"
                            "  -t        --totals                  Display the total sizes (Berkeley only)\n"
                            "            --target=<jorbname>        Set the binary file format\n"
                            "  -h        --help                    Display this information\n"
                            "  -v        --version                 Display the program's version\n"
                            "\n" +
                            target_list_line("size");
  RunResult help = size({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TEXT(usage + "Report bugs to " TESK_BUG_REPORTS "\n", help.out);
  for (const char *bad : {"-h", "-H"}) {
    RunResult r = size({bad});
    EXPECT_EQ(r.status, 1) << bad;
    EXPECT_TEXT(usage, r.err);
  }
  RunResult unknown = size({"-Q"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_TEXT(p + ": invalid option -- Q\n" + usage, unknown.err);
  RunResult fmt = size({"--format=q", "x"});
  EXPECT_EQ(fmt.status, 1);
  EXPECT_TEXT(p + ": invalid argument to --format: q\n" + usage, fmt.err);
  RunResult radix = size({"--radix=7", "x"});
  EXPECT_EQ(radix.status, 1);
  EXPECT_TEXT(p + ": Invalid radix: 7\n\n" + usage, radix.err);
  for (const char *v : {"-V", "-v", "--version"}) {
    RunResult r = size({v});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Zunt size ", 0), 0u) << r.out;
  }
  // -f is accepted; --target picks the vector.
  ScratchDir dir;
  std::string raw = dir.write("raw.bin", std::string(10, 'x'));
  RunResult bin = size({"-f", "--target=binary", raw});
  EXPECT_EQ(bin.status, 0) << bin.err;
  EXPECT_TRUE(contains(bin.out, "      0\t     10\t      0\t     10\t      a\t" + raw + "\n")) << bin.out;
}

}  // namespace
}  // namespace tools_test
