// IEEE-695 contents and relocations: the postfix expressions, the data
// part's load, relocation and repeat records rebuilt into section bytes
// and relocation lists, and the vector's contents and relocation
// operations.  Every store is checked against its section.
#include "jorb/ieee/ieee.h"

#include <algorithm>
#include <cstring>

using namespace ieee;

// Section bytes and relocations are built lazily: the first contents or relocation request runs
// data_reader once over the module's records, and later requests use what it left in each
// section's data. The reader walks the records with one cursor while each section keeps its own
// pc, and place() turns that pc into a checked address before bytes are written. Relocation items
// go through parse_expression, pick an entry of this table by position (0 to 2 absolute, 3 to 5
// pc-relative, each for 4, 2 and 1 bytes) and join the section's list. Their symbols stay as
// letter and index until ieee_canonicalize_reloc turns them into table slots.
constexpr reloc_howto_type ieee_howto_table[6] = {
    JORB_HOWTO(1, 0, 2, 32, false, 0, complain_overflow_bitfield, nullptr, "abs32", true, 0xffffffff, 0xffffffff,
               false),
    JORB_HOWTO(1, 0, 1, 16, false, 0, complain_overflow_bitfield, nullptr, "abs16", true, 0xffff, 0xffff, false),
    JORB_HOWTO(1, 0, 0, 8, false, 0, complain_overflow_bitfield, nullptr, "abs8", true, 0xff, 0xff, false),
    JORB_HOWTO(1, 0, 2, 32, true, 0, complain_overflow_signed, nullptr, "rel32", true, 0, 0xffffffff, true),
    JORB_HOWTO(1, 0, 1, 16, true, 0, complain_overflow_signed, nullptr, "rel16", true, 0, 0xffff, true),
    JORB_HOWTO(1, 0, 0, 8, true, 0, complain_overflow_signed, nullptr, "rel8", true, 0, 0xff, true),
};

namespace {

// One operand. A symbol letter of 0 means no symbol, and a null section marks a bare number such
// as a section size.
struct stack_entry {
  ieee_symbol_index_type symbol;
  asection *section;
  jorb_vma value;
};

// Sets the error and returns false, so a failing caller can simply return bad().
bool bad(jorb_error_type e = jorb_error_bad_value) {
  jorb_set_error(e);
  return false;
}

}  // namespace

bool ieee::parse_expression(ieee_module_data *m, Cursor &c, expression_value &out) {
  stack_entry stack[EXPRESSION_STACK];
  unsigned int sp = 0;
  out.pcrel = false;
  auto push = [&](ieee_symbol_index_type sym, asection *sec, jorb_vma value) {
    if (sp == EXPRESSION_STACK) return bad();
    stack[sp++] = {sym, sec, value};
    return true;
  };
  const ieee_symbol_index_type none{0, 0};
  jorb_vma n;
  for (;;) {
    const int b = c.peek();
    if (b < 0) break;
    if (b == static_cast<int>(VAR_P) || b == static_cast<int>(VAR_L) || b == static_cast<int>(VAR_R) ||
        b == static_cast<int>(VAR_S) || b == static_cast<int>(VAR_I) || b == static_cast<int>(VAR_X)) {
      c.skip();
      if (!c.number(n)) return bad();
      bool ok;
      // The place itself adds zero to the value; what survives is the pcrel flag, which later
      // selects a pc-relative howto.
      if (b == static_cast<int>(VAR_P)) {
        out.pcrel = true;
        ok = push(none, &jorb_abs_section, 0);
      } else if (b == static_cast<int>(VAR_L) || b == static_cast<int>(VAR_R)) {
        asection *s = section_entry(m, n);
        ok = s != nullptr && push(none, s, 0);
      } else if (b == static_cast<int>(VAR_S)) {
        asection *s = section_entry(m, n);
        // The size enters as a plain number, hence the null section.
        ok = s != nullptr && push(none, nullptr, s->_raw_size);
      } else if (b == static_cast<int>(VAR_I)) {
        // The index is kept unresolved with its letter, because table slots depend on bases
        // computed only in ieee_canonicalize_reloc.
        ok = push({static_cast<unsigned int>(n), 'I'}, &jorb_abs_section, 0);
      } else {
        ok = push({static_cast<unsigned int>(n), 'X'}, &jorb_und_section, 0);
      }
      if (!ok) return false;
    } else if (b == static_cast<int>(MINUS) || b == static_cast<int>(PLUS)) {
      c.skip();
      if (sp < 2) return bad();
      // The right operand comes off first, so 9, 4, MINUS computes 9 - 4 = 5.
      const stack_entry a = stack[--sp];
      const stack_entry e = stack[--sp];
      if (b == static_cast<int>(MINUS)) {
        stack[sp++] = {e.symbol, a.section != nullptr ? a.section : e.section, e.value - a.value};
      } else {
        // An absolute right operand must not hide the section of the left one: section 2 plus 8
        // yields section 2, value 8, in either order.
        const bool a_abs = a.section != nullptr && jorb_is_abs_section(a.section);
        stack[sp++] = {a.symbol.letter != 0 ? a.symbol : e.symbol, a_abs ? e.section : a.section, a.value + e.value};
      }
    } else if (c.number(n)) {
      if (!push(none, &jorb_abs_section, n)) return false;
    } else if (b >= static_cast<int>(VAR_A) && b <= static_cast<int>(VAR_Z)) {
      // A variable this reader does not know.
      jorb_assert("ieee", __LINE__);
      return bad();
    } else {
      break;
    }
  }
  if (sp == 0) return bad();
  // A second value left on the stack is handed back separately; relocation_item takes it as the
  // field size. The main result is the bottom entry.
  out.has_extra = sp >= 2;
  if (out.has_extra) out.extra = stack[1].value;
  out.value = stack[0].value;
  out.symbol = stack[0].symbol;
  out.section = stack[0].section;
  return true;
}

