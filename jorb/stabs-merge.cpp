// Merging the stabs of the inputs of a link: one string table for the whole
// output with every entry's string index renumbered into it, the repeated
// stabs of header files that several inputs include identically left out
// (the repeat's opening entry becomes an exclusion entry), and the stabs of
// discarded functions and variables dropped.
#include "jorb/debug-read.h"
#include "jorb/libjorb.h"
#include "jorb/merge.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

// Fields of an entry.
constexpr unsigned int STRDXOFF = 0;
constexpr unsigned int TYPEOFF = 4;
constexpr unsigned int DESCOFF = 6;
constexpr unsigned int VALOFF = 8;

// Types this code looks at.
constexpr int N_FUN = 0x24;
constexpr int N_STSYM = 0x26;
constexpr int N_LCSYM = 0x28;
constexpr int N_BINCL = 0x82;
constexpr int N_EINCL = 0xa2;
constexpr int N_EXCL = 0xc2;

// Marks a removed entry in stridxs. It cannot collide with a real string index, because all ones
// is also what _jorb_stringtab_add returns on failure, and the link stops there.
constexpr jorb_size_type deleted_entry = jorb_vma_all_ones;
constexpr unsigned int include_table_size = 251;

// One distinct version of a header, known by its character sum. A name may have several, for
// instance when macros make the same file expand differently in two inputs.
struct stab_link_includes_totals {
  stab_link_includes_totals *next;
  jorb_vma total;
};

struct stab_link_includes_entry {
  // Must stay the first member: the hash table deals in pointers to root, and the code casts them
  // straight to the whole entry.
  jorb_hash_entry root;
  stab_link_includes_totals *totals;
};

struct stab_link_includes_table {
  jorb_hash_table root;
};

// A change to one header-opening entry, noted while linking and applied when the section is
// written. The offset counts from the start of the raw input section, before anything is removed.
struct stab_excl_list {
  stab_excl_list *next;
  jorb_size_type offset;
  jorb_vma val;
  int type;
};

// What the passes over one input section leave for each other: linking creates it, discarding
// marks more entries in it, and writing and offset mapping read it.
struct stab_section_info {
  stab_excl_list *excls;
  jorb_size_type *cumulative_skips;  // null, or one per entry
  // Holds the entry's index in the merged string table, or deleted_entry. During linking 0 also
  // means "not decided yet"; afterwards it is simply the empty string.
  jorb_size_type *stridxs;           // one per entry
  jorb_size_type count;              // entries
};

// State shared by all inputs of one link. It lives in the memory of the first input that had
// usable stabs, so that handle has to last until the strings are written.
struct stab_info {
  jorb_strtab_hash *strings;
  stab_link_includes_table includes;
  asection *stabstr;
};

jorb_hash_entry *stab_link_includes_newfunc(jorb_hash_entry *entry, jorb_hash_table *table,
                                            const char *string) {
  // A null entry means that no caller has allocated one yet, so room is taken for the larger
  // derived entry before the base initializer fills in its root.
  if (entry == nullptr) {
    entry = static_cast<jorb_hash_entry *>(
        jorb_hash_allocate(table, sizeof(stab_link_includes_entry)));
    if (entry == nullptr) return nullptr;
  }
  entry = jorb_hash_newfunc(entry, table, string);
  if (entry == nullptr) return nullptr;
  reinterpret_cast<stab_link_includes_entry *>(entry)->totals = nullptr;
  return entry;
}

// A section sent to the absolute output section has been dropped from the link. One with no output
// section at all does not count as discarded.
bool discarded(const asection *s) {
  return s->output_section != nullptr && jorb_is_abs_section(s->output_section);
}

// The whole raw contents in a block of jorb_malloc, with one more byte that
// is always null, so a string running to the end of a string section stops
// there instead of past it.
jorb_byte *read_contents(jorb *ajorb, asection *sec) {
  if (!_jorb_section_size_plausible(ajorb, sec)) return nullptr;
  auto size = jorb_checked_add<jorb_size_type>(sec->_raw_size, 1);
  if (!size) {
    jorb_set_error(jorb_error_no_memory);
    return nullptr;
  }
  auto *buf = static_cast<jorb_byte *>(jorb_malloc(*size));
  if (buf == nullptr) return nullptr;
  buf[sec->_raw_size] = 0;
  if (!jorb_get_section_contents(ajorb, sec, buf, 0, sec->_raw_size)) {
    std::free(buf);
    return nullptr;
  }
  return buf;
}

