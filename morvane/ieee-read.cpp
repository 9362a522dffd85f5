// The IEEE-695 debugging reader: one pass over the records of a ".debug"
// part with a stack of open blocks, tables of names and types by index, a
// cache of builtin types and the tagged structures that C++ records later
// turn into classes.  Every field is read through bounds checks, and the
// tables grow only as far as the part's own length can justify.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "morvane/debug-private.h"
#include "morvane/debug.h"
#include "morvane/ieee-records.h"
#include "morvane/tools.h"

namespace {

using byte = jorb_byte;

struct name_slot {
  const char *name = nullptr;  // into the records
  std::size_t length = 0;
  debug_type type = nullptr;
  debug_type *reference = nullptr;  // holds a pointer type a C++ 'R' record may turn into a reference
  int kind = 0;                     // 0 unknown, 1 external, 2 global, 3 static, 4 local, 5 function
};

struct type_slot {
  debug_type type = nullptr;
  debug_type *forward = nullptr;
  debug_type **arg_slots = nullptr;
  std::size_t arg_count = 0;
  unsigned int bitsize = 0;
};

struct block_entry {
  int kind;
  const char *filename;
  long function_index;
  bool skip;
};

struct tag_entry {
  tag_entry *next;
  const char *name;
  debug_type tagged;
  debug_type *slot;
  debug_type **member_slots;
};

struct reader {
  debug_store *store = nullptr;
  jorb *handle = nullptr;
  const byte *start = nullptr;
  const byte *end = nullptr;
  block_entry blocks[ieee::block_stack_size] = {};
  int block_count = 0;
  bool unit_named = false;
  std::vector<name_slot> names, saved_names;
  std::vector<type_slot> types, saved_types;
  bool have_saved_types = false;
  debug_type builtins[ieee::builtin_count] = {};
  tag_entry *tags = nullptr;
  // Tables never grow past this many entries: a part of N bytes cannot
  // define more names or types than that.
  std::size_t table_limit = 0;
};

const char *file_name(const reader &r) {
  return r.handle != nullptr ? jorb_get_filename(r.handle) : "debugging records";
}

bool error_at(const reader &r, const byte *at, const char *message) {
  std::fprintf(stderr, tool_text("%s: 0x%lx: %s (0x%x)\n"), file_name(r), static_cast<unsigned long>(at - r.start),
               tool_text(message), at < r.end ? *at : 0u);
  return false;
}

bool error(const reader &r, const char *message) {
  std::fprintf(stderr, tool_text("%s: %s\n"), file_name(r), tool_text(message));
  return false;
}

bool end_error(const reader &r) { return error(r, "unexpected end of debugging information"); }

bool is_number_byte(byte b) { return b <= 0x88; }

bool get_number(reader &r, const byte **pp, jorb_vma *value) {
  const byte *p = *pp;
  if (p >= r.end) return end_error(r);
  if (*p <= 0x7f) {
    *value = *p;
    *pp = p + 1;
    return true;
  }
  if (*p > 0x88) return error_at(r, p, "invalid number");
  const int n = *p - 0x80;
  if (r.end - p - 1 < n) return end_error(r);
  std::uint64_t v = 0;
  for (int i = 1; i <= n; i++) v = (v << 8) | p[i];
  *value = static_cast<jorb_vma>(v);
  *pp = p + 1 + n;
  return true;
}

bool get_optional_number(reader &r, const byte **pp, jorb_vma *value, bool *present) {
  *present = false;
  if (*pp >= r.end || !is_number_byte(**pp)) return true;
  *present = true;
  return get_number(r, pp, value);
}

bool is_name_byte(byte b) { return b <= 0x7f || b == ieee::short_name || b == ieee::long_name; }

bool get_name(reader &r, const byte **pp, const char **name, std::size_t *length) {
  const byte *p = *pp;
  if (p >= r.end) return end_error(r);
  std::size_t len;
  if (*p <= 0x7f) {
    len = *p++;
  } else if (*p == ieee::short_name) {
    if (r.end - p < 2) return end_error(r);
    len = p[1];
    p += 2;
  } else if (*p == ieee::long_name) {
    if (r.end - p < 3) return end_error(r);
    len = (static_cast<std::size_t>(p[1]) << 8) | p[2];
    p += 3;
  } else {
    return error_at(r, p, "invalid string length");
  }
  if (static_cast<std::size_t>(r.end - p) < len) return end_error(r);
  *name = reinterpret_cast<const char *>(p);
  *length = len;
  *pp = p + len;
  return true;
}

bool get_optional_name(reader &r, const byte **pp, const char **name, std::size_t *length, bool *present) {
  *present = false;
  if (*pp >= r.end || !is_name_byte(**pp)) return true;
  *present = true;
  return get_name(r, pp, name, length);
}

const char *copy_name(reader &r, const char *name, std::size_t length) {
  return debug_save_text(r.store, name, length);
}

bool same_name(const char *a, std::size_t alen, const char *b, std::size_t blen) {
  return alen == blen && (alen == 0 || std::memcmp(a, b, alen) == 0);
}

bool get_expression(reader &r, const byte **pp, jorb_vma *value) {
  const byte *start = *pp;
  jorb_vma stack[ieee::expression_stack_size];
  int count = 0;
  const byte *p = *pp;
  while (p < r.end) {
    const byte b = *p;
    if (is_number_byte(b)) {
      const byte *at = p;
      jorb_vma v;
      if (!get_number(r, &p, &v)) return false;
      if (count >= ieee::expression_stack_size) return error_at(r, at, "expression stack overflow");
      stack[count++] = v;
    } else if (b == ieee::section_address) {
      const byte *at = p;
      p++;
      jorb_vma index;
      if (!get_number(r, &p, &index)) return false;
      asection *s = nullptr;
      if (r.handle != nullptr)
        for (s = r.handle->sections; s != nullptr; s = s->next)
          if (static_cast<jorb_vma>(s->target_index) == index) break;
      if (s == nullptr) return error_at(r, at, "unknown section");
      if (count >= ieee::expression_stack_size) return error_at(r, at, "expression stack overflow");
      stack[count++] = s->vma;
    } else if (b == ieee::op_plus || b == ieee::op_minus) {
      if (count < 2) return error_at(r, p, "expression stack underflow");
      const jorb_vma later = stack[--count];
      const jorb_vma earlier = stack[--count];
      stack[count++] = b == ieee::op_plus ? earlier + later : earlier - later;
      p++;
    } else if (b == ieee::expression_end) {
      p++;
      break;
    } else if (b >= 0xe0) {
      break;
    } else {
      error_at(r, p, "unsupported IEEE expression operator");
      p++;
    }
  }
  if (count != 1) return error_at(r, start, "expression stack mismatch");
  *value = stack[0];
  *pp = p;
  return true;
}

debug_type builtin_type(reader &r, const byte *at, jorb_vma number) {
  if (number < ieee::builtin_count && r.builtins[number] != nullptr) return r.builtins[number];
  debug_store *store = r.store;
  debug_type t = nullptr;
  const char *name = nullptr;
  switch (number) {
    case 0: t = debug_new_void_type(store); break;
    case 1: t = debug_new_void_type(store); name = "void"; break;
    case 2: t = debug_new_int_type(store, 1, false); name = "signed char"; break;
    case 3: t = debug_new_int_type(store, 1, true); name = "unsigned char"; break;
    case 4: t = debug_new_int_type(store, 2, false); name = "signed short int"; break;
    case 5: t = debug_new_int_type(store, 2, true); name = "unsigned short int"; break;
    case 6: t = debug_new_int_type(store, 4, false); name = "signed long"; break;
    case 7: t = debug_new_int_type(store, 4, true); name = "unsigned long"; break;
    case 8: t = debug_new_int_type(store, 8, false); name = "signed long long"; break;
    case 9: t = debug_new_int_type(store, 8, true); name = "unsigned long long"; break;
    case 10: t = debug_new_float_type(store, 4); name = "float"; break;
    case 11: t = debug_new_float_type(store, 8); name = "double"; break;
    case 12: t = debug_new_float_type(store, 12); name = "long double"; break;
    case 13: t = debug_new_float_type(store, 16); name = "long long double"; break;
    case 14: {
      debug_type element = builtin_type(r, at, 19);
      debug_type index = builtin_type(r, at, 16);
      if (element == nullptr || index == nullptr) return nullptr;
      t = debug_new_array_type(store, element, index, 0, -1, true);
      name = "QUOTED STRING";
      break;
    }
    case 15: t = debug_new_int_type(store, 4, true); name = "instruction address"; break;
    case 16: t = debug_new_int_type(store, 4, false); name = "int"; break;
    case 17: t = debug_new_int_type(store, 4, true); name = "unsigned"; break;
    case 18: t = debug_new_int_type(store, 4, true); name = "unsigned int"; break;
    case 19: t = debug_new_int_type(store, 1, false); name = "char"; break;
    case 20: t = debug_new_int_type(store, 4, false); name = "long"; break;
    case 21: t = debug_new_int_type(store, 2, false); name = "short"; break;
    case 22: t = debug_new_int_type(store, 2, true); name = "unsigned short"; break;
    case 23: t = debug_new_int_type(store, 2, false); name = "short int"; break;
    case 24: t = debug_new_int_type(store, 2, false); name = "signed short"; break;
    case 25:
      error_at(r, at, "BCD float type not supported");
      return nullptr;
    default:
      if (number >= 32 && number < 64) {
        if (number - 32 == 25) {
          error_at(r, at, "BCD float type not supported");
          return nullptr;
        }
        if ((number - 32 >= 26 && number - 32 <= 31)) {
          error_at(r, at, "unknown builtin type");
          return nullptr;
        }
        t = debug_new_pointer_type(store, builtin_type(r, at, number - 32));
        break;
      }
      error_at(r, at, "unknown builtin type");
      return nullptr;
  }
  if (t == nullptr) return nullptr;
  if (name != nullptr) t = debug_name_type(store, name, t);
  if (t != nullptr && number < ieee::builtin_count) r.builtins[number] = t;
  return t;
}

debug_type *new_location(reader &r, debug_type value) {
  auto *slot = static_cast<debug_type *>(debug_alloc(r.store, sizeof(debug_type)));
  *slot = value;
  return slot;
}

// Grows the type table to hold POSITION; with FORWARD an undefined entry
// gets an INDIRECT type that its TY record completes later.
bool reserve_type(reader &r, const byte *at, jorb_vma position, bool forward) {
  if (position >= r.table_limit) return error_at(r, at, "illegal type index");
  if (position >= r.types.size()) {
    std::size_t size = r.types.empty() ? 4 : r.types.size();
    while (size <= position) size *= 2;
    r.types.resize(size);
  }
  type_slot &slot = r.types[static_cast<std::size_t>(position)];
  if (forward && slot.type == nullptr) {
    slot.forward = new_location(r, nullptr);
    slot.type = debug_new_indirect_type(r.store, slot.forward, nullptr);
  }
  return true;
}

bool reserve_name(reader &r, const byte *at, jorb_vma position) {
  if (position >= r.table_limit) return error_at(r, at, "illegal variable index");
  if (position >= r.names.size()) {
    std::size_t size = r.names.empty() ? 4 : r.names.size();
    while (size <= position) size *= 2;
    r.names.resize(size);
  }
  return true;
}

bool get_type_index(reader &r, const byte **pp, debug_type *type, jorb_vma *raw = nullptr) {
  const byte *at = *pp;
  jorb_vma n;
  if (!get_number(r, pp, &n)) return false;
  if (raw != nullptr) *raw = n;
  if (n < ieee::first_type_index) {
    *type = builtin_type(r, at, n);
    return *type != nullptr;
  }
  if (!reserve_type(r, at, n - ieee::first_type_index, true)) return false;
  *type = r.types[static_cast<std::size_t>(n - ieee::first_type_index)].type;
  return true;
}

bool expect_asn(reader &r, const byte **pp, jorb_vma *value) {
  const byte *p = *pp;
  if (r.end - p < 2 || p[0] != ieee::asn_record || p[1] != ieee::record_marker)
    return p >= r.end ? end_error(r) : error_at(r, p, "missing required ASN");
  p += 2;
  jorb_vma index;
  if (!get_number(r, &p, &index) || !get_expression(r, &p, value)) return false;
  *pp = p;
  return true;
}

bool expect_atn65(reader &r, const byte **pp, const char **name, std::size_t *length) {
  const byte *p = *pp;
  if (r.end - p < 2 || p[0] != ieee::atn_record || p[1] != ieee::record_marker)
    return p >= r.end ? end_error(r) : error_at(r, p, "missing required ATN65");
  const byte *start = p;
  p += 2;
  jorb_vma index, type, code;
  if (!get_number(r, &p, &index) || !get_number(r, &p, &type) || !get_number(r, &p, &code)) return false;
  if (type != 0 || code != 65) return error_at(r, start, "bad ATN65 record");
  if (!get_name(r, &p, name, length)) return false;
  *pp = p;
  return true;
}

// ---------------------------------------------------------------------------
// Records.

bool read_nn(reader &r, const byte **pp) {
  const byte *at = *pp;
  jorb_vma index;
  if (!get_number(r, pp, &index)) return false;
  if (index < ieee::first_name_index) return error_at(r, at, "illegal variable index");
  const char *name;
  std::size_t length;
  if (!get_name(r, pp, &name, &length)) return false;
  if (!reserve_name(r, at, index - ieee::first_name_index)) return false;
  name_slot &slot = r.names[static_cast<std::size_t>(index - ieee::first_name_index)];
  slot.name = name;
  slot.length = length;
  return true;
}

bool in_function_block(const reader &r) {
  for (int i = r.block_count - 1; i >= 0; i--)
    if (r.blocks[i].kind == 4 || r.blocks[i].kind == 6) return true;
  return false;
}

bool read_cxx_record(reader &r, const byte *record, const byte **pp, jorb_vma count);

bool read_atn(reader &r, const byte *record, const byte **pp) {
  const byte *fields = *pp;
  jorb_vma name_index, code;
  debug_type type;
  if (!get_number(r, pp, &name_index)) return false;
  if (!get_type_index(r, pp, &type)) return false;
  const byte *code_at = *pp;
  if (!get_number(r, pp, &code)) return false;

  name_slot *entry = nullptr;
  const char *name = "";
  if (name_index == 0) {
    // An attribute without a name.
  } else if (name_index < ieee::first_name_index) {
    if (code != 9) return error_at(r, fields, "illegal variable index");
    jorb_vma ignored;
    return get_number(r, pp, &ignored);
  } else {
    const jorb_vma position = name_index - ieee::first_name_index;
    const bool defined = position < r.names.size() && r.names[static_cast<std::size_t>(position)].name != nullptr;
    if (!defined) {
      if (code != 62) return error_at(r, fields, "undefined variable in ATN");
      if (!reserve_name(r, fields, position)) return false;
      r.names[static_cast<std::size_t>(position)].name = "";
    }
    entry = &r.names[static_cast<std::size_t>(position)];
    entry->type = type;
    name = copy_name(r, entry->name, entry->length);
  }

  if (entry != nullptr && debug_type_kind_of(r.store, type) == DEBUG_KIND_POINTER &&
      (code == 1 || code == 2 || code == 3 || code == 5 || code == 8 || code == 10)) {
    entry->reference = new_location(r, type);
    type = debug_new_indirect_type(r.store, entry->reference, nullptr);
  }

  debug_store *store = r.store;
  jorb_vma v, w;
  bool present;
  switch (code) {
    case 1:
      if (entry != nullptr) entry->kind = 4;
      return get_number(r, pp, &v) && debug_record_variable(store, name, type, DEBUG_VAR_LOCAL, v);
    case 2:
      if (entry != nullptr) entry->kind = 4;
      return get_number(r, pp, &v) &&
             debug_record_variable(store, name, type, DEBUG_VAR_REGISTER, ieee::register_from_ieee(r.handle, v));
    case 3: {
      const bool local = in_function_block(r);
      if (entry != nullptr) entry->kind = local ? 4 : 3;
      return expect_asn(r, pp, &v) &&
             debug_record_variable(store, name, type, local ? DEBUG_VAR_LOCAL_STATIC : DEBUG_VAR_STATIC, v);
    }
    case 4:
    case 5:
      if (entry != nullptr) entry->kind = 1;
      return true;
    case 7:
      if (!get_number(r, pp, &v) || !get_number(r, pp, &w) || !get_optional_number(r, pp, &w, &present)) return false;
      if (present && !get_optional_number(r, pp, &w, &present)) return false;
      {
        jorb_vma address;
        return expect_asn(r, pp, &address) && debug_record_line(store, static_cast<std::uint32_t>(v), address);
      }
    case 8:
      if (entry != nullptr) entry->kind = 2;
      return expect_asn(r, pp, &v) && debug_record_variable(store, name, type, DEBUG_VAR_GLOBAL, v);
    case 9:
      return get_number(r, pp, &v);
    case 10:
      if (entry != nullptr) entry->kind = 4;
      return get_number(r, pp, &v) && get_optional_number(r, pp, &w, &present) &&
             debug_record_variable(store, name, type, DEBUG_VAR_REGISTER, v);
    case 11:
      error_at(r, code_at, "unsupported ATN11");
      return true;
    case 12:
      if (!get_number(r, pp, &v) || !get_number(r, pp, &v)) return false;
      present = true;
      for (int i = 0; i < 3 && present; i++)
        if (!get_optional_number(r, pp, &v, &present)) return false;
      error_at(r, code_at, "unsupported ATN12");
      return true;
    case 16: {
      if (!get_number(r, pp, &v) || !get_optional_number(r, pp, &v, &present)) return false;
      if (present && !get_optional_number(r, pp, &v, &present)) return false;
      if (present) {
        const char *n;
        std::size_t len;
        if (!get_optional_name(r, pp, &n, &len, &present)) return false;
      }
      if (*pp < r.end && **pp == ieee::asn_record) return expect_asn(r, pp, &v);
      return true;
    }
    case 19: {
      jorb_vma flag = 0;
      if (!get_number(r, pp, &v) || !get_optional_number(r, pp, &flag, &present)) return false;
      jorb_vma address;
      if (!expect_asn(r, pp, &address)) return false;
      return debug_record_variable(store, name, debug_new_void_type(store),
                                   present && flag != 0 ? DEBUG_VAR_GLOBAL : DEBUG_VAR_STATIC, address);
    }
    case 62:
    case 63:
    case 64: {
      jorb_vma category, count;
      if (!get_number(r, pp, &category) || !get_number(r, pp, &count)) return false;
      const char *n;
      std::size_t len;
      if (!get_optional_name(r, pp, &n, &len, &present)) return false;
      if (code == 62 && category == 80) {
        if (present) return error_at(r, record, "unexpected string in C++ misc");
        return read_cxx_record(r, record, pp, count);
      }
      for (jorb_vma i = 0; i < count; i++) {
        if (*pp >= r.end) return end_error(r);
        if (**pp == ieee::asn_record) {
          if (!expect_asn(r, pp, &v)) return false;
        } else if (**pp == ieee::atn_record) {
          if (!expect_atn65(r, pp, &n, &len)) return false;
        } else {
          return error_at(r, *pp, "bad misc record");
        }
      }
      return true;
    }
    default:
      return error_at(r, code_at, "unknown ATN type");
  }
}

bool read_ty(reader &r, const byte **pp) {
  const byte *at = *pp;
  jorb_vma index;
  if (!get_number(r, pp, &index)) return false;
  if (index < ieee::first_type_index) return error_at(r, at, "illegal type index");
  const std::size_t position = static_cast<std::size_t>(index - ieee::first_type_index);
  if (!reserve_type(r, at, index - ieee::first_type_index, false)) return false;
  if (*pp >= r.end) return end_error(r);
  if (**pp != ieee::record_marker) return error_at(r, *pp, "unknown TY code");
  ++*pp;
  const byte *name_at = *pp;
  jorb_vma name_index;
  if (!get_number(r, pp, &name_index)) return false;
  if (name_index < ieee::first_name_index) return error_at(r, name_at, "illegal variable index");
  const jorb_vma name_position = name_index - ieee::first_name_index;
  if (name_position >= r.names.size() || r.names[static_cast<std::size_t>(name_position)].name == nullptr)
    return error_at(r, name_at, "undefined variable in TY");
  const byte *code_at = *pp;
  jorb_vma code;
  if (!get_number(r, pp, &code)) return false;
  if (code < 33) return error_at(r, code_at, "unknown TY code");

  debug_store *store = r.store;
  debug_type type = nullptr;
  unsigned int bitsize = 0;
  debug_type **arg_slots = nullptr;
  std::size_t arg_count = 0;
  jorb_vma a, b, c, d;
  bool present;
  debug_type t1;
  auto entry = [&]() -> name_slot & { return r.names[static_cast<std::size_t>(name_position)]; };

  switch (code) {
    case '!':
      if (!get_number(r, pp, &a)) return false;
      type = debug_new_int_type(store, static_cast<unsigned int>(a), false);
      break;
    case 'A':
    case 'a':
      if (!get_type_index(r, pp, &t1) || !get_number(r, pp, &a) || !get_number(r, pp, &b)) return false;
      type = debug_new_array_type(store, t1, builtin_type(r, code_at, 16), static_cast<jorb_signed_vma>(a),
                                  static_cast<jorb_signed_vma>(b), false);
      break;
    case 'Z':
      // The bound is the element count, as the writer stores it (upper bound
      // plus 1): taken as the upper bound, arrays would grow by one element
      // on every round trip.
      if (!get_type_index(r, pp, &t1) || !get_number(r, pp, &a)) return false;
      type = debug_new_array_type(store, t1, builtin_type(r, code_at, 16), 0,
                                  static_cast<jorb_signed_vma>(a - 1), false);
      break;
    case 'E':
    case 'N': {
      if (code == 'E' && !get_number(r, pp, &a)) return false;
      std::vector<const char *> names;
      std::vector<jorb_signed_vma> values;
      while (true) {
        const char *n;
        std::size_t len;
        if (!get_optional_name(r, pp, &n, &len, &present)) return false;
        if (!present) break;
        jorb_vma value = names.size();
        if (code == 'N' && !get_number(r, pp, &value)) return false;
        if (code == 'N' && len == 0) continue;
        names.push_back(copy_name(r, n, len));
        values.push_back(static_cast<jorb_signed_vma>(value));
      }
      auto *value_array = static_cast<jorb_signed_vma *>(debug_alloc(store, (values.size() + 1) * sizeof(jorb_signed_vma)));
      for (std::size_t i = 0; i < values.size(); i++) value_array[i] = values[i];
      type = debug_new_enum_type(store, debug_save_array(store, names), value_array);
      break;
    }
    case 'G':
    case 'S':
    case 'U': {
      if (!get_number(r, pp, &a)) return false;
      std::vector<debug_field_record *> fields;
      while (true) {
        const char *n;
        std::size_t len;
        if (!get_optional_name(r, pp, &n, &len, &present)) return false;
        if (!present) break;
        jorb_vma raw;
        if (!get_type_index(r, pp, &t1, &raw)) return false;
        jorb_vma bitpos, size = 0;
        if (!get_number(r, pp, &bitpos)) return false;
        if (code == 'G') {
          if (!get_number(r, pp, &size)) return false;
        } else {
          const type_slot *member =
              raw >= ieee::first_type_index ? &r.types[static_cast<std::size_t>(raw - ieee::first_type_index)] : nullptr;
          if (member == nullptr || member->bitsize == 0)
            bitpos *= 8;
          else
            size = member->bitsize;
        }
        fields.push_back(debug_new_field(store, copy_name(r, n, len), t1, bitpos, size, DEBUG_VIS_PUBLIC));
      }
      type = debug_new_struct_type(store, code != 'U', a, debug_save_array(store, fields));
      break;
    }
    case 'O':
    case 'P':
      if (!get_type_index(r, pp, &t1)) return false;
      type = debug_new_pointer_type(store, t1);
      break;
    case 'R':
      if (!get_number(r, pp, &a) || !get_number(r, pp, &b) || !get_number(r, pp, &c) || !get_number(r, pp, &d))
        return false;
      type = debug_new_range_type(store, debug_new_int_type(store, static_cast<unsigned int>(d), c == 0),
                                  static_cast<jorb_signed_vma>(a), static_cast<jorb_signed_vma>(b));
      break;
    case 'T':
      if (!get_type_index(r, pp, &t1)) return false;
      type = t1;
      break;
    case 'V':
      type = debug_new_void_type(store);
      break;
    case 'X':
    case 'x': {
      debug_type return_type;
      std::vector<debug_type> args;
      bool varargs = false, known = true;
      if (code == 'X') {
        if (!get_number(r, pp, &a) || !get_type_index(r, pp, &return_type) || !get_number(r, pp, &b)) return false;
        while (true) {
          const char *n;
          std::size_t len;
          if (!get_optional_name(r, pp, &n, &len, &present)) return false;
          if (!present) break;
        }
        known = false;
        entry().kind = 1;
      } else {
        jorb_vma count;
        if (!get_number(r, pp, &a) || !get_number(r, pp, &b) || !get_number(r, pp, &c) ||
            !get_type_index(r, pp, &return_type) || !get_number(r, pp, &count))
          return false;
        if (count == jorb_vma_all_ones) {
          known = false;
        } else {
          for (jorb_vma i = 0; i < count; i++) {
            if (*pp >= r.end) return end_error(r);
            debug_type arg;
            if (!get_type_index(r, pp, &arg)) return false;
            args.push_back(arg);
          }
        }
        if (!get_number(r, pp, &a) || !get_optional_number(r, pp, &b, &present)) return false;
        if (!args.empty()) {
          debug_type last = args.back();
          if (debug_type_kind_of(store, last) == DEBUG_KIND_POINTER &&
              debug_type_kind_of(store, debug_target_type_of(store, last)) == DEBUG_KIND_VOID) {
            args.pop_back();
            varargs = true;
          }
        }
        arg_count = args.size();
        arg_slots = static_cast<debug_type **>(debug_alloc(store, (arg_count + 1) * sizeof(debug_type *)));
        for (std::size_t i = 0; i < arg_count; i++)
          if (debug_type_kind_of(store, args[i]) == DEBUG_KIND_POINTER) {
            arg_slots[i] = new_location(r, args[i]);
            args[i] = debug_new_indirect_type(store, arg_slots[i], nullptr);
          }
        entry().kind = 5;
      }
      if (entry().length != 0 && debug_type_kind_of(store, return_type) == DEBUG_KIND_POINTER) {
        entry().reference = new_location(r, return_type);
        return_type = debug_new_indirect_type(store, entry().reference, nullptr);
      }
      type = debug_new_function_type(store, return_type, known ? debug_save_array(store, args) : nullptr, varargs);
      break;
    }
    case 'c':
    case 'd': {
      const char *n;
      std::size_t len;
      if (!get_name(r, pp, &n, &len)) return false;
      type = debug_new_complex_type(store, code == 'c' ? 4 : 8);
      break;
    }
    case 'f':
      return error_at(r, code_at, "Pascal file name not supported");
    case 'g':
      if (!get_number(r, pp, &a) || !get_number(r, pp, &b)) return false;
      bitsize = static_cast<unsigned int>(b);
      if (*pp < r.end && is_number_byte(**pp)) {
        if (!get_type_index(r, pp, &type)) return false;
      } else {
        type = debug_new_int_type(store, 4, a == 0);
      }
      break;
    case 'n':
      if (!get_number(r, pp, &a) || !get_type_index(r, pp, &t1)) return false;
      if (a == 1)
        type = debug_new_const_type(store, t1);
      else if (a == 2)
        type = debug_new_volatile_type(store, t1);
      else
        return error_at(r, code_at, "unsupported qualifier");
      break;
    case 's':
      if (!get_number(r, pp, &a) || !get_type_index(r, pp, &t1)) return false;
      type = debug_new_set_type(store, t1, false);
      break;
    default:
      return error_at(r, code_at, "unknown TY code");
  }
  if (type == nullptr) return false;

  name_slot &named = entry();
  named.type = type;
  if ((code == 'T' || code == 'E' || code == 'N' || code == 'S' || code == 'U' || code == 'G') && named.length != 0) {
    const char *name = copy_name(r, named.name, named.length);
    if (code == 'T') {
      type = debug_name_type(store, name, type);
    } else if (code == 'E' || code == 'N') {
      type = debug_tag_type(store, name, type);
    } else {
      auto *tag = static_cast<tag_entry *>(debug_alloc(store, sizeof(tag_entry)));
      tag->name = name;
      tag->slot = new_location(r, type);
      tag->tagged = debug_tag_type(store, name, debug_new_indirect_type(store, tag->slot, name));
      tag->next = r.tags;
      r.tags = tag;
      type = tag->tagged;
    }
    if (type == nullptr) return false;
  }
  type_slot &slot = r.types[position];
  slot.type = type;
  slot.bitsize = bitsize;
  slot.arg_slots = arg_slots;
  slot.arg_count = arg_count;
  if (slot.forward != nullptr) *slot.forward = type;
  return true;
}

bool read_bb(reader &r, const byte **pp) {
  const byte *kind_at = *pp;
  if (*pp >= r.end) return end_error(r);
  const int kind = *(*pp)++;
  jorb_vma size, v;
  const char *name;
  std::size_t length;
  bool present;
  if (!get_number(r, pp, &size) || !get_name(r, pp, &name, &length)) return false;
  if (kind != 1 && kind != 2 && kind != 3 && kind != 4 && kind != 5 && kind != 6 && kind != 10 && kind != 11)
    return error_at(r, kind_at, "unknown BB type");
  if (r.block_count >= ieee::block_stack_size) return error(r, "stack overflow");

  block_entry e{kind, nullptr, -1, false};
  debug_store *store = r.store;
  switch (kind) {
    case 1:
      if (!debug_set_filename(store, copy_name(r, name, length))) return false;
      r.unit_named = true;
      r.names.clear();
      r.types.clear();
      if (r.have_saved_types) {
        r.types = r.saved_types;
        for (debug_type &b : r.builtins) b = nullptr;
      }
      break;
    case 2:
      if (!debug_set_filename(store, "*global*")) return false;
      r.unit_named = true;
      break;
    case 3:
      break;
    case 4:
    case 6: {
      jorb_vma stack_space, type_index, address;
      if (!get_number(r, pp, &stack_space)) return false;
      const byte *type_at = *pp;
      if (!get_number(r, pp, &type_index) || !get_expression(r, pp, &address)) return false;
      if (kind == 6 && length == 0) {
        if (!debug_start_block(store, address)) return false;
        e.kind = 0x86;
        break;
      }
      if (kind == 6 && same_name(name, length, "__XRYCPP", 8)) {
        e.skip = true;
        break;
      }
      debug_type type;
      if (type_index < ieee::first_type_index) {
        type = builtin_type(r, type_at, type_index);
      } else {
        if (!reserve_type(r, type_at, type_index - ieee::first_type_index, true)) return false;
        type = r.types[static_cast<std::size_t>(type_index - ieee::first_type_index)].type;
        if (debug_type_kind_of(store, type) == DEBUG_KIND_FUNCTION) type = debug_return_type_of(store, type);
        e.function_index = static_cast<long>(type_index - ieee::first_type_index);
      }
      if (!debug_record_function(store, copy_name(r, name, length), type, kind == 4, address)) return false;
      break;
    }
    case 5: {
      present = true;
      for (int i = 0; i < 6 && present; i++)
        if (!get_optional_number(r, pp, &v, &present)) return false;
      e.filename = copy_name(r, name, length);
      if (!debug_start_source(store, e.filename)) return false;
      break;
    }
    case 10: {
      const char *n;
      std::size_t len;
      if (!get_name(r, pp, &n, &len) || !get_number(r, pp, &v) || !get_optional_name(r, pp, &n, &len, &present))
        return false;
      present = true;
      for (int i = 0; i < 6 && present; i++)
        if (!get_optional_number(r, pp, &v, &present)) return false;
      if (!r.unit_named) {
        if (!debug_set_filename(store, copy_name(r, name, length))) return false;
        r.unit_named = true;
      }
      break;
    }
    case 11:
      if (!get_number(r, pp, &v) || !get_number(r, pp, &v) || !get_expression(r, pp, &v) ||
          !get_optional_number(r, pp, &v, &present))
        return false;
      break;
  }
  r.blocks[r.block_count++] = e;
  return true;
}

bool read_be(reader &r, const byte **pp) {
  if (r.block_count == 0) return error_at(r, *pp, "stack underflow");
  const block_entry e = r.blocks[--r.block_count];
  jorb_vma v;
  switch (e.kind) {
    case 2:
      r.saved_names = r.names;
      r.saved_types = r.types;
      r.have_saved_types = true;
      return true;
    case 4:
    case 6:
      if (!get_expression(r, pp, &v)) return false;
      return e.skip || debug_end_function(r.store, v + 1);
    case 0x86:
      return get_expression(r, pp, &v) && debug_end_block(r.store, v + 1);
    case 5:
      for (int i = r.block_count - 1; i >= 0; i--)
        if (r.blocks[i].kind == 5) return debug_start_source(r.store, r.blocks[i].filename);
      return true;
    case 11:
      return get_expression(r, pp, &v);
    default:
      return true;
  }
}

// ---------------------------------------------------------------------------
// C++ records.

tag_entry *find_tag_entry(reader &r, const char *name, std::size_t length) {
  for (tag_entry *t = r.tags; t != nullptr; t = t->next)
    if (same_name(t->name, std::strlen(t->name), name, length)) return t;
  return nullptr;
}

// The field of FIELDS named NAME, or -1.
long field_named(debug_field_record **fields, const char *name, std::size_t length) {
  for (long i = 0; fields[i] != nullptr; i++) {
    const char *f = fields[i]->name != nullptr ? fields[i]->name : "";
    if (same_name(f, std::strlen(f), name, length)) return i;
  }
  return -1;
}

debug_visibility visibility_of(reader &r, const byte *at, jorb_vma flags, bool *ok) {
  *ok = true;
  switch (flags & 3) {
    case 0: return DEBUG_VIS_PUBLIC;
    case 1: return DEBUG_VIS_PRIVATE;
    case 2: return DEBUG_VIS_PROTECTED;
    default:
      *ok = error_at(r, at, "unknown C++ visibility");
      return DEBUG_VIS_PUBLIC;
  }
}

struct method_group {
  const char *name;
  std::size_t length;
  std::vector<debug_variant_record *> variants;
};

bool read_class(reader &r, const byte *record, const byte **pp, long items) {
  debug_store *store = r.store;
  jorb_vma class_kind;
  const char *tag;
  std::size_t tag_length;
  if (!expect_asn(r, pp, &class_kind) || !expect_atn65(r, pp, &tag, &tag_length)) return false;
  items -= 2;
  tag_entry *entry = find_tag_entry(r, tag, tag_length);
  if (entry == nullptr) return error_at(r, record, "undefined C++ object");
  debug_type structure = *entry->slot;
  debug_field_record **fields = debug_fields_of(store, structure);
  std::size_t field_count = 0;
  if (fields != nullptr)
    while (fields[field_count] != nullptr) field_count++;

  std::vector<debug_field_record *> members;
  std::vector<debug_base_record *> bases;
  std::vector<method_group> groups;
  debug_type vptrbase = nullptr;
  bool ownvptr = false;

  while (items > 0) {
    const byte *item_at = *pp;
    jorb_vma letter, flags, v;
    if (!expect_asn(r, pp, &letter)) return false;
    items--;
    const char *n1, *n2, *n3;
    std::size_t l1, l2, l3;
    bool ok;
    switch (letter) {
      case 'b': {
        jorb_vma inline_flag;
        if (!expect_asn(r, pp, &flags) || !expect_atn65(r, pp, &n1, &l1) || !expect_asn(r, pp, &inline_flag) ||
            !expect_atn65(r, pp, &n2, &l2))
          return false;
        items -= 4;
        if (flags & 0x10) break;
        if ((inline_flag != 0) == (l2 != 0)) return error_at(r, item_at, "unsupported C++ object type");
        debug_type base = debug_find_tag(store, copy_name(r, n1, l1), DEBUG_KIND_ILLEGAL);
        if (base == nullptr) return error_at(r, item_at, "C++ base class not defined");
        jorb_vma bitpos = 0;
        if (l2 != 0) {
          if (fields == nullptr) return error_at(r, item_at, "C++ object has no fields");
          long i = field_named(fields, n2, l2);
          if (i < 0) return error_at(r, item_at, "C++ base class not found in container");
          bitpos = debug_field_bitpos_of(fields[i]);
        }
        bases.push_back(debug_new_base_class(store, base, bitpos, (flags & 2) != 0,
                                             (flags & 1) ? DEBUG_VIS_PRIVATE : DEBUG_VIS_PUBLIC));
        break;
      }
      case 'd': {
        if (!expect_asn(r, pp, &flags) || !expect_atn65(r, pp, &n1, &l1) || !expect_atn65(r, pp, &n2, &l2))
          return false;
        items -= 3;
        debug_visibility vis = visibility_of(r, item_at, flags, &ok);
        if (!ok) return false;
        if (flags & 4) {
          debug_type type = nullptr;
          for (const name_slot &s : r.names)
            if (s.name != nullptr && same_name(s.name, s.length, n2, l2)) {
              type = s.type;
              break;
            }
          if (type == nullptr) type = builtin_type(r, item_at, 1);
          if (type == nullptr) return false;
          members.push_back(debug_new_static_member(store, copy_name(r, n1, l1), type, copy_name(r, n2, l2), vis));
          break;
        }
        if (fields == nullptr) return error_at(r, item_at, "C++ object has no fields");
        long i = field_named(fields, n2, l2);
        if (i < 0) return error_at(r, item_at, "C++ data member not found in container");
        debug_type ftype = debug_field_type_of(fields[i]);
        jorb_vma bitpos = debug_field_bitpos_of(fields[i]), bitsize = debug_field_bitsize_of(fields[i]);
        if (bitpos == jorb_vma_all_ones || bitsize == jorb_vma_all_ones)
          return error_at(r, item_at, "bad C++ field bit pos or size");
        if (debug_type_kind_of(store, ftype) == DEBUG_KIND_POINTER) {
          if (entry->member_slots == nullptr)
            entry->member_slots = static_cast<debug_type **>(debug_alloc(store, (field_count + 1) * sizeof(debug_type *)));
          entry->member_slots[i] = new_location(r, ftype);
          ftype = debug_new_indirect_type(store, entry->member_slots[i], nullptr);
        }
        members.push_back(debug_new_field(store, copy_name(r, n1, l1), ftype, bitpos, bitsize, vis));
        break;
      }
      case 'm':
      case 'v': {
        jorb_vma voffset = 0;
        if (!expect_asn(r, pp, &flags) || !expect_atn65(r, pp, &n1, &l1) || !expect_atn65(r, pp, &n2, &l2)) return false;
        if (letter == 'v') {
          if (!expect_asn(r, pp, &voffset)) return false;
          items--;
        }
        if (!expect_asn(r, pp, &v)) return false;
        items -= 4;
        if (flags & 0x10) break;
        debug_visibility vis = visibility_of(r, item_at, flags, &ok);
        if (!ok) return false;
        const name_slot *function = nullptr;
        for (const name_slot &s : r.names)
          if (s.name != nullptr && same_name(s.name, s.length, n2, l2)) {
            function = &s;
            break;
          }
        debug_type type;
        if (function != nullptr) {
          if (debug_type_kind_of(store, function->type) != DEBUG_KIND_FUNCTION)
            return error_at(r, item_at, "bad type for C++ method function");
          bool varargs = false;
          debug_type return_type = debug_return_type_of(store, function->type);
          const debug_type *args = debug_param_types_of(store, function->type, &varargs);
          if (return_type == nullptr || args == nullptr)
            return error_at(r, item_at, "no type information for C++ method function");
          type = debug_new_method_type(store, return_type, entry->tagged, const_cast<debug_type *>(args), varargs);
        } else {
          debug_type v1 = builtin_type(r, item_at, 1);
          if (v1 == nullptr) return false;
          type = debug_new_function_type(store, v1, nullptr, false);
        }
        const bool constp = (flags & 0x20) != 0, volatilep = (flags & 0x40) != 0;
        debug_variant_record *variant;
        if (flags & 4) {
          if (letter == 'v') return error_at(r, item_at, "C++ static virtual method");
          variant = debug_new_static_method_variant(store, copy_name(r, n2, l2), type, vis, constp, volatilep);
        } else {
          variant = debug_new_method_variant(store, copy_name(r, n2, l2), type, vis, constp, volatilep, voffset,
                                             letter == 'v' ? entry->tagged : nullptr);
        }
        method_group *group = nullptr;
        for (method_group &g : groups)
          if (same_name(g.name, g.length, n1, l1)) group = &g;
        if (group == nullptr) {
          groups.push_back({n1, l1, {}});
          group = &groups.back();
        }
        group->variants.push_back(variant);
        break;
      }
      case 'o':
        if (!expect_asn(r, pp, &flags)) return false;
        items--;
        if (flags & 4) {
          if (!expect_atn65(r, pp, &n1, &l1) || !expect_asn(r, pp, &v)) return false;
          items -= 2;
        } else if (flags & 8) {
          if (!expect_atn65(r, pp, &n1, &l1)) return false;
          items--;
        } else {
          return error_at(r, item_at, "unrecognized C++ object overhead spec");
        }
        break;
      case 'z':
        if (!expect_atn65(r, pp, &n1, &l1) || !expect_asn(r, pp, &v) || !expect_atn65(r, pp, &n3, &l3) ||
            !expect_asn(r, pp, &v))
          return false;
        items -= 4;
        if (l3 != 0) {
          vptrbase = debug_find_tag(store, copy_name(r, n3, l3), DEBUG_KIND_ILLEGAL);
          if (vptrbase == nullptr) return error_at(r, item_at, "undefined C++ vtable");
        } else {
          ownvptr = true;
        }
        break;
      default:
        return error_at(r, item_at, "unrecognized C++ object spec");
    }
  }

  std::vector<debug_method_record *> methods;
  for (method_group &g : groups)
    methods.push_back(debug_new_method(store, copy_name(r, g.name, g.length), debug_save_array(store, g.variants)));
  *entry->slot = debug_new_class_type(store, class_kind != 'u', debug_type_size_of(store, structure),
                                      debug_save_array(store, members), bases.empty() ? nullptr : debug_save_array(store, bases),
                                      methods.empty() ? nullptr : debug_save_array(store, methods), vptrbase, ownvptr);
  return *entry->slot != nullptr;
}

bool read_defaults(reader &r, const byte *record, const byte **pp, long items) {
  debug_store *store = r.store;
  if (r.block_count == 0 || (r.blocks[r.block_count - 1].kind != 4 && r.blocks[r.block_count - 1].kind != 6) ||
      r.blocks[r.block_count - 1].function_index < 0)
    return error_at(r, record, "C++ default values not in a function");
  const std::size_t function = static_cast<std::size_t>(r.blocks[r.block_count - 1].function_index);
  const char *n;
  std::size_t l;
  jorb_vma count, v;
  if (!expect_atn65(r, pp, &n, &l) || !expect_asn(r, pp, &count)) return false;
  items -= 2;
  for (jorb_vma i = 0; i < count; i++) {
    const byte *at = *pp;
    jorb_vma type;
    if (!expect_asn(r, pp, &type)) return false;
    items--;
    switch (type) {
      case 0:
      case 4:
        break;
      case 1:
      case 2:
        if (!expect_asn(r, pp, &v)) return false;
        items--;
        break;
      case 3:
      case 7:
        if (!expect_atn65(r, pp, &n, &l)) return false;
        items--;
        break;
      default:
        return error_at(r, at, "unrecognized C++ default type");
    }
  }
  for (; items > 0; items--) {
    const byte *at = *pp;
    jorb_vma k;
    if (!expect_asn(r, pp, &k)) return false;
    const type_slot &slot = r.types[function];
    if (slot.arg_slots == nullptr || k == 0 || k > slot.arg_count || slot.arg_slots[k - 1] == nullptr ||
        debug_type_kind_of(store, *slot.arg_slots[k - 1]) != DEBUG_KIND_POINTER)
      return error_at(r, at, "reference parameter is not a pointer");
    debug_type *arg = slot.arg_slots[k - 1];
    *arg = debug_new_reference_type(store, debug_target_type_of(store, *arg));
  }
  return true;
}

bool read_reference(reader &r, const byte *record, const byte **pp) {
  debug_store *store = r.store;
  jorb_vma kind;
  const char *cname = nullptr, *name;
  std::size_t clen = 0, len;
  if (!expect_asn(r, pp, &kind)) return false;
  if (kind == 3 && !expect_atn65(r, pp, &cname, &clen)) return false;
  if (!expect_atn65(r, pp, &name, &len)) return false;

  debug_type *slot = nullptr;
  if (kind <= 2) {
    auto fits = [&](int k) {
      return kind == 0 ? (k == 1 || k == 2 || k == 5) : kind == 1 ? (k == 3 || k == 5) : k == 4;
    };
    for (const std::vector<name_slot> *table : {&r.names, &r.saved_names}) {
      for (auto it = table->rbegin(); it != table->rend() && slot == nullptr; ++it)
        if (it->reference != nullptr && it->name != nullptr && same_name(it->name, it->length, name, len) &&
            fits(it->kind))
          slot = it->reference;
      if (slot != nullptr) break;
    }
  } else if (kind == 3) {
    tag_entry *tag = find_tag_entry(r, cname, clen);
    if (tag == nullptr || tag->member_slots == nullptr) return error_at(r, record, "C++ reference not found");
    debug_field_record **fields = debug_fields_of(store, *tag->slot);
    if (fields == nullptr) return error_at(r, record, "C++ reference in class with no fields");
    long i = field_named(fields, name, len);
    if (i >= 0) slot = tag->member_slots[i];
  } else {
    return error_at(r, record, "unrecognized C++ reference type");
  }
  if (slot == nullptr) return error_at(r, record, "C++ reference not found");
  if (debug_type_kind_of(store, *slot) != DEBUG_KIND_POINTER) return error_at(r, record, "C++ reference is not pointer");
  *slot = debug_new_reference_type(store, debug_target_type_of(store, *slot));
  return *slot != nullptr;
}

bool read_cxx_record(reader &r, const byte *record, const byte **pp, jorb_vma count) {
  jorb_vma letter, v;
  if (!expect_asn(r, pp, &letter)) return false;
  const long items = count > 0x7fffffff ? 0x7fffffff : static_cast<long>(count) - 1;
  const char *n;
  std::size_t l;
  switch (letter) {
    case 'T':
      return read_class(r, record, pp, items);
    case 'B':
      return read_defaults(r, record, pp, items);
    case 'R':
      return read_reference(r, record, pp);
    case 'M':
      if (!expect_asn(r, pp, &v)) return false;
      if (*pp < r.end && **pp == ieee::atn_record) return expect_atn65(r, pp, &n, &l);
      return true;
    case 'z':
      return expect_atn65(r, pp, &n, &l) && expect_atn65(r, pp, &n, &l) && expect_atn65(r, pp, &n, &l) &&
             expect_asn(r, pp, &v);
    default:
      return error_at(r, record, "unrecognized C++ misc record");
  }
}

}  // namespace

bool ieee_parse_debug_records(debug_store *store, jorb *handle, const jorb_byte *bytes, jorb_size_type length) {
  reader r;
  r.store = store;
  r.handle = handle;
  r.start = bytes;
  r.end = bytes + length;
  r.table_limit = static_cast<std::size_t>(length) + 16;
  const byte *p = bytes;
  while (p < r.end) {
    const byte *record = p;
    const byte code = *p++;
    bool ok;
    switch (code) {
      case ieee::nn_record:
        ok = read_nn(r, &p);
        break;
      case ieee::atn_record:
        if (p < r.end && *p == ieee::record_marker) {
          p++;
          ok = read_atn(r, record, &p);
        } else {
          ok = error_at(r, record, "unexpected record type");
        }
        break;
      case ieee::ty_record:
        ok = read_ty(r, &p);
        break;
      case ieee::bb_record:
        ok = read_bb(r, &p);
        break;
      case ieee::be_record:
        ok = read_be(r, &p);
        break;
      default:
        ok = error_at(r, record, code <= 0x88 ? "unexpected number" : "unexpected record type");
        break;
    }
    if (!ok) return false;
  }
  if (r.block_count != 0) return error(r, "blocks left on stack at end");
  return true;
}
