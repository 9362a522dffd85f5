// The handle: creating, opening, closing, the in-memory form, the handle's
// arena, state saved around a format test, and per-handle setters.
#include "jorb/libjorb.h"

#include "libtesk/objalloc.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

unsigned int handle_counter = 0;
thread_local bool handle_numbers_deferred = false;

jorb_boolean write_contents(jorb *ajorb) {
  return ajorb->xvec->_jorb_write_contents[ajorb->format](ajorb);
}

}  // namespace

void jorb_init() {}

void jorb_defer_handle_numbers(bool deferred) { handle_numbers_deferred = deferred; }

void jorb_number_handle(jorb *ajorb) { ajorb->id = handle_counter++; }

jorb *_jorb_new_jorb() {
  auto *nj = static_cast<jorb *>(jorb_zmalloc(sizeof(jorb)));
  if (nj == nullptr) return nullptr;
  nj->id = handle_numbers_deferred ? 0 : handle_counter++;
  // The arena comes with the first block asked of it: an archive of
  // thousands of members has a handle for each, most of which never
  // allocate anything.
  nj->memory = nullptr;
  nj->arch_info = &jorb_default_arch_struct;
  nj->direction = no_direction;
  nj->iostream = nullptr;
  nj->where = 0;
  nj->format = jorb_unknown;
  nj->flags = 0;
  nj->my_archive = nullptr;
  nj->origin = 0;
  nj->usrdata = nullptr;
  // The section table is made with the first section (zeroed: none yet).
  nj->sections = nullptr;
  nj->section_tail = &nj->sections;
  nj->section_count = 0;
  return nj;
}

jorb *_jorb_new_jorb_contained_in(jorb *ojorb) {
  jorb *nj = _jorb_new_jorb();
  if (nj == nullptr) return nullptr;
  nj->xvec = ojorb->xvec;
  nj->my_archive = ojorb;
  nj->direction = read_direction;
  nj->target_defaulted = ojorb->target_defaulted;
  return nj;
}

void _jorb_delete_jorb(jorb *ajorb) {
  // A handle given up without being closed still stops its writer.
  (void)_jorb_write_behind_end(ajorb);
  _jorb_update_free(ajorb);
  _jorb_archive_handle_deleted(ajorb);
  jorb_cache_unmap(ajorb);
  jorb_hash_table_free(&ajorb->section_htab);
  if (ajorb->memory != nullptr) objalloc_free(ajorb->memory);
  std::free(ajorb);
}

namespace {

// A new handle with its target vector resolved, or NULL (nothing left behind).
jorb *new_handle_for(const char *target) {
  jorb *nj = _jorb_new_jorb();
  if (nj == nullptr) return nullptr;
  if (jorb_find_target(target, nj) == nullptr) {
    _jorb_delete_jorb(nj);
    return nullptr;
  }
  return nj;
}

// A handle on a file the cache opens by name for `direction`.
jorb *open_named(const char *filename, const char *target, jorb_direction direction,
                 const struct stat *given = nullptr) {
  jorb *nj = new_handle_for(target);
  if (nj == nullptr) return nullptr;
  nj->filename = filename;
  nj->direction = direction;
  if (given != nullptr && jorb_cache_read_known(nj, *given)) return nj;
  if (!jorb_open_first(nj, given)) {
    jorb_set_error(jorb_error_system_call);
    _jorb_delete_jorb(nj);
    return nullptr;
  }
  return nj;
}

}  // namespace

jorb *jorb_openr(const char *filename, const char *target) {
  return open_named(filename, target, read_direction);
}

jorb *jorb_openr_status(const char *filename, const char *target, const struct stat &status) {
  return open_named(filename, target, read_direction, &status);
}

jorb *jorb_openw(const char *filename, const char *target) {
  return open_named(filename, target, write_direction);
}

