// Builds small ELF files byte by byte for tests, in either class and byte
// order, independently of the library: sections with their bytes, symbol and
// relocation tables, program headers, and raw patches afterwards.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace elf_test {

using Bytes = std::vector<std::uint8_t>;

struct Out {
  bool big;
  Bytes b;
  void put(std::uint64_t v, unsigned n) {
    for (unsigned i = 0; i < n; i++) {
      unsigned shift = big ? 8 * (n - 1 - i) : 8 * i;
      b.push_back(static_cast<std::uint8_t>(v >> shift));
    }
  }
  void u8(std::uint64_t v) { put(v, 1); }
  void u16(std::uint64_t v) { put(v, 2); }
  void u32(std::uint64_t v) { put(v, 4); }
  void u64(std::uint64_t v) { put(v, 8); }
};

inline void put_at(Bytes &b, std::size_t at, std::uint64_t v, unsigned n, bool big) {
  for (unsigned i = 0; i < n; i++) {
    unsigned shift = big ? 8 * (n - 1 - i) : 8 * i;
    b.at(at + i) = static_cast<std::uint8_t>(v >> shift);
  }
}

struct Sym {
  std::string name;
  std::uint64_t value = 0, size = 0;
  unsigned bind = 0, type = 0, other = 0;
  unsigned shndx = 0;
};

struct Rel {
  std::uint64_t offset;
  std::uint32_t sym;
  std::uint32_t type;
  std::int64_t addend = 0;
};

struct Sec {
  Sec(std::string n, std::uint32_t t = 1, std::uint64_t f = 0, std::uint64_t a = 0)
      : name(std::move(n)), type(t), flags(f), addr(a) {}
  std::string name;
  std::uint32_t type = 1;
  std::uint64_t flags = 0, addr = 0;
  Bytes data;
  std::uint32_t link = 0, info = 0;
  std::uint64_t align = 1, entsize = 0;
  std::uint64_t nobits_size = 0;     // size of an SHT_NOBITS section
  std::int64_t offset = -1;          // a chosen file offset, else laid out
  std::uint32_t name_offset = ~0u;   // a chosen sh_name, else the name's
};

struct Phdr {
  std::uint32_t type, flags;
  std::uint64_t offset, vaddr, paddr, filesz, memsz, align;
};

// A whole file; index 0 (the null section) is implicit and the section-name
// table is added last unless shstrtab is false.
struct ElfFile {
  int cls = 32;
  bool big = false;
  std::uint16_t type = 1, machine = 0;
  std::uint64_t entry = 0;
  std::uint32_t flags = 0;
  std::vector<Sec> sections;  // from index 1
  std::vector<Phdr> phdrs;
  bool shstrtab = true;

  unsigned a() const { return cls == 32 ? 4 : 8; }
  unsigned ehsize() const { return cls == 32 ? 52 : 64; }
  unsigned phentsize() const { return cls == 32 ? 32 : 56; }
  unsigned shentsize() const { return cls == 32 ? 40 : 64; }

  // The index a section added now will have.
  unsigned add(const Sec &s) {
    sections.push_back(s);
    return static_cast<unsigned>(sections.size());
  }

  // A PROGBITS section of SIZE zero bytes; its index.
  unsigned add_zeros(const std::string &name, std::uint64_t flags, std::size_t size, std::uint64_t align = 4) {
    Sec s{name, 1, flags};
    s.data = Bytes(size, 0);
    s.align = align;
    return add(s);
  }

  Bytes strtab(const std::vector<std::string> &names, std::vector<std::uint32_t> *offsets) const {
    Bytes t{0};
    for (const std::string &n : names) {
      if (n.empty()) {
        offsets->push_back(0);
        continue;
      }
      offsets->push_back(static_cast<std::uint32_t>(t.size()));
      t.insert(t.end(), n.begin(), n.end());
      t.push_back(0);
    }
    return t;
  }

  // Adds .symtab (with the null symbol first) and .strtab; returns the
  // symbol table's index.
  unsigned add_symtab(const std::vector<Sym> &syms, unsigned first_global) {
    std::vector<std::string> names;
    for (const Sym &s : syms) names.push_back(s.name);
    std::vector<std::uint32_t> offs;
    Sec str{".strtab", 3};
    str.data = strtab(names, &offs);
    Out o{big, {}};
    o.b.resize(cls == 32 ? 16 : 24, 0);
    for (std::size_t i = 0; i < syms.size(); i++) {
      const Sym &s = syms[i];
      unsigned char info = static_cast<unsigned char>((s.bind << 4) | (s.type & 0xf));
      if (cls == 32) {
        o.u32(offs[i]);
        o.u32(s.value);
        o.u32(s.size);
        o.u8(info);
        o.u8(s.other);
        o.u16(s.shndx);
      } else {
        o.u32(offs[i]);
        o.u8(info);
        o.u8(s.other);
        o.u16(s.shndx);
        o.u64(s.value);
        o.u64(s.size);
      }
    }
    unsigned symtab_index = static_cast<unsigned>(sections.size()) + 1;
    Sec st{".symtab", 2};
    st.data = o.b;
    st.link = symtab_index + 1;
    st.info = first_global;
    st.align = a();
    st.entsize = cls == 32 ? 16 : 24;
    add(st);
    add(str);
    return symtab_index;
  }

  Bytes relocs(const std::vector<Rel> &rels, bool rela) const {
    Out o{big, {}};
    for (const Rel &r : rels) {
      std::uint64_t info = cls == 32 ? (static_cast<std::uint64_t>(r.sym) << 8) | (r.type & 0xff)
                                     : (static_cast<std::uint64_t>(r.sym) << 32) | r.type;
      o.put(r.offset, a());
      o.put(info, a());
      if (rela) o.put(static_cast<std::uint64_t>(r.addend), a());
    }
    return o.b;
  }

