// Gathering an object file's debugging information into a store: stabs in
// sections or as symbols, IEEE-695 records, or the COFF symbol table, with
// a ring of the last stab entries shown when the stabs reader gives up.
#include <cstdlib>
#include <cstring>
#include <string>

#include "libtesk/xmalloc.h"
#include "morvane/debug-private.h"
#include "morvane/debug.h"
#include "morvane/tools.h"

// ---------------------------------------------------------------------------
// The ring of saved stabs.

namespace {

// The string is an xmalloc copy owned by the slot, and a NULL string marks a slot with nothing to
// show.
struct saved_stab {
  int type = 0;
  int desc = 0;
  jorb_vma value = 0;
  char *string = nullptr;
};

constexpr int saved_stab_count = 16;
saved_stab saved_stabs[saved_stab_count];
// The slot the next save will overwrite, which in a full ring is also the oldest entry.
int saved_stab_index = 0;

}  // namespace

// The text is copied because the callers may pass a joined string that is gone by the time an
// error is shown. After 20 saves, slots 0 to 3 hold entries 17 to 20 and the index is 4, the slot
// of entry 5, which is the oldest one kept.
void debug_save_stab(int type, int desc, jorb_vma value, const char *string) {
  saved_stab &slot = saved_stabs[saved_stab_index];
  std::free(slot.string);
  slot.type = type;
  slot.desc = desc;
  slot.value = value;
  if (string != nullptr) {
    std::size_t n = std::strlen(string) + 1;
    slot.string = static_cast<char *>(std::memcpy(libtesk::xmalloc(n), string, n));
  } else {
    slot.string = nullptr;
  }
  saved_stab_index = (saved_stab_index + 1) % saved_stab_count;
}

// Starting at saved_stab_index and wrapping round prints the entries oldest first. The callers
// save an entry before handing it to the stabs reader, so the one that made the reader fail comes
// last.
void debug_print_stab_context() {
  std::fputs(tool_text("Last stabs entries before error:\n"), stderr);
  std::fputs("n_type n_desc n_value  string\n", stderr);
  for (int n = 0; n < saved_stab_count; n++) {
    const saved_stab &slot = saved_stabs[(saved_stab_index + n) % saved_stab_count];
    if (slot.string == nullptr) continue;
    if (slot.type == 0)
      std::fprintf(stderr, "%-6s", "HdrSym");
    else if (const char *name = jorb_stab_type_name(slot.type))
      std::fprintf(stderr, "%-6s", name);
    else
      std::fprintf(stderr, "%-6d", slot.type);
    std::fprintf(stderr, " %-6d ", slot.desc);
    // The value goes out as two groups of eight hex digits: 0x123456789 gives 00000001 and
    // 23456789. Two shifts by 16 stay defined even if jorb_vma has only 32 bits, where a single
    // shift by 32 would not.
    std::fprintf(stderr, "%08lx%08lx", static_cast<unsigned long>((slot.value >> 16) >> 16),
                 static_cast<unsigned long>(slot.value & 0xffffffff));
    if (slot.type != 0) std::fprintf(stderr, " %s", slot.string);
    std::fputc('\n', stderr);
  }
}

// Empties the ring, so it has to come after debug_print_stab_context. Resetting the slots also
// drops the freed pointers, which the next debug_save_stab would otherwise free a second time.
void debug_free_saved_stabs() {
  for (saved_stab &slot : saved_stabs) {
    std::free(slot.string);
    slot = saved_stab{};
  }
  saved_stab_index = 0;
}

// ---------------------------------------------------------------------------
// Sections.

