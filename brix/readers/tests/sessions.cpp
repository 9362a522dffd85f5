// The same session script on the same program facts in three formats:
// stabs-in-ELF, DWARF 1 and COFF fixtures loaded by m68k-brix and queried
// with ptype, whatis, print, info line, info address, list and info scope,
// giving the answers the DWARF 2 reader gives where the formats carry the same facts.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "brix/readers/tests/coff-fixture.h"
#include "brix/readers/tests/dwarf1-fixture.h"
#include "brix/readers/tests/stabs-fixture.h"
#include "testing/run.h"

namespace {

using tesk_testing::RunResult;

RunResult session(const tesk_testing::ScratchDir &dir, const std::string &script,
                  const std::string &program) {
  tesk_testing::RunOptions opts;
  opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE"};
  opts.cwd = dir.path();
  std::string path = dir.write("script", "set width 0\n" + script);
  return tesk_testing::run("m68k-brix", {"-batch", "-nx", "-x", path, program}, opts);
}

// The source files the fixtures name, each line saying where it is, so a
// listing shows which file and lines the reader's line facts chose.
std::string source_line(const std::string &file, int line) {
  return "/* " + file + " line " + std::to_string(line) + " */";
}

void write_sources(const tesk_testing::ScratchDir &dir) {
  for (const char *file : {"prog.c", "lib.c"}) {
    std::string text;
    for (int line = 1; line <= 24; ++line)
      text += source_line(file, line) + "\n";
    std::string path = dir.write(file, text);
    // Older than the program made before them, as sources are: a source
    // newer than its program gets a warning.
    struct timeval an_hour_ago[2];
    gettimeofday(&an_hour_ago[0], nullptr);
    an_hour_ago[0].tv_sec -= 3600;
    an_hour_ago[1] = an_hour_ago[0];
    EXPECT_EQ(utimes(path.c_str(), an_hour_ago), 0);
  }
}

std::string listing(const std::string &file, int from, int to) {
  std::string text;
  for (int line = from; line <= to; ++line)
    text += std::to_string(line) + "\t" + source_line(file, line) + "\n";
  return text;
}

struct Case {
  std::string command, output;
};

void check(const tesk_testing::ScratchDir &dir, const std::string &program,
           const std::vector<Case> &cases) {
  std::string script, expected;
  for (const Case &c : cases) {
    script += c.command + "\n";
    expected += c.output;
  }
  write_sources(dir);
  RunResult r = session(dir, script, program);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, expected);
}

const char *const point_type = "type = struct point {\n    int x;\n    int y;\n}\n";
const char *const color_type = "type = enum color {RED, GREEN = 5, BLUE}\n";
const std::string argc_at_8 = "Symbol argc is an argument at stack/frame offset 8, length 4.\n";
const std::string i_at_minus_4 = "Symbol i is a local variable at frame offset -4, length 4.\n";
// DWARF 1 places them as offsets from the frame register, as a DWARF 2
// register-offset location does.
const std::string argc_fp = "Symbol argc is an argument at offset 8 from register $fp, length 4.\n";

TEST(Sessions, Stabs) {
  tesk_testing::ScratchDir dir;
  std::string program = readers_test::assemble_stabs(
      dir, "prog", readers_test::stabs_program_rows(), 16,
      "\t.globl origin\norigin:\t.long 3,4\ncounter:\t.long 0\n");
  check(dir, program,
        {{"ptype struct point", point_type},
         {"whatis origin", "type = struct point\n"},
         {"ptype enum color", color_type},
         {"print (int) BLUE", "$1 = 6\n"},
         {"print sizeof(struct point)", "$2 = 8\n"},
         {"info line *6", "Line 12 of \"prog.c\" starts at address 0x6 <main+6> and ends at 0xa "
                          "<helper>.\n"},
         {"info address main", "Symbol \"main\" is a function at address 0x0.\n"},
         {"list main", listing("prog.c", 5, 14)},
         {"list helper", listing("lib.c", 15, 24)},
         {"info scope main", "Scope for main:\n" + argc_at_8 + i_at_minus_4},
         {"info scope prog.c:12",
          "Scope for prog.c:12:\nSymbol j is a local variable at frame offset -8, length 4.\n" +
              argc_at_8 + i_at_minus_4}});
}

