// The read-in half of the DWARF 1 reader: scopes, symbols, locations and
// types of one unit's entries, with the user-type table through which an
// entry referred to before it is read gets a blank type filled later.
#include <cstring>
#include <vector>

#include "brix/readers/dwarf1.h"
#include "brix/reporting.h"
#include "brix/modules.h"

namespace {

// Turns the entries of one compilation unit into scopes, symbols and types. The walk in
// dwarf1_process_dies decodes an entry and hands it to the function for its tag; functions, blocks
// and structures call the walk again for the entries nested in them. Types are shared through the
// slots of dwarf1.user_types, found by an entry's reference, so a type can be pointed to before
// its own entry is reached and is then filled in place. The slot table and the symbol table being
// built must exist first, and dwarf1_unit_scope sets both up before it walks a unit's contents.
enum : unsigned {
  OP_REG = 1, OP_BASEREG = 2, OP_ADDR = 3, OP_CONST = 4, OP_DEREF2 = 5, OP_DEREF4 = 6, OP_ADD = 7,
};
enum : unsigned { MOD_pointer_to = 1, MOD_reference_to = 2, MOD_const = 3, MOD_volatile = 4 };
enum : unsigned { FMT_FT_C_C = 0, FMT_ET = 8 };

int long_size() { return brixarch_long_bit(current_brixarch) / 8; }

// The fundamental type of id ID of the unit's language, cached per unit.
type_node *fundamental(int id) {
  // The id indexes dwarf1.fundamentals directly, so 0 to 28 is a hard limit. Bad input cannot
  // reach this by itself, because fund_type passes only ids from its own table or constants.
  if (id < 0 || id > 28)
    report_error("internal error - invalid fundamental type id %d", id);
  if (dwarf1.fundamentals[id] == nullptr) {
    type_node *t = type_fundamental(dwarf1.file, id);
    dwarf1.fundamentals[id] = t != nullptr ? t : builtin_type_int;
  }
  return dwarf1.fundamentals[id];
}

// Maps a fundamental type code from the entry to an id for fundamental(). Code 7 finds the row {7,
// 8} and gives id 8, while code 19 has no row, so it is complained about and gets id 8 as well.
type_node *fund_type(unsigned code) {
  static const struct {
    unsigned code;
    int id;
  } table[] = {
      {1, 2},   {2, 3},   {3, 4},   {4, 5},   {5, 6},   {6, 7},   {7, 8},   {8, 9},
      {9, 10},  {10, 11}, {11, 12}, {12, 13}, {14, 17}, {15, 18}, {16, 19}, {17, 20},
      {18, 21}, {20, 0},  {21, 1},  {22, 22}, {0x8008, 14}, {0x8108, 15}, {0x8208, 16},
  };
  // Code 13 has no row because it is a derived type: a pointer to id 0, the type that
  // dwarf1_die_type gives an entry with no type attribute.
  if (code == 13)
    return type_pointer_to(fundamental(0));
  for (const auto &row : table)
    if (row.code == code)
      return fundamental(row.id);
  if (code < 0x8000 || code > 0xffff)
    dwarf1_complain("unexpected fundamental type 0x%x", code);
  return fundamental(8);
}

// Finds the table slot for an entry's reference, or null after a complaint when the reference lies
// outside the unit. With range_offset 0x400, reference 0x420 gives slot (0x420 - 0x400) / 4 = 8.
// Entries that the walk accepts are at least 4 bytes long, so two different entries never start
// within the same slot. The lower bound is tested first, since the unsigned subtraction would wrap
// otherwise.
type_node **user_type_slot(unsigned reference) {
  if (reference < dwarf1.range_offset ||
      (reference - dwarf1.range_offset) / 4 >= dwarf1.user_type_count) {
    dwarf1_complain("reference to DIE (0x%x) outside compilation unit", reference);
    return nullptr;
  }
  return &dwarf1.user_types[(reference - dwarf1.range_offset) / 4];
}

type_node *user_type_lookup(unsigned reference) {
  type_node **slot = user_type_slot(reference);
  return slot != nullptr ? *slot : nullptr;
}

// Fills an empty slot with TYPE, or with a blank type when TYPE is null. A slot already in use
// keeps its type, because other types may hold pointers to it.
type_node *user_type_alloc(unsigned reference, type_node *type) {
  type_node **slot = user_type_slot(reference);
  if (slot == nullptr)
    return fundamental(8);
  if (*slot != nullptr) {
    dwarf1_complain("internal error: duplicate user type allocation");
    return *slot;
  }
  *slot = type != nullptr ? type : type_allocate(dwarf1.file);
  return *slot;
}

// Gives the type for a reference whether or not its entry has been read. The first request puts a
// blank in the slot and later ones return the same pointer, so the function that reads the
// defining entry has to fill that object rather than replace it.
type_node *user_type(unsigned reference) {
  type_node *t = user_type_lookup(reference);
  return t != nullptr ? t : user_type_alloc(reference, nullptr);
}

// The type a structure or enumeration entry fills in.  An entry outside any
// unit's table (damaged data) gets a type of its own: filling in the
// stand-in that user_type gives then would change a fundamental type.
type_node *defined_user_type(unsigned reference) {
  if (user_type_slot(reference) == nullptr)
    return type_allocate(dwarf1.file);
  return user_type(reference);
}

// Decodes a block made of modifier bytes followed by a base type, which is a 2-byte fundamental
// code or a 4-byte reference. The modifiers are applied from the last to the first, the one next
// to the base being innermost. Bytes 2, 1 and then code 7 give count 2: the 1 makes a pointer to
// the type of code 7, then the 2 makes a reference to that pointer.
type_node *modified_type(const dwarf1_block &b, unsigned attribute) {
  std::size_t base_size = attribute == AT_mod_fund_type ? 2 : 4;
  if (attribute != AT_mod_fund_type && attribute != AT_mod_u_d_type) {
    dwarf1_complain("botched modified type decoding (mtype 0x%x)", attribute);
    return fundamental(8);
  }
  // Without this test the unsigned subtraction for count would wrap and the loop would run far
  // outside the block.
  if (b.size < base_size) {
    dwarf1_complain("botched modified type decoding (mtype 0x%x)", attribute);
    return fundamental(8);
  }
  std::size_t count = b.size - base_size;
  unsigned base = unsigned(dwarf1_get(b.data + count, int(base_size), dwarf1.file));
  type_node *t = attribute == AT_mod_fund_type ? fund_type(base) : user_type(base);
  for (std::size_t i = count; i-- > 0;) {
    unsigned modifier = b.data[i];
    switch (modifier) {
      case MOD_pointer_to:
        t = type_pointer_to(t);
        break;
      case MOD_reference_to:
        t = type_reference_to(t);
        break;
      case MOD_const:
        dwarf1_complain("type modifier 'const' ignored");
        break;
      case MOD_volatile:
        dwarf1_complain("type modifier 'volatile' ignored");
        break;
      default:
        // Modifiers of 0x80 and above are passed over without a complaint.
        if (modifier < 0x80)
          dwarf1_complain("unknown type modifier %u", modifier);
        break;
    }
  }
  return t;
}

// The element type of an array: an attribute code and its value.
type_node *element_type(const unsigned char *p, const unsigned char *end) {
  if (end - p < 2)
    return fundamental(8);
  unsigned attribute = unsigned(dwarf1_get(p, 2, dwarf1.file));
  p += 2;
  std::size_t room = std::size_t(end - p);
  // Succeeds only if both the 2-byte length and the bytes it promises fit before the end of the
  // subscript data, so modified_type gets a block it can read in full.
  auto block = [&](dwarf1_block &out) {
    if (room < 2)
      return false;
    std::size_t length = std::size_t(dwarf1_get(p, 2, dwarf1.file));
    if (length > room - 2)
      return false;
    out = {p + 2, length};
    return true;
  };
  dwarf1_block b{};
  switch (attribute) {
    case AT_fund_type:
      if (room >= 2)
        return fund_type(unsigned(dwarf1_get(p, 2, dwarf1.file)));
      break;
    case AT_user_def_type:
      if (room >= 4)
        return user_type(unsigned(dwarf1_get(p, 4, dwarf1.file)));
      break;
    case AT_mod_fund_type:
    case AT_mod_u_d_type:
      if (block(b))
        return modified_type(b, attribute);
      break;
    default:
      break;
  }
  dwarf1_complain("bad array element type attribute 0x%x", attribute);
  return fundamental(8);
}

type_node *zero_array_of_int() {
  return type_make_array(nullptr, fundamental(8), type_make_range(nullptr, fundamental(8), 0, 0));
}

// One subscript item and the items after it; the first item is outermost.
type_node *subscript_items(const unsigned char *p, const unsigned char *end, int depth) {
  if (p >= end || depth > DWARF1_MAX_DEPTH) {
    dwarf1_complain("can't decode subscript data items");
    return fundamental(8);
  }
  unsigned format = *p++;
  if (format == FMT_ET)
    return element_type(p, end);
  if (format == FMT_FT_C_C) {
    // A range item holds a 2-byte index type and two bounds of the target's long size: 10 bytes
    // with a 4-byte long, 18 with an 8-byte one.
    std::size_t need = 2 + 2 * std::size_t(long_size());
    if (std::size_t(end - p) < need) {
      dwarf1_complain("can't decode subscript data items");
      return fundamental(8);
    }
    type_node *index = fund_type(unsigned(dwarf1_get(p, 2, dwarf1.file)));
    std::int64_t low = std::int64_t(dwarf1_get(p + 2, long_size(), dwarf1.file));
    std::int64_t high = std::int64_t(dwarf1_get(p + 2 + long_size(), long_size(), dwarf1.file));
    type_node *element = subscript_items(p + need, end, depth + 1);
    return type_make_array(nullptr, element, type_make_range(nullptr, index, low, high));
  }
  if (format < FMT_ET)
    dwarf1_complain("array subscript format 0x%x not handled yet", format);
  else
    dwarf1_complain("unknown array subscript format %x", format);
  return zero_array_of_int();
}

// Whether REGNO names a register of the architecture; otherwise a
// complaint, and the location is marked as unusable.
bool register_known(dwarf1_die *die, std::int64_t regno) {
  // Raw and pseudo registers share one numbering, so with 40 raw and 8 pseudo registers the
  // numbers 0 to 47 are accepted.
  int limit = brixarch_num_regs(current_brixarch) + brixarch_num_pseudo_regs(current_brixarch);
  if (regno >= 0 && regno < limit)
    return true;
  dwarf1_complain("register number %lld out of range (max %d)", static_cast<long long>(regno),
                  limit - 1);
  die->bad_register = true;
  die->is_register = die->is_register_offset = false;
  die->optimized_out = true;
  return false;
}

// Evaluates a location expression on a small stack and returns the top value, leaving in DIE the
// flags that say how to read it. OP_BASEREG 5, OP_CONST -8, OP_ADD pushes 0, pushes -8 and adds
// them, so the result is -8 with is_register_offset set and base_register 5. Callers have to test
// the flags before they treat the result as an address.
std::int64_t location(dwarf1_die *die) {
  // This stays true when there is no location or an empty one, and the first atom clears it. An
  // entry without any atoms is therefore reported as optimized out rather than as living at
  // address 0.
  die->optimized_out = true;
  die->bad_register = false;
  if (!die->has_location)
    return 0;
  const unsigned char *p = die->location.data;
  const unsigned char *end = p + die->location.size;
  std::int64_t stack[64];
  int top = 0;
  // The zero at the bottom is never popped, as OP_ADD needs top to be at least 1, so returning
  // stack[top] is valid at every step.
  stack[0] = 0;
  int operand = long_size();
  while (p < end) {
    unsigned atom = *p++;
    die->optimized_out = false;
    // Leaves p where it was and returns false when fewer bytes remain than an operand takes;
    // evaluation then stops with the value reached so far.
    auto read_operand = [&](std::int64_t &out) {
      if (end - p < operand)
        return false;
      out = std::int64_t(dwarf1_get(p, operand, dwarf1.file));
      // Offsets are signed: a 4-byte operand is taken as the 32-bit
      // machine that wrote it would.
      if (operand == 4)
        out = std::int32_t(std::uint32_t(out));
      p += operand;
      return true;
    };
    // A deeper stack than the format allows is a malformed location.
    auto push = [&](std::int64_t v) {
      if (top + 1 >= 64)
        return false;
      stack[++top] = v;
      return true;
    };
    std::int64_t v;
    switch (atom) {
      case 0:
        return stack[top];
      case OP_REG: {
        if (!read_operand(v))
          return stack[top];
        // A number no int holds is out of range whatever the mapping.
        std::int64_t regno = v == int(v) ? brixarch_dwarf_reg_to_regnum(current_brixarch, int(v)) : v;
        if (!register_known(die, regno))
          return 0;
        if (!push(regno))
          return stack[top];
        die->is_register = true;
        break;
      }
      case OP_BASEREG:
        if (!read_operand(v))
          return stack[top];
        if (!register_known(die, int(v)))
          return 0;
        // A base register contributes 0 to the stack because its contents are known only at run
        // time. The offset atoms that follow add to this zero, and the register itself is kept in
        // base_register.
        if (!push(0))
          return stack[top];
        die->is_register_offset = true;
        die->base_register = int(v);
        break;
      case OP_ADDR:
      case OP_CONST:
        if (!read_operand(v) || !push(v))
          return stack[top];
        break;
      case OP_DEREF2:
        dwarf1_complain("OP_DEREF2 address 0x%lx not handled", long(stack[top]));
        break;
      case OP_DEREF4:
        dwarf1_complain("OP_DEREF4 address 0x%lx not handled", long(stack[top]));
        break;
      case OP_ADD:
        if (top >= 1) {
          stack[top - 1] += stack[top];
          --top;
        }
        break;
      default:
        break;
    }
  }
  return stack[top];
}

symbol *new_symbol_with_type(dwarf1_die *die, objfile *file) { return dwarf1_new_symbol(die, file); }

// In C++ a structure or enumeration tag is also a plain type name. A second symbol of the same
// name and type goes into DOMAIN_VAR for that, while the original stays in DOMAIN_STRUCT.
void cxx_type_name_symbol(symbol *sym, objfile *file) {
  if (sym == nullptr || dwarf1.language != language_cxx)
    return;
  auto *copy = static_cast<symbol *>(libtesk::obstack_alloc(&file->symbol_obstack, sizeof(symbol)));
  *copy = *sym;
  copy->addr_class = LOC_TYPEDEF;
  copy->domain = DOMAIN_VAR;
  // The copy took over the original's chain link, and it has to start with none because it is
  // entered in a list on its own.
  copy->dict_next = nullptr;
  pending_list_add_symbol(copy, context_stack_depth > 0 ? &scope_local_symbols : &unit_static_symbols);
}

pending_list **current_list() {
  return context_stack_depth > 0 ? &scope_local_symbols : &unit_static_symbols;
}

// Reads a function as a scope: opens a context, makes the function's symbol, walks the nested
// entries, and closes a block over the symbols they left in scope_local_symbols. A function
// without a name is skipped together with its contents.
void function_scope(dwarf1_die *die, const unsigned char *next, objfile *file) {
  if (die->name == nullptr) {
    report_complaint(symbol_read_complaints, "DIE @ 0x%x, AT_name tag missing", die->reference);
    return;
  }
  // The range is half open: an entry point equal to high_pc belongs to the next function.
  if (file->entry_address >= die->low_pc && file->entry_address < die->high_pc) {
    file->entry_function_start = die->low_pc;
    file->entry_function_end = die->high_pc;
  }
  lexical_context *c = context_stack_push(0, die->low_pc);
  c->function = dwarf1_new_symbol(die, file);
  dwarf1_process_dies(die->position + die->length, next, file);
  c = pop_context();
  buildsym_close_block(c->function, &scope_local_symbols, c->blocks_mark, c->start_address,
                       die->high_pc, file);
  // Puts the enclosing scope's list back. Without this, later symbols of the outer scope would not
  // join the ones collected before the function.
  scope_local_symbols = c->saved_locals;
}

void block_scope(dwarf1_die *die, const unsigned char *next, objfile *file) {
  lexical_context *c = context_stack_push(0, die->low_pc);
  dwarf1_process_dies(die->position + die->length, next, file);
  c = pop_context();
  // A lexical block that leaves no symbols pending gets no block of its own.
  if (scope_local_symbols != nullptr)
    buildsym_close_block(nullptr, &scope_local_symbols, c->blocks_mark, c->start_address,
                         die->high_pc, file);
  scope_local_symbols = c->saved_locals;
}

// Gives a copy of the tag name, or null for a missing name or one starting with '~' or '.', which
// count as unnamed. The copy is needed because the entry's name points into the unit's buffer,
// which is freed after the read.
const char *tag_name(const char *name, objfile *file) {
  if (name == nullptr || name[0] == '~' || name[0] == '.')
    return nullptr;
  return obstack_save_string(name, int(std::strlen(name)), &file->type_obstack);
}

// Fills the structure's type, gathers its members as fields, and sends other nested entries
// through dwarf1_process_dies. The type comes from the slot table first, so a member that points
// back to the structure finds the same object.
void struct_scope(dwarf1_die *die, const unsigned char *next, objfile *file) {
  type_node *type = defined_user_type(die->reference);
  type->core->type_specific = &cxx_struct_default;
  switch (die->tag) {
    case TAG_class_type:
    case TAG_structure_type:
      type->core->code = TYPE_CODE_STRUCT;
      break;
    case TAG_union_type:
      type->core->code = TYPE_CODE_UNION;
      break;
    default:
      type->core->code = TYPE_CODE_UNDEF;
      dwarf1_complain("missing class, structure, or union tag");
      break;
  }
  type->core->tagname = tag_name(die->name, file);
  type->length = die->byte_size;
  std::vector<type_field_entry> fields;
  const unsigned char *p = die->position + die->length;
  bool big = jorb_big_endian(file->handle);
  while (p < next) {
    dwarf1_die member;
    dwarf1_die_begin(&member, p, file);
    // An entry too short to hold a tag ends the list of children; a length of 0 from a malformed
    // entry stops here too, where the loop could not advance.
    if (member.length <= 4)
      break;
    dwarf1_die_complete(&member, file);
    const unsigned char *after = dwarf1_next_die(&member, next);
    if (member.tag == TAG_member) {
      if (member.has_location) {
        type_field_entry f{};
        f.name = member.name != nullptr
                     ? obstack_save_string(member.name, int(std::strlen(member.name)), &file->type_obstack)
                     : nullptr;
        f.type = dwarf1_die_type(&member);
        std::int64_t bitpos = location(&member) * 8;
        f.bitsize = member.bit_size & 0x1fffffff;
        // bit_offset counts from the most significant bit of the storage unit. On a big-endian
        // target it is added as it stands; on a little-endian one it is turned round. A 5-bit
        // field at bit_offset 27 in 4 bytes gives 32 - 27 - 5 = 0, the lowest bits.
        if (big) {
          bitpos += member.bit_offset;
        } else if (member.bit_size != 0) {
          unsigned storage = member.has_byte_size ? member.byte_size : f.type->length;
          bitpos += std::int64_t(storage) * 8 - member.bit_offset - member.bit_size;
        }
        f.loc.bitpos = bitpos;
        fields.push_back(f);
      }
    } else {
      dwarf1_process_dies(p, after, file);
    }
    // The member goes out of scope at the end of this pass, so a complaint made later must not
    // find dwarf1.current still pointing at it.
    dwarf1.current = die;
    p = after;
  }
  dwarf1.current = die;
  // A structure without any field is marked as a stub and returns before a symbol is made, so its
  // name is not entered from here.
  if (fields.empty()) {
    type->core->flags |= TYPE_FLAG_STUB;
    return;
  }
  type->core->nfields = short(fields.size());
  type->core->fields = static_cast<type_field_entry *>(
      type_owner_alloc(file, sizeof(type_field_entry) * fields.size()));
  std::memcpy(type->core->fields, fields.data(), sizeof(type_field_entry) * fields.size());
  symbol *sym = dwarf1_new_symbol(die, file);
  if (sym != nullptr)
    sym->type = type;
  cxx_type_name_symbol(sym, file);
}

// Fills the enumeration's type and makes a LOC_CONST symbol for each enumerator. The element list
// is a run of values of the target's long size, each followed by a name ending in a zero byte.
void enum_scope(dwarf1_die *die, objfile *file) {
  type_node *type = defined_user_type(die->reference);
  type->core->code = TYPE_CODE_ENUM;
  type->core->tagname = tag_name(die->name, file);
  if (die->byte_size != 0)
    type->length = die->byte_size;
  struct item {
    const char *name;
    std::int64_t value;
  };
  std::vector<item> items;
  bool negative = false;
  if (die->has_element_list) {
    int size = long_size();
    const unsigned char *p = die->element_list.data;
    const unsigned char *end = p + die->element_list.size;
    // Strictly greater, so that at least one byte is left for the name after the value; memchr
    // then keeps the name inside the list.
    while (end - p > size) {
      std::int64_t value = std::int64_t(dwarf1_get(p, size, file));
      // Widens a 4-byte value with its sign: 0xffffffff becomes -1, which sets negative and keeps
      // the type from being flagged as unsigned.
      if (size == 4)
        value = std::int32_t(std::uint32_t(value));
      p += size;
      const void *nul = std::memchr(p, 0, std::size_t(end - p));
      if (nul == nullptr)
        break;
      const char *name = reinterpret_cast<const char *>(p);
      const char *saved = obstack_save_string(name, int(std::strlen(name)), &file->type_obstack);
      items.push_back({saved, value});
      if (value < 0)
        negative = true;
      auto *sym = static_cast<symbol *>(libtesk::obstack_alloc(&file->symbol_obstack, sizeof(symbol)));
      std::memset(sym, 0, sizeof *sym);
      sym->ginfo.name = saved;
      sym->ginfo.language = dwarf1.language;
      sym->ginfo.section = -1;
      sym->ginfo.value.ivalue = value;
      sym->addr_class = LOC_CONST;
      sym->domain = DOMAIN_VAR;
      sym->type = type;
      pending_list_add_symbol(sym, current_list());
      p = static_cast<const unsigned char *>(nul) + 1;
    }
  }
  // The list stores the enumerators last first.
  type->core->nfields = short(items.size());
  // One spare field keeps the request above zero bytes when the list is empty.
  type->core->fields = static_cast<type_field_entry *>(
      type_owner_alloc(file, sizeof(type_field_entry) * (items.size() + 1)));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const item &it = items[items.size() - 1 - i];
    type->core->fields[i].name = it.name;
    type->core->fields[i].loc.bitpos = it.value;
  }
  if (!negative)
    type->core->flags |= TYPE_FLAG_UNSIGNED;
  symbol *sym = dwarf1_new_symbol(die, file);
  if (sym != nullptr)
    sym->type = type;
  cxx_type_name_symbol(sym, file);
}

