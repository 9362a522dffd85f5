// Value operations: reading values from memory, coercions and addresses,
// casts, assignment to every kind of lvalue, repetition, slices, array and
// string literals, and the services that need the program (its functions,
// its allocator, its stack).
#include <algorithm>
#include <cstring>
#include <vector>

#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/reporting.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

// Both hooks may be null and are tested before use. They are called after the write has been made,
// so a listener that reads the target back finds the new contents.
void (*memory_changed_hook)(jorb_vma address, int length);
void (*register_changed_hook)(int regnum);

namespace {

type_node *resolved(value_record *v) { return type_resolve_typedef(v->type); }
int code_of(value_record *v) { return type_code_of(resolved(v)); }

bool big_endian() { return brixarch_byte_order(current_brixarch) == BYTE_ORDER_BIG; }

// Limit for value_repeated, which reads its whole run at once: 16777216 bytes.
constexpr std::uint64_t MAX_REPEAT_BYTES = 1u << 24;

bool is_scalar_code(int code) {
  return code == TYPE_CODE_INT || code == TYPE_CODE_FLT || code == TYPE_CODE_ENUM ||
         code == TYPE_CODE_RANGE;
}

// The chars and booleans count as integers in casts.
int cast_code(int code) {
  return code == TYPE_CODE_CHAR || code == TYPE_CODE_BOOL ? TYPE_CODE_INT : code;
}

value_record *retype(value_record *v, type_node *type) {
  v->type = type;
  return v;
}

}  // namespace

// --- Reading and making values ---------------------------------------------------------

value_record *value_zeroed(type_node *type, int lvalue_kind) {
  value_record *v = value_allocate(type);
  v->lvalue_kind = lvalue_kind;
  return v;
}

// Makes a value that knows its address but has not read it. Errors for unreadable memory thus
// appear when the contents are first wanted, and taking the address of such a value needs no read
// at all.
value_record *value_lazy_at(type_node *type, jorb_vma address, asection *section) {
  // void has no contents to read, so the request is refused here rather than at the later fetch.
  if (type_code_of(type_resolve_typedef(type)) == TYPE_CODE_VOID)
    report_error(_("Attempt to dereference a generic pointer."));
  value_record *v = value_allocate(type);
  v->lvalue_kind = lval_memory;
  v->place.address = address;
  v->lazy = 1;
  v->obj_section = section;
  return v;
}

value_record *value_read_at(type_node *type, jorb_vma address, asection *section) {
  value_record *v = value_lazy_at(type, address, section);
  value_fetch_contents(v);
  return v;
}

// Reads the whole enclosing object, as given by outer_type and not by type, because inner_offset
// indexes into that object.
void value_fetch_contents(value_record *value) {
  // The length is capped at the size of the buffer, so a value whose outer type was changed after
  // allocation does not overrun it.
  std::size_t length = type_resolve_typedef(value->outer_type)->length;
  if (length > value->contents_size)
    length = value->contents_size;
  if (length != 0)
    memory_read_or_error(value_lval_address(value), value->contents, int(length));
  // Cleared after the read, so the value does not count as loaded before its bytes have arrived. A
  // zero-length value is marked loaded without touching memory.
  value->lazy = 0;
}

// The way to get at a value's bytes: reading the contents field directly would miss a pending
// fetch. The pointer is to the start of the enclosing object, so callers that want the value's own
// part add inner_offset.
unsigned char *value_contents(value_record *value) {
  if (value->lazy)
    value_fetch_contents(value);
  return value->contents;
}

value_record *value_of_symbol_in_block(symbol *sym, const block *b) {
  frame_node *frame = nullptr;
  // A frame is looked up just for symbols that need one and when a block is given. Without a block
  // the symbol is evaluated with a null frame.
  if (b != nullptr && symbol_needs_frame(sym)) {
    // The innermost frame in the block is used, so in a recursive function this yields the
    // variable of the latest call.
    frame = innermost_frame_in_block(b);
    if (frame == nullptr) {
      if (b->function != nullptr && symbol_display_name(&b->function->ginfo) != nullptr)
        report_error(_("No frame is currently executing in block %s."),
                     symbol_display_name(&b->function->ginfo));
      report_error(_("No frame is currently executing in specified block"));
    }
  }
  value_record *v = symbol_value_in_frame(sym, frame);
  if (v == nullptr)
    report_error(_("Address of symbol \"%s\" is unknown."), symbol_display_name(&sym->ginfo));
  return v;
}

// --- Coercions and addresses -------------------------------------------------------------

