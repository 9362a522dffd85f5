// The target stack, its defaults and memory transfers, the executable-file
// target over a clang-built object, the memory services and the tracing of
// target operations.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "brix/arch/tests/board.h"
#include "brix/infrun/infrun.h"
#include "brix/tests/harness.h"
#include "testing/run.h"

namespace {

using brix_test::Board;
using brix_test::Console;
using brix_test::run_caught;

// Exercises the debugger's target layer through its global state: pushing and removing target
// vectors, calling operations through target_current, reading memory from a Board or an object
// file, and dispatching commands. Errors unwind out of the code under test, so calls expected to
// fail run inside run_caught, and Console then yields the text written since it was last read. The
// fixture initialises the debugger before a test and detaches the exec file afterwards, because
// that state outlives a single test. Exec adds a freshly compiled m68k object for the tests that
// need sections.
class Target : public ::testing::Test {
 protected:
  void SetUp() override { brix_test::initialise_debugger_once(); }
  void TearDown() override { execfile_attach(nullptr, 0); }
};

// The captureless close lambda below can only reach a counter with static storage, so a test
// resets this before it counts.
int closes;
// Operations not set here stay zero, and the magic has to be right or target_stack_push raises an
// error. The stack refers to the caller's vector by address, so the vector must outlive its time
// on the stack.
target_vector layer_vector(const char *name, int layer) {
  target_vector t{};
  t.short_name = t.long_name = name;
  t.doc = "";
  t.close = [](int) { closes++; };
  t.layer = layer;
  t.magic = TARGET_MAGIC;
  return t;
}

TEST_F(Target, PushReplacesTheSameLayerAndKeepsAHigherOneOnTop) {
  target_vector file1 = layer_vector("file1", FILE_LAYER);
  target_vector file2 = layer_vector("file2", FILE_LAYER);
  target_vector proc = layer_vector("proc", PROCESS_LAYER);
  closes = 0;
  // A push returns 0 when the vector ends up on top and 1 when a higher layer still covers it.
  EXPECT_EQ(target_stack_push(&file1), 0);
  EXPECT_STREQ(target_current.short_name, "file1");
  EXPECT_EQ(target_stack_push(&proc), 0);
  // file2 has the same layer as file1, so it takes that place beneath proc, and target_current
  // goes on showing proc.
  EXPECT_EQ(target_stack_push(&file2), 1) << "the process target stays above";
  EXPECT_EQ(closes, 1) << "file1 closed when replaced";
  EXPECT_STREQ(target_current.short_name, "proc");
  EXPECT_EQ(target_below(&proc), &file2);
  EXPECT_EQ(target_current.layer, PROCESS_LAYER);
  // The locals must leave the stack before they go out of scope; file1 needs no removal because
  // file2 displaced it.
  EXPECT_EQ(target_stack_remove(&proc), 1);
  EXPECT_EQ(target_stack_remove(&file2), 1);
  EXPECT_EQ(target_stack_remove(&file2), 0) << "not on the stack any more";
  EXPECT_STREQ(target_current.short_name, "None");
}

TEST_F(Target, OnlyTheDummyRefusesWithTheFixedErrors) {
  Console console;
  EXPECT_EQ(run_caught([] { target_current.resume(inferior_id, 0, 0); }), RETURN_ERROR);
  EXPECT_EQ(console.err(), "You can't do that without a process to debug.\n");
  EXPECT_EQ(run_caught([] { target_current.open(nullptr, 0); }), RETURN_ERROR);
  EXPECT_EQ(console.err(), "You can't do that when your target is `None'\n");
  // Unlike its neighbours, this operation prints its message as ordinary output and returns, so it
  // needs no run_caught.
  target_current.terminal_info(nullptr, 0);
  EXPECT_EQ(console.out(), "No saved terminal information.\n");
  EXPECT_EQ(run_caught([] { target_current.attach(nullptr, 0); }), RETURN_ERROR);
  EXPECT_EQ(console.err(), "Don't know how to attach.  Try \"help target\".\n");
  unsigned char b;
  // Memory reads report failure through an errno value instead of raising an error, even when no
  // target is pushed.
  EXPECT_EQ(target_memory_read(0x1000, &b, 1), EIO);
}

TEST_F(Target, WrongMagicIsAnInternalError) {
  Console console;
  target_vector bad = layer_vector("bad", FILE_LAYER);
  bad.magic = 1;
  EXPECT_EQ(run_caught([&] { target_stack_push(&bad); }), RETURN_ERROR);
  EXPECT_NE(console.err().find("Magic number of bad target struct wrong"), std::string::npos);
}

TEST_F(Target, MemoryErrorsNameTheAddressAndZeroFill) {
  Console console;
  Board board;
  board.attach();
  board.poke(0x2000, {1, 2, 3});
  // The nines make the zero fill visible: only 0x2000 to 0x2002 exist, so a zero in buf[3] must
  // have been written by the read.
  unsigned char buf[6] = {9, 9, 9, 9, 9, 9};
  EXPECT_EQ(target_memory_read(0x2000, buf, 6), EIO);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[2], 3);
  EXPECT_EQ(buf[3], 0) << "the part not read is zero-filled";
  EXPECT_EQ(run_caught([&] { memory_read_or_error(0x4000, buf, 2); }), RETURN_ERROR);
  EXPECT_EQ(console.err(), "Cannot access memory at address 0x4000\n");
  // An errno other than EIO is reported with its system text instead of the fixed wording above.
  EXPECT_EQ(run_caught([] { memory_access_error(ENOSPC, 0x10); }), RETURN_ERROR);
  EXPECT_EQ(console.err(), "Error accessing memory address 0x10: No space left on device.\n");
  int error = 0;
  // A partial read counts what it got and leaves error at 0; it returns -1 with an errno only when
  // not even the first byte can be read.
  EXPECT_EQ(target_memory_read_partial(0x2000, buf, 6, &error), 3);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(target_memory_read_partial(0x4000, buf, 6, &error), -1);
  EXPECT_EQ(error, EIO);
}

