// Source lines from DWARF 1 data: a ".debug" section of debugging entries
// and a ".line" section of line tables.  Compilation units are parsed only
// until one covers the address, and a unit's line table and functions are
// read the first time an address falls into it.  Addresses and offsets are
// 32-bit words in the handle's data byte order.
#include "jorb/debug-read.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint16_t TAG_padding = 0x0000;
constexpr std::uint16_t TAG_compile_unit = 0x0011;
constexpr std::uint16_t TAG_entry_point = 0x0003;
constexpr std::uint16_t TAG_global_subroutine = 0x0006;
constexpr std::uint16_t TAG_subroutine = 0x0014;
constexpr std::uint16_t TAG_inlined_subroutine = 0x001d;

constexpr std::uint16_t AT_sibling = 0x0012;
constexpr std::uint16_t AT_name = 0x0038;
constexpr std::uint16_t AT_stmt_list = 0x0106;
constexpr std::uint16_t AT_low_pc = 0x0111;
constexpr std::uint16_t AT_high_pc = 0x0121;

enum : unsigned int {
  FORM_ADDR = 1,
  FORM_REF = 2,
  FORM_BLOCK2 = 3,
  FORM_BLOCK4 = 4,
  FORM_DATA2 = 5,
  FORM_DATA4 = 6,
  FORM_DATA8 = 7,
  FORM_STRING = 8
};

constexpr std::size_t LINE_ENTRY_SIZE = 10;  // line (4), position in line (2), address (4)

struct dwarf1_func {
  dwarf1_func *prev;
  const char *name;
  std::uint32_t low_pc;
  std::uint32_t high_pc;
};

struct linenumber {
  std::uint32_t addr;
  std::uint32_t linenumber;
};

struct dwarf1_unit {
  dwarf1_unit *prev;
  const char *name;
  std::uint32_t low_pc;
  std::uint32_t high_pc;
  bool has_stmt_list;
  std::uint32_t stmt_list_offset;
  const jorb_byte *first_child;
  std::size_t line_count;
  linenumber *linenumber_table;
  bool lines_sorted;  // ascending addresses: found by binary search
  bool lines_read;
  dwarf1_func *func_list;
  bool functions_read;
  jorb_range_index functions;
};

struct dwarf1_debug {
  jorb *ajorb;
  dwarf1_unit *lastUnit;
  const jorb_byte *debug_section;
  const jorb_byte *debug_section_end;
  const jorb_byte *line_section;
  const jorb_byte *line_section_end;
  const jorb_byte *currentDie;
};

struct die_info {
  std::uint32_t length;
  std::uint32_t sibling;
  std::uint32_t low_pc;
  std::uint32_t high_pc;
  std::uint32_t stmt_list_offset;
  const char *name;
  bool has_stmt_list;
  std::uint16_t tag;
};

// Reads the entry at `entry`.  False for a zero length or an entry that
// reaches the end of the section, so the last entry is not used when it
// ends exactly there.  Attributes are read only inside the entry.
bool parse_die(jorb *ajorb, die_info &die, const jorb_byte *entry, const jorb_byte *end) {
  die = die_info{};
  jorb_io::Reader r(entry, static_cast<std::size_t>(end - entry), jorb_big_endian(ajorb));
  if (!r.u32(die.length)) return false;
  if (die.length == 0 || die.length >= r.size()) return false;
  if (die.length < 6) {
    die.tag = TAG_padding;
    return true;
  }
  jorb_io::Reader a(entry, die.length, jorb_big_endian(ajorb));
  a.skip(4);
  a.u16(die.tag);
  while (a.remaining() > 0) {
    std::uint16_t attr;
    if (!a.u16(attr)) break;
    std::uint32_t v32;
    std::uint16_t v16;
    std::string_view s;
    bool ok = true;
    switch (attr & 0xf) {
      case FORM_DATA2:
        ok = a.skip(2);
        break;
      case FORM_DATA4:
      case FORM_REF:
        ok = a.u32(v32);
        if (!ok) break;
        if (attr == AT_sibling) {
          die.sibling = v32;
        } else if (attr == AT_stmt_list) {
          die.stmt_list_offset = v32;
          die.has_stmt_list = true;
        }
        break;
      case FORM_DATA8:
        ok = a.skip(8);
        break;
      case FORM_ADDR:
        ok = a.u32(v32);
        if (!ok) break;
        if (attr == AT_low_pc)
          die.low_pc = v32;
        else if (attr == AT_high_pc)
          die.high_pc = v32;
        break;
      case FORM_BLOCK2:
        ok = a.u16(v16) && a.skip(v16);
        break;
      case FORM_BLOCK4:
        ok = a.u32(v32) && a.skip(v32);
        break;
      case FORM_STRING:
        ok = a.cstring(s);
        if (ok && attr == AT_name) die.name = s.data();
        break;
      default:
        break;
    }
    // The rest of a truncated attribute is not read past the entry.
    if (!ok) break;
  }
  return true;
}

