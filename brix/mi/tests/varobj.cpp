// Variable objects over a program's file, without a running board: the
// globals read from the executable.  Children of structures, arrays and
// pointers, C++ base classes and access groups, names, formats, deletion
// and the two layouts of the update and children answers.
#include <gtest/gtest.h>

#include <string>

#include "brix/mi/tests/session-support.h"
#include "testing/qemu-board.h"

namespace {

// Runs scripts of variable object commands in the debugger with only a linked executable loaded,
// and compares the answers as text. The fixture links the C and C++ sources below into one program
// for the whole suite. Each test hands its commands to answers(), which loads that program in a
// new debugger run, checks the whole output and returns it without prompts, so objects made by one
// script are unknown to the next. Expected texts repeat initial values and member counts from the
// two sources, so an edit there has to be matched in the tests.
const char *const c_source = R"(struct pair { int a; int b; };
struct pair both = {5, 6};
struct pair *to_both = &both;
int numbers[3] = {1, 2, 3};
int *to_number = &numbers[1];
void *nothing;
char letter = 'q';
void _start(void) { for (;;) {} }
)";

// The grouping decides the expected counts: one base, two public members, one private and one
// protected make four children of the object, not five. gadget has no initializer, so as a global
// its members read as 0.
const char *const cxx_source = R"(struct base { int b; };
// A struct: its members' access is written out only where it is not the
// default, and the reader takes the default as public.
struct widget : public base {
  int one;
  int two;
 private:
  int three;
 protected:
  int four;
};
widget gadget;
widget *to_gadget = &gadget;
)";

// The directory and the program path are static because linking happens once; the tests only read
// them, so their order does not matter.
class Varobj : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new tesk_testing::ScratchDir;
    std::string message;
    // Both sources go into one executable, so C and C++ objects can be examined after the same
    // load command. An empty path means the link failed, and message then holds the text to
    // report.
    program_ = tesk_testing::link_m68k_program(
        TESK_M68K_KELM, dir_->path(), "prog", {{"prog.c", c_source}, {"widget.cpp", cxx_source}},
        &message);
    if (program_.empty())
      ADD_FAILURE() << message;
  }
  static void TearDownTestSuite() { delete dir_; }
  // A fatal failure here keeps the test body from running, so a failed link does not also produce
  // a pile of text mismatches.
  void SetUp() override { ASSERT_FALSE(program_.empty()); }

  // The answers to LINES after loading the program, without the prompts.
  static std::string answers(const std::string &lines, const std::string &interpreter = "mi2") {
    // The load command goes first and carries no number, so its answer is a bare "^done". No
    // script in these tests ends with an exit command: the debugger meets the end of its input and
    // still has to return 0.
    auto r = mi_test::run_mi("-file-exec-and-symbols " + program_ + "\n" + lines, {}, interpreter);
    // These are EXPECT checks because the ASSERT macros return without a value, which a function
    // returning a string does not allow. The text is still returned after a failure, so the
    // caller's comparison shows it too.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(mi_test::malformed_lines(r.out), "");
    std::string text;
    // Finds the answer to the load command together with the prompt after it; what comes before,
    // such as the first prompt, is dropped as well. Only the first match is cut, so a later bare
    // "^done" from the script itself stays in the text.
    std::size_t at = r.out.find("^done\n(brix) \n");
    // 14 is the length of the searched text: 6 characters for "^done" and its newline, 8 for the
    // prompt and its newline. Without a match the whole output is kept, and the comparison then
    // shows what went wrong.
    at = at == std::string::npos ? 0 : at + 14;
    while (at < r.out.size()) {
      std::size_t end = r.out.find('\n', at);
      std::string line = r.out.substr(at, end - at);
      // Only prompts are left out. Log lines starting with "&" stay, so the tests can check their
      // place before the matching error record.
      if (line != "(brix) ")
        text += line + "\n";
      at = end + 1;
    }
    return text;
  }

  static tesk_testing::ScratchDir *dir_;
  static std::string program_;
};

tesk_testing::ScratchDir *Varobj::dir_;
std::string Varobj::program_;

