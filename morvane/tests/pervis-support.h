// What the dumper's end-to-end tests share: running mips-pervis, and making
// real inputs at test time with clang, llvm-mc and llvm-ar.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testing/run.h"

namespace pervis_test {

using tesk_testing::RunOptions;
using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

// A function calling another, with relocations against a global data word
// and against its own section, assembled with llvm-mc by several tests.
inline constexpr const char *calls_source = R"(
	.set	noreorder
	.text
	.globl	start
	.type	start,@function
start:
	lui	$4, %hi(buffer)
	addiu	$4, $4, %lo(buffer)
	jal	helper
	nop
	.type	helper,@function
helper:
	jr	$31
	nop
	.data
	.globl	buffer
	.type	buffer,@object
buffer:
	.word	start
)";

// A small C unit for the tests that need any compiled object.
inline constexpr const char *small_c_source = "int counter;\nint bump(int x) { return counter += x; }\n";

inline const std::string &pervis_path() {
  static const std::string path = tesk_testing::bin("mips-pervis");
  return path;
}

// Runs the dumper with a fixed time zone and the C locale, so dates and
// messages read the same everywhere.
inline RunResult pervis(const std::vector<std::string> &args, RunOptions opts = {}) {
  opts.env.emplace_back("TZ", "UTC");
  opts.env.emplace_back("LC_ALL", "C");
  opts.unset.push_back("ZUNTTARGET");
  opts.unset.push_back("COLUMNS");
  return tesk_testing::run(pervis_path(), args, opts);
}

// A tool of the host's LLVM, run to make or check an input; fails the test
// when it does not succeed.
inline std::string tool(const std::string &program, const std::vector<std::string> &args,
                        const std::string &input = "") {
  RunOptions opts;
  opts.stdin_text = input;
  RunResult r = tesk_testing::run(program, args, opts);
  EXPECT_EQ(r.status, 0) << program << " failed: " << r.err;
  return r.out;
}

inline std::string path_of(const std::string &program) {
  for (const char *dir : {"/usr/bin/", "/usr/local/bin/", "/usr/lib/llvm-14/bin/"}) {
    std::string p = std::string(dir) + program;
    if (std::FILE *f = std::fopen(p.c_str(), "r")) {
      std::fclose(f);
      return p;
    }
  }
  return program;
}

// An object compiled from C for TARGET (for example "mipsel-elf").
inline std::string compile_c(const ScratchDir &dir, const std::string &name, const std::string &source,
                             const std::string &target, const std::vector<std::string> &flags = {}) {
  std::string c = dir.write(name + ".c", source);
  std::string o = dir.file(name + ".o");
  std::vector<std::string> args = {"--target=" + target, "-c", c, "-o", o};
  args.insert(args.end(), flags.begin(), flags.end());
  tool(path_of("clang"), args);
  return o;
}

// An object assembled by llvm-mc for TRIPLE from assembly text.
inline std::string assemble(const ScratchDir &dir, const std::string &name, const std::string &text,
                            const std::string &triple = "mipsel", const std::vector<std::string> &flags = {}) {
  std::string s = dir.write(name + ".s", text);
  std::string o = dir.file(name + ".o");
  std::vector<std::string> args = {"-triple=" + triple, "-filetype=obj", s, "-o", o};
  args.insert(args.end(), flags.begin(), flags.end());
  tool(path_of("llvm-mc"), args);
  return o;
}

inline std::string archive(const ScratchDir &dir, const std::string &name,
                           const std::vector<std::string> &members) {
  std::string a = dir.file(name);
  std::vector<std::string> args = {"rcD", a};
  args.insert(args.end(), members.begin(), members.end());
  tool(path_of("llvm-ar"), args);
  return a;
}

// Standard output and error of this process go to the files OUT and ERR
// (for example a null device in the test's folder) while the object lives.
class Redirected {
 public:
  Redirected(const std::string &out, const std::string &err) {
    std::fflush(stdout);
    std::fflush(stderr);
    saved_out_ = dup(1);
    saved_err_ = dup(2);
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    close(o);
    close(e);
  }
  ~Redirected() {
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out_, 1);
    dup2(saved_err_, 2);
    close(saved_out_);
    close(saved_err_);
  }
  Redirected(const Redirected &) = delete;
  Redirected &operator=(const Redirected &) = delete;

 private:
  int saved_out_, saved_err_;
};

inline std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

inline bool contains(const std::string &text, const std::string &piece) {
  return text.find(piece) != std::string::npos;
}

inline std::string read_bytes(const std::string &path) { return tesk_testing::read_file(path); }

inline void write_bytes(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

}  // namespace pervis_test