value_record *value_coerce_ref(value_record *value) {
  type_node *type = resolved(value);
  if (type_code_of(type) != TYPE_CODE_REF)
    return value;
  jorb_vma address = extract_typed_address(value_contents(value) + value->inner_offset, type);
  return value_lazy_at(type_target_of(type), address, value->obj_section);
}

// Arrays decay just in languages that say so, functions in all of them. Callers such as
// coerce_numeric follow references first, because this function does not look through one.
value_record *value_coerce_array(value_record *value) {
  int code = code_of(value);
  if (code == TYPE_CODE_ARRAY && current_language->arrays_decay_to_pointers)
    return value_array_to_pointer(value);
  if (code == TYPE_CODE_FUNC)
    return value_function_to_pointer(value);
  return value;
}

// The pointer's type is made from the element type, so adding 1 to it moves by one element and not
// by the whole array.
value_record *value_array_to_pointer(value_record *array) {
  // An array in a register or a convenience variable has no address in the program. value_index
  // avoids this error by taking the element out of such arrays directly.
  if (array->lvalue_kind != lval_memory)
    report_error(_("Attempt to take address of value not located in memory."));
  type_node *element = type_target_of(resolved(array));
  value_record *p = value_from_address(type_pointer_to(element),
                                       jorb_vma(value_lval_address(array) + jorb_vma(array->inner_offset)));
  p->obj_section = array->obj_section;
  return p;
}

value_record *value_function_to_pointer(value_record *function) {
  if (function->lvalue_kind != lval_memory)
    report_error(_("Attempt to take address of value not located in memory."));
  value_record *p = value_from_address(type_pointer_to(function->type), value_lval_address(function));
  p->obj_section = function->obj_section;
  return p;
}

value_record *value_address_of(value_record *value) {
  type_node *type = resolved(value);
  // A reference already contains the address wanted, so its copy is just relabelled as a pointer
  // to the same target. outer_type changes with it so that the two types keep agreeing.
  if (type_code_of(type) == TYPE_CODE_REF) {
    value_record *copy = value_duplicate(value);
    copy->type = type_pointer_to(type_target_of(type));
    copy->outer_type = copy->type;
    return copy;
  }
  if (type_code_of(type) == TYPE_CODE_FUNC)
    return value_function_to_pointer(value);
  if (value->lvalue_kind != lval_memory)
    report_error(_("Attempt to take address of value not located in memory."));
  jorb_vma address = jorb_vma(value_lval_address(value) + jorb_vma(value->inner_offset));
  value_record *p = value_from_address(type_pointer_to(value->type), address);
  // The pointer remembers the enclosing object as well as its own target. For a part at offset 8
  // of an object at 0x2000, the pointer is 0x2008 and target_offset is 8; value_dereference uses
  // the pair to get back to the whole object.
  p->outer_type = type_pointer_to(value->outer_type);
  p->target_offset = value->inner_offset;
  p->obj_section = value->obj_section;
  return p;
}

value_record *value_dereference(value_record *value) {
  value = value_coerce_array(value_coerce_ref(value));
  type_node *type = resolved(value);
  switch (type_code_of(type)) {
    case TYPE_CODE_MEMBER:
      report_error(_("not implemented: member types in value_ind"));
    // A plain integer can be dereferenced: it is taken as an address and what lies there as an
    // int.
    case TYPE_CODE_INT:
      return value_lazy_at(builtin_type_int, jorb_vma(value_to_integer(value)), nullptr);
    case TYPE_CODE_PTR: {
      type_node *target = type_target_of(type);
      type_node *outer = type_resolve_typedef(value->outer_type);
      // Falls back to the plain target when outer_type is not a pointer type.
      type_node *outer_target = type_code_of(outer) == TYPE_CODE_PTR ? type_target_of(outer) : target;
      // Undoes value_address_of: with the pointer at 0x2008 and target_offset 8, the whole object
      // is taken at 0x2000, and the type and inner_offset set below select the part at offset 8
      // again.
      jorb_vma address = jorb_vma(value_to_address(value) - jorb_vma(value->target_offset));
      value_record *object = value_lazy_at(outer_target, address, value->obj_section);
      object->type = target;
      object->inner_offset = value->target_offset;
      return value_complete_object(object, nullptr, 0, 0, 0);
    }
    default:
      report_error(_("Attempt to take contents of a non-pointer value."));
  }
}

// --- Casts ---------------------------------------------------------------------------

