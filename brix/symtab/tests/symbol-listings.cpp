// The symbol search commands, the completion lists and the symbol-table
// dumps on a linked m68k program of three C files (one only assembly, so
// that its symbols are minimal ones).  Addresses come from llvm-readobj's
// symbol table and llvm-dwarfdump's line table; host addresses in the dumps
// are masked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "brix/symtab/symtab.h"
#include "brix/tests/harness.h"
#include "brix/tests/programs.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

using tesk_testing::run;
using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

// Checks what the debugger prints for symbol searches, completions and table dumps, against text
// put together from the program's own ELF and DWARF data. Most tests write a command script, run
// the debugger on it in batch mode through session() and compare its whole output; the operator
// and completion tests call the library inside the test process instead. The small program is
// built once and shared through fixture(), while ManyUnits builds a larger one for a single test.
// Expected texts depend on the names, order and line numbers in these sources, so the two must
// change together.
const char *const main_source =
    "struct point { int x; int y; };\n"
    "typedef struct point point_t;\n"
    "enum color { RED, GREEN };\n"
    "int g = 5;\n"
    "static int hidden;\n"
    "point_t origin;\n"
    "enum color paint;\n"
    "static int twice(int v) { return v + v; }\n"
    "int add(int a, int b) { return a + b; }\n"
    "int other_func(int);\n"
    "void _start(void) { g = add(twice(g), 2) + hidden + origin.x + paint + other_func(1); for (;;) {} }\n";
const char *const other_source =
    "int other_var = 1;\n"
    "int other_func(int v) { return v + other_var; }\n";
const char *const asm_source =
    "__asm__(\".text\\n.globl asm_only\\nasm_only: rts\\n.data\\n.globl asm_data\\n"
    "asm_data: .long 3\\n\");\n";

// The directory is declared first because the program is linked into it, and members are destroyed
// in reverse order, so it outlives the rest. A failed link is reported with EXPECT because the
// fatal ASSERT macros cannot be used in a constructor.
struct Fixture {
  ScratchDir dir;
  std::string program;
  std::map<std::string, unsigned long> symbols;
  Fixture() {
    std::string message;
    program = tesk_testing::link_m68k_program(
        TESK_M68K_KELM, dir.path(), "p", {{"q.c", main_source}, {"r.c", other_source}, {"m.c", asm_source}},
        &message);
    EXPECT_FALSE(program.empty()) << message;
    symbols = brix_test::elf_symbol_values(program);
  }
  std::string at(const std::string &text) const { return brix_test::with_addresses(text, symbols); }
};

// The static is built on the first call and kept until the process ends, so the tests share one
// compile and link. A run limited to tests that never call this does not build the program at all.
Fixture &fixture() {
  static Fixture f;
  return f;
}

// Runs one debugger process per call, so nothing read in by one session is seen by the next. Width
// 0 is set before the caller's commands, and COLUMNS and LINES are unset, so that long temporary
// paths are not folded and the output does not depend on the terminal. Calls share the file name
// "script", so they must run one after another.
RunResult session(const std::string &script) {
  tesk_testing::RunOptions opts;
  opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE"};
  opts.cwd = fixture().dir.path();
  std::string path = fixture().dir.write("script", "set width 0\n" + script);
  return run("m68k-brix", {"-batch", "-nx", "-x", path, fixture().program}, opts);
}

// Host addresses (the debugger's own records) differ from run to run.
std::string masked(const std::string &text) {
  // At least nine hex digits are needed for a match, so 32-bit target addresses, which have at
  // most eight, stay in the text and are still compared.
  return std::regex_replace(text, std::regex("0x[0-9a-f]{9,16}"), "HOST");
}

// Where clang ran: the units' compilation directory.
std::string working_directory() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

// Pads to eight lower-case digits, as the listings of non-debugging symbols do: 0x1234 becomes
// 0x00001234.
std::string hex8(unsigned long v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08lx", v);
  return b;
}

// --- Search commands -------------------------------------------------------------

