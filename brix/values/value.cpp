// Values: their records on the chain of all values, the value history,
// convenience variables, the conversion of a value's bytes to numbers,
// members and bit fields, constructors from host numbers, and function
// return values.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <new>
#include <vector>

#include "brix/cli/command-table.h"
#include "brix/intl.h"
#include "brix/lang/lang.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

namespace {

// Room after the contents for the 8-byte reads and writes of bit fields.
constexpr std::size_t SPARE_BYTES = 16;

value_record *all_values;

// Declared ahead because the destructor of history_store calls it.
void release_record(value_record *v);

// The recorded values, freed with the program so that nothing they own
// looks lost.
struct history_store {
  std::vector<value_record *> entries;
  ~history_store() {
    for (value_record *v : entries)
      release_record(v);
  }
};
// The destructor runs at program exit and releases whatever is still recorded. The rest of the
// code reaches the same vector through the value_history reference.
history_store history;
std::vector<value_record *> &value_history = history.entries;
convenience_var *convenience_vars;
int next_history_to_show = 1;

// No program on the boards has an object this large; a type that claims
// more comes from damaged debugging data, and holding it would take the
// host's memory (a length near 4 GiB is one flipped bit away).
constexpr std::size_t max_value_length = std::size_t(64) << 20;

// Typedefs are resolved first so that the length checked is that of the real type. The limit is
// tested before the spare bytes are added: a 4-byte int gives 4 + 16 = 20 bytes, while a type over
// 64 MiB is refused before anything is allocated.
std::size_t contents_size_for(type_node *type) {
  std::size_t length = type_resolve_typedef(type)->length;
  if (length > max_value_length)
    report_error(_("A value of %lu bytes is larger than the debugger holds (%lu bytes at most)."),
                 static_cast<unsigned long>(length), static_cast<unsigned long>(max_value_length));
  return length + SPARE_BYTES;
}

// A record whose contents follow it in the same block.
value_record *new_record(type_node *type) {
  std::size_t size = contents_size_for(type);
  void *block = checked_alloc(sizeof(value_record) + size);
  auto *v = new (block) value_record();
  // The first byte past the record starts the contents. contents_inline compares against this same
  // address to tell whether the contents have a block of their own.
  v->contents = reinterpret_cast<unsigned char *>(v + 1);
  v->contents_size = size;
  // Contents start as zeros, spares included, so an 8-byte bit field read near the end of a small
  // object sees defined bytes.
  std::memset(v->contents, 0, size);
  v->type = type;
  v->outer_type = type;
  v->assignable = 1;
  // Zero could be a real register number, so -1 marks a value that did not come from a register.
  v->register_number = -1;
  return v;
}

bool contents_inline(const value_record *v) {
  return v->contents == reinterpret_cast<const unsigned char *>(v + 1);
}

// Contents are freed apart only when value_set_outer_type moved them to their own block; inline
// contents go with the record. The block is freed without running a destructor, so value_record
// must not gain members that need one. The caller takes the record off any list first.
void release_record(value_record *v) {
  if (!contents_inline(v))
    checked_free(v->contents);
  checked_free(v);
}

// The newest record is at the head, and the marks below depend on that order.
void chain_push(value_record *v) {
  v->chain_next = all_values;
  all_values = v;
}

bool target_is_big_endian() { return brixarch_byte_order(current_brixarch) == BYTE_ORDER_BIG; }

}  // namespace

// --- The chain ------------------------------------------------------------------------

value_record *value_allocate(type_node *type) {
  // The chain owns the new record. A caller that wants to keep it past the next freeing of the
  // chain must unlink it.
  value_record *v = new_record(type);
  chain_push(v);
  return v;
}

value_record *value_allocate_repeat(type_node *type, int count) {
  int low = current_language->string_index_base;
  type_node *range = type_make_range(nullptr, builtin_type_int, low, low + count - 1);
  return value_allocate(type_make_array(nullptr, type, range));
}

// A mark is simply the record at the head now, or null for an empty chain. Records allocated later
// sit in front of it, so freeing to the mark stops just before it.
value_chain_mark_type value_chain_mark() { return all_values; }

// The mark itself survives. It must still be on the chain: if that record was unlinked meanwhile,
// for instance by being put in the history, the walk does not meet it and frees the whole chain.
void value_chain_free_to_mark(value_chain_mark_type mark) {
  while (all_values != nullptr && all_values != mark) {
    value_record *v = all_values;
    // The head moves on before the release, since the link is stored in the record about to be
    // freed.
    all_values = v->chain_next;
    release_record(v);
  }
}

