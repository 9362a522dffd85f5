// m68k COFF fixtures written byte by byte (big-endian): a file header, the
// .text and .data sections, the line numbers of .text, the symbol table
// with its auxiliary entries and the string table.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace readers_test {

struct coff_writer {
  std::vector<unsigned char> symbols;
  std::vector<unsigned char> lines;
  std::string strings;
  int count = 0;
  // The index of the first symbol of each name.
  std::map<std::string, int> index_of;

  // Symbols and auxiliary entries are 18 bytes each; where the fields a
  // test damages lie in them.
  static constexpr std::size_t entry_size = 18;
  static constexpr std::size_t symbol_string_offset = 4, symbol_numaux = 17;
  static constexpr std::size_t aux_tagndx = 0, aux_lnnoptr = 8;
  // Where the entry INDEX starts in the symbol table.
  static std::size_t entry_at(int index) { return std::size_t(index) * entry_size; }
  // Where the first auxiliary entry of the symbol NAME starts.
  std::size_t aux_of(const std::string &name) const { return entry_at(index_of.at(name) + 1); }
  // Overwrites the 32-bit field at AT of the symbol table.
  void poke32(std::size_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i)
      symbols.at(at + std::size_t(i)) = static_cast<unsigned char>(x >> (24 - 8 * i));
  }

  static void put16(std::vector<unsigned char> &v, unsigned x) {
    v.push_back((x >> 8) & 0xff);
    v.push_back(x & 0xff);
  }
  static void put32(std::vector<unsigned char> &v, std::uint32_t x) {
    put16(v, x >> 16);
    put16(v, x & 0xffff);
  }
  // One symbol; names longer than 8 characters go to the string table.
  void symbol(const std::string &name, std::uint32_t value, int section, unsigned type, int sclass,
              int numaux) {
    index_of.emplace(name, count);
    if (name.size() > 8) {
      put32(symbols, 0);
      put32(symbols, std::uint32_t(4 + strings.size()));
      strings += name;
      strings += '\0';
    } else {
      for (std::size_t i = 0; i < 8; ++i)
        symbols.push_back(i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
    }
    put32(symbols, value);
    put16(symbols, unsigned(section) & 0xffff);
    put16(symbols, type);
    symbols.push_back(static_cast<unsigned char>(sclass));
    symbols.push_back(static_cast<unsigned char>(numaux));
    ++count;
  }
  // An auxiliary entry from its first words: tag index, the size or line
  // word, the line pointer (or dimensions) and the end index.
  void aux(std::uint32_t tagndx, std::uint32_t misc, std::uint32_t lnnoptr, std::uint32_t endndx) {
    put32(symbols, tagndx);
    put32(symbols, misc);
    put32(symbols, lnnoptr);
    put32(symbols, endndx);
    put16(symbols, 0);
    ++count;
  }
  void file_aux(const std::string &name) {
    for (std::size_t i = 0; i < 18; ++i)
      symbols.push_back(i < name.size() ? static_cast<unsigned char>(name[i]) : 0);
    ++count;
  }
  void line(std::uint32_t address_or_symbol, unsigned number) {
    put32(lines, address_or_symbol);
    put16(lines, number);
  }

  // The whole object: .text of TEXT_SIZE bytes, .data of 8, the lines of
  // .text.
  std::vector<unsigned char> image(unsigned text_size = 12) const {
    std::vector<unsigned char> out;
    const unsigned text_at = 100, data_at = text_at + text_size, lines_at = data_at + 8;
    const unsigned symbols_at = lines_at + unsigned(lines.size());
    put16(out, 0x150);
    put16(out, 2);
    put32(out, 0);
    put32(out, symbols_at);
    put32(out, std::uint32_t(count));
    put16(out, 0);
    put16(out, 0);
    auto section = [&](const char *name, unsigned vaddr, unsigned size, unsigned at, unsigned lnno_at,
                       unsigned nlnno, unsigned flags) {
      for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<unsigned char>(i < int(std::strlen(name)) ? name[i] : 0));
      put32(out, vaddr);
      put32(out, vaddr);
      put32(out, size);
      put32(out, at);
      put32(out, 0);
      put32(out, lnno_at);
      put16(out, 0);
      put16(out, nlnno);
      put32(out, flags);
    };
    section(".text", 0, text_size, text_at, lines.empty() ? 0 : lines_at, unsigned(lines.size() / 6), 0x20);
    section(".data", text_size, 8, data_at, 0, 0, 0x40);
    for (unsigned i = 0; i < text_size / 2; ++i)
      put16(out, 0x4e71);
    put32(out, 3);
    put32(out, 4);
    out.insert(out.end(), lines.begin(), lines.end());
    out.insert(out.end(), symbols.begin(), symbols.end());
    put32(out, std::uint32_t(4 + strings.size()));
    out.insert(out.end(), strings.begin(), strings.end());
    return out;
  }
};

