// Line programs and macro information of the DWARF 2 reader: the line
// program header, the line state machine feeding the builder's subfiles,
// the move of each function's first row onto its entry address, and the
// macro records of a unit.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>
#include <string>

#include "brix/intl.h"
#include "brix/readers/dwarf2.h"
#include "brix/reporting.h"
#include "brix/modules.h"

namespace {

struct unit_function_range {
  const char *name;
  jorb_vma low;
  jorb_vma high;
  bool seen_line;
};

// The unit's function ranges in the order they were read, and an index of
// them by start address, built when first needed.  Ranges of a unit do not
// overlap in practice; when they do, the search walks the list in order.
std::vector<unit_function_range> function_ranges;
std::vector<std::size_t> ranges_by_start;
bool ranges_indexed;
bool ranges_disjoint;

void index_function_ranges() {
  ranges_by_start.resize(function_ranges.size());
  for (std::size_t i = 0; i < ranges_by_start.size(); i++)
    ranges_by_start[i] = i;
  std::stable_sort(ranges_by_start.begin(), ranges_by_start.end(), [](std::size_t a, std::size_t b) {
    return function_ranges[a].low < function_ranges[b].low;
  });
  ranges_disjoint = true;
  for (std::size_t i = 1; i < ranges_by_start.size(); i++)
    if (function_ranges[ranges_by_start[i - 1]].high > function_ranges[ranges_by_start[i]].low)
      ranges_disjoint = false;
  ranges_indexed = true;
}

// The first range in list order that holds ADDRESS, or NULL.
unit_function_range *function_range_at(jorb_vma address) {
  if (!ranges_indexed)
    index_function_ranges();
  if (!ranges_disjoint) {
    for (unit_function_range &r : function_ranges)
      if (r.low <= address && address < r.high)
        return &r;
    return nullptr;
  }
  auto after = std::upper_bound(ranges_by_start.begin(), ranges_by_start.end(), address,
                                [](jorb_vma a, std::size_t i) { return a < function_ranges[i].low; });
  if (after == ranges_by_start.begin())
    return nullptr;
  unit_function_range &r = function_ranges[*(after - 1)];
  return address < r.high ? &r : nullptr;
}

bool name_is_absolute(const char *name) {
  return name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':');
}

// The directory of a file entry: its include directory, or the unit's
// compilation directory for index 0.  NULL for an index the header lacks.
const char *file_directory(const line_program_header *lh, unsigned dir_index, const char *comp_dir,
                           bool *valid) {
  *valid = true;
  if (dir_index == 0)
    return comp_dir;
  if (dir_index - 1 >= lh->include_dirs.size()) {
    *valid = false;
    return nullptr;
  }
  return lh->include_dirs[dir_index - 1];
}

// DIRNAME names the subfile to match as the line table gives it; a new
// subfile is found on disk in DISK_DIRNAME.
void line_subfile_begin(const char *name, const char *dirname, const char *disk_dirname) {
  if (!name_is_absolute(name) && dirname != nullptr) {
    std::string full = std::string(dirname) + "/" + name;
    for (source_subfile *s = subfile_list; s != nullptr; s = s->next)
      if (s->name != nullptr && file_names_equal(s->name, full.c_str())) {
        active_subfile = s;
        return;
      }
  }
  subfile_begin(name, disk_dirname);
}

// Starts the subfile of a file number; false (after a complaint) when the
// header has no such file.
bool start_file_subfile(const line_program_header *lh, std::uint64_t file, const char *comp_dir) {
  if (file == 0 || file > lh->file_names.size()) {
    report_complaint(symbol_read_complaints, "file index out of range in .debug_line section");
    return false;
  }
  const line_file_entry &fe = lh->file_names[std::size_t(file - 1)];
  bool valid;
  const char *dir = file_directory(lh, fe.dir_index, comp_dir, &valid);
  if (!valid) {
    report_complaint(symbol_read_complaints, "directory index out of range in .debug_line section");
    dir = comp_dir;
  }
  // A compiler run in the project names an include directory relative to
  // it ("src" for P/src/two.c compiled in P): the file is there wherever
  // the debugger runs.  The subfile keeps the name line specifications see.
  std::string on_disk;
  if (valid && fe.dir_index != 0 && comp_dir != nullptr && !name_is_absolute(dir))
    on_disk = std::string(comp_dir) + "/" + dir;
  line_subfile_begin(fe.name, dir, on_disk.empty() ? dir : on_disk.c_str());
  return true;
}

// The address of the sequence's last row with a line, while there is one.
bool sequence_has_lined_row;
jorb_vma sequence_lined_row;

