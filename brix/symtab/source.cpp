// Source files: finding a symtab's file on the source path, the offsets at
// which its lines start, printing ranges of lines, the current source
// position that line specifications default to, and the commands
// "directory", "info source", "info line" and the regular-expression
// searches.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <readline/tilde.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/cli/command-table.h"
#include "brix/cli/completion.h"
#include "brix/cli/settings.h"
#include "brix/command-loop.h"
#include "brix/intl.h"
#include "brix/output-builder.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/symtab/symtab.h"
#include "libtesk/regex.h"

// Finds and prints source text on demand, around one shared listing position and one search path.
// source_open_symtab_file tries a symtab's cached full name, then falls back through
// symtab_source_search to search_path_open. fill_line_starts then records where lines begin, and
// read_line_at seeks by those offsets. Printing and searching update the listing_ variables, so a
// later command carries on from the last. A change of path must also drop the cached names and
// offsets. source_register_commands has to run first, as it gives source_dirs its initial value.
char *source_dirs;
// Bound to "set listsize". It also decides how far before a chosen line the listing position is
// put.
int listing_size = 10;

namespace {

// A colon would cut drive names such as "c:/src" in two.
constexpr char path_separator = ';';

// The shared position. listing_line is where the next listing starts, one past the last printed
// line after source_print_lines; listing_last_line is where the regular-expression searches start
// from.
symtab *listing_symtab;
int listing_line;
int listing_first_line;
int listing_last_line;
// The symtab whose file was last opened for printing, and whether that failed with -1.
// source_print_lines uses the pair to avoid repeating an open that has just failed.
symtab *listing_last_attempt;
int listing_last_failure;

bool is_dir_separator(char c) { return c == '/' || c == '\\'; }

// Any name with a colon in second place counts as absolute, even "c:foo". Testing name[0] first
// keeps an empty name from being read past its end.
bool name_is_absolute(const char *name) {
  return is_dir_separator(name[0]) || (name[0] != '\0' && name[1] == ':');
}

// A regular file, or one whose status cannot be read for any reason but its
// absence.
bool is_regular_file(const std::string &name) {
  struct stat st;
  // Causes such as a refused permission count as a possible file, so callers must still check the
  // result of open.
  if (::stat(name.c_str(), &st) != 0)
    return errno != ENOENT;
  return S_ISREG(st.st_mode);
}

std::string current_directory() {
  // Given a null buffer, getcwd allocates one, which is freed here. If it fails, "." stands in,
  // and freeing null does nothing.
  char *cwd = ::getcwd(nullptr, 0);
  std::string dir = cwd != nullptr ? cwd : ".";
  std::free(cwd);
  return dir;
}

// Empty entries are kept: "a;;b" gives three, and an empty path gives one empty entry, which
// search_path_prepend_list has to discard.
std::vector<std::string> split_path(const std::string &path) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  for (;;) {
    std::size_t sep = path.find(path_separator, start);
    entries.push_back(path.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
    if (sep == std::string::npos)
      break;
    start = sep + 1;
  }
  return entries;
}


// Text for a symtab with an objfile goes on that objfile's obstack and lives as long as it does,
// so callers replace such a pointer without freeing it.
char *copy_into_objfile(symtab *s, const char *text) {
  if (s != nullptr && s->objfile != nullptr)
    return obstack_save_string(text, int(std::strlen(text)), &s->objfile->symbol_obstack);
  return pool_copy_string(nullptr, text);
}

// Reads the whole file and stores the offset of each line's first byte. The descriptor stays open
// and belongs to the caller, who must have a cleanup on it, since several steps here can raise an
// error.
void fill_line_starts(symtab *s, int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0)
    raise_errno_error(s->filename);
  // The symtab's own objfile gives the time to compare with when it has an open file; otherwise
  // the main program's does. Zero means unknown and suppresses the warning.
  long executable_time = 0;
  if (s->objfile != nullptr && s->objfile->handle != nullptr)
    executable_time = s->objfile->file_time;
  else if (main_objfile != nullptr)
    executable_time = main_objfile->file_time;
  if (executable_time != 0 && executable_time < long(st.st_mtime))
    report_warning(_("Source file is more recent than executable.\n"));

