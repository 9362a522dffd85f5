// Copying one file: an object or core file into one output, or an archive
// member by member through a private temporary directory; and the outputs
// themselves, written beside their destination and put in its place only
// when complete.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libtesk/same-file.h"
#include "libtesk/temp-cleanup.h"
#include "libtesk/xmalloc.h"
#include "morvane/copier.h"
#include "morvane/object-tools.h"
#include "morvane/tools.h"
#include "platform/platform.h"

// ---------------------------------------------------------------------------
// Temporaries and outputs.

namespace {

// Also registered for removal when the copier is interrupted or crashes.
struct temporary_entry {
  std::string path;
  bool directory;
  temp_cleanup_entry *cleanup;
};

std::vector<temporary_entry> temporaries;

void remove_temporaries() {
  for (auto it = temporaries.rbegin(); it != temporaries.rend(); ++it) {
    if (it->directory)
      rmdir(it->path.c_str());
    else
      unlink(it->path.c_str());
    temp_cleanup_release(it->cleanup);
  }
  temporaries.clear();
}

// A new private directory beside PATH; fatal when none can be made.
std::string make_directory_near(const char *path) {
  const std::string_view tail = platform::path_tail(path);
  std::string name(path, std::strlen(path) - tail.size());
  name += "stXXXXXX";
  temp_cleanup_hold hold;
  if (mkdtemp(name.data()) == nullptr)
    tool_fail(tool_text("cannot mkdir %s for archive copying (error: %s)"), name.c_str(), std::strerror(errno));
  copier_note_temporary(name, true);
  return name;
}

// Drops an output handle without writing anything: what it holds is the
// unfinished copy of a failed step, and its file is removed anyway.
void discard_output_handle(jorb *handle) {
  handle->xvec->_close_and_cleanup(handle);
  jorb_close_all_done(handle);
}

// After a failed jorb_close: a handle whose contents could not be written
// stays open and is dropped here; one whose file could not be closed is
// gone already (the only failure of that step is a system call's).
void drop_after_failed_close(jorb *handle) {
  if (jorb_get_error() != jorb_error_system_call) discard_output_handle(handle);
}

}  // namespace

void copier_note_temporary(const std::string &path, bool directory) {
  if (temporaries.empty()) libtesk::_xexit_cleanup = remove_temporaries;
  temporaries.push_back({path, directory, temp_cleanup_add(path.c_str(), directory)});
}

void copier_forget_temporary(const std::string &path) {
  for (auto it = temporaries.rbegin(); it != temporaries.rend(); ++it)
    if (it->path == path) {
      temp_cleanup_release(it->cleanup);
      temporaries.erase(std::next(it).base());
      return;
    }
}

