// The executable-file target: memory reads (and, with "set write on",
// writes) served from the sections of the program file, and the "file",
// "exec-file", "section" and "set write" commands.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <readline/tilde.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "brix/catchers.h"
#include "brix/cleanups.h"
#include "brix/cli/builtins.h"
#include "brix/cli/completion.h"
#include "brix/cli/command-table.h"
#include "brix/cli/settings.h"
#include "brix/infrun/infrun.h"
#include "brix/intl.h"
#include "brix/pager.h"
#include "brix/reporting.h"
#include "brix/startup.h"
#include "brix/streams.h"
#include "brix/modules.h"
#include "brix/output-file.h"
#include "brix/symtab/symtab.h"
#include "libtesk/argv.h"

// Serves target memory from the program file through exec_target, whose section table maps address
// ranges to sections of an open handle. execfile_attach opens the file, fills exec_jorb and the
// table and pushes the target; execfile_close undoes the handle, name and table. section_transfer
// then answers reads through the handle, while writes build a patched copy of the file, rename it
// into place and switch the table to a fresh handle. The name, the writable flag and the recorded
// identity describe the file behind exec_jorb and have to change together with it.
jorb *exec_jorb;
// Read when a file is attached; changing it later has no effect on the file already open, whose
// state is in exec_writable.
int file_writes_allowed;