value_record *value_convert_to_type(type_node *type, value_record *value) {
  // Compares type nodes by identity, so a typedef of the same type is not caught here and takes
  // the full path.
  if (value->type == type)
    return value;
  value = value_coerce_ref(value);
  type_node *target = type_resolve_typedef(type);
  int code1 = type_code_of(target);

  // An array of undeterminable length takes its length from the value.
  if (code1 == TYPE_CODE_ARRAY && target->core->upper_bound_type == BOUND_CANNOT_BE_DETERMINED) {
    type_node *element = type_target_of(target);
    unsigned element_length = type_resolve_typedef(element)->length;
    if (element_length != 0) {
      unsigned value_length = resolved(value)->length;
      // An inexact division is a warning and the leftover bytes are ignored: 10 bytes as 4-byte
      // elements give two elements, numbered low to low + 1.
      if (value_length % element_length != 0)
        report_warning(_("array element type size does not divide object size in cast"));
      std::int64_t low = 0, high = 0;
      type_node *range = target->core->nfields > 0 ? target->core->fields[0].type : nullptr;
      if (range == nullptr || type_discrete_bounds(range, &low, &high) < 0)
        low = 0;
      type_node *new_range = type_make_range(nullptr, range != nullptr ? type_target_of(range) : builtin_type_int,
                                             low, low + std::int64_t(value_length / element_length) - 1);
      if (type_target_of(new_range) == nullptr)
        new_range->core->target_type = builtin_type_int;
      // The value itself is given the new type and returned. No copy is made, so the caller's
      // value changes as well.
      value->type = type_make_array(nullptr, element, new_range);
      return value;
    }
  }

  value = value_coerce_array(value);
  type_node *source = resolved(value);
  int code2 = type_code_of(source);

  if (code1 == TYPE_CODE_COMPLEX)
    return value_cast_to_complex(type, value);

  // Noted before cast_code folds booleans into integers, because a cast to bool must test for
  // nonzero. Merely storing 256 in a one-byte bool would keep its low byte, 0.
  bool to_bool = code1 == TYPE_CODE_BOOL;
  int c1 = cast_code(code1);
  int c2 = cast_code(code2);
  bool scalar = is_scalar_code(c2);

  // Casting a class to one found inside it selects that part of the object. If nothing is found,
  // the cast goes on to the rules below.
  if (code1 == TYPE_CODE_STRUCT && code2 == TYPE_CODE_STRUCT && type_name_of(target) != nullptr) {
    if (value_record *part = struct_field_search(type_name_of(target), value, 0, source, 1))
      return retype(part, type);
  }
  if (c1 == TYPE_CODE_FLT && scalar)
    return value_from_double(type, value_to_double(value));
  if ((c1 == TYPE_CODE_INT || c1 == TYPE_CODE_ENUM || c1 == TYPE_CODE_RANGE) &&
      (scalar || c2 == TYPE_CODE_PTR)) {
    std::int64_t number;
    // The pointer's bytes are read as an unsigned number, so high addresses do not turn negative:
    // a 4-byte 0xfffff000 becomes 4294963200.
    if (c2 == TYPE_CODE_PTR)
      number = std::int64_t(bytes_to_unsigned(value_contents(value) + value->inner_offset,
                                              int(source->length)));
    else
      number = value_to_integer(value);
    if (to_bool)
      number = number != 0;
    return value_from_integer(type, number);
  }
  if (c1 == TYPE_CODE_PTR && (c2 == TYPE_CODE_INT || c2 == TYPE_CODE_ENUM || c2 == TYPE_CODE_RANGE)) {
    std::int64_t number = value_to_integer(value);
    int width = brixarch_addr_bit(current_brixarch);
    // Warns about a number that cannot fit in an address and then converts it anyway. Negative
    // numbers of smaller size pass quietly: with 32 address bits -1 is accepted and 4294967296 is
    // not. At 64 bits nothing can be cut off, and the shift would be undefined.
    if (width < 64) {
      std::int64_t limit = std::int64_t(1) << width;
      if (number >= limit || number <= -limit)
        report_warning(_("value truncated"));
    }
    return value_from_integer(type, number);
  }
  if (target->length == source->length) {
    if (c1 == TYPE_CODE_PTR && c2 == TYPE_CODE_PTR) {
      type_node *t1 = type_resolve_typedef(type_target_of(target));
      type_node *t2 = type_resolve_typedef(type_target_of(source));
      // Casting between class pointers may have to move the address. A null pointer is left out,
      // since adding or subtracting an offset would make it something other than null.
      if (type_code_of(t1) == TYPE_CODE_STRUCT && type_code_of(t2) == TYPE_CODE_STRUCT &&
          type_name_of(t1) != nullptr && value_to_address(value) != 0) {
        if (value_record *part =
                struct_field_search(type_name_of(t1), value_dereference(value), 0, t2, 1)) {
          // Towards a class contained in the source, the object is followed and the address of the
          // part becomes the result. Changing type alone keeps the outer type, so the pointer
          // still knows the whole object.
          value_record *p = value_address_of(part);
          p->type = type;
          return p;
        }
        if (type_name_of(t2) != nullptr) {
          // Towards a class that contains the source, the layout is taken from an empty value of
          // the target class, without reading the program's memory. If the source class sits at
          // offset 8 in it, 0x2008 becomes 0x2000.
          value_record *zero = value_zeroed(t1, not_lval);
          if (value_record *base = struct_field_search(type_name_of(t2), zero, 0, t1, 1)) {
            jorb_vma address = jorb_vma(value_to_address(value) -
                                        jorb_vma(base->inner_offset + base->byte_offset));
            return value_from_address(type, address);
          }
        }
      }
    }
    // With equal lengths the bytes stay and the type changes. target_offset is cleared because the
    // old enclosing object no longer applies; a leftover offset would make value_dereference step
    // back from the address.
    value_record *copy = value_duplicate(value);
    copy->type = type;
    value_set_outer_type(copy, type);
    copy->target_offset = 0;
    return copy;
  }
  if (value->lvalue_kind == lval_memory)
    return value_lazy_at(type, value_lval_address(value), value->obj_section);
  if (code1 == TYPE_CODE_VOID)
    return value_zeroed(builtin_type_void, not_lval);
  report_error(_("Invalid cast."));
}

