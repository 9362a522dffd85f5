// The archiver and index builder: the key letters, the member operations on
// an archive held as a chain of member handles, and writing the result
// beside the old archive before it takes the old one's place.
#include "morvane/archiver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <strings.h>
#include <unordered_map>
#include <vector>

#include "libtesk/same-file.h"
#include "libtesk/temp-cleanup.h"
#include "libtesk/xmalloc.h"
#include "morvane/extraction-directory.h"
#include "morvane/object-tools.h"
#include "morvane/tools.h"
#include "platform/platform.h"

archiver_settings archiver;

namespace {

constexpr std::size_t copy_piece = 8192;

// A file removed should the program end before it is finished with, by
// exit or by a signal.
class pending_removal {
 public:
  // Called with the signals held since the file was made.
  void set(const std::string &path) {
    forget();
    path_ = path;
    entry_ = temp_cleanup_add(path_.c_str());
  }
  // The file is kept, or gone already.
  void forget() {
    temp_cleanup_release(entry_);
    entry_ = nullptr;
    path_.clear();
  }
  void remove() {
    if (!path_.empty()) unlink(path_.c_str());
    forget();
  }
  bool empty() const { return path_.empty(); }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
  temp_cleanup_entry *entry_ = nullptr;
};

// A temporary output archive, a half-extracted member (kept apart: an
// archive script extracts while its output is open), and an archive this
// run created empty.
pending_removal output_file;
pending_removal extracted_file;
pending_removal created_archive;
int extract_fd = -1;
// Where members are extracted.
extraction_directory here;

// Plain files opened in this run to become members; closed with the archive.
std::vector<jorb *> opened_files;

void archiver_remove_output() {
  if (extract_fd >= 0) {
    close(extract_fd);
    extract_fd = -1;
  }
  output_file.remove();
  extracted_file.remove();
  created_archive.remove();
}

const char *stored_name(jorb *member) {
  const char *name = jorb_get_filename(member);
  return name != nullptr ? name : "";
}

std::string lower(const char *text) {
  std::string s(text);
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A FIFO would hold the program waiting for a writer, and no device or
// socket can be read or replaced as an archive or a member is; a directory
// is left to the library's message.
void refuse_special_file(const char *name) {
  struct stat st;
  if (stat(name, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    tool_fail(tool_text("%s: not a regular file"), name);
}

// ---------------------------------------------------------------------------
// The default emulation

void default_usage(std::FILE *stream) {
  std::fputs(tool_text(" emulation options: \n"), stream);
  std::fputs(tool_text("  No emulation specific options\n"), stream);
}

// The file NAME that is to become a member, opened after one look at its
// status, which then stands for the file's own: a directory is an error
// and, with REFUSE_SPECIAL, a FIFO, a device or a socket is refused
// unopened, as refuse_special_file does.  A name whose status cannot be
// read fails as opening it does.
jorb *open_member(const char *name, bool refuse_special) {
  struct stat st;
  if (stat(name, &st) != 0) return jorb_openr(name, nullptr);
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    jorb_set_error(jorb_error_system_call);
    return nullptr;
  }
  if (refuse_special && !S_ISREG(st.st_mode)) tool_fail(tool_text("%s: not a regular file"), name);
  return jorb_openr_status(name, nullptr, st);
}

bool link_file(jorb **position, const char *file_name, bool verbose, const char *verbose_format) {
  jorb *file = open_member(file_name, true);
  if (file == nullptr) tool_fail_jorb_error(file_name);
  // Opened to see that it is there; writing the archive reads it later.
  jorb_cache_release(file);
  opened_files.push_back(file);
  if (verbose) std::printf(verbose_format, file_name);
  file->next = *position;
  *position = file;
  return true;
}

bool default_append(jorb **position, const char *file_name, bool verbose) {
  return link_file(position, file_name, verbose, "a - %s\n");
}

bool default_replace(jorb **position, const char *file_name, bool verbose) {
  return link_file(position, file_name, verbose, "r - %s\n");
}

bool default_create(jorb **, const char *, const char *) { return false; }
bool default_parse_argument(const char *) { return false; }

const archiver_emulation default_emulation = {default_usage, default_append, default_replace, default_create,
                                              default_parse_argument};

// ---------------------------------------------------------------------------
// Usage

[[noreturn]] void archiver_show_usage(bool help) {
  std::FILE *s = help ? stdout : stderr;
  if (!is_index_builder_setting) {
    std::fprintf(s,
                 tool_text("Usage: %s [emulation options] [-]{dmpqrstx}[abcfilNoPsSuvV] [member-name] [count] "
                           "archive-file file...\n"),
                 tool_program_name);
    std::fprintf(s, tool_text("       %s -M [<mri-script]\n"), tool_program_name);
    static const char *const lines[] = {
        " commands:\n",
        "  d            - delete file(s) from the archive\n",
        "  m[ab]        - move file(s) in the archive\n",
        "  p            - print file(s) found in the archive\n",
        "  q[f]         - quick append file(s) to the archive\n",
        "  r[ab][f][u]  - replace existing or insert new file(s) into the archive\n",
        "  t            - display contents of archive\n",
        "  x[o]         - extract file(s) from the archive\n",
        " command specific modifiers:\n",
        "  [a]          - put file(s) after [member-name]\n",
        "  [b]          - put file(s) before [member-name] (same as [i])\n",
        "  [N]          - use instance [count] of name\n",
        "  [f]          - truncate inserted file names\n",
        "  [P]          - use full path names when matching\n",
        "  [o]          - preserve original dates\n",
        "  [u]          - only replace files that are newer than current archive contents\n",
        " generic modifiers:\n",
        "  [c]          - do not warn if the library had to be created\n",
        "  [s]          - create an archive index (cf. tolby)\n",
        "  [S]          - do not build a symbol table\n",
        "  [v]          - be verbose\n",
        "  [V]          - display the version number\n",
    };
    for (const char *line : lines) std::fputs(tool_text(line), s);
    archiver_current_emulation->usage(s);
  } else {
    std::fprintf(s, tool_text("Usage: %s [options] archive\n"), tool_program_name);
    std::fputs(tool_text(" Generate an index to speed access to archives\n"), s);
    std::fputs(tool_text(" The options are:\n"
                         "  -h --help                    Print this help message\n"
                         "  -V --version                 Print version information\n"),
               s);
  }
  std::fflush(s);
  tool_print_target_names(tool_program_name, stderr);
  if (help) std::fprintf(s, tool_text("Report bugs to %s\n"), tool_bug_report_address);
  libtesk::xexit(help ? 0 : 1);
}

// ---------------------------------------------------------------------------
// Walking and rearranging the member chain

using member_action = void (*)(jorb *member);

void report_missing(const char *name) {
  std::fflush(stdout);
  std::fprintf(stderr, tool_text("no entry %s in archive\n"), name);
}

// Calls ACTION for each named member (every member without names), in the
// order of the names, and MISSING for a name that no member answered.
template <class Action, class Missing>
void for_each_selected(jorb *archive, char **names, int count, Action &&action, Missing &&missing) {
  if (count == 0) {
    for (jorb *m = archive->archive_head; m != nullptr; m = m->next) action(m);
    return;
  }
  // One pass builds the name index; each name is then one probe.
  std::unordered_map<std::string, std::vector<jorb *>> by_name;
  for (jorb *m = archive->archive_head; m != nullptr; m = m->next) by_name[lower(stored_name(m))].push_back(m);
  for (int i = 0; i < count; i++) {
    char *wanted = archiver_member_name(names[i], archive);
    bool acted = false;
    auto it = by_name.find(lower(wanted));
    if (it != by_name.end()) {
      int ordinal = 0;
      for (jorb *m : it->second) {
        ordinal++;
        if (archiver.counted_names && ordinal != archiver.count) continue;
        action(m);
        acted = true;
      }
    }
    if (!acted) missing(names[i]);
    std::free(wanted);
  }
}

void archiver_for_each_member(jorb *archive, member_action action, char **names, int count) {
  for_each_selected(archive, names, count, action, report_missing);
}

jorb **archiver_find_position(jorb **head, archiver_position_type type, const char *name) {
  if (archiver.position != position_default) {
    type = archiver.position;
    name = archiver.position_name;
  }
  jorb **slot = head;
  if (type != position_end && name != nullptr) {
    for (; *slot != nullptr; slot = &(*slot)->next) {
      if (strcasecmp(stored_name(*slot), name) == 0) return type == position_after ? &(*slot)->next : slot;
    }
  }
  slot = head;
  while (*slot != nullptr) slot = &(*slot)->next;
  return slot;
}

jorb **slot_of(jorb **head, jorb *member) {
  for (jorb **slot = head; *slot != nullptr; slot = &(*slot)->next)
    if (*slot == member) return slot;
  return nullptr;
}

[[noreturn]] void fail_stat(jorb *member) {
  tool_fail(tool_text("internal stat error on %s"), stored_name(member));
}

// Reads the member whole, in pieces, handing each to SINK.  One buffer
// serves every member: extracting a thousand of them makes no thousand
// buffers.
template <class Sink>
void read_member(jorb *member, jorb_size_type size, Sink &&sink) {
  static std::vector<char> buffer(copy_piece);
  if (jorb_seek(member, 0, SEEK_SET) != 0)
    tool_fail(tool_text("%s is not a valid archive"), jorb_get_filename(member->my_archive));
  while (size > 0) {
    jorb_size_type piece = size < copy_piece ? size : copy_piece;
    if (jorb_bread(buffer.data(), piece, member) != piece)
      tool_fail(tool_text("%s is not a valid archive"), jorb_get_filename(member->my_archive));
    sink(buffer.data(), piece);
    size -= piece;
  }
}

void archiver_print_table_entry(jorb *member) { tool_print_member_line(stdout, member, archiver.verbose); }


void archiver_print_member(jorb *member) {
  struct stat st;
  if (jorb_stat_arch_elt(member, &st) != 0) fail_stat(member);
  if (archiver.verbose) std::printf(tool_text("\n<member %s>\n\n"), stored_name(member));
  read_member(member, static_cast<jorb_size_type>(st.st_size),
              [](const char *data, jorb_size_type n) { std::fwrite(data, 1, n, stdout); });
}

[[noreturn]] void fail_system(const char *name) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: ", tool_program_name);
  std::perror(name);
  libtesk::xexit(1);
}

// t of every member, from ARCHIVE opened without its members: the headers
// are walked with no handle made for a member, and the listing goes out
// once the whole archive has been read, so a damaged one lists nothing.
void archiver_print_whole_table(jorb *archive) {
  const char *name = jorb_get_filename(archive);
  if (!jorb_archive_walks_headers(archive)) {
    if (!archiver_chain_members(archive, &archive->archive_head)) tool_fail_jorb_error(name);
    archiver_for_each_member(archive, archiver_print_table_entry, nullptr, 0);
    return;
  }
  char *text = nullptr;
  std::size_t size = 0;
  std::FILE *listing = open_memstream(&text, &size);
  if (listing == nullptr) fail_system(name);
  const bool read = jorb_walk_member_headers(archive, [&](const areltdata &m) {
    struct stat st;
    const bool known = archiver.verbose && jorb_stat_member_header(m, &st) == 0;
    tool_print_member_fields(listing, m.filename, known ? &st : nullptr);
  });
  std::fclose(listing);
  if (!read) {
    std::free(text);
    tool_fail_jorb_error(name);
  }
  std::fwrite(text, 1, size, stdout);
  std::free(text);
}

void set_member_time(int fd, const char *name, time_t mtime) {
  // The header keeps no access time; the modification time stands in.
  struct timespec times[2] = {};
  times[0].tv_sec = times[1].tv_sec = mtime;
  if (futimens(fd, times) != 0) tool_warn(tool_text("%s: cannot set time: %s"), name, std::strerror(errno));
}

void write_all(int fd, const char *data, std::size_t n, const char *name) {
  while (n > 0) {
    const ssize_t w = write(fd, data, n);
    if (w < 0 && errno == EINTR) continue;
    // The bytes may come from the mapping of an archive cut short since.
    if (w < 0 && errno == EFAULT) jorb_note_write_fault(data, n);
    if (w <= 0) fail_system(name);
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}

// The member's bytes into FD: from the archive's mapping in one write where
// there is one, else in pieces.
void write_member(jorb *member, jorb_size_type size, int fd, const char *name) {
  if (const jorb_byte *bytes = jorb_view_member(member)) {
    write_all(fd, reinterpret_cast<const char *>(bytes), static_cast<std::size_t>(size), name);
    return;
  }
  read_member(member, size, [&](const char *data, jorb_size_type n) { write_all(fd, data, n, name); });
}

void archiver_delete_members(jorb *archive, char **names, int count);

}  // namespace

const archiver_emulation *archiver_current_emulation = &default_emulation;

void archiver_set_output_file(const char *name) {
  if (name == nullptr) {
    output_file.forget();
  } else if (output_file.path() != name) {
    temp_cleanup_hold hold;
    output_file.set(name);
  }
}

char *archiver_member_name(const char *name, jorb *archive) {
  if (archiver.full_path_names) return libtesk::xstrcopy(name);
  // The library stores the last component of a path, so that is what a
  // name matches; this host's only separator is "/".
  const char *slash = std::strrchr(name, '/');
  std::string result = slash != nullptr ? slash + 1 : name;
  if (archiver.truncate_names && archive != nullptr) {
    const std::size_t max = archive->xvec->ar_max_namelen;
    if (result.size() > max) result.resize(max);
  }
  return libtesk::xstrcopy(result.c_str());
}

namespace {

// Makes NAME's file for the member, exclusively; false when something has
// the name already.
bool create_member_file(const char *name, mode_t mode) {
  temp_cleanup_hold hold;
  extract_fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (extract_fd < 0) {
    if (errno != EEXIST) fail_system(name);
    return false;
  }
  extracted_file.set(name);
  return true;
}

// What lstat finds at NAME.
name_holder look_at(const char *name) {
  struct stat old;
  if (lstat(name, &old) != 0) {
    if (errno != ENOENT) fail_system(name);
    return name_holder::nothing;
  }
  if (S_ISREG(old.st_mode)) return name_holder::regular_file;
  if (S_ISLNK(old.st_mode)) return name_holder::symbolic_link;
  return name_holder::other;
}

// Writes the member into the file being extracted and closes it.
void fill_member_file(jorb *member, jorb_size_type size, const char *name, const struct stat &st) {
  write_member(member, size, extract_fd, name);
  if (archiver.preserve_dates) set_member_time(extract_fd, name, st.st_mtime);
  const int fd = extract_fd;
  extract_fd = -1;
  if (close(fd) != 0) fail_system(name);
}

// Puts the finished temporary in NAME's place, where an old file or a
// link stands.  Exchanged with it, the old one is removed under the
// temporary's name: a rename over it would also have the system write the
// new file's data out at once, which no new file made under its name has
// to wait for.  A directory come there meanwhile goes back; where the
// system cannot exchange, a rename does.
void install_temporary(const char *name) {
  const char *temporary = extracted_file.path().c_str();
  if (renameat2(AT_FDCWD, temporary, AT_FDCWD, name, RENAME_EXCHANGE) == 0) {
    if (unlink(temporary) == 0) {
      extracted_file.forget();
      return;
    }
    if (renameat2(AT_FDCWD, temporary, AT_FDCWD, name, RENAME_EXCHANGE) != 0) fail_system(name);
  }
  if (std::rename(temporary, name) != 0) fail_system(name);
  extracted_file.forget();
}

void extract_one(jorb *member) {
  struct stat st;
  if (jorb_stat_arch_elt(member, &st) != 0) fail_stat(member);
  if (st.st_size < 0) tool_fail(tool_text("stat returns negative size for %s"), stored_name(member));
  const char *name = stored_name(member);
  if (archiver.verbose) std::printf("x - %s\n", name);

  // A member name comes from the file: it may only name a file here.
  if (!archiver_safe_member_name(name)) {
    tool_warn(tool_text("%s: illegal member name, not extracted"), name);
    archiver.exit_status = 1;
    return;
  }
  // A member named like the archive (or another archive the run reads)
  // would take its place.
  same_file_note_output(name);

  // Where nothing has the member's name the file is made under that name,
  // exclusively, so no link can be there to follow.  An old file that
  // already is what the extraction would make is left in place.
  // Otherwise the member is written under a temporary name beside it and
  // then takes the name: a link of that name is replaced, never written
  // through, and an old file of that name stays whole until the new one
  // is complete.  A failed extraction removes what it made either way.
  // The archived mode, without set-id or sticky bits, is given at the
  // creation, so under the umask.
  const mode_t mode = st.st_mode & 0777;
  const jorb_size_type size = static_cast<jorb_size_type>(st.st_size);
  name_holder holder = here.at(name);
  if (holder == name_holder::nothing || holder == name_holder::unknown) {
    if (create_member_file(name, mode)) {
      fill_member_file(member, size, name, st);
      extracted_file.forget();
      return;
    }
    holder = look_at(name);
  }
  if (holder == name_holder::regular_file) {
    if (const jorb_byte *bytes = jorb_view_member(member)) {
      const old_file_state old = here.keep_if_same(name, bytes, static_cast<std::size_t>(size), mode,
                                                   archiver.preserve_dates ? &st.st_mtime : nullptr);
      if (old == old_file_state::kept) return;
      if (old == old_file_state::not_regular) holder = name_holder::other;
    }
  }
  // Only a file or a link is replaced: a FIFO, a device or a directory of
  // the member's name stays.
  if (holder == name_holder::other) {
    tool_warn(tool_text("%s: not a regular file, not extracted"), name);
    archiver.exit_status = 1;
    return;
  }
  {
    temp_cleanup_hold hold;
    char *temporary = tool_temp_name_near(name, &extract_fd, mode);
    if (temporary == nullptr) fail_system(name);
    extracted_file.set(temporary);
    std::free(temporary);
  }
  fill_member_file(member, size, name, st);
  install_temporary(name);
}

// x: the selected members in order.  Which names are taken is read from
// the directory at once, unless it holds many more files than the archive
// has members.
void archiver_extract_members(jorb *archive, char **names, int count) {
  std::size_t members = 0;
  for (jorb *m = archive->archive_head; m != nullptr; m = m->next) members++;
  here.list(4 * members + 1024);
  for_each_selected(archive, names, count, extract_one, report_missing);
}

}  // namespace

void archiver_extract_member(jorb *member) { extract_one(member); }

bool archiver_chain_members(jorb *archive, jorb **head) {
  // Members are read whole later; one whose data runs past the end of the
  // file makes the archive truncated before anything is done with it.
  const long archive_size = jorb_get_size(archive);
  jorb **tail = head;
  *tail = nullptr;
  for (jorb *last = nullptr;;) {
    jorb *member = tool_next_member(archive, last);
    if (member == nullptr) return jorb_get_error() == jorb_error_no_more_archived_files;
    if (const areltdata *data = arch_eltdata(member);
        archive_size >= 0 && data != nullptr &&
        (data->data_pos < 0 || static_cast<std::uint64_t>(data->data_pos) + data->parsed_size >
                                   static_cast<std::uint64_t>(archive_size))) {
      jorb_set_error(jorb_error_file_truncated);
      return false;
    }
    member->next = nullptr;
    *tail = member;
    tail = &member->next;
    last = member;
  }
}

jorb *archiver_open_archive(const char *name, const char *first_file, bool chain) {
  jorb_set_error(jorb_error_no_error);
  const char *target = nullptr;
  std::string target_name;
  struct stat st;
  if (stat(name, &st) != 0) {
    if (errno != ENOENT) {
      jorb_set_error(jorb_error_system_call);
      tool_fail_jorb_error(name);
    }
    if (!archiver.operation_alters) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s: ", tool_program_name);
      std::perror(name);
      if (archiver.script_mode && !isatty(0)) libtesk::xexit(9);
      return nullptr;
    }
    if (first_file != nullptr) {
      refuse_special_file(first_file);
      if (jorb *first = jorb_openr(first_file, nullptr)) {
        if (jorb_check_format(first, jorb_object)) {
          target_name = first->xvec->name;
          target = target_name.c_str();
        }
        jorb_close(first);
      }
    }
    // Made exclusively: a link standing at the name (one that leads
    // nowhere, since the status could not be read) is never followed.
    struct stat link_status;
    if (lstat(name, &link_status) == 0 && S_ISLNK(link_status.st_mode))
      tool_fail(tool_text("%s: a symbolic link to no file; the archive is not created through it"), name);
    temp_cleanup_hold hold;
    const int fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      jorb_set_error(jorb_error_system_call);
      tool_fail_jorb_error(name);
    }
    created_archive.set(name);
    jorb *created = jorb_fdopenw(name, target, fd);
    if (created == nullptr) tool_fail_jorb_error(name);
    if (!jorb_set_format(created, jorb_archive) || !jorb_close(created)) tool_fail_jorb_error(name);
  }

