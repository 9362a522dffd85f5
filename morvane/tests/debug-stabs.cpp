// The stabs reader through the C-like printer: every type descriptor and
// range rule, constants, cross references, units and blocks, C++ classes
// with stub methods and their old-style mangled argument types, and the
// failures and warnings of malformed stabs.
#include "morvane/tests/debug-support.h"

namespace {

using namespace debug_test;

// A range over itself with the limits of a signed 32-bit number, which the reader takes as int32.
// Type (0,1) in the strings below depends on it.
constexpr const char *int_stab = "int:t(0,1)=r(0,1);-2147483648;2147483647;";

// A unit "t.c" with int defined, then ENTRIES.
std::vector<Stab> unit(std::vector<Stab> entries) {
  // The two entries in front account for the "t.c:" heading and the int typedef at the top of the
  // expected texts. ENTRIES should number their own types from (0,2), as (0,1) is taken.
  std::vector<Stab> all = {{0x64, 0, 0, "t.c"}, {0x80, 0, 0, int_stab}};
  all.insert(all.end(), entries.begin(), entries.end());
  return all;
}

// Entries of type 0x80 with value 0, for tests in which the string alone matters. Variables
// declared this way print with address 0.
std::vector<Stab> lsyms(std::initializer_list<const char *> strings) {
  std::vector<Stab> out;
  for (const char *s : strings) out.push_back({0x80, 0, 0, s});
  return unit(out);
}

TEST(DebugStabs, RangesAndBuiltins) {
  // Bounds decide the type. 0 to 127 over itself is int8 and 0 to -1 is uint32, while 1 to 10 fits
  // no basic type and stays a range. An upper bound of 0 under a positive lower one gives a float
  // of that many bytes: 4 is float, and 8 over itself complex double. An upper bound of -2 means 2
  // unsigned bytes. The octal bounds are the limits of 64 bits, and a type equal to itself is
  // void. Negative type numbers are builtins, whose own typedefs are printed just before the first
  // use.
  EXPECT_EQ(stabs_text(lsyms({"char:t(0,2)=r(0,2);0;127;", "uc:t(0,3)=r(0,3);0;255;",
                              "long long int:t(0,4)=r(0,4);01000000000000000000000;0777777777777777777777;",
                              "long long unsigned int:t(0,5)=r(0,5);0;01777777777777777777777;",
                              "flt:t(0,6)=r(0,1);4;0;", "nothing:t(0,7)=(0,7)", "u:t(0,8)=r(0,1);0;-1;",
                              "sub:t(0,9)=r(0,1);1;10;", "cx:t(0,10)=r(0,10);8;0;", "s2:t(0,11)=r(0,11);-32768;32767;",
                              "bi:t(0,12)=bs4;0;32;", "bv:t(0,13)=bu4;0;0;", "bf:t(0,14)=R1;8;", "bc:t(0,15)=R3;16;",
                              "neg:t(0,16)=r(0,1);0;-2;", "bool:t(0,17)=(0,-16)", "ll:t(0,18)=(0,-32)"})),
            "t.c:\n"
            "typedef int32 int;\n"
            "typedef int8 char;\n"
            "typedef uint8 uc;\n"
            "typedef int64 long long int;\n"
            "typedef uint64 long long unsigned int;\n"
            "typedef float flt;\n"
            "typedef void nothing;\n"
            "typedef uint32 u;\n"
            "typedef range (int):0x0000000000000001:0x000000000000000a sub;\n"
            "typedef complex double cx;\n"
            "typedef int16 s2;\n"
            "typedef int32 bi;\n"
            "typedef void bv;\n"
            "typedef double bf;\n"
            "typedef complex float128 bc;\n"
            "typedef uint16 neg;\n"
            "typedef bool32 boolean;\n"
            "typedef boolean bool;\n"
            "typedef uint64 unsigned long long;\n"
            "typedef unsigned long long ll;\n");
}

TEST(DebugStabs, DerivedTypes) {
  std::string err;
  // Bounds 0 and 9 print as a count of 10, bounds 1 and 10 as a pair, and an upper bound that is
  // no number as []. The argument list of m ends with a void type, which closes it; mv has none
  // and so prints with "...". fw points to (0,16) before that is defined and still resolves to
  // int. Enumerators print a value only when it is not the previous one plus 1, so WHITE after
  // BLUE = 5 has none.
  EXPECT_EQ(stabs_text(lsyms({"pa:t(0,2)=*(0,3)=ar(0,1);0;9;(0,1)", "pf:t(0,4)=*(0,5)=f(0,1)", "ci:t(0,6)=k(0,1)",
                              "vi:t(0,7)=B(0,1)", "ri:t(0,8)=&(0,1)", "st:t(0,9)=S(0,1)",
                              "adj:t(0,12)=ar(0,1);0;T;(0,1)", "arr1:t(0,13)=ar(0,1);1;10;(0,1)",
                              "sz:t(0,14)=@s64;r(0,14);0;-1;", "fw:t(0,15)=*(0,16)", "later:t(0,16)=(0,1)",
                              "str:t(0,17)=@S;ar(0,1);0;3;(0,1)", "ii:t(0,18)=ar0;0;1;(0,1)",
                              "m:t(0,19)=#(0,1),(0,1),(0,1),(0,23)=(0,23);", "mv:t(0,20)=#(0,1),(0,1),(0,1);",
                              "mu:t(0,21)=##(0,1);", "col:T(0,22)=eRED:0,GREEN:1,BLUE:5,WHITE:6,-X:-1,;"}),
                       &err),
            "t.c:\n"
            "typedef int32 int;\n"
            "typedef int (*pa)[0x000000000000000a];\n"
            "typedef int (*pf) (/* unknown */);\n"
            "typedef int const ci;\n"
            "typedef int volatile vi;\n"
            "typedef int &ri;\n"
            "typedef set { int } st;\n"
            "typedef int adj[];\n"
            "typedef int arr1[0x0000000000000001:0x000000000000000a];\n"
            "typedef uint64 sz;\n"
            "typedef int *fw;\n"
            "typedef int later;\n"
            "typedef int str[0x0000000000000004] /* string */;\n"
            "typedef int ii[0x0000000000000002];\n"
            "typedef int int::m (int);\n"
            "typedef int int::mv (int, ...);\n"
            "typedef int ::mu (/* unknown */);\n"
            "enum col { RED, GREEN, BLUE = 0x0000000000000005, WHITE, -X = 0xffffffffffffffff };\n");
  // From sz alone: its range 0 to -1 makes a 4-byte type, then the attribute @s64 asks for 64
  // bits, which is 8 bytes.
  EXPECT_EQ(err, "Warning: changing type size from 4 to 8\n");
}

TEST(DebugStabs, ConstantsAndCrossReferences) {
  // node refers to its own tag while it is still being read and must end up with the same id 1.
  // The other tags are never defined: they print with id 0 or as undefined, and are listed after
  // everything else, last mentioned first. The tag of pt ends at the first colon after its
  // template arguments, so "::it" is not part of it.
  EXPECT_EQ(stabs_text(lsyms({"pi:c=r3.14", "answer:c=i42", "neg:c=i-1", "e:c=e(0,1),3",
                              "node:T(0,2)=s8next:(0,3)=*(0,4)=xsnode:,0,32;v:(0,1),32,32;;",
                              "pu:t(0,5)=*(0,6)=xuundef:", "pe:t(0,7)=*(0,8)=xecolor:",
                              "pt:t(0,9)=*(0,10)=xsvec<int,vec<char> >::it:"})),
            "t.c:\n"
            "typedef int32 int;\n"
            "const double pi = 3.14;\n"
            "const int answer = 0x000000000000002a;\n"
            "const int neg = 0xffffffffffffffff;\n"
            "const int e = 0x0000000000000003;\n"
            "struct node { /* size 8 id 1 */\n"
            "  struct node /* id 1 */ *next; /* bitsize 0x0000000000000020, bitpos 0x0000000000000000 */\n"
            "  int v; /* bitsize 0x0000000000000020, bitpos 0x0000000000000020 */\n"
            "};\n"
            "typedef union undef /* id 0 */ *pu;\n"
            "typedef enum color *pe;\n"
            "typedef struct vec<int,vec<char> > /* id 0 */ *pt;\n"
            "struct vec<int,vec<char> > { /* id 0 */\n"
            "};\n"
            "enum color { /* undefined */ };\n"
            "union undef { /* id 0 */\n"
            "};\n");
}

TEST(DebugStabs, FunctionsBlocksAndLines) {
  // Addresses in sections are offsets from the function's start.
  EXPECT_EQ(stabs_text({{0x64, 0, 0x100, "/src/"},
                        {0x64, 0, 0x100, "a.c"},
                        {0x80, 0, 0, int_stab},
                        {0x20, 0, 0, "counter:G(0,1)"},
                        {0x26, 0, 0x2000, "hidden:S(0,1)"},
                        {0x24, 0, 0x100, "main:F(0,1)"},
                        {0xa0, 0, 8, "argc:p(0,1)"},
                        {0x40, 0, 4, "rp:P(0,1)"},
                        {0x44, 3, 0, ""},
                        {0x80, 0, 0xfffffffc, "i:(0,1)"},
                        {0x40, 0, 5, "r:r(0,1)"},
                        {0xc0, 0, 0, ""},
                        {0x84, 0, 0, "inc.h"},
                        {0x44, 4, 8, ""},
                        {0x26, 0, 0x3000, "keep:V(0,1)"},
                        {0xc0, 0, 0xc, ""},
                        {0xe0, 0, 0xe, ""},
                        {0xe0, 0, 0x10, ""},
                        {0x24, 0, 0x20, ""},
                        {0x24, 0, 0x200, "helper:f(0,1)"},
                        {0x24, 0, 0x210, "other:F(0,1)"},
                        {0x44, 9, 4, ""},
                        {0x64, 0, 0x300, ""}}),
            "/src/a.c:\n"
            "typedef int32 int;\n"
            "int counter /* 0x0000000000000000 */;\n"
            "static int hidden /* 0x0000000000002000 */;\n"
            "int main (int argc /* 0x0000000000000008 */, register int rp /* 0x0000000000000004 */)\n"
            "{ /* 0x0000000000000100 */\n"
            "  { /* 0x0000000000000100 */\n"
            "    register int r /* 0x0000000000000005 */;\n"
            "    int i /* 0x00000000fffffffc */;\n"
            "    /* file /src/a.c line 3 addr 0x0000000000000100 */\n"
            "    /* file inc.h line 4 addr 0x0000000000000108 */\n"
            "    { /* 0x000000000000010c */\n"
            "      static int keep /* 0x0000000000003000 */;\n"
            "    } /* 0x000000000000010e */\n"
            "  } /* 0x0000000000000110 */\n"
            "} /* 0x0000000000000120 */\n"
            " inc.h:\n"
            "static int helper ()\n"
            "{ /* 0x0000000000000200 */\n"
            "} /* 0x0000000000000210 */\n"
            "int other ()\n"
            "{ /* 0x0000000000000210 */\n"
            "  /* file inc.h line 9 addr 0x0000000000000214 */\n"
            "} /* 0x0000000000000300 */\n");
}

// "Tt" defines a tag and a typedef at once, so each class is followed by a typedef of the same
// name. The classes build on one another: B derives from A and E from D, and the printed ids
// follow the order of definition.
TEST(DebugStabs, CxxClasses) {
  // In a base such as 020 the digits are virtual, visibility and then the offset, so 120 in E is a
  // virtual public base. A digit before a method's letter is its visibility: 2A is public, 0B
  // private and const. After the letter, "." is an ordinary method, "?" a static and "*" a virtual
  // one. The vtable offset -2147483647 is 0x80000001 in 32 bits and prints as 1 once the top bit
  // is dropped. Member z of F has width 0 and is marked as ignored.
  EXPECT_EQ(
      stabs_text(unit({
          {0x80, 0, 0, "A:Tt(0,2)=s4x:/2(0,1),0,32;;"},
          {0x80, 0, 0,
           "B:Tt(0,3)=s8!1,020,(0,2);y:/1(0,1),32,32;count:/2(0,1):_ZN1B5countE;f::(0,4)=#(0,3),(0,1),(0,5)=*(0,3),"
           "(0,6)=(0,6);:_ZN1B1fEv;2A.;;"},
          {0x80, 0, 0, "C:Tt(0,7)=s4a:(0,1),0,32;g::(0,8)=##(0,1);:i;2A.;h::(0,9)=##(0,1);:ipT0e;0B.;;"},
          {0x80, 0, 0,
           "D:Tt(0,10)=s8$vf(0,10):(0,11)=*(0,1),0;v::(0,12)=#(0,10),(0,1),(0,13)=*(0,10),(0,6);:_ZN1D1vEv;2A*-"
           "2147483647;(0,10);;~%(0,10);"},
          {0x80, 0, 0, "E:Tt(0,14)=s8!1,120,(0,10);;~%(0,10);"},
          {0x80, 0, 0, "F:Tt(0,15)=s4z:(0,1),0,0;q:(0,1),0,32;;"},
          {0x80, 0, 0, "G:Tt(0,16)=s4G::(0,17)=##(0,1);:;2A.;s::(0,18)=##(0,1);:;2A?;;"},
          {0x80, 0, 0, "pm:t(0,19)=@(0,3),(0,1)"},
      })),
      "t.c:\n"
      R"(typedef int32 int;
struct A { /* size 4 id 1 */
  int x; /* bitsize 0x0000000000000020, bitpos 0x0000000000000000 */
};
typedef struct A /* id 1 */ A;
class B : public A { /* size 8 id 2 */
 protected:
  int y; /* bitsize 0x0000000000000020, bitpos 0x0000000000000020 */
 public:
  static int count; /* _ZN1B5countE */
  int class B /* id 2 */::f (class B /* id 2 */ *) /* _ZN1B1fEv  */;
};
typedef class B /* id 2 */ B;
class C { /* size 4 id 3 */
 public:
  int a; /* bitsize 0x0000000000000020, bitpos 0x0000000000000000 */
  int class C /* id 3 */::g (int) /* g__1Ci  */;
 private:
  int class C /* id 3 */::h (int, class C /* id 3 */ const *, ...) const /* h__C1CipT0e  */;
};
typedef class C /* id 3 */ C;
class D { /* size 8 vtable self  id 4 */
  int *_vptr$; /* bitpos 0x0000000000000000 */
 public:
  int class D /* id 4 */::v (class D /* id 4 */ *) /* _ZN1D1vEv context class D /* id 4 */ voffset 0x0000000000000001 */;
};
typedef class D /* id 4 */ D;
class E : public virtual D { /* size 8 vtable D  id 5 */
};
typedef class E /* id 5 */ E;
struct F { /* size 4 id 6 */
 /* ignore */:
  int z; /* bitpos 0x0000000000000000 */
 public:
  int q; /* bitsize 0x0000000000000020, bitpos 0x0000000000000000 */
};
typedef struct F /* id 6 */ F;
class G { /* size 4 id 7 */
 public:
  int class G /* id 7 */::G () /* __1G  */;
  static int class G /* id 7 */::s () /* s__1G */;
};
typedef class G /* id 7 */ G;
typedef int B::pm;
)");
}

// A stab with "##" gives only the return type, so the reader rebuilds the full name from method
// and class and then parses the arguments out of it. A missing argument type would show in the
// printed prototype.
TEST(DebugStabs, OldStyleArgumentTypes) {
  // Stub methods of class K: their argument types come from the mangled
  // tail "f__1K" + ARGS.
  struct Case {
    const char *args;
    const char *printed;
  };
  // T1 repeats argument 1, counting the class itself as 0. N21 repeats argument 1 twice, so "iN21"
  // is three ints. In "A10_f" the 10 is the highest index, which makes 11 elements, printed as
  // 0xb. "1K" is a name with its length in front, and "FiT1_v" a function type whose arguments
  // stand before the underscore and its result after.
  const Case cases[] = {
      {"i", "int class K /* id 1 */::f (int) /* f__1Ki  */;"},
      {"v", "int class K /* id 1 */::f (void) /* f__1Kv  */;"},
      {"iT1", "int class K /* id 1 */::f (int, int) /* f__1KiT1  */;"},
      {"iN21", "int class K /* id 1 */::f (int, int, int) /* f__1KiN21  */;"},
      {"Uce", "int class K /* id 1 */::f (uint8, ...) /* f__1KUce  */;"},
      {"PCcRd", "int class K /* id 1 */::f (int8 const *, double &) /* f__1KPCcRd  */;"},
      {"A10_f", "int class K /* id 1 */::f (float [0x000000000000000b]) /* f__1KA10_f  */;"},
      {"1K", "int class K /* id 1 */::f (class K /* id 1 */) /* f__1K1K  */;"},
      {"FiT1_v", "int class K /* id 1 */::f (void () (int, int)) /* f__1KFiT1_v  */;"},
  };
  for (const Case &c : cases) {
    std::string method = std::string("K:Tt(0,2)=s4a:(0,1),0,32;f::(0,3)=##(0,1);:") + c.args + ";2A.;;";
    std::string out = stabs_text(unit({{0x80, 0, 0, method.c_str()}}));
    // A search and not a full comparison, because the class around the method is the same in each
    // case. The argument string and the whole output are shown on failure.
    EXPECT_NE(out.find(c.printed), std::string::npos) << c.args << "\n" << out;
  }

  std::string err;
  // No argument 5 exists to refer to, and the reader must give up instead of reading past the ones
  // it has remembered.
  EXPECT_EQ(stabs_text(unit({{0x80, 0, 0, "K:Tt(0,2)=s4f::(0,3)=##(0,1);:T5;2A.;;"}}), &err), "<read failed>");
  EXPECT_NE(err.find("bad mangled name `T5'"), std::string::npos) << err;
  // A back reference to a text that holds back references in turn: the work
  // stays bounded however the references multiply.
  std::string nested = "K:Tt(0,2)=s4f::(0,3)=##(0,1);:i";
  // Each step is a function type that names the one before it twice, so expanding them doubles the
  // work every time: 40 steps would mean about 2 to the power of 40 expansions.
  for (int i = 0; i < 40; i++) nested += "FT" + std::to_string(i) + "T" + std::to_string(i) + "_v";
  nested += ";2A.;;";
  // The expected outcome is an error and not a type. A reader without a bound would not return
  // here in any useful time.
  EXPECT_EQ(stabs_text(unit({{0x80, 0, 0, nested.c_str()}}), &err), "<read failed>");
  EXPECT_NE(err.find("bad mangled name"), std::string::npos);
}

TEST(DebugStabs, Units) {
  // Two N_SO with different values: the first unit starts when the second
  // arrives; an absolute name replaces the pending pieces.
  EXPECT_EQ(stabs_text({{0x64, 0, 0, "dir/"},
                        {0x64, 0, 0, "/abs/one.c"},
                        {0x80, 0, 0, int_stab},
                        {0x64, 0, 0x40, "two.c"},
                        {0x80, 0, 0, "x:(0,1)"},
                        {0x84, 0, 0, "two.c"},
                        {0x80, 0, 0, "y:t(0,2)=(0,1)"}}),
            "/abs/one.c:\n"
            "typedef int32 int;\n"
            // Type numbers start again with each unit.
            "two.c:\n"
            "<undefined> x /* 0x0000000000000000 */;\n"
            "typedef <undefined> y;\n");
}

TEST(DebugStabs, IncludeFiles) {
  // Types of an included file are numbered by its own file number; an
  // N_EXCL lends the table of the earlier inclusion with the same hash.
  EXPECT_EQ(stabs_text({{0x64, 0, 0, "a.c"},
                        {0x82, 0, 77, "h.h"},
                        {0x80, 0, 0, "hint:t(1,1)=r(1,1);-128;127;"},
                        {0xa2, 0, 0, ""},
                        {0x80, 0, 0, "a:(1,1)"},
                        {0x64, 0, 0x10, "b.c"},
                        {0xc2, 0, 77, "h.h"},
                        {0x80, 0, 0, "b:(1,1)"},
                        {0xc2, 0, 78, "g.h"}}),
            "a.c:\n"
            "int8 a /* 0x0000000000000000 */;\n"
            " h.h:\n"
            "typedef int8 hint;\n"
            "b.c:\n"
            "hint b /* 0x0000000000000000 */;\n");
}

TEST(DebugStabs, PendingVariablesLandInTheirBlock) {
  // The function is open when a and b arrive, but their block is not, so the reader has to keep
  // them until the opening bracket. They come out last one first, b before a. The brackets at 0
  // and 4 and the end at 8 are added to 0x10.
  EXPECT_EQ(stabs_text(unit({{0x24, 0, 0x10, "f:F(0,1)"},
                             {0x80, 0, 4, "a:(0,1)"},
                             {0x80, 0, 8, "b:(0,1)"},
                             {0xc0, 0, 0, ""},
                             {0xe0, 0, 4, ""},
                             {0x24, 0, 8, ""}})),
            "t.c:\n"
            "typedef int32 int;\n"
            "int f ()\n"
            "{ /* 0x0000000000000010 */\n"
            "  { /* 0x0000000000000010 */\n"
            "    int b /* 0x0000000000000008 */;\n"
            "    int a /* 0x0000000000000004 */;\n"
            "  } /* 0x0000000000000014 */\n"
            "} /* 0x0000000000000018 */\n");
}

TEST(DebugStabs, Failures) {
  struct Case {
    std::vector<Stab> entries;
    const char *message;
  };
  // The strings cover an unknown descriptor, text that stops in the middle of a range, structure
  // or enumeration, and type numbers outside the tables. In the bracket case the first closing
  // entry matches the opening one and the second has nothing left to close. File number 2 is out
  // of range because the unit has included no file.
  const Case cases[] = {
      {unit({{0x80, 0, 0, "x:Z(0,1)"}}), "Bad stab: x:Z(0,1)\n"},
      {unit({{0xc0, 0, 0, ""}}), "N_LBRAC not within function\n"},
      {unit({{0x24, 0, 0, "f:F(0,1)"}, {0xc0, 0, 0, ""}, {0xe0, 0, 4, ""}, {0xe0, 0, 8, ""}}), "Too many N_RBRACs\n"},
      {unit({{0x80, 0, 0, "x:t(2,5)=*(0,1)"}}), "Type file number 2 out of range\n"},
      {unit({{0x80, 0, 0, "x:t(0,-5)=*(0,1)"}}), "Type index number -5 out of range\n"},
      {unit({{0x80, 0, 0, "x:t(0,2)=(0,-40)"}}), "Unrecognized XCOFF type -40\n"},
      {unit({{0xe2, 0, 0, "blk"}}), "debug_start_common_block: not implemented\n"},
      {unit({{0x80, 0, 0, "x:t(0,2)=r(0,2);0;"}}), "Bad stab: x:t(0,2)=r(0,2);0;\n"},
      {unit({{0x80, 0, 0, "x:t(0,2)=s4a:(0,1),0"}}), "Bad stab: x:t(0,2)=s4a:(0,1),0\n"},
      {unit({{0x80, 0, 0, "x:t(0,2)=eA:1"}}), "Bad stab: x:t(0,2)=eA:1\n"},
      {unit({{0x80, 0, 0, "x:t(0,2)=e-A"}}), "Bad stab: x:t(0,2)=e-A\n"},
      {unit({{0x80, 0, 0, "a::b"}}), "Bad stab: a::b\n"},
      {unit({{0x80, 0, 0, "x:t(0,2)=@s8"}}), "Bad stab: x:t(0,2)=@s8\n"},
      {unit({{0x80, 0, 0, "x:c=q"}}), "Bad stab: x:c=q\n"},
  };
  for (const Case &c : cases) {
    std::string err;
    // A failure anywhere discards the whole reading, including the valid int typedef that unit()
    // puts first. The message must be the only one, so the comparison is exact.
    EXPECT_EQ(stabs_text(c.entries, &err), "<read failed>") << c.message;
    EXPECT_EQ(err, c.message);
  }
}

TEST(DebugStabs, WarningsGoOn) {
  std::string err;
  // The last string, a range over the undefined type (0,9), adds no warning of its own: the text
  // expected below has exactly three lines.
  std::string out = stabs_text(lsyms({"$q:(0,1)", "x:t(0,2)=*(0,3)=xzthing:", "big:t(0,4)=r(0,1);0;99999999999999999999999;",
                                      "y:t(0,5)=r(0,9);1;2;"}),
                               &err);
  EXPECT_EQ(err,
            "Warning: $q:(0,1): unknown C++ encoded name\n"
            "Warning: x:t(0,2)=*(0,3)=xzthing:: unrecognized cross reference type\n"
            "Warning: big:t(0,4)=r(0,1);0;99999999999999999999999;: numeric overflow\n");
  // An unknown letter after "x" is taken as a struct, so the pointer still gets a target that can
  // be printed.
  EXPECT_NE(out.find("typedef struct thing /* id 0 */ *x;"), std::string::npos) << out;
  // A string without a colon is no declaration. It is skipped, and the unit prints as if the entry
  // were not there.
  EXPECT_EQ(stabs_text(lsyms({"no colon here"})), "t.c:\ntypedef int32 int;\n");
}

TEST(DebugStabs, SelfReferenceWritesUndefined) {
  // Typedefs that lead back to themselves refer to their own names; a
  // pointer slot holding itself, with no name on the way, has no end and
  // prints as undefined instead of recursing.
  EXPECT_EQ(stabs_text(lsyms({"p:t(0,2)=*(0,2)", "q:t(0,3)=(0,4)", "r:t(0,4)=(0,3)", "v:(0,4)", "w:(0,5)=*(0,5)"})),
            "t.c:\n"
            "typedef int32 int;\n"
            "typedef p *p;\n"
            "typedef q q;\n"
            "typedef q r;\n"
            "r v /* 0x0000000000000000 */;\n"
            "<undefined> *w /* 0x0000000000000000 */;\n");
}

TEST(DebugStabs, DeepNestingFailsCleanly) {
  std::string deep = "p:t(0,2)=";
  // Each star is one more level of pointer, so a reader that calls itself for every level would go
  // 5000 calls deep before it reached the int at the end.
  for (int i = 0; i < 5000; i++) deep += '*';
  deep += "(0,1)";
  std::string err;
  EXPECT_EQ(stabs_text(lsyms({deep.c_str()}), &err), "<read failed>");
  // Only the 10 characters of "Bad stab: " are compared, because the message goes on to quote the
  // stab, here more than 5000 characters long.
  EXPECT_EQ(err.substr(0, 10), "Bad stab: ");
}

}  // namespace
