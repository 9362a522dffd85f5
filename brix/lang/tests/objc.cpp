// Objective-C: the demangler on the names clang gives methods, characters
// and strings, method specifications, and expressions through the commands
// with "set language objective-c"; then m68k-brix sessions on qemu-m68k
// against a program that carries a tiny runtime of its own (class records,
// method lists, selectors, the dispatcher): the listings of selectors and
// classes, message expressions, string objects, "print-object", method
// breakpoints and stepping through the dispatcher into the method.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "brix/lang/lang.h"
#include "brix/lang/tests/language-test.h"
#include "brix/pager.h"
#include "brix/modules.h"

namespace {

using lang_test::command;
using tesk_testing::RunResult;

// Fixture for the tests that need no running program. The constructor hands the language name to
// LanguageTest, so the test bodies can write Objective-C expressions without choosing the language
// themselves.
class ObjectiveC : public lang_test::LanguageTest {
 protected:
  ObjectiveC() : LanguageTest("objective-c") {}

  // Prints BYTES through objc_printstr and returns what was printed. Data and length go in
  // separately, so BYTES may hold NUL characters; a plain C string would end at the first one, and
  // the cases with a final NUL could not be written.
  static std::string string_text(const std::string &bytes) {
    return lang_test::printed_by([&](ui_file_object *stream) {
      objc_printstr(stream, bytes.data(), unsigned(bytes.size()), 1, 0);
    });
  }
};

// Gives the demangled name as a std::string, or "(none)" when the demangler returns null, so that
// refusals can stand in the same tables as results. The demangler's buffer belongs to the caller:
// it is copied first and then freed, and freeing null does nothing.
std::string demangled(const char *name) {
  char *d = objc_demangle_name(name);
  std::string text = d != nullptr ? d : "(none)";
  std::free(d);
  return text;
}

// The prefix "_i_" gives "-" and "_c_" gives "+"; then come the class, the category between single
// underscores, and the selector, whose later underscores turn into colons. So "_c_Foo_Cat_set_to_"
// splits into Foo, Cat and "set_to_", and shows as "+[Foo(Cat) set:to:]".
TEST_F(ObjectiveC, MethodSymbolsDemangle) {
  struct Case {
    const char *mangled, *display;
  };
  // Two underscores after the class are an empty category, that is, a method outside any category.
  // In "_i_Foo___x_" the first two close the class and the third begins the selector "_x_", of
  // which only the last underscore becomes a colon.
  const Case cases[] = {
      {"_c_NSObject__alloc", "+[NSObject alloc]"},
      {"_i_Foo__bar_", "-[Foo bar:]"},
      {"_c_Foo_Cat_set_to_", "+[Foo(Cat) set:to:]"},
      {"_i__Priv__go", "-[_Priv go]"},  // leading underscores stay the class's
      {"_i_Foo___x_", "-[Foo _x:]"},     // and the selector's
      {"_x_Foo__bar", "(none)"},
      {"_i_Foo_bar", "(none)"},  // a category without its closing underscore
      {"_i_Foo", "(none)"},
      {"main", "(none)"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(demangled(c.mangled), c.display) << c.mangled;
}

// The names clang gives the methods of an Objective-C class and category
// demangle to the names its debugging information shows.
TEST_F(ObjectiveC, ClangMethodNamesDemangle) {
  // The source covers each form the name scheme tells apart: an instance method, a class method, a
  // selector with two arguments and a method in a category.
  tesk_testing::ScratchDir dir;
  dir.write("k.m",
            "@interface K { int n; } - (int)add:(int)v; + (id)make; - (int)set:(int)a to:(int)b; @end\n"
            "@implementation K\n- (int)add:(int)v { return n + v; }\n+ (id)make { return 0; }\n"
            "- (int)set:(int)a to:(int)b { return a + b; }\n@end\n"
            "@interface K (More) - (int)twice; @end\n"
            "@implementation K (More) - (int)twice { return 2; } @end\n");
  // The compiler is found on the PATH through env. It only compiles, with -c, so the interface
  // needs neither a root class nor a runtime library to link against.
  RunResult c = tesk_testing::run("/usr/bin/env", {"clang", "-x", "objective-c", "--target=m68k-elf", "-gdwarf-2",
                                     "-fobjc-runtime=objfw", "-Wno-objc-root-class", "-c",
                                     dir.file("k.m"), "-o", dir.file("k.o")});
  // Fatal on purpose: without an object file the symbol listing below would fail too and hide the
  // compiler's own message, which is shown here.
  ASSERT_EQ(c.status, 0) << c.err;
  RunResult s = tesk_testing::run("/usr/bin/env", {"llvm-readobj", "--symbols", dir.file("k.o")});
  ASSERT_EQ(s.status, 0) << s.err;
  // A set, because the order of the symbol table does not matter and the expected names can then
  // be compared as a whole.
  std::set<std::string> names;
  // Takes only symbols that start with "_i_" or "_c_" and captures the name up to the blank before
  // the parenthesis, where the listing goes on with a number. Other symbols of the object file are
  // passed over.
  std::regex name_line(R"(Name: (_[ic]_\S+) \()");
  // The iterators refer to s.out and name_line rather than copying them, so both must outlive the
  // loop; a temporary in either place would dangle.
  for (std::sregex_iterator i(s.out.begin(), s.out.end(), name_line), end; i != end; ++i)
    names.insert(demangled((*i)[1].str().c_str()));
  // Equality of the whole sets catches a missing method as well as a surplus one. A method name
  // the demangler refused would appear as "(none)" and fail here too.
  EXPECT_EQ(names, (std::set<std::string>{"+[K make]", "-[K add:]", "-[K set:to:]",
                                          "-[K(More) twice]"}));
}

// Checks how single characters and whole strings are escaped, first by the "output" command and
// then by calling the string printer directly.
TEST_F(ObjectiveC, CharactersAndStrings) {
  struct Case {
    const char *expression, *shown;
  };
  // A character without a short escape is shown in octal with three digits: 127 is 1*64 + 7*8 + 7,
  // so \177, and 11 is 1*8 + 3, so \013. Tab and escape have letters of their own. 200 is above
  // the ASCII range and comes out as the raw byte while the seven-bit setting is off.
  const Case cases[] = {
      {"output (char)127", "127 '\\177'"},
      {"output (char)11", "11 '\\013'"},
      {"output (char)27", "27 '\\e'"},
      {"output (char)9", "9 '\\t'"},
      {"output '\\\\'", "92 '\\\\'"},
      {"output (unsigned char)200", "200 '\xc8'"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(command(c.expression), c.shown) << c.expression;
  // With this setting the same 200 must be written in ASCII only: 3*64 + 1*8 + 0 gives \310.
  command("set print sevenbit-strings on");
  EXPECT_EQ(command("output (unsigned char)200"), "200 '\\310'");
  // The setting belongs to the debugger and not to this test, so it is put back for whatever runs
  // later in the same process.
  command("set print sevenbit-strings off");

  // A long run of one character is folded into a repeat count, and the text after it starts a new
  // quoted piece. Quotes and newlines inside a string are escaped, as the next case shows.
  EXPECT_EQ(string_text(std::string(12, 'a') + "b"), "'a' <repeats 12 times>, \"b\"");
  EXPECT_EQ(string_text("say \"hi\"\n"), "\"say \\\"hi\\\"\\n\"");
  EXPECT_EQ(string_text(std::string("x\0", 2)), "\"x\"");  // the final NUL is not shown
  EXPECT_EQ(string_text(std::string("\0", 1)), "\"\"");
}

// Splits method specifications into their parts with parse_method, and bare selectors with
// parse_selector, then asks for the methods of a specification when no symbols are loaded.
TEST_F(ObjectiveC, MethodSpecifications) {
  struct Case {
    const char *text;
    // When false, only the null return is checked, and the fields after it are mere filler.
    bool ok;
    char type;
    // A null category expects a null pointer back. EXPECT_STREQ takes two nulls as equal but null
    // and "" as different, so a missing category cannot pass for an empty one.
    const char *cls, *category, *selector, *rest;
  };
  // A type of 0 stands for a specification without "+" or "-". Blanks inside the selector are
  // dropped, so "set: x" gives "set:x", and blanks after the bracket or the closing quote are
  // skipped before the rest begins: "[Foo bar:baz:]  , 2" leaves ", 2".
  const Case cases[] = {
      {"'-[Foo(Bar) set: x]' rest", true, '-', "Foo", "Bar", "set:x", "rest"},
      {"+[NSObject alloc]", true, '+', "NSObject", nullptr, "alloc", ""},
      {"[Foo bar:baz:]  , 2", true, 0, "Foo", nullptr, "bar:baz:", ", 2"},
      {"-[Foo bar", false, 0, nullptr, nullptr, nullptr, nullptr},
      {"'-[Foo bar]", false, 0, nullptr, nullptr, nullptr, nullptr},  // no closing quote
      // The text ends inside the category.
      {"-[Foo(", false, 0, nullptr, nullptr, nullptr, nullptr},
      {"[0x1yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy(", false, 0, nullptr, nullptr, nullptr, nullptr},
      {"main", false, 0, nullptr, nullptr, nullptr, nullptr},
  };
  for (const Case &c : cases) {
    // The parser takes a plain char pointer, so each case works on a writable copy rather than on
    // the string literal. The copy lives until the end of the round, past the last comparison of
    // the results.
    std::string text = c.text;
    // Starts with a value no case expects, so a case with type 0 shows that the parser really
    // stored the 0.
    char type = 'x';
    char *cls = nullptr, *category = nullptr, *selector = nullptr;
    char *rest = parse_method(text.data(), &type, &cls, &category, &selector);
    // Fatal, so that a parse that failed against expectation does not go on to comparisons of
    // results it never set.
    ASSERT_EQ(rest != nullptr, c.ok) << c.text;
    if (!c.ok)
      continue;
    EXPECT_EQ(type, c.type) << c.text;
    EXPECT_STREQ(cls, c.cls) << c.text;
    EXPECT_STREQ(category, c.category) << c.text;
    EXPECT_STREQ(selector, c.selector) << c.text;
    EXPECT_STREQ(rest, c.rest) << c.text;
  }
  struct Selector {
    const char *text, *selector, *rest;
  };
  // Quotes and blanks around a selector are skipped on both sides, so "'add:' ' next" leaves
  // "next". A character that cannot belong to a selector, like the "+" in "a+b", makes the parse
  // fail with null.
  const Selector selectors[] = {
      {"  set: x: ", "set:x:", ""},
      {"'add:' ' next", "add:", "next"},
      {"count if", "countif", ""},  // blanks are dropped inside a selector
      {"a+b", nullptr, nullptr},
  };
  for (const Selector &c : selectors) {
    std::string text = c.text;
    char *selector = nullptr;
    char *rest = parse_selector(text.data(), &selector);
    if (c.selector == nullptr) {
      EXPECT_EQ(rest, nullptr) << c.text;
      continue;
    }
    ASSERT_NE(rest, nullptr) << c.text;
    EXPECT_STREQ(selector, c.selector) << c.text;
    EXPECT_STREQ(rest, c.rest) << c.text;
  }
  // Without symbols a method specification finds nothing and leaves the
  // text as it was.
  int total = -1, with_symbols = -1;
  const char *text = "-[Foo bar]";
  // This compares addresses, not characters: the function must hand back the very pointer it was
  // given. The last call differs, as "1+" is no method specification at all and yields null.
  EXPECT_EQ(objc_find_method_impls(nullptr, nullptr, text, nullptr, &total, &with_symbols), text);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(with_symbols, 0);
  EXPECT_EQ(objc_find_method_impls(nullptr, nullptr, "1+", nullptr, &total, &with_symbols), nullptr);
}

// Runs commands with no program loaded. Whatever needs only the parser and constants gives a
// value; whatever needs symbols, a runtime or a running target must end in its own error message.
TEST_F(ObjectiveC, ExpressionsWithoutAProgram) {
  struct Case {
    const char *command, *result;
  };
  // The prefixes choose the base: 017 is 8 + 7 = 15, 0d17 is decimal 17 and 0x1F is 16 + 15 = 31.
  // A sign after an exponent belongs to the number, so "1e5 + 1e+5" adds 100000 twice. 4000000000
  // exceeds the largest 32-bit signed value, 2147483647, but fits in 32 unsigned bits, hence
  // unsigned int. Keyword parts are joined before the lookup, so "set: 1 to: 2" asks for
  // "set:to:".
  const Case cases[] = {
      {"output 1 + 2 * 3", "7"},
      {"output 017", "15"},
      {"output 0d17", "17"},
      {"output 0x1F", "31"},
      {"output 1.5", "1.5"},
      {"output 1e5 + 1e+5", "200000"},
      {"whatis 1.5", "type = double\n"},
      {"whatis 4000000000", "type = unsigned int\n"},
      {"output 'A'", "65 'A'"},
      {"output sizeof (long)", "4"},
      {"output (char)66", "66 'B'"},
      {"output 5 > 3 ? 10 : 20", "10"},
      {"output $nothing", "void"},
      {"output @selector(a:b:)", "(void *) 0x0"},  // no runtime: selector 0
      {"output 10l", "error: Invalid number \"10l\".\n"},
      {"output 1.5f", "error: Invalid number \"1.5f\".\n"},
      {"output 0x1g", "error: Invalid number \"0x1g\".\n"},
      {"output 1e", "error: Invalid number \"1e\".\n"},
      {"output 1.2.3", "error: Invalid number \"1.2.3\".\n"},
      {"output ''", "error: Empty character constant.\n"},
      {"output \"abc", "error: Unterminated string in expression.\n"},
      {"output @selector", "error: Missing '(' in @selector(...)\n"},
      {"output @selector(a:", "error: Missing ')' in @selector(...)\n"},
      {"output 1 +", "error: A parse error near end of expression.\n"},
      {"output 1 + )", "error: A parse error in expression, near `)'.\n"},
      {"output [$x count]", "error: Can't find selector \"count\"\n"},
      {"output [$x add: 1, 2]", "error: Can't find selector \"add:\"\n"},
      {"output [$x set: 1 to: 2]", "error: Can't find selector \"set:to:\"\n"},
      {"output [complex count]", "error: complex is not an ObjC Class\n"},
      {"output a<b", "error: No symbol table is loaded.  Use the \"file\" command.\n"},
      {"output class", "error: No symbol table is loaded.  Use the \"file\" command.\n"},
      {"output @\"hi\"", "error: evaluation of this expression requires the target program to be active\n"},
      {"print-object", "error: The 'print-object' command requires an argument (an Objective-C object)\n"},
      {"info selectors", "No selectors matching \"*\"\n"},
      {"info selectors +", "No selectors matching \"\"\n"},
      {"info classes Foo", "No classes matching \"Foo\"\n"},
      {"info classes [", "error: Invalid regexp (Unmatched [ or [^): [\n"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(command(c.command), c.result) << c.command;
  // $x stays a convenience variable: "class" and "template" are names here.
  EXPECT_EQ(command("show language"), "The current source language is \"objective-c\".\n");
}

// The board program the sessions debug. The counter starts at 7, and _start adds 5 through
// objc_msgSend before it calls stop_here, so a session stopped there sees 12. find_imp compares
// selectors by address and climbs super_class, so a selector must come from sel_getUid and not
// from another copy of the same text. The sessions look up line numbers by searching this text:
// when editing it, keep the searched phrases, and let the first occurrence of each be the wanted
// line.
const std::string runtime_source = std::string(lang_test::board_exit_source) + R"(/* A tiny Objective-C runtime of the board: class records of ten words,
   method lists of (selector, types, implementation) records, selectors
   as small numbers, and the functions the debugger calls by name. */
struct objc_object { struct objc_class *isa; };
typedef struct objc_object *object;
typedef const char *selector;
struct objc_method { selector name; const char *types; long (*imp)(); };
struct objc_method_list { long unused; long count; struct objc_method methods[4]; };
struct objc_class {
  struct objc_class *isa, *super_class;
  const char *name;
  long version, info, instance_size;
  void *ivars;
  struct objc_method_list **method_lists;
  void *cache, *protocols;
};
struct Counter { struct objc_class *isa; int count; };
struct NSString { struct objc_class *isa; const char *text; };

static char arena[4096];
static unsigned long used;
void *malloc(unsigned long n) {
  void *p = arena + used;
  used += (n + 3) & ~3ul;
  return p;
}

/* Written with plain branches: clang's m68k back end miscompiles a
   comparison used as a value. */
static int same(const char *a, const char *b) {
  for (;;) {
    if (*a != *b) return 0;
    if (*a == 0) return 1;
    a++;
    b++;
  }
}

/* A selector is the address of its name in this table. */
static const char sel_alloc[] = "alloc", sel_count[] = "count", sel_add[] = "add:",
    sel_set_to[] = "set:to:", sel_init[] = "init", sel_responds[] = "respondsToSelector:",
    sel_method_for[] = "methodForSelector:", sel_twice[] = "twice";
static const char *selector_names[] = {sel_alloc, sel_count, sel_add, sel_set_to, sel_init,
                                       sel_responds, sel_method_for, sel_twice, 0};
selector sel_getUid(const char *name) {
  for (int i = 0; selector_names[i]; i++)
    if (same(selector_names[i], name)) return selector_names[i];
  return 0;
}

extern struct objc_class NSObject_class, NSObject_meta, Counter_class, Counter_meta, NSString_class;
static struct objc_class *classes[] = {&NSObject_class, &Counter_class, &NSString_class, 0};
struct objc_class *objc_lookUpClass(const char *name) {
  for (int i = 0; classes[i]; i++)
    if (same(classes[i]->name, name)) return classes[i];
  return 0;
}

static long (*find_imp(struct objc_class *c, selector sel))() {
  for (; c; c = c->super_class)
    for (struct objc_method_list **l = c->method_lists; *l; l++)
      for (long i = 0; i < (*l)->count; i++)
        if ((*l)->methods[i].name == sel) return (*l)->methods[i].imp;
  return 0;
}

long objc_msgSend(object self, selector sel, ...) {
  __builtin_va_list ap;
  __builtin_va_start(ap, sel);
  long a = __builtin_va_arg(ap, long), b = __builtin_va_arg(ap, long);
  __builtin_va_end(ap);
  long (*imp)() = find_imp(self->isa, sel);
  if (imp) return imp(self, sel, a, b);
  return 0;
}

long _i_NSObject__respondsToSelector_(object self, selector sel, selector asked) {
  if (find_imp(self->isa, asked)) return 1;
  return 0;
}
long _i_NSObject__methodForSelector_(object self, selector sel, selector asked) {
  return (long)find_imp(self->isa, asked);
}
object _i_NSObject__init(object self, selector sel) { return self; }
object _c_Counter__alloc(object self, selector sel) {
  struct Counter *c = malloc(sizeof *c);
  c->isa = &Counter_class;
  c->count = 0;
  return (object)c;
}
int _i_Counter__count(struct Counter *self, selector sel) { return self->count; }
int _i_Counter__add_(struct Counter *self, selector sel, int n) {
  self->count += n;
  return self->count;
}
int _i_Counter__set_to_(struct Counter *self, selector sel, int a, int b) {
  self->count = a + b;
  return self->count;
}
int _i_Counter_Extra_twice(struct Counter *self, selector sel) { return 2 * self->count; }
object _i_Counter__init(struct Counter *self, selector sel) { self->count = 1; return (object)self; }

static char description[32];
const char *_NSPrintForDebugger(object object) {
  struct Counter *c = (struct Counter *)object;
  const char *head = "<Counter: ";
  int n = 0;
  while (*head) description[n++] = *head++;
  int v = c->count, tens = 0;
  while (v >= 10) v -= 10, tens++;
  if (tens) description[n++] = (char)('0' + tens);
  description[n++] = (char)('0' + v);
  description[n++] = '>';
  description[n] = 0;
  return description;
}
struct NSString *_NSNewStringFromCString(const char *text) {
  struct NSString *s = malloc(sizeof *s);
  s->isa = &NSString_class;
  s->text = text;
  return s;
}

static struct objc_method_list object_methods = {0, 3, {
  {sel_responds, "c12@0:4:8", (long (*)())_i_NSObject__respondsToSelector_},
  {sel_method_for, "^?12@0:4:8", (long (*)())_i_NSObject__methodForSelector_},
  {sel_init, "@8@0:4", (long (*)())_i_NSObject__init}}};
static struct objc_method_list counter_methods = {0, 4, {
  {sel_count, "i8@0:4", (long (*)())_i_Counter__count},
  {sel_add, "i12@0:4i8", (long (*)())_i_Counter__add_},
  {sel_set_to, "i16@0:4i8i12", (long (*)())_i_Counter__set_to_},
  {sel_init, "@8@0:4", (long (*)())_i_Counter__init}}};
static struct objc_method_list counter_extra = {0, 1, {
  {sel_twice, "i8@0:4", (long (*)())_i_Counter_Extra_twice}}};
static struct objc_method_list counter_class_methods = {0, 1, {
  {sel_alloc, "@8@0:4", (long (*)())_c_Counter__alloc}}};
static struct objc_method_list *object_lists[] = {&object_methods, 0};
static struct objc_method_list *counter_lists[] = {&counter_methods, &counter_extra, 0};
static struct objc_method_list *counter_meta_lists[] = {&counter_class_methods, 0};
static struct objc_method_list *no_lists[] = {0};

struct objc_class NSObject_meta = {&NSObject_meta, 0, "NSObject", 0, 2, 40, 0, object_lists, 0, 0};
struct objc_class NSObject_class = {&NSObject_meta, 0, "NSObject", 0, 1, 4, 0, object_lists, 0, 0};
struct objc_class Counter_meta = {&NSObject_meta, &NSObject_meta, "Counter", 0, 2, 40, 0,
                                  counter_meta_lists, 0, 0};
struct objc_class Counter_class = {&Counter_meta, &NSObject_class, "Counter", 0, 1, 8, 0,
                                   counter_lists, 0, 0};
struct objc_class NSString_class = {&NSObject_meta, &NSObject_class, "NSString", 0, 1, 8, 0,
                                    no_lists, 0, 0};

struct Counter the_counter = {&Counter_class, 7};
object counter = (object)&the_counter;
struct Counter *plain = &the_counter;

void stop_here(void) {}

void _start(void) {
  selector add = sel_getUid("add:");
  int n = (int)objc_msgSend(counter, add, 5);
  stop_here();
  sys3(1, n, 0, 0);
  for (;;) {}
}
)";


// The line of the runtime's source that holds TEXT.
std::string line_of(const char *text) {
  // Lines are counted over the same string that is given to BoardProgram, including the part put
  // before the runtime, so edits to either part move the expected numbers along.
  const std::string &source = runtime_source;
  // The first occurrence wins, so TEXT must be specific enough: "objc_msgSend(counter" finds the
  // call in _start, while "objc_msgSend(" alone would find the definition of the dispatcher.
  std::size_t at = source.find(text);
  EXPECT_NE(at, std::string::npos) << text;
  return std::to_string(1 + std::count(source.begin(), source.begin() + long(at), '\n'));
}

class ObjectiveCSessions : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps gtest from running the test body, so no session starts on a
  // program that did not link.
  void SetUp() override { ASSERT_TRUE(program_.linked()); }
  RunResult session(const std::string &script) { return program_.session(script); }
  // gtest makes a new fixture object for each test, so each test has its own program and
  // directory, and one session's changes to the counter cannot reach another.
  lang_test::BoardProgram program_{TESK_M68K_KELM, "runtime.m", runtime_source};
};

// The order of the commands matters, because the messages change the counter in the target: 12 at
// the stop, 15 after "add: 3", 2 + 4 = 6 after "set: 2 to: 4". "twice" answers 12 but stores
// nothing, so both print commands for objects still show 6. The object made by alloc and init is a
// separate one and counts 1.
TEST_F(ObjectiveCSessions, TheRuntimeAnswersListingsMessagesAndObjects) {
  RunResult r = session(
      "break stop_here\ncontinue\nshow language\ninfo selectors\ninfo selectors -init$\n"
      "info selectors +\ninfo classes\ninfo classes C\nprint [counter count]\n"
      "print [counter add: 3]\nprint [counter set: 2 to: 4]\nprint [counter twice]\n"
      "print [[Counter alloc] init]\nprint [[[Counter alloc] init] count]\n"
      "whatis [counter count]\npo counter\nprint-object plain\nprint @selector(set:to:)\n"
      "print @\"hi\"\nprint *$\nprint [(object)0 count]\ndisplay [counter set: 1 to: 2]\n"
      "info display\nprint [counter foo]\n");
  // The name must match the one given to BoardProgram, since the debugger reports the source under
  // that path.
  std::string f = program_.dir() + "/runtime.m";
  std::string start = line_of("void _start"), stop = line_of("void stop_here");
  // masked() replaces what may differ between runs, such as addresses and the thread number. Only
  // "print" takes a number in the value history, so "whatis" and the object commands leave no gap
  // between $6 and $7. NSString has no methods and is not among the classes listed.
  EXPECT_EQ(lang_test::masked(r.out),
            "[New Thread N]\n"
            "_start () at " + f + ":" + start + "\n" + start + "\tvoid _start(void) {\n"
            "Current language:  auto; currently objective-c\n"
            "Breakpoint 1 at 0x…: file " + f + ", line " + stop + ".\n"
            "\nBreakpoint 1, stop_here () at " + f + ":" + stop + "\n" +
            stop + "\tvoid stop_here(void) {}\n"
            "The current source language is \"auto; currently objective-c\".\n"
            "Selectors matching \"*\":\n\n"
            "add:                alloc               count               init\n"
            "methodForSelector:  respondsToSelector: set:to:             twice\n"
            "Selectors matching \"-init$\":\n\ninit\n"
            "Selectors matching \"\":\n\nalloc\n"
            "Classes matching \"*\":\n\nCounter        Counter(Extra) NSObject\n"
            "Classes matching \"C\":\n\nCounter        Counter(Extra)\n"
            // The program added 5 to 7 before it stopped.
            "$1 = 12\n$2 = 15\n$3 = 6\n$4 = 12\n"
            "$5 = (struct objc_object *) 0x…\n$6 = 1\n"
            "type = int\n"
            "<Counter: 6>\n<Counter: 6>\n"
            "$7 = (void *) 0x…\n"
            "$8 = (struct NSString *) 0x…\n"
            "$9 = {isa = 0x…, text = 0x… \"hi\"}\n"
            "$10 = 0\n"
            // The message printed back from its selector's name in memory.
            "Auto-display expressions now in effect:\nNum Enb Expression\n"
            "1:   y  [counter set: 1 to: 2]\n");
  EXPECT_EQ(r.err, program_.dir() + "/script:25: Error in sourced command file:\n"
                   "Can't find selector \"foo\"\n");
}

TEST_F(ObjectiveCSessions, MethodBreakpointsAndSteppingThroughTheDispatcher) {
  // The breakpoint goes on the line of the message itself, so that the "step" after it has to
  // enter the dispatcher.
  std::string call = line_of("objc_msgSend(counter");
  // "break" is tried with a full method specification and with the bare selector "count", which
  // only one class implements, so there is nothing to choose between.
  RunResult r = session("break " + call + "\ncontinue\nstep\nbt\nbreak -[Counter set:to:]\n"
                        "break count\ninfo breakpoints\nprint [object count]\n");
  std::string f = program_.dir() + "/runtime.m";
  // A stop in a method is reported at its first statement. For "add:" and "set:to:" that is the
  // line after the header; "count" is written on a single line, so its header's line serves.
  std::string add = line_of("self->count += n"), set = line_of("self->count = a + b"),
              count = line_of("int _i_Counter__count"), send = line_of("if (imp) return imp");
  // The backtrace keeps the dispatcher as frame 1, at the line where it calls the implementation,
  // although the step did not stop there. The argument n=5 shows that the value passed through the
  // dispatcher intact.
  EXPECT_EQ(lang_test::masked(r.out),
            "[New Thread N]\n"
            "_start () at " + f + ":" + line_of("void _start") + "\n" + line_of("void _start") +
            "\tvoid _start(void) {\n"
            "Current language:  auto; currently objective-c\n"
            "Breakpoint 1 at 0x…: file " + f + ", line " + call + ".\n"
            "\nBreakpoint 1, _start () at " + f + ":" + call + "\n" + call +
            "\t  int n = (int)objc_msgSend(counter, add, 5);\n"
            // The step goes through the dispatcher into the method.
            "-[Counter add:] (self=0x…, sel=0x… \"add:\", n=5) at " + f + ":" + add + "\n" + add +
            "\t  self->count += n;\n"
            "#0  -[Counter add:] (self=0x…, sel=0x… \"add:\", n=5) at " + f + ":" + add + "\n"
            "#1  0x… in objc_msgSend (self=0x…, sel=0x… \"add:\")\n    at " + f + ":" + send + "\n"
            "#2  0x… in _start () at " + f + ":" + call + "\n"
            "Breakpoint 2 at 0x…: file " + f + ", line " + set + ".\n"
            "Breakpoint 3 at 0x…: file " + f + ", line " + count + ".\n"
            "Num Type           Disp Enb Address    What\n"
            "1   breakpoint     keep y   0x… in _start at " + f + ":" + call + "\n"
            "\tbreakpoint already hit 1 time\n"
            "2   breakpoint     keep y   0x… in -[Counter set:to:] at " + f + ":" + set + "\n"
            "3   breakpoint     keep y   0x… in -[Counter count] at " + f + ":" + count + "\n");
  // "object" is a typedef in the program and no class, so it cannot receive a message. The eighth
  // command is again reported one line further on.
  EXPECT_EQ(r.err, program_.dir() + "/script:9: Error in sourced command file:\n"
                   "object is not an ObjC Class\n");
}

}  // namespace