enum : int {
  COFF_C_AUTO = 1, COFF_C_EXT = 2, COFF_C_STAT = 3, COFF_C_MOS = 8, COFF_C_ARG = 9,
  COFF_C_STRTAG = 10, COFF_C_EOS = 102, COFF_C_BLOCK = 100, COFF_C_FCN = 101, COFF_C_FILE = 103,
  COFF_C_ENTAG = 15, COFF_C_MOE = 16,
};

// prog.c: main(argc) with a block holding i, lines 10-12, struct point
// {x, y}, an enumeration and the global origin of type struct point (after
// the file, in "_globals_").
inline coff_writer coff_program() {
  coff_writer w;
  const unsigned int_type = 4, struct_type = 8, enum_type = 10, function_int = 0x24;
  w.line(2, 0);  // the function's own entry names symbol 2
  w.line(2, 2);
  w.line(6, 3);
  w.symbol(".file", 28, -2, 0, COFF_C_FILE, 1);
  w.file_aux("prog.c");
  w.symbol("main", 0, 1, function_int, COFF_C_EXT, 1);
  w.aux(0, 12, 120, 14);
  w.symbol(".bf", 0, 1, 0, COFF_C_FCN, 1);
  w.aux(0, 10u << 16, 0, 0);
  w.symbol("argc", 8, -1, int_type, COFF_C_ARG, 0);
  w.symbol(".bb", 4, 1, 0, COFF_C_BLOCK, 1);
  w.aux(0, 11u << 16, 0, 0);
  w.symbol("i", std::uint32_t(-4), -1, int_type, COFF_C_AUTO, 0);
  w.symbol(".eb", 8, 1, 0, COFF_C_BLOCK, 1);
  w.aux(0, 11u << 16, 0, 0);
  w.symbol(".ef", 12, 1, 0, COFF_C_FCN, 1);
  w.aux(0, 3u << 16, 0, 0);
  w.symbol("point", 0, -2, struct_type, COFF_C_STRTAG, 1);  // 14
  w.aux(0, 8, 0, 20);
  w.symbol("x", 0, -2, int_type, COFF_C_MOS, 0);
  w.symbol("y", 4, -2, int_type, COFF_C_MOS, 0);
  w.symbol(".eos", 8, -2, 0, COFF_C_EOS, 1);
  w.aux(14, 8, 0, 0);
  w.symbol("color", 0, -2, enum_type, COFF_C_ENTAG, 1);  // 20
  w.aux(0, 4, 0, 26);
  w.symbol("RED", 0, -2, 0x0b, COFF_C_MOE, 0);
  w.symbol("BLUE", 2, -2, 0x0b, COFF_C_MOE, 0);
  w.symbol(".eos", 4, -2, 0, COFF_C_EOS, 1);
  w.aux(20, 4, 0, 0);
  w.symbol(".text", 0, 1, 0, COFF_C_STAT, 1);  // 26
  w.aux(12, 0, 0, 0);
  w.symbol("origin_of_axes", 12, 2, struct_type, COFF_C_EXT, 1);  // 28: a long name
  w.aux(14, 8, 0, 0);
  return w;
}

}  // namespace readers_test