  unsigned add_relocs(const std::string &name, bool rela, unsigned symtab, unsigned target,
                      const std::vector<Rel> &rels) {
    Sec s{name, rela ? 4u : 9u};
    s.data = relocs(rels, rela);
    s.link = symtab;
    s.info = target;
    s.align = a();
    s.entsize = rela ? (cls == 32 ? 12 : 24) : (cls == 32 ? 8 : 16);
    return add(s);
  }

  // File offsets of the sections, for program headers that cover them.
  std::vector<std::uint64_t> offsets;
  std::uint64_t shoff = 0;

  Bytes bytes() {
    std::vector<Sec> secs = sections;
    unsigned shstrndx = 0;
    if (shstrtab) {
      std::vector<std::string> names;
      for (const Sec &s : secs) names.push_back(s.name);
      names.push_back(".shstrtab");
      std::vector<std::uint32_t> offs;
      Sec sh{".shstrtab", 3};
      sh.data = strtab(names, &offs);
      for (std::size_t i = 0; i < secs.size(); i++)
        if (secs[i].name_offset == ~0u) secs[i].name_offset = offs[i];
      sh.name_offset = offs.back();
      secs.push_back(sh);
      shstrndx = static_cast<unsigned>(secs.size());
    } else {
      for (Sec &s : secs)
        if (s.name_offset == ~0u) s.name_offset = 0;
    }

    std::uint64_t pos = ehsize() + phdrs.size() * phentsize();
    offsets.assign(secs.size() + 1, 0);
    for (std::size_t i = 0; i < secs.size(); i++) {
      Sec &s = secs[i];
      if (s.offset >= 0) {
        offsets[i + 1] = static_cast<std::uint64_t>(s.offset);
        continue;
      }
      std::uint64_t al = s.align > 1 ? s.align : 1;
      pos = (pos + al - 1) / al * al;
      offsets[i + 1] = pos;
      if (s.type != 8) pos += s.data.size();
    }
    pos = (pos + 7) / 8 * 8;
    shoff = pos;

    Bytes file(pos + (secs.size() + 1) * shentsize(), 0);
    for (std::size_t i = 0; i < secs.size(); i++) {
      const Sec &s = secs[i];
      if (s.type == 8 || s.data.empty()) continue;
      if (offsets[i + 1] + s.data.size() > file.size()) file.resize(offsets[i + 1] + s.data.size());
      std::memcpy(file.data() + offsets[i + 1], s.data.data(), s.data.size());
    }

    Out h{big, {}};
    h.u8(0x7f);
    h.u8('E');
    h.u8('L');
    h.u8('F');
    h.u8(cls == 32 ? 1 : 2);
    h.u8(big ? 2 : 1);
    h.u8(1);
    for (int i = 7; i < 16; i++) h.u8(0);
    h.u16(type);
    h.u16(machine);
    h.u32(1);
    h.put(entry, a());
    h.put(phdrs.empty() ? 0 : ehsize(), a());
    h.put(shoff, a());
    h.u32(flags);
    h.u16(ehsize());
    h.u16(phentsize());
    h.u16(phdrs.size());
    h.u16(shentsize());
    h.u16(secs.size() + 1);
    h.u16(shstrndx);
    std::memcpy(file.data(), h.b.data(), h.b.size());

    Out p{big, {}};
    for (const Phdr &ph : phdrs) {
      if (cls == 32) {
        p.u32(ph.type);
        p.u32(ph.offset);
        p.u32(ph.vaddr);
        p.u32(ph.paddr);
        p.u32(ph.filesz);
        p.u32(ph.memsz);
        p.u32(ph.flags);
        p.u32(ph.align);
      } else {
        p.u32(ph.type);
        p.u32(ph.flags);
        p.u64(ph.offset);
        p.u64(ph.vaddr);
        p.u64(ph.paddr);
        p.u64(ph.filesz);
        p.u64(ph.memsz);
        p.u64(ph.align);
      }
    }
    if (!p.b.empty()) std::memcpy(file.data() + ehsize(), p.b.data(), p.b.size());

    Out s{big, {}};
    s.b.resize(shentsize(), 0);
    for (std::size_t i = 0; i < secs.size(); i++) {
      const Sec &x = secs[i];
      std::uint64_t size = x.type == 8 ? x.nobits_size : x.data.size();
      s.u32(x.name_offset);
      s.u32(x.type);
      s.put(x.flags, a());
      s.put(x.addr, a());
      s.put(offsets[i + 1], a());
      s.put(size, a());
      s.u32(x.link);
      s.u32(x.info);
      s.put(x.align, a());
      s.put(x.entsize, a());
    }
    std::memcpy(file.data() + shoff, s.b.data(), s.b.size());
    return file;
  }

  // Offsets of header fields in a built file, for patches.
  std::size_t shdr_at(unsigned index) const { return shoff + index * shentsize(); }
  std::size_t sh_link_at(unsigned index) const { return shdr_at(index) + (cls == 32 ? 24 : 40); }
  std::size_t sh_info_at(unsigned index) const { return shdr_at(index) + (cls == 32 ? 28 : 44); }
  std::size_t sh_size_at(unsigned index) const { return shdr_at(index) + (cls == 32 ? 20 : 32); }
  std::size_t sh_entsize_at(unsigned index) const { return shdr_at(index) + (cls == 32 ? 36 : 56); }
  std::size_t e_shnum_at() const { return cls == 32 ? 48 : 60; }
  std::size_t e_shstrndx_at() const { return cls == 32 ? 50 : 62; }
};

inline std::string as_string(const Bytes &b) { return std::string(b.begin(), b.end()); }

}  // namespace elf_test
