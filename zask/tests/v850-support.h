// Support for the v850-as tests: assembling a source with v850-as, the
// disassembly v850-pervis prints for it, and the relocations and symbols
// llvm-readobj (independent of the project's libraries) reads back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/run.h"

namespace v850_test {

using tesk_testing::run;
using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

inline const std::string assembler = std::string(TESK_BIN_DIR) + "/v850-as";
inline const std::string dumper = std::string(TESK_BIN_DIR) + "/v850-pervis";

inline std::string tool(const std::string &name) {
  for (const char *dir : {"/usr/bin/", "/usr/local/bin/", "/usr/lib/llvm-14/bin/"}) {
    std::string p = dir + name;
    if (std::ifstream(p).good()) return p;
  }
  return name;
}

// Assembles SOURCE into DIR/NAME.o; the run's result.
inline RunResult assemble(const ScratchDir &dir, const std::string &source, std::vector<std::string> flags = {},
                          const std::string &name = "t") {
  std::string src = dir.write(name + ".s", source);
  flags.insert(flags.end(), {"-o", dir.file(name + ".o"), src});
  return run(assembler, flags);
}

// The messages of a run without the "Assembler messages:" heading and with
// the source file's path cut to its name.
inline std::string messages(const RunResult &r, const ScratchDir &dir) {
  std::string out;
  std::istringstream in(r.err);
  for (std::string line; std::getline(in, line);) {
    if (line.find("Assembler messages:") != std::string::npos) continue;
    std::string::size_type p;
    while ((p = line.find(dir.path() + "/")) != std::string::npos) line.erase(p, dir.path().size() + 1);
    out += line + "\n";
  }
  return out;
}

struct insn_line {
  std::uint32_t address;
  std::string text;  // mnemonic, tab and operands, without trailing blanks
};

// The instructions v850-pervis -d prints for an object, in order.
inline std::vector<insn_line> disassemble(const std::string &object, std::vector<std::string> extra = {}) {
  std::vector<std::string> args = {"-d", "--no-show-raw-insn"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(object);
  RunResult r = run(dumper, args);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<insn_line> lines;
  static const std::regex insn(R"(^\s*([0-9a-f]+):\t(.*?)\s*$)");
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, insn))
      lines.push_back({static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16)), m[2]});
  }
  return lines;
}

struct reloc {
  std::string section;  // the relocation section, e.g. ".rela.text"
  std::uint32_t offset;
  unsigned type;
  std::string symbol;
  std::int64_t addend;
};

// The relocations as llvm-readobj reads them.
inline std::vector<reloc> relocations(const std::string &object) {
  RunResult r = run(tool("llvm-readobj"), {"-r", "--expand-relocs", object});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<reloc> out;
  static const std::regex section(R"(^\s*Section \(\d+\) (\S+) \{)");
  static const std::regex field(R"(^\s*(Offset|Type|Symbol|Addend): (.*)$)");
  std::string current;
  reloc rel{};
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, section)) {
      current = m[1];
    } else if (std::regex_match(line, m, field)) {
      std::string v = m[2];
      if (m[1] == "Offset") {
        rel = reloc{current, static_cast<std::uint32_t>(std::stoul(v, nullptr, 16)), 0, "", 0};
      } else if (m[1] == "Type") {
        std::smatch t;
        static const std::regex number(R"(\((\d+)\))");
        if (std::regex_search(v, t, number)) rel.type = static_cast<unsigned>(std::stoul(t[1]));
      } else if (m[1] == "Symbol") {
        rel.symbol = v.substr(0, v.find(' '));
      } else {
        bool negative = v[0] == '-';
        std::string digits = negative ? v.substr(1) : v;
        std::int64_t a = static_cast<std::int64_t>(std::stoull(digits, nullptr, 16));
        rel.addend = negative ? -a : a;
        out.push_back(rel);
      }
    }
  }
  return out;
}

// The bytes of a section as llvm-readobj dumps them.
inline std::vector<std::uint8_t> section_bytes(const std::string &object, const std::string &name) {
  RunResult r = run(tool("llvm-readobj"), {"-x", name, object});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::uint8_t> bytes;
  static const std::regex row(R"(^\s*0x[0-9a-f]+ ((?:[0-9a-f]{2,8} ){1,4}))");
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, row)) continue;
    std::istringstream words(m[1]);
    for (std::string w; words >> w;)
      for (std::size_t i = 0; i + 1 < w.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(w.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Values of the named symbols of an object or program (the last of a name
// wins), as llvm-readobj reads them.
inline std::map<std::string, std::uint32_t> symbol_values(const std::string &file) {
  RunResult r = run(tool("llvm-readobj"), {"-s", file});
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::uint32_t> out;
  static const std::regex name(R"(^\s*Name: (\S+) \(\d+\)$)"), value(R"(^\s*Value: 0x([0-9A-Fa-f]+)$)");
  std::string current;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, name))
      current = m[1];
    else if (std::regex_match(line, m, value) && !current.empty())
      out[current] = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 16));
  }
  return out;
}

// The address or the size of each named section.
inline std::map<std::string, std::uint32_t> section_field(const std::string &file, const std::string &field) {
  RunResult r = run(tool("llvm-readobj"), {"-S", file});
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::uint32_t> out;
  static const std::regex name(R"(^\s*Name: (\S+) \(\d+\)$)");
  const std::regex wanted("^\\s*" + field + ": (0x[0-9A-Fa-f]+|\\d+)$");
  std::string current;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_match(line, m, name))
      current = m[1];
    else if (std::regex_match(line, m, wanted) && !current.empty())
      out[current] = static_cast<std::uint32_t>(std::stoul(m[1], nullptr, 0));
  }
  return out;
}
inline std::map<std::string, std::uint32_t> section_addresses(const std::string &file) {
  return section_field(file, "Address");
}
inline std::map<std::string, std::uint32_t> section_sizes(const std::string &file) { return section_field(file, "Size"); }

}  // namespace v850_test
