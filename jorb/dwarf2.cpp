// Source lines from DWARF 2 data (".debug_info", ".debug_abbrev",
// ".debug_line", ".debug_str").  The reader is lazy: the sections are read
// once per handle, compilation units are parsed only until one covers the
// address sought, and a unit's line program and function list are decoded
// the first time an address falls into it and kept.  Lookups within a unit
// are binary searches over tables sorted once, and units are found through
// an index of their address ranges, so many queries cost little each.
#include "jorb/debug-read.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr unsigned int ABBREV_HASH_SIZE = 121;

// Tags, attributes and forms of DWARF 2.
constexpr unsigned int DW_TAG_subprogram = 0x2e;
constexpr unsigned int DW_AT_name = 0x03;
constexpr unsigned int DW_AT_stmt_list = 0x10;
constexpr unsigned int DW_AT_low_pc = 0x11;
constexpr unsigned int DW_AT_high_pc = 0x12;
constexpr unsigned int DW_AT_comp_dir = 0x1b;
constexpr unsigned int DW_AT_MIPS_linkage_name = 0x2007;

enum : unsigned int {
  DW_FORM_addr = 0x01,
  DW_FORM_block2 = 0x03,
  DW_FORM_block4 = 0x04,
  DW_FORM_data2 = 0x05,
  DW_FORM_data4 = 0x06,
  DW_FORM_data8 = 0x07,
  DW_FORM_string = 0x08,
  DW_FORM_block = 0x09,
  DW_FORM_block1 = 0x0a,
  DW_FORM_data1 = 0x0b,
  DW_FORM_flag = 0x0c,
  DW_FORM_sdata = 0x0d,
  DW_FORM_strp = 0x0e,
  DW_FORM_udata = 0x0f,
  DW_FORM_ref_addr = 0x10,
  DW_FORM_ref1 = 0x11,
  DW_FORM_ref2 = 0x12,
  DW_FORM_ref4 = 0x13,
  DW_FORM_ref8 = 0x14,
  DW_FORM_ref_udata = 0x15,
  DW_FORM_indirect = 0x16
};

enum : unsigned int {
  DW_LNS_extended_op = 0,
  DW_LNS_copy = 1,
  DW_LNS_advance_pc = 2,
  DW_LNS_advance_line = 3,
  DW_LNS_set_file = 4,
  DW_LNS_set_column = 5,
  DW_LNS_negate_stmt = 6,
  DW_LNS_set_basic_block = 7,
  DW_LNS_const_add_pc = 8,
  DW_LNS_fixed_advance_pc = 9
};
enum : unsigned int { DW_LNE_end_sequence = 1, DW_LNE_set_address = 2, DW_LNE_define_file = 3 };

struct arange {
  arange *next;
  jorb_vma low;
  jorb_vma high;
};

struct attr_abbrev {
  unsigned int name;
  unsigned int form;
};

struct abbrev_info {
  unsigned int number;
  unsigned int tag;
  bool has_children;
  unsigned int num_attrs;
  attr_abbrev *attrs;
  abbrev_info *next;
};

struct dwarf_block {
  std::size_t size;
  const jorb_byte *data;
};

struct attribute {
  unsigned int name;
  unsigned int form;
  const char *str;
  dwarf_block blk;
  jorb_vma unsnd;  // addresses, data, flags, references
  jorb_signed_vma snd;
};

struct fileinfo {
  const char *name;
  unsigned int dir;
  unsigned int time;
  unsigned int size;
};

struct line_info {
  jorb_vma address;
  const char *filename;  // NULL for an empty name
  unsigned int line;
  unsigned int column;
  bool end_sequence;
};

// Rows are sorted highest address first; among rows of one address the one
// added last comes first.
struct line_info_table {
  unsigned int num_files;
  unsigned int num_dirs;
  const char *comp_dir;
  const char **dirs;
  fileinfo *files;
  line_info *rows;
  std::size_t num_rows;
};

struct funcinfo {
  const char *name;
  jorb_vma low;
  jorb_vma high;
};

struct dwarf2_debug;

struct comp_unit {
  jorb *ajorb;
  arange first_range;
  const char *name;
  abbrev_info **abbrevs;
  bool error;
  const char *comp_dir;
  bool stmtlist;
  jorb_vma line_offset;
  const jorb_byte *first_child_die_ptr;
  const jorb_byte *end_ptr;
  line_info_table *line_table;
  jorb_range_index functions;  // of funcinfo
  dwarf2_debug *stash;
  unsigned char addr_size;
  unsigned char offset_size;
  unsigned long serial;  // parse order: where ranges overlap, the earlier unit answers
  comp_unit *next_unit;  // in parse order
};

// Address ranges mapped to the first unit (in the file's order) covering them.
struct unit_segment {
  jorb_vma end;
  comp_unit *unit;
};
using unit_map = std::map<jorb_vma, unit_segment, std::less<jorb_vma>,
                          jorb_arena_allocator<std::pair<const jorb_vma, unit_segment>>>;

// The units parsed so far are found by address in two indexes: by the
// ranges their entries give, and by the ranges of their line programs
// decoded so far.  The second is asked only once every line program has been
// decoded, for an address outside every unit's own ranges: an answer then
// depends on the file alone, never on which questions came first.
struct dwarf2_debug {
  const jorb_byte *info_ptr;
  const jorb_byte *info_ptr_end;
  asymbol **syms;
  bool own_syms_read;
  const jorb_byte *dwarf_abbrev_buffer;
  jorb_size_type dwarf_abbrev_size;
  const jorb_byte *dwarf_line_buffer;
  jorb_size_type dwarf_line_size;
  const jorb_byte *dwarf_str_buffer;  // with a NUL after its end
  jorb_size_type dwarf_str_size;
  unit_map *units_by_address;
  unit_map *units_by_lines;
  bool all_lines_decoded;
  comp_unit *first_unit, *last_unit;
  unsigned long units_parsed;
  std::span<const jorb_vma> section_bases;  // by section index; empty unless placed
};