  std::string contents;
  contents.resize(std::size_t(st.st_size > 0 ? st.st_size : 0));
  std::size_t have = 0;
  // The descriptor may not be at the start, and offsets must count from byte zero.
  if (::lseek(fd, 0, SEEK_SET) < 0)
    raise_errno_error(s->filename);
  while (have < contents.size()) {
    ssize_t n = ::read(fd, contents.data() + have, contents.size() - have);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      raise_errno_error(s->filename);
    }
    if (n == 0)
      break;  // a short read is accepted
    have += std::size_t(n);
  }
  std::vector<int> starts;
  starts.reserve(1000);
  starts.push_back(0);
  // A newline that ends the file starts no further line: "a\nb\n" gives offsets 0 and 2, so two
  // lines. An empty file still has one entry, because offset 0 is pushed beforehand.
  for (std::size_t i = 0; i < have; i++)
    if (contents[i] == '\n' && i + 1 < have)
      starts.push_back(int(i + 1));
  libtesk::obstack *ob = s->objfile != nullptr ? &s->objfile->symbol_obstack : nullptr;
  std::size_t bytes = starts.size() * sizeof(int);
  s->line_starts = static_cast<int *>(ob != nullptr ? libtesk::obstack_alloc(ob, bytes)
                                                    : checked_alloc(bytes));
  std::copy(starts.begin(), starts.end(), s->line_starts);
  s->line_count = int(starts.size());
}

// Makes control characters visible in the caret form by adding 64: byte 1 prints as ^A. Tabs and
// newlines pass unchanged.
void print_source_line_text(const std::string &line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); i++) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == '\r') {
      // The carriage return of a CRLF line ending is dropped; one elsewhere prints as ^M.
      if (i + 1 < line.size() && line[i + 1] == '\n')
        continue;
      out += '^';
      out += char(c + 64);
    } else if (c < 040 && c != '\t' && c != '\n') {
      out += '^';
      out += char(c + 64);
    } else if (c == 0177) {
      out += "^?";
    } else {
      out += char(c);
    }
  }
  uiout_put_text(uiout, out.c_str());
}

// Reads line NUMBER (1-based) of an open file whose line starts are known.
bool read_line_at(int fd, const symtab *s, int number, std::string &line) {
  off_t start = s->line_starts[number - 1];
  if (::lseek(fd, start, SEEK_SET) < 0)
    return false;
  line.clear();
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // End of file or a read error. Text gathered so far is a last line without a newline and still
    // counts; with none, the read has failed.
    if (n <= 0)
      return !line.empty();
    const char *nl = static_cast<const char *>(std::memchr(buffer, '\n', std::size_t(n)));
    if (nl != nullptr) {
      line.append(buffer, std::size_t(nl - buffer + 1));
      return true;
    }
    line.append(buffer, std::size_t(n));
  }
}

}  // namespace

// --- The current position ---------------------------------------------------------------

source_location current_source_location() {
  source_location loc{};
  loc.symtab = listing_symtab;
  loc.line = listing_line;
  return loc;
}

// Returns the old position, so a caller can put it back later.
source_location source_set_current_location(source_location location) {
  source_location previous = current_source_location();
  listing_symtab = location.symtab;
  listing_line = location.line;
  return previous;
}

void source_clear_current_location() {
  listing_symtab = nullptr;
  listing_line = 0;
}

// Has to run while the objfile and its symtabs still exist, because it reads the objfile pointer
// of the current symtab.
void source_forget_objfile(const objfile *file) {
  if (listing_symtab != nullptr && listing_symtab->objfile == file)
    source_clear_current_location();
  // Only compared, never read: a later symtab could take its place.
  listing_last_attempt = nullptr;
}

int source_first_listed_line() { return listing_first_line; }
int source_lines_per_listing() { return listing_size; }

void ensure_default_source_symtab() {
  if (!objfiles_have_symtabs() && !objfiles_have_partial_symtabs())
    report_error(_("No symbol table is loaded.  Use the \"file\" command."));
  if (listing_symtab == nullptr)
    select_source_symtab(nullptr);
}