  refuse_special_file(name);
  jorb *archive = jorb_openr(name, target);
  if (archive == nullptr) tool_fail_jorb_error(name);
  same_file_note_input(name);
  char **matching = nullptr;
  if (!jorb_check_format_matches(archive, jorb_archive, &matching)) {
    tool_report_jorb_error(name);
    if (jorb_get_error() == jorb_error_file_ambiguously_recognized) tool_print_format_candidates(matching);
    std::free(matching);
    libtesk::xexit(1);
  }

  if (chain && !archiver_chain_members(archive, &archive->archive_head)) tool_fail_jorb_error(name);
  return archive;
}

void archiver_close_archive(jorb *archive) {
  // Closing the archive closes its members.
  jorb_close(archive);
  for (jorb *file : opened_files) jorb_close(file);
  opened_files.clear();
}

jorb *archiver_open_output(const char *name, const char *target_vector, std::string *temporary,
                           std::string *target, int *reader) {
  char *real = tool_output_target(name);
  if (real == nullptr) return nullptr;
  *target = real;
  std::free(real);
  struct stat st;
  const mode_t mode = stat(target->c_str(), &st) == 0 ? (st.st_mode & 0777) : tool_default_file_mode();
  int fd = -1;
  {
    temp_cleanup_hold hold;
    char *made = tool_temp_name_near(target->c_str(), &fd);
    if (made == nullptr) return nullptr;
    *temporary = made;
    std::free(made);
    output_file.set(*temporary);
  }
  // The mode goes on through the descriptor, before anything is written.
  fchmod(fd, mode);
  const int second = reader != nullptr ? dup(fd) : -1;
  jorb *out = reader == nullptr || second >= 0 ? jorb_fdopenw(temporary->c_str(), target_vector, fd) : nullptr;
  if (out == nullptr) {
    const int error = errno;
    if (second >= 0) close(second);
    if (second < 0 && reader != nullptr) close(fd);
    output_file.remove();
    errno = error;
    return nullptr;
  }
  if (reader != nullptr) *reader = second;
  // The handle names itself with a copy it owns, whatever becomes of ours.
  auto *own = static_cast<char *>(jorb_alloc(out, temporary->size() + 1));
  if (own != nullptr) {
    std::memcpy(own, temporary->c_str(), temporary->size() + 1);
    out->filename = own;
  }
  return out;
}

