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

// An object with two bases, each with its own virtual pointer: the second
// base's part lies 8 bytes into the object.
const std::string parrot_cc = std::string(tesk_testing::m68k_sys3_source) + R"(struct Animal {
  int legs_count;
  Animal() : legs_count(2) {}
  virtual int legs() const { return legs_count; }
};
struct Named {
  int renames;
  Named() : renames(7) {}
  virtual int rename(int k) { return renames + k; }
  int count() const { return renames; }
};
struct Parrot : Animal, Named {
  int words;
  Parrot() : words(40) {}
  int legs() const override { return legs_count + words; }
  int rename(int k) override { return words + k; }
};
extern "C" void _start(void) {
  Parrot polly;
  Named &nr = polly;
  Animal &ar = polly;
  const Named *cnp = &polly;
  int v = nr.rename(1) + ar.legs() + cnp->count();
  sys3(1, v, 0, 0);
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

// A function that a display or a condition can call, a structure with a
// structure member, and one returned by value.
const std::string pairs_c = std::string(tesk_testing::m68k_sys3_source) + R"(struct pair { int lo; int hi; int third; };
struct outer { int tag; struct pair sp; } g = {1, {2, 3, 4}};
int f(int x) { return x + 1; }
struct pair give(int a) { struct pair p = {a, a + 1, a + 2}; return p; }
void _start(void) {
  int n = f(1);
  n += f(2);
  sys3(1, n + g.sp.lo, 0, 0);
  for (;;) {}
}
)";

