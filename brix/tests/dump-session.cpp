// "dump", "append" and "restore" against the qemu-m68k board: a table in
// the program's memory written raw, as S-records, Intel hex and Tektronix
// hex, the S-record and Intel hex files decoded here by their formats'
// definitions, and every file restored into another array and read back
// to the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "brix/tests/programs.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

using tesk_testing::run;
using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

// Links a small m68k program and runs the debugger on it in batch mode, comparing the files and
// messages its commands leave behind. The fixture builds the program and reads its symbol
// addresses; session() connects to a board and runs the scripts, and its result has the connection
// text removed. Files that carry addresses are decoded into maps from address to byte, from which
// bytes_at() takes a run to compare with table_bytes(). The last test needs no board and calls the
// debugger directly.
const char *const source =
    "unsigned char table[48] = {\n"
    "  0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff,\n"
    "  1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,\n"
    "  'S', '0', ':', '%', 0, 0, 0xfe, 0x80, 0x7f, 0x01, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60 };\n"
    "unsigned char scratch[48];\n"
    "short pair[2] = {0x1234, -2};\n"
    "void _start(void) { for (;;) {} }\n";

// These bytes must stay equal to the initialiser of table in the program text. They include the
// characters that start a record in the three hex formats, as well as zeros and values above 0x7f.
// The explicit length matters because the first byte is 0 and would otherwise end the string.
std::string table_bytes() {
  const unsigned char t[48] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,
                               0xcc, 0xdd, 0xee, 0xff, 1,    2,    3,    4,    5,    6,    7,    8,
                               9,    10,   11,   12,   13,   14,   15,   16,   'S',  '0',  ':',  '%',
                               0,    0,    0xfe, 0x80, 0x7f, 0x01, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
  return std::string(reinterpret_cast<const char *>(t), sizeof t);
}

// For "S113" at 2 with 2 digits this gives 0x13, or 19. A position at or past the end of the line
// throws, which fails the test, so a truncated record does not pass as zeros.
unsigned hex_value(const std::string &text, std::size_t at, std::size_t digits) {
  return unsigned(std::stoul(text.substr(at, digits), nullptr, 16));
}

// Memory as S-records describe it: S1/S2/S3 data records, checksums checked.
std::map<unsigned long, unsigned char> decode_srec(const std::string &text, std::string *error) {
  std::map<unsigned long, unsigned char> memory;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.size() < 4 || line[0] != 'S') {
      *error = "bad line " + line;
      return memory;
    }
    // The count covers address, data and checksum. The checksum is the complement of the sum
    // before it, so everything including the count adds up to 0xff in the low byte: "S104000001FA"
    // gives 04 + 00 + 00 + 01 + FA = FF.
    unsigned count = hex_value(line, 2, 2), sum = count;
    for (unsigned i = 0; i < count; i++)
      sum += hex_value(line, 4 + 2 * i, 2);
    if ((sum & 0xff) != 0xff)
      *error = "bad checksum " + line;
    // The width is the number of address bytes. Other record types, such as the header and the
    // terminators, get 0: their checksum has been verified, but they hold no memory.
    int width = line[1] == '1' ? 2 : line[1] == '2' ? 3 : line[1] == '3' ? 4 : 0;
    if (width == 0)
      continue;
    unsigned long address = hex_value(line, 4, std::size_t(2 * width));
    // Data starts after the address and stops before the checksum. With a count of 4 and a width
    // of 2, only byte 2 is stored. Writing i + 1 < count avoids the wrap that count - 1 would have
    // at zero.
    for (unsigned i = unsigned(width); i + 1 < count; i++)
      memory[address++] = static_cast<unsigned char>(hex_value(line, 4 + 2 * i, 2));
  }
  return memory;
}

// Memory as Intel hex describes it, extended linear addresses included.
std::map<unsigned long, unsigned char> decode_ihex(const std::string &text, std::string *error) {
  std::map<unsigned long, unsigned char> memory;
  // An address record applies to all data records after it until another replaces it, so the base
  // lives outside the loop.
  unsigned long base = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty() || line[0] != ':') {
      *error = "bad line " + line;
      return memory;
    }
    unsigned count = hex_value(line, 1, 2), type = hex_value(line, 7, 2), sum = 0;
    // Besides the data, a record has five bytes: count, two of offset, type and checksum. Together
    // they add up to 0 in the low byte: ":0100000001FE" gives 01 + 00 + 00 + 00 + 01 + FE = 0x100.
    for (unsigned i = 0; i < count + 5; i++)
      sum += hex_value(line, 1 + 2 * i, 2);
    if ((sum & 0xff) != 0)
      *error = "bad checksum " + line;
    unsigned long offset = hex_value(line, 3, 4);
    // Type 4 supplies the upper 16 bits of the address, so 0001 makes the base 0x10000. Type 2
    // supplies a segment, where 1000 also makes 0x10000.
    if (type == 4)
      base = (unsigned long)hex_value(line, 9, 4) << 16;
    if (type == 2)
      base = (unsigned long)hex_value(line, 9, 4) << 4;
    if (type == 0)
      for (unsigned i = 0; i < count; i++)
        memory[base + offset + i] = static_cast<unsigned char>(hex_value(line, 9 + 2 * i, 2));
  }
  return memory;
}