void value_chain_free_all() { value_chain_free_to_mark(nullptr); }

// Ownership passes to the caller, who must later use value_free. Walking the links rather than the
// records lets the head be removed like any other entry. A value that is not on the chain is left
// as it is.
void value_chain_unlink(value_record *value) {
  for (value_record **link = &all_values; *link != nullptr; link = &(*link)->chain_next)
    if (*link == value) {
      *link = value->chain_next;
      value->chain_next = nullptr;
      return;
    }
}

// Hands over the records newer than the mark as a separate list, newest first and ended by null,
// which the caller then owns. The mark becomes the new head. Null comes back when nothing was
// allocated since the mark.
value_record *value_chain_detach_to_mark(value_chain_mark_type mark) {
  if (all_values == mark)
    return nullptr;
  value_record *head = all_values;
  value_record *last = nullptr;
  value_record *v = head;
  while (v != nullptr && v != mark) {
    last = v;
    v = v->chain_next;
  }
  // A mark not on the chain detaches everything.
  last->chain_next = nullptr;
  all_values = v;
  return head;
}

// Releases the record without touching the chain, so the value must have been unlinked or detached
// before; otherwise the chain would keep a pointer to freed memory.
void value_free(value_record *value) {
  if (value != nullptr)
    release_record(value);
}

// The copy goes on the chain. It is allocated by the outer type, because the contents hold the
// whole enclosing object and not just the part that type describes.
value_record *value_duplicate(value_record *value) {
  value_record *v = value_allocate(value->outer_type);
  // The three fields saved here belong to the new record. The structure copy below overwrites them
  // with the source's, which would leave two records sharing one contents block and would break
  // the chain, so they are put back afterwards.
  unsigned char *contents = v->contents;
  std::size_t size = v->contents_size;
  value_record *next = v->chain_next;
  *v = *value;
  v->contents = contents;
  v->contents_size = size;
  v->chain_next = next;
  // A lazy source has no bytes worth copying; the copy stays lazy too and can be fetched on its
  // own. The sizes can differ after value_set_outer_type, so the smaller one bounds the copy.
  if (!value->lazy)
    std::memcpy(v->contents, value->contents,
                std::min(size, value->contents_size));
  return v;
}

// Only outer_type changes; type and inner_offset stay for the caller to adjust. Contents grow when
// needed, with zeros after the old bytes, but do not shrink. The record keeps its address, while
// pointers taken earlier into its contents may become stale.
value_record *value_set_outer_type(value_record *value, type_node *type) {
  std::size_t needed = contents_size_for(type);
  if (needed > value->contents_size) {
    // Larger contents go to their own block so the record does not move.
    auto *bytes = static_cast<unsigned char *>(checked_calloc(1, needed));
    std::memcpy(bytes, value->contents, value->contents_size);
    if (!contents_inline(value))
      checked_free(value->contents);
    value->contents = bytes;
    value->contents_size = needed;
  }
  value->outer_type = type;
  return value;
}

// --- History ------------------------------------------------------------------------

int value_history_record(value_record *value) {
  // The bytes are fetched now, so that the entry shows the value as it was when recorded even if
  // the program changes the memory later.
  if (value->lazy)
    value_fetch_contents(value);
  value->assignable = 0;
  // Off the chain, the record survives the freeing of temporary values; from here the history owns
  // it. The number returned counts from 1.
  value_chain_unlink(value);
  value_history.push_back(value);
  return int(value_history.size());
}

// Positive numbers are absolute and zero or negative ones count back from the last entry. With 5
// entries, 0 gives entry 5, -1 gives entry 4, and -5 gives 0, which is refused as too far back.
// The caller gets a copy on the chain, so changing it leaves the history alone.
value_record *value_history_get(int n) {
  int count = int(value_history.size());
  int absolute = n;
  if (n <= 0)
    absolute = n + count;
  if (absolute <= 0) {
    if (n == 0)
      report_error(_("The history is empty."));
    report_error(_("History does not go back to $$%d."), -n);
  }
  if (absolute > count)
    report_error(_("History has not yet reached $%d."), absolute);
  return value_duplicate(value_history[std::size_t(absolute - 1)]);
}

void value_history_clear() {
  for (value_record *v : value_history)
    value_free(v);
  value_history.clear();
}

int value_history_count() { return int(value_history.size()); }

// --- Convenience variables ------------------------------------------------------------