void bad_string_index(jorb *ajorb, asection *stabsec, jorb_size_type offset) {
  (*_jorb_error_handler)(JORB_TEXT("%s(%s+0x%lx): Stabs entry has invalid string index."),
                         jorb_archive_filename(ajorb), stabsec->name,
                         static_cast<unsigned long>(offset));
  jorb_set_error(jorb_error_bad_value);
}

// The string of an entry with the given base, or null when it lies outside
// the string section.
const char *entry_string(jorb *ajorb, const jorb_byte *sym, jorb_size_type base,
                         const jorb_byte *strbuf, jorb_size_type strsize) {
  // The sum is checked because both parts come from the file. With strsize 100, offset 99 is
  // accepted and 100 refused, even though the buffer has its extra null there.
  auto off = jorb_checked_add<jorb_size_type>(base, ajorb->xvec->jorb_getx32(sym + STRDXOFF));
  if (!off || *off >= strsize) return nullptr;
  return reinterpret_cast<const char *>(strbuf + *off);
}

// Bytes of deleted entries before each entry.
jorb_boolean compute_skips(jorb *ajorb, stab_section_info *secinfo) {
  // Both linking and discarding may get here for the same section. The second call reuses the
  // array and recounts from every deleted entry, not just the new ones.
  if (secinfo->cumulative_skips == nullptr) {
    auto bytes = jorb_checked_mul<jorb_size_type>(secinfo->count, sizeof(jorb_size_type));
    if (!bytes) {
      jorb_set_error(jorb_error_no_memory);
      return false;
    }
    secinfo->cumulative_skips = static_cast<jorb_size_type *>(jorb_alloc(ajorb, *bytes));
    if (secinfo->cumulative_skips == nullptr) return false;
  }
  // With 12-byte entries marked keep, delete, delete, keep, the array becomes 0, 0, 12, 24: a
  // deleted entry counts only for those after it.
  jorb_size_type offset = 0;
  for (jorb_size_type i = 0; i < secinfo->count; i++) {
    secinfo->cumulative_skips[i] = offset;
    if (secinfo->stridxs[i] == deleted_entry) offset += STABSIZE;
  }
  // Callers come here only after deleting at least one entry. With nothing deleted the array stays
  // null, which the offset mapping reads as "unchanged".
  JORB_ASSERT(offset != 0);
  return true;
}

}  // namespace

