// DWARF 2 line information: rows recorded per instruction, written at the
// end as a line-number program whose address steps between frags are
// relaxable frags; in the assembler's own debugging mode also a minimal
// .debug_info, .debug_abbrev and .debug_aranges.
#include <cstring>
#include <string>
#include <vector>

#include "libtesk/xmalloc.h"
#include "zask/as.h"
#include "zask/config/target.h"

namespace zask {

namespace {

struct line_location {
  unsigned file = 0, line = 0, column = 0, flags = 0;
};
enum { LOC_STMT = 1, LOC_BB = 2 };

// An instruction's place as a frag and an offset in it. Its address is known only once frags are
// placed, so emit_sequence turns these pairs into labels.
struct line_row {
  frag_record *frag;
  valueT offset;
  line_location loc;
};

struct line_subsection {
  int subsection;
  std::vector<line_row> rows;
};

struct line_section {
  asection *section;
  std::vector<line_subsection> subs;  // ascending
  // Filled in by dwarf2_write_sections, and only when it also writes the debug info.
  asm_symbol *start = nullptr, *end = nullptr;
};

std::vector<line_section> line_sections;  // newest first when written
struct file_entry {
  std::string name;
  unsigned dir = 0;
  bool used = false;
};
// Entry 0 of files and of dirs is a filler, so numbers equal the index and start at 1. Directory 0
// means the name was not split.
std::vector<file_entry> files(1);
std::vector<std::string> dirs(1);
line_location current_loc;
bool loc_seen = false;
// File and line of the last recorded row, shared by all sections. All ones stands for no row yet.
unsigned last_line = ~0u, last_file = ~0u;
int address_size = 4;
bool dwarf64 = false;

// These shape the special opcodes, single bytes that move line and address together and add a row:
// opcode = (line delta + 5) + 14 * address delta + 10. The header carries the same three values,
// so a reader decodes with them.
constexpr int DWARF2_LINE_BASE = -5, DWARF2_LINE_RANGE = 14, DWARF2_OPCODE_BASE = 10;
constexpr int DW_LNS_copy = 1, DW_LNS_advance_pc = 2, DW_LNS_advance_line = 3, DW_LNS_set_file = 4,
              DW_LNS_set_column = 5, DW_LNS_negate_stmt = 6, DW_LNS_set_basic_block = 7,
              DW_LNS_const_add_pc = 8;
// Passed in place of a line delta to ask for the end of a sequence; it travels in a frag's offset
// just as ordinary deltas do.
constexpr offsetT end_sequence_marker = 0x7fffffff;

// Every label made here carries this one name, so labels are told apart by pointer and not looked
// up by name.
char fake_label[] = {'.', 'L', '0', 1, 0};

asm_symbol *label_here() { return symbol_new(fake_label, current_section, frag_current_offset(), current_frag); }

asm_symbol *label_at(frag_record *f, valueT offset, asection *sec) { return symbol_new(fake_label, sec, offset, f); }

// Files a row under the current section and subsection. Both are created only when a row is about
// to go in, so emit_sequence finds at least one row in each.
void record_line(valueT offset, const line_location &loc) {
  if (loc.file == 0 || loc.line == 0) return;
  // The absolute section has no contents for a row to point into: what is
  // assembled there has been refused.
  if (current_section == &jorb_abs_section) return;
  // In the assembler's own line mode a further instruction on the same source line adds no row,
  // but one after a .loc does even if it repeats. dwarf2_note_insn_line therefore has to leave
  // loc_seen set until this has run.
  if (debug_output_kind == DEBUG_DWARF2 && !loc_seen) {
    if (loc.line == last_line && loc.file == last_file) return;
  }
  last_line = loc.line;
  last_file = loc.file;
  line_section *ls = nullptr;
  for (line_section &s : line_sections)
    if (s.section == current_section) ls = &s;
  if (ls == nullptr) {
    // push_back may move the vector, so the pointer is taken from it afterwards.
    line_sections.push_back({current_section, {}, nullptr, nullptr});
    ls = &line_sections.back();
  }
  auto it = ls->subs.begin();
  while (it != ls->subs.end() && it->subsection < current_subsection) ++it;
  // Keeps subsections ascending: with 0 and 2 present, a row in 1 goes between them. emit_sequence
  // walks this order and expects addresses to rise.
  if (it == ls->subs.end() || it->subsection != current_subsection)
    it = ls->subs.insert(it, line_subsection{current_subsection, {}});
  it->rows.push_back({current_frag, offset, loc});
}

constexpr offsetT max_file_number = 1 << 20;

// Returns the table number for a name, adding directory and file as needed. With wanted 0 a
// matching entry is reused or a new one appended; any other number overwrites that entry, so the
// caller checks first that it is free.
unsigned file_index(const char *name, unsigned wanted) {
  std::string full = name;
  std::size_t slash = full.find_last_of("/\\");
  std::string dir, base = full;
  // A directory is split off only if the last slash is at index 3 or later: src/x.s gives src and
  // x.s, while /a/x.s, with its last slash at 2, stays whole as the file name.
  if (slash != std::string::npos && slash + 1 > 3) {
    dir = full.substr(0, slash);
    base = full.substr(slash + 1);
  }
  unsigned d = 0;
  if (!dir.empty()) {
    for (unsigned i = 1; i < dirs.size(); ++i)
      if (dirs[i] == dir) d = i;
    if (d == 0) {
      dirs.push_back(dir);
      d = static_cast<unsigned>(dirs.size() - 1);
    }
  }
  if (wanted == 0) {
    for (unsigned i = 1; i < files.size(); ++i)
      if (files[i].used && files[i].dir == d && files[i].name == base) return i;
    wanted = static_cast<unsigned>(files.size());
  }
  // A number past the end leaves the entries between unused; dwarf2_write_sections reports each of
  // them.
  if (wanted >= files.size()) files.resize(wanted + 1);
  files[wanted].name = base;
  files[wanted].dir = d;
  files[wanted].used = true;
  return wanted;
}

// Gives the length of what emit_inc_line_addr writes for the same pair. The two must choose the
// same branches, as dwarf2dbg_convert_frag stops the run when they disagree.
int line_advance_size(offsetT line_delta, valueT addr_delta) {
  int len = 0;
  if (line_delta == end_sequence_marker) {
    // 17 is (255 - 10) / 14 rounded down, the address step of the one-byte const_add_pc. Other
    // distances need advance_pc with an operand. The 3 added below is the end-of-sequence opcode.
    if (addr_delta == 17)
      len = 1;
    else
      len = 1 + leb128_size(addr_delta, 0);
    return len + 3;
  }
  bool need_copy = false;
  offsetT t = line_delta - DWARF2_LINE_BASE;
  // One unsigned test covers both ends: deltas from -5 to 8 give 0 to 13, 9 gives 14, and -6 wraps
  // to a huge value. Outside that range advance_line carries the delta and the special opcode
  // moves the line by 0.
  if (static_cast<valueT>(t) >= DWARF2_LINE_RANGE) {
    len = 1 + leb128_size(static_cast<valueT>(line_delta), 1);
    if (addr_delta == 0) return len + 1;
    t = 0 - DWARF2_LINE_BASE;
    need_copy = true;
  }
  valueT tmp = static_cast<valueT>(t) + DWARF2_OPCODE_BASE;
  // Line delta 1 and 4 bytes give 16 + 56 = 72, one byte. With 20 bytes the sum is 296;
  // const_add_pc takes 17 of them and leaves 58, so two bytes. The bound keeps a huge distance
  // from wrapping in the product and looking small.
  if (addr_delta < 256 + 17) {
    valueT op = tmp + addr_delta * DWARF2_LINE_RANGE;
    if (op <= 255) return len + 1;
    op -= 17 * DWARF2_LINE_RANGE;
    if (op <= 255) return len + 2;
  }
  // advance_pc, its operand and one closing byte, either copy or a special opcode. One line and
  // 300 bytes take 1 + 2 + 1 = 4.
  len += 1 + leb128_size(addr_delta, 0);
  return len + 1 + (need_copy ? 0 : 0);
}

// Writes the opcodes for one step at p and returns their length. Callers pass 32 bytes; the
// longest form with 64-bit values is 1 + 10 + 1 + 10 + 1 = 23.
int emit_inc_line_addr(offsetT line_delta, valueT addr_delta, char *p) {
  char *start = p;
  if (line_delta == end_sequence_marker) {
    if (addr_delta == 17) {
      *p++ = DW_LNS_const_add_pc;
    } else {
      *p++ = DW_LNS_advance_pc;
      p += leb128_write(p, addr_delta, 0);
    }
    *p++ = 0;
    *p++ = 1;
    *p++ = 1;
    return static_cast<int>(p - start);
  }
  bool need_copy = false;
  offsetT t = line_delta - DWARF2_LINE_BASE;
  if (static_cast<valueT>(t) >= DWARF2_LINE_RANGE) {
    *p++ = DW_LNS_advance_line;
    p += leb128_write(p, static_cast<valueT>(line_delta), 1);
    // The line has moved and the address stays, so copy is enough to add the row.
    if (addr_delta == 0) {
      *p++ = DW_LNS_copy;
      return static_cast<int>(p - start);
    }
    t = 0 - DWARF2_LINE_BASE;
    need_copy = true;
  }
  valueT tmp = static_cast<valueT>(t) + DWARF2_OPCODE_BASE;
  if (addr_delta < 256 + 17) {
    valueT op = tmp + addr_delta * DWARF2_LINE_RANGE;
    if (op <= 255) {
      *p++ = static_cast<char>(op);
      return static_cast<int>(p - start);
    }
    op -= 17 * DWARF2_LINE_RANGE;
    if (op <= 255) {
      *p++ = DW_LNS_const_add_pc;
      *p++ = static_cast<char>(op);
      return static_cast<int>(p - start);
    }
  }
  *p++ = DW_LNS_advance_pc;
  p += leb128_write(p, addr_delta, 0);
  // After advance_line both registers are in place and copy adds the row. Otherwise tmp, from 10
  // to 23, is itself a special opcode that moves the line with no address step.
  if (need_copy)
    *p++ = DW_LNS_copy;
  else
    *p++ = static_cast<char>(tmp);
  return static_cast<int>(p - start);
}

void out_byte(int b) { frag_append_byte(b & 0xff); }
void out_uleb(valueT v) {
  char buf[16];
  int n = leb128_write(buf, v, 0);
  for (int i = 0; i < n; ++i) out_byte(buf[i]);
}
// The target's own routine stores the bytes, so the number gets the target's byte order.
void out_number(valueT v, int n) { target->number_to_chars(frag_alloc_bytes(static_cast<unsigned long>(n)), v, n); }
void out_string(const std::string &s) {
  for (char c : s) out_byte(c);
  out_byte(0);
}

void out_expr(asm_expression *e, int n) { emit_expression_value(e, static_cast<unsigned>(n)); }

// Writes end - start + addend as an expression, so the labels may still be waiting for their final
// place.
void out_difference(asm_symbol *end, asm_symbol *start, int n, offsetT addend = 0) {
  asm_expression e;
  e.op = op_subtract;
  e.add_symbol = end;
  e.op_symbol = start;
  e.add_number = addend;
  out_expr(&e, n);
}

void out_symbol(asm_symbol *s, int n) {
  asm_expression e;
  e.op = op_symbol;
  e.add_symbol = s;
  out_expr(&e, n);
}

void emit_advance(offsetT line_delta, valueT addr_delta) {
  char buf[32];
  int n = emit_inc_line_addr(line_delta, addr_delta, buf);
  for (int i = 0; i < n; ++i) out_byte(buf[i]);
}

// For a step between frags, whose distance is not known yet. It reserves room for the largest
// distance and keeps the line delta in the frag's offset and the distance as its symbol, where the
// sizing and converting functions below read them.
void emit_relaxable_advance(offsetT line_delta, asm_symbol *to, asm_symbol *from) {
  asm_expression e;
  e.op = op_subtract;
  e.add_symbol = to;
  e.op_symbol = from;
  int max = line_advance_size(line_delta, ~static_cast<valueT>(0));
  frag_start_variant(frag_line_advance, max, max, 1, expr_to_symbol(&e), line_delta, nullptr);
}

// The end of a section's contents so far: its last frag and the bytes
// written in it.
void section_end(line_section &ls, frag_record **frag, valueT *bytes) {
  section_info *info = section_info_of(ls.section);
  subsection_chain *last = info->first_chain;
  // The chains of one section lie side by side in a list that goes on into other sections, so the
  // walk stops at the first foreign one.
  for (subsection_chain *c = info->first_chain; c != nullptr && c->section == ls.section; c = c->next) last = c;
  if (last == current_chain) {
    *frag = last->last;
    *bytes = frag_current_offset();
  } else {
    // A chain that is not current has its open frag saved; its bytes so far end it.
    *frag = last->current;
    *bytes = static_cast<valueT>(libtesk::obstack_next_free(&last->frags) - last->current->contents());
  }
}

// The alignment is an exponent: 2 gives mask 3, and 0 gives mask 0, which rounds nothing.
valueT alignment_mask(const line_section &ls) {
  return (static_cast<valueT>(1) << section_alignment_of(ls.section)) - 1;
}

frag_record *first_frag(const line_section &ls) { return section_info_of(ls.section)->first_chain->first; }

// A label at the section's end: the end of its last frag's bytes, rounded
// up to the section's alignment as an address.  The frag itself need not
// start at an aligned address (one after a relaxed MIPS16 branch may start
// at 2 mod 4), so the rounding is of the address the frag's bytes end at,
// known only once the frags are placed.
asm_symbol *section_end_label(line_section &ls) {
  frag_record *frag;
  valueT bytes;
  section_end(ls, &frag, &bytes);
  const valueT mask = alignment_mask(ls);
  // Without alignment, or with a single frag, the offset can be rounded right away: 10 bytes and
  // mask 3 give 13 & ~3 = 12.
  if (mask == 0 || frag == first_frag(ls)) return label_at(frag, (bytes + mask) & ~mask, ls.section);
  asm_symbol *start = label_at(first_frag(ls), 0, ls.section);
  // Builds start + ((last - start + mask) & ~mask) out of symbols, to be worked out after
  // placement. A length of 14 with mask 3 gives 17 & ~3 = 16. Rounding the length rounds the
  // address too, because the section's start is aligned.
  asm_expression length;
  length.op = op_subtract;
  length.add_symbol = label_at(frag, bytes, ls.section);
  length.op_symbol = start;
  length.add_number = static_cast<offsetT>(mask);
  asm_expression down;
  down.op = op_constant;
  down.add_number = static_cast<offsetT>(~mask);
  asm_expression rounded;
  rounded.op = op_bit_and;
  rounded.add_symbol = expr_to_symbol(&length);
  rounded.op_symbol = expr_to_symbol(&down);
  asm_expression end;
  end.op = op_add;
  end.add_symbol = start;
  end.op_symbol = expr_to_symbol(&rounded);
  return expr_to_symbol(&end);
}

// Writes a section's rows as one sequence. The locals follow the registers a reader keeps, so
// file, column and flag opcodes go out only on a change.
void emit_sequence(line_section &ls) {
  // The values a reader starts a sequence with; the statement flag agrees with the default of 1 in
  // the header.
  unsigned file = 1, line = 1, column = 0, flags = LOC_STMT;
  frag_record *last_frag = nullptr;
  valueT last_offset = 0;
  asm_symbol *last_label = nullptr;
  for (line_subsection &sub : ls.subs) {
    for (line_row &r : sub.rows) {
      if (r.loc.file != file) {
        out_byte(DW_LNS_set_file);
        out_uleb(r.loc.file);
        file = r.loc.file;
      }
      if (r.loc.column != column) {
        out_byte(DW_LNS_set_column);
        out_uleb(r.loc.column);
        column = r.loc.column;
      }
      if ((r.loc.flags ^ flags) & LOC_STMT) {
        out_byte(DW_LNS_negate_stmt);
        flags ^= LOC_STMT;
      }
      if (r.loc.flags & LOC_BB) out_byte(DW_LNS_set_basic_block);
      offsetT line_delta = static_cast<offsetT>(r.loc.line) - static_cast<offsetT>(line);
      // The first row sets the address outright with an extended opcode: 0, a length of address
      // plus opcode byte, 2, then the address. The line step follows with no address step.
      if (last_frag == nullptr) {
        out_byte(0);
        out_byte(address_size + 1);
        out_byte(2);
        out_symbol(label_at(r.frag, r.offset, ls.section), address_size);
        emit_advance(line_delta, 0);
      } else if (r.frag == last_frag) {
        // Both rows lie in one frag, so the distance is a plain number and needs no relaxing.
        emit_advance(line_delta, r.offset - last_offset);
      } else {
        emit_relaxable_advance(line_delta, label_at(r.frag, r.offset, ls.section), last_label);
      }
      last_frag = r.frag;
      last_offset = r.offset;
      last_label = label_at(r.frag, r.offset, ls.section);
      line = r.loc.line;
    }
  }
  // Within the section's first frag, which starts at an aligned address,
  // the distance to the end is known now.
  frag_record *end_frag;
  valueT end_bytes;
  section_end(ls, &end_frag, &end_bytes);
  const valueT mask = alignment_mask(ls);
  // An end at 10 with mask 3 rounds to 12, so a last row at 8 gives a step of 4. last_label is set
  // by now, since a section is listed only together with a row.
  if (end_frag == last_frag && end_frag == first_frag(ls))
    emit_advance(end_sequence_marker, ((end_bytes + mask) & ~mask) - last_offset);
  else
    emit_relaxable_advance(end_sequence_marker, section_end_label(ls), last_label);
}

// Gives a symbol made earlier its place at the current spot, which lets a length field refer to an
// end not yet written.
void define_here(asm_symbol *s) {
  S_SET_SEGMENT(s, current_section);
  symbol_value_set(s, frag_current_offset());
  symbol_frag_set(s, current_frag);
}

// The length resolves only after the caller has passed *end to define_here. An end 100 bytes past
// the start gives 96 in the 4-byte form. The 64-bit form puts four bytes of ones ahead of an
// 8-byte length.
void out_unit_length(asm_symbol **after_length, asm_symbol **end) {
  *end = symbol_make_unlinked(fake_label, &jorb_und_section, 0, &zero_address_frag);
  if (dwarf64) {
    out_number(0xffffffff, 4);
    asm_symbol *start = label_here();
    out_difference(*end, start, 8, -8);
    *after_length = label_here();
  } else {
    asm_symbol *start = label_here();
    // The length counts from after itself.
    out_difference(*end, start, 4, -4);
    *after_length = start;
  }
}

}  // namespace

void dwarf2_handle_file_directive(int) {
  dwarf2_file_directive_name();
}

// Handles both forms of .file. A quoted name goes to s_file_directive and gives null; a numbered
// one is entered in the table and its name returned. Errors give null as well.
char *dwarf2_file_directive_name() {
  skip_blank();
  if (*input_pointer == '"') {
    s_file_directive(0);
    return nullptr;
  }
  // read_absolute_value returns just a value, so a failure shows in the error count. The name is
  // still read to bring the reader to the end of the statement before the directive is dropped.
  int errors_before = msg_error_count();
  offsetT n = read_absolute_value();
  bool number_refused = msg_error_count() != errors_before;  // already said
  int len;
  char *name = read_string_operand(&len);
  if (name == nullptr) return nullptr;
  expect_end_of_statement();
  if (number_refused) return nullptr;
  if (n < 1) {
    msg_error("file number less than one");
    return nullptr;
  }
  // The line program lists every number up to the highest, so a wild one
  // would cost memory and an error for each gap: refuse it at once.
  if (n > max_file_number) {
    msg_error("file number %ld too large", static_cast<long>(n));
    return nullptr;
  }
  if (static_cast<std::size_t>(n) < files.size() && files[static_cast<std::size_t>(n)].used) {
    msg_error("file number %ld already allocated", static_cast<long>(n));
    return nullptr;
  }
  file_index(name, static_cast<unsigned>(n));
  return name;
}

// Stores a position for the next instruction and makes no row itself. A refused file number leaves
// the former position in place; a missing column counts as 0.
void dwarf2_handle_loc_directive(int) {
  offsetT file = read_absolute_value();
  skip_blank();
  offsetT line = read_absolute_value();
  skip_blank();
  offsetT column = 0;
  if (!at_end_of_statement()) column = read_absolute_value();
  skip_blank();
  expect_end_of_statement();
  if (file < 1) {
    msg_error("file number less than one");
    return;
  }
  if (static_cast<std::size_t>(file) >= files.size() || !files[static_cast<std::size_t>(file)].used) {
    msg_error("unassigned file number %ld", static_cast<long>(file));
    return;
  }
  current_loc.file = static_cast<unsigned>(file);
  current_loc.line = static_cast<unsigned>(line);
  current_loc.column = static_cast<unsigned>(column);
  current_loc.flags = LOC_STMT;
  loc_seen = true;
  if (listing_flags) {
    file_entry &f = files[static_cast<std::size_t>(file)];
    std::string path = f.dir ? dirs[f.dir] + "/" + f.name : f.name;
    listing_note_source_file(path.c_str());
    listing_note_source_line(static_cast<int>(line));
  }
}

// Called after size bytes of an instruction have been put out. The position comes from a waiting
// .loc, else from the current input line if the assembler makes its own line info; otherwise
// nothing is recorded.
void dwarf2_note_insn_line(int size) {
  line_location loc;
  if (loc_seen) {
    loc = current_loc;
    // Here a .loc serves one instruction and is spent at once. In the other mode the flag has to
    // last until record_line has looked at it.
    if (debug_output_kind != DEBUG_DWARF2) loc_seen = false;
  } else if (debug_output_kind == DEBUG_DWARF2) {
    const char *file;
    unsigned line;
    input_where(&file, &line);
    if (file == nullptr) return;
    loc.file = file_index(file, 0);
    loc.line = line;
    loc.flags = LOC_STMT;
  } else {
    return;
  }
  // The row belongs to the instruction's first byte: offset 12 after a 4-byte instruction gives 8.
  record_line(frag_current_offset() - static_cast<valueT>(size), loc);
  if (debug_output_kind == DEBUG_DWARF2) loc_seen = false;
}

// Sizes a line-advance frag from its present distance and keeps the result in subtype, which the
// next pass compares against.
int dwarf2_frag_estimate(frag_record *f) {
  valueT delta = resolve_symbol_value(f->symbol);
  f->subtype = static_cast<std::uint32_t>(line_advance_size(f->offset, delta));
  return static_cast<int>(f->subtype);
}

// Returns the change since the last pass, negative if the frag shrank: from 2 bytes to 1 gives -1.
int dwarf2_frag_relax(frag_record *f) {
  int old = static_cast<int>(f->subtype);
  return dwarf2_frag_estimate(f) - old;
}

// Turns a settled frag into plain bytes. It checks that the reserved room suffices and that the
// written length matches the computed one, then makes the frag ordinary fill with no variable part
// left.
void dwarf2dbg_convert_frag(frag_record *f) {
  valueT delta = resolve_symbol_value(f->symbol);
  int size = static_cast<int>(f->subtype);
  if (f->variable_size < size) msg_assert_fail("zask/dwarf2dbg", 1400, "dwarf2dbg_convert_frag");
  char buf[32];
  int n = emit_inc_line_addr(f->offset, delta, buf);
  if (n != line_advance_size(f->offset, delta)) msg_assert_fail("zask/dwarf2dbg", 1410, "emit_inc_line_addr");
  // The relaxed size was chosen for this delta; pad a shorter form is not needed
  // since the size is recomputed from the same value.
  std::memcpy(f->contents() + f->fixed_size, buf, static_cast<std::size_t>(n));
  f->fixed_size += n;
  f->type = frag_fill;
  f->variable_size = 0;
  f->offset = 0;
  f->symbol = nullptr;
}

// Has to run after the sources are read and before the frags are finished, as it adds frags of its
// own. The line program is written if there are rows, if the assembler makes debug info, or if the
// object already has a .debug_info section.
void dwarf2_write_sections() {
  bool any = false;
  for (line_section &s : line_sections)
    for (line_subsection &sub : s.subs)
      if (!sub.rows.empty()) any = true;
  if (!any && debug_output_kind != DEBUG_DWARF2 && jorb_get_section_by_name(output_handle, ".debug_info") == nullptr)
    return;
  dwarf64 = target->dwarf2_uses_64bit_addresses && target->dwarf2_uses_64bit_addresses();
  address_size = dwarf64 ? 8 : 4;
  int offset_size = dwarf64 ? 8 : 4;

  asection *saved = current_section;
  int saved_sub = current_subsection;
  asection *line_sec = subseg_create_named(".debug_line", 0);
  jorb_set_section_flags(output_handle, line_sec, SEC_READONLY);
  asm_symbol *line_start = label_here();
  asm_symbol *after_length, *line_end;
  out_unit_length(&after_length, &line_end);
  (void)after_length;
  out_number(2, 2);
  asm_symbol *header_end = symbol_make_unlinked(fake_label, &jorb_und_section, 0, &zero_address_frag);
  asm_symbol *header_start = nullptr;
  {
    // Header length counts from the byte after itself.
    asm_symbol *here = label_here();
    out_difference(header_end, here, offset_size, -offset_size);
    header_start = here;
  }
  (void)header_start;
  out_byte(1);
  out_byte(1);
  out_byte(DWARF2_LINE_BASE);
  out_byte(DWARF2_LINE_RANGE);
  out_byte(DWARF2_OPCODE_BASE);
  // Operand counts for opcodes 1 to 9, which let a reader skip one it does not know. The number of
  // entries must stay one less than DWARF2_OPCODE_BASE.
  const int opcode_lengths[9] = {0, 1, 1, 1, 1, 0, 0, 0, 1};
  for (int l : opcode_lengths) out_byte(l);
  for (std::size_t i = 1; i < dirs.size(); ++i) out_string(dirs[i]);
  out_byte(0);
  for (std::size_t i = 1; i < files.size(); ++i) {
    // Numbers skipped by .file directives show up here. zask_main counts errors after this call,
    // so they bear on whether the object is kept.
    if (!files[i].used) msg_error("unassigned file number %ld", static_cast<long>(i));
    out_string(files[i].used ? files[i].name : "");
    out_uleb(files[i].dir);
    out_uleb(0);
    out_uleb(0);
  }
  out_byte(0);
  define_here(header_end);
  for (auto it = line_sections.rbegin(); it != line_sections.rend(); ++it) emit_sequence(*it);
  define_here(line_end);
  (void)line_start;

  if (any && debug_output_kind == DEBUG_DWARF2) {
    asection *info_sec = subseg_create_named(".debug_info", 0);
    jorb_set_section_flags(output_handle, info_sec, SEC_READONLY);
    asection *abbrev_sec = subseg_create_named(".debug_abbrev", 0);
    jorb_set_section_flags(output_handle, abbrev_sec, SEC_READONLY);
    asection *aranges_sec = subseg_create_named(".debug_aranges", 0);
    jorb_set_section_flags(output_handle, aranges_sec, SEC_READONLY);
    section_raise_alignment(aranges_sec, address_size == 8 ? 4 : 3);

    // Section start and end labels.
    for (line_section &ls : line_sections) {
      section_info *si = section_info_of(ls.section);
      ls.start = label_at(si->first_chain->first, 0, ls.section);
      ls.end = section_end_label(ls);
    }

    subseg_switch(aranges_sec, 0);
    asm_symbol *ar_start = label_here();
    asm_symbol *ar_end = symbol_make_unlinked(fake_label, &jorb_und_section, 0, &zero_address_frag);
    out_difference(ar_end, ar_start, 4, -4);
    out_number(2, 2);
    out_symbol(section_symbol(info_sec), 4);
    out_byte(address_size);
    out_byte(0);
    for (int i = 0; i < 4; ++i) out_byte(0);
    if (address_size == 8)
      for (int i = 0; i < 4; ++i) out_byte(0);
    // One start and length for each section with rows; the pair of zeros after the loop ends the
    // list.
    for (auto it = line_sections.rbegin(); it != line_sections.rend(); ++it) {
      out_symbol(it->start, address_size);
      out_difference(it->end, it->start, address_size);
    }
    out_number(0, address_size);
    out_number(0, address_size);
    define_here(ar_end);

    subseg_switch(abbrev_sec, 0);
    // Describes entry 1 as pairs of attribute and form. What goes into .debug_info below must keep
    // the same order and sizes: the line table offset, two addresses if there is a single section,
    // three strings and a 2-byte number.
    out_uleb(1);
    out_uleb(0x11);
    out_byte(0);
    out_uleb(0x10);
    out_uleb(0x06);
    // Several sections have no one address range, so the start and end are then left out both here
    // and in .debug_info.
    bool single = line_sections.size() == 1;
    if (single) {
      out_uleb(0x11);
      out_uleb(0x01);
      out_uleb(0x12);
      out_uleb(0x01);
    }
    out_uleb(0x03);
    out_uleb(0x08);
    out_uleb(0x1b);
    out_uleb(0x08);
    out_uleb(0x25);
    out_uleb(0x08);
    out_uleb(0x13);
    out_uleb(0x05);
    out_uleb(0);
    out_uleb(0);
    out_byte(0);

    subseg_switch(info_sec, 0);
    asm_symbol *info_after, *info_end;
    out_unit_length(&info_after, &info_end);
    out_number(2, 2);
    out_symbol(section_symbol(abbrev_sec), offset_size);
    out_byte(address_size);
    out_uleb(1);
    out_symbol(section_symbol(line_sec), 4);
    if (single) {
      out_symbol(line_sections[0].start, address_size);
      out_symbol(line_sections[0].end, address_size);
    }
    // Rows exist and record_line takes none with file 0, so entry 1 must be there by now.
    if (files.size() < 2) msg_internal_abort("zask/dwarf2dbg", 1500, "out_debug_info");
    // A source that numbers its files from 2 has had its error with the
    // file table; the unit is then named by an empty text.
    std::string name;
    if (files[1].used) name = files[1].dir ? dirs[files[1].dir] + "/" + files[1].name : files[1].name;
    out_string(name);
    const char *cwd = current_directory_cached();
    // A directory that cannot be read still gets its string, as the entry's layout is fixed by the
    // abbreviation.
    out_string(cwd ? cwd : "");
    out_string(std::string("Zunt AS ") + zask_version);
    out_number(0x8001, 2);
    define_here(info_end);
  }
  // Output goes back to where it stood before the debug sections were written.
  subseg_switch(saved, saved_sub);
}

// Each table keeps its one filler entry, so numbering starts at 1 again in the next run.
void dwarf2_reset() {
  line_sections.clear();
  files.assign(1, file_entry{});
  dirs.assign(1, std::string());
  current_loc = line_location{};
  loc_seen = false;
  last_line = last_file = ~0u;
  address_size = 4;
  dwarf64 = false;
}

}  // namespace zask
