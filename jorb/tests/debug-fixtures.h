// Fixtures for the tests of debugging data: the test object format of
// test-vectors.h with relocations added (kept beside the image, by file and
// section name), and byte writers for DWARF and stabs sections.
#pragma once

#include "jorb/debug-read.h"
#include "test-vectors.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace debug_test {

using Bytes = std::vector<jorb_byte>;

// A growing byte string in one byte order.
struct Out {
  bool big = false;
  Bytes b;
  Out &put(std::uint64_t v, unsigned n) {
    for (unsigned i = 0; i < n; i++) b.push_back(static_cast<jorb_byte>(v >> (big ? 8 * (n - 1 - i) : 8 * i)));
    return *this;
  }
  Out &u8(std::uint64_t v) { return put(v, 1); }
  Out &u16(std::uint64_t v) { return put(v, 2); }
  Out &u32(std::uint64_t v) { return put(v, 4); }
  Out &u64(std::uint64_t v) { return put(v, 8); }
  Out &uleb(std::uint64_t v) {
    do {
      jorb_byte byte = v & 0x7f;
      v >>= 7;
      if (v) byte |= 0x80;
      b.push_back(byte);
    } while (v);
    return *this;
  }
  Out &sleb(std::int64_t v) {
    for (;;) {
      jorb_byte byte = v & 0x7f;
      v >>= 7;
      bool done = (v == 0 && !(byte & 0x40)) || (v == -1 && (byte & 0x40));
      if (!done) byte |= 0x80;
      b.push_back(byte);
      if (done) return *this;
    }
  }
  Out &str(const std::string &s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return *this;
  }
  Out &raw(const Bytes &more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
  std::size_t size() const { return b.size(); }
  void patch32(std::size_t at, std::uint32_t v) {
    for (unsigned i = 0; i < 4; i++) b[at + i] = static_cast<jorb_byte>(v >> (big ? 8 * (3 - i) : 8 * i));
  }
};

// ---------------------------------------------------------------------------
// Relocations for the test format.

struct Reloc {
  std::uint32_t address;
  std::uint32_t symbol;  // index into the handle's symbol table
  const reloc_howto_type *howto;
  jorb_vma addend = 0;
};

// A 32-bit absolute field with its addend in place, and one that replaces
// the field with symbol + addend.
inline const reloc_howto_type howto_32_rel =
    JORB_HOWTO(1, 0, 2, 32, false, 0, complain_overflow_bitfield, nullptr, "R_32", true, 0xffffffff,
               0xffffffff, false);
inline const reloc_howto_type howto_32_rela =
    JORB_HOWTO(2, 0, 2, 32, false, 0, complain_overflow_bitfield, nullptr, "R_32A", false, 0,
               0xffffffff, false);
inline const reloc_howto_type howto_16 =
    JORB_HOWTO(3, 0, 1, 16, false, 0, complain_overflow_bitfield, nullptr, "R_16", true, 0xffff, 0xffff,
               false);

inline std::map<std::pair<std::string, std::string>, std::vector<Reloc>> &relocations() {
  static std::map<std::pair<std::string, std::string>, std::vector<Reloc>> m;
  return m;
}

inline const std::vector<Reloc> *relocs_for(jorb *ajorb, asection *sec) {
  auto it = relocations().find({ajorb->filename, sec->name});
  return it == relocations().end() ? nullptr : &it->second;
}

inline long reloc_upper_bound(jorb *ajorb, asection *sec) {
  const auto *r = relocs_for(ajorb, sec);
  return static_cast<long>(((r ? r->size() : 0) + 1) * sizeof(arelent *));
}

inline long canonicalize_reloc(jorb *ajorb, asection *sec, arelent **out, asymbol **symbols) {
  const auto *r = relocs_for(ajorb, sec);
  long n = 0;
  if (r != nullptr) {
    for (const Reloc &spec : *r) {
      auto *rel = static_cast<arelent *>(jorb_zalloc(ajorb, sizeof(arelent)));
      rel->address = spec.address;
      rel->howto = spec.howto;
      rel->addend = spec.addend;
      rel->sym_ptr_ptr = symbols != nullptr ? &symbols[spec.symbol] : &jorb_abs_symbol;
      out[n++] = rel;
    }
  }
  out[n] = nullptr;
  return n;
}

// Reads of section contents from the file, counted.
inline int &section_reads() {
  static int n = 0;
  return n;
}
inline jorb_boolean counted_get_section_contents(jorb *ajorb, asection *sec, void *location, file_ptr offset,
                                                 jorb_size_type count) {
  section_reads()++;
  return _jorb_generic_get_section_contents(ajorb, sec, location, offset, count);
}

inline jorb_target make_debug_vector(const char *name, jorb_endian order) {
  jorb_target t = jorb_test::make_vector(name, order, jorb_test::tobj_object_p);
  t._get_reloc_upper_bound = reloc_upper_bound;
  t._jorb_canonicalize_reloc = canonicalize_reloc;
  t._jorb_get_section_contents = counted_get_section_contents;
  return t;
}

inline const jorb_target debug_little_vec = make_debug_vector("debug-little", JORB_ENDIAN_LITTLE);
inline const jorb_target debug_big_vec = make_debug_vector("debug-big", JORB_ENDIAN_BIG);
inline const jorb_target *const debug_vectors[] = {&debug_little_vec, &debug_big_vec, nullptr};

inline void use_debug_vectors() {
  static const jorb_target_config config{debug_vectors, &debug_little_vec, nullptr, nullptr,
                                         jorb_test::test_architectures};
  jorb_set_target_config(&config);
  jorb_init();
}

// Opens an image of the test format under `name` (which must outlive the
// handle), in the vector of the given byte order.
inline jorb *open_image(const Bytes &image, const char *name, bool big = false) {
  jorb *ajorb = jorb_test::open_memory(image, name);
  if (ajorb == nullptr) return nullptr;
  if (big) ajorb->xvec = &debug_big_vec;
  if (!jorb_check_format(ajorb, jorb_object)) {
    jorb_close(ajorb);
    return nullptr;
  }
  return ajorb;
}

inline std::vector<asymbol *> symbols_of(jorb *ajorb) {
  long bound = jorb_get_symtab_upper_bound(ajorb);
  std::vector<asymbol *> syms(static_cast<std::size_t>(bound) / sizeof(asymbol *) + 1);
  long n = jorb_canonicalize_symtab(ajorb, syms.data());
  syms.resize(static_cast<std::size_t>(n < 0 ? 0 : n) + 1);
  return syms;
}

// A debugging section of the test format.
inline jorb_test::Section debug_section(const std::string &name, const Bytes &data) {
  jorb_test::Section s;
  s.name = name;
  s.flags = SEC_HAS_CONTENTS | SEC_DEBUGGING;
  s.data = data;
  return s;
}

inline jorb_test::Section code_section(const std::string &name, std::uint32_t vma, std::uint32_t size) {
  jorb_test::Section s;
  s.name = name;
  s.flags = SEC_HAS_CONTENTS | SEC_ALLOC | SEC_LOAD | SEC_CODE;
  s.vma = vma;
  s.data.assign(size, 0);
  return s;
}

// ---------------------------------------------------------------------------
// DWARF 2 sections.

// A line program with its header.  Rows are added with their address and
// line; the builder emits the opcodes that get there.
struct LineProgram {
  int line_base = -5;
  unsigned line_range = 14;
  unsigned opcode_base = 13;
  unsigned min_inst = 1;
  unsigned addr_size = 4;
  std::vector<std::string> dirs;
  std::vector<std::pair<std::string, unsigned>> files;  // name, directory index
  Out ops;  // set ops.big before adding rows for a big-endian program
  unsigned cur_line = 1;

