// Reading, writing and seeking on a handle: a whole file through the open-file
// cache, an archive member through its archive's stream at the member's
// origin, or an in-memory buffer.
#include "jorb/libjorb.h"

#include "platform/platform.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool in_memory(const jorb *ajorb) { return (ajorb->flags & JORB_IN_MEMORY) != 0; }

jorb_in_memory *memory_of(jorb *ajorb) { return static_cast<jorb_in_memory *>(ajorb->iostream); }

// The in-memory buffer grows in steps of this many bytes.
constexpr jorb_size_type memory_step = 128;

std::optional<jorb_size_type> round_to_step(jorb_size_type n) {
  auto r = jorb_checked_add<jorb_size_type>(n, memory_step - 1);
  if (!r) return std::nullopt;
  return *r / memory_step * memory_step;
}

// Makes the buffer `new_size` bytes long; false (size 0) when that fails.
bool extend_memory(jorb_in_memory *bim, jorb_size_type new_size) {
  auto old_cap = round_to_step(bim->size);
  auto new_cap = round_to_step(new_size);
  if (!old_cap || !new_cap) {
    bim->size = 0;
    jorb_set_error(jorb_error_no_memory);
    return false;
  }
  if (*new_cap > *old_cap || bim->buffer == nullptr) {
    auto *buffer = static_cast<jorb_byte *>(jorb_realloc(bim->buffer, *new_cap));
    if (buffer == nullptr) {
      bim->size = 0;
      return false;
    }
    // Bytes between the old end and a later write read as zeros.
    std::memset(buffer + *old_cap, 0, static_cast<std::size_t>(*new_cap - *old_cap));
    bim->buffer = buffer;
  }
  if (new_size > bim->size)
    std::memset(bim->buffer + bim->size, 0, static_cast<std::size_t>(new_size - bim->size));
  bim->size = new_size;
  return true;
}

// A member is read through its archive's stream; the archive's position is
// kept as that stream's, so a member's seek to where the stream already is
// (the next piece of a member read in order) costs no system call.
void note_stream_position(jorb *ajorb) {
  if (ajorb->my_archive != nullptr) ajorb->my_archive->where = ajorb->origin + ajorb->where;
}

// Moves the stream of a handle whose reads came from its window to the
// handle's position.
bool sync_stream(jorb *ajorb) {
  std::FILE *f = jorb_cache_lookup(ajorb);
  auto at = jorb_checked_add<ufile_ptr>(ajorb->where, ajorb->my_archive != nullptr ? ajorb->origin : 0);
  if (f == nullptr || !at || *at > static_cast<ufile_ptr>(INT64_MAX) ||
      platform::fseek64(f, static_cast<std::int64_t>(*at), SEEK_SET) != 0) {
    jorb_set_error(jorb_error_system_call);
    return false;
  }
  note_stream_position(ajorb);
  return true;
}

// Reads of a mapped handle: copies from the mapping at the handle's
// position (for a member, from its origin in the archive), as much as the
// file holds.  No stream moves, so the archive's position is left as it
// was: members mapped are read on several threads at once.
jorb_size_type read_mapped(const jorb *owner, void *ptr, jorb_size_type size, jorb *ajorb) {
  jorb_size_type get = 0;
  auto at = jorb_checked_add<ufile_ptr>(ajorb->where, ajorb->my_archive != nullptr ? ajorb->origin : 0);
  if (at && *at < owner->map_size) get = std::min<jorb_size_type>(size, owner->map_size - *at);
  if (get != 0) std::memcpy(ptr, owner->map + *at, static_cast<std::size_t>(get));
  ajorb->where += get;
  if (get < size) jorb_set_error(jorb_error_file_truncated);
  return get;
}

bool struct_stat_of(jorb *ajorb, struct stat *st) {
  if (ajorb->write_behind != nullptr && !_jorb_write_behind_end(ajorb)) return false;
  std::FILE *f = jorb_cache_lookup(ajorb);
  return f != nullptr && ::fstat(fileno(f), st) == 0;
}

