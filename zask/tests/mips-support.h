// Support for the mips-as tests: clang output made into input the
// assembler's directives cover, running mips-as and llvm-mc, and a small
// ELF32 reader (independent of the project's object-file library) for
// comparing sections, relocations and symbols.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/run.h"

namespace mips_test {

using tesk_testing::run;
using tesk_testing::RunOptions;
using tesk_testing::RunResult;
using tesk_testing::ScratchDir;

inline const std::string assembler = std::string(TESK_BIN_DIR) + "/mips-as";

inline std::string tool(const std::string &name) {
  for (const char *dir : {"/usr/bin/", "/usr/local/bin/", "/usr/lib/llvm-14/bin/"}) {
    std::string p = dir + name;
    if (std::ifstream(p).good()) return p;
  }
  return name;
}

// Compiles C to assembly with clang; fails the test when clang does.
inline std::string clang_asm(const ScratchDir &dir, const std::string &c_source, const std::vector<std::string> &flags) {
  std::string src = dir.write("in.c", c_source);
  std::string out = dir.file("in.s");
  std::vector<std::string> args = flags;
  args.insert(args.end(), {"-fno-asynchronous-unwind-tables", "-fno-dwarf-directory-asm", "-mllvm",
                           "-mips-jalr-reloc=false", "-S", src, "-o", out});
  RunResult r = run(tool("clang"), args);
  EXPECT_EQ(r.status, 0) << r.err;
  return tesk_testing::read_file(out);
}

// clang's assembly with the lines the assembler's directives do not cover
// taken out (each kind is named in `dropped`) and the forms it writes in
// newer spellings rewritten:
// - ".module", ".nan", ".addrsig", ".addrsig_sym", ".set nomicromips" and
//   the ".cfi_" directives are dropped;
// - the numeric section type "@0x7000001e" (SHT_MIPS_DWARF) becomes
//   "@progbits";
// - the ".loc" keywords of later DWARF versions (prologue_end,
//   epilogue_begin, is_stmt N, discriminator N) are dropped.
inline std::string for_the_assembler(const std::string &text, std::set<std::string> *dropped = nullptr) {
  static const std::regex drop(R"(^\s*(\.module|\.nan|\.addrsig_sym|\.addrsig|\.set\s+nomicromips|\.cfi_\w+)\b)");
  static const std::regex loc_keywords(R"(\s+(prologue_end|epilogue_begin|is_stmt\s+\d+|discriminator\s+\d+))");
  std::istringstream in(text);
  std::string line, out;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, drop)) {
      if (dropped != nullptr) {
        std::string word = m[1].str();
        if (word.rfind(".cfi_", 0) == 0) word = ".cfi_*";
        if (word.rfind(".set", 0) == 0) word = ".set nomicromips";
        dropped->insert(word);
      }
      continue;
    }
    std::size_t at = line.find("@0x7000001e");
    if (at != std::string::npos) line.replace(at, 11, "@progbits");
    if (line.find(".loc") != std::string::npos) line = std::regex_replace(line, loc_keywords, "");
    out += line;
    out += '\n';
  }
  return out;
}

struct Assembled {
  RunResult result;
  std::string object;
};

inline Assembled assemble(const ScratchDir &dir, const std::string &source, const std::vector<std::string> &flags,
                          const std::string &name = "t") {
  std::string src = dir.write(name + ".s", source);
  std::string obj = dir.file(name + ".o");
  std::vector<std::string> args = flags;
  args.insert(args.end(), {"-o", obj, src});
  RunOptions opts;
  opts.cwd = dir.path();
  return {run(assembler, args, opts), obj};
}

inline Assembled assemble_llvm(const ScratchDir &dir, const std::string &source, const std::string &triple,
                               const std::string &cpu, const std::string &name = "llvm") {
  std::string src = dir.write(name + ".s", source);
  std::string obj = dir.file(name + ".o");
  return {run(tool("llvm-mc"), {"-triple=" + triple, "-mcpu=" + cpu, "-filetype=obj", "-o", obj, src}), obj};
}

// The pieces of a freestanding program for the Linux o32 ABI, in C or
// C++: a system call of up to three arguments, and the entry point, which
// sets $25 to the address of the C start, start_c, as position-independent
// code expects of its callers.
inline const char *const o32_syscall = R"(
long sys3(long n, long a, long b, long c) {
  register long v0 __asm__("$2") = n;
  register long a0 __asm__("$4") = a;
  register long a1 __asm__("$5") = b;
  register long a2 __asm__("$6") = c;
  register long a3 __asm__("$7");
  __asm__ volatile("syscall" : "+r"(v0), "=r"(a3) : "r"(a0), "r"(a1), "r"(a2)
                   : "$1", "$3", "$8", "$9", "$10", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "hi", "lo", "memory");
  return v0;
}
)";
inline const char *const o32_start = R"(
__asm__(".text\n\t.globl __start\n\t.ent __start\n__start:\n\t.set noreorder\n"
        "\tlui $25, %hi(start_c)\n\taddiu $25, $25, %lo(start_c)\n\tjr $25\n\tnop\n"
        "\t.set reorder\n\t.end __start\n");
)";

// "move" is the Parts' addu (daddu on 64-bit registers), llvm-mc's or,
// with the same registers.
inline bool move_divergence(std::uint32_t ours, std::uint32_t llvm) {
  const std::uint32_t regs = 0x03e0f800;  // rs and rd
  if ((ours & regs) != (llvm & regs)) return false;
  std::uint32_t a = ours & ~regs, b = llvm & ~regs;
  return b == 0x25 && (a == 0x21 || a == 0x2d);
}

