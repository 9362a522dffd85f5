// The demanglers: the style table and its dispatch, the new ABI's names,
// declarators, substitutions, templates and operators, and the other styles.
#include "libtesk/demangle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "libtesk/demangle-old.h"

using namespace libtesk;

namespace {

// The parameter bit prints argument lists and the ANSI bit prints const and volatile. There is no
// style bit, so a call with kFull alone follows the style set for the process.
constexpr int kFull = DEMANGLE_PARAMS | DEMANGLE_ANSI;

struct Case {
  const char *mangled;
  const char *expected;  // nullptr: not demangled
};

// The demangled text, or "<null>".
std::string demangle(const char *mangled, int options) {
  // Copies the text and frees the original at once, so the tests compare strings and own nothing.
  // NULL is turned into a marker first, because a std::string must not be built from a null
  // pointer and an empty result has to stay distinct from a refusal.
  char *text = cxxdem_demangle(mangled, options);
  if (!text)
    return "<null>";
  std::string s(text);
  std::free(text);
  return s;
}

// Calls the old decoder directly, without the dispatch in cxxdem_demangle. The Java checks on old
// names need this, since the Java style there hands a name without "_Z" straight back.
std::string old_style(const char *mangled, int options) {
  char *text = cxxdem_old_demangle(mangled, options);
  if (!text)
    return "<null>";
  std::string s(text);
  std::free(text);
  return s;
}

// A null expectation is compared as the marker that demangle returns for NULL. A failing row does
// not stop the loop, and its name and options are printed with it.
void expect_table(const Case *cases, std::size_t n, int options) {
  for (std::size_t i = 0; i < n; ++i)
    EXPECT_EQ(demangle(cases[i].mangled, options),
              cases[i].expected ? cases[i].expected : "<null>")
        << cases[i].mangled << " with options " << std::hex << options;
}

// Takes the row count from the array type, so a table can grow without a number to update. The
// call with three arguments goes to the overload above.
template <std::size_t N>
void expect_table(const Case (&cases)[N], int options) {
  expect_table(cases, N, options);
}

// The style is process-wide; every test starts and ends in auto.
class Demangle : public ::testing::Test {
 protected:
  void SetUp() override { cxxdem_set_style(STYLE_AUTO); }
  // SetUp alone would serve the tests of this fixture. Resetting here as well protects tests
  // outside it, as one test below finishes with the style set to none.
  void TearDown() override { cxxdem_set_style(STYLE_AUTO); }
};

// ---- styles and dispatch ------------------------------------------------------

TEST_F(Demangle, StyleTableNamesCodesAndTexts) {
  // The rows are compared with the library's table by position, so a style added or moved there
  // needs the same change here.
  const struct {
    const char *name;
    demangling_styles code;
    const char *doc;
  } rows[] = {
      {"none", STYLE_NONE, "Demangling disabled"},
      {"auto", STYLE_AUTO, "Automatic selection based on executable"},
      {"zunt", STYLE_ZUNT, "Zunt (kwel) style demangling"},
      {"lucid", STYLE_LUCID, "Lucid (lcc) style demangling"},
      {"arm", STYLE_ARM, "ARM style demangling"},
      {"hp", STYLE_HP, "HP (aCC) style demangling"},
      {"edg", STYLE_EDG, "EDG style demangling"},
      {"zunt-v3", STYLE_ZUNT_V3, "Zunt (kwel) V3 ABI-style demangling"},
      {"java", STYLE_JAVA, "Java style demangling"},
      {"adrik", STYLE_ADRIK, "ADRIK style demangling"},
  };
  std::size_t i = 0;
  for (; demangler_styles[i].demangling_style != STYLE_UNKNOWN; ++i) {
    // This must stop the test, as going on would read past the rows when the library's table is
    // longer. A shorter table is caught by the count after the loop.
    ASSERT_LT(i, std::size(rows));
    EXPECT_STREQ(demangler_styles[i].demangling_style_name, rows[i].name);
    EXPECT_EQ(demangler_styles[i].demangling_style, rows[i].code);
    EXPECT_STREQ(demangler_styles[i].demangling_style_doc, rows[i].doc);
    EXPECT_EQ(cxxdem_style_from_name(rows[i].name), rows[i].code);
  }
  EXPECT_EQ(i, std::size(rows));
  // Names match in full and by case, and a name that is not in the table gives the same code that
  // ends the table.
  EXPECT_EQ(cxxdem_style_from_name("v3"), STYLE_UNKNOWN);
  EXPECT_EQ(cxxdem_style_from_name("Auto"), STYLE_UNKNOWN);
  // The two must stay equal, because callers pass DEMANGLE_JAVA among the options and expect it to
  // select the Java style.
  EXPECT_EQ(STYLE_JAVA, DEMANGLE_JAVA);
}

TEST_F(Demangle, SetStyleAcceptsOnlyTableCodes) {
  EXPECT_EQ(cxxdem_set_style(STYLE_ARM), STYLE_ARM);
  EXPECT_EQ(current_demangling_style, STYLE_ARM);
  // A code outside the table is refused by returning STYLE_UNKNOWN, and the style set before stays
  // in force, as the check two lines down shows.
  EXPECT_EQ(cxxdem_set_style(static_cast<demangling_styles>(0x300)), STYLE_UNKNOWN);
  // STYLE_UNKNOWN marks the end of the table, so a search must not take that last row for a match.
  EXPECT_EQ(cxxdem_set_style(STYLE_UNKNOWN), STYLE_UNKNOWN);
  EXPECT_EQ(current_demangling_style, STYLE_ARM);
  EXPECT_EQ(cxxdem_set_style(STYLE_NONE), STYLE_NONE);
}

TEST_F(Demangle, DispatchFollowsTheStyle) {
  // None: every name comes back as a copy, whatever the options say.
  cxxdem_set_style(STYLE_NONE);
  EXPECT_EQ(demangle("_Z3foov", kFull), "_Z3foov");
  EXPECT_EQ(demangle("main", kFull | STYLE_AUTO), "main");

  // Auto: a "_Z" name the new-ABI decoder rejects goes on to the old rules.
  cxxdem_set_style(STYLE_AUTO);
  EXPECT_EQ(demangle("_Z3foov", kFull), "foo()");
  // The new rules read three characters, "f__", and then a U that must be followed by an
  // identifier, so they fail. The old rules split at the "__" instead, which leaves the function
  // "_Z3f" and the parameter "Ui".
  EXPECT_EQ(demangle("_Z3f__Ui", kFull), "_Z3f(unsigned int)");
  EXPECT_EQ(demangle("foo__3Bar", kFull), "Bar::foo(void)");

  // The new-ABI style alone stops there.
  cxxdem_set_style(STYLE_ZUNT_V3);
  EXPECT_EQ(demangle("_Z3foov", kFull), "foo()");
  EXPECT_EQ(demangle("_Z3f__Ui", kFull), "<null>");
  EXPECT_EQ(demangle("foo__3Bar", kFull), "<null>");

  // An explicit style bit in the call replaces the current style.
  cxxdem_set_style(STYLE_ZUNT_V3);
  // The style bit holds for this call only: the current style stays new-ABI, but the array
  // template is printed the Java way.
  EXPECT_EQ(demangle("_Z1fP6JArrayIiE", kFull | DEMANGLE_JAVA), "f(int[])");
  EXPECT_EQ(demangle("foo__3Bar", kFull | STYLE_ZUNT), "Bar::foo(void)");
  EXPECT_EQ(demangle("_ada_foo__bar", STYLE_ADRIK), "foo.bar");
}

// ---- new ABI --------------------------------------------------------------------

TEST_F(Demangle, NewAbiFunctionsDataAndNestedNames) {
  // Numbers give the length of the identifier that follows. A name with nothing after it is data
  // and prints bare, while a lone v stands for an empty parameter list. Qualifiers after N belong
  // to the member function and print at the end. In "_Z7f__U41_i" the seven characters "f__U41_"
  // hold hexadecimal 41, the letter A, which gives fA. In "_Z4f__Ui" no digits follow the U, so
  // the four characters stay as they are.
  const Case cases[] = {
      {"_Z3foov", "foo()"},
      {"_Z3fooi", "foo(int)"},
      {"_Z3fooPKc", "foo(char const*)"},
      {"_ZN3Foo3barEv", "Foo::bar()"},
      {"_ZNK3Foo3barEv", "Foo::bar() const"},
      {"_ZNVK3Foo3barEv", "Foo::bar() volatile const"},
      {"_Z3foo", "foo"},
      {"_ZN3Foo1xE", "Foo::x"},
      {"_ZSt4cout", "std::cout"},
      {"_ZNSt3foo3barEv", "std::foo::bar()"},
      {"_ZN1A1BIiE1CIcE1fEv", "A::B<int>::C<char>::f()"},
      {"_ZN12_GLOBAL__N_13fooEv", "(anonymous namespace)::foo()"},
      {"_ZN12_GLOBAL_$N_13fooEv", "(anonymous namespace)::foo()"},
      {"_Z1fcahstjlmxynoefdgbwz",
       "f(char, signed char, unsigned char, short, unsigned short, unsigned, long, unsigned "
       "long, long long, unsigned long long, __int128, unsigned __int128, long double, float, "
       "double, __float128, bool, wchar_t, ...)"},
      {"_Z1fu3foo", "f(foo)"},
      {"_Z1fU3fooi", "f(foo int)"},
      {"_Z1fCd", "f(complex double)"},
      {"_Z1fGd", "f(imaginary double)"},
      {"_Z1fPPKc", "f(char const**)"},
      {"_Z1fKPc", "f(char* const)"},
      {"_Z1fPVKi", "f(int volatile const*)"},
      {"_Z1fPri", "f(int restrict*)"},
      {"_Z1fRKi", "f(int const&)"},
      // "__U" and hexadecimal digits inside an identifier stand for a character.
      {"_Z7f__U41_i", "fA(int)"},
      {"_Z4f__Ui", "f__U(int)"},
  };
  // Without a style bit these run under auto, which SetUp has chosen.
  expect_table(cases, kFull);
}

TEST_F(Demangle, NewAbiDeclarators) {
  // The function type between F and E starts with its return type, so "PFviE" is a pointer to a
  // function taking int and returning void, and the star goes inside the parentheses. Candidates
  // are recorded from the inside out: in "A5_A6_iS_" the inner int[6] is complete first and
  // becomes S_. In the last row S0_ is the function type itself, not the member pointer, so it
  // prints with an empty declarator.
  const Case cases[] = {
      {"_Z1fPFviE", "f(void (*)(int))"},
      {"_Z1fPFivE", "f(int (*)())"},
      {"_Z1fRFviE", "f(void (&)(int))"},
      {"_Z1fA5_i", "f(int[5])"},
      {"_Z1fA_i", "f(int[])"},
      {"_Z1fPA5_i", "f(int (*) [5])"},
      {"_Z1fRA5_i", "f(int (&) [5])"},
      // Dimensions of an array of arrays print in declaration order.
      {"_Z1fA5_A6_i", "f(int[5][6])"},
      {"_Z1fPA5_A6_i", "f(int (*) [5][6])"},
      {"_Z1fA5_A6_iS_", "f(int[5][6], int[6])"},
      {"_Z1fM3Fooi", "f(int Foo::*)"},
      {"_Z1fM3FooFviE", "f(void (Foo::*)(int))"},
      {"_Z1fM3FooKFviE", "f(void (Foo::*)(int) const)"},
      {"_Z1fMN1A1BEFvvE", "f(void (A::B::*)())"},
      {"_Z1fPM3FooFvvES0_", "f(void (Foo::**)(), void ()())"},
  };
  expect_table(cases, kFull);
}

TEST_F(Demangle, NewAbiSubstitutions) {
  // The order of recording decides what each reference means. In "_Z1fPFviES_" the function type
  // is recorded before the pointer to it, so S_ prints without a star. The last three rows must
  // fail: one refers back before anything is recorded, one asks for a second candidate when only A
  // exists, and one uses an unknown abbreviation.
  const Case cases[] = {
      {"_Z1fSs", "f(std::string)"},
      {"_Z1fSi", "f(std::istream)"},
      {"_Z1fSo", "f(std::ostream)"},
      {"_Z1fSd", "f(std::iostream)"},
      {"_Z1fSaIcE", "f(std::allocator<char>)"},
      {"_Z1fSbIcE", "f(std::basic_string<char>)"},
      {"_ZNSsC1Ev", "std::string::string()"},
      {"_ZNSaIcEC1Ev", "std::allocator<char>::allocator()"},
      {"_ZNSt6vectorIiSaIiEE9push_backERKi",
       "std::vector<int, std::allocator<int> >::push_back(int const&)"},
      // S_ is the first candidate, S0_ the second: N3Foo3BarE records Foo
      // then Foo::Bar.
      {"_Z1fN3Foo3BarES0_S_", "f(Foo::Bar, Foo::Bar, Foo)"},
      {"_ZN3Foo3BarC2ERKS0_", "Foo::Bar::Bar(Foo::Bar const&)"},
      {"_ZN1AIiEC1ERKS0_", "A<int>::A(A<int> const&)"},
      {"_Z1fPFviES_", "f(void (*)(int), void ()(int))"},
      // Builtin types are no candidates; a pointer to one is.
      {"_Z1fiPiS_", "f(int, int*, int*)"},
      // A substitution with template arguments is a candidate of its own.
      {"_Z1fSaIcES_", "f(std::allocator<char>, std::allocator<char>)"},
      // Member function pointers record the class, the function type and
      // the pointer type.
      {"_ZSt13__adjust_heapIPSt4pairImMN4llvm7objtool5macho11MachOWriterEFvvEElS7_N9__xyz_"
       "cxx5__ops15_Iter_comp_iterINS1_10less_firstEEEEvT_T0_SF_T1_T2_",
       "void std::__adjust_heap<std::pair<unsigned long, void "
       "(llvm::objtool::macho::MachOWriter::*)()>*, long, std::pair<unsigned long, void "
       "(llvm::objtool::macho::MachOWriter::*)()>, "
       "__xyz_cxx::__ops::_Iter_comp_iter<llvm::less_first> >(std::pair<unsigned long, void "
       "(llvm::objtool::macho::MachOWriter::*)()>*, long, long, std::pair<unsigned long, void "
       "(llvm::objtool::macho::MachOWriter::*)()>, "
       "__xyz_cxx::__ops::_Iter_comp_iter<llvm::less_first>)"},
      {"_Z1fS_", nullptr},
      {"_Z1fN1AES0_", nullptr},
      {"_Z1fSx", nullptr},
  };
  // The explicit new-ABI style matters for the rows expecting NULL: under auto a refused name
  // would go on to the old rules, which might find a reading of their own.
  expect_table(cases, kFull | STYLE_ZUNT_V3);
}

TEST_F(Demangle, NewAbiTemplates) {
  // A template function carries its return type before its parameters, so in "_ZNK1A1fIiEEvv" the
  // first v is the return type and the second the empty list. T_ is the first argument and T0_ the
  // second, so T0_ fails where A has only one. A space is kept between closing brackets and after
  // "operator<" so that the signs do not run together. A bool literal may only be 0 or 1.
  const Case cases[] = {
      {"_Z1fIiEvT_", "void f<int>(int)"},
      {"_Z1fIiiEvT0_", "void f<int, int>(int)"},
      {"_Z1fIiEvPT_", "void f<int>(int*)"},
      {"_Z1fIiEvT_S_", "void f<int>(int, f)"},
      {"_ZN1AIiE1fIcEEvT_", "void A<int>::f<char>(char)"},
      {"_ZNK1A1fIiEEvv", "void A::f<int>() const"},
      {"_ZSt3fooIiEvv", "void std::foo<int>()"},
      {"_Z1fIN3FooEEvT_IiE", "void f<Foo>(Foo<int>)"},
      {"_Z1gI3FooIiEEvv", "void g<Foo<int> >()"},
      {"_ZN3FooltIiEEbv", "bool Foo::operator< <int>()"},
      // Literals.
      {"_Z1fILi5EEvv", "void f<5>()"},
      {"_Z1fILin5EEvv", "void f<-5>()"},
      {"_Z1fILb1EEvv", "void f<true>()"},
      {"_Z1fILb0EEvv", "void f<false>()"},
      {"_Z1fILl5EEvv", "void f<5l>()"},
      {"_Z1fILm5EEvv", "void f<5l>()"},
      {"_Z1fILx5EEvv", "void f<(long long)5>()"},
      {"_Z1fIL3Foo2EEvv", "void f<(Foo)2>()"},
      {"_Z1fIL_Z1gvEEvv", "void f<g()>()"},
      {"_Z1fILZ1gvEEvv", "void f<g()>()"},
      // Expressions.
      {"_Z1fIXadL_Z1gvEEEvv", "void f<&(g())>()"},
      {"_Z1fIXquLb1ELi1ELi2EEEvv", "void f<(true)?(1):(2)>()"},
      {"_ZN1AIiE1fIXplT_Li1EEEEvv", "void A<int>::f<(int)+(1)>()"},
      {"_ZN1AIiE1fIXngT_EEEvv", "void A<int>::f<-(int)>()"},
      {"_ZN1AIiE1fIXstT_EEEvv", "void A<int>::f< sizeof(int)>()"},
      {"_Z1fIXsr3Foo1xEEvv", "void f<Foo::x>()"},
      {"_Z1fIA5_iEvv", "void f<int[5]>()"},
      {"_Z1fILb2EEvv", nullptr},
      {"_Z1fIT_Evv", nullptr},
      {"_ZN1AIiE1fIT0_EEvv", nullptr},
      {"_Z1fIiE", "f<int>"},
  };
  expect_table(cases, kFull | STYLE_ZUNT_V3);
}

TEST_F(Demangle, NewAbiOperatorsAndSpecialNames) {
  // Constructors and destructors hold no name of their own and repeat the last one read, so C1
  // after 3Foo prints Foo. The code cv is followed by a type and gives a conversion, while v and a
  // digit introduce an operator spelled as an identifier: "v13bar" is the digit 1 and then the
  // three letters of bar. Offsets in thunks and the number after a local name are read but not
  // printed here. A trailing underscore with no number makes the local name fail.
  const Case cases[] = {
      {"_ZN3FooplERKS_", "Foo::operator+(Foo const&)"},
      {"_ZN3FoonwEm", "Foo::operator new(unsigned long)"},
      {"_ZN3FoodaEPv", "Foo::operator delete[](void*)"},
      {"_ZN3FooixEi", "Foo::operator[](int)"},
      {"_ZNK3FooclEv", "Foo::operator()() const"},
      {"_ZN3FoocviEv", "Foo::operator int()"},
      {"_ZN3Foov13barEv", "Foo::operator bar()"},
      {"_ZN3FoozzEv", nullptr},
      {"_ZTV3Foo", "vtable for Foo"},
      {"_ZTT3Foo", "VTT for Foo"},
      {"_ZTI3Foo", "typeinfo for Foo"},
      {"_ZTF3Foo", "typeinfo fn for Foo"},
      {"_ZTS3Foo", "typeinfo name for Foo"},
      {"_ZTJ3Foo", "java Class for Foo"},
      {"_ZGVN3Foo1xE", "guard variable for Foo::x"},
      {"_ZGRN3Foo1xE", "reference temporary for Foo::x"},
      {"_ZThn8_N3Foo3barEv", "non-virtual thunk to Foo::bar()"},
      {"_ZTv0_n12_N3Foo3barEv", "virtual thunk to Foo::bar()"},
      {"_ZTch0_h4_N3Foo3barEv", "covariant return thunk to Foo::bar()"},
      {"_ZTC3Foo8_3Bar", "construction vtable for Bar-in-Foo"},
      {"_ZTX3Foo", nullptr},
      {"_ZGX3Foo", nullptr},
      {"_ZTcx0_h4_N3Foo3barEv", nullptr},
      // Constructors and destructors of every kind.
      {"_ZN3FooC1Ev", "Foo::Foo()"},
      {"_ZN3FooC2Ev", "Foo::Foo()"},
      {"_ZN3FooC3Ev", "Foo::Foo()"},
      {"_ZN3FooD0Ev", "Foo::~Foo()"},
      {"_ZN3FooD1Ev", "Foo::~Foo()"},
      {"_ZN3FooD2Ev", "Foo::~Foo()"},
      {"_ZN3FooC4Ev", nullptr},
      {"_ZN3FooD3Ev", nullptr},
      // Local names.
      {"_ZZ3foovE3bar", "foo()::bar"},
      {"_ZZ3foovE3bar_0", "foo()::bar"},
      {"_ZZ3foovEs", "foo()::string literal"},
      {"_ZZN3Foo3barEvE1x", "Foo::bar()::x"},
      {"_ZZNK3Foo3barEvE1x", "Foo::bar() const::x"},
      {"_ZGVZ3foovE1x", "guard variable for foo()::x"},
      {"_ZZ3foovE3bar_", nullptr},
  };
  expect_table(cases, kFull | STYLE_ZUNT_V3);
}

TEST_F(Demangle, NewAbiVerboseForms) {
  // Verbose output shows what the plain form drops. An n in an offset is a minus sign, so "n12"
  // prints as -12. The number of a local entity prints one higher than it is written, as a missing
  // one already means the first: no suffix gives #0 for a string literal, "_0" gives #1 and "_1"
  // gives #2. The constructor of an expanded std::string is named basic_string, without the
  // template arguments.
  const Case cases[] = {
      {"_ZN3FooC1Ev", "Foo::Foo [in-charge]()"},
      {"_ZN3FooC2Ev", "Foo::Foo [not-in-charge]()"},
      {"_ZN3FooC3Ev", "Foo::Foo [allocating]()"},
      {"_ZN3FooD0Ev", "Foo::~Foo [in-charge deleting]()"},
      {"_ZN3FooD1Ev", "Foo::~Foo [in-charge]()"},
      {"_ZN3FooD2Ev", "Foo::~Foo [not-in-charge]()"},
      {"_Z1fSs", "f(std::basic_string<char, std::char_traits<char>, std::allocator<char> >)"},
      {"_Z1fSi", "f(std::basic_istream<char, std::char_traits<char> >)"},
      {"_Z1fSo", "f(std::basic_ostream<char, std::char_traits<char> >)"},
      {"_Z1fSd", "f(std::basic_iostream<char, std::char_traits<char> >)"},
      {"_ZNSsC1Ev",
       "std::basic_string<char, std::char_traits<char>, std::allocator<char> >::basic_string "
       "[in-charge]()"},
      {"_ZThn8_N3Foo3barEv", "non-virtual thunk [nv:-8] to Foo::bar()"},
      {"_ZTv0_n12_N3Foo3barEv", "virtual thunk [v:0,-12] to Foo::bar()"},
      {"_ZTch0_v4_n8_N3Foo3barEv", "covariant return thunk [nv:0] [v:4,-8] to Foo::bar()"},
      {"_ZTC3Foo8_3Bar", "construction vtable for Bar-in-Foo 8"},
      {"_ZZ3foovE3bar", "foo()::bar"},
      {"_ZZ3foovE3bar_0", "foo()::bar [#1]"},
      {"_ZZ3foovEs", "foo()::string literal [#0]"},
      {"_ZZ3foovEs_1", "foo()::string literal [#2]"},
      {"_Z1fPFYivE", "f(int (*) [extern \"C\"] ())"},
      {"_Z1fILi5EEvv", "void f<(int)5>()"},
      {"_Z1fILb1EEvv", "void f<(bool)1>()"},
  };
  expect_table(cases, kFull | DEMANGLE_VERBOSE | STYLE_ZUNT_V3);
  // The switch persists only until the next call sets it again.
  EXPECT_EQ(demangle("_ZN3FooC1Ev", kFull), "Foo::Foo()");
}

// Calls the new-ABI decoder without the dispatch, where a refusal is a plain NULL and the caller
// frees the text. As a bare type, "main" begins with m, a valid code for unsigned long, and is
// turned down only because "ain" is left over.
TEST_F(Demangle, NewAbiBareTypesAndKinds) {
  char *t = v3_demangle_symbol("i", DEMANGLE_TYPES);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "int");
  std::free(t);
  t = v3_demangle_symbol("PFviE", DEMANGLE_TYPES);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "void (*)(int)");
  std::free(t);
  // Without DEMANGLE_TYPES a name must begin with "_Z", so the same letter that gave int above is
  // refused.
  EXPECT_EQ(v3_demangle_symbol("i", 0), nullptr);
  // A bare type must use up the name, or any identifier would "decode".
  EXPECT_EQ(v3_demangle_symbol("main", DEMANGLE_TYPES), nullptr);
  EXPECT_EQ(v3_demangle_symbol("foo__3Bar", 0), nullptr);

  // The constructor kinds equal the digit in the name, and 0 means that the name is no
  // constructor.
  EXPECT_EQ(v3_ctor_kind("_ZN3FooC1Ev"), 1);
  EXPECT_EQ(v3_ctor_kind("_ZN3FooC2Ev"), 2);
  EXPECT_EQ(v3_ctor_kind("_ZN3FooC3Ev"), 3);
  EXPECT_EQ(v3_ctor_kind("_ZN3FooD1Ev"), 0);
  // The destructor digits start at 0, so each kind is one higher than its digit. This keeps 0 free
  // to mean that the name is no destructor.
  EXPECT_EQ(v3_dtor_kind("_ZN3FooD0Ev"), 1);
  EXPECT_EQ(v3_dtor_kind("_ZN3FooD1Ev"), 2);
  EXPECT_EQ(v3_dtor_kind("_ZN3FooD2Ev"), 3);
  EXPECT_EQ(v3_dtor_kind("_ZN3Foo3barEv"), 0);
  // The closing E is missing. The whole name has to decode, so seeing C1 is not enough for an
  // answer.
  EXPECT_EQ(v3_ctor_kind("_ZN3FooC1"), 0);
  EXPECT_EQ(v3_ctor_kind("foo__3Bar"), 0);
}