jorb_size_type read_file(void *ptr, jorb_size_type size, jorb *ajorb);

}  // namespace

jorb_size_type jorb_bread(void *ptr, jorb_size_type size, jorb *ajorb) {
  if (ajorb->write_behind != nullptr && !_jorb_write_behind_end(ajorb)) return 0;
  // A file open for update reads as it will be written.
  const ufile_ptr start = ajorb->where;
  jorb_size_type got = read_file(ptr, size, ajorb);
  if (ajorb->update != nullptr) _jorb_update_overlay(ajorb, start, ptr, got);
  return got;
}

namespace {

jorb_size_type read_file(void *ptr, jorb_size_type size, jorb *ajorb) {
  if (in_memory(ajorb)) {
    jorb_in_memory *bim = memory_of(ajorb);
    jorb_size_type get = size;
    if (ajorb->where >= bim->size) {
      get = 0;
      jorb_set_error(jorb_error_file_truncated);
    } else if (size > bim->size - ajorb->where) {
      get = bim->size - ajorb->where;
      jorb_set_error(jorb_error_file_truncated);
    }
    if (get != 0) std::memcpy(ptr, bim->buffer + ajorb->where, static_cast<std::size_t>(get));
    ajorb->where += get;
    return get;
  }

  if (size == 0) return 0;
  if (const jorb *owner = jorb_mapping_of(ajorb)) return read_mapped(owner, ptr, size, ajorb);
  if (ajorb->read_window != nullptr) {
    if (size <= ajorb->read_window_size && ajorb->where <= ajorb->read_window_size - size) {
      std::memcpy(ptr, ajorb->read_window + ajorb->where, static_cast<std::size_t>(size));
      ajorb->where += size;
      return size;
    }
    // Beyond the copy the stream must first come to where the reader is.
    if (!sync_stream(ajorb)) return 0;
  }
  std::FILE *f = jorb_cache_lookup(ajorb);
  if (f == nullptr) {
    jorb_set_error(jorb_error_system_call);
    return 0;
  }
  std::size_t nread = std::fread(ptr, 1, static_cast<std::size_t>(size), f);
  ajorb->where += nread;
  note_stream_position(ajorb);
  if (nread < size) {
    if (std::ferror(f))
      jorb_set_error(jorb_error_system_call);
    else
      jorb_set_error(jorb_error_file_truncated);
  }
  return nread;
}

}  // namespace

jorb_size_type jorb_bwrite(const void *ptr, jorb_size_type size, jorb *ajorb) {
  // The file itself is written only when the handle is closed.
  if (_jorb_update_handle(ajorb)) return _jorb_update_write(ajorb, ptr, size);
  if (ajorb->write_behind != nullptr) return _jorb_write_behind_write(ajorb, ptr, size);
  if (in_memory(ajorb)) {
    jorb_in_memory *bim = memory_of(ajorb);
    auto end = jorb_checked_add<jorb_size_type>(ajorb->where, size);
    if (!end) {
      jorb_set_error(jorb_error_no_memory);
      return 0;
    }
    if (*end > bim->size && !extend_memory(bim, *end)) return 0;
    if (size != 0) std::memcpy(bim->buffer + ajorb->where, ptr, static_cast<std::size_t>(size));
    ajorb->where += size;
    return size;
  }

  std::FILE *f = jorb_cache_lookup(ajorb);
  if (f == nullptr) {
    jorb_set_error(jorb_error_system_call);
    return 0;
  }
  errno = 0;
  std::size_t nwrote = std::fwrite(ptr, 1, static_cast<std::size_t>(size), f);
  ajorb->where += nwrote;
  note_stream_position(ajorb);
  if (nwrote != size) {
    if (errno == EFAULT) jorb_note_write_fault(ptr, static_cast<std::size_t>(size));
    // Keep the error the runtime reported; only a silent short write is a full disk.
    if (errno == 0) errno = ENOSPC;
    jorb_set_error(jorb_error_system_call);
  }
  return nwrote;
}