  void set_address(std::uint64_t a) {
    ops.u8(0).uleb(1 + addr_size).u8(2).put(a, addr_size);
  }
  void advance_pc(std::uint64_t n) { ops.u8(2).uleb(n); }
  void advance_line(std::int64_t n) {
    ops.u8(3).sleb(n);
    cur_line = static_cast<unsigned>(cur_line + n);
  }
  void copy() { ops.u8(1); }
  void set_file(unsigned n) { ops.u8(4).uleb(n); }
  void end_sequence() {
    ops.u8(0).uleb(1).u8(1);
    cur_line = 1;
  }
  // A special opcode advancing the address and the line.
  void special(unsigned addr_adv, int line_adv) {
    ops.u8(static_cast<unsigned>(line_adv - line_base) + line_range * addr_adv + opcode_base);
    cur_line = static_cast<unsigned>(cur_line + line_adv);
  }
  // A row at an absolute address and line.
  void row(std::uint64_t address, unsigned line) {
    set_address(address);
    if (line != cur_line) advance_line(static_cast<std::int64_t>(line) - cur_line);
    copy();
  }
  void end_at(std::uint64_t address) {
    set_address(address);
    end_sequence();
  }

  Bytes build(bool big) const {
    static const unsigned standard_lengths[] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    Out h{big, {}};
    h.u16(2);
    std::size_t header_length_at = h.size();
    h.u32(0);
    h.u8(min_inst).u8(1).u8(static_cast<unsigned>(line_base) & 0xff).u8(line_range).u8(opcode_base);
    for (unsigned i = 1; i < opcode_base; i++) h.u8(i <= 12 ? standard_lengths[i - 1] : 0);
    for (const auto &d : dirs) h.str(d);
    h.u8(0);
    for (const auto &[name, dir] : files) h.str(name).uleb(dir).uleb(0).uleb(0);
    h.u8(0);
    h.patch32(header_length_at, static_cast<std::uint32_t>(h.size() - header_length_at - 4));
    h.raw(ops.b);
    Out out{big, {}};
    out.u32(h.size()).raw(h.b);
    return out.b;
  }
};

struct Function {
  std::string name;
  std::uint64_t low = 0, high = 0;
  std::string linkage;  // a linkage name as well, when not empty
};

struct Unit {
  std::string name = "main.c";
  std::string comp_dir = "/src";
  std::uint64_t low = 0, high = 0;  // no range attributes when both are 0
  unsigned version = 2;
  unsigned addr_size = 4;
  std::vector<Function> functions;
  LineProgram lines;
  bool name_in_str = false;  // the unit's name as a DW_FORM_strp
};

// Abbreviation numbers of the fixed table at offset 0 of ".debug_abbrev".
enum : unsigned {
  ABBREV_CU_RANGE = 1,   // name, stmt_list, low_pc, high_pc, comp_dir
  ABBREV_CU = 2,         // name, stmt_list, comp_dir
  ABBREV_FUNC = 3,       // name, low_pc, high_pc
  ABBREV_FUNC_LINK = 4,  // name, MIPS linkage name, low_pc, high_pc
  ABBREV_CU_STRP = 5,    // name (strp), stmt_list, low_pc, high_pc, comp_dir
};

struct Dwarf2 {
  Bytes info, abbrev, line, str;
  // Where the fields of each unit that relocations patch begin.
  struct UnitFields {
    std::size_t stmt_list, low_pc, high_pc, name_strp;
  };
  std::vector<UnitFields> fields;
};

inline Bytes dwarf2_abbrevs(bool big) {
  Out a{big, {}};
  auto entry = [&](unsigned number, unsigned tag, bool children, std::vector<std::pair<unsigned, unsigned>> attrs) {
    a.uleb(number).uleb(tag).u8(children ? 1 : 0);
    for (auto [n, f] : attrs) a.uleb(n).uleb(f);
    a.uleb(0).uleb(0);
  };
  entry(ABBREV_CU_RANGE, 0x11, true, {{0x03, 0x08}, {0x10, 0x06}, {0x11, 0x01}, {0x12, 0x01}, {0x1b, 0x08}});
  entry(ABBREV_CU, 0x11, true, {{0x03, 0x08}, {0x10, 0x06}, {0x1b, 0x08}});
  entry(ABBREV_FUNC, 0x2e, false, {{0x03, 0x08}, {0x11, 0x01}, {0x12, 0x01}});
  entry(ABBREV_FUNC_LINK, 0x2e, false, {{0x03, 0x08}, {0x2007, 0x08}, {0x11, 0x01}, {0x12, 0x01}});
  entry(ABBREV_CU_STRP, 0x11, true, {{0x03, 0x0e}, {0x10, 0x06}, {0x11, 0x01}, {0x12, 0x01}, {0x1b, 0x08}});
  a.uleb(0);
  return a.b;
}

inline Dwarf2 build_dwarf2(const std::vector<Unit> &units, bool big = false) {
  Dwarf2 d;
  d.abbrev = dwarf2_abbrevs(big);
  Out info{big, {}}, line{big, {}}, str{big, {}};
  str.u8(0);
  for (const Unit &u : units) {
    Dwarf2::UnitFields f{};
    std::size_t line_offset = line.size();
    line.raw(u.lines.build(big));
    std::size_t length_at = info.size();
    info.u32(0).u16(u.version).u32(0).u8(u.addr_size);
    bool range = u.low != 0 || u.high != 0;
    unsigned cu = u.name_in_str ? ABBREV_CU_STRP : range ? ABBREV_CU_RANGE : ABBREV_CU;
    info.uleb(cu);
    if (u.name_in_str) {
      f.name_strp = info.size();
      info.u32(str.size());
      str.str(u.name);
    } else {
      info.str(u.name);
    }
    f.stmt_list = info.size();
    info.u32(line_offset);
    if (cu != ABBREV_CU) {
      f.low_pc = info.size();
      info.put(u.low, u.addr_size);
      f.high_pc = info.size();
      info.put(u.high, u.addr_size);
    }
    info.str(u.comp_dir);
    for (const Function &fn : u.functions) {
      info.uleb(fn.linkage.empty() ? ABBREV_FUNC : ABBREV_FUNC_LINK).str(fn.name);
      if (!fn.linkage.empty()) info.str(fn.linkage);
      info.put(fn.low, u.addr_size).put(fn.high, u.addr_size);
    }
    info.u8(0);
    info.patch32(length_at, static_cast<std::uint32_t>(info.size() - length_at - 4));
    d.fields.push_back(f);
  }
  d.info = info.b;
  d.line = line.b;
  d.str = str.b;
  return d;
}

// An object of the test format with a code section and the DWARF 2 sections.
inline Bytes dwarf2_object(const Dwarf2 &d, std::uint32_t text_vma, std::uint32_t text_size, bool big = false,
                           const std::vector<jorb_test::Symbol> &symbols = {}, flagword info_flags = 0) {
  std::vector<jorb_test::Section> sections{code_section(".text", text_vma, text_size),
                                           debug_section(".debug_info", d.info),
                                           debug_section(".debug_abbrev", d.abbrev),
                                           debug_section(".debug_line", d.line), debug_section(".debug_str", d.str)};
  sections[1].flags |= info_flags;
  return jorb_test::build_image(big, sections, symbols);
}

// ---------------------------------------------------------------------------
// DWARF 1 sections.

struct Dwarf1 {
  Out debug;
  Out line;