TEST(SymbolSearch, ListingsByKindAndExpression) {
  const Fixture &f = fixture();
  // Within a file the expected lines put the external names first and the static ones after them,
  // each group by name. So _start and add come before twice, and hidden comes last although h
  // sorts before o and p.
  const std::string q = "\nFile " + f.dir.file("q.c") + ":\n", r = "\nFile " + f.dir.file("r.c") + ":\n";
  struct Case {
    std::string command, expected;
  } cases[] = {
      {"info functions",
       "All defined functions:\n" + q + "void _start(void);\nint add(int, int);\n"
       "static int twice(int);\n" + r + "int other_func(int);\n\n"
       "Non-debugging symbols:\n" + hex8(f.symbols.at("asm_only")) + "  asm_only\n"},
      {"info functions ^a",
       "All functions matching regular expression \"^a\":\n" + q + "int add(int, int);\n\n"
       "Non-debugging symbols:\n" + hex8(f.symbols.at("asm_only")) + "  asm_only\n"},
      {"info variables",
       "All defined variables:\n" + q + "int g;\npoint_t origin;\nenum color paint;\n"
       "static int hidden;\n" + r + "int other_var;\n\n"
       "Non-debugging symbols:\n" + hex8(f.symbols.at("asm_data")) + "  asm_data\n"},
      {"info variables other",
       "All variables matching regular expression \"other\":\n" + r + "int other_var;\n"},
      {"info types point",
       "All types matching regular expression \"point\":\n" + q + "struct point;\n"
       "typedef struct point point_t;\n"},
      {"info types col.r", "All types matching regular expression \"col.r\":\n" + q + "enum color;\n"},
      {"info functions nothing_like_this",
       "All functions matching regular expression \"nothing_like_this\":\n"},
  };
  // Each command has its own session, so a case cannot profit from units that an earlier one read
  // in. The pattern col.r shows that the argument is a regular expression, since the dot has to
  // match the o of color. A pattern without a match still prints the heading and gives no error.
  for (const Case &c : cases) {
    RunResult r = session(c.command + "\n");
    EXPECT_EQ(r.err, "") << c.command;
    EXPECT_TEXT(c.expected, r.out);
  }
}

// Before anything is read in, both files wait; a listing reads in only the
// file that holds a match.
TEST(SymbolSearch, SourcesBeforeAndAfterReadingIn) {
  const std::string q = fixture().dir.file("q.c"), r = fixture().dir.file("r.c");
  // The pattern other_ matches a variable in r.c and none in q.c, so the second list has r.c moved
  // to the upper half and q.c still waiting. The first list names r.c before q.c, the reverse of
  // the order in which they were linked.
  RunResult run = session("info sources\ninfo variables other_\ninfo sources\n");
  EXPECT_EQ(run.err, "");
  EXPECT_TEXT(
      "Source files for which symbols have been read in:\n\n\n\n"
      "Source files for which symbols will be read in on demand:\n\n" + r + ", " + q + "\n"
      "All variables matching regular expression \"other_\":\n\nFile " + r + ":\nint other_var;\n"
      "Source files for which symbols have been read in:\n\n" + r + "\n\n"
      "Source files for which symbols will be read in on demand:\n\n" + q + "\n",
      run.out);
}

TEST(SymbolSearch, RbreakSetsOneBreakpointPerFunction) {
  const Fixture &f = fixture();
  RunResult r = session("rbreak ^a\ninfo breakpoints\n");
  EXPECT_EQ(r.err, "");
  std::string out = r.out;
  // The breakpoint on add goes past its prologue; the line table says where.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(out, m, std::regex("Breakpoint 1 at (0x[0-9a-f]+): file " + f.dir.file("q.c") + ", line 9.\n")))
      << out;
  unsigned long past = std::stoul(m[1].str(), nullptr, 16);
  EXPECT_GT(past, f.symbols.at("add"));
  // asm_only has no line table, so its breakpoint is expected exactly at the symbol's address. The
  // text is cut at "Num", the head of the breakpoint table, because only the messages of rbreak
  // itself are compared.
  EXPECT_TEXT(m[0].str() + "int add(int, int);\n" + f.at("Breakpoint 2 at {asm_only}\n") +
                  "<function, no debug info> asm_only;\n",
              out.substr(0, out.find("Num")));
}

