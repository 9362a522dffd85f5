// The printing commands end to end: m68k-brix run with -batch -x on a C
// program compiled by clang for m68k with DWARF 2 (at -O0 and -O1) and
// linked by the m68k test linker, and on the core file qemu-m68k writes
// when that program dies.  Addresses in the expected texts come from the
// symbol table as llvm-readobj lists it, types from the program's source.
#include <gtest/gtest.h>

#include <dirent.h>

#include <map>
#include <string>
#include <vector>

#include "brix/tests/programs.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

using tesk_testing::run;
using tesk_testing::RunResult;
using tesk_testing::same_text;

const char *const program_source = R"(struct point { int x; int y; };
enum color { RED, GREEN = 5, BLUE };
union u { int i; char c[4]; };
struct bits { unsigned a : 3; unsigned b : 5; int c : 7; };
struct node { int id; struct point where; struct node *next; char name[6]; };
typedef struct point point_t;
int table[8] = {1, 2, 3, 4, 5, 6, 7, 8};
short shorts[3] = {-1, 300, 7};
struct point origin = {3, 4};
point_t corner = {-10, 20};
enum color paint = GREEN;
static int counter = 42;
const char *greeting = "hello";
char letters[4] = "abc";
int (*fp)(int);
struct bits flags = {5, 17, -3};
union u both = {0x41424344};
struct node second = {2, {5, 6}, 0, "two"};
struct node first = {1, {1, 2}, &second, "one"};
int *where = &table[2];
unsigned char bytes[5] = {0, 1, 127, 128, 159};
double ratio = 2.5;
float half = 0.5f;
long long big = -1234567890123LL;
int *volatile nowhere;

static int square(int v) { return v + v; }
int add(int a, int b) { return a + b; }
int inner(struct node *n, int k) {
  int local = k + n->id;
  counter += local;
  return *nowhere + local;
}
void _start(void) {
  fp = square;
  counter = add(counter, table[1]);
  inner(&first, 5);
  for (;;) {}
}
)";

// Building a Program compiles and links vals.c in a scratch directory of its own. The sessions
// then run in that directory, so the executable, the scripts and a core file all lie side by side.
struct Program {
  tesk_testing::ScratchDir dir;
  std::string path;
  // Filled once after linking, this gives addresses() the numbers for the names in the expected
  // texts.
  std::map<std::string, unsigned long> symbols;

  // The argument is the optimisation flag passed straight to clang. The compiler runs inside the
  // scratch directory and is given the bare name vals.c, which is the name that 'vals.c'::counter
  // uses later.
  explicit Program(const char *optimisation) {
    std::string source = dir.write("vals.c", program_source);
    std::string object = dir.file("vals.o");
    tesk_testing::RunOptions in_dir;
    in_dir.cwd = dir.path();
    RunResult c = run("/usr/bin/env",
                      {"clang", "--target=m68k-elf", "-gdwarf-2", optimisation, "-ffreestanding",
                       "-fno-builtin", "-fno-asynchronous-unwind-tables", "-c", "vals.c", "-o",
                       object},
                      in_dir);
    // gtest's ASSERT macros return from the function and cannot be used in a constructor, so a
    // failed compile is only recorded here and the link is still tried. Read the first failure
    // when several appear.
    EXPECT_EQ(c.status, 0) << c.err;
    path = dir.file("vals");
    RunResult l = run(TESK_M68K_KELM, {"-o", path, object});
    EXPECT_EQ(l.status, 0) << l.err;
    symbols = brix_test::elf_symbol_values(path);
  }

  // Expected texts write {table} or {table+8} where the debugger prints an address, since the
  // linker decides the numbers. Braces that belong to a printed value, as in {x = 3, y = 4}, stand
  // in the same strings.
  std::string addresses(const std::string &text) const {
    return brix_test::with_addresses(text, symbols);
  }

  // Runs one debugger process on the given commands. The script goes to the same file name on each
  // call, so a later session replaces the earlier script, and error texts can be compared against
  // that fixed path. Extra arguments are placed before the program's path.
  RunResult session(const std::string &script, const std::vector<std::string> &more = {}) const {
    std::vector<std::string> args = {"-batch", "-nx", "-x", dir.write("script", script)};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(path);
    tesk_testing::RunOptions opts;
    // These variables are removed so that the terminal size or history file of whoever runs the
    // tests cannot reach the debugger.
    opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE"};
    opts.cwd = dir.path();
    return run(tesk_testing::bin("m68k-brix"), args, opts);
  }
};

// One command and its full expected output. For "print" the "$N = " in front and the newline at
// the end are left out, as expect_session adds them; for other commands the text must hold its own
// newline, and is empty when nothing is printed.
struct Case {
  const char *command;
  const char *out;  // for "print", what follows "$N = "
};

