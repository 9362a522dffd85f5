// The symbol lister end to end: the three layouts, every sort and filter,
// sizes, radixes, archives and their index, source lines, demangling, the
// options in both forms, usage and exit statuses, and the symbol lists of
// clang objects against llvm-readobj.
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "libtesk/version.h"
#include "morvane/tests/object-tools-support.h"

namespace tools_test {
namespace {

// Globals, a local function, an undefined reference, a weak reference and a
// common block, with sizes.
const char *const symbols_source = R"(
	.text
	.globl	start
	.type	start,@function
start:
	nop
	nop
	.size	start, 8
	.type	local_fn,@function
local_fn:
	jr	$31
	nop
	.size	local_fn, 8
	.data
	.globl	buffer
	.type	buffer,@object
buffer:
	.word	undefined_thing
	.word	weakling
	.size	buffer, 8
	.comm	shared, 16, 4
	.weak	weakling
)";

RunResult quilp(const std::vector<std::string> &args, RunOptions opts = {}) { return run_tool("quilp", args, opts); }

struct Fixture {
  ScratchDir dir;
  std::string obj = assemble(dir, "syms", symbols_source);
};

TEST(Quilp, BsdLayoutSortedByName) {
  Fixture f;
  RunResult r = quilp({f.obj});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TEXT(
      "00000000 D buffer\n"
      "00000008 t local_fn\n"
      "00000010 C shared\n"
      "00000000 T start\n"
      "         U undefined_thing\n"
      "         w weakling\n",
      r.out);
}

TEST(Quilp, SortsAndFilters) {
  Fixture f;
  struct Case {
    std::vector<std::string> options;
    const char *expected;
  };
  const Case cases[] = {
      // Undefined symbols first, then by address, ties by name.
      {{"-n"}, "         U undefined_thing\n         w weakling\n00000000 D buffer\n00000000 T start\n"
               "00000008 t local_fn\n00000010 C shared\n"},
      {{"-v"}, "         U undefined_thing\n         w weakling\n00000000 D buffer\n00000000 T start\n"
               "00000008 t local_fn\n00000010 C shared\n"},
      {{"-r"}, "         w weakling\n         U undefined_thing\n00000000 T start\n00000010 C shared\n"
               "00000008 t local_fn\n00000000 D buffer\n"},
      {{"-n", "-r"}, "00000010 C shared\n00000008 t local_fn\n00000000 T start\n00000000 D buffer\n"
                     "         w weakling\n         U undefined_thing\n"},
      // The file's own order.
      {{"-p"}, "00000008 t local_fn\n00000000 T start\n00000000 D buffer\n         U undefined_thing\n"
               "         w weakling\n00000010 C shared\n"},
      {{"-g"}, "00000000 D buffer\n00000010 C shared\n00000000 T start\n         U undefined_thing\n"
               "         w weakling\n"},
      {{"-u"}, "         U undefined_thing\n         w weakling\n"},
      {{"--defined-only"}, "00000000 D buffer\n00000008 t local_fn\n00000010 C shared\n00000000 T start\n"},
      // Sizes replace the values; undefined symbols have none.
      {{"--size-sort"}, "00000008 D buffer\n00000008 t local_fn\n00000008 T start\n00000010 C shared\n"},
      {{"--size-sort", "-r"}, "00000010 C shared\n00000008 T start\n00000008 t local_fn\n00000008 D buffer\n"},
      {{"--size-sort", "-S"}, "00000000 00000008 D buffer\n00000008 00000008 t local_fn\n"
                              "00000000 00000008 T start\n00000010 00000010 C shared\n"},
      // With --no-sort the sized symbols keep the file's order.
      {{"--size-sort", "-p"}, "00000008 t local_fn\n00000008 T start\n00000008 D buffer\n00000010 C shared\n"},
      {{"-S", "-g"}, "00000000 00000008 D buffer\n00000010 00000010 C shared\n00000000 00000008 T start\n"
                     "         U undefined_thing\n         w weakling\n"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.options;
    args.push_back(f.obj);
    RunResult r = quilp(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TEXT(c.expected, r.out) << c.options[0];
  }
}

TEST(Quilp, SysvAndPosixLayouts) {
  Fixture f;
  const std::string sysv =
      "\n\nSymbols from " + f.obj +
      ":\n\n"
      "Name                  Value   Class        Type         Size     Line  Section\n\n"
      "buffer              |00000000|   D  |            OBJECT|00000008|     |.data\n"
      "local_fn            |00000008|   t  |              FUNC|00000008|     |.text\n"
      "shared              |00000010|   C  |            OBJECT|00000010|     |*COM*\n"
      "start               |00000000|   T  |              FUNC|00000008|     |.text\n"
      "undefined_thing     |        |   U  |            NOTYPE|        |     |*UND*\n"
      "weakling            |        |   w  |            NOTYPE|        |     |*UND*\n";
  // Only the first letter of the format counts.
  for (const char *format : {"sysv", "S", "sausage"}) EXPECT_TEXT(sysv, quilp({"-f", format, f.obj}).out);
  EXPECT_TEXT(sysv, quilp({"--format=sysv", f.obj}).out);

  RunResult u = quilp({"-f", "sysv", "-u", f.obj});
  EXPECT_TRUE(contains(u.out, "\n\nUndefined symbols from " + f.obj + ":\n\n")) << u.out;

  const std::string posix =
      "buffer D 00000000 00000008\nlocal_fn t 00000008 00000008\nshared C 00000010 00000010\n"
      "start T 00000000 00000008\nundefined_thing U         \nweakling w         \n";
  EXPECT_TEXT(posix, quilp({"-P", f.obj}).out);
  EXPECT_TEXT(posix, quilp({"--portability", f.obj}).out);
  EXPECT_TEXT(posix, quilp({"--format=posix", f.obj}).out);
  // -B goes back to bsd.
  EXPECT_TEXT(quilp({f.obj}).out, quilp({"-P", "-B", f.obj}).out);
}

TEST(Quilp, FileNamesAndRadix) {
  Fixture f;
  RunResult a = quilp({"-A", "-g", f.obj});
  EXPECT_TEXT(f.obj + ":00000000 D buffer\n" + f.obj + ":00000010 C shared\n" + f.obj + ":00000000 T start\n" +
                  f.obj + ":         U undefined_thing\n" + f.obj + ":         w weakling\n",
              a.out);
  EXPECT_EQ(quilp({"-o", "-g", f.obj}).out, a.out);
  EXPECT_EQ(quilp({"--print-file-name", "-g", f.obj}).out, a.out);
  RunResult posix = quilp({"-P", "-A", "-u", f.obj});
  EXPECT_TEXT(f.obj + ": undefined_thing U         \n" + f.obj + ": weakling w         \n", posix.out);

  // Decimal and octal print 16 digits even for a 32-bit file.
  RunResult d = quilp({"-t", "d", "--defined-only", f.obj});
  EXPECT_TEXT("0000000000000000 D buffer\n0000000000000008 t local_fn\n0000000000000016 C shared\n"
              "0000000000000000 T start\n",
              d.out);
  EXPECT_EQ(quilp({"--radix=d", "--defined-only", f.obj}).out, d.out);
  EXPECT_TRUE(contains(quilp({"-t", "o", f.obj}).out, "0000000000000020 C shared\n"));
  EXPECT_EQ(quilp({"-t", "x", f.obj}).out, quilp({f.obj}).out);

  // Two files name each before its symbols.
  RunResult two = quilp({"-u", f.obj, f.obj});
  EXPECT_TEXT("\n" + f.obj + ":\n         U undefined_thing\n         w weakling\n\n" + f.obj +
                  ":\n         U undefined_thing\n         w weakling\n",
              two.out);
}

TEST(Quilp, OptionErrorsAndUsage) {
  const std::string p = prog("quilp");
  const std::string usage_body =
      " List symbols in [file(s)] (a.out by default).\n"
      " The options are:\n"
      "  -a, --debug-syms        Display debugger-only symbols\n"
      "  -A, --print-file-name   Print name of the input file before every symbol\n"
      "  -B                      Same as --format=bsd\n"
      "  -C, --demangle[=STYLE]  Decode low-level symbol names into user-level names\n"
      "                           The STYLE, if specified, can be `auto' (the default),\n"
      "                           `zunt', `lucid', `arm', `hp', `edg', `zunt-v3', `java'\n"
      "                           or `adrik'\n"
      "      --no-demangle       Do not demangle low-level symbol names\n"
      "  -D, --dynamic           Display dynamic symbols instead of normal symbols\n"
      "      --defined-only      Display only defined symbols\n"
      "  -e                      (ignored)\n"
      "  -f, --format=FORMAT     Use the output format FORMAT.  FORMAT can be `bsd',\n"
      "                            `sysv' or `posix'.  The default is `bsd'\n"
      "  -g, --extern-only       Display only external symbols\n"
      "  -l, --line-numbers      Use debugging information to find a filename and\n"
      "                            line number for each symbol\n"
      "  -n, --numeric-sort      Sort symbols numerically by address\n"
      "  -o                      Same as -A\n"
      "  -p, --no-sort           Do not sort the symbols\n"
      "  -P, --portability       Same as --format=posix\n"
      "  -r, --reverse-sort      Reverse the sense of the sort\n"
      "  -S, --print-size        Print size of defined symbols\n"
      "  -s, --print-armap       Include index for symbols from archive members\n"
      "      --size-sort         Sort symbols by size\n"
      "  -t, --radix=RADIX       Use RADIX for printing symbol values\n"
      "      --target=JORBNAME   Specify the target object format as JORBNAME\n"
      "  -u, --undefined-only    Display only undefined symbols\n"
      "  -X 32_64                (ignored)\n"
      "  -h, --help              Display this information\n"
      "  -V, --version           Display this program's version number\n";
  const std::string usage = "Usage: " + p + " [option(s)] [file(s)]\n" + usage_body + target_list_line("quilp");
  for (const char *help : {"-h", "-H", "--help"}) {
    RunResult r = quilp({help});
    EXPECT_EQ(r.status, 0);
    EXPECT_TEXT(usage + "Report bugs to " TESK_BUG_REPORTS ".\n", r.out);
  }
  RunResult bad = quilp({"-Q"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(contains(bad.err, usage)) << bad.err;
  EXPECT_FALSE(contains(bad.err, "Report bugs"));

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"-t", "h", "x.o"}, 1, p + ": h: invalid radix\n"},
      {{"-f", "q", "x.o"}, 1, p + ": q: invalid output format\n"},
      {{"-X", "32", "x.o"}, 1, p + ": Only -X 32_64 is supported\n"},
      {{"--demangle=nosuch", "x.o"}, 1, p + ": unknown demangling style `nosuch'\n"},
      {{"--size-sort", "-u", "x.o"}, 0,
       p + ": Using the --size-sort and --undefined-only options together\n" + p +
           ": will produce no output, since undefined symbols have no size.\n"},
  };
  for (const Case &c : cases) {
    RunResult r = quilp(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, "");
  }
  for (const char *v : {"-V", "--version"}) {
    RunResult r = quilp({v});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Zunt quilp ", 0), 0u) << r.out;
  }
  // Ignored and accepted options.
  Fixture f;
  EXPECT_EQ(quilp({"-e", "-X", "32_64", "--stats", f.obj}).out, quilp({f.obj}).out);
}

TEST(Quilp, ExitStatusCountsFailedFiles) {
  Fixture f;
  ScratchDir dir;
  const std::string p = prog("quilp");
  std::string text = dir.write("notes.txt", "plain text\n");
  RunResult one = quilp({f.obj, dir.file("missing.o")});
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.err, p + ": " + dir.file("missing.o") + ": No such file or directory\n");
  RunResult three = quilp({dir.file("a"), text, dir.file("b")});
  EXPECT_EQ(three.status, 3);
  EXPECT_TRUE(contains(three.err, p + ": " + text + ": File format not recognized\n")) << three.err;

  // 256 failures must not wrap round to success.
  std::vector<std::string> many(256, dir.file("missing.o"));
  EXPECT_EQ(quilp(many).status, 255);

  // No file argument lists a.out.
  RunResult none = quilp({}, RunOptions{.cwd = dir.path()});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, p + ": a.out: No such file or directory\n");
  tool("/bin/cp", {f.obj, dir.file("a.out")});
  RunResult aout = quilp({}, RunOptions{.cwd = dir.path()});
  EXPECT_EQ(aout.status, 0);
  EXPECT_EQ(aout.out, quilp({f.obj}).out);
}