// Objects returned in memory by one call and passed by reference to
// another, or used as the object of a method, in the same expression.
const std::string returns_cc = std::string(tesk_testing::m68k_sys3_source) + R"(struct Vec {
  int x, y, z;
  int mix(const Vec &o) const { return (x + o.x) + ((y + o.y) << 4) + ((z + o.z) << 8); }
};
Vec walk(const Vec &v, int k) {
  Vec r = {v.x + k, v.y - k, v.z + (k << 2)};
  return r;
}
struct Shape {
  int w, h;
  virtual int area() const { return w + (h << 4); }
};
Shape make_rect(int w, int h) {
  Shape s;
  s.w = w;
  s.h = h;
  return s;
}
int area_ref(const Shape &s) { return s.area(); }
extern "C" void _start(void) {
  Vec c = {2, 5, 10};
  Vec far = walk(c, 3);
  int n = c.mix(far) + far.mix(c) + area_ref(make_rect(7, 1));
  sys3(1, n, 0, 0);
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
  tesk_testing::ScratchDir dir_;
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

// "h" and "hh" print the value as the short or the char the conversion
// names, signed or not as the conversion says.
TEST_F(BoardValues, PrintfCutsShortAndCharConversions) {
  std::string path = program("pairs.c", pairs_c);
  ASSERT_FALSE(path.empty());
  auto r = session(path, "printf \"%hd|%hhx|%hhd|%hu|%hhu|%hx|%ld\\n\", 70000, 300, 200, -1, -1, "
                         "-2, 70000\nprintf \"%hhd|%5hd|%-4hhu|%hi\\n\", g.sp.third + 252, "
                         "f(65535), g.tag - 2, give(32767).hi\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "4464|2c|-56|65535|255|fffe|70000\n0|    0|255 |-32768\n");
}

// A convenience variable copied from a member is an object of its own:
// its members are stored where they are read, and the member it came
// from stays as it was.
TEST_F(BoardValues, MembersOfAVariableCopiedFromAMember) {
  std::string path = program("pairs.c", pairs_c);
  ASSERT_FALSE(path.empty());
  auto r = session(path, "set $s = g.sp\nset $s.lo = 55\nset $s.third = 77\nprint $s\n"
                         "set $w = g\nset $w.sp.lo = 9\nprint $w\n"
                         "set $r = give(20)\nset $r.third = 5\nprint $r\n"
                         "set $m = $w.sp\nset $m.hi = 8\nprint $m\nprint g\ncontinue\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "$1 = {lo = 55, hi = 3, third = 77}\n"
                   "$2 = {tag = 1, sp = {lo = 9, hi = 3, third = 4}}\n"
                   "$3 = {lo = 20, hi = 21, third = 5}\n"
                   "$4 = {lo = 9, hi = 8, third = 4}\n"
                   "$5 = {tag = 1, sp = {lo = 2, hi = 3, third = 4}}\n"
                   "Continuing.\n\nProgram exited with code 07.\n");
  EXPECT_EQ(exit_status_, 7);
}

// A display or a condition whose call stops at a breakpoint inside it is
// not evaluated again by that stop: the call ends with its message, the
// display is disabled, and the program goes on as it would have.
TEST_F(BoardValues, CallsThatStopInsideTheirOwnDisplayOrCondition) {
  std::string path = program("pairs.c", pairs_c);
  ASSERT_FALSE(path.empty());
  auto r = session(path, "display f(10)\nbreak f\ncontinue\ninfo display\nbt\ncontinue\nbt\n"
                         "delete\nbreak f if f(5) > 0\ncontinue\nbt\ncontinue\ncontinue\n");
  const std::string stopped =
      "The program being debugged stopped while in a function called from BRIX.\n"
      "When the function (f) is done executing, BRIX will silently\n"
      "stop (instead of continuing to evaluate the expression containing\n"
      "the function call).\n";
  EXPECT_EQ(r.err, stopped + "Disabling display 1 to avoid infinite recursion.\n"
                   "Error in testing breakpoint condition:\n" + stopped);
  const std::string file = dir_.path() + "/pairs.c";
  auto at_f = [&](int breakpoint, int x) {
    return "\nBreakpoint " + std::to_string(breakpoint) + ", f (x=" + std::to_string(x) +
           ") at " + file + ":9\n9\tint f(int x) { return x + 1; }\n";
  };
  EXPECT_EQ(std::regex_replace(r.out, std::regex("0x[0-9a-f]+"), "0x…"),
            "1: f (10) = 11\n"
            "Breakpoint 1 at 0x…: file " + file + ", line 9.\n"
            "Continuing.\n" + at_f(1, 1) + "1: f (10) = " + at_f(1, 10) +
            "Auto-display expressions now in effect:\nNum Enb Expression\n1:   n  f (10)\n"
            "#0  f (x=10) at " + file + ":9\n#1  <function called from brix>\n"
            "#2  f (x=1) at " + file + ":9\n#3  0x… in _start () at " + file + ":12\n"
            "Continuing.\n"
            "#0  f (x=1) at " + file + ":9\n#1  0x… in _start () at " + file + ":12\n"
            "Breakpoint 2 at 0x…: file " + file + ", line 9.\n"
            "Continuing.\n" + at_f(2, 5) + at_f(2, 5) +
            "#0  f (x=5) at " + file + ":9\n#1  <function called from brix>\n"
            "#2  f (x=2) at " + file + ":9\n#3  0x… in _start () at " + file + ":13\n"
            "Continuing.\nContinuing.\n\nProgram exited with code 07.\n");
  EXPECT_EQ(exit_status_, 7);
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

// With "print object" on, a reference to either base prints the whole
// object at its own address, as dereferencing a pointer does, and a base
// seen as const is complete too (in a const method and through a pointer
// to const).  With "print vtbl" on, each virtual pointer also shows the
// first entry of its table: the overrider for the first base, the thunk
// that adjusts the object for the second.
TEST_F(BoardValues, RunTimeTypesOfReferencesAndConstBases) {
  std::string path =
      program("parrot.cc", parrot_cc, {"-g", "-gdwarf-2", "-fno-exceptions", "-fno-rtti"});
  ASSERT_FALSE(path.empty());
  auto r = session(path, "break Named::count\nbreak 30\nset print object on\ncontinue\n"
                         "print *this\ncontinue\nprint &polly\nprint nr\nprint ar\nprint *cnp\n"
                         "set print vtbl on\nprint polly\nprint nr._vptr$Named\n"
                         "set print vtbl off\nprint polly\nset print object off\nprint nr\n"
                         "continue\n");
  EXPECT_EQ(r.err, "");
  // The object's own address stays; the code addresses go.
  std::smatch polly;
  ASSERT_TRUE(std::regex_search(r.out, polly, std::regex(R"(\(Parrot \*\) (0x[0-9a-f]+))")))
      << r.out;
  std::string out = std::regex_replace(r.out, std::regex(polly[1].str()), "&polly");
  out = std::regex_replace(out, std::regex("0x[0-9a-f]+"), "0x…");
  out = out.substr(out.find("$1"));
  const std::string whole = "{<Animal> = {_vptr$Animal = 0x…, legs_count = 2}, "
                            "<Named> = {_vptr$Named = 0x…, renames = 7}, words = 40}";
  EXPECT_EQ(out,
            "$1 = (Parrot) " + whole + "\n"
            "Continuing.\n\nBreakpoint 2, _start () at " + dir_.path() + "/parrot.cc:30\n"
            "30\t  sys3(1, v, 0, 0);\n"
            "$2 = (Parrot *) &polly\n"
            "$3 = (Parrot &) @&polly: " + whole + "\n"
            "$4 = (Parrot &) @&polly: " + whole + "\n"
            "$5 = (Parrot) " + whole + "\n"
            "$6 = (Parrot) {<Animal> = {_vptr$Animal = 0x… 0x… <Parrot::legs() const>, "
            "legs_count = 2}, <Named> = {_vptr$Named = 0x… 0x… <non-virtual thunk to "
            "Parrot::rename(int)>, renames = 7}, words = 40}\n"
            "$7 = (__vtbl_ptr_type *) 0x… 0x… <non-virtual thunk to Parrot::rename(int)>\n"
            "$8 = (Parrot) " + whole + "\n"
            "$9 = (Named &) @0x…: {_vptr$Named = 0x…, renames = 7}\n"
            "Continuing.\n\nProgram exited with code 0132.\n");
  // 41 + 42 + 7.
  EXPECT_EQ(exit_status_, 90);
}

// A call's frame keeps clear of what an earlier call of the expression
// returned in memory: the object arrives whole, as the program's own
// variables do (the program computes the same sums).
TEST_F(BoardValues, ObjectsReturnedByCallsPassedToCalls) {
  std::string path =
      program("returns.cc", returns_cc, {"-g", "-gdwarf-2", "-fno-exceptions", "-fno-rtti"});
  ASSERT_FALSE(path.empty());
  auto r = session(path, "break 30\ncontinue\nprint c.mix(far)\nprint c.mix(walk(c, 3))\n"
                         "print walk(c, 3).mix(c)\nprint walk(walk(c, 1), 1).mix(walk(c, 3))\n"
                         "print area_ref(make_rect(7, 1))\nprint walk(c, 3).mix(walk(c, 3))\n"
                         "continue\n");
  EXPECT_EQ(r.err, "");
  ASSERT_NE(r.out.find("$1"), std::string::npos) << r.out;
  std::string out = r.out.substr(r.out.find("$1"));
  // far = walk(c, 3) = {5, 2, 22}, walk(walk(c, 1), 1) = {4, 3, 18}.
  EXPECT_EQ(out, "$1 = 8311\n$2 = 8311\n$3 = 8311\n$4 = 10329\n$5 = 23\n$6 = 11338\n"
                 "Continuing.\n\nProgram exited with code 05.\n");
  // 8311 + 8311 + 23.
  EXPECT_EQ(exit_status_, 16645 & 0xff);
}

}  // namespace
