// Reading IEEE-695 modules and libraries: the number and name encodings,
// recognition with the module directory and the processor name, the
// section, debug and external parts, the symbol table, library members,
// and the "ieee" vector.
#include "jorb/ieee/ieee.h"
#include "jorb/simple-vector.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace ieee;

// ---------------------------------------------------------------------------
// The shared parser.

bool ieee::Cursor::number(jorb_vma &out) {
  // The lead byte selects the form: 0 to 0x7f is the value itself, 0x80 to 0x88 gives a count of
  // zero to eight big-endian bytes that follow. The bytes 82 12 34 give 0x1234 and move the cursor
  // by three; a lone 80 gives 0.
  int lead = peek();
  if (lead < 0) return false;
  if (lead <= 0x7f) {
    out = static_cast<jorb_vma>(lead);
    pos++;
    return true;
  }
  if (lead > 0x88) return false;
  std::size_t n = static_cast<std::size_t>(lead - 0x80);
  // The lead byte was seen by peek, so pos is below end and this subtraction cannot wrap. The
  // check comes before any byte is taken, which keeps the cursor in place on failure.
  if (n > end - pos - 1) return false;
  // Longer values keep their low 32 bits.
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; i++) v = (v << 8) | data[pos + 1 + i];
  out = v;
  pos += n + 1;
  return true;
}

// A lead byte is the length itself, except that 0xde puts the length in the next byte and 0xdf in
// the next two, high byte first. For example df 01 02 announces 258 characters after a three-byte
// head.
bool ieee::Cursor::name(const char *&text, std::size_t &length) {
  int lead = peek();
  if (lead < 0) return false;
  std::size_t head = 1;
  std::size_t len = static_cast<std::size_t>(lead);
  if (lead == 0xde) {
    if (peek(1) < 0) return false;
    len = static_cast<std::size_t>(peek(1));
    head = 2;
  } else if (lead == 0xdf) {
    if (peek(2) < 0) return false;
    len = static_cast<std::size_t>(peek(1)) << 8 | static_cast<std::size_t>(peek(2));
    head = 3;
  }
  // All head bytes were peeked successfully, so pos + head is at most end and the subtraction
  // cannot wrap.
  if (len > end - pos - head) return false;
  text = reinterpret_cast<const char *>(data + pos + head);
  length = len;
  pos += head + len;
  return true;
}

bool ieee::Cursor::bytes(std::size_t n, const jorb_byte *&out) {
  // Needs pos <= end, or the unsigned difference would wrap to a huge size. cursor_at establishes
  // this and each move of the cursor keeps it.
  if (n > end - pos) return false;
  out = data + pos;
  pos += n;
  return true;
}

// Offsets need not be in ascending order, so the smallest one greater than start is searched for.
// With parts at 100, 500 and 300, the part at 100 ends at 300. An absent part has offset 0, which
// is never greater than a valid start.
std::size_t ieee::part_end(const ieee_module_data *m, file_ptr start) {
  std::size_t end = m->image_size;
  for (file_ptr p : m->part)
    if (p > start && static_cast<std::size_t>(p) < end) end = static_cast<std::size_t>(p);
  return end;
}

char *ieee::copy_name(jorb *ajorb, const char *text, std::size_t length) {
  // The extra byte holds the terminator, so an empty name gives a valid empty string and not null.
  auto *s = static_cast<char *>(jorb_alloc(ajorb, length + 1));
  if (s == nullptr) return nullptr;
  std::memcpy(s, text, length);
  s[length] = '\0';
  return s;
}

asection *ieee::section_entry(ieee_module_data *m, jorb_vma number, const char *name) {
  // This bound comes before the narrowing cast and before the table is sized, so a number from the
  // file can neither be truncated nor make the doubling below overflow.
  if (number > MAX_SECTION_NUMBER) {
    jorb_set_error(jorb_error_bad_value);
    return nullptr;
  }
  const auto n = static_cast<unsigned int>(number);
  if (n >= m->section_table_size) {
    // The table starts at 20 slots and doubles until slot n exists: for number 45 it goes 20, 40,
    // 80. Fresh slots must be null, since null is what marks a section as not made yet, hence the
    // zeroed allocation.
    unsigned int size = m->section_table_size ? m->section_table_size : 20;
    while (size <= n) size *= 2;
    auto *table = static_cast<asection **>(jorb_zalloc(m->handle, size * sizeof(asection *)));
    if (table == nullptr) return nullptr;
    if (m->section_table_size != 0) std::memcpy(table, m->section_table, m->section_table_size * sizeof(asection *));
    m->section_table = table;
    m->section_table_size = size;
  }
  // The reference must be taken after the table may have been replaced, otherwise the new section
  // would be stored in the old table.
  asection *&slot = m->section_table[n];
  if (slot == nullptr) {
    char buf[32];
    if (name == nullptr) {
      // The number is padded to four columns, so section 7 becomes " fsec   7". The text is copied
      // to the handle's memory because the section keeps the pointer after buf is gone.
      std::snprintf(buf, sizeof buf, " fsec%4u", n);
      name = copy_name(m->handle, buf, std::strlen(buf));
    }
    asection *s = name ? jorb_make_section_anyway(m->handle, name) : nullptr;
    if (s == nullptr) return nullptr;
    // Flags are cleared only on creation. Later calls for the same number return the section with
    // what other records have set, so callers add flags with |=.
    s->flags = SEC_NO_FLAGS;
    s->target_index = static_cast<int>(n);
    slot = s;
  } else if (name != nullptr) {
    // Named after other records made it: the name is known only to the
    // section itself, not to lookups by name.
    slot->name = name;
  }
  return slot;
}