namespace {

// A handle on the open file FD, which the cache never closes and so never
// reopens by name.  With CLOSE_ON_FAILURE a failure closes FD too.
jorb *open_descriptor(const char *filename, const char *target, int fd, jorb_direction direction,
                      bool close_on_failure) {
  jorb_set_error(jorb_error_system_call);
  jorb *nj = new_handle_for(target);
  // A file only written is opened so (fdopen never empties it): a stream
  // that may read fills its whole buffer from the file at every seek.
  const char *mode = direction == read_direction ? "rb" : direction == write_direction ? "wb" : "r+b";
  std::FILE *f = nj != nullptr ? fdopen(fd, mode) : nullptr;
  if (f == nullptr) {
    if (close_on_failure) ::close(fd);
    if (nj != nullptr) _jorb_delete_jorb(nj);
    return nullptr;
  }
  nj->direction = direction;
  jorb_cache_map(nj, f);
  if (nj->map == nullptr) jorb_cache_give_buffer(nj, f);
  nj->iostream = f;
  nj->filename = filename;
  if (!jorb_cache_init(nj)) {
    std::fclose(f);
    std::free(nj->io_buffer);
    nj->io_buffer = nullptr;
    nj->iostream = nullptr;
    _jorb_delete_jorb(nj);
    return nullptr;
  }
  nj->opened_once = true;
  return nj;
}

}  // namespace

