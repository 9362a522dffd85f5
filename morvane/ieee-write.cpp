// The IEEE-695 debugging writer: a writer of the store whose callbacks
// build the records into lists of byte chunks (global types, and per unit
// its types, variables and functions, C++ records, lines and address
// ranges), joined at the end into one part and stored as the contents of a
// ".debug" section.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "libtesk/xmalloc.h"
#include "morvane/debug-private.h"
#include "morvane/debug.h"
#include "morvane/ieee-records.h"
#include "morvane/tools.h"

namespace {

// Capacity of one chunk. write_byte links a new chunk once used reaches this, so a record may be
// split between two chunks at any byte.
constexpr std::size_t chunk_bytes = 490;

// A link in a byte list. The next pointer doesn't own what follows: writer::chunks owns each
// chunk, and bytes past used are not part of the output.
struct ieee_chunk {
  ieee_chunk *next;
  std::size_t used;
  jorb_byte bytes[chunk_bytes];
};

// A list is just two pointers into chunks owned elsewhere, so copying one is cheap and both copies
// then share the same chunks. Head and tail are null together.
struct ieee_buflist {
  ieee_chunk *head = nullptr;
  ieee_chunk *tail = nullptr;
  bool empty() const { return head == nullptr; }
};

struct ieee_class_info;

// An entry of the type stack: the index that records use for the type, plus the facts later
// callbacks need, such as its size, its sign and the type block it belongs to.
struct ieee_type_info {
  jorb_vma index = 0;
  unsigned int size = 0;
  const char *name = nullptr;
  // Definition bytes held back until the entry is popped. pop writes them to the type block,
  // pop_unused drops them.
  ieee_buflist deferred;
  // The structure record being collected between struct_begin and struct_end. A list that isn't
  // empty marks the entry as an open structure.
  ieee_buflist strdef;
  ieee_class_info *classdef = nullptr;
  bool is_unsigned = false;
  bool is_reference = false;
  // True when the definition belongs in the unit's type block and not in the global one. Types
  // built from a local type inherit it, and so do structures that contain one.
  bool localp = false;
  // Set for a structure that is already written. Its callbacks still run and keep the stack
  // balanced, but its fields are dropped and its record isn't joined to a type block.
  bool ignorep = false;
};

struct ieee_class_info {
  jorb_vma indx;
  ieee_buflist members;
  // The number of attribute records in members. class_end writes it ahead of them, so any code
  // that adds a record to members must raise it by the same amount.
  unsigned int member_count;
  const char *vclass;
  bool ownvptr;
  jorb_vma voffset;
  // Name of the method whose variants are being reported, or null between methods. The begin,
  // variant and end callbacks check it to catch calls out of order.
  const char *method;
  // Records for members of reference type. They are complete records with their own name index, so
  // member_count doesn't include them.
  ieee_buflist refs;
};

// One of several types that share a name. Entries are told apart by id, which is the store's id in
// the tags table but the index of the target type in the typedefs table.
struct ieee_named_type {
  ieee_named_type *next;
  unsigned int id;
  ieee_type_info type;
  debug_kind_code kind;  // 0 when defined; the kind of a tag known only by reference
};

// The hash entry must stay the first member, because the table hands out jorb_hash_entry pointers
// that are cast to this type.
struct named_entry {
  jorb_hash_entry root;
  ieee_named_type *types;
};

// An enumeration known by tag. An entry that isn't defined yet was made by a reference and only
// reserves the index. The names and values arrays are kept as pointers, so they must stay alive as
// long as the writer is in use.
struct ieee_enum_entry {
  ieee_enum_entry *next;
  jorb_vma index;
  bool defined;
  const char *tag;
  const char **names;
  jorb_signed_vma *values;
};

struct ieee_array_entry {
  jorb_signed_vma low, high;
  jorb_vma index;
};

// Indices of types already derived from one base type, whose own index is the position in
// writer::derived. Zero means that no such type has been made yet.
struct ieee_derived_entry {
  jorb_vma pointer = 0, function = 0, const_index = 0, volatile_index = 0;
  std::vector<ieee_array_entry> arrays;
};

// An address range from low up to, but not including, high.
struct ieee_range {
  jorb_vma low, high;
};

// A parameter held until the function's first block begins, because the function header still
// lacks its start address when parameters are reported.
struct ieee_pending_param {
  const char *name;
  jorb_vma type;
  bool is_reference;
  debug_param_kind kind;
  jorb_vma value;
};

struct writer {
  jorb *output = nullptr;
  bool failed = false;
  // The list that the write functions append to. It points at the list object and not at a chunk,
  // so it stays right when chunks are added or another list is joined on.
  ieee_buflist *current = nullptr;
  const char *filename = nullptr;
  std::string module_name;
  // The global types and data last for the whole run. The other four belong to the open unit:
  // close_unit joins their contents into data or vars, and begin_unit empties them.
  ieee_buflist global_types, data, unit_types, vars, cxx, linenos;
  std::vector<ieee_range> unit_ranges, all_ranges;
  // Start addresses of the open blocks, innermost last. block_end pairs its address with the back
  // element.
  std::vector<jorb_vma> pending_ranges;
  std::vector<ieee_type_info> stack;  // the top is the back
  jorb_vma type_index = ieee::first_type_index;
  jorb_vma name_index = ieee::first_name_index;
  jorb_hash_table typedefs{}, tags{};
  // Tells the destructor that both hash tables exist. build_part sets it after the second one is
  // made.
  bool tables_made = false;
  ieee_enum_entry *enums = nullptr;
  std::vector<ieee_derived_entry> derived;
  jorb_vma complex4 = 0, complex8 = 0;
  // 0 outside functions, 1 while a function header is open, and 2 or more inside its blocks.
  // block_begin and function_end choose or check their work by it.
  unsigned int block_depth = 0;
  const char *function_name = nullptr;
  ieee_buflist fntype, fnargs;
  unsigned int fnargcount = 0;
  std::vector<ieee_pending_param> pending_params;
  const char *line_file = nullptr;
  jorb_vma line_name_index = 0;
  // The latest line entry, not yet written. Null means that none is held.
  const char *pending_line_file = nullptr;
  std::uint32_t pending_line = 0;
  jorb_vma pending_line_address = 0;
  // Highest end address of any block so far. close_unit uses it as the end of the block that holds
  // the C++ records.
  jorb_vma high_address = 0;

  // Unique pointers keep each chunk at a fixed address while the vector grows, which the raw links
  // in the lists depend on.
  std::vector<std::unique_ptr<ieee_chunk>> chunks;   // every chunk made
  std::vector<std::unique_ptr<char[]>> texts;         // names made here
  std::vector<std::unique_ptr<ieee_class_info>> classes;