template <class... A>
void dwarf_error(const char *format, A... args) {
  (*_jorb_error_handler)(JORB_TEXT(format), args...);
  jorb_set_error(jorb_error_bad_value);
}

// The symbols relocations are resolved against: the caller's, or the
// handle's own read once when a section needs them.
asymbol **relocation_symbols(jorb *ajorb, dwarf2_debug *stash, asection *sec) {
  if (stash->syms != nullptr || (sec->flags & SEC_RELOC) == 0) return stash->syms;
  if (!stash->own_syms_read) {
    stash->own_syms_read = true;
    stash->syms = _jorb_debug_symbol_table(ajorb);
  }
  return stash->syms;
}

// One debugging section, relocated, into `buffer` (which has room for it).
bool read_relocated(jorb *ajorb, dwarf2_debug *stash, asection *sec, jorb_byte *buffer) {
  if (sec->_raw_size == 0) return true;
  if (!_jorb_section_size_plausible(ajorb, sec)) return false;
  return _jorb_simple_relocated_contents_placed(ajorb, sec, buffer, relocation_symbols(ajorb, stash, sec),
                                                stash->section_bases) != nullptr;
}

// In a relocatable object every section starts at 0, so the code of one
// would be taken for another's (the function and line of ".text.f" given
// for an offset in ".text.g").  Each allocated section gets a place of its
// own past the others, used both when the debugging data is relocated and
// when an address is sought.
std::span<const jorb_vma> place_sections(jorb *ajorb) {
  if ((ajorb->flags & (EXEC_P | DYNAMIC)) != 0) return {};
  std::size_t slots = 0;
  for (asection *s = ajorb->sections; s != nullptr; s = s->next)
    slots = std::max(slots, static_cast<std::size_t>(s->index) + 1);
  if (slots == 0) return {};
  auto *bases = static_cast<jorb_vma *>(jorb_zalloc(ajorb, slots * sizeof(jorb_vma)));
  if (bases == nullptr) return {};
  jorb_vma next = 0;
  for (asection *s = ajorb->sections; s != nullptr; s = s->next) {
    if ((s->flags & SEC_ALLOC) == 0) continue;
    if (s->alignment_power < 32) {
      const jorb_vma align = jorb_vma{1} << s->alignment_power;
      next = (next + align - 1) & ~(align - 1);
    }
    bases[s->index] = next;
    next += s->_raw_size;
  }
  return {bases, slots};
}

jorb_vma section_base(const dwarf2_debug *stash, const asection *section) {
  const auto index = static_cast<std::size_t>(section->index);
  return index < stash->section_bases.size() ? stash->section_bases[index] : 0;
}

// A whole debugging section in memory of the handle, plus `extra` zero
// bytes after it; NULL (and `missing` set) when there is none.
const jorb_byte *load_section(jorb *ajorb, dwarf2_debug *stash, const char *name, jorb_size_type &size,
                              bool &missing, jorb_size_type extra = 0) {
  asection *msec = jorb_get_section_by_name(ajorb, name);
  missing = msec == nullptr;
  if (msec == nullptr) return nullptr;
  // A section without contents (SHT_NOBITS) holds no bytes, whatever size
  // its header claims: it reads as empty, and sizes no buffer.
  if ((msec->flags & SEC_HAS_CONTENTS) == 0) {
    size = 0;
    return static_cast<jorb_byte *>(jorb_zalloc(ajorb, extra == 0 ? 1 : extra));
  }
  if (!_jorb_section_size_plausible(ajorb, msec)) return nullptr;
  auto total = jorb_checked_add<jorb_size_type>(msec->_raw_size, extra);
  if (!total) return nullptr;
  auto *buffer = static_cast<jorb_byte *>(jorb_zalloc(ajorb, *total == 0 ? 1 : *total));
  if (buffer == nullptr || !read_relocated(ajorb, stash, msec, buffer)) return nullptr;
  size = msec->_raw_size;
  return buffer;
}

bool read_address(jorb_io::Reader &r, unsigned int addr_size, jorb_vma &out) {
  switch (addr_size) {
    case 2: {
      std::uint16_t v;
      if (!r.u16(v)) return false;
      out = v;
      return true;
    }
    case 4: {
      std::uint32_t v;
      if (!r.u32(v)) return false;
      out = v;
      return true;
    }
    case 8: {
      std::uint64_t v;
      if (!r.u64(v)) return false;
      out = static_cast<jorb_vma>(v);
      return true;
    }
    default:
      JORB_FAIL();
  }
}

bool read_offset(jorb_io::Reader &r, unsigned int offset_size, std::uint64_t &out) {
  if (offset_size == 8) return r.u64(out);
  std::uint32_t v;
  if (!r.u32(v)) return false;
  out = v;
  return true;
}

abbrev_info *lookup_abbrev(unsigned int number, abbrev_info **abbrevs) {
  for (abbrev_info *a = abbrevs[number % ABBREV_HASH_SIZE]; a != nullptr; a = a->next)
    if (a->number == number) return a;
  return nullptr;
}