file_ptr jorb_tell(jorb *ajorb) {
  if (ajorb->write_behind != nullptr || in_memory(ajorb) || ajorb->read_window != nullptr || jorb_mapping_of(ajorb) != nullptr)
    return static_cast<file_ptr>(ajorb->where);
  std::FILE *f = jorb_cache_lookup(ajorb);
  if (f == nullptr) return -1;
  file_ptr ptr = static_cast<file_ptr>(platform::ftell64(f));
  if (ajorb->my_archive != nullptr) ptr -= static_cast<file_ptr>(ajorb->origin);
  ajorb->where = static_cast<ufile_ptr>(ptr);
  note_stream_position(ajorb);
  return ptr;
}

int jorb_flush(jorb *ajorb) {
  if (in_memory(ajorb)) return 0;
  if (ajorb->write_behind != nullptr && !_jorb_write_behind_end(ajorb)) return EOF;
  std::FILE *f = jorb_cache_lookup(ajorb);
  return f != nullptr ? std::fflush(f) : 0;
}

int jorb_stat(jorb *ajorb, struct stat *statbuf) {
  if (in_memory(ajorb)) JORB_FAIL();
  if (ajorb->write_behind != nullptr && !_jorb_write_behind_end(ajorb)) return -1;
  std::FILE *f = jorb_cache_lookup(ajorb);
  if (f == nullptr) {
    jorb_set_error(jorb_error_system_call);
    return -1;
  }
  int result = ::fstat(fileno(f), statbuf);
  if (result < 0) jorb_set_error(jorb_error_system_call);
  return result;
}

namespace {

// Moves only the handle's position (a seek that needs no system call);
// -1 with ERROR for a position before the start or past the largest.
int move_position(jorb *ajorb, file_ptr position, int direction, jorb_error_type error) {
  auto target = direction == SEEK_SET ? std::optional<file_ptr>(position)
                                      : jorb_checked_add<file_ptr>(static_cast<file_ptr>(ajorb->where), position);
  if (!target || *target < 0) {
    jorb_set_error(error);
    return -1;
  }
  ajorb->where = static_cast<ufile_ptr>(*target);
  return 0;
}

}  // namespace

int jorb_seek(jorb *ajorb, file_ptr position, int direction) {
  JORB_ASSERT(direction == SEEK_SET || direction == SEEK_CUR);
  if (direction == SEEK_CUR && position == 0) return 0;

  // Written behind: the next write starts a piece there.
  if (ajorb->write_behind != nullptr) return move_position(ajorb, position, direction, jorb_error_bad_value);

  if (in_memory(ajorb)) {
    jorb_in_memory *bim = memory_of(ajorb);
    jorb_vma target;
    if (direction == SEEK_SET) {
      if (position < 0) {
        jorb_set_error(jorb_error_bad_value);
        return -1;
      }
      target = static_cast<jorb_vma>(position);
    } else {
      if (position < 0 && static_cast<jorb_vma>(-position) > ajorb->where) {
        jorb_set_error(jorb_error_bad_value);
        return -1;
      }
      target = ajorb->where + static_cast<jorb_vma>(position);
    }
    ajorb->where = target;
    if (ajorb->where > bim->size) {
      if (ajorb->direction == write_direction || ajorb->direction == both_direction) {
        if (!extend_memory(bim, ajorb->where)) return -1;
      } else {
        ajorb->where = bim->size;
        jorb_set_error(jorb_error_file_truncated);
        return -1;
      }
    }
    return 0;
  }

  if (jorb_mapping_of(ajorb) != nullptr) {
    // Only the position moves; a read beyond the file's end is short.
    return move_position(ajorb, position, direction, jorb_error_file_truncated);
  }

  if (ajorb->read_window != nullptr) {
    // Only the position moves; a read outside the window moves the stream.
    const file_ptr target =
        direction == SEEK_SET ? position : static_cast<file_ptr>(ajorb->where) + position;
    if (target >= 0) {
      ajorb->where = static_cast<ufile_ptr>(target);
      return 0;
    }
    position = target;
    direction = SEEK_SET;
  }

  if (ajorb->format != jorb_archive && ajorb->my_archive == nullptr && direction == SEEK_SET &&
      static_cast<ufile_ptr>(position) == ajorb->where && position >= 0)
    return 0;

  std::FILE *f = jorb_cache_lookup(ajorb);
  if (f == nullptr) {
    jorb_set_error(jorb_error_system_call);
    return -1;
  }
  file_ptr file_position = position;
  if (direction == SEEK_SET && ajorb->my_archive != nullptr) {
    auto p = jorb_checked_add<file_ptr>(position, static_cast<file_ptr>(ajorb->origin));
    if (!p) {
      jorb_set_error(jorb_error_file_truncated);
      return -1;
    }
    file_position = *p;
    if (position >= 0 && static_cast<ufile_ptr>(file_position) == ajorb->my_archive->where) {
      ajorb->where = static_cast<ufile_ptr>(position);
      return 0;
    }
  }
  int result = platform::fseek64(f, file_position, direction);
  if (result != 0) {
    int hold_errno = errno;
    jorb_tell(ajorb);
    if (hold_errno == EINVAL) {
      jorb_set_error(jorb_error_file_truncated);
    } else {
      jorb_set_error(jorb_error_system_call);
      errno = hold_errno;
    }
  } else {
    if (direction == SEEK_SET)
      ajorb->where = static_cast<ufile_ptr>(position);
    else
      ajorb->where += static_cast<ufile_ptr>(position);
    note_stream_position(ajorb);
  }
  return result;
}