namespace {

// Holds the walk's state. current stays null until a record selects a section, and the write
// position lives in the section's own data.
struct data_reader {
  ieee_module_data *m;
  Cursor c;
  asection *current = nullptr;

  ieee_section_data *current_data() { return current ? ieee_per_section(current) : nullptr; }

  // The contents of the current section at pc for `count` bytes, made on
  // first use; null when the bytes would fall outside the section.
  jorb_byte *place(jorb_size_type count) {
    ieee_section_data *d = current_data();
    if (d == nullptr) return nullptr;
    // The subtraction may wrap when pc is below vma, but the next test rejects that case before
    // offset is used. With vma 0x1000 and pc 0x1010 the offset is 0x10.
    const jorb_vma offset = d->pc - current->vma;
    if (d->pc < current->vma || !jorb_range_within(offset, count, current->_raw_size)) return nullptr;
    if (d->data == nullptr) {
      // Repeats can expand a little file into much memory, but not beyond
      // what a section of the module could sensibly be.
      constexpr jorb_size_type room = 1u << 26;
      if (current->_raw_size > m->image_size && current->_raw_size - m->image_size > room) return nullptr;
      // Zeroed memory makes any gap between load records read as zeros.
      d->data = static_cast<jorb_byte *>(jorb_zalloc(m->handle, current->_raw_size));
      if (d->data == nullptr) return nullptr;
    }
    return d->data + offset;
  }

  bool store(const jorb_byte *bytes, jorb_size_type count) {
    // An empty load succeeds even with no section selected and allocates nothing.
    if (count == 0) return true;
    jorb_byte *at = place(count);
    if (at == nullptr) return bad();
    std::memcpy(at, bytes, count);
    current_data()->pc += count;
    return true;
  }

  bool store_bytes(jorb_vma count) {
    const jorb_byte *bytes;
    // The cursor must yield all count bytes of input before the section's bounds are considered.
    if (!c.bytes(count, bytes)) return bad();
    return store(bytes, count);
  }

  bool relocation_item() {
    ieee_section_data *d = current_data();
    if (d == nullptr) return bad();
    // Each relocation comes from at least two bytes of the module, unless
    // a repeat multiplies it; that stays within the module's own size.
    if (++m->relocation_count > m->image_size) return bad();
    c.skip();
    expression_value v;
    if (!parse_expression(m, c, v)) return false;
    // The size defaults to 4; a number after a comma takes precedence over a second value left by
    // the expression.
    jorb_vma size = 4;
    if (c.peek() == static_cast<int>(COMMA)) {
      c.skip();
      if (!c.number(size)) return bad();
    } else if (v.has_extra) {
      size = v.extra;
    }
    const int close = c.peek();
    if (close == static_cast<int>(CLOSE_1) || close == static_cast<int>(CLOSE_2) || close == static_cast<int>(CLOSE_3))
      c.skip();
    const reloc_howto_type *howto;
    // Size 0 is treated as 4, and pc-relative entries sit three places higher: size 2 with pcrel
    // set selects entry 4, rel16.
    switch (size) {
      case 0:
      case 4: howto = &ieee_howto_table[v.pcrel ? 3 : 0]; break;
      case 2: howto = &ieee_howto_table[v.pcrel ? 4 : 1]; break;
      case 1: howto = &ieee_howto_table[v.pcrel ? 5 : 2]; break;
      default: jorb_assert("ieee", __LINE__); return bad();
    }
    const jorb_size_type bytes = jorb_get_reloc_size(howto);
    // Checked before the relocation is linked, so an item outside the section leaves the list and
    // counts of the section untouched.
    jorb_byte *field = place(bytes);
    if (field == nullptr) return bad();

    auto *r = static_cast<ieee_reloc *>(jorb_zalloc(m->handle, sizeof(ieee_reloc)));
    if (r == nullptr) return false;
    // Addresses are relative to the section: pc 0x1010 with vma 0x1000 is stored as 0x10.
    r->relent.address = d->pc - current->vma;
    r->relent.addend = v.value;
    r->relent.howto = howto;
    r->symbol = v.symbol;
    asection *target = v.section != nullptr ? v.section : &jorb_abs_section;
    // Final for items without a symbol; ieee_canonicalize_reloc replaces it when the symbol letter
    // is set.
    r->relent.sym_ptr_ptr = jorb_section_symbol_ptr_ptr(target);
    if (r->relent.sym_ptr_ptr == nullptr) return false;
    *d->reloc_tail = r;
    // Appending at the tail keeps relocations in the order of their records.
    d->reloc_tail = &r->next;
    current->flags |= SEC_RELOC;
    current->reloc_count++;
    m->handle->flags |= HAS_RELOC;

    // The field is left zero because the expression's value is carried in the addend. The pc moves
    // past it just as for loaded bytes.
    std::memset(field, 0, bytes);
    d->pc += bytes;
    return true;
  }

