// Shared by the COFF tests: the i386 COFF vector list, a builder of COFF
// images in memory (headers, sections with relocations and line numbers,
// symbols with their aux entries and a string table), and readers of what
// the library made of one.
#pragma once

#include "format-support.h"
#include "jorb/coff/libcoff.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace coff_test {

using namespace fmt_test;

// The list ends with a null pointer and is static, so its address stays valid after this function
// returns.
inline void use_coff() {
  static const jorb_target *const list[] = {&i386coff_vec, nullptr};
  use_vectors(list);
}

// Overwrites two bytes, low byte first, and drops higher bits: 0x12345 is stored as 45 23. The
// string must already reach at + 2, because indexing does not grow it.
inline void le16(std::string &s, std::size_t at, std::uint32_t v) {
  s[at] = static_cast<char>(v);
  s[at + 1] = static_cast<char>(v >> 8);
}
inline void le32(std::string &s, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; i++) s[at + i] = static_cast<char>(v >> (8 * i));
}
inline std::uint32_t get16(const std::string &s, std::size_t at) {
  // The casts matter where char is signed: a byte of 0xff would otherwise widen to -1 and set all
  // the upper bits.
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}
inline std::uint32_t get32(const std::string &s, std::size_t at) {
  // The low half comes first, so the bytes 10 20 00 00 read as 0x2010.
  return get16(s, at) | get16(s, at + 2) << 16;
}

using Entry = std::array<unsigned char, 18>;

// One relocation row, 10 bytes in the file. The address includes the section's own address, and
// the index is signed so that -1 can mean no symbol.
struct Reloc {
  std::uint32_t vaddr;
  std::int32_t symndx;
  std::uint16_t type;
};

// One line number row, 6 bytes in the file. What addr means depends on lnno, so a function's
// opening row must come before its line rows.
struct Line {
  std::uint32_t addr;  // symbol index when lnno is 0
  std::uint16_t lnno;
};

struct Section {
  // The parameters follow the order of the members, so a braced list such as {".text", STYP_TEXT,
  // 0x1000, data} works. Relocations and lines are filled in afterwards.
  Section(std::string n, std::uint32_t f = STYP_TEXT, std::uint32_t v = 0, std::string d = {})
      : name(std::move(n)), flags(f), vaddr(v), data(std::move(d)) {}
  std::string name;
  std::uint32_t flags = STYP_TEXT;
  std::uint32_t vaddr = 0;
  std::string data;
  std::uint32_t size = 0;  // when data is empty (no contents in the file)
  std::vector<Reloc> relocs;
  std::vector<Line> lines;
  // The all-ones value is a marker, so a test cannot ask for it as a real physical address.
  std::uint32_t paddr = 0xffffffff;  // all ones: same as vaddr
};

// A file built in memory.  Symbols and aux entries are raw 18-byte entries;
// long names go to the string table as they are added.
struct Image {
  std::uint16_t magic = I386MAGIC;
  std::uint16_t flags = F_AR32WR;
  std::int32_t timdat = 0;
  bool optional_header = false;
  std::uint32_t entry = 0;
  std::vector<Section> sections;
  std::vector<Entry> symbols;
  std::string strings;      // without the size word
  bool string_table = true;  // false: the file ends with the symbol table

  std::uint32_t add_string(const std::string &s) {
    // Offsets count from the start of the table's 4-byte size word, so the first string is at 4.
    // After a 10-character name and its null the next one is at 15. Equal strings are stored
    // again, not shared.
    std::uint32_t off = static_cast<std::uint32_t>(strings.size() + 4);
    strings += s;
    strings += '\0';
    return off;
  }

