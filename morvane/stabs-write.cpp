// The stabs writer: a writer of the debugging-information store whose
// callbacks build type texts bottom-up on a stack and emit 12-byte stab
// entries with a string table, for the ".stab" and ".stabstr" sections of
// an ELF or COFF output.
#include "morvane/stabs-write.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "libtesk/xmalloc.h"
#include "morvane/debug.h"
#include "morvane/tools.h"

namespace {

enum : int {
  N_GSYM = 0x20,
  N_FUN = 0x24,
  N_STSYM = 0x26,
  N_RSYM = 0x40,
  N_SLINE = 0x44,
  N_SO = 0x64,
  N_LSYM = 0x80,
  N_SOL = 0x84,
  N_PSYM = 0xa0,
  N_LBRAC = 0xc0,
  N_RBRAC = 0xe0,
};

constexpr std::size_t entry_size = 12;
constexpr jorb_vma no_lbrac = jorb_vma_all_ones;

struct string_entry {
  jorb_hash_entry root;
  string_entry *next;
  long index;  // -1 until it has a place in the table
  std::size_t size;
};

jorb_hash_entry *stabw_new_string_entry(jorb_hash_entry *entry, jorb_hash_table *table, const char *string) {
  if (entry == nullptr) entry = static_cast<jorb_hash_entry *>(jorb_hash_allocate(table, sizeof(string_entry)));
  if (entry == nullptr) return nullptr;
  entry = jorb_hash_newfunc(entry, table, string);
  if (entry == nullptr) return nullptr;
  auto *s = reinterpret_cast<string_entry *>(entry);
  s->next = nullptr;
  s->index = -1;
  s->size = 0;
  return entry;
}

struct stabw_type_entry {
  std::string text;
  long number = 0;  // 0: none; negative: a predefined type
  unsigned int size = 0;
  bool definition = false;
  // Present only on a struct or class being built.
  std::optional<std::string> fields;
  std::optional<std::vector<std::string>> baseclasses;
  std::optional<std::string> methods;
  std::optional<std::string> vtable;
};

struct stabw_struct_slot {
  long number = 0;
  const char *tag = nullptr;
  debug_kind_code kind = DEBUG_KIND_ILLEGAL;
  unsigned int size = 0;
};

struct typedef_slot {
  long number;
  unsigned int size;
};

// A tag known by name only: an enumeration, or a struct or union without
// an id of its own.
struct named_tag {
  char kind;  // 's', 'u' or 'e', as a cross reference writes it
  std::string tag;
  long number;
  unsigned int size;
  bool defined;
};

struct stabw_state {
  jorb *output = nullptr;
  const char *file_name = nullptr;
  std::vector<jorb_byte> entries;
  jorb_hash_table strings{};
  bool strings_made = false;
  string_entry *first_string = nullptr;
  string_entry *last_string = nullptr;
  std::size_t strings_size = 1;  // the leading NUL
  std::vector<stabw_type_entry> stack;
  long next_type = 1;
  long void_type = 0;
  long int_types[2][8] = {};  // [unsigned][size - 1]
  long float_types[16] = {};
  std::vector<long> pointer_types, function_types, reference_types;
  std::vector<stabw_struct_slot> struct_types;
  std::vector<named_tag> named_tags;
  std::unordered_map<std::string, std::size_t> named_tag_index;  // kind letter and tag
  std::unordered_map<std::string, typedef_slot> typedefs;
  long so_offset = -1;
  long fun_offset = -1;
  jorb_vma last_text_address = 0;
  int nesting = 0;
  jorb_vma fnaddr = 0;
  jorb_vma pending_lbrac = no_lbrac;
  const char *lineno_filename = nullptr;