TEST_F(Demangle, NewAbiMalformedIsNotDemangled) {
  // Most rows break one rule each. "_Z3fo" promises three characters and has two. "_Z1fIiEv" uses
  // its only v as the return type and has no parameters left. "_Z1fIiEvT1_" asks for a third
  // template argument out of one. In "_Z7f__U41i" the seven characters end before the underscore
  // that must close the hexadecimal digits. "_ZN3FooE" is well formed and shows that a nested name
  // may have a single part.
  const Case cases[] = {
      // Two characters are too few to hold a mangling and come back as they are.
      {"_Z", "_Z"},           {"_Z0v", nullptr},           {"_Z3fo", nullptr},
      {"_Z99999999999v", nullptr}, {"_ZN3FooE", "Foo"},    {"_ZN3Foo", nullptr},
      {"_ZN3Foo3bar", nullptr}, {"_ZN3Foo$E", nullptr},    {"_Z1fIiEv", nullptr},
      {"_Z1fIiEvT1_", nullptr}, {"_Z1fF", nullptr},        {"_Z1fFviE", nullptr},
      {"_Z1fPFvE", nullptr},  {"_Z1fPF", nullptr},         {"_Z1fk", nullptr},
      {"_Z1f#", nullptr},     {"_Z1fA5", nullptr},         {"_Z1fM3Foo", nullptr},
      {"_Z1fS9_", nullptr},   {"_Z1fSZZ_", nullptr},       {"_ZThn8N3FooEv", nullptr},
      {"_ZTv0_N3FooEv", nullptr}, {"_Z7f__U41i", nullptr}, {"_Z6f__U0_i", nullptr},
      // Text after a complete name is not shown as if it were part of it.
      {"_Z3foov.cold", nullptr}, {"_ZSt4coutB5cxx11", nullptr},
      // Constructs of later ABI revisions.
      {"_Z1fOi", nullptr},    {"_Z1fDn", nullptr},         {"_Z1fIJiEEvv", nullptr},
      {"_ZN3FooC5Ev", nullptr},
  };
  expect_table(cases, kFull | STYLE_ZUNT_V3);
}

