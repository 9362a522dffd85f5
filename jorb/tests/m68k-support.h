// Shared by the m68k back ends' tests: the vectors installed, m68k ELF
// objects built byte by byte, objects compiled by clang for m68k, and what
// llvm-readobj says of their relocations.
#pragma once

#include "format-support.h"
#include "jorb/elf/tests/elf-builder.h"
#include "jorb/m68k/m68k.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace m68k_test {

using namespace fmt_test;

inline void use_m68k() {
  static const jorb_target *const list[] = {&jorb_elf32_m68k_vec, &jorb_coff_m68k_vec, &jorb_elf32_little_generic_vec,
                                            &jorb_elf32_big_generic_vec, nullptr};
  use_vectors(list, &jorb_elf32_m68k_vec);
}

inline std::string as_string(const elf_test::Bytes &b) { return std::string(b.begin(), b.end()); }

// A big-endian m68k relocatable object with .text of `text` at index 1 and
// .data of `data` at index 2; the caller adds symbols and relocations.
inline elf_test::ElfFile m68k_object(std::uint32_t flags = 0, elf_test::Bytes text = elf_test::Bytes(16, 0),
                                     elf_test::Bytes data = elf_test::Bytes(16, 0)) {
  elf_test::ElfFile f;
  f.big = true;
  f.machine = EM_68K;
  f.flags = flags;
  elf_test::Sec t{".text", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR};
  t.data = std::move(text);
  t.align = 2;
  f.add(t);
  elf_test::Sec d{".data", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE};
  d.data = std::move(data);
  d.align = 2;
  f.add(d);
  return f;
}

// A handle on the built file, recognised as an object of the default vector.
inline jorb *open_object(elf_test::ElfFile &f, const char *name = "m68k.o") {
  jorb *j = memory_input(as_string(f.bytes()), name);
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

// What a print function writes to a stream.
template <class F>
std::string printed(F &&print) {
  std::FILE *f = std::tmpfile();
  if (f == nullptr) return "";
  print(f);
  std::fflush(f);
  std::rewind(f);
  std::string out;
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// One relocation as llvm-readobj --expand-relocs lists it.
struct ReadobjReloc {
  std::string section;  // the section relocated
  unsigned long offset;
  unsigned type;
  std::string symbol;
  long addend;
};

// The relocations of a file; an empty list with `ok` false when the tool
// is missing or fails.
inline std::vector<ReadobjReloc> readobj_relocs(const std::string &path, bool *ok) {
  std::vector<ReadobjReloc> out;
  std::string tool = find_tool("llvm-readobj");
  std::string text;
  *ok = !tool.empty() && run(tool + " -r --expand-relocs " + path, &text) == 0;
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
      // "Section (3) .rela.text {": the relocated section is the name less ".rela".
      std::size_t close = t.find(") ");
      std::string name = t.substr(close + 2, t.size() - close - 4);
      section = name.rfind(".rela", 0) == 0 ? name.substr(5) : name;
    } else if (t.rfind("Offset:", 0) == 0) {
      cur = ReadobjReloc{section, std::stoul(value(t), nullptr, 0), 0, "", 0};
    } else if (t.rfind("Type:", 0) == 0) {
      std::string v = value(t);
      cur.type = static_cast<unsigned>(std::stoul(v.substr(v.rfind('(') + 1)));
    } else if (t.rfind("Symbol:", 0) == 0) {
      std::string v = value(t);
      cur.symbol = v.substr(0, v.rfind(" ("));
    } else if (t.rfind("Addend:", 0) == 0) {
      cur.addend = std::stol(value(t), nullptr, 0);
      out.push_back(cur);
    }
  }
  return out;
}

// Compiles C `source` for m68k with `flags` into `dir`; false when this
// clang has no m68k target.
inline bool compile_m68k(const TempDir &dir, const std::string &source, const std::string &flags,
                         const std::string &name, std::string *path) {
  std::string clang = find_tool("clang");
  if (clang.empty()) return false;
  std::string src = dir.file(name + ".c");
  write_file(src, source);
  *path = dir.file(name + ".o");
  return run(clang + " --target=m68k-elf -c " + flags + " -o " + *path + " " + src) == 0;
}

}  // namespace m68k_test