// --- Assignment ----------------------------------------------------------------------

namespace {

// A bit field of the target gets the source's integer; 8 spare bytes after
// the field's own let the 64-bit read and write of bitfield_store stay
// inside the buffer.
void store_bitfield_bytes(unsigned char *field_bytes, value_record *target, value_record *source) {
  bitfield_store(field_bytes, value_to_integer(source), target->bit_start, target->bit_length);
}

void store_to_memory(value_record *target, value_record *source, type_node *type) {
  jorb_vma address = jorb_vma(value_lval_address(target) + jorb_vma(target->inner_offset));
  if (target->bit_length != 0) {
    // Counts the bytes the field touches: start 3 and length 7 end at bit 10, so two bytes. They
    // are read, patched and written back, which preserves the neighbouring bits.
    int length = (target->bit_start + target->bit_length + 7) / 8;
    if (length > 8)
      report_error(_("Can't handle bitfields which don't fit in a %d bit word."), 64);
    unsigned char buffer[16] = {};
    memory_read_or_error(address, buffer, length);
    store_bitfield_bytes(buffer, target, source);
    memory_write_or_error(address, buffer, length);
    if (memory_changed_hook != nullptr)
      memory_changed_hook(address, length);
  } else {
    // The length is that of the target's type. value_store has already converted the source to
    // that type, so the source holds as many bytes as are written.
    int length = int(type_resolve_typedef(type)->length);
    memory_write_or_error(address, value_contents(source) + source->inner_offset, length);
    if (memory_changed_hook != nullptr)
      memory_changed_hook(address, length);
  }
  // Follows the write in both branches, to announce that what was known about the target may be
  // out of date.
  target_changed_event();
}

void store_to_registers(value_record *target, value_record *source, type_node *type) {
  // A plain register belongs to the innermost frame. A frame-relative one is found again by its
  // saved frame id, which fails once that function has returned.
  frame_node *frame = target->lvalue_kind == lval_register ? frame_current_innermost()
                                                           : frame_lookup_by_id(target->frame);
  if (frame == nullptr)
    report_error(_("Value being assigned to is no longer active."));
  int first = target->lvalue_kind == lval_register ? target->register_number : target->place.regnum;
  type_node *t = type_resolve_typedef(type);
  // Some architectures keep a type in a register in another format than in memory; for these the
  // architecture does the conversion and the store, and the byte copying below must not be used.
  if (target->lvalue_kind == lval_reg_frame_relative &&
      brixarch_convert_register_p(current_brixarch, first, t)) {
    brixarch_value_to_register(current_brixarch, frame, first, t,
                               value_contents(source) + source->inner_offset);
  } else {
    int count = brixarch_num_regs(current_brixarch) + brixarch_num_pseudo_regs(current_brixarch);
    int offset = target->byte_offset;
    int regnum = first;
    int passed = 0;
    // Besides giving a size, this checks the register number on each use, which is what ends the
    // searches below if the value runs past the last register.
    auto raw = [&](int r) {
      if (r < 0 || r >= count)
        report_error(_("Value being assigned to is no longer active."));
      return brixarch_deprecated_register_raw_size(current_brixarch, r);
    };
    // Finds the register that holds the byte at offset. With 4-byte registers and offset 6, the
    // first register is passed, and the value starts at byte 2 of the next.
    while (passed + raw(regnum) <= offset) {
      passed += raw(regnum);
      regnum++;
    }
    int field = target->bit_length != 0 ? 1 : int(t->length);
    int inside = offset - passed;
    std::vector<unsigned char> buffer;
    int covered = 0;
    std::vector<int> registers;
    // Collects whole registers until the value is covered, as an 8-byte value needs two 4-byte
    // registers. Reading them first preserves the bytes around the value when they are written
    // back.
    for (int r = regnum; covered < inside + field + (target->bit_length ? 8 : 0); r++) {
      int size = raw(r);
      buffer.resize(std::size_t(covered + size));
      frame_read_register(frame, r, buffer.data() + covered);
      registers.push_back(r);
      covered += size;
      if (covered >= inside + field)
        break;
    }
    // Spare room for the 64-bit access made by bitfield_store. It is not written back, because the
    // last loop goes by the list of registers.
    buffer.resize(buffer.size() + 16);
    if (target->bit_length != 0)
      store_bitfield_bytes(buffer.data() + inside, target, source);
    else
      std::memcpy(buffer.data() + inside, value_contents(source) + source->inner_offset,
                  std::size_t(field));
    covered = 0;
    for (int r : registers) {
      frame_register_store(frame, r, buffer.data() + covered);
      covered += raw(r);
    }
  }
  // The hook gets -1 in place of a register number, even if a single register was written.
  if (register_changed_hook != nullptr)
    register_changed_hook(-1);
  target_changed_event();
}

}  // namespace

