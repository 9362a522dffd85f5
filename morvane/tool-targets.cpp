// The library's default target, the lists of targets and architectures a
// build holds, and the -i report of which target can hold which machine.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "libtesk/concat.h"
#include "libtesk/tempfile.h"
#include "morvane/tools.h"

namespace {

// Lists the library's targets and architectures, and finds out which pairs work by trying them.
// For the report, each target is opened for writing on a scratch file, set to the object format
// and asked to accept architecture codes. Results appear first per target, then as a table split
// into blocks that fit the terminal. A failed probe clears a flag that travels up to the exit
// status, while the remaining probes still run.
constexpr int first_arch_code = 2;
// Both bounds are inclusive and limit both reports: a machine with a code above this one would
// appear in neither.
constexpr int last_arch_code = 60;

// NAMED_HEADING is a format that takes NAME, while PLAIN_HEADING is written as it stands. A null
// LIST still gives the heading and the newline.
void print_name_list(const char *name, std::FILE *stream, const char *named_heading,
                     const char *plain_heading, const char **list) {
  if (name == nullptr)
    std::fputs(plain_heading, stream);
  else
    std::fprintf(stream, named_heading, name);
  if (list != nullptr)
    for (const char **p = list; *p != nullptr; p++) std::fprintf(stream, " %s", *p);
  std::fputc('\n', stream);
}

// The file the probes open: made exclusively and kept open, so each probe
// works through a copy of its descriptor and the name is never reopened.
struct scratch_file {
  // Must stay declared before the descriptor: members are initialised in declaration order, and
  // creating the file reads this template and rewrites it into the real name.
  char *name;
  int fd;
  scratch_file() : name(libtesk::concat(pick_temp_dir(), "ccXXXXXX", nullptr)), fd(mkstemp_with_suffix(name, 0)) {
    if (fd < 0) std::abort();
  }
  // The name is freed last because unlink still needs it.
  ~scratch_file() {
    close(fd);
    unlink(name);
    std::free(name);
  }
  // A copy would close the same descriptor and free the same name a second time.
  scratch_file(const scratch_file &) = delete;
  scratch_file &operator=(const scratch_file &) = delete;
};

// A handle on the scratch file under TARGET with the object format set, or
// NULL; a failure other than "this target cannot write objects" is reported
// and clears OK.
jorb *open_probe(const scratch_file &scratch, const jorb_target *target, bool &ok) {
  const int fd = dup(scratch.fd);
  jorb *handle = fd < 0 ? nullptr : jorb_fdopenw(scratch.name, target->name, fd);
  if (handle == nullptr) {
    tool_report_jorb_error(scratch.name);
    ok = false;
    return nullptr;
  }
  // A target that cannot write objects yields NULL with OK untouched, so callers skip it without
  // failing the report. The error is read and reported before the handle is closed, and callers
  // close only the handles they receive.
  if (!jorb_set_format(handle, jorb_object)) {
    if (jorb_get_error() != jorb_error_invalid_operation) {
      tool_report_jorb_error(target->name);
      ok = false;
    }
    jorb_close_all_done(handle);
    return nullptr;
  }
  return handle;
}

// Asking is done by setting: an accepted code stays set on HANDLE, with machine number 0. A target
// without this entry accepts nothing.
bool accepts(jorb *handle, int code) {
  return handle->xvec->_jorb_set_arch_mach != nullptr &&
         handle->xvec->_jorb_set_arch_mach(handle, static_cast<jorb_architecture>(code), 0);
}

const char *arch_name(int code) {
  return jorb_printable_arch_mach(static_cast<jorb_architecture>(code), 0);
}

// For each target: its byte orders and the machines it accepts.
bool print_target_details() {
  scratch_file scratch;
  bool ok = true;
  for (const jorb_target *const *t = jorb_target_vector; *t != nullptr; t++) {
    const jorb_target *target = *t;
    std::printf(tool_text("%s\n (header %s, data %s)\n"), target->name,
                tool_endian_text(target->header_byteorder), tool_endian_text(target->byteorder));
    jorb *handle = open_probe(scratch, target, ok);
    if (handle == nullptr) continue;
    // One handle serves all the codes here, each accepted one replacing the last, whereas the
    // table opens a new handle for every cell.
    for (int code = first_arch_code; code <= last_arch_code; code++)
      if (accepts(handle, code)) std::printf("  %s\n", arch_name(code));
    jorb_close_all_done(handle);
  }
  return ok;
}

// One block of columns, targets [first, last), of the machine-by-target table.
bool print_matrix_block(std::size_t first, std::size_t last) {
  bool ok = true;
  // Fifteen blanks match the row label below, 14 columns and a space, so target names stand above
  // their cells.
  std::printf("\n%*s", 15, " ");
  for (std::size_t t = first; t < last; t++) std::printf("%s ", jorb_target_vector[t]->name);
  std::putchar('\n');

  scratch_file scratch;
  for (int code = first_arch_code; code <= last_arch_code; code++) {
    // Codes within the bounds that the library has no name for get no row.
    if (std::strcmp(arch_name(code), "UNKNOWN!") == 0) continue;
    std::printf("%*s ", 14, arch_name(code));
    for (std::size_t t = first; t < last; t++) {
      const jorb_target *target = jorb_target_vector[t];
      jorb *handle = open_probe(scratch, target, ok);
      if (handle != nullptr && accepts(handle, code)) {
        std::printf("%s ", target->name);
      } else {
        // As many dashes as the target name has letters keep the following columns aligned.
        for (std::size_t n = std::strlen(target->name); n > 0; n--) std::putchar('-');
        std::putchar(' ');
      }
      // The handle may be open even though the machine was refused, so it is closed after either
      // outcome.
      if (handle != nullptr) jorb_close_all_done(handle);
    }
    std::putchar('\n');
  }
  return ok;
}

bool print_arch_matrix() {
  const char *columns_text = std::getenv("COLUMNS");
  int columns = columns_text != nullptr ? std::atoi(columns_text) : 0;
  // An unset COLUMNS, a zero and text that is not a number all end up as 80.
  if (columns == 0) columns = 80;

  bool ok = true;
  std::size_t t = 0;
  while (jorb_target_vector[t] != nullptr) {
    const std::size_t first = t;
    // Sixteen is the 15-column row label plus the space after the first name. That first target is
    // taken whatever its width, so the outer loop moves on even on a very narrow terminal.
    std::size_t width = std::strlen(jorb_target_vector[t]->name) + 16;
    ++t;
    while (jorb_target_vector[t] != nullptr) {
      std::size_t wider = width + std::strlen(jorb_target_vector[t]->name) + 1;
      // With 80 columns and names of 10, 20 and 40 letters, the width goes 26, 47, then 88, so the
      // third starts a new block. A negative COLUMNS counts as 0 and gives one target per block.
      if (wider >= static_cast<std::size_t>(columns < 0 ? 0 : columns)) break;
      width = wider;
      ++t;
    }
    if (!print_matrix_block(first, t)) ok = false;
  }
  return ok;
}

}  // namespace