// A row of the line program for the current subfile.  Lines are ints in
// the debugger: a row past them (a "#line" near the top of the range, or a
// damaged advance) is a complaint and a row of no line, so that its code
// is neither given a negative line nor taken for the line before it.
//
// A row of line 0 is code the producer ties to no one line (clang gives
// one to an arm of a conditional, and many to optimized code).  After a
// row with a line in the same function it is left out: its code goes with
// the line before it, so stepping runs through it as through that line's
// own code.  A function whose rows start with line 0 keeps them: there it
// really has no line.
void add_row(std::int64_t line, jorb_vma address) {
  if (active_subfile == nullptr)
    return;
  if (line == 0 && sequence_has_lined_row) {
    unit_function_range *function = function_range_at(address);
    if (function != nullptr && function->low <= sequence_lined_row &&
        sequence_lined_row < function->high)
      return;
  }
  if (line < 0 || line > INT_MAX) {
    report_complaint(symbol_read_complaints, "line number %lld out of range",
                     static_cast<long long>(line));
    line = 0;
  } else if (line != 0) {
    sequence_has_lined_row = true;
    sequence_lined_row = address;
  }
  subfile_add_line(active_subfile, int(line), address);
}

}  // namespace

// --- The header ------------------------------------------------------------------------

line_program_header *line_header_read(std::uint64_t offset, const unit_header *header) {
  const dwarf2_unit_info &d = dwarf2_reader.data;
  if (d.line_buffer == nullptr) {
    report_complaint(symbol_read_complaints, "missing .debug_line section");
    return nullptr;
  }
  if (offset + 4 >= d.line_size) {
    report_complaint(symbol_read_complaints, "statement list doesn't fit in .debug_line section");
    return nullptr;
  }
  const unsigned char *section_end = d.line_buffer + d.line_size;
  dwarf2_cursor c{d.line_buffer + offset, section_end};
  auto lh = std::make_unique<line_program_header>();
  unit_header sizes = *header;
  lh->total_length = unit_length_read(c, &sizes, nullptr);
  if (lh->total_length > std::uint64_t(section_end - c.p)) {
    report_complaint(symbol_read_complaints, "statement list doesn't fit in .debug_line section");
    return nullptr;
  }
  lh->statement_program_end = c.p + lh->total_length;
  // The header itself must lie inside the program's extent.
  dwarf2_cursor h{c.p, lh->statement_program_end};
  lh->version = read_2_bytes(h);
  lh->header_length = read_offset(h, &sizes);
  lh->minimum_instruction_length = static_cast<unsigned char>(read_1_byte(h));
  lh->default_is_stmt = static_cast<unsigned char>(read_1_byte(h));
  lh->line_base = read_1_signed_byte(h);
  lh->line_range = static_cast<unsigned char>(read_1_byte(h));
  lh->opcode_base = static_cast<unsigned char>(read_1_byte(h));
  lh->standard_opcode_lengths.assign(lh->opcode_base > 0 ? lh->opcode_base : 1, 0);
  lh->standard_opcode_lengths[0] = 1;
  for (unsigned i = 1; i < lh->opcode_base; i++)
    lh->standard_opcode_lengths[i] = static_cast<unsigned char>(read_1_byte(h));
  for (;;) {
    const char *dir = read_string(h);
    if (*dir == '\0')
      break;
    lh->include_dirs.push_back(dir);
  }
  for (;;) {
    const char *name = read_string(h);
    if (*name == '\0')
      break;
    line_file_entry fe{};
    fe.name = name;
    fe.dir_index = unsigned(uleb128_get(h));
    fe.mod_time = unsigned(uleb128_get(h));
    fe.length = unsigned(uleb128_get(h));
    lh->file_names.push_back(fe);
  }
  lh->statement_program_start = h.p;
  return lh.release();
}

void line_header_free(line_program_header *lh) { delete lh; }

// --- Running the program --------------------------------------------------------------