  // One load record at the cursor; inside a repeat only its first item.
  bool load_record(jorb_vma iteration) {
    // iteration counts down to 1. Only at 1 are all items of a relocation load consumed; higher
    // values return after one item.
    const int code = c.peek();
    jorb_vma n;
    if (code == static_cast<int>(LOAD_CONSTANT)) {
      c.skip();
      return c.number(n) ? store_bytes(n) : bad();
    }
    if (code != static_cast<int>(LOAD_WITH_RELOCATION)) return bad();
    c.skip();
    for (;;) {
      const int b = c.peek();
      if (b == static_cast<int>(VAR_R) || b == static_cast<int>(OPEN_1) || b == static_cast<int>(OPEN_2) ||
          b == static_cast<int>(OPEN_3)) {
        if (!relocation_item()) return false;
      } else if (c.number(n)) {
        if (!store_bytes(n)) return false;
      } else {
        // Another kind of byte ends the record and is left for run() to dispatch on.
        return true;
      }
      // With a repeat count of 3 the calls get 3, 2 and 1: the first two load the first item, and
      // the last loads it again plus whatever follows in the record.
      if (iteration != 1) return true;
    }
  }

  bool repeat() {
    c.skip();
    jorb_vma count;
    if (!c.number(count)) return bad();
    // Short cut for a one-byte constant: the whole run is checked once and filled at once, so a
    // count of 256 costs one memset instead of 256 passes.
    if (c.peek() == static_cast<int>(LOAD_CONSTANT) && c.peek(1) == 1) {
      const int fill = c.peek(2);
      if (fill < 0) return bad();
      c.skip(3);
      jorb_byte *at = place(count);
      if (at == nullptr) return bad();
      std::memset(at, fill, count);
      current_data()->pc += count;
      return true;
    }
    const std::size_t start = c.pos;
    for (jorb_vma i = 0; i < count; i++) {
      // Every pass reads the same record again, so the cursor goes back to its start.
      c.pos = start;
      const jorb_vma before = current_data() ? current_data()->pc : 0;
      if (!load_record(count - i)) return false;
      // A record that stores nothing would repeat for ever.
      if (current_data() == nullptr || current_data()->pc == before) break;
    }
    return true;
  }

  bool run() {
    jorb_vma n;
    for (;;) {
      const int code = c.peek();
      if (code == static_cast<int>(SET_CURRENT_SECTION)) {
        c.skip();
        if (!c.number(n)) return bad();
        current = section_entry(m, n);
        if (current == nullptr) return false;
        current->flags |= SEC_LOAD | SEC_HAS_CONTENTS;
        // Selecting a section, even again, puts its pc back to the start; loading elsewhere needs
        // a current address record afterwards.
        ieee_per_section(current)->pc = current->vma;
      } else if (code == static_cast<int>(VALUE) && c.peek(1) == static_cast<int>(CURRENT_ADDRESS)) {
        c.skip(2);
        expression_value v;
        // The number before the expression is consumed but not used: the new address applies to
        // the section already selected.
        if (!c.number(n) || !parse_expression(m, c, v)) return bad();
        if (current == nullptr) return bad();
        // A pc exactly at the section's end passes this test, since a full section ends there;
        // place() still checks any bytes stored from it.
        if (v.value < current->vma || v.value - current->vma > current->_raw_size) jorb_assert("ieee", __LINE__);
        ieee_per_section(current)->pc = v.value;
      } else if (code == static_cast<int>(VALUE) && c.peek(1) == static_cast<int>(START_ADDRESS)) {
        c.skip(2);
        if (c.peek() == static_cast<int>(OPEN_3)) c.skip();
        if (!c.number(n)) return bad();
        m->handle->start_address = n;
        // The starting address ends the walk, as does any record code not handled here, both with
        // success.
        return true;
      } else if (code == static_cast<int>(VALUE)) {
        jorb_assert("ieee", __LINE__);
        return bad();
      } else if (code == static_cast<int>(LOAD_CONSTANT) || code == static_cast<int>(LOAD_WITH_RELOCATION)) {
        if (!load_record(1)) return false;
      } else if (code == static_cast<int>(REPEAT)) {
        if (!repeat()) return false;
      } else {
        return true;
      }
    }
  }
};

// Such sections bypass the reader: their contents come from the generic routine and they report no
// relocations.
bool is_debugging(const asection *s) { return (s->flags & SEC_DEBUGGING) != 0; }

}  // namespace