jorb_boolean _jorb_link_section_stabs(jorb *ajorb, void **psinfo, asection *stabsec,
                                      asection *stabstrsec, void **psecinfo) {
  // The early returns report success without touching *psecinfo. If it is null, the section is
  // later written unchanged.
  if (stabsec->_raw_size == 0 || stabstrsec->_raw_size == 0) return true;
  // Anything else the merging cannot use is linked as it stands.
  if (stabsec->_raw_size % STABSIZE != 0) return true;
  if ((stabstrsec->flags & SEC_RELOC) != 0) return true;
  if (discarded(stabsec) || discarded(stabstrsec)) return true;

  bool first = false;
  // The first usable input sets up the shared state. *psinfo is assigned only once every part
  // exists, so a failure halfway leaves it as it was and frees the two tables, which are not in
  // the handle's memory.
  if (*psinfo == nullptr) {
    auto *sinfo = static_cast<stab_info *>(jorb_zalloc(ajorb, sizeof(stab_info)));
    if (sinfo == nullptr) return false;
    sinfo->strings = _jorb_stringtab_init();
    if (sinfo->strings == nullptr) return false;
    // Index 0 is the empty string.
    if (_jorb_stringtab_add(sinfo->strings, "", true, true) == jorb_vma_all_ones ||
        !jorb_hash_table_init_n(&sinfo->includes.root, stab_link_includes_newfunc,
                                include_table_size)) {
      _jorb_stringtab_free(sinfo->strings);
      return false;
    }
    sinfo->stabstr = jorb_make_section_anyway(ajorb, ".stabstr");
    if (sinfo->stabstr == nullptr) {
      jorb_hash_table_free(&sinfo->includes.root);
      _jorb_stringtab_free(sinfo->strings);
      return false;
    }
    sinfo->stabstr->flags |= SEC_HAS_CONTENTS | SEC_READONLY | SEC_DEBUGGING;
    *psinfo = sinfo;
    // This is the first file: its header entry is the one kept.
    first = true;
  }
  auto *sinfo = static_cast<stab_info *>(*psinfo);

  const jorb_size_type count = stabsec->_raw_size / STABSIZE;
  auto *secinfo = static_cast<stab_section_info *>(jorb_zalloc(ajorb, sizeof(stab_section_info)));
  if (secinfo == nullptr) return false;
  auto idx_bytes = jorb_checked_mul<jorb_size_type>(count, sizeof(jorb_size_type));
  if (!idx_bytes) {
    jorb_set_error(jorb_error_no_memory);
    return false;
  }
  // Must start zeroed, since the main loop takes any nonzero slot as already decided by an earlier
  // header exclusion.
  secinfo->stridxs = static_cast<jorb_size_type *>(jorb_zalloc(ajorb, *idx_bytes));
  if (secinfo->stridxs == nullptr) return false;
  secinfo->count = count;
  *psecinfo = secinfo;

  jorb_byte *stabbuf = read_contents(ajorb, stabsec);
  if (stabbuf == nullptr) return false;
  jorb_byte *stabstrbuf = read_contents(ajorb, stabstrsec);
  if (stabstrbuf == nullptr) {
    std::free(stabbuf);
    return false;
  }
  auto fail = [&]() -> jorb_boolean {
    std::free(stabbuf);
    std::free(stabstrbuf);
    return false;
  };
  const jorb_size_type strsize = stabstrsec->_raw_size;
  const jorb_byte *symend = stabbuf + stabsec->_raw_size;

  jorb_size_type skip = 0;
  // String offsets in an entry are relative to its block. If two header entries have values 100
  // and 60, the first block's strings start at 0, the second's at 100, and a third's would start
  // at 160.
  jorb_size_type stroff = 0;
  jorb_size_type next_stroff = 0;
  jorb_size_type i = 0;
  for (const jorb_byte *sym = stabbuf; sym < symend; sym += STABSIZE, i++) {
    // Entries deleted with an excluded header are passed over.
    if (secinfo->stridxs[i] != 0) continue;

    const int type = sym[TYPEOFF];
    if (type == 0) {
      // The header entry of a file's block: its value is the size of that
      // file's strings.  Only the link's first one survives.
      stroff = next_stroff;
      next_stroff += ajorb->xvec->jorb_getx32(sym + VALOFF);
      // The string bases above are moved on before the header is dropped, because the entries that
      // follow still need them to find their strings.
      if (!first) {
        secinfo->stridxs[i] = deleted_entry;
        ++skip;
        continue;
      }
      first = false;
    }

    const char *string = entry_string(ajorb, sym, stroff, stabstrbuf, strsize);
    if (string == nullptr) {
      bad_string_index(ajorb, stabsec, static_cast<jorb_size_type>(sym - stabbuf));
      return fail();
    }
    // Equal strings from any input share one index, and the copy is needed because stabstrbuf is
    // freed before this function returns.
    jorb_size_type idx = _jorb_stringtab_add(sinfo->strings, string, true, true);
    if (idx == jorb_vma_all_ones) return fail();
    secinfo->stridxs[i] = idx;

    if (type != N_BINCL) continue;

    // A header's stabs are identified by the characters of their strings,
    // leaving out the file numbers of type references, which differ from
    // one input to another.
    jorb_vma sum = 0;
    // Only strings at depth 0 count. A nested header adds nothing to the sum of the one around it,
    // and is judged by itself when the outer loop reaches its own opening entry.
    int nest = 0;
    for (const jorb_byte *incl = sym + STABSIZE; incl < symend; incl += STABSIZE) {
      const int incl_type = incl[TYPEOFF];
      if (incl_type == 0) break;
      if (incl_type == N_EINCL) {
        if (nest == 0) break;
        --nest;
      } else if (incl_type == N_BINCL) {
        ++nest;
      } else if (nest == 0) {
        const char *str = entry_string(ajorb, incl, stroff, stabstrbuf, strsize);
        if (str == nullptr) {
          bad_string_index(ajorb, stabsec, static_cast<jorb_size_type>(incl - stabbuf));
          return fail();
        }
        for (; *str != '\0'; str++) {
          // "(1,2)" and "(7,2)" both give 40 + 44 + 50 + 41 = 175, since the digits right after
          // the parenthesis are skipped while the type number still counts.
          sum += static_cast<signed char>(*str);
          if (*str == '(') {
            // Skip the file number.
            while (std::isdigit(static_cast<unsigned char>(str[1]))) ++str;
          }
        }
      }
    }

    auto *incl_entry = reinterpret_cast<stab_link_includes_entry *>(
        jorb_hash_lookup(&sinfo->includes.root, string, true, true));
    if (incl_entry == nullptr) return fail();

    // Recorded for kept headers too, so that the kept opening entry and its later exclusions carry
    // the same sum in their value field and a debugger can pair them.
    auto *ne = static_cast<stab_excl_list *>(jorb_alloc(ajorb, sizeof(stab_excl_list)));
    if (ne == nullptr) return fail();
    ne->offset = static_cast<jorb_size_type>(sym - stabbuf);
    ne->val = sum;
    ne->type = N_BINCL;
    ne->next = secinfo->excls;
    secinfo->excls = ne;

    // A header counts as repeated when both its name and its sum match one seen before, whether in
    // an earlier input or earlier in this one.
    stab_link_includes_totals *t = incl_entry->totals;
    while (t != nullptr && t->total != sum) t = t->next;
    if (t == nullptr) {
      // Contents not seen before: kept.
      t = static_cast<stab_link_includes_totals *>(
          jorb_hash_allocate(&sinfo->includes.root, sizeof(stab_link_includes_totals)));
      if (t == nullptr) return fail();
      t->total = sum;
      t->next = incl_entry->totals;
      incl_entry->totals = t;
      continue;
    }

    // Already in the output: the header's own stabs go, up to and
    // including its closing entry.
    ne->type = N_EXCL;
    // Nested headers are left undecided here. For open A, x, open B, y, close B, z, close A, this
    // removes x, z and close A; B's entries wait for the outer loop, which may keep them even
    // though A is excluded.
    nest = 0;
    // Moves in step with incl, so that it names the slot of the entry being examined.
    jorb_size_type incl_i = i + 1;
    for (const jorb_byte *incl = sym + STABSIZE; incl < symend; incl += STABSIZE, incl_i++) {
      const int incl_type = incl[TYPEOFF];
      // The next file's header ends an unclosed include; deleting it
      // would lose that file's string base.
      if (incl_type == 0) break;
      if (incl_type == N_EINCL) {
        if (nest == 0) {
          secinfo->stridxs[incl_i] = deleted_entry;
          ++skip;
          break;
        }
        --nest;
      } else if (incl_type == N_BINCL) {
        ++nest;
      } else if (nest == 0) {
        secinfo->stridxs[incl_i] = deleted_entry;
        ++skip;
      }
    }
  }

  std::free(stabbuf);
  std::free(stabstrbuf);

  // Ten entries with three skipped leave seven. The raw size stays as it was, because later passes
  // still read the input by its original layout.
  stabsec->_cooked_size = (count - skip) * STABSIZE;
  if (stabsec->_cooked_size == 0) stabsec->flags |= SEC_EXCLUDE;
  // The strings in use are now in the merged table, so this input's own string section must not
  // reach the output as well.
  stabstrsec->flags |= SEC_EXCLUDE;
  // Refreshed after each input, as the shared table may have grown; layout needs the total once
  // the last input is in.
  sinfo->stabstr->_cooked_size = _jorb_stringtab_size(sinfo->strings);

  if (skip != 0 && !compute_skips(ajorb, secinfo)) return false;
  return true;
}

