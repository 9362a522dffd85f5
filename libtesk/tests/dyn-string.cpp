// Growable strings: growth, inserting and appending, copies, substrings and
// the release of the buffer, and the misuses that abort.
#include "libtesk/dyn-string.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace libtesk;

namespace {

// Ties a string to the test's scope, so it is deleted even when a fatal assertion returns early.
struct Owned {
  dyn_string *ds;
  explicit Owned(int space) : ds(dyn_string_new(space)) {}
  ~Owned() { dyn_string_delete(ds); }
  // Goes by the length field, not the terminator, so a wrong length shows up in the comparison.
  std::string str() const { return std::string(ds->text, ds->length); }
};

TEST(DynString, NewOfZeroCapacityIsEmptyWithRoomForTheTerminator) {
  Owned s(0);
  EXPECT_EQ(s.ds->capacity, 1);
  EXPECT_EQ(s.ds->length, 0);
  EXPECT_STREQ(s.ds->text, "");
}

TEST(DynString, GrowthDoublesUntilTheTextFits) {
  Owned s(1);
  // Three characters and the terminator need 4 bytes, so the capacity goes 1, 2, 4.
  EXPECT_EQ(dyn_string_append_cstr(s.ds, "abc"), 1);
  EXPECT_EQ(s.ds->capacity, 4);
  EXPECT_EQ(s.ds->length, 3);
  Owned t(1);
  // Ten characters need 11 bytes, so doubling from 1 stops at 16.
  dyn_string_append_cstr(t.ds, "0123456789");
  EXPECT_EQ(t.ds->capacity, 16);
  // Resizing to a length that already fits keeps the buffer.
  char *before = t.ds->text;
  // 15 is the longest text a capacity of 16 holds, since one byte goes to the terminator.
  dyn_string_resize(t.ds, 15);
  EXPECT_EQ(t.ds->text, before);
  EXPECT_EQ(t.ds->capacity, 16);
}

TEST(DynString, InsertPrependAppendAndClear) {
  Owned s(2);
  dyn_string_copy_cstr(s.ds, "ace");
  // "ace" becomes "abce", which puts the 'e' at index 3, where the next insert places "d".
  dyn_string_insert_char(s.ds, 1, 'b');
  dyn_string_insert_cstr(s.ds, 3, "d");
  EXPECT_EQ(s.str(), "abcde");
  dyn_string_insert_cstr(s.ds, s.ds->length, "fg");  // at the length: appends
  dyn_string_prepend_cstr(s.ds, ">");
  dyn_string_append_char(s.ds, '<');
  EXPECT_EQ(s.str(), ">abcdefg<");
  EXPECT_EQ(s.ds->text[s.ds->length], '\0');

  Owned t(1);
  dyn_string_copy_cstr(t.ds, "[]");
  dyn_string_insert(s.ds, 1, t.ds);
  dyn_string_prepend(s.ds, t.ds);
  dyn_string_append(s.ds, t.ds);
  EXPECT_EQ(s.str(), "[]>[]abcdefg<[]");
  dyn_string_append(t.ds, t.ds);  // self-append is allowed
  EXPECT_EQ(t.str(), "[][]");

  int capacity = s.ds->capacity;
  dyn_string_clear(s.ds);
  EXPECT_EQ(s.str(), "");
  EXPECT_EQ(s.ds->capacity, capacity);
}

TEST(DynString, CopySubstringAndEquality) {
  Owned a(1), b(1);
  dyn_string_copy_cstr(a.ds, "hello world");
  // The end index is exclusive: 6 to 11 takes the last five of eleven characters.
  dyn_string_substring(b.ds, a.ds, 6, 11);
  EXPECT_EQ(b.str(), "world");
  // An equal start and end is valid and empties the destination.
  dyn_string_substring(b.ds, a.ds, 2, 2);
  EXPECT_EQ(b.str(), "");
  dyn_string_copy(b.ds, a.ds);
  EXPECT_TRUE(dyn_string_eq(a.ds, b.ds));
  dyn_string_append_char(b.ds, '!');
  EXPECT_FALSE(dyn_string_eq(a.ds, b.ds));
  dyn_string_substring(b.ds, b.ds, 0, 5);  // into its own source
  EXPECT_EQ(b.str(), "hello");
}

TEST(DynString, ReleaseHandsOverTheBuffer) {
  dyn_string *ds = dyn_string_new(4);
  dyn_string_append_cstr(ds, "kept");
  // The caller now owns the buffer and must free it. ds is not deleted afterwards, which is why
  // this test does not use Owned.
  char *text = dyn_string_release(ds);
  EXPECT_STREQ(text, "kept");
  std::free(text);
}

TEST(DynStringDeathTest, SelfCopySelfInsertAndBadSubstringAbort) {
  Owned s(1);
  dyn_string_copy_cstr(s.ds, "abc");
  // The statement runs in a child process, so s is still intact for the checks that follow.
  EXPECT_DEATH(dyn_string_copy(s.ds, s.ds), "");
  EXPECT_DEATH(dyn_string_insert(s.ds, 0, s.ds), "");
  Owned t(1);
  // Start past end aborts here, and below an end of 4 does so against a length of 3.
  EXPECT_DEATH(dyn_string_substring(t.ds, s.ds, 2, 1), "");
  EXPECT_DEATH(dyn_string_substring(t.ds, s.ds, 0, 4), "");
}

}  // namespace