namespace {

bool two_byte_code(const Cursor &c, unsigned first, unsigned second) {
  return c.peek() == static_cast<int>(first) && c.peek(1) == static_cast<int>(second);
}

// A number a record must have; its absence is reported and fails the read.
bool must_number(Cursor &c, jorb_vma &out) {
  if (c.number(out)) return true;
  jorb_assert("ieee", __LINE__);
  jorb_set_error(jorb_error_bad_value);
  return false;
}

Cursor cursor_at(const ieee_module_data *m, file_ptr start) {
  // The end is that of the part and not of the image, so a damaged record cannot run on into the
  // next part.
  Cursor c{m->image, static_cast<std::size_t>(start), part_end(m, start)};
  // A start beyond the image becomes an empty cursor; the end - pos subtractions in Cursor depend
  // on this.
  if (c.pos > c.end) c.pos = c.end;
  return c;
}

// The architecture name of a processor name: at most 9 characters.
std::string arch_name_of(const std::string &p) {
  // Positions past the end read as NUL, which matches none of the letters tested, so short names
  // need no length checks.
  auto at = [&](std::size_t i) { return i < p.size() ? p[i] : '\0'; };
  if (p.rfind("68", 0) == 0) {
    // Names in 683xx map to a core: "68302" gives 68000, "68349" gives 68030, and "68340" gives
    // 68332, as does a bare "683".
    if (at(2) == '3') {
      switch (at(3)) {
        case '0':
        case '2':
        case '5': return "68000";
        case '4': return at(4) == '9' ? "68030" : "68332";
        default: return "68332";
      }
    }
    if (at(3) == 'F' || at(3) == 'f') return "68332";
    const char third = at(2);
    // Drops the two letters after "68": "68EC030" becomes "68030" and "68HC000" becomes "68000".
    // At most seven characters are kept after the prefix, which holds the result to nine.
    if ((at(3) == 'C' || at(3) == 'c') &&
        (third == 'E' || third == 'e' || third == 'H' || third == 'h' || third == 'L' || third == 'l'))
      return "68" + p.substr(std::min<std::size_t>(4, p.size()), 7);
  } else if (p.rfind("cpu32", 0) == 0 || p.rfind("CPU32", 0) == 0) {
    return "68332";
  }
  return p.substr(0, 9);
}

// ---------------------------------------------------------------------------
// Parts read at recognition.

bool read_section_part(ieee_module_data *m) {
  // Offset 0 means the module lacks this part, which is no error.
  if (m->part[2] == 0) return true;
  Cursor c = cursor_at(m, m->part[2]);
  jorb_vma number, value;
  for (;;) {
    int code = c.peek();
    if (code == static_cast<int>(SECTION_TYPE)) {
      c.skip();
      if (!must_number(c, number)) return false;
      auto letter_flags = [](int b) -> flagword {
        switch (b) {
          case VAR_D: return SEC_DATA;
          case VAR_P: return SEC_CODE;
          case VAR_R: return SEC_ROM | SEC_DATA;
          default: return 0;
        }
      };
      // The type is spelled as variable letters, either A S and a letter or C and a letter. The
      // bytes c1 d3 d0 (A, S, P) give SEC_ALLOC | SEC_CODE.
      flagword flags = SEC_ALLOC;
      if (c.peek() == static_cast<int>(VAR_A)) {
        c.skip();
        if (c.peek() == static_cast<int>(VAR_S)) {
          c.skip();
          // The last letter is optional. One that letter_flags does not know gives 0 and is not
          // consumed, so the name is read from that very byte.
          if (flagword f = letter_flags(c.peek())) {
            flags |= f;
            c.skip();
          }
        }
      } else if (c.peek() == static_cast<int>(VAR_C)) {
        c.skip();
        if (flagword f = letter_flags(c.peek())) {
          flags |= f;
          c.skip();
        }
      }
      const char *text;
      std::size_t len;
      if (!c.name(text, len)) {
        jorb_set_error(jorb_error_bad_value);
        return false;
      }
      // An empty name is passed on as null, so section_entry keeps the name of an existing section
      // or makes one up from the number.
      const char *name = len != 0 ? copy_name(m->handle, text, len) : nullptr;
      if (len != 0 && name == nullptr) return false;
      asection *s = section_entry(m, number, name);
      if (s == nullptr) return false;
      // The section may already exist because another record mentioned its number first, so flags
      // are added and not assigned.
      s->flags |= flags;
      // Parent, brother and context.
      for (int i = 0; i < 3; i++) c.number(value);
    } else if (code == static_cast<int>(SECTION_ALIGNMENT)) {
      c.skip();
      asection *s = must_number(c, number) ? section_entry(m, number) : nullptr;
      if (s == nullptr || !must_number(c, value)) return false;
      // The cast is exact here: section_entry has already refused numbers above
      // MAX_SECTION_NUMBER.
      m->section_count = std::max(m->section_count, static_cast<unsigned int>(number));
      // The file gives the alignment as a size, the section keeps it as a power of two: 4 is
      // stored as 2.
      s->alignment_power = jorb_log2(value);
      // A second number is optional. A failed read leaves the cursor in place, so its absence does
      // no harm.
      c.number(value);
    } else if (code == static_cast<int>(VALUE)) {
      int kind = c.peek(1);
      // A value record of a kind not listed belongs to something else and ends the part without
      // error. Of the listed kinds, MAU_SIZE, M_VALUE and SECTION_OFFSET are read only to step
      // over them, although they too make the section if it is new.
      if (kind != static_cast<int>(SIZE_PHYSICAL) && kind != static_cast<int>(SIZE_SECTION) &&
          kind != static_cast<int>(BASE_REGION) && kind != static_cast<int>(BASE_SECTION) &&
          kind != static_cast<int>(MAU_SIZE) && kind != static_cast<int>(M_VALUE) &&
          kind != static_cast<int>(SECTION_OFFSET))
        return true;
      c.skip(2);
      asection *s = must_number(c, number) ? section_entry(m, number) : nullptr;
      if (s == nullptr || !must_number(c, value)) return false;
      if (kind == static_cast<int>(SIZE_PHYSICAL) || kind == static_cast<int>(SIZE_SECTION)) {
        // Physical and section size go to the same fields, so when both are present the later
        // record wins. The two base kinds below behave the same way.
        s->_raw_size = s->_cooked_size = value;
      } else if (kind == static_cast<int>(BASE_REGION) || kind == static_cast<int>(BASE_SECTION)) {
        s->vma = s->lma = value;
      }
    } else {
      // Any other byte, and also the -1 of peek at the end of the part, finishes the part
      // normally.
      return true;
    }
  }
}

bool read_debug_part(ieee_module_data *m) {
  if (m->part[4] == 0) return true;
  // The debug part is not decoded here. It is offered as one section whose contents are the raw
  // bytes from the part's offset to the next part or the module end.
  asection *s = jorb_make_section(m->handle, ".debug");
  if (s == nullptr) return false;
  s->flags = SEC_DEBUGGING | SEC_HAS_CONTENTS;
  s->filepos = m->part[4];
  s->_raw_size = s->_cooked_size = part_end(m, m->part[4]) - static_cast<std::size_t>(m->part[4]);
  return true;
}

// The module header in a window of the file's first bytes: false when the
// window ran out before it ended.
enum class header_result { ok, not_ours, short_window };

header_result parse_header(ieee_module_data *m, const jorb_byte *window, std::size_t size, std::string &processor,
                           std::string &module) {
  Cursor c{window, 0, size};
  // An empty window also ends here, because peek returns -1.
  if (c.peek() != static_cast<int>(MODULE_BEGIN)) return header_result::not_ours;
  c.skip();
  const char *text;
  std::size_t len;
  // In a name read, failure means only that bytes ran out, so a larger window may still succeed.
  if (!c.name(text, len)) return header_result::short_window;
  processor.assign(text, len);
  // A library begins with the same code byte as a module and is told apart by this name;
  // ieee_recognise_library takes it.
  if (processor == "LIBRARY") return header_result::not_ours;
  if (!c.name(text, len)) return header_result::short_window;
  module.assign(text, len);
  if (c.peek() < 0) return header_result::short_window;
  if (c.peek() != static_cast<int>(ADDRESS_DESCRIPTOR)) return header_result::not_ours;
  c.skip();
  jorb_vma bits, maus;
  if (!c.number(bits) || !c.number(maus)) return c.at_end() ? header_result::short_window : header_result::not_ours;
  m->mau_bits = static_cast<unsigned int>(bits);
  m->maus_per_address = static_cast<unsigned int>(maus);
  // One optional byte may stand here. It is passed over and its value is not recorded.
  if (c.peek() == static_cast<int>(VAR_L) || c.peek() == static_cast<int>(0xcd)) c.skip();
  // All eight part records must be present and in order, since the index byte is compared with i.
  // The bytes e2 d7 02 82 01 40 set part[2] to 0x140, that is 320.
  for (unsigned int i = 0; i < PART_COUNT; i++) {
    if (c.end - c.pos < 3) return header_result::short_window;
    if (!two_byte_code(c, VALUE, W) || c.peek(2) != static_cast<int>(i)) return header_result::not_ours;
    c.skip(3);
    jorb_vma offset;
    if (!c.number(offset)) return c.at_end() ? header_result::short_window : header_result::not_ours;
    m->part[i] = static_cast<file_ptr>(offset);
  }
  return header_result::ok;
}

// Reads up to `size` bytes from the start of the handle.
std::vector<jorb_byte> read_window(jorb *ajorb, std::size_t size) {
  std::vector<jorb_byte> buf(size);
  // An empty result is rejected by parse_header as not_ours, so a failed seek needs no separate
  // report.
  if (jorb_seek(ajorb, 0, SEEK_SET) != 0) return {};
  jorb_size_type got = jorb_bread(buf.data(), size, ajorb);
  // The size now tells how much the file held. The caller relies on it: fewer than 300 bytes means
  // a larger window would bring nothing new.
  buf.resize(got);
  return buf;
}

}  // namespace

