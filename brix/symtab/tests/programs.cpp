// End-to-end sessions on linked m68k programs: clang -gdwarf-2 at -O0 and
// -O1, linked by the m68k test linker.  "info line" for every source line
// and every function is checked against the line table llvm-dwarfdump
// decodes and the symbols llvm-readobj lists, "list" against the source
// file itself, breakpoint locations against the rows and prologue ends of
// the line table, globals printed through their types, and a core file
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
    "__attribute__((noinline)) void store(int *where, int value) {\n"
    "  *where = value;\n"
    "}\n"
    "\n"
    "void _start(void) {\n"
    "  counter = twice(total_of(table, 8)) + origin.y;\n"
    "  store(nowhere, counter);\n"
    "  for (;;) {}\n"
    "}\n";
constexpr int source_lines = 31;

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
  bool prologue_end;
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
    p.rows.push_back({std::stoul(m[1].str(), nullptr, 16), end ? 0 : std::stoi(m[2].str()),
                      m[3].str().find("prologue_end") != std::string::npos});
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

// A breakpoint on a function goes past its prologue: the debugger's
// prologue analysis lands where the compiler says the prologue ends.  One
// on a line goes to the line's first row, or that of the next line with
// code, and keeps the line asked for.
TEST_P(LinkedProgram, BreakpointsGoWhereTheLineTableSays) {
  const Program &p = program();
  std::string script, expected;
  int number = 0;
  for (const auto &entry : p.functions) {
    auto next = p.functions.upper_bound(entry.first);
    unsigned long end = next == p.functions.end() ? p.text_end : next->first;
    auto row = std::find_if(p.rows.begin(), p.rows.end(), [&](const Row &r) {
      return r.prologue_end && r.address >= entry.first && r.address < end;
    });
    ASSERT_NE(row, p.rows.end()) << entry.second;
    script += "break " + entry.second + "\n";
    expected += "Breakpoint " + std::to_string(++number) + " at " + hex(row->address) +
                ": file prog.c, line " + std::to_string(row->line) + ".\n";
  }
  for (int line = 1; line <= source_lines; line++) {
    const Row *chosen = nullptr;
    for (const Row &r : p.rows)
      if (r.line == line) {
        chosen = &r;
        break;
      }
    if (chosen == nullptr)
      for (const Row &r : p.rows)
        if (r.line > line && (chosen == nullptr || r.line < chosen->line))
          chosen = &r;
    if (chosen == nullptr)
      continue;
    script += "break prog.c:" + std::to_string(line) + "\n";
    expected += "Breakpoint " + std::to_string(++number) + " at " + hex(chosen->address) +
                ": file prog.c, line " + std::to_string(line) + ".\n";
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

TEST(LinkedPrograms, AFunctionInlinedAwayIsNotDefined) {
  RunResult r = session(programs().dir, "info line twice\n", programs().o1.path);
  EXPECT_NE(r.err.find("Function \"twice\" not defined."), std::string::npos) << r.err;
  RunResult kept = session(programs().dir, "info line twice\n", programs().o0.path);
  EXPECT_EQ(kept.err, "");
}

// The program dies storing through a null pointer in store(); the core
// file qemu-m68k writes shows the frames with their arguments (at -O1 from
// location lists), the line it died on and the caller's, and the values
// the program left in memory.
TEST_P(LinkedProgram, ACoreFileShowsWhereTheProgramDied) {
  const Program &p = program();
  TempDir run_dir;
  tesk_testing::RunOptions o;
  o.cwd = run_dir.path();
  RunResult q = run("/bin/sh", {"-c", "ulimit -c unlimited; exec qemu-m68k " + p.path}, o);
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

  RunResult r = session(programs().dir,
                        "core-file " + core +
                            "\nprint value\nprint where\nup\nlist\ninfo source\nprint $pc\n"
                            "info line *$pc\nx/2dw &origin\n",
                        p.path);
  EXPECT_EQ(r.err, "");
  std::smatch m;
  const std::string out = r.out;
  // Frame 0 shows its address when the pc is inside a row.
  ASSERT_TRUE(std::regex_search(
      out, m,
      std::regex("Program terminated with signal 11, Segmentation fault\\.\n"
                 "#0  (0x[0-9a-f]+ in )?store \\(where=0x0, value=76\\) at prog\\.c:24\n"
                 "24\t  \\*where = value;\n")))
      << out;
  std::string rest = m.suffix().str();
  // "up" shows the caller at its return address, which "print $pc" gives.
  ASSERT_TRUE(std::regex_search(
      rest, m,
      std::regex("^\\$1 = 76\n\\$2 = \\(int \\*\\) 0x0\n#1  (0x[0-9a-f]+) in _start \\(\\) at prog\\.c:29\n"
                 "29\t  store\\(nowhere, counter\\);\n")))
      << rest;
  const unsigned long pc = std::stoul(m[1].str(), nullptr, 16);
  rest = m.suffix().str();
  // The caller's pc is after the call: its row is line 29's, and "info
  // line" of it gives that row.
  const Row *row = nullptr;
  for (const Row &candidate : p.rows)
    if (candidate.address <= pc - 1)
      row = &candidate;
  ASSERT_NE(row, nullptr);
  const Row *at_pc = nullptr;
  for (const Row &candidate : p.rows)
    if (candidate.address <= pc)
      at_pc = &candidate;
  unsigned long row_end = 0;
  for (const Row &candidate : p.rows)
    if (candidate.address > at_pc->address) {
      row_end = candidate.address;
      break;
    }
  EXPECT_EQ(row->line, 29);
  EXPECT_EQ(rest,
            listing_around(29) + "Current source file is prog.c\nCompilation directory is " +
                programs().dir.path() + "\nLocated in " + programs().dir.path() +
                "/prog.c\nContains 31 lines.\nSource language is c.\n"
                "Compiled with DWARF 2 debugging format.\nDoes not include preprocessor macro info.\n"
                "$3 = (void (*)()) " + symbolic(p, pc) + "\n" + "Line " + std::to_string(at_pc->line) +
                " of \"prog.c\" starts at address " + symbolic(p, at_pc->address) + " and ends at " +
                symbolic(p, row_end) + ".\n" + hex(p.symbols.at("origin")) + " <origin>:\t3\t4\n");
}

INSTANTIATE_TEST_SUITE_P(Levels, LinkedProgram, ::testing::Values("O0", "O1"));

}  // namespace
