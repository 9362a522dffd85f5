// Shared support of the debugger's end-to-end sessions on linked m68k
// programs: the symbol values llvm-readobj lists, and expected texts that
// name addresses by symbol, and batch runs of several scripts.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/qemu-board.h"
#include "testing/run.h"

namespace brix_test {

// The value of every symbol of the ELF file PATH, by name.
inline std::map<std::string, unsigned long> elf_symbol_values(const std::string &path) {
  std::map<std::string, unsigned long> symbols;
  tesk_testing::RunResult s = tesk_testing::run("/usr/bin/env", {"llvm-readobj", "--symbols", path});
  EXPECT_EQ(s.status, 0) << s.err;
  // "Name: table (12)" then "Value: 0x800020F0" in each symbol's record.
  std::string name;
  std::size_t at = 0;
  while (at < s.out.size()) {
    std::size_t end = s.out.find('\n', at);
    if (end == std::string::npos)
      end = s.out.size();
    std::string line = s.out.substr(at, end - at);
    at = end + 1;
    std::size_t key = line.find_first_not_of(' ');
    if (key == std::string::npos)
      continue;
    if (line.compare(key, 6, "Name: ") == 0)
      name = line.substr(key + 6, line.find(' ', key + 6) - key - 6);
    else if (line.compare(key, 7, "Value: ") == 0 && !name.empty())
      symbols[name] = std::strtoul(line.c_str() + key + 7, nullptr, 16);
  }
  return symbols;
}

// A row of a line table as llvm-dwarfdump decodes it.
struct LineRow {
  unsigned long address;
  int line;
  bool end_sequence;
};

// The rows, in order, of PROGRAM's line tables whose file is named FILE
// (by its base name).
inline std::vector<LineRow> line_table_rows(const std::string &program, const std::string &file) {
  tesk_testing::RunResult d =
      tesk_testing::run("/usr/bin/env", {"llvm-dwarfdump", "--debug-line", program});
  EXPECT_EQ(d.status, 0) << d.err;
  std::vector<LineRow> rows;
  std::regex name(R"re(^ +name: "(?:.*/)?([^/"]+)"$)re");
  std::regex row(R"(^0x([0-9a-f]{16}) +(\d+) )");
  bool wanted = false;
  std::istringstream lines(d.out);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, name))
      wanted = m[1].str() == file;
    else if (wanted && std::regex_search(line, m, row))
      rows.push_back({std::stoul(m[1].str(), nullptr, 16), std::stoi(m[2].str()),
                      line.find("end_sequence") != std::string::npos});
  }
  EXPECT_FALSE(rows.empty()) << d.out;
  return rows;
}

// TEXT with each {NAME} or {NAME+N} replaced by the symbol's value plus N
// in hex; braces around anything else stay.
inline std::string with_addresses(const std::string &text,
                                  const std::map<std::string, unsigned long> &symbols) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t close = text[i] == '{' ? text.find('}', i) : std::string::npos;
    std::string inside = close != std::string::npos ? text.substr(i + 1, close - i - 1) : "";
    std::size_t plus = inside.find('+');
    auto found = symbols.find(inside.substr(0, plus));
    if (close == std::string::npos || inside.empty() || found == symbols.end()) {
      out += text[i++];
      continue;
    }
    unsigned long address = found->second;
    if (plus != std::string::npos)
      address += std::strtoul(inside.c_str() + plus + 1, nullptr, 10);
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", address);
    out += hex;
    i = close + 1;
  }
  return out;
}

// Runs m68k-brix in batch mode on PROGRAM with each script in turn, each
// written to a file "sN" of DIR of its own, so that an error ends only the
// script it happens in; the scripts' names are DIR's "s1", "s2", ….
inline tesk_testing::RunResult run_scripts(const tesk_testing::ScratchDir &dir,
                                           const std::string &program,
                                           const std::vector<std::string> &scripts,
                                           const tesk_testing::RunOptions &options = {}) {
  std::vector<std::string> args = {"-batch", "-nx"};
  for (std::size_t i = 0; i < scripts.size(); i++) {
    args.push_back("-x");
    args.push_back(dir.write("s" + std::to_string(i + 1), scripts[i]));
  }
  args.push_back(program);
  return tesk_testing::run(tesk_testing::bin("m68k-brix"), args, options);
}

// SCRIPT run by m68k-brix on PROGRAM against a qemu-m68k board, after
// "set height 0", "set width 0" and "target remote"; read from standard
// input in DIR, so that a command's error does not end the session.
// *EXIT_STATUS gets the program's exit status (-1 while it still runs).
// OPTIONS go on the debugger's command line before the program.
inline tesk_testing::RunResult board_session_from_stdin(
    const std::string &program, const std::string &dir, const std::string &script, int *exit_status,
    const std::vector<std::string> &options = {}) {
  tesk_testing::QemuBoard board(program, dir);
  EXPECT_TRUE(board.ready());
  tesk_testing::RunOptions opts;
  opts.unset = {"COLUMNS", "LINES", "BRIXHISTFILE"};
  opts.cwd = dir;
  opts.stdin_text = "set height 0\nset width 0\ntarget remote " + board.device() + "\n" + script;
  std::vector<std::string> args = {"-q", "-nx"};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(program);
  tesk_testing::RunResult r = tesk_testing::run(tesk_testing::bin("m68k-brix"), args, opts);
  *exit_status = board.wait_exit();
  return r;
}

// The standard output of a board session whose script begins with
// "echo ==\\n": what its commands printed from there on, without the
// prompts.
inline std::string output_after_marker(const std::string &out) {
  std::string text = std::regex_replace(out, std::regex(R"(\(brix\) )"), "");
  std::size_t at = text.find("==\n");
  return at == std::string::npos ? text : text.substr(at + 3);
}

// A board session's TEXT with its addresses made 0x… and the thread's
// process number left out, so transcripts compare from one build of the
// program to the next.  Only hex numbers where the debugger prints an
// address are masked: after "at " or "pc " (breakpoints, frames, stops), a
// frame's "pc = " and "sp is ", a section's "_addr = ", a pointer value
// "(T *) ", an argument's "name=" (a reference's "name=@"), an MI "addr"
// field, before " in " or a symbol's "<name+offset>", in the address
// column of the breakpoint table and on the pc, sp and fp lines of the
// registers.  Every other hex number
// is an answer and stays.
inline std::string masked_board_text(const std::string &text) {
  static const std::regex after(R"(((?:\bat |\bpc |\bpc = |\bsp is |_addr = |\*\) |\w=@?|addr=")0x)[0-9a-f]+)");
  static const std::regex before(R"(0x[0-9a-f]+( in | <))");
  static const std::regex column(R"(((?:keep|del|dis) +[yn] +0x)[0-9a-f]+)");
  static const std::regex registers(R"(((?:^|\n)(?:pc|sp|fp) +0x)[0-9a-f]+)");
  std::string out = std::regex_replace(text, after, "$1…");
  out = std::regex_replace(out, before, "0x…$1");
  out = std::regex_replace(out, column, "$1…");
  out = std::regex_replace(out, registers, "$1…");
  return std::regex_replace(out, std::regex(R"(\[New Thread [0-9]+\])"), "[New Thread N]");
}

}  // namespace brix_test