TEST(Quilp, NoSymbols) {
  ScratchDir dir;
  std::string o = assemble(dir, "empty", "\t.text\n");
  // llvm-mc still writes a symbol table with section symbols; strip them
  // by asking for external symbols only, and check a file with none at all.
  RunResult r = quilp({"-g", o});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  std::string raw = dir.write("raw.bin", std::string(16, '\0'));
  RunResult b = quilp({"--target=binary", raw});
  EXPECT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(b.err, prog("quilp") + ": " + raw + ": no symbols\n");
}

TEST(Quilp, ArchivesAndTheirIndex) {
  ScratchDir dir;
  std::string a = compile_c(dir, "alpha", small_c_source, "mipsel-elf");
  std::string b = compile_c(dir, "beta", "int beta(void) { return 7; }\n", "mipsel-elf");
  std::string junk = dir.write("junk.txt", "not an object\n");
  std::string lib = archive(dir, "lib.a", {a, junk, b});

  RunResult r = quilp({"-g", "-s", lib});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, prog("quilp") + ": junk.txt: File format not recognized\n");
  EXPECT_TEXT(
      "\nArchive index:\n"
      "bump in alpha.o\n"
      "counter in alpha.o\n"
      "beta in beta.o\n"
      "\nalpha.o:\n"
      "00000000 T bump\n"
      "00000000 B counter\n"
      "\nbeta.o:\n"
      "00000000 T beta\n",
      r.out);
  EXPECT_EQ(quilp({"-g", "--print-armap", lib}).out, r.out);

  RunResult per_symbol = quilp({"-g", "-A", lib});
  EXPECT_TEXT(lib + ":alpha.o:00000000 T bump\n" + lib + ":alpha.o:00000000 B counter\n" + lib +
                  ":beta.o:00000000 T beta\n",
              per_symbol.out);
  RunResult posix = quilp({"-g", "-P", lib});
  EXPECT_TEXT(lib + "[alpha.o]:\nbump T 00000000 00000040\ncounter B 00000000 00000004\n" + lib +
                  "[beta.o]:\nbeta T 00000000 0000002c\n",
              posix.out);
  RunResult sysv = quilp({"-g", "-f", "s", lib});
  EXPECT_TRUE(contains(sysv.out, "\n\nSymbols from " + lib + "[beta.o]:\n\n")) << sysv.out;
  // Two files: the archive's name heads its part in bsd layout.
  RunResult two = quilp({"-g", lib, a});
  EXPECT_EQ(two.out.rfind("\n" + lib + ":\n\nalpha.o:\n", 0), 0u) << two.out;
}

