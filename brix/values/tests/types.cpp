// The type system: derived types and their caches, qualified variants,
// ranges, arrays, sets and composites, discrete bounds, typedef
// resolution, and the builtin types of each architecture.
#include <gtest/gtest.h>

#include <cstring>

#include "brix/arch/arch.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/tests/harness.h"
#include "brix/values/values.h"
#include "jorb/m68k/m68k.h"

namespace {

// A second architecture whose long is 64 bits.
const jorb_arch_info *const test_architectures[] = {jorb_m68k_arch, jorb_i386_arch, nullptr};
// Names both m68k and i386 in its architecture list, so BuiltinSizesFollowTheArchitecture can look
// up i386 once it has installed this configuration.
const jorb_target_config test_config = {jorb_m68k_brix_vectors, jorb_m68k_default_vector, nullptr,
                                        jorb_m68k_triplets, test_architectures};

// Follows the lookup-first pattern of an architecture initialiser: a vector already made for the
// same info is handed back, and only otherwise is a new one built. Without the lookup, selecting
// the architecture again would build a second vector. The 64-bit long is the difference the
// builtin-type test measures.
brixarch *wide_long_init(arch_lookup_info info, arch_list_node *arches) {
  if (arch_list_node *found = arch_list_find(arches, &info))
    return found->arch;
  brixarch *a = arch_vector_new(&info, nullptr);
  set_brixarch_num_regs(a, 0);
  set_brixarch_long_bit(a, 64);
  return a;
}

using brix_test::Console;
using brix_test::run_caught;

// Every test needs the debugger's own start-up to have run, because builtin types such as
// builtin_type_int are read directly. The helper runs it once per process, so the tests share that
// global state and must put back whatever they change.
class Types : public ::testing::Test {
 protected:
  void SetUp() override { brix_test::initialise_debugger_once(); }
  // Makes a fresh integer type on each call, so a test can derive pointers or variants from it
  // without meeting ones cached by another test. The null owner means the type belongs to no
  // object file.
  static type_node *int_of(int length, bool is_unsigned) {
    return type_create_basic(TYPE_CODE_INT, length, is_unsigned ? TYPE_FLAG_UNSIGNED : 0, "i",
                             nullptr);
  }
};

// A derived pointer or reference is remembered on the type it was made from, so asking twice
// yields the same node. The cache belongs to the variant, not the shared core: the const variant
// of t gets a pointer type of its own. Pointers count as unsigned, references do not.
TEST_F(Types, PointersAreCachedPerVariant) {
  type_node *t = int_of(4, false);
  type_node *p = type_pointer_to(t);
  EXPECT_EQ(type_pointer_to(t), p);
  EXPECT_EQ(type_code_of(p), TYPE_CODE_PTR);
  EXPECT_EQ(p->length, 4u);
  EXPECT_TRUE(type_is_unsigned(p));
  type_node *c = make_cv_type(1, 0, t, nullptr);
  EXPECT_NE(type_pointer_to(c), p);
  type_node *r = type_reference_to(t);
  EXPECT_EQ(type_reference_to(t), r);
  EXPECT_EQ(type_code_of(r), TYPE_CODE_REF);
  EXPECT_FALSE(type_is_unsigned(r));
  // Functions are made anew every time.
  EXPECT_NE(type_function_returning(t), type_function_returning(t));
}

// Variants of one type share the core and are linked through type_chain into a ring. make_cv_type
// looks in that ring before making a node, which is why asking for const twice gives one node and
// asking for no qualifiers on c leads back to t.
TEST_F(Types, QualifiedVariantsShareOneRing) {
  type_node *t = int_of(4, false);
  type_node *c = make_cv_type(1, 0, t, nullptr);
  EXPECT_EQ(make_cv_type(1, 0, t, nullptr), c);
  EXPECT_EQ(c->core, t->core);
  EXPECT_EQ(c->length, t->length);
  EXPECT_EQ(c->instance_flags, unsigned(TYPE_FLAG_CONST));
  EXPECT_EQ(make_cv_type(0, 0, c, nullptr), t);
  type_node *cv = make_cv_type(1, 1, t, nullptr);
  int ring = 0;
  // The walk stops at the node whose link returns to t. With t, the const variant and the const
  // volatile one in the ring, it counts three.
  for (type_node *n = t;; n = n->type_chain) {
    ring++;
    if (n->type_chain == t)
      break;
  }
  EXPECT_EQ(ring, 3);
  // Adding an address space keeps the qualifiers that are already set, so all three flags appear
  // together.
  EXPECT_EQ(type_with_address_space(cv, TYPE_FLAG_CODE_SPACE)->instance_flags,
            unsigned(TYPE_FLAG_CONST | TYPE_FLAG_VOLATILE | TYPE_FLAG_CODE_SPACE));
}

TEST_F(Types, ArraysRangesAndSets) {
  type_node *four = int_of(4, false);
  // The low bound is not negative, so the range counts as unsigned. It spans 9 - 0 + 1 = 10
  // elements, and 10 elements of 4 bytes give the 40 checked below.
  type_node *range = type_make_range(nullptr, builtin_type_int, 0, 9);
  EXPECT_TRUE(type_is_unsigned(range));
  type_node *array = type_make_array(nullptr, four, range);
  EXPECT_EQ(array->length, 40u);
  EXPECT_EQ(array->core->nfields, 1);
  EXPECT_FALSE(type_flags_of(array) & TYPE_FLAG_TARGET_STUB);

  // A high bound one below the low bound describes an array with no elements. Its length of 0
  // leaves the target-stub flag set, unlike the 40-byte array above.
  type_node *empty = type_make_array(nullptr, four, type_make_range(nullptr, builtin_type_int, 0, -1));
  EXPECT_EQ(empty->length, 0u);
  EXPECT_TRUE(type_flags_of(empty) & TYPE_FLAG_TARGET_STUB);

  // An enum keeps the value of each enumerator in the bitpos of its field. The values 0 and 9 need
  // a set of ten bits, which rounds up to 2 bytes.
  type_node *e = type_create_basic(TYPE_CODE_ENUM, 4, 0, "e", nullptr);
  e->core->nfields = 2;
  e->core->fields = static_cast<type_field_entry *>(type_owner_alloc(nullptr, 2 * sizeof(type_field_entry)));
  e->core->fields[0].loc.bitpos = 0;
  e->core->fields[1].loc.bitpos = 9;
  type_node *set = type_make_set(nullptr, e);
  EXPECT_EQ(set->length, 2u);
  EXPECT_TRUE(type_is_unsigned(set));
}

TEST_F(Types, ArrayLengthsNeverWrap) {
  Console console;
  type_node *huge = int_of(8, false);
  // The range holds 2^31 elements, and at 8 bytes each the array would need 2^34 bytes. That has
  // to end in an error, not in a length cut down to fewer bits.
  type_node *range = type_make_range(nullptr, builtin_type_int, 0, 0x7fffffff);
  EXPECT_NE(run_caught([&] { type_make_array(nullptr, huge, range); }), 0);
  EXPECT_NE(console.err().find("too large"), std::string::npos);
}

// The result tells how the bounds were found: 1 for a range type, 0 for other types that have
// bounds, and -1 when the type has none that can be given.
TEST_F(Types, DiscreteBounds) {
  struct Case {
    type_node *type;
    int result;
    std::int64_t low, high;
  };
  // The enumerators are deliberately out of order, 3 before -1, so the right bounds of -1 and 3
  // come only from looking at all the values, not from taking the first and last.
  type_node *e = type_create_basic(TYPE_CODE_ENUM, 4, 0, "e", nullptr);
  e->core->nfields = 2;
  e->core->fields = static_cast<type_field_entry *>(type_owner_alloc(nullptr, 2 * sizeof(type_field_entry)));
  e->core->fields[0].loc.bitpos = 3;
  e->core->fields[1].loc.bitpos = -1;
  // Characters are given bounds from 0 upwards even though these types are created without the
  // unsigned flag, so one byte yields 0 to 255. At 8 bytes the top value has all bits set and
  // reads as -1 in a signed 64-bit number.
  const Case cases[] = {
      {int_of(1, true), 0, 0, 255},
      {int_of(4, false), 0, INT32_MIN, INT32_MAX},
      {int_of(8, true), 0, 0, -1},  // 2^64 - 1 as a 64-bit number
      {int_of(8, false), 0, INT64_MIN, INT64_MAX},
      {type_create_basic(TYPE_CODE_CHAR, 1, 0, "c", nullptr), 0, 0, 255},
      {type_create_basic(TYPE_CODE_CHAR, 8, 0, "c8", nullptr), 0, 0, -1},
      {type_create_basic(TYPE_CODE_BOOL, 1, 0, "b", nullptr), 0, 0, 1},
      {e, 0, -1, 3},
      {type_make_range(nullptr, builtin_type_int, -5, 5), 1, -5, 5},
  };
  for (const Case &c : cases) {
    // No case has 7 as a bound, so a call that leaves either output unwritten fails the
    // comparison.
    std::int64_t low = 7, high = 7;
    EXPECT_EQ(type_discrete_bounds(c.type, &low, &high), c.result) << type_name_of(c.type);
    EXPECT_EQ(low, c.low) << type_name_of(c.type);
    EXPECT_EQ(high, c.high) << type_name_of(c.type);
  }
  // The enum was created with no flags and holds a negative value, so asking for its bounds must
  // not have marked it unsigned.
  EXPECT_FALSE(type_is_unsigned(e));
  std::int64_t low, high;
  EXPECT_EQ(type_discrete_bounds(int_of(16, false), &low, &high), -1);
  // Wider characters have no bounds a 64-bit number can hold.
  EXPECT_EQ(type_discrete_bounds(type_create_basic(TYPE_CODE_CHAR, 16, 0, "c16", nullptr), &low,
                                 &high),
            -1);
  EXPECT_EQ(type_discrete_bounds(builtin_type_float, &low, &high), -1);
}

// Each struct member starts where the previous one ended, with no alignment gap: the 8-byte b
// follows the 4-byte a at bit 32, making 12 bytes. In a union the length is that of the largest
// member, here 8.
TEST_F(Types, CompositeMembersArePacked) {
  type_node *s = init_composite_type("s", TYPE_CODE_STRUCT);
  type_add_composite_field(s, "a", int_of(4, false));
  type_add_composite_field(s, "b", int_of(8, false));
  EXPECT_EQ(s->length, 12u);
  EXPECT_EQ(s->core->fields[0].loc.bitpos, 0);
  EXPECT_EQ(s->core->fields[1].loc.bitpos, 32);
  // A new struct points at one shared default C++ part. type_alloc_cxx_part must give it a part of
  // its own before anything is stored there, or the change would show in every struct using the
  // default.
  EXPECT_EQ(type_cxx(s), &cxx_struct_default);
  type_node *u = init_composite_type("u", TYPE_CODE_UNION);
  type_add_composite_field(u, "a", int_of(4, false));
  type_add_composite_field(u, "b", int_of(8, false));
  EXPECT_EQ(u->length, 8u);
  type_alloc_cxx_part(s);
  EXPECT_NE(type_cxx(s), &cxx_struct_default);
  Console console;
  EXPECT_NE(run_caught([] { init_composite_type("x", TYPE_CODE_INT); }), 0);
  EXPECT_NE(console.err().find("code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION"),
            std::string::npos);
}

// Only the exact name sets the flag: "ch" is a mere prefix of "char", and "chars" merely begins
// with it.
TEST_F(Types, CharNamesGetNoSign) {
  EXPECT_TRUE(type_flags_of(type_create_basic(TYPE_CODE_INT, 1, 0, "char", nullptr)) &
              TYPE_FLAG_NOSIGN);
  // Short names are compared as strings, never read past their end.
  EXPECT_FALSE(type_flags_of(type_create_basic(TYPE_CODE_INT, 1, 0, "ch", nullptr)) &
               TYPE_FLAG_NOSIGN);
  EXPECT_FALSE(type_flags_of(type_create_basic(TYPE_CODE_INT, 1, 0, "chars", nullptr)) &
               TYPE_FLAG_NOSIGN);
}

TEST_F(Types, TypedefChainsResolve) {
  type_node *target = int_of(2, false);
  type_node *inner = type_create_basic(TYPE_CODE_TYPEDEF, 0, 0, "inner", nullptr);
  inner->core->target_type = target;
  type_node *outer = type_create_basic(TYPE_CODE_TYPEDEF, 0, 0, "outer", nullptr);
  outer->core->target_type = inner;
  EXPECT_EQ(type_resolve_typedef(outer), target);
  // Resolving also copies the target's length to the typedef, which was created with length 0.
  EXPECT_EQ(outer->length, 2u);

  // While partial symbol tables expand, an unresolved typedef stays.
  type_node *open = type_create_basic(TYPE_CODE_TYPEDEF, 0, 0, "nowhere", nullptr);
  // The counter is global, so it has to be lowered again after the check. Left raised, it would
  // make later tests keep their unresolved typedefs too.
  symtab_expansion_depth++;
  EXPECT_EQ(type_resolve_typedef(open), open);
  symtab_expansion_depth--;
  // Otherwise it gets an empty placeholder.
  type_node *resolved = type_resolve_typedef(open);
  EXPECT_NE(resolved, open);
  EXPECT_EQ(type_code_of(resolved), TYPE_CODE_UNDEF);
}

// Damaged debugging data can loop: a typedef chain that comes back to
// itself is cut where the walk finds the loop, an array whose element is
// itself stops resolving, and a chain of targets that loops is told apart
// from one that ends.
TEST_F(Types, LoopsOfTargetsEnd) {
  type_node *a = type_create_basic(TYPE_CODE_TYPEDEF, 0, 0, "a", nullptr);
  type_node *b = type_create_basic(TYPE_CODE_TYPEDEF, 0, 0, "b", nullptr);
  a->core->target_type = b;
  b->core->target_type = a;
  EXPECT_TRUE(type_target_loops(a));
  type_node *resolved = type_resolve_typedef(a);
  EXPECT_NE(type_code_of(resolved), TYPE_CODE_TYPEDEF);
  EXPECT_FALSE(type_target_loops(a));
  EXPECT_EQ(type_resolve_typedef(b), resolved);

  type_node *array = type_make_array(nullptr, int_of(4, false), type_make_range(nullptr, builtin_type_int, 0, 3));
  array->core->target_type = array;
  // The target-stub flag marks the array as waiting for its element type, which sends the resolver
  // to the element, here the array itself.
  array->core->flags |= TYPE_FLAG_TARGET_STUB;
  EXPECT_TRUE(type_target_loops(array));
  EXPECT_EQ(type_resolve_typedef(array), array);

  EXPECT_FALSE(type_target_loops(type_pointer_to(type_pointer_to(int_of(4, false)))));
}

TEST_F(Types, ArrayOfAStubIsCompletedLater) {
  // The element is still a stub of length 0, so the array's length is 0 as well. Once the struct
  // is filled in with 6 bytes, resolving the array computes 3 * 6 = 18 and clears the flag that
  // marked it as waiting.
  type_node *element = type_create_basic(TYPE_CODE_STRUCT, 0, TYPE_FLAG_STUB, "later", nullptr);
  type_node *array = type_make_array(nullptr, element, type_make_range(nullptr, builtin_type_int, 1, 3));
  EXPECT_EQ(array->length, 0u);
  element->length = 6;
  element->core->flags &= ~unsigned(TYPE_FLAG_STUB);
  EXPECT_EQ(type_resolve_typedef(array)->length, 18u);
  EXPECT_FALSE(type_flags_of(array) & TYPE_FLAG_TARGET_STUB);
}

// Names are matched with regard to case, so "Code" is an error although "code" is known. A flag
// word with no address space has no name and gives null.
TEST_F(Types, AddressSpaces) {
  EXPECT_EQ(address_space_name_to_flags("code"), unsigned(TYPE_FLAG_CODE_SPACE));
  EXPECT_EQ(address_space_name_to_flags("data"), unsigned(TYPE_FLAG_DATA_SPACE));
  EXPECT_STREQ(address_space_flag_name(TYPE_FLAG_DATA_SPACE), "data");
  EXPECT_EQ(address_space_flag_name(0), nullptr);
  Console console;
  EXPECT_NE(run_caught([] { address_space_name_to_flags("Code"); }), 0);
  EXPECT_NE(console.err().find("Unknown address space specifier: \"Code\""), std::string::npos);
}

TEST_F(Types, FundamentalTypes) {
  objfile *file = objfile_create(nullptr, 0);
  Console console;
  EXPECT_NE(run_caught([&] { type_fundamental(file, 29); }), 0);
  EXPECT_NE(console.err().find("internal error - invalid fundamental type id 29"), std::string::npos);
  // A type allocated for an object file records its owner in the core and is counted in that
  // file's statistics. The file is destroyed last, since the checks still read through both.
  type_node *t = type_allocate(file);
  EXPECT_EQ(t->core->objfile, file);
  EXPECT_GE(file->stat_types, 1);
  objfile_destroy(file);
}

TEST_F(Types, BuiltinSizesFollowTheArchitecture) {
  EXPECT_EQ(builtin_type_int->length, 4u);
  EXPECT_EQ(builtin_type_long_double->length, 12u);
  EXPECT_EQ(builtin_type_core_addr->length, 4u);
  EXPECT_TRUE(type_flags_of(builtin_type_char) & TYPE_FLAG_NOSIGN);
  EXPECT_EQ(builtin_type_vec128i->length, 16u);
  // This check must stop the test when it fails, because field 6 is read straight after it.
  ASSERT_EQ(builtin_type_vec128i->core->nfields, 7);
  EXPECT_STREQ(builtin_type_vec128i->core->fields[6].name, "uint128");
  EXPECT_EQ(builtin_type_vec128i->core->fields[6].type, builtin_type_int128);
  EXPECT_STREQ(builtin_type_vec128i->core->name, "builtin_type_vec128i");
  EXPECT_EQ(type_floatformat(builtin_type_m68881_ext), &libtesk::floatformat_m68881_ext);

  // A vector with its own sizes gets its own builtin types; switching back
  // restores the first set.
  jorb_set_target_config(&test_config);
  // The configuration and the initialiser both have to be in place before the update below, which
  // looks up i386 and then needs a function that can build its vector.
  register_brixarch_init(jorb_arch_i386, wide_long_init);
  // The builtin_type_ variables are rebound at each switch of architecture, so the old pointers
  // are saved here to compare with later.
  type_node *int_before = builtin_type_int;
  type_node *long_before = builtin_type_long;
  EXPECT_EQ(long_before->length, 4u);
  brixarch *m68k = current_brixarch;
  // Cleared on purpose, so that finding it at 1 after the switch shows that the new architecture
  // got its own starting value.
  opaque_type_resolution = 0;
  arch_lookup_info info;
  arch_lookup_info_init(&info);
  info.jorb_arch_info = jorb_lookup_arch(jorb_arch_i386, 0);
  ASSERT_TRUE(brixarch_update_p(info));
  EXPECT_NE(builtin_type_int, int_before);
  EXPECT_EQ(builtin_type_long->length, 8u);
  EXPECT_EQ(builtin_type_unsigned_long->length, 8u);
  EXPECT_EQ(opaque_type_resolution, 1);
  // Going back must find the existing m68k vector again, which also brings back the very same type
  // nodes, not equal copies.
  info.jorb_arch_info = &jorb_m68k_arch[0];
  ASSERT_TRUE(brixarch_update_p(info));
  EXPECT_EQ(current_brixarch, m68k);
  EXPECT_EQ(builtin_type_int, int_before);
  EXPECT_EQ(builtin_type_long, long_before);
  EXPECT_EQ(builtin_type_long->length, 4u);
}

}  // namespace