// Each name decodes as it would first: nothing an earlier decoding left
// (candidates, template arguments, the last name read, grown buffers) shows
// through, whether that decoding failed half-way or was very long.
TEST_F(Demangle, NewAbiAnswersDoNotDependOnEarlierNames) {
  // The first two rows must fail even though an earlier name has recorded candidates and arguments
  // that would satisfy them. The others depend on the last name read, on references or on
  // arguments, so stale state would change their text.
  const Case cases[] = {
      {"_Z1fS_", nullptr},
      {"_Z1fT_", nullptr},
      {"_ZN3FooC1Ev", "Foo::Foo()"},
      {"_ZNSaIcEC1Ev", "std::allocator<char>::allocator()"},
      {"_Z1fN3Foo3BarES0_S_", "f(Foo::Bar, Foo::Bar, Foo)"},
      {"_ZN1AIiE1fIXplT_Li1EEEEvv", "void A<int>::f<(int)+(1)>()"},
  };
  // These leave different things behind. The first fails after its template arguments are read,
  // and the second does so with candidates recorded. The third succeeds and leaves Outer as the
  // last name, which a later constructor could wrongly repeat. The last two make the parameter
  // list and the nesting very large.
  const std::string earlier[] = {
      "_Z1fIiEvT1_",
      "_ZN3Foo3BarIiE3bazEPS2_S9_",
      "_ZN5OuterC1Ev",
      "_Z1f" + std::string(30000, 'i'),
      "_Z1f" + std::string(200000, 'P') + "i",
  };
  for (const std::string &name : earlier) {
    for (const Case &c : cases) {
      // Decoded again before each case, so that every case directly follows this name and not the
      // case before it. The result does not matter, and free accepts NULL.
      std::free(cxxdem_demangle(name.c_str(), kFull | STYLE_ZUNT_V3));
      EXPECT_EQ(demangle(c.mangled, kFull | STYLE_ZUNT_V3), c.expected ? c.expected : "<null>")
          << c.mangled << " after " << name.substr(0, 40);
    }
  }
}

