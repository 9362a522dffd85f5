// Writing into the executable file with "set write on": the file changes
// in exactly the bytes written, keeps its mode, is read back from the new
// contents, and a write that cannot be made leaves it as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "brix/tests/programs.h"
#include "testing/qemu-board.h"
#include "testing/run.h"

namespace {

using tesk_testing::RunResult;

const char *const program_c = R"(int table[4] = {1, 2, 3, 4};
int bss_word;
void _start(void) { for (;;) { table[0] += bss_word; } }
)";

class ExecWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string message;
    original_ = tesk_testing::link_m68k_program(TESK_M68K_KELM, dir_.path(), "prog",
                                                {{"prog.c", program_c}}, &message);
    ASSERT_FALSE(original_.empty()) << message;
    bytes_ = tesk_testing::read_file(original_);
    copy_ = dir_.file("copy");
    write_copy(bytes_);
    // Where table lies in the file: its address's place in .data.
    RunResult sections = tesk_testing::run("/usr/bin/env", {"llvm-readobj", "--sections", original_});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(sections.out, m,
                                  std::regex(R"(Name: \.data \([0-9]+\)[^}]*?Address: 0x([0-9A-F]+)\s+Offset: 0x([0-9A-F]+))")))
        << sections.out;
    unsigned long address = std::strtoul(m[1].str().c_str(), nullptr, 16);
    table_offset_ = brix_test::elf_symbol_values(original_)["table"] - address +
                    std::strtoul(m[2].str().c_str(), nullptr, 16);
  }
  void write_copy(const std::string &bytes) {
    dir_.write("copy", bytes);
    ::chmod(copy_.c_str(), 0755);
  }
  RunResult session(const std::string &script) {
    tesk_testing::RunOptions opts;
    opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE"};
    opts.cwd = dir_.path();
    return tesk_testing::run(tesk_testing::bin("m68k-brix"),
                             {"-batch", "-nx", "-x", dir_.write("script", script)}, opts);
  }
  // The original bytes with a big-endian word at WORD of table.
  std::string with_word(std::string bytes, int word, unsigned long value) const {
    for (int i = 0; i < 4; i++)
      bytes[table_offset_ + 4 * word + i] = char(value >> (24 - 8 * i));
    return bytes;
  }
  tesk_testing::ScratchDir dir_;
  std::string original_, copy_, bytes_;
  unsigned long table_offset_ = 0;
};

TEST_F(ExecWrite, OnlyTheBytesWrittenChange) {
  RunResult r = session("set write on\nfile copy\nset var table[0] = 99\nset var table[3] = 0x01020304\n"
                        "print table\nfile copy\nprint/x table\nexec-file copy\nquit\n");
  EXPECT_EQ(r.err, "");
  // Loading the symbols again starts a new value history.
  EXPECT_EQ(r.out, "$1 = {99, 2, 3, 16909060}\n$1 = {0x63, 0x2, 0x3, 0x1020304}\n");
  std::string expected = with_word(with_word(bytes_, 0, 99), 3, 0x01020304);
  EXPECT_TRUE(tesk_testing::read_file(copy_) == expected) << "the file differs elsewhere";
  struct stat info;
  ASSERT_EQ(::stat(copy_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
}

TEST_F(ExecWrite, AWriteThatCannotBeMadeLeavesTheFile) {
  struct Case {
    const char *script, *error;
  };
  const Case cases[] = {
      // Not opened for writing.
      {"file copy\nset var table[0] = 99\n",
       "script:2: Error in sourced command file:\nCannot access memory at address {table}\n"},
      // Nothing in the file holds it.
      {"set write on\nfile copy\nset var bss_word = 5\n",
       "script:3: Error in sourced command file:\nCannot access memory at address {bss_word}\n"},
      // The file changed after it was opened.
      {"set write on\nfile copy\nshell touch -d 2001-01-01 copy\nset var table[0] = 99\n",
       "\"copy\" changed since it was opened; it is not written\n"
       "script:4: Error in sourced command file:\nCannot access memory at address {table}\n"},
      // A link would be replaced by a copy, its target left as it was.
      {"shell ln -s copy link\nset write on\nfile link\nset var table[0] = 99\n",
       "\"link\" is a symbolic link; it is not written\n"
       "script:4: Error in sourced command file:\nCannot access memory at address {table}\n"},
  };
  auto symbols = brix_test::elf_symbol_values(original_);
  for (const Case &c : cases) {
    ::unlink(dir_.file("link").c_str());
    write_copy(bytes_);
    RunResult r = session(c.script);
    std::string err = r.err;
    for (std::size_t at; (at = err.find(dir_.path() + "/")) != std::string::npos;)
      err.erase(at, dir_.path().size() + 1);
    EXPECT_EQ(err, brix_test::with_addresses(c.error, symbols)) << c.script;
    EXPECT_TRUE(tesk_testing::read_file(copy_) == bytes_) << c.script;
  }
}

}  // namespace