// Assigns and returns the new value of the target, so that assignments can be used as operands.
// The steps are ordered: check, convert, note the selected frame, store, rebuild the frames, then
// form the result.
value_record *value_store(value_record *target, value_record *source) {
  if (!target->assignable)
    report_error(_("Left operand of assignment is not a modifiable lvalue."));
  target = value_coerce_ref(target);
  type_node *type = target->type;
  // A convenience variable takes on the type of what is assigned, so the source is just decayed.
  // Other targets have a fixed type, and the source is converted to it.
  if (target->lvalue_kind == lval_internalvar)
    source = value_coerce_array(value_coerce_ref(source));
  else
    source = value_convert_to_type(type, source);
  // The frame is remembered by id because flush_cached_frames below discards the frame nodes, and
  // a pointer saved here would not survive that.
  frame_id selected = get_frame_id(selected_frame_if_live());

  switch (target->lvalue_kind) {
    case lval_internalvar: {
      convenience_var_set(target->place.var, source);
      value_record *result = convenience_var_value(target->place.var);
      result->outer_type = source->outer_type;
      result->inner_offset = source->inner_offset;
      result->target_offset = source->target_offset;
      return result;
    }
    case lval_internalvar_component:
      // A component is written into the variable's stored bytes, at its offset and, for a bit
      // field, at its bits. The program is not touched, so no frames are flushed for this case.
      convenience_var_set_component(target->place.var, target->byte_offset + target->inner_offset,
                                    target->bit_start, target->bit_length, source);
      break;
    case lval_memory:
      store_to_memory(target, source, type);
      break;
    case lval_register:
    case lval_reg_frame_relative:
      store_to_registers(target, source, type);
      break;
    default:
      report_error(_("Left operand of assignment is not an lvalue."));
  }
  if (target->lvalue_kind == lval_memory || target->lvalue_kind == lval_register ||
      target->lvalue_kind == lval_reg_frame_relative) {
    // Writing memory or a register can change how the stack unwinds, so the frames are computed
    // afresh. If the selected frame no longer exists, it is not selected again.
    flush_cached_frames();
    if (frame_node *frame = frame_lookup_by_id(selected))
      selected_frame_set(frame);
  }

  value_record *result = value_duplicate(target);
  // The contents are filled in below, so the copy must not fetch them again.
  result->lazy = 0;
  type_node *t = type_resolve_typedef(type);
  if (target->bit_length != 0 && target->bit_length < 64) {
    std::int64_t number = value_to_integer(source);
    // The result shows what the field really holds: storing 5 in a signed 3-bit field keeps 101,
    // whose top bit is set, so the result is -3. The length test above keeps both shifts under 64,
    // where they are defined.
    std::uint64_t mask = (std::uint64_t(1) << target->bit_length) - 1;
    std::uint64_t bits = std::uint64_t(number) & mask;
    if (!type_is_unsigned(t) && (bits & (std::uint64_t(1) << (target->bit_length - 1))))
      bits |= ~mask;
    signed_to_bytes(result->contents, int(t->length), std::int64_t(bits));
  } else {
    std::memcpy(result->contents, value_contents(source),
                std::min(result->contents_size, source->contents_size));
  }
  result->type = type;
  result->outer_type = source->outer_type;
  result->inner_offset = source->inner_offset;
  result->target_offset = source->target_offset;
  return result;
}

