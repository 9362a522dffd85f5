// The message engine's escapes, the fatal-warnings rule and the display
// form of symbol names.
#include <gtest/gtest.h>

#include <cstring>

#include "kelm/tests/support/support.h"

namespace {

using kelm_test::capture;

// Arguments are deduced by value and passed on with their own types, so each must already have the
// type its escape reads: a bare nullptr would not arrive as a const char *, hence the cast in the
// %T test.
template <class... A>
std::string fmt(const char *format, A... args) {
  return capture([&](std::FILE *f) { link_print_to(f, format, args...); });
}

class Messages : public ::testing::Test {
 protected:
  // Tests here change globals such as demangle and fatal_warnings and leave them changed, so each
  // one starts from a reset.
  void SetUp() override { kelm_test::reset_linker(); }
};

// %V pads with zeros to ADDRESS_DIGITS, %v drops leading zeros, and %W right-aligns the 0x form in
// ten columns: 0x123 takes five characters, so five spaces precede it.
TEST_F(Messages, AddressEscapes) {
  struct Case {
    const char *format;
    jorb_vma value;
    const char *expected;
  } cases[] = {
      {"%V", 0, ADDRESS_DIGITS == 16 ? "0000000000000000" : "00000000"},
      {"%V", 0x1234, ADDRESS_DIGITS == 16 ? "0000000000001234" : "00001234"},
      {"%v", 0, "0"},
      {"%v", 0x10, "10"},
      {"%W", 0, "       0x0"},
      {"%W", 0x123, "     0x123"},
      {"%W", 0x12345678, "0x12345678"},
      {"[%v]", 0xabc, "[abc]"},
  };
  for (const Case &c : cases) EXPECT_EQ(fmt(c.format, c.value), c.expected) << c.format;
}

TEST_F(Messages, PlainEscapes) {
  EXPECT_EQ(fmt("%% %s %d %u", "x", -3, 7u), "% x -3 7");
  program_name = "mips-kelm";
  EXPECT_EQ(fmt("%P: done"), "mips-kelm: done");
  // An escape without a meaning is written as it stands and takes nothing.
  EXPECT_EQ(fmt("%Q%s", "a"), "%Qa");
  EXPECT_EQ(fmt("%T|%T", "", static_cast<const char *>(nullptr)), "no symbol|no symbol");
}

TEST_F(Messages, SymbolNamesAreDemangledUnlessTurnedOff) {
  EXPECT_EQ(fmt("%T", "_Z3fooi"), "foo(int)");
  EXPECT_EQ(fmt("%T", "plain"), "plain");
  // The leading dots are not part of the mangled name: they are set aside, _Z3barv becomes bar(),
  // and the dots go back in front. The caller owns the result and frees it.
  char *shown = link_demangle_name("..._Z3barv");
  EXPECT_STREQ(shown, "...bar()");
  std::free(shown);
  demangle = false;
  EXPECT_EQ(fmt("%T", "_Z3fooi"), "_Z3fooi");
}

TEST_F(Messages, HandlesAndInputRecords) {
  jorb archive{};
  archive.filename = "libc.a";
  jorb member{};
  member.filename = "printf.o";
  member.my_archive = &archive;
  jorb plain{};
  plain.filename = "crt0.o";
  EXPECT_EQ(fmt("%B %B", &member, &plain), "libc.a(printf.o) crt0.o");

  lang_input_file lib{};
  lib.filename = "/lib/libm.a";
  lib.local_sym_name = "-lm";
  lang_input_file same{};
  same.filename = "a.o";
  same.local_sym_name = "a.o";
  lang_input_file pulled{};
  pulled.filename = "printf.o";
  pulled.local_sym_name = "printf.o";
  // The archive is found through the handle, not the record's own names, which here are equal and
  // alone would print just printf.o.
  pulled.the_jorb = &member;
  EXPECT_EQ(fmt("%I", &lib), "-lm (/lib/libm.a)");
  EXPECT_EQ(fmt("%I", &same), "a.o");
  EXPECT_EQ(fmt("%I", &pulled), "(libc.a)printf.o");
}

TEST_F(Messages, ScriptPosition) {
  script_line = 12;
  script_file_name = nullptr;
  EXPECT_EQ(fmt("%S"), "built in linker script:12");
  script_file_name = "link.ld";
  EXPECT_EQ(fmt("%S"), "link.ld:12");
  // script_file_name is still set here, so this also shows that a --defsym being parsed takes
  // precedence over the script's position.
  parsing_defsym = true;
  defsym_text = "x=1+";
  EXPECT_EQ(fmt("%S"), "--defsym x=1+");
  parsing_defsym = false;
  defsym_text = nullptr;
}

TEST_F(Messages, LibraryErrorText) {
  jorb_set_error(jorb_error_no_memory);
  EXPECT_EQ(fmt("%E"), jorb_errmsg(jorb_error_no_memory));
  jorb_set_error(jorb_error_no_error);
}

TEST_F(Messages, ErrorMarkFailsTheLink) {
  EXPECT_TRUE(link_config.make_executable);
  // %X adds nothing to the text; its effect is to clear make_executable, which has to be true
  // beforehand for the check to mean anything.
  EXPECT_EQ(fmt("%Xbad\n"), "bad\n");
  EXPECT_FALSE(link_config.make_executable);
}

// With --fatal-warnings only warnings and errors fail the link: traces and
// map text written elsewhere do not.
TEST_F(Messages, FatalWarningsCountOnlyDiagnostics) {
  link_config.fatal_warnings = true;
  std::string out = capture([&](std::FILE *f) { link_print_to(f, "trace line\n"); });
  EXPECT_EQ(out, "trace line\n");
  EXPECT_TRUE(link_config.make_executable);
  // link_print_error writes to stderr, so the stream is swapped for a temporary file to keep the
  // warning out of the test's output. It is put back before the sink is closed, so stderr never
  // names a closed stream.
  std::FILE *saved = stderr;
  std::FILE *sink = std::tmpfile();
  stderr = sink;
  link_print_error("%P: warning: something\n");
  stderr = saved;
  std::fclose(sink);
  EXPECT_FALSE(link_config.make_executable);
}

TEST_F(Messages, FatalEndsTheProgramAfterTheWholeMessage) {
  // %F stands before the text, yet the whole message must appear: the exit waits until the format
  // is finished. EXPECT_EXIT runs the call in a child process, so the test itself survives.
  EXPECT_EXIT(link_print_error("%P%F: cannot open output file %s: gone\n", "out"), ::testing::ExitedWithCode(1),
              "kelm-test: cannot open output file out: gone");
}

}  // namespace