namespace {

// The whole contents of SECTION with a terminator after them, or NULL after
// "file: section: message".
jorb_byte *read_whole(jorb *handle, asection *section) {
  const jorb_size_type size = section->_raw_size;
  // A section stored in the file cannot be larger than the file, so an impossible size is refused
  // before memory is allocated for it. Sections held in memory or without contents are exempt, and
  // so is a file whose size is reported as 0.
  if ((section->flags & SEC_IN_MEMORY) == 0 && (section->flags & SEC_HAS_CONTENTS) != 0) {
    long file_size = jorb_get_size(handle);
    if (file_size > 0 && size > static_cast<jorb_size_type>(file_size)) {
      jorb_set_error(jorb_error_file_truncated);
      std::fprintf(stderr, "%s: %s: %s\n", jorb_get_filename(handle), section->name, jorb_errmsg(jorb_get_error()));
      return nullptr;
    }
  }
  // The extra byte holds the terminator: a string that starts at any offset below size ends inside
  // the buffer even if the section's last string is cut off. It also makes an empty section a real
  // allocation, so NULL means failure only.
  auto *data = static_cast<jorb_byte *>(libtesk::xmalloc(static_cast<std::size_t>(size) + 1));
  if (!jorb_get_section_contents(handle, section, data, 0, size)) {
    std::fprintf(stderr, "%s: %s: %s\n", jorb_get_filename(handle), section->name, jorb_errmsg(jorb_get_error()));
    std::free(data);
    return nullptr;
  }
  data[size] = 0;
  return data;
}

jorb_vma get32(jorb *handle, const jorb_byte *p) {
  return jorb_big_endian(handle) ? jorb_getb32(p) : jorb_getl32(p);
}

jorb_vma get16(jorb *handle, const jorb_byte *p) {
  return jorb_big_endian(handle) ? jorb_getb16(p) : jorb_getl16(p);
}

// TEXT, or, while it ends in a backslash and NEXT gives the string of the
// entry after it (consuming that entry), TEXT joined without the backslash
// to the strings that follow, in JOINED.
template <typename Next>
const char *join_continued(const char *text, std::string &joined, Next next) {
  // False while text still points at the caller's string; true once it points into joined, whose
  // last character is then the backslash to remove.
  bool is_joined = false;
  while (true) {
    std::size_t length = std::strlen(text);
    if (length == 0 || text[length - 1] != '\\') return text;
    const char *more = next();
    if (more == nullptr) return text;
    if (is_joined)
      joined.pop_back();
    else
      joined.assign(text, length - 1);
    is_joined = true;
    joined += more;
    text = joined.c_str();
  }
}

// Frees a read_whole buffer on every way out of the scope, including the early returns; free
// accepts the NULL of a failed read.
struct buffer_guard {
  jorb_byte *data;
  ~buffer_guard() { std::free(data); }
};

}  // namespace

// Handles both name pairs with one reader, which is begun at the first pair that exists and
// finished once after the loop. A file with neither pair is no error: the result is true and found
// stays as it was. Every failure after the reader has begun and before the finish call abandons
// it.
bool debug_read_stab_sections(jorb *handle, asymbol **symbols, long count, debug_store *store, bool *found) {
  static const char *const pairs[][2] = {{".stab", ".stabstr"}, {"LC_SYMTAB.stabs", "LC_SYMTAB.stabstr"}};
  stab_read_state *reader = nullptr;
  for (const auto &pair : pairs) {
    asection *stab_section = jorb_get_section_by_name(handle, pair[0]);
    asection *string_section = jorb_get_section_by_name(handle, pair[1]);
    if (stab_section == nullptr || string_section == nullptr) continue;

    buffer_guard stabs{read_whole(handle, stab_section)};
    if (stabs.data == nullptr) {
      if (reader != nullptr) stab_reader_abandon(reader);
      return false;
    }
    buffer_guard strings{read_whole(handle, string_section)};
    if (strings.data == nullptr) {
      if (reader != nullptr) stab_reader_abandon(reader);
      return false;
    }
    if (reader == nullptr) {
      reader = stab_reader_begin(store, handle, true, symbols, count);
      if (reader == nullptr) return false;
      *found = true;
    }

    const jorb_size_type stab_size = stab_section->_raw_size;
    const jorb_size_type string_size = string_section->_raw_size;
    if (stab_size % 12 != 0)
      tool_warn(tool_text("%s: %s: section size %lu is not a multiple of 12; the last %u bytes are left out"),
                jorb_get_filename(handle), pair[0], static_cast<unsigned long>(stab_size),
                static_cast<unsigned>(stab_size % 12));

    // The string of an entry: inside the section, or none.
    auto string_at = [&](jorb_vma base, jorb_vma strx, const char **text) {
      // The sum is made in 64 bits so that a large base plus a large strx cannot wrap to a small
      // offset where jorb_vma is narrower.
      const std::uint64_t at = static_cast<std::uint64_t>(base) + strx;
      if (at >= string_size) return false;
      *text = reinterpret_cast<const char *>(strings.data) + at;
      return true;
    };

    jorb_vma base = 0, next_base = 0;
    const jorb_size_type entries = stab_size / 12;
    for (jorb_size_type i = 0; i < entries; i++) {
      const jorb_byte *e = stabs.data + 12 * i;
      const jorb_vma strx = get32(handle, e);
      const int type = e[4];
      const int desc = static_cast<int>(get16(handle, e + 6));
      const jorb_vma value = get32(handle, e + 8);
      // An entry of type 0 opens a new run of strings, and its value is the length of that run.
      // With headers of 100 and then 60, base goes 0, then 100, and next_base 100, then 160; strx
      // 5 after the second header means offset 105.
      if (type == 0) {
        base = next_base;
        next_base += value;
        continue;
      }
      const char *text;
      if (!string_at(base, strx, &text)) {
        std::fprintf(stderr, tool_text("%s: %s: stab entry %ld is corrupt, strx = 0x%x, type = %d\n"),
                     jorb_get_filename(handle), pair[0], static_cast<long>(i), static_cast<unsigned>(strx), type);
        continue;
      }
      std::string joined;
      // The callback advances the loop's own i, so an entry used as a continuation is not read
      // again as an entry of its own. If its string offset is out of range it adds an empty string
      // and the joining ends or goes on from there.
      text = join_continued(text, joined, [&]() -> const char * {
        if (i + 1 >= entries) return nullptr;
        i++;
        const char *next = "";
        string_at(base, get32(handle, stabs.data + 12 * i), &next);
        return next;
      });
      debug_save_stab(type, desc, value, text);
      if (!stab_reader_entry(store, reader, type, desc, value, text)) {
        debug_print_stab_context();
        debug_free_saved_stabs();
        stab_reader_abandon(reader);
        return false;
      }
    }
    debug_free_saved_stabs();
  }
  if (reader != nullptr && !stab_reader_finish(store, reader)) return false;
  return true;
}