// --- Composites -------------------------------------------------------------------------

value_record *value_repeated(value_record *value, int count) {
  if (value->lvalue_kind != lval_memory)
    report_error(_("Only values in memory can be extended with '@'."));
  if (count < 1)
    report_error(_("Invalid number %d of repetitions."), count);
  type_node *element = value->outer_type;
  std::uint64_t total = std::uint64_t(type_resolve_typedef(element)->length) * std::uint64_t(count);
  // The whole run is read at once; keep it to a size a target can serve.
  if (total > MAX_REPEAT_BYTES)
    report_error(_("Invalid number %d of repetitions."), count);
  value_record *array = value_allocate_repeat(element, count);
  array->lvalue_kind = lval_memory;
  array->place.address = value_lval_address(value);
  array->obj_section = value->obj_section;
  memory_read_or_error(array->place.address, array->contents, int(total));
  return array;
}

value_record *value_slice_of(value_record *array, int low, int length) {
  type_node *type = resolved(array);
  int code = type_code_of(type);
  if (code != TYPE_CODE_ARRAY && code != TYPE_CODE_STRING && code != TYPE_CODE_BITSTRING)
    report_error(_("cannot take slice of non-array"));
  type_node *range = type->core->nfields > 0 ? type->core->fields[0].type : nullptr;
  std::int64_t lower = 0, upper = 0;
  if (range == nullptr || type_discrete_bounds(range, &lower, &upper) < 0)
    report_error(_("slice from bad array or bitstring"));
  // A length of 0 is allowed and gives a range whose high bound is one below its low bound. The
  // sum is made in 64 bits, so a large length cannot wrap past the test.
  if (low < lower || length < 0 || std::int64_t(low) + length - 1 > upper)
    report_error(_("slice out of range"));
  type_node *index_type = type_target_of(range) != nullptr ? type_target_of(range) : builtin_type_int;
  type_node *slice_range = type_make_range(nullptr, index_type, low, std::int64_t(low) + length - 1);
  if (code == TYPE_CODE_BITSTRING) {
    type_node *slice_type = type_make_set(nullptr, slice_range);
    // A bitstring type is made as a set type and then relabelled, as in value_bitstring_literal.
    slice_type->core->code = TYPE_CODE_BITSTRING;
    // A bitstring slice is a copy and not an lvalue, since its bits need not start at a byte
    // boundary of the original.
    value_record *slice = value_zeroed(slice_type, not_lval);
    const unsigned char *bytes = value_contents(array) + array->inner_offset;
    for (int i = 0; i < length; i++) {
      int bit = bitstring_bit_at(type, bytes, low + i);
      if (bit < 0)
        report_error(_("internal error accessing bitstring"));
      if (bit) {
        // The slice's own storage starts at bit 0 although its range starts at low, so the
        // position comes from i. bitstring_bit_at subtracts the low bound again when the slice is
        // read.
        int shift = big_endian() ? 7 - i % 8 : i % 8;
        slice->contents[i / 8] |= static_cast<unsigned char>(1 << shift);
      }
    }
    return slice;
  }
  type_node *element = type_target_of(type);
  unsigned element_length = type_resolve_typedef(element)->length;
  type_node *slice_type = type_make_array(nullptr, element, slice_range);
  // Keeps the slice of a string a string, since type_make_array is used for both kinds.
  slice_type->core->code = code;
  value_record *slice = value_allocate(slice_type);
  // Counted from the array's lower bound: with bounds 1..10 and 4-byte elements, a slice from 3
  // starts at byte 8.
  std::int64_t byte_offset = (std::int64_t(low) - lower) * std::int64_t(element_length);
  // A lazy array gives a lazy slice, so slicing a large array in memory does not read it.
  if (array->lazy)
    slice->lazy = 1;
  else
    std::memcpy(slice->contents, array->contents + array->inner_offset + byte_offset,
                std::size_t(length) * element_length);
  slice->lvalue_kind = array->lvalue_kind == lval_internalvar ? lval_internalvar_component
                                                               : array->lvalue_kind;
  slice->place = array->place;
  slice->byte_offset = array->byte_offset + int(byte_offset);
  slice->obj_section = array->obj_section;
  return slice;
}