// ---------------------------------------------------------------------------
// Recognition.

jorb_boolean ieee_make_module(jorb *ajorb) {
  // Serves both recognition and the set-format entry of the vector, so a handle opened for writing
  // starts from the same state. Zeroed memory stands for absent parts, an empty section table and
  // nothing read yet.
  auto *m = static_cast<ieee_module_data *>(jorb_zalloc(ajorb, sizeof(ieee_module_data)));
  if (m == nullptr) return false;
  m->handle = ajorb;
  m->publics = ieee_symbol_list{};
  m->references = ieee_symbol_list{};
  // Assigning a fresh list copies a tail that points at the head of the temporary. It must be
  // aimed at this list's own head, or the first append would write through a dangling pointer.
  m->publics.tail = &m->publics.head;
  m->references.tail = &m->references.head;
  m->publics.lowest = FIRST_PUBLIC_INDEX;
  m->references.lowest = FIRST_REFERENCE_INDEX;
  ajorb->tdata = m;
  return true;
}

const jorb_target *ieee_recognise_object(jorb *ajorb) {
  jorb_preserve preserve;
  preserve.marker = jorb_alloc(ajorb, 1);
  if (preserve.marker == nullptr || !jorb_preserve_save(ajorb, &preserve)) return nullptr;
  const char *saved_name = ajorb->filename;
  const unsigned int saved_symcount = ajorb->symcount;
  // Every failure after the save must leave through here, so the handle looks untouched to the
  // next format tried. The filename and symbol count are put back separately. Passing
  // jorb_error_no_error keeps the error that the failing call has already set.
  auto fail = [&](jorb_error_type error) -> const jorb_target * {
    jorb_preserve_restore(ajorb, &preserve);
    ajorb->filename = saved_name;
    ajorb->symcount = saved_symcount;
    if (error != jorb_error_no_error) jorb_set_error(error);
    return nullptr;
  };
  if (!ieee_make_module(ajorb)) return fail(jorb_error_no_error);
  ieee_module_data *m = ieee_data(ajorb);

  std::string processor, module;
  std::vector<jorb_byte> window = read_window(ajorb, 300);
  header_result r = parse_header(m, window.data(), window.size(), processor, module);
  // Names may be longer than the first window holds.
  if (r == header_result::short_window && window.size() == 300) {
    // Room for two names of maximal length with three-byte heads, 2 * 65538 bytes, eight part
    // records of up to 12 bytes (three code bytes and a nine-byte number), and 16 bytes more:
    // 131188 in all.
    window = read_window(ajorb, 2 * (3 + 0xffff) + 8 * 12 + 16);
    // Parsing starts again from the first byte and overwrites what the first attempt stored. If
    // this window is too short as well, the file is refused as a wrong format.
    r = parse_header(m, window.data(), window.size(), processor, module);
  }
  if (r != header_result::ok) return fail(jorb_error_wrong_format);

  // The two strings are local, so the module keeps copies in the handle's memory.
  m->processor = copy_name(ajorb, processor.data(), processor.size());
  m->module_name = copy_name(ajorb, module.data(), module.size());
  if (m->processor == nullptr || m->module_name == nullptr) return fail(jorb_error_no_error);
  if (ajorb->filename == nullptr) ajorb->filename = m->module_name;

  // The processor name is the deciding test for files that merely resemble a module: without a
  // known architecture the format does not match.
  const jorb_arch_info *arch = jorb_scan_arch(arch_name_of(processor).c_str());
  if (arch == nullptr) return fail(jorb_error_wrong_format);
  jorb_set_arch_info(ajorb, arch);

  // The module ends at W7; every part must start inside it.
  const auto end = static_cast<jorb_vma>(m->part[7]);
  if (end == 0 || end == jorb_vma_all_ones) return fail(jorb_error_wrong_format);
  // cursor_at and read_debug_part use these offsets without checking them again. An offset equal
  // to the end is allowed, because the image holds one byte beyond it.
  for (file_ptr p : m->part)
    if (p < 0 || static_cast<jorb_vma>(p) > end) return fail(jorb_error_wrong_format);
  // The assignment drops the other flags, HAS_RELOC among them, so anything that sets such a flag
  // has to run later. JORB_IN_MEMORY is kept because it describes how the handle is stored and not
  // what it contains.
  if (m->part[3] != 0) ajorb->flags = (ajorb->flags & JORB_IN_MEMORY) | HAS_SYMS;
  // W7 is the offset of the byte that ends the module, and the extra one brings that byte into the
  // image.
  m->image_size = end + 1;
  m->image = _jorb_alloc_and_read(ajorb, 0, m->image_size);
  if (m->image == nullptr) return fail(jorb_error_wrong_format);

  // The section part comes first so that sections have their names, sizes and addresses before the
  // data part is read. The calls set their own errors, hence no new error here.
  if (!read_section_part(m) || !read_debug_part(m) || !ieee_read_section_data(ajorb))
    return fail(jorb_error_no_error);
  jorb_preserve_finish(ajorb, &preserve);
  return &jorb_ieee_vec;
}