convenience_var *convenience_var_lookup(const char *name) {
  for (convenience_var *var = convenience_vars; var != nullptr; var = var->next)
    if (std::strcmp(var->name, name) == 0)
      return var;
  auto *var = static_cast<convenience_var *>(checked_calloc(1, sizeof(convenience_var)));
  var->name = pool_copy_string(nullptr, name);
  var->value = value_allocate(builtin_type_void);
  value_chain_unlink(var->value);
  var->next = convenience_vars;
  convenience_vars = var;
  return var;
}

// Returns a copy on the chain, marked as an lvalue that belongs to the variable. An assignment can
// find the variable through place.var, and changes to the copy do not reach the stored value.
value_record *convenience_var_value(convenience_var *var) {
  if (var->value->lazy)
    value_fetch_contents(var->value);
  value_record *v = value_duplicate(var->value);
  v->lvalue_kind = lval_internalvar;
  v->place.var = var;
  return v;
}

// The new value is copied and fetched before the old one is freed. Setting a variable from its own
// stored value therefore works, and an error during the fetch leaves the old value in place.
void convenience_var_set(convenience_var *var, value_record *value) {
  value_record *copy = value_duplicate(value);
  copy->assignable = 1;
  if (copy->lazy)
    value_fetch_contents(copy);
  // The copy is an object of its own: where the value lay inside another
  // object does not place its members inside the variable.
  copy->byte_offset = 0;
  value_chain_unlink(copy);
  value_free(var->value);
  var->value = copy;
}

// Overwrites part of the variable's value in place. A bit field store rewrites a full 8-byte word,
// so 8 bytes are required there instead of the length of the value's type. The bound includes the
// spare bytes: a 4-byte int has 20, so a bit field word at offset 0 fits and one at offset 13 does
// not.
void convenience_var_set_component(convenience_var *var, int offset, int bit_start,
                                   int bit_length, value_record *value) {
  if (var->value->lazy)
    value_fetch_contents(var->value);
  value_record *own = var->value;
  int length = int(type_resolve_typedef(value->type)->length);
  if (offset < 0 || std::size_t(offset) + (bit_length ? 8 : std::size_t(length)) > own->contents_size)
    report_error(_("Value out of range."));
  if (bit_length != 0)
    bitfield_store(own->contents + offset, value_to_integer(value), bit_start, bit_length);
  else
    std::memcpy(own->contents + offset, value_contents(value), std::size_t(length));
}

const char *convenience_var_name(convenience_var *var) { return var->name; }

void convenience_vars_clear() {
  while (convenience_vars != nullptr) {
    convenience_var *var = convenience_vars;
    // The next link is read before the variable that holds it is freed.
    convenience_vars = var->next;
    value_free(var->value);
    checked_free(var->name);
    checked_free(var);
  }
}

void convenience_var_set_integer(const char *name, type_node *type, std::int64_t number) {
  convenience_var_set(convenience_var_lookup(name), value_from_integer(type, number));
}

// --- Conversions ----------------------------------------------------------------------

namespace {

// References go first, because the array or function to convert may be what the reference refers
// to. Arrays become pointers only in languages where they decay; in others they stay arrays and
// unpack_long refuses them.
value_record *coerce_for_number(value_record *value) {
  value = value_coerce_ref(value);
  if (current_language->arrays_decay_to_pointers &&
      type_code_of(type_resolve_typedef(value->type)) == TYPE_CODE_ARRAY)
    value = value_array_to_pointer(value);
  if (type_code_of(type_resolve_typedef(value->type)) == TYPE_CODE_FUNC)
    value = value_function_to_pointer(value);
  return value;
}

}  // namespace

std::int64_t value_to_integer(value_record *value) {
  value = coerce_for_number(value);
  // inner_offset moves past the start of the enclosing object to the part that type describes,
  // which matters for base class values.
  return unpack_long(value->type, value_contents(value) + value->inner_offset);
}

doublest value_to_double(value_record *value) {
  int invalid = 0;
  doublest d = unpack_floating(value->type, value_contents(value) + value->inner_offset, &invalid);
  if (invalid)
    report_error(_("Invalid floating value found in program."));
  return d;
}

// A function's or method's address is where it lies, so it is taken from the place before any
// coercion. Other values are coerced; those that are not pointers or references use the
// architecture's integer conversion if it has one, and the rest go through unpack_long.
jorb_vma value_to_address(value_record *value) {
  int code = type_code_of(type_resolve_typedef(value->type));
  if (code == TYPE_CODE_FUNC || code == TYPE_CODE_METHOD)
    return value->place.address;
  value = coerce_for_number(value);
  type_node *type = type_resolve_typedef(value->type);
  code = type_code_of(type);
  const unsigned char *bytes = value_contents(value) + value->inner_offset;
  if (code != TYPE_CODE_PTR && code != TYPE_CODE_REF &&
      brixarch_integer_to_address_p(current_brixarch))
    return brixarch_integer_to_address(current_brixarch, value->type, bytes);
  return jorb_vma(unpack_long(value->type, bytes));
}