void select_source_symtab(symtab *table) {
  if (table != nullptr) {
    listing_symtab = table;
    listing_line = 1;
    return;
  }
  if (listing_symtab != nullptr)
    return;
  const char *main_name = program_main_name();
  if (symtab_lookup_symbol(main_name, nullptr, DOMAIN_VAR, nullptr, nullptr) != nullptr) {
    location_list found = decode_location_string(main_name, 1);
    symtab *s = found.count > 0 ? found.items[0].symtab : nullptr;
    int line = found.count > 0 ? found.items[0].line : 0;
    // The wanted fields have been copied out, so the list can go before any return.
    checked_free(found.items);
    if (s != nullptr) {
      listing_symtab = s;
      listing_line = std::max(line - (listing_size - 1), 1);
      return;
    }
  }
  listing_line = 1;
  // The length test means a file called just ".h" does not count as a header.
  auto not_header = [](const char *name) {
    std::size_t n = std::strlen(name);
    return !(n > 2 && name[n - 2] == '.' && name[n - 1] == 'h');
  };
  for (objfile *file = objfile_list; file != nullptr; file = file->next)
    for (symtab *s = file->symtabs; s != nullptr; s = s->next)
      if (not_header(s->filename))
        listing_symtab = s;
  if (listing_symtab != nullptr)
    return;
  partial_symtab *last = nullptr;
  for (objfile *file = objfile_list; file != nullptr; file = file->next)
    for (partial_symtab *p = file->psymtabs; p != nullptr; p = p->next)
      if (not_header(p->filename))
        last = p;
  // One already read in that gave no symtab comes from damaged debugging
  // data (its unit read as nothing), not from a fault here: no default file.
  if (last != nullptr && !last->readin) {
    listing_symtab = psymtab_expand(last);
    if (listing_symtab != nullptr)
      return;
  }
  report_error(_("Can't find a default source file"));
}

// --- Finding files ------------------------------------------------------------------------

int search_path_open(const char *path, int try_cwd_first, const char *name, int mode,
                     int permission, char **full_name) {
  if (full_name != nullptr)
    *full_name = nullptr;
  std::string list = path != nullptr ? path : ".";
  // Keeps the descriptor from being inherited by programs the debugger starts.
  mode |= O_CLOEXEC;
  int fd = -1;
  std::string found;
  if (try_cwd_first || name_is_absolute(name)) {
    if (is_regular_file(name)) {
      fd = ::open(name, mode, permission);
      if (fd >= 0)
        found = name;
    }
    if (fd < 0) {
      // A name with a directory part that was tried as it stands and failed is not looked up along
      // the path. Callers wanting that pass a base name, as symtab_source_search does.
      for (const char *p = name; *p != '\0'; p++)
        if (is_dir_separator(*p))
          return -1;
    }
  }
  if (fd < 0) {
    // Leading "./" parts add nothing once a directory is put in front: "././a.c" becomes "a.c".
    while (name[0] == '.' && is_dir_separator(name[1]))
      name += 2;
    std::string cwd = current_directory();
    for (std::string entry : split_path(list)) {
      // Only $cwd is expanded here. $cdir depends on the symtab, so symtab_source_search replaces
      // it before calling.
      if (entry == "$cwd")
        entry = cwd;
      // Trailing separators go, but an entry that is only "/" keeps its one character, or the root
      // would turn into an empty name.
      while (entry.size() > 1 && is_dir_separator(entry.back()))
        entry.pop_back();
      std::string candidate = entry + "/" + name;
      if (!is_regular_file(candidate))
        continue;
      fd = ::open(candidate.c_str(), mode, permission);
      if (fd >= 0) {
        found = candidate;
        break;
      }
    }
  }
  if (fd >= 0 && full_name != nullptr) {
    std::string full;
    // A relative result is joined to the current directory, because the stored name must stay
    // valid if that directory changes.
    if (name_is_absolute(found.c_str())) {
      full = found;
    } else {
      full = current_directory();
      if (full.empty() || !is_dir_separator(full.back()))
        full += '/';
      full += found;
    }
    *full_name = full_path_of(full.c_str());
  }
  return fd;
}

