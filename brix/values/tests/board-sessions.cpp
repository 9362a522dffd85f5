// Expressions evaluated against programs running on the real board
// (qemu-m68k): calls through function pointers held in structures, printf
// conversions the debugger refuses, and the run-time types of C++ objects
// seen through references.  Expected answers follow from the sources and
// from what the programs compute themselves (their exit codes).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "brix/tests/programs.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

const std::string calls_c = std::string(tesk_testing::m68k_sys3_source) + R"(int sub(int a, int b) { return a - b; }
struct op { const char *name; int (*fn)(int, int); };
struct op table[2] = {{"sub", sub}, {"sub2", sub}};
struct op *tp = table;
struct { int pad[3]; struct op o; } nest = {{7, 8, 9}, {"n", sub}};
void _start(void) {
  int x = table[0].fn(7, 2) + tp[1].fn(10, 2);
  sys3(1, x, 0, 0);
  for (;;) {}
}
)";

const std::string objects_cc = std::string(tesk_testing::m68k_sys3_source) + R"(struct B { int b; B() : b(1) {} virtual int f() { return b; } };
struct D : B { int d; D() : d(2) {} int f() override { return d; } };
extern "C" void _start(void) {
  D obj;
  B &r = obj;
  B *p = &obj;
  int n = r.f() + p->f();
  sys3(1, n, 0, 0);
  for (;;) {}
}
)";

// A structure whose method table takes the structure itself, reached
// first through another structure's member.
const std::string encoding_c = std::string(tesk_testing::m68k_sys3_source) + R"(typedef struct enc ENC;
typedef int (*SCAN)(const ENC *, const char *);
struct outer { int tag; const ENC *e; };
extern const ENC utf8;
struct outer o = {1, &utf8};
struct enc { int n; SCAN scanners[2]; };
int first(const ENC *enc, const char *text) { return enc->n + text[0]; }
int second(const ENC *enc, const char *text) { return enc->n - text[0]; }
const ENC utf8 = {80, {first, second}};
void _start(void) {
  const ENC *e = o.e;
  sys3(1, e->scanners[1](e, "A"), 0, 0);
}
)";

class BoardValues : public ::testing::Test {
 protected:
  std::string program(const std::string &file, const std::string &source,
                      const std::vector<std::string> &flags = {"-g", "-gdwarf-2"}) {
    std::string message;
    std::string path = tesk_testing::link_m68k_program(TESK_M68K_KELM, dir_.path(), "prog",
                                                       {{file, source}}, &message, flags);
    EXPECT_FALSE(path.empty()) << message;
    return path;
  }
  // SCRIPT after "target remote", read from standard input so that an
  // error does not end the session; the answers without the banner lines
  // up to the first stop and without prompts.
  tesk_testing::RunResult session(const std::string &program, const std::string &script) {
    tesk_testing::RunResult r = brix_test::board_session_from_stdin(
        program, dir_.path(), "echo ==\\n\n" + script, &exit_status_);
    r.out = std::regex_replace(r.out, std::regex(R"(\(brix\) )"), "");
    std::size_t marker = r.out.find("==\n");
    EXPECT_NE(marker, std::string::npos) << r.out;
    if (marker != std::string::npos)
      r.out = r.out.substr(marker + 3);
    return r;
  }
  tesk_testing::TempDir dir_;
  int exit_status_ = -1;
};

// A member that holds a function pointer is called with just the arguments
// given, through ".", "->", a subscripted pointer and a nested member, as
// the program calls it; the result agrees with the program's exit code.
TEST_F(BoardValues, CallsThroughFunctionPointerMembers) {
  std::string path = program("calls.c", calls_c);
  ASSERT_FALSE(path.empty());
  auto r = session(path,
                   "print table[0].fn(7, 2)\nprint tp->fn(9, 2)\nprint tp[1].fn(10, 2)\n"
                   "print nest.o.fn(1, 2)\nprint (*table[0].fn)(7, 2)\nwhatis table[1].fn(1, 1)\n"
                   "print table[0].fn(7, 2) + tp[1].fn(10, 2)\ncontinue\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "$1 = 5\n$2 = 7\n$3 = 8\n$4 = -1\n$5 = 5\ntype = int\n$6 = 13\n"
            "Continuing.\n\nProgram exited with code 015.\n");
  EXPECT_EQ(exit_status_, 13);
}