TEST_F(Target, StringsAndCStrings) {
  Console console;
  Board board;
  board.attach();
  // "abc" NUL, starting 3 bytes into a word whose first bytes do not exist.
  board.poke(0x3003, {'a', 'b', 'c', 0, 'x'});
  char *text = nullptr;
  int error = -1;
  // The count includes the NUL, hence 4 for "abc". The buffer is allocated by the call and
  // released by the caller with checked_free.
  EXPECT_EQ(target_memory_read_string(0x3003, &text, 100, &error), 4);
  EXPECT_EQ(error, 0);
  EXPECT_STREQ(text, "abc");
  checked_free(text);
  // With the limit reached before the NUL, the two bytes are not a C string, so the check below
  // builds one with an explicit length.
  EXPECT_EQ(target_memory_read_string(0x3004, &text, 2, &error), 2) << "stops at the limit";
  EXPECT_EQ(std::string(text, 2), "bc");
  checked_free(text);
  board.poke(0x5000, {'0', '1', '2', '3', '4', '5', '6', '7', '8', 0});
  char buf[8];
  memory_read_cstring(0x5000, buf, 8);
  EXPECT_STREQ(buf, "0123456") << "seven characters and the NUL";
  // The board is big-endian: '0' and '1' are 0x30 and 0x31, giving 0x3031.
  EXPECT_EQ(memory_read_unsigned(0x5000, 2), 0x3031u);
  board.poke(0x5010, {0xff, 0xfe});
  // The bytes form 0xfffe, which is 65534 unsigned and -2 once sign-extended from two bytes.
  EXPECT_EQ(memory_read_signed(0x5010, 2), -2);
  std::int64_t v = 0;
  // The guarded form signals an unreadable address by returning 0, so no run_caught is needed.
  EXPECT_EQ(memory_read_integer_guarded(0x9999, 4, &v), 0);
}

