// Stabs whose type numbers are defined again in ways no compiler writes:
// under qualifiers, through each other, or from inside the class being
// defined.  Each gives complaints and answers; none reaches an internal
// error, a walk that goes round for ever or a null class part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brix/readers/tests/damaged-fixture.h"
#include "brix/readers/tests/stabs-fixture.h"
#include "testing/time-bound.h"

namespace {

class DamagedStabs : public readers_test::DamagedFileTest {
 protected:
  // One source file: int as type 1, then TYPES (each a typedef stab), a
  // global g of type 2 and main.
  std::string file_of(const std::vector<std::string> &types) {
    std::vector<readers_test::stab_row> rows = {
        {"/src/", 0x64, 0, 0}, {"f.c", 0x64, 0, 0}, {"int:t1=r1;-2147483648;2147483647;", 0x80, 0, 0}};
    for (const std::string &t : types)
      rows.push_back({t, 0x80, 0, 0});
    rows.insert(rows.end(), {{"g:G2", 0x20, 0, 0}, {"main:F1", 0x24, 0, 0}, {"", 0x24, 0, 16},
                             {"", 0x64, 0, 16}});
    return readers_test::assemble_stabs(dir, "f" + std::to_string(files++), rows, 16,
                                        "\t.globl g\ng:\t.long 0\n");
  }
  // Loads the file, runs the listing commands and LINE; what LINE said,
  // after checking that nothing said was an internal error.
  std::string read_and_run(const std::vector<std::string> &types, const std::string &line) {
    std::string said = load_all(file_of(types));
    for (const char *listing : {"info functions", "info types", "info variables", "ptype g"})
      said += run(listing);
    std::string answer = run(line);
    EXPECT_FALSE(brix_test::has_internal_error(said + answer)) << said << answer;
    return answer;
  }
  int files = 0;
};

struct Case {
  std::vector<std::string> types;
  const char *line;
  const char *answer;
};

// A number that names a qualified variant, defined again: the new
// definition used to write the core the variant shares with the type it
// qualifies (int became a typedef), then copy a core of other qualifiers
// into it (the internal error).  A stub made const through itself kept its
// qualifier when the cross reference was resolved, the same internal error.
TEST_F(DamagedStabs, NumberDefinedAgainUnderQualifiers) {
  const Case cases[] = {
      {{"a:t2=k1", "b:t2=@s32;1"}, "ptype a", "type = const int\n"},
      {{"a:t2=k1", "b:t2=@s32;1"}, "ptype int", "type = int\n"},
      {{"p:t3=*2", "x:t2=xsfoo:", "c:t2=k2", "foo:T4=s4x:1,0,32;;"}, "ptype x",
       "type = struct foo {\n    int x;\n}\n"},
      {{"x:t2=xsfoo:", "c:t2=k2", "foo:T4=s4x:1,0,32;;"}, "whatis c", "type = const struct foo\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(read_and_run(c.types, c.line), c.answer) << c.types.front() << " " << c.line;
  run("set complaints 100");
  std::string said = load_all(file_of(cases[0].types));
  run("set complaints 0");
  EXPECT_TRUE(has(said, "type (0,2) defined again")) << said;
}

// Variants made in the nodes of types that had variants of their own:
// moving such a node to another ring left the ring it came from without its
// start, and the next walk round it (a definition with a size, a search
// for a variant) never came back, going round for ever or off into other
// memory.
TEST_F(DamagedStabs, DefinitionsThatReferBackToEachOther) {
  tesk_testing::TimeBound bound(120);
  const Case cases[] = {
      {{"x:t2=xsfoo:", "c:t3=k2", "d:t2=B3", "e:t3=@s32;1", "foo:T4=s4x:1,0,32;;"}, "whatis d",
       "type = const volatile struct foo\n"},
      {{"a:t2=k1", "c:t5=r5;0;255;", "b:t1=B5", "y:t6=B2"}, "whatis y", "type = const volatile int\n"},
  };
  for (const Case &c : cases) {
    bound.start(c.types.front());
    EXPECT_EQ(read_and_run(c.types, c.line), c.answer) << c.types.front() << " " << c.line;
  }
}

// A member function's type that defines the class's own number as a
// pointer: the member functions were then stored into a type with no class
// part (a null pointer); likewise a base class and a data member.
TEST_F(DamagedStabs, ClassNumberDefinedAgainByItsMembers) {
  for (const char *text : {"C:T2=s4x:1,0,32;f::2=*1:_ZN1C1fEv;2A.;;",
                           "C:T2=s4!1,020,2=*1;x:1,0,32;;",
                           "C:T2=s4x:2=eA:0,;,0,32;;"}) {
    std::string answer = read_and_run({text}, "ptype C");
    EXPECT_FALSE(has(answer, "class C")) << text << "\n" << answer;
  }
}

// An enumeration damaged after its first enumerators: those were already
// constants of the file, and had no type at all when the enumeration gave
// up (a null type under ptype).
TEST_F(DamagedStabs, EnumerationCutShortAfterItsFirstEnumerators) {
  for (const char *line : {"ptype nx", "whatis nx", "print nx", "print 0break"}) {
    std::string answer = read_and_run({"point:T3=enx:1,0break:1,32,32;;"}, line);
    EXPECT_FALSE(answer.empty()) << line;
  }
}

}  // namespace
