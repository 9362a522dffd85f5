// Variables and registers as values: where a variable of each address class
// lives, how a value spread over registers is assembled, one register's
// value, and the address of a variable.
#include <algorithm>
#include <cstring>
#include <vector>

#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "brix/values/values.h"

namespace {

// Turns a symbol and a stack frame into a value record. symbol_value_in_frame switches on the
// symbol's address class: constants are filled in at once, variables in memory get only an address
// and the lazy mark, and register variables go through value_from_register, which joins
// consecutive registers. locate_var_value builds on that result to make a pointer, or reports why
// there is none. register_value_by_number stands apart and reads one register in the register's
// own type. Register layout and sizes come from the global current_brixarch. A null result means
// the value cannot be had, while report_error does not return.
jorb_vma overlay_mapped(jorb_vma address, asection *section) {
  if (overlay_mode != OVERLAY_OFF && section != nullptr)
    return overlay_symbol_address(address, section);
  return address;
}

bool big_endian() { return brixarch_byte_order(current_brixarch) == BYTE_ORDER_BIG; }

const char *print_name(symbol *sym) { return symbol_display_name(&sym->ginfo); }

}  // namespace

// Constants and fixed addresses need no frame, computed symbols are asked through their
// location_ops, and a class not listed here counts as needing one. symbol_value_in_frame relies on
// the answer to turn away a null frame before it is used.
int symbol_needs_frame(symbol *sym) {
  switch (sym->addr_class) {
    case LOC_UNDEFINED:
    case LOC_CONST:
    case LOC_STATIC:
    case LOC_TYPEDEF:
    case LOC_LABEL:
    case LOC_BLOCK:
    case LOC_CONST_BYTES:
    case LOC_UNRESOLVED:
    case LOC_OPTIMIZED_OUT:
    case LOC_INDIRECT:
      return 0;
    case LOC_COMPUTED:
    case LOC_COMPUTED_ARG:
      return sym->location_ops != nullptr && sym->location_ops->needs_frame(sym);
    default:
      return 1;
  }
}

