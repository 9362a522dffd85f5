// Shared by the readers of debugging data (DWARF 1, DWARF 2, stabs, debug
// links): whole-section reads that refuse sizes the file cannot hold, the
// handle's symbol table kept in its memory, LEB128 fields, the rule for
// absolute source paths, and an allocator that puts standard containers in
// a handle's memory so they vanish with the handle.
#pragma once

#include "jorb/debug-lines.h"
#include "jorb/libjorb.h"
#include "jorb/reader.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

// ---------------------------------------------------------------------------
// The nearest-line lookups behind a format's find-nearest-line operation.
// Each keeps what it has read in a record of the handle's memory whose
// pointer the caller keeps in `pinfo` (NULL before the first call).

// DWARF 2 data.  `addr_size` is the size of a unit-length field: 0 or 4 for
// 4 bytes, or 8.
jorb_boolean _jorb_dwarf2_find_nearest_line(jorb *ajorb, asection *section, asymbol **symbols,
                                            jorb_vma offset, const char **filename_ptr,
                                            const char **functionname_ptr,
                                            unsigned int *linenumber_ptr, unsigned int addr_size,
                                            void **pinfo);

// DWARF 1 data (".debug" and ".line").
jorb_boolean _jorb_dwarf1_find_nearest_line(jorb *ajorb, asection *section, asymbol **symbols,
                                            jorb_vma offset, const char **filename_ptr,
                                            const char **functionname_ptr,
                                            unsigned int *linenumber_ptr, void **pinfo);

// Stabs (".stab" and ".stabstr").  True unless reading failed; `*pfound`
// tells whether the address was found.
jorb_boolean _jorb_stab_section_find_nearest_line(jorb *ajorb, asymbol **symbols, asection *section,
                                                  jorb_vma offset, jorb_boolean *pfound,
                                                  const char **pfilename, const char **pfnname,
                                                  unsigned int *pline, void **pinfo);

// ---------------------------------------------------------------------------
// Reading debugging sections.

// The whole raw contents of `section` in memory of the handle, or NULL with
// the error set (an empty section gives a one-byte block).  A failed read is
// reported, never handed on as contents.
jorb_byte *_jorb_read_section_whole(jorb *ajorb, asection *section);

// Section contents with their relocations applied as
// jorb_simple_get_relocated_section_contents does, but with each section
// whose index `bases` covers placed that far past its own start.  In a
// relocatable object every section starts at 0, so a reader that must tell
// one section's code from another's gives each a place of its own.
jorb_byte *_jorb_simple_relocated_contents_placed(jorb *ajorb, asection *section, jorb_byte *outbuf,
                                                  asymbol **symbol_table, std::span<const jorb_vma> bases);

// The handle's symbol table, read into memory of the handle, where it stays
// until the handle is closed (relocations read with it point into it); the
// caller keeps it for later calls.  NULL when reading failed.
asymbol **_jorb_debug_symbol_table(jorb *ajorb);

// A name that begins with "/" or "\" or with a drive letter and a colon.
bool _jorb_absolute_source_path(const char *name);

// Address ranges in a priority order (as in a list searched from its head),
// turned into disjoint segments that each name the first range of the list
// holding their addresses: one binary search then answers what a walk down
// the list would.
struct jorb_range_entry {
  jorb_vma low;
  jorb_vma high;  // exclusive; a range with high <= low holds nothing
  const void *payload;
};
struct jorb_range_index {
  jorb_range_entry *segments;  // in memory of the handle
  std::size_t count;
  // The payload of the first range in list order holding `addr`, or NULL.
  const void *lookup(jorb_vma addr) const;
};
// Builds the index in memory of `ajorb`; false when memory ran out.
bool _jorb_build_range_index(jorb *ajorb, const std::vector<jorb_range_entry> &list,
                             jorb_range_index &out);

namespace jorb_io {

// LEB128 fields of at most 32 bits: bits beyond 32 are dropped; a signed
// value is sign-extended from its last byte when fewer than 32 bits came.
// False (the reader failed) when the field runs past the end.
bool uleb32(Reader &r, std::uint32_t &out);
bool sleb32(Reader &r, std::int32_t &out);

}  // namespace jorb_io

// Puts a standard container's nodes in a handle's memory.  Nothing is ever
// freed one by one: the whole lot goes when the handle is closed, so such a
// container needs no destructor call.
template <class T>
struct jorb_arena_allocator {
  using value_type = T;
  jorb *owner;
  explicit jorb_arena_allocator(jorb *o) : owner(o) {}
  template <class U>
  jorb_arena_allocator(const jorb_arena_allocator<U> &o) : owner(o.owner) {}
  T *allocate(std::size_t n) {
    auto bytes = jorb_checked_mul<jorb_size_type>(static_cast<jorb_size_type>(n), sizeof(T));
    void *p = bytes ? jorb_alloc(owner, *bytes) : nullptr;
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T *>(p);
  }
  void deallocate(T *, std::size_t) {}
  template <class U>
  bool operator==(const jorb_arena_allocator<U> &o) const {
    return owner == o.owner;
  }
};