// ---------------------------------------------------------------------------
// The external part.

namespace {

ieee_symbol *new_symbol(ieee_module_data *m, ieee_symbol_list &list, unsigned int index, char kind) {
  auto *s = static_cast<ieee_symbol *>(jorb_zalloc(m->handle, sizeof(ieee_symbol)));
  if (s == nullptr) return nullptr;
  s->symbol.the_jorb = m->handle;
  // A starting point only: an external reference is undefined, other names are absolute until a
  // value record places them.
  s->symbol.section = kind == 'X' ? &jorb_und_section : &jorb_abs_section;
  s->index = index;
  s->kind = kind;
  *list.tail = s;
  // The tail must move to the new node's link, or the next append would overwrite this symbol and
  // lose it.
  list.tail = &s->next;
  list.highest = std::max(list.highest, index);
  // Counts symbols over both lists; at the end it is compared with the number of table slots to
  // detect gaps.
  m->symbols_made++;
  return s;
}

// Counts index slots and not symbols: with lowest 32 and highest 35 the result is 4 even if 34
// never appeared. An empty list has highest 0, and the comparison keeps the unsigned subtraction
// from wrapping.
unsigned int list_count(const ieee_symbol_list &l) { return l.highest >= l.lowest ? l.highest - l.lowest + 1 : 0; }

// Returns false so that a caller can report and fail in one return statement. The handle's file
// name fills the first %s of the format.
bool external_error(ieee_module_data *m, const char *format, unsigned a, unsigned b = 0) {
  (*_jorb_error_handler)(JORB_TEXT(format), jorb_get_filename(m->handle), a, b);
  jorb_set_error(jorb_error_bad_value);
  return false;
}

// Walks the records with `current` as the link between them: a name record makes or selects a
// symbol, and the value and weak records that follow act on it. Symbols go to the two lists;
// ieee_canonicalize_symtab later turns these into a table.
bool read_external_part(ieee_module_data *m) {
  Cursor c = cursor_at(m, m->part[3]);
  ieee_symbol *current = nullptr;
  unsigned int last_index = 0;
  char last_kind = 0;
  jorb_vma index, value;
  const char *text;
  std::size_t len;

  // Reads the index and name of a name record into a symbol of `kind`.
  auto name_record = [&](ieee_symbol_list &list, char kind, bool always_new) -> bool {
    c.skip();
    if (!must_number(c, index)) return false;
    // The cap keeps the count arithmetic at the end of the part far from overflow; the cast below
    // is exact for the same reason.
    if (index > 0xffffff) return external_error(m, "%s: bad symbol index %u", static_cast<unsigned>(index));
    const auto i = static_cast<unsigned int>(index);
    // An index below the list's first is kept out of the table.
    if (i < list.lowest) jorb_assert("ieee", __LINE__);
    // A name record that repeats the index and kind of the one just before it renames that symbol
    // instead of adding another.
    if (always_new || current == nullptr || i != last_index || kind != last_kind) {
      current = new_symbol(m, list, i, kind);
      if (current == nullptr) return false;
    }
    last_index = i;
    last_kind = kind;
    if (!c.name(text, len)) {
      jorb_set_error(jorb_error_bad_value);
      return false;
    }
    current->symbol.name = copy_name(m->handle, text, len);
    current->symbol.flags = SYM_NO_FLAGS;
    return current->symbol.name != nullptr;
  };

  for (;;) {
    switch (c.peek()) {
      case LOCAL_NAME:
        // Local and public names share one list and therefore one range of indices; only the kind
        // letter separates them.
        if (!name_record(m->publics, 'I', false)) return false;
        break;
      case PUBLIC_NAME:
        if (!name_record(m->publics, 'D', false)) return false;
        break;
      case EXTERNAL_REFERENCE:
        if (!name_record(m->references, 'X', false)) return false;
        // Set again because a repeated record can return an existing symbol that a value or weak
        // record has already moved elsewhere.
        current->symbol.section = &jorb_und_section;
        current->symbol.value = 0;
        break;
      // Attributes are decoded only to find where the next record starts; nothing from them is
      // stored in the symbol.
      case ATTRIBUTE: {
        const int kind = c.peek(1);
        c.skip(2);
        if (kind == static_cast<int>(ATI)) {
          jorb_vma symbol_index, type_index, definition;
          if (!must_number(c, symbol_index) || !must_number(c, type_index) || !must_number(c, definition))
            return false;
          // The accepted definitions are both followed by exactly one number, which is read below.
          if (definition != 8 && definition != 19)
            return external_error(m, "%s: unimplemented ATI record %u for symbol %u",
                                  static_cast<unsigned>(definition), static_cast<unsigned>(symbol_index));
          if (!must_number(c, value)) return false;
        } else if (kind == static_cast<int>(ATN)) {
          jorb_vma a, b, atn_kind, count;
          if (!must_number(c, a) || !must_number(c, b) || !must_number(c, atn_kind)) return false;
          if (atn_kind != 0x3f)
            return external_error(m, "%s: unexpected ATN type %d in external part", static_cast<unsigned>(atn_kind));
          if (!must_number(c, value) || !must_number(c, count)) return false;
          // The count comes from the file and may be huge, but each pass must consume a value
          // record, so the loop stops at the end of the part at the latest.
          for (jorb_vma k = 0; k < count; k++) {
            if (!two_byte_code(c, VALUE, ATN_VALUE)) return external_error(m, "%s: unexpected type after ATN", 0);
            c.skip(2);
            if (!must_number(c, a) || !must_number(c, b)) return false;
          }
        } else if (kind == static_cast<int>(EXTERNAL_INFO)) {
          for (int k = 0; k < 4; k++)
            if (!must_number(c, value)) return false;
        }
        break;
      }
      case VALUE: {
        c.skip(2);
        expression_value v;
        if (!must_number(c, index) || !parse_expression(m, c, v)) return false;
        // A value with no name record before it has no symbol to go to and fails the read.
        if (current == nullptr) {
          jorb_set_error(jorb_error_bad_value);
          return false;
        }
        current->symbol.value = v.value;
        current->symbol.section = v.section != nullptr ? v.section : &jorb_abs_section;
        // A linked module's absolute values fall in its sections.
        if (jorb_is_abs_section(current->symbol.section) && (m->handle->flags & HAS_RELOC) == 0)
          for (asection *s = m->handle->sections; s != nullptr; s = s->next)
            if (v.value >= s->vma && v.value - s->vma < s->_raw_size) {
              // With a section at 0x1000 of size 0x200, the value 0x1040 becomes 0x40 in that
              // section. The test subtracts vma instead of adding the size to it, so a section at
              // the top of the address space does not overflow.
              current->symbol.section = s;
              current->symbol.value = v.value - s->vma;
              break;
            }
        // Only a value record makes a symbol global. Name records reset the flags, so names and
        // references without a value keep SYM_NO_FLAGS.
        current->symbol.flags = SYM_GLOBAL;
        break;
      }
      case WEAK_EXTERNAL: {
        c.skip();
        jorb_vma size;
        if (!must_number(c, index) || !must_number(c, size)) return false;
        c.number(value);
        if (current == nullptr) {
          jorb_set_error(jorb_error_bad_value);
          return false;
        }
        // The symbol becomes a common one, and by the usual convention its value holds the size
        // wanted and not an address.
        current->symbol.section = &jorb_com_section;
        current->symbol.value = size;
        break;
      }
      // The first byte that is no known record, or the end of the part, finishes the table.
      default: {
        m->publics.count = list_count(m->publics);
        m->references.count = list_count(m->references);
        // A table of gaps far larger than its records is a damaged file.
        const std::size_t span = static_cast<std::size_t>(m->publics.count) + m->references.count;
        // A few bytes could otherwise ask for an enormous table: one public name with index
        // 0xffffff spans 16777184 slots. The limit ties the slots to the byte length of the part,
        // plus 16.
        if (span > c.end - static_cast<std::size_t>(m->part[3]) + 16) {
          jorb_set_error(jorb_error_bad_value);
          return false;
        }
        // The symbol count is the number of slots, gaps included. Indices 32, 33 and 35 alone give
        // 4 slots for 3 symbols, so the table is marked as not full.
        m->handle->symcount = m->publics.count + m->references.count;
        m->symbol_table_full = m->symbols_made == m->handle->symcount;
        return true;
      }
    }
  }
}

bool read_symbols(jorb *ajorb) {
  ieee_module_data *m = ieee_data(ajorb);
  if (m->read_symbols) return true;
  if (m->part[3] != 0 && !read_external_part(m)) return false;
  // Set only after success, so a failed read is reported again on the next call and is not
  // mistaken for an empty table.
  m->read_symbols = true;
  return true;
}

}  // namespace