TEST_F(Target, TracingWritesOneLinePerOperation) {
  Console console;
  Board board;
  board.poke(0x100, {0xde, 0xad});
  target_debug_level = 1;
  board.attach();
  // The level is nonzero only during the attach, yet the later operations are still logged:
  // tracing is chosen when the target is attached, not at each call.
  target_debug_level = 0;
  // Reading the console empties it, which discards whatever the attach itself logged.
  console.err();
  unsigned char buf[2];
  EXPECT_EQ(target_memory_read(0x100, buf, 2), 0);
  target_current.fetch_registers(-1);
  target_current.prepare_to_store();
  // Kept in a string because a second read would no longer contain these lines.
  std::string log = console.err();
  EXPECT_NE(log.find("target_xfer_memory (0x100, xxx, 2, read, xxx) = 2, bytes ="), std::string::npos)
      << log;
  EXPECT_NE(log.find("target_fetch_registers (-1)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("target_prepare_to_store ()\n"), std::string::npos) << log;
  EXPECT_EQ(run_caught([] { target_current.open(nullptr, 0); }), RETURN_ERROR);
  EXPECT_EQ(console.err().find("target_open"), std::string::npos) << "a failing open writes nothing";
}

class Exec : public Target {
 protected:
  // A failed compilation ends the setup with a fatal failure, so the test body does not run
  // without an object file.
  void SetUp() override {
    Target::SetUp();
    source_ = dir_.write("prog.c",
                         "int table[4] = {1, 2, 3, 4};\n"
                         "const char message[] = \"hello\";\n"
                         "int f(int x) { return x + table[x]; }\n");
    object_ = dir_.file("prog.o");
    // The object is compiled but not linked, so its sections have no final addresses; tests assign
    // their own where they matter.
    auto r = tesk_testing::run("/usr/bin/env", {"clang", "--target=m68k-elf", "-c", "-O1", source_, "-o", object_});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  tesk_testing::ScratchDir dir_;
  std::string source_, object_;
};

TEST_F(Exec, SectionsServeMemoryAndInfoFilesListsThem) {
  Console console;
  execfile_attach(object_.c_str(), 0);
  ASSERT_NE(exec_jorb, nullptr);
  ASSERT_EQ(target_stack_top(), &exec_target);
  section_table_entry *text = nullptr, *data = nullptr;
  for (section_table_entry *e = exec_target.section_table; e < exec_target.section_table_end; e++) {
    if (std::string(e->section->name) == ".text")
      text = e;
    if (std::string(e->section->name) == ".data")
      data = e;
  }
  ASSERT_NE(text, nullptr);
  ASSERT_NE(data, nullptr);
  // Move the sections apart so that a gap lies between them.
  text->start = 0x1000;
  // Section ends are exclusive. The table holds four 4-byte ints, so .data covers 0x4000 up to but
  // not including 0x4010.
  text->end = text->start + jorb_section_size(text->section);
  data->start = 0x4000;
  data->end = data->start + 16;
  unsigned char buf[32];
  // A negative result is a distance: 0x3ff0 lies 0x10 bytes before .data at 0x4000.
  EXPECT_EQ(section_transfer(0x3ff0, buf, 32, 0, nullptr, &exec_target), -0x10)
      << "before a section: the distance to it";
  // Of the 32 bytes asked for, only 0x4010 - 0x4008 = 8 are inside the section.
  EXPECT_EQ(section_transfer(0x4008, buf, 32, 0, nullptr, &exec_target), 8)
      << "across the end: the bytes up to it";
  EXPECT_EQ(section_transfer(0x9000, buf, 4, 0, nullptr, &exec_target), 0) << "after the last";
  // Clears what the 8-byte transfer left behind, so the values below can only come from the next
  // read.
  std::memset(buf, 0, sizeof buf);
  EXPECT_EQ(target_memory_read(0x4000, buf, 16), 0);
  // Big-endian ints keep their low byte last, so table[0] = 1 shows up in buf[3].
  EXPECT_EQ(buf[3], 1);
  EXPECT_EQ(buf[15], 4) << "table[3]";
  EXPECT_EQ(target_memory_read(0x3ffe, buf, 4), EIO) << "the gap cannot be read";

  dispatch_command(const_cast<char *>("info files"), 0);
  std::string out = console.out();
  EXPECT_NE(out.find("Local exec file:\n\t`" + object_ + "', file type elf32-m68k.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\t0x00004000 - 0x00004010 is .data\n"), std::string::npos) << out;
}

TEST_F(Exec, SectionCommandMovesOneSection) {
  Console console;
  execfile_attach(object_.c_str(), 0);
  // dispatch_command takes a writable buffer, hence a std::string instead of a literal.
  std::string line = "section .text 0x8000";
  EXPECT_EQ(run_caught([&] { dispatch_command(line.data(), 0); }), 0);
  // Without this flag the test would pass even if no .text entry existed and the loop compared
  // nothing.
  bool found = false;
  for (section_table_entry *e = exec_target.section_table; e < exec_target.section_table_end; e++)
    if (std::string(e->section->name) == ".text") {
      EXPECT_EQ(e->start, 0x8000u);
      found = true;
    }
  EXPECT_TRUE(found);
  // The name must match in full: .tex is a prefix of .text and is still refused.
  line = "section .tex 0x1000";
  EXPECT_EQ(run_caught([&] { dispatch_command(line.data(), 0); }), RETURN_ERROR);
  EXPECT_EQ(console.err(), "Section .tex not found\n");
}

TEST_F(Exec, OpenFailuresNameTheFile) {
  Console console;
  std::string bad = dir_.write("bad.o", "not an object file at all\n");
  EXPECT_EQ(run_caught([&] { execfile_attach(bad.c_str(), 0); }), RETURN_ERROR);
  EXPECT_EQ(console.err(), "\"" + bad + "\": not in executable format: File format not recognized\n");
  // A file that fails the format check must not stay behind as the current exec file.
  EXPECT_EQ(exec_jorb, nullptr);
  std::string missing = dir_.file("missing");
  EXPECT_EQ(run_caught([&] { execfile_attach(missing.c_str(), 0); }), RETURN_ERROR);
  EXPECT_EQ(console.err(), missing + ": No such file or directory.\n");
  std::string line = "exec-file -x " + object_;
  EXPECT_EQ(run_caught([&] { dispatch_command(line.data(), 0); }), 0);
  EXPECT_NE(exec_jorb, nullptr) << "words beginning with - are skipped";
}

TEST_F(Target, CoreFileOfAMissingFileNamesIt) {
  Console console;
  std::string line = "core-file /nonexistent/core";
  EXPECT_EQ(run_caught([&] { dispatch_command(line.data(), 0); }), RETURN_ERROR);
  EXPECT_EQ(console.err(), "/nonexistent/core: No such file or directory.\n");
  line = "core-file";
  EXPECT_EQ(run_caught([&] { dispatch_command(line.data(), 0); }), 0) << "no core: nothing to detach";
}

TEST_F(Target, ZunttargetChoosesTheObjectFormat) {
  Console console;
  std::string line = "set zunttarget elf32-m68k";
  dispatch_command(line.data(), 0);
  EXPECT_STREQ(default_object_format, "elf32-m68k");
  // Besides testing auto, this returns the global setting to null so that later tests are
  // unaffected.
  line = "set zunttarget auto";
  dispatch_command(line.data(), 0);
  EXPECT_EQ(default_object_format, nullptr);
}

}  // namespace
