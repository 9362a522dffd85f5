// The address-to-line mapper end to end: answers for linked MIPS programs
// with DWARF 2 lines against llvm-symbolizer's, addresses from arguments
// and from standard input, the options in both forms, and the failures.
#include <map>
#include <sstream>

#include "libtesk/version.h"
#include "morvane/tests/object-tools-support.h"

namespace tools_test {
namespace {

RunResult wendle(const std::vector<std::string> &args, RunOptions opts = {}) { return run_tool("wendle", args, opts); }

const char *const program_source =
    "int counter;\n"
    "int add(int a, int b) {\n"
    "  counter++;\n"
    "  return a + b;\n"
    "}\n"
    "int twice(int x) {\n"
    "  int y = add(x, x);\n"
    "  return y;\n"
    "}\n"
    "void __start(void) {\n"
    "  twice(3);\n"
    "}\n";

// A linked little-endian MIPS program with DWARF 2 lines; LINK_FLAGS go to lld.
std::string link_program(const ScratchDir &dir, const std::string &name, const std::string &source,
                         const std::string &target, bool cxx = false,
                         const std::vector<std::string> &link_flags = {}) {
  std::string o = cxx ? compile_cxx(dir, name, source, target, {"-gdwarf-2", "-O0", "-fno-exceptions"})
                      : compile_c(dir, name, source, target,
                                  {"-gdwarf-2", "-O0", "-march=mips32", "-fno-asynchronous-unwind-tables"});
  std::string exe = dir.file(name);
  std::vector<std::string> args = {"-e", "__start", "-o", exe, o};
  args.insert(args.end(), link_flags.begin(), link_flags.end());
  tool(path_of("ld.lld"), args);
  return exe;
}

// The code addresses of the program's .text, every fourth byte, as
// llvm-readobj writes them (32 bits wide for a 32-bit file).
std::vector<std::string> text_addresses(const std::string &exe) {
  std::string out = tool(path_of("llvm-readobj"), {"--sections", exe});
  std::vector<std::string> lines = lines_of(out);
  unsigned long long start = 0, size = 0;
  for (std::size_t i = 0; i < lines.size(); i++) {
    if (!contains(lines[i], "Name: .text (")) continue;
    for (std::size_t j = i; j < lines.size() && j < i + 12; j++) {
      if (contains(lines[j], "Address: ")) start = std::stoull(lines[j].substr(lines[j].find("0x")), nullptr, 16);
      if (contains(lines[j], "Size: ")) size = std::stoull(lines[j].substr(lines[j].find("Size: ") + 6));
    }
    break;
  }
  std::vector<std::string> addrs;
  for (unsigned long long a = start; a < start + size; a += 4) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", a);
    addrs.emplace_back(buf);
  }
  return addrs;
}

// llvm-symbolizer's answers for ADDRS, in the mapper's form: function, then
// file:line (its column and the empty line after each answer dropped).
std::vector<std::string> symbolizer_answers(const std::string &exe, const std::vector<std::string> &addrs) {
  std::vector<std::string> sargs = {"--obj=" + exe, "--functions=linkage", "--inlining=false"};
  sargs.insert(sargs.end(), addrs.begin(), addrs.end());
  std::vector<std::string> expected;
  for (const std::string &l : lines_of(tool(path_of("llvm-symbolizer"), sargs))) {
    if (l.empty()) continue;
    std::size_t colon = l.rfind(':');
    expected.push_back(colon != std::string::npos && contains(l, "/") ? l.substr(0, colon) : l);
  }
  return expected;
}

TEST(Wendle, AnswersMatchLlvmSymbolizer) {
  struct Case {
    const char *target;
    std::vector<std::string> link_flags;
  };
  // At 0x80001000 the MIPS ELF32 addresses are held sign-extended, while
  // the user and llvm-symbolizer write them in 32 bits.
  const Case cases[] = {
      {"mipsel-elf", {}},
      {"mips-elf", {}},
      {"mipsel-elf", {"-Ttext=0x80001000"}},
      {"mips-elf", {"-Ttext=0x80001000"}},
  };
  ScratchDir dir;
  int n = 0;
  for (const Case &c : cases) {
    const std::string label = std::string(c.target) + (c.link_flags.empty() ? "" : " " + c.link_flags[0]);
    std::string exe = link_program(dir, "prog" + std::to_string(n++), program_source, c.target, false, c.link_flags);
    std::vector<std::string> addrs = text_addresses(exe);
    ASSERT_GT(addrs.size(), 10u) << label;
    std::vector<std::string> args = {"-f", "-e", exe};
    args.insert(args.end(), addrs.begin(), addrs.end());
    RunResult ours = wendle(args);
    ASSERT_EQ(ours.status, 0) << ours.err;
    const std::vector<std::string> expected = symbolizer_answers(exe, addrs);
    EXPECT_EQ(lines_of(ours.out), expected) << label;
    EXPECT_FALSE(contains(ours.out, "??")) << label;

    // The same answers for the addresses read from standard input.
    RunOptions opts;
    for (const std::string &a : addrs) opts.stdin_text += a + "\n";
    RunResult in = wendle({"-f", "-e", exe}, opts);
    EXPECT_EQ(in.out, ours.out) << label;
  }
}

// A unit whose line program reaches past its own address range, and one
// whose range reaches into the next object's code: the answer for every
// address of a program linked from several objects is the same whatever was
// asked before it in the run, forwards, backwards or alone.
TEST(Wendle, AnAnswerDoesNotDependOnEarlierLookups) {
  const char *const sources[] = {
      "int first(int x)\n{\n  int y = x * 3;\n  return y + 1;\n}\n",
      "int second(int x)\n{\n  return x - 7;\n}\n",
      "int third(int x)\n{\n  return x ^ 5;\n}\n",
  };
  // The first unit's own high address, moved back over its last
  // instruction or on over the next object's first one.
  for (const char *high : {"($func_end0)-4", "($func_end0)+4"}) {
    SCOPED_TRACE(high);
    ScratchDir dir;
    std::vector<std::string> objects;
    for (int i = 0; i < 3; i++) {
      const std::string name = "unit" + std::to_string(i);
      const std::string c = dir.write(name + ".c", sources[i]);
      std::string text = tool(path_of("clang"), {"--target=mipsel-elf", "-march=mips32", "-gdwarf-2", "-O1",
                                                 "-fno-asynchronous-unwind-tables", "-S", c, "-o", "-"});
      if (i == 0) {
        // The unit's entry comes before its function's.
        const std::size_t at = text.find("($func_end0)                    # DW_AT_high_pc");
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, std::string("($func_end0)").size(), high);
      }
      objects.push_back(assemble(dir, name, text, "mipsel", {"-mcpu=mips32", "-dwarf-version=2"}));
    }
    const std::string exe = dir.file("prog");
    std::vector<std::string> link = {"-e", "first", "-o", exe};
    link.insert(link.end(), objects.begin(), objects.end());
    tool(path_of("ld.lld"), link);

    std::vector<std::string> addrs = text_addresses(exe);
    ASSERT_GT(addrs.size(), 20u);
    std::vector<std::string> args = {"-e", exe};
    args.insert(args.end(), addrs.begin(), addrs.end());
    const std::vector<std::string> forwards = lines_of(wendle(args).out);
    ASSERT_EQ(forwards.size(), addrs.size());
    std::vector<std::string> reversed(addrs.rbegin(), addrs.rend());
    args = {"-e", exe};
    args.insert(args.end(), reversed.begin(), reversed.end());
    std::vector<std::string> backwards = lines_of(wendle(args).out);
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(backwards, forwards);
    for (std::size_t i = 0; i < addrs.size(); i++)
      EXPECT_EQ(lines_of(wendle({"-e", exe, addrs[i]}).out), std::vector<std::string>{forwards[i]}) << addrs[i];
  }
}