  // A symbol entry; returns its index.
  std::size_t sym(const std::string &name, std::uint32_t value, std::int16_t scnum, std::uint16_t type,
                  std::uint8_t sclass, std::uint8_t numaux = 0) {
    Entry e{};
    // A name of exactly 8 characters fills the field with no closing null. From 9 on, the first
    // four bytes stay zero to mark a string table name and the next four hold its offset.
    if (name.size() <= 8) {
      std::copy(name.begin(), name.end(), e.begin());
    } else {
      std::uint32_t off = add_string(name);
      for (int i = 0; i < 4; i++) e[4 + i] = static_cast<unsigned char>(off >> (8 * i));
    }
    put32(e, 8, value);
    // The cast keeps the bit pattern of negative section numbers, so -1 is stored as ff ff.
    put16(e, 12, static_cast<std::uint16_t>(scnum));
    put16(e, 14, type);
    e[16] = sclass;
    // Only the count is stored here. The caller must follow with that many aux() calls, or readers
    // will take the next symbols for aux entries.
    e[17] = numaux;
    symbols.push_back(e);
    // The index counts aux entries as well: after a symbol at 0 with one aux entry, the next
    // symbol is at 2.
    return symbols.size() - 1;
  }
  void aux(const Entry &e) { symbols.push_back(e); }

  static void put16(Entry &e, int at, std::uint32_t v) {
    e[at] = static_cast<unsigned char>(v);
    e[at + 1] = static_cast<unsigned char>(v >> 8);
  }
  static void put32(Entry &e, int at, std::uint32_t v) {
    for (int i = 0; i < 4; i++) e[at + i] = static_cast<unsigned char>(v >> (8 * i));
  }
  // The counts are whatever the caller passes and are not compared with the section's real lists,
  // so a test can make them disagree.
  static Entry aux_section(std::uint32_t len, std::uint16_t nreloc, std::uint16_t nlinno) {
    Entry e{};
    put32(e, 0, len);
    put16(e, 4, nreloc);
    put16(e, 6, nlinno);
    return e;
  }
  static Entry aux_name(const std::string &name) {
    Entry e{};
    // Names longer than 18 characters are cut to fit the entry; one of exactly 18 has no closing
    // null.
    std::copy(name.begin(), name.begin() + static_cast<long>(std::min<std::size_t>(name.size(), 18)), e.begin());
    return e;
  }
  // Not static like the other aux makers, because it adds the name to this image's string table.
  // The zero first word marks the name as an offset.
  Entry aux_long_name(const std::string &name) {
    Entry e{};
    put32(e, 4, add_string(name));
    return e;
  }
  // The layout for a symbol of function type. The four words fill bytes 0 to 15 and the last two
  // stay zero.
  static Entry aux_fcn(std::uint32_t tagndx, std::uint32_t fsize, std::uint32_t lnnoptr, std::uint32_t endndx) {
    Entry e{};
    put32(e, 0, tagndx);
    put32(e, 4, fsize);
    put32(e, 8, lnnoptr);
    put32(e, 12, endndx);
    return e;
  }
  // Line and size share bytes 4 to 7, where aux_fcn puts the function size. The .bf entries use
  // this form to give the line a function starts on.
  static Entry aux_lnno(std::uint16_t lnno, std::uint16_t size = 0, std::uint32_t tagndx = 0) {
    Entry e{};
    put32(e, 0, tagndx);
    put16(e, 4, lnno);
    put16(e, 6, size);
    return e;
  }

  // Positions of the parts, as the built file has them.
  struct Layout {
    // One position per section, in section order, with 0 where the section has no such part.
    std::vector<std::uint32_t> data, relocs, lines;
    std::uint32_t symtab = 0;
  };