// Runs after linking, on the slots it filled. True means that the section shrank; false covers
// both nothing removed and a failure to read it or to allocate.
jorb_boolean _jorb_discard_section_stabs(jorb *ajorb, asection *stabsec, void *psecinfo,
                                         jorb_boolean (*reloc_symbol_deleted_p)(jorb_vma, void *),
                                         void *cookie) {
  if (stabsec->_raw_size == 0 || stabsec->_raw_size % STABSIZE != 0) return false;
  if (discarded(stabsec)) return false;
  auto *secinfo = static_cast<stab_section_info *>(psecinfo);
  // The slots are indexed by entry number, so the section must still have the number of entries it
  // had when it was linked.
  if (secinfo == nullptr || secinfo->count != stabsec->_raw_size / STABSIZE) return false;

  jorb_byte *stabbuf = read_contents(ajorb, stabsec);
  if (stabbuf == nullptr) return false;

  // Outside a function, keeping one, deleting one.
  enum { outside, keeping, deleting } state = outside;
  jorb_size_type skip = 0;
  const jorb_byte *symend = stabbuf + stabsec->_raw_size;
  jorb_size_type i = 0;
  for (const jorb_byte *sym = stabbuf; sym < symend; sym += STABSIZE, i++) {
    // Entries already gone are not counted again in skip and do not change the state.
    if (secinfo->stridxs[i] == deleted_entry) continue;
    const int type = sym[TYPEOFF];
    // The raw offset of the value field, which is where a relocation naming the function or
    // variable would apply; the callback is asked about that position.
    const jorb_vma value_at = static_cast<jorb_vma>(sym - stabbuf) + VALOFF;

    if (type == N_FUN) {
      // An N_FUN without a name closes a function, and this tests the string offset from the
      // input, not the merged index.
      if (ajorb->xvec->jorb_getx32(sym + STRDXOFF) == 0) {
        // The end of a function.
        if (state != keeping) {
          // The closing entry goes with a deleted function, and also when no function is open.
          secinfo->stridxs[i] = deleted_entry;
          ++skip;
        }
        state = outside;
        continue;
      }
      // A named N_FUN decides afresh, so a function with no closing entry ends where the next one
      // starts.
      state = reloc_symbol_deleted_p(value_at, cookie) ? deleting : keeping;
    }

    if (state == deleting) {
      secinfo->stridxs[i] = deleted_entry;
      ++skip;
    } else if (state == outside && (type == N_STSYM || type == N_LCSYM) &&
               reloc_symbol_deleted_p(value_at, cookie)) {
      // File-scope statics are tested one by one. Those inside a kept function are not tested and
      // stay with it.
      secinfo->stridxs[i] = deleted_entry;
      ++skip;
    }
  }
  std::free(stabbuf);

  if (skip == 0) return false;
  jorb_size_type removed = skip * STABSIZE;
  // skip counts only this pass, so it is taken off what linking left. The sizes are unsigned, and
  // the comparison keeps the result from wrapping below zero.
  stabsec->_cooked_size = stabsec->_cooked_size > removed ? stabsec->_cooked_size - removed : 0;
  if (stabsec->_cooked_size == 0) stabsec->flags |= SEC_EXCLUDE;
  if (!compute_skips(ajorb, secinfo)) return false;
  return true;
}