// The readers name the sections of a hex file themselves.
std::string section_names_masked(const std::string &text) {
  // The name pattern takes a leading dot but none after it, so the dots in "skipping section
  // .sec1..." survive as "section S...".
  return std::regex_replace(text, std::regex(R"(section \.?[A-Za-z0-9_]+)"), "section S");
}

// The run ends at the first gap: with bytes at 0x100, 0x101 and 0x103, starting at 0x100 gives
// two. A start that is not in the map gives an empty string, and surplus bytes directly after the
// expected ones make the result too long, so both fail a comparison.
std::string bytes_at(const std::map<unsigned long, unsigned char> &memory, unsigned long start) {
  std::string out;
  for (auto it = memory.find(start); it != memory.end() && it->first == start + out.size(); ++it)
    out += char(it->second);
  return out;
}

// Fixture that owns the scratch directory, the linked program in it and the program's symbol
// addresses. Tests take addresses from symbols_ instead of fixing them, since the linker chooses
// them.
class DumpSession : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string message;
    program_ = tesk_testing::link_m68k_program(TESK_M68K_KELM, dir_.path(), "p", {{"p.c", source}}, &message);
    // A fatal failure here keeps the test body from running, so tests can rely on program_ being
    // there.
    ASSERT_FALSE(program_.empty()) << message;
    symbols_ = brix_test::elf_symbol_values(program_);
  }
  // Each script is its own command file, after one that connects.
  RunResult session(tesk_testing::QemuBoard &board, const std::vector<std::string> &scripts) {
    // An error ends the command file it occurs in, but the next -x file still runs. Commands
    // expected to fail therefore go into scripts of their own. Width 0 keeps long messages from
    // being wrapped.
    std::vector<std::string> args = {"-batch", "-nx", "-x",
                                     dir_.write("connect", "set width 0\ntarget remote " + board.device() + "\n")};
    for (std::size_t i = 0; i < scripts.size(); i++) {
      args.push_back("-x");
      args.push_back(dir_.write("s" + std::to_string(i), scripts[i]));
    }
    args.push_back(program_);
    tesk_testing::RunOptions opts;
    opts.cwd = dir_.path();
    opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE"};
    RunResult r = run("m68k-brix", args, opts);
    // What connecting prints ends with the source line of the entry.
    const std::string entry = "{ for (;;) {} }\n";
    // Everything up to and including this line is dropped, so tests compare only what their
    // scripts print. The text must match the end of the last line of the program source. The check
    // is an EXPECT because an ASSERT cannot be used in a function that returns a value.
    std::size_t at = r.out.find(entry);
    EXPECT_NE(at, std::string::npos) << r.out;
    if (at != std::string::npos)
      r.out.erase(0, at + entry.size());
    return r;
  }
  std::string file(const std::string &name) { return dir_.file(name); }
  // Used for command arguments and for expected messages alike, so its form, lower case without
  // padding, has to be the one the debugger prints.
  std::string hex(unsigned long v) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%lx", v);
    return b;
  }

  ScratchDir dir_;
  std::string program_;
  std::map<std::string, unsigned long> symbols_;
};

