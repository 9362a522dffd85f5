// JorbHandles: opening with target names, closing, the in-memory form, the arena,
// state kept around a format test, and the small setters.
#include "jorb/libjorb.h"
#include "test-vectors.h"
#include "testing/scratch-dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Fixture for tests of handle opening, closing and state. The tests share the process-wide vector
// list and the ZUNTTARGET variable, so SetUp installs the vectors and unsets the variable, and
// TearDown unsets it again; a value left behind would change the target that a later test gets
// when it names none.
class JorbHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    jorb_test::use_test_vectors();
    ::unsetenv("ZUNTTARGET");
  }
  void TearDown() override { ::unsetenv("ZUNTTARGET"); }
  std::string write_file(const std::string &name, const std::vector<jorb_byte> &bytes) {
    return scratch_.write(name, std::string(bytes.begin(), bytes.end()));
  }
  tesk_testing::ScratchDir scratch_;
  // Initialised from scratch_, so it must stay declared after it: members are set up in
  // declaration order.
  const std::string &dir_ = scratch_.path();
};

// A target hook has no argument for test state, so the count lives here; a test sets it to 0 just
// before the close it measures.
int cleanups = 0;
jorb_boolean counting_cleanup(jorb *) {
  cleanups++;
  return true;
}

}  // namespace

TEST_F(JorbHandles, TargetNamesDefaultAndEnvironment) {
  std::string p = write_file("x", {1, 2, 3});
  // A null target defers to ZUNTTARGET, while the name "default" passes over it: with the variable
  // at test-big, null gives test_big_vec but "default" gives test_little_vec. The defaulted flag
  // is true wherever no particular target was named, also when it is the variable that says
  // "default".
  struct Case {
    const char *target;
    const char *env;
    const jorb_target *want;
    bool defaulted;
  } cases[] = {
      {nullptr, nullptr, &jorb_test::test_little_vec, true},
      {"default", nullptr, &jorb_test::test_little_vec, true},
      {"test-big", nullptr, &jorb_test::test_big_vec, false},
      {nullptr, "test-big", &jorb_test::test_big_vec, false},
      {"default", "test-big", &jorb_test::test_little_vec, true},
      {nullptr, "default", &jorb_test::test_little_vec, true},
  };
  for (const Case &c : cases) {
    if (c.env)
      ::setenv("ZUNTTARGET", c.env, 1);
    else
      ::unsetenv("ZUNTTARGET");
    // The file holds just the bytes 1, 2 and 3, so opening has to succeed without recognising any
    // format.
    jorb *j = jorb_openr(p.c_str(), c.target);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->xvec, c.want);
    EXPECT_EQ(j->target_defaulted, c.defaulted);
    EXPECT_EQ(j->direction, read_direction);
    EXPECT_STREQ(j->filename, p.c_str());
    jorb_close(j);
  }
  // Cleared first, so that the code read below must come from the failed open.
  jorb_set_error(jorb_error_no_error);
  EXPECT_EQ(jorb_openr(p.c_str(), "no-such-target"), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_target);
}

TEST_F(JorbHandles, NewHandlesGetSerialNumbersAndDefaults) {
  jorb *a = _jorb_new_jorb();
  jorb *b = _jorb_new_jorb();
  // Ids are handed out in sequence, so no other handle may be created between these two.
  EXPECT_EQ(b->id, a->id + 1);
  EXPECT_EQ(a->arch_info, &jorb_default_arch_struct);
  EXPECT_EQ(a->format, jorb_unknown);
  // With no sections the tail points at the head pointer itself, so appending the first section
  // needs no special case.
  EXPECT_EQ(a->section_tail, &a->sections);
  _jorb_delete_jorb(a);
  _jorb_delete_jorb(b);
}

