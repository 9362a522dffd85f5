// End-to-end sessions on linked m68k programs: clang -gdwarf-2 at -O0 and
// -O1, linked by the m68k test linker.  "info line" for every source line
// and every function is checked against the line table llvm-dwarfdump
// decodes and the symbols llvm-readobj lists, "list" against the source
// file itself, globals printed through their types, and a core file
// qemu-m68k writes is listed where the program died.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/run.h"

namespace {

using tesk_testing::run;
using tesk_testing::RunResult;
using tesk_testing::TempDir;

const char *const program_source =
    "struct point { int x; int y; };\n"
    "enum color { RED, GREEN = 5, BLUE };\n"
    "int table[8] = {1, 2, 3, 4, 5, 6, 7, 8};\n"
    "struct point origin = {3, 4};\n"
    "enum color paint = GREEN;\n"
    "static int counter;\n"
    "int *volatile nowhere;\n"
    "\n"
    "static int twice(int v) { return v + v; }\n"
    "\n"
    "int add(int a, int b) {\n"
    "  int sum = a + b;\n"
    "  return sum;\n"
    "}\n"
    "\n"
    "int total_of(const int *values, int n) {\n"
    "  int i, total = 0;\n"
    "  for (i = 0; i < n; i++)\n"
    "    total = add(total, values[i]);\n"
    "  return total;\n"
    "}\n"
    "\n"
    "void _start(void) {\n"
    "  counter = twice(total_of(table, 8)) + origin.y;\n"
    "  *nowhere = counter;\n"
    "  for (;;) {}\n"
    "}\n";
constexpr int source_lines = 27;

std::vector<std::string> source_line_texts() {
  std::vector<std::string> lines;
  std::istringstream in(program_source);
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

struct Row {
  unsigned long address;
  int line;
};

struct Program {
  std::string path;
  std::vector<Row> rows;                         // the line table, end markers as line 0
  std::map<unsigned long, std::string> functions;  // by address
  unsigned long text_end = 0;                      // the end of the last function
  std::map<std::string, unsigned long> symbols;    // every named symbol's value
};

// The program at optimisation level LEVEL, built in DIR, with its line table
// and function symbols from the independent tools.
Program build(const TempDir &dir, const std::string &level) {
  Program p;
  std::string object = dir.file("prog" + level + ".o");
  p.path = dir.file("prog" + level);
  tesk_testing::RunOptions in_dir;
  in_dir.cwd = dir.path();
  RunResult c = run("/usr/bin/env",
                    {"clang", "--target=m68k-elf", "-gdwarf-2", "-O" + level, "-ffreestanding",
                     "-fno-asynchronous-unwind-tables", "-c", "prog.c", "-o", object},
                    in_dir);
  EXPECT_EQ(c.status, 0) << c.err;
  RunResult l = run(TESK_M68K_KELM, {"-o", p.path, object});
  EXPECT_EQ(l.status, 0) << l.err;

  RunResult d = run("/usr/bin/env", {"llvm-dwarfdump", "--debug-line", p.path});
  EXPECT_EQ(d.status, 0) << d.err;
  std::regex row(R"(^0x([0-9a-f]{16}) +(\d+) +\d+ +\d+ +\d+ +\d+ *(.*)$)");
  std::istringstream rows(d.out);
  for (std::string line; std::getline(rows, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, row))
      continue;
    bool end = m[3].str().find("end_sequence") != std::string::npos;
    p.rows.push_back({std::stoul(m[1].str(), nullptr, 16), end ? 0 : std::stoi(m[2].str())});
  }
  EXPECT_FALSE(p.rows.empty()) << d.out;

  RunResult s = run("/usr/bin/env", {"llvm-readobj", "--symbols", p.path});
  EXPECT_EQ(s.status, 0) << s.err;
  std::regex symbol(R"(Name: (\S+) \(\d+\)\s+Value: 0x([0-9A-Fa-f]+)\s+Size: (\d+)\s+Binding: \S+ \(0x[0-9a-f]+\)\s+Type: Function)");
  for (std::sregex_iterator i(s.out.begin(), s.out.end(), symbol), e; i != e; ++i) {
    unsigned long value = std::stoul((*i)[2].str(), nullptr, 16);
    p.functions[value] = (*i)[1].str();
    p.text_end = std::max(p.text_end, value + std::stoul((*i)[3].str()));
  }
  EXPECT_FALSE(p.functions.empty()) << s.out;
  std::regex any(R"(Name: (\S+) \(\d+\)\s+Value: 0x([0-9A-Fa-f]+))");
  for (std::sregex_iterator i(s.out.begin(), s.out.end(), any), e; i != e; ++i)
    p.symbols[(*i)[1].str()] = std::stoul((*i)[2].str(), nullptr, 16);
  return p;
}

std::string hex(unsigned long address) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%lx", address);
  return buffer;
}

// An address as the debugger prints it: in hex with the function symbol at
// or before it.  Past the end of the code (here the end of the last
// function) no symbol applies.
std::string symbolic(const Program &p, unsigned long address) {
  auto after = p.functions.upper_bound(address);
  if (after == p.functions.begin() || address >= p.text_end)
    return hex(address);
  --after;
  unsigned long offset = address - after->first;
  return hex(address) + " <" + after->second + (offset ? "+" + std::to_string(offset) : "") + ">";
}