  ~writer() {
    if (tables_made) {
      jorb_hash_table_free(&typedefs);
      jorb_hash_table_free(&tags);
    }
    for (ieee_enum_entry *e = enums; e != nullptr;) {
      ieee_enum_entry *next = e->next;
      delete e;
      e = next;
    }
  }
};

// Used when the callbacks come in an order or with a kind the writer can't handle. Data that can't
// be expressed, such as an odd integer size, makes the callback return false instead.
[[noreturn]] void broken(const char *what) {
  std::fprintf(stderr, "IEEE-695 debugging writer: %s\n", what);
  std::abort();
}

void check(bool holds, const char *what) {
  if (!holds) broken(what);
}

writer &wr(void *p) { return *static_cast<writer *>(p); }

// Copies the text with its terminator. The returned pointer stays valid until the writer is
// destroyed, even if texts grows, since only the unique pointers move.
const char *keep_text(writer &w, const std::string &text) {
  auto copy = std::make_unique<char[]>(text.size() + 1);
  std::memcpy(copy.get(), text.c_str(), text.size() + 1);
  w.texts.push_back(std::move(copy));
  return w.texts.back().get();
}

ieee_chunk *new_chunk(writer &w) {
  w.chunks.push_back(std::make_unique<ieee_chunk>());
  ieee_chunk *c = w.chunks.back().get();
  c->next = nullptr;
  c->used = 0;
  return c;
}

// Gives an empty list its first chunk, so the list stops being empty even if nothing is written to
// it. Code that needs to know whether a list was unused must test it before this call.
void select_list(writer &w, ieee_buflist &list) {
  if (list.empty()) list.head = list.tail = new_chunk(w);
  w.current = &list;
}

// Joins by linking, without copying bytes. The two lists share chunks afterwards, so writing must
// go on through the joined list and the other one has to be reset before it is used again. Partly
// filled chunks in the middle do no harm, as readers go by used.
void append_list(ieee_buflist &list, const ieee_buflist &other) {
  if (other.empty()) return;
  if (list.empty()) {
    list = other;
    return;
  }
  list.tail->next = other.head;
  list.tail = other.tail;
}

// Needs a list chosen by select_list, since it uses the tail without a test. The result is true in
// every case and serves to chain calls with &&, so some callers ignore it.
bool write_byte(writer &w, int b) {
  ieee_buflist &list = *w.current;
  if (list.tail->used >= chunk_bytes) {
    ieee_chunk *c = new_chunk(w);
    list.tail->next = c;
    list.tail = c;
  }
  list.tail->bytes[list.tail->used++] = static_cast<jorb_byte>(b);
  return true;
}

bool write_2bytes(writer &w, int v) { return write_byte(w, (v >> 8) & 0xff) && write_byte(w, v & 0xff); }

// Values up to 0x7f take one byte. Larger ones take 0x80 plus the byte count, then the bytes from
// the highest down: 0x80 gives 81 80, and 0x1234 gives 82 12 34.
bool write_number(writer &w, jorb_vma v) {
  if (v <= 0x7f) return write_byte(w, static_cast<int>(v));
  int n = 0;
  for (jorb_vma t = v; t != 0; t >>= 8) n++;
  if (n > 8) {
    std::fprintf(stderr, tool_text("IEEE numeric overflow: 0x%08lx%08lx\n"),
                 static_cast<unsigned long>((static_cast<std::uint64_t>(v) >> 32) & 0xffffffff),
                 static_cast<unsigned long>(v & 0xffffffff));
    return false;
  }
  write_byte(w, 0x80 + n);
  for (int i = n - 1; i >= 0; i--) write_byte(w, static_cast<int>((v >> (8 * i)) & 0xff));
  return true;
}

// Writes a length and then the characters without a terminator. Up to 127 characters the length is
// one byte; 200 characters give the short_name code and c8; 256 or more give the long_name code
// and two bytes. Null is written as an empty name, and more than 65535 characters fail.
bool write_id(writer &w, const char *text) {
  if (text == nullptr) text = "";
  const std::size_t len = std::strlen(text);
  if (len <= 0x7f) {
    write_byte(w, static_cast<int>(len));
  } else if (len <= 0xff) {
    write_byte(w, ieee::short_name);
    write_byte(w, static_cast<int>(len));
  } else if (len <= 0xffff) {
    write_byte(w, ieee::long_name);
    write_2bytes(w, static_cast<int>(len));
  } else {
    std::fprintf(stderr, tool_text("IEEE string length overflow: %u\n"), static_cast<unsigned>(len));
    return false;
  }
  for (std::size_t i = 0; i < len; i++) write_byte(w, static_cast<unsigned char>(text[i]));
  return true;
}

// Assigns a value to a name index. A call writes one record, which is what the member counts of
// class records count.
bool write_asn(writer &w, jorb_vma indx, jorb_vma value) {
  return write_2bytes(w, (ieee::asn_record << 8) | ieee::record_marker) && write_number(w, indx) &&
         write_number(w, value);
}

bool write_atn65(writer &w, jorb_vma indx, const char *text) {
  return write_2bytes(w, (ieee::atn_record << 8) | ieee::record_marker) && write_number(w, indx) &&
         write_number(w, 0) && write_number(w, 65) && write_id(w, text);
}

// Opens a block in an empty list and leaves that list selected. The be_record that ends the block
// is written by close_unit or, for the global types, by build_part.
bool write_header(writer &w, ieee_buflist &list, int kind, const char *name) {
  select_list(w, list);
  return write_byte(w, ieee::bb_record) && write_byte(w, kind) && write_number(w, 0) && write_id(w, name);
}

// Selects the unit's or the global type block, giving it its header first.
bool select_type_block(writer &w, bool localp) {
  // The emptiness test must come before select_list, which would hide that the header is still to
  // be written.
  if (localp) {
    if (w.unit_types.empty()) return write_header(w, w.unit_types, 1, w.module_name.c_str());
    select_list(w, w.unit_types);
  } else {
    if (w.global_types.empty()) return write_header(w, w.global_types, 2, "");
    select_list(w, w.global_types);
  }
  return true;
}

// Selects the block first so that its header comes before the joined bytes. The block stays
// selected, and the next write lands after them.
bool append_to_type_block(writer &w, bool localp, const ieee_buflist &list) {
  if (!select_type_block(w, localp)) return false;
  append_list(localp ? w.unit_types : w.global_types, list);
  return true;
}

// The reference is good only until the next push or pop. Callers copy the entry or call top again
// after changing the stack.
ieee_type_info &top(writer &w) {
  check(!w.stack.empty(), "type stack is empty");
  return w.stack.back();
}

// Depth 0 is the top, 1 the entry beneath it.
ieee_type_info &below(writer &w, std::size_t depth) {
  check(w.stack.size() > depth, "type stack too short");
  return w.stack[w.stack.size() - 1 - depth];
}

void push(writer &w, jorb_vma index, unsigned int size, bool is_unsigned, bool localp) {
  ieee_type_info t;
  t.index = index;
  t.size = size;
  t.is_unsigned = is_unsigned;
  t.localp = localp;
  w.stack.push_back(t);
}

// For a type that no record will refer to: a deferred function definition is dropped with the
// entry.
jorb_vma pop_unused(writer &w) {
  jorb_vma index = top(w).index;
  w.stack.pop_back();
  return index;
}

// For a type about to be referred to by its index, so its deferred definition is written now. That
// selects a type block, so callers must pop first and select their own list afterwards.
jorb_vma pop(writer &w) {
  ieee_type_info t = top(w);
  w.stack.pop_back();
  if (!t.deferred.empty()) append_to_type_block(w, t.localp, t.deferred);
  return t.index;
}

// Starts a type record and pushes its entry; the caller then writes the code and operands straight
// after. An index of all ones asks for a new one, while a tag already referred to passes the index
// it was given. With a target, the record is collected there instead of in a type block.
bool define_named_type(writer &w, const char *name, jorb_vma index, unsigned int size, bool is_unsigned, bool localp,
                       ieee_buflist *target) {
  if (index == jorb_vma_all_ones) index = w.type_index++;
  // The same name index goes into the name record and the type record, which ties the two
  // together. It is used up even for a type without a name.
  const jorb_vma nindx = w.name_index++;
  if (target == nullptr) {
    if (!select_type_block(w, localp)) return false;
  } else {
    select_list(w, *target);
  }
  push(w, index, size, is_unsigned, localp);
  return write_byte(w, ieee::nn_record) && write_number(w, nindx) && write_id(w, name) &&
         write_byte(w, ieee::ty_record) && write_number(w, index) && write_byte(w, ieee::record_marker) &&
         write_number(w, nindx);
}

bool define_anonymous(writer &w, unsigned int size, bool is_unsigned, bool localp) {
  return define_named_type(w, nullptr, jorb_vma_all_ones, size, is_unsigned, localp, nullptr);
}

// Grows the table by doubling until the index fits: index 40 in a table of 16 makes it 64. A later
// call may move the table, so a reference must not be kept across one.
ieee_derived_entry &derived(writer &w, jorb_vma index) {
  if (index >= w.derived.size()) {
    std::size_t size = w.derived.empty() ? 16 : w.derived.size();
    while (size <= index) size *= 2;
    w.derived.resize(size);
  }
  return w.derived[static_cast<std::size_t>(index)];
}

// Public is 0, private 1 and protected 2. Callers add their own flags to it, for example 4 for
// static members.
int visibility_code(debug_visibility v) {
  switch (v) {
    case DEBUG_VIS_PUBLIC: return 0;
    case DEBUG_VIS_PROTECTED: return 2;
    case DEBUG_VIS_PRIVATE: return 1;
    case DEBUG_VIS_IGNORE: return 0;  // the records have no code for it
    default: broken("unknown visibility");
  }
}

// ---------------------------------------------------------------------------
// Ranges.

void range_add(std::vector<ieee_range> &list, jorb_vma low, jorb_vma high) {
  // Keeps the list sorted and free of overlaps, with touching ranges merged. Empty ranges and
  // those with an all-ones end are ignored, so a variable of unknown size 0 adds nothing.
  if (low == high || low == jorb_vma_all_ones || high == jorb_vma_all_ones) return;
  std::size_t i = 0;
  while (i < list.size() && list[i].high < low) i++;
  // The loop stopped at the first range that ends at or after low, so this test alone decides
  // whether they meet. Adding 20-32 to {10-20, 30-40} first widens 10-20 to 10-32.
  if (i < list.size() && list[i].low <= high) {
    ieee_range &r = list[i];
    if (low < r.low) r.low = low;
    if (high > r.high) r.high = high;
    std::size_t j = i + 1;
    // The widened range may now reach its successors. In the same example 30-40 starts before 32,
    // so the result is the single range 10-40.
    while (j < list.size() && list[j].low <= r.high) {
      if (list[j].high > r.high) r.high = list[j].high;
      j++;
    }
    list.erase(list.begin() + static_cast<long>(i + 1), list.begin() + static_cast<long>(j));
    return;
  }
  list.insert(list.begin() + static_cast<long>(i), ieee_range{low, high});
}

bool write_section_range(writer &w, asection *s, jorb_vma low, jorb_vma high) {
  // Code is tested first, so a read-only code section gets 1. Other read-only sections get 3 and
  // the rest 2.
  const int kind = (s->flags & SEC_CODE) ? 1 : (s->flags & SEC_READONLY) ? 3 : 2;
  return write_byte(w, ieee::bb_record) && write_byte(w, 11) && write_number(w, 0) && write_id(w, "") &&
         write_number(w, static_cast<jorb_vma>(kind)) && write_number(w, static_cast<jorb_vma>(s->index) + 1) &&
         write_number(w, low) && write_byte(w, ieee::be_record) && write_number(w, high - low);
}

// Removes the directory, or a drive prefix when there is no slash, and then the last extension:
// "/src/a.tab.c" gives "a.tab" and "C:x.c" gives "x". Null gives an empty string.
std::string base_name(const char *name) {
  std::string n = name != nullptr ? name : "";
  std::size_t slash = n.find_last_of("/\\");
  if (slash != std::string::npos)
    n.erase(0, slash + 1);
  else if (n.size() > 1 && n[1] == ':')
    n.erase(0, 2);
  std::size_t dot = n.rfind('.');
  if (dot != std::string::npos) n.erase(dot);
  return n;
}

// Opens a block that lists section ranges. The caller adds them with write_section_range and ends
// the block with a be_record.
bool write_bb10_head(writer &w, const char *name) {
  return write_byte(w, ieee::bb_record) && write_byte(w, 10) && write_number(w, 0) && write_id(w, name) &&
         write_id(w, "") && write_number(w, 0) && write_id(w, "Zunt tansel");
}

// ---------------------------------------------------------------------------
// Lines and unit ends.

bool write_held_line(writer &w) {
  // Must be read before select_list, which makes the list look used.
  const bool was_empty = w.linenos.empty();
  select_list(w, w.linenos);
  // The first line of a unit opens the block of the unit's own file, in which blocks of other
  // files are nested.
  if (was_empty) {
    w.line_name_index = w.name_index++;
    if (!write_byte(w, ieee::bb_record) || !write_byte(w, 5) || !write_number(w, 0) || !write_id(w, w.filename) ||
        !write_byte(w, ieee::nn_record) || !write_number(w, w.line_name_index) || !write_id(w, ""))
      return false;
    w.line_file = w.filename;
  }
  // Blocks of other files are nested one deep at most. For lines of a.c, b.h, c.h and a.c again,
  // b.h opens a block inside that of a.c, c.h closes it and opens another, and the return to a.c
  // closes that one and only needs a new name record.
  if (std::strcmp(w.pending_line_file, w.line_file) != 0) {
    if (std::strcmp(w.line_file, w.filename) != 0 && !write_byte(w, ieee::be_record)) return false;
    w.line_name_index = w.name_index++;
    if (std::strcmp(w.pending_line_file, w.filename) == 0) {
      if (!write_byte(w, ieee::nn_record) || !write_number(w, w.line_name_index) || !write_id(w, "")) return false;
    } else if (!write_byte(w, ieee::bb_record) || !write_byte(w, 5) || !write_number(w, 0) ||
               !write_id(w, w.pending_line_file) || !write_byte(w, ieee::nn_record) ||
               !write_number(w, w.line_name_index) || !write_id(w, "")) {
      return false;
    }
    w.line_file = w.pending_line_file;
  }
  // Two records per line: the attribute carries the line number and the assignment its address,
  // both under the name index of the current file.
  return write_2bytes(w, (ieee::atn_record << 8) | ieee::record_marker) && write_number(w, w.line_name_index) &&
         write_number(w, 0) && write_number(w, 7) && write_number(w, w.pending_line) && write_number(w, 0) &&
         write_asn(w, w.line_name_index, w.pending_line_address);
}

bool line(void *p, const char *file, std::uint32_t lineno, jorb_vma address) {
  writer &w = wr(p);
  check(w.filename != nullptr, "line outside a unit");
  if (w.pending_line_file != nullptr && w.pending_line_address != address && !write_held_line(w)) return false;
  w.pending_line_file = file;
  w.pending_line = lineno;
  w.pending_line_address = address;
  return true;
}

// Ends the unit's blocks and joins them into data as types, variables and lines, followed by the
// block of address ranges. begin_unit calls it for the unit before, build_part for the last one.
bool close_unit(writer &w) {
  if (!w.unit_types.empty()) {
    select_list(w, w.unit_types);
    write_byte(w, ieee::be_record);
  }
  // The C++ records go into a named block nested in the variable block, so this must come before
  // the variable block is ended.
  if (!w.cxx.empty()) {
    check(!w.vars.empty(), "C++ records without a variable block");
    select_list(w, w.vars);
    if (!write_byte(w, ieee::bb_record) || !write_byte(w, 6) || !write_number(w, 0) || !write_id(w, "__XRYCPP") ||
        !write_number(w, 0) || !write_number(w, 0) || !write_number(w, w.high_address - 1))
      return false;
    append_list(w.vars, w.cxx);
    select_list(w, w.vars);
    if (!write_byte(w, ieee::be_record) || !write_number(w, w.high_address - 1)) return false;
  }
  if (!w.vars.empty()) {
    select_list(w, w.vars);
    write_byte(w, ieee::be_record);
  }
  // The last line has no successor to push it out. This has to come before the test of linenos,
  // which is still empty if the unit had a single line.
  if (w.pending_line_file != nullptr) {
    if (!write_held_line(w)) return false;
    w.pending_line_file = nullptr;
  }
  if (!w.linenos.empty()) {
    select_list(w, w.linenos);
    write_byte(w, ieee::be_record);
    // If the last line was in another file, one be_record ended that file's nested block and this
    // one ends the unit's.
    if (std::strcmp(w.line_file, w.filename) != 0) write_byte(w, ieee::be_record);
  }
  append_list(w.data, w.unit_types);
  append_list(w.data, w.vars);
  append_list(w.data, w.linenos);
  select_list(w, w.data);
  if (!write_bb10_head(w, w.module_name.c_str())) return false;

  // Each range is written with the section that holds it completely. A range in no section, or any
  // range when there is no output file, is left out.
  for (std::size_t i = 0; i < w.unit_ranges.size(); i++) {
    ieee_range r = w.unit_ranges[i];
    asection *s = nullptr;
    if (w.output != nullptr)
      for (s = w.output->sections; s != nullptr; s = s->next)
        if (s->vma <= r.low && s->vma + s->_raw_size >= r.high) break;
    if (s == nullptr) continue;
    // Merges following ranges into this one if the gap is at most 0x1000 bytes and they end inside
    // the same section: 0x100-0x200 and 0x900-0xa00 become 0x100-0xa00. Moving i on keeps the
    // outer loop from writing them again.
    while (i + 1 < w.unit_ranges.size() && w.unit_ranges[i + 1].low <= r.high + 0x1000 &&
           w.unit_ranges[i + 1].high <= s->vma + s->_raw_size) {
      r.high = w.unit_ranges[i + 1].high;
      i++;
    }
    if (!write_section_range(w, s, r.low, r.high)) return false;
    // Remembers what the units cover, gaps merged above included. build_part later reports the
    // parts of sections left over.
    range_add(w.all_ranges, r.low, r.high);
  }
  return write_byte(w, ieee::be_record);
}

// ---------------------------------------------------------------------------
// The callbacks.

bool begin_unit(void *p, const char *filename) {
  writer &w = wr(p);
  if (w.filename != nullptr && !close_unit(w)) return false;
  // A non-null filename marks a unit as open, so a null name is turned into an empty string.
  w.filename = filename != nullptr ? filename : "";
  w.module_name = base_name(w.filename);
  // Forgets the lists but not their chunks, which are now linked into data.
  w.unit_types = {};
  w.vars = {};
  w.cxx = {};
  w.linenos = {};
  w.unit_ranges.clear();
  if (!write_header(w, w.unit_types, 1, w.module_name.c_str())) return false;
  w.name_index++;
  return write_header(w, w.vars, 3, w.module_name.c_str());
}

bool begin_source(void *, const char *) { return true; }

// An entry with index 0, for which no record is written.
bool type_empty(void *p) {
  push(wr(p), 0, 0, false, false);
  return true;
}

bool type_void(void *p) {
  push(wr(p), 1, 0, false, false);
  return true;
}

// Integer types have fixed indices and need no record. The unsigned one follows the signed one, so
// an unsigned size of 4 gives 6 + 1 = 7.
bool type_int(void *p, unsigned int size, bool is_unsigned) {
  jorb_vma index;
  switch (size) {
    case 1: index = 2; break;
    case 2: index = 4; break;
    case 4: index = 6; break;
    case 8: index = 8; break;
    default:
      std::fprintf(stderr, tool_text("IEEE unsupported integer type size %u\n"), size);
      return false;
  }
  if (is_unsigned) index++;
  push(wr(p), index, size, is_unsigned, false);
  return true;
}

bool type_float(void *p, unsigned int size) {
  jorb_vma index;
  switch (size) {
    case 4: index = 10; break;
    case 8: index = 11; break;
    case 12: index = 12; break;
    case 16: index = 13; break;
    default:
      std::fprintf(stderr, tool_text("IEEE unsupported float type size %u\n"), size);
      return false;
  }
  push(wr(p), index, size, false, false);
  return true;
}

// The complex type is defined in the global block on first use and remembered. Sizes 8, 12 and 16
// share one code and one remembered index. The size given is doubled for the stack entry.
bool type_complex(void *p, unsigned int size) {
  writer &w = wr(p);
  char code;
  jorb_vma *remembered;
  switch (size) {
    case 4: code = 'c'; remembered = &w.complex4; break;
    case 8:
    case 12:
    case 16: code = 'd'; remembered = &w.complex8; break;
    default:
      std::fprintf(stderr, tool_text("IEEE unsupported complex type size %u\n"), size);
      return false;
  }
  if (*remembered != 0) {
    push(w, *remembered, size * 2, false, false);
    return true;
  }
  if (!define_anonymous(w, size * 2, false, false) || !write_number(w, static_cast<unsigned char>(code)) ||
      !write_id(w, ""))
    return false;
  *remembered = top(w).index;
  return true;
}

bool type_bool(void *p, unsigned int size) { return type_int(p, size, true); }

// Null equals null only, so an enumeration without a tag doesn't match one with an empty tag.
bool same_names(const char *a, const char *b) {
  if (a == nullptr || b == nullptr) return a == b;
  return std::strcmp(a, b) == 0;
}

// Looks for an earlier enumeration with the same tag. An equal one is reused, an undefined one
// gives its reserved index, and one with the same tag but other contents makes this definition
// local to the unit.
bool type_enum(void *p, const char *tag, const char **names, jorb_signed_vma *values) {
  writer &w = wr(p);
  ieee_enum_entry *found = nullptr;
  jorb_vma index = jorb_vma_all_ones;
  bool localp = false;
  for (ieee_enum_entry *e = w.enums; e != nullptr; e = e->next) {
    if (!same_names(e->tag, tag)) continue;
    if (!e->defined) {
      index = e->index;
      found = e;
      break;
    }
    bool same = (names == nullptr) == (e->names == nullptr);
    if (same && names != nullptr) {
      int i = 0;
      for (; names[i] != nullptr && e->names[i] != nullptr; i++)
        if (std::strcmp(names[i], e->names[i]) != 0 || values[i] != e->values[i]) break;
      // A mismatch breaks the loop at a name that isn't null, so this is true only if both lists
      // ended together.
      same = names[i] == nullptr && e->names[i] == nullptr;
    }
    if (same) {
      push(w, e->index, 0, true, false);
      return true;
    }
    // Enumerations without a tag don't clash with each other, so for them the search goes on to
    // the next entry.
    if (tag != nullptr) {
      localp = true;
      break;
    }
  }
  // If the values are 0, 1, 2 and so on, the 'E' form lists just the names. {a = 0, b = 2} needs
  // the 'N' form, which gives a value after each name.
  bool simple = true;
  if (names != nullptr)
    for (int i = 0; names[i] != nullptr; i++)
      if (values[i] != i) simple = false;
  if (!define_named_type(w, tag, index, 0, true, localp, nullptr)) return false;
  if (simple) {
    if (!write_number(w, 'E') || !write_number(w, 4)) return false;
  } else if (!write_number(w, 'N')) {
    return false;
  }
  if (names != nullptr)
    for (int i = 0; names[i] != nullptr; i++) {
      if (!write_id(w, names[i])) return false;
      if (!simple && !write_number(w, static_cast<jorb_vma>(values[i]))) return false;
    }
  // Only global enumerations are remembered. A local one lies in this unit's type block, so later
  // units must not reuse its index.
  if (!localp) {
    if (found == nullptr) {
      found = new ieee_enum_entry{w.enums, top(w).index, false, tag, nullptr, nullptr};
      w.enums = found;
    }
    found->names = names;
    found->values = values;
    found->defined = true;
  }
  return true;
}

bool type_pointer(void *p) {
  writer &w = wr(p);
  const bool localp = top(w).localp;
  const jorb_vma t = pop(w);
  // Types below 32 have predefined pointer types 32 higher, so a pointer to type 6 is type 38 and
  // no record is written.
  if (t < 32) {
    push(w, t + 32, 0, true, false);
    return true;
  }
  // A pointer to a global type is made once and reused. Local targets skip this, since their
  // pointer type goes into the unit's block.
  if (!localp && derived(w, t).pointer != 0) {
    push(w, derived(w, t).pointer, 4, true, false);
    return true;
  }
  if (!define_anonymous(w, 4, true, localp) || !write_number(w, 'P') || !write_number(w, t)) return false;
  if (!localp) derived(w, t).pointer = top(w).index;
  return true;
}

// The stack holds the return type with the arguments above it, the last on top, so the arguments
// are filled in from the back. An argcount of -1 means that the arguments are unknown.
bool type_function(void *p, int argcount, bool varargs) {
  writer &w = wr(p);
  bool localp = false;
  std::vector<jorb_vma> args;
  if (argcount > 0) {
    args.resize(static_cast<std::size_t>(argcount));
    for (int i = argcount - 1; i >= 0; i--) {
      localp |= top(w).localp;
      args[static_cast<std::size_t>(i)] = pop(w);
    }
  }
  localp |= top(w).localp;
  const jorb_vma r = pop(w);
  if (argcount == -1 && !localp && derived(w, r).function != 0) {
    push(w, derived(w, r).function, 0, true, false);
    return true;
  }
  ieee_buflist fndef;
  if (!define_named_type(w, nullptr, jorb_vma_all_ones, 0, true, localp, &fndef)) return false;
  // Variable arguments count as one more argument, written below as type 33: one int followed by
  // "..." gives a count of 2 and the types 6 and 33.
  jorb_vma count = static_cast<jorb_vma>(static_cast<jorb_signed_vma>(argcount));
  if (varargs) count++;
  if (!write_number(w, 'x') || !write_number(w, 0x41) || !write_number(w, 0) || !write_number(w, 0) ||
      !write_number(w, r) || !write_number(w, count))
    return false;
  for (jorb_vma a : args)
    if (!write_number(w, a)) return false;
  if (varargs && !write_number(w, 33)) return false;
  if (!write_number(w, 0)) return false;
  // Attached after the last write, because the copy takes over the tail as it is now. w.current
  // still points at the local fndef, so the next writer must select a list of its own before
  // writing.
  top(w).deferred = fndef;
  if (argcount == -1 && !localp) derived(w, r).function = top(w).index;
  return true;
}

// A reference is written as a pointer. The flag makes fields, variables, parameters and function
// results of this type add a further record that says so.
bool type_reference(void *p) {
  if (!type_pointer(p)) return false;
  top(wr(p)).is_reference = true;
  return true;
}

// The base type itself isn't mentioned in the record, only its sign and size, so it can be dropped
// unused.
bool type_range(void *p, jorb_signed_vma lower, jorb_signed_vma upper) {
  writer &w = wr(p);
  const ieee_type_info base = top(w);
  pop_unused(w);
  return define_anonymous(w, base.size, base.is_unsigned, base.localp) && write_number(w, 'R') &&
         write_number(w, static_cast<jorb_vma>(lower)) && write_number(w, static_cast<jorb_vma>(upper)) &&
         write_number(w, base.is_unsigned ? 0 : 1) && write_number(w, base.size);
}

bool type_array(void *p, jorb_signed_vma lower, jorb_signed_vma upper, bool) {
  writer &w = wr(p);
  pop_unused(w);  // the index type
  const ieee_type_info element = top(w);
  const jorb_vma e = pop(w);
  unsigned int size = element.size;
  // Four-byte elements from 0 to 9 make 40 bytes. When upper isn't above lower, the size stays
  // that of one element.
  if (upper > lower) size = static_cast<unsigned int>(element.size * static_cast<jorb_vma>(upper - lower + 1));
  if (!element.localp)
    for (const ieee_array_entry &a : derived(w, e).arrays)
      if (a.low == lower && a.high == upper) {
        push(w, a.index, size, false, false);
        return true;
      }
  // A lower bound of 0 has its own code and is left out of the record: 0 to 9 writes 'Z', the
  // element and 10, while 1 to 9 writes 'C', the element, 1 and 10.
  if (!define_anonymous(w, size, false, element.localp) || !write_number(w, lower == 0 ? 'Z' : 'C') ||
      !write_number(w, e))
    return false;
  if (lower != 0 && !write_number(w, static_cast<jorb_vma>(lower))) return false;
  if (!write_number(w, static_cast<jorb_vma>(upper) + 1)) return false;
  if (!element.localp) derived(w, e).arrays.push_back({lower, upper, top(w).index});
  return true;
}

bool type_set(void *p, bool) {
  writer &w = wr(p);
  const bool localp = top(w).localp;
  const jorb_vma e = pop(w);
  return define_anonymous(w, 0, true, localp) && write_number(w, 's') && write_number(w, 4) && write_number(w, e);
}

// Stands for the whole type by the builtin that type_int uses for unsigned integers of 4 bytes.
// Both types beneath it are popped with pop, so their deferred definitions are still written.
bool type_offset(void *p) {
  writer &w = wr(p);
  pop(w);
  pop(w);
  push(w, 7, 4, true, false);
  return true;
}

// The class, if given, lies above the arguments and has to go before type_function reads them.
bool type_method(void *p, bool domainp, int argcount, bool varargs) {
  if (domainp) pop_unused(wr(p));
  return type_function(p, argcount, varargs);
}

// Qualifier 1 is const and 2 volatile; each has its own remembered index per base type. Size and
// sign are passed on, since struct_field and variable still need them for the qualified type.
bool qualified(void *p, int qualifier) {
  writer &w = wr(p);
  const ieee_type_info t = top(w);
  const jorb_vma index = pop(w);
  jorb_vma &remembered = qualifier == 1 ? derived(w, index).const_index : derived(w, index).volatile_index;
  if (!t.localp && remembered != 0) {
    push(w, remembered, t.size, t.is_unsigned, false);
    return true;
  }
  if (!define_anonymous(w, t.size, t.is_unsigned, t.localp) || !write_number(w, 'n') || !write_number(w, qualifier) ||
      !write_number(w, index))
    return false;
  if (!t.localp) {
    jorb_vma &again = qualifier == 1 ? derived(w, index).const_index : derived(w, index).volatile_index;
    again = top(w).index;
  }
  return true;
}

bool type_const(void *p) { return qualified(p, 1); }
bool type_volatile(void *p) { return qualified(p, 2); }

// The table's hook for new entries. It allocates the larger named_entry when no memory is passed
// in, and clears types so that a new name starts with an empty chain.
jorb_hash_entry *named_newfunc(jorb_hash_entry *entry, jorb_hash_table *table, const char *string) {
  if (entry == nullptr) entry = static_cast<jorb_hash_entry *>(jorb_hash_allocate(table, sizeof(named_entry)));
  if (entry == nullptr) return nullptr;
  entry = jorb_hash_newfunc(entry, table, string);
  reinterpret_cast<named_entry *>(entry)->types = nullptr;
  return entry;
}

// The key may be a temporary string, as in struct_begin, so callers keep root.string from the
// entry and not the key. The result isn't null; running out of memory ends in xmalloc_failed.
named_entry *lookup(jorb_hash_table *table, const char *key) {
  auto *e = reinterpret_cast<named_entry *>(jorb_hash_lookup(table, key, true, true));
  if (e == nullptr) libtesk::xmalloc_failed(sizeof(named_entry));
  return e;
}

// The memory comes from the table, and placement new gives the members their defaults. It must not
// be deleted on its own.
ieee_named_type *new_named(jorb_hash_table *table) {
  auto *nt = static_cast<ieee_named_type *>(jorb_hash_allocate(table, sizeof(ieee_named_type)));
  if (nt == nullptr) libtesk::xmalloc_failed(sizeof(ieee_named_type));
  new (nt) ieee_named_type{};
  return nt;
}

// A key for structures without a tag, built from their id so that each has its own entry: id 7
// gives "__anon7".
std::string anon_key(unsigned int id) { return "__anon" + std::to_string(id); }

bool struct_begin(void *p, const char *tag, unsigned int id, bool structp, unsigned int size) {
  writer &w = wr(p);
  const std::string key = tag != nullptr ? std::string(tag) : anon_key(id);
  named_entry *h = lookup(&w.tags, key.c_str());
  bool localp = false, ignorep = false;
  ieee_named_type *mine = nullptr;
  // Finds the entry for this very type, which exists if it was referred to or defined before.
  // Another global type with the same tag makes this one local, so that one tag doesn't name two
  // global types.
  for (ieee_named_type *nt = h->types; nt != nullptr; nt = nt->next) {
    if (nt->id == id)
      mine = nt;
    else if (!nt->type.localp)
      localp = true;
  }
  if (mine != nullptr) {
    // The same definition met again (an equal struct of another unit):
    // written once, unless the first one went into its own unit.
    if (mine->kind == DEBUG_KIND_ILLEGAL && !mine->type.localp) ignorep = true;
    mine->type.localp = localp;
  } else {
    mine = new_named(&w.tags);
    mine->id = id;
    mine->type.index = w.type_index++;
    mine->type.name = h->root.string;
    mine->next = h->types;
    h->types = mine;
  }
  // Marks the tag as defined, so that write_undefined_tag passes over it. This must come after the
  // test of kind above.
  mine->kind = DEBUG_KIND_ILLEGAL;

  // The record is collected apart because defining the fields may write other types to the type
  // block, and those must not land in the middle of it.
  ieee_buflist strdef;
  if (!define_named_type(w, tag, mine->type.index, size, true, localp, &strdef) ||
      !write_number(w, structp ? 'S' : 'U') || !write_number(w, size))
    return false;
  ieee_type_info &t = top(w);
  t.name = tag != nullptr ? h->root.string : nullptr;
  // The entry is stored before strdef is attached to the stack copy, so later references to the
  // tag don't carry the unfinished record.
  if (!ignorep) {
    mine->type = t;
    mine->type.name = h->root.string;
  }
  t.strdef = strdef;
  t.ignorep = ignorep;
  return true;
}

// The field's type is on top of the stack with the structure beneath it. The type is taken off and
// the structure stays.
bool struct_field(void *p, const char *name, jorb_vma bitpos, jorb_vma bitsize, debug_visibility visibility) {
  writer &w = wr(p);
  ieee_type_info &s = below(w, 1);
  check(!s.strdef.empty(), "field outside a structure");
  if (s.ignorep) {
    pop_unused(w);
    return true;
  }
  const ieee_type_info member = top(w);
  jorb_vma index = pop(w);
  ieee_type_info &st = top(w);
  // A structure that uses a type from the unit's block has to go there too.
  if (member.localp) st.localp = true;
  // A class also records each data member among its attributes: the four records below are the
  // four added to member_count.
  if (ieee_class_info *c = st.classdef) {
    select_list(w, c->members);
    if (!write_asn(w, c->indx, 'd') || !write_asn(w, c->indx, static_cast<jorb_vma>(visibility_code(visibility))) ||
        !write_atn65(w, c->indx, name) || !write_atn65(w, c->indx, name))
      return false;
    c->member_count += 4;
    if (member.is_reference) {
      const jorb_vma m = w.name_index++;
      select_list(w, c->refs);
      if (!write_byte(w, ieee::nn_record) || !write_number(w, m) || !write_id(w, "") ||
          !write_2bytes(w, (ieee::atn_record << 8) | ieee::record_marker) || !write_number(w, m) ||
          !write_number(w, 0) || !write_number(w, 62) || !write_number(w, 80) || !write_number(w, 4) ||
          !write_asn(w, m, 'R') || !write_asn(w, m, 3) || !write_atn65(w, m, st.name) || !write_atn65(w, m, name))
        return false;
    }
  }
  jorb_vma position;
  // A size other than the type's full width means a bit field, which gets a type of its own and
  // keeps its position in bits. Three bits of a 4-byte integer take this path; an ordinary field
  // at bit 64 gets position 8, in bytes.
  if (member.size != 0 && bitsize != 0 && bitsize != 8 * static_cast<jorb_vma>(member.size)) {
    if (!define_anonymous(w, 0, member.is_unsigned, st.localp) || !write_number(w, 'g') ||
        !write_number(w, member.is_unsigned ? 0 : 1) || !write_number(w, bitsize) || !write_number(w, index))
      return false;
    index = pop(w);
    position = bitpos;
  } else {
    position = bitpos / 8;
  }
  ieee_type_info &structure = top(w);
  // Selected last, since the pop and the bit field type above may have switched to a type block.
  select_list(w, structure.strdef);
  return write_id(w, name) && write_number(w, index) && write_number(w, position);
}

// Joins the finished record to its type block, after any types its fields defined there. The entry
// stays on the stack as the type just made.
bool struct_end(void *p) {
  writer &w = wr(p);
  ieee_type_info &s = top(w);
  check(!s.strdef.empty(), "structure end without a structure");
  if (s.ignorep) return true;
  if (!append_to_type_block(w, s.localp, s.strdef)) return false;
  // Cleared so that the chunks can't be linked in twice and a late field trips the check in
  // struct_field.
  s.strdef = {};
  return true;
}

bool class_begin(void *p, const char *tag, unsigned int id, bool structp, unsigned int size, bool vptr,
                 bool ownvptr) {
  writer &w = wr(p);
  if (tag == nullptr) tag = keep_text(w, anon_key(id));
  const char *vclass = nullptr;
  // When the table pointer belongs to another class, that class lies on the stack and must be
  // removed before struct_begin pushes the new one. Its name is kept for class_end.
  if (vptr && !ownvptr) {
    // A class the file left undefined has no name to refer to.
    vclass = top(w).name != nullptr ? top(w).name : "";
    pop_unused(w);
  }
  if (!struct_begin(p, tag, id, structp, size)) return false;
  w.classes.push_back(std::make_unique<ieee_class_info>());
  ieee_class_info *c = w.classes.back().get();
  c->indx = w.name_index++;
  // Counts the three records written just below.
  c->member_count = 3;
  c->vclass = vclass;
  c->ownvptr = ownvptr;
  c->voffset = 0;
  c->method = nullptr;
  select_list(w, c->members);
  if (!write_asn(w, c->indx, 'T') || !write_asn(w, c->indx, structp ? 'o' : 'u') || !write_atn65(w, c->indx, tag))
    return false;
  top(w).classdef = c;
  return true;
}

// Only names and visibility are recorded for a static member, with 4 added to mark it as static.
// It takes no room in the structure, so strdef isn't touched.
bool class_static_member(void *p, const char *name, const char *physname, debug_visibility visibility) {
  writer &w = wr(p);
  pop_unused(w);
  ieee_class_info *c = top(w).classdef;
  check(c != nullptr, "static member outside a class");
  select_list(w, c->members);
  if (!write_asn(w, c->indx, 'd') || !write_asn(w, c->indx, static_cast<jorb_vma>(visibility_code(visibility) + 4)) ||
      !write_atn65(w, c->indx, name) || !write_atn65(w, c->indx, physname))
    return false;
  c->member_count += 4;
  return true;
}

// An ordinary base becomes a field of the structure, named "_b$Shape" for a base Shape, at its
// byte offset. A virtual base gets "_vb$Shape" and flag 2 but no field. Private adds 1 to the
// flags.
bool class_base(void *p, jorb_vma bitpos, bool is_virtual, debug_visibility visibility) {
  writer &w = wr(p);
  ieee_type_info base = top(w);
  if (base.name == nullptr) base.name = "";  // a base the file left undefined
  pop_unused(w);
  ieee_type_info &klass = top(w);
  ieee_class_info *c = klass.classdef;
  check(c != nullptr, "base class outside a class");
  std::string field;
  int flags;
  if (is_virtual) {
    field = std::string("_vb$") + base.name;
    flags = 2;
  } else {
    if (base.localp) klass.localp = true;
    field = std::string("_b$") + base.name;
    flags = 0;
    select_list(w, klass.strdef);
    if (!write_id(w, field.c_str()) || !write_number(w, base.index) || !write_number(w, bitpos / 8)) return false;
  }
  if (visibility == DEBUG_VIS_PRIVATE) flags++;
  select_list(w, c->members);
  if (!write_asn(w, c->indx, 'b') || !write_asn(w, c->indx, static_cast<jorb_vma>(flags)) ||
      !write_atn65(w, c->indx, base.name) || !write_asn(w, c->indx, 0) || !write_atn65(w, c->indx, field.c_str()))
    return false;
  c->member_count += 5;
  return true;
}

bool class_method_begin(void *p, const char *name) {
  ieee_class_info *c = top(wr(p)).classdef;
  check(c != nullptr && c->method == nullptr, "method begin out of place");
  c->method = name;
  return true;
}

bool method_variant(writer &w, const char *physname, debug_visibility visibility, bool is_static, bool constp,
                    bool volatilep, jorb_vma voffset, bool context) {
  // The records below refer to the method by name, not by type, so its function type is dropped
  // without being written.
  pop_unused(w);
  if (context) pop_unused(w);
  ieee_class_info *c = top(w).classdef;
  check(c != nullptr && c->method != nullptr, "method variant outside a method");
  // The flags add up: a private static const method gives 1 + 4 + 0x20 = 0x25.
  int flags = visibility_code(visibility);
  if (is_static) flags += 4;
  if (constp) flags += 0x20;
  if (volatilep) flags += 0x40;
  // A virtual method may have offset 0, so a context alone is enough to make it virtual.
  const bool is_virtual = context || voffset != 0;
  select_list(w, c->members);
  if (!write_asn(w, c->indx, is_virtual ? 'v' : 'm') || !write_asn(w, c->indx, static_cast<jorb_vma>(flags)) ||
      !write_atn65(w, c->indx, c->method) || !write_atn65(w, c->indx, physname))
    return false;
  // A virtual method has one more record, its offset, which makes six instead of five. The largest
  // offset of the class is kept for class_end.
  if (is_virtual) {
    if (!write_asn(w, c->indx, voffset)) return false;
    c->member_count++;
    if (voffset > c->voffset) c->voffset = voffset;
  }
  if (!write_asn(w, c->indx, 0)) return false;
  c->member_count += 5;
  return true;
}

bool class_method_variant(void *p, const char *physname, debug_visibility visibility, bool constp, bool volatilep,
                          jorb_vma voffset, bool context) {
  return method_variant(wr(p), physname, visibility, false, constp, volatilep, voffset, context);
}

bool class_static_method_variant(void *p, const char *physname, debug_visibility visibility, bool constp,
                                 bool volatilep) {
  return method_variant(wr(p), physname, visibility, true, constp, volatilep, 0, false);
}

bool class_method_end(void *p) {
  ieee_class_info *c = top(wr(p)).classdef;
  check(c != nullptr && c->method != nullptr, "method end out of place");
  c->method = nullptr;
  return true;
}

bool class_end(void *p) {
  writer &w = wr(p);
  ieee_type_info &t = top(w);
  ieee_class_info *c = t.classdef;
  check(c != nullptr, "class end without a class");
  // A repeated definition stops here, so the member records collected for it don't reach the
  // output.
  if (t.ignorep) return true;
  // Describes the virtual table: an empty name if the class has its own pointer, otherwise the
  // class that holds it. This must come before the count is written below.
  if (c->vclass != nullptr || c->ownvptr) {
    select_list(w, c->members);
    if (!write_asn(w, c->indx, 'z') || !write_atn65(w, c->indx, "") || !write_asn(w, c->indx, c->voffset) ||
        !write_atn65(w, c->indx, c->ownvptr ? "" : c->vclass) || !write_asn(w, c->indx, 0))
      return false;
    c->member_count += 5;
  }
  select_list(w, w.cxx);
  if (!write_byte(w, ieee::nn_record) || !write_number(w, c->indx) || !write_id(w, "") ||
      !write_2bytes(w, (ieee::atn_record << 8) | ieee::record_marker) || !write_number(w, c->indx) ||
      !write_number(w, 0) || !write_number(w, 62) || !write_number(w, 80) || !write_number(w, c->member_count))
    return false;
  // Members follow directly after the record that holds their count. The reference records, which
  // aren't counted, come after them.
  append_list(w.cxx, c->members);
  append_list(w.cxx, c->refs);
  return struct_end(p);
}

bool type_typedef_ref(void *p, const char *name) {
  writer &w = wr(p);
  auto *h = reinterpret_cast<named_entry *>(jorb_hash_lookup(&w.typedefs, name, false, false));
  if (h == nullptr || h->types == nullptr) {
    // A typedef met inside its own definition (a file can make one refer to
    // itself): nothing is known of it yet.
    push(w, 0, 0, false, false);
    return true;
  }
  // Takes the newest definition of the name. The stored copy has no deferred bytes, so popping it
  // writes nothing.
  w.stack.push_back(h->types->type);
  return true;
}

bool type_tag_ref(void *p, const char *name, unsigned int id, debug_kind_code kind) {
  writer &w = wr(p);
  if (kind == DEBUG_KIND_ENUM) {
    check(name != nullptr, "enumeration reference without a tag");
    // An enumeration is found by tag alone, newest first. If there is none, an undefined entry
    // reserves an index that type_enum uses once the definition comes.
    for (ieee_enum_entry *e = w.enums; e != nullptr; e = e->next)
      if (same_names(e->tag, name)) {
        push(w, e->index, 0, true, false);
        return true;
      }
    w.enums = new ieee_enum_entry{w.enums, w.type_index++, false, name, nullptr, nullptr};
    push(w, w.enums->index, 0, true, false);
    return true;
  }
  check(kind >= DEBUG_KIND_STRUCT && kind <= DEBUG_KIND_UNION_CLASS, "tag reference of an unknown kind");
  const std::string key = name != nullptr ? std::string(name) : anon_key(id);
  named_entry *h = lookup(&w.tags, key.c_str());
  bool localp = false;
  for (ieee_named_type *nt = h->types; nt != nullptr; nt = nt->next) {
    if (nt->id == id) {
      // Pushes a copy that is just a reference. Its lists and class are cleared so that popping it
      // can't write a definition and callbacks don't take it for an open class.
      w.stack.push_back(nt->type);
      w.stack.back().deferred = {};
      w.stack.back().strdef = {};
      w.stack.back().classdef = nullptr;
      w.stack.back().ignorep = false;
      return true;
    }
    if (!nt->type.localp) localp = true;
  }
  // The tag is referred to before its definition. It gets its index now; struct_begin finds the
  // entry by id and uses the same index, or write_undefined_tag writes an empty record at the end.
  ieee_named_type *nt = new_named(&w.tags);
  nt->id = id;
  nt->kind = kind;
  nt->type.index = w.type_index++;
  nt->type.localp = localp;
  nt->type.name = h->root.string;
  nt->next = h->types;
  h->types = nt;
  w.stack.push_back(nt->type);
  return true;
}

struct builtin_name {
  jorb_vma index;
  const char *name;
};

// The builtin a typedef of builtin T named NAME stands for, or 0.
jorb_vma builtin_typedef(jorb_vma t, const char *name) {
  // Each group lists indices that stand for the same basic type and the names known for it. Type 6
  // named "long int" gives 20, while type 6 with a name not in its group gives 0. Unused slots are
  // 0 or null, which the loops below skip.
  static const struct {
    jorb_vma members[4];
    builtin_name names[4];
  } groups[] = {
      {{1}, {{1, "void"}}},
      {{2, 19}, {{2, "signed char"}, {19, "char"}}},
      {{3}, {{3, "unsigned char"}}},
      {{4, 21, 23, 24}, {{4, "signed short int"}, {21, "short"}, {23, "short int"}, {24, "signed short"}}},
      {{5, 22}, {{5, "unsigned short int"}, {5, "short unsigned int"}, {22, "unsigned short"}}},
      {{6, 16, 20}, {{6, "signed long"}, {16, "int"}, {20, "long"}, {20, "long int"}}},
      {{7, 17, 18}, {{7, "unsigned long"}, {7, "long unsigned int"}, {17, "unsigned"}, {18, "unsigned int"}}},
      {{8}, {{8, "signed long long"}, {8, "long long int"}}},
      {{9}, {{9, "unsigned long long"}, {9, "long long unsigned int"}}},
      {{10}, {{10, "float"}}},
      {{11}, {{11, "double"}}},
      {{12}, {{12, "long double"}}},
      {{13}, {{13, "long long double"}}},
  };
  for (const auto &g : groups) {
    bool member = false;
    for (jorb_vma m : g.members) member |= m != 0 && m == t;
    if (!member) continue;
    for (const builtin_name &b : g.names)
      if (b.name != nullptr && std::strcmp(b.name, name) == 0) return b.index;
  }
  return 0;
}

bool define_typedef(void *p, const char *name) {
  writer &w = wr(p);
  const ieee_type_info t = top(w);
  const jorb_vma builtin = builtin_typedef(t.index, name);
  named_entry *h = lookup(&w.typedefs, name);
  bool localp = t.localp;
  for (ieee_named_type *nt = h->types; nt != nullptr; nt = nt->next) {
    // The same name for the same type, already defined globally, needs no second record.
    if (nt->id == t.index && !nt->type.localp) {
      pop_unused(w);
      return true;
    }
    // The name already stands for another type, so this definition is kept local to the unit.
    if (nt->id != t.index) localp = true;
  }
  ieee_named_type *nt = new_named(&w.typedefs);
  nt->id = static_cast<unsigned int>(t.index);
  nt->type = t;
  // The copy must not keep the deferred bytes: the pop below writes them once, and later
  // references to the name would write them again.
  nt->type.deferred = {};
  nt->type.strdef = {};
  nt->type.classdef = nullptr;
  nt->type.localp = localp;
  nt->next = h->types;
  h->types = nt;
  // A known name of a builtin needs no record; references to it get the builtin's index.
  if (builtin != 0) {
    nt->type.index = builtin;
    pop_unused(w);
    return true;
  }
  // Writes a deferred function definition before the typedef record that refers to it. The stored
  // entry keeps the index of the target, so references by name lead to the target type.
  const jorb_vma i = pop(w);
  if (!define_named_type(w, name, jorb_vma_all_ones, t.size, t.is_unsigned, localp, nullptr) ||
      !write_number(w, 'T') || !write_number(w, i))
    return false;
  pop(w);
  return true;
}

// The tag was recorded when the type was built, so what remains is to take the type off the stack
// and write its deferred bytes, if any.
bool define_tag(void *p, const char *) {
  pop(wr(p));
  return true;
}

bool const_int(void *, const char *, jorb_vma) { return true; }
bool const_float(void *, const char *, double) { return true; }

// Writes nothing, like the two above, but has a type on the stack that must be removed.
bool const_typed(void *p, const char *, jorb_vma) {
  pop_unused(wr(p));
  return true;
}

// Says that a name stands for a reference. The count of 3 covers the three records at the end;
// refkind is 0 for global, 1 for static and 2 for local names.
bool write_reference_record(writer &w, ieee_buflist &list, const char *name, int refkind) {
  const jorb_vma m = w.name_index++;
  select_list(w, list);
  return write_byte(w, ieee::nn_record) && write_number(w, m) && write_id(w, "") &&
         write_2bytes(w, (ieee::atn_record << 8) | ieee::record_marker) && write_number(w, m) && write_number(w, 0) &&
         write_number(w, 62) && write_number(w, 80) && write_number(w, 3) && write_asn(w, m, 'R') &&
         write_asn(w, m, static_cast<jorb_vma>(refkind)) && write_atn65(w, m, name);
}

bool variable(void *p, const char *name, debug_var_kind kind, jorb_vma value) {
  writer &w = wr(p);
  const ieee_type_info t = top(w);
  // Popping can select a type block, so it has to come before vars is selected.
  const jorb_vma index = pop(w);
  check(!w.vars.empty(), "variable outside a unit");
  const jorb_vma n = w.name_index++;
  select_list(w, w.vars);
  if (!write_byte(w, ieee::nn_record) || !write_number(w, n) || !write_id(w, name) ||
      !write_2bytes(w, (ieee::atn_record << 8) | ieee::record_marker) || !write_number(w, n) || !write_number(w, index))
    return false;
  int refkind;
  switch (kind) {
    case DEBUG_VAR_GLOBAL:
    case DEBUG_VAR_STATIC:
    case DEBUG_VAR_LOCAL_STATIC:
      if (!write_number(w, kind == DEBUG_VAR_GLOBAL ? 8 : 3) || !write_asn(w, n, value)) return false;
      // Variables with a fixed address count as covered by the unit. The end is exclusive: 4 bytes
      // at 0x100 add 0x100-0x104.
      range_add(w.unit_ranges, value, value + t.size);
      refkind = kind == DEBUG_VAR_GLOBAL ? 0 : kind == DEBUG_VAR_STATIC ? 1 : 2;
      break;
    case DEBUG_VAR_LOCAL:
      if (!write_number(w, 1) || !write_number(w, value)) return false;
      refkind = 2;
      break;
    case DEBUG_VAR_REGISTER:
      if (!write_number(w, 2) || !write_number(w, ieee::register_to_ieee(w.output, value))) return false;
      refkind = 2;
      break;
    default:
      broken("unknown variable kind");
  }
  // The record of a local name goes next to its variable, inside the function's block. Global and
  // static names go with the C++ records.
  if (t.is_reference) return write_reference_record(w, refkind == 2 ? w.vars : w.cxx, name, refkind);
  return true;
}

bool function_begin(void *p, const char *name, bool global) {
  writer &w = wr(p);
  const bool reference = top(w).is_reference;
  const jorb_vma r = pop(w);
  check(w.fntype.empty(), "function inside a function");
  w.function_name = name;
  // The function's type record is left unfinished in fntype, because the number of arguments isn't
  // known yet. function_end completes it.
  if (!define_named_type(w, name, jorb_vma_all_ones, 0, false, true, &w.fntype) || !write_number(w, 'x') ||
      !write_number(w, 0x40) || !write_number(w, 0) || !write_number(w, 0) || !write_number(w, r))
    return false;
  const jorb_vma f = pop(w);
  w.fnargs = {};
  w.fnargcount = 0;
  if (reference && !write_reference_record(w, w.cxx, name, global ? 0 : 1)) return false;
  check(!w.vars.empty(), "function outside a unit");
  w.block_depth++;
  select_list(w, w.vars);
  // The block header still lacks the start address, which block_begin adds. Until then nothing
  // else may be written to vars.
  return write_byte(w, ieee::bb_record) && write_byte(w, global ? 4 : 6) && write_number(w, 0) && write_id(w, name) &&
         write_number(w, 0) && write_number(w, f);
}

bool function_param(void *p, const char *name, debug_param_kind kind, jorb_vma value) {
  writer &w = wr(p);
  check(w.block_depth == 1, "parameter outside a function header");
  const bool reference = top(w).is_reference;
  const jorb_vma index = pop(w);
  // Held back, since writing it now would put a variable record inside the unfinished block
  // header. The type index goes to fnargs at once.
  w.pending_params.push_back({name, index, reference, kind, value});
  select_list(w, w.fnargs);
  if (!write_number(w, index)) return false;
  w.fnargcount++;
  return true;
}

bool write_pending_params(writer &w) {
  std::vector<unsigned int> references;
  unsigned int number = 0;
  for (const ieee_pending_param &param : w.pending_params) {
    number++;
    // variable takes its type from the stack, so the parameter's type is put back there for it.
    push(w, param.type, 0, false, false);
    top(w).is_reference = param.is_reference;
    debug_var_kind kind;
    switch (param.kind) {
      case DEBUG_PARAM_STACK:
      case DEBUG_PARAM_REFERENCE: kind = DEBUG_VAR_LOCAL; break;
      case DEBUG_PARAM_REGISTER:
      case DEBUG_PARAM_REF_REGISTER: kind = DEBUG_VAR_REGISTER; break;
      default: broken("unknown parameter kind");
    }
    if (!variable(&w, param.name, kind, param.value)) return false;
    if (param.is_reference) references.push_back(number);
  }
  w.pending_params.clear();
  if (references.empty()) return true;
  // Lists the positions of the reference parameters, counted from 1. If the second and third are
  // references, the list is 2, 3 and the count is 3 + 2 = 5.
  const jorb_vma m = w.name_index++;
  select_list(w, w.vars);
  if (!write_byte(w, ieee::nn_record) || !write_number(w, m) || !write_id(w, "") ||
      !write_2bytes(w, (ieee::atn_record << 8) | ieee::record_marker) || !write_number(w, m) || !write_number(w, 0) ||
      !write_number(w, 62) || !write_number(w, 80) || !write_number(w, 3 + references.size()) ||
      !write_asn(w, m, 'B') || !write_atn65(w, m, w.function_name) || !write_asn(w, m, 0))
    return false;
  for (unsigned int k : references)
    if (!write_asn(w, m, k)) return false;
  return true;
}

bool block_begin(void *p, jorb_vma address) {
  writer &w = wr(p);
  select_list(w, w.vars);
  // A function's first block completes the header with its address, and the held parameters
  // follow. Deeper blocks open an unnamed block of their own.
  if (w.block_depth == 1) {
    if (!write_number(w, address) || !write_pending_params(w)) return false;
  } else if (!write_byte(w, ieee::bb_record) || !write_byte(w, 6) || !write_number(w, 0) || !write_id(w, "") ||
             !write_number(w, 0) || !write_number(w, 0) || !write_number(w, address)) {
    return false;
  }
  w.pending_ranges.push_back(address);
  w.block_depth++;
  return true;
}

bool block_end(void *p, jorb_vma address) {
  writer &w = wr(p);
  select_list(w, w.vars);
  // The record holds the last address inside the block, while the ranges use the end after it: an
  // address of 0x120 writes 0x11f.
  if (!write_byte(w, ieee::be_record) || !write_number(w, address - 1)) return false;
  check(!w.pending_ranges.empty(), "block end without a start");
  range_add(w.unit_ranges, w.pending_ranges.back(), address);
  w.pending_ranges.pop_back();
  w.block_depth--;
  if (address > w.high_address) w.high_address = address;
  return true;
}

// Completes the function's type: the argument count ends fntype, the argument types from fnargs
// follow with a closing 0, and both are joined to the unit's type block in that order.
bool function_end(void *p) {
  writer &w = wr(p);
  check(w.block_depth == 1, "function end inside a block");
  w.block_depth = 0;
  select_list(w, w.fntype);
  if (!write_number(w, w.fnargcount)) return false;
  select_list(w, w.fnargs);
  if (!write_number(w, 0)) return false;
  if (!select_type_block(w, true)) return false;
  append_list(w.unit_types, w.fntype);
  append_list(w.unit_types, w.fnargs);
  w.function_name = nullptr;
  // Must be emptied, because function_begin takes a list that isn't empty for a function still
  // open.
  w.fntype = {};
  w.fnargs = {};
  w.fnargcount = 0;
  return true;
}

// The initialisers go by position, so their order must match the members of debug_writer_ops.
// Callbacks of the same type could be swapped without a complaint from the compiler.
constexpr debug_writer_ops ieee_ops = {
    begin_unit,
    begin_source,
    type_empty,
    type_void,
    type_int,
    type_float,
    type_complex,
    type_bool,
    type_enum,
    type_pointer,
    type_function,
    type_reference,
    type_range,
    type_array,
    type_set,
    type_offset,
    type_method,
    type_const,
    type_volatile,
    struct_begin,
    struct_field,
    struct_end,
    class_begin,
    class_static_member,
    class_base,
    class_method_begin,
    class_method_variant,
    class_static_method_variant,
    class_method_end,
    class_end,
    type_typedef_ref,
    type_tag_ref,
    define_typedef,
    define_tag,
    const_int,
    const_float,
    const_typed,
    variable,
    function_begin,
    function_param,
    block_begin,
    block_end,
    function_end,
    line,
};

struct undefined_walk {
  writer *w;
};

// Gives each tag that was referred to but not defined a record of size 0 in the global type block,
// under the index that references already use. Failure is reported through w.failed, which
// build_part tests.
jorb_boolean write_undefined_tag(jorb_hash_entry *entry, void *info) {
  writer &w = *static_cast<undefined_walk *>(info)->w;
  auto *h = reinterpret_cast<named_entry *>(entry);
  for (ieee_named_type *nt = h->types; nt != nullptr; nt = nt->next) {
    if (nt->kind == DEBUG_KIND_ILLEGAL) continue;
    int code;
    switch (nt->kind) {
      case DEBUG_KIND_STRUCT:
      case DEBUG_KIND_CLASS: code = 'S'; break;
      case DEBUG_KIND_UNION:
      case DEBUG_KIND_UNION_CLASS: code = 'U'; break;
      case DEBUG_KIND_ENUM: code = 'E'; break;
      default: broken("undefined tag of an unknown kind");
    }
    const jorb_vma n = w.name_index++;
    if (!select_type_block(w, false) || !write_byte(w, ieee::nn_record) || !write_number(w, n) ||
        !write_id(w, h->root.string) || !write_byte(w, ieee::ty_record) || !write_number(w, nt->type.index) ||
        !write_byte(w, ieee::record_marker) || !write_number(w, n) || !write_number(w, static_cast<jorb_vma>(code)) ||
        !write_number(w, 0)) {
      w.failed = true;
      return false;
    }
  }
  return true;
}

// The whole debugging part of STORE in W.data; false after a message.
bool build_part(writer &w, debug_store *store) {
  if (!jorb_hash_table_init(&w.typedefs, named_newfunc)) return false;
  // The destructor frees the tables only as a pair, so the first must be freed here if the second
  // fails.
  if (!jorb_hash_table_init(&w.tags, named_newfunc)) {
    jorb_hash_table_free(&w.typedefs);
    return false;
  }
  w.tables_made = true;
  if (!debug_write_units(store, &ieee_ops, &w)) return false;
  // begin_unit closes a unit when the next one starts, so the last is still open here.
  if (w.filename != nullptr && !close_unit(w)) return false;

  w.failed = false;
  undefined_walk walk{&w};
  jorb_hash_traverse(&w.tags, write_undefined_tag, &walk);
  if (w.failed) return false;

  // The global type block can be ended only now, since any unit and the undefined tags above may
  // have added to it.
  if (!w.global_types.empty()) {
    select_list(w, w.global_types);
    if (!write_byte(w, ieee::nn_record) || !write_number(w, w.name_index) || !write_id(w, "") ||
        !write_byte(w, ieee::ty_record) || !write_number(w, w.type_index) || !write_byte(w, ieee::record_marker) ||
        !write_number(w, w.name_index) || !write_number(w, 'P') || !write_number(w, 33) ||
        !write_byte(w, ieee::be_record))
      return false;
    // The block is finished last but goes ahead of all units, so the join starts from it.
    ieee_buflist joined = w.global_types;
    append_list(joined, w.data);
    w.data = joined;
  }

  // The list is used again for the parts of sections that no unit covers. It still points at the
  // last unit's chunks, which are in data already and must not be linked in twice.
  w.vars = {};
  if (w.output != nullptr) {
    bool head_written = false;
    for (asection *s = w.output->sections; s != nullptr; s = s->next) {
      jorb_vma low = s->vma, high = s->vma + s->_raw_size;
      std::size_t r = 0;
      while (r < w.all_ranges.size() && w.all_ranges[r].high <= low) r++;
      // Walks the gaps between covered ranges. For a section 0x1000-0x3000 with 0x1000-0x1800 and
      // 0x1850-0x2000 covered, the gap of 0x50 bytes is skipped and 0x2000-0x3000 is written.
      // Between ranges a gap must exceed 0x100 bytes; the one at the end is written whatever its
      // size.
      while (low < high) {
        const bool last = r >= w.all_ranges.size() || w.all_ranges[r].low >= high;
        const jorb_vma gap_end = last ? high : w.all_ranges[r].low;
        if (last || gap_end > low + 0x100) {
          select_list(w, w.vars);
          // The block is opened at the first gap, so there is none if the units cover everything.
          if (!head_written) {
            head_written = true;
            const std::string name = base_name(jorb_get_filename(w.output));
            if (!write_bb10_head(w, name.c_str())) return false;
          }
          if (!write_section_range(w, s, low, gap_end)) return false;
        }
        if (last) break;
        low = w.all_ranges[r].high;
        r++;
      }
    }
  }
  if (!w.vars.empty()) {
    select_list(w, w.vars);
    write_byte(w, ieee::be_record);
    append_list(w.data, w.vars);
  }
  return true;
}

jorb_size_type part_size(const ieee_buflist &list) {
  jorb_size_type size = 0;
  for (const ieee_chunk *c = list.head; c != nullptr; c = c->next) size += c->used;
  return size;
}

}  // namespace