TEST_F(Demangle, JavaStyle) {
  // Packages join with dots, pointers lose their star, and the builtin codes take Java's names: c
  // is byte, w is char and x is long. JArray prints its argument with brackets, also when nested.
  // In the first row the candidates are java, java.lang and java.lang.Object, so S1_ is the third.
  const Case cases[] = {
      {"_ZN4java4lang6Object6equalsEPS1_", "java.lang.Object.equals(java.lang.Object)"},
      {"_Z1fbcwx", "f(boolean, byte, char, long)"},
      {"_Z1fP6JArrayIiE", "f(int[])"},
      {"_Z1fP6JArrayIP6JArrayIiEE", "f(int[][])"},
      {"_Z1fP3FooIP6JArrayIiEE", "f(Foo<int[]>)"},
      {"_Z1fP6JArrayIP3BarIiEE", "f(Bar<int>[])"},
      // Names without "_Z" come back as they are.
      {"plain", "plain"},
      {"_Z1fk", nullptr},
  };
  // Set for the process rather than passed as an option, so the call carries no style bit.
  // TearDown goes back to auto.
  cxxdem_set_style(STYLE_JAVA);
  expect_table(cases, kFull);
}

// ---- Ada and operator names ------------------------------------------------------

TEST_F(Demangle, AdaDecoding) {
  // A leading "_ada_" is dropped, a double underscore becomes a dot, and a closing overload number
  // such as "__2" or "$12" is left out. Names that cannot be decoded come back in angle brackets,
  // except that one already in brackets is not wrapped again. NULL is a separate answer, given
  // here for "a__" and "plain".
  const Case cases[] = {
      {"_ada_foo__bar", "foo.bar"},
      {"pkg__proc__2", "pkg.proc"},
      {"pkg__proc$12", "pkg.proc"},
      {"_ada_main", "main"},
      {"pkg__sub___X", "pkg.sub"},
      {"a__", nullptr},
      {"Foo", "<Foo>"},
      {"plain", nullptr},
      {"_foo", "<_foo>"},
      {"<foo>", "<foo>"},
      {"pkg__sub___Y", "<pkg__sub___Y>"},
      {"pkg__a b", "<pkg__a b>"},
      {"__2", "<__2>"},
  };
  for (const Case &c : cases) {
    char *text = cxxdem_ada_decode(c.mangled, 0);
    std::string got = text ? text : "<null>";
    std::free(text);
    EXPECT_EQ(got, c.expected ? c.expected : "<null>") << c.mangled;
  }
}