TEST_F(JorbHandles, ArchiveFilenameSharesOneBuffer) {
  jorb *archive = _jorb_new_jorb();
  archive->filename = "lib.a";
  jorb *m1 = _jorb_new_jorb_contained_in(archive);
  jorb *m2 = _jorb_new_jorb_contained_in(archive);
  m1->filename = "one.o";
  m2->filename = "a-much-longer-member-name.o";
  EXPECT_STREQ(jorb_archive_filename(archive), "lib.a");
  const char *first = jorb_archive_filename(m1);
  EXPECT_STREQ(first, "lib.a(one.o)");
  // Copied into a std::string at once, because a later call may overwrite or move the shared
  // buffer. For the same reason first is not read again after this call.
  std::string second = jorb_archive_filename(m2);
  EXPECT_EQ(second, "lib.a(a-much-longer-member-name.o)");
  // Asking twice for the same member gives the same address, so the result belongs to the library
  // and the caller must not free it.
  EXPECT_EQ(jorb_archive_filename(m1), jorb_archive_filename(m1));
  _jorb_delete_jorb(m1);
  _jorb_delete_jorb(m2);
  _jorb_delete_jorb(archive);
}

TEST_F(JorbHandles, CloseOfReadingHandleOnlyCleansUp) {
  std::string p = write_file("r", {1});
  // A copy, so that changing the hooks leaves the shared vector alone. It is on the stack and must
  // outlive the handle that points to it.
  jorb_target counting = jorb_test::test_little_vec;
  counting._close_and_cleanup = counting_cleanup;
  // The handle's format is never checked and stays jorb_unknown, so this is the slot that a
  // mistaken write would go through.
  counting._jorb_write_contents[jorb_unknown] = [](jorb *) -> jorb_boolean {
    ADD_FAILURE() << "written";
    return false;
  };
  jorb *j = jorb_openr(p.c_str(), nullptr);
  j->xvec = &counting;
  cleanups = 0;
  EXPECT_TRUE(jorb_close(j));
  EXPECT_EQ(cleanups, 1);
}

TEST_F(JorbHandles, FailedWriteKeepsTheHandleOpen) {
  std::string p = dir_ + "/w";
  jorb *j = jorb_openw(p.c_str(), "test-other");
  ASSERT_NE(j, nullptr);
  ASSERT_TRUE(jorb_set_format(j, jorb_object));
  // Closing an output handle first writes its contents, which fails here. The handle is still
  // valid afterwards and still owned by the caller, who ends it with jorb_close_all_done, which
  // skips the writing.
  EXPECT_FALSE(jorb_close(j));
  EXPECT_NE(j->iostream, nullptr);
  EXPECT_TRUE(jorb_close_all_done(j));
}

TEST_F(JorbHandles, WrittenExecutableGetsExecuteBits) {
  std::string p = dir_ + "/exe";
  // The mask 022 takes away write bits only, so all three execute bits can appear whatever mask
  // the test was started with.
  mode_t old_mask = ::umask(022);
  jorb *j = jorb_openw(p.c_str(), nullptr);
  ASSERT_NE(j, nullptr);
  ASSERT_TRUE(jorb_set_format(j, jorb_object));
  ASSERT_TRUE(jorb_set_file_flags(j, EXEC_P));
  ASSERT_TRUE(jorb_close(j));
  struct stat st;
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0111u);

  // Read back: what was written is an object of the format.
  jorb *r = jorb_openr(p.c_str(), nullptr);
  EXPECT_TRUE(jorb_check_format(r, jorb_object));
  jorb_close(r);

  // A descriptor opened for both directions is never given execute bits.
  ::chmod(p.c_str(), 0644);
  // The chmod to 0644 removed the bits set by the first close, so any execute bit found below
  // would come from this handle.
  int fd = ::open(p.c_str(), O_RDWR);
  jorb *both = jorb_fdopenr(p.c_str(), nullptr, fd);
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->direction, both_direction);
  // Set directly, because jorb_set_file_flags refuses a handle whose format has not been set.
  both->flags |= EXEC_P;
  EXPECT_TRUE(jorb_close_all_done(both));
  ASSERT_EQ(::stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u);
  ::umask(old_mask);
}