long jorb_get_mtime(jorb *ajorb) {
  if (ajorb->mtime_set) return ajorb->mtime;
  if (in_memory(ajorb)) return 0;
  struct stat st;
  if (!struct_stat_of(ajorb, &st)) return 0;
  ajorb->mtime = static_cast<long>(st.st_mtime);
  return ajorb->mtime;
}

long jorb_get_size(jorb *ajorb) {
  if (in_memory(ajorb)) return static_cast<long>(memory_of(ajorb)->size);
  // Readers ask often (every bound check); a file opened only for reading
  // keeps its size, so it is asked of the system once.
  jorb *owner = ajorb->my_archive != nullptr ? ajorb->my_archive : ajorb;
  if (owner->size_known) return owner->known_size;
  struct stat st;
  if (!struct_stat_of(ajorb, &st)) return 0;
  if (owner->direction == read_direction && (owner->flags & JORB_IN_MEMORY) == 0) {
    owner->size_known = true;
    owner->known_size = static_cast<long>(st.st_size);
  }
  return static_cast<long>(st.st_size);
}

jorb_boolean _jorb_region_in_file(jorb *ajorb, file_ptr position, jorb_size_type size) {
  if (position < 0) {
    jorb_set_error(jorb_error_file_truncated);
    return false;
  }
  // An archive member's own size is not known here, so bound by the whole file.
  long file_size = jorb_get_size(ajorb);
  jorb_vma start = static_cast<jorb_vma>(position);
  if (ajorb->my_archive != nullptr) {
    auto s = jorb_checked_add<jorb_vma>(start, ajorb->origin);
    if (!s) {
      jorb_set_error(jorb_error_file_truncated);
      return false;
    }
    start = *s;
  }
  if (file_size < 0 || !jorb_range_within(start, size, static_cast<jorb_vma>(file_size))) {
    jorb_set_error(jorb_error_file_truncated);
    return false;
  }
  return true;
}

const jorb_byte *_jorb_peek_region(jorb *ajorb, file_ptr position, jorb_size_type size) {
  const jorb *owner = jorb_mapping_of(ajorb);
  if (owner == nullptr || !_jorb_region_in_file(ajorb, position, size)) return nullptr;
  const ufile_ptr start = static_cast<ufile_ptr>(position) + (ajorb->my_archive != nullptr ? ajorb->origin : 0);
  return owner->map + start;
}