TEST_F(Demangle, OperatorNameToTextHonoursTheBufferSize) {
  // After the two underscores, an added a turns an operator into its assigning form, so "__pl" is
  // + and "__apl" is +=. What follows "__op" or "type$" is a type and gives a conversion, so an
  // empty or unknown type fails. The words after "op" may be set off by either a dollar sign or a
  // dot.
  const Case cases[] = {
      {"__pl", "operator+"},          {"__apl", "operator+="},
      {"__nw", "operator new"},       {"__vd", "operator delete []"},
      {"op$assign_plus", "operator+="}, {"op.plus", "operator+"},
      {"op$nw", "operator new"},      {"__opi", "operator int"},
      {"__opPCc", "operator char const *"}, {"type$i", "operator int"},
      {"__xy", nullptr},              {"__axy", nullptr},
      {"op$bogus", nullptr},          {"op$assign_bogus", nullptr},
      {"__op", nullptr},              {"__opq", nullptr},
      {"type$", nullptr},             {"foo", nullptr},
  };
  for (const Case &c : cases) {
    char buf[64];
    // The buffer starts uninitialised, so on failure the comparison with "" also proves that the
    // function wrote a terminator itself.
    int ok = cxxdem_opname_to_text(c.mangled, buf, sizeof buf, kFull);
    EXPECT_EQ(ok, c.expected ? 1 : 0) << c.mangled;
    EXPECT_STREQ(buf, c.expected ? c.expected : "") << c.mangled;
  }
  // A text that does not fit is refused, with the buffer left empty: the
  // size is checked before anything is written.
  char small[12];
  // The result "operator char const *" needs 21 characters and a terminator, far more than 12.
  // Filling the buffer with x first shows that the empty string was really written.
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(cxxdem_opname_to_text("__opPCc", small, sizeof small, kFull), 0);
  EXPECT_STREQ(small, "");
  char exact[10];  // "operator+" and its terminator
  EXPECT_EQ(cxxdem_opname_to_text("__pl", exact, sizeof exact, kFull), 1);
  EXPECT_STREQ(exact, "operator+");
  // The text is nine characters long, so a size of 9 leaves no room for the terminator and must be
  // refused. One byte more, as above, is just enough.
  EXPECT_EQ(cxxdem_opname_to_text("__pl", exact, 9, kFull), 0);
  // With size 0 not even a terminator may be stored, so the null pointer must never be written
  // through.
  EXPECT_EQ(cxxdem_opname_to_text("__pl", nullptr, 0, kFull), 0);
}

