// The stabs reader: entries one at a time into units, source files,
// functions, blocks and lines, and stab strings through their symbol
// descriptors and the type grammar (numbers, ranges, builtin types,
// enumerations, arrays, cross references) into the store.  Every scan stops
// at the string's terminator, and the type grammar's nesting is bounded.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "morvane/stabs.h"
#include "morvane/tools.h"

// Returns false so that a parser can report and fail in one statement; those that return pointers
// write "stab_bad(state), nullptr". It prints the whole entry, not the place of the error, and
// relies on current_string, which stab_reader_entry sets.
bool stab_bad(stab_read_state *state) {
  std::fprintf(stderr, tool_text("Bad stab: %s\n"), state->current_string);
  return false;
}

// Unlike stab_bad this doesn't end the parse: the caller goes on with a fallback value of its own
// choosing.
void stab_warn(stab_read_state *state, const char *message) {
  std::fprintf(stderr, tool_text("Warning: %s: %s\n"), state->current_string, tool_text(message));
}

// The explicit length lets callers cut a name out of the middle of a stab string, where no
// terminator follows it.
const char *stab_save_string(debug_store *store, const char *text, std::size_t length) {
  return debug_save_text(store, text, length);
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The 99 is above every base used here, so the one test "digit_value(c) < base" is false for
// punctuation and for the terminator, which is what ends the digit scan.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

}  // namespace

// A number in C syntax, read as 32 bits the way the format's writers meant
// (negative values sign-extended), or at the full address width when it is
// wider.
jorb_vma stab_parse_number(stab_read_state *state, const char **pp, bool *overflow) {
  // A caller that passes OVERFLOW takes over the reporting; with null, an overflow prints a
  // warning instead. Either way the result is 0.
  if (overflow != nullptr) *overflow = false;
  const char *p = *pp;
  bool negative = false;
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  int base = 10;
  // "0x" is a prefix only when a hex digit follows. In "0x;" the base becomes 8, the "0" is read
  // as the number, and the cursor stops on the "x".
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_value(p[2]) < 16) {
    base = 16;
    p += 2;
  } else if (p[0] == '0') {
    // The leading 0 is left in place and counts as a digit, so a plain "0" still consumes one
    // character and isn't taken for a missing number.
    base = 8;
  }
  // *pp moves only once a digit has been read, so a sign with nothing after it isn't consumed
  // either.
  const char *digits = p;
  std::uint64_t magnitude = 0;
  bool too_wide = false;
  for (; digit_value(*p) < base; p++) {
    std::uint64_t d = static_cast<std::uint64_t>(digit_value(*p));
    // The test divides before the multiplication, as the product itself could wrap. The loop runs
    // on after an overflow so that the cursor still ends past the last digit and the caller finds
    // its separator.
    if (magnitude > (~std::uint64_t{0} - d) / static_cast<std::uint64_t>(base)) too_wide = true;
    magnitude = magnitude * static_cast<std::uint64_t>(base) + d;
  }
  if (p == digits) {
    // No digits: nothing is consumed, as a C conversion leaves it.
    return 0;
  }
  *pp = p;

  // For "-1", v is 1, 0u - v is 0xffffffff, and going through int32_t makes that -1, which widens
  // to all ones. Without a sign, "4294967295" stays 0xffffffff and isn't sign-extended;
  // parse_range depends on telling the two apart when addresses are wider than 32 bits.
  if (!too_wide && magnitude <= 0xffffffffu) {
    std::uint32_t v = static_cast<std::uint32_t>(magnitude);
    if (negative) return static_cast<jorb_vma>(static_cast<jorb_signed_vma>(static_cast<std::int32_t>(0u - v)));
    return v;
  }
  // Reached only for magnitudes above 32 bits, so it can succeed only where jorb_vma is wider than
  // that.
  if (!too_wide && magnitude <= static_cast<std::uint64_t>(jorb_vma_all_ones)) {
    jorb_vma v = static_cast<jorb_vma>(magnitude);
    return negative ? 0 - v : v;
  }
  if (overflow != nullptr)
    *overflow = true;
  else
    stab_warn(state, "numeric overflow");
  return 0;
}

// Reads either form of type number: "5" gives file 0, index 5, and "(2,7)" gives file 2, index 7.
// The bare form can't fail; with no digits it yields 0,0 and leaves the cursor where it was.
bool stab_parse_type_number(stab_read_state *state, const char **pp, int *typenums) {
  if (**pp != '(') {
    typenums[0] = 0;
    typenums[1] = static_cast<int>(stab_parse_number(state, pp, nullptr));
    return true;
  }
  ++*pp;
  typenums[0] = static_cast<int>(stab_parse_number(state, pp, nullptr));
  if (**pp != ',') return stab_bad(state);
  ++*pp;
  typenums[1] = static_cast<int>(stab_parse_number(state, pp, nullptr));
  if (**pp != ')') return stab_bad(state);
  ++*pp;
  return true;
}