long ieee_symtab_upper_bound(jorb *ajorb) {
  if (!read_symbols(ajorb)) return -1;
  if (ajorb->symcount == 0) return 0;
  // One more entry than symbols, for the null that ends the table. The widening comes before the
  // addition and the multiplication, so neither is done in 32 bits.
  return static_cast<long>((static_cast<std::size_t>(ajorb->symcount) + 1) * sizeof(asymbol *));
}

long ieee_canonicalize_symtab(jorb *ajorb, asymbol **location) {
  if (!read_symbols(ajorb)) return -1;
  ieee_module_data *m = ieee_data(ajorb);
  const unsigned int n = ajorb->symcount;
  if (n == 0) {
    location[0] = nullptr;
    return 0;
  }
  if (!m->symbol_table_full) {
    // One placeholder serves all gaps and later calls. It is made only when the table has gaps.
    if (m->empty_symbol == nullptr) {
      m->empty_symbol = ieee_make_empty_symbol(ajorb);
      if (m->empty_symbol == nullptr) return -1;
      // The leading space is the mark by which ieee_symbol_info and ieee_print_symbol recognise a
      // placeholder.
      m->empty_symbol->name = " ieee empty";
      m->empty_symbol->flags = SYM_DEBUGGING;
      m->empty_symbol->section = &jorb_abs_section;
    }
    for (unsigned int i = 0; i < n; i++) location[i] = m->empty_symbol;
  }
  // Publics fill the front of the table and references follow. With 4 publics from 32 and
  // references from 11, the bases are -32 and 4 - 11 = -7: public 34 lands in slot 2 and reference
  // 12 in slot 5.
  m->publics.base = -static_cast<long>(m->publics.lowest);
  m->references.base = static_cast<long>(m->publics.count) - static_cast<long>(m->references.lowest);
  for (const ieee_symbol_list *l : {&m->publics, &m->references})
    for (ieee_symbol *s = l->head; s != nullptr; s = s->next) {
      const long slot = static_cast<long>(s->index) + l->base;
      // Guards the caller's table against an index outside the counted range; such a symbol is
      // left out.
      if (slot >= 0 && slot < static_cast<long>(n)) location[slot] = &s->symbol;
    }
  location[n] = nullptr;
  return n;
}