TEST_F(Demangle, TextToOperatorName) {
  // The option picks the spelling: the short codes with DEMANGLE_ANSI, the older words without it.
  EXPECT_STREQ(cxxdem_text_to_opname("+", DEMANGLE_ANSI), "pl");
  EXPECT_STREQ(cxxdem_text_to_opname("+", 0), "plus");
  // The text must match exactly, with the leading space of operators that are words. Below, "new"
  // without the space finds nothing.
  EXPECT_STREQ(cxxdem_text_to_opname(" new", DEMANGLE_ANSI), "nw");
  EXPECT_STREQ(cxxdem_text_to_opname(" new", 0), "new");
  EXPECT_STREQ(cxxdem_text_to_opname("*=", DEMANGLE_ANSI), "amu");
  EXPECT_STREQ(cxxdem_text_to_opname("->", DEMANGLE_ANSI), "pt");
  EXPECT_STREQ(cxxdem_text_to_opname("", 0), "nop");
  EXPECT_EQ(cxxdem_text_to_opname("->*", 0), nullptr);
  EXPECT_EQ(cxxdem_text_to_opname("new", DEMANGLE_ANSI), nullptr);
  // Pins the size of the operator table, so adding or removing an operator means changing this
  // number too.
  EXPECT_EQ(cxxdem_operator_count, 79);
}

// ---- old style ---------------------------------------------------------------------

TEST_F(Demangle, OldStyleProjectManglings) {
  // The double underscore splits the function name from its description: a class written with its
  // length, then the parameters, or F when there is no class. T0 repeats the type at index 0. N20
  // repeats it two more times, and n2 does the same with the type just before it. Sized integers
  // give their width in hexadecimal: I20 is 32 bits and "I_1f_" is 31. In "foo___3Bar" the extra
  // underscore belongs to the function name.
  const Case cases[] = {
      {"foo__3Bar", "Bar::foo(void)"},
      {"foo__3Bari", "Bar::foo(int)"},
      {"__3Bar", "Bar::Bar(void)"},
      {"_$_3Bar", "Bar::~Bar(void)"},
      {"_._3Bar", "Bar::~Bar(void)"},
      {"foo__FiPCc", "foo(int, char const *)"},
      {"bar__C3Foo", "Foo::bar(void) const"},
      {"foo__V3Bar", "Bar::foo(void) volatile"},
      {"foo__S3Bar", "Bar::foo(void) static"},
      {"__ls__FR7ostreamPCc", "operator<<(ostream &, char const *)"},
      {"foo__t3Bar1Zi", "Bar<int>::foo(void)"},
      {"f__FiN20", "f(int, int, int)"},
      {"f__Fin2", "f(int, int, int)"},
      {"f__FicT0", "f(int, char, int)"},
      {"f__FI20", "f(int32_t)"},
      {"f__FI_1f_", "f(int31_t)"},
      {"foo___3Bar", "Bar::foo_(void)"},
      // A failed descriptor moves on to the next separator.
      {"foo__3Bar__3Baz", "Baz::foo__3Bar(void)"},
      {"main", nullptr},
  };
  expect_table(cases, kFull | STYLE_ZUNT);
  // The same table under auto: the new-ABI attempt that comes first there must not change an
  // old-style answer.
  expect_table(cases, kFull | STYLE_AUTO);
}