// A 32-bit address in the sign-extended half means the same place in the
// mapper, in its sign-extended form, and in the dumper's address range.
TEST(Wendle, SignExtendedAddressesAgreeWithTheDumper) {
  ScratchDir dir;
  std::string exe = link_program(dir, "prog", program_source, "mipsel-elf", false, {"-Ttext=0x80001000"});
  const std::string at = wendle({"-e", exe, "0x80001018"}).out;
  EXPECT_TRUE(contains(at, "prog.c:3")) << at;
  EXPECT_EQ(wendle({"-e", exe, "0xffffffff80001018"}).out, at);
  EXPECT_EQ(wendle({"-e", exe, "0x180001018"}).out, "??:0\n");

  RunResult dump = pervis({"-d", "-l", "--start-address=0x80001018", "--stop-address=0x80001020", exe});
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_TRUE(contains(dump.out, at)) << dump.out;
  EXPECT_TRUE(contains(dump.out, "80001018:\t")) << dump.out;
  EXPECT_TRUE(contains(dump.out, "8000101c:\t")) << dump.out;
  EXPECT_FALSE(contains(dump.out, "80001020:\t")) << dump.out;
  EXPECT_FALSE(contains(dump.out, "80001014:\t")) << dump.out;
}

// Without line information the symbol table answers: the function is the
// nearest symbol at or below the address, and its file the file symbol
// that comes before that symbol in the table (lld puts every object's
// locals after its own file symbol, and all globals after the last one);
// none before it gives "??".  llvm-symbolizer answers the same for locals.
TEST(Wendle, AFunctionWithoutLinesIsInTheFileBeforeItsSymbol) {
  ScratchDir dir;
  const std::string start = assemble(dir, "start", R"(
	.text
	.globl	__start
	.type	early,@function
early:
	jr	$31
	nop
__start:
	jal	one
	nop
)");
  const std::vector<std::string> flags = {"-march=mips32", "-O0", "-fno-asynchronous-unwind-tables"};
  const std::string one = compile_c(dir, "one", "static int helper(int v) { return v * 3; }\n"
                                                "int one(int v) { return helper(v) + 1; }\n", "mipsel-elf", flags);
  const std::string two = compile_c(dir, "two", "static int scale(int v) { return v << 2; }\n"
                                                "int two(int v) { return scale(v) - 1; }\n", "mipsel-elf", flags);
  const std::string exe = dir.file("prog");
  tool(path_of("ld.lld"), {"-e", "__start", "-o", exe, start, one, two});

  struct Function {
    std::string name, file;  // the file wendle names
    bool local;
  };
  const Function functions[] = {{"early", "??", true},  {"helper", "one.c", true}, {"scale", "two.c", true},
                                {"__start", "two.c", false}, {"one", "two.c", false}, {"two", "two.c", false}};
  std::map<std::string, std::string> address_of;
  for (const std::string &line : lines_of(tool(path_of("llvm-nm"), {exe}))) {
    std::istringstream in(line);
    std::string value, type, name;
    if (in >> value >> type >> name) address_of[name] = "0x" + value;
  }
  for (const Function &f : functions) {
    ASSERT_TRUE(address_of.count(f.name)) << f.name;
    const std::string at = address_of[f.name];
    RunResult ours = wendle({"-f", "-s", "-e", exe, at});
    ASSERT_EQ(ours.status, 0) << ours.err;
    EXPECT_EQ(ours.out, f.name + "\n" + f.file + ":0\n") << f.name;
    // llvm-symbolizer adds a column, and names no file for a global.
    std::vector<std::string> theirs =
        lines_of(tool(path_of("llvm-symbolizer"), {"--obj=" + exe, "--functions=linkage", "--basenames", at}));
    ASSERT_GE(theirs.size(), 2u) << f.name;
    EXPECT_EQ(theirs[0], f.name);
    if (f.local) EXPECT_EQ(theirs[1], f.file + ":0:0") << f.name;
  }
}

