// End-to-end sessions on a linked m68k program of two C files: clang
// -gdwarf-2 at -O0 and -O1, linked by the m68k test linker.  "info line"
// for every source line and every function is checked against the line
// table llvm-dwarfdump decodes, the places llvm-symbolizer gives and the
// symbols llvm-readobj lists, "list" against the source files themselves,
// breakpoint locations against the rows and prologue ends of the line
// table, globals printed through their types, and a core file qemu-m68k
// writes is shown where the program died.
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
using tesk_testing::ScratchDir;

const char *const program_source =
    "struct point { int x; int y; };\n"
    "enum color { RED, GREEN = 5, BLUE };\n"
    "int table[8] = {1, 2, 3, 4, 5, 6, 7, 8};\n"
    "struct point origin = {3, 4};\n"
    "enum color paint = GREEN;\n"
    "static int counter;\n"
    "int *volatile nowhere;\n"
    "extern int (*hook)(int, int); int scale(int, int);\n"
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
    "  hook = add;\n"
    "  counter = twice(total_of(table, 8)) + origin.y + scale(hook(1, 1), 0);\n"
    "  store(nowhere, counter);\n"
    "  for (;;) {}\n"
    "}\n";

// The second file: a union, bit fields, a string and a function pointer.
const char *const data_source =
    "union word { int i; char c[4]; };\n"
    "struct flags { unsigned ready : 1; unsigned mode : 3; int level : 5; };\n"
    "union word both = {0x41424344};\n"
    "struct flags state = {1, 5, -3};\n"
    "const char greeting[] = \"hello\";\n"
    "int (*hook)(int, int);\n"
    "\n"
    "int scale(int v, int by) {\n"
    "  int r = 0;\n"
    "  while (by-- > 0)\n"
    "    r = (r << 1) ^ v;\n"
    "  return r;\n"
    "}\n";

const std::vector<std::string> &source_lines(const std::string &file) {
  static std::map<std::string, std::vector<std::string>> texts = [] {
    std::map<std::string, std::vector<std::string>> m;
    for (auto [name, text] : {std::pair{"prog.c", program_source}, std::pair{"data.c", data_source}}) {
      std::istringstream in(text);
      for (std::string l; std::getline(in, l);)
        m[name].push_back(l);
    }
    return m;
  }();
  return texts.at(file);
}
const char *const source_files[] = {"prog.c", "data.c"};

struct Row {
  unsigned long address;
  int line;
  bool prologue_end;
  std::string file;
};

struct Program {
  std::string path;
  std::vector<Row> rows;                         // the line table, end markers as line 0
  std::map<unsigned long, std::string> functions;  // by address
  unsigned long text_end = 0;                      // the end of the last function
  std::map<std::string, unsigned long> symbols;    // every named symbol's value
  // The allocated sections, and the function and object symbols that name
  // addresses in them.
  std::vector<std::pair<unsigned long, unsigned long>> sections;
  std::map<unsigned long, std::string> labels;
};