// A pointer to a structure has the members as its direct children, while a pointer to an int has a
// single child named after the dereferenced expression. A void pointer has none, and its listing
// then has no children field at all.
TEST_F(Varobj, ChildrenOfStructuresArraysAndPointers) {
  // Each command gives one line here, in the same order. var2.b reads 6 from both through to_both,
  // and p.*to_number reads 2 because to_number points at numbers[1]. Arrays and structures answer
  // with a placeholder, "[3]" or "{...}", and the array is not editable while the pointer is.
  EXPECT_TEXT(
      "^done,name=\"var1\",numchild=\"2\",type=\"struct pair\"\n"
      "^done,name=\"var2\",numchild=\"2\",type=\"struct pair *\"\n"
      "^done,numchild=\"2\",children=[child={name=\"var2.a\",exp=\"a\",numchild=\"0\",type=\"int\"},"
      "child={name=\"var2.b\",exp=\"b\",numchild=\"0\",type=\"int\"}]\n"
      "^done,value=\"6\"\n"
      "^done,name=\"p\",numchild=\"1\",type=\"int *\"\n"
      "^done,numchild=\"1\",children=[child={name=\"p.*to_number\",exp=\"*to_number\","
      "numchild=\"0\",type=\"int\"}]\n"
      "^done,value=\"2\"\n"
      "^done,name=\"v\",numchild=\"0\",type=\"void *\"\n"
      "^done,numchild=\"0\"\n"
      "^done,name=\"n\",numchild=\"3\",type=\"int [3]\"\n"
      "^done,value=\"[3]\"\n"
      "^done,value=\"{...}\"\n"
      "^done,attr=\"noneditable\"\n"
      "^done,attr=\"editable\"\n"
      "^done,lang=\"C\",exp=\"*to_number\"\n",
      answers("-var-create - * both\n-var-create - * to_both\n-var-list-children var2\n"
              "-var-evaluate-expression var2.b\n-var-create p * to_number\n"
              "-var-list-children p\n-var-evaluate-expression p.*to_number\n"
              "-var-create v * nothing\n-var-list-children v\n-var-create n * numbers\n"
              "-var-evaluate-expression n\n-var-evaluate-expression var1\n"
              "-var-show-attributes n\n-var-show-attributes p\n"
              "-var-info-expression p.*to_number\n"));
}

// Access groups are children without a value or type of their own, so they become a part of each
// member's name: the object is w.private.three, although the member is just three.
TEST_F(Varobj, ClassesShowBasesAndAccessGroups) {
  // The first "^done" answers the language command. With it the object reports "C++"; the first
  // test, which leaves the language alone on the same program, gets "C" for its objects.
  EXPECT_TEXT(
      "^done\n"
      "^done,name=\"w\",numchild=\"4\",type=\"widget\"\n"
      "^done,numchild=\"4\",children=[child={name=\"w.base\",exp=\"base\",numchild=\"1\","
      "type=\"base\"},child={name=\"w.public\",exp=\"public\",numchild=\"2\"},"
      "child={name=\"w.private\",exp=\"private\",numchild=\"1\"},"
      "child={name=\"w.protected\",exp=\"protected\",numchild=\"1\"}]\n"
      "^done,numchild=\"2\",children=[child={name=\"w.public.one\",exp=\"one\",numchild=\"0\","
      "type=\"int\"},child={name=\"w.public.two\",exp=\"two\",numchild=\"0\",type=\"int\"}]\n"
      "^done,numchild=\"1\",children=[child={name=\"w.private.three\",exp=\"three\","
      "numchild=\"0\",type=\"int\"}]\n"
      "^done,value=\"\"\n"
      "^done,type=\"\"\n"
      "^done,attr=\"noneditable\"\n"
      "^done,value=\"0\"\n"
      "^done,lang=\"C++\",exp=\"gadget\"\n",
      answers("-brix-set language c++\n-var-create w * gadget\n-var-list-children w\n-var-list-children w.public\n"
              "-var-list-children w.private\n-var-evaluate-expression w.public\n"
              "-var-info-type w.public\n-var-show-attributes w.private\n"
              "-var-evaluate-expression w.private.three\n-var-info-expression w\n"));
}