  // Works in two passes: the first adds up sizes to find each part's position, the second writes
  // the bytes in the same order. A change to the order or size of a part must be made in both, or
  // the header pointers will miss their tables.
  std::string build(Layout *layout = nullptr) const {
    const std::size_t opthdr = optional_header ? 28 : 0;
    // For two 32-byte sections and one relocation the headers end at 20 + 80 = 100. Data then
    // starts at 100 and 132, the relocation at 164 and the symbol table at 174.
    std::size_t pos = 20 + opthdr + 40 * sections.size();
    Layout l;
    for (const Section &s : sections) {
      l.data.push_back(s.data.empty() ? 0 : static_cast<std::uint32_t>(pos));
      pos += s.data.size();
    }
    for (const Section &s : sections) {
      l.relocs.push_back(s.relocs.empty() ? 0 : static_cast<std::uint32_t>(pos));
      pos += 10 * s.relocs.size();
    }
    for (const Section &s : sections) {
      l.lines.push_back(s.lines.empty() ? 0 : static_cast<std::uint32_t>(pos));
      pos += 6 * s.lines.size();
    }
    // The position is 0 only when there are neither symbols nor strings. The string table is then
    // left out too, since it is found through this position.
    l.symtab = symbols.empty() && strings.empty() ? 0 : static_cast<std::uint32_t>(pos);

    // The headers are created zeroed and filled by position, so fields not set below, and the rest
    // of a short name, read as zero.
    std::string out(20 + opthdr + 40 * sections.size(), '\0');
    le16(out, 0, magic);
    le16(out, 2, static_cast<std::uint32_t>(sections.size()));
    le32(out, 4, static_cast<std::uint32_t>(timdat));
    le32(out, 8, l.symtab);
    le32(out, 12, static_cast<std::uint32_t>(symbols.size()));
    le16(out, 16, static_cast<std::uint32_t>(opthdr));
    le16(out, 18, flags);
    if (optional_header) {
      le16(out, 20, ZMAGIC);
      le32(out, 20 + 16, entry);
    }
    for (std::size_t i = 0; i < sections.size(); i++) {
      const Section &s = sections[i];
      std::size_t at = 20 + opthdr + 40 * i;
      // Both lengths are limited to 8, so the replacement has the same size as what it replaces
      // and later offsets do not move. Longer section names are cut.
      out.replace(at, std::min<std::size_t>(s.name.size(), 8), s.name.substr(0, 8));
      le32(out, at + 8, s.paddr == 0xffffffff ? s.vaddr : s.paddr);
      le32(out, at + 12, s.vaddr);
      // The size of a section without data comes from its size member, while its data pointer
      // stays 0.
      le32(out, at + 16, s.data.empty() ? s.size : static_cast<std::uint32_t>(s.data.size()));
      le32(out, at + 20, l.data[i]);
      le32(out, at + 24, l.relocs[i]);
      le32(out, at + 28, l.lines[i]);
      // The counts come from the lists and keep only 16 bits, so a section must have fewer than
      // 65536 rows of each kind.
      le16(out, at + 32, static_cast<std::uint32_t>(s.relocs.size()));
      le16(out, at + 34, static_cast<std::uint32_t>(s.lines.size()));
      le32(out, at + 36, s.flags);
    }
    // From here on parts are only appended, so the data, relocations, lines, symbols and strings
    // must follow the order used for the positions.
    for (const Section &s : sections) out += s.data;
    for (const Section &s : sections)
      for (const Reloc &r : s.relocs) {
        std::string e(10, '\0');
        le32(e, 0, r.vaddr);
        le32(e, 4, static_cast<std::uint32_t>(r.symndx));
        le16(e, 8, r.type);
        out += e;
      }
    for (const Section &s : sections)
      for (const Line &ln : s.lines) {
        std::string e(6, '\0');
        le32(e, 0, ln.addr);
        le16(e, 4, ln.lnno);
        out += e;
      }
    for (const Entry &e : symbols) out.append(reinterpret_cast<const char *>(e.data()), e.size());
    if (string_table && l.symtab != 0) {
      std::string size(4, '\0');
      // The size word counts itself, so an empty string table is written as 4.
      le32(size, 0, static_cast<std::uint32_t>(strings.size() + 4));
      out += size;
      out += strings;
    }
    if (layout) *layout = l;
    return out;
  }
};

