// Private to the object-file library and its back ends: the open-file cache,
// checked size arithmetic, message translation and the hooks through which
// the ELF layer answers generic per-handle queries.
#pragma once

#include "jorb/jorb.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <limits>
#include <optional>

// Messages of the library go through its own text domain.
const char *_jorb_text(const char *message);
#define JORB_TEXT(message) _jorb_text(message)

// ---------------------------------------------------------------------------
// Checked arithmetic for sizes and counts that come from files.

template <class T>
std::optional<T> jorb_checked_add(T a, T b) {
  T r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}
template <class T>
std::optional<T> jorb_checked_mul(T a, T b) {
  T r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

// True when `offset` + `count` lies within `size` without wrapping.
inline bool jorb_range_within(jorb_vma offset, jorb_vma count, jorb_vma size) {
  return offset <= size && count <= size - offset;
}

// ---------------------------------------------------------------------------
// The open-file cache (at most this many files open at once).

inline constexpr int JORB_CACHE_MAX_OPEN = 10;

extern jorb *jorb_last_cache;
// Opens AJORB's file by name; GIVEN, when set, is the status the caller
// has just read by name (see jorb_cache_map).
std::FILE *jorb_open_file(jorb *ajorb, const struct stat *given = nullptr);
// The first open of AJORB's file by name: as jorb_open_file, but a file the
// thread reading ahead read whole is held without a stream.  False when it
// cannot be opened.
jorb_boolean jorb_open_first(jorb *ajorb, const struct stat *given = nullptr);
jorb_boolean jorb_cache_init(jorb *ajorb);
jorb_boolean jorb_cache_close(jorb *ajorb);
// Serves AJORB's reads of its first SIZE bytes from DATA (which the caller
// keeps until the window ends) and then ends that again; a handle read by
// name lets go of its file at the end, as its stream lags behind.
void jorb_read_window_begin(jorb *ajorb, const jorb_byte *data, jorb_size_type size);
void jorb_read_window_end(jorb *ajorb);

// Gives the just-opened file F of AJORB a large stdio buffer (fewer system
// calls and seeks inside it that need none), freed when the file is closed.
void jorb_cache_give_buffer(jorb *ajorb, std::FILE *f);
std::FILE *jorb_cache_lookup_worker(jorb *ajorb);
// Whether files only read are mapped (on by default; off, they are read
// through stdio as pipes are).
extern bool jorb_map_files;
// Maps the file F just opened for AJORB when it is a regular file only read
// (once: a file the cache reopens keeps its mapping); otherwise it stays read
// through F.  The mapping goes with the handle, and so does the file's
// status as it was when the bytes were taken.  A status GIVEN by the caller,
// read by name just before F was opened, stands for a small file's own when
// the file still holds that many bytes.
void jorb_cache_map(jorb *ajorb, std::FILE *f, const struct stat *given = nullptr);
// A small regular file of the status GIVEN (read by name just before) read
// whole into AJORB's map through a descriptor let go at once, so no stream
// is made and none is left for the cache to close: false, with nothing
// changed, when it cannot be so (it is large, no longer that size, cannot
// be opened), and the file is then opened as usual.
jorb_boolean jorb_cache_read_known(jorb *ajorb, const struct stat &given);
void jorb_cache_unmap(jorb *ajorb);

// A whole file opened for both reading and writing.  Its writes are kept
// (_jorb_update_write, at the handle's position, inside the file's length)
// and laid over what is read (_jorb_update_overlay, bytes from file position
// START); closing writes the file again with them (_jorb_update_commit:
// through a new file beside it renamed over it, refused for a name that is a
// link or no longer leads to the file opened).
bool _jorb_update_handle(const jorb *ajorb);
jorb_size_type _jorb_update_write(jorb *ajorb, const void *ptr, jorb_size_type size);
void _jorb_update_overlay(jorb *ajorb, ufile_ptr start, void *buffer, jorb_size_type count);
jorb_boolean _jorb_update_commit(jorb *ajorb);
void _jorb_update_free(jorb *ajorb);

// Writing a big output behind its producer: from _jorb_write_behind_begin
// (which may decline, leaving the stream to write) to _jorb_write_behind_end,
// the handle's writes and seeks are gathered into large pieces that a thread
// puts into the file (or, not ON_A_THREAD, the producer as each is full),
// each byte as the last write before the end left it.  Any other use of the
// handle ends it first.  End gives FALSE (a system-call error, errno kept)
// when a write failed.
jorb_boolean _jorb_write_behind_begin(jorb *ajorb, bool on_a_thread = true);
jorb_boolean _jorb_write_behind_end(jorb *ajorb);
jorb_size_type _jorb_write_behind_write(jorb *ajorb, const void *ptr, jorb_size_type size);
// Writes SIZE bytes at PTR at the handle's position without copying them:
// the caller leaves them as they are until the writer's thread calls
// RETURNED(LOAN), which it does for every loan, written or not.  FALSE
// (nothing done) when the handle is not written behind.
jorb_boolean _jorb_write_behind_lend(jorb *ajorb, const void *ptr, jorb_size_type size, void (*returned)(void *),
                                     void *loan);
// Test hook: how many handles have been written behind.
extern std::size_t jorb_write_behind_used;

inline std::FILE *jorb_cache_lookup(jorb *ajorb) {
  return ajorb == jorb_last_cache ? static_cast<std::FILE *>(ajorb->iostream)
                                  : jorb_cache_lookup_worker(ajorb);
}

// Gives BLOCK back to the handle's arena when it is a block of its own
// chunk and the last thing allocated there, so that nothing made after it
// goes with it; FALSE, and nothing done, otherwise.
jorb_boolean _jorb_release_if_last(jorb *ajorb, void *block);

// ---------------------------------------------------------------------------
// Reading a region of the file.

// Reads `size` bytes at `position` into memory of the handle.  The size is
// checked against the file's length before anything is allocated, so a
// lying header cannot ask for more memory than the file holds.  NULL with
// jorb_error_file_truncated (or the I/O error) on failure.
jorb_byte *_jorb_alloc_and_read(jorb *ajorb, file_ptr position, jorb_size_type size);
// The same into a block of jorb_malloc that the caller frees.
jorb_byte *_jorb_malloc_and_read(jorb *ajorb, file_ptr position, jorb_size_type size);
// Whether reads of AJORB come from a mapping of the file (its archive's for
// a member), so _jorb_view_region can give them in place.
inline const jorb *jorb_mapping_of(const jorb *ajorb) {
  const jorb *owner = ajorb->my_archive != nullptr ? ajorb->my_archive : ajorb;
  return owner->map != nullptr && (ajorb->flags & JORB_IN_MEMORY) == 0 ? owner : nullptr;
}
// The `size` bytes at `position` of a mapped handle, in place and
// read-only; the handle's position moves past them as after a read.  NULL
// with jorb_error_file_truncated when they run past the file.
const jorb_byte *_jorb_view_region(jorb *ajorb, file_ptr position, jorb_size_type size);
// The same without moving the handle's position: for looking ahead at bytes
// a later pass reads in its turn.
const jorb_byte *_jorb_peek_region(jorb *ajorb, file_ptr position, jorb_size_type size);
// Reads `size` bytes at `position` into BUFFER as a read of the handle
// would, but from the file itself where the handle maps it: for bytes read
// once and not kept, whose mapped pages would otherwise stay with the
// process.  FALSE with the error recorded when they are not all there.
jorb_boolean _jorb_read_unmapped(jorb *ajorb, file_ptr position, jorb_size_type size, void *buffer);
// Whether `size` bytes at `position` lie within the file; sets
// jorb_error_file_truncated when not.
jorb_boolean _jorb_region_in_file(jorb *ajorb, file_ptr position, jorb_size_type size);

// ---------------------------------------------------------------------------
// Generic queries that only the ELF layer answers.  The ELF layer installs
// its hooks from jorb_init; until then ELF handles answer like any other.

struct jorb_elf_generic_hooks {
  unsigned int (*get_gp_size)(jorb *);
  void (*set_gp_size)(jorb *, unsigned int);
  jorb_vma (*get_gp_value)(jorb *);
  void (*set_gp_value)(jorb *, jorb_vma);
  int (*get_arch_size)(jorb *);
  int (*get_sign_extend_vma)(jorb *);
  jorb_boolean (*alt_mach_code)(jorb *, int alternative);
  jorb_boolean (*record_phdr)(jorb *, unsigned long type, jorb_boolean flags_valid, flagword flags,
                              jorb_boolean at_valid, jorb_vma at, jorb_boolean includes_filehdr,
                              jorb_boolean includes_phdrs, unsigned int count, asection **secs);
  void (*sprintf_vma)(jorb *, char *buffer, jorb_vma value);
  void (*fprintf_vma)(jorb *, void *stream, jorb_vma value);
  jorb_size_type (*reading_bytes)(jorb *);
};
// Installed by the first ELF handle made, which may be on any of a link's
// threads reading inputs.
extern std::atomic<const jorb_elf_generic_hooks *> _jorb_elf_hooks;

inline const jorb_elf_generic_hooks *jorb_elf_hooks_for(const jorb *ajorb) {
  return ajorb->xvec->flavour == jorb_target_elf_flavour ? _jorb_elf_hooks.load(std::memory_order_acquire)
                                                           : nullptr;
}

// Called as a handle is deleted: a member leaves its archive's cache of
// opened members, and an archive closes the members still open.
void _jorb_archive_handle_deleted(jorb *ajorb);

// Section-table bucket counts.
inline constexpr unsigned int JORB_SECTION_TABLE_SIZE = 7;

// The handle is about to make about COUNT sections: a table of names not
// made yet is made with buckets for that many rather than grown to them.
void jorb_section_table_expect(jorb *ajorb, unsigned int count);

// The section-entry constructor's table holds sections of one handle.
asection *jorb_section_from_entry(jorb_hash_entry *entry);

// Sets the data and header byte order of T and the swap routines that go
// with it.
constexpr void jorb_vector_byte_order(jorb_target &t, jorb_endian order) {
  const bool little = order == JORB_ENDIAN_LITTLE;
  t.byteorder = t.header_byteorder = order;
  t.jorb_getx64 = t.jorb_h_getx64 = little ? jorb_getl64 : jorb_getb64;
  t.jorb_getx_signed_64 = t.jorb_h_getx_signed_64 = little ? jorb_getl_signed_64 : jorb_getb_signed_64;
  t.jorb_putx64 = t.jorb_h_putx64 = little ? jorb_putl64 : jorb_putb64;
  t.jorb_getx32 = t.jorb_h_getx32 = little ? jorb_getl32 : jorb_getb32;
  t.jorb_getx_signed_32 = t.jorb_h_getx_signed_32 = little ? jorb_getl_signed_32 : jorb_getb_signed_32;
  t.jorb_putx32 = t.jorb_h_putx32 = little ? jorb_putl32 : jorb_putb32;
  t.jorb_getx16 = t.jorb_h_getx16 = little ? jorb_getl16 : jorb_getb16;
  t.jorb_getx_signed_16 = t.jorb_h_getx_signed_16 = little ? jorb_getl_signed_16 : jorb_getb_signed_16;
  t.jorb_putx16 = t.jorb_h_putx16 = little ? jorb_putl16 : jorb_putb16;
}
