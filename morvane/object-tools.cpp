// Archive walks, output replacement, file times and core-file questions for
// the object tools.
#include "morvane/object-tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "morvane/tools.h"

void object_tool_start(const char *argv0, const char *locale_dir) {
  static char output_buffer[1 << 16];
  std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
  tool_start(argv0, locale_dir);
  jorb_set_target_config(&tool_target_config);
  jorb_init();
  tool_set_default_target(tool_default_target);
}

jorb *tool_next_member(jorb *archive, jorb *previous) {
  jorb_set_error(jorb_error_no_error);
  jorb *member = jorb_openr_next_archived_file(archive, previous);
  if (member == nullptr) return nullptr;
  if (member == previous || (previous != nullptr && member->origin <= previous->origin)) {
    jorb_set_error(jorb_error_malformed_archive);
    return nullptr;
  }
  return member;
}

bool archiver_safe_member_name(const char *name) {
  if (name == nullptr || *name == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strchr(name, '/') == nullptr;
}

int replace_output_file(const char *temporary, const char *target, bool) {
  // POSIX rename replaces the target in one step; removing it first would
  // lose both files when the rename then fails.
  if (std::rename(temporary, target) == 0) return 0;
  const int error = errno;
  tool_warn(tool_text("%s: rename: %s"), target, std::strerror(error));
  unlink(temporary);
  return -1;
}

void set_file_times(const char *name, const struct stat *status) {
  struct timespec times[2] = {};
  times[0].tv_sec = status->st_atime;
  times[1].tv_sec = status->st_mtime;
  if (utimensat(AT_FDCWD, name, times, 0) != 0)
    tool_warn(tool_text("%s: cannot set time: %s"), name, std::strerror(errno));
}

mode_t tool_current_umask() {
  // No tool changes its mask, so it is read once.
  static const mode_t mask = [] {
    const mode_t m = umask(0);
    umask(m);
    return m;
  }();
  return mask;
}

mode_t tool_default_file_mode() { return 0666 & ~tool_current_umask(); }

char *jorb_core_failing_command(jorb *ajorb) {
  if (ajorb->format != jorb_core) {
    jorb_set_error(jorb_error_invalid_operation);
    return nullptr;
  }
  return ajorb->xvec->_core_file_failing_command(ajorb);
}

int jorb_core_failing_signal(jorb *ajorb) {
  if (ajorb->format != jorb_core) {
    jorb_set_error(jorb_error_invalid_operation);
    return 0;
  }
  return ajorb->xvec->_core_file_failing_signal(ajorb);
}

jorb_boolean jorb_core_matches_program(jorb *core, jorb *program) {
  if (core->format != jorb_core || program->format != jorb_object) {
    jorb_set_error(jorb_error_wrong_format);
    return false;
  }
  return core->xvec->_core_file_matches_executable_p(core, program);
}