// A name of "-" asks for a generated one, and generated names share one space with chosen ones:
// var1 is refused as a duplicate of the first object.
TEST_F(Varobj, NamesFormatsAndErrors) {
  // An error shows up twice, as a log string ending in an escaped newline and as the error record
  // without it; the failed symbol lookup adds a log line of its own. The value 113 is 0x71 in
  // hexadecimal and 0161 in octal. Formats may be shortened, as "hex" and "o" are, but "binaryx"
  // is refused.
  EXPECT_TEXT(
      "^done,name=\"var1\",numchild=\"0\",type=\"char\"\n"
      "^done,name=\"var2\",numchild=\"0\",type=\"char\"\n"
      "&\"mi_cmd_var_create: name of object must begin with a letter\\n\"\n"
      "^error,msg=\"mi_cmd_var_create: name of object must begin with a letter\"\n"
      "&\"Duplicate variable object name\\n\"\n"
      "^error,msg=\"Duplicate variable object name\"\n"
      "^done,value=\"113 'q'\"\n"
      "^done,format=\"hexadecimal\"\n"
      "^done,value=\"0x71\"\n"
      "^done,format=\"octal\"\n"
      "^done,value=\"0161\"\n"
      "^done,format=\"binary\"\n"
      "^done,format=\"binary\"\n"
      "&\"mi_cmd_var_set_format: Unknown display format: must be: \\\"natural\\\", \\\"binary\\\", "
      "\\\"decimal\\\", \\\"hexadecimal\\\", or \\\"octal\\\"\\n\"\n"
      "^error,msg=\"mi_cmd_var_set_format: Unknown display format: must be: \\\"natural\\\", "
      "\\\"binary\\\", \\\"decimal\\\", \\\"hexadecimal\\\", or \\\"octal\\\"\"\n"
      "&\"Variable object not found\\n\"\n"
      "^error,msg=\"Variable object not found\"\n"
      "&\"mi_cmd_var_create: Usage: NAME FRAME EXPRESSION.\\n\"\n"
      "^error,msg=\"mi_cmd_var_create: Usage: NAME FRAME EXPRESSION.\"\n"
      "&\"No symbol \\\"nosuch\\\" in current context.\\n\"\n"
      "&\"mi_cmd_var_create: unable to create variable object\\n\"\n"
      "^error,msg=\"mi_cmd_var_create: unable to create variable object\"\n"
      "&\"mi_cmd_var_delete: Missing required argument after '-c': variable object name\\n\"\n"
      "^error,msg=\"mi_cmd_var_delete: Missing required argument after '-c': variable object "
      "name\"\n"
      "^done,ndeleted=\"1\"\n",
      answers("-var-create - * letter\n-var-create - * letter\n-var-create 9x * letter\n"
              "-var-create var1 * letter\n-var-evaluate-expression var1\n"
              "-var-set-format var1 hex\n-var-evaluate-expression var1\n"
              "-var-set-format var1 o\n-var-evaluate-expression var1\n"
              "-var-set-format var1 binary\n-var-show-format var1\n"
              "-var-set-format var1 binaryx\n-var-info-type nosuch\n-var-create a b\n"
              "-var-create x * nosuch\n-var-delete -c\n-var-delete var2\n"));
}

TEST_F(Varobj, DeletionAndUpdateLayouts) {
  // Deleting with -c removes the two children and keeps s, so the last command still finds s and
  // counts 1. The order matters: once s itself is deleted, there is nothing left for -c to work
  // on.
  const std::string lines =
      "-var-update *\n-var-create s * both\n-var-list-children s\n-var-create c * letter\n"
      "-var-assign c 65\n-var-assign s.a 7\n-var-update *\n-var-update s.a\n"
      "-var-delete -c s\n-var-delete s\n";
  // Assignments fail against the file, so nothing changes; the answers
  // differ only in how the groups are written.
  std::string mi2 = answers(lines), mi1 = answers(lines, "mi1");
  // rfind with position 0 tests for a prefix. The text stops at "0x" because the address after it
  // depends on how the program was linked.
  EXPECT_EQ(mi2.rfind("^done,changelist=[]\n"
                      "^done,name=\"s\",numchild=\"2\",type=\"struct pair\"\n"
                      "^done,numchild=\"2\",children=[child={name=\"s.a\",exp=\"a\",numchild=\"0\","
                      "type=\"int\"},child={name=\"s.b\",exp=\"b\",numchild=\"0\",type=\"int\"}]\n"
                      "^done,name=\"c\",numchild=\"0\",type=\"char\"\n"
                      "&\"Cannot access memory at address 0x",
                      0),
            0u)
      << mi2;
  // Updating everything reports nothing, yet updating the child s.a by its own name answers that
  // it is out of scope.
  EXPECT_NE(mi2.find("^done,changelist=[]\n^done,changelist=[{name=\"s.a\",in_scope=\"false\"}]\n"
                     "^done,ndeleted=\"2\"\n^done,ndeleted=\"1\"\n"),
            std::string::npos)
      << mi2;
  // Under "mi1" the list is written in braces and the fields of the entry stand in it directly,
  // without a tuple around them.
  EXPECT_NE(mi1.find("^done,changelist={}\n^done,changelist={name=\"s.a\",in_scope=\"false\"}\n"
                     "^done,ndeleted=\"2\"\n^done,ndeleted=\"1\"\n"),
            std::string::npos)
      << mi1;
  EXPECT_NE(mi1.find("^done,numchild=\"2\",children={child={name=\"s.a\""), std::string::npos)
      << mi1;
}