namespace {

char *exec_file_name;  // the name the file was found under
// Whether the file was attached with "set write on", and which file the
// handle reads: a write replaces the file, and only the one read is
// patched.
bool exec_writable;
// Compared before each write, and taken again after a successful one because the renamed copy is a
// different file on disk.
struct stat exec_identity;

int no_breakpoint(jorb_vma, char *) { return 0; }
[[noreturn]] char *no_corefile(jorb *, int *) { report_error(_("Can't create a corefile")); }

void exec_close_slot(int quitting) { execfile_close(quitting); }

// Opens NAME as given, else on each directory of $PATH when it names no
// directory; the descriptor and the name it was found under, or -1.
int open_on_path(const char *name, int flags, std::string *found) {
  int fd = ::open(name, flags);
  // A name with a slash is not searched for, so *found is set here even when the open failed.
  if (fd >= 0 || std::strchr(name, '/') != nullptr) {
    *found = name;
    return fd;
  }
  const char *path = std::getenv("PATH");
  // Keeps the error of the direct open; otherwise the caller would report whatever the last
  // directory of the search happened to give.
  int saved_errno = errno;
  for (const char *p = path; p != nullptr && *p != '\0';) {
    const char *end = std::strchr(p, ':');
    std::string dir(p, end != nullptr ? std::size_t(end - p) : std::strlen(p));
    p = end != nullptr ? end + 1 : nullptr;
    // An empty element stands for the current directory: "/bin::/usr/bin" tries /bin, then ".",
    // then /usr/bin.
    if (dir.empty())
      dir = ".";
    std::string candidate = dir + "/" + name;
    fd = ::open(candidate.c_str(), flags);
    if (fd >= 0) {
      *found = candidate;
      return fd;
    }
  }
  errno = saved_errno;
  return -1;
}

// Device and inode reveal a file that was replaced under the same name; size and modification time
// reveal one rewritten in place.
bool same_file(const struct stat &a, const struct stat &b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// One change to the file, passed through the error catcher's void pointer. The bytes are borrowed
// from the caller's buffer.
struct file_patch {
  file_ptr offset;
  const jorb_byte *bytes;
  jorb_size_type count;
};

// The file with the patch's bytes changed and every other byte as it was
// goes to a temporary beside it, renamed over it when all is written: a
// failure leaves the file whole.
int write_patched_copy(void *argument) {
  // Runs under call_catching_errors, so each report_error below ends as a 0 there, and the final 1
  // marks success.
  const auto *patch = static_cast<const file_patch *>(argument);
  const char *name = exec_file_name;
  // The new file would take the link's place, not its target's.
  struct stat link;
  if (::lstat(name, &link) == 0 && S_ISLNK(link.st_mode))
    report_error(_("\"%s\" is a symbolic link; it is not written"), name);
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    raise_errno_error(name);
  std::vector<char> contents;
  struct stat now;
  // The check is made on the descriptor that is then read, so the bytes copied come from the very
  // file that was compared.
  bool same = ::fstat(fd, &now) == 0 && same_file(now, exec_identity);
  if (same) {
    contents.resize(std::size_t(now.st_size));
    std::size_t done = 0;
    while (done < contents.size()) {
      ssize_t n = ::read(fd, contents.data() + done, contents.size() - done);
      if (n <= 0)
        break;
      done += std::size_t(n);
    }
    // A read that fails or ends early leaves done short, and the file is then refused like one
    // that changed.
    same = done == contents.size();
  }
  ::close(fd);
  if (!same)
    report_error(_("\"%s\" changed since it was opened; it is not written"), name);
  // The offset is checked before it is subtracted, so the subtraction cannot wrap. In a file of
  // 100 bytes, offset 96 with count 4 passes and count 5 is refused.
  if (patch->offset < 0 || std::uint64_t(patch->offset) > contents.size() ||
      patch->count > contents.size() - std::uint64_t(patch->offset))
    report_error(_("\"%s\": the write lies outside the file"), name);
  std::memcpy(contents.data() + patch->offset, patch->bytes, std::size_t(patch->count));
  output_file out(name, output_file::rewrite_loaded);
  stream_write_bytes(out.stream(), contents.data(), long(contents.size()));
  out.commit();
  return 1;
}

// The handle still reads the file that was replaced: a handle on the new
// one takes its place in the section table.
void renew_exec_handle() {
  // Each early return leaves the old handle, the table and the recorded identity as they were.
  int fd = ::open(exec_file_name, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return;
  jorb *fresh = jorb_fdopenr(exec_file_name, default_object_format, fd);
  if (fresh == nullptr) {
    ::close(fd);
    return;
  }
  if (!jorb_check_format(fresh, jorb_object)) {
    jorb_close(fresh);
    return;
  }
  // The entries must be moved over before the old handle is closed, since they point at sections
  // that belong to it. Sections are paired by index.
  for (section_table_entry *e = exec_target.section_table; e < exec_target.section_table_end; e++)
    for (asection *s = fresh->sections; s != nullptr; s = s->next)
      if (s->index == e->section->index) {
        e->section = s;
        e->handle = fresh;
        break;
      }
  jorb *old = exec_jorb;
  exec_jorb = fresh;
  jorb_close(old);
  // The rename gave the name a new inode, so without the new identity the next write would be
  // refused as a changed file.
  struct stat now;
  if (::stat(exec_file_name, &now) == 0)
    exec_identity = now;
}

// The memory path asks the executable again when it refuses a write; the
// reason is told once, and forgotten with the command's clean-ups.
struct refused_patch {
  // The other fields mean something only while this is true.
  bool set;
  file_ptr offset;
  jorb_size_type count;
  const jorb_byte *bytes;
} refused;

// Writes into the executable change its bytes at the section's place in
// the file and nothing else; they need "set write on" when it was opened.
bool exec_section_write(const section_table_entry *e, const jorb_byte *buffer, file_ptr offset,
                        jorb_size_type count) {
  // Writing needs a section whose bytes are in the file, so one such as .bss is refused, as is an
  // entry served by another handle.
  if (!exec_writable || e->handle != exec_jorb || (e->section->flags & SEC_HAS_CONTENTS) == 0)
    return false;
  file_patch patch{e->section->filepos + offset, buffer, count};
  // The buffer is compared by address, not by content: a repeat of the same request fails quietly
  // instead of printing the error again.
  if (refused.set && refused.offset == patch.offset && refused.count == count && refused.bytes == buffer)
    return false;
  if (call_catching_errors(write_patched_copy, &patch, "", RETURN_MASK_ERROR) == 0) {
    refused = {true, patch.offset, count, buffer};
    push_cleanup([](void *) { refused.set = false; }, nullptr);
    return false;
  }
  renew_exec_handle();
  return true;
}

void handle_exec_file(char *arguments, int from_terminal) { exec_file_command(arguments, from_terminal); }
void handle_file(char *arguments, int from_terminal) { file_command(arguments, from_terminal); }

void handle_section(char *arguments, int from_terminal) {
  if (arguments == nullptr)
    report_error(_("Must specify section name and its virtual address"));
  // The first word is the section name and all the rest is evaluated as the address expression.
  std::size_t length = std::strcspn(arguments, " \t");
  std::string name(arguments, length);
  jorb_vma address = jorb_vma(eval_text_as_address(arguments + length));
  for (section_table_entry *e = exec_target.section_table; e < exec_target.section_table_end; e++) {
    // Comparing length characters and then requiring the terminator demands an exact match, so
    // ".text" does not pick ".text.hot".
    if (std::strncmp(e->section->name, name.c_str(), length) != 0 ||
        e->section->name[length] != '\0')
      continue;
    // Both ends move by the same amount, which keeps the size: 0x1000-0x1800 moved to 0x5000
    // becomes 0x5000-0x5800. Only the first section of that name moves.
    jorb_vma delta = address - e->start;
    e->start += delta;
    e->end += delta;
    if (from_terminal)
      execfile_info(&exec_target);
    return;
  }
  report_error(_("Section %.99s not found"), name.c_str());
}

}  // namespace

// The vector starts zeroed, so slots not set here are null and the section table is empty until a
// file is attached.
target_vector exec_target = [] {
  target_vector t{};
  t.short_name = "exec";
  t.long_name = "Local exec file";
  t.doc = "Use an executable file as a target.\nSpecify the filename of the executable file.";
  t.open = execfile_open;
  t.close = exec_close_slot;
  t.attach = target_default_attach;
  t.xfer_memory = section_transfer;
  t.files_info = execfile_info;
  t.insert_breakpoint = no_breakpoint;
  t.remove_breakpoint = no_breakpoint;
  t.create_inferior = target_default_run;
  t.layer = FILE_LAYER;
  t.memory_present = 1;
  t.core_file_notes = no_corefile;
  t.magic = TARGET_MAGIC;
  return t;
}();

void execfile_open(char *arguments, int from_terminal) {
  target_kill_before_open(from_terminal);
  execfile_attach(arguments, from_terminal);
}

// Also works with no file open, when only the table is freed. The handle is closed before
// exec_file_name is freed because it was opened on that same string.
void execfile_close(int) {
  if (exec_jorb != nullptr) {
    jorb *handle = exec_jorb;
    exec_jorb = nullptr;
    const char *name = handle->filename != nullptr ? handle->filename : "";
    // The warning below needs the name after the handle, and perhaps its filename, is gone.
    std::string copy = name;
    if (!jorb_close(handle))
      report_warning(_("cannot close \"%s\": %s"), copy.c_str(), jorb_errmsg(jorb_get_error()));
    checked_free(exec_file_name);
    exec_file_name = nullptr;
    exec_writable = false;
  }
  checked_free(exec_target.section_table);
  exec_target.section_table = exec_target.section_table_end = nullptr;
}

// Replaces the table in *start, which must be null or an earlier allocated table because it is
// freed first. Only allocated sections of nonzero size are kept, so *end marks the last entry
// used, not the end of the allocation.
int sections_collect(jorb *handle, section_table_entry **start, section_table_entry **end) {
  checked_free(*start);
  unsigned count = handle->section_count;
  // At least one entry is allocated, so that a file without sections still gets a real, empty
  // table.
  auto *table = static_cast<section_table_entry *>(
      checked_calloc(count == 0 ? 1 : count, sizeof(section_table_entry)));
  section_table_entry *next = table;
  for (asection *s = handle->sections; s != nullptr; s = s->next) {
    if ((s->flags & SEC_ALLOC) == 0 || jorb_section_size(s) == 0)
      continue;
    if (next == table + count)
      report_internal_error(__FILE_NAME__, __LINE__, "failed internal consistency check");
    *next++ = {s->vma, s->vma + jorb_section_size(s), s, handle};
  }
  *start = table;
  *end = next;
  return 0;
}

// Returns the number of bytes moved, 0 when nothing could be done, or minus the distance to the
// next section when address lies in a gap before it. A request may be served in part, and the
// caller has to ask again for the rest.
int section_transfer(jorb_vma address, jorb_byte *buffer, int length, int write, mem_attrib *,
                     target_vector *target) {
  if (length < 1)
    report_internal_error(__FILE_NAME__, __LINE__, "failed internal consistency check");
  asection *overlay = nullptr;
  // An address in an overlay's load range is turned into its run address, which is what the table
  // holds. Overlays can share run addresses, so the loop then accepts only entries with the
  // overlay's name.
  if (overlay_mode != OVERLAY_OFF) {
    overlay = overlay_section_at_pc(address);
    if (overlay != nullptr && pc_in_overlay_load_range(address, overlay))
      address = overlay_to_run_address(address, overlay);
  }
  jorb_vma transfer_end = address + jorb_vma(length);
  jorb_vma next_start = transfer_end;
  for (section_table_entry *e = target->section_table; e != nullptr && e < target->section_table_end;
       e++) {
    if (overlay != nullptr && std::strcmp(e->section->name, overlay->name) != 0)
      continue;
    // The table need not be sorted: a section starting higher only lowers next_start, and the scan
    // goes on in case a later entry holds the address.
    if (e->start > address) {
      if (e->start < next_start)
        next_start = e->start;
      continue;
    }
    if (e->end <= address)
      continue;
    // Clipped to the section: for 0x1000-0x1800, a request of 0x20 bytes at 0x17f0 moves 0x10.
    jorb_vma count = transfer_end <= e->end ? jorb_vma(length) : e->end - address;
    file_ptr offset = file_ptr(address - e->start);
    jorb_boolean ok = write ? exec_section_write(e, buffer, offset, count)
                            : jorb_get_section_contents(e->handle, e->section, buffer, offset, count);
    return ok ? int(count) : 0;
  }
  // With the next section at 0x2000, a request of 0x20 bytes at 0x1ff0 returns -0x10; at 0x1900
  // the request ends before that section and returns 0.
  if (next_start == transfer_end)
    return 0;
  return -int(next_start - address);
}

void section_table_print(target_vector *target, jorb *handle) {
  print_paged("\t`%s', ", handle->filename);
  mark_wrap_point("        ");
  print_paged(_("file type %s.\n"), handle->xvec->name);
  if (handle == exec_jorb) {
    puts_paged(_("\tEntry point: "));
    puts_paged(address_hex_string_unpadded(handle->start_address));
    puts_paged("\n");
  }
  // Addresses are padded to 8 hex digits on targets of up to 32 bits and to 16 on wider ones.
  int width = brixarch_addr_bit(current_brixarch) <= 32 ? 8 : 16;
  for (section_table_entry *e = target->section_table; e != nullptr && e < target->section_table_end;
       e++) {
    print_paged("\t0x%0*llx", width, (unsigned long long)e->start);
    print_paged(" - 0x%0*llx", width, (unsigned long long)e->end);
    if (verbose_enabled)
      print_paged(" @ 0x%08llx", (unsigned long long)e->section->filepos);
    print_paged(" is %s", e->section->name);
    if (e->handle != handle)
      print_paged(" in %s", e->handle->filename);
    puts_paged("\n");
  }
}

// The offsets are added to the current addresses, not to those in the file, so two calls add up.
void exec_sections_offset(jorb_vma text, jorb_vma data, jorb_vma bss) {
  for (section_table_entry *e = exec_target.section_table; e != nullptr && e < exec_target.section_table_end;
       e++) {
    flagword flags = e->section->flags;
    jorb_vma offset = 0;
    // The order of the tests matters: code sections are usually loaded too and would otherwise get
    // the data offset. What is left with only SEC_ALLOC is bss.
    if (flags & SEC_CODE)
      offset = text;
    else if (flags & (SEC_DATA | SEC_LOAD))
      offset = data;
    else if (flags & SEC_ALLOC)
      offset = bss;
    e->start += offset;
    e->end += offset;
  }
}

void execfile_info(target_vector *) {
  if (exec_jorb != nullptr)
    section_table_print(&exec_target, exec_jorb);
}

void execfile_attach(const char *name, int from_terminal) {
  // The old target goes first, so a failure further down leaves no executable target on the stack
  // rather than the previous one.
  target_stack_remove(&exec_target);
  if (name == nullptr) {
    if (from_terminal)
      puts_paged(_("No executable file now.\n"));
    return;
  }
  // With writing on, opening for both reading and writing makes a file without write permission
  // fail here instead of at the first write.
  int flags = file_writes_allowed ? O_RDWR : O_RDONLY;
  std::string found;
  int fd = open_on_path(name, flags, &found);
  if (fd < 0) {
    // The second attempt repeats the whole search, $PATH included, with the suffix added.
    std::string with_exe = std::string(name) + ".exe";
    fd = open_on_path(with_exe.c_str(), flags, &found);
  }
  if (fd < 0)
    raise_errno_error(name);
  // The handle only reads; a write patches the file itself through a copy
  // renamed over it (write_patched_copy) and then renews the handle.
  if (flags != O_RDONLY) {
    ::close(fd);
    fd = ::open(found.c_str(), O_RDONLY);
    if (fd < 0)
      raise_errno_error(found.c_str());
  }
  // Taken from the descriptor the handle will read, not from the name, which could lead to another
  // file by then.
  struct stat identity;
  bool identified = ::fstat(fd, &identity) == 0;
  // The handle keeps the name it is given.
  char *kept = pool_copy_string(nullptr, found.c_str());
  jorb *handle = jorb_fdopenr(kept, default_object_format, fd);
  // Until the handle exists the descriptor and the name belong to this function; from the
  // assignments below on, execfile_close releases them.
  if (handle == nullptr) {
    ::close(fd);
    checked_free(kept);
    report_error(_("\"%s\": could not open as an executable file: %s"), found.c_str(),
                 jorb_errmsg(jorb_get_error()));
  }
  exec_jorb = handle;
  exec_file_name = kept;
  // Without a recorded identity a write could not be checked against the file, so the file is then
  // treated as read-only.
  exec_writable = flags != O_RDONLY && identified;
  if (exec_writable)
    exec_identity = identity;
  std::string shown = found;
  if (!jorb_check_format(handle, jorb_object)) {
    // Copied before execfile_close, whose own work could replace the last error.
    std::string message = jorb_errmsg(jorb_get_error());
    execfile_close(0);
    report_error(_("\"%s\": not in executable format: %s"), shown.c_str(), message.c_str());
  }
  if (sections_collect(handle, &exec_target.section_table, &exec_target.section_table_end) != 0) {
    std::string message = jorb_errmsg(jorb_get_error());
    execfile_close(0);
    report_error(_("\"%s\": can't find the file sections: %s"), shown.c_str(), message.c_str());
  }
  exec_core_check();
  arch_select_from_object_file(handle);
  target_stack_push(&exec_target);
  exec_name_hook_call(shown.c_str());
}

void exec_file_open(const char *name, int from_terminal) { execfile_attach(name, from_terminal); }

void exec_file_command(char *arguments, int from_terminal) {
  target_kill_before_open(from_terminal);
  // No argument means dropping the current executable.
  if (arguments == nullptr) {
    execfile_attach(nullptr, from_terminal);
    return;
  }
  char **words = libtesk::split_into_argv(arguments);
  if (words == nullptr)
    report_error(_("virtual memory exhausted"));
  cleanup_entry *mark = push_cleanup_free_argv(words);
  // Leading words that begin with '-' are skipped: "-readnow prog" attaches prog. Words after the
  // file name are ignored.
  char **word = words;
  while (*word != nullptr && **word == '-')
    word++;
  if (*word == nullptr)
    report_error(_("No executable file name was specified"));
  char *expanded = tilde_expand(*word);
  // Freed even if the attach raises an error. execfile_attach makes its own copy of the name, so
  // nothing refers to this one afterwards.
  push_cleanup(free_block_cleanup, expanded);
  execfile_attach(expanded, from_terminal);
  run_cleanups_to(mark);
}

// Both commands get the same text. An error from the first one leaves the symbols as they were.
void file_command(char *arguments, int from_terminal) {
  exec_file_command(arguments, from_terminal);
  symbol_file_command(arguments, from_terminal);
}

void exec_register_commands() {
  command_element *c;
  if (!dbx_compat_enabled) {
    c = register_top_command(
        "file", class_files, handle_file,
        "Use FILE as program to be debugged.\n"
        "It is read for its symbols, for getting the contents of pure memory,\n"
        "and it is the program executed when you use the `run' command.\n"
        "If FILE cannot be found as specified, your execution directory path\n"
        "($PATH) is searched for a command of that name.\n"
        "No arg means to have no executable file and no symbols.");
    attach_command_completer(c, complete_filename);
  }
  c = register_top_command("exec-file", class_files, handle_exec_file,
                           "Use FILE as program for getting contents of pure memory.\n"
                           "If FILE cannot be found as specified, your execution directory path\n"
                           "is searched for a command of that name.\n"
                           "No arg means have no executable file.");
  attach_command_completer(c, complete_filename);
  register_top_command(
      "section", class_files, handle_section,
      "Change the base address of section SECTION of the exec file to ADDR.\n"
      "This can be used if the exec file does not contain section addresses,\n"
      "(such as in the a.out format), or when the addresses specified in the\n"
      "file itself are wrong.  Each section must be changed separately.  The\n"
      "``info files'' command lists all the sections and their addresses.");
  // The setting writes straight into file_writes_allowed, which execfile_attach reads at the next
  // attach.
  register_boolean_setting("write", class_support, &file_writes_allowed,
                           "Set writing into executable and core files.",
                           "Show writing into executable and core files.", nullptr, nullptr,
                           &set_list, &show_list);
  target_kind_register(&exec_target);
}