// Opens the file only to learn whether it can be read, then closes it. Returns 1 or 0, and
// *FULL_NAME is the caller's to free.
int source_resolve_full_path(const char *filename, char **full_name) {
  int fd = search_path_open(source_dirs, 1, filename, O_RDONLY, 0, full_name);
  if (fd < 0) {
    if (full_name != nullptr)
      *full_name = nullptr;
    return 0;
  }
  ::close(fd);
  return 1;
}

// Looks along the path with $cdir replaced by the symtab's compilation directory, first for the
// recorded name and then for its base name: "../lib/a.c" is followed by "a.c". Returns a
// descriptor or -1.
int symtab_source_search(const symtab *s, char **full_name) {
  std::string path = source_dirs != nullptr ? source_dirs : "";
  if (s->dirname != nullptr) {
    // If the symtab has no directory, this is skipped and $cdir stays in the path as plain text.
    std::vector<std::string> entries = split_path(path);
    bool replaced = false;
    for (std::string &e : entries)
      if (e == "$cdir") {
        e = s->dirname;
        replaced = true;
      }
    if (replaced) {
      path.clear();
      for (std::size_t i = 0; i < entries.size(); i++) {
        if (i > 0)
          path += path_separator;
        path += entries[i];
      }
    }
  }
  *full_name = nullptr;
  int fd = search_path_open(path.c_str(), 0, s->filename, O_RDONLY, 0, full_name);
  if (fd < 0) {
    const char *base = dos_path_basename(s->filename);
    if (base != s->filename)
      fd = search_path_open(path.c_str(), 0, base, O_RDONLY, 0, full_name);
  }
  return fd;
}

void symtab_full_name_store(symtab *s, const char *full) {
  s->fullname = copy_into_objfile(s, full);
}

int source_open_symtab_file(symtab *s) {
  char *was = s->fullname;
  if (s->fullname != nullptr) {
    // The cached name saves a search. If the file has since moved or gone, the name is dropped and
    // the path is searched afresh.
    int fd = ::open(s->fullname, O_RDONLY | O_CLOEXEC);
    if (fd >= 0)
      return fd;
    s->fullname = nullptr;
  }
  char *full = nullptr;
  int fd = symtab_source_search(s, &full);
  if (fd >= 0 && full != nullptr)
    symtab_full_name_store(s, full);
  // The store made its own copy, so the search's allocation is freed.
  checked_free(full);
  // Compares pointers, not text: a name found again after the cached one failed is reported as
  // changed even if it reads the same.
  if (s->fullname != was)
    symtab_full_name_changed(s);
  return fd;
}

// Gives the best name available: the full one if the file can be found, else the recorded one. The
// string belongs to the symtab, so callers must not free it.
const char *symtab_full_filename(symtab *s) {
  if (s == nullptr)
    return nullptr;
  if (s->fullname != nullptr)
    return s->fullname;
  int fd = source_open_symtab_file(s);
  if (fd < 0)
    return s->filename;
  ::close(fd);
  return s->fullname != nullptr ? s->fullname : s->filename;
}

// Returns 1 only if this call built the table, and 0 if it existed or the file could not be
// opened. *FULL_NAME is borrowed from the symtab.
int source_line_starts_of(symtab *s, char **full_name) {
  int fd = source_open_symtab_file(s);
  if (fd < 0) {
    if (full_name != nullptr)
      *full_name = nullptr;
    return 0;
  }
  int made = 0;
  // Closes the descriptor even if fill_line_starts raises an error.
  cleanup_entry *mark = push_cleanup_close_fd(fd);
  if (s->line_starts == nullptr) {
    fill_line_starts(s, fd);
    made = 1;
  }
  run_cleanups_to(mark);
  if (full_name != nullptr)
    *full_name = s->fullname;
  return made;
}