// Convenience variables change without a program: two objects changed in
// one update are two tuples under "mi2" and six fields side by side under
// "mi1"; an unchanged third is not reported.
TEST_F(Varobj, ChangesOfOneUpdateInBothLayouts) {
  // Each -interpreter-exec runs several console commands but gives a single "^done". The second
  // one leaves $three alone, so that object must be missing from the update.
  const std::string lines =
      "-interpreter-exec console \"set $one = 1\" \"set $two = 2\" \"set $three = 3\"\n"
      "-var-create one * $one\n-var-create two * $two\n-var-create three * $three\n"
      "-interpreter-exec console \"set $one = 10\" \"set $two = 20\"\n"
      "-var-update *\n-var-update *\n";
  const std::string created =
      "^done\n"
      "^done,name=\"one\",numchild=\"0\",type=\"int\"\n"
      "^done,name=\"two\",numchild=\"0\",type=\"int\"\n"
      "^done,name=\"three\",numchild=\"0\",type=\"int\"\n"
      "^done\n";
  // Objects are listed from the newest to the oldest, so two comes before one. The first update
  // also takes over the new values, which is why the second finds nothing.
  EXPECT_TEXT(created +
                  "^done,changelist=[{name=\"two\",in_scope=\"true\",type_changed=\"false\"},"
                  "{name=\"one\",in_scope=\"true\",type_changed=\"false\"}]\n"
                  "^done,changelist=[]\n",
              answers(lines));
  EXPECT_TEXT(created +
                  "^done,changelist={name=\"two\",in_scope=\"true\",type_changed=\"false\","
                  "name=\"one\",in_scope=\"true\",type_changed=\"false\"}\n"
                  "^done,changelist={}\n",
              answers(lines, "mi1"));
}

}  // namespace

// Objects keep no pointers into symbol tables or convenience variables
// that are gone: once the symbols are discarded, an object on a
// convenience variable or a global is out of scope, with no type and no
// children; one that follows the selected frame is made again once the
// program is loaded again.
TEST_F(Varobj, ObjectsLetGoOfDiscardedSymbols) {
  // Loading without a file name discards the symbols. The next update tries to evaluate sel again,
  // which logs the missing symbol table before the change list. head loses its children, so head.a
  // is no longer found, but it keeps its expression text. After the reload only sel, created with
  // "@", comes back, with its type and child count given anew; head and vc, created with "*", are
  // reported out of scope a second time.
  EXPECT_TEXT(
      "^done,value=\"{a = 5, b = 6}\"\n"
      "^done,name=\"vc\",numchild=\"2\",type=\"struct pair\"\n"
      "^done,name=\"head\",numchild=\"2\",type=\"struct pair *\"\n"
      "^done,name=\"sel\",numchild=\"0\",type=\"char\"\n"
      "^done,numchild=\"2\",children=[child={name=\"head.a\",exp=\"a\",numchild=\"0\",type=\"int\"},"
      "child={name=\"head.b\",exp=\"b\",numchild=\"0\",type=\"int\"}]\n"
      "^done\n"
      "&\"No symbol table is loaded.  Use the \\\"file\\\" command.\\n\"\n"
      "^done,changelist=[{name=\"sel\",in_scope=\"false\"},{name=\"head\",in_scope=\"false\"},"
      "{name=\"vc\",in_scope=\"false\"}]\n"
      "^done,type=\"\"\n"
      "^done,type=\"\"\n"
      "^done,numchild=\"0\"\n"
      "&\"Variable object not found\\n\"\n"
      "^error,msg=\"Variable object not found\"\n"
      "^done,value=\"\"\n"
      "^done,attr=\"noneditable\"\n"
      "^done,lang=\"C\",exp=\"to_both\"\n"
      "^done\n"
      "^done,changelist=[{name=\"sel\",in_scope=\"true\",new_type=\"char\",new_num_children=\"0\"},"
      "{name=\"head\",in_scope=\"false\"},{name=\"vc\",in_scope=\"false\"}]\n"
      "^done,value=\"113 'q'\"\n"
      "^done,ndeleted=\"1\"\n",
      answers("-data-evaluate-expression \"$c = both\"\n-var-create vc * $c\n"
              "-var-create head * to_both\n-var-create sel @ letter\n-var-list-children head\n"
              "-file-exec-and-symbols\n-var-update *\n-var-info-type vc\n-var-info-type head\n"
              "-var-list-children head\n-var-evaluate-expression head.a\n"
              "-var-evaluate-expression vc\n-var-show-attributes head\n-var-info-expression head\n"
              "-file-exec-and-symbols " + program_ + "\n-var-update *\n"
              "-var-evaluate-expression sel\n-var-delete vc\n"));
}
