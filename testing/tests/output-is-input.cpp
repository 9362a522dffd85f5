// A program told to write its output over one of its inputs, whether by
// the same name, another name for it, a hard link or a symbolic link,
// refuses with status 1, naming both, and leaves the input as it was with
// nothing beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/run.h"

namespace {

namespace fs = std::filesystem;
using tesk_testing::RunResult;
using tesk_testing::TempDir;

// The names in DIR, sorted, one per line.
std::string listing_of(const TempDir &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string &n : names) out += n + "\n";
  return out;
}

TEST(OutputIsInput, EveryWritingProgramRefuses) {
  const std::string source = "\t.data\n\t.byte 1\n";
  const struct Program {
    const char *name;
    const char *input;  // the input's file name
    std::string content;
    std::vector<std::string> args;  // "IN" and "OUT" (also within a word) stand for the names
  } programs[] = {
      {"mips-as", "in.s", source, {"-o", "OUT", "IN"}},
      {"v850-as", "in.s", source, {"-o", "OUT", "IN"}},
      {"v850-as", "in.s", source, {"-o", "t.o", "-al=OUT", "IN"}},
      {"mips-as", "in.s", source, {"-o", "t.o", "--MD", "OUT", "IN"}},
      {"mips-kelm", "in.bin", "data", {"-r", "-b", "binary", "-o", "OUT", "IN"}},
      {"v850-kelm", "in.bin", "data", {"-r", "-b", "binary", "-o", "OUT", "IN"}},
      {"m32r-kelm", "in.bin", "data", {"-r", "-b", "binary", "-o", "OUT", "IN"}},
      {"xstormy16-kelm", "in.bin", "data", {"-r", "-b", "binary", "-o", "OUT", "IN"}},
      {"m68k-drux", "in.s", source, {"-c", "IN", "-o", "OUT"}},
      {"v850-drux", "in.s", source, {"-c", "IN", "-o", "OUT"}},
      {"v850-prexa", "in.c", "int x;\n", {"IN", "-o", "OUT"}},
  };
  // How the output names the input: the names given and the links made.
  const struct Naming {
    const char *how;
    const char *out, *in;  // "IN" is the input's own name
    const char *hard_link, *symbolic_link;
  } namings[] = {
      {"the same name", "IN", "IN", nullptr, nullptr},
      {"another name", "./IN", "IN", nullptr, nullptr},
      {"a hard link", "hard", "IN", "hard", nullptr},
      {"a symbolic link", "soft", "IN", nullptr, "soft"},
      {"an input through a link", "IN", "soft", nullptr, "soft"},
  };
  for (const Program &p : programs) {
    for (const Naming &n : namings) {
      std::string what = p.name;
      for (const std::string &a : p.args) what += " " + a;
      SCOPED_TRACE(what + ", " + n.how);
      TempDir dir;
      dir.write(p.input, p.content);
      if (n.hard_link) fs::create_hard_link(dir.file(p.input), dir.file(n.hard_link));
      if (n.symbolic_link) fs::create_symlink(p.input, dir.file(n.symbolic_link));
      const std::string before = listing_of(dir);
      auto name = [&](const std::string &pattern) {
        const std::size_t at = pattern.find("IN");
        return at == std::string::npos ? pattern : pattern.substr(0, at) + p.input + pattern.substr(at + 2);
      };
      const std::string out = name(n.out), in = name(n.in);
      std::vector<std::string> args;
      for (const std::string &a : p.args) {
        const std::size_t at = a.find("OUT");
        args.push_back(at != std::string::npos ? a.substr(0, at) + out : a == "IN" ? in : a);
      }
      tesk_testing::RunOptions opts;
      opts.cwd = dir.path();
      RunResult r = tesk_testing::run(tesk_testing::bin(p.name), args, opts);
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_NE(r.err.find("output " + out + " is the same file as input " + in + "\n"), std::string::npos)
          << r.err;
      EXPECT_EQ(tesk_testing::read_file(dir.file(p.input)), p.content);
      EXPECT_EQ(listing_of(dir), before);
      if (n.symbolic_link) EXPECT_TRUE(fs::is_symlink(dir.file(n.symbolic_link)));
    }
  }
}

// A device is written where it is and replaces nothing: probing an
// assembler with /dev/null as its input and its output still works.
TEST(OutputIsInput, ADeviceAsBothIsNoClash) {
  const struct {
    const char *name;
    std::vector<std::string> args;
  } programs[] = {
      {"mips-as", {"-o", "/dev/null", "/dev/null"}},
      {"v850-as", {"-o", "/dev/null", "/dev/null"}},
  };
  for (const auto &p : programs) {
    RunResult r = tesk_testing::run(tesk_testing::bin(p.name), p.args);
    EXPECT_EQ(r.status, 0) << p.name << ": " << r.err;
  }
}

}  // namespace