// Returns 1 after emitting the annotation, or 0 with the position untouched when the file, its
// line table or the line is not available; the caller can then print in another way.
int source_annotate_line(symtab *s, int line, int mid_statement, jorb_vma pc) {
  if (s->line_starts == nullptr)
    source_line_starts_of(s, nullptr);
  if (s->fullname == nullptr || s->line_starts == nullptr || line > s->line_count || line < 1)
    return 0;
  annotation_emit_source(s->fullname, line, s->line_starts[line - 1], mid_statement, pc);
  // Unlike source_print_lines, this leaves listing_line on the line itself and not one past it.
  listing_line = line;
  listing_first_line = line;
  listing_last_line = line;
  listing_symtab = s;
  return 1;
}

// Prints from LINE up to but not including STOPLINE. The position moves to S and LINE at once,
// even if the file then cannot be opened. NOERROR turns a failed open into a short line naming the
// line and file.
void source_print_lines(symtab *s, int line, int stopline, int noerror) {
  listing_symtab = s;
  listing_line = line;
  listing_first_line = line;
  int fd = -1;
  // An output that does not want source text gets the short form, and the file is not opened.
  if (!uiout_has_flags(uiout, ui_source_list)) {
    noerror = 1;
  } else if (s == listing_last_attempt && listing_last_failure < 0) {
    noerror = 1;
  } else {
    listing_last_attempt = s;
    fd = source_open_symtab_file(s);
    listing_last_failure = fd < 0 ? -1 : 0;
  }
  if (fd < 0) {
    if (!noerror) {
      char text[64];
      std::snprintf(text, sizeof text, "%d\t", line);
      std::string message = std::string(text) + s->filename;
      raise_errno_error(message.c_str());
    }
    uiout_put_int_field(uiout, "line", line);
    uiout_put_text(uiout, "\tin ");
    uiout_put_string_field(uiout, "file", s->filename);
    uiout_put_text(uiout, "\n");
    return;
  }
  cleanup_entry *mark = push_cleanup_close_fd(fd);
  if (s->line_starts == nullptr)
    fill_line_starts(s, fd);
  if (line < 1 || line > s->line_count)
    report_error(_("Line number %d out of range; %s has %d lines."), line, s->filename,
                 s->line_count);
  std::string text;
  int stop = std::min(stopline, s->line_count + 1);
  // Advancing listing_line as lines are printed makes the next listing continue here. Printing 5
  // up to 8 leaves listing_last_line at 7 and listing_line at 8.
  while (listing_line < stop) {
    if (!read_line_at(fd, s, listing_line, text))
      break;
    listing_last_line = listing_line;
    char number[32];
    std::snprintf(number, sizeof number, "%d\t", listing_line);
    uiout_put_text(uiout, number);
    listing_line++;
    print_source_line_text(text);
  }
  run_cleanups_to(mark);
}

// --- The search path ---------------------------------------------------------------------------

void search_path_prepend(const char *text, char **path) { search_path_prepend_list(text, path, 1); }