// ---------------------------------------------------------------------------
// A small ELF32 reader.

struct elf_reloc {
  std::uint32_t offset;
  unsigned type;
  std::string symbol;
  unsigned symbol_index;
};

struct elf_symbol {
  std::string name;
  std::uint32_t value;
  std::uint32_t size;
  unsigned char info, other;
  unsigned shndx;
};

struct elf_section {
  std::string name;
  std::uint32_t type = 0, flags = 0, link = 0, info = 0, entsize = 0;
  std::vector<unsigned char> data;
  std::vector<elf_reloc> relocs;  // for the section they apply to
};

struct elf_file {
  bool ok = false;
  bool big = false;
  std::uint32_t e_flags = 0;
  std::vector<elf_section> sections;
  std::vector<elf_symbol> symbols;

  const elf_section *find(const std::string &name) const {
    for (const elf_section &s : sections)
      if (s.name == name) return &s;
    return nullptr;
  }
  std::uint32_t word(const std::vector<unsigned char> &d, std::size_t at) const {
    if (at + 4 > d.size()) return 0;
    return big ? (std::uint32_t(d[at]) << 24) | (std::uint32_t(d[at + 1]) << 16) | (std::uint32_t(d[at + 2]) << 8) |
                     d[at + 3]
               : (std::uint32_t(d[at + 3]) << 24) | (std::uint32_t(d[at + 2]) << 16) |
                     (std::uint32_t(d[at + 1]) << 8) | d[at];
  }
};

inline elf_file read_elf(const std::string &path) {
  elf_file f;
  std::string bytes = tesk_testing::read_file(path);
  const auto *b = reinterpret_cast<const unsigned char *>(bytes.data());
  std::size_t n = bytes.size();
  if (n < 52 || bytes.compare(0, 4, "\x7f" "ELF") != 0 || b[4] != 1) return f;
  f.big = b[5] == 2;
  auto u16 = [&](std::size_t at) -> unsigned {
    if (at + 2 > n) return 0;
    return f.big ? (b[at] << 8) | b[at + 1] : (b[at + 1] << 8) | b[at];
  };
  auto u32 = [&](std::size_t at) -> std::uint32_t {
    if (at + 4 > n) return 0;
    return f.big ? (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
                       b[at + 3]
                 : (std::uint32_t(b[at + 3]) << 24) | (std::uint32_t(b[at + 2]) << 16) |
                       (std::uint32_t(b[at + 1]) << 8) | b[at];
  };
  f.e_flags = u32(36);
  std::uint32_t shoff = u32(32);
  unsigned shentsize = u16(46), shnum = u16(48), shstrndx = u16(50);
  if (shentsize != 40 || shoff + std::uint64_t(shnum) * 40 > n) return f;
  struct raw {
    std::uint32_t name, type, flags, offset, size, link, info, entsize;
  };
  std::vector<raw> raws;
  for (unsigned i = 0; i < shnum; ++i) {
    std::size_t h = shoff + i * 40;
    raws.push_back({u32(h), u32(h + 4), u32(h + 8), u32(h + 16), u32(h + 20), u32(h + 24), u32(h + 28), u32(h + 36)});
  }
  auto str = [&](unsigned table, std::uint32_t off) -> std::string {
    if (table >= raws.size()) return "";
    std::uint64_t at = std::uint64_t(raws[table].offset) + off;
    if (at >= n) return "";
    return std::string(reinterpret_cast<const char *>(b + at));
  };
  for (unsigned i = 0; i < shnum; ++i) {
    elf_section s;
    s.name = str(shstrndx, raws[i].name);
    s.type = raws[i].type;
    s.flags = raws[i].flags;
    s.link = raws[i].link;
    s.info = raws[i].info;
    s.entsize = raws[i].entsize;
    if (s.type != 8 && std::uint64_t(raws[i].offset) + raws[i].size <= n)
      s.data.assign(b + raws[i].offset, b + raws[i].offset + raws[i].size);
    f.sections.push_back(std::move(s));
  }
  for (unsigned i = 0; i < shnum; ++i) {
    if (raws[i].type != 2) continue;
    for (std::uint32_t at = raws[i].offset; at + 16 <= raws[i].offset + raws[i].size && at + 16 <= n; at += 16) {
      elf_symbol sym;
      sym.name = str(raws[i].link, u32(at));
      sym.value = u32(at + 4);
      sym.size = u32(at + 8);
      sym.info = b[at + 12];
      sym.other = b[at + 13];
      sym.shndx = u16(at + 14);
      if ((sym.info & 0xf) == 3 && sym.shndx < f.sections.size()) sym.name = f.sections[sym.shndx].name;
      f.symbols.push_back(sym);
    }
  }
  for (unsigned i = 0; i < shnum; ++i) {
    if (raws[i].type != 9 || raws[i].info >= f.sections.size()) continue;
    for (std::uint32_t at = raws[i].offset; at + 8 <= raws[i].offset + raws[i].size && at + 8 <= n; at += 8) {
      std::uint32_t info = u32(at + 4);
      unsigned si = info >> 8;
      f.sections[raws[i].info].relocs.push_back(
          {u32(at), info & 0xff, si < f.symbols.size() ? f.symbols[si].name : "?", si});
    }
  }
  f.ok = true;
  return f;
}

}  // namespace mips_test
