// Separate debugging files named by an object file's debug-link section,
// and the re-reading of objfiles whose files changed on disk.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "jorb/debug-lines.h"

namespace {

// Finds and verifies the separate debugging file of an object file, and re-reads object files
// whose modification time differs from the recorded one. The debug-link section supplies a bare
// file name and a CRC, and the first candidate path whose contents have that CRC is taken. A
// changed object file is reopened in its existing objfile, emptied and read again with its old
// section offsets, after which its attached debugging file is kept, replaced or newly loaded.
// Cleanups stand from before the old handle is closed until the reading is over.
bool matches_crc(const std::string &path, std::uint32_t crc) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  unsigned long computed = 0;
  unsigned char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is tried again, since ending the loop here would leave the
    // checksum short.
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    // The running value is passed back in, so the chunks give the same checksum as the whole file
    // in one piece.
    computed = jorb_debuglink_crc32(computed, buffer, jorb_size_type(n));
  }
  ::close(fd);
  return std::uint32_t(computed) == crc;
}

}  // namespace

// The name returned is a heap copy for the caller to free. The checksum is stored only on success,
// after every bound has been checked.
char *symfile_debug_link_info(objfile *file, std::uint32_t *crc) {
  asection *section = jorb_get_section_by_name(file->handle, ".gnu_debuglink");
  if (section == nullptr)
    return nullptr;
  jorb_size_type size = jorb_section_size(section);
  // Bounded by the file: a lying size must not size an allocation.
  long file_size = jorb_get_size(file->handle);
  if (size == 0 || (file_size >= 0 && size > jorb_size_type(file_size)))
    return nullptr;
  std::vector<unsigned char> contents(size);
  if (!jorb_get_section_contents(file->handle, section, contents.data(), 0, size))
    return nullptr;
  const void *nul = std::memchr(contents.data(), 0, contents.size());
  if (nul == nullptr)
    return nullptr;
  std::size_t length = std::size_t(static_cast<const unsigned char *>(nul) - contents.data());
  // The checksum sits at the next multiple of four after the name's terminating zero. A name of 7
  // bytes gives (7 + 4) & ~3 = 8, and one of 8 bytes gives 12.
  std::size_t crc_offset = (length + 4) & ~std::size_t(3);
  // The checksum must lie inside the section.
  if (crc_offset + 4 > contents.size())
    return nullptr;
  // Assembled byte by byte in the object file's own byte order, so neither the host's order nor
  // the buffer's alignment matters.
  const unsigned char *p = contents.data() + crc_offset;
  *crc = jorb_big_endian(file->handle)
             ? std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3]
             : std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
  return pool_copy_string(nullptr, reinterpret_cast<const char *>(contents.data()));
}

char *find_separate_debug_file(objfile *file) {
  if (file->handle == nullptr)
    return nullptr;
  std::uint32_t crc = 0;
  char *basename = symfile_debug_link_info(file, &crc);
  if (basename == nullptr)
    return nullptr;
  std::string name = basename;
  checked_free(basename);
  // The name comes from the file: it may only name a file beside it, never
  // a path elsewhere.
  if (name.empty() || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos || name == "." || name == "..")
    return nullptr;
  std::string dir = file->name != nullptr ? file->name : "";
  // The objfile's name must contain a directory separator; a bare file name is an internal error.
  // The slash itself is kept, so names can be appended directly.
  std::size_t slash = dir.find_last_of("/\\");
  if (slash == std::string::npos)
    report_internal_error(__FILE_NAME__, __LINE__, "%s: Assertion `%s' failed.",
                          "find_separate_debug_file", "i >= 0 && IS_DIR_SEPARATOR (dir[i])");
  dir.resize(slash + 1);
  // For "/usr/bin/ls" and the link name "ls.debug" these are "/usr/bin/ls.debug",
  // "/usr/bin/.debug/ls.debug" and the same directory again below debug_file_dir. Order matters,
  // as the first match wins.
  const std::string candidates[] = {
      dir + name,
      dir + ".debug" + "/" + name,
      std::string(debug_file_dir != nullptr ? debug_file_dir : "") + "/" + dir + name,
  };
  for (const std::string &path : candidates)
    if (matches_crc(path, crc))
      return pool_copy_string(nullptr, path.c_str());
  return nullptr;
}