jorb_boolean ieee_read_section_data(jorb *ajorb) {
  ieee_module_data *m = ieee_data(ajorb);
  if (m->read_data) return true;
  // Set before the walk, so the records are run at most once and relocations cannot be appended
  // twice.
  m->read_data = true;
  if (m->part[5] == 0) return true;
  // Records may run on past the data part into the trailer, where the
  // starting address is; everything stays inside the module image.
  data_reader r{m, Cursor{m->image, static_cast<std::size_t>(m->part[5]), m->image_size}};
  return r.run();
}

jorb_boolean ieee_get_section_contents(jorb *ajorb, asection *section, void *location, file_ptr offset,
                                       jorb_size_type count) {
  if (is_debugging(section)) return _jorb_generic_get_section_contents(ajorb, section, location, offset, count);
  if (!ieee_read_section_data(ajorb)) return false;
  // A negative offset has to be refused before the cast, which would turn it into a huge unsigned
  // value.
  if (offset < 0 || !jorb_range_within(static_cast<jorb_vma>(offset), count, section->_raw_size)) return bad();
  const ieee_section_data *d = ieee_per_section(section);
  // A section that no record stored into has no buffer and reads as zeros.
  if (d == nullptr || d->data == nullptr)
    std::memset(location, 0, count);
  else
    std::memcpy(location, d->data + offset, count);
  return true;
}

long ieee_reloc_upper_bound(jorb *ajorb, asection *section) {
  if (is_debugging(section)) return 0;
  // reloc_count is complete only after the data part has been read. The result is in bytes and
  // includes the closing null: 3 relocations need 4 pointers.
  if (!ieee_read_section_data(ajorb)) return -1;
  return static_cast<long>((static_cast<std::size_t>(section->reloc_count) + 1) * sizeof(arelent *));
}

// relptr needs the room given by ieee_reloc_upper_bound. The entries point into the section's own
// list, so nothing is copied.
long ieee_canonicalize_reloc(jorb *ajorb, asection *section, arelent **relptr, asymbol **symbols) {
  if (is_debugging(section)) return 0;
  if (!ieee_read_section_data(ajorb)) return -1;
  ieee_module_data *m = ieee_data(ajorb);
  // The bases of the symbol table come from reading it.
  if (m->read_symbols == false && ieee_symtab_upper_bound(ajorb) < 0) return -1;
  const long symcount = static_cast<long>(ajorb->symcount);
  // Publics fill the table from slot 0 and references follow them. With 5 publics starting at
  // index 2 and references starting at 1, the bases are -2 and 4, so I2 is slot 0 and X1 is slot
  // 5.
  m->publics.base = -static_cast<long>(m->publics.lowest);
  m->references.base = static_cast<long>(m->publics.count) - static_cast<long>(m->references.lowest);
  unsigned int n = 0;
  for (ieee_reloc *r = ieee_per_section(section)->relocs; r != nullptr; r = r->next, n++) {
    long slot = -1;
    if (r->symbol.letter == 'I')
      slot = static_cast<long>(r->symbol.index) + m->publics.base;
    else if (r->symbol.letter == 'X')
      slot = static_cast<long>(r->symbol.index) + m->references.base;
    else if (r->symbol.letter != 0)
      jorb_assert("ieee", __LINE__);
    if (r->symbol.letter != 0) {
      // A symbol the table does not have stands for no symbol.
      r->relent.sym_ptr_ptr = symbols != nullptr && slot >= 0 && slot < symcount ? symbols + slot
                                                                                  : &jorb_abs_symbol;
    }
    relptr[n] = &r->relent;
  }
  // The closing null is not included in the returned count.
  relptr[n] = nullptr;
  return n;
}
