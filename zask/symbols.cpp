// The assembler's symbol table: labels, equates, undefined references,
// section symbols and the anonymous symbols standing for expressions, with
// their resolution and the rules that decide which reach the object file.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "libtesk/xmalloc.h"
#include "zask/as.h"
#include "zask/config/target.h"

namespace zask {

// Keeps the symbols in two forms behind one pointer type: small local records, found only by name,
// and full symbols, which also sit on an ordered chain. A record becomes a full symbol when
// something needs an expression, flags or object data, and old pointers to it keep working because
// the accessors follow it to its replacement. Lookups try the local table first, then the full
// one. Values are found by recursive resolution, on trial while finalize_symbols is zero and
// stored for good once it is set. symbol_module_init must run before names are looked up, and
// symbols_reset drops the tables again.
asm_symbol *symbol_chain_head = nullptr, *symbol_chain_tail = nullptr;
// While this is nonzero symbol_new aborts, and so does converting a local record, which goes
// through symbol_new.
int symbol_table_frozen = 0;
// Zero makes resolution a trial that leaves expressions alone and reports no errors; nonzero makes
// it store results, mark symbols resolved and report what cannot be resolved.
int finalize_symbols = 0;
asm_symbol abs_symbol_storage;
asm_symbol *absolute_symbol = &abs_symbol_storage;

namespace {

string_hash_table *symbol_table = nullptr;
string_hash_table *local_symbol_table = nullptr;
unsigned long local_symbols_created = 0;
unsigned long local_symbols_converted = 0;

// One label number and how often it has been defined. The defined flag matters only for dollar
// labels; entries for the other kind leave it 0.
struct numbered_label {
  long number;
  long instance;
  char defined;
};
std::vector<numbered_label> dollar_labels;
// Numbers 0 to 9 are counted here by direct index; larger ones go to the list below, which is
// searched in order.
long fb_low_counters[10];
std::vector<numbered_label> fb_labels;
char dollar_name_buffer[64];
char fb_name_buffer[64];

// A plain cast with no check: the caller must already know from the marker that S is a local
// record.
asm_local_symbol *as_local(const asm_symbol *s) {
  return reinterpret_cast<asm_local_symbol *>(const_cast<asm_symbol *>(s));
}

// A local record not yet converted, or null for a full symbol (a converted
// record counts as its full symbol: see `real`).
asm_local_symbol *unconverted(const asm_symbol *s) {
  // A converted record keeps its local marker and is told apart by reg_section in its section
  // field, so no live record may hold that section.
  if (!symbol_has_local_marker(s)) return nullptr;
  asm_local_symbol *l = as_local(s);
  return l->section == reg_section ? nullptr : l;
}

// The full symbol behind a handle that is not an unconverted local record.
asm_symbol *real(const asm_symbol *s) {
  if (symbol_has_local_marker(s)) return as_local(s)->full;
  return const_cast<asm_symbol *>(s);
}

// A chain operation on an unconverted record is a caller's fault.
asm_symbol *chained_form(asm_symbol *s, int line, const char *operation) {
  if (unconverted(s) != nullptr) msg_internal_abort("zask/symbols", line, operation);
  return real(s);
}

// Builds a full symbol on the notes without chaining or hashing it. The name is copied, so callers
// may pass a buffer they reuse, such as the one behind dollar_label_name.
asm_symbol *make_symbol(const char *name, asection *section, valueT value, frag_record *frag) {
  std::size_t len = std::strlen(name);
  char *copy = static_cast<char *>(libtesk::obstack_copy0(&notes, name, len));
  auto *s = static_cast<asm_symbol *>(libtesk::obstack_alloc(&notes, sizeof(asm_symbol)));
  new (s) asm_symbol();
  s->bsym = output_handle != nullptr ? jorb_make_empty_symbol(output_handle) : nullptr;
  // With no output file, or when the library gives no symbol, a zeroed stand-alone one is used so
  // that bsym is never null below.
  if (s->bsym == nullptr) {
    if (output_handle != nullptr) msg_report_errno("%s", "jorb_make_empty_symbol");
    s->bsym = static_cast<asymbol *>(libtesk::obstack_alloc(&notes, sizeof(asymbol)));
    std::memset(s->bsym, 0, sizeof(asymbol));
  }
  // The back pointer leads from the library's symbol to this one.
  s->bsym->udata.p = s;
  s->bsym->name = copy;
  s->bsym->section = section;
  symbol_value_set(s, value);
  s->frag = frag;
  object_format->new_symbol(s);
  return s;
}

// Names that look local get the small record unless the user asked to keep local symbols.
bool local_record_wanted(const char *name) { return !keep_local_symbols && local_label_name_p(name); }

}  // namespace

void symbol_module_init() {
  symbol_chain_head = symbol_chain_tail = nullptr;
  symbol_table = hash_table_create();
  local_symbol_table = hash_table_create();
  // The absolute symbol is a constant marked resolved from the start, so resolve_symbol_value
  // returns its value at once.
  abs_symbol_storage = asm_symbol();
  abs_symbol_storage.bsym = jorb_abs_symbol;
  abs_symbol_storage.value.op = op_constant;
  abs_symbol_storage.frag = &zero_address_frag;
  abs_symbol_storage.flags = SYMF_RESOLVED;
  fb_label_init();
}

asm_symbol *symbol_make_unlinked(const char *name, asection *section, valueT value, frag_record *frag) {
  return make_symbol(name, section, value, frag);
}

// Appends the symbol to the chain but does not enter its name; a caller that wants it found by
// name calls symbol_hash_enter as well.
asm_symbol *symbol_new(const char *name, asection *section, valueT value, frag_record *frag) {
  asm_symbol *s = make_symbol(name, section, value, frag);
  if (symbol_table_frozen) msg_internal_abort("zask/symbols", 94, "symbol_new");
  symbol_append(s, symbol_chain_tail, &symbol_chain_head, &symbol_chain_tail);
  return s;
}

// The record is hashed but not chained. The table key is the copy on the notes, which outlives the
// caller's string.
asm_local_symbol *symbol_make_local_record(const char *name, asection *section, valueT value, frag_record *frag) {
  ++local_symbols_created;
  auto *l = static_cast<asm_local_symbol *>(libtesk::obstack_alloc(&notes, sizeof(asm_local_symbol)));
  l->marker = nullptr;
  l->section = section;
  l->name = static_cast<char *>(libtesk::obstack_copy0(&notes, name, std::strlen(name)));
  l->frag = frag;
  l->value = value;
  hash_set_value(local_symbol_table, l->name, l);
  return l;
}

// Replaces a record by a full symbol and returns it; a second call returns the same one. Existing
// pointers to the record stay usable because it now leads to the full symbol.
asm_symbol *local_symbol_convert(asm_local_symbol *l) {
  if (l->marker != nullptr) msg_assert_fail("zask/symbols", 243, "local_symbol_convert");
  if (l->section == reg_section) return l->full;
  ++local_symbols_converted;
  // A resolved record's value already holds its frag's address.
  asm_symbol *s = symbol_new(l->name, l->section, l->value, l->frag != nullptr ? l->frag : &zero_address_frag);
  if (l->frag == nullptr) s->flags |= SYMF_RESOLVED;
  // A local record is always either defined or used.
  s->flags |= SYMF_USED;
  symbol_hash_enter(s);
  // These fields change only after symbol_new has read the old section. From here on unconverted()
  // rejects the record and real() follows it.
  l->section = reg_section;
  l->full = s;
  // The null value hides the record, so symbol_lookup falls through to the full table, where the
  // symbol was just entered.
  hash_set_value(local_symbol_table, l->name, nullptr);
  return s;
}

// May convert, so the result can differ from S: code that touches fields directly must go on with
// the returned pointer.
asm_symbol *symbol_full(asm_symbol *s) {
  if (!symbol_has_local_marker(s)) return s;
  return local_symbol_convert(as_local(s));
}

bool symbol_is_local_record(const asm_symbol *s) { return unconverted(s) != nullptr; }

void symbol_hash_enter(asm_symbol *s) {
  if (asm_local_symbol *l = unconverted(s)) {
    hash_set_value(local_symbol_table, l->name, l);
    return;
  }
  s = real(s);
  hash_set_value(symbol_table, symbol_name_of(s), s);
}

// The result may be an unconverted local record, so callers must use the accessors or symbol_full
// rather than read its fields. Null means the name is in neither table.
asm_symbol *symbol_lookup(const char *name) {
  if (void *l = hash_lookup_value(local_symbol_table, name)) return static_cast<asm_symbol *>(l);
  return static_cast<asm_symbol *>(hash_lookup_value(symbol_table, name));
}

// Chained but not hashed: each call makes a new symbol even for a name already in use.
asm_symbol *symbol_make_undefined(const char *name) {
  return symbol_new(name, &jorb_und_section, 0, &zero_address_frag);
}

asm_symbol *symbol_lookup_or_create(const char *name) {
  asm_symbol *s = symbol_lookup(name);
  if (s != nullptr) return s;
  if (local_record_wanted(name))
    return reinterpret_cast<asm_symbol *>(symbol_make_local_record(name, &jorb_und_section, 0, &zero_address_frag));
  s = symbol_make_undefined(name);
  symbol_hash_enter(s);
  return s;
}

// Asks the object format. Without an output file no name counts as local.
bool local_label_name_p(const char *name) {
  if (output_handle == nullptr) return false;
  return output_handle->xvec->_jorb_is_local_label_name(output_handle, name);
}

namespace {

// The names made for numbered labels ("L", number, byte 1 or 2, instance).
bool generated_label_name(const char *name) {
  return std::strchr(name, 1) != nullptr || std::strchr(name, 2) != nullptr;
}

}  // namespace

// Defines NAME at the current place, completing a forward reference if there is one. A clash is
// reported and the existing symbol returned unchanged, so the result does not prove that the
// definition took effect.
asm_symbol *symbol_define_label(const char *name) {
  // Dollar labels last until the next ordinary label; a numbered label's
  // own generated name is no ordinary one, whatever the format thinks.
  if (!local_label_name_p(name) && !generated_label_name(name)) dollar_label_clear();
  asm_symbol *s = symbol_lookup(name);
  valueT offset = frag_current_offset();
  if (asm_local_symbol *l = s != nullptr ? unconverted(s) : nullptr) {
    // A record can be filled in while undefined, and defining it again at exactly the same
    // section, frag and offset is harmless. Anything else is a redefinition.
    if (l->section == &jorb_und_section ||
        (l->frag == current_frag && l->section == current_section && l->value == offset)) {
      l->section = current_section;
      l->frag = current_frag;
      l->value = offset;
    } else {
      msg_error("symbol `%s' is already defined", name);
      return s;
    }
  } else if (s != nullptr) {
    s = real(s);
    if (!symbol_is_defined(s) || symbol_is_common(s)) {
      // A constant zero means nothing has been recorded for the symbol yet, neither a common size
      // nor an equate, so the label can simply take it over.
      bool zero = s->value.op == op_constant && s->value.add_number == 0;
      if (zero) {
        s->frag = current_frag;
        symbol_value_set(s, offset);
        S_SET_SEGMENT(s, current_section);
      } else if (((!symbol_is_debug(s) && S_IS_EXTERNAL(s)) || symbol_section_of(s) == bss_section) &&
                 (current_section == data_section || current_section == symbol_section_of(s))) {
        // In the data section the label replaces the common symbol. Otherwise only its size can
        // grow: with 8 recorded, offset 16 raises it to 16 and offset 4 leaves it at 8.
        if (current_section == data_section) {
          s->frag = current_frag;
          symbol_value_set(s, offset);
          S_SET_SEGMENT(s, data_section);
        } else if (static_cast<std::uint32_t>(offset) > static_cast<valueT>(s->value.add_number)) {
          symbol_value_set(s, static_cast<std::uint32_t>(offset));
        }
      } else {
        msg_error("symbol `%s' is already defined as \"%s\"/%s%ld", name, symbol_section_of(s)->name, "",
                  static_cast<long>(s->value.add_number));
        return s;
      }
    } else if (!(s->frag == current_frag && s->value.op == op_constant &&
                 static_cast<valueT>(s->value.add_number) == offset && symbol_section_of(s) == current_section)) {
      // The symbol stays where it was: the target is not told of a label
      // here, which it would move to this place (or find in another section).
      msg_error("symbol `%s' is already defined", name);
      return s;
    }
  } else if (local_record_wanted(name)) {
    s = reinterpret_cast<asm_symbol *>(symbol_make_local_record(name, current_section, offset, current_frag));
  } else {
    s = symbol_new(name, current_section, offset, current_frag);
    symbol_hash_enter(s);
  }
  // Inside an MRI common block the label becomes an expression, the common symbol plus its present
  // value, which a local record cannot hold. With that value at 12 the label resolves to 12: the
  // flag stops the common symbol's own value from being added.
  if (mri_common_symbol != nullptr) {
    s = symbol_full(s);
    asm_expression e;
    e.op = op_symbol;
    e.add_symbol = mri_common_symbol;
    e.add_number = static_cast<offsetT>(symbol_value_get(mri_common_symbol));
    s->value = e;
    s->frag = &zero_address_frag;
    S_SET_SEGMENT(s, expr_section);
    s->flags |= SYMF_MRI_COMMON;
  }
  if (target->note_label) target->note_label(s);
  return s;
}

// Puts S after AFTER. A null AFTER makes S the whole list and overwrites both ends, so it is meant
// for an empty list; symbol_new passes the tail, which is null just then.
void symbol_append(asm_symbol *s, asm_symbol *after, asm_symbol **head, asm_symbol **tail) {
  s = chained_form(s, 639, "symbol_append");
  if (after != nullptr) after = chained_form(after, 639, "symbol_append");
  if (after == nullptr) {
    *head = *tail = s;
    s->next = s->previous = nullptr;
    s->chained = true;
    return;
  }
  s->next = after->next;
  if (after->next != nullptr)
    after->next->previous = s;
  else
    *tail = s;
  after->next = s;
  s->previous = after;
  s->chained = true;
}

// The tail needs no update, because BEFORE always stays behind S.
void symbol_insert(asm_symbol *s, asm_symbol *before, asm_symbol **head, asm_symbol **) {
  s = chained_form(s, 786, "symbol_insert");
  before = chained_form(before, 786, "symbol_insert");
  if (before->previous != nullptr)
    before->previous->next = s;
  else
    *head = s;
  s->previous = before->previous;
  before->previous = s;
  s->next = before;
  s->chained = true;
}

void symbol_remove(asm_symbol *s, asm_symbol **head, asm_symbol **tail) {
  s = chained_form(s, 770, "symbol_remove");
  // The ends are moved while S still has its links; clearing those links comes last.
  if (s == *head) *head = s->next;
  if (s == *tail) *tail = s->previous;
  if (s->next != nullptr) s->next->previous = s->previous;
  if (s->previous != nullptr) s->previous->next = s->next;
  s->next = s->previous = nullptr;
  s->chained = false;
}

// Takes a symbol off the chain and out of its table. Its memory stays on the notes, so pointers to
// it do not dangle.
void symbol_forget(asm_symbol *s) {
  if (asm_local_symbol *l = unconverted(s)) {
    if (hash_lookup_value(local_symbol_table, l->name) == l) hash_delete(local_symbol_table, l->name);
    return;
  }
  s = real(s);
  if (s->chained) symbol_remove(s, &symbol_chain_head, &symbol_chain_tail);
  const char *name = symbol_name_of(s);
  // Another symbol may share the name, since symbol_new does not hash, so the entry goes only if
  // it is this very symbol.
  if (name != nullptr && hash_lookup_value(symbol_table, name) == s) hash_delete(symbol_table, name);
}

// Checks that each back link matches its forward link and that the walk ends at TAIL.
void verify_symbol_chain(asm_symbol *head, asm_symbol *tail) {
  asm_symbol *p = head;
  if (p == nullptr) return;
  for (; p->next != nullptr; p = p->next)
    if (p->next->previous != p) msg_assert_fail("zask/symbols", 814, "verify_symbol_chain");
  if (p != tail) msg_assert_fail("zask/symbols", 824, "verify_symbol_chain");
}

namespace {

bool is_abs(asection *s) { return s == &jorb_abs_section; }

// RIGHT is null for a unary operator. Undefined operands are named one by one, so two of them give
// two messages; the section message is used only when neither is undefined. Without a recorded
// position the message names the symbol being set instead.
void report_operation_error(asm_symbol *s, asm_symbol *left, asm_symbol *right) {
  const char *file;
  unsigned line;
  asection *seg_left = symbol_section_of(left);
  asection *seg_right = right ? symbol_section_of(right) : nullptr;
  const char *name_left = symbol_name_of(left), *name_right = right ? symbol_name_of(right) : nullptr;
  if (expr_symbol_position(s, &file, &line)) {
    if (seg_left == &jorb_und_section)
      msg_error_at(file, line, "undefined symbol `%s' in operation", name_left);
    if (seg_right == &jorb_und_section)
      msg_error_at(file, line, "undefined symbol `%s' in operation", name_right);
    if (seg_left != &jorb_und_section && seg_right != &jorb_und_section) {
      if (right)
        msg_error_at(file, line, "invalid sections for operation on `%s' and `%s'", name_left, name_right);
      else
        msg_error_at(file, line, "invalid section for operation on `%s'", name_left);
    }
  } else {
    const char *sname = symbol_name_of(s);
    if (seg_left == &jorb_und_section)
      msg_error("undefined symbol `%s' in operation setting `%s'", name_left, sname);
    if (seg_right == &jorb_und_section)
      msg_error("undefined symbol `%s' in operation setting `%s'", name_right, sname);
    if (seg_left != &jorb_und_section && seg_right != &jorb_und_section) {
      if (right)
        msg_error("invalid sections for operation on `%s' and `%s' setting `%s'", name_left, name_right, sname);
      else
        msg_error("invalid section for operation on `%s' setting `%s'", name_left, sname);
    }
  }
}

// The symbols being resolved, outermost first: a loop found at one of them
// runs from there to the top.
std::vector<asm_symbol *> resolving;
// Limits how many full symbols may be in the middle of resolution at once, as each takes a stack
// frame.
constexpr std::size_t max_resolve_depth = 2000;
bool depth_reported = false;

// A count that is negative or at least the word width gives only sign bits, since C++ leaves such
// shifts undefined: -8 becomes -1 and 8 becomes 0. Otherwise -8 by 1 gives -4.
offsetT signed_shift_right(offsetT left, offsetT right) {
  if (right < 0 || right >= static_cast<offsetT>(value_bits)) return left < 0 ? -1 : 0;
  return left >> right;
}

}  // namespace

// Returns the value of S, resolving its operands by recursion. In the final pass it also replaces
// the expression by a constant and marks S resolved, except where a relocation still needs the
// expression.
valueT resolve_symbol_value(asm_symbol *s) {
  if (asm_local_symbol *l = unconverted(s)) {
    // A null frag means the value is already complete.
    if (l->frag == nullptr) return l->value;
    valueT v = l->value + l->frag->address;
    // Both writes belong together: value 4 in a frag at 0x100 becomes 0x104, and a frag left in
    // place would be added again by the next call.
    if (finalize_symbols) {
      l->value = v;
      l->frag = nullptr;
    }
    return v;
  }
  s = real(s);
  // A resolved symbol that still holds an expression, such as an equate to an undefined symbol,
  // yields 0 here; its addend stays in add_number.
  if (symbol_is_resolved(s)) return s->value.op == op_constant ? static_cast<valueT>(s->value.add_number) : 0;
  asection *final_seg = symbol_section_of(s);
  bool resolved = false;
  valueT final_val = 0;
  // Cleared when S must keep its expression; otherwise the final pass overwrites it with a
  // constant at the end.
  bool store = true;
  if (s->flags & SYMF_RESOLVING) {
    // The frame that started on S finishes it; storing here would change
    // the expression that frame is still evaluating.
    if (finalize_symbols) msg_error("symbol definition loop encountered at `%s'", symbol_name_of(s));
    // Only the loop itself is marked. With a, b and c being resolved and c referring back to b, c
    // and b are marked, while a, which merely leads there, is not.
    for (auto it = resolving.rbegin(); it != resolving.rend(); ++it) {
      (*it)->flags |= SYMF_IN_LOOP;
      if (*it == s) break;
    }
    return 0;
  }
  if (resolving.size() >= max_resolve_depth) {
    // A chain of forward equates this long would overrun the stack; the
    // chain is cut like a loop, and said once.
    if (finalize_symbols && !depth_reported) {
      msg_error("symbol definition nested too deeply at `%s'", symbol_name_of(s));
      depth_reported = true;
    }
    for (asm_symbol *r : resolving) r->flags |= SYMF_IN_LOOP;
    return 0;
  }
  s->flags |= SYMF_RESOLVING;
  resolving.push_back(s);
  asm_symbol *add = s->value.add_symbol, *op = s->value.op_symbol;
  offsetT value = s->value.add_number;
  frag_record *frag = s->frag;
  valueT frag_addr = frag ? frag->address : 0;
  offsetT left, right;
  asection *seg_left, *seg_right;

  // Evaluates S as symbol A plus the constant in VALUE. Operators whose other side is absolute
  // fold that side into VALUE and come here too, so that S keeps the section of A.
  auto symbol_rule = [&](asm_symbol *a) {
    left = static_cast<offsetT>(resolve_symbol_value(a));
    seg_left = symbol_section_of(a);
    // The addend is already the offset in the common block, so the value of A is left out.
    if (s->flags & SYMF_MRI_COMMON) {
      resolved = symbol_is_resolved(a);
      final_val = static_cast<valueT>(value);
      return;
    }
    // Only a plain equate inherits the type of A: x = f becomes a function if f is one, x = f+4
    // does not.
    if (finalize_symbols && value == 0) symbol_copy_attributes(s, a);
    if (seg_left == &jorb_und_section || symbol_is_common(a)) {
      if (finalize_symbols) {
        // Nothing is known about the address yet, so S stays a reference to A with its addend. The
        // otherwise redundant op_symbol is what symbol_is_equated_for_reloc looks for in a
        // resolved symbol.
        s->value.op = op_symbol;
        s->value.add_symbol = a;
        s->value.add_number = value;
        s->value.op_symbol = a;
        final_seg = seg_left;
      }
      final_val = 0;
      resolved = symbol_is_resolved(a);
      store = false;
      return;
    }
    // An expression symbol over a defined one also keeps its reference, but takes the section of A
    // and returns the full sum.
    if (finalize_symbols && final_seg == expr_section && seg_left != expr_section) {
      s->value.op = op_symbol;
      s->value.add_symbol = a;
      s->value.add_number = value;
      s->value.op_symbol = a;
      final_seg = seg_left;
      final_val = static_cast<valueT>(value + static_cast<offsetT>(frag_addr) + left);
      resolved = symbol_is_resolved(a);
      store = false;
      return;
    }
    final_val = static_cast<valueT>(value + static_cast<offsetT>(frag_addr) + left);
    if (final_seg == expr_section || final_seg == &jorb_und_section) final_seg = seg_left;
    resolved = symbol_is_resolved(a);
  };

  switch (s->value.op) {
    case op_absent:
      // An absent expression counts as the constant 0.
      value = 0;
      [[fallthrough]];
    case op_constant:
      // For a label this is its offset plus the address of its frag: 6 in a frag at 0x200 gives
      // 0x206.
      final_val = static_cast<valueT>(value) + frag_addr;
      if (final_seg == expr_section) final_seg = &jorb_abs_section;
      resolved = true;
      break;
    case op_symbol:
    case op_symbol_rva:
      // Cleared so that a leftover operand is not taken for the mark that symbol_rule sets.
      if (finalize_symbols) s->value.op_symbol = nullptr;
      symbol_rule(add);
      break;
    case op_uminus:
    case op_bit_not:
    case op_logical_not:
      left = static_cast<offsetT>(resolve_symbol_value(add));
      seg_left = symbol_section_of(add);
      // Negating or inverting an address has no meaning, so the operand must be absolute; logical
      // not is allowed in any section.
      if (s->value.op != op_logical_not && !is_abs(seg_left) && finalize_symbols)
        report_operation_error(s, add, nullptr);
      if (final_seg == expr_section || final_seg == &jorb_und_section) final_seg = &jorb_abs_section;
      // Negation goes through the unsigned type because negating the smallest signed value would
      // overflow.
      if (s->value.op == op_uminus)
        left = static_cast<offsetT>(-static_cast<valueT>(left));
      else if (s->value.op == op_logical_not)
        left = !left;
      else
        left = ~left;
      final_val = static_cast<valueT>(left + value) + frag_addr;
      resolved = symbol_is_resolved(add);
      break;
    case op_multiply: case op_divide: case op_modulus: case op_left_shift: case op_right_shift:
    case op_bit_inclusive_or: case op_bit_or_not: case op_bit_exclusive_or: case op_bit_and:
    case op_add: case op_subtract: case op_eq: case op_ne: case op_lt: case op_le: case op_ge:
    case op_gt: case op_logical_and: case op_logical_or: {
      left = static_cast<offsetT>(resolve_symbol_value(add));
      right = static_cast<offsetT>(resolve_symbol_value(op));
      seg_left = symbol_section_of(add);
      seg_right = symbol_section_of(op);
      // Tested before the general case so that label+4 stays relative to its section instead of
      // being reported as a mix of sections.
      if (s->value.op == op_add && is_abs(seg_right)) {
        value += right;
        symbol_rule(add);
        break;
      }
      if (s->value.op == op_add && is_abs(seg_left)) {
        value += left;
        symbol_rule(op);
        break;
      }
      if (s->value.op == op_subtract && is_abs(seg_right)) {
        value -= right;
        symbol_rule(add);
        break;
      }
      expr_operator k = s->value.op;
      // Equality tests accept any sections. Subtraction and ordering need both operands in one
      // defined section, or the same symbol twice; the other operators need absolute operands.
      // Loop members are left out because the loop has its own message.
      if (finalize_symbols && !(s->flags & SYMF_IN_LOOP) &&
          !(is_abs(seg_left) && is_abs(seg_right)) && k != op_eq && k != op_ne &&
          !((k == op_subtract || k == op_lt || k == op_le || k == op_ge || k == op_gt) &&
            ((seg_left == seg_right && seg_left != &jorb_und_section) || add == op)))
        report_operation_error(s, add, op);
      // The result is a plain number: with end at 0x140 and start at 0x100 in one section,
      // end-start is an absolute 0x40.
      if (final_seg == expr_section || final_seg == &jorb_und_section) final_seg = &jorb_abs_section;
      if ((k == op_divide || k == op_modulus) && right == 0) {
        // Reported only in the final pass and for an absolute divisor, because a zero from a
        // symbol not yet settled proves nothing.
        if (finalize_symbols && is_abs(seg_right) && !(s->flags & SYMF_IN_LOOP)) {
          const char *file;
          unsigned line;
          if (expr_symbol_position(s, &file, &line))
            msg_error_at(file, line, "division by zero");
          else
            msg_error("division by zero when setting `%s'", symbol_name_of(s));
        }
        // Dividing by 1 avoids a trap: the quotient is the left side and the remainder 0.
        right = 1;
      }
      // Add, subtract, multiply and left shift use the unsigned copies so that overflow wraps
      // around instead of being undefined.
      valueT ul = static_cast<valueT>(left), ur = static_cast<valueT>(right);
      switch (k) {
        case op_multiply: left = static_cast<offsetT>(ul * ur); break;
        case op_divide:
          // The smallest value divided by -1 does not fit, so it is returned as it is; the
          // remainder by -1 is 0 without dividing.
          left = (left == std::numeric_limits<offsetT>::min() && right == -1) ? left : left / right;
          break;
        case op_modulus: left = (right == -1) ? 0 : left % right; break;
        // A negative count turns into a huge unsigned one and so gives 0 as well.
        case op_left_shift: left = (ur >= value_bits) ? 0 : static_cast<offsetT>(ul << ur); break;
        case op_right_shift: left = signed_shift_right(left, right); break;
        case op_bit_inclusive_or: left |= right; break;
        case op_bit_or_not: left |= ~right; break;
        case op_bit_exclusive_or: left ^= right; break;
        case op_bit_and: left &= right; break;
        case op_add: left = static_cast<offsetT>(ul + ur); break;
        case op_subtract: left = static_cast<offsetT>(ul - ur); break;
        case op_eq:
        case op_ne:
          // Equal numbers in different sections are different places. Two undefined symbols both
          // read as 0, so they are equal only if they are the same symbol. True is all ones, which
          // lets op_ne invert the result.
          left = (left == right && seg_left == seg_right &&
                  (seg_left != &jorb_und_section || add == op))
                     ? ~static_cast<offsetT>(0)
                     : 0;
          if (k == op_ne) left = ~left;
          break;
        case op_lt: left = left < right ? ~static_cast<offsetT>(0) : 0; break;
        case op_le: left = left <= right ? ~static_cast<offsetT>(0) : 0; break;
        case op_ge: left = left >= right ? ~static_cast<offsetT>(0) : 0; break;
        case op_gt: left = left > right ? ~static_cast<offsetT>(0) : 0; break;
        // Unlike the comparisons, the logical operators give 1 for true.
        case op_logical_and: left = left && right; break;
        case op_logical_or: left = left || right; break;
        default: msg_internal_abort("zask/symbols", 1209, "resolve_symbol_value");
      }
      final_val = static_cast<valueT>(value + left) + frag_addr;
      resolved = symbol_is_resolved(add) && symbol_is_resolved(op);
      break;
    }
    // These have no value to compute: resolved stays false, and the final pass reports the symbol
    // unless it is in expr_section.
    case op_illegal:
    case op_register:
    case op_big:
    case op_index:
      break;
    default:
      msg_fatal("Case value %ld unexpected at line %d of file \"%s\"\n", static_cast<long>(s->value.op), 1209,
                "zask/symbols");
  }
  // Every path that pushed S reaches this pop, which keeps the stack in step with the recursion.
  s->flags &= ~SYMF_RESOLVING;
  resolving.pop_back();
  if (s->flags & SYMF_IN_LOOP) {
    // One message, at the loop itself: a member is an absolute zero.
    s->flags &= ~SYMF_IN_LOOP;
    final_val = 0;
    final_seg = &jorb_abs_section;
    resolved = store = true;
  }
  if (finalize_symbols && store) symbol_value_set(s, final_val);
  // The section is set even on a trial pass, so that later tests for a defined symbol see the
  // outcome.
  s->bsym->section = final_seg;
  if (finalize_symbols) {
    if (!resolved && final_seg != expr_section)
      msg_error("can't resolve value for symbol `%s'", symbol_name_of(s));
    s->flags |= SYMF_RESOLVED;
  }
  return final_val;
}

// Null entries are records already converted, whose full symbols are handled apart from this
// table.
void resolve_local_symbols() {
  hash_for_each(local_symbol_table, [](const char *, void *value) {
    if (value != nullptr) resolve_symbol_value(static_cast<asm_symbol *>(value));
  });
}

valueT symbol_value_get(asm_symbol *s) {
  if (unconverted(s) != nullptr) return resolve_symbol_value(s);
  s = real(s);
  if (!symbol_is_resolved(s)) {
    valueT v = resolve_symbol_value(s);
    // On a trial pass nothing has been stored in S, so the computed value must be returned
    // directly.
    if (!finalize_symbols) return v;
  }
  if (s->value.op != op_constant) {
    static asm_symbol *recur = nullptr;
    // After the final pass an expression may remain without complaint only for a reference whose
    // symbol is undefined or common; the result is then the addend. The static pointer keeps the
    // same symbol from being reported again from within its own report.
    if (!(symbol_is_resolved(s) && s->value.op == op_symbol &&
          (!symbol_is_defined(s) || symbol_is_common(s))) &&
        recur != s) {
      recur = s;
      msg_error("attempt to get value of unresolved symbol `%s'", symbol_name_of(s));
      recur = nullptr;
    }
  }
  return static_cast<valueT>(s->value.add_number);
}

// Drops the whole old expression, operand symbols included. Section and frag are left alone, so
// the value is an offset from the frag that is set.
void symbol_value_set(asm_symbol *s, valueT value) {
  if (asm_local_symbol *l = unconverted(s)) {
    l->value = value;
    return;
  }
  s = real(s);
  s->value = asm_expression();
  s->value.op = op_constant;
  s->value.add_number = static_cast<offsetT>(value);
  s->value.is_unsigned = 0;
}

// Only a full symbol has an expression, so asking for it converts a local record. The pointer
// leads into the live symbol.
asm_expression *symbol_expression_of(asm_symbol *s) { return &symbol_full(s)->value; }
void symbol_expression_set(asm_symbol *s, const asm_expression *e) { symbol_full(s)->value = *e; }

// Type bits are only added, never cleared in DEST. Both symbols are converted if need be.
void symbol_copy_attributes(asm_symbol *dest, asm_symbol *src) {
  dest = symbol_full(dest);
  src = symbol_full(src);
  dest->bsym->flags |= src->bsym->flags & (SYM_FUNCTION | SYM_OBJECT);
  object_format->copy_symbol_attributes(dest, src);
}

const char *symbol_name_of(const asm_symbol *s) {
  if (asm_local_symbol *l = unconverted(s)) return l->name;
  return real(s)->bsym->name;
}

// Stores the pointer without copying, so NAME must live as long as the symbol. The tables are not
// touched: a lookup still goes by the old name.
void symbol_name_set(asm_symbol *s, const char *name) {
  if (asm_local_symbol *l = unconverted(s))
    l->name = name;
  else
    real(s)->bsym->name = name;
}

asection *symbol_section_of(const asm_symbol *s) {
  if (asm_local_symbol *l = unconverted(s)) return l->section;
  return real(s)->bsym->section;
}

void S_SET_SEGMENT(asm_symbol *s, asection *section) {
  if (asm_local_symbol *l = unconverted(s)) {
    // In a record reg_section means converted, so storing it there would corrupt the record; the
    // symbol is made full first.
    if (section != reg_section) {
      l->section = section;
      return;
    }
  }
  s = symbol_full(s);
  // A section symbol stands for its own section and may not be moved to another.
  if ((s->bsym->flags & SYM_SECTION_SYM) && s->bsym->section != section)
    msg_internal_abort("zask/symbols", 1927, "S_SET_SEGMENT");
  s->bsym->section = section;
}

// Common and absolute symbols count as defined here; callers that care test for common separately.
bool symbol_is_defined(const asm_symbol *s) { return symbol_section_of(s) != &jorb_und_section; }
bool symbol_is_common(const asm_symbol *s) {
  return unconverted(s) == nullptr && jorb_is_com_section(real(s)->bsym->section);
}

namespace {

// The library flag bits of a symbol; an unconverted local record has none.
flagword flags_of(const asm_symbol *s) { return unconverted(s) != nullptr ? 0 : real(s)->bsym->flags; }

}  // namespace

bool symbol_is_function(const asm_symbol *s) { return flags_of(s) & SYM_FUNCTION; }
bool symbol_is_weak(const asm_symbol *s) { return flags_of(s) & SYM_WEAK; }
bool symbol_is_debug(const asm_symbol *s) { return flags_of(s) & SYM_DEBUGGING; }

bool S_IS_EXTERNAL(const asm_symbol *s) {
  flagword f = flags_of(s);
  if ((f & SYM_LOCAL) && (f & SYM_GLOBAL)) msg_internal_abort("zask/symbols", 1769, "S_IS_EXTERNAL");
  return f & SYM_GLOBAL;
}

bool symbol_is_section_symbol(const asm_symbol *s) { return flags_of(s) & SYM_SECTION_SYM; }
bool symbol_is_equated(const asm_symbol *s) { return unconverted(s) == nullptr && real(s)->value.op == op_symbol; }
// True for an equate that relocations must look through: one that resolution left pointing at its
// target, or one whose own section is undefined or common.
bool symbol_is_equated_for_reloc(const asm_symbol *s) {
  if (unconverted(s) != nullptr) return false;
  s = real(s);
  return s->value.op == op_symbol &&
         ((symbol_is_resolved(s) && s->value.op_symbol != nullptr) || !symbol_is_defined(s) ||
          symbol_is_common(s));
}
// A local record holds only an offset, so it always counts as constant.
bool symbol_is_constant(const asm_symbol *s) { return unconverted(s) != nullptr || real(s)->value.op == op_constant; }

bool symbol_is_resolved(const asm_symbol *s) {
  if (asm_local_symbol *l = unconverted(s)) return l->frag == nullptr;
  return real(s)->flags & SYMF_RESOLVED;
}

// For a local record this drops the frag, whose address is then no longer added, so the value must
// already include it.
void symbol_set_resolved(asm_symbol *s) {
  if (asm_local_symbol *l = unconverted(s))
    l->frag = nullptr;
  else
    real(s)->flags |= SYMF_RESOLVED;
}

// Local records have no such flag and need none, because conversion sets it.
void symbol_mark_used(asm_symbol *s) {
  if (unconverted(s) == nullptr) real(s)->flags |= SYMF_USED;
}

void symbol_mark_used_in_reloc(asm_symbol *s) { symbol_full(s)->flags |= SYMF_USED_IN_RELOC; }

bool symbol_is_used_in_reloc(const asm_symbol *s) {
  return unconverted(s) == nullptr && (real(s)->flags & SYMF_USED_IN_RELOC);
}

bool symbol_is_mri_common(const asm_symbol *s) {
  return unconverted(s) == nullptr && (real(s)->flags & SYMF_MRI_COMMON);
}

// Null for a local record means it has been resolved.
frag_record *symbol_frag_of(const asm_symbol *s) {
  if (asm_local_symbol *l = unconverted(s)) return l->frag;
  return real(s)->frag;
}

void symbol_frag_set(asm_symbol *s, frag_record *frag) {
  if (asm_local_symbol *l = unconverted(s))
    l->frag = frag;
  else
    real(s)->frag = frag;
}

asymbol *symbol_object_symbol_of(asm_symbol *s) { return symbol_full(s)->bsym; }
elf_symbol_data *symbol_format_data_of(asm_symbol *s) { return &symbol_full(s)->obj; }

// Tells whether the symbol is local in the sense that it need not be named in the output. The
// tests are ordered, and the first match decides.
bool S_IS_LOCAL(const asm_symbol *s) {
  if (unconverted(s) != nullptr) return true;
  s = real(s);
  flagword f = s->bsym->flags;
  if ((f & SYM_LOCAL) && (f & SYM_GLOBAL)) msg_internal_abort("zask/symbols", 1850, "S_IS_LOCAL");
  if (s->bsym->section == reg_section) return true;
  if (strip_local_absolute && !(f & SYM_GLOBAL) && s->bsym->section == &jorb_abs_section) return true;
  const char *name = s->bsym->name;
  // Unnamed and debugging symbols are not judged by their names.
  if (name == nullptr || *name == 0 || (f & SYM_DEBUGGING)) return false;
  // Comes before the keep option, so generated numbered labels stay local even when local symbols
  // are kept.
  if (generated_label_name(name)) return true;
  if (keep_local_symbols) return false;
  if (local_label_name_p(name)) return true;
  if (mri_mode && name[0] == '?' && name[1] == '?') return true;
  return false;
}

// Tells whether a reference must be left to the linker. Undefined and common symbols always are;
// STRICT adds weak and global ones, which another definition may replace, though a target with
// embedded_pic in effect exempts the global ones.
bool symbol_force_reloc(const asm_symbol *s, bool strict) {
  if (asm_local_symbol *l = unconverted(s)) return l->section == &jorb_und_section;
  if (strict) {
    if (symbol_is_weak(s)) return true;
    if (S_IS_EXTERNAL(s) && !(target->embedded_pic && target->embedded_pic())) return true;
  }
  asection *sec = symbol_section_of(s);
  return sec == &jorb_und_section || jorb_is_com_section(sec);
}

void symbol_make_global(asm_symbol *s) {
  s = symbol_full(s);
  // Weak binding wins: a later request for global or local leaves it in place.
  if (s->bsym->flags & SYM_WEAK) return;
  if (s->bsym->flags & SYM_SECTION_SYM) {
    msg_warning("section symbols are already global");
    return;
  }
  s->bsym->flags |= SYM_GLOBAL;
  // Global and local exclude each other, and S_IS_EXTERNAL aborts if it finds both.
  s->bsym->flags &= ~(SYM_LOCAL | SYM_WEAK);
}

void symbol_make_local(asm_symbol *s) {
  if (unconverted(s) != nullptr) return;
  s = real(s);
  if (s->bsym->flags & SYM_WEAK) return;
  s->bsym->flags |= SYM_LOCAL;
  s->bsym->flags &= ~(SYM_GLOBAL | SYM_WEAK);
}

// Overrides both other bindings, and needs a full symbol to hold the flag.
void symbol_make_weak(asm_symbol *s) {
  s = symbol_full(s);
  s->bsym->flags |= SYM_WEAK;
  s->bsym->flags &= ~(SYM_GLOBAL | SYM_LOCAL);
}

void symbol_make_thread_local(asm_symbol *s) {
  s = symbol_full(s);
  if (symbol_is_common(s) && (s->bsym->flags & SYM_THREAD_LOCAL)) return;
  s->bsym->flags |= SYM_THREAD_LOCAL;
  // The flag is already set when these checks run, so an error does not undo it. An undefined
  // symbol passes, as its section is not known yet.
  if (symbol_is_function(s))
    msg_error("Accessing function `%s' as thread-local object", symbol_name_of(s));
  else if (symbol_is_defined(s) && !(symbol_section_of(s)->flags & SEC_THREAD_LOCAL))
    msg_error("Accessing `%s' as thread-local object", symbol_name_of(s));
}

// Numbered local labels.

namespace {

// The pointer leads into the vector and is valid only until the next label is added.
numbered_label *find_label(std::vector<numbered_label> &v, long n) {
  for (numbered_label &l : v)
    if (l.number == n) return &l;
  return nullptr;
}

// Number 5, marker 1, instance 2 give L5, byte 1, 2. Number 0 is left out of the name, and
// local_label_decode reads a missing number as 0. The buffer is overwritten by the next name of
// the same kind.
const char *make_label_name(char *buf, long n, int marker, long instance) {
  if (n == 0)
    std::snprintf(buf, 64, "L%c%ld", marker, instance);
  else
    std::snprintf(buf, 64, "L%ld%c%ld", n, marker, instance);
  return buf;
}

}  // namespace

int dollar_label_defined(long n) {
  numbered_label *l = find_label(dollar_labels, n);
  return l ? l->defined : 0;
}

long dollar_label_instance(long n) {
  numbered_label *l = find_label(dollar_labels, n);
  return l ? l->instance : 0;
}

// Only the flags go. The instance counts stay, so that a number used again gets a new name.
void dollar_label_clear() {
  for (numbered_label &l : dollar_labels) l.defined = 0;
}

// The first definition of a number is instance 1; defining it again after a clear makes it 2.
void dollar_label_define(long n) {
  if (numbered_label *l = find_label(dollar_labels, n)) {
    ++l->instance;
    l->defined = 1;
    return;
  }
  dollar_labels.push_back({n, 1, 1});
}

// AUGEND 0 names the latest instance and 1 the one still to come: with 5 at instance 2, the names
// end in 2 and 3.
const char *dollar_label_name(long n, int augend) {
  return make_label_name(dollar_name_buffer, n, 1, dollar_label_instance(n) + augend);
}

void fb_label_init() {
  std::memset(fb_low_counters, 0, sizeof fb_low_counters);
  fb_labels.clear();
}

// Called once per definition. Numbers below 10 use the array and the rest the list, and
// fb_label_instance must split them the same way.
void fb_label_instance_inc(long n) {
  if (n >= 0 && n < 10) {
    ++fb_low_counters[n];
    return;
  }
  if (numbered_label *l = find_label(fb_labels, n)) {
    ++l->instance;
    return;
  }
  fb_labels.push_back({n, 1, 0});
}

long fb_label_instance(long n) {
  if (n >= 0 && n < 10) return fb_low_counters[n];
  numbered_label *l = find_label(fb_labels, n);
  return l ? l->instance : 0;
}

const char *fb_label_name(long n, int augend) {
  return make_label_name(fb_name_buffer, n, 2, fb_label_instance(n) + augend);
}

// Turns a generated name into readable text for messages: L5, byte 2, 3 becomes "5" (instance
// number 3 of a fb label). A name that does not fit the pattern to its last character is returned
// as it is, for example a stabs label, which has a letter after byte 1.
const char *local_label_decode(const char *name) {
  if (name[0] != 'L') return name;
  const char *p = name + 1;
  long label = 0;
  while (*p >= '0' && *p <= '9') label = label * 10 + (*p++ - '0');
  if (*p != 1 && *p != 2) return name;
  const char *type = *p == 1 ? "dollar" : "fb";
  ++p;
  long instance = 0;
  if (*p < '0' || *p > '9') return name;
  while (*p >= '0' && *p <= '9') instance = instance * 10 + (*p++ - '0');
  if (*p != 0) return name;
  char *buf = static_cast<char *>(libtesk::obstack_alloc(&notes, 80));
  std::snprintf(buf, 80, "\"%ld\" (instance number %ld of a %s label)", label, instance, type);
  return buf;
}

void symbol_print_statistics(FILE *stream) {
  hash_statistics_print(symbol_table, stream);
  hash_statistics_print(local_symbol_table, stream);
  std::fprintf(stream, "%lu mini local symbols created, %lu converted\n", local_symbols_created,
               local_symbols_converted);
}

namespace {

// Declared first because symbols and expressions dump each other.
void dump_expression(FILE *out, const asm_expression *e, int depth);

void dump_symbol(FILE *out, asm_symbol *s, int depth) {
  const char *name = symbol_name_of(s);
  std::fprintf(out, "sym %lx %s", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(s)),
               name != nullptr && *name ? name : "(unnamed)");
  if (asm_local_symbol *l = unconverted(s)) {
    if (l->frag != nullptr)
      std::fprintf(out, " frag %lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(l->frag)));
    else
      std::fputs(" resolved", out);
    std::fprintf(out, " local %s", l->section->name);
    if (l->frag == nullptr && l->section != &jorb_und_section)
      std::fprintf(out, " %lx", static_cast<unsigned long>(l->value));
    return;
  }
  s = real(s);
  if (s->frag != &zero_address_frag)
    std::fprintf(out, " frag %lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(s->frag)));
  if (s->flags & SYMF_WRITTEN) std::fputs(" written", out);
  if (s->flags & SYMF_RESOLVED)
    std::fputs(" resolved", out);
  else if (s->flags & SYMF_RESOLVING)
    std::fputs(" resolving", out);
  if (s->flags & SYMF_USED_IN_RELOC) std::fputs(" used-in-reloc", out);
  if (s->flags & SYMF_USED) std::fputs(" used", out);
  if (S_IS_LOCAL(s)) std::fputs(" local", out);
  if (S_IS_EXTERNAL(s)) std::fputs(" extern", out);
  if (symbol_is_debug(s)) std::fputs(" debug", out);
  if (symbol_is_defined(s)) std::fputs(" defined", out);
  asection *sec = symbol_section_of(s);
  std::fprintf(out, " %s", sec != nullptr ? sec->name : "*none*");
  // A settled symbol prints just its value; otherwise its expression follows. The depth limit ends
  // the output for symbols defined in terms of each other.
  if (symbol_is_resolved(s) && sec != &jorb_und_section && sec != expr_section) {
    std::fprintf(out, " %lx", static_cast<unsigned long>(s->value.add_number));
  } else if (depth < 8) {
    std::fputs(" <", out);
    dump_expression(out, &s->value, depth + 1);
    std::fputc('>', out);
  }
}

void dump_expression(FILE *out, const asm_expression *e, int depth) {
  std::fprintf(out, "expr %lx ", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(e)));
  // Indexed by distance from op_multiply, so the order must match the operator list. The null slot
  // falls through to the unknown opcode text.
  static const char *const binary[] = {"multiply", "divide", "modulus", "lshift", "rshift", "bit_ior", nullptr,
                                       "bit_xor", "bit_and", "add", "subtract", "eq", "ne", "lt", "le", "ge", "gt",
                                       "logical_and", "logical_or"};
  switch (e->op) {
    case op_illegal: std::fputs("illegal", out); return;
    case op_absent: std::fputs("absent", out); return;
    case op_constant: std::fprintf(out, "constant %lx", static_cast<unsigned long>(e->add_number)); return;
    case op_symbol:
      std::fputs("symbol", out);
      break;
    case op_register: std::fprintf(out, "register #%d", static_cast<int>(e->add_number)); return;
    case op_big: std::fputs("big", out); return;
    case op_uminus: std::fputs("uminus -<", out); break;
    case op_bit_not: std::fputs("bit_not", out); break;
    default:
      if (e->op >= op_multiply && e->op <= op_logical_or && binary[e->op - op_multiply] != nullptr) {
        std::fputs(binary[e->op - op_multiply], out);
        break;
      }
      std::fprintf(out, "{unknown opcode %d}", static_cast<int>(e->op));
      return;
  }
  if (e->add_symbol != nullptr && depth < 8) {
    std::fputs(" <", out);
    dump_symbol(out, e->add_symbol, depth + 1);
    std::fputc('>', out);
  }
  if (e->op_symbol != nullptr && depth < 8) {
    std::fputs(" <", out);
    dump_symbol(out, e->op_symbol, depth + 1);
    std::fputc('>', out);
  }
  // Closes the bracket opened with the uminus text above.
  if (e->op == op_uminus) std::fputc('>', out);
}

}  // namespace

void symbol_dump(asm_symbol *s) {
  dump_symbol(stderr, s, 0);
  std::fputc('\n', stderr);
}

void expr_dump(const asm_expression *e) {
  dump_expression(stderr, e, 0);
  std::fputc('\n', stderr);
}

void symbols_reset() {
  // The symbols themselves live on the notes, which the reader lets go.
  symbol_chain_head = symbol_chain_tail = nullptr;
  symbol_table_frozen = finalize_symbols = 0;
  abs_symbol_storage = asm_symbol();
  // The tables may never have been made, hence the tests. Both stay null until symbol_module_init
  // makes new ones.
  if (symbol_table != nullptr) hash_table_destroy(symbol_table);
  if (local_symbol_table != nullptr) hash_table_destroy(local_symbol_table);
  symbol_table = local_symbol_table = nullptr;
  local_symbols_created = local_symbols_converted = 0;
  dollar_labels.clear();
  fb_label_init();
  // Leftover entries would count toward the depth limit and be flagged by a later loop, although
  // their symbols are gone.
  resolving.clear();
  depth_reported = false;
}

}  // namespace zask