// The sibling of the entry at `entry` when it lies further on: a sibling
// offset that points back could walk in circles for ever.
const jorb_byte *forward_sibling(const dwarf1_debug *stash, const jorb_byte *entry, const die_info &die) {
  if (die.sibling == 0) return nullptr;
  if (die.sibling <= static_cast<std::size_t>(entry - stash->debug_section)) return nullptr;
  if (die.sibling >= static_cast<std::size_t>(stash->debug_section_end - stash->debug_section)) {
    return stash->debug_section_end;
  }
  return stash->debug_section + die.sibling;
}

bool parse_line_table(dwarf1_debug *stash, dwarf1_unit *unit) {
  jorb *ajorb = stash->ajorb;
  if (stash->line_section == nullptr) {
    asection *msec = jorb_get_section_by_name(ajorb, ".line");
    if (msec == nullptr) return false;
    const jorb_byte *contents = _jorb_read_section_whole(ajorb, msec);
    if (contents == nullptr) return false;
    stash->line_section = contents;
    stash->line_section_end = contents + msec->_raw_size;
  }
  unit->lines_read = true;
  std::size_t section_size = static_cast<std::size_t>(stash->line_section_end - stash->line_section);
  if (unit->stmt_list_offset >= section_size) return true;

  jorb_io::Reader r(stash->line_section, section_size, jorb_big_endian(ajorb));
  r.seek(unit->stmt_list_offset);
  std::uint32_t size, base;
  if (!r.u32(size) || !r.u32(base)) return true;
  // The count the table gives, but never more entries than the section holds.
  std::size_t count = size >= 8 ? (size - 8) / LINE_ENTRY_SIZE : 0;
  count = std::min(count, r.remaining() / LINE_ENTRY_SIZE);
  if (count == 0) return true;
  auto *table = static_cast<linenumber *>(jorb_alloc(ajorb, sizeof(linenumber) * count));
  if (table == nullptr) return false;
  bool sorted = true;
  for (std::size_t i = 0; i < count; i++) {
    std::uint32_t line, offset;
    r.u32(line);
    r.skip(2);
    r.u32(offset);
    table[i] = {base + offset, line};
    if (i > 0 && table[i].addr < table[i - 1].addr) sorted = false;
  }
  unit->linenumber_table = table;
  unit->line_count = count;
  unit->lines_sorted = sorted;
  return true;
}

// The unit's functions, from its first child along the siblings.  An entry
// that cannot be read ends the walk; the functions before it still count.
bool parse_functions_in_unit(dwarf1_debug *stash, dwarf1_unit *unit) {
  bool ok = true;
  for (const jorb_byte *each = unit->first_child; each != nullptr && each < stash->debug_section_end;) {
    die_info die;
    if (!parse_die(stash->ajorb, die, each, stash->debug_section_end)) {
      ok = false;
      break;
    }
    if (die.tag == TAG_global_subroutine || die.tag == TAG_subroutine ||
        die.tag == TAG_inlined_subroutine || die.tag == TAG_entry_point) {
      auto *func = static_cast<dwarf1_func *>(jorb_zalloc(stash->ajorb, sizeof(dwarf1_func)));
      if (func == nullptr) return false;
      func->name = die.name;
      func->low_pc = die.low_pc;
      func->high_pc = die.high_pc;
      func->prev = unit->func_list;
      unit->func_list = func;
    }
    each = forward_sibling(stash, each, die);
  }
  std::vector<jorb_range_entry> list;
  for (dwarf1_func *f = unit->func_list; f != nullptr; f = f->prev) list.push_back({f->low_pc, f->high_pc, f});
  unit->functions_read = true;
  return _jorb_build_range_index(stash->ajorb, list, unit->functions) && ok;
}

