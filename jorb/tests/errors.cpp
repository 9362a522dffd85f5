// Error codes and their texts, the printer, internal checks.
#include "jorb/jorb.h"
#include "capture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "libtesk/internal-error.h"

using jorb_test::capture_stderr;

// Codes are held as int and cast at the call, so the bare number 25 can sit in the same table as
// the enumerators. It reads the same text as jorb_error_invalid_error_code.
TEST(JorbErrorMessages, TableTextsAndOutOfRangeCodes) {
  struct Case {
    int code;
    const char *text;
  } cases[] = {
      {jorb_error_no_error, "No error"},
      {jorb_error_invalid_target, "Invalid jorb target"},
      {jorb_error_wrong_format, "File in wrong format"},
      {jorb_error_no_armap, "Archive has no index; run tolby to add one"},
      {jorb_error_file_not_recognized, "File format not recognized"},
      {jorb_error_file_ambiguously_recognized, "File format is ambiguous"},
      {jorb_error_file_truncated, "File truncated"},
      {jorb_error_file_too_big, "File too big"},
      {jorb_error_invalid_error_code, "#<Invalid error code>"},
      {25, "#<Invalid error code>"},
  };
  for (const Case &c : cases)
    EXPECT_STREQ(jorb_errmsg(static_cast<jorb_error_type>(c.code)), c.text) << c.code;
}

TEST(JorbErrorMessages, SystemCallUsesErrnoText) {
  // The text for this code follows errno at the time of the call, so errno is set just before. The
  // expected text comes from strerror because its wording belongs to the C library.
  errno = ENOENT;
  EXPECT_STREQ(jorb_errmsg(jorb_error_system_call), std::strerror(ENOENT));
}

TEST(JorbErrorMessages, PerrorFormats) {
  jorb_set_error(jorb_error_wrong_format);
  EXPECT_EQ(capture_stderr([] { jorb_perror("a.o"); }), "a.o: File in wrong format\n");
  // An empty prefix and a null one both drop the ": " separator too, not just the name.
  EXPECT_EQ(capture_stderr([] { jorb_perror(""); }), "File in wrong format\n");
  EXPECT_EQ(capture_stderr([] { jorb_perror(nullptr); }), "File in wrong format\n");
}

// A successful call leaves an older code in place, so the code means something only after a
// reported failure. Tests that check for a new code set jorb_error_no_error first.
TEST(JorbErrorMessages, CodeIsNotClearedBySuccess) {
  jorb_set_error(jorb_error_bad_value);
  jorb_vma v = jorb_scan_vma("12", nullptr, 10);
  EXPECT_EQ(v, 12u);
  EXPECT_EQ(jorb_get_error(), jorb_error_bad_value);
}

TEST(JorbErrorHandler, DefaultPrefixWithAndWithoutProgramName) {
  // The program name outlives a test. It is cleared here to get the "JORB" prefix, and again at
  // the end because the next test expects that prefix.
  jorb_set_error_program_name(nullptr);
  EXPECT_EQ(capture_stderr([] { _jorb_error_handler("%s: %d", "x", 5); }), "JORB: x: 5\n");
  jorb_set_error_program_name("quilp");
  EXPECT_EQ(capture_stderr([] { _jorb_error_handler("bad %s", "thing"); }), "quilp: bad thing\n");
  jorb_set_error_program_name(nullptr);
}

TEST(JorbErrorHandler, LongMessageIsWhole) {
  std::string big(2000, 'z');
  std::string out = capture_stderr([&] { _jorb_error_handler("%s", big.c_str()); });
  EXPECT_EQ(out, "JORB: " + big + "\n");
}

namespace {
// The handler is a plain function with nowhere of its own to keep state, so the text is copied
// here before its buffer goes away. Messages over 255 characters would be cut.
std::string last_message;
void recording_handler(const char *format, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  last_message = buf;
}
}  // namespace

