// Finding the linker's inputs: the library directories, the architecture
// suffixes of library names, the system root, the check that skips an
// incompatible library found along the path, and script files.
#include "kelm/search.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kelm/emulation.h"
#include "kelm/messages.h"
#include "kelm/script.h"
#include "kelm/settings.h"
#include "libtesk/same-file.h"
#include "libtesk/xmalloc.h"
#include "platform/platform.h"

search_dir *search_head;
search_arch *search_arch_head;
jorb_architecture output_architecture = jorb_arch_unknown;
unsigned long output_machine;
// Borrowed, not owned: it points at the caller's suffix text or into the architecture table, and
// search_reset does not free it.
const char *output_printable_name;

namespace {

// Points at the link the next directory goes into: search_head itself while the list is empty,
// otherwise the next field of the last node. Appending this way keeps directories in the order
// given, which is the order they are searched.
search_dir **search_tail = &search_head;
search_arch **search_arch_tail = &search_arch_head;

const char separator[] = {platform::dir_separator, '\0'};

bool is_absolute(const char *path) { return platform::is_absolute_path(path); }

}  // namespace

// Frees the nodes together with their names, which the two add functions allocated as copies.
void search_reset() {
  while (search_head != nullptr) {
    search_dir *d = search_head;
    search_head = d->next;
    std::free(const_cast<char *>(d->name));
    std::free(d);
  }
  while (search_arch_head != nullptr) {
    search_arch *a = search_arch_head;
    search_arch_head = a->next;
    std::free(const_cast<char *>(a->name));
    std::free(a);
  }
  // The tails still point into freed nodes here. Left alone, the next add would write through
  // them.
  search_tail = &search_head;
  search_arch_head = nullptr;
  search_arch_tail = &search_arch_head;
}

// Tells whether PATH lies under the system root, ignoring case. The character after the matched
// length has to be a separator: with the root "/sr", "/sr/lib" is inside and "/srv/lib" is not.
// With NOTSAME set, the root itself counts as outside, because path[r] is then the closing null.
// The length test comes first so that a short path is not read past its end.
bool search_in_sysroot(const char *path, bool notsame) {
  if (sysroot_canonical == nullptr) return false;
  std::size_t n = std::strlen(path);
  std::size_t r = static_cast<std::size_t>(sysroot_length);
  if (!notsame && n == r) return strcasecmp(path, sysroot_canonical) == 0;
  if (n < r || !(path[r] == '/' || path[r] == '\\')) return false;
  return strncasecmp(path, sysroot_canonical, r) == 0;
}

// Appends a directory. Under nostdlib, directories that did not come from the command line are
// dropped. A leading "=" stands for the system root: with the root "/sr", "=/usr/lib" is stored as
// "/sr/usr/lib".
void search_add_library_dir(const char *name, bool cmdline) {
  if (!cmdline && link_config.nostdlib) return;
  auto *d = static_cast<search_dir *>(libtesk::xmalloc(sizeof(search_dir)));
  d->next = nullptr;
  d->cmdline = cmdline;
  if (name[0] == '=') {
    d->name = libtesk::xstrcopy((std::string(sysroot_text ? sysroot_text : "") + (name + 1)).c_str());
    d->sysrooted = true;
  } else {
    d->name = libtesk::xstrcopy(name);
    d->sysrooted = search_in_sysroot(name, false);
  }
  *search_tail = d;
  search_tail = &d->next;
}