// The entry whose address range holds `addr`: from its address up to the
// next entry's, and for the last entry up to the end of its unit.
const linenumber *find_line(const dwarf1_unit *unit, std::uint32_t addr) {
  const linenumber *table = unit->linenumber_table;
  std::size_t n = unit->line_count;
  if (n == 0) return nullptr;
  if (unit->lines_sorted) {
    const linenumber *after = std::upper_bound(
        table, table + n, addr, [](std::uint32_t a, const linenumber &l) { return a < l.addr; });
    return after == table ? nullptr : after - 1;
  }
  for (std::size_t i = 0; i + 1 < n; i++)
    if (table[i].addr <= addr && addr < table[i + 1].addr) return &table[i];
  return table[n - 1].addr <= addr ? &table[n - 1] : nullptr;
}

bool dwarf1_unit_find_nearest_line(dwarf1_debug *stash, dwarf1_unit *unit, std::uint32_t addr,
                                   const char **filename_ptr, const char **functionname_ptr,
                                   unsigned int *linenumber_ptr) {
  if (!(unit->low_pc <= addr && addr < unit->high_pc && unit->has_stmt_list)) return false;
  if (!unit->lines_read && !parse_line_table(stash, unit)) return false;
  // A malformed child list does not hide the unit's lines.
  if (!unit->functions_read) parse_functions_in_unit(stash, unit);

  bool line_p = false;
  if (const linenumber *l = find_line(unit, addr)) {
    *filename_ptr = unit->name;
    *linenumber_ptr = l->linenumber;
    line_p = true;
  }
  const auto *func = static_cast<const dwarf1_func *>(unit->functions.lookup(addr));
  if (func != nullptr) *functionname_ptr = func->name;
  return line_p || func != nullptr;
}

}  // namespace

jorb_boolean _jorb_dwarf1_find_nearest_line(jorb *ajorb, asection *section, asymbol **,
                                            jorb_vma offset, const char **filename_ptr,
                                            const char **functionname_ptr,
                                            unsigned int *linenumber_ptr, void **pinfo) {
  auto addr = static_cast<std::uint32_t>(section->vma + offset);
  *filename_ptr = nullptr;
  *functionname_ptr = nullptr;
  *linenumber_ptr = 0;

  auto *stash = static_cast<dwarf1_debug *>(*pinfo);
  if (stash == nullptr) {
    stash = static_cast<dwarf1_debug *>(jorb_zalloc(ajorb, sizeof(dwarf1_debug)));
    if (stash == nullptr) return false;
    *pinfo = stash;
    stash->ajorb = ajorb;
    asection *msec = jorb_get_section_by_name(ajorb, ".debug");
    if (msec == nullptr) return false;
    // Read from the file, so the raw size holds even while a link that
    // asks for a message's place has the section marked relocated.
    const jorb_byte *contents = _jorb_read_section_whole(ajorb, msec);
    if (contents == nullptr) return false;
    stash->debug_section = contents;
    stash->debug_section_end = contents + msec->_raw_size;
    stash->currentDie = contents;
  }
  if (stash->debug_section == nullptr) return false;

  for (dwarf1_unit *each = stash->lastUnit; each != nullptr; each = each->prev)
    if (each->low_pc <= addr && addr < each->high_pc)
      return dwarf1_unit_find_nearest_line(stash, each, addr, filename_ptr, functionname_ptr,
                                           linenumber_ptr);

  while (stash->currentDie < stash->debug_section_end) {
    const jorb_byte *entry = stash->currentDie;
    die_info die;
    if (!parse_die(ajorb, die, entry, stash->debug_section_end)) return false;
    const jorb_byte *sibling = forward_sibling(stash, entry, die);
    stash->currentDie = sibling != nullptr ? sibling : entry + die.length;

    if (die.tag != TAG_compile_unit) continue;
    auto *unit = static_cast<dwarf1_unit *>(jorb_zalloc(ajorb, sizeof(dwarf1_unit)));
    if (unit == nullptr) return false;
    unit->prev = stash->lastUnit;
    stash->lastUnit = unit;
    unit->name = die.name;
    unit->low_pc = die.low_pc;
    unit->high_pc = die.high_pc;
    unit->has_stmt_list = die.has_stmt_list;
    unit->stmt_list_offset = die.stmt_list_offset;
    // A unit has children when the entry after it is not its sibling.
    const jorb_byte *next = entry + die.length;
    if (die.sibling != 0 && next < stash->debug_section_end &&
        static_cast<std::size_t>(next - stash->debug_section) != die.sibling)
      unit->first_child = next;
    if (unit->low_pc <= addr && addr < unit->high_pc)
      return dwarf1_unit_find_nearest_line(stash, unit, addr, filename_ptr, functionname_ptr,
                                           linenumber_ptr);
  }
  return false;
}