// Failure has two forms here. Null comes back when a needed frame, its base address or a
// linker-level symbol is missing, and report_error is used for symbols that can have no value or
// whose register is unavailable. Callers must check for null.
value_record *symbol_value_in_frame(symbol *sym, frame_node *frame) {
  if (frame == nullptr)
    frame = selected_frame_if_live();
  // The fallback frame may be null too, so the test comes after it. A static variable passes
  // without a frame, but a local does not.
  if (symbol_needs_frame(sym) && frame == nullptr)
    return nullptr;
  type_node *type = sym->type;
  value_record *v = value_allocate(type);
  v->lvalue_kind = lval_memory;
  v->obj_section = sym->ginfo.section_ptr;
  int length = int(type_resolve_typedef(type)->length);
  jorb_vma address = 0;
  switch (sym->addr_class) {
    case LOC_CONST:
      // A constant has no storage, so its bytes go straight into the contents. Marking it not_lval
      // makes locate_var_value refuse to take its address.
      signed_to_bytes(v->contents, length, sym->ginfo.value.ivalue);
      v->lvalue_kind = not_lval;
      return v;
    case LOC_LABEL: {
      jorb_vma at = overlay_mapped(sym->ginfo.value.address, sym->ginfo.section_ptr);
      type_node *resolved = type_resolve_typedef(type);
      // A label's type says how to hold its address; one that is no pointer
      // (damaged data) holds it as a plain number of the type's size.
      if (type_code_of(resolved) == TYPE_CODE_PTR || type_code_of(resolved) == TYPE_CODE_REF)
        store_typed_address(v->contents, resolved, at);
      else
        unsigned_to_bytes(v->contents, std::min(length, 8), at);
      v->lvalue_kind = not_lval;
      return v;
    }
    case LOC_CONST_BYTES:
      // The symbol's bytes must cover the full length of its type, because that many are copied.
      if (sym->ginfo.value.bytes != nullptr)
        std::memcpy(v->contents, sym->ginfo.value.bytes, std::size_t(length));
      v->lvalue_kind = not_lval;
      return v;
    case LOC_STATIC:
      address = overlay_mapped(sym->ginfo.value.address, sym->ginfo.section_ptr);
      break;
    case LOC_INDIRECT: {
      if (!target_has_execution())
        report_error(_("Attempt to access variable defined in different shared object or load "
                       "module when\naddresses have not been bound by the dynamic loader. Try "
                       "again when executable is running."));
      // The symbol's address is that of a cell holding the variable's real address, so one extra
      // read is needed. The cell is as wide as a target pointer: 64 bits give a read of 8 bytes.
      int size = brixarch_ptr_bit(current_brixarch) / 8;
      address = jorb_vma(memory_read_unsigned(sym->ginfo.value.address, size));
      break;
    }
    case LOC_ARG: {
      jorb_vma base = frame_args_address_of(frame);
      // A base of 0 means the frame's argument area is unknown. Adding the offset to it would
      // yield a plausible but meaningless address.
      if (base == 0)
        return nullptr;
      address = jorb_vma(base + jorb_vma(sym->ginfo.value.ivalue));
      break;
    }
    case LOC_REF_ARG: {
      jorb_vma base = frame_args_address_of(frame);
      if (base == 0)
        return nullptr;
      // The argument slot holds a pointer to the object, not the object itself, so the slot is
      // read to get the final address.
      jorb_vma slot = jorb_vma(base + jorb_vma(sym->ginfo.value.ivalue));
      address = memory_read_address_of_type(slot, type_pointer_to(type));
      break;
    }
    case LOC_LOCAL:
    case LOC_LOCAL_ARG: {
      jorb_vma base = frame_locals_address_of(frame);
      if (base == 0)
        return nullptr;
      // The offset is signed and may lie below the base: base 0x1000 with offset -8 gives 0xff8.
      address = jorb_vma(base + jorb_vma(sym->ginfo.value.ivalue));
      break;
    }
    case LOC_TYPEDEF:
      report_error(_("Cannot look up value of a typedef"));
    case LOC_BLOCK:
      // A function's value is just its start address. It is returned without the lazy mark, which
      // is why locate_var_value also tests for function types.
      v->place.address = overlay_mapped(sym->ginfo.value.block->start, sym->ginfo.section_ptr);
      return v;
    case LOC_REGISTER:
    case LOC_REGPARM: {
      // The variable itself is in the register, so the finished value from value_from_register is
      // returned, along with the location worked out there.
      value_record *r = value_from_register(type, sym->basereg, frame);
      if (r == nullptr)
        report_error(_("Value of register variable not available."));
      return r;
    }
    case LOC_REGPARM_ADDR: {
      // Here the register holds the variable's address. It is therefore read as a pointer, and the
      // variable becomes an ordinary lazy value in memory.
      value_record *r = value_from_register(type_pointer_to(type), sym->basereg, frame);
      if (r == nullptr)
        report_error(_("Value of register variable not available."));
      address = value_to_address(r);
      break;
    }
    case LOC_BASEREG:
    case LOC_BASEREG_ARG:
    case 17: {
      value_record *r = value_from_register(type_pointer_to(type), sym->basereg, frame);
      if (r == nullptr)
        report_error(_("Value of base register not available."));
      // The register supplies the base and the symbol the offset: 0x2000 in the register and an
      // offset of 16 give 0x2010.
      address = jorb_vma(value_to_address(r) + jorb_vma(sym->ginfo.value.ivalue));
      break;
    }
    case LOC_UNRESOLVED: {
      // The debug symbol carries no address of its own, so the name is looked up among the minimal
      // symbols.
      msymbol *msym = msymbol_lookup_by_name(sym->ginfo.name, nullptr, nullptr);
      if (msym == nullptr)
        return nullptr;
      address = overlay_mapped(msym->ginfo.value.address, msym->ginfo.section_ptr);
      break;
    }
    case LOC_OPTIMIZED_OUT:
      v->lvalue_kind = not_lval;
      v->optimized_away = 1;
      return v;
    case LOC_COMPUTED:
    case LOC_COMPUTED_ARG: {
      const symbol_location_ops *ops = sym->location_ops;
      // symbol_needs_frame answers 0 when location_ops is null, so such a symbol gets this far
      // even without a frame and must be caught before ops is used.
      if (ops == nullptr)
        report_error(_("Cannot look up value of a botched symbol."));
      if (frame == nullptr && ops->needs_frame(sym))
        return nullptr;
      return ops->read_value(sym, frame);
    }
    default:
      report_error(_("Cannot look up value of a botched symbol."));
  }
  // The classes that only worked out an address meet here. The variable's contents are not read,
  // so locate_var_value can take the address without fetching them.
  v->place.address = address;
  v->lazy = 1;
  return v;
}