void line_program_run(line_program_header *lh, const char *comp_dir, const unit_header *header) {
  jorb_vma baseaddr = dwarf2_reader.baseaddr;
  dwarf2_cursor c{lh->statement_program_start, lh->statement_program_end};
  // A line range of 0 would divide by zero: no row can be computed.
  if (lh->line_range == 0) {
    report_complaint(symbol_read_complaints, "mangled .debug_line section");
    return;
  }
  unsigned char opcode_base = lh->opcode_base;
  while (c.p < c.end) {
    jorb_vma address = 0;
    std::int64_t line = 1;
    sequence_has_lined_row = false;
    if (!lh->file_names.empty())
      start_file_subfile(lh, 1, comp_dir);
    bool end_sequence = false;
    // A sequence that runs to the end of the program without its end
    // opcode stops there.
    while (!end_sequence && c.p < c.end) {
      unsigned op = read_1_byte(c);
      if (op >= opcode_base) {
        unsigned adjusted = op - opcode_base;
        address += jorb_vma(adjusted / lh->line_range) * lh->minimum_instruction_length;
        line += lh->line_base + int(adjusted % lh->line_range);
        add_row(line, line_address_adjust(address));
        continue;
      }
      switch (op) {
        case 0: {
          std::uint64_t length = uleb128_get(c);
          if (length == 0 || length > std::uint64_t(c.end - c.p)) {
            report_complaint(symbol_read_complaints, "mangled .debug_line section");
            return;
          }
          const unsigned char *next = c.p + length;
          unsigned sub = read_1_byte(c);
          switch (sub) {
            case 1:
              end_sequence = true;
              if (active_subfile != nullptr)
                subfile_add_line(active_subfile, 0, address);
              break;
            case 2: {
              dwarf2_cursor a{c.p, next};
              address = read_address(a, header) + baseaddr;
              break;
            }
            case 3: {
              dwarf2_cursor f{c.p, next};
              line_file_entry fe{};
              fe.name = read_string(f);
              fe.dir_index = unsigned(uleb128_get(f));
              fe.mod_time = unsigned(uleb128_get(f));
              fe.length = unsigned(uleb128_get(f));
              lh->file_names.push_back(fe);
              break;
            }
            default:
              report_complaint(symbol_read_complaints, "mangled .debug_line section");
              return;
          }
          // The length covers the sub-opcode and its operands; whatever the
          // operands used, the next opcode starts after them.
          c.p = next;
          break;
        }
        case 1:
          add_row(line, line_address_adjust(address));
          break;
        case 2:
          address += jorb_vma(uleb128_get(c)) * lh->minimum_instruction_length;
          break;
        case 3:
          // Damaged advances wrap round in 64 bits rather than overflow;
          // add_row refuses what they lead to.
          line = std::int64_t(std::uint64_t(line) + std::uint64_t(sleb128_get(c)));
          break;
        case 4:
          start_file_subfile(lh, uleb128_get(c), comp_dir);
          break;
        case 5:
          uleb128_get(c);
          break;
        case 6:
        case 7:
          break;
        case 8:
          address += jorb_vma(lh->minimum_instruction_length) *
                     jorb_vma((255 - opcode_base) / lh->line_range);
          break;
        case 9:
          address += read_2_bytes(c);
          break;
        default:
          for (unsigned i = 0; i < lh->standard_opcode_lengths[op]; i++)
            uleb128_get(c);
          break;
      }
    }
  }
}

// --- The first line of a function ----------------------------------------------------

void unit_function_list_reset() {
  function_ranges.clear();
  ranges_indexed = false;
}

void unit_function_list_add(const char *name, jorb_vma low, jorb_vma high) {
  function_ranges.push_back({name, low, high, false});
  ranges_indexed = false;
}

jorb_vma line_address_adjust(jorb_vma address) {
  if (function_ranges.empty())
    return address;
  unit_function_range *found = function_range_at(address);
  if (found == nullptr || found->seen_line)
    return address;
  found->seen_line = true;
  if (address != found->low)
    report_complaint(symbol_read_complaints, "misplaced first line number at 0x%lx for '%s'",
                     static_cast<unsigned long>(address), found->name);
  return found->low;
}

// --- Macro information ------------------------------------------------------------------