// The abbreviation table at `offset` of ".debug_abbrev": entries up to a
// zero number, the end of the section, or a number already in the table
// (where the next unit's table begins).
abbrev_info **read_abbrevs(jorb *ajorb, dwarf2_debug *stash, std::uint64_t offset) {
  if (stash->dwarf_abbrev_buffer == nullptr) {
    bool missing;
    stash->dwarf_abbrev_buffer =
        load_section(ajorb, stash, ".debug_abbrev", stash->dwarf_abbrev_size, missing);
    if (stash->dwarf_abbrev_buffer == nullptr) {
      if (missing) dwarf_error("Dwarf Error: Can't find .debug_abbrev section.");
      return nullptr;
    }
  }
  if (offset >= stash->dwarf_abbrev_size) {
    dwarf_error("Dwarf Error: Abbrev offset (%lu) greater than or equal to .debug_abbrev size (%lu).",
                static_cast<unsigned long>(offset), static_cast<unsigned long>(stash->dwarf_abbrev_size));
    return nullptr;
  }

  auto **abbrevs =
      static_cast<abbrev_info **>(jorb_zalloc(ajorb, sizeof(abbrev_info *) * ABBREV_HASH_SIZE));
  if (abbrevs == nullptr) return nullptr;

  jorb_io::Reader r(stash->dwarf_abbrev_buffer, stash->dwarf_abbrev_size, jorb_big_endian(ajorb));
  r.seek(static_cast<std::size_t>(offset));
  std::vector<attr_abbrev> attrs;
  std::uint32_t number;
  if (!jorb_io::uleb32(r, number)) return abbrevs;
  while (number != 0) {
    std::uint32_t tag, name, form;
    std::uint8_t children;
    attrs.clear();
    if (!jorb_io::uleb32(r, tag) || !r.u8(children)) break;
    bool complete = true;
    for (;;) {
      if (!jorb_io::uleb32(r, name) || !jorb_io::uleb32(r, form)) {
        complete = false;
        break;
      }
      if (name == 0) break;
      attrs.push_back({name, form});
    }
    if (!complete) break;

    auto *cur = static_cast<abbrev_info *>(jorb_zalloc(ajorb, sizeof(abbrev_info)));
    if (cur == nullptr) return nullptr;
    cur->number = number;
    cur->tag = tag;
    cur->has_children = children != 0;
    cur->num_attrs = static_cast<unsigned int>(attrs.size());
    if (!attrs.empty()) {
      cur->attrs = static_cast<attr_abbrev *>(jorb_alloc(ajorb, sizeof(attr_abbrev) * attrs.size()));
      if (cur->attrs == nullptr) return nullptr;
      std::copy(attrs.begin(), attrs.end(), cur->attrs);
    }
    cur->next = abbrevs[number % ABBREV_HASH_SIZE];
    abbrevs[number % ABBREV_HASH_SIZE] = cur;

    if (r.remaining() == 0) break;
    if (!jorb_io::uleb32(r, number) || lookup_abbrev(number, abbrevs) != nullptr) break;
  }
  return abbrevs;
}

const char *read_indirect_string(jorb *ajorb, dwarf2_debug *stash, std::uint64_t offset) {
  if (stash->dwarf_str_buffer == nullptr) {
    bool missing;
    // A NUL after the end keeps every string inside the buffer.
    stash->dwarf_str_buffer = load_section(ajorb, stash, ".debug_str", stash->dwarf_str_size, missing, 1);
    if (stash->dwarf_str_buffer == nullptr) {
      if (missing) dwarf_error("Dwarf Error: Can't find .debug_str section.");
      return nullptr;
    }
  }
  if (offset >= stash->dwarf_str_size) {
    dwarf_error("Dwarf Error: DW_FORM_strp offset (%lu) greater than or equal to .debug_str size (%lu).",
                static_cast<unsigned long>(offset), static_cast<unsigned long>(stash->dwarf_str_size));
    return nullptr;
  }
  const char *s = reinterpret_cast<const char *>(stash->dwarf_str_buffer) + offset;
  return *s == '\0' ? nullptr : s;
}

// One attribute value of the given form; false when it runs past the end
// of the unit or the form is not one of DWARF 2.
bool read_attribute_value(attribute &attr, unsigned int form, comp_unit *unit, jorb_io::Reader &r) {
  attr.form = form;
  attr.str = nullptr;
  attr.blk = {0, nullptr};
  attr.unsnd = 0;
  attr.snd = 0;
  std::span<const jorb_byte> bytes;
  for (;;) {
    switch (attr.form) {
      case DW_FORM_addr:
      case DW_FORM_ref_addr:
        return read_address(r, unit->addr_size, attr.unsnd);
      case DW_FORM_block2: {
        std::uint16_t n;
        if (!r.u16(n) || !r.bytes(n, bytes)) return false;
        attr.blk = {bytes.size(), bytes.data()};
        return true;
      }
      case DW_FORM_block4: {
        std::uint32_t n;
        if (!r.u32(n) || !r.bytes(n, bytes)) return false;
        attr.blk = {bytes.size(), bytes.data()};
        return true;
      }
      case DW_FORM_block: {
        std::uint32_t n;
        if (!jorb_io::uleb32(r, n) || !r.bytes(n, bytes)) return false;
        attr.blk = {bytes.size(), bytes.data()};
        return true;
      }
      case DW_FORM_block1: {
        std::uint8_t n;
        if (!r.u8(n) || !r.bytes(n, bytes)) return false;
        attr.blk = {bytes.size(), bytes.data()};
        return true;
      }
      case DW_FORM_data1:
      case DW_FORM_flag:
      case DW_FORM_ref1: {
        std::uint8_t v;
        if (!r.u8(v)) return false;
        attr.unsnd = v;
        return true;
      }
      case DW_FORM_data2:
      case DW_FORM_ref2: {
        std::uint16_t v;
        if (!r.u16(v)) return false;
        attr.unsnd = v;
        return true;
      }
      case DW_FORM_data4:
      case DW_FORM_ref4: {
        std::uint32_t v;
        if (!r.u32(v)) return false;
        attr.unsnd = v;
        return true;
      }
      case DW_FORM_data8:
      case DW_FORM_ref8: {
        std::uint64_t v;
        if (!r.u64(v)) return false;
        attr.unsnd = static_cast<jorb_vma>(v);
        return true;
      }
      case DW_FORM_string: {
        std::string_view s;
        if (!r.cstring(s)) return false;
        attr.str = s.empty() ? nullptr : s.data();
        return true;
      }
      case DW_FORM_strp: {
        std::uint64_t offset;
        if (!read_offset(r, unit->offset_size, offset)) return false;
        attr.str = read_indirect_string(unit->ajorb, unit->stash, offset);
        return true;
      }
      case DW_FORM_sdata: {
        std::int32_t v;
        if (!jorb_io::sleb32(r, v)) return false;
        attr.snd = v;
        return true;
      }
      case DW_FORM_udata:
      case DW_FORM_ref_udata: {
        std::uint32_t v;
        if (!jorb_io::uleb32(r, v)) return false;
        attr.unsnd = v;
        return true;
      }
      case DW_FORM_indirect: {
        std::uint32_t f;
        if (!jorb_io::uleb32(r, f)) return false;
        attr.form = f;
        continue;
      }
      default:
        dwarf_error("Dwarf Error: Invalid or unhandled FORM value: %u.", attr.form);
        return false;
    }
  }
}