jorb_boolean _jorb_write_section_stabs(jorb *output_jorb, void **psinfo, asection *stabsec,
                                       void **psecinfo, jorb_byte *contents) {
  auto *secinfo = static_cast<stab_section_info *>(*psecinfo);
  if (secinfo == nullptr)
    return jorb_set_section_contents(output_jorb, stabsec->output_section, contents,
                                     static_cast<file_ptr>(stabsec->output_offset),
                                     stabsec->_raw_size);

  auto *sinfo = static_cast<stab_info *>(*psinfo);
  const jorb_target *out = output_jorb->xvec;
  const jorb_size_type raw = stabsec->_raw_size;

  // Has to come before the compaction below: the offsets refer to the raw layout, and afterwards
  // the entries have moved.
  for (stab_excl_list *e = secinfo->excls; e != nullptr; e = e->next) {
    JORB_ASSERT(e->offset < raw);
    if (e->offset >= raw || raw - e->offset < STABSIZE) continue;
    jorb_byte *excl_sym = contents + e->offset;
    out->jorb_putx32(e->val, excl_sym + VALOFF);
    excl_sym[TYPEOFF] = static_cast<jorb_byte>(e->type);
  }

  // Kept entries slide down over deleted ones in the caller's buffer. tosym never passes sym, so
  // no entry is overwritten before it has been read.
  jorb_byte *tosym = contents;
  jorb_size_type i = 0;
  for (jorb_byte *sym = contents; sym < contents + raw && i < secinfo->count;
       sym += STABSIZE, i++) {
    if (secinfo->stridxs[i] == deleted_entry) continue;
    if (tosym != sym) std::memmove(tosym, sym, STABSIZE);
    out->jorb_putx32(secinfo->stridxs[i], tosym + STRDXOFF);
    if (tosym[TYPEOFF] == 0) {
      // One header for the whole output: all its strings, all its entries.
      JORB_ASSERT(tosym == contents);
      // The table must have its final size by now, so every input has to be linked before the
      // first section is written, and the strings released only after the last.
      out->jorb_putx32(sinfo != nullptr ? _jorb_stringtab_size(sinfo->strings) : 0,
                       tosym + VALOFF);
      // The header does not count itself: an output section of 1200 bytes holds 100 entries of 12
      // bytes, and 99 is stored.
      out->jorb_putx16(stabsec->output_section->_raw_size / STABSIZE - 1, tosym + DESCOFF);
    }
    tosym += STABSIZE;
  }
  // Ties this loop to the sizes computed while linking and discarding: each slot marked deleted
  // must have been taken off the cooked size exactly once.
  JORB_ASSERT(static_cast<jorb_size_type>(tosym - contents) == stabsec->_cooked_size);

  return jorb_set_section_contents(output_jorb, stabsec->output_section, contents,
                                   static_cast<file_ptr>(stabsec->output_offset),
                                   stabsec->_cooked_size);
}