  ~stabw_state() {
    if (strings_made) jorb_hash_table_free(&strings);
  }
};

stabw_state &state_of(void *p) { return *static_cast<stabw_state *>(p); }

// A store the write pass could not have produced (a type stack out of
// step, blocks that do not nest): the stabs cannot be written, and the copy
// fails with a message rather than ending the program.
bool inconsistent(stabw_state &s, const char *what) {
  tool_warn(tool_text("%s: can't write stabs: %s"), s.file_name, what);
  return false;
}

template <typename... Args>
std::string format(const char *fmt, Args... args) {
  const int n = std::snprintf(nullptr, 0, fmt, args...);
  std::string out(static_cast<std::size_t>(n), '\0');
  std::snprintf(out.data(), out.size() + 1, fmt, args...);
  return out;
}

bool stabw_emit(stabw_state &s, int type, int desc, jorb_vma value, const char *string) {
  jorb_vma strx = 0;
  if (string != nullptr) {
    auto *h = reinterpret_cast<string_entry *>(jorb_hash_lookup(&s.strings, string, true, true));
    if (h == nullptr) {
      tool_warn(tool_text("string_hash_lookup failed: %s"), jorb_errmsg(jorb_get_error()));
      return false;
    }
    if (h->index == -1) {
      h->index = static_cast<long>(s.strings_size);
      h->size = std::strlen(string);
      if (s.last_string != nullptr)
        s.last_string->next = h;
      else
        s.first_string = h;
      s.last_string = h;
      s.strings_size += h->size + 1;
    }
    strx = static_cast<jorb_vma>(h->index);
  }
  const std::size_t at = s.entries.size();
  s.entries.resize(at + entry_size);
  jorb_byte *e = s.entries.data() + at;
  const jorb_target *xvec = s.output->xvec;
  xvec->jorb_putx32(strx, e);
  e[4] = static_cast<jorb_byte>(type);
  e[5] = 0;
  xvec->jorb_putx16(static_cast<jorb_vma>(desc) & 0xffff, e + 6);
  xvec->jorb_putx32(value & 0xffffffff, e + 8);
  return true;
}

void stabw_push_text(stabw_state &s, std::string text, long number, bool definition, unsigned int size) {
  stabw_type_entry entry;
  entry.text = std::move(text);
  entry.number = number;
  entry.definition = definition;
  entry.size = size;
  s.stack.push_back(std::move(entry));
}

void stabw_push_number(stabw_state &s, long number, unsigned int size) {
  stabw_push_text(s, std::to_string(number), number, false, size);
}

// The top text; false (after a message) when the stack is empty.
bool stabw_pop_text(stabw_state &s, std::string *text) {
  if (s.stack.empty()) return inconsistent(s, "type stack empty");
  *text = std::move(s.stack.back().text);
  s.stack.pop_back();
  return true;
}

bool have_top(stabw_state &s) { return !s.stack.empty() || inconsistent(s, "type stack empty"); }

// The number cached for TARGET in CACHE, growing it from 10 entries by
// doubling until it holds the index.
long &cache_slot(std::vector<long> &cache, long target) {
  const auto index = static_cast<std::size_t>(target);
  if (index >= cache.size()) {
    std::size_t size = cache.empty() ? 10 : cache.size();
    while (index >= size) size *= 2;
    cache.resize(size, 0);
  }
  return cache[index];
}

bool stabw_modify_type(stabw_state &s, char modifier, unsigned int size, std::vector<long> *cache) {
  if (!have_top(s)) return false;
  const long target = s.stack.back().number;
  const bool definition = s.stack.back().definition;
  std::string text;
  if (target <= 0 || cache == nullptr) {
    if (!stabw_pop_text(s, &text)) return false;
    stabw_push_text(s, format("%c%s", modifier, text.c_str()), 0, definition, size);
    return true;
  }
  long &cached = cache_slot(*cache, target);
  if (cached != 0 && !definition) {
    // A modification of this type is already defined and the operand
    // defines nothing, so the operand can go.
    s.stack.pop_back();
    stabw_push_number(s, cached, size);
    return true;
  }
  const long number = s.next_type++;
  if (!stabw_pop_text(s, &text)) return false;
  // The operand's cache slot may have moved while it grew.
  cache_slot(*cache, target) = number;
  stabw_push_text(s, format("%ld=%c%s", number, modifier, text.c_str()), number, true, size);
  return true;
}

// ---------------------------------------------------------------------------
// Types.

bool begin_unit(void *p, const char *filename) {
  stabw_state &s = state_of(p);
  // One N_SO for the whole output keeps the type numbers valid across
  // units; each unit's name becomes an N_SOL.
  s.lineno_filename = filename;
  return stabw_emit(s, N_SOL, 0, 0, filename);
}

bool begin_source(void *p, const char *filename) { return begin_unit(p, filename); }

bool type_empty(void *p) {
  stabw_state &s = state_of(p);
  if (s.void_type != 0) {
    stabw_push_number(s, s.void_type, 0);
    return true;
  }
  const long n = s.next_type++;
  stabw_push_text(s, format("%ld=%ld", n, n), n, false, 0);
  return true;
}

bool type_void(void *p) {
  stabw_state &s = state_of(p);
  if (s.void_type != 0) {
    stabw_push_number(s, s.void_type, 0);
    return true;
  }
  const long n = s.next_type++;
  s.void_type = n;
  stabw_push_text(s, format("%ld=%ld", n, n), n, true, 0);
  return true;
}

bool type_int(void *p, unsigned int size, bool is_unsigned) {
  stabw_state &s = state_of(p);
  if (size == 0 || (size > 4 && size != 8)) {
    tool_warn(tool_text("stab_int_type: bad size %u"), size);
    return false;
  }
  long &cached = s.int_types[is_unsigned ? 1 : 0][size - 1];
  if (cached != 0) {
    stabw_push_number(s, cached, size);
    return true;
  }
  const long n = s.next_type++;
  cached = n;
  std::string text = format("%ld=r%ld;", n, n);
  if (is_unsigned) {
    text += "0;";
    if (size < 4)
      text += format("%ld;", (1L << (8 * size)) - 1);
    else if (size == 4)
      text += "-1;";
    else
      text += "01777777777777777777777;";
  } else if (size <= 4) {
    const long half = 1L << (8 * size - 1);
    text += format("%ld;%ld;", -half, half - 1);
  } else {
    text += "01000000000000000000000;0777777777777777777777;";
  }
  stabw_push_text(s, std::move(text), n, true, size);
  return true;
}

bool type_float(void *p, unsigned int size) {
  stabw_state &s = state_of(p);
  const bool cacheable = size > 0 && size <= 16;
  if (cacheable && s.float_types[size - 1] != 0) {
    stabw_push_number(s, s.float_types[size - 1], size);
    return true;
  }
  if (!type_int(p, 4, true)) return false;
  const long base_number = s.stack.back().number;
  const bool base_defined = s.stack.back().definition;
  std::string base;
  if (!stabw_pop_text(s, &base)) return false;
  // A range over an index type defined in place reads as a range; one over
  // a known number of size N and upper bound 0 reads as a float.
  if (base_defined) {
    if (!stabw_emit(s, N_LSYM, 0, 0, format(":t%s", base.c_str()).c_str())) return false;
    base = std::to_string(base_number);
  }
  const long n = s.next_type++;
  if (cacheable) s.float_types[size - 1] = n;
  stabw_push_text(s, format("%ld=r%s;%u;0;", n, base.c_str(), size), n, true, size);
  return true;
}

bool type_complex(void *p, unsigned int size) {
  stabw_state &s = state_of(p);
  const long n = s.next_type++;
  stabw_push_text(s, format("%ld=r%ld;%u;0;", n, n, size), n, true, 2 * size);
  return true;
}

bool type_bool(void *p, unsigned int size) {
  long n;
  switch (size) {
    case 1: n = -21; break;
    case 2: n = -22; break;
    case 8: n = -33; break;
    default: n = -16; break;
  }
  stabw_push_number(state_of(p), n, size);
  return true;
}

char cross_reference_letter(debug_kind_code kind) {
  switch (kind) {
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_UNION_CLASS: return 'u';
    case DEBUG_KIND_ENUM: return 'e';
    default: return 's';
  }
}

// The number of the tag KIND TAG, made on first use.  Tags without an id
// are told apart by name, so two of them never share a number.
named_tag &named_tag_of(stabw_state &s, char kind, const char *tag, unsigned int size) {
  std::string key(1, kind);
  key += tag;
  auto found = s.named_tag_index.find(key);
  if (found != s.named_tag_index.end()) return s.named_tags[found->second];
  s.named_tag_index.emplace(std::move(key), s.named_tags.size());
  return s.named_tags.emplace_back(named_tag{kind, tag, s.next_type++, size, false});
}

bool type_enum(void *p, const char *tag, const char **names, jorb_signed_vma *values) {
  stabw_state &s = state_of(p);
  if (names == nullptr) {
    // An enumeration known only by name is a cross reference; one with
    // neither a name nor values can only be written empty.
    stabw_push_text(s, tag != nullptr ? format("xe%s:", tag) : std::string("e;"), 0, false, 4);
    return true;
  }
  std::string text;
  long n = 0;
  if (tag == nullptr) {
    text = "e";
  } else {
    // Uses of the tag by name take this number.
    named_tag &named = named_tag_of(s, 'e', tag, 4);
    named.defined = true;
    n = named.number;
    text = format("%s:T%ld=e", tag, n);
  }
  for (std::size_t i = 0; names[i] != nullptr; i++)
    text += format("%s:%" PRId64 ",", names[i], static_cast<std::int64_t>(values[i]));
  text += ";";
  if (tag == nullptr) {
    stabw_push_text(s, std::move(text), 0, false, 4);
    return true;
  }
  if (!stabw_emit(s, N_LSYM, 0, 0, text.c_str())) return false;
  stabw_push_number(s, n, 4);
  return true;
}

bool type_pointer(void *p) {
  stabw_state &s = state_of(p);
  return stabw_modify_type(s, '*', 4, &s.pointer_types);
}

bool type_function(void *p, int argcount, bool) {
  stabw_state &s = state_of(p);
  // Stabs cannot say what the arguments are; an argument type that
  // defines a number is written on its own so the number stays defined.
  for (int i = 0; i < argcount; i++) {
    if (!have_top(s)) return false;
    const bool definition = s.stack.back().definition;
    std::string arg;
    if (!stabw_pop_text(s, &arg)) return false;
    if (definition && !stabw_emit(s, N_LSYM, 0, 0, format(":t%s", arg.c_str()).c_str())) return false;
  }
  return stabw_modify_type(s, 'f', 0, &s.function_types);
}

bool type_reference(void *p) {
  stabw_state &s = state_of(p);
  return stabw_modify_type(s, '&', 4, &s.reference_types);
}

bool type_range(void *p, jorb_signed_vma low, jorb_signed_vma high) {
  stabw_state &s = state_of(p);
  if (!have_top(s)) return false;
  const bool definition = s.stack.back().definition;
  const unsigned int size = s.stack.back().size;
  std::string index;
  if (!stabw_pop_text(s, &index)) return false;
  stabw_push_text(s,
                  format("r%s;%" PRId64 ";%" PRId64 ";", index.c_str(), static_cast<std::int64_t>(low),
                         static_cast<std::int64_t>(high)),
                  0, definition, size);
  return true;
}

bool type_array(void *p, jorb_signed_vma low, jorb_signed_vma high, bool stringp) {
  stabw_state &s = state_of(p);
  if (!have_top(s)) return false;
  bool definition = s.stack.back().definition;
  std::string range, element;
  if (!stabw_pop_text(s, &range) || !have_top(s)) return false;
  definition = definition || s.stack.back().definition;
  const unsigned int element_size = s.stack.back().size;
  if (!stabw_pop_text(s, &element)) return false;
  std::string text;
  long n = 0;
  if (stringp) {
    n = s.next_type++;
    definition = true;
    text = format("%ld=@S;", n);
  }
  text += format("ar%s;%" PRId64 ";%" PRId64 ";%s", range.c_str(), static_cast<std::int64_t>(low),
                 static_cast<std::int64_t>(high), element.c_str());
  const unsigned int size =
      high < low ? 0 : static_cast<unsigned int>(element_size * static_cast<jorb_vma>(high - low + 1));
  stabw_push_text(s, std::move(text), n, definition, size);
  return true;
}

bool type_set(void *p, bool bitstringp) {
  stabw_state &s = state_of(p);
  if (!have_top(s)) return false;
  bool definition = s.stack.back().definition;
  std::string element;
  if (!stabw_pop_text(s, &element)) return false;
  std::string text;
  long n = 0;
  if (bitstringp) {
    n = s.next_type++;
    definition = true;
    text = format("%ld=@S;", n);
  }
  text += "S" + element;
  stabw_push_text(s, std::move(text), n, definition, 0);
  return true;
}

bool type_offset(void *p) {
  stabw_state &s = state_of(p);
  if (!have_top(s)) return false;
  bool definition = s.stack.back().definition;
  std::string target, base;
  if (!stabw_pop_text(s, &target) || !have_top(s)) return false;
  definition = definition || s.stack.back().definition;
  if (!stabw_pop_text(s, &base)) return false;
  stabw_push_text(s, "@" + base + "," + target, 0, definition, 0);
  return true;
}

bool type_method(void *p, bool domainp, int argcount, bool varargs) {
  stabw_state &s = state_of(p);
  // Stub method types would need a mangler for the argument types; the
  // full form takes more room and reads the same.
  if (!domainp && !type_empty(p)) return false;
  if (!have_top(s)) return false;
  bool definition = s.stack.back().definition;
  std::string domain;
  if (!stabw_pop_text(s, &domain)) return false;
  std::vector<std::string> args;
  auto pop_into = [&](std::string &slot) {
    if (!have_top(s)) return false;
    definition = definition || s.stack.back().definition;
    return stabw_pop_text(s, &slot);
  };
  if (argcount == 0 && !varargs) {
    if (!type_empty(p)) return false;
    args.resize(1);
    if (!pop_into(args[0])) return false;
  } else if (argcount > 0) {
    args.resize(static_cast<std::size_t>(argcount));
    for (int i = argcount - 1; i >= 0; i--)
      if (!pop_into(args[static_cast<std::size_t>(i)])) return false;
    if (!varargs) {
      if (!type_empty(p)) return false;
      args.emplace_back();
      if (!pop_into(args.back())) return false;
    }
  }
  std::string return_type;
  if (!pop_into(return_type)) return false;
  std::string text = "#" + domain + "," + return_type;
  for (const std::string &a : args) text += "," + a;
  text += ";";
  stabw_push_text(s, std::move(text), 0, definition, 0);
  return true;
}

bool type_const(void *p) {
  stabw_state &s = state_of(p);
  return have_top(s) && stabw_modify_type(s, 'k', s.stack.back().size, nullptr);
}

bool type_volatile(void *p) {
  stabw_state &s = state_of(p);
  return have_top(s) && stabw_modify_type(s, 'B', s.stack.back().size, nullptr);
}

// ---------------------------------------------------------------------------
// Structs and classes.

long stabw_struct_number(stabw_state &s, const char *tag, unsigned int id, debug_kind_code kind,
                         unsigned int *size) {
  if (id >= s.struct_types.size()) {
    std::size_t n = s.struct_types.empty() ? 10 : s.struct_types.size();
    while (id >= n) n *= 2;
    s.struct_types.resize(n);
  }
  stabw_struct_slot &slot = s.struct_types[id];
  if (slot.number == 0) {
    slot.number = s.next_type++;
    slot.tag = tag;
    slot.kind = kind;
  }
  if (kind == DEBUG_KIND_ILLEGAL) {
    slot.kind = kind;
    slot.size = *size;
  } else {
    *size = slot.size;
  }
  return slot.number;
}

const char *visibility_text(debug_visibility visibility) {
  switch (visibility) {
    case DEBUG_VIS_PROTECTED: return "/1";
    case DEBUG_VIS_PRIVATE: return "/0";
    default: return "";
  }
}

char visibility_digit(debug_visibility visibility) {
  switch (visibility) {
    case DEBUG_VIS_PROTECTED: return '1';
    case DEBUG_VIS_PRIVATE: return '0';
    default: return '2';
  }
}

bool struct_begin(void *p, const char *tag, unsigned int id, bool structp, unsigned int size) {
  stabw_state &s = state_of(p);
  std::string text;
  long n = 0;
  bool definition = false;
  if (id != 0) {
    n = stabw_struct_number(s, tag, id, DEBUG_KIND_ILLEGAL, &size);
    text = format("%ld=", n);
    definition = true;
  }
  text += format("%c%u", structp ? 's' : 'u', size);
  stabw_push_text(s, std::move(text), n, definition, size);
  s.stack.back().fields.emplace();
  return true;
}

// The struct or class being built under the operand on top of the stack.
stabw_type_entry *open_struct(stabw_state &s, std::size_t below) {
  if (s.stack.size() <= below || !s.stack[s.stack.size() - 1 - below].fields.has_value()) {
    inconsistent(s, "member outside a struct");
    return nullptr;
  }
  return &s.stack[s.stack.size() - 1 - below];
}

bool struct_field(void *p, const char *name, jorb_vma bitpos, jorb_vma bitsize, debug_visibility visibility) {
  stabw_state &s = state_of(p);
  if (open_struct(s, 1) == nullptr) return false;
  const bool definition = s.stack.back().definition;
  const unsigned int size = s.stack.back().size;
  std::string type;
  if (!stabw_pop_text(s, &type)) return false;
  stabw_type_entry &top = s.stack.back();
  // A member the reader was told to ignore came as bit position and size
  // 0; written so, it reads back the same.
  if (bitsize == 0 && visibility != DEBUG_VIS_IGNORE) {
    bitsize = static_cast<jorb_vma>(size) * 8;
    if (bitsize == 0)
      tool_warn(tool_text("%s: warning: unknown size for field `%s' in struct"), s.file_name, name);
  }
  *top.fields += format("%s:%s%s,%" PRId64 ",%" PRId64 ";", name, visibility_text(visibility), type.c_str(),
                        static_cast<std::int64_t>(bitpos), static_cast<std::int64_t>(bitsize));
  if (definition) top.definition = true;
  return true;
}

bool struct_end(void *p) {
  stabw_state &s = state_of(p);
  if (open_struct(s, 0) == nullptr) return false;
  stabw_type_entry entry = std::move(s.stack.back());
  s.stack.pop_back();
  stabw_push_text(s, entry.text + *entry.fields + ";", entry.number, entry.definition, entry.size);
  return true;
}

bool class_begin(void *p, const char *tag, unsigned int id, bool structp, unsigned int size, bool vptr,
                 bool ownvptr) {
  stabw_state &s = state_of(p);
  bool definition = false;
  std::string holder;
  // The vtable part ends in ";" as readers expect, whoever holds the pointer.
  if (vptr && !ownvptr) {
    if (!have_top(s)) return false;
    definition = s.stack.back().definition;
    if (!stabw_pop_text(s, &holder)) return false;
  }
  if (!struct_begin(p, tag, id, structp, size)) return false;
  stabw_type_entry &top = s.stack.back();
  if (vptr) {
    if (ownvptr) {
      if (top.number <= 0) return inconsistent(s, "own vtable pointer of an unnumbered class");
      top.vtable = format("~%%%ld;", top.number);
    } else {
      top.vtable = "~%" + holder + ";";
    }
  }
  if (definition) top.definition = true;
  return true;
}

bool class_static_member(void *p, const char *name, const char *physname, debug_visibility visibility) {
  stabw_state &s = state_of(p);
  if (open_struct(s, 1) == nullptr) return false;
  const bool definition = s.stack.back().definition;
  std::string type;
  if (!stabw_pop_text(s, &type)) return false;
  stabw_type_entry &top = s.stack.back();
  *top.fields += format("%s:%s%s:%s;", name, visibility_text(visibility), type.c_str(), physname);
  if (definition) top.definition = true;
  return true;
}

bool class_base(void *p, jorb_vma bitpos, bool is_virtual, debug_visibility visibility) {
  stabw_state &s = state_of(p);
  if (open_struct(s, 1) == nullptr) return false;
  const bool definition = s.stack.back().definition;
  std::string type;
  if (!stabw_pop_text(s, &type)) return false;
  stabw_type_entry &top = s.stack.back();
  std::string text;
  text += is_virtual ? '1' : '0';
  text += visibility_digit(visibility);
  text += format("%" PRId64 ",%s;", static_cast<std::int64_t>(bitpos), type.c_str());
  if (!top.baseclasses) top.baseclasses.emplace();
  top.baseclasses->push_back(std::move(text));
  if (definition) top.definition = true;
  return true;
}

bool class_method_begin(void *p, const char *name) {
  stabw_state &s = state_of(p);
  stabw_type_entry *top = open_struct(s, 0);
  if (top == nullptr) return false;
  if (!top->methods) top->methods.emplace();
  *top->methods += format("%s::", name);
  return true;
}

bool method_variant(stabw_state &s, const char *physname, debug_visibility visibility, bool staticp, bool constp,
                    bool volatilep, jorb_vma voffset, bool contextp) {
  if (!have_top(s)) return false;
  bool definition = s.stack.back().definition;
  std::string type, context;
  if (!stabw_pop_text(s, &type)) return false;
  if (contextp) {
    if (!have_top(s)) return false;
    definition = definition || s.stack.back().definition;
    if (!stabw_pop_text(s, &context)) return false;
  }
  if (s.stack.empty() || !s.stack.back().methods)
    return inconsistent(s, "method variant outside a method");
  stabw_type_entry &top = s.stack.back();
  const char qualifier = constp ? (volatilep ? 'D' : 'B') : (volatilep ? 'C' : 'A');
  const char kind = staticp ? '?' : (contextp ? '*' : '.');
  *top.methods += format("%s:%s;%c%c%c", type.c_str(), physname, visibility_digit(visibility), qualifier, kind);
  if (contextp) *top.methods += format("%" PRId64 ";%s;", static_cast<std::int64_t>(voffset), context.c_str());
  if (definition) top.definition = true;
  return true;
}

bool class_method_variant(void *p, const char *physname, debug_visibility visibility, bool constp, bool volatilep,
                          jorb_vma voffset, bool contextp) {
  return method_variant(state_of(p), physname, visibility, false, constp, volatilep, voffset, contextp);
}

bool class_static_method_variant(void *p, const char *physname, debug_visibility visibility, bool constp,
                                 bool volatilep) {
  return method_variant(state_of(p), physname, visibility, true, constp, volatilep, 0, false);
}

bool class_method_end(void *p) {
  stabw_state &s = state_of(p);
  if (s.stack.empty() || !s.stack.back().methods) return inconsistent(s, "method end outside a method");
  *s.stack.back().methods += ";";
  return true;
}

bool class_end(void *p) {
  stabw_state &s = state_of(p);
  stabw_type_entry *top = open_struct(s, 0);
  if (top == nullptr) return false;
  std::string text = top->text;
  if (top->baseclasses) {
    text += format("!%u,", static_cast<unsigned int>(top->baseclasses->size()));
    for (const std::string &b : *top->baseclasses) text += b;
    top->baseclasses.reset();
  }
  text += *top->fields;
  top->fields.reset();
  if (top->methods) {
    text += *top->methods;
    top->methods.reset();
  }
  text += ";";
  if (top->vtable) {
    text += *top->vtable;
    top->vtable.reset();
  }
  top->text = std::move(text);
  return true;
}

// ---------------------------------------------------------------------------
// Names, constants and variables.

bool type_typedef_ref(void *p, const char *name) {
  stabw_state &s = state_of(p);
  auto found = s.typedefs.find(name);
  // A typedef met inside its own definition has no number yet; it can
  // only be written as undefined there.
  if (found == s.typedefs.end() || found->second.number <= 0) return type_empty(p);
  stabw_push_number(s, found->second.number, found->second.size);
  return true;
}

bool type_tag_ref(void *p, const char *name, unsigned int id, debug_kind_code kind) {
  stabw_state &s = state_of(p);
  if (id == 0 && name != nullptr) {
    named_tag &named = named_tag_of(s, cross_reference_letter(kind), name, kind == DEBUG_KIND_ENUM ? 4 : 0);
    stabw_push_number(s, named.number, named.size);
    return true;
  }
  unsigned int size = 0;
  const long n = stabw_struct_number(s, name, id, kind, &size);
  stabw_push_number(s, n, size);
  return true;
}

// Tags referred to but never defined become cross references, so a reader
// still knows them by name and kind.
bool write_undefined_tags(stabw_state &s) {
  for (const named_tag &t : s.named_tags)
    if (!t.defined && !stabw_emit(s, N_LSYM, 0, 0, format(":t%ld=x%c%s:", t.number, t.kind, t.tag.c_str()).c_str()))
      return false;
  for (const stabw_struct_slot &slot : s.struct_types)
    if (slot.number != 0 && slot.kind != DEBUG_KIND_ILLEGAL && slot.tag != nullptr &&
        !stabw_emit(s, N_LSYM, 0, 0,
                    format(":t%ld=x%c%s:", slot.number, cross_reference_letter(slot.kind), slot.tag).c_str()))
      return false;
  return true;
}

bool define_typedef(void *p, const char *name) {
  stabw_state &s = state_of(p);
  if (!have_top(s)) return false;
  long n = s.stack.back().number;
  const unsigned int size = s.stack.back().size;
  std::string type;
  if (!stabw_pop_text(s, &type)) return false;
  std::string text;
  if (n > 0) {
    text = format("%s:t%s", name, type.c_str());
  } else {
    n = s.next_type++;
    text = format("%s:t%ld=%s", name, n, type.c_str());
  }
  if (!stabw_emit(s, N_LSYM, 0, 0, text.c_str())) return false;
  s.typedefs[name] = typedef_slot{n, size};
  return true;
}

bool define_tag(void *p, const char *name) {
  stabw_state &s = state_of(p);
  std::string type;
  if (!stabw_pop_text(s, &type)) return false;
  return stabw_emit(s, N_LSYM, 0, 0, format("%s:T%s", name, type.c_str()).c_str());
}

bool const_int(void *p, const char *name, jorb_vma value) {
  return stabw_emit(state_of(p), N_LSYM, 0, 0,
                    format("%s:c=i%" PRId64, name, static_cast<std::int64_t>(value)).c_str());
}

bool const_float(void *p, const char *name, double value) {
  // "r" is what stabs readers take for a real constant.
  return stabw_emit(state_of(p), N_LSYM, 0, 0, format("%s:c=r%g", name, value).c_str());
}

bool const_typed(void *p, const char *name, jorb_vma value) {
  stabw_state &s = state_of(p);
  std::string type;
  if (!stabw_pop_text(s, &type)) return false;
  return stabw_emit(s, N_LSYM, 0, 0,
                    format("%s:c=e%s,%" PRId64, name, type.c_str(), static_cast<std::int64_t>(value)).c_str());
}

bool variable(void *p, const char *name, debug_var_kind kind, jorb_vma value) {
  stabw_state &s = state_of(p);
  std::string type;
  if (!stabw_pop_text(s, &type)) return false;
  int stab_type;
  const char *kind_text;
  switch (kind) {
    case DEBUG_VAR_GLOBAL: stab_type = N_GSYM, kind_text = "G"; break;
    case DEBUG_VAR_STATIC: stab_type = N_STSYM, kind_text = "S"; break;
    case DEBUG_VAR_LOCAL_STATIC: stab_type = N_STSYM, kind_text = "V"; break;
    case DEBUG_VAR_LOCAL:
      stab_type = N_LSYM, kind_text = "";
      // A local's type must be a number or define one, or the reader
      // would take its first letter for a symbol kind.
      if (type.empty() || type[0] < '0' || type[0] > '9') type = format("%ld=", s.next_type++) + type;
      break;
    case DEBUG_VAR_REGISTER: stab_type = N_RSYM, kind_text = "r"; break;
    default: return inconsistent(s, "unknown variable kind");
  }
  return stabw_emit(s, stab_type, 0, value, format("%s:%s%s", name, kind_text, type.c_str()).c_str());
}

// ---------------------------------------------------------------------------
// Functions, blocks and lines.

bool function_begin(void *p, const char *name, bool global) {
  stabw_state &s = state_of(p);
  if (s.nesting != 0 || s.fun_offset != -1) return inconsistent(s, "function inside a function");
  std::string return_type;
  if (!stabw_pop_text(s, &return_type)) return false;
  // The value is the function's address, known at its first block.
  s.fun_offset = static_cast<long>(s.entries.size());
  return stabw_emit(s, N_FUN, 0, 0, format("%s:%c%s", name, global ? 'F' : 'f', return_type.c_str()).c_str());
}

bool function_param(void *p, const char *name, debug_param_kind kind, jorb_vma value) {
  stabw_state &s = state_of(p);
  std::string type;
  if (!stabw_pop_text(s, &type)) return false;
  int stab_type;
  char letter;
  switch (kind) {
    case DEBUG_PARAM_STACK: stab_type = N_PSYM, letter = 'p'; break;
    case DEBUG_PARAM_REGISTER: stab_type = N_RSYM, letter = 'P'; break;
    case DEBUG_PARAM_REFERENCE: stab_type = N_PSYM, letter = 'v'; break;
    case DEBUG_PARAM_REF_REGISTER: stab_type = N_RSYM, letter = 'a'; break;
    default: return inconsistent(s, "unknown parameter kind");
  }
  return stabw_emit(s, stab_type, 0, value, format("%s:%c%s", name, letter, type.c_str()).c_str());
}

void patch_value(stabw_state &s, long &offset, jorb_vma value) {
  if (offset == -1) return;
  s.output->xvec->jorb_putx32(value & 0xffffffff, s.entries.data() + offset + 8);
  offset = -1;
}

bool block_begin(void *p, jorb_vma address) {
  stabw_state &s = state_of(p);
  patch_value(s, s.so_offset, address);
  patch_value(s, s.fun_offset, address);
  // The block around a whole function is the function itself in stabs.
  if (++s.nesting == 1) {
    s.fnaddr = address;
    return true;
  }
  // An LBRAC follows the variables of its block, so it waits for the next
  // block boundary.
  if (s.pending_lbrac != no_lbrac && !stabw_emit(s, N_LBRAC, 0, s.pending_lbrac, nullptr)) return false;
  s.pending_lbrac = address - s.fnaddr;
  return true;
}

bool block_end(void *p, jorb_vma address) {
  stabw_state &s = state_of(p);
  if (address > s.last_text_address) s.last_text_address = address;
  if (s.pending_lbrac != no_lbrac) {
    if (!stabw_emit(s, N_LBRAC, 0, s.pending_lbrac, nullptr)) return false;
    s.pending_lbrac = no_lbrac;
  }
  if (s.nesting <= 0) return inconsistent(s, "block end outside a block");
  if (--s.nesting == 0) return true;
  return stabw_emit(s, N_RBRAC, 0, address - s.fnaddr, nullptr);
}

bool function_end(void *) { return true; }

bool line(void *p, const char *filename, std::uint32_t lineno, jorb_vma address) {
  stabw_state &s = state_of(p);
  if (s.lineno_filename == nullptr) return inconsistent(s, "line outside a unit");
  if (address > s.last_text_address) s.last_text_address = address;
  if (std::strcmp(filename, s.lineno_filename) != 0) {
    if (!stabw_emit(s, N_SOL, 0, address, filename)) return false;
    s.lineno_filename = filename;
  }
  return stabw_emit(s, N_SLINE, static_cast<int>(lineno & 0xffff), address - s.fnaddr, nullptr);
}

constexpr debug_writer_ops stabs_ops = {
    begin_unit,          begin_source,
    type_empty,          type_void,
    type_int,            type_float,
    type_complex,        type_bool,
    type_enum,           type_pointer,
    type_function,       type_reference,
    type_range,          type_array,
    type_set,            type_offset,
    type_method,         type_const,
    type_volatile,       struct_begin,
    struct_field,        struct_end,
    class_begin,         class_static_member,
    class_base,          class_method_begin,
    class_method_variant, class_static_method_variant,
    class_method_end,    class_end,
    type_typedef_ref,    type_tag_ref,
    define_typedef,      define_tag,
    const_int,           const_float,
    const_typed,         variable,
    function_begin,      function_param,
    block_begin,         block_end,
    function_end,        line,
};

}  // namespace