// The result carries the low 64 bits whatever the sign: a 1-byte 0xFF gives 255 when unsigned and
// -1 when signed, but an unsigned 8-byte value of 2^63 or more comes back negative. Callers that
// care must cast it back to unsigned, as unpack_floating does.
std::int64_t unpack_long(type_node *type, const void *bytes) {
  if (current_language->lang_number == language_scheme && scm_is_value_type(type))
    return scm_value_as_long(type, bytes);
  type = type_resolve_typedef(type);
  int length = int(type->length);
  switch (type_code_of(type)) {
    case TYPE_CODE_ENUM:
    case TYPE_CODE_BOOL:
    case TYPE_CODE_INT:
    case TYPE_CODE_CHAR:
    case TYPE_CODE_RANGE:
      if (type_is_unsigned(type))
        return std::int64_t(bytes_to_unsigned(bytes, length));
      return bytes_to_signed(bytes, length);
    case TYPE_CODE_FLT: {
      // A float past the range (or not a number) has no integer value;
      // it takes the nearest end rather than an undefined conversion.
      doublest f = extract_typed_floating(bytes, type);
      // Only a NaN differs from itself, and it becomes 0.
      if (!(f == f))
        return 0;
      // The largest 64-bit integer is 2^63 - 1, so 2^63 itself is already too large to convert.
      if (f >= 0x1p63L)
        return INT64_MAX;
      if (f <= -0x1p63L)
        return INT64_MIN;
      return std::int64_t(f);
    }
    case TYPE_CODE_PTR:
    case TYPE_CODE_REF:
      return std::int64_t(std::uint64_t(extract_typed_address(bytes, type)));
    case TYPE_CODE_MEMBER:
      report_error(_("not implemented: member types in unpack_long"));
    default:
      report_error(_("Value can't be converted to integer."));
  }
}

// Sets invalid and returns 0 when the bytes are not a valid number in the type's floating format;
// value_to_double turns that into an error. Types other than floating ones are read as integers
// and do not set the flag.
doublest unpack_floating(type_node *type, const void *bytes, int *invalid) {
  *invalid = 0;
  type = type_resolve_typedef(type);
  if (type_code_of(type) == TYPE_CODE_FLT) {
    const floatformat *format = floatformat_from_type(type);
    if (format != nullptr && !libtesk::float_bytes_valid(format, bytes)) {
      *invalid = 1;
      return 0;
    }
    return extract_typed_floating(bytes, type);
  }
  // Going through the unsigned type keeps large values positive: eight 0xFF bytes give 2^64 - 1
  // and not -1.
  if (type_is_unsigned(type))
    return doublest(std::uint64_t(unpack_long(type, bytes)));
  return doublest(unpack_long(type, bytes));
}

jorb_vma unpack_address(type_node *type, const void *bytes) {
  return jorb_vma(unpack_long(type, bytes));
}

// --- Members and bit fields ---------------------------------------------------------

