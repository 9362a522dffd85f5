// The executor through the debugger program: one result record and one
// prompt per input line, errors as single "^error" records, plain command
// lines echoed to the log stream, "interpreter-exec" and "brix-exit".
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "brix/mi/tests/session-support.h"

namespace {

struct Case {
  const char *input;
  const char *expected;  // after the first prompt
};

// Through the event loop and through the plain loop alike; the end of the
// input ends either cleanly.
void check(const char *interpreter, const Case &c) {
  for (const char *loop : {"--async", "--noasync"}) {
    auto r = mi_test::run_mi(c.input, {loop}, interpreter);
    EXPECT_EQ(r.status, 0) << loop << " " << r.err;
    EXPECT_TEXT(std::string("(brix) \n") + c.expected, r.out) << loop;
    EXPECT_EQ(mi_test::malformed_lines(r.out), "");
  }
}

TEST(Executor, AnswersEveryLineWithOneRecordAndAPrompt) {
  const Case cases[] = {
      {"-brix-version\n",
       "~\"Zunt brix 1.0\\n\"\n"
       "~\"Copyright (C) the tesk developers.\\nThis program is free software; you may "
       "redistribute it under the terms of its\"\n"
       "~\"\\nlicence.  Type \\\"show copying\\\" to see the conditions.\"\n"
       "~\"\\nThere is absolutely no warranty for BRIX.  Type \\\"show warranty\\\" for "
       "details.\"\n"
       "~\"\\n\"\n"
       "~\"This BRIX was configured as \\\"--host=x86_64-pc-linux "
       "--target=m68k-unknown-elf\\\".\\n\"\n"
       "^done\n(brix) \n"},
      {"-nonsense x\n", "^error,msg=\"Undefined MI command: nonsense\"\n(brix) \n"},
      {"\n", "&\"\\n\"\n^done\n(brix) \n"},
      {"77echo hi\\n\n", "&\"echo hi\\\\n\\n\"\n~\"hi\\n\"\n77^done\n(brix) \n"},
      {"3-trace-stop\n",
       "3^error,msg=\"Undefined mi command: trace-stop (missing implementation)\"\n(brix) \n"},
      {"12-data-evaluate-expression 1+2*3\n-data-evaluate-expression \"'A'\"\n",
       "12^done,value=\"7\"\n(brix) \n^done,value=\"65 'A'\"\n(brix) \n"},
      {"-data-evaluate-expression\n",
       "^error,msg=\"mi_cmd_data_evaluate_expression: Usage: -data-evaluate-expression "
       "expression\"\n(brix) \n"},
      {"4-data-evaluate-expression nosuch\n",
       "&\"No symbol table is loaded.  Use the \\\"file\\\" command.\\n\"\n"
       "4^error,msg=\"No symbol table is loaded.  Use the \\\"file\\\" command.\"\n(brix) \n"},
      {"-interpreter-exec console \"echo a\\\\n\" \"echo b\\\\n\"\n",
       "~\"a\\n\"\n~\"b\\n\"\n^done\n(brix) \n"},
      {"-interpreter-exec console \"frobnicate\" \"echo b\\\\n\"\n",
       "&\"Undefined command: \\\"frobnicate\\\".  Try \\\"help\\\".\\n\"\n"
       "^error,msg=\"Undefined command: \\\"frobnicate\\\".  Try \\\"help\\\".\"\n(brix) \n"},
      {"-interpreter-exec nosuch \"echo\"\n-interpreter-exec console\n",
       "^error,msg=\"mi_cmd_interpreter_exec: could not find interpreter \\\"nosuch\\\"\"\n"
       "(brix) \n"
       "^error,msg=\"mi_cmd_interpreter_exec: Usage: -interpreter-exec interp command\"\n"
       "(brix) \n"},
      {"-environment-pwd x\n",
       "&\"mi_cmd_env_pwd: No arguments required\\n\"\n"
       "^error,msg=\"mi_cmd_env_pwd: No arguments required\"\n(brix) \n"},
      {"-data-read-memory -x\n",
       "&\"mi_cmd_data_read_memory: Unknown option ``x''\\n\"\n"
       "^error,msg=\"mi_cmd_data_read_memory: Unknown option ``x''\"\n(brix) \n"},
      {"-stack-list-frames\n",
       "&\"mi_cmd_stack_list_frames: No stack.\\n\"\n"
       "^error,msg=\"mi_cmd_stack_list_frames: No stack.\"\n(brix) \n"},
      {"-exec-interrupt\n",
       "^error,msg=\"mi_cmd_exec_interrupt: Inferior not executing.\"\n(brix) \n"},
      {"-data-disassemble -s 0 0\n-data-disassemble -s 0 -e 4 2\n",
       "&\"mi_cmd_disassemble: Usage: ( [-f filename -l linenum [-n howmany]] | [-s startaddr -e "
       "endaddr]) [--] mixed_mode.\\n\"\n"
       "^error,msg=\"mi_cmd_disassemble: Usage: ( [-f filename -l linenum [-n howmany]] | [-s "
       "startaddr -e endaddr]) [--] mixed_mode.\"\n(brix) \n"
       "&\"mi_cmd_disassemble: Mixed_mode argument must be 0 or 1.\\n\"\n"
       "^error,msg=\"mi_cmd_disassemble: Mixed_mode argument must be 0 or 1.\"\n(brix) \n"},
      // The log of variable objects gives the frame address once in hex.
      {"-interpreter-exec console \"set debugvarobj 1\"\n-var-create w 0x1234 3\n",
       "^done\n(brix) \n"
       "&\"Name=\\\"w\\\", Frame=\\\"0x1234\\\" (0x00001234), Expression=\\\"3\\\"\\n\"\n"
       "^done,name=\"w\",numchild=\"0\",type=\"int\"\n(brix) \n"},
      // A user command that redefines itself finishes its own body; the
      // next run has the new one.
      {"-interpreter-exec console \"define u0\"\necho old-a\\n\ndefine u0\necho old-b\\n\nend\n"
       "-interpreter-exec console u0\necho new\\n\nend\n-interpreter-exec console u0\n",
       "^done\n(brix) \n~\"old-a\\n\"\n~\"old-b\\n\"\n^done\n(brix) \n~\"new\\n\"\n^done\n(brix) \n"},
      {"5-brix-exit\n-brix-version\n", "5^exit\n"},
  };
  for (const Case &c : cases)
    check("mi", c);
}

TEST(Executor, VersionOneKeepsItsOwnLayouts) {
  // Version 1 answers "environment-pwd" through the console command.
  auto r = mi_test::run_mi("-environment-pwd\n", {}, "mi1");
  EXPECT_EQ(r.out.find("^done,cwd="), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("~\"Working directory "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n^done\n(brix) \n"), std::string::npos) << r.out;
  r = mi_test::run_mi("-environment-pwd\n", {}, "mi2");
  EXPECT_NE(r.out.find("^done,cwd=\""), std::string::npos) << r.out;
  EXPECT_EQ(mi_test::malformed_lines(r.out), "");
}

TEST(Executor, TheConsoleCanRunMachineCommands) {
  // The console's "interpreter-exec" switches to the machine interface for
  // the one command and back, so the console's own output stays plain.
  tesk_testing::RunOptions options;
  options.stdin_text = "interpreter-exec mi \"-data-evaluate-expression 6*7\"\necho back\\n\n";
  auto r = tesk_testing::run(tesk_testing::bin("m68k-brix"), {"-q", "-nx"}, options);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TEXT("(brix) ^done,value=\"42\"\n(brix) \n(brix) back\n(brix) ", r.out);
}

// The console text of each command is its own records, laid out as if the
// line began with it: a line the previous command left open does not make
// the next one wrap.
TEST(Executor, ConsoleTextDoesNotCarryIntoTheNextCommand) {
  tesk_testing::ScratchDir dir;
  std::string source = dir.write("data.c", "struct pt { int x, y; } point = {4, 5};\n");
  std::string object = dir.file("data.o");
  auto c = tesk_testing::run("/usr/bin/env",
                             {"clang", "--target=m68k-elf", "-gdwarf-2", "-c", source, "-o", object});
  ASSERT_EQ(c.status, 0) << c.err;
  for (const char *loop : {"--async", "--noasync"}) {
    auto r = mi_test::run_mi("-interpreter-exec console \"set width 40\"\n"
                             "-interpreter-exec console \"echo 12345678901234567890123456789012345\"\n"
                             "-interpreter-exec console \"output point\"\n",
                             {loop, object});
    EXPECT_TEXT("(brix) \n^done\n(brix) \n"
                "~\"12345678901234567890123456789012345\"\n^done\n(brix) \n"
                "~\"{\"\n~\"x = 4, \"\n~\"y = 5}\"\n^done\n(brix) \n",
                r.out)
        << loop;
  }
}

// A source line that the line table splits into several rows is one
// src_and_asm_line holding all of its instructions, whether the listing
// runs to the end of the function or is cut short by a count: the list
// never mixes such tuples with bare instructions.
TEST(Executor, MixedListingKeepsEachLinesInstructionsTogether) {
  tesk_testing::ScratchDir dir;
  std::string source = dir.write("square.c", "int square(int v) { int r = v * v; return r + v; }\n");
  std::string object = dir.file("square.o");
  auto c = tesk_testing::run("/usr/bin/env",
                             {"clang", "--target=m68k-elf", "-gdwarf-2", "-O0", "-c", source, "-o", object});
  ASSERT_EQ(c.status, 0) << c.err;
  const std::regex one_line(
      "\\^done,asm_insns=\\[src_and_asm_line=\\{line=\"1\",file=\"[^\"]*square.c\","
      "line_asm_insn=\\[(\\{[^{}]*\\},)*\\{[^{}]*\\}\\]\\}\\]");
  for (const char *count : {"-1", "8", "3"}) {
    auto r = mi_test::run_mi(std::string("-data-disassemble -f square.c -l 1 -n ") + count + " 1\n",
                             {object});
    EXPECT_EQ(mi_test::malformed_lines(r.out), "") << count;
    std::size_t at = r.out.find("^done");
    ASSERT_NE(at, std::string::npos) << r.out;
    std::string record = r.out.substr(at, r.out.find('\n', at) - at);
    EXPECT_TRUE(std::regex_match(record, one_line)) << count << ": " << record;
  }
}

}  // namespace