bool archiver_install(const char *temporary, const char *target) {
  return replace_output_file(temporary, target, archiver.preserve_dates) == 0;
}

jorb *archiver_open_member_file(const char *name) { return open_member(name, false); }

namespace {

void archiver_write_archive(jorb *archive) {
  const std::string name = jorb_get_filename(archive);
  auto expected = archiver_expected_contents(archive->archive_head, archiver.truncate_names, archive->xvec);
  // A damaged archive can hold a member without a name, which no header
  // can hold again.
  for (const archiver_written_member &m : expected)
    if (m.name.empty()) tool_fail(tool_text("%s: a member has no name; the archive is left as it was"), name.c_str());
  std::string temporary, target;
  int reader = -1;
  jorb *out = archiver_open_output(name.c_str(), archive->xvec->name, &temporary, &target, &reader);
  if (out == nullptr) {
    if (target.empty())
      tool_fail(tool_text("%s: cannot follow the link to the archive: %s"), name.c_str(), std::strerror(errno));
    if (temporary.empty())
      tool_fail(tool_text("%s: cannot create a temporary file beside it: %s"), name.c_str(), std::strerror(errno));
    tool_fail_jorb_error(name.c_str());
  }

  if (!jorb_set_format(out, jorb_archive)) tool_fail_jorb_error(name.c_str());
  out->has_armap = archiver.write_index >= 0;
  if (archiver.truncate_names) out->flags |= JORB_TRADITIONAL_FORMAT;
  if (!jorb_set_archive_head(out, archive->archive_head)) tool_fail_jorb_error(name.c_str());
  if (!jorb_close(out)) tool_fail_jorb_error(name.c_str());
  // Written: the members' bytes go, back to the system, before the new
  // archive is mapped to be read back.
  const char *vector = archive->xvec->name;
  archiver_close_archive(archive);
  platform::release_free_memory();
  if (!archiver_reads_back(std::move(expected), reader, temporary.c_str(), vector))
    tool_fail(tool_text("%s: the rewritten archive would not read back; the archive is left as it was"),
              name.c_str());

  // The old archive stays whole until the new one replaces it in one step;
  // a link at the archive's name keeps standing and leads to the new one.
  const bool installed = archiver_install(temporary.c_str(), target.c_str());
  output_file.forget();
  if (!installed) libtesk::xexit(1);
  created_archive.forget();
}

// Nothing is written: the archive, even one created empty, stays as it is.
void abandon_write(jorb *archive) {
  output_file.forget();
  created_archive.forget();
  archiver_close_archive(archive);
}

void archiver_delete_members(jorb *archive, char **names, int count) {
  bool removed = false;
  for (int i = 0; i < count; i++) {
    if (std::strcmp(names[i], "__.SYMDEF") == 0) {
      archive->has_armap = false;
      archiver.write_index = -1;
      continue;
    }
    char *wanted = archiver_member_name(names[i], archive);
    int ordinal = 0;
    bool found = false;
    for (jorb **slot = &archive->archive_head; *slot != nullptr; slot = &(*slot)->next) {
      if (strcasecmp(stored_name(*slot), wanted) != 0) continue;
      ordinal++;
      if (archiver.counted_names && ordinal != archiver.count) continue;
      if (archiver.verbose) std::printf("d - %s\n", stored_name(*slot));
      *slot = (*slot)->next;
      found = removed = true;
      break;
    }
    // A name that is not there changes nothing, and is only told of.
    if (!found && archiver.verbose) std::printf(tool_text("No member named `%s'\n"), names[i]);
    std::free(wanted);
  }
  if (removed) {
    archiver_write_archive(archive);
  } else {
    abandon_write(archive);
  }
}

void archiver_move_members(jorb *archive, char **names, int count) {
  // A position member that is not there would silently send the files to
  // the end: the move is refused before anything changes.
  if (archiver.position != position_default && archiver.position_name != nullptr) {
    bool present = false;
    for (jorb *m = archive->archive_head; m != nullptr && !present; m = m->next)
      present = strcasecmp(stored_name(m), archiver.position_name) == 0;
    if (!present)
      tool_fail(tool_text("no entry %s in archive %s!"), archiver.position_name, jorb_get_filename(archive));
  }
  for (int i = 0; i < count; i++) {
    char *wanted = archiver_member_name(names[i], archive);
    jorb **slot = &archive->archive_head;
    for (; *slot != nullptr; slot = &(*slot)->next)
      if (strcasecmp(stored_name(*slot), wanted) == 0) break;
    if (*slot == nullptr)
      tool_fail(tool_text("no entry %s in archive %s!"), names[i], jorb_get_filename(archive));
    jorb *member = *slot;
    *slot = member->next;
    jorb **position = archiver_find_position(&archive->archive_head, position_end, nullptr);
    member->next = *position;
    *position = member;
    if (archiver.verbose) std::printf("m - %s\n", stored_name(member));
    std::free(wanted);
  }
  archiver_write_archive(archive);
}

constexpr int many_files = 2000;

void archiver_replace_members(jorb *archive, char **names, int count, bool quick) {
  // Every file added is held whole until the archive is written: for
  // thousands of them the heap past its first few MiB is faulted in large
  // pages rather than one small page at a time.
  if (count >= many_files) platform::prefer_large_pages(std::size_t{1} << 30, std::size_t{8} << 20);
  bool changed = false;
  jorb **head = &archive->archive_head;
  // The members read from the archive by normalised name, each list in
  // chain order, so finding a file's member is one probe; a member leaves
  // its list when it is replaced.
  std::unordered_map<std::string, std::deque<jorb *>> from_archive;
  if (!quick) {
    for (jorb *m = *head; m != nullptr; m = m->next) {
      if (m->my_archive != archive) continue;
      char *have = archiver_member_name(stored_name(m), archive);
      from_archive[lower(have)].push_back(m);
      std::free(have);
    }
  }
  // Where the chain ends, found again only from the last place known.
  jorb **end = head;
  auto end_of_chain = [&] {
    if (archiver.position != position_default) return archiver_find_position(head, position_end, nullptr);
    while (*end != nullptr) end = &(*end)->next;
    return end;
  };
  for (int i = 0; i < count; i++) {
    const char *file = names[i];
    bool done = false;
    if (!quick) {
      char *wanted = archiver_member_name(file, archive);
      auto found = from_archive.find(lower(wanted));
      std::free(wanted);
      if (found != from_archive.end() && !found->second.empty()) {
        jorb *m = found->second.front();
        done = true;
        bool skip = false;
        if (archiver.newer_only) {
          struct stat file_status, member_status;
          if (stat(file, &file_status) != 0) {
            if (errno != ENOENT) {
              jorb_set_error(jorb_error_system_call);
              tool_fail_jorb_error(file);
            }
            skip = true;
          } else {
            if (jorb_stat_arch_elt(m, &member_status) != 0) fail_stat(m);
            skip = file_status.st_mtime <= member_status.st_mtime;
          }
        }
        if (!skip) {
          jorb **position = archiver_find_position(head, position_after, stored_name(m));
          archiver_current_emulation->replace(position, file, archiver.verbose);
          if (jorb **old = slot_of(head, m)) {
            if (end == &m->next) end = head;
            *old = m->next;
          }
          found->second.pop_front();
          changed = true;
        }
      }
    }
    if (!done) {
      archiver_current_emulation->append(end_of_chain(), file, archiver.verbose);
      changed = true;
    }
  }
  // An index asked for is itself a change, even when no member moved.
  if (changed || archiver.write_index > 0) {
    archiver_write_archive(archive);
  } else {
    abandon_write(archive);
  }
}

void archiver_index_only(const char *name) {
  archiver.write_index = 1;
  jorb *archive = archiver_open_archive(name, nullptr);
  if (archive == nullptr) libtesk::xexit(1);
  archiver_write_archive(archive);
}

void archiver_touch_index(const char *name) {
  int fd = open(name, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    jorb_set_error(jorb_error_system_call);
    tool_fail_jorb_error(name);
  }
  jorb *archive = jorb_fdopenr(name, nullptr, fd);
  if (archive == nullptr) {
    close(fd);
    tool_fail_jorb_error(name);
  }
  char **matching = nullptr;
  if (!jorb_check_format_matches(archive, jorb_archive, &matching)) {
    tool_report_jorb_error(name);
    if (jorb_get_error() == jorb_error_file_ambiguously_recognized) tool_print_format_candidates(matching);
    std::free(matching);
    libtesk::xexit(1);
  }
  if (!jorb_has_map(archive)) tool_fail(tool_text("%s: no archive map to update"), name);
  archive->xvec->_jorb_update_armap_timestamp(archive);
  if (!jorb_close(archive)) tool_fail_jorb_error(name);
}

}  // namespace

