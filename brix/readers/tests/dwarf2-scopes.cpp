// Scopes the DWARF reader gives to what clang writes on the board: types
// declared at file scope but used only inside functions (clang writes
// their entries after the functions that use them) are file-scope symbols,
// so that the partial and the full tables agree.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

// Links two units, runs the program on an emulated board and compares a whole debugger session
// with the expected text. In each unit a structure is declared at file scope but used only in a
// function body, which decides where its entry lands in the debug information. The script asks for
// both structures by name, stops in use() to print a variable of the first, and has the symbol
// tables checked against each other.
const std::string main_c = std::string(tesk_testing::m68k_sys3_source) + R"(struct _reent { int errno_value; struct _reent *next; };
int table[4] = {1, 2, 3, 4};
int bump(void);
int use(void) {
  struct _reent r = {5, 0};
  return r.errno_value + table[1];
}
void _start(void) {
  sys3(1, use() + bump(), 0, 0);
  for (;;) {}
}
)";

// The structure's only use is the local in bump, and it lives in a unit where the program never
// stops.
const char *const late_c = R"(struct late { int v; };
int bump(void) { struct late l = {2}; return l.v; }
)";

TEST(Dwarf2Scopes, FileScopeTypesUsedOnlyInsideFunctions) {
  tesk_testing::ScratchDir dir;
  std::string message;
  std::string path = tesk_testing::link_m68k_program(
      TESK_M68K_KELM, dir.path(), "prog", {{"main.c", main_c}, {"late.c", late_c}}, &message);
  ASSERT_FALSE(path.empty()) << message;
  tesk_testing::QemuBoard board(path, dir.path());
  ASSERT_TRUE(board.ready());
  tesk_testing::RunOptions opts;
  // These variables of the calling environment could alter line wrapping or history handling, and
  // so the compared output.
  opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE"};
  // The first ptype comes before the program reaches use(). The next is needed before print r,
  // since the breakpoint stops ahead of the initializer.
  std::string script = dir.write(
      "script", "target remote " + board.device() +
                    "\nptype struct _reent\nbreak use\ncontinue\nnext\nprint r\nwhatis r\n"
                    "whatis &table[1]\nprint &table[1] == &table[0] + 1\nptype struct late\n"
                    "maintenance check-symtabs\ninfo scope bump\nkill\n");
  tesk_testing::RunResult r =
      tesk_testing::run(tesk_testing::bin("m68k-brix"), {"-batch", "-nx", "-x", script, path}, opts);
  EXPECT_EQ(r.err, "");
  // Addresses depend on the link and thread numbers on the run, so both are masked. The null next
  // pointer prints as 0x0 and is masked too.
  std::string out = std::regex_replace(r.out, std::regex("0x[0-9a-f]+"), "0x…");
  out = std::regex_replace(out, std::regex(R"(\[New Thread [0-9]+\])"), "[New Thread N]");
  std::string main_file = dir.file("main.c");
  EXPECT_EQ(out,
            "[New Thread N]\n"
            "_start () at " + main_file + ":14\n14\tvoid _start(void) {\n"
            "type = struct _reent {\n"
            "    int errno_value;\n"
            "    struct _reent *next;\n"
            "}\n"
            "Breakpoint 1 at 0x…: file " + main_file + ", line 11.\n"
            "\nBreakpoint 1, use () at " + main_file + ":11\n11\t  struct _reent r = {5, 0};\n"
            "12\t  return r.errno_value + table[1];\n"
            "$1 = {errno_value = 5, next = 0x…}\n"
            "type = struct _reent\n"
            "type = int *\n"
            "$2 = 1\n"
            "type = struct late {\n"
            "    int v;\n"
            "}\n"
            // check-symtabs finds nothing to report.
            "Scope for bump:\n"
            "Symbol l is a variable with complex or multiple locations (DWARF2), length 4.\n");
}

}  // namespace