TEST_F(DumpSession, EveryFormatWritesTheBytesAndRestoresThem) {
  tesk_testing::QemuBoard board(program_, dir_.path());
  ASSERT_TRUE(board.ready());
  const unsigned long table = symbols_.at("table"), scratch = symbols_.at("scratch");
  // The end address is exclusive: &table[48] is one past the last element, and the range holds 48
  // bytes.
  const std::string range = "&table[0] &table[48]", scratch_range = "&scratch[0] &scratch[48]";
  // For files that carry addresses, restore adds this to each of them: with table at 0x1000 and
  // scratch at 0x1030 it would be 0x30.
  const std::string offset = hex(scratch - table);
  std::string script = "dump binary memory " + file("t.bin") + " " + range + "\n" +
                       "dump memory " + file("plain.bin") + " " + range + "\n" +
                       "dump srec memory " + file("t.srec") + " " + range + "\n" +
                       "dump ihex memory " + file("t.hex") + " " + range + "\n" +
                       "dump tekhex memory " + file("t.tek") + " " + range + "\n" +
                       "dump value " + file("v.bin") + " table\n" +
                       "dump srec value " + file("v.srec") + " table\n" +
                       "append binary value " + file("twice.bin") + " pair\n" +
                       "append value " + file("twice.bin") + " pair\n";
  // Each file back into scratch, then scratch out again.
  const char *formats[] = {"t.srec", "t.hex", "t.tek", "v.srec"};
  // After each round scratch[0] is set to 0x5a, which differs from the 0x00 of the table. A later
  // restore that wrote nothing would then show up instead of passing on the bytes of the one
  // before.
  for (const char *f : formats)
    script += "restore " + file(f) + " " + offset + "\n" + "dump binary memory " + file(std::string("back-") + f) +
              " " + scratch_range + "\nset var scratch[0] = 0x5a\n";
  // A raw binary file holds no addresses, so its offset is the absolute address of scratch, not
  // the distance from table.
  script += "restore " + file("t.bin") + " binary " + hex(scratch) + "\n" + "dump binary memory " +
            file("back-t.bin") + " " + scratch_range + "\n";
  RunResult r = session(board, {script});
  EXPECT_EQ(r.err, "");
  const std::string want = table_bytes();
  EXPECT_EQ(tesk_testing::read_file(file("t.bin")), want);
  EXPECT_EQ(tesk_testing::read_file(file("plain.bin")), want);
  EXPECT_EQ(tesk_testing::read_file(file("v.bin")), want);
  // The first append creates the file and the second adds to it. The target is big-endian, so
  // 0x1234 and -2 are stored as 12 34 ff fe.
  EXPECT_EQ(tesk_testing::read_file(file("twice.bin")), std::string("\x12\x34\xff\xfe\x12\x34\xff\xfe", 8));
  // Shared by the three decodings and checked once after them; a decoder writes to it only when it
  // finds a bad line or checksum.
  std::string error;
  EXPECT_EQ(bytes_at(decode_srec(tesk_testing::read_file(file("t.srec")), &error), table), want);
  EXPECT_EQ(bytes_at(decode_srec(tesk_testing::read_file(file("v.srec")), &error), table), want);
  EXPECT_EQ(bytes_at(decode_ihex(tesk_testing::read_file(file("t.hex")), &error), table), want);
  EXPECT_EQ(error, "");
  for (const char *f : {"t.srec", "t.hex", "t.tek", "v.srec", "t.bin"})
    EXPECT_EQ(tesk_testing::read_file(file(std::string("back-") + f)), want) << f;
  std::string restoring = "Restoring section S (" + hex(table) + " to " + hex(table + 48) +
                          ") into memory (" + hex(scratch) + " to " + hex(scratch + 48) + ")\n";
  EXPECT_TEXT(restoring + restoring + restoring + restoring + "Restoring binary file " + file("t.bin") +
                  " into memory (" + hex(scratch) + " to " + hex(scratch + 48) + ")\n",
              section_names_masked(r.out));
}

