// Mutations of ELF32 objects and archives for the robustness tests: besides
// random bytes and cuts, changes aimed at the fields readers trust most
// (relocation types, offsets and symbol indices, symbol section indices
// and values, section sizes, offsets and links, the byte order and the
// header flags), and a small archive writer, so a damaged object can also
// arrive as an archive member.  All choices come from the caller's seeded
// generator, so a failing round can be replayed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace elf_mutation {

// A field of a little- or big-endian file, read and written in place;
// reads past the end give 0 and writes there are dropped.
struct Fields {
  std::string &b;
  bool big;
  std::uint64_t get(std::size_t at, unsigned n) const {
    std::uint64_t v = 0;
    if (at + n > b.size()) return 0;
    for (unsigned i = 0; i < n; i++) {
      unsigned char c = static_cast<unsigned char>(b[at + (big ? i : n - 1 - i)]);
      v = v << 8 | c;
    }
    return v;
  }
  void put(std::size_t at, unsigned n, std::uint64_t v) {
    if (at + n > b.size()) return;
    for (unsigned i = 0; i < n; i++) b[at + (big ? n - 1 - i : i)] = static_cast<char>(v >> (8 * i));
  }
};

struct Section {
  std::size_t header;  // file offset of its header
  std::uint32_t type;
  std::uint64_t offset, size, entsize;
};

// The section headers of an ELF32 file, or none when it does not look like
// one.
inline std::vector<Section> sections_of(std::string &bytes) {
  std::vector<Section> out;
  if (bytes.size() < 52 || bytes.compare(0, 4, "\x7f" "ELF") != 0 || bytes[4] != 1) return out;
  Fields f{bytes, bytes[5] == 2};
  const std::uint64_t shoff = f.get(32, 4), shentsize = f.get(46, 2), shnum = f.get(48, 2);
  if (shentsize != 40) return out;
  for (std::uint64_t i = 0; i < shnum && shoff + (i + 1) * 40 <= bytes.size(); i++) {
    const std::size_t h = static_cast<std::size_t>(shoff + i * 40);
    out.push_back({h, static_cast<std::uint32_t>(f.get(h + 4, 4)), f.get(h + 16, 4), f.get(h + 20, 4),
                   f.get(h + 36, 4)});
  }
  return out;
}

// Values a damaged field is most often given: the edges of every width and
// the reserved section indices.
inline std::uint64_t edge_value(std::mt19937 &rng) {
  static const std::uint64_t values[] = {0,          1,          2,          3,          4,          0x7f,
                                         0x80,       0xff,       0x100,      0x7fff,     0x8000,     0xfeff,
                                         0xff00,     0xff01,     0xff02,     0xff03,     0xff1f,     0xfff1,
                                         0xfff2,     0xffff,     0x10000,    0x7fffffff, 0x80000000, 0xfffffff0,
                                         0xfffffffc, 0xffffffff, 0x00100000, 0x40000000};
  if (rng() % 4 == 0) return rng();
  return values[rng() % (sizeof values / sizeof values[0])];
}

