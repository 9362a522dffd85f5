// Formats other than relocatable ELF: S-records, Intel hex and raw binary
// (which has to be named), and linked ELF files with program headers,
// dynamic symbols and dynamic relocations.
#include "morvane/tests/pervis-support.h"

namespace pervis_test {
namespace {

// Two MIPS words in little-endian byte order: lui v0,0x1 with a bad rs, and
// lw v0,36(v0).
const std::string words = std::string("\x01\x00\x42\x3c\x24\x00\x42\x8c", 8);

// Two digits a byte, high half first. The loop variable is unsigned so that a byte such as 0x8c
// indexes digits[8] and digits[12]; as a signed char it could shift to a negative index.
std::string hex_upper(const std::string &bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (unsigned char c : bytes) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// A record's bytes: a count, a 16-bit address and the rest; and their sum.
std::string record(unsigned count, unsigned address, const std::string &rest, unsigned &sum) {
  // The casts keep only the low eight bits of each value, so a count above 255 or an address above
  // 0xffff would be silently cut. Address 0x1000 becomes the bytes 10 00.
  std::string body = {static_cast<char>(count), static_cast<char>(address >> 8), static_cast<char>(address)};
  body += rest;
  // The sum is set here, whatever the caller passed in, and covers the count and address as well
  // as the data. It isn't reduced to a byte; the callers do that when they cast it.
  sum = 0;
  for (unsigned char c : body) sum += c;
  return body;
}

// The count takes in the two address bytes and the checksum, hence the 3 added to the data size.
// The checksum is the ones' complement of the sum's low byte: type 9 at 0x1000 without data sums
// to 0x03 + 0x10 = 0x13, so the line is S9031000EC. The type has to be a single digit.
std::string srec_record(int type, unsigned address, const std::string &data) {
  unsigned sum;
  std::string body = record(static_cast<unsigned>(data.size()) + 3, address, data, sum);
  return "S" + std::to_string(type) + hex_upper(body) + hex_upper(std::string(1, static_cast<char>(~sum))) + "\n";
}

// Here the count covers the data alone. The type is a binary byte put in front of the data, so it
// enters the sum, and the checksum is the two's complement, which brings the whole record to zero
// modulo 256. Type 1 at address 0 without data gives :00000001FF.
std::string ihex_record(int type, unsigned address, const std::string &data) {
  unsigned sum;
  std::string body = record(static_cast<unsigned>(data.size()), address, static_cast<char>(type) + data, sum);
  return ":" + hex_upper(body) + hex_upper(std::string(1, static_cast<char>(-sum))) + "\n";
}

TEST(PervisFormats, SRecords) {
  ScratchDir dir;
  std::string f = dir.write("prog.srec", srec_record(0, 0, "hdr") + srec_record(1, 0x1000, words) +
                                             srec_record(9, 0x1000, ""));
  RunResult r = pervis({"-h", "-s", f});
  EXPECT_EQ(r.status, 0) << r.err;
  // The file offset 0x11 is where the S1 record starts: the S0 record before it takes 2 + 2 + 4 +
  // 6 + 2 characters and a newline, 17 in all. Neither "hdr" nor the S9 record adds to the
  // section's eight bytes.
  EXPECT_TEXT("\n" + f + ":     file format srec\n\n"
                  "Sections:\n"
                  "Idx Name          Size      VMA               LMA               File off  Algn\n"
                  "  0 .sec1         00000008  0000000000001000  0000000000001000  00000011  2**0\n"
                  "                  CONTENTS, ALLOC, LOAD\n"
                  "Contents of section .sec1:\n"
                  " 1000 0100423c 2400428c                    ..B<$.B.        \n",
              r.out);
  // Without an architecture there is no printer; -m names one.
  RunResult none = pervis({"-D", f});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, pervis_path() + ": Can't disassemble for architecture UNKNOWN!\n\n");
  // The records carry no byte order, so -EL supplies it: 01 00 42 3c reads as 3c420001. Its rs
  // field is 2 where lui needs 0, so the word is printed as a plain number.
  RunResult d = pervis({"-D", "-m", "mips", "-EL", f});
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_TRUE(contains(d.out, "\n0000000000001000 <.sec1>:\n"
                              "    1000:\t3c420001 \t0x3c420001\n"
                              "    1004:\t8c420024 \tlw\tv0,36(v0)\n"))
      << d.out;
}

// Moved by an adjustment, a section still shows the bytes its records hold,
// read at the addresses the file gives.
TEST(PervisFormats, SRecordsAtAnAdjustedAddress) {
  ScratchDir dir;
  // The Tektronix file is the copier's conversion of the S-records.
  struct Case {
    const char *name, *format, *text;
  } cases[] = {
      {"prog.srec", "srec", nullptr},
      {"prog.tekhex", "tekhex",
       "%4A685410000100423C2400428C0100423C2400428C00000000000000000000000000000000\n"
       "%163D25.sec114100041010\n"
       "%0781010\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    // A null text means the records are built here. Two S1 records at adjoining addresses, 0x1000
    // and 0x1008, must come out as one section, so that all sixteen bytes share a row.
    std::string f = dir.write(c.name, c.text != nullptr ? std::string(c.text)
                                                        : srec_record(0, 0, "hdr") + srec_record(1, 0x1000, words) +
                                                              srec_record(1, 0x1008, words) +
                                                              srec_record(9, 0x1000, ""));
    // Only the printed address moves, 0x1000 + 0x400000 = 0x401000; the bytes must still be found
    // at 0x1000.
    RunResult r = pervis({"-s", "--adjust-vma=0x400000", f});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TEXT("\n" + f + ":     file format " + c.format +
                    "\n\n"
                    "Contents of section .sec1:\n"
                    " 401000 0100423c 2400428c 0100423c 2400428c  ..B<$.B...B<$.B.\n",
                r.out);
  }
}

TEST(PervisFormats, IntelHex) {
  ScratchDir dir;
  std::string f = dir.write("prog.hex", ihex_record(0, 0x2000, words) + ihex_record(1, 0, ""));
  RunResult r = pervis({"-f", "-s", f});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TEXT("\n" + f + ":     file format ihex\n"
                  "architecture: UNKNOWN!, flags 0x00000000:\n"
                  "\n"
                  "start address 0x0000000000000000\n"
                  "\n"
                  "Contents of section .sec1:\n"
                  " 2000 0100423c 2400428c                    ..B<$.B.        \n",
              r.out);
  // The same bytes read in big-endian order give 0100423c, which shows that the option decides the
  // word's value.
  RunResult big = pervis({"-D", "-m", "mips", "--endian=big", f});
  EXPECT_TRUE(contains(big.out, "    2000:\t0100423c \t")) << big.out;
}

// Raw bytes have no signature to recognise, so the first run must fail. Once the format is named,
// the whole file becomes one .data section at address 0, and the second word is listed at 4.
TEST(PervisFormats, RawBinaryOnlyWhenNamed) {
  ScratchDir dir;
  std::string f = dir.file("raw.bin");
  write_bytes(f, words);
  RunResult guessed = pervis({"-h", f});
  EXPECT_EQ(guessed.status, 1);
  RunResult named = pervis({"-b", "binary", "-h", "-D", "-m", "mips:isa32", "-EL", f});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_TRUE(contains(named.out, "file format binary\n")) << named.out;
  EXPECT_TRUE(contains(named.out, "  0 .data         00000008  0000000000000000  0000000000000000  00000000  2**0\n"
                                  "                  CONTENTS, ALLOC, LOAD, DATA\n"))
      << named.out;
  EXPECT_TRUE(contains(named.out, "   4:\t8c420024 \tlw\tv0,36(v0)\n")) << named.out;
}

// A linked MIPS library for the tests that need dynamic sections. The directory is a member so
// that it lives as long as the path into it; keep the object in scope while the path is in use.
struct SharedObject {
  ScratchDir dir;
  std::string path;
  SharedObject() {
    std::string o = compile_c(dir, "pic", "int ticks;\nint get(void) { return ticks; }\nint main(void) { return get(); }\n",
                              "mipsel-elf", {"-fPIC", "-O1"});
    path = dir.file("libpic.so");
    tool(path_of("ld.lld"), {"-shared", o, "-o", path});
  }
};

TEST(PervisFormats, DynamicSymbolsAndRelocations) {
  SharedObject so;
  RunResult r = pervis({"-T", "-R", so.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "DYNAMIC SYMBOL TABLE:\n")) << r.out;
  EXPECT_TRUE(contains(r.out, " DF .text\t")) << r.out;
  // The space and the newline around the name keep a longer name that contains "get" from
  // matching. Addresses are left out of these checks because the linker chooses them.
  EXPECT_TRUE(contains(r.out, " get\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "DYNAMIC RELOCATION RECORDS")) << r.out;
  RunResult f = pervis({"-f", so.path});
  EXPECT_TRUE(contains(f.out, "DYNAMIC")) << f.out;
}

TEST(PervisFormats, PrivateHeadersOfALinkedFile) {
  SharedObject so;
  RunResult r = pervis({"-p", so.path});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.out, "Program Header:\n")) << r.out;
  // Only the start of the line is matched, since the offsets and sizes depend on the linker's
  // layout.
  EXPECT_TRUE(contains(r.out, "    LOAD off    0x")) << r.out;
  EXPECT_TRUE(contains(r.out, "Dynamic Section:\n")) << r.out;
}

TEST(PervisFormats, DynamicDumpsOfARelocatableObject) {
  ScratchDir dir;
  std::string o = assemble(dir, "o", calls_source);
  const std::string p = pervis_path();
  RunResult t = pervis({"-T", o});
  // For symbols the missing dynamic table is only a message: the status stays 0 and an empty table
  // is still printed.
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.err, p + ": " + o + ": not a dynamic object\n");
  EXPECT_TRUE(contains(t.out, "DYNAMIC SYMBOL TABLE:\nno symbols\n\n\n")) << t.out;
  // The dynamic relocations of an object without any are an error of the
  // file; the next file is still dumped.
  RunResult r = pervis({"-R", o, o});
  // Naming the same object twice makes the walk visible: both messages have to appear once for
  // each argument, in order.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, p + ": " + o + ": not a dynamic object\n" + p + ": " + o + ": Invalid operation\n" +
                       p + ": " + o + ": not a dynamic object\n" + p + ": " + o + ": Invalid operation\n");
}

TEST(PervisFormats, DebuggingInformation) {
  ScratchDir dir;
  std::string o = assemble(dir, "o", calls_source);
  RunResult r = pervis({"-g", o});
  // Finding no debugging information isn't a failure. The notice goes to standard error, and
  // standard output holds just the file's heading.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, pervis_path() + ": " + o + ": no recognized debugging information\n");
  EXPECT_EQ(r.out, "\n" + o + ":     file format elf32-littlemips\n\n");
}

}  // namespace
}  // namespace pervis_test