// Elements must agree in size, but not in type; the array's element type is that of the first one.
// high may be low - 1 for an empty array, in which case elements is not looked at.
value_record *value_array_from_elements(int low, int high, value_record **elements) {
  if (high < low - 1)
    report_error(_("bad array bounds (%d, %d)"), low, high);
  int count = high - low + 1;
  unsigned length = count > 0 ? type_resolve_typedef(elements[0]->outer_type)->length : 0;
  for (int i = 1; i < count; i++)
    if (type_resolve_typedef(elements[i]->outer_type)->length != length)
      report_error(_("array elements must all be the same size"));
  type_node *element_type = count > 0 ? elements[0]->outer_type : builtin_type_int;
  type_node *range = type_make_range(nullptr, builtin_type_int, low, high);
  type_node *array_type = type_make_array(nullptr, element_type, range);
  // Where arrays decay to pointers, the array needs an address in the program, so room is
  // allocated there and the elements are written side by side: 4-byte elements go to offsets 0, 4,
  // 8. In other languages it stays in the debugger.
  if (current_language->arrays_decay_to_pointers) {
    jorb_vma address = inferior_allocate_address(int(length) * count);
    for (int i = 0; i < count; i++)
      memory_write_or_error(jorb_vma(address + jorb_vma(i) * length), value_contents(elements[i]),
                            int(length));
    return value_lazy_at(array_type, address, count > 0 ? elements[0]->obj_section : nullptr);
  }
  value_record *array = value_allocate(array_type);
  for (int i = 0; i < count; i++)
    std::memcpy(array->contents + std::size_t(i) * length, value_contents(elements[i]), length);
  return array;
}

value_record *value_string_literal(const char *text, int length) {
  int low = current_language->string_index_base;
  // The type counts the characters without the NUL: "abc" with index base 0 gets the range 0..2,
  // though four bytes are allocated for it below.
  type_node *range = type_make_range(nullptr, builtin_type_int, low, low + length - 1);
  type_node *string_type = type_make_string(nullptr, range);
  if (current_language->arrays_decay_to_pointers) {
    // The program's copy ends with a NUL, so that functions given it as a
    // C string stop inside the allocation.
    jorb_vma address = inferior_allocate_address(length + 1);
    std::vector<char> bytes(text, text + length);
    bytes.push_back('\0');
    memory_write_or_error(address, bytes.data(), length + 1);
    return value_lazy_at(string_type, address, nullptr);
  }
  value_record *v = value_allocate(string_type);
  std::memcpy(v->contents, text, std::size_t(length));
  return v;
}

// The bits must come already packed in the target's order, as bitstring_bit_at will read them. The
// byte count is rounded up: 10 bits take 2 bytes.
value_record *value_bitstring_literal(const char *bits, int count) {
  type_node *range = type_make_range(nullptr, builtin_type_int, 0, count - 1);
  type_node *type = type_make_set(nullptr, range);
  type->core->code = TYPE_CODE_BITSTRING;
  value_record *v = value_allocate(type);
  std::memcpy(v->contents, bits, std::size_t((count + 7) / 8));
  return v;
}

// Both parts are converted to the component type first, so they may be of differing numeric types.
// In memory the real part comes first and the imaginary part follows directly.
value_record *value_complex_from_parts(value_record *real, value_record *imaginary,
                                       type_node *complex_type) {
  type_node *component = type_target_of(type_resolve_typedef(complex_type));
  value_record *v = value_allocate(complex_type);
  unsigned length = type_resolve_typedef(component)->length;
  value_record *re = value_convert_to_type(component, real);
  value_record *im = value_convert_to_type(component, imaginary);
  std::memcpy(v->contents, value_contents(re) + re->inner_offset, length);
  std::memcpy(v->contents + length, value_contents(im) + im->inner_offset, length);
  return v;
}