  // Starts an entry and returns its offset; end() sets its length.
  std::size_t begin(std::uint16_t tag) {
    std::size_t at = debug.size();
    debug.u32(0).u16(tag);
    return at;
  }
  void end(std::size_t at) { debug.patch32(at, static_cast<std::uint32_t>(debug.size() - at)); }
  // A sibling attribute; returns where its value is, to be set later.
  std::size_t sibling(std::uint32_t value = 0) {
    debug.u16(0x0012);
    std::size_t at = debug.size();
    debug.u32(value);
    return at;
  }
  void set(std::size_t field, std::size_t value) { debug.patch32(field, static_cast<std::uint32_t>(value)); }
  void name(const std::string &s) { debug.u16(0x0038).str(s); }
  void low_pc(std::uint32_t v) { debug.u16(0x0111).u32(v); }
  void high_pc(std::uint32_t v) { debug.u16(0x0121).u32(v); }
  void stmt_list(std::uint32_t v) { debug.u16(0x0106).u32(v); }
  void padding() { debug.u32(4); }
  // A line table at the end of ".line": (line, address offset) entries.
  std::uint32_t table(std::uint32_t base, const std::vector<std::pair<std::uint32_t, std::uint32_t>> &entries) {
    auto at = static_cast<std::uint32_t>(line.size());
    line.u32(8 + 10 * entries.size()).u32(base);
    for (auto [l, off] : entries) line.u32(l).u16(0xffff).u32(off);
    return at;
  }