// The counterpart of debug_read_stab_sections for stabs kept in the symbol table, where
// symbol_info marks them with type '-'. The reader is begun only at the first such symbol, so a
// table without any leaves found unchanged.
bool debug_read_stab_symbols(jorb *handle, asymbol **symbols, long count, debug_store *store, bool *found) {
  stab_read_state *reader = nullptr;
  for (long i = 0; i < count; i++) {
    symbol_info info;
    jorb_get_symbol_info(handle, symbols[i], &info);
    if (info.type != '-') continue;
    if (reader == nullptr) {
      reader = stab_reader_begin(store, handle, false, symbols, count);
      if (reader == nullptr) return false;
      *found = true;
    }
    std::string joined;
    const char *text = join_continued(info.name != nullptr ? info.name : "", joined, [&]() -> const char * {
      if (i + 1 >= count) return nullptr;
      i++;
      return symbols[i]->name != nullptr ? symbols[i]->name : "";
    });
    const int type = info.stab_type;
    // The cast keeps desc in 0 to 65535, as get16 does for sections; a stored -1 becomes 65535.
    const int desc = static_cast<std::uint16_t>(info.stab_desc);
    debug_save_stab(type, desc, info.value, text);
    if (!stab_reader_entry(store, reader, type, desc, info.value, text)) {
      debug_print_stab_context();
      debug_free_saved_stabs();
      stab_reader_abandon(reader);
      return false;
    }
  }
  debug_free_saved_stabs();
  if (reader != nullptr && !stab_reader_finish(store, reader)) return false;
  return true;
}

// A missing section counts as success with found untouched; found is set only after the records
// have been parsed.
bool debug_read_ieee_records(jorb *handle, debug_store *store, bool *found) {
  asection *section = jorb_get_section_by_name(handle, ".debug");
  if (section == nullptr) return true;
  buffer_guard data{read_whole(handle, section)};
  if (data.data == nullptr) return false;
  if (!ieee_parse_debug_records(store, handle, data.data, section->_raw_size)) return false;
  *found = true;
  return true;
}

// The caller owns the store returned and releases it with debug_destroy. NULL means that a reader
// failed or that nothing was found, and the store is already destroyed then.
debug_store *debug_read_from_file(jorb *handle, asymbol **symbols, long count) {
  debug_store *store = debug_create();
  bool found = false;
  bool ok = debug_read_stab_sections(handle, symbols, count, store, &found);
  const jorb_flavour flavour = jorb_get_flavour(handle);
  if (ok && flavour == jorb_target_aout_flavour) ok = debug_read_stab_symbols(handle, symbols, count, store, &found);
  if (ok && flavour == jorb_target_ieee_flavour) ok = debug_read_ieee_records(handle, store, &found);
  // COFF symbols are a fallback, read only when no stabs were found. The a.out and IEEE steps
  // above do not test found, so they add to whatever the stab sections gave.
  if (ok && !found && flavour == jorb_target_coff_flavour && count > 0) {
    ok = debug_read_coff_symbols(handle, symbols, count, store);
    found = ok;
  }
  if (!ok) {
    debug_destroy(store);
    return nullptr;
  }
  if (!found) {
    tool_warn(tool_text("%s: no recognized debugging information"), jorb_get_filename(handle));
    debug_destroy(store);
    return nullptr;
  }
  return store;
}