// A handle recognised from BYTES; fails the test when it is not.
inline jorb *open_image(const std::string &bytes, const char *name = "test.o") {
  jorb *j = recognised(bytes, name);
  // The check is not fatal and null is still returned, so callers stop with ASSERT_NE before using
  // the handle.
  EXPECT_NE(j, nullptr) << jorb_errmsg(jorb_get_error());
  return j;
}

// Closes the handle when the scope ends, also when a failed ASSERT returns early. A copy would
// close it a second time, so keep one per handle.
struct Closer {
  jorb *j;
  ~Closer() {
    if (j != nullptr) jorb_close(j);
  }
};

inline asection *section_named(jorb *j, const char *name) { return jorb_get_section_by_name(j, name); }

inline std::vector<arelent *> relocs_of(jorb *j, asection *s, asymbol **syms) {
  long bound = jorb_get_reloc_upper_bound(j, s);
  if (bound < 0) return {};
  // The bound is in bytes and is turned into a pointer count. The extra slot keeps the buffer from
  // being empty even when the bound is 0.
  std::vector<arelent *> rel(static_cast<std::size_t>(bound) / sizeof(arelent *) + 1);
  long n = jorb_canonicalize_reloc(j, s, rel.data(), syms);
  // A failed read gives an empty list, just like a section without relocations. Callers that care
  // must compare it with reloc_count.
  if (n < 0) return {};
  // The library returns the number of relocations without the closing null, which this cuts off.
  rel.resize(static_cast<std::size_t>(n));
  return rel;
}

inline asymbol *symbol_named(const std::vector<asymbol *> &syms, const char *name) {
  // The first match wins, so for repeated names such as .file or .bf this finds only the earliest
  // one.
  for (asymbol *s : syms)
    if (s->name != nullptr && std::string(s->name) == name) return s;
  return nullptr;
}

inline std::string printed(jorb *j, asymbol *s, jorb_print_symbol_type how) {
  char *buf = nullptr;
  std::size_t len = 0;
  std::FILE *f = ::open_memstream(&buf, &len);
  jorb_print_symbol(j, f, s, how);
  // open_memstream sets buf and len for certain only after a flush or close, so the stream is
  // closed before they are read. The buffer then belongs to this function and is freed below.
  std::fclose(f);
  std::string out(buf, len);
  std::free(buf);
  return out;
}

// Finishes a COFF handle written into memory and gives its bytes.
inline std::string finish(jorb *j) {
  // This call ends the writing and turns the handle into a readable one. When it fails, the handle
  // is closed without another attempt to write.
  if (!jorb_make_readable(j)) {
    ADD_FAILURE() << "writing failed: " << jorb_errmsg(jorb_get_error());
    jorb_close_all_done(j);
    return "";
  }
  // The bytes are copied out before the handle is closed.
  std::string bytes = memory_bytes(j);
  jorb_close(j);
  return bytes;
}

// A COFF output handle in memory with the i386 architecture.
inline jorb *coff_output(const char *name = "out.o") {
  jorb *j = memory_output(&i386coff_vec, name);
  EXPECT_NE(j, nullptr);
  if (j != nullptr) EXPECT_TRUE(jorb_set_arch_mach(j, jorb_arch_i386, 0));
  return j;
}