namespace {

// Gives the address of a type's entry rather than the type, so that an indirect type can be bound
// to it before the type is defined. The entries live in blocks from the store, not in the table,
// so their addresses stay put as the table grows.
debug_type *type_slot(debug_store *store, stab_read_state *state, const int *typenums) {
  const int file = typenums[0], index = typenums[1];
  // The negative test has to come first, because the cast to size_t would turn -1 into a huge
  // index.
  if (file < 0 || static_cast<std::size_t>(file) >= state->files.size()) {
    std::fprintf(stderr, tool_text("Type file number %d out of range\n"), file);
    return nullptr;
  }
  if (index < 0) {
    std::fprintf(stderr, tool_text("Type index number %d out of range\n"), index);
    return nullptr;
  }
  stab_type_table *table = state->files[static_cast<std::size_t>(file)];
  debug_type *&block = table->blocks[static_cast<std::uint32_t>(index) / 16];
  // Blocks hold 16 entries and are made on first use: index 35 falls in block 2, entry 3. A fresh
  // entry must read as null, since stab_lookup_type takes null to mean "not defined yet".
  if (block == nullptr) block = static_cast<debug_type *>(debug_alloc(store, 16 * sizeof(debug_type)));
  return &block[index % 16];
}

bool set_type(debug_store *store, stab_read_state *state, const int *typenums, debug_type type) {
  debug_type *slot = type_slot(store, state, typenums);
  if (slot == nullptr) return false;
  *slot = type;
  return true;
}

// One predefined type, with its size in bytes. The void and stringptr rows have size 0, which
// isn't used.
struct builtin_row {
  const char *name;
  debug_kind_code kind;  // ILLEGAL: none
  unsigned int size;
  bool is_unsigned;
};

// The order is part of the format: row i serves type number -(i + 1), so -1 is "int", -11 is
// "void" and -34 is "integer*8". Rows can't be moved or removed without changing what the numbers
// mean, and the count must agree with the bound in builtin_type.
constexpr builtin_row builtin_rows[34] = {
    {"int", DEBUG_KIND_INT, 4, false},
    {"char", DEBUG_KIND_INT, 1, false},
    {"short", DEBUG_KIND_INT, 2, false},
    {"long", DEBUG_KIND_INT, 4, false},
    {"unsigned char", DEBUG_KIND_INT, 1, true},
    {"signed char", DEBUG_KIND_INT, 1, false},
    {"unsigned short", DEBUG_KIND_INT, 2, true},
    {"unsigned int", DEBUG_KIND_INT, 4, true},
    {"unsigned long", DEBUG_KIND_INT, 4, true},
    {"unsigned long", DEBUG_KIND_INT, 4, true},
    {"void", DEBUG_KIND_VOID, 0, false},
    {"float", DEBUG_KIND_FLOAT, 4, false},
    {"double", DEBUG_KIND_FLOAT, 8, false},
    {"long double", DEBUG_KIND_FLOAT, 8, false},
    {"integer", DEBUG_KIND_INT, 4, false},
    {"boolean", DEBUG_KIND_BOOL, 4, false},
    {"short real", DEBUG_KIND_FLOAT, 4, false},
    {"real", DEBUG_KIND_FLOAT, 8, false},
    {"stringptr", DEBUG_KIND_ILLEGAL, 0, false},
    {"character", DEBUG_KIND_INT, 1, true},
    {"logical*1", DEBUG_KIND_BOOL, 1, false},
    {"logical*2", DEBUG_KIND_BOOL, 2, false},
    {"logical*4", DEBUG_KIND_BOOL, 4, false},
    {"logical", DEBUG_KIND_BOOL, 4, false},
    {"complex", DEBUG_KIND_COMPLEX, 8, false},
    {"double complex", DEBUG_KIND_COMPLEX, 16, false},
    {"integer*1", DEBUG_KIND_INT, 1, false},
    {"integer*2", DEBUG_KIND_INT, 2, false},
    {"integer*4", DEBUG_KIND_INT, 4, false},
    {"wchar", DEBUG_KIND_INT, 2, false},
    {"long long", DEBUG_KIND_INT, 8, false},
    {"unsigned long long", DEBUG_KIND_INT, 8, true},
    {"logical*8", DEBUG_KIND_BOOL, 8, false},
    {"integer*8", DEBUG_KIND_INT, 8, false},
};

// Makes a predefined type on first request and keeps it in builtins, so that repeated uses of a
// number share one named type.
debug_type builtin_type(debug_store *store, stab_read_state *state, int number) {
  if (number >= 0 || number < -34) {
    std::fprintf(stderr, tool_text("Unrecognized XCOFF type %d\n"), number);
    return nullptr;
  }
  // Maps -1..-34 to 0..33, the range the check above has let through.
  const int i = -number - 1;
  if (state->builtins[i] != nullptr) return state->builtins[i];
  const builtin_row &row = builtin_rows[i];
  debug_type t;
  switch (row.kind) {
    case DEBUG_KIND_INT: t = debug_new_int_type(store, row.size, row.is_unsigned); break;
    case DEBUG_KIND_VOID: t = debug_new_void_type(store); break;
    case DEBUG_KIND_FLOAT: t = debug_new_float_type(store, row.size); break;
    case DEBUG_KIND_BOOL: t = debug_new_bool_type(store, row.size); break;
    case DEBUG_KIND_COMPLEX: t = debug_new_complex_type(store, row.size); break;
    // Number -19, stringptr, ends here: it returns null with no message, and the caller's parse
    // fails.
    default: return nullptr;
  }
  t = debug_name_type(store, row.name, t);
  state->builtins[i] = t;
  return t;
}

}  // namespace

// Negative numbers mean predefined types only in file 0. A number with no definition yet yields an
// indirect type bound to its slot, so a forward reference resolves once stab_parse_type or
// parse_string fills that slot. Null means the number itself was out of range.
debug_type stab_lookup_type(debug_store *store, stab_read_state *state, const int *typenums) {
  if (typenums[0] == 0 && typenums[1] < 0) return builtin_type(store, state, typenums[1]);
  debug_type *slot = type_slot(store, state, typenums);
  if (slot == nullptr) return nullptr;
  if (*slot == nullptr) return debug_new_indirect_type(store, slot, nullptr);
  return *slot;
}

// Finds the type for a tag that may not be defined yet: first a finished tag, then an earlier
// unresolved reference, and last a new unresolved entry. References to one unresolved name share
// the same indirect type.
debug_type stab_tag_ref(debug_store *store, stab_read_state *state, const char *name, debug_kind_code kind) {
  if (debug_type t = debug_find_tag(store, name, kind)) return t;
  auto found = state->undef_index.find(name);
  if (found != state->undef_index.end()) {
    stab_undef_tag *u = found->second;
    // A known kind isn't overwritten, so the first reference that states a kind decides what
    // stab_reader_finish makes of the tag.
    if (u->kind == DEBUG_KIND_ILLEGAL) u->kind = kind;
    return u->type;
  }
  auto *u = static_cast<stab_undef_tag *>(debug_alloc(store, sizeof(stab_undef_tag)));
  u->name = name;
  u->kind = kind;
  // The indirect type points at the entry's own slot. The "T" case of parse_string fills it when
  // the definition turns up, and stab_reader_finish fills it if none does.
  u->type = debug_new_indirect_type(store, &u->slot, name);
  u->next = state->undef_tags;
  // An unresolved tag is in both the list and the index: the index finds it by name, the list is
  // walked at the end. Whoever removes it must take it out of both.
  state->undef_tags = u;
  state->undef_index.emplace(name, u);
  return u->type;
}