value_record *value_field_extract(value_record *value, int offset, int n, type_node *type) {
  type = type_resolve_typedef(type);
  if (n < 0 || n >= type->core->nfields)
    report_error(_("There is no member number %d."), n);
  type_field_entry &field = type->core->fields[n];
  int byte_position = int(field.loc.bitpos / 8);
  value_record *v;
  if (field.bitsize > 0) {
    unsigned char *contents = value_contents(value);
    // The 8-byte read of the field must stay inside the contents and spares.
    std::int64_t start = std::int64_t(value->inner_offset) + offset;
    if (start < 0 || std::size_t(start) > value->contents_size ||
        !bitfield_within(type, n, value->contents_size - std::size_t(start)))
      report_error(_("Bit field %s lies outside its object."),
                   field.name != nullptr ? field.name : "");
    v = value_from_integer(field.type, unpack_bitfield(type, contents + value->inner_offset + offset, n));
    // The position is kept as a byte and a bit within it, the form bitfield_store takes. A field
    // at bit 13 is recorded as byte 1, bit 5.
    v->bit_start = int(field.loc.bitpos % 8);
    v->bit_length = int(field.bitsize);
    v->byte_offset = value->byte_offset + offset + byte_position;
  } else if (n < type_n_baseclasses(type)) {
    // The base class view keeps the full object and its outer type and moves only inner_offset.
    // With a base at bit 64, inner_offset grows by 8 while byte_offset stays that of the whole
    // object.
    v = value_allocate(value->outer_type);
    v->type = field.type;
    if (value->lazy)
      v->lazy = 1;
    else
      std::memcpy(v->contents, value->contents,
                  std::min(v->contents_size, value->contents_size));
    v->byte_offset = value->byte_offset;
    v->inner_offset = offset + value->inner_offset + byte_position;
  } else {
    v = value_allocate(field.type);
    std::int64_t start = std::int64_t(value->inner_offset) + offset + byte_position;
    std::size_t length = type_resolve_typedef(field.type)->length;
    // For a lazy object the member is lazy as well, and only its place is worked out. Otherwise
    // its bytes must lie within the contents already held.
    if (value->lazy) {
      v->lazy = 1;
    } else {
      if (start < 0 || std::size_t(start) + length > value->contents_size)
        report_error(_("Member %s lies outside its object."),
                     field.name != nullptr ? field.name : "");
      std::memcpy(v->contents, value->contents + start, length);
    }
    // The member is now a value of its own with inner_offset zero, so the parent's inner offset is
    // folded into byte_offset. A member at bit 32 of an object with both offsets zero gets
    // byte_offset 4.
    v->byte_offset = offset + byte_position + value->byte_offset + value->inner_offset;
  }
  // A member of a convenience variable is marked as a component, so that an assignment changes
  // that part and not the whole variable. Other kinds of place pass down unchanged.
  v->lvalue_kind = value->lvalue_kind == lval_internalvar ? lval_internalvar_component
                                                           : value->lvalue_kind;
  v->place = value->place;
  v->register_number = value->register_number;
  v->frame = value->frame;
  v->obj_section = value->obj_section;
  return v;
}

value_record *value_field_at(value_record *value, int n) {
  return value_field_extract(value, 0, n, value->type);
}

// Tries a known address first, then the full symbol by linkage name, then the qualified name, and
// last the minimal symbol. Null means the member has no definition that can be found, and callers
// must expect it.
value_record *value_of_static_member(type_node *type, int n) {
  type_field_entry &field = type->core->fields[n];
  value_record *result = nullptr;
  if (field.static_kind == FIELD_STATIC_BY_ADDRESS)
    return value_read_at(field.type, field.loc.physaddr, nullptr);
  const char *physname = field.loc.physname;
  if (physname == nullptr)
    return nullptr;
  symbol *sym = symtab_lookup_symbol(physname, nullptr, DOMAIN_VAR, nullptr, nullptr);
  // A compiler may give the member's declaration no linkage name; the
  // definition is then known by the qualified name.
  std::string qualified;
  if (sym == nullptr && type_name_of(type) != nullptr && field.name != nullptr &&
      std::strcmp(physname, field.name) == 0) {
    qualified = std::string(type_name_of(type)) + "::" + field.name;
    sym = symtab_lookup_symbol(qualified.c_str(), nullptr, DOMAIN_VAR, nullptr, nullptr);
  }
  if (sym != nullptr) {
    if (symbol_needs_frame(sym))
      report_warning(_("static field's value depends on the current frame - bad debug info?"));
    result = symbol_value_in_frame(sym, nullptr);
  } else if (msymbol *msym = msymbol_lookup_by_name(physname, nullptr, nullptr)) {
    result = value_read_at(field.type, msym->ginfo.value.address, msym->ginfo.section_ptr);
  }
  if (result != nullptr && result->lvalue_kind == lval_memory) {
    // The address found is stored in the type itself, so the next call for this member reads
    // memory directly without a symbol lookup.
    field.static_kind = FIELD_STATIC_BY_ADDRESS;
    field.loc.physaddr = value_lval_address(result);
  }
  return result;
}

// Looks up the method's code address, first in the full symbols and then in the minimal ones, and
// returns null when neither knows it. When object is given and its type differs from class_type,
// the caller's pointer is replaced by the object seen as class_type.
value_record *value_of_method(value_record **object, fn_field *methods, int index,
                              type_node *class_type, int offset) {
  fn_field &method = methods[index];
  jorb_vma address;
  if (symbol *sym = symtab_lookup_symbol(method.physname, nullptr, DOMAIN_VAR, nullptr, nullptr)) {
    address = sym->ginfo.value.block->start;
  } else if (msymbol *msym = msymbol_lookup_by_name(method.physname, nullptr, nullptr)) {
    address = msym->ginfo.value.address;
  } else {
    return nullptr;
  }
  value_record *v = value_allocate(method.type);
  v->place.address = address;
  v->lazy = 0;
  if (object != nullptr && *object != nullptr &&
      type_resolve_typedef((*object)->type) != type_resolve_typedef(class_type)) {
    // The conversion goes through a pointer so that the object is reached again at its place in
    // memory under the class type, rather than having its bytes converted.
    value_record *pointer = value_address_of(*object);
    pointer = value_convert_to_type(type_pointer_to(class_type), pointer);
    *object = value_dereference(pointer);
  }
  (void)offset;
  return v;
}