// Defines a function type in its slot. An empty slot takes a new type, a blank one given out
// earlier is filled in place so that pointers to it stay good, and a finished one is left alone
// with a complaint.
void function_type(dwarf1_die *die) {
  type_node *returns = dwarf1_die_type(die);
  type_node **slot = user_type_slot(die->reference);
  if (slot == nullptr)
    return;
  if (*slot == nullptr) {
    *slot = type_function_returning(returns);
  } else if (type_code_of(*slot) == TYPE_CODE_UNDEF) {
    (*slot)->core->code = TYPE_CODE_FUNC;
    (*slot)->length = 1;
    (*slot)->core->target_type = returns;
  } else {
    dwarf1_complain("internal error: duplicate user type definition");
  }
}

void pointer_type(dwarf1_die *die) {
  type_node *target = dwarf1_die_type(die);
  // Looked up only after the target type is known, since resolving the target can itself put a
  // blank in this slot when the types refer to each other.
  type_node **slot = user_type_slot(die->reference);
  if (slot == nullptr)
    return;
  if (*slot == nullptr) {
    *slot = type_pointer_to(target);
    return;
  }
  type_node *t = *slot;
  t->core->target_type = target;
  target->pointer_type = t;
  t->length = unsigned(brixarch_ptr_bit(current_brixarch) / 8);
  t->core->code = TYPE_CODE_PTR;
}