asymbol *ieee_make_empty_symbol(jorb *ajorb) {
  // The whole ieee_symbol is allocated although only its first member is returned, because
  // ieee_print_symbol casts symbols of this format back to read their index.
  auto *s = static_cast<ieee_symbol *>(jorb_zalloc(ajorb, sizeof(ieee_symbol)));
  if (s == nullptr) return nullptr;
  s->symbol.the_jorb = ajorb;
  return &s->symbol;
}

void ieee_symbol_info(jorb *, asymbol *symbol, symbol_info *info) {
  // The generic fill must come first, since the two lines below replace parts of its result.
  jorb_symbol_info(symbol, info);
  if (symbol->name != nullptr && symbol->name[0] == ' ') info->name = "* empty table entry ";
  if (symbol->section == nullptr) info->type = (symbol->flags & SYM_LOCAL) ? 'a' : 'A';
}

void ieee_print_symbol(jorb *ajorb, void *stream, asymbol *symbol, jorb_print_symbol_type how) {
  auto *file = static_cast<std::FILE *>(stream);
  switch (how) {
    case jorb_print_symbol_name: std::fputs(symbol->name, file); break;
    case jorb_print_symbol_more: jorb_assert("ieee", __LINE__); break;
    case jorb_print_symbol_all: {
      if (symbol->name[0] == ' ') {
        std::fputs("* empty table entry ", file);
        break;
      }
      jorb_print_symbol_vandf(ajorb, stream, symbol);
      // A symbol of another format has no IEEE index.
      const unsigned int index =
          symbol->the_jorb != nullptr && symbol->the_jorb->xvec == &jorb_ieee_vec
              ? reinterpret_cast<ieee_symbol *>(symbol)->index
              : 0;
      // The index is printed in hexadecimal, and the field after it is a constant zero.
      std::fprintf(file, " %-5s %04x %02x %s", symbol->section ? symbol->section->name : "*abs", index, 0,
                   symbol->name);
      break;
    }
  }
}

jorb_boolean ieee_new_section_hook(jorb *ajorb, asection *section) {
  auto *d = static_cast<ieee_section_data *>(jorb_zalloc(ajorb, sizeof(ieee_section_data)));
  if (d == nullptr) return false;
  d->section = section;
  // The tail starts at the record's own head link, so the first relocation is appended like any
  // other.
  d->reloc_tail = &d->relocs;
  section->used_by_jorb = d;
  return true;
}