// Reads the 8 bytes starting at the field's first byte, shifts the field down to bit 0 and masks
// it. The caller must make sure those 8 bytes exist; bitfield_within makes that test.
std::int64_t unpack_bitfield(type_node *type, const void *bytes, int field_number) {
  type = type_resolve_typedef(type);
  const type_field_entry &field = type->core->fields[field_number];
  std::int64_t bitpos = field.loc.bitpos;
  int bitsize = int(field.bitsize);
  std::uint64_t word =
      bytes_to_unsigned(static_cast<const unsigned char *>(bytes) + bitpos / 8, 8);
  // Bits count from the low end on little-endian targets and from the high end on big-endian ones.
  // For a 3-bit field at bit 13, bitpos % 8 is 5, so the shift is 5 or 64 - 5 - 3 = 56.
  int shift = target_is_big_endian() ? 64 - int(bitpos % 8) - bitsize : int(bitpos % 8);
  // A field wider than the 64-bit window cannot be extracted this way.
  if (shift < 0 || shift >= 64)
    report_error(_("Bit field %s does not fit in a %d bit word."),
                 field.name != nullptr ? field.name : "", 64);
  word >>= shift;
  if (bitsize > 0 && bitsize < 64) {
    std::uint64_t mask = (std::uint64_t(1) << bitsize) - 1;
    word &= mask;
    // A signed field with its top bit set is extended with ones: the 3 bits 110 read as 6 when
    // unsigned and as -2 when signed.
    if (!type_is_unsigned(type_resolve_typedef(field.type)) &&
        (word & (std::uint64_t(1) << (bitsize - 1))))
      word |= ~mask;
  }
  return std::int64_t(word);
}

// Tells whether unpack_bitfield can read the field from length bytes. The whole 8-byte window must
// fit, even for a 1-bit field, and the field must end inside that window: one starting at bit 5 of
// a byte can be at most 59 bits wide.
bool bitfield_within(type_node *type, int field_number, std::size_t length) {
  type = type_resolve_typedef(type);
  if (field_number < 0 || field_number >= type->core->nfields)
    return false;
  const type_field_entry &field = type->core->fields[field_number];
  std::int64_t bitpos = field.loc.bitpos;
  if (bitpos < 0 || field.bitsize > 64 - unsigned(bitpos % 8))
    return false;
  return std::uint64_t(bitpos / 8) + 8 <= length;
}

// Reads 8 bytes, replaces the field's bits and writes the 8 bytes back, so neighbouring fields in
// the same word are kept and all 8 bytes must be there. bit_start counts as in
// value_field_extract.
void bitfield_store(void *bytes, std::int64_t field_value, int bit_start, int bit_length) {
  std::uint64_t value = std::uint64_t(field_value);
  if (bit_length > 0 && bit_length < 64) {
    std::uint64_t mask = (std::uint64_t(1) << bit_length) - 1;
    // A negative number fits when its bits from the field's sign bit upward are all ones. For 3
    // bits, -4 passes and is stored as 100 without a warning; -5 fails, gives the warning and is
    // cut to 011.
    std::uint64_t high = ~mask | (std::uint64_t(1) << (bit_length - 1));
    if (field_value < 0 && (value & high) == high)
      value &= mask;
    if ((value & ~mask) != 0) {
      report_warning(_("Value does not fit in %d bits."), bit_length);
      value &= mask;
    }
  }
  std::uint64_t word = std::uint64_t(bytes_to_signed(bytes, 8));
  // Turned into a shift from the low end, as in unpack_bitfield: start 5 and length 3 give 56.
  if (target_is_big_endian())
    bit_start = 64 - bit_start - bit_length;
  // Shifting a 64-bit number by 64 is undefined in C++, so a full-width field needs its own mask.
  std::uint64_t field_mask = bit_length >= 64 ? ~std::uint64_t(0) << bit_start
                                              : ((std::uint64_t(1) << bit_length) - 1) << bit_start;
  word &= ~field_mask;
  word |= (value << bit_start) & field_mask;
  signed_to_bytes(bytes, 8, std::int64_t(word));
}