void symbols_reload_changed() {
  bool reread = false;
  for (objfile *file = objfile_list; file != nullptr; file = file->next) {
    if (file->handle == nullptr)
      continue;
    struct stat st;
    if (::stat(file->name, &st) != 0) {
      print_paged(_("`%s' has disappeared; keeping its symbols.\n"), file->name);
      continue;
    }
    // Any difference counts as a change, so a file replaced by an older one is read again too.
    if (long(st.st_mtime) == file->file_time)
      continue;
    print_paged(_("`%s' has changed; re-reading symbols.\n"), file->name);

    // Both cleanups are pushed before the handle is closed, because closing, opening and checking
    // the format can each end in an error.
    cleanup_entry *mark = objfile_free_cleanup(file);
    push_cleanup([](void *) { symtab_users_clear(); }, nullptr);
    std::string name = file->name;
    if (!jorb_close(file->handle))
      report_error(_("Can't close JORB for %s: %s"), name.c_str(), jorb_errmsg(jorb_get_error()));
    file->handle = jorb_openr(file->name, default_object_format);
    if (file->handle == nullptr)
      report_error(_("Can't open %s to read symbols."), name.c_str());
    if (!jorb_check_format(file->handle, jorb_object))
      report_error(_("Can't read symbols from %s: %s."), name.c_str(),
                   jorb_errmsg(jorb_get_error()));

    // The offsets are copied out before the objfile is emptied and put back on its obstack
    // afterwards, so symbols are read for the same addresses as before. With no offsets one slot
    // is still allocated.
    std::vector<jorb_vma> saved(file->section_offsets,
                                file->section_offsets + file->section_offset_count);
    objfile_empty_for_reread(file);
    file->section_offset_count = int(saved.size());
    file->section_offsets = static_cast<jorb_vma *>(libtesk::obstack_alloc(
        &file->psymbol_obstack, sizeof(jorb_vma) * (saved.empty() ? 1 : saved.size())));
    std::copy(saved.begin(), saved.end(), file->section_offsets);
    objfile_init_section_indices(file);

    if (file == main_objfile && file->handler != nullptr)
      file->handler->new_init(file);
    if (file->handler != nullptr) {
      file->handler->init(file);
      // Opens a compact series of complaints for the reading; the second reset below ends it and
      // returns to messages that stand alone.
      complaints_reset(symbol_read_complaints, 1, 1);
      file->handler->read(file, 0);
    }
    if (!objfiles_have_symtabs() && !objfiles_have_partial_symtabs()) {
      mark_wrap_point("");
      puts_paged(_("(no debugging symbols found)\n"));
      mark_wrap_point("");
    }
    file->flags |= OBJFILE_SYMS_READ;
    symtab_index_forget(file);
    complaints_reset(symbol_read_complaints, 0, 1);
    frame_cache_reinitialise();
    drop_cleanups_to(mark);
    // Taken from the handle that was read and not from the earlier stat, so a file replaced in
    // between is recorded with the time of the contents in use.
    file->file_time = jorb_get_mtime(file->handle);
    reread = true;

    char *debug_path = find_separate_debug_file(file);
    // An attached debugging file stays when the path found is the same; it goes when the path
    // differs or no candidate matches any longer.
    if (file->debug_objfile != nullptr &&
        (debug_path == nullptr || std::strcmp(file->debug_objfile->name, debug_path) != 0)) {
      objfile_destroy(file->debug_objfile);
      file->debug_objfile = nullptr;
    }
    if (debug_path != nullptr && file->debug_objfile == nullptr) {
      // The read flag is masked out of the inherited flags, because the new objfile has not had
      // its symbols read yet.
      objfile *debug = symbol_file_load_full(
          debug_path, verbose_enabled, nullptr, file->section_offsets, file->section_offset_count,
          0, file->flags & ~unsigned(OBJFILE_SYMS_READ));
      file->debug_objfile = debug;
      debug->debug_objfile_owner = file;
    }
    checked_free(debug_path);
  }
  if (reread)
    symtab_users_clear();
}