copier_output copier_begin_output(const char *destination, bool in_place) {
  copier_output output;
  output.destination = destination;
  if (in_place) {
    char *target = tool_output_target(destination);
    if (target == nullptr) tool_fail(tool_text("%s: cannot follow the link: %s"), destination, std::strerror(errno));
    output.target = target;
    std::free(target);
  } else {
    // The files the options named are read by now.  The input itself is
    // not among them: a copy over it is the same as one in place.
    same_file_note_output(destination);
    output.target = destination;
  }
  switch (output_name_check(output.target.c_str())) {
    case output_name_in_place:
      output.direct = true;
      return output;
    case output_name_refused:
      tool_fail(tool_text("%s: cannot write: %s"), destination,
                errno != 0 ? std::strerror(errno) : tool_text("not a regular file"));
    case output_name_replace:
      break;
  }
  // The new file has the permissions of the file it replaces (never those
  // of what a replaced link leads to), or those of a new file; the library
  // adds the execute bits of an executable.
  struct stat st;
  const bool replacing = lstat(output.target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  const mode_t mode = replacing ? (st.st_mode & 0777) : tool_default_file_mode();
  if (replacing && st.st_nlink > 1) output.other_links = st.st_nlink - 1;
  output.fd = output_temp_create(output.target.c_str(), "st", &output.temp);
  if (output.fd < 0)
    tool_fail(tool_text("%s: cannot create a temporary file beside it: %s"), destination, std::strerror(errno));
  fchmod(output.fd, mode);
  return output;
}

jorb *copier_open_output(copier_output &output, const char *target_vector) {
  if (output.direct) return jorb_openw(output.destination.c_str(), target_vector);
  // The handle closes its own descriptor; the copier keeps one to sync the
  // file before it takes the destination's place.
  const int fd = dup(output.fd);
  if (fd < 0) {
    jorb_set_error(jorb_error_system_call);
    return nullptr;
  }
  jorb *handle = jorb_fdopenw(output.destination.c_str(), target_vector, fd);
  if (handle == nullptr) return nullptr;
  auto *name = static_cast<char *>(jorb_alloc(handle, output.destination.size() + 1));
  if (name != nullptr) {
    std::memcpy(name, output.destination.c_str(), output.destination.size() + 1);
    handle->filename = name;
  }
  return handle;
}

bool copier_finish_output(copier_output &output, const struct stat *times) {
  if (output.direct) return true;
  const char *name = output.destination.c_str();
  if (times != nullptr) {
    const struct timespec stamps[2] = {times->st_atim, times->st_mtim};
    if (futimens(output.fd, stamps) != 0) tool_warn(tool_text("%s: cannot set time: %s"), name, std::strerror(errno));
  }
  // The bytes reach the disk before the name leads to them: a crash then
  // leaves the old file or the new one, never an empty one.
  if (fsync(output.fd) != 0 && errno != EINVAL) {
    tool_warn(tool_text("%s: %s"), name, std::strerror(errno));
    copier_abandon_output(output);
    return false;
  }
  close(output.fd);
  output.fd = -1;
  if (!output_temp_commit(&output.temp, output.target.c_str())) {
    tool_warn(tool_text("%s: rename: %s"), output.target.c_str(), std::strerror(errno));
    return false;
  }
  // The new file took the place of this one name; the file's other names
  // still lead to what it held.
  if (output.other_links != 0)
    tool_warn(tool_text("%s: replaced under this name only; its %lu other hard links keep the old contents"),
              output.target.c_str(), output.other_links);
  return true;
}

void copier_abandon_output(copier_output &output) {
  if (output.direct) return;
  if (output.fd >= 0) close(output.fd);
  output.fd = -1;
  output_temp_discard(&output.temp);
}

// ---------------------------------------------------------------------------
// Archives.

namespace {

struct member_node {
  std::string path;
  jorb *handle;  // NULL for a directory, or a member that could not be read back
  bool directory;
};

// The file name a member is written under inside the temporary directory:
// its name when that is a plain file name, else the last part of it, since
// a name from the archive must never lead out of the directory.  The
// archive stores only that last part anyway.
std::string member_file_name(const char *name) {
  if (archiver_safe_member_name(name)) return name;
  std::string tail(platform::path_tail(name != nullptr ? name : ""));
  if (!archiver_safe_member_name(tail.c_str())) tail = "member";
  return tail;
}

// Claims PATH for a member: creates it only if nothing is there yet, and
// gives its descriptor, or -1.
int claim_path(const std::string &path) { return platform::open_exclusive(path.c_str(), 0600); }

// Newest first: a member's file goes before the directory holding it.
void clean_up_members(std::vector<member_node> &nodes) {
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    if (it->directory) {
      rmdir(it->path.c_str());
    } else {
      if (it->handle != nullptr) jorb_close(it->handle);
      unlink(it->path.c_str());
    }
    copier_forget_temporary(it->path);
  }
  nodes.clear();
}

void report(const char *name) {
  tool_report_jorb_error(name);
  copier_status = 1;
}

}  // namespace