bool read_attribute(attribute &attr, const attr_abbrev &abbrev, comp_unit *unit, jorb_io::Reader &r) {
  attr.name = abbrev.name;
  return read_attribute_value(attr, abbrev.form, unit, r);
}

// A reader over the unit's entries, positioned at `at`.
jorb_io::Reader unit_reader(const comp_unit *unit, const jorb_byte *at) {
  jorb_io::Reader r(at, static_cast<std::size_t>(unit->end_ptr - at), jorb_big_endian(unit->ajorb));
  return r;
}

// ---------------------------------------------------------------------------
// Unit address ranges and the index over them.

void index_unit_range(unit_map &m, comp_unit *unit, jorb_vma low, jorb_vma high) {
  if (low >= high) return;
  // Split the segments that straddle either end, so the range is made of
  // whole segments and gaps.
  for (jorb_vma cut : {low, high}) {
    auto it = m.upper_bound(cut);
    if (it == m.begin()) continue;
    --it;
    if (it->first < cut && cut < it->second.end) {
      unit_segment tail = it->second;
      it->second.end = cut;
      m.emplace_hint(std::next(it), cut, tail);
    }
  }
  jorb_vma pos = low;
  auto it = m.lower_bound(low);
  while (pos < high) {
    if (it != m.end() && it->first == pos) {
      if (unit->serial < it->second.unit->serial) it->second.unit = unit;
      pos = it->second.end;
      ++it;
    } else {
      jorb_vma gap_end = (it != m.end() && it->first < high) ? it->first : high;
      m.emplace_hint(it, pos, unit_segment{gap_end, unit});
      pos = gap_end;
    }
  }
}

comp_unit *unit_covering(const unit_map &m, jorb_vma addr) {
  auto it = m.upper_bound(addr);
  if (it == m.begin()) return nullptr;
  --it;
  return addr < it->second.end ? it->second.unit : nullptr;
}

// Adds [low, high) to the unit's ranges: it extends a range it touches, or
// fills the first range while that is empty, or is linked in after it.
bool arange_add(comp_unit *unit, jorb_vma low, jorb_vma high) {
  arange *changed = nullptr;
  for (arange *a = &unit->first_range; a != nullptr && changed == nullptr; a = a->next) {
    if (low == a->high) {
      a->high = high;
      changed = a;
    } else if (high == a->low) {
      a->low = low;
      changed = a;
    }
  }
  if (changed == nullptr && unit->first_range.high == 0) {
    unit->first_range.low = low;
    unit->first_range.high = high;
    changed = &unit->first_range;
  }
  if (changed == nullptr) {
    auto *a = static_cast<arange *>(jorb_zalloc(unit->ajorb, sizeof(arange)));
    if (a == nullptr) return false;
    a->low = low;
    a->high = high;
    a->next = unit->first_range.next;
    unit->first_range.next = a;
    changed = a;
  }
  // A well-formed range only ever grows, so indexing its new extent keeps
  // the index equal to the union of the unit's ranges.
  index_unit_range(*unit->stash->units_by_lines, unit, changed->low, changed->high);
  return true;
}

// ---------------------------------------------------------------------------
// Line programs.

struct line_header {
  std::uint64_t total_length;
  std::uint16_t version;
  std::uint64_t prologue_length;
  std::uint8_t minimum_instruction_length;
  std::uint8_t default_is_stmt;
  std::int8_t line_base;
  std::uint8_t line_range;
  std::uint8_t opcode_base;
  std::span<const jorb_byte> standard_opcode_lengths;  // opcodes 1 .. opcode_base - 1
};