// --- Constructors -------------------------------------------------------------------

value_record *value_from_integer(type_node *type, std::int64_t number) {
  value_record *v = value_allocate(type);
  type_node *resolved = type;
  // Runs at most twice: a typedef is resolved once and the switch is tried again with the real
  // type. The value itself keeps the typedef as its type.
  for (;;) {
    int code = type_code_of(resolved);
    switch (code) {
      case TYPE_CODE_PTR:
      case TYPE_CODE_REF:
        store_typed_address(v->contents, resolved, jorb_vma(number));
        return v;
      case TYPE_CODE_ENUM:
      case TYPE_CODE_BOOL:
      case TYPE_CODE_INT:
      case TYPE_CODE_CHAR:
      case TYPE_CODE_RANGE:
        signed_to_bytes(v->contents, int(resolved->length), number);
        return v;
      case TYPE_CODE_TYPEDEF:
        resolved = type_resolve_typedef(resolved);
        if (type_code_of(resolved) != TYPE_CODE_TYPEDEF)
          continue;
        // Reached only when resolving still leaves a typedef, which is then reported like any
        // other unsuitable type.
        [[fallthrough]];
      default:
        report_error(_("Unexpected type (%d) encountered for integer constant."), code);
    }
  }
}

value_record *value_from_address(type_node *pointer_type, jorb_vma address) {
  value_record *v = value_allocate(pointer_type);
  store_typed_address(v->contents, type_resolve_typedef(pointer_type), address);
  return v;
}

// The array holds just the characters, without a terminating zero: "abc" gives 3 elements, indexed
// from the language's base. Code that reads the contents must take the length from the type.
value_record *value_from_c_string(const char *text) {
  int length = int(std::strlen(text));
  int low = current_language->string_index_base;
  type_node *element = current_language->string_element_type != nullptr
                           ? *current_language->string_element_type
                           : builtin_type_char;
  type_node *range = type_make_range(nullptr, builtin_type_int, low, low + length - 1);
  value_record *v = value_allocate(type_make_array(nullptr, element, range));
  std::memcpy(v->contents, text, std::size_t(length));
  return v;
}

value_record *value_from_double(type_node *type, doublest number) {
  type_node *resolved = type_resolve_typedef(type);
  // Checked before the allocation, and on the resolved type, so a typedef of a floating type is
  // accepted and remains the type of the result.
  if (type_code_of(resolved) != TYPE_CODE_FLT)
    report_error(_("Unexpected type encountered for floating constant."));
  value_record *v = value_allocate(type);
  store_typed_floating(v->contents, resolved, number);
  return v;
}

// --- Function return values -------------------------------------------------------

value_record *value_of_return(type_node *type, regcache *registers, int struct_return) {
  // When the value was returned in memory and the architecture can tell where, it is read from
  // that address; the newer hook is preferred over the deprecated one. In the other cases it is
  // taken from the registers.
  bool has_struct_address = brixarch_extract_struct_value_address_p(current_brixarch) ||
                            brixarch_deprecated_extract_struct_value_address_p(current_brixarch);
  if (struct_return && has_struct_address) {
    jorb_vma address =
        brixarch_extract_struct_value_address_p(current_brixarch)
            ? brixarch_extract_struct_value_address(current_brixarch, registers)
            : brixarch_deprecated_extract_struct_value_address(current_brixarch,
                                                               static_cast<char *>(regcache_register_buffer(registers)));
    // Zero is how an architecture says it cannot tell where the structure was put.
    if (address == 0)
      report_error(_("Function return value unknown."));
    return value_read_at(type, address, nullptr);
  }
  value_record *v = value_allocate(type);
  if (type_code_of(type_resolve_typedef(type)) == TYPE_CODE_VOID)
    return v;
  brixarch_extract_return_value(current_brixarch, type, registers, v->contents);
  return v;
}

int returns_struct_in_memory(value_record *, jorb_vma, type_node *type, int compiler_marker) {
  int code = type_code_of(type);
  if (code == TYPE_CODE_ERROR)
    report_error(_("Function return type unknown."));
  // Arrays, structures and unions go straight to the calling convention. Other types do so only
  // when the architecture returns them on the stack; the rest come back in registers, so the
  // answer is 0.
  if (code != TYPE_CODE_ARRAY && code != TYPE_CODE_STRUCT && code != TYPE_CODE_UNION &&
      !brixarch_return_value_on_stack(current_brixarch, type))
    return 0;
  return brixarch_use_struct_convention(current_brixarch, compiler_marker, type);
}