jorb *jorb_fdopenr(const char *filename, const char *target, int fd) {
  // A descriptor open for reading only makes a handle that is only read.
  jorb_direction direction =
      (fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDONLY ? read_direction : both_direction;
  return open_descriptor(filename, target, fd, direction, false);
}

jorb *jorb_fdopenr_only(const char *filename, const char *target, int fd) {
  return open_descriptor(filename, target, fd, read_direction, false);
}

jorb *jorb_fdopenw(const char *filename, const char *target, int fd) {
  return open_descriptor(filename, target, fd, write_direction, true);
}

jorb *jorb_openstreamr(const char *filename, const char *target, void *stream) {
  jorb *nj = new_handle_for(target);
  if (nj == nullptr) return nullptr;
  nj->iostream = stream;
  nj->filename = filename;
  nj->direction = read_direction;
  if (!jorb_cache_init(nj)) {
    _jorb_delete_jorb(nj);
    return nullptr;
  }
  return nj;
}

jorb *jorb_create(const char *filename, jorb *templ) {
  jorb *nj = _jorb_new_jorb();
  if (nj == nullptr) return nullptr;
  nj->filename = filename;
  nj->xvec = templ->xvec;
  nj->direction = no_direction;
  jorb_set_format(nj, jorb_object);
  return nj;
}

namespace {

// Closing shared by both forms: the cache lets go of the file, a written
// executable becomes executable as far as the umask allows, and the handle goes.
jorb_boolean finish_close(jorb *ajorb) {
  // The mode goes through the open file while there is one, so the bits
  // land on the file written and not on whatever the name leads to now.
  const bool make_executable = ajorb->direction == write_direction && (ajorb->flags & EXEC_P) != 0;
  std::FILE *open_file = (ajorb->flags & JORB_IN_MEMORY) == 0 ? static_cast<std::FILE *>(ajorb->iostream) : nullptr;
  bool mode_set = false;
  if (make_executable && open_file != nullptr) {
    struct stat buf;
    const int fd = ::fileno(open_file);
    if (::fstat(fd, &buf) == 0) {
      mode_t mask = ::umask(0);
      ::umask(mask);
      mode_set = ::fchmod(fd, (buf.st_mode & 0777) | (0111 & ~mask)) == 0;
    }
  }
  jorb_boolean ret = jorb_cache_close(ajorb);
  if (ret && make_executable && !mode_set) {
    struct stat buf;
    if (::stat(ajorb->filename, &buf) == 0) {
      mode_t mask = ::umask(0);
      ::umask(mask);
      ::chmod(ajorb->filename, (buf.st_mode & 0777) | (0111 & ~mask));
    }
  }
  if ((ajorb->flags & JORB_IN_MEMORY) != 0 && ajorb->iostream != nullptr) {
    auto *bim = static_cast<jorb_in_memory *>(ajorb->iostream);
    std::free(bim->buffer);
    std::free(bim);
    ajorb->iostream = nullptr;
  }
  _jorb_delete_jorb(ajorb);
  return ret;
}

}  // namespace

jorb_boolean jorb_close(jorb *ajorb) {
  // A file opened for update is not written out anew from what the handle
  // holds (an executable read in does not carry all it needs to be): the
  // bytes written through it replace those in a copy of the file.
  if (ajorb->direction == write_direction) {
    if (!write_contents(ajorb)) return false;
  } else if (ajorb->direction == both_direction) {
    if (!_jorb_update_commit(ajorb)) return false;
  }
  if (!ajorb->xvec->_close_and_cleanup(ajorb)) return false;
  return finish_close(ajorb);
}

jorb_boolean jorb_close_all_done(jorb *ajorb) { return finish_close(ajorb); }

jorb_boolean jorb_make_writable(jorb *ajorb) {
  if (ajorb->direction != no_direction) {
    jorb_set_error(jorb_error_invalid_operation);
    return false;
  }
  auto *bim = static_cast<jorb_in_memory *>(jorb_malloc(sizeof(jorb_in_memory)));
  if (bim == nullptr) return false;
  bim->size = 0;
  bim->buffer = nullptr;
  ajorb->iostream = bim;
  ajorb->flags |= JORB_IN_MEMORY;
  ajorb->direction = write_direction;
  ajorb->where = 0;
  return true;
}

jorb_boolean jorb_make_readable(jorb *ajorb) {
  if (ajorb->direction != write_direction || (ajorb->flags & JORB_IN_MEMORY) == 0) {
    jorb_set_error(jorb_error_invalid_operation);
    return false;
  }
  if (!write_contents(ajorb)) return false;
  if (!ajorb->xvec->_close_and_cleanup(ajorb)) return false;

  ajorb->arch_info = &jorb_default_arch_struct;
  ajorb->where = 0;
  ajorb->format = jorb_unknown;
  ajorb->my_archive = nullptr;
  ajorb->origin = 0;
  ajorb->opened_once = false;
  ajorb->output_has_begun = false;
  ajorb->section_count = 0;
  ajorb->usrdata = nullptr;
  ajorb->cacheable = false;
  ajorb->flags = JORB_IN_MEMORY;
  ajorb->mtime_set = false;
  ajorb->target_defaulted = true;
  ajorb->direction = read_direction;
  ajorb->sections = nullptr;
  ajorb->symcount = 0;
  ajorb->outsymbols = nullptr;
  ajorb->tdata = nullptr;

  jorb_section_list_clear(ajorb);
  jorb_check_format(ajorb, jorb_object);
  return true;
}

objalloc *jorb_arena(jorb *ajorb) {
  if (ajorb->memory == nullptr && (ajorb->memory = objalloc_create()) == nullptr)
    jorb_set_error(jorb_error_no_memory);
  return ajorb->memory;
}

void jorb_alloc_expect(jorb *ajorb, jorb_size_type size) {
  // Beyond a few chunks' worth the usual blocks waste little.
  constexpr jorb_size_type most = jorb_size_type{1} << 20;
  if (ajorb->memory != nullptr || size == 0) return;
  ajorb->memory = objalloc_create(static_cast<std::size_t>(std::min(size, most)) + OBJALLOC_CHUNK_HEADER_SIZE);
}

void *jorb_alloc(jorb *ajorb, jorb_size_type size) {
  // Leave room for the arena's rounding and chunk header, so that a size read
  // from a file can never wrap around inside the allocator.
  if (static_cast<std::uintmax_t>(size) > SIZE_MAX / 2) {
    jorb_set_error(jorb_error_no_memory);
    return nullptr;
  }
  if (jorb_arena(ajorb) == nullptr) return nullptr;
  void *p = objalloc_alloc(ajorb->memory, static_cast<std::size_t>(size));
  if (p == nullptr) jorb_set_error(jorb_error_no_memory);
  return p;
}

void *jorb_zalloc(jorb *ajorb, jorb_size_type size) {
  void *p = jorb_alloc(ajorb, size);
  if (p != nullptr) std::memset(p, 0, static_cast<std::size_t>(size));
  return p;
}

void jorb_release(jorb *ajorb, void *block) { objalloc_free_block(ajorb->memory, block); }

jorb_boolean _jorb_release_if_last(jorb *ajorb, void *block) {
  // A block of its own chunk is the last one made when that chunk is the
  // newest and no small object was carved out since it was made.
  objalloc *o = ajorb->memory;
  if (o == nullptr || block == nullptr) return false;
  const objalloc_chunk *newest = o->chunks;
  if (newest == nullptr || newest->current_ptr == nullptr || newest->current_ptr != o->current_ptr ||
      reinterpret_cast<const char *>(newest) + OBJALLOC_CHUNK_HEADER_SIZE != block)
    return false;
  objalloc_free_block(o, block);
  return true;
}

jorb_boolean jorb_preserve_save(jorb *ajorb, jorb_preserve *preserve) {
  preserve->tdata = ajorb->tdata;
  preserve->arch_info = ajorb->arch_info;
  preserve->flags = ajorb->flags;
  preserve->sections = ajorb->sections;
  preserve->section_tail = ajorb->section_tail;
  preserve->section_count = ajorb->section_count;
  preserve->section_htab = ajorb->section_htab;

  // A fresh table, made with its first section like a new handle's.
  ajorb->section_htab = jorb_hash_table{};

  ajorb->tdata = nullptr;
  ajorb->arch_info = &jorb_default_arch_struct;
  ajorb->flags &= JORB_IN_MEMORY;
  ajorb->sections = nullptr;
  ajorb->section_tail = &ajorb->sections;
  ajorb->section_count = 0;
  return true;
}

void jorb_preserve_restore(jorb *ajorb, jorb_preserve *preserve) {
  jorb_hash_table_free(&ajorb->section_htab);

  ajorb->tdata = preserve->tdata;
  ajorb->arch_info = preserve->arch_info;
  ajorb->flags = preserve->flags;
  ajorb->section_htab = preserve->section_htab;
  ajorb->sections = preserve->sections;
  ajorb->section_tail = preserve->section_tail;
  ajorb->section_count = preserve->section_count;

  if (preserve->marker != nullptr) {
    jorb_release(ajorb, preserve->marker);
    preserve->marker = nullptr;
  }
}

void jorb_preserve_finish(jorb *, jorb_preserve *preserve) {
  jorb_hash_table_free(&preserve->section_htab);
}

const char *jorb_archive_filename(jorb *ajorb) {
  if (ajorb->my_archive == nullptr) return ajorb->filename;
  thread_local std::size_t curr = 0;
  thread_local char *buf = nullptr;
  const char *archive_name = ajorb->my_archive->filename ? ajorb->my_archive->filename : "";
  const char *member_name = ajorb->filename ? ajorb->filename : "";
  std::size_t needed = std::strlen(archive_name) + std::strlen(member_name) + 3;
  if (needed > curr) {
    if (curr != 0) {
      std::free(buf);
      buf = nullptr;
    }
    curr = needed + needed / 2;
    buf = static_cast<char *>(jorb_malloc(curr));
    if (buf == nullptr) {
      curr = 0;
      return ajorb->filename;
    }
  }
  std::snprintf(buf, curr, "%s(%s)", archive_name, member_name);
  return buf;
}

jorb_boolean jorb_set_file_flags(jorb *ajorb, flagword flags) {
  if (ajorb->format != jorb_object) {
    jorb_set_error(jorb_error_wrong_format);
    return false;
  }
  if (ajorb->direction == read_direction || ajorb->direction == both_direction) {
    jorb_set_error(jorb_error_invalid_operation);
    return false;
  }
  // Whether the handle lives in memory is the library's own state, not a
  // property of the file being described, so the caller cannot clear it.
  ajorb->flags = flags | (ajorb->flags & JORB_IN_MEMORY);
  if ((flags & ajorb->xvec->object_flags) != flags) {
    jorb_set_error(jorb_error_invalid_operation);
    return false;
  }
  return true;
}

jorb_boolean jorb_set_start_address(jorb *ajorb, jorb_vma vma) {
  ajorb->start_address = vma;
  return true;
}

namespace {

const jorb_elf_generic_hooks *elf_object_hooks(jorb *ajorb) {
  return ajorb->format == jorb_object ? jorb_elf_hooks_for(ajorb) : nullptr;
}

}  // namespace

jorb_size_type jorb_reading_bytes(jorb *ajorb) {
  const jorb_elf_generic_hooks *hooks = jorb_elf_hooks_for(ajorb);
  return hooks && hooks->reading_bytes ? hooks->reading_bytes(ajorb) : 0;
}

unsigned int jorb_get_gp_size(jorb *ajorb) {
  auto *hooks = elf_object_hooks(ajorb);
  return hooks && hooks->get_gp_size ? hooks->get_gp_size(ajorb) : 0;
}

void jorb_set_gp_size(jorb *ajorb, unsigned int size) {
  auto *hooks = elf_object_hooks(ajorb);
  if (hooks && hooks->set_gp_size) hooks->set_gp_size(ajorb, size);
}

jorb_vma _jorb_get_gp_value(jorb *ajorb) {
  auto *hooks = elf_object_hooks(ajorb);
  return hooks && hooks->get_gp_value ? hooks->get_gp_value(ajorb) : 0;
}

void _jorb_set_gp_value(jorb *ajorb, jorb_vma value) {
  auto *hooks = elf_object_hooks(ajorb);
  if (hooks && hooks->set_gp_value) hooks->set_gp_value(ajorb, value);
}

int jorb_get_arch_size(jorb *ajorb) {
  auto *hooks = jorb_elf_hooks_for(ajorb);
  return hooks && hooks->get_arch_size ? hooks->get_arch_size(ajorb) : -1;
}

int jorb_get_sign_extend_vma(jorb *ajorb) {
  if (auto *hooks = jorb_elf_hooks_for(ajorb); hooks && hooks->get_sign_extend_vma)
    return hooks->get_sign_extend_vma(ajorb);
  if (std::strncmp(ajorb->xvec->name, "coff-go32", 9) == 0) return 1;
  jorb_set_error(jorb_error_wrong_format);
  return -1;
}

jorb_boolean jorb_alt_mach_code(jorb *ajorb, int alternative) {
  auto *hooks = jorb_elf_hooks_for(ajorb);
  return hooks && hooks->alt_mach_code ? hooks->alt_mach_code(ajorb, alternative) : false;
}

jorb_boolean jorb_record_phdr(jorb *ajorb, unsigned long type, jorb_boolean flags_valid,
                              flagword flags, jorb_boolean at_valid, jorb_vma at,
                              jorb_boolean includes_filehdr, jorb_boolean includes_phdrs,
                              unsigned int count, asection **secs) {
  auto *hooks = jorb_elf_hooks_for(ajorb);
  if (hooks == nullptr || hooks->record_phdr == nullptr) return true;
  return hooks->record_phdr(ajorb, type, flags_valid, flags, at_valid, at, includes_filehdr,
                            includes_phdrs, count, secs);
}

// ---------------------------------------------------------------------------
// Generic calls dispatched through the handle's target vector.

jorb_boolean jorb_set_arch_mach(jorb *ajorb, jorb_architecture arch, unsigned long machine) {
  return ajorb->xvec->_jorb_set_arch_mach(ajorb, arch, machine);
}

jorb_boolean jorb_print_private_jorb_data(jorb *ajorb, void *stream) {
  return ajorb->xvec->_jorb_print_private_jorb_data(ajorb, stream);
}

jorb_boolean jorb_find_nearest_line(jorb *ajorb, asection *section, asymbol **symbols,
                                    jorb_vma offset, const char **filename, const char **function,
                                    unsigned int *line) {
  return ajorb->xvec->_jorb_find_nearest_line(ajorb, section, symbols, offset, filename, function,
                                              line);
}

int jorb_sizeof_headers(jorb *ajorb, jorb_boolean relocatable) {
  return ajorb->xvec->_jorb_sizeof_headers(ajorb, relocatable);
}

jorb_boolean jorb_free_cached_info(jorb *ajorb) {
  return ajorb->xvec->_jorb_free_cached_info(ajorb);
}