// Copies a file through the generic interface as an object copier does,
// into the bytes of a new COFF file.
inline std::string copy_through_api(const std::string &in, std::string *error = nullptr) {
  // Takes the error text at the moment of failure, before the guards below close the handles, and
  // returns the empty string that tells the caller the copy failed.
  auto fail = [&](const char *what) {
    if (error) *error = std::string(what) + ": " + jorb_errmsg(jorb_get_error());
    return std::string();
  };
  jorb *ib = recognised(in, "in.o");
  if (ib == nullptr) return fail("open input");
  Closer close_in{ib};
  jorb *ob = memory_output(ib->xvec, "out.o");
  if (ob == nullptr) return fail("open output");
  // Closes the output without writing it, on success as well, since the bytes have been taken by
  // then. Declared after close_in, it runs first, while the input whose symbols the output uses is
  // still open.
  struct Discard {
    jorb *j;
    ~Discard() {
      if (j != nullptr) jorb_close_all_done(j);
    }
  } discard{ob};
  jorb_set_arch_mach(ob, jorb_get_arch(ib), jorb_get_mach(ib));
  // Flags the output format does not support are masked out before they are set.
  if (!jorb_set_file_flags(ob, jorb_get_file_flags(ib) & ob->xvec->object_flags)) return fail("file flags");
  // Setting the file flags drops the mark of a handle kept in memory.
  ob->flags |= JORB_IN_MEMORY;
  jorb_set_start_address(ob, jorb_get_start_address(ib));
  for (asection *isec = ib->sections; isec; isec = isec->next) {
    // Makes a new section even if the name exists, so input sections that share a name stay
    // separate.
    asection *osec = jorb_make_section_anyway(ob, isec->name);
    if (osec == nullptr || !jorb_set_section_size(ob, osec, isec->_raw_size)) return fail("section");
    osec->vma = isec->vma;
    osec->lma = isec->lma;
    osec->alignment_power = isec->alignment_power;
    jorb_set_section_flags(ob, osec, isec->flags);
    // Has to be set for every section before the later loops, which reach the output section
    // through this pointer.
    isec->output_section = osec;
    isec->output_offset = 0;
  }
  std::vector<asymbol *> isyms = symbols_of(ib);
  std::vector<asymbol *> osyms(isyms);
  // The list ends with a null that is not part of the count passed to jorb_set_symtab.
  osyms.push_back(nullptr);
  if (!isyms.empty() && !jorb_set_symtab(ob, osyms.data(), static_cast<unsigned>(isyms.size())))
    return fail("symbols");
  // jorb_set_reloc is given pointers into these lists, so they are kept here until after the write
  // instead of living in the loop.
  std::vector<std::vector<arelent *>> relocs;
  relocs.reserve(ib->section_count);
  for (asection *isec = ib->sections; isec; isec = isec->next) {
    relocs.push_back(relocs_of(ib, isec, isyms.data()));
    // relocs_of returns an empty list on failure, so only the section's own count tells a failed
    // read from a section without relocations.
    if (isec->reloc_count != 0 && relocs.back().empty()) return fail("relocations");
    std::vector<arelent *> &rel = relocs.back();
    jorb_set_reloc(ob, isec->output_section, rel.empty() ? nullptr : rel.data(), static_cast<unsigned>(rel.size()));
  }
  for (asection *isec = ib->sections; isec; isec = isec->next) {
    // Sections without stored bytes, or of size 0, have nothing to copy; their size was set in the
    // first loop.
    if ((isec->flags & SEC_HAS_CONTENTS) == 0 || isec->_raw_size == 0) continue;
    std::string buf = contents_of(ib, isec);
    if (!jorb_set_section_contents(ob, isec->output_section, buf.data(), 0, buf.size())) return fail("contents");
  }
  if (!jorb_make_readable(ob)) return fail("write");
  std::string bytes = memory_bytes(ob);
  return bytes;
}