TEST_F(JorbHandles, MakeReadableNeedsAWrittenMemoryHandle) {
  jorb *templ = jorb_test::open_memory({});
  // The template is needed only during the call: it is closed at once and the new handle lives on.
  jorb *j = jorb_create("mem", templ);
  jorb_close(templ);
  jorb_set_error(jorb_error_no_error);
  // A handle fresh from jorb_create has not been made writable, so there is nothing to turn round.
  // The second jorb_make_writable below is refused as well, since that step works once.
  EXPECT_FALSE(jorb_make_readable(j));
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_operation);
  ASSERT_TRUE(jorb_make_writable(j));
  EXPECT_FALSE(jorb_make_writable(j));

  asection *s = jorb_make_section(j, ".text");
  ASSERT_NE(s, nullptr);
  s->flags = SEC_HAS_CONTENTS | SEC_CODE;
  // The size is fixed before the contents, as the first write of contents marks the output as
  // begun.
  ASSERT_TRUE(jorb_set_section_size(j, s, 4));
  ASSERT_TRUE(jorb_set_section_contents(j, s, "\x01\x02\x03\x04", 0, 4));
  EXPECT_TRUE(j->output_has_begun);

  ASSERT_TRUE(jorb_make_readable(j));
  EXPECT_EQ(j->direction, read_direction);
  EXPECT_EQ(j->format, jorb_object);
  ASSERT_EQ(j->section_count, 1u);
  // Looked up afresh instead of using s: the sections are now those read back from the written
  // image.
  asection *t = jorb_get_section_by_name(j, ".text");
  ASSERT_NE(t, nullptr);
  jorb_byte buf[4];
  ASSERT_TRUE(jorb_get_section_contents(j, t, buf, 0, 4));
  EXPECT_EQ(std::memcmp(buf, "\x01\x02\x03\x04", 4), 0);
  jorb_close(j);
}

TEST_F(JorbHandles, MakeReadableSucceedsOnUnrecognisedBytes) {
  jorb *templ = jorb_test::open_memory({});
  jorb *j = jorb_create("mem", templ);
  jorb_close(templ);
  jorb_target silent = jorb_test::test_little_vec;
  // Writes four bytes that match no format. jorb_make_readable still reports success, so a caller
  // has to look at the format to learn whether the bytes were recognised.
  silent._jorb_write_contents[jorb_object] = [](jorb *a) -> jorb_boolean {
    return jorb_bwrite("junk", 4, a) == 4;
  };
  j->xvec = &silent;
  ASSERT_TRUE(jorb_make_writable(j));
  EXPECT_TRUE(jorb_make_readable(j));
  EXPECT_EQ(j->format, jorb_unknown);
  jorb_close(j);
}

TEST_F(JorbHandles, FileFlagsKeepAnInMemoryHandleInMemory) {
  jorb *templ = jorb_test::open_memory({});
  jorb *j = jorb_create("mem", templ);
  jorb_close(templ);
  EXPECT_TRUE(jorb_make_writable(j));
  EXPECT_TRUE(jorb_set_format(j, jorb_object));
  EXPECT_TRUE(j->flags & JORB_IN_MEMORY);
  // The call replaces the flags instead of adding to them, yet JORB_IN_MEMORY must survive, since
  // it tells the library that iostream is a memory buffer.
  EXPECT_TRUE(jorb_set_file_flags(j, HAS_SYMS));
  EXPECT_EQ(j->flags, HAS_SYMS | JORB_IN_MEMORY);
  // Writing still goes to the memory buffer, not a file stream.
  EXPECT_EQ(jorb_bwrite("abcd", 4, j), 4u);
  jorb_close(j);
}

