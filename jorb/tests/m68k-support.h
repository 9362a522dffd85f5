// Shared by the m68k back ends' tests: the vectors installed, m68k ELF
// objects built byte by byte, objects compiled by clang for m68k, and what
// llvm-readobj says of their relocations.
#pragma once

#include "format-support.h"
#include "jorb/coff/libcoff.h"
#include "jorb/elf/tests/elf-builder.h"
#include "jorb/m68k/m68k.h"
#include "testing/devices.h"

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

// A handle on the bytes, recognised as an object of the installed vectors.
inline jorb *open_recognised(const std::string &bytes, const char *name) {
  jorb *j = memory_input(bytes, name);
  if (j != nullptr && !jorb_check_format(j, jorb_object)) {
    jorb_close(j);
    return nullptr;
  }
  return j;
}

inline jorb *open_object(elf_test::ElfFile &f, const char *name = "m68k.o") {
  return open_recognised(as_string(f.bytes()), name);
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

// Everything a reader of the file asks for: symbols printed, then each
// section's contents (up to 64 KiB) and its relocations handed to
// `on_reloc` (section, contents, relocation).
template <class F>
void walk_object(jorb *j, F &&on_reloc) {
  std::FILE *sink = tesk_testing::discarding_stream();
  long bound = jorb_get_symtab_upper_bound(j);
  std::vector<asymbol *> syms;
  if (bound > 0) {
    syms.resize(static_cast<std::size_t>(bound) / sizeof(asymbol *) + 1);
    long n = jorb_canonicalize_symtab(j, syms.data());
    syms.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
    for (asymbol *s : syms) {
      jorb_print_symbol(j, sink, s, jorb_print_symbol_all);
      symbol_info info;
      jorb_get_symbol_info(j, s, &info);
    }
  }
  syms.push_back(nullptr);
  for (asection *s = j->sections; s != nullptr; s = s->next) {
    std::string buf(static_cast<std::size_t>(std::min<jorb_size_type>(s->_raw_size, 1 << 16)), '\0');
    jorb_get_section_contents(j, s, buf.data(), 0, buf.size());
    for (arelent *r : relocs_of(j, s, syms.data())) {
      EXPECT_TRUE(r->howto != nullptr && r->sym_ptr_ptr != nullptr && *r->sym_ptr_ptr != nullptr);
      if (r->howto != nullptr && r->sym_ptr_ptr != nullptr && *r->sym_ptr_ptr != nullptr) on_reloc(s, buf, r);
    }
  }
  jorb_print_private_jorb_data(j, sink);
  std::fclose(sink);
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
inline bool compile_m68k(const ScratchDir &dir, const std::string &source, const std::string &flags,
                         const std::string &name, std::string *path) {
  std::string clang = find_tool("clang");
  if (clang.empty()) return false;
  std::string src = dir.file(name + ".c");
  write_file(src, source);
  *path = dir.file(name + ".o");
  return run(clang + " --target=m68k-elf -c " + flags + " -o " + *path + " " + src) == 0;
}

// ---------------------------------------------------------------------------
// Big-endian COFF files.

inline void be(std::string &s, std::size_t at, std::uint32_t v, unsigned n) {
  for (unsigned i = 0; i < n; i++) s[at + i] = static_cast<char>(v >> (8 * (n - 1 - i)));
}
inline std::uint32_t get_be(const std::string &s, std::size_t at, unsigned n) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < n; i++) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

struct CoffReloc {
  std::uint32_t vaddr;
  std::int32_t symndx;
  std::uint16_t type;
};

struct CoffSection {
  std::string name;
  std::uint32_t flags, vaddr;
  std::string data;
  std::vector<CoffReloc> relocs;
};

struct CoffSym {
  std::string name;
  std::uint32_t value;
  std::int16_t scnum;
  std::uint8_t sclass;
};

// A big-endian COFF file: header, section headers, contents, relocations,
// symbols (no aux entries) and a string table for names over 8 characters.
struct M68kCoff {
  std::uint16_t magic = MC68MAGIC;
  std::vector<CoffSection> sections;
  std::vector<CoffSym> symbols;

  std::string build() const {
    std::size_t pos = 20 + 40 * sections.size();
    std::vector<std::size_t> data_at, rel_at;
    for (const CoffSection &s : sections) {
      data_at.push_back(pos);
      pos += s.data.size();
    }
    for (const CoffSection &s : sections) {
      rel_at.push_back(s.relocs.empty() ? 0 : pos);
      pos += 10 * s.relocs.size();
    }
    const std::size_t symtab = pos;
    std::string out(pos + 18 * symbols.size(), '\0');
    be(out, 0, magic, 2);
    be(out, 2, static_cast<std::uint32_t>(sections.size()), 2);
    be(out, 8, static_cast<std::uint32_t>(symtab), 4);
    be(out, 12, static_cast<std::uint32_t>(symbols.size()), 4);
    for (std::size_t i = 0; i < sections.size(); i++) {
      const CoffSection &s = sections[i];
      std::size_t h = 20 + 40 * i;
      out.replace(h, s.name.size(), s.name);
      be(out, h + 8, s.vaddr, 4);
      be(out, h + 12, s.vaddr, 4);
      be(out, h + 16, static_cast<std::uint32_t>(s.data.size()), 4);
      be(out, h + 20, static_cast<std::uint32_t>(data_at[i]), 4);
      be(out, h + 24, static_cast<std::uint32_t>(rel_at[i]), 4);
      be(out, h + 32, static_cast<std::uint32_t>(s.relocs.size()), 2);
      be(out, h + 36, s.flags, 4);
      out.replace(data_at[i], s.data.size(), s.data);
      for (std::size_t r = 0; r < s.relocs.size(); r++) {
        std::size_t at = rel_at[i] + 10 * r;
        be(out, at, s.relocs[r].vaddr, 4);
        be(out, at + 4, static_cast<std::uint32_t>(s.relocs[r].symndx), 4);
        be(out, at + 8, s.relocs[r].type, 2);
      }
    }
    std::string strings;
    for (std::size_t i = 0; i < symbols.size(); i++) {
      const CoffSym &y = symbols[i];
      std::size_t at = symtab + 18 * i;
      if (y.name.size() <= 8) {
        out.replace(at, y.name.size(), y.name);
      } else {
        be(out, at + 4, static_cast<std::uint32_t>(strings.size() + 4), 4);
        strings += y.name + '\0';
      }
      be(out, at + 8, y.value, 4);
      be(out, at + 12, static_cast<std::uint16_t>(y.scnum), 2);
      out[at + 16] = static_cast<char>(y.sclass);
    }
    std::string size(4, '\0');
    be(size, 0, static_cast<std::uint32_t>(strings.size() + 4), 4);
    return out + size + strings;
  }
};

}  // namespace m68k_test