namespace {

std::string macro_file_full_name(std::uint64_t file, const line_program_header *lh,
                                 const char *comp_dir, bool *valid) {
  *valid = file >= 1 && file <= lh->file_names.size();
  if (!*valid)
    return {};
  const line_file_entry &fe = lh->file_names[std::size_t(file - 1)];
  if (name_is_absolute(fe.name))
    return fe.name;
  bool dir_valid;
  const char *dir = file_directory(lh, fe.dir_index, comp_dir, &dir_valid);
  if (dir == nullptr)
    return fe.name;
  return std::string(dir) + "/" + fe.name;
}

macro_source_node *macro_file_begin(std::uint64_t file, int line, macro_source_node *current,
                                    const char *comp_dir, const line_program_header *lh) {
  bool valid;
  std::string name = macro_file_full_name(file, lh, comp_dir, &valid);
  if (!valid) {
    report_complaint(symbol_read_complaints, "bad file number in macro information (%lu)",
                     static_cast<unsigned long>(file));
    name = "<bad macro file number>";
  }
  if (unit_macros == nullptr)
    unit_macros = macro_table_new(&dwarf2_reader.file->symbol_obstack, dwarf2_reader.file->macro_cache);
  auto *table = static_cast<macro_def_table *>(unit_macros);
  if (current == nullptr)
    return macro_set_main(table, name.c_str());
  return macro_add_inclusion(current, line, name.c_str());
}

void macro_definition_parse(macro_source_node *file, int line, const char *body) {
  const char *p = body;
  while (*p != '\0' && *p != ' ' && *p != '(')
    p++;
  std::string name(body, std::size_t(p - body));
  auto malformed = [&] {
    report_complaint(symbol_read_complaints,
                     "macro debug info contains a malformed macro definition:\n`%s'", body);
  };
  if (*p == ' ' || *p == '\0') {
    if (*p == '\0')
      malformed();
    macro_define_object_like(file, line, name.c_str(), *p == ' ' ? p + 1 : "");
    return;
  }
  // A function-like macro: the parameters up to ')'.
  p++;
  std::vector<std::string> params;
  for (;;) {
    while (*p == ' ') {
      report_complaint(symbol_read_complaints,
                       "macro definition contains spaces in formal argument list:\n`%s'", body);
      while (*p == ' ')
        p++;
    }
    const char *start = p;
    while (*p != '\0' && *p != ',' && *p != ')' && *p != ' ')
      p++;
    if (p == start || *p == '\0') {
      malformed();
      if (*p == '\0')
        return;
    } else {
      params.emplace_back(start, std::size_t(p - start));
    }
    while (*p == ' ') {
      report_complaint(symbol_read_complaints,
                       "macro definition contains spaces in formal argument list:\n`%s'", body);
      while (*p == ' ')
        p++;
    }
    if (*p == ',') {
      p++;
      continue;
    }
    if (*p == ')')
      break;
    if (*p == '\0') {
      malformed();
      return;
    }
  }
  p++;
  std::vector<const char *> argv;
  for (const std::string &s : params)
    argv.push_back(s.c_str());
  if (*p == ' ') {
    macro_define_function_like(file, line, name.c_str(), int(argv.size()), argv.data(), p + 1);
  } else if (*p == '\0') {
    malformed();
    macro_define_function_like(file, line, name.c_str(), int(argv.size()), argv.data(), "");
  } else {
    malformed();
  }
}

}  // namespace

void macro_info_read(line_program_header *lh, std::uint64_t offset, const char *comp_dir,
                     const unit_header *) {
  const dwarf2_unit_info &d = dwarf2_reader.data;
  if (d.macinfo_buffer == nullptr) {
    report_complaint(symbol_read_complaints, "missing .debug_macinfo section");
    return;
  }
  if (offset >= d.macinfo_size) {
    report_complaint(symbol_read_complaints, "macro info runs off end of `.debug_macinfo' section");
    return;
  }
  dwarf2_cursor c{d.macinfo_buffer + offset, d.macinfo_buffer + d.macinfo_size};
  macro_source_node *current = nullptr;
  // A damaged record is reported and the rest of the unit's macros are
  // dropped; the reader's other errors end at the section's end.
  for (;;) {
    if (c.p >= c.end) {
      report_complaint(symbol_read_complaints, "macro info runs off end of `.debug_macinfo' section");
      return;
    }
    unsigned type = read_1_byte(c);
    switch (type) {
      case 0:
        return;
      case 1:
      case 2: {
        int line = int(uleb128_get(c));
        const char *body = read_string(c);
        if (current == nullptr)
          report_complaint(symbol_read_complaints, "debug info gives macro %s outside of any file: %s",
                           type == 1 ? "definition" : "undefinition", body);
        else if (type == 1)
          macro_definition_parse(current, line, body);
        else
          macro_remove_definition(current, line, body);
        break;
      }
      case 3: {
        int line = int(uleb128_get(c));
        std::uint64_t file = uleb128_get(c);
        current = macro_file_begin(file, line, current, comp_dir, lh);
        break;
      }
      case 4:
        if (current == nullptr) {
          report_complaint(symbol_read_complaints,
                           "macro debug info has an unmatched `close_file' directive");
          break;
        }
        current = current->parent;
        if (current == nullptr) {
          if (c.p >= c.end)
            report_complaint(symbol_read_complaints,
                             "macro info runs off end of `.debug_macinfo' section");
          else if (*c.p != 0)
            report_complaint(symbol_read_complaints,
                             "no terminating 0-type entry for macros in `.debug_macinfo' section");
          return;
        }
        break;
      case 255:
        uleb128_get(c);
        read_string(c);
        break;
      default:
        break;
    }
  }
}