void string_type(dwarf1_die *die, objfile *file) {
  // The upper bound is inclusive, so a byte size of 10 gives the range 0 to 9. Without a size the
  // range is 0 to 1.
  std::int64_t high = die->has_byte_size ? std::int64_t(die->byte_size) - 1 : 1;
  type_node *range = type_make_range(nullptr, fundamental(8), 0, high);
  type_node **slot = user_type_slot(die->reference);
  if (slot == nullptr)
    return;
  if (*slot == nullptr)
    *slot = type_allocate(file);
  else if (type_code_of(*slot) != TYPE_CODE_UNDEF) {
    dwarf1_complain("internal error: duplicate user type definition");
    return;
  }
  type_make_string(*slot, range);
}

void array_type(dwarf1_die *die) {
  if (die->ordering != 0)
    dwarf1_complain("array not row major; not handled correctly");
  if (!die->has_subscr_data)
    return;
  const unsigned char *p = die->subscr_data.data;
  type_node *array = subscript_items(p, p + die->subscr_data.size, 0);
  type_node **slot = user_type_slot(die->reference);
  if (slot == nullptr)
    return;
  if (*slot == nullptr) {
    *slot = array;
  } else if (type_code_of(*slot) == TYPE_CODE_UNDEF) {
    *(*slot)->core = *array->core;
    (*slot)->length = array->length;
  } else {
    dwarf1_complain("internal error: duplicate user type definition");
  }
}

}  // namespace