char *copy_string(jorb *ajorb, const std::string &s) {
  auto *p = static_cast<char *>(jorb_alloc(ajorb, s.size() + 1));
  if (p == nullptr) throw std::bad_alloc();
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// Builds file names for the rows, joining each once.
class file_names {
 public:
  explicit file_names(line_info_table *t, std::vector<fileinfo> &files, std::vector<const char *> &dirs,
                      jorb *ajorb)
      : table_(t), files_(files), dirs_(dirs), ajorb_(ajorb) {}

  const char *name(std::uint32_t file) {
    if (file == 0 || file - 1 >= files_.size()) {
      dwarf_error("Dwarf Error: mangled line number section (bad file number).");
      return "<unknown>";
    }
    if (joined_.size() < files_.size()) joined_.resize(files_.size(), nullptr);
    const char *&cached = joined_[file - 1];
    if (cached == nullptr) cached = join(files_[file - 1]);
    return cached;
  }

 private:
  const char *join(const fileinfo &f) {
    if (_jorb_absolute_source_path(f.name)) return f.name;
    const char *dir = nullptr;
    bool from_table = false;
    if (f.dir == 0) {
      dir = table_->comp_dir;
    } else if (f.dir - 1 < dirs_.size()) {
      dir = dirs_[f.dir - 1];
      from_table = true;
    }
    if (dir == nullptr) return f.name;
    std::string joined;
    // A relative include directory is relative to the compilation
    // directory, not to wherever the tool happens to run.
    if (from_table && !_jorb_absolute_source_path(dir) && table_->comp_dir != nullptr) {
      joined = table_->comp_dir;
      joined += '/';
    }
    joined += dir;
    joined += '/';
    joined += f.name;
    return copy_string(ajorb_, joined);
  }

  line_info_table *table_;
  std::vector<fileinfo> &files_;
  std::vector<const char *> &dirs_;
  jorb *ajorb_;
  std::vector<const char *> joined_;
};

line_info_table *decode_line_info(comp_unit *unit, dwarf2_debug *stash) {
  jorb *ajorb = unit->ajorb;
  if (stash->dwarf_line_buffer == nullptr) {
    bool missing;
    stash->dwarf_line_buffer = load_section(ajorb, stash, ".debug_line", stash->dwarf_line_size, missing);
    if (stash->dwarf_line_buffer == nullptr) {
      if (missing) dwarf_error("Dwarf Error: Can't find .debug_line section.");
      return nullptr;
    }
  }
  if (unit->line_offset >= stash->dwarf_line_size) {
    dwarf_error("Dwarf Error: Line offset (%lu) greater than or equal to .debug_line size (%lu).",
                static_cast<unsigned long>(unit->line_offset),
                static_cast<unsigned long>(stash->dwarf_line_size));
    return nullptr;
  }

  auto *table = static_cast<line_info_table *>(jorb_zalloc(ajorb, sizeof(line_info_table)));
  if (table == nullptr) return nullptr;
  table->comp_dir = unit->comp_dir;

  const bool big = jorb_big_endian(ajorb);
  jorb_io::Reader r(stash->dwarf_line_buffer, stash->dwarf_line_size, big);
  r.seek(static_cast<std::size_t>(unit->line_offset));

  auto mangled = [] {
    dwarf_error("Dwarf Error: mangled line number section.");
    return nullptr;
  };

  line_header lh{};
  unsigned int offset_size = 4;
  std::uint32_t length32;
  if (!r.u32(length32)) return mangled();
  lh.total_length = length32;
  if (length32 == 0xffffffffu) {
    if (!r.u64(lh.total_length)) return mangled();
    offset_size = 8;
  } else if (length32 == 0 && unit->addr_size == 8) {
    if (!r.u32(length32)) return mangled();
    lh.total_length = length32;
    offset_size = 8;
  }
  // The program ends where its length says, but never past the section.
  std::size_t line_end = r.size();
  if (lh.total_length < r.remaining()) line_end = r.offset() + static_cast<std::size_t>(lh.total_length);
  jorb_io::Reader p(stash->dwarf_line_buffer, line_end, big);
  p.seek(r.offset());

  std::uint8_t byte;
  if (!p.u16(lh.version) || !read_offset(p, offset_size, lh.prologue_length) ||
      !p.u8(lh.minimum_instruction_length) || !p.u8(lh.default_is_stmt) || !p.u8(byte) ||
      !p.u8(lh.line_range) || !p.u8(lh.opcode_base))
    return mangled();
  lh.line_base = static_cast<std::int8_t>(byte);
  // Special opcodes divide by the line range.
  if (lh.line_range == 0) return mangled();
  if (lh.opcode_base > 1 && !p.bytes(lh.opcode_base - 1u, lh.standard_opcode_lengths)) return mangled();

  std::vector<const char *> dirs;
  std::vector<fileinfo> files;
  std::string_view s;
  for (;;) {
    if (!p.cstring(s)) return mangled();
    if (s.empty()) break;
    dirs.push_back(s.data());
  }
  auto read_file_entry = [&](std::string_view name) {
    std::uint32_t dir, time, size;
    if (!jorb_io::uleb32(p, dir) || !jorb_io::uleb32(p, time) || !jorb_io::uleb32(p, size)) return false;
    files.push_back({name.data(), dir, time, size});
    return true;
  };
  for (;;) {
    if (!p.cstring(s)) return mangled();
    if (s.empty()) break;
    if (!read_file_entry(s)) return mangled();
  }
  file_names names(table, files, dirs, ajorb);

  std::vector<line_info> rows;
  std::vector<std::pair<jorb_vma, jorb_vma>> sequences;
  while (p.remaining() > 0) {
    jorb_vma address = 0;
    unsigned int line = 1;
    unsigned int column = 0;
    const char *filename = names.name(1);
    bool end_sequence = false;
    jorb_vma low = 0, high = 0;
    bool any_row = false;
    auto add_row = [&](bool end) {
      rows.push_back({address, filename[0] != '\0' ? filename : nullptr, line, column, end});
      if (!any_row || address < low) low = address;
      if (!any_row || address > high) high = address;
      any_row = true;
    };
    while (!end_sequence) {
      std::uint8_t op;
      if (!p.u8(op)) return mangled();
      if (op >= lh.opcode_base) {
        unsigned int adj = op - lh.opcode_base;
        address += (adj / lh.line_range) * lh.minimum_instruction_length;
        line += lh.line_base + static_cast<int>(adj % lh.line_range);
        add_row(false);
        continue;
      }
      std::uint32_t u;
      std::int32_t sv;
      switch (op) {
        case DW_LNS_extended_op: {
          std::uint8_t sub;
          if (!jorb_io::uleb32(p, u) || !p.u8(sub)) return mangled();
          switch (sub) {
            case DW_LNE_end_sequence:
              end_sequence = true;
              add_row(true);
              sequences.emplace_back(low, high);
              break;
            case DW_LNE_set_address:
              if (!read_address(p, unit->addr_size, address)) return mangled();
              break;
            case DW_LNE_define_file:
              if (!p.cstring(s) || !read_file_entry(s)) return mangled();
              break;
            default:
              return mangled();
          }
          break;
        }
        case DW_LNS_copy:
          add_row(false);
          break;
        case DW_LNS_advance_pc:
          if (!jorb_io::uleb32(p, u)) return mangled();
          address += static_cast<jorb_vma>(u) * lh.minimum_instruction_length;
          break;
        case DW_LNS_advance_line:
          if (!jorb_io::sleb32(p, sv)) return mangled();
          line += static_cast<unsigned int>(sv);
          break;
        case DW_LNS_set_file:
          if (!jorb_io::uleb32(p, u)) return mangled();
          filename = names.name(u);
          break;
        case DW_LNS_set_column:
          if (!jorb_io::uleb32(p, u)) return mangled();
          column = u;
          break;
        case DW_LNS_negate_stmt:
        case DW_LNS_set_basic_block:
          break;
        case DW_LNS_const_add_pc:
          address += ((255u - lh.opcode_base) / lh.line_range) * lh.minimum_instruction_length;
          break;
        case DW_LNS_fixed_advance_pc: {
          std::uint16_t v;
          if (!p.u16(v)) return mangled();
          address += v;
          break;
        }
        default:
          // Opcodes of later versions: skip their operands as the header says.
          for (unsigned int i = lh.standard_opcode_lengths[op - 1u]; i > 0; i--)
            if (!jorb_io::uleb32(p, u)) return mangled();
          break;
      }
    }
  }

  for (const auto &[low, high] : sequences)
    if (!arange_add(unit, low, high)) return nullptr;

  // Highest address first, and among equal addresses the row added last.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const line_info &a, const line_info &b) { return a.address < b.address; });
  std::reverse(rows.begin(), rows.end());
  table->num_rows = rows.size();
  if (!rows.empty()) {
    table->rows = static_cast<line_info *>(jorb_alloc(ajorb, sizeof(line_info) * rows.size()));
    if (table->rows == nullptr) return nullptr;
    std::copy(rows.begin(), rows.end(), table->rows);
  }
  table->num_files = static_cast<unsigned int>(files.size());
  table->num_dirs = static_cast<unsigned int>(dirs.size());
  return table;
}

// The file and line of `addr`: the lower row of the first pair of adjacent
// rows around it (the upper one when a function starts between them), a
// pair ending a sequence only when nothing better follows, and the lowest
// row for an address of a known function with no pair around it.
bool lookup_address_in_line_info_table(const line_info_table *table, jorb_vma addr,
                                       const funcinfo *function, const char **filename_ptr,
                                       unsigned int *linenumber_ptr) {
  *filename_ptr = nullptr;
  const line_info *rows = table->rows;
  std::size_t n = table->num_rows;
  if (n == 0) return false;

  if (n >= 2 && addr <= rows[0].address) {
    // Rows fall in address, so the pairs around `addr` form one run that
    // begins where the lower row first lies at or below it.
    const line_info *first_low = std::partition_point(
        rows + 1, rows + n, [addr](const line_info &row) { return row.address > addr; });
    for (std::size_t i = static_cast<std::size_t>(first_low - rows) - 1; i + 1 < n; i++) {
      const line_info &upper = rows[i];
      const line_info &lower = rows[i + 1];
      if (!(lower.address <= addr && addr <= upper.address)) break;
      if (function != nullptr && lower.address < function->low && upper.address > function->low) {
        *filename_ptr = upper.filename;
        *linenumber_ptr = upper.line;
      } else {
        *filename_ptr = lower.filename;
        *linenumber_ptr = lower.line;
      }
      if (!lower.end_sequence) return true;
    }
  }

  if (*filename_ptr == nullptr && function != nullptr) {
    *filename_ptr = rows[n - 1].filename;
    *linenumber_ptr = rows[n - 1].line;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Functions.

// Every subprogram entry of the unit, named by its linkage name when it has
// one and else by its name, with its pc range.
bool scan_unit_for_functions(comp_unit *unit) {
  jorb_io::Reader r = unit_reader(unit, unit->first_child_die_ptr);
  std::vector<jorb_range_entry> scanned;
  int nesting_level = 1;
  attribute attr;
  while (nesting_level > 0 && r.remaining() > 0) {
    std::uint32_t abbrev_number;
    if (!jorb_io::uleb32(r, abbrev_number)) return false;
    if (abbrev_number == 0) {
      nesting_level--;
      continue;
    }
    abbrev_info *abbrev = lookup_abbrev(abbrev_number, unit->abbrevs);
    if (abbrev == nullptr) {
      dwarf_error("Dwarf Error: Could not find abbrev number %u.", abbrev_number);
      return false;
    }
    funcinfo *func = nullptr;
    if (abbrev->tag == DW_TAG_subprogram) {
      func = static_cast<funcinfo *>(jorb_zalloc(unit->ajorb, sizeof(funcinfo)));
      if (func == nullptr) return false;
    }
    for (unsigned int i = 0; i < abbrev->num_attrs; i++) {
      if (!read_attribute(attr, abbrev->attrs[i], unit, r)) return false;
      if (func == nullptr) continue;
      switch (attr.name) {
        case DW_AT_name:
          if (func->name == nullptr) func->name = attr.str;
          break;
        case DW_AT_MIPS_linkage_name:
          func->name = attr.str;
          break;
        case DW_AT_low_pc:
          func->low = attr.unsnd;
          break;
        case DW_AT_high_pc:
          func->high = attr.unsnd;
          break;
        default:
          break;
      }
    }
    if (func != nullptr) scanned.push_back({func->low, func->high, func});
    if (abbrev->has_children) nesting_level++;
  }
  // The list keeps the entry read last at its head.
  std::reverse(scanned.begin(), scanned.end());
  return _jorb_build_range_index(unit->ajorb, scanned, unit->functions);
}

// ---------------------------------------------------------------------------
// Units.

comp_unit *parse_comp_unit(jorb *ajorb, dwarf2_debug *stash, const jorb_byte *info_ptr,
                           const jorb_byte *end_ptr, unsigned int offset_size) {
  jorb_io::Reader r(info_ptr, static_cast<std::size_t>(end_ptr - info_ptr), jorb_big_endian(ajorb));
  std::uint16_t version;
  std::uint64_t abbrev_offset;
  std::uint8_t addr_size;
  if (!r.u16(version) || !read_offset(r, offset_size, abbrev_offset) || !r.u8(addr_size)) return nullptr;

  if (version != 2) {
    dwarf_error("Dwarf Error: found dwarf version '%u', this reader only handles version 2 information.",
                static_cast<unsigned int>(version));
    return nullptr;
  }
  if (addr_size > 8) {
    dwarf_error("Dwarf Error: found address size '%u', this reader can not handle sizes greater than '%u'.",
                static_cast<unsigned int>(addr_size), 8u);
    return nullptr;
  }
  if (addr_size != 2 && addr_size != 4 && addr_size != 8) {
    dwarf_error("Dwarf Error: found address size '%u', this reader can only handle address sizes '2', '4' and '8'.",
                static_cast<unsigned int>(addr_size));
    return nullptr;
  }

  abbrev_info **abbrevs = read_abbrevs(ajorb, stash, abbrev_offset);
  if (abbrevs == nullptr) return nullptr;

  std::uint32_t abbrev_number;
  if (!jorb_io::uleb32(r, abbrev_number)) return nullptr;
  if (abbrev_number == 0) {
    dwarf_error("Dwarf Error: Bad abbrev number: %u.", abbrev_number);
    return nullptr;
  }
  abbrev_info *abbrev = lookup_abbrev(abbrev_number, abbrevs);
  if (abbrev == nullptr) {
    dwarf_error("Dwarf Error: Could not find abbrev number %u.", abbrev_number);
    return nullptr;
  }

  auto *unit = static_cast<comp_unit *>(jorb_zalloc(ajorb, sizeof(comp_unit)));
  if (unit == nullptr) return nullptr;
  unit->ajorb = ajorb;
  unit->addr_size = addr_size;
  unit->offset_size = static_cast<unsigned char>(offset_size);
  unit->abbrevs = abbrevs;
  unit->end_ptr = end_ptr;
  unit->stash = stash;

  attribute attr;
  for (unsigned int i = 0; i < abbrev->num_attrs; i++) {
    if (!read_attribute(attr, abbrev->attrs[i], unit, r)) return nullptr;
    switch (attr.name) {
      case DW_AT_name:
        unit->name = attr.str;
        break;
      case DW_AT_stmt_list:
        unit->stmtlist = true;
        unit->line_offset = attr.unsnd;
        break;
      case DW_AT_low_pc:
        unit->first_range.low = attr.unsnd;
        break;
      case DW_AT_high_pc:
        unit->first_range.high = attr.unsnd;
        break;
      case DW_AT_comp_dir: {
        const char *comp_dir = attr.str;
        if (comp_dir != nullptr) {
          // Some compilers put "<machine>.:" before the directory.
          const char *cp = std::strchr(comp_dir, ':');
          if (cp != nullptr && cp != comp_dir && cp[-1] == '.' && cp[1] == '/') comp_dir = cp + 1;
        }
        unit->comp_dir = comp_dir;
        break;
      }
      default:
        break;
    }
  }
  unit->first_child_die_ptr = info_ptr + r.offset();
  unit->serial = ++stash->units_parsed;
  return unit;
}

// Decodes the unit's line program and reads its functions on first use;
// false when the unit proves unusable.
bool read_unit_tables(comp_unit *unit) {
  if (unit->error) return false;
  if (unit->line_table == nullptr) {
    if (!unit->stmtlist) {
      unit->error = true;
      return false;
    }
    unit->line_table = decode_line_info(unit, unit->stash);
    if (unit->line_table == nullptr) {
      unit->error = true;
      return false;
    }
    if (unit->first_child_die_ptr < unit->end_ptr && !scan_unit_for_functions(unit)) {
      unit->error = true;
      return false;
    }
  }
  return true;
}

bool comp_unit_find_nearest_line(comp_unit *unit, jorb_vma addr, const char **filename_ptr,
                                 const char **functionname_ptr, unsigned int *linenumber_ptr) {
  if (!read_unit_tables(unit)) return false;
  const auto *function = static_cast<const funcinfo *>(unit->functions.lookup(addr));
  if (function != nullptr) *functionname_ptr = function->name;
  bool line_p = lookup_address_in_line_info_table(unit->line_table, addr, function, filename_ptr,
                                                  linenumber_ptr);
  return line_p || function != nullptr;
}

// A section without contents (SHT_NOBITS) holds nothing to read, whatever
// size its header claims.
bool is_debug_info_section(const asection *s) {
  return (s->flags & SEC_HAS_CONTENTS) != 0 &&
         (std::strcmp(s->name, ".debug_info") == 0 || std::strncmp(s->name, ".gnu.linkonce.wi.", 17) == 0);
}

// Reads every debug-info section, relocated, into one buffer.
dwarf2_debug *make_stash(jorb *ajorb, asymbol **symbols) {
  auto *stash = static_cast<dwarf2_debug *>(jorb_zalloc(ajorb, sizeof(dwarf2_debug)));
  if (stash == nullptr) return nullptr;
  stash->syms = symbols;
  stash->section_bases = place_sections(ajorb);
  for (unit_map **index : {&stash->units_by_address, &stash->units_by_lines}) {
    void *map_memory = jorb_alloc(ajorb, sizeof(unit_map));
    if (map_memory == nullptr) return nullptr;
    *index = new (map_memory) unit_map(jorb_arena_allocator<unit_map::value_type>(ajorb));
  }

  jorb_size_type total = 0;
  bool any = false;
  for (asection *s = ajorb->sections; s != nullptr; s = s->next) {
    if (!is_debug_info_section(s)) continue;
    // A damaged header can claim sizes the file cannot hold; refuse them
    // before sizing the buffer.
    if (!_jorb_section_size_plausible(ajorb, s)) return stash;
    any = true;
    auto sum = jorb_checked_add<jorb_size_type>(total, s->_raw_size);
    if (!sum) return stash;
    total = *sum;
  }
  if (!any || total == 0) return stash;

  auto *buffer = static_cast<jorb_byte *>(jorb_alloc(ajorb, total));
  if (buffer == nullptr) return stash;
  jorb_size_type at = 0;
  for (asection *s = ajorb->sections; s != nullptr; s = s->next) {
    if (!is_debug_info_section(s) || s->_raw_size == 0) continue;
    if (!read_relocated(ajorb, stash, s, buffer + at)) return stash;
    at += s->_raw_size;
  }
  JORB_ASSERT(at == total);
  stash->info_ptr = buffer;
  stash->info_ptr_end = buffer + total;
  return stash;
}

bool find_nearest_line(jorb *ajorb, asection *section, asymbol **symbols, jorb_vma offset,
                       const char **filename_ptr, const char **functionname_ptr,
                       unsigned int *linenumber_ptr, unsigned int addr_size, void **pinfo) {
  *filename_ptr = nullptr;
  *functionname_ptr = nullptr;
  *linenumber_ptr = 0;
  if (addr_size == 0) addr_size = 4;
  JORB_ASSERT(addr_size == 4 || addr_size == 8);

  auto *stash = static_cast<dwarf2_debug *>(*pinfo);
  if (stash == nullptr) {
    stash = make_stash(ajorb, symbols);
    if (stash == nullptr) return false;
    *pinfo = stash;
  } else if (symbols != nullptr) {
    // Sections read later are relocated against the caller's current table.
    stash->syms = symbols;
  }

  jorb_vma addr = offset + section->vma + section_base(stash, section);
  // Back ends that sign-extend 32-bit addresses (MIPS) hand us 0xffffffff8...
  // for code in the upper half, while the line data holds 32-bit values.
  if (addr_size == 4) addr &= 0xffffffffu;

  if (comp_unit *each = unit_covering(*stash->units_by_address, addr))
    return comp_unit_find_nearest_line(each, addr, filename_ptr, functionname_ptr, linenumber_ptr);

  while (stash->info_ptr < stash->info_ptr_end) {
    jorb_io::Reader r(stash->info_ptr, static_cast<std::size_t>(stash->info_ptr_end - stash->info_ptr),
                      jorb_big_endian(ajorb));
    std::uint32_t length32;
    std::uint64_t length;
    unsigned int offset_size = 4;
    if (!r.u32(length32)) {
      stash->info_ptr = stash->info_ptr_end;
      break;
    }
    length = length32;
    if (length32 == 0xffffffffu) {
      offset_size = 8;
      r.u64(length);
    } else if (length32 == 0) {
      offset_size = 8;
      r.u32(length32);
      length = length32;
    } else if (addr_size == 8) {
      offset_size = 8;
      r.seek(0);
      r.u64(length);
    }
    if (!r.ok()) {
      stash->info_ptr = stash->info_ptr_end;
      break;
    }
    const jorb_byte *unit_start = stash->info_ptr + r.offset();
    // A unit may not reach past the data.
    const jorb_byte *unit_end = length < r.remaining() ? unit_start + length : stash->info_ptr_end;
    stash->info_ptr = unit_end;
    if (unit_end == unit_start) continue;

    comp_unit *each = parse_comp_unit(ajorb, stash, unit_start, unit_end, offset_size);
    if (each == nullptr) continue;
    (stash->last_unit != nullptr ? stash->last_unit->next_unit : stash->first_unit) = each;
    stash->last_unit = each;
    index_unit_range(*stash->units_by_address, each, each->first_range.low, each->first_range.high);
    // Earlier units do not hold the address, so this one answers if it does.
    if (each->first_range.low <= addr && addr < each->first_range.high)
      return comp_unit_find_nearest_line(each, addr, filename_ptr, functionname_ptr, linenumber_ptr);
  }

  // No unit's own ranges hold the address (or no unit gives ranges): the
  // line programs decide, once all of them are known.
  if (!stash->all_lines_decoded) {
    for (comp_unit *u = stash->first_unit; u != nullptr; u = u->next_unit) read_unit_tables(u);
    stash->all_lines_decoded = true;
  }
  if (comp_unit *each = unit_covering(*stash->units_by_lines, addr))
    return comp_unit_find_nearest_line(each, addr, filename_ptr, functionname_ptr, linenumber_ptr);
  return false;
}

}  // namespace

jorb_boolean _jorb_dwarf2_find_nearest_line(jorb *ajorb, asection *section, asymbol **symbols,
                                            jorb_vma offset, const char **filename_ptr,
                                            const char **functionname_ptr,
                                            unsigned int *linenumber_ptr, unsigned int addr_size,
                                            void **pinfo) {
  try {
    return find_nearest_line(ajorb, section, symbols, offset, filename_ptr, functionname_ptr,
                             linenumber_ptr, addr_size, pinfo);
  } catch (const std::bad_alloc &) {
    jorb_set_error(jorb_error_no_memory);
    return false;
  }
}