TEST(Sessions, Dwarf1) {
  tesk_testing::ScratchDir dir;
  std::string program = readers_test::assemble(dir, "prog", readers_test::dwarf1_unit_source);
  check(dir, program,
        {{"ptype struct node", "type = struct node {\n    int value;\n    struct node *next;\n}\n"},
         {"ptype buf", "type = char [10]\n"},
         {"ptype enum color", color_type},
         {"print GREEN", "$1 = GREEN\n"},
         {"print sizeof(buf)", "$2 = 10\n"},
         {"info line *4", "Line 11 of \"prog.c\" starts at address 0x4 <main+4> and ends at 0x8 "
                          "<main+8>.\n"},
         {"info address origin", "Symbol \"origin\" is static storage at address 0x1000.\n"},
         {"list main", listing("prog.c", 5, 14)},
         {"info scope main", "Scope for main:\n" + argc_fp},
         {"info scope prog.c:11",
          "Scope for prog.c:11:\nSymbol i is a variable at offset -4 from register $fp, "
          "length 4.\n" + argc_fp}});
}

// A unit of the NCR compiler selects its demangling style while the style
// is automatic, and the setting says so.
TEST(Sessions, Dwarf1ProducerSelectsTheDemanglingStyle) {
  tesk_testing::ScratchDir dir;
  std::string source = readers_test::dwarf1_unit_source;
  std::size_t producer = source.find("Zunt C 2.95");
  ASSERT_NE(producer, std::string::npos);
  source.replace(producer, 11, "NCR C/C++ 3.1");
  std::string program = readers_test::assemble(dir, "prog", source);
  RunResult r = session(dir, "show demangle-style\nptype struct node\nshow demangle-style\n", program);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "The current C++ demangling style is \"auto\".\n"
                   "type = struct node {\n    int value;\n    struct node *next;\n}\n"
                   "The current C++ demangling style is \"lucid\".\n");
  EXPECT_EQ(r.err, "");
}

// Methods of classes named in stabs by their new-ABI physical names: each
// list is named after the method its physical name gives, for a class in
// an anonymous namespace and for an operator too.
TEST(Sessions, StabsMethodsNamedFromTheirPhysicalNames) {
  tesk_testing::ScratchDir dir;
  std::string program = readers_test::assemble_stabs(
      dir, "cls",
      {{"/work/src/", 0x64, 0, 0},
       {"cls.cc", 0x64, 0, 0},
       {"int:t1=r1;-2147483648;2147483647;", 0x80, 0, 0},
       {"C:Tt2=s4x:1,0,32;f::3=##1;:_ZN12_GLOBAL__N_11C1fEi;2A.;;", 0x80, 0, 0},
       {"D:Tt4=s4y:1,0,32;operator()::5=##1;:_ZN1DclEi;2A.;;", 0x80, 0, 0},
       {"", 0x64, 0, 16}});
  RunResult r = session(dir, "set complaints 10\nmaint print type C\nmaint print type D\n", program);
  EXPECT_EQ(r.err, "");
  // The method lists of the dump, by name.
  std::vector<std::string> lists;
  std::regex list(R"(\n  \[\d+\] name '([^']*)' \(0x[0-9a-f]+\) length \d+\n)");
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), list); it != std::sregex_iterator();
       ++it)
    lists.push_back((*it)[1].str());
  EXPECT_EQ(lists, (std::vector<std::string>{"f", "operator()"})) << r.out;
}

TEST(Sessions, Coff) {
  tesk_testing::ScratchDir dir;
  std::vector<unsigned char> image = readers_test::coff_program().image();
  std::string program = dir.file("prog.o");
  FILE *f = std::fopen(program.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(image.data(), 1, image.size(), f);
  std::fclose(f);
  check(dir, program,
        {{"ptype struct point", point_type},
         {"whatis origin_of_axes", "type = struct point\n"},
         {"print (int) BLUE", "$1 = 2\n"},
         {"info line *3", "Line 11 of \"prog.c\" starts at address 0x2 <main+2> and ends at 0x6 "
                          "<main+6>.\n"},
         {"info address main", "Symbol \"main\" is a function at address 0x0.\n"},
         {"list main", listing("prog.c", 5, 14)},
         {"info scope main", "Scope for main:\n" + argc_at_8},
         {"info scope *6", "Scope for *6:\n" + i_at_minus_4 + argc_at_8}});
}

}  // namespace