void search_add_arch_suffix(const char *name) {
  auto *a = static_cast<search_arch *>(libtesk::xmalloc(sizeof(search_arch)));
  char *lower = libtesk::xstrcopy(name);
  // The cast matters: tolower is undefined for negative values, which a plain char may hold.
  for (char *p = lower; *p != '\0'; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  a->name = lower;
  a->next = nullptr;
  *search_arch_tail = a;
  search_arch_tail = &a->next;
  // Keeps the caller's own pointer, in its original case, while the list holds a lowered copy.
  // NAME must therefore stay valid for as long as the printable name is used.
  output_printable_name = name;
}

void search_set_output_arch(const char *name) {
  const jorb_arch_info *arch = jorb_scan_arch(name);
  // The next lines read through arch, so they rely on this %F message ending the run.
  if (arch == nullptr) link_print_error(_("%P%F: cannot represent machine `%s'\n"), name);
  output_architecture = arch->arch;
  output_machine = arch->mach;
  output_printable_name = arch->printable_name;
}

namespace {

// The callback returns nonzero on the target whose name matches. The name travels through the data
// pointer because the lambda captures nothing, and it is only read there, which is why casting
// away const does no damage.
bool known_format(const char *name) {
  return jorb_search_for_target(
             [](const jorb_target *t, void *data) { return static_cast<int>(std::strcmp(t->name, static_cast<const char *>(data)) == 0); },
             const_cast<char *>(name)) != nullptr;
}

// The OUTPUT_FORMAT a text file found as a library asks for, read without
// parsing it as a script.
bool script_wants_other_format(lang_input_file *entry, const char *path) {
  std::FILE *f = std::fopen(path, "r");
  if (f == nullptr) return false;
  lex_push_include_file(f, path);
  std::fclose(f);
  const char *saved_name = script_file_name;
  unsigned int saved_line = script_line;
  script_file_name = path;
  assumed_script = true;
  parse_mode = 0;
  lex_enter_both();
  bool skip = false;
  int t = yylex();
  // T holds the token still to be looked at. When a command is malformed, the bare continue
  // statements hand the offending token back to this test, so an OUTPUT_FORMAT that interrupts
  // another one is still recognised.
  while (t != 0 && t != END) {
    if (t != OUTPUT_FORMAT) {
      t = yylex();
      continue;
    }
    // The default, big-endian and little-endian formats. A command has either one name or three;
    // with two, the second comma test fails and the command is ignored.
    const char *names[3] = {nullptr, nullptr, nullptr};
    t = yylex();
    if (t != '(') continue;
    t = yylex();
    if (t != NAME) continue;
    names[0] = yylval.name;
    t = yylex();
    if (t == ',') {
      t = yylex();
      if (t != NAME) continue;
      names[1] = yylval.name;
      t = yylex();
      if (t != ',') continue;
      t = yylex();
      if (t != NAME) continue;
      names[2] = yylval.name;
      t = yylex();
    }
    if (t != ')') continue;
    // With OUTPUT_FORMAT(a, b, c), a big-endian link compares b, a little-endian link c, and a
    // link with no byte order set compares a. The one-name form gives a in every case.
    const char *format = names[0];
    if (link_args.endian == ENDIAN_BIG && names[1] != nullptr) format = names[1];
    if (link_args.endian == ENDIAN_LITTLE && names[2] != nullptr) format = names[2];
    // Only a format this linker has can be known to be another: a script
    // naming one it does not know is read, and what stops it is said then.
    if (std::strcmp(format, lang_output_target()) != 0 && known_format(format)) skip = true;
    yylex();  // the token after a complete command is not looked at
    t = yylex();
  }
  lex_pop_state();
  assumed_script = false;
  script_file_name = saved_name;
  script_line = saved_line;
  (void)entry;
  return skip;
}

// An input opened under PATH is noted, so that no output is written over it.
void note_opened(const char *path, const jorb *opened) {
  // An identity the handle already carries is passed on as it is; otherwise the path has to serve.
  if (opened->file_identified)
    same_file_note_identity(opened->file_device, opened->file_serial, opened->file_regular, path);
  else
    same_file_note_input(path);
}

}  // namespace

// Opens PATH for ENTRY. On true the_jorb is the open handle; on false it is null, so the caller
// can try the next place. Files named directly are accepted as soon as they open, while those
// being searched for must also suit the output.
bool search_open_candidate(const char *path, lang_input_file *entry) {
  entry->the_jorb = jorb_openr(path, entry->target);
  if (trace_search) {
    if (entry->the_jorb == nullptr)
      link_print_info(_("attempt to open %s failed\n"), path);
    else
      link_print_info(_("attempt to open %s succeeded\n"), path);
  }
  if (entry->the_jorb == nullptr) {
    // A bad target name would fail for every candidate, so it is reported here and not left to
    // look like a missing file.
    if (jorb_get_error() == jorb_error_invalid_target)
      link_print_error(_("%F%P: invalid JORB target `%s'\n"), entry->target);
    return false;
  }
  note_opened(path, entry->the_jorb);
  if (!entry->search_dirs_flag) return true;
  jorb *check = entry->the_jorb;
  bool member = false;
  // An archive is judged by its first member alone. One that yields no member gives nothing to
  // compare and is accepted.
  if (jorb_check_format(check, jorb_archive)) {
    check = jorb_openr_next_archived_file(entry->the_jorb, nullptr);
    if (check == nullptr) return true;
    member = true;
  }
  bool incompatible = false;
  if (jorb_check_format(check, jorb_object)) {
    incompatible = jorb_arch_get_compatible(check, output_file, link_args.accept_unknown_input_arch) == nullptr;
  } else if (!member && jorb_get_error() == jorb_error_file_not_recognized && !emul_unrecognized_file(entry)) {
    // A file in no known object format may be a linker script standing in for a library. The
    // emulation is asked first, and the text is scanned only when it does not claim the file.
    // Archive members do not get this far.
    incompatible = script_wants_other_format(entry, path);
  }
  if (!incompatible) return true;
  link_print_error(_("%P: skipping incompatible %s when searching for %s\n"), path, entry->local_sym_name);
  // The handle closed is the one opened for PATH, not the member in check. Clearing the_jorb
  // matters because search_open_input takes a non-null handle as an input already opened.
  jorb_close(entry->the_jorb);
  entry->the_jorb = nullptr;
  return false;
}

// Looks for ENTRY under one architecture suffix. An input that is not an archive is first tried by
// its own name, then joined to each directory. A library name is built from its parts: directory
// "/usr/lib", prefix "lib", file name "m", architecture "_x" and suffix ".a" give
// "/usr/lib/libm_x.a". On success filename is replaced by the path that opened.
bool search_one_suffix(search_arch *arch, lang_input_file *entry, const char *prefix,
                       const char *suffix) {
  if (!entry->is_archive) {
    // An absolute name from a script inside the system root is meant relative to that root:
    // "/lib/a.o" with the root "/sr" is opened as "/sr/lib/a.o".
    if (entry->sysrooted && is_absolute(entry->filename) && sysroot_text != nullptr) {
      char *p = libtesk::xstrcopy((std::string(sysroot_text) + entry->filename).c_str());
      if (search_open_candidate(p, entry)) {
        entry->filename = p;
        return true;
      }
      // Nothing was opened, so no handle refers to this name. On success it is kept, as
      // entry->filename now points to it.
      std::free(p);
    } else if (search_open_candidate(entry->filename, entry)) {
      entry->sysrooted = is_absolute(entry->filename) && search_in_sysroot(entry->filename, true);
      return true;
    }
    // Joining an absolute name to a directory would make no sense, so the search ends here.
    if (is_absolute(entry->filename)) return false;
  }
  for (search_dir *d = search_head; d != nullptr; d = d->next) {
    // The shared library is tried before the static one within a directory, not across all of
    // them: a static library in an earlier directory wins over a shared one in a later directory.
    if (entry->dynamic && !link_info.relocateable && emul_open_dynamic_archive(arch->name, d, entry)) {
      entry->sysrooted = d->sysrooted;
      return true;
    }
    // The handle keeps the name it was opened with.
    char *candidate = libtesk::xstrcopy(
        (entry->is_archive ? std::string(d->name) + separator + prefix + entry->filename + arch->name + suffix
                           : std::string(d->name) + separator + entry->filename)
            .c_str());
    if (search_open_candidate(candidate, entry)) {
      entry->filename = candidate;
      entry->sysrooted = d->sysrooted;
      return true;
    }
    std::free(candidate);
  }
  return false;
}

// The entry is changed only once the open has worked. After a failure search_open_input can
// therefore repeat the attempt and report it. Entries with search_dirs_flag set are refused
// because they need the compatibility check.
bool search_open_quietly(lang_input_file *entry) {
  if (trace_search || entry->the_jorb != nullptr || entry->search_dirs_flag) return false;
  jorb *opened = jorb_openr(entry->filename, entry->target);
  if (opened == nullptr) return false;
  entry->the_jorb = opened;
  note_opened(entry->filename, opened);
  return true;
}

void search_open_input(lang_input_file *entry) {
  if (entry->the_jorb != nullptr) return;
  if (!entry->search_dirs_flag) {
    if (search_open_candidate(entry->filename, entry)) return;
    if (std::strcmp(entry->filename, entry->local_sym_name) != 0)
      link_print_error(_("%F%P: cannot open %s for %s: %E\n"), entry->filename, entry->local_sym_name);
    else
      link_print_error(_("%F%P: cannot open %s: %E\n"), entry->local_sym_name);
    return;
  }
  // The suffix is the outer loop, so the first architecture is tried in all directories before the
  // second one is tried in any. The emulation's own search follows the normal one for each suffix.
  for (search_arch *a = search_arch_head; a != nullptr; a = a->next) {
    if (search_one_suffix(a, entry, "lib", ".a") || emul_find_potential_libraries(a->name, entry) != 0) {
      // filename now names the file that was found, so a later open must take it directly and not
      // search again.
      entry->search_dirs_flag = false;
      return;
    }
  }
  if (entry->sysrooted && sysroot_text != nullptr && is_absolute(entry->local_sym_name))
    link_print_error(_("%F%P: cannot find %s inside %s\n"), entry->local_sym_name, sysroot_text);
  link_print_error(_("%F%P: cannot find %s\n"), entry->local_sym_name);
}

// Tries NAME as given, then under each library directory in order. FOUND_NAME is written only on
// success, with an allocated copy that the caller frees.
std::FILE *search_find_script(const char *name, char **found_name) {
  auto attempt = [&](const std::string &path) -> std::FILE * {
    std::FILE *f = std::fopen(path.c_str(), "r");
    if (trace_search) {
      if (f != nullptr)
        link_print_info(_("opened script file %s\n"), path.c_str());
      else
        link_print_info(_("cannot find script file %s\n"), path.c_str());
    }
    if (f != nullptr) {
      same_file_note_input(path.c_str());
      *found_name = libtesk::xstrcopy(path.c_str());
    }
    return f;
  };
  if (std::FILE *f = attempt(name)) return f;
  for (search_dir *d = search_head; d != nullptr; d = d->next)
    if (std::FILE *f = attempt(std::string(d->name) + separator + name)) return f;
  return nullptr;
}

void search_open_script(const char *name) {
  char *found = nullptr;
  std::FILE *f = search_find_script(name, &found);
  // The path found is not needed here: messages go by the name the user gave. Freeing null after a
  // failed search is harmless.
  std::free(found);
  if (f == nullptr) {
    // Makes %E describe the failed open as a system error.
    jorb_set_error(jorb_error_system_call);
    link_print_error(_("%P%F: cannot open linker script file %s: %E\n"), name);
  }
  // The whole file is read at once; the stream stays open for --verbose.
  lex_push_include_file(f, name);
  script_file_name = name;
  script_line = 1;
  saved_script_file = f;
}