// Runs CASES in one session; every "print" gets the next history number.
void expect_session(const Program &p, const std::vector<Case> &cases, const std::string &prefix = "") {
  // The commands share one process, so settings, displays and assignments made by one case are
  // still there for the next. The prefix must put no value in the history, because numbering
  // starts at $1 with the first "print" case.
  std::string script = prefix, expected;
  int history = 0;
  for (const Case &c : cases) {
    script += std::string(c.command) + "\n";
    std::string command = c.command;
    // Both forms need the character after the word: "print " and "print/x" match, while "printf"
    // does not and so gets no history number. A print case must succeed, or the numbers counted
    // here run ahead of the debugger's.
    if (command.rfind("print ", 0) == 0 || command.rfind("print/", 0) == 0)
      expected += "$" + std::to_string(++history) + " = " + c.out + "\n";
    else
      expected += c.out;
  }
  // All cases go through a single script, so a command that fails shows up in the error text
  // checked below as well as in the output.
  RunResult r = p.session(script);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string out = r.out;
  // With a prefix, connection and breakpoint messages come before the part of interest. The prefix
  // has to end by echoing "==" on a line of its own; the text after that marker's three characters
  // is what gets compared.
  if (!prefix.empty()) {
    std::size_t marker = out.find("==\n");
    ASSERT_NE(marker, std::string::npos) << out;
    out = out.substr(marker + 3);
  }
  // Placeholders are filled in on the expected side, so the output is compared with its real
  // addresses.
  EXPECT_TRUE(same_text(p.addresses(expected), out));
}