// ---------------------------------------------------------------------------
// Libraries.

namespace {

// Bytes of a file read forward in blocks, for the library directory.
struct FileCursor {
  jorb_io::TextInput in;
  // -2 marks a slot not read yet, while other negative values mean that no byte was available. Two
  // slots suffice because callers look at most one byte ahead.
  int lookahead[2] = {-2, -2};
  explicit FileCursor(jorb *ajorb) : in(ajorb) {}
  int peek(int ahead = 0) {
    // Bytes arrive in file order, so the nearer slot has to be filled before the farther one.
    for (int i = 0; i <= ahead; i++)
      if (lookahead[i] == -2) lookahead[i] = in.get();
    return lookahead[ahead];
  }
  int get() {
    int b = peek();
    // The second slot moves up and is marked empty; without the shift a byte already peeked would
    // be lost.
    lookahead[0] = lookahead[1];
    lookahead[1] = -2;
    return b;
  }
  // Same encoding as Cursor::number, but bytes read after the lead are not given back on failure,
  // so callers must give up on a false result.
  bool number(jorb_vma &out) {
    int lead = peek();
    if (lead < 0 || lead > 0x88) return false;
    get();
    if (lead <= 0x7f) {
      out = static_cast<jorb_vma>(lead);
      return true;
    }
    std::uint32_t v = 0;
    for (int i = 0; i < lead - 0x80; i++) {
      int b = get();
      if (b < 0) return false;
      v = (v << 8) | static_cast<std::uint32_t>(b);
    }
    out = v;
    return true;
  }
  bool skip_name() {
    int lead = get();
    if (lead < 0) return false;
    std::size_t len = static_cast<std::size_t>(lead);
    if (lead == 0xde) {
      len = static_cast<std::size_t>(get());
    } else if (lead == 0xdf) {
      int hi = get(), lo = get();
      if (hi < 0 || lo < 0) return false;
      len = static_cast<std::size_t>(hi) << 8 | static_cast<std::size_t>(lo);
    }
    for (std::size_t i = 0; i < len; i++)
      if (get() < 0) return false;
    return true;
  }
  bool name(std::string &out) {
    int lead = peek();
    // Takes only the one-byte length form, up to 127 characters, which is enough for the processor
    // name compared by the caller.
    if (lead < 0 || lead == 0xde || lead == 0xdf || lead > 0x7f) return false;
    get();
    out.clear();
    for (int i = 0; i < lead; i++) {
      int b = get();
      if (b < 0) return false;
      out += static_cast<char>(b);
    }
    return true;
  }
};

const jorb_target *library_not_ours(jorb *ajorb, void *saved) {
  ajorb->tdata = saved;
  jorb_set_error(jorb_error_wrong_format);
  return nullptr;
}

}  // namespace

const jorb_target *ieee_recognise_library(jorb *ajorb) {
  void *saved = ajorb->tdata;
  FileCursor c(ajorb);
  if (!c.in.start(0) || c.get() != static_cast<int>(MODULE_BEGIN)) return library_not_ours(ajorb, saved);
  std::string processor;
  if (!c.name(processor) || processor != "LIBRARY") return library_not_ours(ajorb, saved);
  jorb_vma a, b;
  // The library's name, one code byte and two numbers are stepped over; only running out of bytes
  // or a malformed number rejects the file.
  if (!c.skip_name() || c.get() < 0 || !c.number(a) || !c.number(b)) return library_not_ours(ajorb, saved);

  std::vector<file_ptr> offsets;
  while (c.peek() == static_cast<int>(VALUE) && c.peek(1) == static_cast<int>(W)) {
    c.get();
    c.get();
    jorb_vma number, offset;
    if (!c.number(number) || !c.number(offset)) return library_not_ours(ajorb, saved);
    // Entries are kept in file order, and the position in this vector is what identifies a member
    // later.
    offsets.push_back(static_cast<file_ptr>(offset));
  }

  // Each member's own entry tells whether it was deleted and where it is.
  for (std::size_t i = 2; i < offsets.size(); i++) {
    // Each entry lies elsewhere in the file, so it gets a fresh cursor with nothing left in its
    // lookahead.
    FileCursor e(ajorb);
    jorb_vma block, deleted, where = 0;
    if (!e.in.start(offsets[i]) || e.get() < 0 || e.get() < 0 || !e.number(block) || !e.number(deleted) ||
        (deleted == 0 && !e.number(where)))
      return library_not_ours(ajorb, saved);
    // The offset of the entry is replaced by the position of the member itself. Zero marks a
    // deleted member, and for that one no position is read.
    offsets[i] = deleted != 0 ? 0 : static_cast<file_ptr>(where);
  }

  auto *lib = static_cast<ieee_library_data *>(jorb_zalloc(ajorb, sizeof(ieee_library_data)));
  if (lib == nullptr) return nullptr;
  lib->count = static_cast<unsigned int>(offsets.size());
  // The extra element keeps the request above zero bytes when the directory is empty.
  lib->offsets = static_cast<file_ptr *>(jorb_alloc(ajorb, (offsets.size() + 1) * sizeof(file_ptr)));
  if (lib->offsets == nullptr) return nullptr;
  std::copy(offsets.begin(), offsets.end(), lib->offsets);
  ajorb->tdata = lib;
  ajorb->has_armap = false;
  return &jorb_ieee_vec;
}

