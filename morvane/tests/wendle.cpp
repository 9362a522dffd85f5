// The address-to-line mapper end to end: answers for linked MIPS programs
// with DWARF 2 lines against llvm-symbolizer's, addresses from arguments
// and from standard input, the options in both forms, and the failures.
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

// A linked little-endian MIPS program with DWARF 2 lines.
std::string link_program(const TempDir &dir, const std::string &name, const std::string &source,
                         const std::string &target, bool cxx = false) {
  std::string o = cxx ? compile_cxx(dir, name, source, target, {"-gdwarf-2", "-O0", "-fno-exceptions"})
                      : compile_c(dir, name, source, target, {"-gdwarf-2", "-O0"});
  std::string exe = dir.file(name);
  tool(path_of("ld.lld"), {"-e", "__start", "-o", exe, o});
  return exe;
}

// The code addresses of the program's .text, every fourth byte.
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

TEST(Wendle, AnswersMatchLlvmSymbolizer) {
  TempDir dir;
  for (const char *target : {"mipsel-elf", "mips-elf"}) {
    std::string exe = link_program(dir, std::string("prog-") + target, program_source, target);
    std::vector<std::string> addrs = text_addresses(exe);
    ASSERT_GT(addrs.size(), 10u);
    std::vector<std::string> args = {"-f", "-e", exe};
    args.insert(args.end(), addrs.begin(), addrs.end());
    RunResult ours = wendle(args);
    ASSERT_EQ(ours.status, 0) << ours.err;

    std::vector<std::string> sargs = {"--obj=" + exe, "--functions=linkage", "--inlining=false"};
    sargs.insert(sargs.end(), addrs.begin(), addrs.end());
    std::vector<std::string> theirs = lines_of(tool(path_of("llvm-symbolizer"), sargs));
    std::vector<std::string> mine = lines_of(ours.out);
    // llvm-symbolizer answers with "file:line:column" and an empty line
    // after each address.
    std::vector<std::string> expected;
    for (const std::string &l : theirs) {
      if (l.empty()) continue;
      std::size_t colon = l.rfind(':');
      expected.push_back(colon != std::string::npos && contains(l, "/") ? l.substr(0, colon) : l);
    }
    EXPECT_EQ(mine, expected) << target;
  }
}

TEST(Wendle, AddressesFromStandardInput) {
  TempDir dir;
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
  TempDir dir;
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
  TempDir dir;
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
    EXPECT_TEXT(usage + "Report bugs to <URL:https://tesk.invalid/bugs/>\n", r.out);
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