// Puts directories in front of *PATH and replaces it with a newly allocated string. With PARSE
// set, TEXT is split at semicolons, blanks and tabs; without it, TEXT is one entry and may contain
// blanks.
void search_path_prepend_list(const char *text, char **path, int parse) {
  std::vector<std::string> names;
  if (parse) {
    std::string current;
    for (const char *p = text;; p++) {
      if (*p == '\0' || *p == path_separator || *p == ' ' || *p == '\t') {
        if (!current.empty())
          names.push_back(current);
        current.clear();
        if (*p == '\0')
          break;
        continue;
      }
      current += *p;
    }
  } else {
    names.push_back(text);
  }
  std::vector<std::string> old = split_path(*path != nullptr ? *path : "");
  // An empty path splits into one empty entry, which would otherwise end up in the result.
  if (*path == nullptr || **path == '\0')
    old.clear();
  std::vector<std::string> front;
  for (std::string name : names) {
    // "c:/" keeps its separator, because "c:" alone means the current directory of that drive.
    bool drive_root = name.size() == 3 && name[1] == ':' && is_dir_separator(name[2]);
    if (name.size() > 1 && is_dir_separator(name.back()) && !drive_root)
      name.pop_back();
    // "/src/." becomes "/src". The size test stops at a bare "/.", which the next step turns into
    // "/".
    while (name.size() >= 2 && name.compare(name.size() - 2, 2, "/.") == 0 && name.size() > 2)
      name.resize(name.size() - 2);
    if (name == "/.")
      name = "/";
    if (name == ".")
      name = current_directory();
    // Entries are made absolute so that they keep their meaning when the current directory
    // changes. Those starting with "$" are left as they are, because they are replaced at each
    // search.
    if (name[0] == '~') {
      char *expanded = tilde_expand(name.c_str());
      name = expanded;
      std::free(expanded);
    } else if (name.size() == 2 && name[1] == ':') {
      name += '.';
    } else if (!name_is_absolute(name.c_str()) && name[0] != '$') {
      name = current_directory() + "/" + name;
    }
    if (name[0] != '$') {
      struct stat st;
      // A missing directory or a plain file gets a warning but is still added.
      if (::stat(name.c_str(), &st) != 0) {
        int saved = errno;
        stream_print_paged(brix_stderr, "Warning: ");
        stream_print_paged(brix_stderr, "%s: %s.\n", name.c_str(), std::strerror(saved));
      } else if (!S_ISDIR(st.st_mode)) {
        report_warning(_("%s is not a directory."), name.c_str());
      }
    }
    if (std::find(front.begin(), front.end(), name) != front.end())
      continue;
    // Naming a directory that is already on the path moves it to the front: adding "/a" to "/b;/a"
    // gives "/a;/b". Among the new names the first of two equal ones counts.
    old.erase(std::remove(old.begin(), old.end(), name), old.end());
    front.push_back(name);
  }
  std::string joined;
  for (const std::string &e : front) {
    if (!joined.empty())
      joined += path_separator;
    joined += e;
  }
  for (const std::string &e : old) {
    if (!joined.empty())
      joined += path_separator;
    joined += e;
  }
  // Freed only now, after its entries have been copied.
  checked_free(*path);
  *path = pool_copy_string(nullptr, joined.c_str());
}

// Forgets where files were found and where their lines begin, so that the next use searches the
// current path.
void source_discard_cached_info() {
  symtab_full_names_forgotten();
  for (objfile *file = objfile_list; file != nullptr; file = file->next) {
    for (symtab *s = file->symtabs; s != nullptr; s = s->next) {
      // Only cleared, since names and offsets made for an objfile lie on its obstack. A partial
      // table's name is a separate allocation and is freed below.
      s->fullname = nullptr;
      s->line_starts = nullptr;
      s->line_count = 0;
    }
    for (partial_symtab *p = file->psymtabs; p != nullptr; p = p->next) {
      checked_free(p->fullname);
      p->fullname = nullptr;
    }
  }
}

// source_dirs must be an allocated string and never a literal, since this function and
// search_path_prepend_list both free it.
void source_path_reset() {
  checked_free(source_dirs);
  char text[16];
  std::snprintf(text, sizeof text, "$cdir%c$cwd", path_separator);
  source_dirs = pool_copy_string(nullptr, text);
  source_discard_cached_info();
}

// --- Commands -------------------------------------------------------------------------------

void handle_directory(char *directories, int from_tty) {
  // An empty line after this command must not add the directories again or repeat the question.
  suppress_command_repeat();
  if (directories == nullptr) {
    // Without an argument the path is reset only after the user at a terminal agrees; from a
    // script it stays unchanged.
    if (from_tty && ask_yes_no(_("Reinitialize source path to empty? ")))
      source_path_reset();
  } else {
    search_path_prepend(directories, &source_dirs);
    // Lets source_print_lines try a file again that could not be opened before, since the new
    // directory may contain it.
    listing_last_attempt = nullptr;
  }
  if (from_tty)
    print_paged(_("Source directories searched: %s\n"), source_dirs);
  source_discard_cached_info();
}