// A program of many units, each declaring a structure that one unit
// completes and one of its neighbour's, with a static function whose name
// one unit makes global; and a module of one unit with functions and a
// structure of the same names, added at an address of its own.  The
// listings go through units read in one by one and all at once, a second
// objfile, and the objfile order that loading the program again gives
// (the old program's objfile goes, the new one comes after the module).
struct ManyUnits {
  static constexpr int units = 40;
  ScratchDir dir;
  std::string program, module;
  ManyUnits() {
    std::vector<std::pair<std::string, std::string>> sources;
    for (int i = 0; i < units; i++) {
      // The neighbour wraps round, so unit 39 refers to peer0. Each peer structure is thus
      // complete in one unit and only declared in the one before it: peer7 is defined in unit 7
      // and named in unit 6.
      std::string n = std::to_string(i), next = std::to_string((i + 1) % units);
      // helper is static except in unit 1, so the program links with 40 functions of that name and
      // one global symbol. hidden gets the unit's number, so helper adds a different variable in
      // each unit.
      std::string text = "struct shared;\nstruct peer" + next + ";\n"
                         "struct node" + n + " { int key; struct shared *link; struct peer" + next + " *peer; };\n"
                         "struct peer" + n + " { int v; };\nstruct peer" + n + " peer_obj" + n + ";\n"
                         "struct shared *shared_ref" + n + ";\nstatic int hidden" + n + ";\n" +
                         (i == 1 ? "" : "static ") + "int helper(int x) { return x + hidden" + n + "; }\n"
                         "int work" + n + "(struct node" + n + " *p) { return helper(p->key); }\n";
      if (i == 0)
        text += "void _start(void) { for (;;) {} }\n";
      // Unit 20 is the one place where the program completes struct shared, with one int. The
      // module's version has two ints, so sizeof gives 4 or 8 and tells which objfile the lookup
      // reached first.
      if (i == units / 2)
        text += "struct shared { int a; };\nstruct shared shared_obj;\n";
      sources.push_back({"u" + n + ".c", text});
    }
    const std::vector<std::string> flags = {"-gdwarf-2", "-mcmodel=large"};
    std::string message;
    program = tesk_testing::link_m68k_program(TESK_M68K_KELM, dir.path(), "program", sources, &message, flags);
    EXPECT_FALSE(program.empty()) << message;
    dir.write("module.c",
              "struct shared { int b; int c; };\nstruct shared mod_shared;\n"
              "static int helper(int x) { return x * 2; }\nint mod_work(int x) { return helper(x); }\n");
    module = dir.file("module.o");
    // The module is compiled but not linked, so its functions have no final address until
    // add-symbol-file supplies one. The source is passed by its full path, which is the path the
    // listings are then expected to show.
    RunResult r = run("/usr/bin/env", {"clang", "--target=m68k-linux", "-O0", "-ffreestanding", "-fno-pic",
                                       "-mcmodel=large", "-gdwarf-2", "-fno-asynchronous-unwind-tables",
                                       "-c", "-o", module, dir.file("module.c")});
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // The info functions lines of unit I, and of the module.
  std::string functions_of(int i) const {
    // External functions come first, by name, and static ones after them. In unit 1 helper is
    // external and so stands before work1; in unit 5 it is static and follows work5. Unit 0 has
    // _start ahead of both, as an underscore sorts before lower-case letters.
    std::string n = std::to_string(i);
    std::string text = "\nFile " + dir.file("u" + n + ".c") + ":\n";
    if (i == 0)
      text += "void _start(void);\n";
    if (i == 1)
      return text + "int helper(int);\nint work1(struct node1 *);\n";
    return text + "int work" + n + "(struct node" + n + " *);\nstatic int helper(int);\n";
  }
  std::string module_functions() const {
    return "\nFile " + dir.file("module.c") + ":\nint mod_work(int);\nstatic int helper(int);\n";
  }
  std::string file_line(const std::string &name, const std::string &line) const {
    return "\nFile " + dir.file(name) + ":\n" + line;
  }
};

TEST(SymbolSearch, ListingsOverManyUnitsAndObjfiles) {
  ManyUnits m;
  ASSERT_FALSE(m.program.empty());
  tesk_testing::RunOptions opts;
  opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE"};
  opts.cwd = m.dir.path();
  // Three echo commands cut the output into four parts: what the first two commands print, the
  // listings over the program, those with the module added, and those after the program is loaded
  // again. The order of commands is part of the test, because each lookup may read in units and so
  // change the order of later listings.
  std::string script = m.dir.write(
      "script",
      "set width 0\ninfo types ^peer7$\nbreak work3\necho ==\\n\n"
      "info functions .\ninfo types ^shared$\ninfo variables ^shared_\ninfo scope work5\n"
      "add-symbol-file " + m.module + " 0x90000000\necho ==\\n\n"
      "info functions helper\nprint sizeof(struct shared)\ninfo line mod_work\n"
      "file " + m.program + "\necho ==\\n\n"
      "info functions .\nprint sizeof(struct shared)\ninfo types ^shared$\n");
  RunResult r = run("m68k-brix", {"-batch", "-nx", "-x", script, m.program}, opts);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> parts;
  // Each marker is three characters, two equals signs and a newline, and next + 3 steps over it.
  // After the last marker find gives npos, the rest of the text becomes the final part and the
  // loop ends.
  for (std::size_t at = 0, next; at != std::string::npos; at = next == std::string::npos ? next : next + 3) {
    next = r.out.find("==\n", at);
    parts.push_back(r.out.substr(at, next == std::string::npos ? next : next - at));
  }
  ASSERT_EQ(parts.size(), 4u) << r.out;

  // Units 7 and 3 were read in first; the listing reads in the others,
  // each going to the front of the list.
  std::vector<int> order;
  for (int i = 0; i < ManyUnits::units; i++)
    if (i != 3 && i != 7)
      order.push_back(i);
  // Unit 7 was read in by the info types command and unit 3 after it by the breakpoint, so 3
  // stands in front of 7. Units read in later go in front of both, which gives 0, 1, 2, 4, 5, 6, 8
  // up to 39, then 3, 7.
  order.push_back(3);
  order.push_back(7);
  std::string functions, shared_types, shared_variables;
  for (int i : order) {
    std::string n = std::to_string(i);
    functions += m.functions_of(i);
    shared_types += m.file_line("u" + n + ".c", "struct shared;\n");
    // Unit 20 has two matches, and shared_obj sorts before shared_ref20. The other units have just
    // their pointer.
    shared_variables += m.file_line("u" + n + ".c", std::string(i == ManyUnits::units / 2 ? "struct shared shared_obj;\n" : "") +
                                                         "struct shared *shared_ref" + n + ";\n");
  }
  // Units that only declare struct shared are listed for it too, so the type heading is followed
  // by all 40 files. The add-symbol-file message belongs to this part because the command runs
  // before the second marker.
  EXPECT_TEXT("All functions matching regular expression \".\":\n" + functions +
                  "All types matching regular expression \"^shared$\":\n" + shared_types +
                  "All variables matching regular expression \"^shared_\":\n" + shared_variables +
                  "Scope for work5:\nSymbol p is an argument at offset 8 from register $fp, length 4.\n"
                  "add symbol table from file \"" + m.module + "\" at\n\t.text_addr = 0x90000000\n",
              parts[1]);

  // The module's objfile comes after the program's: its structure is not
  // the one found first.
  std::string helpers;
  for (int i : order)
    helpers += m.file_line("u" + std::to_string(i) + ".c", i == 1 ? "int helper(int);\n" : "static int helper(int);\n");
  // The size is 4, from the program's one-int structure, although the module's is loaded as well.
  // The text is cut at "Line " because the info line answer is checked on its own below.
  EXPECT_TEXT("All functions matching regular expression \"helper\":\n" + helpers +
                  m.file_line("module.c", "static int helper(int);\n") +
                  "$1 = 4\n", parts[2].substr(0, parts[2].find("Line ")));
  EXPECT_NE(parts[2].find("Line 4 of \"" + m.dir.file("module.c") + "\" starts at address 0x90000000 <mod_work>"),
            std::string::npos)
      << parts[2];

  // Loaded again, the program comes after the module; setting the
  // breakpoint again reads in unit 3, the listing all the others.
  functions = m.module_functions();
  shared_types = m.file_line("module.c", "struct shared;\n");
  order.clear();
  for (int i = 0; i < ManyUnits::units; i++)
    if (i != 3)
      order.push_back(i);
  order.push_back(3);
  for (int i : order) {
    functions += m.functions_of(i);
    shared_types += m.file_line("u" + std::to_string(i) + ".c", "struct shared;\n");
  }
  // The same expression now gives 8, since the module's two-int structure is found first. Value
  // numbering has begun again at $1 after the file command, and unit 7 is back in its numeric
  // place because the new objfile has not had it read in early.
  EXPECT_TEXT("All functions matching regular expression \".\":\n" + functions + "$1 = 8\n" +
                  "All types matching regular expression \"^shared$\":\n" + shared_types,
              parts[3]);
}

// Three outcomes are kept apart. A recognised operator gives the span of its symbol, a name that
// is no operator gives an empty span, and a malformed operator raises an error. Backslashes may
// come from a regular expression: for \*= the span includes the backslash, while for \+ it begins
// after it.
TEST(SymbolSearch, OperatorSpans) {
  struct Case {
    const char *text, *span;  // span null: an error
  } cases[] = {
      {"operator+", "+"},       {"operator +=", "+="},     {"operator<<", "<<"},
      {"operator->*", "->*"},  {"operator->", "->"},      {"operator\\*=", "\\*="},
      {"operator\\[\\]", "\\[\\]"}, {"operator ()", "()"},  {"operator~", "~"},
      {"operator int", "int"},  {"operatorx", ""},         {"operator", ""},
      {"plus", ""},             {"operator\\+", "+"},      {"operator ( )", nullptr},
      {"operator\\[]", nullptr}, {"operator\\[x\\]", nullptr}, {"operator @", nullptr},
      {"operator ?", nullptr},
  };
  brix_test::initialise_debugger_once();
  brix_test::Console console;
  for (const Case &c : cases) {
    const char *end = nullptr, *start = nullptr;
    // start and end mean something only when no error was caught, so the error cases go on to the
    // next before the span is read.
    int caught = brix_test::run_caught([&] { start = operator_name_span(c.text, &end); });
    if (c.span == nullptr) {
      EXPECT_NE(caught, 0) << c.text;
      EXPECT_NE(console.err(), "") << c.text;
      continue;
    }
    ASSERT_EQ(caught, 0) << c.text << console.err();
    EXPECT_EQ(std::string(start, end), c.span) << c.text;
  }
  // The search refuses kinds below the variables.
  search_hit *hits = nullptr;
  // The comparison after this expects the one message alone, so the errors raised in the loop must
  // already have been taken by the console.err() calls there.
  EXPECT_NE(brix_test::run_caught([&] { symbol_regex_search(nullptr, DOMAIN_VAR, 0, nullptr, &hits); }), 0);
  EXPECT_EQ(console.err(), "must search on specific domain\n");
}

// --- Completion lists ----------------------------------------------------------

std::vector<std::string> taken(char **list) {
  // Takes over the list: the strings and the array are released with free. Sorting and dropping
  // duplicates makes the comparison independent of the order in which tables are searched and of a
  // name found in more than one of them. A null list gives an empty vector, so a caller that cares
  // about null must check before calling.
  std::vector<std::string> names;
  for (char **p = list; p != nullptr && *p != nullptr; p++) {
    names.push_back(*p);
    std::free(*p);
  }
  std::free(list);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

TEST(SymbolCompletion, SymbolFileAndSourceLists) {
  brix_test::initialise_debugger_once();
  brix_test::Console console;
  ASSERT_EQ(brix_test::run_caught([&] { symbol_file_load_main(fixture().program.c_str(), 0); }), 0)
      << console.err();
  using names = std::vector<std::string>;
  // The word offset decides where the returned text begins, while the match uses the symbol part
  // of the whole text. For other_v with offset 6 the match is other_var and the answer is var. For
  // 'tw the offset 1 gives twice, and 0 keeps the quote in front.
  struct Case {
    std::string text;
    std::size_t word;  // where the completer's word starts in TEXT
    names expected;
  } cases[] = {
      {"ot", 0, {"other_func", "other_var"}},
      {"x = a", 4, {"add", "asm_data", "asm_only"}},
      {"'tw", 1, {"twice"}},
      {"'tw", 0, {"'twice"}},
      {"other_v", 6, {"var"}},
      {"\"ot", 1, {}},
      {"zz", 0, {}},
  };
  for (const Case &c : cases) {
    char **list = symbol_completions(c.text.c_str(), c.text.c_str() + c.word);
    // No match is still a list, one with nothing in it: zz and the text in double quotes must give
    // a non-null pointer, which taken() alone would not show.
    ASSERT_NE(list, nullptr) << c.text;
    EXPECT_EQ(taken(list), c.expected) << c.text;
  }
  EXPECT_EQ(taken(file_symbol_completions("o", "o", "r.c")), (names{"other_func", "other_var"}));
  // The directory does not exist, yet q.c is found, so the file is matched by its last component.
  // other_func is missing from the answer because q.c only declares it.
  EXPECT_EQ(taken(file_symbol_completions("o", "o", "/elsewhere/q.c")), (names{"origin"}));
  EXPECT_EQ(taken(file_symbol_completions("o", "o", "nowhere.c")), names{});
  // A capital Q finds q.c, so case is ignored here, and the answer is the bare file name. With
  // empty text the answers are full paths instead, and m.c is not among them.
  EXPECT_EQ(taken(source_file_completions("Q", "Q")), names{"q.c"});
  EXPECT_EQ(taken(source_file_completions("", "")),
            (names{fixture().dir.file("q.c"), fixture().dir.file("r.c")}));
  EXPECT_EQ(console.err(), "");
}

// --- Dumps ------------------------------------------------------------------------

// The rows of FILE's line table as the dump prints them.
std::string line_rows(const std::string &path, const std::string &file, unsigned long *start,
                      unsigned long *end) {
  // Rebuilds the dump's line table from llvm-dwarfdump, so the expected rows do not come from the
  // debugger under test. A name line sets the current file, and the rows after it count only while
  // that is the wanted one.
  RunResult d = run("/usr/bin/env", {"llvm-dwarfdump", "--debug-line", path});
  EXPECT_EQ(d.status, 0) << d.err;
  std::regex row(R"(^0x([0-9a-f]{16}) +(\d+) +\d+ +\d+ +\d+ +\d+ *(.*)$)");
  std::regex name(R"re(^ +name: "([^"]+)"$)re");
  std::string current, rows;
  *start = ~0ul;
  std::istringstream in(d.out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    // clang names the file relative to a directory it shares with the
    // compilation directory, so only the last component is compared.
    if (std::regex_match(line, m, name)) {
      current = m[1].str();
      if (std::size_t slash = current.rfind('/'); slash != std::string::npos)
        current.erase(0, slash + 1);
    }
    if (current != file || !std::regex_match(line, m, row))
      continue;
    unsigned long address = std::stoul(m[1].str(), nullptr, 16);
    bool last = m[3].str().find("end_sequence") != std::string::npos;
    *start = std::min(*start, address);
    if (last)
      *end = address;
    char text[64];
    std::snprintf(text, sizeof text, " line %s at 0x%lx\n", last ? "0" : m[2].str().c_str(), address);
    rows += text;
  }
  return rows;
}

TEST(SymbolDumps, FullPartialAndMinimalTables) {
  const Fixture &f = fixture();
  ScratchDir out;
  unsigned long start = 0, end = 0;
  std::string rows = line_rows(f.program, "r.c", &start, &end);
  ASSERT_FALSE(rows.empty());
  char range[64];
  std::snprintf(range, sizeof range, "0x%lx..0x%lx", start, end);
  const std::string r_c = f.dir.file("r.c");
  // The order of the commands matters. The partial dump comes while r.c is still unexpanded, the
  // dump to "none" must be empty because no full symtab exists yet, and the list command then
  // reads r.c in for the last symbol dump. The check at the end prints nothing when it finds no
  // problem, so standard output holds just the two listed source lines.
  RunResult r = session("maintenance print psymbols " + out.file("ps") + " " + r_c + "\n" +
                        "maintenance print msymbols " + out.file("ms") + "\n" +
                        "maintenance print symbols " + out.file("none") + "\n" +
                        "list other_func\nmaintenance print symbols " + out.file("sy") + " " + r_c + "\n" +
                        "maintenance check-symtabs\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TEXT("1\tint other_var = 1;\n2\tint other_func(int v) { return v + other_var; }\n", r.out);
  EXPECT_EQ(tesk_testing::read_file(out.file("none")), "");
  // This dump writes the address range with a dash, so the two dots in range are replaced.
  // other_var has the class static but stands among the global symbols: the class tells how it is
  // stored, the list how it is linked.
  EXPECT_TEXT(f.at("\nPartial symtab for source file " + r_c + " (object HOST)\n\n"
                   "  Read from object file " + f.program + " (HOST)\n"
                   "  Relocate symbols by 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0, 0x0\n"
                   "  Symbols cover text addresses " + std::string(range).replace(std::string(range).find(".."), 2, "-") + "\n"
                   "  Depends on 0 other partial symtabs.\n"
                   "  Global partial symbols:\n"
                   "    `other_func', function, {other_func}\n"
                   "    `other_var', static, {other_var}\n"
                   "  Static partial symbols:\n"
                   "    `int', type, 0x0\n\n"),
              masked(tesk_testing::read_file(out.file("ps"))));
  // The indentation follows the nesting of blocks: 000 holds the external names, 001 under it the
  // file's static ones, here the typedef for int, and 002 the body of other_func with its
  // argument. The three cover the same addresses, as the unit has one function.
  EXPECT_TEXT(f.at("\nSymtab for file " + r_c + "\nCompilation directory is " + working_directory() +
                   "\nRead from object file " + f.program + " (HOST)\nLanguage: c\n\n"
                   "Line table:\n\n" + rows + "\nBlockvector:\n\n"
                   "block #000, object at HOST, 1 syms/buckets in " + range + ", compiled with drux2\n"
                   " int other_var; static at {other_var} section .data\n"
                   " int other_func(int); block object HOST, " + range + " section .text\n"
                   "  block #001, object at HOST under HOST, 1 syms/buckets in " + range +
                   ", compiled with drux2\n"
                   "   typedef int int; \n"
                   "    block #002, object at HOST under HOST, 1 syms/buckets in " + range +
                   ", function other_func, compiled with drux2\n"
                   "     int v; arg at 0x8 from register 14\n\n"),
              masked(tesk_testing::read_file(out.file("sy"))));

  // Minimal symbols: every ELF symbol with a name, by address, each with
  // its kind's letter.
  RunResult s = run("/usr/bin/env", {"llvm-readobj", "--symbols", f.program});
  // The name must begin right after one space, so the unnamed first ELF symbol does not match and
  // drops out.
  std::regex symbol(R"(Name: (\S+) \(\d+\)\s+Value: 0x([0-9A-Fa-f]+)\s+Size: \d+\s+Binding: (\w+) \(0x[0-9a-f]+\)\s+Type: (\w+) \(0x[0-9a-f]+\)\s+Other: \d+\s+Section: (\S+))");
  std::vector<std::string> wanted;
  for (std::sregex_iterator i(s.out.begin(), s.out.end(), symbol), e; i != e; ++i) {
    std::string name = (*i)[1].str(), section = (*i)[5].str();
    if ((*i)[4].str() == "File" || (*i)[4].str() == "Section")
      continue;
    bool global = (*i)[3].str() != "Local";
    // The letter comes from the section, with B for whatever is not absolute, .text or .data, and
    // is lower case for a local symbol. A global asm_only in .text at 0x80001234 gives "T
    // 0x80001234 asm_only section .text".
    char letter = section == "Absolute" ? 'A' : section == ".text" ? 'T' : section == ".data" ? 'D' : 'B';
    if (!global)
      letter = char(std::tolower(letter));
    std::string where = section == "Absolute" ? "*ABS*" : section;
    std::string value = (*i)[2].str();
    std::transform(value.begin(), value.end(), value.begin(), [](char c) { return char(std::tolower(c)); });
    wanted.push_back(std::string(1, letter) + " 0x" + value.substr(value.find_first_not_of('0')) +
                     " " + name + " section " + where);
  }
  std::string dump = tesk_testing::read_file(out.file("ms"));
  std::string head = "\nObject file " + f.program + ":\n\n";
  ASSERT_EQ(dump.rfind(head, 0), 0u) << dump;
  std::istringstream lines(dump.substr(head.size()));
  std::vector<std::string> got;
  unsigned long previous = 0;
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    char index[8];
    // The index takes five characters up to entry 99, as in "[ 7] ", then come the kind letter and
    // a space. So the address is read from column 7, and the text from column 5 on is what gets
    // compared.
    std::snprintf(index, sizeof index, "[%2zu] ", got.size());
    ASSERT_EQ(line.rfind(index, 0), 0u) << line;
    unsigned long address = std::stoul(line.substr(7), nullptr, 16);
    EXPECT_GE(address, previous) << line;
    previous = address;
    got.push_back(line.substr(5));
  }
  EXPECT_EQ(dump.substr(dump.size() - 3), "\n\n\n");
  // The order by address was checked in the loop. Both lists are sorted here because symbols at
  // the same address may come in either order.
  std::sort(wanted.begin(), wanted.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, wanted);
}

TEST(SymbolDumps, StatisticsObjfilesAndRecordListings) {
  const Fixture &f = fixture();
  // The program has three source files but two partial tables: m.c has none. After list other_func
  // one of the two has been expanded, so one table has moved from the first count to the other
  // three.
  const std::string counts_before =
      "  Number of psym tables (not yet expanded): 2\n  Number of symbol tables: 0\n"
      "  Number of symbol tables with line tables: 0\n  Number of symbol tables with blockvectors: 0\n";
  const std::string counts_after =
      "  Number of psym tables (not yet expanded): 1\n  Number of symbol tables: 1\n"
      "  Number of symbol tables with line tables: 1\n  Number of symbol tables with blockvectors: 1\n";
  // The statistics are printed on both sides of the list command, which reads in r.c and leaves
  // q.c partial. That is why r.c is then looked for among the symtabs and q.c among the psymtabs.
  RunResult r = session("maintenance print statistics\nmaintenance print objfiles\n"
                        "list other_func\nmaintenance print statistics\n"
                        "maintenance info symtabs r.c$\nmaintenance info psymtabs q.c$\n"
                        "maintenance info symtabs q.c$\n");
  EXPECT_EQ(r.err, "");
  std::string out = masked(r.out);
  std::size_t first = out.find(counts_before), second = out.find(counts_after);
  EXPECT_NE(first, std::string::npos) << out;
  EXPECT_NE(second, std::string::npos) << out;
  EXPECT_EQ(out.find("\"stab\""), std::string::npos);
  EXPECT_NE(out.find("Byte cache statistics for '" + f.program + "':\n  Cached 'partial symbol cache' statistics:\n"),
            std::string::npos);
  EXPECT_NE(out.find("\nObject file " + f.program + ":  Objfile at HOST, jorb at HOST, 14 minsyms\n\nPsymtabs:\n" + f.dir.file("r.c") + " at HOST, " + f.dir.file("q.c") + " at HOST, \n\n"),
            std::string::npos)
      << out;
  const std::string head = "{ objfile " + f.program + " ((struct objfile *) HOST)\n";
  EXPECT_NE(out.find(head + "  { symtab " + f.dir.file("r.c") + " ((struct symtab *) HOST)\n    dirname " + working_directory() +
                     "\n    fullname " + f.dir.file("r.c") +
                     "\n    blockvector ((struct blockvector *) HOST) (primary)\n"
                     "    debugformat DWARF 2\n  }\n}\n" + head +
                     "  { psymtab " + f.dir.file("q.c") + " ((struct partial_symtab *) HOST)\n    readin no\n"
                     "    fullname (null)\n"),
            std::string::npos)
      << out;
  // No symtab of q.c is read in, so the last listing prints nothing.
  EXPECT_EQ(out.substr(out.size() - 30), "    dependencies (none)\n  }\n}\n");
}

TEST(SymbolDumps, ArgumentErrors) {
  struct Case {
    const char *command, *error;
  } cases[] = {
      {"maintenance print symbols", "Arguments missing: an output file name and an optional symbol file name"},
      {"maintenance print psymbols", "print-psymbols takes an output file name and optional symbol file name"},
      {"maintenance print msymbols", "print-msymbols takes an output file name and optional symbol file name"},
      {"maintenance print symbols /nonexistent/dir/out", "/nonexistent/dir/out: No such file or directory."},
  };
  for (const Case &c : cases) {
    RunResult r = session(std::string(c.command) + "\n");
    // The first line of the error output is dropped, and the rest must be exactly the message and
    // a newline. If there is no newline, find gives npos, adding 1 wraps to 0 and the whole text
    // is compared.
    EXPECT_EQ(r.err.substr(r.err.find('\n') + 1), std::string(c.error) + "\n") << c.command;
  }
}

}  // namespace