bool stabw_write_sections(jorb *output, debug_store *store, const char *file_name, jorb_byte **syms,
                          jorb_size_type *symsize, jorb_byte **strings, jorb_size_type *stringsize) {
  *syms = *strings = nullptr;
  *symsize = *stringsize = 0;
  stabw_state s;
  s.output = output;
  s.file_name = file_name;
  s.entries.reserve(500);
  if (!jorb_hash_table_init(&s.strings, stabw_new_string_entry)) {
    tool_warn(tool_text("jorb_hash_table_init_failed: %s"), jorb_errmsg(jorb_get_error()));
    return false;
  }
  s.strings_made = true;

  // The header entry; its value becomes the size of the string table.
  if (!stabw_emit(s, 0, 0, 0, nullptr)) return false;
  s.so_offset = static_cast<long>(s.entries.size());
  if (!stabw_emit(s, N_SO, 0, 0, file_name)) return false;
  if (!debug_write_units(store, &stabs_ops, &s)) return false;
  if (s.pending_lbrac != no_lbrac) return inconsistent(s, "block left open");
  if (!write_undefined_tags(s)) return false;
  if (!stabw_emit(s, N_SO, 0, s.last_text_address, nullptr)) return false;
  output->xvec->jorb_putx32(static_cast<jorb_vma>(s.strings_size), s.entries.data() + 8);

  auto *entries = static_cast<jorb_byte *>(libtesk::xmalloc(s.entries.size()));
  std::memcpy(entries, s.entries.data(), s.entries.size());
  auto *table = static_cast<jorb_byte *>(libtesk::xmalloc(s.strings_size));
  table[0] = 0;
  std::size_t at = 1;
  for (const string_entry *e = s.first_string; e != nullptr; e = e->next) {
    std::memcpy(table + at, e->root.string, e->size + 1);
    at += e->size + 1;
  }
  *syms = entries;
  *symsize = s.entries.size();
  *strings = table;
  *stringsize = s.strings_size;
  return true;
}

bool debug_write_stab_sections(jorb *output, debug_store *store, jorb_byte **syms, jorb_size_type *symsize,
                               jorb_byte **strings, jorb_size_type *stringsize) {
  return stabw_write_sections(output, store, jorb_get_filename(output), syms, symsize, strings, stringsize);
}