TEST_F(DumpSession, RangesWarningsAndErrors) {
  tesk_testing::QemuBoard board(program_, dir_.path());
  ASSERT_TRUE(board.ready());
  const unsigned long table = symbols_.at("table"), scratch = symbols_.at("scratch");
  // The first script holds the commands that succeed. Its second restore asks for addresses just
  // past the table, so the section is skipped. Of the other scripts, "dump ihex" alone prints a
  // list of subcommands instead of failing, which is why it appears in the output and not among
  // the errors.
  RunResult r = session(
      board, {"dump srec memory " + file("t.srec") + " &table[0] &table[48]\nset var scratch[0] = 1\n"
              "dump srec value " + file("c.srec") + " 0x01020304\n" +
              // Only the file-relative bytes 16..31 land, shifted into scratch.
              "restore " + file("t.srec") + " " + hex(scratch - table) + " " + hex(table + 16) + " " +
              hex(table + 32) + "\n" + "restore " + file("t.srec") + " 0 " + hex(table + 48) + " " +
              hex(table + 64) + "\n" + "dump binary memory " + file("part.bin") +
              " &scratch[0] &scratch[48]\n",
              "dump binary memory " + file("x") + " &table[4] &table[4]\n",
              "append value " + file("x") + "\n", "dump value " + file("x") + "\n",
              "dump memory\n", "dump memory " + file("x") + "\n", "dump memory " + file("x") + " 1\n",
              "restore " + file("t.srec") + " 0 8 4\n",
              "restore " + file("c.srec") + " binary 0 100000\n",
              "restore " + file("p.c") + "\n",
              "dump ihex\n", "append binary value " + file("x") + "\n",
              "dump ihex memory " + file("no/dir/x") + " &table[0] &table[1]\n"});
  EXPECT_TEXT("Restoring section S (" + hex(table) + " to " + hex(table + 48) + ") into memory (" +
                  hex(scratch + 16) + " to " + hex(scratch + 32) + ")\n" +
                  "skipping section S...\n" +
                  "\"dump ihex\" must be followed by a subcommand.\n"
                  "List of dump ihex subcommands:\n\n"
                  "dump ihex memory -- Write contents of memory to an ihex file\n"
                  "dump ihex value -- Write the value of an expression to an ihex file\n\n"
                  "Type \"help dump ihex\" followed by dump ihex subcommand name for full documentation.\n"
                  "Command name abbreviations are allowed if unambiguous.\n",
              section_names_masked(r.out));
  // The three parts show that the restore kept to its window: byte 0 keeps the 1 set beforehand,
  // bytes 16 to 31 come from the table, and the rest is still zero.
  std::string part = tesk_testing::read_file(file("part.bin"));
  ASSERT_EQ(part.size(), 48u);
  EXPECT_EQ(part.substr(0, 16), std::string(1, '\1') + std::string(15, '\0'));
  EXPECT_EQ(part.substr(16, 16), table_bytes().substr(16, 16));
  EXPECT_EQ(part.substr(32), std::string(16, '\0'));
  std::string error;
  // The constant has no address in memory, so its four bytes are recorded from address 0, in
  // big-endian order.
  EXPECT_EQ(bytes_at(decode_srec(tesk_testing::read_file(file("c.srec")), &error), 0),
            std::string("\1\2\3\4", 4));
  const std::string errors[] = {
      "warning: value is not an lval: address assumed to be zero\n",
      "Invalid memory address range (start >= end).\n",
      "No value to append.\n",
      "No value to dump.\n",
      "Missing filename.\n",
      "Missing start address.\n",
      "Missing stop address.\n",
      "Start must be less than end.\n",
      "Start address is greater than length of binary file " + file("c.srec") + ".\n",
      "'" + file("p.c") + "' is not a recognized file format.\n",
      "No value to append.\n",
      file("no/dir/x") + ": No such file or directory.\n",
  };
  // The search moves forward through the messages, which checks their order and tells the two "No
  // value to append." apart. After a miss the position stays put, so the remaining messages are
  // still looked for.
  std::size_t at = 0;
  for (const std::string &e : errors) {
    std::size_t found = r.err.find(e, at);
    EXPECT_NE(found, std::string::npos) << e << "in:\n" << r.err;
    if (found != std::string::npos)
      at = found + e.size();
  }
}

// A command never writes over the program the debugger has loaded, by
// whatever name or link it is given: the command fails with the two names
// and the program stays as it was.
TEST_F(DumpSession, TheLoadedProgramIsNeverWritten) {
  // The hard link is an equal name for the same file and the symbolic link resolves to it, so
  // comparing path names would catch neither.
  std::filesystem::create_hard_link(program_, file("hard"));
  std::filesystem::create_symlink(program_, file("soft"));
  const std::string before = tesk_testing::read_file(program_);
  const std::string commands[] = {
      "dump binary value OUT table\n",
      "dump srec memory OUT &table[0] &table[4]\n",
      "append binary value OUT pair\n",
      "set logging file OUT\nset logging on\n",
      "set logging overwrite on\nset logging on OUT\n",
  };
  std::vector<std::string> args = {"-batch", "-nx"};
  std::vector<std::string> expected;
  int n = 0;
  for (const std::string &name : {program_, std::string("./p"), std::string("hard"), std::string("soft")}) {
    // The command is taken by value because OUT is replaced in it, and the next name needs the
    // template unchanged.
    for (std::string command : commands) {
      command.replace(command.find("OUT"), 3, name);
      args.push_back("-x");
      args.push_back(dir_.write("c" + std::to_string(n++), command));
      // The message repeats the output name as it was typed, but gives the input as the path the
      // debugger was started with.
      expected.push_back("output " + name + " is the same file as input " + program_ + "\n");
    }
  }
  args.push_back(program_);
  std::vector<std::string> names;
  // The listing is taken once the links and scripts exist, so any difference afterwards, such as a
  // leftover temporary file, comes from the debugger.
  for (const auto &e : std::filesystem::directory_iterator(dir_.path())) names.push_back(e.path().filename());
  tesk_testing::RunOptions opts;
  opts.cwd = dir_.path();
  RunResult r = run("m68k-brix", args, opts);
  for (const std::string &e : expected)
    EXPECT_NE(r.err.find("Error in sourced command file:\n" + e), std::string::npos) << e << "in:\n" << r.err;
  EXPECT_EQ(tesk_testing::read_file(program_), before);
  std::vector<std::string> after;
  for (const auto &e : std::filesystem::directory_iterator(dir_.path())) after.push_back(e.path().filename());
  // Directory iteration has no fixed order, so both listings are sorted before they are compared.
  std::sort(names.begin(), names.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, names);
  // Equal names would not reveal a link that had been replaced by a regular file, so its type is
  // checked too.
  EXPECT_TRUE(std::filesystem::is_symlink(file("soft")));
}

}  // namespace