void tool_set_default_target(const char *target_name) {
  if (!jorb_set_default_target(target_name))
    tool_fail(tool_text("can't set JORB default target to `%s': %s"), target_name,
              jorb_errmsg(jorb_get_error()));
}

// Accepts a null list, and leaves freeing NAMES to the caller.
void tool_print_format_candidates(char **names) {
  std::fflush(stdout);
  std::fprintf(stderr, tool_text("%s: Matching formats:"), tool_program_name);
  for (char **p = names; p != nullptr && *p != nullptr; p++) std::fprintf(stderr, " %s", *p);
  std::fputc('\n', stderr);
}

void tool_print_target_names(const char *name, std::FILE *stream) {
  const char **list = jorb_target_list();
  print_name_list(name, stream, tool_text("%s: supported targets:"), tool_text("Supported targets:"),
                  list);
  // Only the array is released here, not the names it points to.
  std::free(list);
}

void tool_print_arch_names(const char *name, std::FILE *stream) {
  const char **list = jorb_arch_list();
  print_name_list(name, stream, tool_text("%s: supported architectures:"),
                  tool_text("Supported architectures:"), list);
  std::free(list);
}

const char *tool_endian_text(int code) {
  switch (code) {
    case JORB_ENDIAN_BIG:
      return tool_text("big endian");
    case JORB_ENDIAN_LITTLE:
      return tool_text("little endian");
    default:
      return tool_text("endianness unknown");
  }
}

int tool_print_format_info() {
  std::printf(tool_text("JORB header file version %s\n"), tool_version_string);
  bool ok = print_target_details();
  // The table is printed even when the first part failed, and either failure makes the result 1.
  if (!print_arch_matrix()) ok = false;
  return ok ? 0 : 1;
}