void copier_copy_archive(jorb *ijorb, jorb *ojorb, const char *output_target) {
  const std::string output_name = jorb_get_filename(ojorb);
  const std::string input_name = jorb_get_filename(ijorb);
  const std::string dir = make_directory_near(jorb_get_filename(ojorb));
  std::vector<member_node> nodes;
  jorb *this_element = nullptr;
  // The input, the output, the members and the directory go whatever
  // happens; the output is written only when every member was copied.
  bool output_open = true, input_open = true;
  struct cleanup {
    std::vector<member_node> &nodes;
    const std::string &dir;
    jorb *&element;
    jorb *ijorb, *ojorb;
    bool &output_open, &input_open;
    ~cleanup() {
      if (element != nullptr) jorb_close(element);
      if (output_open) {
        ojorb->archive_head = nullptr;
        discard_output_handle(ojorb);
      }
      if (input_open) jorb_close(ijorb);
      clean_up_members(nodes);
      rmdir(dir.c_str());
      copier_forget_temporary(dir);
    }
  } at_end{nodes, dir, this_element, ijorb, ojorb, output_open, input_open};

  ojorb->has_armap = ijorb->has_armap;
  this_element = tool_next_member(ijorb, nullptr);
  bool damaged = this_element == nullptr && jorb_get_error() != jorb_error_no_more_archived_files;
  if (!jorb_set_format(ojorb, ijorb->format)) {
    report(output_name.c_str());
    return;
  }

  jorb **ptr = &ojorb->archive_head;
  while (copier_status == 0 && this_element != nullptr) {
    // Messages name a member as it stands in the input archive; its file
    // here is only a step on the way.
    const std::string member = jorb_archive_filename(this_element);
    const std::string file_name = member_file_name(jorb_get_filename(this_element));
    std::string path = dir + "/" + file_name;
    int fd;
    {
      temp_cleanup_hold hold;
      fd = claim_path(path);
      if (fd < 0) {
        // A member name seen before: this member goes into a directory of its own.
        const std::string subdir = make_directory_near(path.c_str());
        nodes.push_back({subdir, nullptr, true});
        path = subdir + "/" + file_name;
        fd = claim_path(path);
        if (fd < 0)
          tool_fail(tool_text("cannot create %s for archive copying (error: %s)"), path.c_str(), std::strerror(errno));
      }
      copier_note_temporary(path, false);
    }

    jorb *output_element = jorb_fdopenw(path.c_str(), output_target, fd);
    struct stat member_status;
    bool have_status = false;
    if (copier.preserve_dates) {
      if (ijorb->xvec->_jorb_stat_arch_elt(this_element, &member_status) != 0)
        tool_warn(tool_text("internal stat error on %s"), jorb_get_filename(this_element));
      else
        have_status = true;
    }
    nodes.push_back({path, nullptr, false});
    if (output_element == nullptr) {
      report(member.c_str());
      return;
    }
    // The member's output is known by the member's name, as a file of its
    // own would be (what debugging writers record of it, too).
    if (auto *name = static_cast<char *>(jorb_alloc(output_element, file_name.size() + 1))) {
      std::memcpy(name, file_name.c_str(), file_name.size() + 1);
      output_element->filename = name;
    }

    if (!jorb_check_format(this_element, jorb_object)) {
      // A member that is no object cannot be copied: that names the member
      // and stops the copy.
      report(member.c_str());
      discard_output_handle(output_element);
    } else {
      copier_name_member_output(output_element, member);
      copier_copy_object(this_element, output_element);
      copier_name_member_output(nullptr, "");
      if (copier_status != 0) {
        // The member named in the message failed; nothing of it is written.
        discard_output_handle(output_element);
      } else if (!jorb_close(output_element)) {
        report(member.c_str());
        drop_after_failed_close(output_element);
      }
      copier_free_symbols();
      if (copier_status == 0) {
        if (have_status) set_file_times(path.c_str(), &member_status);
        // The archive writer reads the member's bytes back from this handle.
        jorb *reread = jorb_openr(path.c_str(), output_target);
        if (reread == nullptr) {
          report(member.c_str());
        } else {
          // The handle keeps the name (it may reopen the file by it), and
          // the writer takes the member's name from it.
          if (auto *name = static_cast<char *>(jorb_alloc(reread, path.size() + 1))) {
            std::memcpy(name, path.c_str(), path.size() + 1);
            reread->filename = name;
          }
          nodes.back().handle = reread;
          *ptr = reread;
          ptr = &reread->next;
        }
      }
    }

    jorb *next = tool_next_member(ijorb, this_element);
    if (next == nullptr) damaged = jorb_get_error() != jorb_error_no_more_archived_files;
    jorb_close(this_element);
    this_element = next;
  }
  *ptr = nullptr;
  if (copier_status != 0) return;
  // A member chain that stops with any other error is a damaged archive.
  if (damaged) {
    report(input_name.c_str());
    return;
  }

  output_open = false;
  if (!jorb_close(ojorb)) {
    report(output_name.c_str());
    ojorb->archive_head = nullptr;
    drop_after_failed_close(ojorb);
    return;
  }
  input_open = false;
  if (!jorb_close(ijorb)) report(input_name.c_str());
}