TEST(Wendle, AddressesFromStandardInput) {
  ScratchDir dir;
  std::string exe = link_program(dir, "prog", program_source, "mipsel-elf");
  std::vector<std::string> addrs = text_addresses(exe);
  const std::string a = addrs[2];
  RunResult args = wendle({"-e", exe, a});
  ASSERT_EQ(args.status, 0) << args.err;
  const std::string answer = args.out;
  EXPECT_TRUE(contains(answer, dir.file("prog.c") + ":")) << answer;

  RunOptions opts;
  // With and without the prefix, and a line far longer than any buffer:
  // still one address.
  opts.stdin_text = a + "\n" + a.substr(2) + "\n" + a + std::string(300, ' ') + "\n" + " " + a + "\n";
  RunResult in = wendle({"-e", exe}, opts);
  EXPECT_EQ(in.status, 0) << in.err;
  // A line starting with a blank means address 0, which no section holds.
  EXPECT_EQ(in.out, answer + answer + answer + "??:0\n");

  opts.stdin_text = "";
  RunResult empty = wendle({"-e", exe}, opts);
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
  // No -e means a.out.
  tool("/bin/cp", {exe, dir.file("a.out")});
  RunOptions here;
  here.cwd = dir.path();
  EXPECT_EQ(wendle({a}, here).out, answer);
}