// What "info line" says of LINE: the first row of the line when it has one,
// else of the nearest later line; the code of a row runs to the next
// address in the table.
std::string expected_info_line(const Program &p, int line) {
  const Row *chosen = nullptr;
  for (const Row &r : p.rows)
    if (r.line == line) {
      chosen = &r;
      break;
    }
  bool exact = chosen != nullptr;
  if (!exact)
    for (const Row &r : p.rows)
      if (r.line > line && (chosen == nullptr || r.line < chosen->line))
        chosen = &r;
  std::string head = "Line " + std::to_string(line) + " of \"prog.c\"";
  if (chosen == nullptr)
    return "Line number " + std::to_string(line) + " is out of range for \"prog.c\".\n";
  if (!exact)
    return head + " is at address " + symbolic(p, chosen->address) + " but contains no code.\n";
  unsigned long end = chosen->address;
  for (const Row &r : p.rows)
    if (r.address > chosen->address) {
      end = r.address;
      break;
    }
  return head + " starts at address " + symbolic(p, chosen->address) + " and ends at " +
         symbolic(p, end) + ".\n";
}

RunResult session(const TempDir &dir, const std::string &script, const std::string &program) {
  tesk_testing::RunOptions opts;
  opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE"};
  opts.cwd = dir.path();
  std::string path = dir.write("script", "set width 0\n" + script);
  return run("m68k-brix", {"-batch", "-nx", "-x", path, program}, opts);
}

struct Programs {
  TempDir dir;
  Program o0, o1;
  Programs() {
    dir.write("prog.c", program_source);
    o0 = build(dir, "0");
    o1 = build(dir, "1");
  }
};

Programs &programs() {
  static Programs p;
  return p;
}

// "list" of the ten lines around LINE, as the source file has them.
std::string listing_around(int line) {
  static const std::vector<std::string> texts = source_line_texts();
  int first = std::max(line - 5, 1);
  std::string out;
  for (int l = first; l < first + 10 && l <= source_lines; l++)
    out += std::to_string(l) + "\t" + texts[std::size_t(l - 1)] + "\n";
  return out;
}

class LinkedProgram : public ::testing::TestWithParam<const char *> {
 protected:
  const Program &program() {
    return std::string(GetParam()) == "O0" ? programs().o0 : programs().o1;
  }
};

TEST_P(LinkedProgram, InfoLineOfEveryLineAgreesWithTheLineTable) {
  const Program &p = program();
  std::string script, expected;
  for (int line = 1; line <= source_lines + 1; line++) {
    script += "info line prog.c:" + std::to_string(line) + "\n";
    expected += expected_info_line(p, line);
  }
  RunResult r = session(programs().dir, script, p.path);
  EXPECT_EQ(r.err, "");
  EXPECT_TEXT(expected, r.out);
}

TEST_P(LinkedProgram, FunctionsStartAtTheirSymbolsAndListAroundTheirLine) {
  const Program &p = program();
  std::string script, expected;
  for (const auto &entry : p.functions) {
    const unsigned long address = entry.first;
    const std::string &name = entry.second;
    // The line of a function is that of the row at its entry.
    auto row = std::find_if(p.rows.begin(), p.rows.end(),
                            [&](const Row &r) { return r.address == address; });
    ASSERT_NE(row, p.rows.end()) << name;
    script += "info line " + name + "\nlist " + name + "\n";
    expected += expected_info_line(p, row->line) + listing_around(row->line);
    // An address inside the function gives the line around it.
    unsigned long inside = address + 2;
    const Row *at = nullptr;
    for (const Row &r : p.rows)
      if (r.address <= inside && r.line != 0)
        at = &r;
    ASSERT_NE(at, nullptr);
    script += "info line *" + hex(inside) + "\n";
    expected += expected_info_line(p, at->line);
  }
  RunResult r = session(programs().dir, script, p.path);
  EXPECT_EQ(r.err, "");
  EXPECT_TEXT(expected, r.out);
}

