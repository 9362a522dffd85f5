// Shared fixtures of the reader tests: m68k objects made by clang at test
// time, loaded through the symbol-file layer of the debugger itself.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brix/readers/readers.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/tests/harness.h"
#include "brix/values/values.h"
#include "testing/run.h"

namespace readers_test {

// A C program with the data kinds the printing commands show: arrays,
// structs, unions, enums, bit fields, pointers and function pointers.
inline const char *const program_source =
    "#include \"defs.h\"\n"
    "struct point { int x; int y; };\n"
    "enum color { RED, GREEN = 5, BLUE };\n"
    "union u { int i; char c[4]; };\n"
    "struct bits { unsigned a : 3; unsigned b : 5; int c : 7; };\n"
    "int table[8] = {1, 2, 3, 4, 5, 6, 7, 8};\n"
    "struct point origin = {3, 4};\n"
    "enum color paint = GREEN;\n"
    "static int counter;\n"
    "const char *greeting = \"hello\";\n"
    "int (*fp)(int);\n"
    "struct bits flags = {5, 17, -3};\n"
    "union u both;\n"
    "\n"
    "static int square(int v) { return v * v; }\n"
    "\n"
    "int add(int a, int b) {\n"
    "  int sum = a + b;\n"
    "  return sum;\n"
    "}\n"
    "\n"
    "int main(void) {\n"
    "  int i, total = 0;\n"
    "  fp = square;\n"
    "  for (i = 0; i < 8; i++)\n"
    "    total = add(total, table[i]);\n"
    "  counter = total;\n"
    "  return fp(counter) + DEFVAL;\n"
    "}\n";

// Compiles SOURCE (named NAME) for m68k with DWARF 2 into DIR; the object's
// path.
inline std::string compile(const tesk_testing::ScratchDir &dir, const std::string &name,
                           const std::string &source, const std::vector<std::string> &flags = {}) {
  dir.write("defs.h", "#define DEFVAL 3\n");
  dir.write(name, source);
  std::string object = dir.file(name.substr(0, name.rfind('.')) + ".o");
  // Compiled from within DIR under its plain name, as a build does: the
  // unit's name is relative and its compilation directory DIR.
  std::vector<std::string> args = {"clang", "--target=m68k-elf", "-gdwarf-2", "-O0",
                                   "-fno-asynchronous-unwind-tables", "-c", name, "-o", object};
  args.insert(args.end(), flags.begin(), flags.end());
  auto r = tesk_testing::run("/usr/bin/env", args, tesk_testing::RunOptions{.cwd = dir.path(), .timeout_seconds = 60});
  EXPECT_EQ(r.status, 0) << r.err;
  return object;
}

inline void destroy_all() {
  while (objfile_list != nullptr)
    objfile_destroy(objfile_list);
  source_clear_current_location();
}

// Loads PATH as the main symbol file; the caught reason (0 when it loaded).
inline int load(const std::string &path) {
  return brix_test::run_caught([&] { symbol_file_load_main(path.c_str(), 0); });
}

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { brix_test::initialise_debugger_once(); }
  void TearDown() override { destroy_all(); }
};

}  // namespace readers_test