// The program at optimisation level LEVEL, built in DIR, with its line table
// and function symbols from the independent tools.
Program build(const ScratchDir &dir, const std::string &level) {
  Program p;
  p.path = dir.file("prog" + level);
  std::vector<std::string> link = {"-o", p.path};
  tesk_testing::RunOptions in_dir;
  in_dir.cwd = dir.path();
  for (std::string file : source_files) {
    std::string object = dir.file(file.substr(0, file.size() - 2) + level + ".o");
    RunResult c = run("/usr/bin/env",
                      {"clang", "--target=m68k-elf", "-gdwarf-2", "-O" + level, "-ffreestanding",
                       "-fno-asynchronous-unwind-tables", "-c", file, "-o", object},
                      in_dir);
    EXPECT_EQ(c.status, 0) << c.err;
    link.push_back(object);
  }
  RunResult l = run(TESK_M68K_KELM, link);
  EXPECT_EQ(l.status, 0) << l.err;

  RunResult d = run("/usr/bin/env", {"llvm-dwarfdump", "--debug-line", p.path});
  EXPECT_EQ(d.status, 0) << d.err;
  // Each unit's table names its files; a row names one by number.
  std::regex row(R"(^0x([0-9a-f]{16}) +(\d+) +\d+ +(\d+) +\d+ +\d+ *(.*)$)");
  std::regex file_name(R"re(^ +name: "([^"]+)"$)re");
  std::vector<std::string> files;
  std::istringstream rows(d.out);
  for (std::string line; std::getline(rows, line);) {
    std::smatch m;
    if (line.rfind("debug_line[", 0) == 0)
      files.clear();
    if (std::regex_match(line, m, file_name))
      files.push_back(m[1].str());
    if (!std::regex_match(line, m, row))
      continue;
    bool end = m[4].str().find("end_sequence") != std::string::npos;
    std::size_t index = std::stoul(m[3].str());
    p.rows.push_back({std::stoul(m[1].str(), nullptr, 16), end ? 0 : std::stoi(m[2].str()),
                      m[4].str().find("prologue_end") != std::string::npos,
                      index >= 1 && index <= files.size() ? files[index - 1] : ""});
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
  std::regex any(R"(Name: (\S+) \(\d+\)\s+Value: 0x([0-9A-Fa-f]+)\s+Size: \d+\s+Binding: \S+ \(0x[0-9a-f]+\)\s+Type: (\w+))");
  for (std::sregex_iterator i(s.out.begin(), s.out.end(), any), e; i != e; ++i) {
    unsigned long value = std::stoul((*i)[2].str(), nullptr, 16);
    p.symbols[(*i)[1].str()] = value;
    if ((*i)[3].str() == "Function" || (*i)[3].str() == "Object")
      p.labels[value] = (*i)[1].str();
  }
  RunResult h = run("/usr/bin/env", {"llvm-readobj", "--sections", p.path});
  EXPECT_EQ(h.status, 0) << h.err;
  std::regex section(R"(Flags \[ \(0x([0-9a-f]+)\)[^\]]*\]\s+Address: 0x([0-9A-Fa-f]+)\s+Offset: 0x[0-9A-Fa-f]+\s+Size: (\d+))");
  for (std::sregex_iterator i(h.out.begin(), h.out.end(), section), e; i != e; ++i) {
    unsigned long start = std::stoul((*i)[2].str(), nullptr, 16);
    if ((std::stoul((*i)[1].str(), nullptr, 16) & 2) != 0)  // SHF_ALLOC
      p.sections.emplace_back(start, start + std::stoul((*i)[3].str()));
  }
  EXPECT_FALSE(p.sections.empty()) << h.out;
  return p;
}

std::string hex(unsigned long address) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%lx", address);
  return buffer;
}

// An address as the debugger prints it: in hex with the symbol at or
// before it in its section.  Outside every section no symbol applies.
std::string symbolic(const Program &p, unsigned long address) {
  auto in = std::find_if(p.sections.begin(), p.sections.end(),
                         [&](const auto &sec) { return address >= sec.first && address < sec.second; });
  auto after = p.labels.upper_bound(address);
  if (in == p.sections.end() || after == p.labels.begin() || std::prev(after)->first < in->first)
    return hex(address);
  --after;
  unsigned long offset = address - after->first;
  return hex(address) + " <" + after->second + (offset ? "+" + std::to_string(offset) : "") + ">";
}

// The row a line of FILE resolves to: its first row when it has one, else
// the first row of the nearest later line; null when no later line has
// code.  *EXACT says which.
const Row *line_row(const Program &p, const std::string &file, int line, bool *exact = nullptr) {
  const Row *chosen = nullptr;
  for (const Row &r : p.rows)
    if (r.file == file && r.line == line) {
      chosen = &r;
      break;
    }
  if (exact != nullptr)
    *exact = chosen != nullptr;
  if (chosen == nullptr)
    for (const Row &r : p.rows)
      if (r.file == file && r.line > line && (chosen == nullptr || r.line < chosen->line))
        chosen = &r;
  return chosen;
}

// What "info line" says of LINE of FILE; the code of a row runs to the
// next address in the file's table.
std::string expected_info_line(const Program &p, const std::string &file, int line) {
  bool exact = false;
  const Row *chosen = line_row(p, file, line, &exact);
  std::string head = "Line " + std::to_string(line) + " of \"" + file + "\"";
  if (chosen == nullptr)
    return "Line number " + std::to_string(line) + " is out of range for \"" + file + "\".\n";
  if (!exact)
    return head + " is at address " + symbolic(p, chosen->address) + " but contains no code.\n";
  unsigned long end = chosen->address;
  for (const Row &r : p.rows)
    if (r.file == file && r.address > chosen->address) {
      end = r.address;
      break;
    }
  return head + " starts at address " + symbolic(p, chosen->address) + " and ends at " +
         symbolic(p, end) + ".\n";
}

RunResult session(const ScratchDir &dir, const std::string &script, const std::string &program) {
  tesk_testing::RunOptions opts;
  opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE"};
  opts.cwd = dir.path();
  std::string path = dir.write("script", "set width 0\n" + script);
  return run("m68k-brix", {"-batch", "-nx", "-x", path, program}, opts);
}

struct Programs {
  ScratchDir dir;
  Program o0, o1;
  Programs() {
    dir.write("prog.c", program_source);
    dir.write("data.c", data_source);
    o0 = build(dir, "0");
    o1 = build(dir, "1");
  }
};

Programs &programs() {
  static Programs p;
  return p;
}

// Lines FIRST to LAST of FILE as "list" shows them.
std::string listing(const std::string &file, int first, int last) {
  const std::vector<std::string> &texts = source_lines(file);
  std::string out;
  for (int l = first; l <= last && l <= int(texts.size()); l++)
    out += std::to_string(l) + "\t" + texts[std::size_t(l - 1)] + "\n";
  return out;
}

// "list" of the ten lines around LINE.
std::string listing_around(const std::string &file, int line) {
  int first = std::max(line - 5, 1);
  return listing(file, first, first + 9);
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
  for (std::string file : source_files)
    for (int line = 1; line <= int(source_lines(file).size()) + 1; line++) {
      script += "info line " + file + ":" + std::to_string(line) + "\n";
      expected += expected_info_line(p, file, line);
    }
  RunResult r = session(programs().dir, script, p.path);
  EXPECT_EQ(r.err, "");
  EXPECT_TEXT(expected, r.out);
}

TEST_P(LinkedProgram, FunctionsStartAtTheirSymbolsAndListAroundTheirLine) {
  const Program &p = program();
  std::string script, expected;
  // llvm-symbolizer's function and line of each address asked about.
  std::vector<std::string> asked = {"--no-inlines", "--obj=" + p.path};
  std::vector<std::pair<std::string, std::string>> wanted;  // function, file:line
  for (const auto &entry : p.functions) {
    const unsigned long address = entry.first;
    const std::string &name = entry.second;
    // The line of a function is that of the row at its entry.
    auto row = std::find_if(p.rows.begin(), p.rows.end(),
                            [&](const Row &r) { return r.address == address && r.line != 0; });
    ASSERT_NE(row, p.rows.end()) << name;
    script += "info line " + name + "\nlist " + name + "\n";
    expected += expected_info_line(p, row->file, row->line) + listing_around(row->file, row->line);
    // An address inside the function gives the line around it.
    unsigned long inside = address + 2;
    const Row *at = nullptr;
    for (const Row &r : p.rows)
      if (r.address <= inside && r.line != 0)
        at = &r;
    ASSERT_NE(at, nullptr);
    script += "info line *" + hex(inside) + "\n";
    expected += expected_info_line(p, at->file, at->line);
    asked.push_back(hex(inside));
    wanted.emplace_back(name, programs().dir.file(at->file) + ":" + std::to_string(at->line));
  }
  asked.insert(asked.begin(), "llvm-symbolizer");
  RunResult sym = run("/usr/bin/env", asked);
  ASSERT_EQ(sym.status, 0) << sym.err;
  std::string from_symbolizer, from_table;
  for (const auto &[function, place] : wanted)
    from_table += function + "\n" + place + "\n";
  // Its answers are "FUNCTION\nFILE:LINE:COLUMN\n\n"; the debugger keeps no
  // columns.
  std::istringstream lines(sym.out);
  for (std::string function, place, blank; std::getline(lines, function) && std::getline(lines, place);) {
    std::getline(lines, blank);
    from_symbolizer += function + "\n" + place.substr(0, place.rfind(':')) + "\n";
  }
  EXPECT_TEXT(from_table, from_symbolizer);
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
                ": file " + row->file + ", line " + std::to_string(row->line) + ".\n";
  }
  for (std::string file : source_files)
    for (int line = 1; line <= int(source_lines(file).size()); line++) {
      const Row *chosen = line_row(p, file, line);
      if (chosen == nullptr)
        continue;
      script += "break " + file + ":" + std::to_string(line) + "\n";
      expected += "Breakpoint " + std::to_string(++number) + " at " + hex(chosen->address) +
                  ": file " + file + ", line " + std::to_string(line) + ".\n";
    }
  // Past the last line with code: an error (which ends the script), and
  // under the sanitizers no leak of the decoded location.
  const std::string past = std::to_string(source_lines("prog.c").size() + 1);
  script += "break prog.c:" + past + "\n";
  RunResult r = session(programs().dir, script, p.path);
  EXPECT_EQ(r.err.substr(std::min(r.err.find(": Error"), r.err.size())),
            ": Error in sourced command file:\nNo line " + past + " in file \"prog.c\".\n");
  EXPECT_TEXT(expected, r.out);
}

// Globals of both files printed through their DWARF types, where they
// live, and the listing commands across the files.
TEST_P(LinkedProgram, GlobalsPrintWithTheirTypes) {
  const Program &p = program();
  const unsigned long table = p.symbols.at("table"), add = p.symbols.at("add"),
                      greeting = p.symbols.at("greeting");
  const unsigned long scale = p.symbols.at("scale");
  bool exact = false;
  const Row *scale_row = line_row(p, "data.c", 8, &exact);
  ASSERT_TRUE(scale_row != nullptr && exact);
  struct Case {
    std::string command, output;
  } cases[] = {
      {"ptype origin", "type = struct point {\n    int x;\n    int y;\n}\n"},
      {"whatis origin", "type = struct point\n"},
      {"print table", "$1 = {1, 2, 3, 4, 5, 6, 7, 8}\n"},
      {"print paint", "$2 = GREEN\n"},
      {"print origin.y - origin.x", "$3 = 1\n"},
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
      {"print origin", "$10 = {x = 3, y = 4}\n"},
      {"info address add", "Symbol \"add\" is a function at address " + hex(add) + ".\n"},
      {"info address table", "Symbol \"table\" is static storage at address " + hex(table) + ".\n"},
      {"info symbol table", "table in section .data\n"},
      {"info symbol " + hex(add + 2), "add + 2 in section .text\n"},
      {"x/4dw table", hex(table) + " <table>:\t1\t2\t3\t4\n"},
      {"x/8xw &table", hex(table) + " <table>:\t0x00000001\t0x00000002\t0x00000003\t0x00000004\n" +
                           hex(table + 16) + " <table+16>:\t0x00000005\t0x00000006\t0x00000007\t0x00000008\n"},
      {"print both", "$11 = {i = 1094861636, c = \"ABCD\"}\n"},
      {"print state", "$12 = {ready = 1, mode = 5, level = -3}\n"},
      {"print state.mode", "$13 = 5\n"},
      {"print/x state.level", "$14 = 0xfffffffd\n"},
      {"print state.ready + state.mode", "$15 = 6\n"},
      {"ptype struct flags",
       "type = struct flags {\n    unsigned int ready : 1;\n    unsigned int mode : 3;\n    int level : 5;\n}\n"},
      {"ptype union word", "type = union word {\n    int i;\n    char c[4];\n}\n"},
      {"print sizeof(state)", "$16 = 4\n"},
      {"print greeting", "$17 = \"hello\"\n"},
      // The string is the last thing in its section: its NUL ends it.
      {"x/s greeting", hex(greeting) + " <greeting>:\t \"hello\"\n"},
      {"ptype hook", "type = int (*)(int, int)\n"},
      {"print hook", "$18 = (int (*)(int, int)) 0\n"},
      {"whatis both.c", "type = char [4]\n"},
      {"output state.mode\necho \\n", "5\n"},
      {"printf \"%d %s %c\\n\", table[1], greeting, greeting[1]", "2 hello e\n"},
      {"info line scale", "Line 8 of \"data.c\" starts at address " + symbolic(p, scale) + " and ends at " +
                              symbolic(p, std::find_if(p.rows.begin(), p.rows.end(), [&](const Row &r) {
                                            return r.address > scale_row->address;
                                          })->address) + ".\n"},
      {"list data.c:3,5", listing("data.c", 3, 5)},
      {"list prog.c:10,20", listing("prog.c", 10, 20)},
      {"list scale", listing_around("data.c", 8)},
  };
  std::string script, expected;
  for (const Case &c : cases) {
    script += c.command + "\n";
    expected += c.output;
  }
  // The executable's memory is not written.
  script += "set var table[0] = 9\n";
  RunResult r = session(programs().dir, script, p.path);
  EXPECT_NE(r.err.find("Cannot access memory at address " + hex(table)), std::string::npos) << r.err;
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
  ScratchDir run_dir;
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
                            "info line *$pc\nx/2dw &origin\nprint hook\n",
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
      std::regex("^\\$1 = 76\n\\$2 = \\(int \\*\\) 0x0\n#1  (0x[0-9a-f]+) in _start \\(\\) at prog\\.c:30\n"
                 "30\t  store\\(nowhere, counter\\);\n")))
      << rest;
  const unsigned long pc = std::stoul(m[1].str(), nullptr, 16);
  rest = m.suffix().str();
  // The caller's pc is after the call: its row is line 30's, and "info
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
  EXPECT_EQ(row->line, 30);
  EXPECT_EQ(rest,
            listing_around("prog.c", 30) + "Current source file is prog.c\nCompilation directory is " +
                programs().dir.path() + "\nLocated in " + programs().dir.path() +
                "/prog.c\nContains 32 lines.\nSource language is c.\n"
                "Compiled with DWARF 2 debugging format.\nDoes not include preprocessor macro info.\n"
                "$3 = (void (*)()) " + symbolic(p, pc) + "\n" + "Line " + std::to_string(at_pc->line) +
                " of \"prog.c\" starts at address " + symbolic(p, at_pc->address) + " and ends at " +
                symbolic(p, row_end) + ".\n" + hex(p.symbols.at("origin")) + " <origin>:\t3\t4\n" +
                // Set by the program before it died.
                "$4 = (int (*)(int, int)) " + hex(p.symbols.at("add")) + " <add>\n");
}

INSTANTIATE_TEST_SUITE_P(Levels, LinkedProgram, ::testing::Values("O0", "O1"));

}  // namespace