  struct Func {
    std::uint16_t tag;
    std::string name;
    std::uint32_t low, high;
  };
  // A whole unit: its entry, its functions as children, closing padding.
  void unit(const std::string &unit_name, std::uint32_t low, std::uint32_t high, std::int64_t stmt,
            const std::vector<Func> &funcs) {
    std::size_t at = begin(0x0011);
    std::size_t next = sibling();
    name(unit_name);
    low_pc(low);
    high_pc(high);
    if (stmt >= 0) stmt_list(static_cast<std::uint32_t>(stmt));
    end(at);
    for (const Func &f : funcs) {
      std::size_t fat = begin(f.tag);
      std::size_t fnext = sibling();
      name(f.name);
      low_pc(f.low);
      high_pc(f.high);
      end(fat);
      set(fnext, debug.size());
    }
    padding();
    set(next, debug.size());
  }
};

inline Bytes dwarf1_object(const Dwarf1 &d, std::uint32_t text_vma, std::uint32_t text_size, bool big = false) {
  return jorb_test::build_image(big, {code_section(".text", text_vma, text_size), debug_section(".debug", d.debug.b),
                                      debug_section(".line", d.line.b)},
                                {});
}

// ---------------------------------------------------------------------------
// Stabs.

enum : jorb_byte { N_UNDF = 0x00, N_FUN = 0x24, N_SLINE = 0x44, N_SO = 0x64, N_SOL = 0x84 };

// Every unit begins with header(), which starts its strings with a NUL.
struct Stabs {
  Out stab;
  std::string strs;
  std::size_t unit_base = 0;  // where the current unit's strings begin