namespace {

void handle_show_directories(char *, int) {
  print_paged(_("Source directories searched: %s\n"), source_dirs);
}

// Shows what is already known and opens no file, so the location and the line count appear only
// once the file has been found and read.
void handle_info_source(char *, int) {
  symtab *s = listing_symtab;
  if (s == nullptr) {
    puts_paged(_("No current source file.\n"));
    return;
  }
  print_paged(_("Current source file is %s\n"), s->filename);
  if (s->dirname != nullptr)
    print_paged(_("Compilation directory is %s\n"), s->dirname);
  if (s->fullname != nullptr)
    print_paged(_("Located in %s\n"), s->fullname);
  if (s->line_starts != nullptr)
    print_paged(_("Contains %d line%s.\n"), s->line_count, s->line_count == 1 ? "" : "s");
  print_paged(_("Source language is %s.\n"), language_name_of(s->language));
  print_paged(_("Compiled with %s debugging format.\n"), s->debugformat);
  print_paged(_("%s preprocessor macro info.\n"), s->macros != nullptr ? "Includes" : "Does not include");
}

void handle_info_line(char *argument, int) {
  location_list locations{};
  if (argument == nullptr) {
    // The zeroed block leaves pc at 0, so the branch for a missing symtab prints no address.
    locations.items = static_cast<source_location *>(checked_calloc(1, sizeof(source_location)));
    locations.items[0].symtab = listing_symtab;
    locations.items[0].line = listing_last_line;
    locations.count = 1;
  } else {
    locations = decode_location_string(argument, 0);
    // With an argument, repeating would give the same answer. Without one, a repeat moves on,
    // because listing_last_line is set below to one past the line shown.
    suppress_command_repeat();
  }
  // Frees the locations on the normal path and also if printing is interrupted.
  cleanup_entry *mark = push_cleanup(free_block_cleanup, locations.items);
  for (int i = 0; i < locations.count; i++) {
    source_location loc = locations.items[i];
    jorb_vma start = 0, end = 0;
    if (loc.symtab == nullptr) {
      puts_paged(_("No line number information available"));
      if (loc.pc != 0) {
        puts_paged(_(" for address "));
        mark_wrap_point("  ");
        print_address_with_symbol(loc.pc, brix_stdout);
      } else {
        puts_paged(".");
      }
      puts_paged("\n");
    } else if (loc.line > 0 && line_pc_range(loc, &start, &end)) {
      print_paged(_("Line %d of \"%s\""), loc.line, loc.symtab->filename);
      mark_wrap_point("  ");
      // An empty range means that the line is known but no instructions belong to it.
      if (start == end) {
        puts_paged(_(" is at address "));
        print_address_with_symbol(start, brix_stdout);
        mark_wrap_point("  ");
        puts_paged(_(" but contains no code.\n"));
      } else {
        puts_paged(_(" starts at address "));
        print_address_with_symbol(start, brix_stdout);
        mark_wrap_point("  ");
        puts_paged(_(" and ends at "));
        print_address_with_symbol(end, brix_stdout);
        puts_paged(".\n");
      }
      // Sets where "x" starts, so "x/i" shows the line's first instruction. With several locations
      // the last one described wins.
      set_next_examine_address(start);
      listing_last_line = loc.line + 1;
      if (annotation_level > 0 && locations.count == 1)
        source_annotate_line(loc.symtab, loc.line, 0, start);
    } else {
      print_paged(_("Line number %d is out of range for \"%s\".\n"), loc.line,
                  loc.symtab->filename);
    }
  }
  run_cleanups_to(mark);
}

// Searches line by line from the one next to the last listed, in either direction, and does not
// wrap around at the ends of the file.
void search_source(char *regex, bool forward) {
  const char *message = libtesk::regex_compile_static(regex);
  if (message != nullptr)
    report_error("%s", message);
  if (listing_symtab == nullptr)
    select_source_symtab(nullptr);
  symtab *s = listing_symtab;
  int fd = source_open_symtab_file(s);
  if (fd < 0)
    raise_errno_error(s->filename);
  cleanup_entry *mark = push_cleanup_close_fd(fd);
  if (s->line_starts == nullptr)
    fill_line_starts(s, fd);
  // Starting beside the last listed line means that a repeated search does not find the same match
  // again: printing a match makes it the last listed line.
  int line = forward ? listing_last_line + 1 : listing_last_line - 1;
  if (line < 1 || line > s->line_count)
    report_error(_("Expression not found"));
  std::string text;
  while (line >= 1 && line <= s->line_count) {
    if (!read_line_at(fd, s, line, text))
      break;
    // Turns a CRLF ending into a plain newline, so that "$" can match right after the text:
    // "foo\r\n" is tested as "foo\n".
    if (text.size() >= 2 && text[text.size() - 2] == '\r' && text.back() == '\n') {
      text.pop_back();
      text.back() = '\n';
    }
    if (libtesk::regex_match_static(text.c_str())) {
      // Closes this descriptor first, because source_print_lines opens the file for itself.
      run_cleanups_to(mark);
      source_print_lines(s, line, line + 1, 0);
      convenience_var_set(convenience_var_lookup("_"), value_from_integer(builtin_type_int, line));
      listing_line = std::max(line - listing_size / 2, 1);
      return;
    }
    line += forward ? 1 : -1;
  }
  run_cleanups_to(mark);
  puts_paged(_("Expression not found\n"));
}

void handle_forward_search(char *regex, int) { search_source(regex, true); }
void handle_reverse_search(char *regex, int) { search_source(regex, false); }

}  // namespace