jorb_boolean _jorb_write_stab_strings(jorb *output_jorb, void **psinfo) {
  auto *sinfo = static_cast<stab_info *>(*psinfo);
  if (sinfo == nullptr || sinfo->strings == nullptr) return true;

  // The null strings pointer makes a later call return at once. sinfo itself is not freed, being
  // part of a handle's memory.
  auto release = [&] {
    _jorb_stringtab_free(sinfo->strings);
    sinfo->strings = nullptr;
    jorb_hash_table_free(&sinfo->includes.root);
  };

  asection *os = sinfo->stabstr->output_section;
  // With the merged section dropped from the output there is nothing to write, but the tables
  // still have to be freed.
  if (os == nullptr || jorb_is_abs_section(os)) {
    release();
    return true;
  }
  jorb_size_type size = _jorb_stringtab_size(sinfo->strings);
  JORB_ASSERT(sinfo->stabstr->output_offset + size <= os->_raw_size);

  auto position = jorb_checked_add<file_ptr>(os->filepos,
                                             static_cast<file_ptr>(sinfo->stabstr->output_offset));
  if (!position || jorb_seek(output_jorb, *position, SEEK_SET) != 0) return false;
  if (!_jorb_stringtab_emit(output_jorb, sinfo->strings)) return false;
  release();
  return true;
}

// Maps an offset in the raw input section to its place in the shrunk one, or to all ones when its
// entry was removed.
jorb_vma _jorb_stab_section_offset(jorb *, void **, asection *stabsec, void **psecinfo,
                                   jorb_vma offset) {
  auto *secinfo = static_cast<stab_section_info *>(*psecinfo);
  if (secinfo == nullptr) return offset;
  // Past the end the offset moves with the end of the shrunk section.
  if (offset >= stabsec->_raw_size) return offset - stabsec->_raw_size + stabsec->_cooked_size;
  if (secinfo->cumulative_skips != nullptr) {
    // Continuing the keep, delete, delete, keep example, offset 40 lies in entry 3, which has 24
    // bytes removed before it, so it becomes 16: the same field, now in the second entry.
    jorb_size_type i = offset / STABSIZE;
    if (i >= secinfo->count) return offset;
    if (secinfo->stridxs[i] == deleted_entry) return jorb_vma_all_ones;
    return offset - secinfo->cumulative_skips[i];
  }
  return offset;
}