// What the executable file's data answers, the same at -O0 and at -O1.
const std::vector<Case> &global_cases() {
  // The program is not running, so fp is still null and counter still 42. Order matters: pretty
  // printing is turned off again for the later cases, and the displays are numbered as they are
  // made. Some answers need arithmetic: where points at table[2], so where[-1] + where[1] is 2 + 4
  // = 6; struct node holds 4 + 8 + 4 + 6 = 22 bytes, padded to 24; the target is big-endian, so
  // 0x41424344 reads as "ABCD" through the union's char array.
  static const std::vector<Case> cases = {
      {"print table", "{1, 2, 3, 4, 5, 6, 7, 8}"},
      {"print shorts", "{-1, 300, 7}"},
      {"print/x shorts", "{0xffff, 0x12c, 0x7}"},
      {"print origin", "{x = 3, y = 4}"},
      {"print corner", "{x = -10, y = 20}"},
      {"print paint", "GREEN"},
      {"print/d paint", "5"},
      {"print (enum color) 6", "BLUE"},
      {"print (enum color) 1", "1"},
      {"print RED + BLUE", "6"},
      {"print counter", "42"},
      {"print 'vals.c'::counter", "42"},
      {"print greeting[1]", "101 'e'"},
      {"print *greeting@5", "\"hello\""},
      {"print letters", "\"abc\""},
      {"print/c letters", "{97 'a', 98 'b', 99 'c', 0 '\\000'}"},
      {"print bytes", "\"\\000\\001\\177\\200\\237\""},
      {"print fp", "(int (*)(int)) 0"},
      {"print flags", "{a = 5, b = 17, c = -3}"},
      {"print flags.c * 2", "-6"},
      {"print both", "{i = 1094861636, c = \"ABCD\"}"},
      {"print/x both.i", "0x41424344"},
      {"print first", "{id = 1, where = {x = 1, y = 2}, next = {second}, name = \"one\\000\\000\"}"},
      {"print *first.next", "{id = 2, where = {x = 5, y = 6}, next = 0x0, name = \"two\\000\\000\"}"},
      {"print first.next->where.y", "6"},
      {"set print pretty on", ""},
      {"print first",
       "{\n  id = 1, \n  where = {\n    x = 1, \n    y = 2\n  }, \n  next = {second}, \n"
       "  name = \"one\\000\\000\"\n}"},
      {"set print pretty off", ""},
      {"print where", "(int *) {table+8}"},
      {"print *where", "3"},
      {"print where[-1] + where[1]", "6"},
      {"print &table[4] - where", "2"},
      {"print &origin", "(struct point *) {origin}"},
      {"print &*table", "(int *) {table}"},
      {"whatis &*table", "type = int *\n"},
      {"print &corner.y", "(int *) {corner+4}"},
      {"print table[2]@3", "{3, 4, 5}"},
      {"print origin.x * corner.y", "60"},
      {"print ratio", "2.5"},
      {"print ratio / 3", "0.83333333333333337"},
      {"print half * 4", "2"},
      {"print big", "-1234567890123"},
      {"print/x big", "0xfffffee08e04fb35"},
      {"print sizeof (struct node)", "24"},
      {"print sizeof table / sizeof table[0]", "8"},
      {"print add", "{int (int, int)} {add} <add>"},
      {"print square", "{int (int)} {square} <square>"},
      {"print &square", "(int (*)(int)) {square} <square>"},
      {"whatis corner", "type = point_t\n"},
      {"ptype corner", "type = struct point {\n    int x;\n    int y;\n}\n"},
      {"whatis first.next", "type = struct node *\n"},
      {"whatis &table", "type = int (*)[8]\n"},
      {"whatis bytes", "type = unsigned char [5]\n"},
      {"ptype struct node",
       "type = struct node {\n    int id;\n    struct point where;\n    struct node *next;\n"
       "    char name[6];\n}\n"},
      {"ptype union u", "type = union u {\n    int i;\n    char c[4];\n}\n"},
      {"ptype enum color", "type = enum color {RED, GREEN = 5, BLUE}\n"},
      {"ptype struct bits",
       "type = struct bits {\n    unsigned int a : 3;\n    unsigned int b : 5;\n    int c : 7;\n}\n"},
      {"ptype fp", "type = int (*)(int)\n"},
      {"whatis add", "type = int (int, int)\n"},
      {"ptype greeting", "type = const char *\n"},
      {"output first.where", "{x = 1, y = 2}"},
      {"output paint", "GREEN"},
      {"echo \\n", "\n"},
      {"x/4dw table", "{table} <table>:\t1\t2\t3\t4\n"},
      {"x/3xh shorts", "{shorts} <shorts>:\t0xffff\t0x012c\t0x0007\n"},
      {"x/2c letters", "{letters} <letters>:\t97 'a'\t98 'b'\n"},
      {"x/s letters", "{letters} <letters>:\t \"abc\"\n"},
      {"x/2dw &first.where", "{first+4} <first+4>:\t1\t2\n"},
      {"x/2xb &both", "{both} <both>:\t0x41\t0x42\n"},
      {"printf \"%d %s %c %5.2f|\\n\", counter, greeting, letters[1], ratio", "42 hello b  2.50|\n"},
      {"printf \"%x %o %u\\n\", table[7] * 2, 8, paint", "10 10 5\n"},
      {"info address table", "Symbol \"table\" is static storage at address {table}.\n"},
      {"info address add", "Symbol \"add\" is a function at address {add}.\n"},
      {"info symbol &table[1]", "table + 4 in section .data\n"},
      {"info symbol add", "add in section .text\n"},
      {"display counter", ""},
      {"display/x table[1]", ""},
      {"display", "2: /x table[1] = 0x2\n1: counter = 42\n"},
      {"info display",
       "Auto-display expressions now in effect:\nNum Enb Expression\n2:   y  /x table[1]\n"
       "1:   y  counter\n"},
  };
  return cases;
}

// The parameter is the clang optimisation flag, so each test below runs once per flag on a freshly
// built program.
class Printing : public ::testing::TestWithParam<const char *> {};