// ---------------------------------------------------------------------------
// Files.

void copier_copy_file(const char *input_filename, copier_output &output, const char *input_target,
                      const char *output_target) {
  const char *output_name = output.destination.c_str();
  jorb *ijorb = jorb_openr(input_filename, input_target);
  if (ijorb == nullptr) {
    report(input_filename);
    return;
  }

  if (jorb_check_format(ijorb, jorb_archive)) {
    if (output_target == nullptr) output_target = ijorb->xvec->name;
    jorb *ojorb = copier_open_output(output, output_target);
    if (ojorb == nullptr) {
      report(output_name);
      jorb_close(ijorb);
      return;
    }
    copier_copy_archive(ijorb, ojorb, output_target);
    return;
  }

  char **obj_matching = nullptr;
  char **core_matching = nullptr;
  if (!jorb_check_format_matches(ijorb, jorb_object, &obj_matching)) {
    const jorb_error_type obj_error = jorb_get_error();
    if (jorb_check_format_matches(ijorb, jorb_core, &core_matching)) {
      std::free(obj_matching);
      obj_matching = nullptr;
    } else {
      const jorb_error_type core_error = jorb_get_error();
      if (obj_error != core_error) jorb_set_error(obj_error);
      tool_report_jorb_error(input_filename);
      if (obj_error == jorb_error_file_ambiguously_recognized) tool_print_format_candidates(obj_matching);
      if (core_error == jorb_error_file_ambiguously_recognized) tool_print_format_candidates(core_matching);
      std::free(obj_matching);
      std::free(core_matching);
      copier_status = 1;
      jorb_close(ijorb);
      return;
    }
  }
  std::free(core_matching);

  if (output_target == nullptr) output_target = ijorb->xvec->name;
  jorb *ojorb = copier_open_output(output, output_target);
  if (ojorb == nullptr) {
    report(output_name);
    jorb_close(ijorb);
    return;
  }
  try {
    copier_copy_object(ijorb, ojorb);
  } catch (const libtesk::exit_request &) {
    // A caller running the copier in process goes on after a fatal error:
    // the handles go as the end of the process would take them.
    discard_output_handle(ojorb);
    copier_free_symbols();
    jorb_close(ijorb);
    throw;
  }
  if (copier_status != 0) {
    discard_output_handle(ojorb);
  } else if (!jorb_close(ojorb)) {
    report(output_name);
    drop_after_failed_close(ojorb);
  }
  copier_free_symbols();
  if (!jorb_close(ijorb)) report(input_filename);
}