TEST_F(JorbHandles, ArenaBlocksAndRelease) {
  jorb *j = _jorb_new_jorb();
  // A request for 0 bytes still takes a unit of 8, so each block has its own address.
  void *a = jorb_alloc(j, 0);
  void *b = jorb_alloc(j, 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(static_cast<char *>(b) - static_cast<char *>(a), 8);
  auto *z = static_cast<unsigned char *>(jorb_zalloc(j, 100));
  for (int i = 0; i < 100; i++) EXPECT_EQ(z[i], 0);
  // Releasing b also gives up what was allocated after it, here z, which must not be used from now
  // on. The next block then starts where b did.
  jorb_release(j, b);
  EXPECT_EQ(jorb_alloc(j, 8), b);
#if JORB_ARCH_SIZE == 64
  // A size of all ones cannot be rounded up to a multiple of 8 without wrapping round to 0, so it
  // has to be refused instead of yielding a tiny block.
  jorb_set_error(jorb_error_no_error);
  EXPECT_EQ(jorb_alloc(j, jorb_vma_all_ones), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_no_memory);
#endif
  _jorb_delete_jorb(j);
}

TEST_F(JorbHandles, PreserveSaveAndRestore) {
  jorb *j = jorb_test::open_memory({});
  asection *s = jorb_make_section(j, ".kept");
  j->flags = HAS_SYMS | JORB_IN_MEMORY;
  jorb_preserve preserve;
  // Allocated before the save, so it marks the arena's state ahead of the trial. The restore uses
  // the mark up and leaves it null.
  preserve.marker = jorb_alloc(j, 1);
  ASSERT_TRUE(jorb_preserve_save(j, &preserve));
  // The save gives the trial an empty handle: HAS_SYMS goes, and only the flag describing the
  // storage stays.
  EXPECT_EQ(j->flags, JORB_IN_MEMORY);
  EXPECT_EQ(j->section_count, 0u);
  EXPECT_EQ(jorb_get_section_by_name(j, ".kept"), nullptr);
  ASSERT_NE(jorb_make_section(j, ".trial"), nullptr);
  void *trial_block = jorb_alloc(j, 64);
  ASSERT_NE(trial_block, nullptr);

  jorb_preserve_restore(j, &preserve);
  EXPECT_EQ(preserve.marker, nullptr);
  EXPECT_EQ(j->flags, HAS_SYMS | JORB_IN_MEMORY);
  EXPECT_EQ(j->section_count, 1u);
  // The very same section comes back, not a copy, so pointers to it held across the trial remain
  // good.
  EXPECT_EQ(jorb_get_section_by_name(j, ".kept"), s);
  EXPECT_EQ(jorb_get_section_by_name(j, ".trial"), nullptr);

  // A successful test keeps its result and drops the saved table.
  ASSERT_TRUE(jorb_preserve_save(j, &preserve));
  ASSERT_NE(jorb_make_section(j, ".new"), nullptr);
  jorb_preserve_finish(j, &preserve);
  EXPECT_NE(jorb_get_section_by_name(j, ".new"), nullptr);
  EXPECT_EQ(jorb_get_section_by_name(j, ".kept"), nullptr);
  jorb_close(j);
}

TEST_F(JorbHandles, SetFileFlags) {
  jorb *j = jorb_openw((dir_ + "/f").c_str(), nullptr);
  jorb_set_error(jorb_error_no_error);
  EXPECT_FALSE(jorb_set_file_flags(j, HAS_SYMS));
  EXPECT_EQ(jorb_get_error(), jorb_error_wrong_format);
  ASSERT_TRUE(jorb_set_format(j, jorb_object));
  EXPECT_TRUE(jorb_set_file_flags(j, HAS_SYMS | EXEC_P));
  // The refusal comes after the flags are stored: EXEC_P is gone and the refused DYNAMIC is in
  // j->flags. A false result therefore does not mean that nothing changed.
  EXPECT_FALSE(jorb_set_file_flags(j, HAS_SYMS | DYNAMIC));
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_operation);
  EXPECT_EQ(j->flags, HAS_SYMS | DYNAMIC);
  EXPECT_TRUE(jorb_set_start_address(j, 0x400));
  EXPECT_EQ(jorb_get_start_address(j), 0x400u);
  jorb_close_all_done(j);
}

TEST_F(JorbHandles, NonElfQueriesAnswerTheGenericWay) {
  jorb *j = jorb_test::open_memory({});
  EXPECT_EQ(jorb_get_gp_size(j), 0u);
  jorb_set_gp_size(j, 8);
  // Setting the size leaves the value at 0: for this target there is no gp value to report.
  EXPECT_EQ(_jorb_get_gp_value(j), 0u);
  EXPECT_EQ(jorb_get_arch_size(j), -1);
  jorb_set_error(jorb_error_no_error);
  EXPECT_EQ(jorb_get_sign_extend_vma(j), -1);
  EXPECT_EQ(jorb_get_error(), jorb_error_wrong_format);
  EXPECT_FALSE(jorb_alt_mach_code(j, 1));
  // Unlike the alternative machine code, a program header is accepted by a target that has no use
  // for one, so callers need not test for the format first.
  EXPECT_TRUE(jorb_record_phdr(j, 1, false, 0, false, 0, false, false, 0, nullptr));
  jorb_close(j);
}