const jorb_byte *_jorb_view_region(jorb *ajorb, file_ptr position, jorb_size_type size) {
  JORB_ASSERT(jorb_mapping_of(ajorb) != nullptr);
  const jorb_byte *at = _jorb_peek_region(ajorb, position, size);
  if (at == nullptr) return nullptr;
  ajorb->where = static_cast<ufile_ptr>(position) + size;
  return at;
}

jorb_boolean _jorb_read_unmapped(jorb *ajorb, file_ptr position, jorb_size_type size, void *buffer) {
  const jorb *owner = jorb_mapping_of(ajorb);
  if (owner == nullptr || owner->map_is_copy) {
    if (size == 0) return true;
    if (jorb_seek(ajorb, position, SEEK_SET) != 0 || jorb_bread(buffer, size, ajorb) != size) {
      if (jorb_get_error() != jorb_error_system_call) jorb_set_error(jorb_error_file_truncated);
      return false;
    }
    return true;
  }
  if (!_jorb_region_in_file(ajorb, position, size)) return false;
  std::FILE *f = jorb_cache_lookup(ajorb);
  if (f == nullptr) {
    jorb_set_error(jorb_error_system_call);
    return false;
  }
  const ufile_ptr start = static_cast<ufile_ptr>(position) + (ajorb->my_archive != nullptr ? ajorb->origin : 0);
  const long long got = platform::read_file_at(fileno(f), buffer, static_cast<std::size_t>(size), start);
  if (got < 0 || static_cast<jorb_size_type>(got) != size) {
    jorb_set_error(got < 0 ? jorb_error_system_call : jorb_error_file_truncated);
    return false;
  }
  ajorb->where = static_cast<ufile_ptr>(position) + size;
  note_stream_position(ajorb);
  return true;
}

namespace {

bool read_region(jorb *ajorb, file_ptr position, jorb_size_type size, jorb_byte *buffer) {
  if (size == 0) return true;
  if (jorb_seek(ajorb, position, SEEK_SET) != 0 || jorb_bread(buffer, size, ajorb) != size) {
    if (jorb_get_error() != jorb_error_system_call) jorb_set_error(jorb_error_file_truncated);
    return false;
  }
  return true;
}

}  // namespace

jorb_byte *_jorb_alloc_and_read(jorb *ajorb, file_ptr position, jorb_size_type size) {
  if (!_jorb_region_in_file(ajorb, position, size)) return nullptr;
  auto *buffer = static_cast<jorb_byte *>(jorb_alloc(ajorb, size));
  if (buffer == nullptr) return nullptr;
  if (!read_region(ajorb, position, size, buffer)) {
    jorb_release(ajorb, buffer);
    return nullptr;
  }
  return buffer;
}

jorb_byte *_jorb_malloc_and_read(jorb *ajorb, file_ptr position, jorb_size_type size) {
  if (!_jorb_region_in_file(ajorb, position, size)) return nullptr;
  auto *buffer = static_cast<jorb_byte *>(jorb_malloc(size == 0 ? 1 : size));
  if (buffer == nullptr) return nullptr;
  if (!read_region(ajorb, position, size, buffer)) {
    std::free(buffer);
    return nullptr;
  }
  return buffer;
}

void jorb_read_window_begin(jorb *ajorb, const jorb_byte *data, jorb_size_type size) {
  ajorb->read_window = data;
  ajorb->read_window_size = size;
}

void jorb_read_window_end(jorb *ajorb) {
  if (ajorb->read_window == nullptr) return;
  ajorb->read_window = nullptr;
  ajorb->read_window_size = 0;
  // A member's stream is its archive's, whose position stayed true; a
  // file's own stream is behind the handle's position.
  if (ajorb->my_archive != nullptr || ajorb->iostream == nullptr) return;
  if (ajorb->cacheable)
    jorb_cache_release(ajorb);
  else
    sync_stream(ajorb);
}