bool is_index_builder_setting = false;

int archiver_main(int argc, char **argv) {
  libtesk::_xexit_cleanup = archiver_remove_output;

  if (argc > 1 && argv[1][0] == '-') {
    if (std::strcmp(argv[1], "--help") == 0) archiver_show_usage(true);
    if (std::strcmp(argv[1], "--version") == 0) tool_show_version(is_index_builder_setting ? "tolby" : "kasten");
  }

  int arg = 1;
  while (arg < argc && archiver_current_emulation->parse_argument(argv[arg])) arg++;

  if (is_index_builder_setting) {
    if (arg >= argc || std::strcmp(argv[arg], "-h") == 0 || std::strcmp(argv[arg], "-H") == 0)
      archiver_show_usage(false);
    if (std::strcmp(argv[arg], "-V") == 0 || std::strcmp(argv[arg], "-v") == 0 ||
        std::strncmp(argv[arg], "--v", 3) == 0)
      tool_show_version("tolby");
    bool touch = false;
    if (std::strcmp(argv[arg], "-t") == 0) {
      touch = true;
      arg++;
    }
    for (; arg < argc; arg++) {
      if (touch)
        archiver_touch_index(argv[arg]);
      else
        archiver_index_only(argv[arg]);
    }
    libtesk::xexit(0);
  }

  if (argc - arg == 1 && std::strcmp(argv[arg], "-M") == 0) {
    archiver.script_mode = true;
    archiver_run_script();
    libtesk::xexit(0);
  }
  if (argc - arg < 1) archiver_show_usage(false);

  const char *key = argv[arg++];
  if (*key == '-') key++;
  bool show_version = false;
  for (const char *p = key; *p != '\0'; p++) {
    archiver_operation_kind op = archiver_none;
    switch (*p) {
      case 'd': op = archiver_delete; break;
      case 'm': op = archiver_move; break;
      case 'p': op = archiver_print_files; break;
      case 'q': op = archiver_quick_append; break;
      case 'r': op = archiver_replace; break;
      case 't': op = archiver_print_table; break;
      case 'x': op = archiver_extract; break;
      case 'l': break;
      case 'c': archiver.silent_create = true; break;
      case 'o': archiver.preserve_dates = true; break;
      case 'V': show_version = true; break;
      case 's': archiver.write_index = 1; break;
      case 'S': archiver.write_index = -1; break;
      case 'u': archiver.newer_only = true; break;
      case 'v': archiver.verbose = true; break;
      case 'a': archiver.position = position_after; break;
      case 'b':
      case 'i': archiver.position = position_before; break;
      case 'M': archiver.script_mode = true; break;
      case 'N': archiver.counted_names = true; break;
      case 'f': archiver.truncate_names = true; break;
      case 'P': archiver.full_path_names = true; break;
      default:
        tool_warn(tool_text("illegal option -- %c"), *p);
        archiver_show_usage(false);
    }
    if (op != archiver_none) {
      if (archiver.operation != archiver_none && archiver.operation != op)
        tool_fail("%s", tool_text("two different operation options specified"));
      archiver.operation = op;
      archiver.operation_alters =
          op == archiver_delete || op == archiver_move || op == archiver_quick_append || op == archiver_replace;
    }
  }

  if (show_version) tool_show_version("kasten");
  // The key needs at least the archive after it.
  if (argc - arg < 1) archiver_show_usage(false);

  if (archiver.script_mode) {
    archiver_run_script();
    libtesk::xexit(0);
  }

  if (archiver.operation == archiver_quick_append && archiver.write_index != 0) archiver.operation = archiver_replace;

  if ((archiver.operation == archiver_none || archiver.operation == archiver_print_table) && archiver.write_index == 1) {
    archiver_index_only(argv[arg]);
    libtesk::xexit(0);
  }
  if (archiver.operation == archiver_none) tool_fail("%s", tool_text("no operation specified"));
  if (archiver.newer_only && archiver.operation != archiver_replace)
    tool_fail("%s", tool_text("`u' is only meaningful with the `r' option."));

  if (archiver.position != position_default) {
    archiver.position_name = argv[arg++];
  }
  if (archiver.counted_names) {
    if (archiver.operation != archiver_extract && archiver.operation != archiver_delete)
      tool_fail("%s", tool_text("`N' is only meaningful with the `x' and `d' options."));
    const char *text = arg < argc ? argv[arg++] : "0";
    char *end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (value < 1 || value > 0x7fffffff || *end != '\0') tool_fail("%s", tool_text("Value for `N' must be positive."));
    archiver.count = static_cast<int>(value);
  }
  if (arg >= argc) archiver_show_usage(false);
  const char *archive_name = argv[arg++];
  char **files = arg < argc ? argv + arg : nullptr;
  const int file_count = argc - arg;

  const bool whole_table = archiver.operation == archiver_print_table && files == nullptr;
  jorb *archive = archiver_open_archive(archive_name, files != nullptr ? files[0] : nullptr, !whole_table);
  if (archive == nullptr) libtesk::xexit(1);

  switch (archiver.operation) {
    case archiver_print_table:
      if (whole_table)
        archiver_print_whole_table(archive);
      else
        archiver_for_each_member(archive, archiver_print_table_entry, files, file_count);
      archiver_close_archive(archive);
      break;
    case archiver_print_files:
      archiver_for_each_member(archive, archiver_print_member, files, file_count);
      archiver_close_archive(archive);
      break;
    case archiver_extract:
      archiver_extract_members(archive, files, file_count);
      archiver_close_archive(archive);
      break;
    case archiver_delete:
      if (files != nullptr) {
        archiver_delete_members(archive, files, file_count);
      } else {
        abandon_write(archive);
      }
      break;
    case archiver_move:
      if (files != nullptr) {
        archiver_move_members(archive, files, file_count);
      } else {
        abandon_write(archive);
      }
      break;
    case archiver_replace:
    case archiver_quick_append:
      if (files != nullptr || archiver.write_index > 0) {
        archiver_replace_members(archive, files, file_count, archiver.operation == archiver_quick_append);
      } else {
        abandon_write(archive);
      }
      break;
    default:
      tool_fail("%s", tool_text("internal error -- this option not implemented"));
  }
  std::fflush(stdout);
  libtesk::xexit(archiver.exit_status);
}