// Returns null when a register is unavailable or the registers run out before the type is filled;
// symbol_value_in_frame turns that into an error.
value_record *value_from_register(type_node *type, int register_number, frame_node *frame) {
  value_record *v = value_allocate(type);
  type_node *resolved = type_resolve_typedef(type);
  int length = int(resolved->length);
  // For some pairs of register and type the bytes cannot simply be copied, so the architecture
  // converts them. The result keeps the frame and register number as its location.
  if (brixarch_convert_register_p(current_brixarch, register_number, resolved)) {
    brixarch_register_to_value(current_brixarch, frame, register_number, resolved, v->contents);
    v->lvalue_kind = lval_reg_frame_relative;
    v->frame = get_frame_id(frame);
    v->place.regnum = register_number;
    return v;
  }
  int register_count = brixarch_num_regs(current_brixarch) + brixarch_num_pseudo_regs(current_brixarch);
  std::vector<unsigned char> buffer;
  int optimized_sum = 0;
  jorb_vma first_address = 0;
  int first_realnum = -1;
  int first_raw_size = 0;
  int register_pieces = 0, memory_pieces = 0;
  bool memory_tracking = true;
  jorb_vma last_address = 0;
  int covered = 0;
  // Registers are taken in ascending order until the type is covered. An 8-byte type starting at
  // register 3, with 4-byte registers, reads 3 and 4.
  for (int regnum = register_number; covered < length; regnum++) {
    // A type longer than the register file cannot come from registers.
    if (regnum < 0 || regnum >= register_count)
      return nullptr;
    int raw_size = brixarch_deprecated_register_raw_size(current_brixarch, regnum);
    if (raw_size <= 0 || raw_size > 64)
      return nullptr;
    // The buffer must grow before data() is taken, because resizing can move it and frame_register
    // writes at offset covered.
    buffer.resize(std::size_t(covered + raw_size));
    int optimized = 0, lval = 0, realnum = -1;
    jorb_vma address = 0;
    frame_register(frame, regnum, &optimized, &lval, &address, &realnum, buffer.data() + covered);
    if (register_cache_state(regnum) == -1)
      return nullptr;
    optimized_sum += optimized;
    if (regnum == register_number) {
      first_address = address;
      first_realnum = realnum;
      first_raw_size = raw_size;
    }
    if (lval == lval_register) {
      register_pieces++;
    } else {
      // Registers saved in memory can share one address only if they lie back to back. After a
      // 4-byte piece at 0x100 the next must be at 0x104; otherwise tracking is given up.
      if (memory_pieces > 0 && address != last_address)
        memory_tracking = false;
      memory_pieces++;
      last_address = jorb_vma(address + jorb_vma(raw_size));
    }
    covered += raw_size;
  }
  // A single location is recorded only if it describes the whole value. When pieces are split
  // between registers and memory, or scattered in memory, the frame and first register number are
  // kept instead.
  if (register_pieces > 0 && memory_pieces > 0) {
    v->lvalue_kind = lval_reg_frame_relative;
    v->frame = get_frame_id(frame);
    v->place.regnum = register_number;
  } else if (register_pieces > 0) {
    v->lvalue_kind = lval_register;
    v->place.address = first_address;
    v->register_number = short(first_realnum);
  } else if (memory_pieces > 0) {
    if (memory_tracking) {
      v->lvalue_kind = lval_memory;
      v->place.address = first_address;
    } else {
      v->lvalue_kind = lval_reg_frame_relative;
      v->frame = get_frame_id(frame);
      v->place.regnum = register_number;
    }
  } else {
    // Every register read raises one of the two counters, so this is reached only when the loop
    // read none, as with a type of length zero.
    report_internal_error(__FILE_NAME__, __LINE__, "%s",
                          "value_from_register: Value not stored anywhere!");
  }
  v->optimized_away = static_cast<unsigned char>(optimized_sum);
  // On a big-endian target a value smaller than its register sits at the far end: 2 bytes in an
  // 8-byte register start at offset 6. Little-endian values start at 0.
  v->byte_offset = big_endian() && length < first_raw_size ? first_raw_size - length : 0;
  std::memcpy(v->contents, buffer.data() + v->byte_offset, std::size_t(length));
  return v;
}