// Takes the first type attribute present, in the order tested here. An entry with none gets
// fundamental id 0, which is how a function without a return type is described.
type_node *dwarf1_die_type(const dwarf1_die *die) {
  if (die->has_fund_type)
    return fund_type(die->fund_type);
  if (die->has_mod_fund_type)
    return modified_type(die->mod_fund_type, AT_mod_fund_type);
  if (die->has_user_def_type)
    return user_type(die->user_def_type);
  if (die->has_mod_u_d_type)
    return modified_type(die->mod_u_d_type, AT_mod_u_d_type);
  return fundamental(0);
}

// Makes a symbol from an entry and adds it to the list its tag calls for. It returns null for an
// entry without a name, so callers check before setting the type. Tags that choose no list, such
// as labels, still give a symbol, but it is entered nowhere.
symbol *dwarf1_new_symbol(dwarf1_die *die, objfile *file) {
  if (die->name == nullptr)
    return nullptr;
  auto *sym = static_cast<symbol *>(libtesk::obstack_alloc(&file->symbol_obstack, sizeof(symbol)));
  std::memset(sym, 0, sizeof *sym);
  file->stat_full_syms++;
  sym->domain = DOMAIN_VAR;
  sym->addr_class = LOC_STATIC;
  sym->ginfo.section = -1;
  sym->type = dwarf1_die_type(die);
  sym->ginfo.language = dwarf1.language;
  symbol_store_names(&sym->ginfo, die->name, int(std::strlen(die->name)), file);
  pending_list **list = nullptr;
  switch (die->tag) {
    case TAG_global_subroutine:
    case TAG_subroutine:
      sym->addr_class = LOC_BLOCK;
      sym->ginfo.value.address = die->low_pc;
      sym->type = type_function_returning(sym->type);
      if (die->prototyped != nullptr)
        sym->type->core->flags |= TYPE_FLAG_PROTOTYPED;
      list = die->tag == TAG_global_subroutine ? &unit_global_symbols : current_list();
      break;
    case TAG_global_variable:
      if (die->has_location) {
        // A location holds the address as written in the file, so the load offset is added here.
        // The low_pc used for functions and labels had it added in dwarf1_die_complete.
        sym->ginfo.value.address = jorb_vma(location(die)) + dwarf1.text_offset;
        list = &unit_global_symbols;
      }
      break;
    case TAG_local_variable:
      if (die->has_location) {
        std::int64_t at = location(die);
        if (die->optimized_out) {
          sym->addr_class = LOC_OPTIMIZED_OUT;
          sym->ginfo.value.ivalue = at;
        } else if (die->is_register) {
          sym->addr_class = LOC_REGISTER;
          sym->ginfo.value.ivalue = at;
        } else if (die->is_register_offset) {
          sym->addr_class = LOC_BASEREG;
          sym->basereg = die->base_register;
          sym->ginfo.value.ivalue = at;
        } else {
          sym->ginfo.value.address = jorb_vma(at) + dwarf1.text_offset;
        }
        list = current_list();
      }
      break;
    case TAG_formal_parameter:
      if (die->has_location)
        sym->ginfo.value.ivalue = location(die);
      // Has to come before the register tests: register_known clears both register flags, and the
      // last branch would make the parameter an ordinary stack argument at offset 0.
      if (die->has_location && die->bad_register) {
        sym->addr_class = LOC_OPTIMIZED_OUT;
        sym->ginfo.value.ivalue = 0;
      } else if (die->is_register) {
        sym->addr_class = LOC_REGPARM;
      } else if (die->is_register_offset) {
        sym->addr_class = LOC_BASEREG_ARG;
        sym->basereg = die->base_register;
      } else {
        sym->addr_class = LOC_ARG;
      }
      list = current_list();
      break;
    case TAG_label:
      sym->addr_class = LOC_LABEL;
      sym->ginfo.value.address = die->low_pc;
      break;
    case TAG_class_type:
    case TAG_structure_type:
    case TAG_union_type:
    case TAG_enumeration_type:
      sym->addr_class = LOC_TYPEDEF;
      sym->domain = DOMAIN_STRUCT;
      list = current_list();
      break;
    case TAG_typedef:
      sym->addr_class = LOC_TYPEDEF;
      sym->domain = DOMAIN_VAR;
      list = current_list();
      break;
    default:
      break;
  }
  if (list != nullptr)
    pending_list_add_symbol(sym, list);
  return sym;
}