TEST_F(Demangle, OldStyleSpecialNames) {
  // What follows a prefix is treated in two ways. After the constructor and destructor keys a
  // plain name such as foo is printed as it stands. After "__thunk_8_" the rest must itself be
  // mangled, so main fails there. The thunk's number prints as a negative delta. Tables and type
  // nodes must use up the whole name, so an extra "i" or "!" refuses it.
  const Case cases[] = {
      {"_vt$3Foo", "Foo virtual table"},
      {"_vt.3Foo$3Bar", "Foo::Bar virtual table"},
      {"__vt_3Foo", "Foo virtual table"},
      {"_3Foo$bar", "Foo::bar"},
      {"_Q23Foo3Bar$baz", "Foo::Bar::baz"},
      {"_11_GLOBAL_$N$$x", "{anonymous}::x"},
      {"_GLOBAL_$I$foo", "global constructors keyed to foo"},
      {"_GLOBAL_$D$foo", "global destructors keyed to foo"},
      {"_GLOBAL_.I.foo__Fi", "global constructors keyed to foo(int)"},
      {"_GLOBAL_$I$__3Foo", "global constructors keyed to Foo::Foo(void)"},
      {"__thunk_8_foo__3Bar", "virtual function thunk (delta:-8) for Bar::foo(void)"},
      {"__ti3Foo", "Foo type_info node"},
      {"__tf3Foo", "Foo type_info function"},
      {"__tiQ23Foo3Bar", "Foo::Bar type_info node"},
      {"_imp__foo__3Bar", "import stub for Bar::foo(void)"},
      {"__imp_foo__3Bar", "import stub for Bar::foo(void)"},
      {"__ti", nullptr},
      {"_vt$", nullptr},
      {"_vt$3Foo!", nullptr},
      {"__thunk_x", nullptr},
      {"__thunk_8_main", nullptr},
      {"_3Foo", nullptr},
      {"__ti3Fooi", nullptr},
  };
  expect_table(cases, kFull | STYLE_AUTO);
}

TEST_F(Demangle, OldStyleTypesAndQualifiedNames) {
  // Q is followed by a count and that many names, and "Q_2_" is the same count set between
  // underscores. K and B refer back to what was read earlier: K1 is the second step of Foo::Bar,
  // and B0 is the first class. In a function type the parameters come first and the return type
  // follows an underscore, so "Fi_v" takes int and returns void, the reverse of the new ABI's
  // order.
  const Case cases[] = {
      {"foo__Q23Foo3Bari", "Foo::Bar::foo(int)"},
      {"foo__Q_2_3Foo3Bari", "Foo::Bar::foo(int)"},
      {"__Q23Foo3Bar", "Foo::Bar::Bar(void)"},
      {"_$_Q23Foo3Bar", "Foo::Bar::~Bar(void)"},
      {"f__FQ23Foo3BarPK1", "f(Foo::Bar, Foo::Bar *)"},
      {"f__F3FooB0", "f(Foo, Foo)"},
      {"f__FPM3FooFi_v", "f(void (Foo::*)(int))"},
      {"f__FPM3FooCFi_v", "f(void (Foo::*)(int) const)"},
      {"f__FPO3Foo_i", "f(int (Foo::*))"},
      {"f__FPFi_v", "f(void (*)(int))"},
      {"f__FPF_Pi", "f(int *(*)())"},
      {"f__FA10_i", "f(int [10])"},
      {"f__FPA10_i", "f(int (*)[10])"},
      {"f__FRi", "f(int &)"},
      {"f__FPVi", "f(int volatile *)"},
      {"f__FCi", "f(int const)"},
      {"f__FUcScJd", "f(unsigned char, signed char, __complex double)"},
      {"f__Fbwrxls", "f(bool, wchar_t, long double, long long, long, short)"},
      {"f__Fie", "f(int,...)"},
      {"f__Fe", "f(...)"},
      {"f__Fi_v", "f(int)"},
      {"f__FPt3Foo1Zi", "f(Foo<int> *)"},
  };
  expect_table(cases, kFull | STYLE_AUTO);
}

TEST_F(Demangle, OldStyleTemplatesAndOperators) {
  // After t come the template's name, the number of arguments and the arguments, with Z before a
  // type; a count of 2 with one argument fails. In values m is a minus sign, "_12_" sets off a
  // number of several digits, and c97 prints as the character 'a'. The 8 in "8g__3Quxi" covers the
  // eight characters of a mangled name that is demangled in turn. In "12Foo__pt__2_i" the length
  // 12 covers the arguments too, and the 2 counts the characters "_i".
  const Case cases[] = {
      {"foo__t3Bar2ZiZc", "Bar<int, char>::foo(void)"},
      {"foo__t3Bar1i5", "Bar<5>::foo(void)"},
      {"foo__t3Bar1im5", "Bar<-5>::foo(void)"},
      {"foo__t3Bar1i_12_", "Bar<12>::foo(void)"},
      {"foo__t3Bar1b1", "Bar<true>::foo(void)"},
      {"foo__t3Bar1c97", "Bar<'a'>::foo(void)"},
      {"foo__t3Bar1d1.5e3", "Bar<1.5e3>::foo(void)"},
      {"foo__t3Bar1Pv3baz", "Bar<&baz>::foo(void)"},
      {"foo__t3Bar1Pv8g__3Quxi", "Bar<&Qux::g(int)>::foo(void)"},
      {"foo__t3Bar1Pv0", "Bar<0>::foo(void)"},
      {"foo__t3Bar1iE1plus2W", "Bar<(1 + 2)>::foo(void)"},
      {"foo__t3Bar1z1Z3Baz", "Bar<template <class> class Baz>::foo(void)"},
      {"foo__t3Bar1Zt3Baz1Zi", "Bar<Baz<int> >::foo(void)"},
      {"__t3Bar1Zi", "Bar<int>::Bar(void)"},
      {"_$_t3Bar1Zi", "Bar<int>::~Bar(void)"},
      {"foo__H1Zi_X01_v", "void foo<int>(int)"},
      {"bar__12Foo__pt__2_iFv", "Foo<int>::bar(void)"},
      {"__pl__3FooRC3Foo", "Foo::operator+(Foo const &)"},
      {"__opi__3Foo", "Foo::operator int(void)"},
      {"__as__3FooRC3Foo", "Foo::operator=(Foo const &)"},
      {"__nw__FUi", "operator new(unsigned int)"},
      {"__apl__3Fooi", "Foo::operator+=(int)"},
      {"op$assign_plus__3Fooi", "Foo::operator+=(int)"},
      {"type$i__3Foo", "Foo::operator int(void)"},
      {"foo__t3Bar1b2", nullptr},
      {"foo__t3Bar1Zq", nullptr},
      {"foo__t3Bar2Zi", nullptr},
      {"foo__t9Bar1Zi", nullptr},
  };
  expect_table(cases, kFull | STYLE_AUTO);
}