// Numbers past the real and pseudo registers are passed on to value_of_builtin_reg, negative ones
// are an error, and null means the register is unavailable.
value_record *register_value_by_number(int register_number, frame_node *frame) {
  if (register_number < 0)
    report_error(_("Invalid register number %d."), register_number);
  int register_count = brixarch_num_regs(current_brixarch) + brixarch_num_pseudo_regs(current_brixarch);
  if (register_number >= register_count)
    return value_of_builtin_reg(register_number, frame);
  int raw_size = brixarch_deprecated_register_raw_size(current_brixarch, register_number);
  std::vector<unsigned char> raw(std::size_t(raw_size > 0 ? raw_size : 1) + 16);
  int optimized = 0, lval = 0, realnum = -1;
  jorb_vma address = 0;
  frame_register(frame, register_number, &optimized, &lval, &address, &realnum, raw.data());
  if (register_cache_state(register_number) < 0)
    return nullptr;
  type_node *type = register_type(current_brixarch, register_number);
  value_record *v = value_allocate(type);
  // A convertible register has a raw form that differs from its type's form. For the others the
  // bytes are copied as they are, which is right only when both sizes agree, hence the check.
  if (brixarch_deprecated_register_convertible(current_brixarch, register_number)) {
    brixarch_deprecated_register_convert_to_virtual(current_brixarch, register_number, type,
                                                    raw.data(), v->contents);
  } else {
    int virtual_size = int(type_resolve_typedef(type)->length);
    if (raw_size != virtual_size)
      report_internal_error(__FILE_NAME__, __LINE__,
                            "Register \"%s\" (%d) has conflicting raw (%d) and virtual (%d) size",
                            brixarch_register_name(current_brixarch, register_number),
                            register_number, raw_size, virtual_size);
    std::memcpy(v->contents, raw.data(), std::size_t(raw_size));
  }
  // The location is the one frame_register reported.
  v->lvalue_kind = lval;
  v->place.address = address;
  v->register_number = short(realnum);
  v->optimized_away = static_cast<unsigned char>(optimized);
  return v;
}

value_record *locate_var_value(symbol *sym, frame_node *frame) {
  value_record *v = symbol_value_in_frame(sym, frame);
  if (v == nullptr)
    report_error(_("Address of \"%s\" is unknown."), print_name(sym));
  // A lazy value has a known memory address, so a pointer to it can be built at once. The section
  // is carried over to the pointer.
  if (v->lazy || type_code_of(type_resolve_typedef(sym->type)) == TYPE_CODE_FUNC) {
    value_record *pointer = value_from_address(type_pointer_to(sym->type), value_lval_address(v));
    pointer->obj_section = v->obj_section;
    return pointer;
  }
  if (v->lvalue_kind == lval_register) {
    const char *name = brixarch_register_name(current_brixarch, v->register_number);
    if (name == nullptr || *name == '\0')
      report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.",
                            "locate_var_value",
                            "REGISTER_NAME (VALUE_REGNO (lazy_value)) != NULL && "
                            "*REGISTER_NAME (VALUE_REGNO (lazy_value)) != '\\0'");
    report_error(_("Address requested for identifier \"%s\" which is in register $%s"),
                 print_name(sym), name);
  }
  // For this kind value_from_register stores the register in place.regnum, while for lval_register
  // it is in register_number, so the two branches read different fields.
  if (v->lvalue_kind == lval_reg_frame_relative) {
    const char *name = brixarch_register_name(current_brixarch, v->place.regnum);
    if (name == nullptr || *name == '\0')
      report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.",
                            "locate_var_value",
                            "REGISTER_NAME (VALUE_FRAME_REGNUM (lazy_value)) != NULL && "
                            "*REGISTER_NAME (VALUE_FRAME_REGNUM (lazy_value)) != '\\0'");
    report_error(_("Address requested for identifier \"%s\" which is in frame register $%s"),
                 print_name(sym), name);
  }
  report_error(_("Can't take address of \"%s\" which isn't an lvalue."), print_name(sym));
}
