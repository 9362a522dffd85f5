// Shared by the i386 ELF back end's tests: the vectors installed, i386
// objects built byte by byte, objects compiled and programs linked by the
// LLVM tools, and what llvm-readobj says of their relocations.
#pragma once

#include "format-support.h"
#include "jorb/coff/coff.h"
#include "jorb/elf/tests/elf-builder.h"
#include "jorb/i386/i386.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace i386_test {

using namespace fmt_test;

inline void use_i386() {
  static const jorb_target *const list[] = {&jorb_elf32_i386_vec, &i386coff_vec, &jorb_elf32_little_generic_vec,
                                            &jorb_elf32_big_generic_vec, nullptr};
  use_vectors(list, &jorb_elf32_i386_vec);
}

// A little-endian i386 relocatable object with .text of `text` at index 1
// and .data of `data` at index 2; the caller adds symbols and relocations.
inline elf_test::ElfFile i386_object(elf_test::Bytes text = elf_test::Bytes(16, 0),
                                     elf_test::Bytes data = elf_test::Bytes(16, 0)) {
  elf_test::ElfFile f;
  f.machine = EM_386;
  elf_test::Sec t{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR};
  t.data = std::move(text);
  f.add(t);
  elf_test::Sec d{".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE};
  d.data = std::move(data);
  f.add(d);
  return f;
}

inline jorb *open_object(elf_test::ElfFile &f, const char *name = "i386.o") {
  jorb *j = memory_input(elf_test::as_string(f.bytes()), name);
  if (j != nullptr && !jorb_check_format(j, jorb_object)) {
    jorb_close(j);
    return nullptr;
  }
  return j;
}

inline std::vector<arelent *> relocs_of(jorb *j, asection *sec, asymbol **syms) {
  long bound = jorb_get_reloc_upper_bound(j, sec);
  if (bound < 0) return {};
  std::vector<arelent *> rel(static_cast<std::size_t>(bound) / sizeof(arelent *) + 1);
  long n = jorb_canonicalize_reloc(j, sec, rel.data(), syms);
  if (n < 0) return {};
  rel.resize(static_cast<std::size_t>(n));
  return rel;
}

// One relocation as llvm-readobj --expand-relocs lists it.
struct ReadobjReloc {
  std::string section;  // the section relocated, or the table for dynamic ones
  unsigned long offset;
  unsigned type;
  std::string symbol;
  bool operator==(const ReadobjReloc &) const = default;
};

inline std::ostream &operator<<(std::ostream &o, const ReadobjReloc &r) {
  return o << r.section << "+0x" << std::hex << r.offset << std::dec << " type " << r.type << " " << r.symbol;
}

// The relocations llvm-readobj lists with `option` (-r or --dyn-relocations);
// `ok` false when the tool is missing or fails.
inline std::vector<ReadobjReloc> readobj_relocs(const std::string &path, const char *option, bool *ok) {
  std::vector<ReadobjReloc> out;
  std::string tool = find_tool("llvm-readobj");
  std::string text;
  *ok = !tool.empty() && run(tool + " " + option + " --expand-relocs " + path, &text) == 0;
  if (!*ok) return out;
  std::istringstream in(text);
  std::string line, section;
  ReadobjReloc cur{};
  auto value = [](const std::string &l) {
    std::size_t c = l.find(": ");
    return c == std::string::npos ? std::string() : l.substr(c + 2);
  };
  while (std::getline(in, line)) {
    std::size_t b = line.find_first_not_of(' ');
    if (b == std::string::npos) continue;
    std::string t = line.substr(b);
    if (t.rfind("Section (", 0) == 0) {
      // "Section (3) .rel.text {": the relocated section is the name less ".rel".
      std::size_t close = t.find(") ");
      std::string name = t.substr(close + 2, t.size() - close - 4);
      section = name.rfind(".rel", 0) == 0 ? name.substr(4) : name;
    } else if (t.rfind("Offset:", 0) == 0) {
      cur = ReadobjReloc{section, std::stoul(value(t), nullptr, 0), 0, ""};
    } else if (t.rfind("Type:", 0) == 0) {
      std::string v = value(t);
      cur.type = static_cast<unsigned>(std::stoul(v.substr(v.rfind('(') + 1)));
    } else if (t.rfind("Symbol:", 0) == 0) {
      std::string v = value(t);
      cur.symbol = v.substr(0, v.rfind(" ("));
      if (cur.symbol == "-") cur.symbol.clear();
      out.push_back(cur);
    }
  }
  return out;
}


// Compiles C `source` for i386 with `flags` into `dir`; false when this
// clang has no i386 target.
inline bool compile_i386(const ScratchDir &dir, const std::string &source, const std::string &flags,
                         const std::string &name, std::string *path) {
  std::string clang = find_tool("clang");
  if (clang.empty()) return false;
  std::string src = dir.file(name + ".c");
  write_file(src, source);
  *path = dir.file(name + ".o");
  return run(clang + " --target=i386-elf -c " + flags + " -o " + *path + " " + src) == 0;
}

// Links objects with lld; false when lld is missing or fails.
inline bool link_i386(const std::string &objects, const std::string &flags, const std::string &out) {
  std::string lld = find_tool("ld.lld");
  if (lld.empty()) return false;
  return run(lld + " -m elf_i386 " + flags + " -o " + out + " " + objects) == 0;
}

inline std::string le_bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

}  // namespace i386_test