TEST(JorbErrorHandler, ReplaceableAndAssertionText) {
  jorb_error_handler_type old = jorb_set_error_handler(recording_handler);
  // Holds only while every test that installs a handler puts the old one back, as this one does at
  // its end.
  EXPECT_EQ(old, _jorb_default_error_handler);
  EXPECT_EQ(jorb_get_error_handler(), recording_handler);
  jorb_assert("file.cpp", 42);
  EXPECT_EQ(last_message, std::string("JORB ") + jorb_version_string + " assertion fail file.cpp:42");
  jorb_set_error_handler(old);
}

TEST(JorbErrorHandlerDeathTest, AbortReportsAndExits) {
  EXPECT_EXIT(_jorb_abort("f.cpp", 7, "fn"), ::testing::ExitedWithCode(1),
              "internal error, aborting at f.cpp line 7 in fn\n.*Please report this bug");
  // With a null function name the " in fn" part is dropped: the newline follows the line number
  // directly.
  EXPECT_EXIT(_jorb_abort("f.cpp", 8, nullptr), ::testing::ExitedWithCode(1),
              "internal error, aborting at f.cpp line 8\n");
}

// Code running the library in process (a fuzz target) learns of its
// internal faults once they are reported, before the library goes on or ends.
TEST(JorbErrorHandlerDeathTest, InternalFaultsReachTheHook) {
  // Static, so the hook lambda can count without a capture; set to zero separately because it
  // keeps its value if the test runs again in one process.
  static int reached;
  reached = 0;
  libtesk::internal_error_hook = [](const char *) { ++reached; };
  jorb_error_handler_type old = jorb_set_error_handler(recording_handler);
  jorb_assert("file.cpp", 43);
  jorb_set_error_handler(old);
  EXPECT_EQ(reached, 1);
  // EXPECT_EXIT runs the abort in a child process, where a raised counter would be lost to this
  // one. The hook writes to stderr instead, and the pattern also proves that it runs after the
  // report.
  libtesk::internal_error_hook = [](const char *) { std::fputs("hook reached\n", stderr); };
  EXPECT_EXIT(_jorb_abort("f.cpp", 10, "fn"), ::testing::ExitedWithCode(1), "Please report this bug.\n+hook reached");
  libtesk::internal_error_hook = nullptr;
}

// On a thread whose work is redone elsewhere the failure point unwinds
// instead of ending the program; other threads are unaffected.
TEST(JorbErrorHandler, AbortUnwindsOnAWorkerThread) {
  bool thrown = false;
  std::thread([&] {
    jorb_abort_unwinds = true;
    try {
      _jorb_abort("f.cpp", 9, "fn");
    } catch (const jorb_abort_unwound &) {
      // Caught inside the thread, since an exception leaving a thread's function ends the program.
      // The join makes the flag safe to read afterwards.
      thrown = true;
    }
  }).join();
  EXPECT_TRUE(thrown);
  // The worker set its own copy of the flag; this thread's copy still reads false.
  EXPECT_FALSE(jorb_abort_unwinds);
}

TEST(JorbDeprecation, WarnsEachCallerOnce) {
  static const char fn[] = "caller";
  std::string first = capture_stderr([] { warn_deprecated("old_call", "x.cpp", 3, fn); });
  EXPECT_EQ(first, "Deprecated old_call called at x.cpp line 3 in caller\n");
  EXPECT_EQ(capture_stderr([] { warn_deprecated("old_call", "x.cpp", 3, fn); }), "");
}

TEST(JorbStubs, SetTheDocumentedErrors) {
  jorb_set_error(jorb_error_no_error);
  jorb_boolean (*f)(jorb *) = jorb_false;
  EXPECT_FALSE(f(nullptr));
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_operation);
  // Reset because the check above left the very code expected next, which would hide a stub that
  // sets nothing.
  jorb_set_error(jorb_error_no_error);
  asymbol *(*n)(jorb *) = jorb_nullvoidptr;
  EXPECT_EQ(n(nullptr), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_invalid_operation);
  long (*m)(jorb *) = _jorb_n1;
  EXPECT_EQ(m(nullptr), -1);
  EXPECT_EQ(_jorb_dummy_target(nullptr), nullptr);
  EXPECT_EQ(jorb_get_error(), jorb_error_wrong_format);
  jorb_boolean (*t)(jorb *, asection *) = jorb_true;
  EXPECT_TRUE(t(nullptr, nullptr));
}