TEST_F(Demangle, OldStylePrintingOptions) {
  // Without DEMANGLE_PARAMS both the argument list and the qualifier of the member function are
  // left out.
  EXPECT_EQ(demangle("foo__3Bari", STYLE_AUTO), "Bar::foo");
  EXPECT_EQ(demangle("bar__C3Foo", STYLE_AUTO), "Foo::bar");
  // Leaving out only DEMANGLE_ANSI keeps the parameters but drops const from them, and the next
  // check shows the same for a member function pointer.
  EXPECT_EQ(demangle("foo__FiPCc", DEMANGLE_PARAMS | STYLE_AUTO), "foo(int, char *)");
  EXPECT_EQ(demangle("f__FPM3FooCFi_v", DEMANGLE_PARAMS | STYLE_AUTO),
            "f(void (Foo::*)(int))");
  // Java output: '.' as separator, no '*' for pointers, arrays for JArray.
  EXPECT_EQ(old_style("foo__Q23Foo3BarPi", kFull | DEMANGLE_JAVA | STYLE_AUTO),
            "Foo.Bar.foo(int)");
  EXPECT_EQ(old_style("f__Ft6JArray1Zi", kFull | DEMANGLE_JAVA | STYLE_AUTO), "f(int[])");
}

TEST_F(Demangle, OldStyleCfrontFamilies) {
  // These styles count earlier parameters from 1, where the project's own style counts from 0. T1
  // is therefore the first parameter, N21 repeats it twice more, and T0 is refused. A member with
  // no F after its class is data and prints without parentheses. The "_vt$" form belongs to
  // another style and is not accepted here.
  const Case arm[] = {
      {"__vtbl__3Foo__3Bar", "Bar::Foo virtual table"},
      {"foo__3BarFi", "Bar::foo(int)"},
      {"__ct__3FooFv", "Foo::Foo(void)"},
      {"__dt__3FooFv", "Foo::~Foo(void)"},
      {"bar__12Foo__pt__2_iFi", "Foo<int>::bar(int)"},
      {"Foo__pt__2_i", "Foo<int>"},
      {"f__FiT1", "f(int, int)"},
      {"f__FiN21", "f(int, int, int)"},
      {"x__3Foo", "Foo::x"},
      {"__12abc", "abc"},
      {"__std__foo", "global destructors keyed to foo"},
      {"__sti__bar__Fv", "global constructors keyed to bar(void)"},
      {"f__FiT0", nullptr},
      {"_vt$3Foo", nullptr},
  };
  expect_table(arm, kFull | STYLE_ARM);
  const Case lucid[] = {
      {"foo__3BarFi", "Bar::foo(int)"},
      {"__ct__3FooFi", "Foo::Foo(int)"},
      {"f__FiT1", "f(int, int)"},
      {"__2xy", "xy"},
  };
  expect_table(lucid, kFull | STYLE_LUCID);
  // Template arguments follow an X: T brings a type, S and U a signed or unsigned value, A an
  // address. N negates the number and M alone gives the lowest int, -2147483648. The suffix "_2"
  // after the parameters is read and dropped. The number after L must be closed by an underscore,
  // so "L13Bar" fails.
  const Case hp[] = {
      {"foo__3BarFi", "Bar::foo(int)"},
      {"bar__3FooXTi_Fv", "Foo<int>::bar(void)"},
      {"bar__3FooXSP5_Fv", "Foo<5>::bar(void)"},
      {"bar__3FooXUP5_Fv", "Foo<5U>::bar(void)"},
      {"bar__3FooXSN5_Fv", "Foo<-5>::bar(void)"},
      {"bar__3FooXSM_Fv", "Foo<-2147483648>::bar(void)"},
      {"bar__3FooXTiSP2_Fv", "Foo<int,2>::bar(void)"},
      {"bar__3FooXA3xyz_Fv", "Foo<&xyz>::bar(void)"},
      {"foo__L1_3BarFv", "Bar::foo(void)"},
      {"foo__3BarFv_2", "Bar::foo(void)"},
      {"foo__XTi_Fv", "foo<int>(void)"},
      {"foo__L13BarFv", nullptr},
  };
  expect_table(hp, kFull | STYLE_HP);
  // The three markers tm, ps and S all lead to the same printed arguments. The length before the
  // class covers the marker and arguments as well: in "9Foo__S2_i" the nine characters run to the
  // final i. A return type after an underscore, as in "Fi_v", is accepted but not printed.
  const Case edg[] = {
      {"foo__3BarFi", "Bar::foo(int)"},
      {"bar__12Foo__tm__2_iFv", "Foo<int>::bar(void)"},
      {"bar__12Foo__ps__2_iFv", "Foo<int>::bar(void)"},
      {"bar__9Foo__S2_iFv", "Foo<int>::bar(void)"},
      {"Foo__tm__2_i", "Foo<int>"},
      {"foo__Fi_v", "foo(int)"},
      {"foo__Q2_3Foo3BarFv", "Foo::Bar::foo(void)"},
      {"__ct__3FooFv", "Foo::Foo(void)"},
  };
  expect_table(edg, kFull | STYLE_EDG);
}

TEST_F(Demangle, OldStyleMalformedIsNotDemangled) {
  // Counts and references are checked against what the name really holds: "Q9a" lacks its nine
  // parts, T5 and N95 point at parameters that were never read, and "3Ba" is one letter short.
  // Numbers too large to hold, in a length or in a bit width, are refused as well.
  const Case cases[] = {
      {"", nullptr},          {"foo__", nullptr},      {"foo__Q", nullptr},
      {"foo__Q9a", nullptr},  {"foo__Q0", nullptr},    {"foo__3Ba", nullptr},
      {"foo__99999999999Bar", nullptr},                {"f__FT5", nullptr},
      {"f__FN95", nullptr},   {"f__FPM3Foo", nullptr}, {"f__FPM3FooFi", nullptr},
      {"f__FA10i", nullptr},  {"f__FB5", nullptr},     {"f__FK3", nullptr},
      {"f__FIzz", nullptr},    {"f__FI_123456789a_", nullptr},
      {"f__F#", nullptr},     {"foo__t3Bar1Y00", nullptr},
      {"foo__t3Bar1iE1zz2W", nullptr},
  };
  // Under auto both sets of rules get a try, so a NULL here means that neither accepts the name.
  expect_table(cases, kFull | STYLE_AUTO);
}

}  // namespace