// The parameter "const ENC *" is met again inside struct enc while the
// member o.e of that same type is still being read: it keeps its type
// (it was void).
TEST_F(BoardValues, ParameterTypeReachedAgainThroughAMember) {
  std::string path = program("encoding.c", encoding_c);
  ASSERT_FALSE(path.empty());
  auto r = session(path, "ptype o.e->scanners\nwhatis *o.e->scanners[1]\n"
                         "print *o.e->scanners[1]\nptype o\ncontinue\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(std::regex_replace(r.out, std::regex("0x[0-9a-f]+"), "0x…"),
            "type = int (*[2])(const ENC *, const char *)\n"
            "type = int (const ENC *, const char *)\n"
            "$1 = {int (const ENC *, const char *)} 0x… <second>\n"
            "type = struct outer {\n    int tag;\n    const ENC *e;\n}\n"
            "Continuing.\n\nProgram exited with code 017.\n");
  EXPECT_EQ(exit_status_, 15);
}

// The text before a refused long long conversion is printed; so is every
// piece before it.
TEST_F(BoardValues, PrintfPrintsUpToTheLongLongConversion) {
  std::string path = program("calls.c", calls_c);
  ASSERT_FALSE(path.empty());
  auto r = session(path,
                   "printf \"%d and %lld\\n\", 5, 6\necho |\\n\n"
                   "printf \"%s: 100%% %llx\\n\", table[1].name, 6\necho |\\n\n"
                   "printf \"%lld\\n\"\n");
  EXPECT_EQ(r.out, "5 and |\nsub2: 100% |\n");
  EXPECT_EQ(r.err,
            "long long not supported in printf\nlong long not supported in printf\n"
            "Wrong number of arguments for specified format-string\n");
}

// With "print object" on, whatis on a reference shows the referred
// object's run-time type, as it does for a pointer.
TEST_F(BoardValues, RealTypeThroughAReference) {
  std::string path =
      program("objects.cc", objects_cc, {"-g", "-gdwarf-2", "-fno-exceptions", "-fno-rtti"});
  ASSERT_FALSE(path.empty());
  auto r = session(path,
                   "break 13\ncontinue\nset print object on\nwhatis r\nwhatis p\nprint r.f()\n"
                   "set print object off\nwhatis r\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(std::regex_replace(r.out, std::regex("0x[0-9a-f]+"), "0x…"),
            "Breakpoint 1 at 0x…: file " + dir_.path() + "/objects.cc, line 13.\n"
            "Continuing.\n\nBreakpoint 1, _start () at " + dir_.path() + "/objects.cc:13\n"
            "13\t  int n = r.f() + p->f();\n"
            "type = /* real type = D & */\nB &\n"
            "type = /* real type = D * */\nB *\n"
            "$1 = 2\n"
            "type = B &\n");
}

// An expression whose object only evaluating it would give (a subscript,
// an address) still has its static type shown: an object that cannot be
// read has no run-time type, and no memory error ends the command.  The
// address and the size of a reference are those of the object it refers to.
TEST_F(BoardValues, TypesOfObjectsNotRead) {
  std::string path =
      program("objects.cc", objects_cc, {"-g", "-gdwarf-2", "-fno-exceptions", "-fno-rtti"});
  ASSERT_FALSE(path.empty());
  auto r = session(path, "break 13\ncontinue\nset print object on\nwhatis (&p)[0]\nwhatis &obj\n"
                         "whatis &r\nprint &r == p\nprint sizeof(r)\nprint sizeof r == sizeof(B)\n"
                         "whatis p\n");
  EXPECT_EQ(r.err, "");
  const std::string stop = "13\t  int n = r.f() + p->f();\n";
  std::string out = r.out.substr(r.out.find(stop) + stop.size());
  EXPECT_EQ(out, "type = B *\ntype = D *\ntype = B *\n$1 = true\n$2 = 8\n$3 = true\n"
                 "type = /* real type = D * */\nB *\n");
}

}  // namespace