namespace {

// Counts the nesting of stab_parse_type. The destructor gives the level back on each of that
// function's many return paths, so a failed parse leaves depth as it found it.
struct depth_guard {
  stab_read_state *state;
  explicit depth_guard(stab_read_state *s) : state(s) { s->depth++; }
  ~depth_guard() { state->depth--; }
};

bool starts_with(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

debug_type signed_int(debug_store *store, unsigned int size) { return debug_new_int_type(store, size, false); }
debug_type unsigned_int(debug_store *store, unsigned int size) { return debug_new_int_type(store, size, true); }

// Compilers describe basic types as ranges with odd bounds, so this first tries to recognise an
// integer, float, complex or void type and makes a true range only if nothing fits. TYPENUMS is
// the number being defined, or -1,-1 when there is none.
debug_type parse_range(debug_store *store, stab_read_state *state, const char *name, const char **pp,
                       const int *typenums) {
  const char *range_start = *pp;
  int rangenums[2];
  if (!stab_parse_type_number(state, pp, rangenums)) return nullptr;
  // True for a range over the very type being defined, as in "1=r1;0;127;". Several encodings
  // below count only in that form.
  const bool self = rangenums[0] == typenums[0] && rangenums[1] == typenums[1];
  debug_type index_type = nullptr;
  // An "=" means that the index type is defined right here, so the cursor goes back and the whole
  // definition is parsed. The index type is then known, which turns off the guessing by bounds
  // below.
  if (**pp == '=') {
    *pp = range_start;
    index_type = stab_parse_type(store, state, nullptr, pp, nullptr);
    if (index_type == nullptr) return nullptr;
  }
  if (**pp == ';') ++*pp;

  // The text of both bounds is kept because a bound too wide for jorb_vma reads as 0 and can then
  // be recognised only by its spelling.
  const char *low_text = *pp;
  bool low_overflow, high_overflow;
  jorb_signed_vma low = static_cast<jorb_signed_vma>(stab_parse_number(state, pp, &low_overflow));
  if (**pp != ';') return stab_bad(state), nullptr;
  ++*pp;
  const char *high_text = *pp;
  jorb_signed_vma high = static_cast<jorb_signed_vma>(stab_parse_number(state, pp, &high_overflow));
  if (**pp != ';') return stab_bad(state), nullptr;
  ++*pp;

  // These are the octal bounds of 8-byte integers. They get here only when jorb_vma can't hold
  // them; otherwise the numeric tests below decide.
  if (low_overflow || high_overflow) {
    if (index_type == nullptr) {
      if (starts_with(low_text, "01000000000000000000000;") && starts_with(high_text, "0777777777777777777777;"))
        return signed_int(store, 8);
      if (!low_overflow && low == 0 && starts_with(high_text, "01777777777777777777777;"))
        return unsigned_int(store, 8);
    }
    // Not fatal: the bound that overflowed goes on as 0.
    stab_warn(state, "numeric overflow");
  }

  if (index_type == nullptr) {
    // Negates in unsigned arithmetic, where the most negative value wraps instead of being
    // undefined.
    auto neg = [](jorb_signed_vma v) { return static_cast<jorb_signed_vma>(0 - static_cast<jorb_vma>(v)); };
    // The order of these tests matters. With a high bound of 0, the low bound is a byte count:
    // "r1;8;0;" is an 8-byte float, but the same bounds on a range over itself are a complex type,
    // so the self test must come before the general one.
    if (self && low == 0 && high == 0) return debug_new_void_type(store);
    if (self && high == 0 && low > 0) return debug_new_complex_type(store, static_cast<unsigned int>(low));
    if (high == 0 && low > 0) return debug_new_float_type(store, static_cast<unsigned int>(low));
    // Bounds 0 and -1 stand for an unsigned type of full width. They don't tell 4 bytes from 8, so
    // only the symbol's name can pick out the long long types.
    if (low == 0 && high == -1) {
      if (name != nullptr && std::strcmp(name, "long long int") == 0) return signed_int(store, 8);
      if (name != nullptr && std::strcmp(name, "long long unsigned int") == 0) return unsigned_int(store, 8);
      return unsigned_int(store, 4);
    }
    // Needs self: 0 to 127 over some other type is an ordinary range and must not turn into a
    // character.
    if (self && low == 0 && high == 127) return signed_int(store, 1);
    if (low == 0) {
      // A negative high bound gives the size in bytes, so 0;-2; is a 2-byte unsigned type. The
      // bound -1 was dealt with above.
      if (high < 0) return unsigned_int(store, static_cast<unsigned int>(neg(high)));
      if (high == 255) return unsigned_int(store, 1);
      if (high == 65535) return unsigned_int(store, 2);
      if (static_cast<jorb_vma>(high) == 4294967295u) return unsigned_int(store, 4);
    }
    // The mirrored form, with the size in the low bound: -8;0; is an 8-byte unsigned type. Apart
    // from -8, it is accepted only for a range over itself, since a range such as -4 to 0 may be
    // meant as written.
    if (high == 0 && low < 0 && (self || low == -8)) return unsigned_int(store, static_cast<unsigned int>(neg(low)));
    const jorb_vma uh = static_cast<jorb_vma>(high), ul = static_cast<jorb_vma>(low);
    // Accepts a signed type's low bound in two spellings. For a high bound of 127 that is -128 (0
    // - 127 - 1) or 128 (127 + 1), the latter being the same bit pattern written without a sign.
    // Unsigned arithmetic keeps the wrap defined for the largest bounds.
    if (ul == 0 - uh - 1 || ul == uh + 1) {
      if (high == 127) return signed_int(store, 1);
      if (high == 32767) return signed_int(store, 2);
      if (high == 2147483647) return signed_int(store, 4);
      if (static_cast<std::uint64_t>(uh) == 9223372036854775807ull) return signed_int(store, 8);
    }
  }

  // A range over itself that matched no encoding has no index type to rest on, so it can't become
  // a true range.
  if (self) return stab_bad(state), nullptr;
  if (index_type == nullptr) {
    // A number not defined yet is no problem here, as the lookup returns an indirect type. Null
    // means a number out of range, and a 4-byte int then stands in.
    index_type = stab_lookup_type(store, state, rangenums);
    if (index_type == nullptr) {
      stab_warn(state, "missing index type");
      index_type = signed_int(store, 4);
    }
  }
  return debug_new_range_type(store, index_type, low, high);
}

// Reads the text after "b": in "s4;0;32;" the sign letter is s, the width 4, the offset 0 and the
// bit count 32, which gives a signed 4-byte integer. A "c" after the sign letter is skipped.
debug_type parse_builtin_int(debug_store *store, stab_read_state *state, const char **pp) {
  bool is_unsigned;
  if (**pp == 's')
    is_unsigned = false;
  else if (**pp == 'u')
    is_unsigned = true;
  else
    return stab_bad(state), nullptr;
  ++*pp;
  if (**pp == 'c') ++*pp;
  stab_parse_number(state, pp, nullptr);  // the width
  if (**pp != ';') return stab_bad(state), nullptr;
  ++*pp;
  stab_parse_number(state, pp, nullptr);  // the offset
  if (**pp != ';') return stab_bad(state), nullptr;
  ++*pp;
  // The size comes from this bit count and not from the width read earlier. A count of 0 means
  // void, and the final ";" is optional.
  jorb_vma bits = stab_parse_number(state, pp, nullptr);
  if (**pp == ';') ++*pp;
  if (bits == 0) return debug_new_void_type(store);
  return debug_new_int_type(store, static_cast<unsigned int>(bits / 8), is_unsigned);
}

// Reads the text after "R": "1;8;" gives an 8-byte float and "3;8;" an 8-byte complex type. The
// second ";" must be there but isn't consumed.
debug_type parse_builtin_float(debug_store *store, stab_read_state *state, const char **pp) {
  jorb_vma details = stab_parse_number(state, pp, nullptr);
  if (**pp != ';') return stab_bad(state), nullptr;
  ++*pp;
  jorb_vma bytes = stab_parse_number(state, pp, nullptr);
  if (**pp != ';') return stab_bad(state), nullptr;
  if (details == 3 || details == 4 || details == 5)
    return debug_new_complex_type(store, static_cast<unsigned int>(bytes));
  return debug_new_float_type(store, static_cast<unsigned int>(bytes));
}

// Reads pairs up to the closing ";": "red:0,green:1,;" gives the names red and green with the
// values 0 and 1. Each pair, the last one too, must end in a comma.
debug_type parse_enum(debug_store *store, stab_read_state *state, const char **pp) {
  // A leading "-" opens a prefix that is skipped up to and including its ":".
  if (**pp == '-') {
    const char *colon = std::strchr(*pp, ':');
    if (colon == nullptr) return stab_bad(state), nullptr;
    *pp = colon + 1;
  }
  std::vector<const char *> names;
  std::vector<jorb_signed_vma> values;
  // Testing for the terminator makes a string cut off after a complete pair end the list instead
  // of being searched further.
  while (**pp != '\0' && **pp != ';' && **pp != ',') {
    const char *colon = std::strchr(*pp, ':');
    if (colon == nullptr) return stab_bad(state), nullptr;
    names.push_back(stab_save_string(store, *pp, static_cast<std::size_t>(colon - *pp)));
    *pp = colon + 1;
    values.push_back(static_cast<jorb_signed_vma>(stab_parse_number(state, pp, nullptr)));
    if (**pp != ',') return stab_bad(state), nullptr;
    ++*pp;
  }
  if (**pp == ';') ++*pp;
  const char **name_array = debug_save_array(store, names);
  // The extra element keeps the request above zero bytes when the enumeration has no members.
  auto *value_array = static_cast<jorb_signed_vma *>(debug_alloc(store, (values.size() + 1) * sizeof(jorb_signed_vma)));
  for (std::size_t i = 0; i < values.size(); i++) value_array[i] = values[i];
  return debug_new_enum_type(store, name_array, value_array);
}

// A bound of an array: a marker character first makes the array adjustable.
bool parse_bound(stab_read_state *state, const char **pp, jorb_signed_vma *bound, bool *adjustable) {
  if (!is_digit(**pp) && **pp != '-') {
    // The terminator must be caught before the step over the marker, or the cursor would leave the
    // string.
    if (**pp == '\0') return stab_bad(state);
    ++*pp;
    *adjustable = true;
  }
  *bound = static_cast<jorb_signed_vma>(stab_parse_number(state, pp, nullptr));
  if (**pp != ';') return stab_bad(state);
  ++*pp;
  return true;
}

// Reads the text after "ar": in "1;0;9;2" the index type is 1, the bounds are 0 and 9, and the
// element type is 2. The order is fixed, since each part starts where the one before it stopped.
debug_type parse_array(debug_store *store, stab_read_state *state, const char **pp, bool stringp) {
  debug_type index_type;
  // An index type written "0;" means plain int and isn't looked up as type number 0. Only the "0"
  // is skipped; the ";" is left for the check that both branches share.
  if ((*pp)[0] == '0' && (*pp)[1] == ';') {
    ++*pp;
    index_type = debug_find_named_type(store, "int");
    if (index_type == nullptr) index_type = signed_int(store, 4);
  } else {
    index_type = stab_parse_type(store, state, nullptr, pp, nullptr);
    if (index_type == nullptr) return nullptr;
  }
  if (**pp != ';') return stab_bad(state), nullptr;
  ++*pp;
  bool adjustable = false;
  jorb_signed_vma lower, upper;
  if (!parse_bound(state, pp, &lower, &adjustable) || !parse_bound(state, pp, &upper, &adjustable)) return nullptr;
  debug_type element = stab_parse_type(store, state, nullptr, pp, nullptr);
  if (element == nullptr) return nullptr;
  // One marked bound is enough to drop both numbers. The range 0 to -1 stands for a length that
  // isn't known.
  if (adjustable) {
    lower = 0;
    upper = -1;
  }
  return debug_new_array_type(store, element, index_type, lower, upper, stringp);
}

// The name of a cross reference: up to the first ':', or, for a template
// name whose '<' comes before the first ':', up to the first ':' outside
// the angle brackets.
const char *cross_reference_end(const char *p) {
  // In "Map<A::B>:" the colons inside the brackets are met at depth 1 and passed over, so the end
  // is the last one. Brackets that don't close before the string ends give null, which the caller
  // reports as a bad stab.
  const char *colon = std::strchr(p, ':');
  if (colon == nullptr) return nullptr;
  const char *angle = std::strchr(p, '<');
  if (angle == nullptr || angle > colon) return colon;
  int depth = 0;
  for (const char *q = p; *q != '\0'; q++) {
    if (*q == '<')
      depth++;
    else if (*q == '>')
      depth--;
    else if (*q == ':' && depth == 0)
      return q;
  }
  return nullptr;
}

}  // namespace

// Parses one type at *PP and leaves the cursor after it. Null means failure, already reported in
// most cases. NAME is the symbol being defined and is null for nested types. SLOTP receives the
// entry of the number being defined, and stays null for a plain reference, so the caller can later
// put a named or tagged type there.
debug_type stab_parse_type(debug_store *store, stab_read_state *state, const char *name, const char **pp,
                           debug_type **slotp) {
  if (slotp != nullptr) *slotp = nullptr;
  // A long run such as "****" recurses once per character, so without this limit the input would
  // decide how deep the stack grows. The test comes before the guard, so a refused call doesn't
  // count.
  if (state->depth >= debug_max_nesting) return stab_bad(state), nullptr;
  depth_guard guard(state);

  // The pair -1,-1 means "no number given"; the store into the table further down is skipped then.
  int typenums[2] = {-1, -1};
  if (stab_is_number_start(**pp)) {
    if (!stab_parse_type_number(state, pp, typenums)) return nullptr;
    // "12" on its own refers to type 12, while "12=*3" defines it, so the "=" alone decides
    // between lookup and definition.
    if (**pp != '=') return stab_lookup_type(store, state, typenums);
    ++*pp;
    if (slotp != nullptr && typenums[0] >= 0 && typenums[1] >= 0) {
      *slotp = type_slot(store, state, typenums);
      // Fails before the body is parsed, as there would be nowhere to put the result.
      if (*slotp == nullptr) return nullptr;
    }
  }

  long size = -1;
  bool stringp = false;
  // Attributes such as "@s64;" come before the descriptor. An "@" followed by a type number is the
  // offset type handled in the switch below and must not be taken for an attribute.
  while (**pp == '@' && !stab_is_number_start((*pp)[1])) {
    const char *attr = *pp + 1;
    const char *end = std::strchr(attr, ';');
    if (end == nullptr) return stab_bad(state), nullptr;
    if (*attr == 's') {
      // The number is read through a copy of the cursor, because the attribute is skipped as a
      // whole up to its ";". Unknown attributes drop out the same way.
      const char *q = attr + 1;
      jorb_signed_vma bits = static_cast<jorb_signed_vma>(stab_parse_number(state, &q, nullptr));
      // "@s64;" gives 8 bytes. Counts below 8 bits leave the size unset rather than setting it to
      // 0.
      if (bits / 8 > 0) size = static_cast<long>(bits / 8);
    } else if (*attr == 'S') {
      stringp = true;
    }
    *pp = end + 1;
  }

  const char descriptor = **pp;
  // Checked before stepping over the descriptor, which would otherwise carry the cursor past the
  // terminator.
  if (descriptor == '\0') return stab_bad(state), nullptr;
  ++*pp;
  debug_type dtype = nullptr;
  switch (descriptor) {
    // A cross reference names a tag instead of describing the type: "xsnode:" is struct node,
    // whether or not that has been defined.
    case 'x': {
      debug_kind_code kind;
      switch (**pp) {
        case 's': kind = DEBUG_KIND_STRUCT; break;
        case 'u': kind = DEBUG_KIND_UNION; break;
        case 'e': kind = DEBUG_KIND_ENUM; break;
        default:
          stab_warn(state, "unrecognized cross reference type");
          kind = DEBUG_KIND_STRUCT;
          break;
      }
      // The default branch above also takes the terminator, so it must be caught before the cursor
      // moves.
      if (**pp == '\0') return stab_bad(state), nullptr;
      ++*pp;
      const char *end = cross_reference_end(*pp);
      if (end == nullptr) return stab_bad(state), nullptr;
      const std::size_t length = static_cast<std::size_t>(end - *pp);
      // A symbol whose type is only a reference to its own name, like "node:T5=xsnode:", defines
      // nothing. The flag tells the "T" case of parse_string not to tag the name with that
      // reference.
      if (name != nullptr && std::strlen(name) == length && std::strncmp(name, *pp, length) == 0)
        state->self_crossref = true;
      // The tag name needs its own copy in the store, because an unresolved entry keeps the
      // pointer after the stab string is gone.
      dtype = stab_tag_ref(store, state, stab_save_string(store, *pp, length), kind);
      *pp = end + 1;
      break;
    }
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
    case '(': case '-': {
      // The digit was consumed as a descriptor, so the cursor steps back to read the number whole.
      --*pp;
      const char *start = *pp;
      int xtypenums[2];
      if (!stab_parse_type_number(state, pp, xtypenums)) return nullptr;
      // "5=5" defines a type as itself, which is how void is written. Any other number is parsed
      // again from its start, so that "5=6" follows type 6 and "5=6=*1" defines 6 on the way.
      if (xtypenums[0] == typenums[0] && xtypenums[1] == typenums[1]) {
        dtype = debug_new_void_type(store);
      } else {
        *pp = start;
        dtype = stab_parse_type(store, state, nullptr, pp, nullptr);
      }
      break;
    }
    case '*':
      dtype = debug_new_pointer_type(store, stab_parse_type(store, state, nullptr, pp, nullptr));
      break;
    case '&':
      dtype = debug_new_reference_type(store, stab_parse_type(store, state, nullptr, pp, nullptr));
      break;
    case 'f':
      dtype = debug_new_function_type(store, stab_parse_type(store, state, nullptr, pp, nullptr), nullptr, false);
      break;
    case 'k':
      dtype = debug_new_const_type(store, stab_parse_type(store, state, nullptr, pp, nullptr));
      break;
    case 'B':
      dtype = debug_new_volatile_type(store, stab_parse_type(store, state, nullptr, pp, nullptr));
      break;
    // A domain and a member type with a comma between them, as in "@5,1". Only an "@" followed by
    // a type number gets this far.
    case '@': {
      debug_type domain = stab_parse_type(store, state, nullptr, pp, nullptr);
      if (domain == nullptr) return nullptr;
      if (**pp != ',') return stab_bad(state), nullptr;
      ++*pp;
      debug_type member = stab_parse_type(store, state, nullptr, pp, nullptr);
      if (member == nullptr) return nullptr;
      dtype = debug_new_offset_type(store, domain, member);
      break;
    }
    case '#': {
      // The short form, "##1;", has a return type only. The full form "#5,1,2,3;" gives domain 5,
      // return type 1 and the arguments 2 and 3.
      if (**pp == '#') {
        ++*pp;
        debug_type return_type = stab_parse_type(store, state, nullptr, pp, nullptr);
        if (return_type == nullptr) return nullptr;
        if (**pp != ';') return stab_bad(state), nullptr;
        ++*pp;
        dtype = debug_new_method_type(store, return_type, nullptr, nullptr, false);
        break;
      }
      debug_type domain = stab_parse_type(store, state, nullptr, pp, nullptr);
      if (domain == nullptr) return nullptr;
      if (**pp != ',') return stab_bad(state), nullptr;
      ++*pp;
      debug_type return_type = stab_parse_type(store, state, nullptr, pp, nullptr);
      if (return_type == nullptr) return nullptr;
      std::vector<debug_type> args;
      while (**pp != ';') {
        if (**pp != ',') return stab_bad(state), nullptr;
        ++*pp;
        debug_type arg = stab_parse_type(store, state, nullptr, pp, nullptr);
        if (arg == nullptr) return nullptr;
        args.push_back(arg);
      }
      ++*pp;
      // A final void argument closes a fixed list and isn't an argument itself, so it is removed.
      // A list that doesn't end in void takes a variable number of arguments.
      bool varargs = true;
      if (!args.empty() && debug_type_kind_of(store, args.back()) == DEBUG_KIND_VOID) {
        args.pop_back();
        varargs = false;
      }
      dtype = debug_new_method_type(store, return_type, domain, debug_save_array(store, args), varargs);
      break;
    }
    case 'r':
      dtype = parse_range(store, state, name, pp, typenums);
      break;
    case 'b':
      dtype = parse_builtin_int(store, state, pp);
      break;
    case 'R':
      dtype = parse_builtin_float(store, state, pp);
      break;
    case 'e':
      dtype = parse_enum(store, state, pp);
      break;
    case 's':
    case 'u':
      dtype = stab_parse_struct(store, state, name, pp, descriptor == 's', typenums);
      break;
    case 'a':
      if (**pp != 'r') return stab_bad(state), nullptr;
      ++*pp;
      dtype = parse_array(store, state, pp, stringp);
      break;
    case 'S':
      dtype = debug_new_set_type(store, stab_parse_type(store, state, nullptr, pp, nullptr), stringp);
      break;
    default:
      return stab_bad(state), nullptr;
  }
  if (dtype == nullptr) return nullptr;
  // The number is bound only after its body has been parsed. A structure that points to itself
  // therefore meets an empty slot and gets an indirect type, which this store resolves.
  if (typenums[0] != -1 && !set_type(store, state, typenums, dtype)) return nullptr;
  // The size from an "@s" attribute is applied last, since it needs the finished type.
  if (size != -1 && !debug_set_type_size(store, dtype, static_cast<unsigned int>(size))) return nullptr;
  return dtype;
}

// ---------------------------------------------------------------------------
// Entries.

namespace {

// Locals come before the N_LBRAC that opens their block, so they are held in pending until the
// block exists. Globals, statics and variables outside a function go straight to the store, and so
// do all variables when an N_OPT string other than the two compiler marks was seen and no mark
// was.
bool record_var(debug_store *store, stab_read_state *state, const char *name, debug_type type,
                debug_var_kind kind, jorb_vma value) {
  if (kind == DEBUG_VAR_GLOBAL || kind == DEBUG_VAR_STATIC || !state->within_function ||
      (state->compiler_mark == 0 && state->other_opt))
    return debug_record_variable(store, name, type, kind, value);
  if (name == nullptr || type == nullptr) return false;
  state->pending.push_back({name, type, kind, value});
  return true;
}

// Records the held variables in reverse order of arrival: a, b, c go out as c, b, a. The list is
// emptied even after a failure, so nothing leaks into the next block.
bool emit_pending(debug_store *store, stab_read_state *state) {
  bool ok = true;
  for (auto it = state->pending.rbegin(); it != state->pending.rend() && ok; ++it)
    ok = debug_record_variable(store, it->name, it->type, it->kind, it->value);
  state->pending.clear();
  return ok;
}

// Closes the open function at END, or at the recorded end when that is
// known and lower and USE_RECORDED holds.
bool end_open_function(debug_store *store, stab_read_state *state, jorb_vma end, bool use_recorded) {
  // Held variables must go out while the function is still open, or they would have no scope to
  // belong to.
  if (!emit_pending(store, state)) return false;
  // All ones means that no end was recorded. With a recorded end of 0x120 and END at 0x140, the
  // function closes at 0x120.
  if (use_recorded && state->function_end != jorb_vma_all_ones && state->function_end < end)
    end = state->function_end;
  if (!debug_end_function(store, end)) return false;
  state->within_function = false;
  state->function_end = jorb_vma_all_ones;
  return true;
}

// Adds an empty type table under the next file number. Ownership is in tables, while files holds
// plain pointers, so files can be cleared for a new unit, or list a table again, without freeing
// it.
void new_file_tables(stab_read_state *state) {
  state->tables.push_back(std::make_unique<stab_type_table>());
  state->files.push_back(state->tables.back().get());
}

// The hash goes first because it is all digits: the first ":" then always ends it, whatever
// characters the name holds.
std::string include_key(const char *name, jorb_vma hash) {
  return std::to_string(static_cast<unsigned long long>(hash)) + ":" + name;
}

void push_include(debug_store *store, stab_read_state *state, const char *name, jorb_vma hash) {
  auto *e = static_cast<stab_include_entry *>(debug_alloc(store, sizeof(stab_include_entry)));
  e->name = name;
  e->hash = hash;
  // Must be read before new_file_tables appends, as the size at this point is the index the new
  // table will get.
  e->file = static_cast<int>(state->files.size());
  e->next = state->includes;
  state->includes = e;
  e->next_stack = state->include_stack;
  state->include_stack = e;
  // A later include with the same name and hash takes over the key.
  state->include_index[include_key(name, hash)] = e;
  new_file_tables(state);
}

// Closes the innermost include and returns the name of the file that reading goes back to, which
// is the main file when the stack is empty.
const char *pop_include(stab_read_state *state) {
  stab_include_entry *top = state->include_stack;
  if (top == nullptr) return state->main_filename;
  // Setting saved only here means that find_excluded can reuse an include's types once it has been
  // closed, not while it is still being read.
  top->saved = state->files[static_cast<std::size_t>(top->file)];
  state->include_stack = top->next_stack;
  return state->include_stack != nullptr ? state->include_stack->name : state->main_filename;
}

// Stands in for an include whose stabs were left out because an earlier copy had them. Each path
// appends exactly one table, since skipping one would shift the file numbers of all later includes
// in the unit.
void find_excluded(stab_read_state *state, const char *name, jorb_vma hash) {
  auto found = state->include_index.find(include_key(name, hash));
  if (found != state->include_index.end() && found->second->saved != nullptr) {
    state->files.push_back(found->second->saved);
    return;
  }
  if (found == state->include_index.end()) stab_warn(state, "Undefined N_EXCL");
  new_file_tables(state);
}

// The address of the global symbol NAME (the target's leading character
// skipped in symbol names), from an index made once.
bool global_symbol_value(stab_read_state *state, const char *name, jorb_vma *value) {
  if (!state->symbol_index_made) {
    // Set before the scan and whatever it finds, so an empty symbol table isn't scanned again for
    // each global.
    state->symbol_index_made = true;
    const char lead = state->handle != nullptr ? state->handle->xvec->symbol_leading_char : '\0';
    for (long i = 0; i < state->symbol_count; i++) {
      asymbol *s = state->symbols[i];
      if (s == nullptr || s->name == nullptr) continue;
      const char *n = s->name;
      // With "_" as the leading character, "_main" is indexed as "main", the form in which stab
      // strings give the name.
      if (lead != '\0' && *n == lead) n++;
      state->symbol_index.emplace(n, s);
    }
  }
  auto found = state->symbol_index.find(name);
  if (found == state->symbol_index.end()) return false;
  *value = jorb_asymbol_value(found->second);
  return true;
}

bool parse_string(debug_store *store, stab_read_state *state, int stabtype, jorb_vma value, const char *string) {
  const char *colon = std::strchr(string, ':');
  // A string with no ":" describes no symbol and is accepted without effect.
  if (colon == nullptr) return true;
  // A "::" belongs to a C++ name and doesn't end it. In "A::b:F1" the search resumes after the
  // pair and stops at the ":" before F.
  while (colon[1] == ':') {
    colon = std::strchr(colon + 2, ':');
    if (colon == nullptr) return stab_bad(state);
  }

  const char *name = nullptr;
  // Only $t and $e get a fixed name. The other encoded names leave it null here and so keep their
  // raw text below.
  if (string[0] == '$') {
    switch (string[1]) {
      case 't': name = "this"; break;
      case 'e': name = "eh_throw"; break;
      case 'v':
      case '_':
      case 'X':
        break;
      default:
        stab_warn(state, "unknown C++ encoded name");
        break;
    }
  }
  // An empty name or a single space marks an unnamed symbol, for which the name stays null.
  if (name == nullptr && colon != string && !(colon == string + 1 && string[0] == ' '))
    name = stab_save_string(store, string, static_cast<std::size_t>(colon - string));

  const char *p = colon + 1;
  char descriptor;
  // With no descriptor letter, as in "i:1", the symbol is a local variable, and P stays on the
  // type number.
  if (stab_is_number_start(*p)) {
    descriptor = 'l';
  } else {
    descriptor = *p;
    // The terminator is kept as the descriptor without stepping past it; the switch then rejects
    // it as a bad stab.
    if (*p != '\0') p++;
  }

  debug_type type;
  debug_type *slot;
  switch (descriptor) {
    // Constants come as "c=r1.5" for a float, "c=i5" for an integer and "c=e3,2" for the value 2
    // of type 3.
    case 'c': {
      if (*p != '=') return stab_bad(state);
      ++p;
      const char kind = *p;
      if (kind != '\0') ++p;
      if (kind == 'r') {
        return debug_add_float_constant(store, name, std::strtod(p, nullptr));
      }
      if (kind == 'i') {
        // Cutting to 32 bits and sign-extending makes 0xffffffff and -1 the same constant.
        auto v = static_cast<std::int32_t>(stab_parse_number(state, &p, nullptr));
        return debug_add_int_constant(store, name, static_cast<jorb_vma>(static_cast<jorb_signed_vma>(v)));
      }
      if (kind == 'e') {
        type = stab_parse_type(store, state, nullptr, &p, nullptr);
        if (type == nullptr) return false;
        if (*p != ',') return stab_bad(state);
        ++p;
        auto v = static_cast<std::int32_t>(stab_parse_number(state, &p, nullptr));
        return debug_add_typed_constant(store, name, type, static_cast<jorb_vma>(static_cast<jorb_signed_vma>(v)));
      }
      return stab_bad(state);
    }
    case 'C':
      type = stab_parse_type(store, state, nullptr, &p, nullptr);
      if (type == nullptr) return false;
      return debug_record_label(store, name, type, value);
    case 'f':
    case 'F':
      type = stab_parse_type(store, state, nullptr, &p, nullptr);
      if (type == nullptr) return false;
      // The types after each ";" aren't recorded with the function, but they must still be parsed
      // because they may define type numbers used later.
      while (*p == ';') {
        ++p;
        if (stab_parse_type(store, state, nullptr, &p, nullptr) == nullptr) return false;
      }
      return debug_record_function(store, name, type, descriptor == 'F', value);
    case 'G':
      type = stab_parse_type(store, state, nullptr, &p, nullptr);
      if (type == nullptr) return false;
      // The address comes from the symbol table when the name is found there; otherwise the
      // entry's own value stands.
      if (name != nullptr) global_symbol_value(state, name, &value);
      return record_var(store, state, name, type, DEBUG_VAR_GLOBAL, value);
    case 'S':
    case 'V':
    case 'l':
    case 's':
    case 'X':
    case 'r': {
      type = stab_parse_type(store, state, nullptr, &p, nullptr);
      if (type == nullptr) return false;
      debug_var_kind kind = descriptor == 'S'   ? DEBUG_VAR_STATIC
                            : descriptor == 'V' ? DEBUG_VAR_LOCAL_STATIC
                            : descriptor == 'r' ? DEBUG_VAR_REGISTER
                                                : DEBUG_VAR_LOCAL;
      return record_var(store, state, name, type, kind, value);
    }
    case 'p':
      // "pF" gives the return type only, so the parameter's type is built as a pointer to a
      // function returning it.
      if (*p == 'F') {
        ++p;
        type = stab_parse_type(store, state, nullptr, &p, nullptr);
        if (type == nullptr) return false;
        type = debug_new_pointer_type(store, debug_new_function_type(store, type, nullptr, false));
      } else {
        type = stab_parse_type(store, state, nullptr, &p, nullptr);
        if (type == nullptr) return false;
      }
      return debug_record_parameter(store, name, type, DEBUG_PARAM_STACK, value);
    case 'P':
      // In an N_FUN entry "P" isn't a register parameter: its types are parsed for the numbers
      // they define, and nothing is recorded.
      if (stabtype == N_FUN) {
        while (*p == ';') {
          ++p;
          if (stab_parse_type(store, state, nullptr, &p, nullptr) == nullptr) return false;
        }
        return true;
      }
      [[fallthrough]];
    case 'R':
    case 'a':
    case 'v': {
      type = stab_parse_type(store, state, nullptr, &p, nullptr);
      if (type == nullptr) return false;
      debug_param_kind kind = descriptor == 'a'   ? DEBUG_PARAM_REF_REGISTER
                              : descriptor == 'v' ? DEBUG_PARAM_REFERENCE
                                                  : DEBUG_PARAM_REGISTER;
      return debug_record_parameter(store, name, type, kind, value);
    }
    case 't':
      type = stab_parse_type(store, state, name, &p, &slot);
      if (type == nullptr) return false;
      if (name == nullptr) return true;
      type = debug_name_type(store, name, type);
      if (type == nullptr) return false;
      // Replacing the slot's content lets later uses of the number find the named type rather than
      // the bare one.
      if (slot != nullptr) *slot = type;
      return true;
    case 'T': {
      // "Tt" makes the name both a tag and a typedef, as C++ does for a class.
      const bool synonym = *p == 't';
      if (synonym) ++p;
      // Must be cleared before the parse, since stab_parse_type only ever sets it.
      state->self_crossref = false;
      type = stab_parse_type(store, state, name, &p, &slot);
      if (type == nullptr) return false;
      if (name == nullptr) return true;
      if (!state->self_crossref) {
        type = debug_tag_type(store, name, type);
        if (type == nullptr) return false;
        if (slot != nullptr) *slot = type;
        // Filling the entry's slot resolves the references handed out earlier by stab_tag_ref. The
        // entry then has to leave the index and the list, or stab_reader_finish would replace the
        // definition with an undefined type.
        auto found = state->undef_index.find(name);
        if (found != state->undef_index.end()) {
          stab_undef_tag *u = found->second;
          u->slot = type;
          state->undef_index.erase(found);
          // Walking the links rather than the entries removes the head and a middle entry in the
          // same way.
          for (stab_undef_tag **link = &state->undef_tags; *link != nullptr; link = &(*link)->next)
            if (*link == u) {
              *link = u->next;
              break;
            }
        }
      }
      if (synonym) {
        type = debug_name_type(store, name, type);
        if (type == nullptr) return false;
        if (slot != nullptr) *slot = type;
      }
      return true;
    }
    default:
      return stab_bad(state);
  }
}

// Also accepts a backslash and a drive prefix such as "c:", so paths from other hosts aren't
// joined to a directory.
bool is_absolute(const std::string &name) {
  return !name.empty() && (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'));
}

}  // namespace

// The caller owns the state and must end it with either stab_reader_finish or stab_reader_abandon;
// both delete it. File 0 exists from the start, so type numbers work before the first N_SO.
stab_read_state *stab_reader_begin(debug_store *, jorb *handle, bool sections, asymbol **symbols, long count) {
  auto *state = new stab_read_state;
  state->handle = handle;
  state->sections = sections;
  state->symbols = symbols;
  state->symbol_count = count;
  new_file_tables(state);
  return state;
}

void stab_reader_abandon(stab_read_state *state) { delete state; }

// Handles one entry, which must come in the order of the stabs section, because scopes, includes
// and type numbers depend on what came before. False means that the entry was refused.
bool stab_reader_entry(debug_store *store, stab_read_state *state, int type, int desc, jorb_vma value,
                       const char *string) {
  if (string == nullptr) string = "";
  // Only borrowed for the messages; names that must last are copied with stab_save_string.
  state->current_string = string;

  // A unit's name may come as two N_SO entries with the same value, "/src/" and then "main.c". The
  // name is held until an entry arrives that can't continue it, and only then is the unit opened.
  if (state->have_pending_so && (type != N_SO || *string == '\0' || value != state->so_value)) {
    const char *name = stab_save_string(store, state->pending_so.data(), state->pending_so.size());
    if (!debug_set_filename(store, name)) return false;
    state->main_filename = name;
    state->compiler_mark = 0;
    state->other_opt = false;
    if (!state->sections) state->file_start_offset = state->so_value;
    // Type numbers start again in each unit. Tables of closed includes stay alive through tables,
    // so a later N_EXCL can still refer to them.
    state->files.clear();
    new_file_tables(state);
    state->pending_so.clear();
    state->have_pending_so = false;
  }

  const bool ignore_brac = desc == 1 && state->other_opt;
  switch (type) {
    case N_FN_SEQ:
    case N_WARNING:
    case N_FN:
    case N_MAIN:
    case N_OBJ:
    case N_ENDM:
      return true;

    case N_SO:
      // An N_SO with a name starts another unit, so a lower recorded end is preferred to its
      // address. One with an empty string marks the end itself, and its value is used as it
      // stands.
      if (state->within_function && !end_open_function(store, state, value, *string != '\0')) return false;
      state->within_function = false;
      state->function_end = jorb_vma_all_ones;
      if (*string == '\0') return true;
      // A relative name following a pending one is appended: "/src/" and "main.c" give
      // "/src/main.c". An absolute name replaces what was pending.
      if (is_absolute(string) || !state->have_pending_so)
        state->pending_so = string;
      else
        state->pending_so += string;
      state->so_value = value;
      state->have_pending_so = true;
      return true;

    case N_SOL:
      return debug_start_source(store, stab_save_string(store, string, std::strlen(string)));

    case N_BINCL: {
      const char *name = stab_save_string(store, string, std::strlen(string));
      push_include(store, state, name, value);
      return debug_start_source(store, name);
    }

    case N_EINCL:
      return debug_start_source(store, pop_include(state));

    case N_EXCL:
      find_excluded(state, string, value);
      return true;

    // The line number is cut to 16 bits, so a desc that arrives as -1 counts as 65535.
    case N_SLINE:
      return debug_record_line(store, static_cast<std::uint32_t>(desc) & 0xffff,
                               value + (state->within_function ? state->function_start_offset : 0));

    case N_LBRAC:
      if (ignore_brac) return true;
      if (!state->within_function) {
        std::fputs(tool_text("N_LBRAC not within function\n"), stderr);
        return false;
      }
      // The block is opened before the held variables go out, which is what places them inside it.
      if (!debug_start_block(store, value + state->file_start_offset + state->function_start_offset)) return false;
      if (!emit_pending(store, state)) return false;
      state->block_depth++;
      return true;

    case N_RBRAC:
      if (ignore_brac) return true;
      // Variables that came after the last bracket belong to the block being closed, so they go
      // out before it ends.
      if (!emit_pending(store, state)) return false;
      // Counted before the block is closed: one too many would otherwise try
      // to close the function itself.
      if (--state->block_depth < 0) {
        std::fputs(tool_text("Too many N_RBRACs\n"), stderr);
        return false;
      }
      return debug_end_block(store, value + state->file_start_offset + state->function_start_offset);

    case N_BCOMM:
      return debug_start_common_block(store, string);
    case N_ECOMM:
      return debug_end_common_block(store, string);

    case N_OPT:
      if (std::strcmp(string, "drux2_compiled.") == 0)
        state->compiler_mark = 2;
      else if (std::strcmp(string, "drux_compiled.") == 0)
        state->compiler_mark = 1;
      else
        state->other_opt = true;
      return true;

    case N_FUN:
      // An empty N_FUN closes the function. With sections its value counts from the function's
      // start: 0x40 in a function at 0x1000 ends it at 0x1040.
      if (*string == '\0') {
        if (state->within_function) {
          if (state->sections) value += state->function_start_offset;
          if (!end_open_function(store, state, value, false)) return false;
        }
        return true;
      }
      // Keeps the lowest address of any named N_FUN seen inside the open function, as a bound for
      // its end. The entry then goes on below, where it may open the next function.
      if (state->within_function && (state->function_end == jorb_vma_all_ones || value < state->function_end))
        state->function_end = value;
      [[fallthrough]];

    default: {
      const char *colon = std::strchr(string, ':');
      if (colon != nullptr && (colon[1] == 'f' || colon[1] == 'F')) {
        // A new function ends the open one at its own address, or at a lower recorded end. This
        // has to happen before the start offset and the within_function flag change for the new
        // function.
        if (state->within_function && !end_open_function(store, state, value, true)) return false;
        if (state->sections) state->function_start_offset = value;
        state->within_function = true;
      }
      return parse_string(store, state, type, value, string);
    }
  }
}

// Closes whatever is still open and deletes the state on success and failure alike, so the pointer
// can't be used afterwards.
bool stab_reader_finish(debug_store *store, stab_read_state *state) {
  bool ok = true;
  if (state->within_function) {
    // With no further entry to supply an address, the last function ends at the recorded end,
    // which is all ones if none was seen.
    ok = emit_pending(store, state) && debug_end_function(store, state->function_end);
  }
  // Tags still unresolved become undefined types, so the indirect types handed out for them have a
  // target. Where the kind was never learned, a struct is assumed.
  for (stab_undef_tag *u = state->undef_tags; u != nullptr && ok; u = u->next) {
    u->slot = debug_make_undefined_type(store, u->name, u->kind != DEBUG_KIND_ILLEGAL ? u->kind : DEBUG_KIND_STRUCT);
    if (u->slot == nullptr) ok = false;
  }
  delete state;
  return ok;
}