jorb *ieee_next_library_member(jorb *library, jorb *previous) {
  auto *lib = static_cast<ieee_library_data *>(library->tdata);
  if (lib == nullptr) {
    jorb_set_error(jorb_error_invalid_operation);
    return nullptr;
  }
  // Iteration starts at entry 2. Otherwise it resumes after the entry whose index an earlier call
  // stored in header_pos, which here holds a directory index and not a file position.
  std::size_t i = previous == nullptr || previous->arelt_data == nullptr
                      ? 2
                      : static_cast<std::size_t>(arch_eltdata(previous)->header_pos) + 1;
  for (; i < lib->count; i++) {
    const file_ptr offset = lib->offsets[i];
    if (offset == 0) continue;
    // The cache is keyed by directory index as well, so asking twice for an entry returns the same
    // handle.
    if (jorb *member = _jorb_look_for_jorb_in_cache(library, static_cast<file_ptr>(i))) return member;
    jorb *member = _jorb_create_empty_archive_element_shell(library);
    auto *ared = member ? static_cast<areltdata *>(jorb_zalloc(library, sizeof(areltdata))) : nullptr;
    if (ared == nullptr) {
      if (member != nullptr) _jorb_delete_jorb(member);
      return nullptr;
    }
    // The member is found again by its directory entry.
    ared->header_pos = static_cast<file_ptr>(i);
    ared->data_pos = offset;
    member->arelt_data = ared;
    // With the origin at the member's start, offsets inside the member count from 0, as
    // ieee_recognise_object expects when it seeks there.
    member->origin = static_cast<ufile_ptr>(offset);
    // A member of an in-memory library gets its own copy of the bytes from its offset to the
    // library's end: offset 300 in 1000 bytes copies 700. The end of the member itself is found
    // from its header when it is recognised.
    if ((library->flags & JORB_IN_MEMORY) != 0) {
      auto *lbim = static_cast<jorb_in_memory *>(library->iostream);
      const jorb_size_type size =
          static_cast<jorb_vma>(offset) < lbim->size ? lbim->size - static_cast<jorb_vma>(offset) : 0;
      auto *bim = static_cast<jorb_in_memory *>(jorb_malloc(sizeof(jorb_in_memory)));
      // At least one byte is requested, so that null can only mean a failed allocation even for an
      // empty member.
      jorb_byte *buf = bim ? static_cast<jorb_byte *>(jorb_malloc(size == 0 ? 1 : size)) : nullptr;
      if (buf == nullptr) {
        std::free(bim);
        _jorb_delete_jorb(member);
        return nullptr;
      }
      if (size != 0) std::memcpy(buf, lbim->buffer + offset, size);
      bim->size = size;
      bim->buffer = buf;
      member->iostream = bim;
      member->flags |= JORB_IN_MEMORY;
      // The copied buffer already begins at the member, so keeping the library offset would apply
      // it twice.
      member->origin = 0;
    }
    if (!_jorb_add_jorb_to_archive_cache(library, static_cast<file_ptr>(i), member)) {
      if (!jorb_close(member)) jorb_close_all_done(member);
      return nullptr;
    }
    return member;
  }
  // This error is how a caller tells the normal end of the members from a failure.
  jorb_set_error(jorb_error_no_more_archived_files);
  return nullptr;
}

int ieee_member_stat(jorb *member, struct stat *buf) {
  if (member->my_archive == nullptr) {
    jorb_set_error(jorb_error_invalid_operation);
    return -1;
  }
  // The size below comes from the module state, which exists only once the member has been
  // recognised as an object.
  if (member->format != jorb_object && !jorb_check_format(member, jorb_object)) {
    jorb_set_error(jorb_error_wrong_format);
    return -1;
  }
  std::memset(buf, 0, sizeof *buf);
  // The size is the module's own extent, W7 + 1. Fields not set here, such as times and owner,
  // remain zero.
  buf->st_size = static_cast<off_t>(ieee_data(member)->image_size);
  buf->st_mode = 0644;
  return 0;
}

// ---------------------------------------------------------------------------
// The vector.

constinit const jorb_target jorb_ieee_vec = [] {
  // The table is built at compile time, as constinit demands, so it is ready before any dynamic
  // initialisation runs. Entries not replaced below keep what jorb_simple_vector supplies.
  jorb_target t = jorb_simple_vector("ieee", jorb_target_ieee_flavour, HAS_RELOC | EXEC_P | HAS_LINENO | HAS_DEBUG |
                                                                         HAS_SYMS | HAS_LOCALS | WP_TEXT | D_PAGED,
                                     SEC_CODE | SEC_DATA | SEC_ROM | SEC_HAS_CONTENTS | SEC_RELOC | SEC_ALLOC |
                                         SEC_LOAD);
  t.symbol_leading_char = '_';
  // Object and library recognition are separate entries chosen by format. Both return this same
  // vector on success.
  t._jorb_check_format[jorb_object] = ieee_recognise_object;
  t._jorb_check_format[jorb_archive] = ieee_recognise_library;
  t._jorb_set_format[jorb_object] = ieee_make_module;
  t._jorb_write_contents[jorb_object] = ieee_write_object;
  t._new_section_hook = ieee_new_section_hook;
  t._jorb_get_section_contents = ieee_get_section_contents;
  t._get_reloc_upper_bound = ieee_reloc_upper_bound;
  t._jorb_canonicalize_reloc = ieee_canonicalize_reloc;
  t._jorb_get_symtab_upper_bound = ieee_symtab_upper_bound;
  t._jorb_canonicalize_symtab = ieee_canonicalize_symtab;
  t._jorb_make_empty_symbol = ieee_make_empty_symbol;
  t._jorb_print_symbol = ieee_print_symbol;
  t._jorb_get_symbol_info = ieee_symbol_info;
  t.openr_next_archived_file = ieee_next_library_member;
  t._jorb_stat_arch_elt = ieee_member_stat;
  t._jorb_set_section_contents = ieee_set_section_contents;
  return t;
}();
