// The printable-string finder end to end: run lengths, the six encodings,
// offsets in three radixes, data sections of objects against whole files,
// count arguments, usage and failures.
#include "libtesk/version.h"
#include "morvane/tests/object-tools-support.h"

namespace tools_test {
namespace {

RunResult strings(const std::vector<std::string> &args, RunOptions opts = {}) {
  return run_tool("strings", args, opts);
}

// Passes the input as standard input, which the tool reads when no file is named. The tests here
// can therefore use exact bytes, NULs included, without making a file.
RunResult strings_of(const std::string &input, const std::vector<std::string> &args) {
  RunOptions opts;
  opts.stdin_text = input;
  return strings(args, opts);
}

// Many inputs pair a run of exactly the minimum length with one that is a character shorter, so a
// limit that is off by one in either direction shows up.
TEST(Strings, RunsOfTheMinimumLength) {
  struct Case {
    std::string input;
    std::vector<std::string> args;
    std::string expected;
  };
  // Built by count, because a string made from the literal "\0" would be empty.
  const std::string nul(1, '\0');
  // Counts follow C notation with size suffixes: "0x10" is 16, "010" is octal 8, "2b" is 2 * 512 =
  // 1024 and "1B" is 1 * 1024. Digit options add up to one number, so "-1" followed by "-0" means
  // 10. A tab counts as printable and does not end a run.
  const std::vector<Case> cases = {
      {"abcd" + nul + "abc" + nul + "tab\there\n", {}, "abcd\ntab\there\n"},
      {"abc" + nul + "ab", {"-3"}, "abc\n"},
      {"abcdefghij" + nul + "abcdefghi", {"-n", "10"}, "abcdefghij\n"},
      {"abcdefghij" + nul + "abcdefghi", {"-1", "-0"}, "abcdefghij\n"},
      {"abcdefghij" + nul + "abcdefghi", {"-10"}, "abcdefghij\n"},
      {"abcdefghij" + nul + "abcdefghi", {"--bytes=10"}, "abcdefghij\n"},
      {std::string(16, 'x') + nul + std::string(15, 'y'), {"-n", "0x10"}, std::string(16, 'x') + "\n"},
      {std::string(8, 'x') + nul + std::string(7, 'y'), {"-n", "010"}, std::string(8, 'x') + "\n"},
      {std::string(1024, 'x') + nul + std::string(1023, 'y'), {"-n", "2b"}, std::string(1024, 'x') + "\n"},
      {std::string(1024, 'x') + nul + std::string(1023, 'y'), {"-n", "1B"}, std::string(1024, 'x') + "\n"},
      // 8-bit characters only with -e S.
      {"caf\xe9 ok!" + nul, {}, " ok!\n"},
      {"caf\xe9 ok!" + nul, {"-e", "S"}, "caf\xe9 ok!\n"},
      // A run at the very end of the input.
      {nul + "tail", {}, "tail\n"},
  };
  for (const Case &c : cases) {
    RunResult r = strings_of(c.input, c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.expected) << (c.args.empty() ? "" : c.args[0]);
  }
}

// Checks that each wide encoding finds text in its own unit size and byte order, and that offsets
// count bytes and not characters.
TEST(Strings, EncodingsAndOffsets) {
  // Widens each character to two bytes, with the zero byte first for big-endian and last for
  // little-endian.
  auto wide16 = [](const std::string &text, bool big) {
    std::string out;
    for (char c : text) {
      if (big) out.push_back('\0');
      out.push_back(c);
      if (!big) out.push_back('\0');
    }
    return out;
  };
  auto wide32 = [](const std::string &text, bool big) {
    std::string out;
    for (char c : text) {
      if (big) out.append(3, '\0');
      out.push_back(c);
      if (!big) out.append(3, '\0');
    }
    return out;
  };
  // Six bytes are three whole 16-bit units of 0x0101, which are not printable. The text therefore
  // starts on a unit boundary, at offset 6.
  const std::string pad(6, '\x01');
  EXPECT_EQ(strings_of(pad + wide16("abcd", false), {"-e", "l", "-t", "d"}).out, "      6 abcd\n");
  EXPECT_EQ(strings_of(pad + wide16("abcd", true), {"-e", "b", "-t", "x"}).out, "      6 abcd\n");
  // Eight bytes are two whole 32-bit units, so the text starts at offset 8, which is 10 in octal.
  // Offsets are padded to seven columns.
  const std::string pad8(8, '\x01');
  EXPECT_EQ(strings_of(pad8 + wide32("abcd", false), {"--encoding=L", "--radix=o"}).out, "     10 abcd\n");
  EXPECT_EQ(strings_of(pad8 + wide32("abcd", true), {"-e", "B", "-o"}).out, "     10 abcd\n");
  // Single bytes do not see the wide text.
  EXPECT_EQ(strings_of(wide16("abcdef", false), {}).out, "");
  // All ones in a 32-bit unit reads as 0, which ends a run.
  EXPECT_EQ(strings_of(wide32("abcd", false) + std::string(4, '\xff') + wide32("efgh", false), {"-e", "L"}).out,
            "abcd\nefgh\n");

  // The text follows 20 zero bytes, so its offset is 14 in hex and 24 in octal. Input without a
  // file name is labelled "{standard input}".
  RunResult named = strings_of(std::string(20, '\0') + "offset here", {"-f", "-t", "x"});
  EXPECT_EQ(named.out, "{standard input}:      14 offset here\n");
  EXPECT_EQ(strings_of(std::string(20, '\0') + "offset here", {"--print-file-name", "-o"}).out,
            "{standard input}:      24 offset here\n");
}

// The default scan of an object covers the contents of its data sections, while -a covers every
// byte of the file. The two strings and the symbol's name tell these apart.
TEST(Strings, ObjectsScanTheirDataSections) {
  ScratchDir dir;
  // The last variable has no initial value, so its name is in the object only as a symbol name and
  // never as section contents.
  std::string o = compile_c(dir, "data",
                            "const char shown[] = \"read-only words\";\n"
                            "char kept[] = \"writable words\";\n"
                            "int symbol_with_a_long_name;\n",
                            "mipsel-elf");
  RunResult r = strings({o});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "read-only words\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "writable words\n")) << r.out;
  // Names in the symbol table are not in a loaded section.
  EXPECT_FALSE(contains(r.out, "symbol_with_a_long_name")) << r.out;
  // A "-" beside a file name asks for a whole scan, like -a. Without a file it is a usage error,
  // which FailuresAndUsage checks.
  for (const std::vector<std::string> &whole : {std::vector<std::string>{"-a", o},
                                                std::vector<std::string>{"--all", o},
                                                std::vector<std::string>{"-", o}}) {
    RunResult w = strings(whole);
    EXPECT_EQ(w.status, 0);
    EXPECT_TRUE(contains(w.out, "symbol_with_a_long_name\n")) << w.out;
  }
  // Offsets in an object are file offsets.
  RunResult off = strings({"-t", "d", o});
  std::string bytes = read_bytes(o);
  // The expected offset is searched for in the object's own bytes, since where the section lands
  // depends on the compiler.
  const std::size_t at = bytes.find("read-only words");
  char line[64];
  std::snprintf(line, sizeof line, "%7zu read-only words\n", at);
  EXPECT_TRUE(contains(off.out, line)) << off.out;
  // A file that is not an object is scanned whole.
  std::string text = dir.write("notes.txt", "plain text file\n");
  EXPECT_EQ(strings({"-f", text}).out, text + ": plain text file\n");
  // --target forces the format: as raw binary the whole file is one section.
  EXPECT_TRUE(contains(strings({"-T", "binary", o}).out, "symbol_with_a_long_name\n"));
  EXPECT_EQ(strings({"--target=binary", o}).out, strings({"-T", "binary", o}).out);
  // Naming the default target must behave just as giving none, so this compares with the first run
  // and its data sections only.
  EXPECT_EQ(strings({"-T", "default", o}).out, r.out);
}

TEST(Strings, FailuresAndUsage) {
  ScratchDir dir;
  const std::string p = prog("strings");
  std::string text = dir.write("ok.txt", "some words here\n");
  // The missing file comes first, to show that the tool goes on to the next one: the words of the
  // good file are printed although the exit code is 1.
  RunResult missing = strings({dir.file("missing"), text});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, p + ": " + dir.file("missing") + ": No such file or directory\n");
  EXPECT_EQ(missing.out, "some words here\n");

  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Each case names a readable file, so the failure can only come from the option. "12q" is
  // refused for the letter after the digits, while 99999999999 is all digits but too large for a
  // 32-bit integer; the messages differ.
  const std::vector<Case> fatal = {
      {{"-n", "0", text}, p + ": invalid number 0\n"},
      {{"-n", "12q", text}, p + ": invalid integer argument 12q\n"},
      {{"-n", "99999999999", text}, p + ": invalid number 99999999999\n"},
      // A minimum of 0 would never end.
      {{"-0", text}, p + ": invalid number 0\n"},
      // An unknown target is refused, whether objects are opened or not.
      {{"-T", "bogus", text}, p + ": bogus: Invalid jorb target\n"},
      {{"--target=bogus", "-a", text}, p + ": bogus: Invalid jorb target\n"},
  };
  for (const Case &c : fatal) {
    RunResult r = strings(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    // The whole error output is compared, so these failures must not print the usage text after
    // the message.
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(ended_cleanly(r));
  }

  // Shared by the help and the error cases below. Help goes to standard output with the bug report
  // line and status 0; a usage error goes to standard error without that line and with status 1.
  const std::string usage = "Usage: " + p +
                            " [option(s)] [file(s)]\n"
                            " Display printable strings in [file(s)] (stdin by default)\n"
                            " The options are:\n"
                            "  -a - --all                Scan the entire file, not just the data section\n"
                            "  -f --print-file-name      Print the name of the file before each string\n"
                            "  -n --bytes=[number]       Locate & print any NUL-terminated sequence of at\n"
                            "  -<number>                 least [number] characters (default 4).\n"
                            "  -t --radix={o,x,d}        Print the location of the string in base 8, 10 or 16\n"
                            "  -o                        An alias for --radix=o\n"
                            "  -T --target=<JORBNAME>    Specify the binary file format\n"
                            "  -e --encoding={s,S,b,l,B,L} Select character size and endianness:\n"
                            "                            s = 7-bit, S = 8-bit, {b,l} = 16-bit, {B,L} = 32-bit\n"
                            "  -h --help                 Display this information\n"
                            "  -v --version              Print the program's version number\n"
                            "\n" +
                            target_list_line("strings");
  for (const char *h : {"-h", "-H", "--help"}) {
    RunResult r = strings({h});
    EXPECT_EQ(r.status, 0);
    EXPECT_TEXT(usage + "Report bugs to " TESK_BUG_REPORTS "\n", r.out);
  }
  // A radix or encoding must be one known letter, so "xx" and "ll" fail although "x" and "l" are
  // valid. A lone "-" does not mean standard input here.
  const std::vector<std::vector<std::string>> usage_errors = {
      {"-t", "q", text}, {"-t", "xx", text}, {"-e", "q", text}, {"-e", "ll", text}, {"-"}, {"-", "-"}};
  for (const auto &args : usage_errors) {
    RunResult r = strings(args);
    // The remainder keeps the index in range: with a single argument it gives 0 and prints that
    // argument twice.
    EXPECT_EQ(r.status, 1) << args[0] << " " << args[1 % args.size()];
    EXPECT_TEXT(usage, r.err);
  }
  RunResult unknown = strings({"-Q"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_TRUE(contains(unknown.err, usage));
  for (const char *v : {"-v", "-V", "--version"}) {
    RunResult r = strings({v});
    EXPECT_EQ(r.status, 0);
    // Only the start of the output is checked, so the test does not depend on the version number.
    EXPECT_EQ(r.out.rfind("Zunt strings ", 0), 0u) << r.out;
  }
}

}  // namespace
}  // namespace tools_test