void value_check_storable_as_return(value_record *value) {
  int code = type_code_of(type_resolve_typedef(value->type));
  if (code == TYPE_CODE_ERROR)
    report_error(_("Function return type unknown."));
  if (code == TYPE_CODE_STRUCT || code == TYPE_CODE_UNION)
    report_error(_("BRIX does not support specifying a struct or union return value."));
}

void value_store_as_return(value_record *value) {
  // The check comes first, so a refused type raises its error before any register is changed.
  value_check_storable_as_return(value);
  type_node *type = type_resolve_typedef(value->type);
  brixarch_store_return_value(current_brixarch, type, current_regcache, value_contents(value));
}

// --- Addresses in pointers ----------------------------------------------------------

jorb_vma extract_typed_address(const void *bytes, type_node *type) {
  int code = type_code_of(type);
  if (code != TYPE_CODE_PTR && code != TYPE_CODE_REF)
    report_internal_error(__FILE_NAME__, __LINE__, "%s",
                          "extract_typed_address: type is not a pointer or reference");
  return brixarch_pointer_to_address(current_brixarch, type, bytes);
}

void store_typed_address(void *bytes, type_node *type, jorb_vma address) {
  int code = type_code_of(type);
  if (code != TYPE_CODE_PTR && code != TYPE_CODE_REF)
    report_internal_error(__FILE_NAME__, __LINE__, "%s",
                          "store_typed_address: type is not a pointer or reference");
  brixarch_address_to_pointer(current_brixarch, type, bytes, address);
}

// For targets whose pointers are sign-extended: the 4 bytes of 0x80001000 become
// 0xFFFFFFFF80001000 when jorb_vma has 64 bits.
jorb_vma signed_pointer_to_address(type_node *type, const void *bytes) {
  return jorb_vma(bytes_to_signed(bytes, int(type->length)));
}

void address_to_signed_pointer(type_node *type, void *bytes, jorb_vma address) {
  // Only the low 32 bits of the address count, and their top bit is spread over the rest, so
  // 0x80001000 fills an 8-byte pointer with 0xFFFFFFFF80001000.
  signed_to_bytes(bytes, int(type->length), std::int64_t(std::int32_t(address)));
}

// --- Commands -----------------------------------------------------------------------

namespace {

void show_convenience(char *, int) {
  if (convenience_vars == nullptr) {
    puts_raw(_("No debugger convenience variables now defined.\n"
               "Convenience variables have names starting with \"$\";\n"
               "use \"set\" as in \"set $foo = 5\" to define them.\n"));
    return;
  }
  for (convenience_var *var = convenience_vars; var != nullptr; var = var->next) {
    print_paged("$%s = ", var->name);
    print_value_via_language(convenience_var_value(var), brix_stdout, 0, 2);
    puts_paged("\n");
  }
}

// Shows up to ten entries. With 25 recorded, no argument shows 16 to 25, and an argument of 12
// shows 7 to 16, which puts the requested entry near the middle. "+" continues after the last
// group shown.
void show_values(char *argument, int from_tty) {
  std::int64_t wanted;
  if (argument == nullptr)
    wanted = value_history_count() - 9;
  else if (std::strcmp(argument, "+") == 0)
    wanted = next_history_to_show;
  else
    wanted = eval_text_as_integer(argument) - 5;
  // Any number may be asked for: the start and the ten after it stay ints.
  int start = int(std::clamp<std::int64_t>(wanted, 1, INT_MAX - 10));
  for (int n = start; n < start + 10 && n <= value_history_count(); n++) {
    print_paged("$%d = ", n);
    print_value_via_language(value_history[std::size_t(n - 1)], brix_stdout, 0, 2);
    puts_paged("\n");
  }
  next_history_to_show = start + 10;
  if (from_tty && argument != nullptr) {
    // The argument text is rewritten in place to "+", so that repeating the command with the same
    // buffer moves on to the next ten entries.
    argument[0] = '+';
    argument[1] = '\0';
  }
}

}  // namespace

void values_module_init() {
  register_command("convenience", no_class, show_convenience,
                   _("Debugger convenience (\"$foo\") variables.\n"
                     "These variables are created when you assign them values;\n"
                     "thus, \"print $foo=1\" gives \"$foo\" the value 1.  Values may be any type.\n\n"
                     "A few convenience variables are given values automatically:\n"
                     "\"$_\"holds the last address examined with \"x\" or \"info lines\",\n"
                     "\"$__\" holds the contents of the last address examined with \"x\"."),
                   &show_list);
  register_command("values", no_class, show_values,
                   _("Elements of value history around item number IDX (or last ten)."),
                   &show_list);
}