namespace {

// The const variant is made before the replacement, so it proves that completing the stub reaches
// the variants already in the ring: both take the new length and neither is a stub any more.
TEST(TypesReplace, ReplaceTypeCopiesTheCoreToEveryVariant) {
  brix_test::initialise_debugger_once();
  type_node *stub = type_create_basic(TYPE_CODE_STRUCT, 0, TYPE_FLAG_STUB, "later", nullptr);
  type_node *const_stub = make_cv_type(1, 0, stub, nullptr);
  type_node *complete = type_create_basic(TYPE_CODE_STRUCT, 8, 0, "later", nullptr);
  replace_type(stub, complete);
  EXPECT_EQ(stub->length, 8u);
  EXPECT_EQ(const_stub->length, 8u);
  EXPECT_FALSE(type_is_stub(const_stub));
  brix_test::Console console;
  // A type with an address class cannot be replaced. The assertion's text is compared word for
  // word, so it has to change here if the condition changes there.
  type_node *spaced = type_with_address_space(
      type_create_basic(TYPE_CODE_INT, 4, 0, "i", nullptr), TYPE_FLAG_ADDRESS_CLASS_1);
  EXPECT_NE(brix_test::run_caught([&] { replace_type(spaced, complete); }), 0);
  EXPECT_NE(console.err().find("TYPE_ADDRESS_CLASS_ALL (chain) == 0"), std::string::npos);
}

}  // namespace