// Everything the reader makes of a file, as text, for comparing two files.
inline std::string dump(const std::string &bytes, bool with_lnnoptr = true) {
  jorb *j = recognised(bytes, "dump.o");
  if (j == nullptr) return std::string("unreadable: ") + jorb_errmsg(jorb_get_error());
  Closer c{j};
  std::string out;
  auto line = [&](const std::string &s) { out += s + "\n"; };
  char buf[256];
  // The in-memory flag tells where the handle lives, not what the file holds, so it is masked out
  // of the comparison.
  std::snprintf(buf, sizeof buf, "flags %#x start %#lx", jorb_get_file_flags(j) & ~JORB_IN_MEMORY,
                static_cast<unsigned long>(jorb_get_start_address(j)));
  line(buf);
  // Read before the sections are printed: relocations point into this list, and reading the
  // symbols also loads the line tables shown below.
  std::vector<asymbol *> syms = symbols_of(j);
  for (asection *s = j->sections; s; s = s->next) {
    std::snprintf(buf, sizeof buf, "section %s flags %#x vma %#lx lma %#lx size %#lx align %u", s->name, s->flags,
                  static_cast<unsigned long>(s->vma), static_cast<unsigned long>(s->lma),
                  static_cast<unsigned long>(s->_raw_size), s->alignment_power);
    line(buf);
    if (s->flags & SEC_HAS_CONTENTS) line("  contents " + contents_of(j, s));
    for (arelent *r : relocs_of(j, s, syms.data())) {
      std::snprintf(buf, sizeof buf, "  reloc %#lx %s %s addend %#lx", static_cast<unsigned long>(r->address),
                    r->howto->name ? r->howto->name : "-", (*r->sym_ptr_ptr)->name,
                    static_cast<unsigned long>(r->addend));
      line(buf);
    }
    if (const alent *table = jorb_section_lineno(s))
      for (unsigned i = 0; i < jorb_section_lineno_count(s); i++) {
        const alent &l = table[i];
        // A row with line number 0 uses the symbol side of the union, the others the offset side,
        // so the number must be tested first.
        if (l.line_number == 0) std::snprintf(buf, sizeof buf, "  line function %s", l.u.sym ? l.u.sym->name : "?");
        else std::snprintf(buf, sizeof buf, "  line %u at %#lx", l.line_number, static_cast<unsigned long>(l.u.offset));
        line(buf);
      }
  }
  for (asymbol *s : syms) {
    internal_syment se;
    jorb_coff_get_syment(j, s, &se);
    std::snprintf(buf, sizeof buf, "symbol %s value %#lx flags %#x section %s class %d type %#x aux %d scnum %d",
                  s->name, static_cast<unsigned long>(s->value), s->flags, s->section->name, se.n_sclass, se.n_type,
                  se.n_numaux, se.n_scnum);
    line(buf);
    // Prints the aux entries in table order, choosing the layout from the symbol's class and type
    // because the layouts share the same bytes.
    for (int a = 0; a < se.n_numaux; a++) {
      internal_auxent ae;
      jorb_coff_get_auxent(j, s, a, &ae);
      // File name entries are fetched but not printed, so two files differing only there give the
      // same text.
      if (se.n_sclass == C_FILE) continue;
      // The section layout is tested first, then functions, and everything else prints as tag,
      // line and size. With with_lnnoptr false the function's line pointer prints as 0, so files
      // whose line tables lie at different positions can still compare equal.
      if ((se.n_sclass == C_STAT) && se.n_type == 0)
        std::snprintf(buf, sizeof buf, "  aux scnlen %d nreloc %u nlinno %u", ae.x_scn.x_scnlen.l, ae.x_scn.x_nreloc,
                      ae.x_scn.x_nlinno);
      else if (coff_isfcn(se.n_type))
        std::snprintf(buf, sizeof buf, "  aux tag %d fsize %d lnnoptr %ld end %d", ae.x_sym.x_tagndx.l,
                      ae.x_sym.x_misc.x_fsize, with_lnnoptr ? static_cast<long>(ae.x_sym.x_fcnary.x_fcn.x_lnnoptr) : 0L,
                      ae.x_sym.x_fcnary.x_fcn.x_endndx.l);
      else
        std::snprintf(buf, sizeof buf, "  aux tag %d lnno %u size %u end %d", ae.x_sym.x_tagndx.l,
                      ae.x_sym.x_misc.x_lnsz.x_lnno, ae.x_sym.x_misc.x_lnsz.x_size, ae.x_sym.x_fcnary.x_fcn.x_endndx.l);
      line(buf);
    }
  }
  return out;
}

}  // namespace coff_test