void source_register_commands() {
  listing_symtab = nullptr;
  source_path_reset();
  // The syntax is set before the search commands below can compile a pattern.
  libtesk::regex_set_syntax(libtesk::regex_syntax_bits(0xB06));

  command_element *c = register_top_command(
      "directory", class_files, handle_directory,
      "Add directory DIR to beginning of search path for source files.\nForget cached info on "
      "source file locations and line positions.\nDIR can also be $cwd for the current working "
      "directory, or $cdir for the\ndirectory in which the source file was compiled into object "
      "code.\nWith no argument, reset the search path to $cdir:$cwd, the default.");
  attach_command_completer(c, complete_filename);
  if (dbx_compat_enabled)
    register_top_alias("use", "directory", class_files, 0);
  if (xdb_compat_enabled)
    register_top_alias("D", "directory", class_xdb_alias, 0);

  // Registered under the show list only, because changing the path is left to "directory".
  register_command("directories", no_class, handle_show_directories,
                   "Current search path for finding source files.\n$cwd in the path means the "
                   "current working directory.\n$cdir in the path means the compilation "
                   "directory of the source file.",
                   &show_list);
  if (xdb_compat_enabled)
    register_top_command("kelm", no_class, handle_show_directories,
                         "Current search path for finding source files.\n$cwd in the path means "
                         "the current working directory.\n$cdir in the path means the "
                         "compilation directory of the source file.");

  register_info_command("source", handle_info_source, "Information about the current source file.");
  c = register_info_command(
      "line", handle_info_line,
      "Core addresses of the code for a source line.\nLine can be specified as\n  LINENUM, to "
      "list around that line in current file,\n  FILE:LINENUM, to list around that line in "
      "that file,\n  FUNCTION, to list around beginning of that function,\n  FILE:FUNCTION, to "
      "distinguish among like-named static functions.\nDefault is to describe the last source "
      "line that was listed.\n\nThis sets the default address for \"x\" to the line's first "
      "instruction\nso that \"x/i\" suffices to start examining the machine code.\nThe address "
      "is also stored as the value of \"$_\".");
  attach_command_completer(c, complete_location);

  register_top_command("forward-search", class_files, handle_forward_search,
                       "Search for regular expression (see regex(3)) from last line listed.\nThe "
                       "matching line number is also stored as the value of \"$_\".");
  register_top_alias("search", "forward-search", class_files, 0);
  if (xdb_compat_enabled)
    register_top_alias("/", "forward-search", class_xdb_alias, 0);
  register_top_command("reverse-search", class_files, handle_reverse_search,
                       "Search backward for regular expression (see regex(3)) from last line "
                       "listed.\nThe matching line number is also stored as the value of \"$_\".");
  if (xdb_compat_enabled)
    register_top_alias("?", "reverse-search", class_xdb_alias, 0);

  // The setting writes straight into listing_size through this pointer, so a new value takes
  // effect at the next use.
  register_set_and_show("listsize", class_support, var_integer_limit, &listing_size,
                        "Set number of source lines brix will list by default.", &set_list,
                        &show_list);
}