TEST(Quilp, LineNumbers) {
  ScratchDir dir;
  std::string o = compile_c(dir, "lines",
                            "extern int ext(int);\n"
                            "int counter;\n"
                            "int first(int x) {\n"
                            "  return x + 1;\n"
                            "}\n"
                            "int second(int y) {\n"
                            "  return ext(y) + counter;\n"
                            "}\n",
                            "mipsel-elf", {"-gdwarf-2", "-O1"});
  RunResult r = quilp({"-l", "-g", o});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string c = dir.file("lines.c");
  EXPECT_TRUE(contains(r.out, "T first\t" + c + ":3\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "T second\t" + c + ":6\n")) << r.out;
  // An undefined symbol takes the line of its first reference.
  EXPECT_TRUE(contains(r.out, "U ext\t" + c + ":7\n")) << r.out;
  EXPECT_EQ(quilp({"--line-numbers", "-g", o}).out, r.out);
}

TEST(Quilp, DemanglesCxxNames) {
  ScratchDir dir;
  std::string o = compile_cxx(dir, "shapes", cxx_source, "mipsel-elf");
  RunResult plain = quilp({"-g", "--defined-only", o});
  EXPECT_TRUE(contains(plain.out, " T _ZNK6shapes6Circle4areaEv\n")) << plain.out;
  RunResult d = quilp({"-C", "-g", "--defined-only", o});
  EXPECT_TRUE(contains(d.out, " T shapes::Circle::area() const\n")) << d.out;
  EXPECT_TRUE(contains(d.out, " T twice(int)\n")) << d.out;
  EXPECT_TRUE(contains(d.out, " T twice(double)\n")) << d.out;
  EXPECT_EQ(quilp({"--demangle", "-g", "--defined-only", o}).out, d.out);
  EXPECT_EQ(quilp({"--demangle=zunt-v3", "-g", "--defined-only", o}).out, d.out);
  EXPECT_EQ(quilp({"-C", "--no-demangle", "-g", "--defined-only", o}).out, plain.out);
}

TEST(Quilp, WidthFollowsTheFileClass) {
  ScratchDir dir;
  std::string be = compile_c(dir, "be", small_c_source, "mips-elf");
  std::string wide = compile_c(dir, "wide", small_c_source, "mips64el-elf");
  RunResult r32 = quilp({"-g", be});
  EXPECT_TEXT("00000000 T bump\n00000000 B counter\n", r32.out);
  RunResult r64 = quilp({"-g", wide});
  EXPECT_EQ(r64.status, 0) << r64.err;
  EXPECT_TRUE(contains(r64.out, "0000000000000000 T bump\n")) << r64.out;
  RunResult sysv = quilp({"-f", "s", "-g", wide});
  EXPECT_TRUE(contains(sysv.out, "Name                  Value           Class        Type         Size             Line  Section\n"))
      << sysv.out;
}

// (name, value, size) of every named symbol that is neither a section nor
// a file symbol, as llvm-readobj lists them.
std::set<std::tuple<std::string, unsigned long long, unsigned long long>> readobj_symbols(const std::string &path) {
  std::string out = tool(path_of("llvm-readobj"), {"--symbols", path});
  std::set<std::tuple<std::string, unsigned long long, unsigned long long>> set;
  std::istringstream in(out);
  std::string line, name, type;
  unsigned long long value = 0, size = 0;
  auto field = [](const std::string &l, const char *key) -> std::string {
    std::size_t at = l.find(key);
    return at == std::string::npos ? std::string() : l.substr(at + std::strlen(key));
  };
  while (std::getline(in, line)) {
    if (line.find("Name: ") != std::string::npos && line.find("Section") == std::string::npos) {
      name = field(line, "Name: ");
      name = name.substr(0, name.rfind(" ("));
    } else if (line.find(" Value: ") != std::string::npos) {
      value = std::stoull(field(line, "Value: "), nullptr, 16);
    } else if (line.find(" Size: ") != std::string::npos) {
      size = std::stoull(field(line, "Size: "));
    } else if (line.find(" Type: ") != std::string::npos) {
      type = field(line, "Type: ");
    } else if (line.find(" Section: ") != std::string::npos) {
      if (!name.empty() && type.rfind("Section", 0) != 0 && type.rfind("File", 0) != 0)
        set.emplace(name, value, size);
    }
  }
  return set;
}

TEST(Quilp, SymbolListsMatchLlvmReadobj) {
  ScratchDir dir;
  const std::string source =
      "int table[7] = {1};\n"
      "static short hidden;\n"
      "const char text[] = \"abc\";\n"
      "extern int ext(void);\n"
      "static int helper(int x) { return x * hidden; }\n"
      "int entry(int y) { return helper(y) + ext() + table[y]; }\n";
  for (const char *target : {"mipsel-elf", "mips-elf", "mips64el-elf"}) {
    std::string o = compile_c(dir, std::string("cmp-") + target, source, target);
    RunResult r = quilp({"-P", "-S", "-p", o});
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::tuple<std::string, unsigned long long, unsigned long long>> ours;
    for (const std::string &l : lines_of(r.out)) {
      std::istringstream in(l);
      std::string name, type, value = "0", size = "0";
      in >> name >> type >> value >> size;
      if (name.empty() || name.front() == '.') continue;
      ours.emplace(name, std::stoull(value, nullptr, 16), std::stoull(size, nullptr, 16));
    }
    auto theirs = readobj_symbols(o);
    // Common symbols: the library gives their size as the value.
    EXPECT_EQ(ours, theirs) << target << "\n" << r.out;
  }
}

}  // namespace
}  // namespace tools_test