// Walks the entries from FIRST up to END, dispatching on the tag. Each pass moves forward, because
// dwarf1_next_die accepts only a sibling beyond the entry, and an entry shorter than 4 bytes ends
// the walk.
void dwarf1_process_dies(const unsigned char *first, const unsigned char *end, objfile *file) {
  if (dwarf1.depth >= DWARF1_MAX_DEPTH) {
    dwarf1_complain("scopes nested too deeply");
    return;
  }
  ++dwarf1.depth;
  // The destructor lowers the depth on each return path, including the early one for a malformed
  // entry.
  struct leave {
    ~leave() { --dwarf1.depth; }
  } guard;
  dwarf1_current_kept kept;
  const unsigned char *p = first;
  while (p < end) {
    dwarf1_die die;
    dwarf1_die_begin(&die, p, file);
    if (die.length < 4)
      return;
    if (die.tag == TAG_padding) {
      p += die.length;
      continue;
    }
    dwarf1_die_complete(&die, file);
    const unsigned char *next = dwarf1_next_die(&die, end);
    if (die.has_low_pc)
      die.low_pc = brixarch_smash_text_address(current_brixarch, die.low_pc);
    if (die.has_high_pc)
      die.high_pc = brixarch_smash_text_address(current_brixarch, die.high_pc);
    switch (die.tag) {
      case TAG_compile_unit:
        // A unit entry met while another unit is being built opens no second symbol table. Only
        // the entry itself is stepped over, and its contents are read into the current unit.
        if (active_subfile == nullptr || unit_main_file == nullptr) {
          const unsigned char *unit_end = next;
          dwarf1_unit_scope(&die, unit_end, file);
        } else {
          next = p + die.length;
        }
        break;
      case TAG_global_subroutine:
      case TAG_subroutine:
        // A subroutine without a start address has no code here; its nested entries are passed
        // over as well when it names a sibling.
        if (die.has_low_pc)
          function_scope(&die, next, file);
        break;
      case TAG_lexical_block:
        block_scope(&die, next, file);
        break;
      case TAG_class_type:
      case TAG_structure_type:
      case TAG_union_type:
        struct_scope(&die, next, file);
        break;
      case TAG_enumeration_type:
        enum_scope(&die, file);
        break;
      case TAG_subroutine_type:
        function_type(&die);
        break;
      case TAG_array_type:
        array_type(&die);
        break;
      case TAG_pointer_type:
        pointer_type(&die);
        break;
      case TAG_string_type:
        string_type(&die, file);
        break;
      default:
        new_symbol_with_type(&die, file);
        break;
    }
    p = next;
  }
}