// Builds the part in a local writer, whose chunks go away on return, and hands back a copy. The
// caller must release it with free, as debug_write_ieee does. Null means failure, and length is
// then 0.
jorb_byte *debug_write_ieee_bytes(jorb *output, debug_store *store, jorb_size_type *length) {
  writer w;
  w.output = output;
  *length = 0;
  if (!build_part(w, store)) return nullptr;
  const jorb_size_type size = part_size(w.data);
  // An empty part still gets one byte, so that null keeps its meaning of failure.
  auto *bytes = static_cast<jorb_byte *>(libtesk::xmalloc(size == 0 ? 1 : static_cast<std::size_t>(size)));
  jorb_size_type at = 0;
  for (const ieee_chunk *c = w.data.head; c != nullptr; c = c->next) {
    std::memcpy(bytes + at, c->bytes, c->used);
    at += c->used;
  }
  *length = size;
  return bytes;
}

bool debug_write_ieee(jorb *output, debug_store *store) {
  jorb_size_type size = 0;
  jorb_byte *bytes = debug_write_ieee_bytes(output, store, &size);
  if (bytes == nullptr) return false;
  // Shared by the failing steps below: it prints the operation with the library's message, frees
  // the bytes and gives the false to return.
  auto fail = [&](const char *operation) {
    std::fprintf(stderr, "%s: %s: %s\n", jorb_get_filename(output), operation, jorb_errmsg(jorb_get_error()));
    std::free(bytes);
    return false;
  };
  // An empty part adds no section. Otherwise the size has to be set before the contents that fill
  // it.
  if (size != 0) {
    asection *s = jorb_make_section(output, ".debug");
    if (s == nullptr) return fail("jorb_make_section");
    if (!jorb_set_section_flags(output, s, SEC_HAS_CONTENTS | SEC_DEBUGGING)) return fail("jorb_set_section_flags");
    if (!jorb_set_section_size(output, s, size)) return fail("jorb_set_section_size");
    if (!jorb_set_section_contents(output, s, bytes, 0, size)) return fail("jorb_set_section_contents");
  }
  std::free(bytes);
  return true;
}