  // A string of the current unit; "" gives offset 0.
  std::uint32_t string(const std::string &s) {
    if (s.empty()) return 0;
    auto at = static_cast<std::uint32_t>(strs.size() - unit_base);
    strs += s;
    strs += '\0';
    return at;
  }
  void add(jorb_byte type, std::uint16_t desc, std::uint32_t value, const std::string &s = "") {
    stab.u32(string(s)).u8(type).u8(0).u16(desc).u32(value);
  }
  // A unit header: the unit's strings begin after the previous unit's.
  std::size_t header() {
    unit_base = strs.size();
    strs += '\0';
    std::size_t at = stab.size();
    stab.u32(0).u8(N_UNDF).u8(0).u16(0).u32(0);
    return at;
  }
  // Closes the unit begun at `at`: its header gives the size of its strings.
  void close(std::size_t at) {
    auto size = static_cast<std::uint32_t>(strs.size() - unit_base);
    Out v{stab.big, {}};
    v.u32(size);
    std::copy(v.b.begin(), v.b.end(), stab.b.begin() + static_cast<long>(at + 8));
  }
  Bytes strtab() const { return Bytes(strs.begin(), strs.end()); }
};

inline Bytes stabs_object(const Stabs &s, std::uint32_t text_vma, std::uint32_t text_size, bool big = false,
                          const std::vector<jorb_test::Symbol> &symbols = {}, flagword stab_flags = 0) {
  std::vector<jorb_test::Section> sections{code_section(".text", text_vma, text_size),
                                           debug_section(".stab", s.stab.b), debug_section(".stabstr", s.strtab())};
  sections[1].flags |= stab_flags;
  return jorb_test::build_image(big, sections, symbols);
}

// ---------------------------------------------------------------------------
// Answers of lookups.

inline std::size_t count_of(const std::string &text, const std::string &what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

// What one lookup answered.
struct Answer {
  bool found = false;
  std::string file;  // "(null)" for no name
  std::string function;
  unsigned int line = 0;
};

inline std::string or_null(const char *s) { return s != nullptr ? s : "(null)"; }

}  // namespace debug_test