// Globals printed through their DWARF types, and where they live.
TEST_P(LinkedProgram, GlobalsPrintWithTheirTypes) {
  const Program &p = program();
  const unsigned long table = p.symbols.at("table"), add = p.symbols.at("add");
  struct Case {
    std::string command, output;
  } cases[] = {
      {"ptype origin", "type = struct point {\n    int x;\n    int y;\n}\n"},
      {"whatis origin", "type = struct point\n"},
      {"print table", "$1 = {1, 2, 3, 4, 5, 6, 7, 8}\n"},
      {"print paint", "$2 = GREEN\n"},
      {"print origin.x + origin.y", "$3 = 7\n"},
      {"print table[3]@2", "$4 = {4, 5}\n"},
      {"print/x table[7]", "$5 = 0x8\n"},
      {"ptype enum color", "type = enum color {RED, GREEN = 5, BLUE}\n"},
      {"print (int) BLUE", "$6 = 6\n"},
      {"ptype add", "type = int (int, int)\n"},
      {"whatis total_of", "type = int (const int *, int)\n"},
      {"print add", "$7 = {int (int, int)} " + hex(add) + " <add>\n"},
      {"print &table[2]", "$8 = (int *) " + hex(table + 8) + "\n"},
      {"print sizeof(struct point)", "$9 = 8\n"},
      {"ptype nowhere", "type = int * volatile\n"},
      {"set print pretty on\nprint origin", "$10 = {\n  x = 3, \n  y = 4\n}\n"},
      {"info address add", "Symbol \"add\" is a function at address " + hex(add) + ".\n"},
      {"info address table", "Symbol \"table\" is static storage at address " + hex(table) + ".\n"},
      {"info symbol table", "table in section .data\n"},
      {"info symbol " + hex(add + 2), "add + 2 in section .text\n"},
      {"x/4dw table", hex(table) + " <table>:\t1\t2\t3\t4\n"},
  };
  std::string script, expected;
  for (const Case &c : cases) {
    script += c.command + "\n";
    expected += c.output;
  }
  RunResult r = session(programs().dir, script, p.path);
  EXPECT_EQ(r.err, "");
  EXPECT_TEXT(expected, r.out);
}

INSTANTIATE_TEST_SUITE_P(Levels, LinkedProgram, ::testing::Values("O0", "O1"));

TEST(LinkedPrograms, AFunctionInlinedAwayIsNotDefined) {
  RunResult r = session(programs().dir, "info line twice\n", programs().o1.path);
  EXPECT_NE(r.err.find("Function \"twice\" not defined."), std::string::npos) << r.err;
  RunResult kept = session(programs().dir, "info line twice\n", programs().o0.path);
  EXPECT_EQ(kept.err, "");
}

// The -O0 program dies storing through a null pointer; the core file
// qemu-m68k writes shows the line it died on, lists around it, and gives
// the values the program left in memory.
TEST(LinkedPrograms, ACoreFileListsWhereTheProgramDied) {
  const Programs &p = programs();
  TempDir run_dir;
  tesk_testing::RunOptions o;
  o.cwd = run_dir.path();
  RunResult q = run("/bin/sh", {"-c", "ulimit -c unlimited; exec qemu-m68k " + p.o0.path}, o);
  ASSERT_NE(q.status, 0) << "the program should die";
  std::string core;
  DIR *d = opendir(run_dir.path().c_str());
  ASSERT_NE(d, nullptr);
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".core") == 0)
      core = run_dir.file(name);
  }
  closedir(d);
  ASSERT_FALSE(core.empty()) << "qemu-m68k wrote no core file";

  RunResult r = session(p.dir,
                        "core-file " + core +
                            "\nlist\ninfo line prog.c:25\ninfo source\nprint $pc\ninfo line *$pc\nprint counter\n"
                            "x/2dw &origin\n",
                        p.o0.path);
  EXPECT_EQ(r.err, "");
  const std::string frame = "Program terminated with signal 11, Segmentation fault.\n#0  ";
  std::size_t at = r.out.find(frame);
  ASSERT_NE(at, std::string::npos) << r.out;
  std::size_t line_end = r.out.find('\n', at + frame.size());
  std::string frame_line = r.out.substr(at + frame.size(), line_end - at - frame.size());
  EXPECT_NE(frame_line.find("_start () at prog.c:25"), std::string::npos) << frame_line;
  // The pc is where the store through the pointer is; "info line" of it
  // gives the row it lies in.
  std::smatch pc_match;
  std::string out = r.out;
  ASSERT_TRUE(std::regex_search(out, pc_match, std::regex(R"(\$1 = \(void \(\*\)\(\)\) (0x[0-9a-f]+) <_start\+\d+>\n)")))
      << r.out;
  const std::string pc_line = pc_match[0].str();
  const unsigned long pc = std::stoul(pc_match[1].str(), nullptr, 16);
  const Row *row = nullptr;
  for (const Row &candidate : p.o0.rows)
    if (candidate.address <= pc)
      row = &candidate;
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(row->line, 25);
  unsigned long row_end = 0;
  for (const Row &candidate : p.o0.rows)
    if (candidate.address > row->address) {
      row_end = candidate.address;
      break;
    }
  EXPECT_EQ(r.out.substr(line_end + 1),
            "25\t  *nowhere = counter;\n" + listing_around(25) + expected_info_line(p.o0, 25) +
                "Current source file is prog.c\nCompilation directory is " + p.dir.path() +
                "\nLocated in " + p.dir.path() + "/prog.c\nContains 27 lines.\n"
                "Source language is c.\nCompiled with DWARF 2 debugging format.\n"
                "Does not include preprocessor macro info.\n" + pc_line +
                "Line 25 of \"prog.c\" starts at address " + symbolic(p.o0, row->address) +
                " and ends at " + symbolic(p.o0, row_end) + ".\n" +
                // Written by the program before it died: twice (36) + 4.
                "$2 = 76\n" + hex(p.o0.symbols.at("origin")) + " <origin>:\t3\t4\n");
}

}  // namespace