TEST_P(Printing, GlobalsOfTheExecutable) {
  Program p(GetParam());
  expect_session(p, global_cases());
  // The pointer's value is the string's place in .rodata.
  RunResult r = p.session("print greeting\n");
  // The string literal has no symbol to name in a placeholder, so only the start and the end of
  // the line are checked, not the address between them.
  EXPECT_EQ(r.out.rfind("$1 = 0x", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(" \"hello\"\n"), std::string::npos) << r.out;
}

// Expected texts here are the message alone; the loop puts the script's name and line in front.
TEST_P(Printing, ErrorsNameWhatIsWrong) {
  Program p(GetParam());
  const Case cases[] = {
      {"print nosuch", "No symbol \"nosuch\" in current context.\n"},
      {"print origin.z", "There is no member named z.\n"},
      {"print *first.next->next", "Cannot access memory at address 0x0\n"},
      // The executable's memory is read-only.
      {"print table[1] = 99", "Cannot access memory at address {table+4}\n"},
      {"ptype struct nosuch", "No struct type named nosuch.\n"},
      {"print table[1]@0", "Invalid number 0 of repetitions.\n"},
      {"print origin +", "A parse error in expression, near `'.\n"},
  };
  // An error ends a sourced script, so each command gets a session to itself. That is also why the
  // reported line is 1 in every case.
  for (const Case &c : cases) {
    RunResult r = p.session(std::string(c.command) + "\n");
    // The failing command must leave nothing on standard output, not even the "$1 = " of a value
    // it could not finish.
    EXPECT_EQ(r.out, "") << c.command;
    EXPECT_EQ(r.err, p.dir.file("script") + ":1: Error in sourced command file:\n" + p.addresses(c.out))
        << c.command;
  }
}

// The name generator skips the leading dash, giving "O0" and "O1", because gtest does not accept a
// dash in a test name.
INSTANTIATE_TEST_SUITE_P(Optimisation, Printing, ::testing::Values("-O0", "-O1"),
                         [](const auto &info) { return std::string(info.param + 1); });

// The program dies in inner(); its core gives the arguments, the locals and
// the data as they were then.
TEST(PrintingACore, ArgumentsLocalsAndDataOfTheDeadProgram) {
  // Built without optimisation so that n, k and local keep their places in the frame. The offset
  // 12 expected for k is 4 bytes of saved fp, 4 of return address and 4 for n.
  Program p("-O0");
  tesk_testing::RunOptions in_dir;
  in_dir.cwd = p.dir.path();
  // The core size limit is raised in a shell because the emulator inherits it, and exec makes the
  // emulator's own status the one returned. The core lands in the working directory, which is
  // searched next.
  RunResult q = run("/bin/sh", {"-c", "ulimit -c unlimited; exec qemu-m68k ./vals"}, in_dir);
  ASSERT_NE(q.status, 0) << "the program should die";
  std::string core;
  // The middle of the core's file name is not known in advance, so the directory is scanned for
  // the fixed start and ending.
  DIR *d = opendir(p.dir.path().c_str());
  ASSERT_NE(d, nullptr);
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name.rfind("qemu_vals_", 0) == 0 && name.size() > 5 &&
        name.compare(name.size() - 5, 5, ".core") == 0)
      core = p.dir.file(name);
  }
  closedir(d);
  ASSERT_FALSE(core.empty()) << "qemu-m68k wrote no core file";
  // inner was called with k = 5 and first.id = 1, so local is 6, and k * local + table[1] is 30 +
  // 2 = 32.
  const std::vector<Case> cases = {
      {"print k", "5"},
      {"print local", "6"},
      {"print k * local + table[1]", "32"},
      {"print *n", "{id = 1, where = {x = 1, y = 2}, next = {second}, name = \"one\\000\\000\"}"},
      {"print n == &first", "1"},
      {"print n->next->name", "\"two\\000\\000\""},
      // 42 + table[1], then + local.
      {"print counter", "50"},
      {"print fp", "(int (*)(int)) {square} <square>"},
      {"print nowhere", "(int * volatile) 0x0"},
      {"whatis n", "type = struct node *\n"},
      {"output n->where", "{x = 1, y = 2}"},
      {"printf \"|%d/%d\\n\", k, local", "|5/6\n"},
      {"info address k", "Symbol \"k\" is an argument at offset 12 from register fp.\n"},
  };
  expect_session(p, cases, "core-file " + core + "\necho ==\\n\n");
  // The failing read needs its own session, since expect_session demands an empty error stream.
  RunResult r = p.session("core-file " + core + "\nprint *nowhere\n");
  EXPECT_NE(r.err.find("Cannot access memory at address 0x0\n"), std::string::npos) << r.err;
}

// The program stopped at a breakpoint on qemu-m68k's remote board: values
// of the live frame, assignments to the program's memory, a display shown
// at the next stop.
TEST(PrintingALiveProgram, AssignmentsAndDisplaysOnTheBoard) {
  // This test also relies on unoptimised code, where the arguments can be read at the breakpoint
  // and "next" moves one source line.
  Program p("-O0");
  tesk_testing::QemuBoard board(p.path, p.dir.path());
  ASSERT_TRUE(board.ready());
  const std::vector<Case> cases = {
      {"print k", "5"},
      {"print *n", "{id = 1, where = {x = 1, y = 2}, next = {second}, name = \"one\\000\\000\"}"},
      {"set var counter = 99", ""},
      {"print counter", "99"},
      {"print counter * 2", "198"},
      {"print first.next->where.x = 7", "7"},
      {"print second.where", "{x = 7, y = 6}"},
      {"set var table[2] = -4", ""},
      {"print *where", "-4"},
      {"print $1 + k", "10"},
      {"display local", ""},
      {"next", "31\t  counter += local;\n1: local = 6\n"},
      {"printf \"%d %d\\n\", local, counter", "6 99\n"},
  };
  // The breakpoint must be reached before the marker is echoed, since the first case already reads
  // an argument of inner.
  expect_session(p, cases, "target remote " + board.device() + "\nbreak inner\ncontinue\necho ==\\n\n");
}

}  // namespace
