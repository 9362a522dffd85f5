// Types by name, member types, the C++ class queries, stub methods and the
// maintenance dump of a type.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "brix/modules.h"
#include "brix/tests/harness.h"
#include "brix/values/values.h"

namespace {

using brix_test::Console;
using brix_test::run_caught;

// SetUp runs before each test, so any test can run alone or in any order and still find the
// debugger initialised.
class TypeLookup : public ::testing::Test {
 protected:
  void SetUp() override { brix_test::initialise_debugger_once(); }
};

// Builds a class type by hand, with no symbol file. Base classes take the first fields and members
// follow, and n_baseclasses tells the two apart. virtual_bases runs parallel to bases, one flag
// for each.
type_node *make_class(const char *name, std::initializer_list<type_node *> bases,
                      std::initializer_list<bool> virtual_bases,
                      std::initializer_list<std::pair<const char *, type_node *>> members) {
  type_node *t = type_create_basic(TYPE_CODE_STRUCT, 0, 0, name, nullptr);
  type_alloc_cxx_part(t);
  int n = int(bases.size() + members.size());
  t->core->nfields = short(n);
  t->core->fields = static_cast<type_field_entry *>(type_owner_alloc(nullptr, n * sizeof(type_field_entry)));
  int i = 0;
  // Only the type is set for a base; the field's name is not filled in here.
  for (type_node *b : bases)
    t->core->fields[i++].type = b;
  for (auto [member, type] : members) {
    t->core->fields[i].name = member;
    t->core->fields[i++].type = type;
  }
  cxx_stuff *cp = type_cxx(t);
  cp->n_baseclasses = short(bases.size());
  // A single byte holds the flags, so a class made here can have at most eight bases.
  cp->virtual_field_bits = static_cast<unsigned char *>(type_owner_alloc(nullptr, 1));
  int bit = 0;
  for (bool v : virtual_bases) {
    // Bit 0 belongs to the first base: {false, true} gives the byte 2, and {true, true} gives 3.
    if (v)
      cp->virtual_field_bits[0] |= 1 << bit;
    bit++;
  }
  return t;
}

// Results are compared by address, so a lookup must return the built-in node itself and not an
// equal copy. Signed "int" is the plain int node, while signed "char" is a node distinct from
// plain char.
TEST_F(TypeLookup, PrimitiveAndSignedForms) {
  EXPECT_EQ(language_primitive_type("int"), builtin_type_int);
  EXPECT_EQ(type_find_signed("char"), builtin_type_signed_char);
  EXPECT_EQ(type_find_signed("int"), builtin_type_int);
  EXPECT_EQ(type_find_unsigned("long"), builtin_type_unsigned_long);
  // With 1 as the last argument an unknown name gives null. The lookups below raise an error
  // instead, so they go through run_caught, which returns nonzero when one was raised.
  EXPECT_EQ(type_find_by_name("nothing", nullptr, 1), nullptr);
  Console console;
  EXPECT_NE(run_caught([] { type_find_signed("nothing"); }), 0);
  EXPECT_NE(console.err().find("No type named nothing."), std::string::npos);
  EXPECT_NE(run_caught([] { type_find_struct("nothing", nullptr); }), 0);
  EXPECT_NE(console.err().find("No struct type named nothing."), std::string::npos);
}

// Derived has two bases, and the member wanted is in a different one each time: only_first in the
// first, x in the second. The lookup for x also starts from a pointer, which has to be followed to
// the class first.
TEST_F(TypeLookup, MembersThroughPointersAndBases) {
  type_node *first = make_class("First", {}, {}, {{"only_first", builtin_type_short}});
  type_node *second = make_class("Second", {}, {}, {{"x", builtin_type_long}});
  type_node *derived =
      make_class("Derived", {first, second}, {false, false}, {{"own", builtin_type_char}});
  EXPECT_EQ(type_find_member_type(derived, "own", 0), builtin_type_char);
  EXPECT_EQ(type_find_member_type(derived, "only_first", 0), builtin_type_short);
  EXPECT_EQ(type_find_member_type(type_pointer_to(derived), "x", 0), builtin_type_long);
  // The last argument chooses what a missing member does: 1 returns null, and 0, used below,
  // raises an error.
  EXPECT_EQ(type_find_member_type(derived, "absent", 1), nullptr);

  Console console;
  EXPECT_NE(run_caught([&] { type_find_member_type(derived, "absent", 0); }), 0);
  EXPECT_EQ(console.err(), "Type Derived has no component named absent.\n");
  EXPECT_NE(run_caught([] { type_find_member_type(builtin_type_int, "x", 0); }), 0);
  // The whole text is compared, and the message about Derived is not in it, so err() must return
  // only what was written since the previous call.
  EXPECT_EQ(console.err(), "Type int is not a structure or union type.\n");
}

// D derives virtually from B and C, and B derives virtually from A. A therefore has to be found
// through B, although D does not name it.
TEST_F(TypeLookup, VirtualBases) {
  type_node *a = make_class("A", {}, {}, {});
  type_node *b = make_class("B", {a}, {true}, {});
  type_node *c = make_class("C", {}, {}, {});
  type_node *d = make_class("D", {b, c}, {true, true}, {});
  // The list puts a base's own virtual bases before the base itself, which gives A, B, C and then
  // a closing null. The caller owns the array and frees it.
  type_node **list = type_virtual_base_list(d);
  EXPECT_EQ(list[0], a);
  EXPECT_EQ(list[1], b);
  EXPECT_EQ(list[2], c);
  EXPECT_EQ(list[3], nullptr);
  checked_free(list);
  EXPECT_EQ(type_virtual_base_count(d), 3);
  // The index is the position in that same list, so C is 2. A class is not its own virtual base,
  // and a type that is no class at all also gives -1.
  EXPECT_EQ(type_virtual_base_index(c, d), 2);
  EXPECT_EQ(type_virtual_base_index(d, d), -1);
  EXPECT_EQ(type_virtual_base_index(builtin_type_int, d), -1);
  // No virtual function is declared in D, so its virtual bases alone are enough for a yes.
  EXPECT_TRUE(type_has_vtable(d));
  EXPECT_FALSE(type_has_vtable(a));
  // A is an ancestor at second hand, through B; the relation does not hold the other way round.
  EXPECT_TRUE(type_is_ancestor(a, d));
  EXPECT_FALSE(type_is_ancestor(d, a));
}

// A stub method starts with only its argument string in physname and a placeholder type.
// Completing it must build the argument list, write the full mangled name and clear the stub marks
// on both the method and its type.
TEST_F(TypeLookup, StubMethodsAreCompletedFromTheirMangledNames) {
  type_node *k = make_class("K", {}, {}, {});
  cxx_stuff *cp = type_cxx(k);
  cp->nfn_fields = 2;
  cp->fn_fieldlists = static_cast<fn_fieldlist *>(type_owner_alloc(nullptr, 2 * sizeof(fn_fieldlist)));
  // Fills one list with a single method. A voffset of 1 makes the method static, as the result for
  // "make" shows, and 0 leaves "take" an ordinary method.
  auto make_method = [&](int index, const char *name, const char *args, unsigned short voffset) {
    fn_fieldlist &list = cp->fn_fieldlists[index];
    list.name = name;
    list.length = 1;
    list.methods = static_cast<fn_field *>(type_owner_alloc(nullptr, sizeof(fn_field)));
    list.methods[0].physname = args;
    list.methods[0].type = type_make_method_stub(builtin_type_void);
    list.methods[0].flags = METHOD_IS_STUB;
    list.methods[0].voffset = voffset;
  };
  // Old-style argument strings: "ic" is (int, char).
  make_method(0, "take", "iPc", 0);
  make_method(1, "make", "i", 1);
  // Completion turns the argument codes into type names and asks this hook for the types. The text
  // comes with a length, so the string is built from both and does not count on a terminating
  // null. "iPc" leads to "int" and "char *"; other names get null.
  type_name_parser = [](const char *text, int length) -> type_node * {
    std::string name(text, length);
    if (name == "int")
      return builtin_type_int;
    if (name == "char *")
      return type_pointer_to(builtin_type_char);
    return nullptr;
  };
  type_complete_stub_method(k, 0);
  type_complete_stub_method(k, 1);
  // The hook is a global, so it is cleared to keep later tests from using this small parser.
  type_name_parser = nullptr;

  fn_field &take = cp->fn_fieldlists[0].methods[0];
  EXPECT_FALSE(take.flags & METHOD_IS_STUB);
  // The full name is the method's name, two underscores, the class name with its length in front,
  // then the argument codes: "take" + "__" + "1K" + "iPc".
  EXPECT_STREQ(take.physname, "take__1KiPc");
  // The three fields are the this pointer, int and char *. The count is asserted because the lines
  // below index into them.
  ASSERT_EQ(take.type->core->nfields, 3);
  EXPECT_EQ(take.type->core->fields[0].type, type_pointer_to(k));
  EXPECT_EQ(take.type->core->fields[1].type, builtin_type_int);
  EXPECT_EQ(take.type->core->fields[2].type, type_pointer_to(builtin_type_char));
  EXPECT_FALSE(type_flags_of(take.type) & TYPE_FLAG_STUB);
  // For a method's type, this field holds the class the method belongs to.
  EXPECT_EQ(take.type->core->vptr_basetype, k);
  // A static method has no this pointer.
  EXPECT_EQ(cp->fn_fieldlists[1].methods[0].type->core->nfields, 1);
}

// Host addresses differ from run to run: they are compared as "<p>".
std::string without_pointers(const std::string &text) {
  // Only labels known to carry an address are matched, and they must follow white space. "type
  // 0x1234" becomes "type <p>", while "upper_bound_type 0x0" and "flags 0x2" keep their numbers
  // for comparison. A null printed as 0x0 after one of these labels also turns into <p>, so the
  // dumps do not tell null from set.
  std::string s = std::regex_replace(
      text,
      std::regex("(^|\\s)(node|objfile|target_type|pointer_type|reference_type|type_chain|vptr_basetype|"
                 "type_specific|cxx_stuff|fn_fieldlists|type|args|fcontext|nfields -?[0-9]+) "
                 "0x[0-9a-f]+"),
      "$1$2 <p>");
  // Addresses in parentheses follow names; a code name such as (TYPE_CODE_INT) does not match and
  // stays.
  s = std::regex_replace(s, std::regex("\\(0x[0-9a-f]+\\)"), "(<p>)");
  return std::regex_replace(s, std::regex("\\*0x[0-9a-f]+"), "*<p>");
}

// Other is an ordinary base and Base a virtual one, so the two flags differ and their printed
// order can be checked.
TEST_F(TypeLookup, DumpOfAClassWithAVirtualBase) {
  type_node *base = make_class("Base", {}, {}, {{"b", builtin_type_int}});
  type_node *other = make_class("Other", {}, {}, {});
  type_node *derived = make_class("Derived", {other, base}, {false, true}, {{"p", type_pointer_to(base)}});
  Console console;
  type_dump(derived, 0);
  std::string dump = without_pointers(console.out());
  // The flags are printed from bit 0 upwards, so "01" means Other is not virtual and Base is. It
  // is not the byte's value, which is 2.
  EXPECT_NE(dump.find("virtual_field_bits (2 bits at *<p>) 01\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("code 0x3 (TYPE_CODE_STRUCT)\n"), std::string::npos);
  EXPECT_NE(dump.find("n_baseclasses 2\n"), std::string::npos);
  // Base is reached twice: as a base class and as the target of p.
  EXPECT_NE(dump.find("<same as already seen type>"), std::string::npos) << dump;
  // Searching backwards from position 0 tests that the dump starts with this text. The class name
  // is in name, and tagname stays null.
  EXPECT_EQ(dump.rfind("type node <p>\nname 'Derived' (<p>)\ntagname '<NULL>' (<p>)\n", 0), 0u)
      << dump;
}

// The types nest as function, typedef, array, range, int, so one dump passes through five kinds of
// node. The bounds 0 to 3 over a one-byte char make the array's length 4.
TEST_F(TypeLookup, DumpOfArraysFunctionsRangesAndTypedefs) {
  type_node *range = type_make_range(nullptr, builtin_type_int, 0, 3);
  type_node *array = type_make_array(nullptr, builtin_type_char, range);
  type_node *typedef_node = type_create_basic(TYPE_CODE_TYPEDEF, 0, 0, "buffer", nullptr);
  // The target is set by hand and the typedef's own length is left at 0, which is what the dump
  // must show rather than the array's 4.
  typedef_node->core->target_type = array;
  type_node *function = type_function_returning(typedef_node);
  Console console;
  type_dump(function, 0);
  // Each level of nesting adds two spaces. This is only the beginning of the dump: it stops inside
  // the range's first bound, where int is reached a second time.
  std::string expected =
      "type node <p>\n"
      "name '<NULL>' (<p>)\n"
      "tagname '<NULL>' (<p>)\n"
      "code 0x6 (TYPE_CODE_FUNC)\n"
      "length 1\n"
      "upper_bound_type 0x0 (BOUND_SIMPLE)\n"
      "lower_bound_type 0x0 (BOUND_SIMPLE)\n"
      "objfile <p>\n"
      "target_type <p>\n"
      "  type node <p>\n"
      "  name 'buffer' (<p>)\n"
      "  tagname '<NULL>' (<p>)\n"
      "  code 0x15 (TYPE_CODE_TYPEDEF)\n"
      "  length 0\n"
      "  upper_bound_type 0x0 (BOUND_SIMPLE)\n"
      "  lower_bound_type 0x0 (BOUND_SIMPLE)\n"
      "  objfile <p>\n"
      "  target_type <p>\n"
      "    type node <p>\n"
      "    name '<NULL>' (<p>)\n"
      "    tagname '<NULL>' (<p>)\n"
      "    code 0x2 (TYPE_CODE_ARRAY)\n"
      "    length 4\n"
      "    upper_bound_type 0x0 (BOUND_SIMPLE)\n"
      "    lower_bound_type 0x0 (BOUND_SIMPLE)\n"
      "    objfile <p>\n"
      "    target_type <p>\n"
      "      type node <p>\n"
      "      name 'char' (<p>)\n"
      "      tagname '<NULL>' (<p>)\n"
      "      code 0x7 (TYPE_CODE_INT)\n"
      "      length 1\n"
      "      upper_bound_type 0x0 (BOUND_SIMPLE)\n"
      "      lower_bound_type 0x0 (BOUND_SIMPLE)\n"
      "      objfile <p>\n"
      "      target_type <p>\n"
      "      pointer_type <p>\n"
      "      reference_type <p>\n"
      "      type_chain <p>\n"
      "      instance_flags 0x0\n"
      "      flags 0x2 TYPE_FLAG_NOSIGN\n"
      "      nfields 0 <p>\n"
      "      vptr_basetype <p>\n"
      "      vptr_fieldno -1\n"
      "      type_specific <p>\n"
      "    pointer_type <p>\n"
      "    reference_type <p>\n"
      "    type_chain <p>\n"
      "    instance_flags 0x0\n"
      "    flags 0x0\n"
      "    nfields 1 <p>\n"
      "      [0] bitpos 0 bitsize 0 type <p> name '<NULL>' (<p>)\n"
      "        type node <p>\n"
      "        name '<NULL>' (<p>)\n"
      "        tagname '<NULL>' (<p>)\n"
      "        code 0xb (TYPE_CODE_RANGE)\n"
      "        length 4\n"
      "        upper_bound_type 0x0 (BOUND_SIMPLE)\n"
      "        lower_bound_type 0x0 (BOUND_SIMPLE)\n"
      "        objfile <p>\n"
      "        target_type <p>\n"
      "          type node <p>\n"
      "          name 'int' (<p>)\n"
      "          tagname '<NULL>' (<p>)\n"
      "          code 0x7 (TYPE_CODE_INT)\n"
      "          length 4\n"
      "          upper_bound_type 0x0 (BOUND_SIMPLE)\n"
      "          lower_bound_type 0x0 (BOUND_SIMPLE)\n"
      "          objfile <p>\n"
      "          target_type <p>\n"
      "          pointer_type <p>\n"
      "          reference_type <p>\n"
      "          type_chain <p>\n"
      "          instance_flags 0x0\n"
      "          flags 0x0\n"
      "          nfields 0 <p>\n"
      "          vptr_basetype <p>\n"
      "          vptr_fieldno -1\n"
      "          type_specific <p>\n"
      "        pointer_type <p>\n"
      "        reference_type <p>\n"
      "        type_chain <p>\n"
      "        instance_flags 0x0\n"
      "        flags 0x1 TYPE_FLAG_UNSIGNED\n"
      "        nfields 2 <p>\n"
      "          [0] bitpos 0 bitsize 0 type <p> name '<NULL>' (<p>)\n"
      "            type node <p>\n"
      "            name 'int' (<p>)\n";
  std::string dump = without_pointers(console.out());
  // If the dump is shorter than expected, substr returns what there is and the comparison fails
  // with both texts shown.
  EXPECT_EQ(dump.substr(0, expected.size()), expected);
  // A range keeps its bounds in the bitpos of its two fields, so the 3 here is the upper bound and
  // the 0 of field [0] the lower.
  EXPECT_NE(dump.find("          [1] bitpos 3 bitsize 0 type <p> name '<NULL>' (<p>)\n"),
            std::string::npos);
}

}  // namespace