value_record *value_cast_to_complex(type_node *complex_type, value_record *value) {
  type_node *component = type_target_of(type_resolve_typedef(complex_type));
  int code = code_of(value);
  // A complex source is split at the length of its old component and the halves are converted
  // separately, which allows for components of another size. A real or integer source gets an
  // imaginary part of zero.
  if (code == TYPE_CODE_COMPLEX) {
    type_node *old_component = type_target_of(resolved(value));
    unsigned length = type_resolve_typedef(old_component)->length;
    value_record *re = value_allocate(old_component);
    value_record *im = value_allocate(old_component);
    std::memcpy(re->contents, value_contents(value) + value->inner_offset, length);
    std::memcpy(im->contents, value_contents(value) + value->inner_offset + length, length);
    return value_complex_from_parts(re, im, complex_type);
  }
  if (code == TYPE_CODE_FLT || code == TYPE_CODE_INT)
    return value_complex_from_parts(value, value_zeroed(component, not_lval), complex_type);
  report_error(_("cannot cast non-number to complex"));
}

// --- Services in the program -----------------------------------------------------------

value_record *inferior_function_value(const char *name) {
  // A symbol from the debug information is preferred because it carries the function's real type.
  // If the name exists there but is not a function, that is an error, and the linker-level symbols
  // are not tried.
  if (symbol *sym = symtab_lookup_symbol(name, nullptr, DOMAIN_VAR, nullptr, nullptr)) {
    if (sym->addr_class != LOC_BLOCK)
      report_error(_("\"%s\" exists in this program but is not a function."), name);
    return symbol_value_in_frame(sym, nullptr);
  }
  if (msymbol *msym = msymbol_lookup_by_name(name, nullptr, nullptr)) {
    // A minimal symbol has no type, so the function is assumed to return a char pointer. This
    // suits an allocator, whose result inferior_allocate_memory uses as an address.
    type_node *type = type_pointer_to(type_function_returning(type_pointer_to(builtin_type_char)));
    return value_from_address(type, msym->ginfo.value.address);
  }
  if (!target_has_execution())
    report_error(_("evaluation of this expression requires the target program to be active"));
  report_error(_("evaluation of this expression requires the program to have a function \"%s\"."),
               name);
}

// Calls the program's own allocator, so the program really runs for a moment. The block belongs to
// the program and is not released here.
value_record *inferior_allocate_memory(int length) {
  value_record *function = inferior_function_value(brixarch_name_of_malloc(current_brixarch));
  value_record *size = value_from_integer(builtin_type_int, length);
  value_record *result = call_function_by_hand(function, 1, &size);
  // A null result is an error for the caller, so the address that inferior_allocate_address passes
  // on is not zero.
  if (value_to_integer(result) == 0) {
    if (!target_has_execution())
      report_error(_("No memory available to program now: you need to start the target first"));
    report_error(_("No memory available to program: call to malloc failed"));
  }
  return result;
}

jorb_vma inferior_allocate_address(int length) {
  return jorb_vma(value_to_integer(inferior_allocate_memory(length)));
}

// Writes the whole object, by its outer type, into a slot rounded up to the parameter boundary and
// returns the new stack pointer. With a 4-byte boundary, 5 bytes take a slot of 8.
jorb_vma stack_push_value(jorb_vma sp, value_record *value) {
  int length = int(type_resolve_typedef(value->outer_type)->length);
  int slot = length;
  int boundary = brixarch_parm_boundary(current_brixarch) / 8;
  if (boundary > 0)
    slot = (length + boundary - 1) / boundary * boundary;
  // On big-endian targets a short value goes to the high end of its slot, so one byte in a 4-byte
  // slot lands at offset 3, where the low-order byte of a full word would be.
  int pad = big_endian() ? slot - length : 0;
  // A stack that grows downwards moves its pointer before the write, so the slot lies at the new
  // pointer. One that grows upwards writes first and then moves past the slot.
  if (brixarch_inner_than(current_brixarch, 1, 2)) {
    sp = jorb_vma(sp - jorb_vma(slot));
    memory_write_or_error(jorb_vma(sp + jorb_vma(pad)), value_contents(value), length);
  } else {
    memory_write_or_error(jorb_vma(sp + jorb_vma(pad)), value_contents(value), length);
    sp = jorb_vma(sp + jorb_vma(slot));
  }
  return sp;
}

// Pushes from last to first, so the first argument is the one nearest the final stack pointer.
// With no arguments sp comes back unchanged.
jorb_vma stack_push_arguments(int count, value_record **values, jorb_vma sp) {
  for (int i = count - 1; i >= 0; i--)
    sp = stack_push_value(sp, values[i]);
  return sp;
}

void valops_module_init() { valstruct_register_settings(); }