// One damaging change of an ELF32 file (random bytes when it is not one).
inline void mutate_once(std::string &bytes, std::mt19937 &rng) {
  if (bytes.empty()) return;
  std::vector<Section> secs = sections_of(bytes);
  Fields f{bytes, bytes.size() > 5 && bytes[5] == 2};
  auto pick_section = [&](std::uint32_t type) -> const Section * {
    std::vector<const Section *> of;
    for (const Section &s : secs)
      if (type == 0 || s.type == type) of.push_back(&s);
    return of.empty() ? nullptr : of[rng() % of.size()];
  };
  auto record_in = [&](const Section *s, std::uint64_t size) -> std::size_t {
    if (s == nullptr || s->size < size || s->offset + s->size > bytes.size()) return std::string::npos;
    return static_cast<std::size_t>(s->offset + size * (rng() % (s->size / size)));
  };
  switch (secs.empty() ? 0 : rng() % 9) {
    case 0:  // a few random bytes anywhere
      for (int i = 1 + static_cast<int>(rng() % 6); i > 0; i--) bytes[rng() % bytes.size()] = static_cast<char>(rng());
      return;
    case 1:  // cut short
      bytes.resize(rng() % bytes.size());
      return;
    case 2: {  // a relocation's type, offset or symbol
      const Section *s = pick_section(rng() % 2 ? 9 : 4);
      const std::size_t at = record_in(s, s != nullptr && s->type == 4 ? 12 : 8);
      if (at == std::string::npos) break;
      const std::uint64_t info = f.get(at + 4, 4);
      switch (rng() % 4) {
        case 0: f.put(at + 4, 4, (info & ~0xffull) | (rng() % 256)); return;
        case 1: f.put(at, 4, edge_value(rng)); return;
        case 2: f.put(at + 4, 4, (info & 0xff) | (edge_value(rng) << 8)); return;
        default: f.put(at + 8, 4, edge_value(rng)); return;  // the addend of RELA
      }
    }
    case 3: {  // a symbol's section index, value, size or kind
      const Section *s = pick_section(2);
      const std::size_t at = record_in(s, 16);
      if (at == std::string::npos) break;
      switch (rng() % 4) {
        case 0: f.put(at + 14, 2, edge_value(rng)); return;
        case 1: f.put(at + 4, 4, edge_value(rng)); return;
        case 2: f.put(at + 8, 4, edge_value(rng)); return;
        default: f.put(at + 12, 1, rng()); return;
      }
    }
    case 4:
    case 5: {  // a section header field
      const Section *s = pick_section(0);
      if (s == nullptr) break;
      static const unsigned fields[] = {4, 8, 12, 16, 20, 24, 28, 32, 36};
      f.put(s->header + fields[rng() % 9], 4, edge_value(rng));
      return;
    }
    case 6:  // the other byte order
      bytes[5] = bytes[5] == 1 ? 2 : 1;
      return;
    case 7:  // header flags, machine or section count
      switch (rng() % 3) {
        case 0: f.put(36, 4, edge_value(rng)); return;
        case 1: f.put(48, 2, edge_value(rng)); return;
        default: f.put(50, 2, edge_value(rng)); return;
      }
    default: {  // a string table's bytes
      const Section *s = pick_section(3);
      const std::size_t at = record_in(s, 1);
      if (at == std::string::npos) break;
      bytes[at] = rng() % 2 ? '\0' : static_cast<char>(rng());
      return;
    }
  }
  bytes[rng() % bytes.size()] = static_cast<char>(rng());
}

// One to three changes.
inline std::string mutate(const std::string &bytes, std::mt19937 &rng) {
  std::string m = bytes;
  for (int n = 1 + static_cast<int>(rng() % 3); n > 0 && !m.empty(); n--) mutate_once(m, rng);
  return m;
}

// A common-format archive of MEMBERS (name, bytes), with a symbol index
// when INDEX names symbols (name, the member that defines it).
inline std::string archive(const std::vector<std::pair<std::string, std::string>> &members,
                           const std::vector<std::pair<std::string, std::size_t>> &index = {}) {
  auto header = [](const std::string &name, std::size_t size) {
    char h[61];
    std::snprintf(h, sizeof h, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0", "0", "644", size);
    return std::string(h, 60);
  };
  std::string map;
  if (!index.empty()) {
    std::size_t names = 0;
    for (const auto &entry : index) names += entry.first.size() + 1;
    const std::size_t map_size = 4 + 4 * index.size() + names;
    std::vector<std::size_t> at;
    std::size_t pos = 8 + 60 + map_size + map_size % 2;
    for (const auto &member : members) {
      at.push_back(pos);
      pos += 60 + member.second.size() + member.second.size() % 2;
    }
    auto be32 = [&map](std::size_t v) {
      for (int shift = 24; shift >= 0; shift -= 8) map += static_cast<char>(v >> shift);
    };
    be32(index.size());
    for (const auto &entry : index) be32(entry.second < at.size() ? at[entry.second] : 0);
    for (const auto &entry : index) map += entry.first + '\0';
    map = header("/", map.size()) + map;
    if (map.size() % 2 != 0) map += '\n';
  }
  std::string a = "!<arch>\n" + map;
  for (const auto &[name, bytes] : members) {
    a += header(name + "/", bytes.size());
    a += bytes;
    if (a.size() % 2 != 0) a += '\n';
  }
  return a;
}

}  // namespace elf_mutation