TEST(Wendle, Options) {
  ScratchDir dir;
  std::string exe = link_program(dir, "prog", program_source, "mipsel-elf");
  std::vector<std::string> addrs = text_addresses(exe);
  const std::string a = addrs[1];
  RunResult plain = wendle({"-e", exe, a});
  const std::string file_line = plain.out;
  RunResult f = wendle({"-f", "-e", exe, a});
  EXPECT_EQ(f.out, "add\n" + file_line);
  EXPECT_EQ(wendle({"--functions", "--exe=" + exe, a}).out, f.out);
  RunResult s = wendle({"-s", "-e", exe, a});
  EXPECT_EQ(s.out, file_line.substr(file_line.rfind('/') + 1));
  EXPECT_EQ(wendle({"--basenames", "-e", exe, a}).out, s.out);
  EXPECT_EQ(wendle({"-b", "elf32-littlemips", "-e", exe, a}).out, plain.out);
  EXPECT_EQ(wendle({"--target=elf32-littlemips", "-e", exe, a}).out, plain.out);
  // Outside every section.
  EXPECT_EQ(wendle({"-f", "-e", exe, "0x10"}).out, "??\n??:0\n");

  std::string cxx = link_program(dir, "cxxprog",
                                 "namespace ns { int scale(int v) { return v * 3; } }\n"
                                 "extern \"C\" void __start(void) { ns::scale(2); }\n",
                                 "mipsel-elf", true);
  std::vector<std::string> caddrs = text_addresses(cxx);
  RunResult mangled = wendle({"-f", "-e", cxx, caddrs[1]});
  EXPECT_EQ(mangled.out.substr(0, mangled.out.find('\n')), "_ZN2ns5scaleEi");
  RunResult demangled = wendle({"-f", "-C", "-e", cxx, caddrs[1]});
  EXPECT_EQ(demangled.out.substr(0, demangled.out.find('\n')), "ns::scale(int)");
  EXPECT_EQ(wendle({"-f", "--demangle=auto", "-e", cxx, caddrs[1]}).out, demangled.out);
}

TEST(Wendle, FailuresAndUsage) {
  ScratchDir dir;
  const std::string p = prog("wendle");
  std::string o = compile_c(dir, "a", small_c_source, "mipsel-elf");
  std::string lib = archive(dir, "lib.a", {o});
  std::string text = dir.write("text.txt", "words\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"-e", dir.file("missing"), "0"}, p + ": " + dir.file("missing") + ": No such file or directory\n"},
      {{"-e", lib, "0"}, p + ": " + lib + ": can not get addresses from archive\n"},
      {{"-e", text, "0"}, p + ": " + text + ": File format not recognized\n"},
      {{"-C", "--demangle=nosuch", "-e", o, "0"}, p + ": unknown demangling style `nosuch'\n"},
      {{"-b", "nosuch", "-e", o, "0"}, p + ": " + o + ": Invalid jorb target\n"},
  };
  for (const Case &c : cases) {
    RunResult r = wendle(c.args);
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }

  const std::string usage = "Usage: " + p +
                            " [option(s)] [addr(s)]\n"
                            " Convert addresses into line number/file name pairs.\n"
                            " If no addresses are specified on the command line, they will be read from stdin\n"
                            " The options are:\n"
                            "  -b --target=<jorbname>  Set the binary file format\n"
                            "  -e --exe=<executable>   Set the input file name (default is a.out)\n"
                            "  -s --basenames          Strip directory names\n"
                            "  -f --functions          Show function names\n"
                            "  -C --demangle[=style]   Demangle function names\n"
                            "  -h --help               Display this information\n"
                            "  -v --version            Display the program's version\n"
                            "\n" +
                            target_list_line("wendle");
  for (const char *h : {"-h", "-H", "--help"}) {
    RunResult r = wendle({h});
    EXPECT_EQ(r.status, 0);
    EXPECT_TEXT(usage + "Report bugs to " TESK_BUG_REPORTS "\n", r.out);
  }
  RunResult bad = wendle({"-Q"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(contains(bad.err, usage)) << bad.err;
  for (const char *v : {"-v", "-V", "--version"}) {
    RunResult r = wendle({v});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Zunt wendle ", 0), 0u) << r.out;
  }
}

}  // namespace
}  // namespace tools_test
